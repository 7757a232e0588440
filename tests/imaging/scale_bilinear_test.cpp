// Sub-pixel preparation and the bilinear and box-averaging scalers on raw buffers.
#include "imaging/scale_internal.h"
#include "tests/imaging/scale_test_buffers.h"

#include <gtest/gtest.h>

#include <emmintrin.h>
#include <math.h>
#include <stdlib.h>
#include <utility>
#include <vector>

using namespace scaletest;

namespace {

// Forces the plain worker's scalar arithmetic for the scope.
struct ScalarOnly {
    ScalarOnly() { g_kwScaleCpuMask = 0; }
    ~ScalarOnly() { g_kwScaleCpuMask = 0xFFFFFFFF; }
};

HRESULT Scale(Plane &dst, const RECT *dstRect, Plane &src, const RECT *srcRect, int ps, BOOL area, BOOL overwrite)
{
    const SIZE ds = dst.Size(), ss = src.Size();
    return KwDibScale_BilinearSubPixel(dst.Bits(), &ds, dst.Stride(), dstRect, src.Bits(), &ss, src.Stride(),
                                       srcRect, ps, area, overwrite);
}

TEST(SubpixelParam, StepsEdgeStepsAndRectangles)
{
    struct {
        const char *name;
        SIZE dst, src;
        bool hasDstRect, hasSrcRect;
        RECT dstRect, srcRect;
        int result;
        int stepX, edgeX;
        RECT dstClip, srcOfDst;
    } cases[] = {
        {"2 to 4", {4, 1}, {2, 1}, false, false, {}, {}, 1, 0x2000, 0x1555, Pixels(0, 0, 4, 1), Pixels(0, 0, 2, 1)},
        {"2 to 3", {3, 1}, {2, 1}, false, false, {}, {}, 1, 0x2AAA, 0x1FFF, Pixels(0, 0, 3, 1),
         Fixed(0, 0, 0x7FFE, 0x4000)},
        {"1:1", {5, 5}, {5, 5}, false, false, {}, {}, 1, 0x4000, 0x4000, Pixels(0, 0, 5, 5), Pixels(0, 0, 5, 5)},
        // The source is cut to its buffer first; what is left is stretched over the whole destination.
        {"source past right edge", {4, 2}, {4, 2}, false, true, {}, Pixels(2, 0, 6, 2), 1, 0x2000, 0x1555,
         Pixels(0, 0, 4, 2), Pixels(2, 0, 4, 2)},
        // Only the part inside the destination is drawn, with the mapping of the whole rectangle.
        {"destination past right edge", {4, 2}, {8, 2}, true, false, Pixels(0, 0, 8, 2), {}, 1, 0x4000, 0x4000,
         Pixels(0, 0, 4, 2), Pixels(0, 0, 4, 2)},
        {"destination starts left of buffer", {4, 2}, {8, 2}, true, false, Pixels(-4, 0, 4, 2), {}, 1, 0x4000,
         0x4000, Pixels(0, 0, 4, 2), Pixels(4, 0, 8, 2)},
        {"destination 1/32 pixel wide", {4, 4}, {4, 4}, true, false, Fixed(0, 0, 0x200, 0x4000), {}, 0},
        {"destination outside buffer", {4, 4}, {4, 4}, true, false, Pixels(4, 0, 8, 4), {}, 0},
        {"source under one pixel", {4, 4}, {4, 4}, false, true, {}, Fixed(0, 0, 0x3FFF, 0x4000), 0},
        {"source outside buffer", {4, 4}, {4, 4}, false, true, {}, Pixels(-3, 0, 0, 4), 0},
        {"empty source buffer", {4, 4}, {0, 0}, false, false, {}, {}, 0},
        {"inverted destination", {4, 4}, {4, 4}, true, false, Pixels(3, 0, 1, 4), {}, 0},
        // The step would round to 0 (and then divide by zero): nothing can be drawn.
        {"destination too large for a step", {4, 4}, {1, 1}, true, false,
         Fixed(-0x40000000, 0, 0x40000000, 0x4000), {}, 0},
    };
    BYTE dummyDst[16], dummySrc[16];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tKWSUBPIXELPARAM p;
        memset(&p, 0xCC, sizeof p);
        const int r = KwPrepareSubpixelParam(&p, dummyDst, &c.dst, 100, c.hasDstRect ? &c.dstRect : NULL, dummySrc,
                                             &c.src, 200, c.hasSrcRect ? &c.srcRect : NULL);
        ASSERT_EQ(c.result, r);
        if (!r)
            continue;
        EXPECT_EQ(c.stepX, p.stepX);
        EXPECT_EQ(c.edgeX, p.edgeStepX);
        EXPECT_TRUE(EqualRect(&c.dstClip, &p.rcDstClip));
        EXPECT_TRUE(EqualRect(&c.srcOfDst, &p.rcSrcOfDst));
        EXPECT_EQ(dummyDst, p.pDstBits);
        EXPECT_EQ(dummySrc, p.pSrcBits);
        EXPECT_EQ(100, p.dstStride);
        EXPECT_EQ(200, p.srcStride);
        EXPECT_EQ(NULL, p.pDstDib);
        EXPECT_EQ(NULL, p.pSrcColors);
        EXPECT_EQ(NULL, p.pQuantizer);
        EXPECT_EQ(0u, p.dwFlags);
    }
}

TEST(SubpixelParam, NullArgumentsDrawNothing)
{
    BYTE buf[64] = {};
    SIZE s = {2, 2};
    tKWSUBPIXELPARAM p;
    EXPECT_EQ(0, KwPrepareSubpixelParam(NULL, buf, &s, 8, NULL, buf, &s, 8, NULL));
    EXPECT_EQ(0, KwPrepareSubpixelParam(&p, NULL, &s, 8, NULL, buf, &s, 8, NULL));
    EXPECT_EQ(0, KwPrepareSubpixelParam(&p, buf, NULL, 8, NULL, buf, &s, 8, NULL));
    EXPECT_EQ(0, KwPrepareSubpixelParam(&p, buf, &s, 8, NULL, buf, NULL, 8, NULL));
    SIZE huge = {131072, 1};
    EXPECT_EQ(0, KwPrepareSubpixelParam(&p, buf, &huge, 8, NULL, buf, &s, 8, NULL));
    EXPECT_EQ(S_OK, KwDibScale_BilinearSubPixel(NULL, &s, 8, NULL, buf, &s, 8, NULL, 4, 0, 0));
    EXPECT_EQ(S_OK, KwDibScale_Bilinear(buf, NULL, 8, NULL, buf, &s, 8, NULL, 4, 0, 0));
    // Whole-pixel coordinates that do not fit 18.14 draw nothing.
    memset(buf, 7, sizeof buf);
    RECT tooFar = {0, 0, 200000, 2};
    EXPECT_EQ(S_OK, KwDibScale_Bilinear(buf, &s, 8, &tooFar, buf + 32, &s, 8, NULL, 4, 0, 0));
    for (BYTE b : buf)
        ASSERT_EQ(7, b);
}

// A 1:1 call is a byte copy whatever the flags, on both pixel sizes and both row orders.
TEST(Bilinear, IdentityCopiesBytes)
{
    for (int ps : {4, 16})
        for (bool bottomUp : {false, true})
            for (int flags = 0; flags < 4; ++flags) {
                SCOPED_TRACE(testing::Message() << "ps " << ps << " bottomUp " << bottomUp << " flags " << flags);
                Plane src(7, 5, ps, 2, bottomUp), dst(7, 5, ps, 2, bottomUp);
                src.Paint([](int x, int y, int ch) { return (float)((x * 37 + y * 11 + ch * 5) % 251); });
                dst.FillAll(9);
                const SIZE ds = dst.Size(), ss = src.Size();
                EXPECT_EQ(S_OK, KwDibScale_Bilinear(dst.Bits(), &ds, dst.Stride(), NULL, src.Bits(), &ss,
                                                    src.Stride(), NULL, ps, flags & 1, flags & 2));
                EXPECT_EQ(src.Interior(), dst.Interior());
                EXPECT_TRUE(dst.GuardIs(9));
            }
}

TEST(Bilinear, WholePixelRectanglesCopyTheirPart)
{
    Plane src(6, 6, 4), dst(6, 6, 4);
    src.Paint([](int x, int y, int) { return (float)(x + 10 * y); });
    dst.FillAll(0);
    RECT sr = {1, 2, 4, 5}, dr = {2, 0, 5, 3};
    const SIZE ds = dst.Size(), ss = src.Size();
    KwDibScale_Bilinear(dst.Bits(), &ds, dst.Stride(), &dr, src.Bits(), &ss, src.Stride(), &sr, 4, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool in = x >= 2 && x < 5 && y < 3;
            EXPECT_EQ(in ? (x - 1) + 10 * (y + 2) : 0, dst.Px(x, y)[0]) << x << "," << y;
        }
}

// Samples of a 2-pixel row enlarged to 4 lie at 0, 0x1555, 0x2AAA and 0x3FFF.
TEST(Bilinear, EnlargedRowScalar)
{
    ScalarOnly scalar;
    for (int ps : {4, 16}) {
        SCOPED_TRACE(ps);
        Plane src(2, 1, ps), dst(4, 1, ps);
        const float hi = ps == 16 ? 1.0f : 255.0f;
        src.SetAll(0, 0, 0);
        src.SetAll(1, 0, hi);
        Scale(dst, NULL, src, NULL, ps, 0, 0);
        if (ps == 4) {
            const int want[4] = {0, 84, 169, 254};
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(want[x], dst.Px(x, 0)[2]) << x;
        } else {
            const float want[4] = {0, 0x1555 / 16384.0f, 0x2AAA / 16384.0f, 0x3FFF / 16384.0f};
            for (int x = 0; x < 4; ++x)
                EXPECT_NEAR(want[x], dst.Pf(x, 0)[2], 1e-6) << x;
        }
    }
}

// 2x enlargement in both directions of a 2x2 pattern: corners keep their colours, the rest interpolate.
TEST(Bilinear, EnlargedSquare)
{
    ScalarOnly scalar;
    Plane src(2, 2, 4), dst(4, 4, 4);
    src.SetAll(0, 0, 0);
    src.SetAll(1, 0, 120);
    src.SetAll(0, 1, 240);
    src.SetAll(1, 1, 0);
    Scale(dst, NULL, src, NULL, 4, 0, 1);
    EXPECT_EQ(0, dst.Px(0, 0)[0]);
    EXPECT_EQ(119, dst.Px(3, 0)[0]);   // sample at 0x3FFF of the way
    EXPECT_EQ(239, dst.Px(0, 3)[0]);
    EXPECT_EQ(0, dst.Px(3, 3)[0]);
    EXPECT_EQ(39, dst.Px(1, 0)[0]);    // 120 * 0x1555 >> 14
    EXPECT_EQ(79, dst.Px(0, 1)[0]);    // 240 * 0x1555 >> 14
}

// Inner pixels of middle rows take the vector arithmetic when the CPU word allows: at most one unit away.
TEST(Bilinear, VectorArithmeticWithinOneUnit)
{
    Plane src(5, 4, 4), scalarOut(13, 9, 4), vectorOut(13, 9, 4);
    src.Paint([](int x, int y, int ch) { return (float)((x * 61 + y * 97 + ch * 31) % 256); });
    {
        ScalarOnly scalar;
        Scale(scalarOut, NULL, src, NULL, 4, 0, 0);
    }
    g_kwScaleCpuMask = 0x10;   // MMX only
    Scale(vectorOut, NULL, src, NULL, 4, 0, 0);
    g_kwScaleCpuMask = 0xFFFFFFFF;
    const std::vector<float> a = scalarOut.Interior(), b = vectorOut.Interior();
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(fabsf(a[i] - b[i]), 1.0f) << i;
    // The first and last rows and columns are always scalar.
    for (int x = 0; x < 13; ++x)
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(scalarOut.Px(x, 0)[ch], vectorOut.Px(x, 0)[ch]);
            EXPECT_EQ(scalarOut.Px(x, 8)[ch], vectorOut.Px(x, 8)[ch]);
        }
    for (int y = 0; y < 9; ++y) {
        EXPECT_EQ(scalarOut.Px(0, y)[1], vectorOut.Px(0, y)[1]);
        EXPECT_EQ(scalarOut.Px(12, y)[1], vectorOut.Px(12, y)[1]);
    }
}

// The plain worker's arithmetic written out per pixel: the vector variant (16383-based weights, terms
// (channel * 32 * weight) >> 16, + 4, >> 3) strictly inside middle rows when a vector bit is set, SSE2
// leaving an odd last inner pixel scalar; the scalar formula elsewhere. Whole buffers, so every pixel is fully covered.
void ExpectPlainBilinear(Plane &src, Plane &dst, bool vector, bool sse2)
{
    const SIZE ds = dst.Size(), ss = src.Size();
    tKWSUBPIXELPARAM prm;
    ASSERT_EQ(1, KwPrepareSubpixelParam(&prm, dst.Bits(), &ds, dst.Stride(), NULL, src.Bits(), &ss, src.Stride(),
                                        NULL));
    const int n = dst.W(), m = dst.H(), lastCol = src.W() - 1, lastRow = src.H() - 1;
    int y = 0;
    for (int j = 0; j < m; ++j, y += prm.edgeStepY) {
        const int r = y >> 14 > lastRow ? lastRow : y >> 14, fy = y >> 14 > lastRow ? 0 : y & 0x3FFF;
        const int rb = r < lastRow ? r + 1 : r;
        int x = 0;
        for (int k = 0; k < n; ++k, x += prm.edgeStepX) {
            const int c = x >> 14 > lastCol ? lastCol : x >> 14, fx = x >> 14 > lastCol ? 0 : x & 0x3FFF;
            const int cr = c < lastCol ? c + 1 : c;
            const bool middle = j > 0 && j < m - 1;
            const bool oddTail = sse2 && ((n - 2) & 1) && k == n - 2;
            for (int ch = 0; ch < 4; ++ch) {
                const int tl = src.Px(c, r)[ch], tr = src.Px(cr, r)[ch], bl = src.Px(c, rb)[ch],
                          br = src.Px(cr, rb)[ch];
                int v;
                if (vector && middle && k > 0 && k < n - 1 && !oddTail) {
                    const int wx = 16383 - fx, wy = 16383 - fy;
                    const int sum = ((tl * 32 * ((wx * wy * 4) >> 16)) >> 16) +
                                    ((tr * 32 * ((fx * wy * 4) >> 16)) >> 16) +
                                    ((bl * 32 * ((wx * fy * 4) >> 16)) >> 16) +
                                    ((br * 32 * ((fx * fy * 4) >> 16)) >> 16) + 4;
                    v = sum >> 3 > 255 ? 255 : sum >> 3;
                } else if (middle && k == n - 1 && c == lastCol) {
                    v = ((16384 - fy) * tl + fy * bl) / 16384;
                } else {
                    v = (((16384 - fx) * (16384 - fy)) / 16384 * tl + (fx * (16384 - fy)) / 16384 * tr +
                         ((16384 - fx) * fy) / 16384 * bl + (fx * fy) / 16384 * br) >> 14;
                }
                ASSERT_EQ(v, dst.Px(k, j)[ch]) << "pixel " << k << "," << j << " channel " << ch;
            }
        }
    }
}

// Rows far wider than the worker's column runs, odd and even inner counts, each arithmetic variant.
TEST(Bilinear, WideEnlargementFollowsTheArithmeticOfEachPixel)
{
    const struct {
        int sw, sh, dw, dh;
        DWORD mask;
    } cases[] = {
        {300, 4, 1101, 7, 0xFFFFFFFF}, {300, 4, 1100, 7, 0xFFFFFFFF}, {513, 3, 1027, 5, 0x10},
        {200, 3, 1030, 4, 0}, {2, 2, 515, 3, 0xFFFFFFFF},
    };
    const LONGLONG streamFrom = g_kwScaleStreamBytes;
    for (const auto &c : cases)
        for (LONGLONG stream : {streamFrom, 0LL}) {
            // 0: every picture large enough for the stores past the cache.
            SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " mask "
                                            << c.mask << " streamed from " << stream);
            Plane src(c.sw, c.sh, 4), dst(c.dw, c.dh, 4);
            src.Paint([](int x, int y, int ch) { return (float)((x * 89 + y * 157 + ch * 43 + (x * x) % 7) % 256); });
            dst.FillAll(3);
            g_kwScaleCpuMask = c.mask;
            g_kwScaleStreamBytes = stream;
            Scale(dst, NULL, src, NULL, 4, 0, 0);
            g_kwScaleCpuMask = 0xFFFFFFFF;
            g_kwScaleStreamBytes = streamFrom;
            ExpectPlainBilinear(src, dst, (c.mask & 0x50) != 0, (c.mask & 0x40) != 0);
            EXPECT_TRUE(dst.GuardIs(3));
        }
}

// The area workers' reciprocal division by the step agrees with the division for edge divisors and
// dividends, the largest of both included.
TEST(BilinearArea, StepReciprocalDividesExactly)
{
    const unsigned divisors[] = {1, 2, 3, 7, 0x3FFF, 0x4000, 0x4001, 0x6AAA, 0x10000, 0x12345, 0x7FFFFFFF,
                                 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    unsigned seed = 1;
    for (unsigned d : divisors) {
        const KwDivU32 div(d);
        const unsigned fixed[] = {0, 1, d - 1, d, d + 1, 2 * d - 1, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (unsigned n : fixed)
            ASSERT_EQ(n / d, div(n)) << n << " / " << d;
        for (int i = 0; i < 1000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            ASSERT_EQ(seed / d, div(seed)) << seed << " / " << d;
        }
    }
}

// A 1:1 placement at whole-pixel offsets, partly outside the destination, reads each source pixel
// unchanged: both sub-pixel scalers, with and without the flags, top-down and bottom-up.
TEST(Bilinear, WholePixelPlacementCopiesPixels)
{
    const ScaleProc procs[2] = {KwDibScale_BilinearSubPixel, KwDibScale_BiCubicSubPixel};
    const struct {
        int ox, oy;
        RECT src;   // whole pixels; all zero: the whole source
    } cases[] = {{3, 2, {}}, {-2, -1, {}}, {0, 0, {}}, {1, 4, {2, 1, 8, 5}}, {-3, 0, {1, 0, 9, 6}}};
    for (int p = 0; p < 2; ++p)
        for (const auto &c : cases)
            for (int flags = 0; flags < 4; ++flags)
                for (bool bottomUp : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "scaler " << p << " offset " << c.ox << "," << c.oy
                                                    << " flags " << flags << " bottomUp " << bottomUp);
                    Plane src(9, 6, 4, 2, bottomUp), dst(8, 7, 4, 2, bottomUp);
                    src.Paint([](int x, int y, int ch) { return (float)((x * 37 + y * 11 + ch * 5) % 251); });
                    dst.FillAll(9);
                    const bool whole = c.src.right == 0;
                    const RECT sr = whole ? RECT{0, 0, 9, 6} : c.src;
                    const RECT s18 = Pixels(sr.left, sr.top, sr.right, sr.bottom);
                    const RECT d18 = Pixels(c.ox, c.oy, c.ox + sr.right - sr.left, c.oy + sr.bottom - sr.top);
                    const SIZE ds = dst.Size(), ss = src.Size();
                    procs[p](dst.Bits(), &ds, dst.Stride(), &d18, src.Bits(), &ss, src.Stride(),
                             whole ? NULL : &s18, 4, flags & 1, flags & 2);
                    for (int y = 0; y < 7; ++y)
                        for (int x = 0; x < 8; ++x) {
                            const int sx = x - c.ox + sr.left, sy = y - c.oy + sr.top;
                            const bool in = sx >= sr.left && sx < sr.right && sy >= sr.top && sy < sr.bottom;
                            for (int ch = 0; ch < 4; ++ch)
                                ASSERT_EQ(in ? src.Px(sx, sy)[ch] : 9, dst.Px(x, y)[ch]) << x << "," << y;
                        }
                    EXPECT_TRUE(dst.GuardIs(9));
                }
}

// Sub-pixel source offset: a half-pixel shift at 1:1 samples half-way between neighbours.
TEST(Bilinear, HalfPixelSourceOffset)
{
    ScalarOnly scalar;
    Plane src(5, 1, 4), dst(4, 1, 4);
    const int vals[5] = {0, 100, 50, 51, 255};
    for (int x = 0; x < 5; ++x)
        src.SetAll(x, 0, vals[x]);
    const RECT sr = Fixed(0x2000, 0, 4 * 0x4000 + 0x2000, 0x4000);
    Scale(dst, NULL, src, &sr, 4, 0, 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ((vals[x] + vals[x + 1]) / 2, dst.Px(x, 0)[0]) << x;
}

// A source rectangle cut to its buffer's last column, the destination starting left of its buffer, so the
// source of the clipped destination starts inside that column: every sample lies in it, at a fraction, and
// its right neighbour is itself. The vector paths stay within a unit of the scalar one and read no other column.
TEST(Bilinear, SamplesInsideTheLastColumnTakeItAsTheirNeighbour)
{
    Plane src(5, 6, 4), scalarOut(40, 9, 4), vectorOut(40, 9, 4);
    src.Paint([](int x, int y, int ch) { return (float)(x == 4 ? 40 * y + ch : 255 - x); });
    const RECT sr = Pixels(4, 0, 7, 6), dr = Fixed(-0x6000, 0, 40 * 0x4000, 9 * 0x4000);
    {
        ScalarOnly scalar;
        Scale(scalarOut, &dr, src, &sr, 4, 0, 1);
    }
    for (DWORD mask : {0x10u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mask);
        vectorOut.FillAll(1);
        g_kwScaleCpuMask = mask;
        Scale(vectorOut, &dr, src, &sr, 4, 0, 1);
        g_kwScaleCpuMask = 0xFFFFFFFF;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 40; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    ASSERT_LE(abs(scalarOut.Px(x, y)[ch] - vectorOut.Px(x, y)[ch]), 1) << x << "," << y;
                    ASSERT_EQ(vectorOut.Px(1, y)[ch], vectorOut.Px(x > 0 && x < 39 ? x : 1, y)[ch]) << x << "," << y;
                }
    }
}

// 2:1 both ways with area averaging: the mean of each 2x2 block, rounded to nearest with ties to even,
// whatever rounding the caller has set, and the caller's mode comes back.
TEST(BilinearArea, BothDirectionsRoundToNearestEven)
{
    struct {
        int block[4];
        int mean;
    } blocks[] = {
        {{1, 2, 1, 2}, 2},     // 1.5
        {{2, 3, 2, 3}, 2},     // 2.5
        {{0, 1, 1, 1}, 1},     // 0.75
        {{1, 0, 0, 0}, 0},     // 0.25
        {{255, 255, 254, 255}, 255},
        {{7, 8, 8, 8}, 8},     // 7.75
    };
    const unsigned int modes[] = {0x0000, 0x2000, 0x4000, 0x6000};   // nearest, down, up, toward zero
    for (unsigned int mode : modes) {
        SCOPED_TRACE(mode);
        Plane src(12, 2, 4), dst(6, 1, 4);
        for (int b = 0; b < 6; ++b) {
            src.SetAll(2 * b, 0, blocks[b].block[0]);
            src.SetAll(2 * b + 1, 0, blocks[b].block[1]);
            src.SetAll(2 * b, 1, blocks[b].block[2]);
            src.SetAll(2 * b + 1, 1, blocks[b].block[3]);
        }
        const unsigned int saved = _mm_getcsr();
        unsigned short cw;
        __asm__ __volatile__("fnstcw %0" : "=m"(cw));
        _mm_setcsr((saved & ~0x6000u) | mode);
        unsigned short callerCw = (unsigned short)((cw & ~0x0C00) | (mode >> 3));
        __asm__ __volatile__("fldcw %0" : : "m"(callerCw));

        Scale(dst, NULL, src, NULL, 4, 1, 0);

        const unsigned int after = _mm_getcsr();
        unsigned short afterCw;
        __asm__ __volatile__("fnstcw %0" : "=m"(afterCw));
        _mm_setcsr(saved);
        __asm__ __volatile__("fldcw %0" : : "m"(cw));

        EXPECT_EQ((saved & ~0x6000u) | mode, after);
        EXPECT_EQ(callerCw, afterCw);
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(blocks[b].mean, dst.Px(b, 0)[3]) << b;
    }
}

TEST(BilinearArea, FloatMeans)
{
    Plane src(4, 4, 16), dst(2, 2, 16);
    src.Paint([](int x, int y, int ch) { return (float)(x + 4 * y) / 16.0f + ch * 0.01f; });
    Scale(dst, NULL, src, NULL, 16, 1, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const float mean = (src.Pf(2 * x, 2 * y)[1] + src.Pf(2 * x + 1, 2 * y)[1] + src.Pf(2 * x, 2 * y + 1)[1] +
                                src.Pf(2 * x + 1, 2 * y + 1)[1]) / 4;
            EXPECT_NEAR(mean, dst.Pf(x, y)[1], 1e-6);
        }
}

// One direction shrinking: that one is averaged (truncated mean), the other interpolated.
TEST(BilinearArea, OneDirectionTruncatedMeans)
{
    {
        Plane src(6, 2, 4), dst(3, 2, 4);
        const int row[6] = {1, 2, 254, 255, 10, 13};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 6; ++x)
                src.SetAll(x, y, row[x]);
        Scale(dst, NULL, src, NULL, 4, 1, 0);
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(1, dst.Px(0, y)[0]);
            EXPECT_EQ(254, dst.Px(1, y)[0]);
            EXPECT_EQ(11, dst.Px(2, y)[0]);
        }
    }
    {
        Plane src(2, 6, 4), dst(2, 3, 4);
        const int col[6] = {1, 2, 254, 255, 10, 13};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 2; ++x)
                src.SetAll(x, y, col[y]);
        Scale(dst, NULL, src, NULL, 4, 1, 0);
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(1, dst.Px(x, 0)[0]);
            EXPECT_EQ(254, dst.Px(x, 1)[0]);
            EXPECT_EQ(11, dst.Px(x, 2)[0]);
        }
    }
    // Float: the exact means.
    {
        Plane src(4, 1, 16), dst(2, 1, 16);
        const float row[4] = {0.25f, 0.5f, 1.0f, 0.0f};
        for (int x = 0; x < 4; ++x)
            src.SetAll(x, 0, row[x]);
        Scale(dst, NULL, src, NULL, 16, 1, 0);
        EXPECT_FLOAT_EQ(0.375f, dst.Pf(0, 0)[0]);
        EXPECT_FLOAT_EQ(0.5f, dst.Pf(1, 0)[0]);
    }
}

// The two-direction average written out per pixel: boxes that follow one another from the source
// rectangle's start, each cut at the last source pixel that may be read; weights (wx * wy) >> 14; a full
// pixel is sum * (1 / ((step x * step y) >> 14)) rounded to nearest, ties to even; a partly covered one
// (overwrite clear) is sum / ((sx * sy) >> 14), truncated, blended into the old value.
void ExpectAreaBoth(Plane &src, const RECT *srcRect, Plane &dst, const RECT *dstRect, BOOL overwrite, Plane &old)
{
    const SIZE ds = dst.Size(), ss = src.Size();
    tKWSUBPIXELPARAM prm;
    ASSERT_EQ(1, KwPrepareSubpixelParam(&prm, dst.Bits(), &ds, dst.Stride(), dstRect, src.Bits(), &ss, src.Stride(),
                                        srcRect));
    struct Axis {
        int first, count, cf, cl;
        int Cov(int k) const { return k == 0 ? cf : (k == count - 1 ? cl : 0x4000); }
    };
    auto axis = [](int lo, int hi) {
        Axis a;
        a.first = lo >> 14;
        const int end = (((hi - 1) | 0x3FFF) + 1) >> 14;
        a.count = end - a.first;
        a.cf = a.count == 1 ? hi - lo : ((a.first + 1) << 14) - lo;
        a.cl = hi - ((end - 1) << 14);
        return a;
    };
    const Axis ax = axis(prm.rcDstClip.left, prm.rcDstClip.right), ay = axis(prm.rcDstClip.top, prm.rcDstClip.bottom);
    const RECT &sr = prm.rcSrcOfDst;
    const int colLo = sr.left >> 14, colHi = ((((sr.right - 1) | 0x3FFF) + 1) >> 14) - 1;
    const int rowLo = sr.top >> 14, rowHi = ((((sr.bottom - 1) | 0x3FFF) + 1) >> 14) - 1;
    // (index, weight) of each source pixel of the box [p, p + s).
    auto box = [](int p, int s, int lo, int hi) {
        std::vector<std::pair<int, int>> b;
        long long end = (long long)p + s;
        if (end > (long long)(hi + 1) << 14)
            end = (long long)(hi + 1) << 14;
        if (p < lo << 14)
            p = lo << 14;
        for (long long i = p >> 14; i << 14 < end; ++i) {
            const long long from = p > i << 14 ? p : i << 14, to = end < (i + 1) << 14 ? end : (i + 1) << 14;
            b.push_back({(int)i, (int)(to - from)});
        }
        return b;
    };
    const double full = 1.0 / (double)(((long long)prm.stepX * prm.stepY) >> 14);
    int py = sr.top;
    for (int j = 0; j < ay.count; ++j) {
        const int sy = (int)(((long long)ay.Cov(j) * prm.stepY) >> 14);
        const auto rows = box(py, sy, rowLo, rowHi);
        int px = sr.left;
        for (int k = 0; k < ax.count; ++k) {
            const int sx = (int)(((long long)ax.Cov(k) * prm.stepX) >> 14);
            const auto cols = box(px, sx, colLo, colHi);
            const int coverage = (ax.Cov(k) * ay.Cov(j)) >> 14;
            const bool partial = !overwrite && coverage < 0x4000;
            const long long area = ((long long)sx * sy) >> 14;
            const int x = ax.first + k, y = ay.first + j;
            for (int ch = 0; ch < 4; ++ch) {
                long long sum = 0;
                for (const auto &r : rows)
                    for (const auto &c : cols)
                        sum += (long long)((c.second * r.second) >> 14) * src.Px(c.first, r.first)[ch];
                const int was = old.Px(x, y)[ch];
                int v;
                if (!partial) {
                    const double q = nearbyint((double)sum * full);
                    v = q < 0 ? 0 : (q > 255 ? 255 : (int)q);
                } else if (area > 0) {
                    const int mean = (int)(sum / area > 255 ? 255 : sum / area);
                    const int t = (mean - was) * (coverage * 255 / 16384) + 128;
                    v = was + ((t + (t >> 8)) >> 8);
                    v = v < 0 ? 0 : (v > 255 ? 255 : v);
                } else {
                    v = was;
                }
                ASSERT_EQ(v, dst.Px(x, y)[ch]) << "pixel " << x << "," << y << " channel " << ch;
            }
            px += sx;
        }
        py += sy;
    }
}

// Ratios whose box weights factor (3:2, 2:1, 5:2, mixed 3:1 by 2:1, a half-pixel start) and ones whose
// weights do not (4:3, 7:3 with boxes of up to four columns), on pictures wide enough for every column run,
// top-down and bottom-up.
TEST(BilinearArea, BothDirectionsFollowTheArithmeticOfEachPixel)
{
    const RECT srcPart = Pixels(3, 2, 147, 98), dstPart = Fixed(0x2000, 0x6000, 0x2000 + 96 * 0x4000,
                                                                0x6000 + 64 * 0x4000);
    const RECT dstPart7to3 = Fixed(0x2000, 0x6000, 0x2000 + 144 * 0x4000 * 3 / 7, 0x6000 + 96 * 0x4000 * 3 / 7);
    const struct {
        const char *name;
        int sw, sh, dw, dh;
        const RECT *srcRect, *dstRect;
        BOOL overwrite;
        bool bottomUp;
    } cases[] = {
        {"3:2", 150, 120, 100, 80, NULL, NULL, 0, false},
        {"3:2 bottom-up", 150, 120, 100, 80, NULL, NULL, 0, true},
        {"2:1", 200, 160, 100, 80, NULL, NULL, 0, false},
        {"3:1 by 2:1", 240, 160, 80, 80, NULL, NULL, 0, false},
        {"5:2", 250, 200, 100, 80, NULL, NULL, 0, false},
        {"3:2 from half a pixel in, blended", 150, 100, 110, 80, &srcPart, &dstPart, 0, false},
        {"3:2 from half a pixel in, overwritten", 150, 100, 110, 80, &srcPart, &dstPart, 1, false},
        {"4:3", 160, 120, 120, 90, NULL, NULL, 0, false},
        {"7:3 from half a pixel in, blended", 150, 100, 110, 80, &srcPart, &dstPart7to3, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Plane src(c.sw, c.sh, 4, 3, c.bottomUp), dst(c.dw, c.dh, 4, 3, c.bottomUp), old(c.dw, c.dh, 4);
        src.Paint([](int x, int y, int ch) { return (float)((x * 89 + y * 157 + ch * 43 + (x * x) % 7) % 256); });
        dst.Paint([](int x, int y, int ch) { return (float)((x * 13 + y * 7 + ch * 50) % 256); });
        old.Paint([&](int x, int y, int ch) { return (float)dst.Px(x, y)[ch]; });
        Scale(dst, c.dstRect, src, c.srcRect, 4, 1, c.overwrite);
        ExpectAreaBoth(src, c.srcRect, dst, c.dstRect, c.overwrite, old);
    }
}

// Steps large enough for 64-bit sums give the same means as small ones.
TEST(BilinearArea, LargeShrinksUse64BitSums)
{
    struct {
        const char *name;
        int sw, sh;
    } cases[] = {{"horizontal 256:1", 256, 1}, {"vertical 256:1", 1, 256}, {"both 128:1", 128, 128}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Plane src(c.sw, c.sh, 4), dst(1, 1, 4);
        src.Paint([](int, int, int ch) { return (float)(ch == 3 ? 255 : 200 + ch); });
        Scale(dst, NULL, src, NULL, 4, 1, 0);
        EXPECT_EQ(200, dst.Px(0, 0)[0]);
        EXPECT_EQ(202, dst.Px(0, 0)[2]);
        EXPECT_EQ(255, dst.Px(0, 0)[3]);
    }
}

// A destination starting half a pixel in: its first column mixes half-way (c = 127) unless overwritten.
TEST(BilinearEdges, PartlyCoveredColumnBlends)
{
    ScalarOnly scalar;
    for (int area = 0; area < 2; ++area)
        for (int ps : {4, 16}) {
            SCOPED_TRACE(testing::Message() << "area " << area << " ps " << ps);
            const float colour = ps == 16 ? 0.8f : 200.0f, old = ps == 16 ? 0.2f : 20.0f;
            Plane src(8, 4, ps);
            src.Paint([&](int, int, int) { return colour; });
            for (int overwrite = 0; overwrite < 2; ++overwrite) {
                Plane dst(4, 4, ps);
                dst.FillAll(old);
                const RECT dr = Fixed(0x2000, 0, 4 * 0x4000, 4 * 0x4000);
                Scale(dst, &dr, src, NULL, ps, area, overwrite);
                for (int y = 0; y < 4; ++y) {
                    // t = 180 * 127 + 128: 20 + ((t + (t >> 8)) >> 8) = 110. Overwritten, the plain worker
                    // writes the colour; the average divides the half box by the whole step, so the
                    // colour comes out scaled by the coverage (0x4924 / 0x9249 of it).
                    float first = ps == 16 ? 0.5f : 110.0f;
                    if (overwrite)
                        first = !area ? colour : (ps == 16 ? colour * 0x4924 / 0x9249 : 99.0f);
                    EXPECT_NEAR(first, dst.Ch(0, y, 0), 1e-5) << y;
                    for (int x = 1; x < 4; ++x)
                        EXPECT_NEAR(colour, dst.Ch(x, y, 0), 1e-5) << x << "," << y;
                }
                EXPECT_TRUE(dst.GuardIs(old));
            }
        }
}

// A destination one pixel wide: every row is written, the first and last included.
TEST(BilinearEdges, OnePixelWideDestination)
{
    Plane src(3, 3, 4), dst(1, 5, 4);
    src.Paint([](int, int y, int) { return (float)(50 * y); });
    dst.FillAll(1);
    Scale(dst, NULL, src, NULL, 4, 0, 0);
    EXPECT_EQ(0, dst.Px(0, 0)[0]);
    // The source rectangle of the destination comes out 0xBFFE high (3 * 5 steps of 0x2666), so the
    // last sample lies at 0x7FFC: 4 units short of the last row.
    EXPECT_EQ(99, dst.Px(0, 4)[0]);
    for (int y = 1; y < 4; ++y)
        EXPECT_GT(dst.Px(0, y)[0], dst.Px(0, y - 1)[0]);
    EXPECT_TRUE(dst.GuardIs(1));
}

// Every worker, enlarging and shrinking with sub-pixel rectangles, stays inside both rectangles.
TEST(BilinearEdges, NoReadOrWriteOutside)
{
    const GuardCase cases[] = {
        {"plain up", 5, 4, 11, 9, 0, {}, {}},
        {"plain down", 11, 9, 4, 3, 0, {}, {}},
        {"plain sub-pixel", 9, 9, 7, 7, 0, Fixed(0x5000, 0x3000, 0x1B000, 0x1A800),
         Fixed(0x2000, 0x1000, 0x1A000, 0x19000)},
        {"area both", 13, 11, 4, 3, 1, Fixed(0x5000, 0x3000, 0x2F000, 0x25800), Fixed(0x2000, 0x1000, 0xE000, 0xA000)},
        {"area horizontal", 13, 5, 4, 7, 1, Fixed(0x4800, 0x2000, 0x31000, 0x11800),
         Fixed(0x1000, 0x1800, 0xF000, 0x19000)},
        {"area vertical", 5, 13, 7, 4, 1, Fixed(0x2000, 0x4800, 0x11800, 0x31000),
         Fixed(0x1800, 0x1000, 0x19000, 0xF000)},
        {"area both whole", 9, 7, 2, 2, 1, {}, {}},
        {"area horizontal whole", 9, 3, 2, 5, 1, {}, {}},
        {"area vertical whole", 3, 9, 5, 2, 1, {}, {}},
        {"one source column", 1, 4, 3, 7, 0, {}, {}},
        {"odd shrink 7:3", 7, 7, 3, 3, 1, {}, {}},
        {"area both 3:2, wide, from half a pixel in", 150, 100, 110, 80, 1, Pixels(3, 2, 147, 98),
         Fixed(0x2000, 0x6000, 0x2000 + 96 * 0x4000, 0x6000 + 64 * 0x4000)},
    };
    for (const auto &c : cases)
        ExpectNoReadOrWriteOutside(KwDibScale_BilinearSubPixel, c);
}

}   // namespace

// Bicubic scaling of raw buffers: kernel tables, plain and one-direction averaging workers.
#include "imaging/scale_internal.h"
#include "tests/imaging/scale_test_buffers.h"

#include <gtest/gtest.h>

using namespace scaletest;

namespace {

// Shared call for the tests below: rectangles are in 18.14 fixed point, 0x4000 to a pixel, and
// NULL stands for the whole buffer. With area set, a shrinking direction is averaged; with
// overwrite clear, a partly covered destination pixel is blended into its old value. The tests
// ignore the returned HRESULT and judge by the pixels.
HRESULT Cubic(Plane &dst, const RECT *dstRect, Plane &src, const RECT *srcRect, int ps, BOOL area, BOOL overwrite)
{
    const SIZE ds = dst.Size(), ss = src.Size();
    return KwDibScale_BiCubicSubPixel(dst.Bits(), &ds, dst.Stride(), dstRect, src.Bits(), &ss, src.Stride(),
                                      srcRect, ps, area, overwrite);
}

TEST(BicubicKernel, TableEntries)
{
    // The entry is the sample's fraction between the second and third tap in 4096ths. At 1024, a
    // quarter of the way, the first weight is -0.5 * 0.25 * 0.75 * 0.75 = -0.0703, and times 16384
    // that is -1152.
    struct {
        int entry;
        int q14[4];
    } cases[] = {
        {0, {0, 16384, 0, 0}},
        {1024, {-1152, 14208, 3712, -384}},
        {1366, {-1213, 12740, 5464, -607}},
        {2048, {-1024, 9216, 9216, -1024}},
    };
    for (const auto &c : cases) {
        int q[4];
        float f[4];
        KwCubicGetWeights(c.entry, q, f);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c.q14[k], q[k]) << c.entry << " tap " << k;
            // The integer weight is the float one scaled and truncated toward zero, not rounded:
            // entry 1366 has a first weight of about -1213.63 and stores -1213.
            EXPECT_EQ((int)(f[k] * 16384.0f), q[k]);
        }
    }
    // Truncation lowers the two middle weights and raises the two negative outer ones, each by
    // less than one unit. The errors partly cancel, so a sum may miss 16384 by one either way but
    // not by two.
    for (int i = 0; i < 4096; ++i) {
        int q[4];
        float f[4];
        KwCubicGetWeights(i, q, f);
        const int sum = q[0] + q[1] + q[2] + q[3];
        ASSERT_GE(sum, 16383) << i;
        ASSERT_LE(sum, 16385) << i;
    }
}

// One colour in, the same colour out in every fully covered pixel, enlarging or shrinking.
TEST(Bicubic, UniformColourStays)
{
    // The pairs cover enlarging, shrinking, 1:1, and one direction shrinking while the other
    // grows. The area flag stays clear, so each goes through the plain worker.
    struct {
        int sw, sh, dw, dh;
    } cases[] = {{3, 3, 11, 7}, {12, 9, 5, 4}, {4, 4, 4, 4}, {7, 2, 3, 9}};
    for (const auto &c : cases)
        for (int ps : {4, 16}) {
            SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " ps " << ps);
            Plane src(c.sw, c.sh, ps), dst(c.dw, c.dh, ps);
            // The channels differ and sit at or near the ends of the range, so swapped channels or
            // a rounding step past 0 or 255 would show.
            const float colour[4] = {ps == 16 ? 0.6f : 173.0f, ps == 16 ? 0.0f : 1.0f, ps == 16 ? 1.0f : 254.0f,
                                     ps == 16 ? 1.0f : 255.0f};
            src.Paint([&](int, int, int ch) { return colour[ch]; });
            Cubic(dst, NULL, src, NULL, ps, 0, 0);
            // Bytes must match exactly although weights may sum to 16383: 255 * 16383 + 8192 =
            // 4185857, and dividing by 16384 still truncates to 255. The added half absorbs the
            // missing unit. Floats only get a small tolerance.
            for (int y = 0; y < c.dh; ++y)
                for (int x = 0; x < c.dw; ++x)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_NEAR(colour[ch], dst.Ch(x, y, ch), ps == 16 ? 1e-4 : 0.0) << x << "," << y;
        }
}

// Identity: the whole-pixel call is a row copy; the sub-pixel path at 1:1 takes weights {0, 1, 0, 0}.
TEST(Bicubic, IdentityReproducesSource)
{
    // Bit 0 of flags is the area flag and bit 1 is overwrite, passed on as 0 or 2, since a nonzero
    // BOOL is enough. At 1:1 nothing shrinks and no pixel is partly covered, so neither may change
    // the result.
    for (int ps : {4, 16})
        for (int flags = 0; flags < 4; ++flags) {
            SCOPED_TRACE(testing::Message() << "ps " << ps << " flags " << flags);
            Plane src(9, 6, ps), viaRows(9, 6, ps), viaCubic(9, 6, ps);
            src.Paint([&](int x, int y, int ch) {
                const int v = (x * 53 + y * 71 + ch * 19) % 256;
                return ps == 16 ? v / 255.0f : (float)v;
            });
            const SIZE ds = viaRows.Size(), ss = src.Size();
            KwDibScale_BiCubic(viaRows.Bits(), &ds, viaRows.Stride(), NULL, src.Bits(), &ss, src.Stride(), NULL, ps,
                               flags & 1, flags & 2);
            // The sub-pixel entry needs its rectangles in 18.14, unlike the whole-pixel call
            // above, which gets NULL for both.
            const RECT whole = Pixels(0, 0, 9, 6);
            Cubic(viaCubic, &whole, src, &whole, ps, flags & 1, flags & 2);
            // Exact equality holds for floats too, because a sample with weights {0, 1, 0, 0} is
            // its source value plus zeros.
            EXPECT_EQ(src.Interior(), viaRows.Interior());
            EXPECT_EQ(src.Interior(), viaCubic.Interior());
        }
}

// The plain 4-byte worker written out: vertical first, (sum + 8192) / 16384 truncated toward zero, then
// horizontal the same way and clamped; taps clamped to the source rectangle's columns and rows. Whole
// destination, so every pixel is fully covered and the positions advance by whole steps.
void ExpectPlainCubic(Plane &src, Plane &dst, const RECT *srcRect)
{
    const SIZE ds = dst.Size(), ss = src.Size();
    tKWSUBPIXELPARAM prm;
    // The steps and the clipped source rectangle come from the preparation function, so this check
    // covers the sampling arithmetic and not the mapping. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(1, KwPrepareSubpixelParam(&prm, dst.Bits(), &ds, dst.Stride(), NULL, src.Bits(), &ss, src.Stride(),
                                        srcRect));
    const RECT &sr = prm.rcSrcOfDst;
    // The limits take in columns and rows that the rectangle only partly covers: a left edge of
    // 0x6000, 1.5 pixels, gives colLo 1. Taps beyond them repeat the edge of the rectangle, even
    // where the buffer has more pixels.
    const int colLo = KwFloor14(sr.left), colHi = KwCeil14(sr.right) - 1;
    const int rowLo = KwFloor14(sr.top), rowHi = KwCeil14(sr.bottom) - 1;
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // Samples are taken at the centre of each destination pixel, hence the half step before the
    // first one.
    int py = sr.top + prm.stepY / 2;
    for (int j = 0; j < dst.H(); ++j, py += prm.stepY) {
        int wy[4];
        float unused[4];
        // Adding half a pixel makes the fraction count from source pixel centres; its 14 bits are
        // cut to the 12 that index the table. Enlarging twice, destination pixel 1 lies at 0x3000:
        // plus 0x2000 that is 0x5000, so the fraction is 0x1000 and the entry 1024.
        KwCubicGetWeights(((py + 0x2000) & 0x3FFF) >> 2, wy, unused);
        // First of the four taps, which may be negative and is clamped when read. For the same
        // 0x5000 the floor is 1 and the base -1, so the taps are -1, 0, 1 and 2, with the sample a
        // quarter of the way from 0 to 1.
        const int by = KwFloor14(py + 0x2000) - 2;
        int px = sr.left + prm.stepX / 2;
        for (int k = 0; k < dst.W(); ++k, px += prm.stepX) {
            int wx[4];
            KwCubicGetWeights(((px + 0x2000) & 0x3FFF) >> 2, wx, unused);
            const int bx = KwFloor14(px + 0x2000) - 2;
            for (int ch = 0; ch < 4; ++ch) {
                int sum = 8192;
                for (int t = 0; t < 4; ++t) {
                    // The vertical result is rounded to a whole number but not clamped, so the
                    // horizontal pass may receive values below 0 or above 255. Clamping here, or
                    // swapping the two passes, would change some results.
                    int v = 8192;
                    for (int u = 0; u < 4; ++u)
                        v += wy[u] * src.Px(clamp(bx + t, colLo, colHi), clamp(by + u, rowLo, rowHi))[ch];
                    // This has to be a division and not a shift: -20000 / 16384 is -1, while
                    // -20000 >> 14 is -2.
                    sum += wx[t] * (v / 16384);
                }
                const int expect = sum / 16384 < 0 ? 0 : (sum / 16384 > 255 ? 255 : sum / 16384);
                ASSERT_EQ(expect, dst.Px(k, j)[ch]) << "pixel " << k << "," << j << " channel " << ch;
            }
        }
    }
}

// The float form: the same taps with the float table, products added in order (the horizontal sum
// from 0), the result held to 0..1.
void ExpectPlainCubicF(Plane &src, Plane &dst)
{
    const SIZE ds = dst.Size(), ss = src.Size();
    tKWSUBPIXELPARAM prm;
    ASSERT_EQ(1, KwPrepareSubpixelParam(&prm, dst.Bits(), &ds, dst.Stride(), NULL, src.Bits(), &ss, src.Stride(),
                                        NULL));
    // The lower limit is a plain 0 because this helper handles only a whole source, so the
    // rectangle starts at the origin and the positions below need no offset either.
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    int py = prm.stepY / 2;
    for (int j = 0; j < dst.H(); ++j, py += prm.stepY) {
        int unused[4];
        float wy[4];
        KwCubicGetWeights(((py + 0x2000) & 0x3FFF) >> 2, unused, wy);
        const int by = KwFloor14(py + 0x2000) - 2;
        int px = prm.stepX / 2;
        for (int k = 0; k < dst.W(); ++k, px += prm.stepX) {
            float wx[4];
            KwCubicGetWeights(((px + 0x2000) & 0x3FFF) >> 2, unused, wx);
            const int bx = KwFloor14(px + 0x2000) - 2;
            for (int ch = 0; ch < 4; ++ch) {
                float sum = 0.0f;
                for (int t = 0; t < 4; ++t) {
                    const int c = clamp(bx + t, src.W() - 1);
                    // Float addition depends on its order, and the result is compared for exact
                    // equality, so regrouping these products could make the check fail on a
                    // correct picture.
                    const float v = wy[0] * src.Pf(c, clamp(by, src.H() - 1))[ch] +
                                    wy[1] * src.Pf(c, clamp(by + 1, src.H() - 1))[ch] +
                                    wy[2] * src.Pf(c, clamp(by + 2, src.H() - 1))[ch] +
                                    wy[3] * src.Pf(c, clamp(by + 3, src.H() - 1))[ch];
                    sum += wx[t] * v;
                }
                // Written so that a NaN sum fails the first comparison and becomes 0.
                const float expect = sum > 0.0f ? (sum < 1.0f ? sum : 1.0f) : 0.0f;
                ASSERT_EQ(expect, dst.Pf(k, j)[ch]) << "pixel " << k << "," << j << " channel " << ch;
            }
        }
    }
}

// Compares the float worker with ExpectPlainCubicF on long rows, enlarged and reduced. In the last
// case the source has one column, so all horizontal taps clamp to it.
TEST(Bicubic, WideFloatRowsFollowTheSeparableFormula)
{
    const struct {
        int sw, sh, dw, dh;
    } cases[] = {{150, 3, 601, 5}, {700, 4, 530, 3}, {1, 2, 300, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Plane src(c.sw, c.sh, 16), dst(c.dw, c.dh, 16);
        // Every seventh value is 1.3, above the stored range, among values below 1. The steps
        // between them drive sums past both 0 and 1, so the final clamp is exercised.
        src.Paint([](int x, int y, int ch) { return ((x * 89 + y * 157 + ch * 43) % 7 == 0) ? 1.3f : (x * 7 + ch) % 40 / 40.0f; });
        // Fills the pixels and the guard around them alike; GuardIs then proves that nothing
        // outside the picture was written.
        dst.FillAll(0.25f);
        Cubic(dst, NULL, src, NULL, 16, 0, 0);
        ExpectPlainCubicF(src, dst);
        EXPECT_TRUE(dst.GuardIs(0.25f));
    }
}

// Rows far wider than the worker's column runs; enlargements and reductions up to four pixels a step,
// the edge taps repeating the source rectangle's edges, a source rectangle inside the buffer.
TEST(Bicubic, WideRowsFollowTheSeparableFormula)
{
    // The reduction from 2100 to 530 steps by almost four pixels. The 40 by 9 case starts 1.5
    // columns and 1.25 rows in and spans 30 by 5 pixels, so its edge taps must repeat column 1 and
    // row 1, not column 0 and row 0.
    const struct {
        int sw, sh, dw, dh;
        RECT src;   // 18.14; all zero: the whole source
    } cases[] = {
        {300, 4, 1101, 6, {}},
        {1300, 3, 1031, 3, {}},
        {2100, 5, 530, 4, {}},
        {40, 9, 1040, 5, {0x6000, 0x5000, 0x6000 + 30 * 0x4000, 0x5000 + 5 * 0x4000}},
        {1, 1, 600, 2, {}},
    };
    // The threshold is a global shared with the other tests, so it is saved here and put back
    // right after each call, before anything is checked.
    const LONGLONG streamFrom = g_kwScaleStreamBytes;
    for (const auto &c : cases)
        for (LONGLONG stream : {streamFrom, 0LL}) {
            // 0: every picture large enough for the stores past the cache.
            SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " streamed from "
                                            << stream);
            Plane src(c.sw, c.sh, 4), dst(c.dw, c.dh, 4);
            src.Paint([](int x, int y, int ch) {
                // Isolated 255s among values below 40 make the negative lobes push sums out of the
                // byte range on both sides.
                return (float)(((x * 89 + y * 157 + ch * 43) % 5 == 0) ? 255 : (x * 7 + ch) % 40);
            });
            dst.FillAll(3);
            // A right edge of 0 marks the empty rectangle, so a case with a real rectangle must
            // not end at 0.
            const bool whole = c.src.right == 0;
            g_kwScaleStreamBytes = stream;
            Cubic(dst, NULL, src, whole ? NULL : &c.src, 4, 0, 0);
            g_kwScaleStreamBytes = streamFrom;
            ExpectPlainCubic(src, dst, whole ? NULL : &c.src);
            EXPECT_TRUE(dst.GuardIs(3));
        }
}

// Cubic convolution reproduces a linear ramp: 2x up, 2x down and a half-pixel offset land on the ramp
// away from the edges, where the taps are clamped.
TEST(Bicubic, RampKnownResults)
{
    // For a whole source the centre of pixel k lies at (k + 0.5) * scale - 0.5, which gives the
    // offsets -0.25 and 0.5. The inner range holds the pixels whose four taps all exist: enlarging
    // twice, pixel 3 samples 1.25 from columns 0 to 3, while pixel 2 samples 0.75 and would need
    // column -1.
    struct {
        const char *name;
        int sw, dw;
        bool halfPixel;
        double scale, offset;   // destination pixel k samples source coordinate k * scale + offset
        int firstInner, lastInner;
    } cases[] = {
        {"2x up", 10, 20, false, 0.5, -0.25, 3, 16},
        {"2x down", 20, 10, false, 2.0, 0.5, 1, 8},
        {"half-pixel offset", 10, 9, true, 1.0, 0.5, 1, 7},
    };
    for (const auto &c : cases)
        for (int ps : {4, 16}) {
            SCOPED_TRACE(testing::Message() << c.name << " ps " << ps);
            Plane src(c.sw, 3, ps), dst(c.dw, 3, ps);
            // The ramp reaches 200 at column 19, so in either format, 200 or 200/256, it stays
            // clear of the upper clamp.
            const float unit = ps == 16 ? 1.0f / 256 : 1.0f;
            src.Paint([&](int x, int, int) { return (10 + 10 * x) * unit; });
            // Nine source pixels starting at 0.5 for nine destination pixels: the step is exactly
            // one pixel and each sample falls midway between two columns.
            const RECT sr = Fixed(0x2000, 0, 0x2000 + c.dw * 0x4000, 3 * 0x4000);
            Cubic(dst, NULL, src, c.halfPixel ? &sr : NULL, ps, 0, 0);
            for (int k = c.firstInner; k <= c.lastInner; ++k) {
                // Pixel 3 of the doubled row should be 10 + 10 * 1.25 = 22.5, which a byte can't
                // hold; that is why bytes are allowed one unit.
                const double want = (10 + 10 * (k * c.scale + c.offset)) * unit;
                for (int y = 0; y < 3; ++y)
                    EXPECT_NEAR(want, dst.Ch(k, y, 0), ps == 16 ? 1e-5 : 1.0) << k;
            }
        }
}

// The negative lobes overshoot a sharp step; the stored channels are clamped, never wrapped.
TEST(Bicubic, StepOvershootIsClamped)
{
    for (int ps : {4, 16}) {
        SCOPED_TRACE(ps);
        const float hi = ps == 16 ? 1.0f : 255.0f;
        const float lo = ps == 16 ? 0.2f : 50.0f, high = ps == 16 ? 0.8f : 200.0f;
        {
            // The levels leave room on both sides, so the overshoot is stored and can be measured.
            // Pixel 12 samples column 2.625, where the fourth weight is -1200: 50 - 150 * 1200 /
            // 16384 is about 39, below the darker level.
            Plane src(8, 1, ps), dst(32, 1, ps);
            src.Paint([&](int x, int, int) { return x < 4 ? lo : high; });
            Cubic(dst, NULL, src, NULL, ps, 0, 0);
            float mn = hi, mx = 0;
            for (int x = 0; x < 32; ++x) {
                mn = fminf(mn, dst.Ch(x, 0, 1));
                mx = fmaxf(mx, dst.Ch(x, 0, 1));
            }
            EXPECT_LT(mn, lo);
            EXPECT_GT(mx, high);
        }
        {
            // Now the levels are the ends of the range. The same pixel 12 comes to about -18;
            // clamped it is 0, but wrapped to a byte it would be 238 and the row would no longer
            // rise steadily.
            Plane src(8, 1, ps), dst(32, 1, ps);
            src.Paint([&](int x, int, int) { return x < 4 ? 0.0f : hi; });
            Cubic(dst, NULL, src, NULL, ps, 0, 0);
            EXPECT_EQ(0.0f, dst.Ch(0, 0, 1));
            EXPECT_EQ(hi, dst.Ch(31, 0, 1));
            for (int x = 1; x < 32; ++x)
                ASSERT_GE(dst.Ch(x, 0, 1), dst.Ch(x - 1, 0, 1)) << x;
        }
    }
}

// Non-finite float input comes out clamped into 0..1, never as NaN.
TEST(Bicubic, NaNSourceComesOutInRange)
{
    Plane src(4, 4, 16), dst(7, 7, 16);
    // A NaN spreads to each sample that has this pixel among its taps, even at weight 0, since 0 *
    // NaN is NaN.
    src.Paint([](int x, int y, int) { return (x == 1 && y == 2) ? NAN : 0.5f; });
    Cubic(dst, NULL, src, NULL, 16, 0, 1);
    for (float v : dst.Interior()) {
        ASSERT_FALSE(isnan(v));
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

// One direction shrinking with the area flag: box means in that direction (truncated), cubic in the other.
TEST(BicubicArea, OneDirectionMeans)
{
    // The pair means are 1.5, 254.5 and 11.5, and all three are cut down, not rounded.
    const int line[6] = {1, 2, 254, 255, 10, 13};
    const int means[3] = {1, 254, 11};
    for (int vertical = 0; vertical < 2; ++vertical) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        // The other direction is 3 to 3, where the cubic weights are {0, 1, 0, 0}, so the means
        // arrive unchanged.
        Plane src(vertical ? 3 : 6, vertical ? 6 : 3, 4), dst(3, 3, 4);
        src.Paint([&](int x, int y, int) { return (float)line[vertical ? y : x]; });
        Cubic(dst, NULL, src, NULL, 4, 1, 0);
        // Index a runs along the averaged direction and b across it; the vertical pass swaps them.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(means[a], dst.Px(vertical ? b : a, vertical ? a : b)[0]) << a << "," << b;
    }
    // Floats keep the exact means: (0.25 + 0.5) / 2 = 0.375 and (1 + 0) / 2 = 0.5.
    Plane src(4, 2, 16), dst(2, 2, 16);
    const float row[4] = {0.25f, 0.5f, 1.0f, 0.0f};
    src.Paint([&](int x, int, int) { return row[x]; });
    Cubic(dst, NULL, src, NULL, 16, 1, 0);
    EXPECT_NEAR(0.375f, dst.Pf(0, 1)[0], 1e-6);
    EXPECT_NEAR(0.5f, dst.Pf(1, 1)[0], 1e-6);
}

// Shrinks large enough for 64-bit sums keep a uniform colour (within the unit that a cubic entry
// summing to 16383 may cost once the box sums are this large).
TEST(BicubicArea, LargeShrinksUse64BitSums)
{
    for (int vertical = 0; vertical < 2; ++vertical) {
        // One direction averages 300 pixels into one while the other enlarges 2 to 3 with cubic
        // weights. A weight sum of 16383 turns 100 into 99.99, which truncates to 99, hence the
        // tolerance of 1.
        Plane src(vertical ? 2 : 300, vertical ? 300 : 2, 4), dst(vertical ? 3 : 1, vertical ? 1 : 3, 4);
        src.Paint([](int, int, int ch) { return (float)(100 + ch); });
        Cubic(dst, NULL, src, NULL, 4, 1, 0);
        for (int i = 0; i < 3; ++i)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(100 + ch, dst.Px(vertical ? i : 0, vertical ? 0 : i)[ch], 1);
    }
}

// Both directions shrinking with the area flag is the bilinear two-direction average.
TEST(BicubicArea, BothDirectionsAreTheBilinearAverage)
{
    for (int ps : {4, 16})
        for (int overwrite = 0; overwrite < 2; ++overwrite) {
            Plane src(17, 13, ps), a(5, 4, ps), b(5, 4, ps);
            src.Paint([&](int x, int y, int ch) {
                const int v = (x * 41 + y * 17 + ch * 3) % 256;
                return ps == 16 ? v / 255.0f : (float)v;
            });
            // Both destinations need the same old contents, because with overwrite clear the edge
            // pixels are blended with them.
            a.FillAll(ps == 16 ? 0.25f : 30.0f);
            b.FillAll(ps == 16 ? 0.25f : 30.0f);
            // The source part is 15.25 by 11.875 pixels and the destination 4.25 by 3.25, so both
            // directions shrink. The destination's four edges all fall inside pixels, which brings
            // in partial coverage on each side.
            const RECT sr = Fixed(0x3000, 0x1800, 0x40000, 0x31000), dr = Fixed(0x1000, 0x2000, 0x12000, 0xF000);
            Cubic(a, &dr, src, &sr, ps, 1, overwrite);
            const SIZE ds = b.Size(), ss = src.Size();
            KwDibScale_BilinearSubPixel(b.Bits(), &ds, b.Stride(), &dr, src.Bits(), &ss, src.Stride(), &sr, ps, 1,
                                        overwrite);
            EXPECT_EQ(a.Interior(), b.Interior());
        }
}

// A one-pixel-wide source rectangle: all tap columns clamp to it, so each row is one colour.
TEST(BicubicEdges, OneColumnSourceRepeatsAcrossRows)
{
    for (int ps : {4, 16}) {
        Plane src(5, 6, ps), dst(4, 12, ps);
        // Neighbouring columns differ by 40 in bytes, far more than the tolerance, so mixing in
        // column 1 or 3 would be noticed.
        src.Paint([&](int x, int y, int) { return ps == 16 ? (x * 6 + y) / 40.0f : (float)(x * 40 + y * 7); });
        const RECT sr = Pixels(2, 0, 3, 6);
        Cubic(dst, NULL, src, &sr, ps, 0, 1);
        for (int y = 0; y < 12; ++y)
            for (int x = 1; x < 4; ++x)
                EXPECT_NEAR(dst.Ch(0, y, 0), dst.Ch(x, y, 0), ps == 16 ? 1e-6 : 0.0) << x << "," << y;
        // Vertically the rectangle still has six rows, so the colour must grow from top to bottom;
        // repeating one row everywhere would pass the loop above.
        EXPECT_LT(dst.Ch(0, 0, 0), dst.Ch(0, 11, 0));
    }
}

// A destination starting half a pixel in mixes its first column half-way unless overwritten.
TEST(BicubicEdges, PartlyCoveredColumnBlends)
{
    for (int ps : {4, 16})
        for (int overwrite = 0; overwrite < 2; ++overwrite) {
            const float colour = ps == 16 ? 0.8f : 200.0f, old = ps == 16 ? 0.2f : 20.0f;
            Plane src(6, 4, ps), dst(4, 4, ps);
            src.Paint([&](int, int, int) { return colour; });
            dst.FillAll(old);
            // The left edge at 0x2000 covers half of column 0. The source is one colour, so only
            // the coverage can alter the result.
            const RECT dr = Fixed(0x2000, 0, 4 * 0x4000, 4 * 0x4000);
            Cubic(dst, &dr, src, NULL, ps, 0, overwrite);
            for (int y = 0; y < 4; ++y) {
                // Half of each: (200 + 20) / 2 = 110 for bytes and (0.8 + 0.2) / 2 = 0.5 for
                // floats. Column 2 is fully covered and takes the new colour whatever the flag.
                EXPECT_NEAR(overwrite ? colour : (ps == 16 ? 0.5f : 110.0f), dst.Ch(0, y, 0), 1e-5);
                EXPECT_NEAR(colour, dst.Ch(2, y, 0), 1e-5);
            }
            EXPECT_TRUE(dst.GuardIs(old));
        }
}

// Runs the bicubic scaler through the shared guard check, with cases chosen to reach the plain
// worker and both one-direction averaging workers. An empty rectangle means the whole buffer; the
// others begin and end inside pixels, where a tap or box could most easily step over the edge.
TEST(BicubicEdges, NoReadOrWriteOutside)
{
    const GuardCase cases[] = {
        {"plain up", 5, 4, 11, 9, 0, {}, {}},
        {"plain down", 11, 9, 4, 3, 0, {}, {}},
        {"plain down with area clear", 13, 11, 4, 3, 0, Fixed(0x5000, 0x3000, 0x2F000, 0x25800),
         Fixed(0x2000, 0x1000, 0xE000, 0xA000)},
        {"plain sub-pixel", 9, 9, 7, 7, 0, Fixed(0x5000, 0x3000, 0x1B000, 0x1A800),
         Fixed(0x2000, 0x1000, 0x1A000, 0x19000)},
        {"area horizontal", 13, 5, 4, 7, 1, Fixed(0x4800, 0x2000, 0x31000, 0x11800),
         Fixed(0x1000, 0x1800, 0xF000, 0x19000)},
        {"area vertical", 5, 13, 7, 4, 1, Fixed(0x2000, 0x4800, 0x11800, 0x31000),
         Fixed(0x1800, 0x1000, 0x19000, 0xF000)},
        {"area horizontal whole", 9, 3, 2, 5, 1, {}, {}},
        {"area vertical whole", 3, 9, 5, 2, 1, {}, {}},
        {"one source pixel", 1, 1, 4, 3, 0, {}, {}},
        {"two source pixels", 2, 2, 7, 5, 1, {}, {}},
    };
    for (const auto &c : cases)
        ExpectNoReadOrWriteOutside(KwDibScale_BiCubicSubPixel, c);
}

}   // namespace

// The copy engine: conversions, scaling by quality, sub-pixel placement, clipping with guard bands,
// feathered edges, palette destinations, the fill and the sub-pixel samplers.
#include "imaging/dib_copy_internal.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace {

// Canvas fills its whole buffer with this byte, and GuardIntact later looks for it outside the
// pixels. A stray write of this same value would go unnoticed. Pixels hold it too until a test
// clears or paints them.
const BYTE kGuard = 0xAB;

// A picture whose header lives apart from its pixels, which sit inside a guard band of whole rows above
// and below and of bytes on both sides of each row. Explicit bits and stride hand it to the engine.
class Canvas {
public:
    // The members are built in their declared order, so m_hdr already has room for the header and
    // 256 colour entries when the body calls Hdr(). The row sizes start at 0 and are worked out in
    // the body, because they depend on the bit count that the filled header reports.
    Canvas(int type, int w, int h, bool topDown = false, const RGBQUAD *table = NULL, int colours = 0,
           int guard = 2)
        : m_type(type), m_w(w), m_h(h), m_topDown(topDown), m_g(guard), m_hdr(40 + 1024 + 12)
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and construction goes on.
        EXPECT_EQ(S_OK, KwVideo_InitBitmapInfo(Hdr(), type, w, h, table, colours, NULL));
        // A negative biHeight marks rows stored from the top down. m_h keeps the positive height,
        // so the row arithmetic below never sees the sign.
        if (topDown)
            Hdr()->biHeight = -h;
        m_bits = Hdr()->biBitCount;
        m_rowBytes = (int)KwDibRowBytes(m_bits, w);
        // The side band grows with the pixel size and stays a multiple of 4 bytes, which keeps the
        // rows aligned. With guard 2, a 24-bit picture gets 4 x 2 x 1 = 8 bytes on each side, and
        // a 128-bit one gets 4 x 2 x 4 = 32, the width of two pixels.
        m_gb = 4 * guard * (m_bits >= 32 ? m_bits / 32 : 1);
        m_stride = m_rowBytes + 2 * m_gb;
        // There are guard rows above and below the h picture rows. A 5-row picture with guard 2
        // takes 9 strides of memory.
        m_mem.assign((size_t)m_stride * (h + 2 * guard), kGuard);
    }
    BITMAPINFOHEADER *Hdr() { return (BITMAPINFOHEADER *)m_hdr.data(); }
    // The address of the first picture row in memory: the bottom row of a bottom-up picture, the
    // top row of a top-down one. It skips the guard rows and the left side band.
    BYTE *Bits() { return &m_mem[(size_t)m_g * m_stride + m_gb]; }
    int Stride() const { return m_stride; }
    int W() const { return m_w; }
    int H() const { return m_h; }
    // Takes y from the top of the picture whichever way the rows are stored, so tests can compare
    // canvases of opposite orientation. In a bottom-up picture of 5 rows, y 0 is memory row 4. The
    // coordinates are not checked, so they must lie inside the picture.
    BYTE *Px(int x, int y)
    {
        const int row = m_topDown ? y : m_h - 1 - y;
        // The byte offset rounds down, so for pixels smaller than a byte this is the byte that
        // holds the pixel: at 1 bit, x 10 gives byte 1.
        return Bits() + (ptrdiff_t)row * m_stride + (ptrdiff_t)x * m_bits / 8;
    }
    float *Pf(int x, int y) { return (float *)Px(x, y); }
    WORD *Pw(int x, int y) { return (WORD *)Px(x, y); }
    // Every pixel byte (not the row padding) set to v.
    void Clear(BYTE v)
    {
        // The length rounds up to whole bytes but stops before the row padding, which must keep
        // the guard value. Twelve 1-bit pixels clear 2 bytes.
        for (int y = 0; y < m_h; ++y)
            memset(Px(0, y), v, (size_t)(m_w * m_bits + 7) / 8);
    }
    // No byte outside the pixels changed: neither the guard band nor the padding at the end of each row.
    bool GuardIntact() const
    {
        // The same rounding as in Clear, so the spare bits in the last byte of a sub-byte row
        // count as pixels and are not checked.
        const int used = (m_w * m_bits + 7) / 8;
        for (int r = 0; r < m_h + 2 * m_g; ++r)
            for (int b = 0; b < m_stride; ++b) {
                // r and b run over the whole buffer, guard included. Comparing with the used bytes
                // and not with m_rowBytes is what makes the padding at the row's end count as
                // outside.
                const bool inside = r >= m_g && r < m_g + m_h && b >= m_gb && b < m_gb + used;
                if (!inside && m_mem[(size_t)r * m_stride + b] != kGuard)
                    return false;
            }
        return true;
    }

private:
    int m_type, m_w, m_h;
    bool m_topDown;
    int m_g;
    std::vector<BYTE> m_hdr;
    // Set in the constructor's body once the header is filled. GuardIntact and Px rely on these
    // values and not on the header, so a test may change the header afterwards without moving the
    // pixels.
    int m_bits = 0, m_rowBytes = 0, m_gb = 0, m_stride = 0;
    std::vector<BYTE> m_mem;
};

// Gives both bit pointers and strides explicitly, since the pixels do not follow the header and
// the strides include the side bands. The stride is positive for both orientations; the sign of
// biHeight alone tells the engine the row order. A NULL rectangle means the whole picture.
HRESULT Copy(Canvas &d, const RECT *dr, Canvas &s, const RECT *sr, DWORD flags)
{
    return KwDibCopy(d.Hdr(), d.Bits(), dr, d.Stride(), s.Hdr(), s.Bits(), sr, s.Stride(), flags);
}

// 4-byte pixel helpers.
void Set32(Canvas &c, int x, int y, BYTE b, BYTE g, BYTE r, BYTE a)
{
    BYTE *p = c.Px(x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

// A pattern that tells every pixel apart: blue = x, green = y, red = 7x + 3y, alpha = 255 - x.
void Pattern32(Canvas &c)
{
    // The casts keep the low 8 bits, so blue and green identify a pixel as long as the picture is
    // at most 256 pixels wide and high.
    for (int y = 0; y < c.H(); ++y)
        for (int x = 0; x < c.W(); ++x)
            Set32(c, x, y, (BYTE)x, (BYTE)y, (BYTE)(7 * x + 3 * y), (BYTE)(255 - x));
}

// The colours of Pattern32 without the alpha byte, so 24-bit and 32-bit sources of one size hold
// the same picture.
void Pattern24(Canvas &c)
{
    for (int y = 0; y < c.H(); ++y)
        for (int x = 0; x < c.W(); ++x) {
            BYTE *p = c.Px(x, y);
            p[0] = (BYTE)x;
            p[1] = (BYTE)y;
            p[2] = (BYTE)(7 * x + 3 * y);
        }
}

// Arbitrary bytes for same-type copies.
void PatternBytes(Canvas &c, int bitCount)
{
    // Fills whole rows of pixel bytes and leaves the padding alone. As 31 is odd, the values in a
    // row repeat only after 256 bytes, so a shift by a few bytes shows up.
    for (int y = 0; y < c.H(); ++y) {
        BYTE *p = c.Px(0, y);
        for (int i = 0; i < c.W() * bitCount / 8; ++i)
            p[i] = (BYTE)(i * 31 + y * 17 + 5);
    }
    // Arbitrary bytes could form NaN or infinity, which would spoil blending and scaling. The
    // replacement values are small: pixel (2, 1), channel 3 gets (8 + 3 + 100) / 1000 = 0.111.
    if (bitCount == 128)   // keep the floats ordinary numbers
        for (int y = 0; y < c.H(); ++y)
            for (int x = 0; x < c.W(); ++x)
                for (int ch = 0; ch < 4; ++ch)
                    c.Pf(x, y)[ch] = (float)(x * 4 + ch + y * 100) / 1000.0f;
}

bool SameBytes(Canvas &a, Canvas &b, int bitCount)
{
    // Compares row by row through Px, so the two pictures may differ in stride and orientation.
    // They must have the same size and bit count; the size is taken from a.
    for (int y = 0; y < a.H(); ++y)
        if (memcmp(a.Px(0, y), b.Px(0, y), (size_t)a.W() * bitCount / 8) != 0)
            return false;
    return true;
}

// ---- Same-type copies

TEST(DibCopy, SameTypeCopiesAreExact)
{
    const int types[] = {KWPIXEL_GRAY16, KWPIXEL_GRAY32, KWPIXEL_RGB555, KWPIXEL_RGB565, KWPIXEL_RGB24,
                         KWPIXEL_RGB32, KWPIXEL_RGBA32, KWPIXEL_RGB101010, KWPIXEL_RGBA64, KWPIXEL_RGBA128F};
    const DWORD qualities[] = {0, 1, 3, 4};
    for (int type : types)
        for (DWORD q : qualities)
            for (int orient = 0; orient < 2; ++orient) {
                SCOPED_TRACE(testing::Message() << "type " << type << " quality " << q << " topDown " << orient);
                // Both pictures are 7 x 5, so nothing is scaled and the quality must not change a
                // byte. The odd width leaves padding in the 16-bit and 24-bit rows (21 of 24 bytes
                // at 24 bits), which GuardIntact then checks.
                Canvas s(type, 7, 5, orient == 1), d(type, 7, 5, orient == 1);
                const int bits = s.Hdr()->biBitCount;
                PatternBytes(s, bits);
                d.Clear(0);
                EXPECT_EQ(S_OK, Copy(d, NULL, s, NULL, q));
                EXPECT_TRUE(SameBytes(d, s, bits));
                EXPECT_TRUE(d.GuardIntact());
            }
}

// A 1:1 copy between the common types gives, pixel for pixel, what the exchange record's single-pixel
// reader and writer for the same flags give: short rows and long ones (the tails after whole runs), every
// quality, the general path forced, palettes on both sides; nothing outside the pixels is touched.
TEST(DibCopy, UnscaledCopiesConvertAsTheExchangeFunctions)
{
    // Each pair is destination type, then source type.
    const int pairs[][2] = {{28, 27}, {29, 27}, {27, 28}, {27, 29}, {26, 28}, {25, 29}, {28, 26}, {29, 25},
                            {28, 24}, {27, 24}, {24, 28}, {24, 27}, {28, 29}, {29, 28}, {32, 28}, {32, 29}};
    const DWORD flagSets[] = {0, 1, 3, 4, 0x10, 0x30};
    // Lengths just below, at and just above 8, and longer ones with a remainder: 41 is five runs
    // of 8 and one pixel more.
    const int widths[] = {1, 3, 5, 7, 8, 9, 13, 18, 41};
    RGBQUAD table[256];
    unsigned seed = 99;
    // A linear congruential generator with a fixed start, so a failing case repeats exactly.
    // Unsigned arithmetic wraps by definition, and the byte comes from bits 16 to 23 because the
    // lowest bits of such a generator repeat after very few steps.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (BYTE)(seed >> 16); };
    // Braced initialisers are evaluated from left to right, so the table is the same on each run.
    // The fourth byte of the entries is random as well.
    for (RGBQUAD &e : table)
        e = RGBQUAD{next(), next(), next(), next()};
    for (const auto &pr : pairs)
        for (DWORD flags : flagSets)
            for (int w : widths) {
                const int dt = pr[0], st = pr[1];
                SCOPED_TRACE(testing::Message() << dt << " <- " << st << " flags " << flags << " width " << w);
                // The source is bottom-up and the destination top-down, so the copy also has to
                // reverse the row order. Px hides this from the comparison below.
                Canvas src(st, w, 2, false, st == KWPIXEL_PAL8 ? table : NULL, st == KWPIXEL_PAL8 ? 256 : 0);
                Canvas dst(dt, w, 2, true, dt == KWPIXEL_PAL8 ? table : NULL, dt == KWPIXEL_PAL8 ? 256 : 0);
                const int sBytes = src.Hdr()->biBitCount / 8, dBytes = dst.Hdr()->biBitCount / 8;
                for (int y = 0; y < 2; ++y)
                    for (int i = 0; i < w * sBytes; ++i)
                        src.Px(0, y)[i] = next();
                dst.Clear(0);
                ASSERT_EQ(S_OK, Copy(dst, NULL, src, NULL, flags));
                EXPECT_TRUE(dst.GuardIntact());

                tKWXCHGFUNCS x;
                ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(dt, st, flags, &x, NULL));
                BYTE *map = NULL;
                // A palette destination needs the map from colour to entry. It is built from the
                // destination's own header, so the reference writer chooses among the same colours
                // as the copy; for other types the map stays NULL.
                if (dt == KWPIXEL_PAL8)
                    ASSERT_EQ(S_OK, KwDibCreateColorQuantizer(&map, dst.Hdr()));
                x.srcPalette = st == KWPIXEL_PAL8 ? table : NULL;
                x.inverseMap = map;
                for (int y = 0; y < 2; ++y)
                    for (int i = 0; i < w; ++i) {
                        // Sixteen bytes hold one pixel of up to 128 bits. Only the destination's
                        // own pixel size is compared.
                        BYTE want[16] = {};
                        x.src = src.Px(i, y);
                        x.dst = want;
                        // The reader leaves the pixel in the record and the writer takes it from
                        // there, so the two calls must stay in this order.
                        x.readPixel(&x);
                        x.writePixel(&x);
                        ASSERT_EQ(0, memcmp(want, dst.Px(i, y), (size_t)dBytes)) << "pixel " << i << "," << y;
                    }
                KwDibFreeColorQuantizer(map);
            }
}

// Float channels into 32 bits: times 255 and truncated, 0 for anything not above 0 (NaN and minus zero
// too), 255 from 255 up (infinity too); every row length, so that no pixel is left out.
TEST(DibCopy, FloatChannelsIntoBytesAtTheEdgesOfTheRange)
{
    // The product is cut, not rounded: 0.5 x 255 = 127.5 gives 127 and 0.999 x 255 = 254.745 gives
    // 254.
    const struct {
        float in;
        BYTE out;
    } cases[] = {{NAN, 0}, {-NAN, 0}, {INFINITY, 255}, {-INFINITY, 0}, {-0.0f, 0}, {0.0f, 0}, {1e-40f, 0},
                 {0.5f, 127}, {1.0f / 255.0f, 1}, {0.999f, 254}, {1.0f, 255}, {3e38f, 255}, {-3e38f, 0}};
    const int n = (int)(sizeof cases / sizeof cases[0]);
    for (int w = 1; w <= 5; ++w) {
        Canvas src(KWPIXEL_RGBA128F, w, n), dst(KWPIXEL_RGBA32, w, n);
        // Row y holds case y. The edge value moves to channel x % 4 from pixel to pixel, and 0.25
        // fills the other channels. Those must come out as 63 (63.75 cut), which shows that a NaN
        // or infinity does not affect its neighbours.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    src.Pf(x, y)[ch] = ch == x % 4 ? cases[y].in : 0.25f;
        ASSERT_EQ(S_OK, Copy(dst, NULL, src, NULL, 0));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_EQ(ch == x % 4 ? cases[y].out : 63, dst.Px(x, y)[ch])
                        << "value " << cases[y].in << " width " << w << " pixel " << x << " channel " << ch;
        EXPECT_TRUE(dst.GuardIntact());
    }
}

// Scaled copies between 24- and 32-bit pictures on the fast path: every destination pixel is the
// exchange record's reader at the sampling position of the whole-pixel worker (rows counted from the
// rectangle's bottom, the partner row above it in the picture, the last column through the vertical
// reader), written by the record's writer. Enlargements, reductions, one-pixel sources, nearest and
// bilinear sampling.
TEST(DibCopy, ScaledFastRowsReadAsTheExchangeReaders)
{
    // Destination type first, then source type. The loop below takes 27 as 3 bytes per pixel and
    // the other types as 4.
    const int pairs[][2] = {{27, 27}, {28, 27}, {27, 28}, {29, 29}, {27, 29}};
    const struct {
        int sw, sh, dw, dh;
    } sizes[] = {{7, 5, 23, 9}, {300, 3, 97, 4}, {1, 4, 6, 7}, {5, 1, 9, 3}};
    unsigned seed = 7;
    for (const auto &pr : pairs)
        for (DWORD q : {1u, 3u})
            for (const auto &z : sizes) {
                const int dt = pr[0], st = pr[1];
                if (q >= 3 && dt != 27 && st != 27)
                    continue;   // both 32-bit at quality 3 go to the direct scalers
                SCOPED_TRACE(testing::Message() << dt << " <- " << st << " quality " << q << " " << z.sw << "x"
                                                << z.sh << " -> " << z.dw << "x" << z.dh);
                Canvas src(st, z.sw, z.sh), dst(dt, z.dw, z.dh);
                const int sBytes = st == 27 ? 3 : 4, dBytes = dt == 27 ? 3 : 4;
                for (int y = 0; y < z.sh; ++y)
                    for (int i = 0; i < z.sw * sBytes; ++i)
                        src.Px(0, y)[i] = (BYTE)((seed = seed * 1103515245u + 12345u) >> 16);
                ASSERT_EQ(S_OK, Copy(dst, NULL, src, NULL, q));
                EXPECT_TRUE(dst.GuardIntact());

                tKWXCHGFUNCS x;
                ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(dt, st, q, &x, NULL));
                // The 18.14 distance between samples. Below quality 3 the source width is divided
                // by the destination width: 7 to 23 gives 7 x 16384 / 23 = 4986. From quality 3
                // on, the first and last pixels of both pictures coincide: 6 x 16384 / 22 = 4468.
                // The test for a single destination pixel avoids dividing by zero.
                auto step = [q](int from, int to) {
                    if (q < 3)
                        return from * 16384 / to;
                    return to > 1 ? (from - 1) * 16384 / (to - 1) : (from - 1) * 16384;
                };
                const int stepX = step(z.sw, z.dw), stepY = step(z.sh, z.dh);
                for (int j = 0; j < z.dh; ++j) {
                    // The starting values are those of the last source row with no fraction; they
                    // stay for the last destination row and for positions that reach the last
                    // source row. Otherwise, with 5 rows to 9 at quality 3, the step is 8192, so j
                    // = 3 gives 24576: row 1 with fraction 8192, one half.
                    int k = z.sh - 1, fy = 0;
                    if (j < z.dh - 1 && (j * stepY) >> 14 < z.sh - 1) {
                        k = (j * stepY) >> 14;
                        fy = z.sh == 1 ? 0 : (j * stepY) & 0x3FFF;
                    }
                    const int r = z.sh - 1 - k;   // picture row; its partner is the row above
                    // The byte distance from this row to its partner. In this bottom-up source the
                    // row above has the higher address, so the offset is positive. The top row has
                    // nothing above it; offset 0 makes it its own partner and keeps the reader
                    // inside the picture.
                    x.srcRowOffset = r > 0 ? (int)(src.Px(0, r - 1) - src.Px(0, r)) : 0;
                    for (int i = 0; i < z.dw; ++i) {
                        int c = z.sw - 1, fx = 0;
                        bool vertical = true;
                        // A sample on the last source column has no right-hand neighbour, so it
                        // goes to the vertical reader. With 7 columns to 23 at step 4986, i = 19
                        // gives 94734, column 5 with fraction 12814; i = 20 gives 99720, column 6,
                        // and is read vertically.
                        if (i < z.dw - 1 && z.sw > 1 && (i * stepX) >> 14 < z.sw - 1) {
                            c = (i * stepX) >> 14;
                            fx = (i * stepX) & 0x3FFF;
                            vertical = false;
                        }
                        BYTE want[4] = {};
                        x.src = src.Px(c, r);
                        // The record is reused for all pixels, so both fractions are set again
                        // before each read.
                        x.fracX = fx;
                        x.fracY = fy;
                        (vertical ? x.readVertical : x.readBilinear)(&x);
                        x.dst = want;
                        x.writePixel(&x);
                        // j counts from the bottom and Px from the top, hence the reversed row.
                        ASSERT_EQ(0, memcmp(want, dst.Px(i, z.dh - 1 - j), (size_t)dBytes))
                            << "pixel " << i << "," << z.dh - 1 - j;
                    }
                }
            }
}

TEST(DibCopy, OwnBitsAndStrideOfAllocatedPictures)
{
    BITMAPINFOHEADER *s = NULL, *d = NULL;
    ASSERT_EQ(S_OK, KwDibAlloc(&s, KWPIXEL_RGB24, 5, 3, NULL, 0, 1));
    ASSERT_EQ(S_OK, KwDibAlloc(&d, KWPIXEL_RGBA32, 5, 3, NULL, 0, 1));
    BYTE *sb = KwDibGetBitsPtr(s);
    // Fills the padding byte of each row too: 5 pixels of 3 bytes take 15 bytes, and a row is 16.
    // The values run from 1 to 48, so none is zero.
    for (int i = 0; i < 3 * 16; ++i)
        sb[i] = (BYTE)(i + 1);
    // With NULL bits and stride 0 the engine must find the pixels and row lengths from the
    // headers.
    EXPECT_EQ(S_OK, KwDibCopy(d, NULL, NULL, 0, s, NULL, NULL, 0, 0));
    const BYTE *db = KwDibGetBitsPtr(d);
    // Both pictures store their rows in the same order, so memory rows are compared directly: 16
    // bytes a row at 24 bits and 20 at 32 bits.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 5; ++x) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(sb[row * 16 + 3 * x + c], db[row * 20 + 4 * x + c]);
            // The 24-bit source has no alpha, so the pixel is made opaque.
            EXPECT_EQ(255, db[row * 20 + 4 * x + 3]);
        }
    KwDibFree(s, 0);
    KwDibFree(d, 0);
}

// ---- Conversions

TEST(DibCopy, ThirtyTwoBitToOtherTypesAndBack)
{
    Canvas s(KWPIXEL_RGB32, 4, 1);
    Set32(s, 0, 0, 0, 0, 0, 255);
    Set32(s, 1, 0, 255, 255, 255, 255);
    Set32(s, 2, 0, 8, 132, 200, 10);
    Set32(s, 3, 0, 77, 5, 250, 128);

    // 24-bit keeps blue, green and red.
    Canvas d24(KWPIXEL_RGB24, 4, 1);
    EXPECT_EQ(S_OK, Copy(d24, NULL, s, NULL, 0));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(0, memcmp(d24.Px(x, 0), s.Px(x, 0), 3)) << x;
    EXPECT_TRUE(d24.GuardIntact());

    // 565 keeps the top bits of each channel.
    Canvas d16(KWPIXEL_RGB565, 4, 1);
    EXPECT_EQ(S_OK, Copy(d16, NULL, s, NULL, 0));
    for (int x = 0; x < 4; ++x) {
        const BYTE *p = s.Px(x, 0);
        // For blue 8, green 132, red 200 the fields are 1, 33 and 25, giving 0xCC21.
        const WORD expect = (WORD)(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3));
        EXPECT_EQ(expect, *d16.Pw(x, 0)) << x;
    }
    // ... and back: 5 and 6 bits widened by shifting.
    Canvas back(KWPIXEL_RGB32, 4, 1);
    EXPECT_EQ(S_OK, Copy(back, NULL, d16, NULL, 0));
    // Shifting puts zeros in the low bits, so 255 comes back as 248 for red and blue and as 252
    // for green. 565 stores no alpha: pixel 2 went in with alpha 10 and returns with 255.
    for (int x = 0; x < 4; ++x) {
        const BYTE *p = s.Px(x, 0), *q = back.Px(x, 0);
        EXPECT_EQ(p[0] & 0xF8, q[0]);
        EXPECT_EQ(p[1] & 0xFC, q[1]);
        EXPECT_EQ(p[2] & 0xF8, q[2]);
        EXPECT_EQ(255, q[3]);
    }

    // Float at quality 3 is exact (x 257 / 65535 = x / 255), and the way back truncates x x 255.
    Canvas df(KWPIXEL_RGBA128F, 4, 1);
    EXPECT_EQ(S_OK, Copy(df, NULL, s, NULL, 3));
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(s.Px(x, 0)[c] / 255.0f, df.Pf(x, 0)[c], 1e-6f) << x << " " << c;
    Canvas back2(KWPIXEL_RGBA32, 4, 1);
    // The division by 255 may leave a value slightly below the whole number, and cutting then
    // gives one less; the comparison allows for that.
    EXPECT_EQ(S_OK, Copy(back2, NULL, df, NULL, 0));
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(s.Px(x, 0)[c], back2.Px(x, 0)[c], 1) << x << " " << c;

    // Grey 8: the mean of the three colour channels.
    Canvas dg(KWPIXEL_GRAY8, 4, 1);
    EXPECT_EQ(S_OK, Copy(dg, NULL, s, NULL, 0));
    for (int x = 0; x < 4; ++x) {
        const BYTE *p = s.Px(x, 0);
        // The division is whole: (8 + 132 + 200) / 3 gives 113, and (77 + 5 + 250) / 3 gives 110.
        EXPECT_EQ((p[0] + p[1] + p[2]) / 3, dg.Px(x, 0)[0]) << x;
    }
}

TEST(DibCopy, FloatAndTwentyFourBitToThirtyTwoBit)
{
    Canvas f(KWPIXEL_RGBA128F, 3, 1);
    const float v[3][4] = {{1.5f, -0.2f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.999f, 0.25f}, {NAN, 2.0f, 0.1f, -1.0f}};
    for (int x = 0; x < 3; ++x)
        memcpy(f.Pf(x, 0), v[x], sizeof v[x]);
    Canvas d(KWPIXEL_RGBA32, 3, 1);
    EXPECT_EQ(S_OK, Copy(d, NULL, f, NULL, 0));
    // Values outside 0 to 1 are held at the ends and NaN becomes 0. Inside the range the product
    // is cut: 0.25 gives 63 and 0.1 gives 25.
    const BYTE expect[3][4] = {{255, 0, 127, 255}, {0, 255, 254, 63}, {0, 255, 25, 0}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(expect[x][c], d.Px(x, 0)[c]) << x << " " << c;

    Canvas s24(KWPIXEL_RGB24, 5, 2);
    Pattern24(s24);
    Canvas d32(KWPIXEL_RGB32, 5, 2);
    // Starts the alpha bytes at 0, so the 255 expected below must come from the copy.
    d32.Clear(0);
    EXPECT_EQ(S_OK, Copy(d32, NULL, s24, NULL, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(0, memcmp(d32.Px(x, y), s24.Px(x, y), 3));
            EXPECT_EQ(255, d32.Px(x, y)[3]);
        }
}

TEST(DibCopy, PaletteDestinationTakesTheNearestEntry)
{
    const RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    Canvas d(KWPIXEL_PAL8, 4, 1, false, bw, 2);
    Canvas s(KWPIXEL_RGB32, 4, 1);
    Set32(s, 0, 0, 10, 20, 30, 255);
    Set32(s, 1, 0, 240, 200, 220, 255);
    Set32(s, 2, 0, 0, 255, 255, 255);    // 5-bit cells (0, 31, 31): nearer white
    Set32(s, 3, 0, 120, 120, 120, 255);  // (15, 15, 15): 45 from black, 48 from white
    // 9 is not an index of the two-entry table, so a pixel the copy missed would show.
    d.Clear(9);
    EXPECT_EQ(S_OK, Copy(d, NULL, s, NULL, 0));
    const BYTE expect[4] = {0, 1, 1, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(expect[x], d.Px(x, 0)[0]) << x;
    EXPECT_TRUE(d.GuardIntact());

    // Back through the colour table: the entries' colours with alpha 255.
    Canvas back(KWPIXEL_RGB32, 4, 1);
    EXPECT_EQ(S_OK, Copy(back, NULL, d, NULL, 0));
    EXPECT_EQ(0, back.Px(0, 0)[0]);
    EXPECT_EQ(255, back.Px(1, 0)[0]);
    // The table's fourth byte is 0, so this 255 is supplied by the conversion and not read from
    // the table.
    EXPECT_EQ(255, back.Px(1, 0)[3]);

    // A palette destination without a colour table receives nothing, and the copy says so.
    Canvas none(KWPIXEL_PAL8, 4, 1);
    // In a plain bitmap header, 0 colours at 8 bits usually means the full 256. Here it means that
    // there is no table, and the pixels must stay as they were.
    none.Hdr()->biClrUsed = 0;
    none.Clear(9);
    EXPECT_EQ(E_INVALIDARG, Copy(none, NULL, s, NULL, 0));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(9, none.Px(x, 0)[0]);
}

TEST(DibCopy, ColourQuantizerIsACityBlockMap)
{
    std::vector<BYTE> buf(40 + 1024);
    BITMAPINFOHEADER *h = (BITMAPINFOHEADER *)buf.data();
    const RGBQUAD table[3] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}};   // black, white, red
    ASSERT_EQ(S_OK, KwVideo_InitBitmapInfo(h, KWPIXEL_PAL8, 2, 2, table, 3, NULL));
    BYTE *map = NULL;
    ASSERT_EQ(S_OK, KwDibCreateColorQuantizer(&map, h));
    ASSERT_TRUE(map != NULL);
    // The map has one byte for each 15-bit colour, 5 bits per channel with red on top, which makes
    // 32768 cells. Colour (20, 3, 2) is cell 20480 + 96 + 2 = 20578.
    auto at = [&](int r, int g, int b) { return map[(r << 10) | (g << 5) | b]; };
    EXPECT_EQ(0, at(0, 0, 0));
    EXPECT_EQ(1, at(31, 31, 31));
    EXPECT_EQ(2, at(31, 0, 0));
    EXPECT_EQ(2, at(20, 3, 2));      // 25 from black, 16 from red
    EXPECT_EQ(0, at(10, 3, 2));      // 15 from black, 26 from red
    EXPECT_EQ(1, at(31, 20, 20));    // 22 from white, 40 from red
    // Map entries are used as pixel values, so no cell may name an entry beyond the three in the
    // table.
    for (int i = 0; i < 32768; ++i)
        ASSERT_LT(map[i], 3) << i;
    KwDibFreeColorQuantizer(map);

    h->biClrUsed = 0;
    // A pointer that is neither NULL nor valid shows that a failing call itself resets the output
    // to NULL.
    map = (BYTE *)1;
    EXPECT_EQ(E_INVALIDARG, KwDibCreateColorQuantizer(&map, h));
    EXPECT_EQ(NULL, map);
}

// ---- Scaling

TEST(DibCopy, ScalingByQuality)
{
    // 2 pixels to 5: quality 3 samples 0, 0.25, 0.5, 0.75 and the last pixel; quality 1 steps 6553 (nearest).
    Canvas s(KWPIXEL_RGB24, 2, 1);
    memset(s.Px(0, 0), 0, 3);
    memset(s.Px(1, 0), 200, 3);
    // At quality 3 the step is 16384 / 4 = 4096, a quarter of the way from 0 to 200, hence steps
    // of 50. At quality 1 the fourth position is 3 x 6553 = 19659, past 16384, so it is the first
    // to take the second pixel.
    const struct {
        DWORD flags;
        BYTE expect[5];
    } cases[] = {{3, {0, 50, 100, 150, 200}}, {4, {0, 50, 100, 150, 200}}, {1, {0, 0, 0, 200, 200}},
                 {0, {0, 0, 0, 200, 200}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        Canvas d(KWPIXEL_RGB24, 5, 1);
        EXPECT_EQ(S_OK, Copy(d, NULL, s, NULL, c.flags));
        for (int x = 0; x < 5; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(c.expect[x], d.Px(x, 0)[ch], 1) << x;
        EXPECT_TRUE(d.GuardIntact());
    }

    // Vertically the same through a converting pair (24 to 565 widens nothing here).
    Canvas sv(KWPIXEL_RGB24, 1, 2);
    memset(sv.Px(0, 0), 0, 3);
    memset(sv.Px(0, 1), 248, 3);
    Canvas dv(KWPIXEL_RGB24, 1, 5);
    EXPECT_EQ(S_OK, Copy(dv, NULL, sv, NULL, 3));
    // Four equal steps of 62 between 0 at the top and 248 at the bottom.
    const BYTE ev[5] = {0, 62, 124, 186, 248};
    for (int y = 0; y < 5; ++y)
        EXPECT_NEAR(ev[y], dv.Px(0, y)[0], 1) << y;
}

TEST(DibCopy, DirectPathMatchesTheScalers)
{
    // 32-bit pictures at quality 3 go to the scalers: the engine's result equals the scaler's own.
    Canvas s(KWPIXEL_RGBA32, 6, 5);
    Pattern32(s);
    // Red rises by 40 per column and 23 per row and wraps at 256: (5, 4) gives 292 and becomes 36,
    // next to 252 on its left. The scalers therefore meet both even slopes and a sharp jump.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            s.Px(x, y)[2] = (BYTE)((x * 40 + y * 23) % 256);
    const struct {
        DWORD flags;
        bool bicubic;
    } cases[] = {{3, false}, {3 | KWDIBCOPY_BICUBIC, true}, {4 | KWDIBCOPY_BICUBIC, true}};
    for (const auto &c : cases) {
        for (int orient = 0; orient < 2; ++orient) {
            SCOPED_TRACE(testing::Message() << c.flags << " topDown " << orient);
            // Only d changes its orientation. The reference stays bottom-up, and Px brings both to
            // the same row order.
            Canvas d(KWPIXEL_RGB32, 11, 7, orient == 1), ref(KWPIXEL_RGB32, 11, 7);
            d.Clear(0);
            ref.Clear(0);
            EXPECT_EQ(S_OK, Copy(d, NULL, s, NULL, c.flags));
            // The scalers take the address of the top picture row together with a stride. In a
            // bottom-up picture the next row down lies at a lower address, so the stride passed is
            // negative.
            const SIZE ds = {11, 7}, ss = {6, 5};
            const RECT dr = {0, 0, 11, 7}, sr = {0, 0, 6, 5};
            // ref is bottom-up: its top row is the last in memory.
            (c.bicubic ? KwDibScale_BiCubic : KwDibScale_Bilinear)(ref.Px(0, 0), &ds, -ref.Stride(), &dr, s.Px(0, 0),
                                                                   &ss, -s.Stride(), &sr, 4, FALSE, FALSE);
            for (int y = 0; y < 7; ++y)
                EXPECT_EQ(0, memcmp(d.Px(0, y), ref.Px(0, y), 11 * 4)) << y;
            EXPECT_TRUE(d.GuardIntact());
        }
    }
    // Below quality 3 the converters scale: nearest, the last pixel on the last source pixel.
    Canvas d(KWPIXEL_RGB32, 11, 7);
    EXPECT_EQ(S_OK, Copy(d, NULL, s, NULL, 1));
    EXPECT_EQ(0, memcmp(d.Px(0, 6), s.Px(0, 4), 4));
    EXPECT_EQ(0, memcmp(d.Px(10, 0), s.Px(5, 0), 4));
    EXPECT_EQ(0, memcmp(d.Px(10, 6), s.Px(5, 4), 4));
}

TEST(DibCopy, SubPixelPlacement)
{
    // 2 x 2 of 200 placed at x 0.5 to 2.5: half-covered edge columns mix with the old 0.
    Canvas s(KWPIXEL_RGB24, 2, 2);
    s.Clear(200);
    const RECT dr = {0x2000, 0, 0xA000, 0x8000};
    const struct {
        int type;
        DWORD flags;
        // An edge column is half covered, so it gets 0.5 x 200 + 0.5 x 0 = 100. With
        // KWDIBCOPY_OVERWRITE_EDGE the new value replaces the old one whole and the edge is 200.
        int edge, mid;
    } cases[] = {{KWPIXEL_RGB24, KWDIBCOPY_FIXED14 | 3, 100, 200},
                 {KWPIXEL_RGB24, KWDIBCOPY_FIXED14 | 4, 100, 200},
                 {KWPIXEL_RGB24, KWDIBCOPY_FIXED14 | 3 | KWDIBCOPY_OVERWRITE_EDGE, 200, 200},
                 {KWPIXEL_RGB565, KWDIBCOPY_FIXED14 | 3, 100, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.flags);
        Canvas d(c.type, 4, 2);
        d.Clear(0);
        EXPECT_EQ(S_OK, Copy(d, &dr, s, NULL, c.flags));
        // Brings each destination type to 24 bits, so one set of checks serves them all.
        Canvas view(KWPIXEL_RGB24, 4, 2);
        EXPECT_EQ(S_OK, Copy(view, NULL, d, NULL, 0));
        // 565 keeps green, the channel compared here, in steps of 4, and the value passes through
        // it before being read, so it needs a wider tolerance.
        const int tol = c.type == KWPIXEL_RGB565 ? 8 : 2;
        for (int y = 0; y < 2; ++y) {
            EXPECT_NEAR(c.edge, view.Px(0, y)[1], tol);
            EXPECT_NEAR(c.mid, view.Px(1, y)[1], tol);
            EXPECT_NEAR(c.edge, view.Px(2, y)[1], tol);
            // The rectangle ends at x 2.5, so column 3 is not touched.
            EXPECT_EQ(0, view.Px(3, y)[1]);
        }
        EXPECT_TRUE(d.GuardIntact());
    }
    // At quality 2 the same rectangle is cut to whole pixels: columns 0 and 1 (0x2000 / 16384 = 0).
    Canvas d(KWPIXEL_RGB24, 4, 2);
    d.Clear(0);
    EXPECT_EQ(S_OK, Copy(d, &dr, s, NULL, KWDIBCOPY_FIXED14 | 2));
    EXPECT_EQ(200, d.Px(0, 0)[0]);
    EXPECT_EQ(200, d.Px(1, 0)[0]);
    // The right edge, 0xA000 / 16384, is cut to 2 and is exclusive.
    EXPECT_EQ(0, d.Px(2, 0)[0]);
}

TEST(DibCopy, FixedPointRectanglesOfWholePixels)
{
    // Multiples of 16384 take the whole-pixel path: the same as the pixel rectangles.
    Canvas s(KWPIXEL_RGB24, 6, 4);
    Pattern24(s);
    const RECT drPx = {1, 1, 4, 3}, srPx = {2, 0, 5, 2};
    const RECT dr = {drPx.left << 14, drPx.top << 14, drPx.right << 14, drPx.bottom << 14};
    const RECT sr = {srPx.left << 14, srPx.top << 14, srPx.right << 14, srPx.bottom << 14};
    Canvas a(KWPIXEL_RGB24, 5, 4), b(KWPIXEL_RGB24, 5, 4);
    a.Clear(0);
    b.Clear(0);
    EXPECT_EQ(S_OK, Copy(a, &dr, s, &sr, KWDIBCOPY_FIXED14 | 3));
    EXPECT_EQ(S_OK, Copy(b, &drPx, s, &srPx, 3));
    EXPECT_TRUE(SameBytes(a, b, 24));
    // The two copies could agree and both be wrong, so the first and last pixels are also compared
    // with the source. Right and bottom edges are exclusive: the last destination pixel is (3, 2),
    // taken from (4, 1).
    EXPECT_EQ(0, memcmp(a.Px(1, 1), s.Px(2, 0), 3));
    EXPECT_EQ(0, memcmp(a.Px(3, 2), s.Px(4, 1), 3));
}

// ---- Clipping

TEST(DibCopy, PrepareRectsClipsInProportion)
{
    // Only the headers, and so the picture sizes, matter here; no pixels are copied.
    Canvas d(KWPIXEL_RGB24, 100, 60), s(KWPIXEL_RGB24, 200, 80);
    RECT dOut, sOut, clip;
    // 1:1, destination 10 pixels beyond the left edge: 90 x 50 are left, the source loses 10 columns.
    const RECT dr = {-10, 0, 90, 50}, sr = {0, 0, 100, 50};
    EXPECT_TRUE(KwDibPrepareRects(d.Hdr(), &dOut, &dr, s.Hdr(), &sOut, &sr, &clip));
    EXPECT_EQ((RECT{0, 0, 90, 50}).right, dOut.right);
    EXPECT_EQ(0, dOut.left);
    EXPECT_EQ(10, sOut.left);
    EXPECT_EQ(100, sOut.right);
    // clip tells how much was cut from each side of the source. The sub-tests below show that it
    // counts in source pixels.
    EXPECT_EQ(10, clip.left);
    EXPECT_EQ(0, clip.right);

    // Source partly outside at the bottom right, scaled 2:1 onto the destination.
    const RECT sr2 = {180, 70, 220, 90}, dr2 = {0, 0, 20, 10};
    // The source rectangle is 40 x 20, of which 20 x 10 lies inside the 200 x 80 picture. The
    // destination shrinks by the same share, from 20 x 10 to 10 x 5. clip.right is 20, the source
    // columns lost, and not the 10 destination columns.
    EXPECT_TRUE(KwDibPrepareRects(d.Hdr(), &dOut, &dr2, s.Hdr(), &sOut, &sr2, &clip));
    EXPECT_EQ(200, sOut.right);
    EXPECT_EQ(80, sOut.bottom);
    EXPECT_EQ(10, dOut.right);
    EXPECT_EQ(5, dOut.bottom);
    EXPECT_EQ(20, clip.right);
    EXPECT_EQ(10, clip.bottom);

    // A null source rectangle stays the whole source: it is squeezed into the visible part.
    const RECT half = {50, 0, 150, 60};
    EXPECT_TRUE(KwDibPrepareRects(d.Hdr(), &dOut, &half, s.Hdr(), &sOut, NULL, &clip));
    EXPECT_EQ(100, dOut.right);
    EXPECT_EQ(200, sOut.right);
    // The destination lost 50 columns, yet nothing was cut from the source, so the clip is 0.
    EXPECT_EQ(0, clip.right);

    // No overlap, and empty or inverted rectangles: both outputs all zero (and no division by zero).
    const RECT outside = {300, 0, 320, 10}, empty = {5, 5, 5, 9}, inverted = {9, 0, 3, 4};
    // Column 300 lies beyond both the 100-pixel destination and the 200-pixel source, so the same
    // rectangle serves for both sides.
    for (const RECT *r : {&outside, &empty, &inverted}) {
        EXPECT_FALSE(KwDibPrepareRects(d.Hdr(), &dOut, r, s.Hdr(), &sOut, NULL, &clip));
        // The OR of the four fields is 0 only if all of them are 0.
        EXPECT_EQ(0, dOut.left | dOut.top | dOut.right | dOut.bottom);
        EXPECT_EQ(0, sOut.left | sOut.top | sOut.right | sOut.bottom);
        EXPECT_FALSE(KwDibPrepareRects(d.Hdr(), &dOut, NULL, s.Hdr(), &sOut, r, &clip));
    }
}

TEST(DibCopy, ClippingAtEveryEdgeKeepsTheGuardBands)
{
    // Measured against a 10 x 8 destination: single edges, corners, one that overhangs on all four
    // sides, and two that miss the picture altogether. A miss must still return S_OK.
    const RECT rects[] = {{-10, 2, 6, 8},  {3, -7, 9, 4},   {5, 1, 19, 6},   {2, 4, 8, 15},
                          {-5, -5, 20, 20}, {-30, 0, -2, 5}, {11, 11, 13, 13}, {1, 1, 11, 9}};
    const struct {
        int dt, st;
        DWORD flags;
    } pairs[] = {{KWPIXEL_RGB24, KWPIXEL_RGB24, 0},   {KWPIXEL_RGB32, KWPIXEL_RGB24, 0},
                 {KWPIXEL_RGB32, KWPIXEL_RGB32, 3},   {KWPIXEL_RGB32, KWPIXEL_RGB32, 3 | KWDIBCOPY_BICUBIC},
                 {KWPIXEL_RGB565, KWPIXEL_RGB24, 0},  {KWPIXEL_RGB565, KWPIXEL_RGB24, 3},
                 {KWPIXEL_GRAY4, KWPIXEL_RGB24, 0},   {KWPIXEL_RGBA128F, KWPIXEL_RGBA128F, 3},
                 {KWPIXEL_RGB24, KWPIXEL_RGBA64, 4}};
    for (const auto &p : pairs)
        for (const RECT &dr : rects)
            for (int srcCase = 0; srcCase < 3; ++srcCase) {
                SCOPED_TRACE(testing::Message() << p.dt << "<-" << p.st << " flags " << p.flags << " dst "
                                                << dr.left << "," << dr.top << "," << dr.right << "," << dr.bottom
                                                << " src case " << srcCase);
                Canvas s(p.st, 9, 7), d(p.dt, 10, 8);
                PatternBytes(s, s.Hdr()->biBitCount);
                d.Clear(0);
                // The source rectangle: null, the same size as the destination's (1:1), or partly outside.
                const RECT same = {-2, 1, -2 + (dr.right - dr.left), 1 + (dr.bottom - dr.top)};
                // Reaches beyond the 9 x 7 source at the top, right and bottom. The same-size
                // rectangle above starts at x -2, so it overhangs on the left.
                const RECT off = {4, -3, 12, 9};
                const RECT *sr = srcCase == 0 ? NULL : (srcCase == 1 ? &same : &off);
                // This test checks the result code and the untouched guard, not the pixel values.
                // A read outside the source would not be seen here unless it stopped the program.
                EXPECT_EQ(S_OK, Copy(d, &dr, s, sr, p.flags));
                EXPECT_TRUE(d.GuardIntact());
                EXPECT_TRUE(s.GuardIntact());
                // The same in 18.14 with fractions (sub-pixel path at quality 3).
                const RECT df = {dr.left * 16384 + 5000, dr.top * 16384 - 3000, dr.right * 16384 + 7000,
                                 dr.bottom * 16384 + 100};
                // The offsets are parts of a pixel, about 0.31 for 5000 and -0.18 for -3000, so
                // the edges fall between pixel borders. The source is the whole picture in this
                // second call.
                EXPECT_EQ(S_OK, KwDibCopy(d.Hdr(), d.Bits(), &df, d.Stride(), s.Hdr(), s.Bits(), NULL, s.Stride(),
                                          p.flags | KWDIBCOPY_FIXED14));
                EXPECT_TRUE(d.GuardIntact());
            }
}

TEST(DibCopy, ClippedCopyLandsOnTheRightPixels)
{
    // 1:1 with the destination hanging 3 pixels off the left and 2 off the top.
    for (DWORD flags : {0u, 3u}) {
        for (int dt : {KWPIXEL_RGB24, KWPIXEL_RGB32}) {
            SCOPED_TRACE(testing::Message() << dt << " " << flags);
            Canvas s(KWPIXEL_RGB32, 8, 6), d(dt, 6, 5);
            Pattern32(s);
            d.Clear(0);
            const RECT dr = {-3, -2, 5, 4}, sr = {0, 0, 8, 6};
            EXPECT_EQ(S_OK, Copy(d, &dr, s, &sr, flags));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    // The rectangle ends at x 5 and y 4, so the last column and row of the 6 x 5
                    // picture stay outside it.
                    const bool inside = x < 5 && y < 4;
                    const BYTE *p = d.Px(x, y);
                    if (inside) {
                        // Pixel (0, 0) lies 3 columns and 2 rows inside the rectangle, so it takes
                        // source pixel (3, 2). Pattern32 stores those coordinates in blue and
                        // green.
                        EXPECT_EQ(x + 3, p[0]) << x << "," << y;
                        EXPECT_EQ(y + 2, p[1]) << x << "," << y;
                    } else {
                        EXPECT_EQ(0, p[0] | p[1] | p[2]) << x << "," << y;
                    }
                }
            EXPECT_TRUE(d.GuardIntact());
        }
    }
}

TEST(DibCopy, NothingToCopySucceeds)
{
    Canvas s(KWPIXEL_RGB24, 4, 4), d(KWPIXEL_RGB24, 4, 4);
    Pattern24(s);
    d.Clear(7);
    // 0x3000 is three quarters of a pixel, so the tiny rectangle does not fill even one, and the
    // test expects it to change nothing.
    const RECT empty = {2, 2, 2, 3}, outside = {10, 10, 12, 12}, tiny = {0, 0, 0x3000, 0x3000};
    EXPECT_EQ(S_OK, Copy(d, &empty, s, NULL, 0));
    EXPECT_EQ(S_OK, Copy(d, NULL, s, &empty, 3));
    EXPECT_EQ(S_OK, Copy(d, &outside, s, NULL, 0));
    EXPECT_EQ(S_OK, Copy(d, &tiny, s, NULL, KWDIBCOPY_FIXED14 | 3));
    // A type outside the table: nothing is copied, and the copy fails.
    d.Hdr()->biBitCount = 12;
    // Only the header was changed. Px works from the bit count the canvas kept, so the pixels can
    // still be read below.
    EXPECT_EQ(E_NOTIMPL, Copy(d, NULL, s, NULL, 0));
    d.Hdr()->biBitCount = 24;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(7, d.Px(x, y)[0]);
    EXPECT_TRUE(d.GuardIntact());
    // A missing header is an error, unlike an empty or outside rectangle, which succeeds without
    // copying.
    EXPECT_EQ(E_POINTER, KwDibCopy(NULL, NULL, NULL, 0, s.Hdr(), NULL, NULL, 0, 0));
    EXPECT_EQ(E_POINTER, KwDibCopy(d.Hdr(), NULL, NULL, 0, NULL, NULL, NULL, 0, 0));
}

// ---- Feathering

TEST(DibCopy, FeatheredLeftEdgeKeepsTheOldPicture)
{
    // 16-bit channels: new 0 over old 60000, band 4 on the left keeps 4, 3, 2, 1 x 13107 / 65536 of the old.
    Canvas s(KWPIXEL_RGBA64, 8, 2), d(KWPIXEL_RGBA64, 8, 2);
    s.Clear(0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                d.Pw(x, y)[c] = 60000;
    EXPECT_EQ(S_OK, Copy(d, NULL, s, NULL, KWDIBCOPY_FEATHER_LEFT | KWDIBCOPY_BAND(4)));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            // 13107 is 65535 / 5, the band plus one, so even the first column keeps less than all
            // of the old picture. Column 0 keeps 4 x 13107 = 52428, and 60000 x 52428 >> 16 is
            // 47999. The product is too large for a signed 32-bit number, hence the 64-bit
            // arithmetic.
            const unsigned keep = x < 4 ? (4 - x) * 13107u : 0;
            EXPECT_EQ((WORD)((60000ull * keep) >> 16), d.Pw(x, y)[0]) << x;
        }
    EXPECT_TRUE(d.GuardIntact());
}

TEST(DibCopy, FeatheredEdgesTakeTheDeepestBand)
{
    // Band 2 on all four edges of a 6 x 5 rectangle: depth is the largest of the four.
    Canvas s(KWPIXEL_RGBA64, 6, 5), d(KWPIXEL_RGBA64, 6, 5);
    s.Clear(0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            d.Pw(x, y)[1] = 65535;
    EXPECT_EQ(S_OK, Copy(d, NULL, s, NULL, KWDIBCOPY_FEATHER_MASK | KWDIBCOPY_BAND(2)));
    const unsigned ramp = 0xFFFF / 3;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            int depth = 0;
            // The distances to the left, right, top and bottom edges. Pixel (1, 0) has depth 1
            // from the left and 2 from the top, so it takes 2 and keeps 65535 x 2 x 21845 >> 16 =
            // 43689. Pixel (2, 2) is at least 2 from all edges and keeps nothing.
            const int dists[4] = {x, 5 - x, y, 4 - y};
            for (int dd : dists)
                if (dd < 2 && 2 - dd > depth)
                    depth = 2 - dd;
            EXPECT_EQ((WORD)((65535ull * depth * ramp) >> 16), d.Pw(x, y)[1]) << x << "," << y;
        }

    // Only the top edge: rows counted from the top.
    Canvas d2(KWPIXEL_RGBA64, 6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            d2.Pw(x, y)[1] = 65535;
    EXPECT_EQ(S_OK, Copy(d2, NULL, s, NULL, KWDIBCOPY_FEATHER_TOP | KWDIBCOPY_BAND(2) | 4));
    EXPECT_EQ((WORD)((65535ull * 2 * ramp) >> 16), d2.Pw(3, 0)[1]);
    EXPECT_EQ((WORD)((65535ull * ramp) >> 16), d2.Pw(3, 1)[1]);
    EXPECT_EQ(0, d2.Pw(3, 2)[1]);
    // The bottom row must not be feathered: it would keep the old value if the edge were taken
    // from the rows' order in memory.
    EXPECT_EQ(0, d2.Pw(3, 4)[1]);

    // A band of 0 feathers nothing, and an 8-bit pair mixes by amount / 256.
    Canvas s8(KWPIXEL_RGB32, 6, 1), d8(KWPIXEL_RGB32, 6, 1);
    s8.Clear(0);
    d8.Clear(200);
    EXPECT_EQ(S_OK, Copy(d8, NULL, s8, NULL, KWDIBCOPY_FEATHER_RIGHT | KWDIBCOPY_BAND(0) | 2));
    // With band 0 even the pixel on the edge is wholly the new 0.
    EXPECT_EQ(0, d8.Px(5, 0)[0]);
    d8.Clear(200);
    EXPECT_EQ(S_OK, Copy(d8, NULL, s8, NULL, KWDIBCOPY_FEATHER_RIGHT | KWDIBCOPY_BAND(2) | 2));
    // The edge pixel keeps two thirds of 200, about 133, and its neighbour one third, about 66.
    // The tolerance covers the coarser 8-bit weights.
    EXPECT_NEAR(200 * 2 * 21845 / 65536, d8.Px(5, 0)[0], 1);
    EXPECT_NEAR(200 * 21845 / 65536, d8.Px(4, 0)[0], 1);
    EXPECT_EQ(0, d8.Px(3, 0)[0]);
}

TEST(DibCopy, FeatheringFollowsTheUnclippedEdge)
{
    // The rectangle starts 2 pixels left of the picture: its band of 4 shows only its last 2 steps.
    Canvas s(KWPIXEL_RGBA64, 8, 1), d(KWPIXEL_RGBA64, 8, 1);
    s.Clear(0);
    for (int x = 0; x < 8; ++x)
        d.Pw(x, 0)[0] = 60000;
    const RECT dr = {-2, 0, 6, 1};
    EXPECT_EQ(S_OK, Copy(d, &dr, s, NULL, KWDIBCOPY_FEATHER_LEFT | KWDIBCOPY_BAND(4)));
    // Pixel 0 is already 2 columns inside the unclipped rectangle, so it has depth 4 - 2 = 2 and
    // keeps 23999 of 60000.
    EXPECT_EQ((WORD)((60000ull * 2 * 13107) >> 16), d.Pw(0, 0)[0]);
    EXPECT_EQ((WORD)((60000ull * 1 * 13107) >> 16), d.Pw(1, 0)[0]);
    EXPECT_EQ(0, d.Pw(2, 0)[0]);
    // The rectangle ends at x 6, so this pixel lies outside it and keeps its old value.
    EXPECT_EQ(60000, d.Pw(6, 0)[0]);
    EXPECT_TRUE(d.GuardIntact());

    // Scaled: the band is measured in source pixels (band x step).
    Canvas s2(KWPIXEL_RGBA64, 16, 1), d2(KWPIXEL_RGBA64, 8, 1);
    s2.Clear(0);
    for (int x = 0; x < 8; ++x)
        d2.Pw(x, 0)[0] = 60000;
    // Here one destination pixel is 2 source pixels, so a band of 2 covers 4 source pixels and
    // again ends after two destination columns. Only the falling order is checked, not exact
    // weights.
    EXPECT_EQ(S_OK, Copy(d2, NULL, s2, NULL, KWDIBCOPY_FEATHER_LEFT | KWDIBCOPY_BAND(2) | 1));
    EXPECT_GT(d2.Pw(0, 0)[0], d2.Pw(1, 0)[0]);
    EXPECT_GT(d2.Pw(1, 0)[0], 0);
    EXPECT_EQ(0, d2.Pw(2, 0)[0]);
}

// ---- Orientation

TEST(DibCopy, BottomUpAndTopDownGiveTheSameImage)
{
    const DWORD flagsList[] = {0, 1, 3, 3 | KWDIBCOPY_BICUBIC, KWDIBCOPY_FIXED14 | 3,
                               KWDIBCOPY_FEATHER_TOP | KWDIBCOPY_BAND(2)};
    for (DWORD flags : flagsList)
        for (int dt : {KWPIXEL_RGB24, KWPIXEL_RGB32})
            for (int st : {KWPIXEL_RGB24, KWPIXEL_RGB32}) {
                SCOPED_TRACE(testing::Message() << dt << "<-" << st << " flags " << flags);
                const RECT drPx = {1, 1, 9, 6}, srPx = {0, 1, 5, 4};
                // In pixels the destination runs from (1.5, 1.25) to (8.5, 5.75), so all four
                // edges are partly covered. The source rectangle is the whole-pixel one, shifted
                // left by 14 bits.
                const RECT drFx = {0x6000, 0x5000, 0x22000, 0x17000}, srFx = {0, 0x4000, 0x14000, 0x10000};
                const bool fx = (flags & KWDIBCOPY_FIXED14) != 0;
                std::vector<BYTE> results[2];
                for (int orient = 0; orient < 2; ++orient) {
                    // Source and destination have opposite orientations in both passes, and the
                    // second pass swaps them. Both passes must therefore reverse the rows, once in
                    // each direction.
                    Canvas s(st, 6, 5, orient == 1), d(dt, 10, 7, orient == 0);
                    if (st == KWPIXEL_RGB32)
                        Pattern32(s);
                    else
                        Pattern24(s);
                    for (int y = 0; y < 5; ++y)
                        for (int x = 0; x < 6; ++x)
                            s.Px(x, y)[2] = (BYTE)((x * 50 + y * 31) & 0xFF);
                    d.Clear(90);
                    EXPECT_EQ(S_OK, Copy(d, fx ? &drFx : &drPx, s, fx ? &srFx : &srPx, flags));
                    EXPECT_TRUE(d.GuardIntact());
                    // Rows are gathered from the top of the picture down, without padding, so the
                    // two vectors compare as pictures and not as memory.
                    for (int y = 0; y < 7; ++y)
                        results[orient].insert(results[orient].end(), d.Px(0, y),
                                               d.Px(0, y) + 10 * d.Hdr()->biBitCount / 8);
                }
                EXPECT_EQ(results[0], results[1]);
            }
}

// ---- Fill

TEST(DibSet, FillsTheRectangle)
{
    Canvas d(KWPIXEL_RGB32, 6, 4);
    d.Clear(0);
    // Cut to the 6 x 4 picture this leaves columns 0 to 2 and rows 1 to 3.
    const RECT r = {-2, 1, 3, 9};
    // The colour is given as red, green, blue, alpha, while the bytes are stored blue first: red
    // 1.0 arrives in p[2] and blue 0.25 in p[0].
    EXPECT_EQ(S_OK, KwDibSet(d.Hdr(), d.Bits(), &r, d.Stride(), 1.0f, 0.5f, 0.25f, 2.0f, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const BYTE *p = d.Px(x, y);
            if (x < 3 && y >= 1) {
                EXPECT_EQ(63, p[0]);
                EXPECT_EQ(127, p[1]);
                EXPECT_EQ(255, p[2]);
                EXPECT_EQ(255, p[3]);   // held to 1
            } else {
                EXPECT_EQ(0, p[0] | p[1] | p[2] | p[3]);
            }
        }
    EXPECT_TRUE(d.GuardIntact());

    // 16-bit channels take x 65535; an 18.14 rectangle is cut to whole pixels.
    Canvas w(KWPIXEL_RGBA64, 5, 2);
    w.Clear(0);
    // The structure starts with blue, unlike the arguments of KwDibSet: 0.5 lands in channel 0 as
    // 32767 and the 1.0 in third place in channel 2.
    const KWRGBAFLOAT c = {0.5f, 0.0f, 1.0f, 1.0f};
    // The right edge is 0xF000, or 3.75, and is cut to 3. Columns 1 and 2 of the top row are
    // filled.
    const RECT rf = {0x4000, 0, 0xC000 + 0x3000, 0x4000};
    EXPECT_EQ(S_OK, KwDibFillRect(w.Hdr(), w.Bits(), &rf, w.Stride(), &c, KWDIBCOPY_FIXED14));
    EXPECT_EQ(0, w.Pw(0, 0)[0]);
    EXPECT_EQ(32767, w.Pw(1, 0)[0]);
    EXPECT_EQ(65535, w.Pw(2, 0)[2]);
    EXPECT_EQ(0, w.Pw(3, 0)[0]);
    EXPECT_EQ(0, w.Pw(1, 1)[0]);

    // Palette pictures through their quantizer; sub-byte grey through its bit positions.
    const RGBQUAD pal[3] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 255, 0}};
    Canvas p8(KWPIXEL_PAL8, 3, 1, false, pal, 3);
    EXPECT_EQ(S_OK, KwDibSet(p8.Hdr(), p8.Bits(), NULL, p8.Stride(), 0.9f, 0.1f, 0.0f, 1.0f, 0));
    // The colour is mostly red, so its nearest entry is number 2 and not black or white.
    EXPECT_EQ(2, p8.Px(0, 0)[0]);
    EXPECT_EQ(2, p8.Px(2, 0)[0]);
    EXPECT_TRUE(p8.GuardIntact());
    Canvas g1(KWPIXEL_GRAY1, 12, 1);
    g1.Clear(0);
    const RECT bitsRect = {3, 0, 10, 1};
    EXPECT_EQ(S_OK, KwDibSet(g1.Hdr(), g1.Bits(), &bitsRect, g1.Stride(), 1, 1, 1, 1, 0));
    // The leftmost pixel is the highest bit. Pixels 3 to 7 are the low five bits of the first
    // byte, 0x1F, and pixels 8 and 9 the top two bits of the second, 0xC0.
    EXPECT_EQ(0x1F, g1.Px(0, 0)[0]);
    EXPECT_EQ(0xC0, g1.Px(0, 0)[1]);

    // Errors and nothing to do.
    const RECT empty = {2, 0, 2, 1};
    EXPECT_EQ(S_OK, KwDibSet(d.Hdr(), d.Bits(), &empty, d.Stride(), 1, 1, 1, 1, 0));
    p8.Hdr()->biClrUsed = 0;
    EXPECT_EQ(E_INVALIDARG, KwDibSet(p8.Hdr(), p8.Bits(), NULL, p8.Stride(), 1, 1, 1, 1, 0));
    d.Hdr()->biBitCount = 12;
    EXPECT_EQ(E_NOTIMPL, KwDibSet(d.Hdr(), d.Bits(), NULL, d.Stride(), 1, 1, 1, 1, 0));
    EXPECT_EQ(E_POINTER, KwDibFillRect(w.Hdr(), NULL, NULL, 0, NULL, 0));
}

// ---- Samplers

TEST(DibCopySamplers, BilinearSamples)
{
    // 2 x 2 pixels of 4 bytes: blue 0, 100 / 200, 40.
    BYTE px[2][8] = {{0, 0, 0, 0, 100, 0, 0, 0}, {200, 0, 0, 0, 40, 0, 0, 0}};
    KWRGBA out;
    EXPECT_EQ(&out, KwGetSubPixel32Fast(&out, px[0], 8, 0, 0));
    EXPECT_EQ(0, out.blue);
    KwGetSubPixel32Fast(&out, px[0], 8, 8192, 8192);
    // At one half both ways the four pixels count equally: (0 + 100 + 200 + 40) / 4 = 85.
    EXPECT_EQ(85, out.blue);
    KwGetSubPixel32Fast(&out, px[0], 8, 4096, 0);
    EXPECT_EQ(25, out.blue);

    float fl[2][8] = {{0, 0, 0, 0, 1, 0, 0, 0}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0}};
    KWRGBAFLOAT fo;
    // The stride is in bytes: 8 floats take 32. The mean of 0, 1, 0.5 and 0.25 is 0.4375.
    EXPECT_EQ(&fo, KwGetSubPixel128Fast(&fo, fl[0], 32, 8192, 8192));
    EXPECT_FLOAT_EQ(0.4375f, fo.blue);

    // Safe forms: outside gives zeros and FALSE; the last column mixes vertically, the last row
    // horizontally, the last pixel is itself.
    memset(&out, 0x55, sizeof out);
    // x equals the width, 2 pixels, the first position outside the picture.
    EXPECT_FALSE(KwGetSubPixel32Safe(&out, px[0], 2, 2, 8, 2 << 14, 0));
    EXPECT_EQ(0, out.blue | out.green | out.red | out.alpha);
    EXPECT_FALSE(KwGetSubPixel32Safe(&out, px[0], 2, 2, 8, -1, 0));
    // x is 1.5, in the last column, so the horizontal fraction is dropped and only the rows mix:
    // (100 + 40) / 2 = 70. The next call does the same for the last row: (200 + 40) / 2 = 120.
    EXPECT_TRUE(KwGetSubPixel32Safe(&out, px[0], 2, 2, 8, (1 << 14) + 8192, 8192));
    EXPECT_EQ(70, out.blue);
    EXPECT_TRUE(KwGetSubPixel32Safe(&out, px[0], 2, 2, 8, 8192, (1 << 14) + 8192));
    EXPECT_EQ(120, out.blue);
    EXPECT_TRUE(KwGetSubPixel32Safe(&out, px[0], 2, 2, 8, (1 << 14) + 100, (1 << 14) + 100));
    EXPECT_EQ(40, out.blue);

    EXPECT_TRUE(KwGetSubPixel128Safe(&fo, fl[0], 2, 2, 32, (1 << 14) + 8192, 8192));
    EXPECT_FLOAT_EQ(0.625f, fo.blue);
    EXPECT_FALSE(KwGetSubPixel128Safe(&fo, fl[0], 2, 2, 32, 0, 2 << 14));
    EXPECT_EQ(0.0f, fo.blue);
}

TEST(DibCopyFixed, Arithmetic)
{
    // Conversion to pixels cuts towards zero: -32767 / 16384 is about -1.99 and gives -1, where an
    // arithmetic right shift would give -2.
    EXPECT_EQ(-1, KwFixed14ToPixels(-0x7FFF));
    EXPECT_EQ(0, KwFixed14ToPixels(-0x3FFF));
    // Floor and Ceil return whole pixels still in 18.14 form, not pixel numbers, and a value that
    // is already whole stays the same.
    EXPECT_EQ(0x4000, KwFixed14Floor(0x7FFF));
    EXPECT_EQ(0x8000, KwFixed14Ceil(0x4001));
    EXPECT_EQ(0x4000, KwFixed14Ceil(0x4000));
    EXPECT_EQ(0x6000, KwFixed14Mul(0x4000 * 3, 0x2000));
    EXPECT_EQ(0x2000, KwFixed14Div(1, 2));
    // Division by zero gives 0, and a quotient too large for 32 bits is held at INT_MAX instead of
    // wrapping.
    EXPECT_EQ(0, KwFixed14Div(5, 0));
    EXPECT_EQ(INT_MAX, KwFixed14Div(INT_MAX, 1));
    EXPECT_DOUBLE_EQ(2.5, KwDibLerp(2.0, 4.0, 0.25));
}

// A zero-filled picture of its own memory, freed with the test.
struct OwnDib {
    BITMAPINFOHEADER *p = nullptr;
    // The picture belongs to this object, and the destructor frees it. An OwnDib must not be
    // copied, or both copies would free the same memory.
    OwnDib(int type, LONG w, LONG h) { EXPECT_EQ(S_OK, KwDibAlloc(&p, type, w, h, nullptr, 0, 1)); }
    ~OwnDib() { KwDibFree(p, 0); }
    BYTE *Px(LONG x, LONG y) const
    {
        // The 64-bit stride makes the whole offset 64-bit, which tall pictures need. y counts from
        // the top, so biHeight must be positive, and the pixels must be whole bytes.
        const LONGLONG stride = KwDibRowBytes(p->biBitCount, p->biWidth);
        return KwDibGetBitsPtr(p) + (p->biHeight - 1 - y) * stride + (LONGLONG)x * (p->biBitCount / 8);
    }
    size_t Bytes() const { return (size_t)KwDibRowBytes(p->biBitCount, p->biWidth) * p->biHeight; }
};

// Pictures and copies around 131,072 pixels. The scaling paths place pixels by 18.14 positions in 32
// bits and refuse what those cannot address: the rectangles they scale, the pictures whose bounds they
// take in 18.14. Whole-pixel copies that do not scale take any size, a long strip or a long row.
TEST(DibCopyLimits, OnlyWhatTheFixedPointPositionsAddressIsLimited)
{
    // 131072 x 16384 is 2^31, one more than a signed 32-bit number can hold, while 131071 x 16384
    // = 2147467264 still fits. The cases therefore come in pairs on either side of this limit.
    const LONG W = 131072, W1 = 131071;
    const DWORD fx = KWDIBCOPY_FIXED14 | 3;
    const RECT strip16 = {0, 131000, 16, 131016};
    // From x 0.5 to 4.5 on a picture 4 pixels wide, so the rectangle has a fractional left edge
    // and also overhangs on the right.
    const RECT half = {0x2000, 0, 4 * 16384 + 0x2000, 16384};
    struct Point {
        LONG x, y;
    };
    // Positions follow from the step: 131071 pixels onto 3 is a step of about 43690.33, so
    // destination pixel 1 shows source pixel 43690 and the last shows the last. A null rectangle
    // means the whole picture.
    struct Case {
        const char *what;
        int dt;
        LONG dw, dh;
        int st;
        LONG sw, sh;
        const RECT *dr, *sr;
        DWORD flags;
        HRESULT hr;
        std::vector<std::pair<Point, Point>> same;   // destination pixel, the source pixel it holds
        std::vector<Point> untouched;
    } cases[] = {
        {"1:1 conversion of a 131,072-pixel row", KWPIXEL_RGB24, W, 1, KWPIXEL_RGB32, W, 1, nullptr, nullptr, 0,
         S_OK, {{{0, 0}, {0, 0}}, {{70000, 0}, {70000, 0}}, {{W - 1, 0}, {W - 1, 0}}}, {}},
        {"16 x 16 out of a 16 x 131,072 strip", KWPIXEL_RGB24, 16, 16, KWPIXEL_RGB32, 16, W, nullptr, &strip16, 0,
         S_OK, {{{0, 0}, {0, 131000}}, {{15, 15}, {15, 131015}}}, {}},
        {"the same, converting at quality 3", KWPIXEL_RGB24, 16, 16, KWPIXEL_RGB32, 16, W, nullptr, &strip16, 3,
         S_OK, {{{0, 0}, {0, 131000}}, {{15, 15}, {15, 131015}}}, {}},
        {"direct 1:1 of a 131,072-pixel row", KWPIXEL_RGB32, W, 1, KWPIXEL_RGB32, W, 1, nullptr, nullptr, 3,
         S_OK, {{{0, 0}, {0, 0}}, {{65536, 0}, {65536, 0}}, {{W - 1, 0}, {W - 1, 0}}}, {}},
        {"direct 16 x 16 out of the strip", KWPIXEL_RGB32, 16, 16, KWPIXEL_RGBA32, 16, W, nullptr, &strip16, 3,
         S_OK, {{{0, 0}, {0, 131000}}, {{15, 15}, {15, 131015}}}, {}},
        {"scaled from a 131,071-pixel row", KWPIXEL_RGB24, 3, 1, KWPIXEL_RGB32, W1, 1, nullptr, nullptr, 0,
         S_OK, {{{0, 0}, {0, 0}}, {{1, 0}, {43690, 0}}, {{2, 0}, {W1 - 1, 0}}}, {}},
        {"scaled from a 131,072-pixel row", KWPIXEL_RGB24, 3, 1, KWPIXEL_RGB32, W, 1, nullptr, nullptr, 0,
         E_INVALIDARG, {}, {{0, 0}, {2, 0}}},
        {"scaled up to 131,071 pixels", KWPIXEL_RGB24, W1, 1, KWPIXEL_RGB32, 3, 1, nullptr, nullptr, 0,
         S_OK, {{{0, 0}, {0, 0}}, {{W1 - 1, 0}, {2, 0}}}, {}},
        {"scaled up to 131,072 pixels", KWPIXEL_RGB24, W, 1, KWPIXEL_RGB32, 3, 1, nullptr, nullptr, 0,
         E_INVALIDARG, {}, {{0, 0}, {W - 1, 0}}},
        {"scaled part of the strip", KWPIXEL_RGB24, 8, 8, KWPIXEL_RGB32, 16, W, nullptr, &strip16, 0,
         S_OK, {{{0, 0}, {0, 131000}}, {{7, 7}, {15, 131015}}}, {}},
        {"direct, scaled from a 131,071-pixel row", KWPIXEL_RGB32, 3, 1, KWPIXEL_RGB32, W1, 1, nullptr, nullptr, 3,
         S_OK, {}, {}},
        {"direct, scaled from a 131,072-pixel row", KWPIXEL_RGB32, 3, 1, KWPIXEL_RGB32, W, 1, nullptr, nullptr, 3,
         E_INVALIDARG, {}, {{0, 0}, {2, 0}}},
        {"sub-pixel from a 131,071-pixel row", KWPIXEL_RGB32, 4, 1, KWPIXEL_RGB32, W1, 1, nullptr, &half, fx,
         S_OK, {}, {}},
        {"sub-pixel from a 131,072-pixel row", KWPIXEL_RGB32, 4, 1, KWPIXEL_RGB32, W, 1, nullptr, &half, fx,
         E_INVALIDARG, {}, {{0, 0}, {3, 0}}},
        {"sub-pixel conversion from a 131,071-pixel row", KWPIXEL_RGB24, 4, 1, KWPIXEL_RGB32, W1, 1, nullptr, &half,
         fx, S_OK, {}, {}},
        {"sub-pixel conversion from a 131,072-pixel row", KWPIXEL_RGB24, 4, 1, KWPIXEL_RGB32, W, 1, nullptr, &half,
         fx, E_INVALIDARG, {}, {{0, 0}, {3, 0}}},
    };
    for (const Case &c : cases) {
        OwnDib d(c.dt, c.dw, c.dh), s(c.st, c.sw, c.sh);
        // The OwnDib constructor can only record a failed allocation, so the test stops here
        // before Px uses a NULL picture.
        ASSERT_NE(nullptr, d.p);
        ASSERT_NE(nullptr, s.p);
        for (LONG y = 0; y < c.sh; ++y)
            for (LONG x = 0; x < c.sw; ++x) {
                BYTE *p = s.Px(x, y);
                // Spreads x over three bytes so that a position which lost its high bits shows:
                // 70000 is stored as 0x70, 0x11, 1, and 70000 - 65536 would have 0 in the third
                // byte. Adding 13 per row tells the rows 131000 and 131015 apart.
                p[0] = (BYTE)x;
                p[1] = (BYTE)(x >> 8);
                p[2] = (BYTE)((x >> 16) + y * 13);
                p[3] = 0xFF;
            }
        // A known old value, which shows whether a refused copy wrote anything.
        memset(KwDibGetBitsPtr(d.p), 0x5A, d.Bytes());
        EXPECT_EQ(c.hr, KwDibCopy(d.p, nullptr, c.dr, 0, s.p, nullptr, c.sr, 0, c.flags)) << c.what;
        for (const auto &m : c.same)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(s.Px(m.second.x, m.second.y)[ch], d.Px(m.first.x, m.first.y)[ch])
                    << c.what << ": destination " << m.first.x << "," << m.first.y << " channel " << ch;
        for (const Point &u : c.untouched)
            EXPECT_EQ(0x5A, d.Px(u.x, u.y)[0]) << c.what << ": destination " << u.x << "," << u.y;
        // These cases blend or interpolate, so no exact source pixel is listed. The source's first
        // pixel has blue 0, so even a half-covered one moves away from 0x5A.
        if (c.hr == S_OK && c.same.empty())
            EXPECT_NE(0x5A, d.Px(0, 0)[0]) << c.what << ": something was written";
    }
}

// A direct 1:1 copy of part of a long strip into a rectangle partly outside the destination: the
// pixels that land are the source's, and nothing outside the rectangle changes.
TEST(DibCopyLimits, DirectCopyOutOfALongStripKeepsItsPlace)
{
    OwnDib d(KWPIXEL_RGB32, 16, 16), s(KWPIXEL_RGB32, 16, 131072);
    for (LONG y = 0; y < 131072; ++y)
        for (LONG x = 0; x < 16; ++x) {
            BYTE *p = s.Px(x, y);
            // Stores y in three bytes, as strip rows go beyond 65535: 131000 is 0xB8, 0xFF, 1.
            p[0] = (BYTE)x, p[1] = (BYTE)y, p[2] = (BYTE)(y >> 8), p[3] = (BYTE)(y >> 16);
        }
    memset(KwDibGetBitsPtr(d.p), 0x5A, d.Bytes());
    // Both rectangles are 16 x 16, so nothing is scaled. Clipping 4 columns and 4 rows must move
    // the source start to (4, 131004) while the destination starts at (0, 0).
    const RECT dr = {-4, -4, 12, 12}, sr = {0, 131000, 16, 131016};
    ASSERT_EQ(S_OK, KwDibCopy(d.p, nullptr, &dr, 0, s.p, nullptr, &sr, 0, 3));
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) {
            // The rectangle ends at 12 both ways, so the last 4 columns and rows must keep 0x5A.
            const bool inside = x < 12 && y < 12;
            const BYTE *got = d.Px(x, y);
            if (inside)
                EXPECT_EQ(0, memcmp(got, s.Px(x + 4, 131004 + y), 4)) << x << "," << y;
            else
                EXPECT_EQ(0x5A, got[0]) << x << "," << y;
        }
}

} // namespace


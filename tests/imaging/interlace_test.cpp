// Interlaced pictures: one field copied and the other rebuilt, fields merged, and the vertical filter.
#include "imaging/imaging_internal.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// A picture in a block of its own, freed at the end of the test.
struct Dib {
    // The destructor hands p to KwDibFree, so a copied Dib would free the same block twice; pass a
    // Dib by reference, as the helpers below do.
    BITMAPINFOHEADER *p = NULL;
    Dib(int type, int w, int h, bool topDown = false)
    {
        // ASSERT_EQ holds a return statement and can't be used in a constructor, so a failed
        // allocation is reported with EXPECT_EQ and the test runs on.
        EXPECT_EQ(S_OK, KwDibAlloc(&p, type, w, h, NULL, 0, 1));
        if (topDown)
            p->biHeight = -h;
    }
    // Runs also when an ASSERT leaves the test early, so tests that use Dib need no clean-up of
    // their own.
    ~Dib() { KwDibFree(p, 0); }
    int H() const { return p->biHeight < 0 ? -p->biHeight : p->biHeight; }
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, rounded up to 96, so
    // 12 bytes of which the last 3 are padding.
    int Stride() const { return ((p->biBitCount * p->biWidth + 31) & ~31) / 8; }
    // Counts rows in memory order from the first byte of the block, whatever the sign of biHeight;
    // Row turns an image row into this count.
    BYTE *Stored(int r) { return KwDibGetBitsPtr(p) + (ptrdiff_t)r * Stride(); }
    // Image row y, top row 0.
    BYTE *Row(int y) { return Stored(p->biHeight < 0 ? y : H() - 1 - y); }
    // Multiplies before dividing, so depths below 8 bits also land on the byte that holds the
    // pixel; at 24 bits x = 2 gives offset 6.
    BYTE *Px(int x, int y) { return Row(y) + x * p->biBitCount / 8; }
};

// Every byte of image row y of a 32-bit picture holds 10 x (y + 1) + channel.
void FillRows32(Dib &d)
{
    // The columns are alike, so a wrong value points to a wrong row. The cast would wrap from row
    // 25 on, where 10 * 26 is 260; the pictures here are far lower.
    for (int y = 0; y < d.H(); ++y)
        for (int x = 0; x < d.p->biWidth; ++x)
            for (int c = 0; c < 4; ++c)
                d.Px(x, y)[c] = (BYTE)(10 * (y + 1) + c);
}

// Computes the value FillRows32 stores without reading the picture, so expectations don't depend
// on the source after the call. Row 2, channel 1 gives 31.
BYTE RowValue(int y, int c) { return (BYTE)(10 * (y + 1) + c); }

// Image rows of dst (32-bit) that came from field rows and from the averages, against the source rows.
void ExpectWoven(Dib &dst, int field, int h)
{
    // Works out for each image row whether it must be a plain copy or the mean of its neighbours,
    // then compares the three colour channels; the fourth is left out.
    for (int y = 0; y < h; ++y) {
        // Field 1 is the even image rows 0, 2, 4 and field 0 the odd ones, counted from the top of
        // the picture.
        const bool inField = ((y & 1) == 0) == (field == 1);
        int above = y - 1, below = y + 1;
        // An edge row has one neighbour, which then counts twice. With two rows and field 1, row 1
        // has no row below, so it becomes (10 + 10) >> 1 = 10 in channel 0.
        if (above < 0)
            above = below;
        if (below >= h)
            below = above;
        // With a single row both neighbours lie outside the picture after the two steps above, so
        // the row stands in for itself and field 0 gives the same result as field 1.
        if (h == 1)
            above = below = y;
        for (int x = 0; x < dst.p->biWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                // The rows climb evenly by 10, so an inner row's mean equals its own value, (10 +
                // 30) >> 1 = 20. A rebuilt row at the top or bottom is where the result differs
                // from a plain copy.
                const int want = inField ? RowValue(y, c) : (RowValue(above, c) + RowValue(below, c)) >> 1;
                // A failed ASSERT returns from this helper alone; the calling test goes on with
                // its next height or field.
                ASSERT_EQ(want, dst.Px(x, y)[c]) << "field " << field << " row " << y << " x " << x << " c " << c;
            }
    }
}

TEST(CopyInterlace, CopiesOneFieldAndAveragesTheOther)
{
    // Widths of 6 pixels take one run of four and two single pixels.
    for (int h : {1, 2, 3, 4, 5, 6}) {
        // Field 0 leaves the top row to be rebuilt, and field 1 leaves the bottom row when the
        // height is even, so the two fields reach both edges.
        for (int field : {0, 1}) {
            Dib src(KWPIXEL_RGB32, 6, h), dst(KWPIXEL_RGB32, 6, h);
            FillRows32(src);
            // NULL bit pointers mean the pixels lie with their headers, where KwDibGetBitsPtr
            // finds them, and NULL rectangles mean the whole picture.
            ASSERT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, NULL, 0, src.p, NULL, NULL, 0, field, 0));
            // The messages in ExpectWoven give field, row and column but not the height, so the
            // trace adds it.
            SCOPED_TRACE(h);
            ExpectWoven(dst, field, h);
        }
    }
}

TEST(CopyInterlace, ThreeRowRectangleOfFieldOne)
{
    Dib src(KWPIXEL_RGB32, 2, 3), dst(KWPIXEL_RGB32, 2, 3);
    FillRows32(src);
    ASSERT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, NULL, 0, src.p, NULL, NULL, 0, 1, 0));
    // Rows 0 and 2 belong to field 1 and arrive unchanged: 10 * 1 and 10 * 3.
    EXPECT_EQ(10, dst.Px(0, 0)[0]);
    EXPECT_EQ(30, dst.Px(1, 2)[0]);
    EXPECT_EQ(20, dst.Px(1, 1)[0]);   // (10 + 30) / 2
}

TEST(CopyInterlace, TopDownPicturesAndConversion)
{
    // Rows of a 24-bit top-down source into a 32-bit bottom-up destination, at an offset.
    Dib src(KWPIXEL_RGB24, 3, 4, true), dst(KWPIXEL_RGBA32, 5, 6);
    // Filled by hand because FillRows32 writes four bytes a pixel, which at 24 bits would spill
    // into the next pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                src.Px(x, y)[c] = RowValue(y, c);
    // Both rectangles are 3 by 4, as the copy does not scale; the destination's is shifted by one
    // pixel each way.
    const RECT sr = {0, 0, 3, 4}, dr = {1, 1, 4, 5};
    ASSERT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, &dr, 0, src.p, NULL, &sr, 0, 0, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 1 && y < 5;
            // Relies on a new picture starting out as zeros, so a stray write outside the
            // rectangle shows up.
            if (!inside) {
                EXPECT_EQ(0, dst.Px(x, y)[0]) << x << "," << y;
                continue;
            }
            // The field goes by the row within the copied area, not by the destination's own row:
            // destination row 1 takes source row 0, which field 0 has to rebuild.
            const int sy = y - 1;
            // Odd source rows are copied. Row 0 has no row above and takes row 1's 21; row 2 is
            // (21 + 41) >> 1 = 31.
            const int want = (sy & 1) ? RowValue(sy, 1) : sy == 0 ? RowValue(1, 1)
                                                                   : (RowValue(sy - 1, 1) + RowValue(sy + 1, 1)) >> 1;
            EXPECT_EQ(want, dst.Px(x, y)[1]) << x << "," << y;
        }
}

TEST(CopyInterlace, FixedPointRectanglesAndGreyDestination)
{
    Dib src(KWPIXEL_RGB32, 4, 3), dst(KWPIXEL_GRAY8, 4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            memset(src.Px(x, y), y == 1 ? 0 : 200, 3);
    // 0.5 pixel fractions are dropped: {0, 0, 4, 3}.
    const RECT r = {0x2000, 0x2000, 4 * 0x4000 + 0x2000, 3 * 0x4000 + 0x2000};
    // The flag makes 0x4000 one pixel: the right edge 0x12000 is 4.5 and counts as 4, the bottom
    // 0xE000 is 3.5 and counts as 3.
    ASSERT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, &r, 0, src.p, NULL, &r, 0, 1, KWDIBCOPY_FIXED14));
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(200, dst.Px(x, 0)[0]);
        // The source row is 0 here, so 200 can only come from the rows above and below, (200 +
        // 200) / 2.
        EXPECT_EQ(200, dst.Px(x, 1)[0]) << "the field-0 row is rebuilt from its neighbours";
        EXPECT_EQ(200, dst.Px(x, 2)[0]);
    }
}

TEST(CopyInterlace, PaletteDestinationGetsAQuantizer)
{
    RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    BITMAPINFOHEADER *pal = NULL;
    // Allocated directly because Dib passes no colour table; it therefore has to be freed by hand
    // at the end.
    ASSERT_EQ(S_OK, KwDibAlloc(&pal, KWPIXEL_PAL8, 4, 2, table, 2, 1));
    Dib src(KWPIXEL_RGB32, 4, 2);
    // 250 lies nearest to entry 1, white, and 10 nearest to entry 0, black, so the index tells
    // which source row was used.
    for (int x = 0; x < 4; ++x) {
        memset(src.Px(x, 0), 250, 4);
        memset(src.Px(x, 1), 10, 4);
    }
    // EXPECT rather than ASSERT, so a failure still reaches KwDibFree below. In field 1 the dark
    // row 1 is dropped, and its place is filled from row 0, its one neighbour.
    EXPECT_EQ(S_OK, KwDibCopyInterlace(pal, NULL, NULL, 0, src.p, NULL, NULL, 0, 1, 0));
    // Four 8-bit pixels make a stride of 4 without padding, so the second stored row starts at
    // bits[4].
    const BYTE *bits = KwDibGetBitsPtr(pal);
    // Image row 0 (stored row 1) is white; image row 1 repeats it.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(1, bits[4 + x]);
        EXPECT_EQ(1, bits[x]);
    }
    KwDibFree(pal, 0);
}

TEST(CopyInterlace, RefusalsAndEmptyRectangles)
{
    Dib src(KWPIXEL_RGB32, 4, 4), dst(KWPIXEL_RGB32, 4, 4);
    FillRows32(src);
    const RECT a = {0, 0, 4, 4}, b = {0, 0, 4, 3}, empty = {2, 2, 2, 4};
    // Rectangles of 4 and 3 rows differ in size, which is refused rather than scaled.
    EXPECT_EQ(E_NOTIMPL, KwDibCopyInterlace(dst.p, NULL, &b, 0, src.p, NULL, &a, 0, 1, 0));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(0, dst.Px(0, y)[0]) << "nothing written";
    // The sizes differ here too, yet the answer is S_OK: an empty rectangle on either side has to
    // be noticed before the sizes are compared.
    EXPECT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, &a, 0, src.p, NULL, &empty, 0, 1, 0));
    EXPECT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, &empty, 0, src.p, NULL, &a, 0, 1, 0));
    EXPECT_EQ(0, dst.Px(0, 0)[0]);

    // This copy is a bare header with no pixels after it, so the calls below pass a bit pointer of
    // their own.
    BITMAPINFOHEADER bad = *src.p;
    bad.biBitCount = 7;
    EXPECT_EQ(E_NOTIMPL, KwDibCopyInterlace(dst.p, NULL, NULL, 0, &bad, src.Stored(0), NULL, 0, 1, 0));
    EXPECT_EQ(E_NOTIMPL, KwDibCopyInterlace(&bad, dst.Stored(0), NULL, 0, src.p, NULL, NULL, 0, 1, 0));
    EXPECT_EQ(E_POINTER, KwDibCopyInterlace(NULL, NULL, NULL, 0, src.p, NULL, NULL, 0, 1, 0));
}

TEST(CopyInterlace, RectanglesPastTheEdgeAreClipped)
{
    // Rows 2 to 5 of a 4-row picture: only rows 2 and 3 exist, and row 3's neighbour below is not read.
    Dib src(KWPIXEL_RGB32, 2, 4), dst(KWPIXEL_RGB32, 2, 4);
    FillRows32(src);
    const RECT r = {0, 2, 2, 6};
    ASSERT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, &r, 0, src.p, NULL, &r, 0, 1, 0));
    // Row 1 lies above the rectangle and stays as allocated.
    EXPECT_EQ(0, dst.Px(0, 1)[0]);
    // Row 2 is copied as 30. Row 3 is rebuilt, and as its lower neighbour is clipped away it
    // repeats row 2's 30.
    EXPECT_EQ(RowValue(2, 0), dst.Px(0, 2)[0]);
    EXPECT_EQ(RowValue(2, 0), dst.Px(1, 3)[0]);
    // Clipping takes two columns off the left of both rectangles alike. In field 0 the top row is
    // rebuilt from row 1, giving 20.
    const RECT left = {-2, 0, 2, 4};
    ASSERT_EQ(S_OK, KwDibCopyInterlace(dst.p, NULL, &left, 0, src.p, NULL, &left, 0, 0, 0));
    EXPECT_EQ(RowValue(1, 0), dst.Px(0, 0)[0]);
}

TEST(MergeFields, StoredRowsByFieldAndHeight)
{
    // In a bottom-up picture stored row r is image row h - 1 - r, so the parity turns with the
    // height: field 1 takes stored rows 1 and 3 of four, but 0, 2 and 4 of five.
    struct Case {
        int h, field;
        bool topDown;
        std::vector<int> stored;   // rows copied
    } cases[] = {
        {4, 1, false, {1, 3}},     // image rows 2 and 0
        {5, 1, false, {0, 2, 4}},  // image rows 4, 2, 0
        {4, 0, false, {0, 2}},
        {5, 0, false, {1, 3}},
        {1, 1, false, {0}},
        {4, 1, true, {0, 2}},      // stored rows are image rows
        {5, 0, true, {1, 3}},
    };
    for (const Case &c : cases) {
        Dib src(KWPIXEL_RGB24, 3, c.h, c.topDown), dst(KWPIXEL_RGB24, 3, c.h, c.topDown);
        // Values start at 1 so that a copied row differs from the zeros of a new picture. The 9
        // bytes are three 24-bit pixels, short of the 12-byte stride.
        for (int r = 0; r < c.h; ++r)
            memset(src.Stored(r), r + 1, 9);
        ASSERT_EQ(S_OK, KwDibMergeFields(dst.p, NULL, 0, src.p, NULL, 0, c.field, 0));
        for (int r = 0; r < c.h; ++r) {
            bool copied = false;
            for (int s : c.stored)
                copied = copied || s == r;
            for (int b = 0; b < 9; ++b)
                ASSERT_EQ(copied ? r + 1 : 0, dst.Stored(r)[b]) << c.h << " " << c.field << " row " << r;
            EXPECT_EQ(0, dst.Stored(r)[9]) << "row padding untouched";
        }
    }
}

TEST(MergeFields, BothFieldsRebuildThePictureAndPartialBytesCount)
{
    // A 1-bit picture 3 pixels wide: the row's only byte is partly filled and still copied.
    Dib src(KWPIXEL_GRAY1, 3, 5), dst(KWPIXEL_GRAY1, 3, 5);
    // The three pixels sit in the top three bits, and the rows hold A0, C0, E0, 00 and 20 in hex,
    // as the sum wraps at the fourth row.
    for (int r = 0; r < 5; ++r)
        src.Stored(r)[0] = (BYTE)(0x20 * r + 0xA0);
    // Each call must leave the other field's rows alone; only then do the two together give the
    // whole picture.
    ASSERT_EQ(S_OK, KwDibMergeFields(dst.p, NULL, 0, src.p, NULL, 0, 0, 0));
    ASSERT_EQ(S_OK, KwDibMergeFields(dst.p, NULL, 0, src.p, NULL, 0, 1, 0));
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(src.Stored(r)[0], dst.Stored(r)[0]) << r;
}

TEST(MergeFields, DifferentLayoutsAreRefused)
{
    // Each picture differs from the first in one property. The rows of all five take 12 bytes, so
    // comparing strides would not tell the width or depth apart.
    Dib a(KWPIXEL_RGB24, 3, 4), wide(KWPIXEL_RGB24, 4, 4), tall(KWPIXEL_RGB24, 3, 5), deep(KWPIXEL_RGB32, 3, 4),
        flipped(KWPIXEL_RGB24, 3, 4, true);
    EXPECT_EQ(E_NOTIMPL, KwDibMergeFields(a.p, NULL, 0, wide.p, NULL, 0, 1, 0));
    EXPECT_EQ(E_NOTIMPL, KwDibMergeFields(a.p, NULL, 0, tall.p, NULL, 0, 1, 0));
    EXPECT_EQ(E_NOTIMPL, KwDibMergeFields(a.p, NULL, 0, deep.p, NULL, 0, 1, 0));
    EXPECT_EQ(E_NOTIMPL, KwDibMergeFields(a.p, NULL, 0, flipped.p, NULL, 0, 1, 0));
    EXPECT_EQ(E_POINTER, KwDibMergeFields(NULL, NULL, 0, a.p, NULL, 0, 1, 0));
}

// The 1-2-1 filter computed apart, on the rectangle's rows only.
std::vector<BYTE> Filtered(const std::vector<BYTE> &in, int w, int stride, const RECT &r)
{
    // Reads come from the untouched input and writes go to a copy, so a filtered row never feeds
    // the next one, and bytes outside the rectangle keep their values.
    std::vector<BYTE> out = in;
    for (int y = r.top; y < r.bottom; ++y) {
        // The rectangle's first and last rows stand in for the neighbour they lack; rows outside
        // it are not read even where the picture has them.
        const int up = y > r.top ? y - 1 : y, down = y + 1 < r.bottom ? y + 1 : y;
        for (int i = r.left * 4; i < r.right * 4; ++i)
            out[(size_t)y * stride + i] =
                (BYTE)((in[(size_t)up * stride + i] + 2 * in[(size_t)y * stride + i] + in[(size_t)down * stride + i]) >> 2);
    }
    (void)w;
    return out;
}

TEST(InterlaceFilter, ColumnAndOneRow)
{
    BYTE col[3 * 4] = {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0};
    ASSERT_EQ(S_OK, KwDibInterlaceFilter(col, 1, 3, 4, NULL, 0, 4));
    for (int c = 0; c < 4; ++c) {
        // An edge row counts itself three times: (3 * 0 + 255) >> 2 = 63. The middle row gives (2
        // * 255) >> 2 = 127.
        EXPECT_EQ(63, col[c]);
        EXPECT_EQ(127, col[4 + c]);
        EXPECT_EQ(63, col[8 + c]);
    }
    BYTE row[8] = {1, 2, 3, 4, 250, 251, 252, 253};
    const BYTE copy[8] = {1, 2, 3, 4, 250, 251, 252, 253};
    // A lone row is its own neighbour on both sides, so 4 * v >> 2 gives back v.
    ASSERT_EQ(S_OK, KwDibInterlaceFilter(row, 2, 1, 8, NULL, 0, 4));
    EXPECT_EQ(0, memcmp(row, copy, 8));
}

TEST(InterlaceFilter, RectanglesStridesAndWideRows)
{
    struct Case {
        int w, h;
        RECT r;
    } cases[] = {
        {5, 7, {0, 0, 5, 7}},
        {5, 7, {1, 2, 4, 6}},
        {5, 7, {-3, -3, 2, 20}},   // clipped to the bounds
        {5, 2, {0, 0, 5, 2}},
        {400, 5, {0, 0, 400, 5}},  // three rows no longer fit on the stack
    };
    for (const Case &c : cases) {
        // The 8 spare bytes make the stride differ from the row's width, and the comparison of
        // whole buffers covers them too.
        const int stride = c.w * 4 + 8;
        std::vector<BYTE> buf((size_t)stride * c.h);
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = (BYTE)(i * 37 + (i >> 5) * 11);
        // Filtered does not clip and would index before the buffer, so it gets the clipped
        // rectangle; the tested function gets the raw one.
        RECT clipped = c.r;
        clipped.left = clipped.left < 0 ? 0 : clipped.left;
        clipped.top = clipped.top < 0 ? 0 : clipped.top;
        clipped.right = clipped.right > c.w ? c.w : clipped.right;
        clipped.bottom = clipped.bottom > c.h ? c.h : clipped.bottom;
        const std::vector<BYTE> want = Filtered(buf, c.w, stride, clipped);
        // Rows bottom-up through a negative stride from the last row: same memory, same result.
        std::vector<BYTE> up = buf;
        ASSERT_EQ(S_OK, KwDibInterlaceFilter(buf.data(), c.w, c.h, stride, &c.r, 0, 4));
        EXPECT_TRUE(want == buf) << c.w << "x" << c.h;
        // Row numbers run the other way with a negative stride: rows 2 to 6 of seven become 1 to
        // 5. The filter weighs above and below alike, so the result must match.
        RECT flipped = {clipped.left, c.h - clipped.bottom, clipped.right, c.h - clipped.top};
        ASSERT_EQ(S_OK, KwDibInterlaceFilter(up.data() + (size_t)(c.h - 1) * stride, c.w, c.h, -stride, &flipped, 0, 4));
        EXPECT_TRUE(want == up) << c.w << "x" << c.h << " bottom-up";
    }
}

TEST(InterlaceFilter, RefusalsAndEmpty)
{
    BYTE px[64] = {};
    EXPECT_EQ(E_NOTIMPL, KwDibInterlaceFilter(px, 1, 1, 16, NULL, 0, 16));
    // Clipping this to a 2 by 2 picture leaves nothing, which counts as success, as does a picture
    // of no size.
    const RECT outside = {5, 5, 6, 6};
    EXPECT_EQ(S_OK, KwDibInterlaceFilter(px, 2, 2, 8, &outside, 0, 4));
    EXPECT_EQ(S_OK, KwDibInterlaceFilter(px, 0, 0, 8, NULL, 0, 4));
    EXPECT_EQ(E_POINTER, KwDibInterlaceFilter(NULL, 2, 2, 8, NULL, 0, 4));
    // Three row buffers of this width do not fit 32 bits: refused before anything is touched.
    EXPECT_EQ(E_OUTOFMEMORY, KwDibInterlaceFilter(px, 0x40000000, 1, 0, NULL, 0, 4));
}

} // namespace

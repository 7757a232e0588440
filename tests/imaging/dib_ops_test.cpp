// Row flips, red/blue swaps, single pixels, fading toward a colour and the palette quantizer.
#include <gtest/gtest.h>

#include "imaging/imaging_internal.h"

#include <string.h>

namespace {

// Owns one picture for the length of a test: the constructor allocates through KwDibAlloc and the
// destructor frees the same pointer. EXPECT_EQ does not stop on failure, so a failed allocation is
// reported but the test goes on.
struct Dib {
    BITMAPINFOHEADER *p = nullptr;
    Dib(int type, LONG w, LONG h, const RGBQUAD *table = nullptr, int colours = 0)
    {
        EXPECT_EQ(KwDibAlloc(&p, type, w, h, table, colours, 1), S_OK);
    }
    ~Dib() { KwDibFree(p, 0); }
    BYTE *Bits() const { return KwDibGetBitsPtr(p); }
    int Stride() const { return KwDibGetStride(p, 0); }
    // Bytes of image row y (row 0 at the top) of a bottom-up picture.
    BYTE *Row(int y) const { return Bits() + (ptrdiff_t)(p->biHeight - 1 - y) * Stride(); }
    // The colour table starts biSize bytes after the start of the header, so the step is made in
    // bytes before the cast to RGBQUAD.
    RGBQUAD *Colors() const { return (RGBQUAD *)((BYTE *)p + p->biSize); }
};

TEST(DibOps, FillRectChannelIsNotOffered)
{
    Dib d(KWPIXEL_RGBA32, 2, 2);
    EXPECT_EQ(KwDibFillRectChannel(d.p, nullptr, nullptr, 0, 0, 1.0f, 0), E_NOTIMPL);
}

TEST(DibOps, SwapRBExchangesBlueAndRed)
{
    Dib d(KWPIXEL_RGBA32, 1, 1);
    // Bytes lie in the order blue, green, red, alpha. A swap exchanges bytes 0 and 2 and leaves
    // green and alpha as they were.
    const BYTE px[4] = {1, 2, 3, 4};
    memcpy(d.Bits(), px, 4);
    EXPECT_EQ(KwDibSwapRB(d.p, nullptr, nullptr, 0), S_OK);
    const BYTE want[4] = {3, 2, 1, 4};
    EXPECT_EQ(memcmp(d.Bits(), want, 4), 0);

    Dib d24(KWPIXEL_RGB24, 2, 1);
    // With three bytes a pixel the second pixel starts at byte 3, so a swap that stepped by four
    // bytes would fail here.
    const BYTE p24[6] = {1, 2, 3, 4, 5, 6};
    memcpy(d24.Bits(), p24, 6);
    EXPECT_EQ(KwDibSwapRB(d24.p, nullptr, nullptr, 0), S_OK);
    const BYTE w24[6] = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(memcmp(d24.Bits(), w24, 6), 0);

    Dib d565(KWPIXEL_RGB565, 1, 1);
    EXPECT_EQ(KwDibSwapRB(d565.p, nullptr, nullptr, 0), E_NOTIMPL);
    Dib dgrey(KWPIXEL_GRAY8, 1, 1);
    EXPECT_EQ(KwDibSwapRB(dgrey.p, nullptr, nullptr, 0), E_NOTIMPL);
}

TEST(DibOps, SwapRBWorksOnTheRegionAtTheBits)
{
    Dib d(KWPIXEL_RGBA32, 3, 1);
    const BYTE px[12] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
    memcpy(d.Bits(), px, 12);
    // The rectangle counts from the address passed as bits, not from the start of the bitmap: with
    // Bits() + 4, column 0 is the picture's column 1.
    const RECT r = {0, 0, 1, 1};
    // The second pixel's address with a one-pixel rectangle changes the second pixel only.
    EXPECT_EQ(KwDibSwapRB(d.p, d.Bits() + 4, &r, 0), S_OK);
    const BYTE want[12] = {1, 2, 3, 4, 3, 2, 1, 4, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(d.Bits(), want, 12), 0);
    // A rectangle outside the bitmap changes nothing.
    const RECT out = {5, 5, 9, 9};
    EXPECT_EQ(KwDibSwapRB(d.p, nullptr, &out, 0), S_OK);
    EXPECT_EQ(memcmp(d.Bits(), want, 12), 0);
}

TEST(DibOps, FlipExchangesRowsOnlyWhenVertical)
{
    Dib d(KWPIXEL_RGBA32, 1, 3);
    // Rows hold 10, 20 and 30 from the top. The odd height leaves a middle row that has to keep
    // its 20 after the flip.
    for (int y = 0; y < 3; ++y)
        memset(d.Row(y), 10 * (y + 1), 4);
    // The first flag alone returns S_OK and moves nothing; only the last flag exchanges rows.
    EXPECT_EQ(KwDibFlip(d.p, nullptr, nullptr, 0, TRUE, FALSE), S_OK);
    EXPECT_EQ(d.Row(0)[0], 10);
    EXPECT_EQ(d.Row(2)[0], 30);
    EXPECT_EQ(KwDibFlip(d.p, nullptr, nullptr, 0, FALSE, TRUE), S_OK);
    EXPECT_EQ(d.Row(0)[0], 30);
    EXPECT_EQ(d.Row(1)[0], 20);
    EXPECT_EQ(d.Row(2)[0], 10);

    Dib f(KWPIXEL_RGBA128F, 1, 2);
    EXPECT_EQ(KwDibFlip(f.p, nullptr, nullptr, 0, FALSE, TRUE), E_NOTIMPL);
    // The float format is refused even when neither flip is asked for, so success with both flags
    // off can't be assumed for every format.
    EXPECT_EQ(KwDibFlip(f.p, nullptr, nullptr, 0, FALSE, FALSE), E_NOTIMPL);
    Dib g(KWPIXEL_GRAY8, 1, 2);
    EXPECT_EQ(KwDibFlip(g.p, nullptr, nullptr, 0, FALSE, TRUE), E_NOTIMPL);
    EXPECT_EQ(KwDibFlip(nullptr, nullptr, nullptr, 0, FALSE, TRUE), E_POINTER);
}

TEST(DibOps, PixelsRoundTripAndStayInside)
{
    Dib d(KWPIXEL_RGBA32, 2, 2);
    // Channels travel as 16-bit values in the order blue, green, red, alpha. An 8-bit picture
    // keeps the high byte, so 0x1100 is stored as 0x11.
    const WORD in[4] = {0x1100, 0x2200, 0x3300, 0xFF00};
    EXPECT_EQ(KwDibSetPixel(d.p, nullptr, 0, 1, 0, in), S_OK);
    // Top row, second pixel of a bottom-up picture.
    EXPECT_EQ(d.Row(0)[4], 0x11);
    EXPECT_EQ(d.Row(0)[6], 0x33);
    WORD out[4] = {};
    EXPECT_EQ(KwDibGetPixel(d.p, nullptr, 0, 1, 0, out), S_OK);
    // Only the high byte is compared, which leaves open how the low byte is filled when 8 bits are
    // widened to 16.
    EXPECT_EQ(out[0] >> 8, 0x11);
    EXPECT_EQ(out[1] >> 8, 0x22);
    EXPECT_EQ(out[2] >> 8, 0x33);
    EXPECT_EQ(out[3] >> 8, 0xFF);

    // One step past each edge: x and y equal to the size, then -1. Reading and writing report this
    // with different codes, E_NOTIMPL and E_INVALIDARG.
    const int bad[][2] = {{2, 0}, {0, 2}, {-1, 0}, {0, -1}};
    for (const auto &b : bad) {
        EXPECT_EQ(KwDibGetPixel(d.p, nullptr, 0, b[0], b[1], out), E_NOTIMPL);
        EXPECT_EQ(KwDibSetPixel(d.p, nullptr, 0, b[0], b[1], in), E_INVALIDARG);
    }
    EXPECT_EQ(KwDibGetPixel(d.p, nullptr, 0, 0, 0, nullptr), E_POINTER);
}

TEST(DibOps, PixelsOfAPalettePictureGoThroughTheTable)
{
    // RGBQUAD starts with blue, so 255 in the third place makes entry 1 pure red.
    const RGBQUAD table[2] = {{0, 0, 0, 0}, {0, 0, 255, 0}};
    Dib d(KWPIXEL_PAL8, 3, 1, table, 2);
    const WORD red[4] = {0, 0, 0xFFFF, 0xFFFF};
    EXPECT_EQ(KwDibSetPixel(d.p, nullptr, 0, 2, 0, red), S_OK);
    // The pixel stores the index of the matching table entry, not a colour.
    EXPECT_EQ(d.Row(0)[2], 1);
    // This pixel is never written, so the check relies on the allocated bits starting at zero.
    EXPECT_EQ(d.Row(0)[1], 0);
    WORD out[4] = {};
    EXPECT_EQ(KwDibGetPixel(d.p, nullptr, 0, 2, 0, out), S_OK);
    EXPECT_EQ(out[2] >> 8, 255);
    EXPECT_EQ(out[0], 0);
}

TEST(DibOps, PalettePicturesWithoutAColourCountUseTheFullTable)
{
    // biClrUsed 0 on an 8-bit picture: 256 entries follow the header.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD table[256];
        BYTE bits[4];
    } pic = {};
    pic.h.biSize = sizeof pic.h;
    pic.h.biWidth = 1;
    pic.h.biHeight = 1;
    pic.h.biPlanes = 1;
    pic.h.biBitCount = 8;
    pic.table[7].rgbGreen = 0x80;
    pic.bits[0] = 7;
    ASSERT_EQ(KwGetPixelType(&pic.h), KWPIXEL_PAL8);
    WORD out[4] = {};
    EXPECT_EQ(KwDibGetPixel(&pic.h, nullptr, 0, 0, 0, out), S_OK);
    EXPECT_EQ(out[1] >> 8, 0x80);
    // An index past a short table reads black, not whatever follows the table.
    pic.h.biClrUsed = 2;
    // Entry 2 is the first one past the shortened table. Its red would show up in out[2] if the
    // index were not checked against biClrUsed.
    pic.table[2].rgbRed = 0xEE;
    pic.bits[0] = 2;
    // The bits are passed explicitly because biClrUsed is now 2, while the pixel still lies behind
    // 256 entries.
    EXPECT_EQ(KwDibGetPixel(&pic.h, pic.bits, 0, 0, 0, out), S_OK);
    EXPECT_EQ(out[2], 0);
}

TEST(DibOps, FadeEightBitPixelsByTable)
{
    Dib d(KWPIXEL_RGBA32, 2, 1);
    const BYTE px[8] = {0, 0, 0, 255, 0, 0, 0, 255};
    memcpy(d.Bits(), px, 8);
    const KWRGBAFLOAT white = {1.0f, 1.0f, 1.0f, 0.0f};
    EXPECT_EQ(KwDibFadeToColor(d.p, nullptr, nullptr, 0, &white, 0.25f, TRUE, 0), S_OK);
    // A quarter of the way from 0 to 255 is 63.75, cut to 63. Alpha stays 255 because the TRUE
    // flag keeps it.
    EXPECT_EQ(d.Bits()[0], 63);
    EXPECT_EQ(d.Bits()[2], 63);
    EXPECT_EQ(d.Bits()[3], 255);
    memcpy(d.Bits(), px, 8);
    EXPECT_EQ(KwDibFadeToColor(d.p, nullptr, nullptr, 0, &white, 0.25f, FALSE, 0), S_OK);
    // With the flag off, alpha fades toward the colour's 0 as well. The step of 63.75 is cut to 63
    // before it is taken off, so 255 becomes 192, not 191.
    EXPECT_EQ(d.Bits()[3], 192);
    EXPECT_EQ(d.Bits()[7], 192);

    Dib g(KWPIXEL_RGB24, 1, 1);
    EXPECT_EQ(KwDibFadeToColor(g.p, nullptr, nullptr, 0, &white, 0.5f, FALSE, 0), E_NOTIMPL);
    EXPECT_EQ(KwDibFadeToColor(d.p, nullptr, nullptr, 0, nullptr, 0.5f, FALSE, 0), E_POINTER);
}

TEST(DibOps, FadeWeighsPartlyCoveredEdges)
{
    // Columns 0 (half covered), 1 (whole) and 2 (a quarter), one row; black toward white by 1.
    Dib d(KWPIXEL_RGBA32, 4, 1);
    const KWRGBAFLOAT white = {1.0f, 1.0f, 1.0f, 1.0f};
    // Fixed-point edges with 0x4000 to a pixel: the left edge is 0x2000 / 0x4000 = 0.5 and the
    // right edge is 0x9000 / 0x4000 = 2.25.
    const RECT r = {0x2000, 0, 2 * 0x4000 + 0x1000, 0x4000};
    EXPECT_EQ(KwDibFadeToColor(d.p, nullptr, &r, 0, &white, 1.0f, TRUE, KWDIBCOPY_FIXED14), S_OK);
    EXPECT_NEAR(d.Bits()[0], 127, 1);
    EXPECT_EQ(d.Bits()[4], 255);
    EXPECT_NEAR(d.Bits()[8], 63, 1);
    EXPECT_EQ(d.Bits()[12], 0);

    // Float pictures: c + (t - c) * weight, alpha kept.
    Dib f(KWPIXEL_RGBA128F, 2, 1);
    // The same rectangle reaches past this two-pixel picture and is clipped. Column 0 is half
    // covered, giving 0.5 * 0.5 = 0.25; column 1 is whole and gets 0.5.
    EXPECT_EQ(KwDibFadeToColor(f.p, nullptr, &r, 0, &white, 0.5f, TRUE, KWDIBCOPY_FIXED14), S_OK);
    const float *v = (const float *)f.Bits();
    EXPECT_FLOAT_EQ(v[0], 0.25f);
    EXPECT_FLOAT_EQ(v[3], 0.0f);
    EXPECT_FLOAT_EQ(v[4], 0.5f);

    // Rectangles outside change nothing.
    const RECT out = {10, 10, 20, 20};
    EXPECT_EQ(KwDibFadeToColor(d.p, nullptr, &out, 0, &white, 1.0f, TRUE, 0), S_OK);
    EXPECT_EQ(d.Bits()[12], 0);
}

TEST(DibOps, QuantizeBlackAndWhiteToTwoEntries)
{
    Dib src(KWPIXEL_RGBA32, 2, 2);
    // Only the top row becomes white; the bottom row stays black from the allocation.
    memset(src.Row(0), 0xFF, 8);
    RGBQUAD table[4];
    // A filler that matches neither expected colour, so entries left unwritten would be noticed,
    // the reserved byte included.
    memset(table, 0x55, sizeof table);
    Dib pal(KWPIXEL_PAL8, 1, 1, table, 2);
    EXPECT_EQ(KwDibQuantizePalette(pal.p, src.p, nullptr, nullptr, 0, 0), S_OK);
    const RGBQUAD *c = pal.Colors();
    EXPECT_EQ(c[0].rgbBlue, 0);
    EXPECT_EQ(c[0].rgbRed, 0);
    // White comes back as 248 (0xF8), which is 255 with its low three bits cleared: the quantizer
    // keeps five bits a channel.
    EXPECT_EQ(c[1].rgbBlue, 248);
    EXPECT_EQ(c[1].rgbGreen, 248);
    EXPECT_EQ(c[1].rgbRed, 248);
    EXPECT_EQ(c[1].rgbReserved, 0);
    EXPECT_EQ(pal.p->biClrUsed, 2u);
}

TEST(DibOps, QuantizeFitsManyColoursIntoTheTable)
{
    // 256 distinct colours into 16 entries: never more boxes than entries, entries past them untouched.
    Dib src(KWPIXEL_RGBA32, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            BYTE *p = src.Row(y) + 4 * x;
            // Each x and y pair gives its own blue and green, so all 256 colours differ. For x =
            // 3, y = 5 the pixel is blue 48, green 80, red 96.
            p[0] = (BYTE)(x * 16);
            p[1] = (BYTE)(y * 16);
            p[2] = (BYTE)((x ^ y) * 16);
        }
    RGBQUAD table[16];
    memset(table, 0, sizeof table);
    Dib pal(KWPIXEL_PAL4, 1, 1, table, 16);
    EXPECT_EQ(KwDibQuantizePalette(pal.p, src.p, nullptr, nullptr, 0, 0), S_OK);
    int set = 0;
    for (int i = 0; i < 16; ++i)
        set += (pal.Colors()[i].rgbBlue | pal.Colors()[i].rgbGreen | pal.Colors()[i].rgbRed) != 0;
    // The table began as zeros, so a non-zero entry was filled by the call. An entry that is truly
    // black is not counted, hence the loose bound.
    EXPECT_GT(set, 1);
}

TEST(DibOps, QuantizeRefusesBadDestinations)
{
    Dib src(KWPIXEL_RGBA32, 1, 1);
    Dib rgb(KWPIXEL_RGBA32, 1, 1);
    EXPECT_EQ(KwDibQuantizePalette(rgb.p, src.p, nullptr, nullptr, 0, 0), E_NOTIMPL);
    RGBQUAD table[1] = {};
    Dib pal(KWPIXEL_PAL8, 1, 1, table, 1);
    // A count of 0 is refused here, although reading pixels takes it to mean the full table.
    pal.p->biClrUsed = 0;
    EXPECT_EQ(KwDibQuantizePalette(pal.p, src.p, nullptr, nullptr, 0, 0), E_INVALIDARG);
    // The count must be valid again, or the next call would stop at it before reaching the
    // rectangle. A region wholly outside the source is then a success, not an error.
    pal.p->biClrUsed = 1;
    const RECT none = {3, 3, 4, 4};
    EXPECT_EQ(KwDibQuantizePalette(pal.p, src.p, nullptr, &none, 0, 0), S_OK);
    EXPECT_EQ(KwDibQuantizePalette(nullptr, src.p, nullptr, nullptr, 0, 0), E_POINTER);
}

} // namespace

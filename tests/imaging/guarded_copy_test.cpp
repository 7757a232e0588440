// Pictures placed against a page that faults: flips of parts, palette tables shorter than their
// indices, pictures without a colour count, and sizes the 18.14 positions cannot address.
#include "imaging/imaging_internal.h"

#include "guard_page.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

BITMAPINFOHEADER Header(int width, int height, int bits, DWORD clrUsed = 0)
{
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)bits;
    h.biClrUsed = clrUsed;
    return h;
}

TEST(GuardedFlip, PartOfAPictureExchangesOnlyItsOwnPixels)
{
    // 4 x 3, 32 bits, the rows end at the guard page; the part is columns 1 to 3, its bits one pixel in.
    GuardedBlock block(4 * 4 * 3);
    BITMAPINFOHEADER h = Header(4, 3, 32);
    DWORD *px = block.as<DWORD>();
    for (int i = 0; i < 12; ++i)
        px[i] = (DWORD)i;
    const RECT part = {1, 0, 4, 3};
    ASSERT_EQ(S_OK, KwDibFlip(&h, px + 1, &part, 0, FALSE, TRUE));
    const DWORD expect[12] = {0, 9, 10, 11, 4, 5, 6, 7, 8, 1, 2, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expect[i], px[i]) << i;

    // A 4-bit picture of odd width: whole bytes of the part, nothing beyond the last row.
    GuardedBlock small(4 * 2);
    BITMAPINFOHEADER h4 = Header(3, 2, 4, 16);
    memcpy(small.data(), "\x12\x30\xAA\xAA\x45\x60\xBB\xBB", 8);
    const RECT whole = {0, 0, 3, 2};
    ASSERT_EQ(S_OK, KwDibFlip(&h4, small.data(), &whole, 0, FALSE, TRUE));
    EXPECT_EQ(0, memcmp(small.data(), "\x45\x60\xAA\xAA\x12\x30\xBB\xBB", 8));
}

// A palette picture whose header and table end at the guard page: indices past the table read black.
struct ShortTable {
    GuardedBlock block;
    BITMAPINFOHEADER *hdr;
    std::vector<BYTE> bits;

    ShortTable(int bitCount, int entries, int width, BYTE fill)
        : block(sizeof(BITMAPINFOHEADER) + 4 * entries), hdr(block.as<BITMAPINFOHEADER>())
    {
        *hdr = Header(width, 1, bitCount, (DWORD)entries);
        RGBQUAD *t = (RGBQUAD *)(hdr + 1);
        for (int i = 0; i < entries; ++i)
            t[i] = RGBQUAD{(BYTE)(10 + i), (BYTE)(20 + i), (BYTE)(30 + i), 0};
        bits.assign((size_t)KwDibRowBytes(bitCount, width), fill);
    }
};

TEST(GuardedPalette, IndicesPastAShortTableReadBlack)
{
    struct Case {
        const char *what;
        int bitCount;
        BYTE fill;   // every index
        DWORD flags;
        bool fixed;  // an 18.14 rectangle with a fraction: the sub-pixel worker
    } const cases[] = {
        {"8-bit nearest", 8, 255, 0, false},
        {"8-bit bilinear", 8, 255, 3, false},
        {"8-bit general path", 8, 255, 4, false},
        {"8-bit sub-pixel", 8, 255, KWDIBCOPY_FIXED14 | 3, true},
        {"4-bit nearest", 4, 0xFF, 0, false},
        {"8-bit feathered", 8, 255, KWDIBCOPY_FEATHER_LEFT | KWDIBCOPY_BAND(2), false},
    };
    for (const Case &c : cases) {
        ShortTable src(c.bitCount, 2, 8, c.fill);
        BITMAPINFOHEADER *dst = nullptr;
        ASSERT_EQ(S_OK, KwDibAlloc(&dst, KWPIXEL_RGB32, 8, 1, nullptr, 0, 0));
        memset(KwDibGetBitsPtr(dst), 0x77, 32);
        const RECT r = {0, 0, 8 * 16384 - 100, 16384};
        EXPECT_EQ(S_OK, KwDibCopy(dst, nullptr, c.fixed ? &r : nullptr, 0, src.hdr, src.bits.data(), nullptr, 0,
                                  c.flags))
            << c.what;
        const BYTE *px = KwDibGetBitsPtr(dst);
        EXPECT_EQ(0, px[8] | px[9] | px[10]) << c.what;
        KwDibFree(dst, 0);
    }
    // The interlace copy reads through the same tables.
    ShortTable src(8, 2, 4, 255);
    BITMAPINFOHEADER *dst = nullptr;
    ASSERT_EQ(S_OK, KwDibAlloc(&dst, KWPIXEL_RGB32, 4, 1, nullptr, 0, 0));
    EXPECT_EQ(S_OK, KwDibCopyInterlace(dst, nullptr, nullptr, 0, src.hdr, src.bits.data(), nullptr, 0, 1, 0));
    EXPECT_EQ(0, KwDibGetBitsPtr(dst)[0]);
    KwDibFree(dst, 0);
}

TEST(GuardedPalette, NoColourCountMeansTheWholeTable)
{
    for (int bits : {4, 8}) {
        const int entries = 1 << bits;
        GuardedBlock block(sizeof(BITMAPINFOHEADER) + 4 * entries);
        BITMAPINFOHEADER *hdr = block.as<BITMAPINFOHEADER>();
        *hdr = Header(2, 1, bits, 0);
        RGBQUAD *t = (RGBQUAD *)(hdr + 1);
        t[entries - 1] = RGBQUAD{0, 0, 200, 0};
        const BYTE row[4] = {(BYTE)(bits == 8 ? 255 : 0xFF), (BYTE)(bits == 8 ? 255 : 0), 0, 0};
        BITMAPINFOHEADER *dst = nullptr;
        ASSERT_EQ(S_OK, KwDibAlloc(&dst, KWPIXEL_RGB24, 2, 1, nullptr, 0, 1));
        ASSERT_EQ(S_OK, KwDibCopy(dst, nullptr, nullptr, 0, hdr, row, nullptr, 0, 0));
        EXPECT_EQ(200, KwDibGetBitsPtr(dst)[2]) << bits;
        KwDibFree(dst, 0);
    }
}

TEST(CopyLimits, PicturesTooLargeForFixedPointAreRefused)
{
    // One row of 140,000 pixels: its 18.14 positions do not fit 32 bits when it is scaled.
    BITMAPINFOHEADER *wide = nullptr, *small = nullptr;
    ASSERT_EQ(S_OK, KwDibAlloc(&wide, KWPIXEL_RGB32, 140000, 1, nullptr, 0, 1));
    ASSERT_EQ(S_OK, KwDibAlloc(&small, KWPIXEL_RGB24, 4, 1, nullptr, 0, 1));
    struct Case {
        BITMAPINFOHEADER *dst, *src;
        DWORD flags;
    } const cases[] = {
        {small, wide, 0}, {wide, small, 0}, {small, wide, KWDIBCOPY_FIXED14 | 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(E_INVALIDARG, KwDibCopy(c.dst, nullptr, nullptr, 0, c.src, nullptr, nullptr, 0, c.flags));
    // Not scaled, the row is copied whole; a huge rectangle clipped to a small picture scales little.
    EXPECT_EQ(S_OK, KwDibCopy(wide, nullptr, nullptr, 0, wide, nullptr, nullptr, 0, 3));
    const RECT huge = {0, 0, 200000, 1};
    EXPECT_EQ(S_OK, KwDibCopy(small, nullptr, &huge, 0, small, nullptr, nullptr, 0, 3));
    EXPECT_EQ(S_OK, KwDibCopy(small, nullptr, nullptr, 0, small, nullptr, nullptr, 0, 3));
    KwDibFree(wide, 0);
    KwDibFree(small, 0);
}

} // namespace

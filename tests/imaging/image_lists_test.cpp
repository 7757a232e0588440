// Image lists cut from strips: geometry, derived hot and disabled lists, tint, the masked 24-bit form,
// strips of other depths, track icons and removing images.
#include "imaging/imaging.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// A 32-bit strip (type 29, top-down) of width x height; pixel (x, y) from f.
template <class F>
BITMAPINFOHEADER *Strip(int width, int height, F f, int type = KWPIXEL_RGBA32)
{
    // The caller owns the strip and releases it with KwDibFree.
    BITMAPINFOHEADER *dib = nullptr;
    EXPECT_EQ(S_OK, KwDibAlloc(&dib, type, width, height, nullptr, 0, 1));
    // y counts picture rows from the top, even where the rows are stored bottom-up; the tests with
    // a red and a blue band depend on this.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const KWRGBA c = f(x, y);
            // KwDibSetPixel is given 16-bit channels, blue first. Multiplying by 257 repeats the
            // byte in both halves, so 255 becomes 65535 and 128 becomes 0x8080.
            WORD w[4] = {(WORD)(c.blue * 257), (WORD)(c.green * 257), (WORD)(c.red * 257), (WORD)(c.alpha * 257)};
            EXPECT_EQ(S_OK, KwDibSetPixel(dib, nullptr, 0, x, y, w));
        }
    return dib;
}

// Takes ints so that computed channels need no casts at the call. Values must already be within 0
// to 255, since the casts keep just the low byte.
KWRGBA Rgba(int r, int g, int b, int a) { return KWRGBA{(BYTE)b, (BYTE)g, (BYTE)r, (BYTE)a}; }

// Image i of the list drawn over a background colour, top row first.
std::vector<KWRGBA> Draw(HIMAGELIST list, int i, COLORREF background)
{
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    // The negative height stores the top row first, so pixel (x, y) is at y * cx + x. At 32 bits
    // per pixel the rows have no padding and can be copied as one block.
    BITMAPINFOHEADER h = {sizeof h, cx, -cy, 1, 32, BI_RGB};
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP hbm = CreateDIBSection(dc, (BITMAPINFO *)&h, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, hbm);
    RECT r = {0, 0, cx, cy};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ImageList_Draw(list, i, dc, 0, 0, ILD_NORMAL);
    // GDI may batch drawing calls, so they must be flushed before the section's memory is read
    // directly.
    GdiFlush();
    // The pixels are copied out here because deleting the bitmap releases the memory behind bits.
    std::vector<KWRGBA> out((KWRGBA *)bits, (KWRGBA *)bits + cx * cy);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(hbm);
    DeleteDC(dc);
    return out;
}

void Destroy(HIMAGELIST *lists, int n)
{
    // Slots may be null, because some calls leave part of the array unfilled. The handles are not
    // cleared, so the array must not be used as lists afterwards.
    for (int i = 0; i < n; ++i)
        if (lists[i])
            ImageList_Destroy(lists[i]);
}

// Alpha is left out, since GDI drawing does not keep it meaningful in the target. The tolerance of
// 1 covers rounding in the blend.
bool Same(const KWRGBA &a, const KWRGBA &b, int tolerance = 1)
{
    return abs(a.blue - b.blue) <= tolerance && abs(a.green - b.green) <= tolerance &&
           abs(a.red - b.red) <= tolerance;
}

TEST(ImageLists, GeometryFromTheCellWidth)
{
    // The number of rows is (height + cx / 2) / cx, at least 1, and the cell height is the strip
    // height divided by it. A height of 40 gives 3 rows and 40 / 3 = 13; a height of 7 gives (7 +
    // 8) / 16 = 0, raised to 1, so the cell is 7 high.
    struct Case {
        int width, height, cx;
        int cy, count;   // expected
    } const cases[] = {
        {272, 16, 16, 16, 17},
        {16, 40, 16, 13, 1},   // rows (40 + 8) / 16 = 3
        {48, 7, 16, 7, 3},     // fewer rows than a cell: one row
    };
    for (const Case &c : cases) {
        BITMAPINFOHEADER *strip = Strip(c.width, c.height, [](int, int) { return Rgba(10, 20, 30, 255); });
        SIZE cell = {c.cx, 0};
        HIMAGELIST lists[3] = {};
        // Starts at a value that no image count can have, so the 0 checked below must have been
        // written by the call.
        long old = -1;
        EXPECT_EQ(c.count, KwSkin_GetImageLists(strip, &cell, lists, 3, 0, &old)) << c.width << "x" << c.height;
        EXPECT_EQ(0, old);
        EXPECT_EQ(c.cy, cell.cy);
        for (HIMAGELIST l : lists)
            EXPECT_EQ(c.count, l ? ImageList_GetImageCount(l) : -1);
        // Again: emptied first, unless appending.
        EXPECT_EQ(c.count, KwSkin_GetImageLists(strip, &cell, lists, 3, 0, &old));
        // The old count is taken before the lists are emptied, so it reports the images of the
        // first call.
        EXPECT_EQ(c.count, old);
        // Appending keeps the images already there, which doubles the count, and the old count may
        // be null when it is not wanted.
        EXPECT_EQ(2 * c.count, KwSkin_GetImageLists(strip, &cell, lists, 3, KWSKIN_IL_APPEND, nullptr));
        Destroy(lists, 3);
        KwDibFree(strip, 0);
    }
}

TEST(ImageLists, RefusedInputsLeaveTheListsAlone)
{
    BITMAPINFOHEADER *strip = Strip(32, 16, [](int, int) { return Rgba(1, 2, 3, 255); });
    HIMAGELIST lists[2] = {ImageList_Create(16, 16, ILC_COLOR32, 1, 1), nullptr};
    SIZE cell = {16, 0};
    // Just one slot is offered, so lists[0] receives two images and lists[1] stays null. The
    // refused calls below then report 2, the count already in the first list.
    ASSERT_EQ(2, KwSkin_GetImageLists(strip, &cell, lists, 1, 0, nullptr));
    for (int cx : {0, -16}) {
        // The 99 is a marker: a refused call must not write a cell height.
        SIZE bad = {cx, 99};
        EXPECT_EQ(2, KwSkin_GetImageLists(strip, &bad, lists, 2, 0, nullptr));
        EXPECT_EQ(99, bad.cy);
        EXPECT_EQ(nullptr, lists[1]);
    }
    // The cast selects the overload, since a bare nullptr would fit both the header and the
    // tKWSKINBMP version.
    EXPECT_EQ(2, KwSkin_GetImageLists((const BITMAPINFOHEADER *)nullptr, &cell, lists, 2, 0, nullptr));
    tKWSKINBMP kept = {strip, nullptr, KWSKIN_NOIMAGELISTS, nullptr};
    long old = -1;
    EXPECT_EQ(2, KwSkin_GetImageLists(&kept, &cell, lists, 2, 0, &old));
    // Even when the bitmap's flag refuses image lists, the old count is still reported.
    EXPECT_EQ(2, old);
    EXPECT_EQ(nullptr, lists[1]);
    Destroy(lists, 2);
    KwDibFree(strip, 0);
}

TEST(ImageLists, UntintedRowsAndTheDerivedHotAndDisabledLists)
{
    const KWRGBA colour = Rgba(200, 100, 50, 255);
    // The second cell: transparent on the left, opaque on the right (a cell without any alpha counts as opaque).
    BITMAPINFOHEADER *strip = Strip(32, 16, [&](int x, int) { return x < 16 || x >= 24 ? colour : Rgba(0, 0, 0, 0); });
    SIZE cell = {16, 0};
    HIMAGELIST lists[3] = {};
    // The strip has one row but three slots are given, so the second list is derived as hot and
    // the third as disabled.
    ASSERT_EQ(2, KwSkin_GetImageLists(strip, &cell, lists, 3, 0, nullptr));

    const std::vector<KWRGBA> normal = Draw(lists[0], 0, RGB(0, 0, 0));
    EXPECT_TRUE(Same(colour, normal[5])) << (int)normal[5].red << "," << (int)normal[5].green;
    // Transparent pixels keep the background.
    EXPECT_TRUE(Same(Rgba(0, 255, 0, 0), Draw(lists[0], 1, RGB(0, 255, 0))[3]));

    KWHSL hsl;
    KWRGBA_To_KWHSL(&hsl, &colour);
    // This is the hot rule: saturation up by 0.25, held at 1, and lightness down by 0.1. The
    // colour has saturation 150 / 250 = 0.6 and lightness 250 / 510, so they become 0.85 and about
    // 0.39, which gives roughly (184, 71, 14).
    hsl.saturation = hsl.saturation + 0.25 > 1.0 ? 1.0 : hsl.saturation + 0.25;
    hsl.lightness -= 0.1;
    KWRGBA hot;
    KWHSL_To_KWRGBA(&hot, &hsl);
    EXPECT_TRUE(Same(hot, Draw(lists[1], 0, RGB(0, 0, 0))[5]));

    const KWRGBA disabled = Draw(lists[2], 0, RGB(0, 0, 0))[5];
    EXPECT_EQ(disabled.red, disabled.green);
    EXPECT_EQ(disabled.green, disabled.blue);
    EXPECT_GT(disabled.red, 0x68);   // lighter than the plain grey of this colour
    Destroy(lists, 3);
    KwDibFree(strip, 0);
}

TEST(ImageLists, TintLevelAndSaturationCutOfTheFlags)
{
    const KWRGBA colour = Rgba(200, 100, 50, 255);
    BITMAPINFOHEADER *strip = Strip(16, 16, [&](int, int) { return colour; });
    SIZE cell = {16, 0};
    HIMAGELIST lists[1] = {};
    // The low byte 0x33 is the tint level, 51, and the next byte 0x80 is the saturation cut, which
    // leaves 255 - 128 = 127 parts of 255.
    ASSERT_EQ(1, KwSkin_GetImageLists(strip, &cell, lists, 1, 0x8033, nullptr));

    // The caption tint, as the system shows it.
    const COLORREF a = GetSysColor(COLOR_ACTIVECAPTION), b = GetSysColor(COLOR_GRADIENTACTIVECAPTION);
    // The tint is the mean of the two caption colours. It depends on the system's settings, so the
    // expected pixel is computed at run time.
    KWRGBA tint = Rgba((GetRValue(a) + GetRValue(b)) >> 1, (GetGValue(a) + GetGValue(b)) >> 1,
                       (GetBValue(a) + GetBValue(b)) >> 1, 51);
    KWHSL th;
    KWRGBA_To_KWHSL(&th, &tint);
    // Caption colours that are nearly grey would hardly tint, so below a saturation of 0.1 a fixed
    // light blue takes their place.
    if (th.saturation < 0.1)
        tint = Rgba(140, 190, 255, 51);
    KWRGBA expect = colour;
    KWHSL hsl;
    KWRGBA_To_KWHSL(&hsl, &expect);
    hsl.saturation *= 127.0 / 255.0;
    KWHSL_To_KWRGBA(&expect, &hsl);
    // The blend comes after the saturation cut. In the other order the tint itself would lose
    // saturation too.
    KwOverlay_GetCompositor(2)->pfnBlendPixel(&expect, &tint, 51);
    EXPECT_TRUE(Same(expect, Draw(lists[0], 0, RGB(0, 0, 0))[0]));
    Destroy(lists, 1);
    KwDibFree(strip, 0);
}

TEST(ImageLists, MaskedListsFlattenOntoTheButtonFace)
{
    BITMAPINFOHEADER *strip = Strip(16, 16, [](int x, int) { return x == 0 ? Rgba(0, 0, 0, 0) : Rgba(255, 0, 0, 128); });
    SIZE cell = {16, 0};
    HIMAGELIST lists[1] = {};
    ASSERT_EQ(1, KwSkin_GetImageLists(strip, &cell, lists, 1, KWSKIN_IL_MASKED24, nullptr));
    // The blue background differs from the button face, so a half-transparent pixel blended at
    // draw time would not match the expected colour.
    const std::vector<KWRGBA> px = Draw(lists[0], 0, RGB(0, 0, 255));
    EXPECT_TRUE(Same(Rgba(0, 0, 255, 0), px[0]));   // masked
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Blends c over f at alpha 128, with 127 added away from zero before the division. For f = 240
    // and c = 0 this is (-30720 - 127) / 255 = -120, giving 120.
    auto half = [](int f, int c) { return f + ((c - f) * 128 + ((c - f) >= 0 ? 127 : -127)) / 255; };
    const KWRGBA expect = Rgba(half(GetRValue(face), 255), half(GetGValue(face), 0), half(GetBValue(face), 0), 0);
    EXPECT_TRUE(Same(expect, px[1])) << (int)px[1].red << "," << (int)px[1].green << "," << (int)px[1].blue;
    Destroy(lists, 1);
    KwDibFree(strip, 0);
}

TEST(ImageLists, OtherDepthsGiveOneListPerBandTopFirst)
{
    // 24-bit, bottom-up: top band red, bottom band blue.
    BITMAPINFOHEADER *strip = Strip(16, 32, [](int, int y) { return y < 16 ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 255, 255); },
                                    KWPIXEL_RGB24);
    // A positive height means bottom-up storage, so the red top band lies in the later half of the
    // memory.
    ASSERT_GT(strip->biHeight, 0);
    SIZE cell = {16, 0};
    HIMAGELIST lists[3] = {};
    // Tint and saturation flags are passed, yet the checks below expect the band colours
    // unchanged: at this depth they have no effect.
    ASSERT_EQ(1, KwSkin_GetImageLists(strip, &cell, lists, 3, 0x8033, nullptr));
    EXPECT_EQ(16, cell.cy);
    EXPECT_TRUE(Same(Rgba(255, 0, 0, 0), Draw(lists[0], 0, RGB(0, 255, 0))[0]));
    EXPECT_TRUE(Same(Rgba(0, 0, 255, 0), Draw(lists[1], 0, RGB(0, 255, 0))[0]));
    EXPECT_EQ(nullptr, lists[2]);   // nothing derived
    Destroy(lists, 3);
    KwDibFree(strip, 0);
}

TEST(ImageLists, TrackIconsOneListPerColour)
{
    // The grey has equal channels, so a difference between red and blue in the drawn icons can
    // come just from the track colour.
    BITMAPINFOHEADER *strip = Strip(32, 16, [](int, int) { return Rgba(128, 128, 128, 255); });
    tKWSKINBMP bmp = {strip, nullptr, 0, nullptr};
    SIZE cell = {16, 0};
    const COLORREF colours[2] = {RGB(255, 0, 0), RGB(0, 0, 255)};
    HIMAGELIST lists[2] = {};
    EXPECT_EQ(2, KwSkin_GetTrackIconImageLists(&bmp, &cell, colours, 2, lists, 0x80));
    const KWRGBA red = Draw(lists[0], 0, 0)[0], blue = Draw(lists[1], 0, 0)[0];
    EXPECT_GT(red.red, red.blue);
    EXPECT_GT(blue.blue, blue.red);
    Destroy(lists, 2);

    BITMAPINFOHEADER *rgb = Strip(32, 16, [](int, int) { return Rgba(1, 1, 1, 255); }, KWPIXEL_RGB24);
    tKWSKINBMP other = {rgb, nullptr, 0, nullptr};
    HIMAGELIST none[2] = {};
    // A strip that is not 32-bit is refused with 0, and no list is created.
    EXPECT_EQ(0, KwSkin_GetTrackIconImageLists(&other, &cell, colours, 2, none, 0));
    EXPECT_EQ(nullptr, none[0]);
    KwDibFree(rgb, 0);
    KwDibFree(strip, 0);
}

TEST(ImageLists, RemovingImagesFromEveryList)
{
    // A count of -1 removes through to the end, a negative start counts as 0, a start past the end
    // removes nothing, and a range that runs over stops at the last image.
    struct Case {
        int start, count;
        std::vector<int> left;   // tags of the images that stay
    } const cases[] = {
        {2, 3, {0, 1}},          // index 4 does not exist
        {1, 1, {0, 2, 3}},
        {0, -1, {}},
        {-5, -1, {}},
        {3, -1, {0, 1, 2}},
        {9, 2, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        // The null in the middle must be skipped without ending the walk, so the third list is
        // checked as well as the first.
        HIMAGELIST lists[3] = {ImageList_Create(4, 4, ILC_COLOR32, 4, 4), nullptr,
                               ImageList_Create(4, 4, ILC_COLOR32, 4, 4)};
        BITMAPINFOHEADER strip = {sizeof strip, 16, 4, 1, 32, BI_RGB};
        void *bits = nullptr;
        HBITMAP hbm = CreateDIBSection(nullptr, (BITMAPINFO *)&strip, DIB_RGB_COLORS, &bits, nullptr, 0);
        // Gives the four images red values of 10, 20, 30 and 40 as tags. Pixel i = 6 is in column
        // 6, so it belongs to image 1 and gets 20.
        for (int i = 0; i < 16 * 4; ++i)
            ((KWRGBA *)bits)[i] = Rgba(((i % 16) / 4) * 10 + 10, 0, 0, 255);
        ImageList_Add(lists[0], hbm, nullptr);
        ImageList_Add(lists[2], hbm, nullptr);
        // ImageList_Add copies the pixels, so the bitmap can go before the lists are used.
        DeleteObject(hbm);
        KwSkin_RemoveImageListsItems(lists, 3, c.start, c.count);
        for (HIMAGELIST l : {lists[0], lists[2]}) {
            ASSERT_EQ((int)c.left.size(), ImageList_GetImageCount(l)) << c.start << "," << c.count;
            // Later images move down after a removal. With {0, 2, 3} left, index 1 must show the
            // tag of image 2, which is 30.
            for (size_t k = 0; k < c.left.size(); ++k)
                EXPECT_TRUE(Same(Rgba(c.left[k] * 10 + 10, 0, 0, 0), Draw(l, (int)k, 0)[0]));
        }
        Destroy(lists, 3);
    }
}

TEST(ImageLists, TheEditorsToolbarStripGivesThreeListsOfSeventeen)
{
    // The module's resources are linked into this program too.
    HKWLANG lang = nullptr, saved = g_hKwKernelLang;
    ASSERT_EQ(S_OK, KwLang_Open(&lang, GetModuleHandleW(nullptr), 0, 0));
    // The global language handle is replaced just for the load. It is put back before the
    // assertion on strip, which would leave the test on failure with the global still changed.
    g_hKwKernelLang = lang;
    const void *lowest = nullptr, *highest = nullptr;
    SIZE size = {};
    BITMAPINFOHEADER *strip = KwLoadResourceDib(MAKEINTRESOURCEW(IDR_TOOLBAR_STRIP), &size, &lowest, &highest,
                                                nullptr, 0);
    g_hKwKernelLang = saved;
    ASSERT_NE(nullptr, strip);
    EXPECT_EQ(272, size.cx);
    EXPECT_EQ(16, size.cy);
    SIZE cell = {16, 0};
    HIMAGELIST lists[3] = {};
    EXPECT_EQ(17, KwSkin_GetImageLists(strip, &cell, lists, 3, 0x8033, nullptr));
    EXPECT_EQ(16, cell.cy);
    for (HIMAGELIST l : lists)
        EXPECT_EQ(17, l ? ImageList_GetImageCount(l) : -1);
    Destroy(lists, 3);
    // The strip goes back with the same two bounds that the load filled in, and before the
    // language is closed.
    KwFreeResourceDib(strip, lowest, highest);
    KwLang_Close(lang);
}


TEST(ImageLists, ThirtyTwoBitRowsGoToTheirListsTopFirst)
{
    // Top band red, bottom band blue, both with alpha, untinted.
    BITMAPINFOHEADER *strip = Strip(16, 32, [](int, int y) { return y < 16 ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 255, 255); });
    SIZE cell = {16, 0};
    // Odd passes use the masked form. Passes 0 and 1 read the strip bottom-up; pass 2 turns it
    // over in place, and pass 3 reuses that top-down strip.
    for (int pass = 0; pass < 4; ++pass) {
        const DWORD flags = pass & 1 ? KWSKIN_IL_MASKED24 : 0;
        if (pass == 2) {   // the same picture stored top-down
            ASSERT_GT(strip->biHeight, 0);
            // With BI_BITFIELDS, three 4-byte channel masks stand between the header and the
            // pixels.
            BYTE *bits = (BYTE *)strip + strip->biSize + (strip->biCompression == BI_BITFIELDS ? 12 : 0);
            std::vector<BYTE> copy(bits, bits + 16 * 4 * 32);
            // A row is 16 * 4 = 64 bytes. Stored row 31 moves to row 0 and so on, which together
            // with the negative height below keeps the picture the same.
            for (int y = 0; y < 32; ++y)
                memcpy(bits + y * 64, &copy[(31 - y) * 64], 64);
            strip->biHeight = -32;
        }
        HIMAGELIST lists[2] = {};
        ASSERT_EQ(1, KwSkin_GetImageLists(strip, &cell, lists, 2, flags, nullptr));
        const std::vector<KWRGBA> top = Draw(lists[0], 0, RGB(0, 255, 0)), bottom = Draw(lists[1], 0, RGB(0, 255, 0));
        // The first and last pixels of the 16 x 16 cell would show a band boundary that is off by
        // a row.
        for (int i : {0, 255}) {
            EXPECT_TRUE(Same(Rgba(255, 0, 0, 0), top[i])) << pass << " " << i;
            EXPECT_TRUE(Same(Rgba(0, 0, 255, 0), bottom[i])) << pass << " " << i;
        }
        Destroy(lists, 2);
    }
    KwDibFree(strip, 0);
}


TEST(ImageLists, TopDownStripsOfOtherDepthsAlsoGiveTheirTopBandFirst)
{
    // 24-bit, top-down, by hand: the first 16 stored rows are red, the next 16 blue.
    struct {
        BITMAPINFOHEADER h;
        // 16 pixels of 3 bytes make 48, already a multiple of 4, so the rows need no padding and
        // follow the 40-byte header directly.
        BYTE rows[32][48];
    } dib = {{sizeof(BITMAPINFOHEADER), 16, -32, 1, 24, BI_RGB}, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) {
            dib.rows[y][3 * x + 0] = y < 16 ? 0 : 255;   // blue
            dib.rows[y][3 * x + 2] = y < 16 ? 255 : 0;   // red
        }
    SIZE cell = {16, 0};
    HIMAGELIST lists[2] = {};
    ASSERT_EQ(1, KwSkin_GetImageLists(&dib.h, &cell, lists, 2, 0, nullptr));
    // Both ends of the top row and the last pixel are sampled, which would also reveal a wrong row
    // length.
    for (int i : {0, 15, 255}) {
        const KWRGBA top = Draw(lists[0], 0, RGB(0, 255, 0))[i], bottom = Draw(lists[1], 0, RGB(0, 255, 0))[i];
        EXPECT_TRUE(Same(Rgba(255, 0, 0, 0), top)) << i << ": " << (int)top.red << "," << (int)top.green << "," << (int)top.blue;
        EXPECT_TRUE(Same(Rgba(0, 0, 255, 0), bottom)) << i << ": " << (int)bottom.red << "," << (int)bottom.green << "," << (int)bottom.blue;
    }
    Destroy(lists, 2);
}

} // namespace

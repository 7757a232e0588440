// The module's own artwork, read from the real DLL: the library cursors, the pattern bitmap behind
// brush 10000, the logo bar bitmaps and the toolbar strip.
#include <vector>

#include "dll_fixture.h"

namespace {

using dlltest::Dll;

// Checks resources compiled into the loaded DLL, partly by reading them raw through its module
// handle and partly through functions it exports. Export turns an export name into a typed
// function pointer. The tests assert that pointer before the first call, because GetProcAddress
// returns null for an unknown name. The cursor test walks a table of id ranges and compares hot
// spots and mask bits, while the other tests measure bitmaps and count their pixels.
template <class F> F Export(const char *name)
{
    return (F)GetProcAddress(Dll().handle, name);
}

// A row covers the inclusive id range first to last, whose cursors share one hot spot: {5, 6, 16,
// 16} stands for cursors 5 and 6. The rows run from 1 to 56 without a gap, and an id outside them
// is not checked.
struct Hot {
    int first, last;
    DWORD x, y;
};
// Pointers point with their tip; everything that marks a place or a direction has it in the middle.
const Hot kHotSpots[] = {
    {1, 2, 1, 1},   {3, 3, 16, 16},   {4, 4, 10, 1},    {5, 6, 16, 16},  {7, 8, 12, 12},  {9, 15, 16, 16},
    {16, 16, 2, 29}, {17, 25, 1, 1},  {26, 30, 16, 16}, {31, 31, 16, 30}, {32, 32, 30, 16}, {33, 36, 1, 1},
    {37, 37, 2, 29}, {38, 38, 5, 27}, {39, 52, 16, 16}, {53, 53, 1, 1},  {54, 56, 16, 16},
};

struct CursorBits {
    DWORD hotX = 0, hotY = 0;
    std::vector<BYTE> mask;
};

// GetIconInfo creates new bitmaps that belong to the caller, so both are deleted here while the
// cursor itself is left alone. If it fails, the mask stays empty, which the shape comparison tests
// for.
CursorBits Read(HCURSOR cursor)
{
    CursorBits b;
    ICONINFO ii = {};
    if (!GetIconInfo(cursor, &ii)) return b;
    b.hotX = ii.xHotspot;
    b.hotY = ii.yHotspot;
    BITMAP bm = {};
    GetObjectW(ii.hbmMask, sizeof bm, &bm);
    // GetBitmapBits copies whole scan lines, so the size counts row padding. A 32 by 32 one-bit
    // mask has 4 bytes a row and takes 128.
    b.mask.resize((size_t)bm.bmWidthBytes * bm.bmHeight);
    GetBitmapBits(ii.hbmMask, (LONG)b.mask.size(), b.mask.data());
    DeleteObject(ii.hbmMask);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    return b;
}

TEST(ModuleResources, EveryLibraryCursorIsItsOwnShapeWithItsHotSpot)
{
    typedef HCURSOR(WINAPI * GetUICursor)(int);
    GetUICursor getUICursor = Export<GetUICursor>("KwGetUICursor");
    ASSERT_NE(getUICursor, nullptr);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    for (const Hot &h : kHotSpots) {
        for (int id = h.first; id <= h.last; ++id) {
            HCURSOR own = LoadCursorW(Dll().handle, MAKEINTRESOURCEW(id));
            ASSERT_NE(own, nullptr) << id;
            HCURSOR cached = getUICursor(id);
            EXPECT_NE(cached, arrow) << id;
            CursorBits b = Read(cached);
            EXPECT_EQ(b.hotX, h.x) << id;
            EXPECT_EQ(b.hotY, h.y) << id;
        }
    }
    // The auto-scroll cursors show where the window scrolls: no two of them look the same.
    std::vector<std::vector<BYTE>> masks;
    for (int id = 39; id <= 52; ++id) masks.push_back(Read(getUICursor(id)).mask);
    for (size_t i = 0; i < masks.size(); ++i) {
        EXPECT_FALSE(masks[i].empty()) << 39 + i;
        // Comparing each pair once is enough: 14 masks make 91 pairs. Adding 39 turns an index
        // back into its cursor id.
        for (size_t j = i + 1; j < masks.size(); ++j) EXPECT_NE(masks[i], masks[j]) << 39 + i << " " << 39 + j;
    }
}

TEST(ModuleResources, PatternBitmapGivesBrush10000ItsLightHatch)
{
    HBITMAP bmp = (HBITMAP)LoadImageW(Dll().handle, MAKEINTRESOURCEW(101), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(bmp, nullptr);
    BITMAP bm = {};
    GetObjectW(bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 8);
    DeleteObject(bmp);

    typedef HBRUSH(WINAPI * GetUIBrush)(int);
    GetUIBrush getUIBrush = Export<GetUIBrush>("KwGetUIBrush");
    ASSERT_NE(getUIBrush, nullptr);
    HBRUSH brush = getUIBrush(10000);
    ASSERT_NE(brush, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made compatible with the screen, because a fresh memory DC holds a monochrome bitmap and
    // would give a monochrome target.
    HBITMAP target = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(mem, target);
    RECT rc = {0, 0, 8, 8};
    FillRect(mem, &rc, brush);
    int light = 0, dark = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Red alone sorts the pixels: above 200 is light, 101 to 200 dark. Anything lower is
            // counted nowhere, so the sum falls short of 64.
            COLORREF c = GetPixel(mem, x, y);
            if (GetRValue(c) > 200) ++light;
            else if (GetRValue(c) > 100) ++dark;
        }
    EXPECT_EQ(light + dark, 64);   // nothing black
    EXPECT_GT(light, dark);
    EXPECT_GT(dark, 0);
    SelectObject(mem, old);
    DeleteObject(target);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

TEST(ModuleResources, LogoBitmapsArePackedDibsTheBarCanShow)
{
    for (int id : {11, 12, 13, 14}) {
        HRSRC res = FindResourceW(Dll().handle, MAKEINTRESOURCEW(id), (LPCWSTR)RT_BITMAP);
        ASSERT_NE(res, nullptr) << id;
        const BITMAPINFOHEADER *bi = (const BITMAPINFOHEADER *)LockResource(LoadResource(Dll().handle, res));
        ASSERT_NE(bi, nullptr) << id;
        EXPECT_EQ(bi->biSize, 40u) << id;
        EXPECT_EQ(bi->biWidth, 148) << id;
        EXPECT_EQ(bi->biHeight, 22) << id;
        // 148 pixels of three bytes make 444 bytes a row, already a multiple of four, so the least
        // size is 40 + 9768 = 9808.
        EXPECT_GE(SizeofResource(Dll().handle, res), 40u + 148u * 3u * 22u) << id;
    }
}

TEST(ModuleResources, ToolbarStripIsSeventeenTransparentCells)
{
    typedef BITMAPINFOHEADER *(WINAPI * LoadResourceDib)(LPCWSTR, SIZE *, const void **, const void **,
                                                          const LPCWSTR *, int);
    typedef void(WINAPI * FreeResourceDib)(const void *, const void *, const void *);
    LoadResourceDib load = Export<LoadResourceDib>("KwLoadResourceDib");
    FreeResourceDib free = Export<FreeResourceDib>("KwFreeResourceDib");
    ASSERT_TRUE(load && free);
    SIZE size = {};
    const void *lowest = nullptr, *highest = nullptr;
    BITMAPINFOHEADER *dib = load(MAKEINTRESOURCEW(4), &size, &lowest, &highest, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(size.cx, 17 * 16);
    EXPECT_EQ(size.cy, 16);
    ASSERT_EQ(dib->biBitCount, 32);
    const BYTE *bits = (const BYTE *)dib + dib->biSize;
    int stride = dib->biWidth * 4;
    // A positive height means the rows are stored bottom up: with height 16, the top line is row
    // 15. Alpha is the fourth byte of a pixel.
    auto alpha = [&](int x, int yFromTop) {
        int row = dib->biHeight > 0 ? dib->biHeight - 1 - yFromTop : yFromTop;
        return bits[row * stride + x * 4 + 3];
    };
    for (int cell = 0; cell < 17; ++cell) {
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) opaque += alpha(cell * 16 + x, y) == 255;
        EXPECT_GT(opaque, 20) << cell;        // a glyph
        EXPECT_LT(opaque, 16 * 16) << cell;   // on a transparent field
    }
    free(dib, lowest, highest);
}

}  // namespace

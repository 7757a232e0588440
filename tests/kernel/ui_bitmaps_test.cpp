// UI cursors, recoloured bitmaps, colour translation, masks, resources in files and marker glyphs.
// The cursors 56 and 149 and the bitmaps 30100 (16 colours) and 30101 (old header) are the test
// program's own resources (ui_bitmaps_test.rc).
#include <gtest/gtest.h>

#include <vector>

#include "kernel/kernel.h"

namespace {

HCURSOR Arrow() { return LoadCursorW(NULL, IDC_ARROW); }

// A 32-bit top-down DIB section selected into a memory DC.
class Canvas {
public:
    Canvas(int w, int h, COLORREF fill) : m_w(w), m_h(h)
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        m_dc = CreateCompatibleDC(NULL);
        m_bm = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void **>(&m_bits), NULL, 0);
        m_old = SelectObject(m_dc, m_bm);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Set(x, y, fill);
    }
    ~Canvas()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bm);
        DeleteDC(m_dc);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    HDC Dc() const { return m_dc; }
    void Set(int x, int y, COLORREF cr) { m_bits[y * m_w + x] = GetBValue(cr) | GetGValue(cr) << 8 | GetRValue(cr) << 16; }
    COLORREF At(int x, int y) const
    {
        GdiFlush();
        DWORD p = m_bits[y * m_w + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    BITMAP Info() const
    {
        BITMAP bm = {};
        GetObjectW(m_bm, sizeof bm, &bm);
        return bm;
    }

private:
    int m_w, m_h;
    HDC m_dc;
    HBITMAP m_bm;
    HGDIOBJ m_old;
    DWORD *m_bits = nullptr;
};

// The pixels of a bitmap as 32-bit top-down rows.
std::vector<COLORREF> PixelsOf(HBITMAP hbm, int w, int h)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<DWORD> raw(w * h);
    HDC dc = GetDC(NULL);
    int rows = GetDIBits(dc, hbm, 0, h, raw.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    std::vector<COLORREF> out;
    if (rows != h)
        return out;
    for (DWORD p : raw)
        out.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    return out;
}

std::wstring TempPath(LPCWSTR name)
{
    WCHAR dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

} // namespace

TEST(UICursors, SystemCursorsAreCachedBySlot)
{
    HCURSOR hand = KwGetUICursor(32649);
    EXPECT_EQ(hand, LoadCursorW(NULL, IDC_HAND));
    EXPECT_EQ(KwGetUICursor(32649), hand);
    EXPECT_EQ(KwGetUICursor(0x7F01), LoadCursorW(NULL, IDC_IBEAM));
    EXPECT_EQ(KwGetUICursor(32651), LoadCursorW(NULL, IDC_HELP));
    // System ids without a slot of their own give the arrow.
    EXPECT_EQ(KwGetUICursor(32520), Arrow());
    EXPECT_EQ(KwGetUICursor(0x7F05), Arrow());
    EXPECT_EQ(KwGetUICursor(32652), Arrow());
}

TEST(UICursors, LibraryAndHostCursorsComeFromTheirModules)
{
    HCURSOR library = KwGetUICursor(56);
    EXPECT_NE(library, Arrow());
    ICONINFO ii = {};
    ASSERT_TRUE(GetIconInfo(library, &ii));
    EXPECT_FALSE(ii.fIcon);
    EXPECT_EQ(ii.xHotspot, 16u);
    DeleteObject(ii.hbmMask);
    if (ii.hbmColor)
        DeleteObject(ii.hbmColor);
    EXPECT_EQ(KwGetUICursor(56), library);

    EXPECT_NE(KwGetUICursor(149), Arrow());
    EXPECT_EQ(KwGetUICursor(149), KwGetUICursor(149));
    // Ids without a resource fall back to the arrow, ids outside every range too.
    for (int id : {1, 39, 100, 0, -5, 57, 99, 150, 0x7EFF})
        EXPECT_EQ(KwGetUICursor(id), Arrow()) << id;
}

TEST(UICursors, FreeingForgetsLibraryAndHostCursors)
{
    HCURSOR hand = KwGetUICursor(32649);
    KwGetUICursor(56);
    SetCursor(KwGetUICursor(149));
    EXPECT_TRUE(KwFreeUICursors());
    EXPECT_EQ(GetCursor(), Arrow());
    EXPECT_EQ(KwGetUICursor(32649), hand);
    // Loaded again on the next request, and usable.
    ICONINFO ii = {};
    ASSERT_TRUE(GetIconInfo(KwGetUICursor(56), &ii));
    DeleteObject(ii.hbmMask);
    if (ii.hbmColor)
        DeleteObject(ii.hbmColor);
    EXPECT_NE(KwGetUICursor(149), Arrow());
    EXPECT_TRUE(KwFreeUICursors());  // nothing cached: still fine
}

TEST(UIBitmaps, SixTableEntriesTakeTheGivenColours)
{
    const COLORREF c0 = RGB(1, 2, 3), c7 = RGB(200, 100, 50), c8 = RGB(10, 220, 30), c15 = RGB(250, 250, 5),
                   c11 = RGB(0, 128, 255), c10 = RGB(90, 0, 90);
    HBITMAP hbm = KwLoadUIBitmapEx(g_hKwKernelLang, 30100, c0, c7, c8, c15, c11, c10);
    ASSERT_NE(hbm, nullptr);
    BITMAP bm = {};
    ASSERT_EQ(GetObjectW(hbm, sizeof bm, &bm), (int)sizeof bm);
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 2);
    std::vector<COLORREF> px = PixelsOf(hbm, 8, 2);
    ASSERT_EQ(px.size(), 16u);
    // Entries 1 and 2 keep the resource's own colours (red 255 - i * 16, green i * 8, blue i * 16).
    const COLORREF top[8] = {c0, c7, c8, c15, c11, c10, RGB(239, 8, 16), RGB(223, 16, 32)};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(px[x], top[x]) << x;
        EXPECT_EQ(px[8 + x], top[7 - x]) << x;
    }
    DeleteObject(hbm);
    // The resource itself is not changed: a second load with other colours gives those.
    hbm = KwLoadUIBitmapEx(g_hKwKernelLang, 30100, c10, c7, c8, c15, c11, c0);
    ASSERT_NE(hbm, nullptr);
    px = PixelsOf(hbm, 8, 2);
    EXPECT_EQ(px[0], c10);
    EXPECT_EQ(px[5], c0);
    DeleteObject(hbm);
}

TEST(UIBitmaps, MissingOrOldStyleBitmapsGiveNull)
{
    EXPECT_EQ(KwLoadUIBitmapEx(g_hKwKernelLang, 30199, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(KwLoadUIBitmapEx(g_hKwKernelLang, 30101, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(KwLoadUIBitmapEx(NULL, 30100, 0, 0, 0, 0, 0, 0), nullptr);
}

TEST(UIBitmaps, ColourTranslateReplacesTheCornerColour)
{
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 255, 0);
    Canvas c(4, 3, red);
    c.Set(1, 1, blue);
    c.Set(3, 2, blue);
    BITMAP bm = c.Info();
    SetBkColor(c.Dc(), RGB(7, 7, 7));
    SetTextColor(c.Dc(), RGB(9, 9, 9));
    EXPECT_TRUE(KwBitmapColorTranslate(c.Dc(), &bm, green));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(c.At(x, y), (x == 1 && y == 1) || (x == 3 && y == 2) ? blue : green) << x << "," << y;
    EXPECT_EQ(GetBkColor(c.Dc()), RGB(7, 7, 7));
    EXPECT_EQ(GetTextColor(c.Dc()), RGB(9, 9, 9));

    // Already that colour: nothing changes, still 1.
    EXPECT_TRUE(KwBitmapColorTranslate(c.Dc(), &bm, green));
    EXPECT_EQ(c.At(1, 1), blue);
    // Monochrome bitmaps are left as they are.
    BITMAP mono = bm;
    mono.bmBitsPixel = 1;
    EXPECT_TRUE(KwBitmapColorTranslate(c.Dc(), &mono, red));
    EXPECT_EQ(c.At(0, 0), green);
    EXPECT_FALSE(KwBitmapColorTranslate(NULL, &bm, red));
    EXPECT_FALSE(KwBitmapColorTranslate(c.Dc(), NULL, red));
}

TEST(UIBitmaps, MaskMarksTransparentPixelsAndBlackensThem)
{
    const COLORREF key = RGB(255, 0, 255), other = RGB(10, 200, 30);
    HDC screen = GetDC(NULL);
    HBITMAP hbm = CreateCompatibleBitmap(screen, 3, 2);
    ReleaseDC(NULL, screen);
    {
        HDC dc = CreateCompatibleDC(NULL);
        HGDIOBJ old = SelectObject(dc, hbm);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                SetPixel(dc, x, y, (x + y) % 2 ? key : other);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    HBITMAP mask = KwCreateBitmapMask(NULL, hbm, key);
    ASSERT_NE(mask, nullptr);
    BITMAP bm = {};
    GetObjectW(mask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmWidth, 3);
    std::vector<COLORREF> m = PixelsOf(mask, 3, 2), p = PixelsOf(hbm, 3, 2);
    ASSERT_EQ(m.size(), 6u);
    ASSERT_EQ(p.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        bool transparent = (i % 3 + i / 3) % 2 != 0;
        EXPECT_EQ(m[i], transparent ? RGB(255, 255, 255) : RGB(0, 0, 0)) << i;
        EXPECT_EQ(p[i], transparent ? RGB(0, 0, 0) : other) << i;
    }
    DeleteObject(mask);
    DeleteObject(hbm);
    EXPECT_EQ(KwCreateBitmapMask(NULL, NULL, key), nullptr);
}

TEST(UIBitmaps, ExtractResourceWritesExactlyItsBytes)
{
    HINSTANCE self = GetModuleHandleW(NULL);
    HRSRC r = FindResourceW(self, MAKEINTRESOURCEW(30100), RT_BITMAP);
    ASSERT_NE(r, nullptr);
    DWORD cb = SizeofResource(self, r);
    const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(self, r)));

    std::wstring path = TempPath(L"kw_extract_test.bin");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<BYTE> filler(cb + 500, 'x');
    DWORD written = 0;
    WriteFile(h, filler.data(), (DWORD)filler.size(), &written, NULL);
    CloseHandle(h);

    EXPECT_EQ(KwExtractResourceToFile(g_hKwKernelLang, MAKEINTRESOURCEW(30100), RT_BITMAP, path.c_str()), S_OK);
    h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<BYTE> back(cb + 500);
    DWORD got = 0;
    ReadFile(h, back.data(), (DWORD)back.size(), &got, NULL);
    CloseHandle(h);
    ASSERT_EQ(got, cb);
    EXPECT_EQ(memcmp(back.data(), data, cb), 0);

    EXPECT_EQ(KwExtractResourceToFile(g_hKwKernelLang, MAKEINTRESOURCEW(30199), RT_BITMAP, path.c_str()),
              KW_E_NOTFOUND);
    EXPECT_EQ(KwExtractResourceToFile(NULL, MAKEINTRESOURCEW(30100), RT_BITMAP, path.c_str()), KW_E_NOTFOUND);
    std::wstring bad = TempPath(L"kw_no_such_folder\\x.bin");
    EXPECT_EQ(KwExtractResourceToFile(g_hKwKernelLang, MAKEINTRESOURCEW(30100), RT_BITMAP, bad.c_str()),
              KW_E_FILENOTOPENED);
    EXPECT_EQ(KwExtractResourceToFile(g_hKwKernelLang, MAKEINTRESOURCEW(30100), RT_BITMAP, NULL), KW_E_FILENOTOPENED);
    DeleteFileW(path.c_str());
}

namespace {

const COLORREF kBack = RGB(1, 2, 3);

} // namespace

TEST(MarkerGlyphs, FullTailDrawsThePlainRectangle)
{
    // 20 wide, 16 high: the width is limited to 15, so R = 24 and B = 25.
    Canvas c(40, 40, kBack);
    RECT rc = {10, 10, 30, 26};
    EXPECT_EQ(KwMarker_Create(c.Dc(), &rc, 0, RGB(255, 0, 0), 16), S_OK);
    const COLORREF dark = RGB(170, 0, 0), light = RGB(255, 85, 85);
    EXPECT_EQ(c.At(15, 15), RGB(255, 0, 0));
    EXPECT_EQ(c.At(20, 22), RGB(255, 0, 0));
    EXPECT_EQ(c.At(15, 10), light);  // highlight along the top
    EXPECT_EQ(c.At(10, 10), light);
    EXPECT_EQ(c.At(10, 18), light);  // and down the left
    EXPECT_EQ(c.At(15, 25), dark);   // outline at the bottom
    EXPECT_EQ(c.At(24, 15), dark);   // and the right
    EXPECT_EQ(c.At(26, 15), kBack);
    EXPECT_EQ(c.At(15, 27), kBack);
    EXPECT_EQ(c.At(9, 15), kBack);
}

TEST(MarkerGlyphs, HollowWhiteMarkerHasAGreyOutlineAndAFaceInside)
{
    // Type 5, 10 by 16, tail 4: e = 12 limited to the width 10; the body's left side ends at T + 6
    // and a diagonal runs from (19, 25) back to (10, 16).
    Canvas c(40, 40, kBack);
    RECT rc = {10, 10, 20, 26};
    HDC dc = c.Dc();
    SetBkColor(dc, RGB(4, 5, 6));
    EXPECT_EQ(KwMarker_Create(dc, &rc, 5, RGB(255, 255, 255), 4), S_OK);
    EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
    EXPECT_EQ(c.At(19, 20), RGB(170, 170, 170));   // right side outline
    EXPECT_EQ(c.At(15, 10), RGB(255, 255, 255));   // the light highlight of white is white
    EXPECT_EQ(c.At(11, 24), kBack);                // below the diagonal
    // The face fills L + 2 .. right - 2 by T + 2 .. bottom - e - 1.
    const COLORREF face = KwGetUIColor(15);
    EXPECT_EQ(c.At(12, 12), face);
    EXPECT_EQ(c.At(17, 14), face);
    EXPECT_EQ(c.At(17, 15), RGB(255, 255, 255));
}

TEST(MarkerGlyphs, ShapesOfTheTypes)
{
    // 10 by 16 with tail 12: e = 4.
    struct { int type; POINT filled, empty; } cases[] = {
        {2, {15, 20}, {18, 10}},    // slanted top rising to the left: top right is cut
        {3, {15, 20}, {11, 10}},    // slanted top rising to the right: top left is cut
        {0, {15, 12}, {17, 24}},    // the right side stops at T + 12, a short diagonal closes at the left
        {1, {15, 12}, {12, 24}},    // the left side stops at T + 12, a short diagonal closes at the right
        {-1, {15, 12}, {17, 24}},   // unknown types draw type 0
    };
    for (auto &k : cases) {
        Canvas c(40, 40, kBack);
        RECT rc = {10, 10, 20, 26};
        KwMarker_Create(c.Dc(), &rc, k.type, RGB(0, 200, 0), 12);
        EXPECT_EQ(c.At(k.filled.x, k.filled.y), RGB(0, 200, 0)) << k.type;
        EXPECT_EQ(c.At(k.empty.x, k.empty.y), kBack) << k.type;
    }
    EXPECT_EQ(KwMarker_Create(NULL, NULL, 0, 0, 0), E_POINTER);
}

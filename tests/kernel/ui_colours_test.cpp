// UI colours, brushes, pens and fonts by identifier, and the HSL model on 0..240.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/ui_fonts_internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Restores the library's table after each test; cached objects are dropped with it.
class UIColours : public ::testing::Test {
protected:
    // FALSE alone keeps changed table entries and only drops the cached objects, so TRUE is needed
    // to bring the default colours back. gtest runs TearDown even when an ASSERT or a GTEST_SKIP
    // leaves the test body early, so a changed entry can't reach the next test.
    void TearDown() override
    {
        KwUIColors_Reset(TRUE);
        KwUIColors_Reset(FALSE);
    }
};

// On a deleted or foreign handle GetObjectW fills nothing and the zeroed struct comes back. Zero
// is also BS_SOLID with colour black, so a dead brush looks like a solid black one; check the
// handle with GetObjectType where that matters.
LOGBRUSH BrushInfo(HBRUSH b)
{
    LOGBRUSH lb = {};
    GetObjectW(b, sizeof lb, &lb);
    return lb;
}

// A failed query leaves zeros, which read as a black PS_SOLID pen of width 0. The width check in
// the pen test tells that apart from a real pen.
LOGPEN PenInfo(HPEN p)
{
    LOGPEN lp = {};
    GetObjectW(p, sizeof lp, &lp);
    return lp;
}

// A failed query gives height 0 and an empty face name.
LOGFONTW FontInfo(HFONT f)
{
    LOGFONTW lf = {};
    GetObjectW(f, sizeof lf, &lf);
    return lf;
}

// Bits per pixel are multiplied by the planes because a planar display spreads one pixel over
// several planes. A result of 8 or less means a palette screen.
int ScreenDepth()
{
    HDC dc = GetDC(NULL);
    int depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(NULL, dc);
    return depth;
}

TEST_F(UIColours, SystemColoursAndTheirNegativesComeFromTheSystem)
{
    // GetSysColor gives 0 for an index it doesn't know, so the upper part of the range checks that
    // the library passes that 0 on and doesn't report CLR_INVALID.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(GetSysColor(i), KwGetUIColorAbsolute(i)) << i;
        EXPECT_EQ(GetSysColor(i), KwGetUIColorAbsolute(-i)) << -i;
    }
}

TEST_F(UIColours, LibraryTableHasItsDefaults)
{
    // Both ends of the table, 100 and 161, are in the list. A positive id reads the current entry
    // and a negative id its default, so the two agree only while no entry has been changed.
    struct { int id; COLORREF cr; } const cases[] = {
        {100, RGB(0, 0, 100)},    {105, RGB(0, 0, 0)},     {117, RGB(192, 192, 192)}, {130, RGB(219, 142, 87)},
        {131, RGB(84, 158, 101)}, {143, RGB(0, 128, 255)}, {147, RGB(56, 95, 125)},   {154, RGB(253, 210, 181)},
        {155, RGB(146, 0, 114)},  {160, RGB(0, 0, 192)},   {161, RGB(230, 230, 230)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.cr, KwGetUIColorAbsolute(c.id)) << c.id;
        EXPECT_EQ(c.cr, KwGetUIColorAbsolute(-c.id)) << -c.id;
    }
}

TEST_F(UIColours, IdsOutOfRangeAreInvalid)
{
    // 162 is the first id past the table. INT_MIN has no positive counterpart in an int, so a
    // lookup that simply negates its argument would overflow on it.
    for (int id : {162, -162, 1000, -1000, 10000, INT_MAX, INT_MIN}) {
        EXPECT_EQ(CLR_INVALID, KwGetUIColorAbsolute(id)) << id;
        EXPECT_EQ(CLR_INVALID, KwGetUIColor(id)) << id;
    }
}

TEST_F(UIColours, SetColourChangesTheTableNotTheDefaults)
{
    EXPECT_TRUE(KwSetUIColor(130, RGB(1, 2, 3)));
    EXPECT_EQ(RGB(1, 2, 3), KwGetUIColorAbsolute(130));
    EXPECT_EQ(RGB(219, 142, 87), KwGetUIColorAbsolute(-130));

    // Only the current entries 100 to 161 can be set: 99 and 0 are system colours, 162 is past the
    // end, and -130 names a default, which stays fixed.
    for (int id : {99, 0, 162, -130})
        EXPECT_FALSE(KwSetUIColor(id, RGB(9, 9, 9))) << id;

    KwUIColors_Reset(TRUE);
    EXPECT_EQ(RGB(219, 142, 87), KwGetUIColorAbsolute(130));
}

TEST_F(UIColours, EntriesCanFollowSystemColours)
{
    // The stored value is a reference to a system colour and not a colour itself; reading the
    // entry gives the system colour it refers to.
    EXPECT_TRUE(KwSetUIColor(120, KW_UICOLOR_SYS(COLOR_WINDOW)));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), KwGetUIColorAbsolute(120));

    // White is far from middle grey: the adjusted form leaves it alone.
    EXPECT_TRUE(KwSetUIColor(121, KW_UICOLOR_SYSADJ(COLOR_WINDOW)));
    // The result for another window colour depends on the user's theme, so it is checked only when
    // the window is white.
    if (GetSysColor(COLOR_WINDOW) == RGB(255, 255, 255)) {
        EXPECT_EQ(RGB(255, 255, 255), KwGetUIColorAbsolute(121));
    }

    // Other high bytes are the value itself.
    EXPECT_TRUE(KwSetUIColor(122, 0x02123456));
    // The whole 32-bit value is compared, so the high byte has to survive the read as well.
    EXPECT_EQ(0x02123456u, KwGetUIColorAbsolute(122));
}

TEST_F(UIColours, AdjustedMiddleGreyIsTinted)
{
    // Grey 128 is hue 160, lightness 120: it becomes hue 160, saturation 160, lightness 90.
    int n = -1;
    // The loop condition also tests n, so the search stops at the first matching index and n stays
    // -1 when there is none.
    for (int i = 0; i < 31 && n < 0; ++i)
        if (GetSysColor(i) == RGB(128, 128, 128))
            n = i;
    if (n < 0 || ScreenDepth() <= 8)
        GTEST_SKIP() << "no middle-grey system colour on a high-colour screen";
    EXPECT_TRUE(KwSetUIColor(140, KW_UICOLOR_SYSADJ(n)));
    // In HSL arithmetic on 0..240 the upper level is 90 * (240 + 160) / 240 = 150 and the lower is
    // 2 * 90 - 150 = 30. Hue 160 is pure blue, so blue takes 150 * 255 / 240 = 159 and red and
    // green take 30 * 255 / 240 = 32, rounded.
    EXPECT_EQ(RGB(32, 32, 159), KwGetUIColorAbsolute(140));
    EXPECT_EQ(KwHSLtoRGB(KW_HSL(160, 160, 90)), KwGetUIColorAbsolute(140));
}

TEST_F(UIColours, NearestColourOnATrueColourScreen)
{
    // With fewer colours the nearest one the screen can show may differ from the table value, and
    // the equality below would not hold.
    if (ScreenDepth() < 24)
        GTEST_SKIP() << "screen with a palette";
    EXPECT_EQ(KwGetUIColorAbsolute(130), KwGetUIColor(130));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), KwGetUIColor(COLOR_WINDOWTEXT));
}

TEST_F(UIColours, BrushesAreCachedInTheirColours)
{
    // The ids sit at the edges of the accepted ranges: 0 and 24 for system colours, 100 and 161
    // for the table.
    for (int id : {0, 5, 24, 100, 130, 161}) {
        HBRUSH b = KwGetUIBrush(id);
        ASSERT_NE(nullptr, b) << id;
        EXPECT_EQ(b, KwGetUIBrush(id)) << id;
        // The stock fallback would also return the same handle twice, so the caching check alone
        // would not notice it.
        EXPECT_NE(GetStockObject(BLACK_BRUSH), b) << id;
        LOGBRUSH lb = BrushInfo(b);
        EXPECT_EQ((UINT)BS_SOLID, lb.lbStyle) << id;
        EXPECT_EQ(KwGetUIColorAbsolute(id), lb.lbColor) << id;
    }
}

TEST_F(UIColours, UnknownBrushesAreBlack)
{
    HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    // Brushes accept fewer ids than colours do: 25 and 99 are valid for KwGetUIColorAbsolute but
    // give no brush of their own, and neither do negative ids. 10017 is one past the last built-in
    // pattern.
    for (int id : {-1, 25, 99, 162, 9999, 10017, INT_MIN})
        EXPECT_EQ(black, KwGetUIBrush(id)) << id;
    // The test program has no bitmap 101: the pattern brush falls back, every call.
    EXPECT_EQ(black, KwGetUIBrush(10000));
    EXPECT_EQ(black, KwGetUIBrush(10000));
}

TEST_F(UIColours, ResetDropsBrushesAndPensAndNewOnesTakeTheTable)
{
    HBRUSH before = KwGetUIBrush(130);
    EXPECT_EQ(RGB(219, 142, 87), BrushInfo(before).lbColor);
    KwSetUIColor(130, RGB(10, 20, 30));
    EXPECT_EQ(before, KwGetUIBrush(130));  // the cache holds until reset
    EXPECT_TRUE(KwUIColors_Reset(FALSE));
    // The old handle is tested before any new object is requested, because GDI may give a freed
    // handle value to the next object.
    EXPECT_EQ(0u, GetObjectType(before)) << "the old brush is deleted";
    EXPECT_EQ(RGB(10, 20, 30), BrushInfo(KwGetUIBrush(130)).lbColor);
    // This pen is first made after the reset, so it takes the changed entry, which Reset(FALSE)
    // left in the table.
    EXPECT_EQ(RGB(10, 20, 30), PenInfo(KwGetUIPenWithStyle(130, 0)).lopnColor);
}

// Every built-in pattern paints its eight rows: a set bit takes the background colour.
TEST_F(UIColours, BuiltInPatternBrushesPaintTheirRows)
{
    // Row p belongs to brush 10001 + p, so the order of the entries is part of the test.
    static const BYTE rows[16][8] = {
        {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},
        {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00},
        {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
        {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
        {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
        {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}, {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33},
        {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}, {0xF8, 0x7C, 0x3E, 0x1F, 0x8F, 0xC7, 0xE3, 0xF1},
    };
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen DC, since a new memory DC holds a 1 by 1 monochrome
    // bitmap and anything compatible with it would be monochrome too.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 8, 8);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    // The brush has no colours of its own here; it takes them from the DC when it paints. Black
    // and white are set so that each pixel shows directly whether its bit was set.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    for (int p = 0; p < 16; ++p) {
        HBRUSH b = KwGetUIBrush(10001 + p);
        ASSERT_NE(GetStockObject(BLACK_BRUSH), b) << 10001 + p;
        EXPECT_EQ(b, KwGetUIBrush(10001 + p));
        EXPECT_EQ((UINT)BS_PATTERN, BrushInfo(b).lbStyle);
        // The rectangle is exactly one tile at the origin, so pixel (x, y) corresponds to bit x of
        // row y without any shift.
        RECT rc = {0, 0, 8, 8};
        FillRect(dc, &rc, b);
        std::string got, want;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // The mask starts at 0x80 for x = 0 and ends at 0x01 for x = 7, so the highest bit
                // is the leftmost pixel. Building both patterns as text, with a slash after each
                // row, makes a mismatch readable in the failure message.
                got += GetPixel(dc, x, y) == RGB(255, 255, 255) ? '#' : '.';
                want += (rows[p][y] & (0x80 >> x)) ? '#' : '.';
            }
            got += '/';
            want += '/';
        }
        EXPECT_EQ(want, got) << "brush " << 10001 + p;
    }
    // The bitmap has to leave the DC before it is deleted, because GDI does not delete a bitmap
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST_F(UIColours, PensHaveTheirStyleAndColour)
{
    // Style 0 is solid, 1 is dotted and 2 is solid in a paler colour. Each style of an id has its
    // own cached pen.
    HPEN solid = KwGetUIPenWithStyle(130, 0), dot = KwGetUIPenWithStyle(130, 1), faded = KwGetUIPenWithStyle(130, 2);
    EXPECT_EQ(solid, KwGetUIPenWithStyle(130, 0));
    EXPECT_NE(solid, dot);
    EXPECT_NE(solid, faded);
    LOGPEN lp = PenInfo(solid);
    EXPECT_EQ((UINT)PS_SOLID, lp.lopnStyle);
    EXPECT_EQ(1, lp.lopnWidth.x);
    EXPECT_EQ(RGB(219, 142, 87), lp.lopnColor);
    EXPECT_EQ((UINT)PS_DOT, PenInfo(dot).lopnStyle);
    EXPECT_EQ(RGB(219, 142, 87), PenInfo(dot).lopnColor);
    // a = (219 + 142 + 87) / 3 + 192 = 341; each channel (a + channel) / 3.
    EXPECT_EQ((UINT)PS_SOLID, PenInfo(faded).lopnStyle);
    // Each division drops the remainder: (341 + 219) / 3 = 186, (341 + 142) / 3 = 161 and (341 +
    // 87) / 3 = 142.
    EXPECT_EQ(RGB(186, 161, 142), PenInfo(faded).lopnColor);
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), PenInfo(KwGetUIPenWithStyle(COLOR_HIGHLIGHT, 0)).lopnColor);
}

TEST_F(UIColours, UnknownPensAreBlack)
{
    HGDIOBJ black = GetStockObject(BLACK_PEN);
    // Either half of the pair can be wrong: ids 5 and 130 are valid but their styles are not,
    // while styles 0 to 2 are valid but ids 25, 99, -1 and 162 have no pen.
    struct { int id, style; } const cases[] = {{5, 3}, {5, -1}, {25, 0}, {99, 1}, {-1, 0}, {162, 2}, {130, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(black, KwGetUIPenWithStyle(c.id, c.style)) << c.id << "," << c.style;
}

TEST(UIHsl, KnownColours)
{
    // Greys have no hue and report 160 with saturation 0. White gives lightness 510 * 240 / 512 =
    // 239 and so never reaches 240. In the last row the channels differ by 1 and the remaining
    // range is 512 - 509 = 3, so saturation is 240 / 3 = 80; measured against 510 it would be 240.
    struct { COLORREF cr; int h, s, l; } const cases[] = {
        {RGB(255, 255, 255), 160, 0, 239}, {RGB(0, 0, 0), 160, 0, 0},       {RGB(128, 128, 128), 160, 0, 120},
        {RGB(255, 0, 0), 0, 240, 120},     {RGB(255, 255, 0), 40, 240, 120}, {RGB(0, 255, 0), 80, 240, 120},
        {RGB(0, 255, 255), 120, 240, 120}, {RGB(0, 0, 255), 160, 240, 120},  {RGB(255, 0, 255), 200, 240, 120},
        // Lightness above 120 measures saturation against 512, not 510.
        {RGB(255, 254, 254), 0, 80, 239},
    };
    for (const auto &c : cases) {
        DWORD hsl = KwRGBtoHSL(c.cr);
        EXPECT_EQ(KW_HSL(c.h, c.s, c.l), hsl) << std::hex << c.cr << " gave h " << std::dec << KW_HSL_H(hsl)
                                             << " s " << KW_HSL_S(hsl) << " l " << KW_HSL_L(hsl);
        EXPECT_EQ(0u, hsl >> 24);
    }
    // Greys are scaled with truncation, 239 * 255 / 240 = 253, so white does not survive a round
    // trip exactly. Only lightness 240, used below, gives full white.
    EXPECT_EQ(RGB(253, 253, 253), KwHSLtoRGB(KW_HSL(160, 0, 239)));
    EXPECT_EQ(RGB(255, 0, 0), KwHSLtoRGB(KW_HSL(0, 240, 120)));
    EXPECT_EQ(RGB(255, 0, 0), KwHSLtoRGB(KW_HSL(240, 240, 120)));  // hue 240 is hue 0
    EXPECT_EQ(RGB(0, 0, 255), KwHSLtoRGB(KW_HSL(160, 240, 120)));
    EXPECT_EQ(RGB(255, 0, 255), KwHSLtoRGB(KW_HSL(200, 240, 120)));
    EXPECT_EQ(RGB(255, 255, 255), KwHSLtoRGB(KW_HSL(0, 0, 240)));
}

TEST(UIHsl, RoundTripsStayClose)
{
    int worst = 0;
    // Steps of 15 land exactly on 0 and 255, so the pure colours and the greys on the grid are
    // covered together with the mixtures.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                COLORREF back = KwHSLtoRGB(KwRGBtoHSL(RGB(r, g, b)));
                ASSERT_EQ(0u, back >> 24);
                int e = std::max({std::abs(GetRValue(back) - r), std::abs(GetGValue(back) - g),
                                  std::abs(GetBValue(back) - b)});
                worst = std::max(worst, e);
            }
    // Some loss is unavoidable because 256 channel levels are squeezed into a 0..240 scale. The
    // limit is for the worst single channel and not for a sum over the three.
    EXPECT_LE(worst, 4);
}

TEST(UIHsl, ValuesAbove240StayInTheirChannels)
{
    // Each of these has a component above 240 or a non-zero top byte. The conversion must limit
    // its results, or a channel would carry into its neighbour.
    const DWORD cases[] = {0x00FFFFFFu, 0x00F0FFFFu, 0x00FFF0FFu, 0x00FFFF00u, 0xFF000000u | KW_HSL(0, 240, 120)};
    for (DWORD hsl : cases) {
        COLORREF cr = KwHSLtoRGB(hsl);
        EXPECT_EQ(0u, cr >> 24) << std::hex << hsl;
    }
    // Unlimited, lightness 255 would scale to 255 * 255 / 240 = 270, which does not fit in a byte;
    // it has to end at 255.
    EXPECT_EQ(RGB(255, 255, 255), KwHSLtoRGB(KW_HSL(0, 0, 255)));
}

// The helpers measure with GDI directly, so the expected values don't come from the library under
// test. There is no clean-up between tests: cached fonts stay alive until a test calls
// KwUIObjects_FreeAll.
class UIFonts : public ::testing::Test {
protected:
    // The font that was selected before is put back before the DC is released, so f is free to be
    // deleted afterwards.
    static SIZE ZeroSize(HFONT f)
    {
        SIZE s = {};
        HDC dc = GetDC(NULL);
        HGDIOBJ old = SelectObject(dc, f);
        GetTextExtentPoint32W(dc, L"0", 1, &s);
        SelectObject(dc, old);
        ReleaseDC(NULL, dc);
        return s;
    }
    static int LogPixelsY()
    {
        HDC dc = GetDC(NULL);
        int v = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(NULL, dc);
        return v;
    }
    // Height without internal leading is the character height, which is what a negative lfHeight
    // asks for. The tests therefore compare -GuiCharHeight() with lfHeight.
    static int GuiCharHeight()
    {
        HDC dc = GetDC(NULL);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW tm = {};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(NULL, dc);
        return tm.tmHeight - tm.tmInternalLeading;
    }
};

TEST_F(UIFonts, CachedFontsAreCreatedOnce)
{
    for (int id : {100, 102, 104, 106, 108, 110, 112, 120, 129, 130, 134, 140, 141, 142, 143, 144, 145, 146}) {
        HFONT f = KwGetUIFont(id);
        ASSERT_NE(nullptr, f) << id;
        EXPECT_EQ(OBJ_FONT, (int)GetObjectType(f)) << id;
        EXPECT_EQ(f, KwGetUIFont(id)) << id;
    }
}

TEST_F(UIFonts, StockCopiesAreNewEveryCall)
{
    // 15 is left out because that stock number is a palette and not a font. The caller owns each
    // copy and must delete it, unlike the cached fonts from 100 up.
    for (int id : {10, 11, 12, 13, 14, 16, 17}) {
        HFONT a = KwGetUIFont(id), b = KwGetUIFont(id);
        ASSERT_NE(nullptr, a) << id;
        // Both copies are still alive here, so different handles prove two separate objects.
        EXPECT_NE(a, b) << id;
        EXPECT_NE(GetStockObject(id), a) << id;
        LOGFONTW stock = FontInfo((HFONT)GetStockObject(id)), copy = FontInfo(a);
        EXPECT_EQ(stock.lfHeight, copy.lfHeight) << id;
        EXPECT_EQ(std::wstring(stock.lfFaceName), std::wstring(copy.lfFaceName)) << id;
        DeleteObject(a);
        DeleteObject(b);
    }
}

TEST_F(UIFonts, UnknownIdsGiveTheDefaultGuiFont)
{
    // The stock handle itself is expected here, not a copy of it as for id 17.
    for (int id : {-1, 0, 9, 15, 18, 99, 101, 147, 10000})
        EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), KwGetUIFont(id)) << id;
}

TEST_F(UIFonts, FontsHaveTheirSizesWeightsAndFaces)
{
    const int gui = GuiCharHeight(), dpi = LogPixelsY();
    const bool xp = KwOSVersionOK(6);
    const std::wstring shell = xp ? L"MS Shell Dlg 2" : L"MS Shell Dlg";

    LOGFONTW lf = FontInfo(KwGetUIFont(100));
    EXPECT_EQ(-gui, lf.lfHeight);
    EXPECT_EQ(FW_NORMAL, lf.lfWeight);
    EXPECT_EQ(shell, lf.lfFaceName);
    EXPECT_EQ(VARIABLE_PITCH | FF_SWISS, lf.lfPitchAndFamily);
    EXPECT_EQ(xp ? OUT_TT_ONLY_PRECIS : OUT_TT_PRECIS, lf.lfOutPrecision);
    EXPECT_EQ(KwGetUIFontCharset(), lf.lfCharSet);

    lf = FontInfo(KwGetUIFont(104));
    EXPECT_EQ(-gui, lf.lfHeight);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);

    LOGFONTW guiFont = FontInfo((HFONT)GetStockObject(DEFAULT_GUI_FONT));
    lf = FontInfo(KwGetUIFont(108));
    EXPECT_TRUE(lf.lfItalic);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);
    EXPECT_EQ(std::wstring(guiFont.lfFaceName), lf.lfFaceName);
    EXPECT_EQ(OUT_DEFAULT_PRECIS, lf.lfOutPrecision);

    lf = FontInfo(KwGetUIFont(110));
    // Font 110 is one point smaller than the GUI font. With a height of 11 pixels at 96 dpi, 11 *
    // 72 / 96 rounds to 8 points, less one is 7, and -7 * 96 / 72 rounds to -9 pixels.
    EXPECT_EQ(MulDiv(-(MulDiv(gui, 72, dpi) - 1), dpi, 72), lf.lfHeight);

    lf = FontInfo(KwGetUIFont(102));
    // The face name shows which way the library went: its own Courier New font, or the stock fixed
    // font, which must then be the very same handle.
    if (std::wstring(lf.lfFaceName) == L"Courier New")
        EXPECT_EQ(FIXED_PITCH | FF_MODERN, lf.lfPitchAndFamily);
    else
        EXPECT_EQ(GetStockObject(ANSI_FIXED_FONT), KwGetUIFont(102));

    lf = FontInfo(KwGetUIFont(129));
    // Sizes in points become pixels by way of the screen's dpi: at 96 dpi, 16 points give -21 here
    // and the 12 points of font 134 give -16.
    EXPECT_EQ(MulDiv(-16, dpi, 72), lf.lfHeight);
    EXPECT_EQ(FW_MEDIUM, lf.lfWeight);
    EXPECT_EQ(VARIABLE_PITCH, lf.lfPitchAndFamily);
    lf = FontInfo(KwGetUIFont(134));
    EXPECT_EQ(MulDiv(-12, dpi, 72), lf.lfHeight);
    EXPECT_EQ(FW_BOLD, lf.lfWeight);
}

TEST_F(UIFonts, SystemFontsFollowTheSystemSettings)
{
    NONCLIENTMETRICSW ncm = {};
    // 500 bytes is the structure up to and including lfMessageFont, without the later
    // iPaddedBorderWidth member, so the call also works on systems that don't know that member.
    ncm.cbSize = 500;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0));
    // The order has to match the ids: entry i is compared with font 140 + i.
    const LOGFONTW *want[] = {&ncm.lfCaptionFont, &ncm.lfSmCaptionFont, &ncm.lfMenuFont, &ncm.lfStatusFont,
                              &ncm.lfMessageFont};
    for (int i = 0; i < 5; ++i) {
        LOGFONTW lf = FontInfo(KwGetUIFont(140 + i));
        EXPECT_EQ(want[i]->lfHeight, lf.lfHeight) << 140 + i;
        EXPECT_EQ(want[i]->lfWeight, lf.lfWeight) << 140 + i;
        EXPECT_EQ(std::wstring(want[i]->lfFaceName), lf.lfFaceName) << 140 + i;
    }
    LOGFONTW icon = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0));
    EXPECT_EQ(icon.lfHeight, FontInfo(KwGetUIFont(145)).lfHeight);
    LOGFONTW bold = FontInfo(KwGetUIFont(146));
    EXPECT_EQ(icon.lfHeight, bold.lfHeight);
    EXPECT_EQ(0, bold.lfWidth);
    // Font 146 must stand out from the icon font even when that is bold already: weight 400
    // becomes 700, but 700 becomes 800.
    EXPECT_EQ(icon.lfWeight >= FW_BOLD ? FW_EXTRABOLD : FW_BOLD, bold.lfWeight);
}

TEST_F(UIFonts, FontSizesAreCachedPerId)
{
    // Unlike KwGetUIFont, which falls back to the GUI font, the size lookup answers null for these
    // ids, so a caller has to check before using the pointer.
    EXPECT_EQ(nullptr, KwGetUIFontSize(99));
    EXPECT_EQ(nullptr, KwGetUIFontSize(-1));
    EXPECT_EQ(nullptr, KwGetUIFontSize(18));

    SIZE gui = ZeroSize((HFONT)GetStockObject(DEFAULT_GUI_FONT));
    for (int n : {0, 9, 15, 17}) {  // numbers that are no stock font measure DEFAULT_GUI_FONT
        const SIZE *s = KwGetUIFontSize(n);
        ASSERT_NE(nullptr, s) << n;
        EXPECT_EQ(gui.cx, s->cx) << n;
        EXPECT_EQ(gui.cy, s->cy) << n;
    }
    SIZE fixed = ZeroSize((HFONT)GetStockObject(ANSI_FIXED_FONT));
    EXPECT_EQ(fixed.cy, KwGetUIFontSize(ANSI_FIXED_FONT)->cy);

    const SIZE *bold = KwGetUIFontSize(104);
    ASSERT_NE(nullptr, bold);
    // The same pointer comes back, so the size is kept by the library and the caller must not free
    // it.
    EXPECT_EQ(bold, KwGetUIFontSize(104));
    SIZE want = ZeroSize(KwGetUIFont(104));
    EXPECT_EQ(want.cx, bold->cx);
    EXPECT_EQ(want.cy, bold->cy);
    EXPECT_GT(bold->cy, 0);
}

TEST_F(UIFonts, TextExtents)
{
    HFONT f = KwGetUIFont(100);
    SIZE one = {}, all = {}, two = {}, zero = {};
    EXPECT_TRUE(KwGetTextExtent(f, L"0", 1, &one));
    // A count of 0 or less measures the whole string, while a positive count measures only that
    // many characters. Hence 0 and -5 agree on three digits, and both are wider than a count of 2.
    EXPECT_TRUE(KwGetTextExtent(f, L"000", 0, &all));
    EXPECT_TRUE(KwGetTextExtent(f, L"000", 2, &two));
    EXPECT_TRUE(KwGetTextExtent(f, L"000", -5, &zero));
    EXPECT_EQ(zero.cx, all.cx);
    EXPECT_GT(all.cx, two.cx);
    EXPECT_GT(two.cx, one.cx);
    EXPECT_EQ(ZeroSize(f).cx, one.cx);

    SIZE fs = {};
    EXPECT_TRUE(KwGetFontSize(f, &fs));
    // The size of a font is the extent of a single "0" in it.
    EXPECT_EQ(one.cx, fs.cx);
    EXPECT_EQ(one.cy, fs.cy);

    EXPECT_FALSE(KwGetTextExtent(f, NULL, 0, &fs));
    EXPECT_FALSE(KwGetTextExtent(f, L"0", 1, NULL));
    EXPECT_FALSE(KwGetFontSize(f, NULL));
}

TEST_F(UIFonts, CharsetIsTheScreens)
{
    HDC dc = GetDC(NULL);
    int want = GetTextCharset(dc);
    ReleaseDC(NULL, dc);
    EXPECT_EQ(want, KwGetUIFontCharset());
}

TEST_F(UIFonts, FreeAllDeletesCachedObjects)
{
    HFONT font = KwGetUIFont(130);
    HBRUSH brush = KwGetUIBrush(131);
    HPEN pen = KwGetUIPenWithStyle(131, 1);
    EXPECT_TRUE(KwUIObjects_FreeAll());
    // All three handles are tested before anything new is made, since a new object could take over
    // a freed handle value. Handles that callers kept from before the call are dead from here on.
    EXPECT_EQ(0u, GetObjectType(font));
    EXPECT_EQ(0u, GetObjectType(brush));
    EXPECT_EQ(0u, GetObjectType(pen));
    EXPECT_EQ(OBJ_FONT, (int)GetObjectType(KwGetUIFont(130)));  // made again on demand
    EXPECT_NE(nullptr, KwGetUIFontSize(130));
    // Stock fallbacks survive.
    EXPECT_EQ(OBJ_FONT, (int)GetObjectType(GetStockObject(DEFAULT_GUI_FONT)));
}

// Dialogs starting on several threads at once all get the one kept dialog font: it is made once,
// none is made twice and lost, and it is made again after the kernel's objects are freed.
TEST_F(UIFonts, DialogFontIsMadeOnceForDialogsOfManyThreads)
{
    const int kThreads = 8;
    HFONT previous = NULL;
    // A race depends on timing, so the same start is repeated; each round begins with no dialog
    // font and with no threads running.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(KwUIObjects_FreeAll());
        if (previous)
            EXPECT_EQ(0u, GetObjectType(previous)) << round;
        // The two atomics form a starting gate: each thread reports in through ready and then
        // spins on go, so the first calls come as close together as possible.
        std::atomic<int> ready(0);
        std::atomic<bool> go(false);
        std::vector<HFONT> got(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (!go)
                    std::this_thread::yield();
                // Each thread writes only its own element and the vector is never resized, so no
                // lock is needed; t is captured by value because the loop goes on changing it.
                got[t] = KwUIFont_DialogFont();
            });
        while (ready < kThreads)
            std::this_thread::yield();
        go = true;
        // The joins come before the first read of got, which makes the threads' writes visible.
        // They also come before the asserts, because leaving the function with joinable threads
        // would end the program.
        for (std::thread &th : threads)
            th.join();
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(got[0], got[t]) << "round " << round << ", thread " << t;
        ASSERT_EQ(OBJ_FONT, (int)GetObjectType(got[0]));
        // A later call from the main thread must find the same font, so the kept font does not
        // belong to the thread that made it.
        EXPECT_EQ(got[0], KwUIFont_DialogFont());
        previous = got[0];
    }
}

} // namespace

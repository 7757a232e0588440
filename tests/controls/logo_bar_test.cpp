// The logo bar in a real window under Xvfb: layout through clicks with real mouse input, what is
// posted to the parent, the hover bitmap and its timer, and painting read back by pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "kernel/web_mail_internal.h"
#include "tests/controls/value_fixture.h"

namespace {

using kwvaluetest::Button;
using kwvaluetest::Pump;

const WCHAR kLogoClass[] = L"kweditlistBld571LogoClass";
const int kBarId = 8;
// The two extra rows below the 22-pixel logo matter: the paint test reads row 23 to see what the
// bar shows under the logo.
const int kBarWidth = 400, kBarHeight = 24;
const int kLogoWidth = 148, kLogoHeight = 22;   // the module's logo bitmaps 11 to 14
const COLORREF kGrey = RGB(150, 150, 150);

// One message as the parent received it. The order in g_posted is the order of arrival, and tests
// clear the vector just before the click they want to judge.
struct Posted {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Posted> g_posted;
int g_webPages;

// Records before passing on to DefWindowProcW. Plain mouse and paint traffic is left out, so an
// empty g_posted means that neither a command nor a logo click reached the parent.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND || msg == KWLOGO_LOGOCLICKED) g_posted.push_back({msg, wParam, lParam});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Stands in for ShellExecuteW so that a logo click is counted instead of starting a browser.
// ShellExecuteW reports success with a value above 32, hence 42.
HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT)
{
    ++g_webPages;
    return (HINSTANCE)42;
}

// Measures with KwGetUIFont(110) because the click positions in the tests are computed from this
// width plus 8 pixels per item. If the bar drew its items in another font, the computed edges
// would miss. The old font goes back before the DC is released.
int TextWidth(LPCWSTR text)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, KwGetUIFont(110));
    SIZE ext = {};
    GetTextExtentPoint32W(dc, text, lstrlenW(text), &ext);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return ext.cx;
}

class LogoBar : public ::testing::Test {
protected:
    // One parent serves the whole suite, while each test creates its own bar as a child of it.
    static inline HWND s_parent = nullptr;
    HWND bar = nullptr;
    KwShellExecuteProc savedShell = nullptr;

    static void SetUpTestSuite()
    {
        KwLogo_RegisterClass(GetModuleHandleW(nullptr), kLogoClass);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KwLogoTestParent";
        RegisterClassW(&wc);
        // Topmost and visible, because the tests move the real cursor and the input goes to
        // whichever window lies under it. Its corner at (100, 100) keeps it clear of the parking
        // spot (5, 5) that MoveAway uses.
        s_parent = CreateWindowExW(WS_EX_TOPMOST, L"KwLogoTestParent", L"parent", WS_POPUP | WS_VISIBLE, 100, 100,
                                   kBarWidth + 40, 80, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    static void TearDownTestSuite()
    {
        DestroyWindow(s_parent);
        s_parent = nullptr;
    }

    // The shell hook and bitmap ids are process-wide, so they are set here for each test and put
    // back in TearDown. The cursor is parked before a bar exists, so no bar starts out under the
    // mouse.
    void SetUp() override
    {
        g_posted.clear();
        g_webPages = 0;
        savedShell = g_pfnKwShellExecute;
        g_pfnKwShellExecute = RecordShellExecute;
        KwLogo_SetBitmapIds(11, 13);
        MoveAway();
    }
    void TearDown() override
    {
        // A test that destroys its bar itself must set the member to null, or this would destroy
        // the same handle a second time.
        if (bar) DestroyWindow(bar);
        Pump();
        g_pfnKwShellExecute = savedShell;
        KwLogo_SetBitmapIds(0, 0);
    }

    // Expects the bitmap ids to be set already. The ASSERT leaves just this helper on failure; the
    // calling test runs on. For a child window the menu argument is the control id, which comes
    // back in the WM_COMMAND of a logo click.
    void Create(LPCWSTR title)
    {
        bar = CreateWindowExW(0, kLogoClass, title, WS_CHILD | WS_VISIBLE, 0, 0, kBarWidth, kBarHeight, s_parent,
                              (HMENU)(INT_PTR)kBarId, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(bar, nullptr);
        Pump();
    }
    // The list window's items: "About" then "?".
    void AddStandardItems()
    {
        EXPECT_EQ(SendMessageW(bar, KWLOGO_ADDTEXT, 41001, (LPARAM)L"About"), 1);
        EXPECT_EQ(SendMessageW(bar, KWLOGO_ADDTEXT, MAKEWPARAM(41000, 1), (LPARAM)L"?"), 1);
    }
    // Right edge of the items: one pixel of frame and the 2-pixel margin.
    static int ItemsRight() { return kBarWidth - 1 - 2; }
    // Items lie between the frame lines: rows 1 to 20 of the 22-pixel height, so the middle row
    // used for clicks is (1 + 21) / 2 = 11.
    static int ItemsTop() { return 1; }
    static int ItemsBottom() { return kLogoHeight - 1; }

    // Takes bar client coordinates, so the bar must exist. Pumping lets the bar handle the mouse
    // move before the caller goes on.
    void MoveTo(int x, int y)
    {
        POINT p = {x, y};
        ClientToScreen(bar, &p);
        SetCursorPos(p.x, p.y);
        Pump();
    }
    void MoveAway()
    {
        SetCursorPos(5, 5);
        Pump();
    }
    void ClickAt(int x, int y)
    {
        MoveTo(x, y);
        Button(MOUSEEVENTF_LEFTDOWN, 20);
        Button(MOUSEEVENTF_LEFTUP, 20);
    }
    // Ids in order of arrival. Logo notifications other than WM_COMMAND are skipped here, so a
    // test that must exclude those as well checks g_posted itself.
    std::vector<UINT> Commands() const
    {
        std::vector<UINT> ids;
        for (const Posted &p : g_posted)
            if (p.msg == WM_COMMAND) ids.push_back(LOWORD(p.wParam));
        return ids;
    }

    // The bar's pixels as the screen shows them.
    std::vector<COLORREF> Capture()
    {
        // Forces a pending paint now; otherwise the copy could show the state before the last
        // change.
        UpdateWindow(bar);
        HDC dc = GetDC(bar);
        BITMAPINFO bi = {};
        // The negative height makes the bitmap top-down, so row 0 is the bar's top line. At 32
        // bits a pixel the rows have no padding, and the loop below can walk them as one run.
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kBarWidth, -kBarHeight, 1, 32, BI_RGB};
        void *bits = nullptr;
        HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, kBarWidth, kBarHeight, dc, 0, 0, SRCCOPY);
        std::vector<COLORREF> px(kBarWidth * kBarHeight);
        const BYTE *b = (const BYTE *)bits;
        // The bitmap stores blue, green, red, while RGB takes red first, so the bytes are picked
        // in reverse.
        for (size_t i = 0; i < px.size(); ++i) px[i] = RGB(b[i * 4 + 2], b[i * 4 + 1], b[i * 4]);
        // The bitmap must leave the memory DC before it is deleted, as GDI does not delete a
        // selected bitmap.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(dib);
        ReleaseDC(bar, dc);
        return px;
    }
    // Row by row lookup without a range check: (10, 23) is element 23 * 400 + 10 = 9210.
    static COLORREF At(const std::vector<COLORREF> &px, int x, int y) { return px[y * kBarWidth + x]; }
};

TEST_F(LogoBar, ItemsSitLeftToRightBeforeTheMarginAndPostTheirIds)
{
    Create(L"MIDI List Editor ");
    AddStandardItems();
    int question = TextWidth(L"?") + 8, about = TextWidth(L"About") + 8;
    int midY = (ItemsTop() + ItemsBottom()) / 2;
    // The right edge is 397. If "?" took 14 pixels and "About" 38, "?" would span 383 to 396 and
    // "About" 345 to 382. The cases would then click 390, 364, 346, 342 and 398.
    struct { int x; std::vector<UINT> ids; } cases[] = {
        {ItemsRight() - question / 2, {41000}},
        {ItemsRight() - question - about / 2, {41001}},
        {ItemsRight() - question - about + 1, {41001}},   // the left edge of "About" is its own
        {ItemsRight() - question - about - 3, {}},        // the title: nothing
        {ItemsRight() + 1, {}},                            // the margin
    };
    for (const auto &c : cases) {
        g_posted.clear();
        ClickAt(c.x, midY);
        EXPECT_EQ(Commands(), c.ids) << c.x;
    }
    ClickAt(ItemsRight() - question / 2, midY);
    // The loop's last case clicked the margin without a later clear, so a size of one also shows
    // that the margin click sent no logo message.
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ((HWND)g_posted[0].lParam, bar);
    EXPECT_EQ(g_webPages, 0);
}

// The null item is added last and so sits rightmost. With no text it is just the 8 pixels of
// padding, 389 to 396, and is clicked at 393.
TEST_F(LogoBar, TextItemsKeepSixtyThreeCharactersAndANullTextIsEmpty)
{
    Create(L"T");
    std::wstring seventy(70, L'i');
    EXPECT_EQ(SendMessageW(bar, KWLOGO_ADDTEXT, 5, (LPARAM)seventy.c_str()), 1);
    EXPECT_EQ(SendMessageW(bar, KWLOGO_ADDTEXT, 6, 0), 1);
    int empty = 8;
    int kept = TextWidth(std::wstring(63, L'i').c_str()) + 8;
    int whole = TextWidth(seventy.c_str()) + 8;
    // Makes sure the last click tells the two lengths apart: 3 pixels left of the cut item must
    // still be inside an item of all seventy characters.
    ASSERT_GT(whole - kept, 6);
    int midY = (ItemsTop() + ItemsBottom()) / 2;
    ClickAt(ItemsRight() - empty / 2, midY);
    EXPECT_EQ(Commands(), std::vector<UINT>{6});
    g_posted.clear();
    ClickAt(ItemsRight() - empty - kept + 1, midY);
    EXPECT_EQ(Commands(), std::vector<UINT>{5});
    g_posted.clear();
    ClickAt(ItemsRight() - empty - kept - 3, midY);   // inside the uncut text's width: title
    EXPECT_TRUE(Commands().empty());
}

// The title and the always flag together choose the result: a title alone opens the page, a title
// with the flag posts WM_COMMAND with the bar's id, and an empty title posts KWLOGO_LOGOCLICKED.
TEST_F(LogoBar, LogoClicksOpenTheWebPageOrTellTheParent)
{
    struct {
        LPCWSTR title;
        WPARAM always;
        int webPages;
        std::vector<UINT> posted;
    } cases[] = {
        {L"MIDI List Editor ", 0, 1, {}},
        {L"MIDI List Editor ", 1, 0, {WM_COMMAND}},
        {L"", 0, 0, {KWLOGO_LOGOCLICKED}},
    };
    for (const auto &c : cases) {
        Create(c.title);
        EXPECT_EQ(SendMessageW(bar, KWLOGO_SETALWAYSCOMMAND, c.always, 0), (LRESULT)c.always);
        g_posted.clear();
        g_webPages = 0;
        ClickAt(20, 10);
        EXPECT_EQ(g_webPages, c.webPages) << c.title << c.always;
        std::vector<UINT> posted;
        for (const Posted &p : g_posted) posted.push_back(p.msg);
        EXPECT_EQ(posted, c.posted) << c.title << c.always;
        if (!g_posted.empty() && g_posted[0].msg == WM_COMMAND) EXPECT_EQ(LOWORD(g_posted[0].wParam), kBarId);
        // Each case needs a fresh bar with its own title. The cursor is parked again so that the
        // next bar is not created under it.
        DestroyWindow(bar);
        bar = nullptr;
        MoveAway();
    }
}

TEST_F(LogoBar, ItemClicksOfABarWithoutTextAndDraggedClicksPostNothing)
{
    Create(L"");
    AddStandardItems();
    int midY = (ItemsTop() + ItemsBottom()) / 2;
    ClickAt(ItemsRight() - 3, midY);
    // Checks the whole list, not just commands: the click must not turn into a logo click either.
    EXPECT_TRUE(g_posted.empty());

    SetWindowTextW(bar, L"MIDI List Editor ");
    Pump();
    // Press on "?" and release at x = 60 over the logo. Neither part may act, since the click
    // counts just when both halves hit the same one.
    MoveTo(ItemsRight() - 3, midY);
    Button(MOUSEEVENTF_LEFTDOWN, 20);
    MoveTo(60, midY);   // released over the logo
    Button(MOUSEEVENTF_LEFTUP, 20);
    EXPECT_TRUE(g_posted.empty());
    EXPECT_EQ(g_webPages, 0);
}

TEST_F(LogoBar, ADoubleClickClicksOnce)
{
    Create(L"MIDI List Editor ");
    AddStandardItems();
    int midY = (ItemsTop() + ItemsBottom()) / 2;
    // Once on the logo, which counts as a web page, and once on "?", which counts as a command.
    // The sum of both counters covers either kind.
    for (int x : {20, ItemsRight() - 3}) {
        g_posted.clear();
        g_webPages = 0;
        MoveTo(x, midY);
        Button(MOUSEEVENTF_LEFTDOWN, 20);
        Button(MOUSEEVENTF_LEFTUP, 20);
        SendMessageW(bar, WM_TIMER, KWLOGO_HOVERTIMER, 0);   // the hover check finds the part hot again
        Button(MOUSEEVENTF_LEFTDOWN, 20);                        // arrives as WM_LBUTTONDBLCLK
        Button(MOUSEEVENTF_LEFTUP, 20);
        EXPECT_EQ(g_webPages + (int)Commands().size(), 1) << x;
        MoveAway();
        Pump(GetDoubleClickTime() + 50);   // the next press starts a new click
    }
}

TEST_F(LogoBar, PaintsLogoTitleFrameAndMarginAndTheHoverBitmapUntilTheMouseLeaves)
{
    Create(L"MIDI List Editor ");
    AddStandardItems();
    std::vector<COLORREF> px = Capture();
    EXPECT_EQ(At(px, 0, 0), RGB(70, 82, 104));    // the logo's top line
    EXPECT_EQ(At(px, 2, 20), RGB(34, 42, 58));    // its band
    EXPECT_EQ(At(px, 30, 18), RGB(34, 42, 58));   // no underline: not hot
    EXPECT_EQ(At(px, kLogoWidth + 10, 0), RGB(255, 255, 255));   // frame
    EXPECT_EQ(At(px, kLogoWidth + 2, ItemsBottom() - 1), kGrey);  // title band
    EXPECT_EQ(At(px, ItemsRight() + 1, 10), kGrey);              // margin
    EXPECT_EQ(At(px, 10, kLogoHeight + 1), GetSysColor(COLOR_BTNFACE));

    MoveTo(20, 10);
    // Sent directly as well, so the hover state does not depend on when the real mouse input
    // arrives.
    SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(20, 10));
    px = Capture();
    EXPECT_EQ(At(px, 30, 18), RGB(255, 176, 48));   // the hover bitmap's underline
    MoveAway();
    Pump(400);   // the hover timer notices within 130 ms
    px = Capture();
    EXPECT_EQ(At(px, 30, 18), RGB(34, 42, 58));
}

TEST_F(LogoBar, WithoutLogoBitmapsTheBarIsPlainButtonFaceAndAllLogo)
{
    // Undoes the ids from SetUp, and must come before Create. The items are still accepted, but
    // get no area of their own.
    KwLogo_SetBitmapIds(0, 0);
    Create(L"MIDI List Editor ");
    AddStandardItems();
    std::vector<COLORREF> px = Capture();
    for (POINT p : {POINT{0, 0}, POINT{20, 10}, POINT{kLogoWidth + 10, 0}, POINT{ItemsRight() + 1, 10}})
        EXPECT_EQ(At(px, p.x, p.y), GetSysColor(COLOR_BTNFACE)) << p.x;
    ClickAt(ItemsRight() - 3, 10);   // where "?" would be: the whole bar is the logo
    EXPECT_EQ(g_webPages, 1);
    EXPECT_TRUE(g_posted.empty());
}

// Builds a one-image list of a single colour, so one pixel tells which list was drawn. The caller
// owns the list and must destroy it.
HIMAGELIST SolidList(COLORREF colour)
{
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24, 1, 1);
    HDC screen = GetDC(nullptr);
    // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would give a
    // monochrome copy.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT rc = {0, 0, 16, 16};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(mem, &rc, brush);
    DeleteObject(brush);
    // Must precede ImageList_Add, which needs a bitmap that is not selected into a DC. The list
    // copies the image, so the bitmap can be deleted afterwards.
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    ImageList_Add(list, bmp, nullptr);
    DeleteObject(bmp);
    return list;
}

TEST_F(LogoBar, ImageItemsDrawFromTheListOfTheirState)
{
    const COLORREF normal = RGB(200, 0, 0), hot = RGB(0, 200, 0), disabled = RGB(0, 0, 200);
    HIMAGELIST lists[3] = {SolidList(normal), SolidList(hot), SolidList(disabled)};
    Create(L"MIDI List Editor ");
    EXPECT_EQ(SendMessageW(bar, KWLOGO_SETIMAGELIST, (WPARAM)lists[0], 0), 1);
    EXPECT_EQ(SendMessageW(bar, KWLOGO_SETHOTIMAGELIST, (WPARAM)lists[1], 0), 1);
    EXPECT_EQ(SendMessageW(bar, KWLOGO_SETDISABLEDIMAGELIST, (WPARAM)lists[2], 0), 1);
    EXPECT_EQ(SendMessageW(bar, KWLOGO_ADDIMAGE, 300, 0), 1);
    EXPECT_EQ(SendMessageW(bar, KWLOGO_ADDIMAGE, 301, 0), 1);
    EXPECT_EQ(SendMessageW(bar, KWLOGO_ENABLEITEM, 301, FALSE), 1);
    // An id that no item has returns 0, against 1 for a known one.
    EXPECT_EQ(SendMessageW(bar, KWLOGO_ENABLEITEM, 999, FALSE), 0);
    EXPECT_EQ(SendMessageW(bar, KWLOGO_SETCHECK, 999, TRUE), 0);

    // With the right edge at 397, the second icon starts at 381 and the first at 365.
    int second = ItemsRight() - 16, first = second - 16;   // image items are as wide as the icons
    int midY = (ItemsTop() + ItemsBottom()) / 2;
    std::vector<COLORREF> px = Capture();
    EXPECT_EQ(At(px, first + 8, midY), normal);
    EXPECT_EQ(At(px, second + 8, midY), disabled);
    EXPECT_EQ(At(px, first + 8, ItemsTop()), kGrey);   // the space above the image

    MoveTo(first + 8, midY);
    px = Capture();
    EXPECT_EQ(At(px, first + 8, midY), hot);
    EXPECT_EQ(At(px, first, midY), RGB(255, 255, 255));       // raised frame: white left line
    EXPECT_EQ(GetCursor(), KwGetUICursor(4));
    MoveTo(second + 8, midY);
    EXPECT_EQ(GetCursor(), KwGetUICursor(0x7F00));            // a disabled item keeps the arrow

    ClickAt(second + 8, midY);
    ClickAt(first + 8, midY);
    EXPECT_EQ(Commands(), std::vector<UINT>{300});

    EXPECT_EQ(SendMessageW(bar, KWLOGO_SETCHECK, 300, TRUE), 1);
    // With the mouse gone and the hover state expired, the hot image below can come only from the
    // check mark.
    MoveAway();
    Pump(300);
    px = Capture();
    EXPECT_EQ(At(px, first + 9, midY + 1), hot);                // checked: hot image moved by one
    EXPECT_EQ(At(px, first, midY), RGB(0, 0, 0));              // sunken frame: black left line

    EXPECT_EQ(SendMessageW(bar, KWLOGO_CLEAR, 0, 0), 1);
    px = Capture();
    EXPECT_EQ(At(px, first + 8, midY), kGrey);                 // the title band took the place
    // The bar goes before the lists it was given, so it cannot draw from a destroyed list.
    DestroyWindow(bar);
    bar = nullptr;
    for (HIMAGELIST l : lists) ImageList_Destroy(l);
}

// The bits follow the 40-byte header and its table. Eight bits with no count means 256 entries, so
// 40 + 1024 = 1064; a count of 5 gives 60. At 24 bits a table exists only if counted, and
// BI_BITFIELDS adds three 4-byte masks, giving 52.
TEST(LogoBarDib, PixelsFollowHeaderColourTableAndMasks)
{
    struct {
        WORD bits;
        DWORD compression, clrUsed;
        size_t offset;
    } cases[] = {
        {8, BI_RGB, 0, 40 + 256 * 4},
        {8, BI_RGB, 5, 40 + 5 * 4},
        {4, BI_RGB, 0, 40 + 16 * 4},
        {24, BI_RGB, 0, 40},
        {24, BI_RGB, 3, 40 + 3 * 4},
        {16, BI_BITFIELDS, 0, 40 + 12},
        {32, BI_BITFIELDS, 0, 40 + 12},
    };
    for (const auto &c : cases) {
        // Just the header exists here, with no table or pixels behind it, so the result is
        // compared as an address and not read through.
        BITMAPINFOHEADER bi = {sizeof bi, 4, 4, 1, c.bits, c.compression, 0, 0, 0, c.clrUsed, 0};
        EXPECT_EQ((const BYTE *)KwLogo_DibBits(&bi) - (const BYTE *)&bi, (ptrdiff_t)c.offset) << c.bits;
    }
}

}  // namespace

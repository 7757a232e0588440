// Spinner: layout rules, thumb drag with a real mouse, Escape, the buddy edit and the classic look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/value_fixture.h"

namespace {

using namespace kwvaluetest;

struct Scroll {
    int code, value;
};
std::vector<Scroll> g_scrolls;   // the window scroll procedure's WM_VSCROLL/WM_HSCROLL, or the instance's

LRESULT CALLBACK SpinnerHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
        g_scrolls.push_back({(int)LOWORD(wParam), (int)(short)HIWORD(wParam)});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT WINAPI RecordScroll(SpinnerInst *, UINT, LPVOID, int code, int value)
{
    g_scrolls.push_back({code, value});
    return 0;
}

std::vector<int> Codes()
{
    return CodesOf(g_scrolls);
}

const WCHAR kHostClass[] = L"KwSpinnerTestHost";
const WCHAR kSpinnerClass[] = L"KwSpinnerTestClass";

// The classic look: no default theme record and visual styles off for the application.
class Spinner : public ValueControlTest {
protected:
    static void SetUpTestSuite() { RegisterClasses(kHostClass, SpinnerHostProc, SpinnerInitialize, kSpinnerClass); }
    static void TearDownTestSuite() { UnregisterClasses(kHostClass, SpinnerTerminate, kSpinnerClass); }
    void SetUp() override
    {
        props = UxTheme<DWORD(WINAPI *)(void)>("GetThemeAppProperties")();
        UxTheme<void(WINAPI *)(DWORD)>("SetThemeAppProperties")(0);
        XPTheme_Default(0);
        OpenHost(kHostClass, L"spinner host", 50, 50, 300, 200);
        if (HasFatalFailure())
            return;
        g_scrolls.clear();
        memset(mem, 0, sizeof mem);
    }
    void TearDown() override
    {
        DestroyWindow(host);
        XPTheme_Default(0);
        UxTheme<void(WINAPI *)(DWORD)>("SetThemeAppProperties")(props);
        Pump(10);
    }
    SpinnerInst *Windowless(DWORD style, int w, int h)
    {
        RECT rc = {0, 0, w, h};
        SpinnerInst *s = (SpinnerInst *)mem;
        EXPECT_TRUE(SpinnerInst_Init(s, style, &rc, host, 5, RecordScroll, nullptr));
        return s;
    }
    HWND Windowed(DWORD style, int x, int y, int w, int h)
    {
        return CreateChild(kSpinnerClass, style, x, y, w, h, 31);
    }

    DWORD props = 0;
    alignas(8) BYTE mem[KWCTL_SPINNER_SIZE];
};

TEST_F(Spinner, LayoutOfThumbAndArrows)
{
    struct Case {
        DWORD style;
        int w, h;
        bool thumb;
        int start, length;   // along the axis
    } cases[] = {
        {0x11, 15, 40, true, 17, 6},     // sunken frame: minimum length 16, a 6-pixel thumb
        {0x11, 15, 41, true, 17, 7},     // an odd length adds one
        {0x8011, 15, 20, true, 9, 2},    // glyphs, no frame: 6 + 20 - 24
        {0x11, 9, 40, false, 20, 0},     // narrower than 6 + 4: no thumb, no focus
        {0x01, 15, 40, false, 20, 0},    // no thumb bit
        {0x10, 40, 15, true, 17, 6},     // horizontal
        {0x8011, 15, 13, true, 5, 2},    // very short: at least 1, plus one for the odd length
    };
    for (const Case &c : cases) {
        SpinnerInst *s = Windowless(c.style, c.w, c.h);
        const bool vertical = (c.style & 1) != 0;
        EXPECT_EQ(!c.thumb, s->noThumb != 0) << c.style << " " << c.w << "x" << c.h;
        EXPECT_EQ(!c.thumb || (c.style & KWSPNS_NOFOCUS), s->noFocus != 0) << c.w << "x" << c.h;
        EXPECT_EQ(c.start, vertical ? s->thumbRect.top : s->thumbRect.left) << c.w << "x" << c.h;
        EXPECT_EQ(c.length, vertical ? s->thumbRect.bottom - s->thumbRect.top : s->thumbRect.right - s->thumbRect.left)
            << c.w << "x" << c.h;
    }
    // Above the thumb is the first arrow (up), below it the second.
    SpinnerInst *s = Windowless(0x11, 15, 40);
    EXPECT_EQ(0, KwSpinner_HitTest(s, 7, 5));
    EXPECT_EQ(5, KwSpinner_HitTest(s, 7, 20));
    EXPECT_EQ(1, KwSpinner_HitTest(s, 7, 30));
    EXPECT_EQ(-1, KwSpinner_HitTest(s, 7, 40));
}

// The thumb's cursor over the thumb; elsewhere the class's arrow, not the cursor left behind.
TEST_F(Spinner, WindowedCursorOverThumbAndArrows)
{
    HWND spin = Windowed(0x11, 20, 20, 15, 40);
    ASSERT_NE(nullptr, spin);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    struct Case {
        int y;
        HCURSOR expected;
    } cases[] = {{20, KwGetUICursor(12)}, {5, LoadCursorW(nullptr, IDC_ARROW)}, {30, LoadCursorW(nullptr, IDC_ARROW)}};
    for (const Case &c : cases) {
        POINT pt = {7, c.y};
        ClientToScreen(spin, &pt);
        SetCursorPos(pt.x, pt.y);
        SetCursor(wait);
        const LRESULT r = SendMessageW(spin, WM_SETCURSOR, (WPARAM)spin, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        if (c.y == 20) {
            EXPECT_EQ(1, r);
        }
        EXPECT_EQ(c.expected, GetCursor()) << c.y;
    }
    DestroyWindow(spin);
}

TEST_F(Spinner, ThumbDragWithTheMouseFollowsTheTravel)
{
    HWND spin = Windowed(0x11, 20, 20, 15, 40);
    ASSERT_NE(nullptr, spin);
    SendMessageW(spin, KWCTL_FIRSTPRIVATE + 1, 0, 270);   // travel
    EXPECT_EQ(270, SendMessageW(spin, KWCTL_FIRSTPRIVATE, 0, 0));
    Pump(20);
    g_scrolls.clear();

    MoveTo(spin, 7, 20);   // the thumb's middle
    Button(MOUSEEVENTF_LEFTDOWN);
    EXPECT_EQ(spin, GetCapture());
    // The press reports the value it starts from.
    ASSERT_EQ((std::vector<int>{9, 5}), Codes());
    EXPECT_EQ(50, g_scrolls[1].value);

    MoveTo(spin, 7, 47);   // 27 pixels down: a tenth of the travel
    ASSERT_FALSE(g_scrolls.empty());
    EXPECT_EQ(SB_THUMBTRACK, g_scrolls.back().code);
    EXPECT_EQ(40, g_scrolls.back().value);
    MoveTo(spin, 7, 20 - 27 * 3);   // up past the press point
    EXPECT_EQ(80, g_scrolls.back().value);

    g_scrolls.clear();
    Button(MOUSEEVENTF_LEFTUP);
    EXPECT_EQ((std::vector<int>{4, 8}), Codes());
    EXPECT_EQ(80, g_scrolls[0].value);
    EXPECT_EQ(80, SendMessageW(spin, KWCTL_GETPOS, 0, 0));
    EXPECT_EQ(nullptr, GetCapture());
    DestroyWindow(spin);
}

TEST_F(Spinner, FineDragMovesByHalfTheDistanceAndPutsTheCursorBack)
{
    ShowWindow(host, SW_SHOW);
    SpinnerInst *s = Windowless(0x11, 15, 40);
    RECT placed = {40, 10, 55, 50};
    SpinnerInst_Move(s, &placed);
    SpinnerInst_Message(s, KWCTL_FIRSTPRIVATE + 1, 0, 270);
    SpinnerInst_Message(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(47, 30));
    ASSERT_EQ(5, s->pressedPart);
    struct Step {
        int dy, value;
    } steps[] = {{1, 49}, {2, 48}, {-3, 50}, {-1, 51}};
    int y = 30;
    for (const Step &st : steps) {
        y += st.dy;
        SpinnerInst_Message(s, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, MAKELPARAM(47, y));
        EXPECT_EQ(st.value, s->position) << st.dy;
        // The cursor sits where the thumb's virtual track has the value.
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(host, &pt);
        EXPECT_EQ(30 + (KwCtl_ValueToPixel(KwSpinner_Scale(s), st.value, 270, TRUE) -
                        KwCtl_ValueToPixel(KwSpinner_Scale(s), 50, 270, TRUE)),
                  pt.y);
        y = pt.y;
        EXPECT_EQ(y, s->lastY);
    }
    SpinnerInst_Message(s, WM_LBUTTONUP, 0, MAKELPARAM(47, y));
}

TEST_F(Spinner, EscapeAndDoubleClick)
{
    SpinnerInst *s = Windowless(0x11, 15, 40);
    SpinnerInst_Message(s, KWCTL_SETPOS, 0, 30);
    SpinnerInst_Message(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 20));
    SpinnerInst_Message(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(7, 2));
    EXPECT_NE(30, s->position);
    g_scrolls.clear();
    SpinnerInst_Message(s, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_EQ((std::vector<int>{5, 4, 8}), Codes());
    for (const Scroll &sc : std::vector<Scroll>(g_scrolls.begin(), g_scrolls.begin() + 2))
        EXPECT_EQ(30, sc.value);
    EXPECT_EQ(30, s->position);
    EXPECT_EQ(-1, s->pressedPart);

    // A double-click on the thumb restores the default; on an arrow it presses.
    g_scrolls.clear();
    SpinnerInst_Message(s, KWCTL_SETDEFAULT, 0, 12);
    SpinnerInst_Message(s, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 20));
    ASSERT_EQ((std::vector<int>{4}), Codes());
    EXPECT_EQ(12, g_scrolls[0].value);
    g_scrolls.clear();
    SpinnerInst_Message(s, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 3));
    SpinnerInst_Message(s, WM_LBUTTONUP, 0, MAKELPARAM(7, 3));
    EXPECT_EQ((std::vector<int>{9, 0, 8}), Codes());
}

TEST_F(Spinner, BuddyEditTakesArrowKeysAndLeavesCharacters)
{
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 30, 60, 22, host,
                                (HMENU)30, GetModuleHandleW(nullptr), nullptr);
    HWND spin = Windowed(WS_TABSTOP | 0x1, 0, 0, 10, 10);
    ASSERT_NE(nullptr, edit);
    ASSERT_NE(nullptr, spin);
    EXPECT_EQ((LRESULT)edit, SendMessageW(spin, KWCTL_FIRSTPRIVATE + 6, (WPARAM)edit, 8));
    EXPECT_EQ((LRESULT)edit, SendMessageW(spin, KWCTL_FIRSTPRIVATE + 5, 0, 0));
    EXPECT_EQ(8, SendMessageW(edit, EM_GETLIMITTEXT, 0, 0));
    // Glued to the edit's right edge, 13 pixels wide, out of the tab order.
    RECT er, sr;
    GetWindowRect(edit, &er);
    GetWindowRect(spin, &sr);
    EXPECT_EQ(er.right, sr.left);
    EXPECT_EQ(13, sr.right - sr.left);
    EXPECT_EQ(er.top, sr.top);
    EXPECT_EQ(er.bottom - er.top, sr.bottom - sr.top);
    EXPECT_EQ(0, GetWindowLongW(spin, GWL_STYLE) & WS_TABSTOP);
    EXPECT_NE(0, GetWindowLongW(spin, GWL_STYLE) & KWSPNS_NOFOCUS);

    SetFocus(edit);
    g_scrolls.clear();
    // Characters whose codes equal arrow keys ('&' is VK_UP, '(' VK_DOWN) are typed.
    for (WCHAR ch : std::wstring(L"!\"&(#$"))
        SendMessageW(edit, WM_CHAR, ch, 1);
    WCHAR text[16] = {};
    GetWindowTextW(edit, text, 16);
    EXPECT_STREQ(L"!\"&(#$", text);
    EXPECT_EQ((std::vector<int>{}), Codes());

    // Arrow keys go to the spinner, Left and Home (without Ctrl) stay with the edit.
    SendMessageW(edit, WM_KEYDOWN, VK_UP, 1);
    SendMessageW(edit, WM_KEYUP, VK_UP, 0xC0000001);
    SendMessageW(edit, WM_KEYDOWN, VK_NEXT, 1);
    SendMessageW(edit, WM_KEYDOWN, VK_HOME, 1);
    SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_EQ((std::vector<int>{9, 0, 8, 9, 3}), Codes());

    // Detaching gives the edit its own procedure back.
    EXPECT_EQ(0, SendMessageW(spin, KWCTL_FIRSTPRIVATE + 6, 0, 0));
    EXPECT_EQ(nullptr, GetPropW(edit, L"SpinMeRound"));
    g_scrolls.clear();
    SendMessageW(edit, WM_KEYDOWN, VK_UP, 1);
    EXPECT_TRUE(g_scrolls.empty());
    DestroyWindow(spin);
    DestroyWindow(edit);
}

TEST_F(Spinner, WindowlessRefusesRestyleAndBuddy)
{
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 60, 22, host, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    SpinnerInst *s = Windowless(0x11, 15, 40);
    const LONG hostStyle = GetWindowLongW(host, GWL_STYLE);
    EXPECT_EQ(0, SpinnerInst_Message(s, KWCTL_FIRSTPRIVATE + 4, 0x10, 1));
    EXPECT_EQ(0x11u, s->style);
    EXPECT_EQ(hostStyle, GetWindowLongW(host, GWL_STYLE));
    EXPECT_EQ(0, SpinnerInst_Message(s, KWCTL_FIRSTPRIVATE + 6, (WPARAM)edit, 5));
    EXPECT_EQ(nullptr, s->buddy);
    EXPECT_EQ(nullptr, GetPropW(edit, L"SpinMeRound"));

    // A windowed spinner takes the new style's low word and lays out again.
    HWND spin = Windowed(0x11, 0, 0, 15, 40);
    SendMessageW(spin, KWCTL_FIRSTPRIVATE + 4, 0x1, 0);
    EXPECT_EQ(0x1, GetWindowLongW(spin, GWL_STYLE) & 0xFFFF);
    SpinnerInst *w = (SpinnerInst *)GetWindowLongPtrW(spin, 0);
    EXPECT_TRUE(w->noThumb);
    DestroyWindow(spin);
    DestroyWindow(edit);
}

TEST_F(Spinner, DialogAdjustmentAtCreation)
{
    struct Case {
        DWORD style;
        int width, expectedWidth;
    } cases[] = {{0x13, 14, 15}, {0x13, 15, 15}, {0x12, 40, 40}, {0x11, 14, 14}};
    for (const Case &c : cases) {
        HWND spin = Windowed(c.style, 30, 20, c.width, 30);
        ASSERT_NE(nullptr, spin);
        RECT r;
        GetWindowRect(spin, &r);
        MapWindowPoints(nullptr, host, (POINT *)&r, 2);
        const bool adjust = (c.style & 0x2) != 0;
        EXPECT_EQ(adjust ? 19 : 20, r.top) << c.style << " " << c.width;
        EXPECT_EQ(30, r.left);
        EXPECT_EQ(c.expectedWidth, r.right - r.left) << c.style << " " << c.width;
        EXPECT_EQ(adjust ? 32 : 30, r.bottom - r.top);
        DestroyWindow(spin);
    }
}

TEST_F(Spinner, ClassicLookPixels)
{
    SpinnerInst *s = Windowless(0x11, 15, 40);
    Canvas canvas(15, 40);
    HDC dc = canvas.dc;
    SpinnerInst_Draw(s, dc);
    // Up arrow in (2, 2)-(12, 17): apex at (c, t + 2), base row b - 2.
    const COLORREF black = RGB(0, 0, 0), face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(black, GetPixel(dc, 7, 4));
    EXPECT_EQ(black, GetPixel(dc, 7, 14));
    EXPECT_EQ(face, GetPixel(dc, 7, 2));           // above the apex: the raised face
    // Down arrow: apex near the bottom.
    EXPECT_EQ(black, GetPixel(dc, 7, 35));
    // The thumb's face between the arrows, and the sunken frame's outer shadow.
    EXPECT_EQ(face, GetPixel(dc, 7, 20));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), GetPixel(dc, 0, 10));
}

TEST_F(Spinner, ThemedLookHasNoFrameAndSmallerParts)
{
    UxTheme<void(WINAPI *)(DWORD)>("SetThemeAppProperties")(props);
    XPTheme_Initialize(&g_KwKernelThemeData, host, TRUE);
    XPTHEMEDATA *t = XPTheme_GetDefault();
    if (!t || !t->bActive || !t->hTheme[XPTHEME_SCROLLBAR])
        GTEST_SKIP() << "visual styles are off";
    SpinnerInst *s = Windowless(0x11, 15, 40);
    EXPECT_FALSE(s->sunkenFrame);
    EXPECT_EQ(18, s->thumbRect.top);   // a 4-pixel thumb
    EXPECT_EQ(22, s->thumbRect.bottom);
    // A host's SpinnerInst_Draw gets the classic look whether or not styles are active.
    std::vector<COLORREF> looks[2];
    for (int pass = 0; pass < 2; ++pass) {
        const BOOL active = t->bActive;
        if (pass == 1)
            t->bActive = FALSE;
        Canvas canvas(15, 40);
        HDC mdc = canvas.dc;
        SpinnerInst_Draw(s, mdc);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 15; ++x)
                looks[pass].push_back(GetPixel(mdc, x, y));
        t->bActive = active;
    }
    EXPECT_EQ(looks[1], looks[0]);
    // A windowed spinner uses the default record it finds and paints through it.
    HWND spin = Windowed(0x11, 10, 10, 15, 40);
    ASSERT_NE(nullptr, spin);
    EXPECT_EQ(t, XPTheme_GetDefault());
    UpdateWindow(spin);
    HDC dc = GetDC(spin);
    const COLORREF middle = GetPixel(dc, 7, 20);
    ReleaseDC(spin, dc);
    EXPECT_NE(CLR_INVALID, middle);
    DestroyWindow(spin);
}

}  // namespace

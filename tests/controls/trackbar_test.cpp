// Trackbar: layout and thumb rectangle, track clicks with auto-repeat and thumb drags with the real
// mouse, Escape, keys, double-click, thumb images, painting, and the controller session's end.
#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <vector>

#include "tests/controls/value_fixture.h"

#include <commctrl.h>

namespace {

using namespace kwvaluetest;

// One record for both delivery routes: the host's scroll messages from windowed trackbars and
// RecordTrackbar's calls from windowless ones. Tests can then compare codes without caring how
// they arrived.
struct Scroll {
    int code, value;
};
// The window procedure and the callback have no pointer to the running test, so they write to
// globals, which SetUp empties.
std::vector<Scroll> g_scrolls;
std::vector<int> g_notes;

// Stands in for the parent window. Scroll messages and notifications are recorded and answered
// with 0, and the rest gets default handling.
LRESULT CALLBACK TrackbarHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_VSCROLL:
    case WM_HSCROLL:
        // The high word carries 16 bits, and the cast through short keeps negative values
        // negative. Larger values do not survive this route, so tests with wide ranges use
        // windowless trackbars.
        g_scrolls.push_back({(int)LOWORD(wParam), (int)(short)HIWORD(wParam)});
        return 0;
    case WM_NOTIFY:
        g_notes.push_back((int)((NMHDR *)lParam)->code);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Passed to TrackbarInst_Init as the scroll callback. It receives the value as a full int, so
// INT_MIN and INT_MAX arrive whole.
LRESULT WINAPI RecordTrackbar(TrackbarInst *, UINT, LPVOID, int code, int value)
{
    g_scrolls.push_back({code, value});
    return 0;
}

// Drops the values so that a test can compare the order of codes with a plain list.
std::vector<int> Codes()
{
    return CodesOf(g_scrolls);
}

const WCHAR kHostClass[] = L"KwTrackbarTestHost";
const WCHAR kTrackbarClass[] = L"KwTrackbarTestClass";

// Offers two kinds of trackbar under one host window: a windowless one built in mem and driven by
// TrackbarInst_Message, and a real child window for tests that need the mouse, capture or
// painting.
class Trackbar : public ValueControlTest {
protected:
    // The classes are registered once for the whole suite, while the host window is made anew for
    // each test.
    static void SetUpTestSuite() { RegisterClasses(kHostClass, TrackbarHostProc, TrackbarInitialize, kTrackbarClass); }
    static void TearDownTestSuite() { UnregisterClasses(kHostClass, TrackbarTerminate, kTrackbarClass); }
    void SetUp() override
    {
        OpenHost(kHostClass, L"trackbar host", 60, 60, 360, 260);
        // A fatal assertion inside OpenHost leaves just that function, so SetUp has to ask for it
        // and stop.
        if (HasFatalFailure())
            return;
        g_scrolls.clear();
        g_notes.clear();
        // TrackbarInst_Init is given zeroed memory. Tests that build another trackbar in mem
        // repeat this first, so that no state of the previous one carries over.
        memset(mem, 0, sizeof mem);
    }
    void TearDown() override
    {
        // Tests that destroy the host themselves set it to null, and this call then fails without
        // touching a stale handle.
        DestroyWindow(host);
        Pump(10);
    }
    // The result points into mem, so a second call overwrites the first trackbar. The check is an
    // EXPECT because gtest's ASSERT macros need a function returning void.
    TrackbarInst *Windowless(DWORD style, int w, int h)
    {
        RECT rc = {0, 0, w, h};
        TrackbarInst *t = (TrackbarInst *)mem;
        EXPECT_TRUE(TrackbarInst_Init(t, style, &rc, host, 9, RecordTrackbar, nullptr));
        return t;
    }
    HWND Windowed(DWORD style, int x, int y, int w, int h)
    {
        return CreateChild(kTrackbarClass, style, x, y, w, h, 51);
    }

    // A plain BYTE array has no alignment of its own, and TrackbarInst is read through a cast
    // pointer, so the buffer is aligned to 8.
    alignas(8) BYTE mem[KWCTL_TRACKBAR_SIZE];
};

TEST_F(Trackbar, LayoutAndThumbRectangle)
{
    TrackbarInst *t = Windowless(0, 100, 20);
    EXPECT_EQ(5, t->trackRect.left);
    EXPECT_EQ(95, t->trackRect.right);
    // The thumb is 12 pixels long and its left edge travels the rest: 100 - 12 = 88. This is the
    // length that positions are scaled to, not the 90 pixels between the edges of trackRect.
    EXPECT_EQ(88, t->trackLength);
    EXPECT_EQ(MAKELONG(88, 5), TrackbarInst_Message(t, KWCTL_FIRSTPRIVATE, 0, 0));
    EXPECT_NE(0u, t->flags & KWTRKF_NOARROWS);
    EXPECT_NE(0u, t->flags & KWTRKF_NOTICKS);
    // Position 50 of 0..100 puts the left edge at 50 * 88 / 100 = 44 and the right edge 12
    // further, at 56.
    struct Case {
        int position;
        RECT thumb;
    } cases[] = {{0, {0, 1, 12, 19}}, {100, {88, 1, 100, 19}}, {50, {44, 1, 56, 19}}};
    for (const Case &c : cases) {
        TrackbarInst_Message(t, KWCTL_SETPOS, 0, c.position);
        const RECT r = TrackbarInst_GetThumbRect(t);
        EXPECT_TRUE(EqualRect(&r, &c.thumb)) << c.position << ": " << r.left << "," << r.top << "," << r.right
                                             << "," << r.bottom;
    }
    // Step arrows (style 0x800): the track gives 20 pixels to them.
    memset(mem, 0, sizeof mem);
    t = Windowless(0x800, 100, 20);
    EXPECT_EQ(0u, t->flags & KWTRKF_NOARROWS);
    // The right end moves from 95 to 75, and the arrows fill the freed 80..100.
    EXPECT_EQ(75, t->trackRect.right);
    EXPECT_EQ(80, t->arrowRect.left);
    EXPECT_EQ(100, t->arrowRect.right);
    EXPECT_EQ(12, t->arrowRect.bottom - t->arrowRect.top);
    // Too small: nothing to hit.
    RECT tiny = {0, 0, 15, 20};
    TrackbarInst_Move(t, &tiny);
    // With the thumb gone, neither a press in the middle nor an arrow key may report a scroll.
    // Both are sent to make sure the flag is respected by mouse and keyboard alike.
    EXPECT_NE(0u, t->flags & KWTRKF_NOTHUMB);
    TrackbarInst_Message(t, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 10));
    TrackbarInst_Message(t, WM_KEYDOWN, VK_UP, 1);
    EXPECT_TRUE(g_scrolls.empty());
}

TEST_F(Trackbar, TaperedRangesWiderThan32BitsReachBothEnds)
{
    // The same drag runs over all three mappings, as each one computes its values differently but
    // must agree at the ends.
    struct Case {
        const char *name;
        DWORD style;
    } cases[] = {{"linear", 0}, {"tapered", KWCTLS_TAPER}, {"logarithmic", KWCTLS_TAPER | KWTRKS_LOG}};
    for (const Case &c : cases) {
        memset(mem, 0, sizeof mem);
        TrackbarInst *t = Windowless(c.style, 100, 20);
        // INT_MIN to INT_MAX spans 2^32 - 1, which no 32-bit difference can hold as a signed
        // number.
        TrackbarInst_Message(t, KWCTL_SETMIN, 0, INT_MIN);
        TrackbarInst_Message(t, KWCTL_SETMAX, 0, INT_MAX);
        TrackbarInst_Message(t, KWCTL_SETPOS, 0, INT_MIN);
        EXPECT_EQ(0, TrackbarInst_GetThumbRect(t).left) << c.name;
        TrackbarInst_Message(t, KWCTL_SETPOS, 0, INT_MAX);
        // At the maximum the left edge is at 88, so the right edge meets the end of the control at
        // 88 + 12 = 100.
        EXPECT_EQ(100, TrackbarInst_GetThumbRect(t).right) << c.name;
        // The thumb dragged from the maximum past the track's start ends at the minimum, and back.
        TrackbarInst_Message(t, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(94, 10));
        // The press at 94 took the thumb at its centre, 88 + 6. The negative x travels as a 16-bit
        // word and has to be read back signed, or -40 would look like a point far to the right.
        TrackbarInst_Message(t, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-40, 10));
        EXPECT_EQ(INT_MIN, t->position) << c.name;
        EXPECT_EQ(INT_MIN, g_scrolls.back().value) << c.name;
        // With the centre at 50 the left edge is at 44, half of 88. The curves cut differently
        // around the middle, so the value need only lie within a quarter of the limits around
        // zero.
        TrackbarInst_Message(t, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 10));
        EXPECT_GT(t->position, INT_MIN / 4) << c.name;
        EXPECT_LT(t->position, INT_MAX / 4) << c.name;
        TrackbarInst_Message(t, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 10));
        EXPECT_EQ(INT_MAX, t->position) << c.name;
        TrackbarInst_Message(t, WM_LBUTTONUP, 0, MAKELPARAM(200, 10));
    }
}

TEST_F(Trackbar, TrackClickRepeatsWhileHeld)
{
    HWND w = Windowed(0, 20, 20, 100, 20);
    ASSERT_NE(nullptr, w);
    Pump(20);
    g_scrolls.clear();
    // The thumb covers 44..56 at the starting position 50, so 80 hits the track and not the thumb.
    MoveTo(w, 80, 10);   // right of the thumb
    Button(MOUSEEVENTF_LEFTDOWN);
    // The press reports 9 first and takes its first step, 3, at once, without waiting for the
    // timer.
    EXPECT_EQ((std::vector<int>{9, 3}), Codes());
    Pump(600);
    const std::vector<int> held = Codes();
    ASSERT_GE(held.size(), 3u);
    // Starts at 1 to skip the opening 9. At least three entries mean that the timer added one or
    // more steps to the first.
    for (size_t i = 1; i < held.size(); ++i)
        EXPECT_EQ(3, held[i]);
    // Off the part the timer runs but repeats nothing.
    MoveTo(w, 2, 10);
    // The button is still down here with the pointer on the other side of the thumb. The count
    // must stand still, neither repeating the old step nor stepping the other way.
    const size_t off = g_scrolls.size();
    Pump(400);
    EXPECT_EQ(off, g_scrolls.size());
    Button(MOUSEEVENTF_LEFTUP);
    // Release closes the sequence with 8, even though the pointer is off the part that was
    // pressed.
    EXPECT_EQ(8, g_scrolls.back().code);
    DestroyWindow(w);
}

TEST_F(Trackbar, ThumbDragAndEscapeWithTheMouse)
{
    HWND w = Windowed(0, 20, 20, 100, 20);
    ASSERT_NE(nullptr, w);
    // The window keeps its instance pointer in its extra bytes at offset 0, which lets the test
    // read the state directly.
    TrackbarInst *t = (TrackbarInst *)GetWindowLongPtrW(w, 0);
    Pump(20);
    g_scrolls.clear();
    MoveTo(w, 50, 10);   // the thumb's centre at 50
    Button(MOUSEEVENTF_LEFTDOWN);
    // Pressing the thumb reports 9 and then 5 with the unchanged position, before the mouse has
    // moved.
    ASSERT_EQ((std::vector<int>{9, 5}), Codes());
    EXPECT_EQ(50, g_scrolls[1].value);
    MoveTo(w, 72, 10);   // 22 pixels of 88: a quarter of the range
    // 22 * 100 / 88 = 25, added to the 50 where the drag began.
    EXPECT_EQ(75, t->position);
    EXPECT_EQ(5, g_scrolls.back().code);
    EXPECT_EQ(75, g_scrolls.back().value);
    g_scrolls.clear();
    // Escape undoes the drag: code 4 reports the position from before the press, 8 ends the
    // sequence, and the mouse capture is given up.
    SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ((std::vector<int>{4, 8}), Codes());
    EXPECT_EQ(50, g_scrolls[0].value);
    EXPECT_EQ(50, t->position);
    EXPECT_EQ(nullptr, GetCapture());
    // Escape ended the drag but the system still holds the button as down. Without this release
    // the next test would start with a pressed button.
    Button(MOUSEEVENTF_LEFTUP);
    DestroyWindow(w);
}

TEST_F(Trackbar, RealDoubleClickOnTheThumbRestoresTheDefault)
{
    HWND w = Windowed(0, 20, 20, 100, 20);
    ASSERT_NE(nullptr, w);
    // Setting the default leaves the position at 50, so the thumb is still under the pointer for
    // the clicks below.
    SendMessageW(w, KWCTL_SETDEFAULT, 0, 20);
    Pump(20);
    MoveTo(w, 50, 10);
    // The system itself must recognise the double-click, so no wait or pointer move may come
    // between the two clicks. The log is cleared after the first one to leave just what the second
    // causes.
    Button(MOUSEEVENTF_LEFTDOWN);
    Button(MOUSEEVENTF_LEFTUP);
    g_scrolls.clear();
    Button(MOUSEEVENTF_LEFTDOWN);
    Button(MOUSEEVENTF_LEFTUP);
    // The restore is reported as a single 4 with the default as its value. The second press must
    // not open a drag, so no 9, 5 or 8 appears.
    ASSERT_EQ((std::vector<int>{4}), Codes());
    EXPECT_EQ(20, g_scrolls[0].value);
    EXPECT_EQ(20, SendMessageW(w, KWCTL_GETPOS, 0, 0));
    DestroyWindow(w);
}

TEST_F(Trackbar, KeysWheelAndDoubleClick)
{
    // Style 1 makes the trackbar vertical, and there Up and Page Up send 0 and 2 instead of 1 and
    // 3. Right sends 1 in both directions.
    struct Case {
        DWORD style;
        WPARAM key;
        int code;
    } cases[] = {
        {0, VK_UP, 1},    {0, VK_DOWN, 0},    {0, VK_LEFT, 0},     {0, VK_RIGHT, 1},   {0, VK_F3, 0},
        {0, VK_F9, 1},    {0, VK_PRIOR, 3},   {0, VK_NEXT, 2},     {1, VK_UP, 0},      {1, VK_PRIOR, 2},
        {1, VK_RIGHT, 1}, {0, VK_HOME, 6},    {0, VK_END, 7},
    };
    for (const Case &c : cases) {
        memset(mem, 0, sizeof mem);
        // Width and height are swapped for the vertical rows so that the long side follows the
        // axis.
        TrackbarInst *t = Windowless(c.style, c.style ? 20 : 100, c.style ? 100 : 20);
        g_scrolls.clear();
        TrackbarInst_Message(t, WM_KEYDOWN, c.key, 1);
        // A key press reports exactly one code. No closing 8 comes with it, unlike the wheel
        // below.
        ASSERT_EQ(1u, g_scrolls.size()) << c.key;
        EXPECT_EQ(c.code, g_scrolls[0].code) << c.key << " style " << c.style;
        // The stepping of that code: Up and Page Up increase either way.
        const int v = TrackbarInst_DefScrollProc(t, c.code, 0, 1, 0);
        // The same key sends different codes per direction, so the result is compared with the
        // starting position 50: code 1 must raise a horizontal trackbar and code 0 a vertical one.
        if (c.key == VK_UP || c.key == VK_PRIOR) {
            EXPECT_GT(v, 50) << c.key;
        }
    }
    memset(mem, 0, sizeof mem);
    TrackbarInst *t = Windowless(0, 100, 20);
    g_scrolls.clear();
    // 240 is two wheel notches of 120. They give two page steps and then a single 8 for the whole
    // message.
    TrackbarInst_Message(t, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    EXPECT_EQ((std::vector<int>{3, 3, 8}), Codes());   // away from the user increases
    g_scrolls.clear();
    // Ctrl turns page steps into line steps. The cast packs -120 into the high word, where it is
    // read as a signed number, so code 0 lowers the value.
    TrackbarInst_Message(t, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, (WORD)-120), 0);
    EXPECT_EQ((std::vector<int>{0, 8}), Codes());

    g_scrolls.clear();
    TrackbarInst_Message(t, KWCTL_SETDEFAULT, 0, 20);
    TrackbarInst_Message(t, KWCTL_SETPOS, 0, 70);
    // Position 70 puts the thumb at 70 * 88 / 100 = 61, so its centre is taken from the rectangle.
    // A fixed x of 50 would now hit the track.
    const RECT r = TrackbarInst_GetThumbRect(t);
    TrackbarInst_Message(t, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, 10));
    EXPECT_EQ((std::vector<int>{4}), Codes());
    EXPECT_EQ(20, t->position);
}

TEST_F(Trackbar, ThumbImagesAndBitmap)
{
    HWND w = Windowed(KWTRKS_VERTICAL, 20, 20, 30, 120);
    ASSERT_NE(nullptr, w);
    TrackbarInst *t = (TrackbarInst *)GetWindowLongPtrW(w, 0);
    HIMAGELIST lists[3] = {ImageList_Create(16, 10, ILC_COLOR24, 2, 0), ImageList_Create(16, 10, ILC_COLOR24, 2, 0),
                           nullptr};
    // The thumb takes 10 pixels along the vertical axis and 16 across it, which matches the 16 x
    // 10 images in the lists.
    const int values[4] = {16, 10, 10, 16};
    EXPECT_EQ(1, TrackbarInst_SetThumbImageList(t, lists, values));
    EXPECT_EQ(10, t->thumbSize);
    EXPECT_EQ(16, t->rect.right - t->rect.left);   // narrowed across the axis
    // The same lists again change nothing and ask for no repaint.
    UpdateWindow(w);
    // Empties the update region, so that whatever GetUpdateRect finds afterwards can come from the
    // message alone.
    ValidateRect(w, nullptr);
    EXPECT_EQ(1, SendMessageW(w, 1579, (WPARAM)lists, (LPARAM)values));
    RECT upd;
    EXPECT_FALSE(GetUpdateRect(w, &upd, FALSE));

    HDC screen = GetDC(nullptr);
    // Made from the screen DC because a fresh memory DC would give a monochrome bitmap. The bitmap
    // does not depend on that DC, which can be released at once.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 24);
    ReleaseDC(nullptr, screen);
    // The call returns the bitmap that was set before: null the first time, bmp itself the second.
    EXPECT_EQ(nullptr, TrackbarInst_SetThumbBitmap(t, bmp, nullptr));
    // The reply packs the size, width 16 in the low word and height 24 in the high word.
    EXPECT_EQ(MAKELONG(16, 24), SendMessageW(w, 1576, 0, 0));
    EXPECT_EQ(0u, t->flags & KWTRKF_COMPACT);
    EXPECT_EQ(bmp, TrackbarInst_SetThumbBitmap(t, bmp, nullptr));
    // A height of 121 instead of 120 forces a new layout, after which the thumb must still have
    // the bitmap's 24 pixels.
    SetWindowPos(w, nullptr, 0, 0, 30, 121, SWP_NOMOVE | SWP_NOZORDER);
    const RECT r = TrackbarInst_GetThumbRect(t);
    EXPECT_EQ(24, r.bottom - r.top);
    DestroyWindow(w);
    // The test made the bitmap and the lists and frees them itself, after the window that draws
    // with them is gone.
    DeleteObject(bmp);
    ImageList_Destroy(lists[0]);
    ImageList_Destroy(lists[1]);
}

TEST_F(Trackbar, CompactPaintingPixels)
{
    TrackbarInst *t = Windowless(0, 100, 20);
    TrackbarInst_Message(t, KWCTL_SETPOS, 0, 25);
    Canvas canvas(100, 20);
    HDC dc = canvas.dc;
    RECT all = {0, 0, 100, 20};
    // White marks the pixels that drawing leaves alone, which the corner and the disabled checks
    // below depend on.
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    TrackbarInst_Draw(t, dc);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    // The bar colour is the average of face and text in each channel, computed from the current
    // system colours so that the test holds under any colour scheme.
    const COLORREF bar = RGB((GetRValue(face) + GetRValue(text)) / 2, (GetGValue(face) + GetGValue(text)) / 2,
                             (GetBValue(face) + GetBValue(text)) / 2);
    // Track y 8..11 (inner row 9..10): the value bar left of the thumb, the face right of it.
    EXPECT_EQ(bar, GetPixel(dc, 10, 9));
    EXPECT_EQ(face, GetPixel(dc, 80, 9));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), GetPixel(dc, 80, 8));
    // Thumb at 22..34 x 1..19 with its frame and no corners.
    const RECT r = TrackbarInst_GetThumbRect(t);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), GetPixel(dc, r.left, 10));
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, r.left, r.top));
    // Disabled: no drawn thumb.
    TrackbarInst_Message(t, WM_ENABLE, 0, 0);
    // Refilled so that the thumb drawn before cannot be mistaken for one drawn now.
    FillRect(dc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    TrackbarInst_Draw(t, dc);
    // Row 4 lies inside the thumb's 1..19 but above the track's 8..11, so white there means that
    // no thumb edge was drawn.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc, r.left, 4));
}

TEST_F(Trackbar, ControllerSessionEndsWithItsInstance)
{
    Controller c;
    c.tables[0][0] = {KWCTL_MAP_FOLLOW, 0, 10000, 0, 1, 10000, 0, 0};
    c.tables[0][1] = {KWCTL_MAP_FOLLOW, 8, 10000, 0, 9, 10000, 0, 0};   // no such axes
    HWND w = Windowed(0, 20, 20, 100, 20);
    ASSERT_NE(nullptr, w);
    TrackbarInst *t = (TrackbarInst *)GetWindowLongPtrW(w, 0);
    SendMessageW(w, KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)&c.state);
    // The high bit of a button byte means pressed in DirectInput's joystick state.
    c.state.joy.rgbButtons[0] = 0x80;
    // An accepted button makes this trackbar the target in the host's record, and that pointer
    // must not outlive the instance.
    EXPECT_EQ(1, SendMessageW(w, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(t, c.state.pTarget);
    // Axes past the sliders and buttons past the table are refused.
    g_notes.clear();
    // Five refusals follow, each returning 0 and sending the host one notification. The huge index
    // and the -1 try the range check with values that would turn negative or wrap if narrowed.
    // Button 1 is inside the table, but its entry names the axes 8 and 9.
    EXPECT_EQ(0, SendMessageW(w, KWCTL_CONTROLLER_AXIS, 8, 0));
    EXPECT_EQ(0, SendMessageW(w, KWCTL_CONTROLLER_AXIS, 0x7FFFFFFF, 0));
    EXPECT_EQ(0, SendMessageW(w, KWCTL_CONTROLLER_BUTTON, 1, 0x80));
    EXPECT_EQ(0, SendMessageW(w, KWCTL_CONTROLLER_BUTTON, 32, 0x80));
    EXPECT_EQ(0, SendMessageW(w, KWCTL_CONTROLLER_BUTTON, (WPARAM)-1, 0x80));
    EXPECT_EQ(5u, g_notes.size());

    DestroyWindow(w);
    EXPECT_EQ(nullptr, c.state.pTarget);   // the spring follows no destroyed instance
    // g_kwTrackbarController is shared by all trackbars, so a state left here would be picked up
    // by the next one.
    EXPECT_EQ(nullptr, g_kwTrackbarController.state);
    // Another trackbar has no session until it attaches one.
    TrackbarInst *other = Windowless(0, 100, 20);
    g_scrolls.clear();
    EXPECT_EQ(0, TrackbarInst_Message(other, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(0, TrackbarInst_Message(other, KWCTL_CONTROLLER_REAPPLY, 0, 0));
    EXPECT_TRUE(g_scrolls.empty());

    // A windowless session ends when its host goes.
    TrackbarInst_Message(other, KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)&c.state);
    // The same message that returned 0 a moment ago now succeeds, which shows that attaching was
    // the missing step.
    EXPECT_EQ(1, TrackbarInst_Message(other, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(other, c.state.pTarget);
    // A windowless trackbar has no window of its own to report its end, so the session is tied to
    // the host window.
    DestroyWindow(host);
    // Cleared so that TearDown does not destroy the host a second time.
    host = nullptr;
    EXPECT_EQ(0, TrackbarInst_Message(other, KWCTL_CONTROLLER_REAPPLY, 0, 0));
    EXPECT_EQ(nullptr, g_kwTrackbarController.state);
    // The host's record may have gone with its window: it is left as it was.
    EXPECT_EQ(other, c.state.pTarget);
}

// Memory that faults on any access once released, as a host's freed block may.
void *Pages(size_t size)
{
    // Whole pages are used because a released heap block often stays readable, which would hide a
    // late access. Fresh pages also come zeroed, so the callers need no memset before
    // TrackbarInst_Init.
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

TEST_F(Trackbar, ControllerOutlivesAFreedWindowlessTrackbarButNotItsHost)
{
    // Built in place so that the record can vanish under the session later. VirtualFree gives back
    // the pages without running a destructor.
    Controller *c = new (Pages(sizeof(Controller))) Controller();
    c->tables[0][0] = {KWCTL_MAP_FOLLOW, 0, 10000, 0, 1, 10000, 0, 0};
    c->state.joy.rgbButtons[0] = 0x80;
    RECT rc = {0, 0, 100, 20};
    // The grid frees a windowless trackbar without telling it (there is no Deinit).
    TrackbarInst *freed = (TrackbarInst *)Pages(KWCTL_TRACKBAR_SIZE);
    ASSERT_TRUE(TrackbarInst_Init(freed, 0, &rc, host, 1, RecordTrackbar, nullptr));
    TrackbarInst_Message(freed, KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)&c->state);
    EXPECT_EQ(1, TrackbarInst_Message(freed, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(freed, c->state.pTarget);
    VirtualFree(freed, 0, MEM_RELEASE);
    // Just the address is compared, the memory behind it is gone. The session must have dropped
    // this instance after handling the button, or the next message would reach into released
    // pages.
    EXPECT_NE((const void *)freed, g_kwTrackbarController.sessionInst);

    // The host's session goes on for its other trackbars.
    TrackbarInst *live = Windowless(0, 100, 20);
    // Moves the new trackbar away from 50, so that the 50 expected below must come from the
    // controller.
    TrackbarInst_Message(live, KWCTL_SETPOS, 1, 20);
    // No attach is sent to this trackbar. The button works because the session opened by the freed
    // one belongs to the host they share.
    EXPECT_EQ(1, TrackbarInst_Message(live, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(live, c->state.pTarget);
    EXPECT_EQ(50, live->position);

    // The host goes and its record with it: nothing reads or writes the record afterwards.
    DestroyWindow(host);
    host = nullptr;
    // From here a read or write through the old state pointer faults and ends the test run. The
    // host is destroyed first, so its end is already visible when the record goes.
    VirtualFree(c, 0, MEM_RELEASE);
    HWND other = CreateWindowExW(0, kHostClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, other);
    memset(mem, 0, sizeof mem);
    // The same memory becomes a trackbar of a different host, which has attached no controller and
    // must not inherit the old session.
    ASSERT_TRUE(TrackbarInst_Init(live, 0, &rc, other, 2, RecordTrackbar, nullptr));
    TrackbarInst_Message(live, KWCTL_SETPOS, 1, 70);
    // Focus changes and the reapply are sent to give the control a chance to touch the old record.
    // Arriving at the checks below without a fault is part of the result.
    TrackbarInst_Message(live, WM_SETFOCUS, 0, 0);
    TrackbarInst_Message(live, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(0, TrackbarInst_Message(live, KWCTL_CONTROLLER_REAPPLY, 0, 0));
    EXPECT_EQ(nullptr, g_kwTrackbarController.state);
    DestroyWindow(other);
}

// A trackbar narrowed for its image lists paints where it is hit.
TEST_F(Trackbar, WindowedImageListThumbPaintsAtItsRectangle)
{
    HWND w = Windowed(KWTRKS_VERTICAL, 20, 20, 40, 120);
    ASSERT_NE(nullptr, w);
    TrackbarInst *t = (TrackbarInst *)GetWindowLongPtrW(w, 0);
    HIMAGELIST list = ImageList_Create(16, 10, ILC_COLOR24, 2, 0);
    HDC screen = GetDC(nullptr);
    // 32 x 10 holds two images of 16 x 10 side by side, and ImageList_Add splits the bitmap by the
    // list's image width.
    HBITMAP red = CreateCompatibleBitmap(screen, 32, 10);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, red);
    RECT all = {0, 0, 32, 10};
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, brush);
    // A bitmap can be selected into one DC at a time, so it is taken out here before the image
    // list needs it.
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_Add(list, red, nullptr);
    // All three entries share one list, so the thumb is red whichever of them is drawn.
    HIMAGELIST lists[3] = {list, list, list};
    const int values[4] = {16, 10, 10, 16};
    EXPECT_EQ(1, TrackbarInst_SetThumbImageList(t, lists, values));
    ASSERT_EQ(12, t->rect.left);   // (40 - 16) / 2
    // Paints at once, without waiting for a message loop, because the pixels are read from the
    // window right afterwards.
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const RECT r = TrackbarInst_GetThumbRect(t);
    HDC wdc = GetDC(w);
    const int y = (r.top + r.bottom) / 2;
    // Columns 1 and 14 lie near both edges of the 16-pixel thumb and must be red, while the column
    // 2 pixels before it must not be. An image drawn without the offset of 12 would fail the check
    // at 14.
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(wdc, r.left + 1, y));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(wdc, r.left + 14, y));
    EXPECT_NE(RGB(255, 0, 0), GetPixel(wdc, r.left - 2, y));
    ReleaseDC(w, wdc);
    DestroyWindow(w);
    ImageList_Destroy(list);
    DeleteObject(red);
    DeleteObject(brush);
}

}  // namespace

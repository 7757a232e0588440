// Monitors: the single-monitor stand-ins and the centring, clipping and visibility helpers.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/monitors_internal.h"
#include "test_windows.h"

namespace {

// Checks the monitor functions in two modes. The fixture cases switch the library to its built-in
// fallbacks, which know one monitor, KW_PRIMARY_MONITOR, and the other cases use whatever the
// library has selected, normally the system's functions. Expected values come from TestScreenRect
// and TestWorkArea instead of fixed sizes, and they assume a single monitor whose top-left corner
// is at 0,0. For enumeration, LogMonitor records what it is given in an EnumLog and returns the
// log's answer, so a case can check both the arguments and the way the result is passed on.
struct EnumLog {
    int calls = 0;
    HMONITOR hMonitor = NULL;
    RECT rc = {};
    BOOL answer = 7;
};

// The log travels through lData. The rectangle is copied because the pointer is only good during
// the call.
BOOL CALLBACK LogMonitor(HMONITOR hMonitor, HDC, LPRECT prc, LPARAM lData)
{
    EnumLog *p = reinterpret_cast<EnumLog *>(lData);
    p->calls++;
    p->hMonitor = hMonitor;
    p->rc = *prc;
    return p->answer;
}

bool SameRect(const RECT &a, const RECT &b)
{
    return EqualRect(&a, &b) != 0;
}

// TearDown switches the fallbacks off again; otherwise the later cases that expect the system's
// monitor handles would get KW_PRIMARY_MONITOR.
class MonitorFallbacks : public ::testing::Test {
protected:
    void SetUp() override { KwMonitor_UseFallbacks(TRUE); }
    void TearDown() override { KwMonitor_UseFallbacks(FALSE); }
};

TEST_F(MonitorFallbacks, FromPointAndRect)
{
    RECT s = TestScreenRect();
    // The right and bottom edges lie outside the screen: s.right - 1 is the last column on it and
    // s.right is already off. Off the screen, the flags decide between NULL and the primary
    // monitor.
    struct { POINT pt; DWORD flags; HMONITOR expected; } points[] = {
        { { -5, 10 }, MONITOR_DEFAULTTONULL, NULL },
        { { -5, 10 }, MONITOR_DEFAULTTONEAREST, KW_PRIMARY_MONITOR },
        { { -5, 10 }, MONITOR_DEFAULTTOPRIMARY, KW_PRIMARY_MONITOR },
        { { 0, 0 }, MONITOR_DEFAULTTONULL, KW_PRIMARY_MONITOR },
        { { s.right - 1, s.bottom - 1 }, MONITOR_DEFAULTTONULL, KW_PRIMARY_MONITOR },
        { { s.right, 5 }, MONITOR_DEFAULTTONULL, NULL },
        { { 5, s.bottom }, MONITOR_DEFAULTTONULL, NULL },
    };
    for (const auto &c : points)
        EXPECT_EQ(c.expected, KwMonitor_MonitorFromPoint(c.pt, c.flags)) << c.pt.x << "," << c.pt.y;

    // Rectangles must share at least one pixel with the screen. One that ends at 0 only touches it
    // and misses; one that ends at 1 covers column 0 and hits.
    struct { RECT rc; DWORD flags; HMONITOR expected; } rects[] = {
        { { -100, 10, 0, 20 }, MONITOR_DEFAULTTONULL, NULL },              // right edge at 0
        { { -100, 10, 1, 20 }, MONITOR_DEFAULTTONULL, KW_PRIMARY_MONITOR },
        { { -100, 10, 0, 20 }, MONITOR_DEFAULTTOPRIMARY, KW_PRIMARY_MONITOR },
        { { s.right, 0, s.right + 50, 50 }, MONITOR_DEFAULTTONULL, NULL },
        { { 10, s.bottom - 1, 20, s.bottom + 9 }, MONITOR_DEFAULTTONULL, KW_PRIMARY_MONITOR },
    };
    for (const auto &c : rects)
        EXPECT_EQ(c.expected, KwMonitor_MonitorFromRect(&c.rc, c.flags)) << c.rc.left << "," << c.rc.top;
}

TEST_F(MonitorFallbacks, FromWindow)
{
    // The second window lies wholly above and to the left of the screen, so the flag alone decides
    // what is returned for it.
    TestWindow on(100, 100, 50, 50), off(-3000, -3000, 50, 50);
    ASSERT_TRUE(on && off);
    EXPECT_EQ(KW_PRIMARY_MONITOR, KwMonitor_MonitorFromWindow(on, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(NULL, KwMonitor_MonitorFromWindow(off, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(KW_PRIMARY_MONITOR, KwMonitor_MonitorFromWindow(off, MONITOR_DEFAULTTONEAREST));
}

TEST_F(MonitorFallbacks, MonitorInfo)
{
    MONITORINFOEXW mi;
    // The filler 0x58 makes each untouched WCHAR read 0x5858, which shows below that the short
    // structure leaves szDevice alone.
    FillMemory(&mi, sizeof(mi), 0x58);
    mi.cbSize = sizeof(MONITORINFO);   // 40: no device name
    ASSERT_TRUE(KwMonitor_GetMonitorInfo(KW_PRIMARY_MONITOR, &mi));
    EXPECT_TRUE(SameRect(TestScreenRect(), mi.rcMonitor));
    EXPECT_TRUE(SameRect(TestWorkArea(), mi.rcWork));
    EXPECT_EQ((DWORD)MONITORINFOF_PRIMARY, mi.dwFlags);
    EXPECT_EQ(0x5858, mi.szDevice[0]);

    // The size in cbSize tells the function which structure it was given; with the larger one the
    // device name is filled in too.
    mi.cbSize = sizeof(MONITORINFOEXW);
    ASSERT_TRUE(KwMonitor_GetMonitorInfo(KW_PRIMARY_MONITOR, &mi));
    EXPECT_STREQ(L"DISPLAY", mi.szDevice);

    // One byte less than the smaller structure is refused, as are an unknown handle and a null
    // pointer.
    mi.cbSize = sizeof(MONITORINFO) - 1;
    EXPECT_FALSE(KwMonitor_GetMonitorInfo(KW_PRIMARY_MONITOR, &mi));
    mi.cbSize = sizeof(MONITORINFO);
    EXPECT_FALSE(KwMonitor_GetMonitorInfo((HMONITOR)(ULONG_PTR)0x1234, &mi));
    EXPECT_FALSE(KwMonitor_GetMonitorInfo(KW_PRIMARY_MONITOR, NULL));
}

TEST_F(MonitorFallbacks, Enumeration)
{
    EXPECT_FALSE(KwMonitor_EnumDisplayMonitors(NULL, NULL, NULL, 0));

    EnumLog all;
    // The 7 is the callback's own answer. A plain TRUE would be 1, so this shows that the answer
    // is handed through unchanged.
    EXPECT_EQ(7, KwMonitor_EnumDisplayMonitors(NULL, NULL, LogMonitor, (LPARAM)&all));
    EXPECT_EQ(1, all.calls);
    EXPECT_EQ(KW_PRIMARY_MONITOR, all.hMonitor);
    EXPECT_TRUE(SameRect(TestScreenRect(), all.rc));

    EnumLog clipped;
    RECT clip = { -50, 100, 200, 300 };
    // The callback gets the part of the clip rectangle that lies on the screen: the left edge
    // moves from -50 to 0 and the other edges stay.
    EXPECT_EQ(7, KwMonitor_EnumDisplayMonitors(NULL, &clip, LogMonitor, (LPARAM)&clipped));
    RECT expected = { 0, 100, 200, 300 };
    EXPECT_TRUE(SameRect(expected, clipped.rc));

    EnumLog none;
    RECT away = { -500, -500, -400, -400 };
    // With nothing in common the callback is not called, and the enumeration still succeeds.
    EXPECT_TRUE(KwMonitor_EnumDisplayMonitors(NULL, &away, LogMonitor, (LPARAM)&none));
    EXPECT_EQ(0, none.calls);

    // A DC cuts the screen to its own clip box.
    HDC hdc = CreateCompatibleDC(NULL);
    HBITMAP hbm = CreateCompatibleBitmap(hdc, 64, 32);
    // The selected bitmap gives the memory DC its size, 64 by 32, and with it the clip box
    // expected below.
    HGDIOBJ old = SelectObject(hdc, hbm);
    EnumLog withDc;
    EXPECT_EQ(7, KwMonitor_EnumDisplayMonitors(hdc, NULL, LogMonitor, (LPARAM)&withDc));
    RECT bitmap = { 0, 0, 64, 32 };
    EXPECT_TRUE(SameRect(bitmap, withDc.rc));
    // The old bitmap goes back first, because a bitmap cannot be deleted while it is selected into
    // a DC.
    SelectObject(hdc, old);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

TEST_F(MonitorFallbacks, PointOnScreen)
{
    EXPECT_TRUE(KwMonitor_IsPointOnScreen(POINT{ 10, 10 }));
    EXPECT_FALSE(KwMonitor_IsPointOnScreen(POINT{ -1, 10 }));
}

TEST(Monitors, SystemHasOneMonitor)
{
    // The module handle passed here is passed to KwMonitor_Terminate again below, which pairs the
    // two calls.
    KwMonitor_Initialize(GetModuleHandleW(NULL));
    POINT pt = { 10, 10 };
    HMONITOR h = KwMonitor_MonitorFromPoint(pt, MONITOR_DEFAULTTONULL);
    ASSERT_NE((HMONITOR)NULL, h);
    EXPECT_NE(KW_PRIMARY_MONITOR, h);   // the system's own function is in the slot
    MONITORINFO mi = { sizeof(mi) };
    ASSERT_TRUE(KwMonitor_GetMonitorInfo(h, &mi));
    EXPECT_TRUE(SameRect(TestScreenRect(), mi.rcMonitor));
    EXPECT_TRUE(KwMonitor_Terminate(GetModuleHandleW(NULL)));

    RECT rc;
    // A point off the screen still finds a rectangle, that of the nearest monitor. The last
    // argument picks the whole monitor when FALSE and the work area when TRUE.
    ASSERT_TRUE(KwMonitor_GetMonitorRectFromPt(-100, -100, &rc, FALSE));   // nearest
    EXPECT_TRUE(SameRect(TestScreenRect(), rc));
    ASSERT_TRUE(KwMonitor_GetMonitorRectFromPt(5, 5, &rc, TRUE));
    EXPECT_TRUE(SameRect(TestWorkArea(), rc));
    EXPECT_FALSE(KwMonitor_GetMonitorRect(NULL, NULL, FALSE));
}

TEST(Monitors, CentreAndClipRectangles)
{
    RECT s = TestScreenRect();
    RECT rc = { 0, 0, 200, 100 };
    // Centring moves the rectangle and keeps its size. On a screen 1920 by 1080, 200 by 100 ends
    // up at left 860 and top 490.
    ASSERT_TRUE(KwMonitor_CenterRectToMonitor(NULL, &rc, FALSE));
    EXPECT_EQ((s.right - 200) / 2, rc.left);
    EXPECT_EQ((s.bottom - 100) / 2, rc.top);
    EXPECT_EQ(rc.left + 200, rc.right);
    EXPECT_EQ(rc.top + 100, rc.bottom);

    // A rectangle is shifted back, not cut. On a screen 1920 wide, one from 1840 to 2140 moves to
    // 1620..1920. One that is too wide is set against the left edge and may run past the right.
    struct { RECT in; RECT out; } cases[] = {
        { { s.right - 80, 10, s.right + 220, 60 }, { s.right - 300, 10, s.right, 60 } },   // past the right
        { { -40, -30, 60, 20 }, { 0, 0, 100, 50 } },                                        // past top-left
        { { 300, 200, 300 + s.right + 100, 260 }, { 0, 200, s.right + 100, 260 } },         // wider: left edge
        { { 10, 20, 110, 70 }, { 10, 20, 110, 70 } },                                       // inside: unchanged
    };
    for (const auto &c : cases) {
        RECT r = c.in;
        // The function returns the bottom edge after the move, not a success flag.
        EXPECT_EQ(c.out.bottom, KwMonitor_ClipRectToMonitor(NULL, &r, FALSE));
        EXPECT_TRUE(SameRect(c.out, r)) << c.in.left << "," << c.in.top << " -> " << r.left << "," << r.top;
    }
}

TEST(Monitors, CentreClipAndRescueWindows)
{
    RECT s = TestScreenRect(), work = TestWorkArea();
    TestWindow w(0, 0, 200, 100);
    ASSERT_TRUE(w);
    ASSERT_TRUE(KwMonitor_CenterWindow(w));
    RECT rc = w.Rect();
    EXPECT_EQ((s.right - 200) / 2, rc.left);
    EXPECT_EQ((s.bottom - 100) / 2, rc.top);
    EXPECT_EQ(200, rc.right - rc.left);

    // This leaves only 50 by 20 pixels of the window on the screen, so clipping must move it both
    // left and up.
    SetWindowPos(w, NULL, s.right - 50, s.bottom - 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(s.bottom, KwMonitor_ClipWindowToMonitor(w, w, FALSE));
    rc = w.Rect();
    EXPECT_EQ(s.right - 200, rc.left);
    EXPECT_EQ(s.bottom - 100, rc.top);

    // A window off every monitor is brought into the work area; a visible one stays.
    SetWindowPos(w, NULL, -1000, -1000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_FALSE(KwMonitor_IsWindowOnScreen(w));
    // Coming from above and to the left, the window stops at the top-left corner of the work area,
    // which need not be that of the screen.
    ASSERT_TRUE(KwMonitor_MakeSureWindowIsVisible(w));
    rc = w.Rect();
    EXPECT_EQ(work.left, rc.left);
    EXPECT_EQ(work.top, rc.top);
    EXPECT_TRUE(KwMonitor_IsWindowOnScreen(w));
    // A window that is already visible must keep its place, so a position other than the corner is
    // used.
    SetWindowPos(w, NULL, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    KwMonitor_MakeSureWindowIsVisible(w);
    EXPECT_EQ(30, w.Rect().left);
    EXPECT_FALSE(KwMonitor_MakeSureWindowIsVisible(NULL));
}

TEST(Monitors, VisibilityTests)
{
    RECT s = TestScreenRect();
    // The last rectangle covers just the final column of the screen, which is enough to count as
    // visible.
    RECT on = { 10, 10, 20, 20 }, off = { -500, -500, -400, -400 }, edge = { s.right - 1, 0, s.right + 50, 10 };
    EXPECT_TRUE(KwMonitor_IsRectOnScreen(&on));
    EXPECT_FALSE(KwMonitor_IsRectOnScreen(&off));
    EXPECT_TRUE(KwMonitor_IsRectOnScreen(&edge));
    EXPECT_FALSE(KwMonitor_IsRectOnScreen(NULL));

    struct { POINT pt; BOOL on; } points[] = {
        { { 0, 0 }, TRUE }, { { s.right - 1, s.bottom - 1 }, TRUE }, { { s.right, 0 }, FALSE }, { { -1, 5 }, FALSE },
    };
    for (const auto &c : points)
        EXPECT_EQ(c.on, KwMonitor_IsPointOnScreen(c.pt)) << c.pt.x << "," << c.pt.y;
}

} // namespace

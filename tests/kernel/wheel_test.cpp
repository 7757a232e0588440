// Mouse wheel forwarding, scrolling by the wheel setting, the mouse driver's exception list and
// middle-button auto-scroll. Timer steps are driven by sending the timer message directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/wheel_internal.h"
#include "test_windows.h"

namespace {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages received by every Recorder window, in order of arrival. Tests clear it between steps,
// so counts refer to the last step.
std::vector<Logged> g_log;
// Called from within the delivery of a wheel message, so a test can act while the sender is still
// waiting. It may hold references to a test's locals, which is why TearDown empties it.
std::function<void(HWND, WPARAM, LPARAM)> g_onWheel;
const WCHAR kRecorder[] = L"KwWheelTestRecorder";

// WM_MOUSEFIRST is WM_MOUSEMOVE, so adding 1 leaves moves out. The tests place the real mouse
// pointer, and the moves this causes would upset the counts.
bool Logs(UINT msg)
{
    return msg == WM_HSCROLL || msg == WM_VSCROLL || msg == WM_MOUSEWHEEL ||
           (msg >= WM_MOUSEFIRST + 1 && msg <= WM_XBUTTONDBLCLK);
}

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (Logs(msg)) {
        // Logged before the callback runs, so a message sent from inside the callback comes after
        // this one in the list.
        g_log.push_back({ hwnd, msg, wParam, lParam });
        if (msg == WM_MOUSEWHEEL && g_onWheel)
            g_onWheel(hwnd, wParam, lParam);
        return (LRESULT)g_log.size();   // tells the answers of successive messages apart
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Windows of a class of our own: a static control is transparent to hit tests.
LPCWSTR Recorder()
{
    // A class name can be registered once in a process, so later calls just return the name. After
    // a failure the flag stays false and the next call tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = RecorderProc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = kRecorder;
        registered = RegisterClassW(&wc) != 0;
    }
    return kRecorder;
}

// Delivers what is waiting in the thread's queue. Sent messages are logged at once, but posted
// ones would be missed by a check made before this.
void Pump()
{
    MSG m;
    while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

// Picks one kind of message in order of arrival and leaves the log as it is, so the same step can
// be checked for several kinds.
std::vector<Logged> Taken(UINT msg)
{
    std::vector<Logged> out;
    for (const Logged &l : g_log)
        if (l.msg == msg)
            out.push_back(l);
    return out;
}

// Wheel messages carry screen coordinates, unlike button messages, which carry client coordinates.
LPARAM ScreenPoint(HWND hwnd, int x, int y)
{
    POINT pt = { x, y };
    ClientToScreen(hwnd, &pt);
    return MAKELPARAM(pt.x, pt.y);
}

// Range 0 to 100 with a page of 10: the range is larger than the page, so there is something to
// scroll.
void GiveScrollRange(HWND hwnd, int bar)
{
    SCROLLINFO si = { sizeof(si), SIF_RANGE | SIF_PAGE, 0, 100, 10, 0, 0 };
    SetScrollInfo(hwnd, bar, &si, FALSE);
}

// Holds Shift in the thread's key state for the scope.
class ShiftHeld {
public:
    ShiftHeld()
    {
        // SetKeyboardState replaces the whole table of 256 keys, so all of it is saved, and just
        // the Shift entries are changed in the copy.
        GetKeyboardState(m_saved);
        BYTE keys[256];
        memcpy(keys, m_saved, sizeof(keys));
        // The high bit marks a key as down. This is the calling thread's table, so GetKeyState
        // sees it while the physical keyboard state stays as it was.
        keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
        SetKeyboardState(keys);
    }
    ~ShiftHeld() { SetKeyboardState(m_saved); }

private:
    BYTE m_saved[256];
};

// Sets the user's wheel scroll lines for the scope.
class WheelLines {
public:
    // The last argument of 0 keeps the change out of the user's profile, but it holds for the
    // whole desktop until the destructor puts the old value back.
    explicit WheelLines(UINT lines)
    {
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &m_saved, 0);
        SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, lines, NULL, 0);
    }
    ~WheelLines() { SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, m_saved, NULL, 0); }

private:
    // Stands if the setting can't be read, so the destructor still writes a usable value.
    UINT m_saved = 3;
};

class WheelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_onWheel = nullptr;
        // Forwarding is a switch that outlives a test, and some tests turn it off or give it an
        // odd value. It is set on both before and after each test.
        KwWheel_UpdatePrefs(TRUE);
    }
    void TearDown() override
    {
        g_onWheel = nullptr;
        KwWheel_UpdatePrefs(TRUE);
        if (GetCapture())
            ReleaseCapture();
    }
};

// ---- scrolling

struct ScrollCase {
    // Bar 1 is horizontal and 2 vertical. Direction 1 is up or left.
    int bar, direction, count;
    UINT msg;
    WORD code;
    size_t sent;
};

TEST_F(WheelTest, ScrollWindowSendsLimitedLineMessages)
{
    const ScrollCase cases[] = {
        { 2, 1, 9, WM_VSCROLL, SB_LINEUP, 5 },       // more than 5 is cut to 5
        { 2, 2, 2, WM_VSCROLL, SB_LINEDOWN, 2 },
        { 2, 7, 1, WM_VSCROLL, SB_LINEDOWN, 1 },     // any direction but 1 is down
        { 1, 1, 3, WM_HSCROLL, SB_LINELEFT, 3 },
        { 1, 2, -4, WM_HSCROLL, SB_LINERIGHT, 5 },   // a negative count counts as 5
        { 2, 1, 0, WM_VSCROLL, SB_LINEUP, 0 },
        { 3, 1, 2, WM_VSCROLL, SB_LINEUP, 0 },       // no such bar
    };
    TestWindow w(10, 10, 100, 100, WS_POPUP, NULL, Recorder());
    for (const ScrollCase &c : cases) {
        g_log.clear();
        LRESULT r = KwWheel_ScrollWindow(w, c.bar, c.direction, c.count);
        ASSERT_EQ(c.sent, g_log.size()) << c.bar << " " << c.direction << " " << c.count;
        for (const Logged &l : g_log) {
            EXPECT_EQ(c.msg, l.msg);
            EXPECT_EQ(c.code, LOWORD(l.wParam));
            EXPECT_EQ(0, l.lParam);
        }
        // RecorderProc answers with the length of the log, which was cleared for this case. Five
        // messages make the last answer 5, and with none sent the result is 0.
        EXPECT_EQ((LRESULT)c.sent, r) << "the answer to the last message";
    }
    EXPECT_EQ(0, KwWheel_ScrollWindow(NULL, 2, 1, 1));
}

TEST_F(WheelTest, DefaultBarFollowsScrollBarsAndShift)
{
    TestWindow none(10, 10, 100, 100, WS_POPUP | WS_VSCROLL, NULL, Recorder());   // bar without a range
    TestWindow vert(10, 10, 100, 100, WS_POPUP | WS_VSCROLL, NULL, Recorder());
    TestWindow horz(10, 10, 100, 100, WS_POPUP | WS_HSCROLL, NULL, Recorder());
    TestWindow both(10, 10, 100, 100, WS_POPUP | WS_HSCROLL | WS_VSCROLL, NULL, Recorder());
    // A standard scroll bar starts with the range 0 to 100, so the style alone would count as
    // scrollable. An empty range has to be set to get a bar that can't scroll.
    SCROLLINFO empty = { sizeof(empty), SIF_RANGE, 0, 0, 0, 0, 0 };
    SetScrollInfo(none, SB_VERT, &empty, FALSE);
    GiveScrollRange(vert, SB_VERT);
    GiveScrollRange(horz, SB_HORZ);
    GiveScrollRange(both, SB_VERT);
    GiveScrollRange(both, SB_HORZ);

    // Shift turns the wheel to the horizontal bar just where that bar can scroll: the window with
    // both bars changes, the one with a vertical bar alone does not.
    struct {
        HWND hwnd;
        bool shift;
        UINT msg;   // 0: nothing sent
    } cases[] = {
        { none, false, 0 },       { vert, false, WM_VSCROLL }, { vert, true, WM_VSCROLL },
        { horz, false, WM_HSCROLL }, { both, false, WM_VSCROLL }, { both, true, WM_HSCROLL },
    };
    for (const auto &c : cases) {
        g_log.clear();
        {
            // Shift is held for the call alone and is back to its former state before the checks
            // run.
            std::optional<ShiftHeld> shift;
            if (c.shift)
                shift.emplace();
            // The count is given, so the user's wheel setting has no part in the result.
            KwWheel_ScrollWindow(c.hwnd, KW_WHEEL_DEFAULT, 2, 2);
        }
        if (!c.msg) {
            EXPECT_TRUE(g_log.empty());
            continue;
        }
        ASSERT_EQ(2u, g_log.size());
        EXPECT_EQ(c.msg, g_log[0].msg) << "shift " << c.shift;
    }
}

TEST_F(WheelTest, DefaultCountFollowsTheWheelSetting)
{
    // The page setting is a huge number, not a line count, and has to become one page message. For
    // the horizontal bar the setting makes no difference.
    struct {
        UINT lines;
        int bar, direction;
        WORD code;
        size_t sent;
    } cases[] = {
        { 7, 2, 2, SB_LINEDOWN, 7 },    // the setting, not cut to 5
        { 0, 2, 1, SB_LINEUP, 3 },      // 0 counts as 3
        { WHEEL_PAGESCROLL, 2, 2, SB_PAGEDOWN, 1 },
        { WHEEL_PAGESCROLL, 2, 1, SB_PAGEUP, 1 },
        { 7, 1, 2, SB_LINERIGHT, 1 },   // horizontal: one line
        { WHEEL_PAGESCROLL, 1, 1, SB_LINELEFT, 1 },
    };
    for (const auto &c : cases) {
        WheelLines lines(c.lines);
        // A new window each time: the setting is read again for another window.
        TestWindow w(10, 10, 100, 100, WS_POPUP, NULL, Recorder());
        g_log.clear();
        KwWheel_ScrollWindow(w, c.bar, c.direction, KW_WHEEL_DEFAULT);
        ASSERT_EQ(c.sent, g_log.size()) << c.lines << " bar " << c.bar;
        for (const Logged &l : g_log)
            EXPECT_EQ(c.code, LOWORD(l.wParam));
    }
}

// ---- forwarding to the window under the mouse

class HoverTest : public WheelTest {
protected:
    void SetUp() override
    {
        WheelTest::SetUp();
        SetFocus(m_focused);
        // A fatal failure here keeps the test body from running, which would fail in confusing
        // ways without the focus.
        ASSERT_EQ((HWND)m_focused, GetFocus());
    }
    // The two windows stand side by side without overlap, and both are visible because a hit test
    // passes over hidden windows.
    TestWindow m_focused { 500, 400, 100, 100, WS_POPUP | WS_VISIBLE, NULL, Recorder() };
    TestWindow m_hover { 700, 400, 100, 100, WS_POPUP | WS_VISIBLE, NULL, Recorder() };
    // One notch away from the user, with no keys or buttons in the low word.
    const WPARAM m_wheel = MAKEWPARAM(0, WHEEL_DELTA);
};

TEST_F(HoverTest, PassesToTheWindowUnderTheMouseOnce)
{
    LPARAM over = ScreenPoint(m_hover, 50, 50);
    // The hover window starts at 700, 400 and has no border, so its client point 50, 50 is 750,
    // 450 on the screen. If another window covers that point the test stops here.
    ASSERT_EQ((HWND)m_hover, WindowFromPoint(POINT { 750, 450 }));
    EXPECT_TRUE(KwWheel_PassToHover(m_focused, m_wheel, over));
    ASSERT_EQ(1u, g_log.size());
    EXPECT_EQ((HWND)m_hover, g_log[0].hwnd);
    // The mark is added to the low word, and the rest of the message arrives unchanged. The same
    // mark is what stops a second forwarding below.
    EXPECT_EQ(m_wheel | KW_WHEEL_TOHOVER, g_log[0].wParam);
    EXPECT_EQ(over, g_log[0].lParam);

    // The receiver handing it on again finds the mark.
    g_log.clear();
    EXPECT_FALSE(KwWheel_PassToHover(m_focused, m_wheel | KW_WHEEL_TOHOVER, over));
    EXPECT_TRUE(g_log.empty());
}

TEST_F(HoverTest, KeepsTheMessageWhereForwardingDoesNotApply)
{
    LPARAM over = ScreenPoint(m_hover, 50, 50);
    // Under the mouse: the focused window itself, or a window of another process (the desktop).
    EXPECT_FALSE(KwWheel_PassToHover(m_focused, m_wheel, ScreenPoint(m_focused, 10, 10)));
    RECT screen = TestScreenRect();
    POINT bare = { screen.right - 3, screen.bottom - 3 };
    DWORD pid = 0;
    GetWindowThreadProcessId(WindowFromPoint(bare), &pid);
    // The check needs a window of another process under the point. If one of our own happens to be
    // there, it is left out.
    if (pid != GetCurrentProcessId()) {
        EXPECT_FALSE(KwWheel_PassToHover(m_focused, m_wheel, MAKELPARAM(bare.x, bare.y)));
    }
    // Not the focused window.
    EXPECT_FALSE(KwWheel_PassToHover(m_hover, m_wheel, ScreenPoint(m_focused, 10, 10)));
    EXPECT_FALSE(KwWheel_PassToHover(NULL, m_wheel, over));
    // The mouse is captured.
    SetCapture(m_focused);
    EXPECT_FALSE(KwWheel_PassToHover(m_focused, m_wheel, over));
    ReleaseCapture();
    // Forwarding switched off, then on again.
    EXPECT_FALSE(KwWheel_UpdatePrefs(FALSE));
    EXPECT_FALSE(KwWheel_PassToHover(m_focused, m_wheel, over));
    EXPECT_TRUE(KwWheel_UpdatePrefs(TRUE));
    EXPECT_TRUE(g_log.empty());
    // The same call as the refused ones now succeeds, so each refusal came from the condition set
    // up for it and not from the position or the message.
    EXPECT_TRUE(KwWheel_PassToHover(m_focused, m_wheel, over));
}

TEST_F(HoverTest, NestedForwardingStaysPutEveryTime)
{
    LPARAM over = ScreenPoint(m_hover, 50, 50);
    std::vector<BOOL> nested;
    // The inner call passes the message without the mark, so something other than the mark has to
    // refuse it. The limit of 10 ends the recursion if forwarding ever did nest, and the test then
    // fails instead of overflowing the stack.
    g_onWheel = [&](HWND, WPARAM, LPARAM l) {
        if (nested.size() < 10)
            nested.push_back(KwWheel_PassToHover(m_focused, m_wheel, l));
    };
    // Three rounds show that the state kept during a forwarding is given up after it: each outer
    // call works again and each inner one is refused.
    for (int round = 0; round < 3; ++round)
        EXPECT_TRUE(KwWheel_PassToHover(m_focused, m_wheel, over));
    EXPECT_EQ(std::vector<BOOL>(3, FALSE), nested);
    EXPECT_EQ(3u, g_log.size());
}

TEST_F(WheelTest, ControlWindowOfAMessagePassedUp)
{
    TestWindow parent(500, 600, 200, 100, WS_POPUP | WS_VISIBLE, NULL, Recorder());
    TestWindow child(20, 20, 50, 50, WS_CHILD | WS_VISIBLE, parent, Recorder(), 77);
    LPARAM at = ScreenPoint(child, 5, 5);
    // A value that is no result, so the 77 below must have been written by the call. The next call
    // then has to overwrite the 77 with 0.
    int id = -1;
    EXPECT_EQ((HWND)child, KwWheel_GetControlWindow(KW_WHEEL_TOPARENT, at, &id));
    EXPECT_EQ(77, id);
    EXPECT_EQ(NULL, KwWheel_GetControlWindow(0, at, &id));
    EXPECT_EQ(0, id);
    EXPECT_EQ((HWND)child, KwWheel_GetControlWindow(KW_WHEEL_TOPARENT, at, NULL));
}

TEST_F(WheelTest, StubsAndPrefs)
{
    EXPECT_FALSE(KwWheel_CreateKwGlobalSubclasses());
    KwWheel_DeleteKwGlobalSubclasses();
    KwWheel_Terminate(GetModuleHandleW(NULL));
    // The value comes back as given and is not turned into TRUE. TearDown switches forwarding back
    // to its normal value.
    EXPECT_EQ(5, KwWheel_UpdatePrefs(5));
}

// ---- the mouse driver's exception list, on a key of the test's own

class ExceptionsTest : public ::testing::Test {
protected:
    static constexpr const WCHAR *kKey = L"Software\\KwTests\\WheelExceptions";
    void SetUp() override
    {
        // A run that was broken off may have left entries, and these would change the numbers the
        // tests expect.
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        KwWheel_SetExceptionsKey(HKEY_CURRENT_USER, kKey);
    }
    void TearDown() override
    {
        KwWheel_SetExceptionsKey(NULL, NULL);
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        // RegDeleteKeyW fails on a key that still has subkeys, so the parent goes just when
        // nothing else is kept under it.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\KwTests");
    }
    static void AddEntry(LPCWSTR pszName, LPCWSTR pszFile)
    {
        WCHAR path[200];
        wsprintfW(path, L"%s\\%s", kKey, pszName);
        HKEY h;
        // On failure ASSERT leaves this helper but not the calling test, which then goes on
        // without the entry.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_WRITE, NULL, &h, NULL));
        RegSetValueExW(h, L"Filename", 0, REG_SZ, (const BYTE *)pszFile, (lstrlenW(pszFile) + 1) * 2);
        RegCloseKey(h);
    }
    static std::vector<std::wstring> Subkeys()
    {
        std::vector<std::wstring> names;
        HKEY h;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h) != ERROR_SUCCESS)
            return names;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            // The call replaces the size with the length of the name it found, so it has to be set
            // again for each key; otherwise a longer name after a short one would not fit.
            DWORD cch = 256;
            if (RegEnumKeyExW(h, i, name, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                break;
            names.push_back(name);
        }
        RegCloseKey(h);
        // The order in which the registry lists keys is not promised, so the names are sorted
        // before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::wstring Text(LPCWSTR pszSub, LPCWSTR pszValue)
    {
        // The buffer starts as zeros, so a missing value reads as an empty string and fails the
        // comparison instead of showing leftover text.
        WCHAR path[200], buf[260] = {};
        wsprintfW(path, L"%s\\%s", kKey, pszSub);
        DWORD cb = sizeof(buf) - 2;
        RegGetValueW(HKEY_CURRENT_USER, path, pszValue, RRF_RT_REG_SZ, NULL, buf, &cb);
        return buf;
    }
};

TEST_F(ExceptionsTest, AddsTheProgramOnceUnderTheFirstNumber)
{
    EXPECT_EQ(ERROR_SUCCESS, KwWheel_ExcludeIntelliPointScrolling());
    EXPECT_EQ(ERROR_SUCCESS, KwWheel_Initialize(NULL, TRUE));   // the second time finds it
    ASSERT_EQ(std::vector<std::wstring>({ L"1001" }), Subkeys());
    // This is the file name of the test program itself, so the exception tests depend on it being
    // built under that name.
    EXPECT_EQ(L"test_kernel.exe", Text(L"1001", L"Filename"));
    EXPECT_EQ(L"Zelvane Application", Text(L"1001", L"Description"));
    // Starts at 0 so that a failed read can't look like the expected value.
    DWORD version = 0, cb = sizeof(version);
    WCHAR path[200];
    wsprintfW(path, L"%s\\1001", kKey);
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, path, L"Version", RRF_RT_REG_DWORD, NULL, &version, &cb));
    EXPECT_EQ(0xFFFFFFFFu, version);
}

TEST_F(ExceptionsTest, NumbersOutsideTheRangeAreNotEntries)
{
    // The first three entries hold the program's own name under keys that don't count. If one of
    // them were accepted, the program would be taken as already listed and no new key would
    // appear.
    AddEntry(L"1000", L"test_kernel.exe");   // not above 1000
    AddEntry(L"2000", L"test_kernel.exe");   // not below 2000
    AddEntry(L"1x7", L"test_kernel.exe");
    AddEntry(L"1005", L"other.exe");
    AddEntry(L"1003", L"another.exe");
    EXPECT_EQ(ERROR_SUCCESS, KwWheel_ExcludeIntelliPointScrolling());
    // The new number is one above the highest valid one, 1005. The gap at 1004 is not filled, and
    // the order in which the entries were made doesn't matter.
    EXPECT_EQ(L"test_kernel.exe", Text(L"1006", L"Filename"));
    EXPECT_EQ(6u, Subkeys().size());
}

TEST_F(ExceptionsTest, FindsTheProgramWhateverItsCase)
{
    AddEntry(L"1002", L"other.exe");
    // A match that looked at case would miss this entry and add 1501.
    AddEntry(L"1500", L"TEST_Kernel.EXE");
    EXPECT_EQ(ERROR_SUCCESS, KwWheel_ExcludeIntelliPointScrolling());
    EXPECT_EQ(std::vector<std::wstring>({ L"1002", L"1500" }), Subkeys());
}

// ---- auto-scroll

tKWAUTOSCROLL Record(HWND hwndTarget, BOOL fActive, BOOL fHorizontal, BOOL fVertical)
{
    // Starts from zeros, so handles and the callback are empty and a test sets just what it needs.
    tKWAUTOSCROLL r = {};
    r.hwndTarget = hwndTarget;
    r.hInstance = GetModuleHandleW(NULL);
    r.xOrigin = 100;
    r.yOrigin = 50;
    r.fHorizontal = fHorizontal;
    r.fVertical = fVertical;
    r.fActive = fActive;
    // Asks KwWheel_AutoScrollInit to fill in its own values; a number put here before that call is
    // kept.
    r.iDeadZone = r.iPeriod = r.iStep = r.iHorzRepeat = KW_WHEEL_DEFAULT;
    return r;
}

TEST_F(WheelTest, AutoScrollInitFillsDefaultsAndTheOriginRectangle)
{
    TestWindow w(10, 10, 300, 200, WS_POPUP, NULL, Recorder());
    tKWAUTOSCROLL r = Record(w, FALSE, FALSE, TRUE);
    EXPECT_TRUE(KwWheel_AutoScrollInit(&r));
    // The rectangle is the origin 100, 50 widened by the dead zone of 16 on each side: 100 - 16 =
    // 84, 50 - 16 = 34, 100 + 16 = 116 and 50 + 16 = 66.
    EXPECT_EQ(84, r.rcOrigin.left);
    EXPECT_EQ(34, r.rcOrigin.top);
    EXPECT_EQ(116, r.rcOrigin.right);
    EXPECT_EQ(66, r.rcOrigin.bottom);
    EXPECT_EQ(16, r.iDeadZone);
    EXPECT_EQ(75, r.iPeriod);
    EXPECT_EQ(25, r.iStep);
    EXPECT_EQ(3, r.iHorzRepeat);
    EXPECT_EQ(NULL, r.hwndOrigin) << "not active: no icon";
    EXPECT_FALSE(KwWheel_AutoScrollInProgress(&r));

    // The left and top edges belong to the rectangle, the right and bottom edges do not: 115, 65
    // is the last point inside and x = 116 is already outside.
    struct { int x, y; BOOL in; } pts[] = {
        { 84, 34, TRUE }, { 115, 65, TRUE }, { 116, 50, FALSE }, { 100, 66, FALSE }, { 83, 50, FALSE }, { 100, 33, FALSE },
    };
    for (const auto &p : pts)
        EXPECT_EQ(p.in, KwWheel_AutoScrollPtInOrigin(&r, p.x, p.y)) << p.x << "," << p.y;

    tKWAUTOSCROLL own = Record(w, FALSE, TRUE, FALSE);
    own.iDeadZone = 4;
    own.iStep = 10;
    EXPECT_TRUE(KwWheel_AutoScrollInit(&own));
    EXPECT_EQ(96, own.rcOrigin.left);
    EXPECT_EQ(54, own.rcOrigin.bottom);
    EXPECT_EQ(10, own.iStep);

    EXPECT_FALSE(KwWheel_AutoScrollTerminate(&own));
    tKWAUTOSCROLL zero = {};
    // Ending a session clears the record, so it has to be filled again before the next
    // KwWheel_AutoScrollInit.
    EXPECT_EQ(0, memcmp(&zero, &own, sizeof(zero)));
}

TEST_F(WheelTest, AutoScrollInitRefusesRecordsThatCannotRun)
{
    TestWindow plain(10, 10, 300, 200, WS_POPUP, NULL, Recorder());
    tKWAUTOSCROLL noTarget = Record(NULL, FALSE, TRUE, TRUE);
    tKWAUTOSCROLL noInstance = Record(plain, FALSE, TRUE, TRUE);
    noInstance.hInstance = NULL;
    tKWAUTOSCROLL noDirection = Record(plain, FALSE, FALSE, FALSE);
    // An active record takes its directions from the target's scroll bars, and this window has
    // none, so there would be nothing to scroll.
    tKWAUTOSCROLL noBars = Record(plain, TRUE, FALSE, FALSE);
    for (tKWAUTOSCROLL *r : { &noTarget, &noInstance, &noDirection, &noBars }) {
        EXPECT_FALSE(KwWheel_AutoScrollInit(r));
        EXPECT_EQ(NULL, r->hwndOrigin);
    }
    // A refused active record must not have left the mouse captured.
    EXPECT_EQ(NULL, GetCapture());
    EXPECT_FALSE(KwWheel_AutoScrollInit(NULL));
    EXPECT_FALSE(KwWheel_AutoScrollInProgress(NULL));
    EXPECT_FALSE(KwWheel_AutoScrollPtInOrigin(NULL, 0, 0));
    EXPECT_EQ(NULL, KwWheel_AutoScrollSetCursor(NULL));
    EXPECT_FALSE(KwWheel_AutoScrollOriginIcon(NULL, 1));
}

TEST_F(WheelTest, ActiveRecordTakesItsDirectionsFromTheScrollBars)
{
    TestWindow vert(10, 10, 300, 200, WS_POPUP | WS_VSCROLL, NULL, Recorder());
    TestWindow both(10, 10, 300, 200, WS_POPUP | WS_VSCROLL | WS_HSCROLL, NULL, Recorder());
    GiveScrollRange(vert, SB_VERT);
    GiveScrollRange(both, SB_VERT);
    GiveScrollRange(both, SB_HORZ);
    // The record asks for no direction, so what comes out was found from the bars. With both bars,
    // holding Shift leaves the horizontal direction alone; with a single vertical bar it changes
    // nothing.
    struct { HWND hwnd; bool shift; BOOL horz, vert; } cases[] = {
        { vert, false, FALSE, TRUE }, { vert, true, FALSE, TRUE }, { both, false, TRUE, TRUE }, { both, true, TRUE, FALSE },
    };
    for (const auto &c : cases) {
        tKWAUTOSCROLL r = Record(c.hwnd, TRUE, FALSE, FALSE);
        r.iPeriod = 600000;   // steps come from the test only
        {
            std::optional<ShiftHeld> shift;
            if (c.shift)
                shift.emplace();
            EXPECT_TRUE(KwWheel_AutoScrollInit(&r));
        }
        EXPECT_EQ(c.horz, r.fHorizontal) << "shift " << c.shift;
        EXPECT_EQ(c.vert, r.fVertical) << "shift " << c.shift;
        // Ends the session before the next round starts its own, since each one takes the capture
        // and the focus.
        KwWheel_AutoScrollTerminate(&r);
    }
}

TEST_F(WheelTest, DirectionCursorsByRegion)
{
    tKWAUTOSCROLL r = Record(NULL, FALSE, FALSE, FALSE);
    SetRect(&r.rcOrigin, 84, 34, 116, 66);
    // One value for each region: x is left of the rectangle, on its first column and just past its
    // right edge; y is above it, on its last row and just below it.
    const int xs[3] = { 83, 84, 116 }, ys[3] = { 33, 65, 66 };
    // Rows of ids go from top to bottom, columns from left to right. With one direction the other
    // axis is ignored, so the rows or the columns are equal; with no direction set the result is
    // the same as with both.
    struct { BOOL horz, vert; int ids[3][3]; int icon; } cases[] = {
        { TRUE, TRUE, { { 45, 39, 43 }, { 42, 49, 40 }, { 46, 41, 44 } }, 52 },
        { FALSE, FALSE, { { 45, 39, 43 }, { 42, 49, 40 }, { 46, 41, 44 } }, 52 },
        { TRUE, FALSE, { { 42, 48, 40 }, { 42, 48, 40 }, { 42, 48, 40 } }, 51 },
        { FALSE, TRUE, { { 39, 39, 39 }, { 47, 47, 47 }, { 41, 41, 41 } }, 50 },
    };
    for (const auto &c : cases) {
        r.fHorizontal = c.horz;
        r.fVertical = c.vert;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(c.ids[row][col], KwWheel_AutoScrollCursorId(&r, xs[col], ys[row]))
                    << c.horz << c.vert << " row " << row << " col " << col;
        EXPECT_EQ(c.icon, KwWheel_AutoScrollIconCursorId(&r));
    }
}

// A running session on a visible target with both bars; the mouse is placed in target coordinates.
class AutoScrollTest : public WheelTest {
protected:
    void SetUp() override
    {
        WheelTest::SetUp();
        // Start makes an active record, which looks at the bars, so both need a range before it is
        // called.
        GiveScrollRange(m_target, SB_VERT);
        GiveScrollRange(m_target, SB_HORZ);
        SetFocus(m_target);
        // Horizontal steps come on every third tick of this shared count, so it has to start from
        // a known value.
        g_iKwAutoScrollHorzTicks = 0;
        s_calls.clear();
    }
    void TearDown() override
    {
        // Done before the base class releases the capture, so the session ends in the normal way.
        // Many tests have ended it already, and the call then meets a cleared record.
        KwWheel_AutoScrollTerminate(&m_rec);
        WheelTest::TearDown();
    }
    void Start(KWAUTOSCROLLPROC pfn = NULL, BOOL fInvalidate = FALSE)
    {
        m_rec = Record(m_target, TRUE, FALSE, FALSE);
        m_rec.xOrigin = 150;
        m_rec.yOrigin = 150;   // origin rectangle 134, 134, 166, 166
        // Ten minutes, so the real timer doesn't fire during a test and each step comes from Tick.
        m_rec.iPeriod = 600000;
        m_rec.pfnScroll = pfn;
        m_rec.fInvalidate = fInvalidate;
        ASSERT_TRUE(KwWheel_AutoScrollInit(&m_rec));
        // Drops what the target received while the session was starting, so counts begin with the
        // first step.
        g_log.clear();
    }
    void MouseAt(int x, int y)
    {
        POINT pt = { x, y };
        ClientToScreen(m_target, &pt);
        SetCursorPos(pt.x, pt.y);
        POINT now;
        // The system may clip the position or refuse the move, so it is read back. Otherwise a
        // wrong distance would look like a scrolling fault.
        GetCursorPos(&now);
        ASSERT_EQ(pt.x, now.x);
        ASSERT_EQ(pt.y, now.y);
    }
    // Sends the timer message straight to the origin window, so the step is finished when this
    // returns.
    void Tick() { SendMessageW(m_rec.hwndOrigin, WM_TIMER, KW_AUTOSCROLL_TIMER, 0); }
    // A point of the target in the origin window's client coordinates.
    LPARAM OnOrigin(int x, int y)
    {
        POINT pt = { x, y };
        MapWindowPoints(m_target, m_rec.hwndOrigin, &pt, 1);
        return MAKELPARAM(pt.x, pt.y);
    }
    // The callback gets no pointer to the test object, so it has to be static and collect its
    // calls in a static list, which SetUp clears.
    static void CALLBACK Collect(HWND hwnd, int bar, int dir, int count) { s_calls.push_back({ hwnd, bar, dir, count }); }

    struct Call {
        HWND hwnd;
        int bar, dir, count;
        bool operator==(const Call &o) const { return hwnd == o.hwnd && bar == o.bar && dir == o.dir && count == o.count; }
    };
    static std::vector<Call> s_calls;
    TestWindow m_target { 200, 200, 300, 300, WS_POPUP | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, NULL, Recorder() };
    tKWAUTOSCROLL m_rec = {};
};
std::vector<AutoScrollTest::Call> AutoScrollTest::s_calls;

TEST_F(AutoScrollTest, StartShowsTheOriginIconWithCaptureAndFocus)
{
    Start();
    HWND origin = m_rec.hwndOrigin;
    ASSERT_TRUE(IsWindow(origin));
    EXPECT_TRUE(KwWheel_AutoScrollInProgress(&m_rec));
    EXPECT_EQ(origin, GetCapture());
    EXPECT_EQ(origin, GetFocus());
    EXPECT_EQ((HWND)m_target, m_rec.hwndPrevFocus);
    WCHAR cls[32] = {};
    GetClassNameW(origin, cls, 32);
    EXPECT_STREQ(L"KW.OriginIcon", cls);
    // Windows destroys an owned window together with its owner, so the icon can't outlive the
    // target.
    EXPECT_EQ((HWND)m_target, GetWindow(origin, GW_OWNER));
    EXPECT_TRUE(IsWindowVisible(origin));
    RECT rc;
    GetWindowRect(origin, &rc);
    // The icon is centred on the origin: its corner lies 16 left of and above 150, 150, and its
    // side is twice that, 32.
    POINT c = { 150, 150 };
    ClientToScreen(m_target, &c);
    EXPECT_EQ(c.x - 16, rc.left);
    EXPECT_EQ(c.y - 16, rc.top);
    EXPECT_EQ(32, rc.right - rc.left);
    EXPECT_EQ(32, rc.bottom - rc.top);
    LONG ex = GetWindowLongW(origin, GWL_EXSTYLE);
    EXPECT_EQ((LONG)(WS_EX_TOOLWINDOW | WS_EX_TOPMOST), ex & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region that must exist already, and answers ERROR when the window
    // has no shape of its own.
    EXPECT_NE(ERROR, GetWindowRgn(origin, rgn));
    // The shape of the cursor's image, not its magenta background (the arrow fills no corner but its tip's).
    EXPECT_FALSE(PtInRegion(rgn, 31, 31));
    EXPECT_FALSE(PtInRegion(rgn, 31, 0));
    RECT box;
    // A complex region has more than one rectangle, so the shape is not simply the full square.
    EXPECT_EQ(COMPLEXREGION, GetRgnBox(rgn, &box));
    DeleteObject(rgn);
    EXPECT_TRUE(m_rec.hdcMem && m_rec.hbmIcon && m_rec.hcurIcon);
    // KillTimer succeeds just when the timer exists. It also stops it, which does no harm because
    // this test makes no steps.
    EXPECT_TRUE(KillTimer(origin, KW_AUTOSCROLL_TIMER)) << "the timer runs on the origin window";

    // Code 3 hides the icon and 4 shows it again, both without ending the session. A code outside
    // the known ones is answered with FALSE.
    EXPECT_TRUE(KwWheel_AutoScrollOriginIcon(&m_rec, 3));
    EXPECT_FALSE(IsWindowVisible(origin));
    EXPECT_TRUE(KwWheel_AutoScrollOriginIcon(&m_rec, 4));
    EXPECT_TRUE(IsWindowVisible(origin));
    EXPECT_FALSE(KwWheel_AutoScrollOriginIcon(&m_rec, 5));

    EXPECT_FALSE(KwWheel_AutoScrollTerminate(&m_rec));
    EXPECT_FALSE(IsWindow(origin));
    EXPECT_EQ(NULL, GetCapture());
    EXPECT_EQ((HWND)m_target, GetFocus()) << "the focus goes back";
    tKWAUTOSCROLL zero = {};
    EXPECT_EQ(0, memcmp(&zero, &m_rec, sizeof(zero)));
    EXPECT_FALSE(KwWheel_AutoScrollInProgress(&m_rec));
}

TEST_F(AutoScrollTest, TimerStepsScrollByDistance)
{
    Start();
    MouseAt(150, 140);   // in the origin rectangle: nothing
    // Three ticks, because a horizontal step would not show up before the third.
    Tick();
    Tick();
    Tick();
    EXPECT_TRUE(g_log.empty());

    // The rectangle ends at 166, so the distance is 60 and 60 / 25 gives 2 whole rows.
    MouseAt(150, 166 + 60);   // below by 60: two rows of 25, down
    Tick();
    auto v = Taken(WM_VSCROLL);
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ(SB_LINEDOWN, LOWORD(v[0].wParam));
    EXPECT_TRUE(Taken(WM_HSCROLL).empty()) << "inside the columns";

    g_log.clear();
    // The distance is 1, and 1 / 25 would give 0. Outside the rectangle at least one row is
    // scrolled.
    MouseAt(150, 133);   // just above: at least one row, up
    Tick();
    v = Taken(WM_VSCROLL);
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ(SB_LINEUP, LOWORD(v[0].wParam));

    g_log.clear();
    g_iKwAutoScrollHorzTicks = 0;
    // 80 / 25 gives 3 columns. They are sent together on the third tick, so the first two leave
    // the log empty.
    MouseAt(134 - 80, 150);   // left by 80: three columns, every third tick
    Tick();
    Tick();
    EXPECT_TRUE(g_log.empty());
    Tick();
    auto h = Taken(WM_HSCROLL);
    ASSERT_EQ(3u, h.size());
    EXPECT_EQ(SB_LINELEFT, LOWORD(h[0].wParam));
    EXPECT_TRUE(Taken(WM_VSCROLL).empty());

    g_log.clear();
    // 200 / 25 gives 8 both ways. Three ticks make 3 * 5 = 15 vertical messages, as each step is
    // cut to 5, and one horizontal step of 8 that is not cut.
    MouseAt(166 + 200, 166 + 200);   // far right and below: vertical cut to 5 lines
    Tick();
    Tick();
    Tick();
    h = Taken(WM_HSCROLL);
    ASSERT_EQ(8u, h.size());
    EXPECT_EQ(SB_LINERIGHT, LOWORD(h[0].wParam));
    EXPECT_EQ(15u, Taken(WM_VSCROLL).size());
}

TEST_F(AutoScrollTest, CallbackGetsEveryStepAtOnce)
{
    Start(Collect, TRUE);
    // 30 to the left gives one column and 75 below gives three rows. With a callback the
    // horizontal step doesn't wait for the third tick, and no scroll messages are sent to the
    // target.
    MouseAt(134 - 30, 166 + 75);
    Tick();
    HWND t = m_target;
    EXPECT_EQ(std::vector<Call>({ { t, 1, 1, 1 }, { t, 2, 2, 3 } }), s_calls);
    EXPECT_TRUE(Taken(WM_HSCROLL).empty());
    EXPECT_TRUE(Taken(WM_VSCROLL).empty());
    s_calls.clear();
    // 4 to the right is raised to one column, and 34 above gives 34 / 25 = 1 row. The horizontal
    // call comes first again.
    MouseAt(170, 100);
    Tick();
    EXPECT_EQ(std::vector<Call>({ { t, 1, 2, 1 }, { t, 2, 1, 1 } }), s_calls);
}

TEST_F(AutoScrollTest, MiddleReleaseOnTheOriginKeepsItRunning)
{
    Start();
    HWND origin = m_rec.hwndOrigin;
    SendMessageW(origin, WM_MOUSEMOVE, 0, OnOrigin(160, 160));
    // A click that starts the session ends with this release over the origin, so it must not stop
    // the scrolling. The same release further away does, as the next test shows.
    SendMessageW(origin, WM_MBUTTONUP, 0, OnOrigin(150, 150));
    EXPECT_TRUE(KwWheel_AutoScrollInProgress(&m_rec));
    SendMessageW(origin, WM_LBUTTONDOWN, MK_LBUTTON, OnOrigin(250, 250));
    EXPECT_FALSE(IsWindow(origin));
    EXPECT_FALSE(KwWheel_AutoScrollInProgress(&m_rec));
    EXPECT_EQ(NULL, m_rec.hwndTarget) << "the record is cleared";
    // A press that was posted to the target would still be in the queue, so it is delivered before
    // the log is checked.
    Pump();
    EXPECT_TRUE(Taken(WM_LBUTTONDOWN).empty()) << "the ending press is not passed on";
    EXPECT_TRUE(Taken(WM_MBUTTONUP).empty());
}

TEST_F(AutoScrollTest, SessionEnders)
{
    // A middle release counts as an end because 250, 250 is outside the origin rectangle; the
    // button presses end the session on the origin too.
    struct { UINT msg; WPARAM wParam; int x, y; } enders[] = {
        { WM_KEYDOWN, VK_ESCAPE, 0, 0 }, { WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0, 0 },
        { WM_MBUTTONUP, 0, 250, 250 },   { WM_RBUTTONDOWN, MK_RBUTTON, 150, 150 },
        { WM_MBUTTONDOWN, MK_MBUTTON, 150, 150 }, { 0, 0, 0, 0 },   // 0: the capture is taken away
    };
    for (const auto &e : enders) {
        Start();
        HWND origin = m_rec.hwndOrigin;
        // Giving the capture to another window makes Windows tell the origin window that it lost
        // it, and that alone has to end the session.
        if (e.msg)
            SendMessageW(origin, e.msg, e.wParam, e.msg == WM_KEYDOWN || e.msg == WM_MOUSEWHEEL ? 0 : OnOrigin(e.x, e.y));
        else
            SetCapture(m_target);
        EXPECT_FALSE(IsWindow(origin)) << e.msg;
        EXPECT_FALSE(KwWheel_AutoScrollInProgress(&m_rec)) << e.msg;
        EXPECT_EQ(NULL, m_rec.hwndOrigin);
        // In the case without a message the target holds the capture on purpose, so just the other
        // cases must leave it free.
        if (e.msg) {
            EXPECT_EQ(NULL, GetCapture());
        }
        ReleaseCapture();
    }
}

TEST_F(AutoScrollTest, PassiveIconPassesMouseMessagesToTheTarget)
{
    m_rec = Record(m_target, FALSE, TRUE, TRUE);
    m_rec.xOrigin = m_rec.yOrigin = 150;
    ASSERT_TRUE(KwWheel_AutoScrollInit(&m_rec));
    // A record that is not active gets no icon from KwWheel_AutoScrollInit; code 1 creates it and
    // code 2 removes it.
    ASSERT_TRUE(KwWheel_AutoScrollOriginIcon(&m_rec, 1));
    EXPECT_FALSE(KwWheel_AutoScrollOriginIcon(&m_rec, 1)) << "one icon a record";
    HWND origin = m_rec.hwndOrigin;
    EXPECT_EQ((HWND)m_target, GetFocus()) << "a passive icon leaves the focus";
    EXPECT_FALSE(KwWheel_AutoScrollInProgress(&m_rec));
    SendMessageW(origin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    SendMessageW(origin, WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
    auto down = Taken(WM_LBUTTONDOWN);
    ASSERT_EQ(1u, down.size());
    EXPECT_EQ((HWND)m_target, down[0].hwnd);
    // The icon's corner is at 134, 134 in the target, so the point 5, 6 on the icon arrives as
    // 139, 140.
    EXPECT_EQ(150 - 16 + 5, (short)LOWORD(down[0].lParam));
    EXPECT_EQ(150 - 16 + 6, (short)HIWORD(down[0].lParam));
    // Neither the click nor Escape ends a passive icon; it stays until it is removed with code 2.
    EXPECT_TRUE(IsWindow(origin));
    EXPECT_TRUE(KwWheel_AutoScrollOriginIcon(&m_rec, 2));
    EXPECT_FALSE(IsWindow(origin));
    EXPECT_EQ(NULL, m_rec.hwndOrigin);
    EXPECT_EQ(NULL, m_rec.hdcMem);
    EXPECT_FALSE(KwWheel_AutoScrollOriginIcon(&m_rec, 2));
}

TEST_F(WheelTest, TargetDestroyedDuringASessionEndsIt)
{
    // The record lives outside the block so that it can be examined after the target is gone.
    tKWAUTOSCROLL r;
    HWND origin;
    {
        TestWindow target(200, 200, 300, 300, WS_POPUP | WS_VISIBLE | WS_VSCROLL, NULL, Recorder());
        GiveScrollRange(target, SB_VERT);
        r = Record(target, TRUE, FALSE, FALSE);
        r.iPeriod = 600000;
        ASSERT_TRUE(KwWheel_AutoScrollInit(&r));
        // Kept apart because the field in the record is cleared when the session ends.
        origin = r.hwndOrigin;
    }
    EXPECT_FALSE(IsWindow(origin));
    EXPECT_EQ(NULL, r.hwndOrigin);
    EXPECT_EQ(NULL, r.hdcMem);
    EXPECT_FALSE(KwWheel_AutoScrollTerminate(&r));
}

TEST_F(AutoScrollTest, SetCursorAnswersForTheMousePosition)
{
    Start();
    // 100 is above the rectangle's top of 134 and 150 is between its sides, which with both
    // directions gives cursor 39.
    MouseAt(150, 100);
    HCURSOR c = KwWheel_AutoScrollSetCursor(&m_rec);
    EXPECT_EQ(KwGetUICursor(39), c);
    EXPECT_EQ(c, GetCursor());
}

}  // namespace

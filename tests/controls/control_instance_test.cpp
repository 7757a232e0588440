// Value controls: instance sizes and layouts, the shared messages, default stepping, the scroll
// codes delivered for keys, wheel and mouse, windowed controls, and the game-controller protocol.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <vector>

#include "tests/controls/value_fixture.h"

namespace {

using namespace kwvaluetest;

// Drives the spinner, fader and trackbar controls and checks the scroll codes, positions and
// notices that come out. ControlInstance builds windowless instances in byte buffers under a
// hidden host; their callbacks fill g_calls, while HostProc fills g_notifyCodes and g_hostScrolls.
// ControlSteps checks the stepping and midpoint arithmetic without a window. LostCapture presses
// child windows with injected mouse input, and two global switches make the host take the mouse or
// let the button go in the middle of a press. Tests clear the logs between steps so that a list
// covers one action.
static_assert(offsetof(SpinnerInst, minimum) == 64 && offsetof(SpinnerInst, travel) == 148, "spinner");
static_assert(offsetof(FaderInst, rect) == 60 && offsetof(FaderInst, imageLists) == 284, "fader");
static_assert(offsetof(TrackbarInst, thumbRect) == 104 && offsetof(TrackbarInst, arrowRect) == 172, "trackbar");
static_assert(sizeof(KwCtlKeyNotify) == 24 && sizeof(KwFaderScrollNotify) == 32 &&
              sizeof(KwCtlControllerNotify) == 24 && sizeof(KwControllerState) == 108, "records");

// One report from a control: the scroll code and the value that came with it. Callbacks and the
// host's scroll messages share this form, so CodesOf works on both lists.
struct Call {
    int code;
    int value;
};

// Global, because the callbacks and the window procedure get no pointer to the fixture; the last
// argument of each Init is null.
std::vector<Call> g_calls;
std::vector<int> g_notifyCodes;
std::vector<Call> g_hostScrolls;   // WM_VSCROLL/WM_HSCROLL: low word, high word
// -1 switches it off, since a low word lies between 0 and 65535.
int g_hostTakesMouseAt = -1;       // the scroll code at which the host takes the mouse, as a message box would
bool g_hostReleasesAtPress = false; // at a control's button-down notice the button comes up in a message loop

// Only records and applies no step, so a position that changes in a test was changed by the
// control itself or by a DefScrollProc call.
LRESULT WINAPI RecordSpinner(SpinnerInst *, UINT, LPVOID, int code, int value)
{
    g_calls.push_back({code, value});
    return 0;
}

LRESULT WINAPI RecordTrackbar(TrackbarInst *, UINT, LPVOID, int code, int value)
{
    g_calls.push_back({code, value});
    return 0;
}

// A fader passes an array of values. Only the first is kept, and a null array is logged as -1.
LRESULT WINAPI RecordFader(FaderInst *, UINT, LPVOID, int code, const int *values, UINT)
{
    g_calls.push_back({code, values ? values[0] : -1});
    return 0;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NOTIFY:
        g_notifyCodes.push_back((int)((NMHDR *)lParam)->code);
        return 0;
    case WM_COMMAND:
        // Runs inside the control's own button-down notice: the injected release only reaches the
        // input queue, and Pump handles it before the notice returns.
        if (HIWORD(wParam) == KWCTLC_BUTTONDOWN && g_hostReleasesAtPress) {
            INPUT in = {};
            in.type = INPUT_MOUSE;
            in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
            SendInput(1, &in, sizeof in);
            Pump(30);
        }
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
        g_hostScrolls.push_back({(int)LOWORD(wParam), (int)(short)HIWORD(wParam)});
        // The capture changes hands in the middle of the control's call to its host, so the
        // control has lost the mouse before that call returns.
        if ((int)LOWORD(wParam) == g_hostTakesMouseAt)
            SetCapture(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const WCHAR kHostClass[] = L"KwCtlInstTestHost";
const WCHAR kSpinnerClass[] = L"KwCtlInstTestSpinner";
const WCHAR kTrackbarClass[] = L"KwCtlInstTestTrackbar";
const WCHAR kFaderClass[] = L"KwCtlInstTestFader";

std::vector<int> Codes()
{
    return CodesOf(g_calls);
}

// Fixture for windowless instances. Each kind has one buffer, so a second InitSpinner, InitFader
// or InitTrackbar starts the same instance afresh, and earlier pointers then show the new one.
class ControlInstance : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHostClass;
        RegisterClassW(&wc);
        SpinnerInitialize(GetModuleHandleW(nullptr), kSpinnerClass);
        TrackbarInitialize(GetModuleHandleW(nullptr), kTrackbarClass);
        FaderInitialize(GetModuleHandleW(nullptr), kFaderClass);
    }
    static void TearDownTestSuite()
    {
        SpinnerTerminate(GetModuleHandleW(nullptr), kSpinnerClass);
        TrackbarTerminate(GetModuleHandleW(nullptr), kTrackbarClass);
        FaderTerminate(GetModuleHandleW(nullptr), kFaderClass);
        UnregisterClassW(kHostClass, GetModuleHandleW(nullptr));
    }
    void SetUp() override
    {
        host = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, host);
        g_calls.clear();
        g_notifyCodes.clear();
        g_hostScrolls.clear();
        // TearDown messages the fader and the trackbar even in tests that never set them up, so
        // the buffers must start as zeros and not as uninitialised memory.
        memset(spin, 0, sizeof spin);
        memset(fad, 0, sizeof fad);
        memset(trk, 0, sizeof trk);
    }
    void TearDown() override
    {
        KwControllerState *none = nullptr;
        // A null state detaches the controller. Attaching can also send a notice to the host, so
        // it comes before DestroyWindow.
        TrackbarInst_Message(Trackbar(), KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)none);
        FaderInst_Message(Fader(), KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)none);
        DestroyWindow(host);
        XPTheme_Default(0);   // a windowed spinner initialises the kernel's theme record
    }
    SpinnerInst *Spinner() { return (SpinnerInst *)spin; }
    FaderInst *Fader() { return (FaderInst *)fad; }
    TrackbarInst *Trackbar() { return (TrackbarInst *)trk; }
    SpinnerInst *InitSpinner(DWORD style, RECT rc = {0, 0, 15, 40})
    {
        EXPECT_TRUE(SpinnerInst_Init(Spinner(), style, &rc, host, 7, RecordSpinner, nullptr));
        return Spinner();
    }
    FaderInst *InitFader(DWORD style)
    {
        RECT rc = (style & KWFADS_VERTICAL) ? RECT{0, 0, 20, 120} : RECT{0, 0, 120, 20};
        EXPECT_TRUE(FaderInst_Init(Fader(), style, &rc, host, 8, RecordFader, nullptr));
        return Fader();
    }
    TrackbarInst *InitTrackbar(DWORD style)
    {
        // The rectangle stays 120 by 20 even with KWTRKS_VERTICAL, which is enough for a test that
        // only steps.
        RECT rc = {0, 0, 120, 20};
        EXPECT_TRUE(TrackbarInst_Init(Trackbar(), style, &rc, host, 9, RecordTrackbar, nullptr));
        return Trackbar();
    }

    HWND host = nullptr;
    // A byte array has no alignment of its own; alignas(8) supplies what the pointers and integers
    // of the instance need.
    alignas(8) BYTE spin[KWCTL_SPINNER_SIZE];
    alignas(8) BYTE fad[KWCTL_FADER_SIZE];
    alignas(8) BYTE trk[KWCTL_TRACKBAR_SIZE];
};

TEST_F(ControlInstance, SizesAndFreshState)
{
    EXPECT_EQ(200, SpinnerInst_GetSize());
    EXPECT_EQ(320, FaderInst_GetSize());
    EXPECT_EQ(232, TrackbarInst_GetSize());

    // A rectangle at (100, 40) sits at (0, 0) until the host places the instance.
    SpinnerInst *s = InitSpinner(KWSPNS_VERTICAL, {100, 40, 115, 80});
    EXPECT_EQ(0, s->rect.left);
    EXPECT_EQ(0, s->rect.top);
    EXPECT_EQ(15, s->rect.right);
    EXPECT_EQ(40, s->rect.bottom);
    EXPECT_TRUE(s->windowless);
    EXPECT_EQ(host, s->window);
    // -1 means that no part is pressed, because 0 is already the first arrow.
    EXPECT_EQ(-1, s->pressedPart);
    RECT placed = {100, 40, 115, 80};
    SpinnerInst_Move(s, &placed);
    EXPECT_EQ(100, s->rect.left);
    EXPECT_EQ(40, s->rect.top);

    FaderInst *f = InitFader(0);
    TrackbarInst *t = InitTrackbar(0);
    EXPECT_EQ(50, SpinnerInst_Message(s, KWCTL_GETPOS, 0, 0));
    EXPECT_EQ(50, FaderInst_Message(f, KWCTL_GETPOS, 0, 0));
    EXPECT_EQ(50, TrackbarInst_Message(t, KWCTL_GETPOS, 0, 0));
    EXPECT_EQ(0, TrackbarInst_Message(t, KWCTL_GETMIN, 0, 0));
    EXPECT_EQ(100, FaderInst_Message(f, KWCTL_GETMAX, 0, 0));
    EXPECT_EQ(466, t->taperScale);
    // A windowless fader or trackbar notifies its host.
    EXPECT_EQ(host, f->owner);
    EXPECT_EQ(host, t->owner);
    EXPECT_NE(0u, t->flags & KWCTLF_WINDOWLESS);
    EXPECT_EQ(0, TrackbarInst_Message(nullptr, KWCTL_GETPOS, 0, 0));
    EXPECT_EQ(12u, TrackbarInst_SetId(t, 12));
    EXPECT_EQ(12u, t->id);
    SIZE sz = {};
    TrackbarInst_GetMinSize(t, &sz);
    EXPECT_EQ(50, sz.cx);
    EXPECT_EQ(19, sz.cy);
    FaderInst_Deinit(f);
}

TEST_F(ControlInstance, RangeChangeSetsTheDefault)
{
    // A range that crosses zero defaults to 0, and -10..0 to its minimum. The others take the
    // middle, rounded in two ways: the spinner adds half the span to the minimum, -9 + 5 / 2 = -7,
    // while fader and trackbar halve the sum, -13 / 2 = -6. The reversed range 8..3 shows the same
    // split: 8 - 2 = 6 against 11 / 2 = 5.
    struct Case {
        int minimum, maximum, spinnerDefault, otherDefault;
    } cases[] = {
        {-10, 10, 0, 0}, {-10, 0, -10, -10}, {3, 8, 5, 5}, {-9, -4, -7, -6}, {0, 100, 50, 50}, {8, 3, 6, 5},
    };
    SpinnerInst *s = InitSpinner(0);
    FaderInst *f = InitFader(0);
    TrackbarInst *t = InitTrackbar(0);
    for (const Case &c : cases) {
        SpinnerInst_Message(s, KWCTL_SETMIN, 0, c.minimum);
        SpinnerInst_Message(s, KWCTL_SETMAX, 0, c.maximum);
        FaderInst_Message(f, KWCTL_SETMIN, 0, c.minimum);
        FaderInst_Message(f, KWCTL_SETMAX, 0, c.maximum);
        // The trackbar takes both ends in one message as 16-bit halves; the casts keep a negative
        // end from spilling into the other half.
        TrackbarInst_Message(t, KWCTL_SETRANGE, 0, MAKELPARAM((WORD)(short)c.minimum, (WORD)(short)c.maximum));
        EXPECT_EQ(c.spinnerDefault, s->defaultValue) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(c.otherDefault, f->defaultValue) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(c.otherDefault, t->defaultValue) << c.minimum << ".." << c.maximum;
    }
    // Signed 16-bit halves.
    EXPECT_EQ(0, SpinnerInst_Message(s, KWCTL_SETRANGE, 0, MAKELPARAM((WORD)-10, 10)));
    EXPECT_EQ(-10, SpinnerInst_Message(s, KWCTL_GETMIN, 0, 0));
    EXPECT_EQ(10, SpinnerInst_Message(s, KWCTL_GETMAX, 0, 0));
    // A taper follows the range.
    TrackbarInst *tt = InitTrackbar(KWCTLS_TAPER);
    TrackbarInst_Message(tt, KWCTL_SETRANGE, 0, MAKELPARAM(0, 1000));
    int base, scale;
    // Computing the constants for the same range shows that SETRANGE derived them again and did
    // not keep those of 0 to 100.
    KwTaper_Constants(0, 1000, FALSE, &base, &scale);
    EXPECT_EQ(scale, tt->taperScale);
    EXPECT_EQ(base, tt->taperBase);
}

TEST_F(ControlInstance, SetPosAndDefaultClamp)
{
    SpinnerInst *s = InitSpinner(0);
    FaderInst *f = InitFader(0);
    TrackbarInst *t = InitTrackbar(0);
    // SETPOS answers with the position it stored, so 250 comes back as 100.
    EXPECT_EQ(100, SpinnerInst_Message(s, KWCTL_SETPOS, 1, 250));
    EXPECT_EQ(100, FaderInst_Message(f, KWCTL_SETPOS, 1, 250));
    EXPECT_EQ(100, TrackbarInst_Message(t, KWCTL_SETPOS, 1, 250));
    EXPECT_EQ(0, TrackbarInst_Message(t, KWCTL_SETPOS, 0, -3));
    EXPECT_EQ(0, t->position);
    EXPECT_EQ(100, f->values[0]);
    EXPECT_EQ(0, SpinnerInst_Message(s, KWCTL_SETDEFAULT, 0, -1));
    EXPECT_EQ(100, FaderInst_Message(f, KWCTL_SETDEFAULT, 0, 101));
    EXPECT_EQ(37, TrackbarInst_Message(t, KWCTL_SETDEFAULT, 0, 37));
    // Narrowing the range pulls the position in.
    SpinnerInst_Message(s, KWCTL_SETMAX, 0, 20);
    EXPECT_EQ(20, s->position);
    TrackbarInst_Message(t, KWCTL_SETPOS, 0, 90);
    TrackbarInst_Message(t, KWCTL_SETMAX, 1, 60);
    EXPECT_EQ(60, t->position);
    // Messages without meaning answer 0.
    EXPECT_EQ(0, TrackbarInst_Message(t, 1600, 0, 0));
    EXPECT_EQ(0, SpinnerInst_Message(s, WM_PAINT, 0, 0));
}

TEST(ControlSteps, SteppingRule)
{
    struct Case {
        int code, position, minimum, maximum, line, page;
        // reversed swaps the direction of a step: line up from 50 gives 49. With topIsZero, SB_TOP
        // stops at 0 if the range is not reversed and Ctrl is up; with Ctrl it goes on to the
        // maximum, here 50.
        BOOL reversed, topIsZero, ctrl;
        int expected;
    } cases[] = {
        {SB_LINEUP, 50, 0, 100, 1, 0, FALSE, TRUE, FALSE, 51},
        {SB_LINEUP, 50, 0, 100, 1, 0, TRUE, TRUE, FALSE, 49},
        {SB_LINEDOWN, 50, 0, 100, 3, 0, FALSE, TRUE, FALSE, 47},
        {SB_PAGEUP, 50, 0, 100, 1, 0, FALSE, TRUE, FALSE, 60},     // page 0: a tenth
        {SB_PAGEUP, 50, 0, 100, 1, 0, FALSE, TRUE, TRUE, 100},     // Ctrl: times ten, clamped
        {SB_PAGEDOWN, 50, 0, 100, 1, 0, TRUE, TRUE, FALSE, 60},
        {SB_PAGEUP, 1, 0, 3, 1, 0, FALSE, TRUE, FALSE, 2},         // (3 + 5) / 10 = 0: at least 1
        {SB_PAGEUP, 1, 0, 3, 1, 0, FALSE, TRUE, TRUE, 3},
        {SB_PAGEDOWN, 50, 0, 100, 1, 7, FALSE, TRUE, FALSE, 43},
        {SB_TOP, 10, -50, 50, 1, 0, FALSE, TRUE, FALSE, 0},        // vertical spinner, fader
        {SB_TOP, 10, -50, 50, 1, 0, FALSE, TRUE, TRUE, 50},
        {SB_TOP, 10, -50, 50, 1, 0, FALSE, FALSE, FALSE, 50},      // vertical trackbar
        {SB_TOP, 10, -50, 50, 1, 0, TRUE, TRUE, FALSE, -50},       // horizontal spinner, trackbar
        {SB_BOTTOM, 10, -50, 50, 1, 0, FALSE, TRUE, FALSE, -50},
        {SB_BOTTOM, 10, -50, 50, 1, 0, TRUE, FALSE, FALSE, 50},
        {SB_THUMBTRACK, 10, -50, 50, 1, 0, FALSE, TRUE, FALSE, 10},
        {SB_ENDSCROLL, 10, -50, 50, 1, 0, FALSE, TRUE, FALSE, 10},
        {SB_LINEUP, 0x7FFFFFFF, 0, 0x7FFFFFFF, 5, 0, FALSE, TRUE, FALSE, 0x7FFFFFFF},
        // Wide ranges: the page, the product with ten and the sum are taken in 64 bits, then clamped.
        {SB_PAGEUP, 0x7FFFFFF0, 0, 0x7FFFFFFF, 1, 0, FALSE, TRUE, FALSE, 0x7FFFFFFF},
        {SB_PAGEUP, 0, INT_MIN, INT_MAX, 1, 0, FALSE, TRUE, FALSE, 429496730},
        {SB_PAGEUP, 0, INT_MIN, INT_MAX, 1, 0, FALSE, TRUE, TRUE, INT_MAX},
        {SB_PAGEDOWN, -0x7FFFFFF0, INT_MIN, INT_MAX, 1, 0, FALSE, TRUE, FALSE, INT_MIN},
        {SB_PAGEDOWN, 5, INT_MIN, INT_MAX, 1, 0x7FFFFFFF, TRUE, TRUE, FALSE, INT_MAX},
        {SB_LINEDOWN, INT_MIN, INT_MIN, INT_MAX, 0x7FFFFFFF, 0, FALSE, TRUE, FALSE, INT_MIN},
    };
    // Without a page size the page is (span + 5) / 10, at least 1: a span of 100 gives 10, and the
    // full int range gives (4294967295 + 5) / 10 = 429496730.
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, KwCtl_Step(c.code, c.position, c.minimum, c.maximum, c.line, c.page, c.reversed,
                                         c.topIsZero, c.ctrl))
            << c.code << " at " << c.position;
    // A digit takes that many tenths of the span from the minimum: -10 + 20 * 3 / 10 = -4.
    EXPECT_EQ(-4, KwCtl_DigitValue(-10, 10, 3));
    EXPECT_EQ(INT_MIN + 429496729, KwCtl_DigitValue(INT_MIN, INT_MAX, 1));
    struct Mid {
        int minimum, maximum, spinner, other;
    } mids[] = {
        {0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFF7, 0x7FFFFFF7},
        {INT_MIN, -5, -1073741827, -1073741826},
        {INT_MIN, INT_MAX, 0, 0},
        {5, INT_MAX, 1073741826, 1073741826},
    };
    // Such ends overflow an int when they are added or subtracted, for instance 5 + 2147483647;
    // half of the exact 2147483652 is 1073741826.
    for (const Mid &m : mids) {
        EXPECT_EQ(m.spinner, KwCtl_RangeDefault(m.minimum, m.maximum, KWCTL_KIND_SPINNER)) << m.minimum;
        EXPECT_EQ(m.other, KwCtl_RangeDefault(m.minimum, m.maximum, KWCTL_KIND_FADER)) << m.minimum;
    }
    // Multiplying before dividing matters: 2147483647 * 9 / 10 is 1932735282, which is 6 more than
    // nine times the truncated tenth.
    EXPECT_EQ(0x7FFFFFFF / 10 * 9 + 6, KwCtl_DigitValue(0, 0x7FFFFFFF, 9) + 0);
}

// With a null host there is nowhere to send notices and no window to focus, so each message must
// work on the instance alone while the callback still gets its codes.
TEST_F(ControlInstance, InstancesWithoutAHostStillWork)
{
    HWND focus = GetFocus();
    RECT rc = {0, 0, 20, 120}, wide = {0, 0, 120, 20};
    ASSERT_TRUE(SpinnerInst_Init(Spinner(), KWSPNS_VERTICAL | 0x10, &rc, nullptr, 1, RecordSpinner, nullptr));
    ASSERT_TRUE(FaderInst_Init(Fader(), KWFADS_VERTICAL, &rc, nullptr, 2, RecordFader, nullptr));
    ASSERT_TRUE(TrackbarInst_Init(Trackbar(), 0, &wide, nullptr, 3, RecordTrackbar, nullptr));
    Canvas canvas(120, 120);
    HDC dc = canvas.dc;
    const UINT msgs[] = {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP, WM_SETFOCUS, WM_KILLFOCUS, WM_SETCURSOR};
    // The order of msgs matters, since the move and the release need the press before them. The
    // points lie in the middle of the controls.
    for (UINT m : msgs) {
        SpinnerInst_Message(Spinner(), m, MK_LBUTTON, MAKELPARAM(10, 60));
        FaderInst_Message(Fader(), m, MK_LBUTTON, MAKELPARAM(10, 60));
        TrackbarInst_Message(Trackbar(), m, MK_LBUTTON, MAKELPARAM(60, 10));
    }
    SpinnerInst_Draw(Spinner(), dc);
    FaderInst_Message(Fader(), WM_ERASEBKGND, (WPARAM)dc, 0);
    TrackbarInst_Draw(Trackbar(), dc);
    // 105 says that the wheel was handled. One notch up is a page, a tenth of 100, so 50 becomes
    // 60; any other answer turns into -1 and fails.
    EXPECT_EQ(60, FaderInst_Message(Fader(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0) == 105 ? Fader()->values[0] : -1);
    TrackbarInst_Message(Trackbar(), WM_KEYDOWN, '3', 1);
    EXPECT_EQ(30, Trackbar()->position);
    EXPECT_FALSE(g_calls.empty());
    EXPECT_EQ(focus, GetFocus());   // nothing took the focus away
    FaderInst_Deinit(Fader());
}

TEST_F(ControlInstance, InstDefScrollProcs)
{
    // DefScrollProc applies a code to the stored position. With a line of 1 and no page size, 50
    // goes up to 51 and then a page of 10 down to 41.
    SpinnerInst *v = InitSpinner(KWSPNS_VERTICAL);
    EXPECT_EQ(51, SpinnerInst_DefScrollProc(v, SB_LINEUP, 0, 1, 0));
    EXPECT_EQ(41, SpinnerInst_DefScrollProc(v, SB_PAGEDOWN, 0, 1, 0));
    // The same buffer again, back at 50 and horizontal, where line up subtracts; v no longer
    // stands for a vertical spinner.
    SpinnerInst *h = InitSpinner(0);
    EXPECT_EQ(49, SpinnerInst_DefScrollProc(h, SB_LINEUP, 0, 1, 0));
    EXPECT_EQ(0, SpinnerInst_DefScrollProc(h, SB_TOP, 0, 1, 0));
    TrackbarInst *t = InitTrackbar(KWTRKS_VERTICAL);
    EXPECT_EQ(100, TrackbarInst_DefScrollProc(t, SB_TOP, 0, 1, 0));
    EXPECT_EQ(100, t->position);
    FaderInst *f = InitFader(0);
    FaderInst_Message(f, KWCTL_SETMIN, 0, -50);
    FaderInst_Message(f, KWCTL_SETMAX, 0, 50);
    EXPECT_EQ(0, FaderInst_DefScrollProc(f, SB_TOP, 0, 1, 0));
    EXPECT_EQ(0, f->values[0]);
}

TEST_F(ControlInstance, SpinnerKeysAndWheel)
{
    SpinnerInst *s = InitSpinner(KWSPNS_VERTICAL);
    SpinnerInst_Message(s, WM_KEYDOWN, VK_UP, 1);
    SpinnerInst_Message(s, WM_KEYDOWN, VK_UP, 1 | 0x40000000);   // auto-repeat: no second begin
    SpinnerInst_Message(s, WM_KEYUP, VK_UP, 1);
    SpinnerInst_Message(s, WM_KEYDOWN, VK_NEXT, 1);
    SpinnerInst_Message(s, WM_KEYDOWN, 'A', 1);                   // ignored
    // 9 begins and 8 ends a key press, 0 is line up and 3 page down. VK_NEXT is not released here,
    // so no 8 closes the list.
    EXPECT_EQ((std::vector<int>{9, 0, 0, 8, 9, 3}), Codes());

    g_calls.clear();
    SpinnerInst_Message(s, WM_KEYDOWN, '7', 1);
    // A digit jumps straight to its tenth of the range with a single code, without begin and end.
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(SB_THUMBPOSITION, g_calls[0].code);
    EXPECT_EQ(70, g_calls[0].value);
    EXPECT_EQ(70, s->position);

    g_calls.clear();
    // 240 is two notches of 120, and each notch is one page up.
    EXPECT_EQ(105, SpinnerInst_Message(s, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0));
    EXPECT_EQ((std::vector<int>{9, 2, 2, 8}), Codes());
    g_calls.clear();
    // Half a notch opens and closes the scroll without a step. It is not carried over: the -120
    // below still gives exactly one step.
    SpinnerInst_Message(s, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_EQ((std::vector<int>{9, 8}), Codes());
    g_calls.clear();
    // Ctrl turns the page into a line. The cast to WORD keeps -120 as the signed high half.
    SpinnerInst_Message(s, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, (WORD)-120), 0);
    EXPECT_EQ((std::vector<int>{9, 1, 8}), Codes());
}

TEST_F(ControlInstance, SpinnerPressAndRelease)
{
    SpinnerInst *s = InitSpinner(KWSPNS_VERTICAL);   // no thumb: the arrows meet at the middle
    // (5, 3) lies in the upper arrow. The press sends one step at once and sets the timer for
    // repeats; the release must clear it, or the steps would go on.
    SpinnerInst_Message(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
    EXPECT_EQ(0, s->pressedPart);
    EXPECT_TRUE(s->firstPressed);
    EXPECT_NE(0u, (UINT)s->timer);
    SpinnerInst_Message(s, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
    EXPECT_EQ(-1, s->pressedPart);
    EXPECT_FALSE(s->firstPressed);
    EXPECT_EQ(0u, (UINT)s->timer);
    EXPECT_EQ((std::vector<int>{9, 0, 8}), Codes());

    g_calls.clear();
    SpinnerInst_Message(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 35));
    EXPECT_TRUE(s->secondPressed);
    SpinnerInst_Message(s, WM_CANCELMODE, 0, 0);
    EXPECT_EQ((std::vector<int>{9, 1, 8}), Codes());

    // Outside the rectangle nothing is pressed.
    g_calls.clear();
    // x 50 lies outside the width of 15, and the release that follows has no press to end.
    SpinnerInst_Message(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 3));
    SpinnerInst_Message(s, WM_LBUTTONUP, 0, MAKELPARAM(50, 3));
    EXPECT_TRUE(g_calls.empty());
}

// A press on the thumb reports the value at once with code 5, -1 included.
TEST_F(ControlInstance, ThumbPressReportsTheValue)
{
    // -1 is tested beside 3 because it is a real value in this range and must not be taken for a
    // missing one.
    for (int value : {-1, 3}) {
        SpinnerInst *s = InitSpinner(KWSPNS_VERTICAL | 0x10);   // thumb at y 17..23
        SpinnerInst_Message(s, KWCTL_SETRANGE, 0, MAKELPARAM(-10, 10));
        SpinnerInst_Message(s, KWCTL_SETPOS, 0, value);
        TrackbarInst *t = InitTrackbar(0);
        TrackbarInst_Message(t, KWCTL_SETRANGE, 0, MAKELPARAM(-10, 10));
        TrackbarInst_Message(t, KWCTL_SETPOS, 0, value);
        // Read after SETPOS, because the thumb moves with the value.
        const RECT r = TrackbarInst_GetThumbRect(t);
        g_calls.clear();
        SpinnerInst_Message(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 20));
        SpinnerInst_Message(s, WM_LBUTTONUP, 0, MAKELPARAM(7, 20));
        TrackbarInst_Message(t, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, 10));
        TrackbarInst_Message(t, WM_LBUTTONUP, 0, MAKELPARAM((r.left + r.right) / 2, 10));
        // Both controls write into one list: begin, track, final position, end, first for the
        // spinner and then for the trackbar. Codes 5 and 4 sit at indices 1, 2, 5 and 6, where the
        // values are checked.
        ASSERT_EQ((std::vector<int>{9, 5, 4, 8, 9, 5, 4, 8}), Codes()) << value;
        for (int i : {1, 2, 5, 6})
            EXPECT_EQ(value, g_calls[i].value) << value << " call " << i;
    }

    // A tapered spinner's drag reaches the maximum at the far end of its travel.
    SpinnerInst *s = InitSpinner(KWSPNS_VERTICAL | 0x10 | KWCTLS_TAPER);
    SpinnerInst_Message(s, KWCTL_FIRSTPRIVATE + 1, 0, 270);
    SpinnerInst_Message(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 20));
    // origin = 20 - pixel(50) = 20 - (270 - 75 * 270 / 100) = -48
    SpinnerInst_Message(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(7, (WORD)-48));
    EXPECT_EQ(100, s->position);
    // 222 - (-48) = 270 is the other end of the travel, the minimum.
    SpinnerInst_Message(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(7, 222));
    EXPECT_EQ(0, s->position);
    SpinnerInst_Message(s, WM_LBUTTONUP, 0, 0);
}

TEST_F(ControlInstance, FaderAndTrackbarKeys)
{
    TrackbarInst *t = InitTrackbar(0);   // horizontal
    // On a horizontal trackbar a down step adds, so the keys that raise the value send the down
    // codes: 3 for VK_PRIOR and 1 for VK_UP. No 9 goes out first, unlike the spinner.
    TrackbarInst_Message(t, WM_KEYDOWN, VK_PRIOR, 1);
    TrackbarInst_Message(t, WM_KEYDOWN, VK_UP, 1);
    TrackbarInst_Message(t, WM_KEYUP, VK_UP, 1);
    // A numeric-pad digit sends no code and is not reported either, unlike the 'Q' below.
    TrackbarInst_Message(t, WM_KEYDOWN, VK_NUMPAD3, 1);
    TrackbarInst_Message(t, WM_KEYDOWN, '2', 1);
    EXPECT_EQ((std::vector<int>{3, 1, 8, 4}), Codes());
    EXPECT_EQ(20, g_calls.back().value);
    EXPECT_TRUE(g_notifyCodes.empty());
    TrackbarInst_Message(t, WM_KEYDOWN, 'Q', 1);
    EXPECT_EQ((std::vector<int>{KWCTLN_KEY}), g_notifyCodes);

    g_calls.clear();
    g_notifyCodes.clear();
    FaderInst *f = InitFader(0);
    FaderInst_Message(f, WM_KEYDOWN, '9', 1);
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(SB_THUMBPOSITION, g_calls[0].code);
    EXPECT_EQ(90, g_calls[0].value);
    FaderInst_Message(f, WM_KEYDOWN, 'Z', 1);
    EXPECT_EQ((std::vector<int>{KWCTLN_KEY}), g_notifyCodes);
    g_calls.clear();
    // The fader scales part of a notch: 60 of 120 is half a page, 5, so 90 becomes 85. The spinner
    // makes no step for the same turn.
    EXPECT_EQ(105, FaderInst_Message(f, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-60), 0));
    EXPECT_EQ(85, f->values[0]);
}

TEST_F(ControlInstance, WindowedControls)
{
    HWND spinner = CreateWindowExW(0, kSpinnerClass, L"", WS_CHILD | KWSPNS_VERTICAL, 10, 10, 15, 40, host,
                                   (HMENU)21, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, spinner);
    // A window takes the same messages as an instance, but sends its codes to the parent as scroll
    // messages and not to a callback.
    EXPECT_EQ(30, SendMessageW(spinner, KWCTL_SETPOS, 0, 30));
    EXPECT_EQ(105, SendMessageW(spinner, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    ASSERT_EQ(3u, g_hostScrolls.size());
    EXPECT_EQ(9, g_hostScrolls[0].code);
    EXPECT_EQ(2, g_hostScrolls[1].code);
    EXPECT_EQ(8, g_hostScrolls[2].code);
    // Still counted from 30: the wheel only reported its codes, and HostProc applies none of them.
    EXPECT_EQ(31, Spinner_DefScrollProc(0, SB_LINEUP, spinner, 1, 0, 0));
    // An end-of-scroll code takes no step and hands back the last argument.
    EXPECT_EQ(77, Spinner_DefScrollProc(0, SB_ENDSCROLL, spinner, 1, 0, 77));
    EXPECT_EQ(DLGC_WANTALLKEYS, SendMessageW(spinner, WM_GETDLGCODE, 0, 0));   // takes no focus
    DestroyWindow(spinner);

    g_hostScrolls.clear();
    HWND track = CreateWindowExW(0, kTrackbarClass, L"", WS_CHILD, 10, 10, 120, 20, host, (HMENU)22,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, track);
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS, SendMessageW(track, WM_GETDLGCODE, 0, 0));
    SendMessageW(track, WM_KEYDOWN, '4', 1);
    ASSERT_EQ(1u, g_hostScrolls.size());
    EXPECT_EQ(SB_THUMBPOSITION, g_hostScrolls[0].code);
    EXPECT_EQ(40, g_hostScrolls[0].value);
    EXPECT_EQ(41, Trackbar_DefScrollProc(0, SB_LINEDOWN, track, 1, 0));   // horizontal: line down adds
    DestroyWindow(track);

    HWND fader = CreateWindowExW(0, kFaderClass, L"", WS_CHILD | KWFADS_VERTICAL, 10, 10, 20, 120, host,
                                 (HMENU)23, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, fader);
    EXPECT_EQ(60, Fader_DefScrollProc(0, SB_PAGEUP, fader, 1, 0));
    EXPECT_EQ(60, SendMessageW(fader, KWCTL_GETPOS, 0, 0));
    DestroyWindow(fader);
}

// A spring effect that keeps the last parameters it was given.
class FakeSpring : public IDirectInputEffect {
public:
    STDMETHODIMP QueryInterface(REFIID, void **out) override { *out = nullptr; return E_NOINTERFACE; }
    // The counts are fixed numbers and nothing is freed: the object lives on the test's stack, and
    // a release by the control must not end it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Initialize(HINSTANCE, DWORD, REFGUID) override { return S_OK; }
    STDMETHODIMP GetEffectGuid(LPGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameters(LPDIEFFECT, DWORD) override { return E_NOTIMPL; }
    // The caller's structures may be gone after the call, so the two conditions are copied. The
    // pointers inside lastEffect remain the caller's and must not be followed later.
    STDMETHODIMP SetParameters(LPCDIEFFECT effect, DWORD flags) override
    {
        ++calls;
        lastFlags = flags;
        lastEffect = *effect;
        if (effect->lpvTypeSpecificParams && effect->cbTypeSpecificParams == sizeof conditions)
            memcpy(conditions, effect->lpvTypeSpecificParams, sizeof conditions);
        return S_OK;
    }
    STDMETHODIMP Start(DWORD, DWORD) override { return S_OK; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP GetEffectStatus(LPDWORD) override { return S_OK; }
    STDMETHODIMP Download() override { return S_OK; }
    STDMETHODIMP Unload() override { return S_OK; }
    STDMETHODIMP Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }

    int calls = 0;
    DWORD lastFlags = 0;
    DIEFFECT lastEffect = {};
    DICONDITION conditions[2] = {};
};

TEST_F(ControlInstance, ControllerFollowsAnAxis)
{
    TrackbarInst *t = InitTrackbar(0);
    Controller c;
    // The first index is the axis and the second the button: here button 3 lets axis 0 move the
    // control over its whole range.
    c.tables[0][3] = {KWCTL_MAP_FOLLOW, 0, 10000, 0, 1, 10000, 0, 0};
    // Without a state every controller message is only reported.
    EXPECT_EQ(0, TrackbarInst_Message(t, KWCTL_CONTROLLER_BUTTON, 3, 0x80));
    EXPECT_EQ(0, TrackbarInst_Message(t, KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)&c.state));
    EXPECT_EQ((std::vector<int>{KWCTLN_CONTROLLER, KWCTLN_CONTROLLER}), g_notifyCodes);
    EXPECT_TRUE(g_calls.empty());

    // A start away from the middle makes the jump to 50 visible when the button goes down.
    TrackbarInst_Message(t, KWCTL_SETPOS, 0, 10);
    // The high bit marks a held button. It is set in the state as well as sent, because axis
    // messages look at the state, as the release below shows.
    c.state.joy.rgbButtons[3] = 0x80;
    EXPECT_EQ(1, TrackbarInst_Message(t, KWCTL_CONTROLLER_BUTTON, 3, 0x80));
    EXPECT_EQ(50, t->position);
    EXPECT_EQ(t, c.state.pTarget);
    EXPECT_NE(0u, t->flags & KWCTLF_CTLTARGET);
    EXPECT_EQ((std::vector<int>{9, 5}), Codes());
    EXPECT_EQ(50, g_calls[0].value);   // the trackbar passes the value with code 9 too

    g_calls.clear();
    // 0xC000 is 49152 of 65535, three quarters of the axis, and so 75.
    c.state.joy.lX = 0xC000;
    EXPECT_EQ(1, TrackbarInst_Message(t, KWCTL_CONTROLLER_AXIS, 0, 0));
    EXPECT_EQ(75, t->position);
    EXPECT_EQ((std::vector<int>{5}), Codes());
    // Another axis is not this control's.
    g_notifyCodes.clear();
    EXPECT_EQ(0, TrackbarInst_Message(t, KWCTL_CONTROLLER_AXIS, 2, 0));
    EXPECT_EQ((std::vector<int>{KWCTLN_CONTROLLER}), g_notifyCodes);

    // The button let go: the next axis message ends the session.
    g_calls.clear();
    c.state.joy.rgbButtons[3] = 0;
    EXPECT_EQ(1, TrackbarInst_Message(t, KWCTL_CONTROLLER_AXIS, 0, 0));
    EXPECT_EQ((std::vector<int>{4, 8}), Codes());
    EXPECT_EQ(75, g_calls[0].value);
    // Inactive now: axes are only reported.
    EXPECT_EQ(0, TrackbarInst_Message(t, KWCTL_CONTROLLER_AXIS, 0, 0));
}

TEST_F(ControlInstance, ControllerModesAndRefusals)
{
    FaderInst *f = InitFader(KWFADS_VERTICAL);
    Controller c;
    // On axis 1, button 0 jumps to the default, button 1 follows between minimum and default, and
    // button 2 holds a mode that the control refuses.
    c.tables[1][0] = {KWCTL_MAP_JUMP_DEFAULT, 0, 0, 0, 1, 0, 0, 0};
    c.tables[1][1] = {KWCTL_MAP_FOLLOW_DEFAULT, 0, 10000, 0, 1, 10000, 0, 0};
    c.tables[1][2] = {7, 0, 0, 0, 1, 0, 0, 0};
    FaderInst_Message(f, KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)&c.state);
    FaderInst_Message(f, KWCTL_SETDEFAULT, 0, 40);
    FaderInst_Message(f, KWCTL_SETPOS, 0, 90);
    // The attach message is itself reported, so the list is emptied before the handled messages
    // are checked for silence.
    g_notifyCodes.clear();

    // A jump needs only the message; the button's own state was not set.
    EXPECT_EQ(1, FaderInst_Message(f, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(40, f->values[0]);

    // Mode 2: the whole axis spans minimum to default.
    c.state.joy.lY = 0xFFFF;
    c.state.joy.rgbButtons[1] = 0x80;
    EXPECT_EQ(1, FaderInst_Message(f, KWCTL_CONTROLLER_BUTTON, 1, 0x80));
    EXPECT_EQ(40, f->values[0]);
    c.state.joy.lY = 0;
    // At 0 the axis reaches the minimum, 0, while 0xFFFF gave the default, 40, and not 100.
    FaderInst_Message(f, KWCTL_CONTROLLER_AXIS, 1, 0);
    EXPECT_EQ(0, f->values[0]);
    EXPECT_TRUE(g_notifyCodes.empty());

    // Unknown mode, an index past the table, too few tables: reported, nothing changes.
    EXPECT_EQ(0, FaderInst_Message(f, KWCTL_CONTROLLER_BUTTON, 2, 0x80));
    EXPECT_EQ(0, FaderInst_Message(f, KWCTL_CONTROLLER_BUTTON, 32, 0x80));
    // With one table only axis 0 is left, so the jump on axis 1 that worked before is refused.
    c.state.iTableCount = 1;
    EXPECT_EQ(0, FaderInst_Message(f, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(0, FaderInst_Message(f, 0x7F0C, 0, 0));
    // One notice each for the unknown mode, index 32, the missing table and the message number
    // that the fader does not handle.
    EXPECT_EQ(4u, g_notifyCodes.size());
    EXPECT_EQ(0, f->values[0]);
}

// Re-applying refreshes the spring; a stereo fader's channels keep their own values.
TEST_F(ControlInstance, ControllerReapplyKeepsEachFaderChannel)
{
    FaderInst *f = InitFader(KWFADS_VERTICAL | KWFADS_STEREO);
    ASSERT_EQ(3u, f->channelMask);
    Controller c;
    c.tables[1][0] = {KWCTL_MAP_FOLLOW, 0, 10000, 0, 1, 10000, 0, 0};
    FaderInst_Message(f, KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)&c.state);
    c.state.joy.rgbButtons[0] = 0x80;
    EXPECT_EQ(1, FaderInst_Message(f, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
    EXPECT_EQ(50, f->values[1]);   // the axis drives every selected channel
    c.state.joy.rgbButtons[0] = 0;
    EXPECT_EQ(1, FaderInst_Message(f, KWCTL_CONTROLLER_AXIS, 1, 0));
    // Letting go ends the scroll, but the control stays marked as the controller's target.
    ASSERT_NE(0u, f->flags & KWCTLF_CTLTARGET);

    // Two different values, so that a re-apply which spread one value over both channels would
    // show.
    const int values[2] = {20, 60};
    FaderInst_Message(f, KWFAD_SETCHANNEL, 0, (LPARAM)values);
    g_calls.clear();
    EXPECT_EQ(1, FaderInst_Message(f, KWCTL_CONTROLLER_REAPPLY, 0, 0));
    EXPECT_EQ((std::vector<int>{SB_THUMBPOSITION}), Codes());
    c.state.pTarget = nullptr;   // another control took the spring
    FaderInst_Message(f, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(f, c.state.pTarget);
    FaderInst_Message(f, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(20, f->values[0]);
    EXPECT_EQ(60, f->values[1]);
}

TEST_F(ControlInstance, ForceFeedbackSpring)
{
    TrackbarInst *t = InitTrackbar(0);
    FakeSpring spring;
    Controller c;
    c.state.pSpring = &spring;
    c.tables[0][0] = {KWCTL_MAP_FOLLOW, 0, 10000, 0, 1, 10000, 0, 0};
    TrackbarInst_Message(t, KWCTL_CONTROLLER_ATTACH, 0, (LPARAM)&c.state);
    c.state.joy.lX = 0xC000;
    c.state.joy.rgbButtons[0] = 0x80;
    TrackbarInst_Message(t, KWCTL_CONTROLLER_BUTTON, 0, 0x80);
    EXPECT_EQ(75, t->position);
    ASSERT_GE(spring.calls, 1);
    EXPECT_EQ((DWORD)(DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART), spring.lastFlags);
    EXPECT_EQ(56u, spring.lastEffect.dwSize);
    EXPECT_EQ(0x12u, spring.lastEffect.dwFlags);
    EXPECT_EQ(48u, spring.lastEffect.cbTypeSpecificParams);
    EXPECT_EQ(5000, spring.conditions[0].lOffset);   // (75 * 20000 / 100 - 10000) * 10000 / 10000
    EXPECT_EQ(10000, spring.conditions[0].lPositiveCoefficient);
    EXPECT_EQ(0u, spring.conditions[0].dwPositiveSaturation);   // while the axis drives it
    EXPECT_EQ(0, spring.conditions[1].lOffset);

    const int before = spring.calls;
    EXPECT_EQ(1, TrackbarInst_Message(t, KWCTL_CONTROLLER_REAPPLY, 0, 0));
    EXPECT_GT(spring.calls, before);
    EXPECT_EQ(5000u, spring.conditions[0].dwNegativeSaturation);
    // Moving by message pulls with full strength.
    TrackbarInst_Message(t, KWCTL_SETPOS, 0, 0);
    // Position 0 puts the centre at the end of the axis: 0 * 20000 / 100 - 10000 = -10000.
    EXPECT_EQ(-10000, spring.conditions[0].lOffset);
    EXPECT_EQ(10000u, spring.conditions[0].dwPositiveSaturation);
}

}  // namespace

namespace {

// Windowed controls in a visible host, pressed with the real mouse, whose press then loses the mouse.
const WCHAR kLossHostClass[] = L"KwCtlLossTestHost";
const WCHAR kLossSpinnerClass[] = L"KwCtlLossTestSpinner";
const WCHAR kLossTrackbarClass[] = L"KwCtlLossTestTrackbar";
const WCHAR kLossFaderClass[] = L"KwCtlLossTestFader";

// The values are added to the child id in the first LostCapture test, giving 31, 32 or 33.
enum Kind { kSpinner, kFader, kTrackbar };

// Each control's thumb and a part of it that repeats while held.
struct PressedPart {
    const char *name;
    Kind kind;
    bool thumb;
};
// One press on the thumb and one on a repeating part for each control, shared by the two tests
// that end a press while it is starting.
const PressedPart kPressedParts[] = {
    {"spinner thumb", kSpinner, true},   {"spinner arrow", kSpinner, false},
    {"fader thumb", kFader, true},       {"fader track", kFader, false},
    {"trackbar thumb", kTrackbar, true}, {"trackbar track", kTrackbar, false},
};

// Fixture for pressing windowed controls with injected input. It moves the real pointer, so other
// mouse activity on the desktop can disturb its tests.
class LostCapture : public ValueControlTest {
protected:
    static void SetUpTestSuite()
    {
        RegisterClasses(kLossHostClass, HostProc, SpinnerInitialize, kLossSpinnerClass);
        TrackbarInitialize(GetModuleHandleW(nullptr), kLossTrackbarClass);
        FaderInitialize(GetModuleHandleW(nullptr), kLossFaderClass);
    }
    static void TearDownTestSuite()
    {
        TrackbarTerminate(GetModuleHandleW(nullptr), kLossTrackbarClass);
        FaderTerminate(GetModuleHandleW(nullptr), kLossFaderClass);
        UnregisterClasses(kLossHostClass, SpinnerTerminate, kLossSpinnerClass);
    }
    void SetUp() override { OpenHost(kLossHostClass, L"lost capture", 60, 60, 300, 200); }
    // A control of the kind at (20, 20), a vertical spinner 15 x 40 or a fader or trackbar 120 x 20, with the
    // extra style bits; at: a point on its thumb, else on the part that repeats (the upper arrow, the track).
    HWND CreateControl(Kind kind, DWORD style, int id, bool thumb, POINT *at)
    {
        // With style bit 0x10 the thumb lies at y 17 to 23, so (7, 20) meets it and (7, 3) meets
        // the upper arrow.
        if (kind == kSpinner) {
            *at = thumb ? POINT{7, 20} : POINT{7, 3};
            return CreateChild(kLossSpinnerClass, KWSPNS_VERTICAL | 0x10 | style, 20, 20, 15, 40, id);
        }
        const HWND w = CreateChild(kind == kFader ? kLossFaderClass : kLossTrackbarClass, style, 20, 20, 120, 20, id);
        if (!w)
            return w;
        // The window's first extra slot holds the instance. Its thumb rectangle gives the point,
        // and 30 pixels to the right of the centre lies the track.
        const RECT t = kind == kFader ? ((FaderInst *)GetWindowLongPtrW(w, 0))->channel[0].thumbRect
                                      : TrackbarInst_GetThumbRect((TrackbarInst *)GetWindowLongPtrW(w, 0));
        *at = {(t.left + t.right) / 2 + (thumb ? 0 : 30), (t.top + t.bottom) / 2};
        return w;
    }
    void TearDown() override
    {
        // A failed assertion can leave a test in mid-press, so the button and the capture are
        // given back here; otherwise the next test would start with the button down.
        Button(MOUSEEVENTF_LEFTUP);
        ReleaseCapture();
        DestroyWindow(host);
        Pump(10);
        XPTheme_Default(0);
    }
};

TEST_F(LostCapture, APressWhoseMouseIsTakenEndsAsEscapeAndStoresNothingMore)
{
    // The two ways a control learns of the loss: another window takes the capture, or a move
    // arrives without the left button in wParam.
    enum Loss { kTaken, kMoveWithoutButton };
    struct Case {
        const char *name;
        Kind kind;
        bool thumb;   // else a part that repeats
        Loss loss;
        // Codes expected from the loss on, not from the press. A thumb closes with 4 and 8 and a
        // repeating part with 8 alone; the spinner sends an extra 5 in front.
        std::vector<int> codesAtLoss;
    } cases[] = {
        {"spinner thumb, capture taken", kSpinner, true, kTaken, {5, 4, 8}},
        {"spinner thumb, move without button", kSpinner, true, kMoveWithoutButton, {5, 4, 8}},
        {"spinner arrow, capture taken", kSpinner, false, kTaken, {5, 8}},
        {"fader thumb, capture taken", kFader, true, kTaken, {4, 8}},
        {"fader thumb, move without button", kFader, true, kMoveWithoutButton, {4, 8}},
        {"fader track, capture taken", kFader, false, kTaken, {8}},
        {"trackbar thumb, capture taken", kTrackbar, true, kTaken, {4, 8}},
        {"trackbar thumb, move without button", kTrackbar, true, kMoveWithoutButton, {4, 8}},
        {"trackbar track, capture taken", kTrackbar, false, kTaken, {8}},
        {"trackbar track, move without button", kTrackbar, false, kMoveWithoutButton, {8}},
    };
    for (const Case &c : cases) {
        POINT at;
        const HWND w = CreateControl(c.kind, 0, 31 + c.kind, c.thumb, &at);
        ASSERT_NE(nullptr, w) << c.name;
        Pump(20);
        MoveTo(w, at.x, at.y);
        g_hostScrolls.clear();
        Button(MOUSEEVENTF_LEFTDOWN);
        ASSERT_EQ(w, GetCapture()) << c.name;
        // Read after the press, so a change made by the press itself counts as the starting value
        // and only the drag has to be undone.
        const int pressValue = (int)SendMessageW(w, KWCTL_GETPOS, 0, 0);
        // The thumb is dragged along its own axis to have a changed value to give back; a
        // repeating part is just held.
        if (c.thumb)
            c.kind == kSpinner ? MoveTo(w, at.x, at.y + 12) : MoveTo(w, at.x + 15, at.y);
        g_hostScrolls.clear();
        if (c.loss == kTaken)
            SetCapture(host);   // as a message box or a menu takes it
        else
            SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(at.x + 5, at.y));
        EXPECT_EQ(c.codesAtLoss, CodesOf(g_hostScrolls)) << c.name;
        EXPECT_NE(w, GetCapture()) << c.name;
        EXPECT_EQ(pressValue, (int)SendMessageW(w, KWCTL_GETPOS, 0, 0)) << c.name;
        // The button comes up elsewhere; the pointer then moves over the control and rests on the
        // pressed part: no drag, no repeat.
        g_hostScrolls.clear();
        Button(MOUSEEVENTF_LEFTUP);
        // The host may still hold the capture and would get the moves; giving it back lets them
        // reach the control.
        ReleaseCapture();
        MoveTo(w, at.x + 20, at.y);
        SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(at.x + 25, at.y));
        MoveTo(w, at.x, at.y);
        // Time for a repeat timer that was left running to show itself.
        Pump(600);
        EXPECT_TRUE(g_hostScrolls.empty()) << c.name << ": " << g_hostScrolls.size() << " more";
        EXPECT_EQ(pressValue, (int)SendMessageW(w, KWCTL_GETPOS, 0, 0)) << c.name;
        DestroyWindow(w);
    }
}

// The owner takes the mouse while it hears of the press's start (a message box opened there): the
// press is over before it began to drag or repeat.
TEST_F(LostCapture, AMouseTakenWhileThePressBeginsEndsThePress)
{
    for (const PressedPart &c : kPressedParts) {
        POINT at;
        const HWND w = CreateControl(c.kind, 0, 34, c.thumb, &at);
        ASSERT_NE(nullptr, w) << c.name;
        Pump(20);
        MoveTo(w, at.x, at.y);
        // Read before the press, since the press is cut off at its first code and must change
        // nothing.
        const int pressValue = (int)SendMessageW(w, KWCTL_GETPOS, 0, 0);
        g_hostScrolls.clear();
        g_hostTakesMouseAt = KWCTL_SB_BEGIN;
        Button(MOUSEEVENTF_LEFTDOWN);
        g_hostTakesMouseAt = -1;
        const std::vector<int> codes = CodesOf(g_hostScrolls);
        ASSERT_FALSE(codes.empty()) << c.name;
        EXPECT_EQ(KWCTL_SB_BEGIN, codes.front()) << c.name;
        // Codes in between are left open, but the begin must be answered by an end, so that a host
        // which pairs them is not left waiting.
        EXPECT_EQ(SB_ENDSCROLL, codes.back()) << c.name << ": " << codes.size() << " codes";
        // Read from the instance, because a timer left running gives no sign until it fires.
        const void *inst = (const void *)GetWindowLongPtrW(w, 0);
        const UINT_PTR timer = c.kind == kSpinner ? ((const SpinnerInst *)inst)->timer
                               : c.kind == kFader ? ((const FaderInst *)inst)->timer
                                                  : ((const TrackbarInst *)inst)->timer;
        EXPECT_EQ(0u, timer) << c.name;
        // The pointer rests on the pressed part with the button still down: nothing repeats.
        g_hostScrolls.clear();
        Pump(600);
        Button(MOUSEEVENTF_LEFTUP);
        ReleaseCapture();
        EXPECT_TRUE(g_hostScrolls.empty()) << c.name << ": " << g_hostScrolls.size() << " more";
        EXPECT_EQ(pressValue, (int)SendMessageW(w, KWCTL_GETPOS, 0, 0)) << c.name;
        DestroyWindow(w);
    }
}

// The owner opens a message box when it hears that the button went down on the control (notify
// style), and the button comes up while the box is shown: no press is left to begin.
TEST_F(LostCapture, AButtonReleasedWhileTheOwnerHearsOfItsPressStartsNoPress)
{
    for (const PressedPart &c : kPressedParts) {
        const DWORD notify = c.kind == kSpinner ? KWSPNS_NOTIFY : (c.kind == kFader ? KWFADS_NOTIFY : KWTRKS_NOTIFY);
        POINT at;
        const HWND w = CreateControl(c.kind, notify, 35, c.thumb, &at);
        ASSERT_NE(nullptr, w) << c.name;
        Pump(20);
        MoveTo(w, at.x, at.y);
        const int before = (int)SendMessageW(w, KWCTL_GETPOS, 0, 0);
        g_hostScrolls.clear();
        g_hostReleasesAtPress = true;
        Button(MOUSEEVENTF_LEFTDOWN);
        g_hostReleasesAtPress = false;
        // The release was handled inside the notice, so the control must see that the button is up
        // and not take the capture afterwards.
        EXPECT_NE(w, GetCapture()) << c.name;
        // The pointer rests on the part: nothing repeats or drags.
        Pump(600);
        EXPECT_TRUE(g_hostScrolls.empty()) << c.name << ": " << g_hostScrolls.size() << " codes";
        EXPECT_EQ(before, (int)SendMessageW(w, KWCTL_GETPOS, 0, 0)) << c.name;
        ReleaseCapture();
        DestroyWindow(w);
    }
}

}  // namespace

// Fader: stereo layout and hit test, drags with the real mouse, double-click, wheel, keys,
// the channel messages, and the pixels of its painting.
#include <gtest/gtest.h>

#include <vector>

#include "tests/controls/value_fixture.h"

namespace {

using namespace kwvaluetest;

// One scroll report in the same shape for both routes, so windowed and windowless tests can share
// their checks. v1 and v2 are the values of channels 1 and 2, v2 is 0 for a mono fader, and mask
// has bit 0 for channel 1 and bit 1 for channel 2.
struct Event {
    int code;
    int v1, v2;
    UINT mask;
};
std::vector<Event> g_events;   // scroll procedure calls, or KWCTLN_CHANNELSCROLL notifications
std::vector<int> g_notes;      // other WM_NOTIFY codes
HBRUSH g_ownerBrush;

// Parent of the faders under test. A windowed fader reports here through WM_NOTIFY, while a
// windowless one calls RecordFader directly; both end up in g_events. Other notification codes go
// to g_notes, so a test can also prove that nothing was sent.
LRESULT CALLBACK FaderHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_NOTIFY: {
        const NMHDR *h = (const NMHDR *)lParam;
        if ((int)h->code == KWCTLN_CHANNELSCROLL) {
            const KwFaderScrollNotify *n = (const KwFaderScrollNotify *)lParam;
            // The second value is read only when the notification says there are two channels; a
            // mono fader gets 0 instead. The values are taken out during the call because the
            // record keeps no pointer to them.
            g_events.push_back({n->iCode, n->pValues[0], n->iChannels == 2 ? n->pValues[1] : 0, n->uMask});
        } else {
            g_notes.push_back((int)h->code);
        }
        return 0;
    }
    case WM_CTLCOLORDLG:
        // The fader's background comes from this brush, which is how the painting test tells
        // untouched background from drawn parts.
        return (LRESULT)g_ownerBrush;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Scroll procedure handed to FaderInst_Init. It records what FaderHostProc records for a windowed
// fader, taking the channel count from the instance because the arguments do not carry it.
LRESULT WINAPI RecordFader(FaderInst *inst, UINT, LPVOID, int code, const int *values, UINT mask)
{
    g_events.push_back({code, values[0], inst->channelCount == 2 ? values[1] : 0, mask});
    return 0;
}

// The codes alone, in order of arrival. Tests compare the whole list, so an extra or missing
// report fails as well as a wrong one; clear g_events before the action being checked.
std::vector<int> Codes()
{
    return CodesOf(g_events);
}

const WCHAR kHostClass[] = L"KwFaderTestHost";
const WCHAR kFaderClass[] = L"KwFaderTestClass";
const COLORREF kOwnerColour = RGB(0, 128, 0);

// Fixture for both kinds of fader. Windowless instances live in mem and are driven by
// FaderInst_Message; windowed ones are created as children of host and their instance is read from
// window data at offset 0. Without other settings a fader starts at 50 in the range 0 to 100,
// which several tests rely on.
class Fader : public ValueControlTest {
protected:
    static void SetUpTestSuite()
    {
        RegisterClasses(kHostClass, FaderHostProc, FaderInitialize, kFaderClass);
        // The host procedure returns this brush whenever a fader paints its background, so it has
        // to last until the last test's host is gone.
        g_ownerBrush = CreateSolidBrush(kOwnerColour);
    }
    static void TearDownTestSuite()
    {
        UnregisterClasses(kHostClass, FaderTerminate, kFaderClass);
        DeleteObject(g_ownerBrush);
    }
    void SetUp() override
    {
        OpenHost(kHostClass, L"fader host", 40, 40, 400, 320);
        // A fatal assertion inside OpenHost leaves only that function, so the failure has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        // Cleared after the host is open, so each test starts with empty records and an all-zero
        // instance block.
        g_events.clear();
        g_notes.clear();
        memset(mem, 0, sizeof mem);
    }
    void TearDown() override
    {
        // The instance was initialised with host as its window, so it is taken down while that
        // window still exists. A test that calls FaderInst_Deinit itself must clear inited or
        // initialise again, or the instance would be taken down twice.
        if (inited)
            FaderInst_Deinit(Inst());
        DestroyWindow(host);
        Pump(10);
    }
    FaderInst *Inst() { return (FaderInst *)mem; }
    // Builds the instance in mem with RecordFader as its scroll procedure. mem holds one instance,
    // so a second call in the same test needs FaderInst_Deinit and a memset first. EXPECT is used
    // since ASSERT cannot stand in a function that returns a value.
    FaderInst *Windowless(DWORD style, int w, int h)
    {
        RECT rc = {0, 0, w, h};
        EXPECT_TRUE(FaderInst_Init(Inst(), style, &rc, host, 6, RecordFader, nullptr));
        inited = true;
        return Inst();
    }
    // Channel number 0 in the high word means both channels, with lParam pointing to two ints;
    // numbers 1 and 2 address one channel and carry the value itself.
    void SetValues(FaderInst *f, int a, int b)
    {
        const int v[2] = {a, b};
        FaderInst_Message(f, KWFAD_SETCHANNEL, MAKEWPARAM(0, 0), (LPARAM)v);
    }

    bool inited = false;
    // Raw storage used as a FaderInst through a cast, hence the explicit alignment.
    alignas(8) BYTE mem[KWCTL_FADER_SIZE];
};

TEST_F(Fader, StereoLayoutAndHitTest)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL | KWFADS_STEREO, 31, 200);
    EXPECT_EQ(-1, FaderInst_IsStereo(f));
    EXPECT_EQ(2, f->channelCount);
    // Stereo turns notify mode on by itself; the style passed in did not ask for it.
    EXPECT_NE(0u, f->style & KWFADS_NOTIFYMODE);
    // The two 16-pixel thumbs share column 15 of the 31-pixel width: 0 to 16 and 15 to 31, right
    // edges exclusive. The track length is the height less the 18-pixel thumb, 200 - 18 = 182.
    EXPECT_EQ(0, f->channel[0].thumbRect.left);
    EXPECT_EQ(16, f->channel[0].thumbRect.right);
    EXPECT_EQ(15, f->channel[1].thumbRect.left);
    EXPECT_EQ(31, f->channel[1].thumbRect.right);
    EXPECT_EQ(182, f->trackLength);

    SetValues(f, 20, 60);
    // The channels stand at different heights, so each press below can only meet the thumb it is
    // meant for. With 182 pixels for 100 values, 20 lies near y 155 and 60 near y 82.
    const int y1 = KwFader_Pixel(f, 20), y2 = KwFader_Pixel(f, 60);
    // (ganged flag, Shift, x, y) -> mask after the press.
    struct Case {
        LPARAM ganged;
        WPARAM shift;
        int x, y;
        UINT mask;
        int current;
    } cases[] = {
        {0, 0, 3, y1, 1, 0},          // outer half of channel 1
        {0, 0, 12, y1, 3, 0},         // inner half: both
        {0, 0, 28, y2, 2, 1},         // outer half of channel 2
        {0, 0, 17, y2, 3, 1},
        {0, MK_SHIFT, 28, y2, 3, 1},  // Shift gangs
        {1, 0, 28, y2, 3, 1},         // the ganged flag gangs without Shift...
        {1, MK_SHIFT, 3, y1, 1, 0},   // ...and Shift takes one channel
    };
    for (const Case &c : cases) {
        // Message 1585 sets the ganged flag from lParam. The button is released at the end of each
        // pass so that the next press starts from rest.
        FaderInst_Message(f, 1585, 0, c.ganged);
        FaderInst_Message(f, WM_LBUTTONDOWN, MK_LBUTTON | c.shift, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(5, f->pressedPart) << c.x << "," << c.y;
        EXPECT_EQ(c.mask, f->channelMask) << c.x << "," << c.y << " ganged " << c.ganged;
        EXPECT_EQ(c.current, f->currentChannel) << c.x;
        FaderInst_Message(f, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
    }
    // Off the thumbs: page and line parts relative to the current channel's thumb.
    FaderInst_Message(f, 1585, 0, 0);
    // Message 1582 selects the channels by mask; here channel 1 alone, whose thumb near y 155
    // separates the points at y 20 from those at y 190.
    FaderInst_Message(f, 1582, 0, 1);
    struct Part {
        int x, y, part;
    } parts[] = {{15, 20, 2}, {15, 190, 3}, {2, 20, 0}, {2, 190, 1}};
    for (const Part &p : parts) {
        g_events.clear();
        FaderInst_Message(f, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        EXPECT_EQ(p.part, f->pressedPart) << p.x << "," << p.y;
        FaderInst_Message(f, WM_LBUTTONUP, 0, 0);
        ASSERT_GE(g_events.size(), 3u);
        // A press reports 9 first and then the scroll code, which equals the part number. The
        // release adds at least one more report.
        EXPECT_EQ(9, g_events[0].code);
        EXPECT_EQ(p.part, g_events[1].code);
    }
}

// Uses a real window and real mouse input, so capture and the WM_NOTIFY route are covered too.
TEST_F(Fader, DragWithTheMouseKeepsTheChannelsApart)
{
    HWND w = CreateWindowExW(0, kFaderClass, L"", WS_CHILD | WS_VISIBLE | KWFADS_VERTICAL | KWFADS_STEREO, 20, 20, 31,
                             200, host, (HMENU)40, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, w);
    FaderInst *f = (FaderInst *)GetWindowLongPtrW(w, 0);
    SetValues(f, 20, 60);
    Pump(20);
    g_events.clear();
    const int y1 = KwFader_Pixel(f, 20);
    // The inner half selects both channels, and the press is at the thumb's centre, so later moves
    // count from there.
    MoveTo(w, 12, y1);   // channel 1's inner half
    Button(MOUSEEVENTF_LEFTDOWN);
    ASSERT_EQ(w, GetCapture());
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(9, g_events[0].code);
    EXPECT_EQ(5, g_events[1].code);
    EXPECT_EQ(3u, g_events[1].mask);

    // One value is 182 / 100 = 1.82 pixels, so 19 pixels make about 10.4 and both channels rise by
    // 10: 20 to 30 and 60 to 70.
    MoveTo(w, 12, y1 - 19);   // about ten values up
    EXPECT_EQ(30, f->values[0]);
    EXPECT_EQ(70, f->values[1]);
    EXPECT_EQ(5, g_events.back().code);
    EXPECT_EQ(30, g_events.back().v1);
    EXPECT_EQ(70, g_events.back().v2);
    // The mouse is now outside the window; capture is what still brings its moves to the fader.
    MoveTo(w, 12, -100);      // far past the top: channel 2 stops at the maximum, channel 1 follows
    EXPECT_EQ(100, f->values[1]);
    EXPECT_EQ(100, f->values[0]);

    g_events.clear();
    Button(MOUSEEVENTF_LEFTUP);
    // The release reports the final position as 4 and then the end as 8.
    EXPECT_EQ((std::vector<int>{4, 8}), Codes());
    EXPECT_EQ(nullptr, GetCapture());
    DestroyWindow(w);
}

TEST_F(Fader, CursorOverTheThumbsTellsTheChannel)
{
    HWND w = CreateWindowExW(0, kFaderClass, L"", WS_CHILD | WS_VISIBLE | KWFADS_VERTICAL | KWFADS_STEREO, 20, 20, 31,
                             200, host, (HMENU)42, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, w);
    FaderInst *f = (FaderInst *)GetWindowLongPtrW(w, 0);
    // Both channels still have the starting value 50, so one y serves for both thumbs.
    const int y = KwFader_Pixel(f, 50);
    struct Case {
        int x, y;
        LRESULT handled;
        HCURSOR cursor;
    } cases[] = {
        {3, y, 1, KwGetUICursor(27)},        // channel 1 alone
        {28, y, 1, KwGetUICursor(28)},       // channel 2 alone
        {12, y, 1, KwGetUICursor(0x7F00)},   // both: the arrow
        {3, 20, 0, nullptr},                 // off the thumbs
    };
    for (const Case &c : cases) {
        // WM_SETCURSOR carries a hit-test code but no coordinates, so the real pointer has to be
        // over the point before the message is sent.
        MoveTo(w, c.x, c.y);
        EXPECT_EQ(c.handled, SendMessageW(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE))) << c.x;
        if (c.cursor) {
            EXPECT_EQ(c.cursor, GetCursor()) << c.x;
        }
    }
    EXPECT_EQ(3u, f->channelMask);   // asking does not select
    DestroyWindow(w);
}

// Escape during a drag puts back the values from the moment of the press, not the last ones
// tracked, and closes the drag with the same 4 and 8 as a release. A pressed part of -1 means
// none.
TEST_F(Fader, EscapeRestoresThePressValues)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL | KWFADS_STEREO, 31, 200);
    SetValues(f, 20, 60);
    const int y1 = KwFader_Pixel(f, 20);
    FaderInst_Message(f, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, y1));
    // 40 pixels up is about 22 values, enough to be sure that the drag has changed something.
    FaderInst_Message(f, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, y1 - 40));
    EXPECT_NE(20, f->values[0]);
    g_events.clear();
    FaderInst_Message(f, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ((std::vector<int>{4, 8}), Codes());
    EXPECT_EQ(20, f->values[0]);
    EXPECT_EQ(60, f->values[1]);
    EXPECT_EQ(-1, f->pressedPart);
}

TEST_F(Fader, DoubleClickJoinsOrResets)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL | KWFADS_STEREO, 31, 200);
    SetValues(f, 20, 60);
    // x 28 is the outer half of channel 2, so only that channel is hit: channel 1 jumps to its 60
    // and both become selected.
    FaderInst_Message(f, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(28, KwFader_Pixel(f, 60)));
    EXPECT_EQ(60, f->values[0]);
    EXPECT_EQ(60, f->values[1]);
    EXPECT_EQ(3u, f->channelMask);
    ASSERT_EQ((std::vector<int>{4}), Codes());
    // Both selected: both take the default.
    FaderInst_Message(f, KWCTL_SETDEFAULT, 0, 35);
    // Both thumbs are now at 60 and x 12 is an inner half, so this double-click addresses the
    // pair.
    FaderInst_Message(f, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(12, KwFader_Pixel(f, 60)));
    EXPECT_EQ(35, f->values[0]);
    EXPECT_EQ(35, f->values[1]);
}

TEST_F(Fader, WheelMovesTheSelectedChannels)
{
    struct Case {
        short delta;
        WORD keys;
        int expected;
    } cases[] = {{120, 0, 60}, {120, MK_CONTROL, 51}, {60, 0, 55}, {-240, 0, 30}, {-60, MK_CONTROL, 50}};
    FaderInst *f = Windowless(KWFADS_VERTICAL, 20, 120);
    for (const Case &c : cases) {
        FaderInst_Message(f, KWCTL_SETPOS, 0, 50);
        g_events.clear();
        EXPECT_EQ(105, FaderInst_Message(f, WM_MOUSEWHEEL, MAKEWPARAM(c.keys, (WORD)c.delta), 0));
        EXPECT_EQ(c.expected, f->values[0]) << c.delta << " keys " << c.keys;
        EXPECT_EQ((std::vector<int>{4}), Codes());
    }
}

TEST_F(Fader, KeysSelectStepAndReport)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL | KWFADS_STEREO, 31, 200);
    struct Sel {
        WPARAM key;
        UINT mask;
        int current;
    } sels[] = {{'L', 1, 0}, {'R', 2, 1}, {'B', 3, 0}, {'R', 2, 1}, {'S', 3, 0}};
    for (const Sel &s : sels) {
        FaderInst_Message(f, WM_KEYDOWN, s.key, 1);
        EXPECT_EQ(s.mask, f->channelMask) << (char)s.key;
        EXPECT_EQ(s.current, f->currentChannel) << (char)s.key;
    }
    // Notify mode steps the selected channels itself; Up adds a line, Page Down takes a page.
    SetValues(f, 20, 60);
    FaderInst_Message(f, WM_KEYDOWN, 'R', 1);
    g_events.clear();
    FaderInst_Message(f, WM_KEYDOWN, VK_UP, 1);
    FaderInst_Message(f, WM_KEYDOWN, VK_NEXT, 1);
    FaderInst_Message(f, WM_KEYUP, VK_NEXT, 1);
    // Only channel 2 is selected: Up takes it from 60 to 61, Page Down from 61 to 51, and channel
    // 1 stays at 20. Code 8 comes with the key release, not after each step.
    EXPECT_EQ((std::vector<int>{0, 3, 8}), Codes());
    EXPECT_EQ(20, f->values[0]);
    EXPECT_EQ(51, f->values[1]);
    EXPECT_TRUE(g_notes.empty());
    // A key the fader has no use for is passed on to the parent as KWCTLN_KEY; the handled keys
    // above left g_notes empty.
    FaderInst_Message(f, WM_KEYDOWN, 'Q', 1);
    EXPECT_EQ((std::vector<int>{KWCTLN_KEY}), g_notes);

    // A mono fader in notify mode ignores the letters and says nothing.
    FaderInst_Deinit(f);
    memset(mem, 0, sizeof mem);
    f = Windowless(KWFADS_VERTICAL | KWFADS_NOTIFYMODE, 20, 120);
    g_notes.clear();
    FaderInst_Message(f, WM_KEYDOWN, 'L', 1);
    FaderInst_Message(f, WM_KEYDOWN, 'R', 1);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(1u, f->channelMask);
    EXPECT_EQ(0, FaderInst_IsStereo(f));
}

TEST_F(Fader, ChannelMessagesRefuseUnknownChannels)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL | KWFADS_STEREO, 31, 200);
    SetValues(f, 20, 60);
    // Setting returns the value actually stored: 500 is cut to the maximum 100.
    EXPECT_EQ(100, FaderInst_Message(f, KWFAD_SETCHANNEL, MAKEWPARAM(1, 2), 500));
    EXPECT_EQ(100, FaderInst_Message(f, KWFAD_GETCHANNEL, MAKEWPARAM(0, 2), 0));
    // 3 is refused although it would select both channels as a mask; the high word is a channel
    // number, not a mask. The refused calls return 0 and must not store 40, which the read of both
    // channels below confirms.
    for (WORD n : {3, 7, 0xFFFF}) {
        EXPECT_EQ(0, FaderInst_Message(f, KWFAD_SETCHANNEL, MAKEWPARAM(1, n), 40)) << n;
        EXPECT_EQ(0, FaderInst_Message(f, KWFAD_GETCHANNEL, MAKEWPARAM(0, n), 0)) << n;
    }
    int both[2] = {};
    EXPECT_EQ(0, FaderInst_Message(f, KWFAD_GETCHANNEL, 0, (LPARAM)both));
    EXPECT_EQ(20, both[0]);
    EXPECT_EQ(100, both[1]);
    EXPECT_EQ(0, FaderInst_Message(f, 1582, 0, 0));   // mask 0 becomes 1
    EXPECT_EQ(1u, f->channelMask);

    // Message 1581 sets everything at once: the range, a clamped default, page 0, stereo off.
    struct {
        int minimum, maximum, defaultValue, line, page;
        DWORD value, mask, unused;
        const int *values;
    } block = {-50, 50, 99, 2, 0, 0, KWFADS_STEREO, 0, both};
    // block holds a pointer to both, so this change is seen by the message. -70 lies below the new
    // minimum and is stored as -50.
    both[0] = -70;
    EXPECT_EQ(0, FaderInst_Message(f, 1581, 0, (LPARAM)&block));
    // 99 is above the new maximum and becomes 50; a page of 0 is replaced by 10. The mask names
    // the stereo style bit and the value leaves it clear, so the fader turns mono.
    EXPECT_EQ(50, f->defaultValue);
    EXPECT_EQ(10, f->pageStep);
    EXPECT_EQ(2, f->lineStep);
    EXPECT_EQ(1, f->channelCount);
    EXPECT_EQ(-50, f->values[0]);
    EXPECT_EQ(0, FaderInst_Message(f, KWFAD_SETCHANNEL, MAKEWPARAM(1, 2), 5));   // mono now
}

// A new range moves the thumb of an unchanged value: wParam asks for the repaint.
TEST_F(Fader, RangeChangeRedrawsWhenAsked)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL, 20, 120);
    const RECT before = f->channel[0].thumbRect;
    struct Case {
        WPARAM redraw;
        LPARAM range;
        bool repainted;
    } cases[] = {{0, MAKELPARAM(0, 200), false}, {1, MAKELPARAM(0, 100), true}, {1, MAKELPARAM(0, 100), true}};
    for (const Case &c : cases) {
        // Pending painting is removed first, so an update region found afterwards comes from this
        // message. A windowless fader invalidates its host, hence the check on that window.
        UpdateWindow(host);
        ValidateRect(host, nullptr);
        EXPECT_EQ(0, FaderInst_Message(f, KWCTL_SETRANGE, c.redraw, c.range));
        RECT upd;
        EXPECT_EQ(c.repainted, GetUpdateRect(host, &upd, FALSE) != 0) << c.redraw << " " << c.range;
    }
    EXPECT_EQ(50, f->values[0]);
    // The range is back at 0 to 100, so the thumb has to be where it started.
    EXPECT_EQ(before.top, f->channel[0].thumbRect.top);
}

TEST_F(Fader, MinimumSizeAndTooSmall)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL, 20, 120);
    SIZE sz = {};
    FaderInst_GetMinSize(f, &sz);
    EXPECT_EQ(3, sz.cx);
    EXPECT_EQ(34, sz.cy);
    // 30 pixels is less than the minimum height of 34, which sets KWFADF_TOOSMALL. From then on
    // presses, keys and the wheel change and report nothing, though the wheel message still
    // returns 105.
    RECT tiny = {0, 0, 20, 30};
    FaderInst_Move(f, &tiny);
    EXPECT_NE(0u, f->flags & KWFADF_TOOSMALL);
    FaderInst_Message(f, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 15));
    FaderInst_Message(f, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(105, FaderInst_Message(f, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(50, f->values[0]);
}

TEST_F(Fader, CompactPaintingInBothLooks)
{
    // The theme setting applies to the whole process, so it is kept here and put back at the end;
    // otherwise later tests would run in the wrong look.
    const DWORD props = UxTheme<DWORD(WINAPI *)(void)>("GetThemeAppProperties")();
    const COLORREF face = GetSysColor(COLOR_BTNFACE), frame = GetSysColor(COLOR_WINDOWFRAME);
    // The value bar is the average of the button face and button text colours, taken for each
    // colour component.
    const COLORREF bar = RGB((GetRValue(face) + GetRValue(GetSysColor(COLOR_BTNTEXT))) / 2,
                             (GetGValue(face) + GetGValue(GetSysColor(COLOR_BTNTEXT))) / 2,
                             (GetBValue(face) + GetBValue(GetSysColor(COLOR_BTNTEXT))) / 2);
    for (DWORD look : {0ul, (unsigned long)props}) {
        UxTheme<void(WINAPI *)(DWORD)>("SetThemeAppProperties")(look);
        memset(mem, 0, sizeof mem);
        FaderInst *f = Windowless(KWFADS_VERTICAL, 20, 120);
        // Thumb 13 wide centred (x 3..16), value 50 at y 60 (thumb 51..69); track x 8..12.
        ASSERT_EQ(3, f->channel[0].thumbRect.left);
        ASSERT_EQ(51, f->channel[0].thumbRect.top);
        Canvas c(20, 120);
        FaderInst_Message(f, WM_ERASEBKGND, (WPARAM)c.dc, 0);
        EXPECT_EQ(kOwnerColour, c.At(1, 5)) << look;       // the owner's brush
        EXPECT_EQ(face, c.At(9, 30)) << look;              // track above the thumb
        EXPECT_EQ(bar, c.At(9, 90)) << look;               // value bar below it
        // The four-pixel track is sunken: shadow at its left edge, face inside, highlight at its
        // right edge.
        EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), c.At(8, 30)) << look;
        EXPECT_EQ(face, c.At(10, 30)) << look;
        EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), c.At(11, 30)) << look;
        EXPECT_EQ(frame, c.At(3, 60)) << look;             // the thumb's frame...
        EXPECT_EQ(kOwnerColour, c.At(3, 51)) << look;      // ...without its corners
        EXPECT_EQ(frame, c.At(9, 51)) << look;

        // Disabled without image lists: no thumb.
        FaderInst_Message(f, WM_ENABLE, 0, 0);
        FaderInst_Message(f, WM_ERASEBKGND, (WPARAM)c.dc, 0);
        // x 4 is inside the thumb but outside the track at 8 to 12, so only the background can
        // show here once the thumb is gone.
        EXPECT_EQ(kOwnerColour, c.At(4, 60)) << look;
        FaderInst_Message(f, WM_ENABLE, 1, 0);
        FaderInst_Deinit(f);
        // The instance is already taken down; without this TearDown would do it again. The next
        // pass clears mem and starts over in the other look.
        inited = false;
    }
    UxTheme<void(WINAPI *)(DWORD)>("SetThemeAppProperties")(props);
}

TEST_F(Fader, ThumbBitmapWindowlessAndCachedCapsWindowed)
{
    HDC screen = GetDC(nullptr);
    // The bitmap is made from the screen DC because a new memory DC is monochrome and would give a
    // monochrome bitmap.
    HBITMAP red = CreateCompatibleBitmap(screen, 20, 18);
    HDC mdc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mdc, red);
    HBRUSH rb = CreateSolidBrush(RGB(255, 0, 0));
    RECT all = {0, 0, 20, 18};
    FillRect(mdc, &all, rb);
    // A bitmap can be selected into only one DC at a time, so it is released here before the fader
    // draws with it.
    SelectObject(mdc, old);
    DeleteDC(mdc);
    DeleteObject(rb);

    // Windowless: the bitmap is the thumb; the drawn look (framed channel) returns.
    FaderInst *f = Windowless(KWFADS_VERTICAL, 20, 120);
    EXPECT_EQ(nullptr, FaderInst_SetThumbBitmap(f, red, nullptr));
    EXPECT_EQ(0u, f->flags & KWFADF_COMPACT);
    RECT rc = {0, 0, 20, 120};
    // The new bitmap takes effect in the layout once the rectangle is set again; the thumb then
    // has the bitmap's height of 18.
    FaderInst_Move(f, &rc);
    EXPECT_EQ(18, f->thumbSize);
    EXPECT_EQ(8, f->trackThickness);
    {
        Canvas c(20, 120);
        FaderInst_Message(f, WM_ERASEBKGND, (WPARAM)c.dc, 0);
        // At value 50 the thumb covers y 51 to 69 over the full width, so both points are inside
        // it and y 40 is above it.
        EXPECT_EQ(RGB(255, 0, 0), c.At(1, 60));
        EXPECT_EQ(RGB(255, 0, 0), c.At(18, 53));
        EXPECT_NE(RGB(255, 0, 0), c.At(1, 40));
    }

    // Windowed: the cache holds drawn caps, so the bitmap is not used.
    HWND w = CreateWindowExW(0, kFaderClass, L"", WS_CHILD | WS_VISIBLE | KWFADS_VERTICAL, 100, 20, 20, 120, host,
                             (HMENU)41, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, w);
    FaderInst *wf = (FaderInst *)GetWindowLongPtrW(w, 0);
    FaderInst_SetThumbBitmap(wf, red, nullptr);
    // Setting the same size again would send no WM_SIZE, so the height goes to 121 and back to
    // make the fader lay itself out again.
    SetWindowPos(w, nullptr, 100, 20, 20, 121, SWP_NOZORDER);
    SetWindowPos(w, nullptr, 100, 20, 20, 120, SWP_NOZORDER);
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
    HDC wdc = GetDC(w);
    Canvas c(20, 120);
    BitBlt(c.dc, 0, 0, 20, 120, wdc, 0, 0, SRCCOPY);
    ReleaseDC(w, wdc);
    const RECT &t = wf->channel[0].thumbRect;
    const int mid = (t.top + t.bottom) / 2;
    EXPECT_NE(RGB(255, 0, 0), c.At(5, mid));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), c.At(0, mid));   // the cap's frame
    DestroyWindow(w);
    // The fader lets go of the bitmap before it is deleted; the bitmap stays the caller's
    // property.
    FaderInst_SetThumbBitmap(f, nullptr, nullptr);
    DeleteObject(red);
}

TEST_F(Fader, DrawnLookWithAndWithoutTrueColour)
{
    // A thumb bitmap set and taken away leaves the drawn look: a framed channel and a 20-pixel cap.
    FaderInst *f = Windowless(KWFADS_VERTICAL, 24, 140);
    HDC screen = GetDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 24, 20);
    ReleaseDC(nullptr, screen);
    FaderInst_SetThumbBitmap(f, bmp, nullptr);
    // The call returns the bitmap that was set before, which the caller then has to delete.
    EXPECT_EQ(bmp, FaderInst_SetThumbBitmap(f, nullptr, nullptr));
    DeleteObject(bmp);
    RECT rc = {0, 0, 24, 140};
    FaderInst_Move(f, &rc);
    ASSERT_EQ(20, f->thumbSize);
    ASSERT_EQ(8, f->trackThickness);
    const RECT t = f->channel[0].thumbRect;
    // The cap is 20 high, so its middle line is the tenth row, top + 9. The other two grip lines
    // are 4 rows away, each line followed by a highlight row.
    const int m = t.top + 10 - 1;   // the middle grip line
    LOGBRUSH scroll = {};
    GetObjectW(KwGetUIBrush(COLOR_SCROLLBAR), sizeof scroll, &scroll);
    const COLORREF face = GetSysColor(COLOR_BTNFACE), frame = GetSysColor(COLOR_WINDOWFRAME);
    for (bool trueColour : {false, true}) {
        // The flag is switched directly on the instance so that both ways of drawing are tested
        // whatever the screen's colour depth.
        if (trueColour)
            f->flags |= KWFADF_TRUECOLOUR;
        else
            f->flags &= ~KWFADF_TRUECOLOUR;
        Canvas c(24, 140);
        FaderInst_Message(f, WM_ERASEBKGND, (WPARAM)c.dc, 0);
        const int x = (f->trackRect.left + f->trackRect.right) / 2;
        if (trueColour) {
            // The gradient: the face at the top of the track, darker at the bottom.
            EXPECT_EQ(face, c.At(x, f->trackRect.top + 2));
            EXPECT_NE(face, c.At(x, f->trackRect.bottom - 3));
            // The shaded cap has no grip lines and no flat face.
            EXPECT_NE(frame, c.At(12, m));
            EXPECT_NE(face, c.At(12, m));
        } else {
            EXPECT_EQ(scroll.lbColor, c.At(x, 20));
            EXPECT_EQ(scroll.lbColor, c.At(x, f->trackRect.bottom - 3));
            // The flat cap: three grip lines across, the face between them.
            EXPECT_EQ(frame, c.At(12, m));
            EXPECT_EQ(frame, c.At(12, m - 4));
            EXPECT_EQ(frame, c.At(12, m + 4));
            EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), c.At(12, m + 1));
            EXPECT_EQ(face, c.At(12, m + 2));
        }
        EXPECT_EQ(frame, c.At(t.left, m)) << trueColour;   // the cap's frame either way
    }
}

TEST_F(Fader, CaretFollowsTheSelectedChannels)
{
    FaderInst *f = Windowless(KWFADS_VERTICAL | KWFADS_STEREO, 31, 200);
    // The instance has no window of its own: the host takes the real focus and the message tells
    // the fader about it.
    SetFocus(host);
    FaderInst_Message(f, WM_SETFOCUS, 0, 0);
    ASSERT_NE(nullptr, f->caretBitmap);
    // The pattern is white only inside the selected thumbs (less the caret insets).
    auto patternAt = [&](int x, int y) {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, f->caretBitmap);
        COLORREF c = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteDC(dc);
        return c;
    };
    const int y = KwFader_Pixel(f, 50);
    // Searches seven rows around the thumb's centre and is content with one pixel that is not
    // black, so the exact shape of the pattern does not matter.
    auto lit = [&](int x0, int x1) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int x = x0; x <= x1; ++x)
                if (patternAt(x, y + dy) != RGB(0, 0, 0))
                    return true;
        return false;
    };
    EXPECT_TRUE(lit(3, 13));
    EXPECT_TRUE(lit(18, 28));
    EXPECT_EQ(RGB(0, 0, 0), patternAt(5, 20));

    // R selects channel 2 alone; after the paint the pattern has to be gone from the first thumb
    // and still be there in the second.
    FaderInst_Message(f, WM_KEYDOWN, 'R', 1);
    HDC dc = GetDC(host);
    FaderInst_Draw(f, dc);   // a paint moves the caret and makes the pattern anew
    ReleaseDC(host, dc);
    EXPECT_FALSE(lit(3, 13));
    EXPECT_TRUE(lit(18, 28));
    FaderInst_Message(f, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(nullptr, f->caretBitmap);
}

}  // namespace

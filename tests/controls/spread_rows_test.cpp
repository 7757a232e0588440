// Spread grid: a list of a million rows reached by keys, the scroll bar, the wheel and messages;
// the in-place edit's length limit; a column install whose runtime records cannot grow.
#include <gtest/gtest.h>

#include <string>

#include "controls/controls.h"
#include "controls/spread_internal.h"

#include "tests/controls/spread_fixture.h"

namespace {

using namespace kwspreadtest;

const UINT kRows = 1000000;

class SpreadLongList : public SpreadGrid {
protected:
    void Make(DWORD style = 0)
    {
        owner.rows = kRows;
        Create(style);
        SetForegroundWindow(owner.hwnd);
        SetFocus(grid);
        PumpMessages();
    }

    void Key(UINT vk, bool ctrl = false)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        Send(WM_KEYDOWN, vk);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
        SetKeyboardState(keys);
    }

    UINT CurRow()
    {
        UINT cur[6] = {};
        Send(KWSPM_GETCURSEL, 2, reinterpret_cast<LPARAM>(cur));
        return cur[0];
    }
    UINT Top() { return static_cast<UINT>(Send(KWSPM_GETTOPROW)); }
    int Page() { return KwSpread_FromWindow(grid)->vscroll.page; }
    UINT MaxTop() { return static_cast<UINT>(KwSpread_FromWindow(grid)->vscroll.maximum); }

    void TearDown() override
    {
        ReleaseCapture();
        SpreadGrid::TearDown();
    }
};

TEST_F(SpreadLongList, ScrollBarCarriesAllRows)
{
    Make();
    SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(grid, SB_VERT, &si));
    // The last allowed row is the append row, one past the last.
    EXPECT_EQ(static_cast<int>(kRows) - 1, si.nMax);
    EXPECT_EQ(static_cast<UINT>(Page()), si.nPage);
    EXPECT_EQ(kRows - Page(), MaxTop());
}

TEST_F(SpreadLongList, KeysReachTheLastRow)
{
    struct Case { const char *name; UINT vk; bool ctrl; UINT start; UINT want; } cases[] = {
        {"End", VK_END, false, 0, kRows - 1},
        {"Ctrl+End", VK_END, true, 0, kRows - 1},
        {"Down steps over the header's number", VK_DOWN, false, 0xFFFE, 0x10000},
        {"Up steps back over it", VK_UP, false, 0x10000, 0xFFFE},
        {"Page Down past 0xFF00", VK_NEXT, false, 0xFEF0, 0xFEF0 + 0},  // want filled below
        {"Down onto the append row", VK_DOWN, false, kRows - 1, kRows},
        {"Down stops at the append row", VK_DOWN, false, kRows, kRows},
    };
    for (Case c : cases) {
        Make();
        if (c.vk == VK_NEXT) c.want = c.start + static_cast<UINT>(Page());
        Send(KWSPM_SETCURCELL, c.start, 0);
        ASSERT_EQ(c.start, CurRow()) << c.name;
        Key(c.vk, c.ctrl);
        EXPECT_EQ(c.want, CurRow()) << c.name;
        // The current row is in view.
        EXPECT_LE(Top(), c.want) << c.name;
        EXPECT_GE(Top() + static_cast<UINT>(Page()), c.want) << c.name;
    }
}

TEST_F(SpreadLongList, PageDownWalksThroughTheMarkerWithoutCycling)
{
    Make();
    Send(KWSPM_SETCURCELL, 0xFF00, 0);
    UINT previous = CurRow();
    for (int i = 0; i < 40; ++i) {
        Key(VK_NEXT);
        UINT row = CurRow();
        ASSERT_GT(row, previous) << i;
        ASSERT_NE(KWSP_HEADER, row) << i;
        previous = row;
    }
    EXPECT_GT(previous, 0x10000u);
}

TEST_F(SpreadLongList, MessagesTakeRowsPastSixteenBits)
{
    Make();
    EXPECT_EQ(0, Send(KWSPM_SETTOPROW, 999990));
    EXPECT_EQ(MaxTop(), Top());
    Send(KWSPM_SETTOPROW, 70000);
    EXPECT_EQ(70000u, Top());
    Send(KWSPM_SETTOPROW, KWSP_HEADER);  // the marker itself means row 0
    EXPECT_EQ(0u, Top());
    Send(KWSPM_SETCURCELL, 765432, 1);
    EXPECT_EQ(765432u, CurRow());
    EXPECT_LE(Top(), 765432u);
    EXPECT_GE(Top() + Page(), 765432u);
    Send(KWSPM_ENSUREVISIBLE, 5, 0);
    EXPECT_EQ(5u, Top());
    Send(KWSPM_SETCURCELL, 3000000, 0);  // clamped to the append row
    EXPECT_EQ(kRows, CurRow());
    KwSpreadViewState v = {};
    Send(KWSPM_GETVIEWSTATE, sizeof v, reinterpret_cast<LPARAM>(&v));
    EXPECT_EQ(kRows, v.uFirstRow);
    EXPECT_EQ(Top(), v.uTopRow);
}

TEST_F(SpreadLongList, WheelAndLineScrollingNearTheEnd)
{
    Make();
    Send(KWSPM_SETTOPROW, MaxTop() - 1);
    SendMessageW(grid, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(MaxTop(), Top());
    Send(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(MaxTop() - 1, Top());
    Send(WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(MaxTop(), Top());
}

// Moves the pointer and releases the button from inside the scroll bar's tracking loop, which
// dispatches timer messages while it holds the mouse.
struct ThumbDrag {
    static inline POINT to;
    static inline int ticks;
    static void CALLBACK Step(HWND, UINT, UINT_PTR id, DWORD)
    {
        INPUT in = {};
        in.type = INPUT_MOUSE;
        if (++ticks == 1) {
            in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
            in.mi.dx = MulDiv(to.x, 65536, GetSystemMetrics(SM_CXSCREEN));
            in.mi.dy = MulDiv(to.y, 65536, GetSystemMetrics(SM_CYSCREEN));
            SendInput(1, &in, sizeof in);
            return;
        }
        KillTimer(nullptr, id);
        in.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof in);
    }
};

TEST_F(SpreadLongList, DraggingTheThumbToTheBottomShowsTheLastRows)
{
    Make();
    RECT window;
    GetWindowRect(grid, &window);
    int arrow = GetSystemMetrics(SM_CYVSCROLL), bar = GetSystemMetrics(SM_CXVSCROLL);
    int x = window.right - bar / 2 - 1;
    RealMoveTo(nullptr, x, window.top + arrow + 3);  // on the thumb
    // To the bar's far end: a pointer far off the bar would put the thumb back where it was.
    ThumbDrag::to = {x, window.bottom - 2};
    ThumbDrag::ticks = 0;
    SetTimer(nullptr, 0, 60, ThumbDrag::Step);
    RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
    PumpFor(400);
    EXPECT_EQ(2, ThumbDrag::ticks);
    EXPECT_EQ(MaxTop(), Top());
    EXPECT_GT(Top(), 0xFFFFu);
}

// ---- the in-place edit

TEST_F(SpreadGrid, InPlaceEditTakesAtMostWhatACommitReads)
{
    Create(KWSPS_EDITABLE);
    SetFocus(grid);
    Send(KWSPM_SETCURCELL, 2, 1);
    Send(KWSPM_BEGINEDIT);
    HWND edit = reinterpret_cast<HWND>(Send(KWSPM_GETEDITWINDOW));
    ASSERT_TRUE(IsWindowVisible(edit));
    std::wstring typed(2000, L'x');
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed.c_str()));
    EXPECT_EQ(1023, GetWindowTextLengthW(edit));
    Send(KWSPM_ENDEDIT);
    EXPECT_EQ(std::wstring(1023, L'x'), owner.lastSetText);
}

// ---- columns whose runtime records cannot grow

TEST_F(SpreadGrid, ColumnsAreRefusedWhenTheirRuntimeRecordsCannotGrow)
{
    Create(0);
    ASSERT_EQ(3, Send(KWSPM_GETCOLUMNCOUNT));
    // Far more columns than a 32-bit process can hold records for, and more than the size can count.
    for (UINT count : {50000000u, 0x10000000u}) {
        KwSpreadColumnSet set = {count, count, 0, columns, headers};
        EXPECT_EQ(0, Send(KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set))) << count;
        EXPECT_EQ(3, Send(KWSPM_GETCOLUMNCOUNT)) << count;
    }
    // The installed columns still work, and so does a later install that fits.
    UpdateWindow(grid);
    KwSpreadColumnSet two = {2, 3, 0, columns, headers};
    EXPECT_EQ(reinterpret_cast<LRESULT>(columns), Send(KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&two)));
    EXPECT_EQ(2, Send(KWSPM_GETCOLUMNCOUNT));
}

}  // namespace

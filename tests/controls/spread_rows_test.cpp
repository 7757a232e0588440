// Spread grid: a list of a million rows reached by keys, the scroll bar, the wheel and messages;
// the in-place edit's length limit; a column install whose runtime records cannot grow.
#include <gtest/gtest.h>

#include <string>

#include "controls/control_internal.h"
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
        {"Down onto row 0xFFFF", VK_DOWN, false, 0xFFFE, 0xFFFF},
        {"Down from row 0xFFFF", VK_DOWN, false, 0xFFFF, 0x10000},
        {"Up onto row 0xFFFF", VK_UP, false, 0x10000, 0xFFFF},
        {"Up from row 0xFFFF", VK_UP, false, 0xFFFF, 0xFFFE},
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
        ASSERT_EQ(previous + static_cast<UINT>(Page()), row) << i;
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
    Send(KWSPM_SETTOPROW, KWSP_WHOLEROW);  // the header marker itself means row 0
    EXPECT_EQ(0u, Top());
    Send(KWSPM_SETTOPROW, KWSP_HEADER);  // in a list this long 0xFFFF is a row
    EXPECT_EQ(0xFFFFu, Top());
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

// Row 0xFFFF of a long list is a row like its neighbours for messages, the mouse and the owner's
// notifications; only the header marker's 32-bit form stands for the header there.
TEST_F(SpreadLongList, RowFFFFIsAnOrdinaryRow)
{
    Make(KWSPS_MULTIROW | KWSPS_COLUMNSELECT | KWSPS_ROWSELECT);
    owner.notes.clear();
    EXPECT_EQ(MAKELONG(0xFFFF, 1), Send(KWSPM_SETCURCELL, 0xFFFF, 1));
    EXPECT_EQ(0xFFFFu, CurRow());
    ASSERT_FALSE(owner.notes.empty());
    EXPECT_EQ(static_cast<UINT>(KWSPN_CURCELLCHANGED), owner.notes.front().hdr.code);
    EXPECT_EQ(0xFFFFu, owner.notes.front().uRow);
    KwSpreadRange range = {};
    ASSERT_EQ(1, Send(KWSPM_GETRANGES, 1, reinterpret_cast<LPARAM>(&range)));
    EXPECT_TRUE(range.uFirstRow == 0xFFFF && range.uLastRow == 0xFFFF && range.uFirstColumn == 1);
    EXPECT_EQ(owner.rows, static_cast<UINT>(Send(KWSPM_GETROWCOUNT)));
    EXPECT_FALSE(KwSpread_IsHeaderRow(0xFFFF, owner.rows));

    // A click on it makes it current, as on the rows around it.
    for (UINT row : {0xFFFEu, 0xFFFFu, 0x10000u}) {
        Send(KWSPM_SETCURCELL, 5, 0);
        Send(KWSPM_SETTOPROW, 0xFFF8);
        UpdateWindow(grid);
        RECT rc = {};
        Send(KWSPM_GETCOLUMNRECT, 1, reinterpret_cast<LPARAM>(&rc));
        Send(KWSPM_GETROWRECT, row, reinterpret_cast<LPARAM>(&rc));
        Mouse(WM_LBUTTONDOWN, rc.left + 5, rc.top + 3, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, rc.left + 5, rc.top + 3);
        EXPECT_EQ(row, CurRow()) << row;
        EXPECT_EQ(0xFFF8u, Top()) << row;
    }

    // The header itself: 0xFFFFFFFF in the records, 0xFFFF in the packed answer.
    EXPECT_EQ(MAKELONG(0xFFFF, 1), Send(KWSPM_SETCURCELL, KWSP_WHOLEROW, 1));
    ASSERT_EQ(1, Send(KWSPM_GETRANGES, 1, reinterpret_cast<LPARAM>(&range)));
    EXPECT_EQ(KWSP_WHOLEROW, range.uFirstRow);
    EXPECT_EQ(KWSP_WHOLEROW, owner.notes.back().uRow);
    UINT cur[6] = {};
    Send(KWSPM_GETCURSEL, 2, reinterpret_cast<LPARAM>(cur));
    EXPECT_EQ(KWSP_WHOLEROW, cur[0]);
    EXPECT_EQ(kRows, cur[4]);   // the whole column
}

// In a list of fewer than 0xFFFF rows 0xFFFF still names the header, in and out.
TEST_F(SpreadGrid, AShortListKeepsTheSixteenBitHeader)
{
    Create(KWSPS_MULTIROW | KWSPS_COLUMNSELECT | KWSPS_ROWSELECT);
    for (UINT marker : {KWSP_HEADER, KWSP_WHOLEROW}) {
        owner.notes.clear();
        EXPECT_EQ(MAKELONG(0xFFFF, 1), Send(KWSPM_SETCURCELL, marker, 1)) << marker;
        KwSpreadRange range = {};
        ASSERT_EQ(1, Send(KWSPM_GETRANGES, 1, reinterpret_cast<LPARAM>(&range)));
        EXPECT_EQ(KWSP_HEADER, range.uFirstRow) << marker;
        ASSERT_FALSE(owner.notes.empty());
        EXPECT_EQ(KWSP_HEADER, owner.notes.back().uRow) << marker;
        Send(KWSPM_SETCURCELL, 3, 1);
    }
}

// A cell set through a query on the header row, in the owner's form, repaints its whole column as
// it always has; in a long list row 0xFFFF is only that row.
TEST_F(SpreadGrid, ACellSetOnTheHeaderRowRepaintsItsWholeColumn)
{
    struct Case { UINT rows, row; bool wholeColumn; } cases[] = {
        {20, KWSP_HEADER, true}, {20, KWSP_WHOLEROW, true}, {70000, KWSP_WHOLEROW, true}, {70000, 0xFFFF, false}};
    for (const Case &c : cases) {
        owner.rows = c.rows;
        Create(0);
        UpdateWindow(grid);
        ValidateRect(grid, nullptr);
        KwSpreadCellQuery q = {};
        q.uRow = c.row;
        q.uColumn = 1;
        q.uCode = KWSPQ_EDIT;
        q.lData = reinterpret_cast<LPARAM>(L"x");
        Send(KWSPM_SETCELL, 0, reinterpret_cast<LPARAM>(&q));
        EXPECT_EQ(c.row, owner.lastRow) << c.rows << " " << c.row;   // the owner's own form
        RECT column = {}, client = {}, update = {};
        Send(KWSPM_GETCOLUMNRECT, 1, reinterpret_cast<LPARAM>(&column));
        GetClientRect(grid, &client);
        bool any = GetUpdateRect(grid, &update, FALSE) != FALSE;
        bool whole = any && update.top <= 0 && update.bottom >= client.bottom - 20 && update.left <= column.left &&
                     update.right >= column.right;
        EXPECT_EQ(c.wholeColumn, whole) << c.rows << " " << c.row << ": " << update.top << ".." << update.bottom;
    }
}

// A trackbar pressed on row 0xFFFF edits that row and makes it current, not the top row.
TEST_F(SpreadGrid, APressOnTheControlOfRowFFFFMakesItCurrent)
{
    owner.rows = 70000;
    Create(0);
    KwSpreadColumnControl control = {};
    control.dwKind = 4;                // trackbar
    control.lParam[1] = 100;           // range 0..100
    control.lParam[2] = 50;            // default
    control.lParam[4] = 30;            // text part
    columns[1].pControl = &control;
    columns[1].sWidthSpec = 300;
    Send(KWSPM_SETMETRICS);
    Send(KWSPM_REFRESH);
    SetForegroundWindow(owner.hwnd);
    SetFocus(grid);
    Send(KWSPM_SETTOPROW, 0xFFF8);
    UpdateWindow(grid);
    const UINT row = 0xFFFF;
    const KwSpreadColumnRuntime &rt = KwSpread_FromWindow(grid)->runtime[1];
    ASSERT_NE(nullptr, rt.trackbars);
    RECT thumb = TrackbarInst_GetThumbRect(
        reinterpret_cast<TrackbarInst *>(rt.trackbars + static_cast<size_t>(row) * KWSP_TRACKBAR_STRIDE));
    POINT at = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
    UINT cur[6] = {};
    Send(KWSPM_GETCURSEL, 2, reinterpret_cast<LPARAM>(cur));
    EXPECT_EQ(row, cur[0]);
    Mouse(WM_MOUSEMOVE, at.x + 40, at.y, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, at.x + 40, at.y);
    ReleaseCapture();
    EXPECT_EQ(row, owner.lastRow);
    Send(KWSPM_GETCURSEL, 2, reinterpret_cast<LPARAM>(cur));
    EXPECT_EQ(row, cur[0]);
    EXPECT_EQ(0xFFF8u, static_cast<UINT>(Send(KWSPM_GETTOPROW)));
    columns[1].pControl = nullptr;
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

// The bar is drawn only when what it shows moves; a million rows move the thumb less than a pixel
// a press. Wherever keys or a drag of the thumb leave it, it looks as a bar drawn afresh.
TEST_F(SpreadLongList, TheBarLooksAsDrawnAfreshWhereKeysAndTheThumbLeaveIt)
{
    Make(WS_VSCROLL);
    SetCursorPos(1200, 1000);  // no hot part on the bar
    RECT window;
    GetWindowRect(grid, &window);
    int width = window.right - window.left;
    struct Step { const char *name; UINT vk; bool ctrl; int times; } steps[] = {
        {"page down", VK_NEXT, false, 4}, {"down", VK_DOWN, false, 25}, {"ctrl+end", VK_END, true, 1},
        {"up", VK_UP, false, 25},         {"page up", VK_PRIOR, false, 4}, {"ctrl+home", VK_HOME, true, 1},
    };
    for (const Step &s : steps) {
        for (int i = 0; i < s.times; ++i) {
            Key(s.vk, s.ctrl);
            UpdateWindow(grid);
            std::vector<DWORD> pressed = WindowPixels(grid);
            ASSERT_EQ("same", FirstDifference(pressed, RedrawnPixels(grid), width)) << s.name << " " << i;
        }
    }
    // Half way down the bar by its thumb, then the pointer off it again.
    int arrow = GetSystemMetrics(SM_CYVSCROLL), bar = GetSystemMetrics(SM_CXVSCROLL);
    int x = window.right - bar / 2 - 1;
    RealMoveTo(nullptr, x, window.top + arrow + 3);
    ThumbDrag::to = {x, (window.top + window.bottom) / 2};
    ThumbDrag::ticks = 0;
    SetTimer(nullptr, 0, 60, ThumbDrag::Step);
    RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
    PumpFor(400);
    ASSERT_EQ(2, ThumbDrag::ticks);
    EXPECT_GT(Top(), kRows / 4);
    EXPECT_LT(Top(), kRows * 3 / 4);
    RealMoveTo(nullptr, 1200, 1000);
    UpdateWindow(grid);
    std::vector<DWORD> dragged = WindowPixels(grid), fresh = RedrawnPixels(grid);
    // Wine leaves the thumb in its pressed colours after a drag, whoever draws the bar; where the
    // thumb stands is what counts, so its own pixels are left out.
    SCROLLBARINFO sbi = {};
    sbi.cbSize = sizeof sbi;
    ASSERT_TRUE(GetScrollBarInfo(grid, OBJID_VSCROLL, &sbi));
    for (int y = sbi.xyThumbTop; y < sbi.xyThumbBottom; ++y)
        for (int x = sbi.rcScrollBar.left; x < sbi.rcScrollBar.right; ++x) {
            size_t i = static_cast<size_t>(sbi.rcScrollBar.top - window.top + y) * width + (x - window.left);
            if (i < dragged.size() && i < fresh.size()) dragged[i] = fresh[i] = 0;
        }
    EXPECT_EQ("same", FirstDifference(dragged, fresh, width));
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

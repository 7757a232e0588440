// Spread grid: hit areas, clicks and drags in cells and headers, column resizing, button cells,
// drag auto-scroll, the middle button and the wheel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "controls/spread_internal.h"

#include "tests/controls/spread_fixture.h"

namespace {

using namespace kwspreadtest;

// Drives a live spread grid window with mouse messages and checks the selection, the
// notifications, the column widths and the mouse capture that result. A test first calls Make,
// which builds the grid and reads its measurements; Column and Cell then turn indexes into client
// points, and Click and Drag send messages to them. Results come back through messages, as in
// Ranges, through the records collected in owner.notes, and straight from the grid's internal
// state through Inst. The later tests use a derived fixture that moves the real pointer and pumps
// messages, because timers, pointer confinement and drawing depend on them.
class SpreadMouse : public SpreadGrid {
protected:
    // Measured in pixels and filled in by Make, so they are zero until it has run. A y equal to
    // header still hits the column header; the cells start one pixel lower.
    int rowHeader = 0, header = 0, rowHeight = 0;

    // Builds a grid and leaves it focused, painted and measured. Table-driven tests call it again
    // for each case, so the measurements are read afresh every time. Settings in the owner that
    // shape the grid, such as its row count, have to be made before the call.
    void Make(DWORD style, UINT exStyle = 0)
    {
        Create(style);
        if (exStyle) Send(KWSPM_SETEXSTYLE, exStyle);
        // Activation, focus and the first paint are dealt with here and the queue is drained, so
        // that their messages do not arrive in the middle of a test's clicks.
        SetForegroundWindow(owner.hwnd);
        SetFocus(grid);
        UpdateWindow(grid);
        PumpMessages();
        KwSpreadMetrics m = {};
        Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
        rowHeader = m.cxRowHeader;
        header = m.cyColumnHeader;
        rowHeight = static_cast<int>(Send(KWSPM_GETROWHEIGHT));
        // Cleared last: what creation and focusing reported is dropped, and a test sees only what
        // its own input causes.
        owner.notes.clear();
    }

    KwSpreadInstance *Inst() { return KwSpread_FromWindow(grid); }

    // The right edge is the column's last pixel, not one past it, so a width is right - left + 1.
    // A resize of the column starts at this edge.
    RECT Column(UINT c)
    {
        RECT rc = {};
        Send(KWSPM_GETCOLUMNRECT, c, reinterpret_cast<LPARAM>(&rc));
        return rc;
    }

    // The middle of a cell of a visible row.
    POINT Cell(UINT row, UINT column)
    {
        // The rectangle goes to the row message already holding the column's left and right. The x
        // has to stay the column's own, because tests also use Cell(0, n).x as a point in the
        // header of column n.
        RECT rc = Column(column);
        Send(KWSPM_GETROWRECT, row, reinterpret_cast<LPARAM>(&rc));
        return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }

    // keys holds only modifiers such as MK_SHIFT. The button's own bit is added for the press and
    // left out of the release, as Windows reports it. A down message other than WM_RBUTTONDOWN
    // counts as the left button.
    void Click(UINT down, UINT up, POINT p, WPARAM keys = 0)
    {
        Mouse(down, p.x, p.y, keys | (down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON));
        Mouse(up, p.x, p.y, keys);
    }

    // Goes by way of the midpoint, so that the grid sees the drag under way before it reaches the
    // target: a drag of 6 pixels moves 3, then 6. The release comes at the target with the button
    // bit already gone.
    void Drag(POINT from, POINT to, WPARAM keys = 0)
    {
        Mouse(WM_LBUTTONDOWN, from.x, from.y, keys | MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, (from.x + to.x) / 2, (from.y + to.y) / 2, keys | MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, to.x, to.y, keys | MK_LBUTTON);
        Mouse(WM_LBUTTONUP, to.x, to.y, keys);
    }

    // Asks for the count first and passes the vector's size with the buffer. With no ranges the
    // second message is not sent and the result is empty.
    std::vector<KwSpreadRange> Ranges()
    {
        std::vector<KwSpreadRange> v(static_cast<size_t>(Send(KWSPM_GETRANGECOUNT)));
        if (!v.empty()) Send(KWSPM_GETRANGES, v.size(), reinterpret_cast<LPARAM>(v.data()));
        return v;
    }

    // The message packs the row into the low word and the column into the high word. Both are cut
    // to 16 bits, so these two serve only rows below 0xFFFF and the header value.
    UINT CurRow() { return LOWORD(Send(KWSPM_GETCURSEL)); }
    UINT CurColumn() { return HIWORD(Send(KWSPM_GETCURSEL)); }

    // A column's width after the grid's rounding to eighths of the width of "0".
    int Rounded(int pixels)
    {
        // MulDiv rounds to the nearest at both steps, so the result can differ from the input.
        // With a "0" 12 pixels wide, 10 pixels become 80 / 12 = 7 eighths, and 7 * 12 / 8 = 10.5
        // gives 11.
        int zero = Inst()->sizeZero.cx;
        return MulDiv(MulDiv(pixels, 8, zero), zero, 8);
    }

    void TearDown() override
    {
        // A failed ASSERT leaves a test in the middle of a drag. Giving up the capture and the
        // pointer's confinement before the window goes keeps such a failure from spoiling the
        // tests that follow.
        ReleaseCapture();
        ClipCursor(nullptr);
        SpreadGrid::TearDown();
    }
};

bool operator==(const KwSpreadRange &a, const KwSpreadRange &b)
{
    // Compares the corners as they are stored. Two ranges over the same cells with their corners
    // swapped count as different.
    return a.uFirstRow == b.uFirstRow && a.uFirstColumn == b.uFirstColumn && a.uLastRow == b.uLastRow &&
           a.uLastColumn == b.uLastColumn;
}

// ---- hit areas

TEST_F(SpreadMouse, HitAreasAtTheBoundaries)
{
    Make(KWSPS_RESIZECOLUMNS);
    RECT c0 = Column(0), c1 = Column(1);
    int right = c0.right;
    // offset is x minus the column's right edge. The border zone thus covers four pixels, from
    // right - 1 to right + 2, and belongs to the column on its left; right + 3 is already column
    // 1.
    struct Case { const char *name; int x, y; short area; int column; int offset; } cases[] = {
        {"row header", rowHeader - 1, header + 5, KWSP_HIT_ROWHEADER, static_cast<int>(KWSP_HEADER), 0},
        {"header's last pixel row", rowHeader + 5, header, KWSP_HIT_COLHEADER, 0, 0},
        {"first cell row", rowHeader + 5, header + 1, KWSP_HIT_CELLS, 0, 0},
        {"left of the border zone", right - 2, 3, KWSP_HIT_COLHEADER, 0, 0},
        {"border zone starts a pixel left", right - 1, 3, KWSP_HIT_BORDER, 0, -1},
        {"on the edge", right, 3, KWSP_HIT_BORDER, 0, 0},
        {"border zone ends two right", right + 2, 3, KWSP_HIT_BORDER, 0, 2},
        {"next column's header", right + 3, 3, KWSP_HIT_COLHEADER, 1, 0},
        {"cells have no border zone", right, header + 5, KWSP_HIT_CELLS, 0, 0},
        {"second column's cells", c1.left + 5, header + 5, KWSP_HIT_CELLS, 1, 0},
    };
    for (const Case &c : cases) {
        // Cleared so that a case expecting 0 does not read the offset left by the case before it,
        // such as the 2 found just before "next column's header".
        Inst()->resizeOffset = 0;
        POINT p = {c.x, c.y};
        // WM_NCHITTEST carries screen coordinates, while the table holds client ones.
        ClientToScreen(grid, &p);
        // The answer to Windows is HTCLIENT in all the cases; the finer area is left in the
        // instance, where the next checks read it.
        EXPECT_EQ(HTCLIENT, Send(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y))) << c.name;
        EXPECT_EQ(c.area, Inst()->hitArea) << c.name;
        if (c.area != KWSP_HIT_ROWHEADER) EXPECT_EQ(c.column, Inst()->hotColumn) << c.name;
        EXPECT_EQ(c.offset, Inst()->resizeOffset) << c.name;
    }
    // Without the resize style the header has no border zone.
    Make(0);
    // The edge measured on the first grid is used again, which relies on both grids laying out
    // their columns alike.
    POINT p = {right, 3};
    ClientToScreen(grid, &p);
    Send(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(KWSP_HIT_COLHEADER, Inst()->hitArea);
    EXPECT_EQ(0, Inst()->hotColumn);
}

// ---- column resizing

TEST_F(SpreadMouse, ResizeDragsTheBorder)
{
    // dx is how far the border is dragged from the column's right edge. The -500 has to exceed the
    // column's width, or the case would not reach the lower limit.
    struct Case { const char *name; int dx; bool escape; } cases[] = {
        {"wider", 30, false},
        {"narrower", -10, false},
        {"cannot pass four pixels right of the left edge", -500, false},
        {"Esc leaves it", 30, true},
    };
    for (const Case &c : cases) {
        Make(KWSPS_RESIZECOLUMNS);
        RECT c1 = Column(1);
        int width = c1.right - c1.left + 1, x = c1.right;
        Mouse(WM_LBUTTONDOWN, x, 3, MK_LBUTTON);
        EXPECT_EQ(grid, GetCapture()) << c.name;
        Mouse(WM_MOUSEMOVE, x + c.dx / 2, 3, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, x + c.dx, 3, MK_LBUTTON);
        // Esc comes while the button is still down. The release that follows, at the moved
        // position, must no longer resize the column.
        if (c.escape) Send(WM_KEYDOWN, VK_ESCAPE);
        Mouse(WM_LBUTTONUP, x + c.dx, 3);
        EXPECT_EQ(nullptr, GetCapture()) << c.name;
        UpdateWindow(grid);
        // For a column 80 pixels wide, a dx of 30 gives Rounded(110), and -500 is below -80, so it
        // gives Rounded(4). After Esc the old width is expected as it was, without rounding.
        int want = c.escape ? width : Rounded(c.dx < -width ? 4 : width + c.dx);
        // The grid writes the new width into the fixture's own column array, which is why the
        // tests read it there and not through a message.
        EXPECT_EQ(want, columns[1].sPixelWidth) << c.name;
    }
}

TEST_F(SpreadMouse, ShiftPullsAHiddenColumnOpen)
{
    Make(KWSPS_RESIZECOLUMNS);
    // A width of 0 hides the column. The metrics message makes the grid work out its pixel widths
    // again, and the ASSERT below confirms that the column is hidden before the drag starts.
    columns[1].sWidthSpec = 0;
    Send(KWSPM_SETMETRICS);
    UpdateWindow(grid);
    ASSERT_EQ(0, columns[1].sPixelWidth);
    // Column 1 has no width, so its border falls on column 0's right edge. Shift decides which of
    // the two the drag resizes: the hidden one, which opens to the 40 pixels dragged.
    int x = Column(0).right;
    Mouse(WM_LBUTTONDOWN, x, 3, MK_LBUTTON | MK_SHIFT);
    Mouse(WM_MOUSEMOVE, x + 40, 3, MK_LBUTTON | MK_SHIFT);
    Mouse(WM_LBUTTONUP, x + 40, 3, MK_SHIFT);
    UpdateWindow(grid);
    EXPECT_EQ(Rounded(40), columns[1].sPixelWidth);
    // Column 0 keeps its 80 eighths, which is ten widths of "0": 70 pixels when a "0" is 7 wide.
    EXPECT_EQ(80 * Inst()->sizeZero.cx / 8, columns[0].sPixelWidth);
}

// The callback's answer, kept in a global because the callback is a plain function and ignores its
// arguments. It is set before the double click of each case.
int g_bestFit;
int WINAPI BestFit(KwSpreadCallbacks *, UINT) { return g_bestFit; }

TEST_F(SpreadMouse, DoubleClickOnTheBorderFitsTheColumn)
{
    // A best fit of 50 is taken as it is, while 3 is raised to 8. This limit differs from the one
    // for dragging, which lets a column shrink to 4 pixels.
    struct Case { int answer; int want; } cases[] = {{50, 50}, {3, 8}};
    for (const Case &c : cases) {
        g_bestFit = c.answer;
        Make(KWSPS_RESIZECOLUMNS);
        table.pfnGetBestFitWidth = BestFit;
        // The table is handed to the grid again after its entry has changed, so that the grid
        // takes up the new callback.
        Send(KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
        int x = Column(0).right;
        // The full sequence Windows sends for a double click. Its first press and release on the
        // border form a resize over no distance, which has to end before the double click fits the
        // column.
        Mouse(WM_LBUTTONDOWN, x, 3, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, 3);
        Mouse(WM_LBUTTONDBLCLK, x, 3, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, 3);
        EXPECT_EQ(Rounded(c.want), columns[0].sPixelWidth) << c.answer;
    }
}

// ---- column header

TEST_F(SpreadMouse, HeaderClicks)
{
    Make(KWSPS_COLUMNSELECT);
    // A y of 3 lies inside the column header; the row given to Cell does not matter, as only x is
    // used.
    POINT h1 = {Cell(0, 1).x, 3};
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, h1);
    // With whole-column selection a header click makes the column current with the header value as
    // its row.
    EXPECT_EQ(KWSP_HEADER, CurRow());
    EXPECT_EQ(1u, CurColumn());
    ASSERT_TRUE(owner.Has(KWSPN_COLHEADERCLICK));
    EXPECT_EQ(KWSP_HEADER, owner.notes.back().uRow);
    EXPECT_EQ(1u, owner.notes.back().uColumn);
    // Released on another column: no click.
    owner.notes.clear();
    // Pressed on column 1 and released on column 2, so the click notification must not come even
    // though both points are in the header.
    Mouse(WM_LBUTTONDOWN, h1.x, 3, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, Cell(0, 2).x, 3);
    EXPECT_FALSE(owner.Has(KWSPN_COLHEADERCLICK));
    owner.notes.clear();
    Click(WM_RBUTTONDOWN, WM_RBUTTONUP, {Cell(0, 0).x, 3});
    Mouse(WM_LBUTTONDBLCLK, h1.x, 3, MK_LBUTTON);
    // Column 1 was current, so the right click on column 0 first moves the current cell and the
    // selection and then reports itself. The double click on column 1 adds only its own record.
    // Index 2 below is therefore the right click.
    ASSERT_EQ((std::vector<UINT>{KWSPN_CURCELLCHANGED, KWSPN_SELCHANGED, KWSPN_RCLICK, KWSPN_COLHEADERDBLCLK}),
              owner.Codes());
    EXPECT_EQ(0u, owner.notes[2].uColumn);
}

// A window procedure put in front of the owner's for a while to keep whole drop records. Its
// members are static because a window procedure has no object to work on.
struct DropRecorder {
    static inline std::vector<KwSpreadColumnDrop> drops;
    static inline WNDPROC previous;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        // The code is checked first, since only then may lParam be read as the larger drop record.
        // Records with another dwOne are left out. The record is copied, because it belongs to the
        // sender of the message.
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR *>(lParam)->code == KWSPN_COLUMNDROP &&
            reinterpret_cast<KwSpreadColumnDrop *>(lParam)->dwOne == 1)
            drops.push_back(*reinterpret_cast<KwSpreadColumnDrop *>(lParam));
        // Messages are passed on whether recorded or not, so the owner goes on answering and
        // keeping its notes as usual.
        return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
    }
};

TEST_F(SpreadMouse, ColumnDragsReportTheirDrop)
{
    // The drop's row is the header as the grid's other records give it: 0xFFFF in a short list,
    // 0xFFFFFFFF in a list where a row takes 0xFFFF.
    for (UINT rows : {20u, 70000u}) {
        owner.rows = rows;
        // This local hides the fixture's header, which is a height in pixels. Here it is the row
        // value expected in the record: KWSP_HEADER for 20 rows, KWSP_WHOLEROW for 70000.
        const UINT header = rows < KWSP_HEADER ? KWSP_HEADER : KWSP_WHOLEROW;
        Make(KWSPS_MOVECOLUMNS);
        DropRecorder::drops.clear();
        DropRecorder::previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(owner.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DropRecorder::Proc)));
        Drag({Cell(0, 0).x, 3}, {Cell(0, 2).x, 3});
        Drag({Cell(0, 2).x, 3}, {Cell(0, 2).x, 500});  // below the grid: outside the drop area
        Drag({Cell(0, 1).x, 3}, {Cell(0, 1).x + 3, 3});  // within the same column: no drop
        // The owner's procedure is put back before the first ASSERT, which would otherwise leave
        // the test with the recorder still installed.
        SetWindowLongPtrW(owner.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DropRecorder::previous));
        // Three drags, two records: the one that stays within column 1 reports nothing.
        ASSERT_EQ(2u, DropRecorder::drops.size()) << rows;
        EXPECT_EQ(0u, DropRecorder::drops[0].uSource) << rows;
        EXPECT_EQ(2u, DropRecorder::drops[0].uTarget) << rows;
        EXPECT_EQ(2u, DropRecorder::drops[1].uSource) << rows;
        // A drop outside is still reported, with the header value in place of a target column.
        // Unlike uRow, this value does not change with the number of rows.
        EXPECT_EQ(KWSP_HEADER, DropRecorder::drops[1].uTarget) << rows;
        for (const KwSpreadColumnDrop &d : DropRecorder::drops) EXPECT_EQ(header, d.uRow) << rows;
        EXPECT_EQ(nullptr, GetCapture()) << rows;
    }
}

TEST_F(SpreadMouse, SelectedWholeColumnsDropOnAnUnselectedOne)
{
    Make(KWSPS_COLUMNSELECT | KWSPS_MOVECOLUMNS | KWSPS_MULTICOLUMN);
    // Selects column 0 as a whole. The drags below depend on it, because pressing a column that is
    // already selected moves it instead of starting a new selection.
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, {Cell(0, 0).x, 3});
    ASSERT_EQ(MAKELONG(KWSP_HEADER, 0), Send(KWSPM_GETCURSEL));
    owner.notes.clear();
    Drag({Cell(0, 0).x, 3}, {Cell(0, 0).x + 6, 3});  // onto itself: selected, no drop
    EXPECT_FALSE(owner.Has(KWSPN_COLUMNDROP));
    Drag({Cell(0, 0).x, 3}, {Cell(0, 2).x, 3});
    ASSERT_TRUE(owner.Has(KWSPN_COLUMNDROP));
    EXPECT_EQ(2u, owner.notes.back().uColumn);
    // The record also carries the client x of the release, not only the column found there.
    EXPECT_EQ(Cell(0, 2).x, owner.notes.back().x);
    // The selection was not touched by the move.
    EXPECT_EQ(MAKELONG(KWSP_HEADER, 0), Send(KWSPM_GETCURSEL));
}

TEST_F(SpreadMouse, HeaderMovesExtendTheSelectionUnlessTheyDrag)
{
    // Each case gives the selection before the drag through pressSelected and the single range
    // that must remain after it. No click is expected in any of them, because the button comes up
    // over column 2 and not over the pressed column.
    struct Case {
        const char *name;
        DWORD style;
        UINT exStyle;
        bool pressSelected;      // whole columns 0 and 1 selected before, the press on column 1 (else
                                 // on column 0 with cell 3, 0 current)
        KwSpreadRange want;      // the range after moving to column 2 and releasing there
        bool clickNotified;
    } cases[] = {
        {"whole columns, pressed and moved", KWSPS_COLUMNSELECT | KWSPS_MULTICOLUMN, 0, false,
         {KWSP_HEADER, 0, KWSP_HEADER, 2}, false},
        {"no whole columns: the cell selection follows", KWSPS_MULTICOLUMN, 0, false, {3, 0, 3, 2}, false},
        {"an item drag of the selected column selects nothing", KWSPS_COLUMNSELECT | KWSPS_MULTICOLUMN,
         KWSPX_KEEPSELONPRESS, true, {KWSP_HEADER, 1, KWSP_HEADER, 1}, false},
    };
    for (const Case &c : cases) {
        Make(c.style, c.exStyle);
        // Selects columns 0 and 1 and presses on column 1. After the release only column 1 is
        // left: the selection shrinks to the pressed column, and the move to column 2 adds nothing
        // to it.
        if (c.pressSelected) {
            Send(KWSPM_SETCURCELL, KWSP_HEADER, 0);
            Send(KWSPM_EXTENDSEL, KWSP_HEADER, 1);
        } else {
            // Makes cell 3, 0 current. With whole columns the header press replaces it by a column
            // range from 0 to 2; without them row 3 stays and only the column end follows, giving
            // 3, 0 to 3, 2.
            Send(KWSPM_SETCURCELL, 3, 0);
        }
        owner.notes.clear();
        Drag({Cell(0, c.pressSelected ? 1 : 0).x, 3}, {Cell(0, 2).x, 3});
        std::vector<KwSpreadRange> r = Ranges();
        ASSERT_EQ(1u, r.size()) << c.name;
        EXPECT_TRUE(r[0] == c.want) << c.name << ": " << r[0].uFirstRow << "," << r[0].uFirstColumn << " to "
                                    << r[0].uLastRow << "," << r[0].uLastColumn;
        EXPECT_EQ(c.clickNotified, owner.Has(KWSPN_COLHEADERCLICK)) << c.name;
        EXPECT_EQ(nullptr, GetCapture()) << c.name;
    }
}

// ---- cells

TEST_F(SpreadMouse, PressOnASelectionKeepsItUntilARelease)
{
    // keptAfter tells whether the block is still selected after the release; while the button is
    // down it must be kept in all three cases.
    struct Case { const char *name; UINT exStyle; UINT down, up; bool dragged; bool keptAfter; } cases[] = {
        {"kept while pressed, one cell after", KWSPX_KEEPSELONPRESS, WM_LBUTTONDOWN, WM_LBUTTONUP, false, false},
        {"a drag keeps it for the owner", KWSPX_KEEPSELONPRESS, WM_LBUTTONDOWN, WM_LBUTTONUP, true, true},
        {"a right click keeps it", 0, WM_RBUTTONDOWN, WM_RBUTTONUP, false, true},
    };
    // Rows 1 to 4 in columns 0 and 1. The press at row 2, column 1 falls inside it.
    const KwSpreadRange block = {1, 0, 4, 1};
    for (const Case &c : cases) {
        Make(KWSPS_MULTIROW | KWSPS_MULTICOLUMN, c.exStyle);
        Send(KWSPM_SETCURCELL, 1, 0);
        Send(KWSPM_EXTENDSEL, 4, 1);
        POINT p = Cell(2, 1);
        WPARAM button = c.down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON;
        Mouse(c.down, p.x, p.y, button);
        ASSERT_EQ(1u, Ranges().size()) << c.name;
        EXPECT_TRUE(Ranges()[0] == block) << c.name;
        // Twenty pixels each way is meant to pass the drag threshold. The release comes back at
        // the pressed point, so only this move separates the second case from the first.
        if (c.dragged) Mouse(WM_MOUSEMOVE, p.x + 20, p.y + 20, button);
        Mouse(c.up, p.x, p.y);
        KwSpreadRange one = {2, 1, 2, 1};
        EXPECT_TRUE(Ranges()[0] == (c.keptAfter ? block : one)) << c.name;
    }
}

TEST_F(SpreadMouse, DragSelectsAndShiftExtends)
{
    Make(KWSPS_MULTIROW | KWSPS_MULTICOLUMN);
    Drag(Cell(1, 0), Cell(5, 1));
    ASSERT_EQ(1u, Ranges().size());
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{1, 0, 5, 1}));
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Cell(3, 2), MK_SHIFT);
    // Shift extends from the cell where the drag began, so the range shrinks from row 5 to row 3
    // and widens to column 2. The current cell stays at that anchor, which is why its row is still
    // 1.
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{1, 0, 3, 2}));
    EXPECT_EQ(1u, CurRow());
    // Without the range styles a drag only moves the current cell.
    Make(0);
    Drag(Cell(1, 0), Cell(5, 1));
    // The cell that was pressed stays the current one, not the cell under the release.
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{1, 0, 1, 0}));
}

TEST_F(SpreadMouse, AlternativeRulesDoNotSelectByDragging)
{
    // The same range styles as in the previous test, so the extended style alone accounts for the
    // difference. It turns off selecting by dragging, while a click with Shift still extends from
    // the current cell.
    Make(KWSPS_MULTIROW | KWSPS_MULTICOLUMN, KWSPX_ALTMOUSE);
    Drag(Cell(1, 0), Cell(5, 1));
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{1, 0, 1, 0}));
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Cell(3, 1), MK_SHIFT);
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{1, 0, 3, 1}));
}

TEST_F(SpreadMouse, CtrlClicksToggleCellsWithSeveralRanges)
{
    Make(KWSPS_MULTIROW, KWSPX_MULTIRANGE);
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Cell(2, 0));
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Cell(5, 0), MK_CONTROL);
    // The Ctrl click adds its cell as a second range behind the first and makes it current.
    ASSERT_EQ(2u, Ranges().size());
    EXPECT_TRUE(Ranges()[1] == (KwSpreadRange{5, 0, 5, 0}));
    EXPECT_EQ(5u, CurRow());
    // The first click has left records too, so only the last two are checked: the current cell is
    // reported before the selection. The size is tested first to keep the index from wrapping.
    ASSERT_GE(owner.notes.size(), 2u);
    EXPECT_EQ(KWSPN_CURCELLCHANGED, owner.notes[owner.notes.size() - 2].hdr.code);
    EXPECT_EQ(KWSPN_SELCHANGED, owner.notes.back().hdr.code);
    // A Ctrl click on a cell that is selected by itself takes its range away, and row 5 is left
    // alone.
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Cell(2, 0), MK_CONTROL);
    ASSERT_EQ(1u, Ranges().size());
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{5, 0, 5, 0}));
}

TEST_F(SpreadMouse, CtrlReleaseOnASelectionWithoutSeveralRangesLeavesThePressedCellCurrent)
{
    Make(KWSPS_MULTIROW, KWSPX_KEEPSELONPRESS);
    // Selects rows 1 to 4, so that the press on row 2 falls inside the selection and is held back
    // until the release.
    Send(KWSPM_SETCURCELL, 1, 0);
    Send(KWSPM_EXTENDSEL, 4, 0);
    // The last pixel row of row 2, released a pixel lower (row 3) inside the drag-start rectangle.
    int x = Cell(2, 0).x, y = Cell(2, 0).y;
    while (KwSpread_RowFromY(Inst(), y + 1) == 2) ++y;
    // Confirms that the next pixel down really is row 3. Without this the release could land on
    // the pressed row, and the test would not tell the two rows apart.
    ASSERT_EQ(3u, KwSpread_RowFromY(Inst(), y + 1));
    Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON | MK_CONTROL);
    Mouse(WM_LBUTTONUP, x, y + 1, MK_CONTROL);
    // The release lands on row 3, but the cell of the press decides: the selection falls back to
    // row 2 alone.
    EXPECT_EQ(2u, CurRow());
    ASSERT_EQ(1u, Ranges().size());
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{2, 0, 2, 0}));
}

// A check-box column of button cells, and an image-button column.
KwSpreadCell *WINAPI ButtonCells(KwSpreadCallbacks *t, UINT row, UINT column, UINT code)
{
    // Starts from the fixture's usual cell and replaces its flags altogether. This happens for
    // whatever column is asked for, so a column's own setup, not the cell flag, decides what kind
    // of button it shows.
    KwSpreadCell *cell = OwnerCellText(t, row, column, code);
    cell->wFlags = KWSPC_BUTTON;
    return cell;
}

TEST_F(SpreadMouse, ButtonCellsReportPressLeaveAndRelease)
{
    Make(0);
    table.pfnGetCellText = ButtonCells;
    Send(KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
    columns[0].wFlags |= KWSPCOL_CHECKBOX;
    owner.notes.clear();
    // A nonzero answer lets the owner keep the press, so that the button stays down until the
    // release.
    owner.notifyAnswer = 1;
    POINT p = Cell(2, 0), away = Cell(6, 1);
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, p);
    Mouse(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, away.x, away.y, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, p.x, p.y, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, p.x, p.y);
    // The codes from KWSPN_BUTTONDOWN to KWSPN_BUTTONDRAGGED are picked out by their range, which
    // leaves out the records about the current cell and the selection.
    std::vector<UINT> buttons;
    for (UINT code : owner.Codes())
        if (code >= KWSPN_BUTTONDOWN && code <= KWSPN_BUTTONDRAGGED) buttons.push_back(code);
    // The plain click gives down and up. The second press gives down, leave when the pointer moves
    // away and down when it returns; its release is reported as dragged and not as up, because the
    // pointer had left in between.
    EXPECT_EQ((std::vector<UINT>{KWSPN_BUTTONDOWN, KWSPN_BUTTONUP, KWSPN_BUTTONDOWN, KWSPN_BUTTONLEAVE,
                                 KWSPN_BUTTONDOWN, KWSPN_BUTTONDRAGGED}),
              buttons);
    EXPECT_EQ(0u, Inst()->mouseFlags);
}

TEST_F(SpreadMouse, ImageButtonPresses)
{
    // atPress and atRelease are the button codes seen in the two halves of a click, and flagsHeld
    // is the state in between. An owner that answers 0 gets both codes at the press, and a press
    // beside the button gives only the up code.
    struct Case {
        const char *name;
        LONG_PTR firstWord;  // 0x2: the button sits at the cell's right edge
        bool inButton;
        LRESULT answer;
        std::vector<UINT> atPress, atRelease;
        UINT flagsHeld;
    } cases[] = {
        {"refused by the owner ends at once", 0, true, 0, {KWSPN_BUTTONDOWN, KWSPN_BUTTONUP}, {}, 0},
        {"kept by the owner until the release", 0, true, 1, {KWSPN_BUTTONDOWN}, {KWSPN_BUTTONUP},
         KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT},
        {"beside the button ends at once", 0x2, false, 1, {KWSPN_BUTTONUP}, {}, 0},
        {"on the button at the right edge", 0x2, true, 1, {KWSPN_BUTTONDOWN}, {KWSPN_BUTTONUP},
         KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT},
    };
    for (const Case &c : cases) {
        KwSpreadColumnControl button = {};
        button.dwKind = 3;
        button.lParam[0] = c.firstWord;
        button.lParam[2] = 16;  // button width
        Make(0);
        // Set after Make and with no message to the grid, so the test relies on the grid reading
        // the control from the shared column array when the button is pressed.
        columns[1].pControl = &button;
        owner.notifyAnswer = c.answer;
        RECT cell = Column(1);
        POINT p = Cell(3, 1);
        // With a button 16 pixels wide at the right edge, right - 4 lies on it and left + 4 beside
        // it. Where the first word is 0, a press at right - 4 counts as on the button too.
        p.x = c.inButton ? cell.right - 4 : cell.left + 4;
        // Returns the button codes and empties the notes, so that the call after the release sees
        // only what the release added.
        auto buttonCodes = [&]() {
            std::vector<UINT> v;
            for (UINT code : owner.Codes())
                if (code >= KWSPN_BUTTONDOWN && code <= KWSPN_BUTTONDRAGGED) v.push_back(code);
            owner.notes.clear();
            return v;
        };
        Mouse(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
        EXPECT_EQ(c.atPress, buttonCodes()) << c.name;
        EXPECT_EQ(c.flagsHeld, Inst()->mouseFlags & (KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT)) << c.name;
        EXPECT_NE(grid, GetCapture()) << c.name;  // the owner may open a menu under the button
        // The cell becomes current however the press on the button ends, even when the owner
        // refuses it.
        EXPECT_EQ(MAKELONG(3, 1), Send(KWSPM_GETCURSEL)) << c.name;
        Mouse(WM_LBUTTONUP, p.x, p.y);
        EXPECT_EQ(c.atRelease, buttonCodes()) << c.name;
        EXPECT_EQ(0u, Inst()->mouseFlags) << c.name;
        // The control lives in this pass of the loop, so the column must let go of it before the
        // next grid or the cleanup could read it.
        columns[1].pControl = nullptr;
    }
}

TEST_F(SpreadMouse, AlternativeRulesPressCheckBoxesButNotImageButtons)
{
    KwSpreadColumnControl button = {};
    button.dwKind = 3;
    Make(0, KWSPX_ALTMOUSE);
    table.pfnGetCellText = ButtonCells;
    Send(KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
    columns[0].wFlags |= KWSPCOL_CHECKBOX;
    columns[1].pControl = &button;
    owner.notifyAnswer = 1;
    owner.notes.clear();
    // Column 0 is a check box and is still pressed and released as usual under these rules.
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Cell(2, 0));
    EXPECT_TRUE(owner.Has(KWSPN_BUTTONDOWN));
    EXPECT_TRUE(owner.Has(KWSPN_BUTTONUP));
    owner.notes.clear();
    // The cells of column 1 carry the button flag as well, yet the click only makes the cell
    // current and reports no button.
    Click(WM_LBUTTONDOWN, WM_LBUTTONUP, Cell(2, 1));
    EXPECT_FALSE(owner.Has(KWSPN_BUTTONDOWN));
    EXPECT_FALSE(owner.Has(KWSPN_BUTTONUP));
    EXPECT_EQ(MAKELONG(2, 1), Send(KWSPM_GETCURSEL));
    columns[1].pControl = nullptr;
}

// ---- row header

TEST_F(SpreadMouse, RowDragDropsAtTheNearestBoundary)
{
    struct Case { const char *name; UINT toRow; bool dropped; } cases[] = {
        {"down to another boundary", 6, true},
        {"back onto its own boundary", 2, false},
    };
    for (const Case &c : cases) {
        Make(KWSPS_ROWSELECT | KWSPS_MULTIROW | KWSPS_DRAGROWS);
        // Row 2 is selected as a whole first, because the drag has to start on a row that is
        // already selected.
        Send(KWSPM_SETCURCELL, 2, KWSP_HEADER);
        owner.notes.clear();
        owner.notifyAnswer = 0;  // the grid tracks the drag
        int x = rowHeader / 2;
        int y = Cell(2, 0).y - rowHeight / 2 + 2;  // just below row 2's top boundary
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        // Row 2's top boundary gives to the same value as y. The detour to row 9 makes that case a
        // real drag that comes back, and not a press that never moved.
        int away = Cell(9, 0).y, to = Cell(c.toRow, 0).y - rowHeight / 2 + 2;
        Mouse(WM_MOUSEMOVE, x, away, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, x, to, MK_LBUTTON);
        EXPECT_TRUE(owner.Has(KWSPN_BEGINDRAG)) << c.name;
        // The target is the row whose top boundary is nearest: 2 pixels below the top of row 6
        // gives 6.
        EXPECT_EQ(static_cast<int>(c.toRow), Inst()->dropTarget) << c.name;
        EXPECT_NE(0u, Inst()->mouseFlags & KWSPMS_TRACKEDDRAG) << c.name;
        Mouse(WM_LBUTTONUP, x, to);
        EXPECT_EQ(c.dropped, owner.Has(KWSPN_ROWDROP)) << c.name;
        if (c.dropped) EXPECT_EQ(c.toRow, owner.notes.back().uRow) << c.name;
        // -1 stands for no target and has to be restored whether or not the drop was reported.
        EXPECT_EQ(-1, Inst()->dropTarget) << c.name;
    }
}

TEST_F(SpreadMouse, RowHeaderSelectsRowsAndNotifies)
{
    Make(KWSPS_ROWSELECT | KWSPS_MULTIROW);
    int x = rowHeader / 2;
    Drag({x, Cell(1, 0).y}, {x, Cell(4, 0).y});
    ASSERT_EQ(1u, Ranges().size());
    // Whole rows have the header value in both column fields, as whole columns have it in their
    // row fields.
    EXPECT_TRUE(Ranges()[0] == (KwSpreadRange{1, KWSP_HEADER, 4, KWSP_HEADER}));
    owner.notes.clear();
    // Sent without a first click, so the record at index 0 is the first one the double click
    // causes.
    Mouse(WM_LBUTTONDBLCLK, x, Cell(3, 0).y, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, x, Cell(3, 0).y);
    ASSERT_TRUE(owner.Has(KWSPN_ROWHEADERDBLCLK));
    EXPECT_EQ(KWSP_HEADER, owner.notes[0].uColumn);
    EXPECT_EQ(3u, owner.notes[0].uRow);
}

// ---- drag auto-scroll, middle button and wheel, with the real mouse

class SpreadRealMouse : public SpreadMouse {
protected:
    void SetUp() override
    {
        // The row count is set before Make builds the grid; 200 rows leave plenty to scroll. The
        // grid itself is not made here, since each test chooses its own style.
        owner.rows = 200;
    }
    void TearDown() override
    {
        // The real button may still be down when a test stops early. It is let go before the base
        // class gives up the capture and removes the grid.
        RealMouseEvent(MOUSEEVENTF_LEFTUP);
        SpreadMouse::TearDown();
    }
};

TEST_F(SpreadRealMouse, DraggingBelowTheCellsScrollsAndExtends)
{
    Make(KWSPS_MULTIROW | KWSPS_MULTICOLUMN);
    POINT p = Cell(10, 0);
    RealMoveTo(grid, p.x, p.y);
    RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
    ASSERT_EQ(grid, GetCapture());
    RECT client;
    GetClientRect(grid, &client);
    // A short move inside the cells starts the drag before the pointer leaves them; only the next
    // move, 10 pixels below the client area, calls for scrolling.
    RealMoveTo(grid, p.x, p.y + 20);
    RealMoveTo(grid, p.x, client.bottom + 10);
    // One row a tick from the range's last corner; the view follows once it passes the page.
    PumpFor(1500);
    UINT top = static_cast<UINT>(Send(KWSPM_GETTOPROW));
    EXPECT_GT(top, 0u);
    ASSERT_EQ(1u, Ranges().size());
    KwSpreadRange r = Ranges()[0];
    EXPECT_EQ(10u, r.uFirstRow);
    EXPECT_GT(r.uLastRow, 20u);
    // The selected end stays within a page of the top row, so the range does not run ahead of the
    // view. With a top row of 5 and a page of 18 it may reach row 23 at most.
    EXPECT_LE(r.uLastRow, top + static_cast<UINT>(Inst()->vscroll.page));
    // Back inside: the timer stops.
    RealMoveTo(grid, p.x, p.y + 20);
    // Lets a tick that was already due pass before the top row is noted, so that the second wait
    // measures only whether scrolling goes on.
    PumpFor(250);
    UINT stopped = static_cast<UINT>(Send(KWSPM_GETTOPROW));
    PumpFor(300);
    EXPECT_EQ(stopped, static_cast<UINT>(Send(KWSPM_GETTOPROW)));
    RealMouseEvent(MOUSEEVENTF_LEFTUP);
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(0, Inst()->autoScrollTimer);
}

TEST_F(SpreadRealMouse, ADragThatLosesTheMouseStopsScrolling)
{
    Make(KWSPS_MULTIROW);
    POINT p = Cell(5, 0);
    RealMoveTo(grid, p.x, p.y);
    RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
    RECT client;
    GetClientRect(grid, &client);
    RealMoveTo(grid, p.x, p.y + 20);
    RealMoveTo(grid, p.x, client.bottom + 10);
    PumpFor(250);
    // Shows that the timer was running, without which the zero checked after losing the mouse
    // would prove nothing.
    ASSERT_NE(0, Inst()->autoScrollTimer);
    ReleaseCapture();  // as when another window takes the mouse in the middle of the drag
    PumpFor(250);
    EXPECT_EQ(0, Inst()->autoScrollTimer);
    LRESULT top = Send(KWSPM_GETTOPROW);
    PumpFor(300);
    EXPECT_EQ(top, Send(KWSPM_GETTOPROW));
}

TEST_F(SpreadRealMouse, HeaderDragsPastTheEdgeScrollOneStepATick)
{
    struct Case { const char *name; DWORD style; bool rows; } cases[] = {
        {"column header dragged right", KWSPS_MOVECOLUMNS, false},
        {"grid-tracked row drag below the cells", KWSPS_ROWSELECT | KWSPS_MULTIROW | KWSPS_DRAGROWS, true},
    };
    // Static because the last grid is still alive when the test body returns and is removed only
    // in TearDown, after a local array would be gone.
    static KwSpreadColumn many[8];
    for (const Case &c : cases) {
        Make(c.style);
        // Eight columns are meant to be wider than the window, so that there is something to
        // scroll sideways. The ASSERT on last below checks that more than two steps are left in
        // either direction.
        for (UINT i = 0; i < 8; ++i) many[i] = {80, 0, KWSPCOL_LEFT, 0, 100 + i, nullptr};
        KwSpreadColumnSet set = {8, 8, 0, many, headers};
        Send(KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
        Send(KWSPM_REFRESH);
        UpdateWindow(grid);
        if (c.rows) Send(KWSPM_SETCURCELL, 2, KWSP_HEADER);
        owner.notifyAnswer = 0;  // the grid tracks an item drag itself
        // The position in the direction under test: the top row for the row drag, the horizontal
        // scroll position for the column drag.
        auto position = [&]() {
            return c.rows ? static_cast<int>(Send(KWSPM_GETTOPROW)) : Inst()->hscroll.position;
        };
        int last = c.rows ? Inst()->vscroll.maximum : Inst()->hscroll.maximum;
        ASSERT_GT(last, 2) << c.name;
        RECT client;
        GetClientRect(grid, &client);
        POINT start = c.rows ? POINT{rowHeader / 2, Cell(2, 0).y} : POINT{Cell(0, 0).x, 3};
        POINT end = c.rows ? POINT{start.x, client.bottom + 10} : POINT{client.right + 10, 3};
        RealMoveTo(grid, start.x, start.y);
        RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
        ASSERT_EQ(grid, GetCapture()) << c.name;
        RealMoveTo(grid, (start.x + end.x) / 2, (start.y + end.y) / 2);
        RealMoveTo(grid, end.x, end.y);
        EXPECT_EQ(KWSP_TIMER_HEADERSCROLL, Inst()->autoScrollTimer) << c.name;
        PumpFor(250);
        int before = position();
        EXPECT_GT(before, 0) << c.name;
        // One step a tick, counted from the last whole row or column of the page.
        if (before < last) {
            // Calls the timer's handler directly. No messages are pumped between the two readings,
            // so a real tick cannot slip in and the change is exactly one step. At the end of the
            // range there is no step left to take, hence the condition.
            KwSpread_OnAutoScrollTimer(Inst(), KWSP_TIMER_HEADERSCROLL);
            EXPECT_EQ(before + 1, position()) << c.name;
        }
        // Back inside: the timer stops.
        RealMoveTo(grid, start.x, start.y);
        PumpFor(250);
        EXPECT_EQ(0, Inst()->autoScrollTimer) << c.name;
        int stopped = position();
        PumpFor(250);
        EXPECT_EQ(stopped, position()) << c.name;
        RealMouseEvent(MOUSEEVENTF_LEFTUP);
        EXPECT_EQ(nullptr, GetCapture()) << c.name;
    }
}

TEST_F(SpreadRealMouse, ResizingStopsFourPixelsRightOfTheColumnsLeftEdge)
{
    // Wine under Xvfb does not confine the pointer: the grid holds the release to the same edge.
    Make(KWSPS_RESIZECOLUMNS);
    int x = Column(1).right;
    RealMoveTo(grid, x, 3);
    RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
    ASSERT_EQ(grid, GetCapture());
    // Far past the column's left edge in one move, provided that the column is narrower than 200
    // pixels. What is left after the release is the lower limit of a drag, as in
    // ResizeDragsTheBorder.
    RealMoveTo(grid, x - 200, 3);
    RealMouseEvent(MOUSEEVENTF_LEFTUP);
    EXPECT_EQ(nullptr, GetCapture());
    UpdateWindow(grid);
    EXPECT_EQ(Rounded(4), columns[1].sPixelWidth);
}

TEST_F(SpreadRealMouse, AResizeWhoseMouseIsTakenEndsAndErasesItsLine)
{
    Make(KWSPS_RESIZECOLUMNS);
    const int width = columns[1].sPixelWidth, x = Column(1).right;
    RECT client;
    GetClientRect(grid, &client);
    // Sampled near the bottom, because the line is drawn down over the cells, while the pointer
    // itself stays in the header at y = 3.
    const int y = client.bottom - 4;
    HDC dc = GetDC(grid);
    // Both colours are taken before the drag: the first is where the line will stand when the
    // mouse is taken, the second where it would appear if the grid went on following the pointer.
    const COLORREF under = GetPixel(dc, x + 30, y), further = GetPixel(dc, x + 60, y);
    RealMoveTo(grid, x, 3);
    RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
    RealMoveTo(grid, x + 30, 3);
    ASSERT_NE(under, GetPixel(dc, x + 30, y));  // the inverted line follows the pointer
    SetCapture(owner.hwnd);  // as a message box or the task switcher takes the mouse
    RECT clip, screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)};
    screen.right = screen.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    GetClipCursor(&clip);
    // GetClipCursor gives the whole virtual screen when the pointer is free, so this shows that
    // the grid has ended its confinement along with the resize.
    EXPECT_TRUE(EqualRect(&clip, &screen)) << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom;
    UpdateWindow(grid);
    EXPECT_EQ(under, GetPixel(dc, x + 30, y));
    // The button comes up elsewhere; the pointer moving on draws no line and resizes nothing.
    RealMouseEvent(MOUSEEVENTF_LEFTUP);
    // Frees the owner's capture, so that the next move over the grid reaches the grid again and
    // could wake a resize that had not ended.
    ReleaseCapture();
    RealMoveTo(grid, x + 60, 3);
    UpdateWindow(grid);
    EXPECT_EQ(further, GetPixel(dc, x + 60, y));
    ReleaseDC(grid, dc);
    EXPECT_EQ(width, columns[1].sPixelWidth);
}

TEST_F(SpreadRealMouse, WheelScrollsByTheWheelSetting)
{
    Make(0);
    UINT lines = 3;
    // The 3 set above stays if the call fails. A setting of 0 is taken as 3 as well, and the grid
    // is expected to do the same.
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == 0) lines = 3;
    POINT p = Cell(3, 1);
    RealMoveTo(grid, p.x, p.y);
    RealMouseEvent(MOUSEEVENTF_WHEEL, -WHEEL_DELTA);
    EXPECT_EQ(static_cast<LRESULT>(lines), Send(KWSPM_GETTOPROW));
    // One notch down and one up cancel out: with 3 lines the top row goes from 3 to 6 and back to
    // 3.
    RealMouseEvent(MOUSEEVENTF_WHEEL, -WHEEL_DELTA);
    RealMouseEvent(MOUSEEVENTF_WHEEL, WHEEL_DELTA);
    EXPECT_EQ(static_cast<LRESULT>(lines), Send(KWSPM_GETTOPROW));
}

TEST_F(SpreadRealMouse, MiddleButtonStartsAutoScrollAndTheWheelEndsIt)
{
    Make(0);
    POINT p = Cell(3, 1);
    RealMoveTo(grid, p.x, p.y);
    RealMouseEvent(MOUSEEVENTF_MIDDLEDOWN);
    // The capture belongs to a small window that marks where scrolling began, not to the grid. Its
    // handle is kept to see later that the window is gone.
    HWND origin = GetCapture();
    ASSERT_NE(nullptr, origin);
    WCHAR name[32] = {};
    GetClassNameW(origin, name, 32);
    EXPECT_STREQ(L"KW.OriginIcon", name);
    RealMouseEvent(MOUSEEVENTF_MIDDLEUP);  // on the origin: it keeps running
    EXPECT_EQ(origin, GetCapture());
    // Scrolling depends on the distance from the origin, so the pointer moves 120 pixels below it
    // and the ticks get 400 milliseconds to move the view.
    RealMoveTo(grid, p.x, p.y + 120);
    PumpFor(400);
    EXPECT_GT(Send(KWSPM_GETTOPROW), 0);
    // The wheel ends it.
    SendMessageW(grid, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    PumpMessages();
    // Ending the scroll both destroys the origin window and leaves the mouse free, even though the
    // wheel message went to the grid and not to that window.
    EXPECT_FALSE(IsWindow(origin));
    EXPECT_EQ(nullptr, GetCapture());
}

}  // namespace

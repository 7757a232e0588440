// Spread grid: class registration, the message interface, the callbacks the grid makes and the
// notifications it sends, seen from a small fake owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls.h"

#include "tests/controls/spread_fixture.h"

namespace {

using namespace kwspreadtest;

// ---- classes

TEST(SpreadClasses, RegisteredWithTheirStyles)
{
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    ASSERT_TRUE(GetClassInfoW(inst, kGridClass, &wc));
    // The whole style word is compared, so an extra bit such as CS_HREDRAW fails here just as a
    // missing one does.
    EXPECT_EQ(static_cast<UINT>(CS_GLOBALCLASS | CS_DBLCLKS), wc.style);
    EXPECT_EQ(0, wc.cbWndExtra);
    // Window classes accept a system colour index plus one in place of a brush handle, so there is
    // no brush here to create or delete.
    EXPECT_EQ(reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), wc.hbrBackground);
    WNDCLASSW edit = {}, sysEdit = {};
    ASSERT_TRUE(GetClassInfoW(inst, L"KwSpreadEdit", &edit));
    ASSERT_TRUE(GetClassInfoW(nullptr, L"EDIT", &sysEdit));
    // The expected style is read from the system EDIT class at run time, so nothing here depends
    // on what bits the platform gives it. The differing window procedure below shows that the
    // class handles messages itself and is not a plain copy of EDIT.
    EXPECT_EQ(sysEdit.style | CS_GLOBALCLASS, edit.style);
    EXPECT_NE(sysEdit.lpfnWndProc, edit.lpfnWndProc);
}

TEST(SpreadClasses, InitializeTwiceAndTerminate)
{
    HINSTANCE inst = GetModuleHandleW(nullptr);
    EXPECT_EQ(TRUE, SpreadInitialize(inst, kGridClass));  // already there: success
    EXPECT_FALSE(SpreadInitialize(inst, nullptr));
    // Registering and removing are tried under a second name, so that kGridClass stays registered
    // for the tests that run later in the same process.
    const WCHAR other[] = L"KwGridTestOtherClass";
    EXPECT_TRUE(SpreadInitialize(inst, other));
    WNDCLASSW wc = {};
    EXPECT_TRUE(GetClassInfoW(inst, other, &wc));
    EXPECT_TRUE(SpreadTerminate(inst, other));
    EXPECT_FALSE(GetClassInfoW(inst, other, &wc));
    // A second terminate has no class left to remove and reports failure, unlike a second
    // initialize, which counts as success.
    EXPECT_FALSE(SpreadTerminate(inst, other));
    EXPECT_TRUE(GetClassInfoW(inst, L"KwSpreadEdit", &wc));  // the edit class stays
}

// ---- a fresh grid

TEST_F(SpreadGrid, FreshGridAnswers)
{
    // With both flags false the grid gets neither the fixture's columns nor the owner's table, so
    // the answers below are the grid's own starting values.
    Create(KWSPS_HLINES | KWSPS_MULTIROW, false, false);
    struct Case { UINT msg; WPARAM w; LPARAM l; LRESULT expected; } cases[] = {
        {KWSPM_GETCOLUMNCOUNT, 0, 0, 0},
        {KWSPM_GETROWCOUNT, 0, 0, 0},
        {KWSPM_GETTOPROW, 0, 0, 0},
        {KWSPM_GETFIXEDCOLUMNS, 0, 0, 0},
        {KWSPM_GETROWHEIGHT, 0, 0, 18},
        {KWSPM_GETSTYLE, 0, 0, KWSPS_HLINES | KWSPS_MULTIROW},
        {KWSPM_GETCURSEL, 0, 0, 0},
        {KWSPM_GETSELEND, 0, 0, 0},
        {KWSPM_GETRANGECOUNT, 0, 0, 1},
        {KWSPM_GETCALLBACKS, 0, 0, 144},
        {KWSPM_GETEDITWINDOW, 0, 0, 0},
        {KWSPM_CANEDIT, 0, 0, 0},
        {1030, 1, 1, 0}, {1033, 1, 1, 0}, {1036, 1, 1, 0}, {1037, 1, 1, 0}, {1046, 1, 1, 0}, {1047, 1, 1, 0},
        {1097, 1, 1, 0}, {1500, 1, 1, 0}, {2023, 1, 1, 0},
    };
    // KWSPM_GETCALLBACKS answers 144 even with a null lParam, so it can be asked without a record
    // to fill. The messages given as bare numbers are sent with non-zero arguments, and must still
    // answer 0.
    for (const Case &c : cases) EXPECT_EQ(c.expected, Send(c.msg, c.w, c.l)) << "message " << c.msg;
    EXPECT_EQ(reinterpret_cast<LRESULT>(owner.hwnd), Send(KWSPM_GETOWNER));

    KwSpreadMetrics m = {};
    EXPECT_EQ(0, Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m)));
    EXPECT_EQ(10000, m.iRowHeaderLimit);
    EXPECT_EQ(48, m.cxRowHeader);
    EXPECT_EQ(36, m.cyColumnHeader);

    KwSpreadColumnSet set = {};
    LRESULT cols = Send(KWSPM_GETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
    ASSERT_NE(0, cols);
    // The array address comes back twice, as the result and in the record.
    EXPECT_EQ(reinterpret_cast<LRESULT>(set.pColumns), cols);
    EXPECT_EQ(0u, set.uCount);
    EXPECT_EQ(66u, set.uCapacity);
    // The count is 0, yet the descriptors up to the capacity of 66 exist and already hold
    // defaults, so reading the first four stays inside the array.
    for (UINT i = 0; i < 4; ++i) {
        EXPECT_EQ(80, set.pColumns[i].sWidthSpec);
        EXPECT_EQ(0x8001, set.pColumns[i].wFlags);
        EXPECT_EQ(i, set.pColumns[i].dwColumnId);
    }
    // Not connected: painting asks nothing.
    InvalidateRect(grid, nullptr, TRUE);
    // UpdateWindow sends WM_PAINT directly when something is invalid, so painting is over when the
    // counter is read. Without the InvalidateRect before it there might be no paint at all, and
    // the check would prove nothing.
    UpdateWindow(grid);
    EXPECT_EQ(0, owner.rowInfoCalls);
}

TEST_F(SpreadGrid, UserFlagAndOwner)
{
    Create(0, false, false);
    // Each call answers the flag's previous value: setting 1 answers 0, setting 0 answers 1, and
    // setting 0 again answers 0.
    EXPECT_EQ(0, Send(KWSPM_SETUSERFLAG, 1));
    EXPECT_EQ(1, Send(KWSPM_SETUSERFLAG, 0));
    EXPECT_EQ(0, Send(KWSPM_SETUSERFLAG, 0));
    // Only a window becomes the owner.
    EXPECT_EQ(reinterpret_cast<LRESULT>(owner.hwnd), Send(KWSPM_SETOWNER, 0x1234));
    // KWSPM_SETOWNER answers the previous owner whether or not it accepts the new one, so only
    // KWSPM_GETOWNER tells a refusal from a change.
    EXPECT_EQ(reinterpret_cast<LRESULT>(owner.hwnd), Send(KWSPM_GETOWNER));
    EXPECT_EQ(reinterpret_cast<LRESULT>(owner.hwnd), Send(KWSPM_SETOWNER, reinterpret_cast<WPARAM>(grid)));
    EXPECT_EQ(reinterpret_cast<LRESULT>(grid), Send(KWSPM_GETOWNER));
}

// Only the styled half is checked here; FreshGridAnswers covers a grid without KWSPS_EDITABLE,
// where KWSPM_GETEDITWINDOW answers 0.
TEST_F(SpreadGrid, EditWindowOnlyWithTheEditStyle)
{
    Create(KWSPS_EDITABLE, false, false);
    HWND edit = reinterpret_cast<HWND>(Send(KWSPM_GETEDITWINDOW));
    ASSERT_NE(nullptr, edit);
    WCHAR cls[32] = {};
    GetClassNameW(edit, cls, 32);
    EXPECT_STREQ(L"KwSpreadEdit", cls);
    EXPECT_EQ(98, GetDlgCtrlID(edit));
    EXPECT_FALSE(IsWindowVisible(edit));
    // DLGC_WANTALLKEYS keeps a dialog's keyboard handling from taking keys such as Enter, Escape
    // and Tab before the edit sees them.
    EXPECT_TRUE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
}

// ---- the callback table

TEST_F(SpreadGrid, DefaultTableAsInstalled)
{
    Create(0, false, false);
    KwSpreadCallbacks t = {};
    EXPECT_EQ(144, Send(KWSPM_GETCALLBACKS, 0, reinterpret_cast<LPARAM>(&t)));
    EXPECT_EQ(1u, t.dwOwner1[0]);
    EXPECT_EQ(0u, t.uRowCount);
    EXPECT_EQ(grid, t.hwndGrid);
    ASSERT_NE(nullptr, t.pszBuffer);
    // The cell record starts out pointing at the table's own buffer, so the two share one piece of
    // memory.
    EXPECT_EQ(t.pszBuffer, t.cell.pszText);
    EXPECT_EQ(512, t.cell.cchCapacity);
    ASSERT_NE(nullptr, t.pfnGetRowCount);
    ASSERT_NE(nullptr, t.pfnGetHeaderText);
    ASSERT_NE(nullptr, t.pfnFilterKey);
    // The defaults are called directly through the copied table, with no message to the grid. A
    // grid without an owner therefore has a callable function in each slot used here, and callers
    // need no null check for them.
    EXPECT_EQ(0u, t.pfnGetRowCount(&t));
    EXPECT_EQ(0, t.pfnCanEdit(&t, 0, 0, 0));
    EXPECT_EQ(0u, t.pfnSetCellText(&t, 0, 0, 3, 0));
    EXPECT_EQ(0, t.pfnCommand(&t, nullptr, 0, 0, WM_UNDO));
    EXPECT_EQ(2u, t.pfnGetInvalidateScope(&t, 0, 0));
    EXPECT_EQ(0, t.pfnGetBestFitWidth(&t, 0));
    KwSpreadCell *cell = t.pfnGetCellText(&t, 3, 1, 0);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(0, cell->cchText);
    KwSpreadRowInfo *info = t.pfnGetRowInfo(&t, 0);
    ASSERT_NE(nullptr, info);
    ASSERT_NE(nullptr, info->pszText);
    EXPECT_EQ(0, info->pszText[0]);
    // The array starts with a non-zero value so that the 0 found afterwards must have been written
    // by the callback.
    UINT formats[2] = {5, 5};
    EXPECT_EQ(0, t.pfnGetClipboardFormats(&t, nullptr, formats, 2, WM_COPY));
    EXPECT_EQ(0u, formats[0]);
    EXPECT_EQ(0, t.pfnGetClipboardFormats(&t, nullptr, nullptr, 0, WM_UNDO));
}

TEST_F(SpreadGrid, DefaultHeaderTextCountsRows)
{
    Create(0, false, false);
    KwSpreadCallbacks t = {};
    Send(KWSPM_GETCALLBACKS, 0, reinterpret_cast<LPARAM>(&t));
    // The count is changed in the local copy only. The default reads it from the table it is
    // handed, so row 9 gives \"10\", while row 10 equals the count and gives an empty text.
    t.uRowCount = 10;
    struct Case { UINT row, column; const WCHAR *text; } cases[] = {
        {0, KWSP_HEADER, L"1"}, {9, KWSP_HEADER, L"10"}, {10, KWSP_HEADER, L""}, {3, 0, L""},
    };
    for (const Case &c : cases) {
        KwSpreadCell *cell = t.pfnGetHeaderText(&t, c.row, c.column, 0);
        ASSERT_NE(nullptr, cell);
        // The string is built from the pointer and the length, so cchText itself is checked along
        // with the characters.
        EXPECT_EQ(std::wstring(c.text), std::wstring(cell->pszText, cell->cchText)) << c.row;
        EXPECT_EQ(24, cell->cchCapacity);
    }
}

TEST_F(SpreadGrid, DefaultFilterKeyRefusesSpanningRanges)
{
    Create(0, false, false);
    KwSpreadCallbacks t = {};
    Send(KWSPM_GETCALLBACKS, 0, reinterpret_cast<LPARAM>(&t));
    struct Case { KwSpreadRange range; int expected; } cases[] = {
        {{2, 1, 2, 1}, 0},
        {{2, 1, 5, 1}, 0},                      // several rows of one column
        {{2, 1, 2, 2}, 1},                      // two columns
        {{KWSP_HEADER, 1, KWSP_HEADER, 1}, 1},  // a special first row
        {{1, KWSP_HEADER, 1, KWSP_HEADER}, 1},  // a special first column
        {{0xFF00, 1, 0xFF00, 1}, 0},            // 0xFF00 itself is not above 0xFF00
    };
    for (const Case &c : cases) {
        // The callback takes a pointer to a range that is not const, so each case is copied before
        // the call.
        KwSpreadRange r = c.range;
        EXPECT_EQ(c.expected, t.pfnFilterKey(&t, &r, WM_KEYDOWN, VK_RETURN, 0))
            << r.uFirstRow << "," << r.uFirstColumn << "," << r.uLastColumn;
    }
    EXPECT_EQ(1, t.pfnFilterKey(&t, nullptr, WM_KEYDOWN, VK_RETURN, 0));
}

TEST_F(SpreadGrid, OwnerTableKeepsItsWordsAndGetsDefaultsForEmptySlots)
{
    Create(0);
    KwSpreadCallbacks t = {};
    EXPECT_EQ(144, Send(KWSPM_GETCALLBACKS, 0, reinterpret_cast<LPARAM>(&t)));
    // The owner's words come back as they were given, which lets a callback find its own object
    // through lOwnerData. The grid writes its window and the row count into the same record.
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&owner), t.lOwnerData);
    EXPECT_EQ(4u, t.dwOwner1[1]);
    EXPECT_EQ(0x1234u, t.dwOwner3[0]);
    EXPECT_EQ(grid, t.hwndGrid);
    EXPECT_EQ(20u, t.uRowCount);  // the grid keeps the count it obtained there
    EXPECT_EQ(&OwnerRowCount, t.pfnGetRowCount);
    EXPECT_EQ(&OwnerCellText, t.pfnGetCellText);
    // The owner left these two slots empty. The row header text for row 4 is then \"5\", from the
    // same one-based default that a grid without an owner uses.
    ASSERT_NE(nullptr, t.pfnCommand);
    ASSERT_NE(nullptr, t.pfnGetHeaderText);
    KwSpreadCell *cell = t.pfnGetHeaderText(&t, 4, KWSP_HEADER, 0);
    EXPECT_EQ(std::wstring(L"5"), std::wstring(cell->pszText, cell->cchText));
    EXPECT_EQ(20, Send(KWSPM_GETROWCOUNT));
    EXPECT_GT(owner.rowCountCalls, 0);
}

TEST_F(SpreadGrid, PaintingAsksRowInfoOnlyWhileConnected)
{
    Create(0);
    InvalidateRect(grid, nullptr, TRUE);
    UpdateWindow(grid);
    EXPECT_GT(owner.rowInfoCalls, 0);
    EXPECT_GT(owner.cellCalls, 0);

    // A null table suspends painting; a later table leaves it suspended until resumed.
    EXPECT_EQ(144, Send(KWSPM_SETCALLBACKS, 0, 0));
    EXPECT_EQ(144, Send(KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table)));
    // The counter is cleared after both table changes, so it counts only the paint that follows.
    owner.rowInfoCalls = 0;
    InvalidateRect(grid, nullptr, TRUE);
    UpdateWindow(grid);
    EXPECT_EQ(0, owner.rowInfoCalls);
    Send(KWSPM_SUSPENDREDRAW, 0);
    // Nothing is invalidated by hand between resuming and this call, so resuming must itself leave
    // something to paint.
    UpdateWindow(grid);
    EXPECT_GT(owner.rowInfoCalls, 0);
    // Suspending stops it again.
    Send(KWSPM_SUSPENDREDRAW, 1);
    owner.rowInfoCalls = 0;
    InvalidateRect(grid, nullptr, TRUE);
    UpdateWindow(grid);
    EXPECT_EQ(0, owner.rowInfoCalls);
}

// ---- columns

TEST_F(SpreadGrid, ColumnsInstalledAndRead)
{
    Create(0);
    EXPECT_EQ(3, Send(KWSPM_GETCOLUMNCOUNT));
    KwSpreadColumnSet set = {};
    // The answer is the address of the fixture's own array: the grid works on the caller's
    // descriptors and stores its results there. That is why the pixel widths below can be read
    // straight from columns.
    EXPECT_EQ(reinterpret_cast<LRESULT>(columns), Send(KWSPM_GETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set)));
    EXPECT_EQ(3u, set.uCount);
    EXPECT_EQ(3u, set.uCapacity);
    EXPECT_EQ(headers, set.pszHeaders);
    // Painting gave every column its pixel width from the width of "0".
    for (const auto &c : columns) EXPECT_GT(c.sPixelWidth, 0);
    EXPECT_EQ(columns[0].sPixelWidth, columns[1].sPixelWidth);

    // The previous array comes back; null sets change nothing.
    KwSpreadColumn two[2] = {columns[0], columns[1]};
    // The third value is the number of fixed columns, which KWSPM_GETFIXEDCOLUMNS reads back as 1
    // below.
    KwSpreadColumnSet next = {2, 2, 1, two, headers};
    EXPECT_EQ(reinterpret_cast<LRESULT>(columns), Send(KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&next)));
    EXPECT_EQ(2, Send(KWSPM_GETCOLUMNCOUNT));
    EXPECT_EQ(1, Send(KWSPM_GETFIXEDCOLUMNS));
    EXPECT_EQ(0, Send(KWSPM_SETCOLUMNS, 0, 0));
    EXPECT_EQ(2, Send(KWSPM_GETCOLUMNCOUNT));
}

TEST_F(SpreadGrid, FewerColumnsMoveTheCurrentCellToColumnZero)
{
    Create(0);
    Send(KWSPM_SETCURCELL, 6, 2);
    EXPECT_EQ(MAKELONG(6, 2), Send(KWSPM_GETCURSEL));
    // The same array is installed with a smaller count, so columns 0 and 1 remain. Current column
    // 2 no longer exists and falls back to 0, not to the nearest column 1; row 6 is kept.
    KwSpreadColumnSet set = {2, 3, 0, columns, headers};
    Send(KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
    EXPECT_EQ(MAKELONG(6, 0), Send(KWSPM_GETCURSEL));
}

TEST_F(SpreadGrid, CalcWidthsSplitsPerMilleColumns)
{
    Create(0);
    KwSpreadColumn cols[3] = {};
    cols[0].sWidthSpec = 0;
    cols[1].sWidthSpec = -500;
    cols[2].sWidthSpec = -500;
    KwSpreadColumnSet set = {3, 3, 0, cols, nullptr};
    // The widths are worked out for the set passed in, which is never installed, and are written
    // into its descriptors. A null header pointer is accepted here.
    EXPECT_EQ(0, Send(KWSPM_CALCWIDTHS, 0, reinterpret_cast<LPARAM>(&set)));
    RECT client;
    GetClientRect(grid, &client);
    KwSpreadMetrics m = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    // Negative widths are thousandths of what is left beside the row header. With 351 pixels left,
    // -500 gives 351 * 500 / 1000 = 175, the same as the integer half checked below.
    int avail = client.right - m.cxRowHeader;
    EXPECT_EQ(0, cols[0].sPixelWidth);  // width 0 hides the column
    EXPECT_EQ(avail / 2, cols[1].sPixelWidth);
    EXPECT_EQ(avail / 2, cols[2].sPixelWidth);
}

TEST_F(SpreadGrid, MoveColumnsReordersTheDescriptors)
{
    Create(0);
    KwSpreadRange r = {0, 0, 0, 0};  // column 0 ...
    // The target is a position between columns in the old order, so 3 stands after the last of
    // three. Ids 100, 101, 102 become 101, 102, 100, and they move inside the caller's own array.
    Send(KWSPM_MOVECOLUMNS, 3, reinterpret_cast<LPARAM>(&r));  // ... to the end
    EXPECT_EQ(101u, columns[0].dwColumnId);
    EXPECT_EQ(102u, columns[1].dwColumnId);
    EXPECT_EQ(100u, columns[2].dwColumnId);
    r = {0, 1, 0, 2};
    // Columns 1 to 2 now hold ids 102 and 100; moved as a block to the front they keep their order
    // and push 101 to the end.
    Send(KWSPM_MOVECOLUMNS, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(102u, columns[0].dwColumnId);
    EXPECT_EQ(100u, columns[1].dwColumnId);
    EXPECT_EQ(101u, columns[2].dwColumnId);
    Send(KWSPM_MOVECOLUMNS, 2, reinterpret_cast<LPARAM>(&r));  // right after the block: nothing
    EXPECT_EQ(102u, columns[0].dwColumnId);
}

// ---- current cell and selection messages

TEST_F(SpreadGrid, SetCurCellClamps)
{
    // The grid has 20 rows and three columns. Row 100 therefore stops at 20 and column 10 at 2. A
    // header marker survives only in the cases that carry selection styles for it; with style 0 it
    // becomes index 0.
    struct Case { DWORD style; UINT row, column; UINT wantRow, wantColumn; } cases[] = {
        {0, 5, 1, 5, 1},
        {0, 100, 1, 20, 1},  // the append row stands one past the last row
        {0, 4, 10, 4, 2},
        {0, KWSP_HEADER, 1, 0, 1},
        {0, 0xFF10, 1, 20, 1},  // rows are 32-bit: a large row is clamped, not taken as a marker
        {KWSPS_MULTIROW | KWSPS_COLUMNSELECT, KWSP_HEADER, 1, KWSP_HEADER, 1},
        {0, 3, KWSP_HEADER, 3, 0},
        {KWSPS_MULTICOLUMN | KWSPS_ROWSELECT, 3, KWSP_HEADER, 3, KWSP_HEADER},
    };
    for (const Case &c : cases) {
        Create(c.style);
        // Row and column are packed as 16-bit halves, row in the low one. The answer of the set
        // message must agree with what KWSPM_GETCURSEL reports afterwards.
        EXPECT_EQ(MAKELONG(c.wantRow, c.wantColumn), Send(KWSPM_SETCURCELL, c.row, c.column))
            << c.row << "," << c.column;
        EXPECT_EQ(MAKELONG(c.wantRow, c.wantColumn), Send(KWSPM_GETCURSEL));
    }
}

TEST_F(SpreadGrid, SetCurCellNotifiesCellAndSelection)
{
    Create(0);
    Send(KWSPM_SETCURCELL, 4, 1);
    // The order counts too: the cell change is announced before the selection change.
    ASSERT_EQ((std::vector<UINT>{KWSPN_CURCELLCHANGED, KWSPN_SELCHANGED}), owner.Codes());
    for (const auto &n : owner.notes) {
        EXPECT_EQ(grid, n.hdr.hwndFrom);
        EXPECT_EQ(static_cast<UINT_PTR>(kGridId), n.hdr.idFrom);
        EXPECT_EQ(4u, n.uRow);
        EXPECT_EQ(1u, n.uColumn);
        // A change made by message has no pointer position, so both coordinates are -1.
        EXPECT_EQ(-1, n.x);
        EXPECT_EQ(-1, n.y);
    }
    owner.notes.clear();
    Send(KWSPM_SETCURCELL, 4, 1);  // same cell, same selection: nothing
    EXPECT_TRUE(owner.notes.empty());
}

TEST_F(SpreadGrid, ExtendSelAndReadTheRange)
{
    Create(KWSPS_MULTIROW | KWSPS_MULTICOLUMN);
    Send(KWSPM_SETCURCELL, 2, 0);
    EXPECT_EQ(MAKELONG(5, 2), Send(KWSPM_EXTENDSEL, 5, 2));
    EXPECT_TRUE(owner.Has(KWSPN_SELCHANGED));
    KwSpreadRange r = {};
    // wParam chooses the form of the record. The answer is 1 for this block of cells; the next
    // test gets 0 for a selection of a single cell.
    EXPECT_EQ(1, Send(KWSPM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(2u, r.uFirstRow);
    EXPECT_EQ(0u, r.uFirstColumn);
    EXPECT_EQ(5u, r.uLastRow);
    EXPECT_EQ(2u, r.uLastColumn);
    // Form 2 fills six values, the last two being sizes: rows 2 to 5 make 5 - 2 + 1 = 4, and
    // columns 0 to 2 make 3.
    UINT rec[6] = {};
    EXPECT_EQ(1, Send(KWSPM_GETCURSEL, 2, reinterpret_cast<LPARAM>(rec)));
    EXPECT_EQ(4u, rec[4]);  // rows
    EXPECT_EQ(3u, rec[5]);  // columns
    KwSpreadViewState v = {};
    EXPECT_EQ(24, Send(KWSPM_GETVIEWSTATE, sizeof v, reinterpret_cast<LPARAM>(&v)));
    EXPECT_EQ(5u, v.uLastRow);
    EXPECT_EQ(2u, v.uLastColumn);

    // Backwards ranges come back normalised with kind 1.
    Send(KWSPM_SETCURCELL, 6, 2);
    // Setting the current cell dropped the earlier block and made (6, 2) the fixed corner, so this
    // extension runs up and to the left.
    Send(KWSPM_EXTENDSEL, 1, 0);
    EXPECT_EQ(1, Send(KWSPM_GETCURSEL, 1, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(1u, r.uFirstRow);
    EXPECT_EQ(6u, r.uLastRow);
    EXPECT_EQ(0u, r.uFirstColumn);
    EXPECT_EQ(2u, r.uLastColumn);
}

TEST_F(SpreadGrid, ExtendSelWithoutMultiStylesStaysOnOneCell)
{
    Create(0);
    Send(KWSPM_SETCURCELL, 2, 0);
    // Without the multi styles the extension is ignored, and the answer is the unchanged end of
    // the selection.
    EXPECT_EQ(MAKELONG(2, 0), Send(KWSPM_EXTENDSEL, 5, 2));
    KwSpreadRange r = {};
    EXPECT_EQ(0, Send(KWSPM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&r)));
}

TEST_F(SpreadGrid, GetSelectionNeedsRoomForOneMore)
{
    Create(0);
    KwSpreadSelection s = {};
    // With a null pRanges the call succeeds and reports just the number of ranges.
    EXPECT_EQ(1, Send(KWSPM_GETSELECTION, 0, reinterpret_cast<LPARAM>(&s)));
    EXPECT_EQ(1u, s.uRangeCount);
    KwSpreadRange ranges[2] = {};
    s.pRanges = ranges;
    // On input uRangeCount is the room in pRanges, and it must exceed the number of ranges. One
    // range is refused with room for 1 and copied with room for 2, so a caller allocates the
    // reported count plus one.
    s.uRangeCount = 1;
    EXPECT_EQ(0, Send(KWSPM_GETSELECTION, 0, reinterpret_cast<LPARAM>(&s)));
    s.uRangeCount = 2;
    Send(KWSPM_SETCURCELL, 3, 1);
    EXPECT_EQ(1, Send(KWSPM_GETSELECTION, 0, reinterpret_cast<LPARAM>(&s)));
    EXPECT_EQ(3u, s.uCurrentRow);
    EXPECT_EQ(3u, ranges[0].uFirstRow);
    EXPECT_EQ(1u, ranges[0].uFirstColumn);
    EXPECT_EQ(0, Send(KWSPM_GETSELECTION, 0, 0));
}

TEST_F(SpreadGrid, SetSelectionClampsAndGetRangesCopies)
{
    Create(KWSPS_MULTIROW | KWSPS_MULTICOLUMN);
    KwSpreadRange in[2] = {{1, 0, 3, 1}, {50, 9, 60, 9}};
    KwSpreadSelection s = {0, 0, 1, 0, 1, 0, 2, in};
    EXPECT_EQ(0, Send(KWSPM_SETSELECTION, 0, reinterpret_cast<LPARAM>(&s)));
    EXPECT_EQ(2, Send(KWSPM_GETRANGECOUNT));
    KwSpreadRange out[2] = {};
    // Room for exactly the number of ranges is enough here, unlike for KWSPM_GETSELECTION: two
    // ranges fail with room for 1 and are copied with room for 2.
    EXPECT_EQ(0, Send(KWSPM_GETRANGES, 1, reinterpret_cast<LPARAM>(out)));
    EXPECT_EQ(1, Send(KWSPM_GETRANGES, 2, reinterpret_cast<LPARAM>(out)));
    EXPECT_EQ(3u, out[0].uLastRow);
    EXPECT_EQ(20u, out[1].uFirstRow);  // clamped to the row count
    // Columns of a range are clamped to the column count, so 9 becomes 3, one past the last
    // column. KWSPM_SETCURCELL stops at the last column, 2, instead.
    EXPECT_EQ(3u, out[1].uFirstColumn);
    EXPECT_EQ(MAKELONG(1, 0), Send(KWSPM_GETCURSEL));
}

TEST_F(SpreadGrid, SetRangesOnlyWithSeveralRangesAllowed)
{
    Create(KWSPS_MULTIROW);
    KwSpreadRange in[3] = {{1, 0, 2, 0}, {5, 1, 6, 1}, {8, 2, 8, 2}};
    // KWSPS_MULTIROW alone allows one range of several rows, not several ranges. The refused call
    // leaves the single existing range in place.
    EXPECT_EQ(0, Send(KWSPM_SETRANGES, 3, reinterpret_cast<LPARAM>(in)));
    EXPECT_EQ(1, Send(KWSPM_GETRANGECOUNT));
    Send(KWSPM_SETEXSTYLE, KWSPX_MULTIRANGE);
    EXPECT_EQ(1, Send(KWSPM_SETRANGES, 3, reinterpret_cast<LPARAM>(in)));
    EXPECT_EQ(3, Send(KWSPM_GETRANGECOUNT));
    EXPECT_EQ(MAKELONG(2, 0), Send(KWSPM_GETSELEND));  // the first range is current
    // A new list replaces the old one and is not added to it. The single range from in + 1 ends at
    // row 6, column 1, which becomes the selection's end.
    EXPECT_EQ(1, Send(KWSPM_SETRANGES, 1, reinterpret_cast<LPARAM>(in + 1)));
    EXPECT_EQ(1, Send(KWSPM_GETRANGECOUNT));
    EXPECT_EQ(MAKELONG(6, 1), Send(KWSPM_GETSELEND));
    // Zero ranges with a null pointer is a valid request and leaves the selection empty, so code
    // that reads the ranges must cope with a count of 0.
    EXPECT_EQ(1, Send(KWSPM_SETRANGES, 0, 0));
    EXPECT_EQ(0, Send(KWSPM_GETRANGECOUNT));
}

// ---- texts and cells through the callbacks

TEST_F(SpreadGrid, GetCurrentTextCopiesAndReportsTheFullLength)
{
    Create(0);
    Send(KWSPM_SETCURCELL, 12, 2);
    WCHAR buf[16];
    // The answer is the length of the whole text, 5 for \"r12c2\", whatever the buffer holds. A
    // caller sees truncation when the answer is not smaller than the size it passed.
    EXPECT_EQ(5, Send(KWSPM_GETCURRENTTEXT, 16, reinterpret_cast<LPARAM>(buf)));
    EXPECT_STREQ(L"r12c2", buf);
    EXPECT_EQ(KWSPQ_DISPLAY, owner.lastCode);
    buf[0] = L'x';
    // A size of 1 has room for the terminator alone; the 'x' put there first proves that it was
    // written.
    EXPECT_EQ(5, Send(KWSPM_GETCURRENTTEXT, 1, reinterpret_cast<LPARAM>(buf)));
    EXPECT_EQ(0, buf[0]);
    // The size counts the terminator, so 3 gives two characters, \"r1\". With size 0 and a null
    // buffer the call only measures.
    EXPECT_EQ(5, Send(KWSPM_GETCURRENTTEXT, 3, reinterpret_cast<LPARAM>(buf)));
    EXPECT_STREQ(L"r1", buf);
    EXPECT_EQ(5, Send(KWSPM_GETCURRENTTEXT, 0, 0));
}

TEST_F(SpreadGrid, GetCellAndSetCellPassTheRequestCode)
{
    Create(0);
    KwSpreadCellQuery q = {};
    q.uRow = 7;
    q.uColumn = 1;
    q.uCode = 5;
    EXPECT_EQ(0, Send(KWSPM_GETCELL, 0, reinterpret_cast<LPARAM>(&q)));
    EXPECT_EQ(5u, owner.lastCode);
    // The grid puts a pointer to the text in lData and its length in cchText, and compares by that
    // length here.
    EXPECT_EQ(std::wstring(L"r7c1"), std::wstring(reinterpret_cast<const WCHAR *>(q.lData), q.cchText));
    EXPECT_EQ(1, q.wFilled);
    // The owner's row record is copied into the query as plain 32-bit words, its text pointer
    // first. Casting a pointer to DWORD like this needs a build with 32-bit pointers.
    EXPECT_EQ(reinterpret_cast<DWORD>(owner.info.pszText), q.dwRowInfo[0]);
    EXPECT_EQ(7u, q.dwRowInfo[1]);

    q.uCode = 9;
    // This number is no usable address. The grid has to hand lData to the owner as it is, without
    // reading through it; what it means is settled by the owner from the request code.
    q.lData = 0x55AA;
    EXPECT_EQ(0, Send(KWSPM_SETCELL, 0, reinterpret_cast<LPARAM>(&q)));
    EXPECT_EQ(7u, owner.lastRow);
    EXPECT_EQ(9u, owner.lastCode);
    EXPECT_EQ(0x55AA, owner.lastData);

    Send(KWSPM_SETCURCELL, 2, 2);
    // No cell is named: the grid takes the current one, with the request code in wParam and the
    // data in lParam.
    EXPECT_EQ(0, Send(KWSPM_SETCURRENTTEXT, 4, 0x77));
    EXPECT_EQ(2u, owner.lastRow);
    EXPECT_EQ(2u, owner.lastColumn);
    EXPECT_EQ(4u, owner.lastCode);
    EXPECT_EQ(0x77, owner.lastData);

    q.uCode = 6;
    owner.canEditAnswer = 1;
    EXPECT_EQ(1, Send(KWSPM_CANEDIT, 0, reinterpret_cast<LPARAM>(&q)));
    EXPECT_EQ(6u, owner.lastCode);
    owner.canEditAnswer = 0;
    EXPECT_EQ(0, Send(KWSPM_CANEDIT, 0, reinterpret_cast<LPARAM>(&q)));
}

TEST_F(SpreadGrid, RowInfoBelowTheCountOnly)
{
    Create(0);
    EXPECT_EQ(reinterpret_cast<LRESULT>(&owner.info), Send(KWSPM_GETROWINFO, 3));
    // Row 20 equals the count and has no information, yet the answer is still a record, with a
    // null text, and not a null pointer.
    const KwSpreadRowInfo *zero = reinterpret_cast<const KwSpreadRowInfo *>(Send(KWSPM_GETROWINFO, 20));
    ASSERT_NE(nullptr, zero);
    EXPECT_EQ(nullptr, zero->pszText);
    Send(KWSPM_SETCURCELL, 20, 0);  // the append row
    // A row of -1 stands for the current row, here the append row, so it gets the same empty
    // record.
    zero = reinterpret_cast<const KwSpreadRowInfo *>(Send(KWSPM_GETROWINFO, static_cast<WPARAM>(-1)));
    EXPECT_EQ(nullptr, zero->pszText);
}

TEST_F(SpreadGrid, RefreshClampsTheCurrentRow)
{
    Create(0);
    Send(KWSPM_SETCURCELL, 15, 1);
    owner.rows = 5;
    // Refreshing answers the old row count, 20, and asks the owner for the new one, which
    // KWSPM_GETROWCOUNT then shows.
    EXPECT_EQ(20, Send(KWSPM_REFRESH));
    EXPECT_EQ(5, Send(KWSPM_GETROWCOUNT));
    EXPECT_EQ(MAKELONG(5, 1), Send(KWSPM_GETCURSEL));  // the append row
    // With no rows the append row is row 0, so the current row falls back to 0 while column 1 is
    // kept.
    owner.rows = 0;
    EXPECT_EQ(5, Send(KWSPM_REFRESHFROMROW, 2));
    EXPECT_EQ(MAKELONG(0, 1), Send(KWSPM_GETCURSEL));
}

// ---- repaint flags

TEST_F(SpreadGrid, RepaintFlagsInvalidateWhatTheySay)
{
    Create(0);
    RECT cell = {};
    // Two messages fill one RECT between them: the column call supplies left and right, the row
    // call top and bottom.
    Send(KWSPM_GETCOLUMNRECT, 1, reinterpret_cast<LPARAM>(&cell));
    Send(KWSPM_GETROWRECT, 3, reinterpret_cast<LPARAM>(&cell));
    RECT client;
    GetClientRect(grid, &client);
    // The cell's area is widened by two pixels on each side. A header flag stretches it to the
    // window's edge instead: left becomes 0 for the row header, top becomes 0 for the column
    // header.
    struct Case { UINT flags; bool any; LONG left, top, right, bottom; } cases[] = {
        {0, false, 0, 0, 0, 0},
        {KWSPR_CELL, true, cell.left - 2, cell.top - 2, cell.right + 2, cell.bottom + 2},
        {KWSPR_CELL | KWSPR_ROWHEADER, true, 0, cell.top - 2, cell.right + 2, cell.bottom + 2},
        {KWSPR_CELL | KWSPR_COLUMNHEADER, true, cell.left - 2, 0, cell.right + 2, cell.bottom + 2},
    };
    for (const Case &c : cases) {
        // Clearing the update region first leaves only what the next message invalidates. That
        // message takes the column in the low half of lParam and the flags in the high half.
        ValidateRect(grid, nullptr);
        Send(KWSPM_INVALIDATECELL, 3, MAKELONG(1, c.flags));
        RECT u = {};
        BOOL any = GetUpdateRect(grid, &u, FALSE);
        EXPECT_EQ(c.any, any != FALSE) << c.flags;
        if (c.any) {
            EXPECT_EQ(c.left, u.left) << c.flags;
            EXPECT_EQ(c.top, u.top) << c.flags;
            EXPECT_EQ(c.right, u.right) << c.flags;
            EXPECT_EQ(c.bottom, u.bottom) << c.flags;
        }
    }
    ValidateRect(grid, nullptr);
    Send(KWSPM_INVALIDATECELL, 3, MAKELONG(1, KWSPR_ROW));
    RECT u = {};
    ASSERT_TRUE(GetUpdateRect(grid, &u, FALSE));
    KwSpreadMetrics m = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    // The row flag alone leaves the row header out, so the invalid area starts where the header
    // ends.
    EXPECT_EQ(m.cxRowHeader, u.left);
    EXPECT_GE(u.right, client.right - 1);
    ValidateRect(grid, nullptr);
}

TEST_F(SpreadGrid, RowCountFlagPostsOneRefreshAtATime)
{
    Create(0);
    CountQueued(grid, KWSPM_REFRESH);
    // Two requests arrive before a refresh is handled, and one queued message serves both, so a
    // burst of cell changes does not flood the queue.
    Send(KWSPM_INVALIDATECELL, 1, MAKELONG(0, KWSPR_ROWCOUNT));
    Send(KWSPM_INVALIDATECELL, 2, MAKELONG(0, KWSPR_ROWCOUNT));
    EXPECT_EQ(1, CountQueued(grid, KWSPM_REFRESH));
    Send(KWSPM_INVALIDATECELL, 2, MAKELONG(0, KWSPR_ROWCOUNT));
    EXPECT_EQ(1, CountQueued(grid, KWSPM_REFRESH));
}

// ---- editing

TEST_F(SpreadGrid, CommittedEditReachesTheOwner)
{
    Create(KWSPS_EDITABLE);
    Send(KWSPM_SETCURCELL, 4, 1);
    owner.notes.clear();
    Send(KWSPM_BEGINEDIT);
    // The same edit window serves one edit after another: it is hidden at the end and shown again
    // at the next start, so this handle stays usable throughout.
    HWND edit = reinterpret_cast<HWND>(Send(KWSPM_GETEDITWINDOW));
    ASSERT_TRUE(owner.Has(KWSPN_BEGINEDIT));
    EXPECT_EQ(KWSPQ_EDIT, owner.lastCode);
    ASSERT_TRUE(IsWindowVisible(edit));
    WCHAR text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(L"r4c1", text);

    // Committing with nothing typed calls no SetCellText.
    owner.lastSetText.clear();
    Send(KWSPM_ENDEDIT);
    EXPECT_TRUE(owner.lastSetText.empty());
    EXPECT_FALSE(IsWindowVisible(edit));
    EXPECT_FALSE(owner.Has(KWSPN_CELLEDITED));

    Send(KWSPM_BEGINEDIT);
    SetWindowTextW(edit, L"new text");  // EN_CHANGE marks the edit modified
    owner.notes.clear();
    Send(KWSPM_ENDEDIT);
    EXPECT_EQ(L"new text", owner.lastSetText);
    EXPECT_EQ(KWSPQ_EDIT, owner.lastCode);
    EXPECT_EQ(4u, owner.lastRow);
    EXPECT_EQ(1u, owner.lastColumn);
    // Exactly one notification follows the commit, and it comes in addition to the callback that
    // delivered the text.
    ASSERT_EQ(1u, owner.notes.size());
    EXPECT_EQ(static_cast<UINT>(KWSPN_CELLEDITED), owner.notes[0].hdr.code);

    // An owner that changes nothing gets no notification 7.
    owner.setAnswer = 0;
    Send(KWSPM_BEGINEDIT);
    SetWindowTextW(edit, L"again");
    owner.notes.clear();
    Send(KWSPM_ENDEDIT);
    EXPECT_EQ(L"again", owner.lastSetText);
    EXPECT_FALSE(owner.Has(KWSPN_CELLEDITED));
}

TEST_F(SpreadGrid, EditingRefusedByOwnerOrColumn)
{
    Create(KWSPS_EDITABLE);
    HWND edit = reinterpret_cast<HWND>(Send(KWSPM_GETEDITWINDOW));
    Send(KWSPM_SETCURCELL, 1, 0);
    // A notification answer of -1 vetoes the edit, so the owner hears of the attempt but no window
    // appears.
    owner.beginEditAnswer = -1;
    Send(KWSPM_BEGINEDIT);
    EXPECT_TRUE(owner.Has(KWSPN_BEGINEDIT));
    EXPECT_FALSE(IsWindowVisible(edit));
    owner.beginEditAnswer = 0;

    // A column that asks: CanEdit must answer exactly 1.
    columns[2].wFlags = KWSPCOL_ASKEDIT;
    Send(KWSPM_SETCURCELL, 1, 2);
    // The answer 2 would pass a plain non-zero test, so it shows that only 1 permits editing.
    // CanEdit is asked before KWSPN_BEGINEDIT, which is why a refusal sends no notification.
    owner.canEditAnswer = 2;
    owner.notes.clear();
    Send(KWSPM_BEGINEDIT);
    EXPECT_EQ(1, owner.canEditCalls);
    EXPECT_EQ(0u, owner.lastCode);
    EXPECT_FALSE(owner.Has(KWSPN_BEGINEDIT));
    EXPECT_FALSE(IsWindowVisible(edit));
    owner.canEditAnswer = 1;
    Send(KWSPM_BEGINEDIT);
    EXPECT_TRUE(IsWindowVisible(edit));
    Send(KWSPM_ENDEDIT);

    // A column without editing flags is not edited; the append row neither.
    columns[1].wFlags = KWSPCOL_LEFT;
    Send(KWSPM_SETCURCELL, 1, 1);
    Send(KWSPM_BEGINEDIT);
    EXPECT_FALSE(IsWindowVisible(edit));
    Send(KWSPM_SETCURCELL, 20, 0);
    Send(KWSPM_BEGINEDIT);
    EXPECT_FALSE(IsWindowVisible(edit));
}

// ---- notifications

TEST_F(SpreadGrid, NotifyMessageReturnsTheOwnersAnswer)
{
    Create(0);
    Send(KWSPM_SETCURCELL, 3, 2);
    owner.notes.clear();
    owner.notifyAnswer = 42;
    // Only the low half of wParam is the notification code; the 0x5555 in the high half must not
    // reach the owner. Row and column are taken from the current cell.
    EXPECT_EQ(42, Send(KWSPM_NOTIFY, MAKELONG(KWSPN_DRAWROWLINE, 0x5555)));
    ASSERT_EQ(1u, owner.notes.size());
    EXPECT_EQ(static_cast<UINT>(KWSPN_DRAWROWLINE), owner.notes[0].hdr.code);
    EXPECT_EQ(3u, owner.notes[0].uRow);
    EXPECT_EQ(2u, owner.notes[0].uColumn);
}

TEST_F(SpreadGrid, CommandNotificationsArriveLater)
{
    Create(0);
    table.pfnCommand = OwnerCommand;
    // The changed slot takes effect when the table is installed again. Pumping then clears
    // whatever that left in the queue, so it is not counted with the command's notifications.
    Send(KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
    PumpMessages();
    owner.notes.clear();
    Send(WM_UNDO);  // the owner changed nothing
    PumpMessages();
    EXPECT_TRUE(owner.notes.empty());
    Send(WM_CLEAR);
    // The command has returned, but its notifications are still waiting in the queue; they reach
    // the owner only when messages are pumped.
    EXPECT_TRUE(owner.notes.empty());
    PumpMessages();
    EXPECT_EQ((std::vector<UINT>{KWSPN_PASTED, KWSPN_COMMANDDONE}), owner.Codes());
}

TEST_F(SpreadGrid, FocusAndContextMenu)
{
    Create(0);
    SetForegroundWindow(owner.hwnd);
    // Focus starts on the owner because SetFocus on a window that already has it sends no focus
    // messages.
    SetFocus(owner.hwnd);
    owner.notes.clear();
    SetFocus(grid);
    EXPECT_TRUE(owner.Has(KWSPN_SETFOCUS));
    SetFocus(owner.hwnd);
    EXPECT_TRUE(owner.Has(KWSPN_KILLFOCUS));
    owner.notes.clear();
    // An lParam of -1 means the menu was asked for from the keyboard, so there is no pointer
    // position and the grid must supply one of its own.
    SendMessageW(grid, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(grid), -1);
    ASSERT_EQ(1u, owner.notes.size());
    EXPECT_EQ(static_cast<UINT>(KWSPN_CONTEXTMENU), owner.notes[0].hdr.code);
    EXPECT_GE(owner.notes[0].x, 3);
    EXPECT_GE(owner.notes[0].y, 3);
}

TEST_F(SpreadGrid, RightClickAndDoubleClickAtThePointer)
{
    Create(0);
    RECT cell = {};
    Send(KWSPM_GETCOLUMNRECT, 2, reinterpret_cast<LPARAM>(&cell));
    Send(KWSPM_GETROWRECT, 5, reinterpret_cast<LPARAM>(&cell));
    int x = cell.left + 2, y = cell.top + 2;
    EXPECT_EQ(MAKELONG(5, 2), Send(KWSPM_HITTEST, x, y));
    // Focus is set before the notes are cleared, so a focus notification does not mix with those
    // of the clicks.
    SetFocus(grid);
    owner.notes.clear();
    Mouse(WM_RBUTTONDOWN, x, y, MK_RBUTTON);
    // The button goes up one pixel from where it went down and still counts as a click; the
    // notification reports the point of the press.
    Mouse(WM_RBUTTONUP, x + 1, y);
    Mouse(WM_LBUTTONDBLCLK, x, y, MK_LBUTTON);
    // The right press makes the unselected cell current first.
    ASSERT_EQ((std::vector<UINT>{KWSPN_CURCELLCHANGED, KWSPN_SELCHANGED, KWSPN_RCLICK, KWSPN_DBLCLK}), owner.Codes());
    EXPECT_EQ(5u, owner.notes[2].uRow);
    EXPECT_EQ(2u, owner.notes[2].uColumn);
    EXPECT_EQ(x, owner.notes[2].x);
    EXPECT_EQ(y, owner.notes[2].y);
}

// ---- metrics and geometry

TEST_F(SpreadGrid, HitTestsOfTheHeaders)
{
    Create(0);
    // The corner belongs to both headers, so the hit test gives both markers, while the boundary
    // test gives row 0.
    EXPECT_EQ(MAKELONG(KWSP_HEADER, KWSP_HEADER), Send(KWSPM_HITTEST, 0, 0));
    EXPECT_EQ(MAKELONG(0, KWSP_HEADER), Send(KWSPM_HITTESTBOUNDARY, 0, 0));
    int rh = static_cast<int>(Send(KWSPM_GETROWHEIGHT));
    KwSpreadMetrics m = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    EXPECT_EQ(MAKELONG(1, 0), Send(KWSPM_HITTEST, m.cxRowHeader + 1, m.cyColumnHeader + rh + 1));
    EXPECT_EQ(MAKELONG(1, 0), Send(KWSPM_HITTESTBOUNDARY, m.cxRowHeader + 1, m.cyColumnHeader + rh + 1));
    // The boundary test picks the nearest row edge. With rows 18 high, 18 + 9 + 1 = 28 lies just
    // past the middle of row 1, so the answer is 2; an offset of 19 above gives 1.
    EXPECT_EQ(MAKELONG(2, 0), Send(KWSPM_HITTESTBOUNDARY, m.cxRowHeader + 1, m.cyColumnHeader + rh + rh / 2 + 1));
    EXPECT_EQ(MAKELONG(1, 3), Send(KWSPM_HITTEST, 399, m.cyColumnHeader + rh + 1));  // past the last column
}

TEST_F(SpreadGrid, SetMetricsTakesTheRecord)
{
    Create(0);
    KwSpreadMetrics m = {0x8, 100, 0, 0, 2, 5, 4};
    EXPECT_EQ(0, Send(KWSPM_SETMETRICS, 0, reinterpret_cast<LPARAM>(&m)));
    EXPECT_EQ(100, m.iRowHeaderLimit);
    // Painting comes first because the sizes are worked out again for the new metrics before they
    // are read back.
    UpdateWindow(grid);
    KwSpreadMetrics out = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&out));
    EXPECT_EQ(0, out.cyColumnHeader);  // flag 0x8: no column header
    // The header is 5 pixels, two digits and 8 more pixels wide. Solving for the digit and adding
    // up again catches a remainder: 27 gives 7 and adds up to 27, but 28 also gives 7 and fails.
    int zeroWidth = (out.cxRowHeader - 5 - 8) / 2;
    EXPECT_GT(zeroWidth, 0);
    EXPECT_EQ(5 + 2 * zeroWidth + 8, out.cxRowHeader);
    int rowHeight = static_cast<int>(Send(KWSPM_GETROWHEIGHT));
    EXPECT_GT(rowHeight, 4 + 3);
}

TEST_F(SpreadGrid, IdealSizeAddsTheFrameOnlyWithHeaders)
{
    Create(0);
    SIZE avail = {2000, 2000}, need = {};
    EXPECT_EQ(0, Send(KWSPM_GETIDEALSIZE, reinterpret_cast<WPARAM>(&avail), reinterpret_cast<LPARAM>(&need)));
    KwSpreadMetrics m = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    int rh = static_cast<int>(Send(KWSPM_GETROWHEIGHT));
    int cols = 0;
    for (const auto &c : columns) cols += c.sPixelWidth;
    EXPECT_EQ(m.cxRowHeader + cols + 4, need.cx);
    // With a column header of 36 and rows of 18, the height is 36 + 20 * 18 + 4 = 400. The extra 4
    // goes away below, when neither header is shown.
    EXPECT_EQ(m.cyColumnHeader + 20 * rh + 4, need.cy);

    KwSpreadMetrics none = {0x8, 0, 0, 0, 0, 1, 0};  // no digits, no column header
    Send(KWSPM_SETMETRICS, 0, reinterpret_cast<LPARAM>(&none));
    UpdateWindow(grid);
    EXPECT_EQ(0, Send(KWSPM_GETIDEALSIZE, reinterpret_cast<WPARAM>(&avail), reinterpret_cast<LPARAM>(&need)));
    rh = static_cast<int>(Send(KWSPM_GETROWHEIGHT));
    EXPECT_EQ(cols, need.cx);
    EXPECT_EQ(20 * rh, need.cy);

    SIZE small = {10, 10};
    // The room is too small both ways here, and the answer is 3 instead of 0.
    EXPECT_EQ(3, Send(KWSPM_GETIDEALSIZE, reinterpret_cast<WPARAM>(&small), reinterpret_cast<LPARAM>(&need)));
    EXPECT_EQ(0, Send(KWSPM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&need)));
}

TEST_F(SpreadGrid, SortMarkColumnIsLimited)
{
    Create(0);
    EXPECT_EQ(1, Send(KWSPM_SETSORTMARK, 1, 1));
    // A column past the end is limited to the column count, 3, not to the last column. The header
    // marker below is exempt and comes back unchanged.
    EXPECT_EQ(3, Send(KWSPM_SETSORTMARK, 1, 9));
    EXPECT_EQ(KWSP_HEADER, Send(KWSPM_SETSORTMARK, 0, KWSP_HEADER));
}

TEST_F(SpreadGrid, StyleWordReplacesTheLowBits)
{
    Create(KWSPS_HLINES);
    // The bits above the low 16 are dropped, and the old KWSPS_HLINES goes with them because the
    // word is replaced, not merged.
    EXPECT_EQ(0, Send(KWSPM_SETSTYLE, KWSPS_VLINES | 0xF0000));
    EXPECT_EQ(KWSPS_VLINES, Send(KWSPM_GETSTYLE));
}

TEST_F(SpreadGrid, DialogCode)
{
    Create(0);
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS, SendMessageW(grid, WM_GETDLGCODE, 0, 0));
    Send(KWSPM_SETDLGCODE, 0, 0x10000000 | DLGC_WANTALLKEYS);
    // A dialog passes the key message it is about to handle in lParam. For Escape and Enter the
    // grid answers 0, leaving them to the dialog in spite of the code set above; without a message
    // it answers that code.
    MSG m = {grid, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    EXPECT_EQ(0, SendMessageW(grid, WM_GETDLGCODE, VK_ESCAPE, reinterpret_cast<LPARAM>(&m)));
    m.wParam = VK_RETURN;
    EXPECT_EQ(0, SendMessageW(grid, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&m)));
    EXPECT_EQ(DLGC_WANTALLKEYS, SendMessageW(grid, WM_GETDLGCODE, 0, 0));
}

TEST_F(SpreadGrid, FontDefaultsToTheUiFont)
{
    Create(0);
    SendMessageW(grid, WM_SETFONT, 0, 0);
    // After a null font the grid reports the actual UI font and not null. Comparing handles works
    // because KwGetUIFont gives the same one for the same argument.
    EXPECT_EQ(reinterpret_cast<LRESULT>(KwGetUIFont(100)), SendMessageW(grid, WM_GETFONT, 0, 0));
    // A stock font needs no deleting, so the test has nothing to release after the grid has used
    // it.
    HFONT f = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    SendMessageW(grid, WM_SETFONT, reinterpret_cast<WPARAM>(f), 0);
    EXPECT_EQ(reinterpret_cast<LRESULT>(f), SendMessageW(grid, WM_GETFONT, 0, 0));
}

}  // namespace

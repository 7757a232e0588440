// Spread grid: the owner's callback table, its defaults, columns, repaint flags and notifications.
#include "controls/spread_internal.h"

#include <stdint.h>
#include <string.h>
#include <wchar.h>

namespace {

// Supplies a working callback for each entry an owner leaves out, so the grid can call through its
// table without null checks, and keeps columns, row count and repainting in step with the owner's
// data. KwSpread_InstallCallbacks copies the owner's table into the instance, KwSpread_SetColumns
// installs the columns and KwSpread_Refresh asks for the row count. KwSpread_InvalidateCell turns
// change flags into the smallest areas to redraw and may post a refresh message. The defaults
// return pointers to static records shared by all grids, so a result holds only until the next
// such call.
WCHAR g_emptyText[1];
KwSpreadCell g_emptyCell = {g_emptyText, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0};
KwSpreadRowInfo g_rowInfo = {g_emptyText, {0, 0, 0, 0}};
WCHAR g_headerText[24];
KwSpreadCell g_headerCell = {g_headerText, 0, 24, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0};

UINT WINAPI DefGetRowCount(KwSpreadCallbacks *t) { return t ? t->uRowCount : 0; }

// The caller gets a writable pointer to the shared cell, so text, pointer and length are reset on
// every call.
KwSpreadCell *WINAPI DefGetCellText(KwSpreadCallbacks *, UINT, UINT, UINT)
{
    g_emptyText[0] = 0;
    g_emptyCell.pszText = g_emptyText;
    g_emptyCell.cchText = 0;
    return &g_emptyCell;
}

int WINAPI DefCanEdit(KwSpreadCallbacks *, UINT, UINT, UINT) { return 0; }
UINT WINAPI DefSetCellText(KwSpreadCallbacks *, UINT, UINT, UINT, LPARAM) { return 0; }

KwSpreadRowInfo *WINAPI DefGetRowInfo(KwSpreadCallbacks *, UINT)
{
    g_rowInfo.pszText = g_emptyText;
    return &g_rowInfo;
}

int WINAPI DefGetClipboardFormats(KwSpreadCallbacks *, KwSpreadRange *, UINT *formats, int, UINT)
{
    if (formats) formats[0] = 0;
    return 0;
}

LRESULT WINAPI DefCommand(KwSpreadCallbacks *, KwSpreadRange *, LPARAM, LPARAM, UINT) { return 0; }

// Numbers the rows from 1 in the row header, so row 0 shows "1". Other columns, and rows at or
// past the row count, get an empty text.
KwSpreadCell *WINAPI DefGetHeaderText(KwSpreadCallbacks *t, UINT row, UINT column, UINT)
{
    g_headerText[0] = 0;
    if (t && column == KWSP_HEADER && row < t->uRowCount)
        _snwprintf(g_headerText, 23, L"%u", row + 1);
    // _snwprintf writes no terminator when the text fills the limit, so the last place is always
    // set.
    g_headerText[23] = 0;
    g_headerCell.pszText = g_headerText;
    g_headerCell.cchText = static_cast<int>(wcslen(g_headerText));
    return &g_headerCell;
}

// Returns 0 only for a range within a single ordinary column that does not start in a header row,
// and 1 for everything else.
int WINAPI DefFilterKey(KwSpreadCallbacks *t, KwSpreadRange *range, UINT, WPARAM, LPARAM)
{
    if (!range) return 1;  // no range to edit in
    // Rows are 32-bit: only the whole-column marker is special among them.
    if (KwSpread_IsHeaderRow(range->uFirstRow, t ? t->uRowCount : 0) || range->uFirstColumn > KWSP_SPECIAL) return 1;
    return range->uLastColumn != range->uFirstColumn ? 1 : 0;
}

// Without an owner's answer a change repaints the whole row.
UINT WINAPI DefGetInvalidateScope(KwSpreadCallbacks *, UINT, UINT) { return KWSPR_ROW; }
int WINAPI DefGetBestFitWidth(KwSpreadCallbacks *, UINT) { return 0; }

KwSpreadCallbacks MakeDefaults()
{
    KwSpreadCallbacks t = {};
    t.dwOwner1[0] = 1;
    t.pfnGetRowCount = DefGetRowCount;
    t.pfnGetCellText = DefGetCellText;
    t.pfnCanEdit = DefCanEdit;
    t.pfnSetCellText = DefSetCellText;
    t.pfnGetRowInfo = DefGetRowInfo;
    t.pfnGetClipboardFormats = DefGetClipboardFormats;
    t.pfnCommand = DefCommand;
    t.pfnGetHeaderText = DefGetHeaderText;
    t.pfnFilterKey = DefFilterKey;
    t.pfnGetInvalidateScope = DefGetInvalidateScope;
    t.pfnGetBestFitWidth = DefGetBestFitWidth;
    return t;
}

}  // namespace

const KwSpreadCallbacks g_KwSpreadDefaultCallbacks = MakeDefaults();

// Zero counts as one digit; 9 gives 1, 10 gives 2 and 1000 gives 4.
int KwSpread_DigitCount(UINT n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// Copies the table by value, or the defaults when it is null, so later changes to the caller's
// table have no effect here. It returns the table size.
int KwSpread_InstallCallbacks(KwSpreadInstance *sp, const KwSpreadCallbacks *table)
{
    const KwSpreadCallbacks &def = g_KwSpreadDefaultCallbacks;
    memcpy(&sp->table, table ? table : &def, sizeof sp->table);
    KwSpreadCallbacks &t = sp->table;
    // These fields point into this instance and must be set after the copy, which would otherwise
    // leave whatever the caller's table held.
    t.hwndGrid = sp->hwnd;
    t.pszBuffer = sp->buffer;
    t.cell.pszText = sp->buffer;
    t.cell.cchCapacity = KWSP_BUFFER_CHARS;
    if (!t.pfnGetRowCount) t.pfnGetRowCount = def.pfnGetRowCount;
    if (!t.pfnGetCellText) t.pfnGetCellText = def.pfnGetCellText;
    if (!t.pfnCanEdit) t.pfnCanEdit = def.pfnCanEdit;
    if (!t.pfnSetCellText) t.pfnSetCellText = def.pfnSetCellText;
    if (!t.pfnGetRowInfo) t.pfnGetRowInfo = def.pfnGetRowInfo;
    if (!t.pfnGetClipboardFormats) t.pfnGetClipboardFormats = def.pfnGetClipboardFormats;
    if (!t.pfnCommand) t.pfnCommand = def.pfnCommand;
    if (!t.pfnGetHeaderText) t.pfnGetHeaderText = def.pfnGetHeaderText;
    if (!t.pfnFilterKey) t.pfnFilterKey = def.pfnFilterKey;
    if (!t.pfnGetInvalidateScope) t.pfnGetInvalidateScope = def.pfnGetInvalidateScope;
    if (!t.pfnGetBestFitWidth) t.pfnGetBestFitWidth = def.pfnGetBestFitWidth;
    return KWSP_CALLBACKS_SIZE;
}

// Fills the instance's single notification record and sends it to the owner. A notification raised
// while the owner handles this one overwrites the same record. Without an owner the record is
// filled but the result is 0.
LRESULT KwSpread_Notify(KwSpreadInstance *sp, UINT code, UINT row, UINT column, int x, int y)
{
    KwSpreadNotify &n = sp->notify;
    n.hdr.hwndFrom = sp->hwnd;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(sp->hwnd));
    n.hdr.code = code;
    n.uRow = KwSpread_OutRow(sp, row);
    n.uColumn = column;
    n.x = x;
    n.y = y;
    if (!sp->owner) return 0;
    return SendMessageW(sp->owner, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

LRESULT KwSpread_NotifyAtPoint(KwSpreadInstance *sp, UINT code, int x, int y)
{
    // A dropped row lands between two rows, so the nearest boundary is wanted rather than the row
    // under the point.
    UINT row = code == KWSPN_ROWDROP ? KwSpread_RowBoundaryFromY(sp, y) : KwSpread_RowFromY(sp, y);
    return KwSpread_Notify(sp, code, row, KwSpread_ColumnFromX(sp, x), x, y);
}

// Turns the flags into one rectangle: a row spans the width of the cell area, a column its height,
// and both together cover all cells. With KWSPR_ASKSCOPE the owner is first asked, column by
// column, how much to repaint.
void KwSpread_InvalidateCell(KwSpreadInstance *sp, UINT row, UINT column, UINT flags)
{
    if (!flags) return;
    if (flags & KWSPR_ROWCOUNT) {
        MSG m;
        // One waiting refresh is enough, so a burst of changes leads to a single recount.
        if (!PeekMessageW(&m, sp->hwnd, KWSPM_REFRESH, KWSPM_REFRESH, PM_NOREMOVE | PM_NOYIELD))
            PostMessageW(sp->hwnd, KWSPM_REFRESH, 0, 0);
    }
    RECT colRc = {}, rowRc = {};
    BOOL haveCol = KwSpread_GetColumnRect(sp, column, &colRc);
    BOOL haveRow = KwSpread_GetRowRect(sp, row, &rowRc);

    if ((flags & KWSPR_ASKSCOPE) && !(flags & KWSPR_ROW)) {
        UINT fixed = sp->fixedColumns < sp->columnCount ? sp->fixedColumns : sp->columnCount;
        for (UINT c = 0; c < sp->columnCount; ++c) {
            // Skips columns scrolled out of sight: with one fixed column and a scroll position of
            // 3, columns 0, 3, 4 and onwards are asked.
            if (c >= fixed && c < static_cast<UINT>(sp->hscroll.position)) continue;
            UINT scope = sp->table.pfnGetInvalidateScope(&sp->table, KwSpread_OutRow(sp, row), c);
            if ((scope & KWSPR_CELL) && haveRow) {
                RECT rc;
                if (KwSpread_GetColumnRect(sp, c, &rc)) {
                    rc.top = rowRc.top;
                    rc.bottom = rowRc.bottom;
                    InvalidateRect(sp->hwnd, &rc, TRUE);
                }
            }
            // Row, column and header bits add up over the columns, while the cell bit is replaced
            // by the latest answer. The cells themselves have already been invalidated one by one.
            flags = (flags & ~KWSPR_CELL) | scope;
            if (!(scope & KWSPR_CELL)) flags &= ~KWSPR_CELL;
            // The whole row will be redrawn, so further answers could add nothing within it.
            if (scope & KWSPR_ROW) break;
        }
    }
    if (!(flags & (KWSPR_CELL | KWSPR_ROW | KWSPR_COLUMN))) return;

    RECT rc;
    if (flags & KWSPR_ROW) {
        rc.left = sp->rcCells.left;
        rc.right = sp->rcCells.right;
    } else {
        // A column without a rectangle has nothing to redraw, and the same goes for a row further
        // down.
        if (!haveCol) return;
        rc.left = colRc.left - 2;
        rc.right = colRc.right + 2;
    }
    if (flags & KWSPR_COLUMN) {
        rc.top = sp->rcCells.top;
        rc.bottom = sp->rcCells.bottom;
    } else {
        if (!haveRow) return;
        rc.top = rowRc.top - 2;
        rc.bottom = rowRc.bottom + 2;
    }
    if (flags & KWSPR_ROWHEADER) rc.left = 0;
    if (flags & KWSPR_COLUMNHEADER) rc.top = 0;
    InvalidateRect(sp->hwnd, &rc, TRUE);
}

// Room for one runtime record per column; the records already there are kept either way.
static BOOL GrowRuntime(KwSpreadInstance *sp, UINT count)
{
    // Without this check the byte count could wrap around and a block far too small would be
    // accepted.
    if (count > SIZE_MAX / KWSP_RUNTIME_SIZE) return FALSE;
    SIZE_T bytes = static_cast<SIZE_T>(count) * KWSP_RUNTIME_SIZE;
    HGLOBAL block = sp->runtimeBlock;
    if (block && GlobalSize(block) >= bytes) return TRUE;
    if (block) {
        // The block must be unlocked so that it can move, which makes every pointer into the old
        // records stale. If growing fails the old block is still valid and is locked again.
        GlobalUnlock(block);
        HGLOBAL grown = GlobalReAlloc(block, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (grown) block = grown;
        sp->runtimeBlock = block;
        sp->runtime = static_cast<KwSpreadColumnRuntime *>(GlobalLock(block));
        return grown != nullptr;
    }
    block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return FALSE;
    sp->runtimeBlock = block;
    sp->runtime = static_cast<KwSpreadColumnRuntime *>(GlobalLock(block));
    return TRUE;
}

// Installs the caller's columns and returns the previous array, or null when the set is refused.
// Array and headers are kept by pointer, so they must live as long as they are installed. An empty
// set may leave out the array, and the default columns are then used.
KwSpreadColumn *KwSpread_SetColumns(KwSpreadInstance *sp, const KwSpreadColumnSet *set)
{
    KwSpreadColumn *previous = sp->columns;
    if (!set || (set->uCount && !set->pColumns)) return nullptr;
    if (set->uCount < sp->columnCount) {
        // Done while the old columns are still installed, because the scroll position or the
        // current column may not exist in the smaller set.
        KwSpread_ScrollTo(sp, KWSP_KEEP, 0, FALSE);
        KwSpread_SetCurrentCell(sp, sp->currentRow, 0, TRUE);
    } else if (set->uCount > sp->columnCount && !GrowRuntime(sp, set->uCount)) {
        return nullptr;  // the runtime records could not grow: the old columns stay installed
    }
    sp->columns = set->pColumns ? set->pColumns : sp->defaultColumns;
    sp->columnCount = set->uCount;
    sp->columnCapacity = static_cast<int>(set->uCapacity);
    sp->headers = set->pszHeaders;
    sp->fixedColumns = set->uFixed;
    sp->metricsDirty = 1;
    InvalidateRect(sp->hwnd, nullptr, TRUE);
    return previous;
}

// Asks the owner for the row count, repaints, and returns the count the grid had before. With
// fromRow only the area from that row down is invalidated, or all rows if it has no rectangle.
UINT KwSpread_Refresh(KwSpreadInstance *sp, BOOL fromRow, UINT row)
{
    UINT previous = sp->rowCount;
    UINT n = sp->table.pfnGetRowCount(&sp->table);
    // Going from 99 to 100 rows needs a wider header. The comparison uses the count in the table,
    // so it must come before that count is overwritten.
    if ((sp->optA & KWSPA_ROWDIGITS) && sp->rowHeaderDigits < 0 &&
        KwSpread_DigitCount(n) != KwSpread_DigitCount(sp->table.uRowCount)) {
        sp->metricsDirty = 1;
        InvalidateRect(sp->hwnd, nullptr, TRUE);
    }
    sp->table.uRowCount = n;
    if (!fromRow) {
        InvalidateRect(sp->hwnd, &sp->rcCells, TRUE);
    } else {
        RECT rc = sp->rcCells, rowRc;
        if (row != KWSP_WHOLEROW && KwSpread_GetRowRect(sp, row, &rowRc)) rc.top = rowRc.top;
        // Starting at the left edge takes in the row header, whose numbers may have changed too.
        rc.left = 0;
        InvalidateRect(sp->hwnd, &rc, TRUE);
    }
    if (n != sp->rowCount) {
        // Stored before the helpers run, since they are given only the instance. The current row
        // is then held to the last allowed one and scrolled into view.
        sp->rowCount = n;
        KwSpread_UpdateScrollBars(sp);
        UINT last = KwSpread_LastAllowedRow(sp);
        UINT r = sp->currentRow < last ? sp->currentRow : last;
        KwSpread_SetCurrentCell(sp, r, sp->currentColumn, TRUE);
        KwSpread_EnsureCellVisible(sp, sp->currentRow, sp->currentColumn);
        InvalidateRect(sp->hwnd, nullptr, TRUE);
    }
    KwSpread_BuildControls(sp);
    return previous;
}

// Spread grid: the window classes, the instance and the window and message procedures.
#include "controls/spread_internal.h"

#include <string.h>

// Runs the spread grid as a window: it registers the grid class and a subclassed in-place edit,
// and answers the messages of both. KwSpread_WndProc finds the instance through the window, counts
// nesting, and passes the message to HandleMessage, which sends the grid's own message range to
// KwSpread_ApiMessage and handles the system messages itself. State for one grid lives in its
// KwSpreadInstance, created at WM_CREATE and freed once the grid is destroyed and no message is
// running on it. The edit procedure sends navigation keys, Enter and Esc back to the grid.
// SpreadInitialize has to run before a grid is created.
HCURSOR g_KwSpreadCursors[14];

namespace {

const WCHAR kEditClass[] = L"KwSpreadEdit";
// Shared by all in-place edits and null until SpreadInitialize fills it; while it is null,
// KwSpreadEdit_WndProc falls back to DefWindowProcW and the edit has no editing behaviour.
WNDPROC g_editProc;   // the system EDIT class's own procedure

// Slots 0 to 3 are the ones WM_SETCURSOR picks by hit area, so their order has to match the values
// of sp->hitArea.
void LoadCursors()
{
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    g_KwSpreadCursors[0] = arrow;
    g_KwSpreadCursors[1] = KwGetUICursor(9);
    g_KwSpreadCursors[2] = arrow;
    g_KwSpreadCursors[3] = arrow;
    // Slot and cursor number advance together: i = 0 puts cursor 18 in slot 4, i = 7 puts cursor
    // 25 in slot 11, and the next line carries on with 26 in slot 12.
    for (int i = 0; i < 8; ++i) g_KwSpreadCursors[4 + i] = KwGetUICursor(18 + i);
    g_KwSpreadCursors[12] = KwGetUICursor(26);
    g_KwSpreadCursors[13] = LoadCursorW(nullptr, IDC_NO);
}

// Rows are 32-bit: only the header marker itself is special; every other row is clamped.
UINT ClampRow(KwSpreadInstance *sp, UINT row, BOOL keepHeader)
{
    // The conversion has to come first, because the marker test below compares with KWSP_WHOLEROW,
    // the form the grid uses inside.
    row = KwSpread_InRow(sp, row);
    if (row == KWSP_WHOLEROW) return keepHeader ? KWSP_WHOLEROW : 0;
    UINT last = KwSpread_LastAllowedRow(sp);
    return row > last ? last : row;
}

// Values from KWSP_SPECIAL up are markers, not columns. KWSP_HEADER survives if the caller accepts
// it; other markers, and the header where it is not accepted, become column 0 instead of being
// clamped to the last column.
UINT ClampColumn(KwSpreadInstance *sp, UINT column, BOOL keepHeader)
{
    if (column >= KWSP_SPECIAL) return (column == KWSP_HEADER && keepHeader) ? KWSP_HEADER : 0;
    UINT last = KwSpread_LastAllowedColumn(sp);
    return column > last ? last : column;
}

// Rows and columns from callers: the header kept, anything else at most the count.
UINT ToCount(UINT v, UINT count) { return v == KWSP_HEADER ? v : (v > count ? count : v); }
// The limit is the count and not the last index: in a grid of 10 rows, 25 becomes 10, one past row
// 9. Code that uses the result as an index has to allow for that, and for KWSP_WHOLEROW, which
// passes through.
UINT ToRowCount(KwSpreadInstance *sp, UINT row)
{
    row = KwSpread_InRow(sp, row);
    return row == KWSP_WHOLEROW ? row : (row > sp->rowCount ? sp->rowCount : row);
}

// A top row or left column of the header from a caller keeps that axis where it is.
UINT ScrollTarget(UINT v, UINT header) { return v == header ? KWSP_KEEP : v; }

// Serves both a failed OnCreate and the final Release. The list may be null if creation stopped
// early. A null hwnd means the window has already forgotten the instance, so its user data is left
// alone.
void FreeInstance(HWND hwnd, KwSpreadInstance *sp)
{
    if (sp->ranges) {
        KwList_Destroy(sp->ranges);
        sp->ranges = nullptr;
    }
    // The instance keeps no copy of its memory handle, so the handle is recovered from the
    // pointer. This has to happen before the block is freed, and the list above has to go first
    // because its pointer is stored in the block.
    HGLOBAL block = GlobalHandle(sp);
    if (hwnd) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
}

// Returning -1 makes CreateWindowExW destroy the window and return null. The failure paths free
// what was built so far, so the messages of that destruction find no instance.
LRESULT OnCreate(HWND hwnd, const CREATESTRUCTW *cs)
{
    // The zeroed block is part of the setup: fields not assigned below, such as columnCount,
    // rowCount and hwndEdit, start as 0 or null.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(KwSpreadInstance));
    KwSpreadInstance *sp = block ? static_cast<KwSpreadInstance *>(GlobalLock(block)) : nullptr;
    if (!sp) {
        if (block) GlobalFree(block);
        return -1;
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sp));
    sp->hwnd = hwnd;
    sp->mode = KWSP_MODE_UNCONNECTED;
    // The zeroed block would make this pair name row 0, column 0, which is a real cell; the
    // markers keep it off any ordinary cell.
    sp->tooltipRefusedRow = static_cast<int>(KWSP_WHOLEROW);
    sp->tooltipRefusedColumn = KWSP_HEADER;
    sp->rowHeaderLimit = 10000;
    sp->columnCapacity = KWSP_DEFAULT_COLUMNS;
    sp->reserved1[0] = sp->reserved1[1] = 1;
    sp->sortColumn = KWSP_HEADER;
    sp->sortDirection = 1;
    sp->rowHeaderWidth = 48;
    sp->columnHeaderHeight = 36;
    sp->hscroll = {0, 4, 0, 1};
    sp->vscroll = {0, 4, 0, 1};
    sp->rowHeaderDigits = -1;
    // Marks the sizes set here as provisional: IdealSize, for example, calls
    // KwSpread_ComputeMetrics before it uses them.
    sp->metricsDirty = 1;
    sp->background = 0xFFFFFF;
    sp->dlgCode = DLGC_WANTARROWS | DLGC_WANTCHARS;
    sp->rowHeight = 18;
    sp->mouseProc = KwSpread_DefMouseProc;
    // The column pointer aims into the instance itself, so it is valid before any KWSPM_SETCOLUMNS
    // arrives. It must not be freed as a separate block while it points here.
    sp->columns = sp->defaultColumns;
    for (int i = 0; i < 4; ++i) {
        sp->defaultColumns[i].sWidthSpec = 80;
        sp->defaultColumns[i].wFlags = KWSPCOL_EDITABLE | KWSPCOL_LEFT;
        sp->defaultColumns[i].dwColumnId = static_cast<DWORD>(i);
    }
    // One all-zero range goes into the new list, so that currentRange has an entry to point at
    // from the start: row 0, column 0.
    KwSpreadRange zero = {};
    // The order of the two calls matters: the insert runs only if the list was created. Either
    // failure ends in the same cleanup, which copes with a missing list.
    if (FAILED(KwList_CreateExZ(&sp->ranges, 4, 0, 0, KWLIST_OWNER, nullptr, nullptr, nullptr)) ||
        FAILED(KwList_AllocAndInsertItem(sp->ranges, &zero, sizeof zero, -1, nullptr))) {
        FreeInstance(hwnd, sp);
        return -1;
    }
    // This is a pointer to an entry of sp->ranges, not a copy and not owned. Code that removes or
    // replaces entries has to set it again, as SetRanges and SetSelection do.
    sp->currentRange = KwSpread_RangeAt(sp, 0);

    DWORD style = static_cast<DWORD>(cs->style);
    UINT a = KWSPA_APPENDROW;
    if (!(style & KWSPS_NOCELLFRAME)) a |= KWSPA_CELLFRAME;
    if (style & (0x1000 | 0x2000)) a |= KWSPA_BIT10;
    if (style & WS_BORDER) a |= KWSPA_BORDER;
    // A style with 0x20 sets the flag only if both 0x40 and 0x10 are clear: 0x20 sets it, 0x30 and
    // 0x60 do not.
    if ((style & 0x20) && !(style & (0x40 | 0x10))) a |= KWSPA_SINGLECELL;
    sp->optA = a;
    // The low word of a window style belongs to the window class, the high word to the system.
    // WS_BORDER lies in the high word, which is why it is tested on the full style above and kept
    // as a flag in optA.
    sp->optB = style & 0xFFFF;
    // The message code calls through sp->table without testing its entries for null, so this call,
    // made with no owner's table, has to precede any request for a cell or row.
    KwSpread_InstallCallbacks(sp, nullptr);
    sp->owner = cs->hwndParent;

    if (!XPTheme_GetDefault()) XPTheme_Initialize(&g_KwKernelThemeData, hwnd, TRUE);

    // The edit exists only in grids created with this style, hence the null tests on hwndEdit
    // elsewhere. If its creation fails, the grid itself is still created.
    if (sp->optB & KWSPS_EDITABLE) {
        // A pixel width still 0 from the zeroed block gives -3 here; the call below then passes 0
        // instead of a negative width.
        int width = sp->defaultColumns[0].sPixelWidth - 3;
        sp->hwndEdit = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kEditClass, L"",
                                       WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_WANTRETURN,
                                       sp->rowHeaderWidth + 2, sp->columnHeaderHeight + 1, width > 0 ? width : 0,
                                       sp->rowHeight - 3, hwnd, reinterpret_cast<HMENU>(KWSP_EDIT_ID),
                                       cs->hInstance, nullptr);
        if (sp->hwndEdit && sp->font) SendMessageW(sp->hwndEdit, WM_SETFONT, reinterpret_cast<WPARAM>(sp->font), 0);
        // A commit reads at most 1023 characters: the edit takes no more, so nothing typed is cut.
        if (sp->hwndEdit) SendMessageW(sp->hwndEdit, EM_LIMITTEXT, 1023, 0);
    }
    return 0;
}

// Runs once, from KwSpread_WndProc when the nesting depth is back at 0. The parts go first because
// they are reached through the instance; FreeInstance gets no window because OnDestroy has already
// cleared its user data.
void Release(KwSpreadInstance *sp)
{
    KwSpread_FreePaintObjects(sp);
    if (sp->ranges) KwSpread_ClearRanges(sp);
    KwSpread_FreeControls(sp, TRUE);
    FreeInstance(nullptr, sp);
}

// The window forgets its instance at once and a held control lets go; the memory goes when the
// outermost message of the grid returns (this one, unless an owner's callback of another message
// destroyed the grid: that message's code, and an embedded control's, still run on the instance).
void OnDestroy(HWND hwnd, KwSpreadInstance *sp)
{
    KwSpread_DestroyTooltip(sp);
    KwSpread_DetachControls(sp);
    // KwSpread_WndProc reads this flag to decide on the release, and the mouse branch of
    // HandleMessage reads it to leave the tooltip alone.
    sp->destroyed = TRUE;
    // From here on, later messages to the window, WM_NCDESTROY among them, find no instance and go
    // to DefWindowProcW.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

void OnSize(KwSpreadInstance *sp, WPARAM type, LPARAM size)
{
    // A size of 0 means that width and height are both 0. Such a window, or a minimized one, keeps
    // its previous layout, so nothing is squeezed to zero and has to be rebuilt on restore.
    if (!size || type == SIZE_MINIMIZED) return;
    RECT client;
    GetClientRect(sp->hwnd, &client);
    KwSpread_UpdateCellArea(sp);
    if (KwSpread_CalcColumnWidths(sp, sp->columns, sp->columnCount, client.right))
        InvalidateRect(sp->hwnd, nullptr, TRUE);
    // The cell area is worked out a second time because the column widths may just have changed;
    // the scroll bars follow, so that they are set from the final layout. SetMetrics keeps the
    // same order.
    KwSpread_UpdateCellArea(sp);
    KwSpread_UpdateScrollBars(sp);
    sp->metricsDirty = 1;
}

// Without the multi-row or multi-column style the range collapses to its first row or column, so a
// view state never reports an extent that the style does not allow.
UINT ViewLast(KwSpreadInstance *sp, UINT first, UINT last, UINT bit)
{
    return (sp->optB & bit) ? last : first;
}

// Answers in one of three layouts chosen by kind, with nonzero meaning more than one cell. Without
// an output pointer it packs the current cell into 16 bits per part, so row 70000 reads as 4464;
// callers with long lists have to pass a structure.
LRESULT GetCurSel(KwSpreadInstance *sp, WPARAM kind, LPARAM out)
{
    if (!out) return MAKELONG(sp->currentRow, sp->currentColumn);
    KwSpreadRange r = sp->currentRange ? *sp->currentRange
                                       : KwSpreadRange{sp->currentRow, sp->currentColumn, sp->currentRow,
                                                       sp->currentColumn};
    // Kind 0 gives the range as stored: the ends may be in reverse order and may be markers. Only
    // the rows are converted for the caller.
    if (kind == 0) {
        *reinterpret_cast<KwSpreadRange *>(out) = KwSpread_OutRange(sp, r);
        return r.uFirstRow != r.uLastRow || r.uFirstColumn != r.uLastColumn;
    }
    // Whole rows or columns read as 0..0xFF00, or to the last one where a grid has more.
    auto norm = [](UINT &a, UINT &b, UINT count, UINT marker) {
        if (a == marker || b == marker) {
            a = 0;
            // A selected whole column in a grid of 100 rows ends at KWSP_SPECIAL, and in one of
            // 70000 rows at 69999, so the end always reaches the last existing row.
            b = count > KWSP_SPECIAL ? count - 1 : KWSP_SPECIAL;
        } else if (a > b) {
            UINT t = a;
            a = b;
            b = t;
        }
    };
    norm(r.uFirstRow, r.uLastRow, sp->rowCount, KWSP_WHOLEROW);
    norm(r.uFirstColumn, r.uLastColumn, sp->columnCount, KWSP_HEADER);
    // Kind 1 cuts the end to what exists: rows 0 to KWSP_SPECIAL in a grid of 100 rows become 0 to
    // 99. With no rows or columns that axis stays uncut, because count - 1 would wrap around.
    if (kind == 1) {
        if (sp->rowCount && r.uLastRow >= sp->rowCount) r.uLastRow = sp->rowCount - 1;
        if (sp->columnCount && r.uLastColumn >= sp->columnCount) r.uLastColumn = sp->columnCount - 1;
        *reinterpret_cast<KwSpreadRange *>(out) = r;
        return r.uFirstRow != r.uLastRow || r.uFirstColumn != r.uLastColumn;
    }
    // Kind 2 writes six UINT values, so the caller's buffer has to hold them: current row and
    // column, first row and column, then the number of rows and columns. In a grid of 100 rows, a
    // range from row 90 to KWSP_SPECIAL gives 99 - 90 + 1 = 10 rows; a range starting past the end
    // gives 0.
    if (kind == 2) {
        UINT *o = reinterpret_cast<UINT *>(out);
        UINT rows = 0, cols = 0;
        if (sp->rowCount && r.uFirstRow < sp->rowCount) {
            UINT last = r.uLastRow < sp->rowCount ? r.uLastRow : sp->rowCount - 1;
            rows = last - r.uFirstRow + 1;
        }
        if (sp->columnCount && r.uFirstColumn < sp->columnCount) {
            UINT last = r.uLastColumn < sp->columnCount ? r.uLastColumn : sp->columnCount - 1;
            cols = last - r.uFirstColumn + 1;
        }
        o[0] = KwSpread_OutRow(sp, sp->currentRow);
        o[1] = sp->currentColumn;
        o[2] = r.uFirstRow;
        o[3] = r.uFirstColumn;
        o[4] = rows;
        o[5] = cols;
        return rows > 1 || cols > 1;
    }
    return 0;
}

// Takes new header and row settings if there are any, otherwise lays the grid out again at once; a
// null m asks for just that layout. The structure is also an output, filled with the limit and
// header sizes at the end.
LRESULT SetMetrics(KwSpreadInstance *sp, KwSpreadMetrics *m)
{
    BOOL taken = FALSE;
    if (m) {
        // A limit of -1 with an unchanged header extra means that the caller brings no new sizes.
        // With an extra of 5 on both sides, a limit of -1 takes nothing, while a limit of 500
        // takes all four settings.
        if (m->cxRowHeaderExtra != sp->rowHeaderExtra || m->iRowHeaderLimit != -1) {
            sp->rowHeaderLimit = m->iRowHeaderLimit;
            sp->rowHeaderDigits = m->iRowHeaderDigits;
            sp->rowHeaderExtra = m->cxRowHeaderExtra;
            sp->rowExtra = m->cyRowExtra;
            sp->metricsDirty = 1;
            taken = TRUE;
        }
        // The bits apply in this order, so if 0x1 and 0x2 are both set, the append row stays on.
        // Bits 0x4 and 0x8 can only switch their flags on here; leaving them out does not clear
        // anything.
        if (m->dwFlags & 0x1) sp->optA &= ~KWSPA_APPENDROW;
        if (m->dwFlags & 0x2) sp->optA |= KWSPA_APPENDROW;
        if (m->dwFlags & 0x4) sp->optA |= KWSPA_ROWDIGITS;
        if (m->dwFlags & 0x8) sp->optA |= KWSPA_NOCOLHEADER;
    }
    // When new settings were taken, the layout is left to the next metrics computation through
    // metricsDirty, so the header sizes handed back below are still those of the last one.
    if (!taken) {
        RECT client;
        GetClientRect(sp->hwnd, &client);
        KwSpread_UpdateCellArea(sp);
        KwSpread_CalcColumnWidths(sp, sp->columns, sp->columnCount, client.right);
        KwSpread_UpdateCellArea(sp);
        KwSpread_UpdateScrollBars(sp);
    }
    InvalidateRect(sp->hwnd, nullptr, TRUE);
    if (m) {
        m->iRowHeaderLimit = sp->rowHeaderLimit;
        m->cxRowHeader = sp->rowHeaderWidth;
        m->cyColumnHeader = sp->columnHeaderHeight;
    }
    return 0;
}

// Works out the client size that shows all rows and columns, plus scroll bars where the available
// size is too small. The result has bit 1 for a horizontal bar and bit 2 for a vertical one; need
// receives the size including those bars.
LRESULT IdealSize(KwSpreadInstance *sp, const SIZE *avail, SIZE *need)
{
    if (!avail || !need) return 0;
    if (sp->metricsDirty) KwSpread_ComputeMetrics(sp);
    int w = sp->rowHeaderWidth;
    // Columns without a positive width setting add nothing. The setting counts in eighths of
    // sizeZero.cx: 80 with a cx of 7 gives 80 * 7 / 8 = 70 pixels.
    for (UINT c = 0; c < sp->columnCount; ++c)
        if (sp->columns[c].sWidthSpec > 0) w += MulDiv(sp->columns[c].sWidthSpec, sp->sizeZero.cx, 8);
    int h = sp->columnHeaderHeight + static_cast<int>(sp->rowCount) * sp->rowHeight;
    if (sp->rowHeaderWidth > 0 || sp->columnHeaderHeight > 0) {
        w += 4;
        h += 4;
    }
    int result = 0;
    // A horizontal bar takes height, so it is counted before asking whether the rows fit. With w =
    // 300, h = 200, a bar of 17 and 250 by 210 available, the candidate is 217; 210 is too small,
    // so a vertical bar is needed too.
    int candidate = (avail->cx < w && sp->columnCount >= 2) ? h + GetSystemMetrics(SM_CYHSCROLL) : h;
    if (avail->cy < candidate && sp->rowCount >= 2) {
        w += GetSystemMetrics(SM_CXVSCROLL);
        result |= 2;
    }
    // The width is tested again because the vertical bar may have used up the room. With w = 300,
    // 310 available and a bar of 17, the columns fitted at first, but 317 no longer does, so both
    // bars are reported.
    if (avail->cx < w && sp->columnCount >= 2) {
        candidate = h + GetSystemMetrics(SM_CYHSCROLL);
        result |= 1;
    } else {
        candidate = h;
    }
    need->cx = w;
    need->cy = candidate;
    return result;
}

// Meant to be called twice: first with no array, to learn the number of ranges, then with an array
// and its capacity in uRangeCount, which comes back as the number written.
LRESULT GetSelection(KwSpreadInstance *sp, KwSpreadSelection *s)
{
    if (!s) return 0;
    UINT count = static_cast<UINT>(sp->ranges->count);
    if (!s->pRanges) {
        s->uRangeCount = count;
        return 1;
    }
    // The capacity has to be greater than the count: with 2 ranges, a capacity of 2 is refused and
    // 3 is accepted. Nothing is written on refusal.
    if (s->uRangeCount <= count) return 0;
    s->uTopRow = static_cast<UINT>(sp->vscroll.position);
    s->uLeftColumn = static_cast<UINT>(sp->hscroll.position);
    s->uAnchorRow = KwSpread_OutRow(sp, sp->anchorRow);
    s->uAnchorColumn = sp->anchorColumn;
    s->uCurrentRow = KwSpread_OutRow(sp, sp->currentRow);
    s->uCurrentColumn = sp->currentColumn;
    for (UINT i = 0; i < count; ++i) s->pRanges[i] = KwSpread_OutRange(sp, *KwSpread_RangeAt(sp, static_cast<int>(i)));
    s->uRangeCount = count;
    return 1;
}

// Restores what GetSelection saved, perhaps into a grid that has since lost rows or columns, so
// every position is cut to the present counts before use.
LRESULT SetSelection(KwSpreadInstance *sp, const KwSpreadSelection *s)
{
    if (!s) return 0;
    // The old ranges are invalidated while the list still holds them; after the clear their place
    // on screen would be unknown. The call at the end does the same for the new ones.
    KwSpread_InvalidateRanges(sp);
    KwSpread_ClearRanges(sp);
    UINT top = ToRowCount(sp, s->uTopRow), left = ToCount(s->uLeftColumn, sp->columnCount);
    sp->anchorRow = ToRowCount(sp, s->uAnchorRow);
    sp->anchorColumn = ToCount(s->uAnchorColumn, sp->columnCount);
    UINT row = ToRowCount(sp, s->uCurrentRow), column = ToCount(s->uCurrentColumn, sp->columnCount);
    LRESULT result = 1;
    for (UINT i = 0; s->pRanges && i < s->uRangeCount; ++i) {
        KwSpreadRange r = s->pRanges[i];
        r.uFirstRow = ToRowCount(sp, r.uFirstRow);
        r.uLastRow = ToRowCount(sp, r.uLastRow);
        r.uFirstColumn = ToCount(r.uFirstColumn, sp->columnCount);
        r.uLastColumn = ToCount(r.uLastColumn, sp->columnCount);
        // A failure stops the loop but keeps the ranges added so far; the current cell and the
        // scroll position are still set below.
        if (!KwSpread_AddRange(sp, &r)) {
            result = 0;
            break;
        }
    }
    // The entries the old pointer aimed at were cleared above, so the current range is looked up
    // again in the rebuilt list, by the cell that is to be current.
    sp->currentRange = KwSpread_FindRange(sp, row, column);
    KwSpread_SetCurrentCell(sp, row, column, FALSE);
    KwSpread_ScrollTo(sp, ScrollTarget(top, KWSP_WHOLEROW), ScrollTarget(left, KWSP_HEADER), FALSE);
    KwSpread_InvalidateRanges(sp);
    (void)result;  // the message answers 0 either way
    return 0;
}

// Replaces the whole list in two stages: the number of entries is brought to the wanted count
// first, then the values are overwritten in place. Returns 1 on success, and 0 if the multi-range
// style is off, the array is missing or the list cannot be resized.
LRESULT SetRanges(KwSpreadInstance *sp, UINT count, const KwSpreadRange *ranges)
{
    if (!(sp->optC & KWSPX_MULTIRANGE)) return 0;
    if (count && !ranges) return 0;
    KwSpread_InvalidateRanges(sp);
    int had = sp->ranges->count;
    int want = static_cast<int>(count);
    // Surplus entries are cut from the tail: with 5 ranges and 2 wanted, 3 are deleted from index
    // 2 on.
    if (want < had) {
        if (FAILED(KwList_DeleteList(sp->ranges, want, had - want, FALSE))) {
            KwSpread_ClearRanges(sp);
            return 0;
        }
    }
    for (int i = had; i < want; ++i) {
        if (!KwSpread_AddRange(sp, nullptr)) {
            // Undoes the growth by removing the entries added past the old count. The old ranges
            // have not been overwritten yet, so they survive; if even the removal fails, the list
            // is cleared rather than left half grown.
            if (FAILED(KwList_DeleteList(sp->ranges, had, sp->ranges->count - had, FALSE)))
                KwSpread_ClearRanges(sp);
            sp->currentRange = sp->ranges->count ? KwSpread_RangeAt(sp, 0) : nullptr;
            return 0;
        }
    }
    // Nothing can fail from here on, which is why the old values are overwritten only now.
    for (int i = 0; i < want; ++i) *KwSpread_RangeAt(sp, i) = KwSpread_InRange(sp, ranges[i]);
    if (want) {
        sp->currentRange = KwSpread_RangeAt(sp, 0);
        sp->anchorRow = KwSpread_InRow(sp, ranges[0].uFirstRow);
        sp->anchorColumn = ranges[0].uFirstColumn;
    } else {
        // With no range left, the anchor falls back to the current cell, so that a later extension
        // starts from there.
        sp->currentRange = nullptr;
        sp->anchorRow = sp->currentRow;
        sp->anchorColumn = sp->currentColumn;
    }
    InvalidateRect(sp->hwnd, nullptr, TRUE);
    return 1;
}

}  // namespace

// Answers the grid's own messages. Rows from callers mostly pass KwSpread_InRow, and those handed
// back KwSpread_OutRow; a new message has to keep the two forms apart. Many results are packed
// with MAKELONG and so carry 16 bits per part. Unknown messages answer 0.
LRESULT KwSpread_ApiMessage(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    KwSpreadCallbacks *t = &sp->table;
    switch (msg) {
    case KWSPM_SETUSERFLAG: {
        LRESULT was = (sp->optA & KWSPA_USERFLAG) ? 1 : 0;
        if (wParam) sp->optA |= KWSPA_USERFLAG;
        else sp->optA &= ~KWSPA_USERFLAG;
        return was;
    }
    case KWSPM_MOVECOLUMNS: {
        const KwSpreadRange *r = reinterpret_cast<const KwSpreadRange *>(lParam);
        // Without a range from the caller the current selection is moved, but only if it covers
        // whole columns.
        if (!r) {
            r = sp->currentRange;
            if (!r) return 0;
            UINT r0 = r->uFirstRow < r->uLastRow ? r->uFirstRow : r->uLastRow;
            UINT r1 = r->uFirstRow < r->uLastRow ? r->uLastRow : r->uFirstRow;
            // A whole-column range (the header row) covers every row.
            if (r0 != KWSP_WHOLEROW && (r0 != 0 || (r1 != KWSP_WHOLEROW && r1 + 1 < sp->rowCount))) return 0;
        }
        UINT first = r->uFirstColumn, last = r->uLastColumn;
        // A last column of KWSP_HEADER is not swapped to the front; it stands for the right end
        // and is cut to the count below. Columns 3 to KWSP_HEADER in a grid of 10 give an end of
        // 10, so 7 columns move.
        if (first > last && last != KWSP_HEADER) {
            UINT x = first;
            first = last;
            last = x;
        }
        UINT end = last + 1 < sp->columnCount ? last + 1 : sp->columnCount;
        if (first >= end) return 0;
        KwSpread_MoveColumns(sp, static_cast<UINT>(wParam), first, end - first);
        return 0;
    }
    case KWSPM_GETCOLUMNCOUNT: return sp->columnCount;
    case KWSPM_GETCOLUMNS: {
        KwSpreadColumnSet *set = reinterpret_cast<KwSpreadColumnSet *>(lParam);
        if (set) {
            set->uCount = sp->columnCount;
            set->uCapacity = static_cast<UINT>(sp->columnCapacity);
            set->uFixed = sp->fixedColumns;
            // The caller receives the grid's own column array, not a copy, so writing through it
            // changes the grid directly.
            set->pColumns = sp->columns;
            set->pszHeaders = sp->headers;
        }
        return reinterpret_cast<LRESULT>(sp->columns);
    }
    case KWSPM_SETCOLUMNS:
        return reinterpret_cast<LRESULT>(KwSpread_SetColumns(sp, reinterpret_cast<KwSpreadColumnSet *>(lParam)));
    case KWSPM_GETCURSEL: return GetCurSel(sp, wParam, lParam);
    case KWSPM_SETCURCELL:
    case KWSPM_ENSUREVISIBLE: {
        // The header marker is accepted only on an axis where the style allows several rows or
        // columns; otherwise it becomes row or column 0.
        UINT row = ClampRow(sp, static_cast<UINT>(wParam), (sp->optB & KWSPS_MULTIROW) != 0);
        UINT column = ClampColumn(sp, LOWORD(lParam), (sp->optB & KWSPS_MULTICOLUMN) != 0);
        KwSpread_EnsureCellVisible(sp, row, column);
        if (msg == KWSPM_ENSUREVISIBLE) return 0;
        KwSpread_SetCurrentCell(sp, row, column, TRUE);
        return MAKELONG(sp->currentRow, sp->currentColumn);
    }
    case KWSPM_GETCURRENTTEXT: {
        UINT row = sp->currentRange ? sp->currentRange->uFirstRow : sp->currentRow;
        UINT column = sp->currentRange ? sp->currentRange->uFirstColumn : sp->currentColumn;
        // The owner sees its own row form, hence the conversion, and may answer null or give no
        // text; both count as length 0.
        KwSpreadCell *cell = t->pfnGetCellText(t, KwSpread_OutRow(sp, row), column, KWSPQ_DISPLAY);
        int n = (cell && cell->pszText && cell->cchText > 0) ? cell->cchText : 0;
        WCHAR *buffer = reinterpret_cast<WCHAR *>(lParam);
        int size = static_cast<int>(wParam);
        if (buffer && size > 0) {
            // One place is kept for the terminator: 25 characters into a buffer of 10 copy 9 and a
            // null. The result is still 25, so a caller can see that the text was cut, or pass no
            // buffer to ask for the length.
            int copy = n < size - 1 ? n : size - 1;
            if (copy > 0) memcpy(buffer, cell->pszText, copy * sizeof(WCHAR));
            buffer[copy] = 0;
        }
        return n;
    }
    case KWSPM_SETCURRENTTEXT:
        // The owner's answer to the write is an argument of the invalidation, so the value is
        // stored first and the answer tells what to repaint.
        KwSpread_InvalidateCell(sp, sp->currentRow, sp->currentColumn,
                                t->pfnSetCellText(t, KwSpread_OutRow(sp, sp->currentRow), sp->currentColumn,
                                                  static_cast<UINT>(wParam), lParam));
        return 0;
    case KWSPM_GETROWINFO: {
        // This fallback record is shared by all grids and is returned by address, so the caller
        // gets a usable pointer for a row that does not exist or has no information.
        static KwSpreadRowInfo zero;
        UINT row = static_cast<int>(wParam) == -1 ? sp->currentRow : static_cast<UINT>(wParam);
        if (row < sp->rowCount) {
            KwSpreadRowInfo *info = t->pfnGetRowInfo(t, row);
            if (info) return reinterpret_cast<LRESULT>(info);
        }
        // Cleared on each use, because an earlier caller may have written through the pointer it
        // received.
        memset(&zero, 0, sizeof zero);
        return reinterpret_cast<LRESULT>(&zero);
    }
    case KWSPM_GETEDITCAPS: return KwSpread_EditCaps(sp);
    case KWSPM_GETMETRICS: {
        KwSpreadMetrics *m = reinterpret_cast<KwSpreadMetrics *>(lParam);
        if (m) {
            m->iRowHeaderLimit = sp->rowHeaderLimit;
            m->cxRowHeader = sp->rowHeaderWidth;
            m->cyColumnHeader = sp->columnHeaderHeight;
        }
        return 0;
    }
    case KWSPM_NOTIFY: return KwSpread_Notify(sp, LOWORD(wParam), sp->currentRow, sp->currentColumn, -1, -1);
    case KWSPM_GETCALLBACKS:
        // Copies the whole table, so the caller's buffer has to hold a full KwSpreadCallbacks; a
        // null lParam just asks for the size.
        if (lParam) memcpy(reinterpret_cast<void *>(lParam), t, sizeof *t);
        return KWSP_CALLBACKS_SIZE;
    case KWSPM_SETCALLBACKS: {
        const KwSpreadCallbacks *table = reinterpret_cast<const KwSpreadCallbacks *>(lParam);
        if (!table) {
            // The edit is cancelled while the owner's callbacks are still installed, so that the
            // edit does not end against a different table than it began with.
            KwSpread_CancelEdit(sp);
            KwSpread_InstallCallbacks(sp, nullptr);
            sp->mode = KWSP_MODE_SUSPENDED;
            return KWSP_CALLBACKS_SIZE;
        }
        KwSpread_InstallCallbacks(sp, table);
        KwSpread_Refresh(sp, FALSE, 0);
        // Only a grid that has never been connected becomes idle here; this test leaves other
        // modes as they are.
        if (sp->mode == KWSP_MODE_UNCONNECTED) {
            sp->mode = KWSP_MODE_IDLE;
            InvalidateRect(sp->hwnd, nullptr, TRUE);
        }
        return KWSP_CALLBACKS_SIZE;
    }
    case KWSPM_REFRESH: return KwSpread_Refresh(sp, FALSE, 0);
    case KWSPM_GETROWCOUNT: return sp->rowCount;
    case KWSPM_GETTOPROW: return sp->vscroll.position;
    case KWSPM_SETTOPROW: {
        LRESULT was = sp->vscroll.position;
        UINT row = KwSpread_InRow(sp, static_cast<UINT>(wParam));
        if (row == KWSP_WHOLEROW) row = 0;
        UINT hi = static_cast<UINT>(sp->vscroll.maximum);
        // The upper limit is the scroll bar's maximum, not the row count. KWSP_KEEP leaves the
        // horizontal position alone.
        KwSpread_ScrollTo(sp, row > hi ? hi : row, KWSP_KEEP, FALSE);
        return was;
    }
    case KWSPM_CANUNDO: {
        if (sp->mode == KWSP_MODE_EDITING)
            return sp->hwndEdit ? SendMessageW(sp->hwndEdit, EM_CANUNDO, 0, 0) : 0;
        KwSpreadRange owned;
        // Outside an edit the owner decides: it is asked through its clipboard formats callback,
        // with WM_UNDO as the command and no buffer.
        if (sp->mode == KWSP_MODE_IDLE || sp->mode == KWSP_MODE_MULTICELL)
            return t->pfnGetClipboardFormats(t, KwSpread_OwnerRange(sp, sp->currentRange, &owned), nullptr, 0, WM_UNDO);
        return 0;
    }
    case KWSPM_UNDO: {
        if (sp->mode == KWSP_MODE_EDITING && sp->hwndEdit) return SendMessageW(sp->hwndEdit, EM_UNDO, 0, 0);
        KwSpreadRange owned;
        LRESULT flags = t->pfnCommand(t, KwSpread_OwnerRange(sp, sp->currentRange, &owned), 0, 0, WM_UNDO);
        KwSpread_InvalidateCell(sp, sp->currentRow, sp->currentColumn, static_cast<UINT>(flags));
        return flags;
    }
    case KWSPM_GETFIXEDCOLUMNS: return sp->fixedColumns;
    case KWSPM_SETFIXEDCOLUMNS: {
        UINT was = sp->fixedColumns;
        // A view scrolled fully to the left starts at the first column that is not fixed and has
        // to follow the change: with 1 fixed column and position 1, a change to 3 moves the
        // position to 3, while a position of 5 stays.
        if (static_cast<UINT>(sp->hscroll.position) == was) sp->hscroll.position = static_cast<int>(wParam);
        sp->fixedColumns = static_cast<UINT>(wParam);
        KwSpread_UpdateCellArea(sp);
        KwSpread_UpdateScrollBars(sp);
        InvalidateRect(sp->hwnd, nullptr, TRUE);
        return was;
    }
    case KWSPM_REDRAWCELL: {
        RECT rc = {};
        // The whole wParam is the row: long lists have rows past 16 bits.
        UINT row = KwSpread_InRow(sp, static_cast<UINT>(wParam)), column = LOWORD(lParam);
        // The row supplies the top and bottom of the rectangle and the column the left and right.
        // If either cannot be placed, nothing is repainted.
        if (!KwSpread_GetRowRect(sp, row, &rc)) return 0;
        if (column == KWSP_HEADER) {
            rc.left = 0;
            rc.right = sp->rcCells.right;
        } else if (!KwSpread_GetColumnRect(sp, column, &rc)) {
            return 0;
        }
        // InvalidateRect leaves out the right and bottom edge of its rectangle; one more pixel
        // each way brings those edge lines into the repaint.
        ++rc.right;
        ++rc.bottom;
        InvalidateRect(sp->hwnd, &rc, TRUE);
        if (HIWORD(lParam)) UpdateWindow(sp->hwnd);
        return 0;
    }
    case KWSPM_GETEDITWINDOW: return reinterpret_cast<LRESULT>(sp->hwndEdit);
    case KWSPM_GETOWNER: return reinterpret_cast<LRESULT>(sp->owner);
    case KWSPM_SETOWNER: {
        HWND was = sp->owner;
        HWND owner = reinterpret_cast<HWND>(wParam);
        // A null or dead window handle is ignored, so the owner can be replaced but not removed by
        // this message. The previous owner is returned either way.
        if (owner && IsWindow(owner)) sp->owner = owner;
        return reinterpret_cast<LRESULT>(was);
    }
    case KWSPM_GETVIEWSTATE: {
        KwSpreadViewState v = {sp->currentRow, sp->currentColumn, sp->currentRow, sp->currentColumn,
                               static_cast<UINT>(sp->vscroll.position), static_cast<UINT>(sp->hscroll.position)};
        if (sp->currentRange) {
            v.uFirstRow = sp->currentRange->uFirstRow;
            v.uFirstColumn = sp->currentRange->uFirstColumn;
            v.uLastRow = ViewLast(sp, v.uFirstRow, sp->currentRange->uLastRow, KWSPS_MULTIROW);
            v.uLastColumn = ViewLast(sp, v.uFirstColumn, sp->currentRange->uLastColumn, KWSPS_MULTICOLUMN);
        }
        v.uFirstRow = KwSpread_OutRow(sp, v.uFirstRow);
        v.uLastRow = KwSpread_OutRow(sp, v.uLastRow);
        if (lParam) {
            // The copy is cut to the caller's size, so a shorter structure gets the leading
            // fields. The full size is returned in any case, and a null lParam can be used to ask
            // for it.
            size_t n = wParam < sizeof v ? wParam : sizeof v;
            memcpy(reinterpret_cast<void *>(lParam), &v, n);
        }
        return sizeof v;
    }
    case KWSPM_SETVIEWSTATE: {
        KwSpreadViewState v = {};
        if (!lParam) return sizeof v;
        // Fields beyond the caller's size keep the zeros set above, so a short structure restores
        // the rest as 0.
        memcpy(&v, reinterpret_cast<const void *>(lParam), wParam < sizeof v ? wParam : sizeof v);
        v.uFirstRow = ToRowCount(sp, v.uFirstRow);
        v.uLastRow = ToRowCount(sp, v.uLastRow);
        v.uTopRow = ToRowCount(sp, v.uTopRow);
        v.uFirstColumn = ToCount(v.uFirstColumn, sp->columnCount);
        v.uLastColumn = ToCount(v.uLastColumn, sp->columnCount);
        v.uLeftColumn = ToCount(v.uLeftColumn, sp->columnCount);
        // The order matters: the first cell becomes current, the range is then stretched from it
        // to the last cell, and the scroll comes at the end so that the saved position is the one
        // that remains.
        KwSpread_SetCurrentCell(sp, v.uFirstRow, v.uFirstColumn, TRUE);
        if (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) KwSpread_ExtendCurrentRange(sp, v.uLastRow, v.uLastColumn);
        KwSpread_ScrollTo(sp, ScrollTarget(v.uTopRow, KWSP_WHOLEROW), ScrollTarget(v.uLeftColumn, KWSP_HEADER), FALSE);
        return sizeof v;
    }
    case KWSPM_GETSELEND:
        if (!sp->currentRange) return MAKELONG(sp->anchorRow, sp->anchorColumn);
        return MAKELONG(sp->currentRange->uLastRow, sp->currentRange->uLastColumn);
    case KWSPM_EXTENDSEL: {
        UINT column = LOWORD(lParam) >= KWSP_SPECIAL ? 0 : LOWORD(lParam);
        UINT row = ClampRow(sp, static_cast<UINT>(wParam), FALSE);
        column = ClampColumn(sp, column, FALSE);
        KwSpread_EnsureCellVisible(sp, row, column);
        KwSpread_ExtendCurrentRange(sp, row, column);
        // The new end is read back through the same message a caller would use, so both answers
        // are packed alike, 16 bits per part.
        return KwSpread_ApiMessage(sp, KWSPM_GETSELEND, 0, 0);
    }
    case KWSPM_GETCELL: {
        KwSpreadCellQuery *q = reinterpret_cast<KwSpreadCellQuery *>(lParam);
        if (!q) return 0;
        KwSpreadRowInfo *info = t->pfnGetRowInfo(t, q->uRow);
        KwSpreadCell *cell = t->pfnGetCellText(t, q->uRow, q->uColumn, q->uCode);
        // The text pointer is passed on from the callback and not copied, so it lasts only as long
        // as the owner keeps that text. With no cell, the text is null and the length 0, yet
        // wFilled is still set.
        q->lData = reinterpret_cast<LPARAM>(cell ? cell->pszText : nullptr);
        q->cchText = cell ? cell->cchText : 0;
        // The pointer is stored in a DWORD; reinterpret_cast accepts this only where a pointer
        // fits in 32 bits, which ties the line to a 32-bit build.
        q->dwRowInfo[0] = info ? reinterpret_cast<DWORD>(info->pszText) : 0;
        q->dwRowInfo[1] = info ? info->dwData[0] : 0;
        q->wFilled = 1;
        return 0;
    }
    case KWSPM_SETCELL: {
        KwSpreadCellQuery *q = reinterpret_cast<KwSpreadCellQuery *>(lParam);
        if (!q) return 0;
        // Two row forms meet here: the callback gets the row just as the caller sent it, while the
        // repaint needs it converted.
        KwSpread_InvalidateCell(sp, KwSpread_InRow(sp, q->uRow), q->uColumn,
                                t->pfnSetCellText(t, q->uRow, q->uColumn, q->uCode, q->lData));
        return 0;
    }
    case KWSPM_CALCWIDTHS: {
        KwSpreadColumnSet *set = reinterpret_cast<KwSpreadColumnSet *>(lParam);
        if (set && set->pColumns) {
            RECT client;
            GetClientRect(sp->hwnd, &client);
            // Works on the caller's columns and not on the grid's own, so the grid is neither
            // changed nor repainted.
            KwSpread_CalcColumnWidths(sp, set->pColumns, set->uCount, client.right);
        }
        return 0;
    }
    case KWSPM_FITROWS: {
        RECT wr, client;
        GetWindowRect(sp->hwnd, &wr);
        GetClientRect(sp->hwnd, &client);
        int rows = static_cast<int>(wParam);
        // Keeps the division below from dividing by zero.
        int rh = sp->rowHeight > 0 ? sp->rowHeight : 1;
        // Zero or less asks for as many whole rows as fit now: a client height of 200 with a
        // header of 36 and rows of 18 gives 164 / 18 = 9.
        if (rows <= 0) rows = (client.bottom - sp->columnHeaderHeight) / rh;
        // The difference between window and client height is the space for borders and a
        // horizontal scroll bar; it has to be added because SetWindowPos takes the outer height.
        int frame = (wr.bottom - wr.top) - client.bottom;
        SetWindowPos(sp->hwnd, nullptr, 0, 0, wr.right - wr.left, sp->columnHeaderHeight + rows * rh + 1 + frame,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return SetMetrics(sp, reinterpret_cast<KwSpreadMetrics *>(lParam));
    }
    case KWSPM_SETDLGCODE: sp->dlgCode = static_cast<UINT>(lParam); return 0;
    case KWSPM_BEGINEDIT: KwSpread_SetEditState(sp, 1); return 0;
    case KWSPM_ENDEDIT: KwSpread_CommitEdit(sp); return 0;
    case KWSPM_INVALIDATECELL:
        KwSpread_InvalidateCell(sp, KwSpread_InRow(sp, static_cast<UINT>(wParam)), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case KWSPM_CANEDIT: {
        KwSpreadCellQuery *q = reinterpret_cast<KwSpreadCellQuery *>(lParam);
        return q ? t->pfnCanEdit(t, q->uRow, q->uColumn, q->uCode) : 0;
    }
    case KWSPM_HITTEST:
        return MAKELONG(KwSpread_RowFromY(sp, static_cast<int>(lParam)),
                        KwSpread_ColumnFromX(sp, static_cast<int>(wParam)));
    case KWSPM_HITTESTBOUNDARY:
        return MAKELONG(KwSpread_RowBoundaryFromY(sp, static_cast<int>(lParam)),
                        KwSpread_ColumnFromX(sp, static_cast<int>(wParam)));
    case KWSPM_REFRESHFROMROW: return KwSpread_Refresh(sp, TRUE, KwSpread_InRow(sp, static_cast<UINT>(wParam)));
    case KWSPM_GETSTYLE: return sp->optB;
    case KWSPM_SETSTYLE:
        // Replaces the low word only. The edit window and the optA flags that OnCreate derived
        // from the style stay as they were.
        sp->optB = (sp->optB & 0xFFFF0000u) | (static_cast<UINT>(wParam) & 0xFFFF);
        InvalidateRect(sp->hwnd, nullptr, TRUE);
        return 0;
    case KWSPM_SETMETRICS: return SetMetrics(sp, reinterpret_cast<KwSpreadMetrics *>(lParam));
    case KWSPM_SUSPENDREDRAW:
        if (wParam) {
            // The commit comes before the mode change, while the grid is still in editing mode, so
            // the text typed so far is handed over first.
            KwSpread_CommitEdit(sp);
            sp->mode = KWSP_MODE_SUSPENDED;
        } else {
            sp->mode = KWSP_MODE_IDLE;
            InvalidateRect(sp->hwnd, nullptr, TRUE);
        }
        return 0;
    case KWSPM_REDRAWRANGE: {
        const KwSpreadRange *range = reinterpret_cast<const KwSpreadRange *>(lParam);
        if (range) {
            KwSpreadRange own = KwSpread_InRange(sp, *range);
            KwSpread_InvalidateRange(sp, &own, wParam != 0);
        }
        return 0;
    }
    case KWSPM_SETSORTMARK: {
        UINT column = static_cast<UINT>(lParam);
        // A column past the end is stored as the count itself: 9 in a grid of 5 columns becomes 5,
        // which is no existing column. KWSP_HEADER passes unchanged, and the stored value is
        // returned.
        if (column != KWSP_HEADER && column > sp->columnCount) column = sp->columnCount;
        sp->sortColumn = column;
        sp->sortDirection = static_cast<int>(wParam);
        InvalidateRect(sp->hwnd, nullptr, TRUE);
        return column;
    }
    case KWSPM_SETEXSTYLE:
        sp->optC = static_cast<UINT>(wParam);
        if (sp->optC & KWSPX_ASKROWLINES) sp->optA |= KWSPA_BIT10;
        InvalidateRect(sp->hwnd, nullptr, TRUE);
        return 0;
    case KWSPM_GETRANGES: {
        KwSpreadRange *out = reinterpret_cast<KwSpreadRange *>(lParam);
        int count = sp->ranges->count;
        // All or nothing: with 3 ranges and room for 2, the answer is 0 and the array is
        // untouched. KWSPM_GETRANGECOUNT gives the size needed.
        if (!out || static_cast<int>(wParam) < count) return 0;
        for (int i = 0; i < count; ++i) out[i] = KwSpread_OutRange(sp, *KwSpread_RangeAt(sp, i));
        return 1;
    }
    case KWSPM_GETRANGECOUNT: return sp->ranges->count;
    case KWSPM_SETRANGES:
        return SetRanges(sp, static_cast<UINT>(wParam), reinterpret_cast<const KwSpreadRange *>(lParam));
    case KWSPM_GETSELECTION: return GetSelection(sp, reinterpret_cast<KwSpreadSelection *>(lParam));
    case KWSPM_SETSELECTION: return SetSelection(sp, reinterpret_cast<const KwSpreadSelection *>(lParam));
    case KWSPM_GETIDEALSIZE:
        return IdealSize(sp, reinterpret_cast<const SIZE *>(wParam), reinterpret_cast<SIZE *>(lParam));
    case KWSPM_SHOWSCROLLBARS:
        if (wParam) sp->optA &= ~KWSPA_NOHSCROLL;
        else sp->optA |= KWSPA_NOHSCROLL;
        if (lParam) sp->optA &= ~KWSPA_NOVSCROLL;
        else sp->optA |= KWSPA_NOVSCROLL;
        return 0;
    case KWSPM_FREECONTROLS: KwSpread_FreeControls(sp, FALSE); return 0;
    case KWSPM_GETROWHEIGHT: return sp->rowHeight;
    case KWSPM_GETROWRECT: {
        RECT *rc = reinterpret_cast<RECT *>(lParam);
        if (rc) KwSpread_GetRowRect(sp, KwSpread_InRow(sp, static_cast<UINT>(wParam)), rc);
        return 0;
    }
    case KWSPM_GETCOLUMNRECT: {
        RECT *rc = reinterpret_cast<RECT *>(lParam);
        if (rc) KwSpread_GetColumnRect(sp, static_cast<UINT>(wParam), rc);
        return 0;
    }
    case KWSPM_ENABLESCROLLBAR:
        EnableScrollBar(sp->hwnd, LOWORD(wParam), static_cast<UINT>(lParam));
        return 0;
    default:
        return 0;
    }
}

static LRESULT HandleMessage(KwSpreadInstance *sp, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Entry point for every grid message, also called directly by KwSpreadEdit_WndProc for navigation
// keys. It is the one place that raises and lowers the nesting depth, so work on the instance has
// to pass through here to be protected from an early release.
LRESULT CALLBACK KwSpread_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    KwSpreadInstance *sp = KwSpread_FromWindow(hwnd);
    // Tested before the null check, because at WM_CREATE there is no instance yet. Messages sent
    // even earlier, such as WM_NCCREATE, fall through to the default procedure.
    if (msg == WM_CREATE) return OnCreate(hwnd, reinterpret_cast<const CREATESTRUCTW *>(lParam));
    if (!sp) return DefWindowProcW(hwnd, msg, wParam, lParam);
    ++sp->depth;
    LRESULT r = HandleMessage(sp, hwnd, msg, wParam, lParam);
    // If an owner's callback destroys the grid during a click, WM_DESTROY runs at depth 2 and
    // returns to 1, so nothing is freed; the click then returns to 0 and releases. The result was
    // saved in r, since sp must not be touched after this.
    if (--sp->depth == 0 && sp->destroyed) Release(sp);
    return r;
}

// Splits messages in three steps: the grid's own range, the mouse range, then the switch. Message
// numbers above 2024 that belong to the grid, if any, have to be listed in the switch.
static LRESULT HandleMessage(KwSpreadInstance *sp, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_USER && msg <= 2024) return KwSpread_ApiMessage(sp, msg, wParam, lParam);
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSEWHEEL) {
        LRESULT r = KwSpread_OnMouse(sp, msg, wParam, lParam);
        // An owner's callback may have destroyed the grid during the mouse message. The memory is
        // still there, but the tooltip was already taken down and must not be brought back.
        if (!sp->destroyed) KwSpread_UpdateTooltip(sp);
        return r;
    }
    switch (msg) {
    case WM_DESTROY:
        OnDestroy(hwnd, sp);
        return 0;
    case WM_SIZE:
        OnSize(sp, wParam, lParam);
        return 0;
    case WM_SETFOCUS:
        if (sp->hwndEdit) {
            if (IsWindowVisible(sp->hwndEdit)) SetFocus(sp->hwndEdit);
            // Focus returning from the grid's own edit is no change for the owner: WM_KILLFOCUS
            // stayed silent when it went there, so the notification and the flag are skipped here
            // too.
            if (reinterpret_cast<HWND>(wParam) == sp->hwndEdit) return 0;
        }
        KwSpread_Notify(sp, KWSPN_SETFOCUS, sp->currentRow, sp->currentColumn, -1, -1);
        sp->optA |= KWSPA_FOCUS;
        KwSpread_InvalidateRanges(sp);
        KwSpread_InvalidateCurrentFrame(sp, sp->currentRow, sp->currentColumn);  // it may lie outside them
        return 0;
    case WM_KILLFOCUS:
        if (sp->hwndEdit && reinterpret_cast<HWND>(wParam) == sp->hwndEdit) return 0;
        KwSpread_InvalidateRanges(sp);
        KwSpread_InvalidateCurrentFrame(sp, sp->currentRow, sp->currentColumn);
        KwSpread_Notify(sp, KWSPN_KILLFOCUS, sp->currentRow, sp->currentColumn, -1, -1);
        sp->optA &= ~KWSPA_FOCUS;
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        return lParam ? DefWindowProcW(hwnd, msg, wParam, lParam) : 0;
    case WM_PAINT:
        KwSpread_OnPaint(sp);
        return 0;
    case WM_ERASEBKGND:
        return KwSpread_OnEraseBkgnd(sp, reinterpret_cast<HDC>(wParam));
    case WM_SYSCOLORCHANGE:
        sp->metricsDirty = 1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_THEMECHANGED:
        // Cached paint objects belong to the old theme, so they are dropped before the repaint is
        // requested.
        KwSpread_DropPaintCaches(sp);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SHOWWINDOW:
        if (wParam) KwSpread_SetCurrentCell(sp, sp->currentRow, sp->currentColumn, FALSE);
        return 0;
    case WM_CANCELMODE:
        // The mouse procedure is given an Esc key, so a drag in progress ends as if the user had
        // cancelled it; the default procedure then releases the capture.
        if (sp->mouseProc) sp->mouseProc(sp, WM_KEYDOWN, VK_ESCAPE, 0);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_CAPTURECHANGED:
        KwSpread_OnCaptureChanged(sp, reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_SETCURSOR:
        // The handle test leaves the cursor over the child edit to the edit itself. A drag cursor
        // takes precedence over the hit area, which WM_NCHITTEST keeps up to date; an area outside
        // 0 to 3 uses the arrow in slot 0.
        if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(lParam) == HTCLIENT) {
            int area = sp->hitArea >= 0 && sp->hitArea <= 3 ? sp->hitArea : 0;
            SetCursor(sp->dragCursor ? sp->dragCursor : g_KwSpreadCursors[area]);
            return TRUE;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_MOUSEACTIVATE:
        // If the grid's top-level window is not active, the click activates it and is then
        // discarded, so it does not change the selection by accident. KWSPX_CLICKTHROUGH lets that
        // click act.
        if (!(sp->optC & KWSPX_CLICKTHROUGH) && GetActiveWindow() != GetAncestor(hwnd, GA_ROOT))
            return MA_ACTIVATEANDEAT;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETFONT:
        sp->font = wParam ? reinterpret_cast<HFONT>(wParam) : KwGetUIFont(100);
        if (sp->hwndEdit) SendMessageW(sp->hwndEdit, WM_SETFONT, reinterpret_cast<WPARAM>(sp->font), 0);
        sp->metricsDirty = 1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(sp->font);
    case WM_CONTEXTMENU: {
        RECT rc = sp->rcEdit;
        POINT p = {rc.left + 3, rc.top + 3};
        // The menu belongs to the current cell, 3 pixels inside the edit rectangle. If that point
        // is outside the cell area, for example scrolled away, the top left of the cells is used.
        // The owner receives client coordinates.
        if (!PtInRect(&sp->rcCells, p)) p = {sp->rcCells.left + 3, sp->rcCells.top + 3};
        KwSpread_Notify(sp, KWSPN_CONTEXTMENU, sp->currentRow, sp->currentColumn, p.x, p.y);
        return 0;
    }
    case WM_NCCALCSIZE: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        // Both forms of this message have the window rectangle at the start of lParam, so one cast
        // serves both. The change follows the default calculation, which would otherwise overwrite
        // it.
        if ((sp->optA & KWSPA_BORDER) && lParam) reinterpret_cast<RECT *>(lParam)->left -= 1;
        return r;
    }
    case WM_NCHITTEST: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        // While the grid holds the capture, the hit area stays as it was when the drag began.
        if (r == HTCLIENT && GetCapture() != hwnd) {
            // Screen coordinates can be negative on a monitor left of or above the main one; the
            // cast to short keeps the sign, so 0xFFF6 reads as -10 and not 65526.
            POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ScreenToClient(hwnd, &p);
            KwSpread_OnHitTest(sp, p.x, p.y);
        }
        return r;
    }
    case WM_GETDLGCODE: {
        LRESULT code = sp->dlgCode & 0xFFFF;
        MSG *m = reinterpret_cast<MSG *>(lParam);
        if (m && wParam == VK_ESCAPE) {
            // During a capture the grid claims Esc, so that the key cancels the drag instead of
            // closing a surrounding dialog. The flag tested next takes that claim back.
            if (GetCapture() == hwnd) code |= DLGC_WANTALLKEYS;
            if (sp->dlgCode & 0x10000000) code &= ~DLGC_WANTALLKEYS;
        } else if (m && wParam == VK_RETURN && sp->mode != KWSP_MODE_EDITING) {
            // When nothing is being edited, Enter is left to the dialog, which can then press its
            // default button.
            code &= ~DLGC_WANTALLKEYS;
        }
        return code;
    }
    case WM_KEYDOWN:
        return KwSpread_OnKeyDown(sp, wParam, lParam);
    case WM_KEYUP:
        return 0;
    case WM_CHAR:
        if (sp->mode == KWSP_MODE_EDITING && sp->hwndEdit && wParam >= 32)
            SendMessageW(sp->hwndEdit, WM_CHAR, wParam, lParam);
        return 0;
    case WM_COMMAND:
        // Messages from the edit end here, so a notification from it cannot be mistaken for the
        // IDOK or IDCANCEL handled below.
        if (sp->hwndEdit && reinterpret_cast<HWND>(lParam) == sp->hwndEdit) {
            if (LOWORD(wParam) == KWSP_EDIT_ID && HIWORD(wParam) == EN_CHANGE) sp->editModified = 1;
            return 0;
        }
        if (LOWORD(wParam) == IDOK) {
            KwSpread_CommitEdit(sp);
            // The edit passes the lParam of its key message along, where this bit marks an
            // extended key, such as Enter on the numeric keypad; that key also moves down a row.
            // The move is posted, so it runs after the commit has returned.
            if (lParam & 0x1000000) PostMessageW(hwnd, WM_KEYDOWN, VK_DOWN, 0);
        } else if (LOWORD(wParam) == IDCANCEL) {
            KwSpread_CancelEdit(sp);
        }
        return 0;
    case WM_TIMER:
        if (wParam == 1 || wParam == 2) KwSpread_OnAutoScrollTimer(sp, static_cast<UINT>(wParam));
        else if (wParam == 3) KwSpread_UpdateTooltip(sp);
        return 0;
    case WM_HSCROLL:
        KwSpread_OnScroll(sp, SB_HORZ, wParam);
        return 0;
    case WM_VSCROLL:
        KwSpread_OnScroll(sp, SB_VERT, wParam);
        return 0;
    case WM_DROPFILES:
        PostMessageW(GetParent(hwnd), msg, wParam, lParam);
        return 0;
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
    case WM_DESTROYCLIPBOARD:
    case KWSPM_REDO:
    case KWSPM_SELECTALL:
        return KwSpread_Clipboard(sp, msg);
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The in-place edit: navigation keys go to the grid, Enter and Esc become commands.
LRESULT CALLBACK KwSpreadEdit_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND grid = GetParent(hwnd);
    // The edit can receive keys while hidden. Home, End, Left and Right then move in the grid; in
    // a visible edit they move the caret.
    BOOL visible = IsWindowVisible(hwnd);
    switch (msg) {
    case WM_GETDLGCODE:
        // Claims all keys, so that in a dialog Tab, Enter and Esc reach this procedure instead of
        // being used by the dialog.
        return (g_editProc ? CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam) : 0) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_TAB:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
            return KwSpread_WndProc(grid, msg, wParam, lParam);
        case VK_RETURN:
            // The key's lParam goes along because the grid reads the extended-key bit from it.
            return SendMessageW(grid, WM_COMMAND, IDOK, lParam);
        case VK_ESCAPE:
            return SendMessageW(grid, WM_COMMAND, IDCANCEL, lParam);
        case VK_HOME:
        case VK_END:
        case VK_LEFT:
        case VK_RIGHT:
            if (!visible) return KwSpread_WndProc(grid, msg, wParam, lParam);
            break;
        }
        break;
    case WM_KEYUP:
        // The release of a key is swallowed wherever its press was handed to the grid, so the EDIT
        // procedure does not see a release without its press.
        switch (wParam) {
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_UP:
        case VK_DOWN:
            return 0;
        case VK_HOME:
        case VK_END:
        case VK_LEFT:
        case VK_RIGHT:
            if (!visible) return 0;
            break;
        }
        break;
    case WM_CHAR:
        if (!visible) return 0;
        if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_TAB) return 0;  // no beep
        break;
    }
    if (g_editProc) return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Has to succeed before the first grid is created. It may be called again: classes that already
// exist are kept, and the cursors are simply loaded anew.
KWAPI BOOL WINAPI SpreadInitialize(HINSTANCE instance, LPCWSTR className)
{
    if (!className) return FALSE;
    LoadCursors();
    WNDCLASSW wc = {};
    if (!GetClassInfoW(instance, kEditClass, &wc)) {
        WNDCLASSW edit = {};
        // The new class starts as a copy of the system EDIT class, so it keeps the extra window
        // bytes that the EDIT procedure depends on; only the identity, the style and the procedure
        // are changed.
        if (!GetClassInfoW(nullptr, L"EDIT", &edit)) return FALSE;
        // Saved before the field is replaced two lines below; otherwise the edit procedure would
        // end up calling itself.
        g_editProc = edit.lpfnWndProc;
        edit.style |= CS_GLOBALCLASS;
        edit.lpfnWndProc = KwSpreadEdit_WndProc;
        edit.hInstance = instance;
        edit.lpszClassName = kEditClass;
        edit.lpszMenuName = nullptr;
        if (!RegisterClassW(&edit)) return FALSE;
    } else if (!g_editProc) {
        WNDCLASSW edit = {};
        // The class already exists but the system procedure is not known here, so it is fetched
        // again; without it, edits would be handled by DefWindowProcW alone.
        if (GetClassInfoW(nullptr, L"EDIT", &edit)) g_editProc = edit.lpfnWndProc;
    }
    if (GetClassInfoW(instance, className, &wc)) return TRUE;
    WNDCLASSW grid = {};
    // CS_DBLCLKS is needed for the window to receive double-click messages at all; CS_GLOBALCLASS
    // makes the class usable by other modules of the process.
    grid.style = CS_GLOBALCLASS | CS_DBLCLKS;
    grid.lpfnWndProc = KwSpread_WndProc;
    grid.hInstance = instance;
    grid.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    grid.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    grid.lpszClassName = className;
    return RegisterClassW(&grid) != 0;
}

// Removes the grid class only; the edit class and g_editProc stay in place. Windows refuses the
// call while a window of the class still exists, and the result is then FALSE.
KWAPI BOOL WINAPI SpreadTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

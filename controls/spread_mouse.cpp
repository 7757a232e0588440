// Spread grid: hit areas, the mouse procedures of cells, column borders, column headers and row
// headers, drag selection, row and column drags, button cells, auto-scroll and the wheel.
#include "controls/spread_internal.h"

namespace {

// Shared by every grid of the process: one press or drag at a time on the one UI thread.
UINT g_pressedColumn = KWSP_HEADER;  // the column of the last column-header press
// It has static storage and so starts out zeroed: its null hwndTarget makes EndMiddleScroll do
// nothing until a first session has been set up.
tKWAUTOSCROLL g_middleScroll;        // the middle-button auto-scroll session

// The words are read as signed, because a captured mouse also reports points left of or above the
// client area: 0xFFFB is -5 here, not 65531.
POINT PointOf(LPARAM lParam) { return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}; }

BOOL HasCapture(KwSpreadInstance *sp) { return GetCapture() == sp->hwnd; }

BOOL AnyButton(WPARAM keys) { return (keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0; }

void RepaintCell(KwSpreadInstance *sp, UINT row, UINT column) { KwSpread_InvalidateCell(sp, row, column, KWSPR_CELL); }

// Pulls the edges in by one pixel, so that the outermost pixels already count as outside. A span
// of 0 to 100 becomes 1 to 99, and as PtInRect leaves out the right edge, x = 99 is outside too.
RECT Shrunk(RECT rc)
{
    InflateRect(&rc, -1, -1);
    return rc;
}

// autoScrollTimer holds the id of the running timer, and 0 stands for none; the timer procedure
// and the capture handler read it that way too.
void KillAutoScroll(KwSpreadInstance *sp)
{
    if (sp->autoScrollTimer) KillTimer(sp->hwnd, static_cast<UINT_PTR>(sp->autoScrollTimer));
    sp->autoScrollTimer = 0;
}

void StartAutoScroll(KwSpreadInstance *sp, UINT id)
{
    // Setting a timer again restarts its period, so without this test a pointer that keeps moving
    // outside the area would keep putting the next step off.
    if (sp->autoScrollTimer) return;
    // The id is stored only if the timer was really created; after a failure the next mouse move
    // outside the area tries again.
    if (SetTimer(sp->hwnd, id, KWSP_AUTOSCROLL_MS, nullptr)) sp->autoScrollTimer = static_cast<int>(id);
}

// The common start of a press: focus, capture, the press point and the drag-start rectangle.
void BeginPress(KwSpreadInstance *sp, POINT p, const RECT &noScroll)
{
    // SetFocus sends its messages synchronously, so it runs before the capture is taken and before
    // the state of the new press is written.
    if (GetFocus() != sp->hwnd) SetFocus(sp->hwnd);
    SetCapture(sp->hwnd);
    sp->mouseFlags = 0;
    sp->press[0] = p.x;
    sp->press[1] = p.y;
    // Half of the system's drag size, rounded up. With a drag width of 4, dx is 2, and a press at
    // x = 100 gives 98 to 102: the pointer leaves at 102 on the right, but not before 97 on the
    // left, as PtInRect counts the left edge in.
    int dx = (GetSystemMetrics(SM_CXDRAG) + 1) / 2, dy = (GetSystemMetrics(SM_CYDRAG) + 1) / 2;
    sp->rcDragStart = {p.x - dx, p.y - dy, p.x + dx, p.y + dy};
    sp->rcAutoScroll = Shrunk(noScroll);
}

// Set while the grid lets the mouse go itself: the change of capture that follows is no loss.
BOOL g_lettingGo = FALSE;

void LetGo(KwSpreadInstance *sp)
{
    if (!HasCapture(sp)) return;
    // ReleaseCapture sends WM_CAPTURECHANGED before it returns. The flag is up for just that time,
    // so that KwSpread_OnCaptureChanged does not take a normal release for a loss and replay Esc.
    g_lettingGo = TRUE;
    ReleaseCapture();
    g_lettingGo = FALSE;
}

// Everything a press started ends here: release, Esc, WM_CANCELMODE and a capture taken away.
void EndPress(KwSpreadInstance *sp)
{
    KillAutoScroll(sp);
    sp->mouseFlags = 0;
    // BeginPress does not reset dragCursor, and HeaderMove takes a non-null one for an armed
    // column move. Left standing, it would turn the next header press into a move.
    sp->dragCursor = nullptr;
    SetRectEmpty(&sp->rcDragStart);
    SetRectEmpty(&sp->rcDrop);
    // The capture goes last, when flags, timer and rectangles are already back at rest.
    LetGo(sp);
}

void CancelPress(KwSpreadInstance *sp)
{
    if (!HasCapture(sp) && !sp->mouseFlags) return;  // an image button holds no capture
    ClipCursor(nullptr);
    EndPress(sp);
    // A cancelled press may leave a button drawn as pressed or other drag marks behind, so the
    // whole client area is repainted rather than single cells.
    InvalidateRect(sp->hwnd, nullptr, TRUE);
}

// Leaving the drag-start rectangle with a button down starts a drag; a press on a selected item
// where item drags are allowed becomes an item drag, which the owner may take over.
void CheckDragStart(KwSpreadInstance *sp, POINT p, WPARAM keys, BOOL itemDragAllowed)
{
    if (!HasCapture(sp) || !AnyButton(keys) || (sp->mouseFlags & KWSPMS_DRAGGING) || PtInRect(&sp->rcDragStart, p))
        return;
    // The flag stays set until the press ends, and the test above returns while it is set; the
    // owner therefore gets at most one begin-drag notification for a press.
    sp->mouseFlags |= KWSPMS_DRAGGING;
    if ((sp->mouseFlags & KWSPMS_PRESSONSELECTED) && itemDragAllowed) {
        sp->mouseFlags |= KWSPMS_ITEMDRAG;
        UINT code = (keys & MK_LBUTTON) ? KWSPN_BEGINDRAG : KWSPN_BEGINOTHERDRAG;
        // A zero answer leaves the drag to the grid, which marks it as tracked. Any other answer
        // leaves KWSPMS_ITEMDRAG standing alone, and the move and release code reads that as a
        // drag run by the owner.
        if (KwSpread_NotifyAtPoint(sp, code, p.x, p.y) == 0) sp->mouseFlags |= KWSPMS_TRACKEDDRAG;
    }
}

RECT CellAreaWithColumnHeader(KwSpreadInstance *sp)
{
    RECT rc = sp->rcCells;
    // The header strip is counted in, since a drag along the column header would otherwise be
    // outside from its first move and start scrolling.
    rc.top = 0;
    return rc;
}

RECT CellAreaWithRowHeader(KwSpreadInstance *sp)
{
    RECT rc = sp->rcCells;
    rc.left = 0;
    return rc;
}

// The drop area of row and column moves: the cell area with its headers, from the window's corner.
RECT DropArea(KwSpreadInstance *sp) { return {0, 0, sp->rcCells.right, sp->rcCells.bottom}; }

BOOL SomeRangeSpansColumns(KwSpreadInstance *sp)
{
    for (int i = 0; i < sp->ranges->count; ++i) {
        const KwSpreadRange *r = KwSpread_RangeAt(sp, i);
        if (r->uFirstColumn != r->uLastColumn) return TRUE;
    }
    return FALSE;
}

// Ctrl-click with several ranges allowed: the cell leaves the range holding it, or becomes a range.
void ToggleCell(KwSpreadInstance *sp, UINT row, UINT column)
{
    const KwSpreadRange *first = sp->ranges->count ? KwSpread_RangeAt(sp, 0) : nullptr;
    // Without multi-row selection the click is pulled into the row of the first range. If that
    // range starts in row 2, a Ctrl-click at row 5, column 3 toggles the cell at row 2, column 3.
    if (first && !(sp->optB & KWSPS_MULTIROW)) row = first->uFirstRow;
    if (first && !(sp->optB & KWSPS_MULTICOLUMN)) column = first->uFirstColumn;
    // KWSP_WHOLEROW passes as the row of a whole column, and a row past the last one passes only
    // where appending is allowed.
    BOOL rowOk = row < sp->rowCount || (sp->optA & KWSPA_APPENDROW) || row == KWSP_WHOLEROW;
    if (!rowOk) return;
    // The open edit is committed before the current cell and the ranges change, while it still
    // belongs to the cell it was started in.
    KwSpread_CommitEdit(sp);
    sp->anchorRow = row;
    sp->anchorColumn = column;
    KwSpreadRange *holder = KwSpread_FindRange(sp, row, column);
    if (holder) {
        // Repainted before the removal, while the range still has its full extent; afterwards the
        // cell taken out would no longer be covered.
        KwSpread_InvalidateRange(sp, holder, FALSE);
        KwSpread_RemoveRowFromRange(sp, holder, row, column);
        // The range may have changed shape or gone, so no pointer to it is kept. Code that extends
        // a selection must cope with a null currentRange.
        sp->currentRange = nullptr;
    } else {
        KwSpreadRange one = {row, column, row, column};
        sp->currentRange = KwSpread_AddRange(sp, &one);
    }
    // The old current cell has to be invalidated before its coordinates are overwritten in the
    // next two lines.
    KwSpread_InvalidateCell(sp, sp->currentRow, sp->currentColumn, KWSPR_CELL);
    sp->currentRow = row;
    sp->currentColumn = column;
    KwSpread_InvalidateCell(sp, row, column, KWSPR_CELL | KWSPR_ROWHEADER | KWSPR_COLUMNHEADER);
    KwSpread_Notify(sp, KWSPN_CURCELLCHANGED, row, column, -1, -1);
    KwSpread_Notify(sp, KWSPN_SELCHANGED, row, column, -1, -1);
}

// ---- cells

struct ButtonCell {
    bool pressable;
    bool imageButton;   // kind 3: the column's button, the capture is given up at the press
    // The client point sent with the button-down notification, which can differ from the point
    // clicked.
    POINT notifyAt;
};

// Whether a left press at p lies on a button of the cell (row, column), and where 18 is reported.
ButtonCell ButtonAt(KwSpreadInstance *sp, UINT row, UINT column, POINT p)
{
    ButtonCell b = {false, false, p};
    RECT rc;
    // The bounds are tested before sp->columns is indexed. A row offered for appending lies at or
    // past rowCount and so has no button.
    if (row >= sp->rowCount || column >= sp->columnCount || !KwSpread_GetCellRect(sp, row, column, &rc)) return b;
    const KwSpreadColumn &col = sp->columns[column];
    if (col.pControl && col.pControl->dwKind == 3) {
        const LONG_PTR *w = col.pControl->lParam;
        RECT button = rc;
        // With bit 0x2 set, the button takes just the rightmost w[2] pixels; otherwise it fills
        // the cell. For a cell from 100 to 180 and a w[2] of 16 it starts at 164, and the
        // increments below let x = 180 count as a hit.
        if (w[0] & 0x2) button.left = rc.right - static_cast<int>(w[2]);
        ++button.right;
        ++button.bottom;
        b.imageButton = true;
        b.pressable = PtInRect(&button, p) != 0;
        b.notifyAt = {rc.left + 3, rc.bottom - 2};
        return b;
    }
    if (!(col.wFlags & (KWSPCOL_CHECKBOX | KWSPCOL_IMAGE))) return b;
    const KwSpreadCell *cell = sp->table.pfnGetCellText(&sp->table, row, column, KWSPQ_DISPLAY);
    // The column flag alone is not enough: the cell itself must be marked as a button, so cells of
    // one column can differ.
    if (!cell || !(cell->wFlags & KWSPC_BUTTON)) return b;
    b.pressable = true;
    // Image cells report their lower left corner; check boxes keep the clicked point set at the
    // top.
    if (col.wFlags & KWSPCOL_IMAGE) b.notifyAt = {rc.left, rc.bottom};
    return b;
}

// Runs after CellPress has dealt with the selection. A button press either stays open until
// CellRelease or, for an image button, may be finished here at once, depending on the owner's
// answer.
void PressButtonCell(KwSpreadInstance *sp, UINT row, UINT column, POINT p, BOOL alt)
{
    ButtonCell b = ButtonAt(sp, row, column, p);
    if (alt && b.imageButton) return;  // the alternative rules leave image buttons to the owner
    if (!b.pressable) {
        // Beside an image button: the press is over before it began.
        if (b.imageButton) {
            KwSpread_NotifyAtPoint(sp, KWSPN_BUTTONUP, p.x, p.y);
            RepaintCell(sp, row, column);
            // This drops the capture and the flags, so the button-up that follows finds neither in
            // CellRelease and is ignored; the owner has already had its notification.
            EndPress(sp);
        }
        return;
    }
    // Set before the capture is let go: KWSPMS_BUTTONPRESSED is what lets CellRelease accept a
    // release without capture.
    sp->mouseFlags |= KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT;
    RepaintCell(sp, row, column);
    if (b.imageButton) LetGo(sp);  // the owner may open a menu under the button
    LRESULT keep = KwSpread_Notify(sp, KWSPN_BUTTONDOWN, row, column, b.notifyAt.x, b.notifyAt.y);
    // A zero answer finishes the press of an image button here. A nonzero one leaves it drawn as
    // pressed until the release arrives or the press is cancelled.
    if (b.imageButton && !keep) {
        KwSpread_NotifyAtPoint(sp, (sp->mouseFlags & KWSPMS_DRAGGING) ? KWSPN_BUTTONDRAGGED : KWSPN_BUTTONUP, p.x,
                               p.y);
        sp->mouseFlags &= ~(KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT);
        RepaintCell(sp, row, column);
    }
}

UINT PressedRow(KwSpreadInstance *sp) { return KwSpread_RowFromY(sp, sp->press[1]); }
UINT PressedColumn(KwSpreadInstance *sp) { return KwSpread_ColumnFromX(sp, sp->press[0]); }

void CellPress(KwSpreadInstance *sp, UINT msg, WPARAM keys, POINT p, BOOL alt)
{
    BeginPress(sp, p, sp->rcScroll);
    UINT row = KwSpread_RowFromY(sp, p.y), column = KwSpread_ColumnFromX(sp, p.x);
    BOOL shift = (keys & MK_SHIFT) != 0, ctrl = (keys & MK_CONTROL) != 0;
    if (shift) sp->mouseFlags |= KWSPMS_SHIFT;
    if (ctrl) sp->mouseFlags |= KWSPMS_CTRL;
    // Looked up before the selection changes. A plain press selects the cell under the pointer,
    // and after that the test would be true for unselected cells as well.
    BOOL onSelected = KwSpread_FindRange(sp, row, column) != nullptr;
    if (onSelected) sp->mouseFlags |= KWSPMS_PRESSONSELECTED;
    if (shift && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN))) {
        KwSpread_InvalidateRanges(sp);
        // The range being extended survives and the others go. Without a current range all are
        // cleared, and the extension starts afresh.
        if (sp->currentRange) KwSpread_KeepOnlyRange(sp, sp->currentRange);
        else KwSpread_ClearRanges(sp);
        KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
    } else {
        BOOL plain = !shift && !ctrl;
        // Three presses leave the selection as it is: a plain one on a selected cell where
        // KWSPX_KEEPSELONPRESS is set, so that an item drag can begin; a right one on a selected
        // cell, so that the click applies to the whole selection; and a Ctrl press with several
        // ranges allowed, which CellRelease hands to ToggleCell.
        BOOL keep = (onSelected && plain && (sp->optC & KWSPX_KEEPSELONPRESS)) ||
                    (onSelected && plain && msg == WM_RBUTTONDOWN) || (ctrl && (sp->optC & KWSPX_MULTIRANGE));
        if (!keep) KwSpread_SetCurrentCellAtPoint(sp, p.x, p.y, TRUE);
    }
    if (msg == WM_LBUTTONDOWN) PressButtonCell(sp, row, column, p, alt);
}

void CellMove(KwSpreadInstance *sp, WPARAM keys, POINT p, BOOL alt)
{
    if (!HasCapture(sp)) return;
    CheckDragStart(sp, p, keys, (sp->optC & KWSPX_KEEPSELONPRESS) != 0);
    if (!(sp->mouseFlags & KWSPMS_DRAGGING)) return;
    // Once the pointer is outside, the timer does the work, and the button and selection code
    // below waits until it is back inside.
    if (!PtInRect(&sp->rcAutoScroll, p)) {
        // The alternative procedure starts no auto-scroll. For the other one an item drag takes
        // the header timer, which moves the view without extending the selection.
        if (!alt)
            StartAutoScroll(sp, (sp->mouseFlags & KWSPMS_ITEMDRAG) ? KWSP_TIMER_HEADERSCROLL : KWSP_TIMER_CELLSCROLL);
        return;
    }
    if (sp->mouseFlags & KWSPMS_BUTTONPRESSED) {
        UINT row = PressedRow(sp), column = PressedColumn(sp);
        BOOL over = KwSpread_RowFromY(sp, p.y) == row && KwSpread_ColumnFromX(sp, p.x) == column;
        BOOL hot = (sp->mouseFlags & KWSPMS_BUTTONHOT) != 0;
        // Acts just on a crossing of the cell's edge, so the owner gets one notification for each
        // time the pointer leaves or comes back, not one for each move.
        if (over != hot) {
            sp->mouseFlags ^= KWSPMS_BUTTONHOT;
            RepaintCell(sp, row, column);
            KwSpread_NotifyAtPoint(sp, over ? KWSPN_BUTTONDOWN : KWSPN_BUTTONLEAVE, p.x, p.y);
        }
    }
    if (!alt && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) && !(sp->mouseFlags & KWSPMS_ITEMDRAG))
        KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
}

void CellRelease(KwSpreadInstance *sp, UINT msg, POINT p)
{
    // An image button gave the capture up at its press; its release still belongs to the grid.
    if (!HasCapture(sp) && !(sp->mouseFlags & KWSPMS_BUTTONPRESSED)) return;
    // A copy, because the calls below notify the owner and clear flags, while the later tests need
    // the press as it was.
    UINT flags = sp->mouseFlags;
    if (!(flags & KWSPMS_DRAGGING)) {
        if ((flags & KWSPMS_CTRL) && (sp->optC & KWSPX_MULTIRANGE)) {
            // The toggle waits for the release, so that a Ctrl press which turns into a drag does
            // not toggle its cell.
            ToggleCell(sp, PressedRow(sp), PressedColumn(sp));
        } else if ((flags & KWSPMS_PRESSONSELECTED) && (sp->optC & KWSPX_KEEPSELONPRESS) &&
                   !(flags & (KWSPMS_SHIFT | KWSPMS_CTRL))) {
            // The selection that CellPress held back for a possible item drag is made now, since
            // no drag came of it.
            KwSpread_SetCurrentCellAtPoint(sp, p.x, p.y, TRUE);
        }
    }
    if (msg == WM_LBUTTONUP && (flags & KWSPMS_BUTTONPRESSED)) {
        UINT row = PressedRow(sp), column = PressedColumn(sp);
        // Cleared before the owner is told, so that code it runs from the notification no longer
        // finds the button pressed.
        sp->mouseFlags &= ~(KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT);
        KwSpread_NotifyAtPoint(sp, (flags & KWSPMS_DRAGGING) ? KWSPN_BUTTONDRAGGED : KWSPN_BUTTONUP, p.x, p.y);
        RepaintCell(sp, row, column);
        RepaintCell(sp, KwSpread_RowFromY(sp, p.y), KwSpread_ColumnFromX(sp, p.x));
    }
    // Reported at the press point, not the release point, so the click belongs to the cell that
    // was pressed even if the pointer slid a little.
    if (msg == WM_RBUTTONUP) KwSpread_NotifyAtPoint(sp, KWSPN_RCLICK, sp->press[0], sp->press[1]);
    EndPress(sp);
}

LRESULT CellProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam, BOOL alt)
{
    LRESULT routed;
    // A control in the cell gets the message first and can use it up. The alternative procedure
    // skips this step.
    if (!alt && KwSpread_RouteToControl(sp, msg, wParam, lParam, &routed)) return routed;
    POINT p = PointOf(lParam);
    switch (msg) {
    case WM_LBUTTONDBLCLK: KwSpread_NotifyAtPoint(sp, KWSPN_DBLCLK, p.x, p.y); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: CellPress(sp, msg, wParam, p, alt); return 0;
    case WM_MOUSEMOVE: CellMove(sp, wParam, p, alt); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: CellRelease(sp, msg, p); return 0;
    case WM_KEYDOWN: if (wParam == VK_ESCAPE) CancelPress(sp); return 0;
    default: return KwSpread_DefMouseProc(sp, msg, wParam, lParam);
    }
}

// ---- column border: resizing with an inverted line

UINT g_resizeColumn = KWSP_HEADER;
// The smallest client x the dragged border may take. It is set at the press and applied again on
// moves and at the release.
int g_resizeClipLeft = 0;
HWND g_resizing = nullptr;  // the grid whose column border is being dragged

// Inverting the same three pixel columns twice restores them, so this both draws and erases. Each
// line drawn must be erased at the same x, which is why that x is kept in resizeLine[0].
void InvertLine(KwSpreadInstance *sp, int x)
{
    RECT client;
    GetClientRect(sp->hwnd, &client);
    HDC hdc = GetDC(sp->hwnd);
    if (!hdc) return;
    HGDIOBJ old = SelectObject(hdc, GetStockObject(GRAY_BRUSH));
    PatBlt(hdc, x - 1, 0, 3, client.bottom, PATINVERT);
    SelectObject(hdc, old);
    ReleaseDC(sp->hwnd, hdc);
}

// The left edge of a column: the right edge of what stands before it.
int ColumnLeftEdge(KwSpreadInstance *sp, UINT column)
{
    RECT rc;
    if (!KwSpread_GetColumnRect(sp, column, &rc)) return sp->rowHeaderWidth;
    return rc.left - 1;
}

void BorderPress(KwSpreadInstance *sp, WPARAM keys, POINT p)
{
    KwSpread_CommitEdit(sp);
    // BeginPress is not used here: a resize has no drag-start rectangle and does not auto-scroll.
    SetCapture(sp->hwnd);
    sp->mouseFlags = 0;
    sp->press[0] = p.x;
    sp->press[1] = p.y;
    // KwSpread_OnHitTest left here the column whose right edge is the border under the pointer.
    UINT column = static_cast<UINT>(sp->hotColumn);
    BOOL shift = (keys & MK_SHIFT) != 0;
    if (shift) {
        // A hidden column right of the border can be pulled open.
        UINT fixed = sp->fixedColumns < sp->columnCount ? sp->fixedColumns : sp->columnCount;
        for (UINT c = column + 1; c < sp->columnCount; ++c) {
            // Columns scrolled out of view between the fixed ones and the scroll position do not
            // stand next to the border, so they are passed over.
            if (c >= fixed && c < static_cast<UINT>(sp->hscroll.position)) continue;
            // Takes the last of a run of columns narrower than 2 pixels. With columns 3 and 4
            // hidden, a Shift press on the border of column 2 picks 4, as the visible column 5
            // ends the search.
            if (sp->columns[c].sPixelWidth >= 2) break;
            column = c;
        }
    }
    g_resizeColumn = column;
    RECT client;
    GetClientRect(sp->hwnd, &client);
    // Without Shift the pointer stops 4 pixels right of the column's left edge, so a drag cannot
    // fold the column away: from an edge at 100, a column 60 wide pressed at 160 can go down to
    // 104, a width of 4. With Shift it can be closed to nothing.
    g_resizeClipLeft = ColumnLeftEdge(sp, column) + (shift ? 0 : 4);
    RECT clip = {g_resizeClipLeft, client.top, client.right, client.bottom};
    // ClipCursor takes screen coordinates; the rectangle is mapped as its two corner points.
    MapWindowPoints(sp->hwnd, nullptr, reinterpret_cast<POINT *>(&clip), 2);
    ClipCursor(&clip);
    // resizeOffset is how far the pointer stood from the border when it was hit, so the line falls
    // on the border itself and not under the pointer.
    sp->resizeLine[0] = p.x - sp->resizeOffset;
    InvertLine(sp, sp->resizeLine[0]);
    // Set once the line is on the screen, because CancelResize inverts the line whenever this
    // names the grid.
    g_resizing = sp->hwnd;
    SetFocus(sp->hwnd);
}

BOOL Resizing(KwSpreadInstance *sp) { return g_resizing == sp->hwnd; }

// The resize ends without a new width (Esc, WM_CANCELMODE, the capture taken): the line goes, the
// cursor is free again and everything repaints.
void CancelResize(KwSpreadInstance *sp)
{
    if (!Resizing(sp)) return;
    // Cleared first, so that a nested cancel finds no resize and does not invert the line a second
    // time, which would draw it again.
    g_resizing = nullptr;
    InvertLine(sp, sp->resizeLine[0]);
    ClipCursor(nullptr);
    EndPress(sp);
    InvalidateRect(sp->hwnd, nullptr, TRUE);
}

void BorderMove(KwSpreadInstance *sp, POINT p)
{
    if (!HasCapture(sp) || !Resizing(sp)) return;
    // The clamp repeats the cursor's limit, as a move can carry a position from outside the clip
    // rectangle.
    int x = p.x < g_resizeClipLeft ? g_resizeClipLeft : p.x;
    InvertLine(sp, sp->resizeLine[0]);
    sp->resizeLine[0] = x - sp->resizeOffset;
    InvertLine(sp, sp->resizeLine[0]);
}

void BorderRelease(KwSpreadInstance *sp, POINT p)
{
    if (!HasCapture(sp) || !Resizing(sp)) return;
    g_resizing = nullptr;
    InvertLine(sp, sp->resizeLine[0]);
    // The cursor is confined; a position from elsewhere is held to the same edge.
    int x = p.x < g_resizeClipLeft ? g_resizeClipLeft : p.x;
    UINT column = g_resizeColumn;
    // A release at the x of the press is a plain click and sets no width. The column index is
    // tested as well, since the columns may have changed since the press.
    if (x != sp->press[0] && column < sp->columnCount) {
        // The width changes by the distance moved, so it does not matter where in the border zone
        // the press fell: a column of 60 pressed at 161 and released at 181 becomes 80.
        int width = sp->columns[column].sPixelWidth + (x - sp->press[0]);
        KwSpread_SetColumnWidth(sp, column, width < 0 ? 0 : width);
        sp->metricsDirty = 1;
        InvalidateRect(sp->hwnd, nullptr, TRUE);
    }
    ClipCursor(nullptr);
    EndPress(sp);
}

void BorderDoubleClick(KwSpreadInstance *sp)
{
    UINT column = static_cast<UINT>(sp->hotColumn);
    if (column >= sp->columnCount) return;
    // The table is asked first; zero means it has no width to offer, and the grid then measures
    // for itself. If that gives zero too, the column stays as it is.
    int width = sp->table.pfnGetBestFitWidth(&sp->table, column);
    if (!width) width = KwSpread_BestFitWidth(sp, column);
    if (!width) return;
    // The fitted width has a floor of 8 pixels, which a border drag does not have.
    KwSpread_SetColumnWidth(sp, column, width < 8 ? 8 : width);
    RECT client;
    GetClientRect(sp->hwnd, &client);
    // Widths, cell area and scroll bars are brought up to date at once here, where BorderRelease
    // just sets metricsDirty.
    KwSpread_CalcColumnWidths(sp, sp->columns, sp->columnCount, client.right);
    KwSpread_UpdateCellArea(sp);
    KwSpread_UpdateScrollBars(sp);
    InvalidateRect(sp->hwnd, nullptr, TRUE);
}

// ---- column header

BOOL ColumnSelectedWhole(KwSpreadInstance *sp, UINT column)
{
    // A whole column is held as a range in row KWSP_WHOLEROW, so a selection of ordinary cells in
    // the column does not count.
    return column != KWSP_HEADER && KwSpread_FindRange(sp, KWSP_WHOLEROW, column) != nullptr;
}

// A non-null dragCursor is the sign that a column move is armed; HeaderMove and HeaderRelease go
// by it.
void ArmColumnMove(KwSpreadInstance *sp)
{
    sp->rcDrop = DropArea(sp);
    sp->dragCursor = g_KwSpreadCursors[SomeRangeSpansColumns(sp) ? 5 : 4];  // UI cursors 19 and 18
}

void HeaderPress(KwSpreadInstance *sp, WPARAM keys, POINT p)
{
    BeginPress(sp, p, CellAreaWithColumnHeader(sp));
    UINT column = KwSpread_ColumnFromX(sp, p.x);
    // Kept as an index, not as a point: the columns may scroll during the drag, and the release
    // must still know which one was taken.
    g_pressedColumn = column;
    // Read before the branches below select the column, which would make the answer true for a
    // first press as well.
    BOOL selected = ColumnSelectedWhole(sp, column);
    if (selected) sp->mouseFlags |= KWSPMS_PRESSONSELECTED;
    if (keys & MK_SHIFT) sp->mouseFlags |= KWSPMS_SHIFT;
    // With column selection on, a column has to be selected before a press can move it, so the
    // first press selects and a later one arms the move. With it off, a press arms the move
    // directly where moving is allowed.
    if (sp->optB & KWSPS_COLUMNSELECT) {
        if ((keys & MK_SHIFT) && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)))
            KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
        else if ((sp->optB & KWSPS_MOVECOLUMNS) && selected)
            ArmColumnMove(sp);
        else
            KwSpread_SetCurrentCell(sp, KWSP_WHOLEROW, column, TRUE);
    } else if (sp->optB & KWSPS_MOVECOLUMNS) {
        ArmColumnMove(sp);
    }
}

// Whether a header press drags: a column move armed at the press, or an item drag of the selected
// column pressed. Any other press selects as the pointer moves, and is never a drag.
BOOL HeaderPressDrags(KwSpreadInstance *sp, BOOL itemDragAllowed)
{
    return sp->dragCursor || ((sp->mouseFlags & KWSPMS_PRESSONSELECTED) && itemDragAllowed);
}

void HeaderMove(KwSpreadInstance *sp, WPARAM keys, POINT p)
{
    if (!HasCapture(sp)) return;
    BOOL itemDragAllowed = (sp->optB & KWSPS_DRAGROWS) || (sp->optC & KWSPX_KEEPSELONPRESS);
    if (HeaderPressDrags(sp, itemDragAllowed)) CheckDragStart(sp, p, keys, itemDragAllowed);
    if (sp->dragCursor && (sp->mouseFlags & KWSPMS_DRAGGING)) {
        HCURSOR outside = g_KwSpreadCursors[(sp->optC & KWSPX_DRAGCURSOR) ? 12 : 13];
        SetCursor(PtInRect(&sp->rcDrop, p) ? sp->dragCursor : outside);
    }
    if ((sp->mouseFlags & KWSPMS_DRAGGING) && !PtInRect(&sp->rcAutoScroll, p)) {
        StartAutoScroll(sp, KWSP_TIMER_HEADERSCROLL);
        return;
    }
    // The left button is asked for because HeaderRightPress takes the capture too, and a move with
    // the right button down must not extend the selection.
    if (!(sp->mouseFlags & KWSPMS_DRAGGING) && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) &&
        (keys & MK_LBUTTON))
        KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
}

// Tells the owner of a move of g_pressedColumn; nothing is moved here. A target of KWSP_HEADER
// means the column was dropped outside the drop area.
void SendColumnDrop(KwSpreadInstance *sp, UINT target, POINT p)
{
    KwSpreadColumnDrop &d = sp->drop;
    d.hdr.hwndFrom = sp->hwnd;
    d.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(sp->hwnd));
    d.hdr.code = KWSPN_COLUMNDROP;
    d.uRow = KwSpread_OutRow(sp, KWSP_WHOLEROW);  // the header, as every notification gives it
    d.uTarget = target;
    d.x = p.x;
    d.y = p.y;
    d.uSource = g_pressedColumn;
    d.dwOne = 1;
    if (sp->owner) SendMessageW(sp->owner, WM_NOTIFY, d.hdr.idFrom, reinterpret_cast<LPARAM>(&d));
}

void HeaderRelease(KwSpreadInstance *sp, POINT p)
{
    if (!HasCapture(sp)) return;
    UINT column = KwSpread_ColumnFromX(sp, p.x);
    BOOL dragged = (sp->mouseFlags & KWSPMS_DRAGGING) != 0;
    // True when the owner took the drag over: an item drag that lacks the tracked flag. The grid
    // then reports no drop of its own.
    BOOL ownersDrag = (sp->mouseFlags & (KWSPMS_ITEMDRAG | KWSPMS_TRACKEDDRAG)) == KWSPMS_ITEMDRAG;
    if (dragged && sp->dragCursor && !ownersDrag) {
        BOOL whole = (sp->optB & KWSPS_COLUMNSELECT) != 0;
        if (PtInRect(&sp->rcDrop, p)) {
            // A drop that resolves to KWSP_HEADER, not a real column, counts as one on the first
            // column.
            UINT target = column == KWSP_HEADER ? 0 : column;
            if (whole) {
                // With column selection the selected columns are what is being moved, so a drop on
                // one of them is no move and is not reported.
                if (!ColumnSelectedWhole(sp, target)) KwSpread_NotifyAtPoint(sp, KWSPN_COLUMNDROP, p.x, p.y);
            } else if (g_pressedColumn != target) {
                SendColumnDrop(sp, target, p);
            }
        } else if (!whole) {
            SendColumnDrop(sp, KWSP_HEADER, p);
        }
    } else if (!dragged) {
        // It counts as a click only if press and release fall on the same column; otherwise the
        // pointer's way was a selection, which gets its last extension here.
        if (column == g_pressedColumn) KwSpread_NotifyAtPoint(sp, KWSPN_COLHEADERCLICK, p.x, p.y);
        else if (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
    }
    EndPress(sp);
}

void HeaderRightPress(KwSpreadInstance *sp, WPARAM keys, POINT p)
{
    // BeginPress would wipe the flags and the press point of a left press or drag still under way.
    if ((keys & MK_LBUTTON) || (sp->mouseFlags & KWSPMS_DRAGGING)) return;
    BeginPress(sp, p, CellAreaWithColumnHeader(sp));
    UINT column = KwSpread_ColumnFromX(sp, p.x);
    // A column already selected whole keeps the selection, so that a right click can apply to
    // several columns.
    if (!ColumnSelectedWhole(sp, column)) KwSpread_SetCurrentCell(sp, KWSP_WHOLEROW, column, TRUE);
}

void HeaderRightRelease(KwSpreadInstance *sp)
{
    if (!HasCapture(sp)) return;
    KwSpread_NotifyAtPoint(sp, KWSPN_RCLICK, sp->press[0], sp->press[1]);
    EndPress(sp);
}

// ---- row header

BOOL RowSelectedWhole(KwSpreadInstance *sp, UINT row)
{
    return row != KWSP_WHOLEROW && KwSpread_FindRange(sp, row, KWSP_HEADER) != nullptr;
}

void InvalidateBoundary(KwSpreadInstance *sp, int boundary)
{
    if (boundary < 0) return;
    UINT b = static_cast<UINT>(boundary);
    KwSpread_InvalidateCell(sp, b, 0, KWSPR_ROW);
    // Boundary b lies between rows b - 1 and b, and its mark touches both: for boundary 3 rows 2
    // and 3 are repainted, for boundary 0 just row 0.
    if (b > 0) KwSpread_InvalidateCell(sp, b - 1, 0, KWSPR_ROW);
}

// Both the old and the new boundary are repainted, so the old one must be read before it is
// overwritten. Passing -1 takes the mark away.
void MoveDropTarget(KwSpreadInstance *sp, int boundary)
{
    if (boundary == sp->dropTarget) return;
    InvalidateBoundary(sp, sp->dropTarget);
    sp->dropTarget = boundary;
    InvalidateBoundary(sp, boundary);
}

void RowHeaderPress(KwSpreadInstance *sp, WPARAM keys, POINT p, BOOL alt)
{
    if (GetFocus() != sp->hwnd) SetFocus(sp->hwnd);
    sp->mouseFlags = 0;
    sp->press[0] = p.x;
    sp->press[1] = p.y;
    // Without row selection no capture is taken. The press point is stored all the same, because
    // RowHeaderRelease reports a right click from it.
    if (!(sp->optB & KWSPS_ROWSELECT)) return;
    BeginPress(sp, p, CellAreaWithRowHeader(sp));
    BOOL shift = (keys & MK_SHIFT) != 0, ctrl = (keys & MK_CONTROL) != 0;
    if (shift) sp->mouseFlags |= KWSPMS_SHIFT;
    if (ctrl) sp->mouseFlags |= KWSPMS_CTRL;
    UINT row = KwSpread_RowFromY(sp, p.y);
    BOOL extend = shift && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN));
    if (extend) {
        KwSpread_InvalidateRanges(sp);
        if (sp->currentRange) KwSpread_KeepOnlyRange(sp, sp->currentRange);
        else KwSpread_ClearRanges(sp);
        KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
    }
    BOOL keep = FALSE;
    if (RowSelectedWhole(sp, row)) {
        sp->mouseFlags |= KWSPMS_PRESSONSELECTED;
        keep = (sp->optC & KWSPX_KEEPSELONPRESS) != 0;
    }
    // A Shift press has already extended the selection above, and a Ctrl press is left to
    // ToggleCell at the release; setting the current cell here would undo the one and get ahead of
    // the other.
    BOOL hold = (shift && (sp->optB & KWSPS_MULTIROW)) || (ctrl && (sp->optC & KWSPX_MULTIRANGE));
    if (!hold && (row < sp->rowCount || (sp->optA & KWSPA_APPENDROW))) {
        KwSpread_SetCurrentCellAtPoint(sp, p.x, p.y, !keep);
    } else if (alt && extend && row != KWSP_WHOLEROW && row <= KwSpread_LastAllowedRow(sp)) {
        // The alternative rules move the current cell along with a Shift extension, as the keys do.
        KwSpread_SetCurrentCell(sp, row, KWSP_HEADER, FALSE);
    }
    if (sp->optB & KWSPS_DRAGROWS) {
        // Reset by hand, so that MoveDropTarget sees a change and paints the mark even at the
        // boundary used last.
        sp->dropTarget = -1;
        MoveDropTarget(sp, static_cast<int>(KwSpread_RowBoundaryFromY(sp, p.y)));
        sp->dragCursor = g_KwSpreadCursors[SomeRangeSpansColumns(sp) ? 7 : 6];  // UI cursors 21 and 20
    }
}

void RowHeaderMove(KwSpreadInstance *sp, WPARAM keys, POINT p)
{
    if (!HasCapture(sp)) return;
    CheckDragStart(sp, p, keys, (sp->optB & KWSPS_DRAGROWS) || (sp->optC & KWSPX_KEEPSELONPRESS));
    if (!(sp->mouseFlags & KWSPMS_DRAGGING)) return;
    BOOL outside = !PtInRect(&sp->rcAutoScroll, p);
    if (sp->mouseFlags & KWSPMS_TRACKEDDRAG) {
        // Worked out again on each tracked move, as RowHeaderRelease tests the drop against the
        // rectangle of the last one.
        sp->rcDrop = DropArea(sp);
        MoveDropTarget(sp, static_cast<int>(KwSpread_RowBoundaryFromY(sp, p.y)));
        SetCursor(PtInRect(&sp->rcDrop, p) && sp->dragCursor ? sp->dragCursor : g_KwSpreadCursors[13]);
        if (outside) StartAutoScroll(sp, KWSP_TIMER_HEADERSCROLL);
        return;
    }
    if (sp->mouseFlags & KWSPMS_ITEMDRAG) return;  // the owner's drag
    // An ordinary drag from the row header selects rows, so outside the area it takes the cell
    // timer, which extends the range as it scrolls.
    if (outside) StartAutoScroll(sp, KWSP_TIMER_CELLSCROLL);
    else if (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
}

void RowHeaderRelease(KwSpreadInstance *sp, UINT msg, POINT p)
{
    if (!HasCapture(sp)) {
        // With row selection off the press took no capture, so its right click is reported here;
        // other releases without capture are dropped.
        if (msg == WM_RBUTTONUP && !(sp->optB & KWSPS_ROWSELECT))
            KwSpread_NotifyAtPoint(sp, KWSPN_RCLICK, sp->press[0], sp->press[1]);
        return;
    }
    UINT flags = sp->mouseFlags;
    UINT pressedRow = KwSpread_RowFromY(sp, sp->press[1]);
    if ((flags & KWSPMS_TRACKEDDRAG) && (sp->optB & KWSPS_DRAGROWS)) {
        // Saved first, because the next line resets dropTarget to take the mark off the screen.
        int target = sp->dropTarget;
        MoveDropTarget(sp, -1);
        // The boundary numbered like the pressed row is that row's own upper edge. Row 4 dropped
        // at boundary 4 would stay where it is, so the owner hears nothing.
        if (PtInRect(&sp->rcDrop, p) && static_cast<UINT>(target) != pressedRow)
            KwSpread_NotifyAtPoint(sp, KWSPN_ROWDROP, p.x, p.y);
    } else if ((flags & KWSPMS_DRAGGING) && !(flags & KWSPMS_ITEMDRAG)) {
        if (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
    } else if (!(flags & KWSPMS_DRAGGING)) {
        if ((flags & KWSPMS_CTRL) && (sp->optC & KWSPX_MULTIRANGE))
            ToggleCell(sp, pressedRow, KWSP_HEADER);
        else if ((flags & KWSPMS_PRESSONSELECTED) && (sp->optC & KWSPX_KEEPSELONPRESS))
            KwSpread_SetCurrentCellAtPoint(sp, sp->press[0], sp->press[1], TRUE);
    }
    MoveDropTarget(sp, -1);
    // The press ends before the right click is reported, so a menu the owner opens then finds the
    // mouse free. The press point outlives EndPress and can still be used.
    EndPress(sp);
    if (msg == WM_RBUTTONUP) KwSpread_NotifyAtPoint(sp, KWSPN_RCLICK, sp->press[0], sp->press[1]);
}

LRESULT RowHeaderProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam, BOOL alt)
{
    POINT p = PointOf(lParam);
    switch (msg) {
    case WM_LBUTTONDBLCLK: KwSpread_NotifyAtPoint(sp, KWSPN_ROWHEADERDBLCLK, p.x, p.y); return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: RowHeaderPress(sp, wParam, p, alt); return 0;
    case WM_MOUSEMOVE: RowHeaderMove(sp, wParam, p); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: RowHeaderRelease(sp, msg, p); return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            // The mark is removed here because CancelPress knows nothing of dropTarget; a later
            // press would otherwise start with a stale boundary.
            MoveDropTarget(sp, -1);
            CancelPress(sp);
        }
        return 0;
    default: return KwSpread_DefMouseProc(sp, msg, wParam, lParam);
    }
}

// ---- middle button and wheel

void StartMiddleScroll(KwSpreadInstance *sp, POINT p)
{
    // A running session is ended before its structure is zeroed, as there is one structure for all
    // grids and ending needs its contents.
    if (g_middleScroll.fActive) KwWheel_AutoScrollTerminate(&g_middleScroll);
    tKWAUTOSCROLL &a = g_middleScroll;
    ZeroMemory(&a, sizeof a);
    a.hwndTarget = sp->hwnd;
    a.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(sp->hwnd, GWLP_HINSTANCE));
    a.xOrigin = p.x;
    a.yOrigin = p.y;
    a.fActive = TRUE;  // directions from the grid's scroll bars
    a.iDeadZone = a.iPeriod = a.iStep = a.iHorzRepeat = KW_WHEEL_DEFAULT;
    a.fInvalidate = TRUE;
    a.pfnScroll = nullptr;
    // Called last, when target, origin and settings are all filled in.
    KwWheel_AutoScrollInit(&a);
}

void EndMiddleScroll()
{
    if (g_middleScroll.hwndTarget) KwWheel_AutoScrollTerminate(&g_middleScroll);
}

}  // namespace

LRESULT KwSpread_DefMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_KEYDOWN) return 0;  // Esc with nothing to end
    return DefWindowProcW(sp->hwnd, msg, wParam, lParam);
}

LRESULT KwSpread_CellMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CellProc(sp, msg, wParam, lParam, FALSE);
}

LRESULT KwSpread_CellMouseProcAlt(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CellProc(sp, msg, wParam, lParam, TRUE);
}

LRESULT KwSpread_ColumnBorderMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    POINT p = PointOf(lParam);
    switch (msg) {
    case WM_LBUTTONDOWN: BorderPress(sp, wParam, p); return 0;
    case WM_MOUSEMOVE: BorderMove(sp, p); return 0;
    case WM_LBUTTONUP: BorderRelease(sp, p); return 0;
    case WM_LBUTTONDBLCLK: BorderDoubleClick(sp); return 0;
    case WM_KEYDOWN: if (wParam == VK_ESCAPE) CancelResize(sp); return 0;
    default: return KwSpread_DefMouseProc(sp, msg, wParam, lParam);
    }
}

LRESULT KwSpread_ColumnHeaderMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    POINT p = PointOf(lParam);
    switch (msg) {
    case WM_LBUTTONDOWN: HeaderPress(sp, wParam, p); return 0;
    case WM_MOUSEMOVE: HeaderMove(sp, wParam, p); return 0;
    case WM_LBUTTONUP: HeaderRelease(sp, p); return 0;
    case WM_RBUTTONDOWN: HeaderRightPress(sp, wParam, p); return 0;
    case WM_RBUTTONUP: HeaderRightRelease(sp); return 0;
    case WM_LBUTTONDBLCLK: KwSpread_NotifyAtPoint(sp, KWSPN_COLHEADERDBLCLK, p.x, p.y); return 0;
    case WM_KEYDOWN: if (wParam == VK_ESCAPE) CancelPress(sp); return 0;
    default: return KwSpread_DefMouseProc(sp, msg, wParam, lParam);
    }
}

LRESULT KwSpread_RowHeaderMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return RowHeaderProc(sp, msg, wParam, lParam, FALSE);
}

LRESULT KwSpread_RowHeaderMouseProcAlt(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return RowHeaderProc(sp, msg, wParam, lParam, TRUE);
}

// Chooses the hit area, the column under the cursor and the mouse procedure for a client point.
void KwSpread_OnHitTest(KwSpreadInstance *sp, int x, int y)
{
    BOOL alt = (sp->optC & KWSPX_ALTMOUSE) != 0;
    // The row header is tested first, so the corner where both headers meet belongs to it.
    if (x < sp->rowHeaderWidth) {
        sp->hitArea = KWSP_HIT_ROWHEADER;
        sp->hotColumn = static_cast<int>(KWSP_HEADER);
        sp->mouseProc = alt ? KwSpread_RowHeaderMouseProcAlt : KwSpread_RowHeaderMouseProc;
        return;
    }
    // The pixel at columnHeaderHeight itself still counts as header: with a height of 20, y = 20
    // is header and y = 21 is cells.
    short area = y < sp->columnHeaderHeight + 1 ? KWSP_HIT_COLHEADER : KWSP_HIT_CELLS;
    // Only the column header has border zones; cells take the column under the pointer.
    BOOL resizable = (sp->optB & KWSPS_RESIZECOLUMNS) && area == KWSP_HIT_COLHEADER;
    int column = 0;
    // t counts down the distance left to the pointer as column widths are taken off; the extra 2
    // shifts it so that a border zone shows as 1 to 4. With a row header of 30 and a first column
    // of 60, the edge is at 90: x = 89 gives 1 and x = 92 gives 4, both border, while x = 93 gives
    // 5 and goes on to the next column.
    int t = x - sp->rowHeaderWidth + (resizable ? 2 : 0);
    UINT fixed = sp->fixedColumns < sp->columnCount ? sp->fixedColumns : sp->columnCount;
    for (UINT c = 0; c < sp->columnCount; ++c) {
        if (c >= fixed && c < static_cast<UINT>(sp->hscroll.position)) continue;
        int w = sp->columns[c].sPixelWidth;
        // Hidden columns are passed over, so a border belongs to the visible column on its left;
        // BorderPress reaches the hidden ones with Shift.
        if (w <= 0) continue;
        // Stored before the tests, so a point right of the last visible column still yields that
        // column.
        column = static_cast<int>(c);
        t -= w;
        if (t < 1) break;
        if (resizable && t < 5) {
            // From a pixel left of the column's right edge to two right of it: its border.
            area = KWSP_HIT_BORDER;
            // The pointer's distance from the true edge, from -1 to 2; BorderPress and BorderMove
            // subtract it to place the line.
            sp->resizeOffset = t - 2;
            break;
        }
    }
    sp->hitArea = area;
    sp->hotColumn = column;
    switch (area) {
    case KWSP_HIT_BORDER: sp->mouseProc = KwSpread_ColumnBorderMouseProc; break;
    case KWSP_HIT_COLHEADER: sp->mouseProc = KwSpread_ColumnHeaderMouseProc; break;
    default: sp->mouseProc = alt ? KwSpread_CellMouseProcAlt : KwSpread_CellMouseProc; break;
    }
}

void KwSpread_OnCaptureChanged(KwSpreadInstance *sp, HWND to)
{
    // Nothing to do when the grid keeps the mouse or LetGo is giving it up on purpose.
    if (to == sp->hwnd || g_lettingGo) return;
    LRESULT r;
    if (KwSpread_RouteToControl(sp, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(to), &r)) return;
    // Another window took the mouse in the middle of a press of the grid's own: it ends as Esc
    // ends it, since no release will come.
    if (Resizing(sp) || sp->mouseFlags || sp->autoScrollTimer) {
        // The Esc is made up, to reach the cancel code of the procedure that handles the press,
        // such as the row header's, which also clears its drop mark.
        if (sp->mouseProc) sp->mouseProc(sp, WM_KEYDOWN, VK_ESCAPE, 0);
        // Covers a resize when the current procedure is not the border's; if Esc has already ended
        // it, this returns at once.
        CancelResize(sp);
    }
}

LRESULT KwSpread_OnMouse(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    // The middle button messages go on to the mouse procedure below as well, unlike the wheel,
    // which returns here.
    case WM_MBUTTONDOWN: StartMiddleScroll(sp, PointOf(lParam)); break;
    case WM_MBUTTONUP: EndMiddleScroll(); break;
    case WM_MOUSEWHEEL:
        EndMiddleScroll();
        // The high word is the signed wheel turn: -120 gives direction 2, 120 gives 1.
        KwWheel_ScrollWindow(sp->hwnd, KW_WHEEL_DEFAULT, static_cast<short>(HIWORD(wParam)) < 0 ? 2 : 1,
                             KW_WHEEL_DEFAULT);
        return 0;
    default: break;
    }
    return sp->mouseProc ? sp->mouseProc(sp, msg, wParam, lParam) : KwSpread_DefMouseProc(sp, msg, wParam, lParam);
}

// One step of the drag auto-scroll (timer 1 for headers and item drags, 2 for cells).
void KwSpread_OnAutoScrollTimer(KwSpreadInstance *sp, UINT id)
{
    POINT p;
    // A timer message brings no mouse position, so the cursor is asked for directly.
    GetCursorPos(&p);
    ScreenToClient(sp->hwnd, &p);
    // A drag whose capture went elsewhere hears no release: it must not scroll on by itself.
    if (!sp->autoScrollTimer || !HasCapture(sp) || PtInRect(&sp->rcAutoScroll, p)) {
        KillTimer(sp->hwnd, id);
        sp->autoScrollTimer = 0;
        return;
    }
    BOOL cells = id == KWSP_TIMER_CELLSCROLL;
    UINT row, column;
    // A cell drag steps on from the moving corner of the current range; a header or item drag has
    // no such corner and steps from the first visible row and column.
    if (cells) {
        row = sp->currentRange ? sp->currentRange->uLastRow : sp->currentRow;
        column = sp->currentRange ? sp->currentRange->uLastColumn : sp->currentColumn;
    } else {
        row = static_cast<UINT>(sp->vscroll.position);
        column = static_cast<UINT>(sp->hscroll.position);
    }
    UINT lastRow = KwSpread_LastAllowedRow(sp), lastColumn = KwSpread_LastAllowedColumn(sp);
    UINT fixed = sp->fixedColumns < sp->columnCount ? sp->fixedColumns : sp->columnCount;
    BOOL vertical = (sp->optB & (KWSPS_MULTIROW | KWSPS_DRAGROWS)) != 0;
    BOOL horizontal = (sp->optB & (KWSPS_MULTICOLUMN | KWSPS_MOVECOLUMNS)) != 0;
    const RECT &a = sp->rcAutoScroll;
    if (vertical && p.y >= a.bottom) {
        // For headers the step down starts from the row after the visible page, so that a new row
        // comes into view; stepping from the top row would ask for one already visible.
        UINT from = cells ? row : static_cast<UINT>(sp->vscroll.position + sp->vscroll.page);
        if (from == KWSP_WHOLEROW) from = 0;
        row = KwSpread_NextRow(from, lastRow);
    } else if (vertical && p.y < a.top) {
        // Above row 0 comes the header, KWSP_WHOLEROW, which turns the drag into one over whole
        // columns. Where column selection is off, the check further down makes it row 0 again.
        row = (row == 0 || row == KWSP_WHOLEROW) ? KWSP_WHOLEROW : KwSpread_PreviousRow(row);
    }
    if (horizontal && p.x >= a.right) {
        UINT from = cells ? column : static_cast<UINT>(sp->hscroll.position + sp->hscroll.page);
        if (from == KWSP_HEADER) from = fixed;
        // Held at the last allowed column: with a last column of 9, a step from 9 stays at 9.
        column = from + 1 > lastColumn ? lastColumn : from + 1;
    } else if (horizontal && p.x < a.left) {
        // Scrolling left ends at the first column after the fixed ones. A cell drag with
        // multi-column selection then follows the pointer itself, which can reach into the fixed
        // columns.
        if (column == KWSP_HEADER || column <= fixed) {
            KillTimer(sp->hwnd, id);
            sp->autoScrollTimer = 0;
            if (cells && (sp->optB & KWSPS_MULTICOLUMN)) {
                SetRectEmpty(&sp->rcAutoScroll);
                KwSpread_ExtendSelectionToPoint(sp, p.x, p.y);
            }
            return;
        }
        --column;
    }
    if (row == KWSP_WHOLEROW && !(sp->optB & KWSPS_COLUMNSELECT)) row = 0;
    if (column == KWSP_HEADER && !(sp->optB & KWSPS_ROWSELECT)) column = fixed;
    KwSpread_EnsureCellVisible(sp, row, column);
    if (cells && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN))) {
        UINT lr = sp->currentRange ? sp->currentRange->uLastRow : sp->currentRow;
        UINT lc = sp->currentRange ? sp->currentRange->uLastColumn : sp->currentColumn;
        // At the end of the grid the step leaves the corner where it was, and the range is then
        // not extended again on each tick.
        if (row != lr || column != lc) KwSpread_ExtendCurrentRange(sp, row, column);
    }
}

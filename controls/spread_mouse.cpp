// Spread grid: hit areas, mouse handlers and the embedded per-row controls.
#include "controls/spread_internal.h"

LRESULT KwSpread_DefMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(sp->hwnd, msg, wParam, lParam);
}

// Chooses the hit area and the column under the cursor for a point in client coordinates.
void KwSpread_OnHitTest(KwSpreadInstance *sp, int x, int y)
{
    UINT column = KwSpread_ColumnFromX(sp, x);
    sp->hotColumn = static_cast<int>(column);
    if (y < sp->columnHeaderHeight) sp->hitArea = KWSP_HIT_COLHEADER;
    else if (x < sp->rowHeaderWidth) sp->hitArea = KWSP_HIT_ROWHEADER;
    else sp->hitArea = KWSP_HIT_CELLS;
    sp->mouseProc = KwSpread_DefMouseProc;
}

// The plain click rules: a press moves the current cell, right release and double-click notify.
LRESULT KwSpread_OnMouse(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam)
{
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (GetFocus() != sp->hwnd && !(sp->hwndEdit && GetFocus() == sp->hwndEdit)) SetFocus(sp->hwnd);
        if (sp->hitArea == KWSP_HIT_CELLS) {
            if ((wParam & MK_SHIFT) && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)))
                KwSpread_ExtendSelectionToPoint(sp, x, y);
            else
                KwSpread_SetCurrentCellAtPoint(sp, x, y, TRUE);
        }
        sp->press[0] = x;
        sp->press[1] = y;
        return 0;
    case WM_RBUTTONDOWN:
        sp->press[0] = x;
        sp->press[1] = y;
        return 0;
    case WM_RBUTTONUP:
        KwSpread_NotifyAtPoint(sp, KWSPN_RCLICK, sp->press[0], sp->press[1]);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (sp->hitArea == KWSP_HIT_ROWHEADER) KwSpread_NotifyAtPoint(sp, KWSPN_ROWHEADERDBLCLK, x, y);
        else if (sp->hitArea == KWSP_HIT_COLHEADER) KwSpread_NotifyAtPoint(sp, KWSPN_COLHEADERDBLCLK, x, y);
        else KwSpread_NotifyAtPoint(sp, KWSPN_DBLCLK, x, y);
        return 0;
    default:
        break;
    }
    return sp->mouseProc ? sp->mouseProc(sp, msg, wParam, lParam) : DefWindowProcW(sp->hwnd, msg, wParam, lParam);
}

void KwSpread_OnAutoScrollTimer(KwSpreadInstance *sp, UINT id)
{
    KillTimer(sp->hwnd, id);
    sp->autoScrollTimer = 0;
}

// Per-row control instances are built here once columns embed controls.
void KwSpread_BuildControls(KwSpreadInstance *) {}

void KwSpread_FreeControls(KwSpreadInstance *sp, BOOL freeRuntime)
{
    if (freeRuntime && sp->runtimeBlock) {
        GlobalUnlock(sp->runtimeBlock);
        GlobalFree(sp->runtimeBlock);
        sp->runtimeBlock = nullptr;
        sp->runtime = nullptr;
    }
}

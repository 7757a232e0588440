// Where windows go: centring, keeping rectangles on the desktop, saved placements and a few
// dialog geometry helpers.
#include "kernel/kernel.h"

namespace {

const UINT PLACEMENT_BYTES = 44;

RECT ScreenRect()
{
    RECT rc = { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    return rc;
}

// The work area of the monitor a rectangle belongs to; the screen DC's clip box without one.
RECT WorkAreaOf(const RECT *prc)
{
    RECT work = ScreenRect();
    MONITORINFO mi = { sizeof(mi) };
    HMONITOR hMonitor = KwMonitor_MonitorFromRect(prc, MONITOR_DEFAULTTOPRIMARY);
    if (hMonitor && KwMonitor_GetMonitorInfo(hMonitor, &mi)) {
        work = mi.rcWork;
    } else if (HDC hdc = GetDC(NULL)) {
        GetClipBox(hdc, &work);
        ReleaseDC(NULL, hdc);
    }
    return work;
}

bool IsMinimisedShow(UINT showCmd)
{
    return showCmd == SW_SHOWMINIMIZED || showCmd == SW_MINIMIZE || showCmd == SW_SHOWMINNOACTIVE
        || showCmd == SW_FORCEMINIMIZE;
}

bool ClassIs(HWND hwnd, LPCWSTR pszClass)
{
    WCHAR sz[32];
    return hwnd && GetClassNameW(hwnd, sz, 32) && lstrcmpiW(sz, pszClass) == 0;
}

// A window's rectangle in a dialog's client coordinates.
bool RectInDialog(HWND hDlg, HWND hCtl, RECT *prc)
{
    if (!hCtl || !GetWindowRect(hCtl, prc))
        return false;
    MapWindowPoints(NULL, hDlg, (POINT *)prc, 2);
    return true;
}

} // namespace

KWAPI BOOL WINAPI KwForceRectOntoDesktop(RECT *prc, int mx, int my)
{
    if (!prc)
        return FALSE;
    RECT work = WorkAreaOf(prc);
    // The far edges first, so that a rectangle larger than the work area keeps its left and top.
    if (prc->right > work.right - mx)
        OffsetRect(prc, (work.right - mx) - prc->right, 0);
    if (prc->left < work.left + mx)
        OffsetRect(prc, (work.left + mx) - prc->left, 0);
    if (prc->bottom > work.bottom - my)
        OffsetRect(prc, 0, (work.bottom - my) - prc->bottom);
    if (prc->top < work.top + my)
        OffsetRect(prc, 0, (work.top + my) - prc->top);
    return TRUE;
}

KWAPI BOOL WINAPI KwForcePopupRectOntoDesktop(RECT *prcPopup, LPCRECT prcAnchor, int mx, int my)
{
    if (!prcPopup || !prcAnchor)
        return FALSE;
    RECT work = WorkAreaOf(prcAnchor);
    LONG cx = prcPopup->right - prcPopup->left, cy = prcPopup->bottom - prcPopup->top;
    RECT rc;
    if ((work.left + work.right) / 2 >= (prcAnchor->left + prcAnchor->right) / 2) {
        rc.left = prcAnchor->right;
        rc.right = rc.left + cx;
    } else {
        rc.right = prcAnchor->left;
        rc.left = rc.right - cx;
    }
    if ((work.top + work.bottom) / 2 >= (prcAnchor->top + prcAnchor->bottom) / 2) {
        rc.top = prcAnchor->bottom;
        rc.bottom = rc.top + cy;
    } else {
        rc.bottom = prcAnchor->top;
        rc.top = rc.bottom - cy;
    }
    *prcPopup = rc;
    if (rc.left >= work.left + mx && rc.right <= work.right - mx && rc.top >= work.top + my
        && rc.bottom <= work.bottom - my)
        return TRUE;
    return KwForceRectOntoDesktop(prcPopup, mx, my);
}

KWAPI BOOL WINAPI KwWndCenter(HWND hwnd, HWND hwndRef, const POINT *pPoint, UINT uFlags)
{
    RECT rcWnd;
    if (!GetWindowRect(hwnd, &rcWnd))
        return FALSE;
    if (uFlags & 0x8000) {
        hwndRef = GetParent(hwnd);
        if (hwndRef && IsIconic(hwndRef))
            hwndRef = NULL;
    }
    RECT ref = ScreenRect();
    if (hwndRef) {
        if (uFlags & 0x1000) {
            GetClientRect(hwndRef, &ref);
            MapWindowPoints(hwndRef, NULL, (POINT *)&ref, 2);
        } else {
            GetWindowRect(hwndRef, &ref);
        }
    }
    LONG w = rcWnd.right - rcWnd.left, h = rcWnd.bottom - rcWnd.top;
    LONG rw = ref.right - ref.left, rh = ref.bottom - ref.top;
    POINT pt;
    UINT how = uFlags & 0xF;
    if (how == 3 && !pPoint)
        how = 0;
    switch (how) {
    case 1:
        pt.x = ref.left + (rw - w) / 2;
        pt.y = ref.top + rh / 3 - h / 3;
        break;
    case 2:
        GetCursorPos(&pt);
        pt.x -= w / 2;
        pt.y -= h / 2;
        break;
    case 3:
        pt.x = pPoint->x - w / 2;
        pt.y = pPoint->y - h / 2;
        break;
    default:
        pt.x = ref.left + (rw - w) / 2;
        pt.y = ref.top + (rh - h) / 2;
        break;
    }
    RECT rc = { pt.x, pt.y, pt.x + w, pt.y + h };
    KwForceRectOntoDesktop(&rc, 0, 0);
    pt.x = rc.left;
    pt.y = rc.top;
    // A child window is positioned in its parent's client coordinates.
    HWND hParent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : NULL;
    if (hParent)
        MapWindowPoints(NULL, hParent, &pt, 1);
    return SetWindowPos(hwnd, NULL, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

KWAPI BOOL WINAPI KwFixWindowPlacement(WINDOWPLACEMENT *pwp)
{
    if (!pwp)
        return FALSE;
    if (IsMinimisedShow(pwp->showCmd))
        pwp->showCmd = SW_SHOWNORMAL;
    if (!KwIsWindowCaptionVisible(&pwp->rcNormalPosition))
        KwForceRectOntoDesktop(&pwp->rcNormalPosition, 0, 0);
    return TRUE;
}

KWAPI HRESULT WINAPI KwLoadWindowPlacement(HKWMETRIC hMetric, int iId, int iMode, WINDOWPLACEMENT *pwp)
{
    if (!pwp)
        return E_INVALIDARG;
    DWORD cb = KwGetMetricBinary(hMetric, iId, pwp, PLACEMENT_BYTES);
    if (cb == PLACEMENT_BYTES)
        pwp->length = PLACEMENT_BYTES;
    bool whole = cb == PLACEMENT_BYTES;
    if (iMode == 2 && (!whole || !(pwp->ptMaxPosition.x < 0 && pwp->ptMaxPosition.y < 0))) {
        RECT work;
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
            work = ScreenRect();
        LONG dx = (work.right - work.left) / 16, dy = (work.bottom - work.top) / 16;
        ZeroMemory(pwp, PLACEMENT_BYTES);
        pwp->length = PLACEMENT_BYTES;
        pwp->showCmd = SW_SHOWNORMAL;
        pwp->ptMinPosition.x = pwp->ptMinPosition.y = -1;
        pwp->ptMaxPosition.x = pwp->ptMaxPosition.y = -1;
        SetRect(&pwp->rcNormalPosition, work.left + dx, work.top + dy, work.right - dx, work.bottom - dy);
        return 1;
    }
    return whole ? S_OK : 1;
}

KWAPI HRESULT WINAPI KwWindowPlacement(HWND hwnd, HKWMETRIC hMetric, int iId, int iMode)
{
    WINDOWPLACEMENT wp = {};
    wp.length = PLACEMENT_BYTES;
    HRESULT hr;
    switch (iMode) {
    case 0:
        if (!GetWindowPlacement(hwnd, &wp))
            return E_FAIL;
        return KwSetMetricBinary(hMetric, iId, &wp, PLACEMENT_BYTES);
    case 1:
        hr = KwLoadWindowPlacement(hMetric, iId, 1, &wp);
        if (hr != S_OK)
            return hr;
        KwFixWindowPlacement(&wp);
        break;
    case 2:
        hr = KwLoadWindowPlacement(hMetric, iId, 2, &wp);
        if (IsMinimisedShow(wp.showCmd))
            wp.showCmd = SW_SHOWNORMAL;
        if (!KwIsWindowCaptionVisible(&wp.rcNormalPosition))
            KwForceRectOntoDesktop(&wp.rcNormalPosition, 0, 0);
        break;
    default:
        return E_FAIL;
    }
    return SetWindowPlacement(hwnd, &wp) ? hr : E_FAIL;
}

KWAPI BOOL WINAPI KwGetRealClientRect(HWND hwnd, RECT *prc)
{
    if (!prc || !GetClientRect(hwnd, prc))
        return FALSE;
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    if (style & WS_VSCROLL)
        prc->right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL)
        prc->bottom += GetSystemMetrics(SM_CYHSCROLL);
    return TRUE;
}

KWAPI BOOL WINAPI KwDlgGetControlRect(HWND hDlg, HWND hCtl, int iItem, RECT *prc)
{
    if (!prc)
        return FALSE;
    if (!hCtl)
        hCtl = GetDlgItem(hDlg, iItem);
    if (!RectInDialog(hDlg, hCtl, prc)) {
        SetRectEmpty(prc);
        return FALSE;
    }
    return TRUE;
}

KWAPI BOOL WINAPI KwIsMouseInControl(HWND hDlg, int iItem, int x, int y, BOOL fMap)
{
    HWND hCtl = GetDlgItem(hDlg, iItem);
    RECT rc;
    if (!hCtl || !GetWindowRect(hCtl, &rc))
        return FALSE;
    if (fMap)
        MapWindowPoints(NULL, hDlg, (POINT *)&rc, 2);
    return KwPtInRect(&rc, x, y);
}

KWAPI BOOL WINAPI KwDlgUndropComboBox(HWND)
{
    HWND hFocus = GetFocus();
    HWND hCombo = NULL;
    if (ClassIs(hFocus, L"ComboBox"))
        hCombo = hFocus;
    else if (ClassIs(hFocus, L"Edit") && ClassIs(GetParent(hFocus), L"ComboBox"))
        hCombo = GetParent(hFocus);
    if (!hCombo || !SendMessageW(hCombo, CB_GETDROPPEDSTATE, 0, 0))
        return FALSE;
    SendMessageW(hCombo, CB_SHOWDROPDOWN, FALSE, 0);
    return TRUE;
}

KWAPI BOOL WINAPI KwSetHorizHookControlPos(HWND hDlg, HWND hOther, int iItem, int iOtherItem)
{
    if (!hOther)
        hOther = GetParent(hDlg);
    HWND hCtl = GetDlgItem(hDlg, iItem);
    RECT own, other;
    if (!RectInDialog(hDlg, hCtl, &own) || !RectInDialog(hDlg, GetDlgItem(hOther, iOtherItem), &other))
        return FALSE;
    return SetWindowPos(hCtl, NULL, other.left, own.top, other.right - other.left, own.bottom - own.top,
                        SWP_NOZORDER | SWP_NOACTIVATE);
}

KWAPI BOOL WINAPI KwLineupHookWithMainDialog(HWND hDlg, HWND hMain)
{
    if (!hMain)
        hMain = GetParent(hDlg);
    RECT rcDlg, rcMain;
    if (!GetWindowRect(hDlg, &rcDlg) || !GetWindowRect(hMain, &rcMain))
        return FALSE;
    if (rcDlg.right >= rcMain.right)
        return TRUE;
    // Only the width changes; the dialog keeps its place.
    return SetWindowPos(hDlg, NULL, 0, 0, rcMain.right - rcDlg.left, rcDlg.bottom - rcDlg.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Small window, dialog and toolbar operations shared across the library.
#include "kernel/kernel.h"

#include <commctrl.h>
#include <ole2.h>

namespace {

struct CaptionCheck {
    RECT strip;
    int  minimum;
    BOOL visible;
};

BOOL CALLBACK CaptionOnMonitor(HMONITOR, HDC, LPRECT prcMonitor, LPARAM lData)
{
    CaptionCheck *p = reinterpret_cast<CaptionCheck *>(lData);
    RECT part;
    if (IntersectRect(&part, &p->strip, prcMonitor) && part.right - part.left >= p->minimum
        && part.bottom - part.top >= p->minimum) {
        p->visible = TRUE;
        return FALSE;
    }
    return TRUE;
}

// OleInitialize's result is kept so that it runs once however often the library is asked.
bool    g_oleTried;
HRESULT g_oleResult;

} // namespace

KWAPI ATOM WINAPI KwRegisterClass(const WNDCLASSW *pwc)
{
    return pwc ? RegisterClassW(pwc) : 0;
}

KWAPI BOOL WINAPI KwUnregisterClass(LPCWSTR pszClass, HINSTANCE hInstance)
{
    WNDCLASSW wc;
    if (!pszClass || !GetClassInfoW(hInstance, pszClass, &wc))
        return FALSE;
    return UnregisterClassW(pszClass, hInstance);
}

KWAPI HWND WINAPI KwActivatePrevAppInstance(LPCWSTR pszClass)
{
    HWND hwnd = pszClass ? FindWindowW(pszClass, NULL) : NULL;
    if (hwnd) {
        HWND hPopup = GetLastActivePopup(hwnd);
        if (IsIconic(hPopup)) {
            ShowWindow(hPopup, SW_RESTORE);
        } else {
            BringWindowToTop(hwnd);
            SetForegroundWindow(hPopup);
        }
    }
    return hwnd;
}

KWAPI BOOL WINAPI KwIsWindowCaptionVisible(LPCRECT prcWindow)
{
    if (!prcWindow)
        return FALSE;
    int h = GetSystemMetrics(SM_CYSMCAPTION);
    CaptionCheck check;
    check.strip.left = prcWindow->left;
    check.strip.top = prcWindow->top;
    check.strip.right = prcWindow->right;
    check.strip.bottom = prcWindow->top + h;
    check.minimum = h > 5 ? h / 2 : 3;
    check.visible = FALSE;
    KwMonitor_EnumDisplayMonitors(NULL, &check.strip, CaptionOnMonitor, (LPARAM)&check);
    return check.visible;
}

KWAPI HGLOBAL WINAPI KwCopyHandle(HGLOBAL hSource)
{
    SIZE_T cb = hSource ? GlobalSize(hSource) : 0;
    if (!cb)
        return NULL;
    HGLOBAL hCopy = GlobalAlloc(GMEM_MOVEABLE, cb);
    if (!hCopy)
        return NULL;
    void *pSrc = GlobalLock(hSource);
    void *pDst = GlobalLock(hCopy);
    if (!pSrc || !pDst) {
        if (pSrc)
            GlobalUnlock(hSource);
        if (pDst)
            GlobalUnlock(hCopy);
        GlobalFree(hCopy);
        return NULL;
    }
    CopyMemory(pDst, pSrc, cb);
    // Both blocks are unlocked again: the caller gets them as they were, free to move.
    GlobalUnlock(hCopy);
    GlobalUnlock(hSource);
    return hCopy;
}

KWAPI BOOL WINAPI KwDlgDeltaControlMove(HWND hDlg, int iItem, int dx, int dy)
{
    HWND hCtl = GetDlgItem(hDlg, iItem);
    RECT rc;
    if (!hCtl || !GetWindowRect(hCtl, &rc))
        return FALSE;
    MapWindowPoints(NULL, hDlg, (POINT *)&rc, 2);
    return SetWindowPos(hCtl, NULL, rc.left + dx, rc.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

KWAPI BOOL WINAPI KwDlgDeltaControlSize(HWND hDlg, int iItem, int dcx, int dcy)
{
    HWND hCtl = GetDlgItem(hDlg, iItem);
    RECT rc;
    // The window size, borders included, grows by the delta: a delta of 0 leaves it as it is.
    if (!hCtl || !GetWindowRect(hCtl, &rc))
        return FALSE;
    return SetWindowPos(hCtl, NULL, 0, 0, rc.right - rc.left + dcx, rc.bottom - rc.top + dcy,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

KWAPI void WINAPI KwDlgEnableControls(HWND hDlg, const int *piItems, int cItems, BOOL fEnable)
{
    for (int i = 0; piItems && i < cItems; i++)
        EnableWindow(GetDlgItem(hDlg, piItems[i]), fEnable);
}

KWAPI void WINAPI KwDlgShowControls(HWND hDlg, const int *piItems, int cItems, BOOL fShow)
{
    for (int i = 0; piItems && i < cItems; i++)
        ShowWindow(GetDlgItem(hDlg, piItems[i]), fShow ? SW_SHOWNA : SW_HIDE);
}

KWAPI int WINAPI KwDlgWhichRadioButton(HWND hDlg, int iFirst, int iLast, int iDefault)
{
    for (int i = iFirst; i <= iLast; i++) {
        if (IsDlgButtonChecked(hDlg, i) == BST_CHECKED)
            return i;
    }
    return iDefault;
}

KWAPI BOOL WINAPI KwOleInit(BOOL fInit)
{
    if (fInit) {
        if (!g_oleTried) {
            g_oleResult = OleInitialize(NULL);
            g_oleTried = true;
        }
        return SUCCEEDED(g_oleResult);
    }
    if (g_oleTried && SUCCEEDED(g_oleResult))
        OleUninitialize();
    // Forgotten once undone, so that a later start initialises OLE again.
    g_oleTried = false;
    g_oleResult = E_FAIL;
    return FALSE;
}

KWAPI HWND WINAPI KwCreateToolbarEmpty(HKWLANG hLang, HWND hParent, DWORD dwStyle, UINT uId)
{
    HWND hwnd = CreateWindowExW(0, TOOLBARCLASSNAMEW, NULL, dwStyle, 0, 0, 0, 0, hParent,
                                (HMENU)(UINT_PTR)uId, KwLang_InstFromLang(hLang), NULL);
    if (hwnd)
        SendMessageW(hwnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    return hwnd;
}

KWAPI BOOL WINAPI KwGetToolbarSize(HWND hToolbar, SIZE *pSize)
{
    if (!pSize)
        return FALSE;
    pSize->cx = pSize->cy = 0;
    if (!hToolbar)
        return FALSE;
    int count = (int)SendMessageW(hToolbar, TB_BUTTONCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        TBBUTTON tb = {};
        RECT rc;
        if (!SendMessageW(hToolbar, TB_GETBUTTON, i, (LPARAM)&tb) || (tb.fsState & TBSTATE_HIDDEN))
            continue;
        // By index: separators share command id 0.
        if (!SendMessageW(hToolbar, TB_GETITEMRECT, i, (LPARAM)&rc))
            continue;
        pSize->cx += rc.right - rc.left;
        if (rc.bottom - rc.top > pSize->cy)
            pSize->cy = rc.bottom - rc.top;
    }
    return TRUE;
}

KWAPI BOOL WINAPI KwPtInRect(LPCRECT prc, int x, int y)
{
    return prc && x >= prc->left && x < prc->right && y >= prc->top && y < prc->bottom;
}

KWAPI WNDPROC WINAPI KwSetWindowProc(HWND hwnd, WNDPROC pfnProc)
{
    return (WNDPROC)SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)pfnProc);
}

KWAPI BOOL WINAPI KwFillRectOpaque(HDC hdc, int x, int y, int cx, int cy)
{
    RECT rc = { x, y, x + cx, y + cy };
    return ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &rc, NULL, 0, NULL);
}

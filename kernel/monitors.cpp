// Monitors: the multi-monitor functions of the system, looked up at run time with
// single-monitor stand-ins for systems that lack them, and window placing on top of them.
#include "kernel/kernel.h"
#include "kernel/monitors_internal.h"

namespace {

typedef BOOL (WINAPI *PfnEnumDisplayMonitors)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
typedef HMONITOR (WINAPI *PfnMonitorFromRect)(LPCRECT, DWORD);
typedef HMONITOR (WINAPI *PfnMonitorFromPoint)(POINT, DWORD);
typedef BOOL (WINAPI *PfnGetMonitorInfoW)(HMONITOR, LPMONITORINFO);
typedef HMONITOR (WINAPI *PfnMonitorFromWindow)(HWND, DWORD);

// Right and bottom are exclusive. The metrics are read on each call, so a change of resolution
// needs no refresh here.
RECT ScreenRect()
{
    RECT rc = { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    return rc;
}

// With a single monitor, "nearest" and "primary" give the same answer. MONITOR_DEFAULTTONULL is
// zero, so it shows only as the absence of both bits.
bool WantsDefault(DWORD dwFlags)
{
    return (dwFlags & (MONITOR_DEFAULTTOPRIMARY | MONITOR_DEFAULTTONEAREST)) != 0;
}

HMONITOR WINAPI OneMonitorFromPoint(POINT pt, DWORD dwFlags)
{
    RECT rc = ScreenRect();
    // The far edges are outside: on a 1024 by 768 screen x = 1023 hits and x = 1024 misses.
    if (WantsDefault(dwFlags) || (pt.x >= 0 && pt.x < rc.right && pt.y >= 0 && pt.y < rc.bottom))
        return KW_PRIMARY_MONITOR;
    return NULL;
}

HMONITOR WINAPI OneMonitorFromRect(LPCRECT prc, DWORD dwFlags)
{
    if (WantsDefault(dwFlags))
        return KW_PRIMARY_MONITOR;
    RECT rc = ScreenRect();
    // Strict comparisons make a rectangle that merely touches the screen a miss: one ending at
    // right = 0 has no pixel on it.
    if (prc && prc->right > 0 && prc->bottom > 0 && prc->left < rc.right && prc->top < rc.bottom)
        return KW_PRIMARY_MONITOR;
    return NULL;
}

HMONITOR WINAPI OneMonitorFromWindow(HWND hwnd, DWORD dwFlags)
{
    if (WantsDefault(dwFlags))
        return KW_PRIMARY_MONITOR;
    WINDOWPLACEMENT wp = { sizeof(wp) };
    RECT rc;
    // A minimized window's own rectangle lies away from where it will reappear, so its restored
    // position decides.
    if (IsIconic(hwnd) && GetWindowPlacement(hwnd, &wp))
        rc = wp.rcNormalPosition;
    else if (!GetWindowRect(hwnd, &rc))
        return NULL;
    return OneMonitorFromRect(&rc, dwFlags);
}

BOOL WINAPI OneGetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO pInfo)
{
    RECT work;
    // All checks come before the first write, so a failed call leaves the caller's structure as it
    // was.
    if (hMonitor != KW_PRIMARY_MONITOR || !pInfo || pInfo->cbSize < sizeof(MONITORINFO)
        || !SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        return FALSE;
    pInfo->rcMonitor = ScreenRect();
    pInfo->rcWork = work;
    pInfo->dwFlags = MONITORINFOF_PRIMARY;
    // cbSize is how the caller says which structure it passed; the device name may be written only
    // when the larger one is there.
    if (pInfo->cbSize >= sizeof(MONITORINFOEXW))
        lstrcpynW(((MONITORINFOEXW *)pInfo)->szDevice, L"DISPLAY", CCHDEVICENAME);
    return TRUE;
}

// Calls pfn at most once, with the visible part of the screen. An empty intersection counts as
// success without a call; otherwise the callback's own result is returned.
BOOL WINAPI OneEnumDisplayMonitors(HDC hdc, LPCRECT prcClip, MONITORENUMPROC pfn, LPARAM lData)
{
    if (!pfn)
        return FALSE;
    RECT rc = ScreenRect();
    if (hdc) {
        POINT org;
        RECT box;
        if (!GetDCOrgEx(hdc, &org))
            return FALSE;
        // With a DC the callback expects the DC's coordinates. For an origin of (100, 50) a 1024
        // by 768 screen becomes -100, -50, 924, 718.
        OffsetRect(&rc, -org.x, -org.y);
        switch (GetClipBox(hdc, &box)) {
        case ERROR:
            return FALSE;
        case NULLREGION:
            return TRUE;
        }
        if (!IntersectRect(&rc, &rc, &box))
            return TRUE;
    }
    if (prcClip && !IntersectRect(&rc, &rc, prcClip))
        return TRUE;
    if (IsRectEmpty(&rc))
        return TRUE;
    return pfn(KW_PRIMARY_MONITOR, hdc, &rc, lData);
}

// The slots are never null, even before KwMonitor_Initialize, so callers use them without a test.
PfnEnumDisplayMonitors g_pfnEnumDisplayMonitors = OneEnumDisplayMonitors;
PfnMonitorFromRect     g_pfnMonitorFromRect = OneMonitorFromRect;
PfnMonitorFromPoint    g_pfnMonitorFromPoint = OneMonitorFromPoint;
PfnGetMonitorInfoW     g_pfnGetMonitorInfoW = OneGetMonitorInfoW;
PfnMonitorFromWindow   g_pfnMonitorFromWindow = OneMonitorFromWindow;

// Each slot is settled separately: a name missing from USER32 falls back alone. A null hUser
// selects the fallback for whichever slot is passed.
template <typename T> void Resolve(HMODULE hUser, const char *pszName, T &slot, T fallback)
{
    FARPROC p = hUser ? GetProcAddress(hUser, pszName) : NULL;
    slot = p ? reinterpret_cast<T>(reinterpret_cast<void *>(p)) : fallback;
}

// The rectangle of a monitor, or of the screen when its information cannot be read.
BOOL MonitorRect(HMONITOR hMonitor, RECT *prc, BOOL fWork)
{
    // cbSize must be set beforehand, or the information call refuses the structure.
    MONITORINFO mi = { sizeof(mi) };
    if (hMonitor && g_pfnGetMonitorInfoW(hMonitor, &mi)) {
        *prc = fWork ? mi.rcWork : mi.rcMonitor;
        return TRUE;
    }
    // The rectangle is filled on this path too; FALSE only says that it is a substitute. Callers
    // here rely on that and ignore the result.
    if (!fWork || !SystemParametersInfoW(SPI_GETWORKAREA, 0, prc, 0))
        *prc = ScreenRect();
    return FALSE;
}

// Moves a window so that its window rectangle starts at a screen point; a child window's
// position is given in its parent's client coordinates.
BOOL MoveWindowTo(HWND hwnd, POINT pt)
{
    // The style is tested first because GetParent returns the owner of a popup, whose position
    // must stay in screen coordinates.
    HWND hParent = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : NULL;
    if (hParent)
        MapWindowPoints(NULL, hParent, &pt, 1);
    return SetWindowPos(hwnd, NULL, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Keeps the size and replaces the position. A 200 by 100 rectangle on a monitor spanning 1024 to
// 2048 and 0 to 768 gets left = 1024 + 824 / 2 = 1436 and top = 334. A larger one sticks out
// equally on both sides.
void CenterIn(RECT *prc, const RECT &m)
{
    LONG cx = prc->right - prc->left, cy = prc->bottom - prc->top;
    prc->left = m.left + ((m.right - m.left) - cx) / 2;
    prc->top = m.top + ((m.bottom - m.top) - cy) / 2;
    prc->right = prc->left + cx;
    prc->bottom = prc->top + cy;
}

// Shifts the rectangle without resizing it. The left and top limits are applied last, so they win
// when it doesn't fit: 1200 wide on a monitor from 0 to 1024 first gets x = -176, then 0.
void ClipInto(RECT *prc, const RECT &m)
{
    LONG cx = prc->right - prc->left, cy = prc->bottom - prc->top;
    LONG x = prc->left, y = prc->top;
    if (x > m.right - cx)
        x = m.right - cx;
    if (x < m.left)
        x = m.left;
    if (y > m.bottom - cy)
        y = m.bottom - cy;
    if (y < m.top)
        y = m.top;
    prc->left = x;
    prc->top = y;
    prc->right = x + cx;
    prc->bottom = y + cy;
}

} // namespace

// Don't carry monitor handles across a switch: OneGetMonitorInfoW accepts only KW_PRIMARY_MONITOR.
void KwMonitor_UseFallbacks(BOOL fFallbacks)
{
    // GetModuleHandleW adds no reference, which is why KwMonitor_Terminate has nothing to release.
    HMODULE hUser = fFallbacks ? NULL : GetModuleHandleW(L"USER32");
    Resolve(hUser, "EnumDisplayMonitors", g_pfnEnumDisplayMonitors, OneEnumDisplayMonitors);
    Resolve(hUser, "MonitorFromRect", g_pfnMonitorFromRect, OneMonitorFromRect);
    Resolve(hUser, "MonitorFromPoint", g_pfnMonitorFromPoint, OneMonitorFromPoint);
    Resolve(hUser, "GetMonitorInfoW", g_pfnGetMonitorInfoW, OneGetMonitorInfoW);
    Resolve(hUser, "MonitorFromWindow", g_pfnMonitorFromWindow, OneMonitorFromWindow);
}

KWAPI BOOL WINAPI KwMonitor_Initialize(HINSTANCE)
{
    KwMonitor_UseFallbacks(FALSE);
    return TRUE;
}

KWAPI BOOL WINAPI KwMonitor_Terminate(HINSTANCE)
{
    return TRUE;
}

KWAPI BOOL WINAPI KwMonitor_GetMonitorInfo(HMONITOR hMonitor, LPMONITORINFO pInfo)
{
    return pInfo ? g_pfnGetMonitorInfoW(hMonitor, pInfo) : FALSE;
}

KWAPI HMONITOR WINAPI KwMonitor_MonitorFromPoint(POINT pt, DWORD dwFlags)
{
    return g_pfnMonitorFromPoint(pt, dwFlags);
}

KWAPI HMONITOR WINAPI KwMonitor_MonitorFromRect(LPCRECT prc, DWORD dwFlags)
{
    // A null rectangle gives NULL here even with a default flag, whereas OneMonitorFromRect would
    // answer with the primary monitor.
    return prc ? g_pfnMonitorFromRect(prc, dwFlags) : NULL;
}

KWAPI HMONITOR WINAPI KwMonitor_MonitorFromWindow(HWND hwnd, DWORD dwFlags)
{
    return g_pfnMonitorFromWindow(hwnd, dwFlags);
}

KWAPI BOOL WINAPI KwMonitor_EnumDisplayMonitors(HDC hdc, LPCRECT prcClip, MONITORENUMPROC pfn, LPARAM lData)
{
    return pfn ? g_pfnEnumDisplayMonitors(hdc, prcClip, pfn, lData) : FALSE;
}

KWAPI BOOL WINAPI KwMonitor_GetMonitorRect(HWND hwnd, RECT *prc, BOOL fWork)
{
    if (!prc)
        return FALSE;
    // The nearest monitor is asked for, so a window outside all of them still gets a usable
    // rectangle.
    return MonitorRect(g_pfnMonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), prc, fWork);
}

KWAPI BOOL WINAPI KwMonitor_GetMonitorRectFromPt(int x, int y, RECT *prc, BOOL fWork)
{
    if (!prc)
        return FALSE;
    POINT pt = { x, y };
    return MonitorRect(g_pfnMonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), prc, fWork);
}

// hwnd only selects the monitor; the rectangle contributes its size, and its old position is
// dropped.
KWAPI BOOL WINAPI KwMonitor_CenterRectToMonitor(HWND hwnd, RECT *prc, BOOL fWork)
{
    if (!prc)
        return FALSE;
    RECT m;
    KwMonitor_GetMonitorRect(hwnd, &m, fWork);
    CenterIn(prc, m);
    return TRUE;
}

KWAPI BOOL WINAPI KwMonitor_CenterWindowToMonitor(HWND hwndMonitor, HWND hwnd, BOOL fWork)
{
    RECT rc;
    if (!GetWindowRect(hwnd, &rc))
        return FALSE;
    KwMonitor_CenterRectToMonitor(hwndMonitor, &rc, fWork);
    POINT pt = { rc.left, rc.top };
    return MoveWindowTo(hwnd, pt);
}

KWAPI BOOL WINAPI KwMonitor_CenterWindow(HWND hwnd)
{
    return KwMonitor_CenterWindowToMonitor(hwnd, hwnd, FALSE);
}

// Returns the new bottom edge. Without a window, the rectangle's own nearest monitor is used.
KWAPI LONG WINAPI KwMonitor_ClipRectToMonitor(HWND hwnd, RECT *prc, BOOL fWork)
{
    if (!prc)
        return 0;
    RECT m;
    if (hwnd)
        KwMonitor_GetMonitorRect(hwnd, &m, fWork);
    else
        MonitorRect(g_pfnMonitorFromRect(prc, MONITOR_DEFAULTTONEAREST), &m, fWork);
    ClipInto(prc, m);
    return prc->bottom;
}

KWAPI LONG WINAPI KwMonitor_ClipWindowToMonitor(HWND hwndMonitor, HWND hwnd, BOOL fWork)
{
    RECT rc;
    if (!GetWindowRect(hwnd, &rc))
        return 0;
    KwMonitor_ClipRectToMonitor(hwndMonitor, &rc, fWork);
    POINT pt = { rc.left, rc.top };
    MoveWindowTo(hwnd, pt);
    return rc.bottom;
}

KWAPI BOOL WINAPI KwMonitor_IsRectOnScreen(LPCRECT prc)
{
    if (!prc)
        return FALSE;
    HDC hdc = GetDC(NULL);
    if (!hdc)
        return FALSE;
    // One visible pixel is enough: RectVisible reports any overlap with the screen DC's clipping
    // region.
    BOOL f = RectVisible(hdc, prc);
    ReleaseDC(NULL, hdc);
    return f;
}

KWAPI BOOL WINAPI KwMonitor_IsWindowOnScreen(HWND hwnd)
{
    RECT rc;
    return GetWindowRect(hwnd, &rc) && KwMonitor_IsRectOnScreen(&rc);
}

KWAPI BOOL WINAPI KwMonitor_IsPointOnScreen(POINT pt)
{
    // MONITOR_DEFAULTTONULL is needed here, since either default flag would find a monitor for a
    // point outside them all.
    HMONITOR hMonitor = g_pfnMonitorFromPoint(pt, MONITOR_DEFAULTTONULL);
    if (!hMonitor)
        return FALSE;
    MONITORINFO mi = { sizeof(mi) };
    // If the monitor's rectangle can't be read, the screen DC decides instead.
    if (!g_pfnGetMonitorInfoW(hMonitor, &mi)) {
        HDC hdc = GetDC(NULL);
        if (!hdc)
            return FALSE;
        BOOL f = PtVisible(hdc, pt.x, pt.y);
        ReleaseDC(NULL, hdc);
        return f;
    }
    return PtInRect(&mi.rcMonitor, pt);
}

// A partly visible window stays where it is; one wholly outside is brought into the work area.
// TRUE means that hwnd is a window, not that it was moved.
KWAPI BOOL WINAPI KwMonitor_MakeSureWindowIsVisible(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (!KwMonitor_IsWindowOnScreen(hwnd))
        KwMonitor_ClipWindowToMonitor(hwnd, hwnd, TRUE);
    return TRUE;
}

// Mouse wheel: forwarding to the window under the mouse, scrolling by lines or pages, and the
// mouse driver's list of programs that scroll on their own.
#include "kernel/wheel_internal.h"

#include <stdlib.h>

namespace {

BOOL g_fForward = TRUE;
// -1 while no forwarding is under way.
int g_iForwardDepth = -1;

HWND g_hwndLinesFor = NULL;
UINT g_uLines = 3;

HKEY g_hExceptionsRoot = HKEY_CURRENT_USER;
const WCHAR kExceptionsKey[] = L"Control Panel\\Microsoft Input Devices\\Mouse\\Exceptions";
LPCWSTR g_pszExceptionsKey = kExceptionsKey;

UINT WheelLines(HWND hwnd)
{
    if (hwnd != g_hwndLinesFor) {
        UINT lines = 3;
        if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0))
            lines = 3;
        g_uLines = lines ? lines : 3;
        g_hwndLinesFor = hwnd;
    }
    return g_uLines;
}

// A subkey name that is a plain decimal number, else 0.
DWORD ExceptionNumber(LPCWSTR pszName)
{
    if (*pszName < L'0' || *pszName > L'9')
        return 0;
    WCHAR *end = NULL;
    unsigned long n = wcstoul(pszName, &end, 10);
    return (end && !*end) ? (DWORD)n : 0;
}

BOOL FilenameIs(HKEY hKey, LPCWSTR pszValue, LPCWSTR pszName)
{
    WCHAR buf[MAX_PATH + 1];
    DWORD cb = sizeof(buf) - sizeof(WCHAR), type = 0;
    if (RegQueryValueExW(hKey, pszValue, NULL, &type, (BYTE *)buf, &cb) != ERROR_SUCCESS || type != REG_SZ)
        return FALSE;
    buf[cb / sizeof(WCHAR)] = 0;
    return CompareStringOrdinal(buf, -1, pszName, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

void KwWheel_SetExceptionsKey(HKEY hRoot, LPCWSTR pszPath)
{
    g_hExceptionsRoot = pszPath ? hRoot : HKEY_CURRENT_USER;
    g_pszExceptionsKey = pszPath ? pszPath : kExceptionsKey;
}

BOOL KwWheel_HasScrollRange(HWND hwnd, int iBar)
{
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    if (!(style & (iBar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
        return FALSE;
    int lo = 0, hi = 0;
    return GetScrollRange(hwnd, iBar, &lo, &hi) && lo != hi;
}

KWAPI LONG WINAPI KwWheel_Initialize(HINSTANCE, BOOL fEnable)
{
    g_fForward = fEnable;
    return KwWheel_ExcludeIntelliPointScrolling();
}

KWAPI BOOL WINAPI KwWheel_UpdatePrefs(BOOL fEnable)
{
    g_fForward = fEnable;
    return fEnable;
}

KWAPI void WINAPI KwWheel_Terminate(HINSTANCE) {}

KWAPI BOOL WINAPI KwWheel_CreateKwGlobalSubclasses(void) { return FALSE; }

KWAPI void WINAPI KwWheel_DeleteKwGlobalSubclasses(void) {}

KWAPI BOOL WINAPI KwWheel_PassToHover(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    if (!g_fForward || GetCapture() || (wParam & KW_WHEEL_TOHOVER) || !hwnd || GetFocus() != hwnd)
        return FALSE;
    // A wheel message sent while one is being passed on stays where it is.
    if (++g_iForwardDepth > 0) {
        --g_iForwardDepth;
        return FALSE;
    }
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    HWND hover = WindowFromPoint(pt);
    DWORD pid = 0;
    if (hover && hover != hwnd && GetWindowThreadProcessId(hover, &pid) && pid == GetCurrentProcessId()) {
        SendMessageW(hover, WM_MOUSEWHEEL, wParam | KW_WHEEL_TOHOVER, lParam);
        --g_iForwardDepth;
        return TRUE;
    }
    --g_iForwardDepth;
    return FALSE;
}

KWAPI HWND WINAPI KwWheel_GetControlWindow(WPARAM wParam, LPARAM lParam, int *piId)
{
    if (piId)
        *piId = 0;
    if (!(wParam & KW_WHEEL_TOPARENT))
        return NULL;
    POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    HWND hwnd = WindowFromPoint(pt);
    if (hwnd && piId)
        *piId = GetDlgCtrlID(hwnd);
    return hwnd;
}

KWAPI LRESULT WINAPI KwWheel_ScrollWindow(HWND hwnd, int iBar, int iDirection, int iCount)
{
    if (!iCount || !IsWindow(hwnd))
        return 0;
    if (iBar == KW_WHEEL_DEFAULT) {
        BOOL vert = KwWheel_HasScrollRange(hwnd, SB_VERT);
        BOOL horz = KwWheel_HasScrollRange(hwnd, SB_HORZ);
        if (vert && horz)
            iBar = GetKeyState(VK_SHIFT) < 0 ? 1 : 2;
        else if (vert || horz)
            iBar = vert ? 2 : 1;
        else
            return 0;
    }
    if (iBar != 1 && iBar != 2)
        return 0;
    BOOL page = FALSE;
    if (iCount == KW_WHEEL_DEFAULT) {
        UINT lines = WheelLines(hwnd);
        if (iBar == 1)
            iCount = 1;
        else if (lines == WHEEL_PAGESCROLL)
            page = TRUE, iCount = 1;
        else
            iCount = (int)(lines > 0x7FFF ? 0x7FFF : lines);
    } else if (iCount < 0 || iCount > 5) {
        iCount = 5;
    }
    UINT msg = iBar == 1 ? WM_HSCROLL : WM_VSCROLL;
    WORD code = iDirection == 1 ? (page ? SB_PAGEUP : SB_LINEUP) : (page ? SB_PAGEDOWN : SB_LINEDOWN);
    LRESULT result = 0;
    for (int i = 0; i < iCount; ++i)
        result = SendMessageW(hwnd, msg, MAKEWPARAM(code, 0), 0);
    return result;
}

KWAPI LONG WINAPI KwWheel_ExcludeIntelliPointScrolling(void)
{
    WCHAR path[MAX_PATH + 1];
    if (!KwGetModuleFileName(NULL, path, MAX_PATH + 1))
        return ERROR_FILE_NOT_FOUND;
    LPCWSTR exe = KwGetFileNamePtrW(path);

    DWORD largest = 0;
    HKEY hList = NULL;
    if (RegOpenKeyExW(g_hExceptionsRoot, g_pszExceptionsKey, 0, KEY_READ, &hList) == ERROR_SUCCESS) {
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            DWORD cch = 256;
            LONG rc = RegEnumKeyExW(hList, i, name, &cch, NULL, NULL, NULL, NULL);
            if (rc == ERROR_MORE_DATA)
                continue;
            if (rc != ERROR_SUCCESS)
                break;
            DWORD n = ExceptionNumber(name);
            if (n <= 1000 || n >= 2000)
                continue;
            if (n > largest)
                largest = n;
            HKEY hEntry = NULL;
            if (RegOpenKeyExW(hList, name, 0, KEY_READ, &hEntry) != ERROR_SUCCESS)
                continue;
            BOOL found = FilenameIs(hEntry, L"Filename", exe);
            RegCloseKey(hEntry);
            if (found) {
                RegCloseKey(hList);
                return ERROR_SUCCESS;
            }
        }
        RegCloseKey(hList);
    }

    WCHAR sub[400];
    if (lstrlenW(g_pszExceptionsKey) > 380)
        return ERROR_INVALID_PARAMETER;
    wsprintfW(sub, L"%s\\%lu", g_pszExceptionsKey, largest ? largest + 1 : 1001UL);
    HKEY hEntry = NULL;
    LONG rc = RegCreateKeyExW(g_hExceptionsRoot, sub, 0, NULL, 0, KEY_WRITE, NULL, &hEntry, NULL);
    if (rc != ERROR_SUCCESS)
        return rc;
    static const WCHAR kDescription[] = L"Zelvane Application";
    DWORD version = 0xFFFFFFFF;
    rc = RegSetValueExW(hEntry, L"Filename", 0, REG_SZ, (const BYTE *)exe, (DWORD)((lstrlenW(exe) + 1) * sizeof(WCHAR)));
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(hEntry, L"Description", 0, REG_SZ, (const BYTE *)kDescription, sizeof(kDescription));
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(hEntry, L"Version", 0, REG_DWORD, (const BYTE *)&version, sizeof(version));
    RegCloseKey(hEntry);
    return rc;
}

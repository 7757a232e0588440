// Tests of the running system: platform, name and version, and the display's colour depth.
// Answers are cached for the process; only a display change computes the display flags again.
#include "kernel/kernel.h"
#include "kernel/kernel_start_internal.h"

#include <stdio.h>

namespace {

// Answers questions about the Windows version and the colour depth of the displays. KwGetOS and
// KwOSVersionOK read the version on each call and hand it to KwOS_NameFromVersion and
// KwOS_VersionAtLeast, which judge whatever structure they are given. KwIsWin95 and the two colour
// tests instead keep their answer in a flag that is filled on first use. KwDisplay_Retest
// overwrites both colour flags, so it has to run after a display change for them to follow it.
bool RunningVersion(OSVERSIONINFOW *pvi)
{
    ZeroMemory(pvi, sizeof *pvi);
    // GetVersionExW needs the size set beforehand to know which structure it is filling.
    pvi->dwOSVersionInfoSize = sizeof *pvi;
    return GetVersionExW(pvi) != FALSE;
}

// -1 until computed.
volatile LONG g_iWin95 = -1;
volatile LONG g_iHighColor = -1;
volatile LONG g_iAllMonitorsHighColor = -1;

LONG ScreenIsHighColor()
{
    HDC hdc = GetDC(NULL);
    if (!hdc)
        return 0;
    // 16 bits per pixel and more count as high colour.
    LONG high = GetDeviceCaps(hdc, BITSPIXEL) > 15;
    ReleaseDC(NULL, hdc);
    return high;
}

// Clears the caller's flag when one monitor has less than 16 bits. A monitor whose data or device
// context cannot be had leaves the flag as it is.
BOOL CALLBACK TestMonitorDepth(HMONITOR hMonitor, HDC, LPRECT, LPARAM lData)
{
    MONITORINFOEXW mi = {};
    // The size announces the extended structure, whose szDevice names the monitor for CreateDCW.
    mi.cbSize = sizeof mi;
    if (KwMonitor_GetMonitorInfo(hMonitor, reinterpret_cast<MONITORINFO *>(&mi))) {
        if (HDC hdc = CreateDCW(L"DISPLAY", mi.szDevice, NULL, NULL)) {
            if (GetDeviceCaps(hdc, BITSPIXEL) < 16)
                *reinterpret_cast<LONG *>(lData) = 0;
            DeleteDC(hdc);
        }
    }
    return TRUE;
}

LONG AllMonitorsAreHighColor()
{
    LONG all = 1;
    KwMonitor_EnumDisplayMonitors(NULL, NULL, TestMonitorDepth, reinterpret_cast<LPARAM>(&all));
    return all;
}

} // namespace

// Returns FALSE only for a null pvi or a platform other than these two; an unlisted version still
// counts as known. The name is cut to cchDest, and pszDest may be null.
BOOL KwOS_NameFromVersion(const OSVERSIONINFOW *pvi, LPWSTR pszDest, int cchDest)
{
    LPCWSTR name = NULL;
    BOOL known = TRUE;
    if (pvi && pvi->dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        // The minor numbers are tested from the top down: 4.90 is Me, 4.10 is 98 and 4.0 is 95.
        if (pvi->dwMajorVersion < 4)
            name = L"Windows 95";
        else if (pvi->dwMinorVersion >= 90)
            name = L"Windows Me";
        else if (pvi->dwMinorVersion >= 1)
            name = pvi->szCSDVersion[0] && pvi->szCSDVersion[1] == L'A' ? L"Windows 98 SE" : L"Windows 98";
        else if (pvi->dwMajorVersion == 4)
            name = L"Windows 95";
    } else if (pvi && pvi->dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (pvi->dwMajorVersion < 5)
            name = L"Windows NT";
        else if (pvi->dwMajorVersion == 5 && pvi->dwMinorVersion == 0)
            name = L"Windows 2000";
        else if (pvi->dwMajorVersion == 5 && pvi->dwMinorVersion <= 2)
            name = L"Windows XP";
    } else {
        name = L"Unknown";
        known = FALSE;
    }
    // A version the table does not know is named by its numbers, never as an older system.
    WCHAR numbers[40];
    // NT 6.1 becomes "Windows 6.1". pvi cannot be null here, since that case was already named
    // "Unknown".
    if (!name) {
        _snwprintf(numbers, 39, L"Windows %u.%u", (unsigned)pvi->dwMajorVersion, (unsigned)pvi->dwMinorVersion);
        numbers[39] = 0;
        name = numbers;
    }
    if (pszDest && cchDest >= 1)
        lstrcpynW(pszDest, name, cchDest);
    return known;
}

BOOL KwOS_VersionAtLeast(const OSVERSIONINFOW *pvi, int iType)
{
    struct Required { DWORD platform, major, minor; int servicePack; };
    static const Required kTypes[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0},  // 0 Windows 95
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0}, // 1 Windows 98 (version 4.10)
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1}, // 2 Windows 98 SE
        {VER_PLATFORM_WIN32_WINDOWS, 0, 0, 0},  // 3 (none)
        {VER_PLATFORM_WIN32_NT, 4, 0, 0},       // 4 NT 4
        {VER_PLATFORM_WIN32_NT, 5, 0, 0},       // 5 2000
        {VER_PLATFORM_WIN32_NT, 5, 1, 0},       // 6 XP
    };
    // An index outside the table uses entry 3, which every Windows 95, 98 or Me version meets and
    // no NT system does.
    const Required &req = (iType >= 0 && iType < (int)(sizeof kTypes / sizeof kTypes[0])) ? kTypes[iType] : kTypes[3];
    if (!pvi || pvi->dwPlatformId != req.platform)
        return FALSE;
    // The first differing number decides, so 6.0 satisfies type 6 (5.1) although its minor number
    // is lower.
    if (pvi->dwMajorVersion != req.major)
        return pvi->dwMajorVersion > req.major;
    if (pvi->dwMinorVersion != req.minor)
        return pvi->dwMinorVersion > req.minor;
    int servicePack = 0;
    // Matters only when major and minor are both equal; a text of another form counts as service
    // pack 0.
    if (swscanf(pvi->szCSDVersion, L"Service Pack %d", &servicePack) != 1)
        servicePack = 0;
    return servicePack >= req.servicePack;
}

void KwDisplay_Retest(void)
{
    g_iHighColor = ScreenIsHighColor();
    g_iAllMonitorsHighColor = AllMonitorsAreHighColor();
}

// TRUE for the whole 95, 98 and Me platform. A failed version query is kept as FALSE too.
KWAPI BOOL WINAPI KwIsWin95(void)
{
    if (g_iWin95 < 0) {
        OSVERSIONINFOW vi;
        g_iWin95 = RunningVersion(&vi) && vi.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    }
    return g_iWin95;
}

KWAPI BOOL WINAPI KwGetOS(LPWSTR pszDest, int cchDest)
{
    OSVERSIONINFOW vi;
    if (!RunningVersion(&vi))
        vi.dwPlatformId = (DWORD)-1;   // names nothing: "Unknown"
    return KwOS_NameFromVersion(&vi, pszDest, cchDest);
}

KWAPI BOOL WINAPI KwOSVersionOK(int iType)
{
    OSVERSIONINFOW vi;
    return RunningVersion(&vi) && KwOS_VersionAtLeast(&vi, iType);
}

KWAPI BOOL WINAPI KwIsHighColor(void)
{
    if (g_iHighColor < 0)
        g_iHighColor = ScreenIsHighColor();
    return g_iHighColor;
}

// One shallow monitor is enough for FALSE, whereas KwIsHighColor asks only the screen's own device
// context.
KWAPI BOOL WINAPI KwIsAllMonitorsHighColor(void)
{
    if (g_iAllMonitorsHighColor < 0)
        g_iAllMonitorsHighColor = AllMonitorsAreHighColor();
    return g_iAllMonitorsHighColor;
}

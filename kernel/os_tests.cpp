// Tests of the running system's version.
#include "kernel/kernel.h"

#include <stdio.h>

KWAPI BOOL WINAPI KwOSVersionOK(int iType)
{
    struct Required { DWORD platform, major, minor; int servicePack; };
    static const Required kTypes[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0},  // 0 Windows 95
        {VER_PLATFORM_WIN32_WINDOWS, 4, 1, 0},  // 1 Windows 98
        {VER_PLATFORM_WIN32_WINDOWS, 4, 1, 1},  // 2 Windows 98 SE
        {VER_PLATFORM_WIN32_WINDOWS, 0, 0, 0},  // 3 (none)
        {VER_PLATFORM_WIN32_NT, 4, 0, 0},       // 4 NT 4
        {VER_PLATFORM_WIN32_NT, 5, 0, 0},       // 5 2000
        {VER_PLATFORM_WIN32_NT, 5, 1, 0},       // 6 XP
    };
    const Required &req = (iType >= 0 && iType < (int)(sizeof kTypes / sizeof kTypes[0])) ? kTypes[iType] : kTypes[3];

    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExW(&vi) || vi.dwPlatformId != req.platform)
        return FALSE;
    if (vi.dwMajorVersion != req.major)
        return vi.dwMajorVersion > req.major;
    if (vi.dwMinorVersion != req.minor)
        return vi.dwMinorVersion > req.minor;
    int servicePack = 0;
    if (swscanf(vi.szCSDVersion, L"Service Pack %d", &servicePack) != 1)
        servicePack = 0;
    return servicePack >= req.servicePack;
}

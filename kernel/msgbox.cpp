// Message boxes: the application data that gives every library message box its caption.
#include "kernel/kernel.h"

#include "kernel/msgbox_internal.h"

#include <string.h>
#include <wchar.h>

KwMsgBoxAppData g_kwMsgBoxApp;

KWAPI BOOL WINAPI KwMsgBoxSetAppData(HINSTANCE instance, HWND owner, LPCWSTR appName)
{
    memset(&g_kwMsgBoxApp, 0, sizeof(g_kwMsgBoxApp));
    g_kwMsgBoxApp.thread = GetCurrentThreadId();
    g_kwMsgBoxApp.instance = instance;
    g_kwMsgBoxApp.owner = owner;
    if (appName) wcsncpy(g_kwMsgBoxApp.appName, appName, ARRAYSIZE(g_kwMsgBoxApp.appName) - 1);
    return TRUE;
}

// Message boxes: the process-wide application data (internal to the kernel).
#pragma once

#include <windows.h>

// hook(hook data, owner, text, caption, type): the answer, or -1 to show the message box.
typedef int (CALLBACK *KwMsgBoxHookProc)(void *data, HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

struct KwMsgBoxAppData {
    DWORD thread;          // hooks can only be set from this thread
    HINSTANCE instance;
    HWND owner;            // default owner; may be NULL
    KwMsgBoxHookProc hook;
    void *hookData;
    WCHAR appName[132];    // the default caption, at most 131 characters
};

extern KwMsgBoxAppData g_kwMsgBoxApp;

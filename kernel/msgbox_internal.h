// Message boxes: the process-wide application data (internal to the kernel).
#pragma once

#include "kernel/kernel.h"

struct KwMsgBoxAppData {
    DWORD thread;          // hooks can only be set from this thread
    HINSTANCE instance;
    HWND owner;            // default owner; may be NULL
    KwMsgBoxHook hook;
    void *hookData;
    WCHAR appName[132];    // the default caption, at most 131 characters
};

extern KwMsgBoxAppData g_kwMsgBoxApp;

// The custom message box with a text that is shown as it stands (no formatting); 0 when the style
// asks for details or a check state that are not given.
int KwMsgBox_CustomText(HWND owner, DWORD style, LPCWSTR details, LPCWSTR checkText, DWORD *pState,
                        LPCWSTR text);

// KwDlgInitFont as on a system of the given ANSI code page.
BOOL KwDlgInitFontOnCodePage(HWND hDlg, HFONT hFont, UINT codePage);

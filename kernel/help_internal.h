// Help: the calls that reach outside the process go through these pointers so that tests can
// build paths for modules of their own and never open a help viewer.
#pragma once
#include <windows.h>

typedef DWORD(WINAPI *KwHelpModuleFileNameProc)(HMODULE hModule, LPWSTR pszDest, DWORD cchDest);
typedef BOOL(WINAPI *KwHelpWinHelpProc)(HWND hwnd, LPCWSTR pszPath, UINT uCommand, ULONG_PTR dwData);
typedef HWND(WINAPI *KwHelpHtmlHelpProc)(HWND hwnd, LPCWSTR pszPath, UINT uCommand, DWORD_PTR dwData);

// The module file names (NULL: the host executable); GetModuleFileNameW.
extern KwHelpModuleFileNameProc g_pfnKwHelpModuleFileName;
// WinHelpW.
extern KwHelpWinHelpProc g_pfnKwHelpWinHelp;
// When set, used in place of "HtmlHelpW" of the HTML Help library.
extern KwHelpHtmlHelpProc g_pfnKwHelpHtmlHelp;
// The HTML Help library, "HHCTRL.OCX"; loaded on first use and kept.
extern LPCWSTR g_pszKwHelpHtmlHelpLibrary;

// The HTML Help library while it is loaded; releasing it makes the next call load it again.
HMODULE KwHelp_HtmlHelpModule(void);
void KwHelp_ReleaseHtmlHelp(void);

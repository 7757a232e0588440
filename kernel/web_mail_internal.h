// Web page and mail helpers: what starts other programs goes through these replaceable
// entry points, so that tests can record the calls instead of opening a browser or a mail program.
#pragma once

#include <windows.h>
#include <mapi.h>

typedef HINSTANCE(WINAPI *KwShellExecuteProc)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
// Finds the mail entry point in the loaded mail library (by default "MAPISendMail").
typedef LPMAPISENDMAIL(WINAPI *KwMapiLookupProc)(HMODULE hMapi);

extern KwShellExecuteProc g_pfnKwShellExecute;  // ShellExecuteW
extern KwMapiLookupProc   g_pfnKwMapiLookup;    // GetProcAddress of "MAPISendMail"
extern LPCWSTR            g_pszKwMapiLibrary;   // "MAPI32.DLL", loaded for each call

// Settings of the application: the address of the web site's product information page (the
// page's query is appended), the product named by page 105 and the support mail address.
extern LPCWSTR g_pszKwWebPageBase;
extern LPCWSTR g_pszKwWebProduct;
extern LPCWSTR g_pszKwSupportAddress;

// 1 for an http or https address with no blanks, quotes or control characters.
bool KwInternet_IsWebAddress(LPCWSTR pszAddress);
// 1 for a bare mail address (name@domain), optionally after "SMTP:" or "mailto:".
bool KwInternet_IsMailAddress(LPCWSTR pszAddress);

// Registry locations shared within the kernel; tests point them at keys of their own.
#pragma once
#include <windows.h>

// "Software\Zelvane Media Software\Shared Information" in the machine hive ("Locale", "HelpFolder").
extern LPCWSTR g_pszKwSharedInfoKey;
// Explorer's per-user advanced settings ("HideFileExt").
extern LPCWSTR g_pszKwExplorerAdvancedKey;

// The maker's root below "Software" in both hives.
#define KW_MAKER_KEY L"Software\\Zelvane Media Software"

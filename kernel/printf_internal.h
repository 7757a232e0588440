// Formatting inside the library: bounded forms of KwVPrintF and the token list's life.
#pragma once
#include "kernel/kernel.h"

// The library's own callers format into fixed buffers: these cut the output at cchOut - 1
// characters (always terminated) and return the length written.
int KwVPrintFN(LPWSTR pszOut, int cchOut, LPCWSTR pszFormat, va_list args);
int KwPrintFN(LPWSTR pszOut, int cchOut, LPCWSTR pszFormat, ...);
// Expands only "$(" name ")" and "$(" number ")" references; every other character, '%' included,
// is copied as it stands. Bounded like KwVPrintFN.
int KwReplaceTokens(LPWSTR pszOut, int cchOut, LPCWSTR pszText);

// Kernel start and stop.
BOOL KwPrintF_CreateTokenList();
void KwPrintF_DestroyTokenList();

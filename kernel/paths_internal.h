// Path helpers shared by the kernel's path and file code.
#pragma once
#include "kernel/kernel.h"

// The classic path buffer: 259 characters and the terminator.
#define KW_PATH_CCH 260

// A character in upper case, for comparisons of paths without case.
WCHAR KwPathUpper(WCHAR c);
// The path names an existing directory.
bool KwIsExistingDirectory(LPCWSTR pszPath);
// Directory + '\' (unless it ends with one or a colon) + name; false, and nothing written, when
// the whole path does not fit: a cut path would name another file.
bool KwJoinPath(LPWSTR pszDest, int cchDest, LPCWSTR pszDir, LPCWSTR pszName);

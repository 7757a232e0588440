// Visual-styles wrapper internals shared with the kernel's tests.
#pragma once

#include <windows.h>

// The visual-styles library that XPTheme_Initialize loads ("UxTheme.dll"); tests point it
// elsewhere to reach the paths of a system without it.
extern const wchar_t *g_pszKwThemeLibrary;

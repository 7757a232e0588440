// Reading typed numbers: shared by the number, time and MIDI field readers of the kernel.
#pragma once
#include <windows.h>

// Capacity of a normalised number text, terminator included.
#define KW_NORMALISE_CCH 64

// Turns a typed number into a plain one ("-", digits, "."), localised or with plain
// separators; out holds KW_NORMALISE_CCH characters. Returns where reading stopped.
LPCWSTR KwNormaliseNumber(WCHAR *out, LPCWSTR text, BOOL bLocalised);

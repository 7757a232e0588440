// UI fonts inside the kernel: fonts the library keeps for its own helpers.
#pragma once
#include <windows.h>

// One copy of the default GUI font for dialogs, made on first use and deleted with the other
// cached fonts when the kernel stops.
HFONT KwUIFont_DialogFont();

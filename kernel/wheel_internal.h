// Mouse wheel and auto-scroll: what the wheel and auto-scroll files share with each other and the tests.
#pragma once

#include "kernel/kernel.h"

// The user key of the mouse driver's per-program list; tests point it at a key of their own
// (NULL path: the real one).
void KwWheel_SetExceptionsKey(HKEY hRoot, LPCWSTR pszPath);

// 1 when the window has a scroll bar of that kind (SB_HORZ, SB_VERT) with a range to scroll.
BOOL KwWheel_HasScrollRange(HWND hwnd, int iBar);

// Library cursor ids: the direction cursor for a point in the target's client coordinates, and
// the origin icon's image.
int KwWheel_AutoScrollCursorId(const tKWAUTOSCROLL *pScroll, int x, int y);
int KwWheel_AutoScrollIconCursorId(const tKWAUTOSCROLL *pScroll);

// Timer ticks since the last horizontal step, shared by every record.
extern int g_iKwAutoScrollHorzTicks;

// Monitor slots, reachable for tests: the single-monitor stand-ins can be put in place of
// the system's functions.
#pragma once

#include <windows.h>

#define KW_PRIMARY_MONITOR ((HMONITOR)(ULONG_PTR)0x12340042)

// TRUE puts the single-monitor stand-ins into every slot; FALSE looks the system's up again.
void KwMonitor_UseFallbacks(BOOL fFallbacks);

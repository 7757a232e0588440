// Timer arithmetic, reachable for tests: the rates a counter frequency gives and the
// conversions of a counter difference.
#pragma once

#include <windows.h>

struct KwTimerRates {
    DWORD dwPerMillisec;   // counts per millisecond
    DWORD dwPerMicrosec;   // counts per microsecond
    DWORD dwCorrection;    // counts per microsecond units in a second; 0 when that is exactly 1,000,000
};

// FALSE for a frequency the counter back-end cannot serve (zero, below 1000 or beyond 32 bits).
BOOL  KwTimer_RatesFromFrequency(LONGLONG llFrequency, KwTimerRates *pRates);
// floor(delta / divisor) modulo 2^32; 0 for a divisor of 0.
DWORD KwTimer_DivDelta(ULONGLONG ullDelta, DWORD dwDivisor);
DWORD KwTimer_MicrosecFromDelta(ULONGLONG ullDelta, const KwTimerRates *pRates);
DWORD KwTimer_MillisecFromDelta(ULONGLONG ullDelta, const KwTimerRates *pRates);
// 0 tick count, 1 performance counter.
int   KwTimer_GetBackEnd(void);

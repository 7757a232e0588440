// Elapsed time in milliseconds and microseconds, from the performance counter when the
// system has one, else from the tick count. The source is chosen once, at the kernel's start.
#include "kernel/kernel.h"
#include "kernel/timer_internal.h"

namespace {

typedef DWORD (*TimerOp)(ULARGE_INTEGER *pStamp);

enum { OP_RAW, OP_MICRO, OP_MILLI, OP_RESTAMP, OP_MICRO_RESTAMP, OP_MILLI_RESTAMP, OP_COUNT };

int            g_backEnd;                 // 0 tick count, 1 performance counter
KwTimerRates   g_rates = { 1, 0, 0 };
ULARGE_INTEGER g_startStamp;

// Tick-count back-end: the stamp's low word holds GetTickCount.
DWORD TickNow(ULARGE_INTEGER *pStamp, bool restamp)
{
    DWORD now = GetTickCount();
    DWORD delta = now - pStamp->LowPart;
    if (restamp) {
        pStamp->LowPart = now;
        pStamp->HighPart = 0;
    }
    return delta;
}

DWORD TickRaw(ULARGE_INTEGER *p) { return TickNow(p, false); }
DWORD TickMicro(ULARGE_INTEGER *p) { return TickNow(p, false) * 1000u; }
DWORD TickMilli(ULARGE_INTEGER *p) { return TickNow(p, false); }
DWORD TickRestamp(ULARGE_INTEGER *p) { return TickNow(p, true); }
DWORD TickMicroRestamp(ULARGE_INTEGER *p) { return TickNow(p, true) * 1000u; }
DWORD TickMilliRestamp(ULARGE_INTEGER *p) { return TickNow(p, true); }

const TimerOp g_tickOps[OP_COUNT] = {
    TickRaw, TickMicro, TickMilli, TickRestamp, TickMicroRestamp, TickMilliRestamp,
};

// Performance-counter back-end: one read of the counter per operation.
ULONGLONG CounterDelta(ULARGE_INTEGER *pStamp, bool restamp)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ULONGLONG delta = (ULONGLONG)now.QuadPart - pStamp->QuadPart;
    if (restamp)
        pStamp->QuadPart = (ULONGLONG)now.QuadPart;
    return delta;
}

DWORD CounterRaw(ULARGE_INTEGER *p) { return (DWORD)CounterDelta(p, false); }
DWORD CounterMicro(ULARGE_INTEGER *p) { return KwTimer_MicrosecFromDelta(CounterDelta(p, false), &g_rates); }
DWORD CounterMilli(ULARGE_INTEGER *p) { return KwTimer_MillisecFromDelta(CounterDelta(p, false), &g_rates); }
DWORD CounterRestamp(ULARGE_INTEGER *p) { return (DWORD)CounterDelta(p, true); }
DWORD CounterMicroRestamp(ULARGE_INTEGER *p) { return KwTimer_MicrosecFromDelta(CounterDelta(p, true), &g_rates); }
DWORD CounterMilliRestamp(ULARGE_INTEGER *p) { return KwTimer_MillisecFromDelta(CounterDelta(p, true), &g_rates); }

const TimerOp g_counterOps[OP_COUNT] = {
    CounterRaw, CounterMicro, CounterMilli, CounterRestamp, CounterMicroRestamp, CounterMilliRestamp,
};

const TimerOp *g_ops = g_tickOps;

DWORD RunOp(int op, ULARGE_INTEGER *pStamp)
{
    return pStamp ? g_ops[op](pStamp) : 0;
}

} // namespace

BOOL KwTimer_RatesFromFrequency(LONGLONG llFrequency, KwTimerRates *pRates)
{
    // Below 1000 counts a second the counter is coarser than the tick count; beyond 32 bits
    // the rates would not fit.
    if (!pRates || llFrequency < 1000 || (ULONGLONG)llFrequency > 0xFFFFFFFFull)
        return FALSE;
    DWORD freq = (DWORD)llFrequency;
    pRates->dwPerMillisec = freq / 1000;
    pRates->dwPerMicrosec = pRates->dwPerMillisec / 1000;
    // A counter slower than 1 MHz counts microseconds one count at a time and corrects them.
    if (pRates->dwPerMicrosec == 0)
        pRates->dwPerMicrosec = 1;
    pRates->dwCorrection = freq / pRates->dwPerMicrosec;
    if (pRates->dwCorrection == 1000000)
        pRates->dwCorrection = 0;
    return TRUE;
}

DWORD KwTimer_DivDelta(ULONGLONG ullDelta, DWORD dwDivisor)
{
    if (!dwDivisor)
        return 0;
    // Reducing the high word first keeps the quotient within 32 bits.
    DWORD hi = (DWORD)(ullDelta >> 32);
    if (hi >= dwDivisor)
        ullDelta = ((ULONGLONG)(hi % dwDivisor) << 32) | (DWORD)ullDelta;
    return (DWORD)(ullDelta / dwDivisor);
}

DWORD KwTimer_MicrosecFromDelta(ULONGLONG ullDelta, const KwTimerRates *pRates)
{
    DWORD q = KwTimer_DivDelta(ullDelta, pRates->dwPerMicrosec);
    if (!pRates->dwCorrection)
        return q;
    // q runs at dwCorrection units a second; rounded to the nearest microsecond, in 64 bits so
    // that counts beyond 2^31 units stay correct.
    return (DWORD)(((ULONGLONG)q * 1000000u + pRates->dwCorrection / 2) / pRates->dwCorrection);
}

DWORD KwTimer_MillisecFromDelta(ULONGLONG ullDelta, const KwTimerRates *pRates)
{
    return KwTimer_DivDelta(ullDelta, pRates->dwPerMillisec);
}

int KwTimer_GetBackEnd(void)
{
    return g_backEnd;
}

KWAPI DWORD WINAPI KwGetMillisec(void) { return g_ops[OP_MILLI](&g_startStamp); }
KWAPI DWORD WINAPI KwGetMicrosec(void) { return g_ops[OP_MICRO](&g_startStamp); }
KWAPI DWORD WINAPI KwGetMillisecEx(ULARGE_INTEGER *pStamp) { return RunOp(OP_MILLI, pStamp); }
KWAPI DWORD WINAPI KwGetMicrosecEx(ULARGE_INTEGER *pStamp) { return RunOp(OP_MICRO, pStamp); }
KWAPI DWORD WINAPI KwDeltaMillisecEx(ULARGE_INTEGER *pStamp) { return RunOp(OP_MILLI_RESTAMP, pStamp); }
KWAPI DWORD WINAPI KwDeltaMicrosecEx(ULARGE_INTEGER *pStamp) { return RunOp(OP_MICRO_RESTAMP, pStamp); }

KWAPI void WINAPI KwTimer_Initialize(void)
{
    if (g_backEnd == 0) {
        LARGE_INTEGER freq;
        KwTimerRates rates;
        if (QueryPerformanceFrequency(&freq) && KwTimer_RatesFromFrequency(freq.QuadPart, &rates)) {
            g_rates = rates;
            g_ops = g_counterOps;
            g_backEnd = 1;
        }
    }
    g_ops[OP_RESTAMP](&g_startStamp);
}

KWAPI void WINAPI KwTimer_InitializeStub(void)
{
}

KWAPI int WINAPI KwTimer_LateInitialize(void)
{
    return 0;
}

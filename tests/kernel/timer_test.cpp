// Timer: the rates a counter frequency gives, the conversions of counter differences, and
// the exported measurements' monotonicity and stamps.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/timer_internal.h"

namespace {

TEST(TimerRates, FromFrequency)
{
    struct Case {
        LONGLONG freq;
        BOOL ok;
        DWORD perMs, perUs, correction;
    } cases[] = {
        { 3579545, TRUE, 3579, 3, 1193181 },
        { 10000000, TRUE, 10000, 10, 0 },
        { 1000000, TRUE, 1000, 1, 0 },
        { 3000000, TRUE, 3000, 3, 0 },
        { 2500000, TRUE, 2500, 2, 1250000 },
        // Slower than 1 MHz: one count a microsecond unit, corrected to true microseconds.
        { 500000, TRUE, 500, 1, 500000 },
        { 0, FALSE, 0, 0, 0 },
        { 999, FALSE, 0, 0, 0 },
        { 0x100000000ll, FALSE, 0, 0, 0 },
    };
    for (const Case &c : cases) {
        KwTimerRates r = {};
        EXPECT_EQ(c.ok, KwTimer_RatesFromFrequency(c.freq, &r)) << c.freq;
        if (!c.ok)
            continue;
        EXPECT_EQ(c.perMs, r.dwPerMillisec) << c.freq;
        EXPECT_EQ(c.perUs, r.dwPerMicrosec) << c.freq;
        EXPECT_EQ(c.correction, r.dwCorrection) << c.freq;
    }
}

TEST(TimerRates, DivisionOfWideDifferences)
{
    EXPECT_EQ(7u, KwTimer_DivDelta(70, 10));
    EXPECT_EQ(0u, KwTimer_DivDelta(9, 10));
    // A difference whose quotient passes 32 bits wraps instead of faulting.
    ULONGLONG big = 0x0000000500000000ull + 123;   // high word 5 >= divisor 3
    EXPECT_EQ((DWORD)(big / 3), KwTimer_DivDelta(big, 3));
    EXPECT_EQ((DWORD)(0xFFFFFFFFFFFFFFFFull / 10000), KwTimer_DivDelta(0xFFFFFFFFFFFFFFFFull, 10000));
    EXPECT_EQ(0u, KwTimer_DivDelta(12345, 0));
}

TEST(TimerRates, MicrosecondsAndMilliseconds)
{
    KwTimerRates r;
    ASSERT_TRUE(KwTimer_RatesFromFrequency(3579545, &r));
    // One second of counts is a million microseconds and a thousand milliseconds.
    EXPECT_EQ(1000000u, KwTimer_MicrosecFromDelta(3579545, &r));
    EXPECT_EQ(1000u, KwTimer_MillisecFromDelta(3579545, &r));
    // 40 minutes is past 2^31 correction units: still measured (to the correction's 1 ppm).
    ULONGLONG fortyMin = 3579545ull * 2400;
    EXPECT_NEAR(2400000000.0, (double)KwTimer_MicrosecFromDelta(fortyMin, &r), 2400.0);

    ASSERT_TRUE(KwTimer_RatesFromFrequency(10000000, &r));
    EXPECT_EQ(123456u, KwTimer_MicrosecFromDelta(1234567, &r));   // plain quotient, no correction
    EXPECT_EQ(123u, KwTimer_MillisecFromDelta(1234567, &r));

    ASSERT_TRUE(KwTimer_RatesFromFrequency(500000, &r));
    EXPECT_EQ(2000000u, KwTimer_MicrosecFromDelta(1000000, &r));
    EXPECT_EQ(2000u, KwTimer_MillisecFromDelta(1000000, &r));
}

TEST(Timer, CounterChosenUnderThisSystem)
{
    // The kernel's start has run; the system has a performance counter.
    EXPECT_EQ(1, KwTimer_GetBackEnd());
    EXPECT_EQ(0, KwTimer_LateInitialize());
    EXPECT_EQ(1, KwTimer_GetBackEnd());
}

TEST(Timer, ReadingsNeverGoBack)
{
    DWORD ms = KwGetMillisec(), us = KwGetMicrosec();
    for (int i = 0; i < 1000; i++) {
        DWORD ms2 = KwGetMillisec(), us2 = KwGetMicrosec();
        EXPECT_GE(ms2, ms);
        EXPECT_GE(us2, us);
        ms = ms2;
        us = us2;
    }
}

TEST(Timer, StampsOfTheCaller)
{
    ULARGE_INTEGER stamp = {};
    KwDeltaMicrosecEx(&stamp);   // starts the stamp; the first result is arbitrary
    ULARGE_INTEGER started = stamp;
    EXPECT_NE(0u, started.QuadPart);

    // The Ex readings leave the stamp alone and grow.
    DWORD a = KwGetMicrosecEx(&stamp);
    DWORD b = KwGetMicrosecEx(&stamp);
    EXPECT_GE(b, a);
    EXPECT_LE(KwGetMillisecEx(&stamp), KwGetMicrosecEx(&stamp) / 1000 + 1);
    EXPECT_EQ(started.QuadPart, stamp.QuadPart);

    // A Delta call measures from the stamp and moves it on.
    DWORD before = KwGetMicrosecEx(&stamp);
    DWORD delta = KwDeltaMicrosecEx(&stamp);
    EXPECT_GE(delta, before);
    EXPECT_GE(stamp.QuadPart, started.QuadPart);
    KwDeltaMillisecEx(&stamp);
    EXPECT_GE(stamp.QuadPart, started.QuadPart);

    // A stamp far in the past gives a large reading; a null stamp gives 0.
    ULARGE_INTEGER past = stamp;
    past.QuadPart -= 10000000ull * 5;   // five seconds of a 10 MHz counter
    EXPECT_GE(KwGetMillisecEx(&past), 5000u);
    EXPECT_EQ(0u, KwGetMillisecEx(NULL));
    EXPECT_EQ(0u, KwDeltaMicrosecEx(NULL));
}

TEST(Timer, SecondStartKeepsTheCounter)
{
    KwTimer_Initialize();
    KwTimer_InitializeStub();
    EXPECT_EQ(1, KwTimer_GetBackEnd());
}

} // namespace

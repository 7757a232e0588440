// SMPTE labels: frame counts, drop-frame numbering, arithmetic, stepping and reading.
#include <gtest/gtest.h>

#include "kernel/kernel.h"

namespace {

// Nothing is checked or normalized here, so tests can build labels that a frame count would never
// produce, such as dropped frames or an unknown kind.
SMPTEVAL Label(DWORD kind, DWORD h, DWORD m, DWORD s, DWORD f)
{
    SMPTEVAL v = {kind, h, m, s, f, 0};
    return v;
}

SMPTEVAL FromCount(DWORD kind, LONG frames)
{
    // The 99s are out of range on purpose: a field that the conversion forgot to write would show
    // up in the comparison.
    SMPTEVAL v = {kind, 99, 99, 99, 99, 0};
    KWSMPTE_FrameCountToSMPTE(&v, frames);
    return v;
}

::testing::AssertionResult Is(const SMPTEVAL &v, DWORD h, DWORD m, DWORD s, DWORD f)
{
    // Kind and reserved field are not compared, so tests that care about them check them on their
    // own.
    if (v.dwHours == h && v.dwMinutes == m && v.dwSeconds == s && v.dwFrames == f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << v.dwHours << ":" << v.dwMinutes << ":" << v.dwSeconds << ":"
                                         << v.dwFrames << ", want " << h << ":" << m << ":" << s << ":" << f;
}

} // namespace

TEST(Smpte, FramesPerHourAndDayOfEveryKind)
{
    // The counts follow from the label numbering, not from the playing speed, so 29.97 counts like
    // 30 and 23.976 like 24. Drop-frame skips two numbers in 54 of the 60 minutes: 108000 - 108 =
    // 107892 an hour, and 24 times that is 2589408 a day.
    struct {
        DWORD kind;
        LONG hour;
        LONG day;
    } rows[] = {
        {KWSMPTE_KIND_30, 108000, 2592000},   {KWSMPTE_KIND_30DROP, 107892, 2589408},
        {KWSMPTE_KIND_25, 90000, 2160000},    {KWSMPTE_KIND_24, 86400, 2073600},
        {KWSMPTE_KIND_2997, 108000, 2592000}, {KWSMPTE_KIND_23976, 86400, 2073600},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.kind);
        SMPTEVAL one = Label(r.kind, 1, 0, 0, 0);
        EXPECT_EQ(r.hour, KWSMPTE_SMPTEToFrameCount(&one));
        // The last frame of the day and the wrap behind it.
        SMPTEVAL last = FromCount(r.kind, r.day - 1);
        // The last frame number depends on the kind (29, 24 or 23), so it is covered by the round
        // trip below instead of a fixed value.
        EXPECT_EQ(23u, last.dwHours);
        EXPECT_EQ(59u, last.dwMinutes);
        EXPECT_EQ(59u, last.dwSeconds);
        EXPECT_EQ(r.day - 1, KWSMPTE_SMPTEToFrameCount(&last));
        EXPECT_TRUE(Is(FromCount(r.kind, r.day), 0, 0, 0, 0));
        // Every count of the first and the last hour goes round trip.
        for (LONG n = 0; n < r.hour; n += 7) {
            // The step of 7 shares no factor with 24, 25 or 30, so the samples don't keep hitting
            // the same frame numbers.
            SMPTEVAL v = FromCount(r.kind, n);
            ASSERT_EQ(n, KWSMPTE_SMPTEToFrameCount(&v)) << n;
            SMPTEVAL w = FromCount(r.kind, r.day - 1 - n);
            ASSERT_EQ(r.day - 1 - n, KWSMPTE_SMPTEToFrameCount(&w)) << n;
        }
    }
    // A kind outside the known ones has no frame rate, and its label counts as 0.
    SMPTEVAL unknown = Label(0, 1, 0, 0, 0);
    EXPECT_EQ(0, KWSMPTE_SMPTEToFrameCount(&unknown));
}

TEST(Smpte, DropFrameLabelsAroundMinutesAndTenMinutes)
{
    const DWORD k = KWSMPTE_KIND_30DROP;
    // Minute 0 of each ten has 1800 frames and the other nine have 1798, together 17982. So minute
    // 1 starts at 1800 with frame 2, minute 2 at 1800 + 1798 = 3598, and minute 9 at 1800 + 8 *
    // 1798 = 16184. Counts outside the day wrap at both ends: -1 is the day's last frame.
    struct {
        LONG frames;
        DWORD h, m, s, f;
    } rows[] = {
        {0, 0, 0, 0, 0},           {1799, 0, 0, 59, 29},      {1800, 0, 1, 0, 2},       {1801, 0, 1, 0, 3},
        {3597, 0, 1, 59, 29},      {3598, 0, 2, 0, 2},        {16183, 0, 8, 59, 29},    {16184, 0, 9, 0, 2},
        {17981, 0, 9, 59, 29},     {17982, 0, 10, 0, 0},      {17983, 0, 10, 0, 1},     {19781, 0, 10, 59, 29},
        {19782, 0, 11, 0, 2},      {107891, 0, 59, 59, 29},   {107892, 1, 0, 0, 0},     {2589407, 23, 59, 59, 29},
        {2589408, 0, 0, 0, 0},     {2589409, 0, 0, 0, 1},     {-1, 23, 59, 59, 29},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.frames);
        EXPECT_TRUE(Is(FromCount(k, r.frames), r.h, r.m, r.s, r.f));
    }
    // Labels that name a dropped frame count as frame 2 of that second.
    SMPTEVAL d0 = Label(k, 0, 1, 0, 0), d1 = Label(k, 0, 1, 0, 1), d2 = Label(k, 0, 1, 0, 2);
    // Plain arithmetic would give 1800 - 2 = 1798 here, which already belongs to 00:00:59;28.
    // Raising the frame to 2 keeps the counts in order across the minute.
    EXPECT_EQ(1800, KWSMPTE_SMPTEToFrameCount(&d0));
    EXPECT_EQ(1800, KWSMPTE_SMPTEToFrameCount(&d1));
    EXPECT_EQ(1800, KWSMPTE_SMPTEToFrameCount(&d2));
    SMPTEVAL ten = Label(k, 0, 10, 0, 0);
    // Minute 10 drops nothing itself; only the nine minutes before it count: 18000 - 9 * 2 =
    // 17982.
    EXPECT_EQ(17982, KWSMPTE_SMPTEToFrameCount(&ten));
}

TEST(Smpte, AddAndSubtractWrapAtTheDay)
{
    SMPTEVAL a = Label(KWSMPTE_KIND_30, 0, 0, 0, 0), one = Label(KWSMPTE_KIND_30, 0, 0, 1, 0);
    // Both functions change their first operand and return its address. Here 0 - 30 = -30 frames
    // wraps to 2591970, which is 23:59:59:00, and the addition below starts from that result.
    EXPECT_EQ(&a, KWSMPTE_SubtractSMPTE(&a, &one));
    EXPECT_TRUE(Is(a, 23, 59, 59, 0));
    EXPECT_EQ(&a, KWSMPTE_AddSMPTE(&a, &one));
    EXPECT_TRUE(Is(a, 0, 0, 0, 0));

    SMPTEVAL b = Label(KWSMPTE_KIND_25, 23, 59, 59, 24), c = Label(KWSMPTE_KIND_25, 0, 0, 0, 2);
    // The sum is 2159999 + 2 = 2160001 frames, one past the day's 2160000.
    KWSMPTE_AddSMPTE(&b, &c);
    EXPECT_TRUE(Is(b, 0, 0, 0, 1));

    // Drop-frame: one frame past 00:00:59;29 is 00:01:00;02.
    SMPTEVAL d = Label(KWSMPTE_KIND_30DROP, 0, 0, 59, 29), f1 = Label(KWSMPTE_KIND_30DROP, 0, 0, 0, 1);
    KWSMPTE_AddSMPTE(&d, &f1);
    EXPECT_TRUE(Is(d, 0, 1, 0, 2));
    KWSMPTE_SubtractSMPTE(&d, &f1);
    EXPECT_TRUE(Is(d, 0, 0, 59, 29));

    // Subtracting exactly a day's worth (or nothing) lands on the same label.
    SMPTEVAL e = Label(KWSMPTE_KIND_24, 5, 6, 7, 8), same = e;
    KWSMPTE_SubtractSMPTE(&e, &same);
    EXPECT_TRUE(Is(e, 0, 0, 0, 0));

    // Kinds outside 1..6 count as frame 0, whatever kind b has.
    SMPTEVAL u = Label(0, 3, 3, 3, 3), v = Label(0, 1, 1, 1, 1);
    KWSMPTE_AddSMPTE(&u, &v);
    EXPECT_TRUE(Is(u, 0, 0, 0, 0));
    SMPTEVAL u2 = Label(0, 3, 3, 3, 3), film = Label(KWSMPTE_KIND_24, 0, 0, 1, 0);
    // The rate of the second operand is not borrowed: with an unknown kind in the first, both the
    // operands and the result are 0.
    KWSMPTE_AddSMPTE(&u2, &film);
    EXPECT_TRUE(Is(u2, 0, 0, 0, 0));

    // b's fields count in a's kind: one second of a 25-frame label is 30 frames at 30.
    SMPTEVAL thirty = Label(KWSMPTE_KIND_30, 0, 0, 0, 0), ebu = Label(KWSMPTE_KIND_25, 0, 0, 1, 0);
    // If the second label counted in its own kind, it would add 25 frames and give 00:00:00:25.
    KWSMPTE_AddSMPTE(&thirty, &ebu);
    EXPECT_TRUE(Is(thirty, 0, 0, 1, 0));
    KWSMPTE_SubtractSMPTE(&thirty, &ebu);
    EXPECT_TRUE(Is(thirty, 0, 0, 0, 0));
    EXPECT_EQ(KWSMPTE_KIND_30, (int)thirty.dwKind);
}

TEST(Smpte, CompareFieldByField)
{
    // The label with the larger hour has the smaller minutes, seconds and frames, so the result is
    // right only if the hours decide first.
    SMPTEVAL a = Label(1, 1, 0, 0, 0), b = Label(1, 0, 59, 59, 29);
    EXPECT_EQ(1, KWSMPTE_SMPTECompare(&a, &b));
    EXPECT_EQ(-1, KWSMPTE_SMPTECompare(&b, &a));
    EXPECT_EQ(0, KWSMPTE_SMPTECompare(&a, &a));
    SMPTEVAL c = Label(1, 1, 0, 0, 1);
    EXPECT_EQ(-1, KWSMPTE_SMPTECompare(&a, &c));
}

TEST(Smpte, StepByOneFrame)
{
    struct {
        DWORD kind;
        SMPTEVAL from;
        SMPTEVAL forward;
    } rows[] = {
        {2, Label(2, 0, 0, 59, 29), Label(2, 0, 1, 0, 2)},    {2, Label(2, 0, 9, 59, 29), Label(2, 0, 10, 0, 0)},
        {2, Label(2, 0, 59, 59, 29), Label(2, 1, 0, 0, 0)},   {1, Label(1, 23, 59, 59, 29), Label(1, 0, 0, 0, 0)},
        {3, Label(3, 0, 0, 0, 24), Label(3, 0, 0, 1, 0)},     {4, Label(4, 0, 0, 0, 23), Label(4, 0, 0, 1, 0)},
        {6, Label(6, 0, 0, 59, 23), Label(6, 0, 1, 0, 0)},    {5, Label(5, 0, 0, 59, 29), Label(5, 0, 1, 0, 0)},
        {1, Label(1, 0, 0, 0, 5), Label(1, 0, 0, 0, 6)},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << "kind " << r.kind << " " << r.from.dwMinutes << ":" << r.from.dwSeconds);
        SMPTEVAL v = r.from;
        // The second argument has no influence: 0 here and 12345 below both step by exactly one
        // frame. Stepping back must restore the start, so each row tests both directions.
        KWSMPTE_IncrementByFrame(&v, 0);
        EXPECT_EQ(0, KWSMPTE_SMPTECompare(&v, &r.forward));
        EXPECT_TRUE(Is(v, r.forward.dwHours, r.forward.dwMinutes, r.forward.dwSeconds, r.forward.dwFrames));
        KWSMPTE_DeccrementByFrame(&v, 12345);
        EXPECT_TRUE(Is(v, r.from.dwHours, r.from.dwMinutes, r.from.dwSeconds, r.from.dwFrames));
    }
    SMPTEVAL z = Label(1, 0, 0, 0, 0);
    KWSMPTE_DeccrementByFrame(&z, 0);
    EXPECT_TRUE(Is(z, 23, 59, 59, 29));
    // Stepping a whole drop-frame hour one frame at a time agrees with the frame counts.
    SMPTEVAL w = Label(2, 0, 0, 0, 0);
    // The label carries over from step to step, so one wrong step would shift all that follow;
    // ASSERT_EQ stops at the first.
    for (LONG n = 1; n <= 107892; ++n) {
        KWSMPTE_IncrementByFrame(&w, 0);
        ASSERT_EQ(n, KWSMPTE_SMPTEToFrameCount(&w)) << n;
    }
    EXPECT_TRUE(Is(w, 1, 0, 0, 0));
}

TEST(Smpte, TimePositions)
{
    // The conversion reads the kind from the label it fills, so the kind must be set before the
    // call. The remaining fields start at zero.
    SMPTEVAL v = {KWSMPTE_KIND_30DROP};
    KWSMPTE_NanoToSMPTE(10000000, &v);  // one second is 29.97 frames, cut down
    EXPECT_TRUE(Is(v, 0, 0, 0, 29));
    // Times are in units of 100 ns, and a started frame is cut off: 399900 is just short of 1/25 s
    // and gives frame 0. In the last row, 3603.6 s * 30000 / 1001 = 108000 frames; an hour of
    // labels takes 107892, and the other 108 are 3 s and 18 frames.
    struct {
        DWORD kind;
        LONGLONG time;
        DWORD h, m, s, f;
    } rows[] = {
        {1, 0, 0, 0, 0, 0},
        {1, 36000000000LL, 1, 0, 0, 0},
        {3, 400000, 0, 0, 0, 1},            // 1/25 s
        {3, 399900, 0, 0, 0, 0},
        {4, 864000000000LL, 0, 0, 0, 0},   // 24 hours wrap
        {5, 36036000000LL, 1, 0, 0, 0},    // 108000 frames at 29.97
        {6, 36036000000LL, 1, 0, 0, 0},    // 86400 frames at 23.976
        {2, 36036000000LL, 1, 0, 3, 18},   // 108000 frames of drop-frame labels
    };
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.kind << " " << r.time);
        SMPTEVAL x = {r.kind};
        KWSMPTE_NanoToSMPTE(r.time, &x);
        EXPECT_TRUE(Is(x, r.h, r.m, r.s, r.f));
    }
    // Label to time and back lands on the same label, for every kind and many frames.
    for (DWORD kind = 1; kind <= 6; ++kind) {
        for (LONG n = 0; n < 200000; n += 997) {
            SMPTEVAL a = FromCount(kind, n);
            // This direction has to round up because the way back cuts down. Frame 1 at 29.97
            // begins at 333666.67: a time of 333666 would give frame 0 again, while 333667 gives
            // frame 1.
            LONGLONG t = KWSMPTE_SMPTEToNanos(&a);
            SMPTEVAL b = {kind};
            KWSMPTE_NanoToSMPTE(t, &b);
            ASSERT_EQ(n, KWSMPTE_SMPTEToFrameCount(&b)) << kind << " " << n;
        }
    }
    SMPTEVAL s1 = Label(1, 0, 0, 1, 0);
    EXPECT_EQ(10000000, KWSMPTE_SMPTEToNanos(&s1));
    SMPTEVAL s2 = Label(2, 0, 0, 0, 1);  // 1001/30000 s = 333666.67 units, rounded up
    EXPECT_EQ(333667, KWSMPTE_SMPTEToNanos(&s2));
    SMPTEVAL like = Label(0, 0, 0, 2, 10);
    // The rate comes from the argument, so the label's unknown kind doesn't matter. Two seconds
    // are 20000000 units, and 10 frames at 25 are 0.4 s, or 4000000.
    EXPECT_EQ(20000000 + 4000000, KWSMPTE_SmpteLikeToNanos(25.0, &like));
    EXPECT_EQ(0, KWSMPTE_SmpteLikeToNanos(0.0, &like));  // no rate, no time
}

TEST(Smpte, ReadText)
{
    // Fields fill from the right, so "1:2" is seconds and frames, while a trailing colon adds an
    // empty frame field. Bare digits pair up from the right: "12345" reads as 1, 23 and 45, and
    // the 45 frames carry over to 1:24:15. Too large values wrap at the day, so 99 hours become 3.
    // With kind 0 nothing carries, and a fifth field is ignored.
    struct {
        DWORD kind;
        const wchar_t *text;
        DWORD h, m, s, f;
    } rows[] = {
        {1, L"01020304", 1, 2, 3, 4},     {1, L"01:02:03:04", 1, 2, 3, 4}, {1, L"1:2", 0, 0, 1, 2},
        {1, L"10", 0, 0, 0, 10},          {1, L"90", 0, 0, 3, 0},          {1, L"12345", 0, 1, 24, 15},
        {1, L"1:2:", 0, 1, 2, 0},         {2, L"00:10:00;00", 0, 10, 0, 0}, {3, L"5:25", 0, 0, 6, 0},
        {1, L"23:59:59:30", 0, 0, 0, 0},  {1, L"  7 ", 0, 0, 0, 7},        {1, L"", 0, 0, 0, 0},
        {1, L"xyz", 0, 0, 0, 0},          {0, L"1:2:3:99", 1, 2, 3, 99},   {1, L"1:2:3:4:5", 1, 2, 3, 4},
        {1, L"99:00:00:00", 3, 0, 0, 0},
    };
    for (auto &r : rows) {
        // The 9s show that each field is overwritten, even by text without digits. Only the kind
        // must survive, and the reserved field must end as 0.
        SMPTEVAL v = {r.kind, 9, 9, 9, 9, 9};
        KWSMPTE_TextToSMPTE(r.text, &v);
        EXPECT_EQ(r.kind, v.dwKind);
        EXPECT_EQ(0u, v.dwReserved);
        EXPECT_TRUE(Is(v, r.h, r.m, r.s, r.f)) << static_cast<int>(&r - rows);
    }
}

// Time positions as text and text as time positions, in English (United States) and German.
#include <gtest/gtest.h>

#include <math.h>
#include <string>

#include "kernel/kernel.h"

namespace {

// Checks that positions in 100-ns units are written as text and read back correctly for the
// numbered format types, under US English and German separators. The locale is state shared by the
// whole process, so a scope object in each fixture loads it before the test body and puts the
// former one back afterwards. Tests build a format with Fmt, change single fields, and either
// compare the text with a table or parse it again. The round trips join both directions, while
// further tests cover bad rates, offsets, clamping, end pointers and labelled numbers.
class LocaleScope {
public:
    explicit LocaleScope(LCID lcid) : m_old(KwInternationals_GetLCID()) { KwInternationals_Load(lcid); }
    ~LocaleScope() { KwInternationals_Load(m_old); }

private:
    LCID m_old;
};

// Positions count 100-ns units, ten million to the second.
const LONGLONG kSecond = 10000000;

// 120 beats a minute in 4/4 with 960 ticks to the quarter; 25 frames and 10,000 samples a second.
KWPOSFMT Fmt(DWORD type, LONGLONG offset = 0, WORD beats = 4)
{
    KWPOSFMT f = {};
    f.dwType = type;
    f.dwSampleRate = 10000;
    f.dFrameRate = 25.0;
    f.dTempo = 120.0;
    f.llOffset = offset;
    f.wBeatUnit = 4;
    f.wBeatsPerMeasure = beats;
    f.dwTicksPerQuarter = 960;
    return f;
}

// The buffer is filled with a visible character first, so the terminator has to come from the
// formatter and can't be a leftover zero.
std::wstring Text(const KWPOSFMT &f, LONGLONG t, DWORD flags, int *pLen = nullptr)
{
    wchar_t buf[256];
    wmemset(buf, L'#', 256);
    int n = KwNanoTimeToTextEx(buf, &f, t, flags);
    if (pLen)
        *pLen = n;
    return buf;
}

// One position with its expected text in the long form (flags 0) and in the short form
// (KWPOSFMT_F_SHORT).
struct FormatRow {
    DWORD type;
    LONGLONG time;
    const wchar_t *longText;
    const wchar_t *shortText;
};

void CheckFormats(const FormatRow *rows, size_t count, double frameRate = 25.0)
{
    for (size_t i = 0; i < count; ++i) {
        const FormatRow &r = rows[i];
        SCOPED_TRACE(::testing::Message() << "type " << r.type << " time " << r.time);
        KWPOSFMT f = Fmt(r.type);
        f.dFrameRate = frameRate;
        int n = -1;
        // This call sets n, so the length check has to follow as a separate statement. The
        // returned length must leave out the terminator.
        EXPECT_EQ(std::wstring(r.longText), Text(f, r.time, 0, &n));
        EXPECT_EQ((int)wcslen(r.longText), n);
        EXPECT_EQ(std::wstring(r.shortText), Text(f, r.time, KWPOSFMT_F_SHORT, &n));
        EXPECT_EQ((int)wcslen(r.shortText), n);
    }
}

class TimeTextEn : public ::testing::Test {
protected:
    // As a member of the fixture it is built before the test body runs and destroyed after it,
    // even when an assertion ends the test early.
    LocaleScope locale{0x409};
};

class TimeTextDe : public ::testing::Test {
protected:
    LocaleScope locale{0x407};
};

} // namespace

TEST_F(TimeTextEn, EveryTypeLongAndShort)
{
    // Some rows worked out: 2500 units at 10,000 samples a second are 2.5 samples, which gives 3.
    // 90:59 hours lose three whole days and show 18:59. In type 8, 60.06 seconds are 1800 frames,
    // labelled 00:01:00;02 because drop-frame counting skips labels 00 and 01 of that minute. Two
    // seconds at 25 frames are 50 frames: 1+10 with 40 to the foot (type 15), 3+2 with 16 (type
    // 16). In type 17, 0.52 seconds at 75 frames are frame 39.
    const FormatRow rows[] = {
        // samples, rounded half up
        {0, 2500, L"3", L"3"},
        {0, 2499, L"2", L"2"},
        {0, 10000000000LL, L"10,000,000", L"10,000,000"},
        // clock time to the millisecond, rounded to the nearest
        {1, 0, L"00:00:00.000", L"00:00:00"},
        {1, 12344999, L"00:00:01.234", L"00:00:01"},
        {1, 12345001, L"00:00:01.235", L"00:00:01"},
        {1, 19995001, L"00:00:02.000", L"00:00:02"},
        {1, 19994999, L"00:00:01.999", L"00:00:01"},
        {1, 90 * 3600 * kSecond + 59 * 60 * kSecond, L"18:59:00.000", L"18:59:00"},
        {1, 25 * 3600 * kSecond, L"01:00:00.000", L"01:00:00"},
        // seconds: the short form cuts
        {2, 19000000, L"1.900", L"1"},
        {2, 12345000000LL, L"1,234.500", L"1,234"},
        {2, 4999, L"0.000", L"0"},
        // clock time with frames at 25, rounded to the nearest frame
        {3, 10400000, L"00:00:01.01", L"00:00:01"},
        {3, 10599999, L"00:00:01.01", L"00:00:01"},
        {3, 10600000, L"00:00:01.02", L"00:00:01"},
        {3, 3600 * kSecond - 1, L"01:00:00.00", L"01:00:00"},
        // frames
        {4, kSecond, L"25.000", L"25"},
        {4, 399999, L"1.000", L"1"},   // the bias of 0.00001 frames
        {4, 399000, L"0.998", L"0"},
        {4, 12345 * kSecond, L"308,625.000", L"308,625"},
        // musical time from 1
        {5, 0, L"1.1.000", L"1.1"},
        {5, 5000000, L"1.2.000", L"1.2"},
        {5, 20000000, L"2.1.000", L"2.1"},
        {5, 19999999, L"2.1.000", L"2.1"},   // within 0.19 of a tick of the bar line
        {5, 7500000, L"1.2.480", L"1.2"},
        // measures are not grouped: the reader would take a group separator for a field separator
        {5, 2000 * kSecond, L"1001.1.000", L"1001.1"},
        {13, 2000 * kSecond, L"1000.0.000", L"1000.0"},
        // SMPTE kinds
        {6, kSecond, L"00:00:00:29", L"00:00:00:29"},
        {7, 0, L"00:00:00:00", L"00:00:00:00"},
        {7, kSecond * 3661 + 5000000, L"01:01:01:15", L"01:01:01:15"},
        {8, 0, L"00:00:00;00", L"00:00:00;00"},
        {8, 60 * kSecond, L"00:00:59;28", L"00:00:59;28"},
        {8, 600600000, L"00:01:00;02", L"00:01:00;02"},
        {9, kSecond, L"00:00:01:00", L"00:00:01:00"},
        {10, kSecond + 416667, L"00:00:01:01", L"00:00:01:01"},
        {18, kSecond, L"00:00:00:23", L"00:00:00:23"},
        {7, 24 * 3600 * kSecond, L"00:00:00:00", L"00:00:00:00"},
        // 100-ns units and microseconds
        {11, 12345, L"12,345", L"12,345"},
        {12, 14, L"1", L"1"},
        {12, 15, L"2", L"2"},
        {12, 12345678, L"1,234,568", L"1,234,568"},
        // musical time from 0
        {13, 0, L"0.0.000", L"0.0"},
        {13, 25000000, L"1.1.000", L"1.1"},
        // beats at 120
        {14, kSecond, L"2.000", L"2"},
        {14, 4900000, L"0.980", L"0"},
        // feet and frames at 25
        {15, 2 * kSecond, L"1+10", L"1+10"},
        {16, 2 * kSecond, L"3+2", L"3+2"},
        {16, 0, L"0+0", L"0+0"},
        {16, 100000 * kSecond + 4 * 400000, L"156250+4", L"156250+4"},
        // CD time at 75
        {17, 15200000, L"00:00:01:39", L"00:00:01"},
        {17, 14933333, L"00:00:01:37", L"00:00:01"},
        // a type outside the tables
        {19, 12345, L"12,345", L"12,345"},
        {0xFFFFFFFF, -5, L"-5", L"-5"},
    };
    CheckFormats(rows, sizeof(rows) / sizeof(rows[0]));
}

TEST_F(TimeTextEn, SignOffsetAndRaw)
{
    int n = 0;
    KWPOSFMT f = Fmt(1);
    EXPECT_EQ(L"-00:00:01.000", Text(f, -kSecond, 0, &n));
    EXPECT_EQ(13, n);
    // The sign follows the position and not the rounded digits, so one unit before zero still
    // shows a minus.
    EXPECT_EQ(L"-00:00:00.000", Text(f, -1, 0, &n));

    KWPOSFMT s = Fmt(7, 10 * kSecond);
    EXPECT_EQ(L"00:00:01:00", Text(s, 11 * kSecond, 0));
    // The offset is subtracted first: 9 - 10 is one second before zero. With the raw flag the
    // offset is left out and the same position reads 9 seconds.
    EXPECT_EQ(L"-00:00:01:00", Text(s, 9 * kSecond, 0, &n));
    EXPECT_EQ(12, n);
    EXPECT_EQ(L"00:00:09:00", Text(s, 9 * kSecond, KWPOSFMT_F_RAW));

    // Musical time: a position equal to the offset is bar 1, beat 1; raw counts from 0.
    KWPOSFMT m = Fmt(5, 7 * kSecond);
    EXPECT_EQ(L"1.1.000", Text(m, 7 * kSecond, 0));
    EXPECT_EQ(L"0.0.000", Text(Fmt(5), 0, KWPOSFMT_F_RAW));
    // 5 - 7 is two seconds back, which is four beats or one measure; that distance counted from 1
    // is 2.1.000.
    EXPECT_EQ(L"-2.1.000", Text(m, 5 * kSecond, 0));  // the sign, then the distance as a position

    // The most negative position does not trap.
    EXPECT_EQ(L"-", Text(Fmt(11), (LONGLONG)0x8000000000000000ULL, 0).substr(0, 1));

    // KwNanoTimeToText picks the form by its flag.
    wchar_t buf[64];
    KWPOSFMT c = Fmt(1);
    EXPECT_EQ(8, KwNanoTimeToText(buf, &c, 0, TRUE));
    EXPECT_STREQ(L"00:00:00", buf);
    EXPECT_EQ(12, KwNanoTimeToText(buf, &c, 0, FALSE));
    // The "$.0f" rule holds for any caller's format that equals it.
    KWPOSFMT sec = Fmt(2);
    // 2.9999999 seconds: this exact format cuts to 2, whereas one decimal rounds up to 3.0.
    KwNanoTimeToTextFormat(buf, &sec, 29999999, L"$.0f", 0);
    EXPECT_STREQ(L"2", buf);
    KwNanoTimeToTextFormat(buf, &sec, 29999999, L"$.1f", 0);
    EXPECT_STREQ(L"3.0", buf);
}

TEST_F(TimeTextEn, MusicalTimeInThreeFour)
{
    KWPOSFMT f = Fmt(5, 0, 3);
    EXPECT_EQ(L"2.1.000", Text(f, 15000000, 0));   // three beats of half a second
    // A tick lasts 5,000,000 / 960, about 5208 units, and 15,000,000 - 5208 = 14,994,792.
    EXPECT_EQ(L"1.3.959", Text(f, 14994792, 0));   // a tick before the bar line
    EXPECT_EQ(L"1.3.000", Text(f, 10000000, 0));
    LONG m = -1, b = -1, t = -1;
    // 22,500,000 units are 4.5 beats: one measure of three, one beat and half of 960 ticks. The
    // numbers come back counted from 0, unlike the text.
    KwNanoTimeToMeasures(15000000 + 5000000 + 2500000, &f, &m, &b, &t);
    EXPECT_EQ(1, m);
    EXPECT_EQ(1, b);
    EXPECT_EQ(480, t);
}

TEST_F(TimeTextDe, LocaleSeparators)
{
    // The decimal and group characters swap, but the points in musical time and the colons and
    // plus signs elsewhere are fixed and must not follow the locale.
    const FormatRow rows[] = {
        {1, 12345001, L"00:00:01,235", L"00:00:01"},
        {2, 12345000000LL, L"1.234,500", L"1.234"},
        {3, 10400000, L"00:00:01,01", L"00:00:01"},
        {4, 12345 * kSecond, L"308.625,000", L"308.625"},
        {5, 2000 * kSecond, L"1001.1.000", L"1001.1"},
        {15, 100000 * kSecond, L"62500+0", L"62500+0"},
        {0, 10000000000LL, L"10.000.000", L"10.000.000"},
        {14, kSecond, L"2,000", L"2"},
    };
    CheckFormats(rows, sizeof(rows) / sizeof(rows[0]));
    KWPOSFMT f = Fmt(2);
    EXPECT_EQ(15000000, KwTextToNanoTimeToken(L"1,5", &f, FALSE, nullptr));
    EXPECT_EQ(12345000000LL, KwTextToNanoTimeToken(L"1.234,5", &f, FALSE, nullptr));
    KWPOSFMT fr = Fmt(4);
    // 12.5 frames at 25 a second are half a second.
    EXPECT_EQ(5000000, KwTextToNanoTimeToken(L"12,5", &fr, FALSE, nullptr));
    EXPECT_STREQ(L"12,34 dB", KwGetLabeledStringFixed(1234, 2, 0, L" dB"));
    EXPECT_STREQ(L"1,5%", KwGetLabeledStringFloat(1.5f, 1, 0.0f, L"%"));
}

TEST_F(TimeTextEn, DivisionsByZeroGiveZero)
{
    KWPOSFMT f = Fmt(5);
    // A tempo that can't be divided by makes the position count as zero, so the text shows the
    // first beat. NaN gets its own case because it fails ordinary comparisons, including a test
    // for equality with zero.
    f.dTempo = 0.0;
    EXPECT_EQ(L"1.1.000", Text(f, 123 * kSecond, 0));
    f.dTempo = NAN;
    EXPECT_EQ(L"1.1.000", Text(f, 123 * kSecond, 0));
    EXPECT_EQ(0, KwTextToNanoTimeToken(L"3.2.1", &f, FALSE, nullptr));
    // A fresh format for each case keeps one bad field from hiding the effect of the next.
    f = Fmt(5);
    f.wBeatsPerMeasure = 0;
    EXPECT_EQ(L"1.1.000", Text(f, 123 * kSecond, 0));
    f = Fmt(5);
    f.dwTicksPerQuarter = 0;
    // Only the tick field drops out here: two beats past the start at 120 a minute still give one
    // second.
    EXPECT_EQ(10000000, KwTextToNanoTimeToken(L"1.3.7", &f, FALSE, nullptr));

    KWPOSFMT h = Fmt(3);
    h.dFrameRate = 0.0;
    // Without a usable frame rate there is no rounding to a frame, so 1.9 seconds stay at second 1
    // with frame 00.
    EXPECT_EQ(L"00:00:01.00", Text(h, 19000000, 0));
    EXPECT_EQ(L"0.000", Text(Fmt(4), 0, 0));
    EXPECT_EQ(3723 * kSecond, KwTextToNanoTimeToken(L"1:2:3.10", &h, FALSE, nullptr));  // frames ignored
    KWPOSFMT fr = Fmt(4);
    fr.dFrameRate = 0.0;
    EXPECT_EQ(L"0", Text(fr, 5 * kSecond, KWPOSFMT_F_SHORT));
    EXPECT_EQ(0, KwTextToNanoTimeToken(L"12", &fr, FALSE, nullptr));
    KWPOSFMT ft = Fmt(15);
    ft.dFrameRate = NAN;
    EXPECT_EQ(L"0+0", Text(ft, 5 * kSecond, 0));
    EXPECT_EQ(0, KwTextToNanoTimeToken(L"1+2", &ft, FALSE, nullptr));
    KWPOSFMT sm = Fmt(0);
    sm.dwSampleRate = 0;
    EXPECT_EQ(L"0", Text(sm, 5 * kSecond, 0));
    EXPECT_EQ(0, KwTextToNanoTimeToken(L"123", &sm, FALSE, nullptr));

    // The buffer starts out non-empty so that the empty string proves the failing call wrote a
    // terminator.
    wchar_t buf[64] = L"?";
    KWPOSFMT t = Fmt(5);
    t.wBeatUnit = 0;
    EXPECT_EQ(0, KwTicksToText(buf, &t, 5000, 1, FALSE, 1));
    EXPECT_STREQ(L"", buf);
    t = Fmt(5);
    // The last argument divides the ticks, so 0 is refused like a missing beat unit or measure
    // length: result 0 and an empty text.
    EXPECT_EQ(0, KwTicksToText(buf, &t, 5000, 1, FALSE, 0));
    EXPECT_STREQ(L"", buf);
    t.wBeatsPerMeasure = 0;
    EXPECT_EQ(0, KwMeasuresAndTicksToText(buf, &t, 1, 5000, 1, FALSE, 1));
    EXPECT_STREQ(L"", buf);
    EXPECT_EQ(0, KwTicksToText(buf, &t, 5000, 1, FALSE, 1));
    EXPECT_EQ(0, KwTicksToText(nullptr, &t, 5000, 1, FALSE, 1));

    SMPTEVAL v = {0, 0, 0, 1, 12, 0};
    // One second and 12 frames; with a rate of 0 or NaN the frames count for nothing and the
    // second remains.
    EXPECT_EQ(kSecond, KwHMSFToNanoTime(&v, 0.0));
    EXPECT_EQ(kSecond, KwHMSFToNanoTime(&v, NAN));
}

TEST_F(TimeTextEn, AbsurdRatesKeepTextsShort)
{
    // Callers size their buffers by the longest integer forms; a float form must not outgrow them
    // (the value is held to 2^63).
    KWPOSFMT fr = Fmt(4);
    fr.dFrameRate = 1e300;
    KWPOSFMT bt = Fmt(14);
    bt.dTempo = 1e300;
    for (const KWPOSFMT *f : {&fr, &bt}) {
        // At such rates a single unit already lies far beyond 2^63, so the smallest and the
        // largest position must give the same text.
        for (LONGLONG t : {1LL, kSecond, 0x7FFFFFFFFFFFFFFFLL}) {
            SCOPED_TRACE(::testing::Message() << "type " << f->dwType << " time " << t);
            int n = 0;
            std::wstring text = Text(*f, t, 0, &n);
            EXPECT_EQ(L"9,223,372,036,854,775,808.000", text);
            EXPECT_EQ((int)text.size(), n);
        }
    }
}

TEST_F(TimeTextEn, TicksAsText)
{
    KWPOSFMT f = Fmt(5);
    struct {
        WORD beats;
        LONGLONG ticks;
        int base;
        BOOL shortForm;
        DWORD divisor;
        // Negative ticks are split by rounding the measure down, so beat and tick stay positive:
        // -3841 is measure -2 with 3839 ticks left, written -2.4.959. The base is added to beats
        // and to measures from 0 up, but not to negative measures, so tick -1 is measure -1 in
        // both bases and base 1 has no measure 0. The divisor shortens the last field: 959 / 10
        // gives 095.
        const wchar_t *want;
    } rows[] = {
        {4, 0, 1, FALSE, 1, L"1.1.000"},    {4, 0, 0, FALSE, 1, L"0.0.000"},    {4, -1, 1, FALSE, 1, L"-1.4.959"},
        {4, -1, 0, FALSE, 1, L"-1.3.959"},  {4, 3840, 1, FALSE, 1, L"2.1.000"}, {4, 3839, 1, FALSE, 1, L"1.4.959"},
        {4, 3839, 1, TRUE, 1, L"1.4"},       {4, 3839, 1, FALSE, 10, L"1.4.095"}, {4, -3840, 1, FALSE, 1, L"-1.1.000"},
        {4, -3841, 1, FALSE, 1, L"-2.4.959"}, {3, 2880, 1, FALSE, 1, L"2.1.000"}, {3, -1, 1, FALSE, 1, L"-1.3.959"},
        {3, 2879, 0, TRUE, 1, L"0.2"},       {4, 3840 * 1000, 1, FALSE, 1, L"1001.1.000"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.beats << " " << r.ticks << " base " << r.base);
        f.wBeatsPerMeasure = r.beats;
        wchar_t buf[64];
        int n = KwTicksToText(buf, &f, r.ticks, r.base, r.shortForm, r.divisor);
        EXPECT_STREQ(r.want, buf);
        EXPECT_EQ((int)wcslen(r.want), n);
        // And the ticks read back (when the full text was written at divisor 1).
        if (!r.shortForm && r.divisor == 1) {
            LONGLONG m = 0, b = 0, t = 0;
            EXPECT_EQ(r.ticks, KwTextToMeasuresBeatsTicks(buf, &f, r.base, 1, &m, &b, &t));
        }
    }
    // The beat of the text is the time signature's: in 6/8 a beat is an eighth of 480 ticks.
    f.wBeatUnit = 8;
    f.wBeatsPerMeasure = 6;
    wchar_t buf[64];
    KwMeasuresAndTicksToText(buf, &f, 0, 500, 1, FALSE, 1);
    EXPECT_STREQ(L"1.2.020", buf);
}

TEST_F(TimeTextEn, MeasuresBeatsTicksFromText)
{
    KWPOSFMT f = Fmt(5);
    // Values that no case expects, so an output left unwritten shows up.
    LONGLONG m = -9, b = -9, t = -9;
    EXPECT_EQ((3 * 4 + 2) * 960, KwTextToMeasuresBeatsTicks(L"3.2", &f, 0, 1, &m, &b, &t));
    EXPECT_EQ(3, m);
    EXPECT_EQ(2, b);
    EXPECT_EQ(0, t);
    // The divisor works in reverse when reading: field 5 times 10 is 50 ticks.
    EXPECT_EQ(50, KwTextToMeasuresBeatsTicks(L"1.1.5", &f, 1, 10, &m, &b, &t));
    EXPECT_EQ(50, t);
    // Measure -1 starts at -3840, and 3 * 960 + 959 = 3839 ticks are added, which gives -1. Colons
    // serve as well as points, leading blanks are skipped, and the beat comes back counted from 0.
    EXPECT_EQ(-1, KwTextToMeasuresBeatsTicks(L"  -1:4:959", &f, 1, 1, &m, &b, &t));
    EXPECT_EQ(-1, m);
    EXPECT_EQ(3, b);
    EXPECT_EQ(0, KwTextToTicks(L"", &f, 1, 1));
    EXPECT_EQ(0, KwTextToTicks(nullptr, &f, 1, 1));
    f.wBeatsPerMeasure = 3;
    EXPECT_EQ(2880, KwTextToTicks(L"2.1.0", &f, 1, 1));
    // A long text is read whole.
    std::wstring longText = std::wstring(80, L' ') + L"2.1.0";
    EXPECT_EQ(2880, KwTextToTicks(longText.c_str(), &f, 1, 1));
}

TEST_F(TimeTextEn, TimeTokenFields)
{
    // In the long form the last of several fields is a fraction of a second: 1:30 is 1.30 seconds,
    // or 1300 ms. In the short form it is whole seconds, so the same text is 90 seconds. Digits
    // past the millisecond are cut and fields have no upper limit, so 99:99:99 simply adds up.
    // Reading stops after four fields in the long form and three in the short one, and the end
    // then points at the next separator.
    struct {
        const wchar_t *text;
        BOOL shortForm;
        LONGLONG ms;
        int end;  // -1: the terminator
    } rows[] = {
        {L"5", FALSE, 5000, -1},         {L"5.25", FALSE, 5250, -1},    {L".5", FALSE, 500, -1},
        {L"1:30", FALSE, 1300, -1},      {L"1:02:03.4", FALSE, 3723400, -1}, {L"12:", FALSE, 12000, -1},
        {L"1.23456", FALSE, 1234, -1},   {L"1:30", TRUE, 90000, -1},    {L"1:2:3", TRUE, 3723000, -1},
        {L"1:2:3:4:5", FALSE, 3723400, 7}, {L"1:2:3:4", TRUE, 3723000, 5}, {L"", FALSE, 0, -1},
        {L"abc", FALSE, 0, -1},          {L"5 ", FALSE, 5000, -1},      {L"0:0:0:007", FALSE, 7, -1},
        {L"99:99:99", TRUE, ((99LL * 60 + 99) * 60 + 99) * 1000, -1},
        // A run of 34 digits is two fields: 31 digits (wrapped to 32 bits) and 234.
        {L"1234567890123456789012345678901234", FALSE, 242641973234LL, -1},
    };
    KWPOSFMT f = Fmt(1);
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << (&r - rows));
        LPCWSTR end = nullptr;
        // This parser returns milliseconds, not 100-ns units.
        EXPECT_EQ(r.ms, KwTextToTimeToken(r.text, &f, r.shortForm, &end));
        EXPECT_EQ(r.end < 0 ? (int)wcslen(r.text) : r.end, end - r.text);
    }
}

TEST_F(TimeTextEn, CoreParserEveryType)
{
    // Flag 1 reads the short form and 2 the raw one. Some rows worked out: type 5 raw, 1.1.0 is
    // five beats of half a second, 25,000,000 units. Type 6, 30 frames at 29.97 a second last
    // 1.001 seconds. Type 7, a bare 30 counts frames, not seconds. Type 8, the skipped label ;00
    // reads as the first one that exists, ;02. Type 15, 1+8 is 48 frames, 1.92 seconds at 25.
    // Types 14 and 19 read as 0.
    struct {
        DWORD type;
        const wchar_t *text;
        DWORD flags;
        LONGLONG want;
    } rows[] = {
        {0, L"10000", 0, kSecond},
        {0, L"1,000", 0, kSecond / 10},
        {0, L"3", 0, 3000},
        {1, L"5", 0, 5 * kSecond},
        {1, L"1:30", 0, 13000000},
        {1, L"1:30", 1, 90 * kSecond},
        {2, L"1.5", 0, 15000000},
        {2, L"-2", 0, -2 * kSecond},
        {2, L"999999999999", 0, (LONGLONG)(230584300921.0 * 1e7)},
        {2, L"-999999999999", 0, -(LONGLONG)(230584300921.0 * 1e7)},  // the sign is taken off first
        {3, L"00:00:01.12", 0, 14800000},
        {3, L"1:2:3", 1, 3723 * kSecond},
        {4, L"25", 0, kSecond},
        {4, L"12.5", 0, 5000000},
        {5, L"1.1.000", 0, 0},
        {5, L"2.1.0", 0, 20000000},
        {5, L"1.2.480", 0, 7500000},
        {5, L"0.0.0", 2, 0},
        {5, L"1.1.0", 2, 25000000},
        {5, L"2.1", 1, 20000000},
        {13, L"1.0.0", 0, 20000000},
        {6, L"00:00:01:00", 0, 10010000},
        {7, L"00:00:01:00", 0, kSecond},
        {7, L"30", 0, kSecond},
        {8, L"00:01:00;02", 0, 600600000},
        {8, L"00:01:00;00", 0, 600600000},
        {9, L"1:0", 0, kSecond},
        {10, L"1:12", 0, 15000000},
        {17, L"00:00:01:00", 0, kSecond},
        {17, L"00:00:01", 1, kSecond},  // the short form has no frames
        {17, L"01:02:03", 1, 3723 * kSecond},
        {18, L"1:0", 0, 10010000},
        {11, L"12,345", 0, 12345},
        {12, L"12", 0, 120},
        {14, L"5", 0, 0},
        {15, L"1+8", 0, 19200000},
        {16, L"1+8", 0, 9600000},
        {17, L"00:00:01:37", 0, 14933333},
        {19, L"5", 0, 0},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << "type " << r.type << " row " << (&r - rows));
        KWPOSFMT f = Fmt(r.type);
        // The zero limits have no effect, because clamping needs flag 4 and no row sets it.
        EXPECT_EQ(r.want, KwTextToNanoTimeToken2(r.text, &f, 0, 0, 0, r.flags, nullptr));
    }
    // Feet and frames at 24 frames a second with 16 to the foot: 24 frames, one second.
    KWPOSFMT film = Fmt(16);
    film.dFrameRate = 24.0;
    EXPECT_EQ(kSecond, KwTextToFeetAndFramesToken(L"1+8", &film, FALSE));
    // TRUE selects 40 frames to the foot: 40 + 8 = 48 frames, two seconds.
    EXPECT_EQ(kSecond * 2, KwTextToFeetAndFramesToken(L"1+8", &film, TRUE));
    // Samples are held to the range of positions the library uses.
    KWPOSFMT big = Fmt(0);
    big.dwSampleRate = 44100;
    LONGLONG top = KwTextToNanoTimeToken(L"999999999999999999", &big, FALSE, nullptr);
    // The limit is 2^61 units. One sample at 44,100 a second is about 227 units, so the tolerance
    // leaves room for landing a few samples away.
    EXPECT_NEAR((double)(1LL << 61), (double)top, 1000.0);
}

TEST_F(TimeTextEn, CoreParserDefaultsOffsetsAndEnds)
{
    const LONGLONG off = 1000;
    LPCWSTR end = nullptr;
    const wchar_t *abc = L"abc";

    KWPOSFMT s0 = Fmt(0);
    // Sample counts without a digit give the default and an end at the start of the text. The
    // clock type below behaves differently: it reads letters as zero, adds the offset and runs to
    // the terminator.
    EXPECT_EQ(7, KwTextToNanoTimeToken2(abc, &s0, 7, -100, 100, 4, &end));
    EXPECT_EQ(abc, end);
    KWPOSFMT s1 = Fmt(1, off);
    EXPECT_EQ(off, KwTextToNanoTimeToken2(abc, &s1, 7, -10000, 10000, 4, &end));
    EXPECT_EQ(abc + 3, end);

    // Empty text: the default plus the offset, unless raw.
    EXPECT_EQ(7 + off, KwTextToNanoTimeToken2(L"  ", &s1, 7, -10000, 10000, 4, &end));
    // Flags 6 are clamp (4) plus raw (2), so the offset of 1000 is not added to the default.
    EXPECT_EQ(7, KwTextToNanoTimeToken2(L"", &s1, 7, -10000, 10000, 6, nullptr));
    EXPECT_EQ(7 + off, KwTextToNanoTimeToken2(L"", &s1, 7, 0, 0, 0, nullptr));  // no clamping without flag 4

    // A minus in front: -0:01 is one second short, ten milliseconds long.
    EXPECT_EQ(-kSecond + off, KwTextToNanoTimeToken(L"-0:01", &s1, TRUE, nullptr));
    // Here 01 is a fraction, 0.01 seconds or 100,000 units, as the short flag is off.
    EXPECT_EQ(-100000 + off, KwTextToNanoTimeToken(L" -0:01", &s1, FALSE, nullptr));
    EXPECT_EQ(-100000, KwTextToNanoTimeToken2(L"-0:01", &s1, 0, 0, 0, 2, nullptr));

    // Clamping.
    KWPOSFMT u = Fmt(11);
    EXPECT_EQ(100, KwTextToNanoTimeTokenEx(L"500", &u, FALSE, 5, 0, 100, nullptr));
    EXPECT_EQ(0, KwTextToNanoTimeTokenEx(L"-5", &u, FALSE, 5, 0, 100, nullptr));
    // Unreadable text gives the default, whereas the readable values above are pulled to the
    // nearer limit.
    EXPECT_EQ(5, KwTextToNanoTimeTokenEx(L"?", &u, FALSE, 5, 0, 100, &end));
    const wchar_t *units = L"50 units";
    EXPECT_EQ(50, KwTextToNanoTimeTokenEx(units, &u, FALSE, 5, 0, 100, &end));
    EXPECT_EQ(units + 2, end);

    // End positions map back into the caller's text.
    const wchar_t *t = L"  1:2:3:4 rest";
    KwTextToNanoTimeToken(t, &s1, TRUE, &end);
    // Two blanks and the five characters of 1:2:3, since the short form stops after three fields.
    // The skipped blanks must be counted in.
    EXPECT_EQ(t + 7, end);
    KWPOSFMT smpte = Fmt(7);
    KwTextToNanoTimeToken(t, &smpte, FALSE, &end);
    EXPECT_EQ(t + wcslen(t), end);  // SMPTE labels report no end of their own
}

// Every type that reads back, long and short: what is printed reads back as the same position.
// Clock and SMPTE types wrap at 24 hours, so only the other types get the large positions.
namespace {
void CheckRoundTrips()
{
    // Type 14 is left out because its text reads back as 0.
    const DWORD types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18};
    // Whole seconds only: the short forms cut fractions, and at 120 beats a minute each second is
    // exactly two beats, so nothing is lost.
    const LONGLONG times[] = {0, kSecond, 59 * kSecond, 2000 * kSecond, 86399 * kSecond,
                              1000000 * kSecond, 1000000000 * kSecond};
    for (DWORD type : types) {
        const bool wraps = type == 1 || type == 3 || (type >= 6 && type <= 10) || type >= 17;
        // Rates that are not whole frames a second land within a frame of a whole second.
        const double slack = type == 6 || type == 8 || type == 18 ? 420000.0 : 0.0;
        for (LONGLONG t : times) {
            if (wraps && t >= 86400 * kSecond)
                continue;
            for (DWORD flags : {(DWORD)0, (DWORD)KWPOSFMT_F_SHORT}) {
                KWPOSFMT f = Fmt(type);
                wchar_t buf[128];
                KwNanoTimeToTextEx(buf, &f, t, flags);
                SCOPED_TRACE(::testing::Message() << "type " << type << " flags " << flags << " text "
                                                  << ::testing::PrintToString(std::wstring(buf)));
                // The text must be read with the flags it was written with, since the same fields
                // mean different units in the short form.
                EXPECT_NEAR((double)t, (double)KwTextToNanoTimeToken2(buf, &f, 0, 0, 0, flags, nullptr), slack);
            }
        }
    }
}
} // namespace

TEST_F(TimeTextEn, FormatThenParseRoundTrips)
{
    CheckRoundTrips();
    const DWORD types[] = {0, 1, 3, 6, 7, 8, 9, 10, 11, 12, 17, 18};
    const LONGLONG times[] = {0, kSecond, 59 * kSecond, 600 * kSecond, 3599 * kSecond, 36000 * kSecond};
    for (DWORD type : types) {
        for (LONGLONG t : times) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " time " << t);
            KWPOSFMT f = Fmt(type, 3 * kSecond);
            wchar_t buf[128];
            // The offset is added to the position, so the text shows t itself, and parsing has to
            // add the offset again.
            KwNanoTimeToText(buf, &f, t + f.llOffset, FALSE);
            LONGLONG back = KwTextToNanoTimeToken(buf, &f, FALSE, nullptr);
            // SMPTE and frame formats land on the start of the frame, within one frame.
            EXPECT_NEAR((double)(t + f.llOffset), (double)back, 420000.0) << std::wstring(buf).size();
        }
    }
    KWPOSFMT m = Fmt(5);
    // The step of 241 is no divisor of a beat or a measure, so three measures are sampled at
    // changing beats and ticks.
    for (LONGLONG ticks = 0; ticks < 3840 * 3; ticks += 241) {
        const LONGLONG t = ticks * 5000000 / 960;
        wchar_t buf[64];
        KwNanoTimeToText(buf, &m, t, FALSE);
        LONGLONG back = KwTextToNanoTimeToken(buf, &m, FALSE, nullptr);
        // The division above drops part of a unit, which can move the text to the tick before; one
        // tick is 5208.33 units, rounded up here.
        EXPECT_NEAR((double)t, (double)back, 5209.0) << ticks;
    }
}

TEST_F(TimeTextDe, FormatThenParseRoundTrips)
{
    // Shows that the parser takes back the comma and point that the formatter wrote under this
    // locale.
    CheckRoundTrips();
}

TEST_F(TimeTextEn, ClockSplitAndBack)
{
    SMPTEVAL v = {};
    // 90,061 seconds are 25:01:01, and the half second at 30 frames gives frame 15.
    KwNanoTimeToHMSF(90061 * kSecond + 5000000, &v, 30.0);
    EXPECT_EQ(1u, v.dwHours);  // 25 hours wrap
    EXPECT_EQ(1u, v.dwMinutes);
    EXPECT_EQ(1u, v.dwSeconds);
    EXPECT_EQ(15u, v.dwFrames);
    SMPTEVAL k = {KWSMPTE_KIND_30DROP};
    // The kind is read from the structure on entry and overrides the rate argument, so a rate of 0
    // does no harm. One second holds 29.97 frames, hence label 29.
    KwNanoTimeToHMSF(kSecond, &k, 0.0);  // kinds 1 to 6 are SMPTE labels
    EXPECT_EQ(29u, k.dwFrames);
    EXPECT_EQ(KWSMPTE_SMPTEToNanos(&k), KwHMSFToNanoTime(&k, 0.0));
    SMPTEVAL w = {0, 0, 0, 1, 40, 0};  // frames beyond the rate simply add up
    // 40 frames at 25 a second are 1.6 seconds, added to the one second.
    EXPECT_EQ(kSecond * 2 + 6000000, KwHMSFToNanoTime(&w, 25.0));
}

TEST_F(TimeTextEn, LabelledNumbersAndFourCC)
{
    EXPECT_STREQ(L"12.34 dB", KwGetLabeledStringFixed(1234, 2, 0, L" dB"));
    // The third argument is the floor: a value at or below it becomes -Inf. and the label is
    // dropped.
    EXPECT_STREQ(L"-Inf.", KwGetLabeledStringFixed(-960, 1, -960, L" dB"));
    EXPECT_STREQ(L"-Inf.", KwGetLabeledStringFixed(-2000, 1, -960, L" dB"));
    EXPECT_STREQ(L"-95.9 dB", KwGetLabeledStringFixed(-959, 1, -960, L" dB"));
    EXPECT_STREQ(L"1,234", KwGetLabeledStringFixed(1234, 0, 0, nullptr));
    // Twelve decimals are asked for, but the result is 1234 shifted by nine, so the count is held
    // to 9.
    EXPECT_STREQ(L"0.000001234", KwGetLabeledStringFixed(1234, 12, 0, L""));
    EXPECT_STREQ(L"1.5%", KwGetLabeledStringFloat(1.5f, 1, 0.0f, L"%"));
    // The float form cuts toward zero when no decimals are wanted.
    EXPECT_STREQ(L"-1", KwGetLabeledStringFloat(-1.9f, 0, 0.0f, nullptr));
    EXPECT_STREQ(L"-Inf.", KwGetLabeledStringFloat(-96.0f, 1, -96.0f, L" dB"));
    // A long label behind a long number is kept whole.
    std::wstring label(200, L'x');
    // The smallest int, written as a difference because its digits alone don't fit an int. It lies
    // below the floor argument of 0 and is still printed, so a floor of 0 means none.
    std::wstring fixed = KwGetLabeledStringFixed(-2147483647 - 1, 0, 0, label.c_str());
    EXPECT_EQ(L"-2,147,483,648" + label, fixed);
    std::wstring big = KwGetLabeledStringFloat(3.0e38f, 9, 0.0f, label.c_str());
    EXPECT_EQ(label, big.substr(big.size() - label.size()));
    EXPECT_EQ(L'3', big[0]);
    // The middle digits depend on float precision, so only the first digit, the point with nine
    // zeros and the label are checked.
    EXPECT_EQ(L".000000000", big.substr(big.size() - label.size() - 10, 10));

    wchar_t cc[5];
    // Characters come from the lowest byte up, and the caller's buffer is returned. It needs five
    // places, four characters and the terminator.
    EXPECT_EQ(cc, KwFourCCToString('R' | ('I' << 8) | ('F' << 16) | (0x01u << 24), cc));
    EXPECT_STREQ(L"RIF.", cc);
    KwFourCCToString(0x5453494Cu, cc);
    EXPECT_STREQ(L"LIST", cc);
    // Bytes 1F, 00 and 7F can't be printed and become points, while 20 stays a blank. The zero
    // byte must not end the text early.
    KwFourCCToString(0x7F20001Fu, cc);
    EXPECT_STREQ(L".. .", cc);
}

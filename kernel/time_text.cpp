// Time positions (100-ns units) as text and text as time positions, under a position format.
#include "kernel/kernel.h"
#include "kernel/time_text_internal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

// Positions are signed 64-bit counts of 100-ns units, and the type in a KWPOSFMT decides how they
// are written and read. Writing subtracts the format's offset, puts a minus sign in front if
// needed and formats the magnitude; reading takes the sign off, parses by type, then restores the
// sign and adds the offset. Both directions share the conversions between positions and clock
// fields, and a null format is replaced by a zeroed one. The labelled number functions are
// separate: they return temporary texts from the kernel language object's ring.
#define KW_STR_ERR  48302
#define KW_STR_NINF 48303

namespace {

const KWPOSFMT kNoFormat = {};

// Measures and feet print ungrouped: the readers split fields at every non-digit, so a group
// separator inside a measure number would read back as another field.
const WCHAR *const kLongFormats[19] = {
    L"$I64d",
    L"%02u$:%02u$:%02u$*%03u",
    L"$.3f",
    L"%02u$:%02u$:%02u$*%02u",
    L"$.3f",
    L"%u$&:%u$&.%03u",
    L"%02u:%02u:%02u:%02u",
    L"%02u:%02u:%02u:%02u",
    L"%02u:%02u:%02u;%02u",
    L"%02u:%02u:%02u:%02u",
    L"%02u:%02u:%02u:%02u",
    L"$I64d",
    L"$I64d",
    L"%u$&:%u$&.%03u",
    L"$.3f",
    L"%I64d+%I64d",
    L"%I64d+%I64d",
    L"%02u:%02u:%02u:%02u",
    L"%02u:%02u:%02u:%02u",
};

// Indexed by dwType like kLongFormats, so both tables must keep the same order and size. The
// formatter passes the same arguments for either form; a short form simply leaves the trailing
// ones unused.
const WCHAR *const kShortFormats[19] = {
    L"$I64d",
    L"%02u$:%02u$:%02u",
    L"$.0f",
    L"%02u$:%02u$:%02u",
    L"$.0f",
    L"%u$&:%u",
    L"%02u:%02u:%02u:%02u",
    L"%02u:%02u:%02u:%02u",
    L"%02u:%02u:%02u;%02u",
    L"%02u:%02u:%02u:%02u",
    L"%02u:%02u:%02u:%02u",
    L"$I64d",
    L"$I64d",
    L"%u$&:%u",
    L"$.0f",
    L"%I64d+%I64d",
    L"%I64d+%I64d",
    L"%02u$:%02u$:%02u",
    L"%02u:%02u:%02u:%02u",
};

// The formatter compares format texts with this one to print whole numbers cut down, not rounded:
// 1.9 seconds shows as 1.
const WCHAR kWholeFormat[] = L"$.0f";

// The SMPTE kind behind each SMPTE format type; 0 for the others.
DWORD SmpteKindOfType(DWORD type)
{
    switch (type) {
    case KWPOSFMT_SMPTE2997ND:
        return KWSMPTE_KIND_2997;
    case KWPOSFMT_SMPTE30:
        return KWSMPTE_KIND_30;
    case KWPOSFMT_SMPTE30DROP:
        return KWSMPTE_KIND_30DROP;
    case KWPOSFMT_SMPTE25:
        return KWSMPTE_KIND_25;
    case KWPOSFMT_SMPTE24:
        return KWSMPTE_KIND_24;
    case KWPOSFMT_SMPTE23976:
        return KWSMPTE_KIND_23976;
    default:
        return 0;
    }
}

// A rate from the caller that is usable as a factor: NaN and infinities count as 0.
inline double Finite(double d) { return isfinite(d) ? d : 0.0; }

// Printed floats are held to the 64-bit range, so that absurd rates cannot make a text longer than
// the integer forms (callers size their buffers by those).
inline double Held(double d)
{
    const double top = 9223372036854775807.0;
    return d > top ? top : d < -top ? -top : d;
}

// Lets the functions below read fields without null checks; a null format then has zero rates and
// a zero offset.
inline const KWPOSFMT &Fmt(const KWPOSFMT *p) { return p ? *p : kNoFormat; }

inline bool IsSpace(WCHAR c) { return c != 0 && iswspace(c); }

// Sample and frame counts are held to this range before they become positions, so the conversion
// stays inside 64 bits. The limits for seconds further down are the same range in whole seconds:
// 2^62 / 1e7 is about 461168601842.7.
const LONGLONG kMinPosition = -(1LL << 62);
const LONGLONG kMaxPosition = 1LL << 61;

} // namespace

// ---- Conversions

KWAPI void WINAPI KwNanoTimeToMeasures(LONGLONG llTime, const KWPOSFMT *pFmt, LONG *plMeasure, LONG *plBeat,
                                       LONG *plTick)
{
    const KWPOSFMT &f = Fmt(pFmt);
    LONG measure = 0, beat = 0, tick = 0;
    const double tempo = Finite(f.dTempo);
    if (f.wBeatsPerMeasure) {
        const double bpm = f.wBeatsPerMeasure;
        // A minute has 6e8 units, so x is the position in measures. The small addition keeps a
        // position that rounding left just under a boundary from falling into the previous tick.
        // At tempo 120 with 4 beats and 480 ticks, 27500000 units give 1.375 measures: measure 1,
        // beat 1, tick 240, all counted from zero.
        double x = (double)llTime * tempo / bpm / 6e8 + 0.00005;
        measure = KwFtrunc32(x);
        double y = (x - measure) * bpm;
        beat = KwFtrunc32(y);
        tick = KwFtrunc32((y - beat) * (double)f.dwTicksPerQuarter);
    }
    if (plMeasure)
        *plMeasure = measure;
    if (plBeat)
        *plBeat = beat;
    if (plTick)
        *plTick = tick;
}

KWAPI void WINAPI KwNanoTimeToHMSF(LONGLONG llTime, SMPTEVAL *pHMSF, double dFrameRate)
{
    if (!pHMSF)
        return;
    // dwKind is input as well as part of the result: callers set it beforehand, and 0 selects the
    // plain frame rate arithmetic below.
    if (pHMSF->dwKind >= 1 && pHMSF->dwKind <= 6) {
        KWSMPTE_NanoToSMPTE(llTime, pHMSF);
        return;
    }
    const double r = Finite(dFrameRate);
    double s = (double)llTime * 1e-7;
    // Half a frame is added before the split so that cutting off rounds to the nearest frame and
    // carries upward. At 25 frames, 59.99 s becomes 60.01 s and gives 1 minute, 0 seconds, frame
    // 0. Very low rates are left out because half a frame would be a huge step, or a division by
    // zero.
    if (r > 0.01)
        s += 0.5 / r;
    LONGLONG hours = KwFtrunc64(s / 3600);
    // Only the stored hour wraps at 24; the full hour count is still subtracted below, so minutes
    // and seconds stay right for 25 hours, which shows hour 1.
    pHMSF->dwHours = (DWORD)(hours % 24);
    s -= (double)hours * 3600;
    LONGLONG minutes = KwFtrunc64(s / 60);
    s -= (double)minutes * 60;
    LONGLONG seconds = KwFtrunc64(s);
    pHMSF->dwMinutes = (DWORD)minutes;
    pHMSF->dwSeconds = (DWORD)seconds;
    pHMSF->dwFrames = (DWORD)KwFtrunc64(floor((s - (double)seconds) * r));
}

KWAPI LONGLONG WINAPI KwHMSFToNanoTime(const SMPTEVAL *pHMSF, double dFrameRate)
{
    if (!pHMSF)
        return 0;
    if (pHMSF->dwKind >= 1 && pHMSF->dwKind <= 6)
        return KWSMPTE_SMPTEToNanos(pHMSF);
    // Without a frame rate the frames count for nothing.
    const double r = Finite(dFrameRate);
    // The sum is formed in 64 bits because large hour counts times 3600 do not fit in 32. One
    // minute, 2 seconds and 5 frames at 25 give 62.2 s, or 622000000 units.
    double s = (double)((ULONGLONG)pHMSF->dwHours * 3600 + (ULONGLONG)pHMSF->dwMinutes * 60 + pHMSF->dwSeconds);
    if (r != 0.0)
        s += (double)pHMSF->dwFrames / r;
    return KwFtrunc64(s * 1e7 + 0.5);
}

// ---- Formatting

KWAPI int WINAPI KwNanoTimeToTextFormat(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTime, LPCWSTR pszFormat,
                                        DWORD dwFlags)
{
    if (!pszBuf)
        return 0;
    pszBuf[0] = 0;
    const KWPOSFMT &f = Fmt(pFmt);
    const bool raw = (dwFlags & KWPOSFMT_F_RAW) != 0;
    if (!pszFormat)
        pszFormat = f.dwType < 19 ? kLongFormats[f.dwType] : L"$I64d";

    // The offset is subtracted in unsigned arithmetic, where wrapping is defined. With offset 100,
    // position 60 gives -40, which is written as a minus sign followed by the text for 40.
    ULONGLONG time = (ULONGLONG)llTime;
    if (!raw)
        time -= (ULONGLONG)f.llOffset;
    int sign = 0;
    if ((LONGLONG)time < 0) {
        pszBuf[0] = L'-';
        pszBuf[1] = 0;
        sign = 1;
        time = 0 - time;
    }
    const ULONGLONG t = time;
    const double td = (double)t;
    LPWSTR out = pszBuf + sign;
    // This compares the text and not the pointer, so a caller's own copy of the format gets whole
    // numbers too.
    const bool whole = wcscmp(pszFormat, kWholeFormat) == 0;
    int n = 0;

    switch (f.dwType) {
    case KWPOSFMT_SAMPLES:
        // Rounding makes sample numbers survive a round trip: sample 1 at 48000 is stored as 208
        // units, which comes back as 0.9984 and must print as 1.
        n = KwPrintF(out, pszFormat, KwFtrunc64(td * (double)f.dwSampleRate * 1e-7 + 0.5));
        break;
    case KWPOSFMT_HMSMS:
    case KWPOSFMT_HMSF:
    case KWPOSFMT_CDTIME: {
        SMPTEVAL v = {};
        // Milliseconds and CD frames are treated as frames at 1000 and 75 per second. v is zeroed,
        // so its kind is 0 and this rate is used.
        const double rate = f.dwType == KWPOSFMT_HMSMS ? 1000.0 : f.dwType == KWPOSFMT_CDTIME ? 75.0 : f.dFrameRate;
        KwNanoTimeToHMSF((LONGLONG)t, &v, rate);
        n = KwPrintF(out, pszFormat, v.dwHours, v.dwMinutes, v.dwSeconds, v.dwFrames);
        break;
    }
    case KWPOSFMT_SECONDS: {
        const double seconds = td * 1e-7;
        if (whole)
            n = KwPrintF(out, L"$I64d", KwFtrunc64(seconds));
        else
            n = KwPrintF(out, pszFormat, seconds);
        break;
    }
    case KWPOSFMT_FRAMES: {
        // The small addition repairs positions cut to whole units: frame 1 at 30 per second is
        // stored as 333333 units, which is 0.999999 frames and would otherwise show as frame 0.
        const double frames = td * 1e-7 * Finite(f.dFrameRate) + 0.00001;
        if (whole)
            n = KwPrintF(out, L"$I64d", KwFtrunc64(floor(frames)));
        else
            n = KwPrintF(out, pszFormat, Held(frames));
        break;
    }
    case KWPOSFMT_MBT:
    case KWPOSFMT_MBT0: {
        LONG m, b, k;
        KwNanoTimeToMeasures((LONGLONG)t, &f, &m, &b, &k);
        // Only this type counts measures and beats from one, and a raw value is a length, not a
        // place, so it stays zero-based.
        if (f.dwType == KWPOSFMT_MBT && !raw) {
            ++m;
            ++b;
        }
        n = KwPrintF(out, pszFormat, m, b, k);
        break;
    }
    case KWPOSFMT_SMPTE2997ND:
    case KWPOSFMT_SMPTE30:
    case KWPOSFMT_SMPTE30DROP:
    case KWPOSFMT_SMPTE25:
    case KWPOSFMT_SMPTE24:
    case KWPOSFMT_SMPTE23976: {
        SMPTEVAL v = {};
        v.dwKind = SmpteKindOfType(f.dwType);
        KWSMPTE_NanoToSMPTE((LONGLONG)t, &v);
        n = KwPrintF(out, pszFormat, v.dwHours, v.dwMinutes, v.dwSeconds, v.dwFrames);
        break;
    }
    case KWPOSFMT_MICROSECONDS:
        // Rounds to the nearest microsecond: 14 units give 1 and 15 give 2.
        n = KwPrintF(out, pszFormat, (LONGLONG)((t + 5) / 10));
        break;
    case KWPOSFMT_BEATS: {
        const double beats = td * Finite(f.dTempo) / 6e8;
        if (whole)
            n = KwPrintF(out, L"$I64d", KwFtrunc64(beats));
        else
            n = KwPrintF(out, pszFormat, Held(beats));
        break;
    }
    case KWPOSFMT_FEET40:
    case KWPOSFMT_FEET16: {
        // The frame count splits into feet and leftover frames: 100 frames are 2+20 at 40 per foot
        // and 6+4 at 16.
        const LONGLONG per = f.dwType == KWPOSFMT_FEET40 ? 40 : 16;
        const LONGLONG frames = KwFtrunc64(td * 1e-7 * Finite(f.dFrameRate) + 0.00001);
        n = KwPrintF(out, pszFormat, frames / per, frames % per);
        break;
    }
    default:
        n = KwPrintF(out, pszFormat, (LONGLONG)t);
        break;
    }
    return n + sign;
}

KWAPI int WINAPI KwNanoTimeToTextEx(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTime, DWORD dwFlags)
{
    const DWORD type = Fmt(pFmt).dwType;
    // Types beyond the tables print as a plain integer, which matches the default case of the
    // formatter.
    LPCWSTR format = type < 19 ? ((dwFlags & KWPOSFMT_F_SHORT) ? kShortFormats[type] : kLongFormats[type]) : L"$I64d";
    return KwNanoTimeToTextFormat(pszBuf, pFmt, llTime, format, dwFlags);
}

KWAPI int WINAPI KwNanoTimeToText(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTime, BOOL bShort)
{
    return KwNanoTimeToTextEx(pszBuf, pFmt, llTime, bShort ? KWPOSFMT_F_SHORT : 0);
}

KWAPI int WINAPI KwMeasuresAndTicksToText(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llMeasure, LONGLONG llTicks,
                                          int nBase, BOOL bShort, DWORD dwTickDivisor)
{
    if (!pszBuf)
        return 0;
    pszBuf[0] = 0;
    const KWPOSFMT &f = Fmt(pFmt);
    // A signature or divisor of 0 has no beats to count: the text stays empty.
    if (!f.wBeatUnit || !f.wBeatsPerMeasure || !dwTickDivisor)
        return 0;
    // The beat unit scales the quarter note: 480 ticks with unit 8 give 240 ticks per beat. A unit
    // larger than four times the tick count gives 0 and is turned away before the divisions.
    const LONGLONG ticksPerBeat = (LONGLONG)(DWORD)(f.dwTicksPerQuarter * 4 / f.wBeatUnit);
    if (!ticksPerBeat)
        return 0;
    // The beat wraps within the measure and nothing carries into llMeasure, so callers pass ticks
    // already reduced to one measure. With 480 ticks per beat, 1000 ticks are beat 2, tick 40; a
    // divisor of 4 prints that tick as 10.
    LONGLONG beat = (llTicks / ticksPerBeat) % f.wBeatsPerMeasure;
    LONGLONG tick = (llTicks % ticksPerBeat) / (LONGLONG)dwTickDivisor;
    if (nBase == 1) {
        ++beat;
        // Negative measures are not shifted, so counting from one goes from -1 straight to 1 with
        // no measure 0. KwTextToMeasuresBeatsTicks relies on the same rule when reading.
        if (llMeasure >= 0)
            ++llMeasure;
    }
    if (bShort)
        return KwPrintF(pszBuf, L"%d$&:%1u", (int)llMeasure, (unsigned)beat);
    return KwPrintF(pszBuf, L"%d$&:%u$&.%03u", (int)llMeasure, (unsigned)beat, (unsigned)tick);
}

KWAPI int WINAPI KwTicksToText(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTicks, int nBase, BOOL bShort,
                               DWORD dwTickDivisor)
{
    if (!pszBuf)
        return 0;
    pszBuf[0] = 0;
    const KWPOSFMT &f = Fmt(pFmt);
    const LONGLONG perMeasure = (LONGLONG)f.wBeatsPerMeasure * f.dwTicksPerQuarter;
    if (!perMeasure)
        return 0;
    LONGLONG measure = llTicks / perMeasure;
    LONGLONG rest = llTicks % perMeasure;
    // Division cuts toward zero, so a negative rest is moved into the previous measure to keep
    // beat and tick positive. With 1920 ticks per measure, -100 becomes measure -1, rest 1820.
    if (rest < 0) {
        rest += perMeasure;
        --measure;
    }
    return KwMeasuresAndTicksToText(pszBuf, pFmt, measure, rest, nBase, bShort, dwTickDivisor);
}

// ---- Labelled numbers

namespace {

// Puts number and label into the language object's ring, sized for both.
LPCWSTR LabelInRing(const WCHAR *number, int cchNumber, LPCWSTR label)
{
    const int cchLabel = label ? (int)wcslen(label) : 0;
    int need = cchNumber + cchLabel;
    if (need < 24)
        need = 24;
    // The terminator is not part of the request because the ring reserves a place for it. The
    // returned text is temporary: later requests reuse the space once the ring wraps.
    LPWSTR buf = KwGetTempStringBuffer(g_hKwKernelLang, need);
    if (!buf)
        return KwGetString(g_hKwKernelLang, KW_STR_ERR);
    memcpy(buf, number, cchNumber * sizeof(WCHAR));
    if (cchLabel)
        memcpy(buf + cchNumber, label, cchLabel * sizeof(WCHAR));
    buf[cchNumber + cchLabel] = 0;
    return buf;
}

// The precision is written into the format as a single digit, so 9 is the largest that fits.
inline int ClampDecimals(int n) { return n > 9 ? 9 : n; }

} // namespace

KWAPI LPCWSTR WINAPI KwGetLabeledStringFixed(LONG lValue, int nDecimals, LONG lFloor, LPCWSTR pszLabel)
{
    // A floor of 0 means there is no floor; otherwise values at or below it show the stock text,
    // without the label.
    if (lFloor != 0 && lValue <= lFloor)
        return KwGetString(g_hKwKernelLang, KW_STR_NINF);
    WCHAR number[512];
    int n;
    if (nDecimals <= 0) {
        n = KwPrintF(number, L"$d", lValue);
    } else {
        WCHAR spec[] = L"$.Xz";
        spec[2] = (WCHAR)(L'0' + ClampDecimals(nDecimals));
        n = KwPrintF(number, spec, lValue);
    }
    return LabelInRing(number, n, pszLabel);
}

KWAPI LPCWSTR WINAPI KwGetLabeledStringFloat(float fValue, int nDecimals, float fFloor, LPCWSTR pszLabel)
{
    if (fFloor != 0.0f && fValue <= fFloor)
        return KwGetString(g_hKwKernelLang, KW_STR_NINF);
    // The largest floats print as 39 digits, with groups and nine decimals well inside this.
    WCHAR number[512];
    int n;
    if (nDecimals <= 0) {
        // Without decimals the fraction is cut off, so 2.9 prints as 2, and values beyond 32 bits
        // are held at the ends of that range.
        n = KwPrintF(number, L"$d", KwFtrunc32(fValue));
    } else {
        WCHAR spec[] = L"$.Xf";
        spec[2] = (WCHAR)(L'0' + ClampDecimals(nDecimals));
        n = KwPrintF(number, spec, (double)fValue);
    }
    return LabelInRing(number, n, pszLabel);
}

KWAPI LPWSTR WINAPI KwFourCCToString(DWORD dwFourCC, LPWSTR pszBuf5)
{
    if (!pszBuf5)
        return pszBuf5;
    // The lowest byte comes first, so 0x34363248 reads "H264". Bytes outside printable ASCII
    // become dots, and the buffer needs room for five characters.
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (dwFourCC >> (8 * i)) & 0xFF;
        pszBuf5[i] = (c >= 32 && c <= 126) ? (WCHAR)c : L'.';
    }
    pszBuf5[4] = 0;
    return pszBuf5;
}

// ---- Reading

KWAPI LONGLONG WINAPI KwTextToTimeToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LPCWSTR *ppEnd)
{
    KwTimeFieldReader reader(pszText, false);
    LONGLONG ms = 0;
    LONG h, m, s;
    if (bShort) {
        LONG f[3];
        // Fields are aligned to the right, so "2:05" means 2 minutes 5 seconds and gives 125000
        // ms.
        reader.FillFromRight(f, 3);
        h = f[0];
        m = f[1];
        s = f[2];
    } else {
        LONG f[4];
        int digits = 0;
        int n = reader.FillFromRight(f, 4, &digits);
        h = f[0];
        m = f[1];
        s = f[2];
        // The separator test tells "90", which is 90 seconds, from ".5", which is also a single
        // field but a fraction.
        if (n == 1 && !reader.HadSeparator()) {
            // A lone number is whole seconds.
            s = f[3];
        } else {
            LONGLONG frac = f[3];
            // The digit count scales the fraction to milliseconds: "5" is 500, "25" is 250 and
            // "1234" is cut to 123. So "1:02.5" gives 62500 ms.
            if (digits == 1)
                frac *= 100;
            else if (digits == 2)
                frac *= 10;
            for (int d = digits; d > 3; --d)
                frac /= 10;
            ms = frac;
        }
    }
    if (ppEnd)
        *ppEnd = reader.End();
    return (((LONGLONG)h * 60 + m) * 60 + s) * 1000 + ms;
}

KWAPI LONGLONG WINAPI KwTextToHMSFToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LPCWSTR *ppEnd)
{
    KwTimeFieldReader reader(pszText, false);
    SMPTEVAL v = {};
    LONG f[4] = {};
    // The short form has no frames; the fourth entry keeps its zero from the initialization.
    if (bShort)
        reader.FillFromRight(f, 3);
    else
        reader.FillFromRight(f, 4);
    v.dwHours = (DWORD)f[0];
    v.dwMinutes = (DWORD)f[1];
    v.dwSeconds = (DWORD)f[2];
    v.dwFrames = (DWORD)f[3];
    if (ppEnd)
        *ppEnd = reader.End();
    return KwHMSFToNanoTime(&v, Fmt(pFmt).dFrameRate);
}

KWAPI LONGLONG WINAPI KwTextToMusicTimeToken(LPCWSTR pszText, const KWPOSFMT *pFmt, DWORD dwFlags, LPVOID)
{
    const KWPOSFMT &f = Fmt(pFmt);
    KwTimeFieldReader reader(pszText, false);
    LONG slots[3] = {};
    // Alignment is from the right here too: in the long form "5:3" is beat 5, tick 3, with measure
    // 0.
    if (dwFlags & KWPOSFMT_F_SHORT)
        reader.FillFromRight(slots, 2);
    else
        reader.FillFromRight(slots, 3);
    LONGLONG measure = slots[0], beat = slots[1], tick = slots[2];
    if (f.dwType == KWPOSFMT_MBT && !(dwFlags & KWPOSFMT_F_RAW)) {
        // Zero is left alone, so a missing or zero field means the first measure or beat just as 1
        // does.
        if (measure > 0)
            --measure;
        if (beat > 0)
            --beat;
    }
    const double tempo = Finite(f.dTempo);
    if (tempo == 0.0)
        return 0;
    // Reverses KwNanoTimeToMeasures: measure 1, beat 1, tick 240 with 4 beats and 480 ticks is 5.5
    // beats, and at tempo 120 that is 27500000 units.
    double beats = (double)measure * f.wBeatsPerMeasure + (double)beat;
    if (f.dwTicksPerQuarter)
        beats += (double)tick / f.dwTicksPerQuarter;
    return KwFtrunc64(beats / tempo * 6e8);
}

KWAPI LONGLONG WINAPI KwTextToFeetAndFramesToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bForty)
{
    KwTimeFieldReader reader(pszText, false);
    LONG f[2];
    reader.FillFromRight(f, 2);
    // A lone number lands in the last slot and therefore counts as frames, not feet. "2+20" at 40
    // per foot is 100 frames.
    const LONGLONG total = (LONGLONG)f[0] * (bForty ? 40 : 16) + f[1];
    const double rate = Finite(Fmt(pFmt).dFrameRate);
    if (rate == 0.0)
        return 0;
    return KwFtrunc64((double)total / rate * 1e7 + 0.5);
}

KWAPI LONGLONG WINAPI KwTextToMeasuresBeatsTicks(LPCWSTR pszText, const KWPOSFMT *pFmt, int nBase, LONG lTickMultiplier,
                                                 LONGLONG *pllMeasure, LONGLONG *pllBeat, LONGLONG *pllTick)
{
    const KWPOSFMT &f = Fmt(pFmt);
    const WCHAR *p = pszText ? pszText : L"";
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    KwTimeFieldReader reader(p, false);
    LONGLONG v[3] = {};
    // Fields fill from the left here, unlike in the other readers, so a lone "5" is measure 5 and
    // missing beats and ticks stay 0.
    for (int i = 0; i < 3; ++i) {
        LONG x;
        if (!reader.Next(&x))
            break;
        v[i] = x;
    }
    // The sign belongs to the measure only, while beat and tick still count forward. Counting from
    // one, "-1:4.380" with 4 beats of 480 ticks is (-4 + 3) * 480 + 380 = -100, as KwTicksToText
    // writes it.
    LONGLONG measure = negative ? -v[0] : v[0];
    LONGLONG beat = v[1];
    LONGLONG tick = v[2] * lTickMultiplier;
    if (nBase == 1) {
        if (measure > 0)
            --measure;
        if (beat > 0)
            --beat;
    }
    if (pllMeasure)
        *pllMeasure = measure;
    if (pllBeat)
        *pllBeat = beat;
    if (pllTick)
        *pllTick = tick;
    return (measure * f.wBeatsPerMeasure + beat) * (LONGLONG)f.dwTicksPerQuarter + tick;
}

KWAPI LONGLONG WINAPI KwTextToTicks(LPCWSTR pszText, const KWPOSFMT *pFmt, int nBase, LONG lTickMultiplier)
{
    return KwTextToMeasuresBeatsTicks(pszText, pFmt, nBase, lTickMultiplier, NULL, NULL, NULL);
}

KWAPI LONGLONG WINAPI KwTextToNanoTimeToken2(LPCWSTR pszText, const KWPOSFMT *pFmt, LONGLONG llDefault, LONGLONG llMin,
                                             LONGLONG llMax, DWORD dwFlags, LPCWSTR *ppEnd)
{
    const KWPOSFMT &f = Fmt(pFmt);
    const WCHAR *p = pszText ? pszText : L"";
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == L'-') {
        negative = true;
        ++p;
    }
    // Covers the types whose readers do not report where they stopped: for them the whole text
    // counts as read.
    LPCWSTR end = p + wcslen(p);
    const WCHAR *q = p;
    while (IsSpace(*q))
        ++q;

    ULONGLONG result;
    // Blank text, or a minus sign alone, takes the default, and the sign is not applied to it.
    if (!*q) {
        result = (ULONGLONG)llDefault;
    } else {
        LONGLONG r = 0;
        switch (f.dwType) {
        case KWPOSFMT_SAMPLES: {
            LONGLONG samples = KwTextToLongLongToken(p, &end);
            const double sr = (double)f.dwSampleRate;
            // Without a sample rate the result stays 0, though end has already moved past the
            // number.
            if (sr != 0.0) {
                const LONGLONG lo = KwFtrunc64((double)kMinPosition * 1e-7 * sr + 0.5);
                const LONGLONG hi = KwFtrunc64((double)kMaxPosition * 1e-7 * sr + 0.5);
                if (samples < lo)
                    samples = lo;
                else if (samples > hi)
                    samples = hi;
                r = KwFtrunc64((double)samples / sr * 1e7 + 0.5);
            }
            break;
        }
        case KWPOSFMT_HMSMS:
            // The reader returns milliseconds, each of which is 10000 units.
            r = KwTextToTimeToken(p, &f, (dwFlags & KWPOSFMT_F_SHORT) != 0, &end) * 10000;
            break;
        case KWPOSFMT_SECONDS: {
            double seconds = KwTextToDoubleToken(p, &end, TRUE);
            if (seconds < -461168601842.0)
                seconds = -461168601842.0;
            else if (seconds > 230584300921.0)
                seconds = 230584300921.0;
            r = KwFtrunc64(seconds * 1e7);
            break;
        }
        case KWPOSFMT_HMSF:
            r = KwTextToHMSFToken(p, &f, (dwFlags & KWPOSFMT_F_SHORT) != 0, &end);
            break;
        case KWPOSFMT_FRAMES: {
            double frames = KwTextToDoubleToken(p, &end, TRUE);
            const double rate = Finite(f.dFrameRate);
            if (rate != 0.0) {
                const double lo = (double)KwFtrunc64((double)kMinPosition * 1e-7 * rate + 0.00001);
                const double hi = (double)KwFtrunc64((double)kMaxPosition * 1e-7 * rate + 0.00001);
                if (frames < lo)
                    frames = lo;
                else if (frames > hi)
                    frames = hi;
                r = KwFtrunc64(frames / rate * 1e7 + 0.5);
            }
            break;
        }
        case KWPOSFMT_MBT:
        case KWPOSFMT_MBT0:
            r = KwTextToMusicTimeToken(p, &f, dwFlags, NULL);
            break;
        case KWPOSFMT_SMPTE2997ND:
        case KWPOSFMT_SMPTE30:
        case KWPOSFMT_SMPTE30DROP:
        case KWPOSFMT_SMPTE25:
        case KWPOSFMT_SMPTE24:
        case KWPOSFMT_SMPTE23976: {
            SMPTEVAL v = {};
            // The kind must be in place before the conversion to a position, since it selects the
            // SMPTE counting.
            v.dwKind = SmpteKindOfType(f.dwType);
            KWSMPTE_TextToSMPTE(p, &v);
            r = KWSMPTE_SMPTEToNanos(&v);
            break;
        }
        case KWPOSFMT_NANOS100:
            r = KwTextToLongLongToken(p, &end);
            break;
        case KWPOSFMT_MICROSECONDS:
            // Multiplied as unsigned so that a huge number wraps instead of overflowing a signed
            // value.
            r = (LONGLONG)((ULONGLONG)KwTextToLongLongToken(p, &end) * 10);
            break;
        case KWPOSFMT_FEET40:
        case KWPOSFMT_FEET16:
            r = KwTextToFeetAndFramesToken(p, &f, f.dwType == KWPOSFMT_FEET40);
            break;
        case KWPOSFMT_CDTIME: {
            SMPTEVAL v = {};
            if (dwFlags & KWPOSFMT_F_SHORT) {
                // The short form prints hours, minutes and seconds without frames.
                KwTimeFieldReader reader(p, true);
                LONG hms[3];
                reader.FillFromRight(hms, 3);
                v.dwHours = (DWORD)hms[0];
                v.dwMinutes = (DWORD)hms[1];
                v.dwSeconds = (DWORD)hms[2];
            } else {
                KWSMPTE_TextToSMPTE(p, &v);
            }
            r = KwHMSFToNanoTime(&v, 75.0);
            break;
        }
        default:
            r = 0;  // beats and unknown types are not read back
            break;
        }
        result = (ULONGLONG)r;
        if (negative)
            result = 0 - result;
    }
    // Undoes the subtraction made when writing: with offset 100, "-40" becomes position 60 again.
    if (!(dwFlags & KWPOSFMT_F_RAW))
        result += (ULONGLONG)f.llOffset;
    LONGLONG value = (LONGLONG)result;
    if (dwFlags & KWPOSFMT_F_CLAMP) {
        // A zero with reading stopped at a visible character is taken as unreadable text and
        // replaced by the default. The limits are applied afterwards, so they bind the default as
        // well.
        if (value == 0 && *end && !iswspace(*end))
            value = llDefault;
        if (value < llMin)
            value = llMin;
        else if (value > llMax)
            value = llMax;
    }
    if (ppEnd)
        *ppEnd = end;
    return value;
}

KWAPI LONGLONG WINAPI KwTextToNanoTimeToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LPCWSTR *ppEnd)
{
    // Without the clamp flag the default serves only blank text and the two zero limits are
    // ignored.
    return KwTextToNanoTimeToken2(pszText, pFmt, 0, 0, 0, bShort ? KWPOSFMT_F_SHORT : 0, ppEnd);
}

KWAPI LONGLONG WINAPI KwTextToNanoTimeTokenEx(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LONGLONG llDefault,
                                              LONGLONG llMin, LONGLONG llMax, LPCWSTR *ppEnd)
{
    return KwTextToNanoTimeToken2(pszText, pFmt, llDefault, llMin, llMax,
                                  KWPOSFMT_F_CLAMP | (bShort ? KWPOSFMT_F_SHORT : 0), ppEnd);
}

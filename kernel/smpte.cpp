// SMPTE time code: labels hours:minutes:seconds:frames, their frame counts and time positions.
#include "kernel/kernel.h"
#include "kernel/time_text_internal.h"

#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>

namespace {

// Converts between time code labels, frame counts and times in units of 100 nanoseconds, and
// parses typed text into labels. Most arithmetic goes through a frame count that is wrapped into
// one 24-hour day and then split into fields again, while stepping by one frame works on the
// fields directly. The caller sets dwKind beforehand, since it selects the label rate, the real
// rate and whether labels are dropped. The text reader first rewrites its input into digits and
// spaces, then hands out one field per call and can map its position back to the source.
const LONG kDropDay = 2589408;       // frames in 24 hours of drop-frame labels
// Two labels go in 54 of the 60 minutes, which makes 108. An hour therefore has 108000 - 108 =
// 107892 frames, and 24 hours have 2589408.
const LONG kDropHourDrops = 108;     // labels dropped in an hour
const LONG kLabelsPerHour30 = 108000;
const LONG kLabelsPerMinute30 = 1800;

bool IsKnownKind(DWORD kind) { return kind >= 1 && kind <= 6; }

// Frames counted per second of labels.
LONG LabelRate(DWORD kind)
{
    switch (kind) {
    case KWSMPTE_KIND_25:
        return 25;
    case KWSMPTE_KIND_24:
    case KWSMPTE_KIND_23976:
        return 24;
    default:
        return 30;
    }
}

// Frames in 24 hours. Kinds outside 1..6 are numbered like drop-frame labels at 30.
LONG FramesPerDay(DWORD kind)
{
    if (kind == KWSMPTE_KIND_30DROP || !IsKnownKind(kind))
        return kDropDay;
    return LabelRate(kind) * 86400;
}

// The real speed, as opposed to LabelRate. The 29.97 kinds count 30 labels to a second but run
// slower, so an hour of non-drop labels lasts 3603.6 seconds.
double RealRate(DWORD kind)
{
    switch (kind) {
    case KWSMPTE_KIND_30DROP:
    case KWSMPTE_KIND_2997:
        return 30000.0 / 1001.0;
    case KWSMPTE_KIND_25:
        return 25.0;
    case KWSMPTE_KIND_24:
        return 24.0;
    case KWSMPTE_KIND_23976:
        return 24000.0 / 1001.0;
    default:
        return 30.0;
    }
}

// Minutes not divisible by 10 lose the labels 0 and 1 of their first second.
inline bool DropsAt(DWORD minutes) { return minutes % 10 != 0; }

// The remainder takes the sign of n in C++, so negatives are lifted by one day: -1 becomes day -
// 1, the last frame before midnight.
LONG Wrap(LONGLONG n, LONG day)
{
    LONGLONG r = n % day;
    if (r < 0)
        r += day;
    return (LONG)r;
}

// count must already include dropped labels, as this is plain division. It must also lie within
// one day, since the hours are not wrapped here.
void Split(SMPTEVAL *v, LONG count)
{
    const LONG r = LabelRate(v->dwKind);
    v->dwHours = (DWORD)(count / (3600 * r));
    v->dwMinutes = (DWORD)((count % (3600 * r)) / (60 * r));
    v->dwSeconds = (DWORD)((count % (60 * r)) / r);
    v->dwFrames = (DWORD)(count % r);
}

} // namespace

// ---- Time text as digit fields (also read by the time-position readers)

LONGLONG KwFtrunc64(double d)
{
    // NaN is the only value unequal to itself. It and the out-of-range values are settled first
    // because casting them to an integer is undefined.
    if (d != d)
        return 0;
    // This literal rounds up to 2 to the power 63 as a double, so >= catches the first value that
    // no longer fits.
    if (d >= 9223372036854775807.0)
        return 0x7FFFFFFFFFFFFFFFLL;
    if (d <= -9223372036854775808.0)
        return (LONGLONG)0x8000000000000000ULL;
    return (LONGLONG)d;
}

LONG KwFtrunc32(double d)
{
    if (d != d)
        return 0;
    if (d >= 2147483647.0)
        return 0x7FFFFFFF;
    if (d <= -2147483648.0)
        return (LONG)0x80000000UL;
    return (LONG)d;
}

// Rewrites the text so that only digits and spaces remain, with m_pMap holding the source index of
// each rewritten character. "1:" becomes "1 0", a trailing separator giving a zero field, whereas
// separators before the last digit merely divide: "1::5" has two fields.
KwTimeFieldReader::KwTimeFieldReader(LPCWSTR pszText, bool bPairs)
    : m_pszSource(pszText ? pszText : L""), m_cchSource(0), m_pWork(m_inline), m_pMap(m_inlineMap), m_cch(0),
      m_pos(0), m_bSeparator(false)
{
    const WCHAR *s = m_pszSource;
    const int len = (int)wcslen(s);
    m_cchSource = len;
    // A trailing separator doubles into " 0"; pairs add a space for every two digits.
    const int cap = 4 * len + 4;
    if (cap > (int)(sizeof(m_inline) / sizeof(m_inline[0]))) {
        m_pWork = (WCHAR *)malloc(cap * sizeof(WCHAR));
        m_pMap = (int *)malloc(cap * sizeof(int));
        // free accepts null, so one failed allocation is cleaned up like two. Going back to the
        // inline buffers keeps the destructor from freeing again, and m_cch stays 0, so the reader
        // has no fields.
        if (!m_pWork || !m_pMap) {
            free(m_pWork);
            free(m_pMap);
            m_pWork = m_inline;
            m_pMap = m_inlineMap;
            m_inline[0] = 0;
            return;
        }
    }
    auto isDigit = [](WCHAR c) { return c >= L'0' && c <= L'9'; };
    for (int i = 0; i < len; ++i)
        if (!isDigit(s[i]) && !iswspace(s[i]))
            m_bSeparator = true;

    // The run of non-digits at the end: separators stand for a zero field, spaces before the
    // last separator are cut off.
    int k = len;
    while (k > 0 && !isDigit(s[k - 1]))
        --k;
    int n = 0;
    for (int i = 0; i < k; ++i) {
        m_pWork[n] = isDigit(s[i]) ? s[i] : L' ';
        m_pMap[n++] = i;
    }
    // Build the tail backwards into the far end of the buffer, then move it into place.
    int tailStart = cap;
    bool seenSeparator = false;
    // Walking from the end, whitespace behind the last separator is skipped, and whitespace in
    // front of it stays as a space.
    for (int i = len - 1; i >= k; --i) {
        if (iswspace(s[i])) {
            if (!seenSeparator)
                continue;
            --tailStart;
            m_pWork[tailStart] = L' ';
            m_pMap[tailStart] = i;
        } else {
            seenSeparator = true;
            tailStart -= 2;
            m_pWork[tailStart] = L' ';
            m_pWork[tailStart + 1] = L'0';
            m_pMap[tailStart] = i;
            m_pMap[tailStart + 1] = i;
        }
    }
    // The tail never starts before n, so this forward copy does not overwrite characters still to
    // be moved.
    for (int i = tailStart; i < cap; ++i) {
        m_pWork[n] = m_pWork[i];
        m_pMap[n++] = m_pMap[i];
    }

    if (bPairs) {
        // Digit runs longer than two are read as pairs from the right: 12345 is 1 23 45.
        int extra = 0;
        for (int i = 0; i < n;) {
            if (!isDigit(m_pWork[i])) {
                ++i;
                continue;
            }
            int j = i;
            while (j < n && isDigit(m_pWork[j]))
                ++j;
            // A run of 5 digits needs (5 - 1) / 2 = 2 extra spaces, a run of 4 needs one.
            if (j - i > 2)
                extra += (j - i - 1) / 2;
            i = j;
        }
        if (extra) {
            // The text grows in place, filled from the right. w stays at or beyond r, so no unread
            // character is overwritten.
            int w = n + extra;
            int r = n;
            while (r > 0) {
                if (!isDigit(m_pWork[r - 1])) {
                    --w;
                    --r;
                    m_pWork[w] = m_pWork[r];
                    m_pMap[w] = m_pMap[r];
                    continue;
                }
                int runEnd = r;
                int runStart = r;
                while (runStart > 0 && isDigit(m_pWork[runStart - 1]))
                    --runStart;
                for (int q = runEnd - 1, c = 0; q >= runStart; --q, ++c) {
                    if (c && c % 2 == 0) {
                        --w;
                        m_pWork[w] = L' ';
                        m_pMap[w] = m_pMap[w + 1];  // the digit that follows
                    }
                    --w;
                    m_pWork[w] = m_pWork[q];
                    m_pMap[w] = m_pMap[q];
                }
                r = runStart;
            }
            n += extra;
        }
    }
    m_pWork[n] = 0;
    m_cch = n;
}

KwTimeFieldReader::~KwTimeFieldReader()
{
    if (m_pWork != m_inline)
        free(m_pWork);
    if (m_pMap != m_inlineMap)
        free(m_pMap);
}

// Both outputs are optional. At most 31 digits go into one field; without pairing, the rest of a
// longer run comes out as the next field.
bool KwTimeFieldReader::Next(LONG *plValue, int *pcDigits)
{
    while (m_pos < m_cch && m_pWork[m_pos] == L' ')
        ++m_pos;
    if (m_pos >= m_cch || m_pWork[m_pos] < L'0' || m_pWork[m_pos] > L'9')
        return false;
    WCHAR field[32];
    int c = 0;
    while (c < 31 && m_pos < m_cch && m_pWork[m_pos] >= L'0' && m_pWork[m_pos] <= L'9')
        field[c++] = m_pWork[m_pos++];
    field[c] = 0;
    if (plValue)
        *plValue = KwTextToLongToken(field, NULL);
    if (pcDigits)
        *pcDigits = c;
    return true;
}

// Right-aligns the fields: 1 23 45 in four slots gives 0, 1, 23, 45. At most eight fields are
// read, and those beyond the slots stay unread, where End() points.
int KwTimeFieldReader::FillFromRight(LONG *plSlots, int cSlots, int *pcLastDigits)
{
    LONG f[8] = {};
    int digits = 0;
    int n = 0;
    while (n < cSlots && n < 8 && Next(&f[n], &digits))
        ++n;
    for (int i = 0; i < cSlots; ++i)
        plSlots[i] = 0;
    for (int i = 0; i < n; ++i)
        plSlots[cSlots - n + i] = f[i];
    if (pcLastDigits)
        *pcLastDigits = n ? digits : 0;
    return n;
}

// Gives the place in the caller's own text where reading stopped. Its result is valid only as long
// as that text.
LPCWSTR KwTimeFieldReader::End() const
{
    if (m_pos >= m_cch)
        return m_pszSource + m_cchSource;
    return m_pszSource + m_pMap[m_pos];
}

// ---- Labels

KWAPI LONG WINAPI KWSMPTE_SMPTEToFrameCount(const SMPTEVAL *pVal)
{
    if (!pVal || !IsKnownKind(pVal->dwKind))
        return 0;
    const DWORD r = (DWORD)LabelRate(pVal->dwKind);
    DWORD frames = pVal->dwFrames;
    // Labels 0 and 1 do not exist here, so they count as label 2; otherwise they would fall on
    // frames of the previous minute.
    if (pVal->dwKind == KWSMPTE_KIND_30DROP && pVal->dwSeconds == 0 && frames < 2 && DropsAt(pVal->dwMinutes))
        frames = 2;
    DWORD f = ((pVal->dwHours * 60 + pVal->dwMinutes) * 60 + pVal->dwSeconds) * r + frames;
    if (pVal->dwKind == KWSMPTE_KIND_30DROP)
        f -= pVal->dwHours * kDropHourDrops + (pVal->dwMinutes - pVal->dwMinutes / 10) * 2;
    return (LONG)f;
}

// dwKind is read from pVal, so it must be set before the call; the other fields used here are
// overwritten.
KWAPI void WINAPI KWSMPTE_FrameCountToSMPTE(SMPTEVAL *pVal, LONG lFrames)
{
    if (!pVal)
        return;
    const DWORD kind = pVal->dwKind;
    LONG n = Wrap(lFrames, FramesPerDay(kind));
    LONG count = n;
    if (kind == KWSMPTE_KIND_30DROP || !IsKnownKind(kind)) {
        // Add the labels dropped before it; the count settles in a step or two.
        LONG d = 0;
        // Adding drops can carry the label into a further minute, hence the repetition. Frame 3598
        // starts with 2 drops, reaches label 3600 in minute 2, needs 4 and settles at 3602, which
        // is 00:02:00:02.
        for (int i = 0; i < 16; ++i) {
            LONG m = n + d;
            LONG mm = (m % kLabelsPerHour30) / kLabelsPerMinute30;
            LONG d2 = (m / kLabelsPerHour30) * kDropHourDrops + (mm - mm / 10) * 2;
            if (d2 == d)
                break;
            d = d2;
        }
        count = n + d;
    }
    Split(pVal, count);
    if (kind == KWSMPTE_KIND_30DROP && pVal->dwSeconds == 0 && pVal->dwFrames < 2 && DropsAt(pVal->dwMinutes))
        pVal->dwFrames = 2;
}

namespace {

// The frame count of b's fields read as a label of a's kind: sums and differences count in a's frames.
LONG CountInKindOf(const SMPTEVAL *a, const SMPTEVAL *b)
{
    if (!b)
        return 0;
    SMPTEVAL v = *b;
    v.dwKind = a->dwKind;
    return KWSMPTE_SMPTEToFrameCount(&v);
}

} // namespace

// The result replaces pA and wraps at 24 hours. A null pB adds nothing, and pB's own kind plays no
// part.
KWAPI SMPTEVAL *WINAPI KWSMPTE_AddSMPTE(SMPTEVAL *pA, const SMPTEVAL *pB)
{
    if (!pA)
        return pA;
    LONGLONG sum = (LONGLONG)KWSMPTE_SMPTEToFrameCount(pA) + CountInKindOf(pA, pB);
    KWSMPTE_FrameCountToSMPTE(pA, Wrap(sum, FramesPerDay(pA->dwKind)));
    return pA;
}

KWAPI SMPTEVAL *WINAPI KWSMPTE_SubtractSMPTE(SMPTEVAL *pA, const SMPTEVAL *pB)
{
    if (!pA)
        return pA;
    const LONG day = FramesPerDay(pA->dwKind);
    LONGLONG d = (LONGLONG)KWSMPTE_SMPTEToFrameCount(pA) - CountInKindOf(pA, pB);
    // A negative difference wraps backwards: at 25 frames, zero minus one frame gives 2159999, or
    // 23:59:59:24. The outer remainder turns a full day back into 0.
    LONG r = d >= 0 ? (LONG)(d % day) : (LONG)((day - ((-d) % day)) % day);
    KWSMPTE_FrameCountToSMPTE(pA, r);
    return pA;
}

KWAPI void WINAPI KWSMPTE_NanoToSMPTE(LONGLONG llTime, SMPTEVAL *pVal)
{
    if (!pVal)
        return;
    // The small addition keeps a time that lies on a frame boundary from falling to the frame
    // before through rounding.
    LONGLONG frames = KwFtrunc64(RealRate(pVal->dwKind) * (double)llTime * 1e-7 + 0.000005);
    KWSMPTE_FrameCountToSMPTE(pVal, Wrap(frames, FramesPerDay(pVal->dwKind)));
}

KWAPI LONGLONG WINAPI KWSMPTE_SMPTEToNanos(const SMPTEVAL *pVal)
{
    if (!pVal)
        return 0;
    DWORD f = (DWORD)KWSMPTE_SMPTEToFrameCount(pVal);
    // Rounds up to the next whole unit so that the time converts back to the same frame. At 30,
    // frame 1 is 333333.3 units and becomes 333334.
    return KwFtrunc64((double)f / RealRate(pVal->dwKind) * 1e7 + 0.999);
}

// Uses the caller's rate and ignores dwKind. A second of labels is one real second here:
// 00:00:01:05 at 25 is 30 frames, or 12000000 units.
KWAPI LONGLONG WINAPI KWSMPTE_SmpteLikeToNanos(double dRate, const SMPTEVAL *pVal)
{
    // A rate of 0 (or no rate at all) has no frames to count.
    if (!pVal || !(dRate > 0.0) || dRate != dRate)
        return 0;
    double frames = ((double)pVal->dwHours * 3600 + (double)pVal->dwMinutes * 60 + (double)pVal->dwSeconds) * dRate +
                    (double)pVal->dwFrames;
    return KwFtrunc64(frames / dRate * 1e7 + 0.999);
}

// Compares the fields from hours down without regard to kind or normalisation. A null value sorts
// before any other, and two nulls are equal.
KWAPI int WINAPI KWSMPTE_SMPTECompare(const SMPTEVAL *pA, const SMPTEVAL *pB)
{
    if (!pA || !pB)
        return pA ? 1 : (pB ? -1 : 0);
    const DWORD a[4] = {pA->dwHours, pA->dwMinutes, pA->dwSeconds, pA->dwFrames};
    const DWORD b[4] = {pB->dwHours, pB->dwMinutes, pB->dwSeconds, pB->dwFrames};
    for (int i = 0; i < 4; ++i) {
        if (a[i] > b[i])
            return 1;
        if (a[i] < b[i])
            return -1;
    }
    return 0;
}

KWAPI void WINAPI KWSMPTE_IncrementByFrame(SMPTEVAL *pVal, LONG)
{
    if (!pVal)
        return;
    const DWORD last = (DWORD)LabelRate(pVal->dwKind) - 1;
    if (++pVal->dwFrames <= last)
        return;
    pVal->dwFrames = 0;
    if (++pVal->dwSeconds <= 59)
        return;
    pVal->dwSeconds = 0;
    if (++pVal->dwMinutes <= 59) {
        // 00:00:59:29 is followed by 00:01:00:02. The hour change below needs no such step,
        // because minute 0 keeps its labels.
        if (pVal->dwKind == KWSMPTE_KIND_30DROP && DropsAt(pVal->dwMinutes))
            pVal->dwFrames = 2;
        return;
    }
    pVal->dwMinutes = 0;
    if (++pVal->dwHours > 23)
        pVal->dwHours = 0;
}

KWAPI void WINAPI KWSMPTE_DeccrementByFrame(SMPTEVAL *pVal, LONG)
{
    if (!pVal)
        return;
    const DWORD last = (DWORD)LabelRate(pVal->dwKind) - 1;
    DWORD first = 0;
    // The first existing label of such a minute is 2, so stepping back from 00:01:00:02 borrows
    // and gives 00:00:59:29.
    if (pVal->dwKind == KWSMPTE_KIND_30DROP && pVal->dwSeconds == 0 && DropsAt(pVal->dwMinutes))
        first = 2;
    if (pVal->dwFrames > first) {
        --pVal->dwFrames;
        return;
    }
    pVal->dwFrames = last;
    if (pVal->dwSeconds > 0) {
        --pVal->dwSeconds;
        return;
    }
    pVal->dwSeconds = 59;
    if (pVal->dwMinutes > 0) {
        --pVal->dwMinutes;
        return;
    }
    pVal->dwMinutes = 59;
    pVal->dwHours = pVal->dwHours > 0 ? pVal->dwHours - 1 : 23;
}

KWAPI void WINAPI KWSMPTE_TextToSMPTE(LPCWSTR pszText, SMPTEVAL *pVal)
{
    if (!pVal)
        return;
    // dwKind is left alone because it is input: it decides below how the fields carry.
    pVal->dwHours = pVal->dwMinutes = pVal->dwSeconds = pVal->dwFrames = pVal->dwReserved = 0;
    if (!pszText)
        return;
    KwTimeFieldReader reader(pszText, true);
    LONG f[4];
    reader.FillFromRight(f, 4);
    // Without a known kind there is no frame rate to carry by, so the fields are stored as read.
    if (!IsKnownKind(pVal->dwKind)) {
        pVal->dwHours = (DWORD)f[0];
        pVal->dwMinutes = (DWORD)f[1];
        pVal->dwSeconds = (DWORD)f[2];
        pVal->dwFrames = (DWORD)f[3];
        return;
    }
    // Fields read as pairs of digits, so every carry below stays small.
    const DWORD r = (DWORD)LabelRate(pVal->dwKind);
    DWORD frames = (DWORD)f[3], seconds = (DWORD)f[2], minutes = (DWORD)f[1], hours = (DWORD)f[0];
    // Overflow carries upwards: "12345" reads as 0, 1, 23, 45, and at 25 frames becomes
    // 00:01:24:20. Hours wrap at 24.
    seconds += frames / r;
    frames %= r;
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    hours %= 24;
    pVal->dwHours = hours;
    pVal->dwMinutes = minutes;
    pVal->dwSeconds = seconds;
    pVal->dwFrames = frames;
}

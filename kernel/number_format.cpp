// Numbers as text in the user's locale: grouping, decimal separator, integer and float forms.
#include "kernel/kernel.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

namespace {

// Turns integers, doubles and ready-made digit strings into display text for the user's locale.
// The integer converters build plain digits in a local array and pass them to Finish, which copies
// them or has them grouped; KwDoubleToText does the same with rounded decimals. The grouping paths
// meet in FormatGrouped, which lets GetNumberFormatW do the work with settings from the shared
// g_KwInternationals. The integer and double converters take no buffer size, so a caller asking
// for grouping must supply 64 characters. Results are text lengths without the terminator.
enum GroupMode { kGroupOnly, kDecimalOnly, kGroupDecimal };

const KwInternationals &Locale()
{
    // Formatting before the kernel started still gets the user's locale.
    if (g_KwInternationals.cbSize == 0)
        KwInternationals_Load(LOCALE_USER_DEFAULT);
    return g_KwInternationals;
}

// A zero starts a number only before a point, so in "007" both zeros count as prefix and the
// number is "7". The terminator also counts as a start, which ends the caller's scan.
inline bool IsNumberStart(const WCHAR *p)
{
    WCHAR c = *p;
    return c == 0 || c == L'-' || c == L'.' || (c >= L'1' && c <= L'9') || (c == L'0' && p[1] == L'.');
}

const size_t kMaxSystemDigits = 128;

// Counts everything after the last point, so "3.14" gives 2 and a text without a point gives 0.
int DecimalsInText(const WCHAR *text)
{
    const WCHAR *dot = wcsrchr(text, L'.');
    return dot ? (int)wcslen(dot + 1) : 0;
}

// Copies the prefix, formats the rest behind it and returns the total length. A negative decimals
// value means as many as the text has, except in kGroupOnly, which shows none.
int FormatGrouped(LPCWSTR text, LPWSTR buf, int cch, GroupMode mode, int decimals)
{
    if (!buf || cch <= 0)
        return 0;
    buf[0] = 0;
    if (!text)
        return 0;
    const KwInternationals &r = Locale();

    // Whatever stands before the number is kept as it is (a lone leading "0" included).
    int i = 0, n = 0;
    while (!IsNumberStart(text + i)) {
        // The scan goes on when the buffer is full; only the copying stops, with room kept for the
        // terminator.
        if (n < cch - 1)
            buf[n++] = text[i];
        ++i;
    }
    buf[n] = 0;
    const WCHAR *rest = text + i;
    // A bare "0" ends here, as it was all copied as prefix, and so gets no decimals.
    if (!*rest || n >= cch - 1)
        return n;

    // The system formatter faults on texts of a few hundred digits (huge doubles):
    // such numbers are written as they are, ungrouped.
    if (wcslen(rest) > kMaxSystemDigits) {
        while (*rest && n < cch - 1)
            buf[n++] = *rest++;
        buf[n] = 0;
        return n;
    }
    if (mode == kGroupOnly)
        decimals = 0;
    else if (decimals < 0)
        decimals = DecimalsInText(text);
    if (decimals > 9)
        decimals = 9;
    WCHAR decimal[8], thousand[8];
    wcscpy(decimal, r.cchDecimal ? r.szDecimal : L".");
    wcscpy(thousand, r.szThousand);
    NUMBERFMTW fmt;
    fmt.NumDigits = (UINT)decimals;
    fmt.LeadingZero = r.dwLeadingZero;
    // Grouping 0 switches the thousand separators off.
    fmt.Grouping = mode == kDecimalOnly ? 0 : r.dwGrouping;
    fmt.lpDecimalSep = decimal;
    fmt.lpThousandSep = thousand;
    fmt.NegativeOrder = 1;  // sign directly in front
    int got = GetNumberFormatW(KwInternationals_GetLCID(), 0, rest, &fmt, buf + n, cch - n);
    // On failure, for instance when the result does not fit, only the prefix remains.
    if (got <= 0) {
        buf[n] = 0;
        return n;
    }
    WCHAR *num = buf + n;
    int len = (int)wcslen(num);
    // A plain hyphen, whatever the locale's negative sign is.
    if (r.cchNegativeSign > 0 && wcsncmp(num, r.szNegativeSign, r.cchNegativeSign) == 0 &&
        !(r.cchNegativeSign == 1 && num[0] == L'-')) {
        // The tail moves with its terminator. With a two-character sign and three digits, len is
        // 5, four characters move and len becomes 4.
        memmove(num + 1, num + r.cchNegativeSign, (len - r.cchNegativeSign + 1) * sizeof(WCHAR));
        num[0] = L'-';
        len -= r.cchNegativeSign - 1;
    }
    return n + len;
}

// Decimal digits of an unsigned value, lowest first, into t; returns the length.
int Digits64(ULONGLONG v, WCHAR *t)
{
    WCHAR rev[24];
    int n = 0;
    do {
        rev[n++] = (WCHAR)(L'0' + (int)(v % 10));
        v /= 10;
    } while (v);
    // The digits were collected lowest first, so 120 arrives as 0, 2, 1 and is turned round here.
    // Zero still yields one digit because the loop above runs at least once.
    for (int i = 0; i < n; ++i)
        t[i] = rev[n - 1 - i];
    t[n] = 0;
    return n;
}

int Digits32(DWORD v, WCHAR *t)
{
    WCHAR rev[12];
    int n = 0;
    do {
        rev[n++] = (WCHAR)(L'0' + (int)(v % 10));
        v /= 10;
    } while (v);
    for (int i = 0; i < n; ++i)
        t[i] = rev[n - 1 - i];
    t[n] = 0;
    return n;
}

// The grouped path assumes 64 characters in buf; the plain one needs len + 1.
int Finish(const WCHAR *text, int len, LPWSTR buf, BOOL grouped)
{
    if (grouped)
        return KwFormatNumber(text, buf, 64);
    memcpy(buf, text, (len + 1) * sizeof(WCHAR));
    return len;
}

const double kPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
const ULONGLONG kPow10i[10] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
                               100000000ull, 1000000000ull};

} // namespace

KWAPI int WINAPI KwFormatNumber(LPCWSTR pszDigits, LPWSTR pszBuf, int cchBuf)
{
    return FormatGrouped(pszDigits, pszBuf, cchBuf, kGroupOnly, 0);
}

KWAPI int WINAPI KwFormatDecimalNumber(LPCWSTR pszDigits, LPWSTR pszBuf, int cchBuf)
{
    return FormatGrouped(pszDigits, pszBuf, cchBuf, kDecimalOnly, -1);
}

KWAPI int WINAPI KwFormatGroupDecimalNumber(LPCWSTR pszDigits, LPWSTR pszBuf, int cchBuf, int nDecimals)
{
    return FormatGrouped(pszDigits, pszBuf, cchBuf, kGroupDecimal, nDecimals);
}

KWAPI int WINAPI KwDWordToText(DWORD dwValue, LPWSTR pszBuf, BOOL bGrouped)
{
    if (!pszBuf)
        return 0;
    WCHAR t[24];
    int n = Digits32(dwValue, t);
    return Finish(t, n, pszBuf, bGrouped);
}

KWAPI int WINAPI KwLongToText(LONG lValue, LPWSTR pszBuf, BOOL bGrouped)
{
    if (!pszBuf)
        return 0;
    WCHAR t[24];
    int n = 0;
    DWORD magnitude = (DWORD)lValue;
    if (lValue < 0) {
        t[n++] = L'-';
        // Negating as unsigned also works for the lowest LONG, whose magnitude 2147483648 has no
        // positive LONG.
        magnitude = 0u - magnitude;
    }
    n += Digits32(magnitude, t + n);
    return Finish(t, n, pszBuf, bGrouped);
}

KWAPI int WINAPI KwDWordLongToText(ULONGLONG qwValue, LPWSTR pszBuf, BOOL bGrouped)
{
    if (!pszBuf)
        return 0;
    if ((qwValue >> 32) == 0)
        return KwDWordToText((DWORD)qwValue, pszBuf, bGrouped);
    WCHAR t[24];
    int n = Digits64(qwValue, t);
    return Finish(t, n, pszBuf, bGrouped);
}

KWAPI int WINAPI KwLongLongToText(LONGLONG llValue, LPWSTR pszBuf, BOOL bGrouped)
{
    if (!pszBuf)
        return 0;
    WCHAR t[24];
    int n = 0;
    ULONGLONG magnitude = (ULONGLONG)llValue;
    if (llValue < 0) {
        t[n++] = L'-';
        magnitude = 0ull - magnitude;
    }
    if ((magnitude >> 32) == 0)
        n += Digits32((DWORD)magnitude, t + n);
    else
        n += Digits64(magnitude, t + n);
    return Finish(t, n, pszBuf, bGrouped);
}

// Rounds half away from zero by adding half a unit of the last decimal before cutting. The
// decimals are held to 0 to 9, the range of the power tables.
KWAPI int WINAPI KwDoubleToText(LPWSTR pszBuf, double dValue, int nDecimals, BOOL bGrouped)
{
    if (!pszBuf)
        return 0;
    if (nDecimals > 9)
        nDecimals = 9;
    if (nDecimals < 0)
        nDecimals = 0;
    double a = fabs(dValue) + 0.5 / kPow10[nDecimals];
    // The negated test also catches NaN, which fails every comparison. The limit lies just below
    // 2^64, so the cast to whole cannot overflow.
    if (!(a < 1.8e19)) {
        // Beyond 64 bits (or not a number): the run-time formatter's text, cut to the buffer.
        int n = _snwprintf(pszBuf, 63, L"%.*f", nDecimals, dValue);
        pszBuf[63] = 0;
        // A negative result means the text was cut, so its length is measured instead.
        return n < 0 ? (int)wcslen(pszBuf) : n;
    }
    ULONGLONG whole = (ULONGLONG)a;
    ULONGLONG frac = (ULONGLONG)((a - (double)whole) * kPow10[nDecimals]);
    // The multiplication can round up to a full unit, which is carried into the whole part.
    if (nDecimals > 0 && frac >= kPow10i[nDecimals]) {
        frac -= kPow10i[nDecimals];
        ++whole;
    }
    if (nDecimals == 0)
        frac = 0;
    WCHAR t[64];
    int n = 0;
    // The sign depends on the rounded digits: -0.001 with two decimals becomes "0.00", not
    // "-0.00".
    if (dValue < 0 && (whole || frac))
        t[n++] = L'-';
    n += Digits64(whole, t + n);
    if (nDecimals > 0) {
        // fraction + 10^decimals pads with leading zeros; its leading "1" becomes the point.
        int m = Digits64(frac + kPow10i[nDecimals], t + n);
        // For 12.0625 with two decimals, frac is 6, 106 is written after "12", and its "1" is
        // overwritten to give "12.06".
        t[n] = L'.';
        n += m;
    }
    t[n] = 0;
    if (bGrouped)
        return KwFormatGroupDecimalNumber(t, pszBuf, 64, nDecimals);
    memcpy(pszBuf, t, (n + 1) * sizeof(WCHAR));
    return n;
}

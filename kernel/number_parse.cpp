// Reading numbers that users type, and small helpers for names.
// Typed numbers may carry the locale's separators or plain ones; they are first
// normalised into a plain text ("-", digits, one ".") and then read from that.
#include "kernel/kernel.h"
#include "kernel/number_parse_internal.h"

#include <wchar.h>
#include <wctype.h>
#include <stdlib.h>
#include <string.h>
#include <locale.h>

namespace {

struct Separators {
    const WCHAR *thousand;
    int cchThousand;
    const WCHAR *decimal;
    int cchDecimal;
};

// The separators of the locale cached at start.
Separators LocaleSeparators()
{
    const KwInternationals &intl = g_KwInternationals;
    Separators s;
    s.thousand = intl.szThousand;
    s.cchThousand = intl.cchThousand;
    s.decimal = intl.szDecimal;
    s.cchDecimal = intl.cchDecimal;
    return s;
}

inline bool IsDigit(WCHAR c) { return c >= L'0' && c <= L'9'; }

inline bool IsEndOrSpace(WCHAR c) { return c == 0 || iswspace(c); }

// Writes one character of the plain text; what no longer fits is dropped.
inline void Put(WCHAR *out, int &n, WCHAR c)
{
    if (n < KW_NORMALISE_CCH - 1)
        out[n++] = c;
}

// Reads an unsigned decimal from the start of a plain text; wraps on overflow.
ULONGLONG PlainDigits(const WCHAR *p)
{
    ULONGLONG v = 0;
    while (IsDigit(*p))
        v = v * 10 + (ULONGLONG)(*p++ - L'0');
    return v;
}

// Reads a signed decimal (leading "-") from a plain text; wraps on overflow.
ULONGLONG PlainSigned(const WCHAR *p)
{
    bool neg = false;
    if (*p == L'-') {
        neg = true;
        ++p;
    }
    ULONGLONG v = PlainDigits(p);
    return neg ? (ULONGLONG)0 - v : v;
}

int HexValue(WCHAR c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

ULONGLONG HexRead(LPCWSTR text, LPCWSTR *ppEnd)
{
    if (!text) {
        if (ppEnd)
            *ppEnd = text;
        return 0;
    }
    const WCHAR *p = text;
    while (*p && iswspace(*p))
        ++p;
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X'))
        p += 2;
    ULONGLONG v = 0;
    int d;
    while ((d = HexValue(*p)) >= 0) {
        v = (v << 4) | (ULONGLONG)d;
        ++p;
    }
    if (ppEnd)
        *ppEnd = p;
    return v;
}

// Default for "something was there but was no number".
template <typename T>
T ApplyDefault(T value, T def, LPCWSTR end)
{
    if (value == 0 && end && !IsEndOrSpace(*end))
        return def;
    return value;
}

template <typename T>
T Clamp(T value, T lo, T hi)
{
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

// The Ex readers: read, take the default where the text held no number, report the end, clamp.
template <typename T, typename Read>
T RangedToken(Read read, T def, T lo, T hi, LPCWSTR *ppEnd)
{
    LPCWSTR end;
    T v = read(&end);
    v = ApplyDefault(v, def, end);
    if (ppEnd)
        *ppEnd = end;
    return Clamp(v, lo, hi);
}

// Normalises a typed token into plain and reports where it ended.
void NormaliseToken(WCHAR *plain, LPCWSTR text, LPCWSTR *ppEnd, BOOL bLocalised)
{
    LPCWSTR end = KwNormaliseNumber(plain, text, bLocalised);
    if (ppEnd)
        *ppEnd = end;
}

} // namespace

LPCWSTR KwNormaliseNumber(WCHAR *out, LPCWSTR text, BOOL bLocalised)
{
    memset(out, 0, KW_NORMALISE_CCH * sizeof(WCHAR));
    if (!text)
        return text;
    const WCHAR *p = text;
    while (*p && iswspace(*p))
        ++p;
    int n = 0;
    if (*p == L'-') {
        Put(out, n, L'-');
        ++p;
    }
    if (bLocalised) {
        Separators s = LocaleSeparators();
        for (;;) {
            if (s.cchThousand > 0 && wcsncmp(p, s.thousand, s.cchThousand) == 0) {
                p += s.cchThousand;
            } else if (s.cchDecimal > 0 && wcsncmp(p, s.decimal, s.cchDecimal) == 0) {
                p += s.cchDecimal;
                Put(out, n, L'.');
            } else if (IsDigit(*p)) {
                Put(out, n, *p++);
            } else {
                break;
            }
        }
    } else {
        for (;;) {
            if (*p == L',') {
                ++p;
            } else if (*p == L'.' || IsDigit(*p)) {
                Put(out, n, *p++);
            } else {
                break;
            }
        }
    }
    return p;
}

// ---- Decimal readers

KWAPI DWORD WINAPI KwTextToDWordToken(LPCWSTR pszText, LPCWSTR *ppEnd)
{
    WCHAR plain[KW_NORMALISE_CCH];
    NormaliseToken(plain, pszText, ppEnd, TRUE);
    return (DWORD)PlainDigits(plain);
}

KWAPI DWORD WINAPI KwTextToDWordTokenEx(LPCWSTR pszText, DWORD dwDefault, DWORD dwMin, DWORD dwMax, LPCWSTR *ppEnd)
{
    auto read = [&](LPCWSTR *end) { return KwTextToDWordToken(pszText, end); };
    return RangedToken<DWORD>(read, dwDefault, dwMin, dwMax, ppEnd);
}

KWAPI ULONGLONG WINAPI KwTextToDWordLongToken(LPCWSTR pszText, LPCWSTR *ppEnd)
{
    WCHAR plain[KW_NORMALISE_CCH];
    NormaliseToken(plain, pszText, ppEnd, TRUE);
    return PlainDigits(plain);
}

KWAPI ULONGLONG WINAPI KwTextToDWordLongTokenEx(LPCWSTR pszText, ULONGLONG qwDefault, ULONGLONG qwMin,
                                                ULONGLONG qwMax, LPCWSTR *ppEnd)
{
    auto read = [&](LPCWSTR *end) { return KwTextToDWordLongToken(pszText, end); };
    return RangedToken<ULONGLONG>(read, qwDefault, qwMin, qwMax, ppEnd);
}

KWAPI LONG WINAPI KwTextToLongToken(LPCWSTR pszText, LPCWSTR *ppEnd)
{
    WCHAR plain[KW_NORMALISE_CCH];
    NormaliseToken(plain, pszText, ppEnd, TRUE);
    return (LONG)(DWORD)PlainSigned(plain);
}

KWAPI LONG WINAPI KwTextToLongTokenEx(LPCWSTR pszText, LONG lDefault, LONG lMin, LONG lMax, LPCWSTR *ppEnd)
{
    auto read = [&](LPCWSTR *end) { return KwTextToLongToken(pszText, end); };
    return RangedToken<LONG>(read, lDefault, lMin, lMax, ppEnd);
}

KWAPI LONGLONG WINAPI KwTextToLongLongToken(LPCWSTR pszText, LPCWSTR *ppEnd)
{
    WCHAR plain[KW_NORMALISE_CCH];
    NormaliseToken(plain, pszText, ppEnd, TRUE);
    return (LONGLONG)PlainSigned(plain);
}

KWAPI LONGLONG WINAPI KwTextToLongLongTokenEx(LPCWSTR pszText, LONGLONG llDefault, LONGLONG llMin, LONGLONG llMax,
                                              LPCWSTR *ppEnd)
{
    auto read = [&](LPCWSTR *end) { return KwTextToLongLongToken(pszText, end); };
    return RangedToken<LONGLONG>(read, llDefault, llMin, llMax, ppEnd);
}

// ---- Hexadecimal readers

KWAPI DWORD WINAPI KwHexToDWordToken(LPCWSTR pszText, LPCWSTR *ppEnd)
{
    return (DWORD)HexRead(pszText, ppEnd);
}

KWAPI DWORD WINAPI KwHexToDWordTokenEx(LPCWSTR pszText, DWORD dwDefault, DWORD dwMin, DWORD dwMax, LPCWSTR *ppEnd)
{
    auto read = [&](LPCWSTR *end) { return (DWORD)HexRead(pszText, end); };
    return RangedToken<DWORD>(read, dwDefault, dwMin, dwMax, ppEnd);
}

KWAPI ULONGLONG WINAPI KwHexToDWordLongToken(LPCWSTR pszText, LPCWSTR *ppEnd)
{
    return HexRead(pszText, ppEnd);
}

KWAPI ULONGLONG WINAPI KwHexToDWordLongTokenEx(LPCWSTR pszText, ULONGLONG qwDefault, ULONGLONG qwMin, ULONGLONG qwMax,
                                               LPCWSTR *ppEnd)
{
    auto read = [&](LPCWSTR *end) { return HexRead(pszText, end); };
    return RangedToken<ULONGLONG>(read, qwDefault, qwMin, qwMax, ppEnd);
}

// ---- Float readers

KWAPI double WINAPI KwTextToDoubleToken(LPCWSTR pszText, LPCWSTR *ppEnd, BOOL bLocalised)
{
    WCHAR plain[KW_NORMALISE_CCH];
    NormaliseToken(plain, pszText, ppEnd, bLocalised);
    // The plain text has only "-", digits and "."; read it without the C locale's say.
    const WCHAR *p = plain;
    bool neg = false;
    if (*p == L'-') {
        neg = true;
        ++p;
    }
    // Hand the digits to strtod with the C run-time's own decimal point, whatever locale it has.
    char ascii[KW_NORMALISE_CCH + 2];
    const char point = localeconv()->decimal_point[0];
    int n = 0;
    ascii[n++] = '0';
    bool dot = false;
    for (; *p; ++p) {
        if (*p == L'.') {
            if (dot)
                break;
            dot = true;
            ascii[n++] = point;
        } else {
            ascii[n++] = (char)*p;
        }
    }
    ascii[n] = 0;
    double v = strtod(ascii, NULL);
    return neg ? -v : v;
}

KWAPI double WINAPI KwTextToDoubleTokenEx(LPCWSTR pszText, double dDefault, double dMin, double dMax, LPCWSTR *ppEnd,
                                          BOOL bLocalised)
{
    auto read = [&](LPCWSTR *end) { return KwTextToDoubleToken(pszText, end, bLocalised); };
    return RangedToken<double>(read, dDefault, dMin, dMax, ppEnd);
}

// ---- Name helpers

KWAPI int WINAPI KwStringReplaceChars(LPWSTR pszText, WCHAR chFrom, WCHAR chTo)
{
    if (!pszText)
        return 0;
    int n = 0;
    for (; pszText[n]; ++n)
        if (pszText[n] == chFrom)
            pszText[n] = chTo;
    return n;
}

KWAPI int WINAPI KwStripWhiteSpace(LPWSTR pszText)
{
    if (!pszText)
        return 0;
    WCHAR *p = pszText;
    while (*p && iswspace(*p))
        ++p;
    size_t len = wcslen(p);
    while (len > 0 && iswspace(p[len - 1]))
        --len;
    memmove(pszText, p, len * sizeof(WCHAR));
    pszText[len] = 0;
    return (int)len;
}

KWAPI LPWSTR WINAPI KwPrepareName(LPCWSTR pszSource, LPWSTR pszDest, int cchDest)
{
    if (!pszSource || !pszDest || cchDest <= 0)
        return NULL;
    while (*pszSource && iswspace(*pszSource))
        ++pszSource;
    int n = 0;
    while (n < cchDest - 1 && pszSource[n]) {
        pszDest[n] = pszSource[n];
        ++n;
    }
    while (n > 0 && iswspace(pszDest[n - 1]))
        --n;
    pszDest[n] = 0;
    return n ? pszDest : NULL;
}

KWAPI int WINAPI KwFixNameForMenu(LPWSTR pszDest, LPCWSTR pszSource, int cchDest)
{
    if (!pszDest || cchDest <= 0)
        return 0;
    // A name whose doubled text outgrows the work area is cut there, never between the two
    // characters of a doubled "&" (a lone one would turn the next letter into a mnemonic).
    const int kWork = 260;
    WCHAR work[kWork];
    int n = 0;
    if (pszSource) {
        for (const WCHAR *p = pszSource; *p; ++p) {
            if (*p == L'&') {
                if (n + 2 > kWork - 1)
                    break;
                work[n++] = L'&';
                work[n++] = L'&';
            } else {
                if (n + 1 > kWork - 1)
                    break;
                work[n++] = *p;
            }
        }
    }
    work[n] = 0;
    int out = n < cchDest - 1 ? n : cchDest - 1;
    // Do not leave half of a doubled "&" at the cut either.
    if (out < n && out > 0 && work[out - 1] == L'&') {
        int amps = 0;
        for (int i = out - 1; i >= 0 && work[i] == L'&'; --i)
            ++amps;
        if (amps & 1)
            --out;
    }
    memcpy(pszDest, work, out * sizeof(WCHAR));
    pszDest[out] = 0;
    return out;
}

// KwPrintF: printf conversions, the same localised after '$', separator codes and named tokens.
#include "kernel/kernel.h"
#include "kernel/printf_internal.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

// Expands format texts into wide-character buffers: '%' conversions, their '$' forms in the user's
// number format, separator codes and $(name) tokens. The KwPrintF family and KwReplaceTokens meet
// in RunFormat, which wraps the buffer in an Out and lets Format walk the text. Format takes
// separators from g_KwInternationals through KwGetInat and token values from the sorted list
// g_tokens, which is used under its own lock. KwInternationals_Load fills the record and registers
// tokens made from it, so KwPrintF_CreateTokenList has to come first. KwComposeStr stands apart
// and uses the system's message formatter.
KwInternationals g_KwInternationals;

namespace {

// ---- Output with an optional bound

struct Out {
    WCHAR *buf;
    size_t cap;  // characters including the terminator; SIZE_MAX for the unbounded contract
    size_t len;

    void put(WCHAR c)
    {
        // One place is held back for the terminator. With cap 4, "abcdef" stores "abc" while len
        // runs on to 6.
        if (len + 1 < cap)
            buf[len] = c;
        ++len;
    }
    void put(const WCHAR *s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(s[i]);
    }
    void put(const WCHAR *s) { put(s, wcslen(s)); }
    int finish()
    {
        // Returns the characters stored, not those asked for: in the example above 3, not 6. A cap
        // of 0 would wrap around in cap - 1; RunFormat turns it away beforehand.
        size_t n = len < cap ? len : cap - 1;
        buf[n] = 0;
        return (int)n;
    }
};

// ---- Token list

struct KwPrintFToken {
    DWORD  reserved;  // 0
    WCHAR *name;
    // Length without the terminator, so PutToken can append the value without measuring it.
    int    cchValue;
    WCHAR *value;
    // name text, then the value text from the next 4-byte boundary
};

// Null until KwPrintF_CreateTokenList has run and again after the list is destroyed; the functions
// that look up, add or delete tokens check for that.
tKWLIST *g_tokens;

// Gives the order of the list and serves both searching and inserting, which must agree. Case is
// ignored, so "M.B" and "m.b" are one token.
int WINAPI CompareTokens(LPARAM, const void *a, const void *b)
{
    return _wcsicmp(static_cast<const KwPrintFToken *>(a)->name, static_cast<const KwPrintFToken *>(b)->name);
}

// Appends the value of a registered name; FALSE when it is not registered.
bool PutToken(Out &o, const WCHAR *name)
{
    tKWLIST *list = g_tokens;
    if (!list)
        return false;
    KwPrintFToken key = {0, const_cast<WCHAR *>(name), 0, NULL};
    bool found = false;
    // The lock is held until the value has been copied out, since another thread could replace or
    // delete the token in between. The value goes out as it is; tokens inside it are not expanded.
    EnterCriticalSection(&list->lock);
    int i = KwList_FindSortedItemRange(list, &key, 0, -1, CompareTokens);
    if (i >= 0) {
        const KwPrintFToken *t = static_cast<KwPrintFToken **>(list->storage)[i];
        o.put(t->value, t->cchValue);
        found = true;
    }
    LeaveCriticalSection(&list->lock);
    return found;
}

// ---- The formatter

const WCHAR kSpecEnds[] = L"!&*,:EGXcdefgiosuxz";
const WCHAR kSpecMiddle[] = L"-+ #0123456789.hlLwI";
// Bounds the scan of a spec and the length of a token name, and so the local arrays that hold
// them.
const int kSpecMax = 260;
const int kNumberCch = 260;

inline bool IsDigit(WCHAR c) { return c >= L'0' && c <= L'9'; }

void PutInat(Out &o, int item)
{
    WCHAR t[64];
    int n = KwGetInat(item, t);
    o.put(t, n);
}

// A grouped or decimal form of a run-time text; the raw text when the system refuses it.
typedef int(WINAPI *Grouper)(LPCWSTR, LPWSTR, int);

void PutGrouped(Out &o, const WCHAR *raw, Grouper g)
{
    WCHAR t[kNumberCch];
    int n = g(raw, t, kNumberCch);
    if (n > 0)
        o.put(t, n);
    else
        o.put(raw);
}

void PutGroupDecimal(Out &o, const WCHAR *raw, int decimals)
{
    WCHAR t[kNumberCch];
    int n = KwFormatGroupDecimalNumber(raw, t, kNumberCch, decimals);
    if (n > 0)
        o.put(t, n);
    else
        o.put(raw);
}

// Formats an integer spec ('d', 'i' or 'u' at its end) whose middle is not empty.
void PutRuntimeInteger(Out &o, const WCHAR *spec, bool is64, bool localised, va_list *ap)
{
    WCHAR t[kNumberCch];
    // The type read must have the width the spec announces. For 'u' the same bits are read as
    // signed, and the spec prints them as unsigned.
    if (is64)
        _snwprintf(t, kNumberCch - 1, spec, va_arg(*ap, long long));
    else
        _snwprintf(t, kNumberCch - 1, spec, va_arg(*ap, int));
    // _snwprintf writes no terminator when the text fills the space it was given, so the last
    // place is set by hand; the same step follows its other uses.
    t[kNumberCch - 1] = 0;
    if (localised)
        PutGrouped(o, t, KwFormatNumber);
    else
        o.put(t);
}

// With tokensOnly everything except $(...) is copied literally, "%%" included, and no argument is
// read.
void Format(Out &o, const WCHAR *f, va_list *ap, bool tokensOnly)
{
    size_t i = 0;
    while (f[i]) {
        WCHAR c = f[i];
        if (c != L'%' && c != L'$') {
            o.put(c);
            ++i;
            continue;
        }
        WCHAR next = f[i + 1];
        if (tokensOnly && !(c == L'$' && next == L'(')) {
            o.put(c);
            ++i;
            continue;
        }
        if ((c == L'%' && next == L'%') || (c == L'$' && next == L'%')) {
            o.put(L'%');
            i += 2;
            continue;
        }
        if (c == L'$' && next == L'$') {
            o.put(L'$');
            i += 2;
            continue;
        }
        if (c == L'$' && next == L'(') {
            size_t k = i + 2, m;
            // A digit, '-' or '.' behind "$(" marks a typed number instead of a name: "$(1,234.5)"
            // is reduced to "1234.5" and then written in the user's format.
            if (IsDigit(f[k]) || f[k] == L'-' || f[k] == L'.') {
                for (m = k + 1; IsDigit(f[m]) || f[m] == L'.' || f[m] == L','; ++m) {
                }
                if (f[m] == L')') {
                    // Grouping commas typed in the reference are not part of the number.
                    WCHAR num[kNumberCch];
                    int n = 0;
                    for (size_t p = k; p < m && n < kNumberCch - 1; ++p)
                        if (f[p] != L',')
                            num[n++] = f[p];
                    num[n] = 0;
                    PutGroupDecimal(o, num, -1);
                    i = m + 1;
                } else {
                    // Not closed where the number ends, so it is plain text: "$(12ab)" puts out
                    // "$(12" and the scan resumes at "ab)".
                    o.put(f + i, m - i);
                    i = m;
                }
                continue;
            }
            // Stops after kSpecMax characters, which together with the terminator just fill the
            // name array. A longer or unclosed name is copied out as text.
            for (m = k; f[m] && f[m] != L')' && m - k < (size_t)kSpecMax; ++m) {
            }
            if (f[m] == L')') {
                WCHAR name[kSpecMax + 1];
                memcpy(name, f + k, (m - k) * sizeof(WCHAR));
                name[m - k] = 0;
                // An unregistered name stays visible with its "$(" and ")", so the reader sees
                // which token was not found.
                if (!PutToken(o, name))
                    o.put(f + i, m + 1 - i);
                i = m + 1;
            } else {
                o.put(f + i, m - i);
                i = m;
            }
            continue;
        }

        // A conversion spec or a separator code.
        size_t e = i + 1;
        // The middle is at most 258 characters. With '%', a three-character size, the letter and
        // the terminator that makes 264, within the 266 of the spec array.
        while (f[e] && !wcschr(kSpecEnds, f[e]) && e - i < (size_t)kSpecMax - 1)
            ++e;
        if (!f[e] || !wcschr(kSpecEnds, f[e])) {
            o.put(L'%');
            o.put(f + i + 1, e - i - 1);
            i = e;
            continue;
        }
        const bool localised = c == L'$';
        const WCHAR end = f[e];
        const WCHAR *mid = f + i + 1;
        const size_t cchMid = e - i - 1;
        // Only flags, width, precision and size reach the run-time formatter: a stray
        // conversion letter in the middle ("%nd", "%Sd") would make it write through or read
        // from the argument as a pointer.
        // The size of an integer counts wherever it stands ("%10I64d", "%-15lld"): the
        // argument read and the run-time formatter's conversion must agree, or every later
        // argument shifts. Sizes are taken out and the 64-bit one put back before the letter.
        WCHAR spec[kSpecMax + 6];
        size_t cchSpec = 0;
        bool is64 = false;
        spec[cchSpec++] = L'%';
        // "%-15lld" leaves "%-15" here and sets is64; "I64" and 'd' then follow, giving
        // "%-15I64d". An "I32" or a lone 'I' is dropped and leaves the value at 32 bits.
        for (size_t p = 0; p < cchMid; ++p) {
            if (mid[p] == L'I') {
                if (p + 2 < cchMid && mid[p + 1] == L'6' && mid[p + 2] == L'4') {
                    is64 = true;
                    p += 2;
                } else if (p + 2 < cchMid && mid[p + 1] == L'3' && mid[p + 2] == L'2') {
                    p += 2;
                }
                continue;
            }
            if (mid[p] == L'l' && p + 1 < cchMid && mid[p + 1] == L'l') {
                is64 = true;
                ++p;
                continue;
            }
            if (wcschr(kSpecMiddle, mid[p]))
                spec[cchSpec++] = mid[p];
        }
        const bool integer = wcschr(L"diuxXo", end) != NULL;
        if (is64 && integer) {
            spec[cchSpec++] = L'I';
            spec[cchSpec++] = L'6';
            spec[cchSpec++] = L'4';
        }
        // A 64-bit size in front of a letter such as 'f', 's' or 'z' has no effect.
        if (!integer)
            is64 = false;
        spec[cchSpec++] = end;
        spec[cchSpec] = 0;
        // Moved past the letter before the switch, because '!' and '&' look at the character that
        // follows.
        i = e + 1;

        WCHAR t[kNumberCch];
        switch (end) {
        // An integer that stands for a decimal fraction: "%.2z" with 1234 gives "12.34". Without a
        // precision it prints as a plain integer.
        case L'z': {
            int v = va_arg(*ap, int);
            int digits = 0;
            // Needs a dot followed by digits only; flags or a width in front turn the fixed-point
            // form off.
            bool fixed = cchMid >= 2 && mid[0] == L'.';
            for (size_t p = 1; fixed && p < cchMid; ++p) {
                if (!IsDigit(mid[p]))
                    fixed = false;
                else if (digits < 100)
                    digits = digits * 10 + (mid[p] - L'0');
            }
            if (fixed && digits >= 1) {
                if (digits > 100)
                    digits = 100;
                _snwprintf(t, kNumberCch - 1, L"%.*f", digits, (double)v / pow(10.0, digits));
                t[kNumberCch - 1] = 0;
                if (localised)
                    PutGroupDecimal(o, t, digits);
                else
                    PutGrouped(o, t, KwFormatDecimalNumber);
            } else {
                // The run-time formatter does not know this use of 'z', so the letter is exchanged
                // for 'd'.
                spec[cchSpec - 1] = L'd';
                if (cchMid == 0) {
                    KwLongToText(v, t, localised);
                    o.put(t);
                } else {
                    _snwprintf(t, kNumberCch - 1, spec, v);
                    t[kNumberCch - 1] = 0;
                    if (localised)
                        PutGrouped(o, t, KwFormatNumber);
                    else
                        o.put(t);
                }
            }
            break;
        }
        case L'd':
        case L'i':
            // A bare "%d" or "$d" takes the short way without the run-time formatter. It is always
            // 32 bits wide, since a size would have made the middle non-empty.
            if (cchMid == 0) {
                KwLongToText(va_arg(*ap, int), t, localised);
                o.put(t);
            } else {
                PutRuntimeInteger(o, spec, is64, localised, ap);
            }
            break;
        case L'u':
            if (cchMid == 0) {
                KwDWordToText(va_arg(*ap, unsigned int), t, localised);
                o.put(t);
            } else {
                PutRuntimeInteger(o, spec, is64, localised, ap);
            }
            break;
        // Hexadecimal and octal are never localised: "$x" prints the same as "%x".
        case L'x':
        case L'X':
        case L'o':
            if (is64)
                _snwprintf(t, kNumberCch - 1, spec, va_arg(*ap, long long));
            else
                _snwprintf(t, kNumberCch - 1, spec, va_arg(*ap, unsigned int));
            t[kNumberCch - 1] = 0;
            o.put(t);
            break;
        case L'e':
        case L'E':
        case L'f':
        case L'g':
        case L'G': {
            _snwprintf(t, kNumberCch - 1, spec, va_arg(*ap, double));
            t[kNumberCch - 1] = 0;
            // Only plain decimal text can be grouped. 'e' and 'E' are never localised, and 'g' and
            // 'G' only when the result came out without an exponent.
            if (localised && end == L'f')
                PutGroupDecimal(o, t, -1);
            else if (localised && (end == L'g' || end == L'G') && !wcschr(t, L'e') && !wcschr(t, L'E'))
                PutGrouped(o, t, KwFormatDecimalNumber);
            else
                o.put(t);
            break;
        }
        case L'c':
        case L's': {
            // wsprintfW's own limit: 1024 characters with the terminator.
            WCHAR w[1025];
            w[0] = 0;
            // UINT_PTR is as wide as a pointer, so one read serves both a character and a string
            // address.
            wsprintfW(w, spec, va_arg(*ap, UINT_PTR));
            w[1024] = 0;
            o.put(w);
            break;
        }
        // The separator codes read no argument; the numbers are KwGetInat's items for the decimal,
        // list and time separators.
        case L'*':
            PutInat(o, 24);
            break;
        case L',':
            PutInat(o, 40);
            break;
        case L':':
            PutInat(o, 60);
            break;
        case L'!':
        case L'&': {
            int item = 0;
            // The character behind the code picks the separator: "%!." asks for item 101, "%&:"
            // for item 120.
            WCHAR fw = f[i];
            if (end == L'!')
                item = fw == L':' ? 100 : fw == L'.' ? 101 : fw == L',' ? 102 : 0;
            else
                item = fw == L':' ? 120 : fw == L'.' ? 121 : 0;
            if (item) {
                WCHAR s[64];
                int n = KwGetInat(item, s);
                o.put(s, n);
                // The typed character is skipped only when a separator replaced it. With an empty
                // separator, or a character that picks none, it remains and is printed as text.
                if (n > 0)
                    ++i;
            }
            break;
        }
        default:
            break;
        }
    }
}

int RunFormat(LPWSTR out, size_t cap, LPCWSTR fmt, va_list args, bool tokensOnly)
{
    if (!out || cap == 0)
        return 0;
    Out o = {out, cap, 0};
    if (fmt) {
        va_list ap;
        // Where va_list is an array type, a parameter of that type is really a pointer, and its
        // address would not be a va_list pointer. The copy can be passed by address and leaves the
        // caller's list alone. A null format skips all this and gives an empty text.
        va_copy(ap, args);
        Format(o, fmt, &ap, tokensOnly);
        va_end(ap);
    }
    return o.finish();
}

// ---- International settings

LCID g_intlLcid = LOCALE_USER_DEFAULT;

// A failed query, also one whose value does not fit, gives an empty text and length 0. The buffer
// needs at least one character.
int ReadText(LCID lcid, LCTYPE type, WCHAR *buf, int cch)
{
    buf[0] = 0;
    if (GetLocaleInfoW(lcid, type, buf, cch) <= 0)
        buf[0] = 0;
    buf[cch - 1] = 0;
    return (int)wcslen(buf);
}

// The number arrives as text and reading ends at the first character that is no digit: a grouping
// of "3;0" gives 3.
DWORD ReadNumber(LCID lcid, LCTYPE type)
{
    WCHAR t[16];
    ReadText(lcid, type, t, 16);
    return (DWORD)_wtoi(t);
}

// Copies without a bound; the callers pass one-character texts only.
void SetText(WCHAR *dst, int *len, const WCHAR *src)
{
    wcscpy(dst, src);
    *len = (int)wcslen(src);
}

// A token whose value is a string of the kernel's table formatted with separators.
void AddLabelToken(LPCWSTR name, UINT id, LPCWSTR a, LPCWSTR b, LPCWSTR c)
{
    WCHAR v[256];
    KwPrintFN(v, 256, KwGetString(g_hKwKernelLang, id), a, b, c);
    KwPrintF_AddToken(name, v);
}

} // namespace

// ---- Bounded internal forms

int KwVPrintFN(LPWSTR pszOut, int cchOut, LPCWSTR pszFormat, va_list args)
{
    // A negative size turned into size_t would be an almost endless capacity, so it is stopped
    // before the cast.
    if (cchOut <= 0)
        return 0;
    return RunFormat(pszOut, (size_t)cchOut, pszFormat, args, false);
}

int KwPrintFN(LPWSTR pszOut, int cchOut, LPCWSTR pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = KwVPrintFN(pszOut, cchOut, pszFormat, ap);
    va_end(ap);
    return n;
}

int KwReplaceTokens(LPWSTR pszOut, int cchOut, LPCWSTR pszText)
{
    if (cchOut <= 0)
        return 0;
    // The list can be empty because the token-only mode never reads from it.
    va_list none = {};
    return RunFormat(pszOut, (size_t)cchOut, pszText, none, true);
}

// ---- Exports

KWAPI int WINAPI KwVPrintF(LPWSTR pszOut, LPCWSTR pszFormat, va_list args)
{
    // The caller's buffer holds the whole result: no bound.
    return RunFormat(pszOut, (size_t)-1, pszFormat, args, false);
}

KWAPI int KWCDECL KwPrintF(LPWSTR pszOut, LPCWSTR pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = KwVPrintF(pszOut, pszFormat, ap);
    va_end(ap);
    return n;
}

// A second call keeps the existing list with its tokens and reports success.
BOOL KwPrintF_CreateTokenList()
{
    if (g_tokens)
        return TRUE;
    return SUCCEEDED(KwList_CreateExZ(&g_tokens, 4, 16, 16, KWLIST_LOCKED | KWLIST_OWNER, NULL, NULL, NULL)) &&
           g_tokens;
}

void KwPrintF_DestroyTokenList()
{
    tKWLIST *list = g_tokens;
    // Cleared before the list goes, so that calls starting from here on find no list and do
    // nothing.
    g_tokens = NULL;
    KwList_Destroy(list);
}

// Registers a name or gives it a new value; a null value counts as empty text. Both texts are
// copied into the token's block, so the caller may release its own afterwards.
KWAPI BOOL WINAPI KwPrintF_AddToken(LPCWSTR pszName, LPCWSTR pszValue)
{
    tKWLIST *list = g_tokens;
    if (!list || !pszName)
        return FALSE;
    if (!pszValue)
        pszValue = L"";
    size_t cchName = wcslen(pszName), cchValue = wcslen(pszValue);
    const size_t bytes = 20 + (cchName + 1) * sizeof(WCHAR) + (cchValue + 1) * sizeof(WCHAR);
    if (bytes > 0x7FFFFFFF || cchName > 0x3FFFFFFF || cchValue > 0x3FFFFFFF)
        return FALSE;
    const int size = (int)bytes;
    KwPrintFToken key = {0, const_cast<WCHAR *>(pszName), 0, NULL};
    BOOL ok = FALSE;
    EnterCriticalSection(&list->lock);
    // The new token goes in beside the old one before the old one goes: a failed allocation
    // keeps the value the name had.
    int old = KwList_FindSortedItemRange(list, &key, 0, -1, CompareTokens);
    // A known name is inserted at its own index, an unknown one where the order wants it, so the
    // list stays sorted for the searches.
    int at = old >= 0 ? old : KwList_FindSortedInsertIndexRange(list, &key, 0, -1, CompareTokens);
    void *item = NULL;
    if (at >= 0 && SUCCEEDED(KwList_AllocItem(list, size, &item)) && item) {
        KwPrintFToken *t = static_cast<KwPrintFToken *>(item);
        BYTE *base = static_cast<BYTE *>(item);
        t->reserved = 0;
        t->name = reinterpret_cast<WCHAR *>(base + sizeof(KwPrintFToken));
        memcpy(t->name, pszName, (cchName + 1) * sizeof(WCHAR));
        // Rounded up to a multiple of 4: a two-character name takes 6 bytes with its terminator
        // and is followed by 2 unused ones.
        size_t valueOffset = (sizeof(KwPrintFToken) + (cchName + 1) * sizeof(WCHAR) + 3) & ~(size_t)3;
        t->value = reinterpret_cast<WCHAR *>(base + valueOffset);
        memcpy(t->value, pszValue, (cchValue + 1) * sizeof(WCHAR));
        t->cchValue = (int)cchValue;
        if (SUCCEEDED(KwList_InsertList(list, at, NULL, -1))) {
            // The insertion pushed the old token one place on: with old at 5 the new one is now at
            // 5, and 6 is deleted.
            if (old >= 0)
                KwList_DeleteList(list, old + 1, 1, FALSE);
            ok = TRUE;
        } else {
            KwList_DeleteList(list, -1, -1, FALSE);
        }
    }
    LeaveCriticalSection(&list->lock);
    return ok;
}

// FALSE also stands for a name that was not registered or a list that does not exist.
KWAPI BOOL WINAPI KwPrintF_DeleteToken(LPCWSTR pszName)
{
    tKWLIST *list = g_tokens;
    if (!list || !pszName)
        return FALSE;
    KwPrintFToken key = {0, const_cast<WCHAR *>(pszName), 0, NULL};
    BOOL found = FALSE;
    EnterCriticalSection(&list->lock);
    int i = KwList_FindSortedItemRange(list, &key, 0, -1, CompareTokens);
    if (i >= 0)
        found = SUCCEEDED(KwList_DeleteList(list, i, 1, FALSE));
    LeaveCriticalSection(&list->lock);
    return found;
}

// Rebuilds the whole record for one locale and then the tokens derived from it. Loading again
// replaces the token values, as KwPrintF_AddToken overwrites names it knows.
void KwInternationals_Load(LCID lcid)
{
    static_assert(sizeof(KwInternationals) == 796, "the international settings record is 796 bytes");
    KwInternationals &r = g_KwInternationals;
    memset(&r, 0, sizeof(r));
    g_intlLcid = lcid;
    r.cbSize = sizeof(KwInternationals);
    r.lcidSystem = GetSystemDefaultLCID();
    r.dwLanguage = ReadNumber(lcid, LOCALE_ILANGUAGE);
    r.cchLanguage = ReadText(lcid, LOCALE_SLANGUAGE, r.szLanguage, 64);
    r.cchEngLanguage = ReadText(lcid, LOCALE_SENGLANGUAGE, r.szEngLanguage, 64);
    r.dwCountry = ReadNumber(lcid, LOCALE_ICOUNTRY);
    r.cchCountry = ReadText(lcid, LOCALE_SCOUNTRY, r.szCountry, 64);
    r.cchEngCountry = ReadText(lcid, LOCALE_SENGCOUNTRY, r.szEngCountry, 64);
    r.cchNegativeSign = ReadText(lcid, LOCALE_SNEGATIVESIGN, r.szNegativeSign, 8);
    // The minus sign is fixed, while the negative sign above it follows the locale; the same goes
    // for the five separators set further down.
    SetText(r.szMinusSign, &r.cchMinusSign, L"-");
    r.cchThousand = ReadText(lcid, LOCALE_STHOUSAND, r.szThousand, 8);
    r.cchDecimal = ReadText(lcid, LOCALE_SDECIMAL, r.szDecimal, 8);
    // Reading typed numbers needs the two separators to differ.
    if (wcsncmp(r.szDecimal, r.szThousand, r.cchThousand) == 0)
        SetText(r.szDecimal, &r.cchDecimal, r.szThousand[0] == L'.' ? L"," : L".");
    r.dwGrouping = ReadNumber(lcid, LOCALE_SGROUPING);
    r.dwDigits = ReadNumber(lcid, LOCALE_IDIGITS);
    r.dwLeadingZero = ReadNumber(lcid, LOCALE_ILZERO);
    r.cchTime = ReadText(lcid, LOCALE_STIME, r.szTime, 8);
    r.cchList = ReadText(lcid, LOCALE_SLIST, r.szList, 8);
    r.dwMeasure = ReadNumber(lcid, LOCALE_IMEASURE);
    SetText(r.szSmpteWhole, &r.cchSmpteWhole, L":");
    SetText(r.szSmpteNonDrop, &r.cchSmpteNonDrop, L".");
    SetText(r.szSmpteDrop, &r.cchSmpteDrop, L",");
    SetText(r.szMeasureBeat, &r.cchMeasureBeat, L".");
    SetText(r.szBeatTick, &r.cchBeatTick, L".");

    // Tokens come last because they take copies of the fields; registered earlier they would hold
    // the empty texts left by the memset.
    KwPrintF_AddToken(L"SMPTE.Whole", r.szSmpteWhole);
    KwPrintF_AddToken(L"SMPTE.NonDrop", r.szSmpteNonDrop);
    KwPrintF_AddToken(L"SMPTE.Drop", r.szSmpteDrop);
    // The label text comes from the kernel's language module, so g_hKwKernelLang has to be set
    // before the load, and a change of language needs another load to reach the labels.
    AddLabelToken(L"SMPTE.Label.NonDrop", 48304, r.szSmpteWhole, r.szSmpteWhole, r.szSmpteNonDrop);
    AddLabelToken(L"SMPTE.Label.Drop", 48304, r.szSmpteWhole, r.szSmpteWhole, r.szSmpteDrop);
    AddLabelToken(L"SMPTE.Label.NonDrop.Full", 48305, r.szSmpteWhole, r.szSmpteWhole, r.szSmpteNonDrop);
    AddLabelToken(L"SMPTE.Label.Drop.Full", 48305, r.szSmpteWhole, r.szSmpteWhole, r.szSmpteDrop);
    KwPrintF_AddToken(L"m.b", r.szMeasureBeat);
    KwPrintF_AddToken(L"b.t", r.szBeatTick);
    AddLabelToken(L"MusicTime.Label", 48306, r.szMeasureBeat, r.szBeatTick, NULL);
    AddLabelToken(L"MusicTime.Label.Full", 48307, r.szMeasureBeat, r.szBeatTick, NULL);
}

// The locale of the last load, or LOCALE_USER_DEFAULT while none has run.
LCID KwInternationals_GetLCID()
{
    return g_intlLcid;
}

KWAPI int WINAPI KwLang_GetInternationals(KwInternationals *pBuf, int cbBuf)
{
    // A null buffer is a request to reload, and it uses the user's default locale even if another
    // one was loaded before.
    if (!pBuf) {
        KwInternationals_Load(LOCALE_USER_DEFAULT);
        return 0;
    }
    // The size field at the start is written in any case, so there must be room for it.
    if (cbBuf < 4)
        return 0;
    // A shorter buffer gets only the front of the record: with cbBuf 100, 100 bytes are copied and
    // cbSize says 100 instead of 796. The return value is 0 either way.
    int n = cbBuf < (int)sizeof(KwInternationals) ? cbBuf : (int)sizeof(KwInternationals);
    memcpy(pBuf, &g_KwInternationals, n);
    pBuf->cbSize = (DWORD)n;
    return 0;
}

// Number items come back as the result itself and leave the buffer empty; text items fill the
// buffer and return their length. An unknown item gives 0 and an empty text.
KWAPI int WINAPI KwGetInat(int iItem, LPWSTR pszBuf)
{
    const KwInternationals &r = g_KwInternationals;
    if (pszBuf)
        pszBuf[0] = 0;
    const WCHAR *text = NULL;
    int len = 0;
    switch (iItem) {
    case 0:
        return (int)r.lcidSystem;
    case 1:
        return (int)r.dwLanguage;
    case 4:
        return (int)r.dwCountry;
    case 2: text = r.szLanguage; len = r.cchLanguage; break;
    case 3: text = r.szEngLanguage; len = r.cchEngLanguage; break;
    case 24: text = r.szDecimal; len = r.cchDecimal; break;
    case 40: text = r.szList; len = r.cchList; break;
    case 60: text = r.szTime; len = r.cchTime; break;
    case 100: text = r.szSmpteWhole; len = r.cchSmpteWhole; break;
    case 101: text = r.szSmpteNonDrop; len = r.cchSmpteNonDrop; break;
    case 102: text = r.szSmpteDrop; len = r.cchSmpteDrop; break;
    case 120: text = r.szMeasureBeat; len = r.cchMeasureBeat; break;
    case 121: text = r.szBeatTick; len = r.cchBeatTick; break;
    default:
        return 0;
    }
    if (pszBuf) {
        // Copies without knowing the buffer's size. The language names can take 64 characters with
        // the terminator, the separators 8. With a null buffer only the length is returned.
        memcpy(pszBuf, text, len * sizeof(WCHAR));
        pszBuf[len] = 0;
    }
    return len;
}

// Uses the numbered inserts of FormatMessageW, %1, %2 and so on, which lets a translated text
// change their order; the codes and tokens of KwPrintF do not apply.
KWAPI int KWCDECL KwComposeStr(LPWSTR pszBuf, int cchBuf, LPCWSTR pszSource, ...)
{
    if (!pszBuf || cchBuf <= 0)
        return 0;
    pszBuf[0] = 0;
    if (!pszSource)
        return 0;
    va_list ap;
    va_start(ap, pszSource);
    // Without the argument-array flag the function expects the address of a va_list. It fails when
    // the result does not fit, which ends here as an empty text and 0.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, pszSource, 0, 0, pszBuf, (DWORD)cchBuf, &ap);
    va_end(ap);
    if (n == 0)
        pszBuf[0] = 0;
    return (int)n;
}

// Temporary texts handed out from a language object's ring, and the conversions that use them.
#include "kernel/kernel.h"
#include "kernel/language_internal.h"

#include <string.h>
#include <wchar.h>

namespace {

const WCHAR g_szEmpty[1] = {0};
const char g_szEmptyA[1] = {0};

// Largest hand-out the ring guarantees.
inline int MaxHandOut(HKWLANG h) { return h->cchReserve - 1; }

} // namespace

KWAPI LPWSTR WINAPI KwGetTempStringBuffer(HKWLANG hLang, int cch)
{
    if (!hLang || !hLang->pRing || !hLang->bLockReady)
        return NULL;
    if (cch < 0)
        cch = 0;
    // Compared without adding to cch: a huge request must not wrap the position negative.
    if (cch >= hLang->cchRing)
        return NULL;
    EnterCriticalSection(&hLang->lock);
    if (hLang->iRingPos > hLang->cchRing - hLang->cchReserve)
        hLang->iRingPos = 0;
    // A request beyond the guaranteed space still must not run past the ring's end.
    if (hLang->iRingPos > hLang->cchRing - cch - 1)
        hLang->iRingPos = 0;
    LPWSTR p = hLang->pRing + hLang->iRingPos;
    if (cch == 0)
        p[0] = 0;
    hLang->iRingPos = (hLang->iRingPos + cch + 2) & ~1;
    LeaveCriticalSection(&hLang->lock);
    return p;
}

KWAPI LPCWSTR WINAPI KwGetWideFromPrintString(HKWLANG hLang, LPCWSTR pszText)
{
    if (!hLang || !hLang->pRing)
        return g_szEmpty;
    return pszText;
}

KWAPI LPCWSTR WINAPI KwGetPrintFromWideString(HKWLANG hLang, LPCWSTR pszText)
{
    if (!hLang || !hLang->pRing)
        return g_szEmpty;
    return pszText;
}

KWAPI LPCSTR WINAPI KwGetMultiByteFromPrintString(HKWLANG hLang, LPCWSTR pszText)
{
    if (!hLang || !hLang->pRing || !pszText || !*pszText)
        return g_szEmptyA;
    int n = (int)wcslen(pszText);
    // The hand-out holds 2 * cch + 2 bytes; a text whose conversion needs more is cut.
    int cch = n + 1 < MaxHandOut(hLang) ? n + 1 : MaxHandOut(hLang);
    int cbMax = 2 * cch + 1;
    int k = n;
    int need = WideCharToMultiByte(CP_ACP, 0, pszText, k, NULL, 0, NULL, NULL);
    while (k > 0 && need > cbMax) {
        int shorter = (int)((long long)k * cbMax / need);
        k = shorter < k ? shorter : k - 1;
        if (k > 0 && IS_HIGH_SURROGATE(pszText[k - 1]))
            --k;
        need = k > 0 ? WideCharToMultiByte(CP_ACP, 0, pszText, k, NULL, 0, NULL, NULL) : 0;
    }
    if (k <= 0 || need <= 0)
        return g_szEmptyA;
    char *out = reinterpret_cast<char *>(KwGetTempStringBuffer(hLang, cch));
    if (!out)
        return g_szEmptyA;
    int r = WideCharToMultiByte(CP_ACP, 0, pszText, k, out, cbMax, NULL, NULL);
    if (r <= 0)
        return g_szEmptyA;
    out[r] = 0;
    return out;
}

KWAPI LPCWSTR WINAPI KwGetPrintFromMultiByteString(HKWLANG hLang, LPCSTR pszText)
{
    if (!hLang || !hLang->pRing || !pszText || !*pszText)
        return g_szEmpty;
    int n = (int)strlen(pszText);
    // Each character needs at least one byte: cutting the input bounds the output.
    int cch = n < MaxHandOut(hLang) ? n : MaxHandOut(hLang);
    LPWSTR out = KwGetTempStringBuffer(hLang, cch);
    if (!out)
        return g_szEmpty;
    int r = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, pszText, cch, out, cch);
    if (r <= 0)
        return g_szEmpty;
    out[r] = 0;
    return out;
}

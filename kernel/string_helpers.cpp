// Small text and memory helpers shared across the library.
#include "kernel/kernel.h"

#include <string.h>
#include <wchar.h>
#include <wctype.h>

// Copies, compares and converts text, and wraps a few window and memory calls. Null text is mostly
// taken as empty, and the bounded copies and conversions terminate what they write. Copy and
// concatenation without a length rely on the caller for room. Both code-page conversions share one
// pair of helpers that settle the length and terminator when the output is cut.
KWAPI LPWSTR WINAPI KwStrCopy(LPWSTR pszDest, LPCWSTR pszSrc)
{
    if (pszDest)
        wcscpy(pszDest, pszSrc ? pszSrc : L"");
    return pszDest;
}

KWAPI LPWSTR WINAPI KwStrCat(LPWSTR pszDest, LPCWSTR pszSrc)
{
    if (pszDest && pszSrc)
        wcscat(pszDest, pszSrc);
    return pszDest;
}

// n is the size of the buffer, terminator included: "abcd" with n = 3 gives "ab". A null source
// empties the buffer, while n of 0 or less leaves it untouched.
KWAPI LPWSTR WINAPI KwStrCopyN(LPWSTR pszDest, LPCWSTR pszSrc, int n)
{
    if (!pszDest || n <= 0)
        return pszDest;
    int i = 0;
    if (pszSrc)
        for (; i < n - 1 && pszSrc[i]; ++i)
            pszDest[i] = pszSrc[i];
    pszDest[i] = 0;
    return pszDest;
}

KWAPI int WINAPI KwStrCopyNLen(LPWSTR pszDest, LPCWSTR pszSrc, int n)
{
    if (!pszDest || n < 0)
        return 0;
    // With no room to copy, the existing text is measured instead, so it must already be
    // terminated.
    if (n == 0)
        return (int)wcslen(pszDest);
    KwStrCopyN(pszDest, pszSrc, n);
    return (int)wcslen(pszDest);
}

KWAPI int WINAPI KwStrLen(LPCWSTR pszText)
{
    return pszText ? (int)wcslen(pszText) : 0;
}

KWAPI int WINAPI KwStrCmp(LPCWSTR a, LPCWSTR b)
{
    // The largest int serves as no limit; the comparison ends at the terminator.
    return KwStrNCmp(a, b, 0x7FFFFFFF);
}

KWAPI int WINAPI KwStrNCmp(LPCWSTR a, LPCWSTR b, int n)
{
    if (n < 0)
        return 0;
    if (!a)
        a = L"";
    if (!b)
        b = L"";
    for (int i = 0; i < n; ++i) {
        // Compares code units by number, without locale or case, and returns exactly -1, 0 or 1.
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (!a[i])
            break;
    }
    return 0;
}

KWAPI int WINAPI KwStrNICmp(LPCWSTR a, LPCWSTR b, int n)
{
    if (n <= 0)
        return 0;
    if (!a)
        a = L"";
    if (!b)
        b = L"";
    return _wcsnicmp(a, b, (size_t)n);
}

// Steps over one character whatever it is, but never past the terminator.
KWAPI LPCWSTR WINAPI KwStrSkipEmpty(LPCWSTR p)
{
    if (!p || !*p)
        return p;
    return p + 1;
}

KWAPI BOOL WINAPI KwHasFormatChars(LPCWSTR pszText)
{
    if (!pszText)
        return FALSE;
    for (; *pszText; ++pszText)
        if (*pszText == L'%' || *pszText == L'$')
            return TRUE;
    return FALSE;
}

// The characters a code-page conversion into dest wrote, without the terminator. A text cut at
// the end of the buffer counts what it holds; any other failure counts nothing.
template <typename Ch>
static int ConvertedLength(const Ch *dest, int size, int written)
{
    // The source is passed with length -1, so a successful count includes the terminator.
    if (written > 0)
        return written - 1;
    // The error code must be read before any other API call can replace it.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    int n = 0;
    while (n < size - 1 && dest[n])
        ++n;
    return n;
}

// The buffer always ends in a terminator; the length never counts past it.
template <typename Ch>
static int TerminateConverted(Ch *dest, int size, int n)
{
    dest[size - 1] = 0;
    return n > size - 1 ? size - 1 : n;
}

KWAPI int WINAPI KwWideToAnsi(LPSTR pszDest, LPCWSTR pszSrc, int cbDest)
{
    if (!pszDest || cbDest <= 0)
        return 0;
    // Emptying the buffer first makes a failed conversion that wrote nothing count as 0
    // characters.
    pszDest[0] = 0;
    int n = 0;
    if (pszSrc && *pszSrc) {
        int written = WideCharToMultiByte(CP_ACP, 0, pszSrc, -1, pszDest, cbDest, NULL, NULL);
        n = ConvertedLength(pszDest, cbDest, written);
    }
    return TerminateConverted(pszDest, cbDest, n);
}

KWAPI int WINAPI KwAnsiToWide(LPWSTR pszDest, LPCSTR pszSrc, int cchDest)
{
    if (!pszDest || cchDest <= 0)
        return 0;
    pszDest[0] = 0;
    int n = 0;
    if (pszSrc && *pszSrc) {
        int written = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, pszSrc, -1, pszDest, cchDest);
        n = ConvertedLength(pszDest, cchDest, written);
    }
    return TerminateConverted(pszDest, cchDest, n);
}

// Returns the previous style, or 0 on failure. Windows caches frame data, so a changed border
// shows only after SetWindowPos with SWP_FRAMECHANGED.
KWAPI DWORD WINAPI KwSetWindowStyle(HWND hwnd, DWORD dwStyle)
{
    return (DWORD)SetWindowLongW(hwnd, GWL_STYLE, (LONG)dwStyle);
}

// The block is zero-filled and belongs to the caller, who releases it with KwGlobalFree. Returns
// null when the allocation fails.
KWAPI void *KWCDECL KwGlobalAllocZero(SIZE_T cb)
{
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, cb);
    if (!h)
        return NULL;
    void *p = GlobalLock(h);
    if (!p)
        GlobalFree(h);
    return p;
}

KWAPI void KWCDECL KwGlobalFree(void *p)
{
    if (!p)
        return;
    // The caller holds only the pointer, so the handle is looked up from it; if none is found,
    // nothing is freed.
    HGLOBAL h = GlobalHandle(p);
    if (!h)
        return;
    GlobalUnlock(h);
    GlobalFree(h);
}

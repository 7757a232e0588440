// String tables: loading through a language object and the object's string cache.
#include "kernel/kernel.h"
#include "kernel/language_internal.h"

#include <string.h>
#include <wchar.h>

namespace {

// Strings are looked up by id in the language object's separate language module first and in its
// own module second, and a leading marker is cut from the text found. KwGetString keeps loaded
// strings in a list sorted by id, under the object's lock, and hands out pointers into that list.
// KwGetMenuString builds on those pointers and edits the cached text in place.
const WCHAR g_szEmpty[1] = {0};

#define KW_CACHED_STRING_CCH 1024

// Cache items: the id, then the text. Keys and items both start with the id.
int WINAPI CompareStringIds(LPARAM, const void *a, const void *b)
{
    DWORD x = *static_cast<const DWORD *>(a), y = *static_cast<const DWORD *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Entry id mod 16 of the language module's block id / 16 + 1; 0 when absent or empty.
int LoadFromLanguageModule(HKWLANG h, UINT uId, LPWSTR pszBuf, int cchBuf)
{
    HINSTANCE lm = KwLang_ActiveLangModule(h);
    if (!lm)
        return 0;
    HRSRC r = FindResourceExW(lm, RT_STRING, MAKEINTRESOURCEW((uId >> 4) + 1), KwLang_LangId(h));
    if (!r)
        return 0;
    HGLOBAL g = LoadResource(lm, r);
    const WORD *p = g ? static_cast<const WORD *>(LockResource(g)) : NULL;
    if (!p)
        return 0;
    const WORD *end = p + SizeofResource(lm, r) / sizeof(WORD);
    // Entries are a length word followed by that many characters without a terminator, so the
    // wanted one is reached by stepping over those before it. Id 35 is entry 3 of block 3, so
    // three are skipped.
    for (UINT i = 0; i < (uId & 15); ++i) {
        if (p >= end)
            return 0;
        p += 1 + *p;
    }
    if (p >= end)
        return 0;
    int len = *p++;
    if (p + len > end)
        len = (int)(end - p);
    if (len > cchBuf - 1)
        len = cchBuf - 1;
    memcpy(pszBuf, p, len * sizeof(WCHAR));
    pszBuf[len] = 0;
    return len;
}

} // namespace

int KwRemoveMarker(LPWSTR pszText)
{
    if (!pszText)
        return 0;
    size_t n = wcslen(pszText);
    if (n >= 2 && pszText[0] == L'^' && pszText[1] == L'*') {
        // The n - 1 characters are the rest plus the terminator: for "^*Ab" n is 4, three are
        // moved and 2 is returned.
        memmove(pszText, pszText + 2, (n - 1) * sizeof(WCHAR));
        n -= 2;
    }
    return (int)n;
}

KWAPI int WINAPI KwLoadString(HKWLANG hLang, UINT uId, LPWSTR pszBuf, int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return 0;
    pszBuf[0] = 0;
    if (!hLang)
        return 0;
    // An empty entry counts as missing, so it falls back to the object's own module too.
    if (LoadFromLanguageModule(hLang, uId, pszBuf, cchBuf) <= 0) {
        pszBuf[0] = 0;
        if (LoadStringW(hLang->hModule, uId, pszBuf, cchBuf) <= 0)
            pszBuf[0] = 0;
        pszBuf[cchBuf - 1] = 0;
    }
    return KwRemoveMarker(pszBuf);
}

KWAPI LPCWSTR WINAPI KwGetString(HKWLANG hLang, UINT uId)
{
    if (!hLang || !hLang->pStrings || !hLang->bLockReady)
        return g_szEmpty;
    LPCWSTR result = g_szEmpty;
    // Held from the search to the insert, so two threads cannot both miss an id and add it twice.
    EnterCriticalSection(&hLang->lock);
    tKWLIST *list = hLang->pStrings;
    DWORD key = uId;
    int i = KwList_FindSortedItemRange(list, &key, 0, -1, CompareStringIds);
    if (i >= 0) {
        result = reinterpret_cast<LPCWSTR>(static_cast<BYTE **>(list->storage)[i] + sizeof(DWORD));
    } else {
        WCHAR buf[KW_CACHED_STRING_CCH];
        int len = KwLoadString(hLang, uId, buf, KW_CACHED_STRING_CCH);
        if (len > 0) {
            // Room for the id, the text and two terminators: 4 characters take 4 + 2 * 6 = 16
            // bytes. The second zero comes from the cleared array.
            int size = (int)sizeof(DWORD) + (int)sizeof(WCHAR) * (len + 2);
            BYTE item[sizeof(DWORD) + sizeof(WCHAR) * (KW_CACHED_STRING_CCH + 2)] = {};
            memcpy(item, &key, sizeof(DWORD));
            memcpy(item + sizeof(DWORD), buf, (len + 1) * sizeof(WCHAR));
            int at = KwList_FindSortedInsertIndexRange(list, &key, 0, -1, CompareStringIds);
            int inserted = -1;
            if (SUCCEEDED(KwList_AllocAndInsertItem(list, item, size, at < 0 ? list->count : at, &inserted)) &&
                inserted >= 0)
                result = reinterpret_cast<LPCWSTR>(static_cast<BYTE **>(list->storage)[inserted] + sizeof(DWORD));
        }
    }
    LeaveCriticalSection(&hLang->lock);
    return result;
}

KWAPI LPCWSTR WINAPI KwGetMenuString(HKWLANG hLang, UINT uId)
{
    LPCWSTR s = KwGetString(hLang, uId);
    if (s == g_szEmpty)
        return s;
    // The cached copy itself changes: later KwGetString calls see the backspaces too.
    for (LPWSTR p = const_cast<LPWSTR>(s); *p; ++p)
        if (*p == L'\t')
            *p = L'\b';
    return s;
}

// Path strings: name and extension pointers, slashes, roots, ellipsis, long and module paths,
// relative bases and wildcards.
#include "kernel/kernel.h"
#include "kernel/paths_internal.h"

#include <wchar.h>
#include <wctype.h>

#include <vector>

// Splits, edits and compares path strings in buffers the caller owns, and turns names into full,
// long-form paths. The split functions rest on the name pointer, the place behind the last
// backslash or colon, which divides folder from file name. The functions that ask Windows for a
// path pass the answer in place through KwGetLongPathName. Case is ignored by folding one
// character at a time, in the extension check and in the relative-base functions. Apart from the
// cached address of GetLongPathNameW, nothing is remembered between calls.
WCHAR KwPathUpper(WCHAR c)
{
    // CharUpperW takes a value whose high bits are zero as one character instead of a string
    // pointer and returns the converted character the same way.
    return (WCHAR)(UINT_PTR)CharUpperW((LPWSTR)(UINT_PTR)c);
}

bool KwIsExistingDirectory(LPCWSTR pszPath)
{
    if (!pszPath || !pszPath[0])
        return false;
    DWORD attr = GetFileAttributesW(pszPath);
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so a failed query must be
    // ruled out before the bit is tested.
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool KwJoinPath(LPWSTR pszDest, int cchDest, LPCWSTR pszDir, LPCWSTR pszName)
{
    size_t cchDir = wcslen(pszDir);
    size_t cchName = wcslen(pszName);
    // No backslash goes behind an empty directory or a colon: "C:" + "a" must stay "C:a", as
    // "C:\a" would be a different place.
    bool slash = cchDir && pszDir[cchDir - 1] != L'\\' && pszDir[cchDir - 1] != L':';
    // "C:\dir" + "a.txt" needs 6 + 1 + 5 + 1 = 13 characters. The check precedes the first write,
    // so a refusal leaves pszDest as it was.
    if (cchDir + (slash ? 1 : 0) + cchName + 1 > (size_t)cchDest)
        return false;
    wmemcpy(pszDest, pszDir, cchDir);
    if (slash)
        pszDest[cchDir++] = L'\\';
    // The extra character copied is the terminator of the name, which ends the joined path.
    wmemcpy(pszDest + cchDir, pszName, cchName + 1);
    return true;
}

namespace {

// Length of a text that must end within the capacity; -1 when it does not.
int BoundedLength(LPCWSTR p, int cch)
{
    for (int i = 0; i < cch; ++i)
        if (!p[i])
            return i;
    return -1;
}

bool IsBadFileNameChar(WCHAR c)
{
    // wcschr also finds the terminator of its set, so a zero character has to be excluded first.
    return c && wcschr(L"\"*/:<>?\\|", c);
}

} // namespace

// ---- Name and extension pointers

KWAPI LPWSTR WINAPI KwGetFileNamePtrW(LPCWSTR pszPath)
{
    // Only backslash and colon separate here; a forward slash counts as part of the name. A path
    // ending in a backslash gives a pointer to its terminator, an empty name.
    if (!pszPath)
        return NULL;
    LPCWSTR name = pszPath;
    for (LPCWSTR p = pszPath; *p; ++p)
        if (*p == L'\\' || *p == L':')
            name = p + 1;
    return const_cast<LPWSTR>(name);
}

KWAPI LPSTR WINAPI KwGetFileNamePtrA(LPCSTR pszPath)
{
    if (!pszPath)
        return NULL;
    LPCSTR name = pszPath;
    // A trail byte of a double-byte character may look like a backslash.
    for (LPCSTR p = pszPath; *p; p = CharNextA(p))
        if (*p == '\\' || *p == ':')
            name = p + 1;
    return const_cast<LPSTR>(name);
}

// Points at the last dot, or at the terminator when there is none, so a non-null text gives a
// result that can be read. Backslashes get no special treatment: "a.b\c" gives ".b\c", so callers
// pass the name part alone.
KWAPI LPWSTR WINAPI KwGetFileNameExtensionPtrW(LPCWSTR pszText)
{
    if (!pszText)
        return NULL;
    LPCWSTR dot = NULL;
    LPCWSTR p = pszText;
    for (; *p; ++p) {
        // White space behind a dot cancels it: "v1. notes" has no extension, while "v1. notes.txt"
        // still gives ".txt".
        if (*p == L'.')
            dot = p;
        else if (dot && iswspace(*p))
            dot = NULL;
    }
    return const_cast<LPWSTR>(dot ? dot : p);
}

KWAPI LPSTR WINAPI KwGetFileNameExtensionPtrA(LPCSTR pszText)
{
    if (!pszText)
        return NULL;
    LPCSTR dot = NULL;
    LPCSTR p = pszText;
    // Stepping with CharNextA keeps a trail byte from being taken for a dot or a blank.
    for (; *p; p = CharNextA(p)) {
        if (*p == '.')
            dot = p;
        else if (dot && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            dot = NULL;
    }
    return const_cast<LPSTR>(dot ? dot : p);
}

// The result is the address of the new terminator, not the start of the name; its distance from
// pszDest is the length of the name.
KWAPI LPWSTR WINAPI KwGetFileNameWithoutPathOrExtension(LPCWSTR pszPath, LPWSTR pszDest, int cchDest)
{
    if (!pszDest || cchDest <= 0)
        return NULL;
    KwStrCopyN(pszDest, pszPath ? KwGetFileNamePtrW(pszPath) : L"", cchDest);
    LPWSTR cut = KwGetFileNameExtensionPtrW(pszDest);
    *cut = 0;
    return cut;
}

// ---- Path editing

KWAPI BOOL WINAPI KwValidateFileName(LPWSTR pszName, BOOL bRepair)
{
    // A null name is refused. Backslash and colon are bad characters too, so this takes a bare
    // name and not a path.
    if (!pszName)
        return FALSE;
    BOOL valid = TRUE;
    for (LPWSTR p = pszName; *p; ++p) {
        if (!IsBadFileNameChar(*p))
            continue;
        // The answer describes the name as it came in: with bRepair "a:b?" becomes "a_b_" and the
        // result is still FALSE.
        valid = FALSE;
        if (!bRepair)
            break;
        *p = L'_';
    }
    return valid;
}

// Returns the length with the slash. Zero means null, empty, no terminator within cchPath, or no
// room; the text is unchanged then.
KWAPI int WINAPI KwAddSlashToPathName(LPWSTR pszPath, int cchPath)
{
    if (!pszPath || cchPath <= 0)
        return 0;
    int len = BoundedLength(pszPath, cchPath);
    if (len <= 0)
        return 0;
    if (pszPath[len - 1] == L'\\')
        return len;
    // The slash and the terminator both need a place: "abc" fits from cchPath 5 on.
    if (len + 2 > cchPath)
        return 0;
    pszPath[len] = L'\\';
    pszPath[len + 1] = 0;
    return len + 1;
}

// Takes off a single backslash, even that of a root: "C:\" becomes "C:" with length 2. A lone "\"
// becomes empty and gives 0, the same value as an error.
KWAPI int WINAPI KwRemoveSlashFromPathNameEnd(LPWSTR pszPath, int cchPath)
{
    if (!pszPath || cchPath <= 0)
        return 0;
    int len = BoundedLength(pszPath, cchPath);
    if (len <= 0)
        return 0;
    if (pszPath[len - 1] == L'\\')
        pszPath[--len] = 0;
    return len;
}

// Replaces the extension of the name or adds one, and returns the resulting length. A null
// extension changes nothing.
KWAPI int WINAPI KwAddExtensionToPathName(LPWSTR pszPath, int cchPath, LPCWSTR pszExtension)
{
    if (!pszPath)
        return 0;
    int len = cchPath > 0 ? BoundedLength(pszPath, cchPath) : -1;
    if (len < 0)
        return 0;
    if (!pszExtension)
        return len;
    if (*pszExtension == L'.')
        ++pszExtension;
    // The search starts at the name, so a dot in a folder, as in "C:\v1.0\readme", is not taken
    // for the extension.
    LPWSTR old = KwGetFileNameExtensionPtrW(KwGetFileNamePtrW(pszPath));
    // The current extension, compared without case with '.' + the new one.
    bool same = *old == L'.';
    if (same) {
        const WCHAR *a = old + 1, *b = pszExtension;
        for (; *a && *b; ++a, ++b)
            if (KwPathUpper(*a) != KwPathUpper(*b))
                break;
        // Both texts must end together; otherwise ".tx" would pass for ".txt".
        same = !*a && !*b;
    }
    if (same)
        return len;
    // Room from where the new extension starts; what does not fit is cut.
    int keep = (int)(old - pszPath);
    // Room counts the dot but not the terminator. For "a.txt" in 6 characters with "jpeg", keep is
    // 1 and room is 4: the result is "a.jpe" with the terminator in the last place.
    int room = cchPath - keep - 1;
    if (room <= 0)
        return len;
    int n = 0;
    pszPath[keep + n++] = L'.';
    for (const WCHAR *e = pszExtension; n < room && *e; ++e)
        pszPath[keep + n++] = *e;
    pszPath[keep + n] = 0;
    return keep + n;
}

// The folder keeps its trailing separator: "C:\a\b.txt" gives "C:\a\" and 5. The length comes back
// even when the buffer is null or too small, and a small buffer is left empty, so callers compare
// the result with cchDest.
KWAPI int WINAPI KwGetPathNameFromFilePath(LPCWSTR pszPath, LPWSTR pszDest, int cchDest)
{
    if (pszDest && cchDest > 0)
        pszDest[0] = 0;
    if (!pszPath || !pszPath[0])
        return 0;
    int len = (int)(KwGetFileNamePtrW(pszPath) - pszPath);
    if (len && pszDest && cchDest >= len + 1) {
        wmemcpy(pszDest, pszPath, len);
        pszDest[len] = 0;
    }
    return len;
}

KWAPI int WINAPI KwGetRootPathFromFilePath(LPCWSTR pszPath, LPWSTR pszDest, int cchDest)
{
    if (pszDest && cchDest > 0)
        pszDest[0] = 0;
    if (!pszPath)
        return 0;
    int len = 0;
    if (pszPath[0] == L'\\' && pszPath[1] == L'\\') {
        // "\\server\share\": both parts and the backslash behind the share.
        LPCWSTR server = wcschr(pszPath + 2, L'\\');
        LPCWSTR share = server ? wcschr(server + 1, L'\\') : NULL;
        // A share without a backslash behind it gives 0. "\\srv\share\x" gives "\\srv\share\" and
        // 12.
        if (!share)
            return 0;
        len = (int)(share - pszPath) + 1;
    } else {
        LPCWSTR slash = wcschr(pszPath, L'\\');
        if (!slash)
            return 0;
        len = (int)(slash - pszPath) + 1;
    }
    if (pszDest && cchDest >= len + 1) {
        wmemcpy(pszDest, pszPath, len);
        pszDest[len] = 0;
    }
    return len;
}

// ---- Path ellipsis

namespace {

// 1 fits, 0 does not fit, -1 cannot be measured.
int Fits(HDC hdc, LPCWSTR text, int cch, int cxWidth)
{
    SIZE size;
    if (!GetTextExtentPoint32W(hdc, text, cch, &size))
        return -1;
    return size.cx <= cxWidth ? 1 : 0;
}

} // namespace

// Shortens the path in its own buffer until it fits. A measuring failure returns FALSE and leaves
// the text alone, because the tries are built in a separate buffer.
KWAPI BOOL WINAPI KwCalcPathEllipsis(HDC hdc, LPWSTR pszPath, int cxWidth)
{
    if (!pszPath)
        return FALSE;
    int fit = Fits(hdc, pszPath, (int)wcslen(pszPath), cxWidth);
    if (fit != 0)
        return fit > 0;

    // The whole text, also past 259 characters: a cut copy would show a name that is not the file's.
    const int len = (int)wcslen(pszPath);
    std::vector<WCHAR> copy(pszPath, pszPath + len + 1);
    // Every try is no longer than the text: "..." stands for at least three characters.
    std::vector<WCHAR> tryText(len + 1);
    int cchTry = -1;
    for (int sep = 3; sep < len; ++sep) {
        if (copy[sep] != L'\\' && copy[sep] != L'/')
            continue;
        // The tail from sep on stays whole while the head shrinks. "C:\abc\d.txt" is tried as
        // "C:\...\d.txt", then "C:...\d.txt", down to "...\d.txt", before a later separator gives
        // a shorter tail.
        for (int k = sep - 3; k >= 0; --k) {
            wmemcpy(&tryText[0], &copy[0], k);
            wmemcpy(&tryText[k], L"...", 3);
            wmemcpy(&tryText[k + 3], &copy[sep], len - sep + 1);
            cchTry = k + 3 + len - sep;
            fit = Fits(hdc, &tryText[0], cchTry, cxWidth);
            if (fit < 0)
                return FALSE;
            if (fit) {
                wmemcpy(pszPath, &tryText[0], cchTry + 1);
                return TRUE;
            }
        }
    }
    // Nothing fitted, so the last try stays: "..." and the last component. A cchTry of -1 means no
    // separator from index 3 on, and the path remains as it was.
    if (cchTry >= 0)
        wmemcpy(pszPath, &tryText[0], cchTry + 1);
    return TRUE;
}

// ---- Long, full and module paths

namespace {

typedef DWORD(WINAPI *GetLongPathNameProc)(LPCWSTR, LPWSTR, DWORD);

GetLongPathNameProc LongPathEntry()
{
    static GetLongPathNameProc proc;
    static bool looked;
    // A flag of its own records the search, since a null proc is a valid outcome and must not
    // cause another lookup.
    if (!looked) {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        proc = kernel ? (GetLongPathNameProc)GetProcAddress(kernel, "GetLongPathNameW") : NULL;
        looked = true;
    }
    return proc;
}

} // namespace

// Follows the convention of GetLongPathNameW: the length on success, the size needed when the
// buffer is too small, 0 on failure. Source and destination may be the same buffer.
KWAPI DWORD WINAPI KwGetLongPathName(LPCWSTR pszSource, LPWSTR pszDest, DWORD cchDest)
{
    GetLongPathNameProc proc = LongPathEntry();
    if (proc && pszSource) {
        DWORD n = proc(pszSource, pszDest, cchDest);
        // On failure a separate destination still receives the source text, but n goes back
        // unchanged, so the caller can tell that no conversion took place.
        if ((n == 0 || n > cchDest) && pszDest != pszSource && pszDest && cchDest > 0)
            KwStrCopyN(pszDest, pszSource, (int)(cchDest > 0x7FFFFFFF ? 0x7FFFFFFF : cchDest));
        return n;
    }
    DWORD len = pszSource ? (DWORD)wcslen(pszSource) : 0;
    if (pszDest == pszSource)
        return len;
    if (cchDest < len + 1)
        return len + 1;
    if (pszDest)
        KwStrCopyN(pszDest, pszSource, (int)cchDest);
    return len;
}

KWAPI DWORD WINAPI KwGetFullPathName(LPCWSTR pszFileName, DWORD cchDest, LPWSTR pszDest, LPWSTR *ppszFilePart)
{
    if (ppszFilePart)
        *ppszFilePart = NULL;
    if (!pszFileName || !pszDest || !cchDest)
        return 0;
    // No file part is asked for here: the long form may shift the name, so its pointer is worked
    // out after the conversion.
    DWORD n = GetFullPathNameW(pszFileName, cchDest, pszDest, NULL);
    if (n == 0 || n >= cchDest)
        return n;
    n = KwGetLongPathName(pszDest, pszDest, cchDest);
    if (n && n < cchDest && ppszFilePart)
        *ppszFilePart = KwGetFileNamePtrW(pszDest);
    return n;
}

KWAPI DWORD WINAPI KwGetTempPath(DWORD cchDest, LPWSTR pszDest)
{
    if (!pszDest || !cchDest)
        return GetTempPathW(0, NULL);
    DWORD n = GetTempPathW(cchDest, pszDest);
    if (n == 0 || n >= cchDest)
        return n;
    DWORD m = KwGetLongPathName(pszDest, pszDest, cchDest);
    // Only a real length replaces n; a 0 or a needed size from the conversion must not be returned
    // as the length of the temp path.
    return m && m < cchDest ? m : n;
}

KWAPI DWORD WINAPI KwGetModuleFileName(HMODULE hModule, LPWSTR pszDest, DWORD cchDest)
{
    if (!pszDest || !cchDest)
        return 0;
    pszDest[0] = 0;
    WCHAR name[KW_PATH_CCH];
    DWORD n = GetModuleFileNameW(hModule, name, KW_PATH_CCH);
    // A count equal to the buffer size means the name was cut, so it is treated as a failure.
    if (n == 0 || n >= KW_PATH_CCH)
        return 0;
    name[n] = 0;
    DWORD m = KwGetLongPathName(name, name, KW_PATH_CCH);
    if (m && m < KW_PATH_CCH)
        n = m;
    // A cut module path would name another file: fail instead.
    if (n + 1 > cchDest)
        return 0;
    wmemcpy(pszDest, name, n + 1);
    return n;
}

KWAPI int WINAPI KwGetModulePath(HMODULE hModule, LPWSTR pszDest, int cchDest)
{
    if (pszDest && cchDest > 0)
        pszDest[0] = 0;
    WCHAR name[KW_PATH_CCH];
    if (!KwGetModuleFileName(hModule, name, KW_PATH_CCH))
        return 0;
    return KwGetPathNameFromFilePath(name, pszDest, cchDest);
}

// Works like KwGetFullPathName but reports success only. On FALSE the buffer may already hold the
// full path, so callers must not read it as a result.
KWAPI BOOL WINAPI KwQualifyPath(LPCWSTR pszFileName, LPWSTR pszDest, int cchDest)
{
    if (!pszFileName || !pszDest || cchDest <= 0)
        return FALSE;
    DWORD n = GetFullPathNameW(pszFileName, (DWORD)cchDest, pszDest, NULL);
    if (n == 0 || n >= (DWORD)cchDest)
        return FALSE;
    n = KwGetLongPathName(pszDest, pszDest, (DWORD)cchDest);
    return n && n < (DWORD)cchDest;
}

// ---- Relative bases

KWAPI LPWSTR WINAPI KwGetFileNamePtrRelative(LPCWSTR pszA, LPCWSTR pszB)
{
    if (!pszB)
        return NULL;
    if (!pszA)
        pszA = L"";
    size_t ia = wcslen(pszA), ib = wcslen(pszB);
    const size_t lenA = ia, lenB = ib;
    while (ia && ib && KwPathUpper(pszA[ia - 1]) == KwPathUpper(pszB[ib - 1])) {
        --ia;
        --ib;
    }
    LPWSTR b = const_cast<LPWSTR>(pszB);
    if (ib == 0)
        return b;
    if (lenA == 0 || ib == lenB)
        return b + lenB;
    // Move to a component boundary.
    LPWSTR p = b + ib;
    // The match may begin inside a component: "C:\xa\f" and "D:\ya\f" share "a\f", and only "f" is
    // a whole component.
    while (*p && *p != L'\\')
        ++p;
    while (*p == L'\\')
        ++p;
    return p;
}

KWAPI HRESULT WINAPI KwGetBasePathRelative(LPCWSTR pszA, LPCWSTR pszB, LPWSTR pszDest, int cchDest)
{
    if (pszDest && cchDest > 0)
        pszDest[0] = 0;
    if (!pszB)
        return E_INVALIDARG;
    // What precedes the shared tail is the base: with "D:\proj\sub\f.txt" and the tail
    // "sub\f.txt", cut is 8 and the base "D:\proj\".
    int cut = (int)(KwGetFileNamePtrRelative(pszA, pszB) - pszB);
    if (cut > KW_PATH_CCH - 1)
        return E_FAIL;
    // One character more than the usual buffer: 259 characters, an added backslash and the
    // terminator.
    WCHAR base[KW_PATH_CCH + 1];
    wmemcpy(base, pszB, cut);
    base[cut] = 0;
    int len = cut ? KwAddSlashToPathName(base, KW_PATH_CCH + 1) : 0;
    if (pszDest && cchDest > 0)
        KwStrCopyN(pszDest, base, cchDest);
    // The size is judged after the copy, so E_FAIL can come with text in pszDest; go by the
    // result.
    return cchDest < len + 1 || !pszDest ? E_FAIL : S_OK;
}

// Swaps a leading folder: "C:\old\x" with "C:\old" and "D:\new" gives "D:\new\x". No backslash is
// added or dropped at the joint, so both bases should end alike.
KWAPI HRESULT WINAPI KwReplaceBasePathRelative(LPCWSTR pszPath, LPCWSTR pszOldBase, LPCWSTR pszNewBase,
                                               LPWSTR pszDest, int cchDest)
{
    if (pszDest && cchDest > 0)
        pszDest[0] = 0;
    if (!pszPath || !pszOldBase)
        return E_FAIL;
    if (!pszNewBase)
        pszNewBase = L"";
    const WCHAR *p = pszPath, *o = pszOldBase;
    for (; *o; ++p, ++o)
        if (!*p || KwPathUpper(*p) != KwPathUpper(*o))
            return E_FAIL;
    // The old base names a whole folder: "C:\\foo" is no base of "C:\\foobar\\x".
    const WCHAR last = o > pszOldBase ? o[-1] : 0;
    if (last && last != L'\\' && last != L'/' && *p && *p != L'\\' && *p != L'/')
        return E_FAIL;
    size_t cchNew = wcslen(pszNewBase), cchRest = wcslen(p);
    if (cchNew + cchRest > KW_PATH_CCH - 1)
        return E_FAIL;
    WCHAR joined[KW_PATH_CCH];
    wmemcpy(joined, pszNewBase, cchNew);
    wmemcpy(joined + cchNew, p, cchRest + 1);
    if (pszDest && cchDest > 0)
        KwStrCopyN(pszDest, joined, cchDest);
    return !pszDest || (size_t)cchDest < cchNew + cchRest + 1 ? E_FAIL : S_OK;
}

// Compares with case and in one pass, without going back to try a longer match for a star.
KWAPI BOOL WINAPI KwIsMatchWildCard(LPCWSTR pszPattern, LPCWSTR pszName)
{
    if (!pszPattern || !pszName)
        return FALSE;
    if (pszPattern[0] == L'*' && !pszPattern[1])
        return TRUE;
    const WCHAR *p = pszPattern, *n = pszName;
    while (*n) {
        switch (*p) {
        case 0:
            // A single dot left in the name is forgiven, so the pattern "a" matches "a.".
            return n[0] == L'.' && !n[1];
        case L'*':
            ++p;
            // A star stops at a dot or at the first character equal to the one behind it in the
            // pattern. For "*.txt" and "a.txt" it takes "a", and the rest is compared literally.
            while (*n && *n != L'.' && *n != *p)
                ++n;
            break;
        case L'?':
            ++p;
            ++n;
            break;
        default:
            if (*p != *n)
                return FALSE;
            ++p;
            ++n;
            break;
        }
    }
    // The name is used up; the pattern may still hold a star or one final dot, so "a*" and "a."
    // both match "a".
    return !*p || *p == L'*' || (*p == L'.' && !p[1]);
}

// Registry-backed settings: numbered values of one product and version in a machine-wide
// and a per-user key; a negative id addresses the machine half.
#include "kernel/kernel.h"
#include "kernel/registry_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

// Stores and reads settings in registry keys built from a name, a version and an optional
// sub-name. An open set holds two keys, and the sign of an id picks between them, while its
// absolute value and the kind of data form the value name. Getters and setters all resolve the key
// and name first, then go through shared typed query and write helpers. A key that could not be
// opened stays NULL in the set: readers then fall back to defaults or a status, and writers fail.
// A set must be closed by one of the two closing functions, which free it.
struct tKWMETRIC {
    // Relative to HKEY_LOCAL_MACHINE; the root itself is not part of the text.
    WCHAR szMachinePath[MAX_PATH];
    // NULL if the key could not be opened or created; the set remains usable for the other half.
    HKEY  hMachineKey;
    // The same text as szMachinePath, but relative to the root OpenSet was given: the current user
    // for products, the local machine for services.
    WCHAR szUserPath[MAX_PATH];
    HKEY  hUserKey;
};

namespace {

// KwMetric_OpenSubKey also uses this prefix to take a stored path apart again, so both uses must
// stay in step.
const WCHAR kProductRoot[] = KW_MAKER_KEY L"\\";
const WCHAR kServiceRoot[] = L"SYSTEM\\CurrentControlSet\\Services\\";

// The default set (-1) is never opened by the library and reads as a null set.
HKWMETRIC g_hDefaultMetric;

HKWMETRIC Resolve(HKWMETRIC hMetric)
{
    return hMetric == KW_METRIC_DEFAULT ? g_hDefaultMetric : hMetric;
}

// Id 0 belongs to the user half, which is why the functions taking a value name pass 0. NULL means
// there is no set or its key did not open.
HKEY KeyFor(HKWMETRIC hMetric, int iId)
{
    hMetric = Resolve(hMetric);
    if (!hMetric)
        return NULL;
    return iId < 0 ? hMetric->hMachineKey : hMetric->hUserKey;
}

// Negating as unsigned keeps the smallest int defined: -2147483648 gives 2147483648, where -iId
// would overflow.
unsigned AbsId(int iId)
{
    return iId < 0 ? 0u - (unsigned)iId : (unsigned)iId;
}

// The value name of a kind of setting: "%d", "S%d", "B%d", otherwise "Z%d".
void ValueName(WCHAR *psz, DWORD dwKind, int iId)
{
    switch (dwKind) {
    case REG_DWORD:  _snwprintf(psz, 16, L"%u", AbsId(iId)); break;
    case REG_SZ:     _snwprintf(psz, 16, L"S%u", AbsId(iId)); break;
    case REG_BINARY: _snwprintf(psz, 16, L"B%u", AbsId(iId)); break;
    // Lists of texts (REG_MULTI_SZ) are named here, as is any kind without a case of its own.
    default:         _snwprintf(psz, 16, L"Z%u", AbsId(iId)); break;
    }
    // _snwprintf adds no terminator when the buffer fills up. The longest name, a letter and ten
    // digits, takes 12 of the 16 characters.
    psz[15] = 0;
}

// root + "<name>\<major>.<minor>\Metrics" [+ "\<sub-name>"]; false when it does not fit.
bool BuildPath(WCHAR *pszDest, LPCWSTR pszRoot, LPCWSTR pszName, DWORD dwVersion, LPCWSTR pszSubName)
{
    if (!pszName || !pszName[0])
        return false;
    // The top byte is the major and the next the minor number; the low 16 bits are ignored.
    // 0x02050000 and 0x02050007 both give "2.5".
    int major = (int)(dwVersion >> 24), minor = (int)((dwVersion >> 16) & 0xFF);
    int n;
    if (pszSubName && pszSubName[0])
        n = _snwprintf(pszDest, MAX_PATH, L"%s%s\\%d.%d\\Metrics\\%s", pszRoot, pszName, major, minor, pszSubName);
    else
        n = _snwprintf(pszDest, MAX_PATH, L"%s%s\\%d.%d\\Metrics", pszRoot, pszName, major, minor);
    // A negative count means the text was cut, and exactly MAX_PATH means it fitted without its
    // terminator; both are refused and leave an empty path.
    if (n < 0 || n >= MAX_PATH) {
        pszDest[0] = 0;
        return false;
    }
    return true;
}

HRESULT OpenSet(HKWMETRIC *phMetric, LPCWSTR pszRoot, HKEY hUserRoot, LPCWSTR pszName, DWORD dwVersion,
                LPCWSTR pszSubName)
{
    if (!phMetric)
        return E_INVALIDARG;
    *phMetric = NULL;
    WCHAR szPath[MAX_PATH];
    if (!BuildPath(szPath, pszRoot, pszName, dwVersion, pszSubName))
        return E_INVALIDARG;
    // Zeroed memory means that both key handles start as NULL.
    HKWMETRIC h = (HKWMETRIC)calloc(1, sizeof(tKWMETRIC));
    if (!h)
        return E_OUTOFMEMORY;
    lstrcpyW(h->szMachinePath, szPath);
    lstrcpyW(h->szUserPath, szPath);
    // Opening creates missing keys. A failure, for instance for lack of rights to the machine
    // half, is not reported: S_OK promises a set, not that either key is open.
    if (RegCreateKeyW(HKEY_LOCAL_MACHINE, h->szMachinePath, &h->hMachineKey) != ERROR_SUCCESS)
        h->hMachineKey = NULL;
    if (RegCreateKeyW(hUserRoot, h->szUserPath, &h->hUserKey) != ERROR_SUCCESS)
        h->hUserKey = NULL;
    *phMetric = h;
    return S_OK;
}

// QUERY_ABSENT covers a missing value, one of another type and other read errors; QUERY_TOO_SMALL
// comes with the size needed.
enum QueryResult { QUERY_OK, QUERY_ABSENT, QUERY_TOO_SMALL };

// Reads a value of exactly the given type; *pcb gets the bytes read, or the size needed.
QueryResult QueryTyped(HKEY hKey, LPCWSTR pszName, DWORD dwType, void *pBuf, DWORD cbBuf, DWORD *pcb)
{
    *pcb = 0;
    DWORD type = 0, cb = 0;
    // Asking for type and size first leaves the caller's buffer untouched when the value is
    // missing, of the wrong type or too large.
    if (RegQueryValueExW(hKey, pszName, NULL, &type, NULL, &cb) != ERROR_SUCCESS || type != dwType)
        return QUERY_ABSENT;
    if (cb > cbBuf) {
        *pcb = cb;
        return QUERY_TOO_SMALL;
    }
    cb = cbBuf;
    // The value may change between the two calls, so the size and type are checked again after
    // this one.
    LONG err = RegQueryValueExW(hKey, pszName, NULL, &type, (BYTE *)pBuf, &cb);
    if (err == ERROR_MORE_DATA) {
        *pcb = cb;
        return QUERY_TOO_SMALL;
    }
    if (err != ERROR_SUCCESS || type != dwType)
        return QUERY_ABSENT;
    *pcb = cb;
    return QUERY_OK;
}

// Leaves *pdw alone on failure, so a caller's preset value survives. A REG_DWORD value that is not
// exactly four bytes long counts as unreadable.
bool ReadDWord(HKEY hKey, LPCWSTR pszName, DWORD *pdw)
{
    DWORD cb = 0;
    DWORD value = 0;
    if (!hKey || QueryTyped(hKey, pszName, REG_DWORD, &value, sizeof(value), &cb) != QUERY_OK
        || cb != sizeof(value))
        return false;
    *pdw = value;
    return true;
}

// A null pointer is accepted with a length of zero, which stores an empty value.
HRESULT WriteValue(HKEY hKey, LPCWSTR pszName, DWORD dwType, const void *pData, DWORD cbData)
{
    if (!hKey || (!pData && cbData)
        || RegSetValueExW(hKey, pszName, 0, dwType, (const BYTE *)pData, cbData) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

// S_FALSE means there was no key to delete from; a value that does not exist gives E_FAIL.
HRESULT DeleteValue(HKEY hKey, LPCWSTR pszName)
{
    if (!hKey)
        return S_FALSE;
    return RegDeleteValueW(hKey, pszName) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// The text and list-of-texts readers: the length without the terminator, defaults for nothing stored.
int ReadText(HKWMETRIC hMetric, int iId, DWORD dwType, LPWSTR pszBuf, int cchBuf, LPCWSTR pszDefault,
             BOOL bKeepEmpty)
{
    if (!pszBuf || cchBuf <= 0)
        return 0;
    HKEY hKey = KeyFor(hMetric, iId);
    WCHAR szName[16];
    ValueName(szName, dwType, iId);
    const DWORD cbBuf = (DWORD)cchBuf * sizeof(WCHAR);
    DWORD cb = 0;
    bool present = false;
    // A value too long for the buffer is treated like a missing one: the caller gets the default,
    // not a shortened text.
    if (hKey && QueryTyped(hKey, szName, dwType, pszBuf, cbBuf, &cb) == QUERY_OK)
        present = true;
    else
        cb = 0;
    // cb is at most cbBuf after a successful query and 0 otherwise, so the subtraction cannot
    // wrap.
    ZeroMemory((BYTE *)pszBuf + cb, cbBuf - cb);
    // A stored text without its terminator must not run past the buffer, and a list keeps the
    // empty text that ends it.
    pszBuf[cchBuf - 1] = 0;
    if (dwType == REG_MULTI_SZ && cchBuf >= 2)
        pszBuf[cchBuf - 2] = 0;
    // Two bytes are at most a lone terminator, so such a value counts as empty and goes on to the
    // default handling below.
    if (cb > 2) {
        // The length of what is terminated, not of what was stored: values may carry more
        // behind their terminator, or lack it.
        if (dwType != REG_MULTI_SZ)
            return lstrlenW(pszBuf);
        // Steps from text to text until an empty one. "ab", "cd" gives 3, then 6: each text's
        // terminator is counted, the final one is not. The two zeros set above bound the walk: six
        // characters "abc", 0, "de" become "abc", 0, 0, 0 and give 4.
        int at = 0;
        while (pszBuf[at])
            at += lstrlenW(pszBuf + at) + 1;
        return at;
    }
    // An empty stored text overrides the default only with bKeepEmpty; a missing one takes the
    // default whenever there is one.
    if ((present && bKeepEmpty) || !pszDefault) {
        pszBuf[0] = 0;
        return 0;
    }
    // Cuts the default to cchBuf - 1 characters, and the returned length is that of the cut text.
    lstrcpynW(pszBuf, pszDefault, cchBuf);
    return lstrlenW(pszBuf);
}

} // namespace

// ---- sets

KWAPI HRESULT WINAPI KwMetric_Open(HKWMETRIC *phMetric, LPCWSTR pszProduct, DWORD dwVersion, LPCWSTR pszSubName)
{
    return OpenSet(phMetric, kProductRoot, HKEY_CURRENT_USER, pszProduct, dwVersion, pszSubName);
}

// Both halves lie under the local machine with the same path and are therefore one key: ids 5 and
// -5 address the same value here.
KWAPI HRESULT WINAPI KwMetric_OpenService(HKWMETRIC *phMetric, LPCWSTR pszService, DWORD dwVersion,
                                         LPCWSTR pszSubName)
{
    return OpenSet(phMetric, kServiceRoot, HKEY_LOCAL_MACHINE, pszService, dwVersion, pszSubName);
}

// Rebuilds name and version from the stored path and opens a new, independent set. A sub-name of
// the source set is dropped, not extended: from "Name\2.5\Metrics\A" the sub-name "B" leads to
// "Name\2.5\Metrics\B". Sets whose path does not start with the product root are refused.
KWAPI HRESULT WINAPI KwMetric_OpenSubKey(HKWMETRIC *phMetric, HKWMETRIC hMetric, LPCWSTR pszSubName)
{
    if (!phMetric)
        return E_INVALIDARG;
    *phMetric = NULL;
    hMetric = Resolve(hMetric);
    if (!hMetric)
        return E_FAIL;
    // Without the terminator, which ARRAYSIZE counts.
    const int cchRoot = ARRAYSIZE(kProductRoot) - 1;
    if (_wcsnicmp(hMetric->szUserPath, kProductRoot, cchRoot) != 0)
        return E_FAIL;
    LPCWSTR pszProduct = hMetric->szUserPath + cchRoot;
    LPCWSTR pszSlash = wcschr(pszProduct, L'\\');
    if (!pszSlash || pszSlash == pszProduct)
        return E_FAIL;
    WCHAR szProduct[MAX_PATH];
    // lstrcpynW counts the terminator in its limit, hence the + 1 here and for the two numbers
    // below.
    lstrcpynW(szProduct, pszProduct, (int)(pszSlash - pszProduct) + 1);
    // Each number is read from its own piece: the localised reader would take the '.' as a separator.
    LPCWSTR pszMajor = pszSlash + 1;
    LPCWSTR pszDot = wcschr(pszMajor, L'.');
    if (!pszDot)
        return E_FAIL;
    LPCWSTR pszMinor = pszDot + 1;
    LPCWSTR pszMinorEnd = wcschr(pszMinor, L'\\');
    // Ten characters and a terminator fit the 12-character buffers; longer pieces would be cut
    // silently.
    if (!pszMinorEnd || pszDot - pszMajor > 10 || pszMinorEnd - pszMinor > 10)
        return E_FAIL;
    WCHAR szMajor[12], szMinor[12];
    lstrcpynW(szMajor, pszMajor, (int)(pszDot - pszMajor) + 1);
    lstrcpynW(szMinor, pszMinor, (int)(pszMinorEnd - pszMinor) + 1);
    DWORD major = KwTextToDWordToken(szMajor, NULL);
    DWORD minor = KwTextToDWordToken(szMinor, NULL);
    // Packs the numbers the way BuildPath unpacks them: 2 and 5 become 0x02050000.
    return KwMetric_Open(phMetric, szProduct, (major & 0xFF) << 24 | (minor & 0xFF) << 16, pszSubName);
}

// Null and the default set are accepted and ignored, so cleanup code can call this
// unconditionally.
KWAPI HRESULT WINAPI KwMetric_Close(HKWMETRIC hMetric)
{
    if (hMetric && hMetric != KW_METRIC_DEFAULT) {
        if (hMetric->hUserKey)
            RegCloseKey(hMetric->hUserKey);
        if (hMetric->hMachineKey)
            RegCloseKey(hMetric->hMachineKey);
        free(hMetric);
    }
    return S_OK;
}

// The handles are closed first because a registry key deleted while open lingers until its last
// handle is closed. The structure is freed last since the paths are still needed. Results of the
// deletions are not passed on.
KWAPI HRESULT WINAPI KwMetric_CloseAndDeleteKey(HKWMETRIC hMetric)
{
    if (!hMetric || hMetric == KW_METRIC_DEFAULT)
        return E_FAIL;
    if (hMetric->hUserKey)
        RegCloseKey(hMetric->hUserKey);
    if (hMetric->hMachineKey)
        RegCloseKey(hMetric->hMachineKey);
    if (hMetric->szUserPath[0])
        KwRegDeleteKey(HKEY_CURRENT_USER, hMetric->szUserPath);
    if (hMetric->szMachinePath[0])
        KwRegDeleteKey(HKEY_LOCAL_MACHINE, hMetric->szMachinePath);
    free(hMetric);
    return S_OK;
}

// S_OK says that the path could be built, not that a key was there or was deleted. Sets still open
// on these keys are not closed by this.
KWAPI HRESULT WINAPI KwMetric_DeleteKey(LPCWSTR pszProduct, DWORD dwVersion, LPCWSTR pszSubName)
{
    WCHAR szPath[MAX_PATH];
    if (!BuildPath(szPath, kProductRoot, pszProduct, dwVersion, pszSubName))
        return E_INVALIDARG;
    KwRegDeleteKey(HKEY_LOCAL_MACHINE, szPath);
    KwRegDeleteKey(HKEY_CURRENT_USER, szPath);
    return S_OK;
}

KWAPI HRESULT WINAPI KwMetric_DeleteKeyService(LPCWSTR pszService, DWORD dwVersion, LPCWSTR pszSubName)
{
    WCHAR szPath[MAX_PATH];
    if (!BuildPath(szPath, kServiceRoot, pszService, dwVersion, pszSubName))
        return E_INVALIDARG;
    // One deletion is enough, as both halves of a service set share this key.
    KwRegDeleteKey(HKEY_LOCAL_MACHINE, szPath);
    return S_OK;
}

KWAPI HRESULT WINAPI KwMetric_DeleteAll(LPCWSTR pszProduct, DWORD dwVersion)
{
    // Without a sub-name the path ends at "Metrics", the key under which the named sub-sets lie.
    return KwMetric_DeleteKey(pszProduct, dwVersion, NULL);
}

KWAPI HRESULT WINAPI KwMetric_DeleteAllService(LPCWSTR pszService, DWORD dwVersion)
{
    return KwMetric_DeleteKeyService(pszService, dwVersion, NULL);
}

// ---- numbers

KWAPI DWORD WINAPI KwGetMetric(HKWMETRIC hMetric, int iId)
{
    WCHAR szName[16];
    ValueName(szName, REG_DWORD, iId);
    DWORD value = 0;
    // A missing value, one of another type and a stored 0 all read as 0; KwDoesMetricExist can
    // tell them apart.
    return ReadDWord(KeyFor(hMetric, iId), szName, &value) ? value : 0;
}

// Equal limits switch the range check off. Without a key the default is returned as given, but
// with a key and no value it is limited too: for limits 1 to 10 and default 50 the results are 50
// and 10.
KWAPI LONG WINAPI KwGetMetricEx(HKWMETRIC hMetric, int iId, LONG lMin, LONG lMax, LONG lDefault)
{
    HKEY hKey = KeyFor(hMetric, iId);
    if (!hKey)
        return lDefault;
    WCHAR szName[16];
    ValueName(szName, REG_DWORD, iId);
    DWORD stored = 0;
    LONG value = ReadDWord(hKey, szName, &stored) ? (LONG)stored : lDefault;
    if (lMin != lMax) {
        if (value < lMin)
            value = lMin;
        else if (value > lMax)
            value = lMax;
    }
    return value;
}

KWAPI BOOL WINAPI KwGetMetricBool(HKWMETRIC hMetric, int iId, BOOL bDefault)
{
    WCHAR szName[16];
    ValueName(szName, REG_DWORD, iId);
    DWORD value = 0;
    if (ReadDWord(KeyFor(hMetric, iId), szName, &value))
        return value != 0;
    // Reduced to 0 or 1, like a stored value, so results can be compared with TRUE.
    return bDefault != 0;
}

KWAPI HRESULT WINAPI KwSetMetric(HKWMETRIC hMetric, int iId, DWORD dwValue)
{
    WCHAR szName[16];
    ValueName(szName, REG_DWORD, iId);
    return WriteValue(KeyFor(hMetric, iId), szName, REG_DWORD, &dwValue, sizeof(dwValue));
}

// Names and numbers share the user key: the name "5" reaches the same value as id 5 in
// KwGetMetric.
KWAPI DWORD WINAPI KwGetMetricUsingName(HKWMETRIC hMetric, LPCWSTR pszName, DWORD dwDefault)
{
    DWORD value = 0;
    if (pszName && ReadDWord(KeyFor(hMetric, 0), pszName, &value))
        return value;
    return dwDefault;
}

KWAPI HRESULT WINAPI KwSetMetricUsingName(HKWMETRIC hMetric, LPCWSTR pszName, DWORD dwValue)
{
    if (!pszName)
        return E_FAIL;
    return WriteValue(KeyFor(hMetric, 0), pszName, REG_DWORD, &dwValue, sizeof(dwValue));
}

// ---- texts, lists and blocks

KWAPI int WINAPI KwGetMetricStringEx(HKWMETRIC hMetric, int iId, LPWSTR pszBuf, int cchBuf, LPCWSTR pszDefault,
                                    BOOL bKeepEmpty)
{
    return ReadText(hMetric, iId, REG_SZ, pszBuf, cchBuf, pszDefault, bKeepEmpty);
}

KWAPI HRESULT WINAPI KwSetMetricString(HKWMETRIC hMetric, int iId, LPCWSTR pszText)
{
    if (!pszText)
        return E_FAIL;
    WCHAR szName[16];
    ValueName(szName, REG_SZ, iId);
    // The terminator is stored as well, so "abc" takes 8 bytes. An empty text takes 2, which
    // ReadText treats as empty and replaces by the default unless bKeepEmpty is set.
    return WriteValue(KeyFor(hMetric, iId), szName, REG_SZ, pszText,
                      (DWORD)(wcslen(pszText) + 1) * sizeof(WCHAR));
}

KWAPI int WINAPI KwGetMetricMultiStringEx(HKWMETRIC hMetric, int iId, LPWSTR pszBuf, int cchBuf,
                                         LPCWSTR pszDefault, BOOL bKeepEmpty)
{
    return ReadText(hMetric, iId, REG_MULTI_SZ, pszBuf, cchBuf, pszDefault, bKeepEmpty);
}

// cchData counts characters including all terminators, and the data is stored exactly as passed:
// "a", "b" with their terminators and the final zero are 5 characters, 10 bytes.
KWAPI HRESULT WINAPI KwSetMetricMultiString(HKWMETRIC hMetric, int iId, LPCWSTR pszData, int cchData)
{
    if (cchData < 0)
        return E_FAIL;
    WCHAR szName[16];
    ValueName(szName, REG_MULTI_SZ, iId);
    return WriteValue(KeyFor(hMetric, iId), szName, REG_MULTI_SZ, pszData, (DWORD)cchData * sizeof(WCHAR));
}

// Returns 0 for a missing value and for one that does not fit; KwGetMetricBinaryEx separates the
// two. The part of the buffer not filled is zeroed.
KWAPI DWORD WINAPI KwGetMetricBinary(HKWMETRIC hMetric, int iId, void *pBuf, DWORD cbBuf)
{
    if (!pBuf)
        return 0;
    HKEY hKey = KeyFor(hMetric, iId);
    WCHAR szName[16];
    ValueName(szName, REG_BINARY, iId);
    DWORD cb = 0;
    if (!hKey || QueryTyped(hKey, szName, REG_BINARY, pBuf, cbBuf, &cb) != QUERY_OK)
        cb = 0;
    ZeroMemory((BYTE *)pBuf + cb, cbBuf - cb);
    return cb;
}

KWAPI HRESULT WINAPI KwGetMetricBinaryEx(HKWMETRIC hMetric, int iId, void *pBuf, DWORD cbBuf, DWORD *pcbRead)
{
    // A null buffer is allowed with size 0, which serves to ask for the size: a 12-byte value then
    // returns KW_E_BUFFERTOOSMALL with 12 in *pcbRead.
    if (!pcbRead || (!pBuf && cbBuf))
        return E_INVALIDARG;
    HKEY hKey = KeyFor(hMetric, iId);
    // *pcbRead and the buffer are not written on this path.
    if (!hKey)
        return KW_E_NOTFOUND;
    WCHAR szName[16];
    ValueName(szName, REG_BINARY, iId);
    DWORD cb = 0;
    switch (QueryTyped(hKey, szName, REG_BINARY, pBuf, cbBuf, &cb)) {
    case QUERY_OK:
        ZeroMemory((BYTE *)pBuf + cb, cbBuf - cb);
        *pcbRead = cb;
        return S_OK;
    case QUERY_TOO_SMALL:
        if (cbBuf)
            ZeroMemory(pBuf, cbBuf);
        *pcbRead = cb;
        return KW_E_BUFFERTOOSMALL;
    default:
        if (cbBuf)
            ZeroMemory(pBuf, cbBuf);
        *pcbRead = 0;
        // S_FALSE passes SUCCEEDED, so callers who need data must compare with S_OK. An empty
        // stored value gives S_OK with 0 bytes.
        return S_FALSE;
    }
}

KWAPI HRESULT WINAPI KwSetMetricBinary(HKWMETRIC hMetric, int iId, const void *pData, DWORD cbData)
{
    WCHAR szName[16];
    ValueName(szName, REG_BINARY, iId);
    return WriteValue(KeyFor(hMetric, iId), szName, REG_BINARY, pData, cbData);
}

// ---- tests and deletion

KWAPI HRESULT WINAPI KwDoesMetricExist(HKWMETRIC hMetric, int iId, DWORD dwKind)
{
    HKEY hKey = KeyFor(hMetric, iId);
    if (!hKey)
        return S_FALSE;
    WCHAR szName[16];
    ValueName(szName, dwKind, iId);
    // One byte is enough: ERROR_MORE_DATA still reports the type, so a value of any size is
    // recognised without reading it whole.
    BYTE probe[1];
    DWORD type = 0, cb = sizeof(probe);
    LONG err = RegQueryValueExW(hKey, szName, NULL, &type, probe, &cb);
    return (err == ERROR_SUCCESS || err == ERROR_MORE_DATA) && type == dwKind ? S_OK : S_FALSE;
}

// The kind selects the name, so it must match the one used for writing: id 7 as REG_SZ deletes
// "S7" and leaves a number stored as "7" in place.
KWAPI HRESULT WINAPI KwDeleteMetric(HKWMETRIC hMetric, int iId, DWORD dwKind)
{
    WCHAR szName[16];
    ValueName(szName, dwKind, iId);
    return DeleteValue(KeyFor(hMetric, iId), szName);
}

// The kind is ignored, since the name is given in full.
KWAPI HRESULT WINAPI KwDeleteMetricUsingName(HKWMETRIC hMetric, LPCWSTR pszName, DWORD)
{
    if (!pszName)
        return E_FAIL;
    return DeleteValue(KeyFor(hMetric, 0), pszName);
}

// Language objects: which module a resource comes from, and the user's language choice.
#include "kernel/kernel.h"
#include "kernel/language_internal.h"

#include <commctrl.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// Zero or a negative request gives 8192 characters, 1 to 2048 gives 2048, and a larger request is
// taken as it is: 100 becomes 2048, 5000 stays 5000. The result is thus at least twice the 1024
// characters reserved for one hand-out.
int RingSizeFor(int requested)
{
    if (requested <= 0)
        return KWLANG_DEFAULT_RING;
    if (requested <= KWLANG_MIN_RING)
        return KWLANG_MIN_RING;
    return requested;
}

// "<module path minus extension>.LNG", opened for its resources only: no code of it runs.
HINSTANCE OpenLanguageModule(HINSTANCE hModule)
{
    WCHAR path[MAX_PATH + 4];
    DWORD n = GetModuleFileNameW(hModule, path, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when the path was cut, so a length of MAX_PATH is
    // a failure too; a cut path would name another file.
    if (n == 0 || n >= MAX_PATH)
        return NULL;
    WCHAR *dot = wcsrchr(path, L'.');
    WCHAR *slash = wcsrchr(path, L'\\');
    // A dot left of the last backslash belongs to a directory: "C:\a.b\host" has no extension to
    // replace and gives NULL.
    if (!dot || (slash && dot < slash))
        return NULL;
    // The three letters follow the dot and the terminator lands at dot + 4, so that index must
    // still lie inside the array.
    if ((dot - path) + 4 >= (ptrdiff_t)(sizeof(path) / sizeof(path[0])))
        return NULL;
    wcscpy(dot + 1, L"LNG");
    // A missing language file is an ordinary case: the object then has no language module and its
    // resources come from hModule.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return NULL;
    // Handles loaded with these flags carry tag bits in their low bits, which HolderOf masks off
    // before it compares addresses.
    return LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// Keeps the language id and the flag in step. With an English id the flag goes off, so
// KwLang_ActiveLangModule returns NULL even while a language module is loaded.
void SetLanguage(HKWLANG h, LCID lcid)
{
    h->lcid = lcid;
    h->bUseLangModule = !KwLang_IsLCIDEnglish(lcid);
}

// The version's top byte is the major and the next byte the minor number: 0x05020000 gives "5.2".
// RegCreateKeyExW makes the key when it is absent, for loads as well as saves. The caller closes
// the returned key.
HKEY OpenLangKey(LPCWSTR product, DWORD version, REGSAM access)
{
    if (!product)
        return NULL;
    WCHAR key[300];
    int n = _snwprintf(key, 299, L"Software\\Zelvane Media Software\\%s\\%d.%d\\Lang", product,
                       (int)((version >> 24) & 0xFF), (int)((version >> 16) & 0xFF));
    // _snwprintf returns a negative value when the text does not fit; opening a cut key name would
    // reach a different key. At exactly 299 characters it writes no terminator, which is why the
    // last element is set below.
    if (n < 0)
        return NULL;
    key[299] = 0;
    HKEY h = NULL;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, access, NULL, &h, NULL) != ERROR_SUCCESS)
        return NULL;
    return h;
}

// Carries the growing comma-separated list through the enumeration; len leaves out the terminator.
struct EnumLangs {
    WCHAR text[260];
    int   len;
};

// Windows calls this once for each language of the resource, and a FALSE return ends the
// enumeration. ENU followed by DEU leaves "ENU,DEU" with len 7.
BOOL CALLBACK EnumLangProc(HMODULE, LPCWSTR, LPCWSTR, WORD wLang, LONG_PTR param)
{
    EnumLangs *e = reinterpret_cast<EnumLangs *>(param);
    WCHAR abbrev[16] = L"";
    GetLocaleInfoW(MAKELCID(wLang, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, abbrev, 16);
    // The text is joined in a second buffer because _snwprintf may not read from the buffer it
    // writes. At most 259 + 1 + 15 = 275 characters arise, which fits.
    WCHAR joined[300];
    if (e->len)
        _snwprintf(joined, 299, L"%s,%s", e->text, abbrev);
    else
        _snwprintf(joined, 299, L"%s", abbrev);
    joined[299] = 0;
    int n = (int)wcslen(joined);
    // The list holds 259 characters: languages beyond that are left out.
    if (n > 259)
        return FALSE;
    wcscpy(e->text, joined);
    e->len = n;
    return TRUE;
}

} // namespace

// ---- Object and language

KWAPI HRESULT WINAPI KwLang_Open(HKWLANG *phLang, HINSTANCE hInstance, LCID lcid, int cchRing)
{
    if (!phLang)
        return E_INVALIDARG;
    *phLang = NULL;
    // The zeroed record matters: bUseLangModule starts as FALSE, so a language module loaded below
    // stays unused until SetLanguage turns the flag on.
    HKWLANG h = static_cast<HKWLANG>(calloc(1, sizeof(tKWLANG)));
    if (!h)
        return E_OUTOFMEMORY;
    h->cchRing = RingSizeFor(cchRing);
    h->cchReserve = KWLANG_RING_RESERVE;
    h->iRingPos = 0;
    HGLOBAL hRing = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, (SIZE_T)h->cchRing * sizeof(WCHAR));
    h->pRing = hRing ? static_cast<WCHAR *>(GlobalLock(hRing)) : NULL;
    if (!h->pRing) {
        if (hRing)
            GlobalFree(hRing);
        free(h);
        return E_OUTOFMEMORY;
    }
    // The list itself takes no lock, so users of the string cache must hold h->lock. The 8 slots
    // asked for are rounded up to one default step of 16, and the list frees its items when it is
    // destroyed.
    HRESULT hr = KwList_CreateExZ(&h->pStrings, 8, 0, 0, KWLIST_FREETHREADED | KWLIST_OWNER, NULL, NULL, NULL);
    if (FAILED(hr) || !h->pStrings) {
        // Nothing is handed out: the ring and the record go back.
        KwGlobalFree(h->pRing);
        free(h);
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    }
    if (lcid)
        h->lcid = lcid;
    h->hModule = hInstance;
    h->hLangModule = OpenLanguageModule(hInstance);
    // Kept apart from hLangModule, which KwLang_ChangeLangInst may replace; without this copy the
    // module loaded here could not be released on close.
    h->hOwnLangModule = h->hLangModule;
    // The lock comes after the last step that can fail, so the error paths above have no critical
    // section to delete.
    InitializeCriticalSection(&h->lock);
    h->bLockReady = TRUE;
    *phLang = h;
    return S_OK;
}

// Closing NULL succeeds. Text handed out from the ring and strings held in the cache become
// invalid here, and no other thread may still be using the object.
KWAPI HRESULT WINAPI KwLang_Close(HKWLANG hLang)
{
    if (!hLang)
        return S_OK;
    if (hLang->bLockReady)
        DeleteCriticalSection(&hLang->lock);
    // A module handed in by KwLang_ChangeLangInst stays the caller's.
    if (hLang->hOwnLangModule && hLang->hOwnLangModule != hLang->hModule)
        FreeLibrary(hLang->hOwnLangModule);
    if (hLang->pRing)
        KwGlobalFree(hLang->pRing);
    KwList_Destroy(hLang->pStrings);
    free(hLang);
    return S_OK;
}

// Answers for the object as a whole, without looking whether a given resource exists there;
// KwFindResInstance makes that check.
KWAPI HINSTANCE WINAPI KwLang_InstFromLang(HKWLANG hLang)
{
    if (!hLang)
        return NULL;
    HINSTANCE lm = KwLang_ActiveLangModule(hLang);
    return lm ? lm : hLang->hModule;
}

KWAPI LCID WINAPI KwLang_GetLCID(HKWLANG hLang)
{
    return hLang ? hLang->lcid : 0;
}

// TRUE says only that the object exists: a missing buffer is accepted, and a failed locale lookup
// is not reported.
KWAPI BOOL WINAPI KwLang_GetLangAbbrev(HKWLANG hLang, LPWSTR pszBuf, int cchBuf)
{
    if (!hLang)
        return FALSE;
    if (pszBuf && cchBuf > 0) {
        pszBuf[0] = 0;
        GetLocaleInfoW(hLang->lcid, LOCALE_SABBREVLANGNAME, pszBuf, cchBuf);
        pszBuf[cchBuf - 1] = 0;
    }
    return TRUE;
}

// Replaces the language module of both this object and the kernel's own, so both draw on the same
// one. NULL changes nothing yet returns TRUE. bUseLangModule is left alone, and the module must
// stay loaded while either object refers to it.
KWAPI BOOL WINAPI KwLang_ChangeLangInst(HKWLANG hLang, HINSTANCE hLangInst)
{
    if (!hLang || !g_hKwKernelLang)
        return FALSE;
    if (hLangInst) {
        hLang->hLangModule = hLangInst;
        g_hKwKernelLang->hLangModule = hLangInst;
    }
    return TRUE;
}

KWAPI BOOL WINAPI KwLang_UpdateKernelLCID(HKWLANG hLang, LCID lcid, DWORD)
{
    if (!hLang || !g_hKwKernelLang)
        return FALSE;
    // No language means US English: 1033 is 0x409, whose primary language is 9, so SetLanguage
    // switches the language modules off.
    if (lcid == 0)
        lcid = 1033;
    SetLanguage(hLang, lcid);
    SetLanguage(g_hKwKernelLang, lcid);
    return TRUE;
}

KWAPI BOOL WINAPI KwLang_IsLCIDEnglish(LCID lcid)
{
    // The low ten bits are the primary language, so regional variants count as well: 0x0809 &
    // 0x3FF is 9, LANG_ENGLISH.
    return (lcid & 0x3FF) == LANG_ENGLISH;
}

KWAPI BOOL WINAPI KwLang_IsNameOrderReversed(HKWLANG hLang)
{
    // Compares with the full Japanese id 1041; a NULL object gives FALSE and thus first name
    // before last name.
    return hLang && hLang->lcid == 1041;
}

// Joins the names with one space, last name first when the order is reversed: "A" and "B" give "A
// B", or "B A" for 1041. The space is written even when a name is missing, so NULL and "B" give "
// B". Returns the length written, without the terminator.
KWAPI int WINAPI KwLang_LocalizeUserName(HKWLANG hLang, LPCWSTR pszFirst, LPCWSTR pszLast, LPWSTR pszBuf,
                                         int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return 0;
    LPCWSTR a = pszFirst ? pszFirst : L"";
    LPCWSTR b = pszLast ? pszLast : L"";
    if (KwLang_IsNameOrderReversed(hLang)) {
        LPCWSTR t = a;
        a = b;
        b = t;
    }
    int n = 0;
    // Stops one short of cchBuf to leave room for the terminator. With cchBuf 4, "Ab" and "Cd" are
    // cut to "Ab " and the result is 3.
    auto append = [&](LPCWSTR s) {
        while (*s && n < cchBuf - 1)
            pszBuf[n++] = *s++;
    };
    append(a);
    append(L" ");
    append(b);
    pszBuf[n] = 0;
    return n;
}

// Reads the stored language and reduces it to the primary language with its default sublanguage: a
// stored 0x0C07 comes back as 0x0407. *pLangId is left unchanged on failure.
KWAPI BOOL WINAPI KwLang_LoadUserLCIDMetric(LPCWSTR pszProduct, DWORD dwVersion, LANGID *pLangId)
{
    HKEY key = OpenLangKey(pszProduct, dwVersion, KEY_READ);
    if (!key)
        return FALSE;
    DWORD value = 0, type = 0, cb = sizeof(value);
    LONG rc = RegQueryValueExW(key, L"ULangID", NULL, &type, reinterpret_cast<BYTE *>(&value), &cb);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || cb != sizeof(value) || !pLangId)
        return FALSE;
    *pLangId = (LANGID)((value & 0x3FF) | 0x400);
    return TRUE;
}

KWAPI BOOL WINAPI KwLang_SaveUserLCIDMetric(LPCWSTR pszProduct, DWORD dwVersion, LANGID langId)
{
    HKEY key = OpenLangKey(pszProduct, dwVersion, KEY_WRITE);
    if (!key)
        return FALSE;
    // The id is stored unreduced; KwLang_LoadUserLCIDMetric drops the sublanguage on reading, so a
    // saved 0x0809 loads as 0x0409.
    DWORD value = langId;
    LONG rc = RegSetValueExW(key, L"ULangID", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Sets the process-wide abbreviation, cut to three characters: "DEUX" is stored as "DEU" and
// returns 3, while NULL or an empty text stores "ENU". No lock is taken here.
KWAPI int WINAPI KwSetLangID(LPCWSTR pszAbbrev)
{
    KwInternationals &r = g_KwInternationals;
    if (!pszAbbrev || !*pszAbbrev)
        pszAbbrev = L"ENU";
    int n = 0;
    while (n < 3 && pszAbbrev[n]) {
        r.szLangAbbrev[n] = pszAbbrev[n];
        ++n;
    }
    r.szLangAbbrev[n] = 0;
    r.cchLangAbbrev = n;
    return n;
}

// Returns the full length of the list even when the copy was cut, so a call without a buffer gives
// the size to allocate, less one for the terminator. Without an active language module the list is
// empty.
KWAPI int WINAPI KwEnumResourceLanguages(HKWLANG hLang, UINT uVersionId, LPWSTR pszBuf, int cchBuf)
{
    EnumLangs e;
    e.text[0] = 0;
    e.len = 0;
    HINSTANCE lm = KwLang_ActiveLangModule(hLang);
    if (lm)
        EnumResourceLanguagesW(lm, RT_VERSION, MAKEINTRESOURCEW(uVersionId), EnumLangProc,
                               reinterpret_cast<LONG_PTR>(&e));
    if (pszBuf && cchBuf > 0) {
        int n = e.len < cchBuf - 1 ? e.len : cchBuf - 1;
        memcpy(pszBuf, e.text, n * sizeof(WCHAR));
        pszBuf[n] = 0;
    }
    return e.len;
}

// ---- Resource loaders

KWAPI HINSTANCE WINAPI KwFindResInstance(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType)
{
    if (!hLang)
        return NULL;
    // The language module counts only if it holds the resource in exactly the selected language.
    // Otherwise hModule is returned without a check that the resource is there.
    HINSTANCE lm = KwLang_ActiveLangModule(hLang);
    if (lm && FindResourceExW(lm, pszType, pszName, KwLang_LangId(hLang)))
        return lm;
    return hLang->hModule;
}

KWAPI HRSRC WINAPI KwFindResource(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType)
{
    if (!hLang)
        return NULL;
    HINSTANCE lm = KwLang_ActiveLangModule(hLang);
    if (lm) {
        // FindResourceExW takes the type before the name, FindResourceW the name before the type;
        // swapping them finds nothing or the wrong resource.
        HRSRC r = FindResourceExW(lm, pszType, pszName, KwLang_LangId(hLang));
        if (r)
            return r;
    }
    return FindResourceW(hLang->hModule, pszName, pszType);
}

KWAPI HRSRC WINAPI KwFindResourceMulti(HKWLANG hLang, LPCWSTR pszName, const LPCWSTR *ppszTypes, int cTypes,
                                       int *piType)
{
    if (!hLang || !ppszTypes || cTypes <= 0)
        return NULL;
    // The module outranks the order of types: if the language module holds just the second type
    // and hModule the first, the second is returned and *piType is 1. When nothing is found
    // *piType is not written.
    HINSTANCE lm = KwLang_ActiveLangModule(hLang);
    if (lm) {
        for (int i = 0; i < cTypes; ++i) {
            HRSRC r = FindResourceExW(lm, ppszTypes[i], pszName, KwLang_LangId(hLang));
            if (r) {
                if (piType)
                    *piType = i;
                return r;
            }
        }
    }
    for (int i = 0; i < cTypes; ++i) {
        HRSRC r = FindResourceW(hLang->hModule, pszName, ppszTypes[i]);
        if (r) {
            if (piType)
                *piType = i;
            return r;
        }
    }
    return NULL;
}

namespace {

// The mapping a module handle or a resource handle lies in; data-file handles carry tag bits.
const void *MappingOf(const void *p)
{
    // Addresses within one mapped module share an AllocationBase, and a resource handle points
    // into its module's mapping, so equal bases identify the module.
    MEMORY_BASIC_INFORMATION mbi;
    if (!p || VirtualQuery(p, &mbi, sizeof(mbi)) != sizeof(mbi))
        return NULL;
    return mbi.AllocationBase;
}

// The language module when the resource handle came from it, else the module: a handle found in
// one module means nothing to the other.
HINSTANCE HolderOf(HKWLANG hLang, HRSRC hRes)
{
    HINSTANCE lm = KwLang_ActiveLangModule(hLang);
    if (lm) {
        const void *base = reinterpret_cast<const void *>((ULONG_PTR)lm & ~(ULONG_PTR)3);
        if (MappingOf(hRes) == MappingOf(base))
            return lm;
    }
    return hLang->hModule;
}

} // namespace

// HolderOf looks at the language module active now, so the selected language must not change
// between finding a resource and loading or measuring it.
KWAPI HGLOBAL WINAPI KwLoadResource(HKWLANG hLang, HRSRC hRes)
{
    if (!hLang || !hRes)
        return NULL;
    return LoadResource(HolderOf(hLang, hRes), hRes);
}

KWAPI DWORD WINAPI KwSizeofResource(HKWLANG hLang, HRSRC hRes)
{
    if (!hLang || !hRes)
        return 0;
    return SizeofResource(HolderOf(hLang, hRes), hRes);
}

// Finds, loads and locks in one call, moving on to hModule if a step fails in the language module.
// The pointer lies in the module's mapping: it needs no freeing and ends with the module. *pcbSize
// is written only on success.
KWAPI void *WINAPI KwLoadResourceCustom(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType, DWORD *pcbSize)
{
    if (!hLang)
        return NULL;
    HINSTANCE from[2] = {KwLang_ActiveLangModule(hLang), hLang->hModule};
    for (int i = 0; i < 2; ++i) {
        if (!from[i])
            continue;
        HRSRC r = i == 0 ? FindResourceExW(from[i], pszType, pszName, KwLang_LangId(hLang))
                         : FindResourceW(from[i], pszName, pszType);
        if (!r)
            continue;
        HGLOBAL g = LoadResource(from[i], r);
        void *p = g ? LockResource(g) : NULL;
        if (!p)
            continue;
        if (pcbSize)
            *pcbSize = SizeofResource(from[i], r);
        return p;
    }
    return NULL;
}

namespace {

// The dialog template from the language module, or NULL.
LPCDLGTEMPLATEW LangDialogTemplate(HKWLANG hLang, LPCWSTR pszTemplate)
{
    HINSTANCE lm = KwLang_ActiveLangModule(hLang);
    if (!lm)
        return NULL;
    HRSRC r = FindResourceExW(lm, RT_DIALOG, pszTemplate, KwLang_LangId(hLang));
    HGLOBAL g = r ? LoadResource(lm, r) : NULL;
    return g ? static_cast<LPCDLGTEMPLATEW>(LockResource(g)) : NULL;
}

} // namespace

KWAPI HWND WINAPI KwCreateDialogParam(HKWLANG hLang, LPCWSTR pszTemplate, HWND hParent, DLGPROC pfnProc,
                                      LPARAM lParam)
{
    if (!hLang)
        return NULL;
    if (LPCDLGTEMPLATEW t = LangDialogTemplate(hLang, pszTemplate)) {
        // A template was found, so the language module is active and hLangModule is the same
        // handle. If creation fails, the template of that name in hModule is used.
        HWND w = CreateDialogIndirectParamW(hLang->hLangModule, t, hParent, pfnProc, lParam);
        if (w)
            return w;
    }
    return CreateDialogParamW(hLang->hModule, pszTemplate, hParent, pfnProc, lParam);
}

KWAPI HWND WINAPI KwCreateDialogIndirectParam(HKWLANG hLang, LPCDLGTEMPLATEW pTemplate, HWND hParent,
                                              DLGPROC pfnProc, LPARAM lParam)
{
    if (!hLang || !pTemplate)
        return NULL;
    // The template is the caller's; the module serves just as the instance for the window, first
    // the language module and then hModule.
    if (HINSTANCE lm = KwLang_ActiveLangModule(hLang)) {
        HWND w = CreateDialogIndirectParamW(lm, pTemplate, hParent, pfnProc, lParam);
        if (w)
            return w;
    }
    return CreateDialogIndirectParamW(hLang->hModule, pTemplate, hParent, pfnProc, lParam);
}

KWAPI INT_PTR WINAPI KwDialogBoxParam(HKWLANG hLang, LPCWSTR pszTemplate, HWND hParent, DLGPROC pfnProc,
                                      LPARAM lParam)
{
    if (!hLang)
        return -1;
    if (LPCDLGTEMPLATEW t = LangDialogTemplate(hLang, pszTemplate)) {
        INT_PTR r = DialogBoxIndirectParamW(hLang->hLangModule, t, hParent, pfnProc, lParam);
        // A negative result counts as failure and opens the dialog from hModule, so pfnProc must
        // end its dialog with a value of 0 or more.
        if (r >= 0)
            return r;
    }
    return DialogBoxParamW(hLang->hModule, pszTemplate, hParent, pfnProc, lParam);
}

KWAPI INT_PTR WINAPI KwDialogBoxIndirectParam(HKWLANG hLang, LPCDLGTEMPLATEW pTemplate, HWND hParent,
                                              DLGPROC pfnProc, LPARAM lParam)
{
    if (!hLang || !pTemplate)
        return -1;
    return DialogBoxIndirectParamW(hLang->hModule, pTemplate, hParent, pfnProc, lParam);
}

KWAPI HACCEL WINAPI KwLoadAccelerators(HKWLANG hLang, LPCWSTR pszName)
{
    if (!hLang)
        return NULL;
    // LoadAcceleratorsW takes no language id, so the entries of the chosen language are read by
    // hand and turned into a table.
    if (HINSTANCE lm = KwLang_ActiveLangModule(hLang)) {
        HRSRC r = FindResourceExW(lm, RT_ACCELERATOR, pszName, KwLang_LangId(hLang));
        HGLOBAL g = r ? LoadResource(lm, r) : NULL;
        const BYTE *p = g ? static_cast<const BYTE *>(LockResource(g)) : NULL;
        DWORD cb = r ? SizeofResource(lm, r) : 0;
        if (p && cb >= 8) {
            // Resource entries: flags, key, command, padding (8 bytes); 0x80 marks the last.
            int max = (int)(cb / 8), n = 0;
            ACCEL *acc = static_cast<ACCEL *>(calloc(max, sizeof(ACCEL)));
            if (acc) {
                // Reading ends at the marked entry or at the resource's end. With 24 bytes max is
                // 3; a mark on the second entry gives n = 2. The mask 0x7F keeps the end mark out
                // of fVirt.
                for (; n < max; ++n) {
                    const WORD *e = reinterpret_cast<const WORD *>(p + n * 8);
                    acc[n].fVirt = (BYTE)(e[0] & 0x7F);
                    acc[n].key = e[1];
                    acc[n].cmd = e[2];
                    if (e[0] & 0x80) {
                        ++n;
                        break;
                    }
                }
                // Windows copies the entries into the new table, so the array can be freed at
                // once.
                HACCEL h = CreateAcceleratorTableW(acc, n);
                free(acc);
                if (h)
                    return h;
            }
        }
    }
    return LoadAcceleratorsW(hLang->hModule, pszName);
}

KWAPI HBITMAP WINAPI KwLoadBitmap(HKWLANG hLang, LPCWSTR pszName)
{
    // Bitmaps, icons, images and image lists come from hModule even when a language module is
    // active. Without an object the instance is NULL, which names the system's predefined
    // resources.
    return LoadBitmapW(hLang ? hLang->hModule : NULL, pszName);
}

KWAPI HICON WINAPI KwLoadIcon(HKWLANG hLang, LPCWSTR pszName)
{
    return LoadIconW(hLang ? hLang->hModule : NULL, pszName);
}

KWAPI HANDLE WINAPI KwLoadImage(HKWLANG hLang, LPCWSTR pszName, UINT uType, int cx, int cy, UINT fuLoad)
{
    return LoadImageW(hLang ? hLang->hModule : NULL, pszName, uType, cx, cy, fuLoad);
}

KWAPI struct _IMAGELIST *WINAPI KwImageList_LoadImage(HKWLANG hLang, LPCWSTR pszBitmap, int cx, int cGrow,
                                                      COLORREF crMask, UINT uType, UINT uFlags)
{
    return ImageList_LoadImageW(hLang ? hLang->hModule : NULL, pszBitmap, cx, cGrow, crMask, uType, uFlags);
}

KWAPI HCURSOR WINAPI KwLoadCursor(HKWLANG hLang, LPCWSTR pszName)
{
    if (hLang)
        return LoadCursorW(hLang->hModule, pszName);
    // Predefined system cursors start at 0x7F00, the arrow. Without an object, lower ids and text
    // names are looked up in the kernel's own module.
    if (IS_INTRESOURCE(pszName) && (ULONG_PTR)pszName >= 0x7F00)
        return LoadCursorW(NULL, pszName);
    return LoadCursorW(g_hKwKernelInstance, pszName);
}

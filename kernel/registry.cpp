// Registry and COM registration helpers shared by the library and the module's COM server.
#include "kernel/kernel.h"
#include "kernel/registry_internal.h"

#include <objbase.h>
#include <stdio.h>
#include <wchar.h>

// Reads, writes and deletes registry keys for the library, and registers COM servers either by
// writing the CLSID entry directly or by loading a module and calling its own entry point.
// Unregistering a class goes through the same recursive delete that is exported, and a module is
// loaded only after its version resource has declared self-registration. The two key paths are
// plain pointers read at each call, so redirecting them changes where later locale and Explorer
// lookups go.
LPCWSTR g_pszKwSharedInfoKey = KW_MAKER_KEY L"\\Shared Information";
LPCWSTR g_pszKwExplorerAdvancedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

// Returns -1 when the key cannot be opened, but 0 when it opens and the query fails. maxNameLength
// includes the terminator: a longest name of 12 characters gives 13, and both failures give 1.
KWAPI int WINAPI KwRegGetSubKeyCount(HKEY root, LPCWSTR path, DWORD *maxNameLength)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        if (maxNameLength) *maxNameLength = 1;
        return -1;
    }
    DWORD count = 0, longest = 0;
    LONG err = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (err != ERROR_SUCCESS) {
        count = 0;
        longest = 0;
    }
    if (maxNameLength) *maxNameLength = longest + 1;
    return (int)count;
}

namespace {

typedef LONG(NTAPI *NtDeleteKeyProc)(HANDLE);
typedef ULONG(NTAPI *RtlNtStatusToDosErrorProc)(LONG);

// A registry link (REG_LINK "SymbolicLinkValue") opened as itself.
bool IsLink(HKEY key)
{
    DWORD type = 0;
    // The data pointer is null because only the type matters. The handle must come from an open
    // with REG_OPTION_OPEN_LINK; otherwise it stands for the link's target and this value is not
    // the link's own.
    LONG err = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr);
    return (err == ERROR_SUCCESS || err == ERROR_MORE_DATA) && type == REG_LINK;
}

// Deletes the key behind an open handle, not what it may point at.
LONG DeleteOpenKey(HKEY key)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    NtDeleteKeyProc del = ntdll ? (NtDeleteKeyProc)(void *)GetProcAddress(ntdll, "NtDeleteKey") : nullptr;
    RtlNtStatusToDosErrorProc toDos =
        ntdll ? (RtlNtStatusToDosErrorProc)(void *)GetProcAddress(ntdll, "RtlNtStatusToDosError") : nullptr;
    if (!del || !toDos)
        return ERROR_CALL_NOT_IMPLEMENTED;
    LONG status = del(key);
    // NT status codes are negative for errors, so zero and above is success; the rest become the
    // Win32 codes that callers compare with.
    return status >= 0 ? ERROR_SUCCESS : (LONG)toDos(status);
}

} // namespace

// Deletes the key and everything below it. Sub-keys are always taken from index 0: deleting
// while walking a rising index would skip every other key. Keys are opened as links: a link is
// deleted itself and never followed, so nothing outside the named tree goes.
KWAPI LONG WINAPI KwRegDeleteKey(HKEY root, LPCWSTR path)
{
    // No path would name the root itself and wipe everything below it.
    if (!path || !path[0]) return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    // KEY_READ serves the enumeration and the link test, while DELETE is the right NtDeleteKey
    // needs on this handle.
    LONG err = RegOpenKeyExW(root, path, REG_OPTION_OPEN_LINK, KEY_READ | KEY_WRITE | DELETE, &key);
    if (err != ERROR_SUCCESS) return err;
    if (IsLink(key)) {
        err = DeleteOpenKey(key);
        RegCloseKey(key);
        return err;
    }
    // A key name has at most 255 characters, so 256 leaves room for the terminator.
    WCHAR name[256];
    for (;;) {
        // RegEnumKeyExW overwrites length with the size of the name it returned, so it must be
        // reset on every pass or a longer next name would not fit.
        DWORD length = ARRAYSIZE(name);
        LONG e = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (e != ERROR_SUCCESS) break;   // none left (or unreadable: the delete below reports it)
        e = KwRegDeleteKey(key, name);
        if (e != ERROR_SUCCESS) break;   // a sub-key that cannot go: do not spin on it
    }
    // If a sub-key is still there, deleting the parent fails and that error reaches the caller.
    // Sub-keys already removed stay removed.
    err = DeleteOpenKey(key);
    RegCloseKey(key);
    return err;
}

namespace {

LONG SetText(HKEY key, LPCWSTR name, LPCWSTR text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE *)text, (DWORD)((wcslen(text) + 1) * sizeof(WCHAR)));
}

} // namespace

// Every argument and path check comes before the first registry write, so those failures leave
// nothing behind. A failure during the writes does not undo the values already stored.
KWAPI HRESULT WINAPI KwRegisterServer(HINSTANCE instance, REFCLSID clsid, LPCWSTR className, BOOL reg)
{
    // The braced form has 38 characters plus the terminator, so 40 is enough.
    WCHAR clsidText[40];
    if (StringFromGUID2(clsid, clsidText, ARRAYSIZE(clsidText)) == 0) return E_FAIL;
    // A cut or empty module path would register a server that cannot be loaded.
    WCHAR path[MAX_PATH + 1] = {0};
    if (reg) {
        DWORD n = GetModuleFileNameW(instance, path, MAX_PATH + 1);
        if (n == 0 || n >= MAX_PATH) return E_FAIL;
        path[n] = 0;
    }
    HKEY classes = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_ALL_ACCESS, &classes) != ERROR_SUCCESS) return E_FAIL;
    if (!reg) {
        // The result is ignored: unregistering a class that has no key also ends in S_OK.
        KwRegDeleteKey(classes, clsidText);
        RegCloseKey(classes);
        return S_OK;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(classes, clsidText, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        RegCloseKey(classes);
        return E_FAIL;
    }
    // err keeps the first failure. Once it is set the later values are skipped, but both handles
    // are still closed below. A null className leaves the default value unwritten and is no error.
    LONG err = className ? SetText(key, nullptr, className) : ERROR_SUCCESS;
    HKEY server = nullptr;
    LONG e = RegCreateKeyExW(key, L"InProcServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server, nullptr);
    if (e == ERROR_SUCCESS) {
        if (err == ERROR_SUCCESS) err = SetText(server, nullptr, path);
        if (err == ERROR_SUCCESS) err = SetText(server, L"ThreadingModel", L"Both");
        RegCloseKey(server);
    } else if (err == ERROR_SUCCESS) {
        err = e;
    }
    RegCloseKey(key);
    RegCloseKey(classes);
    return err == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// Returns 0 for a missing key, a missing value or a value of another type, so a stored 0 cannot be
// told apart from no setting.
KWAPI DWORD WINAPI KwGetLocale(void)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_pszKwSharedInfoKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExW(key, L"Locale", nullptr, &type, (BYTE *)&value, &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

// Creates the key if needed. It lies in the machine hive, so a caller without write access there
// gets E_FAIL.
KWAPI HRESULT WINAPI KwSetLocale(DWORD locale)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, g_pszKwSharedInfoKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    LONG err = RegSetValueExW(key, L"Locale", 0, REG_DWORD, (const BYTE *)&locale, sizeof(locale));
    RegCloseKey(key);
    return err == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// Extensions count as hidden unless a proper DWORD 0 was read; a missing key, a missing value or a
// wrong type all give TRUE.
KWAPI BOOL WINAPI KwIsExplorerFileExtHidden(void)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, g_pszKwExplorerAdvancedKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return TRUE;
    DWORD value = 1, type = 0, size = sizeof(value);
    LONG err = RegQueryValueExW(key, L"HideFileExt", nullptr, &type, (BYTE *)&value, &size);
    RegCloseKey(key);
    return !(err == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value == 0);
}

// Whether the user may write to the machine hive: a marker key is created there and removed at once.
KWAPI BOOL WINAPI KwIsPowerUser(void)
{
    WCHAR path[MAX_PATH];
    _snwprintf(path, MAX_PATH, L"SOFTWARE\\Microsoft\\%s\\CurrentVersion\\~KwTestLoginPrivilege",
               KwIsWin95() ? L"Windows" : L"Windows NT");
    // _snwprintf writes no terminator when the text fills the buffer, so the last element is set
    // by hand.
    path[MAX_PATH - 1] = 0;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    return TRUE;
}

// S_OK means the OLESelfRegister string exists, whatever its text. E_NOTIMPL means version data
// was read without finding it, and E_FAIL that there was no path or no readable version data.
KWAPI HRESULT WINAPI KwSelfRegister_IsSupported(LPCWSTR path)
{
    if (!path || !path[0]) return E_FAIL;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (!size) return E_FAIL;
    BYTE *info = (BYTE *)HeapAlloc(GetProcessHeap(), 0, size);
    if (!info) return E_OUTOFMEMORY;
    HRESULT hr = E_FAIL;
    if (GetFileVersionInfoW(path, 0, size, info)) {
        hr = E_NOTIMPL;
        WORD *translation = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void **)&translation, &length) && translation &&
            length >= 2 * sizeof(WORD)) {
            // Only the first language and code page pair is tried. A pair of 0x0409 and 0x04B0
            // asks for \StringFileInfo\040904B0\OLESelfRegister.
            WCHAR query[64];
            _snwprintf(query, ARRAYSIZE(query), L"\\StringFileInfo\\%04hX%04hX\\OLESelfRegister", translation[0],
                       translation[1]);
            query[ARRAYSIZE(query) - 1] = 0;
            void *value = nullptr;
            if (VerQueryValueW(info, query, &value, &length)) hr = S_OK;
        }
    }
    // translation and value point into this block, so it can be freed only after the last query.
    HeapFree(GetProcessHeap(), 0, info);
    return hr;
}

namespace {

// "C:\..." or "\\server\share\...": a relative name would load whatever the search path finds.
bool IsAbsolutePath(LPCWSTR path)
{
    if (!path) return false;
    auto sep = [](WCHAR c) { return c == L'\\' || c == L'/'; };
    // The tests run left to right and stop at the first mismatch, so a short text such as "C" is
    // never read past its terminator.
    if (((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':' &&
        sep(path[2]))
        return true;
    return sep(path[0]) && sep(path[1]) && path[2] && !sep(path[2]);
}

} // namespace

KWAPI HRESULT WINAPI KwSelfRegister_Register(LPCWSTR path, BOOL unregister)
{
    // A null or empty path passes this test on purpose of the next call, which answers it with
    // E_FAIL.
    if (path && path[0] && !IsAbsolutePath(path)) return E_INVALIDARG;
    HRESULT hr = KwSelfRegister_IsSupported(path);
    if (hr != S_OK) return hr;
    UINT oldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    // With this flag the module's own folder is searched for the DLLs it depends on. The flag is
    // defined for absolute paths only, which the check above ensures.
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error mode belongs to the whole process, so it is restored before the module's entry
    // point runs.
    SetErrorMode(oldMode);
    if (!module) return E_FAIL;
    typedef HRESULT(STDAPICALLTYPE * EntryProc)(void);
    EntryProc entry = (EntryProc)(void *)GetProcAddress(module, unregister ? "DllUnregisterServer"
                                                                            : "DllRegisterServer");
    // The entry point's own result is passed on. It must run before FreeLibrary, which may unmap
    // its code.
    hr = entry ? entry() : E_NOTIMPL;
    FreeLibrary(module);
    return hr;
}

// Writes 36 lower-case characters without braces. A buffer needs 37 elements for the full text; a
// shorter one gets a cut, terminated text and still S_OK.
KWAPI HRESULT WINAPI KwGuidToString(const GUID *guid, LPWSTR buffer, int length)
{
    if (!guid || !buffer || length <= 0) return E_INVALIDARG;
    WCHAR text[40];
    _snwprintf(text, ARRAYSIZE(text), L"%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x", (unsigned)guid->Data1,
               (unsigned)guid->Data2, (unsigned)guid->Data3, (unsigned)((guid->Data4[0] << 8) | guid->Data4[1]),
               guid->Data4[2], guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
    text[ARRAYSIZE(text) - 1] = 0;
    lstrcpynW(buffer, text, length);
    return S_OK;
}

// Reads the form KwGuidToString writes; a leading brace fails. The result is touched only when all
// ten fields were read, and text after the last field is ignored.
KWAPI HRESULT WINAPI KwGuidFromString(LPCWSTR text, GUID *guid)
{
    if (!text || !guid) return E_FAIL;
    unsigned d1 = 0, d2 = 0, d3 = 0, d4 = 0, b[6] = {0};
    if (swscanf(text, L"%08x-%04x-%04x-%04x-%02x%02x%02x%02x%02x%02x", &d1, &d2, &d3, &d4, &b[0], &b[1], &b[2],
                &b[3], &b[4], &b[5]) != 10)
        return E_FAIL;
    guid->Data1 = d1;
    guid->Data2 = (WORD)d2;
    guid->Data3 = (WORD)d3;
    // The fourth group is one number holding two bytes, high byte first: c001 becomes 0xC0 and
    // 0x01.
    guid->Data4[0] = (BYTE)(d4 >> 8);
    guid->Data4[1] = (BYTE)d4;
    for (int i = 0; i < 6; ++i) guid->Data4[2 + i] = (BYTE)b[i];
    return S_OK;
}

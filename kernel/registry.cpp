// Registry and COM registration helpers shared by the library and the module's COM server.
#include "kernel/kernel.h"

#include <objbase.h>
#include <wchar.h>

namespace {

const WCHAR kSharedKey[] = L"Software\\Zelvane Media Software\\Shared Information";

}  // namespace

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

// Deletes the key and everything below it. Sub-keys are always taken from index 0: deleting
// while walking a rising index would skip every other key.
KWAPI LONG WINAPI KwRegDeleteKey(HKEY root, LPCWSTR path)
{
    HKEY key = nullptr;
    LONG err = RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WRITE, &key);
    if (err != ERROR_SUCCESS) return err;
    WCHAR name[256];
    for (;;) {
        DWORD length = ARRAYSIZE(name);
        LONG e = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (e != ERROR_SUCCESS) break;   // none left (or unreadable: the delete below reports it)
        e = KwRegDeleteKey(key, name);
        if (e != ERROR_SUCCESS) break;   // a sub-key that cannot go: do not spin on it
    }
    RegCloseKey(key);
    return RegDeleteKeyW(root, path);
}

KWAPI HRESULT WINAPI KwRegisterServer(HINSTANCE instance, REFCLSID clsid, LPCWSTR className, BOOL reg)
{
    WCHAR clsidText[40];
    if (StringFromGUID2(clsid, clsidText, ARRAYSIZE(clsidText)) == 0) return E_FAIL;
    HKEY classes = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_ALL_ACCESS, &classes) != ERROR_SUCCESS) return E_FAIL;
    if (!reg) {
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
    if (className)
        RegSetValueExW(key, nullptr, 0, REG_SZ, (const BYTE *)className,
                       (DWORD)((wcslen(className) + 1) * sizeof(WCHAR)));
    HKEY server = nullptr;
    if (RegCreateKeyExW(key, L"InProcServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server, nullptr) ==
        ERROR_SUCCESS) {
        WCHAR path[MAX_PATH] = {0};
        DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
        RegSetValueExW(server, nullptr, 0, REG_SZ, (const BYTE *)path, (n + 1) * sizeof(WCHAR));
        static const WCHAR both[] = L"Both";
        RegSetValueExW(server, L"ThreadingModel", 0, REG_SZ, (const BYTE *)both, sizeof(both));
        RegCloseKey(server);
    }
    RegCloseKey(key);
    RegCloseKey(classes);
    return S_OK;
}

KWAPI DWORD WINAPI KwGetLocale(void)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, type = 0, size = sizeof(value);
    if (RegQueryValueExW(key, L"Locale", nullptr, &type, (BYTE *)&value, &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

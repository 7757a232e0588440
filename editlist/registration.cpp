// Registry entries that make the host find the plug-in, and removing a product's settings.
#include "editlist/editlist.h"

#include <wchar.h>

namespace {

const WCHAR kPlugInsKey[] = L"Software\\MIDI Plugins";
const WCHAR kMakerKey[] = L"Software\\Zelvane Media Software";

}  // namespace

HRESULT EditListPlugIn_RegisterMidiPlugin(BOOL reg, REFCLSID clsid, LPCWSTR name, DWORD type)
{
    HRESULT hr = KwRegisterServer(g_hEditListInstance, clsid, name, reg);
    if (FAILED(hr)) return hr;
    WCHAR clsidText[40];
    if (StringFromGUID2(clsid, clsidText, ARRAYSIZE(clsidText)) == 0) return E_FAIL;
    HKEY parent = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPlugInsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent,
                        nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    hr = S_OK;
    if (reg) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(parent, clsidText, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            RegCloseKey(parent);
            return E_FAIL;
        }
        LPCWSTR text = name ? name : L"";
        // A value that could not be written is a failed registration, not a success.
        if (RegSetValueExW(key, nullptr, 0, REG_SZ, (const BYTE *)text, (DWORD)((wcslen(text) + 1) * sizeof(WCHAR))) !=
                ERROR_SUCCESS ||
            RegSetValueExW(key, L"Type", 0, REG_DWORD, (const BYTE *)&type, sizeof(type)) != ERROR_SUCCESS)
            hr = E_FAIL;
        RegCloseKey(key);
    } else {
        KwRegDeleteKey(parent, clsidText);
    }
    RegCloseKey(parent);
    if (KwRegGetSubKeyCount(HKEY_LOCAL_MACHINE, kPlugInsKey, nullptr) == 0)
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPlugInsKey);
    return hr;
}

HRESULT EditListPage_RegisterServer(BOOL reg, LPCWSTR name, REFCLSID clsid)
{
    return KwRegisterServer(g_hEditListInstance, clsid, name, reg);
}

HRESULT EditList_DeleteProductSettings(LPCWSTR product)
{
    // An empty name, or one that climbs or reaches into the shared key, would take the
    // maker's whole key (with the shared "Locale" and "HelpFolder") along.
    if (!product || !product[0] || wcschr(product, L'\\') || _wcsicmp(product, L"Shared Information") == 0)
        return E_INVALIDARG;
    WCHAR path[MAX_PATH + 64];
    if (wcslen(product) > MAX_PATH) return E_INVALIDARG;
    KwPrintF(path, L"%s\\%s", kMakerKey, product);
    KwRegDeleteKey(HKEY_LOCAL_MACHINE, path);
    KwRegDeleteKey(HKEY_CURRENT_USER, path);
    return 0;
}

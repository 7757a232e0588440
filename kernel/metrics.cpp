// Registry-backed settings: numbered values of one product and version in a machine-wide
// and a per-user key; a negative id addresses the machine half.
#include "kernel/kernel.h"

#include <stdio.h>
#include <stdlib.h>

struct tKWMETRIC {
    WCHAR szMachinePath[MAX_PATH];
    HKEY  hMachineKey;
    WCHAR szUserPath[MAX_PATH];
    HKEY  hUserKey;
};

namespace {

// The default set (-1) is never opened by the library and reads as a null set.
HKWMETRIC g_hDefaultMetric;

HKWMETRIC Resolve(HKWMETRIC hMetric)
{
    return hMetric == KW_METRIC_DEFAULT ? g_hDefaultMetric : hMetric;
}

HKEY KeyFor(HKWMETRIC hMetric, int iId)
{
    hMetric = Resolve(hMetric);
    if (!hMetric)
        return NULL;
    return iId < 0 ? hMetric->hMachineKey : hMetric->hUserKey;
}

void ValueName(WCHAR *psz, WCHAR chPrefix, int iId)
{
    unsigned id = iId < 0 ? 0u - (unsigned)iId : (unsigned)iId;
    _snwprintf(psz, 16, L"%c%u", chPrefix, id);
    psz[15] = 0;
}

} // namespace

KWAPI HRESULT WINAPI KwMetric_Open(HKWMETRIC *phMetric, LPCWSTR pszProduct, DWORD dwVersion, LPCWSTR pszSubName)
{
    if (!phMetric)
        return E_INVALIDARG;
    *phMetric = NULL;
    if (!pszProduct)
        return E_INVALIDARG;
    HKWMETRIC h = (HKWMETRIC)calloc(1, sizeof(tKWMETRIC));
    if (!h)
        return E_OUTOFMEMORY;
    int major = (int)(dwVersion >> 24), minor = (int)((dwVersion >> 16) & 0xFF);
    if (pszSubName)
        _snwprintf(h->szMachinePath, MAX_PATH, L"Software\\Zelvane Media Software\\%s\\%d.%d\\Metrics\\%s",
                   pszProduct, major, minor, pszSubName);
    else
        _snwprintf(h->szMachinePath, MAX_PATH, L"Software\\Zelvane Media Software\\%s\\%d.%d\\Metrics",
                   pszProduct, major, minor);
    h->szMachinePath[MAX_PATH - 1] = 0;
    lstrcpyW(h->szUserPath, h->szMachinePath);
    if (RegCreateKeyW(HKEY_LOCAL_MACHINE, h->szMachinePath, &h->hMachineKey) != ERROR_SUCCESS)
        h->hMachineKey = NULL;
    if (RegCreateKeyW(HKEY_CURRENT_USER, h->szUserPath, &h->hUserKey) != ERROR_SUCCESS)
        h->hUserKey = NULL;
    *phMetric = h;
    return S_OK;
}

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

KWAPI DWORD WINAPI KwGetMetricBinary(HKWMETRIC hMetric, int iId, void *pBuf, DWORD cbBuf)
{
    if (!pBuf)
        return 0;
    HKEY hKey = KeyFor(hMetric, iId);
    WCHAR szName[16];
    ValueName(szName, L'B', iId);
    DWORD type = 0, cb = cbBuf;
    if (!hKey || RegQueryValueExW(hKey, szName, NULL, &type, (BYTE *)pBuf, &cb) != ERROR_SUCCESS
        || type != REG_BINARY || cb > cbBuf)
        cb = 0;
    ZeroMemory((BYTE *)pBuf + cb, cbBuf - cb);
    return cb;
}

KWAPI HRESULT WINAPI KwSetMetricBinary(HKWMETRIC hMetric, int iId, const void *pData, DWORD cbData)
{
    HKEY hKey = KeyFor(hMetric, iId);
    WCHAR szName[16];
    ValueName(szName, L'B', iId);
    if (!hKey || (!pData && cbData)
        || RegSetValueExW(hKey, szName, 0, REG_BINARY, (const BYTE *)pData, cbData) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

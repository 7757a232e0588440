// Starting and stopping the kernel library with the module that contains it.
#include "kernel/kernel.h"
#include "kernel/printf_internal.h"

HINSTANCE g_hKwKernelInstance;
HKWLANG g_hKwKernelLang;

KWAPI BOOL WINAPI KwKernel_Initialize(HINSTANCE hInstance)
{
    // Timer start (and its companion step) come first once the timer exists.
    // Windows 9x flag: set here from KwIsWin95 once the OS tests exist.
    g_hKwKernelInstance = hInstance;
    // CPU support word, host cursor base / process module / splash window and
    // monitor functions start here in that order, before the UI colour defaults.
    KwUIColors_Reset(TRUE);

    HRESULT hr = E_OUTOFMEMORY;
    if (KwPrintF_CreateTokenList()) {
        hr = g_hKwKernelLang ? S_OK : KwLang_Open(&g_hKwKernelLang, hInstance, 0, 0);
        if (SUCCEEDED(hr))
            hr = KwLang_GetInternationals(NULL, 0);
    }

    // The timer's late start runs here in every case.
    return SUCCEEDED(hr);
}

KWAPI BOOL WINAPI KwKernel_DllAttach(HINSTANCE hInstance)
{
    // The module attaches whatever the kernel start gave.
    KwKernel_Initialize(hInstance);
    return TRUE;
}

KWAPI BOOL WINAPI KwKernel_Terminate(HINSTANCE hInstance)
{
    HKWLANG lang = g_hKwKernelLang;
    g_hKwKernelLang = NULL;
    KwLang_Close(lang);
    KwPrintF_DestroyTokenList();
    // The monitor functions stop here, before the cached brushes, pens and fonts go.
    KwUIObjects_FreeAll();
    // The cached cursors are released here.
    g_hKwKernelInstance = NULL;
    return TRUE;
}

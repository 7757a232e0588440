// Starting and stopping the kernel library with the module that contains it.
#include "kernel/kernel.h"
#include "kernel/printf_internal.h"

HINSTANCE g_hKwKernelInstance;
HKWLANG g_hKwKernelLang;

KWAPI BOOL WINAPI KwKernel_Initialize(HINSTANCE hInstance)
{
    KwTimer_Initialize();
    KwTimer_InitializeStub();
    // Windows 9x flag: set here from KwIsWin95 once the OS tests exist.
    g_hKwKernelInstance = hInstance;
    // CPU support word, host cursor base / process module / splash window start
    // here in that order, before the monitor functions.
    KwMonitor_Initialize(hInstance);
    KwUIColors_Reset(TRUE);

    HRESULT hr = E_OUTOFMEMORY;
    if (KwPrintF_CreateTokenList()) {
        hr = g_hKwKernelLang ? S_OK : KwLang_Open(&g_hKwKernelLang, hInstance, 0, 0);
        if (SUCCEEDED(hr))
            hr = KwLang_GetInternationals(NULL, 0);
    }

    // The timer's late start runs in every case.
    KwTimer_LateInitialize();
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
    KwMonitor_Terminate(hInstance);
    KwUIObjects_FreeAll();
    // The cached cursors are released here.
    g_hKwKernelInstance = NULL;
    return TRUE;
}

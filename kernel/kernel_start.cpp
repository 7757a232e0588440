// Starting and stopping the kernel library with the module that contains it.
#include "kernel/kernel.h"
#include "kernel/kernel_start_internal.h"
#include "kernel/printf_internal.h"

HINSTANCE g_hKwKernelInstance;
HKWLANG g_hKwKernelLang;

HINSTANCE g_hKwProcessModule;
int g_iKwHostCursorBase = 100;
BOOL g_bKwWin95;
HWND g_hKwSplash;

KWAPI BOOL WINAPI KwKernel_Initialize(HINSTANCE hInstance)
{
    KwTimer_Initialize();
    KwTimer_InitializeStub();
    g_bKwWin95 = KwIsWin95();
    g_hKwKernelInstance = hInstance;
    KwGetCPUSupport(0);   // computed here at the latest, on the loader's thread
    g_iKwHostCursorBase = 100;
    g_hKwProcessModule = GetModuleHandleW(NULL);
    g_hKwSplash = NULL;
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
    KwFreeUICursors();
    g_hKwKernelInstance = NULL;
    return TRUE;
}

KWAPI LRESULT WINAPI KwKernel_UserPrefChanges(HWND, UINT uMsg, WPARAM, LPARAM)
{
    switch (uMsg) {
    case WM_SYSCOLORCHANGE:
        KwDisplay_Retest();
        KwUIColors_Reset(FALSE);   // drop the brushes and pens of the old colours
        KwUIColors_Reset(TRUE);
        break;
    case WM_DISPLAYCHANGE:
        KwDisplay_Retest();
        break;
    }
    return 0;
}

KWAPI HWND WINAPI KwKernel_SetSplash(HWND hSplash)
{
    g_hKwSplash = hSplash;
    return hSplash;
}

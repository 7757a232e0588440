// Visual styles through "UxTheme.dll", loaded at run time so that systems without it draw classically.
#include "kernel/kernel.h"
#include "kernel/xptheme_internal.h"

#include <stddef.h>
#include <string.h>

// Loads the theme library into a record of function pointers, opens one theme handle per control
// class and draws check boxes and radio buttons through it. XPTheme_Initialize fills the record
// and makes it the default that drawing uses; XPTheme_Handle_WM_THEMECHANGED closes the handles
// and opens them again if themes are on, and XPTheme_Cleanup gives everything back. Without a
// default record or a button theme, drawing falls back to the classic control.
XPTHEMEDATA g_KwKernelThemeData;
const wchar_t *g_pszKwThemeLibrary = L"UxTheme.dll";

namespace {

// Points at the record last initialised with success and owns nothing; Release clears it so that
// nobody draws through an emptied record.
XPTHEMEDATA *g_default;

// Button parts of the theme's class.
const int kPartRadioButton = 2;
const int kPartCheckBox = 3;

// The position is the index into hTheme, so the order has to match the XPTHEME_ constants:
// XPTHEME_BUTTON must reach "Button".
const wchar_t *const kClasses[XPTHEME_CLASSES] = {
    L"Window", L"Button", L"Rebar", L"Toolbar", L"Status", L"ListView", L"Header", L"Progress", L"Tab",
    L"Trackbar", L"Tooltip", L"TreeView", L"Spin", L"Scrollbar", L"Edit", L"ComboBox", L"ExplorerBar",
};

// In the order of the entry points in the record.
const char *const kEntryPoints[] = {
    "OpenThemeData", "CloseThemeData", "DrawThemeBackground", "DrawThemeText", "GetThemeBackgroundContentRect",
    "GetThemeBackgroundExtent", "GetThemePartSize", "GetThemeTextExtent", "GetThemeTextMetrics",
    "GetThemeBackgroundRegion", "HitTestThemeBackground", "DrawThemeEdge", "DrawThemeIcon", "IsThemePartDefined",
    "IsThemeBackgroundPartiallyTransparent", "GetThemeColor", "GetThemeMetric", "GetThemeMargins",
    "GetThemeString", "GetThemeBool", "GetThemeInt", "GetThemeEnumValue", "GetThemePosition", "GetThemeFont",
    "GetThemeRect", "GetThemeIntList", "GetThemePropertyOrigin", "SetWindowTheme", "GetThemeFilename",
    "GetThemeSysColor", "GetThemeSysColorBrush", "GetThemeSysBool", "GetThemeSysSize", "GetThemeSysFont",
    "GetThemeSysString", "GetThemeSysInt", "IsThemeActive", "IsAppThemed", "GetWindowTheme",
    "EnableThemeDialogTexture", "IsThemeDialogTextureEnabled", "GetThemeAppProperties", "SetThemeAppProperties",
    "GetCurrentThemeName", "GetThemeDocumentationProperty", "DrawThemeParentBackground", "EnableTheming",
};
const int kEntryCount = sizeof kEntryPoints / sizeof kEntryPoints[0];
static_assert(kEntryCount == 47, "one name per entry point");
// XPTheme_Initialize writes the 47 pointers as one array that begins at pfnOpenThemeData, so the
// last must lie 46 pointers further on. The check does not notice two names or fields that have
// changed places.
static_assert(offsetof(XPTHEMEDATA, pfnEnableTheming) - offsetof(XPTHEMEDATA, pfnOpenThemeData) ==
                  (kEntryCount - 1) * sizeof(FARPROC),
              "the entry points follow one another in the record");

FARPROC *EntrySlots(XPTHEMEDATA *data) { return reinterpret_cast<FARPROC *>(&data->pfnOpenThemeData); }

void CloseClassThemes(XPTHEMEDATA *data)
{
    // Has to run before FreeLibrary, because the close function lives in the module.
    for (HTHEME &theme : data->hTheme) {
        if (theme && data->pfnCloseThemeData)
            data->pfnCloseThemeData(theme);
        theme = NULL;
    }
    data->bActive = 0;
}

void OpenClassThemes(XPTHEMEDATA *data, HWND hwnd)
{
    // Calls through the pointer unchecked, so the record must be loaded. Its old handles must be
    // closed first, or they would be overwritten and lost.
    for (int i = 0; i < XPTHEME_CLASSES; ++i)
        data->hTheme[i] = data->pfnOpenThemeData(hwnd, kClasses[i]);
    data->bActive = 1;
}

// Closes the themes and frees the module of an initialised record, and empties it.
void Release(XPTHEMEDATA *data)
{
    CloseClassThemes(data);
    if (data->hModule)
        FreeLibrary(data->hModule);
    memset(data, 0, sizeof *data);
    if (g_default == data)
        g_default = NULL;
}

} // namespace

KWAPI HRESULT KWCDECL XPTheme_Initialize(XPTHEMEDATA *pData, HWND hwnd, BOOL bFollowSystem)
{
    if (!pData)
        return E_POINTER;
    // Saved because emptying the record wipes it.
    DWORD allow = pData->bAllow;
    // A record initialised again gives back what it holds first (a zero-filled one holds nothing).
    if (pData->hModule && pData->pfnCloseThemeData)
        Release(pData);
    memset(pData, 0, sizeof *pData);

    HMODULE module = LoadLibraryW(g_pszKwThemeLibrary);
    // 1 equals S_FALSE, a success code: a system without the library is no error, and the record
    // stays empty.
    if (!module)
        return 1;
    FARPROC *slots = EntrySlots(pData);
    for (int i = 0; i < kEntryCount; ++i) {
        slots[i] = GetProcAddress(module, kEntryPoints[i]);
        // One missing name refuses the library. hModule is set only after the loop, so a record
        // with a module has every pointer filled.
        if (!slots[i]) {
            FreeLibrary(module);
            memset(pData, 0, sizeof *pData);
            g_default = NULL;
            return E_UNEXPECTED;
        }
    }
    pData->hModule = module;

    DWORD props = pData->pfnGetThemeAppProperties();
    bool active = false;
    // Following the system only reads its settings. Otherwise the caller's bAllow decides, and
    // SetThemeAppProperties changes them for the whole process.
    if (bFollowSystem) {
        pData->bAllow = props != 0;
        active = pData->pfnIsThemeActive() && (props & STAP_ALLOW_CONTROLS);
    } else {
        pData->bAllow = allow;
        if (!allow) {
            pData->pfnSetThemeAppProperties(0);
        } else if (pData->pfnIsThemeActive()) {
            pData->pfnSetThemeAppProperties(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT);
            active = true;
        }
    }
    if (active)
        OpenClassThemes(pData, hwnd);
    g_default = pData;
    return 0;
}

KWAPI XPTHEMEDATA *KWCDECL XPTheme_GetDefault(void) { return g_default; }

KWAPI DWORD KWCDECL XPTheme_Default(DWORD dwAllow)
{
    XPTHEMEDATA *data = &g_KwKernelThemeData;
    if (data->hModule && data->pfnCloseThemeData)
        Release(data);
    memset(data, 0, sizeof *data);
    g_default = NULL;
    // Kept for a later XPTheme_Initialize on this record that does not follow the system; it reads
    // bAllow before clearing.
    data->bAllow = dwAllow;
    return dwAllow;
}

KWAPI XPTHEMEDATA *KWCDECL XPTheme_Cleanup(XPTHEMEDATA *pData)
{
    if (pData)
        Release(pData);
    return NULL;
}

KWAPI LRESULT KWCDECL XPTheme_Handle_WM_THEMECHANGED(XPTHEMEDATA *pData, HWND hwnd)
{
    if (!pData)
        pData = g_default;
    if (!pData)
        return 0;
    // Handles opened before the change are stale, so they go even when themes are now off.
    CloseClassThemes(pData);
    if (pData->hModule && pData->pfnIsThemeActive() && (pData->pfnGetThemeAppProperties() & STAP_ALLOW_CONTROLS))
        OpenClassThemes(pData, hwnd);
    return 0;
}

KWAPI HRESULT KWCDECL XPTheme_DrawFrameControl(HDC hdc, const RECT *prc, UINT uState)
{
    if (!hdc || !prc)
        return E_INVALIDARG;
    int part = (uState & DFCS_BUTTONRADIO) ? kPartRadioButton : kPartCheckBox;
    int state;
    // Inactive wins over pushed. The sum gives 1 for plain, 3 for pushed, 5 for checked and 7 for
    // both, the state numbers the theme uses for either part; its hot states are not produced.
    if (uState & DFCS_INACTIVE)
        state = (uState & DFCS_CHECKED) ? 8 : 4;
    else
        state = 1 + ((uState & DFCS_PUSHED) ? 2 : 0) + ((uState & DFCS_CHECKED) ? 4 : 0);

    const XPTHEMEDATA *data = g_default;
    if (data && data->hTheme[XPTHEME_BUTTON] && data->pfnDrawThemeBackground)
        return data->pfnDrawThemeBackground(data->hTheme[XPTHEME_BUTTON], hdc, part, state, prc, NULL);
    // No theme to draw with: the classic control, and S_FALSE to tell it apart.
    RECT rc = *prc;
    return DrawFrameControl(hdc, &rc, DFC_BUTTON, uState) ? S_FALSE : E_FAIL;
}

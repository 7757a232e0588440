// Help files named after the module (".hlp" WinHelp, ".chm" HTML Help), in the maker's shared
// help folder or beside the module, preferring a file localised for the kernel's language.
#include "kernel/kernel.h"
#include "kernel/help_internal.h"
#include "kernel/registry_internal.h"

#include <commctrl.h>
#include <htmlhelp.h>
#include <stdio.h>
#include <wchar.h>

// Builds help file paths from module names and opens help topics or popups with WinHelp or HTML
// Help. A path starts as a module's file name or the shared folder plus that name, gets the
// extension of the help kind, and is swapped for a localised file when one is found. The broader
// path builders combine the simpler ones and test for the file where their result promises it. The
// display calls use the path they are given or the one stored for the kind. The HTML Help library
// is loaded on first need, and its handle is shared by later calls until it is released.
KwHelpModuleFileNameProc g_pfnKwHelpModuleFileName = GetModuleFileNameW;
KwHelpWinHelpProc g_pfnKwHelpWinHelp = WinHelpW;
KwHelpHtmlHelpProc g_pfnKwHelpHtmlHelp;
LPCWSTR g_pszKwHelpHtmlHelpLibrary = L"HHCTRL.OCX";

namespace {

const int kPathCch = MAX_PATH;   // 259 characters and a terminator

// Indexed by kind, 0 or 1; an empty text means that no path is stored.
WCHAR g_szHelpPath[2][kPathCch];
HMODULE g_hHtmlHelp;

// Other kinds give NULL, which makes ReplaceExtension keep the module's own extension.
LPCWSTR KindExtension(int iKind)
{
    return iKind == 0 ? L".hlp" : iKind == 1 ? L".chm" : NULL;
}

// The '.' of the file name's extension, or its terminator.
LPWSTR ExtensionOf(LPWSTR pszPath)
{
    // Only the file name is searched, so the dot in "C:\My.App\tool" is not taken for an
    // extension.
    LPWSTR name = KwGetFileNamePtrW(pszPath);
    LPWSTR dot = wcsrchr(name ? name : pszPath, L'.');
    return dot ? dot : pszPath + wcslen(pszPath);
}

// Replaces the file name's extension; NULL keeps it. false when the result does not fit.
bool ReplaceExtension(LPWSTR pszPath, int cch, LPCWSTR pszExt)
{
    if (!pszExt)
        return true;
    LPWSTR dot = ExtensionOf(pszPath);
    // "C:\App\tool.dll" has its dot at index 11, so ".chm" needs 11 + 4 + 1 = 16 characters. The
    // path is unchanged when this fails.
    if ((dot - pszPath) + (int)wcslen(pszExt) + 1 > cch)
        return false;
    lstrcpyW(dot, pszExt);
    return true;
}

bool ModuleFileName(HMODULE hModule, LPWSTR pszDest)
{
    pszDest[0] = 0;
    DWORD n = g_pfnKwHelpModuleFileName ? g_pfnKwHelpModuleFileName(hModule, pszDest, kPathCch) : 0;
    // GetModuleFileNameW returns the buffer size when it cuts the name, and a cut name would lead
    // to the wrong help file.
    if (n == 0 || n >= (DWORD)kPathCch) {
        pszDest[0] = 0;
        return false;
    }
    return true;
}

bool IsDirectory(LPCWSTR pszPath)
{
    DWORD attr = GetFileAttributesW(pszPath);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Puts the localised variant of the help file into the path (capacity cch) when there is one.
bool LocalisedVariant(LPWSTR pszPath, int cch)
{
    WCHAR abbrev[16] = {0};
    if (!g_hKwKernelLang || !KwLang_GetLangAbbrev(g_hKwKernelLang, abbrev, ARRAYSIZE(abbrev)))
        return false;
    int cchAbbrev = (int)wcslen(abbrev);
    // The file without an abbreviation serves as the "enu" one, so there is nothing to look for.
    if (cchAbbrev == 0 || _wcsicmp(abbrev, L"enu") == 0)
        return false;
    int cchPath = (int)wcslen(pszPath);
    // cch is the caller's final capacity. A variant that would be cut on the way out is given up
    // here, and the plain path stays in use.
    if (cchPath + cchAbbrev + 1 > cch || cchPath + cchAbbrev + 1 > kPathCch)
        return false;

    WCHAR base[kPathCch], ext[kPathCch], candidate[kPathCch];
    lstrcpyW(base, pszPath);
    LPWSTR dot = ExtensionOf(base);
    // The extension must be saved before the next line cuts base at the dot.
    lstrcpyW(ext, dot);
    *dot = 0;
    // With "deu", "C:\App\tool.chm" becomes "C:\App\tooldeu.chm".
    _snwprintf(candidate, kPathCch, L"%s%s%s", base, abbrev, ext);
    candidate[kPathCch - 1] = 0;
    if (KwDoesFileExist(candidate)) {
        lstrcpyW(pszPath, candidate);
        return true;
    }

    // Another country's file of the same language: the abbreviation without its last letter.
    WCHAR shortAbbrev[16];
    // lstrcpynW counts the terminator, so a length of cchAbbrev drops the last letter: "deu"
    // becomes "de" and the search pattern "C:\App\toolde*.chm".
    lstrcpynW(shortAbbrev, abbrev, cchAbbrev);
    _snwprintf(candidate, kPathCch, L"%s%s%s%s", base, shortAbbrev, L"*", ext);
    candidate[kPathCch - 1] = 0;
    WIN32_FIND_DATAW fd;
    HANDLE hFind = FindFirstFileW(candidate, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // The search returns bare names, so the folder is taken from the original path. Only the
        // first match that is not a directory is considered, even if it turns out not to fit.
        WCHAR folder[kPathCch];
        lstrcpyW(folder, pszPath);
        *KwGetFileNamePtrW(folder) = 0;
        if ((int)(wcslen(folder) + wcslen(fd.cFileName)) + 1 <= cch) {
            _snwprintf(candidate, kPathCch, L"%s%s", folder, fd.cFileName);
            candidate[kPathCch - 1] = 0;
            lstrcpyW(pszPath, candidate);
            found = true;
        }
        break;
    } while (FindNextFileW(hFind, &fd));
    FindClose(hFind);
    return found;
}

// Cuts the path to cchBuf - 1 characters if need be and always terminates it.
void CopyOut(LPWSTR pszBuf, int cchBuf, LPCWSTR pszPath)
{
    lstrcpynW(pszBuf, pszPath, cchBuf);
}

bool SharedHelpFolder(LPWSTR pszFolder)
{
    pszFolder[0] = 0;
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_pszKwSharedInfoKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Registry text may be stored without a terminator. One character is held back so that it can
    // be added after the bytes read; a longer value makes the query fail.
    DWORD type = 0, cb = (kPathCch - 1) * sizeof(WCHAR);
    LONG err = RegQueryValueExW(key, L"HelpFolder", NULL, &type, (BYTE *)pszFolder, &cb);
    RegCloseKey(key);
    // Only plain text is accepted; a REG_EXPAND_SZ value is refused, as its variables are not
    // expanded here.
    if (err != ERROR_SUCCESS || type != REG_SZ) {
        pszFolder[0] = 0;
        return false;
    }
    pszFolder[cb / sizeof(WCHAR) < (DWORD)kPathCch ? cb / sizeof(WCHAR) : kPathCch - 1] = 0;
    return pszFolder[0] && IsDirectory(pszFolder);
}

// A pointer set from outside wins and keeps the library from being loaded. A failed load is not
// remembered, so the next call tries again.
KwHelpHtmlHelpProc HtmlHelpEntry(void)
{
    if (g_pfnKwHelpHtmlHelp)
        return g_pfnKwHelpHtmlHelp;
    if (!g_hHtmlHelp && g_pszKwHelpHtmlHelpLibrary)
        g_hHtmlHelp = LoadLibraryW(g_pszKwHelpHtmlHelpLibrary);
    if (!g_hHtmlHelp)
        return NULL;
    KwHelpHtmlHelpProc entry = (KwHelpHtmlHelpProc)(void *)GetProcAddress(g_hHtmlHelp, "HtmlHelpW");
    // A library without the entry is of no use, so it is let go rather than kept loaded.
    if (!entry)
        KwHelp_ReleaseHtmlHelp();
    return entry;
}

} // namespace

HMODULE KwHelp_HtmlHelpModule(void)
{
    return g_hHtmlHelp;
}

// Entry points fetched from the library are invalid after this. Clearing the handle makes a second
// call harmless.
void KwHelp_ReleaseHtmlHelp(void)
{
    if (g_hHtmlHelp)
        FreeLibrary(g_hHtmlHelp);
    g_hHtmlHelp = NULL;
}

KWAPI BOOL WINAPI KwHelp_CreateHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return FALSE;
    pszBuf[0] = 0;
    WCHAR path[kPathCch];
    if (!ModuleFileName(hInstance, path) || !ReplaceExtension(path, kPathCch, KindExtension(iKind)))
        return FALSE;
    // The result tells only whether a localised file was chosen. FALSE can come with a usable
    // path, so callers look at the buffer to see whether one was built.
    BOOL localised = LocalisedVariant(path, cchBuf);
    CopyOut(pszBuf, cchBuf, path);
    return localised;
}

KWAPI BOOL WINAPI KwHelp_CreateSharedHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return FALSE;
    pszBuf[0] = 0;
    WCHAR folder[kPathCch], module[kPathCch];
    if (!SharedHelpFolder(folder) || !ModuleFileName(hInstance, module))
        return FALSE;
    // The separator is added before the name: "D:\Help" and "C:\App\tool.dll" give
    // "D:\Help\tool.dll", then "D:\Help\tool.chm" for kind 1.
    if (!KwAddSlashToPathName(folder, kPathCch))
        return FALSE;
    LPCWSTR name = KwGetFileNamePtrW(module);
    if (wcslen(folder) + wcslen(name) + 1 > (size_t)kPathCch)
        return FALSE;
    lstrcatW(folder, name);
    if (!ReplaceExtension(folder, kPathCch, KindExtension(iKind)))
        return FALSE;
    LocalisedVariant(folder, cchBuf);
    CopyOut(pszBuf, cchBuf, folder);
    return TRUE;
}

KWAPI BOOL WINAPI KwHelp_CreateHelpFilePathEX(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf)
{
    if (KwHelp_CreateSharedHelpFilePath(iKind, hInstance, pszBuf, cchBuf))
        return TRUE;
    // Reached when the shared path cannot be built, not when its file is missing. The result then
    // has the other meaning, localised or not.
    return KwHelp_CreateHelpFilePath(iKind, hInstance, pszBuf, cchBuf);
}

KWAPI BOOL WINAPI KwHelp_CreateUnsharedHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return FALSE;
    // The result is ignored because it does not say whether the file exists; the next line tests
    // that.
    KwHelp_CreateHelpFilePath(iKind, hInstance, pszBuf, cchBuf);
    if (pszBuf[0] && KwDoesFileExist(pszBuf))
        return TRUE;
    pszBuf[0] = 0;

    // Beside the host executable.
    WCHAR path[kPathCch], module[kPathCch];
    if (!ModuleFileName(NULL, path) || !ModuleFileName(hInstance, module))
        return FALSE;
    *KwGetFileNamePtrW(path) = 0;
    LPCWSTR name = KwGetFileNamePtrW(module);
    if (wcslen(path) + wcslen(name) + 1 > (size_t)kPathCch)
        return FALSE;
    lstrcatW(path, name);
    // Unlike KindExtension, every kind but 1 means ".hlp" here.
    if (!ReplaceExtension(path, kPathCch, iKind == 1 ? L".chm" : L".hlp"))
        return FALSE;
    LocalisedVariant(path, cchBuf);
    CopyOut(pszBuf, cchBuf, path);
    // The test uses the caller's buffer, so a path cut by CopyOut is judged as the caller sees it.
    // On FALSE the path tried last stays there.
    return KwDoesFileExist(pszBuf);
}

KWAPI BOOL WINAPI KwHelp_CreatePluginHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf,
                                                  BOOL bPreferShared)
{
    if (!pszBuf || cchBuf <= 0)
        return FALSE;
    if (bPreferShared) {
        // The shared builder succeeds without looking for the file, so it needs the extra test;
        // the unshared one returns TRUE only for an existing file. The fallbacks' results are
        // ignored because the check at the end covers both orders.
        if (!KwHelp_CreateSharedHelpFilePath(iKind, hInstance, pszBuf, cchBuf) || !KwDoesFileExist(pszBuf))
            KwHelp_CreateUnsharedHelpFilePath(iKind, hInstance, pszBuf, cchBuf);
    } else if (!KwHelp_CreateUnsharedHelpFilePath(iKind, hInstance, pszBuf, cchBuf)) {
        KwHelp_CreateSharedHelpFilePath(iKind, hInstance, pszBuf, cchBuf);
    }
    if (pszBuf[0] && KwDoesFileExist(pszBuf))
        return TRUE;
    pszBuf[0] = 0;
    return FALSE;
}

KWAPI BOOL WINAPI KwHelp_SetHelpFilePath(int iKind, LPCWSTR pszPath)
{
    if (iKind != 0 && iKind != 1)
        return FALSE;
    // NULL clears the stored path; one longer than 259 characters is cut.
    lstrcpynW(g_szHelpPath[iKind], pszPath ? pszPath : L"", kPathCch);
    return TRUE;
}

KWAPI BOOL WINAPI KwHelp_GetHelpFilePath(int iKind, LPWSTR pszBuf, int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return FALSE;
    pszBuf[0] = 0;
    if (iKind != 0 && iKind != 1)
        return FALSE;
    // TRUE comes back even when nothing is stored; the buffer is then empty.
    lstrcpynW(pszBuf, g_szHelpPath[iKind], cchBuf);
    return TRUE;
}

KWAPI BOOL WINAPI KwHelp_ContextHelp(int iKind, HWND hwnd, DWORD_PTR dwData, UINT uCommand, LPCWSTR pszPath)
{
    if (!pszPath)
        pszPath = (iKind == 0 || iKind == 1) ? g_szHelpPath[iKind] : L"";
    // For these two WinHelp commands the file must exist, so closing help for a missing file does
    // not start the viewer. Other commands pass the path on unchecked.
    if (iKind == 0 && (uCommand == 0 || uCommand == HELP_QUIT) && !KwDoesFileExist(pszPath))
        return FALSE;
    if (!pszPath[0])
        return FALSE;
    if (iKind == 0)
        return g_pfnKwHelpWinHelp && g_pfnKwHelpWinHelp(hwnd, pszPath, uCommand, dwData) ? TRUE : FALSE;
    if (iKind == 1) {
        KwHelpHtmlHelpProc entry = HtmlHelpEntry();
        if (!entry)
            return FALSE;
        // The help window is given the desktop as its parent, not hwnd, which serves only WinHelp
        // here.
        HWND hHelp = entry(GetDesktopWindow(), pszPath, uCommand, dwData);
        if (!hHelp)
            return FALSE;
        // HtmlHelp's result is not a window for every command, so it is tested before being
        // raised.
        if (IsWindow(hHelp))
            BringWindowToTop(hHelp);
        return TRUE;
    }
    return FALSE;
}

KWAPI BOOL WINAPI KwHelp_ContextPopupHelp(int iKind, HWND hwnd, DWORD dwHelpId, int iCtrlId,
                                          const KwHelpIdPair *pTable, LPCWSTR pszPath)
{
    if (iKind != 0 && iKind != 1)
        return FALSE;
    if (!pszPath)
        pszPath = g_szHelpPath[iKind];
    if (!pszPath[0])
        return FALSE;
    // WinHelp without a table keeps this command. In the other cases a real control id is
    // required; 0 and -1, the usual id of static text, are refused.
    UINT uCommand = HELP_QUIT;
    if (iKind == 1 || pTable) {
        if (iCtrlId == 0 || iCtrlId == -1)
            return FALSE;
        uCommand = iKind == 0 ? HELP_CONTEXTPOPUP : HH_DISPLAY_TEXT_POPUP;
        if (pTable) {
            // A match replaces dwHelpId: with a row {100, 5001}, control 100 shows topic 5001.
            // Without a match the id passed in stays, and 0 means there is nothing to show.
            for (const KwHelpIdPair *p = pTable; p->dwCtrlId; ++p) {
                if (p->dwCtrlId == (DWORD)iCtrlId) {
                    dwHelpId = p->dwHelpId;
                    break;
                }
            }
        }
        if (dwHelpId == 0)
            return FALSE;
    } else {
        dwHelpId = 0;   // WinHelp without a table closes the viewer
    }

    if (iKind == 0)
        return g_pfnKwHelpWinHelp && g_pfnKwHelpWinHelp(hwnd, pszPath, uCommand, dwHelpId) ? TRUE : FALSE;

    // The 16 extra characters hold "::/Popup.txt" (12) and the terminator after a path of full
    // length. The popup texts come from that file inside the help file, selected by idString.
    WCHAR topic[kPathCch + 16];
    _snwprintf(topic, ARRAYSIZE(topic), L"%s::/Popup.txt", pszPath);
    topic[ARRAYSIZE(topic) - 1] = 0;
    HH_POPUP popup;
    ZeroMemory(&popup, sizeof(popup));
    popup.cbStruct = sizeof(popup);
    popup.idString = dwHelpId;
    GetCursorPos(&popup.pt);
    // In HH_POPUP, -1 asks for the default colours and, below, the default margins.
    popup.clrForeground = (COLORREF)-1;
    popup.clrBackground = (COLORREF)-1;
    SetRect(&popup.rcMargins, -1, -1, -1, -1);
    popup.pszFont = L"MS Shell Dlg, 8";
    KwHelpHtmlHelpProc entry = HtmlHelpEntry();
    if (!entry)
        return FALSE;
    HWND hPopup = entry(hwnd, topic, HH_DISPLAY_TEXT_POPUP, (DWORD_PTR)&popup);
    // Focus is set to the owner after the call, whether or not the popup appeared.
    if (hwnd)
        SetFocus(hwnd);
    return hPopup != NULL;
}

// Works in this process only: the toolbar messages carry pointers, which the system does not
// translate for another process.
KWAPI BOOL WINAPI KwHelp_HitTestToolbar(HWND hToolbar, HELPINFO *pInfo)
{
    if (!hToolbar || !pInfo || !IsWindow(hToolbar))
        return FALSE;
    POINT pt = pInfo->MousePos;
    // MousePos is in screen coordinates, while the item rectangles are relative to the toolbar's
    // client area.
    ScreenToClient(hToolbar, &pt);
    int count = (int)SendMessageW(hToolbar, TB_BUTTONCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        TBBUTTON button;
        ZeroMemory(&button, sizeof(button));
        // Hidden buttons are skipped, so they never supply the id. When no button matches, iCtrlId
        // keeps its old value.
        if (!SendMessageW(hToolbar, TB_GETBUTTON, (WPARAM)i, (LPARAM)&button) || (button.fsState & TBSTATE_HIDDEN))
            continue;
        RECT rc;
        if (SendMessageW(hToolbar, TB_GETITEMRECT, (WPARAM)i, (LPARAM)&rc) && PtInRect(&rc, pt)) {
            pInfo->iCtrlId = button.idCommand;
            return TRUE;
        }
    }
    return FALSE;
}

// Web page and mail helpers: the maker's web pages in the user's browser, files and messages
// handed to the user's mail program through Simple MAPI.
#include "kernel/kernel.h"
#include "kernel/web_mail_internal.h"

#include <shellapi.h>
#include <string.h>
#include <wchar.h>

namespace {

LPMAPISENDMAIL WINAPI LookupSendMail(HMODULE hMapi)
{
    return reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void *>(GetProcAddress(hMapi, "MAPISendMail")));
}

bool StartsWithNoCase(LPCWSTR psz, LPCWSTR pszPrefix, size_t *pcch)
{
    size_t n = wcslen(pszPrefix);
    if (_wcsnicmp(psz, pszPrefix, n) != 0)
        return false;
    *pcch = n;
    return true;
}

bool IsAsciiAlnum(WCHAR c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

// Skips "SMTP:" or "mailto:"; NULL for any other scheme-like prefix is left to the caller.
LPCWSTR BareMailAddress(LPCWSTR psz)
{
    size_t n;
    if (StartsWithNoCase(psz, L"SMTP:", &n) || StartsWithNoCase(psz, L"mailto:", &n))
        return psz + n;
    return psz;
}

} // namespace

KwShellExecuteProc g_pfnKwShellExecute = ShellExecuteW;
KwMapiLookupProc   g_pfnKwMapiLookup = LookupSendMail;
LPCWSTR            g_pszKwMapiLibrary = L"MAPI32.DLL";

LPCWSTR g_pszKwWebPageBase = L"https://www.zelvane.com/productinfo.asp?";
LPCWSTR g_pszKwWebProduct = L"Tovrin";
LPCWSTR g_pszKwSupportAddress = L"support@zelvane.com";

bool KwInternet_IsWebAddress(LPCWSTR psz)
{
    if (!psz)
        return false;
    size_t n;
    if (!StartsWithNoCase(psz, L"http://", &n) && !StartsWithNoCase(psz, L"https://", &n))
        return false;
    // The host: letters, digits, dots, hyphens, a port, or a bracketed address.
    LPCWSTR host = psz + n;
    if (!IsAsciiAlnum(*host) && *host != L'[' && *host < 0x80)
        return false;
    for (LPCWSTR p = host; *p && !wcschr(L"/?#", *p); ++p)
        if (!IsAsciiAlnum(*p) && !wcschr(L".-:[]", *p) && *p < 0x80)
            return false;
    for (LPCWSTR p = psz; *p; ++p) {
        WCHAR c = *p;
        if (c <= L' ' || c == 0x7F || wcschr(L"\"<>\\^`{|}", c))
            return false;
    }
    return true;
}

bool KwInternet_IsMailAddress(LPCWSTR psz)
{
    // A cut address would name another recipient: longer ones are not passed on.
    if (!psz || wcslen(psz) > 250)
        return false;
    LPCWSTR bare = BareMailAddress(psz);
    LPCWSTR at = wcschr(bare, L'@');
    if (!at || at == bare || !at[1] || wcschr(at + 1, L'@'))
        return false;
    for (LPCWSTR p = bare; p < at; ++p) {
        WCHAR c = *p;
        if (!IsAsciiAlnum(c) && !wcschr(L".!#$%&'*+-/=?^_`{|}~", c) && c < 0x80)
            return false;
    }
    if (*bare == L'.' || at[-1] == L'.')
        return false;
    for (LPCWSTR p = at + 1; *p; ++p) {
        WCHAR c = *p;
        if (!IsAsciiAlnum(c) && c != L'.' && c != L'-' && c < 0x80)
            return false;
    }
    return at[1] != L'.' && at[1] != L'-';
}

KWAPI INT_PTR WINAPI Internet_BrowseWebPage(HWND hwndUnused, int iPage)
{
    (void)hwndUnused;
    LPCWSTR query;
    switch (iPage) {
    case KW_WEBPAGE_NEWS:    query = L"Place=News"; break;
    case KW_WEBPAGE_FAQ:     query = L"Place=FAQ"; break;
    case KW_WEBPAGE_SUPPORT: query = L"Place=Support"; break;
    case KW_WEBPAGE_HOME:    query = L"Place=Home"; break;
    case KW_WEBPAGE_PRODUCT: query = L"Product="; break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return SE_ERR_FNF;
    }
    WCHAR url[1024];
    int n = _snwprintf(url, 1024, L"%s%s%s", g_pszKwWebPageBase ? g_pszKwWebPageBase : L"", query,
                       iPage == KW_WEBPAGE_PRODUCT && g_pszKwWebProduct ? g_pszKwWebProduct : L"");
    // Only web addresses go to the shell: anything else could start a local program.
    if (n < 0 || n >= 1024 || !KwInternet_IsWebAddress(url)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return SE_ERR_ACCESSDENIED;
    }
    WCHAR dir[MAX_PATH] = L"";
    GetWindowsDirectoryW(dir, MAX_PATH);
    return (INT_PTR)g_pfnKwShellExecute(GetDesktopWindow(), L"open", url, NULL, dir, SW_HIDE);
}

namespace {

// Converts to the ANSI code page; false when the text does not fit (a cut path or address
// would name another file or recipient).
bool ToAnsi(LPSTR pszDest, LPCWSTR pszSrc, int cbDest)
{
    pszDest[0] = 0;
    if (!pszSrc || !*pszSrc)
        return true;
    int need = WideCharToMultiByte(CP_ACP, 0, pszSrc, -1, NULL, 0, NULL, NULL);
    if (need <= 0 || need > cbDest)
        return false;
    KwWideToAnsi(pszDest, pszSrc, cbDest);
    return true;
}

HRESULT SendThroughMapi(HWND hwnd, MapiMessage *pMsg)
{
    HMODULE hMapi = LoadLibraryW(g_pszKwMapiLibrary);
    if (!hMapi)
        return E_FAIL;
    LPMAPISENDMAIL pfnSend = g_pfnKwMapiLookup(hMapi);
    if (!pfnSend) {
        FreeLibrary(hMapi);
        return E_FAIL;
    }
    HCURSOR hOld = SetCursor(LoadCursorW(NULL, IDC_WAIT));
    if (hwnd) {
        EnableWindow(hwnd, FALSE);
        SetCapture(hwnd);
        SetFocus(NULL);
    }
    ULONG rc = pfnSend(0, (ULONG_PTR)hwnd, pMsg, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    if (hwnd) {
        ReleaseCapture();
        EnableWindow(hwnd, TRUE);
        SetActiveWindow(GetDesktopWindow());
        SetActiveWindow(hwnd);
        SetFocus(hwnd);
    }
    FreeLibrary(hMapi);
    SetCursor(hOld);
    return rc == SUCCESS_SUCCESS || rc == MAPI_USER_ABORT || rc == MAPI_E_LOGIN_FAILURE ? S_OK : E_FAIL;
}

} // namespace

KWAPI HRESULT WINAPI Internet_MailFile(HWND hwnd, LPCWSTR pszPath, LPCWSTR pszFileName, LPCWSTR pszSubject)
{
    char path[260], name[260], subject[255];
    if (!pszPath || !*pszPath || !ToAnsi(path, pszPath, sizeof(path)) || !ToAnsi(name, pszFileName, sizeof(name)))
        return E_INVALIDARG;
    KwWideToAnsi(subject, pszSubject, sizeof(subject));

    MapiFileDesc file = {};
    file.nPosition = (ULONG)-1;
    file.lpszPathName = path;
    file.lpszFileName = name[0] ? name : NULL;
    MapiMessage msg = {};
    msg.lpszSubject = subject;
    msg.nFileCount = 1;
    msg.lpFiles = &file;
    return SendThroughMapi(hwnd, &msg);
}

KWAPI HRESULT WINAPI Internet_SendMail(HWND hwnd, LPCWSTR pszSubject, LPCWSTR pszRecipName,
                                       LPCWSTR pszRecipAddress)
{
    // The recipient must be a mail address: nothing else may reach the mail program's resolver.
    if (!KwInternet_IsMailAddress(pszRecipAddress))
        return E_INVALIDARG;
    WCHAR addr[260];
    size_t n;
    if (StartsWithNoCase(pszRecipAddress, L"mailto:", &n))
        _snwprintf(addr, 260, L"SMTP:%s", pszRecipAddress + n);
    else
        _snwprintf(addr, 260, L"%s", pszRecipAddress);
    addr[259] = 0;
    char subject[255], name[255], address[255];
    if (!ToAnsi(address, addr, sizeof(address)))
        return E_INVALIDARG;
    KwWideToAnsi(subject, pszSubject, sizeof(subject));
    KwWideToAnsi(name, pszRecipName, sizeof(name));

    MapiRecipDesc recip = {};
    recip.ulRecipClass = MAPI_TO;
    recip.lpszName = name;
    recip.lpszAddress = address;
    MapiMessage msg = {};
    msg.lpszSubject = subject;
    msg.nRecipCount = 1;
    msg.lpRecips = &recip;
    return SendThroughMapi(hwnd, &msg);
}

KWAPI HRESULT WINAPI Internet_SendFeedback(HWND hwnd, LPCWSTR pszSubject)
{
    return Internet_SendMail(hwnd, pszSubject, g_pszKwSupportAddress, g_pszKwSupportAddress);
}

// Web page and mail helpers, with the shell and the mail entry point replaced by recorders:
// no browser or mail program is ever started here.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/web_mail_internal.h"
#include "test_windows.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// One recorded shell call. The strings are copied because the caller's buffers may be gone when
// the test looks, and a null pointer is stored as "<null>" so that it can't pass for an empty
// string.
struct ShellCall {
    HWND hwnd;
    std::wstring verb, file, dir;
    bool noParams;
    INT show;
};

// One recorded mail call. Counts are taken as given, but just the first file and the first
// recipient are copied; their fields stay zero or empty when the matching count is 0.
struct MapiCall {
    LHANDLE session;
    ULONG_PTR uiParam;
    FLAGS flags;
    ULONG reserved;
    std::string subject;
    ULONG nFiles, nRecips;
    ULONG position;
    std::string path, fileName;
    ULONG recipClass;
    std::string recipName, recipAddress;
    // The window's state while the mail program runs.
    BOOL enabled;
    HWND capture;
    HCURSOR cursor;
};

std::vector<ShellCall> g_shell;
std::vector<MapiCall> g_mapi;
// The answer RecordSendMail gives to its caller. SetUp puts it back to 0, so a test that needs a
// failure sets it first.
ULONG g_mapiResult;

// A std::string can't be built from a null pointer. The marker also lets a test tell a missing
// string from an empty one.
std::string Str(LPCSTR p)
{
    return p ? p : "<null>";
}

HINSTANCE WINAPI RecordShell(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show)
{
    g_shell.push_back({hwnd, verb ? verb : L"<null>", file ? file : L"<null>", dir ? dir : L"<null>", !params,
                       show});
    // ShellExecute reports success with a value above 32. The tests look for exactly 42, which
    // shows that the shell's answer comes back unchanged.
    return (HINSTANCE)42;
}

// Stands in for the mail program. It runs inside the call under test, the one moment when the
// window is disabled and the wait cursor is up, so it takes that state down before returning.
ULONG WINAPI RecordSendMail(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage msg, FLAGS flags, ULONG reserved)
{
    MapiCall c = {};
    c.session = session;
    c.uiParam = uiParam;
    c.flags = flags;
    c.reserved = reserved;
    c.subject = Str(msg->lpszSubject);
    c.nFiles = msg->nFileCount;
    c.nRecips = msg->nRecipCount;
    // The arrays are read just when their count says there is an entry, as the pointer may be null
    // otherwise.
    if (msg->nFileCount) {
        c.position = msg->lpFiles[0].nPosition;
        c.path = Str(msg->lpFiles[0].lpszPathName);
        c.fileName = Str(msg->lpFiles[0].lpszFileName);
    }
    if (msg->nRecipCount) {
        c.recipClass = msg->lpRecips[0].ulRecipClass;
        c.recipName = Str(msg->lpRecips[0].lpszName);
        c.recipAddress = Str(msg->lpRecips[0].lpszAddress);
    }
    HWND hwnd = (HWND)uiParam;
    // With no window there is nothing to disable, so TRUE is recorded as the neutral value.
    c.enabled = hwnd ? IsWindowEnabled(hwnd) : TRUE;
    c.capture = GetCapture();
    c.cursor = GetCursor();
    g_mapi.push_back(c);
    return g_mapiResult;
}

// The module handle is ignored: whichever library was loaded, the lookup ends at the recorder.
LPMAPISENDMAIL WINAPI LookupRecorder(HMODULE)
{
    return RecordSendMail;
}

// Every entry point that could start a program is replaced for the test and given back after it.
class WebMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedShell = g_pfnKwShellExecute;
        savedLookup = g_pfnKwMapiLookup;
        savedLibrary = g_pszKwMapiLibrary;
        // The page base and the support address are not replaced here, but some tests set them
        // directly, so they are saved with the rest.
        savedBase = g_pszKwWebPageBase;
        savedSupport = g_pszKwSupportAddress;
        g_pfnKwShellExecute = RecordShell;
        g_pfnKwMapiLookup = LookupRecorder;
        g_pszKwMapiLibrary = L"kernel32.dll";  // a library that is surely there, loaded and released for real
        g_shell.clear();
        g_mapi.clear();
        g_mapiResult = 0;
    }
    // Runs after a failed ASSERT in a test body too, so a replaced pointer or string doesn't leak
    // into the next test.
    void TearDown() override
    {
        g_pfnKwShellExecute = savedShell;
        g_pfnKwMapiLookup = savedLookup;
        g_pszKwMapiLibrary = savedLibrary;
        g_pszKwWebPageBase = savedBase;
        g_pszKwSupportAddress = savedSupport;
    }
    KwShellExecuteProc savedShell = nullptr;
    KwMapiLookupProc savedLookup = nullptr;
    LPCWSTR savedLibrary = nullptr, savedBase = nullptr, savedSupport = nullptr;
};

TEST_F(WebMailTest, PagesOpenThroughTheShellWithTheirAddresses)
{
    WCHAR windir[MAX_PATH];
    GetWindowsDirectoryW(windir, MAX_PATH);
    struct {
        int id;
        LPCWSTR url;
    } pages[] = {
        {101, L"https://www.zelvane.com/productinfo.asp?Place=News"},
        {102, L"https://www.zelvane.com/productinfo.asp?Place=FAQ"},
        {103, L"https://www.zelvane.com/productinfo.asp?Place=Support"},
        {104, L"https://www.zelvane.com/productinfo.asp?Place=Home"},
        {105, L"https://www.zelvane.com/productinfo.asp?Product=Tovrin"},
    };
    // The list is cleared in each round, so index 0 is the call made for this page. The window
    // handle passed in is made up, and the shell is expected to get the desktop window instead.
    for (const auto &p : pages) {
        SCOPED_TRACE(p.id);
        g_shell.clear();
        EXPECT_EQ(Internet_BrowseWebPage((HWND)(INT_PTR)0x1234, p.id), 42);
        ASSERT_EQ(g_shell.size(), 1u);
        EXPECT_EQ(g_shell[0].hwnd, GetDesktopWindow());
        EXPECT_EQ(g_shell[0].verb, L"open");
        EXPECT_EQ(g_shell[0].file, p.url);
        EXPECT_TRUE(g_shell[0].noParams);
        EXPECT_EQ(g_shell[0].dir, windir);
        EXPECT_EQ(g_shell[0].show, SW_HIDE);
    }
    // Numbers on both sides of 101 to 105 are refused with a shell error code, and the single
    // entry left by page 105 shows that none of them was passed on.
    for (int id : {0, -1, 100, 106, 1000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Internet_BrowseWebPage(NULL, id), SE_ERR_FNF);
    }
    EXPECT_EQ(g_shell.size(), 1u);
}

TEST_F(WebMailTest, OnlyWebAddressesReachTheShell)
{
    // The page's query text is joined to the base, so most entries end in a question mark or a
    // space to swallow it: "notepad.exe " would become a program with "Place=Support" as its
    // argument.
    LPCWSTR refused[] = {
        L"file:///C:/windows/notepad.exe?",
        L"C:\\windows\\notepad.exe ",
        L"notepad.exe ",
        L"\\\\server\\share\\run.exe?",
        L"javascript:alert(1)//",
        L"mailto:a@b.example?",
        L"ms-settings:?",
        L"\"http://a.example\" & calc ",
        L"http://a.example/ x?",
        L"http://a.example/\r\n?",
        L"http:/a.example?",
        L"https://?",
        L" http://a.example/?",
    };
    for (LPCWSTR base : refused) {
        SCOPED_TRACE(base);
        g_pszKwWebPageBase = base;
        EXPECT_EQ(Internet_BrowseWebPage(NULL, 103), SE_ERR_ACCESSDENIED);
        // Read before the next call into the kernel, which could change the thread's last error.
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
        EXPECT_FALSE(KwInternet_IsWebAddress(base));
    }
    EXPECT_TRUE(g_shell.empty());

    // The scheme is matched without regard to case, and the address reaches the shell with its
    // letters as given.
    g_pszKwWebPageBase = L"HTTP://Www.Example.com/a/b.asp?";
    EXPECT_EQ(Internet_BrowseWebPage(NULL, 101), 42);
    ASSERT_EQ(g_shell.size(), 1u);
    EXPECT_EQ(g_shell[0].file, L"HTTP://Www.Example.com/a/b.asp?Place=News");
}

TEST_F(WebMailTest, MailFileHandsTheAttachmentToTheMailProgramAndGivesTheWindowBack)
{
    TestWindow wnd(10, 10, 100, 100, WS_POPUP);
    ASSERT_NE((HWND)wnd, nullptr);
    HCURSOR before = SetCursor(LoadCursorW(NULL, IDC_ARROW));
    // SetCursor answers with the cursor it replaced, so the current one is asked for again to have
    // the right value to compare with after the call.
    before = GetCursor();

    EXPECT_EQ(Internet_MailFile(wnd, L"C:\\data\\song.mid", L"Song.mid", L"My song"), S_OK);
    ASSERT_EQ(g_mapi.size(), 1u);
    // This reference holds until the next recorded call, which may move the vector's storage. Use
    // g_mapi directly after the second call below.
    const MapiCall &c = g_mapi[0];
    EXPECT_EQ(c.session, 0u);
    EXPECT_EQ(c.uiParam, (ULONG_PTR)(HWND)wnd);
    EXPECT_EQ(c.flags, (FLAGS)(MAPI_LOGON_UI | MAPI_DIALOG));
    EXPECT_EQ(c.reserved, 0u);
    EXPECT_EQ(c.subject, "My song");
    EXPECT_EQ(c.nFiles, 1u);
    EXPECT_EQ(c.nRecips, 0u);
    // In MAPI a position of -1 means that the attachment has no place of its own in the message
    // text.
    EXPECT_EQ(c.position, (ULONG)-1);
    EXPECT_EQ(c.path, "C:\\data\\song.mid");
    EXPECT_EQ(c.fileName, "Song.mid");
    // While the mail program runs the window takes no input, holds the mouse capture and shows the
    // wait cursor; the checks after these find all three undone.
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.capture, (HWND)wnd);
    EXPECT_EQ(c.cursor, LoadCursorW(NULL, IDC_WAIT));

    EXPECT_TRUE(IsWindowEnabled(wnd));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetCursor(), before);

    // Without a window the call still goes through.
    EXPECT_EQ(Internet_MailFile(NULL, L"C:\\a.txt", NULL, NULL), S_OK);
    ASSERT_EQ(g_mapi.size(), 2u);
    EXPECT_EQ(g_mapi[1].uiParam, 0u);
    // The recorder would have stored "<null>" for a null pointer, so a missing subject is handed
    // on as a real empty string.
    EXPECT_EQ(g_mapi[1].subject, "");
}

TEST_F(WebMailTest, MailResultsCountCancelAndLogonFailureAsDone)
{
    // Code 1 is the user's cancel and 3 a failed logon. Both count as done because the user has
    // already been told or has chosen it; other failures become E_FAIL.
    struct {
        ULONG mapi;
        HRESULT hr;
    } cases[] = {{0, S_OK}, {1, S_OK}, {3, S_OK}, {2, E_FAIL}, {11, E_FAIL}, {26, E_FAIL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mapi);
        g_mapiResult = c.mapi;
        EXPECT_EQ(Internet_MailFile(NULL, L"C:\\a.txt", L"a.txt", L"s"), c.hr);
        EXPECT_EQ(Internet_SendMail(NULL, L"s", L"Someone", L"someone@example.com"), c.hr);
    }
}

TEST_F(WebMailTest, SendMailAddressesOneRecipient)
{
    TestWindow wnd(10, 10, 100, 100, WS_POPUP);
    // A plain address and one that already has the SMTP prefix pass unchanged, while "mailto:" is
    // replaced by "SMTP:".
    struct {
        LPCWSTR given;
        const char *passed;
    } cases[] = {
        {L"someone@example.com", "someone@example.com"},
        {L"SMTP:first.last+tag@mail.example.org", "SMTP:first.last+tag@mail.example.org"},
        {L"mailto:someone@example.com", "SMTP:someone@example.com"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.passed);
        g_mapi.clear();
        EXPECT_EQ(Internet_SendMail(wnd, L"Hello", L"Some One", c.given), S_OK);
        ASSERT_EQ(g_mapi.size(), 1u);
        EXPECT_EQ(g_mapi[0].nRecips, 1u);
        EXPECT_EQ(g_mapi[0].nFiles, 0u);
        EXPECT_EQ(g_mapi[0].recipClass, (ULONG)MAPI_TO);
        EXPECT_EQ(g_mapi[0].recipName, "Some One");
        EXPECT_EQ(g_mapi[0].recipAddress, c.passed);
        EXPECT_EQ(g_mapi[0].subject, "Hello");
        EXPECT_EQ(g_mapi[0].flags, (FLAGS)(MAPI_LOGON_UI | MAPI_DIALOG));
        EXPECT_FALSE(g_mapi[0].enabled);
    }
    EXPECT_TRUE(IsWindowEnabled(wnd));

    // Long subjects and names are cut to 254 bytes; the call goes on.
    std::wstring longText(400, L's');
    g_mapi.clear();
    EXPECT_EQ(Internet_SendMail(NULL, longText.c_str(), longText.c_str(), L"a@b.example"), S_OK);
    ASSERT_EQ(g_mapi.size(), 1u);
    EXPECT_EQ(g_mapi[0].subject, std::string(254, 's'));
    EXPECT_EQ(g_mapi[0].recipName, std::string(254, 's'));

    g_mapi.clear();
    // The support address serves as both name and address of the one recipient.
    g_pszKwSupportAddress = L"help@example.com";
    EXPECT_EQ(Internet_SendFeedback(NULL, L"Feedback"), S_OK);
    ASSERT_EQ(g_mapi.size(), 1u);
    EXPECT_EQ(g_mapi[0].recipName, "help@example.com");
    EXPECT_EQ(g_mapi[0].recipAddress, "help@example.com");
    EXPECT_EQ(g_mapi[0].subject, "Feedback");
}

TEST_F(WebMailTest, RecipientsAndPathsThatAreNotWhatTheySayAreRefused)
{
    TestWindow wnd(10, 10, 100, 100, WS_POPUP);
    // 250 letters and the 12 of the domain part make 262 characters. Unlike a name, an address
    // that is too long is refused and not cut.
    std::wstring longAddress = std::wstring(250, L'a') + L"@example.com";
    LPCWSTR refused[] = {
        NULL,
        L"",
        L"notepad.exe",
        L"C:\\windows\\notepad.exe",
        L"\\\\server\\share\\a@b",
        L"file:///c:/a@b.example",
        L"cmd /c calc@example.com",
        L"a@example.com b@example.com",
        L"\"quoted\"@example.com",
        L"a@example.com\r\nBcc: b@example.com",
        L"a@@example.com",
        L"@example.com",
        L"a@",
        L"a@b@example.com",
        L"a@exa mple.com",
        L"a@exa\\mple.com",
        L".a@example.com",
        L"a@-example.com",
        L"x400:a@example.com",
        longAddress.c_str(),
    };
    for (LPCWSTR a : refused) {
        SCOPED_TRACE(a ? a : L"<null>");
        EXPECT_EQ(Internet_SendMail(wnd, L"s", L"n", a), E_INVALIDARG);
        EXPECT_FALSE(KwInternet_IsMailAddress(a));
    }
    // 303 characters, more than MAX_PATH allows.
    std::wstring longPath = L"C:\\" + std::wstring(300, L'p');
    EXPECT_EQ(Internet_MailFile(wnd, NULL, L"n", L"s"), E_INVALIDARG);
    EXPECT_EQ(Internet_MailFile(wnd, L"", L"n", L"s"), E_INVALIDARG);
    EXPECT_EQ(Internet_MailFile(wnd, longPath.c_str(), L"n", L"s"), E_INVALIDARG);  // a cut path names another file
    EXPECT_EQ(Internet_MailFile(wnd, L"C:\\a.txt", longPath.c_str(), L"s"), E_INVALIDARG);
    // One check for the whole test: no refused call got as far as the mail entry point, and the
    // window was not left disabled.
    EXPECT_TRUE(g_mapi.empty());
    EXPECT_TRUE(IsWindowEnabled(wnd));
}

TEST_F(WebMailTest, WithoutTheMailLibraryNothingIsTouched)
{
    TestWindow wnd(10, 10, 100, 100, WS_POPUP);
    TestWindow other(200, 10, 100, 100, WS_POPUP);
    // The capture is given to a second window, so a failing call that set or released it would be
    // noticed at the end.
    SetCapture(other);

    g_pszKwMapiLibrary = L"kwtest_no_such_mapi.dll";
    EXPECT_EQ(Internet_MailFile(wnd, L"C:\\a.txt", L"a.txt", L"s"), E_FAIL);
    EXPECT_EQ(Internet_SendMail(wnd, L"s", L"n", L"a@example.com"), E_FAIL);
    EXPECT_EQ(Internet_SendFeedback(wnd, L"s"), E_FAIL);

    // A library without the mail entry point, looked up for real.
    g_pszKwMapiLibrary = L"kernel32.dll";
    // The real lookup searches kernel32.dll, which loads but has no mail function, so this covers
    // a failure one step later than the missing library.
    g_pfnKwMapiLookup = savedLookup;
    EXPECT_EQ(Internet_SendMail(wnd, L"s", L"n", L"a@example.com"), E_FAIL);

    EXPECT_TRUE(g_mapi.empty());
    EXPECT_TRUE(IsWindowEnabled(wnd));
    EXPECT_EQ(GetCapture(), (HWND)other);
    ReleaseCapture();
}

} // namespace

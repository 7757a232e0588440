// Help: path building for a module of the test's own in a temporary folder, the shared help
// folder, localised files, stored paths, and the help calls through stand-ins that never open a
// viewer; the toolbar hit test.
#include <gtest/gtest.h>

#include "kernel/help_internal.h"
#include "kernel/kernel.h"
#include "kernel/language_internal.h"
#include "kernel/registry_internal.h"

#include <commctrl.h>
#include <htmlhelp.h>
#include <string>
#include <vector>

namespace {

// Checks how help file paths are found and how help requests reach a viewer, with the library's
// replaceable function pointers turned to fakes. FakeModuleFileName answers for this made-up
// handle, which is never a loaded module, while FakeWinHelp and FakeHtmlHelp record their
// arguments for the tests to read. The HelpTest fixture saves the library's global settings,
// installs the fakes, fixes the language to English and builds separate folders for module, host
// and shared help; its TearDown puts everything back. The toolbar test at the end needs none of
// this and works on a real control.
const HMODULE kFakeModule = reinterpret_cast<HMODULE>(0x4B570000);
// Set by SetUp for each test; both paths lie in different folders, so a result shows which of the
// two it was derived from.
std::wstring g_modulePath, g_hostPath;

// Knows the fake module and, for NULL, the host program; any other handle gives 0, as a failed
// lookup does. A buffer without room for the terminator also gives 0, with nothing written.
DWORD WINAPI FakeModuleFileName(HMODULE h, LPWSTR dest, DWORD cch)
{
    const std::wstring &p = h == kFakeModule ? g_modulePath : h == nullptr ? g_hostPath : std::wstring();
    if (p.empty() || p.size() + 1 > cch)
        return 0;
    lstrcpyW(dest, p.c_str());
    return (DWORD)p.size();
}

// One recorded viewer call. Path, popup structure and font are copied because the caller's memory
// need not outlive the call; tests read the font from its own string, not through the pointer
// inside popup.
struct Call {
    HWND hwnd;
    std::wstring path;
    UINT command;
    ULONG_PTR data;
    HH_POPUP popup;
    std::wstring font;
};
std::vector<Call> g_winHelpCalls, g_htmlHelpCalls;
// What FakeHtmlHelp returns. While it is NULL, the library sees a viewer that opened no window and
// reports failure, although the call is recorded.
HWND g_htmlHelpResult;

BOOL WINAPI FakeWinHelp(HWND hwnd, LPCWSTR path, UINT command, ULONG_PTR data)
{
    g_winHelpCalls.push_back({hwnd, path, command, data, {}, L""});
    return TRUE;
}

HWND WINAPI FakeHtmlHelp(HWND hwnd, LPCWSTR path, UINT command, DWORD_PTR data)
{
    Call c{hwnd, path, command, data, {}, L""};
    // Only for this command is data the address of an HH_POPUP; for others it is a plain number
    // that must not be followed.
    if (command == HH_DISPLAY_TEXT_POPUP && data) {
        c.popup = *reinterpret_cast<const HH_POPUP *>(data);
        c.font = c.popup.pszFont ? c.popup.pszFont : L"";
    }
    g_htmlHelpCalls.push_back(c);
    return g_htmlHelpResult;
}

void Touch(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::string(path.begin(), path.end());
    CloseHandle(h);
}

// Calls one of the path functions for the fake module and returns the buffer as a string. The
// "junk" it starts with would show up in the result if the function left the buffer untouched; cch
// can be made smaller than the real buffer to test tight room.
std::wstring Path(int (WINAPI *fn)(int, HINSTANCE, LPWSTR, int), int kind, int cch = MAX_PATH,
                  int *result = nullptr)
{
    WCHAR buf[MAX_PATH] = L"junk";
    int r = fn(kind, kFakeModule, buf, cch);
    if (result)
        *result = r;
    return buf;
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WCHAR temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"kwhelp" + std::to_wstring(GetCurrentProcessId());
        // An earlier run with the same process id may have left this folder behind, and then
        // CreateDirectoryW would fail.
        KwDeleteDirectory(root.c_str(), nullptr, TRUE);
        RemoveDirectoryW(root.c_str());
        // The empty first entry creates the root itself, which the three folders after it need.
        for (const wchar_t *sub : {L"", L"\\mod", L"\\host", L"\\shared"})
            ASSERT_TRUE(CreateDirectoryW((root + sub).c_str(), nullptr));
        g_modulePath = root + L"\\mod\\x.dll";
        g_hostPath = root + L"\\host\\host.exe";

        // The pointers and names are globals of the library, so they must be saved before the
        // fakes replace them; otherwise later tests would keep running against the fakes.
        savedModuleFileName = g_pfnKwHelpModuleFileName;
        savedWinHelp = g_pfnKwHelpWinHelp;
        savedHtmlHelp = g_pfnKwHelpHtmlHelp;
        savedLibrary = g_pszKwHelpHtmlHelpLibrary;
        savedShared = g_pszKwSharedInfoKey;
        g_pfnKwHelpModuleFileName = FakeModuleFileName;
        g_pfnKwHelpWinHelp = FakeWinHelp;
        g_pfnKwHelpHtmlHelp = FakeHtmlHelp;
        // Points the shared setting at a key of the test's own, so the machine's real help folder
        // is neither read nor changed.
        g_pszKwSharedInfoKey = L"Software\\KwHelpTest\\Shared Information";
        g_winHelpCalls.clear();
        g_htmlHelpCalls.clear();
        g_htmlHelpResult = nullptr;

        ASSERT_NE(g_hKwKernelLang, nullptr);
        savedLcid = g_hKwKernelLang->lcid;
        // 1033 is US English, the language for which no localised names are tried; tests for
        // German switch to 1031 themselves.
        g_hKwKernelLang->lcid = 1033;
        // The stored paths outlive a test, so both kinds are cleared here and again at the end.
        KwHelp_SetHelpFilePath(0, L"");
        KwHelp_SetHelpFilePath(1, L"");
    }
    void TearDown() override
    {
        g_hKwKernelLang->lcid = savedLcid;
        g_pfnKwHelpModuleFileName = savedModuleFileName;
        g_pfnKwHelpWinHelp = savedWinHelp;
        g_pfnKwHelpHtmlHelp = savedHtmlHelp;
        g_pszKwHelpHtmlHelpLibrary = savedLibrary;
        g_pszKwSharedInfoKey = savedShared;
        KwHelp_ReleaseHtmlHelp();
        KwHelp_SetHelpFilePath(0, L"");
        KwHelp_SetHelpFilePath(1, L"");
        // Spelled out because g_pszKwSharedInfoKey already has its old value back; using it here
        // would aim at the real key.
        KwRegDeleteKey(HKEY_LOCAL_MACHINE, L"Software\\KwHelpTest");
        KwDeleteDirectory(root.c_str(), nullptr, TRUE);
        RemoveDirectoryW(root.c_str());
    }
    // Writes the HelpFolder value that the shared path functions look up; a second call in the
    // same test replaces the first folder. It needs the right to write below HKEY_LOCAL_MACHINE.
    void SetSharedFolder(const std::wstring &folder)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, g_pszKwSharedInfoKey, &key), ERROR_SUCCESS);
        RegSetValueExW(key, L"HelpFolder", 0, REG_SZ, (const BYTE *)folder.c_str(),
                       (DWORD)(folder.size() + 1) * sizeof(WCHAR));
        RegCloseKey(key);
    }

    std::wstring root;
    LCID savedLcid = 0;
    KwHelpModuleFileNameProc savedModuleFileName = nullptr;
    KwHelpWinHelpProc savedWinHelp = nullptr;
    KwHelpHtmlHelpProc savedHtmlHelp = nullptr;
    LPCWSTR savedLibrary = nullptr, savedShared = nullptr;
};

// Kind 0 turns the module's extension into .hlp and kind 1 into .chm, while an unknown kind leaves
// the module path as it is. None of these files exists, so the path is built without looking for
// one, and a result of 0 does not mean failure.
TEST_F(HelpTest, ModuleHelpPathTakesTheKindsExtension)
{
    int r = -1;
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 0, MAX_PATH, &r), root + L"\\mod\\x.hlp");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 1), root + L"\\mod\\x.chm");
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 5), root + L"\\mod\\x.dll");
}

TEST_F(HelpTest, LocalisedFilesArePreferredForOtherLanguages)
{
    Touch(root + L"\\mod\\x.chm");
    Touch(root + L"\\mod\\xDEU.chm");
    // An English variant is present on purpose: only then does the plain name below show that
    // English skips the search for one.
    Touch(root + L"\\mod\\xENU.chm");
    int r = 0;
    // English tries no localised name.
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 1, MAX_PATH, &r), root + L"\\mod\\x.chm");
    EXPECT_EQ(r, 0);

    // 1031 is German, whose abbreviation DEU is put between name and extension. The non-zero
    // result tells that a localised file was found.
    g_hKwKernelLang->lcid = 1031;
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 1, MAX_PATH, &r), root + L"\\mod\\xDEU.chm");
    EXPECT_NE(r, 0);
    // Without room for the abbreviation no variant is tried.
    const int exact = (int)(root + L"\\mod\\x.chm").size() + 1;
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 1, exact, &r), root + L"\\mod\\x.chm");
    EXPECT_EQ(r, 0);

    // Another country's file of the language is found by the search.
    DeleteFileW((root + L"\\mod\\xDEU.chm").c_str());
    // DEA stands for Austrian German: same language, other country, so the exact name xDEU.chm
    // fails and the wider search has to find it.
    Touch(root + L"\\mod\\xDEA.chm");
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 1, MAX_PATH, &r), root + L"\\mod\\xDEA.chm");
    EXPECT_NE(r, 0);
    // The search does not go beyond the extension's kind.
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePath, 0, MAX_PATH, &r), root + L"\\mod\\x.hlp");
    EXPECT_EQ(r, 0);
}

TEST_F(HelpTest, SharedFolderGivesItsPathWhetherTheFileExistsOrNot)
{
    int r = -1;
    EXPECT_EQ(Path(KwHelp_CreateSharedHelpFilePath, 1, MAX_PATH, &r), L"");   // no value
    EXPECT_EQ(r, 0);
    // With no shared folder known, the EX variant falls back to the module's own folder.
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePathEX, 1), root + L"\\mod\\x.chm");

    // A folder that does not exist is treated like a missing value: empty path and result 0.
    SetSharedFolder(root + L"\\missing");
    EXPECT_EQ(Path(KwHelp_CreateSharedHelpFilePath, 1, MAX_PATH, &r), L"");
    EXPECT_EQ(r, 0);

    SetSharedFolder(root + L"\\shared");   // no backslash at the end
    // The missing separator is added, and the result is 1 although x.chm is not there: for the
    // shared path the folder must exist, not the file.
    EXPECT_EQ(Path(KwHelp_CreateSharedHelpFilePath, 1, MAX_PATH, &r), root + L"\\shared\\x.chm");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Path(KwHelp_CreateHelpFilePathEX, 0), root + L"\\shared\\x.hlp");

    g_hKwKernelLang->lcid = 1031;
    Touch(root + L"\\shared\\xDEU.hlp");
    EXPECT_EQ(Path(KwHelp_CreateSharedHelpFilePath, 0), root + L"\\shared\\xDEU.hlp");
}

// Here the result tells whether the file exists. The module's folder comes first, then the host's;
// with no file in either, the host's path is still returned, but with 0.
TEST_F(HelpTest, UnsharedPathFallsBackToTheHostsFolder)
{
    int r = -1;
    EXPECT_EQ(Path(KwHelp_CreateUnsharedHelpFilePath, 1, MAX_PATH, &r), root + L"\\host\\x.chm");
    EXPECT_EQ(r, 0);
    Touch(root + L"\\host\\x.hlp");
    // Kind 7 ends at .hlp here, unlike in KwHelp_CreateHelpFilePath, where an unknown kind keeps
    // the module's extension.
    EXPECT_EQ(Path(KwHelp_CreateUnsharedHelpFilePath, 7, MAX_PATH, &r), root + L"\\host\\x.hlp");
    EXPECT_EQ(r, 1);
    Touch(root + L"\\mod\\x.chm");
    EXPECT_EQ(Path(KwHelp_CreateUnsharedHelpFilePath, 1, MAX_PATH, &r), root + L"\\mod\\x.chm");
    EXPECT_EQ(r, 1);
}

// The last argument names the place to try first, TRUE for the shared folder and FALSE for the
// unshared ones; the other place is the fallback. A path counts only if its file exists, and when
// both places fail the buffer is emptied.
TEST_F(HelpTest, PluginPathPrefersTheRequestedPlaceAndNeedsAFile)
{
    WCHAR buf[MAX_PATH] = L"junk";
    SetSharedFolder(root + L"\\shared");
    // The shared folder exists but is empty, so the shared path function alone would succeed here;
    // the plugin function must look for the file too.
    EXPECT_FALSE(KwHelp_CreatePluginHelpFilePath(1, kFakeModule, buf, MAX_PATH, TRUE));
    EXPECT_STREQ(buf, L"");
    lstrcpyW(buf, L"junk");
    EXPECT_FALSE(KwHelp_CreatePluginHelpFilePath(1, kFakeModule, buf, MAX_PATH, FALSE));
    EXPECT_STREQ(buf, L"");

    Touch(root + L"\\shared\\x.chm");
    EXPECT_TRUE(KwHelp_CreatePluginHelpFilePath(1, kFakeModule, buf, MAX_PATH, FALSE));
    EXPECT_EQ(std::wstring(buf), root + L"\\shared\\x.chm");   // unshared failed
    Touch(root + L"\\mod\\x.chm");
    EXPECT_TRUE(KwHelp_CreatePluginHelpFilePath(1, kFakeModule, buf, MAX_PATH, FALSE));
    EXPECT_EQ(std::wstring(buf), root + L"\\mod\\x.chm");
    EXPECT_TRUE(KwHelp_CreatePluginHelpFilePath(1, kFakeModule, buf, MAX_PATH, TRUE));
    EXPECT_EQ(std::wstring(buf), root + L"\\shared\\x.chm");
    // With its file gone, the preferred shared folder gives way to the module's folder.
    DeleteFileW((root + L"\\shared\\x.chm").c_str());
    EXPECT_TRUE(KwHelp_CreatePluginHelpFilePath(1, kFakeModule, buf, MAX_PATH, TRUE));
    EXPECT_EQ(std::wstring(buf), root + L"\\mod\\x.chm");
}

TEST_F(HelpTest, StoredPathsPerKind)
{
    // Larger than MAX_PATH, so that the cut to 259 characters at the end can only come from the
    // store, not from this buffer.
    WCHAR buf[MAX_PATH + 8];
    EXPECT_TRUE(KwHelp_SetHelpFilePath(1, L"c:\\a.chm"));
    EXPECT_TRUE(KwHelp_GetHelpFilePath(1, buf, ARRAYSIZE(buf)));
    EXPECT_STREQ(buf, L"c:\\a.chm");
    EXPECT_TRUE(KwHelp_GetHelpFilePath(0, buf, ARRAYSIZE(buf)));
    EXPECT_STREQ(buf, L"");
    // Room for four characters gives the first three and a terminator, and a shortened path still
    // counts as success.
    EXPECT_TRUE(KwHelp_GetHelpFilePath(1, buf, 4));
    EXPECT_STREQ(buf, L"c:\\");
    EXPECT_FALSE(KwHelp_SetHelpFilePath(2, L"x"));
    EXPECT_FALSE(KwHelp_GetHelpFilePath(2, buf, ARRAYSIZE(buf)));

    std::wstring longPath(300, L'a');
    KwHelp_SetHelpFilePath(0, longPath.c_str());
    KwHelp_GetHelpFilePath(0, buf, ARRAYSIZE(buf));
    // 259 characters and the terminator fill MAX_PATH exactly; the rest of the 300 is dropped.
    EXPECT_EQ(wcslen(buf), 259u);
}

TEST_F(HelpTest, ContextHelpCallsTheViewerOfTheKind)
{
    const std::wstring hlp = root + L"\\mod\\x.hlp";
    // An invented handle that is only recorded and compared, never used as a window.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    // WinHelp's context and quit commands need the file.
    EXPECT_FALSE(KwHelp_ContextHelp(0, owner, 5, HELP_QUIT, hlp.c_str()));
    EXPECT_FALSE(KwHelp_ContextHelp(0, owner, 5, 0, hlp.c_str()));
    EXPECT_TRUE(g_winHelpCalls.empty());
    // No x.hlp was created, so this call goes through on the path alone, while the two calls above
    // with the same path never reached the viewer.
    EXPECT_TRUE(KwHelp_ContextHelp(0, owner, 5, HELP_CONTEXT, hlp.c_str()));
    ASSERT_EQ(g_winHelpCalls.size(), 1u);
    EXPECT_EQ(g_winHelpCalls[0].hwnd, owner);
    EXPECT_EQ(g_winHelpCalls[0].path, hlp);
    EXPECT_EQ(g_winHelpCalls[0].command, (UINT)HELP_CONTEXT);
    EXPECT_EQ(g_winHelpCalls[0].data, 5u);

    // A NULL path is the stored one; an empty one shows nothing.
    EXPECT_FALSE(KwHelp_ContextHelp(1, owner, 0, HH_DISPLAY_TOC, nullptr));
    EXPECT_FALSE(KwHelp_ContextHelp(7, owner, 0, HH_DISPLAY_TOC, L"a.chm"));
    EXPECT_TRUE(g_htmlHelpCalls.empty());
    KwHelp_SetHelpFilePath(1, L"c:\\stored.chm");
    EXPECT_FALSE(KwHelp_ContextHelp(1, owner, 3, HH_DISPLAY_TOC, nullptr));   // no window came back
    ASSERT_EQ(g_htmlHelpCalls.size(), 1u);
    // HTML Help gets the desktop window in place of the caller's owner; WinHelp above received the
    // owner itself.
    EXPECT_EQ(g_htmlHelpCalls[0].hwnd, GetDesktopWindow());
    EXPECT_EQ(g_htmlHelpCalls[0].path, L"c:\\stored.chm");
    EXPECT_EQ(g_htmlHelpCalls[0].command, (UINT)HH_DISPLAY_TOC);
    EXPECT_EQ(g_htmlHelpCalls[0].data, 3u);
    g_htmlHelpResult = GetDesktopWindow();
    EXPECT_TRUE(KwHelp_ContextHelp(1, owner, 3, HH_DISPLAY_TOC, nullptr));
}

TEST_F(HelpTest, PopupsMapControlsToTopics)
{
    // Each pair maps a control id to a help topic, and the pair of zeros ends the table.
    const KwHelpIdPair table[] = {{101, 5001}, {102, 0}, {0, 0}};
    const WCHAR chm[] = L"c:\\x.chm";
    g_htmlHelpResult = GetDesktopWindow();

    // The refusals use different reasons in turn: control id -1, control id 0, a topic of 0, an
    // empty path and an unknown kind. None may reach the viewer.
    EXPECT_FALSE(KwHelp_ContextPopupHelp(1, nullptr, 7, -1, nullptr, chm));
    EXPECT_FALSE(KwHelp_ContextPopupHelp(1, nullptr, 7, 0, table, chm));
    EXPECT_FALSE(KwHelp_ContextPopupHelp(1, nullptr, 7, 102, table, chm));   // topic 0
    EXPECT_FALSE(KwHelp_ContextPopupHelp(1, nullptr, 7, 101, table, L""));
    EXPECT_FALSE(KwHelp_ContextPopupHelp(3, nullptr, 7, 101, table, chm));
    EXPECT_TRUE(g_htmlHelpCalls.empty());

    EXPECT_TRUE(KwHelp_ContextPopupHelp(1, nullptr, 7, 101, table, chm));
    // Without a table the third argument, 999, becomes the topic and the control id 55 plays no
    // part.
    EXPECT_TRUE(KwHelp_ContextPopupHelp(1, nullptr, 999, 55, nullptr, chm));   // no table: the id as given
    ASSERT_EQ(g_htmlHelpCalls.size(), 2u);
    const Call &c = g_htmlHelpCalls[0];
    // The popup texts are read from a file inside the compiled help, which is addressed by
    // appending its name to the .chm path.
    EXPECT_EQ(c.path, L"c:\\x.chm::/Popup.txt");
    EXPECT_EQ(c.command, (UINT)HH_DISPLAY_TEXT_POPUP);
    // The size of HH_POPUP with 4-byte pointers: three pointers or handles and four other 4-byte
    // fields make 28, the point 8 and the margins 16, together 52.
    EXPECT_EQ(c.popup.cbStruct, 52);
    EXPECT_EQ(c.popup.idString, 5001u);
    // For HTML Help, -1 in the colours and margins asks for the defaults.
    EXPECT_EQ(c.popup.clrForeground, (COLORREF)-1);
    EXPECT_EQ(c.popup.clrBackground, (COLORREF)-1);
    EXPECT_EQ(c.popup.rcMargins.left, -1);
    EXPECT_EQ(c.popup.rcMargins.bottom, -1);
    EXPECT_EQ(c.font, L"MS Shell Dlg, 8");
    EXPECT_EQ(g_htmlHelpCalls[1].popup.idString, 999u);

    KwHelp_SetHelpFilePath(0, L"c:\\x.hlp");
    EXPECT_TRUE(KwHelp_ContextPopupHelp(0, nullptr, 7, 101, table, nullptr));
    // Control 55 is not in the table, so the third argument, 7, is passed on as the topic.
    EXPECT_TRUE(KwHelp_ContextPopupHelp(0, nullptr, 7, 55, table, nullptr));   // no pair: the id as given
    EXPECT_TRUE(KwHelp_ContextPopupHelp(0, nullptr, 7, 101, nullptr, nullptr));
    ASSERT_EQ(g_winHelpCalls.size(), 3u);
    EXPECT_EQ(g_winHelpCalls[0].command, (UINT)HELP_CONTEXTPOPUP);
    EXPECT_EQ(g_winHelpCalls[0].data, 5001u);
    EXPECT_EQ(g_winHelpCalls[0].path, L"c:\\x.hlp");
    EXPECT_EQ(g_winHelpCalls[1].data, 7u);
    // WinHelp without a table closes the viewer.
    EXPECT_EQ(g_winHelpCalls[2].command, (UINT)HELP_QUIT);
    EXPECT_EQ(g_winHelpCalls[2].data, 0u);
}

TEST_F(HelpTest, HtmlHelpLibraryWithoutTheEntryIsReleased)
{
    // Without a function to call, the library has to load the HTML Help library itself, from the
    // name set on the next line.
    g_pfnKwHelpHtmlHelp = nullptr;
    g_pszKwHelpHtmlHelpLibrary = L"kw_no_such_help_library.dll";
    EXPECT_FALSE(KwHelp_ContextHelp(1, nullptr, 0, HH_DISPLAY_TOC, L"c:\\x.chm"));
    // The call fails without a viewer, and no module handle may be left over from the attempt.
    EXPECT_EQ(KwHelp_HtmlHelpModule(), nullptr);
    g_pszKwHelpHtmlHelpLibrary = L"kernel32.dll";   // loads, but has no HtmlHelpW
    EXPECT_FALSE(KwHelp_ContextPopupHelp(1, nullptr, 7, 101, nullptr, L"c:\\x.chm"));
    // Here the load succeeds and only the lookup of the function fails, so NULL shows that the
    // handle was given back and forgotten.
    EXPECT_EQ(KwHelp_HtmlHelpModule(), nullptr);
}

TEST(HelpToolbar, HitTestGivesTheCommandOfTheVisibleButtonUnderTheMouse)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE, 0, 0,
                               400, 40, frame, nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    // The toolbar must learn the size of TBBUTTON before buttons are added, or it cannot read the
    // array.
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TBBUTTON buttons[3] = {};
    for (int i = 0; i < 3; ++i) {
        buttons[i].iBitmap = I_IMAGENONE;
        buttons[i].idCommand = 200 + i;
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = BTNS_BUTTON;
    }
    // Hides command 201 between the two visible ones, so button index and visible position no
    // longer agree.
    buttons[1].fsState |= TBSTATE_HIDDEN;
    SendMessageW(bar, TB_ADDBUTTONSW, 3, (LPARAM)buttons);

    RECT rc;
    ASSERT_TRUE(SendMessageW(bar, TB_GETITEMRECT, 2, (LPARAM)&rc));
    HELPINFO info = {};
    info.cbSize = sizeof info;
    // A recognisable start value: a hit must replace it and a miss must leave it alone.
    info.iCtrlId = 1;
    info.MousePos = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    // HELPINFO carries screen coordinates, while the rectangle of the button is relative to the
    // toolbar.
    ClientToScreen(bar, &info.MousePos);
    EXPECT_TRUE(KwHelp_HitTestToolbar(bar, &info));
    // Index 2 was given command 202; the function returns the command, not the index.
    EXPECT_EQ(info.iCtrlId, 202);

    info.iCtrlId = 1;
    // Inside the 400 by 40 toolbar but far to the right of its buttons, so this is a miss within
    // the window.
    info.MousePos = {390, 35};
    ClientToScreen(bar, &info.MousePos);
    EXPECT_FALSE(KwHelp_HitTestToolbar(bar, &info));
    EXPECT_EQ(info.iCtrlId, 1);
    EXPECT_FALSE(KwHelp_HitTestToolbar(nullptr, &info));
    // Destroying the frame also destroys the toolbar, which is its child.
    DestroyWindow(frame);
}

} // namespace

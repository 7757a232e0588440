// The visual-styles wrapper: records, the default, classic and themed answers, frame controls.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/xptheme_internal.h"

#include <vector>

namespace {

// Compares raw bytes, so a single handle, pointer or flag left behind in the record makes it
// false.
bool IsZero(const XPTHEMEDATA &d)
{
    const BYTE *p = reinterpret_cast<const BYTE *>(&d);
    for (size_t i = 0; i < sizeof d; ++i)
        if (p[i])
            return false;
    return true;
}

// Counts the class themes that are open; 0 means the record holds no theme handle and so has the
// classic look.
int OpenClassThemes(const XPTHEMEDATA &d)
{
    int n = 0;
    for (HTHEME h : d.hTheme)
        n += h != NULL;
    return n;
}

// Returns the function's address, not its result, so callers write AppProperties()() to read the
// flags. The lookup runs once, and the library is never freed, which keeps the cached pointer
// valid.
DWORD (WINAPI *AppProperties())(void)
{
    static auto fn = reinterpret_cast<DWORD(WINAPI *)(void)>(
        reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"UxTheme.dll"), "GetThemeAppProperties")));
    return fn;
}

// The flags belong to the whole process, so a change here outlives the test unless TearDown puts
// the old value back.
void SetAppProperties(DWORD props)
{
    static auto fn = reinterpret_cast<void(WINAPI *)(DWORD)>(
        reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"UxTheme.dll"), "SetThemeAppProperties")));
    fn(props);
}

// Tells whether the system has a visual style on, whatever this application's own properties say;
// tests need it to know which answers to expect.
BOOL ThemeActive()
{
    static auto fn = reinterpret_cast<BOOL(WINAPI *)(void)>(
        reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"UxTheme.dll"), "IsThemeActive")));
    return fn();
}

// A window to open themes for; the application's theme properties are put back after each test.
class XPTheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, AppProperties()) << "UxTheme.dll is expected in the test prefix";
        props_ = AppProperties()();
        hwnd_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 40, 40, NULL, NULL, NULL, NULL);
        ASSERT_NE(nullptr, hwnd_);
        // Drops any default record left over, so each test starts with XPTheme_GetDefault() giving
        // null.
        XPTheme_Default(0);
    }
    void TearDown() override
    {
        // Both records are cleaned in every test, including those that never filled one, and while
        // the window their themes were opened for still exists. The properties come back
        // afterwards because XPTheme_Initialize with FALSE can change them.
        XPTheme_Cleanup(&a_);
        XPTheme_Cleanup(&b_);
        XPTheme_Default(0);
        SetAppProperties(props_);
        DestroyWindow(hwnd_);
    }
    // Judges by the properties saved in SetUp, not the current ones, so it only fits tests that
    // haven't called SetAppProperties.
    bool Themed() const { return ThemeActive() && (props_ & STAP_ALLOW_CONTROLS); }

    DWORD props_ = 0;
    HWND hwnd_ = NULL;
    XPTHEMEDATA a_ = {}, b_ = {};
};

TEST_F(XPTheme, InitializeFillsTheRecordAndMakesItTheDefault)
{
    EXPECT_EQ(nullptr, XPTheme_GetDefault());
    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    EXPECT_EQ(&a_, XPTheme_GetDefault());
    EXPECT_NE(nullptr, a_.hModule);
    // Walks the record's function pointers as one array starting at pfnOpenThemeData; this relies
    // on 47 pointers lying there without a gap or another field between them.
    const FARPROC *entries = reinterpret_cast<const FARPROC *>(&a_.pfnOpenThemeData);
    for (int i = 0; i < 47; ++i)
        EXPECT_NE(nullptr, entries[i]) << "entry point " << i;
    // The loop only proves the pointers non-null. Comparing two entries with their exported names
    // also catches a table filled in the wrong order.
    EXPECT_EQ((void *)GetProcAddress(a_.hModule, "EnableTheming"), (void *)a_.pfnEnableTheming);
    EXPECT_EQ((void *)GetProcAddress(a_.hModule, "DrawThemeBackground"), (void *)a_.pfnDrawThemeBackground);
    // When following the system, bAllow is reduced to 1 or 0: any property set gives 1, whatever
    // the combination of flags.
    EXPECT_EQ(props_ != 0 ? 1u : 0u, a_.bAllow);

    if (!Themed())
        GTEST_SKIP() << "visual styles are off in this prefix";
    EXPECT_EQ(1u, a_.bActive);
    EXPECT_NE(nullptr, a_.hTheme[XPTHEME_BUTTON]);
    EXPECT_NE(nullptr, a_.hTheme[XPTHEME_SPIN]);
    EXPECT_NE(nullptr, a_.hTheme[XPTHEME_HEADER]);
}

// Having no theme properties is not a failure: initialising still returns 0, loads the module and
// makes the record the default, but opens no class themes.
TEST_F(XPTheme, ClassicLookWhenTheApplicationHasNoThemeProperties)
{
    SetAppProperties(0);
    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    EXPECT_EQ(&a_, XPTheme_GetDefault());
    EXPECT_EQ(0u, a_.bActive);
    EXPECT_EQ(0u, a_.bAllow);
    EXPECT_EQ(0, OpenClassThemes(a_));
    EXPECT_NE(nullptr, a_.hModule);
}

TEST_F(XPTheme, WithoutFollowingTheSystemTheCallersChoiceHolds)
{
    // With FALSE as the last argument bAllow is an input: it is set before the call and decides
    // the application's theme properties, rather than being read from them.
    a_.bAllow = 0;
    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, FALSE));
    EXPECT_EQ(0u, AppProperties()()) << "theming is switched off for the application";
    EXPECT_EQ(0u, a_.bActive);
    EXPECT_EQ(0u, a_.bAllow);
    EXPECT_EQ(0, OpenClassThemes(a_));

    b_.bAllow = 3;
    ASSERT_EQ(0, XPTheme_Initialize(&b_, hwnd_, FALSE));
    // The caller's 3 is kept as it is, not reduced to 1 as it would be when following the system.
    EXPECT_EQ(3u, b_.bAllow);
    EXPECT_EQ(&b_, XPTheme_GetDefault());
    if (!ThemeActive())
        GTEST_SKIP() << "visual styles are off in this prefix";
    EXPECT_EQ((DWORD)(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT), AppProperties()());
    EXPECT_EQ(1u, b_.bActive);
    EXPECT_NE(nullptr, b_.hTheme[XPTHEME_BUTTON]);
}

TEST_F(XPTheme, TheDefaultIsTheLastRecordInitialisedAndCleanupEmptiesIt)
{
    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    ASSERT_EQ(0, XPTheme_Initialize(&b_, hwnd_, TRUE));
    // There is one default at a time; the second record replaces the first, which stays filled
    // until it is cleaned up itself.
    EXPECT_EQ(&b_, XPTheme_GetDefault());

    // Cleaning up a record that is not the default leaves the default alone.
    EXPECT_EQ(nullptr, XPTheme_Cleanup(&a_));
    EXPECT_TRUE(IsZero(a_));
    EXPECT_EQ(&b_, XPTheme_GetDefault());

    EXPECT_EQ(nullptr, XPTheme_Cleanup(&b_));
    EXPECT_TRUE(IsZero(b_));
    EXPECT_EQ(nullptr, XPTheme_GetDefault());
    // A null record is accepted and gives null like the other calls.
    EXPECT_EQ(nullptr, XPTheme_Cleanup(NULL));
}

TEST_F(XPTheme, InitialisingARecordAgainGivesBackWhatItHeld)
{
    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    HTHEME first = a_.hTheme[XPTHEME_BUTTON];
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    EXPECT_EQ(&a_, XPTheme_GetDefault());
    // Compares only whether a button theme is open, since reopening may give a different handle
    // value.
    EXPECT_EQ(first != NULL, a_.hTheme[XPTHEME_BUTTON] != NULL);
    EXPECT_NE(nullptr, a_.hModule);
}

TEST_F(XPTheme, TheKernelsRecordAndTheDefaultWord)
{
    ASSERT_EQ(0, XPTheme_Initialize(&g_KwKernelThemeData, hwnd_, TRUE));
    EXPECT_EQ(&g_KwKernelThemeData, XPTheme_GetDefault());
    // Setting the default word returns it, wipes the kernel's record except for bAllow, and leaves
    // no default, even though that record was the default just before.
    EXPECT_EQ(7u, XPTheme_Default(7));
    EXPECT_EQ(nullptr, XPTheme_GetDefault());
    EXPECT_EQ(7u, g_KwKernelThemeData.bAllow);
    // Comparing with a zeroed record that holds only the 7 shows that module, entry points and
    // theme handles are all gone.
    XPTHEMEDATA expected = {};
    expected.bAllow = 7;
    EXPECT_EQ(0, memcmp(&expected, &g_KwKernelThemeData, sizeof expected));

    // A record initialised with success takes the default over from no default at all.
    ASSERT_EQ(0, XPTheme_Initialize(&g_KwKernelThemeData, hwnd_, FALSE));
    EXPECT_EQ(7u, g_KwKernelThemeData.bAllow);
    EXPECT_EQ(&g_KwKernelThemeData, XPTheme_GetDefault());
    XPTheme_Default(0);
}

TEST_F(XPTheme, ThemeChangeReopensTheClassThemes)
{
    // A null record stands for the default one; with neither, the handler still returns 0.
    EXPECT_EQ(0, XPTheme_Handle_WM_THEMECHANGED(NULL, hwnd_)) << "no default: nothing to do";

    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    // The properties change behind the record's back; the handler has to read them again, close
    // the open themes and clear bActive.
    SetAppProperties(0);
    EXPECT_EQ(0, XPTheme_Handle_WM_THEMECHANGED(NULL, hwnd_));
    EXPECT_EQ(0u, a_.bActive);
    EXPECT_EQ(0, OpenClassThemes(a_));

    SetAppProperties(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS);
    EXPECT_EQ(0, XPTheme_Handle_WM_THEMECHANGED(&a_, hwnd_));
    if (!ThemeActive())
        GTEST_SKIP() << "visual styles are off in this prefix";
    EXPECT_EQ(1u, a_.bActive);
    EXPECT_NE(nullptr, a_.hTheme[XPTHEME_BUTTON]);

    // An empty record has no module: it stays classic.
    EXPECT_EQ(0, XPTheme_Handle_WM_THEMECHANGED(&b_, hwnd_));
    EXPECT_TRUE(IsZero(b_));
}

// One recorded call. The rectangle is copied because the spy only gets a pointer to it, and of the
// clip only its presence is kept.
struct DrawCall { HTHEME theme; int part, state; RECT rc; bool clip; };
std::vector<DrawCall> g_drawCalls;

// Stands in for the library's function with the same signature. It draws nothing and returns S_OK,
// which XPTheme_DrawFrameControl is expected to pass on.
HRESULT WINAPI SpyDrawThemeBackground(HTHEME theme, HDC, int part, int state, const RECT *rc, const RECT *clip)
{
    g_drawCalls.push_back({theme, part, state, *rc, clip != NULL});
    return S_OK;
}

TEST_F(XPTheme, FrameControlFlagsGiveButtonPartsAndStates)
{
    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    HTHEME button = a_.hTheme[XPTHEME_BUTTON];
    if (!button)
        a_.hTheme[XPTHEME_BUTTON] = reinterpret_cast<HTHEME>(0x1234);  // only the spy sees it
    auto real = a_.pfnDrawThemeBackground;
    // XPTheme_DrawFrameControl takes no record and works through the default, so replacing the
    // pointer in a_ is enough to catch its calls.
    a_.pfnDrawThemeBackground = SpyDrawThemeBackground;

    // The part follows the button kind, 3 for check and 2 for radio. The state is 1 plain, 3
    // pushed or 4 inactive, plus 4 when checked: checked and pushed is 3 + 4 = 7. Inactive wins
    // over pushed, so inactive, checked and pushed is 4 + 4 = 8, not 7.
    struct { UINT flags; int part, state; } const cases[] = {
        {DFCS_BUTTONCHECK, 3, 1},
        {DFCS_BUTTONCHECK | DFCS_PUSHED, 3, 3},
        {DFCS_BUTTONCHECK | DFCS_CHECKED, 3, 5},
        {DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_PUSHED, 3, 7},
        {DFCS_BUTTONCHECK | DFCS_INACTIVE, 3, 4},
        {DFCS_BUTTONCHECK | DFCS_INACTIVE | DFCS_CHECKED, 3, 8},
        {DFCS_BUTTONCHECK | DFCS_INACTIVE | DFCS_CHECKED | DFCS_PUSHED, 3, 8},
        {DFCS_BUTTONRADIO, 2, 1},
        {DFCS_BUTTONRADIO | DFCS_PUSHED | DFCS_CHECKED, 2, 7},
        {DFCS_BUTTONRADIO | DFCS_INACTIVE, 2, 4},
    };
    HDC dc = GetDC(hwnd_);
    // Four different values, so swapped or shifted edges would show in the comparison.
    const RECT rc = {2, 3, 15, 16};
    for (const auto &c : cases) {
        g_drawCalls.clear();
        EXPECT_EQ(S_OK, XPTheme_DrawFrameControl(dc, &rc, c.flags));
        // Must hold before the entries are read, because the checks below index element 0.
        ASSERT_EQ(1u, g_drawCalls.size()) << std::hex << c.flags;
        EXPECT_EQ(a_.hTheme[XPTHEME_BUTTON], g_drawCalls[0].theme);
        EXPECT_EQ(c.part, g_drawCalls[0].part) << std::hex << c.flags;
        EXPECT_EQ(c.state, g_drawCalls[0].state) << std::hex << c.flags;
        EXPECT_TRUE(EqualRect(&rc, &g_drawCalls[0].rc));
        EXPECT_FALSE(g_drawCalls[0].clip);
    }
    EXPECT_EQ(E_INVALIDARG, XPTheme_DrawFrameControl(dc, NULL, DFCS_BUTTONCHECK));
    ReleaseDC(hwnd_, dc);
    a_.pfnDrawThemeBackground = real;
    // Puts back the original handle, which may be null, so that TearDown's cleanup never meets the
    // made-up one.
    a_.hTheme[XPTHEME_BUTTON] = button;
}

TEST_F(XPTheme, FrameControlsDrawThemedOrClassic)
{
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a 1x1 monochrome bitmap, and one
    // compatible with that would be monochrome too.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    const RECT rc = {0, 0, 16, 16};
    // Counts the pixels that differ from the fill colour of clear, which must therefore run before
    // each drawing.
    auto painted = [&]() {
        int changed = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                changed += GetPixel(dc, x, y) != RGB(1, 2, 3);
        return changed;
    };
    auto clear = [&]() {
        HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
        FillRect(dc, &rc, b);
        DeleteObject(b);
    };

    // No default record: the classic control, told apart by S_FALSE.
    clear();
    EXPECT_EQ(S_FALSE, XPTheme_DrawFrameControl(dc, &rc, DFCS_BUTTONCHECK | DFCS_CHECKED));
    EXPECT_GT(painted(), 0);

    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    if (a_.hTheme[XPTHEME_BUTTON]) {
        clear();
        EXPECT_EQ(S_OK, XPTheme_DrawFrameControl(dc, &rc, DFCS_BUTTONRADIO | DFCS_CHECKED));
        EXPECT_GT(painted(), 0);
    }
    // A bitmap can't be deleted while selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

// A system without the library, and one whose library lacks an entry point.
TEST_F(XPTheme, MissingLibraryOrEntryPoint)
{
    ASSERT_EQ(0, XPTheme_Initialize(&a_, hwnd_, TRUE));
    // The library name is a global that later tests use too. The checks up to its restoration are
    // EXPECTs, which carry on after a failure, so the name is put back even then.
    const wchar_t *library = g_pszKwThemeLibrary;

    g_pszKwThemeLibrary = L"kwnosuchthemes.dll";
    b_.bAllow = 1;
    // A library that can't be loaded gives 1 and wipes the record, including the bAllow set just
    // above.
    EXPECT_EQ(1, XPTheme_Initialize(&b_, hwnd_, TRUE));
    EXPECT_TRUE(IsZero(b_));
    EXPECT_EQ(&a_, XPTheme_GetDefault()) << "the default is unchanged";
    EXPECT_EQ(0, XPTheme_Handle_WM_THEMECHANGED(&b_, hwnd_));
    EXPECT_TRUE(IsZero(b_));

    // This library loads but has no theme functions, which is a different failure: E_UNEXPECTED
    // instead of 1, and the default is dropped, although a_ was the default and wasn't the record
    // being initialised.
    g_pszKwThemeLibrary = L"kernel32.dll";
    EXPECT_EQ(E_UNEXPECTED, XPTheme_Initialize(&b_, hwnd_, TRUE));
    EXPECT_TRUE(IsZero(b_));
    EXPECT_EQ(nullptr, XPTheme_GetDefault());

    g_pszKwThemeLibrary = library;
}

} // namespace

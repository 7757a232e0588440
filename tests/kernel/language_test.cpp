// Language object: opening, language choice, lookup order with and without the language module.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/language_internal.h"

#include <string>

namespace {

// Exercises the language object on the test program's own resources and on a second, German
// resource module. An object is opened on a module, a language choice decides whether lookups try
// the language module first, and the string, resource, dialog and accelerator calls then follow
// that choice. Changing the language or the language module through one object also changes the
// kernel's global object, so a test that does this has to put the global one back. The
// LanguageTest fixture restores the language choice; a test without the fixture does so by hand.
const LPCWSTR kTypeA = L"KWTYPEA";
const LPCWSTR kTypeB = L"KWTYPEB";

std::wstring CustomText(HKWLANG h, UINT id, LPCWSTR type)
{
    DWORD cb = 0;
    const void *p = KwLoadResourceCustom(h, MAKEINTRESOURCEW(id), type, &cb);
    return p ? std::wstring(static_cast<const char *>(p), static_cast<const char *>(p) + strlen(static_cast<const char *>(p)))
             : std::wstring(L"<none>");
}

// A language object on the test program, whose "test_kernel.LNG" holds German resources. The kernel
// object's language is given back afterwards.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the test body runs, because KwLang_UpdateKernelLCID writes its choice to
        // the kernel object as well as to the one it is given.
        kernelLcid = g_hKwKernelLang->lcid;
        kernelUse = g_hKwKernelLang->bUseLangModule;
        ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 0, 0), S_OK);
    }
    void TearDown() override
    {
        KwLang_Close(h);
        // Written straight into the fields, because KwLang_UpdateKernelLCID could not bring back
        // an LCID of 0: it stores 0 as 1033.
        g_hKwKernelLang->lcid = kernelLcid;
        g_hKwKernelLang->bUseLangModule = kernelUse;
    }
    HKWLANG h = nullptr;
    LCID kernelLcid = 0;
    BOOL kernelUse = FALSE;
};

TEST(KernelStart, KernelLanguageObjectLoadsTheModulesStrings)
{
    ASSERT_NE(g_hKwKernelLang, nullptr);
    EXPECT_EQ(g_hKwKernelInstance, GetModuleHandleW(NULL));
    EXPECT_STREQ(KwGetString(g_hKwKernelLang, 1001), L"Zelvane Tovrin 5.0 MIDI List Editor");
    WCHAR buf[64];
    // The result counts characters without the closing zero; this text has 35.
    EXPECT_EQ(KwLoadString(g_hKwKernelLang, 1001, buf, 64), 35);
    EXPECT_STREQ(buf, L"Zelvane Tovrin 5.0 MIDI List Editor");
    EXPECT_EQ(KwLang_GetLCID(g_hKwKernelLang), 0u);
}

TEST(KernelStart, TerminateThenStartAgain)
{
    HINSTANCE self = GetModuleHandleW(NULL);
    EXPECT_TRUE(KwKernel_Terminate(self));
    EXPECT_EQ(g_hKwKernelLang, nullptr);
    EXPECT_EQ(g_hKwKernelInstance, nullptr);
    WCHAR out[64];
    KwPrintF(out, L"$(SMPTE.Whole)");
    EXPECT_STREQ(out, L"$(SMPTE.Whole)");  // no token list while stopped
    EXPECT_TRUE(KwKernel_DllAttach(self));
    ASSERT_NE(g_hKwKernelLang, nullptr);
    // The expansion shows that the restart brought the token list back.
    KwPrintF(out, L"$(SMPTE.Label.Drop)");
    EXPECT_STREQ(out, L"hr:mn:sc,fr");
}

TEST(Language, IsLCIDEnglish)
{
    // The primary language is the low ten bits of an LCID: 1033 (0x0409), 2057 (0x0809) and 0x0C09
    // all give 9, English, while 1031 (0x0407) gives 7. The last row sets a bit above the language
    // word, in the sort identifier, which must not change the answer.
    struct { LCID lcid; BOOL english; } cases[] = {
        {1033, TRUE}, {2057, TRUE}, {0x0C09, TRUE}, {1031, FALSE}, {1041, FALSE}, {0, FALSE}, {0x0409 | 0x10000, TRUE},
    };
    for (auto &c : cases)
        EXPECT_EQ(KwLang_IsLCIDEnglish(c.lcid), c.english) << c.lcid;
}

TEST(Language, RingSizeRequests)
{
    // Zero or less asks for the default of 8192, and a small positive request is raised to 2048.
    // From there the request is used as given, with no rounding: 2049 stays 2049.
    struct { int requested, size; } cases[] = {{0, 8192}, {-5, 8192}, {1, 2048}, {100, 2048}, {2048, 2048},
                                                {2049, 2049}, {4096, 4096}};
    for (auto &c : cases) {
        HKWLANG h = nullptr;
        ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 0, c.requested), S_OK);
        EXPECT_EQ(h->cchRing, c.size) << c.requested;
        EXPECT_EQ(h->cchReserve, 1024);
        EXPECT_EQ(h->iRingPos, 0);
        EXPECT_FALSE(h->bUseLangModule);
        KwLang_Close(h);
    }
    EXPECT_EQ(KwLang_Close(nullptr), S_OK);
    EXPECT_EQ(KwLang_Open(nullptr, GetModuleHandleW(NULL), 0, 0), E_INVALIDARG);
}

TEST(Language, OpenWithLcidKeepsItButStaysOnTheModule)
{
    HKWLANG h = nullptr;
    // The LCID given at opening is just recorded. The language module comes into use through
    // KwLang_UpdateKernelLCID, so the English string is still expected for 1031.
    ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 1031, 0), S_OK);
    EXPECT_EQ(KwLang_GetLCID(h), 1031u);
    WCHAR buf[64];
    KwLoadString(h, 1001, buf, 64);
    EXPECT_STREQ(buf, L"Zelvane Tovrin 5.0 MIDI List Editor");
    KwLang_Close(h);
}

TEST(Language, LanguageModuleIsOpenedAsDataOnly)
{
    HKWLANG h = nullptr;
    ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 0, 0), S_OK);
    ASSERT_NE(h->hLangModule, nullptr);
    // Data-file handles carry tag bits: the module was mapped for resources, not loaded to run.
    EXPECT_NE((ULONG_PTR)h->hLangModule & 3, 0u);
    KwLang_Close(h);

    // A module with nothing beside it has no language module.
    ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(L"kernel32.dll"), 0, 0), S_OK);
    EXPECT_EQ(h->hLangModule, nullptr);
    // German is chosen but there is no language module to read, so lookups have to stay on the
    // object's own module: the string is not found, and KwLang_InstFromLang answers with kernel32
    // itself.
    KwLang_UpdateKernelLCID(h, 1031, 0);
    WCHAR buf[16];
    EXPECT_EQ(KwLoadString(h, 30000, buf, 16), 0);
    EXPECT_EQ(KwLang_InstFromLang(h), GetModuleHandleW(L"kernel32.dll"));
    KwLang_Close(h);
    // The update above also reached the kernel object, and no fixture undoes it for this test.
    g_hKwKernelLang->lcid = 0;
    g_hKwKernelLang->bUseLangModule = FALSE;
}

TEST_F(LanguageTest, UpdateKernelLcidSelectsBothObjects)
{
    // The choice asks whether the language is English, not what the language module holds: 1041
    // selects the module although its resources are German. The rows run on one object, so going
    // from 1031 to 2057 also checks that a selected module is dropped again.
    struct { LCID given, stored; BOOL use; } cases[] = {{1031, 1031, TRUE}, {2057, 2057, FALSE}, {0, 1033, FALSE},
                                                       {1041, 1041, TRUE}};
    for (auto &c : cases) {
        EXPECT_TRUE(KwLang_UpdateKernelLCID(h, c.given, 0));
        EXPECT_EQ(KwLang_GetLCID(h), c.stored);
        EXPECT_EQ(KwLang_GetLCID(g_hKwKernelLang), c.stored);
        EXPECT_EQ(h->bUseLangModule, c.use) << c.given;
        EXPECT_EQ(g_hKwKernelLang->bUseLangModule, c.use);
    }
    EXPECT_FALSE(KwLang_UpdateKernelLCID(nullptr, 1031, 0));
    EXPECT_EQ(KwLang_GetLCID(nullptr), 0u);
}

TEST_F(LanguageTest, LookupOrderFollowsTheLanguageChoice)
{
    WCHAR buf[64];
    // The first row makes no choice and reads in the state left by opening. The last returns to
    // English after German, so its results have to equal those of the first.
    struct Case {
        LCID lcid;
        const wchar_t *name, *marked, *custom;
        bool dialog101FromLang;
    } cases[] = {
        {0, L"Zelvane Tovrin 5.0 MIDI List Editor", L"Marked text", L"module", false},
        {1031, L"Zelvane Tovrin 5.0 MIDI-Listeneditor", L"Markierter Text", L"language", true},
        {2057, L"Zelvane Tovrin 5.0 MIDI List Editor", L"Marked text", L"module", false},
    };
    for (auto &c : cases) {
        if (c.lcid)
            KwLang_UpdateKernelLCID(h, c.lcid, 0);
        KwLoadString(h, 1001, buf, 64);
        EXPECT_STREQ(buf, c.name) << c.lcid;
        EXPECT_EQ(KwLoadString(h, 30000, buf, 64), (int)wcslen(c.marked));
        EXPECT_STREQ(buf, c.marked);
        // Strings the language module lacks come from the module.
        KwLoadString(h, 30002, buf, 64);
        EXPECT_STREQ(buf, L"Only in the module");
        EXPECT_EQ(CustomText(h, 400, L"KWTEST"), c.custom);
        // Dialog 100 exists just in the module and 101 in both, so only 101 can change places with
        // the language.
        EXPECT_EQ(KwFindResInstance(h, MAKEINTRESOURCEW(100), RT_DIALOG), GetModuleHandleW(NULL));
        EXPECT_EQ(KwFindResInstance(h, MAKEINTRESOURCEW(101), RT_DIALOG) != GetModuleHandleW(NULL),
                  c.dialog101FromLang);
        EXPECT_EQ(KwLang_InstFromLang(h) != GetModuleHandleW(NULL), c.dialog101FromLang);
        HRSRC r = KwFindResource(h, MAKEINTRESOURCEW(400), L"KWTEST");
        ASSERT_NE(r, nullptr);
        HGLOBAL g = KwLoadResource(h, r);
        ASSERT_NE(g, nullptr);
        // The custom texts are stored as single bytes with a closing zero, so "language" takes 9
        // bytes and "module" 7.
        EXPECT_EQ(KwSizeofResource(h, r), (DWORD)wcslen(c.custom) + 1);
    }
    EXPECT_EQ(CustomText(h, 999, L"KWTEST"), L"<none>");
    // The size pointer is optional; the data has to come back without it.
    EXPECT_EQ(KwLoadResourceCustom(h, MAKEINTRESOURCEW(400), L"KWTEST", nullptr) != nullptr, true);
}

TEST_F(LanguageTest, FindResourceMultiPrefersTheLanguageModule)
{
    LPCWSTR types[] = {kTypeA, kTypeB};
    // Starts at a value that is no valid index, so the 0 below can only have been written by the
    // call.
    int index = -7;
    HRSRC r = KwFindResourceMulti(h, MAKEINTRESOURCEW(401), types, 2, &index);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(index, 0);  // English: only the module, which holds A
    KwLang_UpdateKernelLCID(h, 1031, 0);
    r = KwFindResourceMulti(h, MAKEINTRESOURCEW(401), types, 2, &index);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(index, 1);  // the language module's B wins over the module's A
    // These are the 10 letters of "language B" and the closing zero, so the size was read from the
    // language module too; "module A" would give 9.
    EXPECT_EQ(KwSizeofResource(h, r), 11u);
    EXPECT_EQ(KwFindResourceMulti(h, MAKEINTRESOURCEW(401), types, 0, &index), nullptr);
    LPCWSTR none[] = {L"KWNONE"};
    EXPECT_EQ(KwFindResourceMulti(h, MAKEINTRESOURCEW(401), none, 1, &index), nullptr);
}

// Ends the dialog while it is still being initialised, so a modal call returns 7 without waiting
// for input. The caption goes to the buffer in lParam, which must hold 64 characters, or nowhere
// when lParam is 0.
INT_PTR CALLBACK CaptionProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        if (lParam)
            GetWindowTextW(hwnd, reinterpret_cast<WCHAR *>(lParam), 64);
        EndDialog(hwnd, 7);
        return TRUE;
    }
    return FALSE;
}

// Does nothing beyond accepting the initialisation, so a modeless dialog stays until its creator
// destroys it.
INT_PTR CALLBACK PlainProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG;
}

std::wstring DialogCaption(HKWLANG h, UINT id)
{
    HWND w = KwCreateDialogParam(h, MAKEINTRESOURCEW(id), NULL, PlainProc, 0);
    if (!w)
        return L"<none>";
    WCHAR t[64];
    GetWindowTextW(w, t, 64);
    DestroyWindow(w);
    return t;
}

TEST_F(LanguageTest, DialogsOpenFromTheLanguageModuleOrTheModule)
{
    EXPECT_EQ(DialogCaption(h, 101), L"English dialog");
    KwLang_UpdateKernelLCID(h, 1031, 0);
    EXPECT_EQ(DialogCaption(h, 101), L"Deutscher Dialog");
    EXPECT_EQ(DialogCaption(h, 100), L"Module only");  // only in the module
    EXPECT_EQ(DialogCaption(h, 999), L"<none>");

    WCHAR caption[64] = L"";
    EXPECT_EQ(KwDialogBoxParam(h, MAKEINTRESOURCEW(101), NULL, CaptionProc, (LPARAM)caption), 7);
    EXPECT_STREQ(caption, L"Deutscher Dialog");
    EXPECT_EQ(KwDialogBoxParam(h, MAKEINTRESOURCEW(100), NULL, CaptionProc, (LPARAM)caption), 7);
    EXPECT_STREQ(caption, L"Module only");

    // Indirect forms take a template the caller found.
    HRSRC r = FindResourceW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(100), RT_DIALOG);
    auto *t = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(GetModuleHandleW(NULL), r)));
    HWND w = KwCreateDialogIndirectParam(h, t, NULL, PlainProc, 0);
    ASSERT_NE(w, nullptr);
    DestroyWindow(w);
    EXPECT_EQ(KwDialogBoxIndirectParam(h, t, NULL, CaptionProc, 0), 7);

    // The German version of dialog 101 is the wider one, so comparing widths shows which template
    // was measured without fixing pixel counts, which vary with the font.
    SIZE german = {}, english = {};
    EXPECT_TRUE(KwGetDialogSize(h, MAKEINTRESOURCEW(101), PlainProc, 0, &german));
    KwLang_UpdateKernelLCID(h, 1033, 0);
    EXPECT_TRUE(KwGetDialogSize(h, MAKEINTRESOURCEW(101), PlainProc, 0, &english));
    EXPECT_GT(german.cx, english.cx);
    EXPECT_FALSE(KwGetDialogSize(h, MAKEINTRESOURCEW(999), PlainProc, 0, &english));
}

TEST_F(LanguageTest, AcceleratorsComeWholeFromTheLanguageModule)
{
    // Has room for more entries than either table holds, so a table merged from both modules would
    // show as 3 entries instead of passing for 1 or 2.
    ACCEL a[4];
    HACCEL en = KwLoadAccelerators(h, MAKEINTRESOURCEW(300));
    ASSERT_NE(en, nullptr);
    ASSERT_EQ(CopyAcceleratorTableW(en, a, 4), 1);
    EXPECT_EQ(a[0].cmd, 501);
    DestroyAcceleratorTable(en);
    KwLang_UpdateKernelLCID(h, 1031, 0);
    HACCEL de = KwLoadAccelerators(h, MAKEINTRESOURCEW(300));
    ASSERT_NE(de, nullptr);
    ASSERT_EQ(CopyAcceleratorTableW(de, a, 4), 2);
    EXPECT_EQ(a[0].cmd, 502);
    EXPECT_EQ(a[0].key, 'B');
    EXPECT_EQ(a[1].cmd, 503);
    // Tests the Alt bit alone, since fVirt may hold other flags beside it.
    EXPECT_EQ(a[1].fVirt & FALT, FALT);
    DestroyAcceleratorTable(de);
}

TEST_F(LanguageTest, EnumResourceLanguagesListsTheLanguageModulesVersions)
{
    WCHAR buf[64];
    EXPECT_EQ(KwEnumResourceLanguages(h, 1, buf, 64), 0);  // not in use
    EXPECT_STREQ(buf, L"");
    KwLang_UpdateKernelLCID(h, 1031, 0);
    EXPECT_EQ(KwEnumResourceLanguages(h, 1, buf, 64), 7);
    EXPECT_STREQ(buf, L"DEU,FRA");
    // The result is the full length even when the text is cut: 4 characters hold "DEU" and its
    // zero, and the call still returns 7.
    EXPECT_EQ(KwEnumResourceLanguages(h, 1, buf, 4), 7);
    EXPECT_STREQ(buf, L"DEU");
    EXPECT_EQ(KwEnumResourceLanguages(h, 77, buf, 64), 0);
    EXPECT_TRUE(KwLang_GetLangAbbrev(h, buf, 8));
    EXPECT_STREQ(buf, L"DEU");
    EXPECT_FALSE(KwLang_GetLangAbbrev(nullptr, buf, 8));
}

// A handle of a module mapped as data is its address with tag bits in the low two, so these are
// cleared before the address is queried. Once the mapping is released, the region reads as
// MEM_FREE.
static bool IsMapped(HINSTANCE hModule)
{
    MEMORY_BASIC_INFORMATION mbi = {};
    const void *base = reinterpret_cast<const void *>((ULONG_PTR)hModule & ~(ULONG_PTR)3);
    return VirtualQuery(base, &mbi, sizeof(mbi)) == sizeof(mbi) && mbi.State != MEM_FREE;
}

// The caller's module stays the caller's: closing the object that was handed it frees only the
// object's own language module, and the kernel object goes on reading from the caller's.
TEST_F(LanguageTest, ChangeLangInstThenCloseKeepsTheCallersModule)
{
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(NULL, path, MAX_PATH);
    // Puts .LNG in place of the program's extension, which names the same file the object under
    // test opened for itself. This second mapping belongs to the test.
    wcscpy(wcsrchr(path, L'.'), L".LNG");
    HINSTANCE callers = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(callers, nullptr);
    HINSTANCE own = h->hLangModule;
    ASSERT_NE(own, nullptr);

    EXPECT_FALSE(KwLang_ChangeLangInst(nullptr, callers));
    // A null module counts as success but leaves the current one in place.
    EXPECT_TRUE(KwLang_ChangeLangInst(h, NULL));
    EXPECT_EQ(h->hLangModule, own);
    EXPECT_TRUE(KwLang_ChangeLangInst(h, callers));
    EXPECT_EQ(h->hLangModule, callers);
    EXPECT_EQ(g_hKwKernelLang->hLangModule, callers);
    KwLang_Close(h);
    // Null keeps TearDown from closing the same object twice.
    h = nullptr;
    EXPECT_TRUE(IsMapped(callers));
    KwLang_UpdateKernelLCID(g_hKwKernelLang, 1031, 0);
    EXPECT_EQ(CustomText(g_hKwKernelLang, 400, L"KWTEST"), L"language");

    // The kernel object takes its own module back before the caller lets go of the other.
    EXPECT_TRUE(KwLang_ChangeLangInst(g_hKwKernelLang, g_hKwKernelLang->hOwnLangModule));
    FreeLibrary(callers);
    EXPECT_EQ(CustomText(g_hKwKernelLang, 400, L"KWTEST"), L"language");
}

// A resource found in the module while the language module is selected loads from the module.
TEST_F(LanguageTest, ResourcesLoadFromTheModuleThatHoldsThem)
{
    KwLang_UpdateKernelLCID(h, 1031, 0);
    // German is selected for both rows. Type A is missing from the language module and falls back
    // to the module, while type B is found in the language module. Size and bytes have to come
    // from the same place: 9 for "module A", 11 for "language B".
    struct { LPCWSTR type; const char *text; } cases[] = {{kTypeA, "module A"}, {kTypeB, "language B"}};
    for (auto &c : cases) {
        HRSRC r = KwFindResource(h, MAKEINTRESOURCEW(401), c.type);
        ASSERT_NE(r, nullptr);
        HGLOBAL g = KwLoadResource(h, r);
        ASSERT_NE(g, nullptr);
        const char *p = static_cast<const char *>(LockResource(g));
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p, c.text);
        EXPECT_EQ(KwSizeofResource(h, r), (DWORD)strlen(c.text) + 1);
    }
}

TEST(Language, LocalizeUserName)
{
    // Japanese (1041) puts the family name first. The result is the length stored, and the room
    // includes the closing zero: 5 characters give "Taro", and 1 gives an empty string.
    struct { LCID lcid; int cch; const wchar_t *text; } cases[] = {
        {1041, 64, L"Yamada Taro"}, {1033, 64, L"Taro Yamada"}, {1031, 64, L"Taro Yamada"}, {1033, 5, L"Taro"},
        {1041, 1, L""},
    };
    for (auto &c : cases) {
        HKWLANG h = nullptr;
        ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), c.lcid, 0), S_OK);
        WCHAR buf[64];
        EXPECT_EQ(KwLang_LocalizeUserName(h, L"Taro", L"Yamada", buf, c.cch), (int)wcslen(c.text));
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(KwLang_IsNameOrderReversed(h), c.lcid == 1041);
        KwLang_Close(h);
    }
}

TEST(Language, UserLanguageChoiceInTheRegistry)
{
    // The version becomes part of the key path, major and minor as "5.1". The key lies under
    // HKEY_LOCAL_MACHINE, so the test needs the right to write there.
    const DWORD version = 0x05010000;  // 5.1
    const LPCWSTR product = L"KwLangTest";
    LANGID id = 0x1234;
    EXPECT_FALSE(KwLang_LoadUserLCIDMetric(product, version, &id));  // key created, no value
    // A load that finds no value must leave the caller's variable untouched.
    EXPECT_EQ(id, 0x1234);
    EXPECT_TRUE(KwLang_SaveUserLCIDMetric(product, version, 0x0807));
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Zelvane Media Software\\KwLangTest\\5.1\\Lang", 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
    DWORD v = 0, type = 0, cb = 4;
    EXPECT_EQ(RegQueryValueExW(k, L"ULangID", NULL, &type, (BYTE *)&v, &cb), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(v, 0x0807u);
    EXPECT_TRUE(KwLang_LoadUserLCIDMetric(product, version, &id));
    // Saving keeps the sublanguage but loading does not: 0x0807 is primary language 7 with
    // sublanguage 2, and it comes back as 0x0407, language 7 with sublanguage 1.
    EXPECT_EQ(id, 0x0407);
    // RegDeleteKeyW refuses a key that still has subkeys, so the deepest one goes first.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Zelvane Media Software\\KwLangTest\\5.1\\Lang");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Zelvane Media Software\\KwLangTest\\5.1");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Zelvane Media Software\\KwLangTest");
    EXPECT_FALSE(KwLang_LoadUserLCIDMetric(nullptr, version, &id));
}

TEST(Language, SetLangIdKeepsThreeCharacters)
{
    // Null and empty text both give the default "ENU". Longer text is cut to three characters, and
    // shorter text is kept without padding.
    struct { const wchar_t *given, *kept; } cases[] = {{nullptr, L"ENU"}, {L"", L"ENU"}, {L"DEUX", L"DEU"},
                                                       {L"FR", L"FR"}};
    for (auto &c : cases) {
        EXPECT_EQ(KwSetLangID(c.given), (int)wcslen(c.kept));
        EXPECT_STREQ(g_KwInternationals.szLangAbbrev, c.kept);
        EXPECT_EQ(g_KwInternationals.cchLangAbbrev, (int)wcslen(c.kept));
    }
}

TEST(Language, PictureLoadersUseTheModule)
{
    EXPECT_EQ(KwLoadCursor(nullptr, IDC_ARROW), LoadCursorW(NULL, IDC_ARROW));
    EXPECT_EQ(KwLoadCursor(nullptr, MAKEINTRESOURCEW(5)), nullptr);  // the test module has no cursor 5
    EXPECT_EQ(KwLoadIcon(nullptr, IDI_APPLICATION), LoadIconW(NULL, IDI_APPLICATION));
    EXPECT_NE(KwLoadBitmap(nullptr, MAKEINTRESOURCEW(32754)), nullptr);  // OBM_CLOSE of the system
    // Through a language object the same number is looked up in that object's module, which has no
    // such bitmap, and must not reach the system's.
    EXPECT_EQ(KwLoadBitmap(g_hKwKernelLang, MAKEINTRESOURCEW(32754)), nullptr);
    EXPECT_NE(KwLoadImage(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED), nullptr);
    EXPECT_EQ(KwLoadImage(g_hKwKernelLang, MAKEINTRESOURCEW(77), IMAGE_BITMAP, 0, 0, 0), nullptr);
}

} // namespace

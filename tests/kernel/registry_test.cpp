// Registry helpers: recursive deletion, sub-key counts, class registration, GUID text, the shared
// locale, the power-user probe and Explorer's hidden-extension setting, on keys of the test's own.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/registry_internal.h"

#include <objbase.h>
#include <string>
#include <vector>

namespace {

// Both hives use this same relative path, which is why the helpers take the root key as a separate
// argument. Anything stored below it is lost, because the fixture wipes it in both hives before
// and after each of its tests.
const WCHAR kTestRoot[] = L"Software\\KwRegistryTest";

// The open follows symbolic links, so for a link this tells whether its target exists, not whether
// the link itself does. Any failure to open, a refused access included, reads as "no such key".
bool KeyExists(HKEY root, const std::wstring &path)
{
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Missing parent keys are created on the way, so "\\a\\b\\c" yields three levels, with the value
// only in the last. A failed ASSERT_EQ leaves just this helper: the failure is recorded, but the
// calling test goes on.
void MakeKey(HKEY root, const std::wstring &path)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD v = 1;
    RegSetValueExW(key, L"v", 0, REG_DWORD, (const BYTE *)&v, sizeof v);
    RegCloseKey(key);
}

// Failures come back as marker texts instead of assertions, so a failed comparison in the caller
// shows whether the key or the value was missing. A null name reads the key's default value.
std::wstring ReadText(HKEY root, const std::wstring &path, LPCWSTR name)
{
    WCHAR buf[MAX_PATH] = {0};
    // One WCHAR is held back because registry text need not end in a zero. The zeroed buffer then
    // supplies the terminator. Text too long for the rest fails the query and ends up as "<no
    // value>".
    DWORD cb = sizeof(buf) - sizeof(WCHAR), type = 0;
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"<no key>";
    LONG err = RegQueryValueExW(key, name, nullptr, &type, (BYTE *)buf, &cb);
    RegCloseKey(key);
    return err == ERROR_SUCCESS && type == REG_SZ ? std::wstring(buf) : L"<no value>";
}

// Removes the test's keys with the plain API, so a fault of the function under test cannot hide.
// Links are removed as links: following one would wipe what it points at.
void Wipe(HKEY root, const std::wstring &path)
{
    HKEY key;
    // The option opens a link key itself instead of its target. Without it, the loop below would
    // enumerate and delete the target's sub-keys.
    if (RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    // With no data buffer the query only reports whether the value exists and its type. A plain
    // key normally lacks this value and goes on to the loop.
    if (RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
        type == REG_LINK) {
        typedef LONG(NTAPI * DeleteProc)(HANDLE);
        // NtDeleteKey works on the open handle, which stands for the link, so no path has to be
        // resolved again.
        DeleteProc del = (DeleteProc)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey");
        del(key);
        RegCloseKey(key);
        return;
    }
    // A key name has at most 255 characters, so 256 leaves room for the terminator.
    WCHAR name[256];
    for (;;) {
        // The length is both input and output: each call replaces it with the length of the name
        // found, so it must be set again every round. The index stays 0 because the recursive call
        // removes the first sub-key and the next one takes its place.
        DWORD n = ARRAYSIZE(name);
        if (RegEnumKeyExW(key, 0, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        Wipe(key, name);
    }
    RegCloseKey(key);
    // RegDeleteKeyW refuses a key that still has sub-keys, so this has to come after the loop.
    RegDeleteKeyW(root, path.c_str());
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wipe at the start removes what a run that stopped before TearDown may have left
        // behind.
        Wipe(HKEY_CURRENT_USER, kTestRoot);
        Wipe(HKEY_LOCAL_MACHINE, kTestRoot);
        savedShared = g_pszKwSharedInfoKey;
        savedAdvanced = g_pszKwExplorerAdvancedKey;
        // The two globals are pointed below the test root so that the locale and Explorer tests
        // don't touch the machine's real settings. They hold only pointers; string literals live
        // as long as the program, so nothing needs to be copied or freed.
        g_pszKwSharedInfoKey = L"Software\\KwRegistryTest\\Shared Information";
        g_pszKwExplorerAdvancedKey = L"Software\\KwRegistryTest\\Advanced";
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in a test body, so the real key paths come back
        // for the tests that follow.
        g_pszKwSharedInfoKey = savedShared;
        g_pszKwExplorerAdvancedKey = savedAdvanced;
        Wipe(HKEY_CURRENT_USER, kTestRoot);
        Wipe(HKEY_LOCAL_MACHINE, kTestRoot);
    }
    LPCWSTR savedShared = nullptr, savedAdvanced = nullptr;
};

TEST_F(RegistryTest, DeleteKeyRemovesEveryNestedSubKey)
{
    const std::wstring top = std::wstring(kTestRoot) + L"\\Tree";
    // Several siblings: a walk with a rising index would skip every other one.
    for (const wchar_t *sub : {L"\\a", L"\\a\\b\\c", L"\\d", L"\\e", L"\\f\\g", L"\\f\\h", L"\\i"})
        MakeKey(HKEY_CURRENT_USER, top + sub);
    // This neighbour of the deleted key shows that the deletion stays within the named key.
    MakeKey(HKEY_CURRENT_USER, std::wstring(kTestRoot) + L"\\Sibling");

    EXPECT_EQ(KwRegDeleteKey(HKEY_CURRENT_USER, top.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, top));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::wstring(kTestRoot) + L"\\Sibling"));
}

// A link under the named key points into the other hive: the link goes, what it points at stays.
TEST_F(RegistryTest, DeleteKeyRemovesLinksWithoutFollowingThem)
{
    const std::wstring top = std::wstring(kTestRoot) + L"\\Tree";
    const std::wstring target = std::wstring(kTestRoot) + L"\\Target";
    MakeKey(HKEY_LOCAL_MACHINE, target + L"\\Inner");
    MakeKey(HKEY_CURRENT_USER, top + L"\\Plain");
    // A link's target must be an absolute kernel path, in which HKEY_LOCAL_MACHINE is called
    // \Registry\Machine.
    const std::wstring ntTarget = L"\\Registry\\Machine\\" + target;
    // One link is a direct child and the other lies below a plain key, so both the first level and
    // the recursion meet a link.
    for (const wchar_t *name : {L"\\Link", L"\\Plain\\Deeper"}) {
        HKEY link;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (top + name).c_str(), 0, nullptr,
                                  REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_CREATE_LINK,
                                  nullptr, &link, nullptr),
                  ERROR_SUCCESS);
        // The target is set through the handle that created the link, since an ordinary open of
        // the path would follow it. The byte count leaves out the terminating zero, which is not
        // part of a link target.
        ASSERT_EQ(RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE *)ntTarget.c_str(),
                                 (DWORD)(ntTarget.size() * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(link);
    }
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, top + L"\\Link\\Inner"));  // the link leads there

    EXPECT_EQ(KwRegDeleteKey(HKEY_CURRENT_USER, top.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, top));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, target + L"\\Inner"));

    // A named key that is itself a link is deleted as the link.
    HKEY link;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, top.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE *)ntTarget.c_str(),
                   (DWORD)(ntTarget.size() * sizeof(WCHAR)));
    RegCloseKey(link);
    EXPECT_EQ(KwRegDeleteKey(HKEY_CURRENT_USER, top.c_str()), ERROR_SUCCESS);
    // KeyExists follows links, and the target still exists, so a link left in place would make
    // this fail.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, top));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, target + L"\\Inner"));
}

TEST_F(RegistryTest, DeleteKeyOfAMissingKeyOrNoPathChangesNothing)
{
    MakeKey(HKEY_CURRENT_USER, std::wstring(kTestRoot) + L"\\Keep");
    EXPECT_EQ(KwRegDeleteKey(HKEY_CURRENT_USER, L"Software\\KwRegistryTest\\Missing"), ERROR_FILE_NOT_FOUND);

    HKEY root;
    // The handle is on the test root, so a call that wrongly accepted an empty path could only
    // delete the test's own keys.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kTestRoot, 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    // No path would name the open key itself and everything below it.
    EXPECT_EQ(KwRegDeleteKey(root, L""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(KwRegDeleteKey(root, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(root);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::wstring(kTestRoot) + L"\\Keep"));
}

TEST_F(RegistryTest, SubKeyCountAndLongestName)
{
    const std::wstring top = std::wstring(kTestRoot) + L"\\Count";
    MakeKey(HKEY_CURRENT_USER, top + L"\\one");
    MakeKey(HKEY_CURRENT_USER, top + L"\\three");
    MakeKey(HKEY_CURRENT_USER, top + L"\\three\\deeper");
    DWORD longest = 0;
    // Only direct children count: "one" and "three", not "deeper". The length includes the
    // terminator, so "three" gives 5 + 1 = 6; counting "deeper" as well would have given 7.
    EXPECT_EQ(KwRegGetSubKeyCount(HKEY_CURRENT_USER, top.c_str(), &longest), 2);
    EXPECT_EQ(longest, 6u);
    // The length pointer is optional, and a key without children gives 0, which differs from the
    // -1 for a key that can't be opened.
    EXPECT_EQ(KwRegGetSubKeyCount(HKEY_CURRENT_USER, (top + L"\\one").c_str(), nullptr), 0);
    EXPECT_EQ(KwRegGetSubKeyCount(HKEY_CURRENT_USER, (top + L"\\none").c_str(), &longest), -1);
    // The failed call still writes the length: no name at all plus the terminator is 1.
    EXPECT_EQ(longest, 1u);
}

TEST_F(RegistryTest, RegisterServerWritesAndRemovesTheClassKey)
{
    // A class id of the test's own.
    static const GUID clsid = {0x3f6c1d2a, 0x91b4, 0x4c5e, {0x8a, 0x17, 0x52, 0xe0, 0x4d, 0x6b, 0x93, 0xc1}};
    WCHAR text[40];
    // The text has 38 characters with its braces, plus the terminator, so 40 is enough. Keys under
    // CLSID use this braced form, unlike the text that KwGuidToString writes.
    ASSERT_GT(StringFromGUID2(clsid, text, 40), 0);
    const std::wstring key = std::wstring(L"CLSID\\") + text;

    ASSERT_EQ(KwRegisterServer(GetModuleHandleW(nullptr), clsid, L"Kw Test Class", TRUE), S_OK);
    WCHAR module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key, nullptr), L"Kw Test Class");
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + L"\\InProcServer32", nullptr), module);
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, key + L"\\InProcServer32", L"ThreadingModel"), L"Both");

    // The class key lies outside the test root, so this call removes it, not the fixture.
    EXPECT_EQ(KwRegisterServer(GetModuleHandleW(nullptr), clsid, L"Kw Test Class", FALSE), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));

    // A handle that is no module has no path: nothing is written.
    EXPECT_EQ(KwRegisterServer((HINSTANCE)(ULONG_PTR)0x7ff10000, clsid, L"Kw Test Class", TRUE), E_FAIL);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));

    // A module whose path does not fit MAX_PATH would be registered under a cut path.
    WCHAR tmp[MAX_PATH], lng[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    GetModuleFileNameW(nullptr, lng, MAX_PATH);
    // The file with the program's name and the extension .LNG serves as the module to copy. If it
    // is absent, the copy fails and the test ends as skipped.
    wcscpy(wcsrchr(lng, L'.'), L".LNG");
    std::wstring dir = std::wstring(L"\\\\?\\") + tmp + L"kwlongpath";
    std::vector<std::wstring> made;
    CreateDirectoryW(dir.c_str(), nullptr);
    made.push_back(dir);
    // Each round adds 61 characters, so the path passes 260, the value of MAX_PATH, while each
    // single name stays within the file system's limit. Results of the directory calls are not
    // checked: a folder may already exist, and a real failure shows when the copy fails.
    while (dir.size() < 300) {
        dir += L"\\" + std::wstring(60, L'd');
        CreateDirectoryW(dir.c_str(), nullptr);
        made.push_back(dir);
    }
    const std::wstring file = dir + L"\\long.dll";
    HMODULE deep = CopyFileW(lng, file.c_str(), FALSE) ? LoadLibraryW(file.c_str()) : nullptr;
    if (deep) {
        EXPECT_EQ(KwRegisterServer(deep, clsid, L"Kw Test Class", TRUE), E_FAIL);
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key));
        FreeLibrary(deep);
    }
    // The module was unloaded first because a loaded file can't be deleted. The folders then go
    // deepest first, since RemoveDirectoryW takes only empty ones.
    DeleteFileW(file.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        RemoveDirectoryW(it->c_str());
    // The skip returns from the test, so it stands after the cleanup.
    if (!deep)
        GTEST_SKIP() << "no module loads from a path this long here";
}

TEST(RegistryGuid, TextFormAndBack)
{
    static const GUID g = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    WCHAR text[40];
    ASSERT_EQ(KwGuidToString(&g, text, 40), S_OK);
    EXPECT_STREQ(text, L"6b29fc40-ca47-1067-b31d-00dd010662da");
    GUID back = {};
    ASSERT_EQ(KwGuidFromString(text, &back), S_OK);
    // A GUID is 16 bytes without padding, so comparing the raw memory is exact.
    EXPECT_EQ(memcmp(&g, &back, sizeof g), 0);
    EXPECT_EQ(KwGuidFromString(L"6B29FC40-CA47-1067-B31D-00DD010662DA", &back), S_OK);
    EXPECT_EQ(memcmp(&g, &back, sizeof g), 0);

    // Nine WCHARs hold the eight digits of the first group and the terminator. A short buffer cuts
    // the text and still reports success.
    WCHAR shortBuf[9];
    ASSERT_EQ(KwGuidToString(&g, shortBuf, 9), S_OK);
    EXPECT_STREQ(shortBuf, L"6b29fc40");

    // The reader takes only the bare form: braces, a last group four digits short, empty text and
    // null all fail.
    EXPECT_EQ(KwGuidFromString(L"{6b29fc40-ca47-1067-b31d-00dd010662da}", &back), E_FAIL);
    EXPECT_EQ(KwGuidFromString(L"6b29fc40-ca47-1067-b31d-00dd0106", &back), E_FAIL);
    EXPECT_EQ(KwGuidFromString(L"", &back), E_FAIL);
    EXPECT_EQ(KwGuidFromString(nullptr, &back), E_FAIL);
}

TEST_F(RegistryTest, SharedLocaleIsCreatedAndReadBack)
{
    // SetUp left no key, so a missing locale reads as 0, and KwSetLocale has to create the key as
    // well as the value.
    EXPECT_EQ(KwGetLocale(), 0u);
    ASSERT_EQ(KwSetLocale(1031), S_OK);
    EXPECT_EQ(KwGetLocale(), 1031u);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_pszKwSharedInfoKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    // Ten bytes are the four digits and the terminator. The digits would make a valid number, so
    // it is the REG_SZ type that turns the result into 0.
    RegSetValueExW(key, L"Locale", 0, REG_SZ, (const BYTE *)L"1031", 10);
    RegCloseKey(key);
    EXPECT_EQ(KwGetLocale(), 0u);   // not a number
}

TEST_F(RegistryTest, ExplorerHidesExtensionsUnlessTheValueIsZero)
{
    // The steps build on each other: no key, an empty key, then the values 0 and 1, and last a
    // value of the wrong type.
    EXPECT_TRUE(KwIsExplorerFileExtHidden());   // no key
    HKEY key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, g_pszKwExplorerAdvancedKey, &key), ERROR_SUCCESS);
    EXPECT_TRUE(KwIsExplorerFileExtHidden());   // no value
    DWORD v = 0;
    RegSetValueExW(key, L"HideFileExt", 0, REG_DWORD, (const BYTE *)&v, sizeof v);
    EXPECT_FALSE(KwIsExplorerFileExtHidden());
    v = 1;
    RegSetValueExW(key, L"HideFileExt", 0, REG_DWORD, (const BYTE *)&v, sizeof v);
    EXPECT_TRUE(KwIsExplorerFileExtHidden());
    // Four bytes are "0" and its terminator. Text is not taken as the number zero, so the answer
    // falls back to hidden.
    RegSetValueExW(key, L"HideFileExt", 0, REG_SZ, (const BYTE *)L"0", 4);
    EXPECT_TRUE(KwIsExplorerFileExtHidden());
    RegCloseKey(key);
}

TEST(RegistryPowerUser, MachineHiveIsWritableAndTheProbeLeavesNoKey)
{
    const WCHAR probe[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\~KwTestLoginPrivilege";
    EXPECT_TRUE(KwIsPowerUser());   // the test prefix has no access lists
    // This path is outside the test root, so the fixture's wipe would not cover it.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, probe));
}

TEST(RegistrySelfRegister, VersionResourceDecidesSupport)
{
    WCHAR self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The test program carries the module's version resource, which asks for self-registration.
    EXPECT_EQ(KwSelfRegister_IsSupported(self), S_OK);

    WCHAR system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    lstrcatW(system, L"\\kernel32.dll");
    // A readable file that doesn't ask for self-registration gives E_NOTIMPL, while one that can't
    // be read gives E_FAIL. KwSelfRegister_Register passes on the same two codes.
    EXPECT_EQ(KwSelfRegister_IsSupported(system), E_NOTIMPL);
    EXPECT_EQ(KwSelfRegister_Register(system, FALSE), E_NOTIMPL);   // not loaded at all

    // The path is complete, so it gets past the check for relative names and fails as a missing
    // file, with E_FAIL instead of E_INVALIDARG.
    EXPECT_EQ(KwSelfRegister_IsSupported(L"C:\\no\\such\\file.dll"), E_FAIL);
    EXPECT_EQ(KwSelfRegister_Register(L"C:\\no\\such\\file.dll", FALSE), E_FAIL);
    EXPECT_EQ(KwSelfRegister_IsSupported(nullptr), E_FAIL);

    // Names the search path would resolve are refused before anything loads.
    for (const wchar_t *relative : {L"kernel32.dll", L"bin\\x.dll", L".\\x.dll", L"C:x.dll", L"\\x.dll"})
        EXPECT_EQ(KwSelfRegister_Register(relative, FALSE), E_INVALIDARG) << relative;
}

} // namespace

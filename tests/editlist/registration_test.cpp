// Registration of the module's classes and of the plug-in, and the registry helpers under it.
// These tests write the prefix's registry; each removes what it made.
#include "dll_fixture.h"

#include "editlist/editlist.h"

#include <string>

using namespace dlltest;

namespace {

// Checks what registering and unregistering the module writes to and removes from the registry,
// then the exported key helpers, the deletion of product settings and a few lookups that need no
// registry. The small readers at the top turn a key or value into a yes or no plus its data, and
// the tests compare that with the expected paths and names. The tests share real registry keys, so
// they create their own neighbours and delete them at the end; a key left behind can make the
// first test stop at its opening check.
typedef LONG(WINAPI *RegDeleteKeyProc)(HKEY, LPCWSTR);
typedef int(WINAPI *RegSubKeyCountProc)(HKEY, LPCWSTR, DWORD *);

const wchar_t kPlugInKey[] = L"Software\\MIDI Plugins\\{A85BEC19-EC21-4DB8-B92B-4E868B725226}";
const wchar_t kPlugInsKey[] = L"Software\\MIDI Plugins";
// The two class paths are relative to HKEY_CLASSES_ROOT, while the plug-in paths above are under
// HKEY_LOCAL_MACHINE.
const wchar_t kPlugInClassKey[] = L"CLSID\\{A85BEC19-EC21-4DB8-B92B-4E868B725226}";
const wchar_t kPageClassKey[] = L"CLSID\\{F22245A0-D069-452A-9697-8C4326DAA3D8}";
// Written as the default value of both class keys and of the plug-in key. EditList_GetPlugInInfo
// reports a different, shorter name.
const wchar_t kName[] = L"Zelvane Tovrin 5.0 MIDI List Editor";

// Any failure to open counts as absent, including a refused access, not just a missing key.
bool KeyExists(HKEY root, const std::wstring &path)
{
    HKEY k;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// A null value name reads the key's default value. The size is in bytes, and a string that does
// not fit in the buffer makes the call fail, so the result is false rather than a cut string.
// RegGetValueW terminates the strings it returns, which the assignment to out relies on.
bool ReadString(HKEY root, const std::wstring &path, const wchar_t *value, std::wstring *out)
{
    WCHAR text[MAX_PATH * 2];
    DWORD size = sizeof(text), type = 0;
    if (RegGetValueW(root, path.c_str(), value, RRF_RT_ANY, &type, text, &size) != ERROR_SUCCESS) return false;
    if (type != REG_SZ) return false;
    *out = text;
    return true;
}

// The type is checked after the read, so out may already be overwritten when this returns false.
bool ReadDword(HKEY root, const std::wstring &path, const wchar_t *value, DWORD *out)
{
    DWORD size = sizeof(*out), type = 0;
    if (RegGetValueW(root, path.c_str(), value, RRF_RT_ANY, &type, out, &size) != ERROR_SUCCESS) return false;
    return type == REG_DWORD;
}

// A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on to
// its next check.
void ExpectClassRegistered(const std::wstring &key)
{
    std::wstring value;
    ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT, key, nullptr, &value)) << "no " << std::string(key.begin(), key.end());
    EXPECT_EQ(value, kName);
    ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT, key + L"\\InProcServer32", nullptr, &value));
    // Compared without regard to case, as Windows paths are.
    EXPECT_EQ(_wcsicmp(value.c_str(), Dll().path.c_str()), 0);
    ASSERT_TRUE(ReadString(HKEY_CLASSES_ROOT, key + L"\\InProcServer32", L"ThreadingModel", &value));
    EXPECT_EQ(value, L"Both");
}

}  // namespace

TEST(Registration, RegisterWritesClassesAndPlugInAndUnregisterRemovesThem)
{
    // The parent key must be absent at the start, or its absence after unregistering could not be
    // expected below.
    ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPlugInsKey)) << "left from an earlier run";
    ASSERT_EQ(Dll().registerServer(), S_OK);
    ExpectClassRegistered(kPlugInClassKey);
    ExpectClassRegistered(kPageClassKey);
    std::wstring name;
    ASSERT_TRUE(ReadString(HKEY_LOCAL_MACHINE, kPlugInKey, nullptr, &name));
    EXPECT_EQ(name, kName);
    DWORD type = 0;
    ASSERT_TRUE(ReadDword(HKEY_LOCAL_MACHINE, kPlugInKey, L"Type", &type));
    EXPECT_EQ(type, 82u);
    // Exactly the one plug-in key, with exactly its two values.
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPlugInKey, 0, KEY_READ, &k), ERROR_SUCCESS);
    // Both counts start at 9, so a query that fails cannot pass for the expected 0 and 2.
    DWORD subKeys = 9, values = 9;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(k);
    EXPECT_EQ(subKeys, 0u);
    // The default value with the name, and Type.
    EXPECT_EQ(values, 2u);

    EXPECT_EQ(Dll().registerServer(), S_OK);   // again: the same state
    ExpectClassRegistered(kPlugInClassKey);

    EXPECT_EQ(Dll().unregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kPlugInClassKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kPageClassKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPlugInKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPlugInsKey));   // it held nothing else
    EXPECT_EQ(Dll().unregisterServer(), S_OK);   // never fails
}

TEST(Registration, UnregisterKeepsTheParentWhileAnotherPlugInIsThere)
{
    const std::wstring other = std::wstring(kPlugInsKey) + L"\\{00000000-1111-2222-3333-444444444444}";
    HKEY k;
    // Creating the neighbour also creates the parent key when it is missing.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, other.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(Dll().registerServer(), S_OK);
    EXPECT_EQ(Dll().unregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPlugInKey));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, other));
    // The child goes first: RegDeleteKeyW refuses a key that still has subkeys.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, other.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPlugInsKey);
}

// Builds a tree of six keys with three subkeys each, which a plain RegDeleteKeyW could not remove
// in one call.
TEST(Registration, DeleteKeyRemovesEverySubKey)
{
    auto del = (RegDeleteKeyProc)(void *)GetProcAddress(Dll().handle, "KwRegDeleteKey");
    auto count = (RegSubKeyCountProc)(void *)GetProcAddress(Dll().handle, "KwRegGetSubKeyCount");
    ASSERT_NE(del, nullptr);
    ASSERT_NE(count, nullptr);
    const std::wstring root = L"Software\\kweditlist-test\\DeleteKey";
    // Enough siblings that walking a rising index while deleting would leave some behind.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 3; ++j) {
            HKEY k;
            std::wstring path = root + L"\\k" + std::to_wstring(i) + L"\\n" + std::to_wstring(j);
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                      nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(k);
        }
    DWORD longest = 0;
    // Only direct children count: 6, not the 18 keys below them.
    EXPECT_EQ(count(HKEY_CURRENT_USER, root.c_str(), &longest), 6);
    // The longest child name, such as k0, has two characters; the third is room for the
    // terminator.
    EXPECT_EQ(longest, 3u);
    EXPECT_EQ(del(HKEY_CURRENT_USER, root.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, root));
    EXPECT_EQ(del(HKEY_CURRENT_USER, root.c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(count(HKEY_CURRENT_USER, root.c_str(), &longest), -1);
    // A missing key answers -1 and still sets the length, to 1, the terminator alone.
    EXPECT_EQ(longest, 1u);
    // The helper deleted only the DeleteKey branch, so its parent is removed here.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\kweditlist-test");
}

TEST(Registration, DeleteProductSettingsRefusesNamesThatReachTheSharedKey)
{
    const wchar_t kMaker[] = L"Software\\Zelvane Media Software";
    const std::wstring shared = std::wstring(kMaker) + L"\\Shared Information";
    const std::wstring product = std::wstring(kMaker) + L"\\kweditlist-test-product";
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(root, shared.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
        RegCloseKey(k);
        // The product gets nested subkeys, so deleting it later must take the whole branch and not
        // just an empty key.
        ASSERT_EQ(RegCreateKeyExW(root, (product + L"\\1.0\\Metrics").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &k, nullptr),
                  0);
        RegCloseKey(k);
    }
    // An empty name would leave the path at the maker's own key, above the shared one. Names with
    // a backslash could address another level, and the last one differs from the shared key only
    // in case, which the registry ignores.
    EXPECT_EQ(EditList_DeleteProductSettings(L""), E_INVALIDARG);
    EXPECT_EQ(EditList_DeleteProductSettings(nullptr), E_INVALIDARG);
    EXPECT_EQ(EditList_DeleteProductSettings(L"x\\..\\"), E_INVALIDARG);
    EXPECT_EQ(EditList_DeleteProductSettings(L"\\"), E_INVALIDARG);
    EXPECT_EQ(EditList_DeleteProductSettings(L"shared information"), E_INVALIDARG);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, shared));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, shared));

    // An ordinary name removes the product from both roots and leaves the shared key beside it.
    EXPECT_EQ(EditList_DeleteProductSettings(L"kweditlist-test-product"), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, product));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, product));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, shared));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        RegDeleteKeyW(root, shared.c_str());
        RegDeleteKeyW(root, kMaker);   // only when empty: a pre-existing maker key stays
    }
}

TEST(Registration, LogoBitmapsFollowTheSharedLocale)
{
    // Only locales 0 and 1 have bitmaps here; the other values tried must give 0 for both ids.
    struct { DWORD locale; UINT logo, hover; } cases[] = {{0, 11, 13}, {1, 12, 14}, {5, 0, 0}, {0xFFFFFFFF, 0, 0}};
    for (auto &c : cases) {
        // Starting from 99 shows that the 0 for an unknown locale is really written.
        UINT logo = 99, hover = 99;
        EditList_LogoBitmapIds(c.locale, &logo, &hover);
        EXPECT_EQ(logo, c.logo) << c.locale;
        EXPECT_EQ(hover, c.hover) << c.locale;
    }
}

TEST(Registration, PlugInInfo)
{
    CLSID clsid = {};
    // Room for four characters and the terminator, so "List Editor" has to come back as "List".
    // The filler makes a missing terminator visible.
    WCHAR name[5] = L"????";
    DWORD type = 0;
    EXPECT_EQ(EditList_GetPlugInInfo(&clsid, name, 5, &type), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, kPlugInClass));
    EXPECT_STREQ(name, L"List");   // cut and terminated
    EXPECT_EQ(type, 82u);
    WCHAR full[32];
    // The class id and the type are optional: null for either still gives S_OK and the name.
    EXPECT_EQ(EditList_GetPlugInInfo(nullptr, full, 32, nullptr), S_OK);
    EXPECT_STREQ(full, L"List Editor");
    // Starts as a non-null pointer, so the null check below proves that the failing call cleared
    // it. The id passed is the plug-in's class, not the page's, hence the refusal.
    void *page = (void *)1;
    EXPECT_EQ(EditList_CreatePage(kPlugInClass, &page), E_NOINTERFACE);
    EXPECT_EQ(page, nullptr);
}

// Settings sets: paths, halves, kinds side by side, defaults and clamping, texts, lists, blocks,
// existence tests, deletion and sub-name sets, on a product and a service of the test's own.
#include <gtest/gtest.h>

#include "kernel/kernel.h"

#include <string>
#include <vector>

namespace {

// Runs the KwMetric functions against the real registry under names of the test's own. A case
// writes through the set or with WriteRaw, then reads back through the library or through the Raw
// helpers, so value names and types are checked as well as results. For a product, positive ids go
// to HKEY_CURRENT_USER and negative ids to HKEY_LOCAL_MACHINE, so the process needs write access
// to both roots. The fixture opens the set before a case and deletes its keys afterwards; the
// service case works without the fixture and removes its own key.
const WCHAR kProduct[] = L"KwMetricsTest";
const WCHAR kProductKey[] = L"Software\\Zelvane Media Software\\KwMetricsTest";
const WCHAR kPath[] = L"Software\\Zelvane Media Software\\KwMetricsTest\\1.2\\Metrics";
const WCHAR kService[] = L"KwMetricsTestSvc";
const WCHAR kServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\KwMetricsTestSvc";
// The high word 0x0102 splits into major 0x01 and minor 0x02, which form the "1.2" part of kPath.
// Change the two together, or the raw checks look under the wrong key.
const DWORD kVersion = 0x0102ABCD;   // 1.2; the low word is ignored

// A false result covers any failure to open the key, a denied access included, not just an absent
// key.
bool KeyExists(HKEY root, const std::wstring &path)
{
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The raw value: its type, or 0 when absent; its bytes.
DWORD RawValue(HKEY root, const std::wstring &path, LPCWSTR name, std::vector<BYTE> *data = nullptr)
{
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    BYTE buf[512];
    // On entry cb is the room in buf, on return the size of the data. A value over 512 bytes makes
    // the query fail and is therefore reported as 0, like an absent one.
    DWORD type = 0, cb = sizeof buf;
    LONG err = RegQueryValueExW(key, name, nullptr, &type, buf, &cb);
    RegCloseKey(key);
    if (err != ERROR_SUCCESS)
        return 0;
    // The vector is assigned only on success, so a caller's data stays as it was when the value is
    // absent.
    if (data)
        data->assign(buf, buf + cb);
    return type;
}

// Type and size must both match. Otherwise a marker comes back that no case expects, so a missing
// or mistyped value fails the comparison instead of passing as 0.
DWORD RawDWord(HKEY root, const std::wstring &path, LPCWSTR name)
{
    std::vector<BYTE> d;
    if (RawValue(root, path, name, &d) != REG_DWORD || d.size() != 4)
        return 0xDEADBEEF;
    return *reinterpret_cast<const DWORD *>(d.data());
}

// The count cb is in bytes, not characters. The key must already exist, since it is opened and not
// created. The function returns void because ASSERT_EQ leaves it with a bare return, and that
// return does not end the calling test.
void WriteRaw(HKEY root, const std::wstring &path, LPCWSTR name, DWORD type, const void *data, DWORD cb)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(root, path.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, (const BYTE *)data, cb);
    RegCloseKey(key);
}

// A case starts with a freshly opened set and must leave either that set open or a null pointer in
// it. TearDown then checks that the Metrics key is gone from both roots.
class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KwMetric_Open(&set, kProduct, kVersion, nullptr), S_OK); }
    void TearDown() override
    {
        // The pointer is null when opening failed in SetUp or when a case has closed the set
        // itself; closing it again here would use a dead handle.
        if (set) {
            EXPECT_EQ(KwMetric_CloseAndDeleteKey(set), S_OK);
        }
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPath));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPath));
        // The product keys go last. Removed before the two checks, they could take a leftover
        // Metrics key with them and hide a failed deletion.
        KwRegDeleteKey(HKEY_CURRENT_USER, kProductKey);
        KwRegDeleteKey(HKEY_LOCAL_MACHINE, kProductKey);
    }
    HKWMETRIC set = nullptr;
};

// Ids 7 and -7 share the value name "7" but not the root: -7 stores 11 in the machine half and 7
// stores 22 in the user half, and neither overwrites the other. An id that was not written reads
// as 0.
TEST_F(MetricsTest, OpenCreatesBothHalvesAndTheSignPicksOne)
{
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kPath));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kPath));
    ASSERT_EQ(KwSetMetric(set, -7, 11), S_OK);
    ASSERT_EQ(KwSetMetric(set, 7, 22), S_OK);
    EXPECT_EQ(RawDWord(HKEY_LOCAL_MACHINE, kPath, L"7"), 11u);
    EXPECT_EQ(RawDWord(HKEY_CURRENT_USER, kPath, L"7"), 22u);
    EXPECT_EQ(KwGetMetric(set, -7), 11u);
    EXPECT_EQ(KwGetMetric(set, 7), 22u);
    EXPECT_EQ(KwGetMetric(set, 8), 0u);
}

// One id can hold four independent values because the name carries a prefix for the kind: "12" for
// the number, "S12" for the text, "B12" for the block and "Z12" for the list.
TEST_F(MetricsTest, FourKindsLiveSideBySide)
{
    const BYTE block[3] = {1, 2, 3};
    const WCHAR list[] = L"a\0bc\0";   // with the final terminator: 6 characters
    ASSERT_EQ(KwSetMetric(set, 12, 5), S_OK);
    ASSERT_EQ(KwSetMetricString(set, 12, L"text"), S_OK);
    ASSERT_EQ(KwSetMetricBinary(set, 12, block, 3), S_OK);
    ASSERT_EQ(KwSetMetricMultiString(set, 12, list, 6), S_OK);
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kPath, L"12"), (DWORD)REG_DWORD);
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kPath, L"S12"), (DWORD)REG_SZ);
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kPath, L"B12"), (DWORD)REG_BINARY);
    EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kPath, L"Z12"), (DWORD)REG_MULTI_SZ);

    WCHAR buf[16];
    // The result is the length without the terminator, so "text" gives 4.
    EXPECT_EQ(KwGetMetricStringEx(set, 12, buf, 16, nullptr, FALSE), 4);
    EXPECT_STREQ(buf, L"text");
    // Of the 6 characters stored, the final terminator is not counted, which leaves 5: a, null, b,
    // c, null.
    EXPECT_EQ(KwGetMetricMultiStringEx(set, 12, buf, 16, nullptr, FALSE), 5);
    // A string comparison would stop at the null behind "a", so the whole list is compared as
    // memory.
    EXPECT_EQ(memcmp(buf, list, 6 * sizeof(WCHAR)), 0);
    for (DWORD kind : {REG_DWORD, REG_SZ, REG_BINARY, REG_MULTI_SZ})
        EXPECT_EQ(KwDoesMetricExist(set, 12, kind), S_OK) << kind;
    // Any other kind names the list value, but only a value of exactly that type counts.
    EXPECT_EQ(KwDoesMetricExist(set, 12, REG_EXPAND_SZ), S_FALSE);

    // Deleting names one kind, so S12 goes while the number 12 stays. A second deletion finds
    // nothing and fails.
    EXPECT_EQ(KwDeleteMetric(set, 12, REG_SZ), S_OK);
    EXPECT_EQ(KwDoesMetricExist(set, 12, REG_SZ), S_FALSE);
    EXPECT_EQ(KwDoesMetricExist(set, 12, REG_DWORD), S_OK);
    EXPECT_EQ(KwDeleteMetric(set, 12, REG_SZ), E_FAIL);
}

TEST_F(MetricsTest, NumbersWithDefaultsAndClamping)
{
    ASSERT_EQ(KwSetMetric(set, 1, 20), S_OK);
    // Stored as 0xFFFFFFFC. The cases below read it back as -4 within -10..10 and as 0 within
    // 0..10, which shows that the bounds are compared as signed numbers.
    ASSERT_EQ(KwSetMetric(set, 2, (DWORD)-4), S_OK);
    ASSERT_EQ(KwSetMetricString(set, 3, L"20"), S_OK);   // a text under id 3 is no number
    struct Case { int id; LONG min, max, def, expected; } cases[] = {
        {1, 0, 10, 5, 10},    // clamped
        {1, 3, 3, 5, 20},     // equal bounds: unclamped
        {3, 0, 10, 5, 5},     // absent: the default
        {9, 0, 10, 50, 10},   // the default is clamped too
        {2, -10, 10, 0, -4},  // signed
        {2, 0, 10, 7, 0},
    };
    // For id 1, which holds 20, the bounds 0..10 give 10, while 3..3 switch clamping off and give
    // 20.
    for (const Case &c : cases)
        EXPECT_EQ(KwGetMetricEx(set, c.id, c.min, c.max, c.def), c.expected) << c.id << " " << c.min;

    EXPECT_TRUE(KwGetMetricBool(set, 1, FALSE));
    EXPECT_FALSE(KwGetMetricBool(set, 9, FALSE));
    // A default other than 0 or 1 comes back as TRUE, not as the number passed in.
    EXPECT_EQ(KwGetMetricBool(set, 9, 42), TRUE);
    ASSERT_EQ(KwSetMetric(set, 4, 0), S_OK);
    // A stored 0 is a real answer and wins over the default TRUE.
    EXPECT_FALSE(KwGetMetricBool(set, 4, TRUE));

    // A value of another type does not count as a number.
    WriteRaw(HKEY_CURRENT_USER, kPath, L"5", REG_BINARY, "\x01\x00\x00\x00", 4);
    // The four bytes would make the number 1, but the value's type is REG_BINARY, so the reader
    // treats it as absent.
    EXPECT_EQ(KwGetMetric(set, 5), 0u);
    EXPECT_EQ(KwGetMetricEx(set, 5, 0, 0, 77), 77);
}

// A name has no sign to choose a half with, and the value is stored under the plain name without a
// prefix. The raw type 0 in the machine half means that nothing was written there.
TEST_F(MetricsTest, NamedNumbersLiveInTheUserHalf)
{
    EXPECT_EQ(KwGetMetricUsingName(set, L"Width", 640), 640u);
    ASSERT_EQ(KwSetMetricUsingName(set, L"Width", 800), S_OK);
    EXPECT_EQ(RawDWord(HKEY_CURRENT_USER, kPath, L"Width"), 800u);
    EXPECT_EQ(RawValue(HKEY_LOCAL_MACHINE, kPath, L"Width"), 0u);
    EXPECT_EQ(KwGetMetricUsingName(set, L"Width", 640), 800u);
    EXPECT_EQ(KwDeleteMetricUsingName(set, L"Width", REG_DWORD), S_OK);
    EXPECT_EQ(KwGetMetricUsingName(set, L"Width", 640), 640u);
    EXPECT_EQ(KwDeleteMetricUsingName(set, L"Width", REG_DWORD), E_FAIL);
}

// Buffer sizes here are in characters and include the terminator. The last argument decides about
// a stored but empty text: TRUE returns it as it is, FALSE replaces it with the default.
TEST_F(MetricsTest, TextsWithDefaultsAndTheKeepEmptyFlag)
{
    WCHAR buf[8];
    EXPECT_EQ(KwGetMetricStringEx(set, 1, buf, 8, L"dflt", FALSE), 4);   // absent
    EXPECT_STREQ(buf, L"dflt");
    EXPECT_EQ(KwGetMetricStringEx(set, 1, buf, 8, nullptr, FALSE), 0);
    EXPECT_STREQ(buf, L"");
    // Four characters leave room for three and the terminator, so "default" becomes "def".
    EXPECT_EQ(KwGetMetricStringEx(set, 1, buf, 4, L"default", FALSE), 3);   // the default is cut
    EXPECT_STREQ(buf, L"def");

    ASSERT_EQ(KwSetMetricString(set, 1, L""), S_OK);
    EXPECT_EQ(KwGetMetricStringEx(set, 1, buf, 8, L"dflt", TRUE), 0);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(KwGetMetricStringEx(set, 1, buf, 8, L"dflt", FALSE), 4);
    EXPECT_STREQ(buf, L"dflt");

    ASSERT_EQ(KwSetMetricString(set, -1, L"machine"), S_OK);
    // "machine" needs 8 characters with its terminator and just fits. With room for 7 the stored
    // text is not cut, as a default would be, but dropped in favour of the default.
    EXPECT_EQ(KwGetMetricStringEx(set, -1, buf, 8, L"dflt", FALSE), 7);
    EXPECT_STREQ(buf, L"machine");
    // Larger than the buffer: read as absent.
    EXPECT_EQ(KwGetMetricStringEx(set, -1, buf, 7, L"dflt", FALSE), 4);
    EXPECT_STREQ(buf, L"dflt");

    // A text stored without its terminator that fills the buffer stays terminated. The registry
    // adds a terminator the caller left out of the count when one follows the data: none follows.
    WriteRaw(HKEY_CURRENT_USER, kPath, L"S2", REG_SZ, L"abcdX", 8);
    // The filler makes sure that a null found in buf[3] was written by the call below and not left
    // over from an earlier read.
    for (WCHAR &c : buf)
        c = L'#';
    // The 8 bytes stored are "abcd" with no terminator. They fill the 4 characters of room, so the
    // last one gives way to the terminator and "abc" with length 3 remains.
    int n = KwGetMetricStringEx(set, 2, buf, 4, nullptr, FALSE);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, L"abc");

    // Stored data behind the terminator is not part of the text.
    WriteRaw(HKEY_CURRENT_USER, kPath, L"S4", REG_SZ, L"ab\0\0\0", 12);
    // Six characters are stored, but the length stops at the first null and is 2.
    EXPECT_EQ(KwGetMetricStringEx(set, 4, buf, 8, nullptr, FALSE), 2);
    EXPECT_STREQ(buf, L"ab");

    // A list that fills the buffer without its final terminator keeps one inside the buffer.
    WCHAR filled[6];
    // Twelve bytes are a, b, null, c, d, null: the last string is ended but the list is not. The d
    // gives way, so that two nulls close the list within 6 characters.
    WriteRaw(HKEY_CURRENT_USER, kPath, L"Z5", REG_MULTI_SZ, L"ab\0cd", 12);
    EXPECT_EQ(KwGetMetricMultiStringEx(set, 5, filled, 6, nullptr, FALSE), 5);
    EXPECT_EQ(memcmp(filled, L"ab\0c\0\0", 6 * sizeof(WCHAR)), 0);
    // Seven characters are stored. Counting stops where two nulls meet, so the surplus one at the
    // end does not raise the result above 5.
    WriteRaw(HKEY_CURRENT_USER, kPath, L"Z6", REG_MULTI_SZ, L"ab\0c\0\0\0", 14);
    EXPECT_EQ(KwGetMetricMultiStringEx(set, 6, buf, 8, nullptr, FALSE), 5);

    WCHAR list[8];
    // A list of one null character holds no strings. It follows the same flag as an empty text.
    ASSERT_EQ(KwSetMetricMultiString(set, 3, L"\0", 1), S_OK);   // an empty list
    EXPECT_EQ(KwGetMetricMultiStringEx(set, 3, list, 8, L"x", TRUE), 0);
    EXPECT_EQ(KwGetMetricMultiStringEx(set, 3, list, 8, L"x", FALSE), 1);
    EXPECT_STREQ(list, L"x");
}

TEST_F(MetricsTest, BinaryBlocks)
{
    BYTE block[44];
    // The bytes run from 1 to 44, so none of them can be mistaken for the zero fill checked below.
    for (int i = 0; i < 44; ++i)
        block[i] = (BYTE)(i + 1);
    ASSERT_EQ(KwSetMetricBinary(set, 3, block, 44), S_OK);

    BYTE buf[60];
    // The 0xCC filler shows which bytes the call touches: 44 are copied and the other 16 must be
    // cleared.
    memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(KwGetMetricBinary(set, 3, buf, 60), 44u);
    EXPECT_EQ(memcmp(buf, block, 44), 0);
    for (int i = 44; i < 60; ++i)
        EXPECT_EQ(buf[i], 0) << i;

    memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(KwGetMetricBinary(set, 3, buf, 40), 0u);   // larger than the buffer
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(buf[i], 0) << i;
    // Only the 40 bytes offered are cleared; the byte behind them must keep its filler.
    EXPECT_EQ(buf[40], 0xCC);

    DWORD read = 99;
    EXPECT_EQ(KwGetMetricBinaryEx(set, 3, buf, 60, &read), S_OK);
    EXPECT_EQ(read, 44u);
    // Unlike the plain reader, this one tells a short buffer from an absent value and reports the
    // 44 bytes needed.
    EXPECT_EQ(KwGetMetricBinaryEx(set, 3, buf, 40, &read), KW_E_BUFFERTOOSMALL);
    EXPECT_EQ(read, 44u);
    memset(buf, 0xCC, sizeof buf);
    // An absent block is S_FALSE, not an error: the count becomes 0 and the buffer is cleared.
    EXPECT_EQ(KwGetMetricBinaryEx(set, 4, buf, 60, &read), S_FALSE);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(buf[0] | buf[59], 0);
    EXPECT_EQ(KwGetMetricBinaryEx(set, 3, buf, 60, nullptr), E_INVALIDARG);

    // Only the binary value of id 3 exists.
    EXPECT_EQ(KwDoesMetricExist(set, 3, REG_DWORD), S_FALSE);
    EXPECT_EQ(KwDoesMetricExist(set, 3, REG_BINARY), S_OK);
}

TEST(MetricsNoSet, NullAndDefaultSetsReadDefaultsAndRefuseWrites)
{
    for (HKWMETRIC h : {(HKWMETRIC) nullptr, KW_METRIC_DEFAULT}) {
        EXPECT_EQ(KwGetMetric(h, 1), 0u);
        // Without a set the default is returned untouched. With an open set the same default of 50
        // is clamped to 10.
        EXPECT_EQ(KwGetMetricEx(h, 1, 0, 10, 50), 50);   // unclamped
        EXPECT_TRUE(KwGetMetricBool(h, 1, TRUE));
        EXPECT_EQ(KwGetMetricUsingName(h, L"x", 9), 9u);
        EXPECT_EQ(KwSetMetric(h, 1, 1), E_FAIL);
        EXPECT_EQ(KwSetMetricString(h, 1, L"a"), E_FAIL);
        EXPECT_EQ(KwSetMetricBinary(h, 1, "a", 1), E_FAIL);
        EXPECT_EQ(KwSetMetricUsingName(h, L"x", 1), E_FAIL);
        WCHAR buf[4] = L"zzz";
        EXPECT_EQ(KwGetMetricStringEx(h, 1, buf, 4, L"ab", FALSE), 2);
        EXPECT_STREQ(buf, L"ab");
        BYTE block[4] = {1, 1, 1, 1};
        EXPECT_EQ(KwGetMetricBinary(h, 1, block, 4), 0u);
        EXPECT_EQ(block[0] | block[3], 0);
        DWORD read = 5;
        block[0] = 7;
        // Here the missing set gives an error and leaves the buffer alone, while an open set
        // without the value gives S_FALSE and clears it.
        EXPECT_EQ(KwGetMetricBinaryEx(h, 1, block, 4, &read), KW_E_NOTFOUND);
        EXPECT_EQ(block[0], 7);   // nothing written
        EXPECT_EQ(KwDoesMetricExist(h, 1, REG_DWORD), S_FALSE);
        EXPECT_EQ(KwDeleteMetric(h, 1, REG_DWORD), S_FALSE);
        EXPECT_EQ(KwMetric_Close(h), S_OK);
        EXPECT_EQ(KwMetric_CloseAndDeleteKey(h), E_FAIL);
        // The handle starts as something other than null, so the null seen afterwards proves that
        // a failed open resets it.
        HKWMETRIC sub = KW_METRIC_DEFAULT;
        EXPECT_EQ(KwMetric_OpenSubKey(&sub, h, L"x"), E_FAIL);
        EXPECT_EQ(sub, nullptr);
    }
    HKWMETRIC h = KW_METRIC_DEFAULT;
    EXPECT_EQ(KwMetric_Open(&h, nullptr, kVersion, nullptr), E_INVALIDARG);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(KwMetric_Open(&h, L"", kVersion, nullptr), E_INVALIDARG);
    EXPECT_EQ(KwMetric_DeleteAll(nullptr, kVersion), E_INVALIDARG);
}

TEST_F(MetricsTest, SubNameSetsAndDeletion)
{
    HKWMETRIC sub = nullptr;
    ASSERT_EQ(KwMetric_OpenSubKey(&sub, set, L"Dialogs"), S_OK);
    const std::wstring subPath = std::wstring(kPath) + L"\\Dialogs";
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, subPath));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, subPath));
    ASSERT_EQ(KwSetMetric(sub, 2, 33), S_OK);
    EXPECT_EQ(RawDWord(HKEY_CURRENT_USER, subPath, L"2"), 33u);

    // A sub-name set of a sub-name set names the product's sub-name, not a deeper one.
    HKWMETRIC other = nullptr;
    ASSERT_EQ(KwMetric_OpenSubKey(&other, sub, L"Other"), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::wstring(kPath) + L"\\Other"));
    // Closing a set leaves its key in place; "Other" is still there when it is checked further
    // down.
    KwMetric_Close(other);
    KwMetric_Close(sub);

    // The deletion takes the product name and version instead of a handle. It removes the sub-name
    // from both roots and leaves its sibling "Other" alone.
    EXPECT_EQ(KwMetric_DeleteKey(kProduct, kVersion, L"Dialogs"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, subPath));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, subPath));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, std::wstring(kPath) + L"\\Other"));

    // The whole Metrics key with everything below it; the open set's keys now read as absent.
    ASSERT_EQ(KwSetMetric(set, 1, 1), S_OK);
    EXPECT_EQ(KwMetric_DeleteAll(kProduct, kVersion), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPath));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPath));
    // The set must still be closed although its keys are gone. Setting the pointer to null keeps
    // TearDown from closing it a second time.
    KwMetric_Close(set);
    set = nullptr;
}

// For a service the sign of an id is dropped: 5 and -6 are both stored under HKEY_LOCAL_MACHINE,
// as "5" and "6", and reading -5 finds the value written as 5.
TEST(MetricsService, BothHalvesAreOneMachineKey)
{
    const std::wstring path = std::wstring(kServiceKey) + L"\\1.2\\Metrics";
    HKWMETRIC h = nullptr;
    ASSERT_EQ(KwMetric_OpenService(&h, kService, kVersion, nullptr), S_OK);
    ASSERT_EQ(KwSetMetric(h, 5, 1), S_OK);
    ASSERT_EQ(KwSetMetric(h, -6, 2), S_OK);
    EXPECT_EQ(RawDWord(HKEY_LOCAL_MACHINE, path, L"5"), 1u);
    EXPECT_EQ(RawDWord(HKEY_LOCAL_MACHINE, path, L"6"), 2u);
    EXPECT_EQ(KwGetMetric(h, -5), 1u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
    HKWMETRIC sub = nullptr;
    EXPECT_EQ(KwMetric_OpenSubKey(&sub, h, L"x"), E_FAIL);   // not a product set

    HKWMETRIC named = nullptr;
    // A service reaches a sub-name through the last argument of the open call, since
    // KwMetric_OpenSubKey refuses its sets.
    ASSERT_EQ(KwMetric_OpenService(&named, kService, kVersion, L"Ports"), S_OK);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, path + L"\\Ports"));
    KwMetric_Close(named);
    EXPECT_EQ(KwMetric_DeleteKeyService(kService, kVersion, L"Ports"), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, path + L"\\Ports"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, path));

    KwMetric_Close(h);
    EXPECT_EQ(KwMetric_DeleteAllService(kService, kVersion), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, path));
    // No fixture runs here, so the test removes the service key itself.
    KwRegDeleteKey(HKEY_LOCAL_MACHINE, kServiceKey);
}

} // namespace

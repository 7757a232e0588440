// String loading: marker removal, cutting to the buffer, the string cache.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/language_internal.h"

namespace {

// Each test opens its own language handle and so starts with an empty string cache, which the
// exact counts below depend on.
class StringsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 0, 0), S_OK); }
    void TearDown() override { KwLang_Close(h); }
    HKWLANG h = nullptr;
};

TEST_F(StringsTest, LoadStringCases)
{
    struct { UINT id; int cch; const wchar_t *text; } cases[] = {
        {30000, 64, L"Marked text"},       // "^*" removed: length minus 2
        {30004, 64, L"Nested ^* marker"},  // only a leading marker goes
        {30001, 5, L"0123"},               // cut to size - 1
        {30001, 11, L"0123456789"},
        {30001, 1, L""},
        {30999, 64, L""},                  // absent
        {48304, 64, L"hr%smn%ssc%sfr"},
    };
    for (auto &c : cases) {
        WCHAR buf[64];
        // The old text shows that the buffer is overwritten even for an absent id. The return
        // value is the length actually copied, without the terminator.
        wcscpy(buf, L"garbage");
        EXPECT_EQ(KwLoadString(h, c.id, buf, c.cch), (int)wcslen(c.text)) << c.id << " " << c.cch;
        EXPECT_STREQ(buf, c.text);
    }
    WCHAR buf[4] = L"xy";
    EXPECT_EQ(KwLoadString(nullptr, 30000, buf, 4), 0);
    EXPECT_STREQ(buf, L"");
    // A size of 0 has no room even for the terminator, so the result is 0 although the string
    // exists.
    EXPECT_EQ(KwLoadString(h, 30000, buf, 0), 0);
}

TEST_F(StringsTest, GetStringCachesWhatExists)
{
    LPCWSTR a = KwGetString(h, 30002);
    EXPECT_STREQ(a, L"Only in the module");
    EXPECT_EQ(KwGetString(h, 30002), a);  // the same cached text
    // The second request for the same id added no entry.
    EXPECT_EQ(h->pStrings->count, 1);
    EXPECT_STREQ(KwGetString(h, 30000), L"Marked text");
    EXPECT_STREQ(KwGetString(h, 1001), L"Zelvane Tovrin 5.0 MIDI List Editor");
    EXPECT_EQ(h->pStrings->count, 3);
    // Kept sorted by id.
    for (int i = 1; i < h->pStrings->count; ++i)
        EXPECT_LT(**(DWORD **)((BYTE **)h->pStrings->storage + i - 1), **(DWORD **)((BYTE **)h->pStrings->storage + i));
    // Lower ids were inserted in front since the first call, yet the pointer is unchanged: sorting
    // moves the entries' pointers, not their text.
    EXPECT_EQ(KwGetString(h, 30002), a);

    // A missing string is not cached: the next call tries again.
    LPCWSTR missing = KwGetString(h, 30999);
    EXPECT_STREQ(missing, L"");
    EXPECT_EQ(h->pStrings->count, 3);
    EXPECT_STREQ(KwGetString(nullptr, 30002), L"");
}

TEST_F(StringsTest, CachedStringKeepsTheLanguageItWasLoadedIn)
{
    EXPECT_STREQ(KwGetString(h, 30000), L"Marked text");
    HKWLANG g = nullptr;
    ASSERT_EQ(KwLang_Open(&g, GetModuleHandleW(NULL), 0, 0), S_OK);
    // The new handle has its own cache, so the text already cached for the first one doesn't
    // appear here. Id 30002 has no translation and falls back to the module.
    g->lcid = 1031;
    g->bUseLangModule = TRUE;
    EXPECT_STREQ(KwGetString(g, 30000), L"Markierter Text");
    EXPECT_STREQ(KwGetString(g, 30002), L"Only in the module");
    g->bUseLangModule = FALSE;
    EXPECT_STREQ(KwGetString(g, 30000), L"Markierter Text");  // the cache holds until close
    KwLang_Close(g);
}

TEST_F(StringsTest, MenuStringTurnsTabsIntoBackspacesInTheCache)
{
    LPCWSTR m = KwGetMenuString(h, 30003);
    EXPECT_STREQ(m, L"File\bCtrl+O");
    // The tab is replaced in the cached copy itself, so later plain requests for this id also see
    // the backspace.
    EXPECT_EQ(KwGetString(h, 30003), m);
    EXPECT_STREQ(KwGetString(h, 30003), L"File\bCtrl+O");
    EXPECT_STREQ(KwGetMenuString(h, 30999), L"");
}

} // namespace

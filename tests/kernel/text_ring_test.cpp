// The language object's text ring, the conversions that use it, and the small string helpers.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/language_internal.h"

#include <climits>
#include <string>

namespace {

// Checks a ring buffer that hands out temporary strings, the text conversions that return their
// results in it, and a set of string, memory and window style helpers. The ring tests share a
// fixture that opens a new handle with a ring of 2048 characters before a test and closes it
// afterwards, so positions start at 0. They look straight into the handle's ring and position, and
// move the position by hand to reach the wrap. The helper tests need no handle and work on local
// buffers.
class RingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 0, 2048), S_OK); }
    void TearDown() override { KwLang_Close(h); }
    // The size is in bytes, because both ANSI and wide results are checked; the ring's length is
    // in characters and is scaled to match. Callers count the terminator in.
    bool InRing(const void *p, size_t bytes) const
    {
        const BYTE *b = static_cast<const BYTE *>(p), *r = reinterpret_cast<const BYTE *>(h->pRing);
        return b >= r && b + bytes <= r + h->cchRing * sizeof(WCHAR);
    }
    HKWLANG h = nullptr;
};

TEST_F(RingTest, HandOutsAdvanceAndWrap)
{
    LPWSTR a = KwGetTempStringBuffer(h, 0);
    ASSERT_EQ(a, h->pRing);
    EXPECT_STREQ(a, L"");
    EXPECT_EQ(h->iRingPos, 2);
    LPWSTR b = KwGetTempStringBuffer(h, 5);
    EXPECT_EQ(b, h->pRing + 2);
    // An empty request still moves the position by two: 0 + 0 + 2.
    EXPECT_EQ(h->iRingPos, 8);  // 2 + 5 + 2, rounded down to even
    KwGetTempStringBuffer(h, 6);
    EXPECT_EQ(h->iRingPos, 16);
    // Bring the position within the reserve of the end: the next hand-out starts over.
    h->iRingPos = 2048 - 1024;
    EXPECT_EQ(KwGetTempStringBuffer(h, 10), h->pRing + 1024);  // exactly at the limit: still fits
    EXPECT_EQ(h->iRingPos, 1036);
    // Position 1036 is past the limit of 1024, so even a short request goes back to the start and
    // leaves 0 + 10 + 2 = 12.
    EXPECT_EQ(KwGetTempStringBuffer(h, 10), h->pRing);
    EXPECT_EQ(h->iRingPos, 12);
    // A request beyond the ring's size gets nothing; one beyond what is left starts over.
    EXPECT_EQ(KwGetTempStringBuffer(h, 5000), nullptr);
    EXPECT_EQ(KwGetTempStringBuffer(h, INT_MAX), nullptr);
    EXPECT_EQ(KwGetTempStringBuffer(h, 2048), nullptr);
    EXPECT_GE(h->iRingPos, 0);
    // 1000 is still below the limit, so here the length forces the restart: 1000 + 1500 would pass
    // 2048.
    h->iRingPos = 1000;
    EXPECT_EQ(KwGetTempStringBuffer(h, 1500), h->pRing);
    EXPECT_EQ(KwGetTempStringBuffer(nullptr, 4), nullptr);
}

TEST_F(RingTest, Conversions)
{
    LPCSTR a = KwGetMultiByteFromPrintString(h, L"Tempo 120");
    EXPECT_STREQ(a, "Tempo 120");
    EXPECT_TRUE(InRing(a, 10));
    LPCWSTR w = KwGetPrintFromMultiByteString(h, "Takt 4");
    EXPECT_STREQ(w, L"Takt 4");
    // Six characters and the terminator, two bytes each.
    EXPECT_TRUE(InRing(w, 14));
    EXPECT_STREQ(KwGetMultiByteFromPrintString(h, L""), "");
    EXPECT_STREQ(KwGetMultiByteFromPrintString(h, nullptr), "");
    EXPECT_STREQ(KwGetPrintFromMultiByteString(h, ""), L"");
    LPCWSTR same = L"same";
    // Wide text needs no conversion, so the caller's own pointer comes back and must live as long
    // as the result is used.
    EXPECT_EQ(KwGetWideFromPrintString(h, same), same);
    EXPECT_EQ(KwGetPrintFromWideString(h, same), same);
}

TEST_F(RingTest, LongTextsAreCutToTheRing)
{
    std::wstring longText(5000, L'x');
    std::string longAnsi(5000, 'y');
    // Repeating the pair makes later conversions start from whatever position the earlier ones
    // left.
    for (int round = 0; round < 3; ++round) {
        LPCSTR a = KwGetMultiByteFromPrintString(h, longText.c_str());
        size_t na = strlen(a);
        EXPECT_GT(na, 1000u);
        EXPECT_TRUE(InRing(a, na + 1));
        EXPECT_EQ(std::string(a), std::string(na, 'x'));
        LPCWSTR w = KwGetPrintFromMultiByteString(h, longAnsi.c_str());
        size_t nw = wcslen(w);
        EXPECT_GT(nw, 1000u);
        EXPECT_TRUE(InRing(w, (nw + 1) * sizeof(WCHAR)));
        EXPECT_EQ(std::wstring(w), std::wstring(nw, L'y'));
    }
    EXPECT_LE(h->iRingPos, h->cchRing);
}

TEST(StringHelpers, CopiesAndLengths)
{
    WCHAR buf[16];
    wcscpy(buf, L"zzzz");
    // The count includes the terminator: 1 leaves room for nothing else, 4 takes three characters,
    // and 0 must not touch the buffer.
    KwStrCopyN(buf, L"abc", 1);
    EXPECT_STREQ(buf, L"");
    wcscpy(buf, L"zzzz");
    KwStrCopyN(buf, L"abc", 0);
    EXPECT_STREQ(buf, L"zzzz");
    KwStrCopyN(buf, L"abcdef", 4);
    EXPECT_STREQ(buf, L"abc");
    EXPECT_EQ(KwStrCopyNLen(buf, L"abcdef", 16), 6);
    EXPECT_EQ(KwStrCopyNLen(buf, L"x", -1), 0);
    // Still the text of the call before, so a negative count wrote nothing.
    EXPECT_STREQ(buf, L"abcdef");
    EXPECT_EQ(KwStrCopyNLen(nullptr, L"x", 4), 0);
    EXPECT_STREQ(KwStrCat(KwStrCopy(buf, L"ab"), L"cd"), L"abcd");
    EXPECT_EQ(KwStrLen(buf), 4);
    EXPECT_EQ(KwStrLen(nullptr), 0);
}

TEST(StringHelpers, Comparisons)
{
    struct { const wchar_t *a, *b; int n, cmp, ncmp, nicmp; } cases[] = {
        {L"abc", L"abc", 3, 0, 0, 0},
        {L"abc", L"abd", 3, -1, -1, -1},
        {L"ABCx", L"abcy", 3, -1, -1, 0},  // same letters but case, then differ after n
        {L"abc", L"abcd", 3, -1, 0, 0},
        {L"b", L"a", -1, 1, 0, 0},         // negative n compares nothing
        {L"\x00e9", L"e", 1, 1, 1, 1},
    };
    // Only the sign of a comparison is promised, so results are reduced to -1, 0 or 1 before they
    // are compared.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (auto &c : cases) {
        EXPECT_EQ(sign(KwStrCmp(c.a, c.b)), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(KwStrNCmp(c.a, c.b, c.n)), c.ncmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(KwStrNICmp(c.a, c.b, c.n)), c.nicmp) << c.a << " " << c.b;
    }
}

TEST(StringHelpers, FormatCharsSkipAndConversions)
{
    EXPECT_TRUE(KwHasFormatChars(L"cost$"));
    EXPECT_TRUE(KwHasFormatChars(L"50%"));
    EXPECT_FALSE(KwHasFormatChars(L"12345"));
    EXPECT_FALSE(KwHasFormatChars(L""));
    EXPECT_FALSE(KwHasFormatChars(nullptr));
    LPCWSTR t = L"ab";
    // Moves on by one character, but stays put on a terminator so that it can't run past the text.
    EXPECT_EQ(KwStrSkipEmpty(t), t + 1);
    EXPECT_EQ(KwStrSkipEmpty(t + 2), t + 2);

    char a[8];
    EXPECT_EQ(KwWideToAnsi(a, L"hello", 8), 5);
    EXPECT_STREQ(a, "hello");
    EXPECT_EQ(KwWideToAnsi(a, L"", 8), 0);
    EXPECT_STREQ(a, "");
    // A cut text fills the buffer with seven characters and a terminator, and the result counts
    // only the characters.
    EXPECT_EQ(KwWideToAnsi(a, L"much too long", 8), 7);
    EXPECT_EQ(a[7], 0);
    WCHAR w[8];
    EXPECT_EQ(KwAnsiToWide(w, "hello", 8), 5);
    EXPECT_STREQ(w, L"hello");
    EXPECT_EQ(KwAnsiToWide(w, "much too long", 8), 7);
    EXPECT_EQ(w[7], 0);
}

TEST(StringHelpers, GlobalMemoryAndStyle)
{
    BYTE *p = static_cast<BYTE *>(KwGlobalAllocZero(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0);
    // The block must belong to the global heap, where GlobalHandle can find it from its pointer.
    EXPECT_NE(GlobalHandle(p), nullptr);
    KwGlobalFree(p);
    KwGlobalFree(nullptr);

    HWND w = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_NE(w, nullptr);
    // The helper hands back the style from before the change, so the old value is checked for the
    // popup bit and the window for the new one.
    DWORD old = KwSetWindowStyle(w, WS_POPUP | SS_CENTER);
    EXPECT_EQ(old & WS_POPUP, (DWORD)WS_POPUP);
    EXPECT_EQ((DWORD)GetWindowLongW(w, GWL_STYLE) & SS_CENTER, (DWORD)SS_CENTER);
    DestroyWindow(w);
}

} // namespace

// Numbers as text and text as numbers, in English (United States) and German.
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"

namespace {

// Fills the cached international record for one locale and restores the previous one.
class LocaleScope {
public:
    // The initialiser list runs before the body, so the previous LCID is read before the load
    // replaces it. Only the LCID is kept: restoring means loading that locale again, not copying a
    // saved record back.
    explicit LocaleScope(LCID lcid) : m_old(KwInternationals_GetLCID()) { KwInternationals_Load(lcid); }
    // Running in the destructor restores the locale even when a failed ASSERT leaves the test
    // early.
    ~LocaleScope() { KwInternationals_Load(m_old); }

private:
    LCID m_old;
};

const LCID kEnUs = 0x409;
const LCID kGerman = 0x407;

// GoogleTest builds a new fixture object for each test, so the member loads the locale before the
// test body and restores it afterwards.
class NumbersEn : public ::testing::Test {
protected:
    LocaleScope locale{kEnUs};
};

class NumbersDe : public ::testing::Test {
protected:
    LocaleScope locale{kGerman};
};

} // namespace

TEST_F(NumbersEn, LocaleRecordHasPlainSeparators)
{
    // The other tests of this fixture count on these two separators, so a record with different
    // ones shows up here under its own name.
    EXPECT_STREQ(L",", g_KwInternationals.szThousand);
    EXPECT_STREQ(L".", g_KwInternationals.szDecimal);
}

TEST_F(NumbersEn, DecimalReadersValuesAndEnds)
{
    // Each text goes through all four integer readers, which must stop at the same offset, given
    // in end. Values too large for a type keep their low bits: 4294967296 is 2 to the power 32, so
    // both 32-bit readers give 0 while the 64-bit ones keep it. Skipped blanks, separators and a
    // lone "-" count as consumed.
    struct {
        const wchar_t *text;
        DWORD dw;
        LONG l;
        LONGLONG ll;
        ULONGLONG qw;
        int end;
    } rows[] = {
        {L"1234", 1234, 1234, 1234, 1234, 4},
        {L"1,234", 1234, 1234, 1234, 1234, 5},
        {L" \t 42abc", 42, 42, 42, 42, 5},
        {L"-17", 0, -17, -17, 0, 3},         // an unsigned reader reads a negative text as 0
        {L"1.5", 1, 1, 1, 1, 3},             // the integer readers stop at the decimal point
        {L"12 34", 12, 12, 12, 12, 2},
        {L"", 0, 0, 0, 0, 0},
        {L"   ", 0, 0, 0, 0, 3},
        {L"x1", 0, 0, 0, 0, 0},
        {L"-", 0, 0, 0, 0, 1},
        {L"4294967296", 0, 0, 4294967296LL, 4294967296ULL, 10},       // 32-bit wraps
        {L"2147483648", 2147483648UL, (LONG)0x80000000, 2147483648LL, 2147483648ULL, 10},
        {L"-9223372036854775808", 0, 0, (LONGLONG)0x8000000000000000ULL, 0, 20},
        {L"9,223,372,036,854,775,807", 4294967295UL, -1, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFULL, 25},
        {L"18446744073709551615", 4294967295UL, -1, -1, 0xFFFFFFFFFFFFFFFFULL, 20},
    };
    for (auto &r : rows) {
        // r is a reference into the array, so subtracting the array's start gives the row index
        // for the failure message.
        SCOPED_TRACE(::testing::Message() << "row " << (&r - rows));
        LPCWSTR end = nullptr;
        EXPECT_EQ(r.dw, KwTextToDWordToken(r.text, &end));
        EXPECT_EQ(r.end, end - r.text);
        // Cleared before each call, so a reader that fails to set the end cannot pass with the
        // pointer left by the previous one.
        end = nullptr;
        EXPECT_EQ(r.l, KwTextToLongToken(r.text, &end));
        EXPECT_EQ(r.end, end - r.text);
        end = nullptr;
        EXPECT_EQ(r.ll, KwTextToLongLongToken(r.text, &end));
        EXPECT_EQ(r.end, end - r.text);
        end = nullptr;
        EXPECT_EQ(r.qw, KwTextToDWordLongToken(r.text, &end));
        EXPECT_EQ(r.end, end - r.text);
    }
    // The end pointer is optional.
    EXPECT_EQ(7u, KwTextToDWordToken(L"7", nullptr));
    // A null text reads as 0, and the end pointer may be null at the same time.
    EXPECT_EQ(0, KwTextToLongToken(nullptr, nullptr));
}

TEST_F(NumbersEn, DigitsBeyondTheNormalisedTextAreDropped)
{
    // 70 zeros and a 7: the 7 lies beyond the 63 characters that are kept, yet reading goes on.
    std::wstring text(70, L'0');
    text += L"7x";
    LPCWSTR end = nullptr;
    EXPECT_EQ(0u, KwTextToDWordToken(text.c_str(), &end));
    // The end refers to the caller's text, not to the shortened copy: all 71 digits are passed and
    // reading stops at "x".
    EXPECT_EQ(71, end - text.c_str());
    // The minus sign takes one of the 63 kept places. The sign and 62 zeros fill them, so the 5 is
    // dropped and the value is 0.
    std::wstring ones = L"-" + std::wstring(62, L'0') + L"5";  // 64 characters: the 5 is the 64th
    EXPECT_EQ(0, KwTextToLongToken(ones.c_str(), nullptr));
    // One zero fewer moves the 5 to the 63rd place, where it still counts.
    std::wstring fits = L"-" + std::wstring(61, L'0') + L"5";  // 63 characters
    EXPECT_EQ(-5, KwTextToLongToken(fits.c_str(), nullptr));
}

TEST_F(NumbersEn, ExFormsDefaultThenClamp)
{
    LPCWSTR end = nullptr;
    const wchar_t *letter = L"q";
    // The default applies when no digit was read and something other than the terminator stopped
    // the reader. The end then stays at that character, so a caller can still see where reading
    // failed.
    EXPECT_EQ(5u, KwTextToDWordTokenEx(letter, 5, 1, 10, &end));
    EXPECT_EQ(letter, end);
    EXPECT_EQ(10u, KwTextToDWordTokenEx(L"20", 5, 1, 10, nullptr));
    // Empty text stops at the terminator, so it counts as a read 0 and not as a failure: the
    // default 5 is not used and the lower bound gives 1.
    EXPECT_EQ(1u, KwTextToDWordTokenEx(L"", 5, 1, 10, nullptr));     // 0 clamped up
    EXPECT_EQ(1u, KwTextToDWordTokenEx(L"  ", 5, 1, 10, nullptr));
    EXPECT_EQ(1u, KwTextToDWordTokenEx(L"0", 5, 1, 10, nullptr));
    // Once a digit has been read, a trailing letter does not bring in the default.
    EXPECT_EQ(7u, KwTextToDWordTokenEx(L"7q", 5, 1, 10, nullptr));
    // A default outside the bounds is clamped too.
    EXPECT_EQ(10u, KwTextToDWordTokenEx(L"q", 50, 1, 10, nullptr));
    // Unsigned comparison: "-3" reads 0 and is not the default (the end is at the terminator).
    EXPECT_EQ(2u, KwTextToDWordTokenEx(L"-3", 9, 2, 8, nullptr));

    EXPECT_EQ(-10, KwTextToLongTokenEx(L"-50", 3, -10, 10, &end));
    EXPECT_EQ(3, KwTextToLongTokenEx(L"q", 3, -10, 10, nullptr));
    // A lone "-" is consumed and the reader reaches the terminator, so the result is 0 and not the
    // default 3.
    EXPECT_EQ(0, KwTextToLongTokenEx(L"-", 3, -10, 10, nullptr));
    EXPECT_EQ(-4, KwTextToLongTokenEx(L"-4", 3, -10, 10, nullptr));

    // The 64-bit forms read and compare in 64 bits.
    EXPECT_EQ(5000000000LL, KwTextToLongLongTokenEx(L"5,000,000,000", 1, -1, 0x7FFFFFFFFFFFFFFFLL, nullptr));
    // Both the value and the bound lie outside the 32-bit range, so a comparison in 32 bits would
    // give a different result.
    EXPECT_EQ(-6000000000LL, KwTextToLongLongTokenEx(L"-9000000000", 1, -6000000000LL, 0, nullptr));
    EXPECT_EQ(-77LL, KwTextToLongLongTokenEx(L"z", -77, -100, 100, &end));
    EXPECT_EQ(100000000000ULL, KwTextToDWordLongTokenEx(L"123456789012", 1, 0, 100000000000ULL, nullptr));
    // The low 32 bits of this value are all zero, so a reader that narrowed it would return 0.
    EXPECT_EQ(4294967296ULL, KwTextToDWordLongTokenEx(L"4294967296", 1, 0, ~0ULL, nullptr));
    EXPECT_EQ(8ULL, KwTextToDWordLongTokenEx(L"k", 8, 0, ~0ULL, nullptr));
}

TEST_F(NumbersEn, HexReaders)
{
    // The prefix is optional, in either case, and is consumed even when no digit follows: "0x"
    // reads 0 with the end at 2.
    struct {
        const wchar_t *text;
        ULONGLONG value;
        int end;
    } rows[] = {
        {L"0x1F", 31, 4},   {L"1f", 31, 2},       {L"  1fg", 31, 4},   {L"0X1f", 31, 4},
        {L"ABCDEF", 0xABCDEF, 6}, {L"", 0, 0},     {L"g", 0, 0},        {L"0x", 0, 2},
        {L"123456789abcdef0", 0x123456789ABCDEF0ULL, 16},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << (&r - rows));
        LPCWSTR end = nullptr;
        // The 32-bit reader keeps the low half of a longer number, as the cast does:
        // 0x123456789ABCDEF0 becomes 0x9ABCDEF0.
        EXPECT_EQ((DWORD)r.value, KwHexToDWordToken(r.text, &end));
        EXPECT_EQ(r.end, end - r.text);
        end = nullptr;
        EXPECT_EQ(r.value, KwHexToDWordLongToken(r.text, &end));
        EXPECT_EQ(r.end, end - r.text);
    }
    LPCWSTR end = nullptr;
    const wchar_t *bad = L"0xg";
    // The end moves past the "0x", yet the default 0xAB is returned because "g" stopped the reader
    // before any digit. Whether the end moved is therefore not what selects the default.
    EXPECT_EQ(0xABu, KwHexToDWordTokenEx(bad, 0xAB, 0, 0xFFFF, &end));
    EXPECT_EQ(bad + 2, end);
    EXPECT_EQ(0xFFFFu, KwHexToDWordTokenEx(L"FFFFF", 0, 0, 0xFFFF, nullptr));
    // Empty text reads as 0 and is raised to the lower bound 0x10; the default 1 plays no part.
    EXPECT_EQ(0x10u, KwHexToDWordTokenEx(L"", 1, 0x10, 0xFFFF, nullptr));
    EXPECT_EQ(0x123456789ULL, KwHexToDWordLongTokenEx(L"0x123456789", 1, 0, ~0ULL, nullptr));
    EXPECT_EQ(0x100000000ULL, KwHexToDWordLongTokenEx(L"0x123456789", 1, 0, 0x100000000ULL, nullptr));
    EXPECT_EQ(42ULL, KwHexToDWordLongTokenEx(L"x", 42, 0, ~0ULL, nullptr));
}

TEST_F(NumbersEn, FloatReaders)
{
    LPCWSTR end = nullptr;
    const wchar_t *t = L"1,234.5s";
    // The last argument selects the locale's separators (TRUE) or fixed "," and "." (FALSE). Under
    // this locale both give the same value, so the German tests are the ones that tell them apart.
    EXPECT_DOUBLE_EQ(1234.5, KwTextToDoubleToken(t, &end, TRUE));
    EXPECT_EQ(t + 7, end);
    EXPECT_DOUBLE_EQ(1234.5, KwTextToDoubleToken(L"1,234.5", nullptr, FALSE));
    EXPECT_DOUBLE_EQ(-0.25, KwTextToDoubleToken(L" -.25", nullptr, TRUE));
    EXPECT_DOUBLE_EQ(1.0, KwTextToDoubleToken(L"1e5", &end, TRUE));  // no exponents
    EXPECT_DOUBLE_EQ(0.0, KwTextToDoubleToken(L"", nullptr, TRUE));
    EXPECT_DOUBLE_EQ(2.5, KwTextToDoubleTokenEx(L"abc", 2.5, 0.0, 10.0, nullptr, TRUE));
    // Clamping works on the double itself, so a fractional bound such as 50.5 is returned exactly.
    EXPECT_DOUBLE_EQ(50.5, KwTextToDoubleTokenEx(L"100", 2.5, 0.0, 50.5, nullptr, TRUE));
    EXPECT_DOUBLE_EQ(-1.5, KwTextToDoubleTokenEx(L"-3", 2.5, -1.5, 50.5, nullptr, TRUE));
    EXPECT_DOUBLE_EQ(0.1, KwTextToDoubleTokenEx(L"0.1", 2.5, 0.0, 1.0, nullptr, TRUE));
}

TEST_F(NumbersDe, LocaleSeparatorsAreRead)
{
    // ASSERT ends the test at once, because every later expectation depends on these separators.
    ASSERT_STREQ(L".", g_KwInternationals.szThousand);
    ASSERT_STREQ(L",", g_KwInternationals.szDecimal);
    LPCWSTR end = nullptr;
    const wchar_t *t = L"1.234";
    EXPECT_EQ(1234, KwTextToLongToken(t, &end));
    // The grouping "." is skipped in the value but counted in the end, so all five characters are
    // consumed.
    EXPECT_EQ(t + 5, end);
    EXPECT_EQ(1234u, KwTextToDWordToken(L"1.234", nullptr));
    EXPECT_EQ(1, KwTextToLongToken(L"1,5", nullptr));  // stops at the decimal separator's "."
    EXPECT_EQ(-1234567LL, KwTextToLongLongToken(L"-1.234.567", nullptr));
    EXPECT_DOUBLE_EQ(1.5, KwTextToDoubleToken(L"1,5", nullptr, TRUE));
    EXPECT_DOUBLE_EQ(1234.5, KwTextToDoubleToken(L"1.234,5", nullptr, TRUE));
    // Not localised: "," is skipped as grouping and "." is the decimal point.
    EXPECT_DOUBLE_EQ(15.0, KwTextToDoubleToken(L"1,5", nullptr, FALSE));
    // The "." starts the fraction and the "," after it is skipped as grouping even there, so the
    // digits 2345 all become decimals.
    EXPECT_DOUBLE_EQ(1.2345, KwTextToDoubleToken(L"1.234,5", nullptr, FALSE));
    // "-" is always the minus sign.
    EXPECT_EQ(-3, KwTextToLongTokenEx(L"-3", 0, -10, 10, nullptr));
}

// ---- The formatters

TEST_F(NumbersEn, GroupFormatters)
{
    // The decimals column is used only when which is 2; -1 there keeps the fraction as written.
    // Text before the number passes through unchanged, so "x1234" gives "x1,234".
    struct {
        int which;  // 0 KwFormatNumber, 1 KwFormatDecimalNumber, 2 group-decimal with the decimals below
        const wchar_t *digits;
        int decimals;
        const wchar_t *want;
    } rows[] = {
        {0, L"1234567", 0, L"1,234,567"},   {0, L"0123", 0, L"0123"},         {0, L"-1234", 0, L"-1,234"},
        {0, L"12", 0, L"12"},               {0, L"x1234", 0, L"x1,234"},      {1, L"1234.50", 0, L"1234.50"},
        {1, L"1234", 0, L"1234"},           {2, L"1234567.891", 2, L"1,234,567.89"},
        {2, L"1234567.891", -1, L"1,234,567.891"}, {2, L"-0.5", 1, L"-0.5"},  {2, L"1234", 2, L"1,234.00"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << "row " << (&r - rows));
        // Filled with "?" so that a formatter which leaves the buffer untouched fails the
        // comparison.
        wchar_t buf[64] = L"?";
        int n = r.which == 0   ? KwFormatNumber(r.digits, buf, 64)
                : r.which == 1 ? KwFormatDecimalNumber(r.digits, buf, 64)
                               : KwFormatGroupDecimalNumber(r.digits, buf, 64, r.decimals);
        EXPECT_STREQ(r.want, buf);
        EXPECT_EQ((int)wcslen(r.want), n);
    }
}

TEST_F(NumbersDe, GroupFormatters)
{
    wchar_t buf[64];
    // Seven digits and two separators make the 9.
    EXPECT_EQ(9, KwFormatNumber(L"1234567", buf, 64));
    EXPECT_STREQ(L"1.234.567", buf);
    // The digit text has "." as its decimal point whatever the locale; the formatter exchanges it
    // for the German ",".
    KwFormatDecimalNumber(L"1234.50", buf, 64);
    EXPECT_STREQ(L"1234,50", buf);
    KwFormatGroupDecimalNumber(L"-1234567.891", buf, 64, 2);
    EXPECT_STREQ(L"-1.234.567,89", buf);
    KwDoubleToText(buf, 1234.5, 2, TRUE);
    EXPECT_STREQ(L"1.234,50", buf);
    KwLongToText(-1234567, buf, TRUE);
    EXPECT_STREQ(L"-1.234.567", buf);
}

TEST_F(NumbersEn, IntegerAndFloatToText)
{
    wchar_t buf[64];
    // Ten digits and the sign make the 11. The lowest LONG has no positive counterpart in its
    // type, so its magnitude must be formed as unsigned.
    EXPECT_EQ(11, KwLongToText((LONG)0x80000000, buf, FALSE));
    EXPECT_STREQ(L"-2147483648", buf);
    KwLongToText((LONG)0x80000000, buf, TRUE);
    EXPECT_STREQ(L"-2,147,483,648", buf);
    KwLongToText(0, buf, TRUE);
    EXPECT_STREQ(L"0", buf);
    KwDWordToText(4294967295UL, buf, TRUE);
    EXPECT_STREQ(L"4,294,967,295", buf);
    KwLongLongToText((LONGLONG)0x8000000000000000ULL, buf, FALSE);
    EXPECT_STREQ(L"-9223372036854775808", buf);
    KwLongLongToText(-5, buf, FALSE);
    EXPECT_STREQ(L"-5", buf);
    KwDWordLongToText(0xFFFFFFFFFFFFFFFFULL, buf, FALSE);
    EXPECT_STREQ(L"18446744073709551615", buf);
    KwDWordLongToText(1234567890123ULL, buf, TRUE);
    EXPECT_STREQ(L"1,234,567,890,123", buf);

    // 0.007 checks that zeros at the start of the fraction are kept, and 1.0 with 12 decimals that
    // the count is limited to 9.
    struct {
        double v;
        int decimals;
        BOOL grouped;
        const wchar_t *want;
    } rows[] = {
        {0.05, 1, FALSE, L"0.1"},       {2.5, 0, FALSE, L"3"},         {-0.004, 2, FALSE, L"0.00"},
        {-1.5, 1, FALSE, L"-1.5"},      {1234.5, 2, TRUE, L"1,234.50"}, {0.007, 3, FALSE, L"0.007"},
        {1.0, 12, FALSE, L"1.000000000"}, {-2.0, 0, FALSE, L"-2"},      {1234567.0, 0, TRUE, L"1,234,567"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.v << " " << r.decimals);
        int n = KwDoubleToText(buf, r.v, r.decimals, r.grouped);
        EXPECT_STREQ(r.want, buf);
        EXPECT_EQ((int)wcslen(r.want), n);
    }
    // Written text reads back.
    KwDoubleToText(buf, -98765.4321, 4, TRUE);
    // The grouped text contains the locale's separators, so it has to be read with the localised
    // flag. The value has exactly four decimals, so writing it with 4 loses nothing.
    EXPECT_DOUBLE_EQ(-98765.4321, KwTextToDoubleToken(buf, nullptr, TRUE));
}

// ---- Name helpers

TEST(NameHelpers, ReplaceAndStrip)
{
    // The replacement is made in place, hence arrays and not literals. The result is the length of
    // the text, 5, not the number of characters replaced, 2.
    wchar_t a[] = L"a/b/c";
    EXPECT_EQ(5, KwStringReplaceChars(a, L'/', L'\\'));
    EXPECT_STREQ(L"a\\b\\c", a);
    EXPECT_EQ(0, KwStringReplaceChars(nullptr, L'a', L'b'));

    // The text moves to the start of the buffer and the new length is returned. Only blanks at the
    // two ends go; the one inside "ab c" stays.
    wchar_t b[] = L"  ab c \t";
    EXPECT_EQ(4, KwStripWhiteSpace(b));
    EXPECT_STREQ(L"ab c", b);
    wchar_t c[] = L" \t ";
    EXPECT_EQ(0, KwStripWhiteSpace(c));
    EXPECT_STREQ(L"", c);
    wchar_t d[] = L"x";
    EXPECT_EQ(1, KwStripWhiteSpace(d));
}

TEST(NameHelpers, PrepareName)
{
    wchar_t buf[64];
    // The result is the destination buffer, or null when no name is left, so one test of the
    // pointer tells a caller whether there is a usable name.
    EXPECT_EQ(buf, KwPrepareName(L"  name  ", buf, 64));
    EXPECT_STREQ(L"name", buf);
    EXPECT_EQ(nullptr, KwPrepareName(L"    ", buf, 64));
    EXPECT_EQ(nullptr, KwPrepareName(nullptr, buf, 64));
    // Leading blanks are skipped before the size limit applies. Cutting to two characters first
    // would leave nothing but blanks.
    EXPECT_EQ(buf, KwPrepareName(L"  abcdef", buf, 3));
    EXPECT_STREQ(L"ab", buf);
    // Trailing blanks are removed after the cut: the skip gives "a b", the limit of 3 leaves "a "
    // and the strip makes it "a".
    EXPECT_EQ(buf, KwPrepareName(L" a b  ", buf, 3));  // "a " cut to "a"
    EXPECT_STREQ(L"a", buf);
}

TEST(NameHelpers, FixNameForMenu)
{
    wchar_t buf[300];
    // A single "&" in a Windows menu text marks the access key and is not shown; doubling it
    // displays the character.
    EXPECT_EQ(4, KwFixNameForMenu(buf, L"R&B", 64));
    EXPECT_STREQ(L"R&&B", buf);
    // The size includes the terminator, so 4 has just enough room for "R" and the complete pair.
    EXPECT_EQ(3, KwFixNameForMenu(buf, L"R&B", 4));
    EXPECT_STREQ(L"R&&", buf);
    EXPECT_EQ(1, KwFixNameForMenu(buf, L"R&B", 3));  // never half of a doubled "&"
    EXPECT_STREQ(L"R", buf);
    EXPECT_EQ(0, KwFixNameForMenu(buf, nullptr, 64));
    // The doubled text is built in 260 characters: a long name is cut there.
    std::wstring amps(300, L'&');
    // 260 characters leave 259 for text. An odd 259 would split the last pair, so the result stops
    // at 129 whole pairs, 258 characters.
    EXPECT_EQ(258, KwFixNameForMenu(buf, amps.c_str(), 300));
    std::wstring plain(300, L'n');
    // Without pairs to protect, all 259 places are used, although the caller's buffer would hold
    // 299.
    EXPECT_EQ(259, KwFixNameForMenu(buf, plain.c_str(), 300));
}

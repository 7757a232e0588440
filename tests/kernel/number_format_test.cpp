// Number formatters: grouping and decimals in the cached locale, integer and float texts.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "locale_scope.h"

#include <climits>
#include <string>

namespace {

// Picks the formatter for a table row. Only kGroupDecimal uses the row's decimals value; the other
// two take no such argument.
enum Fn { kNumber, kDecimal, kGroupDecimal };

TEST(NumberFormat, GroupFormatters)
{
    // With kGroupDecimal, decimals of -1 keeps the fraction as written, while 0 or more pads or
    // rounds it: "1234.5" at 2 gives "1,234.50" and "1234.567" at 1 gives "1,234.6". The input
    // uses "." as its decimal point under the German locale too; only the output is localised.
    struct { LCID lcid; Fn fn; const wchar_t *in; int decimals; const wchar_t *out; } cases[] = {
        {KW_LCID_EN_US, kNumber, L"1234567", 0, L"1,234,567"},
        {KW_LCID_EN_US, kNumber, L"0123", 0, L"0123"},  // a leading 0 not before "." is a prefix
        {KW_LCID_EN_US, kNumber, L"-1234", 0, L"-1,234"},
        {KW_LCID_EN_US, kNumber, L"0", 0, L"0"},
        {KW_LCID_EN_US, kNumber, L"  42000", 0, L"  42,000"},
        {KW_LCID_EN_US, kNumber, L"abc", 0, L"abc"},
        {KW_LCID_EN_US, kNumber, L"12a", 0, L""},  // refused by the system: only the prefix
        {KW_LCID_EN_US, kNumber, L"", 0, L""},
        {KW_LCID_DE_DE, kNumber, L"1234567", 0, L"1.234.567"},
        {KW_LCID_EN_US, kDecimal, L"1234.50", -1, L"1234.50"},
        {KW_LCID_DE_DE, kDecimal, L"1234.50", -1, L"1234,50"},
        {KW_LCID_EN_US, kDecimal, L"0.5", -1, L"0.5"},
        {KW_LCID_EN_US, kGroupDecimal, L"1234.5", 2, L"1,234.50"},
        {KW_LCID_EN_US, kGroupDecimal, L"1234.5", -1, L"1,234.5"},
        {KW_LCID_EN_US, kGroupDecimal, L"1234.567", 1, L"1,234.6"},
        {KW_LCID_DE_DE, kGroupDecimal, L"-1234567.25", -1, L"-1.234.567,25"},
        {KW_LCID_DE_DE, kGroupDecimal, L"1234", 0, L"1.234"},
    };
    for (auto &c : cases) {
        // One scope per row, opened before the call because the formatters read the cached locale,
        // so English and German rows can be mixed in one table.
        LocaleScope locale(c.lcid);
        WCHAR buf[64];
        int n = c.fn == kNumber    ? KwFormatNumber(c.in, buf, 64)
                : c.fn == kDecimal ? KwFormatDecimalNumber(c.in, buf, 64)
                                   : KwFormatGroupDecimalNumber(c.in, buf, 64, c.decimals);
        EXPECT_STREQ(buf, c.out) << c.in << " fn " << c.fn << " lcid " << c.lcid;
        // The return value is the length without the terminator, and that also holds for a refused
        // text: "12a" leaves an empty string and returns 0.
        EXPECT_EQ(n, (int)wcslen(c.out)) << c.in;
    }
    LocaleScope locale(KW_LCID_EN_US);
    WCHAR small[5];
    // "1,234,567" needs nine characters and a terminator. With room for five the result is empty,
    // not a shortened number that would read as a different value.
    EXPECT_EQ(KwFormatNumber(L"1234567", small, 5), 0);  // does not fit: nothing
    EXPECT_STREQ(small, L"");
    // The size passed is 3 although the array holds 5. The prefix "ab" and its terminator use it
    // up, so the number is left out while the prefix and its length of 2 remain.
    EXPECT_EQ(KwFormatNumber(L"ab1234", small, 3), 2);
    EXPECT_STREQ(small, L"ab");
    EXPECT_EQ(KwFormatNumber(nullptr, small, 5), 0);
}

TEST(NumberFormat, HugeNumbersAreWrittenUngrouped)
{
    // The system formatter faults on texts of some hundred digits.
    LocaleScope locale(KW_LCID_EN_US);
    // 300 digits take the ungrouped path: neither separators nor the two requested decimals are
    // added, so the output equals the input.
    std::wstring digits(300, L'7');
    static WCHAR buf[1024];
    EXPECT_EQ(KwFormatGroupDecimalNumber(digits.c_str(), buf, 1024, 2), 300);
    EXPECT_EQ(digits, buf);
    // Unlike the short number that does not fit, which yields nothing, an ungrouped huge number is
    // truncated: 99 digits plus the terminator fill the 100 characters.
    EXPECT_EQ(KwFormatNumber(digits.c_str(), buf, 100), 99);  // cut to the buffer
    // 1e293 has 294 digits before the decimal point. The check asks only for a long text that
    // starts with a digit, so the exact place of the cut is not fixed here.
    EXPECT_GT(KwPrintF(buf, L"$.3f", 1e293), 200);  // the conversion's own limit cuts it
    EXPECT_TRUE(iswdigit(buf[0]));
}

TEST(NumberFormat, IntegersToText)
{
    LocaleScope locale(KW_LCID_EN_US);
    WCHAR buf[64];
    // Lambdas without captures convert to plain function pointers, so converters with different
    // argument types share one table. The lowest LONG and LONGLONG are listed because their
    // magnitude does not fit the signed type, which rules out a simple negation.
    struct { int (*fn)(WCHAR *); const wchar_t *text; } calls[] = {
        {[](WCHAR *b) { return KwLongToText(LONG_MIN, b, FALSE); }, L"-2147483648"},
        {[](WCHAR *b) { return KwLongToText(LONG_MIN, b, TRUE); }, L"-2,147,483,648"},
        {[](WCHAR *b) { return KwLongToText(0, b, TRUE); }, L"0"},
        {[](WCHAR *b) { return KwLongToText(-7, b, FALSE); }, L"-7"},
        {[](WCHAR *b) { return KwDWordToText(4294967295u, b, TRUE); }, L"4,294,967,295"},
        {[](WCHAR *b) { return KwDWordToText(999, b, TRUE); }, L"999"},
        {[](WCHAR *b) { return KwDWordLongToText(18446744073709551615ull, b, FALSE); }, L"18446744073709551615"},
        {[](WCHAR *b) { return KwDWordLongToText(18446744073709551615ull, b, TRUE); }, L"18,446,744,073,709,551,615"},
        {[](WCHAR *b) { return KwDWordLongToText(12345, b, TRUE); }, L"12,345"},
        {[](WCHAR *b) { return KwLongLongToText(LLONG_MIN, b, FALSE); }, L"-9223372036854775808"},
        {[](WCHAR *b) { return KwLongLongToText(-5000000000LL, b, TRUE); }, L"-5,000,000,000"},
        {[](WCHAR *b) { return KwLongLongToText(-12, b, TRUE); }, L"-12"},
    };
    for (auto &c : calls) {
        // The converters receive no buffer size, so the caller must provide enough room. The
        // longest text here, the grouped 64-bit maximum, has 26 characters and fits the 64.
        int n = c.fn(buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(n, (int)wcslen(c.text)) << c.text;
    }
}

TEST(NumberFormat, DoubleToText)
{
    // Halves round away from zero (2.5 gives "3", not the even "2"), and rounding carries into the
    // integer part (0.999999 gives "1.00"). A value that rounds to zero loses its minus sign.
    // Ungrouped output keeps "." under the German locale; only grouped output takes the locale's
    // separators.
    struct { LCID lcid; double v; int decimals; BOOL grouped; const wchar_t *text; } cases[] = {
        {KW_LCID_EN_US, 0.05, 1, FALSE, L"0.1"},
        {KW_LCID_EN_US, 2.5, 0, FALSE, L"3"},
        {KW_LCID_EN_US, -0.004, 2, FALSE, L"0.00"},
        {KW_LCID_EN_US, -1.5, 1, FALSE, L"-1.5"},
        {KW_LCID_EN_US, 0.999999, 2, FALSE, L"1.00"},
        {KW_LCID_EN_US, 1.05, 3, FALSE, L"1.050"},
        {KW_LCID_EN_US, 12.0, 12, FALSE, L"12.000000000"},  // at most 9 decimals
        {KW_LCID_EN_US, 1234.5, 2, TRUE, L"1,234.50"},
        {KW_LCID_EN_US, -1234567.0, 0, TRUE, L"-1,234,567"},
        {KW_LCID_DE_DE, 1234.5, 2, TRUE, L"1.234,50"},
        {KW_LCID_DE_DE, 1234.5, 2, FALSE, L"1234.50"},
    };
    for (auto &c : cases) {
        LocaleScope locale(c.lcid);
        WCHAR buf[64];
        int n = KwDoubleToText(buf, c.v, c.decimals, c.grouped);
        EXPECT_STREQ(buf, c.text) << c.v << " " << c.decimals;
        EXPECT_EQ(n, (int)wcslen(c.text));
    }
    WCHAR buf[64];
    // 1e300 has 301 integer digits and the function is not told the buffer size, so it has to
    // limit its output itself. The text and its terminator must stay within 64 characters.
    KwDoubleToText(buf, 1e300, 2, FALSE);
    EXPECT_LT(wcslen(buf), 64u);
}

} // namespace

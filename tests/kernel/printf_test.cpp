// KwPrintF: escapes, localised conversions, separator codes, tokens; the international record.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/printf_internal.h"
#include "locale_scope.h"

#include <string>
#include <vector>

namespace {

// Formats through the va_list form and checks in passing that the returned count is the text
// length. The static buffer is copied into the returned string, so a later call does not change an
// earlier result.
std::wstring P(LPCWSTR fmt, ...)
{
    static WCHAR out[8192];
    va_list ap;
    va_start(ap, fmt);
    // KwVPrintF is given no capacity, so out must be larger than the longest text a test produces.
    int n = KwVPrintF(out, fmt, ap);
    va_end(ap);
    EXPECT_EQ(n, (int)wcslen(out)) << fmt;
    return out;
}

// One conversion under one locale. value is an int, so the unsigned rows cast their numbers and
// rely on the conversion reading the same 32 bits.
struct IntCase {
    LCID lcid;
    const wchar_t *fmt;
    int value;
    const wchar_t *text;
};

TEST(PrintF, IntegerConversions)
{
    // '$' groups digits by the locale and '%' does not. Padding comes before grouping: "$6d" first
    // makes "  1234", and the comma then widens it to seven characters. The z conversion takes the
    // locale's decimal separator under either lead, so German "%.1z" of 1234 gives "123,4".
    const IntCase cases[] = {
        {KW_LCID_EN_US, L"$d", 1234, L"1,234"},
        {KW_LCID_EN_US, L"%d", 1234, L"1234"},
        {KW_LCID_EN_US, L"$i", -1234567, L"-1,234,567"},
        {KW_LCID_EN_US, L"[$6d]", 1234, L"[  1,234]"},  // width first, then grouping
        {KW_LCID_EN_US, L"[%6d]", 1234, L"[  1234]"},
        {KW_LCID_EN_US, L"$u", (int)4000000000u, L"4,000,000,000"},
        {KW_LCID_EN_US, L"%u", (int)4000000000u, L"4000000000"},
        {KW_LCID_EN_US, L"%x/$X/%o", 255, L"ff/"},  // first conversion only: see the chained case below
        {KW_LCID_DE_DE, L"$d", 1234567, L"1.234.567"},
        {KW_LCID_DE_DE, L"%d", 1234567, L"1234567"},
        // Fixed-point z: the value divided by 10^N with N decimals.
        {KW_LCID_EN_US, L"$.1z", 1234, L"123.4"},
        {KW_LCID_EN_US, L"$.1z", 5000, L"500.0"},
        {KW_LCID_EN_US, L"$.2z", -123456, L"-1,234.56"},
        {KW_LCID_EN_US, L"%.2z", 123456, L"1234.56"},
        {KW_LCID_DE_DE, L"%.1z", 1234, L"123,4"},
        {KW_LCID_DE_DE, L"$.1z", 12345678, L"1.234.567,8"},
        {KW_LCID_EN_US, L"[%.0z]", 0, L"[]"},  // N = 0 is the d conversion: precision 0 of 0 prints nothing
        {KW_LCID_EN_US, L"$z", 1234, L"1,234"},
        {KW_LCID_EN_US, L"%z", 1234, L"1234"},
    };
    for (auto &c : cases) {
        LocaleScope locale(c.lcid);
        // The two zeros are there for the row with three conversions, which would otherwise read
        // arguments that were not passed.
        std::wstring got = P(c.fmt, c.value, 0, 0);
        // The second and third conversions print those zeros, so just the text up to the first
        // slash is compared.
        if (wcscmp(c.fmt, L"%x/$X/%o") == 0)
            EXPECT_EQ(got.substr(0, 3), c.text);
        else
            EXPECT_EQ(got, c.text) << c.fmt << " " << c.value << " lcid " << c.lcid;
    }
    LocaleScope locale(KW_LCID_EN_US);
    EXPECT_EQ(P(L"%x/$X/%o/%08X", 255, 255, 8, 0xBEEF), L"ff/FF/10/0000BEEF");
    EXPECT_EQ(P(L"$I64d|%I64d|$I64u", 1234567890123LL, 1234567890123LL, 5000000000ULL),
              L"1,234,567,890,123|1234567890123|5,000,000,000");
    // The %d behind the 64-bit value shows that the whole value was taken from the arguments.
    EXPECT_EQ(P(L"%I64x %d", 0x123456789ALL, 7), L"123456789a 7");
    // The 64-bit size counts wherever it stands before the letter, and "ll" is the same size:
    // the argument after it must not shift.
    struct { const wchar_t *fmt; const wchar_t *text; } sized[] = {
        {L"[%10I64d]|%d", L"[1234567890123]|7"},
        {L"[%16I64d]|%d", L"[   1234567890123]|7"},
        {L"[%-15I64u]|%d", L"[1234567890123  ]|7"},
        {L"[$020I64d]|%d", L"[00000001,234,567,890,123]|7"},  // padded, then grouped
        {L"[%lld]|%d", L"[1234567890123]|7"},
        {L"[%-15llu]|%d", L"[1234567890123  ]|7"},
        {L"[$lld]|%d", L"[1,234,567,890,123]|7"},
        {L"[%llx]|%d", L"[11f71fb04cb]|7"},
        {L"[%016I64X]|%d", L"[0000011F71FB04CB]|7"},
    };
    // 7 is the marker. If a format took just 32 bits of the first argument, a 32-bit build would
    // print its upper half, 0x11F or 287, in place of 7. In the "$020I64d" row the padding gives
    // seven zeros before the 13 digits, and grouping puts no separator among those zeros.
    for (auto &c : sized)
        EXPECT_EQ(P(c.fmt, 1234567890123LL, 7), c.text) << c.fmt;
}

TEST(PrintF, FloatConversions)
{
    // Unlike z, a float conversion with '%' keeps the point even under the German locale. "$f"
    // groups and translates the separator; "$g" translates it but does not group, so 1234.5
    // becomes "1234,5". Text with an exponent is left as the run-time library wrote it.
    struct { LCID lcid; const wchar_t *fmt; double v; const wchar_t *text; } cases[] = {
        {KW_LCID_EN_US, L"$f", 1234.5, L"1,234.500000"},
        {KW_LCID_EN_US, L"$.2f", 1234.5, L"1,234.50"},
        {KW_LCID_EN_US, L"%.2f", 1234.5, L"1234.50"},
        {KW_LCID_DE_DE, L"$.2f", -1234567.25, L"-1.234.567,25"},
        {KW_LCID_DE_DE, L"%.2f", 1234.5, L"1234.50"},
        {KW_LCID_EN_US, L"$g", 1234.5, L"1234.5"},
        {KW_LCID_DE_DE, L"$g", 1234.5, L"1234,5"},
        {KW_LCID_DE_DE, L"$g", 1e20, L"1e+020"},  // an exponent keeps the run-time text
        {KW_LCID_DE_DE, L"$.3e", 1234.25, L"1.234e+003"},
        {KW_LCID_EN_US, L"%5.1f", 2.31, L"  2.3"},
    };
    for (auto &c : cases) {
        LocaleScope locale(c.lcid);
        EXPECT_EQ(P(c.fmt, c.v), c.text) << c.fmt << " " << c.v << " lcid " << c.lcid;
    }
}

TEST(PrintF, EscapesTextsAndUnfinishedSpecs)
{
    LocaleScope locale(KW_LCID_EN_US);
    // A doubled lead prints itself once, and "$%" prints a percent sign, so no argument is read
    // here.
    EXPECT_EQ(P(L"100%% $$5 $%"), L"100% $5 %");
    EXPECT_EQ(P(L"%s|$s|%-5s|%c", L"abc", L"def", L"gh", (int)L'Q'), L"abc|def|gh   |Q");
    EXPECT_EQ(P(L"%s=$d, %s", L"a", 1000, L"b"), L"a=1,000, b");
    // A lead at the end of the text starts no conversion and is copied.
    EXPECT_EQ(P(L"50%"), L"50%");
    EXPECT_EQ(P(L"x%5"), L"x%5");
    EXPECT_EQ(P(L"x$5"), L"x%5");  // copied with '%' first
    EXPECT_EQ(P(L"plain text"), L"plain text");
    // A conversion letter inside a spec is no conversion of its own: the value is still written.
    EXPECT_EQ(P(L"[%nd|%Sd|$Z5d|%nx]", 42, 7, 1234, 255), L"[42|7| 1,234|ff]");
    // "%s" goes through wsprintfW: 1023 characters at most.
    std::wstring big(2000, L'w');
    EXPECT_EQ(P(L"%s", big.c_str()).size(), 1023u);
}

TEST(PrintF, SeparatorCodes)
{
    // These codes print a separator and take no argument, "%*" included, where the C library would
    // read a width. '*' gives the decimal separator and ',' the list separator, and both follow
    // the locale: German gives "," and ";".
    struct { LCID lcid; const wchar_t *fmt, *text; } cases[] = {
        {KW_LCID_EN_US, L"[$*]", L"[.]"},
        {KW_LCID_DE_DE, L"[$*]", L"[,]"},
        {KW_LCID_DE_DE, L"[%*]", L"[,]"},  // the lead does not matter
        {KW_LCID_EN_US, L"[$,]", L"[,]"},
        {KW_LCID_DE_DE, L"[$,]", L"[;]"},
        {KW_LCID_EN_US, L"[$:]", L"[:]"},
        {KW_LCID_EN_US, L"[$!:|$!.|$!,]", L"[:|.|,]"},
        {KW_LCID_EN_US, L"[$!x]", L"[x]"},  // nothing, and the x is copied next
        {KW_LCID_EN_US, L"[$&:|$&.|$&,]", L"[.|.|,]"},
    };
    for (auto &c : cases) {
        LocaleScope locale(c.lcid);
        EXPECT_EQ(P(c.fmt), c.text) << c.fmt << " lcid " << c.lcid;
    }
}

TEST(PrintF, TokenReferences)
{
    // A name is looked up without case; an unknown or unclosed reference is copied as it stands.
    // Text that is a number is formatted for the locale instead. It is read with a point as
    // decimal sign under either locale, so "1234.25" becomes "1.234,25" in German, and commas
    // already in it are not doubled.
    struct { LCID lcid; const wchar_t *fmt, *text; } cases[] = {
        {KW_LCID_EN_US, L"$(SMPTE.Label.Drop)", L"hr:mn:sc,fr"},
        {KW_LCID_EN_US, L"$(smpte.whole)", L":"},
        {KW_LCID_EN_US, L"a$(Not.Registered)b", L"a$(Not.Registered)b"},
        {KW_LCID_EN_US, L"a$(SMPTE.Whole", L"a$(SMPTE.Whole"},
        {KW_LCID_EN_US, L"$(1234.25)", L"1,234.25"},
        {KW_LCID_DE_DE, L"$(1234.25)", L"1.234,25"},
        {KW_LCID_EN_US, L"$(-1234567)", L"-1,234,567"},
        {KW_LCID_EN_US, L"$(1,234.5)", L"1,234.5"},
        {KW_LCID_EN_US, L"$(12x)", L"$(12x)"},
        {KW_LCID_EN_US, L"$(12", L"$(12"},
    };
    for (auto &c : cases) {
        LocaleScope locale(c.lcid);
        EXPECT_EQ(P(c.fmt), c.text) << c.fmt << " lcid " << c.lcid;
    }
    // A name of 300 characters matches no token, and the reference must come back uncut.
    std::wstring longName = L"$(" + std::wstring(300, L'n') + L")";
    EXPECT_EQ(P(longName.c_str()), longName);
}

TEST(PrintF, RegisteredTokens)
{
    LocaleScope locale(KW_LCID_EN_US);
    // These tokens are expected without an AddToken call in this test.
    struct { const wchar_t *name, *value; } tokens[] = {
        {L"SMPTE.Whole", L":"},
        {L"SMPTE.NonDrop", L"."},
        {L"SMPTE.Drop", L","},
        {L"SMPTE.Label.NonDrop", L"hr:mn:sc.fr"},
        {L"SMPTE.Label.Drop", L"hr:mn:sc,fr"},
        {L"SMPTE.Label.NonDrop.Full", L"hours:minutes:seconds.frames"},
        {L"SMPTE.Label.Drop.Full", L"hours:minutes:seconds,frames"},
        {L"m.b", L"."},
        {L"b.t", L"."},
        {L"MusicTime.Label", L"ms.bt.tk"},
        {L"MusicTime.Label.Full", L"measures.beats.ticks"},
    };
    for (auto &t : tokens)
        EXPECT_EQ(P((std::wstring(L"$(") + t.name + L")").c_str()), t.value) << t.name;
    EXPECT_EQ(P(L"$(AppName)"), L"$(AppName)");  // left to the application
}

TEST(PrintF, AddReplaceAndDeleteTokens)
{
    EXPECT_TRUE(KwPrintF_AddToken(L"KwTest.Name", L"first"));
    EXPECT_EQ(P(L"<$(KwTest.Name)>"), L"<first>");
    EXPECT_TRUE(KwPrintF_AddToken(L"KWTEST.NAME", L"second value"));  // same name in any case
    EXPECT_EQ(P(L"<$(kwtest.name)>"), L"<second value>");
    // A null value registers an empty token. That differs from a missing one: it prints nothing,
    // whereas an unknown reference stays in the text.
    EXPECT_TRUE(KwPrintF_AddToken(L"KwTest.Empty", nullptr));
    EXPECT_EQ(P(L"<$(KwTest.Empty)>"), L"<>");
    EXPECT_TRUE(KwPrintF_DeleteToken(L"kwTest.name"));
    // The first deletion found the token under another spelling, so FALSE here shows that
    // replacing it had not left a second entry.
    EXPECT_FALSE(KwPrintF_DeleteToken(L"KwTest.Name"));
    EXPECT_EQ(P(L"<$(KwTest.Name)>"), L"<$(KwTest.Name)>");
    EXPECT_TRUE(KwPrintF_DeleteToken(L"KwTest.Empty"));
    EXPECT_FALSE(KwPrintF_AddToken(nullptr, L"x"));
    // A value with format characters is written as it stands.
    EXPECT_TRUE(KwPrintF_AddToken(L"KwTest.Pct", L"100%d $d"));
    EXPECT_EQ(P(L"$(KwTest.Pct)"), L"100%d $d");
    // Tokens outlast a single format call, so the test takes away what it added.
    KwPrintF_DeleteToken(L"KwTest.Pct");
}

// Takes the process's free address space while it lives, so that large allocations fail.
class AddressSpaceTaken {
public:
    // Reserves blocks of 1 GB until that fails, then halves the size, down to 64 KB, the
    // granularity at which VirtualAlloc hands out addresses. Reserving without committing uses up
    // addresses but no memory.
    AddressSpaceTaken()
    {
        for (SIZE_T size = (SIZE_T)1 << 30; size >= 0x10000; size /= 2)
            while (void *p = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS))
                m_blocks.push_back(p);
    }
    // MEM_RELEASE needs size 0 and the address that the reservation returned, which is why the
    // blocks are kept.
    ~AddressSpaceTaken()
    {
        for (void *p : m_blocks)
            VirtualFree(p, 0, MEM_RELEASE);
    }

private:
    std::vector<void *> m_blocks;
};

TEST(PrintF, ReplacingATokenKeepsItsValueWhenMemoryRunsOut)
{
    ASSERT_TRUE(KwPrintF_AddToken(L"KwTest.Kept", L"old"));
    // About four million characters, 8 MB at two bytes each, so the copy cannot fit into small
    // gaps. The string must be built before the address space is taken.
    std::wstring big(4 << 20, L'x');
    {
        // The inner scope gives the addresses back before the checks below, which need memory
        // again.
        AddressSpaceTaken taken;
        // The new value has to be allocated before the old one is given up; otherwise a failed
        // replacement would lose the token.
        EXPECT_FALSE(KwPrintF_AddToken(L"KwTest.Kept", big.c_str()));
    }
    EXPECT_EQ(P(L"$(KwTest.Kept)"), L"old");
    EXPECT_TRUE(KwPrintF_AddToken(L"KwTest.Kept", L"new"));
    EXPECT_EQ(P(L"$(KwTest.Kept)"), L"new");
    EXPECT_TRUE(KwPrintF_DeleteToken(L"KwTest.Kept"));
    EXPECT_FALSE(KwPrintF_DeleteToken(L"KwTest.Kept"));  // one token, not an old one left behind
}

TEST(PrintF, BoundedFormsCutAndTerminate)
{
    LocaleScope locale(KW_LCID_EN_US);
    WCHAR buf[10];
    wmemset(buf, L'#', 10);
    // The capacity counts the terminator and the result does not: "1,234,567 and more" is cut to
    // the five characters "1,234".
    EXPECT_EQ(KwPrintFN(buf, 6, L"$d and more", 1234567), 5);
    EXPECT_STREQ(buf, L"1,234");
    // Index 6 is the first element past the capacity.
    EXPECT_EQ(buf[6], L'#');
    EXPECT_EQ(KwPrintFN(buf, 1, L"abc"), 0);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(KwPrintFN(buf, 10, nullptr), 0);
    WCHAR out[64];
    // Just the $(...) reference is replaced; conversions, the doubled '$' and the lone '%' pass
    // through unchanged, which leaves 14 characters.
    EXPECT_EQ(KwReplaceTokens(out, 64, L"%d $d $$ $(SMPTE.Drop) 50%"), 14);
    EXPECT_STREQ(out, L"%d $d $$ , 50%");
}

TEST(International, RecordForEnglishAndGerman)
{
    // The language is a decimal number with the digits of the hexadecimal language id: 0x0409
    // becomes 409 and 0x0407 becomes 407.
    struct { LCID lcid; const wchar_t *thousand, *decimal, *list; DWORD language; } cases[] = {
        {KW_LCID_EN_US, L",", L".", L",", 409},
        {KW_LCID_DE_DE, L".", L",", L";", 407},
    };
    for (auto &c : cases) {
        LocaleScope locale(c.lcid);
        KwInternationals r;
        // The filler exposes fields the call does not write; the empty abbreviation, for one, must
        // come from the call.
        memset(&r, 0xCC, sizeof(r));
        EXPECT_EQ(KwLang_GetInternationals(&r, sizeof(r)), 0);
        EXPECT_EQ(r.cbSize, 796u);
        EXPECT_STREQ(r.szThousand, c.thousand);
        EXPECT_EQ(r.cchThousand, 1);
        EXPECT_STREQ(r.szDecimal, c.decimal);
        EXPECT_EQ(r.cchDecimal, 1);
        EXPECT_STREQ(r.szList, c.list);
        EXPECT_EQ(r.dwLanguage, c.language);
        EXPECT_EQ(r.dwGrouping, 3u);
        EXPECT_STREQ(r.szNegativeSign, L"-");
        EXPECT_STREQ(r.szMinusSign, L"-");
        EXPECT_EQ(r.cchMinusSign, 1);
        EXPECT_STREQ(r.szSmpteWhole, L":");
        EXPECT_STREQ(r.szSmpteNonDrop, L".");
        EXPECT_STREQ(r.szSmpteDrop, L",");
        EXPECT_STREQ(r.szMeasureBeat, L".");
        EXPECT_STREQ(r.szBeatTick, L".");
        EXPECT_STREQ(r.szLangAbbrev, L"");
        EXPECT_STREQ(r.szEngLanguage, c.lcid == KW_LCID_EN_US ? L"English" : L"German");
    }
    KwInternationals part;
    // Zeroed this time, so that a write beyond the 12 bytes asked for would show in szLanguage.
    memset(&part, 0, sizeof(part));
    KwLang_GetInternationals(&part, 12);
    // cbSize reports the size asked for, not that of the full record.
    EXPECT_EQ(part.cbSize, 12u);
    EXPECT_EQ(part.lcidSystem, GetSystemDefaultLCID());
    EXPECT_EQ(part.szLanguage[0], 0);  // beyond the 12 bytes
}

TEST(International, GetInatItems)
{
    LocaleScope locale(KW_LCID_DE_DE);
    // For a text item the result is the length of the text. For a number item, such as 1 or 4, the
    // result is the number itself and the text is empty. The unknown item 77 gives 0 and still
    // clears the old text.
    struct { int item; int result; const wchar_t *text; } cases[] = {
        {24, 1, L","}, {40, 1, L";"}, {60, 1, L":"}, {100, 1, L":"}, {101, 1, L"."}, {102, 1, L","},
        {120, 1, L"."}, {121, 1, L"."}, {1, 407, L""}, {4, 49, L""}, {3, 6, L"German"}, {77, 0, L""},
    };
    for (auto &c : cases) {
        WCHAR t[64];
        wcscpy(t, L"junk");
        EXPECT_EQ(KwGetInat(c.item, t), c.result) << c.item;
        EXPECT_STREQ(t, c.text) << c.item;
    }
    EXPECT_EQ(KwGetInat(0, nullptr), (int)GetSystemDefaultLCID());
    // A caller that wants just the result may pass no buffer: the length of the decimal separator
    // still comes back.
    EXPECT_EQ(KwGetInat(24, nullptr), 1);
}

// Separators the user changed: the collision rule and a negative sign other than "-".
TEST(International, CollidingSeparatorsAndOddNegativeSign)
{
    // The test changes the user's own Windows settings, so the old values are read first and
    // written back at the end.
    WCHAR oldThousand[8], oldDecimal[8], oldNeg[8];
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, oldThousand, 8);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, oldDecimal, 8);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNEGATIVESIGN, oldNeg, 8);
    // kept is the decimal separator after loading. If both separators are "." the decimal becomes
    // ","; if both are another character it becomes ".". The first character is enough for a
    // collision: "." against ".x" gives ",". The third row has no collision and keeps its point.
    struct { const wchar_t *thousand, *decimal, *kept; } cases[] = {
        {L".", L".", L","}, {L"'", L"'", L"."}, {L",", L".", L"."}, {L".", L".x", L","},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, c.thousand));
        ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, c.decimal));
        // SetLocaleInfoW changes the Windows settings but not the record already loaded, so it
        // must be loaded again before it is checked.
        KwInternationals_Load(LOCALE_USER_DEFAULT);
        EXPECT_STREQ(g_KwInternationals.szDecimal, c.kept) << c.thousand << " " << c.decimal;
        EXPECT_EQ(g_KwInternationals.cchDecimal, (int)wcslen(c.kept));
    }
    // The last row left colliding separators behind; the checks below expect the English ones.
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, L",");
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L".");
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNEGATIVESIGN, L"~~"));
    KwInternationals_Load(LOCALE_USER_DEFAULT);
    WCHAR buf[64];
    // The sign is read and written as "-" although the locale now says "~~".
    EXPECT_EQ(KwFormatNumber(L"-1234", buf, 64), 6);
    EXPECT_STREQ(buf, L"-1,234");
    EXPECT_EQ(P(L"$d", -5000), L"-5,000");
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, oldThousand);
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, oldDecimal);
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNEGATIVESIGN, oldNeg);
    // Later tests use this record too, so it must match the restored settings.
    KwInternationals_Load(LOCALE_USER_DEFAULT);
}

TEST(International, ComposeStr)
{
    WCHAR buf[32];
    // The result is the length of the text without its terminator.
    EXPECT_EQ(KwComposeStr(buf, 32, L"%1 and %2", L"this", L"that"), 13);
    EXPECT_STREQ(buf, L"this and that");
    // Inserts are chosen by number, not by their order in the text, so "%2!d!" reads the second
    // argument first; without a type an insert is a string.
    EXPECT_EQ(KwComposeStr(buf, 32, L"%2!d!-%1", L"x", 42), 4);
    EXPECT_STREQ(buf, L"42-x");
    EXPECT_EQ(KwComposeStr(buf, 0, L"x"), 0);
}

} // namespace

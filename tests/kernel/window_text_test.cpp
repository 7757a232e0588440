// Window-text setters, the multi-line edit appender and the ellipsis cutters.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "locale_scope.h"

#include <string>

namespace {

// TRUE for WM_INITDIALOG lets the dialog manager set the focus; FALSE for every other message
// leaves it to the default handling.
INT_PTR CALLBACK PlainProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG;
}

int g_setTextCount;
WNDPROC g_editProc;

// Subclass procedure that counts WM_SETTEXT and then forwards to g_editProc, so the edit still
// takes the text and can be read back afterwards.
LRESULT CALLBACK CountingEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETTEXT)
        ++g_setTextCount;
    return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
}

// Reads back at most 4095 characters, well above the 2047 that the longest text here is cut to.
std::wstring Text(HWND w)
{
    WCHAR t[4096] = L"";
    GetWindowTextW(w, t, 4096);
    return t;
}

class WindowTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg = CreateDialogParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(101), NULL, PlainProc, 0);
        ASSERT_NE(dlg, nullptr);
        edit = GetDlgItem(dlg, 1000);
        multi = GetDlgItem(dlg, 1001);
    }
    void TearDown() override { DestroyWindow(dlg); }
    HWND dlg = nullptr, edit = nullptr, multi = nullptr;
    // As a member it is in force before SetUp and until the fixture goes; grouped numbers such as
    // 12,345 depend on the locale.
    LocaleScope locale{KW_LCID_EN_US};
};

TEST_F(WindowTextTest, SettersFormatOrTakeTheTextAsItIs)
{
    // The setters return the length of the text: "Bars: " is 6 characters and "$d" groups 12345
    // into the 6 of "12,345", giving 12.
    EXPECT_EQ(KwSetWindowText(dlg, L"Bars: $d", 12345), 12);
    EXPECT_EQ(Text(dlg), L"Bars: 12,345");
    EXPECT_EQ(KwSetWindowText(dlg, L"plain"), 5);
    EXPECT_EQ(Text(dlg), L"plain");
    EXPECT_EQ(KwSetWindowText(dlg, nullptr), 0);
    EXPECT_EQ(KwSetDlgItemText(dlg, 1000, L"%s-%d", L"ch", 16), 5);
    EXPECT_EQ(Text(edit), L"ch-16");
    // A null text gives 0 and leaves the item as it was, so the edit still reads "ch-16".
    EXPECT_EQ(KwSetDlgItemText(dlg, 1000, nullptr), 0);
    EXPECT_EQ(Text(edit), L"ch-16");
    EXPECT_EQ(KwSetDlgItemText(dlg, 4242, L"no such item"), 0);
    EXPECT_EQ(KwSetWindowTextId(g_hKwKernelLang, dlg, 30002), 18);
    EXPECT_EQ(Text(dlg), L"Only in the module");
    EXPECT_EQ(KwSetDlgItemTextId(g_hKwKernelLang, dlg, 1000, 48304, L"1", L"2", L"3"), 11);
    EXPECT_EQ(Text(edit), L"hr1mn2sc3fr");
}

TEST_F(WindowTextTest, LongFormattedTextsAreCutToTheBuffer)
{
    std::wstring big(3000, L'z');
    // One character for the field plus 1023 for each 3000-character string comes to 2047, the same
    // limit the next case meets.
    EXPECT_EQ(KwSetWindowText(dlg, L"$(SMPTE.Whole)%s%s", big.c_str(), big.c_str()), 1 + 1023 + 1023);
    std::wstring fmt = std::wstring(3000, L'a') + L"%d";
    // Here the format itself is too long, so the cut falls among the 'a's and the "%d" is never
    // reached.
    EXPECT_EQ(KwSetWindowText(dlg, fmt.c_str(), 5), 2047);
    EXPECT_EQ(Text(dlg).size(), 2047u);
}

TEST_F(WindowTextTest, NoFlashLeavesAnEqualTextAlone)
{
    g_editProc = (WNDPROC)SetWindowLongPtrW(edit, GWLP_WNDPROC, (LONG_PTR)CountingEditProc);
    g_setTextCount = 0;
    EXPECT_EQ(KwSetDlgItemTextNoFlash(dlg, 1000, L"$d", 1000), 5);
    EXPECT_EQ(g_setTextCount, 1);
    // The length is returned even when nothing is set, so the return value can't tell the two
    // cases apart; the counter does.
    EXPECT_EQ(KwSetDlgItemTextNoFlash(dlg, 1000, L"$d", 1000), 5);
    EXPECT_EQ(g_setTextCount, 1);  // same text: no set-text message
    EXPECT_EQ(KwSetDlgItemTextNoFlash(dlg, 1000, L"1,001"), 5);
    EXPECT_EQ(g_setTextCount, 2);
    EXPECT_EQ(Text(edit), L"1,001");
    SetWindowLongPtrW(edit, GWLP_WNDPROC, (LONG_PTR)g_editProc);
}

TEST_F(WindowTextTest, MEditPrintFAppendsLines)
{
    EXPECT_EQ(KwMEditPrintF(multi, L"one %d", 1), 5);
    // The count leaves out both the leading tildes and the line break: "~~two" starts a new line
    // and gives 3, while a single "~" continues the current line, so "~ 100%%" adds the 5
    // characters " 100%".
    EXPECT_EQ(KwMEditPrintF(multi, L"~~two"), 3);
    EXPECT_EQ(KwMEditPrintF(multi, L"~ 100%%"), 5);
    EXPECT_EQ(Text(multi), L"one 1\r\ntwo 100%");
    // Null empties the control instead of appending.
    EXPECT_EQ(KwMEditPrintF(multi, nullptr), 0);
    EXPECT_EQ(Text(multi), L"");
}

TEST(Ellipsis, CutsAtTheEndOrTheStart)
{
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SIZE whole, part;
    const wchar_t *text = L"Channel Volume Controller";
    GetTextExtentPoint32W(dc, text, (int)wcslen(text), &whole);

    WCHAR buf[64];
    wcscpy(buf, text);
    // The cutter keeps 2 pixels free, so the width must be the text's extent plus 2 for it to fit
    // whole.
    EXPECT_TRUE(KwCalcStringEllipsis(dc, buf, 64, whole.cx + 2));
    EXPECT_STREQ(buf, text);  // fits: untouched

    int width = whole.cx / 2;
    EXPECT_TRUE(KwCalcStringEllipsis(dc, buf, 64, width));
    std::wstring cut = buf;
    ASSERT_GT(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), L"...");
    EXPECT_EQ(std::wstring(text).compare(0, cut.size() - 3, cut.substr(0, cut.size() - 3)), 0);
    GetTextExtentPoint32W(dc, buf, (int)wcslen(buf), &part);
    EXPECT_LE(part.cx, width - 2);

    wcscpy(buf, text);
    EXPECT_TRUE(KwCalcStringEllipsisFromEnd(dc, buf, 64, width));
    std::wstring tail = buf;
    EXPECT_EQ(tail.substr(0, 3), L"...");
    std::wstring full = text;
    // The part after the dots must be the end of the original: a tail of "...roller" has 9
    // characters, so 6 are compared from position 25 - 6 = 19.
    EXPECT_EQ(full.substr(full.size() - (tail.size() - 3)), tail.substr(3));
    GetTextExtentPoint32W(dc, buf, (int)wcslen(buf), &part);
    EXPECT_LE(part.cx, width - 2);

    wcscpy(buf, text);
    // Of 3 pixels only 1 is left after the margin; the call fails and must not touch the buffer.
    EXPECT_FALSE(KwCalcStringEllipsis(dc, buf, 64, 3));  // nothing fits
    EXPECT_STREQ(buf, text);
    EXPECT_FALSE(KwCalcStringEllipsis(dc, buf, 2, width));  // no room for the dots
    EXPECT_STREQ(buf, text);
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
}

} // namespace

// Formatting straight into windows and dialog items, and cutting texts to a width.
#include "kernel/kernel.h"
#include "kernel/printf_internal.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

// Formats printf-style text and puts it into a window, a dialog item or the end of a multi-line
// edit, and shortens text with dots until it fits a pixel width. Most exported setters only open
// the argument list and hand it to SetText or SetItemText, which both turn the format into text
// through Prepare; KwMEditPrintF formats and sends its text itself. The two ellipsis exports share
// one routine and differ in which end of the text they give up.
const int kWindowTextCch = 2048;
const int kNoFlashCompareCch = 8192;

// Formats a text that holds format characters; any other text stands as it is.
LPCWSTR Prepare(WCHAR *buf, LPCWSTR fmt, va_list args, int *len)
{
    // Plain text is passed on by pointer, so it may be longer than kWindowTextCch; buf then stays
    // unset and must not be read.
    if (KwHasFormatChars(fmt)) {
        *len = KwVPrintFN(buf, kWindowTextCch, fmt, args);
        return buf;
    }
    *len = (int)wcslen(fmt);
    return fmt;
}

int SetText(HWND hwnd, LPCWSTR fmt, va_list args)
{
    // A null format leaves the window as it is. An empty one clears it and also returns 0, so 0
    // alone does not prove failure.
    if (!fmt)
        return 0;
    WCHAR buf[kWindowTextCch];
    int len;
    LPCWSTR text = Prepare(buf, fmt, args, &len);
    return SetWindowTextW(hwnd, text) ? len : 0;
}

int SetItemText(HWND dlg, int item, LPCWSTR fmt, va_list args, bool noFlash)
{
    if (!fmt)
        return 0;
    WCHAR buf[kWindowTextCch];
    int len;
    LPCWSTR text = Prepare(buf, fmt, args, &len);
    if (noFlash) {
        HWND w = GetDlgItem(dlg, item);
        int cur = w ? GetWindowTextLengthW(w) : -1;
        // From 8192 characters upward the text and its terminator would not fit the buffer, so the
        // comparison is skipped. A missing control gives -1 and falls through to SetDlgItemTextW.
        if (cur >= 0 && cur < kNoFlashCompareCch) {
            WCHAR *now = static_cast<WCHAR *>(malloc(kNoFlashCompareCch * sizeof(WCHAR)));
            if (now) {
                now[0] = 0;
                GetWindowTextW(w, now, kNoFlashCompareCch);
                bool same = wcscmp(now, text) == 0;
                free(now);
                // An equal text returns here without being set, which spares the control a
                // repaint.
                if (same)
                    return cur;
            }
        }
    }
    return SetDlgItemTextW(dlg, item, text) ? len : 0;
}

bool Measure(HDC hdc, const WCHAR *s, int n, int *cx)
{
    SIZE sz;
    if (!GetTextExtentPoint32W(hdc, s, n, &sz))
        return false;
    *cx = sz.cx;
    return true;
}

// The text's copy: on the stack up to 520 characters, else from the heap.
struct WorkCopy {
    WCHAR stack[521];
    WCHAR *p;
    // 520 characters need 521 places with the terminator. p may point into the object's own array,
    // so an object must not be copied.
    explicit WorkCopy(const WCHAR *src, int len) : p(len > 520 ? static_cast<WCHAR *>(malloc((len + 1) * sizeof(WCHAR))) : stack)
    {
        if (p) {
            memcpy(p, src, len * sizeof(WCHAR));
            p[len] = 0;
        }
    }
    ~WorkCopy()
    {
        if (p != stack)
            free(p);
    }
};

BOOL Ellipsis(HDC hdc, LPWSTR text, int count, int width, bool fromEnd)
{
    if (!text)
        return FALSE;
    if (count < 0)
        count = 0;
    int len = (int)wcslen(text);
    WorkCopy work(text, len);
    if (!work.p)
        return FALSE;
    int cx, cxDots;
    if (!Measure(hdc, work.p, len, &cx))
        return FALSE;
    // Two pixels of the width stay free. A text that fits returns unchanged, and count is not
    // looked at.
    if (cx <= width - 2)
        return TRUE;
    if (!Measure(hdc, L"...", 3, &cxDots))
        return FALSE;
    if (!fromEnd) {
        // Tries the longest prefix first. With 10 pixels for each character and dot, width 82
        // leaves 80, so a 12-character text keeps 5 characters and becomes 8 long. count must then
        // be at least 8, and the buffer needs one more place for the terminator.
        for (int i = len - 1; i >= 0; --i) {
            if (!Measure(hdc, work.p, i, &cx))
                return FALSE;
            if (cx + cxDots <= width - 2 && i + 3 <= count) {
                memcpy(text, work.p, i * sizeof(WCHAR));
                memcpy(text + i, L"...", 4 * sizeof(WCHAR));
                return TRUE;
            }
        }
    } else {
        for (int c = 1; c <= len; ++c) {
            int rest = len - c;
            if (!Measure(hdc, work.p + c, rest, &cx))
                return FALSE;
            if (cx + cxDots <= width - 2 && rest + 3 <= count) {
                memcpy(text, L"...", 3 * sizeof(WCHAR));
                // rest + 1 takes the terminator along. The source is the copy because the dots
                // have already overwritten the start of text.
                memcpy(text + 3, work.p + c, (rest + 1) * sizeof(WCHAR));
                return TRUE;
            }
        }
    }
    return FALSE;
}

} // namespace

KWAPI BOOL WINAPI KwCalcStringEllipsis(HDC hdc, LPWSTR pszText, int cchText, int cxWidth)
{
    return Ellipsis(hdc, pszText, cchText, cxWidth, false);
}

KWAPI BOOL WINAPI KwCalcStringEllipsisFromEnd(HDC hdc, LPWSTR pszText, int cchText, int cxWidth)
{
    return Ellipsis(hdc, pszText, cchText, cxWidth, true);
}

KWAPI int KWCDECL KwSetWindowText(HWND hwnd, LPCWSTR pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = SetText(hwnd, pszFormat, ap);
    va_end(ap);
    return n;
}

KWAPI int KWCDECL KwSetWindowTextId(HKWLANG hLang, HWND hwnd, UINT uId, ...)
{
    va_list ap;
    va_start(ap, uId);
    int n = SetText(hwnd, KwGetString(hLang, uId), ap);
    va_end(ap);
    return n;
}

KWAPI int KWCDECL KwSetDlgItemText(HWND hDlg, int iItem, LPCWSTR pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = SetItemText(hDlg, iItem, pszFormat, ap, false);
    va_end(ap);
    return n;
}

KWAPI int KWCDECL KwSetDlgItemTextNoFlash(HWND hDlg, int iItem, LPCWSTR pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = SetItemText(hDlg, iItem, pszFormat, ap, true);
    va_end(ap);
    return n;
}

KWAPI int KWCDECL KwSetDlgItemTextId(HKWLANG hLang, HWND hDlg, int iItem, UINT uId, ...)
{
    va_list ap;
    va_start(ap, uId);
    int n = SetItemText(hDlg, iItem, KwGetString(hLang, uId), ap, false);
    va_end(ap);
    return n;
}

KWAPI int KWCDECL KwMEditPrintF(HWND hEdit, LPCWSTR pszFormat, ...)
{
    if (!pszFormat) {
        SetWindowTextW(hEdit, L"");
        return 0;
    }
    bool noBreak = false;
    // Every leading tilde is dropped, and one is enough to leave out the line break: "~~Done"
    // appends "Done".
    while (*pszFormat == L'~') {
        ++pszFormat;
        noBreak = true;
    }
    WCHAR buf[kWindowTextCch];
    va_list ap;
    va_start(ap, pszFormat);
    int n = KwVPrintFN(buf, kWindowTextCch, pszFormat, ap);
    va_end(ap);
    // A start of -1 drops the selection, so the text is inserted and does not overwrite what was
    // marked.
    SendMessageW(hEdit, EM_SETSEL, (WPARAM)-1, (LPARAM)-1);
    SendMessageW(hEdit, EM_REPLACESEL, FALSE, (LPARAM)buf);
    if (!noBreak) {
        SendMessageW(hEdit, EM_SETSEL, (WPARAM)-1, (LPARAM)-1);
        SendMessageW(hEdit, EM_REPLACESEL, FALSE, (LPARAM)L"\r\n");
    }
    return n;
}

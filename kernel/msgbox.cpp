// Message boxes: plain ones centred over their owner, the library's custom box with its own
// buttons, details pane and "do not show again" check box, and the hooks that answer boxes.
#include "kernel/kernel.h"

#include "kernel/msgbox_internal.h"
#include "kernel/printf_internal.h"
#include "kernel/ui_fonts_internal.h"

#include <mmsystem.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>

// Shows message boxes, unless an installed hook answers them first. Plain boxes run from
// KwMessageBox into MessageBoxW, with a thread hook that centres them; custom ones run from
// KwMsgBox_CustomText into a modal dialog that Layout builds and CustomProc serves. Both draw on
// this shared record for the default owner, application name and hook. KwMsgBoxSetAppData must
// come before the hook setters, because it clears the record and notes the thread from which they
// may be called. The button sets in kSets drive the custom layout, its closing rules and the
// automatic answers alike.
KwMsgBoxAppData g_kwMsgBoxApp;

namespace {

// Counts characters, not bytes. It limits only formatted texts; those without format characters
// bypass the buffer.
const int kFormatCch = 2048;

// String ids of the kernel language object.
enum : UINT {
    // The values run on from 48308, so IDS_CANCEL is 48309 and IDS_NODETAILS 48320. A name
    // inserted in the middle would shift the later ones off their strings.
    IDS_OK = 48308, IDS_CANCEL, IDS_ABORT, IDS_RETRY, IDS_IGNORE, IDS_YES, IDS_NO, IDS_YESTOALL, IDS_NOTOALL,
    IDS_DELETE, IDS_DETAILS, IDS_DONTSHOW, IDS_NODETAILS,
    IDS_DETAILS_START = 48537, IDS_DETAILS_END = 48538,
};

// The first three are in the template; Layout creates the others. They must stay clear of the
// answer ids that close the dialog, such as 1 to 7 and 100 to 102.
enum { ID_ICON = 1001, ID_MODEL = 1002, ID_TEXT = 1003, ID_DETAILSBTN = 200, ID_DETAILS = 201, ID_CHECK = 300 };

// The id serves both as the button's control id and as the result of the box.
struct ButtonDef {
    int id;
    UINT ids;
};

struct ButtonSet {
    int count;
    // Set for the sets of several buttons that lack Cancel, where closing the box would give no
    // answer.
    bool noClose;
    // Five is the size of the largest set. Layout's arrays have one place more, for the details
    // button, and must grow along with this.
    ButtonDef buttons[5];
};

// 100 to 102 are results of the library's own. CustomProc lists the ids that close the box, so a
// new one has to be added there too, or its button does nothing.
const ButtonDef B_OK = {IDOK, IDS_OK}, B_CANCEL = {IDCANCEL, IDS_CANCEL}, B_ABORT = {IDABORT, IDS_ABORT},
                B_RETRY = {IDRETRY, IDS_RETRY}, B_IGNORE = {IDIGNORE, IDS_IGNORE}, B_YES = {IDYES, IDS_YES},
                B_NO = {IDNO, IDS_NO}, B_YESALL = {100, IDS_YESTOALL}, B_NOALL = {102, IDS_NOTOALL},
                B_DELETE = {101, IDS_DELETE};

// Sets 0-15; the sets without buttons of their own are the OK set.
const ButtonSet kSets[16] = {
    {1, false, {B_OK}},
    {2, false, {B_OK, B_CANCEL}},
    {3, true, {B_ABORT, B_RETRY, B_IGNORE}},
    {3, false, {B_YES, B_NO, B_CANCEL}},
    {2, true, {B_YES, B_NO}},
    {2, false, {B_RETRY, B_CANCEL}},
    {1, false, {B_OK}},
    {1, false, {B_OK}},
    {1, false, {B_OK}},
    {1, false, {B_OK}},
    {4, false, {B_YES, B_YESALL, B_NO, B_CANCEL}},
    {3, true, {B_YES, B_NO, B_DELETE}},
    {4, false, {B_YES, B_NO, B_NOALL, B_CANCEL}},
    {5, false, {B_YES, B_YESALL, B_NO, B_NOALL, B_CANCEL}},
    {1, false, {B_OK}},
    {1, false, {B_OK}},
};

// Sets with one button all become 0, so a caller can recognise the OK set by comparing with 0. For
// example, 0x24 gives 4, while 0x47 gives 7 and then 0.
int SetOf(UINT type)
{
    int set = (int)(type & 0x0F);
    return kSets[set].count == 1 ? 0 : set;
}

LPCWSTR KernelString(UINT id) { return KwGetString(g_hKwKernelLang, id); }

HWND ResolveOwner(HWND owner)
{
    // -1 asks for no owner at all, while NULL asks for the application's default.
    if (owner == (HWND)(LONG_PTR)-1)
        return NULL;
    if (owner)
        return owner;
    // The last active popup is taken so that the box belongs to an open dialog rather than to the
    // main window behind it. IsWindow covers an owner that has since been destroyed.
    if (g_kwMsgBoxApp.owner && IsWindow(g_kwMsgBoxApp.owner))
        return GetLastActivePopup(g_kwMsgBoxApp.owner);
    return NULL;
}

// ---- Centring of plain message boxes

HHOOK s_centreHook;
// As long as the text buffer in CentreHookProc, so an overlong caption is cut at the same place on
// both sides and still compares equal.
WCHAR s_centreCaption[260];

// The box gets its final size and caption while it handles WM_INITDIALOG, so it is matched and
// moved when that message returns.
LRESULT CALLBACK CentreHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    // Kept in a local, since code run by the calls below could change s_centreHook.
    HHOOK self = s_centreHook;
    if (code == HC_ACTION) {
        const CWPRETSTRUCT *msg = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
        WCHAR cls[16], text[260];
        // #32770 is the class of every standard dialog; the caption comparison below singles out
        // the wanted box.
        if (msg->message == WM_INITDIALOG && GetClassNameW(msg->hwnd, cls, ARRAYSIZE(cls))
            && lstrcmpiW(cls, L"#32770") == 0) {
            GetWindowTextW(msg->hwnd, text, ARRAYSIZE(text));
            if (wcscmp(text, s_centreCaption) == 0) {
                KwWndCenter(msg->hwnd, NULL, NULL, 0x8001);
                // The next hook is called while this one is still installed, because its handle is
                // passed along.
                LRESULT r = CallNextHookEx(self, code, wParam, lParam);
                // One match is enough. The comparison avoids removing a hook that has been removed
                // or replaced in the meantime.
                if (s_centreHook == self) {
                    UnhookWindowsHookEx(self);
                    s_centreHook = NULL;
                }
                return r;
            }
        }
    }
    return CallNextHookEx(self, code, wParam, lParam);
}

// ---- No-UI hook

// The answer for a button set and default index, or 0 when the index is past the set's buttons.
int DefaultAnswer(UINT type)
{
    const ButtonSet &set = kSets[SetOf(type)];
    // Type 0x104 is set 4 with index 1, so the answer is IDNO. Type 0x304 has index 3 in a set of
    // two and gives 0.
    int d = (int)((type >> 8) & 0x0F);
    return d < set.count ? set.buttons[d].id : 0;
}

typedef void (CALLBACK *NoUIProc)(LPCWSTR text);

// Answers a box with its default button instead of showing it. Any result but -1 is final for the
// callers; -1 makes them show the box after all.
int CALLBACK NoUIHook(void *data, HWND, LPCWSTR text, LPCWSTR, UINT type)
{
    // On another thread the box isn't shown either: 0 goes back to the caller as its answer.
    if (GetCurrentThreadId() != g_kwMsgBoxApp.thread)
        return 0;
    NoUIProc callback = reinterpret_cast<NoUIProc>(data);
    if (callback)
        callback(text ? text : L"");
    int answer = DefaultAnswer(type);
    if (answer)
        return answer;
    if (callback)
        callback(L"Invalid Message Box parameter...User intervention is needed!!!!");
    return -1;
}

// ---- The custom message box

struct CustomBox {
    // The low four bits choose the button set, 0xF0 the icon and 0xF00 the default button. 0x1000
    // adds the check box, and both bits of 0xC000 the details.
    DWORD style;
    // Borrowed, like the other pointers here. They have to last only until the modal dialog
    // returns.
    LPCWSTR text;
    LPCWSTR details;
    BOOL detailsShown;
    // Pixels by which the window grows and shrinks when the details button is pressed, including a
    // margin above and below the pane.
    int paneHeight;
    BOOL noClose;
    // NULL selects the library's own "do not show again" text.
    LPCWSTR checkText;
    // Read for the initial check mark and overwritten with 0 or 1 when the box closes.
    DWORD *pState;
};

// The built-in template: hidden model button, icon and text.
const DLGTEMPLATE *CustomTemplate()
{
    // DWORD elements give the alignment that a dialog template needs. The buffer is static, so the
    // returned pointer stays valid.
    static DWORD s_buf[128];
    static bool s_built;
    if (s_built)
        return reinterpret_cast<const DLGTEMPLATE *>(s_buf);
    memset(s_buf, 0, sizeof(s_buf));
    WORD *p = reinterpret_cast<WORD *>(s_buf);
    DLGTEMPLATE *dt = reinterpret_cast<DLGTEMPLATE *>(p);
    // DS_SETFONT promises a point size and a face name after the title; without the flag those
    // words would be read as the first item.
    dt->style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    // Must match the number of entries in items.
    dt->cdit = 3;
    // In dialog units. Layout starts from the resulting client area and fits it to the content.
    dt->cx = 107;
    dt->cy = 55;
    p = reinterpret_cast<WORD *>(dt + 1);
    *p++ = 0;  // menu
    *p++ = 0;  // class
    *p++ = 0;  // title
    *p++ = 8;  // point size
    for (const WCHAR *f = L"MS Sans Serif"; *f; ++f)
        *p++ = *f;
    *p++ = 0;
    struct Item {
        DWORD style;
        short x, y, cx, cy;
        WORD id, cls;
    } const items[3] = {
        {WS_CHILD | BS_PUSHBUTTON, 39, 35, 30, 14, ID_MODEL, 0x0080},
        {WS_CHILD | WS_VISIBLE | SS_ICON, 6, 6, 21, 20, ID_ICON, 0x0082},
        {WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 31, 6, 70, 19, ID_TEXT, 0x0082},
    };
    for (const Item &it : items) {
        // Each item must begin on a DWORD boundary. The header with its font name ends at byte 54,
        // so the items start at 56, 84 and 112.
        p = reinterpret_cast<WORD *>(((UINT_PTR)p + 3) & ~(UINT_PTR)3);
        DLGITEMTEMPLATE *di = reinterpret_cast<DLGITEMTEMPLATE *>(p);
        di->style = it.style;
        di->x = it.x;
        di->y = it.y;
        di->cx = it.cx;
        di->cy = it.cy;
        di->id = it.id;
        // 0xFFFF announces a predefined class by number: 0x0080 is a button, 0x0082 a static
        // control.
        p = reinterpret_cast<WORD *>(di + 1);
        *p++ = 0xFFFF;
        *p++ = it.cls;
        *p++ = 0;  // title
        *p++ = 0;  // creation data
    }
    s_built = true;
    return reinterpret_cast<const DLGTEMPLATE *>(s_buf);
}

// Empty text yields a zero size without measuring.
SIZE Extent(HFONT font, LPCWSTR text, int cch)
{
    SIZE size = {0, 0};
    if (cch > 0)
        KwGetTextExtent(font, text, cch, &size);
    return size;
}

RECT ChildRect(HWND dlg, int id)
{
    RECT rc = {};
    KwDlgGetControlRect(dlg, NULL, id, &rc);
    return rc;
}

// Leaves the caller's value alone when there is no state pointer or no check box.
void StoreCheck(HWND dlg, const CustomBox *box)
{
    if (box->pState && GetDlgItem(dlg, ID_CHECK))
        *box->pState = IsDlgButtonChecked(dlg, ID_CHECK) == BST_CHECKED ? 1 : 0;
}

// The top left corner stays put, so the window changes at its lower edge only.
void ResizeBy(HWND dlg, int dy)
{
    RECT rc;
    GetWindowRect(dlg, &rc);
    SetWindowPos(dlg, NULL, 0, 0, rc.right - rc.left, rc.bottom - rc.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs once, during WM_INITDIALOG. Buttons and text are measured first, the window is sized from
// them, and only then are the controls placed, since their positions depend on the client area
// obtained.
void Layout(HWND dlg, CustomBox *box)
{
    HFONT font = KwGetUIFont(100);
    const SIZE *pc = KwGetUIFontSize(100);
    // The character size is the unit for padding and line height. A missing or non-positive size
    // is replaced by 7 by 13.
    struct { int cx, cy; } c = {pc ? (int)pc->cx : 7, pc ? (int)pc->cy : 13};
    if (c.cx <= 0) c.cx = 7;
    if (c.cy <= 0) c.cy = 13;
    const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    const DWORD style = box->style;
    // Both bits are required; one alone adds no details button.
    const bool withDetails = (style & 0xC000) == 0xC000;
    const bool withCheck = (style & 0x1000) != 0;
    const ButtonSet &set = kSets[SetOf(style)];

    SetWindowTextW(dlg, g_kwMsgBoxApp.appName);

    // Icon
    HWND hIcon = GetDlgItem(dlg, ID_ICON);
    RECT rcIcon = ChildRect(dlg, ID_ICON);
    // The icon's position in the template doubles as the horizontal and vertical margin of the
    // whole box.
    const int m = rcIcon.left, t = rcIcon.top;
    LPCWSTR iconId = NULL;
    switch (style & 0xF0) {
    case 0x10: iconId = IDI_HAND; break;
    case 0x20: iconId = IDI_QUESTION; break;
    case 0x30: iconId = IDI_EXCLAMATION; break;
    case 0x40: iconId = IDI_ASTERISK; break;
    }
    int iconW = 0;
    if (iconId) {
        SendMessageW(hIcon, STM_SETICON, (WPARAM)LoadIconW(NULL, iconId), 0);
        SetWindowPos(hIcon, NULL, m, t, rcIcon.right - rcIcon.left, rcIcon.bottom - rcIcon.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        iconW = rcIcon.right - rcIcon.left;
    } else {
        ShowWindow(hIcon, SW_HIDE);
    }

    // Buttons: one size for all.
    RECT rcModel = ChildRect(dlg, ID_MODEL);
    // The hidden model button sets the height and the least width of all buttons.
    int bw = rcModel.right - rcModel.left, bh = rcModel.bottom - rcModel.top;
    ButtonDef buttons[6];
    int n = 0;
    for (int i = 0; i < set.count; ++i)
        buttons[n++] = set.buttons[i];
    if (withDetails)
        buttons[n++] = ButtonDef{ID_DETAILSBTN, IDS_DETAILS};
    for (int i = 0; i < n; ++i) {
        LPCWSTR s = KernelString(buttons[i].ids);
        bw = (std::max)(bw, (int)Extent(font, s, lstrlenW(s)).cx + c.cx);
    }
    // The details button changes its caption when pressed, so the other caption is measured too
    // and the button never needs resizing.
    if (withDetails) {
        LPCWSTR s = KernelString(IDS_NODETAILS);
        bw = (std::max)(bw, (int)Extent(font, s, lstrlenW(s)).cx + c.cx);
    }
    int def = (int)((style >> 8) & 0x0F);
    // An index past the set falls back to the last answer button: 0x304 gives index 1. The details
    // button lies beyond this limit and can't become the default.
    if (def > set.count - 1)
        def = set.count - 1;
    HWND hButtons[6] = {};
    for (int i = 0; i < n; ++i) {
        DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0)
            | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // All buttons start at 0, 0; the loop near the end moves them once the row's place is
        // known.
        hButtons[i] = CreateWindowExW(0, L"BUTTON", KernelString(buttons[i].ids), bs, 0, 0, bw, bh, dlg,
                                      (HMENU)(INT_PTR)buttons[i].id, g_hKwKernelInstance, NULL);
        SendMessageW(hButtons[i], WM_SETFONT, (WPARAM)font, FALSE);
    }
    // This covers the close box only; Esc still arrives as IDCANCEL, which CustomProc ignores for
    // such sets.
    if (box->noClose)
        EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

    // Text area
    HWND hText = GetDlgItem(dlg, ID_TEXT);
    SendMessageW(hText, WM_SETFONT, (WPARAM)font, FALSE);
    RECT rcText = ChildRect(dlg, ID_TEXT);
    const int tmplTextW = rcText.right - rcText.left, tmplTextH = rcText.bottom - rcText.top;
    // On a screen 1024 wide this is 384; an icon of 32 with a margin of 10 leaves 342.
    int W = sx * 3 / 8;
    if (iconId)
        W -= iconW + m;
    // W is a divisor below and must not be zero or negative.
    if (W < 1)
        W = 1;
    // With details, the text may take only half its usual height, leaving room for the pane.
    const int H = withDetails ? sy * 3 / 8 : sy * 3 / 4;
    int lines = 0, widest = 0;
    for (LPCWSTR line = box->text;;) {
        LPCWSTR end = wcschr(line, L'\n');
        int cch = end ? (int)(end - line) : lstrlenW(line);
        int measured = cch;
        // The carriage return of a CR LF pair must not add to the width.
        if (measured > 0 && line[measured - 1] == L'\r')
            --measured;
        int w = (int)Extent(font, line, measured).cx + c.cx;
        // Rounds up to the number of wrapped rows: w = 700 at W = 342 gives 1041 / 342 = 3. An
        // empty line still takes one row.
        lines += measured == 0 ? 1 : (w + W - 1) / W;
        widest = (std::max)(widest, w);
        if (!end)
            break;
        line = end + 1;
    }
    LPCWSTR checkText = box->checkText ? box->checkText : KernelString(IDS_DONTSHOW);
    SIZE checkSize = Extent(font, checkText, lstrlenW(checkText));
    int tw = (std::min)((std::max)(widest, tmplTextW), W);
    // Three character widths leave room for the check mark's square, but the text width limit
    // still holds.
    if (withCheck)
        tw = (std::max)(tw, (std::min)((int)checkSize.cx + 3 * c.cx, W));
    // One spare line is added because wrapping at words can need more rows than the division by
    // width predicts. Three lines of 13 pixels ask for 52.
    int th = (std::min)((std::max)((int)c.cy * (lines + 1), tmplTextH), H);

    // Client area
    RECT rcClient;
    GetClientRect(dlg, &rcClient);
    // Three buttons of 75 with gaps of 7 make 239.
    int rowW = n * bw + (n - 1) * c.cx;
    int cw = (std::max)((int)rcClient.right, tw + 2 * m + (iconId ? iconW + m : 0));
    cw = (std::max)(cw, rowW + 2 * m);
    cw = (std::min)(cw, sx * 3 / 8 + 2 * m);
    if (withDetails)
        cw = (std::max)(cw, sx * 3 / 8);
    const int checkH = (std::max)(c.cy, GetSystemMetrics(SM_CYMENUCHECK)) + 2;
    // The template's height already contains margins and button row, so only the change in text
    // height is added.
    int ch = rcClient.bottom + (th - tmplTextH);
    if (withCheck)
        ch += t + checkH;

    // Details pane below the client area, shown by its button.
    if (withDetails) {
        const int third = sy * 3 / 8;
        // On a screen 768 high, third is 288 and the pane starts at 192. A client height of 240
        // raises it to 240, and one of 300 is held at 288.
        int p = third * 2 / 3;
        if (ch >= p)
            p = (std::min)(ch, third);
        // The pane exists from the start but lies below the client area, so it is out of sight
        // until ResizeBy enlarges the window.
        HWND hEdit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", box->details,
                                     WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY
                                         | ES_AUTOVSCROLL | WS_TABSTOP,
                                     m, ch + t, cw - 2 * m, p, dlg, (HMENU)(INT_PTR)ID_DETAILS, g_hKwKernelInstance,
                                     NULL);
        SendMessageW(hEdit, WM_SETFONT, (WPARAM)font, FALSE);
        box->paneHeight = p + 2 * t;
    }

    // Window size from the client size.
    RECT rcWnd = {0, 0, cw, ch};
    AdjustWindowRectEx(&rcWnd, (DWORD)GetWindowLongW(dlg, GWL_STYLE), FALSE, (DWORD)GetWindowLongW(dlg, GWL_EXSTYLE));
    SetWindowPos(dlg, NULL, 0, 0, rcWnd.right - rcWnd.left, rcWnd.bottom - rcWnd.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read back, since the system may have limited the window's size; the controls are placed by
    // what it really got.
    GetClientRect(dlg, &rcClient);
    cw = rcClient.right;
    ch = rcClient.bottom;

    // Text, check box and the button row.
    int left = iconId ? 2 * m + iconW : m;
    // Centres the text in the space beside the icon without letting it slide over the icon. With
    // cw 300, m 10, iconW 32 and tw 100, left is 52 and tx is 52 + 128 / 2 = 116.
    int tx = (std::max)(left, left + (cw - left - 2 * m - tw) / 2);
    SetWindowPos(hText, NULL, tx, t, tw, th, SWP_NOZORDER | SWP_NOACTIVATE);
    // The lower part is placed upwards from the bottom edge: the buttons first, then the check box
    // above them.
    const int by = ch - bh - t;
    int bx;
    if (withCheck) {
        HWND hCheck = CreateWindowExW(0, L"BUTTON", checkText, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                                      tx, by - t - checkH, (std::max)(tw, (int)checkSize.cx + 3 * c.cx), checkH, dlg,
                                      (HMENU)(INT_PTR)ID_CHECK, g_hKwKernelInstance, NULL);
        SendMessageW(hCheck, WM_SETFONT, (WPARAM)font, FALSE);
        CheckDlgButton(dlg, ID_CHECK, box->pState && *box->pState ? BST_CHECKED : BST_UNCHECKED);
        // With a check box the row is aligned to the right margin; otherwise it is centred.
        bx = cw - m - rowW;
    } else {
        bx = (cw - rowW) / 2;
    }
    for (int i = 0; i < n; ++i)
        SetWindowPos(hButtons[i], NULL, bx + i * (bw + c.cx), by, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);

    SetWindowTextW(hText, box->text);
    // Centring needs the final size, so it follows all resizing.
    KwWndCenter(dlg, NULL, NULL, 0x8001);
    if (def >= 0 && hButtons[def])
        SetFocus(hButtons[def]);
}

INT_PTR CALLBACK CustomProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer.
    CustomBox *box = reinterpret_cast<CustomBox *>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        // Stored before Layout runs, because creating controls there can send messages back to
        // this procedure.
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        Layout(dlg, reinterpret_cast<CustomBox *>(lParam));
        return FALSE;  // the focus is set
    case WM_COMMAND: {
        // Clicks carry code 0 and accelerators 1. Higher codes are notifications, such as those of
        // the details pane's edit control.
        if (!box || HIWORD(wParam) > 1)
            break;
        int id = LOWORD(wParam);
        switch (id) {
        case IDOK: case IDABORT: case IDRETRY: case IDIGNORE: case IDYES: case IDNO: case 100: case 101: case 102:
            StoreCheck(dlg, box);
            EndDialog(dlg, id);
            return TRUE;
        case IDCANCEL:
            // Esc and the close box arrive here as well as the Cancel button. For sets marked
            // noClose the message is swallowed and the box stays open.
            if (!box->noClose) {
                StoreCheck(dlg, box);
                // The OK set has no Cancel button, so closing it counts as OK.
                EndDialog(dlg, SetOf(box->style) == 0 ? IDOK : IDCANCEL);
            }
            return TRUE;
        case ID_DETAILSBTN:
            if (box->detailsShown) {
                ResizeBy(dlg, -box->paneHeight);
                SetDlgItemTextW(dlg, ID_DETAILSBTN, KernelString(IDS_DETAILS));
            } else {
                ResizeBy(dlg, box->paneHeight);
                SetDlgItemTextW(dlg, ID_DETAILSBTN, KernelString(IDS_NODETAILS));
            }
            box->detailsShown = !box->detailsShown;
            return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

int CustomV(HWND owner, DWORD style, LPCWSTR details, LPCWSTR checkText, DWORD *pState, LPCWSTR format,
            va_list args)
{
    // The result of KwMsgBox_CustomText is passed on unchanged. The formatted text may live on
    // this stack frame because that call returns only after the box has closed.
    if (!format)
        format = L"";
    if (!KwHasFormatChars(format))
        return KwMsgBox_CustomText(owner, style, details, checkText, pState, format);
    WCHAR text[kFormatCch];
    KwVPrintFN(text, kFormatCch, format, args);
    return KwMsgBox_CustomText(owner, style, details, checkText, pState, text);
}

} // namespace

int KwMsgBox_CustomText(HWND owner, DWORD style, LPCWSTR details, LPCWSTR checkText, DWORD *pState, LPCWSTR text)
{
    // Missing details or a missing state pointer return 0 before the hook is asked or anything is
    // shown.
    if ((style & 0xC000) && !details)
        return 0;
    if ((style & 0x1000) && !pState)
        return 0;
    if (!text)
        text = L"";
    owner = ResolveOwner(owner);
    if (g_kwMsgBoxApp.hook) {
        int answer;
        if (style & 0xC000) {
            // The hook takes a single text, so the details are appended between their start and
            // end strings.
            std::wstring all(text);
            all += KernelString(IDS_DETAILS_START);
            all += details;
            all += KernelString(IDS_DETAILS_END);
            answer = g_kwMsgBoxApp.hook(g_kwMsgBoxApp.hookData, owner, all.c_str(), g_kwMsgBoxApp.appName, style);
        } else {
            answer = g_kwMsgBoxApp.hook(g_kwMsgBoxApp.hookData, owner, text, g_kwMsgBoxApp.appName, style);
        }
        // Every other value is the final answer, 0 included.
        if (answer != -1)
            return answer;
    }
    CustomBox box = {};
    box.style = style;
    box.text = text;
    box.details = details;
    box.noClose = kSets[SetOf(style)].noClose;
    box.checkText = checkText;
    box.pState = pState;
    INT_PTR r = DialogBoxIndirectParamW(g_hKwKernelInstance, CustomTemplate(), owner, CustomProc, (LPARAM)&box);
    // A dialog that couldn't be created gives 0, the same as a refused argument.
    return r == -1 ? 0 : (int)r;
}

KWAPI BOOL WINAPI KwMsgBoxSetAppData(HINSTANCE instance, HWND owner, LPCWSTR appName)
{
    // This also drops an installed hook, so hooks have to be set again after each call.
    memset(&g_kwMsgBoxApp, 0, sizeof(g_kwMsgBoxApp));
    g_kwMsgBoxApp.thread = GetCurrentThreadId();
    g_kwMsgBoxApp.instance = instance;
    g_kwMsgBoxApp.owner = owner;
    // The name is copied and cut if too long; the cleared last element keeps it terminated.
    if (appName) wcsncpy(g_kwMsgBoxApp.appName, appName, ARRAYSIZE(g_kwMsgBoxApp.appName) - 1);
    return TRUE;
}

KWAPI BOOL WINAPI KwMsgBoxSetHook(KwMsgBoxHook pfnHook, void *pData)
{
    // Only the thread that called KwMsgBoxSetAppData may change the hook. A null pfnHook removes
    // it.
    if (GetCurrentThreadId() != g_kwMsgBoxApp.thread)
        return FALSE;
    g_kwMsgBoxApp.hook = pfnHook;
    g_kwMsgBoxApp.hookData = pData;
    return TRUE;
}

KWAPI BOOL WINAPI KwMsgBoxSetNoUIHook(KwMsgBoxNoUIProc pfnCallback)
{
    // The callback travels as the hook's data pointer, and NoUIHook casts it back. It may be null,
    // in which case boxes are answered silently.
    return KwMsgBoxSetHook(NoUIHook, reinterpret_cast<void *>(pfnCallback));
}

KWAPI int WINAPI KwMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    owner = ResolveOwner(owner);
    if (!text)
        text = L"";
    if (g_kwMsgBoxApp.hook) {
        // The hook sees the caption as given, possibly NULL; the application name is filled in
        // only afterwards.
        int answer = g_kwMsgBoxApp.hook(g_kwMsgBoxApp.hookData, owner, text, caption, type);
        if (answer != -1)
            return answer;
    }
    if (!caption)
        caption = g_kwMsgBoxApp.appName;
    HHOOK installed = NULL;
    // A type of exactly 0x1010 is shown without centring, and so is a box opened while another
    // centring hook is still waiting.
    if (type != 0x1010 && !s_centreHook) {
        // The caption must be in place before the hook is installed, since the hook compares
        // against it.
        lstrcpynW(s_centreCaption, caption, ARRAYSIZE(s_centreCaption));
        installed = s_centreHook = SetWindowsHookExW(WH_CALLWNDPROCRET, CentreHookProc, NULL, GetCurrentThreadId());
    }
    int answer = MessageBoxW(owner, text, caption, type);
    // Needed when no dialog matched, for instance because the box failed to open. After a match
    // the hook has already removed itself and s_centreHook no longer equals installed.
    if (installed && s_centreHook == installed) {
        UnhookWindowsHookEx(installed);
        s_centreHook = NULL;
    }
    return answer;
}

KWAPI int KWCDECL KwMsgBox(HWND owner, UINT type, LPCWSTR format, ...)
{
    if (!format)
        format = L"";
    if (!KwHasFormatChars(format))
        return KwMessageBox(owner, format, NULL, type);
    WCHAR text[kFormatCch];
    va_list args;
    va_start(args, format);
    KwVPrintFN(text, kFormatCch, format, args);
    va_end(args);
    // The null caption makes KwMessageBox use the application name.
    return KwMessageBox(owner, text, NULL, type);
}

KWAPI int KWCDECL KwMsgBoxId(HKWLANG hLang, HWND owner, UINT type, UINT id, ...)
{
    // The loaded string is the format itself, so the placeholders in each language must fit the
    // arguments passed.
    LPCWSTR format = KwGetString(hLang, id);
    if (!KwHasFormatChars(format))
        return KwMessageBox(owner, format, NULL, type);
    WCHAR text[kFormatCch];
    va_list args;
    va_start(args, id);
    KwVPrintFN(text, kFormatCch, format, args);
    va_end(args);
    return KwMessageBox(owner, text, NULL, type);
}

KWAPI int KWCDECL KwMsgBox_Custom(HWND owner, DWORD style, LPCWSTR details, LPCWSTR format, ...)
{
    // Without a state pointer the check box could not report: the box is shown without it.
    va_list args;
    va_start(args, format);
    int r = CustomV(owner, style & ~0x1000u, details, NULL, NULL, format, args);
    va_end(args);
    return r;
}

KWAPI int KWCDECL KwMsgBox_CustomEx(HWND owner, DWORD style, LPCWSTR details, LPCWSTR checkText, DWORD *pState,
                                    LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    // If style contains 0x1000, pState must not be null, or the result is 0 and no box appears.
    int r = CustomV(owner, style, details, checkText, pState, format, args);
    va_end(args);
    return r;
}

KWAPI BOOL WINAPI KwBeep(int type)
{
    LPCWSTR alias;
    switch (type) {
    case 1: alias = L"SystemExclamation"; break;
    case 2: alias = L"SystemAsterisk"; break;
    case 3: alias = L"SystemQuestion"; break;
    case 4: alias = L"Quillfen_DoneProcessing"; break;
    default: alias = L"SystemDefault"; break;
    }
    // Returns at once while the sound plays. Unknown types use the default sound.
    return sndPlaySoundW(alias, SND_ASYNC);
}

namespace {
BOOL CALLBACK SetFontProc(HWND child, LPARAM font)
{
    // TRUE in the last argument makes each control redraw with the new font.
    SendMessageW(child, WM_SETFONT, (WPARAM)font, TRUE);
    return TRUE;
}
} // namespace

// Sets one font on all descendants of the dialog. On code page 1252 nothing changes and FALSE is
// returned. A font passed in stays the caller's and must outlive the controls, because WM_SETFONT
// doesn't copy it.
BOOL KwDlgInitFontOnCodePage(HWND hDlg, HFONT hFont, UINT codePage)
{
    if (codePage == 1252)
        return FALSE;
    // One cached font serves every dialog: a new one a call would never be freed.
    if (!hFont)
        hFont = KwUIFont_DialogFont();
    EnumChildWindows(hDlg, SetFontProc, (LPARAM)hFont);
    return TRUE;
}

KWAPI BOOL WINAPI KwDlgInitFont(HWND hDlg, HFONT hFont)
{
    return KwDlgInitFontOnCodePage(hDlg, hFont, GetACP());
}

// The instance model shared by spinner, fader and trackbar: common initialisation, the shared
// messages, the default stepping, the windowless (embedded) entry points and the window procedures.
#include <stdlib.h>
#include <string.h>

#include "controls/control_internal.h"

// ---- Shared rules

int KwCtl_Clamp(int value, int minimum, int maximum)
{
    // The range is never reordered; a reversed one still bounds the value.
    const int lo = minimum < maximum ? minimum : maximum;
    const int hi = minimum < maximum ? maximum : minimum;
    // A value of 150 in the range 100 to 0 gives lo = 0 and hi = 100, and so 100.
    return value < lo ? lo : value > hi ? hi : value;
}

int KwCtl_RangeDefault(int minimum, int maximum, KwCtlKind kind)
{
    // A range that reaches from below zero to zero or above defaults to 0, except that one ending
    // exactly at 0 defaults to its minimum: -60 to 12 gives 0, -60 to 0 gives -60.
    if (minimum < 0 && maximum >= 0)
        return maximum != 0 ? 0 : minimum;
    // The two midpoints differ in rounding. For -5 to -2 the spinner gets -5 + 3/2 = -4, while the
    // others get -7/2 = -3, because division truncates towards zero. Both are worked out in 64
    // bits, as the span or sum of two ints can overflow.
    if (kind == KWCTL_KIND_SPINNER)
        return (int)(minimum + ((long long)maximum - minimum) / 2);
    return (int)(((long long)minimum + maximum) / 2);
}

// Works out the position a scroll code leads to without storing it; the DefScrollProc functions
// send the result back as a message. Up codes raise the value unless reversed is set. A code with
// no case here leaves the position as it was, apart from the clamp.
int KwCtl_Step(int code, int position, int minimum, int maximum, int line, int page, BOOL reversed,
               BOOL topIsZero, BOOL ctrlDown)
{
    long long pg = page;
    if (pg == 0) {
        // A page of 0 means a tenth of the range, rounded: 0 to 127 gives 132 / 10 = 13. A short
        // range such as 0 to 4 gives 0, and a reversed one can give a negative number; both become
        // 1 so that a page still moves the right way.
        pg = ((long long)maximum - minimum + 5) / 10;
        if (pg < 1)
            pg = 1;
    }
    // Ctrl enlarges pages tenfold; line steps are not affected.
    if (ctrlDown)
        pg *= 10;
    const long long sense = reversed ? -1 : 1;
    long long v = position;
    switch (code) {
    case SB_LINEUP: v = position + sense * line; break;
    case SB_LINEDOWN: v = position - sense * line; break;
    case SB_PAGEUP: v = position + sense * pg; break;
    case SB_PAGEDOWN: v = position - sense * pg; break;
    case SB_TOP:
        // With topIsZero, a range around zero stops at 0 and needs Ctrl to reach its end: for -60
        // to 12, SB_TOP gives 0, and 12 with Ctrl held.
        if (reversed)
            v = minimum;
        else
            v = (topIsZero && minimum < 0 && 0 < maximum && !ctrlDown) ? 0 : maximum;
        break;
    case SB_BOTTOM: v = reversed ? maximum : minimum; break;
    default: break;
    }
    // The sum is brought into the range of an int before the cast; otherwise a large page near the
    // end of the range could wrap to the other side and be clamped to the wrong end.
    if (v > 0x7FFFFFFFLL)
        v = 0x7FFFFFFFLL;
    if (v < -0x80000000LL)
        v = -0x80000000LL;
    return KwCtl_Clamp((int)v, minimum, maximum);
}

int KwCtl_DigitValue(int minimum, int maximum, int digit)
{
    // Digit d lies d tenths of the way up, truncated: 5 in 0 to 127 gives 635 / 10 = 63. The
    // product needs 64 bits for wide ranges.
    return (int)(minimum + ((long long)maximum - minimum) * digit / 10);
}

BOOL KwCtl_CtrlDown(void)
{
    // GetKeyState gives the key's state as of the message being handled, so a late message is
    // still judged by what was held when the input was made.
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

HWND KwCtl_NotifyTarget(HWND owner, HWND window)
{
    // Without an explicit owner the parent is looked up at each call, so a control moved to
    // another parent reports to the new one. The result is null for a window with neither, and the
    // senders below then do nothing.
    return owner ? owner : GetParent(window);
}

void KwCtl_SendCommand(HWND owner, HWND window, UINT id, int code)
{
    HWND to = KwCtl_NotifyTarget(owner, window);
    // WM_COMMAND has room for 16 bits of the id, so 0x00030007 arrives as 7; the WM_NOTIFY senders
    // pass the id whole. For a windowless instance the handle in lParam is the host's.
    if (to)
        SendMessageW(to, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)window);
}

void KwCtl_SendKeyNotify(HWND owner, HWND window, UINT id, WPARAM key, LPARAM keyData)
{
    HWND to = KwCtl_NotifyTarget(owner, window);
    if (!to)
        return;
    // The structure lives on this stack frame, and SendMessage returns after the owner is done, so
    // the owner must copy what it wants to keep. Repeat count and key flags are the low and high
    // words of the key message's lParam.
    KwCtlKeyNotify n = {};
    n.hdr.hwndFrom = window;
    n.hdr.idFrom = id;
    n.hdr.code = (UINT)KWCTLN_KEY;
    n.iVirtualKey = (int)key;
    n.iRepeat = (short)LOWORD(keyData);
    n.iKeyFlags = HIWORD(keyData);
    SendMessageW(to, WM_NOTIFY, id, (LPARAM)&n);
}

void KwCtl_SendControllerNotify(HWND owner, HWND window, UINT id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND to = KwCtl_NotifyTarget(owner, window);
    if (!to)
        return;
    // The controller message travels unchanged inside the notification, so the owner can read its
    // parameters as they came.
    KwCtlControllerNotify n = {};
    n.hdr.hwndFrom = window;
    n.hdr.idFrom = id;
    n.hdr.code = (UINT)KWCTLN_CONTROLLER;
    n.uMsg = msg;
    n.wParam = wParam;
    n.lParam = lParam;
    SendMessageW(to, WM_NOTIFY, id, (LPARAM)&n);
}

void KwCtl_SendKillFocusNotify(HWND owner, HWND window, UINT id)
{
    HWND to = KwCtl_NotifyTarget(owner, window);
    if (!to)
        return;
    NMHDR n = {};
    n.hwndFrom = window;
    n.idFrom = id;
    n.code = (UINT)NM_KILLFOCUS;
    SendMessageW(to, WM_NOTIFY, id, (LPARAM)&n);
}

// Any message other than WM_SETFOCUS is taken as a loss of focus, so callers must pass just the
// two focus messages. The focus flag is changed before the owner is told, and an owner that
// queries the control from its handler sees the new state.
LRESULT KwCtl_FocusMessage(const KwCtlControllerTarget &t, UINT msg, DWORD notifyFlag, BOOL windowed)
{
    if (msg == WM_SETFOCUS) {
        *t.flags |= KWCTLF_FOCUS;
        if (*t.flags & notifyFlag)
            KwCtl_SendCommand(t.owner, t.window, t.id, KWCTLC_SETFOCUS);
        KwCtl_ControllerFocus(t);
        return 0;
    }
    *t.flags &= ~KWCTLF_FOCUS;
    // A windowed control reports the loss by WM_NOTIFY whatever its flags say; a windowless one
    // uses WM_COMMAND, and then only if notifyFlag is set.
    if (windowed)
        KwCtl_SendKillFocusNotify(t.owner, t.window, t.id);
    else if (*t.flags & notifyFlag)
        KwCtl_SendCommand(t.owner, t.window, t.id, KWCTLC_KILLFOCUS);
    return 0;
}

BOOL KwCtl_ReleaseCapture(HWND window)
{
    // Capture held by another window is left alone. TRUE tells the caller that this window did
    // hold it.
    if (GetCapture() != window)
        return FALSE;
    ReleaseCapture();
    return TRUE;
}

UINT_PTR KwCtl_StartRepeat(HWND window)
{
    // The timer id is fixed per window, so windowless instances on one host share a single repeat
    // timer, and starting it again restarts the one already running.
    const UINT_PTR timer = SetTimer(window, KWCTL_REPEAT_TIMER, KWCTL_REPEAT_MS, nullptr);
    return timer ? timer : KWCTL_REPEAT_TIMER;   // the host may drive the repeat itself
}

void KwCtl_StopRepeat(HWND window, UINT_PTR *timer)
{
    // The stored value serves only as a mark that a repeat is on; the timer is killed by its fixed
    // id. Clearing the mark makes a second stop harmless.
    if (!*timer)
        return;
    KillTimer(window, KWCTL_REPEAT_TIMER);
    *timer = 0;
}

BOOL KwCtl_StoreThumbImages(HIMAGELIST held[3], int heldSizes[4], const HIMAGELIST *lists, const int *sizes)
{
    // The three handles alone decide whether anything changed: with the same lists FALSE comes
    // back and the held sizes stay as they are too. The handles are stored as given, with no
    // duplicate made.
    if (lists[0] == held[0] && lists[1] == held[1] && lists[2] == held[2])
        return FALSE;
    for (int i = 0; i < 3; ++i)
        held[i] = lists[i];
    // Without sizes the earlier ones remain.
    if (sizes)
        for (int i = 0; i < 4; ++i)
            heldSizes[i] = sizes[i];
    return TRUE;
}

void KwCtl_TrackShape(bool compact, bool groove, int *thickness, int *inset)
{
    // Compact takes precedence over groove.
    if (compact) {
        *thickness = 3;
        *inset = 1;
    } else if (groove) {
        *thickness = 10;
        *inset = 1;
    } else {
        *thickness = 8;
        *inset = 2;
    }
}

POINT KwCtl_CursorInWindow(HWND window)
{
    POINT pt = {};
    GetCursorPos(&pt);
    // For a windowless instance the window is its host, so the point is in the host's client
    // coordinates.
    ScreenToClient(window, &pt);
    return pt;
}

// ---- Painting helpers

void KwCtl_Fill(HDC hdc, int left, int top, int right, int bottom, int sysColour)
{
    // An empty or crossed rectangle draws nothing, so callers can pass edges computed from small
    // sizes without testing them first.
    if (right <= left || bottom <= top)
        return;
    RECT rc = {left, top, right, bottom};
    // The brush belongs to the system and must not be deleted.
    FillRect(hdc, &rc, GetSysColorBrush(sysColour));
}

void KwCtl_FillColour(HDC hdc, int left, int top, int right, int bottom, COLORREF colour)
{
    if (right <= left || bottom <= top)
        return;
    RECT rc = {left, top, right, bottom};
    const COLORREF old = SetBkColor(hdc, colour);
    // Opaque text output with no characters fills the rectangle with the background colour, so a
    // gradient can use a new colour for every line without creating a brush for each. The previous
    // background colour is put back afterwards.
    ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
    SetBkColor(hdc, old);
}

COLORREF KwCtl_Mean(COLORREF a, COLORREF b)
{
    return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
               (GetBValue(a) + GetBValue(b)) / 2);
}

HBRUSH KwCtl_OwnerBrush(HWND owner, HWND window, HDC hdc)
{
    HWND to = KwCtl_NotifyTarget(owner, window);
    // The owner may set up the DC as well as return a brush, just as for a dialog background. The
    // brush remains the property of the owner or the system, so callers must not delete it.
    HBRUSH brush = to ? (HBRUSH)SendMessageW(to, WM_CTLCOLORDLG, (WPARAM)hdc, (LPARAM)window) : nullptr;
    return brush ? brush : GetSysColorBrush(COLOR_BTNFACE);
}

void KwCtl_DrawClassicButton(HDC hdc, const RECT &rc, BOOL pressed, BOOL outline)
{
    RECT r = rc;
    if (outline) {
        // Rectangle draws its border with the selected pen and fills with the selected brush, so
        // the outline and face are done in one call. The rest is then drawn one pixel further in.
        HGDIOBJ oldPen = SelectObject(hdc, KwGetUIPenWithStyle(COLOR_WINDOWFRAME, 0));
        HGDIOBJ oldBrush = SelectObject(hdc, GetSysColorBrush(COLOR_BTNFACE));
        Rectangle(hdc, r.left, r.top, r.right, r.bottom);
        SelectObject(hdc, oldBrush);
        SelectObject(hdc, oldPen);
        InflateRect(&r, -1, -1);
    } else {
        KwCtl_Fill(hdc, r.left, r.top, r.right, r.bottom, COLOR_BTNFACE);
    }
    // The outline may have used up the whole area: a 2x2 button has nothing left inside.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // A pressed button has shadow at its top and left and no highlight at all.
    if (pressed) {
        KwCtl_Fill(hdc, r.left, r.top, r.right, r.top + 1, COLOR_BTNSHADOW);
        KwCtl_Fill(hdc, r.left, r.top, r.left + 1, r.bottom, COLOR_BTNSHADOW);
        return;
    }
    KwCtl_Fill(hdc, r.left, r.top, r.right, r.top + 1, COLOR_BTNHIGHLIGHT);
    KwCtl_Fill(hdc, r.left, r.top, r.left + 1, r.bottom, COLOR_BTNHIGHLIGHT);
    // Shadow is drawn after highlight and so takes the two corners they share, top right and
    // bottom left.
    KwCtl_Fill(hdc, r.left, r.bottom - 1, r.right, r.bottom, COLOR_BTNSHADOW);
    KwCtl_Fill(hdc, r.right - 1, r.top, r.right, r.bottom, COLOR_BTNSHADOW);
}

void KwCtl_DrawArrowGlyph(HDC hdc, int direction, const RECT &a, int baseInset, int sideInset, BOOL enabled)
{
    // The base corners are mirrored about the integer centre, which keeps the arrow symmetrical in
    // any width. With left 0, right 9 and a side inset of 2, c is 4 and the corners are at 2 and 2
    // * 4 - 0 - 2 = 6.
    const int c = (a.left + a.right) / 2, m = (a.top + a.bottom) / 2;
    POINT pt[3];
    switch (direction) {
    case 0:   // up
        pt[0] = {c, a.top + 2};
        pt[1] = {a.left + sideInset, a.bottom - baseInset};
        pt[2] = {2 * c - a.left - sideInset, a.bottom - baseInset};
        break;
    case 1:   // down
        pt[0] = {c, a.bottom - 2};
        pt[1] = {a.left + sideInset, a.top + baseInset};
        pt[2] = {2 * c - a.left - sideInset, a.top + baseInset};
        break;
    case 2:   // right
        pt[0] = {a.right - 2, m};
        pt[1] = {a.left + baseInset, a.top + sideInset};
        pt[2] = {a.left + baseInset, 2 * m - a.top - sideInset};
        break;
    default:  // left
        pt[0] = {a.left + 2, m};
        pt[1] = {a.right - baseInset, a.top + sideInset};
        pt[2] = {a.right - baseInset, 2 * m - a.top - sideInset};
        break;
    }
    if (enabled) {
        HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(BLACK_BRUSH));
        Polygon(hdc, pt, 3);
        SelectObject(hdc, oldBrush);
        SelectObject(hdc, oldPen);
        return;
    }
    // Embossed: the edges facing the light in shadow, the others in highlight.
    HPEN shadow = KwGetUIPenWithStyle(COLOR_BTNSHADOW, 0);
    HPEN light = KwGetUIPenWithStyle(COLOR_BTNHIGHLIGHT, 0);
    // Edges: apex-to-first-base, base, base-to-apex.
    HPEN edges[3];
    switch (direction) {
    case 0: edges[0] = shadow; edges[1] = light; edges[2] = light; break;
    case 1: edges[0] = shadow; edges[1] = shadow; edges[2] = light; break;
    case 2: edges[0] = shadow; edges[1] = shadow; edges[2] = light; break;
    default: edges[0] = shadow; edges[1] = light; edges[2] = light; break;
    }
    // LineTo leaves out its end point, which the next edge then draws as its start; the last edge
    // returns to the apex drawn first, so the outline has no gaps. The original pen is selected
    // again at the end.
    HGDIOBJ oldPen = SelectObject(hdc, edges[0]);
    MoveToEx(hdc, pt[0].x, pt[0].y, nullptr);
    LineTo(hdc, pt[1].x, pt[1].y);
    SelectObject(hdc, edges[1]);
    LineTo(hdc, pt[2].x, pt[2].y);
    SelectObject(hdc, edges[2]);
    LineTo(hdc, pt[0].x, pt[0].y);
    SelectObject(hdc, oldPen);
}

namespace {

int Towards(int from, int to, double f)
{
    // From 200 to 100, a factor of 0.5 gives 100 + 50 = 150.
    return (int)(to + f * (from - to));
}

COLORREF Blend(COLORREF start, COLORREF end, double f)
{
    // f = 1 gives start, f = 0 gives end; truncated per channel.
    return RGB(Towards(GetRValue(start), GetRValue(end), f), Towards(GetGValue(start), GetGValue(end), f),
               Towards(GetBValue(start), GetBValue(end), f));
}

COLORREF Halved(COLORREF c)
{
    return RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2);
}

}  // namespace

void KwCtl_DrawThumbFace(HDC hdc, const RECT &rc, BOOL trueColour)
{
    const int L = rc.left, T = rc.top, R = rc.right, B = rc.bottom;
    // Below three pixels there is no room for a frame and a face. The test also keeps h - 2, a
    // divisor below, at 1 or more.
    if (R - L < 3 || B - T < 3)
        return;
    KwCtl_Fill(hdc, L + 2, T + 2, R - 2, B - 2, COLOR_BTNFACE);
    // The four frame lines stop one pixel short of the corners, whose pixels keep the background
    // and make the thumb look rounded.
    KwCtl_Fill(hdc, L + 1, T, R - 1, T + 1, COLOR_WINDOWFRAME);
    KwCtl_Fill(hdc, L + 1, B - 1, R - 1, B, COLOR_WINDOWFRAME);
    KwCtl_Fill(hdc, L, T + 1, L + 1, B - 1, COLOR_WINDOWFRAME);
    KwCtl_Fill(hdc, R - 1, T + 1, R, B - 1, COLOR_WINDOWFRAME);
    if (trueColour) {
        const int h = B - T;
        const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
        const COLORREF lit = KwCtl_Mean(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
        // Each row inside the frame is drawn twice: across its full width in a blend from face to
        // half shadow, then one pixel in from both sides in a lighter blend, so the first remains
        // as an edge. The inner blend skips the first and last row. For h = 12, i runs from 0 to
        // 9, f from 1.0 to 0.1, and the inner blend covers 1 to 8.
        for (int i = 0; i < h - 2; ++i) {
            const double f = 1.0 - (double)i / (h - 2);
            KwCtl_FillColour(hdc, L + 1, T + 1 + i, R - 1, T + 2 + i, Blend(face, Halved(shadow), f));
            if (i >= 1 && i <= h - 4)
                KwCtl_FillColour(hdc, L + 2, T + 1 + i, R - 2, T + 2 + i, Blend(lit, shadow, f));
        }
    } else {
        KwCtl_Fill(hdc, R - 2, T + 1, R - 1, B - 1, COLOR_BTNSHADOW);
        KwCtl_Fill(hdc, L + 1, B - 2, R - 1, B - 1, COLOR_BTNSHADOW);
    }
    // The highlight comes last because the fills above also cover the left column and top row.
    KwCtl_Fill(hdc, L + 1, T + 1, L + 2, B - 1, COLOR_BTNHIGHLIGHT);
    KwCtl_Fill(hdc, L + 1, T + 1, R - 1, T + 2, COLOR_BTNHIGHLIGHT);
}

BOOL KwCtl_TrueColour(void)
{
    HDC screen = GetDC(nullptr);
    const int colours = screen ? GetDeviceCaps(screen, NUMCOLORS) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    // GetDeviceCaps returns -1 for NUMCOLORS on a device with more than 8 bits per pixel. The
    // screen is asked, whatever DC is painted later.
    return colours == -1;
}

void Trackbar_GradientFillH(HDC hdc, COLORREF a, COLORREF b, const RECT &rc)
{
    const int width = rc.right - rc.left;
    const COLORREF m = KwCtl_Mean(a, b);
    // Runs from the mean of the two colours at the left towards a at the right. A width of 4 uses
    // factors 1, 0.75, 0.5 and 0.25, so the last column is near a without reaching it. An empty
    // rectangle skips the loop and with it the division.
    for (int i = 0; i < width; ++i)
        KwCtl_FillColour(hdc, rc.left + i, rc.top, rc.left + i + 1, rc.bottom, Blend(m, a, 1.0 - (double)i / width));
}

// Draws the whole client area into a bitmap and copies it in one step, so half-drawn states do not
// flicker on screen. The callback works in client coordinates, since the bitmap starts at the
// client origin.
void KwCtl_PaintBuffered(HWND hwnd, HDC hdc, void *inst, KwCtlPaintFn paint)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC mem = CreateCompatibleDC(hdc);
    // A size of at least 1x1 is requested, so an empty client area still gets a bitmap of its own.
    HBITMAP bmp = mem ? CreateCompatibleBitmap(hdc, rc.right > 0 ? rc.right : 1, rc.bottom > 0 ? rc.bottom : 1)
                      : nullptr;
    if (mem && bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        paint(inst, mem);
        BitBlt(hdc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(mem, old);
    } else {
        // When memory is short the control still paints, straight to the target.
        paint(inst, hdc);
    }
    if (bmp)
        DeleteObject(bmp);
    if (mem)
        DeleteDC(mem);
}

void Trackbar_GradientFillV(HDC hdc, COLORREF a, COLORREF b, const RECT &rc)
{
    const int height = rc.bottom - rc.top;
    const COLORREF m = KwCtl_Mean(a, b);
    // Runs from b at the top towards the mean at the bottom, so here b gives the pure end, whereas
    // in the horizontal fill it is a.
    for (int i = 0; i < height; ++i)
        KwCtl_FillColour(hdc, rc.left, rc.top + i, rc.right, rc.top + i + 1, Blend(b, m, 1.0 - (double)i / height));
}

void KwCtl_DrawSunkenEdge(HDC hdc, const RECT &r)
{
    KwCtl_Fill(hdc, r.left, r.top, r.right, r.top + 1, COLOR_BTNSHADOW);
    KwCtl_Fill(hdc, r.left, r.top, r.left + 1, r.bottom, COLOR_BTNSHADOW);
    // Highlight follows shadow and takes the shared corners, the reverse of the raised button's
    // order.
    KwCtl_Fill(hdc, r.right - 1, r.top, r.right, r.bottom, COLOR_BTNHIGHLIGHT);
    KwCtl_Fill(hdc, r.left, r.bottom - 1, r.right, r.bottom, COLOR_BTNHIGHLIGHT);
}

void KwCtl_DrawTrack(HDC hdc, const RECT &tr, const RECT &inner, BOOL vertical, bool trueColour, bool groove)
{
    // The inside is filled before the frame, whose lines may cover its edges. The colours are
    // passed in opposite order for the two directions because the fills treat a and b differently;
    // either way one end is the plain face colour and the other its mean with the shadow.
    if (trueColour) {
        if (vertical)
            Trackbar_GradientFillV(hdc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE), inner);
        else
            Trackbar_GradientFillH(hdc, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW), inner);
    } else {
        FillRect(hdc, &inner, KwGetUIBrush(COLOR_SCROLLBAR));
    }
    if (!groove) {
        // A framed well: a window-frame outline with a shadow inside its top and left.
        KwCtl_Fill(hdc, tr.left, tr.top, tr.right - 1, tr.top + 1, COLOR_WINDOWFRAME);
        KwCtl_Fill(hdc, tr.left, tr.top, tr.left + 1, tr.bottom - 1, COLOR_WINDOWFRAME);
        KwCtl_Fill(hdc, tr.right - 2, tr.top, tr.right - 1, tr.bottom - 1, COLOR_WINDOWFRAME);
        KwCtl_Fill(hdc, tr.left, tr.bottom - 2, tr.right - 1, tr.bottom - 1, COLOR_WINDOWFRAME);
        KwCtl_Fill(hdc, tr.left + 1, tr.top + 1, tr.right - 2, tr.top + 2, COLOR_BTNSHADOW);
        KwCtl_Fill(hdc, tr.left + 1, tr.top + 1, tr.left + 2, tr.bottom - 2, COLOR_BTNSHADOW);
        KwCtl_Fill(hdc, tr.right - 1, tr.top, tr.right, tr.bottom, COLOR_BTNHIGHLIGHT);
        KwCtl_Fill(hdc, tr.left, tr.bottom - 1, tr.right, tr.bottom, COLOR_BTNHIGHLIGHT);
        return;
    }
    if (vertical) {
        // The groove is a two-pixel line about the centre: a track from 0 to 10 gives m = 4 and
        // columns 4 and 5.
        const int m = (tr.left + tr.right) / 2 - 1;
        KwCtl_Fill(hdc, m, tr.top + 2, m + 2, tr.bottom - 2, COLOR_WINDOWFRAME);
    } else {
        const int m = (tr.top + tr.bottom) / 2 - 1;
        KwCtl_Fill(hdc, tr.left + 2, m, tr.right - 2, m + 2, COLOR_WINDOWFRAME);
    }
    KwCtl_DrawSunkenEdge(hdc, tr);
}

BOOL KwCtl_RegisterClass(HINSTANCE instance, LPCWSTR className, WNDPROC proc, BOOL arrowCursor)
{
    WNDCLASSW wc = {};
    // A global class can be used by other modules of the process. The redraw styles invalidate the
    // whole window on a size change, because the layout depends on the full size.
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    // Windows clears these extra bytes, and ControlWindowProc reads a zero as "no instance yet".
    wc.cbWndExtra = sizeof(LONG_PTR);   // the instance pointer
    wc.hInstance = instance;
    wc.hCursor = arrowCursor ? LoadCursorW(nullptr, IDC_ARROW) : nullptr;
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    return RegisterClassW(&wc) != 0;
}

namespace {

CREATESTRUCTW MakeCreateStruct(DWORD style, const RECT *rc, HWND host, UINT id, LPVOID context)
{
    // Imitates what CreateWindow hands to WM_CREATE, so that CommonInit serves windowed and
    // windowless instances alike. The id travels in hMenu as it does for child windows, and a null
    // rectangle leaves position and size at zero.
    CREATESTRUCTW cs = {};
    cs.lpCreateParams = context;
    cs.hMenu = (HMENU)(UINT_PTR)id;
    cs.hwndParent = host;
    if (rc) {
        cs.x = rc->left;
        cs.y = rc->top;
        cs.cx = rc->right - rc->left;
        cs.cy = rc->bottom - rc->top;
    }
    cs.style = (LONG)style;
    return cs;
}

void InitialRect(RECT *rect, const CREATESTRUCTW *cs, BOOL windowless)
{
    // A windowless instance starts at the origin with its size alone; its place in the host takes
    // effect through a later move. A windowed one starts with its position in the parent.
    if (windowless)
        SetRect(rect, 0, 0, cs->cx, cs->cy);
    else
        SetRect(rect, cs->x, cs->y, cs->x + cs->cx, cs->y + cs->cy);
}

HWND OwnerFromCreate(HWND window, const CREATESTRUCTW *cs)
{
    // An ordinary child gets null and follows its current parent. A windowless instance has its
    // host as both window and hwndParent, which differs from the host's own parent, so the host
    // becomes the owner.
    return cs->hwndParent != GetParent(window) ? cs->hwndParent : nullptr;
}

// ---- Common initialisation

void CommonInit(SpinnerInst *p, HWND window, const CREATESTRUCTW *cs, SpinnerScrollProc proc)
{
    p->window = window;
    p->style = (DWORD)cs->style;
    p->id = (UINT)(UINT_PTR)cs->hMenu;
    p->scrollContext = cs->lpCreateParams;
    p->scrollProc = proc;
    // InitInst passes the host as the window too, and this equality is what marks an instance as
    // windowless.
    p->windowless = window == cs->hwndParent;
    p->owner = nullptr;
    p->minimum = 0;
    p->maximum = 100;
    p->position = 50;
    p->defaultValue = 50;
    p->pressedPart = -1;
    p->lastValue = -1;
    KwTaper_Constants(0, 100, FALSE, &p->taperBase, &p->taperScale);
    InitialRect(&p->rect, cs, p->windowless);
    // Setup comes last, when style, range and rectangle are in place.
    KwSpinner_Setup(p);
}

void CommonInit(FaderInst *p, HWND window, const CREATESTRUCTW *cs, FaderScrollProc proc)
{
    p->window = window;
    p->style = (DWORD)cs->style;
    p->id = (UINT)(UINT_PTR)cs->hMenu;
    p->scrollContext = cs->lpCreateParams;
    p->scrollProc = proc;
    const BOOL windowless = window == cs->hwndParent;
    p->owner = OwnerFromCreate(window, cs);
    // The flags are cleared before any is set, because a windowless instance lives in memory
    // supplied by the caller, which may hold anything.
    p->flags = 0;
    if (windowless)
        p->flags |= KWCTLF_WINDOWLESS;
    p->minimum = 0;
    p->maximum = 100;
    p->defaultValue = 50;
    p->values[0] = p->values[1] = 50;
    p->pressValues[0] = p->pressValues[1] = 50;
    p->pressedPart = -1;
    KwTaper_Constants(0, 100, FALSE, &p->taperBase, &p->taperScale);
    InitialRect(&p->rect, cs, windowless);
    p->fullRect = p->rect;
    // The controller state refers to instances by address, so an earlier one at this address must
    // be forgotten or the new instance would inherit its attachment.
    KwCtl_ControllerForget(&g_kwFaderController, p);
    KwFader_Setup(p);
}

void CommonInit(TrackbarInst *p, HWND window, const CREATESTRUCTW *cs, TrackbarScrollProc proc)
{
    p->window = window;
    p->style = (DWORD)cs->style;
    p->id = (UINT)(UINT_PTR)cs->hMenu;
    p->scrollContext = cs->lpCreateParams;
    p->scrollProc = proc;
    const BOOL windowless = window == cs->hwndParent;
    p->owner = OwnerFromCreate(window, cs);
    p->flags = 0;
    if (windowless)
        p->flags |= KWCTLF_WINDOWLESS;
    p->minimum = 0;
    p->maximum = 100;
    p->defaultValue = 50;
    p->position = 50;
    p->pressedPart = -1;
    p->lastValue = -1;
    // The style chooses the curve here; the spinner and fader start with the linear setting,
    // FALSE.
    KwTaper_Constants(0, 100, (p->style & KWTRKS_LOG) != 0, &p->taperBase, &p->taperScale);
    InitialRect(&p->rect, cs, windowless);
    KwCtl_ControllerForget(&g_kwTrackbarController, p);
    KwTrackbar_Setup(p);
}

// ---- Range changes and the shared messages

template <class T>
void StoreRange(T *p, UINT msg, LPARAM lParam, KwCtlKind kind, BOOL logCurve)
{
    // The packed form carries two signed 16-bit limits, and the cast to short restores the sign:
    // 0xFFC4 becomes -60. Wider limits need the separate minimum and maximum messages, which carry
    // a full int.
    if (msg == KWCTL_SETRANGE) {
        p->minimum = (short)LOWORD(lParam);
        p->maximum = (short)HIWORD(lParam);
    } else if (msg == KWCTL_SETMIN) {
        p->minimum = (int)lParam;
    } else {
        p->maximum = (int)lParam;
    }
    // Every range change replaces the default, so a default of the caller's own has to be set
    // after the range. The position is left to the caller of this function, which brings it into
    // the new range.
    p->defaultValue = KwCtl_RangeDefault(p->minimum, p->maximum, kind);
    if (p->style & KWCTLS_TAPER)
        KwTaper_Constants(p->minimum, p->maximum, logCurve, &p->taperBase, &p->taperScale);
}

bool IsShared(UINT msg)
{
    // Relies on the shared messages being numbered without a gap from KWCTL_GETPOS to
    // KWCTL_SETDEFAULT; a new one placed between them must get a case in all three handlers, or it
    // will return 0.
    return msg >= KWCTL_GETPOS && msg <= KWCTL_SETDEFAULT;
}

LRESULT SpinnerShared(SpinnerInst *p, UINT msg, WPARAM, LPARAM lParam)
{
    switch (msg) {
    case KWCTL_GETPOS: return p->position;
    case KWCTL_GETMIN: return p->minimum;
    case KWCTL_GETMAX: return p->maximum;
    case KWCTL_SETRANGE:
    case KWCTL_SETMIN:
    case KWCTL_SETMAX:
        StoreRange(p, msg, lParam, KWCTL_KIND_SPINNER, FALSE);
        p->position = KwCtl_Clamp(p->position, p->minimum, p->maximum);
        return 0;
    case KWCTL_SETPOS:
        // The spinner shows no position: nothing to repaint.
        p->position = KwCtl_Clamp((int)lParam, p->minimum, p->maximum);
        return p->position;
    case KWCTL_SETDEFAULT:
        p->defaultValue = KwCtl_Clamp((int)lParam, p->minimum, p->maximum);
        return p->defaultValue;
    }
    return 0;
}

LRESULT FaderShared(FaderInst *p, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case KWCTL_GETPOS: return p->values[0];
    case KWCTL_GETMIN: return p->minimum;
    case KWCTL_GETMAX: return p->maximum;
    case KWCTL_SETRANGE:
    case KWCTL_SETMIN:
    case KWCTL_SETMAX: {
        StoreRange(p, msg, lParam, KWCTL_KIND_FADER, FALSE);
        // Any channel count other than 2 is treated as one value.
        const int count = p->channelCount == 2 ? 2 : 1;
        for (int c = 0; c < count; ++c)
            KwFader_ApplyValue(p, c + 1, p->values[c], FALSE, 10000);
        // A new range moves the thumbs of unchanged values too.
        if (wParam)
            KwFader_Redraw(p);
        return 0;
    }
    case KWCTL_SETPOS:
        // Affects the first channel only. The stored value is returned, which may differ from the
        // one sent.
        KwFader_ApplyValue(p, 1, (int)lParam, wParam != 0, 10000);
        return p->values[0];
    case KWCTL_SETDEFAULT:
        p->defaultValue = KwCtl_Clamp((int)lParam, p->minimum, p->maximum);
        return p->defaultValue;
    }
    return 0;
}

LRESULT TrackbarShared(TrackbarInst *p, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case KWCTL_GETPOS: return p->position;
    case KWCTL_GETMIN: return p->minimum;
    case KWCTL_GETMAX: return p->maximum;
    case KWCTL_SETRANGE:
    case KWCTL_SETMIN:
    case KWCTL_SETMAX:
        StoreRange(p, msg, lParam, KWCTL_KIND_TRACKBAR, (p->style & KWTRKS_LOG) != 0);
        // The old position is applied again under the new range and taper, both of which
        // StoreRange has just set.
        KwTrackbar_ApplyPosition(p, p->position, wParam != 0, 10000);
        return 0;
    case KWCTL_SETPOS: {
        const int v = KwCtl_Clamp((int)lParam, p->minimum, p->maximum);
        const KwCtlScale s = KwTrackbar_Scale(p);
        const BOOL vertical = (p->flags & KWCTLF_VERTICAL) != 0;
        // A wide range has many values per pixel, so when a redraw is wanted, old and new
        // positions are compared as pixels, and an equal result stores the value without
        // repainting. This keeps a stream of small changes cheap.
        if (wParam && KwCtl_ValueToPixel(s, v, p->trackLength, vertical) ==
                          KwCtl_ValueToPixel(s, p->position, p->trackLength, vertical))
            p->position = v;    // the thumb does not move
        else
            KwTrackbar_ApplyPosition(p, v, wParam != 0, 10000);
        return p->position;
    }
    case KWCTL_SETDEFAULT:
        p->defaultValue = KwCtl_Clamp((int)lParam, p->minimum, p->maximum);
        return p->defaultValue;
    }
    return 0;
}

bool IsInputMessage(UINT msg)
{
    // Painting and sizing are missing because the window procedure handles them itself, and the
    // right button because only the fader takes it, in its own Dispatch.
    switch (msg) {
    case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ENABLE: case WM_ERASEBKGND: case WM_CANCELMODE:
    case WM_SETCURSOR: case WM_KEYDOWN: case WM_KEYUP: case WM_TIMER: case WM_MOUSEMOVE: case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_MOUSEWHEEL: case WM_CAPTURECHANGED:
        return true;
    }
    return false;
}

bool IsControllerMessage(UINT msg)
{
    return msg >= KWCTL_CONTROLLER_ATTACH && msg <= KWCTL_CONTROLLER_REAPPLY;
}

// The messages a windowless instance answers; *handled tells a window procedure whether to
// pass the message on.
LRESULT Dispatch(SpinnerInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed, bool *handled)
{
    *handled = true;
    // The narrow groups are tested before the wide range from WM_USER to 0x7FFF, which would
    // otherwise send shared messages that fall inside it to KwSpinner_Message.
    if (IsShared(msg))
        return SpinnerShared(p, msg, wParam, lParam);
    // A windowed control reports the erase as handled and draws nothing, since its buffered paint
    // covers the whole client area and an erase would flicker. A windowless one has no WM_PAINT of
    // its own and draws into the DC given here.
    if (msg == WM_ERASEBKGND) {
        if (!windowed && wParam)
            KwSpinner_Paint(p, (HDC)wParam, FALSE);
        return 0;
    }
    // Anything in the range from WM_USER to 0x7FFF counts as handled, so unknown private messages
    // do not reach DefWindowProc.
    if (IsInputMessage(msg) || (msg >= WM_USER && msg <= 0x7FFF))
        return KwSpinner_Message(p, msg, wParam, lParam, windowed);
    *handled = false;
    return 0;
}

LRESULT Dispatch(FaderInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed, bool *handled)
{
    *handled = true;
    if (IsShared(msg))
        return FaderShared(p, msg, wParam, lParam);
    if (msg == WM_ERASEBKGND) {
        if (!windowed && wParam)
            KwFader_PaintFull(p, (HDC)wParam);
        return 0;
    }
    // Tested ahead of the WM_USER range, so that a controller message inside it is not sent to
    // KwFader_Message.
    if (IsControllerMessage(msg))
        return KwCtl_ControllerMessage(KwFader_ControllerTarget(p), msg, wParam, lParam);
    // Outside a left drag, a windowed fader lets the button through to DefWindowProc, which turns
    // its release into WM_CONTEXTMENU.
    if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP || msg == WM_RBUTTONDBLCLK) {
        // Only a right button inside a left drag belongs to the fader.
        if (!KwFader_RightButton(p, msg, wParam) && windowed)
            *handled = false;
        return 0;
    }
    if (IsInputMessage(msg) || (msg >= WM_USER && msg <= 0x7FFF))
        return KwFader_Message(p, msg, wParam, lParam, windowed);
    *handled = false;
    return 0;
}

LRESULT Dispatch(TrackbarInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed, bool *handled)
{
    *handled = true;
    if (IsShared(msg))
        return TrackbarShared(p, msg, wParam, lParam);
    if (msg == WM_ERASEBKGND) {
        if (!windowed && wParam)
            KwTrackbar_EraseBackground(p, (HDC)wParam);
        return 0;
    }
    // Reported as unhandled with result 0, so the window procedure passes it on and the parent or
    // the class decides the cursor.
    if (msg == WM_SETCURSOR) {
        *handled = false;
        return 0;
    }
    if (IsControllerMessage(msg))
        return KwCtl_ControllerMessage(KwTrackbar_ControllerTarget(p), msg, wParam, lParam);
    if (IsInputMessage(msg) || (msg >= WM_USER && msg <= 0x7FFF))
        return KwTrackbar_Message(p, msg, wParam, lParam, windowed);
    *handled = false;
    return 0;
}

// ---- Window scroll procedures: turn scroll codes into messages to the owner.

LRESULT WINAPI Spinner_WndScrollProc(SpinnerInst *p, UINT, LPVOID, int code, int value)
{
    // A spinner that takes no focus gives it to its buddy when a press begins. WM_NEXTDLGCTL with
    // a non-zero lParam names the window directly, and through it the dialog also updates its
    // default button, which SetFocus would not do.
    if (code == KWCTL_SB_BEGIN && p->buddy && (p->style & KWSPNS_NOFOCUS) && GetFocus() != p->buddy)
        SendMessageW(GetParent(p->buddy), WM_NEXTDLGCTL, (WPARAM)p->buddy, 1);
    HWND to = KwCtl_NotifyTarget(p->owner, p->window);
    if (!to)
        return 0;
    // As with a scroll bar, only the thumb codes carry a value, cut to 16 bits: 70000 arrives as
    // 4464. An owner with a wider range should read KWCTL_GETPOS.
    const WORD hi = (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) ? (WORD)value : 0;
    return SendMessageW(to, p->vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, hi), (LPARAM)p->window);
}

LRESULT WINAPI Fader_WndScrollProc(FaderInst *p, UINT id, LPVOID context, int code, const int *values, UINT mask)
{
    HWND to = KwCtl_NotifyTarget(p->owner, p->window);
    if (!to)
        return 0;
    // In this mode the owner gets every channel's value and the mask in one WM_NOTIFY, at full
    // width. The array is passed on by pointer and should be read during the call.
    if (p->style & KWFADS_NOTIFYMODE) {
        KwFaderScrollNotify n = {};
        n.hdr.hwndFrom = p->window;
        n.hdr.idFrom = id;
        n.hdr.code = (UINT)KWCTLN_CHANNELSCROLL;
        n.pContext = context;
        n.iChannels = p->channelCount;
        n.uMask = mask;
        n.iCode = code;
        n.pValues = values;
        return SendMessageW(to, WM_NOTIFY, id, (LPARAM)&n);
    }
    // The scroll message has room for the first channel alone, and values may be null.
    const WORD hi = (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) && values ? (WORD)values[0] : 0;
    return SendMessageW(to, (p->flags & KWCTLF_VERTICAL) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, hi),
                        (LPARAM)p->window);
}

LRESULT WINAPI Trackbar_WndScrollProc(TrackbarInst *p, UINT, LPVOID, int code, int value)
{
    HWND to = KwCtl_NotifyTarget(p->owner, p->window);
    if (!to)
        return 0;
    // The value goes along with every code here, where the spinner and fader send it for the thumb
    // codes only.
    return SendMessageW(to, (p->flags & KWCTLF_VERTICAL) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, (WORD)value),
                        (LPARAM)p->window);
}

// ---- Window procedures

void PaintBuffered(HWND hwnd, void *inst, KwCtlPaintFn paint)
{
    PAINTSTRUCT ps;
    // BeginPaint marks the update region as painted and clips to it; without the pair Windows
    // would go on sending WM_PAINT.
    HDC hdc = BeginPaint(hwnd, &ps);
    KwCtl_PaintBuffered(hwnd, hdc, inst, paint);
    EndPaint(hwnd, &ps);
}

LRESULT DialogCode(HWND hwnd, BOOL alsoAllKeys)
{
    // During a drag the control asks for all keys, so that Escape and Enter reach it and do not
    // close the dialog around it. Otherwise it wants arrows and characters, and Tab stays with the
    // dialog.
    if (GetCapture() == hwnd || alsoAllKeys)
        return DLGC_WANTALLKEYS;
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

// A new rectangle from the host or the window's client area.
void MoveInst(SpinnerInst *p, const RECT &rc)
{
    p->rect = rc;
    KwSpinner_Layout(p);
}

void MoveInst(FaderInst *p, const RECT &rc)
{
    p->rect = rc;
    p->fullRect = rc;
    KwFader_Layout(p);
}

void MoveInst(TrackbarInst *p, const RECT &rc)
{
    p->rect = rc;
    KwTrackbar_Layout(p);
}

// ---- Parts of the windowless entry points the three classes share

template <class T, class P>
BOOL InitInst(T *inst, DWORD style, const RECT *rc, HWND host, UINT id, P proc, LPVOID context)
{
    if (!inst)
        return FALSE;
    const CREATESTRUCTW cs = MakeCreateStruct(style, rc, host, id, context);
    // Passing the host as the window as well as in the create structure is what makes CommonInit
    // treat the instance as windowless.
    CommonInit(inst, host, &cs, proc);
    return TRUE;
}

template <class T>
UINT SetInstId(T *inst, UINT id)
{
    if (inst)
        inst->id = id;
    return id;
}

template <class T, class P>
void SetInstScrollProc(T *inst, P proc, LPVOID context)
{
    if (!inst)
        return;
    inst->scrollProc = proc;
    inst->scrollContext = context;
}

// Fader and trackbar: a windowless instance takes the host as its window and its owner.
template <class T>
T *SetInstOwner(T *inst, HWND hwnd)
{
    // A windowed instance keeps the window it was created with, so the call changes nothing for
    // it.
    if (inst && (inst->flags & KWCTLF_WINDOWLESS)) {
        inst->window = hwnd;
        inst->owner = hwnd;
    }
    return inst;
}

template <class T>
void MoveInstChecked(T *inst, const RECT *rc)
{
    if (inst && rc)
        MoveInst(inst, *rc);
}

template <class T>
LRESULT InstMessage(T *inst, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!inst)
        return 0;
    // There is no DefWindowProc to pass a message on to, so the handled result is dropped and an
    // unknown message simply returns 0.
    bool handled;
    return Dispatch(inst, msg, wParam, lParam, FALSE, &handled);
}

// The default stepping of a windowed control, read through its messages.
int StepWindow(HWND hwnd, int code, int line, int page, BOOL reversed, BOOL topIsZero)
{
    // Range and position come by message because the caller has just a window handle. The result
    // is not applied here; the DefScrollProc that called sends it back.
    const int mn = (int)SendMessageW(hwnd, KWCTL_GETMIN, 0, 0);
    const int mx = (int)SendMessageW(hwnd, KWCTL_GETMAX, 0, 0);
    const int pos = (int)SendMessageW(hwnd, KWCTL_GETPOS, 0, 0);
    return KwCtl_Step(code, pos, mn, mx, line, page, reversed, topIsZero, KwCtl_CtrlDown());
}

// What the window procedure needs of each class: allocation, the parts done at creation, destroy
// and size changes, painting, the keys asked of the dialog manager and the messages of its own.
struct SpinnerClass {
    typedef SpinnerInst Inst;
    // Cleared memory matters, because CommonInit does not set every field. Allocate and Free must
    // stay a matching pair, here calloc and free, in the trackbar LocalAlloc and LocalFree.
    static Inst *Allocate() { return (Inst *)calloc(1, sizeof(Inst)); }
    static void Destroy(Inst *p) { KwSpinner_Release(p); }
    static void Free(Inst *p) { free(p); }
    static void Init(Inst *p, HWND hwnd, const CREATESTRUCTW *cs)
    {
        CommonInit(p, hwnd, cs, Spinner_WndScrollProc);
        KwSpinner_Created(p);
    }
    static void Paint(HWND hwnd, Inst *p)
    {
        // The lambda captures nothing, so it converts to the plain function pointer that
        // PaintBuffered takes, and the instance travels as its void pointer.
        PaintBuffered(hwnd, p, [](void *i, HDC dc) { KwSpinner_Paint((Inst *)i, dc, TRUE); });
    }
    static BOOL AllKeys(const Inst *p) { return p->noFocus; }
    // Own sees messages before anything else in the window procedure, and true ends the handling
    // with result 0.
    static bool Own(Inst *p, UINT msg, WPARAM, LPARAM)
    {
        if (msg != WM_THEMECHANGED)
            return false;
        KwSpinner_ThemeChanged(p);
        return true;
    }
};

struct FaderClass {
    typedef FaderInst Inst;
    static Inst *Allocate() { return (Inst *)calloc(1, sizeof(Inst)); }
    static void Destroy(Inst *p)
    {
        KwFader_Release(p);
        // The instance is about to be freed, so the controller state must stop pointing at it.
        KwCtl_ControllerForget(&g_kwFaderController, p);
    }
    static void Free(Inst *p) { free(p); }
    static void Init(Inst *p, HWND hwnd, const CREATESTRUCTW *cs) { CommonInit(p, hwnd, cs, Fader_WndScrollProc); }
    static void Paint(HWND hwnd, Inst *p)
    {
        PaintBuffered(hwnd, p, [](void *i, HDC dc) { KwFader_PaintFull((Inst *)i, dc); });
        // The caret is placed after EndPaint, once the window's painting is complete.
        KwFader_MoveCaret(p);
    }
    static BOOL AllKeys(const Inst *) { return FALSE; }
    static bool Own(Inst *p, UINT msg, WPARAM, LPARAM)
    {
        if (msg != WM_SYSCOLORCHANGE && msg != WM_WININICHANGE)
            return false;
        // Screen settings may have changed the colour depth along with the colours. The flag is
        // renewed before the cache is rebuilt, and the repaint is requested last.
        if (KwCtl_TrueColour())
            p->flags |= KWFADF_TRUECOLOUR;
        else
            p->flags &= ~KWFADF_TRUECOLOUR;
        KwFader_RebuildCache(p);
        InvalidateRect(p->window, nullptr, FALSE);
        return true;
    }
};

struct TrackbarClass {
    typedef TrackbarInst Inst;
    static Inst *Allocate() { return (Inst *)LocalAlloc(LPTR, sizeof(Inst)); }
    static void Destroy(Inst *p) { KwCtl_ControllerForget(&g_kwTrackbarController, p); }
    static void Free(Inst *p) { LocalFree(p); }
    static void Init(Inst *p, HWND hwnd, const CREATESTRUCTW *cs)
    {
        CommonInit(p, hwnd, cs, Trackbar_WndScrollProc);
        // Client coordinates from the start: the rectangle may be narrowed for image lists, so
        // painting cannot tell the parent's offset from the narrowing afterwards.
        RECT rc;
        GetClientRect(hwnd, &rc);
        MoveInst(p, rc);
    }
    static void Paint(HWND hwnd, Inst *p) { KwTrackbar_PaintWindow(p, hwnd); }
    static BOOL AllKeys(const Inst *) { return FALSE; }
    static bool Own(Inst *, UINT, WPARAM, LPARAM) { return false; }
};

template <class C>
LRESULT ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    typedef typename C::Inst Inst;
    // The slot is zero before WM_CREATE and again after WM_DESTROY, so the messages outside that
    // span, such as WM_NCCREATE and WM_NCDESTROY, go to DefWindowProc.
    Inst *p = (Inst *)GetWindowLongPtrW(hwnd, 0);
    if (!p) {
        if (msg != WM_CREATE)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        p = C::Allocate();
        // A result of -1 from WM_CREATE makes the creation of the window fail.
        if (!p)
            return -1;
        // Stored before Init runs, so that messages reaching the window during initialisation
        // already find the instance.
        SetWindowLongPtrW(hwnd, 0, (LONG_PTR)p);
        C::Init(p, hwnd, (const CREATESTRUCTW *)lParam);
        return 0;
    }
    if (C::Own(p, msg, wParam, lParam))
        return 0;
    bool handled;
    switch (msg) {
    case WM_DESTROY:
        // The instance stays reachable while it releases its resources; the slot is then cleared
        // before the memory is freed, so that later messages cannot use it.
        C::Destroy(p);
        SetWindowLongPtrW(hwnd, 0, 0);
        C::Free(p);
        return 0;
    case WM_SIZE: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        MoveInst(p, rc);
        return 0;
    }
    case WM_PAINT:
        C::Paint(hwnd, p);
        return 0;
    case WM_CONTEXTMENU:
        // A pressed part of -1 means none. While one is held, the context menu is suppressed so
        // that it does not interrupt the drag.
        if (p->pressedPart != -1)
            return 0;
        break;
    case WM_GETDLGCODE:
        return DialogCode(hwnd, C::AllKeys(p));
    case WM_SETCURSOR:
        // Off the thumbs the parent or the class cursor decides, or the thumb's cursor would stay.
        if (Dispatch(p, msg, wParam, lParam, TRUE, &handled))
            return TRUE;
        break;
    default: {
        // The result counts only when the message was handled; otherwise it falls out of the
        // switch to DefWindowProc.
        LRESULT r = Dispatch(p, msg, wParam, lParam, TRUE, &handled);
        if (handled)
            return r;
    }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK KwSpinner_WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ControlWindowProc<SpinnerClass>(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK KwFader_WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ControlWindowProc<FaderClass>(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK KwTrackbar_WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ControlWindowProc<TrackbarClass>(hwnd, msg, wParam, lParam);
}

// ---- Windowless instances: spinner

KWAPI int WINAPI SpinnerInst_GetSize(void)
{
    // Callers reserve this many bytes per instance, so the constant has to cover
    // sizeof(SpinnerInst).
    return KWCTL_SPINNER_SIZE;
}

KWAPI BOOL WINAPI SpinnerInst_Init(SpinnerInst *inst, DWORD dwStyle, const RECT *rc, HWND hwndHost, UINT id,
                                   SpinnerScrollProc proc, LPVOID context)
{
    return InitInst(inst, dwStyle, rc, hwndHost, id, proc, context);
}

KWAPI void WINAPI SpinnerInst_Deinit(SpinnerInst *)
{
}

KWAPI UINT WINAPI SpinnerInst_SetId(SpinnerInst *inst, UINT id)
{
    return SetInstId(inst, id);
}

KWAPI void WINAPI SpinnerInst_SetScrollProc(SpinnerInst *inst, SpinnerScrollProc proc, LPVOID context)
{
    SetInstScrollProc(inst, proc, context);
}

KWAPI SpinnerInst *WINAPI SpinnerInst_SetOwnerHwnd(SpinnerInst *inst, HWND hwnd)
{
    // Unlike the fader and trackbar versions, this sets the window alone and leaves the owner as
    // it is.
    if (inst && inst->windowless)
        inst->window = hwnd;
    return inst;
}

KWAPI void WINAPI SpinnerInst_Move(SpinnerInst *inst, const RECT *rc)
{
    MoveInstChecked(inst, rc);
}

KWAPI void WINAPI SpinnerInst_Draw(SpinnerInst *inst, HDC hdc)
{
    if (inst && hdc)
        KwSpinner_Paint(inst, hdc, FALSE);
}

KWAPI LRESULT WINAPI SpinnerInst_Message(SpinnerInst *inst, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return InstMessage(inst, msg, wParam, lParam);
}

KWAPI int WINAPI SpinnerInst_DefScrollProc(SpinnerInst *inst, int code, int, int line, int page)
{
    if (!inst)
        return 0;
    // SB_LINEUP and SB_LINELEFT have the same value, so a horizontal spinner is stepped in
    // reverse: from 50 with a line of 1, left gives 49, while up in a vertical one gives 51.
    const int v = KwCtl_Step(code, inst->position, inst->minimum, inst->maximum, line, page, !inst->vertical, TRUE,
                             KwCtl_CtrlDown());
    return (int)SpinnerInst_Message(inst, KWCTL_SETPOS, 1, v);
}

KWAPI int WINAPI Spinner_DefScrollProc(LPARAM, WPARAM code, HWND hwnd, int line, int page, int value)
{
    if (!hwnd)
        return 0;
    const int c = (int)LOWORD(code);
    int v;
    // At the start and end of a press there is no step to work out, and the value passed in is set
    // as the position. For other codes that argument is ignored.
    if (c == SB_ENDSCROLL || c == KWCTL_SB_BEGIN) {
        v = value;
    } else {
        // Only a window handle is at hand, so the direction comes from the window style and not
        // from the instance.
        const BOOL vertical = (GetWindowLongW(hwnd, GWL_STYLE) & KWSPNS_VERTICAL) != 0;
        v = StepWindow(hwnd, c, line, page, !vertical, TRUE);
    }
    return (int)SendMessageW(hwnd, KWCTL_SETPOS, 1, v);
}

// ---- Windowless instances: fader

KWAPI int WINAPI FaderInst_GetSize(void)
{
    return KWCTL_FADER_SIZE;
}

KWAPI BOOL WINAPI FaderInst_Init(FaderInst *inst, DWORD dwStyle, const RECT *rc, HWND hwndHost, UINT id,
                                 FaderScrollProc proc, LPVOID context)
{
    return InitInst(inst, dwStyle, rc, hwndHost, id, proc, context);
}

KWAPI void WINAPI FaderInst_Deinit(FaderInst *inst)
{
    if (!inst)
        return;
    // Windowless faders are not covered by the window procedure's WM_DESTROY, so the host must
    // call this before it frees their memory.
    KwFader_Release(inst);
    KwCtl_ControllerForget(&g_kwFaderController, inst);
}

KWAPI UINT WINAPI FaderInst_SetId(FaderInst *inst, UINT id)
{
    return SetInstId(inst, id);
}

KWAPI void WINAPI FaderInst_SetScrollProc(FaderInst *inst, FaderScrollProc proc, LPVOID context)
{
    SetInstScrollProc(inst, proc, context);
}

KWAPI FaderInst *WINAPI FaderInst_SetOwnerHwnd(FaderInst *inst, HWND hwnd)
{
    return SetInstOwner(inst, hwnd);
}

KWAPI void WINAPI FaderInst_Move(FaderInst *inst, const RECT *rc)
{
    MoveInstChecked(inst, rc);
}

KWAPI void WINAPI FaderInst_Draw(FaderInst *inst, HDC hdc)
{
    if (inst && hdc)
        KwFader_Paint(inst, hdc, FALSE);
}

KWAPI void WINAPI FaderInst_DrawThumb(FaderInst *inst, HDC hdc)
{
    if (inst && hdc)
        KwFader_Paint(inst, hdc, TRUE);
}

KWAPI LRESULT WINAPI FaderInst_Message(FaderInst *inst, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return InstMessage(inst, msg, wParam, lParam);
}

KWAPI int WINAPI FaderInst_DefScrollProc(FaderInst *inst, int code, int, int line, int page)
{
    if (!inst)
        return 0;
    // Steps start from the first channel and run the same way in both directions, whereas the
    // spinner and trackbar are reversed when horizontal.
    const int v = KwCtl_Step(code, inst->values[0], inst->minimum, inst->maximum, line, page, FALSE, TRUE,
                             KwCtl_CtrlDown());
    return (int)FaderInst_Message(inst, KWCTL_SETPOS, 1, v);
}

KWAPI int WINAPI Fader_DefScrollProc(LPARAM, WPARAM code, HWND hwnd, int line, int page)
{
    if (!hwnd)
        return 0;
    // KWCTL_GETPOS answers with the first channel, so that is where the step starts.
    const int v = StepWindow(hwnd, (int)LOWORD(code), line, page, FALSE, TRUE);
    return (int)SendMessageW(hwnd, KWFAD_SETCHANNEL, MAKEWPARAM(1, 1), v);
}

// ---- Windowless instances: trackbar

KWAPI int WINAPI TrackbarInst_GetSize(void)
{
    return KWCTL_TRACKBAR_SIZE;
}

KWAPI BOOL WINAPI TrackbarInst_Init(TrackbarInst *inst, DWORD dwStyle, const RECT *rc, HWND hwndHost, UINT id,
                                    TrackbarScrollProc proc, LPVOID context)
{
    return InitInst(inst, dwStyle, rc, hwndHost, id, proc, context);
}

KWAPI UINT WINAPI TrackbarInst_SetId(TrackbarInst *inst, UINT id)
{
    return SetInstId(inst, id);
}

KWAPI TrackbarInst *WINAPI TrackbarInst_SetOwnerHwnd(TrackbarInst *inst, HWND hwnd)
{
    return SetInstOwner(inst, hwnd);
}

KWAPI void WINAPI TrackbarInst_Move(TrackbarInst *inst, const RECT *rc)
{
    MoveInstChecked(inst, rc);
}

KWAPI void WINAPI TrackbarInst_Draw(TrackbarInst *inst, HDC hdc)
{
    if (inst && hdc)
        KwTrackbar_Paint(inst, hdc, FALSE);
}

KWAPI void WINAPI TrackbarInst_DrawThumb(TrackbarInst *inst, HDC hdc)
{
    if (inst && hdc)
        KwTrackbar_Paint(inst, hdc, TRUE);
}

KWAPI LRESULT WINAPI TrackbarInst_Message(TrackbarInst *inst, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return InstMessage(inst, msg, wParam, lParam);
}

KWAPI int WINAPI TrackbarInst_DefScrollProc(TrackbarInst *inst, int code, int, int line, int page)
{
    if (!inst)
        return 0;
    // Unlike the other two controls, SB_TOP does not stop at zero: a vertical trackbar from -60 to
    // 12 goes straight to 12.
    const int v = KwCtl_Step(code, inst->position, inst->minimum, inst->maximum, line, page,
                             (inst->flags & KWCTLF_VERTICAL) == 0, FALSE, KwCtl_CtrlDown());
    return (int)TrackbarInst_Message(inst, KWCTL_SETPOS, 1, v);
}

KWAPI int WINAPI Trackbar_DefScrollProc(LPARAM, WPARAM code, HWND hwnd, int line, int page)
{
    if (!hwnd)
        return 0;
    const BOOL vertical = (GetWindowLongW(hwnd, GWL_STYLE) & KWTRKS_VERTICAL) != 0;
    const int v = StepWindow(hwnd, (int)LOWORD(code), line, page, !vertical, FALSE);
    return (int)SendMessageW(hwnd, KWCTL_SETPOS, 1, v);
}

// ---- Blocks of windowless instances

void KwCtl_CloneInstances(KwCtlKind kind, BYTE *block, UINT count, UINT stride)
{
    // The first instance must be set up already, as it is the pattern for the rest; a block of one
    // has nothing to copy.
    if (!block || count < 2)
        return;
    // Instances are copied as plain bytes, so the place of the id depends on the kind.
    const size_t idAt = kind == KWCTL_KIND_SPINNER ? offsetof(SpinnerInst, id)
                        : kind == KWCTL_KIND_FADER ? offsetof(FaderInst, id)
                                                   : offsetof(TrackbarInst, id);
    UINT id;
    memcpy(&id, block + idAt, sizeof id);
    // The copies share the first one's high word and carry their index in the low word: 0x00050000
    // gives 0x00050003 for k = 3. The first keeps its own id, and indexes repeat after 65,535.
    id &= 0xFFFF0000u;
    for (UINT k = 1; k < count; ++k) {
        BYTE *p = block + (size_t)k * stride;
        // A byte copy duplicates handles too, so a bitmap held by the first instance would be
        // named by every copy; the cloning belongs right after initialisation, before any is made.
        memcpy(p, block, stride);
        const UINT own = id | (k & 0xFFFFu);
        memcpy(p + idAt, &own, sizeof own);
    }
    BYTE *end = block + (size_t)count * stride;
    if (kind == KWCTL_KIND_FADER) {
        // Each copy inherits the flag that it uses the shared DC, so the user count grows by the
        // number of copies: 9 for a block of 10.
        if (((const FaderInst *)block)->flags & KWFADF_HOLDSDC)
            KwFader_AddDCUsers((int)(count - 1));
        // The memory may have held earlier instances that the controller state still names. The
        // range starts at the second instance, as the first went through this in CommonInit.
        KwCtl_ControllerForgetRange(&g_kwFaderController, block + stride, end);
    } else if (kind == KWCTL_KIND_TRACKBAR) {
        KwCtl_ControllerForgetRange(&g_kwTrackbarController, block + stride, end);
    }
}

void KwCtl_DeinitInstances(KwCtlKind kind, BYTE *block, UINT count, UINT stride)
{
    if (!block || kind == KWCTL_KIND_SPINNER)
        return;
    // A trackbar holds nothing to release, but a controller's state may still name one of them.
    if (kind == KWCTL_KIND_TRACKBAR) {
        KwCtl_ControllerForgetRange(&g_kwTrackbarController, block, block + (size_t)count * stride);
        return;
    }
    int released = 0;
    for (UINT k = 0; k < count; ++k) {
        FaderInst *f = (FaderInst *)(block + (size_t)k * stride);
        // A fader with the focus or a bitmap needs the full release. The others hold at most a use
        // of the shared DC, which is counted here and given back in one call: 256 idle faders cost
        // one update of the count.
        if ((f->flags & KWCTLF_FOCUS) || f->caretBitmap || f->cacheBitmap) {
            FaderInst_Deinit(f);
        } else if (f->flags & KWFADF_HOLDSDC) {
            // Clearing the flag keeps a later FaderInst_Deinit from giving the same use back
            // twice.
            f->flags &= ~KWFADF_HOLDSDC;
            ++released;
        }
    }
    KwFader_AddDCUsers(-released);
    // One pass over the whole block covers the faders that skipped FaderInst_Deinit.
    KwCtl_ControllerForgetRange(&g_kwFaderController, block, block + (size_t)count * stride);
}

// Trackbar: a slider with one thumb, as a window class and windowless inside other controls;
// optional tick marks, value bar and step arrows, and three ways to draw the thumb.
#include "controls/control_internal.h"

#include <commctrl.h>

namespace {

// Pressing the trackbar leaves the keyboard focus where it is when this bit is set.
const UINT kStyleNoFocus = 0x8u;
const UINT kStyleThumbField = 0x30u;
const UINT kStyleTrackField = 0x300u;
// A two-bit field compared as a whole: Layout hides the arrows just for the exact value 0x400, so
// 0x800 and 0xC00 both keep them.
const UINT kStyleArrowField = 0xC00u;
const UINT kStyleNoArrows = 0x400u;
const UINT kStyleTicks = 0x3000u;
// Part numbers double as scroll codes: 0 and 1 are the arrow halves (SB_LINEUP, SB_LINEDOWN), 2
// and 3 the track on either side of the thumb (SB_PAGEUP, SB_PAGEDOWN). Press and Timer send the
// pressed part as the code, so the numbers must keep matching.
const int kPartThumb = 5;

BOOL Vertical(const TrackbarInst *p)
{
    return (p->flags & KWCTLF_VERTICAL) != 0;
}

bool Compact(const TrackbarInst *p)
{
    return (p->flags & KWTRKF_COMPACT) != 0;
}

bool HasLists(const TrackbarInst *p)
{
    return p->imageLists[0] || p->imageLists[1] || p->imageLists[2];
}

// Guards the hit test, the keys and the wheel. Layout sets KWTRKF_NOTHUMB when the rectangle is
// too small, so a trackbar squeezed that far stops reacting until a later layout finds room.
bool Inert(const TrackbarInst *p)
{
    return (p->flags & (KWCTLF_DISABLED | KWTRKF_NOTHUMB)) != 0;
}

// A windowed trackbar repaints at once through UpdateWindow, so the thumb keeps up with a drag. A
// windowless one marks just its own rectangle in the host's window and leaves the painting to the
// host's next WM_PAINT.
void Invalidate(TrackbarInst *p, BOOL erase = FALSE)
{
    if (!p->window || (p->flags & KWTRKF_NOINVALIDATE))
        return;
    InvalidateRect(p->window, (p->flags & KWCTLF_WINDOWLESS) ? &p->rect : nullptr, erase);
    if (!(p->flags & KWCTLF_WINDOWLESS))
        UpdateWindow(p->window);
}

// Reports to the owner and moves nothing itself. Line and page codes go out with value 0, and
// position stays as it is unless the callback changes it, so callers must reread the instance's
// state afterwards.
void Scroll(TrackbarInst *p, int code, int value)
{
    if (p->scrollProc)
        p->scrollProc(p, p->id, p->scrollContext, code, value);
}

void ControllerScroll(void *inst, int code)
{
    TrackbarInst *p = (TrackbarInst *)inst;
    Scroll(p, code, p->position);
}

// Moves the thumb without a scroll callback; a controller that wants the owner told calls
// ControllerScroll as well.
void ControllerApply(void *inst, int value, BOOL redraw, int strength)
{
    KwTrackbar_ApplyPosition((TrackbarInst *)inst, value, redraw, strength);
}

void ControllerReapply(void *inst, BOOL redraw, int strength)
{
    TrackbarInst *p = (TrackbarInst *)inst;
    KwTrackbar_ApplyPosition(p, p->position, redraw, strength);
}

int Inset(const TrackbarInst *p)
{
    return Vertical(p) ? p->trackInsetY : p->trackInsetX;
}

// The thumb's centre along the axis for a value.
int Pixel(const TrackbarInst *p, int value)
{
    const int p0 = KwCtl_ValueToPixel(KwTrackbar_Scale(p), value, p->trackLength, FALSE);
    // Vertical trackbars measure up from the bottom, so larger values lie higher. With an inset of
    // 2 and p0 = 30, a track starting at left = 4 gives 36, and a vertical one ending at bottom =
    // 104 gives 72.
    return Vertical(p) ? p->trackRect.bottom - Inset(p) - p0 : p->trackRect.left + Inset(p) + p0;
}

// The reverse of Pixel. Here the distance is taken from the top or left end in both orientations,
// and the vertical flip is left to KwCtl_PixelToValue through its last argument.
int PixelToValue(const TrackbarInst *p, int c)
{
    const int start = (Vertical(p) ? p->trackRect.top : p->trackRect.left) + Inset(p);
    return KwCtl_PixelToValue(KwTrackbar_Scale(p), c - start, p->trackLength, Vertical(p));
}

// Page Up and Up mean "towards the maximum". That is SB_PAGEUP or SB_LINEUP on a vertical
// trackbar, whose maximum is at the top, but the DOWN codes on a horizontal one, where they point
// right. Returns -1 for other keys, which KeyDown then passes to the owner.
int KeyCode(const TrackbarInst *p, WPARAM key)
{
    const BOOL v = Vertical(p);
    switch (key) {
    case VK_PRIOR: return v ? SB_PAGEUP : SB_PAGEDOWN;
    case VK_NEXT: return v ? SB_PAGEDOWN : SB_PAGEUP;
    case VK_END: return SB_BOTTOM;
    case VK_HOME: return SB_TOP;
    case VK_LEFT: case VK_F3: return SB_LINEUP;
    case VK_RIGHT: case VK_F9: return SB_LINEDOWN;
    case VK_UP: return v ? SB_LINEUP : SB_LINEDOWN;
    case VK_DOWN: return v ? SB_LINEDOWN : SB_LINEUP;
    }
    return -1;
}

// Returns kPartThumb, 0 or 1 for an arrow half, a page code for the track, or -1. The thumb must
// be tested first because it lies over the track.
int HitTest(const TrackbarInst *p, int x, int y)
{
    if (Inert(p))
        return -1;
    const POINT pt = {x, y};
    if (PtInRect(&p->thumbRect, pt))
        return kPartThumb;
    if (!(p->flags & KWTRKF_NOARROWS) && PtInRect(&p->arrowRect, pt)) {
        // The middle pixel belongs to the second half: with left = 80 and right = 100, x = 89
        // gives 0 and x = 90 gives 1.
        const RECT &a = p->arrowRect;
        if (Vertical(p))
            return y >= (a.top + a.bottom) / 2 ? 1 : 0;
        return x >= (a.left + a.right) / 2 ? 1 : 0;
    }
    // A point on the thumb has already been answered, so comparing with one thumb edge is enough.
    // With the thumb at 40 to 52, x = 60 pages down and x = 30 pages up.
    if (PtInRect(&p->trackRect, pt))
        return (Vertical(p) ? y >= p->thumbRect.top : x >= p->thumbRect.left) ? SB_PAGEDOWN : SB_PAGEUP;
    return -1;
}

// Shows at most one arrow as pressed. A part other than 0 or 1, such as -1 or a page code, clears
// both.
void MarkArrow(TrackbarInst *p, int part)
{
    p->flags &= ~(KWTRKF_ARROW1 | KWTRKF_ARROW2);
    if (part != 0 && part != 1)
        return;
    // First arrow: the top one, or the right one of a horizontal trackbar.
    const bool first = Vertical(p) ? part == 0 : part == 1;
    p->flags |= first ? KWTRKF_ARROW1 : KWTRKF_ARROW2;
}

void Notify(TrackbarInst *p, int code)
{
    if (p->flags & KWTRKF_NOTIFY)
        KwCtl_SendCommand(p->owner, p->window, p->id, code);
}

// HideCaret calls add up, so the one hide in Press needs exactly one show in Release; an extra
// hide would leave the caret invisible. Without the focus there is no caret of ours to touch.
void ShowThumbCaret(TrackbarInst *p, bool show)
{
    if (!(p->flags & KWCTLF_FOCUS))
        return;
    if (show)
        ShowCaret(p->window);
    else
        HideCaret(p->window);
}

// Ends a press on any part, and does nothing without one, so a button-up after a cancelled press
// is harmless. With escape the value from before the press comes back and no KWCTLC_BUTTONUP goes
// out; otherwise the value reached is kept.
void Release(TrackbarInst *p, bool escape)
{
    const int part = p->pressedPart;
    if (part == -1)
        return;
    // Over before the capture goes: the change of capture that releasing it sends finds no press.
    p->pressedPart = -1;
    // lastValue is restored too because the SB_THUMBPOSITION below reports it: the owner hears the
    // old value again and can undo what it did while tracking.
    if (escape)
        p->position = p->lastValue = p->pressValue;
    KwCtl_ReleaseCapture(p->window);
    p->flags &= ~(KWTRKF_FINE | KWTRKF_FINEREQ);
    if (part == kPartThumb)
        Scroll(p, SB_THUMBPOSITION, p->lastValue);
    KwCtl_StopRepeat(p->window, &p->timer);
    Scroll(p, SB_ENDSCROLL, 0);
    ShowThumbCaret(p, true);
    p->flags &= ~(KWTRKF_ARROW1 | KWTRKF_ARROW2);
    // Runs after the callbacks, so a position they have set is the one placed and drawn. It also
    // redraws the arrow that was just unmarked.
    KwTrackbar_ApplyPosition(p, p->position, TRUE, 10000);
    if (!escape)
        Notify(p, KWCTLC_BUTTONUP);
}

// atPress: the press point itself, which always reports the value (even one equal to the -1 that
// marks "nothing sent yet").
void DragThumb(TrackbarInst *p, int x, int y, WPARAM keys, bool atPress = false)
{
    const BOOL v = Vertical(p);
    const int c = v ? y : x;
    const int last = v ? p->lastY : p->lastX;
    // Distance from the press point to the thumb's centre, kept for the whole drag so that the
    // thumb does not jump under the cursor. Pressed at 97 with the centre at 100, the offset is 3,
    // and a move to 107 puts the centre at 110.
    const int offset = v ? p->thumbOffsetY : p->thumbOffsetX;
    int value = p->position;
    POINT at = {x, y};
    if (keys & (MK_CONTROL | MK_RBUTTON))
        p->flags |= KWTRKF_FINEREQ | KWTRKF_FINE;
    else
        p->flags &= ~(KWTRKF_FINEREQ | KWTRKF_FINE);
    // Without movement along the axis the value stays as it is. Where several values share a
    // pixel, converting the pixel back could otherwise change the position on a mere click.
    if (c != last) {
        if (p->flags & KWTRKF_FINE) {
            const int delta = c - last;
            // Fine dragging counts in values, not pixels: half the movement, rounded away from
            // zero. 1 pixel gives 1, 3 give 2, 4 give 2 and -3 give -2, so the smallest move still
            // has an effect.
            const long long step = delta > 0 ? (delta + 1) / 2 : (delta - 1) / 2;
            // Downward movement lowers a vertical value, hence the minus. The sum is made in 64
            // bits and limited to the int range before the cast, since a position near either end
            // of that range could overflow.
            long long nv = v ? p->position - step : p->position + step;
            if (nv > 0x7FFFFFFF)
                nv = 0x7FFFFFFF;
            if (nv < -0x7FFFFFFFLL - 1)
                nv = -0x7FFFFFFFLL - 1;
            value = KwCtl_Clamp((int)nv, p->minimum, p->maximum);
            // The thumb moves more slowly or quickly than the mouse in fine mode, so the cursor is
            // put back on the spot of the thumb it holds. At a limit the value does not change and
            // the cursor is left alone.
            if (value != p->position) {
                const int axis = Pixel(p, value) - offset;
                const RECT &t = p->thumbRect;
                if (v) {
                    at.y = axis;
                    at.x = at.x < t.left ? t.left : at.x >= t.right ? t.right - 1 : at.x;
                } else {
                    at.x = axis;
                    // Across the axis the cursor is kept inside the thumb. The bottom edge of a
                    // RECT lies outside it, so the last allowed row is bottom - 1.
                    at.y = at.y < t.top ? t.top : at.y >= t.bottom ? t.bottom - 1 : at.y;
                }
                POINT screen = at;
                ClientToScreen(p->window, &screen);
                // MouseMove ignores moves that arrive while this flag is set. A move for the warp
                // that comes later is measured from the point stored in lastX and lastY below, so
                // it finds no distance if the cursor landed there.
                p->flags |= KWTRKF_WARP;
                SetCursorPos(screen.x, screen.y);
                p->flags &= ~KWTRKF_WARP;
            }
        } else {
            value = PixelToValue(p, c + offset);
        }
    }
    p->lastX = at.x;
    p->lastY = at.y;
    p->messageTime = GetMessageTime();
    if (value != p->lastValue || atPress) {
        p->lastValue = value;
        KwTrackbar_ApplyPosition(p, value, TRUE, 10000);
        // Sends the position after ApplyPosition has limited it to the range, not the raw value.
        Scroll(p, SB_THUMBTRACK, p->position);
    }
}

// Drags the thumb, or tracks whether the cursor is still over the pressed arrow or track part.
// Without a press, moves are ignored.
LRESULT MouseMove(TrackbarInst *p, int x, int y, WPARAM keys)
{
    if ((p->flags & KWTRKF_WARP) || p->pressedPart == -1)
        return 0;
    // The button came up where the control did not hear of it: the press is lost, as to Escape.
    if (!(keys & MK_LBUTTON)) {
        Release(p, true);
        return 0;
    }
    if (p->pressedPart == kPartThumb) {
        DragThumb(p, x, y, keys);
        return 0;
    }
    const DWORD before = p->flags & (KWTRKF_ARROW1 | KWTRKF_ARROW2);
    const int part = HitTest(p, x, y);
    // Sliding off the pressed arrow lets it pop up, and sliding back presses it again; the press
    // itself goes on. Comparing the flags first avoids a repaint on every move.
    MarkArrow(p, part == p->pressedPart ? part : -1);
    if ((p->flags & (KWTRKF_ARROW1 | KWTRKF_ARROW2)) != before)
        Invalidate(p);
    return 0;
}

LRESULT Press(TrackbarInst *p, UINT msg, int x, int y, WPARAM keys)
{
    // A double click on the thumb returns to the default value and begins no press, so the
    // button-up that follows finds nothing to release. Elsewhere it counts as an ordinary press,
    // so quick clicks on an arrow each make a step.
    if (msg == WM_LBUTTONDBLCLK && HitTest(p, x, y) == kPartThumb) {
        KwTrackbar_ApplyPosition(p, p->defaultValue, TRUE, 10000);
        Scroll(p, SB_THUMBPOSITION, p->position);
        return 0;
    }
    if (!(p->style & kStyleNoFocus) && p->window)
        SetFocus(p->window);
    // The owner may run a message loop while it hears of the press (a message box) in which the
    // button comes up: then no press is left to begin.
    const bool down = GetKeyState(VK_LBUTTON) < 0;
    Notify(p, KWCTLC_BUTTONDOWN);
    // The button must have been down before the call for its absence to mean anything: a press
    // message sent by code with no button held is still carried out.
    if (down && GetKeyState(VK_LBUTTON) >= 0)
        return 0;
    // Tested after the notification, because the owner may have moved the thumb or disabled the
    // trackbar in it.
    const int part = HitTest(p, x, y);
    if (part == -1)
        return 0;
    p->pressValue = p->position;
    if (part == kPartThumb) {
        const int pix = Pixel(p, p->position);
        p->thumbOffsetX = pix - x;
        p->thumbOffsetY = pix - y;
        p->lastX = x;
        p->lastY = y;
    }
    ShowThumbCaret(p, false);
    // Taken while pressedPart is still -1, so a change of capture reported to this window by the
    // call finds no press to end.
    SetCapture(p->window);
    p->pressedPart = part;
    p->lastValue = -1;
    Scroll(p, KWCTL_SB_BEGIN, 0);
    // The owner may have let another window take the mouse meanwhile (a message box): that ended
    // the press, and nothing may drag or repeat now.
    if (p->pressedPart != part)
        return 0;
    MarkArrow(p, part);
    Invalidate(p);
    if (part == kPartThumb) {
        DragThumb(p, x, y, keys, true);
        return 0;
    }
    // Started before the first step is sent: if the callback ends the press, Release can stop the
    // timer. The first step goes out at once and Timer sends the others.
    p->timer = KwCtl_StartRepeat(p->window);
    Scroll(p, part, 0);
    return 0;
}

// Another window took the mouse (a message box, a menu, the task switcher): the press ends as
// Escape ends it, and nothing more is stored.
LRESULT CaptureChanged(TrackbarInst *p, HWND to)
{
    // Capture passing to the same window does not count as a loss.
    if (to != p->window)
        Release(p, true);
    return 0;
}

// Repeats the pressed arrow or page step. The thumb has no repeat, as it reports its moves through
// DragThumb.
LRESULT Timer(TrackbarInst *p, WPARAM id, BOOL windowed)
{
    if (id != KWCTL_REPEAT_TIMER || p->pressedPart == -1 || p->pressedPart == kPartThumb)
        return 0;
    if (!windowed && GetCapture() != p->window)
        return 0;
    const POINT pt = KwCtl_CursorInWindow(p->window);
    // Tested afresh on each tick, so paging stops by itself once the thumb reaches the cursor: a
    // press at x = 60 sends SB_PAGEDOWN until the thumb covers 60, when the hit becomes
    // kPartThumb. Leaving the pressed part pauses the repeat.
    if (HitTest(p, pt.x, pt.y) == p->pressedPart)
        Scroll(p, p->pressedPart, 0);
    return 0;
}

LRESULT KeyDown(TrackbarInst *p, WPARAM key, LPARAM keyData)
{
    if (Inert(p))
        return 0;
    // During a press the keys are swallowed, so they cannot move the thumb against the mouse;
    // Escape alone acts, and cancels.
    if (p->pressedPart != -1) {
        if (key == VK_ESCAPE)
            Release(p, true);
        return 0;
    }
    if (key == VK_CLEAR || (key >= VK_NUMPAD0 && key <= VK_NUMPAD9))
        return 0;
    if (key >= '0' && key <= '9') {
        // ApplyPosition does not call the owner, so the jump is reported separately, with the
        // position as stored.
        KwTrackbar_ApplyPosition(p, KwCtl_DigitValue(p->minimum, p->maximum, (int)(key - '0')), TRUE, 10000);
        Scroll(p, SB_THUMBPOSITION, p->position);
        return 0;
    }
    const int code = KeyCode(p, key);
    if (code < 0)
        KwCtl_SendKeyNotify(p->owner, p->window, p->id, key, keyData);
    else
        Scroll(p, code, 0);
    return 0;
}

LRESULT KeyUp(TrackbarInst *p, WPARAM key)
{
    if (Inert(p))
        return 0;
    // The virtual-key codes from VK_PRIOR to VK_DOWN are contiguous and cover the paging, Home,
    // End and arrow keys. With F3 and F9 these are the keys KeyCode translates, so each gets its
    // closing SB_ENDSCROLL.
    if ((key >= VK_PRIOR && key <= VK_DOWN) || key == VK_F3 || key == VK_F9)
        Scroll(p, SB_ENDSCROLL, 0);
    return 0;
}

LRESULT Wheel(TrackbarInst *p, WPARAM wParam)
{
    if (Inert(p))
        return 105;
    const int delta = (short)HIWORD(wParam);
    // One step for each full notch of 120: a delta of -240 sends two steps down, followed by a
    // single SB_ENDSCROLL.
    const int count = (delta < 0 ? -delta : delta) / WHEEL_DELTA;
    const BOOL ctrl = (LOWORD(wParam) & MK_CONTROL) != 0;
    // Rolling forward goes towards the maximum, with the codes swapped between orientations as in
    // KeyCode. Ctrl turns page steps into line steps.
    const int up = Vertical(p) ? (ctrl ? SB_LINEUP : SB_PAGEUP) : (ctrl ? SB_LINEDOWN : SB_PAGEDOWN);
    const int down = Vertical(p) ? (ctrl ? SB_LINEDOWN : SB_PAGEDOWN) : (ctrl ? SB_LINEUP : SB_PAGEUP);
    for (int i = 0; i < count; ++i)
        Scroll(p, delta >= 0 ? up : down, 0);
    Scroll(p, SB_ENDSCROLL, 0);
    return 105;
}

RECT CaretRect(const TrackbarInst *p)
{
    RECT r = p->thumbRect;
    InflateRect(&r, -p->caretInsetX, -p->caretInsetY);
    return r;
}

LRESULT Focus(TrackbarInst *p, UINT msg, BOOL windowed)
{
    KwCtl_FocusMessage(KwTrackbar_ControllerTarget(p), msg, KWTRKF_NOTIFY, windowed);
    if (msg == WM_SETFOCUS) {
        const RECT r = CaretRect(p);
        // The bitmap value 1 asks Windows for a grey caret, sized here to the thumb less its
        // insets, which serves as the focus mark. A new caret is hidden until ShowCaret.
        CreateCaret(p->window, (HBITMAP)1, r.right - r.left, r.bottom - r.top);
        SetCaretPos(r.left, r.top);
        ShowCaret(p->window);
    } else {
        DestroyCaret();
    }
    return 0;
}

// Bit 0 of lParam switches the option, and a nonzero wParam asks for a redraw. Returns the new
// state as -1 or 0.
LRESULT ValueBarMsg(TrackbarInst *p, UINT bit, WPARAM wParam, LPARAM lParam)
{
    if (lParam & 1)
        p->flags |= bit;
    else
        p->flags &= ~bit;
    if (wParam && p->window && !(p->flags & KWTRKF_NOINVALIDATE))
        InvalidateRect(p->window, (p->flags & KWCTLF_WINDOWLESS) ? &p->rect : nullptr, TRUE);
    return (p->flags & bit) ? -1 : 0;
}

// ---- Painting

void Fill(HDC hdc, int l, int t, int r, int b, int colour)
{
    KwCtl_Fill(hdc, l, t, r, b, colour);
}

void Ticks(TrackbarInst *p, HDC hdc)
{
    if (p->flags & KWTRKF_NOTICKS)
        return;
    const BOOL v = Vertical(p);
    const RECT &tr = p->trackRect;
    const int inset = Inset(p), off = p->crossOffset;
    int m;
    // The middle tick marks zero when zero lies strictly inside the range, as in -10 to 10; for 0
    // to 100 it marks the middle of the track.
    if (p->minimum < 0 && 0 < p->maximum)
        m = Pixel(p, 0) + 1;
    else
        m = v ? tr.top + (tr.bottom - tr.top) / 2 : tr.left + (tr.right - tr.left) / 2;
    int at[3];
    if (v) {
        at[0] = tr.top + inset - 1;
        at[1] = m;
        at[2] = tr.bottom - inset - 1;
    } else {
        at[0] = tr.left + inset - 1;
        at[1] = m - 1;
        at[2] = tr.right - inset - 1;
    }
    const int nearStart = (v ? p->rect.left : p->rect.top) - 1;
    const int farStart = (v ? tr.right : tr.bottom) + ((p->style & kStyleTrackField) == 0x100 ? 1 : 0);
    // Three ticks on both sides of the track, each a dark line with a light one beside it, which
    // makes them look engraved.
    for (int i = 0; i < 3; ++i)
        for (int side = 0; side < 2; ++side) {
            const int s = side == 0 ? nearStart : farStart;
            if (v) {
                Fill(hdc, s, at[i], s + off, at[i] + 1, COLOR_WINDOWFRAME);
                Fill(hdc, s, at[i] + 1, s + off, at[i] + 2, COLOR_BTNHIGHLIGHT);
            } else {
                Fill(hdc, at[i], s, at[i] + 1, s + off, COLOR_WINDOWFRAME);
                Fill(hdc, at[i] + 1, s, at[i] + 2, s + off, COLOR_BTNHIGHLIGHT);
            }
        }
}

void Track(TrackbarInst *p, HDC hdc)
{
    if (p->flags & KWTRKF_NOTRACK)
        return;
    const BOOL v = Vertical(p);
    const RECT tr = p->trackRect;
    RECT inner = tr;
    InflateRect(&inner, -p->trackInsetX, -p->trackInsetY);
    if (Compact(p)) {
        Fill(hdc, inner.left, inner.top, inner.right, inner.bottom, COLOR_BTNFACE);
        // The bar is drawn between the fill and the sunken edge, so the edge stays on top. A
        // vertical trackbar fills from the thumb down to the minimum; KWTRKF_BARDEFAULT matters to
        // horizontal ones.
        if (p->flags & KWTRKF_SHOWBAR) {
            const COLORREF bar = KwCtl_Mean(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT));
            const int pix = Pixel(p, p->position);
            if (v) {
                KwCtl_FillColour(hdc, inner.left, pix, inner.right, inner.bottom, bar);
            } else if (p->flags & KWTRKF_BARDEFAULT) {
                const int d = Pixel(p, p->defaultValue);
                // The ends are ordered because the thumb may be on either side of the default:
                // with the default at 50 and the thumb at 30, the bar covers 30 to 50.
                KwCtl_FillColour(hdc, d < pix ? d : pix, inner.top, d < pix ? pix : d, inner.bottom, bar);
            } else {
                KwCtl_FillColour(hdc, inner.left, inner.top, pix, inner.bottom, bar);
            }
        }
        KwCtl_DrawSunkenEdge(hdc, tr);
        return;
    }
    KwCtl_DrawTrack(hdc, tr, inner, v, (p->flags & KWTRKF_TRUECOLOUR) != 0,
                    (p->style & kStyleTrackField) == 0x100);
}

void Thumb(TrackbarInst *p, HDC hdc)
{
    if (p->flags & KWTRKF_NOTHUMB)
        return;
    const RECT &t = p->thumbRect;
    // Image lists take precedence over a bitmap, and a bitmap over the drawn face. The disabled
    // list wins over the pressed one, and a press on any part selects the pressed one. If the
    // chosen list is null, no thumb is drawn.
    if (HasLists(p)) {
        HIMAGELIST list = (p->flags & KWCTLF_DISABLED) ? p->imageLists[2]
                          : p->pressedPart != -1       ? p->imageLists[1]
                                                       : p->imageLists[0];
        if (list)
            ImageList_Draw(list, Vertical(p) ? 0 : 1, hdc, t.left, t.top, ILD_TRANSPARENT);
        return;
    }
    if (p->thumbBitmap) {
        HDC mem = CreateCompatibleDC(hdc);
        if (!mem)
            return;
        const int w = t.right - t.left, h = t.bottom - t.top;
        if (p->thumbMask) {
            HGDIOBJ old = SelectObject(mem, p->thumbMask);
            // A monochrome mask takes its colours from the target DC: 0 bits become black and 1
            // bits white. The AND then clears the thumb's shape and keeps the rest, and the XOR
            // puts the bitmap into the cleared area. The old colours are restored because later
            // painting uses the same DC.
            const COLORREF text = SetTextColor(hdc, RGB(0, 0, 0)), bk = SetBkColor(hdc, RGB(255, 255, 255));
            BitBlt(hdc, t.left, t.top, w, h, mem, 0, 0, SRCAND);
            SetTextColor(hdc, text);
            SetBkColor(hdc, bk);
            SelectObject(mem, p->thumbBitmap);
            BitBlt(hdc, t.left, t.top, w, h, mem, 0, 0, SRCINVERT);
            SelectObject(mem, old);
        } else {
            HGDIOBJ old = SelectObject(mem, p->thumbBitmap);
            BitBlt(hdc, t.left, t.top, w, h, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
        }
        DeleteDC(mem);
        return;
    }
    if (!(p->flags & KWCTLF_DISABLED))
        KwCtl_DrawThumbFace(hdc, t, (p->flags & KWTRKF_TRUECOLOUR) != 0);
}

void Arrows(TrackbarInst *p, HDC hdc)
{
    if (p->flags & KWTRKF_NOARROWS)
        return;
    const BOOL v = Vertical(p);
    const RECT &a = p->arrowRect;
    const bool compact = Compact(p);
    // Halves along the axis; outside the compact look they share one pixel.
    RECT lo = a, hi = a;
    // For a vertical arrow box from 0 to 19 the middle is 9: the classic halves are 0 to 10 and 9
    // to 19, sharing row 9, while the compact ones meet at 9.
    if (v) {
        const int mid = (a.top + a.bottom) / 2;
        lo.bottom = mid + (compact ? 0 : 1);
        hi.top = mid;
    } else {
        const int mid = (a.left + a.right) / 2;
        lo.right = mid + (compact ? 0 : 1);
        hi.left = mid;
    }
    // lo is the top half (first) or the left half (second) of a horizontal trackbar.
    const RECT *halves[2] = {&lo, &hi};
    const BOOL enabled = !(p->flags & KWCTLF_DISABLED);
    for (int i = 0; i < 2; ++i) {
        // Must agree with the mapping in MarkArrow, or a press would sink the wrong arrow.
        const bool first = v ? i == 0 : i == 1;
        const BOOL pressed = (p->flags & (first ? KWTRKF_ARROW1 : KWTRKF_ARROW2)) != 0;
        RECT r = *halves[i];
        if (compact)
            DrawEdge(hdc, &r, pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
        else
            KwCtl_DrawClassicButton(hdc, r, pressed, TRUE);
        RECT g = r;
        g.right -= compact ? 2 : 1;
        g.bottom -= 1;
        if (pressed)
            OffsetRect(&g, 1, 1);
        const int dir = v ? (first ? 0 : 1) : (first ? 2 : 3);
        KwCtl_DrawArrowGlyph(hdc, dir, g, 3, 2, enabled);
    }
}

void Draw(TrackbarInst *p, HDC hdc, BOOL thumbOnly)
{
    if (thumbOnly) {
        Thumb(p, hdc);
        return;
    }
    // The thumb comes after the track because it lies over it.
    Ticks(p, hdc);
    Track(p, hdc);
    Thumb(p, hdc);
    Arrows(p, hdc);
}

}  // namespace

// Position, scale and default are copies from the moment of the call, while flags points into the
// instance. Build a new target for each use rather than keep one.
KwCtlControllerTarget KwTrackbar_ControllerTarget(TrackbarInst *p)
{
    KwCtlControllerTarget t = {};
    t.cls = &g_kwTrackbarController;
    t.inst = p;
    t.flags = &p->flags;
    t.vertical = Vertical(p);
    t.scale = KwTrackbar_Scale(p);
    t.defaultValue = p->defaultValue;
    t.position = p->position;
    t.apply = ControllerApply;
    t.reapply = ControllerReapply;
    t.scroll = ControllerScroll;
    t.owner = p->owner;
    t.window = p->window;
    t.id = p->id;
    t.toldOfEnd = !(p->flags & KWCTLF_WINDOWLESS);   // a windowless trackbar has no Deinit
    return t;
}

void KwTrackbar_Setup(TrackbarInst *p)
{
    if (p->style & KWTRKS_VERTICAL)
        p->flags |= KWCTLF_VERTICAL;
    if (p->style & KWTRKS_NOTIFY)
        p->flags |= KWTRKF_NOTIFY;
    if (p->style & KWTRKS_NOINVALIDATE)
        p->flags |= KWTRKF_NOINVALIDATE;
    if (p->style & WS_DISABLED)
        p->flags |= KWCTLF_DISABLED;
    if (KwCtl_TrueColour())
        p->flags |= KWTRKF_TRUECOLOUR;
    p->storedWord = GetSysColor(COLOR_BTNFACE);
    // Every trackbar starts in the compact look, without step arrows unless the style asks.
    p->flags |= KWTRKF_COMPACT | KWTRKF_SHOWBAR;
    // Saved before the look is forced below, so that TrackbarInst_SetThumbBitmap can return to
    // what the creator asked for.
    p->creationStyle = p->style;
    p->creationNoArrows = (p->flags & KWTRKF_NOARROWS) ? -1 : 0;
    // Setting this bit hides the arrows unless the other bit of the field is set: 0 becomes 0x400,
    // which Layout reads as no arrows, but 0x800 becomes 0xC00, which keeps them.
    p->style |= kStyleNoArrows;
    p->flags |= KWTRKF_NOARROWS;
    p->caretInsetX = p->caretInsetY = 2;
    KwTrackbar_Layout(p);
}

// Works out every rectangle from rect, the style and the thumb size, then places the thumb. Call
// it after any of these change; it does not redraw, so the caller must invalidate.
void KwTrackbar_Layout(TrackbarInst *p)
{
    const BOOL v = Vertical(p);
    const bool compact = Compact(p);
    RECT r = p->rect;
    if (HasLists(p)) {
        const int want = v ? p->imageValues[0] : p->imageValues[3];
        const int cross = v ? r.right - r.left : r.bottom - r.top;
        if (want > 0 && want < cross) {
            // Narrows the control to the image's size across the axis and centres it: a height of
            // 40 with want = 24 moves the top down by 8. The result is stored in rect, and a
            // second layout changes nothing because want then equals cross.
            const int start = (v ? r.left : r.top) + (cross - want) / 2;
            if (v) {
                r.left = start;
                r.right = start + want;
            } else {
                r.top = start;
                r.bottom = start + want;
            }
            p->rect = r;
        }
    }
    p->caretInsetX = p->caretInsetY = 2;
    if (!p->thumbBitmap && !HasLists(p))
        p->thumbSize = compact ? 12 : (p->style & kStyleThumbField) == 0x10 ? 8 : 10;
    int inset;
    KwCtl_TrackShape(compact, (p->style & kStyleTrackField) == 0x100, &p->trackThickness, &inset);
    p->trackInsetX = p->trackInsetY = inset;
    // Margin between the control's end and the track, so that the thumb fits at both limits. With
    // thumbSize 12 and an inset of 2, h is 4; the minimum's centre lies at 4 + 2 = 6, and the
    // thumb starts 6 before it, at the very edge.
    const int h = (int)((unsigned)(p->thumbSize + 1) / 2u) - inset;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int along = v ? height : width, cross = v ? width : height;
    // These flags are derived anew each time, so parts hidden for lack of room return when the
    // control grows.
    p->flags &= ~(KWTRKF_NOARROWS | KWTRKF_NOTICKS | KWTRKF_NOTRACK | KWTRKF_NOTHUMB);
    if (along < p->thumbSize + 2 * h || cross < p->trackThickness) {
        p->flags |= KWTRKF_NOARROWS | KWTRKF_NOTICKS | KWTRKF_NOTRACK | KWTRKF_NOTHUMB;
        p->trackLength = 0;
        SetRectEmpty(&p->thumbRect);
        SetRectEmpty(&p->arrowRect);
        return;
    }
    if ((p->style & kStyleArrowField) == kStyleNoArrows)
        p->flags |= KWTRKF_NOARROWS;
    if (!(p->style & kStyleTicks))
        p->flags |= KWTRKF_NOTICKS;

    // Gives the thumb its extent across the axis; ApplyPosition at the end overwrites the two
    // edges along it.
    p->thumbRect = r;
    // The compact thumb is at most 18 pixels across and centred: in a height of 30 it starts 6
    // below the top.
    if (compact && !HasLists(p) && cross > 18) {
        const int start = (v ? r.left : r.top) + (cross - 18) / 2;
        if (v) {
            p->thumbRect.left = start;
            p->thumbRect.right = start + 18;
        } else {
            p->thumbRect.top = start;
            p->thumbRect.bottom = start + 18;
        }
    }
    SetRectEmpty(&p->arrowRect);
    const bool arrows = !(p->flags & KWTRKF_NOARROWS);
    if (v) {
        p->crossOffset = (width - p->trackThickness) / 2;
        p->trackRect = {r.left + p->crossOffset, r.top + h, r.right - p->crossOffset, r.bottom - h};
        if (arrows) {
            p->arrowRect = {p->trackRect.left - 1, r.bottom - 19, p->trackRect.right + 1, r.bottom};
            p->trackRect.bottom -= 19;
        }
        p->trackLength = p->trackRect.bottom - p->trackRect.top - 2 * inset;
    } else {
        p->crossOffset = (height - p->trackThickness) / 2;
        p->trackRect = {r.left + h, r.top + p->crossOffset, r.right - h, r.bottom - p->crossOffset};
        if (arrows) {
            // The track gives up the arrows' width but keeps its margin h, so adding h back gives
            // the arrows' left edge, 20 or 19 pixels before the right end.
            p->trackRect.right -= compact ? 20 : 19;
            int ah = compact ? 12 : 11;
            if (height < ah)
                ah = height;
            const int top = r.top + (height - ah) / 2;
            p->arrowRect = {p->trackRect.right + h, top, r.right, top + ah};
        }
        p->trackLength = p->trackRect.right - p->trackRect.left - 2 * inset;
    }
    // Happens when the arrows take more than the room left; a length of 0 keeps a negative scale
    // out of the conversions.
    if (p->trackLength < 0)
        p->trackLength = 0;
    KwTrackbar_ApplyPosition(p, p->position, FALSE, 10000);
}

// Limits and stores the value and moves the thumb to it. It sends no scroll callback, so an owner
// may use it while handling one.
void KwTrackbar_ApplyPosition(TrackbarInst *p, int value, BOOL redraw, int strength)
{
    p->position = KwCtl_Clamp(value, p->minimum, p->maximum);
    const BOOL v = Vertical(p);
    if (!(p->flags & KWTRKF_NOTHUMB)) {
        const int c = Pixel(p, p->position);
        // Matches the rounding used for h in Layout. A centre of 36 with size 12 gives 30 to 42;
        // size 11 gives 30 to 41.
        const int start = c - (p->thumbSize + 1) / 2;
        if (v) {
            p->thumbRect.top = start;
            p->thumbRect.bottom = start + p->thumbSize;
        } else {
            p->thumbRect.left = start;
            p->thumbRect.right = start + p->thumbSize;
        }
    }
    KwCtl_UpdateSpring(&g_kwTrackbarController, p, p->flags, v, KwTrackbar_Scale(p), p->position, strength);
    if (redraw)
        Invalidate(p);
}

void KwTrackbar_Paint(TrackbarInst *p, HDC hdc, BOOL thumbOnly)
{
    // Windowless: host coordinates; windowed: client coordinates (the rectangle is the client's).
    Draw(p, hdc, thumbOnly);
}

void KwTrackbar_PaintWindow(TrackbarInst *p, HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    // The window is the instance's own: its background and body, as WM_ERASEBKGND paints them.
    KwCtl_PaintBuffered(hwnd, hdc, p, [](void *i, HDC dc) { KwTrackbar_EraseBackground((TrackbarInst *)i, dc); });
    // The thumb may have moved since the last paint, so the caret that marks the focus is moved to
    // it here.
    if (p->flags & KWCTLF_FOCUS) {
        const RECT c = CaretRect(p);
        SetCaretPos(c.left, c.top);
    }
    EndPaint(hwnd, &ps);
}

void KwTrackbar_EraseBackground(TrackbarInst *p, HDC hdc)
{
    RECT rc;
    GetClientRect(p->window, &rc);
    SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
    FillRect(hdc, &rc, KwCtl_OwnerBrush(p->owner, p->window, hdc));
    KwTrackbar_Paint(p, hdc, FALSE);
}

LRESULT KwTrackbar_Message(TrackbarInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed)
{
    // Read as signed: during a captured drag the cursor may be left of or above the window, where
    // coordinates are negative.
    const int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return Focus(p, msg, windowed);
    case WM_ENABLE:
        if (wParam)
            p->flags &= ~KWCTLF_DISABLED;
        else
            p->flags |= KWCTLF_DISABLED;
        // Disabling in mid-layout terms changes no sizes, but the hidden-part flags and thumb
        // position are rebuilt before the redraw.
        KwTrackbar_Layout(p);
        Invalidate(p);
        return 0;
    // Ends the press as a button-up does, keeping the value reached, whereas losing the capture
    // restores the old one.
    case WM_CANCELMODE: Release(p, false); return 0;
    case WM_CAPTURECHANGED: return CaptureChanged(p, (HWND)lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return Press(p, msg, x, y, wParam);
    case WM_LBUTTONUP: Release(p, false); return 0;
    case WM_MOUSEMOVE: return MouseMove(p, x, y, wParam);
    case WM_TIMER: return Timer(p, wParam, windowed);
    case WM_KEYDOWN: return KeyDown(p, wParam, lParam);
    case WM_KEYUP: return KeyUp(p, wParam);
    case WM_MOUSEWHEEL: return Wheel(p, wParam);
    case KWCTL_FIRSTPRIVATE: return MAKELONG(p->trackLength, p->trackRect.left);
    case KWCTL_FIRSTPRIVATE + 1: return ValueBarMsg(p, KWTRKF_BARDEFAULT, wParam, lParam);
    case KWCTL_FIRSTPRIVATE + 2: return ValueBarMsg(p, KWTRKF_SHOWBAR, wParam, lParam);
    // storedWord is handed back unchanged by the next message. Setup starts it with the button
    // face colour, and setting a thumb bitmap replaces it with the bitmap's size.
    case 1575: p->storedWord = (DWORD)lParam; return 0;
    case 1576: return (LRESULT)p->storedWord;
    case 1577: p->scrollContext = (LPVOID)lParam; return 0;
    case 1578: return (LRESULT)p->scrollContext;
    case 1579: return TrackbarInst_SetThumbImageList(p, (const HIMAGELIST *)wParam, (const int *)lParam);
    }
    return 0;
}

KWAPI void WINAPI TrackbarInst_GetMinSize(TrackbarInst *, SIZE *size)
{
    if (size) {
        size->cx = 50;
        size->cy = 19;
    }
}

KWAPI RECT WINAPI TrackbarInst_GetThumbRect(TrackbarInst *p)
{
    RECT r = {};
    if (p)
        r = p->thumbRect;
    return r;
}

// Stores the handles without copying or deleting them, so they must stay valid while in use, and
// the previous bitmap goes back to the caller. The track's margins follow the new thumb size at
// the next KwTrackbar_Layout.
KWAPI HBITMAP WINAPI TrackbarInst_SetThumbBitmap(TrackbarInst *p, HBITMAP bitmap, HBITMAP mask)
{
    if (!p)
        return nullptr;
    HBITMAP previous = p->thumbBitmap;
    p->thumbBitmap = bitmap;
    p->thumbMask = mask;
    if (bitmap) {
        BITMAP bm = {};
        GetObjectW(bitmap, sizeof bm, &bm);
        p->storedWord = MAKELONG((WORD)bm.bmWidth, (WORD)bm.bmHeight);
        p->thumbSize = Vertical(p) ? bm.bmHeight : bm.bmWidth;
        // A bitmap thumb leaves the compact look and brings back the style and arrow setting saved
        // by Setup.
        p->style = p->creationStyle;
        if (p->creationNoArrows)
            p->flags |= KWTRKF_NOARROWS;
        else
            p->flags &= ~KWTRKF_NOARROWS;
        p->flags &= ~KWTRKF_COMPACT;
    } else {
        p->thumbSize = Compact(p) ? 12 : (p->style & kStyleThumbField) == 0x10 ? 8 : 10;
    }
    return previous;
}

KWAPI int WINAPI TrackbarInst_SetThumbImageList(TrackbarInst *p, const HIMAGELIST *lists, const int *values)
{
    if (!p || !lists)
        return 0;
    if (!KwCtl_StoreThumbImages(p->imageLists, p->imageValues, lists, values))
        return 1;
    // Values 1 and 2 are the image's size along the axis, vertical and horizontal; Layout takes
    // the size across it from values 0 and 3.
    p->thumbSize = Vertical(p) ? p->imageValues[1] : p->imageValues[2];
    p->flags |= KWTRKF_COMPACT;
    // A window has its client rectangle at hand; a host moves its instance before painting.
    if (p->window && !(p->flags & KWCTLF_WINDOWLESS)) {
        GetClientRect(p->window, &p->rect);
        KwTrackbar_Layout(p);
    }
    Invalidate(p);
    return 1;
}

KWAPI BOOL WINAPI TrackbarInitialize(HINSTANCE instance, LPCWSTR className)
{
    return KwCtl_RegisterClass(instance, className, KwTrackbar_WindowProc, TRUE);
}

KWAPI BOOL WINAPI TrackbarTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

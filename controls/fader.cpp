// Fader: an audio-style slider for one or two channels, as a window class and windowless inside
// other controls. Layout, hit test, drag, keys and wheel live here; painting in fader_paint.cpp.
#include "controls/control_internal.h"

namespace {

const UINT kStyleNoFocus = 0x8u;
const UINT kStyleThumbField = 0x30u;
const UINT kStyleTrackField = 0xF00u;
const UINT kStyleTicks = 0xF000u;
// Parts 0 to 3 are the scroll codes SB_LINEUP to SB_PAGEDOWN themselves, so a pressed part goes
// straight to DoCode. The thumb needs a number outside that range, and -1 stands for no part.
const int kPartThumb = 5;

// Message numbers of the fader's own messages.
enum {
    kSetColour = 1575, kGetColour, kSetContext, kGetContext,
    // The names count up from 1581, so kSetChannel is 1583 and kSetImageLists 1589. Callers send
    // the numbers, so a name inserted in the middle would renumber those after it.
    kSetAll = 1581, kSetMask, kSetChannel, kGetChannel, kSetGanged, kGetGanged, kSetNoInner, kGetNoInner,
    kSetImageLists,
};

#pragma pack(push, 4)
// Message 1581: everything at once.
struct FaderSettings {
    int   minimum, maximum, defaultValue, lineStep, pageStep;
    DWORD styleValue, styleMask;
    DWORD unused;
    // Null keeps the present positions. Otherwise it must hold one value per channel, counted
    // after styleValue has been applied, since the style may switch between mono and stereo.
    const int *values;
};
#pragma pack(pop)

BOOL Vertical(const FaderInst *p)
{
    return (p->flags & KWCTLF_VERTICAL) != 0;
}

BOOL Stereo(const FaderInst *p)
{
    return p->channelCount == 2;
}

UINT AllChannels(const FaderInst *p)
{
    return Stereo(p) ? 3u : 1u;
}

// A disabled fader and one too small to lay out are treated alike: hit tests give -1, and keys and
// the wheel change nothing.
bool Inert(const FaderInst *p)
{
    return (p->flags & (KWCTLF_DISABLED | KWFADF_TOOSMALL)) != 0;
}

// A windowed fader is painted at once through UpdateWindow. A windowless one only marks its own
// rectangle in the host's window and waits for the host to paint.
void Invalidate(FaderInst *p)
{
    if (!p->window)
        return;
    InvalidateRect(p->window, (p->flags & KWCTLF_WINDOWLESS) ? &p->fullRect : nullptr, FALSE);
    if (!(p->flags & KWCTLF_WINDOWLESS))
        UpdateWindow(p->window);
}

// Takes 64 bits so that a sum of value and step cannot wrap before it is limited: 2147483647 + 10
// is first cut to 2147483647 and then to the range. Callers must widen before they add.
int Clamp(const FaderInst *p, long long v)
{
    if (v > 0x7FFFFFFFLL)
        v = 0x7FFFFFFFLL;
    if (v < -0x7FFFFFFFLL - 1)
        v = -0x7FFFFFFFLL - 1;
    return KwCtl_Clamp((int)v, p->minimum, p->maximum);
}

void ApplyScroll(void *inst, int code)
{
    KwFader_Scroll((FaderInst *)inst, code);
}

// Channel 0 means the masked channels, so a controller moves whatever the user has selected.
void ApplyController(void *inst, int value, BOOL redraw, int strength)
{
    KwFader_ApplyValue((FaderInst *)inst, 0, value, redraw, strength);
}

// Stores channel 1's own value again. The position stays, but the thumbs are placed anew and the
// spring is updated.
void ReapplyController(void *inst, BOOL redraw, int strength)
{
    FaderInst *p = (FaderInst *)inst;
    KwFader_ApplyValue(p, 1, p->values[0], redraw, strength);
}

// KwFader_Layout puts the track's start at half a thumb minus the inset, so adding the inset gives
// the centre of a thumb at the start of its travel. Pixel offsets along the axis count from here.
int TravelStart(const FaderInst *p)
{
    return Vertical(p) ? p->trackRect.top + p->trackInsetY : p->trackRect.left + p->trackInsetX;
}

int PixelToValue(const FaderInst *p, int c)
{
    return KwCtl_PixelToValue(KwFader_Scale(p), c - TravelStart(p), p->trackLength, Vertical(p));
}

void Notify(FaderInst *p, int code)
{
    if (p->flags & KWFADF_NOTIFY)
        KwCtl_SendCommand(p->owner, p->window, p->id, code);
}

// Places every thumb at its value; updates the spring from channel 1.
void PlaceThumbs(FaderInst *p)
{
    for (int c = 0; c < p->channelCount; ++c) {
        RECT &t = p->channel[c].thumbRect;
        // The pixel of a value is the thumb's centre. Only the edges along the axis are set here;
        // those across it come from KwFader_Layout.
        const int start = KwFader_Pixel(p, p->values[c]) - p->thumbSize / 2;
        if (Vertical(p)) {
            t.top = start;
            t.bottom = start + p->thumbSize;
        } else {
            t.left = start;
            t.right = start + p->thumbSize;
        }
    }
}

// The hit test; commit = false only asks (the cursor), true also sets mask and current channel.
int HitTest(FaderInst *p, int x, int y, BOOL shift, bool commit)
{
    if (Inert(p) || x < p->rect.left || x >= p->rect.right || y < p->rect.top || y >= p->rect.bottom)
        return -1;
    const POINT pt = {x, y};
    // Shift reverses the ganged setting: it takes all channels on an unganged fader and lets a
    // single one be grabbed on a ganged one.
    const BOOL ganged = (p->flags & KWFADF_GANGED) ? !shift : shift;
    UINT mask = p->channelMask;
    int current = p->currentChannel;
    int part = -1;
    for (int c = 0; c < p->channelCount && part == -1; ++c) {
        if (!PtInRect(&p->channel[c].thumbRect, pt))
            continue;
        part = kPartThumb;
        current = c;
        if (ganged) {
            mask = AllChannels(p);
            break;
        }
        mask = 1u << c;
        if (Stereo(p) && !(p->flags & KWFADF_NOINNER)) {
            // The half of a thumb that faces the other thumb takes both channels.
            const int along = Vertical(p) ? x : y;
            const int split = p->channel[c].splitLine;
            if ((c == 0 && along > split) || (c == 1 && along < split))
                mask = 3;
        }
    }
    if (part == -1) {
        const RECT &t = p->channel[p->currentChannel].thumbRect;
        const bool inTrack = PtInRect(&p->trackRect, pt) != 0;
        // The side is judged against the current channel's thumb. Adding 1 turns an "up" code into
        // its "down" code, for below a vertical thumb or left of a horizontal one. A point beside
        // a narrow vertical thumb, level with it, counts as below.
        const bool odd = Vertical(p) ? y >= t.top : x < t.left;
        part = (inTrack ? SB_PAGEUP : SB_LINEUP) + (odd ? 1 : 0);
    }
    if (commit) {
        p->channelMask = mask;
        p->currentChannel = current;
    }
    return part;
}

// Lets HitTest commit, reads the mask and then puts mask and current channel back, so the cursor
// and the repeat timer can ask without changing the selection. Shift is taken as not pressed.
int HitTestMask(FaderInst *p, int x, int y, UINT *mask)
{
    const UINT oldMask = p->channelMask;
    const int oldCurrent = p->currentChannel;
    const int part = HitTest(p, x, y, FALSE, true);
    *mask = p->channelMask;
    p->channelMask = oldMask;
    p->currentChannel = oldCurrent;
    return part;
}

// Notify-mode stepping of the masked channels (keys and auto-repeat).
void StepChannels(FaderInst *p, int code)
{
    long long page = p->pageStep;
    if (KwCtl_CtrlDown())
        page *= 10;
    for (int c = 0; c < p->channelCount; ++c) {
        if (!(p->channelMask & (1u << c)))
            continue;
        long long v = p->values[c];
        switch (code) {
        case SB_LINEUP: v += p->lineStep; break;
        case SB_LINEDOWN: v -= p->lineStep; break;
        case SB_PAGEUP: v += page; break;
        case SB_PAGEDOWN: v -= page; break;
        case SB_TOP:
            // When zero lies inside the range, the top stops there first: with -60 to 12, Home
            // goes to 0 and Ctrl+Home to 12.
            v = (p->minimum < 0 && 0 < p->maximum && !KwCtl_CtrlDown()) ? 0 : p->maximum;
            break;
        case SB_BOTTOM: v = p->minimum; break;
        default: break;
        }
        // KwFader_ApplyValue counts channels from 1 and gives all it chooses the same value, so
        // each channel is stepped from its own position and stored separately. Redraw stays off,
        // and one Invalidate after the loop paints them together.
        KwFader_ApplyValue(p, c + 1, Clamp(p, v), FALSE, 10000);
    }
    Invalidate(p);
}

void DoCode(FaderInst *p, int code)
{
    // In notify mode the values are stepped before the scroll procedure runs, so it receives the
    // new ones. Otherwise it gets the code with unchanged values and the step is left to it.
    if (p->style & KWFADS_NOTIFYMODE)
        StepChannels(p, code);
    KwFader_Scroll(p, code);
}

// Ends a press of any kind and does nothing without one, so button up, Escape and a loss of
// capture may all call it. With escape the values saved by Press return before the owner hears
// SB_THUMBPOSITION, so the last position reported is the restored one.
void Release(FaderInst *p, bool escape)
{
    const int part = p->pressedPart;
    if (part == -1)
        return;
    // Over before the capture goes: the change of capture that releasing it sends finds no press.
    p->pressedPart = -1;
    if (escape)
        for (int c = 0; c < p->channelCount; ++c)
            p->values[c] = p->pressValues[c];
    KwCtl_ReleaseCapture(p->window);
    p->flags &= ~(KWFADF_FINE | KWFADF_FINEREQ);
    if (part == kPartThumb)
        KwFader_Scroll(p, SB_THUMBPOSITION);
    KwCtl_StopRepeat(p->window, &p->timer);
    KwFader_Scroll(p, SB_ENDSCROLL);
    // Balances the HideCaret in Press. Windows counts hides, so without this call the caret would
    // stay invisible.
    if (p->flags & KWCTLF_FOCUS)
        ShowCaret(p->window);
    KwFader_ApplyValue(p, 1, p->values[0], FALSE, 10000);
    PlaceThumbs(p);
    Invalidate(p);
    Notify(p, KWCTLC_BUTTONUP);
}

// Moves the masked channels along with the mouse. Normally the value follows the pointer's
// position; with Ctrl or the right button held it moves in fine steps from where it is. Press
// passes atPress with an unmoved pointer so that one SB_THUMBTRACK goes out even though nothing
// has changed.
void Drag(FaderInst *p, int x, int y, WPARAM keys, bool atPress)
{
    const BOOL v = Vertical(p);
    const int c = v ? y : x;
    const int last = v ? p->lastY : p->lastX;
    const int offset = v ? p->thumbOffsetY : p->thumbOffsetX;
    const int cur = p->currentChannel;
    bool changed = atPress;
    POINT at = {x, y};
    if (keys & (MK_CONTROL | MK_RBUTTON))
        p->flags |= KWFADF_FINEREQ | KWFADF_FINE;
    else
        p->flags &= ~(KWFADF_FINEREQ | KWFADF_FINE);
    if (c != last) {
        if (p->flags & KWFADF_FINE) {
            const int delta = c - last;
            // Half the pixels moved, rounded away from zero, taken as value units: 1 gives 1, 3
            // gives 2 and -3 gives -2, so the smallest movement still counts. Vertically the sign
            // turns, since y grows downwards while values grow upwards.
            const int step = delta > 0 ? (delta + 1) / 2 : (delta - 1) / 2;
            const int signedStep = v ? -step : step;
            const int lead = Clamp(p, (long long)p->values[cur] + signedStep);
            // The grabbed channel leads: once it stands at a limit, the other one does not move
            // either.
            if (lead != p->values[cur]) {
                for (int ch = 0; ch < p->channelCount; ++ch)
                    if (p->channelMask & (1u << ch)) {
                        const int nv = Clamp(p, (long long)p->values[ch] + signedStep);
                        changed = changed || nv != p->values[ch];
                        p->values[ch] = nv;
                    }
                // The thumb has usually not moved as far as the mouse, so the pointer is put back
                // at the spot where it holds the thumb. Otherwise it would slide off during a fine
                // drag.
                const int axis = KwFader_Pixel(p, p->values[cur]) - offset;
                if (v)
                    at.y = axis;
                else
                    at.x = axis;
                POINT screen = at;
                ClientToScreen(p->window, &screen);
                // The flag makes MouseMove ignore a move that arrives during SetCursorPos. One
                // that comes later finds the coordinate already stored in lastX and lastY and
                // changes nothing.
                p->flags |= KWFADF_WARP;
                SetCursorPos(screen.x, screen.y);
                p->flags &= ~KWFADF_WARP;
            }
        } else {
            const long long target = PixelToValue(p, c + offset);
            for (int ch = 0; ch < p->channelCount; ++ch)
                if (p->channelMask & (1u << ch)) {
                    // Every channel moves by the same distance from its value at the press, so a
                    // limit does not lose the gap between them. Pressed at 80 and 50 in a range of
                    // 0 to 100, dragging the second to 90 gives 100 and 90; back at 60 they are 90
                    // and 60.
                    const int nv = Clamp(p, p->pressValues[ch] + (target - p->pressValues[cur]));
                    changed = changed || nv != p->values[ch];
                    p->values[ch] = nv;
                }
        }
    }
    p->lastX = at.x;
    p->lastY = at.y;
    p->messageTime = GetMessageTime();
    if (changed) {
        // The values are stored already; this call brings the spring up to date with channel 1.
        KwFader_ApplyValue(p, 1, p->values[0], FALSE, 10000);
        PlaceThumbs(p);
        Invalidate(p);
        KwFader_Scroll(p, SB_THUMBTRACK);
    }
}

LRESULT MouseMove(FaderInst *p, int x, int y, WPARAM keys)
{
    // The button came up where the control did not hear of it: the press is lost, as to Escape.
    if (!(p->flags & KWFADF_WARP) && p->pressedPart != -1 && !(keys & MK_LBUTTON)) {
        Release(p, true);
        return 0;
    }
    if ((p->flags & KWFADF_WARP) || p->pressedPart != kPartThumb)
        return 0;
    Drag(p, x, y, keys, false);
    return 0;
}

// Returns -1 off the thumb, and Press then goes on as with a single click, so fast clicks on the
// track still step.
LRESULT DoubleClick(FaderInst *p, int x, int y, WPARAM keys)
{
    UINT mask;
    if (HitTestMask(p, x, y, &mask) != kPartThumb)
        return -1;
    HitTest(p, x, y, (keys & MK_SHIFT) != 0, true);
    if (Stereo(p) && (p->channelMask == 1 || p->channelMask == 2)) {
        const int c = p->currentChannel;
        // With one channel grabbed, its value is copied to the other: 30 and 70 become 30 and 30
        // when the first is double-clicked. In all other cases the masked channels go to the
        // default.
        p->values[1 - c] = p->values[c];
        p->channelMask = 3;
    } else {
        for (int c = 0; c < p->channelCount; ++c)
            if (p->channelMask & (1u << c))
                p->values[c] = KwCtl_Clamp(p->defaultValue, p->minimum, p->maximum);
    }
    KwFader_ApplyValue(p, 1, p->values[0], FALSE, 10000);
    PlaceThumbs(p);
    Invalidate(p);
    KwFader_Scroll(p, SB_THUMBPOSITION);
    return 0;
}

LRESULT Press(FaderInst *p, UINT msg, int x, int y, WPARAM keys)
{
    if (msg == WM_LBUTTONDBLCLK && DoubleClick(p, x, y, keys) == 0)
        return 0;
    // A host-less instance has no window to give the focus to.
    if (!(p->style & kStyleNoFocus) && p->window)
        SetFocus(p->window);
    if (keys & MK_RBUTTON)
        return 0;
    // The owner may run a message loop while it hears of the press (a message box) in which the
    // button comes up: then no press is left to begin.
    const bool down = GetKeyState(VK_LBUTTON) < 0;
    Notify(p, KWCTLC_BUTTONDOWN);
    if (down && GetKeyState(VK_LBUTTON) >= 0)
        return 0;
    if (p->flags & KWFADF_TOOSMALL)
        return 0;
    const int part = HitTest(p, x, y, (keys & MK_SHIFT) != 0, true);
    if (part == -1)
        return 0;
    // Saved before the capture is taken and the owner is told, because from then on Release may
    // have to restore them.
    for (int c = 0; c < 2; ++c)
        p->pressValues[c] = p->values[c];
    if (part == kPartThumb) {
        const int pix = KwFader_Pixel(p, p->values[p->currentChannel]);
        // Distance from the pointer to the thumb's centre. Drag adds it to the pointer, so the
        // thumb does not jump to centre itself under the mouse. Only the one along the axis is
        // used.
        p->thumbOffsetX = pix - x;
        p->thumbOffsetY = pix - y;
        p->lastX = x;
        p->lastY = y;
    }
    if (p->flags & KWCTLF_FOCUS)
        HideCaret(p->window);
    SetCapture(p->window);
    p->pressedPart = part;
    KwFader_Scroll(p, KWCTL_SB_BEGIN);
    // The owner may have let another window take the mouse meanwhile (a message box): that ended
    // the press, and nothing may drag or repeat now.
    if (p->pressedPart != part)
        return 0;
    if (part == kPartThumb) {
        Drag(p, x, y, keys, true);
        return 0;
    }
    p->timer = KwCtl_StartRepeat(p->window);
    // The first step comes at once; the timer only supplies the repeats.
    DoCode(p, part);
    return 0;
}

// Another window took the mouse (a message box, a menu, the task switcher): the press ends as
// Escape ends it, and nothing more is stored.
LRESULT CaptureChanged(FaderInst *p, HWND to)
{
    // Capture that stays with the same window is no loss: a host's windowless instances all work
    // through its one window.
    if (to != p->window)
        Release(p, true);
    return 0;
}

LRESULT Timer(FaderInst *p, WPARAM id, BOOL windowed)
{
    if (id != KWCTL_REPEAT_TIMER || p->pressedPart == -1 || p->pressedPart == kPartThumb)
        return 0;
    // A windowless instance sees its host's timer messages, so it also checks that the host's
    // window still holds the mouse.
    if (!windowed && GetCapture() != p->window)
        return 0;
    const POINT pt = KwCtl_CursorInWindow(p->window);
    UINT mask;
    // Repeats only while the pointer is over the part first pressed. Paging therefore stops when
    // the thumb arrives under the pointer and resumes if the pointer moves back over that part.
    if (HitTestMask(p, pt.x, pt.y, &mask) == p->pressedPart)
        DoCode(p, p->pressedPart);
    return 0;
}

int KeyCode(WPARAM key)
{
    switch (key) {
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_END: return SB_BOTTOM;
    case VK_HOME: return SB_TOP;
    case VK_LEFT: case VK_DOWN: case VK_F3: return SB_LINEDOWN;
    case VK_UP: case VK_RIGHT: case VK_F9: return SB_LINEUP;
    }
    return -1;
}

void Select(FaderInst *p, int current, UINT mask)
{
    p->currentChannel = current;
    p->channelMask = mask;
    p->flags |= KWFADF_CARETDIRTY;
    Invalidate(p);
}

LRESULT KeyDown(FaderInst *p, WPARAM key, LPARAM keyData)
{
    if (Inert(p))
        return 0;
    // Keys are swallowed during a press so that they cannot change values under a drag; only
    // Escape acts.
    if (p->pressedPart != -1) {
        if (key == VK_ESCAPE)
            Release(p, true);
        return 0;
    }
    if (key == VK_CLEAR || (key >= VK_NUMPAD0 && key <= VK_NUMPAD9))
        return 0;
    if (key >= '0' && key <= '9') {
        // Channel 0 again: a digit sets all masked channels to the same value.
        KwFader_ApplyValue(p, 0, KwCtl_DigitValue(p->minimum, p->maximum, (int)(key - '0')), TRUE, 10000);
        KwFader_Scroll(p, SB_THUMBPOSITION);
        return 0;
    }
    // The letters choose the channels that later keys and the wheel act on: B, C, G and S both, L
    // the first, R the second. A mono fader in this mode swallows them too, so the owner gets no
    // key notification for them.
    if (p->style & KWFADS_NOTIFYMODE) {
        switch (key) {
        case 'B': case 'C': case 'G': case 'S':
            if (Stereo(p))
                Select(p, 0, 3);
            return 0;
        case 'L':
            if (Stereo(p))
                Select(p, 0, 1);
            return 0;
        case 'R':
            if (Stereo(p))
                Select(p, 1, 2);
            return 0;
        }
    }
    const int code = KeyCode(key);
    if (code < 0) {
        // Keys without a scroll code go to the owner instead of being lost.
        KwCtl_SendKeyNotify(p->owner, p->window, p->id, key, keyData);
        return 0;
    }
    DoCode(p, code);
    return 0;
}

LRESULT KeyUp(FaderInst *p, WPARAM key)
{
    if (Inert(p))
        return 0;
    // VK_PRIOR to VK_DOWN are consecutive and, with F3 and F9, are just the keys KeyCode maps. A
    // held key thus gives many steps and one SB_ENDSCROLL; the two lists must be kept in step.
    if ((key >= VK_PRIOR && key <= VK_DOWN) || key == VK_F3 || key == VK_F9)
        KwFader_Scroll(p, SB_ENDSCROLL);
    return 0;
}

LRESULT Wheel(FaderInst *p, WPARAM wParam)
{
    if (Inert(p))
        return 105;
    const long long delta = (short)HIWORD(wParam);
    const long long step = (LOWORD(wParam) & MK_CONTROL) ? 1 : 10;
    for (int c = 0; c < p->channelCount; ++c)
        if (p->channelMask & (1u << c))
            KwFader_ApplyValue(p, c + 1, Clamp(p, p->values[c] + delta * step / WHEEL_DELTA), FALSE, 10000);
    Invalidate(p);
    KwFader_Scroll(p, SB_THUMBPOSITION);
    return 105;
}

LRESULT SetCursorMsg(FaderInst *p)
{
    const POINT pt = KwCtl_CursorInWindow(p->window);
    UINT mask;
    // Off the thumb the answer 0 leaves the cursor to the caller. On it, the mask tells whether a
    // press would take one channel or both.
    if (HitTestMask(p, pt.x, pt.y, &mask) != kPartThumb)
        return 0;
    HCURSOR cursor = KwGetUICursor(0x7F00);
    if (Stereo(p) && mask == 1)
        cursor = KwGetUICursor(27);
    else if (Stereo(p) && mask == 2)
        cursor = KwGetUICursor(28);
    SetCursor(cursor);
    return 1;
}

LRESULT Focus(FaderInst *p, UINT msg, BOOL windowed)
{
    KwCtl_FocusMessage(KwFader_ControllerTarget(p), msg, KWFADF_NOTIFY, windowed);
    if (msg == WM_SETFOCUS) {
        KwFader_CreateCaret(p);
    } else {
        KwFader_DestroyCaret(p);
    }
    return 0;
}

LRESULT Enable(FaderInst *p, WPARAM enabled)
{
    if (enabled)
        p->flags &= ~KWCTLF_DISABLED;
    else
        p->flags |= KWCTLF_DISABLED;
    // Only windowed faders keep a cached picture, and it has to be made again for the new state.
    if (!(p->flags & KWCTLF_WINDOWLESS))
        KwFader_RebuildCache(p);
    Invalidate(p);
    return 0;
}

LRESULT SetMask(FaderInst *p, LPARAM lParam)
{
    UINT mask = (UINT)lParam & AllChannels(p);
    // At least one channel stays selected: bits for channels the fader lacks are dropped, and an
    // empty mask becomes channel 1.
    if (!mask)
        mask = 1;
    p->channelMask = mask;
    p->currentChannel = (mask & 1) ? 0 : 1;
    p->flags |= KWFADF_CARETDIRTY;
    return 0;
}

bool ChannelKnown(const FaderInst *p, int n)
{
    return n >= 1 && n <= p->channelCount;
}

// Channel numbers past the fader's channels are refused: they name no value.
LRESULT SetChannel(FaderInst *p, WPARAM wParam, LPARAM lParam)
{
    // The high word of wParam names the channel from 1, and lParam is then the value; the answer
    // is the value stored after clamping. With 0, lParam points to an array for all channels. The
    // low word asks for a redraw.
    const int n = HIWORD(wParam);
    const BOOL redraw = LOWORD(wParam) != 0;
    if (n > 0) {
        if (!ChannelKnown(p, n))
            return 0;
        KwFader_ApplyValue(p, n, (int)lParam, redraw, 10000);
        return p->values[n - 1];
    }
    const int *in = (const int *)lParam;
    if (!in)
        return 0;
    // The second element is read only for a stereo fader, so a mono caller may pass a single int.
    int values[2] = {in[0], Stereo(p) ? in[1] : p->values[1]};
    // Pixels are compared rather than values, so a change too small to move a thumb causes no
    // repaint.
    const int before[2] = {KwFader_Pixel(p, p->values[0]), KwFader_Pixel(p, p->values[1])};
    for (int c = 0; c < p->channelCount; ++c)
        p->values[c] = KwCtl_Clamp(values[c], p->minimum, p->maximum);
    KwFader_ApplyValue(p, 1, p->values[0], FALSE, 10000);
    PlaceThumbs(p);
    bool moved = false;
    for (int c = 0; c < p->channelCount; ++c)
        moved = moved || KwFader_Pixel(p, p->values[c]) != before[c];
    if (redraw && moved)
        Invalidate(p);
    return 0;
}

LRESULT GetChannel(FaderInst *p, WPARAM wParam, LPARAM lParam)
{
    const int n = HIWORD(wParam);
    if (n > 0)
        return ChannelKnown(p, n) ? p->values[n - 1] : 0;
    int *out = (int *)lParam;
    if (out)
        for (int c = 0; c < p->channelCount; ++c)
            out[c] = p->values[c];
    return 0;
}

// Derives flags, channel count and selection from the style word. It must run after every change
// of style and before KwFader_Layout, which depends on them.
void TakeStyle(FaderInst *p)
{
    if (p->style & KWFADS_STEREO) {
        // Stereo always uses notify mode, in which each channel is stepped from its own value.
        p->style |= KWFADS_NOTIFYMODE;
        p->flags |= KWFADF_STEREO;
        // Only a fader that was not stereo before gets both channels selected; one that stays
        // stereo keeps its selection.
        if (p->channelCount != 2)
            p->channelMask = 3;
        p->channelCount = 2;
    } else {
        p->flags &= ~KWFADF_STEREO;
        p->channelCount = 1;
        p->channelMask = 1;
        p->currentChannel = 0;
    }
    if (p->style & KWFADS_VERTICAL)
        p->flags |= KWCTLF_VERTICAL;
    else
        p->flags &= ~KWCTLF_VERTICAL;
    if (p->style & WS_DISABLED)
        p->flags |= KWCTLF_DISABLED;
    else
        p->flags &= ~KWCTLF_DISABLED;
}

LRESULT SetAll(FaderInst *p, const FaderSettings *s)
{
    if (!s)
        return 0;
    p->minimum = s->minimum;
    p->maximum = s->maximum;
    p->defaultValue = KwCtl_Clamp(s->defaultValue, p->minimum, p->maximum);
    p->lineStep = s->lineStep;
    long long page = s->pageStep;
    if (page == 0) {
        // A page of 0 asks for a tenth of the range, rounded: 0 to 127 gives 132 / 10 = 13. A
        // range of 0 to 3 gives 0 and is raised to 1, so paging always moves. The difference is
        // taken in 64 bits because the full int range overflows an int.
        page = ((long long)p->maximum - p->minimum + 5) / 10;
        if (page < 1)
            page = 1;
    }
    p->pageStep = (int)(page > 0x7FFFFFFF ? 0x7FFFFFFF : page);
    p->style = (p->style & ~s->styleMask) | (s->styleValue & s->styleMask);
    TakeStyle(p);
    KwTaper_Constants(p->minimum, p->maximum, FALSE, &p->taperBase, &p->taperScale);
    KwFader_Layout(p);
    if (s->values)
        for (int c = 0; c < p->channelCount; ++c)
            p->values[c] = KwCtl_Clamp(s->values[c], p->minimum, p->maximum);
    // When no values were passed, the old ones may lie outside the new range. KwFader_Layout
    // clamps too, but not when it finds the fader too small and returns early.
    for (int c = 0; c < p->channelCount; ++c)
        p->values[c] = KwCtl_Clamp(p->values[c], p->minimum, p->maximum);
    KwFader_ApplyValue(p, 1, p->values[0], FALSE, 10000);
    PlaceThumbs(p);
    Invalidate(p);
    return 0;
}

LRESULT SetFlagMsg(FaderInst *p, UINT flag, LPARAM lParam)
{
    if (lParam & 1)
        p->flags |= flag;
    else
        p->flags &= ~flag;
    return 0;
}

}  // namespace

int KwFader_Pixel(const FaderInst *p, int value)
{
    return TravelStart(p) + KwCtl_ValueToPixel(KwFader_Scale(p), value, p->trackLength, Vertical(p));
}

// Describes the fader to the shared controller code. It is a snapshot apart from the flags
// pointer, which reaches the live flags, so build it anew for each use. Position comes from
// channel 1 even on a stereo fader.
KwCtlControllerTarget KwFader_ControllerTarget(FaderInst *p)
{
    KwCtlControllerTarget t = {};
    t.cls = &g_kwFaderController;
    t.inst = p;
    t.flags = &p->flags;
    t.vertical = Vertical(p);
    t.scale = KwFader_Scale(p);
    t.defaultValue = p->defaultValue;
    t.position = p->values[0];
    t.apply = ApplyController;
    t.reapply = ReapplyController;
    t.scroll = ApplyScroll;
    t.owner = p->owner;
    t.window = p->window;
    t.id = p->id;
    t.toldOfEnd = TRUE;   // WM_DESTROY or FaderInst_Deinit
    return t;
}

void KwFader_Setup(FaderInst *p)
{
    KwFader_AcquireDC(p);
    // Zero makes TakeStyle see a stereo fader as newly stereo.
    p->channelCount = 0;
    TakeStyle(p);
    if (p->style & KWFADS_NOTIFY)
        p->flags |= KWFADF_NOTIFY;
    p->channelMask = AllChannels(p);
    p->currentChannel = 0;
    p->lineStep = 1;
    p->pageStep = 10;
    KwTaper_Constants(0, 100, FALSE, &p->taperBase, &p->taperScale);
    if (KwCtl_TrueColour())
        p->flags |= KWFADF_TRUECOLOUR;
    p->colourWord = GetSysColor(COLOR_BTNFACE);
    p->caretBitmap = p->cacheBitmap = nullptr;
    // The compact look: no tick marks until a thumb bitmap brings the creation style back.
    p->flags |= KWFADF_COMPACT;
    if (!(p->flags & KWCTLF_WINDOWLESS))
        p->flags |= KWFADF_CACHED;
    // Kept before the tick bits are cleared below, since FaderInst_SetThumbBitmap restores this
    // word to bring the ticks back.
    p->creationStyle = p->style;
    p->creationNoTicks = (p->style & kStyleTicks) ? 0 : -1;
    p->style &= ~kStyleTicks;
    KwFader_Layout(p);
}

// Computes every rectangle from fullRect, style and thumb size; run it after any of them changes.
// Thumb size comes first because track and travel depend on it, and the thumbs are placed last,
// once the travel is known.
void KwFader_Layout(FaderInst *p)
{
    const BOOL v = Vertical(p);
    const bool lists = p->imageLists[0] || p->imageLists[1] || p->imageLists[2];
    RECT r = p->fullRect;
    // Across the axis: image lists narrow the rectangle; a stereo fader needs an odd cross size.
    int cross = v ? r.right - r.left : r.bottom - r.top;
    int narrowed = cross;
    if (lists) {
        narrowed = v ? p->imageValues[0] : p->imageValues[3];
        if (Stereo(p))
            narrowed = 2 * narrowed - 1;
        if (narrowed > cross || narrowed <= 0)
            narrowed = cross;
    } else if (Stereo(p) && cross > 0 && !(cross & 1)) {
        narrowed = cross - 1;
    }
    if (narrowed != cross) {
        // A width set by image lists is centred; the odd size for stereo merely gives up the last
        // pixel.
        const int start = (v ? r.left : r.top) + (lists ? (cross - narrowed) / 2 : 0);
        if (v) {
            r.left = start;
            r.right = start + narrowed;
        } else {
            r.top = start;
            r.bottom = start + narrowed;
        }
        cross = narrowed;
    }
    p->rect = r;
    p->caretInsetX = p->caretInsetY = 2;

    const bool compact = (p->flags & KWFADF_COMPACT) != 0;
    if (!p->thumbBitmap && !lists)
        p->thumbSize = compact ? 18 : (p->style & kStyleThumbField) == 0x10 ? 10 : 20;
    int inset;
    KwCtl_TrackShape(compact, (p->style & kStyleTrackField) == 0x100, &p->trackThickness, &inset);
    p->trackInsetX = p->trackInsetY = inset;

    const int along = v ? r.bottom - r.top : r.right - r.left;
    int minCross = p->trackThickness;
    if (Stereo(p) && minCross < 14)
        minCross = 14;
    // Cleared on every run, so a fader that was too small works again once it is given enough
    // room.
    p->flags &= ~(KWFADF_NOTICKS | KWFADF_NOTRACK | KWFADF_TOOSMALL);
    p->flags |= KWFADF_CARETDIRTY;
    if (along < 2 * (p->thumbSize - inset) || cross < minCross) {
        p->flags |= KWFADF_NOTICKS | KWFADF_NOTRACK | KWFADF_TOOSMALL;
        p->trackLength = 0;
        KwFader_DeleteCache(p);
        return;
    }
    if (!(p->style & kStyleTicks))
        p->flags |= KWFADF_NOTICKS;

    // Thumbs across the axis.
    const int a = v ? r.left : r.top, b = v ? r.right : r.bottom;
    int spans[2][2];
    if (!Stereo(p)) {
        spans[0][0] = a;
        spans[0][1] = b;
        if (compact && !lists && cross > 13) {
            spans[0][0] = a + (cross - 13) / 2;
            spans[0][1] = spans[0][0] + 13;
        }
        p->channel[0].splitLine = (spans[0][0] + spans[0][1]) / 2;
    } else {
        const int half = cross / 2 + (cross & 1);
        spans[0][0] = a;
        spans[0][1] = a + half;
        spans[1][0] = a + cross / 2;
        spans[1][1] = b;
        const int w1 = spans[0][1] - spans[0][0], w2 = spans[1][1] - spans[1][0];
        // At 21 across, the first split is 0 + 11 / 2 = 5 and the second 21 - (11 / 2 + 2) = 14.
        // HitTest takes both channels between them.
        p->channel[0].splitLine = spans[0][0] + w1 / 2;
        p->channel[1].splitLine = spans[1][1] - (w2 / 2 + 2);
    }
    for (int c = 0; c < p->channelCount; ++c) {
        RECT &t = p->channel[c].thumbRect;
        if (v) {
            t.left = spans[c][0];
            t.right = spans[c][1];
        } else {
            t.top = spans[c][0];
            t.bottom = spans[c][1];
        }
    }

    p->crossOffset = (cross - p->trackThickness) / 2;
    // The track starts and ends half a thumb, less the inset, from the edges. An odd thumb leaves
    // its extra pixel at the far end: size 19 with inset 1 gives 8 and 9.
    const int h = p->thumbSize / 2 - inset, g = p->thumbSize - inset - p->thumbSize / 2;
    if (v)
        p->trackRect = {r.left + p->crossOffset, r.top + h, r.right - p->crossOffset, r.bottom - g};
    else
        p->trackRect = {r.left + h, r.top + p->crossOffset, r.right - g, r.bottom - p->crossOffset};
    // Travel of the thumb's centre. In 100 pixels with a thumb of 18 the centre runs from 9 to 91,
    // so the thumb's far edge ends exactly at 100.
    p->trackLength = along - p->thumbSize;

    for (int c = 0; c < p->channelCount; ++c)
        p->values[c] = KwCtl_Clamp(p->values[c], p->minimum, p->maximum);
    KwFader_ApplyValue(p, 1, p->values[0], FALSE, 10000);
    PlaceThumbs(p);
    if (!(p->flags & KWCTLF_WINDOWLESS))
        KwFader_RebuildCache(p);
}

void KwFader_Release(FaderInst *p)
{
    // The caret is the thread's: only a focused fader owns it.
    if (p->flags & KWCTLF_FOCUS)
        DestroyCaret();
    if (p->caretBitmap) {
        DeleteObject(p->caretBitmap);
        p->caretBitmap = nullptr;
    }
    KwFader_DeleteCache(p);
    KwFader_ReleaseDC(p);
}

// Gives one value to one channel, counted from 1, or to all masked channels with 0, and places the
// thumbs. The spring follows channel 1 whichever channel was set. The scroll procedure is not
// called, so callers that must tell the owner call KwFader_Scroll afterwards.
void KwFader_ApplyValue(FaderInst *p, int channel, int value, BOOL redraw, int strength)
{
    bool moved = false;
    for (int c = 0; c < p->channelCount; ++c) {
        const bool chosen = channel > 0 ? c == channel - 1 : (p->channelMask & (1u << c)) != 0;
        if (!chosen)
            continue;
        const int v = KwCtl_Clamp(value, p->minimum, p->maximum);
        // Compared before the new value is stored; afterwards both pixels would be the same.
        if (KwFader_Pixel(p, v) != KwFader_Pixel(p, p->values[c]))
            moved = true;
        p->values[c] = v;
    }
    PlaceThumbs(p);
    if (redraw && moved)
        Invalidate(p);
    KwCtl_UpdateSpring(&g_kwFaderController, p, p->flags, Vertical(p), KwFader_Scale(p), p->values[0], strength);
}

void KwFader_Redraw(FaderInst *p)
{
    Invalidate(p);
}

void KwFader_Scroll(FaderInst *p, int code)
{
    // Passes the fader's own array, not a copy, so an owner that wants to keep the values must
    // copy them.
    if (p->scrollProc)
        p->scrollProc(p, p->id, p->scrollContext, code, p->values, p->channelMask);
}

// The right button held with the left means fine dragging. Its press is claimed with TRUE and
// remembered, so the matching release is claimed as well, even if the left button came up first.
BOOL KwFader_RightButton(FaderInst *p, UINT msg, WPARAM wParam)
{
    if (msg == WM_RBUTTONUP) {
        if (!(p->flags & KWFADF_RSWALLOW))
            return FALSE;
        p->flags &= ~KWFADF_RSWALLOW;
        return TRUE;
    }
    if (!(wParam & MK_LBUTTON) && p->pressedPart == -1)
        return FALSE;
    p->flags |= KWFADF_RSWALLOW;
    return TRUE;
}

LRESULT KwFader_Message(FaderInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed)
{
    // The casts to short keep the sign: with the mouse captured, coordinates left of or above the
    // window are negative.
    const int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return Focus(p, msg, windowed);
    case WM_ENABLE: return Enable(p, wParam);
    case WM_SETCURSOR: return SetCursorMsg(p);
    // Cancel mode ends the press like a button release and keeps the values reached, whereas a
    // loss of capture to another window restores the old ones.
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
    case kSetColour: p->colourWord = (COLORREF)lParam; return 0;
    case kGetColour: return (LRESULT)p->colourWord;
    case kSetContext: p->scrollContext = (LPVOID)lParam; return 0;
    case kGetContext: return (LRESULT)p->scrollContext;
    case kSetAll: return SetAll(p, (const FaderSettings *)lParam);
    case kSetMask: return SetMask(p, lParam);
    case kSetChannel: return SetChannel(p, wParam, lParam);
    case kGetChannel: return GetChannel(p, wParam, lParam);
    case kSetGanged: return SetFlagMsg(p, KWFADF_GANGED, lParam);
    case kGetGanged: return (p->flags & KWFADF_GANGED) ? -1 : 0;
    case kSetNoInner: return SetFlagMsg(p, KWFADF_NOINNER, lParam);
    case kGetNoInner: return (p->flags & KWFADF_NOINNER) ? -1 : 0;
    case kSetImageLists: return FaderInst_SetThumbImageList(p, (const HIMAGELIST *)wParam, (const int *)lParam);
    }
    return 0;
}

KWAPI void WINAPI FaderInst_GetMinSize(FaderInst *p, SIZE *size)
{
    if (!p || !size)
        return;
    int s, t, i;
    if (p->flags & KWFADF_COMPACT) {
        s = 18;
        p->thumbSize = 18;
        t = 3;
        i = 1;
    } else {
        s = (p->style & kStyleThumbField) == 0x10 ? 10 : 20;
        if ((p->style & kStyleTrackField) == 0x100) {
            t = 10;
            i = 1;
        } else {
            t = 8;
            i = 2;
        }
    }
    // Equals the limit 2 * (thumbSize - inset) in KwFader_Layout, as s is even: 18 + 2 * (9 - 1) =
    // 34 = 2 * (18 - 1). The two must change together, or a fader of minimum size would count as
    // too small.
    const int along = s + 2 * (s / 2 - i);
    int across = t;
    if (p->channelCount == 2 && across < 14)
        across = 14;
    if (Vertical(p)) {
        size->cx = across;
        size->cy = along;
    } else {
        size->cx = along;
        size->cy = across;
    }
}

KWAPI HBITMAP WINAPI FaderInst_SetThumbBitmap(FaderInst *p, HBITMAP bitmap, HBITMAP mask)
{
    if (!p)
        return nullptr;
    HBITMAP previous = p->thumbBitmap;
    p->thumbBitmap = bitmap;
    p->thumbMask = mask;
    if (bitmap) {
        BITMAP bm = {};
        GetObjectW(bitmap, sizeof bm, &bm);
        // Only size, style and flags change here; the rectangles follow at the next
        // KwFader_Layout.
        p->thumbSize = Vertical(p) ? bm.bmHeight : bm.bmWidth;
        p->style = p->creationStyle;
        p->flags &= ~KWFADF_COMPACT;
        if (p->creationNoTicks)
            p->flags |= KWFADF_NOTICKS;
        else
            p->flags &= ~KWFADF_NOTICKS;
    } else {
        p->thumbSize = (p->style & kStyleThumbField) == 0x10 ? 10 : 20;
    }
    return previous;
}

KWAPI int WINAPI FaderInst_SetThumbImageList(FaderInst *p, const HIMAGELIST *lists, const int *values)
{
    if (!p || !lists)
        return 0;
    if (!KwCtl_StoreThumbImages(p->imageLists, p->imageValues, lists, values))
        return 1;
    // KwFader_Layout leaves the thumb size alone while an image list is set, so it has to be
    // stored before the layout below.
    p->thumbSize = Vertical(p) ? p->imageValues[1] : p->imageValues[2];
    p->flags |= KWFADF_COMPACT;
    // A window has its client rectangle at hand; a host moves its instance before painting.
    if (p->window && !(p->flags & KWCTLF_WINDOWLESS)) {
        RECT rc;
        GetClientRect(p->window, &rc);
        p->rect = p->fullRect = rc;
        KwFader_Layout(p);
    }
    if (p->window)
        InvalidateRect(p->window, (p->flags & KWCTLF_WINDOWLESS) ? &p->fullRect : nullptr, FALSE);
    return 1;
}

KWAPI int WINAPI FaderInst_IsStereo(FaderInst *p)
{
    return p && p->channelCount == 2 ? -1 : 0;
}

KWAPI BOOL WINAPI FaderInitialize(HINSTANCE instance, LPCWSTR className)
{
    return KwCtl_RegisterClass(instance, className, KwFader_WindowProc, FALSE);
}

KWAPI BOOL WINAPI FaderTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

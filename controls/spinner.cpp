// Spinner: the small up/down control, as a window class and windowless inside other controls.
// Two arrows, optionally a draggable thumb between them, an optional buddy edit it sits beside.
#include "controls/control_internal.h"

namespace {

// Runs a spinner from window messages: KwSpinner_Message sends mouse, key, wheel and timer input
// to handlers that report steps and values to the owner through one scroll callback. Press and
// Release bracket a mouse press, which lives in pressedPart (-1 when there is none) together with
// the mouse capture. Style and theme flags are settled in KwSpinner_ApplyStyle, which then calls
// KwSpinner_Layout for the thumb rectangle that hit testing, painting and the caret share. An edit
// control can be subclassed as a buddy, so that its arrow and page keys drive the spinner. The
// glyph bitmap is shared by the spinners and is built by SpinnerInitialize.
const WCHAR kPropInst[] = L"SpinMeRound";
// Holds the edit's previous window procedure. BuddyProc reads it from the window, so it can still
// forward messages when the instance property is gone.
const WCHAR kPropProc[] = L"SpinMeLo";

// Press and Timer hand the two arrow numbers straight to the scroll callback, so they must stay
// equal to the SB_ codes. The thumb's number is only compared, and -1 stands for no part.
const int kPartFirst = 0;    // top or left arrow: SB_LINEUP
const int kPartSecond = 1;   // bottom or right arrow: SB_LINEDOWN
const int kPartThumb = 5;

// Either of the two bits gives a thumb, as the tests are for non-zero rather than for the full
// mask.
const UINT kStyleThumb = 0x30u;
const UINT kStyleAdjust = 0x2u;
const UINT kStyleGlyphs = 0x8000u;

// Scrollbar theme parts and states.
const int kSbArrow = 1, kSbThumbHorz = 2, kSbThumbVert = 3;

// ---- The glyph bitmap: four 11 x 10 cells, enabled and embossed, small and large magnifier.
const int kCellW = 11, kCellH = 10;
HBITMAP g_glyphs;
// Compared with the current system colours in SpinnerInitialize to decide whether the bitmap is
// stale.
COLORREF g_glyphColours[4];   // BTNTEXT, BTNFACE, BTNSHADOW, BTNHIGHLIGHT it was built with

// One cell of palette indices: 0 text, 7 face, 8 shadow, 15 highlight.
void DrawGlass(BYTE (*px)[22], int ox, int oy, int radius, bool disabled)
{
    const int cx = ox + 1 + radius, cy = oy + 1 + radius;
    auto put = [&](int x, int y, BYTE v) {
        // The clip matters for the embossed copy. With radius 3 the handle ends at ox + 10, and
        // shifted by one it reaches ox + 11, which is past the cell and, in the right-hand column,
        // past the 22-pixel row.
        if (x >= ox && x < ox + kCellW && y >= oy && y < oy + kCellH)
            px[y][x] = v;
    };
    // An enabled cell starts at pass 1, so it has no shifted copy.
    for (int pass = disabled ? 0 : 1; pass < 2; ++pass) {
        // Embossed: a highlight copy one pixel down-right under the shadow copy.
        const int d = pass == 0 ? 1 : 0;
        const BYTE ink = disabled ? (pass == 0 ? 15 : 8) : 0;
        for (int y = -radius - 1; y <= radius + 1; ++y)
            for (int x = -radius - 1; x <= radius + 1; ++x) {
                const int r2 = x * x + y * y;
                // Keeps the points whose squared distance lies in a band. Radius 2 takes 2 to 8,
                // so (1,1) and (2,2) are drawn but (0,1) and (3,0) are not; radius 3 takes 6 to
                // 15.
                if (r2 <= (radius + 1) * (radius + 1) - 1 && r2 >= radius * radius - radius)
                    put(cx + x + d, cy + y + d, ink);
            }
        // The handle is three steps down the diagonal, each two pixels wide.
        for (int k = 0; k < 3; ++k) {
            put(cx + radius + k + d, cy + radius + k + d, ink);
            put(cx + radius + k + 1 + d, cy + radius + k + d, ink);
        }
    }
}

// Paints the four cells as palette indices in a byte array, packs them to 4 bits a pixel and lets
// GDI turn them into a screen-compatible bitmap. The caller owns the result, which is null if GDI
// could not create it.
HBITMAP BuildGlyphs(const COLORREF (&sys)[4])
{
    static const RGBQUAD kVga[16] = {
        {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},   {0, 128, 128, 0},
        {128, 0, 0, 0},     {128, 0, 128, 0},   {128, 128, 0, 0}, {192, 192, 192, 0},
        {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},   {0, 255, 255, 0},
        {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0}, {255, 255, 255, 0},
    };
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[16];
    } bi = {};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = 2 * kCellW;
    // A negative height makes the rows run top down, matching the order of px.
    bi.h.biHeight = -2 * kCellH;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 4;
    bi.h.biCompression = BI_RGB;
    memcpy(bi.colours, kVga, sizeof kVga);
    // Only the four indices that DrawGlass and the background use are replaced by system colours.
    // RGBQUAD starts with blue while COLORREF has red in its low byte, hence the reversed order
    // below.
    const int slots[4] = {0, 7, 8, 15};
    for (int i = 0; i < 4; ++i)
        bi.colours[slots[i]] = {GetBValue(sys[i]), GetGValue(sys[i]), GetRValue(sys[i]), 0};

    BYTE px[2 * kCellH][22];
    // Index 7 is the button face, so the background merges with a button and can serve as the
    // transparent colour in DrawGlyphCell.
    memset(px, 7, sizeof px);
    for (int col = 0; col < 2; ++col) {
        // The upper row has the small glass and the lower row the large one; the right column is
        // the disabled form.
        DrawGlass(px, col * kCellW, 0, 2, col == 1);
        DrawGlass(px, col * kCellW, kCellH, 3, col == 1);
    }
    // 22 pixels take 88 bits or 11 bytes, and DIB rows are padded to a multiple of four, which
    // gives 12.
    const int stride = 12;   // 22 pixels at 4 bits, rounded to a DWORD
    BYTE bits[2 * kCellH * stride] = {};
    // The even pixel of each pair goes into the high half of the byte, as 4-bit DIBs require. The
    // bytes must start at zero because the halves are combined with OR.
    for (int y = 0; y < 2 * kCellH; ++y)
        for (int x = 0; x < 2 * kCellW; ++x)
            bits[y * stride + x / 2] |= (BYTE)(x % 2 ? px[y][x] : px[y][x] << 4);

    HDC screen = GetDC(nullptr);
    HBITMAP bmp = CreateDIBitmap(screen, &bi.h, CBM_INIT, bits, (BITMAPINFO *)&bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return bmp;
}

// ---- Small helpers

void Scroll(SpinnerInst *p, int code, int value)
{
    if (p->scrollProc)
        p->scrollProc(p, p->id, p->scrollContext, code, value);
}

// Paints at once through UpdateWindow rather than waiting for the queue. A windowless spinner
// invalidates only its own rectangle, since the window belongs to its host.
void Repaint(SpinnerInst *p)
{
    if (p->window) {
        InvalidateRect(p->window, p->windowless ? &p->rect : nullptr, FALSE);
        UpdateWindow(p->window);
    }
}

// Gives the theme data only when theming is active and a scrollbar theme is open, so callers can
// use that handle without testing it again.
XPTHEMEDATA *ActiveTheme()
{
    XPTHEMEDATA *t = XPTheme_GetDefault();
    return t && t->bActive && t->hTheme[XPTHEME_SCROLLBAR] ? t : nullptr;
}

// A spinner that has no window yet counts as enabled.
BOOL Enabled(const SpinnerInst *p)
{
    return !p->window || IsWindowEnabled(p->window);
}

// Sets the flags by direction, not by position: firstPressed is the up or the right arrow,
// secondPressed the down or the left one. Both paint routines undo this swap. Passing -1 clears
// both.
void MarkPressed(SpinnerInst *p, int part)
{
    p->firstPressed = (part == kPartFirst && p->vertical) || (part == kPartSecond && !p->vertical);
    p->secondPressed = (part == kPartSecond && p->vertical) || (part == kPartFirst && !p->vertical);
}

// A value on the thumb's virtual track: 0..travel, counted from the far end when vertical.
int TravelPixel(const SpinnerInst *p, int value)
{
    return KwCtl_ValueToPixel(KwSpinner_Scale(p), value, p->travel, p->vertical);
}

// Turns a mouse coordinate into a value on a virtual track of travel pixels, placed so that the
// value at the press lies at the control's centre. For a linear range 0 to 100, travel 200, a
// vertical control 20 high in its own window and a press at 50, the origin is 10 - 100 = -90. Then
// c = 10 gives 50 and c = -10 gives 60.
int TravelValue(const SpinnerInst *p, int c)
{
    const KwCtlScale s = KwSpinner_Scale(p);
    // This also keeps the divisions by travel below away from zero.
    if (p->travel < 2)
        return p->minimum;
    const int start = p->vertical ? p->rect.top : p->rect.left;
    const int end = p->vertical ? p->rect.bottom : p->rect.right;
    // Windowless mouse coordinates are relative to the host, so the control's own start has to be
    // added.
    const long long origin = (end - start) / 2 + (p->windowless ? start : 0) - TravelPixel(p, p->pressValue);
    // 64-bit arithmetic, since the span of two ints and its product with a pixel distance can
    // exceed 32 bits.
    const long long span = (long long)p->maximum - p->minimum;
    long long v;
    if (p->vertical) {
        if (c < origin)
            return p->maximum;
        if (c > origin + p->travel)
            return p->minimum;
        v = p->minimum + (origin + p->travel - c) * span / p->travel;
    } else {
        if (c < origin)
            return p->minimum;
        if (c > origin + p->travel)
            return p->maximum;
        v = p->minimum + (c - origin) * span / p->travel;
    }
    int value = (int)v;
    // The inverse truncates: the far end of the travel would stop one short of the maximum.
    if (s.tapered && value != p->maximum)
        value = KwTaper_LinearInverse(s, value);
    return value;
}

// Windows counts nested hides of the caret, so the hide made in Press needs one matching show,
// either on its early exit or in Release.
void ShowThumbCaret(SpinnerInst *p, bool show)
{
    if (p->noFocus || !p->hasFocus)
        return;
    if (show)
        ShowCaret(p->window);
    else
        HideCaret(p->window);
}

// The caret frames the inside of the thumb: the theme's content rectangle if it can be had,
// otherwise the thumb itself, shrunk by two pixels on each side.
RECT CaretRect(SpinnerInst *p)
{
    RECT r = p->thumbRect;
    XPTHEMEDATA *t = ActiveTheme();
    if (t && t->pfnGetThemeBackgroundContentRect) {
        RECT content;
        if (SUCCEEDED(t->pfnGetThemeBackgroundContentRect(t->hTheme[XPTHEME_SCROLLBAR], nullptr,
                                                          p->vertical ? kSbThumbVert : kSbThumbHorz, 1, &r,
                                                          &content)))
            r = content;
    }
    InflateRect(&r, -2, -2);
    return r;
}

// Ends a press for button up, cancel mode and Cancel. A second call finds pressedPart at -1 and
// does nothing, so the owner hears one SB_ENDSCROLL for each press.
void Release(SpinnerInst *p, bool notify)
{
    const int part = p->pressedPart;
    if (part == -1)
        return;
    // Over before the capture goes: the change of capture that releasing it sends finds no press.
    p->pressedPart = -1;
    KwCtl_ReleaseCapture(p->window);
    // Gives back the focus that Press borrowed, provided that window still exists.
    if (p->noFocus && p->previousFocus && IsWindow(p->previousFocus))
        SetFocus(p->previousFocus);
    p->previousFocus = nullptr;
    // The final thumb value goes out before SB_ENDSCROLL, so the owner has it when the scroll
    // ends.
    if (part == kPartThumb)
        Scroll(p, SB_THUMBPOSITION, p->lastValue);
    KwCtl_StopRepeat(p->window, &p->timer);
    Scroll(p, SB_ENDSCROLL, 0);
    ShowThumbCaret(p, true);
    p->firstPressed = p->secondPressed = FALSE;
    Repaint(p);
    // The callback is handed the instance and may have changed it, so the position is brought into
    // range once more after the last call.
    p->position = KwCtl_Clamp(p->position, p->minimum, p->maximum);
    if (notify && p->notify)
        KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_BUTTONUP);
}

// atPress: the press point itself, which always reports the value (even one equal to the -1 that
// marks "nothing sent yet").
void DragThumb(SpinnerInst *p, int x, int y, WPARAM keys, bool atPress = false)
{
    const int c = p->vertical ? y : x;
    const int last = p->vertical ? p->lastY : p->lastX;
    int value = p->position;
    POINT at = {x, y};
    p->fineDrag = (keys & (MK_CONTROL | MK_RBUTTON)) != 0;
    if (c != last) {
        if (p->fineDrag) {
            const int delta = c - last;
            // Halves the distance and rounds away from zero, so even one pixel counts: 1 gives 1,
            // 3 gives 2 and -3 gives -2.
            const int step = delta > 0 ? (delta + 1) / 2 : (delta - 1) / 2;
            // Moving down lowers a vertical value. The sum is made in 64 bits and cut to the int
            // range first, because a position near either end of int would overflow.
            const long long nv = p->vertical ? (long long)p->position - step : (long long)p->position + step;
            value = KwCtl_Clamp((int)(nv > 0x7FFFFFFF ? 0x7FFFFFFF : nv < -0x7FFFFFFFLL - 1 ? -0x7FFFFFFFLL - 1 : nv),
                                p->minimum, p->maximum);
            if (value != p->position) {
                // The cursor stays where the thumb's virtual track has the new value.
                const int axis = TravelPixel(p, value) - (p->vertical ? p->thumbOffsetY : p->thumbOffsetX);
                if (p->vertical)
                    at.y = axis;
                else
                    at.x = axis;
                POINT screen = at;
                ClientToScreen(p->window, &screen);
                // A mouse move handled inside SetCursorPos is ignored by MouseMove. One that
                // arrives later matches the lastX and lastY stored below and shows no movement.
                p->warpGuard = TRUE;
                SetCursorPos(screen.x, screen.y);
                p->warpGuard = FALSE;
            }
        } else {
            value = TravelValue(p, c);
        }
    }
    p->lastX = at.x;
    p->lastY = at.y;
    if (value != p->lastValue || atPress) {
        p->lastValue = value;
        p->position = KwCtl_Clamp(value, p->minimum, p->maximum);
        Scroll(p, SB_THUMBTRACK, p->position);
    }
}

// Escape while pressed: the value the press began with, and the press ends.
void Cancel(SpinnerInst *p)
{
    if (p->pressedPart == -1)
        return;
    p->position = p->lastValue = p->pressValue;
    Scroll(p, SB_THUMBTRACK, p->position);
    Release(p, false);
}

// Another window took the mouse (a message box, a menu, the task switcher): the press ends as
// Escape ends it, and nothing more is stored.
LRESULT CaptureChanged(SpinnerInst *p, HWND to)
{
    // Capturing again for the same window is no loss. When Release itself gives up the capture,
    // Cancel finds no press and returns.
    if (to != p->window)
        Cancel(p);
    return 0;
}

void MouseMove(SpinnerInst *p, int x, int y, WPARAM keys)
{
    if (p->warpGuard || p->pressedPart == -1)
        return;
    // The button came up where the control did not hear of it: the press is lost, as to Escape.
    if (!(keys & MK_LBUTTON)) {
        Cancel(p);
        return;
    }
    if (p->pressedPart == kPartThumb) {
        DragThumb(p, x, y, keys);
        return;
    }
    const int part = KwSpinner_HitTest(p, x, y);
    const BOOL f = p->firstPressed, s = p->secondPressed;
    // An arrow looks pressed only while the cursor is over it, the same condition under which
    // Timer repeats it. Sliding onto the other arrow does not press that one.
    MarkPressed(p, part == p->pressedPart ? part : -1);
    if (f != p->firstPressed || s != p->secondPressed)
        Repaint(p);
}

// Starts a press in a fixed order: focus, button-down notice, hit test, capture, begin notice, and
// only then pressedPart. Until pressedPart is set, a lost capture or an Escape finds no press to
// cancel, so the checks in between must handle an interruption themselves.
void Press(SpinnerInst *p, int x, int y, WPARAM keys)
{
    if (!p->noFocus && p->window)
        SetFocus(p->window);
    // The owner may run a message loop while it hears of the press (a message box) in which the
    // button comes up: then no press is left to begin.
    const bool down = GetKeyState(VK_LBUTTON) < 0;
    if (p->notify)
        KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_BUTTONDOWN);
    if (down && GetKeyState(VK_LBUTTON) >= 0)
        return;
    const int part = KwSpinner_HitTest(p, x, y);
    if (part == -1)
        return;
    ShowThumbCaret(p, false);
    // The mouse is the spinner's before the owner hears of the press, so that a message box the
    // owner opens there takes it and the press never starts.
    SetCapture(p->window);
    Scroll(p, KWCTL_SB_BEGIN, 0);
    // The capture went elsewhere during the begin notice. The owner has already heard the begin,
    // so it gets the matching end.
    if (GetCapture() != p->window) {
        Scroll(p, SB_ENDSCROLL, 0);
        ShowThumbCaret(p, true);
        return;
    }
    // A spinner that does not keep the focus borrows it for the length of the press, so that
    // Escape reaches KeyDown. Release hands it back.
    if (p->noFocus && p->window) {
        p->previousFocus = GetFocus();
        SetFocus(p->window);
    }
    p->pressedPart = part;
    p->lastValue = -1;
    MarkPressed(p, part);
    Repaint(p);
    // Read after the begin notice, so a position the owner sets there becomes the value that
    // Cancel restores and the one TravelValue centres its track on.
    p->pressValue = p->position;
    if (part == kPartThumb) {
        // The offsets tie the press point to the track pixel of the current value, for the cursor
        // placement in fine drags.
        p->thumbOffsetX = TravelPixel(p, p->position) - x;
        p->thumbOffsetY = TravelPixel(p, p->position) - y;
        p->lastX = x;
        p->lastY = y;
        DragThumb(p, x, y, keys, true);
    } else {
        // The timer starts before the first step is reported. If the press ends inside that
        // callback, Release has a running timer to stop; started afterwards, it would outlive the
        // press.
        p->timer = KwCtl_StartRepeat(p->window);
        Scroll(p, part, 0);
    }
}

// Returns -1 for a key without a command. SB_LINEUP is 0, so callers must test for a negative
// result and not for zero.
int KeyCode(WPARAM key)
{
    switch (key) {
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_END: return SB_BOTTOM;
    case VK_HOME: return SB_TOP;
    case VK_LEFT: case VK_UP: return SB_LINEUP;
    case VK_RIGHT: case VK_DOWN: return SB_LINEDOWN;
    }
    return -1;
}

// While a mouse press is on, every key but Escape is swallowed. Otherwise a digit jumps to a value
// in the range and a navigation key becomes a scroll command.
LRESULT KeyDown(SpinnerInst *p, WPARAM key, LPARAM keyData)
{
    if (p->pressedPart != -1) {
        if (key == VK_ESCAPE)
            Cancel(p);
        return 0;
    }
    if (key >= '0' && key <= '9') {
        if (p->pressedPart == -1) {
            p->position = KwCtl_DigitValue(p->minimum, p->maximum, (int)(key - '0'));
            Scroll(p, SB_THUMBPOSITION, p->position);
        }
        return 0;
    }
    const int code = KeyCode(key);
    if (code < 0)
        return 0;
    // Bit 30 is set when the key was already down, so a held key sends one begin followed by many
    // steps, and KeyUp sends the end.
    if (!(keyData & 0x40000000))
        Scroll(p, KWCTL_SB_BEGIN, 0);
    Scroll(p, code, 0);
    return 0;
}

LRESULT KeyUp(SpinnerInst *p, WPARAM key)
{
    // The codes from VK_PRIOR to VK_DOWN are contiguous and are the same eight keys that KeyCode
    // knows. During a mouse press the end is left to Release.
    if (key >= VK_PRIOR && key <= VK_DOWN && GetCapture() != p->window)
        Scroll(p, SB_ENDSCROLL, 0);
    return 0;
}

// Sends one command for each full notch, by pages or, with Ctrl, by lines: a delta of -240 with
// Ctrl gives two SB_LINEDOWN. A delta below 120 gives no step, but the begin and end are still
// sent.
LRESULT Wheel(SpinnerInst *p, WPARAM wParam)
{
    const int delta = (short)HIWORD(wParam);
    const int count = (delta < 0 ? -delta : delta) / WHEEL_DELTA;
    const BOOL ctrl = (LOWORD(wParam) & MK_CONTROL) != 0;
    const int code = delta >= 0 ? (ctrl ? SB_LINEUP : SB_PAGEUP) : (ctrl ? SB_LINEDOWN : SB_PAGEDOWN);
    Scroll(p, KWCTL_SB_BEGIN, 0);
    for (int i = 0; i < count; ++i)
        Scroll(p, code, 0);
    Scroll(p, SB_ENDSCROLL, 0);
    return 105;
}

// On the thumb this restores the default value. Elsewhere it counts as a normal press, because
// Windows sends the double click in place of the second button-down, and fast clicking on an arrow
// would otherwise lose every other step.
LRESULT DoubleClick(SpinnerInst *p, int x, int y, WPARAM keys)
{
    if (KwSpinner_HitTest(p, x, y) == kPartThumb) {
        p->position = KwCtl_Clamp(p->defaultValue, p->minimum, p->maximum);
        Scroll(p, SB_THUMBPOSITION, p->position);
        return 0;
    }
    Press(p, x, y, keys);
    return 0;
}

// Repeats the held arrow only while the cursor is over it. Moving off pauses the steps without
// ending the press, and moving back resumes them.
LRESULT Timer(SpinnerInst *p, WPARAM id)
{
    if (id == KWCTL_REPEAT_TIMER && (p->pressedPart == kPartFirst || p->pressedPart == kPartSecond)) {
        const POINT pt = KwCtl_CursorInWindow(p->window);
        if (KwSpinner_HitTest(p, pt.x, pt.y) == p->pressedPart)
            Scroll(p, p->pressedPart, 0);
    }
    return 0;
}

// The bitmap value 1 asks Windows for a grey caret, made the size of the thumb's inside. Spinners
// that do not keep the focus get neither a caret nor a notice.
LRESULT SetFocusMsg(SpinnerInst *p)
{
    if (p->noFocus)
        return 0;
    if (p->notify)
        KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_SETFOCUS);
    const RECT r = CaretRect(p);
    p->hasFocus = TRUE;
    CreateCaret(p->window, (HBITMAP)1, r.right - r.left, r.bottom - r.top);
    SetCaretPos(r.left, r.top);
    ShowCaret(p->window);
    return 0;
}

LRESULT KillFocusMsg(SpinnerInst *p, BOOL windowed)
{
    if (p->noFocus)
        return 0;
    if (windowed)
        KwCtl_SendKillFocusNotify(p->owner, p->window, p->id);
    else if (p->notify)
        KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_KILLFOCUS);
    // Cleared so that KwSpinner_Paint no longer moves a caret this window does not own.
    p->hasFocus = FALSE;
    DestroyCaret();
    return 0;
}

LRESULT SetCursorMsg(SpinnerInst *p)
{
    const POINT pt = KwCtl_CursorInWindow(p->window);
    if (p->noThumb || KwSpinner_HitTest(p, pt.x, pt.y) != kPartThumb)
        return 0;
    SetCursor(p->thumbCursor);
    return 1;
}

// Sets how many pixels of dragging cover the whole range. The default value, the taper constants
// and the position are worked out again from the current minimum and maximum.
LRESULT SetTravel(SpinnerInst *p, LPARAM travel)
{
    p->travel = (int)travel;
    p->defaultValue = KwCtl_RangeDefault(p->minimum, p->maximum, KWCTL_KIND_SPINNER);
    if (p->style & KWCTLS_TAPER)
        KwTaper_Constants(p->minimum, p->maximum, FALSE, &p->taperBase, &p->taperScale);
    p->position = KwCtl_Clamp(p->position, p->minimum, p->maximum);
    return 0;
}

// A windowless spinner has no window of its own to restyle or move beside a buddy.
LRESULT SetStyleMsg(SpinnerInst *p, WPARAM wParam, LPARAM lParam)
{
    if (p->windowless)
        return 0;
    // Replaces the low 16 style bits, which belong to the control, and keeps the high 16, where
    // the general window styles are.
    const LONG style = (GetWindowLongW(p->window, GWL_STYLE) & (LONG)0xFFFF0000) | LOWORD(wParam);
    SetWindowLongW(p->window, GWL_STYLE, style);
    p->style = (DWORD)style;
    KwSpinner_ApplyStyle(p);
    if (LOWORD(lParam))
        Repaint(p);
    return 0;
}

LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Takes the subclassing off the edit. It does nothing without a buddy, so it can be called before
// every change and at the end.
void DetachBuddy(SpinnerInst *p)
{
    if (!p->buddy)
        return;
    RemovePropW(p->buddy, kPropInst);
    HANDLE old = RemovePropW(p->buddy, kPropProc);
    if (old && IsWindow(p->buddy))
        SetWindowLongPtrW(p->buddy, GWLP_WNDPROC, (LONG_PTR)old);
    p->buddy = nullptr;
    p->buddyProc = nullptr;
}

// Subclasses the edit, moves the spinner to its right edge and returns the buddy. The previous
// buddy is always let go first, so passing null just detaches, and the result is then 0.
LRESULT SetBuddyMsg(SpinnerInst *p, HWND buddy, LPARAM lParam)
{
    if (p->windowless)
        return 0;
    DetachBuddy(p);
    if (!buddy || !IsWindow(buddy))
        return 0;
    WNDPROC old = (WNDPROC)SetWindowLongPtrW(buddy, GWLP_WNDPROC, (LONG_PTR)BuddyProc);
    if (!old)
        return 0;
    p->buddy = buddy;
    p->buddyProc = old;
    // Both properties must be in place before the next message goes to the edit. Without the
    // stored procedure BuddyProc falls back to DefWindowProcW, and the text limit sent below would
    // never reach the edit.
    SetPropW(buddy, kPropInst, (HANDLE)p);
    SetPropW(buddy, kPropProc, (HANDLE)old);
    SendMessageW(buddy, EM_LIMITTEXT, LOWORD(lParam), 0);

    LONG style = GetWindowLongW(p->window, GWL_STYLE);
    // The edit takes the keys from now on, so the spinner leaves the tab order and no longer keeps
    // the focus.
    style = (style & ~WS_TABSTOP) | KWSPNS_NOFOCUS;
    SetWindowLongW(p->window, GWL_STYLE, style);
    p->style = (DWORD)style;
    KwSpinner_ApplyStyle(p);

    RECT br;
    GetWindowRect(buddy, &br);
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&vi);
#pragma GCC diagnostic pop
    POINT pt = {br.right + (vi.dwMajorVersion < 4 ? 1 : 0), br.top};
    HWND parent = GetParent(p->window);
    // A child window is positioned in its parent's client coordinates; without a parent the screen
    // coordinates are right as they are.
    if (parent)
        ScreenToClient(parent, &pt);
    SetWindowPos(p->window, nullptr, pt.x, pt.y, 13, br.bottom - br.top, SWP_NOACTIVATE | SWP_NOZORDER);
    return (LRESULT)p->buddy;
}

// Up, Down and the page keys always go to the spinner, Home and End only with Ctrl. Left, Right
// and plain Home and End stay with the edit, which needs them to move in the text.
bool BuddyTakesKey(WPARAM key)
{
    switch (key) {
    case VK_PRIOR: case VK_NEXT: case VK_UP: case VK_DOWN:
        return true;
    case VK_END: case VK_HOME:
        return KwCtl_CtrlDown() != 0;
    }
    return false;
}

// Window procedure of the subclassed edit. Gaining and losing the focus are reported to the owner
// as the begin and end of a scroll, and the keys chosen by BuddyTakesKey are consumed here; other
// messages go on to the edit's own procedure.
LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SpinnerInst *p = (SpinnerInst *)GetPropW(hwnd, kPropInst);
    WNDPROC old = (WNDPROC)GetPropW(hwnd, kPropProc);
    if (!old)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (p) {
        if (msg == WM_SETFOCUS)
            Scroll(p, KWCTL_SB_BEGIN, 0);
        else if (msg == WM_KILLFOCUS)
            Scroll(p, SB_ENDSCROLL, 0);
        // Only key messages carry virtual keys: characters such as '&' or '(' reach the edit.
        if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && BuddyTakesKey(wParam)) {
            if (msg == WM_KEYDOWN)
                KeyDown(p, wParam, lParam);
            else
                KeyUp(p, wParam);
            return 0;
        }
    }
    const LRESULT r = CallWindowProcW(old, hwnd, msg, wParam, lParam);
    // The edit is going away: its own procedure has seen the message first, and now the properties
    // and the spinner's pointer to it are cleared, so DetachBuddy will not touch a dead window.
    if (msg == WM_NCDESTROY) {
        RemovePropW(hwnd, kPropInst);
        RemovePropW(hwnd, kPropProc);
        if (p && p->buddy == hwnd) {
            p->buddy = nullptr;
            p->buddyProc = nullptr;
        }
    } else if (msg == WM_SETTEXT) {
        // Text set from outside is selected whole, so that typing replaces it.
        SendMessageW(hwnd, EM_SETSEL, 0, -1);
    }
    return r;
}

// ---- Painting

RECT InnerRect(const SpinnerInst *p)
{
    RECT r = p->rect;
    if (!p->windowless)
        OffsetRect(&r, -r.left, -r.top);
    return r;
}

// The thumb where it is painted, spanning the inside r across the axis.
RECT ThumbInPaint(const SpinnerInst *p, const RECT &r)
{
    RECT t = p->thumbRect;
    if (!p->windowless)
        OffsetRect(&t, -p->rect.left, -p->rect.top);
    if (p->vertical) {
        t.left = r.left;
        t.right = r.right;
    } else {
        t.top = r.top;
        t.bottom = r.bottom;
    }
    return t;
}

// The two arrow areas (first: top or left; second: bottom or right) inside r.
void ArrowAreas(const SpinnerInst *p, const RECT &r, const RECT &thumb, RECT *first, RECT *second)
{
    const int overlap = p->noThumb ? 0 : 1;
    *first = *second = r;
    if (p->vertical) {
        first->bottom = thumb.top + overlap;
        second->top = thumb.bottom - overlap;
    } else {
        first->right = thumb.left + overlap;
        second->left = thumb.right - overlap;
    }
}

// Copies one cell, centred in area and clipped two pixels inside button. The upper row is the
// small glass, the right column the disabled one. Without a bitmap nothing is drawn.
void DrawGlyphCell(SpinnerInst *p, HDC hdc, const RECT &button, const RECT &area, bool upper, BOOL enabled,
                   bool transparent)
{
    if (!g_glyphs)
        return;
    HDC mem = CreateCompatibleDC(hdc);
    if (!mem)
        return;
    HGDIOBJ old = SelectObject(mem, g_glyphs);
    const int sx = enabled ? 0 : kCellW, sy = upper ? 0 : kCellH;
    const int x = (area.left + area.right - kCellW) / 2, y = (area.top + area.bottom - kCellH) / 2;
    // The saved state undoes both the clip region and the stretch mode on the caller's DC.
    const int save = SaveDC(hdc);
    IntersectClipRect(hdc, button.left + 2, button.top + 2, button.right - 2, button.bottom - 2);
    if (transparent) {
        // The button face colour is the cell background set in BuildGlyphs, so the themed button
        // shows through around the glass.
        TransparentBlt(hdc, x, y, kCellW, kCellH, mem, sx, sy, kCellW, kCellH, GetSysColor(COLOR_BTNFACE));
    } else {
        BITMAP bm = {};
        GetObjectW(g_glyphs, sizeof bm, &bm);
        SetStretchBltMode(hdc, bm.bmBitsPixel == 1 ? BLACKONWHITE : COLORONCOLOR);
        StretchBlt(hdc, x, y, kCellW, kCellH, mem, sx, sy, kCellW, kCellH, SRCCOPY);
    }
    RestoreDC(hdc, save);
    // The shared bitmap must leave this DC before it can be selected into another one or deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    (void)p;
}

void PaintClassic(SpinnerInst *p, HDC hdc)
{
    RECT r = InnerRect(p);
    const BOOL enabled = Enabled(p);
    if (p->sunkenFrame) {
        DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT);
        InflateRect(&r, -1, -1);
    }
    const RECT thumb = ThumbInPaint(p, r);
    RECT first, second;
    ArrowAreas(p, r, thumb, &first, &second);
    const BOOL outline = !p->sunkenFrame;
    // First area: the up arrow (vertical) or the left arrow (horizontal).
    const BOOL firstDown = p->vertical ? p->firstPressed : p->secondPressed;
    const BOOL secondDown = p->vertical ? p->secondPressed : p->firstPressed;
    KwCtl_DrawClassicButton(hdc, first, firstDown, outline);
    KwCtl_DrawClassicButton(hdc, second, secondDown, outline);
    if (!p->noThumb)
        KwCtl_DrawClassicButton(hdc, thumb, p->pressedPart == kPartThumb, outline);

    const RECT *areas[2] = {&first, &second};
    const BOOL downs[2] = {firstDown, secondDown};
    for (int i = 0; i < 2; ++i) {
        RECT g = *areas[i];
        g.right -= 1;
        g.bottom -= 1;
        // The glyph moves one pixel down and right with a pressed button.
        if (downs[i])
            OffsetRect(&g, 1, 1);
        // Upper row of glyphs: the up or right part.
        const bool upperGlyph = p->vertical ? i == 0 : i == 1;
        if (p->bitmapGlyphs) {
            DrawGlyphCell(p, hdc, *areas[i], g, upperGlyph, enabled, false);
            continue;
        }
        const int dir = p->vertical ? (i == 0 ? 0 : 1) : (i == 0 ? 3 : 2);
        KwCtl_DrawArrowGlyph(hdc, dir, g, p->sunkenFrame ? 2 : 3, 3, enabled);
    }
}

void PaintThemed(SpinnerInst *p, HDC hdc, XPTHEMEDATA *t)
{
    RECT r = InnerRect(p);
    const BOOL enabled = Enabled(p);
    HTHEME sb = t->hTheme[XPTHEME_SCROLLBAR];
    if (p->sunkenFrame && t->hTheme[XPTHEME_EDIT]) {
        t->pfnDrawThemeBackground(t->hTheme[XPTHEME_EDIT], hdc, 1, enabled ? 1 : 4, &r, nullptr);
        InflateRect(&r, -1, -1);
    }
    const int thumbPart = p->vertical ? kSbThumbVert : kSbThumbHorz;
    // The parent is painted first where the theme's parts let it show through; otherwise old
    // pixels would remain behind them.
    if (t->pfnIsThemeBackgroundPartiallyTransparent && t->pfnDrawThemeParentBackground &&
        t->pfnIsThemeBackgroundPartiallyTransparent(sb, kSbThumbVert, 1))
        t->pfnDrawThemeParentBackground(p->window, hdc, &r);
    const RECT thumb = ThumbInPaint(p, r);
    RECT first, second;
    ArrowAreas(p, r, thumb, &first, &second);
    const BOOL firstDown = p->vertical ? p->firstPressed : p->secondPressed;
    const BOOL secondDown = p->vertical ? p->secondPressed : p->firstPressed;
    if (p->bitmapGlyphs) {
        t->pfnDrawThemeBackground(sb, hdc, thumbPart, !enabled ? 4 : firstDown ? 3 : 1, &first, nullptr);
        t->pfnDrawThemeBackground(sb, hdc, thumbPart, !enabled ? 4 : secondDown ? 3 : 1, &second, nullptr);
        DrawGlyphCell(p, hdc, first, first, p->vertical, enabled, true);
        DrawGlyphCell(p, hdc, second, second, !p->vertical, enabled, true);
    } else {
        // Arrow states: normal, pressed, disabled for up, down, left, right.
        const int firstBase = p->vertical ? 1 : 9, secondBase = p->vertical ? 5 : 13;
        t->pfnDrawThemeBackground(sb, hdc, kSbArrow, firstBase + (!enabled ? 3 : firstDown ? 2 : 0), &first, nullptr);
        t->pfnDrawThemeBackground(sb, hdc, kSbArrow, secondBase + (!enabled ? 3 : secondDown ? 2 : 0), &second,
                                  nullptr);
    }
    if (!p->noThumb)
        t->pfnDrawThemeBackground(sb, hdc, thumbPart, !enabled ? 4 : p->pressedPart == kPartThumb ? 3 : 1, &thumb,
                                  nullptr);
}

}  // namespace

// ---- The spinner's parts used by the shared instance code

void KwSpinner_Setup(SpinnerInst *p)
{
    // The default drag distance for the whole range is a quarter of the screen height, for example
    // 270 pixels on a screen 1080 high.
    p->travel = GetSystemMetrics(SM_CYSCREEN) / 4;
    p->hasFocus = FALSE;
    KwSpinner_ApplyStyle(p);
}

// Derives the flags from the style and the theme, then lays out. It has to run again after either
// changes, and the order counts: sunkenFrame needs bitmapGlyphs and themed, and the layout needs
// all three.
void KwSpinner_ApplyStyle(SpinnerInst *p)
{
    p->vertical = (p->style & KWSPNS_VERTICAL) != 0;
    p->noThumb = (p->style & kStyleThumb) == 0;
    p->noFocus = p->noThumb || (p->style & KWSPNS_NOFOCUS) != 0;
    p->bitmapGlyphs = (p->style & kStyleGlyphs) != 0;
    p->notify = (p->style & KWSPNS_NOTIFY) != 0;
    p->thumbCursor = KwGetUICursor(p->vertical ? 12 : 11);
    p->themed = ActiveTheme() != nullptr;
    p->sunkenFrame = !p->bitmapGlyphs && !p->themed;
    // The layout runs at once rather than at a posted WM_SIZE, so the host never sees a
    // WM_SIZE meant for a windowless spinner.
    KwSpinner_Layout(p);
}

// Places the thumb in the middle of the rectangle and decides whether there is room for it. The
// choice is made from the style each time, so a spinner that was too small gets its thumb back
// when it grows.
void KwSpinner_Layout(SpinnerInst *p)
{
    const RECT &r = p->rect;
    const bool styleThumb = (p->style & kStyleThumb) != 0;
    const int a = p->themed ? 4 : 6;
    int minAlong = p->themed ? (styleThumb ? 8 : 4) : (styleThumb ? 12 : 6);
    int minCross = a;
    if (p->sunkenFrame) {
        minAlong += 4;
        minCross += 4;
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int along = p->vertical ? height : width, cross = p->vertical ? width : height;
    if (along < minAlong || cross < minCross) {
        p->noThumb = TRUE;
        p->noFocus = TRUE;
    } else {
        p->noThumb = !styleThumb;
        p->noFocus = p->noThumb || (p->style & KWSPNS_NOFOCUS) != 0;
    }
    int t = 0;
    if (!p->noThumb) {
        t = a;
        // A short control shrinks the thumb before dropping it. With a classic sunken frame
        // minAlong is 12 + 4 = 16, so a length of 24 gives 6 + 24 - 28 = 2 pixels, and a length of
        // 20 is held at 1.
        if (along < 12 + minAlong) {
            t = a + along - 12 - minAlong;
            if (t < 1)
                t = 1;
        }
        // An odd length gets one more pixel, so that a full-size thumb leaves equal arrows: length
        // 31 gives a thumb of 7 and 12 on each side.
        if (along & 1)
            ++t;
    }
    // Without a thumb t is 0 and the rectangle is empty, but its place still divides the two
    // arrows for painting and hit testing.
    p->thumbRect = r;
    if (p->vertical) {
        p->thumbRect.top = (r.top + r.bottom - t) / 2;
        p->thumbRect.bottom = p->thumbRect.top + t;
    } else {
        p->thumbRect.left = (r.left + r.right - t) / 2;
        p->thumbRect.right = p->thumbRect.left + t;
    }
    p->position = KwCtl_Clamp(p->position, p->minimum, p->maximum);
}

// Returns -1 for a disabled spinner or a point outside; the right and bottom edges are already
// outside. The thumb is tested first, so its first pixel row or column does not go to an arrow.
int KwSpinner_HitTest(SpinnerInst *p, int x, int y)
{
    if (!Enabled(p))
        return -1;
    if (x < p->rect.left || x >= p->rect.right || y < p->rect.top || y >= p->rect.bottom)
        return -1;
    const RECT &t = p->thumbRect;
    if (!p->noThumb && x >= t.left && x < t.right && y >= t.top && y < t.bottom)
        return kPartThumb;
    if (p->vertical)
        return y >= t.bottom ? kPartSecond : y <= t.top ? kPartFirst : -1;
    return x >= t.right ? kPartSecond : x <= t.left ? kPartFirst : -1;
}

void KwSpinner_Paint(SpinnerInst *p, HDC hdc, BOOL themedAllowed)
{
    XPTHEMEDATA *t = themedAllowed ? ActiveTheme() : nullptr;
    if (t)
        PaintThemed(p, hdc, t);
    else
        PaintClassic(p, hdc);
    if (p->hasFocus && !p->noFocus) {
        // A new layout may have moved the thumb, so the caret is placed again with each paint.
        const RECT c = CaretRect(p);
        SetCaretPos(c.left, c.top);
    }
}

void KwSpinner_Release(SpinnerInst *p)
{
    // The edit can outlive the spinner. Left subclassed, it would go on using the instance pointer
    // stored in its property.
    DetachBuddy(p);
}

void KwSpinner_Created(SpinnerInst *p)
{
    if (!XPTheme_GetDefault()) {
        XPTheme_Initialize(&g_KwKernelThemeData, p->window, TRUE);
        // The flags were worked out when no theme data existed, so they are settled again now that
        // it does.
        KwSpinner_ApplyStyle(p);
    }
    XPTHEMEDATA *t = XPTheme_GetDefault();
    // The stored theme state disagrees with Windows. The message is posted rather than handled
    // here, so the refresh comes after this call has returned.
    if (t && t->bAllow && t->pfnIsThemeActive && (DWORD)(t->pfnIsThemeActive() != 0) != (t->bActive != 0))
        PostMessageW(p->window, WM_THEMECHANGED, 0, 0);
    if (!p->windowless && (p->style & kStyleAdjust)) {
        HWND parent = GetParent(p->window);
        const int id = GetDlgCtrlID(p->window);
        const int width = p->rect.right - p->rect.left;
        KwDlgDeltaControlMove(parent, id, 0, -1);
        // A vertical spinner of even width, such as 12, passes 1 as the first size change; an odd
        // width or a horizontal spinner passes 0.
        KwDlgDeltaControlSize(parent, id, p->vertical && !(width & 1) ? 1 : 0, 2);
    }
}

void KwSpinner_ThemeChanged(SpinnerInst *p)
{
    // The theme data is refreshed first because KwSpinner_ApplyStyle reads it.
    XPTheme_Handle_WM_THEMECHANGED(XPTheme_GetDefault(), p->window);
    KwSpinner_ApplyStyle(p);
    InvalidateRect(p->window, nullptr, TRUE);
}

LRESULT KwSpinner_Message(SpinnerInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed)
{
    // The halves are read as signed, since coordinates go negative when a captured mouse moves
    // above or to the left of the window.
    const int x = (short)LOWORD(lParam), y = (short)HIWORD(lParam);
    switch (msg) {
    case WM_SETFOCUS: return SetFocusMsg(p);
    case WM_KILLFOCUS: return KillFocusMsg(p, windowed);
    case WM_ENABLE: Repaint(p); return 0;
    case WM_SETCURSOR: return SetCursorMsg(p);
    // Cancel mode keeps the value reached, as button up does, whereas a lost capture restores the
    // value from before the press.
    case WM_CANCELMODE: Release(p, true); return 0;
    case WM_CAPTURECHANGED: return CaptureChanged(p, (HWND)lParam);
    case WM_LBUTTONDBLCLK: return DoubleClick(p, x, y, wParam);
    case WM_LBUTTONDOWN: Press(p, x, y, wParam); return 0;
    case WM_LBUTTONUP: Release(p, true); return 0;
    case WM_MOUSEMOVE: MouseMove(p, x, y, wParam); return 0;
    case WM_TIMER: return Timer(p, wParam);
    case WM_KEYDOWN: return KeyDown(p, wParam, lParam);
    case WM_KEYUP: return KeyUp(p, wParam);
    case WM_MOUSEWHEEL: return Wheel(p, wParam);
    case KWCTL_FIRSTPRIVATE: return p->travel;
    case KWCTL_FIRSTPRIVATE + 1: return SetTravel(p, lParam);
    case KWCTL_FIRSTPRIVATE + 2: return (LRESULT)p->owner;
    case KWCTL_FIRSTPRIVATE + 3: p->owner = (HWND)wParam; return (LRESULT)p->owner;
    case KWCTL_FIRSTPRIVATE + 4: return SetStyleMsg(p, wParam, lParam);
    case KWCTL_FIRSTPRIVATE + 5: return (LRESULT)p->buddy;
    case KWCTL_FIRSTPRIVATE + 6: return SetBuddyMsg(p, (HWND)wParam, lParam);
    }
    return 0;
}

KWAPI BOOL WINAPI SpinnerInitialize(HINSTANCE instance, LPCWSTR className)
{
    const COLORREF now[4] = {GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW),
                             GetSysColor(COLOR_BTNHIGHLIGHT)};
    // Rebuilt only when missing or when one of the four colours has changed. If building fails the
    // handle stays null and the next call tries again.
    if (!g_glyphs || memcmp(now, g_glyphColours, sizeof now) != 0) {
        if (g_glyphs)
            DeleteObject(g_glyphs);
        g_glyphs = BuildGlyphs(now);
        memcpy(g_glyphColours, now, sizeof now);
    }
    return KwCtl_RegisterClass(instance, className, KwSpinner_WindowProc, TRUE);
}

KWAPI BOOL WINAPI SpinnerTerminate(HINSTANCE instance, LPCWSTR className)
{
    if (g_glyphs) {
        DeleteObject(g_glyphs);
        // Cleared because DrawGlyphCell and SpinnerInitialize both take a non-null handle for a
        // live bitmap.
        g_glyphs = nullptr;
    }
    return UnregisterClassW(className, instance);
}

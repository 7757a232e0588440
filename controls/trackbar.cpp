// Trackbar: a slider with one thumb, as a window class and windowless inside other controls.
// These are the least forms of its own parts that the shared instance code uses; the layout,
// drag, step arrows and painting build on them.
#include "controls/control_internal.h"

namespace {

const UINT kCompactLook = 0x4000u;
const UINT kValueBarFromDefault = 0x200u;
const UINT kShowValueBar = 0x400u;

BOOL Vertical(const TrackbarInst *p)
{
    return (p->flags & KWCTLF_VERTICAL) != 0;
}

void Invalidate(TrackbarInst *p)
{
    if (p->window && !(p->flags & KWTRKF_NOINVALIDATE))
        InvalidateRect(p->window, (p->flags & KWCTLF_WINDOWLESS) ? &p->rect : nullptr, TRUE);
}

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

void ControllerApply(void *inst, int value, BOOL redraw, int strength)
{
    KwTrackbar_ApplyPosition((TrackbarInst *)inst, value, redraw, strength);
}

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

}  // namespace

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
    t.scroll = ControllerScroll;
    t.owner = p->owner;
    t.window = p->window;
    t.id = p->id;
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
    p->flags |= kCompactLook | kShowValueBar;
    p->creationStyle = p->style;
    p->storedWord = GetSysColor(COLOR_BTNFACE);
    p->caretInsetX = p->caretInsetY = 2;
    p->thumbSize = 12;
    KwTrackbar_Layout(p);
}

void KwTrackbar_Layout(TrackbarInst *p)
{
    p->trackRect = p->rect;
    p->trackInsetX = p->trackInsetY = 1;
    const int along = Vertical(p) ? p->rect.bottom - p->rect.top : p->rect.right - p->rect.left;
    p->trackLength = along - p->thumbSize - 2 > 0 ? along - p->thumbSize - 2 : 0;
    KwTrackbar_ApplyPosition(p, p->position, FALSE, -1);
}

void KwTrackbar_ApplyPosition(TrackbarInst *p, int value, BOOL redraw, int strength)
{
    p->position = KwCtl_Clamp(value, p->minimum, p->maximum);
    const BOOL v = Vertical(p);
    const int pix = KwCtl_ValueToPixel(KwTrackbar_Scale(p), p->position, p->trackLength, v);
    const RECT &t = p->trackRect;
    p->thumbRect = p->rect;
    if (v) {
        p->thumbRect.top = t.top + p->trackInsetY + pix;
        p->thumbRect.bottom = p->thumbRect.top + p->thumbSize;
    } else {
        p->thumbRect.left = t.left + p->trackInsetX + pix;
        p->thumbRect.right = p->thumbRect.left + p->thumbSize;
    }
    if (redraw)
        Invalidate(p);
    KwCtl_UpdateSpring(&g_kwTrackbarController, p, p->flags, v, KwTrackbar_Scale(p), p->position, strength);
}

void KwTrackbar_Paint(TrackbarInst *p, HDC hdc, BOOL thumbOnly)
{
    RECT r = p->rect;
    RECT t = p->thumbRect;
    if (!(p->flags & KWCTLF_WINDOWLESS)) {
        OffsetRect(&t, -r.left, -r.top);
        OffsetRect(&r, -r.left, -r.top);
    }
    if (!thumbOnly)
        FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(hdc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

LRESULT KwTrackbar_Message(TrackbarInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed)
{
    switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return KwCtl_FocusMessage(KwTrackbar_ControllerTarget(p), msg, KWTRKF_NOTIFY, windowed);
    case WM_ENABLE:
        if (wParam)
            p->flags &= ~KWCTLF_DISABLED;
        else
            p->flags |= KWCTLF_DISABLED;
        KwTrackbar_Layout(p);
        Invalidate(p);
        return 0;
    case WM_KEYDOWN: {
        if (p->flags & KWCTLF_DISABLED)
            return 0;
        if (wParam == VK_CLEAR || (wParam >= VK_NUMPAD0 && wParam <= VK_NUMPAD9))
            return 0;
        if (wParam >= '0' && wParam <= '9') {
            if (p->pressedPart == -1) {
                KwTrackbar_ApplyPosition(p, KwCtl_DigitValue(p->minimum, p->maximum, (int)(wParam - '0')), TRUE,
                                         10000);
                Scroll(p, SB_THUMBPOSITION, p->position);
            }
            return 0;
        }
        const int code = KeyCode(p, wParam);
        if (code < 0)
            KwCtl_SendKeyNotify(p->owner, p->window, p->id, wParam, lParam);
        else
            Scroll(p, code, 0);
        return 0;
    }
    case WM_KEYUP:
        if ((wParam >= VK_PRIOR && wParam <= VK_DOWN) || wParam == VK_F3 || wParam == VK_F9)
            Scroll(p, SB_ENDSCROLL, 0);
        return 0;
    case WM_MOUSEWHEEL: {
        if (p->flags & KWCTLF_DISABLED)
            return 105;
        const int delta = (short)HIWORD(wParam);
        const int count = (delta < 0 ? -delta : delta) / WHEEL_DELTA;
        const BOOL ctrl = (LOWORD(wParam) & MK_CONTROL) != 0;
        int up = Vertical(p) ? (ctrl ? SB_LINEUP : SB_PAGEUP) : (ctrl ? SB_LINEDOWN : SB_PAGEDOWN);
        int down = Vertical(p) ? (ctrl ? SB_LINEDOWN : SB_PAGEDOWN) : (ctrl ? SB_LINEUP : SB_PAGEUP);
        for (int i = 0; i < count; ++i)
            Scroll(p, delta >= 0 ? up : down, 0);
        Scroll(p, SB_ENDSCROLL, 0);
        return 105;
    }
    case KWCTL_FIRSTPRIVATE:
        return MAKELONG(p->trackLength, p->trackRect.left);
    case KWCTL_FIRSTPRIVATE + 1:
    case KWCTL_FIRSTPRIVATE + 2: {
        const UINT bit = msg == KWCTL_FIRSTPRIVATE + 1 ? kValueBarFromDefault : kShowValueBar;
        if (lParam & 1)
            p->flags |= bit;
        else
            p->flags &= ~bit;
        if (wParam && p->window && !(p->flags & KWTRKF_NOINVALIDATE))
            InvalidateRect(p->window, (p->flags & KWCTLF_WINDOWLESS) ? &p->rect : nullptr, TRUE);
        return (p->flags & bit) ? -1 : 0;
    }
    case 1575:
        p->storedWord = (DWORD)lParam;
        return 0;
    case 1576:
        return (LRESULT)p->storedWord;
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

KWAPI BOOL WINAPI TrackbarInitialize(HINSTANCE instance, LPCWSTR className)
{
    return KwCtl_RegisterClass(instance, className, KwTrackbar_WindowProc, TRUE);
}

KWAPI BOOL WINAPI TrackbarTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

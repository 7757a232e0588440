// Spinner: the small up/down control, as a window class and windowless inside other controls.
#include "controls/control_internal.h"

namespace {

LRESULT CALLBACK SpinnerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return KwSpinner_WindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

KWAPI BOOL WINAPI SpinnerInitialize(HINSTANCE instance, LPCWSTR className)
{
    WNDCLASSW wc = {};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SpinnerWndProc;
    wc.cbWndExtra = sizeof(LONG_PTR);   // the instance pointer
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    return RegisterClassW(&wc) != 0;
}

KWAPI BOOL WINAPI SpinnerTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

// ---- The spinner's own parts: the least forms the shared instance code relies on. The thumb
// drag, buddy edits, themed painting and glyphs build on these.

namespace {

void Scroll(SpinnerInst *p, int code, int value)
{
    if (p->scrollProc)
        p->scrollProc(p, p->id, p->scrollContext, code, value);
}

void Repaint(SpinnerInst *p)
{
    if (p->window) {
        InvalidateRect(p->window, p->windowless ? &p->rect : nullptr, FALSE);
        UpdateWindow(p->window);
    }
}

void MarkPressed(SpinnerInst *p, int part)
{
    p->firstPressed = (part == 0 && p->vertical) || (part == 1 && !p->vertical);
    p->secondPressed = (part == 1 && p->vertical) || (part == 0 && !p->vertical);
}

POINT CursorInWindow(SpinnerInst *p)
{
    POINT pt = {};
    GetCursorPos(&pt);
    ScreenToClient(p->window, &pt);
    return pt;
}

void Release(SpinnerInst *p, bool notify)
{
    if (p->pressedPart == -1)
        return;
    KwCtl_ReleaseCapture(p->window);
    if (p->noFocus && p->previousFocus && IsWindow(p->previousFocus))
        SetFocus(p->previousFocus);
    p->previousFocus = nullptr;
    if (p->pressedPart == 5)
        Scroll(p, SB_THUMBPOSITION, p->lastValue);
    if (p->timer) {
        KillTimer(p->window, KWCTL_REPEAT_TIMER);
        p->timer = 0;
    }
    Scroll(p, SB_ENDSCROLL, 0);
    p->pressedPart = -1;
    p->firstPressed = p->secondPressed = FALSE;
    Repaint(p);
    p->position = KwCtl_Clamp(p->position, p->minimum, p->maximum);
    if (notify && p->notify)
        KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_BUTTONUP);
}

void Press(SpinnerInst *p, int x, int y)
{
    if (!p->noFocus)
        SetFocus(p->window);
    if (p->notify)
        KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_BUTTONDOWN);
    const int part = KwSpinner_HitTest(p, x, y);
    if (part == -1)
        return;
    Scroll(p, KWCTL_SB_BEGIN, 0);
    SetCapture(p->window);
    if (p->noFocus) {
        p->previousFocus = GetFocus();
        SetFocus(p->window);
    }
    p->pressedPart = part;
    p->lastValue = -1;
    MarkPressed(p, part);
    Repaint(p);
    p->pressValue = p->position;
    p->lastX = x;
    p->lastY = y;
    if (part == 5) {
        p->lastValue = p->position;
        Scroll(p, SB_THUMBTRACK, p->position);
    } else {
        p->timer = SetTimer(p->window, KWCTL_REPEAT_TIMER, KWCTL_REPEAT_MS, nullptr);
        if (!p->timer)
            p->timer = KWCTL_REPEAT_TIMER;   // the host may drive the repeat itself
        Scroll(p, part, 0);
    }
}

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

}  // namespace

void KwSpinner_Setup(SpinnerInst *p)
{
    p->vertical = (p->style & KWSPNS_VERTICAL) != 0;
    p->noThumb = (p->style & 0x30) == 0;
    p->noFocus = p->noThumb || (p->style & KWSPNS_NOFOCUS) != 0;
    p->bitmapGlyphs = (p->style & 0x8000) != 0;
    p->notify = (p->style & KWSPNS_NOTIFY) != 0;
    p->sunkenFrame = !p->bitmapGlyphs;
    p->travel = GetSystemMetrics(SM_CYSCREEN) / 4;
    KwSpinner_Layout(p);
}

void KwSpinner_Layout(SpinnerInst *p)
{
    const RECT &r = p->rect;
    const int t = p->noThumb ? 0 : 6;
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

int KwSpinner_HitTest(SpinnerInst *p, int x, int y)
{
    if (p->window && !IsWindowEnabled(p->window))
        return -1;
    if (x < p->rect.left || x >= p->rect.right || y < p->rect.top || y >= p->rect.bottom)
        return -1;
    const RECT &t = p->thumbRect;
    if (!p->noThumb && x >= t.left && x < t.right && y >= t.top && y < t.bottom)
        return 5;
    if (p->vertical)
        return y >= t.bottom ? 1 : y <= t.top ? 0 : -1;
    return x >= t.right ? 1 : x <= t.left ? 0 : -1;
}

void KwSpinner_Paint(SpinnerInst *p, HDC hdc)
{
    RECT r = p->rect;
    if (!p->windowless)
        OffsetRect(&r, -r.left, -r.top);
    FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (p->sunkenFrame)
        DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT);
}

void KwSpinner_Release(SpinnerInst *p)
{
    if (p->buddy) {
        RemovePropW(p->buddy, L"SpinMeRound");
        HANDLE old = RemovePropW(p->buddy, L"SpinMeLo");
        if (old)
            SetWindowLongPtrW(p->buddy, GWLP_WNDPROC, (LONG_PTR)old);
        p->buddy = nullptr;
    }
}

LRESULT KwSpinner_Message(SpinnerInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed)
{
    switch (msg) {
    case WM_SETFOCUS:
        if (!p->noFocus && p->notify)
            KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (!p->noFocus) {
            if (windowed)
                KwCtl_SendKillFocusNotify(p->owner, p->window, p->id);
            else if (p->notify)
                KwCtl_SendCommand(p->owner, p->window, p->id, KWCTLC_KILLFOCUS);
        }
        return 0;
    case WM_ENABLE:
        Repaint(p);
        return 0;
    case WM_SETCURSOR:
        return 0;
    case WM_CANCELMODE:
        Release(p, true);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (KwSpinner_HitTest(p, (short)LOWORD(lParam), (short)HIWORD(lParam)) == 5) {
            p->position = KwCtl_Clamp(p->defaultValue, p->minimum, p->maximum);
            Scroll(p, SB_THUMBPOSITION, p->position);
            return 0;
        }
        Press(p, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        Press(p, (short)LOWORD(lParam), (short)HIWORD(lParam));
        return 0;
    case WM_LBUTTONUP:
        Release(p, true);
        return 0;
    case WM_MOUSEMOVE:
        if (p->pressedPart == 0 || p->pressedPart == 1) {
            const int part = KwSpinner_HitTest(p, (short)LOWORD(lParam), (short)HIWORD(lParam));
            const BOOL f = p->firstPressed, s = p->secondPressed;
            MarkPressed(p, part == p->pressedPart ? part : -1);
            if (f != p->firstPressed || s != p->secondPressed)
                Repaint(p);
        }
        return 0;
    case WM_TIMER:
        if (wParam == KWCTL_REPEAT_TIMER && (p->pressedPart == 0 || p->pressedPart == 1)) {
            const POINT pt = CursorInWindow(p);
            if (KwSpinner_HitTest(p, pt.x, pt.y) == p->pressedPart)
                Scroll(p, p->pressedPart, 0);
        }
        return 0;
    case WM_KEYDOWN: {
        if (p->pressedPart != -1) {
            if (wParam == VK_ESCAPE) {
                p->position = p->lastValue = p->pressValue;
                Scroll(p, SB_THUMBTRACK, p->position);
                Release(p, false);
            }
            return 0;
        }
        if (wParam >= '0' && wParam <= '9') {
            p->position = KwCtl_DigitValue(p->minimum, p->maximum, (int)(wParam - '0'));
            Scroll(p, SB_THUMBPOSITION, p->position);
            return 0;
        }
        const int code = KeyCode(wParam);
        if (code < 0)
            return 0;
        if (!(lParam & 0x40000000))
            Scroll(p, KWCTL_SB_BEGIN, 0);
        Scroll(p, code, 0);
        return 0;
    }
    case WM_KEYUP:
        if (wParam >= VK_PRIOR && wParam <= VK_DOWN && GetCapture() != p->window)
            Scroll(p, SB_ENDSCROLL, 0);
        return 0;
    case WM_MOUSEWHEEL: {
        const int delta = (short)HIWORD(wParam);
        const int count = (delta < 0 ? -delta : delta) / WHEEL_DELTA;
        const BOOL ctrl = (LOWORD(wParam) & MK_CONTROL) != 0 || KwCtl_CtrlDown();
        const int code = delta >= 0 ? (ctrl ? SB_LINEUP : SB_PAGEUP) : (ctrl ? SB_LINEDOWN : SB_PAGEDOWN);
        Scroll(p, KWCTL_SB_BEGIN, 0);
        for (int i = 0; i < count; ++i)
            Scroll(p, code, 0);
        Scroll(p, SB_ENDSCROLL, 0);
        return 105;
    }
    case KWCTL_FIRSTPRIVATE:          // travel
        return p->travel;
    case KWCTL_FIRSTPRIVATE + 1:
        p->travel = (int)lParam;
        p->defaultValue = KwCtl_RangeDefault(p->minimum, p->maximum, KWCTL_KIND_SPINNER);
        if (p->style & KWCTLS_TAPER)
            KwTaper_Constants(p->minimum, p->maximum, FALSE, &p->taperBase, &p->taperScale);
        p->position = KwCtl_Clamp(p->position, p->minimum, p->maximum);
        return 0;
    case KWCTL_FIRSTPRIVATE + 2:
        return (LRESULT)p->owner;
    case KWCTL_FIRSTPRIVATE + 3:
        p->owner = (HWND)wParam;
        return (LRESULT)p->owner;
    case KWCTL_FIRSTPRIVATE + 5:
        return (LRESULT)p->buddy;
    }
    return 0;
}

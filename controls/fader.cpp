// Fader: an audio-style slider for one or two channels, as a window class and windowless inside
// other controls. These are the least forms of its own parts that the shared instance code uses;
// the layout, drag and painting build on them.
#include "controls/control_internal.h"

namespace {

const UINT kCompactLook = 0x800u;

BOOL Vertical(const FaderInst *p)
{
    return (p->flags & KWCTLF_VERTICAL) != 0;
}

int Pixel(const FaderInst *p, int value)
{
    return KwCtl_ValueToPixel(KwFader_Scale(p), value, p->trackLength, Vertical(p));
}

void Invalidate(FaderInst *p)
{
    if (p->window)
        InvalidateRect(p->window, (p->flags & KWCTLF_WINDOWLESS) ? &p->fullRect : nullptr, FALSE);
}

void ApplyScroll(void *inst, int code)
{
    KwFader_Scroll((FaderInst *)inst, code);
}

void ApplyController(void *inst, int value, BOOL redraw, int strength)
{
    KwFader_ApplyValue((FaderInst *)inst, 0, value, redraw, strength);
}

UINT AllChannels(const FaderInst *p)
{
    return p->channelCount == 2 ? 3u : 1u;
}

}  // namespace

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
    t.scroll = ApplyScroll;
    t.owner = p->owner;
    t.window = p->window;
    t.id = p->id;
    return t;
}

void KwFader_Setup(FaderInst *p)
{
    if (p->style & KWFADS_STEREO) {
        p->style |= KWFADS_NOTIFYMODE;
        p->flags |= KWFADF_STEREO;
    }
    p->channelCount = (p->style & KWFADS_STEREO) ? 2 : 1;
    if (p->style & KWFADS_VERTICAL)
        p->flags |= KWCTLF_VERTICAL;
    if (p->style & KWFADS_NOTIFY)
        p->flags |= KWFADF_NOTIFY;
    if (p->style & WS_DISABLED)
        p->flags |= KWCTLF_DISABLED;
    p->flags |= kCompactLook;
    p->creationStyle = p->style;
    p->channelMask = AllChannels(p);
    p->currentChannel = 0;
    p->lineStep = 1;
    p->pageStep = 10;
    p->caretInsetX = p->caretInsetY = 2;
    p->colourWord = GetSysColor(COLOR_BTNFACE);
    p->thumbSize = 18;
    KwFader_Layout(p);
}

void KwFader_Layout(FaderInst *p)
{
    p->trackRect = p->rect;
    const int along = Vertical(p) ? p->rect.bottom - p->rect.top : p->rect.right - p->rect.left;
    p->trackInsetX = p->trackInsetY = 1;
    p->trackLength = along - p->thumbSize - 2 > 0 ? along - p->thumbSize - 2 : 0;
    for (int c = 0; c < 2; ++c)
        p->values[c] = KwCtl_Clamp(p->values[c], p->minimum, p->maximum);
}

void KwFader_Paint(FaderInst *p, HDC hdc, BOOL thumbsOnly)
{
    RECT r = p->rect;
    if (!(p->flags & KWCTLF_WINDOWLESS))
        OffsetRect(&r, -r.left, -r.top);
    if (!thumbsOnly)
        FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const int pix = Pixel(p, p->values[0]);
    RECT t = r;
    if (Vertical(p)) {
        t.top = r.top + 1 + pix;
        t.bottom = t.top + p->thumbSize;
    } else {
        t.left = r.left + 1 + pix;
        t.right = t.left + p->thumbSize;
    }
    DrawEdge(hdc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void KwFader_Release(FaderInst *p)
{
    if (p->caretBitmap) {
        DeleteObject(p->caretBitmap);
        p->caretBitmap = nullptr;
    }
    if (p->cacheBitmap) {
        DeleteObject(p->cacheBitmap);
        p->cacheBitmap = nullptr;
    }
}

void KwFader_ApplyValue(FaderInst *p, int channel, int value, BOOL redraw, int strength)
{
    bool moved = false;
    const int count = p->channelCount == 2 ? 2 : 1;
    for (int c = 0; c < count; ++c) {
        const bool chosen = channel > 0 ? c == channel - 1 : (p->channelMask & (1u << c)) != 0;
        if (!chosen)
            continue;
        const int v = KwCtl_Clamp(value, p->minimum, p->maximum);
        if (Pixel(p, v) != Pixel(p, p->values[c]))
            moved = true;
        p->values[c] = v;
    }
    if (redraw && moved)
        Invalidate(p);
    KwCtl_UpdateSpring(&g_kwFaderController, p, p->flags, Vertical(p), KwFader_Scale(p), p->values[0], strength);
}

void KwFader_Scroll(FaderInst *p, int code)
{
    if (p->scrollProc)
        p->scrollProc(p, p->id, p->scrollContext, code, p->values, p->channelMask);
}

LRESULT KwFader_Message(FaderInst *p, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed)
{
    switch (msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return KwCtl_FocusMessage(KwFader_ControllerTarget(p), msg, KWFADF_NOTIFY, windowed);
    case WM_ENABLE:
        if (wParam)
            p->flags &= ~KWCTLF_DISABLED;
        else
            p->flags |= KWCTLF_DISABLED;
        Invalidate(p);
        return 0;
    case WM_KEYDOWN:
        if (p->flags & KWCTLF_DISABLED)
            return 0;
        if (wParam >= '0' && wParam <= '9') {
            if (p->pressedPart == -1) {
                KwFader_ApplyValue(p, 0, KwCtl_DigitValue(p->minimum, p->maximum, (int)(wParam - '0')), TRUE, 10000);
                KwFader_Scroll(p, SB_THUMBPOSITION);
            }
            return 0;
        }
        KwCtl_SendKeyNotify(p->owner, p->window, p->id, wParam, lParam);
        return 0;
    case WM_KEYUP:
        if ((wParam >= VK_PRIOR && wParam <= VK_DOWN) || wParam == VK_F3 || wParam == VK_F9)
            KwFader_Scroll(p, SB_ENDSCROLL);
        return 0;
    case WM_MOUSEWHEEL: {
        if (p->flags & KWCTLF_DISABLED)
            return 105;
        const long long delta = (short)HIWORD(wParam);
        const int step = (LOWORD(wParam) & MK_CONTROL) ? 1 : 10;
        const int count = p->channelCount == 2 ? 2 : 1;
        for (int c = 0; c < count; ++c)
            if (p->channelMask & (1u << c))
                KwFader_ApplyValue(p, c + 1, (int)(p->values[c] + delta * step / WHEEL_DELTA), TRUE, 10000);
        KwFader_Scroll(p, SB_THUMBPOSITION);
        return 105;
    }
    case 1575:
        p->colourWord = (COLORREF)lParam;
        return 0;
    case 1576:
        return (LRESULT)p->colourWord;
    case 1577:
        p->scrollContext = (LPVOID)lParam;
        return 0;
    case 1578:
        return (LRESULT)p->scrollContext;
    case 1582: {
        UINT mask = (UINT)lParam & AllChannels(p);
        if (!mask)
            mask = 1;
        p->channelMask = mask;
        p->currentChannel = (mask & 1) ? 0 : 1;
        return 0;
    }
    case KWFAD_SETCHANNEL: {
        const int n = HIWORD(wParam);
        const BOOL redraw = LOWORD(wParam) != 0;
        if (n > 0) {
            if (n > p->channelCount)
                return 0;
            KwFader_ApplyValue(p, n, (int)lParam, redraw, 10000);
            return p->values[n - 1];
        }
        const int *in = (const int *)lParam;
        if (!in)
            return 0;
        const int v1 = in[0], v2 = p->channelCount == 2 ? in[1] : 0;
        KwFader_ApplyValue(p, 1, v1, redraw, 10000);
        if (p->channelCount == 2)
            KwFader_ApplyValue(p, 2, v2, redraw, 10000);
        return 0;
    }
    case KWFAD_GETCHANNEL: {
        const int n = HIWORD(wParam);
        if (n > 0)
            return n <= p->channelCount ? p->values[n - 1] : 0;
        int *out = (int *)lParam;
        if (out)
            for (int c = 0; c < p->channelCount; ++c)
                out[c] = p->values[c];
        return 0;
    }
    }
    return 0;
}

KWAPI void WINAPI FaderInst_GetMinSize(FaderInst *p, SIZE *size)
{
    if (!p || !size)
        return;
    int s, t, i;
    if (p->flags & kCompactLook) {
        s = 18;
        p->thumbSize = 18;
        t = 3;
        i = 1;
    } else {
        s = (p->style & 0x30) == 0x10 ? 10 : 20;
        if ((p->style & 0xF00) == 0x100) {
            t = 10;
            i = 1;
        } else {
            t = 8;
            i = 2;
        }
    }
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

KWAPI BOOL WINAPI FaderInitialize(HINSTANCE instance, LPCWSTR className)
{
    return KwCtl_RegisterClass(instance, className, KwFader_WindowProc, FALSE);
}

KWAPI BOOL WINAPI FaderTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

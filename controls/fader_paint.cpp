// Fader painting: tick marks, the track with its value bars, the thumbs (compact thumbs, console
// caps, the shaded cap, a caller's bitmap or image lists), the caret over the selected channels and
// the background cache through which windowed faders repaint.
#include "controls/control_internal.h"

#include <commctrl.h>

namespace {

// One memory device context for every fader; the cache and caret bitmaps are selected into it.
HDC g_faderDC;
// Number of faders counted as using g_faderDC. The DC is created when the count leaves zero and
// deleted when it returns there, so a code path that changes one must keep the other in step.
int g_faderUsers;

// Both masks select a whole field inside style, so a test must compare the masked value with one
// setting, as Groove does, and not just check it for nonzero.
const UINT kStyleThumbField = 0x30u;
const UINT kStyleTrackField = 0xF00u;

BOOL Vertical(const FaderInst *p)
{
    return (p->flags & KWCTLF_VERTICAL) != 0;
}

BOOL Stereo(const FaderInst *p)
{
    return p->channelCount == 2;
}

bool Groove(const FaderInst *p)
{
    return (p->style & kStyleTrackField) == 0x100;
}

// The colour here is a COLOR_ index. A ready COLORREF, such as the value bar's mean colour, goes
// to KwCtl_FillColour instead.
void Fill(HDC hdc, int l, int t, int r, int b, int colour)
{
    KwCtl_Fill(hdc, l, t, r, b, colour);
}

// A line across the axis at a position along it, covering [from, to) across.
void Across(HDC hdc, BOOL vertical, int at, int from, int to, int colour)
{
    if (vertical)
        Fill(hdc, from, at, to, at + 1, colour);
    else
        Fill(hdc, at, from, at + 1, to, colour);
}

// Ticks run straight across the track's area, so Track has to be drawn after them to cover their
// middle parts. Callers keep the order ticks, track, thumbs.
void Ticks(FaderInst *p, HDC hdc, HBRUSH background)
{
    if (p->flags & (KWFADF_NOTICKS | KWFADF_TOOSMALL))
        return;
    const BOOL v = Vertical(p);
    const RECT &tr = p->trackRect;
    const int inset = v ? p->trackInsetY : p->trackInsetX;
    const int crossLo = v ? tr.left : tr.top, crossHi = v ? tr.right : tr.bottom;
    const int rectLo = v ? p->rect.left : p->rect.top, rectHi = v ? p->rect.right : p->rect.bottom;
    // A tick reaches 5 pixels past the track on either side but is cut off at the fader's own
    // rectangle, so it cannot spill onto a neighbour.
    const int from = crossLo - 5 > rectLo ? crossLo - 5 : rectLo;
    const int to = crossHi + 5 < rectHi ? crossHi + 5 : rectHi;
    const int s = (v ? tr.top : tr.left) + inset, e = (v ? tr.bottom : tr.right) - inset;
    // Inner ticks stand 10 pixels apart and the remainder is split between both ends. A
    // trackLength of 104 gives n = 10 and rest = 4, so they lie 7, 17 and so on up to 97 pixels
    // after s - 1. A length under 10 leaves just the two end ticks.
    const int length = p->trackLength, n = length / 10, rest = length % 10;
    // Each tick is a dark line with a highlight line one pixel further along, which makes it look
    // engraved. A tick therefore takes two pixels along the axis.
    auto tick = [&](int at, int lo, int hi) {
        Across(hdc, v, at, lo, hi, COLOR_WINDOWFRAME);
        Across(hdc, v, at + 1, lo, hi, COLOR_BTNHIGHLIGHT);
    };
    tick(s - 1, from, to);
    tick(e - 1, from, to);
    for (int k = 0; k < n; ++k)
        tick(s - 1 + rest / 2 + 5 + 10 * k, from + 1, to - 1);
    // A gap of the background between the ticks and the track.
    RECT gap;
    if (v)
        gap = {tr.left - 1, s - 1, tr.left, e + 1};
    else
        gap = {s - 1, tr.top - 1, e + 1, tr.top};
    FillRect(hdc, &gap, background);
    // The left or upper gap is cleared for every track style, the opposite one just for the groove
    // style.
    if (Groove(p)) {
        if (v)
            gap = {tr.right, s - 1, tr.right + 1, e + 1};
        else
            gap = {s - 1, tr.bottom, e + 1, tr.bottom + 1};
        FillRect(hdc, &gap, background);
    }
}

void Track(FaderInst *p, HDC hdc)
{
    if (p->flags & (KWFADF_NOTRACK | KWFADF_TOOSMALL))
        return;
    const BOOL v = Vertical(p);
    const RECT tr = p->trackRect;
    RECT inner = tr;
    InflateRect(&inner, -p->trackInsetX, -p->trackInsetY);
    if (p->flags & KWFADF_COMPACT) {
        Fill(hdc, inner.left, inner.top, inner.right, inner.bottom, COLOR_BTNFACE);
        const COLORREF bar = KwCtl_Mean(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT));
        const int crossLo = v ? inner.left : inner.top, crossHi = v ? inner.right : inner.bottom;
        const int w = crossHi - crossLo;
        // In stereo each channel's bar takes half the width. An odd width shares its middle pixel:
        // with w = 7 channel 0 covers 0 to 3 and channel 1 covers 3 to 6. Both use the same
        // colour, so the overlap does not show.
        for (int c = 0; c < p->channelCount; ++c) {
            int lo = crossLo, hi = crossHi;
            if (Stereo(p)) {
                lo = c == 0 ? crossLo : crossLo + w / 2;
                hi = c == 0 ? crossLo + (w + 1) / 2 : crossHi;
            }
            // The value's pixel is the moving end of the bar. A vertical bar hangs between it and
            // the bottom, a horizontal one between the left end and it, so a vertical fader fills
            // upwards.
            const int pix = KwFader_Pixel(p, p->values[c]);
            if (v)
                KwCtl_FillColour(hdc, lo, pix, hi, inner.bottom, bar);
            else
                KwCtl_FillColour(hdc, inner.left, lo, pix, hi, bar);
        }
        KwCtl_DrawSunkenEdge(hdc, tr);
        return;
    }
    KwCtl_DrawTrack(hdc, tr, inner, v, (p->flags & KWFADF_TRUECOLOUR) != 0, Groove(p));
}

// The four sides stop one pixel short of the corners. Those corner pixels keep whatever was there
// before, which gives the cap its rounded look.
void Border(HDC hdc, const RECT &r)
{
    Fill(hdc, r.left + 1, r.top, r.right - 1, r.top + 1, COLOR_WINDOWFRAME);
    Fill(hdc, r.left + 1, r.bottom - 1, r.right - 1, r.bottom, COLOR_WINDOWFRAME);
    Fill(hdc, r.left, r.top + 1, r.left + 1, r.bottom - 1, COLOR_WINDOWFRAME);
    Fill(hdc, r.right - 1, r.top + 1, r.right, r.bottom - 1, COLOR_WINDOWFRAME);
}

// kind: 0 a mono cap, 1 channel 1's half cap, 2 channel 2's.
void Cap(FaderInst *p, HDC hdc, const RECT &r, int kind, int split)
{
    // The highlight lines are drawn after the shadow lines and overlap them in the upper right and
    // lower left inner corners, so changing the order changes those two pixels.
    const BOOL v = Vertical(p);
    Fill(hdc, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, COLOR_BTNFACE);
    Border(hdc, r);
    Fill(hdc, r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, COLOR_BTNSHADOW);
    Fill(hdc, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1, COLOR_BTNSHADOW);
    Fill(hdc, r.left + 1, r.top + 1, r.left + 2, r.bottom - 1, COLOR_BTNHIGHLIGHT);
    Fill(hdc, r.left + 1, r.top + 1, r.right - 1, r.top + 2, COLOR_BTNHIGHLIGHT);
    // A half cap gets a full-length line, corners included, on the side facing the other channel.
    // Its joined side is thus square while its outer corners stay rounded.
    if (kind == 1) {
        if (v)
            Fill(hdc, r.right - 1, r.top, r.right, r.bottom, COLOR_WINDOWFRAME);
        else
            Fill(hdc, r.left, r.bottom - 1, r.right, r.bottom, COLOR_WINDOWFRAME);
    } else if (kind == 2) {
        if (v)
            Fill(hdc, r.left, r.top, r.left + 1, r.bottom, COLOR_WINDOWFRAME);
        else
            Fill(hdc, r.left, r.top, r.right, r.top + 1, COLOR_WINDOWFRAME);
    }
    const int start = v ? r.top : r.left, end = v ? r.bottom : r.right;
    const int a = v ? r.left : r.top, b = v ? r.right : r.bottom;
    // Thumb style 0x10 leaves out the three grip lines. Otherwise they are centred along the axis:
    // a thumb 22 pixels long starting at 0 has m = 10, so the dark lines fall at 6, 10 and 14 with
    // highlights at 7, 11 and 15.
    if ((p->style & kStyleThumbField) != 0x10) {
        const int m = start + (end - start) / 2 - 1;
        int lo, hi;
        if (kind == 0) {
            lo = a + 4;
            hi = b - 4;
        } else if (kind == 1) {
            // The split line takes the pixels split and split + 1. Ending before split - 1 on this
            // side and starting at split + 3 on the other leaves one free pixel on both sides of
            // it.
            lo = a + 3;
            hi = split - 1;
        } else {
            lo = split + 3;
            hi = b - 3;
        }
        const int at[3] = {m - 4, m, m + 4};
        for (int i = 0; i < 3; ++i) {
            // The middle grip line is one pixel shorter at each end than its neighbours.
            const int shorten = i == 1 ? 1 : 0;
            Across(hdc, v, at[i], lo + shorten, hi - shorten, COLOR_WINDOWFRAME);
            Across(hdc, v, at[i] + 1, lo + shorten, hi - shorten, COLOR_BTNHIGHLIGHT);
        }
    }
    if (kind != 0) {
        // The split line along the axis.
        if (v) {
            Fill(hdc, split, r.top + p->caretInsetY, split + 1, r.bottom - p->caretInsetY, COLOR_WINDOWFRAME);
            Fill(hdc, split + 1, r.top + p->caretInsetY, split + 2, r.bottom - p->caretInsetY, COLOR_BTNHIGHLIGHT);
        } else {
            Fill(hdc, r.left + p->caretInsetX, split, r.right - p->caretInsetX, split + 1, COLOR_WINDOWFRAME);
            Fill(hdc, r.left + p->caretInsetX, split + 1, r.right - p->caretInsetX, split + 2, COLOR_BTNHIGHLIGHT);
        }
    }
}

// The sum is formed as a double and truncated once at the end, so 10 towards 15 at 0.5 gives 12.
int Lerp(int from, int to, double f)
{
    // from + (to - from) * f, truncated.
    return (int)(from + (to - from) * f);
}

COLORREF LerpColour(COLORREF from, COLORREF to, double f)
{
    return RGB(Lerp(GetRValue(from), GetRValue(to), f), Lerp(GetGValue(from), GetGValue(to), f),
               Lerp(GetBValue(from), GetBValue(to), f));
}

// Every interior pixel blends a left colour A and a right colour B, which themselves change from
// row to row. Outside the dish the light comes from the upper left; inside it the gradient is
// reversed, so the middle looks hollow.
void ShadedCap(HDC hdc, const RECT &r)
{
    Border(hdc, r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Below 3 pixels there is no interior inside the border. The test also keeps the divisor h - 2
    // at 1 or more.
    if (w < 3 || h < 3)
        return;
    const COLORREF S = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF S2 = RGB(GetRValue(S) / 2, GetGValue(S) / 2, GetBValue(S) / 2);
    const COLORREF L = KwCtl_Mean(GetSysColor(COLOR_BTNHIGHLIGHT), RGB(255, 255, 255));
    for (int i = 0; i <= h - 3; ++i) {
        const double v = 1.0 - (double)i / (h - 2);
        // Dish rows and columns leave a rim, and the first and last dish rows start one pixel
        // further in to round its corners. For w = 12 and h = 20 the full rows are i = 3 to 14
        // over columns 3 to 8, and rows 2 and 15 cover columns 4 to 7.
        const bool dishRow = i >= 3 && i <= h - 6;
        const bool dishEdge = i == 2 || i == h - 5;
        for (int j = 1; j <= w - 2; ++j) {
            const bool dish = (dishRow && j >= 3 && j <= w - 4) || (dishEdge && j >= 4 && j <= w - 5);
            const COLORREF A = dish ? LerpColour(S, S2, v) : LerpColour(S, L, v);
            const COLORREF B = dish ? LerpColour(L, S, v) : LerpColour(S2, S, v);
            // u falls from left to right, so the left side is mostly A and the right side mostly
            // B.
            const double u = 1.0 - (double)j / w;
            SetPixelV(hdc, r.left + j, r.top + 1 + i, LerpColour(B, A, u));
        }
    }
}

// A drawn thumb of channel c in rectangle r (the cache and the direct paths).
void DrawnThumb(FaderInst *p, HDC hdc, int c, const RECT &r)
{
    // The order of the tests matters: compact wins over everything, and a stereo fader gets half
    // caps even with KWFADF_TRUECOLOUR, since ShadedCap has no split form.
    if (p->flags & KWFADF_COMPACT)
        KwCtl_DrawThumbFace(hdc, r, (p->flags & KWFADF_TRUECOLOUR) != 0);
    else if (Stereo(p))
        Cap(p, hdc, r, c + 1, p->channel[c].splitLine);
    else if (p->flags & KWFADF_TRUECOLOUR)
        ShadedCap(hdc, r);
    else
        Cap(p, hdc, r, 0, 0);
}

void Thumbs(FaderInst *p, HDC hdc)
{
    if (p->flags & KWFADF_TOOSMALL)
        return;
    // Image lists win over the bitmap, and the bitmap over drawn thumbs. A disabled fader shows a
    // thumb just when it has image lists.
    const bool lists = p->imageLists[0] || p->imageLists[1] || p->imageLists[2];
    if ((p->flags & KWCTLF_DISABLED) && !lists)
        return;
    if (lists) {
        HIMAGELIST list = (p->flags & KWCTLF_DISABLED) ? p->imageLists[2]
                          : p->pressedPart != -1       ? p->imageLists[1]
                                                       : p->imageLists[0];
        // There is no fallback to another list: if the list for the current state is missing, no
        // thumb appears.
        if (!list)
            return;
        for (int c = 0; c < p->channelCount; ++c)
            ImageList_Draw(list, Vertical(p) ? 0 : 1, hdc, p->channel[c].thumbRect.left,
                           p->channel[c].thumbRect.top, ILD_TRANSPARENT);
        return;
    }
    if (p->thumbBitmap) {
        HDC mem = CreateCompatibleDC(hdc);
        if (!mem)
            return;
        for (int c = 0; c < p->channelCount; ++c) {
            const RECT &t = p->channel[c].thumbRect;
            // One bitmap holds both halves side by side.
            const int shift = c == 0 ? 0
                              : Vertical(p) ? t.left - p->channel[0].thumbRect.left
                                            : t.top - p->channel[0].thumbRect.top;
            const int sx = Vertical(p) ? shift : 0, sy = Vertical(p) ? 0 : shift;
            const int w = t.right - t.left, h = t.bottom - t.top;
            if (p->thumbMask) {
                HGDIOBJ old = SelectObject(mem, p->thumbMask);
                // When a monochrome mask is copied to a colour DC, 0 bits take the text colour and
                // 1 bits the background colour. Black and white make the AND clear the thumb's
                // shape and keep its surroundings, and the XOR then puts the image in. The bitmap
                // must be black outside the shape or it would disturb the surroundings.
                const COLORREF text = SetTextColor(hdc, RGB(0, 0, 0)), bk = SetBkColor(hdc, RGB(255, 255, 255));
                BitBlt(hdc, t.left, t.top, w, h, mem, sx, sy, SRCAND);
                SetTextColor(hdc, text);
                SetBkColor(hdc, bk);
                SelectObject(mem, p->thumbBitmap);
                BitBlt(hdc, t.left, t.top, w, h, mem, sx, sy, SRCINVERT);
                SelectObject(mem, old);
            } else {
                HGDIOBJ old = SelectObject(mem, p->thumbBitmap);
                BitBlt(hdc, t.left, t.top, w, h, mem, sx, sy, SRCCOPY);
                SelectObject(mem, old);
            }
        }
        DeleteDC(mem);
        return;
    }
    for (int c = 0; c < p->channelCount; ++c)
        DrawnThumb(p, hdc, c, p->channel[c].thumbRect);
}

// Draws with the instance's own coordinates into a device context whose origin is at origin.
struct Origin {
    HDC hdc;
    POINT old;
    // SetViewportOrgEx sets an absolute origin and does not add to the current one, so the
    // previous origin is kept for the destructor to put back.
    Origin(HDC dc, int dx, int dy) : hdc(dc) { SetViewportOrgEx(hdc, dx, dy, &old); }
    ~Origin() { SetViewportOrgEx(hdc, old.x, old.y, nullptr); }
};

// Windowed faders paint in client coordinates; before the first WM_SIZE their rectangle is still
// where the parent placed them.
POINT PaintShift(const FaderInst *p)
{
    if (p->flags & KWCTLF_WINDOWLESS)
        return {0, 0};
    return {-p->fullRect.left, -p->fullRect.top};
}

// Builds a monochrome bitmap as large as the fader, black except over the thumbs of the channels
// in channelMask. A caret is XORed onto the screen, so black leaves the pixels alone. On success
// the caller owns the bitmap; on false *out is not set.
bool SelectedThumbsPattern(FaderInst *p, HBITMAP *out)
{
    const int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
    if (w <= 0 || h <= 0 || !g_faderDC)
        return false;
    HBITMAP bmp = CreateBitmap(w, h, 1, 1, nullptr);
    if (!bmp)
        return false;
    HGDIOBJ old = SelectObject(g_faderDC, bmp);
    PatBlt(g_faderDC, 0, 0, w, h, BLACKNESS);
    const COLORREF text = SetTextColor(g_faderDC, RGB(0, 0, 0)), bk = SetBkColor(g_faderDC, RGB(255, 255, 255));
    for (int c = 0; c < p->channelCount; ++c) {
        if (!(p->channelMask & (1u << c)))
            continue;
        RECT t = p->channel[c].thumbRect;
        OffsetRect(&t, -p->rect.left, -p->rect.top);
        InflateRect(&t, -p->caretInsetX, -p->caretInsetY);
        FillRect(g_faderDC, &t, KwGetUIBrush(10001));
    }
    SetTextColor(g_faderDC, text);
    SetBkColor(g_faderDC, bk);
    // The bitmap has to leave the shared DC before it is handed out, because a bitmap can be
    // selected into just one DC at a time and cannot be deleted while selected.
    SelectObject(g_faderDC, old);
    *out = bmp;
    return true;
}

bool FocusedCaretShown(const FaderInst *p)
{
    return (p->flags & KWCTLF_FOCUS) && p->window;
}

bool PatternCaret(const FaderInst *p)
{
    // Just a mono compact fader uses the plain block caret.
    return Stereo(p) || !(p->flags & KWFADF_COMPACT);
}

POINT CaretPos(const FaderInst *p)
{
    const POINT shift = PaintShift(p);
    // A pattern caret covers the whole fader and stays at its corner; the thumb positions are
    // inside the bitmap. It follows a thumb by being rebuilt, whereas the block caret simply
    // moves.
    if (PatternCaret(p))
        return {p->rect.left + shift.x, p->rect.top + shift.y};
    const RECT &t = p->channel[0].thumbRect;
    return {t.left + p->caretInsetX + shift.x, t.top + p->caretInsetY + shift.y};
}

}  // namespace

// KWFADF_HOLDSDC records that this fader has been counted, so repeated calls to acquire or release
// change the count once.
void KwFader_AcquireDC(FaderInst *p)
{
    if (p->flags & KWFADF_HOLDSDC)
        return;
    if (g_faderUsers++ == 0) {
        HDC screen = GetDC(nullptr);
        g_faderDC = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        // The cursors the faders show over their thumbs.
        KwGetUICursor(0x7F00);
        KwGetUICursor(27);
        KwGetUICursor(28);
    }
    p->flags |= KWFADF_HOLDSDC;
}

void KwFader_ReleaseDC(FaderInst *p)
{
    if (!(p->flags & KWFADF_HOLDSDC))
        return;
    p->flags &= ~KWFADF_HOLDSDC;
    if (--g_faderUsers == 0 && g_faderDC) {
        DeleteDC(g_faderDC);
        g_faderDC = nullptr;
    }
}

int KwFader_DCUsers(void)
{
    return g_faderUsers;
}

// Changes the count directly, without touching any fader's KWFADF_HOLDSDC. A result below zero is
// set to zero, so the next KwFader_AcquireDC sees a first user and creates the DC again.
void KwFader_AddDCUsers(int n)
{
    g_faderUsers += n;
    if (g_faderUsers <= 0 && g_faderDC) {
        DeleteDC(g_faderDC);
        g_faderDC = nullptr;
    }
    if (g_faderUsers < 0)
        g_faderUsers = 0;
}

void KwFader_DeleteCache(FaderInst *p)
{
    if (p->cacheBitmap) {
        DeleteObject(p->cacheBitmap);
        p->cacheBitmap = nullptr;
    }
}

// Lays out the bitmap as the fader's picture, one spare pixel, then one cell per thumb along the
// axis. A vertical stereo fader of 30 by 200 with thumbSize 20 gets a bitmap of 31 by 241 with
// thumbs starting at y = 201 and 221. The old cache goes first, so any early return leaves none.
void KwFader_RebuildCache(FaderInst *p)
{
    KwFader_DeleteCache(p);
    if (!(p->flags & KWFADF_CACHED) || (p->flags & KWFADF_TOOSMALL) || !g_faderDC)
        return;
    const BOOL v = Vertical(p);
    const int w = p->rect.right - p->rect.left, h = p->rect.bottom - p->rect.top;
    const int extra = p->thumbSize * p->channelCount;
    // The bitmap is made compatible with the screen because a fresh memory DC holds a monochrome
    // bitmap, and one made from g_faderDC would be monochrome too.
    HDC screen = GetDC(nullptr);
    p->cacheBitmap = CreateCompatibleBitmap(screen, w + 1 + (v ? 0 : extra), h + 1 + (v ? extra : 0));
    ReleaseDC(nullptr, screen);
    if (!p->cacheBitmap)
        return;
    HGDIOBJ old = SelectObject(g_faderDC, p->cacheBitmap);
    Fill(g_faderDC, 0, 0, w + 1 + (v ? 0 : extra), h + 1 + (v ? extra : 0), COLOR_BTNFACE);
    {
        Origin o(g_faderDC, -p->rect.left, -p->rect.top);
        Ticks(p, g_faderDC, KwGetUIBrush(COLOR_BTNFACE));
        Track(p, g_faderDC);
        if (!(p->flags & KWCTLF_DISABLED)) {
            for (int c = 0; c < p->channelCount; ++c) {
                // Just the coordinates along the axis are replaced. The ones across it stay, so
                // the channel's splitLine still fits when DrawnThumb draws the half cap.
                RECT r = p->channel[c].thumbRect;
                const int at = (v ? p->rect.bottom : p->rect.right) + 1 + c * p->thumbSize;
                if (v) {
                    r.top = at;
                    r.bottom = at + p->thumbSize;
                } else {
                    r.left = at;
                    r.right = at + p->thumbSize;
                }
                DrawnThumb(p, g_faderDC, c, r);
                // cacheRect is kept in bitmap coordinates, since KwFader_PaintFull reads from the
                // DC after the shifted origin is gone.
                p->channel[c].cacheRect = r;
                OffsetRect(&p->channel[c].cacheRect, -p->rect.left, -p->rect.top);
            }
        }
    }
    SelectObject(g_faderDC, old);
}

// With thumbsOnly set nothing here clears a thumb's previous place; the thumbs are simply drawn
// over what is there.
void KwFader_Paint(FaderInst *p, HDC hdc, BOOL thumbsOnly)
{
    const POINT shift = PaintShift(p);
    {
        Origin o(hdc, shift.x, shift.y);
        if (!thumbsOnly)
            Track(p, hdc);
        Thumbs(p, hdc);
    }
    if (p->flags & KWCTLF_WINDOWLESS)
        KwFader_MoveCaret(p);
}

void KwFader_PaintFull(FaderInst *p, HDC hdc)
{
    const POINT shift = PaintShift(p);
    Origin o(hdc, shift.x, shift.y);
    HBRUSH brush = KwCtl_OwnerBrush(p->owner, p->window, hdc);
    FillRect(hdc, &p->fullRect, brush);
    if (p->flags & KWCTLF_WINDOWLESS) {
        SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
        FillRect(hdc, &p->rect, brush);
        Ticks(p, hdc, brush);
        Track(p, hdc);
        Thumbs(p, hdc);
        KwFader_MoveCaret(p);
        return;
    }
    // A windowed fader without a cache, for instance one marked KWFADF_TOOSMALL, shows just its
    // background.
    if (!p->cacheBitmap || !g_faderDC) {
        FillRect(hdc, &p->rect, brush);
        return;
    }
    // Compact faders are drawn live because their bars follow the current values, which the cached
    // track would show as they were when it was built.
    if (p->flags & KWFADF_COMPACT) {
        Ticks(p, hdc, brush);
        Track(p, hdc);
        Thumbs(p, hdc);
        return;
    }
    // The cache holds the background with its track and every thumb pre-drawn.
    HGDIOBJ old = SelectObject(g_faderDC, p->cacheBitmap);
    BitBlt(hdc, p->rect.left, p->rect.top, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top, g_faderDC, 0,
           0, SRCCOPY);
    if (!(p->flags & KWCTLF_DISABLED))
        for (int c = 0; c < p->channelCount; ++c) {
            const RECT &t = p->channel[c].thumbRect;
            const RECT &src = p->channel[c].cacheRect;
            // The copy is limited to the smaller of the two sizes, so it cannot pick up pixels of
            // the next thumb's cell or beyond the cached image.
            const int w = t.right - t.left < src.right - src.left ? t.right - t.left : src.right - src.left;
            const int h = t.bottom - t.top < src.bottom - src.top ? t.bottom - t.top : src.bottom - src.top;
            BitBlt(hdc, t.left, t.top, w, h, g_faderDC, src.left, src.top, SRCCOPY);
        }
    SelectObject(g_faderDC, old);
}

// Windows does not take ownership of a caret's bitmap, so the instance keeps it in caretBitmap and
// frees it on a rebuild or in KwFader_DestroyCaret.
void KwFader_CreateCaret(FaderInst *p)
{
    if (!p->window)
        return;
    if (p->caretBitmap) {
        DeleteObject(p->caretBitmap);
        p->caretBitmap = nullptr;
    }
    // Cleared before the early returns, so a fader that is too small does not try to rebuild its
    // caret on every move.
    p->flags &= ~KWFADF_CARETDIRTY;
    if (p->flags & KWFADF_TOOSMALL)
        return;
    if (PatternCaret(p)) {
        HBITMAP bmp;
        if (!SelectedThumbsPattern(p, &bmp))
            return;
        p->caretBitmap = bmp;
        CreateCaret(p->window, bmp, 0, 0);
    } else {
        const RECT &t = p->channel[0].thumbRect;
        // The handle value 1 asks Windows for a grey caret of the given size. The insets come off
        // both sides: a thumb 20 wide with an inset of 3 gets a caret 14 wide.
        CreateCaret(p->window, (HBITMAP)1, t.right - t.left - 2 * p->caretInsetX,
                    t.bottom - t.top - 2 * p->caretInsetY);
    }
    const POINT at = CaretPos(p);
    SetCaretPos(at.x, at.y);
    // A new caret is hidden until ShowCaret, so one created while a part is pressed stays
    // invisible.
    if (p->pressedPart == -1)
        ShowCaret(p->window);
}

void KwFader_DestroyCaret(FaderInst *p)
{
    // The caret goes before its bitmap, which it may still be using.
    DestroyCaret();
    if (p->caretBitmap) {
        DeleteObject(p->caretBitmap);
        p->caretBitmap = nullptr;
    }
}

void KwFader_MoveCaret(FaderInst *p)
{
    if (!FocusedCaretShown(p))
        return;
    // While a part is pressed the dirty flag stays set and the caret is just repositioned; the
    // rebuild waits for the first call after the release.
    if ((p->flags & KWFADF_CARETDIRTY) && p->pressedPart == -1) {
        DestroyCaret();
        KwFader_CreateCaret(p);
        return;
    }
    const POINT at = CaretPos(p);
    SetCaretPos(at.x, at.y);
}

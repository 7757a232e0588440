// Image lists cut from skin strips: one list per row of square cells, hot and disabled variants derived
// from the first row, 32-bit strips tinted and kept with their alpha where the system shows it.
#include "imaging/imaging_internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Cuts a strip into bands of cells and adds each band to its own image list. For 32-bit strips,
// one work picture is reused: a band is loaded, recoloured in place, then added with its alpha or
// flattened onto the button face with a mask colour. Lists beyond the strip's rows are derived
// from the first band; other depths are drawn through GDI and get no derived lists. The caller's
// array holds the list handles: a null entry is created when first needed, an existing one is
// reused.
const COLORREF kMaskColour = RGB(255, 0, 255);

inline LONG AbsHeight(const BITMAPINFOHEADER *p) { return p->biHeight < 0 ? -p->biHeight : p->biHeight; }
inline bool Is32(const BITMAPINFOHEADER *p)
{
    const int t = KwGetPixelType(p);
    return t == KWPIXEL_RGB32 || t == KWPIXEL_RGBA32;
}
inline int Count(HIMAGELIST h) { return h ? ImageList_GetImageCount(h) : 0; }
inline double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Rows of square cells cx wide and the height of each.
struct Geometry {
    int width, height, cx, cy, rows, initial;

    // Only pCell->cx is read; the cell height is derived and written back on success. On failure
    // the other members must not be used.
    bool Init(const BITMAPINFOHEADER *strip, SIZE *pCell)
    {
        if (!strip || !pCell || pCell->cx <= 0 || strip->biWidth <= 0 || strip->biHeight == 0)
            return false;
        width = strip->biWidth;
        height = AbsHeight(strip);
        cx = pCell->cx;
        // Rounded to the nearest number of rows: height 40 with cx 16 gives 3 rows of 13, so cells
        // are only nearly square. Leftover pixel rows at the bottom are ignored.
        rows = (int)(((LONGLONG)height + cx / 2) / cx);
        // A strip lower than half a cell still counts as one row, with its full height as cell
        // height.
        if (rows < 1)
            rows = 1;
        cy = height / rows;
        if (cy < 1)
            return false;
        pCell->cy = cy;
        // Whole cells per band, used as the initial size and growth step of new lists: width 100
        // with cx 16 gives 6.
        initial = width / cx;
        return true;
    }
    // Image coordinates, top row 0, bottom exclusive: with cy 16, band 1 covers rows 16 to 31.
    RECT Band(int k) const
    {
        RECT r = {0, k * cy, width, (k + 1) * cy};
        return r;
    }
};

// The 32-bit DIB section that each band is copied into before it is added.
struct WorkPicture {
    BITMAPINFOHEADER hdr;
    // Memory of the DIB section; it goes away with hbm and must not be freed or used separately.
    BYTE *bits;
    HBITMAP hbm;
    RECT bounds;
    int stride;

    bool Create(int width, int height)
    {
        memset(&hdr, 0, sizeof hdr);
        hdr.biSize = sizeof hdr;
        hdr.biWidth = width;
        hdr.biHeight = height;
        hdr.biPlanes = 1;
        hdr.biBitCount = 32;
        hdr.biCompression = BI_RGB;
        void *p = NULL;
        hbm = CreateDIBSection(NULL, (const BITMAPINFO *)&hdr, DIB_RGB_COLORS, &p, NULL, 0);
        bits = (BYTE *)p;
        // 32-bit rows are already DWORD-aligned, so there is no padding. The loops that walk width
        // * height pixels in one run rely on this.
        stride = width * 4;
        SetRect(&bounds, 0, 0, width, height);
        return hbm && bits;
    }
    void Destroy()
    {
        if (hbm)
            DeleteObject(hbm);
        hbm = NULL;
    }
    bool Load(const BITMAPINFOHEADER *strip, const RECT &band)
    {
        // GDI may still have batched calls that use the section, so they must finish before the
        // pixels are overwritten directly.
        GdiFlush();
        return SUCCEEDED(KwDibCopy(&hdr, bits, NULL, 0, strip, NULL, &band, 0, 3));
    }
};

// ---- Tint

struct Tint {
    KWRGBA colour;   // alpha carries the level
    BYTE factor;     // saturation factor, 255 leaves it
    const tKWOVERLAY *compositor;
};

// Works in place on the destination pixel. The alpha is saved first and put back last, so a tint
// changes colour but not transparency.
int WINAPI TintPixel(void *pDst, const void *, void *pUser)
{
    const Tint *t = (const Tint *)pUser;
    KWRGBA *p = (KWRGBA *)pDst;
    const BYTE alpha = p->alpha;
    // At 255 the round trip through HSL is skipped, along with its rounding. A factor of 128
    // roughly halves the saturation.
    if (t->factor != 255) {
        KWHSL hsl;
        KWRGBA_To_KWHSL(&hsl, p);
        hsl.saturation *= t->factor / 255.0;
        KWHSL_To_KWRGBA(p, &hsl);
    }
    t->compositor->pfnBlendPixel(p, &t->colour, t->colour.alpha);
    p->alpha = alpha;
    return 0;
}

KWRGBA FromColorRef(COLORREF c)
{
    // The record starts with blue whereas a COLORREF has red in its low byte. Alpha stays 0 until
    // ApplyTint puts the level there.
    KWRGBA k = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
    return k;
}

// The mean of the two active caption colours, or a light blue when that is nearly grey.
KWRGBA CaptionTint()
{
    const KWRGBA a = FromColorRef(GetSysColor(COLOR_ACTIVECAPTION));
    const KWRGBA b = FromColorRef(GetSysColor(COLOR_GRADIENTACTIVECAPTION));
    KWRGBA t = {(BYTE)((a.blue + b.blue) >> 1), (BYTE)((a.green + b.green) >> 1), (BYTE)((a.red + b.red) >> 1), 255};
    KWHSL hsl;
    KWRGBA_To_KWHSL(&hsl, &t);
    if (hsl.saturation < 0.1) {
        t.red = 140;
        t.green = 190;
        t.blue = 255;
    }
    return t;
}

// The low byte of flags is the blend level, the next byte how much saturation to take away: 0x4080
// gives level 128 and factor 191.
void ApplyTint(WorkPicture &w, KWRGBA colour, DWORD flags)
{
    Tint t;
    t.colour = colour;
    t.colour.alpha = (BYTE)(flags & 0xFF);
    t.factor = (BYTE)(255 - ((flags >> 8) & 0xFF));
    t.compositor = KwOverlay_GetCompositor(2);
    // Without a compositor nothing changes, not even the saturation. Level 0 with factor 255 would
    // leave the colours as they are.
    if (!t.compositor || (t.colour.alpha == 0 && t.factor == 255))
        return;
    KwDibCustomBlend(w.bits, &w.bounds, w.stride, NULL, w.bits, &w.bounds, w.stride, NULL, 4, TintPixel, &t);
}

void MakeHot(WorkPicture &w)
{
    const int n = w.hdr.biWidth * w.hdr.biHeight;
    KWRGBA *p = (KWRGBA *)w.bits;
    for (int i = 0; i < n; ++i) {
        KWHSL hsl;
        KWRGBA_To_KWHSL(&hsl, &p[i]);
        // Near-greys are left out: a pure grey has hue 0, so added saturation would turn it red.
        if (hsl.saturation > 0.05)
            hsl.saturation = Clamp01(hsl.saturation + 0.25);
        hsl.lightness = Clamp01(hsl.lightness - 0.1);
        KWHSL_To_KWRGBA(&p[i], &hsl);
    }
}

void MakeDisabled(WorkPicture &w)
{
    // Colour is removed first, then everything moves a quarter of the way to white. The target's
    // alpha is 0 and alpha is not kept, so an opaque pixel drops from 255 to 192 and looks
    // fainter.
    KwDibDesaturate(w.bits, &w.bounds, w.stride, NULL, 4, TRUE);
    const KWRGBAFLOAT white = {1.0f, 1.0f, 1.0f, 0.0f};
    KwDibFadeToColor(&w.hdr, w.bits, NULL, 0, &white, 0.25f, FALSE, 3);
}

// Every pixel onto the button face: transparent ones become the mask colour.
void Flatten(WorkPicture &w)
{
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const int f[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
    const int n = w.hdr.biWidth * w.hdr.biHeight;
    BYTE *p = w.bits;
    for (int i = 0; i < n; ++i, p += 4) {
        const int a = p[3];
        // Blue 255, green 0, red 255 is kMaskColour, which ImageList_AddMasked turns into
        // transparency.
        if (a == 0) {
            p[0] = 255;
            p[1] = 0;
            p[2] = 255;
        } else {
            for (int c = 0; c < 3; ++c) {
                // Rounded blend of pixel over face: 200 over 240 at alpha 128 gives 220.
                const int d = (p[c] - f[c]) * a;
                const int q = d >= 0 ? (d + 127) / 255 : -((-d + 127) / 255);
                const int v = f[c] + q;
                p[c] = (BYTE)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
        p[3] = 0;
    }
}

// Takes the list by address so that a newly created handle lands in the caller's array. If
// creation fails the entry stays null and the band is dropped. The masked path overwrites the work
// picture, so it must be loaded again before reuse.
void AddWork(HIMAGELIST *pList, WorkPicture &w, const Geometry &g, bool alpha)
{
    GdiFlush();
    if (alpha) {
        if (!*pList)
            *pList = ImageList_Create(g.cx, g.cy, ILC_COLOR32, g.initial, g.initial);
        if (*pList)
            ImageList_Add(*pList, w.hbm, NULL);
        return;
    }
    Flatten(w);
    GdiFlush();
    if (!*pList)
        *pList = ImageList_Create(g.cx, g.cy, ILC_COLOR24 | ILC_MASK, g.initial, g.initial);
    if (*pList)
        ImageList_AddMasked(*pList, w.hbm, kMaskColour);
}

bool AlphaLists(DWORD flags, bool allowChoice)
{
    // The masked flag counts only where allowChoice is set; the track icon lists pass false and
    // ignore it.
    return KwOSVersionOK(6) && !(allowChoice && (flags & KWSKIN_IL_MASKED24));
}

// Index -1 removes all images but keeps the list, so handles already given to controls stay valid.
void EmptyLists(HIMAGELIST *pLists, int n)
{
    for (int i = 0; i < n; ++i)
        if (pLists[i])
            ImageList_Remove(pLists[i], -1);
}

// Any depth but 32 bits: each band through GDI into a device bitmap, no derived lists. Each band is
// handed to GDI as a picture of its own (the strip's header and table with the band's height), so
// that no source row offset is needed: GDI does not count those alike for top-down pictures.
void AddDeviceBands(const BITMAPINFOHEADER *strip, const Geometry &g, HIMAGELIST *pLists, int n)
{
    const BYTE *bits = KwDibGetBitsPtr(strip);
    // The distance from header to pixels covers the colour table or masks too, so copying it
    // yields a complete header for a band.
    size_t head = (size_t)(bits - (const BYTE *)strip);
    if (head < strip->biSize)
        head = strip->biSize;   // GDI reads the whole header, whatever its version
    const LONGLONG rowBytes = KwDibRowBytes(strip->biBitCount, strip->biWidth);
    // Uncompressed rows have a fixed size, so a band's address can be computed. Run-length rows do
    // not, so GDI gets the whole strip and a row offset.
    const bool rows = strip->biCompression == BI_RGB || strip->biCompression == BI_BITFIELDS;
    BITMAPINFOHEADER *band = (BITMAPINFOHEADER *)malloc(head);
    HDC screen = band ? GetDC(NULL) : NULL;
    HDC dc = screen ? CreateCompatibleDC(screen) : NULL;
    // Made compatible with the screen, not with the memory DC, whose initial bitmap is monochrome.
    HBITMAP hbm = dc ? CreateCompatibleBitmap(screen, g.width, g.cy) : NULL;
    if (hbm) {
        memcpy(band, strip, head);
        // The sign is kept so the band has the strip's row order.
        band->biHeight = strip->biHeight > 0 ? g.cy : -g.cy;
        band->biSizeImage = 0;
        HGDIOBJ old = SelectObject(dc, hbm);
        const int count = g.rows < n ? g.rows : n;
        for (int k = 0; k < count; ++k) {
            // The band's first stored row: its bottom row in a bottom-up picture.
            const LONGLONG row = strip->biHeight > 0 ? (LONGLONG)g.height - (LONGLONG)(k + 1) * g.cy : (LONGLONG)k * g.cy;
            // With height 48 and cy 16, band 0 starts at stored row 32 in a bottom-up strip and at
            // row 0 in a top-down one.
            if (rows)
                StretchDIBits(dc, 0, 0, g.width, g.cy, 0, 0, g.width, g.cy, bits + row * rowBytes,
                              (const BITMAPINFO *)band, DIB_RGB_COLORS, SRCCOPY);
            else   // run-length pictures are bottom-up: source rows count from the last one
                StretchDIBits(dc, 0, 0, g.width, g.cy, 0, (int)row, g.width, g.cy, bits, (const BITMAPINFO *)strip,
                              DIB_RGB_COLORS, SRCCOPY);
            // The bitmap must not be selected into a DC while the image list reads it; it is
            // selected again below for the next band.
            SelectObject(dc, old);
            if (!pLists[k])
                pLists[k] = ImageList_Create(g.cx, g.cy, ILC_COLORDDB | ILC_MASK, g.initial, g.initial);
            if (pLists[k])
                ImageList_AddMasked(pLists[k], hbm, kMaskColour);
            SelectObject(dc, hbm);
        }
        SelectObject(dc, old);
        DeleteObject(hbm);
    }
    if (dc)
        DeleteDC(dc);
    if (screen)
        ReleaseDC(NULL, screen);
    free(band);
}

}  // namespace

KWAPI int WINAPI KwSkin_GetImageLists(const BITMAPINFOHEADER *pStrip, SIZE *pCell, HIMAGELIST *pLists, int n,
                                      DWORD dwFlags, long *pOldCount)
{
    if (!pLists || n <= 0) {
        if (pOldCount)
            *pOldCount = 0;
        return 0;
    }
    // Taken before any list is emptied. When appending, this is the index of the first image about
    // to be added.
    if (pOldCount)
        *pOldCount = Count(pLists[0]);
    Geometry g;
    // Tested before emptying, so an unusable strip leaves the existing lists as they were.
    if (!g.Init(pStrip, pCell))
        return Count(pLists[0]);   // no strip, or a cell width below one pixel
    if (!(dwFlags & KWSKIN_IL_APPEND))
        EmptyLists(pLists, n);
    if (!Is32(pStrip)) {
        AddDeviceBands(pStrip, g, pLists, n);
        return Count(pLists[0]);
    }
    WorkPicture w;
    if (!w.Create(g.width, g.cy))
        return Count(pLists[0]);
    const bool alpha = AlphaLists(dwFlags, true);
    const KWRGBA caption = CaptionTint();
    const int count = g.rows < n ? g.rows : n;
    for (int k = 0; k < count; ++k) {
        // A band that fails to load is skipped, and the remaining lists are still filled.
        if (!w.Load(pStrip, g.Band(k)))
            continue;
        ApplyTint(w, caption, dwFlags);
        AddWork(&pLists[k], w, g, alpha);
    }
    // Each pass reloads band 0, as the previous one altered it. A one-row strip gets list 1 as
    // hot, tinted first, list 2 as disabled and later lists as plain copies. With two rows, list 1
    // comes from the strip and only the disabled variant is derived.
    for (int j = g.rows; j < n; ++j) {
        if (!w.Load(pStrip, g.Band(0)))
            continue;
        if (j == 1) {
            ApplyTint(w, caption, dwFlags);
            MakeHot(w);
        } else if (j == 2) {
            MakeDisabled(w);
        }
        AddWork(&pLists[j], w, g, alpha);
    }
    w.Destroy();
    return Count(pLists[0]);
}

int WINAPI KwSkin_GetImageLists(const tKWSKINBMP *pBmp, SIZE *pCell, HIMAGELIST *pLists, int n, DWORD dwFlags,
                                long *pOldCount)
{
    // With no picture, or one flagged to have no lists, the current count is reported and the
    // lists are not emptied.
    if (!pBmp || !pBmp->pDib || (pBmp->dwFlags & KWSKIN_NOIMAGELISTS)) {
        const int c = pLists && n > 0 ? Count(pLists[0]) : 0;
        if (pOldCount)
            *pOldCount = c;
        return c;
    }
    return KwSkin_GetImageLists(pBmp->pDib, pCell, pLists, n, dwFlags, pOldCount);
}

// Fills n lists from the first band alone, list i tinted with pColours[i], so pColours must hold n
// entries. Strips that are not 32-bit leave the lists unchanged.
KWAPI int WINAPI KwSkin_GetTrackIconImageLists(tKWSKINBMP *pBmp, SIZE *pCell, const COLORREF *pColours, int n,
                                               HIMAGELIST *pLists, DWORD dwFlags)
{
    if (!pLists || n <= 0)
        return 0;
    Geometry g;
    if (!pBmp || !pBmp->pDib || (pBmp->dwFlags & KWSKIN_NOIMAGELISTS) || !Is32(pBmp->pDib) || !pColours ||
        !g.Init(pBmp->pDib, pCell))
        return Count(pLists[0]);
    if (!(dwFlags & KWSKIN_IL_APPEND))
        EmptyLists(pLists, n);
    WorkPicture w;
    if (!w.Create(g.width, g.cy))
        return Count(pLists[0]);
    const bool alpha = AlphaLists(dwFlags, false);
    for (int i = 0; i < n; ++i) {
        if (!w.Load(pBmp->pDib, g.Band(0)))
            continue;
        ApplyTint(w, FromColorRef(pColours[i]), dwFlags);
        AddWork(&pLists[i], w, g, alpha);
    }
    w.Destroy();
    return Count(pLists[0]);
}

KWAPI void WINAPI KwSkin_RemoveImageListsItems(HIMAGELIST *pLists, int n, int start, int count)
{
    if (!pLists || n <= 0)
        return;
    // The whole range is meant, so each list is cleared in one call.
    if (start <= 0 && count < 0) {
        EmptyLists(pLists, n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const int c = Count(pLists[i]);
        if (!pLists[i] || !c)
            continue;
        const int first = start < 0 ? 0 : (start > c ? c : start);
        // Last index, inclusive: 10 images, start 8 and count 5 give 8 to 9. A count of 0 puts it
        // before first, so nothing is removed. The 64-bit sum keeps a huge count from overflowing.
        int last = count < 0 ? c - 1 : (int)((LONGLONG)first + count - 1 > c - 1 ? c - 1 : first + count - 1);
        // Runs backwards because removing an image moves the later ones down; going upward would
        // skip images.
        for (int k = last; k >= first; --k)
            ImageList_Remove(pLists[i], k);
    }
}

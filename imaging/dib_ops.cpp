// Whole-picture operations that are not copies: row flips, red/blue swaps, single pixels through the
// exchange functions and fading a rectangle toward a colour.
#include "imaging/dib_copy_internal.h"

#include <math.h>
#include <string.h>

namespace {

// Pixel operations that change or read a picture in place, resolving the bits pointer and stride
// first. Flips and red/blue swaps share one driver: it validates, clips, asks a picker for the row
// worker that suits the pixel type, and runs it. Single pixels go through a common preparation
// step that fills an exchange record; the caller then adds the pixel's address and bit offset and
// calls the read or write function. The fade does its own clipping in 18.14, so that partly
// covered edge pixels get a proportional weight.
inline const RGBQUAD *ColourTable(const BITMAPINFOHEADER *p, RGBQUAD out[256])
{
    return KwDibPaddedColourTable(p, out);
}

inline int AbsHeight(const BITMAPINFOHEADER *p) { return p->biHeight < 0 ? -p->biHeight : p->biHeight; }
inline bool IsPalette(int type) { return type == KWPIXEL_PAL4 || type == KWPIXEL_PAL8; }

// The rectangle (or the whole bitmap) clipped to the bitmap; false when nothing is left.
bool ClipToBitmap(const BITMAPINFOHEADER *p, const RECT *pRect, RECT *pOut)
{
    // A negative biHeight marks a top-down picture, so the bounds use its absolute value.
    const RECT whole = {0, 0, p->biWidth, AbsHeight(p)};
    if (!pRect) {
        *pOut = whole;
        return !IsRectEmpty(&whole);
    }
    // IntersectRect returns FALSE for no overlap, and also when pRect itself is empty or inverted.
    return IntersectRect(pOut, pRect, &whole) != FALSE;
}

// Memory address of image row y (row 0 at the top) for bottom-up and top-down pictures.
BYTE *ImageRow(const BITMAPINFOHEADER *p, BYTE *bits, int stride, int y)
{
    const int h = AbsHeight(p);
    // Bottom-up pictures store the last image row first: with 10 rows, image row 0 is stored row
    // 9. Top-down pictures store it at 0.
    const int stored = p->biHeight > 0 ? h - y - 1 : y;
    return bits + (ptrdiff_t)stored * stride;
}

// Exchanges the region's rows: width pixels of bitCount bits, never the whole stride, since the region
// may be a part of the picture that starts at an offset bits pointer.
void FlipRows(BYTE *bits, int stride, int width, int height, int bitCount)
{
    // Rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
    const size_t n = (size_t)(((LONGLONG)width * bitCount + 7) / 8);
    // A fixed buffer avoids an allocation that could fail halfway. Longer rows go in pieces: 3000
    // bytes are exchanged as 1024, 1024 and 952.
    BYTE tmp[1024];
    // The middle row of an odd height stays put: of 5 rows, 0 and 4 then 1 and 3 change places.
    for (int i = 0; i < height / 2; ++i) {
        BYTE *a = bits + (ptrdiff_t)i * stride;
        BYTE *b = bits + (ptrdiff_t)(height - 1 - i) * stride;
        for (size_t done = 0; done < n; done += sizeof tmp) {
            const size_t k = n - done < sizeof tmp ? n - done : sizeof tmp;
            memcpy(tmp, a + done, k);
            memcpy(a + done, b + done, k);
            memcpy(b + done, tmp, k);
        }
    }
}

// Exchanges bytes 0 and 2 of every pixel; byte 1, and the fourth byte when kBytes is 4, stay.
// Running it twice restores the picture. The unused bitCount keeps the signature equal to
// RegionProc.
template <int kBytes>
void SwapRows(BYTE *bits, int stride, int width, int height, int /*bitCount*/)
{
    for (int y = 0; y < height; ++y) {
        BYTE *p = bits + (ptrdiff_t)y * stride;
        for (int x = 0; x < width; ++x, p += kBytes) {
            const BYTE t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
}

typedef void (*RegionProc)(BYTE *bits, int stride, int width, int height, int bitCount);

// The order of the checks decides the result: a region that is empty after clipping returns S_OK
// before the picker is asked, even for a type the picker would refuse.
HRESULT RunRegion(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride, RegionProc (*pick)(int))
{
    if (!pDib)
        return E_POINTER;
    const int type = KwGetPixelType(pDib);
    if (type < KWPIXEL_PAL4 || type > KWPIXEL_RGBA128F)
        return E_NOTIMPL;
    // Only the size of the clipped rectangle reaches the worker: left 10 and right 30 give 20
    // pixels, counted from the bits pointer.
    RECT r;
    if (!ClipToBitmap(pDib, pRect, &r))
        return S_OK;
    const RegionProc proc = pick(type);
    if (!proc)
        return E_NOTIMPL;
    // The region starts at the bits: callers pass the address of a part's first stored pixel.
    proc(KwDibResolveBits(pDib, pBits), KwDibGetStride(pDib, stride), r.right - r.left, r.bottom - r.top,
         pDib->biBitCount);
    return S_OK;
}

// FlipRows moves bytes without interpreting them, so palette indices and packed pixels need no
// separate worker. NULL becomes E_NOTIMPL in RunRegion.
RegionProc PickFlip(int type)
{
    return (type >= KWPIXEL_PAL4 && type <= KWPIXEL_RGBA32) || type == KWPIXEL_RGBA64 ? FlipRows : NULL;
}

// A real function is needed here, because RunRegion takes a null pointer for an unsupported type.
void NoRegion(BYTE *, int, int, int, int) {}

// Validates like a flip and changes nothing.
RegionProc PickFlipCheckOnly(int type) { return PickFlip(type) ? NoRegion : NULL; }

RegionProc PickSwap(int type)
{
    if (type == KWPIXEL_RGB24)
        return SwapRows<3>;
    if (type == KWPIXEL_RGB32 || type == KWPIXEL_RGBA32)
        return SwapRows<4>;
    return NULL;
}

// Resolves a single pixel and the exchange record for it. E_FAIL stands for "outside the bitmap".
HRESULT PreparePixel(const BITMAPINFOHEADER *pDib, const void *pBits, int stride, int x, int y,
                     tKWXCHGFUNCS *pX, BYTE **ppPixel, int *pBit, RGBQUAD table[256])
{
    if (!pDib)
        return E_POINTER;
    const int type = KwGetPixelType(pDib);
    if (type < KWPIXEL_FIRST || type > KWPIXEL_LAST)
        return E_NOTIMPL;
    // Checked before any address is computed. Both callers turn this E_FAIL into a code of their
    // own.
    if (x < 0 || y < 0 || x >= pDib->biWidth || y >= AbsHeight(pDib))
        return E_FAIL;
    // Source and destination type are the same, so one record can serve both the reader and the
    // writer of this format.
    const HRESULT hr = KwXCHGGetFunctionPointers(type, type, 19, pX, NULL);
    if (FAILED(hr))
        return hr;
    BYTE *row = ImageRow(pDib, KwDibResolveBits(pDib, (void *)pBits), KwDibGetStride(pDib, stride), y);
    // Computed in bits for depths below a byte: x = 5 at 4 bits is bit 20, which is byte 2, bit
    // offset 4. The 64-bit product cannot overflow for large x.
    const LONGLONG bit = (LONGLONG)pDib->biBitCount * x;
    *ppPixel = row + (ptrdiff_t)(bit / 8);
    *pBit = (int)(bit % 8);
    // The table buffer belongs to the caller, so a palette pointer into it is still valid when the
    // caller runs the exchange function.
    const RGBQUAD *colors = ColourTable(pDib, table);
    pX->srcPalette = colors;
    pX->dstPalette = colors;
    return S_OK;
}

// ---- Fading

inline float Clamp01(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }   // NaN as 0
inline LONG Min(LONG a, LONG b) { return a < b ? a : b; }
inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline LONG ToFixed(LONG v)
{
    // Widened before scaling: 100 becomes 1638400, while 200000 would be 3276800000 and is held at
    // LONG_MAX.
    const LONGLONG f = (LONGLONG)v * 16384;
    return f > LONG_MAX ? LONG_MAX : (f < LONG_MIN ? LONG_MIN : (LONG)f);
}

// Coverage (18.14) of the cells from floor(a) to ceil(b) - 1.
inline int Coverage(LONG a, LONG b, LONG cell, LONG first, LONG last)
{
    // Both edges lie in the same cell, so their distance is the coverage: from 0.25 to 0.75 gives
    // 8192, half a pixel.
    if (first == last)
        return (int)(b - a);
    // A left edge at 1.25 (20480) leaves 12288, three quarters of cell 1. A whole-pixel edge
    // leaves the full 16384.
    if (cell == first)
        return 16384 - (int)(a & 0x3FFF);
    // A whole-pixel end has fraction 0 although its last cell is fully covered, hence the extra
    // test that falls through to 16384.
    if (cell == last && (b & 0x3FFF))
        return (int)(b & 0x3FFF);
    return 16384;
}

// c + (t - c) * w / 255 to the nearest integer, held to a byte.
inline BYTE FadeByte(int c, int t, int w)
{
    // Integer division truncates toward zero, so negative differences are negated first to round
    // symmetrically: 10 toward 20 and 20 toward 10 at weight 128 both give 15. Weights outside
    // 0..255 can overshoot, which the clamp catches.
    const int d = (t - c) * w;
    const int q = d >= 0 ? (d + 127) / 255 : -((-d + 127) / 255);
    return (BYTE)ClampByte(c + q);
}

} // namespace

KWAPI HRESULT WINAPI KwDibFillRectChannel(BITMAPINFOHEADER *, void *, const RECT *, int, int, float, DWORD)
{
    return E_NOTIMPL;
}

KWAPI HRESULT WINAPI KwDibFlip(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride, BOOL bHorizontal,
                               BOOL bVertical)
{
    (void)bHorizontal;   // rows only: a horizontal flip was never offered
    // Both pickers accept the same types, so the return code does not depend on bVertical.
    return RunRegion(pDib, pBits, pRect, stride, bVertical ? PickFlip : PickFlipCheckOnly);
}

KWAPI HRESULT WINAPI KwDibSwapRB(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride)
{
    return RunRegion(pDib, pBits, pRect, stride, PickSwap);
}

// Reads one pixel, y counted from the top image row, into the four words of the exchange record.
// awOut is written only on success.
KWAPI HRESULT WINAPI KwDibGetPixel(const BITMAPINFOHEADER *pDib, const void *pBits, int stride, int x, int y,
                                   WORD awOut[4])
{
    if (!awOut)
        return E_POINTER;
    tKWXCHGFUNCS fx;
    RGBQUAD table[256];
    BYTE *p;
    int bit;
    HRESULT hr = PreparePixel(pDib, pBits, stride, x, y, &fx, &p, &bit, table);
    // A position outside the bitmap reports E_NOTIMPL here, but E_INVALIDARG in KwDibSetPixel.
    if (hr == E_FAIL)
        return E_NOTIMPL;
    if (FAILED(hr))
        return hr;
    if (!fx.readPixel)
        return E_NOTIMPL;
    fx.src = p;
    fx.srcBit = bit;
    fx.readPixel(&fx);
    memcpy(awOut, fx.pixel[0].w, sizeof fx.pixel[0].w);
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibSetPixel(BITMAPINFOHEADER *pDib, void *pBits, int stride, int x, int y, const WORD awIn[4])
{
    if (!awIn)
        return E_POINTER;
    tKWXCHGFUNCS fx;
    RGBQUAD table[256];
    BYTE *p;
    int bit;
    HRESULT hr = PreparePixel(pDib, pBits, stride, x, y, &fx, &p, &bit, table);
    if (hr == E_FAIL)
        return E_INVALIDARG;
    if (FAILED(hr))
        return hr;
    if (!fx.writePixel)
        return E_NOTIMPL;
    BYTE *map = NULL;
    // A palette picture needs the inverse map to turn a colour into an index. It is built for this
    // one pixel and freed after the write; if building fails, the picture is unchanged.
    if (IsPalette(KwGetPixelType(pDib))) {
        hr = KwDibCreateColorQuantizer(&map, pDib);
        if (FAILED(hr))
            return hr;
    }
    fx.inverseMap = map;
    fx.dst = p;
    fx.dstBit = bit;
    memcpy(fx.pixel[0].w, awIn, sizeof fx.pixel[0].w);
    fx.writePixel(&fx);
    KwDibFreeColorQuantizer(map);
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibFadeToColor(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride,
                                      const KWRGBAFLOAT *pColour, float amount, BOOL bKeepAlpha, DWORD dwFlags)
{
    if (!pDib || !pColour)
        return E_POINTER;
    const int type = KwGetPixelType(pDib);
    if (type != KWPIXEL_RGB32 && type != KWPIXEL_RGBA32 && type != KWPIXEL_RGBA128F)
        return E_NOTIMPL;
    const int width = pDib->biWidth, height = AbsHeight(pDib);
    RECT r;
    if (!pRect) {
        SetRect(&r, 0, 0, ToFixed(width), ToFixed(height));
    } else if (dwFlags & KWDIBCOPY_FIXED14) {
        r = *pRect;
    } else {
        SetRect(&r, ToFixed(pRect->left), ToFixed(pRect->top), ToFixed(pRect->right), ToFixed(pRect->bottom));
    }
    // Clipping happens in 18.14 so that fractional edges survive for Coverage.
    const RECT whole = {0, 0, ToFixed(width), ToFixed(height)};
    if (!IntersectRect(&r, &r, &whole))
        return S_OK;

    // Out-of-range weights would overflow the byte arithmetic; NaN fades nothing.
    if (!(amount == amount))
        amount = 0.0f;
    // With this bound the weight is at most 4080 in size, and 255 * 4080 fits an int easily.
    // Amounts above 1 go past the target and negative ones move away from it.
    amount = amount < -16.0f ? -16.0f : (amount > 16.0f ? 16.0f : amount);

    BYTE *bits = KwDibResolveBits(pDib, pBits);
    stride = KwDibGetStride(pDib, stride);
    // 64-bit ceilings, held to the bitmap: pictures past 131071 pixels do not fit 18.14.
    const LONG x0 = r.left >> 14, y0 = r.top >> 14;
    // Last column touched: a right edge of 2.5 rounds up to 3, giving column 2; an edge of exactly
    // 2 gives column 1.
    const LONG x1 = Min((LONG)(((((LONGLONG)r.right - 1) | 0x3FFF) + 1) >> 14) - 1, (LONG)width - 1);
    const LONG y1 = Min((LONG)(((((LONGLONG)r.bottom - 1) | 0x3FFF) + 1) >> 14) - 1, (LONG)height - 1);
    // Alpha is the fourth channel in memory, so stopping at three preserves it.
    const int channels = bKeepAlpha ? 3 : 4;

    // Float pixels are blended without clamping, so values beyond 0..1 are kept.
    if (type == KWPIXEL_RGBA128F) {
        const float target[4] = {pColour->blue, pColour->green, pColour->red, pColour->alpha};
        for (LONG y = y0; y <= y1; ++y) {
            const float wy = amount * (float)Coverage(r.top, r.bottom, y, y0, y1) / 16384.0f;
            float *px = (float *)ImageRow(pDib, bits, stride, y) + (ptrdiff_t)x0 * 4;
            for (LONG x = x0; x <= x1; ++x, px += 4) {
                const float w = wy * (float)Coverage(r.left, r.right, x, x0, x1) / 16384.0f;
                for (int c = 0; c < channels; ++c)
                    px[c] += (target[c] - px[c]) * w;
            }
        }
        return S_OK;
    }

    const int target[4] = {(int)(Clamp01(pColour->blue) * 255.0f), (int)(Clamp01(pColour->green) * 255.0f),
                           (int)(Clamp01(pColour->red) * 255.0f), (int)(Clamp01(pColour->alpha) * 255.0f)};
    // Truncated, not rounded: an amount of 0.25 gives 63.
    const int w8 = (int)(amount * 255.0f);
    // Fully covered pixels share one weight, so their results are computed once per channel and
    // byte value. Edge pixels need FadeByte with their own weight.
    BYTE table[4][256];
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v)
            table[c][v] = FadeByte(v, target[c], w8);
    for (LONG y = y0; y <= y1; ++y) {
        const int cy = Coverage(r.top, r.bottom, y, y0, y1);
        BYTE *px = ImageRow(pDib, bits, stride, y) + (ptrdiff_t)x0 * 4;
        for (LONG x = x0; x <= x1; ++x, px += 4) {
            const int cx = Coverage(r.left, r.right, x, x0, x1);
            if (cx == 16384 && cy == 16384) {
                for (int c = 0; c < channels; ++c)
                    px[c] = table[c][px[c]];
            } else {
                // Both coverages scale the weight: amount 0.25 in a half-covered column of a full
                // row gives 31.
                const int w = (int)((double)amount * cy / 16384.0 * cx / 16384.0 * 255.0);
                for (int c = 0; c < channels; ++c)
                    px[c] = FadeByte(px[c], target[c], w);
            }
        }
    }
    return S_OK;
}

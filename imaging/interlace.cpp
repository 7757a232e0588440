// Interlaced pictures: copying one field and rebuilding the other, merging fields, and the vertical
// 1-2-1 filter that blends the two fields of a raw buffer.
#include "imaging/dib_copy_internal.h"
#include "imaging/buffer_internal.h"

#include <string.h>

namespace {

inline LONG Width(const RECT &r) { return r.right - r.left; }
inline LONG Height(const RECT &r) { return r.bottom - r.top; }
inline bool Empty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
inline LONG Abs(LONG v) { return v < 0 ? -v : v; }

// Field 1 holds the even image rows (top row 0).
inline bool InField(LONG imageRow, int field) { return ((imageRow & 1) == 0) == (field == 1); }

// One side of a field copy: image row 0, the step to the row below and the rectangle's first pixel.
struct Side {
    BYTE *top;
    ptrdiff_t down;
    int bitCount;
    LONG left;
    BYTE *Pixel(LONG y, int *bit) const
    {
        const LONGLONG b = (LONGLONG)bitCount * left;
        *bit = (int)(b & 7);
        return top + (ptrdiff_t)y * down + (ptrdiff_t)(b >> 3);
    }
};

Side MakeSide(const BITMAPINFOHEADER *hdr, const void *bits, int stride, LONG left)
{
    Side s;
    const LONG h = Abs(hdr->biHeight);
    const int st = KwDibGetStride(hdr, stride);
    BYTE *b = KwDibResolveBits(hdr, (void *)bits);
    if (hdr->biHeight > 0) {
        s.top = b + (ptrdiff_t)(h - 1) * st;
        s.down = -st;
    } else {
        s.top = b;
        s.down = st;
    }
    s.bitCount = hdr->biBitCount;
    s.left = left;
    return s;
}

RECT WholeRect(const BITMAPINFOHEADER *hdr)
{
    RECT r = {0, 0, hdr->biWidth, Abs(hdr->biHeight)};
    return r;
}

RECT ToPixels(const RECT &r)
{
    RECT p = {r.left / 16384, r.top / 16384, r.right / 16384, r.bottom / 16384};
    return p;
}

inline void Point(tKWXCHGFUNCS *x, const BYTE *src, int srcBit)
{
    x->src = src;
    x->srcBit = srcBit;
}

// Pixel 0 of a becomes the per-channel average of its own and pixel 0 of b.
inline void Average(tKWXCHGFUNCS *a, const tKWXCHGFUNCS *b)
{
    for (int c = 0; c < 4; ++c)
        a->pixel[0].w[c] = (WORD)(((unsigned)a->pixel[0].w[c] + b->pixel[0].w[c]) >> 1);
}

inline void Average8(tKWXCHGFUNCS *a, const tKWXCHGFUNCS *b)
{
    BYTE *p = &a->pixel[0].c8.blue;
    const BYTE *q = &b->pixel[0].c8.blue;
    for (int c = 0; c < 4; ++c)
        p[c] = (BYTE)(((unsigned)p[c] + q[c]) >> 1);
}

} // namespace

KWAPI HRESULT WINAPI KwDibCopyInterlace(BITMAPINFOHEADER *pDst, void *pDstBits, const RECT *pDstRect, int dstStride,
                                        const BITMAPINFOHEADER *pSrc, const void *pSrcBits, const RECT *pSrcRect,
                                        int srcStride, int field, DWORD dwFlags)
{
    if (!pDst || !pSrc)
        return E_POINTER;
    const bool fixed = (dwFlags & KWDIBCOPY_FIXED14) != 0;
    RECT sr = pSrcRect ? (fixed ? ToPixels(*pSrcRect) : *pSrcRect) : WholeRect(pSrc);
    RECT dr = pDstRect ? (fixed ? ToPixels(*pDstRect) : *pDstRect) : WholeRect(pDst);

    const int st = KwGetPixelType(pSrc), dt = KwGetPixelType(pDst);
    if (st < KWPIXEL_FIRST || st > KWPIXEL_LAST)
        return E_NOTIMPL;
    if (Empty(sr))
        return S_OK;
    if (dt < KWPIXEL_FIRST || dt > KWPIXEL_LAST)
        return E_NOTIMPL;
    if (Empty(dr))
        return S_OK;

    BYTE *quantizer = NULL;
    if (dt == KWPIXEL_PAL4 || dt == KWPIXEL_PAL8) {
        const HRESULT hr = KwDibCreateColorQuantizer(&quantizer, pDst);
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = S_OK;
    RECT dc, sc;
    tKWXCHGFUNCS a, b;
    if (Width(sr) != Width(dr) || Height(sr) != Height(dr)) {
        hr = E_NOTIMPL;
    } else if (!KwDibPrepareRects(pDst, &dc, &dr, pSrc, &sc, &sr, NULL)) {
        // Nothing of the rectangles lies inside the pictures.
    } else if (FAILED(KwXCHGGetFunctionPointers(dt, st, dwFlags, &a, NULL)) ||
               FAILED(KwXCHGGetFunctionPointers(dt, st, dwFlags, &b, NULL)) || !a.readPixel || !a.writePixel ||
               !a.readRun4 || !a.writeRun4 || !b.readPixel) {
        hr = E_NOTIMPL;
    } else {
        RGBQUAD srcTable[256], dstTable[256];
        const RGBQUAD *srcColors = KwDibPaddedColourTable(pSrc, srcTable);
        const RGBQUAD *dstColors = KwDibPaddedColourTable(pDst, dstTable);
        a.srcPalette = b.srcPalette = srcColors;
        a.dstPalette = b.dstPalette = dstColors;
        a.inverseMap = b.inverseMap = quantizer;
        const bool general = (a.flags & KWXCHG_GENERAL) != 0;
        const Side s = MakeSide(pSrc, pSrcBits, srcStride, sc.left);
        const Side d = MakeSide(pDst, pDstBits, dstStride, dc.left);
        const LONG w = Width(sc), h = Height(sc);
        // Rows in memory order from the rectangles' bottom rows; j counts image rows up from the bottom.
        for (LONG j = 0; j < h; ++j) {
            const LONG sy = sc.bottom - 1 - j, dy = dc.bottom - 1 - j;
            int dBit;
            a.dst = d.Pixel(dy, &dBit);
            a.dstBit = dBit;
            int sBit = 0;
            if (InField(sy, field)) {
                Point(&a, s.Pixel(sy, &sBit), sBit);
                LONG i = 0;
                for (; i + 4 <= w; i += 4) {
                    a.readRun4(&a);
                    a.writeRun4(&a);
                }
                for (; i < w; ++i) {
                    a.readPixel(&a);
                    a.writePixel(&a);
                }
                continue;
            }
            // The neighbours inside the rectangle; at either end the one that exists serves for both.
            LONG below = j > 0 ? sy + 1 : sy - 1, above = j + 1 < h ? sy - 1 : sy + 1;
            if (h == 1)
                below = above = sy;
            Point(&a, s.Pixel(below, &sBit), sBit);
            Point(&b, s.Pixel(above, &sBit), sBit);
            for (LONG i = 0; i < w; ++i) {
                a.readPixel(&a);
                b.readPixel(&b);
                if (general)
                    Average(&a, &b);
                else
                    Average8(&a, &b);
                a.writePixel(&a);
            }
        }
    }
    KwDibFreeColorQuantizer(quantizer);
    return hr;
}

KWAPI HRESULT WINAPI KwDibMergeFields(BITMAPINFOHEADER *pDst, void *pDstBits, int dstStride,
                                      const BITMAPINFOHEADER *pSrc, const void *pSrcBits, int srcStride, int field,
                                      DWORD dwReserved)
{
    (void)dwReserved;
    if (!pDst || !pSrc)
        return E_POINTER;
    if (pDst->biBitCount != pSrc->biBitCount || pDst->biWidth != pSrc->biWidth || pDst->biHeight != pSrc->biHeight)
        return E_NOTIMPL;
    if (pDst->biWidth <= 0 || pDst->biHeight == 0)
        return S_OK;
    const LONG h = Abs(pDst->biHeight);
    // Stored row 0 is the bottom image row of a bottom-up picture and the top one of a top-down picture.
    int first;
    if (pDst->biHeight > 0)
        first = field == (int)(~(DWORD)h & 1) ? 1 : 0;
    else
        first = field == 1 ? 0 : 1;
    const int ds = KwDibGetStride(pDst, dstStride), ss = KwDibGetStride(pSrc, srcStride);
    BYTE *d = KwDibResolveBits(pDst, pDstBits);
    const BYTE *s = KwDibResolveBits(pSrc, (void *)pSrcBits);
    // Whole bytes, the last partly filled one included.
    const size_t bytes = (size_t)(((LONGLONG)pDst->biBitCount * pDst->biWidth + 7) / 8);
    for (LONG r = first; r < h; r += 2)
        memmove(d + (ptrdiff_t)r * ds, s + (ptrdiff_t)r * ss, bytes);
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibInterlaceFilter(void *pBits, int width, int height, int stride, const RECT *pRect,
                                          DWORD dwReserved, int bytesPerPixel)
{
    (void)dwReserved;
    if (bytesPerPixel != 4)
        return E_NOTIMPL;
    const RECT bounds = {0, 0, width, height};
    int w, h;
    BYTE *first;
    HRESULT hr = KwDibPrepareSet(&w, &h, &first, pBits, &bounds, stride, pRect, 4);
    if (FAILED(hr))
        return hr;
    if (w <= 0 || h <= 0)
        return S_OK;
    if (!pBits)
        return E_POINTER;

    // Three rows must fit the address space.
    if ((ULONGLONG)w * 12 > (size_t)-1)
        return E_OUTOFMEMORY;
    const size_t row = (size_t)w * 4;
    BYTE stackBuf[4092];
    BYTE *buf = stackBuf;
    HGLOBAL hMem = NULL;
    if (row * 3 > sizeof stackBuf) {
        hMem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, row * 3);
        buf = hMem ? (BYTE *)GlobalLock(hMem) : NULL;
        if (!buf) {
            if (hMem)
                GlobalFree(hMem);
            return E_OUTOFMEMORY;
        }
    }
    // A ring of three results: row r is written back once row r + 2 needs its buffer, so rows r + 1 and
    // r + 2 are still unfiltered when they are computed.
    BYTE *ring[3] = {buf, buf + row, buf + 2 * row};
    for (int r = 0; r < h; ++r) {
        const BYTE *cur = first + (ptrdiff_t)r * stride;
        const BYTE *up = r > 0 ? cur - stride : cur;
        const BYTE *down = r + 1 < h ? cur + stride : cur;
        BYTE *out = ring[r % 3];
        if (r >= 3)
            memcpy(first + (ptrdiff_t)(r - 3) * stride, out, row);
        // The row above is read unfiltered: it is written back only when its slot comes round again.
        for (size_t i = 0; i < row; ++i)
            out[i] = (BYTE)(((unsigned)up[i] + 2u * cur[i] + down[i]) >> 2);
    }
    for (int r = h - 3 < 0 ? 0 : h - 3; r < h; ++r)
        memcpy(first + (ptrdiff_t)r * stride, ring[r % 3], row);
    if (hMem) {
        GlobalUnlock(hMem);
        GlobalFree(hMem);
    }
    return S_OK;
}

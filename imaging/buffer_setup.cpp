// Clipping a rectangle of a raw pixel buffer to the buffer's bounds, and pairing a destination
// rectangle with an equally sized source rectangle.
#include "imaging/buffer_internal.h"

namespace {

inline LONG Max(LONG a, LONG b) { return a > b ? a : b; }
inline LONG Min(LONG a, LONG b) { return a < b ? a : b; }
inline LONG Width(const RECT &r) { return r.right - r.left; }
inline LONG Height(const RECT &r) { return r.bottom - r.top; }

// False when nothing of the two is shared.
bool Intersect(RECT *out, const RECT &a, const RECT &b)
{
    out->left = Max(a.left, b.left);
    out->top = Max(a.top, b.top);
    out->right = Min(a.right, b.right);
    out->bottom = Min(a.bottom, b.bottom);
    return out->right > out->left && out->bottom > out->top;
}

inline BYTE *PixelAt(const void *bits, int stride, LONG x, LONG y, int bytesPerPixel)
{
    return (BYTE *)bits + (ptrdiff_t)y * stride + (ptrdiff_t)x * bytesPerPixel;
}

}  // namespace

KWAPI HRESULT WINAPI KwDibPrepareSet(int *pWidth, int *pHeight, BYTE **ppFirst, void *pBits, const RECT *pBounds,
                                     int stride, const RECT *pRect, int bytesPerPixel)
{
    if (!pBounds || !pWidth || !pHeight || !ppFirst)
        return E_POINTER;
    RECT r;
    if (!Intersect(&r, pRect ? *pRect : *pBounds, *pBounds)) {
        *pWidth = 0;
        *pHeight = 0;
        *ppFirst = (BYTE *)pBits;
        return S_OK;
    }
    *pWidth = Width(r);
    *pHeight = Height(r);
    *ppFirst = PixelAt(pBits, stride, r.left, r.top, bytesPerPixel);
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibPrepareTransform(RECT *pAlignedSrc, int *pWidth, int *pHeight, BYTE **ppSrcFirst,
                                           BYTE **ppDstFirst, void *pDstBits, const RECT *pDstBounds,
                                           int dstStride, const RECT *pDstRect, const void *pSrcBits,
                                           const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                           int bytesPerPixel)
{
    if (!pAlignedSrc || !pWidth || !pHeight || !ppSrcFirst || !ppDstFirst)
        return E_POINTER;
    *pWidth = 0;
    *pHeight = 0;
    *ppSrcFirst = NULL;
    *ppDstFirst = NULL;
    SetRectEmpty(pAlignedSrc);
    if (!pDstBounds || !pSrcBounds)
        return E_POINTER;
    const RECT d = pDstRect ? *pDstRect : *pDstBounds;
    const RECT s = pSrcRect ? *pSrcRect : *pSrcBounds;
    if (Width(d) != Width(s) || Height(d) != Height(s))
        return E_INVALIDARG;
    RECT dc, sc;
    if (!Intersect(&dc, d, *pDstBounds) || !Intersect(&sc, s, *pSrcBounds))
        return S_OK;
    // Each destination pixel takes the source pixel at the same place relative to the unclipped
    // rectangles, so the clipped destination is moved into source coordinates by S - D, never by
    // what clipping took off the source. A source that cannot cover all of it is refused.
    const LONG dx = s.left - d.left, dy = s.top - d.top;
    const RECT wanted = {dc.left + dx, dc.top + dy, dc.right + dx, dc.bottom + dy};
    RECT aligned;
    if (!Intersect(&aligned, wanted, sc) || !EqualRect(&aligned, &wanted))
        return E_INVALIDARG;
    *pWidth = Width(aligned);
    *pHeight = Height(aligned);
    *ppSrcFirst = PixelAt(pSrcBits, srcStride, aligned.left, aligned.top, bytesPerPixel);
    *ppDstFirst = PixelAt(pDstBits, dstStride, dc.left, dc.top, bytesPerPixel);
    *pAlignedSrc = aligned;
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibPrepareCopy(int *pWidth, int *pHeight, BYTE **ppSrcFirst, BYTE **ppDstFirst,
                                      void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                      const RECT *pSrcRect, int bytesPerPixel)
{
    RECT aligned;
    return KwDibPrepareTransform(&aligned, pWidth, pHeight, ppSrcFirst, ppDstFirst, pDstBits, pDstBounds, dstStride,
                                 pDstRect, pSrcBits, pSrcBounds, srcStride, pSrcRect, bytesPerPixel);
}

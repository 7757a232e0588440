// Clipping a rectangle of a raw pixel buffer to the buffer's bounds.
#include "imaging/buffer_internal.h"

HRESULT WINAPI KwDibPrepareSet(int *pWidth, int *pHeight, BYTE **ppFirst, void *pBits, const RECT *pBounds,
                               int stride, const RECT *pRect, int bytesPerPixel)
{
    if (!pBounds || !pWidth || !pHeight || !ppFirst)
        return E_POINTER;
    const RECT r = pRect ? *pRect : *pBounds;
    const LONG left = r.left > pBounds->left ? r.left : pBounds->left;
    const LONG top = r.top > pBounds->top ? r.top : pBounds->top;
    const LONG right = r.right < pBounds->right ? r.right : pBounds->right;
    const LONG bottom = r.bottom < pBounds->bottom ? r.bottom : pBounds->bottom;
    if (right <= left || bottom <= top) {
        *pWidth = 0;
        *pHeight = 0;
        *ppFirst = (BYTE *)pBits;
        return S_OK;
    }
    *pWidth = right - left;
    *pHeight = bottom - top;
    *ppFirst = (BYTE *)pBits + (ptrdiff_t)top * stride + (ptrdiff_t)left * bytesPerPixel;
    return S_OK;
}

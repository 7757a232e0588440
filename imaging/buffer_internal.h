// imaging: steps of the raw-buffer effects that other effects share (not exported).
#pragma once

#include "imaging/imaging.h"

#include <stddef.h>

// Box reduction of one channel of a 4-byte source into a plane of planeRect's size (one byte a sample);
// float sources leave the plane alone. E_POINTER for a null plane rectangle, else KwDibPrepareSet's result.
HRESULT WINAPI DibChannelDownSample(const RECT *pPlaneRect, BYTE *pPlane, int planeStride, const void *pSrcBits,
                                    const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect, KWCHANNEL channel,
                                    int bytesPerPixel);
// Adds weight x the source sampled at (x + xOffset, y + yOffset) to every pixel of a width x height block.
void WINAPI DibAccumulateSamples(BYTE *pDstFirst, int dstStride, const BYTE *pSrcFirst, int srcStride, int width,
                                 int height, double xOffset, double yOffset, double weight, int bytesPerPixel);

// Per-pixel helpers of the effects on raw buffers: 4 bytes or 4 floats a pixel.
namespace dibfx {

inline bool IsBytes(int bytesPerPixel) { return bytesPerPixel == 4; }
inline int PixelBytes(int bytesPerPixel) { return IsBytes(bytesPerPixel) ? 4 : 16; }
inline double Clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }   // NaN as 0
inline int ToByte(double v) { return (int)(Clamp01(v) * 255.0); }
inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float ClampF(float v, float hi = 1.0f) { return v > 0.0f ? (v < hi ? v : hi) : 0.0f; }

// Calls f(pixel) for every pixel of the clipped rectangle, row by row, left to right.
template <class F>
HRESULT ForEachPixel(void *pBits, const RECT *pBounds, int stride, const RECT *pRect, int bytesPerPixel, F f)
{
    int w, h;
    BYTE *first;
    const int cb = PixelBytes(bytesPerPixel);
    const HRESULT hr = KwDibPrepareSet(&w, &h, &first, pBits, pBounds, stride, pRect, cb);
    if (FAILED(hr))
        return hr;
    for (int y = 0; y < h; ++y) {
        BYTE *p = first + (ptrdiff_t)y * stride;
        for (int x = 0; x < w; ++x, p += cb)
            f(p);
    }
    return S_OK;
}

}   // namespace dibfx

// Simple effects on raw pixel buffers: blending toward a colour, the premultiplied invariant, look-up
// tables, channel access, desaturation, pixelation, the bicubic resampling copy and area down-sampling.
#include "imaging/buffer_internal.h"

#include <math.h>
#include <string.h>

namespace {

using namespace dibfx;

// Both rectangles clipped; the source must be at least as large as the destination.
// The steps are Q14 source pixels a destination pixel.
struct ReductionPair {
    int dw, dh, sw, sh;
    BYTE *dFirst, *sFirst;
    int cb;
    LONGLONG stepX, stepY;
};

HRESULT PrepareReduction(ReductionPair *r, void *pDstBits, const RECT *pDstBounds, int dstStride,
                         const RECT *pDstRect, const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                         const RECT *pSrcRect, int bytesPerPixel)
{
    const int cb = r->cb = PixelBytes(bytesPerPixel);
    HRESULT hr = KwDibPrepareSet(&r->dw, &r->dh, &r->dFirst, pDstBits, pDstBounds, dstStride, pDstRect, cb);
    if (SUCCEEDED(hr))
        hr = KwDibPrepareSet(&r->sw, &r->sh, &r->sFirst, (void *)pSrcBits, pSrcBounds, srcStride, pSrcRect, cb);
    if (FAILED(hr))
        return hr;
    if (!r->dw || !r->dh)
        return S_FALSE;
    if (r->sw < r->dw || r->sh < r->dh)
        return E_INVALIDARG;
    r->stepX = (LONGLONG)((double)r->sw / r->dw * 16384.0);
    r->stepY = (LONGLONG)((double)r->sh / r->dh * 16384.0);
    return S_OK;
}

// ---- Look-up tables

// Index of a float channel in a table of n entries, held to the table.
inline int FloatIndex(float v, int last)
{
    const double t = (double)v * last;
    if (!(t > 0.0))
        return 0;
    return t >= last ? last : (int)t;
}

struct Lut {
    const void *table;
    bool bytes;   // 256 bytes, else 65536 WORDs

    BYTE Byte(BYTE v) const { return ((const BYTE *)table)[v]; }
    float Float(float v) const
    {
        if (bytes)
            return (float)((const BYTE *)table)[FloatIndex(v, 255)] * (1.0f / 255.0f);
        return (float)((const WORD *)table)[FloatIndex(v, 65535)] * (1.0f / 65535.0f);
    }
};

// ---- Bicubic kernel tables

const int kTableSize = 16384;
float g_bicubicFloat[kTableSize][4];
int g_bicubicQ14[kTableSize][4];
volatile LONG g_bicubicPending = 1;

double Cubic(double x)
{
    const double a = -0.5;
    x = fabs(x);
    if (x <= 1.0)
        return (a + 2.0) * x * x * x - (a + 3.0) * x * x + 1.0;
    if (x < 2.0)
        return a * x * x * x - 5.0 * a * x * x + 8.0 * a * x - 4.0 * a;
    return 0.0;
}

void BuildBicubicTables()
{
    if (!g_bicubicPending)
        return;
    for (int i = 0; i < kTableSize; ++i) {
        const double t = (double)i / kTableSize;
        const double w[4] = {Cubic(1.0 + t), Cubic(t), Cubic(1.0 - t), Cubic(2.0 - t)};
        for (int k = 0; k < 4; ++k) {
            g_bicubicFloat[i][k] = (float)w[k];
            // The first two from the exact values, the last two from the single-precision ones.
            g_bicubicQ14[i][k] = k < 2 ? (int)(w[k] * 16384.0) : (int)((double)g_bicubicFloat[i][k] * 16384.0);
        }
    }
    MemoryBarrier();
    g_bicubicPending = 0;
}

// Taps of a centre-aligned position p (18.14, from the rectangle's first pixel): four indices clamped to
// 0 .. n - 1 and the table entry.
struct Taps {
    int index[4];
    int entry;
};

inline Taps TapsAt(LONGLONG p, int n)
{
    const LONGLONG q = p + 0x2000;
    const int c = (int)(q >> 14);
    Taps t;
    t.entry = (int)(q & 0x3FFF);
    for (int k = 0; k < 4; ++k)
        t.index[k] = ClampInt(c - 2 + k, 0, n - 1);
    return t;
}

}  // namespace

// ==== Exports

KWAPI int WINAPI GetByteOffsetFromChannelEnum(KWCHANNEL channel, int bytesPerPixel)
{
    if (channel >= KWCHANNEL_GREEN && channel <= KWCHANNEL_ALPHA)
        return (int)channel * (bytesPerPixel / 4);
    return 0;
}

KWAPI HRESULT WINAPI KwDibBlendWithColor(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                         int bytesPerPixel, const KWDIBBLENDCOLOR *pColour)
{
    if (!pColour)
        return E_POINTER;
    if (IsBytes(bytesPerPixel)) {
        const int t[3] = {ToByte(pColour->blue), ToByte(pColour->green), ToByte(pColour->red)};
        const int level = ToByte(pColour->level);
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) {
            for (int c = 0; c < 3; ++c)
                p[c] = (BYTE)(p[c] + level * (t[c] - p[c]) / 256);
        });
    }
    const float t[3] = {(float)Clamp01(pColour->blue), (float)Clamp01(pColour->green), (float)Clamp01(pColour->red)};
    const float level = (float)Clamp01(pColour->level);
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *b) {
        float *p = (float *)b;
        for (int c = 0; c < 3; ++c)
            p[c] = p[c] + (t[c] - p[c]) * level;
    });
}

KWAPI HRESULT WINAPI KwDibPatchPreMultiplied(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                             int bytesPerPixel)
{
    if (IsBytes(bytesPerPixel))
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [](BYTE *p) {
            for (int c = 0; c < 3; ++c)
                if (p[c] > p[3])
                    p[c] = p[3];
        });
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [](BYTE *b) {
        float *p = (float *)b;
        for (int c = 0; c < 3; ++c)
            if (p[c] > p[3])
                p[c] = p[3];
    });
}

KWAPI HRESULT WINAPI KwDibSingleLUT(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                    int bytesPerPixel, const void *pTable, BOOL b8Bit, BOOL bAlpha,
                                    BOOL bPremultiplied)
{
    if (!pTable)
        return E_POINTER;
    const Lut lut = {pTable, IsBytes(bytesPerPixel) || b8Bit};
    const bool alpha = bAlpha != FALSE, premultiplied = bPremultiplied != FALSE;
    if (IsBytes(bytesPerPixel))
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) {
            if (alpha)
                p[3] = lut.Byte(p[3]);
            for (int c = 0; c < 3; ++c) {
                const BYTE v = lut.Byte(p[c]);
                p[c] = premultiplied && v > p[3] ? p[3] : v;
            }
        });
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *b) {
        float *p = (float *)b;
        if (alpha)
            p[3] = lut.Float(p[3]);
        for (int c = 0; c < 3; ++c) {
            const float v = lut.Float(p[c]);
            p[c] = premultiplied && v > p[3] ? p[3] : v;
        }
    });
}

KWAPI HRESULT WINAPI KwDibPerChannelLUT(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                        int bytesPerPixel, const void *pRed, const void *pGreen, const void *pBlue,
                                        const void *pAlpha, BOOL b8Bit)
{
    const bool bytes = IsBytes(bytesPerPixel) || b8Bit;
    const Lut luts[4] = {{pBlue, bytes}, {pGreen, bytes}, {pRed, bytes}, {pAlpha, bytes}};
    if (IsBytes(bytesPerPixel))
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) {
            for (int c = 0; c < 4; ++c)
                if (luts[c].table)
                    p[c] = luts[c].Byte(p[c]);
        });
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *b) {
        float *p = (float *)b;
        for (int c = 0; c < 4; ++c)
            if (luts[c].table)
                p[c] = luts[c].Float(p[c]);
    });
}

KWAPI HRESULT WINAPI KwDibChannelInPlaceOp(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                           int bytesPerPixel, KWCHANNEL channel, KWCHANNELINPLACEPROC pfn,
                                           void *pContext)
{
    if (!pfn)
        return E_POINTER;
    const int offset = GetByteOffsetFromChannelEnum(channel, PixelBytes(bytesPerPixel));
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel,
                        [&](BYTE *p) { pfn(p + offset, pContext); });
}

KWAPI HRESULT WINAPI KwDibChannelSet(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                     int bytesPerPixel, KWCHANNEL channel, double value)
{
    const int offset = GetByteOffsetFromChannelEnum(channel, PixelBytes(bytesPerPixel));
    if (IsBytes(bytesPerPixel)) {
        // The low byte of the truncated product: a value above 1 wraps.
        const double t = value * 255.0;
        const BYTE v = (BYTE)(t > -2147483648.0 && t < 2147483648.0 ? (int)t : 0);
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) { p[offset] = v; });
    }
    const float v = (float)value;
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel,
                        [&](BYTE *p) { memcpy(p + offset, &v, sizeof v); });
}

KWAPI HRESULT WINAPI KwDibDesaturate(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                     int bytesPerPixel, BOOL bHSL)
{
    if (IsBytes(bytesPerPixel)) {
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) {
            if (bHSL) {
                KWHSL hsl;
                KWRGBA_To_KWHSL(&hsl, (const KWRGBA *)p);
                hsl.saturation = 0.0;
                KWHSL_To_KWRGBA((KWRGBA *)p, &hsl);
                for (int c = 0; c < 3; ++c)
                    if (p[c] > p[3])
                        p[c] = p[3];
                return;
            }
            int grey = (p[0] + p[1] + p[2]) / 3;
            if (grey > p[3])
                grey = p[3];
            p[0] = p[1] = p[2] = (BYTE)grey;
        });
    }
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *b) {
        float *p = (float *)b;
        if (bHSL) {
            KWHSL hsl;
            KWRGBAFLOAT_To_KWHSL(&hsl, (const KWRGBAFLOAT *)p);
            hsl.saturation = 0.0;
            KWHSL_To_KWRGBAFLOAT((KWRGBAFLOAT *)p, &hsl);
            for (int c = 0; c < 3; ++c)
                if (p[c] > p[3])
                    p[c] = p[3];
            return;
        }
        float grey = (p[0] + p[1] + p[2]) * 0.33333334f;
        if (grey > p[3])
            grey = p[3];
        p[0] = p[1] = p[2] = grey;
    });
}

KWAPI HRESULT WINAPI KwPixelate(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                int bytesPerPixel)
{
    ReductionPair r;
    HRESULT hr = PrepareReduction(&r, pDstBits, pDstBounds, dstStride, pDstRect, pSrcBits, pSrcBounds, srcStride,
                                  pSrcRect, bytesPerPixel);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    const int cb = r.cb;
    const LONGLONG stepX = r.stepX, stepY = r.stepY;
    const int bw = (int)(stepX >> 14), bh = (int)(stepY >> 14);
    const double n = (double)bw * bh;
    for (int j = 0; j < r.dh; ++j) {
        const int y0 = (int)((j * stepY) >> 14);
        BYTE *d = r.dFirst + (ptrdiff_t)j * dstStride;
        for (int i = 0; i < r.dw; ++i, d += cb) {
            const int x0 = (int)((i * stepX) >> 14);
            LONGLONG sum8[4] = {0, 0, 0, 0};
            double sumF[4] = {0, 0, 0, 0};
            for (int y = y0; y < y0 + bh; ++y) {
                const BYTE *s = r.sFirst + (ptrdiff_t)y * srcStride + (ptrdiff_t)x0 * cb;
                for (int x = 0; x < bw; ++x, s += cb)
                    for (int c = 0; c < 4; ++c) {
                        if (cb == 4)
                            sum8[c] += s[c];
                        else
                            sumF[c] += ((const float *)s)[c];
                    }
            }
            for (int c = 0; c < 4; ++c) {
                if (cb == 4)
                    d[c] = (BYTE)(sum8[c] / ((LONGLONG)bw * bh));
                else
                    ((float *)d)[c] = (float)(sumF[c] / n);
            }
        }
    }
    return S_OK;
}

KWAPI HRESULT WINAPI KwDownSample(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                  const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                  int bytesPerPixel)
{
    ReductionPair r;
    HRESULT hr = PrepareReduction(&r, pDstBits, pDstBounds, dstStride, pDstRect, pSrcBits, pSrcBounds, srcStride,
                                  pSrcRect, bytesPerPixel);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    const int cb = r.cb;
    const LONGLONG stepX = r.stepX, stepY = r.stepY;
    const double area = (double)stepX * (double)stepY / 268435456.0;

    // Q14 coverage of cell c by the span [a, b).
    auto cover = [](LONGLONG a, LONGLONG b, LONGLONG c) -> LONGLONG {
        const LONGLONG lo = c << 14, hi = (c + 1) << 14;
        return (b < hi ? b : hi) - (a > lo ? a : lo);
    };
    for (int j = 0; j < r.dh; ++j) {
        const LONGLONG y0 = j * stepY, y1 = y0 + stepY;
        const int r0 = (int)(y0 >> 14), r1 = (int)((y1 + 0x3FFF) >> 14);   // rows r0 .. r1 - 1
        BYTE *d = r.dFirst + (ptrdiff_t)j * dstStride;
        for (int i = 0; i < r.dw; ++i, d += cb) {
            const LONGLONG x0 = i * stepX, x1 = x0 + stepX;
            const int c0 = (int)(x0 >> 14), c1 = (int)((x1 + 0x3FFF) >> 14);
            LONGLONG edge[4] = {0, 0, 0, 0}, inner[4] = {0, 0, 0, 0};
            double sumF[4] = {0, 0, 0, 0};
            for (int y = r0; y < r1 && y < r.sh; ++y) {
                const LONGLONG wy = cover(y0, y1, y);
                const BYTE *s = r.sFirst + (ptrdiff_t)y * srcStride + (ptrdiff_t)c0 * cb;
                for (int x = c0; x < c1 && x < r.sw; ++x, s += cb) {
                    const LONGLONG wx = cover(x0, x1, x);
                    const LONGLONG w = wx * wy / 16384;
                    for (int c = 0; c < 4; ++c) {
                        if (cb == 4) {
                            if (wx == 16384 && wy == 16384)
                                inner[c] += s[c];
                            else
                                edge[c] += w * s[c];
                        } else {
                            sumF[c] += (double)wx * (double)wy / 268435456.0 * ((const float *)s)[c];
                        }
                    }
                }
            }
            for (int c = 0; c < 4; ++c) {
                if (cb == 4) {
                    const double v = (double)(edge[c] / 16384 + inner[c]) / area;
                    d[c] = (BYTE)ClampInt((int)v, 0, 255);
                } else {
                    ((float *)d)[c] = (float)(sumF[c] / area);
                }
            }
        }
    }
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibCopyBiCubic(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                      const RECT *pSrcRect, int bytesPerPixel)
{
    const int cb = PixelBytes(bytesPerPixel);
    int sw, sh, dw, dh;
    BYTE *sFirst, *dFirst;
    HRESULT hr = KwDibPrepareSet(&sw, &sh, &sFirst, (void *)pSrcBits, pSrcBounds, srcStride, pSrcRect, cb);
    if (SUCCEEDED(hr))
        hr = KwDibPrepareSet(&dw, &dh, &dFirst, pDstBits, pDstBounds, dstStride, pDstRect, cb);
    if (FAILED(hr))
        return hr;
    if (!sw || !sh || !dw || !dh)
        return S_OK;
    // Steps are formed as size << 14 in 32 bits.
    if (sw >= 131072 || sh >= 131072 || dw >= 131072 || dh >= 131072)
        return E_INVALIDARG;
    BuildBicubicTables();
    const LONGLONG stepX = ((LONGLONG)sw << 14) / dw, stepY = ((LONGLONG)sh << 14) / dh;

    for (int j = 0; j < dh; ++j) {
        // Centre-aligned: the first position half a step into the source, so equal sizes copy unchanged.
        const Taps ty = TapsAt(stepY / 2 + j * stepY, sh);
        const BYTE *rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = sFirst + (ptrdiff_t)ty.index[k] * srcStride;
        BYTE *d = dFirst + (ptrdiff_t)j * dstStride;
        if (cb == 4) {
            const int *wy = g_bicubicQ14[ty.entry];
            // The vertical results of the last four source columns, reused while the taps overlap.
            int ringCol[4] = {-1, -1, -1, -1};
            int ring[4][4];
            for (int i = 0; i < dw; ++i, d += 4) {
                const Taps tx = TapsAt(stepX / 2 + i * stepX, sw);
                const int *wx = g_bicubicQ14[tx.entry];
                LONGLONG sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const int col = tx.index[k];
                    int *v = ring[col & 3];
                    if (ringCol[col & 3] != col) {
                        for (int c = 0; c < 4; ++c) {
                            LONGLONG s = 8192;
                            for (int m = 0; m < 4; ++m)
                                s += (LONGLONG)wy[m] * rows[m][col * 4 + c];
                            v[c] = (int)(s / 16384);
                        }
                        ringCol[col & 3] = col;
                    }
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (LONGLONG)wx[k] * v[c];
                }
                for (int c = 0; c < 4; ++c)
                    d[c] = (BYTE)ClampInt((int)((sum[c] + 8192) / 16384), 0, 255);
            }
        } else {
            const float *wy = g_bicubicFloat[ty.entry];
            for (int i = 0; i < dw; ++i, d += 16) {
                const Taps tx = TapsAt(stepX / 2 + i * stepX, sw);
                const float *wx = g_bicubicFloat[tx.entry];
                float sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const int col = tx.index[k];
                    for (int c = 0; c < 4; ++c) {
                        float v = 0.0f;
                        for (int m = 0; m < 4; ++m)
                            v += wy[m] * ((const float *)rows[m])[col * 4 + c];
                        sum[c] += wx[k] * v;
                    }
                }
                for (int c = 0; c < 4; ++c)
                    ((float *)d)[c] = ClampF(sum[c]);
            }
        }
    }
    return S_OK;
}

// ==== Steps shared with the compositing effects

HRESULT WINAPI DibChannelDownSample(const RECT *pPlaneRect, BYTE *pPlane, int planeStride, const void *pSrcBits,
                                    const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect, KWCHANNEL channel,
                                    int bytesPerPixel)
{
    if (!pPlaneRect)
        return E_POINTER;
    int sw, sh;
    BYTE *sFirst;
    const int cb = PixelBytes(bytesPerPixel);
    const HRESULT hr = KwDibPrepareSet(&sw, &sh, &sFirst, (void *)pSrcBits, pSrcBounds, srcStride, pSrcRect, cb);
    const int W = pPlaneRect->right - pPlaneRect->left, H = pPlaneRect->bottom - pPlaneRect->top;
    if (FAILED(hr) || cb != 4 || !pPlane || W <= 0 || H <= 0 || !sw || !sh)
        return hr;
    const int offset = GetByteOffsetFromChannelEnum(channel, 4);
    const LONGLONG stepX = (LONGLONG)((double)sw / W * 16384.0), stepY = (LONGLONG)((double)sh / H * 16384.0);
    const int bw = (int)(stepX >> 14), bh = (int)(stepY >> 14);
    for (int j = 0; j < H; ++j) {
        BYTE *out = pPlane + (ptrdiff_t)j * planeStride;
        for (int i = 0; i < W; ++i) {
            if (!bw || !bh) {
                out[i] = 0;
                continue;
            }
            const LONGLONG dx = stepX / bw, dy = stepY / bh;
            ULONGLONG sum = 0;
            for (int v = 0; v < bh; ++v) {
                const int y = (int)((j * stepY + v * dy) >> 14);
                const BYTE *row = sFirst + (ptrdiff_t)y * srcStride + offset;
                for (int u = 0; u < bw; ++u)
                    sum += row[(ptrdiff_t)((i * stepX + u * dx) >> 14) * 4];
            }
            out[i] = (BYTE)(sum / ((ULONGLONG)bw * bh));
        }
    }
    return hr;
}

void WINAPI DibAccumulateSamples(BYTE *pDstFirst, int dstStride, const BYTE *pSrcFirst, int srcStride, int width,
                                 int height, double xOffset, double yOffset, double weight, int bytesPerPixel)
{
    const int w = (int)(weight * 16384.0);
    // Positions in 64 bits: a shift far outside the block (or NaN) must not wrap back into it. The
    // samplers take 32-bit positions, so those more than two pixels outside get the zero sample
    // they would give anyway.
    auto fixed = [](double v, int n) -> LONGLONG {
        const double limit = (double)n + 4.0;
        return (LONGLONG)((v > -limit ? (v < limit ? v : limit) : (v < 0.0 ? -limit : limit)) * 16384.0);
    };
    const LONGLONG x0 = fixed(xOffset, width), y0 = fixed(yOffset, height);
    if (width <= 0 || height <= 0 || width >= 131070 || height >= 131070)
        return;   // the samplers' positions are 18.14 in 32 bits
    const LONGLONG xLimit = ((LONGLONG)width + 2) << 14, yLimit = ((LONGLONG)height + 2) << 14;
    const float wf = (float)w / 16384.0f;
    for (int j = 0; j < height; ++j) {
        BYTE *d = pDstFirst + (ptrdiff_t)j * dstStride;
        const LONGLONG y = y0 + (LONGLONG)j * 0x4000;
        for (int i = 0; i < width; ++i) {
            const LONGLONG x = x0 + (LONGLONG)i * 0x4000;
            const bool outside = x < -0x8000 || x > xLimit || y < -0x8000 || y > yLimit;
            if (IsBytes(bytesPerPixel)) {
                KWRGBA s = {0, 0, 0, 0};
                if (!outside)
                    KwGetSubPixel32Safe(&s, pSrcFirst, width, height, srcStride, (int)x, (int)y);
                const BYTE *sv = &s.blue;
                if (sv[0] | sv[1] | sv[2] | sv[3])
                    for (int c = 0; c < 4; ++c)
                        d[c] = (BYTE)ClampInt(d[c] + sv[c] * w / 16384, 0, 255);
                d += 4;
            } else {
                KWRGBAFLOAT s = {0.0f, 0.0f, 0.0f, 0.0f};
                if (!outside)
                    KwGetSubPixel128Safe(&s, (const float *)pSrcFirst, width, height, srcStride, (int)x, (int)y);
                const float *sv = &s.blue;
                float *dv = (float *)d;
                for (int c = 0; c < 4; ++c)
                    dv[c] = ClampF(dv[c] + sv[c] * wf);
                d += 16;
            }
        }
    }
}

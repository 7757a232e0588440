// Effects that combine a destination and a source rectangle of raw buffers: copies, alpha compositing,
// level blends and cross-fades, caller's pixel and channel functions, 3 x 3 smoothing and convolution, the
// channel blur, sub-pixel accumulation and two-level dithering; the alpha preparations of one buffer and
// the parameter record of filter plug-ins.
#include "imaging/buffer_internal.h"
#include "imaging/imaging_internal.h"

#include <string.h>

namespace {

using namespace dibfx;

// Combines two equally sized, clipped rectangles of raw pixels and writes the result into the
// destination, with an integer branch for 4-byte pixels and a float branch where an effect
// supports one. Plain blends hand a per-pixel lambda to RunPairs, which pairs the rectangles
// through MakePair and walks them with ForPairs. Effects that need neighbours, whole rows or a
// reduced plane take the pairing themselves and run their own loops. Effects on a single buffer go
// through ForEachPixel instead. DibPreparePluginParam works from bitmap headers, fills a record
// and touches no pixel. No state survives a call.
inline int ClampIndex(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// The paired rectangles of a two-buffer effect.
struct Pair {
    // Size in pixels after clipping. d and s address the top-left pixel of each clipped rectangle,
    // not of the buffers, so x and y below count from 0 inside the pair.
    int w, h;
    BYTE *d;
    const BYTE *s;
    int dStride, sStride;
    int cb;

    // Widening to ptrdiff_t before the multiplication keeps large offsets out of int range trouble
    // and lets a negative stride step backwards in memory.
    BYTE *D(int x, int y) const { return d + (ptrdiff_t)y * dStride + (ptrdiff_t)x * cb; }
    const BYTE *S(int x, int y) const { return s + (ptrdiff_t)y * sStride + (ptrdiff_t)x * cb; }
};

// S_OK with a pair to work on, S_FALSE for an empty pairing, or the pairing's error.
HRESULT MakePair(Pair *p, void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                 const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect, int bytesPerPixel)
{
    BYTE *s = NULL;
    // The normalised size, 4 or 16, is what the pairing must see: a caller's value such as 0 or 8
    // means float pixels, and the raw number would misplace the first pixel.
    p->cb = PixelBytes(bytesPerPixel);
    p->dStride = dstStride;
    p->sStride = srcStride;
    const HRESULT hr = KwDibPrepareCopy(&p->w, &p->h, &s, &p->d, pDstBits, pDstBounds, dstStride, pDstRect,
                                        pSrcBits, pSrcBounds, srcStride, pSrcRect, p->cb);
    p->s = s;
    if (FAILED(hr))
        return hr;
    return p->w > 0 && p->h > 0 ? S_OK : S_FALSE;
}

// f(destination pixel, source pixel) over the pair, row by row, left to right.
template <class F>
void ForPairs(const Pair &p, F f)
{
    for (int y = 0; y < p.h; ++y) {
        BYTE *d = p.D(0, y);
        const BYTE *s = p.S(0, y);
        for (int x = 0; x < p.w; ++x, d += p.cb, s += p.cb)
            f(d, s);
    }
}

// Expands to parameter names, so it works only inside functions that use exactly these names. The
// order is that of KwDibPrepareCopy: destination first, then source.
#define KW_PAIR_ARGS pDstBits, pDstBounds, dstStride, pDstRect, pSrcBits, pSrcBounds, srcStride, pSrcRect

// Runs f over the pair, returning the pairing's error or S_OK.
template <class F>
HRESULT RunPairs(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect, const void *pSrcBits,
                 const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect, int bytesPerPixel, F f)
{
    Pair p;
    const HRESULT hr = MakePair(&p, KW_PAIR_ARGS, bytesPerPixel);
    // S_FALSE counts as success for FAILED, so the test is against S_OK. An empty pairing ends
    // here as S_OK, and S_FALSE does not reach the exports' callers.
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    ForPairs(p, f);
    return S_OK;
}

// d + trunc((s - d) x t / 256), the division truncating toward zero.
inline BYTE Towards(int d, int s, int t) { return (BYTE)ClampInt(d + (s - d) * t / 256, 0, 255); }

// 3 x 3 neighbourhood of source pixel (x, y), edges repeated: k[0] north-west ... k[8] south-east.
template <class F>
void Neighbourhood3x3(const Pair &p, F f)
{
    for (int y = 0; y < p.h; ++y) {
        // Clamping is against the paired rectangle, not the buffer, so source pixels just outside
        // the rectangle are not read. At y = 0 the rows are 0, 0, 1; a one-row pair uses row 0
        // three times.
        const int ys[3] = {ClampIndex(y - 1, p.h), y, ClampIndex(y + 1, p.h)};
        BYTE *d = p.D(0, y);
        for (int x = 0; x < p.w; ++x, d += p.cb) {
            const int xs[3] = {ClampIndex(x - 1, p.w), x, ClampIndex(x + 1, p.w)};
            const BYTE *n[9];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    n[r * 3 + c] = p.S(xs[c], ys[r]);
            // The destination is written while later neighbourhoods are still to be read, so the
            // source must be separate memory; otherwise filtered pixels would feed into the next
            // ones.
            f(d, n);
        }
    }
}

// The weights add up to 16, and callers pass 16 as the divisor so that flat areas keep their
// value. Change both together.
const int kSmoothing[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};

void Convolve(const Pair &p, const int *k, int divisor)
{
    // Alpha is filtered like the colours. The sum is 64-bit because the caller's weights may be
    // any int, and nine products with a byte could overflow 32 bits.
    if (p.cb == 4) {
        Neighbourhood3x3(p, [&](BYTE *d, const BYTE *const *n) {
            for (int c = 0; c < 4; ++c) {
                LONGLONG sum = 0;
                for (int i = 0; i < 9; ++i)
                    sum += (LONGLONG)k[i] * n[i][c];
                // The division truncates toward zero, and the quotient is limited before the cast
                // because a kernel with negative weights can leave 0 to 255. A non-zero divisor is
                // the caller's duty, checked in KwDib3x3Convolution.
                const LONGLONG q = sum / divisor;
                d[c] = (BYTE)(q < 0 ? 0 : (q > 255 ? 255 : q));
            }
        });
        return;
    }
    // Dividing the weights once up front leaves nine multiplications per channel. Unlike the byte
    // branch, the float result is not limited to 0 to 1.
    float w[9];
    for (int i = 0; i < 9; ++i)
        w[i] = (float)k[i] / (float)divisor;
    Neighbourhood3x3(p, [&](BYTE *d, const BYTE *const *n) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < 9; ++i)
                sum += w[i] * ((const float *)n[i])[c];
            ((float *)d)[c] = sum;
        }
    });
}

}  // namespace

// ==== Exports

KWAPI HRESULT WINAPI KwDibCopyUnscaled(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                       const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                       const RECT *pSrcRect, int bytesPerPixel)
{
    Pair p;
    const HRESULT hr = MakePair(&p, KW_PAIR_ARGS, bytesPerPixel);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    // Copying row by row respects strides that differ or are negative. memmove keeps a row intact
    // when its source and destination overlap, but that guarantee covers one row at a time.
    for (int y = 0; y < p.h; ++y)
        memmove(p.D(0, y), p.S(0, y), (size_t)p.w * p.cb);
    return S_OK;
}

// The colour arrives as red, green, blue, alpha but is stored blue first, so the pixel is
// assembled once and copied to the whole rectangle.
KWAPI HRESULT WINAPI KwDibSetUnscaled(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                      int bytesPerPixel, double red, double green, double blue, double alpha)
{
    // Bytes are clamped and truncated: 0.5 becomes 127. Float values further down are stored as
    // given, even outside 0 to 1.
    if (IsBytes(bytesPerPixel)) {
        const BYTE v[4] = {(BYTE)ToByte(blue), (BYTE)ToByte(green), (BYTE)ToByte(red), (BYTE)ToByte(alpha)};
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) { memcpy(p, v, 4); });
    }
    const float v[4] = {(float)blue, (float)green, (float)red, (float)alpha};
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) { memcpy(p, v, 16); });
}

// Multiplies the colours by alpha and leaves alpha itself alone. The byte form divides by 256 with
// a shift, so 255 at alpha 255 becomes 254. A second call would multiply again, so run it once per
// picture.
KWAPI HRESULT WINAPI KwDibPremultiply(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                      int bytesPerPixel)
{
    if (IsBytes(bytesPerPixel))
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [](BYTE *p) {
            for (int c = 0; c < 3; ++c)
                p[c] = (BYTE)((p[c] * p[3]) >> 8);
        });
    return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [](BYTE *b) {
        float *p = (float *)b;
        for (int c = 0; c < 3; ++c)
            p[c] *= p[3];
    });
}

// Removes a coloured matte from pixels already blended with it. With no matte, or one whose
// components do not add up to more than 0, such as black, the work goes to
// KwDibPatchPreMultiplied.
KWAPI HRESULT WINAPI KwDibPrepAlphaImage(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                         BOOL bReserved, const float *pMatte, int bytesPerPixel)
{
    (void)bReserved;
    const bool matte = pMatte && pMatte[0] + pMatte[1] + pMatte[2] > 0.0f;
    if (matte) {
        if (!IsBytes(bytesPerPixel)) {
            int w, h;
            BYTE *first;
            return KwDibPrepareSet(&w, &h, &first, pBits, pBounds, stride, pRect, 16);
        }
        // The matte is in pixel order, blue first: m[0] is applied to p[0].
        const int m[3] = {ToByte(pMatte[0]), ToByte(pMatte[1]), ToByte(pMatte[2])};
        return ForEachPixel(pBits, pBounds, stride, pRect, bytesPerPixel, [&](BYTE *p) {
            // Takes away the matte's share, m x (1 - a / 256), and holds the result within 0 to a
            // so that no colour exceeds its alpha. With p = 200, m = 255, a = 128: 200 - 255 + 127
            // = 72.
            const int a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = (BYTE)ClampInt(p[c] - m[c] + m[c] * a / 256, 0, a);
        });
    }
    return KwDibPatchPreMultiplied(pBits, pBounds, stride, pRect, bytesPerPixel);
}

// Chooses the alpha treatment by kind for a buffer whose bounds start at (0, 0). Kinds -1 and 0
// overwrite alpha with full opacity, 1 multiplies the colours by alpha, and 2 and 3 are the ones
// that read pMatte. Any other kind leaves the pixels untouched.
KWAPI HRESULT WINAPI KwDibPrepAlpha(void *pBits, int width, int height, int stride, const RECT *pRect, int kind,
                                    const float *pMatte, int bytesPerPixel)
{
    const RECT bounds = {0, 0, width, height};
    switch (kind) {
    case -1:
    case 0:
        return KwDibChannelSet(pBits, &bounds, stride, pRect, bytesPerPixel, KWCHANNEL_ALPHA, 1.0);
    case 1:
        return KwDibPremultiply(pBits, &bounds, stride, pRect, bytesPerPixel);
    case 2:
    case 3:
        return KwDibPrepAlphaImage(pBits, &bounds, stride, pRect, FALSE, pMatte, bytesPerPixel);
    default:
        return E_NOTIMPL;
    }
}

// Smooths all rows alike, with no distinction between odd and even ones; the result is the same as
// KwDibBlur's.
KWAPI HRESULT WINAPI KwDibFieldBlend(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                     const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                     const RECT *pSrcRect, int bytesPerPixel)
{
    return KwDib3x3Convolution(KW_PAIR_ARGS, bytesPerPixel, kSmoothing, 16);
}

KWAPI HRESULT WINAPI KwDibBlur(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                               const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                               int bytesPerPixel)
{
    return KwDib3x3Convolution(KW_PAIR_ARGS, bytesPerPixel, kSmoothing, 16);
}

// pKernel holds nine weights row by row, starting at the north-west neighbour. The kernel and
// divisor are checked before the rectangles, so a bad one is reported even when there is nothing
// to draw.
KWAPI HRESULT WINAPI KwDib3x3Convolution(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                         const RECT *pDstRect, const void *pSrcBits, const RECT *pSrcBounds,
                                         int srcStride, const RECT *pSrcRect, int bytesPerPixel, const int *pKernel,
                                         int divisor)
{
    if (!pKernel)
        return E_POINTER;
    if (divisor == 0)
        return E_INVALIDARG;
    Pair p;
    const HRESULT hr = MakePair(&p, KW_PAIR_ARGS, bytesPerPixel);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    Convolve(p, pKernel, divisor);
    return S_OK;
}

// Lays the source over the destination. Without pMatte the source colours are weighted by source
// alpha here; with pMatte they are taken as already blended with that matte, so they are added
// whole and the destination's alpha is kept.
KWAPI HRESULT WINAPI KwDibOver(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                               const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                               int bytesPerPixel, const double *pMatte)
{
    if (IsBytes(bytesPerPixel)) {
        if (!pMatte)
            return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [](BYTE *d, const BYTE *s) {
                // Towards divides by 256, so alpha 255 stops one step short of a differing source
                // value: from 0 towards 255 gives 65025 / 256 = 254.
                const int a = s[3];
                for (int c = 0; c < 3; ++c)
                    d[c] = Towards(d[c], s[c], a);
                // Alpha is blended as a fourth channel with itself as the weight: 128 over 255
                // gives 255 - 63 = 192.
                d[3] = Towards(d[3], a, a);
            });
        const int m[3] = {ToByte(pMatte[0]), ToByte(pMatte[1]), ToByte(pMatte[2])};
        return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *d, const BYTE *s) {
            // This is s + (d - m) x (1 - a / 256). With a black matte, s = 100, d = 200, a = 128
            // gives 100 + 200 - 100 = 200. Truncation can overshoot by one, as s = 255, d = 200, a
            // = 255 reaches 256, hence the clamp.
            const int a = s[3];
            for (int c = 0; c < 3; ++c)
                d[c] = (BYTE)ClampInt(s[c] + d[c] - m[c] + (m[c] - d[c]) * a / 256, 0, 255);
        });
    }
    if (!pMatte)
        return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [](BYTE *db, const BYTE *sb) {
            float *d = (float *)db;
            const float *s = (const float *)sb;
            const float a = s[3];
            for (int c = 0; c < 4; ++c)
                d[c] = d[c] + (s[c] - d[c]) * a;
        });
    const float m[3] = {(float)Clamp01(pMatte[0]), (float)Clamp01(pMatte[1]), (float)Clamp01(pMatte[2])};
    // Only this float path limits its result to 0 to 1; without a matte the float blend passes
    // larger values on.
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *db, const BYTE *sb) {
        float *d = (float *)db;
        const float *s = (const float *)sb;
        const float a = s[3];
        for (int c = 0; c < 3; ++c)
            d[c] = ClampF(s[c] + (d[c] - m[c]) * (1.0f - a));
    });
}

// Puts the source beneath the destination: the destination's own alpha decides how much of it
// stays, and the result replaces it. At destination alpha 0 the source is taken whole.
KWAPI HRESULT WINAPI KwDibUnder(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                int bytesPerPixel)
{
    if (IsBytes(bytesPerPixel))
        return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [](BYTE *d, const BYTE *s) {
            // Read once before any write, since alpha is both the weight for all four channels and
            // the last value replaced.
            const int ad = d[3];
            for (int c = 0; c < 3; ++c)
                d[c] = Towards(s[c], d[c], ad);
            d[3] = Towards(s[3], ad, ad);
        });
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [](BYTE *db, const BYTE *sb) {
        float *d = (float *)db;
        const float *s = (const float *)sb;
        const float ad = d[3];
        for (int c = 0; c < 4; ++c)
            d[c] = s[c] + (d[c] - s[c]) * ad;
    });
}

// Moves all four channels towards the source by the same level; the source's alpha is blended but
// does not act as a weight.
KWAPI HRESULT WINAPI KwDibAbsoluteAlphaValueBlend(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                                  const RECT *pDstRect, const void *pSrcBits,
                                                  const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                                  int bytesPerPixel, double level)
{
    level = Clamp01(level);
    if (IsBytes(bytesPerPixel)) {
        // Rounded to nearest, so level 0.5 becomes 128, exactly half of the 256 that Towards
        // divides by. Truncation would give 127.
        const int L = (int)(level * 255.0 + 0.5);
        return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *d, const BYTE *s) {
            for (int c = 0; c < 4; ++c)
                d[c] = Towards(d[c], s[c], L);
        });
    }
    const float L = (float)level;
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *db, const BYTE *sb) {
        float *d = (float *)db;
        const float *s = (const float *)sb;
        for (int c = 0; c < 4; ++c)
            d[c] = d[c] + (s[c] - d[c]) * L;
    });
}

// Like the absolute blend, but each pixel's weight is the level multiplied by its source alpha, so
// transparent source pixels change nothing.
KWAPI HRESULT WINAPI KwDibRelativeAlphaValueBlend(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                                  const RECT *pDstRect, const void *pSrcBits,
                                                  const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                                  int bytesPerPixel, double level)
{
    level = Clamp01(level);
    if (IsBytes(bytesPerPixel)) {
        const int L = (int)(level * 255.0);
        return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *d, const BYTE *s) {
            // Two scalings by 256 add up: at alpha 255 and level 1 the weight is 65025 >> 8 = 254,
            // and a step from 0 towards 255 ends at 253.
            const int t = (s[3] * L) >> 8;
            for (int c = 0; c < 4; ++c)
                d[c] = Towards(d[c], s[c], t);
        });
    }
    const float L = (float)level;
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *db, const BYTE *sb) {
        float *d = (float *)db;
        const float *s = (const float *)sb;
        const float t = L * s[3];
        for (int c = 0; c < 4; ++c)
            d[c] = d[c] + (s[c] - d[c]) * t;
    });
}

// Weights are used as given: they need not add up to 1 and may be negative, so the limits are
// applied to the result.
KWAPI HRESULT WINAPI KwDibWeightedCrossFade(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                            const RECT *pDstRect, double dstWeight, const void *pSrcBits,
                                            const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                            double srcWeight, int bytesPerPixel)
{
    if (IsBytes(bytesPerPixel)) {
        // Weights carry 14 fractional bits. Two weights of 0.5 become 8192 each, and s = 200, d =
        // 100 gives 2457600 / 16384 = 150.
        const LONGLONG wd = (LONGLONG)(dstWeight * 16384.0), ws = (LONGLONG)(srcWeight * 16384.0);
        return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *d, const BYTE *s) {
            for (int c = 0; c < 4; ++c) {
                const LONGLONG v = (ws * s[c] + wd * d[c]) / 16384;
                d[c] = (BYTE)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        });
    }
    const float wd = (float)dstWeight, ws = (float)srcWeight;
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *db, const BYTE *sb) {
        float *d = (float *)db;
        const float *s = (const float *)sb;
        // Floats are limited from above only, so negative results stay. The comparison is false
        // for NaN, which therefore becomes 1.
        for (int c = 0; c < 4; ++c) {
            const float v = ws * s[c] + wd * d[c];
            d[c] = v < 1.0f ? v : 1.0f;
        }
    });
}

// The callback gets the addresses of both pixels and changes the destination in place. Nothing in
// the call tells it whether they are bytes or floats, so the caller has to choose a matching
// function or say so through pUser.
KWAPI HRESULT WINAPI KwDibCustomBlend(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                      const RECT *pSrcRect, int bytesPerPixel, KWDIBBLENDPROC pfn, void *pUser)
{
    if (!pfn)
        return E_POINTER;
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *d, const BYTE *s) { pfn(d, s, pUser); });
}

KWAPI HRESULT WINAPI KwDibChannelOp(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                    KWCHANNEL dstChannel, const void *pSrcBits, const RECT *pSrcBounds,
                                    int srcStride, const RECT *pSrcRect, KWCHANNEL srcChannel, int bytesPerPixel,
                                    KWDIBCHANNELPROC pfn, void *pUser)
{
    if (!pfn)
        return E_POINTER;
    // The offsets must come from the normalised size. Channel 3 lies at byte 12 of a float pixel,
    // whereas a raw bytesPerPixel of 8 would give 6. Values outside 1 to 3 select offset 0.
    const int cb = PixelBytes(bytesPerPixel);
    const int od = GetByteOffsetFromChannelEnum(dstChannel, cb), os = GetByteOffsetFromChannelEnum(srcChannel, cb);
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *d, const BYTE *s) { pfn(d + od, s + os, pUser); });
}

KWAPI HRESULT WINAPI KwDibChannelCopyUnscaled(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                              const RECT *pDstRect, KWCHANNEL dstChannel, const void *pSrcBits,
                                              const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                              KWCHANNEL srcChannel, int bytesPerPixel)
{
    const int cb = PixelBytes(bytesPerPixel);
    const int od = GetByteOffsetFromChannelEnum(dstChannel, cb), os = GetByteOffsetFromChannelEnum(srcChannel, cb);
    // One channel is 1 byte or one 4-byte float; the destination's other channels are not touched.
    const size_t n = cb / 4;
    return RunPairs(KW_PAIR_ARGS, bytesPerPixel, [&](BYTE *d, const BYTE *s) { memcpy(d + od, s + os, n); });
}

// Blurs one channel by box-reducing it to a smaller plane and stretching that back with bilinear
// interpolation. A larger amount means a smaller plane and a softer result.
KWAPI HRESULT WINAPI KwDibChannelBlur(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      KWCHANNEL dstChannel, const void *pSrcBits, const RECT *pSrcBounds,
                                      int srcStride, const RECT *pSrcRect, KWCHANNEL srcChannel, int bytesPerPixel,
                                      double amount)
{
    RECT aligned;
    int W, H;
    BYTE *sFirst, *dFirst;
    const int cb = PixelBytes(bytesPerPixel);
    HRESULT hr = KwDibPrepareTransform(&aligned, &W, &H, &sFirst, &dFirst, KW_PAIR_ARGS, cb);
    if (FAILED(hr) || !W || !H)
        return hr;
    // Outside 0 to 1 the reduced plane would be larger than the picture (or negative).
    amount = Clamp01(amount);
    // For W = 100 and amount 0.75 the plane is 25 samples wide. At least 2 samples are kept in
    // each direction because the interpolation reads a right and a lower neighbour.
    int w2 = (int)((1.0 - amount) * W), h2 = (int)((1.0 - amount) * H);
    w2 = w2 < 2 ? 2 : w2;
    h2 = h2 < 2 ? 2 : h2;

    // Both paired rectangles as buffers of their own.
    const RECT dr = {0, 0, W, H};
    // The whole rectangle becomes opaque black first, so colours other than the chosen channel end
    // up 0. This happens before the source is read, so the source must not share the destination's
    // memory.
    hr = KwDibSetUnscaled(dFirst, &dr, dstStride, NULL, bytesPerPixel, 0.0, 0.0, 0.0, 1.0);
    if (FAILED(hr))
        return hr;
    const RECT sr = {0, 0, W, H};
    // Amount 0 arrives here for pictures of at least 2 x 2 pixels, and the channel is copied
    // exactly instead of passing through the interpolation.
    if (w2 == W && h2 == H) {
        // Nothing to reduce: the channel itself.
        return KwDibChannelCopyUnscaled(dFirst, &dr, dstStride, NULL, dstChannel, sFirst, &sr, srcStride, NULL,
                                        srcChannel, bytesPerPixel);
    }
    if (cb != 4)
        return S_OK;   // float pixels keep the black fill
    HGLOBAL hPlane = GlobalAlloc(GMEM_FIXED, (SIZE_T)w2 * h2);
    BYTE *plane = (BYTE *)hPlane;
    if (!plane)
        return E_OUTOFMEMORY;
    const RECT pr = {0, 0, w2, h2};
    hr = DibChannelDownSample(&pr, plane, w2, sFirst, &sr, srcStride, NULL, srcChannel, bytesPerPixel);
    // The new plane holds undefined bytes until the reduction succeeds, so a failure skips the
    // interpolation but still reaches the release below.
    if (SUCCEEDED(hr)) {
        const int od = GetByteOffsetFromChannelEnum(dstChannel, 4);
        // Plane samples advanced per output pixel, with 14 fractional bits. For w2 = 25 and W =
        // 100 the step is 24 x 16384 / 100 = 3932, so the last column, 99, falls at sample 23 plus
        // a fraction and still has sample 24 on its right.
        const LONGLONG stepX = (LONGLONG)(w2 - 1) * 16384 / W, stepY = (LONGLONG)(h2 - 1) * 16384 / H;
        for (int j = 0; j < H; ++j) {
            const LONGLONG y = j * stepY;
            // At most h2 - 2, so that r1, the row below, is still inside the plane; px is held
            // back in the same way for the sample to the right.
            const int py = ClampIndex((int)(y >> 14), h2 - 1), fy = (int)(y & 0x3FFF);
            const BYTE *r0 = plane + (ptrdiff_t)py * w2, *r1 = r0 + w2;
            BYTE *d = dFirst + (ptrdiff_t)j * dstStride + od;
            for (int i = 0; i < W; ++i, d += 4) {
                const LONGLONG x = i * stepX;
                const int px = ClampIndex((int)(x >> 14), w2 - 1), fx = (int)(x & 0x3FFF);
                // The four weights would add up to 16384, but each is truncated on its own and the
                // sum can fall slightly short, so a flat 200 may come out as 199.
                const LONGLONG v = ((LONGLONG)(16384 - fx) * (16384 - fy) / 16384 * r0[px] +
                                    (LONGLONG)fx * (16384 - fy) / 16384 * r0[px + 1] +
                                    (LONGLONG)(16384 - fx) * fy / 16384 * r1[px] +
                                    (LONGLONG)fx * fy / 16384 * r1[px + 1]) >> 14;
                *d = (BYTE)(v > 255 ? 255 : v);
            }
        }
    }
    GlobalFree(hPlane);
    return hr;
}

// Adds a weighted, shifted copy of the source to what the destination already holds, so a plain
// weighted sum of several calls needs a cleared destination at the start.
KWAPI HRESULT WINAPI KwDibAccumulate(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                     const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                     const RECT *pSrcRect, int kind, double weight, double shiftX, double shiftY,
                                     int bytesPerPixel)
{
    if (!pDstBits || !pDstBounds || !pSrcBits || !pSrcBounds)
        return E_POINTER;
    if (kind != 2 && kind != 3)
        return E_NOTIMPL;
    if (shiftX != shiftX || shiftY != shiftY)
        return E_INVALIDARG;   // NaN
    // A NaN weight turns into 0 here, while a NaN shift was refused above because it has no usable
    // sample position.
    weight = Clamp01(weight);
    Pair p;
    const HRESULT hr = MakePair(&p, KW_PAIR_ARGS, bytesPerPixel);
    if (FAILED(hr))
        return hr;
    if (kind == 2)
        return E_NOTIMPL;
    if (hr != S_OK)
        return S_OK;
    // Sample positions are 18.14 in 32 bits.
    if (p.w >= 131070 || p.h >= 131070)
        return E_INVALIDARG;
    // The size limit above keeps positions within a signed 32-bit value: 131072 x 16384 is already
    // 2^31.
    DibAccumulateSamples(p.d, p.dStride, p.s, p.sStride, p.w, p.h, shiftX, shiftY, weight, bytesPerPixel);
    return S_OK;
}

// Turns the mean of the three colours into black or white and spreads the rounding error to pixels
// not yet visited (Floyd-Steinberg). The outermost columns and the last row are not written, so
// pairs under 3 pixels wide or 2 high stay unchanged, as do float pixels.
KWAPI HRESULT WINAPI KwDibBiLevelDither(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                        const RECT *pDstRect, const void *pSrcBits, const RECT *pSrcBounds,
                                        int srcStride, const RECT *pSrcRect, int bytesPerPixel)
{
    Pair p;
    const HRESULT hr = MakePair(&p, KW_PAIR_ARGS, bytesPerPixel);
    if (hr != S_OK)
        return FAILED(hr) ? hr : S_OK;
    if (p.cb != 4)
        return S_OK;
    HGLOBAL hRows = GlobalAlloc(GMEM_FIXED, sizeof(int) * 2 * (SIZE_T)p.w);
    // Two rows of ints in one block: added error can push a grey below 0 or above 255, which a
    // byte could not hold.
    int *cur = (int *)hRows;
    if (!cur)
        return E_OUTOFMEMORY;
    int *next = cur + p.w;
    auto load = [&](int *row, int y) {
        const BYTE *s = p.S(0, y);
        for (int x = 0; x < p.w; ++x, s += 4)
            row[x] = (s[0] + s[1] + s[2]) / 3;
    };
    load(cur, 0);
    for (int y = 0; y + 1 < p.h; ++y) {
        // The next row is read before the current one is written, so dithering a picture onto
        // itself still sees the original greys.
        load(next, y + 1);
        // Starting at 1 and stopping before the last column keeps x - 1 and x + 1 inside the rows.
        for (int x = 1; x + 1 < p.w; ++x) {
            const int n = cur[x];
            int e;
            BYTE *d = p.D(x, y);
            if (n > 126) {
                // All four bytes are set, so a white pixel also gets alpha 255 and a black one
                // alpha 0.
                memset(d, 255, 4);
                e = n - 255;
            } else {
                memset(d, 0, 4);
                e = n;
            }
            // Shares of 7, 3 and 5 sixteenths are truncated and the last neighbour takes the
            // remainder, so no error is lost within the step. For n = 100 the pixel turns black, e
            // is 100, and the shares are 43, 18, 31 and 8.
            const int right = e * 7 / 16, belowLeft = e * 3 / 16, below = e * 5 / 16;
            cur[x + 1] += right;
            next[x - 1] += belowLeft;
            next[x] += below;
            next[x + 1] += e - right - belowLeft - below;
        }
        // The row below, with its received error, becomes the current one; the old row is refilled
        // at the top of the loop.
        int *t = cur;
        cur = next;
        next = t;
    }
    // After an odd number of swaps cur points into the middle of the block, so the release goes
    // through the original handle.
    GlobalFree(hRows);
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibChannelLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                      DWORD, DWORD, DWORD, DWORD, DWORD)
{
    return E_NOTIMPL;
}

KWAPI HRESULT WINAPI KwDibLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                               DWORD, DWORD)
{
    return E_NOTIMPL;
}

// Fills the record a filter works from. It keeps pointers to the caller's headers and pixels,
// which must outlive its use. pPixelClass and pEmpty are optional.
KWAPI HRESULT WINAPI DibPreparePluginParam(tKWDIBPLUGINPARAM *pParam, BITMAPINFOHEADER *pDst, void *pDstBits,
                                           const RECT *pDstRect, int dstStride, const BITMAPINFOHEADER *pSrc,
                                           const void *pSrcBits, const RECT *pSrcRect, int srcStride, DWORD dwFlags,
                                           int *pPixelClass, BOOL *pEmpty)
{
    if (!pParam || !pDst || !pSrc)
        return E_POINTER;
    if (pPixelClass)
        *pPixelClass = 0;
    if (pEmpty)
        *pEmpty = FALSE;
    memset(pParam, 0, sizeof *pParam);
    // Both pictures must have the very same type: a 32-bit picture with alpha is not paired with
    // one without.
    const int type = KwGetPixelType(pDst);
    if (type != KwGetPixelType(pSrc) ||
        (type != KWPIXEL_RGB32 && type != KWPIXEL_RGBA32 && type != KWPIXEL_RGBA128F))
        return E_INVALIDARG;
    if (pPixelClass)
        *pPixelClass = type == KWPIXEL_RGBA128F ? 1 : 0;
    dstStride = KwDibGetStride(pDst, dstStride);
    srcStride = KwDibGetStride(pSrc, srcStride);
    RECT dr, sr;
    // An empty result is also S_OK, but the pointers and sizes in the record stay zero, so callers
    // need pEmpty to tell it from usable output.
    if (!KwDibPrepareRects(pDst, &dr, pDstRect, pSrc, &sr, pSrcRect, &pParam->clip)) {
        if (pEmpty)
            *pEmpty = TRUE;
        return S_OK;
    }
    if (dr.right - dr.left != sr.right - sr.left || dr.bottom - dr.top != sr.bottom - sr.top)
        return E_INVALIDARG;
    // The rectangle's first stored row: its bottom row in a bottom-up picture, its top row otherwise.
    auto first = [](const BITMAPINFOHEADER *h, BYTE *bits, const RECT &r, int stride) {
        // In a picture 100 rows high, a rectangle with top 10 and bottom 30 starts at stored row
        // 100 - 30 = 70 when bottom-up and at row 10 when top-down. Adding the stride then walks
        // the rows in storage order.
        const LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
        const LONG row = h->biHeight > 0 ? height - r.bottom : r.top;
        return bits + (ptrdiff_t)row * stride + (ptrdiff_t)h->biBitCount * r.left / 8;
    };
    BYTE *dBits = KwDibResolveBits(pDst, pDstBits), *sBits = KwDibResolveBits(pSrc, (void *)pSrcBits);
    pParam->pDstDib = pDst;
    pParam->pDstBits = dBits;
    pParam->pDstFirst = first(pDst, dBits, dr, dstStride);
    pParam->dstWidth = dr.right - dr.left;
    pParam->dstHeight = dr.bottom - dr.top;
    pParam->dstStride = dstStride;
    pParam->pSrcDib = pSrc;
    pParam->pSrcBits = sBits;
    pParam->pSrcFirst = first(pSrc, sBits, sr, srcStride);
    pParam->srcWidth = sr.right - sr.left;
    pParam->srcHeight = sr.bottom - sr.top;
    pParam->srcStride = srcStride;
    pParam->dwFlags = dwFlags;
    return S_OK;
}

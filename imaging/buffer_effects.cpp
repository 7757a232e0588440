// Simple effects on raw pixel buffers: blending toward a colour, the premultiplied invariant, look-up
// tables, channel access, desaturation, pixelation, the bicubic resampling copy and area down-sampling.
#include "imaging/bicubic_passes.h"
#include "imaging/buffer_internal.h"
#include "imaging/scale_internal.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

namespace {

using namespace dibfx;
using namespace kwcubic;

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
    KwRoundNearestScope nearest;   // the same weights whatever the first caller's rounding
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

// ---- Bicubic copy: per destination row a vertical pass over the source columns that a tile of
// destination columns needs, then four of those results weighted for each destination pixel. The same
// integers (16-bit vertical results for 4-byte pixels, far inside the kernel's range) and the same floats,
// added in the same order, as weighting every tap one by one.

inline void StorePixels(BYTE *d, __m128i p0, __m128i p1, bool two)
{
    const __m128i w = _mm_packs_epi32(p0, p1);
    const __m128i b = _mm_packus_epi16(w, w);
    if (two) {
        _mm_storel_epi64((__m128i *)d, b);
    } else {
        const int v = _mm_cvtsi128_si32(b);
        memcpy(d, &v, 4);
    }
}

struct Cubic8 {
    static const int kBytes = 4;
    static const int kCols = 512;   // destination columns a tile
    struct Column {
        short c[4];
    };
    struct Taps {
        __m128i w02, w13;           // tap weights 0 and 2, then 1 and 3, as 16-bit pairs
    };
    static Taps Weights(int entry)
    {
        const int *w = g_bicubicQ14[entry];
        return {PairWeights(w[0], w[2]), PairWeights(w[1], w[3])};
    }
    static void Vertical(const BYTE *const rows[4], int entry, int a, int b, Column *out)
    {
        CubicVertical(rows, g_bicubicQ14[entry], a, b, out->c);
    }
    static void Put(BYTE *d, const Column *v, const Taps &t)
    {
        const __m128i p = CubicHorizontal(v->c, t.w02, t.w13);
        StorePixels(d, p, p, false);
    }
    static void Put2(BYTE *d, const Column *v0, const Taps &t0, const Column *v1, const Taps &t1)
    {
        StorePixels(d, CubicHorizontal(v0->c, t0.w02, t0.w13), CubicHorizontal(v1->c, t1.w02, t1.w13), true);
    }
};

// Float pixels: a column's vertical result and a pixel's sum are one vector of four channels, each lane
// adding its products from 0 in tap order; held to 0..1 with NaN as 0.
struct CubicF {
    static const int kBytes = 16;
    static const int kCols = 256;
    typedef __m128 Column;
    struct Taps {
        float w[4];
    };
    static Taps Weights(int entry)
    {
        Taps t;
        memcpy(t.w, g_bicubicFloat[entry], sizeof t.w);
        return t;
    }
    static void Vertical(const BYTE *const rows[4], int entry, int a, int b, Column *out)
    {
        const float *wy = g_bicubicFloat[entry];
        const __m128 w0 = _mm_set1_ps(wy[0]), w1 = _mm_set1_ps(wy[1]), w2 = _mm_set1_ps(wy[2]),
                     w3 = _mm_set1_ps(wy[3]);
        for (int c = a; c <= b; ++c, ++out) {
            __m128 v = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(w0, _mm_loadu_ps((const float *)(rows[0] + c * 16))));
            v = _mm_add_ps(v, _mm_mul_ps(w1, _mm_loadu_ps((const float *)(rows[1] + c * 16))));
            v = _mm_add_ps(v, _mm_mul_ps(w2, _mm_loadu_ps((const float *)(rows[2] + c * 16))));
            *out = _mm_add_ps(v, _mm_mul_ps(w3, _mm_loadu_ps((const float *)(rows[3] + c * 16))));
        }
    }
    static void Put(BYTE *d, const Column *v, const Taps &t)
    {
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < 4; ++k)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(t.w[k]), v[k]));
        // max takes its second operand for NaN and for two zeros: +0 then, as the scalar clamp gives
        _mm_storeu_ps((float *)d, _mm_min_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(1.0f)));
    }
    static void Put2(BYTE *d, const Column *v0, const Taps &t0, const Column *v1, const Taps &t1)
    {
        Put(d, v0, t0);
        Put(d + 16, v1, t1);
    }
};

template <class P>
struct CubicTile {
    static const int kSpan = 4 * P::kCols + 8;   // source columns a tile may need at a step of 4 pixels
    int first[P::kCols];                         // the first tap of each column, unclamped
    typename P::Taps taps[P::kCols];
    typename P::Column vertical[kSpan];
};

template <class P>
void CubicCopy(BYTE *dFirst, int dstStride, int dw, int dh, const BYTE *sFirst, int srcStride, int sw, int sh)
{
    typedef typename P::Column Column;
    const int cb = P::kBytes;
    const LONGLONG stepX = ((LONGLONG)sw << 14) / dw, stepY = ((LONGLONG)sh << 14) / dh;
    // Past four source pixels a step the taps of neighbouring pixels no longer meet: each pixel then
    // takes the vertical results of its own four columns.
    const bool sparse = stepX > 4 * 0x4000;
    CubicTile<P> t;
    for (int k0 = 0; k0 < dw;) {
        // Centre-aligned: the first position half a step into the source, so equal sizes copy unchanged.
        int k1 = k0;
        for (; k1 < dw && k1 - k0 < P::kCols; ++k1) {
            const LONGLONG q = stepX / 2 + k1 * stepX + 0x2000;
            const int first = (int)(q >> 14) - 2;
            if (!sparse && k1 > k0 && first + 4 - t.first[0] > CubicTile<P>::kSpan)
                break;
            t.first[k1 - k0] = first;
            t.taps[k1 - k0] = P::Weights((int)(q & 0x3FFF));
        }
        const int n = k1 - k0;
        const int spanLo = t.first[0], spanHi = t.first[n - 1] + 3;
        const int a = ClampInt(spanLo, 0, sw - 1), b = ClampInt(spanHi, 0, sw - 1);
        Column *vert = t.vertical;
        for (int j = 0; j < dh; ++j) {
            const LONGLONG qy = stepY / 2 + j * stepY + 0x2000;
            const int entry = (int)(qy & 0x3FFF);
            const BYTE *rows[4];
            for (int m = 0; m < 4; ++m)
                rows[m] = sFirst + (ptrdiff_t)ClampInt((int)(qy >> 14) - 2 + m, 0, sh - 1) * srcStride;
            BYTE *d = dFirst + (ptrdiff_t)j * dstStride + (ptrdiff_t)k0 * cb;
            if (sparse) {
                for (int k = 0; k < n; ++k, d += cb) {
                    Column v[4];
                    for (int m = 0; m < 4; ++m) {
                        const int c = ClampInt(t.first[k] + m, 0, sw - 1);
                        P::Vertical(rows, entry, c, c, &v[m]);
                    }
                    P::Put(d, v, t.taps[k]);
                }
                continue;
            }
            // Columns outside the source repeat its edge columns.
            if (a < spanLo || a > spanHi) {
                P::Vertical(rows, entry, a, a, vert);   // the whole span lies past one edge (a == b)
                for (int c = 1; c <= spanHi - spanLo; ++c)
                    vert[c] = vert[0];
            } else {
                P::Vertical(rows, entry, a, b, vert + (a - spanLo));
                for (int c = spanLo; c < a; ++c)
                    vert[c - spanLo] = vert[a - spanLo];
                for (int c = b + 1; c <= spanHi; ++c)
                    vert[c - spanLo] = vert[b - spanLo];
            }
            int k = 0;
            for (; k + 2 <= n; k += 2, d += 2 * cb)
                P::Put2(d, vert + (t.first[k] - spanLo), t.taps[k], vert + (t.first[k + 1] - spanLo), t.taps[k + 1]);
            if (k < n)
                P::Put(d, vert + (t.first[k] - spanLo), t.taps[k]);
        }
        k0 = k1;
    }
}

// ---- Area down-sampling

// Q14 coverage of cell c by the span [a, b).
inline LONGLONG Cover(LONGLONG a, LONGLONG b, LONGLONG c)
{
    const LONGLONG lo = c << 14, hi = (c + 1) << 14;
    return (b < hi ? b : hi) - (a > lo ? a : lo);
}

// Every size: 64-bit sums for 4-byte pixels, doubles for floats.
void DownSampleAny(const ReductionPair &r, int dstStride, int srcStride)
{
    const int cb = r.cb;
    const LONGLONG stepX = r.stepX, stepY = r.stepY;
    const double area = (double)stepX * (double)stepY / 268435456.0;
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
                const LONGLONG wy = Cover(y0, y1, y);
                const BYTE *s = r.sFirst + (ptrdiff_t)y * srcStride + (ptrdiff_t)c0 * cb;
                for (int x = c0; x < c1 && x < r.sw; ++x, s += cb) {
                    const LONGLONG wx = Cover(x0, x1, x);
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
}

// 4-byte pixels whose box spans at most eight source columns and whose sums stay inside 32 bits. Every
// cell weighs floor(wx * wy / 16384), which is 16384 inside the box and the plain coverage along its
// edges, so the sum of all cells divided by 16384 is the edge sum divided by 16384 plus the inner sum.
const LONGLONG kFastBoxWidth = 7 * 0x4000, kFastBoxHeight = 64 * 0x4000;   // rows: at most 66

// Weights of a tile of boxes, 16-bit for up to eight columns each (0 for columns outside the box):
// their coverage, and the same scaled by the coverage of an edge row at the top and at the bottom,
// floor(wx * wy / 16384), kept while the next destination row's edge rows have the same coverage.
struct BoxColumns {
    static const int kCols = 512;
    int first[kCols];      // the first of the columns read, 2 x pairs of them
    __m128i wx[kCols], top[kCols], bottom[kCols];
    int topWy, bottomWy;   // of the scaled sets; 0: none yet

    void Scale(__m128i *out, int *have, int wy, int n)
    {
        if (*have == wy)
            return;
        const __m128i f = _mm_set1_epi16((short)wy);
        for (int k = 0; k < n; ++k)
            out[k] = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(wx[k], f), 2),
                                  _mm_srli_epi16(_mm_mullo_epi16(wx[k], f), 14));
        *have = wy;
    }
};

// Columns c and c + 1 of a row, channel by channel side by side, weighed by the pair in w.
inline __m128i WeighPair(const BYTE *p, __m128i w)
{
    const __m128i v = _mm_loadl_epi64((const __m128i *)p);
    return _mm_madd_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_si128(v, 4)), _mm_setzero_si128()), w);
}

template <int kPairs>
inline __m128i WeighRow(const BYTE *p, __m128i w)
{
    __m128i s = WeighPair(p, _mm_shuffle_epi32(w, 0x00));
    if (kPairs > 1)
        s = _mm_add_epi32(s, WeighPair(p + 8, _mm_shuffle_epi32(w, 0x55)));
    if (kPairs > 2)
        s = _mm_add_epi32(s, WeighPair(p + 16, _mm_shuffle_epi32(w, 0xAA)));
    if (kPairs > 3)
        s = _mm_add_epi32(s, WeighPair(p + 24, _mm_shuffle_epi32(w, 0xFF)));
    return s;
}

// The source rows of one destination row's boxes, each with the weights it takes.
struct BoxRows {
    static const int kMax = 66;
    int count;
    const BYTE *row[kMax];
    const __m128i *w[kMax];
};

// trunc(sum / 16384 / area) as the division in doubles gives it: the quotient q of the whole sum
// over 16384 by area = A / 2^28 lies at least 1 / A from the next integer unless it is one, and the
// product with the reciprocal misses q by less than 2^-43 in any rounding mode, so a nudge of 2^-40
// lands every product in q's own unit interval while A stays below 2^39.
inline int BoxMean(__m128i sum, __m128d inv)
{
    const __m128d nudge = _mm_set1_pd(1.0 / 1099511627776.0);
    const __m128i s = _mm_srai_epi32(sum, 14);
    const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(s), inv), nudge));
    const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(s, 8)), inv), nudge));
    const __m128i v = _mm_packs_epi32(_mm_unpacklo_epi64(lo, hi), _mm_setzero_si128());
    return _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
}

// kRows: the rows of every box, or 0 for any number.
template <int kPairs, int kRows>
void BoxRowOut(const BoxColumns &t, int n, const BoxRows &rows, BYTE *d, __m128d inv)
{
    const int count = kRows ? kRows : rows.count;
    for (int k = 0; k < n; ++k, d += 4) {
        const ptrdiff_t col = (ptrdiff_t)t.first[k] * 4;
        __m128i sum = _mm_setzero_si128();
        for (int y = 0; y < count; ++y)
            sum = _mm_add_epi32(sum, WeighRow<kPairs>(rows.row[y] + col, rows.w[y][k]));
        const int px = BoxMean(sum, inv);
        memcpy(d, &px, 4);
    }
}

template <int kPairs>
void BoxRowOut(const BoxColumns &t, int n, const BoxRows &rows, BYTE *d, __m128d inv)
{
    switch (rows.count) {
    case 2:
        return BoxRowOut<kPairs, 2>(t, n, rows, d, inv);
    case 3:
        return BoxRowOut<kPairs, 3>(t, n, rows, d, inv);
    default:
        return BoxRowOut<kPairs, 0>(t, n, rows, d, inv);
    }
}

// False when the boxes need more columns than the source has (a source of a few columns).
bool DownSample32(const ReductionPair &r, int dstStride, int srcStride)
{
    const LONGLONG stepX = r.stepX, stepY = r.stepY;
    int cells = 1;
    for (int i = 0; i < r.dw; ++i) {
        const LONGLONG x0 = i * stepX;
        const int c = (int)(((x0 + stepX + 0x3FFF) >> 14) - (x0 >> 14));
        cells = c > cells ? c : cells;
    }
    const int pairs = (cells + 1) / 2;
    if (2 * pairs > r.sw || pairs > 4)
        return false;
    const __m128d inv = _mm_set1_pd(1.0 / ((double)stepX * (double)stepY / 268435456.0));

    BoxColumns t;
    BoxRows rows;
    for (int k0 = 0; k0 < r.dw; k0 += BoxColumns::kCols) {
        const int n = r.dw - k0 < BoxColumns::kCols ? r.dw - k0 : BoxColumns::kCols;
        for (int k = 0; k < n; ++k) {
            const LONGLONG x0 = (k0 + k) * stepX, x1 = x0 + stepX;
            const int c0 = (int)(x0 >> 14);
            int c1 = (int)((x1 + 0x3FFF) >> 14);
            if (c1 > r.sw)
                c1 = r.sw;
            // Every box reads the same number of columns: those at the right edge start further left.
            const int from = c0 + 2 * pairs <= r.sw ? c0 : r.sw - 2 * pairs;
            short w[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (int c = c0; c < c1; ++c)
                w[c - from] = (short)Cover(x0, x1, c);
            t.first[k] = from;
            t.wx[k] = _mm_loadu_si128((const __m128i *)w);
        }
        t.topWy = t.bottomWy = 0;
        for (int j = 0; j < r.dh; ++j) {
            const LONGLONG y0 = j * stepY, y1 = y0 + stepY;
            const int r0 = (int)(y0 >> 14);
            int r1 = (int)((y1 + 0x3FFF) >> 14);
            if (r1 > r.sh)
                r1 = r.sh;
            rows.count = r1 - r0;
            for (int y = r0; y < r1; ++y) {
                const int wy = (int)Cover(y0, y1, y);
                rows.row[y - r0] = r.sFirst + (ptrdiff_t)y * srcStride;
                if (wy == 0x4000) {
                    rows.w[y - r0] = t.wx;
                } else if (y == r0) {
                    t.Scale(t.top, &t.topWy, wy, n);
                    rows.w[y - r0] = t.top;
                } else {
                    t.Scale(t.bottom, &t.bottomWy, wy, n);
                    rows.w[y - r0] = t.bottom;
                }
            }
            BYTE *d = r.dFirst + (ptrdiff_t)j * dstStride + (ptrdiff_t)k0 * 4;
            switch (pairs) {
            case 1:
                BoxRowOut<1>(t, n, rows, d, inv);
                break;
            case 2:
                BoxRowOut<2>(t, n, rows, d, inv);
                break;
            case 3:
                BoxRowOut<3>(t, n, rows, d, inv);
                break;
            default:
                BoxRowOut<4>(t, n, rows, d, inv);
                break;
            }
        }
    }
    return true;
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
    if (r.cb != 4 || r.stepX >= kFastBoxWidth || r.stepY > kFastBoxHeight || !DownSample32(r, dstStride, srcStride))
        DownSampleAny(r, dstStride, srcStride);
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
    if (cb == 4)
        CubicCopy<Cubic8>(dFirst, dstStride, dw, dh, sFirst, srcStride, sw, sh);
    else
        CubicCopy<CubicF>(dFirst, dstStride, dw, dh, sFirst, srcStride, sw, sh);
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

// Bicubic scaling of raw 4-byte and float buffers (cubic convolution, a = -0.5).
#include "imaging/bicubic_passes.h"
#include "imaging/scale_internal.h"

#include <limits.h>
#include <math.h>
#include <string.h>

namespace {

using namespace kwcubic;

// Weights of the taps at -1, 0, +1 and +2 from the base pixel for each 1/4096 of a pixel.
float g_cubicFloat[4096][4];
int g_cubicQ14[4096][4];
// Cleared only once both tables are complete; no lock (two first calls write the same values).
volatile LONG g_bCubicPending = 1;

float CubicWeight(float x)
{
    x = fabsf(x);
    if (x <= 1.0f)
        return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f)
        return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

void BuildCubicTables()
{
    KwRoundNearestScope nearest;   // the same weights whatever the first caller's rounding
    for (int i = 0; i < 4096; ++i) {
        const float t = (float)i / 4096.0f;
        const float w[4] = {CubicWeight(1.0f + t), CubicWeight(t), CubicWeight(1.0f - t), CubicWeight(2.0f - t)};
        for (int k = 0; k < 4; ++k) {
            g_cubicFloat[i][k] = w[k];
            g_cubicQ14[i][k] = (int)(w[k] * 16384.0f);
        }
    }
    __atomic_store_n(&g_bCubicPending, 0, __ATOMIC_RELEASE);
}

void EnsureCubicTables()
{
    if (__atomic_load_n(&g_bCubicPending, __ATOMIC_ACQUIRE))
        BuildCubicTables();
}

// Taps of a centre-aligned position: base pixel floor(p + 1/2) - 1, table entry from the fraction.
struct Taps {
    int base;    // pixel of the first tap (base - 1 of the kernel)
    int entry;   // 0..4095
};
inline Taps TapsOf(int p)
{
    const int q = p + 0x2000;
    Taps t;
    t.base = KwFloor14(q) - 2;
    t.entry = (q & 0x3FFF) >> 2;
    return t;
}

// Sample arithmetic of the plain worker. 4-byte pixels: Q14 weights, each pass rounded to an integer.
struct Cubic32 {
    typedef BYTE Sample;
    typedef int Value;
    static const int *Weights(int entry) { return g_cubicQ14[entry]; }
    static int Vertical(const int *wy, const BYTE *const rows[4], int i)
    {
        return (wy[0] * rows[0][i] + wy[1] * rows[1][i] + wy[2] * rows[2][i] + wy[3] * rows[3][i] + 8192) / 16384;
    }
    static int Horizontal(const int *wx, const int ring[4][4], int base, int ch)
    {
        int sum = 8192;
        for (int i = 0; i < 4; ++i)
            sum += wx[i] * ring[(base + i) & 3][ch];
        return KwClampByte(sum / 16384);
    }
    static void Put(BYTE *d, const int v[4], bool blend, int coverage) { KwPut32(d, v, blend, coverage); }
};

struct CubicF {
    typedef float Sample;
    typedef float Value;
    static const float *Weights(int entry) { return g_cubicFloat[entry]; }
    static float Vertical(const float *wy, const float *const rows[4], int i)
    {
        return wy[0] * rows[0][i] + wy[1] * rows[1][i] + wy[2] * rows[2][i] + wy[3] * rows[3][i];
    }
    static float Horizontal(const float *wx, const float ring[4][4], int base, int ch)
    {
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i)
            sum += wx[i] * ring[(base + i) & 3][ch];
        return KwClampUnit(sum);
    }
    static void Put(BYTE *d, const float v[4], bool blend, int coverage) { KwPutF(d, v, blend, coverage); }
};

// Plain bicubic: vertical pass per source column into a ring of four, then horizontal.
template <class P>
void PlainCubic(const KwScaleJob &j)
{
    typedef typename P::Value V;
    const int n = j.dx.count, m = j.dy.count;
    int py = j.srcRect.top + j.stepY / 2;
    for (int jr = 0; jr < m; ++jr) {
        const Taps ty = TapsOf(py);
        const V *wy = P::Weights(ty.entry);
        const typename P::Sample *rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = (const typename P::Sample *)j.Src(0, j.ClampRow(ty.base + i));

        V ring[4][4];
        int ringBase = INT_MIN;   // source column of the oldest entry; INT_MIN: empty
        int px = j.srcRect.left + j.stepX / 2;
        for (int k = 0; k < n; ++k) {
            const Taps tx = TapsOf(px);
            int from = tx.base;
            if (ringBase != INT_MIN && tx.base >= ringBase && tx.base - ringBase < 4)
                from = ringBase + 4;   // the columns before are cached
            for (int col = from; col < tx.base + 4; ++col) {
                const int off = j.ClampCol(col) * 4;
                V *v = ring[col & 3];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = P::Vertical(wy, rows, off + ch);
            }
            ringBase = tx.base;

            const V *wx = P::Weights(tx.entry);
            V out[4];
            for (int ch = 0; ch < 4; ++ch)
                out[ch] = P::Horizontal(wx, ring, tx.base, ch);
            P::Put(j.Dst(j.dx.first + k, j.dy.first + jr), out, j.Partial(k, jr), j.Coverage(k, jr));
            px += KwPlainAdvance(j.dx, k, j.stepX);
        }
        py += KwPlainAdvance(j.dy, jr, j.stepY);
    }
}

// The plain 4-byte worker for enlargements and mild reductions: per destination row the vertical pass
// runs once over every source column that a run of destination columns needs (16-bit results, which the
// kernel's range keeps far inside), then each destination pixel weights four of them. Same integers as
// PlainCubic<Cubic32>: the ring there holds the same per-column values.
struct CubicColumns {
    static const int kTile = 256;
    static const int kSpan = 4 * kTile + 8;   // source columns a tile may need at a step of 4 pixels
    int base[kTile];
    __m128i w02[kTile], w13[kTile];           // tap weights 0 and 2, then 1 and 3, as 16-bit pairs
    __m128i vertical[kSpan / 2 + 1];          // two columns of four 16-bit channels each
    // Column i's channels paired with those of column i + 2: a pixel based at i multiplies entry i by
    // taps 0 and 2 and entry i + 1 by taps 1 and 3.
    __m128i apart2[kSpan];
    const __m128i *taps[kTile];               // each pixel's first entry there
};

// CubicVertical for four or more columns straight into the pairs of CubicHorizontalPaired (entries
// [0, b - a - 1)): no vertical row in between.
void CubicVerticalPaired(const BYTE *const rows[4], const int wy[4], int a, int b, __m128i *out)
{
    const __m128i w01 = PairWeights(wy[0], wy[1]), w23 = PairWeights(wy[2], wy[3]);
    const BYTE *r0 = rows[0] + a * 4, *r1 = rows[1] + a * 4, *r2 = rows[2] + a * 4, *r3 = rows[3] + a * 4;
    const int count = b - a + 1;
    __m128i before = _mm_setzero_si128();   // columns c - 2 and c - 1
    int c = 0;
    for (; c + 4 <= count; c += 4, r0 += 16, r1 += 16, r2 += 16, r3 += 16) {
        __m128i v01, v23;
        CubicVertical4(r0, r1, r2, r3, w01, w23, &v01, &v23);
        if (c > 0) {
            out[c - 2] = _mm_unpacklo_epi16(before, v01);
            out[c - 1] = _mm_unpackhi_epi16(before, v01);
        }
        out[c] = _mm_unpacklo_epi16(v01, v23);
        out[c + 1] = _mm_unpackhi_epi16(v01, v23);
        before = v23;
    }
    // The last columns one by one, beside the two before them.
    short tail[5 * 4];
    _mm_storeu_si128((__m128i *)tail, before);
    const int rest = count - c;
    for (int i = 0; i < rest; ++i, r0 += 4, r1 += 4, r2 += 4, r3 += 4)
        for (int ch = 0; ch < 4; ++ch)
            tail[(2 + i) * 4 + ch] = CubicVertical1(r0, r1, r2, r3, wy, ch);
    for (int i = 0; i < rest; ++i)
        out[c - 2 + i] = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i *)(tail + i * 4)),
                                            _mm_loadl_epi64((const __m128i *)(tail + (i + 2) * 4)));
}

// Columns [0, count) of vertical results into the pairs of CubicHorizontalPaired, entries [0, count - 2).
inline void PairColumnsTwoApart(const short *v, int count, __m128i *out)
{
    int i = 0;
    for (; i + 4 <= count; i += 2) {
        const __m128i a = _mm_loadu_si128((const __m128i *)(v + i * 4)), b = _mm_loadu_si128((const __m128i *)(v + i * 4 + 8));
        out[i] = _mm_unpacklo_epi16(a, b);
        out[i + 1] = _mm_unpackhi_epi16(a, b);
    }
    if (i + 3 == count)
        out[i] = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i *)(v + i * 4)),
                                    _mm_loadl_epi64((const __m128i *)(v + i * 4 + 8)));
}

// Destination columns [from, to) of a tile that are written, not mixed: four pixels a store. With stream,
// aligned stores bypass the cache (for pictures far larger than it; the caller fences once at the end).
void CubicFullRun(const CubicColumns &cols, int from, int to, BYTE *out, bool stream)
{
    int i = from;
    if (stream) {
        for (; i < to && ((uintptr_t)(out + (ptrdiff_t)i * 4) & 15); ++i) {
            const __m128i p = CubicHorizontalPaired(cols.taps[i], cols.w02[i], cols.w13[i]);
            const __m128i w = _mm_packs_epi32(p, p);
            const int px = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
            memcpy(out + (ptrdiff_t)i * 4, &px, 4);
        }
        if ((uintptr_t)(out + (ptrdiff_t)i * 4) & 15)
            stream = false;   // pixels not on 4-byte boundaries: never aligned
    }
    for (; i + 4 <= to; i += 4) {
        const __m128i p0 = CubicHorizontalPaired(cols.taps[i], cols.w02[i], cols.w13[i]);
        const __m128i p1 = CubicHorizontalPaired(cols.taps[i + 1], cols.w02[i + 1], cols.w13[i + 1]);
        const __m128i p2 = CubicHorizontalPaired(cols.taps[i + 2], cols.w02[i + 2], cols.w13[i + 2]);
        const __m128i p3 = CubicHorizontalPaired(cols.taps[i + 3], cols.w02[i + 3], cols.w13[i + 3]);
        const __m128i px = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
        if (stream)
            _mm_stream_si128((__m128i *)(out + (ptrdiff_t)i * 4), px);
        else
            _mm_storeu_si128((__m128i *)(out + (ptrdiff_t)i * 4), px);
    }
    for (; i < to; ++i) {
        const __m128i p = CubicHorizontalPaired(cols.taps[i], cols.w02[i], cols.w13[i]);
        const __m128i w = _mm_packs_epi32(p, p);
        const int px = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        memcpy(out + (ptrdiff_t)i * 4, &px, 4);
    }
}

void PlainCubic32Dense(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    const bool stream = (LONGLONG)n * m * 4 >= g_kwScaleStreamBytes;
    CubicColumns cols;
    int px = j.srcRect.left + j.stepX / 2;
    for (int k0 = 0; k0 < n;) {
        // Destination columns of this tile, as many as the vertical buffer can serve.
        int k1 = k0;
        while (k1 < n && k1 - k0 < CubicColumns::kTile) {
            const Taps tx = TapsOf(px);
            if (k1 > k0 && tx.base + 4 - cols.base[0] > CubicColumns::kSpan)
                break;
            cols.base[k1 - k0] = tx.base;
            const int *w = g_cubicQ14[tx.entry];
            cols.w02[k1 - k0] = PairWeights(w[0], w[2]);
            cols.w13[k1 - k0] = PairWeights(w[1], w[3]);
            px += KwPlainAdvance(j.dx, k1, j.stepX);
            ++k1;
        }
        const int spanLo = cols.base[0], spanHi = cols.base[k1 - k0 - 1] + 3;
        const int a = j.ClampCol(spanLo), b = j.ClampCol(spanHi);
        // A span wholly inside the source and wide enough goes straight into the pairs.
        const bool paired = a == spanLo && b == spanHi && b - a >= 3;
        short *vert = (short *)cols.vertical;
        for (int k = k0; k < k1; ++k)
            cols.taps[k - k0] = cols.apart2 + (cols.base[k - k0] - spanLo);

        int py = j.srcRect.top + j.stepY / 2;
        for (int jr = 0; jr < m; ++jr) {
            const Taps ty = TapsOf(py);
            const int *wy = g_cubicQ14[ty.entry];
            const BYTE *rows[4];
            for (int i = 0; i < 4; ++i)
                rows[i] = j.Src(0, j.ClampRow(ty.base + i));

            // Columns outside the source rectangle repeat its edge columns.
            if (paired) {
                CubicVerticalPaired(rows, wy, a, b, cols.apart2);
            } else if (a < spanLo || a > spanHi) {
                // The whole span lies past one edge of the source rectangle (a == b).
                CubicVertical(rows, wy, a, a, vert);
                for (int c = 1; c <= spanHi - spanLo; ++c)
                    memcpy(vert + c * 4, vert, 8);
            } else {
                CubicVertical(rows, wy, a, b, vert + (a - spanLo) * 4);
                for (int c = spanLo; c < a; ++c)
                    memcpy(vert + (c - spanLo) * 4, vert + (a - spanLo) * 4, 8);
                for (int c = b + 1; c <= spanHi; ++c)
                    memcpy(vert + (c - spanLo) * 4, vert + (b - spanLo) * 4, 8);
            }
            if (!paired)
                PairColumnsTwoApart(vert, spanHi - spanLo + 1, cols.apart2);

            BYTE *out = j.Dst(j.dx.first, j.dy.first + jr);
            const bool fullRow = j.overwrite || j.dy.Cov(jr) == 0x4000;
            // Pixels that may mix with the old picture go one by one; the rest in one run.
            const int f0 = fullRow && k0 == 0 ? 1 : (fullRow ? k0 : k1);
            const int f1 = fullRow ? (k1 == n ? n - 1 : k1) : k1;
            if (f1 > f0)
                CubicFullRun(cols, f0 - k0, f1 - k0, out + (ptrdiff_t)k0 * 4, stream);
            for (int k = k0; k < k1; ++k) {
                if (k >= f0 && k < f1) {
                    k = f1 - 1;
                    continue;
                }
                const __m128i p = CubicHorizontalPaired(cols.apart2 + (cols.base[k - k0] - spanLo), cols.w02[k - k0],
                                                        cols.w13[k - k0]);
                int v[4];
                _mm_storeu_si128((__m128i *)v, p);
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = KwClampByte(v[ch]);
                KwPut32(out + (ptrdiff_t)k * 4, v, j.Partial(k, jr), j.Coverage(k, jr));
            }
            py += KwPlainAdvance(j.dy, jr, j.stepY);
        }
        k0 = k1;
    }
    if (stream)
        _mm_sfence();
}

// The same for float pixels: a column's vertical result and a pixel's horizontal sum are one vector of
// four channels, each lane adding the products in the scalar worker's order (from 0 for the horizontal
// sum), then held to 0..1 with NaN as 0.
void PlainCubicFDense(const KwScaleJob &j)
{
    static const int kTile = 256, kSpan = 4 * kTile + 8;
    const int n = j.dx.count, m = j.dy.count;
    int base[kTile];
    __m128 wx[kTile][4];
    __m128 vert[kSpan];
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    int px = j.srcRect.left + j.stepX / 2;
    for (int k0 = 0; k0 < n;) {
        int k1 = k0;
        while (k1 < n && k1 - k0 < kTile) {
            const Taps tx = TapsOf(px);
            if (k1 > k0 && tx.base + 4 - base[0] > kSpan)
                break;
            base[k1 - k0] = tx.base;
            for (int t = 0; t < 4; ++t)
                wx[k1 - k0][t] = _mm_set1_ps(g_cubicFloat[tx.entry][t]);
            px += KwPlainAdvance(j.dx, k1, j.stepX);
            ++k1;
        }
        const int spanLo = base[0], spanHi = base[k1 - k0 - 1] + 3;
        int py = j.srcRect.top + j.stepY / 2;
        for (int jr = 0; jr < m; ++jr) {
            const Taps ty = TapsOf(py);
            const float *wy = g_cubicFloat[ty.entry];
            const __m128 w0 = _mm_set1_ps(wy[0]), w1 = _mm_set1_ps(wy[1]), w2 = _mm_set1_ps(wy[2]),
                         w3 = _mm_set1_ps(wy[3]);
            const BYTE *rows[4];
            for (int i = 0; i < 4; ++i)
                rows[i] = j.Src(0, j.ClampRow(ty.base + i));
            auto column = [&](int c) {
                __m128 v = _mm_mul_ps(w0, _mm_loadu_ps((const float *)(rows[0] + c * 16)));
                v = _mm_add_ps(v, _mm_mul_ps(w1, _mm_loadu_ps((const float *)(rows[1] + c * 16))));
                v = _mm_add_ps(v, _mm_mul_ps(w2, _mm_loadu_ps((const float *)(rows[2] + c * 16))));
                return _mm_add_ps(v, _mm_mul_ps(w3, _mm_loadu_ps((const float *)(rows[3] + c * 16))));
            };
            // Columns outside the source rectangle repeat its edge columns.
            for (int c = spanLo; c <= spanHi; ++c)
                vert[c - spanLo] = column(j.ClampCol(c));

            BYTE *out = j.Dst(j.dx.first, j.dy.first + jr);
            for (int k = k0; k < k1; ++k) {
                const __m128 *v = vert + (base[k - k0] - spanLo);
                const __m128 *w = wx[k - k0];
                __m128 sum = _mm_add_ps(zero, _mm_mul_ps(w[0], v[0]));
                sum = _mm_add_ps(sum, _mm_mul_ps(w[1], v[1]));
                sum = _mm_add_ps(sum, _mm_mul_ps(w[2], v[2]));
                sum = _mm_add_ps(sum, _mm_mul_ps(w[3], v[3]));
                const __m128 below = _mm_cmplt_ps(sum, one);
                const __m128 held = _mm_and_ps(_mm_cmpgt_ps(sum, zero),
                                               _mm_or_ps(_mm_and_ps(below, sum), _mm_andnot_ps(below, one)));
                BYTE *d = out + (ptrdiff_t)k * 16;
                if (j.Partial(k, jr)) {
                    float f[4];
                    _mm_storeu_ps(f, held);
                    KwPutF(d, f, true, j.Coverage(k, jr));
                } else {
                    _mm_storeu_ps((float *)d, held);
                }
            }
            py += KwPlainAdvance(j.dy, jr, j.stepY);
        }
        k0 = k1;
    }
}

// Sample arithmetic of the area workers. 4-byte pixels: Q14 box weights in S; the four box sums weighted by
// the cubic taps, where the wide form divides each product instead of shifting it.
template <class S, bool kWide>
struct Area32 : Cubic32 {
    typedef S Sum;
    static const bool kIntSums = sizeof(S) == 4;   // box sums of 4-byte pixels on SSE2
    static S BoxWeight(int w) { return (S)w; }
    static void Finish(int v[4], const S sums[4][4], const int *w, LONGLONG divisor)
    {
        for (int ch = 0; ch < 4; ++ch) {
            LONGLONG acc = 8192;
            for (int i = 0; i < 4; ++i) {
                const LONGLONG prod = (LONGLONG)sums[ch][i] * w[i];
                acc += kWide ? prod / 16384 : prod >> 14;
            }
            // Within 32 bits the hardware division truncates toward zero just as the 64-bit one.
            v[ch] = KwClampByte(acc >= INT_MIN && acc <= INT_MAX && divisor <= INT_MAX
                                    ? (LONGLONG)((int)acc / (int)divisor)
                                    : acc / divisor);
        }
    }
};

struct AreaF : CubicF {
    typedef double Sum;
    static const bool kIntSums = false;
    static double BoxWeight(int w) { return w / 16384.0; }
    static void Finish(float v[4], const double sums[4][4], const float *w, LONGLONG divisor)
    {
        const double scale = 1.0 / (divisor / 16384.0);
        for (int ch = 0; ch < 4; ++ch) {
            const double sum = w[0] * sums[ch][0] + w[1] * sums[ch][1] + w[2] * sums[ch][2] + w[3] * sums[ch][3];
            v[ch] = KwClampUnit((float)(sum * scale));
        }
    }
};

// Averaged horizontally, cubic vertically.
template <class P>
void AreaHCubic(const KwScaleJob &j)
{
    typedef typename P::Sample T;
    const int n = j.dx.count, m = j.dy.count;
    int py = j.srcRect.top + j.stepY / 2;
    for (int jr = 0; jr < m; ++jr) {
        const Taps ty = TapsOf(py);
        const typename P::Value *wy = P::Weights(ty.entry);
        const T *rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = (const T *)j.Src(0, j.ClampRow(ty.base + i));
        int p = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            const int s = KwMulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                typename P::Sum sums[4][4] = {};   // [channel][tap]
                KwBoxColumns box;
                if (P::kIntSums && box.Fill(p, s, j.colLo, j.colHi)) {
                    for (int t = 0; t < 4; ++t) {
                        int lanes[4];
                        _mm_storeu_si128((__m128i *)lanes, KwBoxRowSums((const BYTE *)rows[t] + box.first * 4, box));
                        for (int ch = 0; ch < 4; ++ch)
                            sums[ch][t] = (typename P::Sum)lanes[ch];
                    }
                } else {
                    KwForBox(p, s, j.colLo, j.colHi, [&](int c, int w) {
                        const typename P::Sum wt = P::BoxWeight(w);
                        for (int t = 0; t < 4; ++t) {
                            const T *q = rows[t] + c * 4;
                            for (int ch = 0; ch < 4; ++ch)
                                sums[ch][t] += wt * q[ch];
                        }
                    });
                }
                typename P::Value v[4];
                P::Finish(v, sums, wy, partial ? s : j.stepX);
                P::Put(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            p += s;
        }
        py += jr + 1 == m - 1 ? KwMulQ14(j.dy.Cov(jr), j.stepY) : j.stepY;
    }
}

// Averaged vertically, cubic horizontally.
template <class P>
void AreaVCubic(const KwScaleJob &j)
{
    typedef typename P::Sample T;
    const int n = j.dx.count, m = j.dy.count;
    int p = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int s = KwMulQ14(j.dy.Cov(jr), j.stepY);
        int px = j.srcRect.left + j.stepX / 2;
        for (int k = 0; k < n; ++k) {
            const Taps tx = TapsOf(px);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                int offs[4];
                for (int t = 0; t < 4; ++t)
                    offs[t] = j.ClampCol(tx.base + t) * 4;
                typename P::Sum sums[4][4] = {};
                KwForBox(p, s, j.rowLo, j.rowHi, [&](int r, int w) {
                    const T *row = (const T *)j.Src(0, r);
                    const typename P::Sum wt = P::BoxWeight(w);
                    for (int t = 0; t < 4; ++t)
                        for (int ch = 0; ch < 4; ++ch)
                            sums[ch][t] += wt * row[offs[t] + ch];
                });
                typename P::Value v[4];
                P::Finish(v, sums, P::Weights(tx.entry), partial ? s : j.stepY);
                P::Put(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            px += k == 0 ? KwMulQ14(j.dx.covFirst, j.stepX) : j.stepX;
        }
        p += s;
    }
}

}   // namespace

void KwCubicGetWeights(int entry, int q14[4], float weights[4])
{
    EnsureCubicTables();
    for (int k = 0; k < 4; ++k) {
        q14[k] = g_cubicQ14[entry & 4095][k];
        weights[k] = g_cubicFloat[entry & 4095][k];
    }
}

KWAPI HRESULT WINAPI KwDibScale_BiCubicSubPixel(void *pDstBits, const SIZE *pDstSize, int dstStride,
                                                const RECT *pDstRect, const void *pSrcBits, const SIZE *pSrcSize,
                                                int srcStride, const RECT *pSrcRect, int cbPixel, BOOL bArea,
                                                BOOL bOverwrite)
{
    tKWSUBPIXELPARAM param;
    if (!KwPrepareSubpixelParam(&param, pDstBits, pDstSize, dstStride, pDstRect, pSrcBits, pSrcSize, srcStride,
                                pSrcRect))
        return S_OK;
    EnsureCubicTables();

    const bool shrinkX = param.stepX > 0x4000, shrinkY = param.stepY > 0x4000;
    if (bArea && shrinkX && shrinkY)
        return KwDibScale_BilinearSubPixel(pDstBits, pDstSize, dstStride, pDstRect, pSrcBits, pSrcSize, srcStride,
                                           pSrcRect, cbPixel, bArea, bOverwrite);

    KwScaleJob job;
    KwScaleJobInit(&job, &param, cbPixel == 16 ? 16 : 4, bOverwrite);
    const bool isFloat = job.pixelSize == 16;
    if (bArea && shrinkX) {
        if (isFloat)
            AreaHCubic<AreaF>(job);
        else if (KwAreaBoundH(param.stepX) < 536870911.0)
            AreaHCubic<Area32<int, false> >(job);
        else
            AreaHCubic<Area32<LONGLONG, true> >(job);
    } else if (bArea && shrinkY) {
        if (isFloat)
            AreaVCubic<AreaF>(job);
        else if (KwAreaBoundV(param.stepY) < 536870911.0)
            AreaVCubic<Area32<int, false> >(job);
        else
            AreaVCubic<Area32<LONGLONG, true> >(job);
    } else if (isFloat) {
        if (param.stepX <= 0x10000)
            PlainCubicFDense(job);
        else
            PlainCubic<CubicF>(job);
    } else if (param.stepX == 0x4000 && param.stepY == 0x4000 && KwScaleCopyRows(job, 0x4000, 0x4000)) {
        // Every sample falls on a whole source pixel, whose tap weight is 1.
    } else if (param.stepX <= 0x10000) {
        PlainCubic32Dense(job);
    } else {
        PlainCubic<Cubic32>(job);
    }
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibScale_BiCubic(void *pDstBits, const SIZE *pDstSize, int dstStride, const RECT *pDstRect,
                                        const void *pSrcBits, const SIZE *pSrcSize, int srcStride,
                                        const RECT *pSrcRect, int cbPixel, BOOL bArea, BOOL bOverwrite)
{
    return KwScaleWholePixels(KwDibScale_BiCubicSubPixel, pDstBits, pDstSize, dstStride, pDstRect, pSrcBits,
                              pSrcSize, srcStride, pSrcRect, cbPixel, bArea, bOverwrite);
}

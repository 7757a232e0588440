// Bicubic scaling of raw 4-byte and float buffers (cubic convolution, a = -0.5).
#include "imaging/scale_internal.h"

#include <limits.h>
#include <math.h>

namespace {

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

// Sample arithmetic of the area workers. 4-byte pixels: Q14 box weights in S; the four box sums weighted by
// the cubic taps, where the wide form divides each product instead of shifting it.
template <class S, bool kWide>
struct Area32 : Cubic32 {
    typedef S Sum;
    static S BoxWeight(int w) { return (S)w; }
    static void Finish(int v[4], const S sums[4][4], const int *w, LONGLONG divisor)
    {
        for (int ch = 0; ch < 4; ++ch) {
            LONGLONG acc = 8192;
            for (int i = 0; i < 4; ++i) {
                const LONGLONG prod = (LONGLONG)sums[ch][i] * w[i];
                acc += kWide ? prod / 16384 : prod >> 14;
            }
            v[ch] = KwClampByte(acc / divisor);
        }
    }
};

struct AreaF : CubicF {
    typedef double Sum;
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
                KwForBox(p, s, j.colLo, j.colHi, [&](int c, int w) {
                    const typename P::Sum wt = P::BoxWeight(w);
                    for (int t = 0; t < 4; ++t) {
                        const T *q = rows[t] + c * 4;
                        for (int ch = 0; ch < 4; ++ch)
                            sums[ch][t] += wt * q[ch];
                    }
                });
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
        PlainCubic<CubicF>(job);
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

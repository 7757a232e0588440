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

inline int MulQ14(int a, int b) { return (int)(((LONGLONG)a * b) >> 14); }

inline int PlainAdvance(const KwScaleAxis &a, int k, int step)
{
    if (k == 0)
        return MulQ14(step, a.covFirst);
    if (k + 1 == a.count - 1)
        return MulQ14(step, a.covLast);
    return step;
}

// Plain bicubic, 4-byte pixels: vertical pass per source column into a ring of four, then horizontal.
void PlainCubic32(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    int py = j.srcRect.top + j.stepY / 2;
    for (int jr = 0; jr < m; ++jr) {
        const Taps ty = TapsOf(py);
        const int *wy = g_cubicQ14[ty.entry];
        const BYTE *rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = j.Src(0, j.ClampRow(ty.base + i));

        int ring[4][4];
        int ringBase = INT_MIN;   // source column of the oldest entry; INT_MIN: empty
        int px = j.srcRect.left + j.stepX / 2;
        for (int k = 0; k < n; ++k) {
            const Taps tx = TapsOf(px);
            int from = tx.base;
            if (ringBase != INT_MIN && tx.base >= ringBase && tx.base - ringBase < 4)
                from = ringBase + 4;   // the columns before are cached
            for (int col = from; col < tx.base + 4; ++col) {
                const int off = j.ClampCol(col) * 4;
                int *v = ring[col & 3];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = (wy[0] * rows[0][off + ch] + wy[1] * rows[1][off + ch] + wy[2] * rows[2][off + ch] +
                             wy[3] * rows[3][off + ch] + 8192) /
                            16384;
            }
            ringBase = tx.base;

            const int *wx = g_cubicQ14[tx.entry];
            int out[4];
            for (int ch = 0; ch < 4; ++ch) {
                int sum = 8192;
                for (int i = 0; i < 4; ++i)
                    sum += wx[i] * ring[(tx.base + i) & 3][ch];
                out[ch] = KwClampByte(sum / 16384);
            }
            KwPut32(j.Dst(j.dx.first + k, j.dy.first + jr), out, j.Partial(k, jr), j.Coverage(k, jr));
            px += PlainAdvance(j.dx, k, j.stepX);
        }
        py += PlainAdvance(j.dy, jr, j.stepY);
    }
}

void PlainCubicF(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    int py = j.srcRect.top + j.stepY / 2;
    for (int jr = 0; jr < m; ++jr) {
        const Taps ty = TapsOf(py);
        const float *wy = g_cubicFloat[ty.entry];
        const float *rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = (const float *)j.Src(0, j.ClampRow(ty.base + i));

        float ring[4][4];
        int ringBase = INT_MIN;
        int px = j.srcRect.left + j.stepX / 2;
        for (int k = 0; k < n; ++k) {
            const Taps tx = TapsOf(px);
            int from = tx.base;
            if (ringBase != INT_MIN && tx.base >= ringBase && tx.base - ringBase < 4)
                from = ringBase + 4;
            for (int col = from; col < tx.base + 4; ++col) {
                const int off = j.ClampCol(col) * 4;
                float *v = ring[col & 3];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = wy[0] * rows[0][off + ch] + wy[1] * rows[1][off + ch] + wy[2] * rows[2][off + ch] +
                            wy[3] * rows[3][off + ch];
            }
            ringBase = tx.base;

            const float *wx = g_cubicFloat[tx.entry];
            float out[4];
            for (int ch = 0; ch < 4; ++ch) {
                float sum = 0.0f;
                for (int i = 0; i < 4; ++i)
                    sum += wx[i] * ring[(tx.base + i) & 3][ch];
                out[ch] = KwClampUnit(sum);
            }
            KwPutF(j.Dst(j.dx.first + k, j.dy.first + jr), out, j.Partial(k, jr), j.Coverage(k, jr));
            px += PlainAdvance(j.dx, k, j.stepX);
        }
        py += PlainAdvance(j.dy, jr, j.stepY);
    }
}

// Four box sums weighted by the cubic taps; the wide form divides each product instead of shifting it.
template <class S, bool kWide>
int CombineTaps(const S sums[4], const int *w, LONGLONG divisor)
{
    LONGLONG acc = 8192;
    for (int i = 0; i < 4; ++i) {
        const LONGLONG prod = (LONGLONG)sums[i] * w[i];
        acc += kWide ? prod / 16384 : prod >> 14;
    }
    return KwClampByte(acc / divisor);
}

// Averaged horizontally, cubic vertically.
template <class S, bool kWide>
void AreaHCubic32(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    int py = j.srcRect.top + j.stepY / 2;
    for (int jr = 0; jr < m; ++jr) {
        const Taps ty = TapsOf(py);
        const int *wy = g_cubicQ14[ty.entry];
        const BYTE *rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = j.Src(0, j.ClampRow(ty.base + i));
        int p = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            const int s = MulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                S sums[4][4] = {};   // [channel][tap]
                KwForBox(p, s, j.colLo, j.colHi, [&](int c, int w) {
                    for (int t = 0; t < 4; ++t) {
                        const BYTE *q = rows[t] + c * 4;
                        for (int ch = 0; ch < 4; ++ch)
                            sums[ch][t] += (S)w * q[ch];
                    }
                });
                const LONGLONG div = partial ? s : j.stepX;
                int v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = CombineTaps<S, kWide>(sums[ch], wy, div);
                KwPut32(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            p += s;
        }
        py += jr + 1 == m - 1 ? MulQ14(j.dy.Cov(jr), j.stepY) : j.stepY;
    }
}

// Averaged vertically, cubic horizontally.
template <class S, bool kWide>
void AreaVCubic32(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    int p = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int s = MulQ14(j.dy.Cov(jr), j.stepY);
        int px = j.srcRect.left + j.stepX / 2;
        for (int k = 0; k < n; ++k) {
            const Taps tx = TapsOf(px);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                int offs[4];
                for (int t = 0; t < 4; ++t)
                    offs[t] = j.ClampCol(tx.base + t) * 4;
                S sums[4][4] = {};
                KwForBox(p, s, j.rowLo, j.rowHi, [&](int r, int w) {
                    const BYTE *row = j.Src(0, r);
                    for (int t = 0; t < 4; ++t)
                        for (int ch = 0; ch < 4; ++ch)
                            sums[ch][t] += (S)w * row[offs[t] + ch];
                });
                const LONGLONG div = partial ? s : j.stepY;
                int v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = CombineTaps<S, kWide>(sums[ch], g_cubicQ14[tx.entry], div);
                KwPut32(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            px += k == 0 ? MulQ14(j.dx.covFirst, j.stepX) : j.stepX;
        }
        p += s;
    }
}

void AreaHCubicF(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    int py = j.srcRect.top + j.stepY / 2;
    for (int jr = 0; jr < m; ++jr) {
        const Taps ty = TapsOf(py);
        const float *wy = g_cubicFloat[ty.entry];
        const float *rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = (const float *)j.Src(0, j.ClampRow(ty.base + i));
        int p = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            const int s = MulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                double sums[4][4] = {};
                KwForBox(p, s, j.colLo, j.colHi, [&](int c, int w) {
                    const double wf = w / 16384.0;
                    for (int t = 0; t < 4; ++t)
                        for (int ch = 0; ch < 4; ++ch)
                            sums[ch][t] += wf * rows[t][c * 4 + ch];
                });
                const double scale = 1.0 / ((partial ? s : j.stepX) / 16384.0);
                float v[4];
                for (int ch = 0; ch < 4; ++ch) {
                    const double sum = wy[0] * sums[ch][0] + wy[1] * sums[ch][1] + wy[2] * sums[ch][2] +
                                       wy[3] * sums[ch][3];
                    v[ch] = KwClampUnit((float)(sum * scale));
                }
                KwPutF(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            p += s;
        }
        py += jr + 1 == m - 1 ? MulQ14(j.dy.Cov(jr), j.stepY) : j.stepY;
    }
}

void AreaVCubicF(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    int p = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int s = MulQ14(j.dy.Cov(jr), j.stepY);
        int px = j.srcRect.left + j.stepX / 2;
        for (int k = 0; k < n; ++k) {
            const Taps tx = TapsOf(px);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                int offs[4];
                for (int t = 0; t < 4; ++t)
                    offs[t] = j.ClampCol(tx.base + t) * 4;
                double sums[4][4] = {};
                KwForBox(p, s, j.rowLo, j.rowHi, [&](int r, int w) {
                    const float *row = (const float *)j.Src(0, r);
                    const double wf = w / 16384.0;
                    for (int t = 0; t < 4; ++t)
                        for (int ch = 0; ch < 4; ++ch)
                            sums[ch][t] += wf * row[offs[t] + ch];
                });
                const float *wx = g_cubicFloat[tx.entry];
                const double scale = 1.0 / ((partial ? s : j.stepY) / 16384.0);
                float v[4];
                for (int ch = 0; ch < 4; ++ch) {
                    const double sum = wx[0] * sums[ch][0] + wx[1] * sums[ch][1] + wx[2] * sums[ch][2] +
                                       wx[3] * sums[ch][3];
                    v[ch] = KwClampUnit((float)(sum * scale));
                }
                KwPutF(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            px += k == 0 ? MulQ14(j.dx.covFirst, j.stepX) : j.stepX;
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
            AreaHCubicF(job);
        else if (KwAreaBoundH(param.stepX) < 536870911.0)
            AreaHCubic32<int, false>(job);
        else
            AreaHCubic32<LONGLONG, true>(job);
    } else if (bArea && shrinkY) {
        if (isFloat)
            AreaVCubicF(job);
        else if (KwAreaBoundV(param.stepY) < 536870911.0)
            AreaVCubic32<int, false>(job);
        else
            AreaVCubic32<LONGLONG, true>(job);
    } else if (isFloat) {
        PlainCubicF(job);
    } else {
        PlainCubic32(job);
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

// imaging: what the bilinear and bicubic scalers share (not exported).
#pragma once

#include "imaging/imaging.h"

#include <emmintrin.h>
#include <string.h>

// 18.14 helpers: 0x4000 is one pixel.
inline int KwFloor14(int p) { return p >> 14; }
inline int KwCeil14(int p) { return (int)(((((LONGLONG)p - 1) | 0x3FFF) + 1) >> 14); }

// The CPU word's vector bits the plain bilinear worker may use; tests clear them to get the scalar path.
extern DWORD g_kwScaleCpuMask;

// Columns (or rows) of the clipped destination and their coverage in Q14.
struct KwScaleAxis {
    int first;      // first whole pixel
    int count;      // pixels touched
    int covFirst;   // R - L when only one pixel is touched
    int covLast;
    int Cov(int k) const { return k == 0 ? covFirst : (k == count - 1 ? covLast : 0x4000); }
};

// One call's view of the prepared record.
struct KwScaleJob {
    BYTE *dst;
    int dstStride;
    const BYTE *src;
    int srcStride;
    int pixelSize;          // 4 or 16
    BOOL overwrite;
    KwScaleAxis dx, dy;     // destination columns and rows
    RECT srcRect;           // source rectangle of the clipped destination (18.14)
    int colLo, colHi;       // source columns that may be read
    int rowLo, rowHi;       // source rows that may be read
    int stepX, stepY;
    int edgeX, edgeY;

    BYTE *Dst(int col, int row) const
    {
        return dst + (ptrdiff_t)row * dstStride + (ptrdiff_t)col * pixelSize;
    }
    const BYTE *Src(int col, int row) const
    {
        return src + (ptrdiff_t)row * srcStride + (ptrdiff_t)col * pixelSize;
    }
    int Coverage(int k, int j) const { return (int)(((LONGLONG)dx.Cov(k) * dy.Cov(j)) >> 14); }
    // Destination pixel (k, j), counted from the clipped destination's first column and row, mixes into
    // the old value (and an averaged box divides by its own length) only when it is partly covered.
    bool Partial(int k, int j) const { return !overwrite && Coverage(k, j) < 0x4000; }
    int ClampCol(int c) const { return c < colLo ? colLo : (c > colHi ? colHi : c); }
    int ClampRow(int r) const { return r < rowLo ? rowLo : (r > rowHi ? rowHi : r); }
};

void KwScaleJobInit(KwScaleJob *job, const tKWSUBPIXELPARAM *param, int pixelSize, BOOL overwrite);

// A plain 4-byte scale whose samples all fall on whole source pixels, one per destination pixel at full
// coverage (the positions advancing by the given steps), gives the source pixels unchanged: it copies
// the rows and returns true; otherwise false and nothing is written.
bool KwScaleCopyRows(const KwScaleJob &j, int advanceX, int advanceY);

// Destinations of at least this many bytes are written past the cache where a worker can: far larger than it,
// their first rows would be gone from it by the end anyway. Tests lower it to reach those stores.
extern LONGLONG g_kwScaleStreamBytes;

inline int KwMulQ14(int a, int b) { return (int)(((LONGLONG)a * b) >> 14); }

// Plain workers: partial first and last pixels shorten the step next to them.
inline int KwPlainAdvance(const KwScaleAxis &a, int k, int step)
{
    if (k == 0)
        return KwMulQ14(step, a.covFirst);
    if (k + 1 == a.count - 1)
        return KwMulQ14(step, a.covLast);
    return step;
}

inline int KwClampByte(LONGLONG v) { return v < 0 ? 0 : (v > 255 ? 255 : (int)v); }
// NaN comes out as 0.
inline float KwClampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A partly covered pixel mixes into what is there by its coverage.
inline void KwPut32(BYTE *d, const int v[4], bool blend, int coverage)
{
    if (!blend) {
        for (int ch = 0; ch < 4; ++ch)
            d[ch] = (BYTE)v[ch];
        return;
    }
    const int c = coverage * 255 / 16384;
    for (int ch = 0; ch < 4; ++ch) {
        const int t = (v[ch] - d[ch]) * c + 128;
        d[ch] = (BYTE)KwClampByte(d[ch] + ((t + (t >> 8)) >> 8));
    }
}

inline void KwPutF(BYTE *d, const float v[4], bool blend, int coverage)
{
    float *f = (float *)d;
    if (!blend) {
        for (int ch = 0; ch < 4; ++ch)
            f[ch] = v[ch];
        return;
    }
    const float c = (float)coverage / 16384.0f;
    for (int ch = 0; ch < 4; ++ch)
        f[ch] = f[ch] + (v[ch] - f[ch]) * c;
}

// Calls f(index, weight) for each source pixel of the box [p, p + s), weights in Q14. The box is cut
// at the last pixel that may be read, so rounding in the boxes' sum never reaches past the source.
template <class F>
inline void KwForBox(int p, int s, int lo, int hi, F f)
{
    LONGLONG end = (LONGLONG)p + s;
    const LONGLONG limit = ((LONGLONG)hi + 1) << 14;
    if (end > limit)
        end = limit;
    if (p < (lo << 14))
        p = lo << 14;
    if (end <= p)
        return;
    const int e = (int)end;
    const int i0 = KwFloor14(p), i1 = KwCeil14(e) - 1;
    if (i0 == i1) {
        f(i0, e - p);
        return;
    }
    f(i0, ((i0 + 1) << 14) - p);
    for (int i = i0 + 1; i < i1; ++i)
        f(i, 0x4000);
    f(i1, e - (i1 << 14));
}

// The columns of a box [p, p + s) as KwForBox walks them: the first one and the weight of each.
struct KwBoxColumns {
    static const int kMax = 256;
    int first, count;
    int weight[kMax];
    // False when the box has more columns than the record holds (the caller then sums without it).
    bool Fill(int p, int s, int lo, int hi)
    {
        first = count = 0;
        bool fits = true;
        KwForBox(p, s, lo, hi, [&](int c, int w) {
            if (count == 0)
                first = c;
            if (count < kMax)
                weight[count] = w;
            else
                fits = false;
            ++count;
        });
        return fits;
    }
};

// Weight times channel summed over the box's columns of one row of 4-byte pixels (row: the pixel of the
// first column), in four 32-bit lanes: two pixels a multiply-add. The caller's bound keeps the sums
// inside 32 bits, so the order of the additions does not matter.
inline __m128i KwBoxRowSums(const BYTE *row, const KwBoxColumns &b)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    int c = 0;
    for (; c + 2 <= b.count; c += 2, row += 8) {
        const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)row), zero);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)),
                                                _mm_set1_epi32((b.weight[c + 1] << 16) | b.weight[c])));
    }
    if (c < b.count) {
        int one;
        memcpy(&one, row, 4);
        const __m128i px = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero), zero);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(px, _mm_set1_epi32(b.weight[c])));
    }
    return acc;
}

// Round to nearest for the scope, in both the SSE and the x87 control words; the caller's come back after.
class KwRoundNearestScope {
public:
    KwRoundNearestScope()
    {
        m_csr = _mm_getcsr();
        _mm_setcsr(m_csr & ~0x6000u);
        __asm__ __volatile__("fnstcw %0" : "=m"(m_cw));
        unsigned short cw = (unsigned short)(m_cw & ~0x0C00);
        __asm__ __volatile__("fldcw %0" : : "m"(cw));
    }
    ~KwRoundNearestScope()
    {
        __asm__ __volatile__("fldcw %0" : : "m"(m_cw));
        _mm_setcsr(m_csr);
    }
    KwRoundNearestScope(const KwRoundNearestScope &) = delete;
    KwRoundNearestScope &operator=(const KwRoundNearestScope &) = delete;

private:
    unsigned int m_csr;
    unsigned short m_cw;
};

// The current rounding mode applies (round to nearest inside KwRoundNearestScope).
inline int KwRoundToInt(double v) { return _mm_cvtsd_si32(_mm_set_sd(v)); }

// Exact unsigned 32-bit division by a divisor fixed for a whole call, as a multiply and shifts (the
// round-up method: correct for every 32-bit dividend and every divisor from 1 up).
struct KwDivU32 {
    unsigned magic;
    int shift1, shift2;
    explicit KwDivU32(unsigned d)
    {
        int l = 0;
        while (l < 32 && (1ull << l) < d)
            ++l;
        magic = (unsigned)(((1ull << 32) * ((1ull << l) - d)) / d + 1);
        shift1 = l < 1 ? l : 1;
        shift2 = l > 1 ? l - 1 : 0;
    }
    unsigned operator()(unsigned n) const
    {
        const unsigned t = (unsigned)(((unsigned long long)magic * n) >> 32);
        return (t + ((n - t) >> shift1)) >> shift2;
    }
};

// Largest sums of the area workers; 32-bit sums are used below 536870911.
inline double KwAreaBoundH(int stepX) { return ((stepX + 32768.0) / 16384.0) * 8355840.0; }
inline double KwAreaBoundV(int stepY) { return ((stepY + 32768.0) / 16384.0) * 4177920.0; }
inline double KwAreaBoundHV(int stepX, int stepY)
{
    return ((stepX + 32768.0) / 16384.0) * ((stepY + 32768.0) / 16384.0) * 4177920.0;
}

// Whole-pixel rectangles into 18.14, the 1:1 row copy, else the sub-pixel scaler.
typedef HRESULT(WINAPI *KwSubPixelScaleProc)(void *, const SIZE *, int, const RECT *, const void *, const SIZE *,
                                            int, const RECT *, int, BOOL, BOOL);
HRESULT KwScaleWholePixels(KwSubPixelScaleProc proc, void *dstBits, const SIZE *dstSize, int dstStride,
                           const RECT *dstRect, const void *srcBits, const SIZE *srcSize, int srcStride,
                           const RECT *srcRect, int pixelSize, BOOL area, BOOL overwrite);

// The bicubic kernel's weights of table entry 0..4095 (fraction / 4096), building the tables if need be.
void KwCubicGetWeights(int entry, int q14[4], float weights[4]);

// Bilinear scaling of raw 4-byte and float buffers, with box averaging in the directions that shrink.
#include "imaging/scale_internal.h"

#include <limits.h>
#include <string.h>

DWORD g_kwScaleCpuMask = 0xFFFFFFFF;
LONGLONG g_kwScaleStreamBytes = 8 << 20;

namespace {

// 18.14 positions of whole buffers must fit 32 bits.
const LONG kMaxPixels = 131072;

LONGLONG Width(const RECT &r) { return (LONGLONG)r.right - r.left; }
LONGLONG Height(const RECT &r) { return (LONGLONG)r.bottom - r.top; }

// As IntersectRect: an empty result is all zeros.
bool Intersect(RECT *out, const RECT &a, const RECT &b)
{
    out->left = a.left > b.left ? a.left : b.left;
    out->top = a.top > b.top ? a.top : b.top;
    out->right = a.right < b.right ? a.right : b.right;
    out->bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    if (out->left >= out->right || out->top >= out->bottom) {
        out->left = out->top = out->right = out->bottom = 0;
        return false;
    }
    return true;
}

LONG ClampLong(LONGLONG v) { return v < LONG_MIN ? LONG_MIN : (v > LONG_MAX ? LONG_MAX : (LONG)v); }

bool SizeFits(const SIZE *s) { return s->cx >= 0 && s->cx < kMaxPixels && s->cy >= 0 && s->cy < kMaxPixels; }

bool ToFixed(RECT *out, const RECT &r)
{
    const LONG v[4] = {r.left, r.top, r.right, r.bottom};
    for (LONG x : v)
        if (x < -kMaxPixels || x >= kMaxPixels)
            return false;
    out->left = r.left * 0x4000;
    out->top = r.top * 0x4000;
    out->right = r.right * 0x4000;
    out->bottom = r.bottom * 0x4000;
    return true;
}

void AxisInit(KwScaleAxis *a, int lo, int hi)
{
    a->first = KwFloor14(lo);
    const int end = KwCeil14(hi);
    a->count = end - a->first;
    a->covFirst = ((a->first + 1) << 14) - lo;
    a->covLast = hi - ((end - 1) << 14);
    if (a->count == 1)
        a->covFirst = hi - lo;
}

// Interpolated rows of the horizontal average: only the step into the last row is shortened.
inline int RowAdvanceH(const KwScaleAxis &a, int j, int e) { return j + 1 == a.count - 1 ? KwMulQ14(e, a.Cov(j)) : e; }

// Interpolated columns of the vertical average: only the step after the first column is shortened.
inline int ColAdvanceV(const KwScaleAxis &a, int k, int e) { return k == 0 ? KwMulQ14(e, a.covFirst) : e; }

void BilinearScalar(int v[4], const BYTE *tl, const BYTE *tr, const BYTE *bl, const BYTE *br, int fx, int fy)
{
    const int a = ((16384 - fx) * (16384 - fy)) / 16384;
    const int b = (fx * (16384 - fy)) / 16384;
    const int c = ((16384 - fx) * fy) / 16384;
    const int d = (fx * fy) / 16384;
    for (int ch = 0; ch < 4; ++ch)
        v[ch] = (a * tl[ch] + b * tr[ch] + c * bl[ch] + d * br[ch]) >> 14;
}

// Columns of the plain worker, worked out once for a run of destination columns and used by every row.
struct BilinearColumns {
    static const int kTile = 512;
    int left[kTile], right[kTile];   // byte offsets of the pixel and of its right neighbour in a row
    int fx[kTile];
    __m128i weights[kTile];          // 16383 - fx in the low four lanes, fx in the high four (vector paths)
    // The cached SSE2 path's pairs from the run's first vector pixel on: each pixel's tap in the row cache,
    // and per pair the four x weights twice, so that one multiply by both y weights gives all eight.
    int at[kTile];
    __m128i pairWeights[kTile / 2];
};

// The vector paths' arithmetic on one pixel, in the low four 16-bit lanes (before + 4 and >> 3).
inline __m128i VectorSum(const BYTE *top, const BYTE *bottom, int left, int right, __m128i weights, __m128i wy4,
                         __m128i fy4)
{
    const __m128i zero = _mm_setzero_si128();
    int a, b, c, d;
    memcpy(&a, top + left, 4);
    memcpy(&b, top + right, 4);
    memcpy(&c, bottom + left, 4);
    memcpy(&d, bottom + right, 4);
    __m128i t = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
    __m128i u = _mm_unpacklo_epi32(_mm_cvtsi32_si128(c), _mm_cvtsi32_si128(d));
    t = _mm_slli_epi16(_mm_unpacklo_epi8(t, zero), 5);
    u = _mm_slli_epi16(_mm_unpacklo_epi8(u, zero), 5);
    // Weights top-left and top-right, then bottom-left and bottom-right, each (x weight * (y weight * 4)) >> 16.
    t = _mm_mulhi_epu16(t, _mm_mulhi_epu16(weights, wy4));
    u = _mm_mulhi_epu16(u, _mm_mulhi_epu16(weights, fy4));
    // Terms are non-negative, so saturating in any order equals one clamp of the full sum.
    const __m128i s = _mm_adds_epu16(t, u);
    return _mm_adds_epu16(s, _mm_srli_si128(s, 8));
}

inline __m128i VectorFinish(__m128i sums)
{
    return _mm_srli_epi16(_mm_adds_epu16(sums, _mm_set1_epi16(4)), 3);
}

// Source rows of one run of destination columns as the vector arithmetic takes them: per source column its
// channels * 32 in 16-bit lanes, each beside the same channel of the right neighbour (the last column's is
// itself), so that one load gives a pixel's left and right taps in the order of its weights. Two rows are
// held; a row moves from bottom to top without being read again.
class BilinearRowCache {
public:
    static const int kPixels = 640;
    void Start(int lo, int hi, int lastColumn)
    {
        m_lo = lo;
        m_hi = hi;
        m_last = lastColumn;
        m_row[0] = m_row[1] = -1;
    }
    bool Fits(int lo, int hi) const { return hi - lo + 1 <= kPixels; }
    // The cached row, filled from the source row unless held; keep: the row whose slot not to overwrite.
    const short *Row(int row, const BYTE *bits, int keep)
    {
        for (int i = 0; i < 2; ++i)
            if (m_row[i] == row)
                return (const short *)m_cache[i];
        const int slot = m_row[0] == keep && keep >= 0 ? 1 : 0;
        m_row[slot] = row;
        __m128i *out = (__m128i *)m_cache[slot];
        const __m128i zero = _mm_setzero_si128();
        const BYTE *p = bits + m_lo * 4;
        const int hi = m_hi, pairedTo = m_hi < m_last ? m_hi : m_last - 1;
        int c = m_lo;
        // Three columns from four pixels a step while the fourth lies in the row.
        for (; c + 2 <= pairedTo && c + 3 <= m_last; c += 3, p += 12, out += 3) {
            const __m128i x = _mm_loadu_si128((const __m128i *)p);
            const __m128i lo = _mm_slli_epi16(_mm_unpacklo_epi8(x, zero), 5), hi = _mm_slli_epi16(_mm_unpackhi_epi8(x, zero), 5);
            const __m128i mid = _mm_srli_si128(lo, 8);
            _mm_store_si128(out, _mm_unpacklo_epi16(lo, mid));
            _mm_store_si128(out + 1, _mm_unpacklo_epi16(mid, hi));
            _mm_store_si128(out + 2, _mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8)));
        }
        for (; c <= pairedTo; ++c, p += 4, ++out) {
            const __m128i x = _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)p), zero), 5);
            _mm_store_si128(out, _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)));
        }
        if (c <= hi) {   // the last source column
            int one;
            memcpy(&one, p, 4);
            const __m128i x = _mm_slli_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero), 5);
            _mm_store_si128(out, _mm_unpacklo_epi16(x, x));
        }
        return (const short *)m_cache[slot];
    }

private:
    int m_lo, m_hi, m_last;
    int m_row[2];
    __m128i m_cache[2][kPixels];
};

// The pairs of a middle row's cached run: pixels [0, 2 * pairs) from out, at and w from the run's first pixel.
// Four pixels a store; with stream those on 16-byte boundaries bypass the cache (the caller fences).
// The vector arithmetic's four terms of a channel come to at most 2040, so its saturating sums never
// saturate and plain sums serve.
void BilinearCachedPairs(const short *top, const short *bottom, const int *at, const __m128i *w, __m128i wyfy,
                         int pairs, BYTE *out, bool stream)
{
    const __m128i ones = _mm_set1_epi16(1), four = _mm_set1_epi16(4);
    auto pair = [&](int i) {
        // Dwords: the (left, right) weights of the first pixel, of the second, by the top row's y weight, then
        // the same by the bottom row's.
        const __m128i xy = _mm_mulhi_epu16(w[i], wyfy);
        const __m128i s0 = _mm_add_epi16(
            _mm_mulhi_epu16(_mm_load_si128((const __m128i *)(top + at[2 * i])), _mm_shuffle_epi32(xy, 0x00)),
            _mm_mulhi_epu16(_mm_load_si128((const __m128i *)(bottom + at[2 * i])), _mm_shuffle_epi32(xy, 0xAA)));
        const __m128i s1 = _mm_add_epi16(
            _mm_mulhi_epu16(_mm_load_si128((const __m128i *)(top + at[2 * i + 1])), _mm_shuffle_epi32(xy, 0x55)),
            _mm_mulhi_epu16(_mm_load_si128((const __m128i *)(bottom + at[2 * i + 1])), _mm_shuffle_epi32(xy, 0xFF)));
        // Left and right beside each other: one multiply-add by 1 sums them, channel by channel.
        const __m128i sum = _mm_packs_epi32(_mm_madd_epi16(s0, ones), _mm_madd_epi16(s1, ones));
        return _mm_srli_epi16(_mm_add_epi16(sum, four), 3);
    };
    int i = 0;
    if (((uintptr_t)out & 15) == 8 && pairs > 0) {
        const __m128i s = pair(0);
        _mm_storel_epi64((__m128i *)out, _mm_packus_epi16(s, s));
        i = 1;
    }
    stream = stream && ((uintptr_t)(out + i * 8) & 15) == 0;
    for (; i + 2 <= pairs; i += 2) {
        const __m128i px = _mm_packus_epi16(pair(i), pair(i + 1));
        if (stream)
            _mm_stream_si128((__m128i *)(out + i * 8), px);
        else
            _mm_storeu_si128((__m128i *)(out + i * 8), px);
    }
    if (i < pairs) {
        const __m128i s = pair(i);
        _mm_storel_epi64((__m128i *)(out + i * 8), _mm_packus_epi16(s, s));
    }
}

void PlainBilinear32(const KwScaleJob &j)
{
    const DWORD cpu = KwGetCPUSupport(0x50) & g_kwScaleCpuMask;
    const bool sse2 = (cpu & 0x40) != 0, mmx = (cpu & 0x10) != 0;
    const int n = j.dx.count, m = j.dy.count;
    const int inner = n - 2;   // pixels strictly inside a middle row
    // SSE2 takes the inner pixels in pairs; an odd one at the end of the run is scalar.
    const int vectorEnd = !(sse2 || mmx) ? 1 : (sse2 && (inner & 1) ? n - 2 : n - 1);
    BilinearColumns cols;
    BilinearRowCache cache;
    const bool stream = (LONGLONG)n * m * 4 >= g_kwScaleStreamBytes;
    int x = j.srcRect.left;
    for (int k0 = 0; k0 < n; k0 += BilinearColumns::kTile) {
        const int k1 = n - k0 < BilinearColumns::kTile ? n : k0 + BilinearColumns::kTile;
        for (int k = k0; k < k1; ++k) {
            int c = KwFloor14(x), fx = x & 0x3FFF;
            if (c > j.colHi) {
                c = j.colHi;
                fx = 0;
            }
            const int cr = c < j.colHi ? c + 1 : c;
            cols.left[k - k0] = c * 4;
            cols.right[k - k0] = cr * 4;
            cols.fx[k - k0] = fx;
            const __m128i wx = _mm_set1_epi16((short)(16383 - fx)), f = _mm_set1_epi16((short)fx);
            cols.weights[k - k0] = _mm_unpacklo_epi64(wx, f);
            x += KwPlainAdvance(j.dx, k, j.edgeX);
        }
        const int spanLo = cols.left[0] / 4, spanHi = cols.right[k1 - k0 - 1] / 4;
        // The cache pays where each source row serves several destination rows and columns: enlargements.
        const bool cached = sse2 && j.edgeX <= 0x4000 && j.edgeY < 0x4000 && cache.Fits(spanLo, spanHi);
        const int pairsFrom = k0 > 1 ? k0 : 1;
        if (cached) {
            cache.Start(spanLo, spanHi, j.colHi);
            for (int q = pairsFrom; q + 1 < k1; q += 2) {
                const short a = (short)(16383 - cols.fx[q - k0]), b = (short)cols.fx[q - k0];
                const short c = (short)(16383 - cols.fx[q + 1 - k0]), d = (short)cols.fx[q + 1 - k0];
                cols.pairWeights[(q - pairsFrom) / 2] = _mm_set_epi16(d, c, b, a, d, c, b, a);
            }
            for (int k = k0; k < k1; ++k)
                cols.at[k - k0] = (cols.left[k - k0] - spanLo * 4) * 2;
        }
        int y = j.srcRect.top;
        for (int jr = 0; jr < m; ++jr) {
            int r = KwFloor14(y), fy = y & 0x3FFF;
            if (r > j.rowHi) {
                r = j.rowHi;
                fy = 0;
            }
            const int rb = r < j.rowHi ? r + 1 : r;
            const BYTE *top = j.Src(0, r), *bottom = j.Src(0, rb);
            BYTE *out = j.Dst(j.dx.first, j.dy.first + jr);
            const bool middleRow = jr > 0 && jr < m - 1;
            // Vector pixels of this row inside the tile: [v0, v1).
            int v0 = k0, v1 = k0;
            if (middleRow) {
                v0 = k0 > 1 ? k0 : 1;
                v1 = k1 < vectorEnd ? k1 : vectorEnd;
                if (v1 < v0)
                    v1 = v0;
            }
            const __m128i wy4 = _mm_set1_epi16((short)((16383 - fy) * 4)), fy4 = _mm_set1_epi16((short)(fy * 4));
            for (int k = k0; k < k1; ++k) {
                if (k == v0 && v1 > v0) {
                    int q = v0;
                    if (cached) {
                        const short *ct = cache.Row(r, top, rb), *cb = cache.Row(rb, bottom, r);
                        const int pairs = (v1 - q) / 2;
                        BilinearCachedPairs(ct, cb, cols.at + (q - k0), cols.pairWeights + (q - pairsFrom) / 2,
                                            _mm_unpacklo_epi64(wy4, fy4), pairs, out + (ptrdiff_t)q * 4, stream);
                        q += 2 * pairs;
                    } else if (sse2) {
                        // Pairs or single pixels: the arithmetic is the same per pixel.
                        for (; q + 2 <= v1; q += 2) {
                            const __m128i s0 = VectorSum(top, bottom, cols.left[q - k0], cols.right[q - k0],
                                                         cols.weights[q - k0], wy4, fy4);
                            const __m128i s1 = VectorSum(top, bottom, cols.left[q + 1 - k0], cols.right[q + 1 - k0],
                                                         cols.weights[q + 1 - k0], wy4, fy4);
                            const __m128i s = VectorFinish(_mm_unpacklo_epi64(s0, s1));
                            _mm_storel_epi64((__m128i *)(out + (ptrdiff_t)q * 4), _mm_packus_epi16(s, s));
                        }
                    }
                    for (; q < v1; ++q) {
                        const __m128i s = VectorFinish(VectorSum(top, bottom, cols.left[q - k0], cols.right[q - k0],
                                                                 cols.weights[q - k0], wy4, fy4));
                        const int px = _mm_cvtsi128_si32(_mm_packus_epi16(s, s));
                        memcpy(out + (ptrdiff_t)q * 4, &px, 4);
                    }
                    k = v1 - 1;
                    continue;
                }
                const int c = cols.left[k - k0], cr = cols.right[k - k0], fx = cols.fx[k - k0];
                const BYTE *tl = top + c, *tr = top + cr, *bl = bottom + c, *br = bottom + cr;
                int v[4];
                if (middleRow && k == n - 1 && c == j.colHi * 4) {
                    for (int ch = 0; ch < 4; ++ch)
                        v[ch] = ((16384 - fy) * tl[ch] + fy * bl[ch]) / 16384;
                } else {
                    BilinearScalar(v, tl, tr, bl, br, fx, fy);
                }
                KwPut32(out + (ptrdiff_t)k * 4, v, j.Partial(k, jr), j.Coverage(k, jr));
            }
            y += KwPlainAdvance(j.dy, jr, j.edgeY);
        }
    }
    if (stream)
        _mm_sfence();
}

void PlainBilinearF(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    int y = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        int r = KwFloor14(y), fyi = y & 0x3FFF;
        if (r > j.rowHi) {
            r = j.rowHi;
            fyi = 0;
        }
        const int rb = r < j.rowHi ? r + 1 : r;
        const float fy = (float)fyi / 16384.0f;
        int x = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            int c = KwFloor14(x), fxi = x & 0x3FFF;
            if (c > j.colHi) {
                c = j.colHi;
                fxi = 0;
            }
            const int cr = c < j.colHi ? c + 1 : c;
            const float fx = (float)fxi / 16384.0f;
            const float *tl = (const float *)j.Src(c, r), *tr = (const float *)j.Src(cr, r);
            const float *bl = (const float *)j.Src(c, rb), *br = (const float *)j.Src(cr, rb);
            float v[4];
            for (int ch = 0; ch < 4; ++ch)
                v[ch] = tl[ch] * (1.0f - fx) * (1.0f - fy) + tr[ch] * fx * (1.0f - fy) + bl[ch] * (1.0f - fx) * fy +
                        br[ch] * fx * fy;
            KwPutF(j.Dst(j.dx.first + k, j.dy.first + jr), v, j.Partial(k, jr), j.Coverage(k, jr));
            x += KwPlainAdvance(j.dx, k, j.edgeX);
        }
        y += KwPlainAdvance(j.dy, jr, j.edgeY);
    }
}

// Row (or column) position of an average's interpolated direction: from the last source pixel on it
// stays at that pixel's start.
inline void PixelOfPosition(int *pos, int hi, int *index, int *frac)
{
    if (KwFloor14(*pos) >= hi)
        *pos = hi << 14;
    *index = KwFloor14(*pos);
    *frac = *pos & 0x3FFF;
}

// Averaged horizontally, interpolated vertically.
template <class S>
void AreaH32(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    const KwDivU32 byStep((unsigned)j.stepX);
    int y = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        int r, fy;
        PixelOfPosition(&y, j.rowHi, &r, &fy);
        const int rb = (jr == m - 1 || r >= j.rowHi) ? r : r + 1;
        const BYTE *top = j.Src(0, r), *bottom = j.Src(0, rb);
        int p = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            const int s = KwMulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                S st[4] = {}, sb[4] = {};
                KwBoxColumns box;
                if (sizeof(S) == 4 && box.Fill(p, s, j.colLo, j.colHi)) {
                    int t4[4], b4[4];
                    _mm_storeu_si128((__m128i *)t4, KwBoxRowSums(top + box.first * 4, box));
                    _mm_storeu_si128((__m128i *)b4, KwBoxRowSums(bottom + box.first * 4, box));
                    for (int ch = 0; ch < 4; ++ch) {
                        st[ch] = t4[ch];
                        sb[ch] = b4[ch];
                    }
                } else {
                    KwForBox(p, s, j.colLo, j.colHi, [&](int i, int w) {
                        const BYTE *t = top + i * 4, *b = bottom + i * 4;
                        for (int ch = 0; ch < 4; ++ch) {
                            st[ch] += (S)w * t[ch];
                            sb[ch] += (S)w * b[ch];
                        }
                    });
                }
                const LONGLONG div = partial ? s : j.stepX;
                int v[4];
                for (int ch = 0; ch < 4; ++ch) {
                    const LONGLONG num = ((LONGLONG)(16384 - fy) * st[ch] + (LONGLONG)fy * sb[ch]) >> 14;
                    // The sums are never negative: within 32 bits the step's reciprocal divides exactly.
                    v[ch] = KwClampByte(!partial && num <= 0xFFFFFFFFll ? (LONGLONG)byStep((unsigned)num) : num / div);
                }
                KwPut32(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            p += s;
        }
        y += RowAdvanceH(j.dy, jr, j.edgeY);
    }
}

void AreaHF(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    const double full = 1.0 / ((double)j.stepX / 16384.0);
    int y = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        int r, fyi;
        PixelOfPosition(&y, j.rowHi, &r, &fyi);
        const int rb = (jr == m - 1 || r >= j.rowHi) ? r : r + 1;
        const double fy = fyi / 16384.0;
        const float *top = (const float *)j.Src(0, r), *bottom = (const float *)j.Src(0, rb);
        int p = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            const int s = KwMulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                double st[4] = {}, sb[4] = {};
                KwForBox(p, s, j.colLo, j.colHi, [&](int i, int w) {
                    const double wf = w / 16384.0;
                    for (int ch = 0; ch < 4; ++ch) {
                        st[ch] += wf * top[i * 4 + ch];
                        sb[ch] += wf * bottom[i * 4 + ch];
                    }
                });
                const double scale = partial ? 1.0 / (s / 16384.0) : full;
                float v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = (float)(((1.0 - fy) * st[ch] + fy * sb[ch]) * scale);
                KwPutF(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            p += s;
        }
        y += RowAdvanceH(j.dy, jr, j.edgeY);
    }
}

// Averaged vertically, interpolated horizontally.
template <class S>
void AreaV32(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    const KwDivU32 byStep((unsigned)j.stepY);
    int p = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int s = KwMulQ14(j.dy.Cov(jr), j.stepY);
        int x = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            int c, fx;
            PixelOfPosition(&x, j.colHi, &c, &fx);
            const int cr = c < j.colHi ? c + 1 : c;
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                S sum[4] = {};
                KwForBox(p, s, j.rowLo, j.rowHi, [&](int i, int w) {
                    const BYTE *left = j.Src(c, i), *right = j.Src(cr, i);
                    for (int ch = 0; ch < 4; ++ch)
                        sum[ch] += (S)w * ((fx * right[ch] + (16384 - fx) * left[ch]) / 16384);
                });
                const S div = partial ? s : j.stepY;
                int v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = KwClampByte(!partial && sum[ch] >= 0 && (LONGLONG)sum[ch] <= 0xFFFFFFFFll
                                            ? (LONGLONG)byStep((unsigned)sum[ch])
                                            : (LONGLONG)(sum[ch] / div));
                KwPut32(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            x += ColAdvanceV(j.dx, k, j.edgeX);
        }
        p += s;
    }
}

void AreaVF(const KwScaleJob &j)
{
    const int n = j.dx.count, m = j.dy.count;
    const double full = 1.0 / ((double)j.stepY / 16384.0);
    int p = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int s = KwMulQ14(j.dy.Cov(jr), j.stepY);
        int x = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            int c, fxi;
            PixelOfPosition(&x, j.colHi, &c, &fxi);
            const int cr = c < j.colHi ? c + 1 : c;
            const double fx = fxi / 16384.0;
            const bool partial = j.Partial(k, jr);
            if (!partial || s > 0) {
                double sum[4] = {};
                KwForBox(p, s, j.rowLo, j.rowHi, [&](int i, int w) {
                    const float *left = (const float *)j.Src(c, i), *right = (const float *)j.Src(cr, i);
                    const double wf = w / 16384.0;
                    for (int ch = 0; ch < 4; ++ch)
                        sum[ch] += wf * (fx * right[ch] + (1.0 - fx) * left[ch]);
                });
                const double scale = partial ? 1.0 / (s / 16384.0) : full;
                float v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = (float)(sum[ch] * scale);
                KwPutF(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            x += ColAdvanceV(j.dx, k, j.edgeX);
        }
        p += s;
    }
}

// Averaged both ways; full pixels round to nearest (ties to even), whatever the caller's mode.
template <class S>
void AreaHV32(const KwScaleJob &j)
{
    KwRoundNearestScope nearest;
    const int n = j.dx.count, m = j.dy.count;
    const double full = 1.0 / (double)(((LONGLONG)j.stepX * j.stepY) >> 14);
    int py = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int sy = KwMulQ14(j.dy.Cov(jr), j.stepY);
        int px = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            const int sx = KwMulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            const LONGLONG area = ((LONGLONG)sx * sy) >> 14;
            if (!partial || area > 0) {
                S sum[4] = {};
                KwForBox(py, sy, j.rowLo, j.rowHi, [&](int i, int wy) {
                    const BYTE *row = j.Src(0, i);
                    KwForBox(px, sx, j.colLo, j.colHi, [&](int c, int wx) {
                        const S w = (S)(((LONGLONG)wx * wy) >> 14);
                        const BYTE *q = row + c * 4;
                        for (int ch = 0; ch < 4; ++ch)
                            sum[ch] += w * q[ch];
                    });
                });
                int v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = partial ? KwClampByte((LONGLONG)sum[ch] / area)
                                 : KwClampByte(KwRoundToInt((double)sum[ch] * full));
                KwPut32(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            px += sx;
        }
        py += sy;
    }
}

// The interior of the two-direction average (every pixel but the first and last column and row, all fully
// covered) when the box weights factor: every column weight a multiple of 2^ax and every row weight of 2^ay
// with ax + ay >= 14, as at 2:1 or 3:2. Then (wx * wy) >> 14 is (wx >> ax) * (wy >> ay) << (ax + ay - 14)
// exactly, so the sums are those of a vertical pass over the source columns and a horizontal pass over it,
// on small integers in 16-bit lanes. False when the weights do not factor or the sums could outgrow 15
// bits; nothing is written then.
class SeparableAreaHV {
public:
    explicit SeparableAreaHV(const KwScaleJob &j) : m_j(j) {}
    bool Run();

private:
    static const int kMaxRows = 32;
    static const int kTile = 512;
    static const int kSpan = 2048;   // source columns of one tile's vertical pass
    enum Finish { kOdd, kPowerOfTwo, kDouble };

    // Boxes of the interior columns and rows: k from 1 starts at first + (k - 1) * step.
    bool ColumnBox(int k, KwBoxColumns *b) const
    {
        return b->Fill(m_colStart + (k - 1) * m_j.stepX, m_j.stepX, m_j.colLo, m_j.colHi);
    }
    bool Scan();
    // The full pixels' rounding, its constants in registers.
    struct Rounding {
        __m128i bias, magic, shift, half, one, e;
        __m128d full;
    };
    template <int kFinish>
    static __m128i Finish8(__m128i s, const Rounding &r);
    template <int kTaps, int kFinish>
    static void RowPixels(const short *vertical, const int *base, const __m128i (*weights)[2], int count, BYTE *out,
                          const Rounding &r);
    template <int kTaps>
    void RowPixelsAs(const short *vertical, const int *base, const __m128i (*weights)[2], int count, BYTE *out,
                     const Rounding &r) const;

    const KwScaleJob &m_j;
    int m_colStart, m_rowStart;
    int m_ax, m_ay, m_taps;
    Finish m_finish;
    int m_bias, m_shift, m_magic, m_e;
    double m_full;
};

bool SeparableAreaHV::Scan()
{
    const KwScaleJob &j = m_j;
    const int n = j.dx.count, m = j.dy.count;
    m_colStart = j.srcRect.left + KwMulQ14(j.dx.covFirst, j.stepX);
    m_rowStart = j.srcRect.top + KwMulQ14(j.dy.covFirst, j.stepY);
    // The interior boxes never start before the rectangle, so only their far ends can be cut.
    int orX = 0, orY = 0, maxX = 0, maxY = 0, taps = 0;
    KwBoxColumns b;
    for (int k = 1; k < n - 1; ++k) {
        if (!ColumnBox(k, &b) || b.count > 4 || b.count == 0)
            return false;
        int sum = 0;
        for (int i = 0; i < b.count; ++i) {
            orX |= b.weight[i];
            sum += b.weight[i];
        }
        maxX = sum > maxX ? sum : maxX;
        taps = b.count > taps ? b.count : taps;
    }
    for (int r = 1; r < m - 1; ++r) {
        if (!b.Fill(m_rowStart + (r - 1) * j.stepY, j.stepY, j.rowLo, j.rowHi) || b.count > kMaxRows || b.count == 0)
            return false;
        int sum = 0;
        for (int i = 0; i < b.count; ++i) {
            orY |= b.weight[i];
            sum += b.weight[i];
        }
        maxY = sum > maxY ? sum : maxY;
    }
    m_ax = __builtin_ctz(orX);
    m_ay = __builtin_ctz(orY);
    if (m_ax + m_ay < 14)
        return false;
    // Largest sum of (wx >> ax) * (wy >> ay) * channel: it must stay in 15 bits.
    const LONGLONG bound = 255LL * (maxX >> m_ax) * (maxY >> m_ay);
    if (bound > 32767)
        return false;
    m_taps = taps <= 2 ? 2 : 4;

    // Full pixels are sum * (1 / D) rounded to nearest, ties to even, with sum = s << e. Away from a tie
    // the double product rounds as the exact quotient (it is within 2^-44 of it, a tie at least 1 / 2D
    // away), so the exact quotient s / (D >> e) serves whenever no tie can arise (D >> e odd) or a tie
    // rounds exactly (D a power of two).
    m_e = m_ax + m_ay - 14;
    const LONGLONG d = ((LONGLONG)j.stepX * j.stepY) >> 14;
    m_full = 1.0 / (double)d;
    m_finish = kDouble;
    if (d > 0 && (d & ((1LL << m_e) - 1)) == 0) {
        const LONGLONG dd = d >> m_e;
        if ((d & (d - 1)) == 0) {
            if (__builtin_ctzll(dd) <= 14) {
                m_finish = kPowerOfTwo;
                m_shift = __builtin_ctzll(dd);
            }
        } else if ((dd & 1) && dd < 32768) {
            // (s + (dd - 1) / 2) / dd as a 16-bit multiply-high and a shift, checked over every s that can come.
            m_bias = (int)(dd - 1) / 2;
            const int top = (int)bound + m_bias;
            for (int sh = 0; sh <= 15 && m_finish == kDouble; ++sh) {
                const LONGLONG magic = ((1LL << (16 + sh)) + dd - 1) / dd;
                if (magic > 65535)
                    break;
                bool exact = true;
                for (int x = 0; x <= top && exact; ++x)
                    exact = (int)(((LONGLONG)x * magic) >> (16 + sh)) == x / (int)dd;
                if (exact) {
                    m_finish = kOdd;
                    m_magic = (int)magic;
                    m_shift = sh;
                }
            }
        }
    }
    return true;
}

// Sum over the box rows of weight * channel for source columns [a, b], four 16-bit channels a column; w: each
// row's weight in every lane.
void SeparableVerticalPass(const BYTE *const *rows, const __m128i *w, int count, int a, int b, short *out)
{
    const __m128i zero = _mm_setzero_si128();
    int c = a;
    if (count == 2) {
        const BYTE *r0 = rows[0] + a * 4, *r1 = rows[1] + a * 4;
        const __m128i w0 = w[0], w1 = w[1];
        for (; c + 3 <= b; c += 4, out += 16, r0 += 16, r1 += 16) {
            const __m128i p0 = _mm_loadu_si128((const __m128i *)r0), p1 = _mm_loadu_si128((const __m128i *)r1);
            _mm_storeu_si128((__m128i *)out, _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), w0),
                                                           _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), w1)));
            _mm_storeu_si128((__m128i *)(out + 8), _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p0, zero), w0),
                                                                 _mm_mullo_epi16(_mm_unpackhi_epi8(p1, zero), w1)));
        }
    } else {
        for (; c + 3 <= b; c += 4, out += 16) {
            __m128i lo = zero, hi = zero;
            for (int r = 0; r < count; ++r) {
                const __m128i px = _mm_loadu_si128((const __m128i *)(rows[r] + c * 4));
                lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(px, zero), w[r]));
                hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(px, zero), w[r]));
            }
            _mm_storeu_si128((__m128i *)out, lo);
            _mm_storeu_si128((__m128i *)(out + 8), hi);
        }
    }
    for (; c <= b; ++c, out += 4) {
        for (int ch = 0; ch < 4; ++ch) {
            int sum = 0;
            for (int r = 0; r < count; ++r)
                sum += (short)_mm_cvtsi128_si32(w[r]) * rows[r][c * 4 + ch];
            out[ch] = (short)sum;
        }
    }
}

// Eight channels (two pixels) of s into bytes, as the full pixels' rounding gives them.
template <int kFinish>
inline __m128i SeparableAreaHV::Finish8(__m128i s, const Rounding &r)
{
    if (kFinish == kOdd)
        return _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(s, r.bias), r.magic), r.shift);
    if (kFinish == kPowerOfTwo) {
        const __m128i odd = _mm_and_si128(_mm_srl_epi16(s, r.shift), r.one);
        return _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(s, r.half), odd), r.shift);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_sll_epi32(_mm_unpacklo_epi16(s, zero), r.e), hi = _mm_sll_epi32(_mm_unpackhi_epi16(s, zero), r.e);
    const __m128i q0 = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(lo), r.full)),
                                          _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(lo, 8)), r.full)));
    const __m128i q1 = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(hi), r.full)),
                                          _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(hi, 8)), r.full)));
    return _mm_packs_epi32(q0, q1);
}

// The horizontal pass and rounding of count interior pixels of a row from its vertical sums.
template <int kTaps, int kFinish>
void SeparableAreaHV::RowPixels(const short *vertical, const int *base, const __m128i (*weights)[2], int count,
                                BYTE *out, const Rounding &r)
{
    auto sums = [&](int k) {
        const short *v = vertical + base[k];
        __m128i t = _mm_mullo_epi16(_mm_loadu_si128((const __m128i *)v), weights[k][0]);
        if (kTaps == 4)
            t = _mm_add_epi16(t, _mm_mullo_epi16(_mm_loadu_si128((const __m128i *)(v + 8)), weights[k][1]));
        return t;   // taps 0 (and 2) in the low four lanes, 1 (and 3) in the high four
    };
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i t0 = sums(k), t1 = sums(k + 1), t2 = sums(k + 2), t3 = sums(k + 3);
        const __m128i q01 = Finish8<kFinish>(_mm_add_epi16(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1)), r);
        const __m128i q23 = Finish8<kFinish>(_mm_add_epi16(_mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)), r);
        _mm_storeu_si128((__m128i *)(out + (ptrdiff_t)k * 4), _mm_packus_epi16(q01, q23));
    }
    for (; k < count; ++k) {
        const __m128i t = sums(k);
        const __m128i q = Finish8<kFinish>(_mm_add_epi16(t, _mm_srli_si128(t, 8)), r);
        const int px = _mm_cvtsi128_si32(_mm_packus_epi16(q, q));
        memcpy(out + (ptrdiff_t)k * 4, &px, 4);
    }
}

template <int kTaps>
void SeparableAreaHV::RowPixelsAs(const short *vertical, const int *base, const __m128i (*weights)[2], int count,
                                  BYTE *out, const Rounding &r) const
{
    if (m_finish == kOdd)
        RowPixels<kTaps, kOdd>(vertical, base, weights, count, out, r);
    else if (m_finish == kPowerOfTwo)
        RowPixels<kTaps, kPowerOfTwo>(vertical, base, weights, count, out, r);
    else
        RowPixels<kTaps, kDouble>(vertical, base, weights, count, out, r);
}

bool SeparableAreaHV::Run()
{
    const KwScaleJob &j = m_j;
    const int n = j.dx.count, m = j.dy.count;
    if (n < 3 || m < 3 || (LONGLONG)(n - 2) * (m - 2) < 4096 || !Scan())
        return false;
    int base[kTile];
    __m128i weights[kTile][2];   // tap weights 0 and 1, then 2 and 3, four lanes each
    short vertical[(kSpan + 8) * 4];
    const BYTE *rows[kMaxRows];
    __m128i rowWeight[kMaxRows];
    Rounding round;
    round.bias = _mm_set1_epi16((short)m_bias);
    round.magic = _mm_set1_epi16((short)m_magic);
    round.shift = _mm_cvtsi32_si128(m_shift);
    round.half = _mm_set1_epi16((short)(m_shift > 0 ? (1 << (m_shift - 1)) - 1 : 0));
    round.one = _mm_set1_epi16(1);
    round.e = _mm_cvtsi32_si128(m_e);
    round.full = _mm_set1_pd(m_full);
    for (int k0 = 1; k0 < n - 1;) {
        KwBoxColumns b;
        int k1 = k0, spanLo = 0, spanHi = 0;
        while (k1 < n - 1 && k1 - k0 < kTile) {
            ColumnBox(k1, &b);
            if (k1 == k0)
                spanLo = b.first;
            else if (b.first + 4 - spanLo > kSpan)
                break;
            short w[4] = {0, 0, 0, 0};
            for (int i = 0; i < b.count; ++i)
                w[i] = (short)(b.weight[i] >> m_ax);
            base[k1 - k0] = (b.first - spanLo) * 4;
            weights[k1 - k0][0] = _mm_set_epi16(w[1], w[1], w[1], w[1], w[0], w[0], w[0], w[0]);
            weights[k1 - k0][1] = _mm_set_epi16(w[3], w[3], w[3], w[3], w[2], w[2], w[2], w[2]);
            spanHi = b.first + b.count - 1;
            ++k1;
        }
        // Taps past a box's last column weigh 0 but are read: past the span they read zeros.
        memset(vertical + (spanHi - spanLo + 1) * 4, 0, 8 * 4 * sizeof(short));
        for (int jr = 1; jr < m - 1; ++jr) {
            int count = 0;
            KwForBox(m_rowStart + (jr - 1) * j.stepY, j.stepY, j.rowLo, j.rowHi, [&](int i, int w) {
                rows[count] = j.Src(0, i);
                rowWeight[count++] = _mm_set1_epi16((short)(w >> m_ay));
            });
            SeparableVerticalPass(rows, rowWeight, count, spanLo, spanHi, vertical);
            BYTE *out = j.Dst(j.dx.first + k0, j.dy.first + jr);
            if (m_taps == 2)
                RowPixelsAs<2>(vertical, base, weights, k1 - k0, out, round);
            else
                RowPixelsAs<4>(vertical, base, weights, k1 - k0, out, round);
        }
        k0 = k1;
    }
    return true;
}

// The interior of the two-direction average for any boxes of up to four columns: each pixel's box in a window
// of four source columns (zero weights where it does not reach), each row's weights (wx * wy) >> 14 formed
// four at a time, the sums two pixels of a row a multiply-add, and the rounding of the full pixels in double
// precision as the scalar form has it. False when the boxes are wider or the picture too small for the
// windows; nothing is written then. Not inlined: its records and those of SeparableAreaHV::Run would
// otherwise lie on the stack together, beyond what a thread of 64 KB leaves.
__attribute__((noinline)) bool AreaHVInterior(const KwScaleJob &j)
{
    static const int kTile = 256, kMaxRows = 32;
    const int n = j.dx.count, m = j.dy.count;
    if (n < 3 || m < 3 || (LONGLONG)(n - 2) * (m - 2) < 4096 || j.colHi - j.colLo + 1 < 4)
        return false;
    const int colStart = j.srcRect.left + KwMulQ14(j.dx.covFirst, j.stepX);
    const int rowStart = j.srcRect.top + KwMulQ14(j.dy.covFirst, j.stepY);
    KwBoxColumns b;
    for (int k = 1; k < n - 1; ++k)
        if (!b.Fill(colStart + (k - 1) * j.stepX, j.stepX, j.colLo, j.colHi) || b.count > 4 || b.count == 0)
            return false;
    for (int r = 1; r < m - 1; ++r)
        if (!b.Fill(rowStart + (r - 1) * j.stepY, j.stepY, j.rowLo, j.rowHi) || b.count > kMaxRows || b.count == 0)
            return false;

    const __m128i zero = _mm_setzero_si128();
    const __m128d full = _mm_set1_pd(1.0 / (double)(((LONGLONG)j.stepX * j.stepY) >> 14));
    int window[kTile];                // byte offset of each pixel's first window column in a row
    __m128i w01[kTile], w23[kTile];   // window weights as (0, 1) and (2, 3) pairs, doubled for the products
    __m128i f01[kTile], f23[kTile];   // the same undoubled: the weights of a fully covered row
    const BYTE *rows[kMaxRows];
    __m128i rowWeight[kMaxRows];      // doubled, in every lane; zero for a fully covered row
    for (int k0 = 1; k0 < n - 1; k0 += kTile) {
        const int k1 = n - 1 - k0 < kTile ? n - 1 : k0 + kTile;
        for (int k = k0; k < k1; ++k) {
            b.Fill(colStart + (k - 1) * j.stepX, j.stepX, j.colLo, j.colHi);
            const int first = b.first < j.colHi - 3 ? b.first : j.colHi - 3;
            int w[4] = {0, 0, 0, 0};
            for (int i = 0; i < b.count; ++i)
                w[b.first - first + i] = b.weight[i];
            window[k - k0] = first * 4;
            f01[k - k0] = _mm_set1_epi32((int)(((unsigned)w[1] << 16) | (unsigned)w[0]));
            f23[k - k0] = _mm_set1_epi32((int)(((unsigned)w[3] << 16) | (unsigned)w[2]));
            w01[k - k0] = _mm_slli_epi16(f01[k - k0], 1);
            w23[k - k0] = _mm_slli_epi16(f23[k - k0], 1);
        }
        for (int jr = 1; jr < m - 1; ++jr) {
            int count = 0;
            KwForBox(rowStart + (jr - 1) * j.stepY, j.stepY, j.rowLo, j.rowHi, [&](int i, int w) {
                rows[count] = j.Src(0, i);
                rowWeight[count++] = _mm_set1_epi16((short)(w == 0x4000 ? 0 : w << 1));
            });
            BYTE *out = j.Dst(j.dx.first, j.dy.first + jr);
            for (int k = k0; k < k1; ++k) {
                __m128i acc = zero;
                for (int r = 0; r < count; ++r) {
                    const __m128i x = _mm_loadu_si128((const __m128i *)(rows[r] + window[k - k0]));
                    const __m128i lo = _mm_unpacklo_epi8(x, zero), hi = _mm_unpackhi_epi8(x, zero);
                    __m128i a = f01[k - k0], c = f23[k - k0];
                    if (_mm_cvtsi128_si32(rowWeight[r])) {
                        // (wx * wy) >> 14 is the high half of (2 wx) * (2 wy); both fit 16 bits unsigned.
                        a = _mm_mulhi_epu16(w01[k - k0], rowWeight[r]);
                        c = _mm_mulhi_epu16(w23[k - k0], rowWeight[r]);
                    }
                    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8)), a));
                    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8)), c));
                }
                const __m128i q = _mm_unpacklo_epi64(_mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(acc), full)),
                                                     _mm_cvtpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(acc, 8)), full)));
                const __m128i w = _mm_packs_epi32(q, q);
                const int px = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
                memcpy(out + (ptrdiff_t)k * 4, &px, 4);
            }
        }
    }
    return true;
}

// The 32-bit form of the above with the box sums on SSE2: two source pixels a multiply-add, the weights
// ((horizontal * vertical) >> 14) as before. The sums are the same integers in another order.
void AreaHV32Sums(const KwScaleJob &j)
{
    KwRoundNearestScope nearest;
    const int n = j.dx.count, m = j.dy.count;
    const double full = 1.0 / (double)(((LONGLONG)j.stepX * j.stepY) >> 14);
    const int kMaxBox = 256;
    int rowIndex[kMaxBox], rowWeight[kMaxBox], colWeight[kMaxBox + 1];
    const __m128i zero = _mm_setzero_si128();
    const bool interiorDone = SeparableAreaHV(j).Run() || AreaHVInterior(j);
    int py = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int sy = KwMulQ14(j.dy.Cov(jr), j.stepY);
        int rows = 0;
        bool fits = true;
        KwForBox(py, sy, j.rowLo, j.rowHi, [&](int i, int wy) {
            if (rows < kMaxBox) {
                rowIndex[rows] = i;
                rowWeight[rows] = wy;
            } else {
                fits = false;
            }
            ++rows;
        });
        int px = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            if (interiorDone && k == 1 && jr > 0 && jr < m - 1) {
                // Only the last column of an interior row is left.
                px += (n - 2) * j.stepX;
                k = n - 2;
                continue;
            }
            const int sx = KwMulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            const LONGLONG area = ((LONGLONG)sx * sy) >> 14;
            if (!partial || area > 0) {
                int c0 = 0, cols = 0;
                KwForBox(px, sx, j.colLo, j.colHi, [&](int c, int wx) {
                    if (cols == 0)
                        c0 = c;
                    if (cols < kMaxBox)
                        colWeight[cols] = wx;
                    else
                        fits = false;
                    ++cols;
                });
                colWeight[cols < kMaxBox ? cols : kMaxBox] = 0;
                int sum[4] = {0, 0, 0, 0};
                if (fits) {
                    __m128i acc = zero;
                    for (int r = 0; r < rows; ++r) {
                        const BYTE *q = j.Src(c0, rowIndex[r]);
                        const int wy = rowWeight[r];
                        int c = 0;
                        for (; c + 2 <= cols; c += 2, q += 8) {
                            const int w0 = (colWeight[c] * wy) >> 14, w1 = (colWeight[c + 1] * wy) >> 14;
                            const __m128i px2 = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)q), zero);
                            const __m128i pairs = _mm_unpacklo_epi16(px2, _mm_srli_si128(px2, 8));
                            acc = _mm_add_epi32(acc, _mm_madd_epi16(pairs, _mm_set1_epi32((w1 << 16) | w0)));
                        }
                        if (c < cols) {
                            int one;
                            memcpy(&one, q, 4);
                            const __m128i px1 = _mm_unpacklo_epi16(
                                _mm_unpacklo_epi8(_mm_cvtsi32_si128(one), zero), zero);
                            acc = _mm_add_epi32(acc, _mm_madd_epi16(px1, _mm_set1_epi32((colWeight[c] * wy) >> 14)));
                        }
                    }
                    _mm_storeu_si128((__m128i *)sum, acc);
                } else {
                    KwForBox(py, sy, j.rowLo, j.rowHi, [&](int i, int wy) {
                        const BYTE *row = j.Src(0, i);
                        KwForBox(px, sx, j.colLo, j.colHi, [&](int c, int wx) {
                            const int w = (int)(((LONGLONG)wx * wy) >> 14);
                            for (int ch = 0; ch < 4; ++ch)
                                sum[ch] += w * row[c * 4 + ch];
                        });
                    });
                }
                int v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = partial ? KwClampByte((LONGLONG)sum[ch] / area)
                                    : KwClampByte(KwRoundToInt((double)sum[ch] * full));
                KwPut32(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            px += sx;
        }
        py += sy;
    }
}

void AreaHVF(const KwScaleJob &j)
{
    KwRoundNearestScope nearest;
    const int n = j.dx.count, m = j.dy.count;
    const double full = 1.0 / (((double)j.stepX / 16384.0) * ((double)j.stepY / 16384.0));
    int py = j.srcRect.top;
    for (int jr = 0; jr < m; ++jr) {
        const int sy = KwMulQ14(j.dy.Cov(jr), j.stepY);
        int px = j.srcRect.left;
        for (int k = 0; k < n; ++k) {
            const int sx = KwMulQ14(j.dx.Cov(k), j.stepX);
            const bool partial = j.Partial(k, jr);
            const double area = (sx / 16384.0) * (sy / 16384.0);
            if (!partial || area > 0) {
                double sum[4] = {};
                KwForBox(py, sy, j.rowLo, j.rowHi, [&](int i, int wy) {
                    const float *row = (const float *)j.Src(0, i);
                    const double wyf = wy / 16384.0;
                    KwForBox(px, sx, j.colLo, j.colHi, [&](int c, int wx) {
                        const double w = wyf * (wx / 16384.0);
                        for (int ch = 0; ch < 4; ++ch)
                            sum[ch] += w * row[c * 4 + ch];
                    });
                });
                const double scale = partial ? 1.0 / area : full;
                float v[4];
                for (int ch = 0; ch < 4; ++ch)
                    v[ch] = (float)(sum[ch] * scale);
                KwPutF(j.Dst(j.dx.first + k, j.dy.first + jr), v, partial, j.Coverage(k, jr));
            }
            px += sx;
        }
        py += sy;
    }
}

}   // namespace

void KwScaleJobInit(KwScaleJob *job, const tKWSUBPIXELPARAM *param, int pixelSize, BOOL overwrite)
{
    job->dst = param->pDstBits;
    job->dstStride = param->dstStride;
    job->src = param->pSrcBits;
    job->srcStride = param->srcStride;
    job->pixelSize = pixelSize;
    job->overwrite = overwrite;
    AxisInit(&job->dx, param->rcDstClip.left, param->rcDstClip.right);
    AxisInit(&job->dy, param->rcDstClip.top, param->rcDstClip.bottom);
    job->srcRect = param->rcSrcOfDst;
    job->colLo = KwFloor14(job->srcRect.left);
    job->colHi = KwCeil14(job->srcRect.right) - 1;
    job->rowLo = KwFloor14(job->srcRect.top);
    job->rowHi = KwCeil14(job->srcRect.bottom) - 1;
    job->stepX = param->stepX;
    job->stepY = param->stepY;
    job->edgeX = param->edgeStepX;
    job->edgeY = param->edgeStepY;
}

bool KwScaleCopyRows(const KwScaleJob &j, int advanceX, int advanceY)
{
    if (j.pixelSize != 4)
        return false;
    const KwScaleAxis &x = j.dx, &y = j.dy;
    if (x.covFirst != 0x4000 || x.covLast != 0x4000 || y.covFirst != 0x4000 || y.covLast != 0x4000)
        return false;
    if ((j.srcRect.left & 0x3FFF) || (j.srcRect.top & 0x3FFF))
        return false;
    if ((x.count > 1 && advanceX != 0x4000) || (y.count > 1 && advanceY != 0x4000))
        return false;
    const int c = KwFloor14(j.srcRect.left), r = KwFloor14(j.srcRect.top);
    if (c + x.count - 1 > j.colHi || r + y.count - 1 > j.rowHi)
        return false;
    for (int row = 0; row < y.count; ++row)
        memmove(j.Dst(x.first, y.first + row), j.Src(c, r + row), (size_t)x.count * 4);
    return true;
}

HRESULT KwScaleWholePixels(KwSubPixelScaleProc proc, void *dstBits, const SIZE *dstSize, int dstStride,
                           const RECT *dstRect, const void *srcBits, const SIZE *srcSize, int srcStride,
                           const RECT *srcRect, int pixelSize, BOOL area, BOOL overwrite)
{
    RECT dst18 = {}, src18 = {};
    if ((dstRect && !ToFixed(&dst18, *dstRect)) || (srcRect && !ToFixed(&src18, *srcRect)))
        return S_OK;
    tKWSUBPIXELPARAM param;
    if (!KwPrepareSubpixelParam(&param, dstBits, dstSize, dstStride, dstRect ? &dst18 : NULL, srcBits, srcSize,
                                srcStride, srcRect ? &src18 : NULL))
        return S_OK;
    if (param.stepX != 0x4000 || param.stepY != 0x4000)
        return proc(dstBits, dstSize, dstStride, dstRect ? &dst18 : NULL, srcBits, srcSize, srcStride,
                    srcRect ? &src18 : NULL, pixelSize, area, overwrite);

    const int ps = pixelSize == 16 ? 16 : 4;
    const RECT &dc = param.rcDstClip, &sr = param.rcSrcOfDst;
    const int rows = KwCeil14(dc.bottom - dc.top), cols = KwCeil14(dc.right - dc.left);
    BYTE *d = param.pDstBits + (ptrdiff_t)KwFloor14(dc.top) * dstStride + (ptrdiff_t)KwFloor14(dc.left) * ps;
    const BYTE *s = param.pSrcBits + (ptrdiff_t)KwFloor14(sr.top) * srcStride + (ptrdiff_t)KwFloor14(sr.left) * ps;
    for (int r = 0; r < rows; ++r, d += dstStride, s += srcStride)
        memmove(d, s, (size_t)cols * ps);
    return S_OK;
}

KWAPI int WINAPI KwPrepareSubpixelParam(tKWSUBPIXELPARAM *pParam, void *pDstBits, const SIZE *pDstSize,
                                        int dstStride, const RECT *pDstRect, const void *pSrcBits,
                                        const SIZE *pSrcSize, int srcStride, const RECT *pSrcRect)
{
    if (!pParam)
        return 0;
    memset(pParam, 0, sizeof *pParam);
    if (!pDstBits || !pSrcBits || !pDstSize || !pSrcSize || !SizeFits(pDstSize) || !SizeFits(pSrcSize))
        return 0;

    const RECT dstBounds = {0, 0, pDstSize->cx * 0x4000, pDstSize->cy * 0x4000};
    const RECT srcBounds = {0, 0, pSrcSize->cx * 0x4000, pSrcSize->cy * 0x4000};
    const RECT d = pDstRect ? *pDstRect : dstBounds;
    const RECT s = pSrcRect ? *pSrcRect : srcBounds;

    RECT sc;
    Intersect(&sc, s, srcBounds);
    if (Width(sc) < 0x4000 || Height(sc) < 0x4000)
        return 0;
    const LONGLONG wd = Width(d), hd = Height(d);
    if (wd < 0x400 || hd < 0x400)
        return 0;

    // The whole clipped source maps onto the whole, unclipped destination rectangle.
    const LONGLONG stepX = Width(sc) * 16384 / wd, stepY = Height(sc) * 16384 / hd;
    // A step that rounds to 0 or outgrows 32 bits cannot be drawn (and would divide by zero below).
    if (stepX < 1 || stepY < 1 || stepX > LONG_MAX || stepY > LONG_MAX)
        return 0;

    pParam->rcDst = d;
    RECT dc;
    Intersect(&dc, d, dstBounds);
    if (Width(dc) < 0x400 || Height(dc) < 0x400)
        return 0;
    pParam->rcDstClip = dc;

    const RECT covered = {d.left, d.top, ClampLong(d.left + Width(sc) * 16384 / stepX),
                          ClampLong(d.top + Height(sc) * 16384 / stepY)};
    RECT e;
    if (!Intersect(&e, covered, dc))
        return 0;
    const RECT mapped = {ClampLong(sc.left + (((LONGLONG)e.left - d.left) * stepX >> 14)),
                         ClampLong(sc.top + (((LONGLONG)e.top - d.top) * stepY >> 14)),
                         ClampLong(sc.left + (((LONGLONG)e.right - d.left) * stepX >> 14)),
                         ClampLong(sc.top + (((LONGLONG)e.bottom - d.top) * stepY >> 14))};
    RECT srcOfDst;
    // A source area of no size has no pixel to read.
    if (!Intersect(&srcOfDst, mapped, sc))
        return 0;
    pParam->rcSrcOfDst = srcOfDst;
    pParam->rcSrcClip = sc;

    pParam->pDstBits = (BYTE *)pDstBits;
    pParam->dstStride = dstStride;
    pParam->pSrcBits = (const BYTE *)pSrcBits;
    pParam->srcStride = srcStride;

    const LONGLONG wdc = Width(dc), hdc = Height(dc);
    LONGLONG ex = 0, ey = 0;
    if (wdc >= 0x8000)
        ex = (Width(srcOfDst) - 0x4000) * 16384 / (wdc - 0x4000);
    if (hdc >= 0x8000)
        ey = (Height(srcOfDst) - 0x4000) * 16384 / (hdc - 0x4000);
    pParam->edgeStepX = ex > 0 ? (int)ex : 0;
    pParam->edgeStepY = ey > 0 ? (int)ey : 0;
    pParam->stepX = (int)stepX;
    pParam->stepY = (int)stepY;
    return 1;
}

KWAPI HRESULT WINAPI KwDibScale_BilinearSubPixel(void *pDstBits, const SIZE *pDstSize, int dstStride,
                                                 const RECT *pDstRect, const void *pSrcBits, const SIZE *pSrcSize,
                                                 int srcStride, const RECT *pSrcRect, int cbPixel, BOOL bArea,
                                                 BOOL bOverwrite)
{
    tKWSUBPIXELPARAM param;
    if (!KwPrepareSubpixelParam(&param, pDstBits, pDstSize, dstStride, pDstRect, pSrcBits, pSrcSize, srcStride,
                                pSrcRect))
        return S_OK;
    KwScaleJob job;
    KwScaleJobInit(&job, &param, cbPixel == 16 ? 16 : 4, bOverwrite);
    const bool isFloat = job.pixelSize == 16;
    const bool shrinkX = param.stepX > 0x4000, shrinkY = param.stepY > 0x4000;

    if (bArea && shrinkX && shrinkY) {
        if (isFloat)
            AreaHVF(job);
        else if (KwAreaBoundHV(param.stepX, param.stepY) < 536870911.0)
            AreaHV32Sums(job);
        else
            AreaHV32<LONGLONG>(job);
    } else if (bArea && shrinkX) {
        if (isFloat)
            AreaHF(job);
        else if (KwAreaBoundH(param.stepX) < 536870911.0)
            AreaH32<int>(job);
        else
            AreaH32<LONGLONG>(job);
    } else if (bArea && shrinkY) {
        if (isFloat)
            AreaVF(job);
        else if (KwAreaBoundV(param.stepY) < 536870911.0)
            AreaV32<int>(job);
        else
            AreaV32<LONGLONG>(job);
    } else if (isFloat) {
        PlainBilinearF(job);
    } else if (!KwScaleCopyRows(job, param.edgeStepX, param.edgeStepY)) {
        PlainBilinear32(job);
    }
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibScale_Bilinear(void *pDstBits, const SIZE *pDstSize, int dstStride, const RECT *pDstRect,
                                         const void *pSrcBits, const SIZE *pSrcSize, int srcStride,
                                         const RECT *pSrcRect, int cbPixel, BOOL bArea, BOOL bOverwrite)
{
    return KwScaleWholePixels(KwDibScale_BilinearSubPixel, pDstBits, pDstSize, dstStride, pDstRect, pSrcBits,
                              pSrcSize, srcStride, pSrcRect, cbPixel, bArea, bOverwrite);
}

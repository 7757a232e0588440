// Whole-row conversions for the common pairs of pixel types: the same bytes as the record's run readers
// and writers called in fours and then one by one, without the per-pixel calls.
#include "imaging/pixel_internal.h"

#include <emmintrin.h>
#include <string.h>

namespace {

inline DWORD Load32(const BYTE *p)
{
    DWORD d;
    memcpy(&d, p, 4);
    return d;
}

inline void Store32(BYTE *p, DWORD d)
{
    memcpy(p, &d, 4);
}

inline WORD Load16(const BYTE *p)
{
    WORD w;
    memcpy(&w, p, 2);
    return w;
}

} // namespace

void KwRgb24ToRgb32Row(const BYTE *s, BYTE *d, int n)
{
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    int i = 0;
    // Sixteen bytes read for every four pixels: two pixels more must remain in the row.
    for (; i + 6 <= n; i += 4, s += 12, d += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i *)s);
        const __m128i lo = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
        const __m128i hi = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
        _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_unpacklo_epi64(lo, hi), alpha));
    }
    for (; i < n; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

void KwRgba128FToRgb32Row(const BYTE *s, BYTE *d, int n)
{
    // Each channel times 255: 0 unless above 0 (NaN too), 255 from 255 up, otherwise truncated.
    const __m128 scale = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
    const __m128i full = _mm_set1_epi32(255);
    for (int i = 0; i < n; ++i, s += 16, d += 4) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps((const float *)s), scale);
        const __m128i top = _mm_castps_si128(_mm_cmpge_ps(v, scale));
        __m128i c = _mm_or_si128(_mm_and_si128(top, full), _mm_andnot_si128(top, _mm_cvttps_epi32(v)));
        c = _mm_and_si128(c, _mm_castps_si128(_mm_cmpgt_ps(v, zero)));
        c = _mm_packs_epi32(c, c);
        const int px = _mm_cvtsi128_si32(_mm_packus_epi16(c, c));
        memcpy(d, &px, 4);
    }
}

namespace {

// 32 bits to four floats: each byte expanded by 256 (plain reader) or 257 (exact) as the 16-bit form,
// times the float nearest to 1/65535.
template <int kMul>
void Rgb32ToRgba128F(const tKWXCHGFUNCS *, const BYTE *s, BYTE *d, int n)
{
    const __m128 inv = _mm_set1_ps(1.0f / 65535.0f);
    const __m128i zero = _mm_setzero_si128(), mul = _mm_set1_epi32(kMul);
    for (int i = 0; i < n; ++i, s += 4, d += 16) {
        int px;
        memcpy(&px, s, 4);
        const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero), zero);
        // (c * kMul) stays below 2^16, so the 16-bit low product is the whole product.
        const __m128i w = _mm_mullo_epi16(c, mul);
        _mm_storeu_ps((float *)d, _mm_mul_ps(_mm_cvtepi32_ps(w), inv));
    }
}

// Types 28 and 29 both ways: every reader and writer pair of them keeps the four bytes.
void Rgb32ToRgb32(const tKWXCHGFUNCS *, const BYTE *s, BYTE *d, int n)
{
    memmove(d, s, (size_t)n * 4);
}

// 32 to 24 bits: the fourth byte is dropped (the 16-bit forms expand by 256 or 257 and shift back by 8).
void Rgb32ToRgb24(const tKWXCHGFUNCS *, const BYTE *s, BYTE *d, int n)
{
    // Each 64-bit lane of two pixels closes up into six bytes; the two lanes are stored overlapping, the
    // second one's two spare bytes landing on the next pixel, which is written after them.
    const __m128i first = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    const __m128i second = _mm_set_epi32(0xFFFF, (int)0xFF000000u, 0xFFFF, (int)0xFF000000u);
    int i = 0;
    for (; i + 5 <= n; i += 4, s += 16, d += 12) {
        const __m128i v = _mm_loadu_si128((const __m128i *)s);
        const __m128i x = _mm_or_si128(_mm_and_si128(v, first), _mm_and_si128(_mm_srli_epi64(v, 8), second));
        _mm_storel_epi64((__m128i *)d, x);
        _mm_storel_epi64((__m128i *)(d + 6), _mm_srli_si128(x, 8));
    }
    for (; i < n; ++i, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// 32 bits to 5:6:5 and 5:5:5: the top bits of each byte (the 16-bit forms keep them whether the bytes
// were expanded by 256 or by 257).
template <bool k565>
inline DWORD PackWord(DWORD p)
{
    if (k565)
        return ((p >> 3) & 0x1F) | ((p >> 5) & 0x7E0) | ((p >> 8) & 0xF800);
    return ((p >> 3) & 0x1F) | ((p >> 6) & 0x3E0) | ((p >> 9) & 0x7C00);
}

// Four pixels to their words, each in the low half of its lane with the sign of its top bit: blue and
// red by one multiply-add of their bytes' top bits, green added in place, so that the word lies at bit
// 5 (5:6:5) or 6 (5:5:5) of the lane with nothing below it but zeros.
template <bool k565>
inline __m128i WordLanes(__m128i p)
{
    const __m128i rbMask = _mm_set1_epi32(0x00F800F8), gMask = _mm_set1_epi32(k565 ? 0xFC00 : 0xF800);
    const __m128i scale = _mm_set1_epi32((8192 << 16) | (k565 ? 4 : 8));
    const __m128i x = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(p, rbMask), scale), _mm_and_si128(p, gMask));
    return _mm_srai_epi32(_mm_slli_epi32(x, k565 ? 11 : 10), 16);
}

template <bool k565>
void Rgb32ToWord(const tKWXCHGFUNCS *, const BYTE *s, BYTE *d, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16, s += 64, d += 32) {
        // Both sides asked for well ahead, a line a step each, keep the loads up with the arithmetic (a
        // prefetch past the picture's end reads nothing).
        _mm_prefetch((const char *)s + 4096, _MM_HINT_T0);
        _mm_prefetch((const char *)d + 2048, _MM_HINT_T0);
        const __m128i a = WordLanes<k565>(_mm_loadu_si128((const __m128i *)s));
        const __m128i b = WordLanes<k565>(_mm_loadu_si128((const __m128i *)(s + 16)));
        const __m128i c = WordLanes<k565>(_mm_loadu_si128((const __m128i *)(s + 32)));
        const __m128i e = WordLanes<k565>(_mm_loadu_si128((const __m128i *)(s + 48)));
        _mm_storeu_si128((__m128i *)d, _mm_packs_epi32(a, b));
        _mm_storeu_si128((__m128i *)(d + 16), _mm_packs_epi32(c, e));
    }
    for (; i + 4 <= n; i += 4, s += 16, d += 8) {
        const __m128i a = WordLanes<k565>(_mm_loadu_si128((const __m128i *)s));
        _mm_storel_epi64((__m128i *)d, _mm_packs_epi32(a, a));
    }
    for (; i < n; ++i, s += 4, d += 2) {
        const WORD v = (WORD)PackWord<k565>(Load32(s));
        memcpy(d, &v, 2);
    }
}

// 5:6:5 and 5:5:5 to 32 bits: each field at the top of its byte, alpha 255.
template <bool k565>
inline DWORD UnpackWord(DWORD w)
{
    if (k565)
        return ((w << 3) & 0xF8) | ((w << 5) & 0xFC00) | ((w << 8) & 0xF80000) | 0xFF000000u;
    return ((w << 3) & 0xF8) | ((w << 6) & 0xF800) | ((w << 9) & 0xF80000) | 0xFF000000u;
}

template <bool k565>
void WordToRgb32(const tKWXCHGFUNCS *, const BYTE *s, BYTE *d, int n)
{
    const __m128i bMask = _mm_set1_epi16(0xF8), gMask = _mm_set1_epi16((short)(k565 ? 0xFC00 : 0xF800));
    const __m128i rMask = _mm_set1_epi16(0xF8), alpha = _mm_set1_epi16((short)0xFF00);
    int i = 0;
    for (; i + 8 <= n; i += 8, s += 16, d += 32) {
        const __m128i w = _mm_loadu_si128((const __m128i *)s);
        // Low words: green << 8 | blue; high words: alpha << 8 | red.
        const __m128i lo = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w, 3), bMask),
                                        _mm_and_si128(_mm_slli_epi16(w, k565 ? 5 : 6), gMask));
        const __m128i hi = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(w, k565 ? 8 : 7), rMask), alpha);
        _mm_storeu_si128((__m128i *)d, _mm_unpacklo_epi16(lo, hi));
        _mm_storeu_si128((__m128i *)(d + 16), _mm_unpackhi_epi16(lo, hi));
    }
    for (; i < n; ++i, s += 2, d += 4)
        Store32(d, UnpackWord<k565>(Load16(s)));
}

// 8-bit palette to 32 bits: the entry's blue, green and red, alpha 255; no table reads black.
void Pal8ToRgb32(const tKWXCHGFUNCS *x, const BYTE *s, BYTE *d, int n)
{
    if (!x->srcPalette) {
        for (int i = 0; i < n; ++i, d += 4)
            Store32(d, 0xFF000000u);
        return;
    }
    const RGBQUAD *pal = x->srcPalette;
    const __m128i alpha = _mm_set1_epi32((int)0xFF000000u);
    auto entry = [pal](unsigned index) {
        int e;
        memcpy(&e, &pal[index], 4);
        return _mm_cvtsi32_si128(e);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4, s += 4, d += 16) {
        const DWORD q = Load32(s);
        const __m128i lo = _mm_unpacklo_epi32(entry(q & 255), entry((q >> 8) & 255));
        const __m128i hi = _mm_unpacklo_epi32(entry((q >> 16) & 255), entry(q >> 24));
        _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_unpacklo_epi64(lo, hi), alpha));
    }
    for (; i < n; ++i, ++s, d += 4) {
        DWORD e;
        memcpy(&e, &pal[s[0]], 4);
        Store32(d, e | 0xFF000000u);
    }
}

void Pal8ToRgb24(const tKWXCHGFUNCS *x, const BYTE *s, BYTE *d, int n)
{
    for (int i = 0; i < n; ++i, ++s, d += 3) {
        if (x->srcPalette) {
            const RGBQUAD &e = x->srcPalette[s[0]];
            d[0] = e.rgbBlue;
            d[1] = e.rgbGreen;
            d[2] = e.rgbRed;
        } else {
            d[0] = d[1] = d[2] = 0;
        }
    }
}

// 24 and 32 bits to an 8-bit palette: one inverse-map look-up of the top five bits of each channel.
template <int kBytes>
void RgbToPal8(const tKWXCHGFUNCS *x, const BYTE *s, BYTE *d, int n)
{
    const BYTE *map = x->inverseMap;
    if (!map) {
        memset(d, 0, (size_t)n);
        return;
    }
    int i = 0;
    if (kBytes == 4) {
        // Four map indices from one load: the top five bits of red, green and blue side by side.
        const __m128i five = _mm_set1_epi32(0x1F), green = _mm_set1_epi32(0x3E0), red = _mm_set1_epi32(0x7C00);
        for (; i + 4 <= n; i += 4, s += 16) {
            const __m128i p = _mm_loadu_si128((const __m128i *)s);
            const __m128i index = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 3), five), _mm_and_si128(_mm_srli_epi32(p, 6), green)),
                _mm_and_si128(_mm_srli_epi32(p, 9), red));
            int at[4];
            _mm_storeu_si128((__m128i *)at, index);
            d[i] = map[at[0]];
            d[i + 1] = map[at[1]];
            d[i + 2] = map[at[2]];
            d[i + 3] = map[at[3]];
        }
    }
    for (; i < n; ++i, s += kBytes)
        d[i] = map[((unsigned)(s[2] >> 3) << 10) | ((unsigned)(s[1] >> 3) << 5) | (s[0] >> 3)];
}

// Reader pairs (single pixel, run of four) and writer pairs whose results the row functions reproduce.
struct Io {
    KWXCHGPROC one, run4;
};

#define FAST(T) {KwXchg8_ReadPixel_##T, KwXchg8_ReadRun4_##T}
#define PLAIN(T) {KwXchg_ReadPixel_##T, KwXchg_ReadRun4_##T}
#define EXACT(T) {KwXchg_ReadPixelExact_##T, KwXchg_ReadRun4Exact_##T}
#define FAST_W(T) {KwXchg8_WritePixel_##T, KwXchg8_WriteRun4_##T}
#define PLAIN_W(T) {KwXchg_WritePixel_##T, KwXchg_WriteRun4_##T}

struct Entry {
    Io read, write;
    KwXchgRowProc proc;
};

const Entry kEntries[] = {
    {FAST(Rgb32), FAST_W(Rgb32), Rgb32ToRgb32},
    {PLAIN(Rgb32), PLAIN_W(Rgb32), Rgb32ToRgb32},
    {EXACT(Rgb32), PLAIN_W(Rgb32), Rgb32ToRgb32},
    {FAST(Rgb32), FAST_W(Rgb24), Rgb32ToRgb24},
    {PLAIN(Rgb32), PLAIN_W(Rgb24), Rgb32ToRgb24},
    {EXACT(Rgb32), PLAIN_W(Rgb24), Rgb32ToRgb24},
    {PLAIN(Rgb32), PLAIN_W(Rgb565), Rgb32ToWord<true>},
    {EXACT(Rgb32), PLAIN_W(Rgb565), Rgb32ToWord<true>},
    {PLAIN(Rgb32), PLAIN_W(Rgb555), Rgb32ToWord<false>},
    {EXACT(Rgb32), PLAIN_W(Rgb555), Rgb32ToWord<false>},
    {PLAIN(Rgb565), PLAIN_W(Rgb32), WordToRgb32<true>},
    {PLAIN(Rgb555), PLAIN_W(Rgb32), WordToRgb32<false>},
    {PLAIN(Rgb32), PLAIN_W(Rgba128F), Rgb32ToRgba128F<256>},
    {EXACT(Rgb32), PLAIN_W(Rgba128F), Rgb32ToRgba128F<257>},
    {FAST(Pal8), FAST_W(Rgb32), Pal8ToRgb32},
    {PLAIN(Pal8), PLAIN_W(Rgb32), Pal8ToRgb32},
    {FAST(Pal8), FAST_W(Rgb24), Pal8ToRgb24},
    {PLAIN(Pal8), PLAIN_W(Rgb24), Pal8ToRgb24},
    {FAST(Rgb32), FAST_W(Pal8), RgbToPal8<4>},
    {PLAIN(Rgb32), PLAIN_W(Pal8), RgbToPal8<4>},
    {EXACT(Rgb32), PLAIN_W(Pal8), RgbToPal8<4>},
    {FAST(Rgb24), FAST_W(Pal8), RgbToPal8<3>},
    {PLAIN(Rgb24), PLAIN_W(Pal8), RgbToPal8<3>},
    {EXACT(Rgb24), PLAIN_W(Pal8), RgbToPal8<3>},
};

#undef FAST
#undef PLAIN
#undef EXACT
#undef FAST_W
#undef PLAIN_W

// Scaled rows of the 8-bit fast path between 24- and 32-bit pictures: the fast readers' arithmetic
// (bilinear weights that sum to 0x4000, the vertical mix, or the pixel itself for nearest sampling) and
// the fast writers, one pixel at a time without the calls.
struct Px24 {
    static const int kBytes = 3;
    static const bool kAlpha = false;
};

struct Px32 {
    static const int kBytes = 4;
    static const bool kAlpha = true;
};

// A pixel's bytes in the low lane (a 24-bit pixel reads exactly its three bytes; alpha 0 there).
template <class S>
inline int LoadPixel(const BYTE *p)
{
    int v;
    if (S::kBytes == 4) {
        memcpy(&v, p, 4);
    } else {
        WORD lo;
        memcpy(&lo, p, 2);
        v = lo | (p[2] << 16);
    }
    return v;
}

// Two pixels' channels side by side, weighted by w0 and w1: four 32-bit sums.
inline __m128i WeightPair(int a, int b, unsigned w0, unsigned w1)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)), zero);
    return _mm_madd_epi16(_mm_unpacklo_epi16(t, _mm_srli_si128(t, 8)), _mm_set1_epi32((int)((w1 << 16) | w0)));
}

template <class S, class D, bool kInterpolate>
void ScaledRow(const tKWXCHGFUNCS *, const BYTE *row, int below, const int *col, const int *frac,
               const BYTE *vertical, int fy, BYTE *d, int n)
{
    const int opaque = S::kAlpha ? 0 : (int)0xFF000000u;
    for (int i = 0; i < n; ++i, d += D::kBytes) {
        const BYTE *p = row + (ptrdiff_t)col[i] * S::kBytes;
        int out;
        if (!kInterpolate) {
            out = LoadPixel<S>(p) | opaque;
        } else {
            // Neighbours of weight 0 are not read: the last column and row have none past them.
            __m128i sum;
            if (vertical[i]) {
                sum = WeightPair(LoadPixel<S>(p), fy ? LoadPixel<S>(p + below) : 0, 0x4000u - (unsigned)fy,
                                 (unsigned)fy);
            } else {
                const KwXchgWeights w = KwXchgBilinearWeights(frac[i], fy);
                const bool right = frac[i] != 0, lower = fy != 0;
                sum = WeightPair(LoadPixel<S>(p), right ? LoadPixel<S>(p + S::kBytes) : 0, w.w00, w.w01);
                if (lower)
                    sum = _mm_add_epi32(sum, WeightPair(LoadPixel<S>(p + below),
                                                        right ? LoadPixel<S>(p + below + S::kBytes) : 0, w.w10,
                                                        w.w11));
            }
            const __m128i v = _mm_packs_epi32(_mm_srli_epi32(sum, 14), _mm_setzero_si128());
            out = _mm_cvtsi128_si32(_mm_packus_epi16(v, v)) | opaque;
        }
        if (D::kBytes == 4) {
            memcpy(d, &out, 4);
        } else {
            const WORD lo = (WORD)out;
            memcpy(d, &lo, 2);
            d[2] = (BYTE)(out >> 16);
        }
    }
}

template <class S, bool kInterpolate>
KwXchgScaledRowProc ScaledRowFor(const tKWXCHGFUNCS *x)
{
    if (x->writePixel == KwXchg8_WritePixel_Rgb24 && x->writeRun4 == KwXchg8_WriteRun4_Rgb24)
        return ScaledRow<S, Px24, kInterpolate>;
    if (x->writePixel == KwXchg8_WritePixel_Rgb32 && x->writeRun4 == KwXchg8_WriteRun4_Rgb32)
        return ScaledRow<S, Px32, kInterpolate>;
    return nullptr;
}

} // namespace

KwXchgScaledRowProc KwXchgScaledRowConverter(const tKWXCHGFUNCS *x)
{
    if (x->readBilinear == KwXchg8_ReadPixelBilinear_Rgb24 && x->readVertical == KwXchg8_ReadPixelVertical_Rgb24)
        return ScaledRowFor<Px24, true>(x);
    if (x->readBilinear == KwXchg8_ReadPixelBilinear_Rgb32 && x->readVertical == KwXchg8_ReadPixelVertical_Rgb32)
        return ScaledRowFor<Px32, true>(x);
    if (x->readBilinear == KwXchg8_ReadPixel_Rgb24 && x->readVertical == KwXchg8_ReadPixel_Rgb24)
        return ScaledRowFor<Px24, false>(x);
    if (x->readBilinear == KwXchg8_ReadPixel_Rgb32 && x->readVertical == KwXchg8_ReadPixel_Rgb32)
        return ScaledRowFor<Px32, false>(x);
    return nullptr;
}

KwXchgRowProc KwXchgRowConverter(const tKWXCHGFUNCS *x)
{
    for (const Entry &e : kEntries)
        if (x->readPixel == e.read.one && x->readRun4 == e.read.run4 && x->writePixel == e.write.one &&
            x->writeRun4 == e.write.run4)
            return e.proc;
    return nullptr;
}

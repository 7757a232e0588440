// imaging: the integer passes of bicubic resampling over 4-byte pixels, shared by the scaler and the
// resampling copy (not exported). Weights are Q14; a vertical result is 16 bits a channel, which the
// kernel's range keeps far inside. Only the kernel tables differ between the callers.
#pragma once

#include "imaging/imaging.h"

#include <emmintrin.h>

namespace kwcubic {

inline int TruncQ14(int v) { return v / 16384; }

// (sum + 8192) / 16384 truncated toward zero, on four 32-bit lanes: the vertical results keep their sign.
inline __m128i RoundQ14(__m128i sum)
{
    const __m128i t = _mm_add_epi32(sum, _mm_set1_epi32(8192));
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_and_si128(_mm_srai_epi32(t, 31), _mm_set1_epi32(16383))), 14);
}

// Two weights as the 16-bit pair of a multiply-add, lo first.
inline __m128i PairWeights(int lo, int hi)
{
    return _mm_set1_epi32((int)(((unsigned)hi << 16) | (unsigned short)lo));
}

// Four columns of the vertical pass from 16 bytes of each tap row, as two registers of two columns each.
inline void CubicVertical4(const BYTE *r0, const BYTE *r1, const BYTE *r2, const BYTE *r3, __m128i w01, __m128i w23,
                           __m128i *v01, __m128i *v23)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i p0 = _mm_loadu_si128((const __m128i *)r0), p1 = _mm_loadu_si128((const __m128i *)r1);
    const __m128i p2 = _mm_loadu_si128((const __m128i *)r2), p3 = _mm_loadu_si128((const __m128i *)r3);
    // Rows 0 and 1, then 2 and 3, byte by byte; widened, each is a (row, row) pair for the multiply-add.
    const __m128i a01 = _mm_unpacklo_epi8(p0, p1), a23 = _mm_unpacklo_epi8(p2, p3);
    const __m128i b01 = _mm_unpackhi_epi8(p0, p1), b23 = _mm_unpackhi_epi8(p2, p3);
    const __m128i c0 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(a01, zero), w01),
                                     _mm_madd_epi16(_mm_unpacklo_epi8(a23, zero), w23));
    const __m128i c1 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(a01, zero), w01),
                                     _mm_madd_epi16(_mm_unpackhi_epi8(a23, zero), w23));
    const __m128i c2 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(b01, zero), w01),
                                     _mm_madd_epi16(_mm_unpacklo_epi8(b23, zero), w23));
    const __m128i c3 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(b01, zero), w01),
                                     _mm_madd_epi16(_mm_unpackhi_epi8(b23, zero), w23));
    *v01 = _mm_packs_epi32(RoundQ14(c0), RoundQ14(c1));
    *v23 = _mm_packs_epi32(RoundQ14(c2), RoundQ14(c3));
}

inline short CubicVertical1(const BYTE *r0, const BYTE *r1, const BYTE *r2, const BYTE *r3, const int wy[4], int ch)
{
    return (short)TruncQ14(wy[0] * r0[ch] + wy[1] * r1[ch] + wy[2] * r2[ch] + wy[3] * r3[ch] + 8192);
}

// Vertical pass of columns [a, b] into out (column a first), 16-bit per channel.
inline void CubicVertical(const BYTE *const rows[4], const int wy[4], int a, int b, short *out)
{
    const __m128i w01 = PairWeights(wy[0], wy[1]), w23 = PairWeights(wy[2], wy[3]);
    // Local pointers: the stores below could alias the caller's array, which would reload it every step.
    const BYTE *r0 = rows[0] + a * 4, *r1 = rows[1] + a * 4, *r2 = rows[2] + a * 4, *r3 = rows[3] + a * 4;
    int c = a;
    for (; c + 3 <= b; c += 4, out += 16, r0 += 16, r1 += 16, r2 += 16, r3 += 16) {
        __m128i v01, v23;
        CubicVertical4(r0, r1, r2, r3, w01, w23, &v01, &v23);
        _mm_storeu_si128((__m128i *)out, v01);
        _mm_storeu_si128((__m128i *)(out + 8), v23);
    }
    for (; c <= b; ++c, out += 4, r0 += 4, r1 += 4, r2 += 4, r3 += 4)
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = CubicVertical1(r0, r1, r2, r3, wy, ch);
}

// Horizontal pass of one pixel from the paired columns of its first tap (p[0]: taps 0 and 2, p[1]: taps 1
// and 3), not yet clamped: (sum + 8192) / 16384 floored instead of truncated, which differs only below 0,
// where the clamp to 0..255 that follows gives 0 either way.
inline __m128i CubicHorizontalPaired(const __m128i *p, __m128i w02, __m128i w13)
{
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(p[0], w02), _mm_madd_epi16(p[1], w13));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8192)), 14);
}

// The same from the vertical results of the pixel's four source columns at v, paired here.
inline __m128i CubicHorizontal(const short *v, __m128i w02, __m128i w13)
{
    const __m128i a = _mm_loadu_si128((const __m128i *)v), b = _mm_loadu_si128((const __m128i *)(v + 8));
    const __m128i p[2] = {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)};
    return CubicHorizontalPaired(p, w02, w13);
}

}   // namespace kwcubic

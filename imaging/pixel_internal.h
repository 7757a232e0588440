// imaging: the functions behind the slots of the pixel exchange record (not exported).
#pragma once

#include "imaging/imaging.h"

// Pixel layouts of the general path: one member of each reader and writer family per layout.
// Bit1 serves types 16 and 17, Rgb32 types 28 and 29.
#define KWXCHG_LAYOUTS(X) \
    X(Bit1) X(Gray2) X(Gray4) X(Gray8) X(Gray16) X(Gray32) X(Pal4) X(Pal8) \
    X(Rgb555) X(Rgb565) X(Rgb24) X(Rgb32) X(Rgb101010) X(Rgba64) X(Rgba128F)

// Layouts with an exact (x 257) member.
#define KWXCHG_EXACT_LAYOUTS(X) X(Gray8) X(Rgb24) X(Rgb32)

// Layouts of the 8-bit fast path.
#define KWXCHG_FAST_LAYOUTS(X) X(Pal8) X(Rgb24) X(Rgb32)

#define KWXCHG_DECLARE_IO(T) \
    void WINAPI KwXchg_ReadPixel_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg_ReadPixelVertical_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg_ReadPixelBilinear_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg_ReadBlock2x2_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg_ReadRun4_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg_WritePixel_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg_WriteRun4_##T(tKWXCHGFUNCS *pX);
KWXCHG_LAYOUTS(KWXCHG_DECLARE_IO)
#undef KWXCHG_DECLARE_IO

#define KWXCHG_DECLARE_EXACT(T) \
    void WINAPI KwXchg_ReadPixelExact_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg_ReadRun4Exact_##T(tKWXCHGFUNCS *pX);
KWXCHG_EXACT_LAYOUTS(KWXCHG_DECLARE_EXACT)
#undef KWXCHG_DECLARE_EXACT

#define KWXCHG_DECLARE_FAST(T) \
    void WINAPI KwXchg8_ReadPixel_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg8_ReadRun4_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg8_WritePixel_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg8_WriteRun4_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg8_ReadPixelVertical_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg8_ReadPixelBilinear_##T(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg8_ReadBlock2x2_##T(tKWXCHGFUNCS *pX);
KWXCHG_FAST_LAYOUTS(KWXCHG_DECLARE_FAST)
#undef KWXCHG_DECLARE_FAST
void WINAPI KwXchg8_ReadArea_Rgb24(tKWXCHGFUNCS *pX);

// Operation numbers with functions of their own (9 and 10 use 0; 16 and 18 do nothing; the four-pixel
// forms of 15 and 17 do nothing).
#define KWXCHG_OPS(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(11) X(12) X(13) X(14) X(15) X(17) X(19)
#define KWXCHG_OPS_RUN4(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(11) X(12) X(13) X(14) X(19)

#define KWXCHG_DECLARE_OP(n) \
    void WINAPI KwXchg_Op##n(tKWXCHGFUNCS *pX); \
    void WINAPI KwXchg8_Op##n(tKWXCHGFUNCS *pX);
KWXCHG_OPS(KWXCHG_DECLARE_OP)
#undef KWXCHG_DECLARE_OP
#define KWXCHG_DECLARE_OP_RUN4(n) \
    void WINAPI KwXchg_Op##n##Run4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB); \
    void WINAPI KwXchg8_Op##n##Run4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB);
KWXCHG_OPS_RUN4(KWXCHG_DECLARE_OP_RUN4)
#undef KWXCHG_DECLARE_OP_RUN4

// Operation 3 on the fast path: KwXchg8_Op3 rounds toward zero (normal row 3), the Nibble form keeps
// 4 bits of precision (normal row 2), the Down form rounds down (alternative rows 2 and 3).
void WINAPI KwXchg8_Op3Nibble(tKWXCHGFUNCS *pX);
void WINAPI KwXchg8_Op3NibbleRun4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB);
void WINAPI KwXchg8_Op3Down(tKWXCHGFUNCS *pX);
void WINAPI KwXchg8_Op3DownRun4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB);

// Operations 16 and 18 (and the four-pixel forms of 15 and 17): return at once.
void WINAPI KwXchg_OpNothing(tKWXCHGFUNCS *pX);
void WINAPI KwXchg_OpNothingRun4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB);

// Colour keying of operations 4 and 5.
void WINAPI KwXchg_KeyMask(tKWXCHGFUNCS *pX);
void WINAPI KwXchg8_KeyMask(tKWXCHGFUNCS *pX);
void WINAPI KwXchg_KeyBlock2x2(tKWXCHGFUNCS *pX);
void WINAPI KwXchg8_KeyBlock2x2(tKWXCHGFUNCS *pX);

// Key distance |dB| + |dG| + |dR| of a pixel (blue, green, red first) against a key colour: 16-bit
// channels and bytes. A pixel is outside the key when its distance exceeds the tolerance.
unsigned KwColorDistance48(const WORD *pixel, const WORD *key);
unsigned KwColorDistance24(const BYTE *pixel, const BYTE *key);

// Bilinear weights of a Q14 position inside a 2x2 block. w11 is rounded down and the other three are
// taken so that the four sum to exactly 0x4000: a uniform block reads back as its own value.
struct KwXchgWeights {
    unsigned w00, w01, w10, w11;
};
inline KwXchgWeights KwXchgBilinearWeights(int fracX, int fracY)
{
    const unsigned fx = (unsigned)fracX, fy = (unsigned)fracY;
    KwXchgWeights w;
    w.w11 = (fx * fy) >> 14;
    w.w01 = fx - w.w11;
    w.w10 = fy - w.w11;
    w.w00 = 0x4000u - fx - fy + w.w11;
    return w;
}

// A row of n whole pixels converted at once, with the same bytes as the record's run-of-four reader and
// writer over the first pixels in fours and its single-pixel pair over the rest.
typedef void (*KwXchgRowProc)(const tKWXCHGFUNCS *x, const BYTE *src, BYTE *dst, int n);
// The row conversion of a filled record's readers and writers, or null when the pair has none.
KwXchgRowProc KwXchgRowConverter(const tKWXCHGFUNCS *x);
// 24-bit pixels to 32-bit ones with alpha 255, whatever the copy's flags.
void KwRgb24ToRgb32Row(const BYTE *src, BYTE *dst, int n);
// Four floats to 32 bits: each channel times 255, truncated and held to 0..255 (NaN as 0).
void KwRgba128FToRgb32Row(const BYTE *src, BYTE *dst, int n);
// A scaled row of the fast path: pixel i reads source column col[i] of row (below: bytes to the row
// under it) with fraction frac[i], through the vertical mix where vertical[i] is set, with the record's
// reader arithmetic, and is written as its writer would. Null when the pair has none.
typedef void (*KwXchgScaledRowProc)(const tKWXCHGFUNCS *x, const BYTE *row, int below, const int *col,
                                    const int *frac, const BYTE *vertical, int fy, BYTE *dst, int n);
KwXchgScaledRowProc KwXchgScaledRowConverter(const tKWXCHGFUNCS *x);

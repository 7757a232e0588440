// Readers and writers of the 8-bit fast path (types 24, 27, 28 and 29): pixels stay four bytes
// (blue, green, red, alpha) at the start of each slot, with no widening to 16 bits and back.
#include "imaging/pixel_internal.h"

#include <string.h>

namespace {

struct F8Pal8 {
    static const int kBytes = 1;
    static const bool kAlpha = false;
    static void Decode(const tKWXCHGFUNCS *x, const BYTE *p, KWRGBA &c)
    {
        // A missing colour table reads as black, as on the general path; the entry's fourth byte is
        // never alpha.
        if (x->srcPalette) {
            const RGBQUAD &e = x->srcPalette[p[0]];
            c.blue = e.rgbBlue;
            c.green = e.rgbGreen;
            c.red = e.rgbRed;
        } else {
            c.blue = c.green = c.red = 0;
        }
        c.alpha = 255;
    }
    static void Encode(const tKWXCHGFUNCS *x, BYTE *p, const KWRGBA &c)
    {
        p[0] = x->inverseMap
                   ? x->inverseMap[((unsigned)(c.red >> 3) << 10) | ((unsigned)(c.green >> 3) << 5) | (c.blue >> 3)]
                   : 0;
    }
};

struct F8Rgb24 {
    static const int kBytes = 3;
    static const bool kAlpha = false;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, KWRGBA &c)
    {
        c.blue = p[0];
        c.green = p[1];
        c.red = p[2];
        c.alpha = 255;
    }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, const KWRGBA &c)
    {
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
    }
};

// Types 28 and 29: the fourth byte is alpha for both and moves with the other three as one word.
struct F8Rgb32 {
    static const int kBytes = 4;
    static const bool kAlpha = true;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, KWRGBA &c) { memcpy(&c, p, 4); }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, const KWRGBA &c) { memcpy(p, &c, 4); }
};

inline const BYTE *Bytes(const KWRGBA &c)
{
    return &c.blue;
}

inline BYTE *Bytes(KWRGBA &c)
{
    return &c.blue;
}

template <class L>
void ReadPixel(tKWXCHGFUNCS *x)
{
    L::Decode(x, x->src, x->pixel[0].c8);
    x->src += L::kBytes;
}

template <class L>
void ReadRun4(tKWXCHGFUNCS *x)
{
    const BYTE *p = x->src;
    for (int i = 0; i < 4; ++i, p += L::kBytes)
        L::Decode(x, p, x->pixel[i].c8);
    x->src = p;
}

template <class L>
void WritePixel(tKWXCHGFUNCS *x)
{
    L::Encode(x, x->dst, x->pixel[0].c8);
    x->dst += L::kBytes;
}

template <class L>
void WriteRun4(tKWXCHGFUNCS *x)
{
    BYTE *p = x->dst;
    for (int i = 0; i < 4; ++i, p += L::kBytes)
        L::Encode(x, p, x->pixel[i].c8);
    x->dst = p;
}

// Neighbours whose weight is zero are not read, so a fraction of 0 never touches the pixel past the
// end of a row or the row below the last one.
template <class L>
void ReadVertical(tKWXCHGFUNCS *x)
{
    const unsigned fy = (unsigned)x->fracY;
    KWRGBA top, bottom = {0, 0, 0, 0};
    L::Decode(x, x->src, top);
    if (fy)
        L::Decode(x, x->src + x->srcRowOffset, bottom);
    BYTE *out = Bytes(x->pixel[0].c8);
    for (int c = 0; c < 4; ++c)
        out[c] = (BYTE)((Bytes(top)[c] * (0x4000u - fy) + Bytes(bottom)[c] * fy) >> 14);
    if (!L::kAlpha)
        out[3] = 255;
}

// The weights are the general path's (they sum to exactly 0x4000), so both paths agree on flat areas.
template <class L>
void ReadBilinear(tKWXCHGFUNCS *x)
{
    const KwXchgWeights w = KwXchgBilinearWeights(x->fracX, x->fracY);
    const bool right = x->fracX != 0, below = x->fracY != 0;
    const BYTE *p00 = x->src;
    const BYTE *pos[4] = {p00, p00 + L::kBytes, p00 + x->srcRowOffset, p00 + x->srcRowOffset + L::kBytes};
    const bool used[4] = {true, right, below, right && below};
    const unsigned weight[4] = {w.w00, w.w01, w.w10, w.w11};
    unsigned sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        if (!used[k])
            continue;
        KWRGBA v;
        L::Decode(x, pos[k], v);
        for (int c = 0; c < 4; ++c)
            sum[c] += Bytes(v)[c] * weight[k];
    }
    BYTE *out = Bytes(x->pixel[0].c8);
    for (int c = 0; c < 4; ++c)
        out[c] = (BYTE)(sum[c] >> 14);
    if (!L::kAlpha)
        out[3] = 255;
}

template <class L>
void ReadBlock2x2(tKWXCHGFUNCS *x)
{
    const BYTE *p00 = x->src;
    L::Decode(x, p00, x->pixel[0].c8);
    L::Decode(x, p00 + L::kBytes, x->pixel[1].c8);
    L::Decode(x, p00 + x->srcRowOffset, x->pixel[2].c8);
    L::Decode(x, p00 + x->srcRowOffset + L::kBytes, x->pixel[3].c8);
}

// Whole pixels of a Q14 area: first = position rounded up, end = position + extent rounded down.
inline long long CeilPixel(long long q14)
{
    return (q14 + 0x3FFF) >> 14;
}

inline long long FloorPixel(long long q14)
{
    return q14 >> 14;
}

} // namespace

#define KWXCHG_DEFINE_FAST(T) \
    void WINAPI KwXchg8_ReadPixel_##T(tKWXCHGFUNCS *pX) { ReadPixel<F8##T>(pX); } \
    void WINAPI KwXchg8_ReadRun4_##T(tKWXCHGFUNCS *pX) { ReadRun4<F8##T>(pX); } \
    void WINAPI KwXchg8_WritePixel_##T(tKWXCHGFUNCS *pX) { WritePixel<F8##T>(pX); } \
    void WINAPI KwXchg8_WriteRun4_##T(tKWXCHGFUNCS *pX) { WriteRun4<F8##T>(pX); } \
    void WINAPI KwXchg8_ReadPixelVertical_##T(tKWXCHGFUNCS *pX) { ReadVertical<F8##T>(pX); } \
    void WINAPI KwXchg8_ReadPixelBilinear_##T(tKWXCHGFUNCS *pX) { ReadBilinear<F8##T>(pX); } \
    void WINAPI KwXchg8_ReadBlock2x2_##T(tKWXCHGFUNCS *pX) { ReadBlock2x2<F8##T>(pX); }
KWXCHG_FAST_LAYOUTS(KWXCHG_DEFINE_FAST)
#undef KWXCHG_DEFINE_FAST

// Average of the 24-bit pixels lying wholly inside an area measured from src; srcRowOffset counts
// pixels here. Alpha is 0; an area that holds no whole pixel gives all zero.
void WINAPI KwXchg8_ReadArea_Rgb24(tKWXCHGFUNCS *pX)
{
    KWRGBA &out = pX->pixel[0].c8;
    out.blue = out.green = out.red = out.alpha = 0;
    const long long x0 = CeilPixel(pX->fracX), x1 = FloorPixel((long long)pX->fracX + pX->areaWidth);
    const long long y0 = CeilPixel(pX->fracY), y1 = FloorPixel((long long)pX->fracY + pX->areaHeight);
    if (y0 >= y1 || x0 >= x1)
        return;
    unsigned long long sum[3] = {0, 0, 0};
    unsigned long long count = 0;
    for (long long y = y0; y < y1; ++y) {
        const BYTE *row = pX->src + 3 * (y * pX->srcRowOffset + x0);
        for (long long i = x0; i < x1; ++i, row += 3) {
            sum[0] += row[0];
            sum[1] += row[1];
            sum[2] += row[2];
            ++count;
        }
    }
    out.blue = (BYTE)(sum[0] / count);
    out.green = (BYTE)(sum[1] / count);
    out.red = (BYTE)(sum[2] / count);
}

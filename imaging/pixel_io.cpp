// Pixel readers and writers of the general path: every pixel type to and from four 16-bit channels.
#include "imaging/pixel_internal.h"

#include <string.h>

namespace {

// Each table spreads a grey code evenly over the full 16-bit range: the index times 65535, 21845
// or 4369, so the top code reads as 65535. kGrey2 also expands the two alpha bits of the
// 10-10-10-2 layout.
const WORD kGrey1[2] = {0, 65535};
const WORD kGrey2[4] = {0, 21845, 43690, 65535};
const WORD kGrey4[16] = {0,     4369,  8738,  13107, 17476, 21845, 26214, 30583,
                         34952, 39321, 43690, 48059, 52428, 56797, 61166, 65535};

// IEEE division is correctly rounded, so this is the float nearest to 1/65535.
const float kInv65535 = 1.0f / 65535.0f;

// Sub-byte pixels are packed most significant bits first; bit counts from the top of the byte.
template <int Bits>
inline unsigned Fetch(const BYTE *p, int bit)
{
    // For 2-bit pixels at bit 4 the shift is 8 - 2 - 4 = 2: the byte 0x1B gives 6, and the mask 3
    // leaves pixel value 2.
    return (p[0] >> (8 - Bits - bit)) & ((1u << Bits) - 1);
}

// Read-modify-write, since the other pixels packed in the byte must survive.
template <int Bits>
inline void Store(BYTE *p, int bit, unsigned v)
{
    const int shift = 8 - Bits - bit;
    const unsigned mask = ((1u << Bits) - 1) << shift;
    // The value is masked as well as shifted, so one too wide for the field loses its high bits
    // instead of spilling into a neighbouring pixel.
    p[0] = (BYTE)((p[0] & ~mask) | ((v << shift) & mask));
}

// Moves a cursor one pixel on. P is deduced, so the same code serves const source and writable
// destination pointers. Pixel sizes below 8 divide a byte evenly, so the bit count lands exactly
// on 8 before it wraps; layouts of whole bytes leave the bit count untouched.
template <int Bits, class P>
inline void Step(P *&p, int &bit)
{
    if (Bits < 8) {
        bit += Bits;
        if (bit >= 8) {
            bit = 0;
            ++p;
        }
    } else {
        p += Bits / 8;
    }
}

// Copied through memcpy because a pixel may start at an address that is not aligned for its type.
// The same holds for the two loaders below.
inline WORD Load16(const BYTE *p)
{
    WORD w;
    memcpy(&w, p, sizeof w);
    return w;
}

inline DWORD Load32(const BYTE *p)
{
    DWORD d;
    memcpy(&d, p, sizeof d);
    return d;
}

inline float LoadFloat(const BYTE *p)
{
    float f;
    memcpy(&f, p, sizeof f);
    return f;
}

// f x 65535 held to 0 ... 65535; NaN counts as 0. The double product of a float is exact.
inline double ClampScaled(float f)
{
    const double v = (double)f * 65535.0;
    // Written as a negated test on purpose: any comparison with NaN is false, so NaN lands here
    // together with zero and negative values.
    if (!(v > 0.0))
        return 0.0;
    // The cap comes before the conversion to WORD, which is undefined for a value out of range,
    // such as infinity.
    return v >= 65535.0 ? 65535.0 : v;
}

inline WORD FloatToWord(float f)
{
    // The conversion drops the fraction: 0.5 becomes 32767.5 and is stored as 32767.
    return (WORD)ClampScaled(f);
}

inline void PaletteEntry(const tKWXCHGFUNCS *x, unsigned index, WORD c[4])
{
    // A missing colour table reads as black rather than faulting.
    RGBQUAD e = {0, 0, 0, 0};
    // The index is not checked against the table's length, so a table must cover every index its
    // pixels use: up to 15 for 4-bit and 255 for 8-bit pixels.
    if (x->srcPalette)
        e = x->srcPalette[index];
    // The bytes go to the high half of the channel, so 255 reads as 65280. The entry's reserved
    // byte is ignored and the pixel is opaque.
    c[0] = (WORD)(e.rgbBlue << 8);
    c[1] = (WORD)(e.rgbGreen << 8);
    c[2] = (WORD)(e.rgbRed << 8);
    c[3] = 65535;
}

inline BYTE InverseIndex(const tKWXCHGFUNCS *x, const WORD c[4])
{
    if (!x->inverseMap)
        return 0;
    // The map is indexed by the top five bits of red, green and blue, red highest, so it needs
    // 32768 entries. Full red alone looks up 31 << 10 = 31744. With no map every colour becomes
    // index 0.
    return x->inverseMap[((unsigned)(c[2] >> 11) << 10) | ((unsigned)(c[1] >> 11) << 5) | (c[0] >> 11)];
}

inline void Grey(WORD c[4], WORD g)
{
    c[0] = c[1] = c[2] = g;
    c[3] = 65535;
}

// At most 3 x 65535 = 196605. The grey encoders divide this sum directly by three times their
// step, so the mean is rounded only once and the largest quotient still fits the pixel.
inline unsigned Sum3(const WORD c[4])
{
    return (unsigned)c[0] + c[1] + c[2];
}

// Layouts. Each has its bits per pixel, a plain decoder and an encoder. Interpolation works on Raw
// values multiplied by kMul (the 8-bit layouts interpolate bytes and expand x 257 at the end); Gray32
// interpolates in floating point (kFloat).
struct LayoutBase {
    // Layouts override these by redeclaring them, and the templates test them at compile time. A
    // kMul other than 1 promises a Raw member, kFloat promises RawF.
    static const unsigned kMul = 1;
    static const bool kFloat = false;
};

struct LBit1 : LayoutBase {
    static const int kBits = 1;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int bit, WORD c[4]) { Grey(c, kGrey1[Fetch<1>(p, bit)]); }
    // 98304 is 3 x 32768: the pixel turns white once the channel mean reaches half scale.
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int bit, const WORD c[4]) { Store<1>(p, bit, Sum3(c) >= 98304); }
};

struct LGray2 : LayoutBase {
    static const int kBits = 2;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int bit, WORD c[4]) { Grey(c, kGrey2[Fetch<2>(p, bit)]); }
    // 49152 is 3 x 16384, which leaves the top two bits of the mean. Decoded greys come back
    // unchanged: 3 x 43690 = 131070 gives 2.
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int bit, const WORD c[4]) { Store<2>(p, bit, Sum3(c) / 49152); }
};

struct LGray4 : LayoutBase {
    static const int kBits = 4;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int bit, WORD c[4]) { Grey(c, kGrey4[Fetch<4>(p, bit)]); }
    // 12288 is 3 x 4096; full white gives 196605 / 12288 = 15, never 16.
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int bit, const WORD c[4]) { Store<4>(p, bit, Sum3(c) / 12288); }
};

struct LGray8 : LayoutBase {
    static const int kBits = 8;
    static const unsigned kMul = 257;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4]) { Grey(c, (WORD)(p[0] << 8)); }
    // Plain bytes for interpolation; the x 257 is applied after mixing, so 255 ends as 65535 and
    // not as Decode's 65280.
    static void Raw(const tKWXCHGFUNCS *, const BYTE *p, int, unsigned c[4])
    {
        c[0] = c[1] = c[2] = p[0];
        c[3] = 255;
    }
    // 768 is 3 x 256, so a grey byte survives both decodings: 255 read as 65280 or as 65535 is
    // written back as 255.
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4]) { p[0] = (BYTE)(Sum3(c) / 768); }
};

struct LGray16 : LayoutBase {
    static const int kBits = 16;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4]) { Grey(c, Load16(p)); }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        const WORD w = (WORD)(Sum3(c) / 3);
        memcpy(p, &w, sizeof w);
    }
};

struct LGray32 : LayoutBase {
    static const int kBits = 32;
    static const bool kFloat = true;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4]) { Grey(c, FloatToWord(LoadFloat(p))); }
    // Keeps the fraction that Decode would cut off, so that mixing truncates only once, at the
    // end.
    static void RawF(const tKWXCHGFUNCS *, const BYTE *p, int, double c[4])
    {
        c[0] = c[1] = c[2] = ClampScaled(LoadFloat(p));
        c[3] = 65535.0;
    }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        const float f = (float)(Sum3(c) / 3) * kInv65535;
        memcpy(p, &f, sizeof f);
    }
};

struct LPal4 : LayoutBase {
    static const int kBits = 4;
    static void Decode(const tKWXCHGFUNCS *x, const BYTE *p, int bit, WORD c[4]) { PaletteEntry(x, Fetch<4>(p, bit), c); }
    // Store keeps only the low four bits of the map entry, so the map has to hold indexes of 0 to
    // 15 for this layout.
    static void Encode(const tKWXCHGFUNCS *x, BYTE *p, int bit, const WORD c[4]) { Store<4>(p, bit, InverseIndex(x, c)); }
};

struct LPal8 : LayoutBase {
    static const int kBits = 8;
    static void Decode(const tKWXCHGFUNCS *x, const BYTE *p, int, WORD c[4]) { PaletteEntry(x, p[0], c); }
    static void Encode(const tKWXCHGFUNCS *x, BYTE *p, int, const WORD c[4]) { p[0] = InverseIndex(x, c); }
};

struct LRgb555 : LayoutBase {
    static const int kBits = 16;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4])
    {
        // Blue sits in the low five bits. Channels are shifted up without filling the low bits, so
        // a full 31 reads as 63488. The top bit of the word is ignored here and written as 0 by
        // Encode.
        const unsigned w = Load16(p);
        c[0] = (WORD)((w & 0x1F) << 11);
        c[1] = (WORD)(((w >> 5) & 0x1F) << 11);
        c[2] = (WORD)(((w >> 10) & 0x1F) << 11);
        c[3] = 65535;
    }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        const WORD w = (WORD)(((c[2] >> 11) << 10) | ((c[1] >> 11) << 5) | (c[0] >> 11));
        memcpy(p, &w, sizeof w);
    }
};

struct LRgb565 : LayoutBase {
    static const int kBits = 16;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4])
    {
        const unsigned w = Load16(p);
        c[0] = (WORD)((w & 0x1F) << 11);
        // Green has six bits here, so it moves up by 10 and its full value is 64512.
        c[1] = (WORD)(((w >> 5) & 0x3F) << 10);
        // Red already occupies the top five bits and needs no shift.
        c[2] = (WORD)(w & 0xF800);
        c[3] = 65535;
    }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        const WORD w = (WORD)(((c[2] >> 11) << 11) | ((c[1] >> 10) << 5) | (c[0] >> 11));
        memcpy(p, &w, sizeof w);
    }
};

struct LRgb24 : LayoutBase {
    static const int kBits = 24;
    static const unsigned kMul = 257;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4])
    {
        c[0] = (WORD)(p[0] << 8);
        c[1] = (WORD)(p[1] << 8);
        c[2] = (WORD)(p[2] << 8);
        c[3] = 65535;
    }
    static void Raw(const tKWXCHGFUNCS *, const BYTE *p, int, unsigned c[4])
    {
        c[0] = p[0];
        c[1] = p[1];
        c[2] = p[2];
        c[3] = 255;
    }
    // Keeps the high byte of each channel, which restores the original byte after either decoding.
    // Alpha is dropped.
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        p[0] = (BYTE)(c[0] >> 8);
        p[1] = (BYTE)(c[1] >> 8);
        p[2] = (BYTE)(c[2] >> 8);
    }
};

// Types 28 and 29: the fourth byte is alpha for both.
struct LRgb32 : LayoutBase {
    static const int kBits = 32;
    static const unsigned kMul = 257;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4])
    {
        // Alpha is taken from the pixel as it stands and is not forced to opaque.
        for (int i = 0; i < 4; ++i)
            c[i] = (WORD)(p[i] << 8);
    }
    static void Raw(const tKWXCHGFUNCS *, const BYTE *p, int, unsigned c[4])
    {
        for (int i = 0; i < 4; ++i)
            c[i] = p[i];
    }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (BYTE)(c[i] >> 8);
    }
};

struct LRgb101010 : LayoutBase {
    static const int kBits = 32;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4])
    {
        const DWORD w = Load32(p);
        c[0] = (WORD)((w & 0x3FF) << 6);
        c[1] = (WORD)(((w >> 10) & 0x3FF) << 6);
        c[2] = (WORD)(((w >> 20) & 0x3FF) << 6);
        // Two bits of alpha go through the table, so 3 reads as a full 65535, while a full colour
        // channel of 1023 reads as 65472.
        c[3] = kGrey2[w >> 30];
    }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        // The casts come before the shifts because alpha 3 << 30 does not fit a signed int.
        const DWORD w = (DWORD)(c[0] >> 6) | ((DWORD)(c[1] >> 6) << 10) | ((DWORD)(c[2] >> 6) << 20) |
                        ((DWORD)(c[3] >> 14) << 30);
        memcpy(p, &w, sizeof w);
    }
};

struct LRgba64 : LayoutBase {
    static const int kBits = 64;
    // The stored pixel has the same channel order and width as the slot, so it is copied
    // unchanged.
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4]) { memcpy(c, p, 8); }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4]) { memcpy(p, c, 8); }
};

struct LRgba128F : LayoutBase {
    static const int kBits = 128;
    static void Decode(const tKWXCHGFUNCS *, const BYTE *p, int, WORD c[4])
    {
        // Alpha is held to the range like the colours, so values below 0 or above 1 are not kept
        // through a copy.
        for (int i = 0; i < 4; ++i)
            c[i] = FloatToWord(LoadFloat(p + 4 * i));
    }
    static void Encode(const tKWXCHGFUNCS *, BYTE *p, int, const WORD c[4])
    {
        for (int i = 0; i < 4; ++i) {
            const float f = (float)c[i] * kInv65535;
            memcpy(p + 4 * i, &f, sizeof f);
        }
    }
};

template <class L>
inline void GetRaw(const tKWXCHGFUNCS *x, const BYTE *p, int bit, unsigned c[4])
{
    // The test must be if constexpr: layouts with kMul 1 have no Raw, and an ordinary if would
    // still compile the call.
    if constexpr (L::kMul != 1) {
        L::Raw(x, p, bit, c);
    } else {
        WORD w[4];
        L::Decode(x, p, bit, w);
        for (int i = 0; i < 4; ++i)
            c[i] = w[i];
    }
}

// The exact decoding: the 8-bit layouts expand x 257, every other layout decodes as usual.
template <class L>
inline void DecodeExact(const tKWXCHGFUNCS *x, const BYTE *p, int bit, WORD c[4])
{
    if constexpr (L::kMul != 1) {
        unsigned r[4];
        L::Raw(x, p, bit, r);
        // 128 becomes 32896 here, where the plain decoding gives 32768.
        for (int i = 0; i < 4; ++i)
            c[i] = (WORD)(r[i] * L::kMul);
    } else {
        L::Decode(x, p, bit, c);
    }
}

// Decodes into slot 0 and moves the source cursor on, so repeated calls walk along a row.
// WritePixel does the same from slot 0 with the separate destination cursor.
template <class L>
void ReadPixel(tKWXCHGFUNCS *x)
{
    L::Decode(x, x->src, x->srcBit, x->pixel[0].w);
    Step<L::kBits>(x->src, x->srcBit);
}

template <class L>
void ReadPixelExact(tKWXCHGFUNCS *x)
{
    DecodeExact<L>(x, x->src, x->srcBit, x->pixel[0].w);
    Step<L::kBits>(x->src, x->srcBit);
}

// Advances exactly as four single reads would, but fills slots 0 to 3 in source order; WriteRun4
// empties them in the same order.
template <class L>
void ReadRun4(tKWXCHGFUNCS *x)
{
    for (int i = 0; i < 4; ++i) {
        L::Decode(x, x->src, x->srcBit, x->pixel[i].w);
        Step<L::kBits>(x->src, x->srcBit);
    }
}

template <class L>
void ReadRun4Exact(tKWXCHGFUNCS *x)
{
    for (int i = 0; i < 4; ++i) {
        DecodeExact<L>(x, x->src, x->srcBit, x->pixel[i].w);
        Step<L::kBits>(x->src, x->srcBit);
    }
}

template <class L>
void WritePixel(tKWXCHGFUNCS *x)
{
    L::Encode(x, x->dst, x->dstBit, x->pixel[0].w);
    Step<L::kBits>(x->dst, x->dstBit);
}

template <class L>
void WriteRun4(tKWXCHGFUNCS *x)
{
    for (int i = 0; i < 4; ++i) {
        L::Encode(x, x->dst, x->dstBit, x->pixel[i].w);
        Step<L::kBits>(x->dst, x->dstBit);
    }
}

// Neighbours whose weight is zero are not read, so a fraction of 0 never touches the pixel past the
// end of a row or the row below the last one.
template <class L>
void ReadVertical(tKWXCHGFUNCS *x)
{
    // Works from the cursor without moving it, so the caller positions src and srcBit for each
    // pixel. fracY must lie within 0 to 0x4000, or the upper row's weight wraps around.
    const BYTE *top = x->src;
    const int bit = x->srcBit;
    const unsigned fy = (unsigned)x->fracY;
    WORD *out = x->pixel[0].w;
    if constexpr (L::kFloat) {
        double a[4], b[4] = {0, 0, 0, 0};
        L::RawF(x, top, bit, a);
        if (fy)
            L::RawF(x, top + x->srcRowOffset, bit, b);
        for (int i = 0; i < 4; ++i)
            out[i] = (WORD)((a[i] * (double)(0x4000u - fy) + b[i] * (double)fy) / 16384.0);
    } else {
        unsigned a[4], b[4] = {0, 0, 0, 0};
        GetRaw<L>(x, top, bit, a);
        if (fy)
            GetRaw<L>(x, top + x->srcRowOffset, bit, b);
        for (int i = 0; i < 4; ++i) {
            // With bytes 100 and 200 and fy = 0x1000, s is 100 x 12288 + 200 x 4096 = 2048000.
            // Multiplying by 257 before the shift keeps the mix's fraction and gives 32125, which
            // is 125 x 257.
            const unsigned long long s = (unsigned long long)a[i] * (0x4000u - fy) + (unsigned long long)b[i] * fy;
            out[i] = (WORD)((s * L::kMul) >> 14);
        }
    }
}

template <class L>
void ReadBilinear(tKWXCHGFUNCS *x)
{
    // As in ReadVertical, the record's cursor stays where it is; only the local copy p01 is
    // stepped.
    const KwXchgWeights w = KwXchgBilinearWeights(x->fracX, x->fracY);
    const bool right = x->fracX != 0, below = x->fracY != 0;
    const BYTE *p00 = x->src;
    int bit00 = x->srcBit;
    const BYTE *p01 = p00;
    int bit01 = bit00;
    // For packed pixels the right neighbour may share the byte or start the next one, so its bit
    // position is kept separately.
    Step<L::kBits>(p01, bit01);
    const unsigned weight[4] = {w.w00, w.w01, w.w10, w.w11};
    // The order is upper left, upper right, lower left, lower right, the same in weight, pos and
    // bits. The corner pixel is needed only when both fractions are non-zero.
    const bool used[4] = {true, right, below, right && below};
    const BYTE *pos[4] = {p00, p01, p00 + x->srcRowOffset, p01 + x->srcRowOffset};
    const int bits[4] = {bit00, bit01, bit00, bit01};
    WORD *out = x->pixel[0].w;
    if constexpr (L::kFloat) {
        double sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            if (!used[k])
                continue;
            double v[4];
            L::RawF(x, pos[k], bits[k], v);
            for (int i = 0; i < 4; ++i)
                sum[i] += v[i] * (double)weight[k];
        }
        for (int i = 0; i < 4; ++i) {
            const double c = sum[i] / 16384.0;
            // Capped again because rounding in the floating-point sum must not push the value out
            // of WORD's range.
            out[i] = (WORD)(c >= 65535.0 ? 65535.0 : c);
        }
    } else {
        unsigned long long sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            if (!used[k])
                continue;
            unsigned v[4];
            GetRaw<L>(x, pos[k], bits[k], v);
            for (int i = 0; i < 4; ++i)
                sum[i] += (unsigned long long)v[i] * weight[k];
        }
        // With both fractions at 0x2000 every weight is 4096: bytes 10, 20, 30 and 40 sum to
        // 409600, and the result is 25 x 257 = 6425. The weights total 0x4000, so a channel cannot
        // pass 65535.
        for (int i = 0; i < 4; ++i)
            out[i] = (WORD)((sum[i] * L::kMul) >> 14);
    }
}

// Unlike the interpolating readers it ignores the fractions and reads all four pixels, so the
// caller must make sure that the right and lower neighbours exist. Slots 0 to 3 follow the order
// w00, w01, w10, w11, which the key-aware 2x2 resolve relies on when it weighs them. The cursor is
// not moved.
template <class L>
void ReadBlock2x2(tKWXCHGFUNCS *x)
{
    const BYTE *p00 = x->src;
    int bit00 = x->srcBit;
    const BYTE *p01 = p00;
    int bit01 = bit00;
    Step<L::kBits>(p01, bit01);
    DecodeExact<L>(x, p00, bit00, x->pixel[0].w);
    DecodeExact<L>(x, p01, bit01, x->pixel[1].w);
    DecodeExact<L>(x, p00 + x->srcRowOffset, bit00, x->pixel[2].w);
    DecodeExact<L>(x, p01 + x->srcRowOffset, bit01, x->pixel[3].w);
}

} // namespace

// Pastes the layout name into both the function name and the struct name, so a name added to
// KWXCHG_LAYOUTS needs a struct here with the same name after an L, holding at least kBits, Decode
// and Encode.
#define KWXCHG_DEFINE_IO(T) \
    void WINAPI KwXchg_ReadPixel_##T(tKWXCHGFUNCS *pX) { ReadPixel<L##T>(pX); } \
    void WINAPI KwXchg_ReadPixelVertical_##T(tKWXCHGFUNCS *pX) { ReadVertical<L##T>(pX); } \
    void WINAPI KwXchg_ReadPixelBilinear_##T(tKWXCHGFUNCS *pX) { ReadBilinear<L##T>(pX); } \
    void WINAPI KwXchg_ReadBlock2x2_##T(tKWXCHGFUNCS *pX) { ReadBlock2x2<L##T>(pX); } \
    void WINAPI KwXchg_ReadRun4_##T(tKWXCHGFUNCS *pX) { ReadRun4<L##T>(pX); } \
    void WINAPI KwXchg_WritePixel_##T(tKWXCHGFUNCS *pX) { WritePixel<L##T>(pX); } \
    void WINAPI KwXchg_WriteRun4_##T(tKWXCHGFUNCS *pX) { WriteRun4<L##T>(pX); }
KWXCHG_LAYOUTS(KWXCHG_DEFINE_IO)
#undef KWXCHG_DEFINE_IO

#define KWXCHG_DEFINE_EXACT(T) \
    void WINAPI KwXchg_ReadPixelExact_##T(tKWXCHGFUNCS *pX) { ReadPixelExact<L##T>(pX); } \
    void WINAPI KwXchg_ReadRun4Exact_##T(tKWXCHGFUNCS *pX) { ReadRun4Exact<L##T>(pX); }
KWXCHG_EXACT_LAYOUTS(KWXCHG_DEFINE_EXACT)
#undef KWXCHG_DEFINE_EXACT

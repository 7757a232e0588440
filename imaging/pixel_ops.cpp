// Pixel operations of the exchange record: pixel 1 (or the second record's pixels) into pixel 0.
// Each rule is written once over a path: the general path works on 16-bit channels, the fast path
// on the four bytes at the start of each slot.
#include "imaging/pixel_internal.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

namespace {

inline int Abs(int v)
{
    return v < 0 ? -v : v;
}

inline int Max3(int a, int b, int c)
{
    const int m = a > b ? a : b;
    return m > c ? m : c;
}

inline int Clamp(long long v, int hi)
{
    return v < 0 ? 0 : v > hi ? hi : (int)v;
}

// 16-bit channels, S = 65536. Weighted steps round down; products that can pass 2^31 are 64-bit.
struct General {
    typedef WORD Ch;
    static const int kShift = 16;
    static const int M = 65535;
    static Ch *Chan(tKWXCHGPIXEL &p) { return p.w; }
    static const Ch *Chan(const tKWXCHGPIXEL &p) { return p.w; }
    static int Amount(const tKWXCHGOPPARAMS &o) { return o.amount; }
    static int Amount2(const tKWXCHGOPPARAMS &o) { return o.amount2; }
    static long Tolerance(const tKWXCHGOPPARAMS &o) { return o.tolerance; }
    static int Key(const tKWXCHGOPPARAMS &o, int c) { return o.key16[c]; }
    static const WORD *Lut(const tKWXCHGFUNCS *x) { return x->lut16; }
    static unsigned Distance(const Ch *p, const tKWXCHGOPPARAMS &o) { return KwColorDistance48(p, o.key16); }
    // w x d / S, rounded down.
    static int Weigh(int w, int d) { return (int)(((long long)w * d) >> kShift); }
    // Operation 14's step, rounded toward zero.
    static int WeighTrunc(int w, int d) { return (int)(((long long)w * d) / (1LL << kShift)); }
};

// Bytes, S = 256. Weighted steps round toward zero; every product fits in an int.
struct Fast {
    typedef BYTE Ch;
    static const int kShift = 8;
    static const int M = 255;
    static Ch *Chan(tKWXCHGPIXEL &p) { return &p.c8.blue; }
    static const Ch *Chan(const tKWXCHGPIXEL &p) { return &p.c8.blue; }
    static int Amount(const tKWXCHGOPPARAMS &o) { return o.amount8; }
    static int Amount2(const tKWXCHGOPPARAMS &o) { return o.amount2_8; }
    static long Tolerance(const tKWXCHGOPPARAMS &o) { return o.tolerance8; }
    static int Key(const tKWXCHGOPPARAMS &o, int c) { return o.key8[c]; }
    static const BYTE *Lut(const tKWXCHGFUNCS *x) { return x->lut8; }
    static unsigned Distance(const Ch *p, const tKWXCHGOPPARAMS &o) { return KwColorDistance24(p, o.key8); }
    static int Weigh(int w, int d) { return w * d / 256; }
    static int WeighTrunc(int w, int d) { return w * d / 256; }
};

static_assert(offsetof(KWRGBA, blue) == 0 && offsetof(KWRGBA, green) == 1 && offsetof(KWRGBA, red) == 2 &&
                  offsetof(KWRGBA, alpha) == 3,
              "the fast path indexes the four bytes as channels 0 to 3");

template <class P>
inline bool OutsideKey(const typename P::Ch *p, const tKWXCHGOPPARAMS &o)
{
    return (long)P::Distance(p, o) > P::Tolerance(o);
}

// One operation on one pixel pair: p0 is first operand and result, p1 the second operand; the
// parameters and output tables are those of record x. p0 and p1 may be the same slot, so every rule
// reads what it needs before it writes.
typedef void (*PairFn)(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x);

template <class P>
void Copy(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *)
{
    p0 = p1;
}

template <class P>
void AlphaBlend(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    const int a = s[3];
    for (int c = 0; c < 4; ++c)
        d[c] = (typename P::Ch)(d[c] + P::Weigh(a, s[c] - d[c]));
}

// (p1 + p0 (S - p1.A)) / S: at most 65535 x 65536 + 65535 = 2^32 - 1 on the general path.
template <class P>
void InverseAlphaScale(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    const unsigned long long inv = (1ull << P::kShift) - s[3];
    typename P::Ch r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = (typename P::Ch)(((unsigned long long)s[c] + d[c] * inv) >> P::kShift);
    memcpy(d, r, sizeof r);
}

template <class P>
inline void ConstantBlend(typename P::Ch *d, const typename P::Ch *s, int a)
{
    for (int c = 0; c < 4; ++c)
        d[c] = (typename P::Ch)(d[c] + P::Weigh(a, s[c] - d[c]));
}

template <class P>
void Blend(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    ConstantBlend<P>(P::Chan(p0), P::Chan(p1), P::Amount(x->params));
}

template <class P>
void KeyCopy(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    if (OutsideKey<P>(P::Chan(p1), x->params))
        p0 = p1;
}

template <class P>
void KeyBlend(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    if (OutsideKey<P>(P::Chan(p1), x->params))
        ConstantBlend<P>(P::Chan(p0), P::Chan(p1), P::Amount(x->params));
}

// Inside the key, pixel 0 is shaded by the brightness of pixel 1. t reaches S only for a full
// channel under a full operand, and the step toward it then stays within M.
template <class P>
void KeyShade(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    if (OutsideKey<P>(s, x->params)) {
        ConstantBlend<P>(d, s, P::Amount(x->params));
        return;
    }
    const long long bright = Max3(s[0], s[1], s[2]) + 1;
    const int a2 = P::Amount2(x->params);
    for (int c = 0; c < 3; ++c) {
        const int t = (int)(d[c] * bright / P::M);
        d[c] = (typename P::Ch)(d[c] + P::Weigh(a2, t - d[c]));
    }
}

// Pixel 0's brightness moved onto pixel 1's colour. l passes M only when pixel 0 is brighter than
// pixel 1; it is held at M there so the blend stays between pixel 1 and full scale.
template <class P>
void KeyRecolour(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    if (!OutsideKey<P>(s, x->params))
        return;
    const long long own = Max3(d[0], d[1], d[2]) + 1;
    const long long other = Max3(s[0], s[1], s[2]) + 1;
    const int a2 = P::Amount2(x->params);
    typename P::Ch r[3];
    for (int c = 0; c < 3; ++c) {
        const int l = Clamp(d[c] * own / other, P::M);
        r[c] = (typename P::Ch)(s[c] + P::Weigh(a2, l - s[c]));
    }
    memcpy(d, r, sizeof r);
}

template <class P>
void Difference(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    for (int c = 0; c < 4; ++c)
        d[c] = (typename P::Ch)Abs(d[c] - s[c]);
}

// Pixel 1 tinted toward the key colour; pixel 0's alpha stays.
template <class P>
void Tint(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    const int a = P::Amount(x->params);
    typename P::Ch r[3];
    for (int c = 0; c < 3; ++c)
        r[c] = (typename P::Ch)(s[c] + P::Weigh(a, P::Key(x->params, c) - s[c]));
    memcpy(d, r, sizeof r);
}

template <class P>
void InvertBlend(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    const int a = P::Amount(x->params);
    for (int c = 0; c < 4; ++c)
        d[c] = (typename P::Ch)(d[c] + P::Weigh(a, (P::M - s[c]) - d[c]));
}

template <class P>
void GreyBlend(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    const int a = P::Amount(x->params);
    const int g = (s[0] + s[1] + s[2]) / 3;
    const int alpha = s[3];
    for (int c = 0; c < 3; ++c)
        d[c] = (typename P::Ch)(d[c] + P::Weigh(a, g - d[c]));
    d[3] = (typename P::Ch)(d[3] + P::Weigh(a, alpha - d[3]));
}

template <class P>
void KeyOffset(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    const int a = s[3];
    typename P::Ch r[3];
    for (int c = 0; c < 3; ++c) {
        const int k = P::Key(x->params, c);
        const long long v = (long long)s[c] + d[c] - k + P::WeighTrunc(a, k - d[c]);
        r[c] = (typename P::Ch)Clamp(v, P::M);
    }
    memcpy(d, r, sizeof r);
}

// Results of 15 and 17 are held within 0 ... M before they index an output table of M + 1 entries.
template <class P>
inline void StoreGrey(typename P::Ch *d, int v, const tKWXCHGFUNCS *x)
{
    v = Clamp(v, P::M);
    if (const auto *lut = P::Lut(x))
        v = lut[v];
    d[0] = d[1] = d[2] = (typename P::Ch)v;
}

template <class P>
void KeyDistanceMap(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    double sq = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double e = (double)(d[c] - P::Key(x->params, c));
        sq += e * e;
    }
    StoreGrey<P>(d, (int)(sqrt(sq) / sqrt(3.0)), x);
}

// Brightness ramp from a2 (low end, 0) to T (high end, M). With T at or below a2 it is a plain
// threshold at a2, and the division by T - a2 is never reached.
template <class P>
void LuminanceRamp(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const double lum = (double)(d[0] + d[1] + d[2]) * (1.0 / 3.0);
    const double lo = P::Amount2(x->params);
    const double hi = (double)P::Tolerance(x->params);
    int v;
    if (lum <= lo)
        v = 0;
    else if (lum >= hi)
        v = P::M;
    else
        v = (int)((lum - lo) * P::M / (hi - lo));
    StoreGrey<P>(d, v, x);
}

template <class P>
void Add(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    typename P::Ch *d = P::Chan(p0);
    const typename P::Ch *s = P::Chan(p1);
    const unsigned a = (unsigned)P::Amount(x->params);
    for (int c = 0; c < 4; ++c)
        d[c] = (typename P::Ch)((d[c] + (unsigned)(((unsigned long long)s[c] * a) >> P::kShift)) &
                                ((1u << P::kShift) - 1));
}

// The fast path's two other forms of operation 3.
void BlendNibble(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    // Whole pixel at once: every byte keeps its high nibble, and no weighted sum passes 15 x 15.
    const DWORD n = x->params.amount8 >> 4;
    DWORD a, b;
    memcpy(&a, &p0.c8, 4);
    memcpy(&b, &p1.c8, 4);
    const DWORD r = ((a >> 4) & 0x0F0F0F0Fu) * (15 - n) + ((b >> 4) & 0x0F0F0F0Fu) * n;
    memcpy(&p0.c8, &r, 4);
}

void BlendDown(tKWXCHGPIXEL &p0, const tKWXCHGPIXEL &p1, const tKWXCHGFUNCS *x)
{
    BYTE *d = &p0.c8.blue;
    const BYTE *s = &p1.c8.blue;
    const int a = x->params.amount8;
    for (int c = 0; c < 4; ++c)
        d[c] = (BYTE)(d[c] + ((a * (s[c] - d[c])) >> 8));
}

template <PairFn F>
void OnePixel(tKWXCHGFUNCS *x)
{
    F(x->pixel[0], x->pixel[1], x);
}

template <PairFn F>
void FourPixels(tKWXCHGFUNCS *a, tKWXCHGFUNCS *b)
{
    for (int i = 0; i < 4; ++i)
        F(a->pixel[i], b->pixel[i], b);
}

// Key-aware 2x2 resolve: the first key-coloured pixel of the block wins; a block free of the key is
// interpolated with the readers' weights.
template <class P>
void KeyBlock(tKWXCHGFUNCS *x)
{
    for (int i = 0; i < 4; ++i) {
        if (!OutsideKey<P>(P::Chan(x->pixel[i]), x->params)) {
            if (i)
                x->pixel[0] = x->pixel[i];
            return;
        }
    }
    const KwXchgWeights w = KwXchgBilinearWeights(x->fracX, x->fracY);
    const typename P::Ch *p[4] = {P::Chan(x->pixel[0]), P::Chan(x->pixel[1]), P::Chan(x->pixel[2]),
                                  P::Chan(x->pixel[3])};
    typename P::Ch r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = (typename P::Ch)((p[0][c] * w.w00 + p[1][c] * w.w01 + p[2][c] * w.w10 + p[3][c] * w.w11) >> 14);
    memcpy(P::Chan(x->pixel[0]), r, sizeof r);
}

template <class P>
void KeyMask(tKWXCHGFUNCS *x)
{
    const bool outside = OutsideKey<P>(P::Chan(x->pixel[1]), x->params);
    typename P::Ch *d = P::Chan(x->pixel[0]);
    d[0] = d[1] = (typename P::Ch)(outside ? P::M : 0);
    d[2] = d[3] = 0;
}

} // namespace

unsigned KwColorDistance48(const WORD *pixel, const WORD *key)
{
    return (unsigned)(Abs(pixel[0] - key[0]) + Abs(pixel[1] - key[1]) + Abs(pixel[2] - key[2]));
}

unsigned KwColorDistance24(const BYTE *pixel, const BYTE *key)
{
    return (unsigned)(Abs(pixel[0] - key[0]) + Abs(pixel[1] - key[1]) + Abs(pixel[2] - key[2]));
}

#define KWXCHG_DEFINE_OP(n, Rule) \
    void WINAPI KwXchg_Op##n(tKWXCHGFUNCS *pX) { OnePixel<Rule<General>>(pX); } \
    void WINAPI KwXchg8_Op##n(tKWXCHGFUNCS *pX) { OnePixel<Rule<Fast>>(pX); }
#define KWXCHG_DEFINE_OP_RUN4(n, Rule) \
    void WINAPI KwXchg_Op##n##Run4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB) { FourPixels<Rule<General>>(pA, pB); } \
    void WINAPI KwXchg8_Op##n##Run4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB) { FourPixels<Rule<Fast>>(pA, pB); }
#define KWXCHG_DEFINE_OP_BOTH(n, Rule) KWXCHG_DEFINE_OP(n, Rule) KWXCHG_DEFINE_OP_RUN4(n, Rule)

KWXCHG_DEFINE_OP_BOTH(0, Copy)
KWXCHG_DEFINE_OP_BOTH(1, AlphaBlend)
KWXCHG_DEFINE_OP_BOTH(2, InverseAlphaScale)
KWXCHG_DEFINE_OP_BOTH(3, Blend)
KWXCHG_DEFINE_OP_BOTH(4, KeyCopy)
KWXCHG_DEFINE_OP_BOTH(5, KeyBlend)
KWXCHG_DEFINE_OP_BOTH(6, KeyShade)
KWXCHG_DEFINE_OP_BOTH(7, KeyRecolour)
KWXCHG_DEFINE_OP_BOTH(8, Difference)
KWXCHG_DEFINE_OP_BOTH(11, Tint)
KWXCHG_DEFINE_OP_BOTH(12, InvertBlend)
KWXCHG_DEFINE_OP_BOTH(13, GreyBlend)
KWXCHG_DEFINE_OP_BOTH(14, KeyOffset)
KWXCHG_DEFINE_OP(15, KeyDistanceMap)
KWXCHG_DEFINE_OP(17, LuminanceRamp)
KWXCHG_DEFINE_OP_BOTH(19, Add)
#undef KWXCHG_DEFINE_OP
#undef KWXCHG_DEFINE_OP_RUN4
#undef KWXCHG_DEFINE_OP_BOTH

void WINAPI KwXchg8_Op3Nibble(tKWXCHGFUNCS *pX)
{
    OnePixel<BlendNibble>(pX);
}

void WINAPI KwXchg8_Op3NibbleRun4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB)
{
    FourPixels<BlendNibble>(pA, pB);
}

void WINAPI KwXchg8_Op3Down(tKWXCHGFUNCS *pX)
{
    OnePixel<BlendDown>(pX);
}

void WINAPI KwXchg8_Op3DownRun4(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB)
{
    FourPixels<BlendDown>(pA, pB);
}

void WINAPI KwXchg_OpNothing(tKWXCHGFUNCS *)
{
}

void WINAPI KwXchg_OpNothingRun4(tKWXCHGFUNCS *, tKWXCHGFUNCS *)
{
}

void WINAPI KwXchg_KeyMask(tKWXCHGFUNCS *pX)
{
    KeyMask<General>(pX);
}

void WINAPI KwXchg8_KeyMask(tKWXCHGFUNCS *pX)
{
    KeyMask<Fast>(pX);
}

void WINAPI KwXchg_KeyBlock2x2(tKWXCHGFUNCS *pX)
{
    KeyBlock<General>(pX);
}

void WINAPI KwXchg8_KeyBlock2x2(tKWXCHGFUNCS *pX)
{
    KeyBlock<Fast>(pX);
}

// Tapers of the value controls and the mapping between values and pixels. Integer arithmetic
// only (these run on every mouse move and paint): 64-bit products, divisions truncate toward zero.
#include "controls/control_internal.h"

namespace {

struct TaperPoint {
    int x, y;
};

// Audio-style curve: fine resolution at the low end.
const TaperPoint kTaper[] = {
    {0, 0}, {30, 250}, {60, 400}, {120, 500}, {250, 600}, {400, 800}, {700, 950}, {1000, 1000},
};

// Logarithmic curve of the trackbar: x doubles per thousand of y.
const TaperPoint kLogTaper[] = {
    {0, 0},        {20, 1000},    {40, 2000},    {80, 3000},     {160, 4000},
    {320, 5000},   {640, 6000},   {1280, 7000},  {2560, 8000},   {5120, 9000},
    {10240, 10000}, {20480, 11000}, {40960, 12000}, {81920, 13000}, {163840, 14000},
};

template <size_t N>
int Interpolate(const TaperPoint (&pts)[N], int value, bool inverse)
{
    const long long m = value < 0 ? -(long long)value : (long long)value;
    auto xOf = [&](size_t i) -> long long { return inverse ? pts[i].y : pts[i].x; };
    auto yOf = [&](size_t i) -> long long { return inverse ? pts[i].x : pts[i].y; };
    if (m > xOf(N - 1))
        return value;
    size_t k = 1;
    while (k < N - 1 && m > xOf(k))
        ++k;
    const long long r = yOf(k - 1) + (m - xOf(k - 1)) * (yOf(k) - yOf(k - 1)) / (xOf(k) - xOf(k - 1));
    return (int)(value < 0 ? -r : r);
}

long long Span(const KwCtlScale &s)
{
    return (long long)s.maximum - s.minimum;
}

int Saturate(long long v)
{
    if (v > 0x7FFFFFFFLL)
        return 0x7FFFFFFF;
    if (v < -0x7FFFFFFFLL - 1)
        return (int)(-0x7FFFFFFFLL - 1);
    return (int)v;
}

// a * b / c truncated toward zero, exact where the product passes 64 bits (a taper scale over a
// range wider than 32 bits times a value); a quotient beyond 64 bits saturates.
long long MulDiv64(long long a, long long b, long long c)
{
    long long product;
    if (!__builtin_mul_overflow(a, b, &product))
        return product / c;
    const bool negative = ((a < 0) != (b < 0)) != (c < 0);
    const unsigned long long ua = a < 0 ? 0ULL - (unsigned long long)a : (unsigned long long)a;
    const unsigned long long ub = b < 0 ? 0ULL - (unsigned long long)b : (unsigned long long)b;
    const unsigned long long uc = c < 0 ? 0ULL - (unsigned long long)c : (unsigned long long)c;
    const unsigned long long aL = ua & 0xFFFFFFFFu, aH = ua >> 32, bL = ub & 0xFFFFFFFFu, bH = ub >> 32;
    const unsigned long long ll = aL * bL, lh = aL * bH, hl = aH * bL, hh = aH * bH;
    const unsigned long long mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const unsigned long long lo = (ll & 0xFFFFFFFFu) | (mid << 32);
    unsigned long long r = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    const long long limit = negative ? (-0x7FFFFFFFFFFFFFFFLL - 1) : 0x7FFFFFFFFFFFFFFFLL;
    if (r >= uc)
        return limit;
    unsigned long long q = 0;
    for (int i = 63; i >= 0; --i) {
        const bool carry = (r >> 63) != 0;
        r = (r << 1) | ((lo >> i) & 1u);
        q <<= 1;
        if (carry || r >= uc) {
            r -= uc;
            q |= 1;
        }
    }
    if (q > 0x7FFFFFFFFFFFFFFFULL)
        return limit;
    return negative ? -(long long)q : (long long)q;
}

}  // namespace

int KwTaper_Curve(int x, BOOL logCurve)
{
    return logCurve ? Interpolate(kLogTaper, x, false) : Interpolate(kTaper, x, false);
}

int KwTaper_CurveInverse(int y, BOOL logCurve)
{
    return logCurve ? Interpolate(kLogTaper, y, true) : Interpolate(kTaper, y, true);
}

// scale = c - d with the sign of the span and at least 1 in size, so that a reversed range runs
// from its minimum to its maximum too; base = max - c * span / scale.
void KwTaper_Constants64(int minimum, int maximum, BOOL logCurve, long long *base, long long *scale)
{
    const long long c = KwTaper_Curve(maximum, logCurve);
    const long long d = KwTaper_Curve(minimum, logCurve);
    const long long span = (long long)maximum - minimum;
    long long sc = c - d;
    if (span >= 0 && sc < 1)
        sc = 1;
    if (span < 0 && sc > -1)
        sc = -1;
    *scale = sc;
    *base = (long long)maximum - MulDiv64(c, span, sc);
}

void KwTaper_Constants(int minimum, int maximum, BOOL logCurve, int *base, int *scale)
{
    long long b, sc;
    KwTaper_Constants64(minimum, maximum, logCurve, &b, &sc);
    if (scale)
        *scale = Saturate(sc);
    if (base)
        *base = Saturate(b);
}

KwCtlScale KwCtl_MakeScale(int minimum, int maximum, BOOL tapered, BOOL logCurve)
{
    KwCtlScale s = {minimum, maximum, tapered, logCurve, 0, 1};
    if (!tapered)
        return s;
    KwTaper_Constants64(minimum, maximum, logCurve, &s.base, &s.scale);
    // A range inside a flat step of the curve has nothing to space its values by: linear.
    if (minimum != maximum && KwTaper_Curve(minimum, logCurve) == KwTaper_Curve(maximum, logCurve))
        s.tapered = FALSE;
    return s;
}

int KwTaper_Linear(const KwCtlScale &s, int value)
{
    const long long scale = s.scale == 0 ? 1 : s.scale;
    return Saturate(MulDiv64(KwTaper_Curve(value, s.logCurve), Span(s), scale) + s.base);
}

int KwTaper_LinearInverse(const KwCtlScale &s, int linear)
{
    const long long span = Span(s);
    // The ends are the range's own: the inverse truncates, one short of the end farther from 0.
    if (span == 0 || linear == s.minimum)
        return s.minimum;
    if (linear == s.maximum)
        return s.maximum;
    const long long scale = s.scale == 0 ? 1 : s.scale;
    return KwTaper_CurveInverse(Saturate(MulDiv64((long long)linear - s.base, scale, span)), s.logCurve);
}

int KwCtl_ValueToPixel(const KwCtlScale &s, int value, int length, BOOL vertical)
{
    const long long span = Span(s);
    long long p = 0;
    if (span != 0) {
        const long long v = s.tapered ? KwTaper_Linear(s, value) : value;
        p = (v - s.minimum) * length / span;
    }
    return Saturate(vertical ? length - p : p);
}

int KwCtl_PixelToValue(const KwCtlScale &s, int pixel, int length, BOOL vertical)
{
    const long long span = Span(s);
    if (length < 2 || span == 0)
        return s.minimum;
    long long q = vertical ? (long long)length - pixel : (long long)pixel;
    if (q < 0)
        q = 0;
    if (q > length)
        q = length;
    int value = Saturate(s.minimum + q * span / length);
    if (s.tapered && value != s.maximum)
        value = KwTaper_LinearInverse(s, value);
    return value;
}

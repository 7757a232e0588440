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

}  // namespace

int KwTaper_Curve(int x, BOOL logCurve)
{
    return logCurve ? Interpolate(kLogTaper, x, false) : Interpolate(kTaper, x, false);
}

int KwTaper_CurveInverse(int y, BOOL logCurve)
{
    return logCurve ? Interpolate(kLogTaper, y, true) : Interpolate(kTaper, y, true);
}

void KwTaper_Constants(int minimum, int maximum, BOOL logCurve, int *base, int *scale)
{
    const long long c = KwTaper_Curve(maximum, logCurve);
    const long long d = KwTaper_Curve(minimum, logCurve);
    long long sc = c - d;
    if (sc < 1)
        sc = 1;
    const long long b = (long long)maximum - c * ((long long)maximum - minimum) / sc;
    if (scale)
        *scale = Saturate(sc);
    if (base)
        *base = Saturate(b);
}

int KwTaper_Linear(const KwCtlScale &s, int value)
{
    const long long scale = s.scale < 1 ? 1 : s.scale;
    return Saturate((long long)KwTaper_Curve(value, s.logCurve) * Span(s) / scale + s.base);
}

int KwTaper_LinearInverse(const KwCtlScale &s, int linear)
{
    const long long span = Span(s);
    if (span == 0)
        return s.minimum;
    const long long scale = s.scale < 1 ? 1 : s.scale;
    return KwTaper_CurveInverse(Saturate(((long long)linear - s.base) * scale / span), s.logCurve);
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

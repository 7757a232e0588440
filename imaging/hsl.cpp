// Single pixels between the RGBA records and hue, saturation, lightness.
#include "imaging/imaging.h"

#include <math.h>

namespace {

// Hue in sixths of a turn by the maximum channel; exact comparisons, as the channels are the max/min themselves.
void KwRGBToHSLWorker(KWHSL *out, double red, double green, double blue, double alpha)
{
    out->alpha = alpha;
    double mx = red, mn = red;
    if (green > mx) mx = green;
    if (blue > mx) mx = blue;
    if (green < mn) mn = green;
    if (blue < mn) mn = blue;

    const double l = (mx + mn) * 0.5;
    out->lightness = l;
    if (l <= 0) {
        out->saturation = 0;
        out->hue = 0;
        return;
    }
    const double d = mx - mn;
    if (d <= 0) {
        out->saturation = d;   // 0 (never negative: max >= min)
        out->hue = 0;
        return;
    }
    if (l <= 0.5) {
        out->saturation = d / (mx + mn);
    } else {
        // Only light above 1 (float pixels) leaves no room below 2; it is as saturated as can be.
        const double room = 2.0 - mx - mn;
        out->saturation = room > d ? d / room : 1.0;
    }

    const double inv = 1.0 / d;
    const double rc = (mx - red) * inv, gc = (mx - green) * inv, bc = (mx - blue) * inv;
    double u;
    if (red == mx)
        u = green == mn ? 5.0 + bc : 1.0 - gc;
    else if (green == mx)
        u = blue == mn ? 1.0 + rc : 3.0 - bc;
    else
        u = red == mn ? 3.0 + gc : 5.0 - rc;
    out->hue = u * (1.0 / 6.0);
}

// Blue, green, red of an HSL record; false when the hue names no sextant (the channels are left alone).
bool HSLToRGB(const KWHSL *in, double *red, double *green, double *blue)
{
    const double L = in->lightness, S = in->saturation;
    const double v = L <= 0.5 ? L * (1.0 + S) : L + S - L * S;
    if (v <= 0) {
        *red = *green = *blue = 0;
        return true;
    }
    const double h6 = in->hue * 6.0;
    if (!(h6 > -1.0 && h6 < 7.0))   // NaN too: no sextant, and no float-to-int overflow
        return false;
    const double m = 2.0 * L - v;
    const int k = (int)h6;   // truncates toward zero: -1/6 < hue < 0 is sextant 0
    const double f = h6 - k;
    const double t = v * ((v - m) / v) * f;
    const double rising = m + t, falling = v - t;
    switch (k) {
    case 0:
    case 6: *red = v; *green = rising; *blue = m; return true;
    case 1: *red = falling; *green = v; *blue = m; return true;
    case 2: *red = m; *green = v; *blue = rising; return true;
    case 3: *red = m; *green = falling; *blue = v; return true;
    case 4: *red = rising; *green = m; *blue = v; return true;
    case 5: *red = v; *green = m; *blue = falling; return true;
    }
    return false;
}

// trunc(x * 255) into a byte; out-of-range and NaN values are held to 0..255.
BYTE ToByte(double x)
{
    const double s = x * 255.0;
    if (!(s > 0))
        return 0;
    if (s >= 255.0)
        return 255;
    return (BYTE)(int)s;
}

template <class Pixel>
void HSLToFloat(Pixel *out, const KWHSL *in)
{
    out->alpha = (float)in->alpha;
    double r, g, b;
    if (HSLToRGB(in, &r, &g, &b)) {
        out->red = (float)r;
        out->green = (float)g;
        out->blue = (float)b;
    }
}

}  // namespace

KWAPI void WINAPI KWRGBA_To_KWHSL(KWHSL *pOut, const KWRGBA *pIn)
{
    if (!pOut || !pIn)
        return;
    const double k = 1.0 / 255.0;
    KwRGBToHSLWorker(pOut, pIn->red * k, pIn->green * k, pIn->blue * k, pIn->alpha * k);
}

KWAPI void WINAPI KWRGBAFLOAT_To_KWHSL(KWHSL *pOut, const KWRGBAFLOAT *pIn)
{
    if (!pOut || !pIn)
        return;
    KwRGBToHSLWorker(pOut, pIn->red, pIn->green, pIn->blue, pIn->alpha);
}

KWAPI void WINAPI KWDIBPIXEL_To_KWHSL(KWHSL *pOut, const KWDIBPIXEL *pIn)
{
    if (!pOut || !pIn)
        return;
    KwRGBToHSLWorker(pOut, pIn->red, pIn->green, pIn->blue, pIn->alpha);
}

KWAPI void WINAPI KWHSL_To_KWRGBA(KWRGBA *pOut, const KWHSL *pIn)
{
    if (!pOut || !pIn)
        return;
    pOut->alpha = ToByte(pIn->alpha);
    double r, g, b;
    if (HSLToRGB(pIn, &r, &g, &b)) {
        pOut->red = ToByte(r);
        pOut->green = ToByte(g);
        pOut->blue = ToByte(b);
    }
}

KWAPI void WINAPI KWHSL_To_KWRGBAFLOAT(KWRGBAFLOAT *pOut, const KWHSL *pIn)
{
    if (!pOut || !pIn)
        return;
    HSLToFloat(pOut, pIn);
}

KWAPI void WINAPI KWHSL_To_KWDIBPIXEL(KWDIBPIXEL *pOut, const KWHSL *pIn)
{
    if (!pOut || !pIn)
        return;
    HSLToFloat(pOut, pIn);
}

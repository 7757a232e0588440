// Broadcast-safe checks of linear-light float pixels: the composite signal (luma plus chroma
// amplitude) must stay under the system's peak, measured through YIQ or YUV.
#include "imaging/imaging.h"

#include <math.h>

namespace {

// A colour vector in pixel order (blue, green, red), or (Y, C1, C2) after a forward matrix.
struct Vec3 {
    float a, b, c;
};

typedef double Matrix[3][3];

// Forward matrices take (blue, green, red); inverse matrices take (Y, C1, C2) and give (blue, green, red).
const Matrix kRGBToYUV = {
    {0.114, 0.587, 0.299},
    {0.436798, -0.289391, -0.147407},
    {-0.099978, -0.514799, 0.614777},
};
const Matrix kYUVToRGB = {
    {1, 2.028398, 0},
    {1, -0.393931, -0.580809},
    {1, 0, 1.140251},
};
const Matrix kRGBToYIQ = {
    {0.114, 0.587, 0.299},
    {-0.321746, -0.274133, 0.595879},
    {0.311878, -0.523083, 0.211205},
};
const Matrix kYIQToRGB = {
    {1, -1.104744, 1.701157},
    {1, -0.272558, -0.646709},
    {1, 0.956295, 0.621025},
};

const float kNTSCPeak = 1.2162163f;   // (1.2 - 0.075) / 0.925
const float kPALPeak = 1.2f;
const double kTarget = 1.15;

Vec3 Multiply(const Matrix m, const Vec3 &v)
{
    Vec3 r;
    r.a = (float)(m[0][0] * v.a + m[0][1] * v.b + m[0][2] * v.c);
    r.b = (float)(m[1][0] * v.a + m[1][1] * v.b + m[1][2] * v.c);
    r.c = (float)(m[2][0] * v.a + m[2][1] * v.b + m[2][2] * v.c);
    return r;
}

// ITU-R BT.709 transfer and its inverse.
float Encode709(float x)
{
    if (x < 0.018f)
        return 4.5f * x;
    return (float)(1.099 * pow((double)x, (double)0.45f) - 0.099);
}

float Decode709(float x)
{
    if (x < 0.081f)
        return x * 0.22222222f;
    return (float)pow((x + 0.099) * 0.9099181073703367, 2.2222222222222223);
}

float Clamp01(float x)
{
    if (!(x > 0.0f))   // NaN too
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

Vec3 ToSignal(const Matrix forward, const KWRGBAFLOAT *p)
{
    Vec3 v = {Encode709(p->blue), Encode709(p->green), Encode709(p->red)};
    return Multiply(forward, v);
}

bool IsHot(const Vec3 &ycc, float limit)
{
    const double over = (double)limit - ycc.a;
    return over * over < (double)ycc.b * ycc.b + (double)ycc.c * ycc.c;
}

BOOL Check(const Matrix forward, float limit, const KWRGBAFLOAT *p)
{
    if (!p)
        return FALSE;
    return IsHot(ToSignal(forward, p), limit) ? TRUE : FALSE;
}

int CheckAndPull(const Matrix forward, const Matrix inverse, float limit, bool ntsc, KWRGBAFLOAT *p)
{
    if (!p)
        return 0;
    Vec3 ycc = ToSignal(forward, p);
    if (!IsHot(ycc, limit))
        return 0;
    // Hot means the chroma amplitude exceeds |limit - Y| >= 0, so c > 0 here.
    const double y = ycc.a;
    const double c = sqrt((double)ycc.b * ycc.b + (double)ycc.c * ycc.c);
    double f;
    if (ntsc) {
        const double cs = 0.925 * c;   // NTSC scales the signal by 0.925 above a 0.075 set-up
        f = (cs - (cs + 0.925 * y + 0.075 - kTarget)) / cs;
    } else {
        f = (c - (c + y - kTarget)) / c;
    }
    if (f > 1.0)
        f = 1.0;
    ycc.b = (float)(ycc.b * f);
    ycc.c = (float)(ycc.c * f);
    const Vec3 bgr = Multiply(inverse, ycc);
    p->blue = Clamp01(Decode709(bgr.a));
    p->green = Clamp01(Decode709(bgr.b));
    p->red = Clamp01(Decode709(bgr.c));
    return 1;
}

}  // namespace

KWAPI BOOL WINAPI HotCheckNTSCYIQ(const KWRGBAFLOAT *pPixel)
{
    return Check(kRGBToYIQ, kNTSCPeak, pPixel);
}

KWAPI BOOL WINAPI HotCheckNTSCYUV(const KWRGBAFLOAT *pPixel)
{
    return Check(kRGBToYUV, kNTSCPeak, pPixel);
}

KWAPI BOOL WINAPI HotCheckPALYUV(const KWRGBAFLOAT *pPixel)
{
    return Check(kRGBToYUV, kPALPeak, pPixel);
}

KWAPI int WINAPI HotCheckNTSCYIQReturn(KWRGBAFLOAT *pPixel)
{
    return CheckAndPull(kRGBToYIQ, kYIQToRGB, kNTSCPeak, true, pPixel);
}

KWAPI int WINAPI HotCheckNTSCYUVReturn(KWRGBAFLOAT *pPixel)
{
    return CheckAndPull(kRGBToYUV, kYUVToRGB, kNTSCPeak, true, pPixel);
}

KWAPI int WINAPI HotCheckPALYUVReturn(KWRGBAFLOAT *pPixel)
{
    return CheckAndPull(kRGBToYUV, kYUVToRGB, kPALPeak, false, pPixel);
}

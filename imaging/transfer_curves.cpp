// Transfer curves: 8-bit pictures into linear-light floats, and the encoding curves applied to floats.
#include "imaging/imaging_internal.h"

#include <math.h>
#include <string.h>

namespace {

// One signature for all curves lets the tables below hold them side by side; only CallerPower
// reads the exponent.
typedef double (*CurveFn)(double x, double exponent);

double DecodePower045(double x, double) { return pow(x, 2.2222222222222223); }
double DecodePower28(double x, double) { return pow(x, 2.8); }
double DecodeBt709(double x, double)
{
    // The break is 0.018 on the linear side carried to the encoded side: 4.5 * 0.018 = 0.081, and
    // 0.081 / 4.5 gives 0.018 back. It must move together with the break in EncodeBt709.
    if (x <= 4.5 * 0.018)
        return x * 0.2222222222222222;
    return pow((x + 0.099) * 0.9099181073703367, 2.2222222222222223);
}
double DecodeSmpte240(double x, double)
{
    // 0.0912 is 4 * 0.0228, the encoder's break seen from the encoded side.
    if (x <= 0.0912)
        return x * 0.25;
    return pow((x + 0.1115) * 0.899685110211426, 2.2222222222222223);
}
double Identity(double x, double) { return x; }
double CallerPower(double x, double exponent) { return pow(x, exponent); }

double EncodePower045(double x, double) { return pow(x, 0.45); }
double EncodePower28(double x, double) { return pow(x, 0.35714285714285715); }
double EncodeBt709(double x, double)
{
    // Negative input takes this straight segment too, so it never reaches pow, which gives NaN for
    // a negative base with a fractional exponent.
    if (x <= 0.018)
        return 4.5 * x;
    return 1.099 * pow(x, 0.45) - 0.099;
}
double EncodeSmpte240(double x, double)
{
    if (x <= 0.0228)
        return 4.0 * x;
    return 1.1115 * pow(x, 0.45) - 0.1115;
}

const int kCurves = 6;
// The curve argument indexes both tables, so their order must match. Entry 5 is the same function
// in both: undoing it takes the reciprocal p.
const CurveFn kDecode[kCurves] = {DecodePower045, DecodePower28, DecodeBt709, DecodeSmpte240, Identity, CallerPower};
const CurveFn kEncode[kCurves] = {EncodePower045, EncodePower28, EncodeBt709, EncodeSmpte240, Identity, CallerPower};

// A p of 2 gives the exponent 0.5; 0 counts as 1, which avoids the division by zero and leaves
// values unchanged.
inline double Exponent(double p) { return 1.0 / (p == 0.0 ? 1.0 : p); }

void BuildTable(float table[256], CurveFn fn, double exponent)
{
    for (int i = 0; i < 256; ++i)
        table[i] = (float)fn(i * (1.0 / 255), exponent);
}

// A picture's image row 0 and the step to the row below.
struct Rows {
    BYTE *top;
    ptrdiff_t down;
    BYTE *Row(LONG y) const { return top + (ptrdiff_t)y * down; }
};

Rows ResolveRows(const BITMAPINFOHEADER *hdr, const void *bits, int stride)
{
    const LONG h = hdr->biHeight < 0 ? -hdr->biHeight : hdr->biHeight;
    const int s = KwDibGetStride(hdr, stride);
    BYTE *b = KwDibResolveBits(hdr, (void *)bits);
    Rows r;
    if (hdr->biHeight > 0) {
        // A positive height stores the bottom row first, so image row 0 is last in memory. With h
        // = 3 and s = 16, top is b + 32, down is -16 and Row(2) is b.
        r.top = b + (ptrdiff_t)(h - 1) * s;
        r.down = -s;
    } else {
        r.top = b;
        r.down = s;
    }
    return r;
}

// Table index of a float channel: trunc(c x 255) held to 0 to 255, NaN as 0.
inline int TableIndex(float c)
{
    const float v = c * 255.0f;
    // The negated test catches NaN, which fails every ordered comparison; v <= 0 would let it
    // through to the int conversion.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : (int)v;
}

} // namespace

// Maps every source byte through a 256-entry table, the fourth channel like the others, and keeps
// the channel order. Nothing is scaled, so both rectangles must end up the same size.
KWAPI HRESULT WINAPI KwDibLinearize_KWRGBAFLOAT_From_RGBA(BITMAPINFOHEADER *pDst, void *pDstBits,
                                                          const RECT *pDstRect, int dstStride,
                                                          const BITMAPINFOHEADER *pSrc, const void *pSrcBits,
                                                          const RECT *pSrcRect, int srcStride, int curve, double p)
{
    if (!pDst || !pSrc)
        return E_POINTER;
    if (curve < 0 || curve >= kCurves)
        return E_INVALIDARG;
    float table[256];
    BuildTable(table, kDecode[curve], Exponent(p));

    RECT dr, sr;
    if (!KwDibPrepareRects(pDst, &dr, pDstRect, pSrc, &sr, pSrcRect, NULL))
        return S_OK;
    const int st = KwGetPixelType(pSrc), dt = KwGetPixelType(pDst);
    if ((st != KWPIXEL_RGB32 && st != KWPIXEL_RGBA32) || dt != KWPIXEL_RGBA128F)
        return E_INVALIDARG;
    const LONG w = dr.right - dr.left, h = dr.bottom - dr.top;
    if (w != sr.right - sr.left || h != sr.bottom - sr.top)
        return E_INVALIDARG;

    const Rows d = ResolveRows(pDst, pDstBits, dstStride), s = ResolveRows(pSrc, pSrcBits, srcStride);
    for (LONG j = 0; j < h; ++j) {
        // Rows are paired from the bottom edges upwards: with bottoms 2 and 7, the first pass
        // reads source row 6 into row 1.
        const BYTE *in = s.Row(sr.bottom - 1 - j) + (ptrdiff_t)sr.left * 4;
        float *out = (float *)(d.Row(dr.bottom - 1 - j) + (ptrdiff_t)dr.left * 16);
        const LONG n = w * 4;
        LONG i = 0;
        for (; i + 16 <= n; i += 16)
            for (int q = 0; q < 16; ++q)
                out[i + q] = table[in[i + q]];
        for (; i < n; ++i)
            out[i] = table[in[i]];
    }
    return S_OK;
}

// Encodes all four channels in place. Unlike the linearizer, it answers another pixel type with
// S_OK and leaves the picture alone.
KWAPI HRESULT WINAPI KwDibApplyTransferFunc_KWRGBAFLOAT(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect,
                                                        int stride, int curve, double p, BOOL useTable)
{
    if (!pDib)
        return E_POINTER;
    if (curve < 0 || curve >= kCurves)
        return E_INVALIDARG;
    const CurveFn fn = kEncode[curve];
    const double exponent = Exponent(p);
    float table[256];
    if (useTable)
        BuildTable(table, fn, exponent);

    RECT r;
    if (!KwDibPrepareRects(pDib, &r, pRect, pDib, NULL, pRect, NULL) || KwGetPixelType(pDib) != KWPIXEL_RGBA128F)
        return S_OK;
    const Rows rows = ResolveRows(pDib, pBits, stride);
    const LONG n = (r.right - r.left) * 4;
    for (LONG y = r.bottom - 1; y >= r.top; --y) {
        float *c = (float *)(rows.Row(y) + (ptrdiff_t)r.left * 16);
        // The table limits results to 256 steps and clamps input to 0 to 1: 0.5 becomes index 127,
        // the curve at 127/255. The direct call keeps full precision and values above 1.
        for (LONG i = 0; i < n; ++i)
            c[i] = useTable ? table[TableIndex(c[i])] : (float)fn(c[i], exponent);
    }
    return S_OK;
}

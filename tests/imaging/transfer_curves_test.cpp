// Transfer curves: linearizing 8-bit pictures into floats and applying the encoding curves in place.
#include "imaging/imaging_internal.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace {

// A picture in a block of its own, freed at the end of the test.
struct Dib {
    BITMAPINFOHEADER *p = NULL;
    // EXPECT lets the constructor finish after a failed allocation, since a fatal ASSERT cannot be
    // used in a constructor.
    Dib(int type, int w, int h) { EXPECT_EQ(S_OK, KwDibAlloc(&p, type, w, h, NULL, 0, 1)); }
    ~Dib() { KwDibFree(p, 0); }
    BYTE *Bits() { return KwDibGetBitsPtr(p); }
    // Rows are padded to whole 32-bit units: three 24-bit pixels are 72 bits, rounded up to 96, so
    // 12 bytes.
    int Stride() const { return ((p->biBitCount * p->biWidth + 31) & ~31) / 8; }
    // Image row y (top row 0) of a bottom-up picture.
    BYTE *Px(int x, int y) { return Bits() + (ptrdiff_t)(p->biHeight - 1 - y) * Stride() + x * p->biBitCount / 8; }
    // For a KWPIXEL_RGBA128F picture only. The result points at the pixel's four floats, and
    // indexing on from x = 0 runs along the whole row.
    float *Pf(int x, int y) { return (float *)Px(x, y); }
};

// Writes four bytes per pixel, so the picture must be a 32-bit one.
void FillBytes(Dib &d, BYTE v)
{
    for (int y = 0; y < d.p->biHeight; ++y)
        memset(d.Px(0, y), v, (size_t)d.p->biWidth * 4);
}

// Writes four floats per pixel, so the picture must be KWPIXEL_RGBA128F.
void FillFloats(Dib &d, float v)
{
    for (int y = 0; y < d.p->biHeight; ++y)
        for (int i = 0; i < d.p->biWidth * 4; ++i)
            d.Pf(0, y)[i] = v;
}

// Decodes one byte by way of a one-pixel picture with v in all four channels, and returns the
// first float. p matters for KWCURVE_CALLER. The checks are EXPECTs because ASSERT cannot be used
// in a function that returns a value.
float Linearized(int curve, BYTE v, double p = 0)
{
    Dib src(KWPIXEL_RGBA32, 1, 1), dst(KWPIXEL_RGBA128F, 1, 1);
    FillBytes(src, v);
    EXPECT_EQ(S_OK, KwDibLinearize_KWRGBAFLOAT_From_RGBA(dst.p, NULL, NULL, 0, src.p, NULL, NULL, 0, curve, p));
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(dst.Pf(0, 0)[0], dst.Pf(0, 0)[c]) << "every channel alike, alpha included";
    return dst.Pf(0, 0)[0];
}

// Encodes one value. The curve overwrites its input, so each call starts from a new picture. With
// table TRUE the result comes from a table entry, with FALSE it is calculated.
float Applied(int curve, float v, BOOL table, double p = 0)
{
    Dib d(KWPIXEL_RGBA128F, 1, 1);
    FillFloats(d, v);
    EXPECT_EQ(S_OK, KwDibApplyTransferFunc_KWRGBAFLOAT(d.p, NULL, NULL, 0, curve, p, table));
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(d.Pf(0, 0)[0], d.Pf(0, 0)[c]);
    return d.Pf(0, 0)[0];
}

TEST(TransferCurves, KnownPointsBothWays)
{
    // Bytes 20 and 23 are the last ones on the straight part of their curves: 20 / 255 = 0.078 is
    // below the BT.709 limit of 0.081, so it is divided by 4.5 and gives 0.0174. The larger bytes
    // test the power part.
    struct Case {
        int curve;
        BYTE byte;
        double linear;   // decoded value of the byte
        float encIn;
        double encOut;   // encoded value of encIn, exact
    } cases[] = {
        {KWCURVE_POWER045, 128, pow(128 / 255.0, 2.2222222222222223), 0.25f, pow(0.25, 0.45)},
        {KWCURVE_POWER28, 200, pow(200 / 255.0, 2.8), 0.5f, pow(0.5, 1 / 2.8)},
        {KWCURVE_BT709, 20, 20 / 255.0 * 0.2222222222222222, 0.01f, 0.045},
        {KWCURVE_BT709, 200, pow((200 / 255.0 + 0.099) / 1.099, 1 / 0.45), 0.5f, 1.099 * pow(0.5, 0.45) - 0.099},
        {KWCURVE_SMPTE240M, 23, 23 / 255.0 * 0.25, 0.02f, 0.08},
        {KWCURVE_SMPTE240M, 128, pow((128 / 255.0 + 0.1115) / 1.1115, 1 / 0.45), 0.5f,
         1.1115 * pow(0.5, 0.45) - 0.1115},
        {KWCURVE_IDENTITY, 51, 0.2, 0.3f, 0.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.curve);
        EXPECT_NEAR(c.linear, Linearized(c.curve, c.byte), 1e-6);
        EXPECT_NEAR(c.encOut, Applied(c.curve, c.encIn, FALSE), 1e-6);
    }
    // A plain number, so that this check does not lean on the same pow call as the table above.
    EXPECT_NEAR(0.2162, Linearized(KWCURVE_POWER045, 128), 1e-4);
    EXPECT_FLOAT_EQ(1.0f, Linearized(KWCURVE_IDENTITY, 255));
    EXPECT_FLOAT_EQ(0.2f, Linearized(KWCURVE_IDENTITY, 51));
}

TEST(TransferCurves, EdgesAndRoundTripsOfEveryCurve)
{
    for (int curve = 0; curve <= KWCURVE_CALLER; ++curve) {
        SCOPED_TRACE(curve);
        EXPECT_NEAR(0.0, Linearized(curve, 0, 2.5), 1e-7);
        EXPECT_NEAR(1.0, Linearized(curve, 255, 2.5), 1e-6);
        EXPECT_NEAR(0.0, Applied(curve, 0.0f, FALSE, 2.5), 1e-7);
        EXPECT_NEAR(1.0, Applied(curve, 1.0f, FALSE, 2.5), 1e-6);
        // Decoding all 256 bytes rises steadily, and encoding gives each byte back.
        Dib src(KWPIXEL_RGB32, 64, 1), lin(KWPIXEL_RGBA128F, 64, 1);
        // 64 pixels of four bytes hold each byte value exactly once, and byte i becomes float i.
        for (int i = 0; i < 256; ++i)
            src.Px(0, 0)[i] = (BYTE)i;
        ASSERT_EQ(S_OK,
                  KwDibLinearize_KWRGBAFLOAT_From_RGBA(lin.p, NULL, NULL, 0, src.p, NULL, NULL, 0, curve, 2.5));
        // f points into lin, so after the curve is applied below it reads the encoded values.
        const float *f = lin.Pf(0, 0);
        // The rise must be strict: two bytes with the same float could not both be given back.
        for (int i = 1; i < 256; ++i)
            EXPECT_GT(f[i], f[i - 1]) << i;
        // Curve 5 is the same power both ways; its round trip is the curve with p and then with 1/p.
        const double back = curve == KWCURVE_CALLER ? 1 / 2.5 : 2.5;
        // For KWCURVE_CALLER, decoding with 2.5 raises to the power 0.4. Encoding with 1 / 2.5
        // raises to 2.5, which undoes it.
        ASSERT_EQ(S_OK, KwDibApplyTransferFunc_KWRGBAFLOAT(lin.p, NULL, NULL, 0, curve, back, FALSE));
        for (int i = 0; i < 256; ++i)
            EXPECT_NEAR(i / 255.0, f[i], 2e-5) << i;
    }
}

TEST(TransferCurves, TableLookupTruncatesAndHoldsToRange)
{
    // 0.01 x 255 = 2.55: entry 2 of the BT.709 table.
    EXPECT_FLOAT_EQ((float)(4.5 * (2 / 255.0)), Applied(KWCURVE_BT709, 0.01f, TRUE));
    EXPECT_FLOAT_EQ(1.0f, Applied(KWCURVE_BT709, 1.0f, TRUE));
    // Out of range and NaN values take the end entries instead of a wild index.
    EXPECT_FLOAT_EQ(1.0f, Applied(KWCURVE_POWER045, 7.0f, TRUE));
    // 3e38 x 255 is beyond the range of a float, so the limit has to hold for infinity as well.
    EXPECT_FLOAT_EQ(1.0f, Applied(KWCURVE_POWER045, 3e38f, TRUE));
    EXPECT_FLOAT_EQ(0.0f, Applied(KWCURVE_POWER045, -2.0f, TRUE));
    // NaN fails every ordered comparison, so the order of the range checks decides which end it
    // takes. Here it must be entry 0.
    EXPECT_FLOAT_EQ(0.0f, Applied(KWCURVE_POWER045, nanf(""), TRUE));
}

TEST(TransferCurves, CallerPower)
{
    // The exponent is 1 / p, so 2.0 gives a square root.
    EXPECT_NEAR(sqrt(0.3), Applied(KWCURVE_CALLER, 0.3f, FALSE, 2.0), 1e-6);
    // A p of 0 has no reciprocal and leaves the value as it is.
    EXPECT_FLOAT_EQ(0.3f, Applied(KWCURVE_CALLER, 0.3f, FALSE, 0.0));
    EXPECT_NEAR(pow(100 / 255.0, 0.5), Linearized(KWCURVE_CALLER, 100, 2.0), 1e-6);
    EXPECT_FLOAT_EQ(100 / 255.0f, Linearized(KWCURVE_CALLER, 100, 0.0));
}

TEST(TransferCurves, RectanglesAndRefusals)
{
    Dib src(KWPIXEL_RGB32, 3, 3), dst(KWPIXEL_RGBA128F, 3, 3);
    FillBytes(src, 255);
    FillFloats(dst, -1.0f);
    // Right and bottom are exclusive: the rectangle covers the pixels (1,1) and (2,1).
    const RECT part = {1, 1, 3, 2};
    ASSERT_EQ(S_OK, KwDibLinearize_KWRGBAFLOAT_From_RGBA(dst.p, NULL, &part, 0, src.p, NULL, &part, 0, 4, 0));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(y == 1 && x >= 1 ? 1.0f : -1.0f, dst.Pf(x, y)[2]) << x << "," << y;

    // Apply works only on the rectangle and leaves other types alone.
    FillFloats(dst, 0.25f);
    // 0.25 to the power 1 / 2 is 0.5, which tells changed pixels from untouched ones.
    ASSERT_EQ(S_OK, KwDibApplyTransferFunc_KWRGBAFLOAT(dst.p, NULL, &part, 0, KWCURVE_CALLER, 2.0, FALSE));
    EXPECT_FLOAT_EQ(0.5f, dst.Pf(2, 1)[0]);
    EXPECT_FLOAT_EQ(0.25f, dst.Pf(0, 1)[0]);
    EXPECT_FLOAT_EQ(0.25f, dst.Pf(2, 0)[0]);
    // A picture that is not in floats is no error here: the call succeeds and the bytes stay 255.
    EXPECT_EQ(S_OK, KwDibApplyTransferFunc_KWRGBAFLOAT(src.p, NULL, NULL, 0, 0, 0, TRUE));
    EXPECT_EQ(255, src.Px(0, 0)[0]);

    Dib rgb24(KWPIXEL_RGB24, 3, 3), small(KWPIXEL_RGBA128F, 2, 2);
    // One condition is broken at a time: source type, destination type, destination size, then a
    // curve number above and one below the range.
    EXPECT_EQ(E_INVALIDARG, KwDibLinearize_KWRGBAFLOAT_From_RGBA(dst.p, NULL, NULL, 0, rgb24.p, NULL, NULL, 0, 4, 0));
    EXPECT_EQ(E_INVALIDARG, KwDibLinearize_KWRGBAFLOAT_From_RGBA(src.p, NULL, NULL, 0, src.p, NULL, NULL, 0, 4, 0));
    EXPECT_EQ(E_INVALIDARG, KwDibLinearize_KWRGBAFLOAT_From_RGBA(small.p, NULL, NULL, 0, src.p, NULL, NULL, 0, 4, 0));
    EXPECT_EQ(E_INVALIDARG, KwDibLinearize_KWRGBAFLOAT_From_RGBA(dst.p, NULL, NULL, 0, src.p, NULL, NULL, 0, 6, 0));
    EXPECT_EQ(E_INVALIDARG, KwDibApplyTransferFunc_KWRGBAFLOAT(dst.p, NULL, NULL, 0, -1, 0, FALSE));
    EXPECT_EQ(E_POINTER, KwDibApplyTransferFunc_KWRGBAFLOAT(NULL, NULL, NULL, 0, 0, 0, FALSE));
    // A rectangle wholly outside: nothing to copy.
    const RECT outside = {10, 10, 12, 12};
    EXPECT_EQ(S_OK, KwDibLinearize_KWRGBAFLOAT_From_RGBA(dst.p, NULL, &outside, 0, src.p, NULL, &outside, 0, 4, 0));
}

} // namespace

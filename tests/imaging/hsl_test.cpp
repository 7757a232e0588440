// Single pixels to and from hue, saturation, lightness.
#include "imaging/imaging.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

namespace {

// Takes the channels red first and fills the record by name, because KWRGBA itself starts with
// blue; a brace list in this argument order would swap red and blue.
KWRGBA Rgba(BYTE red, BYTE green, BYTE blue, BYTE alpha = 255)
{
    KWRGBA c;
    c.blue = blue;
    c.green = green;
    c.red = red;
    c.alpha = alpha;
    return c;
}

KWHSL Hsl(double h, double s, double l, double a = 1.0)
{
    KWHSL c = {h, s, l, a};
    return c;
}

TEST(Hsl, FromBytes)
{
    // Hue is a fraction of the circle counted in sixths, with red at 1.0, which leaves 0.0 for
    // colours without a hue. In red-violet, red is the maximum and blue stands at 128, giving (5 +
    // 127/255) / 6, about 0.916.
    struct {
        const char *name;
        KWRGBA in;
        // Lightness is (max + min) / 510 for byte channels. Saturation divides max - min by max +
        // min in the dark half and by 510 minus that sum in the light half: dark red gives 51 /
        // 153 = 1/3, light red 51 / 51 = 1.
        double hue, saturation, lightness;
    } cases[] = {
        {"red", Rgba(255, 0, 0), 1.0, 1.0, 0.5},
        {"yellow", Rgba(255, 255, 0), 1.0 / 6, 1.0, 0.5},
        {"green", Rgba(0, 255, 0), 2.0 / 6, 1.0, 0.5},
        {"cyan", Rgba(0, 255, 255), 3.0 / 6, 1.0, 0.5},
        {"blue", Rgba(0, 0, 255), 4.0 / 6, 1.0, 0.5},
        {"magenta", Rgba(255, 0, 255), 5.0 / 6, 1.0, 0.5},
        {"red-violet", Rgba(255, 0, 128), (5.0 + (1.0 - 128.0 / 255)) / 6, 1.0, 0.5},
        {"grey", Rgba(128, 128, 128), 0.0, 0.0, 128.0 / 255},
        {"black", Rgba(0, 0, 0), 0.0, 0.0, 0.0},
        {"white", Rgba(255, 255, 255), 0.0, 0.0, 1.0},
        // Dark and light halves of the saturation rule.
        {"dark red", Rgba(102, 51, 51), 1.0, 51.0 / 153, 76.5 / 255},
        {"light red", Rgba(255, 204, 204), 1.0, 51.0 / (510 - 459), 229.5 / 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KWHSL out;
        KWRGBA_To_KWHSL(&out, &c.in);
        // Sixths have no exact binary form, so the order of the divisions may change the last
        // bits; the tolerance absorbs that and nothing larger.
        EXPECT_NEAR(c.hue, out.hue, 1e-12);
        EXPECT_NEAR(c.saturation, out.saturation, 1e-12);
        EXPECT_NEAR(c.lightness, out.lightness, 1e-12);
        EXPECT_DOUBLE_EQ(1.0, out.alpha);
    }
    KWHSL out;
    const KWRGBA half = Rgba(10, 20, 30, 51);
    KWRGBA_To_KWHSL(&out, &half);
    // The table holds opaque colours, so partial alpha is checked here: 51 / 255 = 0.2.
    EXPECT_DOUBLE_EQ(0.2, out.alpha);
}

// Channels are multiplied by 255 and cut, not rounded: orange has green at 0.5 * 255 = 127.5,
// stored as 127, and the grey's 0.25 * 255 = 63.75 becomes 63. Hue 0 and hue 1 both give red in
// this direction.
TEST(Hsl, ToBytes)
{
    struct {
        const char *name;
        KWHSL in;
        KWRGBA out;
    } cases[] = {
        {"red at hue 1", Hsl(1.0, 1, 0.5), Rgba(255, 0, 0)},
        {"red at hue 0", Hsl(0.0, 1, 0.5), Rgba(255, 0, 0)},
        {"yellow", Hsl(1.0 / 6, 1, 0.5), Rgba(255, 255, 0)},
        {"green", Hsl(2.0 / 6, 1, 0.5), Rgba(0, 255, 0)},
        {"cyan", Hsl(3.0 / 6, 1, 0.5), Rgba(0, 255, 255)},
        {"blue", Hsl(4.0 / 6, 1, 0.5), Rgba(0, 0, 255)},
        {"magenta", Hsl(5.0 / 6, 1, 0.5), Rgba(255, 0, 255)},
        {"orange", Hsl(1.0 / 12, 1, 0.5), Rgba(255, 127, 0)},
        {"black", Hsl(0.3, 1, 0.0), Rgba(0, 0, 0)},
        {"white", Hsl(0.3, 0, 1.0), Rgba(255, 255, 255)},
        {"grey", Hsl(0.7, 0, 0.25), Rgba(63, 63, 63)},
        {"alpha above 1", Hsl(0.0, 1, 0.5, 1.2), Rgba(255, 0, 0, 255)},
        {"alpha below 0", Hsl(0.0, 1, 0.5, -0.1), Rgba(255, 0, 0, 0)},
        {"hue just below 0", Hsl(-0.1, 0, 0.5, 0.5), Rgba(127, 127, 127, 127)},
        // Values past 1 are held at 255 instead of wrapping round a byte.
        {"lightness past 1", Hsl(0.0, 0, 1.5), Rgba(255, 255, 255)},
        {"saturation past 1", Hsl(0.0, 3, 0.5), Rgba(255, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The odd starting values make a channel that the conversion leaves unwritten show up as a
        // mismatch.
        KWRGBA out = Rgba(1, 2, 3, 4);
        KWHSL_To_KWRGBA(&out, &c.in);
        EXPECT_EQ(c.out.red, out.red);
        EXPECT_EQ(c.out.green, out.green);
        EXPECT_EQ(c.out.blue, out.blue);
        EXPECT_EQ(c.out.alpha, out.alpha);
    }
}

TEST(Hsl, HueOutsideTheCircleSetsOnlyAlpha)
{
    // The accepted hues lie strictly between -1/6 and 7/6, and both limits are in this list. The
    // huge values and NaN have no int equivalent, so turning them into a sextant number would be
    // undefined behaviour.
    const double hues[] = {7.0 / 6, 2.0, -1.0 / 6, -0.5, 1e300, -1e300, NAN};
    for (double h : hues) {
        SCOPED_TRACE(h);
        const KWHSL in = Hsl(h, 1, 0.5, 0.5);
        KWRGBA out = Rgba(1, 2, 3, 4);
        KWHSL_To_KWRGBA(&out, &in);
        EXPECT_EQ(1, out.red);
        EXPECT_EQ(2, out.green);
        EXPECT_EQ(3, out.blue);
        EXPECT_EQ(127, out.alpha);
        // The order is blue, green, red, alpha. Alpha starts at 0, so the 0.5 expected below
        // proves that it was written while the three colours stayed as they were.
        KWRGBAFLOAT f = {0.25f, 0.5f, 0.75f, 0.0f};
        KWHSL_To_KWRGBAFLOAT(&f, &in);
        EXPECT_EQ(0.25f, f.blue);
        EXPECT_EQ(0.5f, f.green);
        EXPECT_EQ(0.75f, f.red);
        EXPECT_EQ(0.5f, f.alpha);
    }
    // Just inside: sextant 6 is red again.
    const KWHSL in = Hsl(7.0 / 6 - 1e-9, 1, 0.5);
    KWRGBA out = Rgba(1, 2, 3, 4);
    KWHSL_To_KWRGBA(&out, &in);
    EXPECT_EQ(255, out.red);
    // Sextant 6 runs from red towards yellow. The fraction here is 1 - 6e-9, so green comes to
    // just under 255 and is cut to 254.
    EXPECT_EQ(254, out.green);
    EXPECT_EQ(0, out.blue);
}

TEST(Hsl, ByteRoundTrips)
{
    // Every byte colour on a coarse grid comes back within the one step that truncation costs.
    int worst = 0;
    // The steps 15, 17 and 5 divide 255, so both 0 and 255 occur in each channel. Alpha is r ^ b,
    // which varies it without a fourth loop.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 5) {
                const KWRGBA in = Rgba((BYTE)r, (BYTE)g, (BYTE)b, (BYTE)(r ^ b));
                KWHSL hsl;
                KWRGBA_To_KWHSL(&hsl, &in);
                // A hue from 0 to 1 is inside the range that the inverse accepts. Outside that
                // range it would leave the colours of the uninitialised out unset.
                ASSERT_GE(hsl.hue, 0.0);
                ASSERT_LE(hsl.hue, 1.0);
                KWRGBA out;
                KWHSL_To_KWRGBA(&out, &hsl);
                worst = std::max({worst, abs(out.red - r), abs(out.green - g), abs(out.blue - b)});
                ASSERT_LE(abs(out.alpha - (r ^ b)), 1);
            }
    EXPECT_LE(worst, 1);
}

TEST(Hsl, DesaturatedBytesAreGrey)
{
    const KWRGBA colours[] = {Rgba(200, 30, 90), Rgba(12, 250, 40), Rgba(0, 0, 255), Rgba(77, 77, 78)};
    for (const KWRGBA &c : colours) {
        KWHSL hsl;
        KWRGBA_To_KWHSL(&hsl, &c);
        // The hue stays as converted, so the inverse still runs through different sextants and
        // must give equal channels in each.
        hsl.saturation = 0;
        KWRGBA out;
        KWHSL_To_KWRGBA(&out, &hsl);
        // The expected grey uses the same cut towards zero: pure blue has lightness 0.5, and 127.5
        // becomes 127.
        const BYTE grey = (BYTE)(int)(hsl.lightness * 255);
        EXPECT_EQ(grey, out.red);
        EXPECT_EQ(grey, out.green);
        EXPECT_EQ(grey, out.blue);
    }
}

TEST(Hsl, FloatRecordsRoundTrip)
{
    const KWRGBAFLOAT colours[] = {
        {0.1f, 0.6f, 0.9f, 0.5f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.3f, 0.3f, 0.3f, 0.0f}, {0.8f, 0.2f, 0.5f, 0.25f},
    };
    for (const KWRGBAFLOAT &c : colours) {
        KWHSL hsl;
        KWRGBAFLOAT_To_KWHSL(&hsl, &c);
        KWRGBAFLOAT f;
        KWHSL_To_KWRGBAFLOAT(&f, &hsl);
        EXPECT_NEAR(c.blue, f.blue, 1e-6);
        EXPECT_NEAR(c.green, f.green, 1e-6);
        EXPECT_NEAR(c.red, f.red, 1e-6);
        // Alpha takes no part in the colour arithmetic, and a float widened to double and narrowed
        // again is unchanged, so it can be compared exactly.
        EXPECT_EQ(c.alpha, f.alpha);

        // The pixel record is the same layout under the other name and gives the same answers.
        const KWDIBPIXEL p = {c.blue, c.green, c.red, c.alpha};
        KWHSL hsl2;
        KWDIBPIXEL_To_KWHSL(&hsl2, &p);
        EXPECT_EQ(hsl.hue, hsl2.hue);
        EXPECT_EQ(hsl.saturation, hsl2.saturation);
        EXPECT_EQ(hsl.lightness, hsl2.lightness);
        EXPECT_EQ(hsl.alpha, hsl2.alpha);
        KWDIBPIXEL q;
        KWHSL_To_KWDIBPIXEL(&q, &hsl2);
        EXPECT_EQ(f.blue, q.blue);
        EXPECT_EQ(f.green, q.green);
        EXPECT_EQ(f.red, q.red);
        EXPECT_EQ(f.alpha, q.alpha);
    }
}

TEST(Hsl, LightAboveOneGivesFiniteValues)
{
    // Over-range float light leaves no room in the saturation's divisor: no infinity, no NaN.
    const KWRGBAFLOAT lights[] = {{0.0f, 0.0f, 2.0f, 1.0f}, {0.5f, 1.5f, 3.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    for (const KWRGBAFLOAT &c : lights) {
        // The first light has red 2 and the rest 0: lightness is (2 + 0) / 2 = 1 and the divisor 2
        // - (2 + 0) is 0. The second has the sum 3.5, which makes the divisor -1.5.
        KWHSL hsl;
        KWRGBAFLOAT_To_KWHSL(&hsl, &c);
        EXPECT_TRUE(isfinite(hsl.saturation));
        EXPECT_GE(hsl.saturation, 0.0);
        EXPECT_LE(hsl.saturation, 1.0);
        KWRGBAFLOAT out;
        KWHSL_To_KWRGBAFLOAT(&out, &hsl);
        EXPECT_TRUE(isfinite(out.red) && isfinite(out.green) && isfinite(out.blue));
    }
    KWHSL hsl;
    KWRGBAFLOAT_To_KWHSL(&hsl, &lights[0]);
    EXPECT_DOUBLE_EQ(1.0, hsl.saturation);
    EXPECT_DOUBLE_EQ(1.0, hsl.lightness);
    EXPECT_DOUBLE_EQ(1.0, hsl.hue);
}

}  // namespace

namespace {

TEST(Hsl, NullRecordsAreIgnored)
{
    // Nonzero contents let the checks at the end notice a write made when the source is null. For
    // the calls with a null destination, the test is that they return.
    KWHSL hsl = {0.5, 0.5, 0.5, 0.5};
    KWRGBA rgba = {1, 2, 3, 4};
    KWRGBAFLOAT f = {};
    KWDIBPIXEL p = {};
    KWDIBPIXEL_To_KWHSL(NULL, &p);
    KWRGBA_To_KWHSL(NULL, &rgba);
    KWRGBA_To_KWHSL(&hsl, NULL);
    KWRGBAFLOAT_To_KWHSL(NULL, &f);
    KWDIBPIXEL_To_KWHSL(&hsl, NULL);
    KWHSL_To_KWRGBA(NULL, &hsl);
    KWHSL_To_KWRGBA(&rgba, NULL);
    KWHSL_To_KWRGBAFLOAT(&f, NULL);
    KWHSL_To_KWDIBPIXEL(NULL, &hsl);
    EXPECT_EQ(0.5, hsl.hue);
    EXPECT_EQ(1, rgba.blue);
}

}  // namespace

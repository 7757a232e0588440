// Tapers and the value/pixel mappings of the value controls.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "controls/control_internal.h"

namespace {

// A row is checked in both directions, x to y and y back to x, so it may hold just pairs that both
// functions hit without a remainder. Values that get truncated belong in
// InterpolationTruncatesTowardZero.
struct CurveCase {
    int x, y;
    BOOL logCurve;
};

TEST(Tapers, CurveBothWays)
{
    // Between points the curve is a straight line: 45 lies halfway from 30 to 60, so it gives 250
    // + 15 * 150 / 30 = 325. Negative rows expect the positive result with its sign turned.
    const CurveCase cases[] = {
        {0, 0, FALSE},         {30, 250, FALSE},      {45, 325, FALSE},     {-45, -325, FALSE},
        {60, 400, FALSE},      {120, 500, FALSE},     {400, 800, FALSE},    {1000, 1000, FALSE},
        {20, 1000, TRUE},      {30, 1500, TRUE},      {-30, -1500, TRUE},   {81920, 13000, TRUE},
        {163840, 14000, TRUE},
    };
    for (const CurveCase &c : cases) {
        EXPECT_EQ(c.y, KwTaper_Curve(c.x, c.logCurve)) << c.x;
        EXPECT_EQ(c.x, KwTaper_CurveInverse(c.y, c.logCurve)) << c.y;
    }
}

TEST(Tapers, IdentityBeyondTheLastPoint)
{
    // Past the last point the input comes back unchanged in both directions. The normal curve
    // joins this smoothly at 1000, while the log curve jumps from 14000 at 163840 straight to the
    // input, so there the two functions are inverses only because both return what they get.
    EXPECT_EQ(1500, KwTaper_Curve(1500, FALSE));
    EXPECT_EQ(-1500, KwTaper_Curve(-1500, FALSE));
    EXPECT_EQ(2000, KwTaper_CurveInverse(2000, FALSE));
    EXPECT_EQ(200000, KwTaper_Curve(200000, TRUE));
    EXPECT_EQ(15000, KwTaper_CurveInverse(15000, TRUE));
    // INT_MIN has no positive counterpart in an int, so mirroring it by plain negation would
    // overflow. It has to come back as it is.
    EXPECT_EQ(INT_MIN, KwTaper_Curve(INT_MIN, FALSE));
    EXPECT_EQ(INT_MAX, KwTaper_CurveInverse(INT_MAX, TRUE));
}

TEST(Tapers, InterpolationTruncatesTowardZero)
{
    // 30 + (y - 250) * 30 / 150: 251 gives 30.2, -251 gives -30.2 (not -31).
    EXPECT_EQ(30, KwTaper_CurveInverse(251, FALSE));
    // Rounding down instead would give -31 here and break the symmetry around zero that the curve
    // rows rely on.
    EXPECT_EQ(-30, KwTaper_CurveInverse(-251, FALSE));
    EXPECT_EQ(8, KwTaper_Curve(1, FALSE));        // 250 / 30 = 8.3
    EXPECT_EQ(-8, KwTaper_Curve(-1, FALSE));
    EXPECT_EQ(255, KwTaper_Curve(31, FALSE));     // 250 + 1 * 150 / 30
}

TEST(Tapers, ConstantsAndLinearValue)
{
    // Both outputs start at -1, a value neither expectation accepts, so an output left unwritten
    // fails the test.
    int base = -1, scale = -1;
    KwTaper_Constants(0, 100, FALSE, &base, &scale);
    // The scale is the curve's value over the range: 100 lies between the points 60 and 120, so
    // 400 + 40 * 100 / 60 = 466.6, cut to 466.
    EXPECT_EQ(466, scale);
    EXPECT_EQ(0, base);
    const KwCtlScale s = {0, 100, TRUE, FALSE, base, scale};
    // 50 curves to 250 + 20 * 150 / 30 = 350, and 350 * 100 / 466 = 75.1 gives 75. Both ends must
    // come out exactly, whatever is truncated between them.
    EXPECT_EQ(75, KwTaper_Linear(s, 50));
    EXPECT_EQ(0, KwTaper_Linear(s, 0));
    EXPECT_EQ(100, KwTaper_Linear(s, 100));
    // 75 * 466 / 100 = 349.5 truncates to 349, whose inverse is 49.8, truncated again.
    EXPECT_EQ(49, KwTaper_LinearInverse(s, 75));

    // An empty range keeps the scale at 1 and the inverse at the minimum.
    KwTaper_Constants(7, 7, FALSE, &base, &scale);
    // A scale of 0 would end up as the divisor in the step from curve value to linear value traced
    // above.
    EXPECT_EQ(1, scale);
    const KwCtlScale e = {7, 7, TRUE, FALSE, base, scale};
    EXPECT_EQ(7, KwTaper_LinearInverse(e, 123));
}

TEST(Tapers, ValueToPixel)
{
    // Untapered scales carry base 0 and scale 1 by hand. The pixel is (value - minimum) * length /
    // range, so 50 gives 50 * 200 / 100 = 100.
    const KwCtlScale lin = {0, 100, FALSE, FALSE, 0, 1};
    EXPECT_EQ(0, KwCtl_ValueToPixel(lin, 0, 200, FALSE));
    EXPECT_EQ(100, KwCtl_ValueToPixel(lin, 50, 200, FALSE));
    EXPECT_EQ(200, KwCtl_ValueToPixel(lin, 100, 200, FALSE));
    EXPECT_EQ(200, KwCtl_ValueToPixel(lin, 0, 200, TRUE));    // vertical: from the far end
    // 75 sits 150 pixels along, and the vertical form subtracts that from the length: 200 - 150 =
    // 50.
    EXPECT_EQ(50, KwCtl_ValueToPixel(lin, 75, 200, TRUE));
    // Truncation toward zero, also below the minimum: -5 * 10 / 100 = -0.5 gives 0, not -1.
    const KwCtlScale three = {0, 3, FALSE, FALSE, 0, 1};
    // 1 * 10 / 3 = 3.3 gives 3, and 2 * 10 / 3 = 6.6 gives 6, not 7.
    EXPECT_EQ(3, KwCtl_ValueToPixel(three, 1, 10, FALSE));
    EXPECT_EQ(6, KwCtl_ValueToPixel(three, 2, 10, FALSE));
    EXPECT_EQ(0, KwCtl_ValueToPixel(lin, -5, 10, FALSE));
    // Negative range.
    const KwCtlScale neg = {-100, -50, FALSE, FALSE, 0, 1};
    EXPECT_EQ(25, KwCtl_ValueToPixel(neg, -75, 50, FALSE));
    // The product needs 64 bits.
    const KwCtlScale wide = {INT_MIN, INT_MAX, FALSE, FALSE, 0, 1};
    EXPECT_EQ(1000, KwCtl_ValueToPixel(wide, INT_MAX, 1000, FALSE));
    // The range is 2^32 - 1 wide. -1 lies 2^31 - 1 above the minimum, just under half, so 499.99
    // is cut to 499, while 0 lies 2^31 above it and just reaches 500.
    EXPECT_EQ(499, KwCtl_ValueToPixel(wide, -1, 1000, FALSE));
    EXPECT_EQ(500, KwCtl_ValueToPixel(wide, 0, 1000, FALSE));
    // Empty range: pixel 0.
    const KwCtlScale empty = {5, 5, FALSE, FALSE, 0, 1};
    EXPECT_EQ(0, KwCtl_ValueToPixel(empty, 5, 100, FALSE));
    // Vertical turns the pixel 0 of an empty range into the far end, 100 - 0, the same place the
    // minimum has in a filled range.
    EXPECT_EQ(100, KwCtl_ValueToPixel(empty, 5, 100, TRUE));
    // Tapered: the linear value 75 of 50 sits three quarters along.
    const KwCtlScale tap = {0, 100, TRUE, FALSE, 0, 466};
    EXPECT_EQ(150, KwCtl_ValueToPixel(tap, 50, 200, FALSE));
}

TEST(Tapers, PixelToValue)
{
    const KwCtlScale lin = {0, 100, FALSE, FALSE, 0, 1};
    EXPECT_EQ(50, KwCtl_PixelToValue(lin, 100, 200, FALSE));
    // Vertical pixels count from the far end: 200 - 150 = 50 pixels are a quarter of the track, so
    // the value is 25.
    EXPECT_EQ(25, KwCtl_PixelToValue(lin, 150, 200, TRUE));
    EXPECT_EQ(0, KwCtl_PixelToValue(lin, -40, 200, FALSE));    // before the track
    EXPECT_EQ(100, KwCtl_PixelToValue(lin, 999, 200, FALSE));  // past it
    // A track of length 1 yields the minimum even for a pixel at its end.
    EXPECT_EQ(0, KwCtl_PixelToValue(lin, 1, 1, FALSE));        // too short a track
    const KwCtlScale empty = {9, 9, FALSE, FALSE, 0, 1};
    // With no range to divide up, the result is the one value there is.
    EXPECT_EQ(9, KwCtl_PixelToValue(empty, 50, 100, FALSE));
    const KwCtlScale neg = {-100, -50, FALSE, FALSE, 0, 1};
    EXPECT_EQ(-75, KwCtl_PixelToValue(neg, 25, 50, FALSE));
    const KwCtlScale tap = {0, 100, TRUE, FALSE, 0, 466};
    EXPECT_EQ(49, KwCtl_PixelToValue(tap, 150, 200, FALSE));   // see ConstantsAndLinearValue
    // Going through the curve would lose it: 466 lies 66 past the point at 400, and 60 + 66 * 60 /
    // 100 = 99.6 is cut to 99. A thumb at the very end could then not reach the maximum.
    EXPECT_EQ(100, KwCtl_PixelToValue(tap, 200, 200, FALSE));  // the maximum is kept as it is
    const KwCtlScale wide = {INT_MIN, INT_MAX, FALSE, FALSE, 0, 1};
    // The offset from the minimum is 2^32 - 1, too large for an int, and must be added in a wider
    // type before the result is narrowed.
    EXPECT_EQ(INT_MAX, KwCtl_PixelToValue(wide, 1000, 1000, FALSE));
}

}  // namespace

namespace {

// Ranges at the edges of what the range messages accept: both ends of the track give both ends of
// the range, the middle lies inside, and values keep their order along the track.
TEST(Tapers, ExtremeRangesMapEndToEnd)
{
    // In the last row, a straight line from 81920 at 13000 to 163840 at 14000 puts both 163800 and
    // 163839 at 13999. The curve then has no height between the ends, yet they must still map to
    // different pixels.
    struct Case {
        const char *name;
        int minimum, maximum;
        BOOL tapered, logCurve;
    } cases[] = {
        {"empty 0..0", 0, 0, FALSE, FALSE},
        {"empty tapered 0..0", 0, 0, TRUE, FALSE},
        {"reversed 100..0", 100, 0, FALSE, FALSE},
        {"reversed tapered 100..0", 100, 0, TRUE, FALSE},
        {"reversed log 5000..-5000", 5000, -5000, TRUE, TRUE},
        {"INT_MIN..INT_MAX linear", INT_MIN, INT_MAX, FALSE, FALSE},
        {"INT_MIN..INT_MAX tapered", INT_MIN, INT_MAX, TRUE, FALSE},
        {"INT_MIN..INT_MAX log", INT_MIN, INT_MAX, TRUE, TRUE},
        {"-100..INT_MAX tapered", -100, INT_MAX, TRUE, FALSE},
        {"INT_MIN..50 log", INT_MIN, 50, TRUE, TRUE},
        {"a flat step of the log curve", 163800, 163839, TRUE, TRUE},
    };
    const int length = 1000;
    for (const Case &c : cases) {
        // KwCtl_MakeScale works out base and scale itself, unlike the hand-filled scales of the
        // tests above.
        const KwCtlScale s = KwCtl_MakeScale(c.minimum, c.maximum, c.tapered, c.logCurve);
        const bool empty = c.minimum == c.maximum;
        // Pixel 0 belongs to the minimum as given, not to the smaller number: for 100..0 the track
        // starts at 100.
        EXPECT_EQ(0, KwCtl_ValueToPixel(s, c.minimum, length, FALSE)) << c.name;
        EXPECT_EQ(empty ? 0 : length, KwCtl_ValueToPixel(s, c.maximum, length, FALSE)) << c.name;
        EXPECT_EQ(empty ? length : 0, KwCtl_ValueToPixel(s, c.maximum, length, TRUE)) << c.name;
        EXPECT_EQ(c.minimum, KwCtl_PixelToValue(s, 0, length, FALSE)) << c.name;
        EXPECT_EQ(empty ? c.minimum : c.maximum, KwCtl_PixelToValue(s, length, length, FALSE)) << c.name;
        EXPECT_EQ(c.minimum, KwCtl_PixelToValue(s, length, length, TRUE)) << c.name;
        if (empty)
            continue;
        const int middle = KwCtl_PixelToValue(s, length / 2, length, FALSE);
        // Reversed ranges are sorted here so that "inside" means the same for both directions.
        const int lo = c.minimum < c.maximum ? c.minimum : c.maximum, hi = c.minimum < c.maximum ? c.maximum : c.minimum;
        EXPECT_GT(middle, lo) << c.name;
        EXPECT_LT(middle, hi) << c.name;
        const int at = KwCtl_ValueToPixel(s, middle, length, FALSE);
        EXPECT_GT(at, 0) << c.name;
        EXPECT_LT(at, length) << c.name;
        // Along the track the values keep their order, and so do their pixels.
        const bool rising = c.minimum < c.maximum;
        // Neighbouring pixels may share a value, as when 40 values spread over 1000 pixels, so the
        // loop asks for order and not for strict growth. The way back need not return px itself,
        // since both mappings truncate.
        int previous = c.minimum, previousPixel = 0;
        for (int px = 1; px <= length; ++px) {
            const int v = KwCtl_PixelToValue(s, px, length, FALSE);
            EXPECT_TRUE(rising ? v >= previous : v <= previous) << c.name << " at " << px;
            const int back = KwCtl_ValueToPixel(s, v, length, FALSE);
            EXPECT_GE(back, previousPixel) << c.name << " at " << px;
            previous = v;
            previousPixel = back;
        }
    }
}

TEST(Tapers, StepsOverTheWidestRange)
{
    // A tenth of 2^32 - 1 is 429496729.5, expected rounded up. The row starting at INT_MIN + 1
    // steps down by 5, which would wrap to a large positive number in 32-bit arithmetic instead of
    // stopping at the minimum.
    struct Case {
        const char *name;
        int code, position, line, page;
        BOOL ctrl;
        int want;
    } cases[] = {
        {"line step 0 stays", SB_LINEUP, 7, 0, 0, FALSE, 7},
        {"page 0 is a tenth of the range", SB_PAGEUP, 0, 1, 0, FALSE, 429496730},
        {"Ctrl page 0 clamps at the maximum", SB_PAGEUP, 0, 1, 0, TRUE, INT_MAX},
        {"page down from the minimum stays", SB_PAGEDOWN, INT_MIN, 1, 0, FALSE, INT_MIN},
        {"line down past the minimum clamps", SB_LINEDOWN, INT_MIN + 1, 5, 0, FALSE, INT_MIN},
        {"bottom", SB_BOTTOM, 0, 1, 0, FALSE, INT_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, KwCtl_Step(c.code, c.position, INT_MIN, INT_MAX, c.line, c.page, FALSE, FALSE, c.ctrl))
            << c.name;
    // The digit counts tenths of the range from the minimum: 0 is the minimum itself, and 5 adds
    // half the range, INT_MIN + 2^31 - 1 = -1.
    EXPECT_EQ(INT_MIN, KwCtl_DigitValue(INT_MIN, INT_MAX, 0));
    EXPECT_EQ(-1, KwCtl_DigitValue(INT_MIN, INT_MAX, 5));   // 2^32 - 1 halves to 2^31 - 1
}

}  // namespace

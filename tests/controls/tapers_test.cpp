// Tapers and the value/pixel mappings of the value controls.
#include <gtest/gtest.h>

#include <climits>

#include "controls/control_internal.h"

namespace {

struct CurveCase {
    int x, y;
    BOOL logCurve;
};

TEST(Tapers, CurveBothWays)
{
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
    EXPECT_EQ(1500, KwTaper_Curve(1500, FALSE));
    EXPECT_EQ(-1500, KwTaper_Curve(-1500, FALSE));
    EXPECT_EQ(2000, KwTaper_CurveInverse(2000, FALSE));
    EXPECT_EQ(200000, KwTaper_Curve(200000, TRUE));
    EXPECT_EQ(15000, KwTaper_CurveInverse(15000, TRUE));
    EXPECT_EQ(INT_MIN, KwTaper_Curve(INT_MIN, FALSE));
    EXPECT_EQ(INT_MAX, KwTaper_CurveInverse(INT_MAX, TRUE));
}

TEST(Tapers, InterpolationTruncatesTowardZero)
{
    // 30 + (y - 250) * 30 / 150: 251 gives 30.2, -251 gives -30.2 (not -31).
    EXPECT_EQ(30, KwTaper_CurveInverse(251, FALSE));
    EXPECT_EQ(-30, KwTaper_CurveInverse(-251, FALSE));
    EXPECT_EQ(8, KwTaper_Curve(1, FALSE));        // 250 / 30 = 8.3
    EXPECT_EQ(-8, KwTaper_Curve(-1, FALSE));
    EXPECT_EQ(255, KwTaper_Curve(31, FALSE));     // 250 + 1 * 150 / 30
}

TEST(Tapers, ConstantsAndLinearValue)
{
    int base = -1, scale = -1;
    KwTaper_Constants(0, 100, FALSE, &base, &scale);
    EXPECT_EQ(466, scale);
    EXPECT_EQ(0, base);
    const KwCtlScale s = {0, 100, TRUE, FALSE, base, scale};
    EXPECT_EQ(75, KwTaper_Linear(s, 50));
    EXPECT_EQ(0, KwTaper_Linear(s, 0));
    EXPECT_EQ(100, KwTaper_Linear(s, 100));
    // 75 * 466 / 100 = 349.5 truncates to 349, whose inverse is 49.8, truncated again.
    EXPECT_EQ(49, KwTaper_LinearInverse(s, 75));

    // An empty range keeps the scale at 1 and the inverse at the minimum.
    KwTaper_Constants(7, 7, FALSE, &base, &scale);
    EXPECT_EQ(1, scale);
    const KwCtlScale e = {7, 7, TRUE, FALSE, base, scale};
    EXPECT_EQ(7, KwTaper_LinearInverse(e, 123));
}

TEST(Tapers, ValueToPixel)
{
    const KwCtlScale lin = {0, 100, FALSE, FALSE, 0, 1};
    EXPECT_EQ(0, KwCtl_ValueToPixel(lin, 0, 200, FALSE));
    EXPECT_EQ(100, KwCtl_ValueToPixel(lin, 50, 200, FALSE));
    EXPECT_EQ(200, KwCtl_ValueToPixel(lin, 100, 200, FALSE));
    EXPECT_EQ(200, KwCtl_ValueToPixel(lin, 0, 200, TRUE));    // vertical: from the far end
    EXPECT_EQ(50, KwCtl_ValueToPixel(lin, 75, 200, TRUE));
    // Truncation toward zero, also below the minimum: -5 * 10 / 100 = -0.5 gives 0, not -1.
    const KwCtlScale three = {0, 3, FALSE, FALSE, 0, 1};
    EXPECT_EQ(3, KwCtl_ValueToPixel(three, 1, 10, FALSE));
    EXPECT_EQ(6, KwCtl_ValueToPixel(three, 2, 10, FALSE));
    EXPECT_EQ(0, KwCtl_ValueToPixel(lin, -5, 10, FALSE));
    // Negative range.
    const KwCtlScale neg = {-100, -50, FALSE, FALSE, 0, 1};
    EXPECT_EQ(25, KwCtl_ValueToPixel(neg, -75, 50, FALSE));
    // The product needs 64 bits.
    const KwCtlScale wide = {INT_MIN, INT_MAX, FALSE, FALSE, 0, 1};
    EXPECT_EQ(1000, KwCtl_ValueToPixel(wide, INT_MAX, 1000, FALSE));
    EXPECT_EQ(499, KwCtl_ValueToPixel(wide, -1, 1000, FALSE));
    EXPECT_EQ(500, KwCtl_ValueToPixel(wide, 0, 1000, FALSE));
    // Empty range: pixel 0.
    const KwCtlScale empty = {5, 5, FALSE, FALSE, 0, 1};
    EXPECT_EQ(0, KwCtl_ValueToPixel(empty, 5, 100, FALSE));
    EXPECT_EQ(100, KwCtl_ValueToPixel(empty, 5, 100, TRUE));
    // Tapered: the linear value 75 of 50 sits three quarters along.
    const KwCtlScale tap = {0, 100, TRUE, FALSE, 0, 466};
    EXPECT_EQ(150, KwCtl_ValueToPixel(tap, 50, 200, FALSE));
}

TEST(Tapers, PixelToValue)
{
    const KwCtlScale lin = {0, 100, FALSE, FALSE, 0, 1};
    EXPECT_EQ(50, KwCtl_PixelToValue(lin, 100, 200, FALSE));
    EXPECT_EQ(25, KwCtl_PixelToValue(lin, 150, 200, TRUE));
    EXPECT_EQ(0, KwCtl_PixelToValue(lin, -40, 200, FALSE));    // before the track
    EXPECT_EQ(100, KwCtl_PixelToValue(lin, 999, 200, FALSE));  // past it
    EXPECT_EQ(0, KwCtl_PixelToValue(lin, 1, 1, FALSE));        // too short a track
    const KwCtlScale empty = {9, 9, FALSE, FALSE, 0, 1};
    EXPECT_EQ(9, KwCtl_PixelToValue(empty, 50, 100, FALSE));
    const KwCtlScale neg = {-100, -50, FALSE, FALSE, 0, 1};
    EXPECT_EQ(-75, KwCtl_PixelToValue(neg, 25, 50, FALSE));
    const KwCtlScale tap = {0, 100, TRUE, FALSE, 0, 466};
    EXPECT_EQ(49, KwCtl_PixelToValue(tap, 150, 200, FALSE));   // see ConstantsAndLinearValue
    EXPECT_EQ(100, KwCtl_PixelToValue(tap, 200, 200, FALSE));  // the maximum is kept as it is
    const KwCtlScale wide = {INT_MIN, INT_MAX, FALSE, FALSE, 0, 1};
    EXPECT_EQ(INT_MAX, KwCtl_PixelToValue(wide, 1000, 1000, FALSE));
}

}  // namespace

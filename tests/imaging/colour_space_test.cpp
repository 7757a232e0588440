// Broadcast-safe checks of linear-light float pixels.
#include "imaging/imaging.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// The arguments come as red, green, blue, but the initialiser fills the fields in the order blue,
// green, red, alpha. The default alpha is neither 0 nor 1, so a routine that reset it to either
// would be noticed.
KWRGBAFLOAT Px(float red, float green, float blue, float alpha = 0.5f)
{
    KWRGBAFLOAT p = {blue, green, red, alpha};
    return p;
}

struct Colour {
    const char *name;
    KWRGBAFLOAT px;
    // One expected answer serves all three standards, so a colour that only some of them reject
    // cannot go into the table.
    bool hot;
};

const Colour kColours[] = {
    {"white", Px(1, 1, 1), false},
    {"black", Px(0, 0, 0), false},
    {"grey", Px(0.5f, 0.5f, 0.5f), false},
    {"red", Px(1, 0, 0), false},
    {"green", Px(0, 1, 0), false},
    {"blue", Px(0, 0, 1), false},
    {"magenta", Px(1, 0, 1), false},
    {"dark red", Px(0.01f, 0, 0), false},   // the linear part of the transfer
    {"yellow", Px(1, 1, 0), true},
    {"cyan", Px(0, 1, 1), true},
};

typedef BOOL(WINAPI *CheckFn)(const KWRGBAFLOAT *);
typedef int(WINAPI *ReturnFn)(KWRGBAFLOAT *);

struct Standard {
    const char *name;
    CheckFn check;
    ReturnFn pull;
};

// Each row must pair a check with the pull-back of the same standard, because the output of pull
// is fed to check further down.
const Standard kStandards[] = {
    {"NTSC YIQ", HotCheckNTSCYIQ, HotCheckNTSCYIQReturn},
    {"NTSC YUV", HotCheckNTSCYUV, HotCheckNTSCYUVReturn},
    {"PAL YUV", HotCheckPALYUV, HotCheckPALYUVReturn},
};

TEST(BroadcastSafe, HotColours)
{
    for (const Standard &s : kStandards)
        for (const Colour &c : kColours) {
            SCOPED_TRACE(testing::Message() << s.name << ", " << c.name);
            KWRGBAFLOAT p = c.px;
            // Compared with TRUE itself, so a non-zero answer other than 1 fails.
            EXPECT_EQ(c.hot ? TRUE : FALSE, s.check(&p));
            EXPECT_EQ(0, memcmp(&p, &c.px, sizeof(p)));   // the check never changes the pixel
        }
}

TEST(BroadcastSafe, LegalColoursAreLeftAlone)
{
    for (const Standard &s : kStandards)
        for (const Colour &c : kColours) {
            if (c.hot)
                continue;
            SCOPED_TRACE(testing::Message() << s.name << ", " << c.name);
            KWRGBAFLOAT p = c.px;
            EXPECT_EQ(0, s.pull(&p));
            // Compared byte for byte: even a rounding error from converting there and back would
            // fail.
            EXPECT_EQ(0, memcmp(&p, &c.px, sizeof(p)));
        }
}

TEST(BroadcastSafe, PullBackOfYellow)
{
    // Yellow moves towards grey: for NTSC YIQ, blue rises from 0 to 0.1301 while green and red
    // fall together from 1 to 0.9137.
    struct {
        ReturnFn pull;
        float blue, greenRed;
    } cases[] = {
        {HotCheckNTSCYIQReturn, 0.1301f, 0.9137f},
        {HotCheckPALYUVReturn, 0.1465f, 0.9078f},
    };
    for (const auto &c : cases) {
        KWRGBAFLOAT p = Px(1, 1, 0, 0.75f);
        EXPECT_EQ(1, c.pull(&p));
        EXPECT_NEAR(c.blue, p.blue, 5e-4);
        EXPECT_NEAR(c.greenRed, p.green, 5e-4);
        EXPECT_NEAR(c.greenRed, p.red, 5e-4);
        EXPECT_EQ(0.75f, p.alpha);
    }
}

TEST(BroadcastSafe, PulledColoursAreLegalAfterwards)
{
    for (const Standard &s : kStandards)
        for (const Colour &c : kColours) {
            if (!c.hot)
                continue;
            SCOPED_TRACE(testing::Message() << s.name << ", " << c.name);
            KWRGBAFLOAT p = c.px;
            ASSERT_EQ(1, s.pull(&p));
            for (float v : {p.blue, p.green, p.red}) {
                EXPECT_GE(v, 0.0f);
                EXPECT_LE(v, 1.0f);
            }
            EXPECT_EQ(c.px.alpha, p.alpha);
            EXPECT_FALSE(s.check(&p));
            // The pull-back must settle in one step, leaving enough room for rounding that a
            // second call returns 0.
            KWRGBAFLOAT again = p;
            EXPECT_EQ(0, s.pull(&again));
        }
}

TEST(BroadcastSafe, NoPixelNoAnswer)
{
    for (const Standard &s : kStandards) {
        // A null pixel gives the same answers as a legal one, so a caller cannot tell them apart.
        EXPECT_FALSE(s.check(NULL));
        EXPECT_EQ(0, s.pull(NULL));
    }
}

}  // namespace

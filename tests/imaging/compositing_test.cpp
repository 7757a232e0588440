// Compositing effects between two raw buffers, the alpha preparations and the plug-in parameter record.
#include "imaging/imaging.h"

#include "effect_test_buffers.h"
#include "guard_page.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace {

using namespace fxtest;

// Expands to four arguments: pixels, bounds, stride and a null rectangle, which selects the whole
// picture. It contains bare commas and uses b three times, so give it a plain variable and use it
// only inside an argument list.
#define DST(b) (b).bits(), &(b).bounds, (b).stride(), nullptr
#define SRC(b) (b).bits(), &(b).bounds, (b).stride(), nullptr

TEST(Compositing, OverUnderAndLevelBlends)
{
    // Both buffers hold one flat colour, so each case is the arithmetic of a single pixel. Weights
    // are divided by 256, not 255. In "over" the source alpha 128 is the weight: blue is 100 +
    // (200 - 100) * 128 / 256 = 150, and alpha is blended the same way, 50 + (128 - 50) * 128 /
    // 256 = 89.
    struct Case {
        const char *what;
        KWRGBA d, s, expect;
        // A lambda without captures converts to this plain function pointer, which is why the
        // matte is declared inside its own lambda.
        HRESULT (*run)(Buf &, Buf &);
    } const cases[] = {
        {"over", Px(100, 0, 0, 50), Px(200, 0, 0, 128), Px(150, 0, 0, 89),
         [](Buf &d, Buf &s) { return KwDibOver(DST(d), SRC(s), 4, nullptr); }},
        {"over a grey matte", Px(100, 100, 100, 7), Px(60, 60, 60, 128), Px(60 + 100 - 128 + (128 - 100) * 128 / 256,
                                                                             60 + 100 - 128 + (128 - 100) * 128 / 256,
                                                                             60 + 100 - 128 + (128 - 100) * 128 / 256, 7),
         [](Buf &d, Buf &s) {
             // With a matte the expected colour is 60 + 100 - 128 + 28 * 128 / 256 = 46, and the
             // destination keeps its own alpha of 7.
             const double matte[3] = {0.5, 0.5, 0.5};
             return KwDibOver(DST(d), SRC(s), 4, matte);
         }},
        {"under", Px(200, 0, 0, 64), Px(100, 0, 0, 255), Px(100 + 100 * 64 / 256, 0, 0, 255 + (64 - 255) * 64 / 256),
         [](Buf &d, Buf &s) { return KwDibUnder(DST(d), SRC(s), 4); }},
        {"absolute half", Px(0, 0, 0, 0), Px(255, 255, 255, 255), Px(127, 127, 127, 127),
         [](Buf &d, Buf &s) { return KwDibAbsoluteAlphaValueBlend(DST(d), SRC(s), 4, 0.5); }},
        {"relative, transparent source", Px(10, 20, 30, 40), Px(255, 255, 255, 0), Px(10, 20, 30, 40),
         [](Buf &d, Buf &s) { return KwDibRelativeAlphaValueBlend(DST(d), SRC(s), 4, 1.0); }},
        {"relative, opaque source", Px(0, 0, 0, 0), Px(200, 200, 200, 255), Px(198, 198, 198, 253),
         [](Buf &d, Buf &s) { return KwDibRelativeAlphaValueBlend(DST(d), SRC(s), 4, 1.0); }},
        {"cross-fade limited", Px(200, 200, 200, 200), Px(200, 200, 200, 200), Px(255, 255, 255, 255),
         [](Buf &d, Buf &s) { return KwDibWeightedCrossFade(DST(d), 0.75, SRC(s), 0.75, 4); }},
        {"cross-fade halves", Px(200, 100, 0, 50), Px(200, 0, 100, 150), Px(200, 50, 50, 100),
         [](Buf &d, Buf &s) { return KwDibWeightedCrossFade(DST(d), 0.5, SRC(s), 0.5, 4); }},
        {"channel copy", Px(1, 2, 3, 4), Px(50, 60, 70, 80), Px(1, 2, 3, 70),
         [](Buf &d, Buf &s) { return KwDibChannelCopyUnscaled(DST(d), KWCHANNEL_ALPHA, SRC(s), KWCHANNEL_RED, 4); }},
        {"copy", Px(1, 2, 3, 4), Px(50, 60, 70, 80), Px(50, 60, 70, 80),
         [](Buf &d, Buf &s) { return KwDibCopyUnscaled(DST(d), SRC(s), 4); }},
    };
    // "Under" takes the destination's alpha 64 as weight: blue becomes 100 + 25 = 125, and alpha
    // 255 - 47 = 208, since -47.75 is cut towards zero. The opaque relative blend does not quite
    // reach the source: 198 and 253 fit a weight of 255 * 255 / 256 = 254. The limited cross-fade
    // would give 150 + 150 = 300 and stops at 255.
    for (const Case &c : cases) {
        Buf d(3, 2, true), s(3, 2);
        d.fill(c.d);
        s.fill(c.s);
        ASSERT_EQ(S_OK, c.run(d, s)) << c.what;
        for (const KWRGBA &p : d.px)
            EXPECT_TRUE(Eq(c.expect, p)) << c.what << ": " << (int)p.blue << "," << (int)p.green << ","
                                         << (int)p.red << "," << (int)p.alpha;
    }
}

TEST(Compositing, FloatOverAndCrossFade)
{
    FBuf d(1, 1), s(1, 1);
    d.px[0] = {0.2f, 0.4f, 0.6f, 0.5f};
    s.px[0] = {1.0f, 0.0f, 0.5f, 0.25f};
    // Float pixels take 16 bytes and use the source alpha directly as the weight: blue is 0.2 +
    // 0.8 * 0.25 = 0.4, alpha 0.5 - 0.0625 = 0.4375.
    ASSERT_EQ(S_OK, KwDibOver(DST(d), SRC(s), 16, nullptr));
    EXPECT_FLOAT_EQ(0.2f + 0.8f * 0.25f, d.px[0].blue);
    EXPECT_FLOAT_EQ(0.5f + (0.25f - 0.5f) * 0.25f, d.px[0].alpha);
    // Set again because the blend above has overwritten the pixel. The halves then give 0.45 + 0.5
    // = 0.95 for blue.
    d.px[0] = {0.9f, 0.1f, 0.5f, 0.5f};
    ASSERT_EQ(S_OK, KwDibWeightedCrossFade(DST(d), 0.5, SRC(s), 0.5, 16));
    EXPECT_FLOAT_EQ(0.95f, d.px[0].blue);
    EXPECT_FLOAT_EQ(0.05f, d.px[0].green);
}

TEST(Compositing, PairingErrorsAndEmptyPairs)
{
    Buf d(4, 4), s(4, 4);
    d.fill(Px(9, 9, 9, 9));
    const RECT small = {0, 0, 2, 2}, outside = {10, 10, 12, 12};
    // A 2 x 2 destination against the whole 4 x 4 source: unscaled copies refuse unequal sizes
    // instead of stretching.
    EXPECT_EQ(E_INVALIDARG, KwDibCopyUnscaled(d.bits(), &d.bounds, d.stride(), &small, SRC(s), 4));
    // Here the sizes agree, but the destination lies wholly beyond its bounds. Clipping leaves
    // nothing to do, which counts as success.
    EXPECT_EQ(S_OK, KwDibCopyUnscaled(d.bits(), &d.bounds, d.stride(), &outside, s.bits(), &s.bounds, s.stride(),
                                      &small, 4));
    EXPECT_EQ(E_POINTER, KwDibOver(d.bits(), nullptr, d.stride(), nullptr, SRC(s), 4, nullptr));
    EXPECT_EQ(E_POINTER, KwDibCustomBlend(DST(d), SRC(s), 4, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, KwDibChannelOp(DST(d), KWCHANNEL_RED, SRC(s), KWCHANNEL_RED, 4, nullptr, nullptr));
    // Neither the refused calls nor the empty one may have touched the destination, so this loop
    // comes after all of them.
    for (const KWRGBA &p : d.px)
        EXPECT_TRUE(Eq(Px(9, 9, 9, 9), p));
    // The answer is E_NOTIMPL even when all arguments are zero, not E_POINTER or E_INVALIDARG.
    EXPECT_EQ(E_NOTIMPL, KwDibLine(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(E_NOTIMPL, KwDibChannelLine(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// The user pointer must be the address of a vector that outlives the blend. Only the addresses are
// kept, and the pixels are not read. Returning 1 lets the walk go on to the next pair.
int WINAPI RecordPair(void *d, const void *s, void *user)
{
    auto *seen = (std::vector<std::pair<void *, const void *>> *)user;
    seen->push_back({d, s});
    return 1;
}

TEST(Compositing, CustomBlendVisitsPairsRowByRow)
{
    Buf d(2, 2, true), s(2, 2);
    std::vector<std::pair<void *, const void *>> seen;
    ASSERT_EQ(S_OK, KwDibCustomBlend(DST(d), SRC(s), 4, RecordPair, &seen));
    // Asserted rather than expected, because the lines below index into the vector.
    ASSERT_EQ(4u, seen.size());
    // Entry 1 is the pixel to the right and entry 2 the start of the next row, so x runs fastest
    // and both sides advance together.
    EXPECT_EQ(&d.at(1, 0), seen[1].first);
    EXPECT_EQ(&s.at(1, 0), seen[1].second);
    EXPECT_EQ(&d.at(0, 1), seen[2].first);
    EXPECT_EQ(&s.at(0, 1), seen[2].second);
}

TEST(Compositing, AlphaPreparations)
{
    struct Case {
        int kind;
        const float *matte;
        HRESULT hr;
        KWRGBA expect;
    };
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // Kinds 0 and -1 only make the pixel opaque. Kind 1 multiplies by alpha: 100 * 128 >> 8 = 50.
    // Kind 2 caps each colour at alpha, so 200 becomes 128. Kind 3 first takes out the grey matte:
    // blue is 100 - 127 + 63 = 36, green 200 - 127 + 63 = 136 is capped at 128, and red 30 - 127 +
    // 63 = -34 is raised to 0. Kind 4 is refused and must leave the pixel as it was.
    const Case cases[] = {
        {0, nullptr, S_OK, Px(100, 200, 30, 255)},
        {-1, nullptr, S_OK, Px(100, 200, 30, 255)},
        {1, nullptr, S_OK, Px(100 * 128 >> 8, 200 * 128 >> 8, 30 * 128 >> 8, 128)},
        {2, nullptr, S_OK, Px(100, 128, 30, 128)},
        {3, grey, S_OK, Px(100 - 127 + 127 * 128 / 256, 128, 0, 128)},
        {4, nullptr, E_NOTIMPL, Px(100, 200, 30, 128)},
    };
    for (const Case &c : cases) {
        Buf b(2, 2);
        b.fill(Px(100, 200, 30, 128));
        EXPECT_EQ(c.hr, KwDibPrepAlpha(b.bits(), 2, 2, b.stride(), nullptr, c.kind, c.matte, 4)) << c.kind;
        EXPECT_TRUE(Eq(c.expect, b.at(1, 1))) << c.kind << ": " << (int)b.at(1, 1).blue << ","
                                              << (int)b.at(1, 1).green << "," << (int)b.at(1, 1).red;
    }
    Buf b(1, 1);
    // The levels come in the order blue, green, red, alpha and are limited to 0..1 before use; 0.5
    // gives 127 because 127.5 is cut, not rounded.
    ASSERT_EQ(S_OK, KwDibSetUnscaled(DST(b), 4, 1.0, 0.5, 2.0, -1.0));
    EXPECT_TRUE(Eq(Px(255, 127, 255, 0), b.at(0, 0)));
}

// Σ k · neighbour with the edges repeated, by the book.
int Convolved(Buf &s, int x, int y, int c, const int *k, int divisor)
{
    long sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Coordinates off the picture are held to the nearest edge, so at x = 0 the left
            // neighbour is column 0 itself.
            const int xx = x + dx < 0 ? 0 : (x + dx >= s.w ? s.w - 1 : x + dx);
            const int yy = y + dy < 0 ? 0 : (y + dy >= s.h ? s.h - 1 : y + dy);
            // The kernel is stored row by row with its centre at index 4. Indexing from blue
            // relies on the four channels being adjacent bytes, with c from 0 to 3 for blue,
            // green, red and alpha.
            sum += k[(dy + 1) * 3 + dx + 1] * (&s.at(xx, yy).blue)[c];
        }
    // The quotient is cut towards zero first and limited to a byte afterwards. A kernel with
    // negative weights, such as the sharpening one, can go past either end.
    const long q = sum / divisor;
    return q < 0 ? 0 : (q > 255 ? 255 : (int)q);
}

TEST(Compositing, SmoothingAndConvolution)
{
    Buf s(5, 4, true);
    for (int i = 0; i < 20; ++i)
        s.px[i] = Px(i * 13, 255 - i * 7, (i * 41) & 255, 100 + i);
    // These weights add up to 16, the divisor used with them, so a flat area keeps its value. The
    // sharpening weights add up to 5 - 4 = 1.
    const int smooth[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    const int sharpen[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    struct Case {
        const char *what;
        const int *k;
        int divisor;
        // Only the general convolution uses the kernel and divisor it is given. The field blend
        // and the blur ignore them, and the table passes the kernel they are expected to match to
        // the reference.
        HRESULT (*run)(Buf &, Buf &, const int *, int);
    } const cases[] = {
        {"field blend", smooth, 16, [](Buf &d, Buf &s, const int *, int) { return KwDibFieldBlend(DST(d), SRC(s), 4); }},
        {"blur", smooth, 16, [](Buf &d, Buf &s, const int *, int) { return KwDibBlur(DST(d), SRC(s), 4); }},
        {"sharpen", sharpen, 1,
         [](Buf &d, Buf &s, const int *k, int n) { return KwDib3x3Convolution(DST(d), SRC(s), 4, k, n); }},
    };
    for (const Case &c : cases) {
        // A fresh destination for each case, so a pixel left unwritten cannot pass on the strength
        // of an earlier result.
        Buf d(5, 4);
        ASSERT_EQ(S_OK, c.run(d, s, c.k, c.divisor)) << c.what;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_EQ(Convolved(s, x, y, ch, c.k, c.divisor), (&d.at(x, y).blue)[ch])
                        << c.what << " " << x << "," << y;
    }
    // A single pixel is its own neighbourhood.
    const int ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    Buf d(5, 4);
    const RECT one = {2, 1, 3, 2};
    // Edges are repeated at the rectangle, not at the picture: all nine reads fall on pixel (2,
    // 1), and 9 * v / 9 = v. Reading the real neighbours would mix them in.
    ASSERT_EQ(S_OK, KwDib3x3Convolution(d.bits(), &d.bounds, d.stride(), &one, s.bits(), &s.bounds, s.stride(), &one,
                                        4, ones, 9));
    EXPECT_TRUE(Eq(s.at(2, 1), d.at(2, 1)));
    // A zero divisor has to be caught before the division, and a null kernel before it is read.
    EXPECT_EQ(E_INVALIDARG, KwDib3x3Convolution(DST(d), SRC(s), 4, ones, 0));
    EXPECT_EQ(E_POINTER, KwDib3x3Convolution(DST(d), SRC(s), 4, nullptr, 9));
}

TEST(Compositing, ChannelBlurHoldsTheAmountToItsRange)
{
    Buf s(8, 6);
    // The ramp is the same in every row, from 0 at column 0 to 210 at column 7, so the row order
    // of the buffer plays no part.
    for (int i = 0; i < 48; ++i)
        s.px[i] = Px(0, 0, (i % 8) * 30, 255);
    struct Case {
        double amount, same;   // an amount outside 0..1 does what its limit does
    } const cases[] = {{-3.0, 0.0}, {1.0e9, 1.0}, {2.0, 1.0}};
    for (const Case &c : cases) {
        Buf a(8, 6), b(8, 6);
        // Red goes in and green comes out, which would show up a mix-up of the two channel
        // arguments.
        ASSERT_EQ(S_OK, KwDibChannelBlur(DST(a), KWCHANNEL_GREEN, SRC(s), KWCHANNEL_RED, 4, c.amount));
        ASSERT_EQ(S_OK, KwDibChannelBlur(DST(b), KWCHANNEL_GREEN, SRC(s), KWCHANNEL_RED, 4, c.same));
        for (int i = 0; i < 48; ++i)
            EXPECT_TRUE(Eq(b.px[i], a.px[i])) << c.amount << " " << i;
    }
    // No reduction: the channel itself, on opaque black.
    Buf d(8, 6);
    // Column 3 of the ramp holds 3 * 30 = 90, and that value must arrive unchanged.
    ASSERT_EQ(S_OK, KwDibChannelBlur(DST(d), KWCHANNEL_GREEN, SRC(s), KWCHANNEL_RED, 4, 0.0));
    EXPECT_TRUE(Eq(Px(0, 90, 0, 255), d.at(3, 2)));
    // Half: a smooth ramp between the plane's samples.
    ASSERT_EQ(S_OK, KwDibChannelBlur(DST(d), KWCHANNEL_GREEN, SRC(s), KWCHANNEL_RED, 4, 0.5));
    // Neighbours may be equal but must not fall.
    for (int x = 1; x < 8; ++x)
        EXPECT_GE(d.at(x, 0).green, d.at(x - 1, 0).green);
    EXPECT_EQ(0, d.at(3, 2).red);
    EXPECT_EQ(255, d.at(3, 2).alpha);
}

// Half the size each way: a plane of exact 2 x 2 means, enlarged again bilinearly from its first sample.
TEST(Compositing, ChannelBlurIsTheBoxMeanPlaneEnlargedBilinearly)
{
    const int W = 8, H = 6, w2 = 4, h2 = 3;
    Buf s(W, H, true), d(W, H);
    // The x * y term and the wrap at 256 keep the pattern from being a plain slope, on which wrong
    // weights or swapped axes could go unnoticed.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            s.at(x, y) = Px(0, 0, (x * 41 + y * 67 + x * y * 13) & 255, 255);
    // A marker that differs from the expected 0 and 255, so other channels left unwritten are
    // noticed.
    d.fill(Px(9, 9, 9, 9));
    ASSERT_EQ(S_OK, KwDibChannelBlur(DST(d), KWCHANNEL_BLUE, SRC(s), KWCHANNEL_RED, 4, 0.5));
    int plane[h2][w2];
    // Each plane sample is the mean of its own 2 x 2 block, cut to an integer before the
    // enlargement. Averaging without that cut would give slightly different values.
    for (int q = 0; q < h2; ++q)
        for (int p = 0; p < w2; ++p)
            plane[q][p] = (s.at(2 * p, 2 * q).red + s.at(2 * p + 1, 2 * q).red + s.at(2 * p, 2 * q + 1).red +
                           s.at(2 * p + 1, 2 * q + 1).red) / 4;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            // The scale is (w2 - 1) / W, so the sample to the right always exists: at i = 7, x = 7
            // * 3 / 8 = 2.625, which blends columns 2 and 3 of four. Likewise j = 5 gives y = 1.67
            // and rows 1 and 2 of three.
            const double x = i * (w2 - 1.0) / W, y = j * (h2 - 1.0) / H;
            const int px = (int)x, py = (int)y;
            const double fx = x - px, fy = y - py;
            const double v = (1 - fx) * (1 - fy) * plane[py][px] + fx * (1 - fy) * plane[py][px + 1] +
                             (1 - fx) * fy * plane[py + 1][px] + fx * fy * plane[py + 1][px + 1];
            // One level of tolerance leaves room for a different rounding in the enlargement.
            EXPECT_NEAR(v, d.at(i, j).blue, 1.0) << i << "," << j;
            EXPECT_TRUE(d.at(i, j).green == 0 && d.at(i, j).red == 0 && d.at(i, j).alpha == 255);
        }
}

TEST(Compositing, AccumulateAndDither)
{
    Buf d(3, 2), s(3, 2);
    d.fill(Px(10, 10, 10, 10));
    s.fill(Px(100, 200, 0, 255));
    // Half of the source is added on top of what is there: 10 + 50 = 60, 10 + 100 = 110, 10 + 0 =
    // 10 and, for alpha, 10 + 127 = 137.
    ASSERT_EQ(S_OK, KwDibAccumulate(DST(d), SRC(s), 3, 0.5, 0.0, 0.0, 4));
    EXPECT_TRUE(Eq(Px(60, 110, 10, 137), d.at(1, 1)));
    ASSERT_EQ(S_OK, KwDibAccumulate(DST(d), SRC(s), 3, 2.0, -5.0, 0.0, 4));   // sampled outside: nothing added
    EXPECT_TRUE(Eq(Px(60, 110, 10, 137), d.at(1, 1)));
    // A shift of 3 equals the width, so no column meets the source any more. The value 1.0e12 does
    // not fit a 32-bit integer, so it must be dealt with while still a double.
    for (double shift : {1.0e12, -1.0e12, 131071.5, 3.0})   // nothing of the source there
        ASSERT_EQ(S_OK, KwDibAccumulate(DST(d), SRC(s), 3, 1.0, shift, -shift, 4));
    // NaN compares false with every limit, so a range check must be written to reject it
    // explicitly.
    EXPECT_EQ(E_INVALIDARG, KwDibAccumulate(DST(d), SRC(s), 3, 1.0, NAN, 0.0, 4));
    EXPECT_TRUE(Eq(Px(60, 110, 10, 137), d.at(1, 1)));
    // Both buffers really hold 3 x 2 pixels, so this width has to be refused before a pixel is
    // read or written.
    const RECT wide = {0, 0, 140000, 1};
    EXPECT_EQ(E_INVALIDARG, KwDibAccumulate(d.bits(), &wide, 0, nullptr, s.bits(), &wide, 0, nullptr, 3, 0.5, 0.0,
                                            0.0, 4));
    // Of the kinds tried here only 3 is carried out; 2 and 1 are refused even with otherwise valid
    // arguments.
    EXPECT_EQ(E_NOTIMPL, KwDibAccumulate(DST(d), SRC(s), 2, 0.5, 0.0, 0.0, 4));
    EXPECT_EQ(E_NOTIMPL, KwDibAccumulate(DST(d), SRC(s), 1, 0.5, 0.0, 0.0, 4));
    EXPECT_EQ(E_POINTER, KwDibAccumulate(nullptr, &d.bounds, 0, nullptr, SRC(s), 3, 0.5, 0.0, 0.0, 4));

    Buf grey(6, 3), out(6, 3);
    grey.fill(Px(127, 127, 127, 255));
    out.fill(Px(1, 2, 3, 4));
    ASSERT_EQ(S_OK, KwDibBiLevelDither(DST(out), SRC(grey), 4));
    // The scan starts at column 1: 127 is above 126 and turns white, leaving an error of 127 - 255
    // = -128. Of this -56 moves right, so column 2 sees 71 and turns black.
    EXPECT_TRUE(Eq(Px(255, 255, 255, 255), out.at(1, 0)));
    EXPECT_TRUE(Eq(Px(0, 0, 0, 0), out.at(2, 0)));   // 127 + 7/16 of -128 is below the threshold
    // The outer columns and the last row have no full set of neighbours to pass errors to, and
    // they keep the old destination pixels.
    for (int y = 0; y < 3; ++y) {
        EXPECT_TRUE(Eq(Px(1, 2, 3, 4), out.at(0, y)));
        EXPECT_TRUE(Eq(Px(1, 2, 3, 4), out.at(5, y)));
    }
    for (int x = 0; x < 6; ++x)
        EXPECT_TRUE(Eq(Px(1, 2, 3, 4), out.at(x, 2)));
}

TEST(Compositing, PluginParametersOfTwoPicturesOfOneType)
{
    BITMAPINFOHEADER *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(S_OK, KwDibAlloc(&a, KWPIXEL_RGB32, 10, 8, nullptr, 0, 1));
    ASSERT_EQ(S_OK, KwDibAlloc(&b, KWPIXEL_RGBA32, 10, 8, nullptr, 0, 1));
    ASSERT_EQ(S_OK, KwDibAlloc(&c, KWPIXEL_RGB32, 10, 8, nullptr, 0, 1));
    tKWDIBPLUGINPARAM p;
    // The outputs start at -1, a value that no successful call below is expected to return.
    int cls = -1;
    BOOL empty = -1;
    // The pictures have the same size but different pixel types, and that alone is enough to be
    // refused.
    EXPECT_EQ(E_INVALIDARG, DibPreparePluginParam(&p, a, nullptr, nullptr, 0, b, nullptr, nullptr, 0, 0, &cls, &empty));
    EXPECT_EQ(E_POINTER, DibPreparePluginParam(&p, nullptr, nullptr, nullptr, 0, b, nullptr, nullptr, 0, 0, &cls, &empty));
    const RECT r = {2, 1, 6, 4};
    ASSERT_EQ(S_OK, DibPreparePluginParam(&p, a, nullptr, &r, 0, c, nullptr, &r, 0, 0x55, &cls, &empty));
    EXPECT_EQ(0, cls);
    EXPECT_FALSE(empty);
    // The rectangle spans 6 - 2 = 4 columns and 4 - 1 = 3 rows. The stride is 10 pixels of 4
    // bytes, that of the whole picture and not of the rectangle.
    EXPECT_EQ(4, p.dstWidth);
    EXPECT_EQ(3, p.dstHeight);
    EXPECT_EQ(40, p.dstStride);
    // Bottom-up: the rectangle's bottom row (image row 3) is stored row 8 - 4 = 4.
    EXPECT_EQ((BYTE *)a + 40 + 4 * 40 + 2 * 4, p.pDstFirst);
    EXPECT_EQ(0x55u, p.dwFlags);
    // Top-down pictures store the rectangle's top row (image row 1) first.
    a->biHeight = c->biHeight = -8;
    ASSERT_EQ(S_OK, DibPreparePluginParam(&p, a, nullptr, &r, 0, c, nullptr, &r, 0, 0, &cls, &empty));
    // The pixels follow the 40-byte header directly: 40 + 1 * 40 + 2 * 4 puts the first one 88
    // bytes into the block.
    EXPECT_EQ((BYTE *)a + 40 + 1 * 40 + 2 * 4, p.pDstFirst);
    EXPECT_EQ((const BYTE *)c + 40 + 1 * 40 + 2 * 4, p.pSrcFirst);
    a->biHeight = c->biHeight = 8;
    const RECT outside = {20, 20, 30, 30};
    // The rectangles also differ in size, 10 x 10 against 4 x 3, yet the call succeeds: an empty
    // destination is settled before the sizes are compared.
    ASSERT_EQ(S_OK, DibPreparePluginParam(&p, a, nullptr, &outside, 0, c, nullptr, &r, 0, 0, &cls, &empty));
    EXPECT_TRUE(empty);
    KwDibFree(a, 0);
    KwDibFree(b, 0);
    KwDibFree(c, 0);
}


// Both rectangles cut by their bounds, by different amounts: each destination pixel still gets the
// source pixel at its own place in the unclipped rectangles, and nothing outside is written.
TEST(Compositing, ClippedCopiesTakeTheSourcePixelAtTheSamePlace)
{
    Buf s(7, 6, true);
    // Blue and green hold the pixel's own x and y, so a failed comparison comes from a pixel whose
    // origin can be read off.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            s.at(x, y) = Px(x, y, 100 + x * 10 + y, 255);
    struct Case {
        RECT d, s;
        // The offset is the source's left and top minus the destination's, before clipping. In the
        // first case it is -1 - -2 = 1 and 0 - -1 = 1, so destination (0, 0) takes source (1, 1).
        int dx, dy;   // source = destination + (dx, dy)
    } const cases[] = {
        {{-2, -1, 4, 5}, {-1, 0, 5, 6}, 1, 1},
        {{1, 2, 6, 8}, {0, 0, 5, 6}, -1, -2},
        {{-3, 0, 3, 3}, {1, 2, 7, 5}, 4, 2},
    };
    for (const Case &c : cases) {
        Buf d(5, 5);
        d.fill(Px(1, 1, 1, 1));
        ASSERT_EQ(S_OK, KwDibCopyUnscaled(d.bits(), &d.bounds, d.stride(), &c.d, s.bits(), &s.bounds, s.stride(),
                                          &c.s, 4));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                const POINT pt = {x, y};
                // PtInRect leaves out the right and bottom edges, as the copy does. The loops stay
                // within the 5 x 5 picture, so together they give the clipped area.
                const KWRGBA want = PtInRect(&c.d, pt) ? s.at(x + c.dx, y + c.dy) : Px(1, 1, 1, 1);
                EXPECT_TRUE(Eq(want, d.at(x, y))) << c.d.left << "," << c.d.top << " at " << x << "," << y;
            }
    }
    // The two rectangles clipped to the same size but not in step: refused, nothing written.
    Buf d(5, 5);
    d.fill(Px(1, 1, 1, 1));
    // Clipping leaves 4 x 4 on both sides, but the destination loses its left column and top row
    // while the source loses its right column and bottom row. Comparing sizes alone would accept
    // this and copy shifted pixels.
    const RECT dr = {-1, -1, 4, 4}, sr = {3, 2, 8, 7};
    EXPECT_EQ(E_INVALIDARG, KwDibCopyUnscaled(d.bits(), &d.bounds, d.stride(), &dr, s.bits(), &s.bounds,
                                              s.stride(), &sr, 4));
    for (const KWRGBA &p : d.px)
        EXPECT_TRUE(Eq(Px(1, 1, 1, 1), p));
}

// Floyd-Steinberg on a whole grid of errors, as a plain reference for the two-row version.
TEST(Compositing, DitherMatchesAPlainErrorDiffusion)
{
    const int w = 9, h = 6;
    Buf s(w, h, true), d(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.at(x, y) = Px(x * 29 + y * 3, (x * y * 17) & 255, 255 - x * 20, 7);
    // The marker shows at the end which pixels the dither left alone.
    d.fill(Px(5, 6, 7, 8));
    ASSERT_EQ(S_OK, KwDibBiLevelDither(DST(d), SRC(s), 4));
    // Signed integers, because spread errors can push a value below 0 or above 255 before it is
    // thresholded.
    std::vector<int> v((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[y * w + x] = (s.at(x, y).blue + s.at(x, y).green + s.at(x, y).red) / 3;
    // Only pixels with a neighbour on both sides and a row below are thresholded. Errors still
    // land in the outer columns and the last row, but they are never read back.
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const int n = v[y * w + x];
            const bool white = n > 126;
            const int e = white ? n - 255 : n;
            // Each share is cut towards zero, and the last neighbour gets whatever remains, so no
            // error is lost. For e = -128 the shares are -56, -24 and -40, leaving -8; for e = 100
            // they are 43, 18 and 31, leaving 8.
            const int r = e * 7 / 16, bl = e * 3 / 16, b = e * 5 / 16;
            // These additions must be finished before the next pixel is read, since it already
            // depends on the share passed to the right.
            v[y * w + x + 1] += r;
            v[(y + 1) * w + x - 1] += bl;
            v[(y + 1) * w + x] += b;
            v[(y + 1) * w + x + 1] += e - r - bl - b;
            const int want = white ? 255 : 0;
            EXPECT_TRUE(Eq(Px(want, want, want, want), d.at(x, y))) << x << "," << y;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || x == w - 1 || y == h - 1)
                EXPECT_TRUE(Eq(Px(5, 6, 7, 8), d.at(x, y))) << x << "," << y;
}

// Neighbourhood and sampling effects on an odd-sized source whose last byte touches a faulting page.
TEST(Compositing, NeighbourhoodEffectsReadNothingPastTheSource)
{
    const int w = 5, h = 3;
    const RECT bounds = {0, 0, w, h};
    static const int ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int bpp : {4, 16})
        for (bool bottomUp : {false, true}) {
            // The block has exactly the size of the picture, 60 bytes at 4 bytes a pixel, so a
            // single read past the last one faults.
            GuardedBlock src((size_t)w * h * bpp);
            const int stride = bottomUp ? -w * bpp : w * bpp;
            // With a negative stride the pointer has to start at the last row in memory. At 4
            // bytes a pixel that is offset 40, and stepping by -20 ends at offset 0.
            BYTE *bits = bottomUp ? src.data() + (h - 1) * w * bpp : src.data();
            std::vector<BYTE> dst((size_t)w * h * bpp);
            BYTE *dBits = dst.data();
            const int ds = w * bpp;
            // Only the return codes are compared. The real check is that no call faults while
            // reading the source.
            EXPECT_EQ(S_OK, KwDibBlur(dBits, &bounds, ds, nullptr, bits, &bounds, stride, nullptr, bpp));
            EXPECT_EQ(S_OK, KwDib3x3Convolution(dBits, &bounds, ds, nullptr, bits, &bounds, stride, nullptr, bpp,
                                                ones, 9));
            // Shifts of 0.75 and 0.5 fall between pixels, so at the right and bottom edges the
            // sampling would want neighbours that do not exist.
            EXPECT_EQ(S_OK, KwDibAccumulate(dBits, &bounds, ds, nullptr, bits, &bounds, stride, nullptr, 3, 0.5,
                                            0.75, 0.5, bpp));
            EXPECT_EQ(S_OK, KwDibBiLevelDither(dBits, &bounds, ds, nullptr, bits, &bounds, stride, nullptr, bpp));
            // Zero takes the path without reduction; 0.3 and 0.9 do not divide a 5 x 3 picture
            // evenly, which puts the partial blocks at its edges to use.
            for (double amount : {0.0, 0.3, 0.9})
                EXPECT_EQ(S_OK, KwDibChannelBlur(dBits, &bounds, ds, nullptr, KWCHANNEL_ALPHA, bits, &bounds, stride,
                                                 nullptr, KWCHANNEL_ALPHA, bpp, amount));
        }
}

} // namespace

// Raw-buffer set-up and the effects on one or two buffers: clipping and pairing, colour blends, tables,
// channels, desaturation, pixelation, down-sampling and the bicubic copy.
#include "imaging/imaging.h"

#include "effect_test_buffers.h"
#include "guard_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <string.h>
#include <vector>

namespace {

using namespace fxtest;

// Checks the raw-buffer set-up and effects against values worked out by hand, and the resamplers
// against models computed here. Pattern fills the sources for several tests. The resampler checks
// grow stricter: AreaMean and BicubicReference work in doubles and allow a small difference, while
// BicubicModel, DownSampleModel and the float kernel follow the fixed order of cuts and sums and
// must match exactly. CubicWeight is the kernel behind the bicubic models, so a change to it moves
// them together. Guarded blocks turn a read past a source or table into a fault.
template <class B>
void Pattern(B &b)
{
    // The channels use different factors for x and y, so a swapped channel, row or column changes
    // the values.
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
            b.at(x, y) = Px(x * 37 + y * 11, x * 5 + y * 53, (x ^ y) * 29, 200 + x + y);
}

TEST(BufferSetup, ClippingAndPairing)
{
    const RECT bounds = {0, 0, 100, 100};
    // A made-up address: the set-up functions only calculate with it, and nothing here reads or
    // writes through it.
    BYTE *base = (BYTE *)0x100000;
    int w = -1, h = -1;
    BYTE *first = nullptr;
    // A rectangle wholly outside the bounds is a success with nothing to do. The sizes start at
    // -1, so the zeros must have been written.
    const RECT outside = {120, 0, 130, 10};
    EXPECT_EQ(S_OK, KwDibPrepareSet(&w, &h, &first, base, &bounds, 400, &outside, 4));
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);
    // Clipped to columns 0 .. 20 and rows 10 .. 100, which leaves 20 x 90. With a stride of -400,
    // row 10 starts at 10 * -400 = -4000 from the base.
    const RECT part = {-5, 10, 20, 200};
    EXPECT_EQ(S_OK, KwDibPrepareSet(&w, &h, &first, base, &bounds, -400, &part, 4));
    EXPECT_EQ(20, w);
    EXPECT_EQ(90, h);
    EXPECT_EQ(base - 4000, first);
    EXPECT_EQ(E_POINTER, KwDibPrepareSet(&w, &h, &first, base, nullptr, 400, nullptr, 4));

    // d and s are the destination and source asked for; aligned is the source rectangle left after
    // clipping. In the first case the destination loses 10 columns and rows, so the source starts
    // at (10, 10). The second fails because the source does not cover destination pixels that
    // remain, and the third because the sizes differ.
    struct Case {
        RECT d, s;
        HRESULT hr;
        int w, h;
        RECT aligned;
    } const cases[] = {
        {{-10, -10, 40, 40}, {0, 0, 50, 50}, S_OK, 40, 40, {10, 10, 50, 50}},
        {{0, 0, 50, 50}, {-10, -10, 40, 40}, E_INVALIDARG, 0, 0, {0, 0, 0, 0}},
        {{0, 0, 50, 50}, {0, 0, 50, 40}, E_INVALIDARG, 0, 0, {0, 0, 0, 0}},
        {{200, 0, 250, 50}, {0, 0, 50, 50}, S_OK, 0, 0, {0, 0, 0, 0}},
        {{5, 5, 15, 25}, {60, 70, 70, 90}, S_OK, 10, 20, {60, 70, 70, 90}},
        // Clipped to the same size, but destination (0, 0) stands for source (70, 70), which is outside.
        {{-10, -10, 40, 40}, {60, 60, 110, 110}, E_INVALIDARG, 0, 0, {0, 0, 0, 0}},
        // Destination cut on the right, source on the left: source column 0 belongs to destination 80.
        {{60, 0, 160, 10}, {-20, 0, 80, 10}, E_INVALIDARG, 0, 0, {0, 0, 0, 0}},
        // Both cut on the left by different amounts; the source still covers the clipped destination.
        {{-10, -10, 40, 40}, {-5, -5, 45, 45}, S_OK, 40, 40, {5, 5, 45, 45}},
        {{-10, 0, 40, 50}, {-10, 0, 40, 50}, S_OK, 40, 50, {0, 0, 40, 50}},
    };
    for (const Case &c : cases) {
        // Filled with ones, so that the empty rectangle expected on failure must really be
        // written.
        RECT aligned = {1, 1, 1, 1};
        BYTE *s = nullptr, *d = nullptr;
        EXPECT_EQ(c.hr, KwDibPrepareTransform(&aligned, &w, &h, &s, &d, base, &bounds, 400, &c.d, base, &bounds,
                                              400, &c.s, 4));
        EXPECT_EQ(c.w, w);
        EXPECT_EQ(c.h, h);
        EXPECT_TRUE(EqualRect(&c.aligned, &aligned));
        // The source pointer follows the aligned rectangle: (60, 70) is 70 * 400 + 60 * 4 = 28240
        // bytes in. The destination pointer starts at the clipped corner, with negative edges
        // taken as 0.
        if (c.w) {
            EXPECT_EQ(base + c.aligned.top * 400 + c.aligned.left * 4, s);
            EXPECT_EQ(base + (c.d.top < 0 ? 0 : c.d.top) * 400 + (c.d.left < 0 ? 0 : c.d.left) * 4, d);
        }
    }
    BYTE *s, *d;
    EXPECT_EQ(E_POINTER, KwDibPrepareCopy(&w, &h, nullptr, &d, base, &bounds, 400, nullptr, base, &bounds, 400,
                                          nullptr, 4));
    EXPECT_EQ(E_POINTER, KwDibPrepareCopy(&w, &h, &s, &d, base, nullptr, 400, nullptr, base, &bounds, 400, nullptr, 4));
}

TEST(BufferEffects, ChannelOffsets)
{
    // The offset is the channel number times the channel size: channel 2 of a 16-byte float pixel
    // is at 2 * 4 = 8. Numbers outside 0 .. 3 give 0.
    struct Case {
        int channel, bpp, offset;
    } const cases[] = {{2, 16, 8}, {3, 4, 3}, {7, 4, 0}, {0, 16, 0}, {1, 4, 1}, {-1, 4, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.offset, GetByteOffsetFromChannelEnum((KWCHANNEL)c.channel, c.bpp)) << c.channel;
}

TEST(BufferEffects, BlendTowardAColour)
{
    // The byte results sit just under the exact ones: from 0 toward 255, level 1.0 gives 254 and
    // level 0.5 gives 126. A level of 2.0 acts like 1.0, and a channel already at the colour stays
    // there.
    struct Case {
        double level;
        int start, expect;
    } const cases[] = {{1.0, 0, 254}, {0.5, 0, 126}, {0.0, 40, 40}, {2.0, 0, 254}, {1.0, 255, 255}};
    for (const Case &c : cases) {
        Buf b(2, 1);
        b.at(0, 0) = b.at(1, 0) = Px(c.start, c.start, c.start, 9);
        const KWDIBBLENDCOLOR colour = {1.0, 1.0, 1.0, c.level};
        // Covers the first pixel only, so the second shows that the rectangle is respected. The
        // alpha of 9 must survive the blend.
        const RECT first = {0, 0, 1, 1};
        ASSERT_EQ(S_OK, KwDibBlendWithColor(b.bits(), &b.bounds, b.stride(), &first, 4, &colour));
        EXPECT_TRUE(Eq(Px(c.expect, c.expect, c.expect, 9), b.at(0, 0))) << c.level;
        EXPECT_EQ(c.start, b.at(1, 0).blue);
    }
    FBuf f(1, 1);
    f.at(0, 0) = {0.0f, 0.5f, 1.0f, 0.25f};
    // Half way to the colour: 0 goes to 0.5, 0.5 to 0.75, and 1 falls to 0.5 because its target is
    // 0. Alpha is left alone.
    const KWDIBBLENDCOLOR half = {1.0, 1.0, 0.0, 0.5};
    ASSERT_EQ(S_OK, KwDibBlendWithColor(f.bits(), &f.bounds, f.stride(), nullptr, 16, &half));
    EXPECT_FLOAT_EQ(0.5f, f.at(0, 0).blue);
    EXPECT_FLOAT_EQ(0.75f, f.at(0, 0).green);
    EXPECT_FLOAT_EQ(0.5f, f.at(0, 0).red);
    EXPECT_FLOAT_EQ(0.25f, f.at(0, 0).alpha);
}

TEST(BufferEffects, ChannelSetAndPremultipliedPatch)
{
    Buf b(3, 2, true);
    Pattern(b);
    // 0.5 * 255 = 127.5 is cut to 127, not rounded up.
    ASSERT_EQ(S_OK, KwDibChannelSet(b.bits(), &b.bounds, b.stride(), nullptr, 4, KWCHANNEL_GREEN, 0.5));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(127, b.px[i].green);
    // The level is not held to 1: 1.5 * 255 = 382.5 is cut to 382 and then stored in a byte.
    ASSERT_EQ(S_OK, KwDibChannelSet(b.bits(), &b.bounds, b.stride(), nullptr, 4, KWCHANNEL_RED, 1.5));
    EXPECT_EQ(126, b.px[0].red);   // the low byte of 382
    // Premultiplied colours cannot exceed alpha, so 250 and 100 drop to 50 while 10 stays.
    b.at(0, 0) = Px(250, 10, 100, 50);
    ASSERT_EQ(S_OK, KwDibPatchPreMultiplied(b.bits(), &b.bounds, b.stride(), nullptr, 4));
    EXPECT_TRUE(Eq(Px(50, 10, 50, 50), b.at(0, 0)));
    FBuf f(1, 1);
    // A float channel takes the level as it is, even above 1.
    ASSERT_EQ(S_OK, KwDibChannelSet(f.bits(), &f.bounds, f.stride(), nullptr, 16, KWCHANNEL_ALPHA, 1.5));
    EXPECT_FLOAT_EQ(1.5f, f.at(0, 0).alpha);
}

TEST(BufferEffects, Desaturation)
{
    // Grey is the mean of the colours, (10 + 20 + 31) / 3 = 20 after the cut. In the second case
    // alpha 15 is lower, so the grey is held to 15.
    struct Case {
        KWRGBA in, out;
    } const cases[] = {
        {Px(10, 20, 31, 255), Px(20, 20, 20, 255)},
        {Px(10, 20, 31, 15), Px(15, 15, 15, 15)},
    };
    for (const Case &c : cases) {
        Buf b(1, 1);
        b.at(0, 0) = c.in;
        ASSERT_EQ(S_OK, KwDibDesaturate(b.bits(), &b.bounds, b.stride(), nullptr, 4, FALSE));
        EXPECT_TRUE(Eq(c.out, b.at(0, 0)));
    }
    // The last argument selects lightness, (200 + 0) / 2 = 100. The mean would give about 67, so
    // the two ways cannot be confused.
    Buf h(1, 1);
    h.at(0, 0) = Px(0, 0, 200, 255);
    ASSERT_EQ(S_OK, KwDibDesaturate(h.bits(), &h.bounds, h.stride(), nullptr, 4, TRUE));
    EXPECT_EQ(h.at(0, 0).red, h.at(0, 0).green);
    EXPECT_EQ(h.at(0, 0).green, h.at(0, 0).blue);
    EXPECT_NEAR(100, h.at(0, 0).red, 1);   // lightness of pure red at 200
    FBuf f(1, 1);
    f.at(0, 0) = {0.3f, 0.6f, 0.9f, 0.5f};
    ASSERT_EQ(S_OK, KwDibDesaturate(f.bits(), &f.bounds, f.stride(), nullptr, 16, FALSE));
    EXPECT_FLOAT_EQ(0.5f, f.at(0, 0).red);   // grey 0.6 held to alpha
}

TEST(BufferEffects, LookUpTables)
{
    BYTE invert[256];
    for (int i = 0; i < 256; ++i)
        invert[i] = (BYTE)(255 - i);
    Buf b(1, 1);
    b.at(0, 0) = Px(10, 200, 30, 100);
    // With every flag on, alpha goes through the table as well, 100 to 155, and the inverted
    // colours 245 and 225 are then held to that new alpha.
    ASSERT_EQ(S_OK, KwDibSingleLUT(b.bits(), &b.bounds, b.stride(), nullptr, 4, invert, TRUE, TRUE, TRUE));
    EXPECT_TRUE(Eq(Px(155, 55, 155, 155), b.at(0, 0)));
    b.at(0, 0) = Px(10, 200, 30, 100);
    // With the last two flags off, alpha stays 100 and the colours may exceed it.
    ASSERT_EQ(S_OK, KwDibSingleLUT(b.bits(), &b.bounds, b.stride(), nullptr, 4, invert, TRUE, FALSE, FALSE));
    EXPECT_TRUE(Eq(Px(245, 55, 225, 100), b.at(0, 0)));
    b.at(0, 0) = Px(10, 200, 30, 100);
    // A null table leaves its channel as it was. The first table belongs to red, the third colour
    // in Px, so 30 becomes 225 while blue keeps its 10.
    ASSERT_EQ(S_OK, KwDibPerChannelLUT(b.bits(), &b.bounds, b.stride(), nullptr, 4, invert, nullptr, nullptr, invert,
                                       TRUE));
    EXPECT_TRUE(Eq(Px(10, 200, 225, 155), b.at(0, 0)));
    EXPECT_EQ(E_POINTER, KwDibSingleLUT(b.bits(), &b.bounds, b.stride(), nullptr, 4, nullptr, TRUE, TRUE, TRUE));
}

TEST(BufferEffects, FloatChannelsOutsideTheRangeIndexTheTablesEnds)
{
    // Tables that end at the guard page: an index past the last entry faults.
    GuardedBlock small(256);
    GuardedBlock wide(65536 * 2);
    // The byte table rises and the word table falls, so the first and last entries give opposite
    // results and show which end was used.
    for (int i = 0; i < 256; ++i)
        small.data()[i] = (BYTE)i;
    WORD *w = wide.as<WORD>();
    for (int i = 0; i < 65536; ++i)
        w[i] = (WORD)(65535 - i);
    // Values above the range must use the last entry and those below it the first. 1e30 does not
    // fit an integer index, so it has to be held before the conversion; NaN counts as 0.
    struct Case {
        float in;
        float bytes, words;
    } const cases[] = {{1.5f, 1.0f, 0.0f}, {-0.5f, 0.0f, 1.0f}, {1e30f, 1.0f, 0.0f}, {NAN, 0.0f, 1.0f}};
    for (const Case &c : cases) {
        FBuf f(1, 1);
        f.at(0, 0) = {c.in, c.in, c.in, c.in};
        ASSERT_EQ(S_OK, KwDibSingleLUT(f.bits(), &f.bounds, f.stride(), nullptr, 16, small.data(), TRUE, TRUE, FALSE));
        EXPECT_FLOAT_EQ(c.bytes, f.at(0, 0).blue) << c.in;
        EXPECT_FLOAT_EQ(c.bytes, f.at(0, 0).alpha) << c.in;
        // The first call has overwritten the pixel, so the input is set again.
        f.at(0, 0) = {c.in, c.in, c.in, c.in};
        ASSERT_EQ(S_OK, KwDibPerChannelLUT(f.bits(), &f.bounds, f.stride(), nullptr, 16, w, w, w, w, FALSE));
        EXPECT_FLOAT_EQ(c.words, f.at(0, 0).red) << c.in;
    }
}

// Collects the addresses it is given, in call order, in the vector passed as context, and writes a
// 1 so that a visit leaves a trace in the buffer.
int WINAPI CountChannel(void *p, void *ctx)
{
    std::vector<BYTE *> *seen = (std::vector<BYTE *> *)ctx;
    seen->push_back((BYTE *)p);
    *(BYTE *)p = 1;
    return 0;
}

TEST(BufferEffects, InPlaceChannelCallbackVisitsRowsLeftToRight)
{
    Buf b(3, 2);
    std::vector<BYTE *> seen;
    // Columns 1 and 2 of both rows, so four visits; the red byte at (0, 0) lies outside and must
    // remain 0.
    const RECT r = {1, 0, 3, 2};
    ASSERT_EQ(S_OK, KwDibChannelInPlaceOp(b.bits(), &b.bounds, b.stride(), &r, 4, KWCHANNEL_RED, CountChannel, &seen));
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(&b.at(1, 0).red, seen[0]);
    EXPECT_EQ(&b.at(2, 0).red, seen[1]);
    EXPECT_EQ(&b.at(1, 1).red, seen[2]);
    EXPECT_EQ(0, b.at(0, 0).red);
    EXPECT_EQ(E_POINTER, KwDibChannelInPlaceOp(b.bits(), &b.bounds, b.stride(), nullptr, 4, KWCHANNEL_RED, nullptr,
                                               nullptr));
}

// The exact area average of each destination pixel, in doubles.
int AreaMean(Buf &s, int dw, int dh, int i, int j, int c)
{
    // The step is cut to a multiple of 1/16384 as in fixed-point code: 4 / 3 becomes 21845 /
    // 16384.
    const double sx = (double)(LONGLONG)((double)s.w / dw * 16384) / 16384;
    const double sy = (double)(LONGLONG)((double)s.h / dh * 16384) / 16384;
    double sum = 0, area = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            // The part of source column x that destination column i covers, 0 when they do not
            // meet. At a step of 1.5, destination 1 spans 1.5 .. 3 and takes half of column 1 and
            // the whole of column 2.
            const double ox = fmax(0, fmin(x + 1, (i + 1) * sx) - fmax(x, i * sx));
            const double oy = fmax(0, fmin(y + 1, (j + 1) * sy) - fmax(y, j * sy));
            sum += ox * oy * (&s.at(x, y).blue)[c];
            area += ox * oy;
        }
    return (int)(sum / (sx * sy));
}

TEST(BufferEffects, PixelateAndDownSample)
{
    Buf s(6, 4, true);
    Pattern(s);
    // Both functions share one signature and must agree on whole-number ratios and on refusals;
    // they part ways only for the uneven sizes further down.
    for (auto fn : {KwPixelate, KwDownSample}) {
        Buf same(6, 4);
        ASSERT_EQ(S_OK, fn(same.bits(), &same.bounds, same.stride(), nullptr, s.bits(), &s.bounds, s.stride(), nullptr, 4));
        for (int i = 0; i < 24; ++i)
            EXPECT_TRUE(Eq(s.at(i % 6, i / 6), same.at(i % 6, i / 6))) << i;
        Buf half(3, 2);
        ASSERT_EQ(S_OK, fn(half.bits(), &half.bounds, half.stride(), nullptr, s.bits(), &s.bounds, s.stride(), nullptr, 4));
        for (int c = 0; c < 4; ++c) {
            // At 2:1, destination (1, 1) stands for the four source pixels from (2, 2) to (3, 3),
            // and their mean is cut, not rounded.
            const int sum = (&s.at(2, 2).blue)[c] + (&s.at(3, 2).blue)[c] + (&s.at(2, 3).blue)[c] + (&s.at(3, 3).blue)[c];
            EXPECT_EQ(sum / 4, (&half.at(1, 1).blue)[c]);
        }
        // One column more than the source is an enlargement, which both refuse without touching
        // the destination.
        Buf big(7, 4);
        EXPECT_EQ(E_INVALIDARG, fn(big.bits(), &big.bounds, big.stride(), nullptr, s.bits(), &s.bounds, s.stride(), nullptr, 4));
        EXPECT_EQ(0, big.at(0, 0).alpha);
    }
    // Four columns onto three: edge pixels count by their covered part.
    Buf d(4, 3);
    ASSERT_EQ(S_OK, KwDownSample(d.bits(), &d.bounds, d.stride(), nullptr, s.bits(), &s.bounds, s.stride(), nullptr, 4));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(AreaMean(s, 4, 3, i, j, c), (&d.at(i, j).blue)[c], 1) << i << "," << j;
}

TEST(BufferEffects, BicubicCopyAtEqualSizesIsExact)
{
    Buf s(9, 5, true);
    Pattern(s);
    Buf d(9, 5);
    // At equal sizes each position falls on a source pixel, where the kernel weighs that pixel 1
    // and its neighbours 0, so nothing may change.
    ASSERT_EQ(S_OK, KwDibCopyBiCubic(d.bits(), &d.bounds, d.stride(), nullptr, s.bits(), &s.bounds, s.stride(), nullptr, 4));
    for (int i = 0; i < 45; ++i)
        EXPECT_TRUE(Eq(s.at(i % 9, i / 9), d.at(i % 9, i / 9))) << i;

    FBuf fs(4, 3), fd(4, 3);
    for (int i = 0; i < 12; ++i)
        fs.px[i] = {i / 12.0f, 0.5f, 1.0f - i / 12.0f, 1.0f};
    ASSERT_EQ(S_OK, KwDibCopyBiCubic(fd.bits(), &fd.bounds, fd.stride(), nullptr, fs.bits(), &fs.bounds, fs.stride(),
                                     nullptr, 16));
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(fs.px[i].blue, fd.px[i].blue, 1e-5) << i;
}

TEST(BufferEffects, BicubicCopyKeepsAUniformColourAndRefusesHugeSizes)
{
    // The kernel's weights add up to 1, so a uniform source must stay uniform at any size, also
    // where taps are repeated at the edges.
    Buf s(3, 3);
    for (KWRGBA &p : s.px)
        p = Px(90, 160, 30, 255);
    Buf d(8, 5);
    ASSERT_EQ(S_OK, KwDibCopyBiCubic(d.bits(), &d.bounds, d.stride(), nullptr, s.bits(), &s.bounds, s.stride(), nullptr, 4));
    for (const KWRGBA &p : d.px)
        EXPECT_TRUE(Eq(Px(90, 160, 30, 255), p));
    // The rectangle claims far more columns than the buffer has, so the refusal must come before
    // any pixel is written.
    const RECT huge = {0, 0, 140000, 1};
    EXPECT_EQ(E_INVALIDARG, KwDibCopyBiCubic(d.bits(), &huge, d.stride(), nullptr, s.bits(), &s.bounds, s.stride(),
                                             nullptr, 4));
}


// Cubic convolution with a = -0.5 in doubles, centre-aligned, edge samples repeated.
double CubicWeight(double x)
{
    // The kernel is even, so only the distance counts. Half way between pixels the taps weigh
    // -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1; the negative ones are what can push
    // a result past 0 or 255.
    x = fabs(x);
    if (x <= 1)
        return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2)
        return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

int BicubicReference(Buf &s, int dw, int dh, int i, int j, int c)
{
    // Pixel centres are aligned: from 6 columns to 3, destination 0 lies at 0.5 * 2 - 0.5 = 0.5,
    // midway between source columns 0 and 1.
    const double px = (i + 0.5) * s.w / dw - 0.5, py = (j + 0.5) * s.h / dh - 0.5;
    // floor is needed for positions left of the first centre: from 6 columns to 13, destination 0
    // is at about -0.27, which belongs to pixel -1, while a plain cast would give 0.
    const int bx = (int)floor(px), by = (int)floor(py);
    double sum = 0;
    // Four taps each way whatever the ratio: the kernel is not widened for reductions.
    for (int m = -1; m <= 2; ++m)
        for (int k = -1; k <= 2; ++k) {
            const int x = bx + k < 0 ? 0 : (bx + k >= s.w ? s.w - 1 : bx + k);
            const int y = by + m < 0 ? 0 : (by + m >= s.h ? s.h - 1 : by + m);
            sum += CubicWeight(px - (bx + k)) * CubicWeight(py - (by + m)) * (&s.at(x, y).blue)[c];
        }
    return sum < 0 ? 0 : (sum > 255 ? 255 : (int)floor(sum + 0.5));
}

TEST(BufferEffects, BicubicCopyMatchesThePlainKernelWhenEnlargingAndReducing)
{
    Buf s(6, 5, true);
    Pattern(s);
    s.at(2, 2) = Px(255, 0, 255, 0);   // a sharp spot makes the kernel's negative lobes show
    struct Case {
        // From 6 x 5 these enlarge both ways, widen only, reduce both ways, and reduce the width
        // while raising the height.
        int w, h;
    } const sizes[] = {{13, 11}, {17, 5}, {4, 3}, {3, 7}};
    for (const Case &z : sizes) {
        Buf d(z.w, z.h);
        ASSERT_EQ(S_OK, KwDibCopyBiCubic(d.bits(), &d.bounds, d.stride(), nullptr, s.bits(), &s.bounds, s.stride(),
                                         nullptr, 4));
        // The reference rounds once, at the end; a difference of 2 leaves room for fixed-point
        // weights and intermediate rounding.
        for (int j = 0; j < z.h; ++j)
            for (int i = 0; i < z.w; ++i)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(BicubicReference(s, z.w, z.h, i, j, c), (&d.at(i, j).blue)[c], 2)
                        << z.w << "x" << z.h << " at " << i << "," << j << " channel " << c;
    }
}

// Every two-buffer resampler on odd sizes, the source's last byte against a page that faults: rows of
// a top-down and of a bottom-up source, and a rectangle that ends at the last pixel.
TEST(BufferEffects, ResamplersReadNothingPastTheSource)
{
    typedef HRESULT(WINAPI * Fn)(void *, const RECT *, int, const RECT *, const void *, const RECT *, int,
                                 const RECT *, int);
    const Fn fns[] = {KwPixelate, KwDownSample, KwDibCopyBiCubic};
    const int sw = 7, sh = 5;
    const RECT bounds = {0, 0, sw, sh}, corner = {2, 1, 7, 5};
    for (int bpp : {4, 16})
        for (bool bottomUp : {false, true}) {
            // The block is exactly as large as the picture, with no padding after the last row, so
            // the last pixel's final byte touches the guard page.
            GuardedBlock src((size_t)sw * sh * bpp);
            for (int i = 0; i < sw * sh * bpp; ++i)
                src.data()[i] = (BYTE)(i * 7);
            // The byte pattern would make arbitrary floats, NaN among them, so it is replaced by
            // steps of 0.25 from 0 to 1.
            if (bpp == 16)
                for (int i = 0; i < sw * sh * 4; ++i)
                    src.as<float>()[i] = (float)(i % 5) / 4.0f;
            const int stride = bottomUp ? -sw * bpp : sw * bpp;
            // With a negative stride, bits is row 0 at the high end of the block, so the first
            // row, not the last, lies against the guard page.
            BYTE *bits = bottomUp ? src.data() + (sh - 1) * sw * bpp : src.data();
            for (Fn fn : fns)
                for (const RECT *r : {(const RECT *)nullptr, &corner}) {
                    std::vector<BYTE> dst((size_t)3 * 2 * bpp);
                    const RECT db = {0, 0, 3, 2};
                    EXPECT_EQ(S_OK, fn(dst.data(), &db, 3 * bpp, nullptr, bits, &bounds, stride, r, bpp));
                }
            // Enlarging is tried with the bicubic copy alone, as the other two refuse it.
            std::vector<BYTE> big((size_t)11 * 9 * bpp);
            const RECT bb = {0, 0, 11, 9};
            EXPECT_EQ(S_OK, KwDibCopyBiCubic(big.data(), &bb, 11 * bpp, nullptr, bits, &bounds, stride, &corner, bpp));
        }
}

} // namespace

namespace {

// The resamplers' integer arithmetic pixel by pixel, against pictures of every size class the fast
// workers treat apart: enlargements and reductions within one tile of destination columns and across
// several, single source columns, reductions too strong for neighbouring taps to meet, and boxes wider
// or higher than the narrow-box worker takes.
struct Picture {
    int w, h, stride;
    std::vector<BYTE> bytes;
    // Points into bytes, so a copied Picture would still refer to the original's storage.
    BYTE *first;   // pixel (0, 0); rows bottom-up when the stride is negative
    RECT bounds;
    Picture(int w_, int h_, bool bottomUp, unsigned seed) : w(w_), h(h_), stride(bottomUp ? -4 * w_ : 4 * w_)
    {
        bytes.resize((size_t)w * h * 4);
        // Noise over hard black and white bars: the bars drive the cubic kernel's lobes past 0 and 255.
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The generator steps for bar bytes too, so the noise depends only on the seed and the
            // byte's position.
            seed = seed * 1103515245u + 12345u;
            // Bars are 3 columns wide and start every 12 columns, in turn black and white: columns
            // 0 to 2 hold 0, columns 12 to 14 hold 255.
            const size_t x = i / 4 % w;
            bytes[i] = (x / 3) % 4 == 0 ? (BYTE)((x / 12) % 2 ? 255 : 0) : (BYTE)(seed >> 16);
        }
        first = bottomUp ? &bytes[(size_t)(h - 1) * w * 4] : &bytes[0];
        SetRect(&bounds, 0, 0, w, h);
    }
    // The row offset is signed, so that a negative stride walks back from first.
    int at(int x, int y, int c) const { return first[(ptrdiff_t)y * stride + x * 4 + c]; }
};

// Q14 weights of fraction e / 16384: the first two from the exact values, the last two from floats.
void Q14Weights(int e, int w[4])
{
    // For e = 8192 the weights are -1024, 9216, 9216 and -1024, which add up to 16384.
    const double t = e / 16384.0;
    const double k[4] = {CubicWeight(1 + t), CubicWeight(t), CubicWeight(1 - t), CubicWeight(2 - t)};
    // The casts cut toward zero, and the trip through float can shift a cut by one. The split
    // between the two pairs must stay, because the result is compared byte for byte.
    for (int i = 0; i < 4; ++i)
        w[i] = i < 2 ? (int)(k[i] * 16384.0) : (int)((double)(float)k[i] * 16384.0);
}

// Centre-aligned positions: half a step into the source, then whole steps; taps at -2 .. +1 of the
// position's pixel, held to the picture.
std::vector<BYTE> BicubicModel(const Picture &s, int dw, int dh)
{
    const LONGLONG stepX = ((LONGLONG)s.w << 14) / dw, stepY = ((LONGLONG)s.h << 14) / dh;
    std::vector<BYTE> out((size_t)dw * dh * 4);
    auto clamp = [](LONGLONG v, int n) { return (int)(v < 0 ? 0 : (v >= n ? n - 1 : v)); };
    for (int j = 0; j < dh; ++j) {
        // The added half pixel moves the whole part one above the usual floor, hence taps from -2.
        // At 2x up the step is 8192 and position 0 gives 4096 + 8192 = 12288: pixel 0, fraction
        // 0.75, taps -2 .. 1, which matches a true position of -0.25.
        const LONGLONG qy = stepY / 2 + j * stepY + 0x2000;
        int wy[4];
        Q14Weights((int)(qy & 0x3FFF), wy);
        for (int i = 0; i < dw; ++i) {
            const LONGLONG qx = stepX / 2 + i * stepX + 0x2000;
            int wx[4];
            Q14Weights((int)(qx & 0x3FFF), wx);
            for (int c = 0; c < 4; ++c) {
                LONGLONG sum = 0;
                for (int k = 0; k < 4; ++k) {
                    // Starts at half of 16384, so that the division rounds. A column's vertical
                    // sum is rounded before the horizontal pass but not held to 0 .. 255; holding
                    // it or swapping the passes would change the last digit.
                    LONGLONG v = 8192;
                    for (int m = 0; m < 4; ++m)
                        v += (LONGLONG)wy[m] * s.at(clamp((qx >> 14) - 2 + k, s.w), clamp((qy >> 14) - 2 + m, s.h), c);
                    sum += wx[k] * (v / 16384);
                }
                // Rounded again, and only now held to a byte, since the negative weights can
                // overshoot either end.
                const LONGLONG d = (sum + 8192) / 16384;
                out[((size_t)j * dw + i) * 4 + c] = (BYTE)(d < 0 ? 0 : (d > 255 ? 255 : d));
            }
        }
    }
    return out;
}

// Inner pixels count whole; edge pixels by their Q14 coverage, corners by the product over 16384.
std::vector<BYTE> DownSampleModel(const Picture &s, int dw, int dh)
{
    const LONGLONG stepX = (LONGLONG)((double)s.w / dw * 16384.0), stepY = (LONGLONG)((double)s.h / dh * 16384.0);
    // The box area in source pixels; 268435456 is 16384 * 16384, as both steps carry that scale.
    const double area = (double)stepX * (double)stepY / 268435456.0;
    // The length of pixel c that lies within a .. b, in units of 1/16384, and 0 when they do not
    // overlap.
    auto cover = [](LONGLONG a, LONGLONG b, LONGLONG c) {
        return std::max<LONGLONG>(0, std::min(b, (c + 1) << 14) - std::max(a, c << 14));
    };
    std::vector<BYTE> out((size_t)dw * dh * 4);
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i)
            for (int c = 0; c < 4; ++c) {
                LONGLONG edge = 0, inner = 0;
                // The end is rounded up to include a partly covered pixel: a step of 1.5 is 24576,
                // and (24576 + 16383) >> 14 = 2, so box 0 takes pixels 0 and 1. The picture's size
                // limits it.
                for (int y = (int)(j * stepY >> 14); y < std::min<LONGLONG>(s.h, ((j + 1) * stepY + 0x3FFF) >> 14); ++y)
                    for (int x = (int)(i * stepX >> 14); x < std::min<LONGLONG>(s.w, ((i + 1) * stepX + 0x3FFF) >> 14);
                         ++x) {
                        const LONGLONG wx = cover(i * stepX, (i + 1) * stepX, x);
                        const LONGLONG wy = cover(j * stepY, (j + 1) * stepY, y);
                        // Whole pixels are summed apart, without scaling. For a 1.5 x 1.5 box over
                        // a uniform 100, inner is 100, the edges add (8192 + 8192 + 4096) * 100 /
                        // 16384 = 125, and 225 / 2.25 = 100.
                        if (wx == 16384 && wy == 16384)
                            inner += s.at(x, y, c);
                        else
                            edge += wx * wy / 16384 * s.at(x, y, c);
                    }
                // The edge sum is cut to an integer before it joins the inner sum, and the
                // quotient is cut again; merging the steps would break the exact match.
                out[((size_t)j * dw + i) * 4 + c] = (BYTE)(int)((double)(edge / 16384 + inner) / area);
            }
    return out;
}

TEST(BufferEffects, ResamplersMatchTheirIntegerArithmeticOnEverySizeClass)
{
    // The flag picks both the function and its model. The labels tell which size class a case is
    // for: 64 columns onto 9 make boxes 7.1 wide, and 140 rows onto 2 make them 70 high.
    struct Case {
        const char *what;
        bool cubic;
        int sw, sh, dw, dh;
    } const cases[] = {
        {"bicubic 2x up", true, 37, 6, 74, 12},
        {"bicubic up across tiles", true, 700, 3, 1301, 4},
        {"bicubic mild reduction across tiles", true, 1500, 5, 1100, 3},
        {"bicubic 1.5x down", true, 60, 9, 40, 6},
        {"bicubic strong reduction", true, 950, 41, 37, 3},
        {"bicubic strong reduction across tiles", true, 2100, 2, 515, 1},
        {"bicubic one source column", true, 1, 4, 9, 7},
        {"bicubic odd up", true, 5, 3, 1031, 2},
        {"area 1.5x", false, 30, 12, 20, 8},
        {"area 2x", false, 40, 20, 20, 10},
        {"area 3.25x", false, 13, 11, 4, 3},
        {"area mild across tiles", false, 700, 6, 600, 5},
        {"area boxes 6.25 wide", false, 100, 100, 16, 2},
        {"area boxes past 7 columns", false, 64, 9, 9, 1},
        {"area boxes past 64 rows", false, 20, 140, 6, 2},
        {"area equal sizes", false, 9, 4, 9, 4},
        {"area one box over five columns", false, 5, 3, 1, 1},
    };
    unsigned seed = 7;
    for (const Case &t : cases)
        for (bool bottomUp : {false, true}) {
            const Picture s(t.sw, t.sh, bottomUp, seed++);
            // A filler other than 0, so that pixels left unwritten are likely to show up as a
            // mismatch.
            std::vector<BYTE> got((size_t)t.dw * t.dh * 4, 0xCD);
            const RECT db = {0, 0, t.dw, t.dh};
            auto fn = t.cubic ? KwDibCopyBiCubic : KwDownSample;
            ASSERT_EQ(S_OK, fn(got.data(), &db, t.dw * 4, nullptr, s.first, &s.bounds, s.stride, nullptr, 4)) << t.what;
            const std::vector<BYTE> want = t.cubic ? BicubicModel(s, t.dw, t.dh) : DownSampleModel(s, t.dw, t.dh);
            size_t k = 0;
            // Stops at the first differing byte, or at the size when all agree. The message reads
            // got[k] only on failure, when k is still inside the vector.
            while (k < got.size() && got[k] == want[k])
                ++k;
            EXPECT_EQ(got.size(), k) << t.what << (bottomUp ? ", bottom-up" : "") << ": pixel " << k / 4 % t.dw
                                     << "," << k / 4 / t.dw << " channel " << k % 4 << " is " << (int)got[k]
                                     << ", not " << (int)want[k];
        }
}

// Float pixels: each lane adds its products from 0 in tap order, vertical first, then is held to 0..1
// with NaN as 0. Values outside 0..1 and a NaN go through the kernel too.
TEST(BufferEffects, BicubicCopyOfFloatsAddsEveryTapInOrder)
{
    struct Case {
        const char *what;
        int sw, sh, dw, dh;
    } const cases[] = {
        {"2x up", 23, 5, 46, 9},
        {"up across tiles", 300, 3, 611, 3},
        {"mild reduction across tiles", 800, 4, 590, 3},
        {"strong reduction", 700, 9, 31, 2},
        {"one source column", 1, 3, 6, 5},
    };
    unsigned seed = 3;
    for (const Case &t : cases) {
        std::vector<float> src((size_t)t.sw * t.sh * 4);
        for (size_t i = 0; i < src.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            const size_t x = i / 4 % t.sw;
            src[i] = (x / 3) % 4 == 0 ? (float)((x / 12) % 2) : (float)(seed >> 16 & 1023) / 1023.0f;
        }
        // Values above 1, below 0 and NaN at three different places; even the smallest source,
        // with 12 floats, keeps them apart at 5, 6 and 4.
        src[5] = 1.5f;
        src[src.size() / 2] = -0.25f;
        src[src.size() / 3] = NAN;
        // Repeats the edge pixels for taps that fall outside the picture.
        auto at = [&](LONGLONG x, LONGLONG y, int c) {
            x = x < 0 ? 0 : (x >= t.sw ? t.sw - 1 : x);
            y = y < 0 ? 0 : (y >= t.sh ? t.sh - 1 : y);
            return src[((size_t)y * t.sw + (size_t)x) * 4 + c];
        };
        auto weights = [](LONGLONG q, float w[4]) {
            const double f = (q & 0x3FFF) / 16384.0;
            // The weights are worked out in doubles and narrowed once, for all four taps alike,
            // unlike the Q14 weights.
            const double k[4] = {CubicWeight(1 + f), CubicWeight(f), CubicWeight(1 - f), CubicWeight(2 - f)};
            for (int i = 0; i < 4; ++i)
                w[i] = (float)k[i];
        };
        const LONGLONG stepX = ((LONGLONG)t.sw << 14) / t.dw, stepY = ((LONGLONG)t.sh << 14) / t.dh;
        std::vector<float> want((size_t)t.dw * t.dh * 4);
        for (int j = 0; j < t.dh; ++j) {
            const LONGLONG qy = stepY / 2 + j * stepY + 0x2000;
            float wy[4];
            weights(qy, wy);
            for (int i = 0; i < t.dw; ++i) {
                const LONGLONG qx = stepX / 2 + i * stepX + 0x2000;
                float wx[4];
                weights(qx, wx);
                for (int c = 0; c < 4; ++c) {
                    // Float sums depend on their order, and the results are compared bit by bit,
                    // so the start from 0, the tap order and the vertical pass first are all part
                    // of what is tested.
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k) {
                        float v = 0.0f;
                        for (int m = 0; m < 4; ++m)
                            v += wy[m] * at((qx >> 14) - 2 + k, (qy >> 14) - 2 + m, c);
                        sum += wx[k] * v;
                    }
                    // NaN fails the first comparison and so becomes 0; a test turned round to sum
                    // <= 0 would send it on to 1.
                    want[((size_t)j * t.dw + i) * 4 + c] = sum > 0.0f ? (sum < 1.0f ? sum : 1.0f) : 0.0f;
                }
            }
        }
        // No result can be -1, so an unwritten lane is certain to differ.
        std::vector<float> got(want.size(), -1.0f);
        const RECT sb = {0, 0, t.sw, t.sh}, db = {0, 0, t.dw, t.dh};
        ASSERT_EQ(S_OK, KwDibCopyBiCubic(got.data(), &db, t.dw * 16, nullptr, src.data(), &sb, t.sw * 16, nullptr, 16));
        size_t k = 0;
        // Comparing the bits also tells 0 from -0, which == would treat as equal.
        while (k < got.size() && memcmp(&got[k], &want[k], sizeof(float)) == 0)
            ++k;
        EXPECT_EQ(got.size(), k) << t.what << ": pixel " << k / 4 % t.dw << "," << k / 4 / t.dw << " channel "
                                 << k % 4 << " is " << got[k] << ", not " << want[k];
    }
}

} // namespace

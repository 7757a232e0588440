// Pixel readers and writers: every pixel type into the 16-bit working form and back.
#include "imaging/pixel_internal.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace {

// Checks the general path, where readers turn a pixel into 16-bit blue, green, red and alpha in a
// slot of a tKWXCHGFUNCS record and writers turn a slot back into bytes. Case tables feed the
// decoding, encoding and vertical tests; others join both halves in round trips, compare runs with
// single calls and work through the two-row readers. KwXCHGGetFunctionPointers fills the record
// first, and the tables, pointers, bit positions and fractions are set after it. Rows 0 and 1 of
// the function table differ in widening plain 8-bit channels by 256 or 257, so several tests run
// both.
const float kNaN = NAN;

// A record filled for the pair, with the general path forced; interpolate picks table row 1.
tKWXCHGFUNCS Record(int dstType, int srcType, bool interpolate = false)
{
    tKWXCHGFUNCS x;
    // EXPECT is used because the ASSERT macros only work in functions that return void; a failure
    // is reported, and the test goes on with the record as it is.
    EXPECT_EQ(S_OK, KwXCHGGetFunctionPointers(dstType, srcType, 0x10u | (interpolate ? 0x20u : 0u), &x, nullptr));
    return x;
}

void SetPixel(tKWXCHGFUNCS &x, int slot, WORD b, WORD g, WORD r, WORD a)
{
    x.pixel[slot].w[0] = b;
    x.pixel[slot].w[1] = g;
    x.pixel[slot].w[2] = r;
    x.pixel[slot].w[3] = a;
}

void ExpectPixel(const tKWXCHGFUNCS &x, int slot, WORD b, WORD g, WORD r, WORD a, const char *what)
{
    EXPECT_EQ(b, x.pixel[slot].w[0]) << what << " blue";
    EXPECT_EQ(g, x.pixel[slot].w[1]) << what << " green";
    EXPECT_EQ(r, x.pixel[slot].w[2]) << what << " red";
    EXPECT_EQ(a, x.pixel[slot].w[3]) << what << " alpha";
}

// Goes through memcpy because p may not be aligned for T. The size comes from the type of the
// argument, so a plain int constant would write four bytes; calls that mean 16 bits have to cast
// to WORD.
template <class T>
void Put(BYTE *p, T v)
{
    memcpy(p, &v, sizeof v);
}

float FloatAt(const BYTE *p)
{
    float f;
    memcpy(&f, p, sizeof f);
    return f;
}

// Sixteen entries are enough for any 4-bit index, but 8-bit pixels must stay below 16 with this
// table. The non-zero fourth bytes are there to show that they are not used as alpha.
const RGBQUAD kPalette[16] = {
    {0, 0, 0, 0},       {255, 255, 255, 7}, {0x10, 0x20, 0x30, 0}, {0x40, 0x80, 0xC0, 0},
    {1, 2, 3, 4},       {5, 6, 7, 8},       {9, 10, 11, 12},       {13, 14, 15, 16},
    {17, 18, 19, 20},   {21, 22, 23, 24},   {25, 26, 27, 28},      {29, 30, 31, 32},
    {33, 34, 35, 36},   {37, 38, 39, 40},   {41, 42, 43, 44},      {0xFE, 0xFD, 0xFC, 0},
};

// ---- decoding

struct DecodeCase {
    const char *what;
    int type;
    BYTE bytes[16];
    // Position of the pixel inside its byte, counted from the most significant bit: bit 2 of 0x20
    // is set, and for 4-bit pixels 0 means the high nibble.
    int bit;
    WORD plain[4];   // row 0
    WORD exact[4];   // row 1
};

// Narrow grey levels are spread over the full range, so level 1 of 2-bit grey is 65535 / 3 = 21845
// and nibble 0xC is 12 * 4369 = 52428. Colour channels of 5, 6 and 10 bits are only shifted up: 31
// << 11 is 0xF800, so white stays below 65535 in both rows. In '101010 fields' the bytes form
// 0x40300801, which splits into 1, 2 and 3 for the colours and 1 for the two alpha bits, again
// 21845.
const DecodeCase kDecode[] = {
    {"pal1 bit 2 set", 16, {0x20}, 2, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
    {"grey1 bit 7 clear", 17, {0xFE}, 7, {0, 0, 0, 65535}, {0, 0, 0, 65535}},
    {"grey2 level 1 at 4", 18, {0x04}, 4, {21845, 21845, 21845, 65535}, {21845, 21845, 21845, 65535}},
    {"grey2 level 2 at 0", 18, {0x80}, 0, {43690, 43690, 43690, 65535}, {43690, 43690, 43690, 65535}},
    {"grey4 high nibble", 19, {0x3C}, 0, {13107, 13107, 13107, 65535}, {13107, 13107, 13107, 65535}},
    {"grey4 low nibble", 19, {0x3C}, 4, {52428, 52428, 52428, 65535}, {52428, 52428, 52428, 65535}},
    {"grey8 white", 20, {0xFF}, 0, {0xFF00, 0xFF00, 0xFF00, 65535}, {0xFFFF, 0xFFFF, 0xFFFF, 65535}},
    {"grey8 0x80", 20, {0x80}, 0, {0x8000, 0x8000, 0x8000, 65535}, {0x8080, 0x8080, 0x8080, 65535}},
    {"grey16", 21, {0x34, 0x12}, 0, {0x1234, 0x1234, 0x1234, 65535}, {0x1234, 0x1234, 0x1234, 65535}},
    {"pal4 low nibble", 23, {0x13}, 4, {0x4000, 0x8000, 0xC000, 65535}, {0x4000, 0x8000, 0xC000, 65535}},
    {"pal8 white entry", 24, {1}, 0, {0xFF00, 0xFF00, 0xFF00, 65535}, {0xFF00, 0xFF00, 0xFF00, 65535}},
    {"555 white", 25, {0xFF, 0x7F}, 0, {0xF800, 0xF800, 0xF800, 65535}, {0xF800, 0xF800, 0xF800, 65535}},
    {"555 bit 15 ignored", 25, {0x1F, 0x80}, 0, {0xF800, 0, 0, 65535}, {0xF800, 0, 0, 65535}},
    {"565 channels", 26, {0x20, 0xF8}, 0, {0, 0x0400, 0xF800, 65535}, {0, 0x0400, 0xF800, 65535}},
    {"24-bit", 27, {0x01, 0x80, 0xFF}, 0, {0x0100, 0x8000, 0xFF00, 65535}, {0x0101, 0x8080, 0xFFFF, 65535}},
    {"32-bit fourth byte is alpha", 28, {1, 2, 3, 0x80}, 0, {0x100, 0x200, 0x300, 0x8000}, {0x101, 0x202, 0x303, 0x8080}},
    {"RGBA32", 29, {0xFF, 0, 0x10, 0xFF}, 0, {0xFF00, 0, 0x1000, 0xFF00}, {0xFFFF, 0, 0x1010, 0xFFFF}},
    {"101010 all set", 30, {0xFF, 0xFF, 0xFF, 0xFF}, 0, {65472, 65472, 65472, 65535}, {65472, 65472, 65472, 65535}},
    {"101010 fields", 30, {0x01, 0x08, 0x30, 0x40}, 0, {1 << 6, 2 << 6, 3 << 6, 21845}, {1 << 6, 2 << 6, 3 << 6, 21845}},
    {"64-bit as stored", 31, {1, 2, 3, 4, 5, 6, 7, 8}, 0, {0x0201, 0x0403, 0x0605, 0x0807}, {0x0201, 0x0403, 0x0605, 0x0807}},
};

TEST(PixelRead, DecodesEveryLayoutPlainAndExact)
{
    for (const DecodeCase &c : kDecode) {
        for (int row = 0; row < 2; ++row) {
            tKWXCHGFUNCS x = Record(31, c.type, row == 1);
            x.srcPalette = kPalette;
            x.src = c.bytes;
            x.srcBit = c.bit;
            x.readPixel(&x);
            const WORD *e = row ? c.exact : c.plain;
            ExpectPixel(x, 0, e[0], e[1], e[2], e[3], c.what);
        }
    }
}

// Values are multiplied by 65535, clamped and cut, not rounded: 0.5 gives 32767.5 and becomes
// 32767. NaN needs its own case because it fails each ordinary range comparison; 0 is the value
// expected for it.
TEST(PixelRead, FloatsAreScaledClampedAndTruncated)
{
    struct Case {
        float f;
        WORD expect;
    } const cases[] = {{1.5f, 65535}, {-0.2f, 0}, {kNaN, 0}, {1.0f, 65535}, {0.5f, 32767}, {0.0f, 0},
                       {100.7f / 65535.0f, 100}};
    for (const Case &c : cases) {
        BYTE grey[4], rgba[16];
        Put(grey, c.f);
        // Green differs from the other three, so a reader that copied one channel into all would
        // fail: 0.25 * 65535 is 16383.75, cut to 16383.
        const float four[4] = {c.f, 0.25f, c.f, c.f};
        memcpy(rgba, four, sizeof four);

        tKWXCHGFUNCS x = Record(31, 22);
        x.src = grey;
        x.readPixel(&x);
        ExpectPixel(x, 0, c.expect, c.expect, c.expect, 65535, "grey float");

        x = Record(31, 32);
        x.src = rgba;
        x.readPixel(&x);
        ExpectPixel(x, 0, c.expect, 16383, c.expect, c.expect, "RGBA float");
    }
}

// ---- encoding

struct EncodeCase {
    const char *what;
    int type;
    WORD in[4];
    int bit;
    BYTE before;   // first byte before writing (sub-byte types keep the other bits)
    BYTE expect[8];
    int bytes;
};

// Grey types store the mean of the three colours, cut to the top bits: one full channel gives
// 65535 / 3 = 21845, which is 1 in two bits, 5 in four and 85 in eight. The 1-bit types turn on
// once the sum reaches 98304. For '555' the channels shrink to 31, 1 and 31, so the word is
// 0x7C3F, stored low byte first, and a full alpha does not set bit 15.
const EncodeCase kEncode[] = {
    {"1-bit on at threshold", 17, {32768, 32768, 32768, 0}, 3, 0x00, {0x10}, 1},
    {"1-bit off below", 17, {32767, 32768, 32768, 0}, 3, 0xFF, {0xEF}, 1},
    {"pal1 as grey", 16, {65535, 65535, 65535, 0}, 0, 0x00, {0x80}, 1},
    {"2-bit red only", 18, {65535, 0, 0, 0}, 2, 0xFF, {0xDF}, 1},
    {"2-bit white", 18, {65535, 65535, 65535, 0}, 6, 0x00, {0x03}, 1},
    {"4-bit red only", 19, {0, 0, 65535, 0}, 4, 0xA0, {0xA5}, 1},
    {"4-bit white high", 19, {65535, 65535, 65535, 0}, 0, 0x0A, {0xFA}, 1},
    {"8-bit red only", 20, {65535, 0, 0, 0}, 0, 0, {85}, 1},
    {"8-bit white", 20, {65535, 65535, 65535, 0}, 0, 0, {255}, 1},
    {"16-bit average", 21, {65535, 0, 1, 0}, 0, 0, {0x55, 0x55}, 2},
    {"555", 25, {0xF800, 0x0800, 0xFFFF, 0xFFFF}, 0, 0, {0x3F, 0x7C}, 2},
    {"565", 26, {0xFFFF, 0x0400, 0x0800, 0}, 0, 0, {0x3F, 0x08}, 2},
    {"24-bit", 27, {0xF800, 0x01FF, 0xFFFF, 0x1234}, 0, 0, {0xF8, 0x01, 0xFF}, 3},
    {"32-bit keeps alpha", 28, {0x0100, 0x0200, 0x0300, 0x8000}, 0, 0, {1, 2, 3, 0x80}, 4},
    {"RGBA32", 29, {0xFFFF, 0, 0x10FF, 0xFFFF}, 0, 0, {0xFF, 0, 0x10, 0xFF}, 4},
    {"101010", 30, {65535, 64, 0, 43690}, 0, 0, {0xFF, 0x07, 0x00, 0x80}, 4},
    {"64-bit", 31, {0x0201, 0x0403, 0x0605, 0x0807}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
};

TEST(PixelWrite, EncodesEveryLayout)
{
    for (const EncodeCase &c : kEncode) {
        BYTE out[16];
        memset(out, 0xEE, sizeof out);
        out[0] = c.before;
        tKWXCHGFUNCS x = Record(c.type, 31);
        SetPixel(x, 0, c.in[0], c.in[1], c.in[2], c.in[3]);
        x.dst = out;
        x.dstBit = c.bit;
        x.writePixel(&x);
        for (int i = 0; i < c.bytes; ++i)
            EXPECT_EQ(c.expect[i], out[i]) << c.what << " byte " << i;
        EXPECT_EQ(0xEE, out[c.bytes]) << c.what << ": wrote past the pixel";
    }
}

TEST(PixelWrite, FloatDestinations)
{
    BYTE out[16];
    tKWXCHGFUNCS x = Record(22, 31);
    SetPixel(x, 0, 65535, 65535, 65535, 0);
    x.dst = out;
    x.writePixel(&x);
    EXPECT_EQ(1.0f, FloatAt(out));
    EXPECT_EQ(out + 4, x.dst);

    SetPixel(x, 0, 65535, 0, 1, 0);   // the plain average, 21845
    x.dst = out;
    x.writePixel(&x);
    // The expected value is built by multiplying with the reciprocal, not by dividing by 65535,
    // since the two can differ in the last bit and EXPECT_EQ compares floats exactly.
    EXPECT_EQ(21845.0f * (1.0f / 65535.0f), FloatAt(out));

    x = Record(32, 31);
    SetPixel(x, 0, 65535, 0, 32768, 65535);
    x.dst = out;
    x.writePixel(&x);
    EXPECT_EQ(1.0f, FloatAt(out));
    EXPECT_EQ(0.0f, FloatAt(out + 4));
    EXPECT_EQ(32768.0f * (1.0f / 65535.0f), FloatAt(out + 8));
    EXPECT_EQ(1.0f, FloatAt(out + 12));
    EXPECT_EQ(out + 16, x.dst);
}

TEST(PixelWrite, PaletteDestinationsLookUpTheInverseMap)
{
    std::vector<BYTE> map(32768);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = (BYTE)(i * 7);
    // The writer uses the top five bits of each channel. 0x07FF is the highest value that still
    // counts as 0 and 0x0800 the lowest that counts as 1, so the index is 31744 + 32 = 31776.
    const unsigned index = (31u << 10) | (1u << 5) | 0u;   // R 0xFFFF, G 0x0800, B 0x07FF

    BYTE out[2] = {0, 0xEE};
    tKWXCHGFUNCS x = Record(24, 31);
    x.inverseMap = map.data();
    SetPixel(x, 0, 0x07FF, 0x0800, 0xFFFF, 0);
    x.dst = out;
    x.writePixel(&x);
    EXPECT_EQ((BYTE)(index * 7), out[0]);
    EXPECT_EQ(0xEE, out[1]);

    // 4-bit: the index goes into its nibble, the other nibble stays.
    out[0] = 0xA0;
    x = Record(23, 31);
    x.inverseMap = map.data();
    SetPixel(x, 0, 0x07FF, 0x0800, 0xFFFF, 0);
    x.dst = out;
    x.dstBit = 4;
    x.writePixel(&x);
    EXPECT_EQ(0xA0 | ((index * 7) & 0x0F), out[0]);
    // After the low nibble the byte is full, so the bit position goes back to 0 and dst moves to
    // the next byte.
    EXPECT_EQ(0, x.dstBit);
    EXPECT_EQ(out + 1, x.dst);

    // Without an inverse map the writer stores index 0 instead of faulting.
    out[0] = 0x55;
    // inverseMap is not set after this call, so the check counts on a freshly filled record
    // holding a null map.
    x = Record(24, 31);
    x.dst = out;
    x.writePixel(&x);
    EXPECT_EQ(0, out[0]);
}

// ---- round trips and runs

struct LayoutInfo {
    int type;
    int bits;
};
const LayoutInfo kLayouts[] = {{16, 1}, {17, 1}, {18, 2}, {19, 4}, {20, 8}, {21, 16}, {22, 32}, {23, 4}, {24, 8},
                               {25, 16}, {26, 16}, {27, 24}, {28, 32}, {29, 32}, {30, 32}, {31, 64}, {32, 128}};

// Bytes of a row of 11 pixels whose every value is one the type stores exactly.
std::vector<BYTE> SampleRow(int type, int bits)
{
    // Rounds the 11 pixels up to whole bytes and adds 16 spare ones, so the byte behind the row
    // can be checked without leaving the buffer.
    std::vector<BYTE> row((size_t)(bits * 11 + 7) / 8 + 16);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = (BYTE)(i * 73 + 41);
    if (type == 22 || type == 32) {
        for (size_t i = 0; i + 4 <= row.size(); i += 4)
            Put(&row[i], (float)((i * 977) % 65536) * (1.0f / 65535.0f));
    }
    if (type == 25) {
        for (size_t i = 1; i < row.size(); i += 2)
            row[i] &= 0x7F;   // bit 15 is written as 0
    }
    return row;
}

// Palette types read through the colour table and write through an inverse map that gives each entry
// back its own index (entries of distinct 5-bit colours).
struct PaletteSetup {
    RGBQUAD table[256];
    std::vector<BYTE> map = std::vector<BYTE>(32768);
    PaletteSetup()
    {
        // Red takes the low five bits of i and green the high three, so no two entries share a
        // colour. Entry 43 has r 11, g 1 and b 5 and is found in the map at 11264 + 32 + 5 =
        // 11301. The table colours are shifted up by 3 because the writer looks only at the top
        // five bits.
        for (int i = 0; i < 256; ++i) {
            const int r = i & 31, g = (i >> 5) & 7, b = i >> 3;
            table[i] = {(BYTE)(b << 3), (BYTE)(g << 3), (BYTE)(r << 3), 0};
            map[(r << 10) | (g << 5) | b] = (BYTE)i;
        }
    }
};

// Reads and writes the same type, first in runs and then singly, so the single calls also prove
// that the runs left pointers and bit positions right.
TEST(PixelIo, RoundTripsOfLosslessLayouts)
{
    PaletteSetup pal;
    const size_t pixels = 11;   // two runs of four and three single pixels
    for (const LayoutInfo &l : kLayouts) {
        if (l.type == 22 || l.type == 32)
            continue;   // float channels are truncated to 16 bits
        for (int row = 0; row < 2; ++row) {
            const std::vector<BYTE> in = SampleRow(l.type, l.bits);
            std::vector<BYTE> out(in.size());
            // Starting from the inverted input makes each bit wrong until it is written, so a
            // skipped bit and an overrun both show.
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = (BYTE)~in[i];

            tKWXCHGFUNCS x;
            ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(l.type, l.type, 0x10u | (row ? 0x20u : 0u), &x, nullptr));
            x.srcPalette = pal.table;
            x.inverseMap = pal.map.data();
            x.src = in.data();
            x.dst = out.data();
            size_t left = pixels;
            while (left >= 4) {
                x.readRun4(&x);
                x.writeRun4(&x);
                left -= 4;
            }
            while (left--) {
                x.readPixel(&x);
                x.writePixel(&x);
            }
            const size_t endBits = pixels * l.bits;
            EXPECT_EQ(in.data() + endBits / 8, x.src) << l.type;
            EXPECT_EQ((int)(endBits % 8), x.srcBit) << l.type;
            EXPECT_EQ(out.data() + endBits / 8, x.dst) << l.type;
            EXPECT_EQ(0, memcmp(in.data(), out.data(), endBits / 8)) << l.type << " row " << row;
            if (endBits % 8) {
                // The last byte: the pixels' bits copied, the bits behind them untouched.
                const BYTE mask = (BYTE)(0xFF00 >> (endBits % 8));
                const size_t last = endBits / 8;
                // For 1-bit pixels endBits is 11: byte 0 was compared above, and of byte 1 only
                // the top three bits belong to the row, so the mask is 0xE0.
                EXPECT_EQ(in[last] & mask, out[last] & mask) << l.type;
                EXPECT_EQ((BYTE)~in[last] & ~mask & 0xFF, out[last] & ~mask & 0xFF) << l.type;
            } else {
                EXPECT_EQ((BYTE)~in[endBits / 8], out[endBits / 8]) << l.type << ": wrote past the row";
            }
        }
    }
}

TEST(PixelIo, RunsOfFourMatchFourSingleCalls)
{
    PaletteSetup pal;
    const WORD vals[4][4] = {{65535, 65535, 65535, 65535}, {32768, 32768, 32768, 0},
                             {32767, 32768, 32768, 21845}, {0x1234, 0xABCD, 0x8000, 0x4000}};
    for (const LayoutInfo &l : kLayouts) {
        for (int row = 0; row < 2; ++row) {
            const std::vector<BYTE> in = SampleRow(l.type, l.bits);
            const int startBit = l.bits < 8 ? 8 - l.bits : 0;   // the run crosses a byte boundary

            tKWXCHGFUNCS run, one;
            ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(l.type, l.type, 0x10u | (row ? 0x20u : 0u), &run, nullptr));
            run.srcPalette = pal.table;
            run.inverseMap = pal.map.data();
            // Copied after the tables are set, so both records share functions, palette and map
            // and differ only in how they are called.
            one = run;
            run.src = one.src = in.data();
            run.srcBit = one.srcBit = startBit;
            run.readRun4(&run);
            for (int i = 0; i < 4; ++i) {
                one.readPixel(&one);
                EXPECT_EQ(0, memcmp(&run.pixel[i], &one.pixel[0], sizeof one.pixel[0]))
                    << l.type << " pixel " << i << " row " << row;
            }
            EXPECT_EQ(one.src, run.src) << l.type;
            EXPECT_EQ(one.srcBit, run.srcBit) << l.type;

            std::vector<BYTE> a(in.size(), 0x5A), b(in.size(), 0x5A);
            run.dst = a.data();
            run.dstBit = startBit;
            one.dst = b.data();
            one.dstBit = startBit;
            for (int i = 0; i < 4; ++i)
                memcpy(run.pixel[i].w, vals[i], sizeof vals[i]);
            run.writeRun4(&run);
            for (int i = 0; i < 4; ++i) {
                memcpy(one.pixel[0].w, vals[i], sizeof vals[i]);
                one.writePixel(&one);
            }
            EXPECT_EQ(a, b) << l.type;
            EXPECT_EQ(one.dst - b.data(), run.dst - a.data()) << l.type;
            EXPECT_EQ(one.dstBit, run.dstBit) << l.type;
        }
    }
}

TEST(PixelWrite, OneBitThresholdSingleAndRunAgree)
{
    const WORD inputs[][3] = {{32768, 32768, 32768}, {32767, 32768, 32768}, {65535, 65535, 0},
                              {0, 65535, 32769}, {65535, 32767, 1}, {0, 0, 0}, {65535, 65535, 65535}};
    for (const auto &in : inputs) {
        const unsigned s = (unsigned)in[0] + in[1] + in[2];
        // 98304 is 3 * 32768. The inputs {0, 65535, 32769} and {65535, 32767, 1} add up to 98304
        // and 98303, so it is the sum that decides and not a single channel.
        const BYTE bit = s >= 98304 ? 1 : 0;
        BYTE single = 0, run = 0;
        tKWXCHGFUNCS x = Record(17, 31);
        x.dst = &single;
        SetPixel(x, 0, in[0], in[1], in[2], 0);
        x.writePixel(&x);
        EXPECT_EQ(bit << 7, single) << s;
        for (int i = 0; i < 4; ++i)
            SetPixel(x, i, in[0], in[1], in[2], 0);
        x.dst = &run;
        // The single write above moved dstBit to 1; the run must begin at the top bit again to
        // fill exactly 0xF0.
        x.dstBit = 0;
        x.writeRun4(&x);
        EXPECT_EQ(bit ? 0xF0 : 0x00, run) << s;
    }
}

TEST(PixelIo, EightBitRoundTripsThroughBothExpansions)
{
    // White written back from 0xFF00 and from 0xFFFF is 255 either way.
    const BYTE white[3] = {255, 255, 255};
    for (int row = 0; row < 2; ++row) {
        BYTE out[3] = {0, 0, 0};
        tKWXCHGFUNCS x = Record(27, 27, row == 1);
        x.src = white;
        x.dst = out;
        x.readPixel(&x);
        EXPECT_EQ(row ? 0xFFFF : 0xFF00, x.pixel[0].w[0]);
        x.writePixel(&x);
        EXPECT_EQ(0, memcmp(white, out, 3));
    }
    // 5:5:5 white to 24 bits.
    const BYTE w555[2] = {0xFF, 0x7F};
    BYTE out[3];
    tKWXCHGFUNCS x = Record(27, 25, true);
    x.src = w555;
    x.dst = out;
    x.readPixel(&x);
    x.writePixel(&x);
    // 31 becomes 0xF800, whose high byte is 248. Even in row 1, 5-bit channels are not stretched
    // to reach 255.
    EXPECT_EQ(248, out[0]);
    EXPECT_EQ(248, out[1]);
    EXPECT_EQ(248, out[2]);
}

TEST(PixelIo, PaletteEntryIntoSixtyFourBitsStaysAtEightBitScale)
{
    const BYTE index = 1;   // white
    WORD out[4];
    tKWXCHGFUNCS x = Record(31, 24, true);
    x.srcPalette = kPalette;
    x.src = &index;
    x.dst = (BYTE *)out;
    x.readPixel(&x);
    x.writePixel(&x);
    // Row 1 was asked for, yet palette colours still widen by 256: 255 gives 0xFF00 and not
    // 0xFFFF.
    EXPECT_EQ(0xFF00, out[0]);
    EXPECT_EQ(0xFF00, out[1]);
    EXPECT_EQ(0xFF00, out[2]);
    EXPECT_EQ(0xFFFF, out[3]);   // the entry's fourth byte is not alpha

    // A missing colour table reads as black instead of faulting.
    x = Record(31, 24);
    x.src = &index;
    x.readPixel(&x);
    ExpectPixel(x, 0, 0, 0, 0, 65535, "no table");
}

// ---- interpolation

// Two rows of two pixels of one layout, 'stride' bytes apart.
struct Block {
    // 32 bytes hold two pixels of the widest type, 128 bits. stride equals the row length, so
    // bytes[1] is exactly where a reader looks for the row below.
    BYTE bytes[2][32];
    int stride = 32;
    Block() { memset(bytes, 0, sizeof bytes); }
};

struct VerticalCase {
    const char *what;
    int type;
    BYTE top[16], bottom[16];
    int fracY;
    WORD expect[4];
};

// Interpolation works on the widened values and cuts the result: half of 65535 is 32767, and in
// '24-bit half' the third channel is (10 + 20) / 2 * 257 = 3855. Types whose white is below 65535
// show it here, as in 0xF800 / 2 = 0x7C00 for 5:5:5 and 0xFF00 / 2 = 0x7F80 for the palette. Alpha
// is mixed too where the type stores one.
const VerticalCase kVertical[] = {
    {"grey8 fy 0 exact", 20, {200}, {0}, 0, {200 * 257, 200 * 257, 200 * 257, 65535}},
    {"grey8 half between 0 and 255", 20, {0}, {255}, 0x2000, {32767, 32767, 32767, 65535}},
    {"24-bit half", 27, {0, 255, 10}, {255, 255, 20}, 0x2000, {32767, 65535, 15 * 257, 65535}},
    {"32-bit alpha interpolated", 28, {0, 0, 0, 0}, {0, 0, 0, 255}, 0x1000, {0, 0, 0, 16383}},
    {"grey16 quarter", 21, {0x00, 0x00}, {0xFF, 0xFF}, 0x1000, {16383, 16383, 16383, 65535}},
    {"555 half", 25, {0x00, 0x00}, {0xFF, 0x7F}, 0x2000, {0x7C00, 0x7C00, 0x7C00, 65535}},
    {"palette entries x256", 24, {0}, {1}, 0x2000, {0x7F80, 0x7F80, 0x7F80, 65535}},
    {"101010 decoded first", 30, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 0x2000, {32736, 32736, 32736, 32767}},
    {"64-bit interpolates both rows", 31, {0, 0, 0, 0, 0, 0, 0, 0}, {0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF},
     0x2000, {32767, 32767, 32767, 32767}},
    {"grey4 low nibble", 19, {0x00}, {0x0F}, 0x2000, {32767, 32767, 32767, 65535}},
};

TEST(PixelRead, VerticalInterpolation)
{
    for (const VerticalCase &c : kVertical) {
        Block blk;
        memcpy(blk.bytes[0], c.top, sizeof c.top);
        memcpy(blk.bytes[1], c.bottom, sizeof c.bottom);
        tKWXCHGFUNCS x = Record(31, c.type, true);
        x.srcPalette = kPalette;
        x.src = blk.bytes[0];
        x.srcBit = c.type == 19 ? 4 : 0;
        x.srcRowOffset = blk.stride;
        x.fracY = c.fracY;
        x.readVertical(&x);
        ExpectPixel(x, 0, c.expect[0], c.expect[1], c.expect[2], c.expect[3], c.what);
        EXPECT_EQ(blk.bytes[0], x.src) << c.what << ": the vertical reader does not step";
    }
}

TEST(PixelRead, FloatInterpolationTruncatesOnceForGreyAndPerRowForRgba)
{
    // 100.7 above 101.7: grey interpolates the floats (101.2 -> 101), RGBA truncates each row first
    // (100 and 101 -> 100.5 -> 100).
    const float top = 100.7f / 65535.0f, bottom = 101.7f / 65535.0f;
    Block blk;
    Put(blk.bytes[0], top);
    Put(blk.bytes[1], bottom);
    tKWXCHGFUNCS x = Record(31, 22, true);
    x.src = blk.bytes[0];
    x.srcRowOffset = blk.stride;
    x.fracY = 0x2000;
    x.readVertical(&x);
    ExpectPixel(x, 0, 101, 101, 101, 65535, "grey float vertical");
    x.fracX = 0;
    x.readBilinear(&x);
    ExpectPixel(x, 0, 101, 101, 101, 65535, "grey float bilinear");

    const float t4[4] = {top, top, top, 1.0f}, b4[4] = {bottom, bottom, bottom, 1.0f};
    memcpy(blk.bytes[0], t4, sizeof t4);
    memcpy(blk.bytes[1], b4, sizeof b4);
    x = Record(31, 32, true);
    x.src = blk.bytes[0];
    x.srcRowOffset = blk.stride;
    x.fracY = 0x2000;
    x.readVertical(&x);
    ExpectPixel(x, 0, 100, 100, 100, 65535, "RGBA float vertical");
}

TEST(PixelRead, BilinearUniformAreaReadsItsOwnValue)
{
    // The four weights sum to exactly one, so no fraction darkens a flat area.
    const int fracs[][2] = {{1, 1}, {0x3FFF, 0x3FFF}, {0x1234, 0x2345}, {0x2000, 0x2000}, {0, 0x3FFF}, {7, 0}};
    for (const auto &f : fracs) {
        Block blk;
        memset(blk.bytes, 0xFF, sizeof blk.bytes);
        // Only types for which bytes of 0xFF decode to full white belong here. 5:5:5 would stop at
        // 0xF800, palette indexes of 255 would lie outside kPalette, and as floats the bytes would
        // be NaN.
        for (int type : {21, 20, 27, 28, 31, 17}) {
            tKWXCHGFUNCS x = Record(31, type, true);
            x.src = blk.bytes[0];
            x.srcRowOffset = blk.stride;
            x.fracX = f[0];
            x.fracY = f[1];
            x.readBilinear(&x);
            ExpectPixel(x, 0, 65535, 65535, 65535, 65535, "uniform white");
        }
    }
}

TEST(PixelRead, BilinearWeightsTheFourNeighbours)
{
    Block blk;
    const WORD v[4] = {0, 16384, 32768, 49152};   // p00 p01 / p10 p11
    Put(blk.bytes[0], v[0]);
    Put(blk.bytes[0] + 2, v[1]);
    Put(blk.bytes[1], v[2]);
    Put(blk.bytes[1] + 2, v[3]);
    // Going right adds 16384 and going down adds 32768, so the result is 16384 * fx + 32768 * fy
    // in parts of a pixel. With both fractions at 0x3FFF that is 16383 + 32766 = 49149, three
    // short of p11.
    struct Case {
        int fx, fy;
        WORD expect;
    } const cases[] = {{0x2000, 0x2000, 24576}, {0, 0, 0}, {0x2000, 0, 8192}, {0, 0x2000, 16384},
                       {0x3FFF, 0x3FFF, 49149}};
    for (const Case &c : cases) {
        tKWXCHGFUNCS x = Record(31, 21, true);
        x.src = blk.bytes[0];
        x.srcRowOffset = blk.stride;
        x.fracX = c.fx;
        x.fracY = c.fy;
        x.readBilinear(&x);
        EXPECT_EQ(c.expect, x.pixel[0].w[0]) << c.fx << "," << c.fy;
        EXPECT_EQ(blk.bytes[0], x.src);
    }
}

TEST(PixelRead, SubBytePixelsTakeTheirRightNeighbourFromTheNextByte)
{
    Block blk;
    blk.bytes[0][0] = 0x00;
    blk.bytes[0][1] = 0x80;   // bit 0 of the next byte is set in the top row only
    tKWXCHGFUNCS x = Record(31, 17, true);
    x.src = blk.bytes[0];
    // Bit 7 is the last pixel of its byte. Its right neighbour carries a quarter of the weight and
    // is the only white one, so blue is 65535 / 4, cut to 16383.
    x.srcBit = 7;
    x.srcRowOffset = blk.stride;
    x.fracX = 0x2000;
    x.fracY = 0x2000;
    x.readBilinear(&x);
    EXPECT_EQ(16383, x.pixel[0].w[0]);

    x.readBlock2x2(&x);
    ExpectPixel(x, 0, 0, 0, 0, 65535, "2x2 top-left");
    ExpectPixel(x, 1, 65535, 65535, 65535, 65535, "2x2 top-right");
    ExpectPixel(x, 2, 0, 0, 0, 65535, "2x2 bottom-left");
    ExpectPixel(x, 3, 0, 0, 0, 65535, "2x2 bottom-right");
}

TEST(PixelRead, BlockReaderExpandsEightBitTypesExactlyOnEveryRow)
{
    Block blk;
    const BYTE px[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {1, 2, 3, 4}};
    memcpy(blk.bytes[0], px[0], 4);
    memcpy(blk.bytes[0] + 4, px[1], 4);
    memcpy(blk.bytes[1], px[2], 4);
    memcpy(blk.bytes[1] + 4, px[3], 4);
    // The block reader widens by 257 in row 0 as well, unlike the plain reader: 128 becomes 32896
    // both times, where a plain read in row 0 gives 0x8000.
    for (int row = 0; row < 2; ++row) {
        tKWXCHGFUNCS x = Record(31, 29, row == 1);
        x.src = blk.bytes[0];
        x.srcRowOffset = blk.stride;
        x.readBlock2x2(&x);
        for (int i = 0; i < 4; ++i)
            ExpectPixel(x, i, px[i][0] * 257, px[i][1] * 257, px[i][2] * 257, px[i][3] * 257, "RGBA32 block");
        EXPECT_EQ(blk.bytes[0], x.src);
    }
    // Other layouts decode as usual.
    tKWXCHGFUNCS x = Record(31, 25);
    // The four words are white, pure blue, pure green and pure red. The casts keep each Put at two
    // bytes; as an int it would spill past its pixel.
    Put(blk.bytes[0], (WORD)0x7FFF);
    Put(blk.bytes[0] + 2, (WORD)0x001F);
    Put(blk.bytes[1], (WORD)0x03E0);
    Put(blk.bytes[1] + 2, (WORD)0x7C00);
    x.src = blk.bytes[0];
    x.srcRowOffset = blk.stride;
    x.readBlock2x2(&x);
    ExpectPixel(x, 0, 0xF800, 0xF800, 0xF800, 65535, "555 block 0");
    ExpectPixel(x, 1, 0xF800, 0, 0, 65535, "555 block 1");
    ExpectPixel(x, 2, 0, 0xF800, 0, 65535, "555 block 2");
    ExpectPixel(x, 3, 0, 0, 0xF800, 65535, "555 block 3");
}

// A pixel at the very end of readable memory: neighbours of zero weight must not be touched.
TEST(PixelRead, ZeroFractionsReadNothingPastTheRowOrBelowIt)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    BYTE *mem = (BYTE *)VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(nullptr, mem);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(mem + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    for (const LayoutInfo &l : kLayouts) {
        const int bytes = l.bits < 8 ? 1 : l.bits / 8;
        BYTE *last = mem + si.dwPageSize - bytes;
        // Zero bytes are black in these types, with indexed pixels reading entry 0, so blue must
        // be 0 for each one.
        memset(last, 0, bytes);
        tKWXCHGFUNCS x = Record(31, l.type, true);
        x.srcPalette = kPalette;
        x.src = last;
        // Picks the last pixel of the byte, so that its right-hand neighbour would already lie in
        // the locked page.
        x.srcBit = l.bits < 8 ? 8 - l.bits : 0;
        x.srcRowOffset = 4096;   // the row below would be in the locked page
        x.fracX = 0;
        x.fracY = 0;
        x.readBilinear(&x);
        x.readVertical(&x);
        x.readArea(&x);
        EXPECT_EQ(0, x.pixel[0].w[0]) << l.type;
    }
    VirtualFree(mem, 0, MEM_RELEASE);
}

} // namespace

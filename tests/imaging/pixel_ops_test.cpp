// Pixel operations: each rule on known operands, both paths, runs of four against single calls.
#include "imaging/pixel_internal.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

// One set of parameters serves both paths, so the numbers are in the units of whichever record
// builder takes them: 0 to 65535 for Record16, 0 to 255 for Record8. Larger weights or keys lose
// their high bits in the casts there.
struct Params {
    int amount, amount2;
    int key[3];
    // Rows for operation 17 use this as the upper end of the ramp and amount2 as the lower end;
    // the keyed operations compare it with a colour distance.
    long tolerance;
};

// Builds a record for the general path: p0 goes into pixel 0, where the result appears after the
// call, and p1 into pixel 1 as the operand. The 8-bit parameter fields stay 0.
tKWXCHGFUNCS Record16(const WORD p0[4], const WORD p1[4], const Params &p)
{
    tKWXCHGFUNCS x;
    // Fields not set below, such as the output table pointer and the block fractions, must not
    // hold stack garbage. A test that wants a table or fractions sets them after this function
    // returns.
    memset(&x, 0, sizeof x);
    memcpy(x.pixel[0].w, p0, 8);
    memcpy(x.pixel[1].w, p1, 8);
    x.params.amount = (WORD)p.amount;
    x.params.amount2 = (WORD)p.amount2;
    for (int c = 0; c < 3; ++c)
        x.params.key16[c] = (WORD)p.key[c];
    x.params.tolerance = p.tolerance;
    return x;
}

// The fast-path twin of Record16. It fills the c8 view of the pixels and the 8-bit parameters, and
// leaves the 16-bit ones at 0, so a record from here suits the KwXchg8 functions.
tKWXCHGFUNCS Record8(const BYTE p0[4], const BYTE p1[4], const Params &p)
{
    tKWXCHGFUNCS x;
    memset(&x, 0, sizeof x);
    memcpy(&x.pixel[0].c8, p0, 4);
    memcpy(&x.pixel[1].c8, p1, 4);
    x.params.amount8 = (BYTE)p.amount;
    x.params.amount2_8 = (BYTE)p.amount2;
    for (int c = 0; c < 3; ++c)
        x.params.key8[c] = (BYTE)p.key[c];
    // The signed type lets a tolerance of -1 through. No distance is that small, so the row with a
    // negative tolerance expects even an exact key match to count as outside.
    x.params.tolerance8 = (SHORT)p.tolerance;
    return x;
}

// Besides weight 0 this also means a black key with tolerance 0, so an operation that measures
// distance measures it from black.
const Params kNone = {0, 0, {0, 0, 0}, 0};

// ---- general path

struct Case16 {
    const char *what;
    KWXCHGPROC fn;
    // Channels run blue, green, red, alpha, so index 2 is red and index 3 alpha. Rows that give {}
    // for p1 get zeros there.
    WORD p0[4], p1[4];
    Params params;
    WORD expect[4];
};

// Weights for operations 1 and 3 count in 65536ths and the result is cut down: 65535 * 65535 /
// 65536 gives 65534, and half of 101 gives 50. Key distance is the sum of the three colour
// differences, so {12, 22, 31} against {10, 20, 30} is 2 + 2 + 1 = 5, still inside tolerance 5. On
// the ramp from 1000 to 4000, 2500 gives 1500 * 65535 / 3000 = 32767.5, stored as 32767. Operation
// 19 wraps at 65536: 65535 + 65534 - 65536 = 65533.
const Case16 kCases16[] = {
    {"0 copies", KwXchg_Op0, {1, 2, 3, 4}, {5, 6, 7, 8}, kNone, {5, 6, 7, 8}},
    {"1 alpha 0 keeps p0", KwXchg_Op1, {1000, 2000, 3000, 4000}, {60000, 50000, 40000, 0}, kNone,
     {1000, 2000, 3000, 4000}},
    {"1 full alpha is one short", KwXchg_Op1, {0, 0, 0, 0}, {65535, 32768, 100, 65535}, kNone, {65534, 32767, 99, 65534}},
    {"1 half alpha rounds down", KwXchg_Op1, {101, 100, 0, 0}, {0, 0, 300, 32768}, kNone, {50, 50, 150, 16384}},
    {"2 alpha 0 keeps p0 without overflow", KwXchg_Op2, {1000, 2000, 3000, 65535}, {65535, 65535, 65535, 0}, kNone,
     {1000, 2000, 3000, 65535}},
    {"2 half alpha", KwXchg_Op2, {1000, 2001, 65535, 65535}, {65535, 0, 0, 32768}, kNone, {500, 1000, 32767, 32768}},
    {"3 weight 0 keeps p0", KwXchg_Op3, {1, 2, 3, 4}, {60000, 60000, 60000, 60000}, kNone, {1, 2, 3, 4}},
    {"3 full weight", KwXchg_Op3, {0, 65535, 100, 50}, {65535, 0, 101, 50}, {65535, 0, {0, 0, 0}, 0},
     {65534, 0, 100, 50}},
    {"3 half weight rounds down", KwXchg_Op3, {101, 0, 0, 0}, {0, 1, 0, 0}, {32768, 0, {0, 0, 0}, 0}, {50, 0, 0, 0}},
    {"4 tolerance 0, p1 is the key", KwXchg_Op4, {1, 2, 3, 4}, {10, 20, 30, 999}, {0, 0, {10, 20, 30}, 0}, {1, 2, 3, 4}},
    {"4 tolerance 0, p1 off in red", KwXchg_Op4, {1, 2, 3, 4}, {10, 20, 31, 5}, {0, 0, {10, 20, 30}, 0},
     {10, 20, 31, 5}},
    {"4 distance equal to tolerance is inside", KwXchg_Op4, {1, 2, 3, 4}, {12, 22, 31, 5}, {0, 0, {10, 20, 30}, 5},
     {1, 2, 3, 4}},
    {"4 distance past tolerance", KwXchg_Op4, {1, 2, 3, 4}, {12, 22, 32, 5}, {0, 0, {10, 20, 30}, 5}, {12, 22, 32, 5}},
    {"5 outside blends", KwXchg_Op5, {0, 0, 0, 0}, {200, 400, 600, 800}, {32768, 0, {0, 0, 0}, 0}, {100, 200, 300, 400}},
    {"5 inside keeps p0", KwXchg_Op5, {7, 7, 7, 7}, {0, 0, 0, 800}, {32768, 0, {0, 0, 0}, 0}, {7, 7, 7, 7}},
    {"6 outside blends", KwXchg_Op6, {0, 0, 0, 0}, {200, 400, 600, 800}, {32768, 65535, {0, 0, 0}, 0},
     {100, 200, 300, 400}},
    {"6 inside shades by a black operand", KwXchg_Op6, {1000, 2000, 65535, 777}, {0, 0, 0, 0}, {0, 32768, {0, 0, 0}, 0},
     {500, 1000, 32768, 777}},
    {"6 inside under a full operand, t reaches S", KwXchg_Op6, {65535, 30000, 0, 5}, {65535, 0, 0, 0},
     {0, 65535, {0, 0, 0}, 200000}, {65535, 30000, 0, 5}},
    {"7 second weight 0 takes p1's colour", KwXchg_Op7, {1, 2, 3, 44}, {100, 200, 300, 55}, {0, 0, {0, 0, 0}, 0},
     {100, 200, 300, 44}},
    {"7 full second weight takes p0's brightness", KwXchg_Op7, {1000, 2000, 4000, 7}, {8000, 0, 0, 9},
     {0, 65535, {0, 0, 0}, 0}, {500, 999, 1999, 7}},
    {"7 brighter p0 is held at full scale", KwXchg_Op7, {65535, 65535, 65535, 7}, {100, 1, 1, 9},
     {0, 65535, {0, 0, 0}, 0}, {65534, 65534, 65534, 7}},
    {"7 inside keeps p0", KwXchg_Op7, {1, 2, 3, 4}, {5, 5, 5, 5}, {0, 0, {5, 5, 5}, 0}, {1, 2, 3, 4}},
    {"8 difference", KwXchg_Op8, {0, 0, 0, 65535}, {65535, 0, 0, 0}, kNone, {65535, 0, 0, 65535}},
    {"8 difference both ways", KwXchg_Op8, {100, 300, 5, 5}, {300, 100, 5, 6}, kNone, {200, 200, 0, 1}},
    {"11 tints p1 toward the key", KwXchg_Op11, {9, 9, 9, 44}, {0, 65535, 1000, 3}, {32768, 0, {65535, 0, 0}, 0},
     {32767, 32767, 500, 44}},
    {"12 toward the inverted operand", KwXchg_Op12, {100, 1000, 0, 0}, {65535, 0, 32767, 65535},
     {32768, 0, {0, 0, 0}, 0}, {50, 33267, 16384, 0}},
    {"13 toward grey", KwXchg_Op13, {0, 6000, 12000, 0}, {3000, 6000, 9001, 20000}, {32768, 0, {0, 0, 0}, 0},
     {3000, 6000, 9000, 10000}},
    {"14 alpha 0: p1 + p0 - key, clamped", KwXchg_Op14, {2000, 10000, 100, 77}, {500, 60000, 0, 0},
     {0, 0, {1000, 1000, 1000}, 0}, {1500, 65535, 0, 77}},
    {"14 alpha S - 1 gives nearly p1", KwXchg_Op14, {2000, 10000, 100, 77}, {500, 60000, 0, 65535},
     {0, 0, {1000, 1000, 1000}, 0}, {501, 60001, 0, 77}},
    {"15 p0 on the key", KwXchg_Op15, {100, 200, 300, 9}, {1, 1, 1, 1}, {0, 0, {100, 200, 300}, 0}, {0, 0, 0, 9}},
    {"15 distance over root 3, truncated", KwXchg_Op15, {1832, 200, 300, 9}, {1, 1, 1, 1},
     {0, 0, {100, 200, 300}, 0}, {999, 999, 999, 9}},
    {"17 below the ramp", KwXchg_Op17, {500, 500, 500, 9}, {}, {0, 1000, {0, 0, 0}, 4000}, {0, 0, 0, 9}},
    {"17 above the ramp", KwXchg_Op17, {5000, 5000, 4001, 9}, {}, {0, 1000, {0, 0, 0}, 4000}, {65535, 65535, 65535, 9}},
    {"17 inside the ramp", KwXchg_Op17, {2500, 2500, 2500, 9}, {}, {0, 1000, {0, 0, 0}, 4000}, {32767, 32767, 32767, 9}},
    {"17 inside a ramp from 0", KwXchg_Op17, {1000, 2000, 1500, 9}, {}, {0, 0, {0, 0, 0}, 3000}, {32767, 32767, 32767, 9}},
    {"17 empty ramp: threshold, 0 side", KwXchg_Op17, {0, 0, 0, 9}, {}, kNone, {0, 0, 0, 9}},
    {"17 empty ramp: threshold, full side", KwXchg_Op17, {1, 0, 0, 9}, {}, kNone, {65535, 65535, 65535, 9}},
    {"17 upper end below the lower", KwXchg_Op17, {1100, 1100, 1100, 9}, {}, {0, 1000, {0, 0, 0}, 500},
     {65535, 65535, 65535, 9}},
    {"17 upper end below the lower, under it", KwXchg_Op17, {900, 900, 900, 9}, {}, {0, 1000, {0, 0, 0}, 500},
     {0, 0, 0, 9}},
    {"19 adds modulo S", KwXchg_Op19, {65535, 1, 100, 0}, {65535, 65535, 200, 65535}, {65535, 0, {0, 0, 0}, 0},
     {65533, 65535, 299, 65534}},
    {"19 weight 0 adds nothing", KwXchg_Op19, {5, 6, 7, 8}, {65535, 65535, 65535, 65535}, kNone, {5, 6, 7, 8}},
};

TEST(PixelOps, GeneralPathRules)
{
    for (const Case16 &c : kCases16) {
        // A new record per row keeps one operation's result from reaching the next. The
        // expectations below don't stop the loop, so one run reports each row that fails, by its
        // label.
        tKWXCHGFUNCS x = Record16(c.p0, c.p1, c.params);
        c.fn(&x);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(c.expect[ch], x.pixel[0].w[ch]) << c.what << " channel " << ch;
        EXPECT_EQ(0, memcmp(x.pixel[1].w, c.p1, 8)) << c.what << ": the operand stays";
    }
}

TEST(PixelOps, DistanceAndRampGoThroughTheOutputTable)
{
    // The table has an entry for each WORD value and reverses the scale. A result that skipped the
    // table would therefore show up as the plain index, for example 0 instead of 65535 for a pixel
    // on the key.
    std::vector<WORD> lut(65536);
    for (size_t i = 0; i < lut.size(); ++i)
        lut[i] = (WORD)(65535 - i);
    const WORD key[4] = {100, 200, 300, 0};
    // The same array is pixel and key, so the distance is 0 and the first table entry is expected.
    tKWXCHGFUNCS x = Record16(key, key, {0, 0, {100, 200, 300}, 0});
    x.lut16 = lut.data();
    KwXchg_Op15(&x);
    EXPECT_EQ(65535, x.pixel[0].w[0]);   // table[0]
    EXPECT_EQ(65535, x.pixel[0].w[2]);

    const WORD grey[4] = {2500, 2500, 2500, 9};
    x = Record16(grey, grey, {0, 1000, {0, 0, 0}, 4000});
    // The assignment above replaced the whole record and cleared the table pointer, so it has to
    // be set again after each Record16 call.
    x.lut16 = lut.data();
    KwXchg_Op17(&x);
    // Grey 2500 lies halfway between 1000 and 4000, which is index 32767 before the table reverses
    // it to 32768.
    EXPECT_EQ(65535 - 32767, x.pixel[0].w[1]);

    // The farthest pixel from the key stays a valid index.
    const WORD white[4] = {65535, 65535, 65535, 65535};
    // With kNone the key is black, so white is as far away as a pixel can be. The distance is
    // about 113,510 before it is divided by root 3; without that division the index would run past
    // the 65536 entries. Up to 1 is accepted because the result may be cut to 65534.
    x = Record16(white, white, kNone);
    x.lut16 = lut.data();
    KwXchg_Op15(&x);
    EXPECT_LE(x.pixel[0].w[0], 1);
}

TEST(PixelOps, NothingOperationsLeaveEveryPixel)
{
    tKWXCHGFUNCS a, b;
    // Two different fill patterns make a copy from one record to the other visible, in either
    // direction. They also fill the pointer fields, so an operation that does nothing must not
    // follow those.
    memset(&a, 0x5A, sizeof a);
    memset(&b, 0xA5, sizeof b);
    const tKWXCHGFUNCS a0 = a, b0 = b;
    KwXchg_OpNothing(&a);
    KwXchg_OpNothingRun4(&a, &b);
    EXPECT_EQ(0, memcmp(&a, &a0, sizeof a));
    EXPECT_EQ(0, memcmp(&b, &b0, sizeof b));
}

// ---- fast path

struct Case8 {
    const char *what;
    KWXCHGPROC fn;
    BYTE p0[4], p1[4];
    Params params;
    BYTE expect[4];
};

// The two forms of operation 3 differ in how a falling step is cut. From 101 to 0 at 128/256 the
// step is -50.5: toward zero gives 101 - 50 = 51, rounded down gives 101 - 51 = 50. The 4-bit form
// works on high nibbles with weights that add up to 15, so 0x30 and 0x50 at weight 0x80 give 3 * 7
// + 5 * 8 = 61, and full scale is 15 * 15 = 225. In the distance row, 173 over root 3 is 99.9,
// stored as 99.
const Case8 kCases8[] = {
    {"0 copies", KwXchg8_Op0, {1, 2, 3, 4}, {5, 6, 7, 8}, kNone, {5, 6, 7, 8}},
    {"1 alpha 0 keeps p0", KwXchg8_Op1, {10, 20, 30, 40}, {250, 200, 100, 0}, kNone, {10, 20, 30, 40}},
    {"1 half alpha rounds toward zero", KwXchg8_Op1, {101, 100, 0, 0}, {0, 0, 31, 128}, kNone, {51, 50, 15, 64}},
    {"1 full alpha", KwXchg8_Op1, {0, 255, 0, 0}, {255, 0, 0, 255}, kNone, {254, 1, 0, 254}},
    {"2 alpha 0 keeps p0", KwXchg8_Op2, {10, 20, 255, 255}, {255, 255, 255, 0}, kNone, {10, 20, 255, 255}},
    {"2 half alpha", KwXchg8_Op2, {11, 200, 255, 255}, {255, 0, 0, 128}, kNone, {6, 100, 127, 128}},
    {"3 toward zero", KwXchg8_Op3, {101, 0, 255, 0}, {0, 1, 0, 255}, {128, 0, {0, 0, 0}, 0}, {51, 0, 128, 127}},
    {"3 rounded down", KwXchg8_Op3Down, {101, 0, 255, 0}, {0, 1, 0, 255}, {128, 0, {0, 0, 0}, 0}, {50, 0, 127, 127}},
    {"3 4-bit, full weight", KwXchg8_Op3Nibble, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 0, {0, 0, 0}, 0},
     {225, 225, 225, 225}},
    {"3 4-bit, weight 0 keeps the high nibbles", KwXchg8_Op3Nibble, {0xFF, 0x1F, 0x80, 0x0F}, {255, 255, 255, 255},
     kNone, {225, 15, 120, 0}},
    {"3 4-bit, half weight", KwXchg8_Op3Nibble, {0x30, 0xF0, 0, 0xFF}, {0x50, 0x00, 0xFF, 0xFF},
     {0x80, 0, {0, 0, 0}, 0}, {3 * 7 + 5 * 8, 15 * 7, 15 * 8, 225}},
    {"4 key copy outside", KwXchg8_Op4, {1, 2, 3, 4}, {10, 20, 31, 5}, {0, 0, {10, 20, 30}, 0}, {10, 20, 31, 5}},
    {"4 key copy inside", KwXchg8_Op4, {1, 2, 3, 4}, {10, 20, 30, 5}, {0, 0, {10, 20, 30}, 0}, {1, 2, 3, 4}},
    {"4 negative tolerance: everything outside", KwXchg8_Op4, {1, 2, 3, 4}, {10, 20, 30, 5}, {0, 0, {10, 20, 30}, -1},
     {10, 20, 30, 5}},
    {"5 outside blends toward zero", KwXchg8_Op5, {101, 0, 0, 0}, {0, 1, 0, 0}, {128, 0, {9, 9, 9}, 0},
     {51, 0, 0, 0}},
    {"5 inside keeps p0", KwXchg8_Op5, {101, 0, 0, 0}, {9, 9, 9, 0}, {128, 0, {9, 9, 9}, 0}, {101, 0, 0, 0}},
    {"6 inside, black operand", KwXchg8_Op6, {101, 200, 255, 7}, {0, 0, 0, 0}, {0, 128, {0, 0, 0}, 0},
     {51, 100, 128, 7}},
    {"6 inside, full operand: t reaches S", KwXchg8_Op6, {255, 100, 0, 7}, {255, 0, 0, 0},
     {0, 255, {0, 0, 0}, 1000}, {255, 100, 0, 7}},
    {"7 full second weight", KwXchg8_Op7, {100, 50, 200, 7}, {240, 0, 0, 9}, {0, 255, {0, 0, 0}, 0},
     {84, 40, 165, 7}},
    {"7 brighter p0 held at full scale", KwXchg8_Op7, {255, 255, 255, 7}, {10, 1, 1, 9}, {0, 255, {0, 0, 0}, 0},
     {254, 254, 254, 7}},
    {"8 difference", KwXchg8_Op8, {0, 0, 0, 255}, {255, 0, 0, 0}, kNone, {255, 0, 0, 255}},
    {"11 tints p1", KwXchg8_Op11, {9, 9, 9, 44}, {0, 255, 101, 3}, {128, 0, {255, 0, 0}, 0}, {127, 128, 51, 44}},
    {"12 toward the inverted operand", KwXchg8_Op12, {101, 10, 0, 0}, {255, 0, 127, 255}, {128, 0, {0, 0, 0}, 0},
     {51, 132, 64, 0}},
    {"13 toward grey", KwXchg8_Op13, {0, 60, 120, 0}, {30, 60, 91, 200}, {128, 0, {0, 0, 0}, 0}, {30, 60, 90, 100}},
    {"14 alpha 0", KwXchg8_Op14, {200, 100, 10, 77}, {50, 200, 0, 0}, {0, 0, {100, 100, 100}, 0}, {150, 200, 0, 77}},
    {"14 alpha 255, toward zero", KwXchg8_Op14, {200, 100, 10, 77}, {50, 200, 0, 255}, {0, 0, {100, 100, 100}, 0},
     {51, 200, 0, 77}},
    {"15 distance", KwXchg8_Op15, {50 + 173, 200, 50, 9}, {}, {0, 0, {50, 200, 50}, 0}, {99, 99, 99, 9}},
    {"17 ramp", KwXchg8_Op17, {100, 100, 100, 9}, {}, {0, 50, {0, 0, 0}, 150}, {127, 127, 127, 9}},
    {"17 empty ramp", KwXchg8_Op17, {0, 0, 0, 9}, {}, kNone, {0, 0, 0, 9}},
    {"19 adds modulo S", KwXchg8_Op19, {255, 1, 0, 0}, {255, 255, 0, 0}, {255, 0, {0, 0, 0}, 0}, {253, 255, 0, 0}},
};

TEST(PixelOps, FastPathRules)
{
    for (const Case8 &c : kCases8) {
        tKWXCHGFUNCS x = Record8(c.p0, c.p1, c.params);
        c.fn(&x);
        // Walking from blue across four bytes relies on the colour struct having blue, green, red
        // and alpha next to each other, as the 4-byte copies in Record8 do.
        const BYTE *got = &x.pixel[0].c8.blue;
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(c.expect[ch], got[ch]) << c.what << " channel " << ch;
    }
}

TEST(PixelOps, FastPathOutputTable)
{
    BYTE lut[256];
    // Flipping the eight bits equals 255 - i, so distance 0 must come out as 255.
    for (int i = 0; i < 256; ++i)
        lut[i] = (BYTE)(i ^ 0xFF);
    const BYTE key[4] = {1, 2, 3, 4};
    tKWXCHGFUNCS x = Record8(key, key, {0, 0, {1, 2, 3}, 0});
    x.lut8 = lut;
    KwXchg8_Op15(&x);
    EXPECT_EQ(255, x.pixel[0].c8.green);
    // Alpha does not go through the table: it keeps the 4 from the pixel, where a lookup would
    // have made it 251.
    EXPECT_EQ(4, x.pixel[0].c8.alpha);
}

// ---- keys

TEST(PixelOps, KeyMaskMarksPixelsOutsideTheKey)
{
    const WORD junk[4] = {1, 2, 3, 4};
    // The alphas are chosen against the outcome: the pixel off the key has 0 and the one on it has
    // 65535. If alpha counted in the test or were copied to the result, the checks below would
    // fail.
    const WORD off[4] = {10, 20, 31, 0}, on[4] = {10, 20, 30, 65535};
    const Params key = {0, 0, {10, 20, 30}, 0};
    tKWXCHGFUNCS x = Record16(junk, off, key);
    // The mask is decided by pixel 1 and written over pixel 0, whose junk values must be gone
    // afterwards. Outside the key, blue and green are full while red and alpha are 0; on the key
    // the four channels are 0.
    KwXchg_KeyMask(&x);
    EXPECT_EQ(65535, x.pixel[0].w[0]);
    EXPECT_EQ(65535, x.pixel[0].w[1]);
    EXPECT_EQ(0, x.pixel[0].w[2]);
    EXPECT_EQ(0, x.pixel[0].w[3]);
    x = Record16(junk, on, key);
    KwXchg_KeyMask(&x);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(0, x.pixel[0].w[c]);

    const BYTE junk8[4] = {1, 2, 3, 4}, off8[4] = {10, 20, 31, 0}, on8[4] = {10, 20, 30, 255};
    tKWXCHGFUNCS y = Record8(junk8, off8, key);
    KwXchg8_KeyMask(&y);
    // The initializer follows the member order, so this is full blue and green, the same pattern
    // as on the general path.
    const KWRGBA mask = {255, 255, 0, 0};
    EXPECT_EQ(0, memcmp(&mask, &y.pixel[0].c8, 4));
    y = Record8(junk8, on8, key);
    KwXchg8_KeyMask(&y);
    const KWRGBA zero = {0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(&zero, &y.pixel[0].c8, 4));
}

TEST(PixelOps, KeyBlockTakesTheFirstKeyedPixel)
{
    const Params key = {0, 0, {50, 50, 50}, 3};
    const WORD k[4] = {51, 50, 49, 7};   // distance 2: inside
    const WORD a[4] = {1000, 0, 0, 100}, b[4] = {0, 1000, 0, 200}, c[4] = {0, 0, 1000, 300}, d[4] = {4000, 4000, 4000, 400};
    // Round -1 leaves the block free of the key; rounds 0 to 3 put the keyed pixel in each
    // position in turn. Pixels a to d are far outside tolerance 3, so no other pixel can match.
    for (int keyed = -1; keyed < 4; ++keyed) {
        tKWXCHGFUNCS x = Record16(a, b, key);
        memcpy(x.pixel[2].w, c, 8);
        memcpy(x.pixel[3].w, d, 8);
        if (keyed >= 0)
            memcpy(x.pixel[keyed].w, k, 8);
        // A fraction of 0x4000 would be a whole step, so 0x2000 is half in each direction and the
        // four weights are a quarter each.
        x.fracX = 0x2000;
        x.fracY = 0x2000;
        KwXchg_KeyBlock2x2(&x);
        if (keyed >= 0) {
            // The comparison covers alpha too: the keyed pixel arrives whole, with its alpha of 7,
            // and nothing of its neighbours is mixed in.
            EXPECT_EQ(0, memcmp(x.pixel[0].w, k, 8)) << "keyed pixel " << keyed;
        } else {
            // A block free of the key is blended with a quarter each.
            const WORD blend[4] = {1250, 1250, 1250, 250};
            EXPECT_EQ(0, memcmp(x.pixel[0].w, blend, 8));
        }
    }

    // Pixel 3 keyed, pixels 0 and 1 also keyed: pixel 0 stays.
    tKWXCHGFUNCS x = Record16(k, k, key);
    // The keyed pixels share one colour, so the alpha is what tells them apart: 1 for pixel 0, 7
    // for pixels 1 and 3.
    x.pixel[0].w[3] = 1;
    memcpy(x.pixel[2].w, c, 8);
    memcpy(x.pixel[3].w, k, 8);
    KwXchg_KeyBlock2x2(&x);
    EXPECT_EQ(1, x.pixel[0].w[3]);
}

TEST(PixelOps, FastKeyBlockAgreesOnAKeyFreeBlock)
{
    // The key is black with tolerance 0. The first pixel has blue 0 but a distance of 0 + 10 + 20
    // = 30, so it doesn't count as keyed.
    const Params key = {0, 0, {0, 0, 0}, 0};
    const BYTE v[4][4] = {{0, 10, 20, 255}, {40, 50, 60, 255}, {80, 90, 100, 255}, {120, 130, 140, 255}};
    tKWXCHGFUNCS x = Record8(v[0], v[1], key);
    memcpy(&x.pixel[2].c8, v[2], 4);
    memcpy(&x.pixel[3].c8, v[3], 4);
    // A quarter step across and three quarters down. Pixel 1 is the neighbour in x and pixel 2 the
    // one in y: pixel 0 weighs 3/4 * 1/4 = 3/16 and pixel 2 weighs 3/4 * 3/4 = 9/16.
    x.fracX = 0x1000;
    x.fracY = 0x3000;
    KwXchg8_KeyBlock2x2(&x);
    // Weights 3/16, 1/16, 9/16, 3/16.
    const KWRGBA expect = {(BYTE)((0 * 3 + 40 * 1 + 80 * 9 + 120 * 3) / 16), (BYTE)((10 * 3 + 50 + 90 * 9 + 130 * 3) / 16),
                           (BYTE)((20 * 3 + 60 + 100 * 9 + 140 * 3) / 16), 255};
    EXPECT_EQ(0, memcmp(&expect, &x.pixel[0].c8, 4));

    // The third pixel on the key wins.
    memset(&x.pixel[2].c8, 0, 3);
    KwXchg8_KeyBlock2x2(&x);
    EXPECT_EQ(0, x.pixel[0].c8.blue);
    EXPECT_EQ(0, x.pixel[0].c8.red);
    EXPECT_EQ(255, x.pixel[0].c8.alpha);
}

TEST(PixelOps, ColourDistances)
{
    // Channels differ in both directions, so a signed sum would cancel out. The 16-bit total is
    // 131080, which no longer fits a WORD. The arrays have three entries, so the functions may not
    // read an alpha.
    const WORD p16[3] = {0, 65535, 100}, k16[3] = {65535, 0, 90};
    EXPECT_EQ(65535u * 2 + 10, KwColorDistance48(p16, k16));
    const BYTE p8[3] = {255, 0, 7}, k8[3] = {0, 255, 9};
    EXPECT_EQ(255u * 2 + 2, KwColorDistance24(p8, k8));
}

// ---- runs of four and agreement of the two paths

struct RunPair {
    const char *what;
    KWXCHGPROC one;
    KWXCHGRUN4PROC four;
    bool fast;
};

// The two functions in a row must belong to the same operation and path. Operations 15 and 17 have
// no row; the tables of single calls above cover them.
const RunPair kRuns[] = {
    {"0", KwXchg_Op0, KwXchg_Op0Run4, false},       {"1", KwXchg_Op1, KwXchg_Op1Run4, false},
    {"2", KwXchg_Op2, KwXchg_Op2Run4, false},       {"3", KwXchg_Op3, KwXchg_Op3Run4, false},
    {"4", KwXchg_Op4, KwXchg_Op4Run4, false},       {"5", KwXchg_Op5, KwXchg_Op5Run4, false},
    {"6", KwXchg_Op6, KwXchg_Op6Run4, false},       {"7", KwXchg_Op7, KwXchg_Op7Run4, false},
    {"8", KwXchg_Op8, KwXchg_Op8Run4, false},       {"11", KwXchg_Op11, KwXchg_Op11Run4, false},
    {"12", KwXchg_Op12, KwXchg_Op12Run4, false},    {"13", KwXchg_Op13, KwXchg_Op13Run4, false},
    {"14", KwXchg_Op14, KwXchg_Op14Run4, false},    {"19", KwXchg_Op19, KwXchg_Op19Run4, false},
    {"8:0", KwXchg8_Op0, KwXchg8_Op0Run4, true},    {"8:1", KwXchg8_Op1, KwXchg8_Op1Run4, true},
    {"8:2", KwXchg8_Op2, KwXchg8_Op2Run4, true},    {"8:3", KwXchg8_Op3, KwXchg8_Op3Run4, true},
    {"8:3 nibble", KwXchg8_Op3Nibble, KwXchg8_Op3NibbleRun4, true},
    {"8:3 down", KwXchg8_Op3Down, KwXchg8_Op3DownRun4, true},
    {"8:4", KwXchg8_Op4, KwXchg8_Op4Run4, true},    {"8:5", KwXchg8_Op5, KwXchg8_Op5Run4, true},
    {"8:6", KwXchg8_Op6, KwXchg8_Op6Run4, true},    {"8:7", KwXchg8_Op7, KwXchg8_Op7Run4, true},
    {"8:8", KwXchg8_Op8, KwXchg8_Op8Run4, true},    {"8:11", KwXchg8_Op11, KwXchg8_Op11Run4, true},
    {"8:12", KwXchg8_Op12, KwXchg8_Op12Run4, true}, {"8:13", KwXchg8_Op13, KwXchg8_Op13Run4, true},
    {"8:14", KwXchg8_Op14, KwXchg8_Op14Run4, true}, {"8:19", KwXchg8_Op19, KwXchg8_Op19Run4, true},
};

// A small generator with its own state, so each test repeats the same operands on every run.
// Adding or removing a draw shifts everything drawn after it.
struct Lcg {
    unsigned s;
    unsigned Next()
    {
        s = s * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly; the lowest one simply alternates,
        // because multiplier and increment are odd. Dropping eight bits leaves the better ones for
        // the casts to WORD and BYTE.
        return s >> 8;
    }
};

// Fills the parameters of both paths, so one function serves each row of kRuns.
void FillParams(tKWXCHGOPPARAMS &o, Lcg &r)
{
    o.amount = (WORD)r.Next();
    o.amount2 = (WORD)r.Next();
    o.amount8 = (BYTE)r.Next();
    o.amount2_8 = (BYTE)r.Next();
    for (int c = 0; c < 3; ++c) {
        // Keys stay in the upper half of the range, like the odd operand pixels in the test below.
        // Their channels then differ by at most 32767, about 11000 on average, so the sum of three
        // falls on either side of the tolerance of 40000.
        o.key16[c] = (WORD)(r.Next() | 0x8000u);
        o.key8[c] = (BYTE)(r.Next() | 0x80u);
    }
    o.tolerance = 40000;
    o.tolerance8 = 150;
}

TEST(PixelOps, RunOfFourEqualsFourSingleCalls)
{
    Lcg r = {12345};
    for (const RunPair &p : kRuns) {
        for (int round = 0; round < 20; ++round) {
            tKWXCHGFUNCS a, b;
            memset(&a, 0, sizeof a);
            memset(&b, 0, sizeof b);
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 4; ++c) {
                    // Every other pixel near the key, so both sides of it are covered.
                    a.pixel[i].w[c] = (WORD)r.Next();
                    // Both branches draw one number, so the sequence stays in step whichever is
                    // taken.
                    b.pixel[i].w[c] = (WORD)((i & 1) ? 0x8000u | (r.Next() & 0x7FFF) : r.Next());
                }
            FillParams(b.params, r);
            memset(&a.params, 0xCC, sizeof a.params);   // A's parameters are not read
            // Taken before the run changes A; its four pixels are then replaced one by one with
            // the results of the single calls.
            tKWXCHGFUNCS expect = a;
            for (int i = 0; i < 4; ++i) {
                // A single call overwrites pixel 0, so each pixel starts from a new copy of B,
                // which also brings the parameters. The run must treat pixel i of A as pixel 0 and
                // pixel i of B as pixel 1.
                tKWXCHGFUNCS one = b;
                one.pixel[0] = a.pixel[i];
                one.pixel[1] = b.pixel[i];
                p.one(&one);
                expect.pixel[i] = one.pixel[0];
            }
            const tKWXCHGFUNCS b0 = b;
            p.four(&a, &b);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(0, memcmp(p.fast ? (const void *)&expect.pixel[i].c8 : (const void *)expect.pixel[i].w,
                                    p.fast ? (const void *)&a.pixel[i].c8 : (const void *)a.pixel[i].w, p.fast ? 4 : 8))
                    << p.what << " pixel " << i << " round " << round;
            EXPECT_EQ(0, memcmp(&b, &b0, sizeof b)) << p.what << ": B stays";
        }
    }
}

struct PathPair {
    const char *what;
    KWXCHGPROC general, fast;
    int tolerance;   // largest difference of the fast result from the general one in 8-bit steps
};

// Operations 0, 4 and 8 copy, select or subtract without rounding, so no difference is allowed.
// The key decision in 4 can't differ either, since distance and tolerance are both scaled by 257.
// The other rows allow for byte rounding.
const PathPair kPaths[] = {
    {"0", KwXchg_Op0, KwXchg8_Op0, 0},     {"1", KwXchg_Op1, KwXchg8_Op1, 2},
    {"2", KwXchg_Op2, KwXchg8_Op2, 2},     {"3", KwXchg_Op3, KwXchg8_Op3, 1},
    {"3 down", KwXchg_Op3, KwXchg8_Op3Down, 1},
    {"4", KwXchg_Op4, KwXchg8_Op4, 0},     {"5", KwXchg_Op5, KwXchg8_Op5, 1},
    {"6", KwXchg_Op6, KwXchg8_Op6, 2},
    {"8", KwXchg_Op8, KwXchg8_Op8, 0},     {"11", KwXchg_Op11, KwXchg8_Op11, 1},
    {"12", KwXchg_Op12, KwXchg8_Op12, 1},  {"13", KwXchg_Op13, KwXchg8_Op13, 2},
    {"14", KwXchg_Op14, KwXchg8_Op14, 2},  {"15", KwXchg_Op15, KwXchg8_Op15, 1},
};

// Operation 7 is left out: its brightness ratio adds one step of the channel's scale to both maxima,
// which weighs far more on the fast path for dark operands.
// The same 8-bit operands, widened x 257 on the general path with weights x 256 as the copy engine
// sets them, give the same result within the rounding of the byte steps.
TEST(PixelOps, FastPathAgreesWithTheGeneralPath)
{
    Lcg r = {777};
    for (const PathPair &p : kPaths) {
        for (int round = 0; round < 400; ++round) {
            BYTE p0[4], p1[4];
            for (int c = 0; c < 4; ++c) {
                p0[c] = (BYTE)r.Next();
                p1[c] = (BYTE)r.Next();
            }
            // The tolerance is 0 to 199; times 257 it can reach 51143, which Record16 stores
            // without the SHORT cast that Record8 uses.
            Params prm = {(int)(r.Next() & 0xFF), (int)(r.Next() & 0xFF), {0, 0, 0}, (long)(r.Next() % 200)};
            for (int c = 0; c < 3; ++c)
                prm.key[c] = (int)((p1[c] + (r.Next() & 31) - 16) & 0xFF);
            tKWXCHGFUNCS f = Record8(p0, p1, prm);
            WORD w0[4], w1[4];
            for (int c = 0; c < 4; ++c) {
                // 257 is 65535 / 255, so 0 stays 0 and 255 becomes exactly 65535.
                w0[c] = (WORD)(p0[c] * 257);
                w1[c] = (WORD)(p1[c] * 257);
            }
            // Weights are shifted rather than multiplied by 257, so 255 becomes 65280 and 65280 /
            // 65536 equals the fast path's 255 / 256. Alpha is widened as a channel, so as a
            // weight it differs slightly between the paths: 65535 / 65536 against 255 / 256.
            Params wide = {prm.amount << 8, prm.amount2 << 8, {prm.key[0] * 257, prm.key[1] * 257, prm.key[2] * 257},
                           prm.tolerance * 257};
            tKWXCHGFUNCS g = Record16(w0, w1, wide);
            p.fast(&f);
            p.general(&g);
            const BYTE *fb = &f.pixel[0].c8.blue;
            for (int c = 0; c < 4; ++c) {
                // Adding 128 before dividing by 257 rounds to the nearest byte and undoes the
                // widening: 65534 gives 255 and 0 gives 0. The result is then compared in byte
                // steps.
                const int d = abs(fb[c] - (int)((g.pixel[0].w[c] + 128) / 257));
                EXPECT_LE(d, p.tolerance) << p.what << " channel " << c << " round " << round;
            }
        }
    }
}

// A fast-path row through the record as the copy engine runs it: new pixels into pixel 0, the
// destination's existing pixels into pixel 1 with a second record, then a key blend.
TEST(PixelOps, FastRowThroughTheRecord)
{
    const BYTE src[4 * 3] = {200, 100, 0, 0, 0, 0, 255, 255, 255, 10, 20, 30};
    BYTE dst[4 * 4] = {0, 0, 0, 255, 100, 100, 100, 255, 1, 2, 3, 4, 0, 0, 0, 0};
    // The empty braces zero the fields not set below, including the tolerance, so only exact white
    // is on the key.
    tKWXCHGOPPARAMS params = {};
    params.operation = 5;
    params.key8[0] = 255;   // key: white, tolerance 0
    params.key8[1] = 255;
    params.key8[2] = 255;
    params.amount8 = 128;
    // Both records start uninitialised; the calls below must fill in the function pointers the
    // loop uses. The old record gets no parameters because it only reads.
    tKWXCHGFUNCS x, old;
    ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(28, 27, 0x40, &x, &params));
    ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(28, 28, 0x40, &old, nullptr));
    // Confirms that the fast version of operation 5 was chosen, since the expected bytes below
    // depend on its rounding.
    ASSERT_EQ(KwXchg8_Op5, x.opPixel);
    x.src = src;
    x.dst = dst;
    // The old record reads from the same row that x writes. This works because each destination
    // pixel is read before it is overwritten, and both pointers move one pixel per round.
    old.src = dst;
    for (int i = 0; i < 4; ++i) {
        old.readPixel(&old);
        // The loop never moves src or dst itself; it relies on readPixel and writePixel to advance
        // them.
        x.readPixel(&x);
        // readPixel delivers into pixel 0, so the new pixel must move to pixel 1 before the old
        // one takes its place. In the other order the new pixel would be lost.
        x.pixel[1] = x.pixel[0];   // the new pixel is the operand that is keyed
        x.pixel[0] = old.pixel[0];
        x.opPixel(&x);
        x.writePixel(&x);
    }
    // The third source pixel is white and therefore keyed, so 1, 2, 3, 4 stays. The others are
    // blended at 128/256: 200 over 0 gives 100, and 0 over 100 gives 50. The source has no alpha
    // bytes and is read as opaque, so the last alpha goes from 0 to 255 * 128 / 256 = 127.
    const BYTE expect[4 * 4] = {100, 50, 0, 255, 50, 50, 50, 255, 1, 2, 3, 4, 5, 10, 15, 127};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expect[i], dst[i]) << "byte " << i;
}

} // namespace

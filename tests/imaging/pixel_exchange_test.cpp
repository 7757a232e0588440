// Pixel exchange tables: the record KwXCHGGetFunctionPointers fills for a pair of types and flags.
#include "imaging/pixel_internal.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// Compares the raw bytes, padding included, so the record has to be cleared as one block to pass.
bool IsZero(const tKWXCHGFUNCS &x)
{
    static const tKWXCHGFUNCS zero = {};
    return memcmp(&x, &zero, sizeof x) == 0;
}

// Gives a record whose fields are all non-zero, so one the function forgets to set or clear shows
// up in the checks.
tKWXCHGFUNCS Garbage()
{
    tKWXCHGFUNCS x;
    memset(&x, 0xCD, sizeof x);
    return x;
}

// One expected record: dst stands before src, in the order of the call's arguments.
struct SlotCase {
    const char *what;
    int dst, src;
    DWORD flags;
    // The flags the record should end up with, after a quality preset has been applied and 0x10
    // added for the general path.
    DWORD effective;
    KWXCHGPROC readPixel, readBilinear, readArea, readVertical, readBlock2x2, readRun4;
    KWXCHGPROC writePixel, writeRun4;
};

// In these rows 0x10 in the effective flags goes with the KwXchg_ functions and its absence with
// KwXchg8_. Without 0x20 the bilinear, area and vertical slots repeat the plain pixel reader; with
// it they get readers of their own. The area slot falls back to the bilinear reader except in the
// first row, and the Exact readers appear for some source types only.
const SlotCase kSlots[] = {
    {"27 to 28 quality 3: fast interpolating row", 28, 27, 3, 0x1E0,
     KwXchg8_ReadPixel_Rgb24, KwXchg8_ReadPixelBilinear_Rgb24, KwXchg8_ReadArea_Rgb24,
     KwXchg8_ReadPixelVertical_Rgb24, KwXchg8_ReadBlock2x2_Rgb24, KwXchg8_ReadRun4_Rgb24,
     KwXchg8_WritePixel_Rgb32, KwXchg8_WriteRun4_Rgb32},
    {"27 to 25 quality 3: no fast path, exact row 1", 25, 27, 3, 0x1F0,
     KwXchg_ReadPixelExact_Rgb24, KwXchg_ReadPixelBilinear_Rgb24, KwXchg_ReadPixelBilinear_Rgb24,
     KwXchg_ReadPixelVertical_Rgb24, KwXchg_ReadBlock2x2_Rgb24, KwXchg_ReadRun4Exact_Rgb24,
     KwXchg_WritePixel_Rgb555, KwXchg_WriteRun4_Rgb555},
    {"grey8 flags 0x30: exact grey readers", 31, 20, 0x30, 0x30,
     KwXchg_ReadPixelExact_Gray8, KwXchg_ReadPixelBilinear_Gray8, KwXchg_ReadPixelBilinear_Gray8,
     KwXchg_ReadPixelVertical_Gray8, KwXchg_ReadBlock2x2_Gray8, KwXchg_ReadRun4Exact_Gray8,
     KwXchg_WritePixel_Rgba64, KwXchg_WriteRun4_Rgba64},
    {"24 to pal1 quality 1: grey family forces row 0", 16, 24, 1, 0x190,
     KwXchg_ReadPixel_Pal8, KwXchg_ReadPixel_Pal8, KwXchg_ReadPixel_Pal8, KwXchg_ReadPixel_Pal8,
     KwXchg_ReadBlock2x2_Pal8, KwXchg_ReadRun4_Pal8, KwXchg_WritePixel_Bit1, KwXchg_WriteRun4_Bit1},
    {"24 to 24 flags 0x20: fast row 3", 24, 24, 0x20, 0x20,
     KwXchg8_ReadPixel_Pal8, KwXchg8_ReadPixelBilinear_Pal8, KwXchg8_ReadPixelBilinear_Pal8,
     KwXchg8_ReadPixelVertical_Pal8, KwXchg8_ReadBlock2x2_Pal8, KwXchg8_ReadRun4_Pal8,
     KwXchg8_WritePixel_Pal8, KwXchg8_WriteRun4_Pal8},
    {"29 to 27 quality 1: fast row 2", 27, 29, 1, 0x180,
     KwXchg8_ReadPixel_Rgb32, KwXchg8_ReadPixel_Rgb32, KwXchg8_ReadPixel_Rgb32, KwXchg8_ReadPixel_Rgb32,
     KwXchg8_ReadBlock2x2_Rgb32, KwXchg8_ReadRun4_Rgb32, KwXchg8_WritePixel_Rgb24, KwXchg8_WriteRun4_Rgb24},
    {"28 to 28 quality 4: always general and exact", 28, 28, 4, 0x1F0,
     KwXchg_ReadPixelExact_Rgb32, KwXchg_ReadPixelBilinear_Rgb32, KwXchg_ReadPixelBilinear_Rgb32,
     KwXchg_ReadPixelVertical_Rgb32, KwXchg_ReadBlock2x2_Rgb32, KwXchg_ReadRun4Exact_Rgb32,
     KwXchg_WritePixel_Rgb32, KwXchg_WriteRun4_Rgb32},
    {"pal4 to 101010 quality 2: row 0", 30, 23, 2, 0x1D0,
     KwXchg_ReadPixel_Pal4, KwXchg_ReadPixel_Pal4, KwXchg_ReadPixel_Pal4, KwXchg_ReadPixel_Pal4,
     KwXchg_ReadBlock2x2_Pal4, KwXchg_ReadRun4_Pal4, KwXchg_WritePixel_Rgb101010, KwXchg_WriteRun4_Rgb101010},
    {"pal4 row 1 keeps the plain palette reader", 32, 23, 0x30, 0x30,
     KwXchg_ReadPixel_Pal4, KwXchg_ReadPixelBilinear_Pal4, KwXchg_ReadPixelBilinear_Pal4,
     KwXchg_ReadPixelVertical_Pal4, KwXchg_ReadBlock2x2_Pal4, KwXchg_ReadRun4_Pal4,
     KwXchg_WritePixel_Rgba128F, KwXchg_WriteRun4_Rgba128F},
    {"grey32 to grey2 row 1", 18, 22, 0x20, 0x30,
     KwXchg_ReadPixel_Gray32, KwXchg_ReadPixelBilinear_Gray32, KwXchg_ReadPixelBilinear_Gray32,
     KwXchg_ReadPixelVertical_Gray32, KwXchg_ReadBlock2x2_Gray32, KwXchg_ReadRun4_Gray32,
     KwXchg_WritePixel_Gray2, KwXchg_WriteRun4_Gray2},
    {"pal1 reads as grey1", 21, 16, 0, 0x10,
     KwXchg_ReadPixel_Bit1, KwXchg_ReadPixel_Bit1, KwXchg_ReadPixel_Bit1, KwXchg_ReadPixel_Bit1,
     KwXchg_ReadBlock2x2_Bit1, KwXchg_ReadRun4_Bit1, KwXchg_WritePixel_Gray16, KwXchg_WriteRun4_Gray16},
    {"caller's 0x10 takes the general path on fast types", 27, 28, 0x10, 0x10,
     KwXchg_ReadPixel_Rgb32, KwXchg_ReadPixel_Rgb32, KwXchg_ReadPixel_Rgb32, KwXchg_ReadPixel_Rgb32,
     KwXchg_ReadBlock2x2_Rgb32, KwXchg_ReadRun4_Rgb32, KwXchg_WritePixel_Rgb24, KwXchg_WriteRun4_Rgb24},
    {"565 and 64-bit row 1", 26, 31, 0x20, 0x30,
     KwXchg_ReadPixel_Rgba64, KwXchg_ReadPixelBilinear_Rgba64, KwXchg_ReadPixelBilinear_Rgba64,
     KwXchg_ReadPixelVertical_Rgba64, KwXchg_ReadBlock2x2_Rgba64, KwXchg_ReadRun4_Rgba64,
     KwXchg_WritePixel_Rgb565, KwXchg_WriteRun4_Rgb565},
    {"grey4 to pal8 quality 0", 24, 19, 0x40, 0x50,
     KwXchg_ReadPixel_Gray4, KwXchg_ReadPixel_Gray4, KwXchg_ReadPixel_Gray4, KwXchg_ReadPixel_Gray4,
     KwXchg_ReadBlock2x2_Gray4, KwXchg_ReadRun4_Gray4, KwXchg_WritePixel_Pal8, KwXchg_WriteRun4_Pal8},
};

TEST(PixelExchange, SlotsForPairsOfTypes)
{
    for (const SlotCase &c : kSlots) {
        // Filled with garbage first, so the null checks at the end prove that the call cleared
        // those slots.
        tKWXCHGFUNCS x = Garbage();
        // A null parameter block asks for no operation, which is different from operation 0, a
        // copy with functions of its own.
        ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(c.dst, c.src, c.flags, &x, nullptr)) << c.what;
        EXPECT_EQ(c.effective, x.flags) << c.what;
        EXPECT_EQ(c.src, x.srcType) << c.what;
        EXPECT_EQ(c.dst, x.dstType) << c.what;
        EXPECT_EQ(c.readPixel, x.readPixel) << c.what;
        EXPECT_EQ(c.readBilinear, x.readBilinear) << c.what;
        EXPECT_EQ(c.readArea, x.readArea) << c.what;
        EXPECT_EQ(c.readVertical, x.readVertical) << c.what;
        EXPECT_EQ(c.readBlock2x2, x.readBlock2x2) << c.what;
        EXPECT_EQ(c.readRun4, x.readRun4) << c.what;
        EXPECT_EQ(c.writePixel, x.writePixel) << c.what;
        EXPECT_EQ(c.writeRun4, x.writeRun4) << c.what;
        // No operation asked for: the operation slots and the working fields stay zero.
        EXPECT_EQ(nullptr, x.opPixel) << c.what;
        EXPECT_EQ(nullptr, x.opRun4) << c.what;
        EXPECT_EQ(nullptr, x.keyMask) << c.what;
        EXPECT_EQ(nullptr, x.keyBlock2x2) << c.what;
        EXPECT_EQ(nullptr, x.src) << c.what;
        EXPECT_EQ(nullptr, x.srcPalette) << c.what;
        EXPECT_EQ(0u, x.params.operation) << c.what;
    }
}

// Every pair of types gets every reader and writer; the fast path only between 24, 27, 28 and 29.
TEST(PixelExchange, EveryPairIsCompleteAndFastOnlyBetweenEightBitTypes)
{
    // The four types that have KwXchg8_ functions; both ends of a pair must be among them for the
    // fast path.
    auto isFast = [](int t) { return t == 24 || t == 27 || t == 28 || t == 29; };
    for (int src = 16; src <= 32; ++src) {
        for (int dst = 16; dst <= 32; ++dst) {
            // The values 1 to 4 are quality presets, while 0 and 0x20 go through without one. None
            // carries 0x10, so where that bit appears in the result the function has added it.
            for (DWORD flags : {0x0u, 0x20u, 0x1u, 0x2u, 0x3u, 0x4u}) {
                // Left uninitialised on purpose of the check: the call has to fill the record
                // whatever it held.
                tKWXCHGFUNCS x;
                ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(dst, src, flags, &x, nullptr)) << src << " " << dst;
                const bool general = (x.flags & 0x10) != 0;
                // General is expected when either type is not fast, and for quality 4 even between
                // fast types.
                EXPECT_EQ(!(isFast(src) && isFast(dst)) || flags == 4, general) << src << " " << dst << " " << flags;
                // The operation slots are left out of this list because no parameter block is
                // passed.
                for (KWXCHGPROC p : {x.readPixel, x.writePixel, x.readBilinear, x.readBlock2x2, x.readRun4,
                                     x.writeRun4, x.readVertical, x.readArea})
                    EXPECT_NE(nullptr, p) << src << " " << dst << " " << flags;
            }
        }
    }
}

TEST(PixelExchange, QualityPresets)
{
    // A preset replaces the low bits that select it. 0xF8FF0EF1 is quality 1: bits 4 to 7 and 16
    // to 23 survive, 0x100 comes from the preset, and the result is 0x00FF01F0. Quality 5 is no
    // preset, so even its low bits remain.
    struct Case {
        DWORD flags;
        DWORD expect;   // on a fast pair (27 to 27)
    } const cases[] = {
        {1, 0x180},
        {2, 0x1C0},
        {3, 0x1E0},
        {4, 0x1F0},
        {0x08000002, 0x1C0},           // bit 27 cleared by the preset
        {0xF8FF0EF1, 0x00FF01F0},      // keeps 4-8 and 12-26, drops 9-11 and 27-31
        {5, 5},                        // quality 5 leaves everything as given
        {0x00AB0025, 0x00AB0025},
        {0, 0},
    };
    for (const Case &c : cases) {
        tKWXCHGFUNCS x;
        // A pair of fast types adds no 0x10 of its own, so that bit in a result comes from quality
        // 4 or from the caller.
        ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(27, 27, c.flags, &x, nullptr));
        EXPECT_EQ(c.expect, x.flags) << std::hex << c.flags;
        // The band is the byte at bits 16 to 23 of the resulting flags: 0x00AB0025 gives 0xAB.
        EXPECT_EQ((int)((c.expect >> 16) & 0xFF), x.band) << std::hex << c.flags;
    }
}

TEST(PixelExchange, RefusedTypesLeaveTheRecordZero)
{
    // Each pair is source, then destination. 15 and 33 lie just outside the valid range 16 to 32,
    // and each is tried on either side.
    const int pairs[][2] = {{33, 27}, {27, 33}, {15, 24}, {24, 15}, {0, 0}, {-1, 20}, {20, 0x7FFFFFFF}, {33, 33}};
    tKWXCHGOPPARAMS params = {};
    for (const auto &p : pairs) {
        // Both pointers are cast to one type because a braced list in a range-based for needs a
        // single element type.
        for (const tKWXCHGOPPARAMS *pp : {(const tKWXCHGOPPARAMS *)nullptr, (const tKWXCHGOPPARAMS *)&params}) {
            tKWXCHGFUNCS x = Garbage();
            // The indices are swapped because the function takes the destination type first.
            EXPECT_EQ(E_INVALIDARG, KwXCHGGetFunctionPointers(p[1], p[0], 3, &x, pp)) << p[0] << " " << p[1];
            // A refused call still clears the record, so a caller that overlooks the error finds
            // null pointers and not stale ones.
            EXPECT_TRUE(IsZero(x)) << p[0] << " " << p[1];
        }
    }
    EXPECT_EQ(E_POINTER, KwXCHGGetFunctionPointers(27, 27, 0, nullptr, nullptr));
}

// Like SlotCase, but for the four slots that depend on the requested operation.
struct OpCase {
    const char *what;
    int dst, src;
    DWORD flags;
    DWORD operation;
    KWXCHGPROC opPixel;
    // The run function has a pointer type of its own, so it can't join the loops over KWXCHGPROC
    // and is checked separately.
    KWXCHGRUN4PROC opRun4;
    // Filled for operations 4 and 5, null for the rest.
    KWXCHGPROC keyMask, keyBlock2x2;
};

// Operations 9 and 10 share the copy functions, and 15 and 17 work on single pixels while their
// run function does nothing. On the fast path the blend, operation 3, depends on two bits: 0x80
// gives the Down form, else 0x40 gives the plain one, else the Nibble form. Quality 1 becomes
// 0x180, which contains 0x80, and so gets Down; on the general path 0x80 makes no difference here.
const OpCase kOps[] = {
    {"copy, general", 25, 27, 0, 0, KwXchg_Op0, KwXchg_Op0Run4, nullptr, nullptr},
    {"9 copies, fast", 27, 27, 0, 9, KwXchg8_Op0, KwXchg8_Op0Run4, nullptr, nullptr},
    {"10 copies, general", 31, 31, 0, 10, KwXchg_Op0, KwXchg_Op0Run4, nullptr, nullptr},
    {"16 does nothing", 27, 27, 3, 16, KwXchg_OpNothing, KwXchg_OpNothingRun4, nullptr, nullptr},
    {"18 does nothing, general", 20, 20, 3, 18, KwXchg_OpNothing, KwXchg_OpNothingRun4, nullptr, nullptr},
    {"15 single works, run of four does nothing", 27, 27, 0, 15, KwXchg8_Op15, KwXchg_OpNothingRun4, nullptr, nullptr},
    {"17 general", 30, 30, 0, 17, KwXchg_Op17, KwXchg_OpNothingRun4, nullptr, nullptr},
    {"key copy general", 31, 27, 0, 4, KwXchg_Op4, KwXchg_Op4Run4, KwXchg_KeyMask, KwXchg_KeyBlock2x2},
    {"key blend fast", 28, 27, 0, 5, KwXchg8_Op5, KwXchg8_Op5Run4, KwXchg8_KeyMask, KwXchg8_KeyBlock2x2},
    {"key blend fast alternative", 28, 27, 0x80, 5, KwXchg8_Op5, KwXchg8_Op5Run4, KwXchg8_KeyMask, KwXchg8_KeyBlock2x2},
    {"blend fast row 2 normal: 4-bit form", 27, 27, 0, 3, KwXchg8_Op3Nibble, KwXchg8_Op3NibbleRun4, nullptr, nullptr},
    {"blend fast row 3 normal: toward zero", 27, 27, 0x40, 3, KwXchg8_Op3, KwXchg8_Op3Run4, nullptr, nullptr},
    {"op row follows 0x40, not 0x20", 27, 27, 0x20, 3, KwXchg8_Op3Nibble, KwXchg8_Op3NibbleRun4, nullptr, nullptr},
    {"blend fast alternative: rounded down", 27, 27, 0x80, 3, KwXchg8_Op3Down, KwXchg8_Op3DownRun4, nullptr, nullptr},
    {"quality 1 takes the alternative tables", 28, 24, 1, 3, KwXchg8_Op3Down, KwXchg8_Op3DownRun4, nullptr, nullptr},
    {"quality 3 alternative precise", 28, 28, 3, 3, KwXchg8_Op3Down, KwXchg8_Op3DownRun4, nullptr, nullptr},
    {"blend general", 27, 25, 0x80, 3, KwXchg_Op3, KwXchg_Op3Run4, nullptr, nullptr},
    {"difference", 27, 28, 0x40, 8, KwXchg8_Op8, KwXchg8_Op8Run4, nullptr, nullptr},
    {"add general", 32, 32, 4, 19, KwXchg_Op19, KwXchg_Op19Run4, nullptr, nullptr},
};

TEST(PixelExchange, OperationSlots)
{
    for (const OpCase &c : kOps) {
        tKWXCHGOPPARAMS params = {};
        // This number alone selects the functions. The values below are arbitrary and non-zero, so
        // that the byte comparison shows the whole block was copied into the record.
        params.operation = c.operation;
        params.key16[0] = 0x1234;
        params.tolerance = -7;
        params.amount = 0x8000;
        params.amount2 = 3;
        params.key8[2] = 0x56;
        params.tolerance8 = 9;
        params.amount8 = 0x80;
        params.amount2_8 = 1;
        tKWXCHGFUNCS x = Garbage();
        ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(c.dst, c.src, c.flags, &x, &params)) << c.what;
        EXPECT_EQ(c.opPixel, x.opPixel) << c.what;
        EXPECT_EQ(c.opRun4, x.opRun4) << c.what;
        EXPECT_EQ(c.keyMask, x.keyMask) << c.what;
        EXPECT_EQ(c.keyBlock2x2, x.keyBlock2x2) << c.what;
        EXPECT_EQ(0, memcmp(&params, &x.params, sizeof params)) << c.what;
        // The readers and writers must be filled alongside the operation slots.
        EXPECT_NE(nullptr, x.readPixel) << c.what;
        EXPECT_NE(nullptr, x.writePixel) << c.what;
    }
}

TEST(PixelExchange, EveryOperationNumberHasSingleAndRunFunctionsOnEveryRow)
{
    // The tables hold operations 0 to 19.
    for (DWORD op = 0; op < 20; ++op) {
        // Covers the four settings of 0x40 and 0x80 on the fast path and three of them with 0x10
        // on the general path. The low bits are zero, so no preset alters them.
        for (DWORD flags : {0x10u, 0x50u, 0x00u, 0x40u, 0x80u, 0xC0u, 0x90u}) {
            tKWXCHGOPPARAMS params = {};
            params.operation = op;
            tKWXCHGFUNCS x;
            ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(28, 27, flags, &x, &params)) << op << " " << flags;
            EXPECT_NE(nullptr, x.opPixel) << op;
            EXPECT_NE(nullptr, x.opRun4) << op;
            // Expects the key functions for operations 4 and 5 and null for the others, on both
            // paths.
            EXPECT_EQ(op == 4 || op == 5, x.keyMask != nullptr) << op;
            EXPECT_EQ(op == 4 || op == 5, x.keyBlock2x2 != nullptr) << op;
        }
    }
}

TEST(PixelExchange, OperationNumberPastTheTablesIsNotImplemented)
{
    // 20 is the first number past the tables. The two large ones would be negative as signed
    // numbers and would pass a plain test for less than 20.
    for (DWORD op : {20u, 21u, 0x80000000u, 0xFFFFFFFFu}) {
        tKWXCHGOPPARAMS params = {};
        params.operation = op;
        tKWXCHGFUNCS x = Garbage();
        // Quality 3 turns the low part into 0x1E0 and the band 0x42 is kept. The pair 27 to 24 is
        // fast, so 0x10 is not added.
        EXPECT_EQ(E_NOTIMPL, KwXCHGGetFunctionPointers(24, 27, 0x00420003, &x, &params)) << op;
        // Flags, types, band and the copied block are set; every slot is empty.
        EXPECT_EQ(0x004201E0u, x.flags);
        EXPECT_EQ(27, x.srcType);
        EXPECT_EQ(24, x.dstType);
        EXPECT_EQ(0x42, x.band);
        EXPECT_EQ(op, x.params.operation);
        // Unlike a refused type, this failure keeps the descriptive fields, but even the readers
        // and writers, which don't depend on the operation, must be null.
        for (KWXCHGPROC p : {x.readPixel, x.writePixel, x.readBilinear, x.readBlock2x2, x.readRun4, x.writeRun4,
                             x.readVertical, x.opPixel, x.keyMask, x.keyBlock2x2, x.readArea})
            EXPECT_EQ(nullptr, p);
        EXPECT_EQ(nullptr, x.opRun4);
    }
}

// A typical converting row: runs of four, then single pixels for the rest, through an operation.
TEST(PixelExchange, ConvertingRowThroughTheRecord)
{
    // Seven pixels of three bytes take one run of four and three single steps, so both kinds of
    // function are used.
    const BYTE src[7 * 3] = {0, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 8, 16, 24, 200, 100, 50};
    // Type 31 is not a fast type, so the three qualities all take the general path; they differ in
    // the reader used.
    for (DWORD flags : {1u, 3u, 4u}) {
        WORD dst[7][4];
        // The filler makes a pixel that was not written stand out.
        memset(dst, 0xEE, sizeof dst);
        // A zeroed block means operation 0, the copy, so opPixel is filled and can be called
        // below.
        tKWXCHGOPPARAMS params = {};
        tKWXCHGFUNCS x;
        ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(31, 27, flags, &x, &params));
        // The pointers are set after the call because the call clears the working fields.
        x.src = src;
        x.dst = (BYTE *)dst;
        int left = 7;
        while (left >= 4) {
            // The reader leaves four pixels in the record for the writer, and the two move src and
            // dst on themselves, so the loop counts pixels only.
            x.readRun4(&x);
            x.writeRun4(&x);
            left -= 4;
        }
        while (left--) {
            x.readPixel(&x);
            // The operation takes its input from pixel 1 and leaves its result in pixel 0, where
            // the writer looks, so the pixel just read is moved over first.
            x.pixel[1] = x.pixel[0];
            x.opPixel(&x);   // copy: pixel 1 into pixel 0
            x.writePixel(&x);
        }
        // Multiplying by 257 maps 255 to 65535, the full range, while 256 is a plain shift and
        // stops at 65280.
        const unsigned mul = flags >= 3 ? 257 : 256;   // the general path's row 1 expands exactly
        for (int i = 0; i < 7; ++i) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(src[3 * i + c] * mul, dst[i][c]) << i << " " << c << " q" << flags;
            // A 24-bit source has no alpha, so the result must be fully opaque at each quality,
            // also where the colours are merely shifted.
            EXPECT_EQ(65535, dst[i][3]);
        }
        // The pointers end just past the row: 7 * 3 = 21 bytes read and 7 * 8 = 56 written, so
        // runs and single steps advance by the right amounts.
        EXPECT_EQ(src + 21, x.src);
        EXPECT_EQ((BYTE *)dst + 56, x.dst);
    }
}

} // namespace

// Pixel exchange tables: which readers, writers and operations a pair of pixel types and a set of
// quality flags get.
#include "imaging/pixel_internal.h"

#include <string.h>

namespace {

// Chooses the functions that read, combine and write pixels for one pair of pixel types. Family
// turns a type into a table and a column, and the flags give the row. Readers come from the source
// type's column, writers from the destination type's, and operations from the operation number.
// Both ends must use the same path, because the general path and the fast path keep pixels in
// different forms within the shared slots. A null entry means that no such function exists.
const int kRows = 4;           // 0 general, 1 general interpolating, 2 fast, 3 fast interpolating
const int kGreyColumns = 7;    // types 16 to 22
const int kColourColumns = 10; // types 23 to 32
const int kOperations = 20;

// One table per slot and family. Columns: 16 Bit1, 17 Bit1, 18 Gray2, 19 Gray4, 20 Gray8, 21 Gray16,
// 22 Gray32; 23 Pal4, 24 Pal8, 25 Rgb555, 26 Rgb565, 27 Rgb24, 28 Rgb32, 29 Rgb32, 30 Rgb101010,
// 31 Rgba64, 32 Rgba128F. The fast rows of the grey family are empty.
#define GREY_ROW(F) {F(Bit1), F(Bit1), F(Gray2), F(Gray4), F(Gray8), F(Gray16), F(Gray32)}
// E replaces F for Gray8 alone, the one grey type given a separate exact reader in the
// interpolating row.
#define GREY_ROW_EX(F, E) {F(Bit1), F(Bit1), F(Gray2), F(Gray4), E(Gray8), F(Gray16), F(Gray32)}
#define GREY_EMPTY {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
#define COLOUR_ROW(F) \
    {F(Pal4), F(Pal8), F(Rgb555), F(Rgb565), F(Rgb24), F(Rgb32), F(Rgb32), F(Rgb101010), F(Rgba64), F(Rgba128F)}
#define COLOUR_ROW_EX(F, E) \
    {F(Pal4), F(Pal8), F(Rgb555), F(Rgb565), E(Rgb24), E(Rgb32), E(Rgb32), F(Rgb101010), F(Rgba64), F(Rgba128F)}
// The filled columns are types 24, 27, 28 and 29. The null ones also tell
// KwXCHGGetFunctionPointers that a type has no fast path, so filling one in a single table would
// not be enough.
#define COLOUR_FAST(F) {nullptr, F(Pal8), nullptr, nullptr, F(Rgb24), F(Rgb32), F(Rgb32), nullptr, nullptr, nullptr}
#define COLOUR_FAST_EX(F, E) \
    {nullptr, F(Pal8), nullptr, nullptr, E(Rgb24), F(Rgb32), F(Rgb32), nullptr, nullptr, nullptr}

// The row macros receive these names without arguments and apply them to each layout:
// COLOUR_ROW(RP) turns its first cell into RP(Pal4), then KwXchg_ReadPixel_Pal4.
#define RP(T) KwXchg_ReadPixel_##T
#define RPX(T) KwXchg_ReadPixelExact_##T
#define RV(T) KwXchg_ReadPixelVertical_##T
#define RB(T) KwXchg_ReadPixelBilinear_##T
#define R22(T) KwXchg_ReadBlock2x2_##T
#define R4(T) KwXchg_ReadRun4_##T
#define R4X(T) KwXchg_ReadRun4Exact_##T
#define WP(T) KwXchg_WritePixel_##T
#define W4(T) KwXchg_WriteRun4_##T
#define RP8(T) KwXchg8_ReadPixel_##T
#define RV8(T) KwXchg8_ReadPixelVertical_##T
#define RB8(T) KwXchg8_ReadPixelBilinear_##T
#define RA8(T) KwXchg8_ReadArea_##T
#define R228(T) KwXchg8_ReadBlock2x2_##T
#define R48(T) KwXchg8_ReadRun4_##T
#define WP8(T) KwXchg8_WritePixel_##T
#define W48(T) KwXchg8_WriteRun4_##T

const KWXCHGPROC kGreyWritePixel[kRows][kGreyColumns] = {GREY_ROW(WP), GREY_ROW(WP), GREY_EMPTY, GREY_EMPTY};
const KWXCHGPROC kGreyReadPixel[kRows][kGreyColumns] = {GREY_ROW(RP), GREY_ROW_EX(RP, RPX), GREY_EMPTY, GREY_EMPTY};
const KWXCHGPROC kGreyReadBilinear[kRows][kGreyColumns] = {GREY_ROW(RP), GREY_ROW(RB), GREY_EMPTY, GREY_EMPTY};
const KWXCHGPROC kGreyReadArea[kRows][kGreyColumns] = {GREY_ROW(RP), GREY_ROW(RB), GREY_EMPTY, GREY_EMPTY};
const KWXCHGPROC kGreyReadVertical[kRows][kGreyColumns] = {GREY_ROW(RP), GREY_ROW(RV), GREY_EMPTY, GREY_EMPTY};
const KWXCHGPROC kGreyReadBlock2x2[kRows][kGreyColumns] = {GREY_ROW(R22), GREY_ROW(R22), GREY_EMPTY, GREY_EMPTY};
const KWXCHGPROC kGreyReadRun4[kRows][kGreyColumns] = {GREY_ROW(R4), GREY_ROW_EX(R4, R4X), GREY_EMPTY, GREY_EMPTY};
const KWXCHGPROC kGreyWriteRun4[kRows][kGreyColumns] = {GREY_ROW(W4), GREY_ROW(W4), GREY_EMPTY, GREY_EMPTY};

const KWXCHGPROC kColourWritePixel[kRows][kColourColumns] = {COLOUR_ROW(WP), COLOUR_ROW(WP), COLOUR_FAST(WP8),
                                                             COLOUR_FAST(WP8)};
const KWXCHGPROC kColourReadPixel[kRows][kColourColumns] = {COLOUR_ROW(RP), COLOUR_ROW_EX(RP, RPX),
                                                            COLOUR_FAST(RP8), COLOUR_FAST(RP8)};
// Without interpolation this slot holds the plain reader. On the fast path that reader moves src
// on by one pixel while the bilinear one leaves it in place, so src has to be set for each call if
// both rows are to work alike.
const KWXCHGPROC kColourReadBilinear[kRows][kColourColumns] = {COLOUR_ROW(RP), COLOUR_ROW(RB), COLOUR_FAST(RP8),
                                                               COLOUR_FAST(RB8)};
// Only Rgb24 has a true area reader, in the last row. It takes srcRowOffset in pixels, whereas the
// bilinear readers beside it add the offset to a byte pointer, so the caller must know which of
// them it got.
const KWXCHGPROC kColourReadArea[kRows][kColourColumns] = {COLOUR_ROW(RP), COLOUR_ROW(RB), COLOUR_FAST(RP8),
                                                           COLOUR_FAST_EX(RB8, RA8)};
const KWXCHGPROC kColourReadVertical[kRows][kColourColumns] = {COLOUR_ROW(RP), COLOUR_ROW(RV), COLOUR_FAST(RP8),
                                                               COLOUR_FAST(RV8)};
const KWXCHGPROC kColourReadBlock2x2[kRows][kColourColumns] = {COLOUR_ROW(R22), COLOUR_ROW(R22), COLOUR_FAST(R228),
                                                               COLOUR_FAST(R228)};
const KWXCHGPROC kColourReadRun4[kRows][kColourColumns] = {COLOUR_ROW(R4), COLOUR_ROW_EX(R4, R4X), COLOUR_FAST(R48),
                                                           COLOUR_FAST(R48)};
const KWXCHGPROC kColourWriteRun4[kRows][kColourColumns] = {COLOUR_ROW(W4), COLOUR_ROW(W4), COLOUR_FAST(W48),
                                                            COLOUR_FAST(W48)};

// Operation tables: one column per operation number. 9 and 10 copy like 0; 16 and 18 do nothing,
// and so do the four-pixel forms of 15 and 17. Normal and alternative differ only in operation 3.
#define OP_ROW(P, N, O3) \
    {P##0, P##1, P##2, O3, P##4, P##5, P##6, P##7, P##8, P##0, P##0, P##11, P##12, P##13, P##14, P##15, N, P##17, N, P##19}
#define OP_RUN4_ROW(P, N, O3) \
    {P##0Run4, P##1Run4, P##2Run4, O3, P##4Run4, P##5Run4, P##6Run4, P##7Run4, P##8Run4, P##0Run4, P##0Run4, \
     P##11Run4, P##12Run4, P##13Run4, P##14Run4, N, N, N, N, P##19Run4}
// Only operations 4 and 5 have key functions. For the others the pointer stays null, which is not
// an error.
#define KEY_ROW(F) \
    {nullptr, nullptr, nullptr, nullptr, F, F, nullptr, nullptr, nullptr, nullptr, \
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}

// The second row of each path is chosen here by KWXCHG_PRECISE_OPS, not by the interpolation flag
// that selects the reader rows. It matters only on the fast path, since the two general rows are
// equal.
const KWXCHGPROC kOpPixel[kRows][kOperations] = {
    OP_ROW(KwXchg_Op, KwXchg_OpNothing, KwXchg_Op3),
    OP_ROW(KwXchg_Op, KwXchg_OpNothing, KwXchg_Op3),
    OP_ROW(KwXchg8_Op, KwXchg_OpNothing, KwXchg8_Op3Nibble),
    OP_ROW(KwXchg8_Op, KwXchg_OpNothing, KwXchg8_Op3),
};
// Both fast rows hold the same functions, so the precise flag changes nothing once the alternative
// set is chosen.
const KWXCHGPROC kOpPixelAlt[kRows][kOperations] = {
    OP_ROW(KwXchg_Op, KwXchg_OpNothing, KwXchg_Op3),
    OP_ROW(KwXchg_Op, KwXchg_OpNothing, KwXchg_Op3),
    OP_ROW(KwXchg8_Op, KwXchg_OpNothing, KwXchg8_Op3Down),
    OP_ROW(KwXchg8_Op, KwXchg_OpNothing, KwXchg8_Op3Down),
};
const KWXCHGRUN4PROC kOpRun4[kRows][kOperations] = {
    OP_RUN4_ROW(KwXchg_Op, KwXchg_OpNothingRun4, KwXchg_Op3Run4),
    OP_RUN4_ROW(KwXchg_Op, KwXchg_OpNothingRun4, KwXchg_Op3Run4),
    OP_RUN4_ROW(KwXchg8_Op, KwXchg_OpNothingRun4, KwXchg8_Op3NibbleRun4),
    OP_RUN4_ROW(KwXchg8_Op, KwXchg_OpNothingRun4, KwXchg8_Op3Run4),
};
const KWXCHGRUN4PROC kOpRun4Alt[kRows][kOperations] = {
    OP_RUN4_ROW(KwXchg_Op, KwXchg_OpNothingRun4, KwXchg_Op3Run4),
    OP_RUN4_ROW(KwXchg_Op, KwXchg_OpNothingRun4, KwXchg_Op3Run4),
    OP_RUN4_ROW(KwXchg8_Op, KwXchg_OpNothingRun4, KwXchg8_Op3DownRun4),
    OP_RUN4_ROW(KwXchg8_Op, KwXchg_OpNothingRun4, KwXchg8_Op3DownRun4),
};
const KWXCHGPROC kKeyMask[kRows][kOperations] = {KEY_ROW(KwXchg_KeyMask), KEY_ROW(KwXchg_KeyMask),
                                                 KEY_ROW(KwXchg8_KeyMask), KEY_ROW(KwXchg8_KeyMask)};
// Equal to kKeyMask entry for entry, so the alternative flag has no effect on keys.
const KWXCHGPROC kKeyMaskAlt[kRows][kOperations] = {KEY_ROW(KwXchg_KeyMask), KEY_ROW(KwXchg_KeyMask),
                                                    KEY_ROW(KwXchg8_KeyMask), KEY_ROW(KwXchg8_KeyMask)};
const KWXCHGPROC kKeyBlock2x2[kRows][kOperations] = {KEY_ROW(KwXchg_KeyBlock2x2), KEY_ROW(KwXchg_KeyBlock2x2),
                                                     KEY_ROW(KwXchg8_KeyBlock2x2), KEY_ROW(KwXchg8_KeyBlock2x2)};
const KWXCHGPROC kKeyBlock2x2Alt[kRows][kOperations] = {KEY_ROW(KwXchg_KeyBlock2x2), KEY_ROW(KwXchg_KeyBlock2x2),
                                                        KEY_ROW(KwXchg8_KeyBlock2x2), KEY_ROW(KwXchg8_KeyBlock2x2)};

// Family and column of a pixel type: 0 grey, 1 colour, -1 outside the table.
int Family(int type, int *column)
{
    if (type >= KWPIXEL_PAL1 && type <= KWPIXEL_GRAY32) {
        *column = type - KWPIXEL_PAL1;
        return 0;
    }
    if (type >= KWPIXEL_PAL4 && type <= KWPIXEL_RGBA128F) {
        *column = type - KWPIXEL_PAL4;
        return 1;
    }
    *column = 0;
    return -1;
}

struct Slots {
    KWXCHGPROC writePixel, readPixel, readBilinear, readArea, readVertical, readBlock2x2, readRun4, writeRun4;
};

// Any family other than 0 is read as colour, so -1 must be turned away before the call. Row and
// column are not checked here.
Slots Lookup(int family, int row, int column)
{
    Slots s;
    if (family == 0) {
        s.writePixel = kGreyWritePixel[row][column];
        s.readPixel = kGreyReadPixel[row][column];
        s.readBilinear = kGreyReadBilinear[row][column];
        s.readArea = kGreyReadArea[row][column];
        s.readVertical = kGreyReadVertical[row][column];
        s.readBlock2x2 = kGreyReadBlock2x2[row][column];
        s.readRun4 = kGreyReadRun4[row][column];
        s.writeRun4 = kGreyWriteRun4[row][column];
    } else {
        s.writePixel = kColourWritePixel[row][column];
        s.readPixel = kColourReadPixel[row][column];
        s.readBilinear = kColourReadBilinear[row][column];
        s.readArea = kColourReadArea[row][column];
        s.readVertical = kColourReadVertical[row][column];
        s.readBlock2x2 = kColourReadBlock2x2[row][column];
        s.readRun4 = kColourReadRun4[row][column];
        s.writeRun4 = kColourWriteRun4[row][column];
    }
    return s;
}

} // namespace

KWAPI HRESULT WINAPI KwXCHGGetFunctionPointers(int dstType, int srcType, DWORD flags, tKWXCHGFUNCS *pFuncs,
                                               const tKWXCHGOPPARAMS *pParams)
{
    if (!pFuncs)
        return E_POINTER;
    // Also clears the source, destination and palette pointers, so callers set those after this
    // call, as KwDibCopyInterlace does. A refused pixel type leaves the whole structure zero.
    memset(pFuncs, 0, sizeof *pFuncs);

    int srcColumn, dstColumn;
    const int srcFamily = Family(srcType, &srcColumn);
    if (srcFamily < 0)
        return E_INVALIDARG;
    const int dstFamily = Family(dstType, &dstColumn);
    if (dstFamily < 0)
        return E_INVALIDARG;

    // The writer in the first fast row stands for the whole fast set. Types 27 and 28 together
    // pass; 27 with 23 fails, and then both ends take the general path.
    const bool fast = Lookup(srcFamily, 2, srcColumn).writePixel && Lookup(dstFamily, 2, dstColumn).writePixel;

    // Indexed by quality. Each step up from 1 adds one more flag bit to those of the step before.
    static const DWORD kPresets[5] = {0, 0x180, 0x1C0, 0x1E0, 0x1F0};
    const DWORD quality = flags & KWXCHG_QUALITY_MASK;
    // The mask keeps bits 4 to 8 as the caller set them, and the preset only adds to them: quality
    // 1 with 0x40 already set ends as 0x1C0. Quality 0 or above 4 leaves the flags as passed.
    if (quality >= 1 && quality <= 4)
        flags = (flags & 0x07FFF1F0u) | kPresets[quality];
    // Comes after the preset so that its mask cannot remove the bit. A caller may also set it to
    // force the general path.
    if (!fast)
        flags |= KWXCHG_GENERAL;
    // These are the effective flags, not those passed in. KwDibCopyInterlace reads KWXCHG_GENERAL
    // from here to decide whether to average 16-bit or 8-bit channels.
    pFuncs->flags = flags;

    const int pathRow = (flags & KWXCHG_GENERAL) ? 0 : 2;
    // A fast pair with interpolation but without precise operations gets reader row 3 and
    // operation row 2.
    const int row = pathRow + ((flags & KWXCHG_INTERPOLATE) ? 1 : 0);
    const int opRow = pathRow + ((flags & KWXCHG_PRECISE_OPS) ? 1 : 0);

    pFuncs->dstType = dstType;
    pFuncs->srcType = srcType;
    // Bits 16 to 23 of the flags, which the preset mask lets through: 0x00050000 gives 5.
    pFuncs->band = (int)((flags >> 16) & 0xFF);

    // Without parameters the operation pointers stay null, which suits a plain copy that only
    // reads and writes.
    if (pParams) {
        pFuncs->params = *pParams;
        const DWORD op = pParams->operation;
        // An operation number past the tables has no function: refused like an empty column.
        if (op < (DWORD)kOperations) {
            const bool alt = (flags & KWXCHG_ALT_OPS) != 0;
            pFuncs->opPixel = (alt ? kOpPixelAlt : kOpPixel)[opRow][op];
            pFuncs->opRun4 = (alt ? kOpRun4Alt : kOpRun4)[opRow][op];
            pFuncs->keyMask = (alt ? kKeyMaskAlt : kKeyMask)[opRow][op];
            pFuncs->keyBlock2x2 = (alt ? kKeyBlock2x2Alt : kKeyBlock2x2)[opRow][op];
        }
        // The operation tables have no empty column, so null here means a number of 20 or more.
        // The return comes before the readers and writers are filled in, so those stay null.
        if (!pFuncs->opPixel)
            return E_NOTIMPL;
    }

    const Slots src = Lookup(srcFamily, row, srcColumn);
    pFuncs->readPixel = src.readPixel;
    pFuncs->readVertical = src.readVertical;
    pFuncs->readBilinear = src.readBilinear;
    pFuncs->readBlock2x2 = src.readBlock2x2;
    pFuncs->readRun4 = src.readRun4;
    pFuncs->readArea = src.readArea;

    // The same row as for the source. On a fast row the writers cannot be null, because the test
    // for the fast path covered this column.
    const Slots dst = Lookup(dstFamily, row, dstColumn);
    pFuncs->writePixel = dst.writePixel;
    pFuncs->writeRun4 = dst.writeRun4;
    return S_OK;
}

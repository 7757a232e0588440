// Pixel types, the packed DIB block and its texts.
#include "imaging/imaging_internal.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// One expected header per pixel type. Both sizes follow from the other columns, so a new row can
// be worked out by hand from the rules at stride and bitsOffset.
struct GeometryCase {
    int type;
    LONG width, height;
    int bitCount;
    DWORD compression;
    // Bytes per row, rounded up to a multiple of 4: 33 pixels of 1 bit need 33 bits, so two 32-bit
    // units or 8 bytes; 5 pixels of 16 bits need 10 bytes and get 12.
    int stride;
    DWORD clrUsed;
    // The 40-byte header, 12 bytes of masks for BI_BITFIELDS, and 4 bytes for each entry in
    // clrUsed: 40 + 16 * 4 = 104 for a 4-bit type, 40 + 12 = 52 for RGB565.
    int bitsOffset;   // from the header
};

// Grey types up to 8 bits carry a colour table as palette types do; GRAY16 and GRAY32 have none,
// so their pixels follow the header directly.
const GeometryCase kGeometry[] = {
    {KWPIXEL_PAL1, 33, 2, 1, BI_RGB, 8, 2, 48},
    {KWPIXEL_GRAY1, 33, 1, 1, KW_BI_KWGS, 8, 2, 48},
    {KWPIXEL_GRAY2, 5, 3, 2, KW_BI_KWGS, 4, 4, 56},
    {KWPIXEL_GRAY4, 9, 2, 4, KW_BI_KWGS, 8, 16, 104},
    {KWPIXEL_GRAY8, 5, 2, 8, KW_BI_KWGS, 8, 256, 1064},
    {KWPIXEL_GRAY16, 3, 2, 16, KW_BI_KWGS, 8, 0, 40},
    {KWPIXEL_GRAY32, 3, 2, 32, KW_BI_KWGS, 12, 0, 40},
    {KWPIXEL_PAL4, 3, 2, 4, BI_RGB, 4, 16, 104},
    {KWPIXEL_PAL8, 3, 2, 8, BI_RGB, 4, 256, 1064},
    {KWPIXEL_RGB555, 3, 2, 16, BI_RGB, 8, 0, 40},
    {KWPIXEL_RGB565, 5, 1, 16, BI_BITFIELDS, 12, 0, 52},
    {KWPIXEL_RGB24, 3, 2, 24, BI_RGB, 12, 0, 40},
    {KWPIXEL_RGB32, 3, 2, 32, BI_RGB, 12, 0, 40},
    {KWPIXEL_RGBA32, 3, 2, 32, KW_BI_KWDB, 12, 0, 40},
    {KWPIXEL_RGB101010, 3, 2, 32, BI_BITFIELDS, 12, 0, 52},
    {KWPIXEL_RGBA64, 3, 2, 64, KW_BI_KWDB, 24, 0, 40},
    {KWPIXEL_RGBA128F, 3, 2, 128, KW_BI_KWDB, 48, 0, 40},
};

// GlobalSize wants the handle, which for a movable block differs from the locked address, so the
// handle is looked up from the pointer first.
SIZE_T BlockSize(const BITMAPINFOHEADER *dib)
{
    return GlobalSize(GlobalHandle(dib));
}

TEST(DibBlock, GeometryOfEveryPixelType)
{
    for (const GeometryCase &c : kGeometry) {
        SCOPED_TRACE(c.type);
        // A pointer that is neither null nor usable: if the call returned S_OK without storing its
        // block, the next accesses would fail at once.
        BITMAPINFOHEADER *dib = (BITMAPINFOHEADER *)1;
        ASSERT_EQ(S_OK, KwDibAlloc(&dib, c.type, c.width, c.height, NULL, 0, 1));
        ASSERT_NE(nullptr, dib);
        EXPECT_EQ(40u, dib->biSize);
        EXPECT_EQ(c.width, dib->biWidth);
        EXPECT_EQ(c.height, dib->biHeight);
        EXPECT_EQ(1, dib->biPlanes);
        EXPECT_EQ(c.bitCount, dib->biBitCount);
        EXPECT_EQ(c.compression, dib->biCompression);
        EXPECT_EQ(DWORD(c.stride * c.height), dib->biSizeImage);
        EXPECT_EQ(c.clrUsed, dib->biClrUsed);
        EXPECT_EQ(0, dib->biXPelsPerMeter);
        EXPECT_EQ(0u, dib->biClrImportant);
        // A stride of 0 means "derive it from the header". Any other value comes back as given,
        // even a negative one or one that is no multiple of 4.
        EXPECT_EQ(c.stride, KwDibGetStride(dib, 0));
        EXPECT_EQ(-7, KwDibGetStride(dib, -7));
        EXPECT_EQ((BYTE *)dib + c.bitsOffset, KwDibGetBitsPtr(dib));
        EXPECT_EQ((BYTE *)dib + c.bitsOffset, KwDibResolveBits(dib, NULL));
        // Left uninitialised because only its address is compared: bits passed by the caller win
        // over those behind the header.
        BYTE other[4];
        EXPECT_EQ(other, KwDibResolveBits(dib, other));
        // Header, masks, table and pixels fill the block exactly, with no slack: for PAL1, 48 + 2
        // rows of 8 bytes = 64.
        EXPECT_EQ(SIZE_T(c.bitsOffset) + dib->biSizeImage, BlockSize(dib));

        // The header describes its own type again, uncompressed.
        EXPECT_EQ(c.type, KwGetPixelType(dib));
        EXPECT_FALSE(KwVideo_IsCompressed(dib));
        // The return value is the whole pixel's bit count, not one channel's, and the channel
        // array may be omitted.
        EXPECT_EQ(c.bitCount, KwGetPixelBitsPerChannel(c.type, NULL));

        // Zero-filled on request: table and pixels.
        const BYTE *p = (const BYTE *)dib + 40 + (c.compression == BI_BITFIELDS ? 12 : 0);
        const BYTE *end = (const BYTE *)dib + c.bitsOffset + dib->biSizeImage;
        bool zero = true;
        for (; p < end; ++p)
            zero = zero && *p == 0;
        EXPECT_TRUE(zero);
        EXPECT_EQ(S_OK, KwDibFree(dib, 0));
    }
}

TEST(DibBlock, BitFieldMasksBehindTheHeader)
{
    BITMAPINFOHEADER *dib = NULL;
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_RGB565, 5, 1, NULL, 7, 0));
    // dib + 1 steps over the 40-byte header. The masks stand there in the order red, green, blue,
    // with red in the highest bits.
    const DWORD *masks = (const DWORD *)(dib + 1);
    EXPECT_EQ(0xF800u, masks[0]);
    EXPECT_EQ(0x07E0u, masks[1]);
    EXPECT_EQ(0x001Fu, masks[2]);
    EXPECT_EQ(0u, dib->biClrUsed);   // the count is ignored for bit fields
    KwDibFree(dib, 0);

    // The pointer still holds the freed block; the call overwrites it, so no reset is needed
    // between allocations. The masks here are 0x3FF shifted left by 20, 10 and 0.
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_RGB101010, 1, 1, NULL, 0, 0));
    masks = (const DWORD *)(dib + 1);
    EXPECT_EQ(0x3FF00000u, masks[0]);
    EXPECT_EQ(0x000FFC00u, masks[1]);
    EXPECT_EQ(0x000003FFu, masks[2]);
    KwDibFree(dib, 0);
}

TEST(DibBlock, MovableLockedBlock)
{
    BITMAPINFOHEADER *dib = NULL;
    // Bit 0, the request for zero-filling, is the one flag left clear here besides the sign bit.
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_RGB24, 4, 4, NULL, 0, 0x7FFFFFFE));   // other flag bits: no effect
    HGLOBAL h = GlobalHandle(dib);
    ASSERT_NE(nullptr, h);
    EXPECT_NE((void *)h, (void *)dib);   // a movable handle is not the address
    // The block is handed over with exactly one lock, which keeps its address fixed while the
    // caller holds the plain pointer.
    EXPECT_EQ(1u, GlobalFlags(h) & GMEM_LOCKCOUNT);
    // The second argument does not affect the result, and freeing a null pointer counts as
    // success, so cleanup code needs no check of its own.
    EXPECT_EQ(S_OK, KwDibFree(dib, 12345));
    EXPECT_EQ(S_OK, KwDibFree(NULL, 0));
}

TEST(DibBlock, ColourTableGivenOrCounted)
{
    const RGBQUAD table[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    BITMAPINFOHEADER *dib = NULL;
    // A given count shortens the table: 3 entries instead of 256 put the pixels at 40 + 3 * 4 =
    // 52, followed by two rows of 4 bytes.
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_PAL8, 3, 2, table, 3, 0));
    EXPECT_EQ(3u, dib->biClrUsed);
    EXPECT_EQ(0, memcmp(dib + 1, table, sizeof(table)));
    EXPECT_EQ((BYTE *)dib + 52, KwDibGetBitsPtr(dib));
    EXPECT_EQ(52u + 8u, BlockSize(dib));
    KwDibFree(dib, 0);

    // A count without a table: room for the entries, left as allocated.
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_PAL4, 3, 2, NULL, 5, 1));
    EXPECT_EQ(5u, dib->biClrUsed);
    EXPECT_EQ((BYTE *)dib + 60, KwDibGetBitsPtr(dib));
    KwDibFree(dib, 0);

    // A negative count counts as 0, which gives a palette type its full table.
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_PAL4, 3, 2, NULL, -3, 1));
    EXPECT_EQ(16u, dib->biClrUsed);
    KwDibFree(dib, 0);

    // A table for a true-colour type is kept too.
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_RGB24, 1, 1, table, 2, 0));
    EXPECT_EQ(2u, dib->biClrUsed);
    EXPECT_EQ((BYTE *)dib + 48, KwDibGetBitsPtr(dib));
    KwDibFree(dib, 0);
}

TEST(DibBlock, TableWithoutCountKeepsThePixelsInsideTheBlock)
{
    // biClrUsed 0 on a palette type puts the pixels behind a full table; the block must reach that far.
    const RGBQUAD table[1] = {{1, 2, 3, 0}};
    BITMAPINFOHEADER *dib = NULL;
    // Unlike a null table with count 0, which makes the header say 256, a table pointer with count
    // 0 leaves biClrUsed at 0. Readers take that as a full table, so the pixels still start at 40
    // + 256 * 4 = 1064.
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_PAL8, 3, 2, table, 0, 0));
    EXPECT_EQ(0u, dib->biClrUsed);
    EXPECT_EQ((BYTE *)dib + 1064, KwDibGetBitsPtr(dib));
    EXPECT_GE(BlockSize(dib), 1064u + dib->biSizeImage);
    KwDibFree(dib, 0);
}

TEST(DibBlock, BadArgumentsAreRefused)
{
    // The first three types are no pixel types. Of the two size cases at the end, 0x10000000
    // pixels of 16 bytes make a row of exactly 2^32 bytes, which would wrap to 0; in the other
    // each row fits, but 0x100000 bytes times 0x10000 rows is 2^36.
    struct Case {
        int type;
        LONG width, height;
        int colours;
        HRESULT hr;
    } cases[] = {
        {0, 4, 4, 0, E_INVALIDARG},
        {15, 4, 4, 0, E_INVALIDARG},
        {33, 4, 4, 0, E_INVALIDARG},
        {KWPIXEL_PAL8, 4, 4, 257, E_INVALIDARG},     // the table holds at most 256 entries
        {KWPIXEL_RGB24, -4, 4, 0, E_INVALIDARG},     // rows are bottom-up, widths positive
        {KWPIXEL_RGB24, 4, -4, 0, E_INVALIDARG},
        {KWPIXEL_RGBA128F, 0x10000000, 1, 0, E_INVALIDARG},   // the row would wrap 32 bits
        {KWPIXEL_RGBA128F, 0x10000, 0x10000, 0, E_INVALIDARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Starting from a non-null value shows that a failed call clears the caller's pointer, so
        // that cleanup after an error cannot free a stray address.
        BITMAPINFOHEADER *dib = (BITMAPINFOHEADER *)1;
        EXPECT_EQ(c.hr, KwDibAlloc(&dib, c.type, c.width, c.height, NULL, c.colours, 0));
        EXPECT_EQ(nullptr, dib);
    }
    // The two entry points report a missing output differently: E_POINTER from the allocator,
    // E_INVALIDARG from the header filler.
    EXPECT_EQ(E_POINTER, KwDibAlloc(NULL, KWPIXEL_RGB24, 1, 1, NULL, 0, 0));
    EXPECT_EQ(E_INVALIDARG, KwVideo_InitBitmapInfo(NULL, KWPIXEL_RGB24, 1, 1, NULL, 0, NULL));

    // An empty picture is fine: a header and no pixels.
    BITMAPINFOHEADER *dib = NULL;
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_RGB32, 0, 0, NULL, 0, 1));
    EXPECT_EQ(0u, dib->biSizeImage);
    KwDibFree(dib, 0);
}

TEST(DibBlock, InitBitmapInfoFillsTheCallersBuffer)
{
    // The union aligns the raw bytes for the header and leaves room for the largest table, 256
    // entries of 4 bytes. KwVideo_InitBitmapInfo gets no buffer size, so the caller must provide
    // this room.
    union {
        BITMAPINFOHEADER bih;
        BYTE raw[40 + 1024];
    } buf;
    memset(&buf, 0xCC, sizeof(buf));
    const RGBQUAD table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    DWORD cbImage = 0;
    // 10 pixels of 1 bit take a 4-byte row, and 3 rows make 12. The image size is only reported;
    // this buffer has no place for pixels.
    ASSERT_EQ(S_OK, KwVideo_InitBitmapInfo(&buf.bih, KWPIXEL_PAL1, 10, 3, table, 2, &cbImage));
    EXPECT_EQ(12u, cbImage);
    EXPECT_EQ(2u, buf.bih.biClrUsed);
    EXPECT_EQ(0, memcmp(buf.raw + 40, table, sizeof(table)));
    EXPECT_EQ(0xCC, buf.raw[48]);   // nothing written past the table

    // The size output is optional. Without a table the count becomes the full 256, so header and
    // table together need all 1064 bytes of the buffer.
    ASSERT_EQ(S_OK, KwVideo_InitBitmapInfo(&buf.bih, KWPIXEL_GRAY8, 1, 1, NULL, 0, NULL));
    EXPECT_EQ(256u, buf.bih.biClrUsed);
}

// The type and the compressed flag are separate answers. RLE8 data still reports KWPIXEL_PAL8 and
// 16-bit YUY2 reports KWPIXEL_RGB555, both compressed, so a non-zero type alone does not mean that
// the pixels can be read directly. Type 0 means no match.
struct TypeCase {
    WORD bitCount;
    DWORD compression;
    DWORD masks[3];
    int type;
    BOOL compressed;
};

TEST(PixelType, FromHeaders)
{
    // Bit-field masks are matched by how many bits each has: 5, 6, 5 is RGB565 in either order,
    // while 4, 4, 4 matches nothing, nor does 8, 8, 7 at 32 bits.
    const TypeCase cases[] = {
        {16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, KWPIXEL_RGB555, FALSE},
        {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, KWPIXEL_RGB565, FALSE},
        {16, BI_BITFIELDS, {0x001F, 0x07E0, 0xF800}, KWPIXEL_RGB565, FALSE},   // counts decide, not places
        {16, BI_BITFIELDS, {0xF000, 0x0F00, 0x00F0}, 0, TRUE},
        {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, KWPIXEL_RGB32, FALSE},
        {32, BI_BITFIELDS, {0x3FF00000, 0xFFC00, 0x3FF}, KWPIXEL_RGB101010, FALSE},
        {32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0x7F}, 0, TRUE},
        {24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0, TRUE},
        {16, BI_RGB, {}, KWPIXEL_RGB555, FALSE},
        {2, BI_RGB, {}, 0, TRUE},
        {8, BI_RLE8, {}, KWPIXEL_PAL8, TRUE},
        {4, BI_RLE4, {}, KWPIXEL_PAL4, TRUE},
        {16, KW_FOURCC('Y', 'U', 'Y', '2'), {}, KWPIXEL_RGB555, TRUE},
        {32, KW_BI_KWDB, {}, KWPIXEL_RGBA32, FALSE},
        {24, KW_BI_KWDB, {}, 0, TRUE},
        {16, KW_BI_KWGS, {}, KWPIXEL_GRAY16, FALSE},
        {3, KW_BI_KWGS, {}, 0, TRUE},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, compression " << c.compression);
        // The masks must follow the header without a gap, since they are read from there. The
        // 40-byte header is a multiple of a DWORD's size, so no padding comes between.
        struct {
            BITMAPINFOHEADER bih;
            DWORD masks[3];
        } h = {};
        h.bih.biSize = 40;
        h.bih.biWidth = 1;
        h.bih.biHeight = 1;
        h.bih.biPlanes = 1;
        h.bih.biBitCount = c.bitCount;
        h.bih.biCompression = c.compression;
        memcpy(h.masks, c.masks, sizeof(h.masks));
        EXPECT_EQ(c.type, KwGetPixelType(&h.bih));
        EXPECT_EQ(c.compressed, KwVideo_IsCompressed(&h.bih));
    }
    EXPECT_EQ(0, KwGetPixelType(NULL));
}

TEST(PixelType, ChannelBits)
{
    // Grey types and PAL1 put their bits in the fourth channel. PAL8 reports 8, 8, 8, the depth of
    // its table's colours and not of its index. The spare bit of RGB555 and the two of RGB101010
    // count as the fourth channel.
    struct {
        int type, bits;
        BYTE channels[4];
    } cases[] = {
        {KWPIXEL_PAL1, 1, {0, 0, 0, 1}},        {KWPIXEL_GRAY4, 4, {0, 0, 0, 4}},
        {KWPIXEL_GRAY32, 32, {0, 0, 0, 32}},    {KWPIXEL_PAL8, 8, {8, 8, 8, 0}},
        {KWPIXEL_RGB555, 16, {5, 5, 5, 1}},     {KWPIXEL_RGB565, 16, {5, 6, 5, 0}},
        {KWPIXEL_RGB32, 32, {8, 8, 8, 8}},      {KWPIXEL_RGB101010, 32, {10, 10, 10, 2}},
        {KWPIXEL_RGBA64, 64, {16, 16, 16, 16}}, {KWPIXEL_RGBA128F, 128, {32, 32, 32, 32}},
        {15, 0, {0, 0, 0, 0}},                  {33, 0, {0, 0, 0, 0}},
        {-1, 0, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Preset to 9 so that the zeros expected for unknown types prove that the array was
        // written, not skipped.
        BYTE bits[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.bits, KwGetPixelBitsPerChannel(c.type, bits));
        EXPECT_EQ(0, memcmp(bits, c.channels, 4));
    }
}

TEST(PixelType, BitAttribs)
{
    DWORD compression = 1;
    DWORD masks[3] = {1, 1, 1};
    tKWBITATTRIBS attribs;
    // The fill pattern tells fields that were written from fields left alone.
    memset(&attribs, 0xCC, sizeof(attribs));

    // Too small a record: 0, nothing copied, but the compression is still given.
    EXPECT_EQ(0, KwPixelTypeToBitAttribs(KWPIXEL_RGBA32, &compression, &attribs, 63, masks));
    EXPECT_EQ(KW_BI_KWDB, compression);
    EXPECT_EQ(0xCCCCCCCCu, attribs.cbSize);

    EXPECT_EQ(8, KwPixelTypeToBitAttribs(KWPIXEL_GRAY8, &compression, &attribs, 64, masks));
    EXPECT_EQ(KW_BI_KWGS, compression);
    EXPECT_EQ(64u, attribs.cbSize);
    EXPECT_EQ(4096u, attribs.dwGreyScale);
    EXPECT_EQ(0u, attribs.dwReserved1);
    EXPECT_EQ(0xFFFFFFFFu, attribs.dwReserved2);
    EXPECT_EQ(0.0, attribs.dOffset);
    EXPECT_EQ(1.0, attribs.dScale);
    EXPECT_EQ(0.0, attribs.dGamma);
    for (DWORD d : attribs.adwReserved)
        EXPECT_EQ(0u, d);
    EXPECT_EQ(0u, masks[0] | masks[1] | masks[2]);

    // A larger size is accepted too. For a type that is not grey, dwGreyScale becomes all ones
    // instead of a level count.
    EXPECT_EQ(16, KwPixelTypeToBitAttribs(KWPIXEL_RGB565, &compression, &attribs, 200, masks));
    EXPECT_EQ(DWORD(BI_BITFIELDS), compression);
    EXPECT_EQ(0xFFFFFFFFu, attribs.dwGreyScale);
    EXPECT_EQ(0xF800u, masks[0]);
    EXPECT_EQ(0x07E0u, masks[1]);
    EXPECT_EQ(0x001Fu, masks[2]);

    // Every output may be null; the call then just returns the bit count.
    EXPECT_EQ(24, KwPixelTypeToBitAttribs(KWPIXEL_RGB24, NULL, NULL, 0, NULL));
    // Compression and masks still hold the RGB565 values here, so the zeros show that an unknown
    // type clears them. As BI_RGB is also 0, only the return value tells failure from an
    // uncompressed format.
    EXPECT_EQ(0, KwPixelTypeToBitAttribs(99, &compression, &attribs, 64, masks));
    EXPECT_EQ(0u, compression);
    EXPECT_EQ(0u, masks[0] | masks[1] | masks[2]);
}

TEST(PixelType, CountBitsAndMasks)
{
    EXPECT_EQ(0, KwCountBits(0));
    EXPECT_EQ(32, KwCountBits(0xFFFFFFFF));
    EXPECT_EQ(6, KwCountBits(0x07E0));
    // The mask has count bits starting at bit first: 5 bits from 11 give 0x1F << 11 = 0xF800. Bits
    // past 31 are cut off, so 5 bits from 30 leave two. A negative start gives 0 instead of the
    // part that would fit. A count of 32 needs care, as shifting a 32-bit value by 32 is undefined
    // in C++.
    struct {
        int first, count;
        DWORD mask;
    } cases[] = {
        {0, 0, 0}, {3, -2, 0}, {0, 1, 1}, {11, 5, 0xF800}, {5, 6, 0x07E0},
        {0, 32, 0xFFFFFFFF}, {20, 10, 0x3FF00000}, {30, 5, 0xC0000000}, {32, 1, 0}, {-1, 4, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.mask, KwCreateBitMask(c.first, c.count)) << c.first << "," << c.count;
}

TEST(VideoText, FormatNames)
{
    // cch counts characters including the terminator, so 4 leaves room for "Gra". Codes without a
    // name are spelled out as their four characters, an unprintable one as a dot.
    struct {
        DWORD compression;
        int cch;
        const wchar_t *text;
    } cases[] = {
        {BI_RGB, 16, L"RGB"},
        {BI_BITFIELDS, 32, L"RGB (bitfields)"},
        {KW_BI_KWDB, 16, L"RGBA"},
        {KW_BI_KWGS, 16, L"Grayscale"},
        {KW_BI_KWGS, 4, L"Gra"},
        {KW_FOURCC('Y', 'U', 'Y', '2'), 16, L"YUY2"},
        {KW_FOURCC('R', 'I', 'F', 1), 16, L"RIF."},
        {KW_FOURCC('Y', 'U', 'Y', '2'), 3, L"YU"},   // a short buffer bounds the four characters too
    };
    for (const auto &c : cases) {
        wchar_t buf[40];
        // The text must end within cch characters, and the '#' at buf[cch] must survive. The
        // largest cch is 32, so that index stays inside the 40.
        wmemset(buf, L'#', 40);
        EXPECT_EQ(S_OK, KwVideo_GetFormatText(c.compression, buf, c.cch));
        EXPECT_STREQ(c.text, buf);
        EXPECT_EQ(L'#', buf[c.cch]);
    }
    // With a size of 0 nothing is written, not even a terminator; a null buffer is accepted as
    // well.
    wchar_t buf[4] = {L'#', L'#', 0, 0};
    EXPECT_EQ(S_OK, KwVideo_GetFormatText(BI_RGB, buf, 0));
    EXPECT_EQ(L'#', buf[0]);
    EXPECT_EQ(S_OK, KwVideo_GetFormatText(BI_RGB, NULL, 10));
}

TEST(VideoText, Attributes)
{
    BITMAPINFOHEADER *dib = NULL;
    ASSERT_EQ(S_OK, KwDibAlloc(&dib, KWPIXEL_PAL8, 3, 2, NULL, 0, 0));
    // Neither call takes a buffer length, so the caller must bring enough room for three numbers
    // and two separators.
    wchar_t buf[40] = L"";
    EXPECT_EQ(S_OK, KwVideo_GetAttribsText(dib, buf, 0));
    EXPECT_STREQ(L"3x2x8", buf);
    // Only the header is changed; the block still holds 3 x 2 pixels. That is enough here because
    // the text comes from the header fields, but the pixels must not be touched after this.
    dib->biWidth = 1920;
    dib->biHeight = 1080;
    dib->biBitCount = 32;
    EXPECT_EQ(S_OK, KwVideo_GetAttribsTextEx(dib, 0, buf, 0, 0));
    EXPECT_STREQ(L"1920x1080x32", buf);
    EXPECT_EQ(S_OK, KwVideo_GetAttribsText(dib, NULL, 0));
    KwDibFree(dib, 0);
}

TEST(VideoPalette, EntriesAndRGBA)
{
    // PALETTEENTRY stores red first and KWRGBA blue first, so the channels are matched by name,
    // not copied as bytes. The flags are set to show that they do not end up in alpha.
    const PALETTEENTRY in[2] = {{10, 20, 30, PC_RESERVED}, {255, 0, 128, PC_NOCOLLAPSE}};
    KWRGBA rgba[3];
    memset(rgba, 0x77, sizeof(rgba));
    KwVideo_PaletteRGBAFromEntry(rgba, in, 2);
    EXPECT_EQ(30, rgba[0].blue);
    EXPECT_EQ(20, rgba[0].green);
    EXPECT_EQ(10, rgba[0].red);
    EXPECT_EQ(0, rgba[0].alpha);
    EXPECT_EQ(128, rgba[1].blue);
    EXPECT_EQ(0x77, rgba[2].blue);   // only count entries

    // The way back drops alpha as well: 99 must not turn up in peFlags, which is written as 0 over
    // the 0x55 fill.
    rgba[1].alpha = 99;
    PALETTEENTRY out[2];
    memset(out, 0x55, sizeof(out));
    KwVideo_PaletteEntryFromRGBA(out, rgba, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(in[i].peRed, out[i].peRed);
        EXPECT_EQ(in[i].peGreen, out[i].peGreen);
        EXPECT_EQ(in[i].peBlue, out[i].peBlue);
        EXPECT_EQ(0, out[i].peFlags);
    }
    // Counts of zero and below are valid calls. Taken as unsigned, -5 would mean over four billion
    // entries, far beyond these small arrays.
    KwVideo_PaletteEntryFromRGBA(out, rgba, 0);
    KwVideo_PaletteEntryFromRGBA(out, rgba, -5);
    KwVideo_PaletteRGBAFromEntry(rgba, in, -1);
    EXPECT_EQ(0, KwVideoDSP_ForceExternRef());
}

}  // namespace

// Readers and writers of the 8-bit fast path: decoding, encoding, interpolation, the area average,
// runs of four, agreement with the general path and no reads outside the pixels asked for.
#include "imaging/pixel_internal.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// Drives the fast readers and writers through a zeroed tKWXCHGFUNCS record: a test sets src, dst,
// fractions and tables, makes a call and checks the c8 slots or the output bytes. Plain and run
// calls move src or dst on, so the pointer is set back before the same data is used again; the
// interpolating, block and area readers leave src where it is. Fractions and area sizes are fixed
// point, with 0x4000 for one whole pixel. The later tests compare runs with single calls, fast
// with general readers, and finally work against a locked page.
tKWXCHGFUNCS Blank()
{
    tKWXCHGFUNCS x;
    memset(&x, 0, sizeof x);
    return x;
}

void ExpectBytes(const tKWXCHGFUNCS &x, int slot, BYTE b, BYTE g, BYTE r, BYTE a, const char *what)
{
    const KWRGBA &c = x.pixel[slot].c8;
    EXPECT_EQ(b, c.blue) << what;
    EXPECT_EQ(g, c.green) << what;
    EXPECT_EQ(r, c.red) << what;
    EXPECT_EQ(a, c.alpha) << what;
}

// The fourth bytes 99 and 7 are there to be ignored: a reader that passed them on as alpha would
// fail the checks for 255. Only indexes 0 to 3 are valid here.
const RGBQUAD kPalette[4] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {40, 50, 60, 99}, {255, 255, 255, 7}};

struct Layout {
    const char *name;
    int type;
    int bytes;
    KWXCHGPROC read, read4, write, write4, vertical, bilinear, block;
};

// The order matters. AgreesWithTheGeneralPath pairs these rows by index with its own table of
// general readers, and the guard page test relies on the 8-bit layout being handled first.
const Layout kLayouts[] = {
    {"pal8", 24, 1, KwXchg8_ReadPixel_Pal8, KwXchg8_ReadRun4_Pal8, KwXchg8_WritePixel_Pal8, KwXchg8_WriteRun4_Pal8,
     KwXchg8_ReadPixelVertical_Pal8, KwXchg8_ReadPixelBilinear_Pal8, KwXchg8_ReadBlock2x2_Pal8},
    {"rgb24", 27, 3, KwXchg8_ReadPixel_Rgb24, KwXchg8_ReadRun4_Rgb24, KwXchg8_WritePixel_Rgb24, KwXchg8_WriteRun4_Rgb24,
     KwXchg8_ReadPixelVertical_Rgb24, KwXchg8_ReadPixelBilinear_Rgb24, KwXchg8_ReadBlock2x2_Rgb24},
    {"rgb32", 28, 4, KwXchg8_ReadPixel_Rgb32, KwXchg8_ReadRun4_Rgb32, KwXchg8_WritePixel_Rgb32, KwXchg8_WriteRun4_Rgb32,
     KwXchg8_ReadPixelVertical_Rgb32, KwXchg8_ReadPixelBilinear_Rgb32, KwXchg8_ReadBlock2x2_Rgb32},
};

// A map that sends every 15-bit colour to a different-looking index, so a wrong lookup shows.
std::vector<BYTE> InverseMap()
{
    std::vector<BYTE> map(32768);
    // The term i >> 8 is needed because i * 7 alone repeats its low byte every 256 entries. Index
    // 256 gives 1792 + 1, whose low byte is 1, while index 0 gives 0.
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = (BYTE)((i * 7 + (i >> 8)) & 0xFF);
    return map;
}

TEST(PixelFast8, DecodesWithoutWidening)
{
    const BYTE bytes[4] = {2, 0x81, 0x82, 0x83};
    tKWXCHGFUNCS x = Blank();
    x.srcPalette = kPalette;
    x.src = bytes;
    KwXchg8_ReadPixel_Pal8(&x);
    ExpectBytes(x, 0, 40, 50, 60, 255, "palette alpha is 255 whatever the entry holds");
    EXPECT_EQ(bytes + 1, x.src);

    x.src = bytes;
    KwXchg8_ReadPixel_Rgb24(&x);
    ExpectBytes(x, 0, 2, 0x81, 0x82, 255, "24-bit");
    EXPECT_EQ(bytes + 3, x.src);

    x.src = bytes;
    KwXchg8_ReadPixel_Rgb32(&x);
    ExpectBytes(x, 0, 2, 0x81, 0x82, 0x83, "32-bit keeps the fourth byte");
    EXPECT_EQ(bytes + 4, x.src);

    // No colour table: black, as on the general path.
    x.srcPalette = nullptr;
    x.src = bytes;
    KwXchg8_ReadPixel_Pal8(&x);
    ExpectBytes(x, 0, 0, 0, 0, 255, "no palette");
}

TEST(PixelFast8, EncodesEachLayout)
{
    std::vector<BYTE> map(32768, 0);
    // Only the cell the test pixel should hit is filled. Blue 7 >> 3 is 0, green 8 >> 3 is 1 and
    // red 255 >> 3 is 31, so the index is 31744 + 32 = 31776; swapped channels would find a 0.
    map[(31 << 10) | (1 << 5) | 0] = 0x5A;
    tKWXCHGFUNCS x = Blank();
    x.inverseMap = map.data();
    x.pixel[0].c8 = {7, 8, 255, 1};
    BYTE out[8];
    memset(out, 0xEE, sizeof out);
    x.dst = out;
    KwXchg8_WritePixel_Pal8(&x);
    EXPECT_EQ(0x5A, out[0]);
    EXPECT_EQ(0xEE, out[1]);
    EXPECT_EQ(out + 1, x.dst);

    x.inverseMap = nullptr;   // no map: index 0 rather than a fault
    x.dst = out;
    KwXchg8_WritePixel_Pal8(&x);
    // out[0] still held 0x5A from the write above, so a 0 proves that the writer stored the index
    // and did not just return.
    EXPECT_EQ(0, out[0]);

    memset(out, 0xEE, sizeof out);
    x.dst = out;
    KwXchg8_WritePixel_Rgb24(&x);
    const BYTE rgb[4] = {7, 8, 255, 0xEE};
    EXPECT_EQ(0, memcmp(rgb, out, 4));
    EXPECT_EQ(out + 3, x.dst);

    x.dst = out;
    KwXchg8_WritePixel_Rgb32(&x);
    const BYTE rgba[5] = {7, 8, 255, 1, 0xEE};
    EXPECT_EQ(0, memcmp(rgba, out, 5));
    EXPECT_EQ(out + 4, x.dst);
}

TEST(PixelFast8, ThirtyTwoBitTypesThroughTheRecord)
{
    // 28 to 29 keeps the fourth byte; 29 to 27 drops it.
    const BYTE src[8] = {1, 2, 3, 0x44, 5, 6, 7, 0x88};
    tKWXCHGFUNCS x;
    ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(29, 28, 0, &x, nullptr));
    // Without this check the test could pass on the general path and say nothing about the fast
    // one.
    ASSERT_EQ(0u, x.flags & KWXCHG_GENERAL);
    BYTE out[8] = {};
    x.src = src;
    x.dst = out;
    for (int i = 0; i < 2; ++i) {
        x.readPixel(&x);
        x.writePixel(&x);
    }
    EXPECT_EQ(0, memcmp(src, out, 8));

    ASSERT_EQ(S_OK, KwXCHGGetFunctionPointers(27, 29, 0, &x, nullptr));
    BYTE out24[7];
    memset(out24, 0xEE, sizeof out24);
    x.src = src;
    x.dst = out24;
    for (int i = 0; i < 2; ++i) {
        x.readPixel(&x);
        x.writePixel(&x);
    }
    const BYTE expect[7] = {1, 2, 3, 5, 6, 7, 0xEE};
    EXPECT_EQ(0, memcmp(expect, out24, 7));
}

TEST(PixelFast8, VerticalInterpolatesBytes)
{
    // Rows of two pixels, 8 bytes apart: black above white.
    BYTE img[16] = {};
    memset(img + 8, 255, 8);
    for (const Layout &l : kLayouts) {
        tKWXCHGFUNCS x = Blank();
        const RGBQUAD pal[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        x.srcPalette = pal;
        // The 8-bit layout comes first and leaves a 1 here, so the byte is put back to 255 for the
        // later layouts.
        img[8] = l.type == 24 ? 1 : 255;   // palette index 1 is white
        x.src = img;
        x.srcRowOffset = 8;
        // 0x2000 is half a pixel: (0 + 255) / 2 is 127.5, cut to 127. Alpha is mixed the same way
        // only in the 32-bit layout, where it is a stored channel.
        x.fracY = 0x2000;
        l.vertical(&x);
        ExpectBytes(x, 0, 127, 127, 127, l.type == 28 ? 127 : 255, l.name);
        EXPECT_EQ(img, x.src) << l.name << ": does not step";
        x.fracY = 0;
        l.vertical(&x);
        ExpectBytes(x, 0, 0, 0, 0, l.type == 28 ? 0 : 255, l.name);
    }
}

TEST(PixelFast8, BilinearWeightsTheFourNeighbours)
{
    // 2x2 of 32-bit pixels: channel values 0, 64 / 128, 192; alpha 255 everywhere but p11.
    BYTE img[16];
    const BYTE v[4] = {0, 64, 128, 192};
    // Clearing alpha in the last pixel alone takes its 1/16 weight out, so alpha becomes 255 * 15
    // / 16 = 239. The colours give (0 + 192 + 384 + 192) / 16 = 48.
    for (int k = 0; k < 4; ++k) {
        memset(img + 4 * k, v[k], 3);
        img[4 * k + 3] = k == 3 ? 0 : 255;
    }
    tKWXCHGFUNCS x = Blank();
    x.src = img;
    x.srcRowOffset = 8;
    x.fracX = 0x1000;   // weights 9/16, 3/16, 3/16, 1/16 with fracY the same
    x.fracY = 0x1000;
    KwXchg8_ReadPixelBilinear_Rgb32(&x);
    const BYTE c = (BYTE)((0 * 9 + 64 * 3 + 128 * 3 + 192 * 1) / 16);
    ExpectBytes(x, 0, c, c, c, (BYTE)(255 * 15 / 16), "weighted");

    // A flat area reads back as its own value at every fraction, and the 24-bit alpha is 255.
    BYTE flat[24];
    memset(flat, 255, sizeof flat);
    for (const int f : {1, 0x1234, 0x3FFF}) {
        for (const Layout &l : kLayouts) {
            tKWXCHGFUNCS y = Blank();
            const RGBQUAD pal[1] = {{255, 255, 255, 0}};
            std::vector<BYTE> zero(24, 0);
            y.srcPalette = pal;
            y.src = l.type == 24 ? zero.data() : flat;
            y.srcRowOffset = 8;
            y.fracX = f;
            // The fractions run against each other, so the last round has fracY 0. Weights adding
            // up to slightly less than one would turn 255 into 254.
            y.fracY = 0x3FFF - f;
            l.bilinear(&y);
            ExpectBytes(y, 0, 255, 255, 255, 255, l.name);
        }
    }
}

TEST(PixelFast8, Block2x2DecodesFourPixels)
{
    const BYTE img[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
    tKWXCHGFUNCS x = Blank();
    x.src = img;
    x.srcRowOffset = 12;
    KwXchg8_ReadBlock2x2_Rgb32(&x);
    ExpectBytes(x, 0, 1, 2, 3, 4, "top-left");
    ExpectBytes(x, 1, 5, 6, 7, 8, "top-right");
    ExpectBytes(x, 2, 9, 10, 11, 12, "bottom-left");
    ExpectBytes(x, 3, 13, 14, 15, 16, "bottom-right");
    EXPECT_EQ(img, x.src);

    x.src = img;
    // With three bytes per pixel, the same buffer has its right-hand pixels at offsets 3 and 12 +
    // 3, which hold 4, 5, 6 and 12, 13, 14.
    KwXchg8_ReadBlock2x2_Rgb24(&x);
    ExpectBytes(x, 1, 4, 5, 6, 255, "24-bit top-right");
    ExpectBytes(x, 3, 12, 13, 14, 255, "24-bit bottom-right");

    const BYTE idx[] = {0, 1, 9, 2, 3};
    x.srcPalette = kPalette;
    x.src = idx;
    x.srcRowOffset = 3;
    KwXchg8_ReadBlock2x2_Pal8(&x);
    ExpectBytes(x, 1, 10, 20, 30, 255, "palette top-right");
    ExpectBytes(x, 2, 40, 50, 60, 255, "palette bottom-left");
    ExpectBytes(x, 3, 255, 255, 255, 255, "palette bottom-right");
}

struct AreaCase {
    const char *what;
    int fracX, fracY, width, height;
    // Blue, green, red, alpha. The area reader is expected to leave alpha at 0, unlike the other
    // 24-bit readers, which give 255.
    BYTE expect[4];
};

TEST(PixelFast8, AreaAverageOfWholePixels)
{
    // 3 x 3 pixels, row offset 3 pixels.
    const BYTE img[27] = {10, 20, 30, 20, 30, 40, 100, 100, 100, 30, 40, 50, 40, 50, 61, 100, 100, 100,
                          200, 200, 200, 200, 200, 200, 200, 200, 200};
    // In 'partial pixels drop out' the columns run from 0.5 to 3.0 and the rows from 0.25 to 3.0,
    // so only columns 1 and 2 of rows 1 and 2 are whole. Blue is (40 + 100 + 200 + 200) / 4 = 135,
    // and green 550 / 4 is cut from 137.5 to 137. An area without a whole pixel, or with a size of
    // zero or less, gives all zeros.
    const AreaCase cases[] = {
        {"two by two", 0, 0, 0x8000, 0x8000, {25, 35, 45, 0}},
        {"no whole column", 0x2000, 0, 0x4000, 0x8000, {0, 0, 0, 0}},
        {"no whole row", 0, 0x2000, 0x8000, 0x4000, {0, 0, 0, 0}},
        {"partial pixels drop out", 0x2000, 0x1000, 0xA000, 0xB000, {135, 137, 140, 0}},
        {"one pixel", 0x4000, 0x4000, 0x4000, 0x4000, {40, 50, 61, 0}},
        {"empty", 0, 0, 0, 0, {0, 0, 0, 0}},
        {"negative extent", 0x8000, 0x8000, -0x4000, -0x4000, {0, 0, 0, 0}},
    };
    for (const AreaCase &c : cases) {
        tKWXCHGFUNCS x = Blank();
        memset(&x.pixel[0].c8, 0x77, 4);
        x.src = img;
        // This reader takes the row offset in pixels, 3 here for rows of 9 bytes, whereas the
        // interpolating and block readers take it in bytes.
        x.srcRowOffset = 3;
        x.fracX = c.fracX;
        x.fracY = c.fracY;
        x.areaWidth = c.width;
        x.areaHeight = c.height;
        KwXchg8_ReadArea_Rgb24(&x);
        ExpectBytes(x, 0, c.expect[0], c.expect[1], c.expect[2], c.expect[3], c.what);
        EXPECT_EQ(img, x.src) << c.what;
    }
}

TEST(PixelFast8, RunsOfFourEqualFourSingleCalls)
{
    BYTE src[16 * 5];
    for (size_t i = 0; i < sizeof src; ++i)
        src[i] = (BYTE)(i * 37 + 11);
    const std::vector<BYTE> map = InverseMap();
    RGBQUAD pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 3), (BYTE)i};
    for (const Layout &l : kLayouts) {
        for (int start = 0; start < 3; ++start) {
            tKWXCHGFUNCS one = Blank(), four = Blank();
            one.srcPalette = four.srcPalette = pal;
            one.inverseMap = four.inverseMap = map.data();
            one.src = four.src = src + start * l.bytes;
            tKWXCHGPIXEL singles[4];
            for (int i = 0; i < 4; ++i) {
                l.read(&one);
                // Each single read overwrites slot 0, so the pixel is saved before the next call.
                singles[i] = one.pixel[0];
            }
            l.read4(&four);
            EXPECT_EQ(one.src, four.src) << l.name << ": steps four pixels";
            EXPECT_EQ(src + (start + 4) * l.bytes, four.src) << l.name;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(0, memcmp(&singles[i].c8, &four.pixel[i].c8, 4)) << l.name << " read " << i;

            BYTE a[20], b[20];
            memset(a, 0xEE, sizeof a);
            memset(b, 0xEE, sizeof b);
            one.dst = a;
            four.dst = b;
            for (int i = 0; i < 4; ++i) {
                one.pixel[0] = four.pixel[i];
                l.write(&one);
            }
            l.write4(&four);
            EXPECT_EQ(0, memcmp(a, b, sizeof a)) << l.name << " write";
            EXPECT_EQ(b + 4 * l.bytes, four.dst) << l.name;
            EXPECT_EQ(0xEE, b[4 * l.bytes]) << l.name << ": nothing past the run";
        }
    }
}

// The fast readers give the general path's values in bytes: the plain readers exactly, and the
// interpolating ones as the general path's exact (x 257) interpolation, divided back.
TEST(PixelFast8, AgreesWithTheGeneralPath)
{
    BYTE img[2 * 8 * 4];
    for (size_t i = 0; i < sizeof img; ++i)
        img[i] = (BYTE)(i * 53 + 7);
    RGBQUAD pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] = {(BYTE)(i * 5), (BYTE)(i * 11), (BYTE)(255 - i), 0};
    const struct {
        KWXCHGPROC plain, bilinear, vertical;
    } general[3] = {
        {KwXchg_ReadPixel_Pal8, KwXchg_ReadPixelBilinear_Pal8, KwXchg_ReadPixelVertical_Pal8},
        {KwXchg_ReadPixel_Rgb24, KwXchg_ReadPixelBilinear_Rgb24, KwXchg_ReadPixelVertical_Rgb24},
        {KwXchg_ReadPixel_Rgb32, KwXchg_ReadPixelBilinear_Rgb32, KwXchg_ReadPixelVertical_Rgb32},
    };
    const int fracs[][2] = {{0, 0}, {1, 1}, {0x2000, 0x2000}, {0x1234, 0x3FFF}, {0x3FFF, 7}, {0, 0x2345}};
    for (int k = 0; k < 3; ++k) {
        const Layout &l = kLayouts[k];
        // Dividing by the factor used for widening brings the value back: 100 * 256 / 256 is 100,
        // but 100 * 256 / 257 would be 99. Alpha of 65535 gives 255 with either divisor.
        const unsigned div = l.type == 24 ? 256 : 257;   // palette entries widen x 256 on the general path
        for (int at = 0; at < 4; ++at) {
            for (const auto &f : fracs) {
                tKWXCHGFUNCS g = Blank(), e = Blank();
                g.srcPalette = e.srcPalette = pal;
                g.src = e.src = img + at * l.bytes;
                g.srcRowOffset = e.srcRowOffset = 8 * 4;
                g.fracX = e.fracX = f[0];
                g.fracY = e.fracY = f[1];
                general[k].plain(&g);
                l.read(&e);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(g.pixel[0].w[c] >> 8, (&e.pixel[0].c8.blue)[c]) << l.name << " plain " << c;
                // The plain reads have moved src on by a pixel. The bilinear readers do not, so
                // the vertical calls below need no reset.
                g.src = e.src = img + at * l.bytes;
                general[k].bilinear(&g);
                l.bilinear(&e);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(g.pixel[0].w[c] / div, (&e.pixel[0].c8.blue)[c])
                        << l.name << " bilinear " << c << " at " << f[0] << "," << f[1];
                general[k].vertical(&g);
                l.vertical(&e);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(g.pixel[0].w[c] / div, (&e.pixel[0].c8.blue)[c]) << l.name << " vertical " << c;
            }
        }
    }
}

// A page followed by an inaccessible one: the readers touch only the pixels whose weight is not
// zero, the runs read and write exactly four pixels, and the area reader stays inside its area.
class GuardPage : public ::testing::Test {
protected:
    // Locks the second of two pages, so that an access even one byte past the first raises a fault
    // instead of passing unseen.
    void SetUp() override
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page = si.dwPageSize;
        mem = (BYTE *)VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        ASSERT_NE(nullptr, mem);
        memset(mem, 0x40, page);
        DWORD old;
        ASSERT_TRUE(VirtualProtect(mem + page, page, PAGE_NOACCESS, &old));
    }
    // Also runs after a SetUp that stopped at an assertion, so mem may still be null. MEM_RELEASE
    // requires a size of 0 and frees both pages.
    void TearDown() override
    {
        if (mem)
            VirtualFree(mem, 0, MEM_RELEASE);
    }
    BYTE *End() const { return mem + page; }
    BYTE *mem = nullptr;
    DWORD page = 0;
};

TEST_F(GuardPage, ReadersStopAtTheLastPixel)
{
    const RGBQUAD pal[256] = {};
    const std::vector<BYTE> map = InverseMap();
    for (const Layout &l : kLayouts) {
        tKWXCHGFUNCS x = Blank();
        x.srcPalette = pal;
        x.inverseMap = map.data();
        // The last pixel, with the row below it past the end.
        x.src = End() - l.bytes;
        x.srcRowOffset = 64;
        // Both fractions are still zero from Blank, so the right and lower neighbours carry no
        // weight. These calls come before the plain read because that one moves src to the page
        // end.
        l.bilinear(&x);
        l.vertical(&x);
        l.read(&x);
        EXPECT_EQ(End(), x.src) << l.name;
        // The last run of four, read and written.
        x.src = End() - 4 * l.bytes;
        l.read4(&x);
        EXPECT_EQ(End(), x.src) << l.name;
        x.dst = End() - 4 * l.bytes;
        l.write4(&x);
        EXPECT_EQ(End(), x.dst) << l.name;
        x.dst = End() - l.bytes;
        // The area check below needs 0x40 here. The 8-bit round leaves four zero bytes at the page
        // end; the 24-bit and 32-bit rounds then store slot 0, still 0x40 in each stored channel,
        // over the last pixel, so the filling is complete again after the loop.
        l.write(&x);
        // The last 2x2 block: the bottom row ends at the page end.
        x.src = End() - 2 * l.bytes - 64;
        l.block(&x);
    }
    // An area whose last whole pixel is the last one of the page; the partial pixels past it are not read.
    tKWXCHGFUNCS x = Blank();
    x.src = End() - 3 * 4;
    x.srcRowOffset = 2;
    x.fracX = 0x4000 * 2;
    x.fracY = 0;
    // The area runs from column 2 to just short of column 5. Columns 2 and 3 are whole; column 4
    // would start at the page end, four 24-bit pixels after src, and is only partly covered.
    x.areaWidth = 0x4000 * 2 + 0x3FFF;
    x.areaHeight = 0x4000;
    KwXchg8_ReadArea_Rgb24(&x);
    ExpectBytes(x, 0, 0x40, 0x40, 0x40, 0, "area at the end");
}

} // namespace

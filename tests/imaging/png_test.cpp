// PNG reading and writing: pixel types by colour type and depth, transparency, gamma of colour tables,
// interlaced files, memory, file and resource sources, round trips and bad input.
#include "imaging/imaging_internal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <math.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

// ---- A small PNG encoder of the test's own, so that the decoder is not checked against itself.

void PutBE(Bytes &b, DWORD v)
{
    // The top byte goes out first, since PNG stores its integers big-endian: 13 becomes 00 00 00
    // 0D.
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((BYTE)(v >> s));
}

// The length field counts the data alone, while the CRC covers the four kind letters and the data.
// An empty chunk such as IEND is therefore 12 bytes long, which the bad-input tests rely on when
// they count back from the end of a file. kind must have at least four characters.
void AddChunk(Bytes &png, const char *kind, const Bytes &data)
{
    PutBE(png, (DWORD)data.size());
    Bytes body(kind, kind + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBE(png, (DWORD)crc32(0, body.data(), (uInt)body.size()));
}

// Grey (0) and palette (3) share the default of one channel. The others are RGB, grey with alpha,
// and RGB with alpha.
int Channels(int colourType)
{
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// sample(x, y, channel) gives the file's samples; extra chunks go between IHDR and IDAT.
struct PngSpec {
    int width, height, depth, colourType;
    bool interlace;
    // An interlaced file asks for its pixels pass by pass instead of row by row, so the result
    // should depend on the coordinates alone. Depths below 8 keep just the low bits of the value,
    // and depth 8 keeps the low byte.
    std::function<unsigned(int, int, int)> sample;
    // Written in the order given. The format wants gAMA before PLTE and PLTE before tRNS, so
    // callers push them in that order.
    std::vector<std::pair<std::string, Bytes>> extra;
};

// Filter type 0 rows of the pixels (x0 + i * dx, y0 + j * dy) that lie in the picture.
void AddRows(Bytes &raw, const PngSpec &s, int x0, int y0, int dx, int dy)
{
    const int ch = Channels(s.colourType);
    for (int y = y0; y < s.height; y += dy) {
        // A pass without columns adds nothing, not even filter bytes. With a width of 3 the second
        // Adam7 pass starts at column 4 and vanishes from the stream. A pass that starts below the
        // picture ends up the same way because the loop never runs.
        if (x0 >= s.width)
            return;
        // Every row of every pass starts with its own filter byte, and 0 means the samples follow
        // unchanged.
        raw.push_back(0);
        int acc = 0, bits = 0;
        for (int x = x0; x < s.width; x += dx) {
            for (int c = 0; c < ch; ++c) {
                const unsigned v = s.sample(x, y, c);
                if (s.depth == 16) {
                    raw.push_back((BYTE)(v >> 8));
                    raw.push_back((BYTE)v);
                } else if (s.depth == 8) {
                    raw.push_back((BYTE)v);
                } else {
                    // Small samples are packed from the high bits down. At depth 2 the samples 0,
                    // 1, 2, 3 build 00 01 10 11, which is 0x1B. The mask keeps a value that is too
                    // large from spilling into its neighbours.
                    acc = (acc << s.depth) | (int)(v & ((1u << s.depth) - 1));
                    bits += s.depth;
                    // Depths 1, 2 and 4 divide 8, so bits reaches exactly 8 and no sample
                    // straddles two bytes.
                    if (bits == 8) {
                        raw.push_back((BYTE)acc);
                        acc = bits = 0;
                    }
                }
            }
        }
        // A row ends on a byte boundary, so the leftover bits move to the top and zeros fill the
        // rest. Two 2-bit samples 0, 1 leave acc = 1 and bits = 4, giving 0x10.
        if (bits)
            raw.push_back((BYTE)(acc << (8 - bits)));
    }
}

// The layout is fixed, and tests patch it by offset: the signature is at 0, the IHDR length at 8,
// its kind at 12, width at 16, height at 20, depth at 24, colour type at 25, interlace flag at 28
// and CRC at 29. The next chunk starts at 33, which is IDAT when there are no extra chunks.
Bytes MakePng(const PngSpec &s)
{
    static const BYTE kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes png(kSig, kSig + 8);
    Bytes ihdr;
    PutBE(ihdr, (DWORD)s.width);
    PutBE(ihdr, (DWORD)s.height);
    ihdr.push_back((BYTE)s.depth);
    ihdr.push_back((BYTE)s.colourType);
    // These two zeros are the compression and filter methods, for which PNG defines no other
    // value.
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(s.interlace ? 1 : 0);
    AddChunk(png, "IHDR", ihdr);
    for (const auto &e : s.extra)
        AddChunk(png, e.first.c_str(), e.second);
    Bytes raw;
    if (s.interlace) {
        // The seven Adam7 passes, each as first column, first row, column step and row step, in
        // the order AddRows takes them. Together they visit each pixel once.
        static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto &p : kPass)
            AddRows(raw, s, p[0], p[1], p[2], p[3]);
    } else {
        AddRows(raw, s, 0, 0, 1, 1);
    }
    // cb goes in as the worst-case size and comes back as the real one, so the buffer is cut down
    // to it before it becomes chunk data.
    uLongf cb = compressBound((uLong)raw.size());
    Bytes z(cb);
    // An EXPECT is needed here because ASSERT macros return without a value and do not compile in
    // a function that returns Bytes.
    EXPECT_EQ(Z_OK, compress2(z.data(), &cb, raw.data(), (uLong)raw.size(), 9));
    z.resize(cb);
    AddChunk(png, "IDAT", z);
    AddChunk(png, "IEND", Bytes());
    return png;
}

// Recomputes the CRC of the chunk whose length field starts at pos.
void FixCrc(Bytes &png, size_t pos)
{
    // The length is read back from the chunk itself, so it must still be right when this is
    // called. For IHDR at pos 8 it is 13, the CRC runs over 17 bytes from offset 12, and the
    // result is stored at 29.
    const DWORD len = (DWORD)png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
    const DWORD crc = (DWORD)crc32(0, png.data() + pos + 4, (uInt)(len + 4));
    for (int i = 0; i < 4; ++i)
        png[pos + 8 + len + i] = (BYTE)(crc >> (24 - 8 * i));
}

Bytes Plte(std::initializer_list<BYTE> rgb) { return Bytes(rgb); }
// Used for tRNS of grey and RGB files, which holds 16-bit samples whatever the depth of the
// picture.
Bytes Be16s(std::initializer_list<unsigned> v)
{
    Bytes b;
    for (unsigned x : v) {
        b.push_back((BYTE)(x >> 8));
        b.push_back((BYTE)x);
    }
    return b;
}
// gAMA stores the exponent times 100000, so 45455 stands for about 1/2.2.
Bytes Gamma(DWORD g)
{
    Bytes b;
    PutBE(b, g);
    return b;
}

// ---- Decoded pictures

struct Dib {
    // Owned: the destructor releases it. A test that puts a dummy pointer here has to set it back
    // to null before the object goes out of scope.
    BITMAPINFOHEADER *p = nullptr;
    Dib() = default;
    // A copy would hold the same pointer and free the picture twice.
    Dib(const Dib &) = delete;
    Dib &operator=(const Dib &) = delete;
    ~Dib() { KwDibFree(p, 0); }
    // Bytes per row including any padding, taken from the image size. It needs a positive
    // biHeight, so it does not suit a top-down header.
    int Stride() const { return (int)(p->biSizeImage / p->biHeight); }
    // Row y counted from the top of the picture.
    const BYTE *Row(int y) const { return KwDibGetBitsPtr(p) + (size_t)(p->biHeight - 1 - y) * Stride(); }
    const WORD *Row16(int y) const { return reinterpret_cast<const WORD *>(Row(y)); }
    // The colour table follows the header directly, and biSize gives the header's length.
    const RGBQUAD *Table() const { return reinterpret_cast<const RGBQUAD *>((const BYTE *)p + p->biSize); }
};

// The pointer in out is overwritten without freeing what it held, so each decode should get a
// fresh Dib.
HRESULT Decode(const Bytes &png, Dib &out)
{
    return KwDibFromPng(&out.p, png.data(), (long)png.size());
}

// The arguments follow the byte order in memory, blue first. px must point at four readable bytes,
// so this does not fit 24-bit rows.
void ExpectBgra(const BYTE *px, int b, int g, int r, int a, const std::string &what)
{
    EXPECT_EQ(b, px[0]) << what << " blue";
    EXPECT_EQ(g, px[1]) << what << " green";
    EXPECT_EQ(r, px[2]) << what << " red";
    EXPECT_EQ(a, px[3]) << what << " alpha";
}

// ---- Pixel types by colour type, depth and transparency

TEST(PngRead, PixelTypeFollowsColourTypeDepthAndTransparency)
{
    struct Case {
        int colourType, depth;
        bool tRNS;
        // Given as plain numbers, so a change to the value of a pixel type constant makes this
        // test fail.
        int type;
    } const cases[] = {
        {0, 1, false, 17}, {0, 2, false, 18}, {0, 4, false, 19}, {0, 8, false, 20}, {0, 16, false, 21},
        {0, 1, true, 29},  {0, 4, true, 29},  {0, 8, true, 29},  {0, 16, true, 31},
        {2, 8, false, 27}, {2, 8, true, 29},  {2, 16, false, 31}, {2, 16, true, 31},
        {3, 1, false, 24}, {3, 2, false, 23}, {3, 4, false, 23}, {3, 8, false, 24},
        {3, 1, true, 29},  {3, 2, true, 29},  {3, 4, true, 29},  {3, 8, true, 29},
        {4, 8, false, 29}, {4, 16, false, 31}, {6, 8, false, 29}, {6, 16, false, 31},
    };
    for (const Case &c : cases) {
        for (bool interlace : {false, true}) {
            // The samples are 0 or 1, which fits every depth and stays inside the two-entry
            // palette below. At 3 by 2 pixels several Adam7 passes are empty, so the interlaced
            // runs cover that case too.
            PngSpec s{3, 2, c.depth, c.colourType, interlace, [](int x, int, int) { return (unsigned)x & 1; }, {}};
            if (c.colourType == 3)
                s.extra.push_back({"PLTE", Plte({1, 2, 3, 4, 5, 6})});
            // The chunk's contents depend on the colour type: alpha bytes by palette index for 3,
            // one 16-bit grey level for 0, and three 16-bit samples for RGB.
            if (c.tRNS)
                s.extra.push_back({"tRNS", c.colourType == 3 ? Bytes{0} : c.colourType == 0 ? Be16s({0})
                                                                                              : Be16s({0, 0, 0})});
            Dib d;
            const std::string what = std::to_string(c.colourType) + "/" + std::to_string(c.depth) +
                                     (c.tRNS ? " tRNS" : "") + (interlace ? " interlaced" : "");
            ASSERT_EQ(S_OK, Decode(MakePng(s), d)) << what;
            EXPECT_EQ(c.type, KwGetPixelType(d.p)) << what;
            EXPECT_EQ(3, d.p->biWidth) << what;
            EXPECT_EQ(2, d.p->biHeight) << what;
        }
    }
}

TEST(PngRead, OnePixelPaletteBecomesOneIndexPerByte)
{
    // Index 1 appears where x + y is divisible by 3. Eleven 1-bit pixels fill one file byte and
    // three bits of the next, so unpacking has to cope with a part-filled last byte.
    PngSpec s{11, 2, 1, 3, false, [](int x, int y, int) { return (unsigned)((x + y) % 3 == 0); },
              {{"PLTE", Plte({10, 20, 30, 200, 150, 100})}}};
    for (bool interlace : {false, true}) {
        s.interlace = interlace;
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(s), d));
        ASSERT_EQ(KWPIXEL_PAL8, KwGetPixelType(d.p));
        EXPECT_EQ(256u, d.p->biClrUsed);   // the full table of the picture's depth
        const RGBQUAD *t = d.Table();
        // PLTE lists red, green, blue, while RGBQUAD starts with blue, so the file's 10, 20, 30
        // must show up reversed.
        EXPECT_EQ(30, t[0].rgbBlue);
        EXPECT_EQ(20, t[0].rgbGreen);
        EXPECT_EQ(10, t[0].rgbRed);
        EXPECT_EQ(255, t[0].rgbReserved);
        EXPECT_EQ(100, t[1].rgbBlue);
        EXPECT_EQ(200, t[1].rgbRed);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 11; ++x)
                EXPECT_EQ((x + y) % 3 == 0 ? 1 : 0, d.Row(y)[x]) << x << "," << y;
    }
}

TEST(PngRead, LowDepthPalettesBecomeFourBitPixels)
{
    // Odd widths leave a half-used last byte; the 2-bit rows are rewritten in place.
    for (int depth : {2, 4}) {
        for (bool interlace : {false, true}) {
            // At 7 by 9 all seven Adam7 passes hold pixels. The indices stay within 0 to 3, so the
            // same pattern works at both depths.
            PngSpec s{7, 9, depth, 3, interlace, [](int x, int y, int) { return (unsigned)(x + 2 * y) % 4; },
                      {{"PLTE", Plte({0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})}}};
            Dib d;
            ASSERT_EQ(S_OK, Decode(MakePng(s), d));
            ASSERT_EQ(KWPIXEL_PAL4, KwGetPixelType(d.p));
            EXPECT_EQ(16u, d.p->biClrUsed);
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 7; ++x) {
                    // Two pixels share a byte, with the even column in the high half. Column 3 is
                    // the low half of byte 1, for example.
                    const BYTE b = d.Row(y)[x / 2];
                    EXPECT_EQ((x + 2 * y) % 4, x % 2 ? (b & 15) : (b >> 4))
                        << "depth " << depth << " " << x << "," << y << (interlace ? " interlaced" : "");
                }
            }
        }
    }
}

TEST(PngRead, EightBitPaletteKeepsIndicesAndTransparentPaletteExpands)
{
    PngSpec s{4, 1, 8, 3, false, [](int x, int, int) { return (unsigned)x % 3; },
              {{"PLTE", Plte({255, 0, 0, 0, 255, 0, 0, 0, 255})}}};
    {
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(s), d));
        ASSERT_EQ(KWPIXEL_PAL8, KwGetPixelType(d.p));
        EXPECT_EQ(256u, d.p->biClrUsed);
        EXPECT_EQ(0, memcmp(d.Row(0), "\0\1\2\0", 4));
    }
    s.extra.push_back({"tRNS", Bytes{0, 77}});   // entry 2 has no alpha: opaque
    Dib d;
    ASSERT_EQ(S_OK, Decode(MakePng(s), d));
    ASSERT_EQ(KWPIXEL_RGBA32, KwGetPixelType(d.p));
    // Alpha 0 does not wipe the colour: the fully transparent entry keeps its red of 255.
    ExpectBgra(d.Row(0), 0, 0, 255, 0, "entry 0");
    ExpectBgra(d.Row(0) + 4, 0, 255, 0, 77, "entry 1");
    ExpectBgra(d.Row(0) + 8, 255, 0, 0, 255, "entry 2");
}

TEST(PngRead, GreyKeepsFileBitsOrGainsAlphaFromTransparency)
{
    PngSpec s{6, 2, 2, 0, false, [](int x, int y, int) { return (unsigned)(x + y) % 4; }, {}};
    {
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(s), d));
        ASSERT_EQ(KWPIXEL_GRAY2, KwGetPixelType(d.p));
        // Four pixels a byte, first pixel in the high bits, as in the file.
        EXPECT_EQ(0x1B, d.Row(0)[0]);   // 0 1 2 3
        // Six 2-bit pixels take 12 bits, so the low half of the second byte carries no pixel and
        // is masked out.
        EXPECT_EQ(0x10, d.Row(0)[1] & 0xF0);   // 0 1
        EXPECT_EQ(0x6C, d.Row(1)[0]);   // 1 2 3 0
    }
    // The transparent level is given in the file's own 2-bit scale. It has to be matched against
    // level 2, not against the widened value 170.
    s.extra.push_back({"tRNS", Be16s({2})});
    Dib d;
    ASSERT_EQ(S_OK, Decode(MakePng(s), d));
    ASSERT_EQ(KWPIXEL_RGBA32, KwGetPixelType(d.p));
    for (int x = 0; x < 6; ++x) {
        // Multiplying by 0x55 spreads two bits over the full byte range: 0, 85, 170, 255.
        const int level = x % 4, v = level * 0x55;
        ExpectBgra(d.Row(0) + 4 * x, v, v, v, level == 2 ? 0 : 255, "grey " + std::to_string(x));
    }
}

TEST(PngRead, RgbTransparentColourGetsAlphaZero)
{
    // One exact match and two near misses. The reversed pixel would turn transparent if red and
    // blue were swapped before the comparison, and the last pixel differs by 1 in blue alone.
    const BYTE px[3][3] = {{10, 20, 30}, {30, 20, 10}, {10, 20, 31}};
    PngSpec s{3, 1, 8, 2, false, [&](int x, int, int c) { return (unsigned)px[x][c]; },
              {{"tRNS", Be16s({10, 20, 30})}}};
    for (bool interlace : {false, true}) {
        s.interlace = interlace;
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(s), d));
        ASSERT_EQ(KWPIXEL_RGBA32, KwGetPixelType(d.p));
        ExpectBgra(d.Row(0), 30, 20, 10, 0, "transparent colour");
        ExpectBgra(d.Row(0) + 4, 10, 20, 30, 255, "reversed");
        ExpectBgra(d.Row(0) + 8, 31, 20, 10, 255, "one off");
    }
    // Without tRNS the same pixels must come out as 24-bit, with no alpha byte.
    s.extra.clear();
    s.interlace = false;
    Dib d;
    ASSERT_EQ(S_OK, Decode(MakePng(s), d));
    ASSERT_EQ(KWPIXEL_RGB24, KwGetPixelType(d.p));
    EXPECT_EQ(0, memcmp(d.Row(0), "\x1e\x14\x0a\x0a\x14\x1e\x1f\x14\x0a", 9));
}

TEST(PngRead, SixteenBitSamplesAreLittleEndianBlueGreenRedAlpha)
{
    // Most of these values have two different bytes, so a missing byte swap shows up: 0x1234 would
    // read as 0x3412.
    const unsigned rgb[2][3] = {{0x1234, 0xABCD, 0x0102}, {0xFFFF, 0x8000, 0x0001}};
    PngSpec s{2, 1, 16, 2, false, [&](int x, int, int c) { return rgb[x][c]; }, {}};
    {
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(s), d));
        ASSERT_EQ(KWPIXEL_RGBA64, KwGetPixelType(d.p));
        const WORD *w = d.Row16(0);
        const WORD expect[8] = {0x0102, 0xABCD, 0x1234, 0xFFFF, 0x0001, 0x8000, 0xFFFF, 0xFFFF};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(expect[i], w[i]) << "no tRNS " << i;
    }
    // This names the second pixel, so just its alpha may drop to 0. Its red, w[6], must stay at
    // 0xFFFF.
    s.extra.push_back({"tRNS", Be16s({0xFFFF, 0x8000, 0x0001})});
    {
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(s), d));
        const WORD *w = d.Row16(0);
        EXPECT_EQ(0xFFFF, w[3]);
        EXPECT_EQ(0, w[7]);
        EXPECT_EQ(0xFFFF, w[6]);
    }
    // Grey: plain 16-bit samples, or three equal channels with alpha from tRNS.
    PngSpec g{2, 1, 16, 0, false, [](int x, int, int) { return x ? 0x4321u : 0x00FFu; }, {}};
    {
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(g), d));
        ASSERT_EQ(KWPIXEL_GRAY16, KwGetPixelType(d.p));
        EXPECT_EQ(0x00FF, d.Row16(0)[0]);
        EXPECT_EQ(0x4321, d.Row16(0)[1]);
    }
    g.extra.push_back({"tRNS", Be16s({0x4321})});
    Dib d;
    ASSERT_EQ(S_OK, Decode(MakePng(g), d));
    ASSERT_EQ(KWPIXEL_RGBA64, KwGetPixelType(d.p));
    // Each grey sample is copied to blue, green and red. The second pixel equals the tRNS level
    // and so gets alpha 0, while the first gets full alpha.
    const WORD expect[8] = {0x00FF, 0x00FF, 0x00FF, 0xFFFF, 0x4321, 0x4321, 0x4321, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expect[i], d.Row16(0)[i]) << "grey tRNS " << i;
}

TEST(PngRead, AlphaImagesKeepAlpha)
{
    struct Case {
        int colourType, depth;
        unsigned s[4];
        WORD expect[4];   // blue, green, red, alpha
    } const cases[] = {
        {4, 8, {90, 40}, {90, 90, 90, 40}},
        {4, 16, {0x1234, 0x8001}, {0x1234, 0x1234, 0x1234, 0x8001}},
        {6, 8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {6, 16, {0x0102, 0x0304, 0x0506, 0x0708}, {0x0506, 0x0304, 0x0102, 0x0708}},
    };
    for (const Case &c : cases) {
        for (bool interlace : {false, true}) {
            // Everything is zero except the bottom right pixel. Its column and row are both 8, so
            // in an interlaced file it arrives in the first pass, as the second pixel of that
            // pass's second row.
            PngSpec s{9, 9, c.depth, c.colourType, interlace,
                      [&](int x, int y, int ch) { return x == 8 && y == 8 ? c.s[ch] : 0u; }, {}};
            Dib d;
            ASSERT_EQ(S_OK, Decode(MakePng(s), d));
            for (int i = 0; i < 4; ++i) {
                // Pixel 8 starts at element 8 * 4, counted in words for 16-bit samples and in
                // bytes for 8-bit ones.
                const unsigned got = c.depth == 16 ? d.Row16(8)[8 * 4 + i] : d.Row(8)[8 * 4 + i];
                EXPECT_EQ(c.expect[i], got) << c.colourType << "/" << c.depth << " " << i;
                const unsigned first = c.depth == 16 ? d.Row16(0)[i] : d.Row(0)[i];
                EXPECT_EQ(0u, first);
            }
        }
    }
}

TEST(PngRead, InterlacedAndPlainFilesDecodeAlike)
{
    struct Case {
        int colourType, depth;
    } const cases[] = {{0, 1}, {0, 4}, {0, 8}, {2, 8}, {2, 16}, {3, 2}, {3, 8}, {6, 8}, {4, 16}};
    for (const Case &c : cases) {
        // The pattern mixes column, row and channel, so a pixel put in the wrong place is likely
        // to show. Values stay below 2 to the power of the depth, capped at 256, so 16-bit samples
        // have a zero high byte.
        PngSpec s{13, 11, c.depth, c.colourType, false,
                  [&](int x, int y, int ch) { return (unsigned)(x * 7 + y * 13 + ch * 5) % (1u << (c.depth > 8 ? 8 : c.depth)); },
                  {}};
        if (c.colourType == 3) {
            Bytes pal;
            for (int i = 0; i < 256; ++i)
                pal.insert(pal.end(), {(BYTE)i, (BYTE)(255 - i), (BYTE)(i * 3)});
            s.extra.push_back({"PLTE", pal});
        }
        Dib plain, inter;
        ASSERT_EQ(S_OK, Decode(MakePng(s), plain));
        s.interlace = true;
        ASSERT_EQ(S_OK, Decode(MakePng(s), inter));
        ASSERT_EQ(KwGetPixelType(plain.p), KwGetPixelType(inter.p));
        // Whole bytes, then the used bits of a last part-filled byte.
        const int bits = 13 * plain.p->biBitCount, full = bits / 8;
        const BYTE mask = (BYTE)(0xFF00 >> (bits % 8));
        for (int y = 0; y < 11; ++y) {
            const std::string what = std::to_string(c.colourType) + "/" + std::to_string(c.depth) + " row " +
                                     std::to_string(y);
            EXPECT_EQ(0, memcmp(plain.Row(y), inter.Row(y), full)) << what;
            if (mask) {
                EXPECT_EQ(plain.Row(y)[full] & mask, inter.Row(y)[full] & mask) << what;
            }
        }
    }
}

TEST(PngRead, PaletteGammaComesFromTheFileAlone)
{
    PngSpec s{1, 1, 8, 3, false, [](int, int, int) { return 0u; }, {}};
    // A file gamma of 0.5 means an exponent of 2: 255 * (128 / 255)^2 is about 64. A gamma of 0
    // stands for a file without a gAMA chunk, whose entries must stay as they are.
    struct Case {
        DWORD gamma;   // 100000 is 1.0
        BYTE expect;
    } const cases[] = {{100000, 128}, {50000, 64}, {0, 128}};
    for (const Case &c : cases) {
        s.extra.clear();
        if (c.gamma)
            s.extra.push_back({"gAMA", Gamma(c.gamma)});
        s.extra.push_back({"PLTE", Plte({128, 255, 0})});
        Dib d;
        ASSERT_EQ(S_OK, Decode(MakePng(s), d)) << c.gamma;
        EXPECT_EQ(c.expect, d.Table()[0].rgbRed) << c.gamma;
        // 0 and 255 are the fixed points of any such curve, so these two channels must not move
        // for any gamma.
        EXPECT_EQ(255, d.Table()[0].rgbGreen) << c.gamma;
        EXPECT_EQ(0, d.Table()[0].rgbBlue) << c.gamma;
    }
}

TEST(PngRead, RowsGetScreenGammaCorrection)
{
    // gAMA 1/2.2 against a 2.2 screen is no change; 1.0 against 2.2 lifts mid grey.
    PngSpec s{1, 1, 8, 0, false, [](int, int, int) { return 128u; }, {{"gAMA", Gamma(45455)}}};
    Dib same;
    ASSERT_EQ(S_OK, Decode(MakePng(s), same));
    EXPECT_NEAR(128, same.Row(0)[0], 1);
    s.extra = {{"gAMA", Gamma(100000)}};
    Dib lifted;
    ASSERT_EQ(S_OK, Decode(MakePng(s), lifted));
    // The expected level is about 186. The tolerance of 1 leaves room for rounding in the
    // decoder's gamma table.
    EXPECT_NEAR(255.0 * pow(128 / 255.0, 1 / 2.2), lifted.Row(0)[0], 1.0);
}

// ---- Bad input

Bytes SmallRgba()
{
    // No extra chunks, so IDAT starts at offset 33 and its zlib data at 41. The damage done in the
    // tests below depends on that.
    return MakePng({4, 4, 8, 6, false, [](int x, int y, int c) { return (unsigned)(x * 40 + y * 9 + c); }, {}});
}

TEST(PngRead, BadInputFailsWithNoPicture)
{
    const Bytes good = SmallRgba();
    Bytes badSig = good;
    badSig[1] = 'p';
    Bytes ihdrCrc = good;
    ihdrCrc[29] ^= 1;   // last byte of the IHDR CRC
    Bytes idatCrc = good;
    idatCrc[good.size() - 13] ^= 0x40;   // IDAT CRC, just before IEND's 12 bytes
    Bytes idatData = good;
    // Four bytes into the stream is past the two-byte zlib header, so the compressed data itself
    // is hit. With the CRC corrected the failure has to come from decompression, not from the
    // checksum.
    idatData[41 + 4] ^= 0xFF;   // inside the zlib stream, CRC made right again
    FixCrc(idatData, 33);
    Bytes badDepth = MakePng({2, 2, 8, 0, false, [](int, int, int) { return 0u; }, {}});
    badDepth[24] = 3;   // depth 3 of grey
    FixCrc(badDepth, 8);

    struct Case {
        const char *what;
        Bytes data;
        // KW_E_BADFORMAT is expected when the data does not begin with a whole PNG signature, and
        // E_FAIL when the signature is there but decoding fails later.
        HRESULT hr;
    } const cases[] = {
        {"wrong signature", badSig, KW_E_BADFORMAT},
        {"three signature bytes", Bytes(good.begin(), good.begin() + 3), KW_E_BADFORMAT},
        {"signature only", Bytes(good.begin(), good.begin() + 8), E_FAIL},
        {"cut in IHDR", Bytes(good.begin(), good.begin() + 20), E_FAIL},
        {"cut in IDAT", Bytes(good.begin(), good.begin() + 50), E_FAIL},
        {"cut before IEND", Bytes(good.begin(), good.end() - 12), E_FAIL},
        {"cut in IEND", Bytes(good.begin(), good.end() - 2), E_FAIL},
        {"IHDR CRC", ihdrCrc, E_FAIL},
        {"IDAT CRC", idatCrc, E_FAIL},
        {"damaged zlib data", idatData, E_FAIL},
        {"grey depth 3", badDepth, E_FAIL},
    };
    for (const Case &c : cases) {
        // A dummy non-null value shows that the call really clears the pointer on failure, where a
        // null start would pass even if it were left untouched.
        BITMAPINFOHEADER *out = (BITMAPINFOHEADER *)1;
        EXPECT_EQ(c.hr, KwDibFromPng(&out, c.data.data(), (long)c.data.size())) << c.what;
        EXPECT_EQ(nullptr, out) << c.what;
    }
    BITMAPINFOHEADER *out = (BITMAPINFOHEADER *)1;
    EXPECT_EQ(KW_E_BADFORMAT, KwDibFromPng(&out, nullptr, 0));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KW_E_BADFORMAT, KwDibFromPng(&out, good.data(), -5));
    EXPECT_EQ(E_POINTER, KwDibFromPng(nullptr, good.data(), (long)good.size()));
    // The uncut data still decodes.
    Dib d;
    EXPECT_EQ(S_OK, Decode(good, d));
}

TEST(PngRead, HugeDimensionsAreRefusedBeforeAnyRowIsRead)
{
    // A header that claims far more pixels than the data holds: refused by the size checks, not read into.
    struct Case {
        // Every case needs more than 4 GB of pixels: 100000 by 100000 at four bytes each is
        // 40,000,000,000 bytes, far beyond a 32-bit size. The third has a single row, so there the
        // row length alone is too big.
        DWORD width, height;
        int colourType, depth;
    } const cases[] = {{100000, 100000, 6, 8}, {1000000, 1000000, 0, 1}, {0x7FFFFFFF, 1, 6, 16}, {60000, 60000, 2, 16}};
    for (const Case &c : cases) {
        // A valid 1 by 1 file is built first and its header patched afterwards, since MakePng
        // itself would try to generate all the pixels.
        Bytes png = MakePng({1, 1, c.depth, c.colourType, false, [](int, int, int) { return 0u; }, {}});
        for (int i = 0; i < 4; ++i) {
            png[16 + i] = (BYTE)(c.width >> (24 - 8 * i));
            png[20 + i] = (BYTE)(c.height >> (24 - 8 * i));
        }
        FixCrc(png, 8);
        BITMAPINFOHEADER *out = (BITMAPINFOHEADER *)1;
        const HRESULT hr = KwDibFromPng(&out, png.data(), (long)png.size());
        // Any failure code will do, as the refusal may come from different size checks.
        EXPECT_TRUE(FAILED(hr)) << c.width << "x" << c.height;
        EXPECT_EQ(nullptr, out);
    }
}

// ---- Files

class PngFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WCHAR tmp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, tmp));
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir = std::wstring(tmp) + L"kwpng_test_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    void TearDown() override
    {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // This also skips the entries . and .., which carry the directory attribute.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((dir + L"\\" + fd.cFileName).c_str());
            } while (FindNextFileW(h, &fd));
            // The search has to be closed first, because an open search handle keeps the folder in
            // use. RemoveDirectoryW also needs it to be empty.
            FindClose(h);
        }
        RemoveDirectoryW(dir.c_str());
    }
    std::wstring Path(const wchar_t *name) const { return dir + L"\\" + name; }
    Bytes ReadAll(const std::wstring &path) const
    {
        Bytes b;
        FILE *f = _wfopen(path.c_str(), L"rb");
        // A file that cannot be opened yields an empty vector, so callers find out through their
        // own checks on the contents.
        if (!f)
            return b;
        BYTE buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            b.insert(b.end(), buf, buf + n);
        fclose(f);
        return b;
    }
    void WriteAll(const std::wstring &path, const Bytes &b) const
    {
        FILE *f = _wfopen(path.c_str(), L"wb");
        // A failed ASSERT leaves this helper but not the test that called it, which carries on
        // without the file.
        ASSERT_NE(nullptr, f);
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    }
    std::wstring dir;
};

// A 32-bit picture whose every pixel differs, alpha included.
void FillRgba(Dib &d, LONG w, LONG h)
{
    ASSERT_EQ(S_OK, KwDibAlloc(&d.p, KWPIXEL_RGBA32, w, h, nullptr, 0, 0));
    for (LONG y = 0; y < h; ++y) {
        BYTE *row = const_cast<BYTE *>(d.Row(y));
        for (LONG x = 0; x < w; ++x) {
            // Blue depends on the column and green on the row, so no two pixels match at the sizes
            // used here. Alpha starts at 0 in the top left corner and wraps past 255: in a 9 by 7
            // picture the last pixel has 14 * 25 = 350, stored as 94.
            row[4 * x + 0] = (BYTE)(x * 20 + 1);
            row[4 * x + 1] = (BYTE)(y * 30 + 2);
            row[4 * x + 2] = (BYTE)(x * y + 3);
            row[4 * x + 3] = (BYTE)((x + y) * 25);
        }
    }
}

TEST_F(PngFileTest, RoundTripKeepsEveryPixelAndAlpha)
{
    Dib src;
    FillRgba(src, 9, 7);
    for (int interlace : {0, 1}) {
        const std::wstring path = Path(interlace ? L"inter.png" : L"plain.png");
        const KWPNGFILEOPTIONS opt = {KWPIXEL_RGBA32, interlace};
        ASSERT_EQ(S_OK, KwSaveDiskPngDib(path.c_str(), src.p, nullptr, &opt));

        // The header: 8-bit RGBA, interlaced as asked.
        const Bytes file = ReadAll(path);
        // The signature and the whole IHDR chunk take 33 bytes, so the fixed offsets below can be
        // read.
        ASSERT_GT(file.size(), 33u);
        EXPECT_EQ(0, memcmp(file.data() + 12, "IHDR", 4));
        // Just the low bytes of width and height are compared, which is enough for sizes below
        // 256.
        EXPECT_EQ(9, file[19]);
        EXPECT_EQ(7, file[23]);
        EXPECT_EQ(8, file[24]);
        EXPECT_EQ(6, file[25]);
        EXPECT_EQ(interlace, file[28]);

        Dib back;
        ASSERT_EQ(S_OK, KwLoadDiskPngDibEx(path.c_str(), &back.p));
        ASSERT_EQ(KWPIXEL_RGBA32, KwGetPixelType(back.p));
        ASSERT_EQ(9, back.p->biWidth);
        ASSERT_EQ(7, back.p->biHeight);
        // 36 bytes are nine pixels of four bytes. Colours under alpha 0 must survive too, as in
        // the top left pixel.
        for (int y = 0; y < 7; ++y)
            EXPECT_EQ(0, memcmp(src.Row(y), back.Row(y), 36)) << "row " << y << " interlace " << interlace;

        Dib viaMemory;
        ASSERT_EQ(S_OK, KwDibFromPng(&viaMemory.p, file.data(), (long)file.size()));
        EXPECT_EQ(0, memcmp(KwDibGetBitsPtr(back.p), KwDibGetBitsPtr(viaMemory.p), back.p->biSizeImage));
    }
}

TEST_F(PngFileTest, FirstFileRowIsThePicturesTopRow)
{
    // Decode the written file's first row by hand: filter byte, then red, green, blue, alpha.
    Dib src;
    FillRgba(src, 3, 2);
    const std::wstring path = Path(L"top.png");
    ASSERT_EQ(S_OK, KwSaveDiskPngDib(path.c_str(), src.p, nullptr, nullptr));
    const Bytes file = ReadAll(path);
    Bytes idat;
    // A chunk takes 12 bytes plus its data, so the condition guarantees that its length and kind
    // can be read. The IDAT pieces are joined because an encoder may split one zlib stream over
    // several chunks.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const DWORD len = (DWORD)file[pos] << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
        if (memcmp(&file[pos + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), file.begin() + pos + 8, file.begin() + pos + 8 + len);
        pos += 12 + len;
    }
    // Two rows, each with a filter byte and three pixels of four bytes, 26 bytes in all. The
    // ASSERT on cb makes sure the stream held exactly that much.
    Bytes raw(2 * (1 + 12));
    uLongf cb = (uLongf)raw.size();
    ASSERT_EQ(Z_OK, uncompress(raw.data(), &cb, idat.data(), (uLong)idat.size()));
    ASSERT_EQ(raw.size(), cb);
    // Only filters none (0), sub (1) and Paeth (4) are allowed; undo them for the first row.
    const BYTE filter = raw[0];
    ASSERT_TRUE(filter == 0 || filter == 1 || filter == 4) << (int)filter;
    BYTE row[12];
    for (int i = 0; i < 12; ++i) {
        const BYTE left = i >= 4 ? row[i - 4] : 0;   // Paeth with no row above is sub
        // Sub stores the difference from the byte one pixel to the left, so that byte is added
        // back. The cast lets the sum wrap at 256, as the filter requires.
        row[i] = (BYTE)(raw[1 + i] + (filter ? left : 0));
    }
    for (int x = 0; x < 3; ++x) {
        const BYTE *s = src.Row(0) + 4 * x;
        EXPECT_EQ(s[2], row[4 * x + 0]);
        EXPECT_EQ(s[1], row[4 * x + 1]);
        EXPECT_EQ(s[0], row[4 * x + 2]);
        EXPECT_EQ(s[3], row[4 * x + 3]);
    }
}

TEST_F(PngFileTest, OtherSourceTypesAndOwnBitsAreWritten)
{
    // 24-bit source: opaque; a palette source through its table; bits from a separate buffer.
    Dib rgb;
    ASSERT_EQ(S_OK, KwDibAlloc(&rgb.p, KWPIXEL_RGB24, 2, 1, nullptr, 0, 1));
    BYTE *px = const_cast<BYTE *>(rgb.Row(0));
    const BYTE in[6] = {10, 20, 30, 40, 50, 60};
    memcpy(px, in, 6);
    const std::wstring path = Path(L"rgb.png");
    ASSERT_EQ(S_OK, KwSaveDiskPngDib(path.c_str(), rgb.p, nullptr, nullptr));
    Dib back;
    ASSERT_EQ(S_OK, KwLoadDiskPngDibEx(path.c_str(), &back.p));
    ExpectBgra(back.Row(0), 10, 20, 30, 255, "24-bit 0");
    ExpectBgra(back.Row(0) + 4, 40, 50, 60, 255, "24-bit 1");

    const RGBQUAD table[2] = {{1, 2, 3, 0}, {200, 100, 50, 0}};
    Dib pal;
    ASSERT_EQ(S_OK, KwDibAlloc(&pal.p, KWPIXEL_PAL8, 2, 1, table, 2, 1));
    // The picture is two pixels wide, and two more bytes pad the row to the four-byte boundary of
    // a DIB. The pixels pick entry 1 and then entry 0, the reverse of the table's order, so the
    // result shows that these bits were used.
    const BYTE idx[4] = {1, 0, 0, 0};
    ASSERT_EQ(S_OK, KwSaveDiskPngDib(path.c_str(), pal.p, idx, nullptr));
    Dib back2;
    ASSERT_EQ(S_OK, KwLoadDiskPngDibEx(path.c_str(), &back2.p));
    EXPECT_EQ(200, back2.Row(0)[0]);
    EXPECT_EQ(100, back2.Row(0)[1]);
    EXPECT_EQ(50, back2.Row(0)[2]);
    EXPECT_EQ(1, back2.Row(0)[4]);
    EXPECT_EQ(3, back2.Row(0)[6]);

    // A top-down header: the first row in memory is the top of the picture.
    Dib src;
    FillRgba(src, 3, 2);
    // This copies the header alone, without the pixels behind it, so the bits have to be passed
    // separately.
    BITMAPINFOHEADER topDown = *src.p;
    topDown.biHeight = -2;
    ASSERT_EQ(S_OK, KwSaveDiskPngDib(path.c_str(), &topDown, KwDibGetBitsPtr(src.p), nullptr));
    Dib back3;
    ASSERT_EQ(S_OK, KwLoadDiskPngDibEx(path.c_str(), &back3.p));
    // The memory of src begins with its bottom row, Row(1). Read through a top-down header that
    // row becomes the top one, so the saved picture comes back flipped.
    EXPECT_EQ(0, memcmp(back3.Row(0), src.Row(1), 12));
    EXPECT_EQ(0, memcmp(back3.Row(1), src.Row(0), 12));
}

TEST_F(PngFileTest, SaveErrors)
{
    Dib src;
    FillRgba(src, 2, 2);
    const std::wstring path = Path(L"refused.png");
    for (int type : {(int)KWPIXEL_RGB24, (int)KWPIXEL_RGBA64, (int)KWPIXEL_PAL8, 0}) {
        const KWPNGFILEOPTIONS opt = {type, 0};
        EXPECT_EQ(E_NOTIMPL, KwSaveDiskPngDib(path.c_str(), src.p, nullptr, &opt)) << type;
        // The type must be turned down before the file is created, so a refused save leaves
        // nothing on disk.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << "no file for type " << type;
    }
    EXPECT_EQ(E_INVALIDARG, KwSaveDiskPngDib(nullptr, src.p, nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, KwSaveDiskPngDib(path.c_str(), nullptr, nullptr, nullptr));
    EXPECT_EQ(KW_E_FILENOTCREATED,
              KwSaveDiskPngDib(Path(L"no such folder\\x.png").c_str(), src.p, nullptr, nullptr));
    // The 32-bit type without alpha is accepted as well, even with a source that has alpha.
    const KWPNGFILEOPTIONS rgb32 = {KWPIXEL_RGB32, 0};
    EXPECT_EQ(S_OK, KwSaveDiskPngDib(path.c_str(), src.p, nullptr, &rgb32));
}

TEST_F(PngFileTest, LoadErrors)
{
    const Bytes good = SmallRgba();
    WriteAll(Path(L"good.png"), good);
    WriteAll(Path(L"short.bin"), Bytes(good.begin(), good.begin() + 5));
    Bytes bad = good;
    bad[0] = 0;
    WriteAll(Path(L"badsig.png"), bad);
    // 60 bytes keep the signature, the header and the first 19 bytes of the zlib stream, so the
    // failure comes while the rows are being read.
    WriteAll(Path(L"cut.png"), Bytes(good.begin(), good.begin() + 60));
    WriteAll(Path(L"empty.png"), Bytes());

    struct Case {
        const wchar_t *name;
        HRESULT hr;
    } const cases[] = {{L"good.png", S_OK},          {L"missing.png", KW_E_FILENOTOPENED},
                       {L"short.bin", KW_E_BADFORMAT}, {L"badsig.png", KW_E_BADFORMAT},
                       {L"empty.png", KW_E_BADFORMAT}, {L"cut.png", E_FAIL}};
    for (const Case &c : cases) {
        Dib d;
        d.p = (BITMAPINFOHEADER *)1;
        // The third argument, 1, makes the name a file path. The resource tests pass 0 for the
        // same function to look the name up as a resource.
        const HRESULT hr = KwLoadPngDib(nullptr, Path(c.name).c_str(), 1, &d.p);
        EXPECT_EQ(c.hr, hr);
        if (hr != S_OK) {
            EXPECT_EQ(nullptr, d.p);
            // If the call left the dummy pointer in place, the check above has already reported
            // it, and the reset keeps the destructor from freeing address 1.
            d.p = nullptr;
        }
        Dib plain;
        plain.p = KwLoadDiskPngDib(Path(c.name).c_str());
        EXPECT_EQ(c.hr == S_OK, plain.p != nullptr);
    }
    BITMAPINFOHEADER *out = (BITMAPINFOHEADER *)1;
    EXPECT_EQ(E_INVALIDARG, KwLoadDiskPngDibEx(nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, KwLoadDiskPngDib(nullptr));
}

// ---- Resources of the test program

class PngResourceTest : public ::testing::Test {
protected:
    // The pictures are resources of the running test program, so its own module handle is opened.
    // If this fails, the test body is skipped.
    void SetUp() override { ASSERT_EQ(S_OK, KwLang_Open(&lang, GetModuleHandleW(nullptr), 0, 0)); }
    void TearDown() override { KwLang_Close(lang); }
    HKWLANG lang = nullptr;
};

TEST_F(PngResourceTest, NumericTypeFirstThenBinary)
{
    // KWPNGBOTH must give the 32-bit picture, which shows the order of the two lookups. An empty
    // resource counts as missing, whereas one that exists but holds no PNG gives KW_E_BADFORMAT.
    // Type 0 is what KwGetPixelType must return for the null picture after a failure.
    struct Case {
        const wchar_t *name;
        HRESULT hr;
        int type;   // 29 the 2x2 RGBA picture, 20 the 1x1 grey one
    } const cases[] = {{L"KWPNGTYPE32", S_OK, KWPIXEL_RGBA32}, {L"KWPNGBINARY", S_OK, KWPIXEL_GRAY8},
                       {L"KWPNGBOTH", S_OK, KWPIXEL_RGBA32},    {L"KWPNGMISSING", KW_E_RESOURCEMISSING, 0},
                       {L"KWPNGEMPTY", KW_E_RESOURCEMISSING, 0}, {L"KWPNGTEXT", KW_E_BADFORMAT, 0}};
    for (const Case &c : cases) {
        Dib d;
        EXPECT_EQ(c.hr, KwLoadResourcePngDibEx(lang, c.name, &d.p)) << c.name;
        EXPECT_EQ(c.type, KwGetPixelType(d.p));
        Dib plain;
        plain.p = KwLoadResourcePngDib(lang, c.name);
        EXPECT_EQ(c.hr == S_OK, plain.p != nullptr);
    }
    Dib d;
    ASSERT_EQ(S_OK, KwLoadPngDib(lang, L"KWPNGTYPE32", 0, &d.p));
    ExpectBgra(d.Row(0), 0, 0, 255, 255, "top left");
    ExpectBgra(d.Row(0) + 4, 0, 255, 0, 128, "top right");
    ExpectBgra(d.Row(1), 255, 0, 0, 255, "bottom left");
    ExpectBgra(d.Row(1) + 4, 255, 255, 255, 0, "bottom right");
    Dib grey;
    ASSERT_EQ(S_OK, KwLoadPngDib(lang, L"KWPNGBINARY", 0, &grey.p));
    EXPECT_EQ(77, grey.Row(0)[0]);

    BITMAPINFOHEADER *out = (BITMAPINFOHEADER *)1;
    // Without an open language handle a resource name reports a missing resource, while a null
    // name is an invalid argument.
    EXPECT_EQ(KW_E_RESOURCEMISSING, KwLoadPngDib(nullptr, L"KWPNGTYPE32", 0, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_INVALIDARG, KwLoadPngDib(lang, nullptr, 0, &out));
    EXPECT_EQ(E_POINTER, KwLoadPngDib(lang, L"KWPNGTYPE32", 0, nullptr));
}

} // namespace

namespace {

// Index 255 in a file whose palette has two entries.
Bytes ShortPalettePng()
{
    // The pixels are 0, 1 and 255. Eight-bit samples can hold any index, so the file is well
    // formed at the chunk level even though the last index has no palette entry.
    return MakePng({3, 1, 8, 3, false, [](int x, int, int) { return x == 2 ? 255u : (unsigned)x; },
                    {{"PLTE", Plte({255, 0, 0, 0, 255, 0})}}});
}

TEST(PngRead, IndicesPastAShortPaletteReadBlack)
{
    Dib d;
    ASSERT_EQ(S_OK, Decode(ShortPalettePng(), d));
    ASSERT_EQ(KWPIXEL_PAL8, KwGetPixelType(d.p));
    ASSERT_EQ(256u, d.p->biClrUsed);
    EXPECT_EQ(0, d.Table()[255].rgbRed);
    // The conversion to 32-bit is run at two quality settings, and both must find the same
    // colours, including black with full alpha for the index past the palette.
    for (DWORD quality : {0u, 3u}) {
        BITMAPINFOHEADER *out = nullptr;
        ASSERT_EQ(S_OK, KwDibAlloc(&out, KWPIXEL_RGB32, 3, 1, nullptr, 0, 1));
        ASSERT_EQ(S_OK, KwDibCopy(out, nullptr, nullptr, 0, d.p, nullptr, nullptr, 0, quality));
        const BYTE *px = KwDibGetBitsPtr(out);
        ExpectBgra(px, 0, 0, 255, 255, "entry 0");
        ExpectBgra(px + 4, 0, 255, 0, 255, "entry 1");
        ExpectBgra(px + 8, 0, 0, 0, 255, "past the palette");
        KwDibFree(out, 0);
    }
}

TEST(PngRead, LibpngMessagesNeverReachStandardError)
{
    WCHAR dir[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // With 0 as the number, the call picks an unused name and creates the file, so it has to be
    // deleted at the end.
    GetTempFileNameW(dir, L"kwe", 0, path);
    // Text still buffered from earlier must leave before the switch, or it would land in the file
    // and be counted against the decoder.
    fflush(stderr);
    const int saved = _dup(2);
    FILE *f = _wfopen(path, L"w");
    ASSERT_NE(nullptr, f);
    // Descriptor 2 itself is redirected, so output is caught whether it goes through the stderr
    // stream or straight to the descriptor.
    _dup2(_fileno(f), 2);

    Bytes broken = SmallRgba();
    broken[29] ^= 1;   // IHDR CRC: an error
    Dib warned, failed;
    const HRESULT hrWarning = Decode(ShortPalettePng(), warned);   // an index past the palette: a warning
    const HRESULT hrError = Decode(broken, failed);
    // The order matters here: flushing after the restore would send captured text to the real
    // stderr and leave the file empty, hiding a message.
    fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
    fclose(f);

    // The checks wait until descriptor 2 is restored, so a failure report cannot end up in the
    // captured file.
    EXPECT_EQ(S_OK, hrWarning);
    EXPECT_EQ(E_FAIL, hrError);
    f = _wfopen(path, L"rb");
    ASSERT_NE(nullptr, f);
    // The position at the end of the file is its length, and 0 means that neither the warning nor
    // the error wrote anything.
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(0, ftell(f));
    fclose(f);
    DeleteFileW(path);
}

} // namespace

// Skin bitmap records: "skins.ini" redirection, resources, mapped BMP files with their header checks,
// copies and freeing; resource strips of the editor.
#include "imaging/imaging.h"

#include "guard_page.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Builds BMP files in memory, writes them to a temporary folder and checks what the skin loader
// makes of them: the picture, the source flags in the record, or a refusal. BmpFile gives plain
// files whose headers a test can spoil, while BmpOf, Pixel and PaletteChannel give files whose
// decoded pixels can be predicted. The SkinFiles fixture owns the folder, the ini path and the
// language handle. A mapped record is freed before its file is read back or written again.
// ResourceStrips instead swaps the global language handle for the length of a test.
std::vector<BYTE> BmpFile(int width, int height, int bits, DWORD clrUsed = 0)
{
    // Colour tables exist only up to 8 bits; a clrUsed of 0 means the full 2^bits entries of 4
    // bytes, so 8 bits give 1024 bytes, or 16 with clrUsed 4.
    const DWORD table = bits <= 8 ? 4u * (clrUsed ? clrUsed : 1u << bits) : 0;
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // units, so 12 bytes of which 9 carry pixels.
    const DWORD stride = ((width * bits + 31) / 32) * 4;
    // A negative height marks a top-down BMP; its size still counts the rows as positive.
    const DWORD image = stride * (DWORD)(height < 0 ? -height : height);
    std::vector<BYTE> f(14 + 40 + table + image, 0);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfSize = (DWORD)f.size();
    fh.bfOffBits = 14 + 40 + table;
    BITMAPINFOHEADER ih = {};
    ih.biSize = 40;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = (WORD)bits;
    ih.biClrUsed = clrUsed;
    memcpy(f.data(), &fh, 14);
    memcpy(f.data() + 14, &ih, 40);
    // The factor 7 is odd, so the byte values repeat only after 256 steps and a shift by fewer
    // bytes shows up in a comparison. The first pixel byte is 1, not 0.
    for (DWORD i = 0; i < image; ++i)
        f[14 + 40 + table + i] = (BYTE)(i * 7 + 1);
    return f;
}

// A BMP file as image editors write them: an info header of headerSize bytes (40, or 108 and 124 for
// the fourth and fifth versions), for BI_BITFIELDS the masks at offset 40 (with an alpha mask inside
// the larger headers), the colour table, gap unused bytes and then the rows, bottom row first.
struct BmpKind {
    // Printed with a failed check to tell which entry of the table it belongs to.
    const char *what;
    DWORD headerSize;
    WORD bits;
    // Selects BI_BITFIELDS; BmpOf then writes masks for 8-bit channels, which fit the 32-bit
    // kinds.
    bool masks;
    DWORD gap;
    // Writes 0 as the file size in the file header; the tests expect such a file to load all the
    // same.
    bool sizeFieldZero;
};

// The cast wraps at 256: index 3, channel 2 is 180 + 140 + 5 = 325, stored as 69. The twelve
// values for indices 0 to 3 and channels 0 to 2 all differ, so a wrong index or swapped channels
// cannot pass unnoticed.
BYTE PaletteChannel(int index, int channel) { return (BYTE)(index * 60 + channel * 70 + 5); }

// Pixel (x, y) of the picture, top row 0: blue, green, red, alpha (a palette index for 8 bits).
void Pixel(int x, int y, BYTE out[4])
{
    // Over the 5 x 3 picture of the tests blue differs at every position, from 0 to 4 * 40 + 2 * 7
    // = 174, so a shifted or flipped picture fails the comparison.
    out[0] = (BYTE)(x * 40 + y * 7);
    out[1] = (BYTE)(10 + y * 50);
    out[2] = (BYTE)(200 - x * 3);
    // Alpha varies with x and is not 0 in the test picture, so a reader that drops it or sets a
    // constant is found out.
    out[3] = (BYTE)(0x80 + x);
}

// Lays the parts out in file order and derives bfOffBits from their sizes. Expects a positive
// height, since the rows are written bottom-up and the height goes into the size as it is.
std::vector<BYTE> BmpOf(const BmpKind &k, int width, int height)
{
    // Only behind a 40-byte header do the masks take 12 bytes of their own; the larger headers
    // already have room for them, so adding them there would move the table and the pixels.
    const DWORD masks = k.masks && k.headerSize == 40 ? 12 : 0;
    const DWORD colours = k.bits <= 8 ? 4 : 0;
    const DWORD stride = ((width * k.bits + 31) / 32) * 4;
    // For the 8-bit kind with a gap of 6: 14 + 40 + 0 + 16 = 70, so the pixels start at 76.
    const DWORD front = 14 + k.headerSize + masks + 4 * colours;
    std::vector<BYTE> f(front + k.gap + stride * height, 0);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfSize = k.sizeFieldZero ? 0 : (DWORD)f.size();
    fh.bfOffBits = front + k.gap;
    BITMAPINFOHEADER ih = {};
    ih.biSize = k.headerSize;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = k.bits;
    ih.biCompression = k.masks ? BI_BITFIELDS : BI_RGB;
    ih.biClrUsed = colours;
    memcpy(f.data(), &fh, 14);
    // Writes only the fields shared by all the header sizes; the rest of a 108- or 124-byte header
    // stays zero apart from the masks and colour space set below.
    memcpy(f.data() + 14, &ih, 40);
    if (k.masks) {
        const DWORD m[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        // Offset 40 from the header start serves both layouts: directly behind a short header or
        // inside a long one. The fourth mask, alpha, is written only where the long header has a
        // field for it.
        memcpy(f.data() + 14 + 40, m, k.headerSize > 40 ? 16 : 12);
    }
    // The colour space field follows the four masks, which occupy bytes 40 to 55 of the header.
    if (k.headerSize >= 108) {
        const DWORD srgb = 0x73524742;   // LCS_sRGB
        memcpy(f.data() + 14 + 56, &srgb, 4);
    }
    // Entries are blue, green, red and a reserved byte, which stays 0. The table starts behind the
    // whole header and separate masks, not at a fixed offset 54.
    for (DWORD i = 0; i < colours; ++i)
        for (int c = 0; c < 3; ++c)
            f[14 + k.headerSize + masks + 4 * i + c] = PaletteChannel((int)i, c);
    for (int y = 0; y < height; ++y) {
        // Row 0 of the picture goes last in the file: with height 3 it lies two strides behind
        // bfOffBits.
        BYTE *row = f.data() + fh.bfOffBits + (DWORD)(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            BYTE px[4];
            Pixel(x, y, px);
            // The test computes the expected index with the same (x + y) % 4, so the two must
            // change together. For 24 bits the copy takes the first three bytes of px and leaves
            // alpha out.
            if (k.bits == 8)
                row[x] = (BYTE)((x + y) % 4);
            else
                memcpy(row + x * (k.bits / 8), px, k.bits / 8);
        }
    }
    return f;
}

// The pointer leads into the vector's storage, so fetch it again after a resize, as the spoiling
// functions do by calling these helpers for each field.
BITMAPINFOHEADER *Info(std::vector<BYTE> &f) { return reinterpret_cast<BITMAPINFOHEADER *>(f.data() + 14); }
BITMAPFILEHEADER *FileHeader(std::vector<BYTE> &f) { return reinterpret_cast<BITMAPFILEHEADER *>(f.data()); }

// Returns an empty vector when the file cannot be opened, which then fails the comparison with the
// expected bytes.
std::vector<BYTE> ReadFile(const std::wstring &path)
{
    std::vector<BYTE> v;
    FILE *f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return v;
    BYTE buf[4096];
    size_t n;
    // The last block is usually short, so only the n bytes read are appended.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

// A private folder with a "skins.ini" and a context that reads it.
class SkinFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, KwLang_Open(&lang, GetModuleHandleW(nullptr), 0, 0));
        WCHAR tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        WCHAR name[64];
        // Process id and tick count keep test programs running at the same time out of each
        // other's folders.
        swprintf(name, 64, L"kwskin%lu_%lu", GetCurrentProcessId(), GetTickCount());
        // The trailing backslash stays in dir, so file names are appended directly.
        dir = std::wstring(tmp) + name + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        ini = dir + L"skins.ini";
    }
    void TearDown() override
    {
        // The files go first because RemoveDirectoryW removes only an empty folder. A path listed
        // twice does no harm: its second deletion just fails.
        for (const std::wstring &f : files)
            DeleteFileW(f.c_str());
        DeleteFileW(ini.c_str());
        RemoveDirectoryW(dir.c_str());
        KwLang_Close(lang);
    }
    void Ini(const wchar_t *section, const wchar_t *key, const wchar_t *value)
    {
        ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, ini.c_str()));
    }
    // Stores data under name, replacing an older file, and returns the full path. The path is
    // noted for TearDown even when it lies outside the private folder.
    std::wstring Write(const std::wstring &name, const std::vector<BYTE> &data)
    {
        // A colon means a drive letter, so the name is taken as a full path; anything else goes
        // into the private folder.
        const std::wstring path = name.find(L':') == std::wstring::npos ? dir + name : name;
        // Opening with "wb" cuts an old file to nothing, so a shorter test file keeps no tail of
        // the previous one. Windows refuses that while a view of the file is mapped, so free the
        // record before reusing its name.
        FILE *f = _wfopen(path.c_str(), L"wb");
        // EXPECT instead of ASSERT, because ASSERT returns without a value and this function has a
        // result.
        EXPECT_NE(nullptr, f);
        if (f) {
            fwrite(data.data(), 1, data.size(), f);
            fclose(f);
        }
        files.push_back(path);
        return path;
    }
    // A context of no module pointed at the private file.
    void Point(CKwSkinContext &ctx)
    {
        wcscpy(section, L"dark");
        wcscpy(path, ini.c_str());
        // The context now points at the fixture's own arrays. Tests set both pointers back to null
        // before the context goes out of scope, so that its destruction does not see them.
        ctx.m_pszSection = section;
        ctx.m_pszIniPath = path;
    }

    HKWLANG lang = nullptr;
    std::wstring dir, ini;
    std::vector<std::wstring> files;
    // Members, not locals of Point, because the context keeps using them after Point returns.
    WCHAR section[64];
    WCHAR path[260];
};

TEST_F(SkinFiles, ContextOfTheModuleReadsItsSectionFromSkinsIniBesideIt)
{
    WCHAR exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring beside(exe);
    // Cuts behind the last backslash, keeping it, to get the folder of the test program.
    beside = beside.substr(0, beside.rfind(L'\\') + 1) + L"skins.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L"skins", L"UseSection", L"dark", beside.c_str()));
    {
        // The inner block ends the context's life before the ini file is deleted. The checks in it
        // are EXPECTs, so a failure still reaches the deletion.
        CKwSkinContext ctx(lang, GetModuleHandleW(nullptr), 7);
        EXPECT_STREQ(beside.c_str(), ctx.m_pszIniPath);
        EXPECT_STREQ(L"dark", ctx.m_pszSection);
        EXPECT_EQ(7u, ctx.m_dwUser);
    }
    DeleteFileW(beside.c_str());
    // Without a module there is no folder to look in, so no ini path is set.
    CKwSkinContext none(lang, nullptr, 0);
    EXPECT_EQ(nullptr, none.m_pszIniPath);
}

TEST_F(SkinFiles, KeyValuesRedirectToResourcesAndFiles)
{
    // The name is all digits on purpose: the value "12" must end at this file, recognised by its
    // width of 3, where the fallback resource would give 4.
    Write(L"12", BmpFile(3, 2, 24));
    DWORD cb = 0;
    const BYTE *pngData = (const BYTE *)KwLoadResourceCustom(lang, MAKEINTRESOURCEW(124), MAKEINTRESOURCEW(32), &cb);
    ASSERT_NE(nullptr, pngData);
    // The same PNG bytes as resource 124, now as a file, so the picture must again be 2 pixels
    // wide.
    Write(dir + L"play.png", std::vector<BYTE>(pngData, pngData + cb));
    struct Case {
        const wchar_t *value;   // null: no key
        const wchar_t *tile;    // TilePlay, null: none
        HRESULT hr;
        DWORD sourceFlags;
        LONG width;
        DWORD tileBit;
    };
    const std::wstring pngPath = dir + L"play.png";
    const Case cases[] = {
        {L"123", nullptr, S_OK, KWSKIN_RESOURCE, 4, KWSKIN_TILE},
        {L"123", L"0", S_OK, KWSKIN_RESOURCE, 4, 0},
        {L"12", nullptr, S_OK, 0, 3, KWSKIN_TILE},           // a file beside skins.ini, mapped
        {pngPath.c_str(), nullptr, S_OK, KWSKIN_PNG, 2, KWSKIN_TILE},
        {L"555", nullptr, E_FAIL, 0, 0, KWSKIN_TILE},        // neither resource 555 nor a file "555"
        {nullptr, nullptr, S_OK, KWSKIN_RESOURCE, 4, KWSKIN_TILE},   // the fallback resource
    };
    for (const Case &c : cases) {
        // A null value deletes the key, so nothing from the previous case stays in effect.
        WritePrivateProfileStringW(L"dark", L"Play", c.value, ini.c_str());
        WritePrivateProfileStringW(L"dark", L"TilePlay", c.tile, ini.c_str());
        CKwSkinContext ctx(lang, nullptr, 0);
        Point(ctx);
        // The fallback is null only for "555", so that case has nothing left to load. The leading
        // 1 goes with KWSKIN_TILE being expected unless TilePlay says 0, even when the load fails.
        const CSkinID id = {1, L"Play", c.value && wcscmp(c.value, L"555") == 0 ? nullptr : MAKEINTRESOURCEW(123)};
        tKWSKINBMP bmp = {};
        EXPECT_EQ(c.hr, KwSkin_Bmp_Load(&bmp, id, ctx)) << (c.value ? c.value : L"(none)");
        // The source flags are masked out and checked apart from the tile bit, which does not
        // depend on where the picture came from.
        EXPECT_EQ(c.sourceFlags, bmp.dwFlags & (KWSKIN_RESOURCE | KWSKIN_GLOBALCOPY | KWSKIN_PNG));
        EXPECT_EQ(c.tileBit, bmp.dwFlags & KWSKIN_TILE);
        EXPECT_EQ(c.width, bmp.pDib ? bmp.pDib->biWidth : 0);
        KwSkin_Bmp_Free(&bmp);
        EXPECT_EQ(nullptr, bmp.pDib);
        ctx.m_pszSection = ctx.m_pszIniPath = nullptr;
    }
}

TEST_F(SkinFiles, RelativeFileNamesNeverComeFromTheCurrentFolder)
{
    Ini(L"dark", L"Play", L"only_here.bmp");
    WCHAR cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const std::wstring decoy = std::wstring(cwd) + L"\\only_here.bmp";
    // The decoy is a well-formed BMP, so a loader that looked in the current folder would succeed
    // and fail the test.
    Write(decoy, BmpFile(2, 2, 24));
    CKwSkinContext ctx(lang, nullptr, 0);
    Point(ctx);
    // With no fallback resource, E_FAIL can only mean that the name was not found.
    const CSkinID id = {0, L"Play", nullptr};
    tKWSKINBMP bmp = {};
    EXPECT_EQ(E_FAIL, KwSkin_Bmp_Load(&bmp, id, ctx));
    EXPECT_EQ(nullptr, bmp.pDib);
    ctx.m_pszSection = ctx.m_pszIniPath = nullptr;
}

TEST_F(SkinFiles, MappedBmpIsCopyOnWrite)
{
    const std::vector<BYTE> data = BmpFile(5, 3, 32);
    const std::wstring file = Write(L"view.bmp", data);
    tKWSKINBMP bmp = {};
    ASSERT_EQ(S_OK, KwSkin_Bmp_GetFromFile(&bmp, file.c_str()));
    EXPECT_EQ(0u, bmp.dwFlags & (KWSKIN_RESOURCE | KWSKIN_GLOBALCOPY | KWSKIN_PNG));
    ASSERT_EQ(5, bmp.pDib->biWidth);
    // A 32-bit picture without masks has no table, so its pixels follow the 40-byte header; in the
    // file that is offset 54.
    BYTE *bits = (BYTE *)bmp.pDib + 40;
    EXPECT_EQ(data[54], bits[0]);
    // Overwrites all three rows of 20 bytes. Read-only pages would fault here, and a shared
    // writable mapping would carry the change into the file.
    memset(bits, 0xEE, 5 * 4 * 3);
    KwSkin_Bmp_Free(&bmp);
    // Read after the free, so a write-back on unmapping would be noticed too.
    EXPECT_EQ(data, ReadFile(file));
}

// Well-formed files of every kind load, and the picture holds the file's pixels: masks read for
// BI_BITFIELDS, pixels taken at the offset the file header names. The file itself never changes.
TEST_F(SkinFiles, BmpFilesOfEveryHeaderKindLoadWithTheirPixels)
{
    const BmpKind kinds[] = {
        {"fifth-version header, masks with alpha", 124, 32, true, 0, false},
        {"fourth-version header, masks", 108, 32, true, 0, false},
        {"40-byte header, masks", 40, 32, true, 0, false},
        {"fifth-version header, masks, gap before the pixels", 124, 32, true, 20, false},
        {"palette, gap before the pixels", 40, 8, false, 6, false},
        {"fifth-version header, palette", 124, 8, false, 0, false},
        {"size field 0", 40, 24, false, 0, true},
        {"size field 0, gap before the pixels", 40, 24, false, 3, true},
    };
    // Five pixels make the narrower rows need padding: 15 bytes become 16 at 24 bits, and 5 become
    // 8 at 8 bits. A reader that ignores the stride therefore gets the second row wrong.
    const int w = 5, h = 3;
    for (const BmpKind &k : kinds) {
        const std::vector<BYTE> data = BmpOf(k, w, h);
        const std::wstring file = Write(L"kind.bmp", data);
        tKWSKINBMP bmp = {};
        EXPECT_EQ(S_OK, KwSkin_Bmp_GetFromFile(&bmp, file.c_str())) << k.what;
        // Goes on with the next kind, so one refused file neither crashes the test nor hides the
        // others.
        if (!bmp.pDib)
            continue;
        EXPECT_EQ(0u, bmp.dwFlags & (KWSKIN_RESOURCE | KWSKIN_GLOBALCOPY | KWSKIN_PNG)) << k.what;
        if (k.masks) {
            EXPECT_EQ(KWPIXEL_RGB32, KwGetPixelType(bmp.pDib)) << k.what;
        }

        // The negative height asks for top-down rows, so output row y is picture row y whatever
        // the order in the file.
        BITMAPINFOHEADER out = {sizeof out, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<BYTE> pixels(w * h * 4, 0xCD);
        ASSERT_EQ(S_OK, KwDibCopy(&out, pixels.data(), nullptr, 0, bmp.pDib, nullptr, nullptr, 0, 0)) << k.what;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE want[4];
                Pixel(x, y, want);
                // At (4, 2) the index is 6 % 4 = 2, so blue, green and red must be 125, 195 and 9.
                if (k.bits == 8)
                    for (int c = 0; c < 3; ++c)
                        want[c] = PaletteChannel((x + y) % 4, c);
                const BYTE *got = &pixels[(y * w + x) * 4];
                // Alpha is compared only where the file stores it.
                const int channels = k.bits == 32 ? 4 : 3;
                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ(want[c], got[c]) << k.what << " at " << x << "," << y << " channel " << c;
            }
        KwSkin_Bmp_Free(&bmp);
        EXPECT_EQ(data, ReadFile(file)) << k.what;
    }
}

// Masks with the bit counts of a pixel type but the channels elsewhere than that type keeps them
// would show the picture in other colours: such a file is refused, the usual layouts load.
TEST_F(SkinFiles, BitfieldMasksOutOfTheirTypesPlacesAreRefused)
{
    struct Case {
        const char *what;
        WORD bits;
        DWORD r, g, b;
        HRESULT hr;
    } const cases[] = {
        {"8-bit channels in their places", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, S_OK},
        {"red and blue swapped", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, E_FAIL},
        {"8-bit channels in the upper bytes", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, E_FAIL},
        {"5:6:5 in its places", 16, 0xF800, 0x07E0, 0x001F, S_OK},
        {"5:5:5 in its places", 16, 0x7C00, 0x03E0, 0x001F, S_OK},
        {"5:6:5 with red and blue swapped", 16, 0x001F, 0x07E0, 0xF800, E_FAIL},
    };
    const BmpKind fifth = {"fifth-version header", 124, 32, true, 0, false};
    for (const Case &c : cases) {
        // The file is sized for 32 bits, 2 rows of 16 bytes, so the 16-bit cases have more data
        // than they need and are not refused for lack of it.
        std::vector<BYTE> f = BmpOf(fifth, 4, 2);
        Info(f)->biBitCount = c.bits;
        const DWORD m[3] = {c.r, c.g, c.b};
        // Replaces red, green and blue only; the alpha mask from BmpOf stays in place in every
        // case, including the ones that must load.
        memcpy(f.data() + 14 + 40, m, sizeof m);
        tKWSKINBMP bmp = {};
        // The temporary path from Write lives until the end of the full expression, long enough
        // for the call.
        EXPECT_EQ(c.hr, KwSkin_Bmp_GetFromFile(&bmp, Write(L"masks.bmp", f).c_str())) << c.what;
        KwSkin_Bmp_Free(&bmp);
    }
}

TEST_F(SkinFiles, BmpHeadersThatDoNotFitTheFileAreRefused)
{
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(std::vector<BYTE> &);
    };
    // The base file has 102 bytes: headers to 54, a table of 4 entries to 70, then 4 rows of 8
    // bytes. The cases lean on these numbers: bfOffBits + 1 gives 71 + 32 = 103, one byte too
    // many; 200 colours would need 800 bytes; offset 60 lies inside the table.
    const Case cases[] = {
        {"cut short of its size field", [](std::vector<BYTE> &f) { f.resize(f.size() - 8); }},
        {"size field past the file", [](std::vector<BYTE> &f) { FileHeader(f)->bfSize += 100; }},
        {"more rows than data", [](std::vector<BYTE> &f) { Info(f)->biHeight = 5000; }},
        {"wider than data", [](std::vector<BYTE> &f) { Info(f)->biWidth = 1 << 20; }},
        {"header larger than the file", [](std::vector<BYTE> &f) { Info(f)->biSize = 0x10000; }},
        {"header too small", [](std::vector<BYTE> &f) { Info(f)->biSize = 12; }},
        {"colour table past the file", [](std::vector<BYTE> &f) { Info(f)->biClrUsed = 200; }},
        {"pixel offset past the file", [](std::vector<BYTE> &f) { FileHeader(f)->bfOffBits = 200; }},
        {"pixels from their offset past the file", [](std::vector<BYTE> &f) { FileHeader(f)->bfOffBits += 1; }},
        {"pixel offset inside the colour table", [](std::vector<BYTE> &f) { FileHeader(f)->bfOffBits = 60; }},
        {"masks past the file", [](std::vector<BYTE> &f) {
             Info(f)->biBitCount = 32;
             Info(f)->biCompression = BI_BITFIELDS;
             Info(f)->biWidth = Info(f)->biHeight = 1;
             // Leaves 6 bytes behind the headers where the three masks need 12.
             f.resize(60);
             // A size field of 0 is accepted elsewhere, so the old value of 102 is not what gets
             // this file refused.
             FileHeader(f)->bfSize = 0;
         }},
        {"compressed", [](std::vector<BYTE> &f) { Info(f)->biCompression = BI_RLE8; }},
        {"no larger than the headers", [](std::vector<BYTE> &f) { f.resize(54); FileHeader(f)->bfSize = 54; }},
        // 2^30 x 2^30 pixels of 16 bytes: a 64-bit product of the rows wraps round to 0 bytes.
        {"rows whose size wraps round", [](std::vector<BYTE> &f) {
             Info(f)->biCompression = KW_BI_KWDB;
             Info(f)->biBitCount = 128;
             Info(f)->biClrUsed = 0;
             Info(f)->biWidth = Info(f)->biHeight = 1 << 30;
             FileHeader(f)->bfOffBits = 0;
         }},
    };
    for (const Case &c : cases) {
        std::vector<BYTE> f = BmpFile(8, 4, 8, 4);
        c.spoil(f);
        const std::wstring file = Write(L"bad.bmp", f);
        tKWSKINBMP bmp = {};
        // Set beforehand to show that a refused file leaves the flags of the record as they were.
        bmp.dwFlags = KWSKIN_TILE;
        EXPECT_EQ(E_FAIL, KwSkin_Bmp_GetFromFile(&bmp, file.c_str())) << c.what;
        EXPECT_EQ(nullptr, bmp.pDib) << c.what;
        EXPECT_EQ((DWORD)KWSKIN_TILE, bmp.dwFlags) << c.what;
    }
    tKWSKINBMP bmp = {};
    EXPECT_EQ(E_FAIL, KwSkin_Bmp_GetFromFile(&bmp, (dir + L"missing.bmp").c_str()));
    // The unspoiled base file loads, into a record that has just seen a failure, so the refusals
    // above come from the spoiling alone.
    EXPECT_EQ(S_OK, KwSkin_Bmp_GetFromFile(&bmp, Write(L"good.bmp", BmpFile(8, 4, 8, 4)).c_str()));
    KwSkin_Bmp_Free(&bmp);
}

TEST_F(SkinFiles, ResourcesInPlaceDecodedOrRefused)
{
    struct Case {
        LPCWSTR name;
        HRESULT hr;
        DWORD flags;
        LONG width;
    } const cases[] = {
        {MAKEINTRESOURCEW(123), S_OK, KWSKIN_RESOURCE, 4},
        {MAKEINTRESOURCEW(124), S_OK, KWSKIN_RESOURCE | KWSKIN_PNG, 2},
        {L"KWSKINLYING", E_FAIL, 0, 0},
        {L"KWSKINWRAP", E_FAIL, 0, 0},
        {MAKEINTRESOURCEW(999), E_FAIL, 0, 0},
    };
    for (const Case &c : cases) {
        tKWSKINBMP bmp = {};
        EXPECT_EQ(c.hr, KwSkin_Bmp_GetFromResource(&bmp, c.name, lang));
        EXPECT_EQ(c.flags, bmp.dwFlags);
        EXPECT_EQ(c.width, bmp.pDib ? bmp.pDib->biWidth : 0);
        KwSkin_Bmp_Free(&bmp);
    }
}

TEST_F(SkinFiles, CopiesDuplicateOwnedPicturesAndShareResources)
{
    // One record for each kind of ownership: decoded, in place in the module, mapped from a file,
    // and empty.
    tKWSKINBMP png = {}, res = {}, view = {}, empty = {};
    ASSERT_EQ(S_OK, KwSkin_Bmp_GetFromResource(&png, MAKEINTRESOURCEW(124), lang));
    ASSERT_EQ(S_OK, KwSkin_Bmp_GetFromResource(&res, MAKEINTRESOURCEW(123), lang));
    ASSERT_EQ(S_OK, KwSkin_Bmp_GetFromFile(&view, Write(L"v.bmp", BmpFile(3, 3, 24)).c_str()));
    for (tKWSKINBMP *src : {&png, &view}) {
        tKWSKINBMP copy = {};
        ASSERT_EQ(S_OK, KwSkin_Bmp_Copy(&copy, *src));
        EXPECT_NE(src->pDib, copy.pDib);
        // The copy's source is KWSKIN_GLOBALCOPY alone; the flags describing the original's memory
        // must not come along, as they decide how it is released.
        EXPECT_EQ((DWORD)KWSKIN_GLOBALCOPY, copy.dwFlags & (KWSKIN_RESOURCE | KWSKIN_GLOBALCOPY | KWSKIN_PNG));
        const size_t head = 40 + (src->pDib->biBitCount <= 8 ? 4 * src->pDib->biClrUsed : 0);
        // Heights can be negative, hence abs. For the mapped 3 x 3 picture of 24 bits this is 12 *
        // 3 = 36 bytes, so 76 with the header.
        const size_t rows = ((src->pDib->biWidth * src->pDib->biBitCount + 31) / 32) * 4 * abs(src->pDib->biHeight);
        EXPECT_EQ(0, memcmp(src->pDib, copy.pDib, head + rows));
        KwSkin_Bmp_Free(&copy);
    }
    tKWSKINBMP shared = {};
    ASSERT_EQ(S_OK, KwSkin_Bmp_Copy(&shared, res));
    // The copy of an in-place resource is the same address, and both records are freed below.
    EXPECT_EQ(res.pDib, shared.pDib);
    tKWSKINBMP none = {};
    EXPECT_EQ(S_OK, KwSkin_Bmp_Copy(&none, empty));
    EXPECT_EQ(nullptr, none.pDib);
    KwSkin_Bmp_Free(&shared);
    KwSkin_Bmp_Free(&png);
    KwSkin_Bmp_Free(&res);
    KwSkin_Bmp_Free(&view);
    KwSkin_Bmp_Free(nullptr);
}

TEST(SkinRecord, SavedColourTableGoesBackBehindTheHeaderItHas)
{
    // A palette picture with a 108-byte header whose two-entry table ends at the guard page.
    const size_t size = 108 + 2 * 4 + 4;
    // 120 bytes: header to 108, two table entries to 116, then one padded row of 4 bytes.
    GuardedBlock block(size);
    BITMAPINFOHEADER *dib = block.as<BITMAPINFOHEADER>();
    dib->biSize = 108;
    dib->biWidth = 1;
    dib->biHeight = 1;
    dib->biPlanes = 1;
    dib->biBitCount = 1;
    dib->biClrUsed = 2;
    // Handed over to the record; the test does not release it itself.
    RGBQUAD *saved = (RGBQUAD *)malloc(2 * sizeof(RGBQUAD));
    saved[0] = {1, 2, 3, 0};
    saved[1] = {4, 5, 6, 0};
    // KWSKIN_RESOURCE marks the picture as memory the record does not own, which fits, since it
    // belongs to block.
    tKWSKINBMP bmp = {dib, saved, KWSKIN_RESOURCE | KWSKIN_TILE, nullptr};
    KwSkin_Bmp_Free(&bmp);
    EXPECT_EQ(0, memcmp(block.data() + 108, "\1\2\3\0\4\5\6\0", 8));
    // Offset 40 is where the table would go if the header were taken to be 40 bytes; a 1 would
    // then stand here.
    EXPECT_EQ(0, block.data()[40]);   // nothing written behind the first 40 bytes
    EXPECT_EQ(nullptr, bmp.pSavedColors);
    // Freeing drops the source flag but keeps the tile setting.
    EXPECT_EQ((DWORD)KWSKIN_TILE, bmp.dwFlags);
}

class ResourceStrips : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, KwLang_Open(&lang, GetModuleHandleW(nullptr), 0, 0));
        // KwLoadResourceDib takes no language handle, so the fixture puts its own into the global
        // one.
        saved = g_hKwKernelLang;
        g_hKwKernelLang = lang;
    }
    void TearDown() override
    {
        // Restored before closing, so the global does not hold a closed handle.
        g_hKwKernelLang = saved;
        KwLang_Close(lang);
    }
    HKWLANG lang = nullptr, saved = nullptr;
};

TEST_F(ResourceStrips, InPlaceBitmapsWidenTheRangeAndDecodedOnesAreFreed)
{
    const void *lowest = nullptr, *highest = nullptr;
    SIZE size = {-1, -1};
    // The range starts empty, so after one in-place bitmap both ends are its address.
    BITMAPINFOHEADER *bmp = KwLoadResourceDib(MAKEINTRESOURCEW(123), &size, &lowest, &highest, nullptr, 0);
    ASSERT_NE(nullptr, bmp);
    EXPECT_EQ(4, size.cx);
    EXPECT_EQ(2, size.cy);
    EXPECT_EQ((const void *)bmp, lowest);
    EXPECT_EQ((const void *)bmp, highest);

    BITMAPINFOHEADER *png = KwLoadResourceDib(L"KWSKINSTRIP", &size, &lowest, &highest, nullptr, 0);
    ASSERT_NE(nullptr, png);
    EXPECT_EQ(2, size.cx);
    // Shows that the decoded picture is a global memory block, which has to be released, unlike
    // the one in the module.
    EXPECT_NE(nullptr, GlobalHandle(png));
    KwFreeResourceDib(bmp, lowest, highest);   // in place: left alone
    // The range tells the two apart: an address outside it is taken as an allocated picture and
    // freed.
    KwFreeResourceDib(png, lowest, highest);
    EXPECT_EQ(S_OK, KwDibAlloc(&png, KWPIXEL_RGB24, 1, 1, nullptr, 0, 1));
    // With an empty range no address counts as in place, so the picture just allocated is freed.
    KwFreeResourceDib(png, nullptr, nullptr);

    const LPCWSTR first[1] = {L"BINARY"};
    EXPECT_EQ(nullptr, KwLoadResourceDib(L"KWSKINLYING", &size, &lowest, &highest, first, 1));
    // The successful call above left 2 here, so the failed one must have written the 0.
    EXPECT_EQ(0, size.cx);
    EXPECT_EQ(nullptr, KwLoadResourceDib(L"NOSUCHSTRIP", &size, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, size.cy);
}

} // namespace

// Bad skins: BMP skin files of every header kind mutated, and "skins.ini" texts that name them,
// through the real module; pictures that load are cut into image lists.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "fuzz_support.h"
#include "imaging/imaging.h"
#include "imaging/skins.h"

using namespace fuzz;

namespace {

// Builds small BMP files in memory, mutates them or the ini text that names them with a seeded
// generator, and feeds the results from a temporary folder to the module's skin loaders. A round
// writes the file, records the input with SetCurrent so that a fault can be reported, loads into a
// zeroed record, checks that S_OK and a non-null pDib go together, cuts the picture into image
// lists and releases the record. The first test damages the picture; the second keeps it valid and
// varies the ini text, section and key that lead to it.
typedef int(WINAPI *ImageListsProc)(const BITMAPINFOHEADER *, SIZE *, HIMAGELIST *, int, DWORD, long *);

// A BMP file: file header, info header (or a core header), masks or colour table, rows.
std::vector<BYTE> Bmp(LONG width, LONG height, WORD bits, DWORD compression, DWORD colours, bool core = false)
{
    // Whatever precedes the rows is gathered here first, because its size gives bfOffBits: a 4 x 4
    // picture of 8 bits has 40 header bytes and 256 * 4 table bytes, so its rows start at 14 +
    // 1064 = 1078.
    std::vector<BYTE> info;
    if (core) {
        BITMAPCOREHEADER h = {sizeof h, (WORD)width, (WORD)height, 1, bits};
        info.assign(reinterpret_cast<BYTE *>(&h), reinterpret_cast<BYTE *>(&h) + sizeof h);
    } else {
        BITMAPINFOHEADER h = {};
        h.biSize = sizeof h;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = bits;
        h.biCompression = compression;
        h.biClrUsed = colours;
        info.assign(reinterpret_cast<BYTE *>(&h), reinterpret_cast<BYTE *>(&h) + sizeof h);
    }
    // With a 40-byte header the three masks are not part of the header; they follow it directly,
    // ahead of the rows.
    if (compression == BI_BITFIELDS) {
        const DWORD masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        info.insert(info.end(), reinterpret_cast<const BYTE *>(masks), reinterpret_cast<const BYTE *>(masks) + 12);
    }
    // A colour count of 0 stands for the full table, so 4 bits give 16 entries and 8 bits give
    // 256. Deeper pictures get none.
    const DWORD table = bits <= 8 ? (colours ? colours : 1u << bits) : 0;
    for (DWORD i = 0; i < table; ++i) {
        const BYTE entry[4] = {(BYTE)(i * 37), (BYTE)(i * 91), (BYTE)(i * 13), 0};
        info.insert(info.end(), entry, entry + (core ? 3 : 4));
    }
    // A negative height marks a top-down picture, so the row count needs its absolute value.
    const LONG rows = height < 0 ? -height : height;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 = 16
    // bytes for 15 bytes of colour.
    const DWORD stride = ((DWORD)width * bits + 31) / 32 * 4;
    std::vector<BYTE> pixels;
    if (compression == BI_RLE8) {
        for (LONG y = 0; y < rows; ++y) {
            // The run length is one byte, so a row can be at most 255 pixels wide here.
            const BYTE run[] = {(BYTE)width, (BYTE)y, 0, 0};  // a run, then end of line
            pixels.insert(pixels.end(), run, run + 4);
        }
        pixels.push_back(0);
        pixels.push_back(1);  // end of picture
    } else {
        pixels.resize((size_t)stride * rows);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (BYTE)(i * 29);
    }
    BITMAPFILEHEADER f = {};
    f.bfType = 0x4D42;
    f.bfOffBits = (DWORD)(sizeof f + info.size());
    f.bfSize = (DWORD)(f.bfOffBits + pixels.size());
    std::vector<BYTE> file(reinterpret_cast<BYTE *>(&f), reinterpret_cast<BYTE *>(&f) + sizeof f);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

bool WriteFileBytes(const std::wstring &path, const void *data, size_t cb)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A mutation can be empty. WriteFile is then skipped, CREATE_ALWAYS leaves an empty file, and
    // written stays 0, which equals cb.
    BOOL ok = !cb || WriteFile(h, data, (DWORD)cb, &written, nullptr);
    // The file was opened without sharing, so the handle must be closed before the module can open
    // it.
    CloseHandle(h);
    return ok && written == cb;
}

// A folder of the run's own for the skin files, removed at the end.
struct SkinFolder {
    std::wstring dir;
    SkinFolder()
    {
        WCHAR tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        WCHAR name[64];
        // The process id and tick count keep runs apart. GetTempPathW ends its result with a
        // backslash, so the name can be appended directly.
        swprintf(name, 64, L"kwfuzzskins_%lu_%lu", GetCurrentProcessId(), GetTickCount());
        dir = std::wstring(tmp) + name;
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    ~SkinFolder()
    {
        // RemoveDirectoryW removes only an empty folder, so a new file name used by a test has to
        // join this list. Deleting an absent one does no harm.
        for (const wchar_t *f : {L"skins.ini", L"a.bmp", L"b.bmp"})
            DeleteFileW((dir + L"\\" + f).c_str());
        RemoveDirectoryW(dir.c_str());
    }
    std::wstring Path(const wchar_t *name) const { return dir + L"\\" + name; }
};

// Loads what the record holds into image lists of a cell size from the picture's own height.
void CutIntoLists(Rng &rng, ImageListsProc lists, const tKWSKINBMP &bmp)
{
    if (!bmp.pDib)
        return;
    SIZE cell = {(LONG)(1 + rng.Below(32)), 0};
    // One slot holds a real list and two are null, so the call meets both; the count of 1 to 3
    // stays within the array.
    HIMAGELIST il[3] = {ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4), nullptr, nullptr};
    long old = 0;
    lists(bmp.pDib, &cell, il, 1 + rng.Below(3), rng.Below(0x40000), &old);
    // The slots belong to this function after the call: whatever they hold now is destroyed,
    // wherever it was created.
    for (HIMAGELIST l : il)
        if (l)
            ImageList_Destroy(l);
}

} // namespace

TEST(Fuzz, SkinFiles)
{
    auto fromFile = KW_FUZZ_EXPORT(KwSkin_Bmp_GetFromFile);
    auto release = KW_FUZZ_EXPORT(KwSkin_Bmp_Free);
    // The type comes from the local typedef, so a change to this export's parameters has to be
    // repeated there.
    auto lists = reinterpret_cast<ImageListsProc>(reinterpret_cast<void *>(Export("KwSkin_GetImageLists")));
    ASSERT_TRUE(fromFile && release && lists);
    const std::vector<std::vector<BYTE>> seeds = {
        Bmp(5, 3, 24, BI_RGB, 0),         Bmp(4, 4, 8, BI_RGB, 0),          Bmp(3, 2, 4, BI_RGB, 16),
        Bmp(9, 2, 1, BI_RGB, 2),          Bmp(2, 2, 32, BI_BITFIELDS, 0),   Bmp(3, 3, 16, BI_RGB, 0),
        Bmp(2, -2, 24, BI_RGB, 0),        Bmp(4, 2, 8, BI_RLE8, 4),         Bmp(48, 16, 32, BI_RGB, 0),
        Bmp(3, 2, 8, BI_RGB, 4, true),
    };
    SkinFolder folder;
    const std::wstring path = folder.Path(L"a.bmp");
    Rng rng(SeedFor("skin files"));
    Figures figures("BMP skin files");
    for (int round = 0; round < FileRounds(); ++round) {
        std::vector<BYTE> bytes = MutateBytes(rng, seeds[rng.Below((uint32_t)seeds.size())], 8192);
        ASSERT_TRUE(WriteFileBytes(path, bytes.data(), bytes.size()));
        SetCurrent("BMP skin files", round, bytes.data(), bytes.size());
        tKWSKINBMP bmp = {};
        HRESULT hr = fromFile(&bmp, path.c_str());
        // A load that does not return S_OK must leave the record without a picture, and S_OK must
        // deliver one.
        ASSERT_EQ(hr == S_OK, bmp.pDib != nullptr) << round;
        CutIntoLists(rng, lists, bmp);
        release(&bmp);
        figures.Count();
    }
    ClearCurrent();
}

TEST(Fuzz, SkinsIni)
{
    auto load = KW_FUZZ_EXPORT(KwSkin_Bmp_Load);
    auto release = KW_FUZZ_EXPORT(KwSkin_Bmp_Free);
    auto lists = reinterpret_cast<ImageListsProc>(reinterpret_cast<void *>(Export("KwSkin_GetImageLists")));
    ASSERT_TRUE(load && release && lists);
    SkinFolder folder;
    const std::vector<BYTE> picture = Bmp(48, 16, 32, BI_RGB, 0);
    ASSERT_TRUE(WriteFileBytes(folder.Path(L"a.bmp"), picture.data(), picture.size()));
    const std::wstring seed = L"[skins]\r\nUseSection=Dark\r\n[Dark]\r\nToolbar=a.bmp\r\nTileToolbar=1\r\n"
                              L"KwSkin_ColorizeToolbar=0\r\nMaskToolbar=1\r\nLogo=101\r\nStrip=" +
                              folder.Path(L"b.bmp") + L"\r\nNone=\r\n";
    // The draw below uses Below(6), so the count must follow this list. "None" has an empty value
    // in the seed, and "Missing" has no entry.
    static const wchar_t *const kKeys[] = {L"Toolbar", L"Logo", L"Strip", L"None", L"Missing", L""};
    // The context as the module makes it, pointed at the run's own "skins.ini".
    CKwSkinContext ctx(nullptr, nullptr, 0);
    // The context borrows these arrays: ini is filled once, section anew in each round.
    WCHAR section[64], ini[260];
    ctx.m_pszSection = section;
    ctx.m_pszIniPath = ini;
    wcscpy(ini, folder.Path(L"skins.ini").c_str());
    Rng rng(SeedFor("skins.ini"));
    Figures figures("skins.ini");
    for (int round = 0; round < FileRounds(); ++round) {
        const std::wstring text = MutateText(rng, seed, 4096);
        // Profile files are read as UTF-16 with a byte-order mark, else as ANSI.
        std::vector<BYTE> bytes = {0xFF, 0xFE};
        bytes.insert(bytes.end(), reinterpret_cast<const BYTE *>(text.data()),
                     reinterpret_cast<const BYTE *>(text.data() + text.size()));
        // One round in three drops the mark, so the same UTF-16 bytes, zero bytes included, are
        // read as ANSI.
        if (rng.OneIn(3))
            bytes.erase(bytes.begin(), bytes.begin() + 2);
        ASSERT_TRUE(WriteFileBytes(ini, bytes.data(), bytes.size()));
        SetCurrent("skins.ini", round, bytes.data(), bytes.size());
        // The section the module would use, read as it reads it.
        GetPrivateProfileStringW(L"skins", L"UseSection", L"skins", section, 64, ini);
        // The id built next points into this string, so it has to live until the load is done.
        std::wstring key = rng.OneIn(8) ? MutateText(rng, L"Toolbar", 200) : kKeys[rng.Below(6)];
        CSkinID id = {rng.Below(8), key.c_str(), rng.OneIn(2) ? MAKEINTRESOURCEW(100 + rng.Below(900)) : nullptr};
        tKWSKINBMP bmp = {};
        HRESULT hr = load(&bmp, id, ctx);
        ASSERT_EQ(hr == S_OK, bmp.pDib != nullptr) << round;
        CutIntoLists(rng, lists, bmp);
        release(&bmp);
        figures.Count();
    }
    ClearCurrent();
    // The arrays are on the stack, so the context must not reach its destructor still pointing at
    // them.
    ctx.m_pszSection = ctx.m_pszIniPath = nullptr;
}

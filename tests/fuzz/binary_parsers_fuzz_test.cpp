// Bad bytes for every binary reader of the real module: dialog templates, PNG files in memory and
// the editor's persisted settings. Byte inputs end right before an inaccessible page.
#include <gtest/gtest.h>

#include <objbase.h>
#include <string.h>

#include "fuzz_support.h"
#include "imaging/imaging.h"
#include "kernel/kernel.h"
#include "png_seeds.h"

using namespace fuzz;

namespace {

// Callback for EnumResourceNamesW that copies one dialog resource into the seed list passed
// through param. A resource that cannot be found or loaded is passed over, and TRUE keeps the
// enumeration going.
BOOL CALLBACK CollectDialog(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param)
{
    auto *seeds = reinterpret_cast<std::vector<std::vector<BYTE>> *>(param);
    HRSRC r = FindResourceW(module, name, type);
    HGLOBAL g = r ? LoadResource(module, r) : nullptr;
    const BYTE *p = g ? static_cast<const BYTE *>(LockResource(g)) : nullptr;
    if (p)
        seeds->emplace_back(p, p + SizeofResource(module, r));
    return TRUE;
}

// Computes the CRC-32 that PNG chunks carry, bit by bit. The term 0u - (c & 1) is all ones when
// the low bit is set and 0 otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const BYTE *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// libpng drops a chunk whose checksum is wrong before it looks inside, so a plain mutation
// rarely gets past the first changed chunk: chunks that still fit get their checksums made
// right again, and the changed header fields and data reach the reader.
void FixChunkChecksums(std::vector<BYTE> &b)
{
    size_t at = 8;  // after the signature
    // A chunk has 4 bytes each of length, type and checksum around its data, 12 in all. For a
    // chunk at 8 with 13 data bytes, the checksum is at 8 + 8 + 13 = 29 and the next chunk at 33.
    while (at + 12 <= b.size()) {
        const uint32_t len = (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
        // The loop condition keeps this subtraction from wrapping, whereas adding a huge mutated
        // length to the offset could. Once a length runs past the end, no later chunk can be
        // located, so the rest stays as it is.
        if (len > b.size() - at - 12)
            break;
        // The checksum covers the type and the data but not the length, and it is stored with the
        // highest byte first.
        const uint32_t crc = Crc32(&b[at + 4], 4 + (size_t)len);
        BYTE *q = &b[at + 8 + len];
        q[0] = (BYTE)(crc >> 24);
        q[1] = (BYTE)(crc >> 16);
        q[2] = (BYTE)(crc >> 8);
        q[3] = (BYTE)crc;
        at += 12 + (size_t)len;
    }
}

} // namespace

TEST(Fuzz, DialogTemplates)
{
    auto map = KW_FUZZ_EXPORT(KwMapDialogTemplate);
    auto create = KW_FUZZ_EXPORT(KwCreateDialogTemplateEx);
    auto release = KW_FUZZ_EXPORT(KwGlobalFree);
    ASSERT_TRUE(map && create && release);
    auto createClassic = KW_FUZZ_EXPORT(KwCreateDialogTemplate);
    ASSERT_TRUE(createClassic);
    // Templates of both layouts made by the module, and the module's own dialogs, are the
    // starting points.
    std::vector<std::vector<BYTE>> seeds;
    KWSIMPLEDLG simple = {DS_SETFONT | WS_POPUP | WS_CAPTION, 0, 3, 1, 2, 150, 70, 0, 0, L"Caption", 9, L"Tahoma"};
    // The items name their class by atom or by string, and their title by string, by resource
    // number or not at all, so the seeds hold these forms of the variable-length fields.
    KWSIMPLEDLGITEM simpleItems[3] = {
        {BS_PUSHBUTTON | WS_CHILD, 0, 5, 5, 60, 14, 10, MAKEINTRESOURCEW(0x80), L"OK"},
        {SS_ICON | WS_CHILD, 0, 5, 25, 20, 20, 11, L"STATIC", MAKEINTRESOURCEW(1)},
        {WS_CHILD | WS_BORDER, 0, 5, 40, 60, 12, 12, MAKEINTRESOURCEW(0x81), nullptr},
    };
    const BYTE data[3] = {1, 2, 3};
    KWDLGTEMPLATE ex = {};
    ex.helpID = 7;
    ex.style = DS_SETFONT | WS_POPUP;
    ex.cItems = 2;
    ex.cx = 100, ex.cy = 50;
    ex.pszMenu = MAKEINTRESOURCEW(200);
    ex.pszClass = L"KwClass";
    ex.pszTitle = L"Title";
    ex.wPointSize = 8, ex.wWeight = 700, ex.bItalic = 1, ex.bCharSet = 1;
    ex.pszFace = L"Arial";
    // The second item names its class by string and carries three bytes of creation data, an odd
    // length that the reader has to step over correctly.
    KWDLGITEMTEMPLATE exItems[2] = {
        {5, 0, WS_CHILD | SS_BITMAP, 1, 1, 20, 20, 20, MAKEINTRESOURCEW(0x82), MAKEINTRESOURCEW(101), 0, nullptr},
        {6, 0, WS_CHILD, 1, 30, 40, 10, 22, L"KwNoSuchClass", L"x", sizeof data, data},
    };
    for (int i = 0; i < 2; ++i) {
        WORD cbEx = 0;
        LPDLGTEMPLATEW t = i == 0 ? createClassic(nullptr, &simple, simpleItems) : create(nullptr, &ex, exItems, &cbEx);
        ASSERT_NE(t, nullptr);
        const BYTE *b = reinterpret_cast<const BYTE *>(t);
        // The classic call reports no size, so its whole memory block becomes the seed, possibly
        // with some padding. The extended call gives the exact size in cbEx.
        seeds.emplace_back(b, b + (i == 0 ? GlobalSize(GlobalHandle(t)) : cbEx));
        release(t);
    }
    EnumResourceNamesW(Module(), RT_DIALOG, CollectDialog, reinterpret_cast<LONG_PTR>(&seeds));
    Rng rng(SeedFor("dialog templates"));
    // Four times the 16 KB limit of the mutated inputs, so Place does not cut them.
    GuardedBuffer buffer(64 * 1024);
    Figures figures("dialog templates");
    for (int round = 0; round < Rounds(); ++round) {
        std::vector<BYTE> bytes = MutateBytes(rng, seeds[rng.Below((uint32_t)seeds.size())], 16 * 1024);
        const BYTE *p = buffer.Place(bytes.data(), bytes.size());
        // Noted before the reader runs, so that a fault inside it can be reported together with
        // the input.
        SetCurrent("dialog templates", round, p, bytes.size());
        KWDLGTEMPLATE *dlg = nullptr;
        DWORD cb = map(reinterpret_cast<LPCDLGTEMPLATEW>(p), (DWORD)bytes.size(), &dlg);
        // A size of 0 and a null result must go together: a failed read leaves nothing to free.
        ASSERT_EQ(cb == 0, dlg == nullptr) << round;
        if (dlg) {
            // The result is one block with the item records right behind the header. The repacking
            // below relies on that when it passes dlg + 1, and a single release frees it all.
            ASSERT_EQ(cb, sizeof(KWDLGTEMPLATE) + dlg->cItems * sizeof(KWDLGITEMTEMPLATE)) << round;
            // What was unpacked packs again into a template that unpacks.
            WORD cbNew = 0;
            LPDLGTEMPLATEW again = create(nullptr, dlg, reinterpret_cast<const KWDLGITEMTEMPLATE *>(dlg + 1), &cbNew);
            // Packing may refuse what was unpacked, and that is accepted. A template that it does
            // return has to be readable.
            if (again) {
                KWDLGTEMPLATE *back = nullptr;
                ASSERT_NE(map(again, cbNew, &back), 0u) << round;
                release(back);
                release(again);
            }
            release(dlg);
        }
        figures.Count();
    }
    ClearCurrent();
}

TEST(Fuzz, PngFromMemory)
{
    // libpng reports every broken file on the standard error stream.
    QuietStandardError quiet;
    auto read = KW_FUZZ_EXPORT(KwDibFromPng);
    auto release = KW_FUZZ_EXPORT(KwDibFree);
    ASSERT_TRUE(read && release);
    std::vector<std::vector<BYTE>> seeds;
    for (const PngSeed &s : kPngSeeds)
        seeds.emplace_back(s.bytes, s.bytes + s.size);
    // The seeds are valid: each one reads.
    for (const auto &s : seeds) {
        BITMAPINFOHEADER *dib = nullptr;
        ASSERT_EQ(read(&dib, s.data(), (long)s.size()), S_OK);
        release(dib, 0);
    }
    Rng rng(SeedFor("png"));
    GuardedBuffer buffer(64 * 1024);
    Figures figures("PNG from memory");
    for (int round = 0; round < Rounds(); ++round) {
        std::vector<BYTE> bytes = MutateBytes(rng, seeds[rng.Below((uint32_t)seeds.size())], 4096);
        // About half of the inputs keep their wrong checksums, so the path that rejects them is
        // exercised as well as the code behind it.
        if (rng.OneIn(2))
            FixChunkChecksums(bytes);
        const BYTE *p = buffer.Place(bytes.data(), bytes.size());
        SetCurrent("PNG from memory", round, p, bytes.size());
        BITMAPINFOHEADER *dib = nullptr;
        HRESULT hr = read(&dib, p, (long)bytes.size());
        // Success must come with an image and failure without one, or a caller would use a null
        // pointer or leak the block.
        ASSERT_EQ(SUCCEEDED(hr), dib != nullptr) << round << " hr " << hr;
        if (dib) {
            ASSERT_GT(dib->biWidth, 0) << round;
            // A negative height is allowed, since it marks a bitmap stored from the top row down.
            ASSERT_NE(dib->biHeight, 0) << round;
            release(dib, 0);
        }
        figures.Count();
    }
    ClearCurrent();
}

namespace {

const CLSID kPlugInClass = {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}};

typedef HRESULT(WINAPI *GetClassObjectProc)(REFCLSID, REFIID, void **);

// Creates the plug-in through the module's own class factory, so the class need not be registered.
// The caller owns the returned reference, and null stands for a failure.
IPersistStream *NewPersist()
{
    auto get = reinterpret_cast<GetClassObjectProc>(reinterpret_cast<void *>(Export("DllGetClassObject")));
    IClassFactory *factory = nullptr;
    if (!get || FAILED(get(kPlugInClass, IID_IClassFactory, (void **)&factory)))
        return nullptr;
    IPersistStream *ps = nullptr;
    factory->CreateInstance(nullptr, IID_IPersistStream, (void **)&ps);
    factory->Release();
    return ps;
}

// Saves the object to a stream in memory and returns the bytes. An empty result means that the
// stream could not be made or the save failed.
std::vector<BYTE> Saved(IPersistStream *ps)
{
    std::vector<BYTE> bytes;
    IStream *s = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s)))
        return bytes;
    if (SUCCEEDED(ps->Save(s, FALSE))) {
        STATSTG st = {};
        s->Stat(&st, STATFLAG_NONAME);
        bytes.resize((size_t)st.cbSize.QuadPart);
        LARGE_INTEGER zero = {};
        // Saving leaves the position at the end of the data, where a read would return nothing.
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        ULONG got = 0;
        s->Read(bytes.data(), (ULONG)bytes.size(), &got);
        bytes.resize(got);
    }
    s->Release();
    return bytes;
}

} // namespace

TEST(Fuzz, PersistedSettings)
{
    // One object serves all rounds, so each Load also meets whatever state the earlier bad streams
    // left behind.
    IPersistStream *ps = NewPersist();
    ASSERT_NE(ps, nullptr);
    const std::vector<BYTE> fresh = Saved(ps);
    ASSERT_FALSE(fresh.empty());
    Rng rng(SeedFor("settings stream"));
    Figures figures("persisted settings");
    for (int round = 0; round < Rounds(); ++round) {
        std::vector<BYTE> bytes = MutateBytes(rng, fresh, 512);
        SetCurrent("persisted settings", round, bytes.data(), bytes.size());
        IStream *s = nullptr;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
        // An empty input skips the write, and Load then meets a stream without any data.
        if (!bytes.empty())
            s->Write(bytes.data(), (ULONG)bytes.size(), nullptr);
        LARGE_INTEGER zero = {};
        s->Seek(zero, STREAM_SEEK_SET, nullptr);
        // The result is not checked, because refusing a bad stream is allowed. What counts is that
        // the object can still be saved afterwards.
        ps->Load(s);
        s->Release();
        // Whatever was read, the object still saves a whole settings block of the same size.
        ASSERT_EQ(Saved(ps).size(), fresh.size()) << round;
        figures.Count();
    }
    ClearCurrent();
    ps->Release();
}

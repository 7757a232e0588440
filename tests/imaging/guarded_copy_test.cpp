// Pictures placed against a page that faults: flips of parts, palette tables shorter than their
// indices, pictures without a colour count, sizes the 18.14 positions cannot address, and the scalers
// and resampling effects at every width around their vector steps and tiles.
#include "imaging/imaging_internal.h"
#include "imaging/scale_internal.h"

#include "guard_page.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

BITMAPINFOHEADER Header(int width, int height, int bits, DWORD clrUsed = 0)
{
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)bits;
    h.biClrUsed = clrUsed;
    return h;
}

TEST(GuardedFlip, PartOfAPictureExchangesOnlyItsOwnPixels)
{
    // 4 x 3, 32 bits, the rows end at the guard page; the part is columns 1 to 3, its bits one pixel in.
    GuardedBlock block(4 * 4 * 3);
    BITMAPINFOHEADER h = Header(4, 3, 32);
    DWORD *px = block.as<DWORD>();
    for (int i = 0; i < 12; ++i)
        px[i] = (DWORD)i;
    const RECT part = {1, 0, 4, 3};
    ASSERT_EQ(S_OK, KwDibFlip(&h, px + 1, &part, 0, FALSE, TRUE));
    const DWORD expect[12] = {0, 9, 10, 11, 4, 5, 6, 7, 8, 1, 2, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expect[i], px[i]) << i;

    // A 4-bit picture of odd width: whole bytes of the part, nothing beyond the last row.
    GuardedBlock small(4 * 2);
    BITMAPINFOHEADER h4 = Header(3, 2, 4, 16);
    memcpy(small.data(), "\x12\x30\xAA\xAA\x45\x60\xBB\xBB", 8);
    const RECT whole = {0, 0, 3, 2};
    ASSERT_EQ(S_OK, KwDibFlip(&h4, small.data(), &whole, 0, FALSE, TRUE));
    EXPECT_EQ(0, memcmp(small.data(), "\x45\x60\xAA\xAA\x12\x30\xBB\xBB", 8));
}

// A palette picture whose header and table end at the guard page: indices past the table read black.
struct ShortTable {
    GuardedBlock block;
    BITMAPINFOHEADER *hdr;
    std::vector<BYTE> bits;

    ShortTable(int bitCount, int entries, int width, BYTE fill)
        : block(sizeof(BITMAPINFOHEADER) + 4 * entries), hdr(block.as<BITMAPINFOHEADER>())
    {
        *hdr = Header(width, 1, bitCount, (DWORD)entries);
        RGBQUAD *t = (RGBQUAD *)(hdr + 1);
        for (int i = 0; i < entries; ++i)
            t[i] = RGBQUAD{(BYTE)(10 + i), (BYTE)(20 + i), (BYTE)(30 + i), 0};
        bits.assign((size_t)KwDibRowBytes(bitCount, width), fill);
    }
};

TEST(GuardedPalette, IndicesPastAShortTableReadBlack)
{
    struct Case {
        const char *what;
        int bitCount;
        BYTE fill;   // every index
        DWORD flags;
        bool fixed;  // an 18.14 rectangle with a fraction: the sub-pixel worker
    } const cases[] = {
        {"8-bit nearest", 8, 255, 0, false},
        {"8-bit bilinear", 8, 255, 3, false},
        {"8-bit general path", 8, 255, 4, false},
        {"8-bit sub-pixel", 8, 255, KWDIBCOPY_FIXED14 | 3, true},
        {"4-bit nearest", 4, 0xFF, 0, false},
        {"8-bit feathered", 8, 255, KWDIBCOPY_FEATHER_LEFT | KWDIBCOPY_BAND(2), false},
    };
    for (const Case &c : cases) {
        ShortTable src(c.bitCount, 2, 8, c.fill);
        BITMAPINFOHEADER *dst = nullptr;
        ASSERT_EQ(S_OK, KwDibAlloc(&dst, KWPIXEL_RGB32, 8, 1, nullptr, 0, 0));
        memset(KwDibGetBitsPtr(dst), 0x77, 32);
        const RECT r = {0, 0, 8 * 16384 - 100, 16384};
        EXPECT_EQ(S_OK, KwDibCopy(dst, nullptr, c.fixed ? &r : nullptr, 0, src.hdr, src.bits.data(), nullptr, 0,
                                  c.flags))
            << c.what;
        const BYTE *px = KwDibGetBitsPtr(dst);
        EXPECT_EQ(0, px[8] | px[9] | px[10]) << c.what;
        KwDibFree(dst, 0);
    }
    // The interlace copy reads through the same tables.
    ShortTable src(8, 2, 4, 255);
    BITMAPINFOHEADER *dst = nullptr;
    ASSERT_EQ(S_OK, KwDibAlloc(&dst, KWPIXEL_RGB32, 4, 1, nullptr, 0, 0));
    EXPECT_EQ(S_OK, KwDibCopyInterlace(dst, nullptr, nullptr, 0, src.hdr, src.bits.data(), nullptr, 0, 1, 0));
    EXPECT_EQ(0, KwDibGetBitsPtr(dst)[0]);
    KwDibFree(dst, 0);
}

TEST(GuardedPalette, NoColourCountMeansTheWholeTable)
{
    for (int bits : {4, 8}) {
        const int entries = 1 << bits;
        GuardedBlock block(sizeof(BITMAPINFOHEADER) + 4 * entries);
        BITMAPINFOHEADER *hdr = block.as<BITMAPINFOHEADER>();
        *hdr = Header(2, 1, bits, 0);
        RGBQUAD *t = (RGBQUAD *)(hdr + 1);
        t[entries - 1] = RGBQUAD{0, 0, 200, 0};
        const BYTE row[4] = {(BYTE)(bits == 8 ? 255 : 0xFF), (BYTE)(bits == 8 ? 255 : 0), 0, 0};
        BITMAPINFOHEADER *dst = nullptr;
        ASSERT_EQ(S_OK, KwDibAlloc(&dst, KWPIXEL_RGB24, 2, 1, nullptr, 0, 1));
        ASSERT_EQ(S_OK, KwDibCopy(dst, nullptr, nullptr, 0, hdr, row, nullptr, 0, 0));
        EXPECT_EQ(200, KwDibGetBitsPtr(dst)[2]) << bits;
        KwDibFree(dst, 0);
    }
}

TEST(CopyLimits, PicturesTooLargeForFixedPointAreRefused)
{
    // One row of 140,000 pixels: its 18.14 positions do not fit 32 bits when it is scaled.
    BITMAPINFOHEADER *wide = nullptr, *small = nullptr;
    ASSERT_EQ(S_OK, KwDibAlloc(&wide, KWPIXEL_RGB32, 140000, 1, nullptr, 0, 1));
    ASSERT_EQ(S_OK, KwDibAlloc(&small, KWPIXEL_RGB24, 4, 1, nullptr, 0, 1));
    struct Case {
        BITMAPINFOHEADER *dst, *src;
        DWORD flags;
    } const cases[] = {
        {small, wide, 0}, {wide, small, 0}, {small, wide, KWDIBCOPY_FIXED14 | 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(E_INVALIDARG, KwDibCopy(c.dst, nullptr, nullptr, 0, c.src, nullptr, nullptr, 0, c.flags));
    // Not scaled, the row is copied whole; a huge rectangle clipped to a small picture scales little.
    EXPECT_EQ(S_OK, KwDibCopy(wide, nullptr, nullptr, 0, wide, nullptr, nullptr, 0, 3));
    const RECT huge = {0, 0, 200000, 1};
    EXPECT_EQ(S_OK, KwDibCopy(small, nullptr, &huge, 0, small, nullptr, nullptr, 0, 3));
    EXPECT_EQ(S_OK, KwDibCopy(small, nullptr, nullptr, 0, small, nullptr, nullptr, 0, 3));
    KwDibFree(wide, 0);
    KwDibFree(small, 0);
}

// Where a picture lies against its inaccessible page, and how its rows are laid out.
struct Layout {
    int pad;         // bytes after each row but the last in memory
    bool bottomUp;   // row 0 last in memory, a negative stride
    bool before;     // the page lies before the first byte instead of after the last
    bool stream;     // stores past the cache for every size
};
const Layout kLayouts[] = {
    {0, false, false, false}, {4, true, false, true}, {0, true, true, true}, {12, false, true, true},
    {3, false, false, true},   // rows on odd addresses
};

// A w x h picture of ps-byte pixels whose first or last byte touches the page.
struct GuardedPicture {
    int w, h, ps, pitch;
    GuardedBlock block;
    int stride;
    BYTE *bits;   // row 0

    GuardedPicture(int w_, int h_, int ps_, const Layout &l)
        : w(w_), h(h_), ps(ps_), pitch(w_ * ps_ + l.pad), block((size_t)pitch * (h_ - 1) + (size_t)w_ * ps_, l.before),
          stride(l.bottomUp ? -pitch : pitch), bits(l.bottomUp ? block.data() + (size_t)pitch * (h_ - 1) : block.data())
    {
    }
    BYTE *Row(int y) const { return bits + (ptrdiff_t)y * stride; }
    SIZE Size() const { return SIZE{w, h}; }
    RECT Bounds() const { return RECT{0, 0, w, h}; }
    void Fill(unsigned seed)
    {
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * ps; ++i) {
                unsigned v = (unsigned)(i * 131 + y * 977) * 2654435761u + seed;
                Row(y)[i] = (BYTE)(v >> 24);
            }
        if (ps == 16)   // floats from 0 to 1
            for (int y = 0; y < h; ++y)
                for (int i = 0; i < w * 4; ++i)
                    ((float *)Row(y))[i] = (float)((i * 37 + y * 11) % 97) / 96.0f;
    }
    void Clear() const
    {
        for (int y = 0; y < h; ++y)
            memset(Row(y), 0x3F, (size_t)w * ps);
    }
    std::vector<BYTE> Pixels() const
    {
        std::vector<BYTE> v;
        for (int y = 0; y < h; ++y)
            v.insert(v.end(), Row(y), Row(y) + (size_t)w * ps);
        return v;
    }
};

struct Geometry {
    int sw, sh, dw, dh;
};

// Around every vector step and tile of the workers: enlarged onto and from the width, reduced onto it,
// one pixel spread over it, and 1:1; heights of 1 to 3.
std::vector<Geometry> EdgeGeometries()
{
    std::vector<int> widths;
    for (int w = 1; w <= 17; ++w)
        widths.push_back(w);
    for (int w : {255, 256, 257, 511, 512, 513, 639, 640, 641, 2047, 2048, 2049})
        widths.push_back(w);
    std::vector<Geometry> g;
    for (int w : widths)
        for (int h = 1; h <= 3; ++h) {
            g.push_back({w, h, 2 * w + 1, 2 * h + 1});
            g.push_back({w / 2 + 1, h, w, h + 2});
            g.push_back({2 * w + 3, 2 * h + 1, w, h});
            g.push_back({1, 1, w, h});
            g.push_back({w, h, w, h});
        }
    g.push_back({1, 1, 2049, 3});
    g.push_back({1, 1, 641, 40});
    g.push_back({2, 2, 1283, 9});
    return g;
}

// A call with its rectangles: variant 0 the whole pictures; variant 1 a source rectangle touching the last
// column and row and a destination one reaching out past every edge; variant 2 a source rectangle from the
// first column and row and a destination one inside, touching the last (in 18.14 for the sub-pixel scalers).
typedef HRESULT(WINAPI *RawScaleProc)(void *, const SIZE *, int, const RECT *, const void *, const SIZE *, int,
                                      const RECT *, int, BOOL, BOOL);
typedef HRESULT(WINAPI *EffectProc)(void *, const RECT *, int, const RECT *, const void *, const RECT *, int,
                                    const RECT *, int);
struct Call {
    const char *name;
    RawScaleProc scale;
    EffectProc effect;
    bool fixed;
    BOOL area, overwrite;
    DWORD mask;
};

HRESULT RunCall(const Call &c, GuardedPicture &d, GuardedPicture &s, int variant)
{
    RECT sr = {s.w > 1 ? 1 : 0, s.h > 1 ? 1 : 0, s.w, s.h}, dr = {-3, -2, d.w + 5, d.h + 1};
    if (variant == 2) {
        sr = RECT{0, 0, s.w > 1 ? s.w - 1 : 1, s.h > 1 ? s.h - 1 : 1};
        dr = RECT{d.w > 1 ? 1 : 0, d.h > 1 ? 1 : 0, d.w, d.h};
    }
    if (c.fixed) {
        sr = variant == 2 ? RECT{0, 0x2000, s.w * 0x4000, s.h * 0x4000}
                          : RECT{0x2000, 0x1000, s.w * 0x4000 - 0x10, s.h * 0x4000 - 1};
        dr = variant == 2 ? RECT{d.w > 1 ? 0x6000 : 0x1000, 0x3000, d.w * 0x4000 - 0x1000, d.h * 0x4000}
                          : RECT{-0x1800, 0x800, d.w * 0x4000 + 0x2100, d.h * 0x4000 - 0x300};
    }
    const RECT *psr = variant ? &sr : nullptr, *pdr = variant ? &dr : nullptr;
    if (c.effect) {
        const RECT db = d.Bounds(), sb = s.Bounds();
        return c.effect(d.bits, &db, d.stride, pdr, s.bits, &sb, s.stride, psr, d.ps);
    }
    const SIZE ds = d.Size(), ss = s.Size();
    return c.scale(d.bits, &ds, d.stride, pdr, s.bits, &ss, s.stride, psr, d.ps, c.area, c.overwrite);
}

const Call kCalls[] = {
    {"bilinear", KwDibScale_Bilinear, nullptr, false, FALSE, FALSE, 0xFFFFFFFF},
    {"bilinear MMX", KwDibScale_Bilinear, nullptr, false, FALSE, FALSE, 0x10},
    {"bilinear scalar", KwDibScale_Bilinear, nullptr, false, FALSE, TRUE, 0},
    {"bilinear area", KwDibScale_Bilinear, nullptr, false, TRUE, TRUE, 0xFFFFFFFF},
    {"bilinear area scalar", KwDibScale_Bilinear, nullptr, false, TRUE, FALSE, 0},
    {"bilinear sub-pixel", KwDibScale_BilinearSubPixel, nullptr, true, FALSE, FALSE, 0xFFFFFFFF},
    {"bilinear sub-pixel area", KwDibScale_BilinearSubPixel, nullptr, true, TRUE, FALSE, 0xFFFFFFFF},
    {"bicubic", KwDibScale_BiCubic, nullptr, false, FALSE, FALSE, 0xFFFFFFFF},
    {"bicubic area", KwDibScale_BiCubic, nullptr, false, TRUE, TRUE, 0xFFFFFFFF},
    {"bicubic sub-pixel", KwDibScale_BiCubicSubPixel, nullptr, true, FALSE, TRUE, 0xFFFFFFFF},
    {"bicubic copy", nullptr, KwDibCopyBiCubic, false, FALSE, FALSE, 0xFFFFFFFF},
    {"down-sample", nullptr, KwDownSample, false, FALSE, FALSE, 0xFFFFFFFF},
};

// The call gives the same result and the same pixels whatever the layout of either picture: rows against
// the page before or after, padded, bottom-up, unaligned, streamed.
void ExpectSameInEveryLayout(const Call &c, const Geometry &g, int ps, int variant)
{
    SCOPED_TRACE(testing::Message() << c.name << " " << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh << " ps "
                                    << ps << " variant " << variant);
    const LONGLONG streamFrom = g_kwScaleStreamBytes;
    const size_t layouts = sizeof kLayouts / sizeof kLayouts[0];
    HRESULT firstHr = S_OK;
    std::vector<BYTE> first;
    for (size_t li = 0; li < layouts; ++li) {
        const Layout &ls = kLayouts[li], &ld = kLayouts[(li + 2) % layouts];
        GuardedPicture s(g.sw, g.sh, ps, ls), d(g.dw, g.dh, ps, ld);
        s.Fill(7);
        d.Clear();
        g_kwScaleCpuMask = c.mask;
        g_kwScaleStreamBytes = ld.stream ? 0 : streamFrom;
        const HRESULT hr = RunCall(c, d, s, variant);
        g_kwScaleCpuMask = 0xFFFFFFFF;
        g_kwScaleStreamBytes = streamFrom;
        if (li == 0) {
            firstHr = hr;
            first = d.Pixels();
        } else {
            ASSERT_EQ(firstHr, hr) << "layout " << li;
            ASSERT_TRUE(first == d.Pixels()) << "layout " << li;
        }
    }
}

TEST(GuardedScale, EveryWorkerStaysInsideBothPicturesAtEveryWidth)
{
    for (const Geometry &g : EdgeGeometries())
        for (int ps : {4, 16})
            for (const Call &c : kCalls)
                for (int variant = 0; variant < 3; ++variant)
                    if (ps == 4 || (g.sw <= 600 && g.dw <= 600))   // the float workers have no wide steps
                        ExpectSameInEveryLayout(c, g, ps, variant);
}

// The averaging workers for large interiors (factored weights at 2:1 and 3:2, windows of four source columns
// at other ratios, narrow boxes of the down-sampling) at widths around their tiles and spans.
TEST(GuardedScale, AveragingInteriorsStayInsideBothPictures)
{
    std::vector<Geometry> geometries;
    for (int w : {255, 256, 257, 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 2049}) {
        const int h = 4096 / (w - 2) + 3;
        geometries.push_back({2 * w, 2 * h, w, h});
        geometries.push_back({3 * w / 2, 3 * h / 2, w, h});
        geometries.push_back({7 * w / 3 + 1, 7 * h / 3 + 1, w, h});
        geometries.push_back({4 * w + 3, 4 * h + 1, w, h});
    }
    for (const Geometry &g : geometries)
        for (const Call &c : kCalls)
            if (c.area || c.effect)
                for (int variant = 0; variant < 3; ++variant)
                    ExpectSameInEveryLayout(c, g, 4, variant);
}

// The caller's SSE and x87 control words (rounding in both, exception masks) come back unchanged, the x87
// registers stay empty, and 4-byte pixels are those made in the default rounding mode (floats round as
// the caller asks).
TEST(GuardedScale, CallersFloatingPointStateIsKept)
{
    KwGetCPUSupport(0);   // its first call sets flush-to-zero on purpose
    const Geometry geometries[] = {
        {257, 3, 515, 7}, {515, 7, 257, 3}, {1283, 9, 640, 4}, {1280, 96, 640, 48},
        {9, 5, 9, 5},     {641, 3, 1283, 5}, {3, 3, 17, 9},
    };
    const Layout &l = kLayouts[1];
    for (const Geometry &g : geometries)
        for (int ps : {4, 16})
            for (const Call &c : kCalls)
                for (int variant = 0; variant < 2; ++variant) {
                    SCOPED_TRACE(testing::Message() << c.name << " " << g.sw << "x" << g.sh << " -> " << g.dw << "x"
                                                    << g.dh << " ps " << ps << " variant " << variant);
                    GuardedPicture s(g.sw, g.sh, ps, l), d(g.dw, g.dh, ps, l);
                    s.Fill(11);
                    std::vector<BYTE> nearest;
                    for (unsigned mode : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {   // nearest, down, up, toward 0
                        d.Clear();
                        const unsigned saved = _mm_getcsr();
                        unsigned short savedCw;
                        __asm__ __volatile__("fnstcw %0" : "=m"(savedCw));
                        const unsigned csr = (saved & ~0x6000u) | mode;
                        const unsigned short cw = (unsigned short)((savedCw & ~0x0C00) | (mode >> 3));
                        _mm_setcsr(csr);
                        __asm__ __volatile__("fldcw %0" : : "m"(cw));
                        g_kwScaleCpuMask = c.mask;
                        RunCall(c, d, s, variant);
                        g_kwScaleCpuMask = 0xFFFFFFFF;
                        const unsigned csrAfter = _mm_getcsr();
                        unsigned short env[14];
                        __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "=m"(env));
                        _mm_setcsr(saved);
                        __asm__ __volatile__("fldcw %0" : : "m"(savedCw));
                        EXPECT_EQ(csr & ~0x3Fu, csrAfter & ~0x3Fu) << "mode " << mode;   // flags may be raised
                        EXPECT_EQ(cw, env[0]) << "mode " << mode;
                        EXPECT_EQ(0xFFFF, env[4]) << "mode " << mode;                    // every register empty
                        if (mode == 0)
                            nearest = d.Pixels();
                        else if (ps == 4)
                            EXPECT_TRUE(nearest == d.Pixels()) << "mode " << mode;
                    }
                }
}

// The bicubic kernels' weight tables are made at the first call of a process, in the caller's thread: a
// caller rounding another way must not leave other weights for every later call. A child process of this
// program makes its first bicubic calls in each rounding mode and reports the pixels of later ones.
DWORD BicubicFingerprint()
{
    DWORD h = 2166136261u;
    for (int ps : {4, 16}) {
        GuardedPicture s(37, 9, ps, kLayouts[0]), up(83, 21, ps, kLayouts[0]), down(13, 4, ps, kLayouts[0]);
        s.Fill(9);
        for (const char *name : {"bicubic", "bicubic copy"})
            for (GuardedPicture *d : {&up, &down}) {
                d->Clear();
                for (const Call &c : kCalls)
                    if (!strcmp(c.name, name))
                        RunCall(c, *d, s, 0);
                for (BYTE b : d->Pixels())
                    h = (h ^ b) * 16777619u;
            }
    }
    return h & 0x7FFFFFFF;
}

TEST(GuardedScale, BicubicTablesDoNotFollowTheFirstCallersRounding)
{
    char mode[16];
    if (GetEnvironmentVariableA("KW_TEST_FIRST_ROUNDING", mode, sizeof mode)) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr((saved & ~0x6000u) | (unsigned)atoi(mode));
        BicubicFingerprint();
        _mm_setcsr(saved);
        ExitProcess(BicubicFingerprint());
    }
    const DWORD expect = BicubicFingerprint();
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    for (const char *m : {"8192", "16384", "24576"}) {   // down, up, toward zero
        SCOPED_TRACE(m);
        std::wstring cmd = std::wstring(L"\"") + exe + L"\" --gtest_filter=GuardedScale.BicubicTables*";
        SetEnvironmentVariableA("KW_TEST_FIRST_ROUNDING", m);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        const BOOL started = CreateProcessW(exe, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        SetEnvironmentVariableA("KW_TEST_FIRST_ROUNDING", nullptr);
        ASSERT_TRUE(started);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        EXPECT_EQ(expect, code);
    }
}

// A host may call from a thread of 64 KB reserved stack (Windows makes such threads; Wine reserves 1 MB
// at least, so the depth is measured): the stack below the caller is painted, a worker runs on the largest
// records it keeps, and the deepest byte changed lies within 48 KB, leaving the host room.
const int kPaintBytes = 192 * 1024;
BYTE *g_paintLow;

__attribute__((noinline)) void PaintStack()
{
    volatile BYTE area[kPaintBytes];
    for (int i = 0; i < kPaintBytes; ++i)
        area[i] = 0xA5;
    g_paintLow = (BYTE *)area;
}

__attribute__((noinline)) void DeepestCalls(const Call &c)
{
    const Geometry geometries[] = {
        {641, 4, 1283, 9}, {4099, 9, 2049, 4}, {1283, 9, 640, 4}, {1280, 96, 640, 48}, {600, 5, 1201, 11},
    };
    for (const Geometry &g : geometries)
        for (int ps : {4, 16})
            for (int variant = 0; variant < 2; ++variant) {
                GuardedPicture s(g.sw, g.sh, ps, kLayouts[0]), d(g.dw, g.dh, ps, kLayouts[0]);
                s.Fill(5);
                g_kwScaleCpuMask = c.mask;
                RunCall(c, d, s, variant);
                g_kwScaleCpuMask = 0xFFFFFFFF;
            }
}

const int kCallCount = sizeof kCalls / sizeof kCalls[0];

DWORD WINAPI MeasureStack(void *depths)
{
    volatile BYTE top = 0;
    for (int i = 0; i < kCallCount; ++i) {
        PaintStack();
        DeepestCalls(kCalls[i]);
        const BYTE *p = g_paintLow;
        while (p < &top && *p == 0xA5)
            ++p;
        ((ptrdiff_t *)depths)[i] = &top - p;
    }
    return 0;
}

TEST(GuardedScale, WorkersNeedLittleStack)
{
    ptrdiff_t depths[kCallCount] = {};
    HANDLE t = CreateThread(nullptr, 1 << 20, MeasureStack, depths, 0, nullptr);
    ASSERT_TRUE(t != nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, INFINITE));
    CloseHandle(t);
    for (int i = 0; i < kCallCount; ++i) {
        EXPECT_GT(depths[i], 0) << kCalls[i].name;
        EXPECT_LT(depths[i], 48 * 1024) << kCalls[i].name;
    }
}

// 32-bit pictures to 5:6:5 and 5:5:5 whole and in parts, copied and scaled, the rows against the page on
// either side.
TEST(GuardedScale, RowsToSixteenBitsStayInsideBothPictures)
{
    for (const Geometry &g : EdgeGeometries())
        for (DWORD flags : {0u, 3u}) {
            if (flags && g.sw == g.dw && g.sh == g.dh)
                continue;   // not scaled, the same row copy
            for (int type : {KWPIXEL_RGB565, KWPIXEL_RGB555})
                for (int variant = 0; variant < 2; ++variant) {
                    SCOPED_TRACE(testing::Message() << g.sw << "x" << g.sh << " -> " << g.dw << "x" << g.dh << " type "
                                                    << type << " flags " << flags << " variant " << variant);
                    std::vector<BYTE> first;
                    const size_t layouts = sizeof kLayouts / sizeof kLayouts[0];
                    for (size_t li = 0; li < layouts; ++li) {
                        const Layout &ls = kLayouts[li], &ld = kLayouts[(li + 1) % layouts];
                        GuardedPicture s(g.sw, g.sh, 4, ls), d(g.dw, g.dh, 2, ld);
                        s.Fill(3);
                        d.Clear();
                        // A DIB's bits are its first row in memory; the stride is positive.
                        BITMAPINFOHEADER sh = Header(g.sw, ls.bottomUp ? g.sh : -g.sh, 32);
                        BITMAPINFOHEADER dh = Header(g.dw, ld.bottomUp ? g.dh : -g.dh, 16);
                        dh.biCompression = type == KWPIXEL_RGB565 ? BI_BITFIELDS : BI_RGB;
                        BYTE dhdr[sizeof(BITMAPINFOHEADER) + 12];
                        const DWORD masks565[3] = {0xF800, 0x07E0, 0x001F};
                        memcpy(dhdr, &dh, sizeof dh);
                        memcpy(dhdr + sizeof dh, masks565, 12);
                        const RECT sp = {g.sw > 1 ? 1 : 0, g.sh > 1 ? 1 : 0, g.sw, g.sh};
                        const RECT dp = {g.dw > 1 ? 1 : 0, g.dh > 1 ? 1 : 0, g.dw, g.dh};
                        ASSERT_EQ(S_OK, KwDibCopy((BITMAPINFOHEADER *)dhdr, d.block.data(), variant ? &dp : nullptr,
                                                  d.pitch, &sh, s.block.data(), variant ? &sp : nullptr, s.pitch,
                                                  flags));
                        if (li == 0)
                            first = d.Pixels();
                        else
                            ASSERT_TRUE(first == d.Pixels()) << "layout " << li;
                    }
                }
        }
}

} // namespace

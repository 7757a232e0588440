// The scalers beside a peer resizer, and the 1:1 conversions and placements beside memcpy, in one process.
// Each case prints the minimum and median of several rounds for our code and for its anchor, and the
// ratios ours / anchor (below 1: we are faster).
#include "bench/bench_timer.h"
#include "imaging/imaging_internal.h"

#include <algorithm>
#include <emmintrin.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

const int kW = 1920, kH = 1080;

// "apart": all rounds of ours, then all of the anchor, each running on caches warm from itself.
bool g_apart = false;

// Rounds of ours and of the anchor taken in turn, so that a change of load on the machine falls on both.
template <class A, class B>
void Alternate(int rounds, A ours, B anchor, BenchFigure *oursOut, BenchFigure *anchorOut)
{
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        double t0 = BenchNow();
        ours();
        a.push_back(BenchNow() - t0);
        if (g_apart)
            continue;
        t0 = BenchNow();
        anchor();
        b.push_back(BenchNow() - t0);
    }
    for (int r = 0; g_apart && r < rounds; ++r) {
        const double t0 = BenchNow();
        anchor();
        b.push_back(BenchNow() - t0);
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    *oursOut = {a.front(), a[a.size() / 2]};
    *anchorOut = {b.front(), b[b.size() / 2]};
}

struct Row {
    const char *name;
    const char *anchor;
    BenchFigure ours, peer;
    int maxDiff;   // -1: not compared
};

void Print(const Row &r)
{
    char diff[16] = "";
    if (r.maxDiff >= 0)
        snprintf(diff, sizeof diff, "%d", r.maxDiff);
    printf("%-46s %8.2f %8.2f | %-9s %8.2f %8.2f | %6.2f %6.2f %5s\n", r.name, r.ours.minimum * 1e3,
           r.ours.median * 1e3, r.anchor, r.peer.minimum * 1e3, r.peer.median * 1e3,
           r.ours.minimum / r.peer.minimum, r.ours.median / r.peer.median, diff);
    fflush(stdout);
}

void Header()
{
    printf("%-46s %8s %8s | %-9s %8s %8s | %6s %6s %5s\n", "case (1920x1080 source, 4 bytes a pixel)", "min ms",
           "med ms", "anchor", "min ms", "med ms", "x min", "x med", "diff");
}

std::vector<BYTE> Picture(size_t bytes)
{
    std::vector<BYTE> v(bytes);
    unsigned s = 12345;
    // Smooth areas with noise: neither flat nor pure noise.
    for (size_t i = 0; i < bytes; ++i) {
        s = s * 1103515245u + 12345u;
        v[i] = (BYTE)((i / 4 % kW) / 8 + (i / 4 / kW) / 5 + ((s >> 16) & 31));
    }
    return v;
}

// Largest channel difference between two buffers of w x h pixels, ignoring a border of b pixels.
int MaxDiff(const BYTE *a, const BYTE *b, int w, int h, int border)
{
    int m = 0;
    for (int y = border; y < h - border; ++y)
        for (int x = border * 4; x < (w - border) * 4; ++x) {
            const int d = abs((int)a[(size_t)y * w * 4 + x] - (int)b[(size_t)y * w * 4 + x]);
            if (d > m)
                m = d;
        }
    return m;
}

void Scalers(int rounds)
{
    const int dw = kW * 2, dh = kH * 2;
    const std::vector<BYTE> src = Picture((size_t)kW * kH * 4);
    std::vector<BYTE> ours((size_t)dw * dh * 4), peer((size_t)dw * dh * 4);
    const SIZE ss = {kW, kH}, ds = {dw, dh};

    struct Case {
        const char *name;
        HRESULT(WINAPI *proc)(void *, const SIZE *, int, const RECT *, const void *, const SIZE *, int,
                              const RECT *, int, BOOL, BOOL);
        stbir_filter filter;
        const char *anchor;
        bool compare;
    };
    const Case cases[] = {
        {"bilinear 2x up -> 3840x2160", KwDibScale_Bilinear, STBIR_FILTER_TRIANGLE, "triangle", false},
        {"bicubic 2x up -> 3840x2160", KwDibScale_BiCubic, STBIR_FILTER_CATMULLROM, "catmull", true},
    };
    for (const Case &c : cases) {
        Row r = {c.name, c.anchor, {}, {}, -1};
        auto mine = [&] {
            c.proc(ours.data(), &ds, dw * 4, NULL, src.data(), &ss, kW * 4, NULL, 4, FALSE, FALSE);
        };
        auto theirs = [&] {
            stbir_resize_uint8_generic(src.data(), kW, kH, kW * 4, peer.data(), dw, dh, dw * 4, 4,
                                       STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, c.filter,
                                       STBIR_COLORSPACE_LINEAR, NULL);
        };
        mine();
        theirs();
        Alternate(rounds, mine, theirs, &r.ours, &r.peer);
        if (c.compare)
            r.maxDiff = MaxDiff(ours.data(), peer.data(), dw, dh, 4);
        Print(r);
    }
}

// 1:1 placements of the raw-buffer scalers, anchored on a memcpy of the destination.
void Placements(int rounds)
{
    const std::vector<BYTE> src = Picture((size_t)kW * kH * 4);
    std::vector<BYTE> dst((size_t)kW * kH * 4), copy((size_t)kW * kH * 4);
    const SIZE sz = {kW, kH};
    const RECT at = {8 << 14, 4 << 14, (8 + kW) << 14, (4 + kH) << 14};
    const RECT half = {(8 << 14) + 0x2000, 4 << 14, ((8 + kW) << 14) + 0x2000, (4 + kH) << 14};

    struct Case {
        const char *name;
        HRESULT(WINAPI *proc)(void *, const SIZE *, int, const RECT *, const void *, const SIZE *, int,
                              const RECT *, int, BOOL, BOOL);
        const RECT *rect;
    };
    const Case cases[] = {
        {"bilinear 1:1, whole pixels", KwDibScale_Bilinear, NULL},
        {"bilinear sub-pixel 1:1 at (+8, +4) pixels", KwDibScale_BilinearSubPixel, &at},
        {"bicubic sub-pixel 1:1 at (+8, +4) pixels", KwDibScale_BiCubicSubPixel, &at},
        {"bilinear sub-pixel 1:1 at (+8.5, +4) pixels", KwDibScale_BilinearSubPixel, &half},
    };
    auto anchor = [&] { memcpy(copy.data(), src.data(), copy.size()); };
    anchor();
    for (const Case &c : cases) {
        Row r = {c.name, "memcpy", {}, {}, -1};
        auto mine = [&] { c.proc(dst.data(), &sz, kW * 4, c.rect, src.data(), &sz, kW * 4, NULL, 4, FALSE, FALSE); };
        mine();
        Alternate(rounds, mine, anchor, &r.ours, &r.peer);
        Print(r);
    }
}

BITMAPINFOHEADER *Dib(int type)
{
    RGBQUAD table[256];
    unsigned s = 777;
    for (int i = 0; i < 256; ++i) {
        s = s * 1103515245u + 12345u;
        table[i] = RGBQUAD{(BYTE)(s >> 8), (BYTE)(s >> 16), (BYTE)(s >> 24), 0};
    }
    const bool pal = type == KWPIXEL_PAL8;
    BITMAPINFOHEADER *p = NULL;
    if (FAILED(KwDibAlloc(&p, type, kW, kH, pal ? table : NULL, pal ? 256 : 0, 1)))
        return NULL;
    const std::vector<BYTE> noise = Picture(p->biSizeImage);
    memcpy(KwDibResolveBits(p, NULL), noise.data(), p->biSizeImage);
    return p;
}

// 1:1 conversions through the copy engine, anchored on a memcpy of the destination's pixels.
void Conversions(int rounds)
{
    struct Case {
        const char *name;
        int dt, st;
        DWORD flags;
    };
    const Case cases[] = {
        {"copy 24 -> 32", KWPIXEL_RGB32, KWPIXEL_RGB24, 0},
        {"copy 32 -> 24", KWPIXEL_RGB24, KWPIXEL_RGB32, 0},
        {"copy 32 -> 565", KWPIXEL_RGB565, KWPIXEL_RGB32, 0},
        {"copy 565 -> 32", KWPIXEL_RGB32, KWPIXEL_RGB565, 0},
        {"copy 8-bit palette -> 32", KWPIXEL_RGB32, KWPIXEL_PAL8, 0},
        {"copy 24 -> 32, quality 3", KWPIXEL_RGB32, KWPIXEL_RGB24, 3},
        {"copy 32 -> 24, quality 3", KWPIXEL_RGB24, KWPIXEL_RGB32, 3},
        {"copy 32 -> 565, quality 3", KWPIXEL_RGB565, KWPIXEL_RGB32, 3},
        {"copy 565 -> 32, quality 3", KWPIXEL_RGB32, KWPIXEL_RGB565, 3},
        {"copy 8-bit palette -> 32, quality 3", KWPIXEL_RGB32, KWPIXEL_PAL8, 3},
    };
    for (const Case &c : cases) {
        BITMAPINFOHEADER *d = Dib(c.dt), *s = Dib(c.st);
        if (!d || !s) {
            printf("%-46s allocation failed\n", c.name);
            KwDibFree(d, 0);
            KwDibFree(s, 0);
            continue;
        }
        std::vector<BYTE> a(d->biSizeImage), b(d->biSizeImage, 1);
        auto anchor = [&] { memcpy(a.data(), b.data(), a.size()); };
        auto mine = [&] { KwDibCopy(d, NULL, NULL, 0, s, NULL, NULL, 0, c.flags); };
        anchor();
        mine();
        Row r = {c.name, "memcpy", {}, {}, -1};
        Alternate(rounds, mine, anchor, &r.ours, &r.peer);
        Print(r);
        // The floor of a conversion from 32 bits: reading its source once, against the same anchor.
        if (c.st == KWPIXEL_RGB32 && c.dt != KWPIXEL_RGB32 && c.flags == 0) {
            const BYTE *bits = KwDibResolveBits(s, NULL);
            volatile unsigned sink = 0;
            auto read = [&] {
                const __m128i *p = (const __m128i *)bits;
                __m128i acc = _mm_setzero_si128();
                for (DWORD i = 0; i < s->biSizeImage / 16; ++i)
                    acc = _mm_add_epi32(acc, _mm_loadu_si128(p + i));
                sink = sink + (unsigned)_mm_cvtsi128_si32(acc);
            };
            char name[64];
            snprintf(name, sizeof name, "  (only reading its 32-bit source)");
            Row f = {name, "memcpy", {}, {}, -1};
            Alternate(rounds, read, anchor, &f.ours, &f.peer);
            Print(f);
        }
        KwDibFree(d, 0);
        KwDibFree(s, 0);
    }
}

}   // namespace

// bench_imaging_peer [ROUNDS] [apart]
int main(int argc, char **argv)
{
    const int rounds = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 7;
    g_apart = argc > 2 && strcmp(argv[2], "apart") == 0;
    printf("rounds %s\n", g_apart ? "apart: ours, then the anchor's" : "alternating with the anchor's");
    KwGetCPUSupport(0);
    Header();
    Scalers(rounds < 3 ? rounds : 5);
    Placements(rounds * 2 + 1);
    Conversions(rounds * 2 + 1);
    return 0;
}

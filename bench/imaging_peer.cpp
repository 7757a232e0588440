// The scalers and resampling effects beside peer resizers, and the 1:1 conversions and placements beside
// memcpy, in one process.
// Each case prints the minimum and median of several rounds for our code and for its anchor, and the
// ratios ours / anchor (below 1: we are faster).
#include "bench/bench_timer.h"
#include "bench/peer_resizers.h"
#include "imaging/imaging_internal.h"

#include <algorithm>
#include <emmintrin.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

const int kW = 1920, kH = 1080;

// "apart": all rounds of ours, then all of the anchor, each running on caches warm from itself.
bool g_apart = false;
// Only the cases whose name holds this text (all when empty).
const char *g_only = "";
bool Chosen(const char *name) { return strstr(name, g_only) != NULL; }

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
    // Smooth waves with noise: neither flat nor pure noise, and no steps (a wrapped gradient's jumps would
    // turn a fraction of a pixel between two samplings into a large difference).
    std::vector<double> wx((size_t)kW * 4), wy((size_t)(bytes / 4 / kW + 1) * 4);
    for (size_t i = 0; i < wx.size(); ++i)
        wx[i] = sin((double)(i / 4) * 0.013 + (double)(i % 4));
    for (size_t i = 0; i < wy.size(); ++i)
        wy[i] = cos((double)(i / 4) * 0.021 + 0.5 * (double)(i % 4));
    std::vector<BYTE> v(bytes);
    unsigned s = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        s = s * 1103515245u + 12345u;
        const size_t x = i / 4 % kW, y = i / 4 / kW, ch = i % 4;
        v[i] = (BYTE)(128.0 + 90.0 * wx[x * 4 + ch] * wy[y * 4 + ch] + (double)((s >> 16) & 31) - 16.0);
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

// The scalers and resampling effects from 1920x1080, against stb_image_resize2 (SSE2) with the matching
// filter, then against Debian's older stb_image_resize. Each row's diff is the largest channel difference
// from that anchor's picture away from a border (the peers place samples at the edges otherwise).
void Scalers(int rounds)
{
    const std::vector<BYTE> src = Picture((size_t)kW * kH * 4);
    const SIZE ss = {kW, kH};
    const RECT sb = {0, 0, kW, kH};

    enum Kind { kBilinear, kBicubic, kArea, kCopyBiCubic, kDownSample };
    struct Case {
        const char *name;
        Kind kind;
        int dw, dh;
        PeerFilter filter;
        bool endAligned;   // compare with the peer's samples on the first and last source pixels
        int border;
    };
    const Case cases[] = {
        {"bilinear -> 3840x2160", kBilinear, 3840, 2160, kPeerTriangle, true, 1},
        {"bicubic -> 3840x2160", kBicubic, 3840, 2160, kPeerCatmullRom, false, 4},
        {"bicubic -> 1280x720", kBicubic, 1280, 720, kPeerCatmullRom, false, 4},
        {"area average -> 1280x720", kArea, 1280, 720, kPeerBox, false, 2},
        {"area average -> 960x540", kArea, 960, 540, kPeerBox, false, 2},
        {"area average -> 1366x768", kArea, 1366, 768, kPeerBox, false, 2},
        {"KwDibCopyBiCubic -> 3840x2160", kCopyBiCubic, 3840, 2160, kPeerCatmullRom, false, 4},
        {"KwDibCopyBiCubic -> 1280x720", kCopyBiCubic, 1280, 720, kPeerCatmullRom, false, 4},
        {"KwDownSample -> 1280x720", kDownSample, 1280, 720, kPeerBox, false, 2},
        {"KwDownSample -> 960x540", kDownSample, 960, 540, kPeerBox, false, 2},
    };
    const char *filterName[] = {"triangle", "catmull", "box"};
    for (const Case &c : cases) {
        if (!Chosen(c.name))
            continue;
        const int dw = c.dw, dh = c.dh;
        const SIZE ds = {dw, dh};
        const RECT db = {0, 0, dw, dh};
        std::vector<BYTE> ours((size_t)dw * dh * 4), peer((size_t)dw * dh * 4);
        auto mine = [&] {
            switch (c.kind) {
            case kBilinear:
                KwDibScale_Bilinear(ours.data(), &ds, dw * 4, NULL, src.data(), &ss, kW * 4, NULL, 4, FALSE, FALSE);
                break;
            case kBicubic:
                KwDibScale_BiCubic(ours.data(), &ds, dw * 4, NULL, src.data(), &ss, kW * 4, NULL, 4, FALSE, FALSE);
                break;
            case kArea:
                KwDibScale_Bilinear(ours.data(), &ds, dw * 4, NULL, src.data(), &ss, kW * 4, NULL, 4, TRUE, FALSE);
                break;
            case kCopyBiCubic:
                KwDibCopyBiCubic(ours.data(), &db, dw * 4, NULL, src.data(), &sb, kW * 4, NULL, 4);
                break;
            case kDownSample:
                KwDownSample(ours.data(), &db, dw * 4, NULL, src.data(), &sb, kW * 4, NULL, 4);
                break;
            }
        };
        mine();
        char anchor[16];
        if (PeerNewAvailable()) {
            PeerNewJob *timed = PeerNewPrepare(src.data(), kW, kH, peer.data(), dw, dh, c.filter, false);
            if (!timed) {
                printf("%-46s stb_image_resize2 failed to prepare\n", c.name);
                continue;
            }
            snprintf(anchor, sizeof anchor, "stb2 %s", filterName[c.filter]);
            Row r = {c.name, anchor, {}, {}, -1};
            auto theirs = [&] { PeerNewRun(timed); };
            theirs();
            Alternate(rounds, mine, theirs, &r.ours, &r.peer);
            if (c.endAligned) {
                PeerNewJob *aligned = PeerNewPrepare(src.data(), kW, kH, peer.data(), dw, dh, c.filter, true);
                if (aligned)
                    PeerNewRun(aligned);
                PeerNewFree(aligned);
            } else {
                theirs();
            }
            r.maxDiff = MaxDiff(ours.data(), peer.data(), dw, dh, c.border);
            PeerNewFree(timed);
            Print(r);
        }
        snprintf(anchor, sizeof anchor, "stb1 %s", filterName[c.filter]);
        Row r = {PeerNewAvailable() ? "  beside Debian's stb_image_resize" : c.name, anchor, {}, {}, -1};
        auto old = [&] { PeerOldResize(src.data(), kW, kH, peer.data(), dw, dh, c.filter); };
        old();
        Alternate(rounds, mine, old, &r.ours, &r.peer);
        // The old peer centre-aligns: the bilinear enlargement's samples differ from ours in between.
        if (!c.endAligned)
            r.maxDiff = MaxDiff(ours.data(), peer.data(), dw, dh, c.border);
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
        if (!Chosen(c.name))
            continue;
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
        {"copy 32 -> 555", KWPIXEL_RGB555, KWPIXEL_RGB32, 0},
        {"copy 565 -> 32", KWPIXEL_RGB32, KWPIXEL_RGB565, 0},
        {"copy 8-bit palette -> 32", KWPIXEL_RGB32, KWPIXEL_PAL8, 0},
        {"copy 24 -> 32, quality 3", KWPIXEL_RGB32, KWPIXEL_RGB24, 3},
        {"copy 32 -> 24, quality 3", KWPIXEL_RGB24, KWPIXEL_RGB32, 3},
        {"copy 32 -> 565, quality 3", KWPIXEL_RGB565, KWPIXEL_RGB32, 3},
        {"copy 565 -> 32, quality 3", KWPIXEL_RGB32, KWPIXEL_RGB565, 3},
        {"copy 8-bit palette -> 32, quality 3", KWPIXEL_RGB32, KWPIXEL_PAL8, 3},
    };
    for (const Case &c : cases) {
        if (!Chosen(c.name))
            continue;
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

// bench_imaging_peer [ROUNDS (9 or more)] [apart|alternate] [TEXT: only the cases whose name holds it]
int main(int argc, char **argv)
{
    // At least 9 rounds of each case.
    const int rounds = argc > 1 && atoi(argv[1]) > 9 ? atoi(argv[1]) : 9;
    g_apart = argc > 2 && strcmp(argv[2], "apart") == 0;
    if (argc > 3)
        g_only = argv[3];
    printf("%d rounds %s\n", rounds, g_apart ? "apart: ours, then the anchor's" : "alternating with the anchor's");
    printf(PeerNewAvailable() ? "anchors: stb_image_resize2 (SSE2), then Debian's stb_image_resize\n"
                              : "anchors: stb_image_resize2 not built in (header not found); Debian's stb_image_resize only\n");
    KwGetCPUSupport(0);
    Header();
    Scalers(rounds);
    Placements(rounds * 2 + 1);
    Conversions(rounds * 2 + 1);
    return 0;
}

// Timings of the raw-buffer scalers at a few sizes: milliseconds per call and megapixels written per second.
#include "imaging/imaging.h"

#include <stdio.h>
#include <vector>

namespace {

// The signature shared by the scalers under test: destination, its size, stride and rectangle, the
// same for the source, then the bytes per pixel and two switches. The benchmark passes null for
// both rectangles.
typedef HRESULT(WINAPI *ScaleProc)(void *, const SIZE *, int, const RECT *, const void *, const SIZE *, int,
                                   const RECT *, int, BOOL, BOOL);

struct Case {
    const char *name;
    ScaleProc proc;
    // Source and destination sizes, then bytes per pixel: 4 for byte channels, 16 for four floats.
    int sw, sh, dw, dh, ps;
    BOOL area;
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) { return (double)(b.QuadPart - a.QuadPart) / f.QuadPart; }

}   // namespace

int main()
{
    const Case cases[] = {
        {"bilinear 640x480 -> 1280x960, 4 bytes", KwDibScale_BilinearSubPixel, 640, 480, 1280, 960, 4, 0},
        {"bilinear 1280x960 -> 640x480, 4 bytes", KwDibScale_BilinearSubPixel, 1280, 960, 640, 480, 4, 0},
        {"bilinear area 1280x960 -> 320x240, 4 bytes", KwDibScale_BilinearSubPixel, 1280, 960, 320, 240, 4, 1},
        {"bilinear area 1280x960 -> 320x960, 4 bytes", KwDibScale_BilinearSubPixel, 1280, 960, 320, 960, 4, 1},
        {"bilinear 640x480 -> 1280x960, float", KwDibScale_BilinearSubPixel, 640, 480, 1280, 960, 16, 0},
        {"bilinear area 1280x960 -> 320x240, float", KwDibScale_BilinearSubPixel, 1280, 960, 320, 240, 16, 1},
        {"bicubic 640x480 -> 1280x960, 4 bytes", KwDibScale_BiCubicSubPixel, 640, 480, 1280, 960, 4, 0},
        {"bicubic 1280x960 -> 640x480, 4 bytes", KwDibScale_BiCubicSubPixel, 1280, 960, 640, 480, 4, 0},
        {"bicubic area 1280x960 -> 320x960, 4 bytes", KwDibScale_BiCubicSubPixel, 1280, 960, 320, 960, 4, 1},
        {"bicubic 640x480 -> 1280x960, float", KwDibScale_BiCubicSubPixel, 640, 480, 1280, 960, 16, 0},
        {"bilinear 1:1 row copy 1280x960, 4 bytes", KwDibScale_Bilinear, 1280, 960, 1280, 960, 4, 0},
    };
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    for (const Case &c : cases) {
        std::vector<BYTE> src((size_t)c.sw * c.sh * c.ps), dst((size_t)c.dw * c.dh * c.ps);
        // A repeatable noise pattern from bits 24 to 31 of the product: i = 1 gives 0x9E and i = 2
        // gives 0x3C. The cast to BYTE drops higher bits, so the pattern is the same where size_t
        // has 64 bits.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = (BYTE)(i * 2654435761u >> 24);
        // Noise bytes read as floats would include NaNs, infinities and denormals, which can
        // distort the timing, so float sources are refilled with values from 0 to 996/997.
        if (c.ps == 16)
            for (size_t i = 0; i < src.size() / 4; ++i)
                ((float *)src.data())[i] = (float)(i % 997) / 997.0f;
        const SIZE ss = {c.sw, c.sh}, ds = {c.dw, c.dh};
        int runs = 0;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        // At least one call is made, and the clock is read after each, so t1 marks the end of the
        // last. A 10 ms call stops at half a second after about 50 runs; a 1 ms call stops at 200
        // runs after 0.2 s.
        do {
            c.proc(dst.data(), &ds, c.dw * c.ps, NULL, src.data(), &ss, c.sw * c.ps, NULL, c.ps, c.area, 0);
            ++runs;
            QueryPerformanceCounter(&t1);
        } while (Seconds(t0, t1, freq) < 0.5 && runs < 200);
        // 1280x960 is 1,228,800 pixels, so 4 ms per call prints as 307.2 Mpixel/s. The rate counts
        // pixels written, not read.
        const double perCall = Seconds(t0, t1, freq) / runs;
        printf("%-48s %8.2f ms  %8.1f Mpixel/s  (%d runs)\n", c.name, perCall * 1000.0,
               (double)c.dw * c.dh / perCall / 1e6, runs);
    }
    return 0;
}

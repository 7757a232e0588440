// Timings of the copy engine: milliseconds per call and megapixels written per second for a few
// conversions, scalings, a sub-pixel placement, a feathered copy and the fill.
#include "imaging/imaging.h"

#include <stdio.h>
#include <string.h>

namespace {

// Times KwDibCopy over a table of cases and then KwDibSet on one bitmap, printing one line for
// each. For a case, main gets a destination and a source from Make, repeats the same call until
// half a second or 1000 calls have passed, and divides the elapsed time by the number of calls. A
// case whose bitmaps can't be allocated prints a line saying so and is passed over.
struct Case {
    const char *name;
    // Destination before source, the reverse of the names: the case "24 -> 32" has KWPIXEL_RGB32
    // in dt and KWPIXEL_RGB24 in st.
    int dt, st;
    int dw, dh, sw, sh;
    DWORD flags;
    bool subPixel;
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f)
{
    // The counters are subtracted as 64-bit integers before the conversion to double, so large
    // readings lose no precision.
    return (double)(b.QuadPart - a.QuadPart) / f.QuadPart;
}

// Returns NULL on failure; otherwise the caller frees the bitmap with KwDibFree.
BITMAPINFOHEADER *Make(int type, int w, int h)
{
    BITMAPINFOHEADER *p = NULL;
    RGBQUAD grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = RGBQUAD{(BYTE)i, (BYTE)i, (BYTE)i, 0};
    // Only the 8-bit palette type is given colours, a ramp where entry i is the grey (i, i, i).
    const bool pal = type == KWPIXEL_PAL8;
    if (FAILED(KwDibAlloc(&p, type, w, h, pal ? grey : NULL, pal ? 256 : 0, 1)))
        return NULL;
    return p;
}

}   // namespace

int main()
{
    const Case cases[] = {
        {"24 -> 32, 1:1, 1280x960", KWPIXEL_RGB32, KWPIXEL_RGB24, 1280, 960, 1280, 960, 0, false},
        {"32 -> 24, 1:1, 1280x960", KWPIXEL_RGB24, KWPIXEL_RGB32, 1280, 960, 1280, 960, 0, false},
        {"32 -> 565, 1:1, 1280x960", KWPIXEL_RGB565, KWPIXEL_RGB32, 1280, 960, 1280, 960, 0, false},
        {"32 -> 8-bit palette, 1:1, 1280x960", KWPIXEL_PAL8, KWPIXEL_RGB32, 1280, 960, 1280, 960, 0, false},
        {"32 -> float, 1:1, 1280x960, quality 3", KWPIXEL_RGBA128F, KWPIXEL_RGB32, 1280, 960, 1280, 960, 3, false},
        {"float -> 32, 1:1, 1280x960", KWPIXEL_RGBA32, KWPIXEL_RGBA128F, 1280, 960, 1280, 960, 0, false},
        {"24 -> 24, 640x480 -> 1280x960, nearest", KWPIXEL_RGB24, KWPIXEL_RGB24, 1280, 960, 640, 480, 1, false},
        {"24 -> 24, 640x480 -> 1280x960, bilinear", KWPIXEL_RGB24, KWPIXEL_RGB24, 1280, 960, 640, 480, 3, false},
        {"24 -> 565, 640x480 -> 1280x960, quality 4", KWPIXEL_RGB565, KWPIXEL_RGB24, 1280, 960, 640, 480, 4, false},
        {"32 -> 32, 640x480 -> 1280x960, direct bilinear", KWPIXEL_RGB32, KWPIXEL_RGB32, 1280, 960, 640, 480, 3,
         false},
        {"32 -> 32, 640x480 -> 1280x960, direct bicubic", KWPIXEL_RGB32, KWPIXEL_RGB32, 1280, 960, 640, 480,
         3 | KWDIBCOPY_BICUBIC, false},
        {"24 -> 24, 640x480 sub-pixel placement", KWPIXEL_RGB24, KWPIXEL_RGB24, 660, 500, 640, 480,
         3 | KWDIBCOPY_FIXED14, true},
        {"32 -> 32, 1:1, 1280x960, feathered band 16", KWPIXEL_RGB32, KWPIXEL_RGB32, 1280, 960, 1280, 960,
         2 | KWDIBCOPY_FEATHER_MASK | KWDIBCOPY_BAND(16), false},
    };
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    for (const Case &c : cases) {
        BITMAPINFOHEADER *d = Make(c.dt, c.dw, c.dh), *s = Make(c.st, c.sw, c.sh);
        if (!d || !s) {
            printf("%-52s  allocation failed\n", c.name);
            continue;
        }
        // Corners with 14 fractional bits: 0x1234 is 4660 / 16384, about 0.28 pixel, and 0x2345
        // about 0.55. A 640-wide source then spans x 0.28 to 640.28, inside the 660-wide
        // destination. Only the sub-pixel case passes this rectangle.
        const RECT dr = {0x1234, 0x2345, (c.sw << 14) + 0x1234, (c.sh << 14) + 0x2345};
        int runs = 0;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        do {
            KwDibCopy(d, NULL, c.subPixel ? &dr : NULL, 0, s, NULL, NULL, 0, c.flags);
            ++runs;
            // The test comes after the call, so runs is at least 1 and the division below is
            // defined.
            QueryPerformanceCounter(&t1);
        } while (Seconds(t0, t1, f) < 0.5 && runs < 1000);
        const double sec = Seconds(t0, t1, f) / runs;
        // The sub-pixel case writes only about the source's area, not its whole destination.
        const double mpix = (c.subPixel ? (double)c.sw * c.sh : (double)c.dw * c.dh) / 1e6;
        printf("%-52s %8.3f ms  %8.1f Mpixel/s\n", c.name, sec * 1e3, mpix / sec);
        KwDibFree(d, 0);
        KwDibFree(s, 0);
    }

    BITMAPINFOHEADER *p = Make(KWPIXEL_RGB32, 1280, 960);
    if (p) {
        int runs = 0;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        do {
            KwDibSet(p, NULL, NULL, 0, 0.2f, 0.4f, 0.6f, 1.0f, 0);
            ++runs;
            QueryPerformanceCounter(&t1);
        } while (Seconds(t0, t1, f) < 0.5 && runs < 1000);
        const double sec = Seconds(t0, t1, f) / runs;
        // 1.2288 is 1280 * 960 / 1e6, the megapixels of one fill.
        printf("%-52s %8.3f ms  %8.1f Mpixel/s\n", "fill 32-bit 1280x960", sec * 1e3, 1.2288 / sec);
        KwDibFree(p, 0);
    }
    return 0;
}

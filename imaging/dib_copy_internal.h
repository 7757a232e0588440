// imaging: the copy engine's 18.14 arithmetic and prepared whole-pixel copy (not exported).
#pragma once

#include "imaging/imaging_internal.h"

#include <limits.h>

// 18.14 fixed point: 0x4000 is one pixel.
inline int KwFixed14ToPixels(int v) { return v / 16384; }     // truncates toward zero
inline int KwFixed14Floor(int v) { return v & ~0x3FFF; }
inline int KwFixed14Ceil(int v) { return (int)(((((LONGLONG)v - 1) | 0x3FFF) + 1)); }
inline int KwFixed14Mul(int a, int b) { return (int)(((LONGLONG)a * b) >> 14); }
// A zero divisor gives 0 and a quotient past 32 bits is held to the int range.
inline int KwFixed14Div(int a, int b)
{
    if (!b)
        return 0;
    const LONGLONG q = ((LONGLONG)a * 16384) / b;
    return q > INT_MAX ? INT_MAX : (q < INT_MIN ? INT_MIN : (int)q);
}
inline double KwDibLerp(double a, double b, double t) { return a + (b - a) * t; }

// One side of a prepared whole-pixel copy. Rectangles are image coordinates (top row 0); rows are
// walked from the rectangle's bottom row upward, which is memory order for bottom-up pictures.
struct tKWDIBCOPYSIDE {
    const BITMAPINFOHEADER *pDib;
    BYTE *pBits;
    BYTE *pRow;             // first byte of the rectangle's bottom row, at its left pixel
    int bitOffset;          // of that pixel inside its byte, from the most significant bit
    RECT rect;
    int width, height;      // of the bitmap
    int stride;             // bytes from one image row to the one above (negative for top-down pictures)
    const RGBQUAD *pColors; // null when biClrUsed is 0
    int bitCount;
};

struct tKWDIBCOPYPARAM {
    BOOL scaled;            // the rectangles differ in width or height
    int xStart, yStart;     // 18.14, both 0
    int stepX, stepY;       // 18.14, end-aligned (first pixel on the first source pixel, last on the last)
    tKWDIBCOPYSIDE dst;
    tKWDIBCOPYSIDE src;
    BYTE *pQuantizer;       // inverse colour map of a palette destination
    RECT clip;              // what the source rectangle lost: left, top, right, bottom
    DWORD flags;
    DWORD reserved;
};

// Unlocks and frees a map of KwDibCreateColorQuantizer (null accepted).
void KwDibFreeColorQuantizer(BYTE *pMap);

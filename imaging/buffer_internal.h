// imaging: raw pixel buffers described by bits of (0, 0), bounds, a signed stride and a rectangle (not exported).
#pragma once

#include "imaging/imaging.h"

// Intersects the rectangle (null: the bounds) with the bounds and stores its size and the address of
// its top-left pixel; width and height 0 when nothing is left. E_POINTER for null bounds or outputs.
HRESULT WINAPI KwDibPrepareSet(int *pWidth, int *pHeight, BYTE **ppFirst, void *pBits, const RECT *pBounds,
                               int stride, const RECT *pRect, int bytesPerPixel);

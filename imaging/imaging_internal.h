// imaging: helpers shared inside the imaging library (not exported).
#pragma once

#include "imaging/imaging.h"

// Row stride: the caller's when not 0, else whole DWORDs of the header's rows.
int   KwDibGetStride(const BITMAPINFOHEADER *pbih, int stride);
// First pixel byte behind the header and its masks or colour table.
BYTE *KwDibGetBitsPtr(const BITMAPINFOHEADER *pbih);
// The caller's bits when not null, else the picture's own.
BYTE *KwDibResolveBits(const BITMAPINFOHEADER *pbih, void *pBits);

// The colour table of a palette picture copied into 256 entries, black past its end, so that a stored
// index beyond a short table never reads outside it; biClrUsed 0 means the full table of the depth.
// Null for pictures without a table.
const RGBQUAD *KwDibPaddedColourTable(const BITMAPINFOHEADER *pbih, RGBQUAD out[256]);

// Bytes of one row of width pixels at bitCount bits, filling whole DWORDs (64-bit, so huge widths cannot wrap).
LONGLONG KwDibRowBytes(int bitCount, LONG width);

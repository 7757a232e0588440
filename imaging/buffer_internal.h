// imaging: steps of the raw-buffer effects that other effects share (not exported).
#pragma once

#include "imaging/imaging.h"

// Box reduction of one channel of a 4-byte source into a plane of planeRect's size (one byte a sample);
// float sources leave the plane alone. E_POINTER for a null plane rectangle, else KwDibPrepareSet's result.
HRESULT WINAPI DibChannelDownSample(const RECT *pPlaneRect, BYTE *pPlane, int planeStride, const void *pSrcBits,
                                    const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect, KWCHANNEL channel,
                                    int bytesPerPixel);
// Adds weight x the source sampled at (x + xOffset, y + yOffset) to every pixel of a width x height block.
void WINAPI DibAccumulateSamples(BYTE *pDstFirst, int dstStride, const BYTE *pSrcFirst, int srcStride, int width,
                                 int height, double xOffset, double yOffset, double weight, int bytesPerPixel);

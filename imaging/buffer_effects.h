// imaging: raw-buffer set-up and the simple effects on one or two raw buffers.
//
// A buffer is named by bits (the pixel at (0, 0)), bounds (required), a signed stride and a rectangle
// (null: the bounds); the bytes per pixel follow the last buffer: 4 is KWRGBA, anything else KWRGBAFLOAT.
#pragma once

// Colour of KwDibBlendWithColor, each nominally 0 to 1.
struct KWDIBBLENDCOLOR {
    double blue;
    double green;
    double red;
    double level;
};
static_assert(sizeof(KWDIBBLENDCOLOR) == 32, "KWDIBBLENDCOLOR is four doubles");

// Called with the address of one channel (a byte or a float) of every pixel; the result is ignored.
typedef int(WINAPI *KWCHANNELINPLACEPROC)(void *pChannel, void *pContext);

// Clips the rectangle to the bounds: width, height and the address of its top-left pixel (0, 0 when
// nothing is left). E_POINTER for null bounds or outputs.
KWAPI HRESULT WINAPI KwDibPrepareSet(int *pWidth, int *pHeight, BYTE **ppFirst, void *pBits, const RECT *pBounds,
                                     int stride, const RECT *pRect, int bytesPerPixel);
// Pairs equally sized destination and source rectangles, each clipped to its bounds. E_POINTER for null
// outputs or bounds; E_INVALIDARG for rectangles of different sizes or a pairing that cannot be aligned;
// S_OK with every output 0 when either clipped rectangle is empty.
KWAPI HRESULT WINAPI KwDibPrepareTransform(RECT *pAlignedSrc, int *pWidth, int *pHeight, BYTE **ppSrcFirst,
                                           BYTE **ppDstFirst, void *pDstBits, const RECT *pDstBounds,
                                           int dstStride, const RECT *pDstRect, const void *pSrcBits,
                                           const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                           int bytesPerPixel);

// Effects on one buffer.
KWAPI HRESULT WINAPI KwDibBlendWithColor(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                         int bytesPerPixel, const KWDIBBLENDCOLOR *pColour);
KWAPI HRESULT WINAPI KwDibPatchPreMultiplied(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                             int bytesPerPixel);
// 256 bytes, or for float pixels without b8Bit 65536 WORDs; float channels index within 0 to 1.
KWAPI HRESULT WINAPI KwDibSingleLUT(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                    int bytesPerPixel, const void *pTable, BOOL b8Bit, BOOL bAlpha,
                                    BOOL bPremultiplied);
// A null table leaves its channel alone.
KWAPI HRESULT WINAPI KwDibPerChannelLUT(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                        int bytesPerPixel, const void *pRed, const void *pGreen, const void *pBlue,
                                        const void *pAlpha, BOOL b8Bit);
KWAPI HRESULT WINAPI KwDibChannelInPlaceOp(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                           int bytesPerPixel, KWCHANNEL channel, KWCHANNELINPLACEPROC pfn,
                                           void *pContext);
// 4-byte pixels keep the low byte of trunc(value x 255).
KWAPI HRESULT WINAPI KwDibChannelSet(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                     int bytesPerPixel, KWCHANNEL channel, double value);
// Grey as the mean of the three colours, or through HSL with bHSL; colours stay at most alpha.
KWAPI HRESULT WINAPI KwDibDesaturate(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                     int bytesPerPixel, BOOL bHSL);

// Effects between two buffers. Pixelate and DownSample refuse a source smaller than the destination
// (E_INVALIDARG); CopyBiCubic refuses rectangles of 131072 pixels or more in either direction.
KWAPI HRESULT WINAPI KwPixelate(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                int bytesPerPixel);
KWAPI HRESULT WINAPI KwDibCopyBiCubic(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                      const RECT *pSrcRect, int bytesPerPixel);
KWAPI HRESULT WINAPI KwDownSample(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                  const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                  int bytesPerPixel);

// channel x bytesPerPixel / 4 for channels 1 to 3; 0 for anything else.
KWAPI int WINAPI GetByteOffsetFromChannelEnum(KWCHANNEL channel, int bytesPerPixel);

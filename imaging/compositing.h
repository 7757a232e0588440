// imaging: effects that combine a destination and a source rectangle of raw buffers, the alpha
// preparations of one buffer and the parameter record of filter plug-ins.
//
// Buffers as in buffer_effects.h. Every two-buffer function pairs its rectangles with KwDibPrepareCopy
// first: its error is returned and an empty pairing is S_OK without touching anything.
#pragma once

// Per pixel pair (destination pixel, source pixel); the result is ignored.
typedef int(WINAPI *KWDIBBLENDPROC)(void *pDst, const void *pSrc, void *pUser);
// Per pixel pair on one channel of each (a byte, or a float).
typedef int(WINAPI *KWDIBCHANNELPROC)(void *pDstChannel, const void *pSrcChannel, void *pUser);

// A filter's view of two DIBs of one pixel type (22 DWORDs).
struct tKWDIBPLUGINPARAM {
    BITMAPINFOHEADER *pDstDib;
    BYTE *pDstBits;
    BYTE *pDstFirst;            // first stored row of the rectangle (its bottom row), at its left pixel
    DWORD dstBitOffset;
    void *pDstReserved;
    int dstWidth, dstHeight;
    int dstStride;
    const BITMAPINFOHEADER *pSrcDib;
    const BYTE *pSrcBits;
    const BYTE *pSrcFirst;
    DWORD srcBitOffset;
    void *pSrcReserved;
    int srcWidth, srcHeight;
    int srcStride;
    RECT clip;                  // what the source rectangle lost: left, top, right, bottom
    DWORD dwFlags;
    DWORD dwReserved;
};
static_assert(sizeof(tKWDIBPLUGINPARAM) == 88, "tKWDIBPLUGINPARAM is 22 DWORDs");

// Outputs the common size and both first pixels of the paired rectangles.
KWAPI HRESULT WINAPI KwDibPrepareCopy(int *pWidth, int *pHeight, BYTE **ppSrcFirst, BYTE **ppDstFirst,
                                      void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                      const RECT *pSrcRect, int bytesPerPixel);
KWAPI HRESULT WINAPI KwDibCopyUnscaled(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                       const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                       const RECT *pSrcRect, int bytesPerPixel);
KWAPI HRESULT WINAPI KwDibSetUnscaled(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                      int bytesPerPixel, double red, double green, double blue, double alpha);
KWAPI HRESULT WINAPI KwDibPremultiply(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                      int bytesPerPixel);
// Matte: three floats blue, green, red, or null.
KWAPI HRESULT WINAPI KwDibPrepAlphaImage(void *pBits, const RECT *pBounds, int stride, const RECT *pRect,
                                         BOOL bReserved, const float *pMatte, int bytesPerPixel);
// Kind 0 or -1 opaque alpha, 1 premultiply, 2 and 3 KwDibPrepAlphaImage; E_NOTIMPL otherwise.
KWAPI HRESULT WINAPI KwDibPrepAlpha(void *pBits, int width, int height, int stride, const RECT *pRect, int kind,
                                    const float *pMatte, int bytesPerPixel);
// 1-2-1 by 1-2-1 smoothing with the edge rows and columns repeated (both compute the same).
KWAPI HRESULT WINAPI KwDibFieldBlend(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                     const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                     const RECT *pSrcRect, int bytesPerPixel);
KWAPI HRESULT WINAPI KwDibBlur(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                               const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                               int bytesPerPixel);
// Matte: three doubles blue, green, red, or null.
KWAPI HRESULT WINAPI KwDibOver(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                               const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                               int bytesPerPixel, const double *pMatte);
KWAPI HRESULT WINAPI KwDibUnder(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                const void *pSrcBits, const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                int bytesPerPixel);
KWAPI HRESULT WINAPI KwDibAbsoluteAlphaValueBlend(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                                  const RECT *pDstRect, const void *pSrcBits,
                                                  const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                                  int bytesPerPixel, double level);
KWAPI HRESULT WINAPI KwDibRelativeAlphaValueBlend(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                                  const RECT *pDstRect, const void *pSrcBits,
                                                  const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                                  int bytesPerPixel, double level);
KWAPI HRESULT WINAPI KwDibWeightedCrossFade(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                            const RECT *pDstRect, double dstWeight, const void *pSrcBits,
                                            const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                            double srcWeight, int bytesPerPixel);
KWAPI HRESULT WINAPI KwDibCustomBlend(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                      const RECT *pSrcRect, int bytesPerPixel, KWDIBBLENDPROC pfn, void *pUser);
KWAPI HRESULT WINAPI KwDibChannelOp(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                    KWCHANNEL dstChannel, const void *pSrcBits, const RECT *pSrcBounds,
                                    int srcStride, const RECT *pSrcRect, KWCHANNEL srcChannel, int bytesPerPixel,
                                    KWDIBCHANNELPROC pfn, void *pUser);
KWAPI HRESULT WINAPI KwDibChannelCopyUnscaled(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                              const RECT *pDstRect, KWCHANNEL dstChannel, const void *pSrcBits,
                                              const RECT *pSrcBounds, int srcStride, const RECT *pSrcRect,
                                              KWCHANNEL srcChannel, int bytesPerPixel);
// Amount 0 to 1 (held to that range): how far the channel is reduced before it is enlarged again.
KWAPI HRESULT WINAPI KwDibChannelBlur(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                      KWCHANNEL dstChannel, const void *pSrcBits, const RECT *pSrcBounds,
                                      int srcStride, const RECT *pSrcRect, KWCHANNEL srcChannel, int bytesPerPixel,
                                      double amount);
// Nine ints, north-west first, row by row. A divisor of 0 is E_INVALIDARG.
KWAPI HRESULT WINAPI KwDib3x3Convolution(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                         const RECT *pDstRect, const void *pSrcBits, const RECT *pSrcBounds,
                                         int srcStride, const RECT *pSrcRect, int bytesPerPixel, const int *pKernel,
                                         int divisor);
// Kind 3 adds weight x the source sampled at a sub-pixel shift; other kinds E_NOTIMPL.
KWAPI HRESULT WINAPI KwDibAccumulate(void *pDstBits, const RECT *pDstBounds, int dstStride, const RECT *pDstRect,
                                     const void *pSrcBits, const RECT *pSrcBounds, int srcStride,
                                     const RECT *pSrcRect, int kind, double weight, double shiftX, double shiftY,
                                     int bytesPerPixel);
// Error-diffused black and white of 4-byte pixels; the outer columns and the last row are not written.
KWAPI HRESULT WINAPI KwDibBiLevelDither(void *pDstBits, const RECT *pDstBounds, int dstStride,
                                        const RECT *pDstRect, const void *pSrcBits, const RECT *pSrcBounds,
                                        int srcStride, const RECT *pSrcRect, int bytesPerPixel);
// Not offered: E_NOTIMPL always.
KWAPI HRESULT WINAPI KwDibChannelLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                      DWORD, DWORD, DWORD, DWORD, DWORD);
KWAPI HRESULT WINAPI KwDibLine(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                               DWORD, DWORD);
// Two DIBs of one type (28, 29: class 0; 32: class 1). *pEmpty is 1 when nothing is left to filter.
KWAPI HRESULT WINAPI DibPreparePluginParam(tKWDIBPLUGINPARAM *pParam, BITMAPINFOHEADER *pDst, void *pDstBits,
                                           const RECT *pDstRect, int dstStride, const BITMAPINFOHEADER *pSrc,
                                           const void *pSrcBits, const RECT *pSrcRect, int srcStride, DWORD dwFlags,
                                           int *pPixelClass, BOOL *pEmpty);

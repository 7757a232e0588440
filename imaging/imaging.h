// imaging: the exported interface of the imaging and skins library.
#pragma once

#include "kernel/kernel.h"

#include <stddef.h>

// ==== Pixel types and the DIB block

// The pixel layouts every converter, scaler and effect switches on; 0 means not supported.
enum KWPIXELTYPE {
    KWPIXEL_NONE = 0,
    KWPIXEL_PAL1 = 16,
    KWPIXEL_GRAY1 = 17,
    KWPIXEL_GRAY2 = 18,
    KWPIXEL_GRAY4 = 19,
    KWPIXEL_GRAY8 = 20,
    KWPIXEL_GRAY16 = 21,
    KWPIXEL_GRAY32 = 22,
    KWPIXEL_PAL4 = 23,
    KWPIXEL_PAL8 = 24,
    KWPIXEL_RGB555 = 25,
    KWPIXEL_RGB565 = 26,
    KWPIXEL_RGB24 = 27,
    KWPIXEL_RGB32 = 28,
    KWPIXEL_RGBA32 = 29,
    KWPIXEL_RGB101010 = 30,
    KWPIXEL_RGBA64 = 31,
    KWPIXEL_RGBA128F = 32,
    KWPIXEL_FIRST = KWPIXEL_PAL1,
    KWPIXEL_LAST = KWPIXEL_RGBA128F
};

// FourCC codes in biCompression: first character in the lowest byte.
#define KW_FOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#define KW_BI_KWDB KW_FOURCC('K', 'W', 'D', 'B')   // the library's RGBA layouts (32, 64, 128 bits)
#define KW_BI_KWGS KW_FOURCC('K', 'W', 'G', 'S')   // the library's grey layouts

// Channel selector; the byte offset of a channel in a 4- or 16-byte pixel is channel * bytes per pixel / 4.
enum KWCHANNEL {
    KWCHANNEL_BLUE = 0,
    KWCHANNEL_GREEN = 1,
    KWCHANNEL_RED = 2,
    KWCHANNEL_ALPHA = 3
};

// Four bytes in pixel order (an RGBQUAD whose reserved byte is alpha).
struct KWRGBA {
    BYTE blue;
    BYTE green;
    BYTE red;
    BYTE alpha;
};
static_assert(sizeof(KWRGBA) == 4, "KWRGBA is 4 bytes");

// Four floats in pixel order, nominally 0 to 1.
struct KWRGBAFLOAT {
    float blue;
    float green;
    float red;
    float alpha;
};
static_assert(sizeof(KWRGBAFLOAT) == 16, "KWRGBAFLOAT is 16 bytes");

// The same four floats under the name the HSL conversions use.
struct KWDIBPIXEL {
    float blue;
    float green;
    float red;
    float alpha;
};
static_assert(sizeof(KWDIBPIXEL) == 16, "KWDIBPIXEL is 16 bytes");

// Hue (in turns: 1/6 yellow ... red at 1), saturation, lightness and alpha, all 0 to 1.
struct KWHSL {
    double hue;
    double saturation;
    double lightness;
    double alpha;
};
static_assert(sizeof(KWHSL) == 32, "KWHSL is 32 bytes");

// Attribute record of a pixel type; only the size is read by anyone.
struct tKWBITATTRIBS {
    DWORD cbSize;        // 64
    DWORD dwGreyScale;   // 4096 for the grey types, all bits set otherwise
    DWORD dwReserved1;   // 0
    DWORD dwReserved2;   // all bits set
    double dOffset;      // 0.0
    double dScale;       // 1.0
    double dGamma;       // 0.0
    DWORD adwReserved[6];
};
static_assert(sizeof(tKWBITATTRIBS) == 64, "tKWBITATTRIBS is 64 bytes");
static_assert(offsetof(tKWBITATTRIBS, dOffset) == 16, "tKWBITATTRIBS doubles follow four DWORDs");

// A picture is a packed DIB in one locked movable global block, passed as the address of its header.
// Functions that take bits, a stride or a rectangle use the picture's own for null, 0 and null.
KWAPI int     WINAPI KwGetPixelType(const BITMAPINFOHEADER *pbih);
KWAPI int     WINAPI KwGetPixelBitsPerChannel(int type, BYTE abBits[4]);
KWAPI int     WINAPI KwPixelTypeToBitAttribs(int type, DWORD *pdwCompression, tKWBITATTRIBS *pAttribs,
                                             UINT cbAttribs, DWORD adwMasks[3]);
KWAPI int     WINAPI KwCountBits(DWORD dw);
KWAPI DWORD   WINAPI KwCreateBitMask(int first, int count);
KWAPI HRESULT WINAPI KwVideo_InitBitmapInfo(BITMAPINFOHEADER *pbih, int type, LONG width, LONG height,
                                            const RGBQUAD *pTable, int cColours, DWORD *pcbImage);
// Flag bit 0 zero-fills the block. Sizes that do not fit 32 bits, negative sizes and more than 256
// colours are refused with E_INVALIDARG.
KWAPI HRESULT WINAPI KwDibAlloc(BITMAPINFOHEADER **ppDib, int type, LONG width, LONG height,
                                const RGBQUAD *pTable, int cColours, DWORD dwFlags);
KWAPI HRESULT WINAPI KwDibFree(BITMAPINFOHEADER *pDib, int reserved);
KWAPI BOOL    WINAPI KwVideo_IsCompressed(const BITMAPINFOHEADER *pbih);
KWAPI HRESULT WINAPI KwVideo_GetFormatText(DWORD dwCompression, LPWSTR pszBuf, int cchBuf);
// "<width>x<height>x<bits>": the buffer must hold 36 characters.
KWAPI HRESULT WINAPI KwVideo_GetAttribsText(const BITMAPINFOHEADER *pbih, LPWSTR pszBuf, DWORD dwReserved);
KWAPI HRESULT WINAPI KwVideo_GetAttribsTextEx(const BITMAPINFOHEADER *pbih, DWORD dwReserved1, LPWSTR pszBuf,
                                              DWORD dwReserved2, DWORD dwReserved3);
KWAPI void    WINAPI KwVideo_PaletteRGBAFromEntry(KWRGBA *pOut, const PALETTEENTRY *pIn, int count);
KWAPI void    WINAPI KwVideo_PaletteEntryFromRGBA(PALETTEENTRY *pOut, const KWRGBA *pIn, int count);
KWAPI int     WINAPI KwVideoDSP_ForceExternRef(void);

// ==== PNG reading and writing

// Options of KwSaveDiskPngDib.
struct KWPNGFILEOPTIONS {
    int pixelType;   // intermediate picture: 28 or 29 (rows are written as four 8-bit samples)
    int interlace;   // non-zero writes an Adam7-interlaced file
};

// Readers: *ppOut gets the new picture (free with KwDibFree) or null. S_OK; KW_E_BADFORMAT not PNG;
// KW_E_FILENOTOPENED; KW_E_RESOURCEMISSING missing or empty resource; E_FAIL a libpng error (also data
// that ends early) or an unsupported depth; E_INVALIDARG a null name; results of KwDibAlloc.
// Palette pictures carry the full table of their depth (black past the file's palette).
KWAPI HRESULT WINAPI KwDibFromPng(BITMAPINFOHEADER **ppOut, const void *pData, long cbData);
// Flag bit 0: the name is a file path; clear: a resource of type 32 or "BINARY" in the language object.
KWAPI HRESULT WINAPI KwLoadPngDib(HKWLANG hLang, LPCWSTR pszName, DWORD dwFlags, BITMAPINFOHEADER **ppOut);
KWAPI BITMAPINFOHEADER *WINAPI KwLoadResourcePngDib(HKWLANG hLang, LPCWSTR pszName);
KWAPI HRESULT WINAPI KwLoadResourcePngDibEx(HKWLANG hLang, LPCWSTR pszName, BITMAPINFOHEADER **ppOut);
KWAPI BITMAPINFOHEADER *WINAPI KwLoadDiskPngDib(LPCWSTR pszPath);
KWAPI HRESULT WINAPI KwLoadDiskPngDibEx(LPCWSTR pszPath, BITMAPINFOHEADER **ppOut);
// Writes an 8-bit RGBA file at compression level 9; null bits: the picture's own; null options: {29, 0}.
// E_NOTIMPL for an intermediate type other than 28 or 29; KW_E_FILENOTCREATED; E_FAIL a libpng or write error.
KWAPI HRESULT WINAPI KwSaveDiskPngDib(LPCWSTR pszPath, const BITMAPINFOHEADER *pDib, const void *pBits,
                                      const KWPNGFILEOPTIONS *pOptions);

// ==== Bicubic scaling

// Cubic convolution (a = -0.5) with the arguments of the bilinear scalers below; when both directions shrink
// and the area flag is set, the bilinear two-direction average is used. Always S_OK.
KWAPI HRESULT WINAPI KwDibScale_BiCubicSubPixel(void *pDstBits, const SIZE *pDstSize, int dstStride,
                                                const RECT *pDstRect, const void *pSrcBits, const SIZE *pSrcSize,
                                                int srcStride, const RECT *pSrcRect, int cbPixel, BOOL bArea,
                                                BOOL bOverwrite);
KWAPI HRESULT WINAPI KwDibScale_BiCubic(void *pDstBits, const SIZE *pDstSize, int dstStride, const RECT *pDstRect,
                                        const void *pSrcBits, const SIZE *pSrcSize, int srcStride,
                                        const RECT *pSrcRect, int cbPixel, BOOL bArea, BOOL bOverwrite);

// ==== Bilinear scaling and sub-pixel parameters

// A prepared sub-pixel copy (30 DWORDs); rectangles in 18.14 (0x4000 is one pixel). The raw-buffer
// preparer below fills only the bits, strides, rectangles and steps; the DIB preparer fills the rest.
struct tKWSUBPIXELPARAM {
    BITMAPINFOHEADER *pDstDib;
    BYTE *pDstBits;                 // row 0
    int dstStride;                  // bytes from one row to the next
    RGBQUAD *pDstColors;
    RECT rcDstClip;                 // destination rectangle cut to the destination
    RECT rcDst;                     // destination rectangle as passed
    const BITMAPINFOHEADER *pSrcDib;
    const BYTE *pSrcBits;
    int srcStride;
    const RGBQUAD *pSrcColors;
    RECT rcSrcOfDst;                // source rectangle that maps onto rcDstClip
    RECT rcSrcClip;                 // source rectangle cut to the source
    int edgeStepX, edgeStepY;       // first sample on the first source pixel, last on the last
    int stepX, stepY;               // source length per destination pixel; above 0x4000 shrinks
    BYTE *pQuantizer;
    DWORD dwFlags;
};
static_assert(sizeof(tKWSUBPIXELPARAM) == 120, "tKWSUBPIXELPARAM is 30 DWORDs");

// Raw buffers: bits of row 0, size in pixels (each below 131072), signed stride, rectangle in 18.14
// (null: the whole buffer). 1 when there is something to draw; null pointers give 0.
KWAPI int WINAPI KwPrepareSubpixelParam(tKWSUBPIXELPARAM *pParam, void *pDstBits, const SIZE *pDstSize,
                                        int dstStride, const RECT *pDstRect, const void *pSrcBits,
                                        const SIZE *pSrcSize, int srcStride, const RECT *pSrcRect);
// Pixel size 16 selects four floats a pixel, anything else four bytes. The area flag averages the
// shrinking directions; the overwrite flag writes partly covered edge pixels instead of mixing them in.
// The two-direction average rounds to nearest whatever the caller's rounding mode. Always S_OK.
KWAPI HRESULT WINAPI KwDibScale_BilinearSubPixel(void *pDstBits, const SIZE *pDstSize, int dstStride,
                                                 const RECT *pDstRect, const void *pSrcBits, const SIZE *pSrcSize,
                                                 int srcStride, const RECT *pSrcRect, int cbPixel, BOOL bArea,
                                                 BOOL bOverwrite);
// Rectangles in whole pixels (coordinates from -131072 to 131071; others draw nothing); 1:1 is a row copy.
KWAPI HRESULT WINAPI KwDibScale_Bilinear(void *pDstBits, const SIZE *pDstSize, int dstStride, const RECT *pDstRect,
                                         const void *pSrcBits, const SIZE *pSrcSize, int srcStride,
                                         const RECT *pSrcRect, int cbPixel, BOOL bArea, BOOL bOverwrite);

// ==== Colour spaces and broadcast-safe checks

// Pixels are linear light. The plain checks answer TRUE for a hot pixel and leave it alone;
// the Return forms pull a hot pixel's chroma back (answer 1) or leave a legal one unchanged (answer 0).
KWAPI BOOL WINAPI HotCheckNTSCYIQ(const KWRGBAFLOAT *pPixel);
KWAPI BOOL WINAPI HotCheckNTSCYUV(const KWRGBAFLOAT *pPixel);
KWAPI BOOL WINAPI HotCheckPALYUV(const KWRGBAFLOAT *pPixel);
KWAPI int  WINAPI HotCheckNTSCYIQReturn(KWRGBAFLOAT *pPixel);
KWAPI int  WINAPI HotCheckNTSCYUVReturn(KWRGBAFLOAT *pPixel);
KWAPI int  WINAPI HotCheckPALYUVReturn(KWRGBAFLOAT *pPixel);

// ==== HSL conversions

// Output first, input second.
KWAPI void WINAPI KWRGBA_To_KWHSL(KWHSL *pOut, const KWRGBA *pIn);
KWAPI void WINAPI KWRGBAFLOAT_To_KWHSL(KWHSL *pOut, const KWRGBAFLOAT *pIn);
KWAPI void WINAPI KWDIBPIXEL_To_KWHSL(KWHSL *pOut, const KWDIBPIXEL *pIn);
KWAPI void WINAPI KWHSL_To_KWRGBA(KWRGBA *pOut, const KWHSL *pIn);
KWAPI void WINAPI KWHSL_To_KWRGBAFLOAT(KWRGBAFLOAT *pOut, const KWHSL *pIn);
KWAPI void WINAPI KWHSL_To_KWDIBPIXEL(KWDIBPIXEL *pOut, const KWHSL *pIn);

// ==== Pixel exchange tables

struct tKWXCHGFUNCS;

// Every reader, writer and single-record operation takes the record; opRun4 takes the record whose
// pixels change, then the record that supplies the second operands and the parameters.
typedef void (WINAPI *KWXCHGPROC)(tKWXCHGFUNCS *pX);
typedef void (WINAPI *KWXCHGRUN4PROC)(tKWXCHGFUNCS *pA, tKWXCHGFUNCS *pB);

// Operation block: both the 16-bit and the 8-bit forms are filled, the path is chosen later.
struct tKWXCHGOPPARAMS {
    DWORD operation;      // 0 to 19
    WORD  key16[4];       // key colour blue, green, red (alpha unused), general path
    LONG  tolerance;      // key tolerance against |dB| + |dG| + |dR|, general path
    WORD  amount;         // weight 0 to 65535 = 0 to 65535/65536
    WORD  amount2;        // second weight
    BYTE  key8[4];        // key colour, fast path
    SHORT tolerance8;     // key tolerance, fast path
    BYTE  amount8;        // weight 0 to 255 = 0 to 255/256
    BYTE  amount2_8;      // second weight, fast path
};
static_assert(sizeof(tKWXCHGOPPARAMS) == 28, "tKWXCHGOPPARAMS is seven DWORDs");

// One working pixel: four 16-bit channels on the general path, four bytes at the start on the fast path.
union tKWXCHGPIXEL {
    WORD   w[4];          // blue, green, red, alpha; 65535 is full scale
    KWRGBA c8;
};
static_assert(sizeof(tKWXCHGPIXEL) == 8, "a pixel slot is four 16-bit channels");

// The exchange record: the caller owns it; KwXCHGGetFunctionPointers zeroes and fills it.
struct tKWXCHGFUNCS {
    DWORD flags;                 // effective flags (preset applied, 0x10 when the fast path is impossible)
    int   srcType;
    int   dstType;
    KWXCHGPROC     readPixel;    // pixel 0, steps one pixel
    KWXCHGPROC     writePixel;   // pixel 0, steps one pixel
    KWXCHGPROC     readBilinear; // by fracX, fracY; does not step
    KWXCHGPROC     readBlock2x2; // pixels 0 to 3; does not step
    KWXCHGPROC     readRun4;     // pixels 0 to 3, steps four
    KWXCHGPROC     writeRun4;    // pixels 0 to 3, steps four
    KWXCHGPROC     readVertical; // by fracY; does not step
    KWXCHGPROC     opPixel;      // pixel 1 into pixel 0
    KWXCHGRUN4PROC opRun4;       // pixels 0 to 3 of the second record into those of the first
    KWXCHGPROC     keyMask;      // operations 4 and 5 only
    KWXCHGPROC     keyBlock2x2;  // operations 4 and 5 only
    KWXCHGPROC     readArea;
    tKWXCHGPIXEL   pixel[4];     // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
    const BYTE *src;             // byte holding the current source pixel
    int   srcBit;                // bit position from the most significant bit (sub-byte types)
    BYTE *dst;
    int   dstBit;
    int   srcRowOffset;          // bytes to the pixel below (negative for bottom-up rows)
    int   fracX;                 // Q14, 0 to 0x3FFF
    int   fracY;                 // Q14, 0 to 0x3FFF
    int   areaWidth;             // Q14 (area reader only)
    int   areaHeight;            // Q14 (area reader only)
    int   band;                  // (flags >> 16) & 0xFF
    const RGBQUAD *srcPalette;   // colour table of a palette source
    const RGBQUAD *dstPalette;   // colour table of a palette destination (set by callers)
    const BYTE *inverseMap;      // 32768 palette indices by (R >> 11) << 10 | (G >> 11) << 5 | (B >> 11)
    tKWXCHGOPPARAMS params;
    const BYTE *lut8;            // optional output table of operations 15 and 17, fast path
    const WORD *lut16;           // the same, general path
};

// Exchange flags.
#define KWXCHG_QUALITY_MASK 0x0000000Fu   // 1 to 4 select a preset
#define KWXCHG_GENERAL      0x00000010u   // 16-bit channels
#define KWXCHG_INTERPOLATE  0x00000020u   // interpolating and exact readers
#define KWXCHG_PRECISE_OPS  0x00000040u   // precise operation row
#define KWXCHG_ALT_OPS      0x00000080u   // alternative operation tables
#define KWXCHG_PRESET       0x00000100u   // set by every preset

// Fills the record with the source type's readers, the destination type's writers and, when pParams
// is given, its operation. E_INVALIDARG for a type outside 16 to 32 (record all zero); E_NOTIMPL for an
// operation number that has no function (readers and writers then stay empty).
KWAPI HRESULT WINAPI KwXCHGGetFunctionPointers(int dstType, int srcType, DWORD flags, tKWXCHGFUNCS *pFuncs,
                                               const tKWXCHGOPPARAMS *pParams);

// ==== Converting and scaling copy engine

// Copy flags: bits 0 to 3 quality (below 3 nearest and whole pixels; 3 and 4 bilinear, sub-pixel
// rectangles and the direct scalers for 32-bit and float pictures).
#define KWDIBCOPY_QUALITY_MASK   0x0000000Fu
#define KWDIBCOPY_FEATHER_TOP    0x00001000u
#define KWDIBCOPY_FEATHER_BOTTOM 0x00002000u
#define KWDIBCOPY_FEATHER_LEFT   0x00004000u
#define KWDIBCOPY_FEATHER_RIGHT  0x00008000u
#define KWDIBCOPY_FEATHER_MASK   0x0000F000u
#define KWDIBCOPY_BAND(n)        (((DWORD)(n) & 0xFF) << 16)   // feather band in destination pixels
#define KWDIBCOPY_FIXED14        0x01000000u                   // rectangles in 18.14
#define KWDIBCOPY_AREA           0x02000000u                   // direct scalers average when shrinking
#define KWDIBCOPY_BICUBIC        0x04000000u                   // direct scalers are the bicubic ones
#define KWDIBCOPY_OVERWRITE_EDGE 0x08000000u                   // partly covered pixels are not mixed in

// Copies (and converts and scales) a rectangle of src into one of dst. Null bits, 0 strides and null
// rectangles mean the pictures' own; rectangles are image coordinates, top row 0. Rectangles partly
// outside either picture are clipped, the other one following in proportion; an empty result is S_OK.
// Pictures may be stored bottom-up (positive biHeight) or top-down. Palette indices past a short table
// read black. E_NOTIMPL for a type outside 16 to 32 or a pair without converter; E_INVALIDARG for a
// picture or rectangle of 131072 pixels or more in either direction; a palette destination's quantizer error.
KWAPI HRESULT WINAPI KwDibCopy(BITMAPINFOHEADER *pDst, void *pDstBits, const RECT *pDstRect, int dstStride,
                               const BITMAPINFOHEADER *pSrc, const void *pSrcBits, const RECT *pSrcRect,
                               int srcStride, DWORD dwFlags);
// Whole-pixel clipping of a rectangle pair; pClip receives what the source lost on its left, top, right and
// bottom. Every output is optional. TRUE when something is left to copy (both outputs are all zero otherwise).
KWAPI BOOL WINAPI KwDibPrepareRects(const BITMAPINFOHEADER *pDst, RECT *pDstOut, const RECT *pDstRect,
                                    const BITMAPINFOHEADER *pSrc, RECT *pSrcOut, const RECT *pSrcRect,
                                    RECT *pClip);
// Rectangles in 18.14. 1 when there is something to copy; DibCleanupSubpixelParam frees the quantizer.
KWAPI int  WINAPI DibPrepareSubpixelParam(tKWSUBPIXELPARAM *pParam, BITMAPINFOHEADER *pDst, void *pDstBits,
                                          const RECT *pDstRect, int dstStride, const BITMAPINFOHEADER *pSrc,
                                          const void *pSrcBits, const RECT *pSrcRect, int srcStride,
                                          DWORD dwFlags);
KWAPI void WINAPI DibCleanupSubpixelParam(tKWSUBPIXELPARAM *pParam);
// 32768 colour-table indices by (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3), in a locked movable
// block of its own: free it with GlobalUnlock and GlobalFree of GlobalHandle(map).
KWAPI HRESULT WINAPI KwDibCreateColorQuantizer(BYTE **ppMap, const BITMAPINFOHEADER *pPaletteDib);
// Fills a rectangle with one colour (channels 0 to 1; values outside are held to that range).
// E_NOTIMPL for a pixel type outside 16 to 32.
KWAPI HRESULT WINAPI KwDibSet(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride, float red,
                              float green, float blue, float alpha, DWORD dwFlags);
KWAPI HRESULT WINAPI KwDibFillRect(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride,
                                   const KWRGBAFLOAT *pColour, DWORD dwFlags);
// Bilinear samples of 4-byte and float pixels; fx, fy are Q14 fractions and the stride (bytes, signed)
// leads to the row below. The fast forms read p, its right neighbour and the two below without checks;
// the safe forms take 18.14 positions and answer FALSE (and zeros) outside width x height.
KWAPI KWRGBA      *WINAPI KwGetSubPixel32Fast(KWRGBA *pOut, const BYTE *p, int stride, int fx, int fy);
KWAPI KWRGBAFLOAT *WINAPI KwGetSubPixel128Fast(KWRGBAFLOAT *pOut, const float *p, int stride, int fx, int fy);
KWAPI BOOL WINAPI KwGetSubPixel32Safe(KWRGBA *pOut, const BYTE *pBits, int width, int height, int stride, int x,
                                      int y);
KWAPI BOOL WINAPI KwGetSubPixel128Safe(KWRGBAFLOAT *pOut, const float *pBits, int width, int height, int stride,
                                       int x, int y);

// ==== Interlace and field operations

// Field 1 is image rows 0, 2, 4, ... (top row 0) and field 0 rows 1, 3, 5, ...

// Copies the chosen field of a rectangle of src (types 16 to 32) into the same rows of an equally sized
// rectangle of dst (types 16 to 32) and fills the other rows with the average of their neighbours.
// Flag 0x1000000: rectangles in 18.14. Rectangles reaching outside their pictures are clipped.
// E_NOTIMPL for other types or unequal rectangle sizes; S_OK for an empty rectangle.
KWAPI HRESULT WINAPI KwDibCopyInterlace(BITMAPINFOHEADER *pDst, void *pDstBits, const RECT *pDstRect, int dstStride,
                                        const BITMAPINFOHEADER *pSrc, const void *pSrcBits, const RECT *pSrcRect,
                                        int srcStride, int field, DWORD dwFlags);
// Copies every row of the chosen field from src to dst. E_NOTIMPL when the pictures differ in bits per
// pixel, width or height (orientation included).
KWAPI HRESULT WINAPI KwDibMergeFields(BITMAPINFOHEADER *pDst, void *pDstBits, int dstStride,
                                      const BITMAPINFOHEADER *pSrc, const void *pSrcBits, int srcStride, int field,
                                      DWORD dwReserved);
// 1-2-1 vertical filter of a rectangle of a raw buffer of 4-byte pixels (bits of row 0, signed stride,
// bounds {0, 0, width, height}); every row is computed from unfiltered neighbours. E_NOTIMPL unless
// bytesPerPixel is 4.
KWAPI HRESULT WINAPI KwDibInterlaceFilter(void *pBits, int width, int height, int stride, const RECT *pRect,
                                          DWORD dwReserved, int bytesPerPixel);

// ==== Transfer curves and linear light

// Curve numbers: the decoding form linearizes, the encoding form applies the curve to linear light.
enum KWTRANSFERCURVE {
    KWCURVE_POWER045 = 0,    // x^(1/0.45) / x^0.45
    KWCURVE_POWER28 = 1,     // x^2.8 / x^(1/2.8)
    KWCURVE_BT709 = 2,
    KWCURVE_SMPTE240M = 3,
    KWCURVE_IDENTITY = 4,
    KWCURVE_CALLER = 5       // x^(1/p) both ways; p = 0 counts as 1
};

// Every byte of a 32-bit source (type 28 or 29, alpha included) becomes the decoded float of a type 32
// destination. E_INVALIDARG for other types, unequal clipped sizes or a curve outside 0 to 5; S_OK when
// nothing is left to copy.
KWAPI HRESULT WINAPI KwDibLinearize_KWRGBAFLOAT_From_RGBA(BITMAPINFOHEADER *pDst, void *pDstBits,
                                                          const RECT *pDstRect, int dstStride,
                                                          const BITMAPINFOHEADER *pSrc, const void *pSrcBits,
                                                          const RECT *pSrcRect, int srcStride, int curve, double p);
// Encodes every channel of a type 32 picture in place (other types are left alone). With useTable the
// result is one of 256 values looked up by trunc(c x 255) held to 0 to 255 (NaN counts as 0).
// E_INVALIDARG for a curve outside 0 to 5.
KWAPI HRESULT WINAPI KwDibApplyTransferFunc_KWRGBAFLOAT(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect,
                                                        int stride, int curve, double p, BOOL useTable);

// ==== DIB operations and palette quantizer

// Null bits, a 0 stride and a null rectangle mean the picture's own. Flip and swap work on a region of the
// clipped rectangle's size that starts at the bits (pass a part's first stored pixel to work on a part).
// Not offered: E_NOTIMPL always.
KWAPI HRESULT WINAPI KwDibFillRectChannel(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride,
                                          int channel, float value, DWORD dwFlags);
// Exchanges the region's rows (its width, not the whole stride) when bVertical is set (bHorizontal has no
// effect). Types 23 to 29 and 31.
KWAPI HRESULT WINAPI KwDibFlip(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride, BOOL bHorizontal,
                               BOOL bVertical);
// Types 27, 28 and 29.
KWAPI HRESULT WINAPI KwDibSwapRB(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride);
// One pixel as four 16-bit channels blue, green, red, alpha; y counts from the top. Outside the bitmap
// the reader answers E_NOTIMPL and the writer E_INVALIDARG.
KWAPI HRESULT WINAPI KwDibGetPixel(const BITMAPINFOHEADER *pDib, const void *pBits, int stride, int x, int y,
                                   WORD awOut[4]);
KWAPI HRESULT WINAPI KwDibSetPixel(BITMAPINFOHEADER *pDib, void *pBits, int stride, int x, int y, const WORD awIn[4]);
// Types 28, 29 and 32; amount 0 to 1; KWDIBCOPY_FIXED14 takes an 18.14 rectangle with partly covered edges.
KWAPI HRESULT WINAPI KwDibFadeToColor(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride,
                                      const KWRGBAFLOAT *pColour, float amount, BOOL bKeepAlpha, DWORD dwFlags);
// Fills the colour table of a type 23 or 24 picture (at most biClrUsed entries, further ones untouched)
// from the colours of a rectangle of src.
KWAPI HRESULT WINAPI KwDibQuantizePalette(BITMAPINFOHEADER *pPaletteDib, const BITMAPINFOHEADER *pSrc,
                                          const void *pSrcBits, const RECT *pSrcRect, int srcStride, DWORD dwFlags);

// ==== Blend-mode compositors

// A blend mode: the destination changes in place, only the low byte of level (0 to 255) is used.
struct tKWOVERLAY {
    void(WINAPI *pfnBlendPixel)(KWRGBA *pDst, const KWRGBA *pSrc, int level);
    void(WINAPI *pfnBlendLine)(KWRGBA *pDst, const KWRGBA *pSrc, int level, int count);
    // Name (cch characters at most, terminated) and GUID, each optional; S_OK.
    HRESULT(WINAPI *pfnInfo)(WCHAR *pszName, int cch, GUID *pGuid);
};

KWAPI int WINAPI KwOverlay_GetCompositorCount(void);
// Null for an index outside 0 to count - 1.
KWAPI const tKWOVERLAY *WINAPI KwOverlay_GetCompositor(int index);
KWAPI int WINAPI KwOverlay_GetCompositorGUID(int index, GUID *pGuid);
// -1 when no mode has the GUID.
KWAPI int WINAPI KwOverlay_GetCompositorIndex(const GUID *pGuid);
// By GUID (null when none matches). C++ only: the module exports the index form under this name; DLL
// clients use KwOverlay_GetCompositorIndex.
const tKWOVERLAY *WINAPI KwOverlay_GetCompositor(const GUID *pGuid);

// ==== Buffer set-up, channel, LUT, blur and resampling effects
#include "imaging/buffer_effects.h"

// ==== Buffer compositing effects
#include "imaging/compositing.h"

// ==== Skin bitmaps and image lists
#include "imaging/skins.h"

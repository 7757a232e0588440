// PNG reading into DIBs and writing of DIBs as 8-bit RGBA PNG files, through libpng.
//
// libpng reports errors by longjmp: the functions that hold a setjmp keep to plain C data, so that
// no destructor is skipped, and locals that change after setjmp and are read after a jump are volatile.
#include "imaging/imaging_internal.h"

#include <png.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

const int kSignatureBytes = 8;
const double kScreenGamma = 2.2;

// Bytes served to libpng from memory. Running out is an error: libpng has no way to learn of a short read,
// and would go on decoding whatever its buffer held before.
struct MemorySource {
    const BYTE *data;
    size_t size;
    size_t pos;
};

void PNGCBAPI ReadFromMemory(png_structp png, png_bytep out, size_t count)
{
    MemorySource *src = static_cast<MemorySource *>(png_get_io_ptr(png));
    const size_t left = src->size - src->pos;
    if (count > left) {
        memcpy(out, src->data + src->pos, left);
        src->pos = src->size;
        png_error(png, "PNG data ends early");
    }
    memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

void PNGCBAPI ReadFromFile(png_structp png, png_bytep out, size_t count)
{
    FILE *f = static_cast<FILE *>(png_get_io_ptr(png));
    if (fread(out, 1, count, f) != count)
        png_error(png, "PNG file ends early");
}

void PNGCBAPI WriteToFile(png_structp png, png_bytep data, size_t count)
{
    FILE *f = static_cast<FILE *>(png_get_io_ptr(png));
    if (fwrite(data, 1, count, f) != count)
        png_error(png, "PNG file write failed");
}

void PNGCBAPI FlushFile(png_structp png)
{
    fflush(static_cast<FILE *>(png_get_io_ptr(png)));
}

// libpng's own handlers print to the process's standard error: errors end the call through its jump,
// warnings are dropped.
void PNGCBAPI OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PNGCBAPI OnPngWarning(png_structp, png_const_charp) {}

bool HasSignature(const BYTE *p)
{
    return png_sig_cmp(p, 0, kSignatureBytes) == 0;
}

// Which pixel type a colour type and depth decode to, and how libpng must be set up for it.
struct Layout {
    int type;             // 0: not supported
    bool palette;         // index rows, with a colour table
    bool expand;          // palette and low grey depths to 8 bits, tRNS to alpha
    bool greyToRgb;
    bool tRNSToAlpha;     // tRNS of an RGB or 16-bit grey image to an alpha channel
    bool filler;          // a full alpha channel behind 16-bit RGB without tRNS
    bool packing;         // one pixel a byte (1-bit palette into the 8-bit type)
    bool twoToFour;       // 2-bit palette rows rewritten as 4-bit after reading
};

Layout ChooseLayout(int colourType, int depth, bool tRNS)
{
    Layout l = {};
    const bool low = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (low && !tRNS) {
            l.type = depth == 1 ? KWPIXEL_GRAY1 : depth == 2 ? KWPIXEL_GRAY2 : depth == 4 ? KWPIXEL_GRAY4
                                                                                         : KWPIXEL_GRAY8;
        } else if (low) {
            l.type = KWPIXEL_RGBA32;
            l.expand = l.greyToRgb = true;
        } else if (depth == 16) {
            l.type = tRNS ? KWPIXEL_RGBA64 : KWPIXEL_GRAY16;
            l.greyToRgb = l.tRNSToAlpha = tRNS;
        }
        break;
    case PNG_COLOR_TYPE_RGB:
        if (depth == 8) {
            l.type = tRNS ? KWPIXEL_RGBA32 : KWPIXEL_RGB24;
            l.tRNSToAlpha = tRNS;
        } else if (depth == 16) {
            l.type = KWPIXEL_RGBA64;
            l.tRNSToAlpha = tRNS;
            l.filler = !tRNS;
        }
        break;
    case PNG_COLOR_TYPE_PALETTE:
        if (!low)
            break;
        if (tRNS) {
            l.type = KWPIXEL_RGBA32;
            l.expand = true;
        } else {
            l.type = depth == 1 || depth == 8 ? KWPIXEL_PAL8 : KWPIXEL_PAL4;
            l.palette = true;
            l.packing = depth == 1;
            l.twoToFour = depth == 2;
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (depth == 8 || depth == 16) {
            l.type = depth == 8 ? KWPIXEL_RGBA32 : KWPIXEL_RGBA64;
            l.expand = depth == 8;
            l.greyToRgb = true;
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth == 8 || depth == 16)
            l.type = depth == 8 ? KWPIXEL_RGBA32 : KWPIXEL_RGBA64;
        break;
    }
    return l;
}

// Colour table of a palette image, corrected by the file's gamma alone (not the screen's).
int BuildColourTable(png_structp png, png_infop info, int depth, RGBQUAD table[256])
{
    png_colorp pal = NULL;
    int count = 0;
    if (!png_get_PLTE(png, info, &pal, &count) || !pal)
        count = 0;
    if (count > (1 << depth))
        count = 1 << depth;
    memset(table, 0, sizeof(RGBQUAD) * 256);

    double g = 0.0;
    const bool gamma = png_get_gAMA(png, info, &g) && g != 1.0 && g >= 0.000005;
    const double e = gamma ? 1.0 / g : 1.0;
    const double norm = gamma ? pow(255.0, e) : 1.0;
    for (int i = 0; i < count; ++i) {
        BYTE c[3] = {pal[i].blue, pal[i].green, pal[i].red};
        if (gamma) {
            for (BYTE &v : c) {
                const double t = pow((double)v, e) * 255.0 / norm;
                v = (BYTE)(t >= 255.0 ? 255 : (int)t);
            }
        }
        table[i].rgbBlue = c[0];
        table[i].rgbGreen = c[1];
        table[i].rgbRed = c[2];
        table[i].rgbReserved = 255;
    }
    return count;
}

// Rewrites a row of 2-bit pixels, four a byte, as 4-bit pixels, two a byte; from the right end, since the
// row grows in place.
void WidenTwoToFour(BYTE *row, LONG width)
{
    for (LONG i = ((width + 1) & ~1L) - 2; i >= 0; i -= 2) {
        const BYTE in = row[i / 4];
        const int shift = 6 - 2 * (int)(i % 4);   // pixel i's bits
        const BYTE a = (in >> shift) & 3, b = (in >> (shift - 2)) & 3;
        row[i / 2] = (BYTE)((a << 4) | b);
    }
}

// Decodes the PNG whose signature was already consumed from the source that png reads.
// Plain data only between setjmp and the libpng calls.
HRESULT Decode(png_structp png, png_infop info, BITMAPINFOHEADER **ppOut)
{
    BITMAPINFOHEADER *volatile dib = NULL;
    if (setjmp(png_jmpbuf(png))) {
        if (dib)
            KwDibFree(dib, 0);
        return E_FAIL;
    }

    png_set_sig_bytes(png, kSignatureBytes);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, NULL, NULL);

    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, kScreenGamma, fileGamma);

    const bool tRNS = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const Layout l = ChooseLayout(colourType, depth, tRNS);
    if (!l.type)
        return E_FAIL;   // nothing allocated yet

    RGBQUAD table[256];
    // The table always has every entry of the picture's depth (black past the file's palette): an index
    // beyond a short palette then reads black instead of past the block.
    if (l.palette)
        BuildColourTable(png, info, depth, table);
    const int colours = l.palette ? (l.type == KWPIXEL_PAL8 ? 256 : 16) : 0;
    BITMAPINFOHEADER *alloc = NULL;
    HRESULT ahr = KwDibAlloc(&alloc, l.type, (LONG)width, (LONG)height, l.palette ? table : NULL, colours, 0);
    if (FAILED(ahr))
        return ahr;
    dib = alloc;
    if (alloc->biHeight == 0) {
        KwDibFree(alloc, 0);
        return E_INVALIDARG;
    }

    if (l.expand)
        png_set_expand(png);
    if (l.tRNSToAlpha)
        png_set_tRNS_to_alpha(png);
    if (l.greyToRgb)
        png_set_gray_to_rgb(png);
    if (l.filler)
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    if (l.packing)
        png_set_packing(png);
    if (depth == 16)
        png_set_swap(png);
    if (l.type == KWPIXEL_RGB24 || l.type == KWPIXEL_RGBA32 || l.type == KWPIXEL_RGBA64)
        png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t stride = alloc->biSizeImage / (DWORD)alloc->biHeight;
    if (png_get_rowbytes(png, info) > stride) {
        // A set-up that would write past the rows: never let libpng run.
        KwDibFree(alloc, 0);
        return E_FAIL;
    }
    BYTE *bits = KwDibGetBitsPtr(alloc);
    BYTE *top = bits + (size_t)(height - 1) * stride;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, top - (size_t)y * stride, NULL);

    if (l.twoToFour)
        for (png_uint_32 y = 0; y < height; ++y)
            WidenTwoToFour(bits + (size_t)y * stride, (LONG)width);

    png_read_end(png, NULL);
    dib = NULL;
    *ppOut = alloc;
    return S_OK;
}

// Sets up a decoder reading through readFn from io and decodes.
HRESULT DecodeFrom(png_rw_ptr readFn, void *io, BITMAPINFOHEADER **ppOut)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, OnPngError, OnPngWarning);
    if (!png)
        return E_FAIL;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, NULL, NULL);
        return E_FAIL;
    }
    png_set_read_fn(png, io, readFn);
    HRESULT hr = Decode(png, info, ppOut);
    png_destroy_read_struct(&png, &info, NULL);
    return hr;
}

HRESULT DecodeMemory(const void *data, size_t size, BITMAPINFOHEADER **ppOut)
{
    if (size < (size_t)kSignatureBytes || !data || !HasSignature(static_cast<const BYTE *>(data)))
        return KW_E_BADFORMAT;
    MemorySource src = {static_cast<const BYTE *>(data), size, (size_t)kSignatureBytes};
    return DecodeFrom(ReadFromMemory, &src, ppOut);
}

HRESULT DecodeFile(LPCWSTR path, BITMAPINFOHEADER **ppOut)
{
    if (!path)
        return E_INVALIDARG;
    FILE *f = _wfopen(path, L"rb");
    if (!f)
        return KW_E_FILENOTOPENED;
    BYTE sig[kSignatureBytes];
    HRESULT hr;
    if (fread(sig, 1, sizeof sig, f) != sizeof sig || !HasSignature(sig))
        hr = KW_E_BADFORMAT;
    else
        hr = DecodeFrom(ReadFromFile, f, ppOut);
    fclose(f);
    return hr;
}

HRESULT DecodeResource(HKWLANG hLang, LPCWSTR name, BITMAPINFOHEADER **ppOut)
{
    if (!name)
        return E_INVALIDARG;
    DWORD cb = 0;
    const void *p = KwLoadResourceCustom(hLang, name, MAKEINTRESOURCEW(32), &cb);
    if (!p) {
        cb = 0;
        p = KwLoadResourceCustom(hLang, name, L"BINARY", &cb);
    }
    if (!p || cb == 0)
        return KW_E_RESOURCEMISSING;
    return DecodeMemory(p, cb, ppOut);
}

// The whole source converted into an intermediate picture of type 28 or 29, red and blue swapped,
// so that each row holds red, green, blue, alpha bytes.
HRESULT MakeRgbaRows(const BITMAPINFOHEADER *src, const void *bits, int type, BITMAPINFOHEADER **ppOut)
{
    *ppOut = NULL;
    const int srcType = KwGetPixelType(src);
    if (srcType == KWPIXEL_NONE || src->biWidth <= 0 || src->biHeight == 0)
        return E_INVALIDARG;
    if (type < KWPIXEL_RGB24 || type > KWPIXEL_RGBA32)
        return E_NOTIMPL;
    if (type == KWPIXEL_RGB24)
        return E_NOTIMPL;   // rows are always written as four samples a pixel
    const LONG width = src->biWidth;
    const LONG height = src->biHeight < 0 ? -src->biHeight : src->biHeight;

    tKWXCHGFUNCS x;
    HRESULT hr = KwXCHGGetFunctionPointers(type, srcType, 3, &x, NULL);
    if (FAILED(hr))
        return hr;
    if (!x.readPixel || !x.writePixel)
        return E_NOTIMPL;

    BITMAPINFOHEADER *dst = NULL;
    hr = KwDibAlloc(&dst, type, width, height, NULL, 0, 0);
    if (FAILED(hr))
        return hr;

    const BYTE *srcBits = bits ? static_cast<const BYTE *>(bits) : KwDibGetBitsPtr(src);
    const int srcStride = KwDibGetStride(src, 0);
    RGBQUAD srcTable[256];
    x.srcPalette = KwDibPaddedColourTable(src, srcTable);
    BYTE *dstBits = KwDibGetBitsPtr(dst);
    const int dstStride = KwDibGetStride(dst, 0);
    for (LONG y = 0; y < height; ++y) {
        // Both in memory order; a top-down source is turned over.
        const LONG sy = src->biHeight < 0 ? height - 1 - y : y;
        x.src = srcBits + (size_t)sy * srcStride;
        x.srcBit = 0;
        x.dst = dstBits + (size_t)y * dstStride;
        x.dstBit = 0;
        for (LONG i = 0; i < width; ++i) {
            x.readPixel(&x);
            x.writePixel(&x);
        }
        BYTE *p = dstBits + (size_t)y * dstStride;
        for (LONG i = 0; i < width; ++i, p += 4) {
            const BYTE t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
    *ppOut = dst;
    return S_OK;
}

// Writes the rows of an intermediate picture; plain data only between setjmp and the libpng calls.
HRESULT Encode(png_structp png, png_infop info, const BITMAPINFOHEADER *rgba, BOOL interlace)
{
    if (setjmp(png_jmpbuf(png)))
        return E_FAIL;
    const png_uint_32 width = (png_uint_32)rgba->biWidth, height = (png_uint_32)rgba->biHeight;
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_PAETH);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t stride = (size_t)KwDibGetStride(rgba, 0);
    BYTE *top = KwDibGetBitsPtr(rgba) + (size_t)(height - 1) * stride;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_write_row(png, top - (size_t)y * stride);
    png_write_end(png, info);
    return S_OK;
}

}  // namespace

// ==== PNG reading and writing

KWAPI HRESULT WINAPI KwDibFromPng(BITMAPINFOHEADER **ppOut, const void *data, long length)
{
    if (!ppOut)
        return E_POINTER;
    *ppOut = NULL;
    return DecodeMemory(data, length < 0 ? 0 : (size_t)length, ppOut);
}

KWAPI HRESULT WINAPI KwLoadPngDib(HKWLANG hLang, LPCWSTR pszName, DWORD dwFlags, BITMAPINFOHEADER **ppOut)
{
    if (!ppOut)
        return E_POINTER;
    *ppOut = NULL;
    return (dwFlags & 1) ? DecodeFile(pszName, ppOut) : DecodeResource(hLang, pszName, ppOut);
}

KWAPI BITMAPINFOHEADER *WINAPI KwLoadResourcePngDib(HKWLANG hLang, LPCWSTR pszName)
{
    BITMAPINFOHEADER *dib = NULL;
    KwLoadPngDib(hLang, pszName, 0, &dib);
    return dib;
}

KWAPI HRESULT WINAPI KwLoadResourcePngDibEx(HKWLANG hLang, LPCWSTR pszName, BITMAPINFOHEADER **ppOut)
{
    return KwLoadPngDib(hLang, pszName, 0, ppOut);
}

KWAPI BITMAPINFOHEADER *WINAPI KwLoadDiskPngDib(LPCWSTR pszPath)
{
    BITMAPINFOHEADER *dib = NULL;
    KwLoadPngDib(NULL, pszPath, 1, &dib);
    return dib;
}

KWAPI HRESULT WINAPI KwLoadDiskPngDibEx(LPCWSTR pszPath, BITMAPINFOHEADER **ppOut)
{
    return KwLoadPngDib(NULL, pszPath, 1, ppOut);
}

KWAPI HRESULT WINAPI KwSaveDiskPngDib(LPCWSTR pszPath, const BITMAPINFOHEADER *pDib, const void *pBits,
                                      const KWPNGFILEOPTIONS *pOptions)
{
    if (!pszPath || !pDib)
        return E_INVALIDARG;
    const KWPNGFILEOPTIONS defaults = {KWPIXEL_RGBA32, 0};
    const KWPNGFILEOPTIONS &o = pOptions ? *pOptions : defaults;

    BITMAPINFOHEADER *rgba = NULL;
    HRESULT hr = MakeRgbaRows(pDib, pBits, o.pixelType, &rgba);
    if (FAILED(hr))
        return hr;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (!info) {
        if (png)
            png_destroy_write_struct(&png, NULL);
        KwDibFree(rgba, 0);
        return E_FAIL;
    }
    FILE *f = _wfopen(pszPath, L"wb+");
    if (!f) {
        png_destroy_write_struct(&png, &info);
        KwDibFree(rgba, 0);
        return KW_E_FILENOTCREATED;
    }
    png_set_write_fn(png, f, WriteToFile, FlushFile);
    hr = Encode(png, info, rgba, o.interlace);
    png_destroy_write_struct(&png, &info);
    KwDibFree(rgba, 0);
    // Data the system could not write out is a failed save too.
    if (fclose(f) != 0 && SUCCEEDED(hr))
        hr = E_FAIL;
    return hr;
}

// Pixel types, the packed DIB block and its texts.
#include "imaging/imaging_internal.h"

#include <string.h>

namespace {

// Maps pixel types to bit depth, compression tag and channel widths, and builds, measures and
// describes packed DIB blocks: header, then masks or colour table, then pixels. One constant table
// drives it: TypeInfo looks a type up and returns null outside the range, which the callers turn
// into 0 or E_INVALIDARG. KwDibAlloc has KwVideo_InitBitmapInfo fill a header in a work buffer,
// asks KwDibGetBitsPtr where the pixels start, then allocates and copies. KwGetPixelType goes the
// other way, from a header back to a type. A block from KwDibAlloc stays locked until KwDibFree,
// so its pointer can be used directly.
struct PixelTypeInfo {
    BYTE  bitCount;
    DWORD compression;
    // Grey types keep their depth in the fourth slot and leave the colour slots 0. For PAL4 and
    // PAL8 these are the widths of the table's colours, so they do not add up to bitCount.
    BYTE  channelBits[4];   // blue, green, red, fourth
};

// Indexed by type - KWPIXEL_FIRST.
const PixelTypeInfo kTypes[KWPIXEL_LAST - KWPIXEL_FIRST + 1] = {
    {1, BI_RGB, {0, 0, 0, 1}},              // PAL1
    {1, KW_BI_KWGS, {0, 0, 0, 1}},          // GRAY1
    {2, KW_BI_KWGS, {0, 0, 0, 2}},          // GRAY2
    {4, KW_BI_KWGS, {0, 0, 0, 4}},          // GRAY4
    {8, KW_BI_KWGS, {0, 0, 0, 8}},          // GRAY8
    {16, KW_BI_KWGS, {0, 0, 0, 16}},        // GRAY16
    {32, KW_BI_KWGS, {0, 0, 0, 32}},        // GRAY32
    {4, BI_RGB, {8, 8, 8, 0}},              // PAL4
    {8, BI_RGB, {8, 8, 8, 0}},              // PAL8
    {16, BI_RGB, {5, 5, 5, 1}},             // RGB555
    {16, BI_BITFIELDS, {5, 6, 5, 0}},       // RGB565
    {24, BI_RGB, {8, 8, 8, 0}},             // RGB24
    {32, BI_RGB, {8, 8, 8, 8}},             // RGB32
    {32, KW_BI_KWDB, {8, 8, 8, 8}},         // RGBA32
    {32, BI_BITFIELDS, {10, 10, 10, 2}},    // RGB101010
    {64, KW_BI_KWDB, {16, 16, 16, 16}},     // RGBA64
    {128, KW_BI_KWDB, {32, 32, 32, 32}},    // RGBA128F
};

const PixelTypeInfo *TypeInfo(int type)
{
    if (type < KWPIXEL_FIRST || type > KWPIXEL_LAST)
        return NULL;
    // The row order of kTypes must follow the numeric order of the KWPIXEL values, as nothing in a
    // row names its type.
    return &kTypes[type - KWPIXEL_FIRST];
}

// Red, green, blue masks of the bit-field types; zeros for the rest.
void TypeMasks(int type, DWORD masks[3])
{
    // RGB555 also gets zeros: its table row says BI_RGB, so no masks are stored behind the header.
    masks[0] = masks[1] = masks[2] = 0;
    if (type == KWPIXEL_RGB565) {
        masks[0] = 0xF800;
        masks[1] = 0x07E0;
        masks[2] = 0x001F;
    } else if (type == KWPIXEL_RGB101010) {
        masks[0] = 0x3FF00000;
        masks[1] = 0x000FFC00;
        masks[2] = 0x000003FF;
    }
}

// Also the capacity of the work buffer in KwDibAlloc, so the limit check in KwVideo_InitBitmapInfo
// is what keeps the table copy inside it.
const int kMaxColours = 256;

}  // namespace

// ---- Internal helpers

LONGLONG KwDibRowBytes(int bitCount, LONG width)
{
    // Rounds the row up to whole 32-bit units. A 24-bit row of 5 pixels has 120 bits; 151 masked
    // down is 128, giving 16 bytes.
    return (((LONGLONG)bitCount * width + 31) & ~(LONGLONG)31) / 8;
}

// A stride of 0 asks for the DWORD-aligned row size of the header; any other value, negative ones
// included, is passed through.
int KwDibGetStride(const BITMAPINFOHEADER *pbih, int stride)
{
    if (stride != 0)
        return stride;
    return (int)KwDibRowBytes(pbih->biBitCount, pbih->biWidth);
}

// Computes the pixel address from the header alone, so KwDibAlloc can use it before the block
// exists.
BYTE *KwDibGetBitsPtr(const BITMAPINFOHEADER *pbih)
{
    BYTE *p = (BYTE *)pbih;
    if (pbih->biCompression == BI_BITFIELDS)
        return p + sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD);
    // With BI_RGB, a count of 0 at 8 bits or less means a full table: an 8-bit picture with a
    // 40-byte header has its pixels at 40 + 1024 = 1064. Other compressions take biClrUsed
    // literally, so 0 there means no table.
    if (pbih->biCompression == BI_RGB && pbih->biClrUsed == 0 && pbih->biBitCount >= 1 && pbih->biBitCount <= 8)
        return p + pbih->biSize + sizeof(RGBQUAD) * (1u << pbih->biBitCount);
    return p + pbih->biSize + sizeof(RGBQUAD) * pbih->biClrUsed;
}

// Returns out, or null with out untouched if there is no table to read. The copy always has 256
// entries, so an 8-bit index beyond the stored colours finds zeros instead of pixel data.
const RGBQUAD *KwDibPaddedColourTable(const BITMAPINFOHEADER *p, RGBQUAD out[256])
{
    if (!p)
        return NULL;
    const bool implicit = p->biCompression == BI_RGB && p->biBitCount >= 1 && p->biBitCount <= 8;
    DWORD n = p->biClrUsed ? p->biClrUsed : (implicit ? 1u << p->biBitCount : 0);
    if (!n || p->biBitCount > 8)
        return NULL;
    n = n > 256 ? 256 : n;
    memset(out, 0, 256 * sizeof(RGBQUAD));
    memcpy(out, (const BYTE *)p + p->biSize, n * sizeof(RGBQUAD));
    return out;
}

// A null pBits means a packed DIB, whose pixels follow its own header.
BYTE *KwDibResolveBits(const BITMAPINFOHEADER *pbih, void *pBits)
{
    return pBits ? (BYTE *)pBits : KwDibGetBitsPtr(pbih);
}

// ---- Exports

KWAPI int WINAPI KwCountBits(DWORD dw)
{
    int n = 0;
    // Each pass clears the lowest set bit, so 0x07E0 takes six passes and returns 6.
    for (; dw; dw &= dw - 1)
        ++n;
    return n;
}

KWAPI DWORD WINAPI KwCreateBitMask(int first, int count)
{
    if (count <= 0 || first < 0 || first > 31)
        return 0;
    // Bits past the top are cut off: first 28 and count 10 leaves count 4 and gives 0xF0000000.
    if (count > 32 - first)
        count = 32 - first;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own.
    DWORD ones = count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1);
    return ones << first;
}

KWAPI int WINAPI KwGetPixelType(const BITMAPINFOHEADER *pbih)
{
    if (!pbih)
        return KWPIXEL_NONE;
    const WORD bits = pbih->biBitCount;
    switch (pbih->biCompression) {
    case BI_BITFIELDS: {
        // Masks sit directly behind the 40-byte header, also in the larger header versions.
        const DWORD *masks = (const DWORD *)((const BYTE *)pbih + sizeof(BITMAPINFOHEADER));
        // Only the number of bits in each mask is compared, not its position, so masks with red
        // and blue swapped yield the same type.
        const int r = KwCountBits(masks[0]), g = KwCountBits(masks[1]), b = KwCountBits(masks[2]);
        if (bits == 16) {
            if (r == 5 && g == 5 && b == 5)
                return KWPIXEL_RGB555;
            if (r == 5 && g == 6 && b == 5)
                return KWPIXEL_RGB565;
        } else if (bits == 32) {
            if (r == 8 && g == 8 && b == 8)
                return KWPIXEL_RGB32;
            if (r == 10 && g == 10 && b == 10)
                return KWPIXEL_RGB101010;
        }
        return KWPIXEL_NONE;
    }
    case KW_BI_KWDB:
        switch (bits) {
        case 32: return KWPIXEL_RGBA32;
        case 64: return KWPIXEL_RGBA64;
        case 128: return KWPIXEL_RGBA128F;
        }
        return KWPIXEL_NONE;
    case KW_BI_KWGS:
        switch (bits) {
        case 1: return KWPIXEL_GRAY1;
        case 2: return KWPIXEL_GRAY2;
        case 4: return KWPIXEL_GRAY4;
        case 8: return KWPIXEL_GRAY8;
        case 16: return KWPIXEL_GRAY16;
        case 32: return KWPIXEL_GRAY32;
        }
        return KWPIXEL_NONE;
    default:
        // BI_RGB and anything else (RLE, FourCCs) by bit count; KwVideo_IsCompressed tells them apart.
        switch (bits) {
        case 1: return KWPIXEL_PAL1;
        case 4: return KWPIXEL_PAL4;
        case 8: return KWPIXEL_PAL8;
        case 16: return KWPIXEL_RGB555;
        case 24: return KWPIXEL_RGB24;
        case 32: return KWPIXEL_RGB32;
        }
        return KWPIXEL_NONE;
    }
}

KWAPI int WINAPI KwGetPixelBitsPerChannel(int type, BYTE abBits[4])
{
    // An unknown type returns 0 and zeroes abBits, so the caller never reads stale widths.
    const PixelTypeInfo *info = TypeInfo(type);
    if (abBits) {
        if (info)
            memcpy(abBits, info->channelBits, 4);
        else
            memset(abBits, 0, 4);
    }
    return info ? info->bitCount : 0;
}

KWAPI int WINAPI KwPixelTypeToBitAttribs(int type, DWORD *pdwCompression, tKWBITATTRIBS *pAttribs, UINT cbAttribs,
                                         DWORD adwMasks[3])
{
    const PixelTypeInfo *info = TypeInfo(type);
    // Compression and masks are written before the type and size checks, so they are set even when
    // the function then returns 0.
    if (pdwCompression)
        *pdwCompression = info ? info->compression : 0;
    if (adwMasks)
        TypeMasks(type, adwMasks);
    if (!info)
        return 0;
    if (pAttribs) {
        if (cbAttribs < sizeof(tKWBITATTRIBS))
            return 0;
        tKWBITATTRIBS a = {};
        a.cbSize = sizeof(tKWBITATTRIBS);
        // The range test relies on the grey types being numbered without a gap.
        a.dwGreyScale = (type >= KWPIXEL_GRAY1 && type <= KWPIXEL_GRAY32) ? 4096 : 0xFFFFFFFFu;
        a.dwReserved1 = 0;
        a.dwReserved2 = 0xFFFFFFFFu;
        a.dOffset = 0.0;
        a.dScale = 1.0;
        a.dGamma = 0.0;
        *pAttribs = a;
    }
    return info->bitCount;
}

// The caller must provide room behind the 40-byte header for three masks or cColours entries.
// Nothing is written before the arguments pass. A width or height of 0 is accepted and gives an
// image size of 0.
KWAPI HRESULT WINAPI KwVideo_InitBitmapInfo(BITMAPINFOHEADER *pbih, int type, LONG width, LONG height,
                                            const RGBQUAD *pTable, int cColours, DWORD *pcbImage)
{
    const PixelTypeInfo *info = TypeInfo(type);
    if (!pbih || !info)
        return E_INVALIDARG;
    // Rows are always bottom-up; the colour table holds at most 256 entries.
    if (width < 0 || height < 0 || cColours > kMaxColours)
        return E_INVALIDARG;
    // For 100 x 50 at 24 bits, rows are 300 bytes and the image 15000.
    const LONGLONG cbImage = KwDibRowBytes(info->bitCount, width) * height;
    if (cbImage > 0x7FFFFFFF)
        return E_INVALIDARG;
    if (cColours < 0)
        cColours = 0;

    memset(pbih, 0, sizeof(*pbih));
    pbih->biSize = sizeof(BITMAPINFOHEADER);
    pbih->biWidth = width;
    pbih->biHeight = height;
    pbih->biPlanes = 1;
    pbih->biBitCount = info->bitCount;
    pbih->biCompression = info->compression;
    pbih->biSizeImage = (DWORD)cbImage;

    BYTE *behind = (BYTE *)pbih + sizeof(BITMAPINFOHEADER);
    if (info->compression == BI_BITFIELDS) {
        DWORD masks[3];
        TypeMasks(type, masks);
        memcpy(behind, masks, sizeof(masks));
    } else {
        // With neither table nor count, the full number of entries is declared but their contents
        // are left unwritten. A table passed with count 0 is not copied, and biClrUsed stays 0.
        if (!pTable && cColours == 0 && info->bitCount <= 8)
            cColours = 1 << info->bitCount;
        pbih->biClrUsed = (DWORD)cColours;
        if (pTable && cColours > 0)
            memcpy(behind, pTable, sizeof(RGBQUAD) * cColours);
    }
    if (pcbImage)
        *pcbImage = pbih->biSizeImage;
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibAlloc(BITMAPINFOHEADER **ppDib, int type, LONG width, LONG height, const RGBQUAD *pTable,
                                int cColours, DWORD dwFlags)
{
    if (!ppDib)
        return E_POINTER;
    *ppDib = NULL;

    // Header and masks or table are assembled here first, then copied into the block.
    union {
        BITMAPINFOHEADER bih;
        BYTE raw[sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * kMaxColours];
    } work;
    HRESULT hr = KwVideo_InitBitmapInfo(&work.bih, type, width, height, pTable, cColours, NULL);
    if (FAILED(hr))
        return hr;

    // cbHead is what may be copied behind the header, cbFront where the pixels begin. They differ
    // for BI_RGB palette types with biClrUsed 0, where cbHead is 0 but the full table is still
    // reserved.
    const SIZE_T cbHead = work.bih.biCompression == BI_BITFIELDS ? 3 * sizeof(DWORD)
                                                                 : sizeof(RGBQUAD) * work.bih.biClrUsed;
    // The pixels start where the bits-pointer rule puts them: a palette picture given a table but no
    // count still has room for its full table in front of the pixels.
    const SIZE_T cbFront = (SIZE_T)(KwDibGetBitsPtr(&work.bih) - (BYTE *)&work.bih);
    const ULONGLONG cbBlock = (ULONGLONG)cbFront + work.bih.biSizeImage;
    if (cbBlock > 0x7FFFFFFF)
        return E_OUTOFMEMORY;

    // Bit 0 of dwFlags asks for zeroed memory; without it, pixels and any table not given hold
    // arbitrary bytes.
    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE | ((dwFlags & 1) ? GMEM_ZEROINIT : 0), (SIZE_T)cbBlock);
    if (!hMem)
        return E_OUTOFMEMORY;
    BYTE *p = (BYTE *)GlobalLock(hMem);
    if (!p) {
        GlobalFree(hMem);
        return E_OUTOFMEMORY;
    }
    // Only what InitBitmapInfo wrote: a table that was not given stays as allocated.
    const bool tableGiven = work.bih.biCompression == BI_BITFIELDS || pTable;
    // Without a given table the entries in work were never set, so copying them would overwrite
    // zeroed memory with stack contents.
    memcpy(p, &work.bih, sizeof(BITMAPINFOHEADER) + (tableGiven ? cbHead : 0));
    *ppDib = (BITMAPINFOHEADER *)p;
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibFree(BITMAPINFOHEADER *pDib, int reserved)
{
    if (!pDib)
        return S_OK;
    // The handle is recovered from the pointer, so pDib must be the address KwDibAlloc returned.
    // The unlock balances the lock taken there.
    HGLOBAL hMem = GlobalHandle(pDib);
    if (hMem) {
        GlobalUnlock(hMem);
        GlobalFree(hMem);
    }
    return S_OK;
}

KWAPI BOOL WINAPI KwVideo_IsCompressed(const BITMAPINFOHEADER *pbih)
{
    if (!pbih)
        return TRUE;
    const DWORD c = pbih->biCompression;
    if (c != BI_RGB && c != BI_BITFIELDS && c != KW_BI_KWDB && c != KW_BI_KWGS)
        return TRUE;
    // A known tag is not enough: BI_RGB with 2 bits has no pixel type and therefore counts as
    // compressed. The tag test has to come first, because KwGetPixelType would accept a 24-bit
    // FourCC as RGB24.
    return KwGetPixelType(pbih) == KWPIXEL_NONE;
}

KWAPI HRESULT WINAPI KwVideo_GetFormatText(DWORD dwCompression, LPWSTR pszBuf, int cchBuf)
{
    if (!pszBuf || cchBuf <= 0)
        return S_OK;
    LPCWSTR name = NULL;
    // Declared outside the switch because name may point into it until the copy below.
    WCHAR fourcc[5];
    switch (dwCompression) {
    case BI_RGB: name = L"RGB"; break;
    case BI_BITFIELDS: name = L"RGB (bitfields)"; break;
    case KW_BI_KWDB: name = L"RGBA"; break;
    case KW_BI_KWGS: name = L"Grayscale"; break;
    default: name = KwFourCCToString(dwCompression, fourcc); break;
    }
    // The four-character text is bounded by the buffer too.
    lstrcpynW(pszBuf, name, cchBuf);
    return S_OK;
}

// Writes text such as 640x480x24. No buffer size is passed, so the caller must allow for the
// longest result, 30 characters with the terminator.
KWAPI HRESULT WINAPI KwVideo_GetAttribsText(const BITMAPINFOHEADER *pbih, LPWSTR pszBuf, DWORD dwReserved)
{
    if (pbih && pszBuf)
        KwPrintF(pszBuf, L"%dx%dx%d", (int)pbih->biWidth, (int)pbih->biHeight, (int)pbih->biBitCount);
    return S_OK;
}

KWAPI HRESULT WINAPI KwVideo_GetAttribsTextEx(const BITMAPINFOHEADER *pbih, DWORD dwReserved1, LPWSTR pszBuf,
                                              DWORD dwReserved2, DWORD dwReserved3)
{
    return KwVideo_GetAttribsText(pbih, pszBuf, dwReserved1);
}

// Copies by field name, so the two layouts need not match. peFlags is dropped and alpha becomes 0,
// not opaque.
KWAPI void WINAPI KwVideo_PaletteRGBAFromEntry(KWRGBA *pOut, const PALETTEENTRY *pIn, int count)
{
    if (!pOut || !pIn)
        return;
    for (int i = 0; i < count; ++i) {
        pOut[i].blue = pIn[i].peBlue;
        pOut[i].green = pIn[i].peGreen;
        pOut[i].red = pIn[i].peRed;
        pOut[i].alpha = 0;
    }
}

// Alpha is dropped and peFlags cleared, so a round trip through both functions keeps only the
// three colours.
KWAPI void WINAPI KwVideo_PaletteEntryFromRGBA(PALETTEENTRY *pOut, const KWRGBA *pIn, int count)
{
    if (!pOut || !pIn)
        return;
    for (int i = 0; i < count; ++i) {
        pOut[i].peRed = pIn[i].red;
        pOut[i].peGreen = pIn[i].green;
        pOut[i].peBlue = pIn[i].blue;
        pOut[i].peFlags = 0;
    }
}

KWAPI int WINAPI KwVideoDSP_ForceExternRef(void)
{
    return 0;
}

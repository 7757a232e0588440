// Colour table of a palette picture from the colours of another picture: a 5-bit histogram covered by
// boxes that grow with brightness, the box size chosen as the first that fits the table.
#include "imaging/imaging_internal.h"

#include <string.h>

namespace {

const int kCells = 32768;
const BYTE kUnused = 0xFF;
const BYTE kUsed = 0;

inline const RGBQUAD *ColourTable(const BITMAPINFOHEADER *p, RGBQUAD out[256])
{
    return KwDibPaddedColourTable(p, out);
}

inline int Cell(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

struct Box {
    int lo[3];   // red, green, blue
    int hi[3];   // exclusive, at most 32
};

// Opens a box at cell (r, g, b) with the shape's extents and marks every used cell in it with `pass`.
// hiUsed (optional) gets the highest channel index of a used cell inside.
void CoverBox(BYTE *hist, int r, int g, int b, const int ext[3], BYTE pass, Box *pBox, int hiUsed[3])
{
    const int at[3] = {r, g, b};
    Box box;
    for (int c = 0; c < 3; ++c) {
        const int e = ext[c] * (96 + r + g + b) / 96;
        box.lo[c] = at[c];
        box.hi[c] = at[c] + e > 32 ? 32 : at[c] + e;
    }
    if (hiUsed)
        hiUsed[0] = r, hiUsed[1] = g, hiUsed[2] = b;
    for (int rr = box.lo[0]; rr < box.hi[0]; ++rr)
        for (int gg = box.lo[1]; gg < box.hi[1]; ++gg)
            for (int bb = box.lo[2]; bb < box.hi[2]; ++bb) {
                BYTE &cell = hist[Cell(rr, gg, bb)];
                if (cell == kUnused)
                    continue;
                cell = pass;
                if (hiUsed) {
                    hiUsed[0] = rr > hiUsed[0] ? rr : hiUsed[0];
                    hiUsed[1] = gg > hiUsed[1] ? gg : hiUsed[1];
                    hiUsed[2] = bb > hiUsed[2] ? bb : hiUsed[2];
                }
            }
    *pBox = box;
}

// Counts the boxes of one shape (and writes their colours when table is given). Each pass marks covered
// cells with a number of its own, so no clearing is needed between passes.
int CountBoxes(BYTE *hist, const int ext[3], BYTE pass, RGBQUAD *table, int maxEntries)
{
    int count = 0;
    for (int r = 0; r < 32; ++r)
        for (int g = 0; g < 32; ++g)
            for (int b = 0; b < 32; ++b) {
                const BYTE cell = hist[Cell(r, g, b)];
                if (cell == kUnused || cell == pass)
                    continue;
                Box box;
                int hi[3];
                CoverBox(hist, r, g, b, ext, pass, &box, table ? hi : NULL);
                if (table && count < maxEntries) {
                    table[count].rgbRed = (BYTE)(((box.lo[0] + hi[0]) >> 1) * 8);
                    table[count].rgbGreen = (BYTE)(((box.lo[1] + hi[1]) >> 1) * 8);
                    table[count].rgbBlue = (BYTE)(((box.lo[2] + hi[2]) >> 1) * 8);
                    table[count].rgbReserved = 0;
                }
                ++count;
            }
    return count;
}

} // namespace

KWAPI HRESULT WINAPI KwDibQuantizePalette(BITMAPINFOHEADER *pPaletteDib, const BITMAPINFOHEADER *pSrc,
                                          const void *pSrcBits, const RECT *pSrcRect, int srcStride, DWORD dwFlags)
{
    if (!pPaletteDib || !pSrc)
        return E_POINTER;
    const int srcType = KwGetPixelType(pSrc);
    if (srcType < KWPIXEL_FIRST || srcType > KWPIXEL_LAST)
        return E_NOTIMPL;
    const LONG srcHeight = pSrc->biHeight < 0 ? -pSrc->biHeight : pSrc->biHeight;
    const RECT whole = {0, 0, pSrc->biWidth, srcHeight};
    RECT r;
    if (!IntersectRect(&r, pSrcRect ? pSrcRect : &whole, &whole))
        return S_OK;
    const int dstType = KwGetPixelType(pPaletteDib);
    if (dstType != KWPIXEL_PAL4 && dstType != KWPIXEL_PAL8)
        return E_NOTIMPL;
    if (pPaletteDib->biClrUsed == 0)
        return E_INVALIDARG;
    // The table cannot hold more entries than the pixels can address.
    const int maxEntries = dstType == KWPIXEL_PAL4 ? 16 : 256;
    const int entries = pPaletteDib->biClrUsed > (DWORD)maxEntries ? maxEntries : (int)pPaletteDib->biClrUsed;

    tKWXCHGFUNCS x;
    HRESULT hr = KwXCHGGetFunctionPointers(dstType, srcType, dwFlags, &x, NULL);
    if (FAILED(hr))
        return hr;
    if (!x.readPixel)
        return E_NOTIMPL;
    RGBQUAD table[256];
    x.srcPalette = ColourTable(pSrc, table);

    HGLOBAL hHist = GlobalAlloc(GMEM_MOVEABLE, kCells);
    BYTE *hist = hHist ? (BYTE *)GlobalLock(hHist) : NULL;
    if (!hist) {
        if (hHist)
            GlobalFree(hHist);
        return E_OUTOFMEMORY;
    }
    memset(hist, kUnused, kCells);

    const BYTE *bits = KwDibResolveBits(pSrc, (void *)pSrcBits);
    const int stride = KwDibGetStride(pSrc, srcStride);
    const bool general = (x.flags & KWXCHG_GENERAL) != 0;
    for (LONG y = r.top; y < r.bottom; ++y) {
        const LONG stored = pSrc->biHeight > 0 ? srcHeight - y - 1 : y;
        const LONGLONG bit = (LONGLONG)pSrc->biBitCount * r.left;
        x.src = bits + (ptrdiff_t)stored * stride + (ptrdiff_t)(bit / 8);
        x.srcBit = (int)(bit % 8);
        for (LONG i = r.left; i < r.right; ++i) {
            x.readPixel(&x);
            int b, g, rd;
            if (general) {
                b = x.pixel[0].w[0] >> 11;
                g = x.pixel[0].w[1] >> 11;
                rd = x.pixel[0].w[2] >> 11;
            } else {
                b = x.pixel[0].c8.blue >> 3;
                g = x.pixel[0].c8.green >> 3;
                rd = x.pixel[0].c8.red >> 3;
            }
            hist[Cell(rd, g, b)] = kUsed;
        }
    }

    // Shapes as (red, green, blue) extents relative to the box size s.
    static const int kShapes[7][3] = {{0, -1, -1}, {-1, 0, -1}, {-1, -1, 0}, {0, 0, -1},
                                      {0, -1, 0},  {-1, 0, 0},  {0, 0, 0}};
    BYTE pass = 1;
    int best[3] = {32, 32, 32};
    bool found = false;
    // From size 33 on every box spans the whole cube, so the search always ends.
    for (int s = 2; s <= 33 && !found; ++s) {
        int bestCount = -1;
        for (int k = 0; k < 7; ++k, ++pass) {
            const int ext[3] = {s + kShapes[k][0], s + kShapes[k][1], s + kShapes[k][2]};
            const int n = CountBoxes(hist, ext, pass, NULL, 0);
            if (n <= entries && n > bestCount) {
                bestCount = n;
                memcpy(best, ext, sizeof best);
                found = true;
            }
        }
    }
    CountBoxes(hist, best, pass, (RGBQUAD *)((BYTE *)pPaletteDib + pPaletteDib->biSize), entries);

    GlobalUnlock(hHist);
    GlobalFree(hHist);
    return S_OK;
}

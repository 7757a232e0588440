// The converting and scaling copy engine: rectangles of one DIB into another through the pixel exchange
// functions, or straight to the scalers for 32-bit and float pictures; also the rectangle fill, the colour
// quantizer of palette destinations and the bilinear sub-pixel samplers.
#include "imaging/dib_copy_internal.h"
#include "imaging/pixel_internal.h"

#include <emmintrin.h>
#include <initializer_list>
#include <math.h>
#include <new>
#include <string.h>

namespace {

// Copies, scales, blends and fills picture rectangles whose two pictures may differ in pixel type
// and row order. KwDibCopy resolves both headers, decides whether the rectangles are whole pixels
// or 18.14 fixed point, and then takes one of three routes: a direct call to a scaler, the
// sub-pixel worker, or the whole-pixel worker. The two workers share one pattern: a function set
// reads source pixels into its pixel slots, optionally mixes in the existing destination pixel,
// and writes the result. Palette destinations also need a 32768-byte colour map, which is built
// during preparation and has to be released after the copy. KwDibSet reuses the writing half of
// the same function sets, and the samplers at the end work on their own.
const DWORD kFeatherMask = KWDIBCOPY_FEATHER_MASK;

inline LONG Width(const RECT &r) { return r.right - r.left; }
inline LONG Height(const RECT &r) { return r.bottom - r.top; }
inline bool Empty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool IsPalette(int type) { return type == KWPIXEL_PAL4 || type == KWPIXEL_PAL8; }
inline bool Is32(int type) { return type == KWPIXEL_RGB32 || type == KWPIXEL_RGBA32; }
// Saturates instead of wrapping. A width of 131072 in 18.14 units would be 2^31, one more than a
// LONG holds, so it becomes LONG_MAX.
inline LONG ClampLong(LONGLONG v) { return v > LONG_MAX ? LONG_MAX : (v < LONG_MIN ? LONG_MIN : (LONG)v); }

// A picture with its bits, stride and the pointer to its top image row resolved.
struct Pic {
    const BITMAPINFOHEADER *hdr;
    int type;
    int bitCount;
    int width, height;
    int stride;         // bytes of one row in memory
    BYTE *bits;
    BYTE *top;          // image row 0
    // Negative for a bottom-up picture, so code that steps by this value walks down the image
    // whichever way the rows are stored.
    int down;           // bytes from image row r to row r + 1
    const RGBQUAD *colors;

    BYTE *Row(int r) const { return top + (ptrdiff_t)r * down; }
};

// Fills p from the header and returns false for a null header, a type outside the known range, or
// a width or height that is not positive. The type and size are stored before that check, and
// KwDibSet relies on this when it reads p.type after a failure.
bool Resolve(Pic *p, const BITMAPINFOHEADER *hdr, const void *bits, int stride)
{
    memset(p, 0, sizeof *p);
    if (!hdr)
        return false;
    p->hdr = hdr;
    p->type = KwGetPixelType(hdr);
    p->bitCount = hdr->biBitCount;
    p->width = hdr->biWidth;
    p->height = hdr->biHeight < 0 ? -hdr->biHeight : hdr->biHeight;
    if (p->type < KWPIXEL_FIRST || p->type > KWPIXEL_LAST || p->width <= 0 || p->height <= 0)
        return false;
    p->stride = KwDibGetStride(hdr, stride);
    p->bits = KwDibResolveBits(hdr, (void *)bits);
    // A positive biHeight means the rows are stored bottom-up: image row 0 is the last one in
    // memory and the next image row lies one stride lower.
    if (hdr->biHeight > 0) {
        p->top = p->bits + (ptrdiff_t)(p->height - 1) * p->stride;
        p->down = -p->stride;
    } else {
        p->top = p->bits;
        p->down = p->stride;
    }
    // The colour table follows the header directly. A header with biClrUsed of zero is treated as
    // having no table.
    p->colors = hdr->biClrUsed ? (const RGBQUAD *)((const BYTE *)hdr + hdr->biSize) : NULL;
    return true;
}

// The full bounds of the picture; unit is 1 for pixels and 16384 for 18.14 positions.
RECT Whole(const Pic &p, LONG unit)
{
    RECT r = {0, 0, ClampLong((LONGLONG)p.width * unit), ClampLong((LONGLONG)p.height * unit)};
    return r;
}

// Clips [a0, a1) to [0, limit) and moves [b0, b1) in proportion. cut0/cut1 receive what a lost. False
// when nothing of a is left.
bool ClipAxis(LONG &a0, LONG &a1, LONG limit, LONG &b0, LONG &b1)
{
    // Both lengths are taken before anything is cut, so the two ends are moved by the same ratio.
    // With a = [-10, 90), limit 80 and b = [0, 200), ten units are lost at either end and b
    // becomes [20, 180).
    const LONGLONG wa = (LONGLONG)a1 - a0, wb = (LONGLONG)b1 - b0;
    if (wa <= 0 || wb <= 0 || a1 <= 0 || a0 >= limit)
        return false;
    const LONGLONG c0 = a0 < 0 ? -(LONGLONG)a0 : 0;
    const LONGLONG c1 = a1 > limit ? (LONGLONG)a1 - limit : 0;
    if (c0) {
        a0 = 0;
        b0 = (LONG)(b0 + c0 * wb / wa);
    }
    if (c1) {
        a1 = limit;
        b1 = (LONG)(b1 - c1 * wb / wa);
    }
    // The proportional cut can round b down to nothing even though part of a is left, so both
    // spans are tested again.
    return a1 > a0 && b1 > b0;
}

bool PrepareRects(const Pic &d, RECT *dOut, const RECT *dIn, const Pic &s, RECT *sOut, const RECT *sIn, RECT *clip)
{
    // The inputs are copied before any output is written, so an output may be the same RECT as its
    // input.
    RECT dr = dIn ? *dIn : Whole(d, 1), sr = sIn ? *sIn : Whole(s, 1);
    const RECT s0 = sr;
    bool ok = !Empty(dr) && !Empty(sr);
    // The source is cut to its picture first, which moves the destination; then the destination is
    // cut to its picture, which moves the source again. Once one axis comes out empty, the
    // remaining steps are skipped.
    ok = ok && ClipAxis(sr.left, sr.right, s.width, dr.left, dr.right);
    ok = ok && ClipAxis(sr.top, sr.bottom, s.height, dr.top, dr.bottom);
    ok = ok && ClipAxis(dr.left, dr.right, d.width, sr.left, sr.right);
    ok = ok && ClipAxis(dr.top, dr.bottom, d.height, sr.top, sr.bottom);
    RECT c = {0, 0, 0, 0};
    // A failed clip hands back zero rectangles, so a caller that ignores the result still sees
    // empty ones.
    if (!ok) {
        memset(&dr, 0, sizeof dr);
        memset(&sr, 0, sizeof sr);
    } else {
        // How many source pixels were lost at each edge of the requested rectangle. Depth adds
        // these to its distances, so a feather band stays attached to the original edge and not to
        // the clipped one.
        c.left = sr.left - s0.left;
        c.top = sr.top - s0.top;
        c.right = s0.right - sr.right;
        c.bottom = s0.bottom - sr.bottom;
        // An omitted rectangle always means the whole bitmap.
        if (!dIn)
            dr = Whole(d, 1);
        if (!sIn) {
            sr = Whole(s, 1);
            memset(&c, 0, sizeof c);
        }
    }
    if (dOut)
        *dOut = dr;
    if (sOut)
        *sOut = sr;
    if (clip)
        *clip = c;
    return ok;
}

// Describes one side of the copy as the workers walk it: pRow is the bottom row of the rectangle
// and the stride leads upwards in the image, which is why down is negated.
void FillSide(tKWDIBCOPYSIDE *side, const Pic &p, const RECT &r)
{
    side->pDib = p.hdr;
    side->pBits = p.bits;
    side->rect = r;
    side->width = p.width;
    side->height = p.height;
    side->stride = -p.down;
    side->pColors = p.colors;
    side->bitCount = p.bitCount;
    // Computed in bits because a 4-bit pixel can start in the middle of a byte: left = 3 gives bit
    // 12, which is byte 1 with a bit offset of 4.
    const LONGLONG bit = (LONGLONG)p.bitCount * r.left;
    side->pRow = p.Row(r.bottom - 1) + (ptrdiff_t)(bit / 8);
    side->bitOffset = (int)(bit % 8);
}

// End-aligned step of n source pixels over m destination pixels.
int EndAlignedStep(LONG n, LONG m)
{
    // Spreads the n - 1 source intervals over m - 1 destination intervals so that the first and
    // last pixels of both sides meet. Three source pixels over five give 2 x 16384 / 4 = 8192,
    // half a pixel per step. A single destination pixel has no interval to divide by.
    const LONGLONG v = m > 1 ? ((LONGLONG)n - 1) * 16384 / (m - 1) : ((LONGLONG)n - 1) * 16384;
    return v > INT_MAX ? INT_MAX : (int)v;
}

// S_OK when prepared, S_FALSE when nothing is left to copy, or the quantizer's error.
HRESULT PrepareCopy(tKWDIBCOPYPARAM *cp, const Pic &d, const RECT *dIn, const Pic &s, const RECT *sIn,
                    DWORD flags)
{
    // Cleared before anything can fail, so that KwDibCopy can hand cp.pQuantizer to the free
    // function whatever this returns.
    memset(cp, 0, sizeof *cp);
    RECT dr, sr, clip;
    if (!PrepareRects(d, &dr, dIn, s, &sr, sIn, &clip))
        return S_FALSE;
    if (Width(sr) < 1 || Height(sr) < 1 || Width(dr) < 1 || Height(dr) < 1)
        return S_FALSE;
    // A palette destination without a colour table fails here, because the quantizer rejects a
    // biClrUsed of zero.
    if (IsPalette(d.type)) {
        const HRESULT hr = KwDibCreateColorQuantizer(&cp->pQuantizer, d.hdr);
        if (FAILED(hr))
            return hr;
    }
    // Decided on the clipped sizes. Rounding during the clip can therefore turn a request for
    // equal sizes into a slightly scaled one.
    cp->scaled = Width(sr) != Width(dr) || Height(sr) != Height(dr);
    cp->stepX = cp->scaled ? EndAlignedStep(Width(sr), Width(dr)) : 0x4000;
    cp->stepY = cp->scaled ? EndAlignedStep(Height(sr), Height(dr)) : 0x4000;
    FillSide(&cp->dst, d, dr);
    FillSide(&cp->src, s, sr);
    cp->clip = clip;
    cp->flags = flags;
    return S_OK;
}

// Byte and bit of pixel i of a row that starts at (row, bit0).
template <class P>
inline P *PixelAt(P *row, int bit0, int bitCount, LONGLONG i, int *bit)
{
    // The position is counted in 64-bit bits, so wide rows do not overflow. With bit0 = 4 and
    // 4-bit pixels, pixel 1 starts at bit 8, which is byte 1, bit 0.
    const LONGLONG b = bit0 + (LONGLONG)bitCount * i;
    *bit = (int)(b & 7);
    return row + (ptrdiff_t)(b >> 3);
}

// The set that copies src into dst, and (when mixing) the one that reads dst back.
struct Sets {
    tKWXCHGFUNCS a;     // reads the source, writes the destination, mixes by operation 3
    tKWXCHGFUNCS b;     // reads the destination
    // Palette readers index these full-size copies: a short table is padded with black.
    RGBQUAD srcTable[256];
    RGBQUAD dstTable[256];
};

// Fetches the converter for the type pair and fails if one of the functions the workers call is
// missing. Set b is filled in only when mix is true, so without it nobody may read the destination
// back.
bool GetSets(Sets *s, int dstType, int srcType, DWORD flags, bool mix, const BITMAPINFOHEADER *srcDib,
             const BITMAPINFOHEADER *dstDib, const BYTE *quantizer)
{
    // The Sets object lends its own tables as buffers here and the function sets keep the returned
    // pointers, so it has to stay alive and in place for the whole copy.
    const RGBQUAD *srcColors = KwDibPaddedColourTable(srcDib, s->srcTable);
    const RGBQUAD *dstColors = KwDibPaddedColourTable(dstDib, s->dstTable);
    tKWXCHGOPPARAMS op;
    memset(&op, 0, sizeof op);
    op.operation = 3;
    if (FAILED(KwXCHGGetFunctionPointers(dstType, srcType, flags, &s->a, mix ? &op : NULL)))
        return false;
    if (!s->a.readPixel || !s->a.writePixel || !s->a.readRun4 || !s->a.writeRun4 || !s->a.readBilinear ||
        !s->a.readVertical)
        return false;
    s->a.srcPalette = srcColors;
    s->a.dstPalette = dstColors;
    s->a.inverseMap = quantizer;
    if (mix) {
        // Built with the flags that came back in set a, not with the caller's. The workers copy
        // b's pixel straight into a's slots, so both sets must use the same pixel layout.
        if (FAILED(KwXCHGGetFunctionPointers(dstType, dstType, s->a.flags, &s->b, NULL)) || !s->b.readPixel ||
            !s->a.opPixel)
            return false;
        s->b.srcPalette = dstColors;
        s->b.dstPalette = dstColors;
        s->b.inverseMap = quantizer;
    }
    return true;
}

// Operation 3 with a 16-bit weight: pixel 0 + (pixel 1 - pixel 0) x amount / 65536.
inline void Mix(tKWXCHGFUNCS *a, unsigned amount)
{
    // The weight is stored in both precisions: 0xC000 gives 0xC0 in the 8-bit field, the same
    // three quarters.
    a->params.amount = (WORD)amount;
    a->params.amount8 = (BYTE)(amount >> 8);
    a->opPixel(a);
}

// ---- Whole-pixel workers

struct Walker {
    // State of one whole-pixel copy. The sizes and steps describe the clipped rectangles; rows and
    // columns count from the bottom left corner of those rectangles.
    const tKWDIBCOPYPARAM *cp;
    Sets sets;
    KwXchgRowProc rowProc;   // whole rows of an unscaled copy, when the pair has one
    KwXchgScaledRowProc scaledRowProc;   // scaled rows without feathering, with the columns below
    const int *colIndex, *colFrac;
    const BYTE *colVertical;
    int dw, dh, sw, sh;
    int stepX, stepY;
    bool feather;
    // Width of the feather band in source pixels, the unit in which Depth measures.
    int band;
    // Weight added per unit of depth, out of 65535.
    unsigned ramp;

    // Source row k (from the rectangle's bottom) for destination row j, its fraction and row offset.
    void SourceRow(int j, int *k, int *fy) const
    {
        if (!cp->scaled) {
            *k = j;
            *fy = 0;
            return;
        }
        // The last row is pinned because the step is truncated. Three source rows over four give a
        // step of 10922, and 3 x 10922 = 32766 would fall just short of row 2 at 32768.
        if (j == dh - 1) {
            *k = sh - 1;
            *fy = 0;
            return;
        }
        const LONGLONG y = (LONGLONG)j * stepY;
        int r = (int)(y >> 14), f = (int)(y & 0x3FFF);
        // The last source row has no partner to interpolate with, so its fraction is dropped.
        if (r >= sh - 1) {
            r = sh - 1;
            f = 0;
        }
        *k = r;
        *fy = f;
    }
    void SourceCol(int i, int *c, int *fx, bool *vertical) const
    {
        // A column without a right neighbour is flagged as vertical, so Read uses the reader that
        // does not interpolate sideways. The last destination pixel is pinned to the last source
        // column, as SourceRow does for rows.
        if (i == dw - 1 || sw == 1) {
            *c = i == dw - 1 ? sw - 1 : 0;
            *fx = 0;
            *vertical = true;
            return;
        }
        const LONGLONG x = (LONGLONG)i * stepX;
        int cc = (int)(x >> 14), f = (int)(x & 0x3FFF);
        *vertical = false;
        if (cc >= sw - 1) {
            cc = sw - 1;
            f = 0;
            *vertical = true;
        }
        *c = cc;
        *fx = f;
    }
    // Reads source pixel (c, k) with fractions into pixel 0 of set a.
    void Read(const BYTE *srcRow, int c, int fx, int fy, bool vertical)
    {
        // Positions the set at column c of the row and leaves the sampled pixel in slot 0. The row
        // above in the image is reached through srcRowOffset, which RunWholePixels sets before the
        // row is walked.
        tKWXCHGFUNCS &a = sets.a;
        int bit;
        a.src = PixelAt(srcRow, cp->src.bitOffset, cp->src.bitCount, c, &bit);
        a.srcBit = bit;
        a.fracX = fx;
        a.fracY = fy;
        (vertical ? a.readVertical : a.readBilinear)(&a);
    }
    // Feather depth of source pixel (c, k), counted from the unclipped rectangle's edges.
    int Depth(int c, int k) const
    {
        // Zero means outside the band; the outermost pixel gets the full band value. Where two
        // edges meet, the greater depth wins. With a band of 5 and three rows clipped off the
        // bottom, row 0 is at distance 3 and gets depth 2.
        const DWORD f = cp->flags;
        int d = 0;
        auto edge = [&](DWORD bit, LONGLONG dist) {
            if ((f & bit) && dist < band && band - dist > d)
                d = (int)(band - dist);
        };
        edge(KWDIBCOPY_FEATHER_BOTTOM, (LONGLONG)k + cp->clip.bottom);
        edge(KWDIBCOPY_FEATHER_TOP, (LONGLONG)(sh - 1 - k) + cp->clip.top);
        edge(KWDIBCOPY_FEATHER_LEFT, (LONGLONG)c + cp->clip.left);
        edge(KWDIBCOPY_FEATHER_RIGHT, (LONGLONG)(sw - 1 - c) + cp->clip.right);
        return d;
    }
    // Writes pixel 0 of set a at the destination, mixing by depth.
    void Put(int depth)
    {
        tKWXCHGFUNCS &a = sets.a;
        // Slot 0 holds the new pixel and slot 1 the existing one, so a greater depth keeps more of
        // the old picture. The destination must be read before writePixel, which also moves the
        // set on to the next pixel. The depth is at most the band, so depth x ramp stays within 16
        // bits.
        if (depth > 0) {
            tKWXCHGFUNCS &b = sets.b;
            b.src = a.dst;
            b.srcBit = a.dstBit;
            b.readPixel(&b);
            a.pixel[1] = b.pixel[0];
            Mix(&a, (unsigned)depth * ramp);
        }
        a.writePixel(&a);
    }
};

void CopyRowUnscaled(Walker &w, const BYTE *s, BYTE *d)
{
    // Tries the fastest way first: a dedicated row converter, a plain move, the row function of
    // the pair, and finally the pixel functions in runs of four.
    const tKWDIBCOPYPARAM *cp = w.cp;
    const int st = KwGetPixelType(cp->src.pDib), dt = KwGetPixelType(cp->dst.pDib);
    const int n = w.dw;
    if (st == KWPIXEL_RGBA128F && Is32(dt)) {
        KwRgba128FToRgb32Row(s, d, n);
        return;
    }
    if (st == KWPIXEL_RGB24 && Is32(dt)) {
        KwRgb24ToRgb32Row(s, d, n);
        return;
    }
    // Restricted to pixels of more than 8 bits: equal palette indices can stand for different
    // colours in the two tables, and 4-bit rows may start inside a byte. memmove allows the two
    // rows to overlap.
    if (st == dt && cp->src.bitCount > 8) {
        memmove(d, s, (size_t)n * (cp->src.bitCount / 8));
        return;
    }
    tKWXCHGFUNCS &a = w.sets.a;
    if (w.rowProc) {
        w.rowProc(&a, s, d, n);
        return;
    }
    // Set once per row; the read and write functions advance both positions themselves.
    a.src = s;
    a.srcBit = cp->src.bitOffset;
    a.dst = d;
    a.dstBit = cp->dst.bitOffset;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        a.readRun4(&a);
        a.writeRun4(&a);
    }
    for (; i < n; ++i) {
        a.readPixel(&a);
        a.writePixel(&a);
    }
}

void WalkScaledRow(Walker &w, const BYTE *srcRow, int k, int fy, BYTE *d)
{
    // Uses the row function with its precomputed columns when there is one. Otherwise pixels are
    // sampled individually, and grouped for writing only when no feathering has to look at each of
    // them.
    tKWXCHGFUNCS &a = w.sets.a;
    const int n = w.dw;
    if (w.scaledRowProc) {
        w.scaledRowProc(&a, srcRow, a.srcRowOffset, w.colIndex, w.colFrac, w.colVertical, fy, d, n);
        return;
    }
    a.dst = d;
    a.dstBit = w.cp->dst.bitOffset;
    int i = 0;
    if (!w.feather) {
        // The first n - 1 pixels in runs of four where they fill one.
        for (; i + 4 <= n - 1; i += 4) {
            // Read delivers its result in slot 0, so four results are collected on the side and
            // then put into the slots together for one writeRun4.
            tKWXCHGPIXEL run[4];
            for (int q = 0; q < 4; ++q) {
                int c, fx;
                bool vertical;
                w.SourceCol(i + q, &c, &fx, &vertical);
                w.Read(srcRow, c, fx, fy, vertical);
                run[q] = a.pixel[0];
            }
            memcpy(a.pixel, run, sizeof run);
            a.writeRun4(&a);
        }
    }
    // Handles what the runs left over, or the entire row when feathering. The depth is taken at
    // the source column, not at the destination pixel.
    for (; i < n; ++i) {
        int c, fx;
        bool vertical;
        w.SourceCol(i, &c, &fx, &vertical);
        w.Read(srcRow, c, fx, fy, vertical);
        w.Put(w.feather ? w.Depth(c, k) : 0);
    }
}

void WalkUnscaledFeatherRow(Walker &w, const BYTE *s, int k, BYTE *d)
{
    // Without scaling, destination pixel i comes from source column i, so i also serves as the
    // column for the depth.
    tKWXCHGFUNCS &a = w.sets.a;
    a.src = s;
    a.srcBit = w.cp->src.bitOffset;
    a.dst = d;
    a.dstBit = w.cp->dst.bitOffset;
    for (int i = 0; i < w.dw; ++i) {
        a.readPixel(&a);
        w.Put(w.Depth(i, k));
    }
}

// False when the two types have no converter.
bool RunWholePixels(const tKWDIBCOPYPARAM *cp)
{
    Walker w;
    memset(&w, 0, sizeof w);
    w.cp = cp;
    w.dw = Width(cp->dst.rect);
    w.dh = Height(cp->dst.rect);
    w.sw = Width(cp->src.rect);
    w.sh = Height(cp->src.rect);
    const DWORD flags = cp->flags;
    // The band width occupies bits 16 to 23 of the flags. A band of zero turns feathering off even
    // when edge bits are set.
    const int band = (int)((flags >> 16) & 0xFF);
    w.feather = (flags & kFeatherMask) && band > 0;
    const int dt = KwGetPixelType(cp->dst.pDib), st = KwGetPixelType(cp->src.pDib);
    if (!GetSets(&w.sets, dt, st, flags, w.feather, cp->src.pDib, cp->dst.pDib, cp->pQuantizer))
        return false;
    // The row function bypasses Put, so it is requested only when there is nothing to mix or
    // scale.
    if (!cp->scaled && !w.feather)
        w.rowProc = KwXchgRowConverter(&w.sets.a);

    w.stepX = cp->stepX;
    w.stepY = cp->stepY;
    // Below quality 3 the step is the plain size ratio instead of the end-aligned one. For 100
    // pixels over 50 it is 32768, where end alignment gives 99 x 16384 / 49 = 33102.
    if (cp->scaled && (flags & KWDIBCOPY_QUALITY_MASK) < 3) {
        w.stepX = (int)((LONGLONG)w.sw * 16384 / w.dw);
        w.stepY = (int)((LONGLONG)w.sh * 16384 / w.dh);
    }
    w.band = band;
    // The caller's band is converted to source pixels. At a step of two source pixels, a band of
    // 10 becomes 20. The larger of the two steps serves both axes, so one band value fits all four
    // edges.
    if (w.feather && cp->scaled) {
        const int step = w.stepX > w.stepY ? w.stepX : w.stepY;
        w.band = (int)((LONGLONG)band * step / 16384);
    }
    // Dividing by band + 1 avoids a division by zero and leaves the new picture a share even at
    // the outermost pixel. A band of 3 gives 16383, so depths 1 to 3 keep about 25, 50 and 75
    // percent of the old pixel.
    w.ramp = 0xFFFFu / (unsigned)(w.band + 1);

    // The source columns of a scaled row are the same in every row: worked out once when the pair has a
    // row function (without the memory for them the pixels go one by one).
    int *cols = NULL;
    BYTE *vertical = NULL;
    if (cp->scaled && !w.feather && (w.scaledRowProc = KwXchgScaledRowConverter(&w.sets.a)) != NULL) {
        // One block holds two arrays: the first dw entries are the column indices, the next dw
        // their fractions.
        cols = new (std::nothrow) int[2 * (size_t)w.dw];
        vertical = new (std::nothrow) BYTE[w.dw];
        if (cols && vertical) {
            for (int i = 0; i < w.dw; ++i) {
                bool v;
                w.SourceCol(i, &cols[i], &cols[w.dw + i], &v);
                vertical[i] = v;
            }
            w.colIndex = cols;
            w.colFrac = cols + w.dw;
            w.colVertical = vertical;
        } else {
            // Without both arrays the row function cannot run. Clearing it sends WalkScaledRow to
            // the pixel loop, and an array that was allocated is still released at the end.
            w.scaledRowProc = NULL;
        }
    }

    for (int j = 0; j < w.dh; ++j) {
        // Row 0 is the bottom row of the rectangle on both sides.
        BYTE *d = cp->dst.pRow + (ptrdiff_t)j * cp->dst.stride;
        int k, fy;
        w.SourceRow(j, &k, &fy);
        const BYTE *s = cp->src.pRow + (ptrdiff_t)k * cp->src.stride;
        // Scaling is tested before feathering because WalkScaledRow handles the feathered case as
        // well.
        if (cp->scaled) {
            // The row above in the image (next in the walk) is the partner of the interpolation.
            w.sets.a.srcRowOffset = cp->src.stride;
            if (w.sh == 1)
                fy = 0;
            WalkScaledRow(w, s, k, fy, d);
        } else if (w.feather) {
            WalkUnscaledFeatherRow(w, s, k, d);
        } else {
            CopyRowUnscaled(w, s, d);
        }
    }
    delete[] cols;
    delete[] vertical;
    return true;
}

// ---- Sub-pixel worker

// Destination pixels of one axis of a clipped 18.14 span and their coverage.
struct Axis {
    // Coverage is in 1/16384 of a pixel. A span from 0.5 to 2.5 touches pixels 0, 1 and 2, with
    // half coverage at both ends and full coverage between.
    int first, count, covFirst, covLast;
    void Init(LONG lo, LONG hi)
    {
        first = lo >> 14;
        const int last = (KwFixed14Ceil(hi) >> 14) - 1;
        count = last - first + 1;
        // A span inside a single pixel covers just its own length, so both ends share that value.
        if (count <= 1) {
            count = 1;
            covFirst = covLast = hi - lo;
        } else {
            covFirst = ((first + 1) << 14) - lo;
            covLast = hi - (last << 14);
        }
    }
    int Cov(int n) const { return n == 0 ? covFirst : (n == count - 1 ? covLast : 0x4000); }
};

// Source position of destination pixel n: the first at start, the second edge x coverage further, then
// one edge step each.
inline LONGLONG SourcePos(LONG start, int edge, const Axis &ax, int n)
{
    // Worked out from n each time rather than accumulated, so rounding does not build up along the
    // row. With two source pixels per destination pixel and a half-covered first one, pixel 1
    // starts one source pixel after the start and pixel 2 two further on.
    if (n == 0)
        return start;
    return start + (((LONGLONG)edge * ax.covFirst) >> 14) + (LONGLONG)(n - 1) * edge;
}

bool RunSubPixels(const tKWSUBPIXELPARAM *p)
{
    // Samples the source for each destination pixel that the span touches and weights partly
    // covered edge pixels by their coverage. Both pictures are addressed from image row 0
    // downwards, unlike in the whole-pixel worker.
    const int dt = KwGetPixelType(p->pDstDib), st = KwGetPixelType(p->pSrcDib);
    const bool overwrite = (p->dwFlags & KWDIBCOPY_OVERWRITE_EDGE) != 0;
    Sets sets;
    // Mixing is requested unconditionally, since border pixels may need the destination read back.
    if (!GetSets(&sets, dt, st, p->dwFlags, true, p->pSrcDib, p->pDstDib, p->pQuantizer))
        return false;
    tKWXCHGFUNCS &a = sets.a, &b = sets.b;
    const int dbits = p->pDstDib->biBitCount, sbits = p->pSrcDib->biBitCount;

    Axis ax, ay;
    ax.Init(p->rcDstClip.left, p->rcDstClip.right);
    ay.Init(p->rcDstClip.top, p->rcDstClip.bottom);
    // Source pixels that may be read: those of the clipped source.
    const int c0 = p->rcSrcClip.left >> 14, c1 = (KwFixed14Ceil(p->rcSrcClip.right) >> 14) - 1;
    const int r0 = p->rcSrcClip.top >> 14, r1 = (KwFixed14Ceil(p->rcSrcClip.bottom) >> 14) - 1;
    a.srcRowOffset = p->srcStride;

    for (int j = 0; j < ay.count; ++j) {
        const LONGLONG y = SourcePos(p->rcSrcOfDst.top, p->edgeStepY, ay, j);
        int row = (int)(y >> 14), fy = (int)(y & 0x3FFF);
        // Positions outside the readable rows are moved to the nearest one with no fraction. The
        // last row is included because it has no row below to interpolate with.
        if (y < ((LONGLONG)r0 << 14)) {
            row = r0;
            fy = 0;
        }
        if (row >= r1) {
            row = r1;
            fy = 0;
        }
        const BYTE *srcRow = p->pSrcBits + (ptrdiff_t)row * p->srcStride;
        BYTE *dstRow = p->pDstBits + (ptrdiff_t)(ay.first + j) * p->dstStride;
        int bit;
        a.dst = PixelAt(dstRow, 0, dbits, ax.first, &bit);
        a.dstBit = bit;
        const int covY = ay.Cov(j);

        // Leaves the source sample for destination pixel n in slot 0 without moving the
        // destination. Columns are limited in the same way as rows, and a zero fraction or a
        // single readable column selects the reader without a right neighbour.
        auto sample = [&](int n) {
            const LONGLONG x = SourcePos(p->rcSrcOfDst.left, p->edgeStepX, ax, n);
            int col = (int)(x >> 14), fx = (int)(x & 0x3FFF);
            if (col < c0 || x < 0) {
                col = c0;
                fx = 0;
            }
            if (col >= c1) {
                col = c1;
                fx = 0;
            }
            int sb;
            a.src = PixelAt(srcRow, 0, sbits, col, &sb);
            a.srcBit = sb;
            a.fracX = fx;
            a.fracY = fy;
            (c0 >= c1 || fx == 0 ? a.readVertical : a.readBilinear)(&a);
        };

        int n = 0;
        while (n < ax.count) {
            // Runs are limited to fully covered pixels, so the first and last columns and partly
            // covered rows are excluded. With six columns, pixels 1 to 4 form a run while 0 and 5
            // go singly.
            if (covY == 0x4000 && n >= 1 && n + 4 <= ax.count - 1) {
                tKWXCHGPIXEL run[4];
                for (int q = 0; q < 4; ++q) {
                    sample(n + q);
                    run[q] = a.pixel[0];
                }
                memcpy(a.pixel, run, sizeof run);
                a.writeRun4(&a);
                n += 4;
                continue;
            }
            sample(n);
            // The coverages of the two axes multiply: a corner that is half covered both ways gets
            // 8192 x 8192 / 16384 = 4096, a quarter.
            const int cov = (int)(((LONGLONG)ax.Cov(n) * covY) >> 14);
            // With the overwrite flag, partly covered pixels are written at full strength.
            if (cov < 0x4000 && !overwrite) {
                // existing + (new - existing) x coverage
                a.pixel[1] = a.pixel[0];
                // The slots are the reverse of those in Put: the existing pixel goes into slot 0
                // and the new one into slot 1, because the weight here is the share of the new
                // pixel.
                b.src = a.dst;
                b.srcBit = a.dstBit;
                b.readPixel(&b);
                a.pixel[0] = b.pixel[0];
                // Rescales the coverage to the 16-bit range, so 8192 becomes 32767. The coverage
                // is below 0x4000 here, so the product fits in 32 bits.
                const unsigned amount = (unsigned)(cov < 0 ? 0 : cov) * 0xFFFFu / 0x4000u;
                a.params.amount = (WORD)amount;
                a.params.amount8 = (BYTE)((unsigned)(cov < 0 ? 0 : cov) * 255u / 0x4000u);
                a.opPixel(&a);
            }
            a.writePixel(&a);
            ++n;
        }
    }
    return true;
}

inline bool HasFraction(const RECT &r)
{
    // Or-ing the four coordinates lets one mask test all their low 14 bits, which are the fraction
    // in 18.14; this holds for negative values too.
    return ((r.left | r.top | r.right | r.bottom) & 0x3FFF) != 0;
}

inline RECT ToPixels(const RECT &r)
{
    RECT p = {KwFixed14ToPixels(r.left), KwFixed14ToPixels(r.top), KwFixed14ToPixels(r.right),
              KwFixed14ToPixels(r.bottom)};
    return p;
}

// ---- Sub-pixel samplers

inline void Weights(int fx, int fy, int w[4])
{
    // With fractions from 0 to 16383 the products stay within 2^28. Each weight is truncated, so
    // their sum can fall slightly below 16384 but cannot exceed it, and a weighted byte cannot
    // pass 255. Two half fractions give four weights of 4096.
    w[3] = fx * fy / 16384;                     // the pixel below and right
    w[1] = (16384 - fy) * fx / 16384;           // the right neighbour
    w[2] = (16384 - fx) * fy / 16384;           // the pixel below
    w[0] = (16384 - fy) * (16384 - fx) / 16384; // p itself
}

// The scaling paths place pixels by 18.14 positions in 32 bits: a rectangle they scale, and a
// picture whose bounds they take in 18.14, must stay under this many pixels. Whole-pixel copies
// that do not scale address pixels with 64-bit positions and have no such limit.
const LONG kFixedLimit = 131072;

// Tests just the extent, for rectangles that were already clipped to a picture. The limit itself
// is excluded because 131072 x 16384 is 2^31.
inline bool FitsFixed(const RECT &r)
{
    return (LONGLONG)r.right - r.left < kFixedLimit && (LONGLONG)r.bottom - r.top < kFixedLimit;
}
inline bool FitsFixed(const Pic &p) { return p.width < kFixedLimit && p.height < kFixedLimit; }
// Tests the positions as well as the size: a small rectangle far from the origin does not fit
// 18.14 either.
inline bool CoordsFitFixed(const RECT &r)
{
    for (LONG v : {r.left, r.top, r.right, r.bottom})
        if (v <= -kFixedLimit || v >= kFixedLimit)
            return false;
    return true;
}

// The signature shared by the bilinear and bicubic whole-pixel scalers, so one pointer can stand
// for either: destination, source, bytes per pixel, then the area and overwrite switches.
typedef HRESULT(WINAPI *DirectScaler)(void *, const SIZE *, int, const RECT *, const void *, const SIZE *, int,
                                      const RECT *, int, BOOL, BOOL);

// A whole-pixel copy of the direct path whose clipped source is as large as the destination
// rectangle: the scaler copies it pixel for pixel. Pictures or rectangles too large for its 18.14
// bounds are handed to it as windows that it can address, which gives the same pixels. S_FALSE
// when the copy scales and is left to the caller.
HRESULT DirectUnscaled(DirectScaler scaler, const Pic &d, const RECT &dr, const Pic &s, const RECT &sr,
                       int cbPixel, BOOL area, BOOL overwrite)
{
    // The scaler's own rule: the source cut to its picture fills the whole destination rectangle.
    const LONGLONG sl = sr.left > 0 ? sr.left : 0, st = sr.top > 0 ? sr.top : 0;
    const LONGLONG sRight = sr.right < s.width ? sr.right : s.width;
    const LONGLONG sBottom = sr.bottom < s.height ? sr.bottom : s.height;
    // None of the source lies inside its picture. That counts as success, with nothing written.
    if (sRight <= sl || sBottom <= st)
        return S_OK;
    // Compared with the destination rectangle as requested, before it is cut to its own picture.
    if (sRight - sl != (LONGLONG)dr.right - dr.left || sBottom - st != (LONGLONG)dr.bottom - dr.top)
        return S_FALSE;
    const LONGLONG dl = dr.left > 0 ? dr.left : 0, dt = dr.top > 0 ? dr.top : 0;
    const LONGLONG dRight = dr.right < d.width ? dr.right : d.width;
    const LONGLONG dBottom = dr.bottom < d.height ? dr.bottom : d.height;
    // Half the 18.14 limit, so the bounds of a window fit. A destination 150000 pixels wide is
    // copied in windows of 65536, 65536 and 18928.
    const LONG kTile = 65536;
    for (LONGLONG y = dt; y < dBottom; y += kTile)
        for (LONGLONG x = dl; x < dRight; x += kTile) {
            const SIZE size = {(LONG)(dRight - x < kTile ? dRight - x : kTile),
                               (LONG)(dBottom - y < kTile ? dBottom - y : kTile)};
            BYTE *dTop = d.Row((int)y) + (ptrdiff_t)x * cbPixel;
            // The source window is offset by the distance from the uncut destination edge. With
            // dr.left = -100 and sl = 0, destination column 0 takes source column 100.
            BYTE *sTop = s.Row((int)(st + y - dr.top)) + (ptrdiff_t)(sl + x - dr.left) * cbPixel;
            // Null rectangles stand for the whole window on both sides, and equal sizes keep the
            // copy one to one. A failure ends the loop, but windows copied before it remain in the
            // destination.
            const HRESULT hr = scaler(dTop, &size, d.down, NULL, sTop, &size, s.down, NULL, cbPixel, area, overwrite);
            if (FAILED(hr))
                return hr;
        }
    return S_OK;
}

} // namespace

// ---- Exports

KWAPI BOOL WINAPI KwDibPrepareRects(const BITMAPINFOHEADER *pDst, RECT *pDstOut, const RECT *pDstRect,
                                    const BITMAPINFOHEADER *pSrc, RECT *pSrcOut, const RECT *pSrcRect,
                                    RECT *pClip)
{
    Pic d, s;
    // No bits are passed because just the sizes are used. If one header cannot be resolved, the
    // outputs are zeroed as they are after a failed clip.
    if (!Resolve(&d, pDst, NULL, 0) || !Resolve(&s, pSrc, NULL, 0)) {
        const RECT zero = {0, 0, 0, 0};
        if (pDstOut)
            *pDstOut = zero;
        if (pSrcOut)
            *pSrcOut = zero;
        if (pClip)
            *pClip = zero;
        return FALSE;
    }
    return PrepareRects(d, pDstOut, pDstRect, s, pSrcOut, pSrcRect, pClip) ? TRUE : FALSE;
}

KWAPI int WINAPI DibPrepareSubpixelParam(tKWSUBPIXELPARAM *pParam, BITMAPINFOHEADER *pDst, void *pDstBits,
                                         const RECT *pDstRect, int dstStride, const BITMAPINFOHEADER *pSrc,
                                         const void *pSrcBits, const RECT *pSrcRect, int srcStride, DWORD dwFlags)
{
    if (!pParam)
        return 0;
    // Cleared first, so DibCleanupSubpixelParam may be called after a failure; KwDibCopy does so.
    // The result is built in a local and reaches the caller only on success.
    memset(pParam, 0, sizeof *pParam);
    Pic d, s;
    if (!Resolve(&d, pDst, pDstBits, dstStride) || !Resolve(&s, pSrc, pSrcBits, srcStride))
        return 0;
    const RECT dr = pDstRect ? *pDstRect : Whole(d, 16384);
    const RECT sr = pSrcRect ? *pSrcRect : Whole(s, 16384);
    // Rectangles are in 18.14 here, so this refuses anything under one whole pixel. The test is
    // repeated after clipping.
    if (Width(dr) <= 0x3FFF || Height(dr) <= 0x3FFF)
        return 0;
    const SIZE dSize = {d.width, d.height}, sSize = {s.width, s.height};
    tKWSUBPIXELPARAM t;
    // Passing the top row and the signed row step hides the storage order: what follows can treat
    // both pictures as top-down.
    if (!KwPrepareSubpixelParam(&t, d.top, &dSize, d.down, &dr, s.top, &sSize, s.down, &sr))
        return 0;
    if (Width(t.rcDstClip) <= 0x3FFF || Height(t.rcDstClip) <= 0x3FFF)
        return 0;
    t.pDstDib = pDst;
    t.pDstColors = (RGBQUAD *)d.colors;
    t.pSrcDib = pSrc;
    t.pSrcColors = s.colors;
    t.dwFlags = dwFlags;
    // The quantizer comes last, so none of the earlier returns has a map to release.
    if (IsPalette(d.type) && FAILED(KwDibCreateColorQuantizer(&t.pQuantizer, pDst)))
        return 0;
    *pParam = t;
    return 1;
}

KWAPI void WINAPI DibCleanupSubpixelParam(tKWSUBPIXELPARAM *pParam)
{
    if (!pParam)
        return;
    // The pointer is cleared after the release, so a second call frees nothing.
    KwDibFreeColorQuantizer(pParam->pQuantizer);
    pParam->pQuantizer = NULL;
}

KWAPI HRESULT WINAPI KwDibCopy(BITMAPINFOHEADER *pDst, void *pDstBits, const RECT *pDstRect, int dstStride,
                               const BITMAPINFOHEADER *pSrc, const void *pSrcBits, const RECT *pSrcRect,
                               int srcStride, DWORD dwFlags)
{
    if (!pDst || !pSrc)
        return E_POINTER;
    Pic d, s;
    if (!Resolve(&d, pDst, pDstBits, dstStride) || !Resolve(&s, pSrc, pSrcBits, srcStride)) {
        // Resolve does not say why it failed, so the cases are separated here: an unknown type is
        // not implemented, a negative width is an invalid argument, and a zero width or height is
        // a copy with nothing to do.
        const int dt = KwGetPixelType(pDst), st = KwGetPixelType(pSrc);
        if (dt < KWPIXEL_FIRST || dt > KWPIXEL_LAST || st < KWPIXEL_FIRST || st > KWPIXEL_LAST)
            return E_NOTIMPL;
        return pDst->biWidth < 0 || pSrc->biWidth < 0 ? E_INVALIDARG : S_OK;   // an empty picture
    }
    const bool fixed = (dwFlags & KWDIBCOPY_FIXED14) != 0;
    const DWORD quality = dwFlags & KWDIBCOPY_QUALITY_MASK;
    // Only the caller's rectangles can hold fractions: a picture's whole bounds in 18.14 have none.
    const bool subPixel = fixed && quality >= 3 &&
                          ((pDstRect && HasFraction(*pDstRect)) || (pSrcRect && HasFraction(*pSrcRect)));
    RECT dr, sr;
    if (subPixel) {
        // Whole would saturate for a picture beyond the limit, so such pictures are refused before
        // their bounds are converted.
        if (!FitsFixed(d) || !FitsFixed(s))
            return E_INVALIDARG;   // the bounds are 18.14 too
        dr = pDstRect ? *pDstRect : Whole(d, 16384);
        sr = pSrcRect ? *pSrcRect : Whole(s, 16384);
    } else {
        // 18.14 rectangles without fractions, or at a quality below 3, are reduced to pixels here,
        // so the code after the sub-pixel routes deals with whole pixels.
        dr = pDstRect ? (fixed ? ToPixels(*pDstRect) : *pDstRect) : Whole(d, 1);
        sr = pSrcRect ? (fixed ? ToPixels(*pSrcRect) : *pSrcRect) : Whole(s, 1);
    }
    if (Empty(dr) || Empty(sr))
        return S_OK;

    // Pictures of the same kind, both 32-bit or both float, need no conversion and can go to the
    // scalers. Lower qualities and mixed types take the workers further down.
    const bool direct = quality >= 3 && ((Is32(d.type) && Is32(s.type)) ||
                                         (d.type == KWPIXEL_RGBA128F && s.type == KWPIXEL_RGBA128F));
    if (direct) {
        const SIZE dSize = {d.width, d.height}, sSize = {s.width, s.height};
        const BOOL area = (dwFlags & KWDIBCOPY_AREA) ? TRUE : FALSE;
        const BOOL overwrite = (dwFlags & KWDIBCOPY_OVERWRITE_EDGE) ? TRUE : FALSE;
        const bool bicubic = (dwFlags & KWDIBCOPY_BICUBIC) != 0;
        const int cbPixel = s.bitCount / 8;
        if (subPixel)
            return (bicubic ? KwDibScale_BiCubicSubPixel : KwDibScale_BilinearSubPixel)(
                d.top, &dSize, d.down, &dr, s.top, &sSize, s.down, &sr, cbPixel, area, overwrite);
        const DirectScaler scaler = bicubic ? KwDibScale_BiCubic : KwDibScale_Bilinear;
        // Unscaled copies can still be cut into windows when the numbers are too large for 18.14.
        // S_FALSE means that the copy really scales, which cannot be split up this way.
        if (!FitsFixed(d) || !FitsFixed(s) || !CoordsFitFixed(dr) || !CoordsFitFixed(sr)) {
            const HRESULT hr = DirectUnscaled(scaler, d, dr, s, sr, cbPixel, area, overwrite);
            return hr == S_FALSE ? E_INVALIDARG : hr;
        }
        return scaler(d.top, &dSize, d.down, &dr, s.top, &sSize, s.down, &sr, cbPixel, area, overwrite);
    }

    if (subPixel) {
        // Checked up front because a failed preparation below is taken to mean that nothing is
        // left to copy and ends in S_OK.
        if (IsPalette(d.type) && !pDst->biClrUsed)
            return E_INVALIDARG;   // no table to quantize to
        tKWSUBPIXELPARAM p;
        HRESULT hr = S_OK;
        if (DibPrepareSubpixelParam(&p, pDst, pDstBits, &dr, dstStride, pSrc, pSrcBits, &sr, srcStride, dwFlags) &&
            !RunSubPixels(&p))
            hr = E_NOTIMPL;
        // Runs after a failed preparation too, which is fine because the parameter block was
        // cleared at its start.
        DibCleanupSubpixelParam(&p);
        return hr;
    }

    tKWDIBCOPYPARAM cp;
    HRESULT hr = PrepareCopy(&cp, d, &dr, s, &sr, dwFlags);
    // Tested after PrepareCopy because the clipped sizes count: a huge rectangle that clips to a
    // small one is still accepted.
    if (hr == S_OK && cp.scaled && (!FitsFixed(cp.dst.rect) || !FitsFixed(cp.src.rect)))
        hr = E_INVALIDARG;   // scaled positions and steps are 18.14
    else if (hr == S_OK)
        hr = RunWholePixels(&cp) ? S_OK : E_NOTIMPL;
    else if (hr == S_FALSE)
        hr = S_OK;
    KwDibFreeColorQuantizer(cp.pQuantizer);
    return hr;
}

void KwDibFreeColorQuantizer(BYTE *pMap)
{
    if (!pMap)
        return;
    // Callers keep just the locked pointer, so the handle of the movable block is looked up from
    // it before unlocking and freeing.
    HGLOBAL h = GlobalHandle(pMap);
    if (h) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

// Builds a table from 15-bit colours, five bits per channel, to palette indices. Each palette
// entry seeds its own cell, and the seeds then spread through the colour cube level by level until
// the cells are filled. On success the caller owns the map and must release it with
// KwDibFreeColorQuantizer.
KWAPI HRESULT WINAPI KwDibCreateColorQuantizer(BYTE **ppMap, const BITMAPINFOHEADER *pPaletteDib)
{
    if (!ppMap)
        return E_POINTER;
    *ppMap = NULL;
    // At least one entry is needed as a seed; without it no cell would ever be assigned.
    if (!pPaletteDib || pPaletteDib->biClrUsed == 0)
        return E_INVALIDARG;
    // An index must fit in a byte, so further entries are ignored.
    const DWORD count = pPaletteDib->biClrUsed > 256 ? 256 : pPaletteDib->biClrUsed;
    const RGBQUAD *table = (const RGBQUAD *)((const BYTE *)pPaletteDib + pPaletteDib->biSize);

    HGLOBAL hMap = GlobalAlloc(GMEM_MOVEABLE, 32768);
    BYTE *map = hMap ? (BYTE *)GlobalLock(hMap) : NULL;
    if (!map) {
        if (hMap)
            GlobalFree(hMap);
        return E_OUTOFMEMORY;
    }
    // Holds the level at which a cell was reached, with zero meaning not yet assigned. This is why
    // the block must start out zeroed and the seeds get level 1.
    HGLOBAL hDist = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 32768);
    BYTE *dist = hDist ? (BYTE *)GlobalLock(hDist) : NULL;
    if (!dist) {
        if (hDist)
            GlobalFree(hDist);
        GlobalUnlock(hMap);
        GlobalFree(hMap);
        return E_OUTOFMEMORY;
    }
    memset(map, 0xFF, 32768);

    int assigned = 0;
    for (DWORD i = 0; i < count; ++i) {
        // Keeps the top five bits of each channel: red 255, green 128, blue 0 gives 31 x 1024 + 16
        // x 32 = 32256.
        const unsigned cell = ((unsigned)(table[i].rgbRed >> 3) << 10) | ((unsigned)(table[i].rgbGreen >> 3) << 5) |
                              (table[i].rgbBlue >> 3);
        // When several entries fall into the same cell, the one with the lowest index keeps it.
        if (dist[cell] == 0) {
            map[cell] = (BYTE)i;
            dist[cell] = 1;
            ++assigned;
        }
    }
    // Grow by levels along the three axes (city-block distance); the first cell scanned wins a tie.
    static const int kDelta[6][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The loop ends once the cells are all assigned. Two cells are at most 3 x 31 = 93 steps
    // apart, so the level stays below the bound and fits in a byte.
    for (int level = 1; assigned < 32768 && level < 255; ++level) {
        // The cells of this level, sixteen distances compared at once, visited in index order. Cells
        // reached now get the next level, so none of them joins this scan.
        const __m128i wanted = _mm_set1_epi8((char)level);
        for (int block = 0; block < 32768; block += 16) {
            unsigned found = (unsigned)_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(dist + block)), wanted));
            // Takes the set bits from the lowest up, which keeps the visits in index order; each
            // pass clears the bit just handled.
            for (; found; found &= found - 1) {
                const int cell = block + __builtin_ctz(found);
                const int r = cell >> 10, g = (cell >> 5) & 31, b = cell & 31;
                for (int k = 0; k < 6; ++k) {
                    const int nr = r + kDelta[k][0], ng = g + kDelta[k][1], nb = b + kDelta[k][2];
                    // Tested per channel, because a step from blue 31 to 32 in the packed index
                    // would carry into green.
                    if (nr < 0 || ng < 0 || nb < 0 || nr > 31 || ng > 31 || nb > 31)
                        continue;
                    const int n = (nr << 10) | (ng << 5) | nb;
                    if (dist[n] == 0) {
                        map[n] = map[cell];
                        dist[n] = (BYTE)(level + 1);
                        ++assigned;
                    }
                }
            }
        }
    }
    // The work block is released, but the map stays locked, since its address is what the callers
    // use.
    GlobalUnlock(hDist);
    GlobalFree(hDist);
    *ppMap = map;
    return S_OK;
}

KWAPI HRESULT WINAPI KwDibSet(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride, float red,
                              float green, float blue, float alpha, DWORD dwFlags)
{
    if (!pDib)
        return E_POINTER;
    Pic p;
    // A known type at this point means an empty picture, so there is nothing to fill and the call
    // succeeds.
    if (!Resolve(&p, pDib, pBits, stride))
        return (p.type >= KWPIXEL_FIRST && p.type <= KWPIXEL_LAST) ? S_OK : E_NOTIMPL;
    RECT r = pRect ? *pRect : Whole(p, 1);
    // The bounds from Whole are already in pixels, so just a rectangle from the caller is
    // converted.
    if (pRect && (dwFlags & KWDIBCOPY_FIXED14))
        r = ToPixels(r);
    if (r.left < 0)
        r.left = 0;
    if (r.top < 0)
        r.top = 0;
    if (r.right > p.width)
        r.right = p.width;
    if (r.bottom > p.height)
        r.bottom = p.height;
    if (Empty(r))
        return S_OK;

    // Stays null for pictures without a palette; the free function at the end accepts that.
    BYTE *map = NULL;
    if (IsPalette(p.type)) {
        const HRESULT hr = KwDibCreateColorQuantizer(&map, pDib);
        if (FAILED(hr))
            return hr;
    }
    tKWXCHGFUNCS x;
    // The picture's type is given as both source and destination, since only the write functions
    // are used.
    HRESULT hr = KwXCHGGetFunctionPointers(p.type, p.type, dwFlags & ~KWDIBCOPY_FIXED14, &x, NULL);
    if (SUCCEEDED(hr) && (!x.writePixel || !x.writeRun4))
        hr = E_NOTIMPL;
    if (SUCCEEDED(hr)) {
        x.inverseMap = map;
        x.dstPalette = p.colors;
        // In the order in which the channels lie in a pixel, so that one index serves both arrays.
        const float v[4] = {blue, green, red, alpha};
        tKWXCHGPIXEL px;
        memset(&px, 0, sizeof px);
        for (int c = 0; c < 4; ++c) {
            const float f = v[c] > 0.0f ? (v[c] < 1.0f ? v[c] : 1.0f) : 0.0f;   // NaN as 0
            // The function set decides between 16-bit and 8-bit channels, and the fraction is
            // truncated: 0.5 becomes 32767 or 127.
            if (x.flags & KWXCHG_GENERAL)
                px.w[c] = (WORD)(f * 65535.0f);
            else
                (&px.c8.blue)[c] = (BYTE)(f * 255.0f);
        }
        // The four slots hold the same colour, so the loops can mix writeRun4 and writePixel
        // without loading the slots again.
        for (int i = 0; i < 4; ++i)
            x.pixel[i] = px;
        const int n = Width(r);
        for (int row = r.bottom - 1; row >= r.top; --row) {
            int bit;
            // Located afresh for each row, as the writers have moved the position to the end of
            // the previous one.
            x.dst = PixelAt(p.Row(row), 0, p.bitCount, r.left, &bit);
            x.dstBit = bit;
            int i = 0;
            for (; i + 4 <= n; i += 4)
                x.writeRun4(&x);
            for (; i < n; ++i)
                x.writePixel(&x);
        }
        hr = S_OK;
    }
    KwDibFreeColorQuantizer(map);
    return hr;
}

KWAPI HRESULT WINAPI KwDibFillRect(BITMAPINFOHEADER *pDib, void *pBits, const RECT *pRect, int stride,
                                   const KWRGBAFLOAT *pColour, DWORD dwFlags)
{
    if (!pColour)
        return E_POINTER;
    return KwDibSet(pDib, pBits, pRect, stride, pColour->red, pColour->green, pColour->blue, pColour->alpha,
                    dwFlags);
}

KWAPI KWRGBA *WINAPI KwGetSubPixel32Fast(KWRGBA *pOut, const BYTE *p, int stride, int fx, int fy)
{
    // Reads the right, lower and diagonal neighbours of p without checks, so p must not lie in the
    // last column or row; KwGetSubPixel32Safe handles those cases.
    int w[4];
    Weights(fx, fy, w);
    const BYTE *q[4] = {p, p + 4, p + stride, p + stride + 4};
    BYTE *o = &pOut->blue;
    for (int c = 0; c < 4; ++c)
        o[c] = (BYTE)((w[0] * q[0][c] + w[1] * q[1][c] + w[2] * q[2][c] + w[3] * q[3][c]) >> 14);
    return pOut;
}

KWAPI KWRGBAFLOAT *WINAPI KwGetSubPixel128Fast(KWRGBAFLOAT *pOut, const float *p, int stride, int fx, int fy)
{
    // As in the 32-bit sampler, the three neighbours must exist. The weights are not truncated to
    // integers here, and the stride is in bytes although p points to floats.
    const float x = (float)fx / 16384.0f, y = (float)fy / 16384.0f;
    const float w[4] = {(1.0f - y) * (1.0f - x), (1.0f - y) * x, y * (1.0f - x), y * x};
    const BYTE *b = (const BYTE *)p;
    const float *q[4] = {p, p + 4, (const float *)(b + stride), (const float *)(b + stride) + 4};
    float *o = &pOut->blue;
    for (int c = 0; c < 4; ++c)
        o[c] = w[0] * q[0][c] + w[1] * q[1][c] + w[2] * q[2][c] + w[3] * q[3][c];
    return pOut;
}

KWAPI BOOL WINAPI KwGetSubPixel32Safe(KWRGBA *pOut, const BYTE *pBits, int width, int height, int stride, int x,
                                      int y)
{
    // The shift rounds downwards, so a position of -0.5 (-8192) gives pixel -1 and is rejected,
    // not taken for pixel 0. Positions outside the picture yield a zero pixel and FALSE.
    const int px = x >> 14, py = y >> 14, fx = x & 0x3FFF, fy = y & 0x3FFF;
    if (px < 0 || py < 0 || px >= width || py >= height) {
        memset(pOut, 0, sizeof *pOut);
        return FALSE;
    }
    const BYTE *p = pBits + (ptrdiff_t)py * stride + (ptrdiff_t)px * 4;
    const bool lastCol = px == width - 1, lastRow = py == height - 1;
    if (!lastCol && !lastRow) {
        KwGetSubPixel32Fast(pOut, p, stride, fx, fy);
        return TRUE;
    }
    BYTE *o = &pOut->blue;
    // The corner pixel has no neighbour to blend with and is copied unchanged.
    if (lastCol && lastRow) {
        memcpy(o, p, 4);
    } else {
        // On one border a single neighbour is left: the one below in the last column, the one to
        // the right in the last row. Values 100 and 200 with a fraction of 4096 give (100 x 12288
        // + 200 x 4096) / 16384 = 125.
        const BYTE *q = lastCol ? p + stride : p + 4;
        const int f = lastCol ? fy : fx;
        for (int c = 0; c < 4; ++c)
            o[c] = (BYTE)((p[c] * (16384 - f) + q[c] * f) / 16384);
    }
    return TRUE;
}

KWAPI BOOL WINAPI KwGetSubPixel128Safe(KWRGBAFLOAT *pOut, const float *pBits, int width, int height, int stride,
                                       int x, int y)
{
    // The same split and range check as in KwGetSubPixel32Safe, with 18.14 positions and floor
    // rounding for negative ones.
    const int px = x >> 14, py = y >> 14, fx = x & 0x3FFF, fy = y & 0x3FFF;
    if (px < 0 || py < 0 || px >= width || py >= height) {
        memset(pOut, 0, sizeof *pOut);
        return FALSE;
    }
    // The row offset is applied in bytes and the column offset in floats, four to a pixel.
    const float *p = (const float *)((const BYTE *)pBits + (ptrdiff_t)py * stride) + (ptrdiff_t)px * 4;
    const bool lastCol = px == width - 1, lastRow = py == height - 1;
    if (!lastCol && !lastRow) {
        KwGetSubPixel128Fast(pOut, p, stride, fx, fy);
        return TRUE;
    }
    float *o = &pOut->blue;
    if (lastCol && lastRow) {
        memcpy(o, p, 16);
    } else {
        // The border blends along the one axis that still has a neighbour, using that axis's
        // fraction; the other fraction is ignored.
        const float *q = lastCol ? (const float *)((const BYTE *)p + stride) : p + 4;
        const float f = (float)(lastCol ? fy : fx) / 16384.0f;
        for (int c = 0; c < 4; ++c)
            o[c] = p[c] + (q[c] - p[c]) * f;
    }
    return TRUE;
}

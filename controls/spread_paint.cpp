// Spread grid: metrics, painting and the cell tooltip.
#include "controls/spread_internal.h"

#include <commctrl.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// System colours shared by every grid; refreshed by each metrics computation.
struct ColourCache {
    // One copy serves all grids of the process, so a metrics computation in one grid changes what
    // the others paint with next. StripKey puts the header colours into its key for that reason: a
    // strip kept by another grid is then seen to be out of date. Only highlight and highlightText
    // are left out, since the header strip does not use them.
    COLORREF face, light, shadow, frame, highlight, highlightText, buttonText;
};
// Start values, in use until the first KwSpread_ComputeMetrics. A COLORREF is 0x00BBGGRR, so
// 0x800000 is a dark blue and not a red.
ColourCache g_colours = {0xC0C0C0, 0xFFFFFF, 0x808080, 0, 0x800000, 0xFFFFFF, 0};

// SetTimer in KwSpread_UpdateTooltip and KillTimer in KwSpread_DestroyTooltip must use the same
// id, or a tip's timer would outlive it.
const UINT kTooltipTimer = 3;
const UINT kTooltipMs = 5000;

// The theme as one paint sees it. headers and rows can be true only when data is set, active and
// has a draw function, so code that has tested one of them may use data without further checks.
struct ThemeState {
    XPTHEMEDATA *data;
    bool headers;  // "Header" theme open
    bool rows;     // "Button" theme open
};

// Called anew by each paint, so a theme that is opened or closed between two paints takes effect
// at the next one. When no theme is usable both flags stay false and the classic drawing is chosen
// throughout.
ThemeState CurrentTheme()
{
    ThemeState t = {XPTheme_GetDefault(), false, false};
    if (t.data && t.data->bActive && t.data->pfnDrawThemeBackground) {
        t.headers = t.data->hTheme[XPTHEME_HEADER] != nullptr;
        t.rows = t.data->hTheme[XPTHEME_BUTTON] != nullptr;
    }
    return t;
}

// Fills by drawing no text with ETO_OPAQUE, which paints the rectangle in the background colour
// and needs no brush. The old background colour is put back, so a fill between two texts does not
// change the second. An empty or inverted rectangle draws nothing; callers rely on this when a
// narrow column leaves them no width.
void Fill(HDC hdc, int l, int t, int r, int b, COLORREF colour)
{
    if (r <= l || b <= t) return;
    RECT rc = {l, t, r, b};
    COLORREF old = SetBkColor(hdc, colour);
    ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
    SetBkColor(hdc, old);
}

void Fill(HDC hdc, const RECT &rc, COLORREF colour) { Fill(hdc, rc.left, rc.top, rc.right, rc.bottom, colour); }

// Top and left in one colour, bottom and right in the other, one pixel wide.
void Edge(HDC hdc, const RECT &rc, COLORREF topLeft, COLORREF bottomRight)
{
    // The order decides the corners: bottom and right are drawn last and take the bottom-left and
    // top-right pixels. With rc {0, 0, 10, 5} the top line first covers x 0 to 9, then the right
    // line repaints (9, 0).
    Fill(hdc, rc.left, rc.top, rc.right, rc.top + 1, topLeft);
    Fill(hdc, rc.left, rc.top, rc.left + 1, rc.bottom, topLeft);
    Fill(hdc, rc.left, rc.bottom - 1, rc.right, rc.bottom, bottomRight);
    Fill(hdc, rc.right - 1, rc.top, rc.right, rc.bottom, bottomRight);
}

void Frame(HDC hdc, const RECT &rc, COLORREF colour) { Edge(hdc, rc, colour, colour); }

// A header box: face colour inside a raised or sunken one-pixel border.
void Box(HDC hdc, const RECT &rc, bool sunken)
{
    Fill(hdc, rc, g_colours.face);
    // When sunken, the bottom and right edges are in the face colour and so vanish into the box;
    // only the shadow at top and left shows.
    if (sunken) Edge(hdc, rc, g_colours.shadow, g_colours.face);
    else Edge(hdc, rc, g_colours.light, g_colours.shadow);
}

// Call only when theme.headers is true, since data and its function pointer are used unchecked.
// State 3 is the pressed look and 1 the normal one; AddBox and ThemedBox use the same two numbers
// to tell cached boxes apart.
void ThemedHeader(const ThemeState &theme, HDC hdc, const RECT &rc, bool pressed)
{
    if (rc.right <= rc.left || rc.bottom <= rc.top) return;
    theme.data->pfnDrawThemeBackground(theme.data->hTheme[XPTHEME_HEADER], hdc, 1 /* header item */,
                                       pressed ? 3 : 1, &rc, nullptr);
}

// The fixed columns that really exist: with fixedColumns 3 and two columns the result is 2.
UINT FixedCount(KwSpreadInstance *sp)
{
    return sp->fixedColumns < sp->columnCount ? sp->fixedColumns : sp->columnCount;
}

// Columns scrolled out of view take no space; hidden ones (width 0) take none either.
bool ScrolledOut(KwSpreadInstance *sp, UINT c)
{
    // The scroll position is a column index, not a pixel offset. With two fixed columns and
    // position 5, columns 2, 3 and 4 are out of view, while 0, 1 and those from 5 on are laid out
    // side by side. Every loop that adds up column positions must skip by this same test, or
    // headers, cells and grid lines drift apart.
    return c >= FixedCount(sp) && c < static_cast<UINT>(sp->hscroll.position);
}

// A negative stored width counts as hidden, like 0, so sums of widths never run backwards.
int ColumnWidth(KwSpreadInstance *sp, UINT c)
{
    return sp->columns[c].sPixelWidth > 0 ? sp->columns[c].sPixelWidth : 0;
}

bool HasVLines(KwSpreadInstance *sp) { return (sp->optB & KWSPS_VLINES) != 0; }
// KWSPX_ASKROWLINES alone is enough: the rows then give up a pixel for the line even if none is
// drawn, and PaintGridLines fills that pixel with the background instead.
bool HasHLines(KwSpreadInstance *sp) { return (sp->optB & KWSPS_HLINES) || (sp->optC & KWSPX_ASKROWLINES); }

// The two corners may come in either order, as first 5 and last 2 for columns 2 to 5. The header
// marker in either place means whole rows, hence all columns; it is tested before the corners are
// sorted, since it would otherwise be taken for an ordinary index.
bool RangeCoversColumn(const KwSpreadRange *r, UINT column)
{
    if (r->uLastColumn == KWSP_HEADER || r->uFirstColumn == KWSP_HEADER) return true;
    UINT c0 = r->uFirstColumn < r->uLastColumn ? r->uFirstColumn : r->uLastColumn;
    UINT c1 = r->uFirstColumn < r->uLastColumn ? r->uLastColumn : r->uFirstColumn;
    return column >= c0 && column <= c1;
}

// The same for rows: the whole-row marker in either corner stands for whole columns, and the
// corners are sorted only after that test.
bool RangeCoversRow(const KwSpreadRange *r, UINT row)
{
    if (r->uLastRow == KWSP_WHOLEROW || r->uFirstRow == KWSP_WHOLEROW) return true;
    UINT r0 = r->uFirstRow < r->uLastRow ? r->uFirstRow : r->uLastRow;
    UINT r1 = r->uFirstRow < r->uLastRow ? r->uLastRow : r->uFirstRow;
    return row >= r0 && row <= r1;
}

// True as soon as one range touches the column, even in a single row, since the header shows that
// something in the column is selected. No ranges gives false. The cost is one pass over the ranges
// for each header drawn.
bool ColumnSelected(KwSpreadInstance *sp, UINT column)
{
    for (int i = 0; i < sp->ranges->count; ++i)
        if (RangeCoversColumn(KwSpread_RangeAt(sp, i), column)) return true;
    return false;
}

bool RowSelected(KwSpreadInstance *sp, UINT row)
{
    for (int i = 0; i < sp->ranges->count; ++i)
        if (RangeCoversRow(KwSpread_RangeAt(sp, i), row)) return true;
    return false;
}

bool WholeGridSelected(KwSpreadInstance *sp)
{
    for (int i = 0; i < sp->ranges->count; ++i) {
        const KwSpreadRange *r = KwSpread_RangeAt(sp, i);
        if (r->uLastRow == KWSP_WHOLEROW && r->uLastColumn == KWSP_HEADER) return true;
    }
    return false;
}

// The mouse holds this cell's button down with the pointer over it.
bool CellHeld(KwSpreadInstance *sp, UINT row, UINT column)
{
    // Both bits are needed: with the button still down but the pointer moved off, the cell is
    // drawn released again.
    if ((sp->mouseFlags & (KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT)) != (KWSPMS_BUTTONPRESSED | KWSPMS_BUTTONHOT))
        return false;
    // press holds x at 0 and y at 1. The point is turned back into a row and column through the
    // grid's own hit test and compared with the cell being painted.
    return KwSpread_RowFromY(sp, sp->press[1]) == row && KwSpread_ColumnFromX(sp, sp->press[0]) == column;
}

// Null or empty text gives 0 without a call, and size starts at zero, so a failed measurement
// gives 0 as well.
int TextWidth(HDC hdc, const WCHAR *text, int cch)
{
    SIZE size = {0, 0};
    if (text && cch > 0) GetTextExtentPoint32W(hdc, text, cch, &size);
    return size.cx;
}

// A nonzero result proves that cell and its text are not null; callers test only the length before
// they read pszText. Text that is empty or has no positive length counts as no text.
int CellTextLength(const KwSpreadCell *cell)
{
    if (!cell || !cell->pszText || !cell->pszText[0] || cell->cchText <= 0) return 0;
    return cell->cchText;
}

// True when the text surely fits room by the advance widths kept for the grid's font, so GDI need not
// measure it; false when it may not fit, or when the font or a character is not in the table.
bool PlainlyFits(const KwSpreadInstance *widths, const WCHAR *text, int cch, int room)
{
    // The table is usable only for the font it was read with. KwSpread_ComputeMetrics leaves
    // widthsFont null when reading the widths failed, which sends all texts to the GDI
    // measurement.
    if (!widths || !widths->widthsFont || widths->widthsFont != widths->font) return false;
    int width = widths->widthsMargin;
    // Adds up widths and gives up at the first character that passes the room, so a long text
    // costs no more than the part that fits. With a margin of 1 and three characters of 7 pixels
    // the sum is 22, which fits a room of 50. charWidths starts at character 0x20, hence the index
    // shift.
    for (int i = 0; i < cch; ++i) {
        WCHAR ch = text[i];
        if (ch < 0x20 || ch > 0xFF) return false;
        width += widths->charWidths[ch - 0x20];
        if (width > room) return false;
    }
    return true;
}

// Draws a single-line text at the alignment point x (TA_LEFT, TA_RIGHT or TA_CENTER) with its bottom at y,
// clipped and opaque inside clip; a text too wide for the space keeps its longest fitting prefix and "...".
// widths: the grid whose font the DC holds (its kept widths spare measuring), or null.
void DrawEllipsisText(HDC hdc, const WCHAR *text, int cch, const RECT &clip, int x, UINT align, int y,
                      const KwSpreadInstance *widths)
{
    SetTextAlign(hdc, align | TA_BOTTOM);
    // Even without text the clip rectangle is painted in the background colour. PaintCell counts
    // on this, as it does not fill a cell of text alone beforehand.
    if (!text || cch <= 0 || !text[0]) {
        ExtTextOutW(hdc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, L"", 0, nullptr);
        return;
    }
    // The room runs from the alignment point to the far side of the clip. In a clip from 0 to 100,
    // right-aligned text at x = 97 and left-aligned text at x = 3 both have 97 pixels.
    int room = align == TA_RIGHT ? x - clip.left : align == TA_LEFT ? clip.right - x : clip.right - clip.left;
    // The tests go from cheap to dear: the width table first, the GDI measurement only if it
    // cannot decide. Centred text is never shortened; if too wide it is cut by the clip on both
    // sides.
    if (align == TA_CENTER || PlainlyFits(widths, text, cch, room) || TextWidth(hdc, text, cch) <= room) {
        ExtTextOutW(hdc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, text, cch, nullptr);
        return;
    }
    int dots = TextWidth(hdc, L"...", 3);
    int fit = 0;
    // With a room of 60 and dots 9 wide the limit is 50, so prefix and dots take at most 59.
    int limit = room - dots - 1;  // prefix + "..." must stay below the room
    // cch - 1 leaves at least one character to the dots. A text of one character, too little room
    // or a failed call leaves fit at 0, and then the dots stand alone, cut by the clip if need be.
    if (limit > 0 && cch > 1) {
        SIZE size;
        if (!GetTextExtentExPointW(hdc, text, cch - 1, limit, &fit, nullptr, &size)) fit = 0;
    }
    std::wstring shown;
    if (fit >= 1) shown.assign(text, static_cast<size_t>(fit));
    shown += L"...";
    ExtTextOutW(hdc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
}

// Header text of up to three "\n"-separated lines, centred, the last on the box's bottom edge.
// Returns the right end of the widest line, where the sort mark goes.
int DrawHeaderText(HDC hdc, const RECT &box, const WCHAR *text, int indent, bool opaque)
{
    const WCHAR *lines[3] = {L"", L"", L""};
    int lengths[3] = {0, 0, 0};
    int n = 0;
    // Splits without copying: each line is a pointer into text and a length. "A\nB" gives two
    // lines of length 1. What follows a third line break is not drawn, and null text becomes one
    // empty line.
    if (text) {
        const WCHAR *p = text;
        while (n < 3) {
            const WCHAR *end = wcschr(p, L'\n');
            lines[n] = p;
            lengths[n] = end ? static_cast<int>(end - p) : static_cast<int>(wcslen(p));
            ++n;
            if (!end) break;
            p = end + 1;
        }
    }
    if (!n) n = 1;
    int widest = 0;
    for (int i = 0; i < n; ++i) {
        int w = TextWidth(hdc, lines[i], lengths[i]);
        if (w > widest) widest = w;
    }
    // x is the centre of the text. When text and indent both fit, it moves left by half the
    // indent, so text and sort mark are centred together. In a box from 0 to 100 with a widest
    // line of 40 and indent 13, x is 50 - 6 = 44 and the returned right end is 64.
    int x = (box.left + box.right) / 2;
    if (box.right - box.left >= indent + widest) x -= indent / 2;
    int height = box.bottom - box.top;
    int ys[3];
    int bottom = box.bottom - 1;
    // The y values are the bottoms of the lines. For a box from 0 to 30, three lines end at 10, 20
    // and 29, two at 15 and 29, and one at 29.
    if (n == 1) ys[0] = bottom;
    else if (n == 2) ys[0] = box.top + height / 2, ys[1] = bottom;
    else ys[0] = box.top + height / 3, ys[1] = box.top + 2 * height / 3, ys[2] = bottom;
    RECT clip = {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    SetTextAlign(hdc, TA_CENTER | TA_BOTTOM);
    for (int i = 0; i < n; ++i) {
        SetBkMode(hdc, opaque && i == n - 1 ? OPAQUE : TRANSPARENT);
        ExtTextOutW(hdc, x, ys[i], ETO_CLIPPED, &clip, lines[i], static_cast<UINT>(lengths[i]), nullptr);
    }
    // The other drawing code expects an opaque background, so the mode is put back before
    // returning.
    SetBkMode(hdc, OPAQUE);
    return x + widest / 2;
}

// The sort triangle: 7 wide, 6 high, pointing down for a nonzero direction.
void DrawSortMark(HDC hdc, int x, int middle, bool down)
{
    HPEN dark = KwGetUIPenWithStyle(COLOR_BTNSHADOW, 0);
    HPEN light = KwGetUIPenWithStyle(COLOR_BTNHIGHLIGHT, 0);
    // LineTo leaves out its end point. That is why the side of the downward mark aims at bottom +
    // 1 to set the tip, and the base of the upward one at x + 7 to set pixel x + 6.
    int top = middle - 3, bottom = middle + 2;
    HGDIOBJ old = SelectObject(hdc, dark);
    if (down) {
        MoveToEx(hdc, x + 6, top, nullptr);
        LineTo(hdc, x, top);
        LineTo(hdc, x + 3, bottom + 1);
        SelectObject(hdc, light);
        MoveToEx(hdc, x + 6, top, nullptr);
        LineTo(hdc, x + 3, bottom);
    } else {
        MoveToEx(hdc, x + 3, top, nullptr);
        LineTo(hdc, x, bottom);
        MoveToEx(hdc, x + 3, top, nullptr);
        LineTo(hdc, x + 6, bottom);
        SelectObject(hdc, light);
        MoveToEx(hdc, x, bottom, nullptr);
        LineTo(hdc, x + 7, bottom);
    }
    // Neither pen may stay selected in the DC, and neither is deleted here.
    SelectObject(hdc, old);
}

// The measures of a cell's image strip, a bitmap with images side by side. width and height are of
// one image; total is the width on screen, with gaps of 2 pixels between images; bitmapHeight
// tells how many state rows lie below each other.
struct StripInfo {
    int count, width, height, total, bitmapHeight;
};

// Fills s only when it returns true. GetObjectW must give back exactly a BITMAP, so a missing or
// different handle is refused. A bitmap 48 wide with cxImage 16 gives count 3 and total 3 * 16 + 2
// * 2 = 52. Without cxImage the whole bitmap is one image, and cyImage is then ignored too.
bool GetStrip(const KwSpreadCell *cell, StripInfo *s)
{
    BITMAP bm;
    if (!cell || !cell->hImages || GetObjectW(cell->hImages, sizeof bm, &bm) != sizeof bm) return false;
    s->count = cell->cxImage > 0 ? bm.bmWidth / cell->cxImage : 1;
    // A bitmap narrower than cxImage divides to 0; it still counts as one image, which keeps total
    // positive.
    if (s->count <= 0) s->count = 1;
    s->width = cell->cxImage > 0 ? cell->cxImage : bm.bmWidth;
    s->height = cell->cxImage > 0 && cell->cyImage > 0 ? cell->cyImage : bm.bmHeight;
    s->bitmapHeight = bm.bmHeight;
    s->total = s->count * s->width + (s->count - 1) * 2;
    return true;
}

// Draws the strip images whose bits (8 + k) are set in the cell's flags; returns the right end.
int DrawStrip(HDC hdc, const KwSpreadCell *cell, const RECT &box, int align, int stateRow)
{
    StripInfo s;
    if (!GetStrip(cell, &s)) return box.left;
    int boxWidth = box.right - box.left;
    // Alignment 3 centres, 0 puts the strip at the right, others at the left. total counts all
    // images, drawn or not, so image k has the same place in each row of a column. A strip too
    // wide for its box starts at the left edge, except when right-aligned, where the left part is
    // cut off.
    int x = align == 3 ? box.left + (boxWidth - s.total) / 2 : align == 0 ? box.right - s.total : box.left;
    if (s.total > boxWidth && align != 0) x = box.left;
    int y = box.top + (box.bottom - box.top - s.height) / 2;
    // A state row the bitmap does not hold falls back to the first one. With images 16 high in a
    // bitmap of 32, state 1 reads from y = 16, but state 2 would need 48 and so reads from 0.
    int sourceY = (stateRow + 1) * s.height <= s.bitmapHeight ? stateRow * s.height : 0;
    HDC mem = CreateCompatibleDC(hdc);
    // The right end is still returned when nothing could be drawn, so the text after the strip
    // keeps its place.
    if (!mem) return x + s.total;
    HGDIOBJ old = SelectObject(mem, cell->hImages);
    // The clip set on the next line would hold for the rest of the paint; SaveDC and RestoreDC
    // confine it to this strip.
    int saved = SaveDC(hdc);
    IntersectClipRect(hdc, box.left, box.top, box.right, box.bottom);
    for (int k = 0; k < s.count && k < 8; ++k)
        if (cell->wFlags & (0x100u << k))
            BitBlt(hdc, x + k * (s.width + 2), y, s.width, s.height, mem, k * s.width, sourceY, SRCCOPY);
    RestoreDC(hdc, saved);
    // The bitmap belongs to the cell and can be selected into only one DC at a time, so it is
    // released before the memory DC goes.
    SelectObject(mem, old);
    DeleteDC(mem);
    return x + s.total;
}

// A check box or radio button of the cell's kind and state.
void DrawCellButton(KwSpreadInstance *sp, HDC hdc, const RECT &rc, WORD flags, bool held, bool themed)
{
    // Bits 8 to 10 of the flags are the DFCS state bits as they stand, and the bits from 11 up are
    // the DFCS_BUTTON kind. Flags 0x2400 give kind 4, a radio button, and state 0x404, the same
    // one checked. DrawStrip reads this same high byte as its image mask, so a cell can be drawn
    // as a button or as a strip, not both.
    UINT kind = flags >> 11;
    UINT state = kind | (flags & (DFCS_INACTIVE | DFCS_PUSHED | DFCS_CHECKED));
    // Shows what a release would bring: a held check box appears toggled, a held radio button
    // appears set. Only the picture changes; the cell's flags stay as they are.
    if (held) {
        state |= DFCS_PUSHED;
        if (kind == DFCS_BUTTONCHECK || kind == DFCS_BUTTON3STATE) state ^= DFCS_CHECKED;
        else if (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) state |= DFCS_CHECKED;
    }
    Fill(hdc, rc, GetSysColor(COLOR_WINDOW));
    RECT box = rc;
    // Push buttons take the classic drawing even when a theme is open.
    if (themed && (kind & DFCS_BUTTONPUSH) == 0) XPTheme_DrawFrameControl(hdc, &box, state);
    else DrawFrameControl(hdc, &box, DFC_BUTTON, state);
    (void)sp;
}

// ---- embedded controls
BYTE *RowInstance(KwSpreadInstance *sp, UINT row, UINT column, DWORD kind)
{
    if (!sp->runtime || column >= sp->columnCount || row >= sp->rowCount) return nullptr;
    // Each array holds the rows of its own build: a paint while a refresh has taken the new row count
    // but not yet rebuilt must not reach past it.
    KwSpreadColumnRuntime &rt = sp->runtime[column];
    // The pointer leads into the column's own array, at row times the stride of the kind. Kind 3
    // has no instance per row and ends in the default, as does a column without a control. The
    // cast to size_t keeps the product from wrapping at 32 bits on 64-bit builds.
    switch (kind) {
    case 1: return rt.faders && row < rt.faderCount ? rt.faders + static_cast<size_t>(row) * KWSP_FADER_STRIDE : nullptr;
    case 2:
        return rt.spinners && row < rt.spinnerCount ? rt.spinners + static_cast<size_t>(row) * KWSP_SPINNER_STRIDE
                                                    : nullptr;
    case 4:
        return rt.trackbars && row < rt.trackbarCount ? rt.trackbars + static_cast<size_t>(row) * KWSP_TRACKBAR_STRIDE
                                                      : nullptr;
    default: return nullptr;
    }
}

// Places a row's embedded control, gives it the cell's value and draws it.
void DrawEmbedded(DWORD kind, BYTE *inst, const RECT &rc, int value, BOOL redraw, HDC hdc)
{
    // kind must be the one inst was fetched with, since the cast depends on it. Position and value
    // are set before the draw because the control paints itself from them.
    switch (kind) {
    case 1: {
        FaderInst *f = reinterpret_cast<FaderInst *>(inst);
        FaderInst_Move(f, &rc);
        FaderInst_Message(f, KWCTL_SETPOS, redraw, value);
        FaderInst_Draw(f, hdc);
        break;
    }
    case 2: {
        SpinnerInst *s = reinterpret_cast<SpinnerInst *>(inst);
        SpinnerInst_Move(s, &rc);
        SpinnerInst_Message(s, KWCTL_SETPOS, redraw, value);
        SpinnerInst_Draw(s, hdc);
        break;
    }
    case 4: {
        TrackbarInst *t = reinterpret_cast<TrackbarInst *>(inst);
        TrackbarInst_Move(t, &rc);
        TrackbarInst_Message(t, KWCTL_SETPOS, redraw, value);
        TrackbarInst_Draw(t, hdc);
        break;
    }
    default:
        break;
    }
}

// What PaintRow and PaintCell need for one row. KwSpread_OnPaint fills the shared part once and
// changes only row, top and bottom from row to row. bottom leaves out the pixel of the horizontal
// grid line, if there is one.
struct RowContext {
    KwSpreadInstance *sp;
    HDC hdc;
    UINT row;
    int top, bottom;  // bottom exclusive
    bool themed;      // the "Button" theme draws check boxes
    bool focus;
    COLORREF text, back, selText, selBack;
    int baselineOffset;
};

// Image-list button face at the cell's left and its text.
void PaintImageButtonCell(const RowContext &r, UINT column, const KwSpreadCell *cell, const RECT &rc, int align,
                          int indent, bool held, const KwSpreadInstance *widths)
{
    HDC hdc = r.hdc;
    // In a column of this kind hImages is an image list, whereas GetStrip takes the same field for
    // a bitmap; the column's flags decide which reading holds.
    HIMAGELIST list = cell ? static_cast<HIMAGELIST>(cell->hImages) : nullptr;
    int cx = 0, cy = 0;
    if (list) ImageList_GetIconSize(list, &cx, &cy);
    bool checked = cell && (cell->wFlags & KWSPC_BUTTON) && (cell->wFlags & DFCS_CHECKED);
    // The face is the image width plus 4, starting one pixel inside the cell: an image 16 wide
    // gives a face from 1 to 21. Without a list cx is 0 and the text merely starts 5 pixels in. A
    // narrow column cuts the face at the cell's right edge.
    RECT face = {rc.left + 1, rc.top + 1, rc.left + 1 + cx + 4, rc.bottom - 1};
    if (face.right > rc.right) face.right = rc.right;
    if (list) {
        // iValue packs two image indexes: the low word for the normal look, the high word for
        // checked or held. 0x00030002 shows image 2 normally and image 3 when pressed.
        int index = (checked || held) ? HIWORD(cell->iValue) : LOWORD(cell->iValue);
        Fill(hdc, face, g_colours.face);
        if (checked && (cell->wFlags >> 11) == 0 && !held) {
            COLORREF oldText = SetTextColor(hdc, g_colours.light);
            COLORREF oldBack = SetBkColor(hdc, g_colours.face);
            RECT inner = {face.left + 2, face.top + 2, face.right - 2, face.bottom - 2};
            FillRect(hdc, &inner, KwGetUIBrush(10001));
            // Put back because the cell's text is drawn in these colours further down.
            SetTextColor(hdc, oldText);
            SetBkColor(hdc, oldBack);
            RECT ring = {inner.left, inner.top, inner.right, inner.bottom};
            Frame(hdc, ring, g_colours.face);
        }
        // One pixel right and down makes the image sink together with its edge.
        int offset = held || checked ? 1 : 0;
        int x = face.left + 2 + offset;
        int y = face.top + (face.bottom - face.top - cy) / 2 + offset;
        ImageList_Draw(list, index, hdc, x, y, ILD_NORMAL);
        RECT edge = face;
        DrawEdge(hdc, &edge, held || checked ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
    int length = CellTextLength(cell);
    int baseline = rc.bottom - (indent + r.baselineOffset);
    // The text is opaque, so its clip starts at the right end of the face; otherwise it would wipe
    // out the image.
    RECT clip = {face.right, rc.top, rc.right, rc.bottom};
    if (clip.left > clip.right) clip.left = clip.right;
    if (align == 0 || align == 2)
        DrawEllipsisText(hdc, length ? cell->pszText : nullptr, length, clip, rc.right - indent - 2, TA_RIGHT, baseline,
                         widths);
    else
        DrawEllipsisText(hdc, length ? cell->pszText : nullptr, length, clip, face.right + indent + 2, TA_LEFT, baseline,
                         widths);
    (void)column;
}

// Fetches the cell's record, settles colours, font and alignment, then draws either the column's
// control or the plain content, and last the frame of the current cell and the insertion lines,
// which must lie on top. rc excludes the vertical grid line. The text and background colours of
// the DC are left changed; PaintRow sets them again after the row.
void PaintCell(const RowContext &r, UINT column, RECT rc, bool isLast)
{
    KwSpreadInstance *sp = r.sp;
    HDC hdc = r.hdc;
    const KwSpreadColumn &col = sp->columns[column];
    bool single = (sp->optA & KWSPA_SINGLECELL) != 0;
    // A whole row made current (column 0xFFFF) counts as current in every cell of the single-cell look.
    bool current = r.focus && r.row == sp->currentRow &&
                   (column == sp->currentColumn || (single && sp->currentColumn == KWSP_HEADER));
    bool selected;
    // In the single-cell look only the current cell can show a selection. Otherwise the current
    // cell is marked by its frame and shown unselected, unless KWSPX_ALTMOUSE asks for both.
    if (single) selected = current && KwSpread_FindRange(sp, r.row, column);
    else selected = (!current || (sp->optC & KWSPX_ALTMOUSE)) && KwSpread_FindRange(sp, r.row, column);
    // 0 only in the framed current cell, whose text therefore stands one pixel nearer to the side
    // and bottom edges than that of its neighbours.
    int indent = current && !single ? 0 : 1;
    (void)isLast;

    // The result may be null, so each use tests it. The record is read again at the end for the
    // insertion lines and must stay valid while the cell's control is drawn.
    KwSpreadCell *cell = sp->table.pfnGetCellText(&sp->table, r.row, column, KWSPQ_DISPLAY);
    // Values as used below: 1 is left, 3 is centred, 0 and 2 are right. A cell with KWSPC_ALIGN
    // overrides its column.
    int align = col.wFlags & KWSPCOL_ALIGNMASK;
    if (cell && (cell->wFlags & KWSPC_ALIGN)) align = cell->bAlign & KWSPCOL_ALIGNMASK;
    // A text colour of the cell's own wins even when the cell is selected; the background then
    // still shows the selection.
    COLORREF text = cell && (cell->wFlags & KWSPC_TEXTCOLOR) ? cell->crText : selected ? r.selText : r.text;
    COLORREF back = selected ? r.selBack : r.back;
    SetTextColor(hdc, text);
    SetBkColor(hdc, back);
    HGDIOBJ oldFont = nullptr;
    if (cell && (cell->wFlags & KWSPC_FONT) && cell->hFont) oldFont = SelectObject(hdc, cell->hFont);
    // The grid's kept widths spare measuring texts in its own font only.
    const KwSpreadInstance *widths = oldFont ? nullptr : sp;

    int length = CellTextLength(cell);
    const WCHAR *pszText = length ? cell->pszText : nullptr;
    int baseline = rc.bottom - (indent + r.baselineOffset);
    bool held = CellHeld(sp, r.row, column);
    DWORD kind = col.pControl ? col.pControl->dwKind : 0;
    // For faders and track bars this is the width kept for the text, the control taking the rest
    // of the cell; for a spinner it is the width of the spinner itself.
    int reserved = sp->runtime ? sp->runtime[column].controlWidth : 0;
    int value = cell ? cell->iValue : 0;
    // Null when the row has no instance yet. The cell then falls through to the plain drawing and
    // shows its text alone.
    BYTE *inst = RowInstance(sp, r.row, column, kind);
    bool plain = true;
    bool buttonCell = cell && (cell->wFlags & KWSPC_BUTTON);
    // A cell of text alone is filled by its opaque text; controls, images and buttons need the fill under them.
    bool controlDrawn = ((kind == 1 || kind == 4) && inst) || (kind == 2 && inst && current) || kind == 3;
    bool textOnly = !controlDrawn && !(col.wFlags & (KWSPCOL_IMAGE | KWSPCOL_IMAGESTRIP)) &&
                    !(align == 1 && (col.wFlags & KWSPCOL_CHECKBOX) && buttonCell);
    if (!textOnly) Fill(hdc, rc, back);

    if ((kind == 1 || kind == 4) && inst) {
        plain = false;
        RECT textBox = rc, control = rc;
        // With a cell from 0 to 200, indent 1 and 40 reserved, left alignment gives text 0 to 41
        // and control 41 to 200; other alignments give control 0 to 159 and text 159 to 200. The
        // text is right-aligned in its box in both cases.
        if (align == 1) {
            textBox.right = rc.left + indent + reserved;
            control.left = textBox.right;
        } else {
            textBox.left = rc.right - reserved - indent;
            control.right = textBox.left;
        }
        // In a column narrower than the reserved width the text box would leave the cell and paint
        // over its neighbour. The control's rectangle then becomes empty and it is not drawn.
        if (textBox.right > rc.right) textBox.right = rc.right;
        if (textBox.left < rc.left) textBox.left = rc.left;
        DrawEllipsisText(hdc, pszText, length, textBox, textBox.right - indent - (align == 1 ? 0 : 2), TA_RIGHT,
                         baseline, widths);
        InflateRect(&control, -1, -1);
        if (control.right > control.left && control.bottom > control.top)
            DrawEmbedded(kind, inst, control, value, FALSE, hdc);
    } else if (kind == 2 && inst && current) {
        plain = false;
        // The spinner reaches one pixel above and below the cell, over the grid lines. It is drawn
        // only in the current cell; the other rows of the column show plain text.
        RECT spin = {rc.right - reserved, rc.top - 1, rc.right, rc.bottom + 1};
        if (spin.left < rc.left) spin.left = rc.left;
        RECT textBox = {rc.left, rc.top, spin.left, rc.bottom};
        if (align != 0) DrawEllipsisText(hdc, pszText, length, textBox, rc.left + indent + 2, TA_LEFT, baseline, widths);
        else DrawEllipsisText(hdc, pszText, length, textBox, spin.left - indent - 2, TA_RIGHT, baseline, widths);
        // Redrawing inside the paint would only invalidate the cell again: it is drawn right here.
        DrawEmbedded(kind, inst, spin, value, FALSE, hdc);
    } else if (kind == 3) {
        plain = false;
        // The words of this control as used here: 0 holds flags, 1 the image list, 2 the button
        // width and 4 the image index.
        const LONG_PTR *w = col.pControl->lParam;
        int buttonWidth = static_cast<int>(w[2]);
        RECT button = {rc.right - buttonWidth, rc.top, rc.right, rc.bottom};
        if (button.left < rc.left) button.left = rc.left;
        // Flag 4 shows the text in all rows. Flag 2 shows it too, but together with flag 1 not in
        // the current cell: flags 3 give text in each row except the current one.
        bool showText = (w[0] & 0x4) || ((w[0] & 0x2) && (!current || !(w[0] & 0x1)));
        if (showText) {
            RECT textBox = {rc.left, rc.top, button.left, rc.bottom};
            DrawEllipsisText(hdc, pszText, length, textBox, rc.left + indent + 4, TA_LEFT, baseline, widths);
        }
        bool sunken = held;
        // held covers the whole cell. Without the button theme and with flag 2, the button goes
        // down only if the press was on the button itself and not on the text beside it.
        if (sunken && !r.themed && (w[0] & 0x2)) {
            POINT p = {sp->press[0], sp->press[1]};
            sunken = PtInRect(&button, p) != 0;
        }
        if (buttonWidth > 0) {
            Fill(hdc, button, g_colours.face);
            HIMAGELIST list = reinterpret_cast<HIMAGELIST>(w[1]);
            if (list) {
                int cx = 0, cy = 0;
                ImageList_GetIconSize(list, &cx, &cy);
                int off = sunken ? 1 : 0;
                ImageList_Draw(list, static_cast<int>(w[4]), hdc, button.left + (buttonWidth - cx) / 2 + off,
                               button.top + (button.bottom - button.top - cy) / 2 + off, ILD_NORMAL);
            }
            DrawEdge(hdc, &button, sunken ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        }
    }

    if (plain) {
        int height = rc.bottom - rc.top;
        if (col.wFlags & KWSPCOL_IMAGE) {
            PaintImageButtonCell(r, column, cell, rc, align, indent, held, widths);
        } else if (col.wFlags & KWSPCOL_IMAGESTRIP) {
            if ((col.wFlags & KWSPCOL_CHECKBOX) && buttonCell) {
                // The box is twice as wide as high and centred: a cell from 0 to 100 and 16 high
                // gets it from 34 to 66.
                int width = 2 * height;
                RECT box = {rc.left + (rc.right - rc.left - width) / 2, rc.top, 0, rc.bottom};
                box.right = box.left + width;
                DrawCellButton(sp, hdc, box, cell->wFlags, held, r.themed);
            } else {
                // State rows of the strip: 0 unselected, 1 selected with the focus, 2 selected
                // without it. DrawStrip goes back to row 0 when the bitmap has fewer.
                int stateRow = selected ? (r.focus ? 1 : 2) : 0;
                int end = DrawStrip(hdc, cell, rc, align, stateRow);
                // Only left-aligned cells show text beside the images; it starts where the strip
                // ends.
                if (align == 1 && length) {
                    RECT textBox = {end, rc.top, rc.right, rc.bottom};
                    if (textBox.left < rc.right)
                        DrawEllipsisText(hdc, pszText, length, textBox, end + 2, TA_LEFT, baseline, widths);
                }
            }
        } else if (align == 3) {
            DrawEllipsisText(hdc, pszText, length, rc, (rc.left + rc.right) / 2, TA_CENTER, baseline, widths);
        } else if (align == 1) {
            int x = rc.left + indent + 2;
            RECT textBox = rc;
            if ((col.wFlags & KWSPCOL_CHECKBOX) && buttonCell) {
                UINT bkind = cell->wFlags >> 11;
                // With the cell at 0, indent 1 and height 16 the box runs from 9 to 25 and the
                // text starts at 3 + 32 = 35. KwSpread_UpdateTooltip adds twice the row height for
                // the same reason and has to change along with this.
                RECT box = {rc.left + indent + height / 2, rc.top, 0, rc.bottom};
                box.right = box.left + height;
                if (bkind == 0 || bkind == 1) InflateRect(&box, 0, -1);
                DrawCellButton(sp, hdc, box, cell->wFlags, held, r.themed);
                x += 2 * height;
                // The text is opaque: it starts after the box, not over it.
                textBox.left = box.right < rc.right ? box.right : rc.right;
            }
            DrawEllipsisText(hdc, pszText, length, textBox, x, TA_LEFT, baseline, widths);
        } else {
            DrawEllipsisText(hdc, pszText, length, rc, rc.right - indent - 2, TA_RIGHT, baseline, widths);
        }
    }

    // The next cell relies on the grid's font being selected, both for its look and for the kept
    // widths.
    if (oldFont) SelectObject(hdc, oldFont);
    if (current) {
        if (single) {
            RECT focusRc = rc;
            // DrawFocusRect draws by inverting and depends on the DC's colours; black on white
            // gives the same dotted line whatever the cell's own colours were.
            SetTextColor(hdc, 0);
            SetBkColor(hdc, 0xFFFFFF);
            DrawFocusRect(hdc, &focusRc);
        } else {
            Frame(hdc, rc, g_colours.frame);
            // The second frame lies on the grid lines around the cell and makes the border two
            // pixels thick. Cells to the right do not cover it, as their rectangles start after
            // the line.
            if (HasVLines(sp)) {
                RECT outer = rc;
                InflateRect(&outer, 1, 1);
                Frame(hdc, outer, g_colours.frame);
            }
        }
    }

    // Insertion lines of a drag or of the owner's flags.
    bool tracked = (sp->mouseFlags & KWSPMS_TRACKEDDRAG) != 0;
    // dropTarget is the row before which the drop goes in; the value rowCount means after the last
    // row. With ten rows, target 3 draws at the top of row 3 and target 10 at the bottom of row 9.
    // A cell that would get both lines shows the top one only.
    bool topLine = (cell && (cell->wFlags & KWSPC_TOPLINE)) ||
                   (tracked && static_cast<UINT>(sp->dropTarget) == r.row);
    bool bottomLine = !topLine && ((cell && (cell->wFlags & KWSPC_BOTTOMLINE)) ||
                                   (tracked && static_cast<UINT>(sp->dropTarget) == sp->rowCount &&
                                    r.row + 1 == sp->rowCount));
    if (topLine) Fill(hdc, rc.left, rc.top, rc.right, rc.top + 2, g_colours.buttonText);
    if (bottomLine) Fill(hdc, rc.left, rc.bottom - 2, rc.right, rc.bottom, g_colours.buttonText);
}

// Cells of one row from the row header to the right edge; the columns' rectangles share their grid lines.
void PaintRow(RowContext &r, const RECT &update, int right, bool existing)
{
    KwSpreadInstance *sp = r.sp;
    HDC hdc = r.hdc;
    bool narrow = HasVLines(sp);
    // dx is the pixel left of the first cell. It is 0 only with themed rows and no vertical lines,
    // where cells join the row header directly.
    int dx = r.themed && !narrow ? 0 : 1;
    if (!r.themed) dx = 1;
    if (sp->rowHeaderWidth <= 0 && dx > 0)
        Fill(hdc, 0, r.top, 1, r.bottom + (narrow ? 1 : 0), g_colours.frame);
    int x0 = sp->rowHeaderWidth;
    int lastRight = x0 + dx;
    UINT last = sp->columnCount;
    // Finds the last column in view, which is the one cut short at the window's right edge. If
    // none is in view, last stays at columnCount and matches no column.
    for (UINT c = 0; c < sp->columnCount; ++c)
        if (!ScrolledOut(sp, c) && ColumnWidth(sp, c)) last = c;
    for (UINT c = 0; c < sp->columnCount; ++c) {
        if (ScrolledOut(sp, c)) continue;
        int w = ColumnWidth(sp, c);
        if (!w) continue;
        // With a row header of 30 and a column of 50 the cell runs from 31 to 80 when there are
        // lines, leaving x = 80 to the line, and from 31 to 81 when there are none. The next cell
        // starts at 81 in both cases.
        RECT rc = {x0 + dx, r.top, x0 + w + dx, r.bottom};
        if (narrow) rc.right = x0 + w;
        if (c == last && rc.right > right) rc.right = right - 1;
        x0 += w;
        // Nothing further right needs painting. lastRight goes to the edge of the update, so the
        // fill after the loop does not touch columns that were left out.
        if (rc.left >= update.right) {
            lastRight = update.right;
            break;
        }
        // Set before the test that skips cells left of the update, so the space after the last
        // column starts at the right place even when no cell was drawn.
        lastRight = narrow ? x0 + 1 : rc.right;
        if (rc.right <= update.left || rc.right <= rc.left) continue;
        if (existing) {
            PaintCell(r, c, rc, c == last);
        } else {
            // Rows past the last have no cells to ask the owner for, but the selection and the
            // frame of the current cell still show there.
            bool current = r.focus && r.row == sp->currentRow && c == sp->currentColumn;
            Fill(hdc, rc, KwSpread_FindRange(sp, r.row, c) ? r.selBack : r.back);
            if (current) {
                Frame(hdc, rc, g_colours.frame);
                if (narrow) {
                    RECT outer = rc;
                    InflateRect(&outer, 1, 1);
                    Frame(hdc, outer, g_colours.frame);
                }
            }
        }
    }
    if (lastRight < right) Fill(hdc, lastRight, r.top, right, r.bottom, r.back);
    SetTextColor(hdc, r.text);
    SetBkColor(hdc, r.back);
}

// ---- caches of the header painting

// A memory DC like the window's holding a new bitmap of w x h; the old bitmap and what it held go.
bool MakeMemory(HDC like, HDC *dc, int *width, int *height, int w, int h)
{
    // The bitmap must be made from the window's DC: one made to match a new memory DC would be
    // monochrome. It is created before anything else changes, so a failure leaves the old buffer
    // and its sizes intact. A width of 0 marks a DC that still holds its stock bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(like, w, h);
    if (!bitmap) return false;
    if (!*dc) {
        *dc = CreateCompatibleDC(like);
        if (!*dc) {
            DeleteObject(bitmap);
            return false;
        }
        *width = *height = 0;
    }
    HGDIOBJ old = SelectObject(*dc, bitmap);
    // A new memory DC holds a stock one-pixel bitmap, which is not ours to delete.
    if (old && *width > 0) DeleteObject(old);
    *width = w;
    *height = h;
    return true;
}

// The bitmap is asked for while the DC exists and deleted after it, since a bitmap cannot be
// deleted while selected. Everything is reset at the end, so a second call does nothing.
void FreeMemory(HDC *dc, int *width, int *height)
{
    if (*dc) {
        HGDIOBJ bitmap = GetCurrentObject(*dc, OBJ_BITMAP);
        DeleteDC(*dc);
        if (bitmap && *width > 0) DeleteObject(bitmap);
    }
    *dc = nullptr;
    *width = *height = 0;
}

// Only forgets the boxes; the memory DC and its bitmap stay and are drawn over from the left.
void DropBoxes(KwSpreadInstance *sp)
{
    sp->boxCount = 0;
    sp->boxesUsed = 0;
}

// A key from StripKey is never empty, so a stored length of 0 matches none and forces the next
// paint to draw the strip again.
void DropStrip(KwSpreadInstance *sp)
{
    sp->stripKeyLength = 0;
    sp->stripLayoutLength = 0;
}

// Draws a new box into the cache, after the ones there; null when the cache has no room for it.
const KwSpreadBox *AddBox(KwSpreadInstance *sp, const ThemeState &theme, HDC like, int w, int h, int state)
{
    const int kMostWidth = 8192;  // a full cache starts again rather than growing without end
    // Boxes stand side by side and boxesUsed is the next free x. With 8000 used, a box of 300
    // would end at 8300, so the cache starts again at 0. This test also keeps boxCount inside the
    // array.
    if (sp->boxCount >= KWSP_BOX_CACHE || sp->boxesUsed + w > kMostWidth) DropBoxes(sp);
    if (sp->boxesUsed + w > sp->boxesWidth || h > sp->boxesHeight) {
        // Doubles the width to avoid frequent new bitmaps: 512 wide with 500 used and a box of 100
        // gives 1024. The limit gives way only to a single box wider than it. The height never
        // shrinks.
        int nw = 2 * sp->boxesWidth > 512 ? 2 * sp->boxesWidth : 512;
        if (nw < sp->boxesUsed + w) nw = sp->boxesUsed + w;
        if (nw > kMostWidth && w <= kMostWidth) nw = kMostWidth;
        int nh = h > sp->boxesHeight ? h : sp->boxesHeight;
        // The boxes drawn so far go with the old bitmap.
        DropBoxes(sp);
        if (nw < w) nw = w;
        if (!MakeMemory(like, &sp->hdcBoxes, &sp->boxesWidth, &sp->boxesHeight, nw, nh)) return nullptr;
    }
    // The entry is counted only after the box is drawn. A later call may drop all boxes and reuse
    // this entry, so the returned pointer is for immediate use.
    KwSpreadBox &box = sp->boxes[sp->boxCount];
    box = {w, h, state, sp->boxesUsed};
    RECT rc = {box.x, 0, box.x + w, h};
    // The face colour goes under the theme's drawing, so pixels the theme leaves alone do not show
    // an older box of the same bitmap.
    Fill(sp->hdcBoxes, rc, g_colours.face);
    ThemedHeader(theme, sp->hdcBoxes, rc, state == 3);
    sp->boxesUsed += w;
    ++sp->boxCount;
    return &box;
}

// A themed header box over the face colour: drawn once per size and state, then copied, since a
// theme draws a box many times slower than a copy; like is the window's DC, for the cache's bitmap.
void ThemedBox(KwSpreadInstance *sp, const ThemeState &theme, HDC hdc, HDC like, const RECT &rc, bool pressed)
{
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return;
    int state = pressed ? 3 : 1;
    const KwSpreadBox *box = nullptr;
    for (int i = 0; i < sp->boxCount && !box; ++i)
        if (sp->boxes[i].width == w && sp->boxes[i].height == h && sp->boxes[i].state == state) box = &sp->boxes[i];
    // When the cache cannot take the box, it is drawn straight to the target: slower, with the
    // same result.
    if (!box) box = AddBox(sp, theme, like, w, h, state);
    if (box) {
        BitBlt(hdc, rc.left, rc.top, w, h, sp->hdcBoxes, box->x, 0, SRCCOPY);
    } else {
        Fill(hdc, rc, g_colours.face);
        ThemedHeader(theme, hdc, rc, pressed);
    }
}

// Boxes drawn with another record or another "Header" theme are of no use.
void CheckBoxesTheme(KwSpreadInstance *sp, const ThemeState &theme)
{
    // Must run before the first ThemedBox of a paint. Without the header theme the boxes are not
    // used, so they may stay.
    if (!theme.headers) return;
    HTHEME handle = theme.data->hTheme[XPTHEME_HEADER];
    if (sp->boxesTheme == theme.data && sp->boxesHandle == handle) return;
    DropBoxes(sp);
    sp->boxesTheme = theme.data;
    sp->boxesHandle = handle;
}

// ---- headers (drawn into the off-screen buffers, then copied)

// Everything the column header strip shows, as words: its layout (sizes and widths) first, then
// its state (look, selection, sort mark, texts). layout receives the length of the first part.
void StripKey(KwSpreadInstance *sp, bool disabled, const ThemeState &theme, int right, std::vector<DWORD> &key,
              size_t *layout)
{
    key.clear();
    key.push_back(static_cast<DWORD>(sp->columnHeaderHeight));
    key.push_back(static_cast<DWORD>(sp->offWidth));
    key.push_back(static_cast<DWORD>(right));
    key.push_back(static_cast<DWORD>(sp->rowHeaderWidth));
    key.push_back(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(sp->font)));
    int x0 = sp->rowHeaderWidth;
    // The index goes in beside the width, since scrolling can bring in another column of equal
    // width. The columns are taken as DrawColumnStrip lays them out, up to the right edge, so
    // changes in columns out of view do not cause a redraw.
    for (UINT c = 0; c < sp->columnCount && x0 < right; ++c) {
        int w = ScrolledOut(sp, c) ? 0 : ColumnWidth(sp, c);
        if (!w) continue;
        key.push_back(c);
        key.push_back(static_cast<DWORD>(w));
        x0 += w;
    }
    *layout = key.size();
    // Headers go down only in the multiple-selection styles. In the others the selection is left
    // out of the key, and moving it does not redraw the strip.
    bool pressable = (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) != 0;
    key.push_back(theme.headers ? 1u : 0u);
    key.push_back(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(theme.headers ? theme.data : nullptr)));
    key.push_back(static_cast<DWORD>(
        reinterpret_cast<UINT_PTR>(theme.headers ? theme.data->hTheme[XPTHEME_HEADER] : nullptr)));
    key.push_back(disabled ? 1u : 0u);
    key.push_back(pressable && WholeGridSelected(sp) ? 1u : 0u);
    key.push_back(GetSysColor(COLOR_GRAYTEXT));
    key.push_back(g_colours.face);
    key.push_back(g_colours.light);
    key.push_back(g_colours.shadow);
    key.push_back(g_colours.frame);
    key.push_back(g_colours.buttonText);
    key.push_back(sp->sortColumn);
    key.push_back(sp->sortDirection != 0 ? 1u : 0u);
    x0 = sp->rowHeaderWidth;
    for (UINT c = 0; c < sp->columnCount && x0 < right; ++c) {
        int w = ScrolledOut(sp, c) ? 0 : ColumnWidth(sp, c);
        if (!w) continue;
        key.push_back(sp->columns[c].wFlags & KWSPCOL_GRAYHEADER);
        key.push_back(pressable && ColumnSelected(sp, c) ? 1u : 0u);
        if (sp->headers)
            for (const WCHAR *p = sp->headers + sp->columns[c].wHeaderOffset; *p; ++p) key.push_back(*p);
        // Ends the text, so the same letters divided differently between two columns give a
        // different key.
        key.push_back(0);
        x0 += w;
    }
}

// The whole strip up to right into m: a frame line and box per column, the corner, the space after.
void DrawColumnStrip(KwSpreadInstance *sp, HDC m, HDC like, int right, bool disabled, const ThemeState &theme)
{
    int height = sp->columnHeaderHeight;
    bool themed = theme.headers;
    bool pressable = (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) != 0;
    // One line higher than the header: row 0 is the upper frame line, which PaintColumnHeaders
    // leaves out when it copies from row 1.
    RECT strip = {0, 0, sp->offWidth, height + 1};
    Fill(m, strip, g_colours.face);
    if (!themed) Frame(m, strip, g_colours.frame);
    SetBkColor(m, g_colours.face);
    COLORREF normalText = disabled ? GetSysColor(COLOR_GRAYTEXT) : g_colours.buttonText;
    SetTextColor(m, normalText);
    int boxBottom = height;

    int rhw = sp->rowHeaderWidth;
    if (rhw > 0) {
        bool sunken = pressable && WholeGridSelected(sp);
        if (themed) {
            RECT corner = {0, 1, rhw, boxBottom};
            ThemedBox(sp, theme, m, like, corner, sunken);
        } else {
            RECT corner = {1, 1, rhw, boxBottom};
            Box(m, corner, sunken);
        }
    }
    int x0 = rhw;
    for (UINT c = 0; c < sp->columnCount; ++c) {
        if (ScrolledOut(sp, c)) continue;
        int w = ColumnWidth(sp, c);
        if (!w) continue;
        if (x0 >= right) break;
        bool sunken = pressable && ColumnSelected(sp, c);
        RECT box;
        if (themed) {
            box = {x0, 1, x0 + w, boxBottom};
            ThemedBox(sp, theme, m, like, box, sunken);
        } else {
            Fill(m, x0, 0, x0 + 1, height + 1, g_colours.frame);
            // A sunken box is one pixel taller and covers the lower frame line, so the pressed
            // header appears joined to the cells below.
            box = {x0 + 1, 1, x0 + w, boxBottom + (sunken ? 1 : 0)};
            Box(m, box, sunken);
        }
        // Set for each column, or the grey of one header would carry over to the next.
        SetTextColor(m, (sp->columns[c].wFlags & KWSPCOL_GRAYHEADER) ? GetSysColor(COLOR_GRAYTEXT) : normalText);
        bool sortColumn = c == sp->sortColumn;
        const WCHAR *text = sp->headers ? sp->headers + sp->columns[c].wHeaderOffset : L"";
        RECT textBox = box;
        if (sunken && !themed) OffsetRect(&textBox, 0, 1);
        int end = DrawHeaderText(m, textBox, text, sortColumn ? 13 : 0, !themed);
        // The mark needs a gap of 4 and 7 pixels of its own, which leaves one before the edge.
        // With the text ending at 85 in a box up to 100 it covers 89 to 95; with less than 12
        // pixels, or in a low box, it is left out.
        if (sortColumn && box.right - end >= 12 && box.bottom - box.top > 10)
            DrawSortMark(m, end + 4, (box.top + box.bottom) / 2, sp->sortDirection != 0);
        x0 += w;
    }
    if (x0 < right) {
        if (themed) {
            RECT rest = {x0, 1, right, boxBottom};
            ThemedBox(sp, theme, m, like, rest, false);
        } else {
            Fill(m, x0, 0, x0 + 1, height + 1, g_colours.frame);
            RECT rest = {x0 + 1, 1, right, boxBottom};
            Box(m, rest, false);
        }
    }
}

// The column headers: the strip is kept in a buffer of its own and drawn again only when something
// it shows has changed; each paint copies the part the update needs.
void PaintColumnHeaders(KwSpreadInstance *sp, HDC hdc, const RECT &update, const RECT &client, bool disabled,
                        const ThemeState &theme)
{
    int height = sp->columnHeaderHeight;
    int right = client.right;
    std::vector<DWORD> key;
    size_t layout = 0;
    StripKey(sp, disabled, theme, right, key, &layout);
    // The lengths are compared before the contents, so memcmp never reads past the stored key. The
    // buffer's size is checked as well, since the key alone does not tell whether the bitmap
    // exists in that size.
    bool kept = sp->hdcStrip && sp->stripKey && sp->stripKeyLength == static_cast<int>(key.size()) &&
                sp->stripWidth == sp->offWidth && sp->stripHeight >= height + 1 &&
                !memcmp(sp->stripKey, key.data(), key.size() * sizeof(DWORD));
    HDC m = sp->hdcStrip;
    if (!kept) {
        // Other widths mean other box sizes, so the old boxes would only fill the cache. A change
        // of selection or text alone keeps them, and the redraw is then mostly copying.
        if (sp->stripLayoutLength != static_cast<int>(layout) ||
            (sp->stripKey && memcmp(sp->stripKey, key.data(), layout * sizeof(DWORD))))
            DropBoxes(sp);
        // The key is invalid from here until the strip is complete and its new key is stored; if a
        // step between fails, the next paint draws again.
        DropStrip(sp);
        if ((sp->stripWidth != sp->offWidth || sp->stripHeight < height + 1) &&
            !MakeMemory(hdc, &sp->hdcStrip, &sp->stripWidth, &sp->stripHeight, sp->offWidth, height + 1))
            FreeMemory(&sp->hdcStrip, &sp->stripWidth, &sp->stripHeight);
        // Without a buffer of its own the strip is drawn into the shared off-screen one. No key is
        // stored then, because PaintRowHeaders writes over it in the same paint.
        m = sp->hdcStrip ? sp->hdcStrip : sp->hdcOff;
        SelectObject(m, sp->font);
        DrawColumnStrip(sp, m, hdc, right, disabled, theme);
        if (sp->hdcStrip) {
            if (static_cast<int>(key.size()) > sp->stripKeyCapacity) {
                // If realloc fails, the old block stays in place and the key remains unset. The
                // strip just drawn is still shown, only not reused.
                DWORD *grown = static_cast<DWORD *>(realloc(sp->stripKey, key.size() * sizeof(DWORD)));
                if (grown) {
                    sp->stripKey = grown;
                    sp->stripKeyCapacity = static_cast<int>(key.size());
                }
            }
            if (sp->stripKey && sp->stripKeyCapacity >= static_cast<int>(key.size())) {
                memcpy(sp->stripKey, key.data(), key.size() * sizeof(DWORD));
                sp->stripKeyLength = static_cast<int>(key.size());
                sp->stripLayoutLength = static_cast<int>(layout);
            }
        }
    }
    int visible = theme.headers ? height - 1 : height;
    BitBlt(hdc, update.left, 0, update.right - update.left, visible, m, update.left, 1, SRCCOPY);
}

void PaintRowHeaders(KwSpreadInstance *sp, HDC hdc, const RECT &update, bool disabled, const ThemeState &theme,
                     int firstTop)
{
    HDC m = sp->hdcOff;
    bool themed = theme.headers;
    bool pressable = (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) != 0;
    int rhw = sp->rowHeaderWidth, rh = sp->rowHeight;
    RECT cellRc = sp->rcRowHeaderCell;
    Fill(m, cellRc, g_colours.face);
    if (!themed) Frame(m, cellRc, g_colours.frame);
    SetTextColor(m, disabled ? GetSysColor(COLOR_GRAYTEXT) : g_colours.buttonText);
    SetBkColor(m, g_colours.face);
    int b = (sp->rowExtra + 1) / 2;
    // The classic box is redrawn only when it changes between raised and sunken; for equal
    // neighbours the opaque text clears the inside. -1 forces the first one.
    int previous = -1;
    UINT row = static_cast<UINT>(sp->vscroll.position);
    // Each copy is one pixel higher than the row step, so neighbouring boxes share a border line.
    // The loop runs to the bottom of the update, past the last row, and draws empty boxes there.
    for (int y = firstTop - 1; y < update.bottom && rh > 0; y += rh, ++row) {
        if (y + rh + 1 <= update.top) continue;
        bool selected = RowSelected(sp, row);
        bool sunken = selected && pressable;
        RECT box, textBox;
        if (themed) {
            box = {0, 0, rhw + 1, rh + 1};
            ThemedBox(sp, theme, m, hdc, box, sunken);
            textBox = box;
        } else {
            box = {1, 1, rhw, rh};
            if (static_cast<int>(sunken) != previous) {
                Fill(m, box, g_colours.face);
                if (sunken) Edge(m, box, g_colours.shadow, g_colours.face);
                else Edge(m, box, g_colours.light, g_colours.shadow);
            }
            previous = sunken;
            textBox = {2, 2, rhw - 1, rh - 1};
        }
        const WCHAR *text = nullptr;
        int length = 0;
        KwSpreadCell *cell = nullptr;
        // Past the limit the owner is not asked, and the box stays without text.
        if (row <= static_cast<UINT>(sp->rowHeaderLimit)) {
            cell = sp->table.pfnGetHeaderText(&sp->table, row, KWSP_HEADER, KWSPQ_DISPLAY);
            length = CellTextLength(cell);
            if (length) text = cell->pszText;
        }
        int down = sunken ? 1 : 0;
        SetTextAlign(m, TA_RIGHT | TA_BOTTOM);
        if (themed) {
            SetBkMode(m, TRANSPARENT);
            ExtTextOutW(m, box.right - 3, box.bottom - 2 + down, ETO_CLIPPED, &textBox, text ? text : L"",
                        static_cast<UINT>(length), nullptr);
            SetBkMode(m, OPAQUE);
        } else {
            ExtTextOutW(m, textBox.right - 1, box.bottom - 1 - b + down, ETO_OPAQUE | ETO_CLIPPED, &textBox,
                        text ? text : L"", static_cast<UINT>(length), nullptr);
        }
        if (cell && (cell->wFlags & 0xFF00)) DrawStrip(m, cell, textBox, 1, 0);
        BitBlt(hdc, 0, y, rhw + 1, rh + 1, m, 0, 0, SRCCOPY);
    }
}

void PaintGridLines(KwSpreadInstance *sp, HDC hdc, const RECT &update, const RECT &client, int firstTop)
{
    if (!sp->gridBrush) return;
    HGDIOBJ oldBrush = SelectObject(hdc, sp->gridBrush);
    // A pattern brush is laid out from its origin. Fixing that at the window's corner makes lines
    // from separate paints meet without a break in the pattern.
    SetBrushOrgEx(hdc, 0, 0, nullptr);
    int rh = sp->rowHeight;
    if (HasHLines(sp) && rh > 0) {
        UINT row = static_cast<UINT>(sp->vscroll.position);
        for (int y = firstTop - 1; y < update.bottom; y += rh, ++row) {
            // The line above the first row belongs to the header; the others lie under the row
            // before them, which is the row the owner is asked about.
            if (y < update.top || y < firstTop) continue;
            // With firstTop 20 and a row height of 18 the lines fall on 37, 55 and so on. At 37
            // row is already the second one, so row - 1 names the row above the line. The owner is
            // asked only when both flags are set, and also for the empty rows below the last.
            bool line = (sp->optB & KWSPS_HLINES) &&
                        (!(sp->optC & KWSPX_ASKROWLINES) ||
                         KwSpread_Notify(sp, KWSPN_DRAWROWLINE, row - 1, KWSP_HEADER, -1, -1) != 0);
            int left = sp->rowHeaderWidth + 1;
            if (line) PatBlt(hdc, left, y, client.right - left, 1, PATCOPY);
            else Fill(hdc, left, y, client.right, y + 1, sp->background);
        }
    }
    if (HasVLines(sp)) {
        int x = sp->rowHeaderWidth;
        for (UINT c = 0; c < sp->columnCount; ++c) {
            if (ScrolledOut(sp, c) || !ColumnWidth(sp, c)) continue;
            x += ColumnWidth(sp, c);
            if (x > update.right) break;
            if (x >= update.left)
                PatBlt(hdc, x, sp->columnHeaderHeight, 1, client.bottom - sp->columnHeaderHeight, PATCOPY);
        }
    }
    SelectObject(hdc, oldBrush);
}

HBRUSH CreateGridBrush(bool solid)
{
    if (solid) return CreateSolidBrush(0xC0C0C0);
    static const WORD rows[8] = {0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555};
    // One bit per pixel, so the brush takes its two colours from the DC; KwSpread_OnPaint sets
    // black and white before the lines are drawn. The brush keeps its own copy of the pattern, and
    // the bitmap can be deleted at once.
    HBITMAP bitmap = CreateBitmap(16, 8, 1, 1, rows);
    if (!bitmap) return nullptr;
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    return brush;
}

// The tooltip timer kills itself and looks again, so a stale tip goes within five seconds.
void CALLBACK TooltipTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    KillTimer(hwnd, id);
    KwSpreadInstance *sp = KwSpread_FromWindow(hwnd);
    if (!sp) return;
    // Cleared before the update, because KwSpread_UpdateTooltip starts a new timer only when this
    // is 0.
    sp->tooltipTimer = 0;
    KwSpread_UpdateTooltip(sp);
}

int CellImageWidth(KwSpreadInstance *sp, UINT column, const KwSpreadCell *cell)
{
    WORD flags = sp->columns[column].wFlags;
    if ((flags & KWSPCOL_IMAGE) && cell && cell->hImages) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(static_cast<HIMAGELIST>(cell->hImages), &cx, &cy);
        // Matches PaintImageButtonCell, where the text area starts at 1 + cx + 4. The tip uses
        // this width to lie exactly over the text.
        return cx + 5;
    }
    StripInfo s;
    if ((flags & KWSPCOL_IMAGESTRIP) && GetStrip(cell, &s)) return s.total + 5;
    return 0;
}

}  // namespace

// Answers with the same tests the header painting uses, so a caller learns how a box was drawn.
// Both markers together mean the corner, the whole-row marker alone a column header, anything else
// a row header.
BOOL KwSpread_HeaderBoxPressed(KwSpreadInstance *sp, UINT row, UINT column)
{
    if (!(sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN))) return FALSE;
    if (row == KWSP_WHOLEROW && column == KWSP_HEADER) return WholeGridSelected(sp);
    if (row == KWSP_WHOLEROW) return ColumnSelected(sp, column);
    return RowSelected(sp, row);
}

// Works out fonts, colours and sizes, provides the off-screen buffer and then lays out columns and
// scroll bars. metricsDirty is cleared only after the buffer is in place; on failure it stays set,
// and KwSpread_OnPaint draws nothing and tries again at the next paint.
BOOL KwSpread_ComputeMetrics(KwSpreadInstance *sp)
{
    int lines = 1;
    if (sp->headers) {
        for (UINT c = 0; c < sp->columnCount; ++c) {
            int n = 1;
            for (const WCHAR *p = sp->headers + sp->columns[c].wHeaderOffset; *p; ++p)
                if (*p == L'\n') ++n;
            if (n > lines) lines = n;
        }
    }
    g_colours.face = GetSysColor(COLOR_BTNFACE);
    g_colours.light = GetSysColor(COLOR_BTNHIGHLIGHT);
    g_colours.shadow = GetSysColor(COLOR_BTNSHADOW);
    g_colours.frame = GetSysColor(COLOR_WINDOWFRAME);
    g_colours.highlight = GetSysColor(COLOR_HIGHLIGHT);
    g_colours.highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    g_colours.buttonText = GetSysColor(COLOR_BTNTEXT);
    sp->textColour = GetSysColor(COLOR_WINDOWTEXT);
    sp->background = GetSysColor(COLOR_WINDOW);
    // Brush and font are set up only when missing, so a brush made for one line style stays until
    // KwSpread_FreePaintObjects removes it.
    if (!sp->gridBrush) sp->gridBrush = CreateGridBrush((sp->optB & KWSPS_SOLIDLINES) != 0);
    if (!sp->font) sp->font = KwGetUIFont(100);

    HDC hdc = GetDC(sp->hwnd);
    if (!hdc) return FALSE;
    if (!sp->hdcOff) {
        sp->hdcOff = CreateCompatibleDC(hdc);
        if (!sp->hdcOff) {
            ReleaseDC(sp->hwnd, hdc);
            return FALSE;
        }
        // These sizes describe the stock bitmap of a new DC. A product of 1 later means there is
        // no bitmap of our own to delete.
        sp->offWidth = sp->offHeight = 1;
    }
    HGDIOBJ oldFont = SelectObject(hdc, sp->font);
    SelectObject(sp->hdcOff, sp->font);

    int digits = sp->rowHeaderDigits;
    // A negative setting means automatic: as many digits as the row count or the header limit
    // needs. 0 removes the row header altogether.
    if (digits < 0)
        digits = KwSpread_DigitCount((sp->optA & KWSPA_ROWDIGITS) ? sp->rowCount
                                                                   : static_cast<UINT>(sp->rowHeaderLimit));
    int images = 0;
    KwSpreadCell *cell = sp->table.pfnGetHeaderText(&sp->table, 0, KWSP_HEADER, KWSPQ_HEADERIMAGES);
    BITMAP bm;
    if (cell && cell->hImages && GetObjectW(cell->hImages, sizeof bm, &bm) == sizeof bm) {
        // Room for all images with their gaps: a bitmap of 48 with images of 16 takes 48 + 4 + 2 *
        // 3 = 58.
        images = bm.bmWidth + 4;
        if (cell->cxImage > 0) images += 2 * (bm.bmWidth / cell->cxImage);
    }
    SIZE zero = {0, 0};
    GetTextExtentPoint32W(hdc, L"0", 1, &zero);
    sp->sizeZero = zero;
    if (digits <= 0) {
        sp->rowHeaderWidth = 0;
    } else {
        // Three digits of 7 pixels without images or extra give 21 + 8 = 29. For a line height of
        // 13, two header lines give 30 below, and rows without extra are 16 high.
        sp->rowHeaderWidth = images + sp->rowHeaderExtra + digits * zero.cx + 8;
        if (sp->rowHeaderWidth < zero.cx) sp->rowHeaderWidth = zero.cx;
    }
    sp->columnHeaderHeight = (sp->optA & KWSPA_NOCOLHEADER) ? 0 : zero.cy * lines + 4;
    sp->rowHeight = sp->rowExtra + zero.cy + 3;

    RECT client;
    GetClientRect(sp->hwnd, &client);
    int wantWidth = client.right > 1 ? client.right : 1;
    // The buffer has to hold a header strip as wide as the window or one row header box, each with
    // a border line more. It only grows, so making the window smaller costs nothing.
    int wantHeight = (sp->columnHeaderHeight > sp->rowHeight ? sp->columnHeaderHeight : sp->rowHeight) + 1;
    BOOL ok = TRUE;
    if (wantWidth > sp->offWidth || wantHeight > sp->offHeight || !GetCurrentObject(sp->hdcOff, OBJ_BITMAP)) {
        int w = wantWidth > sp->offWidth ? wantWidth : sp->offWidth;
        int h = wantHeight > sp->offHeight ? wantHeight : sp->offHeight;
        HBITMAP bitmap = CreateCompatibleBitmap(hdc, w, h);
        if (bitmap) {
            HGDIOBJ old = SelectObject(sp->hdcOff, bitmap);
            // A memory DC starts with a stock one-pixel bitmap, which is not ours to delete.
            if (old && sp->offWidth * sp->offHeight > 1) DeleteObject(old);
            sp->offWidth = w;
            sp->offHeight = h;
        } else {
            ok = FALSE;
        }
    }
    SelectObject(hdc, oldFont);
    ReleaseDC(sp->hwnd, hdc);
    if (!ok) return FALSE;

    // The advance widths that tell a text that plainly fits without measuring it.
    sp->widthsFont = nullptr;
    TEXTMETRICW tm;
    // Needs the font selected into hdcOff above. widthsFont is set only once the whole table has
    // been read, so PlainlyFits never works with half of it.
    if (GetTextMetricsW(sp->hdcOff, &tm) && GetCharWidth32W(sp->hdcOff, 0x20, 0xFF, sp->charWidths)) {
        sp->widthsFont = sp->font;
        sp->widthsMargin = tm.tmOverhang + 1;
    }
    // Kept boxes and strips were drawn with the old font, sizes and colours.
    KwSpread_DropPaintCaches(sp);

    sp->rcRowHeaderCell = {0, 0, sp->rowHeaderWidth + 1, sp->rowHeight + 1};
    sp->metricsDirty = 0;
    KwSpread_UpdateCellArea(sp);
    KwSpread_CalcColumnWidths(sp, sp->columns, sp->columnCount, client.right);
    KwSpread_UpdateCellArea(sp);
    KwSpread_UpdateScrollBars(sp);
    return TRUE;
}

// Paints from the outside in: headers from their buffers, then grid lines, then the rows between
// them. If the mode or failed metrics forbid drawing, EndPaint still runs, so the update region is
// validated and no stream of paint messages follows.
void KwSpread_OnPaint(KwSpreadInstance *sp)
{
    // A tip shown may belong to a cell that a scroll moved away; without one the mouse and the
    // timer are what bring one up.
    if (sp->hwndTooltip) KwSpread_UpdateTooltip(sp);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(sp->hwnd, &ps);
    if (!hdc) return;
    if (sp->mode <= KWSP_MODE_MULTICELL && (!sp->metricsDirty || KwSpread_ComputeMetrics(sp))) {
        HGDIOBJ oldFont = SelectObject(hdc, sp->font);
        SetTextColor(hdc, sp->textColour);
        SetBkColor(hdc, sp->background);
        if (GetParent(sp->hwnd))
            SendMessageW(GetParent(sp->hwnd), 0x13F, reinterpret_cast<WPARAM>(hdc),
                         reinterpret_cast<LPARAM>(sp->hwnd));
        // The parent may have changed the colours of the DC during the message, so they are read
        // back and used for the cells from here on.
        sp->textColour = GetTextColor(hdc);
        sp->background = GetBkColor(hdc);
        SetBkMode(hdc, OPAQUE);
        RECT client;
        GetClientRect(sp->hwnd, &client);
        const RECT &update = ps.rcPaint;
        ThemeState theme = CurrentTheme();
        CheckBoxesTheme(sp, theme);
        bool disabled = !IsWindowEnabled(sp->hwnd);
        int firstTop = sp->columnHeaderHeight;
        // With header theme and not both kinds of lines the rows move up by one pixel: a header of
        // 20 puts the first row at 19. Row headers, lines and cells all take firstTop, which keeps
        // them level.
        if (theme.headers && (sp->optB & (KWSPS_HLINES | KWSPS_VLINES)) != (KWSPS_HLINES | KWSPS_VLINES) &&
            firstTop > 0)
            --firstTop;

        if (sp->columnHeaderHeight > 0 && update.top < sp->columnHeaderHeight)
            PaintColumnHeaders(sp, hdc, update, client, disabled, theme);
        if (sp->rowHeaderWidth > 0 && update.left <= sp->rowHeaderWidth)
            PaintRowHeaders(sp, hdc, update, disabled, theme, firstTop);

        // The two colours of the grid line pattern; the cells' colours are set again right after.
        SetTextColor(hdc, 0);
        SetBkColor(hdc, 0xFFFFFF);
        PaintGridLines(sp, hdc, update, client, firstTop);

        RowContext r = {};
        r.sp = sp;
        r.hdc = hdc;
        r.themed = theme.rows;
        r.focus = (sp->optA & KWSPA_FOCUS) != 0;
        r.text = sp->textColour;
        r.back = sp->background;
        // Without the focus the selection is shown in the button colours, so it remains visible
        // but does not look active.
        r.selBack = r.focus ? g_colours.highlight : g_colours.face;
        r.selText = r.focus ? g_colours.highlightText : g_colours.buttonText;
        r.baselineOffset = (sp->rowExtra + 1) / 2;
        SetTextColor(hdc, r.text);
        SetBkColor(hdc, r.back);
        int height = sp->rowHeight - (HasHLines(sp) ? 1 : 0);
        int top = firstTop;
        UINT row = static_cast<UINT>(sp->vscroll.position);
        // A row height of 0 would keep top from advancing, and the loops would never end.
        if (sp->rowHeight > 0) {
            for (; row < sp->rowCount && top < update.bottom; ++row, top += sp->rowHeight) {
                if (top + height <= update.top) continue;
                KwSpreadRowInfo *info = sp->table.pfnGetRowInfo(&sp->table, row);
                // A row without a record or text is not drawn but keeps its place, since top
                // advances in the loop header.
                if (!info || !info->pszText) continue;
                r.row = row;
                r.top = top;
                r.bottom = top + height;
                PaintRow(r, update, client.right, true);
            }
            // Goes on with the same row and top and fills the window below the last row with empty
            // rows.
            for (; top < update.bottom; ++row, top += sp->rowHeight) {
                if (top + height <= update.top) continue;
                r.row = row;
                r.top = top;
                r.bottom = top + height;
                PaintRow(r, update, client.right, false);
            }
        }
        SelectObject(hdc, oldFont);
    }
    EndPaint(sp->hwnd, &ps);
}

LRESULT KwSpread_OnEraseBkgnd(KwSpreadInstance *sp, HDC hdc)
{
    // Normally nothing is erased, as painting covers the whole area opaquely and erasing first
    // would flicker. Only when KwSpread_OnPaint may draw nothing is the background filled, in the
    // colour the parent leaves in the DC. Returning 1 tells Windows that erasing is done.
    if (sp->metricsDirty || sp->mode >= KWSP_MODE_SUSPENDED) {
        if (GetParent(sp->hwnd))
            SendMessageW(GetParent(sp->hwnd), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hdc),
                         reinterpret_cast<LPARAM>(sp->hwnd));
        RECT client;
        GetClientRect(sp->hwnd, &client);
        HBRUSH brush = CreateSolidBrush(GetBkColor(hdc));
        FillRect(hdc, &client, brush);
        DeleteObject(brush);
    }
    return 1;
}

int KwSpread_BestFitWidth(KwSpreadInstance *sp, UINT column)
{
    if (!sp || column >= sp->columnCount) return 0;
    const KwSpreadColumn &col = sp->columns[column];
    // Nothing wider than the visible cell area is of use. The row loop stops as soon as best
    // passes this, which spares asking the owner for the remaining rows of a large table.
    int limit = sp->rcCells.right - sp->rcCells.left - 2;
    HDC hdc = GetDC(sp->hwnd);
    if (!hdc) return 0;
    HGDIOBJ oldFont = SelectObject(hdc, sp->font);
    int best = 0;
    if (sp->headers) {
        const WCHAR *p = sp->headers + col.wHeaderOffset;
        while (true) {
            const WCHAR *end = wcschr(p, L'\n');
            int n = end ? static_cast<int>(end - p) : static_cast<int>(wcslen(p));
            int w = TextWidth(hdc, p, n) + 19;
            if (w > best) best = w;
            if (!end) break;
            p = end + 1;
        }
    }
    DWORD kind = col.pControl ? col.pControl->dwKind : 0;
    for (UINT row = 0; row < sp->rowCount && best <= limit; ++row) {
        KwSpreadCell *cell = sp->table.pfnGetCellText(&sp->table, row, column, KWSPQ_DISPLAY);
        int length = CellTextLength(cell);
        HGDIOBJ cellFont = nullptr;
        if (cell && (cell->wFlags & KWSPC_FONT) && cell->hFont) cellFont = SelectObject(hdc, cell->hFont);
        // The same 6 pixels that KwSpread_UpdateTooltip adds: text of 80 gives 86 here, and a
        // plain column of 86 then needs no tip.
        int w = TextWidth(hdc, length ? cell->pszText : nullptr, length) + 6;
        if (cellFont) SelectObject(hdc, cellFont);
        StripInfo s;
        if ((col.wFlags & KWSPCOL_IMAGESTRIP) && GetStrip(cell, &s)) {
            w += s.count * s.width + 5 + 2 * s.count;
        } else if ((col.wFlags & KWSPCOL_IMAGE) && cell && cell->hImages) {
            int cx = 0, cy = 0;
            ImageList_GetIconSize(static_cast<HIMAGELIST>(cell->hImages), &cx, &cy);
            w += cx;
        } else if (kind == 1 || kind == 4) {
            BYTE *inst = RowInstance(sp, row, column, kind);
            SIZE min = {0, 0};
            if (inst && kind == 1) FaderInst_GetMinSize(reinterpret_cast<FaderInst *>(inst), &min);
            if (inst && kind == 4) TrackbarInst_GetMinSize(reinterpret_cast<TrackbarInst *>(inst), &min);
            w += min.cx;
        } else if (kind == 2 && sp->runtime) {
            w += sp->runtime[column].controlWidth;
        }
        if (w > best) best = w;
    }
    SelectObject(hdc, oldFont);
    ReleaseDC(sp->hwnd, hdc);
    // A very small or negative limit, as in a tiny window, is ignored, so the column does not
    // collapse.
    if (limit > 4 && best > limit) best = limit;
    return best;
}

// Compares the cell under the pointer with its column's width and shows, moves or removes the tip
// accordingly. It can be called at any time: the timer, the painting and other code all come
// through here, and the outcome depends only on the present state.
void KwSpread_UpdateTooltip(KwSpreadInstance *sp)
{
    if (!sp || !sp->hwnd) return;
    POINT p;
    if (!GetCursorPos(&p)) p = {-1, -1};
    ScreenToClient(sp->hwnd, &p);
    RECT client;
    GetClientRect(sp->hwnd, &client);
    UINT row = KWSP_WHOLEROW, column = KWSP_HEADER;
    if (PtInRect(&client, p) && p.y >= sp->columnHeaderHeight && p.x > sp->rowHeaderWidth) {
        row = KwSpread_RowFromY(sp, p.y);
        column = KwSpread_ColumnFromX(sp, p.x);
    }
    bool wanted = (sp->optB & KWSPS_TOOLTIPS) && !(sp->tooltipRefused &&
                                                   static_cast<UINT>(sp->tooltipRefusedRow) == row &&
                                                   static_cast<UINT>(sp->tooltipRefusedColumn) == column);
    if (!wanted || row >= sp->rowCount || column >= sp->columnCount || sp->metricsDirty) {
        KwSpread_DestroyTooltip(sp);
        return;
    }
    HWND active = GetActiveWindow();
    // No tip while the grid is busy, holds the mouse, or is not inside the active window. The cell
    // is remembered as refused, so no tip appears over it when the obstacle ends; the pointer has
    // to reach another cell first.
    if ((sp->mode != KWSP_MODE_IDLE && sp->mode != KWSP_MODE_MULTICELL) || GetCapture() == sp->hwnd || !active ||
        !(active == sp->hwnd || IsChild(active, sp->hwnd))) {
        sp->tooltipRefused = 1;
        sp->tooltipRefusedRow = static_cast<int>(row);
        sp->tooltipRefusedColumn = static_cast<int>(column);
        KwSpread_DestroyTooltip(sp);
        return;
    }
    sp->tooltipRefused = 0;

    KwSpreadCell *cell = sp->table.pfnGetCellText(&sp->table, row, column, KWSPQ_DISPLAY);
    WCHAR text[KWSP_BUFFER_CHARS];
    text[0] = 0;
    int length = 0;
    if (cell && cell->pszText && cell->cchText > 0) {
        // Copied because the tool record needs a text that ends in 0, while the cell gives a
        // length. Longer text is cut to the buffer, and the length is counted again in case a 0
        // stood inside.
        length = cell->cchText < KWSP_BUFFER_CHARS - 1 ? cell->cchText : KWSP_BUFFER_CHARS - 1;
        memcpy(text, cell->pszText, static_cast<size_t>(length) * sizeof(WCHAR));
        text[length] = 0;
        length = static_cast<int>(wcslen(text));
    }
    HFONT font = cell && (cell->wFlags & KWSPC_FONT) && cell->hFont ? cell->hFont : sp->font;
    int images = CellImageWidth(sp, column, cell);
    SIZE size = {0, sp->sizeZero.cy};
    bool measured = false;
    if (cell && cell->pszText) {
        HDC hdc = GetDC(sp->hwnd);
        if (hdc) {
            HGDIOBJ old = SelectObject(hdc, font);
            GetTextExtentPoint32W(hdc, text, length, &size);
            // Empty text measures 0 high, so the height of a digit is used to place the tip.
            if (!length) {
                SIZE zero;
                GetTextExtentPoint32W(hdc, L"0", 1, &zero);
                size.cy = zero.cy;
            }
            SelectObject(hdc, old);
            ReleaseDC(sp->hwnd, hdc);
            measured = true;
        }
    }
    int need = size.cx + images + 6;
    if ((sp->columns[column].wFlags & KWSPCOL_CHECKBOX) && cell && (cell->wFlags & KWSPC_BUTTON))
        need += 2 * sp->rowHeight;
    // A column that shows the whole cell needs no tip. For text of 80 without images the need is
    // 86.
    if (measured && sp->columns[column].sPixelWidth >= need) {
        KwSpread_DestroyTooltip(sp);
        return;
    }

    bool created = false;
    if (!sp->hwndTooltip) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        sp->hwndTooltip = CreateWindowExW(0, L"tooltips_class32", nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                          CW_USEDEFAULT, CW_USEDEFAULT, sp->hwnd, nullptr,
                                          reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(sp->hwnd, GWLP_HINSTANCE)),
                                          nullptr);
        if (!sp->hwndTooltip) return;
        created = true;
    }
    // The short record: comctl32 before version 6 refuses the full one.
    TTTOOLINFOW ti = {};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    // The tip is placed by the grid and not by the pointer, exactly where it is told, and lets
    // mouse messages through to the grid beneath it. The grid window itself is the only tool, so a
    // later call just replaces its text.
    ti.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
    ti.hwnd = sp->hwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(sp->hwnd);
    ti.lpszText = text;
    SendMessageW(sp->hwndTooltip, created ? TTM_ADDTOOLW : TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));

    RECT cellRc = {0, 0, 0, 0};
    KwSpread_GetCellRect(sp, row, column, &cellRc);
    // Puts the tip over the cell's own text. With the cell at 100, a row height of 17, text 13
    // high and grid lines, y is 100 + 17 - 13 - 3 - 1 = 100.
    POINT at = {cellRc.left + images, cellRc.top + sp->rowHeight - size.cy - 3 - (HasHLines(sp) ? 1 : 0)};
    ClientToScreen(sp->hwnd, &at);
    SendMessageW(sp->hwndTooltip, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    SendMessageW(sp->hwndTooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(sp->hwndTooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    // A running timer is left alone, so repeated updates do not put off its next check.
    // tooltipTimer is a mere flag, not the timer's id.
    if (!sp->tooltipTimer && SetTimer(sp->hwnd, kTooltipTimer, kTooltipMs, TooltipTimerProc)) sp->tooltipTimer = 1;
}

// Marks boxes and strip as invalid but keeps their bitmaps for reuse. With the theme forgotten,
// the next CheckBoxesTheme records it afresh.
void KwSpread_DropPaintCaches(KwSpreadInstance *sp)
{
    DropBoxes(sp);
    DropStrip(sp);
    sp->boxesTheme = nullptr;
    sp->boxesHandle = nullptr;
}

// Does nothing when there is neither tip nor timer. The refused cell is not forgotten here, since
// KwSpread_UpdateTooltip calls this right after setting it.
void KwSpread_DestroyTooltip(KwSpreadInstance *sp)
{
    if (sp->tooltipTimer) {
        KillTimer(sp->hwnd, kTooltipTimer);
        sp->tooltipTimer = 0;
    }
    if (sp->hwndTooltip) {
        DestroyWindow(sp->hwndTooltip);
        sp->hwndTooltip = nullptr;
    }
}

void KwSpread_FreePaintObjects(KwSpreadInstance *sp)
{
    if (sp->hdcOff) {
        // Fetched before the DC is deleted, as the DC is the only place that holds the handle. The
        // sizes still describe it here; KwSpread_ComputeMetrics sets them back to 1 when it makes
        // a new DC.
        HBITMAP bitmap = static_cast<HBITMAP>(GetCurrentObject(sp->hdcOff, OBJ_BITMAP));
        DeleteDC(sp->hdcOff);
        if (bitmap && sp->offWidth * sp->offHeight > 1) DeleteObject(bitmap);
        sp->hdcOff = nullptr;
    }
    FreeMemory(&sp->hdcBoxes, &sp->boxesWidth, &sp->boxesHeight);
    FreeMemory(&sp->hdcStrip, &sp->stripWidth, &sp->stripHeight);
    // Runs before the key is freed, so no stored length is left that would refer to the freed
    // block. Afterwards a new metrics computation can build everything again.
    KwSpread_DropPaintCaches(sp);
    free(sp->stripKey);
    sp->stripKey = nullptr;
    sp->stripKeyCapacity = 0;
    sp->widthsFont = nullptr;
    if (sp->gridBrush) DeleteObject(sp->gridBrush);
    if (sp->clipRegion) DeleteObject(sp->clipRegion);
    sp->gridBrush = nullptr;
    sp->clipRegion = nullptr;
}

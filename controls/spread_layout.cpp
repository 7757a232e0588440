// Spread grid: geometry, scrolling, selection, in-place editing, keyboard and clipboard.
#include "controls/spread_internal.h"

#include <string.h>

#include <vector>

namespace {

// Capped at the real column count, so a loop over the fixed columns cannot index past the column
// array when fewer columns exist than are fixed.
UINT FixedCount(KwSpreadInstance *sp)
{
    return sp->fixedColumns < sp->columnCount ? sp->fixedColumns : sp->columnCount;
}

BOOL ColumnScrolledOut(KwSpreadInstance *sp, UINT c)
{
    // The scroll position is an absolute column index, not an offset from the fixed ones. With two
    // fixed columns and position 5, columns 2, 3 and 4 are out of view while 0, 1 and 5 onward are
    // shown.
    return c >= FixedCount(sp) && c < static_cast<UINT>(sp->hscroll.position);
}

int Width(KwSpreadInstance *sp, UINT c)
{
    int w = sp->columns[c].sPixelWidth;
    return w > 0 ? w : 0;
}

// The column that takes up spare width. The grid-wide option overrides the per-column flags, and
// among several flagged columns the last one wins. Null when there are no columns or none is
// flagged.
KwSpreadColumn *StretchColumn(KwSpreadInstance *sp, KwSpreadColumn *cols, UINT count)
{
    if (!count) return nullptr;
    if (sp->optB & KWSPS_STRETCHLAST) return &cols[count - 1];
    KwSpreadColumn *s = nullptr;
    for (UINT i = 0; i < count; ++i)
        if (cols[i].wFlags & KWSPCOL_STRETCH) s = &cols[i];
    return s;
}

// Saturates instead of wrapping: widths are stored as shorts, and 40000 pixels would otherwise
// come out negative. Here it becomes 32767.
short ToShort(int v) { return static_cast<short>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

void SetBar(KwSpreadInstance *sp, int bar, const KwScrollModel &m, BOOL hidden)
{
    SCROLLINFO cur = {sizeof cur, SIF_ALL, 0, 0, 0, 0, 0};
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    // A hidden bar keeps the all-zero range and page set up above, without the flag that would
    // leave a disabled bar in place, so Windows takes it away.
    if (!hidden) {
        si.fMask |= SIF_DISABLENOSCROLL;
        si.nMin = m.minimum;
        // Windows lets the thumb go no further than nMax - nPage + 1, so the page is added to make
        // that limit equal the model's maximum. With maximum 90 and page 9, nMax is 98 and the
        // thumb stops at 90.
        si.nMax = m.maximum + m.page - 1;
        si.nPage = static_cast<UINT>(m.page);
        si.nPos = m.position;
    }
    if (GetScrollInfo(sp->hwnd, bar, &cur) && cur.nMin == si.nMin && cur.nMax == si.nMax &&
        cur.nPage == si.nPage && cur.nPos == si.nPos)
        return;
    // Drawing a bar takes Wine milliseconds, and in a long list a press moves the thumb less than a
    // pixel: the values go in quietly and the bar is drawn only when what it shows has moved.
    LONG object = bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL;
    SCROLLBARINFO before = {}, after = {};
    before.cbSize = after.cbSize = sizeof before;
    BOOL known = GetScrollBarInfo(sp->hwnd, object, &before);
    SetScrollInfo(sp->hwnd, bar, &si, FALSE);
    // Both structures start out zeroed, so comparing their bytes is meaningful. If either query
    // failed the bar is drawn anyway, as a stale picture is worse than a slow one.
    if (!known || !GetScrollBarInfo(sp->hwnd, object, &after) || memcmp(&before, &after, sizeof before))
        SetScrollInfo(sp->hwnd, bar, &si, TRUE);
}

// Position is the top row, and position + page is the last row that fits whole. A view 205 high
// with rows of 20 fits 10, so page is 9; with 100 rows and no append row the last is 99 and the
// maximum 90, which shows rows 90 to 99.
void VerticalModel(KwSpreadInstance *sp, KwScrollModel &m, int requested)
{
    // An all-zero model also pins the position to row 0, so the drawing and hit-testing code needs
    // no separate case for a grid that cannot scroll.
    if (sp->optA & KWSPA_NOVSCROLL) {
        m = {0, 0, 0, 0};
        return;
    }
    // Guards the division below. The correction is written back to the instance, not just used
    // here.
    if (sp->rowHeight < 1) sp->rowHeight = 1;
    int oldPage = m.page;
    int height = sp->rcScroll.bottom - sp->rcScroll.top;
    int fit = height > 0 ? height / sp->rowHeight : 0;
    m.minimum = 0;
    // One less than the rows that fit, so a page step leaves one row of the previous view on
    // screen.
    m.page = fit > 0 ? fit - 1 : 0;
    int last = static_cast<int>(KwSpread_LastAllowedRow(sp));
    // When the view has grown and the last row is within reach, the top moves back by the growth,
    // so that rows fill the new space. With last row 99, page going from 9 to 14 and top 90, the
    // top becomes 85 and rows 85 to 99 show.
    if ((sp->optC & KWSPX_KEEPVIEWFULL) && m.page > oldPage && last - requested <= m.page)
        requested -= m.page - oldPage;
    if (m.page < last) {
        m.maximum = last - m.page;
    } else {
        m.maximum = 0;
        requested = 0;
        // For a last row of 0 and no room for a page, a page of 1 makes SetBar's upper limit 0
        // instead of -1.
        if (last == 0 && m.page == 0) m.page = 1;
    }
    if (requested > m.maximum) requested = m.maximum;
    if (requested < 0) requested = 0;
    m.position = requested;
}

// Column counterpart of the vertical model. Widths differ, so the page cannot come from a
// division: it is found by fitting columns from the right end backwards, which is the view at the
// furthest scroll position. It reads rcScroll, so KwSpread_UpdateCellArea has to run first after a
// change of layout.
void HorizontalModel(KwSpreadInstance *sp, KwScrollModel &m, int requested)
{
    if (sp->optA & KWSPA_NOHSCROLL) {
        m = {0, 0, 0, 0};
        return;
    }
    int oldPage = m.page;
    int fixed = static_cast<int>(FixedCount(sp));
    m.minimum = fixed;
    if (requested < fixed) requested = fixed;
    // rcScroll starts one pixel after the last fixed column, and the 1 gives that pixel back. With
    // a client 400 wide, a header of 40 and one fixed column of 60, left is 101 and the room is
    // 300.
    int avail = sp->rcScroll.right - sp->rcScroll.left + 1;
    int sum = 0, k = 0;
    int count = static_cast<int>(sp->columnCount);
    for (int c = count - 1; c >= fixed; --c) {
        int w = Width(sp, static_cast<UINT>(c));
        if (sum + w > avail) break;
        sum += w;
        ++k;
    }
    // If some columns do not fit, one is kept back as overlap, as with rows; if all fit, the page
    // is the full count. Ten columns, none fixed, four fitting from the right give page 3 and
    // maximum 6, so columns 6 to 9 show.
    m.page = (k < count - fixed && k > 0) ? k - 1 : k;
    int last = static_cast<int>(KwSpread_LastAllowedColumn(sp));
    if ((sp->optC & KWSPX_KEEPVIEWFULL) && m.page > oldPage && last - requested <= m.page)
        requested -= m.page - oldPage;
    if (m.page < last) {
        // Ten columns with two fixed and the other eight fitting give page 8 and last 9, so this
        // yields 1 and the next line raises it to 2.
        m.maximum = last - m.page;
        // With several fixed columns the formula can fall below the first scrolled column.
        if (m.maximum < m.minimum) m.maximum = m.minimum;
    } else {
        m.maximum = m.minimum;
        requested = m.minimum;
        if (last == 0 && m.page == 0) m.page = 1;
    }
    if (requested > m.maximum) requested = m.maximum;
    // The lower limit is applied last, so the first scrolled column wins over every other bound.
    if (requested < m.minimum) requested = m.minimum;
    m.position = requested;
}

void ScrollArea(KwSpreadInstance *sp, int dx, int dy, const RECT &scroll)
{
    RECT uncovered = {};
    // With no flags the call moves pixels but invalidates nothing; it just reports the uncovered
    // rectangle. Passing the same rectangle for scrolling and clipping keeps the moved pixels from
    // spilling over the headers or fixed columns.
    ScrollWindowEx(sp->hwnd, dx, dy, &scroll, &scroll, nullptr, &uncovered, 0);
    // One pixel more on each side repaints the seam between moved and fresh content.
    InflateRect(&uncovered, 1, 1);
    InvalidateRect(sp->hwnd, &uncovered, TRUE);
}

// Signed width of the columns between two scroll positions, the higher one excluded. With widths
// 50, 60 and 70, from 0 to 2 gives 110 and from 2 to 0 gives -110. Equal positions give 0.
int ColumnDistance(KwSpreadInstance *sp, int from, int to)
{
    int lo = from < to ? from : to, hi = from < to ? to : from, d = 0;
    for (int c = lo; c < hi && c < static_cast<int>(sp->columnCount); ++c) d += Width(sp, static_cast<UINT>(c));
    return from < to ? d : -d;
}

}  // namespace

// ---- geometry

UINT KwSpread_ColumnFromX(KwSpreadInstance *sp, int x)
{
    // Walks the columns in view and subtracts each width until x is used up. The pixel at exactly
    // the header width still belongs to the header, which matches KwSpread_GetColumnRect, where
    // the first column starts one pixel later.
    x -= sp->rowHeaderWidth;
    if (x <= 0) return KWSP_HEADER;
    if (!sp->columnCount) return 0;
    for (UINT c = 0; c < sp->columnCount; ++c) {
        if (ColumnScrolledOut(sp, c)) continue;
        x -= Width(sp, c);
        // x is still positive on entry to each round, so a column of zero width cannot be hit.
        if (x <= 0) return c;
    }
    // Right of the last column the answer is one past the end, not an error. Callers that need a
    // real or allowed column must limit it themselves, as CellAtPoint does.
    return sp->columnCount;
}

UINT KwSpread_RowFromY(KwSpreadInstance *sp, int y)
{
    int h = sp->rowHeight > 0 ? sp->rowHeight : 1;
    y -= sp->columnHeaderHeight;
    if (y <= 0) return KWSP_WHOLEROW;
    // Not limited to the existing rows: a point below the last row gives an index past the end,
    // which callers compare with the last allowed row. With header 20, rows of 20 and top row 5, y
    // = 65 gives 45 / 20 + 5 = 7.
    return static_cast<UINT>(y / h + sp->vscroll.position);
}

UINT KwSpread_RowBoundaryFromY(KwSpreadInstance *sp, int y)
{
    int h = sp->rowHeight > 0 ? sp->rowHeight : 1;
    if (y - sp->columnHeaderHeight <= 0) return 0;
    UINT row = static_cast<UINT>((y + h / 2 - sp->columnHeaderHeight) / h + sp->vscroll.position);
    return row > sp->rowCount ? sp->rowCount : row;
}

// Writes just left and right, as KwSpread_GetRowRect writes just top and bottom, so the two can
// fill one rectangle together. On FALSE the rectangle is left untouched, and RangeRect relies on
// that.
BOOL KwSpread_GetColumnRect(KwSpreadInstance *sp, UINT column, RECT *rc)
{
    if (column == KWSP_HEADER) {
        rc->left = 0;
        rc->right = sp->rcCells.right;
        return TRUE;
    }
    if (column >= sp->columnCount || ColumnScrolledOut(sp, column)) return FALSE;
    int right = sp->rowHeaderWidth;
    for (UINT c = 0; c <= column; ++c)
        if (!ColumnScrolledOut(sp, c)) right += Width(sp, c);
    // Both edges are inclusive: a header of 40 and a first column of 60 give 41 to 100. Code that
    // hands the rectangle to Windows, whose right and bottom are exclusive, adds 1 or inflates it.
    rc->right = right;
    rc->left = right - Width(sp, column) + 1;
    return TRUE;
}

BOOL KwSpread_GetRowRect(KwSpreadInstance *sp, UINT row, RECT *rc)
{
    if (row == KWSP_WHOLEROW) {
        rc->top = 0;
        rc->bottom = sp->rcCells.bottom;
        return TRUE;
    }
    // The one failure is a row above the view. Rows below the window or past the row count still
    // get a rectangle, simply further down.
    if (row < static_cast<UINT>(sp->vscroll.position)) return FALSE;
    rc->top = static_cast<int>(row - static_cast<UINT>(sp->vscroll.position)) * sp->rowHeight +
              sp->columnHeaderHeight;
    rc->bottom = rc->top + sp->rowHeight - 1;
    return TRUE;
}

// The column part may already be written when the row part fails, so the rectangle is usable only
// on TRUE.
BOOL KwSpread_GetCellRect(KwSpreadInstance *sp, UINT row, UINT column, RECT *rc)
{
    return KwSpread_GetColumnRect(sp, column, rc) && KwSpread_GetRowRect(sp, row, rc);
}

// Derives the cell area, its clip region and the scrolling part from the header sizes, the column
// widths and the client size. Whatever changes one of these has to be followed by this call before
// the scroll models are worked out.
void KwSpread_UpdateCellArea(KwSpreadInstance *sp)
{
    RECT client;
    GetClientRect(sp->hwnd, &client);
    sp->rcCells = {sp->rowHeaderWidth, sp->columnHeaderHeight, client.right, client.bottom};
    // Headers larger than the window leave an empty cell area rather than an inverted one.
    if (sp->rcCells.left > sp->rcCells.right) sp->rcCells.left = sp->rcCells.right;
    if (sp->rcCells.top > sp->rcCells.bottom) sp->rcCells.top = sp->rcCells.bottom;
    // The instance keeps one region and reshapes it, so repeated resizing creates no further GDI
    // objects.
    if (sp->clipRegion)
        SetRectRgn(sp->clipRegion, sp->rcCells.left, sp->rcCells.top, sp->rcCells.right, sp->rcCells.bottom);
    else
        sp->clipRegion = CreateRectRgnIndirect(&sp->rcCells);
    int left = sp->rowHeaderWidth + 1;
    for (UINT c = 0; c < FixedCount(sp); ++c) left += Width(sp, c);
    sp->rcScroll = sp->rcCells;
    // Fixed columns that fill the window leave an empty scrolling part at its right edge.
    sp->rcScroll.left = left < sp->rcCells.right ? left : sp->rcCells.right;
}

// Fixed columns take their width first, per-mille columns share what is left, and the stretch
// column gets the remainder. With 500 pixels, a "0" 8 wide and specs 80 and -500, the first takes
// 80, the second half of 420, which is 210, and 210 remain for stretching. TRUE if some width
// changed.
BOOL KwSpread_CalcColumnWidths(KwSpreadInstance *sp, KwSpreadColumn *cols, UINT count, int clientWidth)
{
    if (!cols) return FALSE;
    int full = clientWidth - sp->rowHeaderWidth;
    if (full < 0) full = 0;
    int a = full;
    BOOL changed = FALSE;
    short *old = static_cast<short *>(_alloca(sizeof(short) * (count ? count : 1)));
    for (UINT i = 0; i < count; ++i) {
        old[i] = cols[i].sPixelWidth;
        // Per-mille columns start from 0 and keep it when the fixed ones use up all the room.
        cols[i].sPixelWidth = 0;
        if (cols[i].sWidthSpec >= 0) {
            cols[i].sPixelWidth = ToShort(MulDiv(cols[i].sWidthSpec, sp->sizeZero.cx, 8));
            a -= cols[i].sPixelWidth;
        }
    }
    KwSpreadColumn *stretch = StretchColumn(sp, cols, count);
    if (a > 0) {
        int rem = a;
        for (UINT i = 0; i < count; ++i) {
            if (cols[i].sWidthSpec < 0) {
                // Two negative factors cancel out: -250 of 400 pixels is 100.
                cols[i].sPixelWidth = ToShort(MulDiv(cols[i].sWidthSpec, a, -1000));
                rem -= cols[i].sPixelWidth;
            }
        }
        // The remainder comes on top of the width the column already has, and includes pixels lost
        // to rounding in the shares.
        if (stretch && rem > 0) stretch->sPixelWidth = ToShort(stretch->sPixelWidth + rem);
    } else if (a < 0 && stretch && !(sp->optC & KWSPX_KEEPVIEWFULL)) {
        int sum = 0;
        for (UINT i = count; i-- > 0;) {
            int w = cols[i].sPixelWidth > 0 ? cols[i].sPixelWidth : 0;
            if (sum + w > full) break;
            sum += w;
        }
        if (full - sum > 0) stretch->sPixelWidth = ToShort(stretch->sPixelWidth + full - sum);
    }
    for (UINT i = 0; i < count; ++i)
        if (old[i] != cols[i].sPixelWidth) changed = TRUE;
    return changed;
}

// Changes the width spec along with the pixels, so that the next KwSpread_CalcColumnWidths arrives
// at the chosen width instead of undoing it.
void KwSpread_SetColumnWidth(KwSpreadInstance *sp, UINT column, int pixels)
{
    if (column >= sp->columnCount) return;
    if (pixels < 0) pixels = 0;
    KwSpreadColumn &c = sp->columns[column];
    int zero = sp->sizeZero.cx;
    if (c.sWidthSpec < 0) {
        // A per-mille column stays one: its share scales with the new width.
        int spec = pixels ? MulDiv(c.sWidthSpec, pixels, c.sPixelWidth) : -1;
        // A spec of 0 or more would turn the column into a fixed one, so -1 is the smallest share
        // kept. A column at -200 and 100 pixels, set to 150, becomes -300. If the old width is 0,
        // MulDiv reports failure as -1, which fits the same rule.
        if (spec >= 0) spec = -1;
        c.sWidthSpec = ToShort(spec);
        c.sPixelWidth = ToShort(pixels);
    } else if (zero > 0) {
        // Fixed widths are kept in eighths of "0", so the pixels round to that step.
        int spec = MulDiv(pixels, 8, zero);
        // With a "0" 16 wide an eighth is 2 pixels: 51 pixels give 25.5, rounded to 26, and so a
        // width of 52.
        c.sWidthSpec = ToShort(spec < 0 ? 0 : spec);
        c.sPixelWidth = ToShort(MulDiv(c.sWidthSpec, zero, 8));
    } else {
        c.sPixelWidth = ToShort(pixels);
    }
}

// With the append option the row after the last one counts as reachable. The empty grid is handled
// first because 0 - 1 would wrap to the largest unsigned value; it yields 0 with or without
// appending.
UINT KwSpread_LastAllowedRow(KwSpreadInstance *sp)
{
    if (!sp->rowCount) return 0;
    return (sp->optA & KWSPA_APPENDROW) ? sp->rowCount : sp->rowCount - 1;
}

UINT KwSpread_LastAllowedColumn(KwSpreadInstance *sp)
{
    if (!sp->columnCount) return 0;
    return (sp->optA & KWSPA_APPENDCOLUMN) ? sp->columnCount : sp->columnCount - 1;
}

void KwSpread_UpdateScrollBars(KwSpreadInstance *sp)
{
    // KwSpread_OnScroll already holds a count of 1 when it gets here through KwSpread_ScrollTo, so
    // 1 must pass. That round raises the count to 2, and a call arriving during it returns at
    // once.
    if (sp->scrolling > 1) return;  // SetScrollInfo resizes the client: no nested round
    ++sp->scrolling;
    // Passing the current positions back in makes the models clamp them again, which is how a grid
    // that lost rows or gained height ends up at a valid position.
    VerticalModel(sp, sp->vscroll, sp->vscroll.position);
    HorizontalModel(sp, sp->hscroll, sp->hscroll.position);
    SetBar(sp, SB_VERT, sp->vscroll, (sp->optA & KWSPA_NOVSCROLL) != 0);
    SetBar(sp, SB_HORZ, sp->hscroll, (sp->optA & KWSPA_NOHSCROLL) != 0);
    --sp->scrolling;
}

// ---- ranges

BOOL KwSpread_RangeContains(const KwSpreadRange *r, UINT row, UINT column)
{
    // The corner as either end of a range means the whole grid.
    if ((r->uFirstRow == KWSP_WHOLEROW && r->uFirstColumn == KWSP_HEADER) ||
        (r->uLastRow == KWSP_WHOLEROW && r->uLastColumn == KWSP_HEADER))
        return TRUE;
    // A range is stored from where it began to where it was dragged, so its last row or column may
    // be the smaller one. The ends are sorted here without changing the range.
    UINT r0 = r->uFirstRow < r->uLastRow ? r->uFirstRow : r->uLastRow;
    UINT r1 = r->uFirstRow < r->uLastRow ? r->uLastRow : r->uFirstRow;
    UINT c0 = r->uFirstColumn < r->uLastColumn ? r->uFirstColumn : r->uLastColumn;
    UINT c1 = r->uFirstColumn < r->uLastColumn ? r->uLastColumn : r->uFirstColumn;
    // A header column as one end means whole rows, so the column is not compared. Testing just the
    // larger end works because the header and whole-row markers sort above real indexes.
    if (c1 == KWSP_HEADER) return row >= r0 && row <= r1;
    if (column < c0 || column > c1) return FALSE;
    return r1 == KWSP_WHOLEROW || (row >= r0 && row <= r1);
}

// Ranges may overlap; the first match in list order is returned. The pointer leads into the list
// and must not be used after that range is deleted.
KwSpreadRange *KwSpread_FindRange(KwSpreadInstance *sp, UINT row, UINT column)
{
    for (int i = 0; i < sp->ranges->count; ++i)
        if (KwSpread_RangeContains(KwSpread_RangeAt(sp, i), row, column)) return KwSpread_RangeAt(sp, i);
    return nullptr;
}

// Without a range given, an all-zero one is added, which callers then fill in. Null means the
// insertion failed, and the list is then still usable.
KwSpreadRange *KwSpread_AddRange(KwSpreadInstance *sp, const KwSpreadRange *range)
{
    KwSpreadRange zero = {};
    int index = -1;
    if (FAILED(KwList_AllocAndInsertItem(sp->ranges, range ? range : &zero, sizeof(KwSpreadRange), -1, &index)))
        return nullptr;
    return KwSpread_RangeAt(sp, index);
}

// The current range points into the list, so it has to be dropped together with the items.
void KwSpread_ClearRanges(KwSpreadInstance *sp)
{
    if (sp->ranges->count) KwList_DeleteList(sp->ranges, 0, sp->ranges->count, FALSE);
    sp->currentRange = nullptr;
}

void KwSpread_KeepOnlyRange(KwSpreadInstance *sp, KwSpreadRange *range)
{
    // Going backwards keeps the indexes still to be visited valid while items are deleted.
    // currentRange is not adjusted, so the range passed in should be the current one if that is to
    // stay valid.
    for (int i = sp->ranges->count; i-- > 0;)
        if (KwSpread_RangeAt(sp, i) != range) KwList_DeleteList(sp->ranges, i, 1, FALSE);
}

// A one-row range disappears, a row at either end shortens the range, and a row inside splits it:
// removing 5 from 3 to 8 leaves 3 to 4 and 6 to 8. The row is taken to lie within the range; this
// is not checked.
void KwSpread_RemoveRowFromRange(KwSpreadInstance *sp, KwSpreadRange *range, UINT row, UINT column)
{
    if (!range) return;
    if (range->uFirstRow == range->uLastRow) {
        for (int i = 0; i < sp->ranges->count; ++i) {
            if (KwSpread_RangeAt(sp, i) == range) {
                if (sp->currentRange == range) sp->currentRange = nullptr;
                KwList_DeleteList(sp->ranges, i, 1, FALSE);
                break;
            }
        }
        return;
    }
    // The direction in which the range was dragged is kept: removing 5 from 8 down to 3 gives 8 to
    // 6 and 4 to 3.
    BOOL down = range->uFirstRow < range->uLastRow;
    if (row == range->uFirstRow) {
        range->uFirstRow += down ? 1 : -1;
    } else if (row == range->uLastRow) {
        range->uLastRow += down ? -1 : 1;
    } else {
        // The second part is built before the first is shortened, because it needs the old last
        // row.
        KwSpreadRange split = {down ? row + 1 : row - 1, column, range->uLastRow, column};
        range->uLastRow = down ? row - 1 : row + 1;
        KwSpread_AddRange(sp, &split);
    }
}

// The rectangle spanned by a range's two corner cells; a corner scrolled out counts as the cell
// area's left or top edge, a corner past the last column or row as its right or bottom edge.
static RECT RangeRect(KwSpreadInstance *sp, const KwSpreadRange *r)
{
    RECT a, b;
    UINT corners[2][2] = {{r->uFirstRow, r->uFirstColumn}, {r->uLastRow, r->uLastColumn}};
    RECT *out[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        RECT &c = *out[i];
        UINT row = corners[i][0], column = corners[i][1];
        if (!KwSpread_GetColumnRect(sp, column, &c)) {
            // KwSpread_GetColumnRect fails both for a column past the end and for one scrolled out
            // to the left. The two need opposite edges, so they are told apart here.
            BOOL past = column != KWSP_HEADER && column >= sp->columnCount;
            c.left = c.right = past ? sp->rcCells.right : sp->rcCells.left;
        }
        if (!KwSpread_GetRowRect(sp, row, &c)) c.top = c.bottom = sp->rcCells.top;
    }
    // The corners can come in either order, hence the smaller and larger of each edge. The 1 turns
    // the inclusive edges into the exclusive ones Windows expects.
    RECT u = {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
              (a.right > b.right ? a.right : b.right) + 1, (a.bottom > b.bottom ? a.bottom : b.bottom) + 1};
    return u;
}

void KwSpread_InvalidateRange(KwSpreadInstance *sp, const KwSpreadRange *r, BOOL updateNow)
{
    if (!r) return;
    RECT u = RangeRect(sp, r);
    InvalidateRect(sp->hwnd, &u, TRUE);
    if (updateNow) UpdateWindow(sp->hwnd);
}

void KwSpread_InvalidateRanges(KwSpreadInstance *sp)
{
    for (int i = 0; i < sp->ranges->count; ++i) KwSpread_InvalidateRange(sp, KwSpread_RangeAt(sp, i), FALSE);
}

// ---- current cell and selection

// What stands up to two pixels outside a cell: the outer frame of both grid lines, a spinner, the
// themed rows that start a pixel higher.
void KwSpread_InvalidateCurrentFrame(KwSpreadInstance *sp, UINT row, UINT column)
{
    RECT cell;
    if (!KwSpread_GetCellRect(sp, row, column, &cell)) return;
    InflateRect(&cell, 2, 2);
    InvalidateRect(sp->hwnd, &cell, TRUE);
}

// Calls f(box, pressed) for each header box in view, in one order while the layout stays: the
// corner, the columns, the rows. A grid whose headers never look pressed has none to call.
template <typename F> static void ForEachPressableBox(KwSpreadInstance *sp, F f)
{
    if (!(sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN))) return;
    int header = sp->columnHeaderHeight, rhw = sp->rowHeaderWidth, rh = sp->rowHeight;
    if (header > 0) {
        if (rhw > 0) f(RECT{0, 0, rhw + 2, header}, KwSpread_HeaderBoxPressed(sp, KWSP_WHOLEROW, KWSP_HEADER));
        for (UINT c = 0; c < sp->columnCount; ++c) {
            RECT rc;
            if (!KwSpread_GetColumnRect(sp, c, &rc)) continue;
            // Columns are laid out from left to right, so nothing after this one can be in view.
            if (rc.left > sp->rcCells.right) break;
            f(RECT{rc.left - 2, 0, rc.right + 2, header}, KwSpread_HeaderBoxPressed(sp, KWSP_WHOLEROW, c));
        }
    }
    if (rhw > 0 && rh > 0) {
        UINT row = static_cast<UINT>(sp->vscroll.position);
        // Rows run to the bottom of the view whether or not they exist, so the number of boxes
        // depends on the layout alone. A row starting right on the bottom edge is included because
        // its box begins two pixels higher.
        for (int y = header; y - 1 < sp->rcCells.bottom; y += rh, ++row)
            f(RECT{0, y - 2, rhw + 2, y + rh + 1}, KwSpread_HeaderBoxPressed(sp, row, KWSP_HEADER));
    }
}

void KwSpread_SetCurrentCell(KwSpreadInstance *sp, UINT row, UINT column, BOOL reset)
{
    // Comes first because the commit stores the text under the current row and column, which
    // change further down.
    KwSpread_CommitEdit(sp);
    if (row == KWSP_WHOLEROW && column == KWSP_HEADER) {
        BOOL inRange = KwSpread_FindRange(sp, KWSP_WHOLEROW, KWSP_HEADER) != nullptr;
        // The corner stays the target if the keep option is set, or if multiple selection is on
        // and the corner is not selected yet. Otherwise the cell at the top left of the view is
        // taken, so choosing the corner a second time falls back to a single cell.
        if (!(sp->optC & KWSPX_KEEPSELONPRESS) &&
            !((sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) && !inRange)) {
            row = static_cast<UINT>(sp->vscroll.position);
            column = static_cast<UINT>(sp->hscroll.position);
        }
    } else if (row == KWSP_WHOLEROW) {
        if (!(sp->optB & KWSPS_COLUMNSELECT)) row = static_cast<UINT>(sp->vscroll.position);
    } else if (column == KWSP_HEADER) {
        if (!(sp->optB & KWSPS_ROWSELECT)) column = static_cast<UINT>(sp->hscroll.position);
    }
    // The selection mode is compared as a whole group here, unlike the single-bit tests above. In
    // pure row or column mode any target is widened to its full row or column.
    UINT kind = sp->optB & 0xF0;
    if (kind == KWSPS_ROWSELECT) column = KWSP_HEADER;
    if (kind == KWSPS_COLUMNSELECT) row = KWSP_WHOLEROW;

    BOOL selChanged = FALSE;
    if (reset) {
        KwSpreadRange one = {row, column, row, column};
        // Selecting what is already the sole range repaints nothing and sends no selection
        // notification.
        BOOL same = sp->ranges->count == 1 && !memcmp(KwSpread_RangeAt(sp, 0), &one, sizeof one);
        if (!same) {
            // The header boxes whose pressed look the ranges change are repainted, wherever they
            // are; the others stay, so that a move's update keeps to the rows it touches.
            std::vector<char> pressed;
            // Taken before the ranges change, to be compared box by box with the state afterwards.
            ForEachPressableBox(sp, [&](const RECT &, BOOL p) { pressed.push_back(p ? 1 : 0); });
            KwSpread_InvalidateRanges(sp);
            // The list is brought to exactly one item, which is then overwritten. If the insertion
            // fails the count stays 0 and the write below is skipped.
            if (sp->ranges->count != 1) {
                KwSpread_ClearRanges(sp);
                KwSpread_AddRange(sp, nullptr);
            }
            if (sp->ranges->count == 1) {
                *KwSpread_RangeAt(sp, 0) = one;
                sp->currentRange = KwSpread_RangeAt(sp, 0);
            }
            // The ranges were invalidated before the change to erase the old selection; this
            // second pass covers the new one.
            KwSpread_InvalidateRanges(sp);
            size_t i = 0;
            ForEachPressableBox(sp, [&](const RECT &box, BOOL p) {
                if (i < pressed.size() && pressed[i++] != (p ? 1 : 0)) InvalidateRect(sp->hwnd, &box, TRUE);
            });
            sp->anchorRow = row;
            sp->anchorColumn = column;
            selChanged = TRUE;
        }
    }
    if (row != sp->currentRow || column != sp->currentColumn) {
        // The frame may have been drawn before a scroll or resize, so the remembered rectangle is
        // repainted as well as the cell's present one.
        RECT frame = sp->rcEdit;  // the current-cell frame as last drawn
        if (!IsRectEmpty(&frame)) {
            InflateRect(&frame, 2, 2);
            InvalidateRect(sp->hwnd, &frame, TRUE);
        }
        KwSpread_InvalidateCurrentFrame(sp, sp->currentRow, sp->currentColumn);
        sp->currentRow = row;
        sp->currentColumn = column;
        if (reset && sp->currentRange) {
            sp->currentRange->uLastRow = row;
            sp->currentRange->uLastColumn = column;
        }
        KwSpread_InvalidateCurrentFrame(sp, row, column);
        // Sent once the new cell is stored, so a handler that queries the grid sees the new
        // position.
        KwSpread_Notify(sp, KWSPN_CURCELLCHANGED, row, column, -1, -1);
    }
    // The position is read from the instance again and not from the locals, so it is where the
    // cell stands after the notification above.
    if (selChanged) KwSpread_Notify(sp, KWSPN_SELCHANGED, sp->currentRow, sp->currentColumn, -1, -1);
}

void KwSpread_ExtendCurrentRange(KwSpreadInstance *sp, UINT row, UINT column)
{
    // Without a current range a new one starts at the anchor, which the last resetting
    // KwSpread_SetCurrentCell left behind.
    if (!sp->currentRange) {
        KwSpreadRange r = {sp->anchorRow, sp->anchorColumn, sp->anchorRow, sp->anchorColumn};
        sp->currentRange = KwSpread_AddRange(sp, &r);
        if (!sp->currentRange) return;
    }
    KwSpreadRange *r = sp->currentRange;
    // The first corner stays put and just the far one moves. Without multiple rows the range stays
    // in its first row; without multiple columns, or with several ranges allowed, it stays in its
    // first column.
    UINT lastRow = (sp->optB & KWSPS_MULTIROW) ? row : r->uFirstRow;
    UINT lastCol = ((sp->optB & KWSPS_MULTICOLUMN) && !(sp->optC & KWSPX_MULTIRANGE)) ? column : r->uFirstColumn;
    // A drag into a header selects whole columns or rows only if that mode is on or the other
    // coordinate is a header too. Otherwise the far corner stops at the first visible row or
    // column.
    if (lastRow == KWSP_WHOLEROW && lastCol != KWSP_HEADER && !(sp->optB & KWSPS_COLUMNSELECT))
        lastRow = static_cast<UINT>(sp->vscroll.position);
    if (lastCol == KWSP_HEADER && lastRow != KWSP_WHOLEROW && !(sp->optB & KWSPS_ROWSELECT))
        lastCol = static_cast<UINT>(sp->hscroll.position);
    // Mouse moves within one cell end here, with no repaint and no notification.
    if (lastRow == r->uLastRow && lastCol == r->uLastColumn) return;
    RECT before = RangeRect(sp, r);
    r->uLastRow = lastRow;
    r->uLastColumn = lastCol;
    RECT after = RangeRect(sp, r), u;
    // The union covers cells leaving the range as well as those joining it.
    UnionRect(&u, &before, &after);
    InvalidateRect(sp->hwnd, &u, TRUE);
    // The header boxes over the range reach a pixel or two past its cells, as the frames do.
    RECT strip = {u.left - 2, 0, u.right + 2, sp->rcCells.top};  // column header
    if (strip.bottom > 0) InvalidateRect(sp->hwnd, &strip, TRUE);
    strip = {0, u.top - 2, sp->rcCells.left + 2, u.bottom + 2};  // row header
    if (sp->rcCells.left > 0) InvalidateRect(sp->hwnd, &strip, TRUE);
    if (r->uLastRow != r->uFirstRow || r->uLastColumn != r->uFirstColumn) KwSpread_SetEditState(sp, 2);
    KwSpread_Notify(sp, KWSPN_SELCHANGED, sp->currentRow, sp->currentColumn, -1, -1);
}

// The cell under a point, FALSE past the last allowed row; a column past the last is the last.
static BOOL CellAtPoint(KwSpreadInstance *sp, int x, int y, UINT *row, UINT *column)
{
    *row = KwSpread_RowFromY(sp, y);
    // The header marker is let through explicitly, since as a number it would fail the comparison.
    // On FALSE the row has been written but the column has not.
    if (*row != KWSP_WHOLEROW && *row > KwSpread_LastAllowedRow(sp)) return FALSE;
    *column = KwSpread_ColumnFromX(sp, x);
    UINT last = KwSpread_LastAllowedColumn(sp);
    if (*column != KWSP_HEADER && *column > last) *column = last;
    return TRUE;
}

void KwSpread_ExtendSelectionToPoint(KwSpreadInstance *sp, int x, int y)
{
    UINT row, column;
    if (CellAtPoint(sp, x, y, &row, &column)) KwSpread_ExtendCurrentRange(sp, row, column);
}

void KwSpread_SetCurrentCellAtPoint(KwSpreadInstance *sp, int x, int y, BOOL reset)
{
    UINT row, column;
    if (CellAtPoint(sp, x, y, &row, &column)) KwSpread_SetCurrentCell(sp, row, column, reset);
}

UINT KwSpread_StepRow(UINT row, int delta, UINT last)
{
    // Computed in 64 bits so that going up cannot wrap: row 2 with delta -5 gives 0, and row 95
    // with delta 9 and last row 99 gives 99.
    long long n = static_cast<long long>(row) + delta;
    if (n < 0) n = 0;
    if (n > static_cast<long long>(last)) n = last;
    return static_cast<UINT>(n);
}

// ---- scrolling

void KwSpread_EnsureCellVisible(KwSpreadInstance *sp, UINT row, UINT column)
{
    // Finds the smallest scroll that brings the cell into view. The present position is the
    // starting value on each axis, so an axis whose cell is already visible, or is a header, does
    // not move.
    UINT top = static_cast<UINT>(sp->vscroll.position);
    if (row != KWSP_WHOLEROW) {
        // The cap keeps a large unsigned index from turning negative as an int.
        int r = static_cast<int>(row < 0x7FFFFFFF ? row : 0x7FFFFFFF);
        int hi = sp->vscroll.maximum + sp->vscroll.page;
        if (r < sp->vscroll.minimum) r = sp->vscroll.minimum;
        if (r > hi) r = hi;
        // The row becomes the last whole one in view: with page 9 and top 5, rows 5 to 14 show,
        // and asking for row 30 moves the top to 21.
        if (r > sp->vscroll.position + sp->vscroll.page) top = static_cast<UINT>(r - sp->vscroll.page);
        else if (r < sp->vscroll.position) top = static_cast<UINT>(r);
    }
    UINT left = static_cast<UINT>(sp->hscroll.position);
    // Fixed columns are in view at any scroll position.
    if (column != KWSP_HEADER && column >= FixedCount(sp)) {
        int c = static_cast<int>(column < 0x7FFFFFFF ? column : 0x7FFFFFFF);
        int hi = sp->hscroll.maximum + sp->hscroll.page;
        if (c < sp->hscroll.minimum) c = sp->hscroll.minimum;
        if (c > hi) c = hi;
        if (c < sp->hscroll.position) left = static_cast<UINT>(c);
        else if (c >= sp->hscroll.position + sp->hscroll.page) left = static_cast<UINT>(c - sp->hscroll.page);
    }
    KwSpread_ScrollTo(sp, top, left, TRUE);
}

void KwSpread_ScrollTo(KwSpreadInstance *sp, UINT topRow, UINT leftColumn, BOOL keepFixed)
{
    // The edit is only hidden: editing goes on until it is committed or cancelled.
    if (sp->hwndEdit && IsWindowVisible(sp->hwndEdit)) ShowWindow(sp->hwndEdit, SW_HIDE);
    // The models work on copies, so the old positions are still there to measure how far the
    // pixels must move.
    KwScrollModel h = sp->hscroll, v = sp->vscroll;
    int dx = 0, dy = 0;
    // A column above this limit leaves the horizontal position alone. With keepFixed, so does a
    // request for a fixed column.
    if (leftColumn <= 0xFEFF && static_cast<int>(leftColumn) != h.position &&
        !(keepFixed && leftColumn < FixedCount(sp))) {
        HorizontalModel(sp, h, static_cast<int>(leftColumn));
        // Measured from the clamped position, not the requested one. Moving on to later columns
        // shifts the picture left, hence the minus sign.
        dx = -ColumnDistance(sp, sp->hscroll.position, h.position);
    }
    if (topRow != KWSP_KEEP && topRow <= 0x7FFFFFFF && static_cast<int>(topRow) != v.position) {
        VerticalModel(sp, v, static_cast<int>(topRow));
        dy = (sp->vscroll.position - v.position) * sp->rowHeight;
        // Once the distance exceeds the height of the view, all of it is uncovered and a larger
        // value changes nothing.
        if (dy > 8192) dy = 8192;
        if (dy < -8192) dy = -8192;
    }
    // The position can change without any pixels moving, for instance across columns of zero
    // width, so it is stored even here.
    if (!dx && !dy) {
        sp->hscroll.position = h.position;
        sp->vscroll.position = v.position;
        return;
    }
    // Both models are in place before any pixels move, so painting that follows uses the new
    // positions.
    sp->hscroll = h;
    sp->vscroll = v;
    // The column header moves with a horizontal scroll and the row header with a vertical one,
    // so the two axes scroll one after the other, each over its own rectangle.
    if (dx) {
        RECT scroll = sp->rcScroll;
        scroll.top = 0;
        ScrollArea(sp, dx, 0, scroll);
    }
    if (dy) {
        RECT scroll = sp->rcScroll;
        scroll.left = 0;
        ScrollArea(sp, 0, dy, scroll);
    }
    KwSpread_UpdateScrollBars(sp);
}

void KwSpread_OnScroll(KwSpreadInstance *sp, int bar, WPARAM wParam)
{
    KwScrollModel &m = bar == SB_VERT ? sp->vscroll : sp->hscroll;
    // At least 1, so that paging still moves in a view too small for a page.
    int pos = m.position, step = m.page > 1 ? m.page : 1;
    switch (LOWORD(wParam)) {
    case SB_LINEUP: if (pos > m.minimum) --pos; break;
    case SB_LINEDOWN: if (pos < m.maximum) ++pos; break;
    // The limit is 0 even for columns; HorizontalModel lifts the value to the first scrolled
    // column. With two fixed columns, position 4 and page 3, the request is 1 and the result 2.
    case SB_PAGEUP: pos -= step; if (pos < 0) pos = 0; break;
    case SB_PAGEDOWN: pos += step; if (pos > m.maximum) pos = m.maximum; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        // The message carries only 16 bits of the thumb: past them the bar's own 32-bit
        // tracking position is the thumb's.
        pos = HIWORD(wParam);
        SCROLLINFO si = {sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        if (m.maximum + m.page > 0xFFFF && GetScrollInfo(sp->hwnd, bar, &si)) pos = si.nTrackPos;
        if (pos < m.minimum) pos = m.minimum;
        if (pos > m.maximum) pos = m.maximum;
        break;
    }
    default: return;
    }
    if (pos == m.position) return;
    ++sp->scrolling;
    // keepFixed is off so that a request below the fixed columns is clamped by the model rather
    // than ignored.
    if (bar == SB_VERT) KwSpread_ScrollTo(sp, static_cast<UINT>(pos), KWSP_KEEP, FALSE);
    else KwSpread_ScrollTo(sp, KWSP_KEEP, static_cast<UINT>(pos), FALSE);
    --sp->scrolling;
}

// ---- in-place editing

static BOOL MayEdit(KwSpreadInstance *sp, UINT row, UINT column)
{
    // A whole-row marker passes, since a selected column can be edited through it. The append row
    // does not: it has no data yet.
    if (row != KWSP_WHOLEROW && row >= sp->rowCount) return FALSE;
    // Also turns away the header marker, which sorts above real columns, before the column array
    // is indexed.
    if (column >= sp->columnCount) return FALSE;
    const KwSpreadColumn &c = sp->columns[column];
    // Where the column or the grid asks for it, the owner decides instead of the column's editable
    // flag, and just the answer 1 permits editing.
    if ((c.wFlags & KWSPCOL_ASKEDIT) || (sp->optB & KWSPS_ASKCANEDIT))
        return sp->table.pfnCanEdit(&sp->table, KwSpread_OutRow(sp, row), column, 0) == 1;
    return (c.wFlags & KWSPCOL_EDITABLE) != 0;
}

// State 0 is idle, 1 editing, 2 a selection of several cells. A request to edit that cannot be met
// turns into 0 and runs on into the common end, which hides the edit window. That end stores no
// text, so callers that want it kept go through KwSpread_CommitEdit.
void KwSpread_SetEditState(KwSpreadInstance *sp, int state)
{
    if (state != 2 && sp->mode == KWSP_MODE_MULTICELL) {
        KwSpread_InvalidateRanges(sp);
        sp->mode = KWSP_MODE_IDLE;
    }
    if (state == 1) {
        if (!sp->hwndEdit || sp->mode >= KWSP_MODE_SUSPENDED || !MayEdit(sp, sp->currentRow, sp->currentColumn)) {
            state = 0;
        } else {
            UINT row = sp->currentRow;
            KwSpreadRange *r = sp->currentRange;
            // With a whole column selected the current row is only a marker, so the edit is placed
            // on row 0 and takes its text from there.
            if (r && r->uFirstRow == KWSP_WHOLEROW && r->uFirstColumn == r->uLastColumn) row = 0;
            // Must come before the rectangle is computed, because scrolling moves the cell. It may
            // also hide the edit, which is shown again below.
            KwSpread_EnsureCellVisible(sp, row, sp->currentColumn);
            RECT rc;
            BOOL placed = KwSpread_GetCellRect(sp, row, sp->currentColumn, &rc);
            if (placed) {
                InflateRect(&rc, 1, 1);
                // Remembered for repainting when the edit closes and when the current cell moves.
                // The edges are inclusive, hence the 1 added to the window size.
                sp->rcEdit = rc;
                SetWindowPos(sp->hwndEdit, nullptr, rc.left, rc.top, rc.right - rc.left + 1, rc.bottom - rc.top + 1,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            // The owner can refuse with -1. It is asked before its text is fetched or the edit is
            // shown.
            if (!placed || KwSpread_Notify(sp, KWSPN_BEGINEDIT, sp->currentRow, sp->currentColumn, -1, -1) == -1) {
                state = 0;
            } else {
                KwSpreadCell *cell =
                    sp->table.pfnGetCellText(&sp->table, KwSpread_OutRow(sp, row), sp->currentColumn, KWSPQ_EDIT);
                WCHAR text[1024];
                int n = 0;
                if (cell && cell->pszText) {
                    // The length comes from the cell, so its text needs no terminator. It is cut
                    // to leave room for one here, and a negative length counts as empty.
                    n = cell->cchText < 1023 ? cell->cchText : 1023;
                    if (n < 0) n = 0;
                    memcpy(text, cell->pszText, n * sizeof(WCHAR));
                }
                text[n] = 0;
                SetWindowTextW(sp->hwndEdit, text);
                SendMessageW(sp->hwndEdit, EM_SETSEL, 0, 0x7FFF);
                ShowWindow(sp->hwndEdit, SW_SHOW);
                SetFocus(sp->hwndEdit);
                // Cleared after the text has been filled in, so that filling alone does not count
                // as a change by the user.
                sp->editModified = 0;
                sp->mode = KWSP_MODE_EDITING;
                KwSpread_UpdateTooltip(sp);
                return;
            }
        }
    }
    if (sp->hwndEdit) {
        // Focus goes back to the grid before the window is hidden, otherwise keys would keep going
        // to an invisible edit.
        if (GetFocus() == sp->hwndEdit) SetFocus(sp->hwnd);
        if (IsWindowVisible(sp->hwndEdit)) {
            ShowWindow(sp->hwndEdit, SW_HIDE);
            InvalidateRect(sp->hwnd, &sp->rcEdit, TRUE);
        }
    }
    if (sp->mode < KWSP_MODE_SUSPENDED) sp->mode = state;  // suspension outlasts editing
    KwSpread_UpdateTooltip(sp);
}

// Hands changed text to the owner and closes the edit. Outside editing it does nothing, so
// KwSpread_SetCurrentCell can call it each time.
void KwSpread_CommitEdit(KwSpreadInstance *sp)
{
    if (sp->mode != KWSP_MODE_EDITING) return;
    if (sp->editModified && sp->hwndEdit) {
        WCHAR text[1024];
        text[0] = 0;
        GetWindowTextW(sp->hwndEdit, text, 1024);
        text[1023] = 0;
        sp->editModified = 0;  // an owner that commits again from inside SetCellText stores nothing twice
        UINT flags = sp->table.pfnSetCellText(&sp->table, KwSpread_OutRow(sp, sp->currentRow), sp->currentColumn, KWSPQ_EDIT,
                                              reinterpret_cast<LPARAM>(text));
        KwSpread_InvalidateCell(sp, sp->currentRow, sp->currentColumn, flags);
        // Flags of 0 from the owner mean nothing was stored, so no notification follows.
        if (flags) KwSpread_Notify(sp, KWSPN_CELLEDITED, sp->currentRow, sp->currentColumn, -1, -1);
    }
    sp->editModified = 0;
    // Checked again because the owner's callbacks ran in between and may have suspended the grid.
    if (sp->mode < KWSP_MODE_SUSPENDED) KwSpread_SetEditState(sp, 0);
}

void KwSpread_CancelEdit(KwSpreadInstance *sp)
{
    // Cleared first, so a commit triggered while the edit is closing finds nothing to store.
    sp->editModified = 0;
    if (sp->mode == KWSP_MODE_EDITING) KwSpread_SetEditState(sp, 0);
}

// ---- keyboard

// Mouse state flags of an item drag (the mouse handlers set them).
#define KWSP_MOUSE_ITEMDRAG 0x10u  // an item drag was started and notified
#define KWSP_MOUSE_OWNDRAG  0x20u  // the grid tracks it itself

// The owner's key filter, on the current range in the owner's form.
static int OwnerFilterKey(KwSpreadInstance *sp, WPARAM key, LPARAM keyData)
{
    KwSpreadRange owned;
    return sp->table.pfnFilterKey(&sp->table, KwSpread_OwnerRange(sp, sp->currentRange, &owned), WM_KEYDOWN, key,
                                  keyData);
}

LRESULT KwSpread_OnKeyDown(KwSpreadInstance *sp, WPARAM key, LPARAM keyData)
{
    // Movement keys only work out a target row and column and leave the switch by break; the code
    // after it then moves the cell or extends the selection. Keys that act by themselves return
    // from inside the switch.
    BOOL shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    UINT row = sp->currentRow, col = sp->currentColumn;
    UINT lastRow = KwSpread_LastAllowedRow(sp), lastCol = KwSpread_LastAllowedColumn(sp);
    BOOL extend = shift && (sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN));
    // An extending key continues from the far corner of the range, not from the current cell,
    // which stays where the selection began.
    if (extend && !(sp->optC & KWSPX_ALTMOUSE)) {
        if (sp->currentRange) {
            row = sp->currentRange->uLastRow;
            col = sp->currentRange->uLastColumn;
        } else {
            row = sp->anchorRow;
            col = sp->anchorColumn;
        }
    }
    int page = sp->vscroll.page > 1 ? sp->vscroll.page : 1;
    // The count is tested first, as the current column may be a header or the append column, and
    // neither has an entry in the array.
    BOOL readOnly = sp->currentColumn < sp->columnCount &&
                    (sp->columns[sp->currentColumn].wFlags & KWSPCOL_READONLY);
    switch (key) {
    case VK_UP:
    case VK_PRIOR: {
        UINT step = key == VK_UP ? 1u : static_cast<UINT>(page);
        if (row == KWSP_WHOLEROW) break;
        if (row == 0) {
            // Only row 0 leads up into the column header; a page up stops at row 0 first.
            if ((sp->optB & KWSPS_COLUMNSELECT) ||
                ((sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) && col == KWSP_HEADER))
                row = KWSP_WHOLEROW;
        } else {
            row = KwSpread_StepRow(row, -static_cast<int>(step), lastRow);
        }
        break;
    }
    case VK_DOWN:
    case VK_NEXT:
        if (row == KWSP_WHOLEROW) row = 0;
        else row = KwSpread_StepRow(row, key == VK_DOWN ? 1 : page, lastRow);
        break;
    case VK_LEFT:
        if (col == KWSP_HEADER) break;
        if (col == 0) {
            if ((sp->optB & KWSPS_ROWSELECT) ||
                ((sp->optB & (KWSPS_MULTIROW | KWSPS_MULTICOLUMN)) && row == KWSP_WHOLEROW))
                col = KWSP_HEADER;
        } else {
            --col;
        }
        break;
    case VK_RIGHT:
        col = col == KWSP_HEADER ? 0 : (col + 1 > lastCol ? lastCol : col + 1);
        break;
    case VK_HOME: row = 0; col = 0; break;
    case VK_END:
        // Stops at the last existing row and column, even when an append row or column could be
        // reached with the arrows.
        row = sp->rowCount ? sp->rowCount - 1 : 0;
        col = sp->columnCount ? sp->columnCount - 1 : 0;
        break;
    case VK_TAB:
        // Tab starts from the current cell even with Shift held, so the extended corner picked
        // above is dropped. In a grid of three columns, Tab on row 4, column 2 goes to row 5,
        // column 0; on the last row it returns to column 0 of the same row.
        row = sp->currentRow;
        col = sp->currentColumn;
        if (shift) {
            if (col != KWSP_HEADER && col > 0) --col;
        } else if (col == KWSP_HEADER || col + 1 >= sp->columnCount) {
            col = 0;
            if (row != KWSP_WHOLEROW && row + 1 < sp->rowCount) row = row + 1;
        } else {
            ++col;
        }
        KwSpread_SetCurrentCell(sp, row, col, TRUE);
        KwSpread_EnsureCellVisible(sp, sp->currentRow, sp->currentColumn);
        return 0;
    case VK_RETURN:
    case VK_SPACE:
    case VK_F2:
        // The owner sees the key first; a nonzero answer means it has been dealt with.
        if (!OwnerFilterKey(sp, key, keyData) && !readOnly)
            KwSpread_SetEditState(sp, 1);
        return 0;
    case VK_ESCAPE:
        // A drag the owner took over (notified, not tracked by the grid) is the owner's to stop.
        if ((sp->mouseFlags & (KWSP_MOUSE_ITEMDRAG | KWSP_MOUSE_OWNDRAG)) == KWSP_MOUSE_ITEMDRAG &&
            OwnerFilterKey(sp, key, keyData))
            return 0;
        // Otherwise Escape goes to whichever mouse handler is active, so that it can end its own
        // drag.
        return sp->mouseProc ? sp->mouseProc(sp, WM_KEYDOWN, key, keyData) : 0;
    case VK_INSERT:
        if (shift) SendMessageW(sp->hwnd, WM_PASTE, 0, 0);
        else if (ctrl) SendMessageW(sp->hwnd, WM_COPY, 0, 0);
        return 0;
    case VK_DELETE:
        if (shift) SendMessageW(sp->hwnd, WM_CUT, 0, 0);
        else if (!ctrl) SendMessageW(sp->hwnd, WM_CLEAR, 0, 0);
        return 0;
    case VK_BACK:
        if (keyData & 0x2000000) SendMessageW(sp->hwnd, WM_UNDO, 0, 0);
        return 0;
    case VK_APPS:
        // The -1 in place of a point is how Windows marks a context menu opened from the keyboard.
        SendMessageW(sp->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(sp->hwnd), -1);
        return 0;
    case VK_NUMLOCK:
        return 0;
    default:
        if (ctrl) {
            switch (key) {
            case 'A': SendMessageW(sp->hwnd, KWSPM_SELECTALL, 0, 0); break;
            case 'C': SendMessageW(sp->hwnd, WM_COPY, 0, 0); break;
            case 'V': SendMessageW(sp->hwnd, WM_PASTE, 0, 0); break;
            case 'X': SendMessageW(sp->hwnd, WM_CUT, 0, 0); break;
            case 'Z': SendMessageW(sp->hwnd, shift ? KWSPM_REDO : WM_UNDO, 0, 0); break;
            }
            // Every Ctrl combination that reaches this branch ends here, known or not, so none of
            // them is offered to the owner's filter or opens the edit.
            return 0;
        }
        if (key == VK_F10 && shift) {
            SendMessageW(sp->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(sp->hwnd), -1);
            return 0;
        }
        if (!OwnerFilterKey(sp, key, keyData) &&
            ((key >= 0x30 && key <= 0x6F) || (key >= 0x80 && key <= 0xEF)) && !readOnly &&
            (sp->optB & KWSPS_EDITABLE)) {
            KwSpread_SetEditState(sp, 1);
            // The key that opened the edit is passed on to it, but only if it did open, since
            // KwSpread_SetEditState can refuse.
            if (sp->mode == KWSP_MODE_EDITING) SendMessageW(sp->hwndEdit, WM_KEYDOWN, key, keyData);
        }
        return 0;
    }
    if (extend) {
        if (!sp->currentRange && !(sp->optC & KWSPX_ALTMOUSE)) return 0;
        UINT lr = sp->currentRange ? sp->currentRange->uLastRow : sp->anchorRow;
        UINT lc = sp->currentRange ? sp->currentRange->uLastColumn : sp->anchorColumn;
        if (sp->optC & KWSPX_ALTMOUSE) {
            lr = sp->currentRow;
            lc = sp->currentColumn;
        }
        if (row != lr || col != lc) {
            // Done while all ranges are still listed, because those about to be removed must be
            // repainted too.
            KwSpread_InvalidateRanges(sp);
            // Here the current cell travels with the selection. Without a reset the ranges stay as
            // they are for the steps below.
            if (sp->optC & KWSPX_ALTMOUSE) KwSpread_SetCurrentCell(sp, row, col, FALSE);
            if (sp->currentRange) KwSpread_KeepOnlyRange(sp, sp->currentRange);
            else KwSpread_ClearRanges(sp);
            KwSpread_ExtendCurrentRange(sp, row, col);
            KwSpread_EnsureCellVisible(sp, row, col);
        }
        return 0;
    }
    // With several ranges allowed, Ctrl moves the current cell and leaves the selection alone.
    if (ctrl && (sp->optC & KWSPX_MULTIRANGE)) KwSpread_SetCurrentCell(sp, row, col, FALSE);
    else KwSpread_SetCurrentCell(sp, row, col, TRUE);
    // The stored cell is used, since KwSpread_SetCurrentCell may have replaced a header target
    // with a visible cell.
    KwSpread_EnsureCellVisible(sp, sp->currentRow, sp->currentColumn);
    return 0;
}

// ---- clipboard and commands

LRESULT KwSpread_Clipboard(KwSpreadInstance *sp, UINT msg)
{
    KwSpreadCallbacks *t = &sp->table;
    KwSpreadRange owned;
    KwSpreadRange *range = KwSpread_OwnerRange(sp, sp->currentRange, &owned);
    LRESULT flags = 0, answer = 0;
    if (msg == WM_CUT || msg == WM_COPY || msg == WM_PASTE) {
        UINT formats[10] = {};
        int n = t->pfnGetClipboardFormats(t, range, formats, 10, msg);
        // The owner names its formats before the clipboard is opened, so with nothing to offer or
        // accept it stays closed.
        if (n <= 0 || !OpenClipboard(sp->hwnd)) return 0;
        if (n > 10) n = 10;
        if (msg == WM_PASTE) {
            for (int i = 0; i < n; ++i) {
                // The owner's order is its preference: the first format that is present and can be
                // locked is pasted, and the rest are not tried.
                HANDLE h = IsClipboardFormatAvailable(formats[i]) ? GetClipboardData(formats[i]) : nullptr;
                void *data = h ? GlobalLock(h) : nullptr;
                if (!data) continue;
                // The block lives on the stack and its memory is unlocked right after the call, so
                // the owner must take what it needs during it. GlobalSize may report more than the
                // data's own length.
                struct { void *data; DWORD size; } block = {data, static_cast<DWORD>(GlobalSize(h))};
                flags = t->pfnCommand(t, range, reinterpret_cast<LPARAM>(&formats[i]),
                                      reinterpret_cast<LPARAM>(&block), WM_PASTE);
                GlobalUnlock(h);
                PostMessageW(sp->hwnd, KWSPM_NOTIFY, KWSPN_PASTED, 0);
                answer = 1;
                break;
            }
        } else {
            BOOL emptied = FALSE;
            for (int i = n; i-- > 0;) {
                HANDLE h = reinterpret_cast<HANDLE>(
                    t->pfnCommand(t, range, reinterpret_cast<LPARAM>(&formats[i]), 0, msg));
                if (!h) continue;
                // Emptied only when the first data is in hand, so a copy that yields nothing
                // leaves the earlier contents alone. Emptying also makes this window the clipboard
                // owner, which SetClipboardData needs.
                if (!emptied) EmptyClipboard();
                emptied = TRUE;
                if (SetClipboardData(formats[i], h)) answer = 1;
                else GlobalFree(h);  // not taken: still ours
            }
            // The cells are cleared only after at least one format reached the clipboard;
            // otherwise a failed cut would lose them.
            if (msg == WM_CUT && answer)
                flags = t->pfnCommand(t, range, reinterpret_cast<LPARAM>(formats), 0, WM_CLEAR);
        }
        CloseClipboard();
    } else if (msg == WM_DESTROYCLIPBOARD) {
        // Losing the clipboard can change how the cells look but not what they hold, so this just
        // repaints as the owner asks and posts no notification.
        KwSpread_InvalidateCell(sp, sp->currentRow, sp->currentColumn,
                                static_cast<UINT>(t->pfnCommand(t, range, 0, 0, msg)));
        return 0;
    } else {
        flags = t->pfnCommand(t, range, 0, 0, msg);
    }
    // The owner's flags say what to repaint, and 0 means nothing changed. The notifications are
    // posted, so they arrive after the clipboard has been closed.
    if (flags) {
        KwSpread_InvalidateCell(sp, sp->currentRow, sp->currentColumn, static_cast<UINT>(flags));
        PostMessageW(sp->hwnd, KWSPM_NOTIFY, KWSPN_PASTED, 0);
        PostMessageW(sp->hwnd, KWSPM_NOTIFY, KWSPN_COMMANDDONE, 0);
    }
    return answer;
}

UINT KwSpread_EditCaps(KwSpreadInstance *sp)
{
    // Bits: 0x1 cut, 0x2 copy, 0x4 paste, 0x8 clear, 0x10 undo. While a cell is being edited the
    // edit window answers for itself; otherwise the owner does, by offering formats for each
    // command.
    UINT caps = 0;
    if (sp->mode == KWSP_MODE_EDITING && sp->hwndEdit) {
        if (SendMessageW(sp->hwndEdit, EM_CANUNDO, 0, 0)) caps |= 0x10;
        DWORD a = 0, b = 0;
        SendMessageW(sp->hwndEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        // Equal ends mean an empty selection, with nothing to copy or clear.
        if (a != b) caps |= 0x2 | 0x8;
        if (IsClipboardFormatAvailable(CF_TEXT)) caps |= 0x4;
        return caps;
    }
    KwSpreadCallbacks *t = &sp->table;
    KwSpreadRange owned;
    KwSpreadRange *range = KwSpread_OwnerRange(sp, sp->currentRange, &owned);
    UINT formats[10];
    static const struct { UINT msg, bit; } kinds[] = {{WM_UNDO, 0x10}, {WM_CLEAR, 0x8}, {WM_COPY, 0x2}, {WM_CUT, 0x1}};
    for (const auto &k : kinds) {
        memset(formats, 0, sizeof formats);
        if (t->pfnGetClipboardFormats(t, range, formats, 10, k.msg)) caps |= k.bit;
    }
    memset(formats, 0, sizeof formats);
    // For paste the owner's list is not enough: one of its formats must also be on the clipboard
    // now.
    int n = t->pfnGetClipboardFormats(t, range, formats, 10, WM_PASTE);
    for (int i = 0; i < n && i < 10; ++i)
        if (IsClipboardFormatAvailable(formats[i])) {
            caps |= 0x4;
            break;
        }
    return caps;
}

// The destination is a gap counted before the move. With columns A B C D E, moving the two from
// index 1 to 5 gives A D E B C, and moving them to 0 gives B C A D E.
void KwSpread_MoveColumns(KwSpreadInstance *sp, UINT destination, UINT first, UINT count)
{
    UINT n = sp->columnCount;
    if (!n || first >= n || !count) return;
    // Subtracting from the total cannot wrap, as first is below it, whereas first + count could.
    if (count > n - first) count = n - first;
    if (destination > n) destination = n;
    // A gap inside the block or at either of its edges leaves the order as it is.
    if (destination >= first && destination <= first + count) return;
    KwSpreadColumn *cols = sp->columns;
    // The block is set aside because shifting the columns in between overwrites its place.
    KwSpreadColumn *block = static_cast<KwSpreadColumn *>(_alloca(count * sizeof(KwSpreadColumn)));
    memcpy(block, cols + first, count * sizeof *block);
    if (destination < first) {
        memmove(cols + destination + count, cols + destination, (first - destination) * sizeof *cols);
        memcpy(cols + destination, block, count * sizeof *block);
    } else {
        memmove(cols + first, cols + first + count, (destination - first - count) * sizeof *cols);
        // The gap was counted with the block still in front of it, so its final start lies count
        // places lower.
        memcpy(cols + destination - count, block, count * sizeof *block);
    }
    sp->metricsDirty = 1;
    InvalidateRect(sp->hwnd, nullptr, TRUE);
}

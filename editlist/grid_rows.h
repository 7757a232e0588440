// grid_rows: the rows that a grid's selected ranges cover, for the dialogs that act on them.
#pragma once

#include "controls/controls.h"

#include <new>

// The rows [first, last] of one selected range over a grid of `rows` rows, whichever way round
// its ends are given. A range that reaches the header row holds every row, as the grid paints
// it. False when the range holds none of the rows.
inline bool GridRangeRows(const KwSpreadRange &range, UINT rows, UINT *first, UINT *last)
{
    UINT a = range.uFirstRow, b = range.uLastRow;
    if (a > b) {
        UINT t = a;
        a = b;
        b = t;
    }
    if (KwSpread_IsHeaderRow(b, rows)) a = 0;
    if (rows == 0 || a >= rows) return false;
    *first = a;
    *last = b < rows ? b : rows - 1;
    return true;
}

// Calls visit(row) for every row of every selected range of the grid, range by range.
template <class Visit>
void ForEachSelectedRow(HWND grid, UINT rows, Visit visit)
{
    int count = (int)SendMessageW(grid, KWSPM_GETRANGECOUNT, 0, 0);
    if (count <= 0 || rows == 0) return;
    KwSpreadRange *ranges = new (std::nothrow) KwSpreadRange[count];
    if (!ranges) return;
    if (SendMessageW(grid, KWSPM_GETRANGES, (WPARAM)count, (LPARAM)ranges)) {
        for (int i = 0; i < count; ++i) {
            UINT first, last;
            if (!GridRangeRows(ranges[i], rows, &first, &last)) continue;
            for (UINT row = first; row <= last; ++row) visit(row);
        }
    }
    delete[] ranges;
}

// The grid's embedded controls in long lists: a grid with a trackbar, a fader and a spinner column
// built (from no rows), refreshed (rebuilt at the same row count, and with one row more) at 1,000
// to 1,000,000 rows, with the bytes the instance arrays take per row. Only the visible rows are
// painted, so the figures are the instances' cost alone and should grow linearly with the rows.
//   bench_embedded.exe [largest row count]
#include "bench_messages.h"
#include "bench_timer.h"
#include "controls/controls.h"
#include "controls/spread_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

namespace {

// Measures what a KWSPM_REFRESH costs when three of a grid's four columns carry embedded controls.
// For each row count main creates a fresh grid, gives it callbacks that read the row count from an
// Owner, and then times building, refreshing, growing by one row and destroying. The timed bodies
// change nothing but the grid: the setups set owner.rows beforehand and paint outside the clock.
// Owner and the callback table must outlive the grid, which is why the grid is destroyed inside
// the loop.
const WCHAR kGridClass[] = L"kweditlistBld571SpreadClass";

struct Owner {
    UINT rows = 0;
    WCHAR text[32] = {};
};

// Valid because main stores the Owner's address in lOwnerData before it hands the table to the
// grid.
Owner *Of(KwSpreadCallbacks *t) { return reinterpret_cast<Owner *>(t->lOwnerData); }
UINT WINAPI RowCount(KwSpreadCallbacks *t) { return Of(t)->rows; }
// The text lies in the owner's one buffer, so each call overwrites the one before.
KwSpreadCell *WINAPI CellText(KwSpreadCallbacks *t, UINT row, UINT, UINT)
{
    Owner *o = Of(t);
    // row % 101 keeps the number within the controls' range of 0 to 100: row 250 gives 48. At most
    // 31 characters are written, which leaves the zeroed last element as the terminator.
    t->cell.cchText = _snwprintf(o->text, 31, L"%u", row % 101);
    t->cell.pszText = o->text;
    return &t->cell;
}
UINT WINAPI SetCellText(KwSpreadCallbacks *, UINT, UINT, UINT, LPARAM) { return 0; }
// One record answers for every row, so RowInfo costs next to nothing in the timings.
KwSpreadRowInfo g_info = {L"", {1, 0, 0, 0}};
KwSpreadRowInfo *WINAPI RowInfo(KwSpreadCallbacks *, UINT) { return &g_info; }
void WINAPI Format(KwSpreadCallbacks *, UINT, int position, WCHAR *buffer, int capacity)
{
    _snwprintf(buffer, capacity, L"%d", position);
}

// Range 0..100, default 50, a 30-pixel text part (fader and trackbar) or a 16-pixel spinner.
KwSpreadColumnControl Record(DWORD kind)
{
    KwSpreadColumnControl c = {};
    c.dwKind = kind;
    c.lParam[0] = 0;
    c.lParam[1] = 100;
    // The slots of lParam depend on the kind: here the pixel width goes in slot 3 and the callback
    // in slot 6, while the other kinds keep the default in slot 2 and the width in slot 4.
    if (kind == 2) {
        c.lParam[3] = 16;
        c.lParam[4] = 1;
        c.lParam[5] = 10;
        c.lParam[6] = reinterpret_cast<LONG_PTR>(Format);
    } else {
        c.lParam[2] = 50;
        c.lParam[4] = 30;
        // Kind 1, the fader, has its callback in slot 5; kind 4, the trackbar, has it in slot 6.
        c.lParam[kind == 1 ? 5 : 6] = reinterpret_cast<LONG_PTR>(Format);
    }
    return c;
}

// Asks the global heap for the size of the block behind the pointer. The heap may round a block
// up, so the result can exceed the bytes requested; a null array counts as 0.
SIZE_T ArrayBytes(BYTE *array)
{
    HGLOBAL block = array ? GlobalHandle(array) : nullptr;
    return block ? GlobalSize(block) : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // An argument of 50000 runs 1,000 and 10,000 rows only. Text that isn't a number reads as 0
    // and runs no case.
    const UINT largest = argc > 1 ? static_cast<UINT>(strtoul(argv[1], nullptr, 10)) : 1000000u;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    SpreadInitialize(instance, kGridClass);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"KwEmbeddedBenchOwner";
    RegisterClassW(&wc);
    HWND frame = CreateWindowExW(0, wc.lpszClassName, L"grid", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 700,
                                 nullptr, nullptr, instance, nullptr);
    KwSpreadColumnControl trackbar = Record(4), fader = Record(1), spinner = Record(2);
    printf("%-40s %9s %12s %12s %14s\n", "case", "rows", "min ms", "med ms", "bytes per row");
    for (UINT n : {1000u, 10000u, 100000u, 1000000u}) {
        if (n > largest) break;
        Owner owner;
        KwSpreadCallbacks table = {};
        table.lOwnerData = reinterpret_cast<LONG_PTR>(&owner);
        table.pfnGetRowCount = RowCount;
        table.pfnGetCellText = CellText;
        table.pfnSetCellText = SetCellText;
        table.pfnGetRowInfo = RowInfo;
        KwSpreadColumn columns[4] = {};
        WCHAR headers[32] = L"Row\0Trackbar\0Fader\0Spinner";
        // Character positions in headers: "Row" and its terminator take 4, "Trackbar" 9 more,
        // "Fader" 6 more. Changing a header means changing the offsets after it.
        const WORD offsets[4] = {0, 4, 13, 19};
        KwSpreadColumnControl *controls[4] = {nullptr, &trackbar, &fader, &spinner};
        for (int i = 0; i < 4; ++i) {
            columns[i].sWidthSpec = i ? 180 : 60;
            columns[i].wFlags = KWSPCOL_LEFT;
            columns[i].wHeaderOffset = offsets[i];
            columns[i].dwColumnId = static_cast<DWORD>(i);
            columns[i].pControl = controls[i];
        }
        KwSpreadColumnSet set = {4, 4, 0, columns, headers};
        HWND grid = CreateWindowExW(0, kGridClass, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 780, 660, frame,
                                    (HMENU)1, instance, nullptr);
        SendMessageW(grid, KWSPM_SETCALLBACKS, 0, (LPARAM)&table);
        SendMessageW(grid, KWSPM_SETCOLUMNS, 0, (LPARAM)&set);
        UpdateWindow(grid);
        // The largest list gets fewer rounds to keep the run short; both counts are odd, so the
        // median is a true middle value.
        const int rounds = n >= 1000000u ? 3 : 5;
        BenchFigure build = BenchRounds(
            rounds,
            [&] {
                // Refreshing at zero rows first makes every timed round build from nothing. The
                // new count is set last, so it is the timed refresh that first sees it.
                owner.rows = 0;
                SendMessageW(grid, KWSPM_REFRESH, 0, 0);
                UpdateWindow(grid);
                BenchPump();
                owner.rows = n;
            },
            [&] { SendMessageW(grid, KWSPM_REFRESH, 0, 0); });
        UpdateWindow(grid);
        // Read while the grid still holds n rows, before the growing case changes the count.
        const KwSpreadInstance *sp = KwSpread_FromWindow(grid);
        SIZE_T bytes = 0;
        for (UINT c = 1; c < 4; ++c)
            bytes += ArrayBytes(sp->runtime[c].trackbars) + ArrayBytes(sp->runtime[c].faders) +
                     ArrayBytes(sp->runtime[c].spinners);
        printf("%-40s %9u %12.3f %12.3f %14.1f\n", "build (no rows before)", n, build.minimum * 1e3,
               build.median * 1e3, static_cast<double>(bytes) / n);
        BenchFigure refresh = BenchRounds(
            rounds, [&] { UpdateWindow(grid); BenchPump(); }, [&] { SendMessageW(grid, KWSPM_REFRESH, 0, 0); });
        printf("%-40s %9u %12.3f %12.3f\n", "refresh (same rows, rebuilt)", n, refresh.minimum * 1e3,
               refresh.median * 1e3);
        BenchFigure grown = BenchRounds(
            rounds,
            [&] {
                // Back to n rows before each round; otherwise from the second round on the grid
                // would already have the extra row.
                owner.rows = n;
                SendMessageW(grid, KWSPM_REFRESH, 0, 0);
                UpdateWindow(grid);
                BenchPump();
                owner.rows = n + 1;
            },
            [&] { SendMessageW(grid, KWSPM_REFRESH, 0, 0); });
        printf("%-40s %9u %12.3f %12.3f\n", "refresh (one row more)", n, grown.minimum * 1e3, grown.median * 1e3);
        // A window can be destroyed only once, so there is one round, without a setup, and the
        // minimum equals the median.
        BenchFigure destroy = BenchRounds(1, nullptr, [&] { DestroyWindow(grid); });
        printf("%-40s %9u %12.3f %12.3f\n", "destroy (instances freed)", n, destroy.minimum * 1e3,
               destroy.median * 1e3);
        BenchPump();
        fflush(stdout);
    }
    DestroyWindow(frame);
    return 0;
}

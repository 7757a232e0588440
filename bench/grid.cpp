// The spread grid at list sizes: opening it, jumping to the last row (Ctrl+End) and painting a
// screen of rows, from 1,000 to 1,000,000 rows. Only the visible rows are asked for, so the
// figures should stay flat.
#include "bench_timer.h"
#include "controls/controls.h"

#include <stdio.h>
#include <wchar.h>

namespace {

const WCHAR kGridClass[] = L"kweditlistBld571SpreadClass";

struct Owner {
    UINT rows = 0;
    long cellCalls = 0;
    WCHAR text[32] = {};
};

Owner *Of(KwSpreadCallbacks *t) { return reinterpret_cast<Owner *>(t->lOwnerData); }
UINT WINAPI RowCount(KwSpreadCallbacks *t) { return Of(t)->rows; }
KwSpreadCell *WINAPI CellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT)
{
    Owner *o = Of(t);
    ++o->cellCalls;
    t->cell.cchText = _snwprintf(o->text, 31, L"%u.%u", row, column);
    t->cell.pszText = o->text;
    return &t->cell;
}
KwSpreadRowInfo g_info = {L"", {1, 0, 0, 0}};
KwSpreadRowInfo *WINAPI RowInfo(KwSpreadCallbacks *, UINT) { return &g_info; }

void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace

int main()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    SpreadInitialize(instance, kGridClass);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"KwGridBenchOwner";
    RegisterClassW(&wc);
    HWND frame = CreateWindowExW(0, wc.lpszClassName, L"grid", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 700,
                                 nullptr, nullptr, instance, nullptr);
    printf("%-36s %9s %12s %12s %12s\n", "case", "rows", "min ms", "med ms", "cells asked");
    for (UINT n : {1000u, 10000u, 100000u, 1000000u}) {
        Owner owner;
        owner.rows = n;
        KwSpreadCallbacks table = {};
        table.lOwnerData = reinterpret_cast<LONG_PTR>(&owner);
        table.pfnGetRowCount = RowCount;
        table.pfnGetCellText = CellText;
        table.pfnGetRowInfo = RowInfo;
        KwSpreadColumn columns[4] = {};
        WCHAR headers[32] = L"A\0B\0C\0D";
        for (int i = 0; i < 4; ++i) {
            columns[i].sWidthSpec = 120;
            columns[i].wFlags = KWSPCOL_LEFT;
            columns[i].wHeaderOffset = (WORD)(i * 2);
            columns[i].dwColumnId = (DWORD)i;
        }
        KwSpreadColumnSet set = {4, 4, 0, columns, headers};
        HWND grid = nullptr;
        long calls = 0;
        BenchFigure open = BenchRounds(
            5,
            [&] {
                if (grid) DestroyWindow(grid);
                Pump();
                owner.cellCalls = 0;
            },
            [&] {
                grid = CreateWindowExW(0, kGridClass, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 780, 660, frame,
                                       (HMENU)1, instance, nullptr);
                SendMessageW(grid, KWSPM_SETCALLBACKS, 0, (LPARAM)&table);
                SendMessageW(grid, KWSPM_SETCOLUMNS, 0, (LPARAM)&set);
                UpdateWindow(grid);
            });
        calls = owner.cellCalls;
        char name[64];
        printf("%-36s %9u %12.3f %12.3f %12ld\n", "open and paint", n, open.minimum * 1e3, open.median * 1e3, calls);
        BenchFigure end = BenchRounds(
            5,
            [&] {
                SendMessageW(grid, WM_KEYDOWN, VK_HOME, 0);
                UpdateWindow(grid);
                Pump();
                owner.cellCalls = 0;
            },
            [&] {
                // Ctrl+End as the keyboard gives it.
                BYTE keys[256];
                GetKeyboardState(keys);
                keys[VK_CONTROL] = 0x80;
                SetKeyboardState(keys);
                SendMessageW(grid, WM_KEYDOWN, VK_END, 0);
                keys[VK_CONTROL] = 0;
                SetKeyboardState(keys);
                UpdateWindow(grid);
            });
        printf("%-36s %9u %12.3f %12.3f %12ld  top row %ld\n", "Ctrl+End and paint", n, end.minimum * 1e3,
               end.median * 1e3, owner.cellCalls, (long)SendMessageW(grid, KWSPM_GETTOPROW, 0, 0));
        BenchFigure paint = BenchRounds(
            5, [&] { owner.cellCalls = 0; InvalidateRect(grid, nullptr, FALSE); },
            [&] { UpdateWindow(grid); });
        sprintf(name, "repaint at the end");
        printf("%-36s %9u %12.3f %12.3f %12ld\n", name, n, paint.minimum * 1e3, paint.median * 1e3, owner.cellCalls);
        DestroyWindow(grid);
        grid = nullptr;
        Pump();
    }
    DestroyWindow(frame);
    return 0;
}

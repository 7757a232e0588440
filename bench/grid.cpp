// The spread grid beside Wine's list view and a plain-GDI floor, in one process, over the same
// cells: the editor's columns and texts in its kinds' colours, an 841 x 401 client of 24 rows; a
// full repaint, a Page Down and a line down, themed and classic. Then the grid at list sizes:
// opening it, jumping to the last row (Ctrl+End) and painting a screen of rows, from 1,000 to
// 1,000,000 rows; only the visible rows are asked for, so those figures should stay flat.
#include "bench_messages.h"
#include "bench_timer.h"
#include "controls/controls.h"

#include <commctrl.h>
#include <stdio.h>
#include <wchar.h>

#include <string>

namespace {

// Times keyboard scrolling and repainting for three windows that show the same generated rows,
// then the grid alone at growing list lengths. SideBySide sets the theme state, builds the grid,
// lets the list view and the GDI window take their column widths from it, and puts each through
// Measure in turn. The texts come from EventText for all three, so a difference in time comes from
// the controls. Counters in globals, fed by the callbacks, tell how many cells and theme
// backgrounds the grid asked for. ListSizes works with its own callbacks and an Owner for each
// length.
const WCHAR kGridClass[] = L"kweditlistBld571SpreadClass";
// With a 17-pixel header and 16-pixel rows, 17 + 24 * 16 = 401, so exactly 24 whole rows fit.
const int kClientWidth = 841, kClientHeight = 401;
const UINT kSideRows = 10000;
// SideBySide sets it before it makes the windows: SideRowCount returns it and the list view is
// given it as its item count.
UINT g_sideRows = kSideRows;  // rows of the side-by-side run
// Odd, so the median BenchRounds picks, times[10] of 21, is the true middle.
const int kRounds = 21;

// ---- the editor's texts: one event a row, its kind's colour for the whole row

struct Kind {
    // EventText tells notes from the rest by the first letter: a further kind whose name starts
    // with N would get note texts.
    const WCHAR *name;
    COLORREF colour;
};
const Kind kKinds[] = {
    {L"Note", RGB(0, 0, 0)},           {L"Note", RGB(0, 0, 0)},          {L"Control Change", RGB(10, 88, 150)},
    {L"Note", RGB(0, 0, 0)},           {L"Pitch Bend", RGB(99, 80, 150)}, {L"Note", RGB(0, 0, 0)},
    {L"Patch Change", RGB(0, 150, 66)}, {L"After Touch", RGB(0, 52, 180)},
};
const int kKindCount = sizeof kKinds / sizeof kKinds[0];

const WCHAR *const kHeaders[10] = {L"",        L"Track",   L"H:M:S:F", L"M.B.T",  L"Channel",
                                   L"Message", L"Data 1",  L"Data 2",  L"Data 3", L"Data 4"};
// The samples the editor sizes its columns by.
const WCHAR *const kSamples[10] = {L"",        L"Track",         L"24:59:59.29",   L"1000.10.999",
                                   L"Channel", L"Non-Registered Param LSB", L"Data 1Data 1", L"Data 2Data 2",
                                   L"Data 3Data 3", L"Data 4Data 4"};

// The table repeats down the list: row 10 gives entry 2, a Control Change.
const Kind &KindOf(UINT row) { return kKinds[row % kKindCount]; }

// Column c's text of row; returns its length.
int EventText(UINT row, int c, WCHAR *out, int capacity)
{
    static const WCHAR *const notes[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};
    // Rows are 120 ticks apart; the million-row run reaches 120,000,000, well within 32 bits.
    UINT tick = row * 120;
    UINT frames = tick / 16;  // 30 frames a second at 120 bpm and 960 ticks a quarter, near enough
    const Kind &k = KindOf(row);
    int n = 0;
    switch (c) {
    case 0: n = _snwprintf(out, capacity, L"%u", row + 1); break;
    case 1: n = _snwprintf(out, capacity, L"%u", 1 + (row / 7) % 16); break;
    case 2:
        // 108000 is 30 * 60 * 60 frames. Row 100 has tick 12000 and frame 750, which prints as
        // 00:00:25:00.
        n = _snwprintf(out, capacity, L"%02u:%02u:%02u:%02u", frames / 108000, frames / 1800 % 60, frames / 30 % 60,
                       frames % 30);
        break;
    // A beat is 960 ticks and a measure four of them, 3840. Row 40 is tick 4800: measure 2, beat
    // 2, tick 0, printed as "  2.02.000".
    case 3: n = _snwprintf(out, capacity, L"%3u.%02u.%03u", 1 + tick / 3840, 1 + tick / 960 % 4, tick % 960); break;
    case 4: n = _snwprintf(out, capacity, L"%u", 1 + row % 16); break;
    case 5: n = _snwprintf(out, capacity, L"%ls", k.name); break;
    case 6:
        // Name and octave turn at different rates, 12 and 5, so neighbouring notes differ: row 13
        // gives "C#5".
        if (k.name[0] == L'N') n = _snwprintf(out, capacity, L"%ls%u", notes[row % 12], 2 + row % 5);
        else n = _snwprintf(out, capacity, L"%u", row % 128);
        break;
    case 7: n = _snwprintf(out, capacity, L"%u", 64 + row % 64); break;
    // Only notes have a third value, from 120 to 480 in steps of 60; the other kinds leave the
    // cell empty.
    case 8: n = k.name[0] == L'N' ? _snwprintf(out, capacity, L"%u", 120 + row % 7 * 60) : 0; break;
    default: n = 0; break;
    }
    // _snwprintf returns a negative number when the text doesn't fit, which is taken as empty. It
    // writes no terminator when the text fills capacity exactly, so the next line adds one at
    // out[capacity] at the latest: callers must pass one less than the buffer's size.
    if (n < 0) n = 0;
    out[n] = 0;
    return n;
}

// A measure line under every eighth row, as the editor draws under a measure's last event.
bool MeasureLine(UINT row) { return row % 8 == 7; }

// ---- the grid's owner: the editor's callbacks over the texts above

WCHAR g_cellText[64];
// Zero as a global and never written, so it serves as an empty string with a lasting address.
WCHAR g_empty[1];
KwSpreadRowInfo g_info = {L"", {1, 0, 0, 0}};
long g_cellCalls;

UINT WINAPI SideRowCount(KwSpreadCallbacks *) { return g_sideRows; }
// The answer lies in the table's own cell and in g_cellText, so it holds only until the next call.
KwSpreadCell *WINAPI SideCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT)
{
    ++g_cellCalls;
    // The cell is used again for each answer; clearing it keeps an earlier call's fields from
    // showing up in this one.
    memset(&t->cell, 0, sizeof t->cell);
    t->cell.pszText = g_cellText;
    t->cell.cchCapacity = 64;
    t->cell.cchText = EventText(row, static_cast<int>(column), g_cellText, 63);
    t->cell.crText = KindOf(row).colour;
    // Marks crText as set, so that the row is drawn in its kind's colour.
    t->cell.wFlags = KWSPC_TEXTCOLOR;
    return &t->cell;
}
KwSpreadRowInfo *WINAPI SideRowInfo(KwSpreadCallbacks *, UINT) { return &g_info; }
KwSpreadCell *WINAPI SideHeaderText(KwSpreadCallbacks *t, UINT, UINT, UINT)
{
    memset(&t->cell, 0, sizeof t->cell);
    t->cell.pszText = g_empty;
    t->cell.cchCapacity = 1;
    return &t->cell;
}

// The theme record the grid draws with; its background calls are counted.
XPTHEMEDATA g_theme;
// The function SideBySide found in g_theme before it put the counting one in its place.
decltype(g_theme.pfnDrawThemeBackground) g_drawThemeBackground;
long g_themeCalls;
// Counts and passes the call on unchanged. Calls that don't go through g_theme, such as the list
// view's own, aren't counted.
HRESULT WINAPI CountedDrawThemeBackground(HTHEME theme, HDC hdc, int part, int state, const RECT *rc, const RECT *clip)
{
    ++g_themeCalls;
    return g_drawThemeBackground(theme, hdc, part, state, rc, clip);
}

// ---- the plain-GDI floor: each cell one opaque ExtTextOut into a memory DC, then one BitBlt

struct Floor {
    // FloorPaint measures this window, even when the message came to another window of the same
    // class.
    HWND hwnd = nullptr;
    HDC mem = nullptr;
    HBITMAP bitmap = nullptr;
    // Selected back before the bitmap is deleted, since GDI won't delete a bitmap that is selected
    // into a DC.
    HGDIOBJ oldBitmap = nullptr;
    UINT top = 0;
    // Starting values only; MakeFloor overwrites them with the grid's measures.
    int header = 17, rowHeight = 16, rowHeaderWidth = 40;
    // Entry 0 stays 0: the width of column 0 is rowHeaderWidth.
    int widths[10] = {};
};
Floor g_floor;

void FloorPaint(Floor &f, HDC hdc, const RECT &update)
{
    RECT client;
    GetClientRect(f.hwnd, &client);
    // Made at the first paint and kept, so the timed rounds don't pay for it: Measure's first key
    // press has already painted by then. The bitmap has the client size of that moment, which
    // suits a window that is never resized.
    if (!f.mem) {
        f.mem = CreateCompatibleDC(hdc);
        f.bitmap = CreateCompatibleBitmap(hdc, client.right, client.bottom);
        f.oldBitmap = SelectObject(f.mem, f.bitmap);
        SelectObject(f.mem, KwGetUIFont(100));
    }
    HDC m = f.mem;
    // The grid lines show between the cells.
    SetBkColor(m, RGB(192, 192, 192));
    // The update area is filled with the line colour first. Each cell drawn over it is one pixel
    // narrower and lower than its place, and what stays uncovered forms the lines.
    ExtTextOutW(m, 0, 0, ETO_OPAQUE, &update, nullptr, 0, nullptr);
    // With TA_BOTTOM the y given to ExtTextOutW is the lower edge of the text, hence the offsets
    // from the bottom of each cell.
    SetTextAlign(m, TA_LEFT | TA_BOTTOM);
    WCHAR text[64];
    if (update.top < f.header) {
        SetBkColor(m, GetSysColor(COLOR_BTNFACE));
        SetTextColor(m, GetSysColor(COLOR_BTNTEXT));
        int x = 0;
        for (int c = 0; c < 10; ++c) {
            int w = c == 0 ? f.rowHeaderWidth : f.widths[c];
            RECT rc = {x, 0, x + w - 1, f.header - 1};
            ExtTextOutW(m, x + 2, f.header - 2, ETO_OPAQUE | ETO_CLIPPED, &rc, kHeaders[c],
                        static_cast<UINT>(wcslen(kHeaders[c])), nullptr);
            x += w;
        }
    }
    // The first row the update touches: with a header of 17 and rows of 16, an update from y = 49
    // starts at row 2 of the window. Starting here makes a line down paint one row instead of a
    // screenful.
    int first = update.top > f.header ? (update.top - f.header) / f.rowHeight : 0;
    for (int k = first; f.header + k * f.rowHeight < update.bottom; ++k) {
        UINT row = f.top + static_cast<UINT>(k);
        int y = f.header + k * f.rowHeight;
        int x = 0;
        for (int c = 0; c < 10; ++c) {
            int w = c == 0 ? f.rowHeaderWidth : f.widths[c];
            RECT rc = {x, y, x + w - 1, y + f.rowHeight - 1};
            // Column 0 draws no characters, only its background, so text isn't read before
            // EventText has filled it.
            int n = c == 0 ? 0 : EventText(row, c, text, 63);
            SetBkColor(m, c == 0 ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
            SetTextColor(m, KindOf(row).colour);
            ExtTextOutW(m, x + 3, y + f.rowHeight - 2, ETO_OPAQUE | ETO_CLIPPED, &rc, text, static_cast<UINT>(n),
                        nullptr);
            x += w;
        }
    }
    // Cells at the edge are drawn whole in memory, but only the update rectangle reaches the
    // window.
    BitBlt(hdc, update.left, update.top, update.right - update.left, update.bottom - update.top, m, update.left,
           update.top, SRCCOPY);
}

// All windows of this class share g_floor, so only one of them can be the scrolled and measured
// one.
LRESULT CALLBACK FloorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Floor &f = g_floor;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        FloorPaint(f, hdc, ps.rcPaint);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Claims the erasing as done: FloorPaint covers the whole update, and an erase would add time
    // and flicker.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN: {
        RECT client, rows;
        GetClientRect(hwnd, &client);
        // The header is left out, so scrolling and the invalidation after it don't touch it.
        rows = {0, f.header, client.right, client.bottom};
        if (wParam == VK_NEXT) {
            // Whole rows only: (401 - 17) / 16 moves the top by 24. There is no limit at the
            // list's end, which the few presses of a run don't reach.
            f.top += static_cast<UINT>((client.bottom - f.header) / f.rowHeight);
            InvalidateRect(hwnd, &rows, FALSE);
        } else if (wParam == VK_DOWN) {
            ++f.top;
            // Moves the pixels up one row and invalidates only the strip uncovered at the bottom,
            // so the paint that follows is short.
            ScrollWindowEx(hwnd, 0, -f.rowHeight, &rows, &rows, nullptr, nullptr, SW_INVALIDATE);
        } else if (wParam == VK_HOME) {
            f.top = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_DESTROY:
        // The DC may be gone already, as any window of this class frees it. Setting mem to null
        // makes a later paint create it again.
        if (f.mem) {
            SelectObject(f.mem, f.oldBitmap);
            DeleteObject(f.bitmap);
            DeleteDC(f.mem);
            f.mem = nullptr;
        }
        return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// ---- the frame: the owner of all three; answers the list view's texts and colours and the grid's lines

WCHAR g_listText[64];

// Both controls send their questions to their parent, so this procedure's speed is part of their
// timings.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NOTIFY) {
        NMHDR *h = reinterpret_cast<NMHDR *>(lParam);
        if (h->code == LVN_GETDISPINFOW) {
            LVITEMW &item = reinterpret_cast<NMLVDISPINFOW *>(lParam)->item;
            if (item.mask & LVIF_TEXT) {
                // The first column stands for the grid's row header, which the editor leaves empty.
                if (item.iSubItem == 0) g_listText[0] = 0;
                else EventText(static_cast<UINT>(item.iItem), item.iSubItem, g_listText, 63);
                // The list view reads the text after this procedure has returned, so the buffer
                // must be a global and not a local.
                item.pszText = g_listText;
            }
            return 0;
        }
        // 2 is the control id that MakeListView gives the list.
        if (h->code == NM_CUSTOMDRAW && h->idFrom == 2) {
            NMLVCUSTOMDRAW *cd = reinterpret_cast<NMLVCUSTOMDRAW *>(lParam);
            // Without this answer the list view wouldn't send the item stage, where the colour is
            // set.
            if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
            if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                // The colour holds for the whole row, so no stage for single cells is requested.
                cd->clrText = KindOf(static_cast<UINT>(cd->nmcd.dwItemSpec)).colour;
                return CDRF_NEWFONT;
            }
            return CDRF_DODEFAULT;
        }
        // Nonzero for rows 7, 15, 23 and so on, the rows that get a line.
        if (h->code == KWSPN_DRAWROWLINE) return MeasureLine(reinterpret_cast<KwSpreadNotify *>(lParam)->uRow);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Sizes a child so that its client area is exactly the benchmark's.
void FitClient(HWND w)
{
    // A new size can make scroll bars come or go, which changes the client area again, so the fit
    // is checked up to three times and stops as soon as it is exact.
    for (int i = 0; i < 3; ++i) {
        RECT wr, cr;
        GetWindowRect(w, &wr);
        GetClientRect(w, &cr);
        // A client rectangle starts at 0, so right and bottom are its size. A client 838 wide
        // gives dw = 3, and the window grows by 3.
        int dw = kClientWidth - cr.right, dh = kClientHeight - cr.bottom;
        if (!dw && !dh) return;
        SetWindowPos(w, nullptr, 0, 0, wr.right - wr.left + dw, wr.bottom - wr.top + dh,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

KwSpreadColumn g_columns[10];
// Element 0 stays zero as the empty header of column 0, whose offset is 0; the other texts follow
// from element 1.
WCHAR g_headerTexts[160];

// Fills the caller's table and leaves it attached to the grid, so the table must live until the
// window is destroyed.
HWND MakeGrid(HWND frame, KwSpreadCallbacks &table)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND grid = CreateWindowExW(0, kGridClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL |
                                                        WS_HSCROLL | 0x0006,
                                0, 0, 860, 440, frame, reinterpret_cast<HMENU>(1), instance, nullptr);
    HFONT font = KwGetUIFont(100);
    SendMessageW(grid, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Redrawing is held back while fonts, columns and styles change, and allowed again before the
    // final fit and refresh.
    SendMessageW(grid, KWSPM_SUSPENDREDRAW, 1, 0);
    table = {};
    table.dwOwner1[1] = 4;
    table.pfnGetRowCount = SideRowCount;
    table.pfnGetCellText = SideCellText;
    table.pfnGetRowInfo = SideRowInfo;
    table.pfnGetHeaderText = SideHeaderText;
    const SIZE *zero = KwGetUIFontSize(100);
    int average = zero ? zero->cx : 0;
    int used = 1;
    memset(g_columns, 0, sizeof g_columns);
    for (int c = 1; c < 10; ++c) {
        size_t n = wcslen(kHeaders[c]);
        // n + 1 takes the terminator along. "Track" starts at 1 and "H:M:S:F" at 7.
        memcpy(g_headerTexts + used, kHeaders[c], (n + 1) * sizeof(WCHAR));
        g_columns[c].wHeaderOffset = static_cast<WORD>(used);
        used += static_cast<int>(n) + 1;
        SIZE size = {0, 0};
        KwGetTextExtent(font, kSamples[c], -1, &size);
        // The sample's width in eighths of the average width, plus 8 for one more character: 60
        // pixels with an average of 6 give 60 * 8 / 6 + 8 = 88. Without an average the pixel width
        // is used as it is.
        g_columns[c].sWidthSpec = static_cast<short>((average > 0 ? size.cx * 8 / average : size.cx) + 8);
        // The last column alone takes the stretch flag.
        g_columns[c].wFlags = c == 9 ? (KWSPCOL_ASKEDIT | KWSPCOL_STRETCH | KWSPCOL_LEFT) : KWSPCOL_LEFT;
        g_columns[c].dwColumnId = static_cast<DWORD>(c);
    }
    KwSpreadColumnSet set = {10, 10, 1, g_columns, g_headerTexts};
    SendMessageW(grid, KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
    SendMessageW(grid, KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
    KwSpreadMetrics metrics = {5, 16, -1, -1, 6, 0, 0};
    SendMessageW(grid, KWSPM_SETMETRICS, 0, reinterpret_cast<LPARAM>(&metrics));
    DWORD styleB = static_cast<DWORD>(SendMessageW(grid, KWSPM_GETSTYLE, 0, 0));
    // Of the present style only the bits in 0xC07 are kept; the rest is set to exactly 0x71B8.
    SendMessageW(grid, KWSPM_SETSTYLE, (styleB & 0xC07) | 0x71B8, 0);
    SendMessageW(grid, KWSPM_SETEXSTYLE, 0x68, 0);
    SendMessageW(grid, KWSPM_SUSPENDREDRAW, 0, 0);
    // Fitted after columns and metrics are in place, since these can decide which scroll bars take
    // room from the client area.
    FitClient(grid);
    SendMessageW(grid, KWSPM_REFRESH, 0, 0);
    UpdateWindow(grid);
    return grid;
}

// Reads its widths from the grid, which must be laid out already; equal widths make both controls
// draw the same cells.
HWND MakeListView(HWND frame, HWND grid)
{
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_OWNERDATA |
                                                         LVS_SHOWSELALWAYS,
                                0, 0, 860, 440, frame, reinterpret_cast<HMENU>(2), GetModuleHandleW(nullptr),
                                nullptr);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(KwGetUIFont(100)), FALSE);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int c = 0; c < 10; ++c) {
        RECT rc = {};
        int width;
        if (c == 0) {
            KwSpreadMetrics m = {};
            SendMessageW(grid, KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
            // One pixel more than the metric, for the line beside the row header; MakeFloor does
            // the same.
            width = m.cxRowHeader + 1;
        } else {
            SendMessageW(grid, KWSPM_GETCOLUMNRECT, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&rc));
            width = rc.right - rc.left;
        }
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.cx = width;
        col.pszText = const_cast<WCHAR *>(kHeaders[c]);
        col.iSubItem = c;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    // With LVS_OWNERDATA the list stores no rows, only their number, and asks FrameProc for each
    // text it shows.
    SendMessageW(list, LVM_SETITEMCOUNT, g_sideRows, 0);
    FitClient(list);
    return list;
}

HWND MakeFloor(HWND frame, HWND grid)
{
    // Starts again from row 0 with no DC. The previous floor window has to be destroyed first, as
    // its WM_DESTROY frees the old DC through this same record.
    g_floor = Floor();
    KwSpreadMetrics m = {};
    SendMessageW(grid, KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    g_floor.header = m.cyColumnHeader;
    g_floor.rowHeaderWidth = m.cxRowHeader + 1;
    g_floor.rowHeight = static_cast<int>(SendMessageW(grid, KWSPM_GETROWHEIGHT, 0, 0));
    for (int c = 1; c < 10; ++c) {
        RECT rc = {};
        SendMessageW(grid, KWSPM_GETCOLUMNRECT, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&rc));
        g_floor.widths[c] = rc.right - rc.left;
    }
    // The measures are set before the window exists, so its first paint can use them. It has no
    // border or scroll bars, so its client area is the size given and FitClient isn't needed.
    g_floor.hwnd = CreateWindowExW(0, L"KwGridBenchFloor", L"", WS_CHILD | WS_VISIBLE, 0, 0, kClientWidth,
                                   kClientHeight, frame, reinterpret_cast<HMENU>(3), GetModuleHandleW(nullptr),
                                   nullptr);
    return g_floor.hwnd;
}

// Paints what is pending at once and then empties GDI's batch, so the drawing falls inside the
// timed part and not in a later round.
void Flush(HWND w)
{
    RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
}

void Key(HWND w, WPARAM key)
{
    // Sent straight to the window, not queued, so the press has been handled when the call
    // returns.
    SendMessageW(w, WM_KEYDOWN, key, 1);
    // Bits 31 and 30 are set as in a real key release, with a repeat count of 1.
    SendMessageW(w, WM_KEYUP, key, 0xC0000001);
    Flush(w);
}

// The results of one window. The theme counts mean something for the grid only, since only its
// calls are counted.
struct Triple {
    BenchFigure repaint, pageDown, lineDown;
    double themeCalls[3];  // the grid's theme background calls a round, per case
};

// One window shown and focused, the three actions timed; Page Down and line down start below the
// first page, where both the grid and the list view scroll at each press.
Triple Measure(HWND w)
{
    Triple t = {};
    ShowWindow(w, SW_SHOW);
    SetFocus(w);
    // The first presses also do the one-time work, such as creating the floor's DC, before the
    // clock starts. With 24 rows a page, these two and the 21 timed Page Downs reach about row
    // 552, far from the end of 10,000 rows.
    Key(w, VK_HOME);
    Key(w, VK_NEXT);
    Key(w, VK_NEXT);
    BenchPump();
    // The counter only ever grows, so each case takes the difference from its own starting value.
    long before = g_themeCalls;
    t.repaint = BenchRounds(kRounds, [&] { BenchPump(); },
                            [&] {
                                RedrawWindow(w, nullptr, nullptr,
                                             RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                                // GDI may hold calls back in a batch; flushing inside the body
                                // charges them to this round.
                                GdiFlush();
                            });
    t.themeCalls[0] = static_cast<double>(g_themeCalls - before) / kRounds;
    before = g_themeCalls;
    t.pageDown = BenchRounds(kRounds, [&] { BenchPump(); }, [&] { Key(w, VK_NEXT); });
    t.themeCalls[1] = static_cast<double>(g_themeCalls - before) / kRounds;
    before = g_themeCalls;
    t.lineDown = BenchRounds(kRounds, [&] { BenchPump(); }, [&] { Key(w, VK_DOWN); });
    t.themeCalls[2] = static_cast<double>(g_themeCalls - before) / kRounds;
    // Hidden again, so that the next window is measured without this one in front of it.
    ShowWindow(w, SW_HIDE);
    BenchPump();
    return t;
}

// What every scrolling control pays a Page Down beside its painting: the scroll bar's thumb moved.
BenchFigure ScrollBarMove(HWND frame)
{
    // Uses the floor's class only to have a window with scroll bars.
    HWND w = CreateWindowExW(0, L"KwGridBenchFloor", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_BORDER,
                             0, 0, kClientWidth + 40, kClientHeight + 40, frame, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    UpdateWindow(w);
    int page = 0;
    BenchFigure f = BenchRounds(
        kRounds, [&] { BenchPump(); },
        [&] {
            // Every round moves on by one page of 24 rows, so the position is never the one
            // already set.
            SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, kSideRows - 1, 24,
                             ++page * 24, 0};
            SetScrollInfo(w, SB_VERT, &si, TRUE);
            GdiFlush();
        });
    // This also frees the memory DC shared through g_floor, so the call belongs after the floor
    // has been measured.
    DestroyWindow(w);
    BenchPump();
    return f;
}

// rows: the list's length; at a million rows a press moves the scroll bar's thumb far less than a pixel.
void SideBySide(HWND frame, bool themed, DWORD appProperties, UINT rows = kSideRows)
{
    g_sideRows = rows;
    using SetProps = void(WINAPI *)(DWORD);
    SetProps setProps = reinterpret_cast<SetProps>(
        reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"uxtheme.dll"), "SetThemeAppProperties")));
    // 0 switches theming off for the process's windows. It has to come before the theme record is
    // opened and the windows are created, so that both start in the right state.
    if (setProps) setProps(themed ? appProperties : 0);
    XPTheme_Cleanup(&g_theme);
    XPTheme_Initialize(&g_theme, frame, TRUE);
    if (g_theme.pfnDrawThemeBackground) {
        // The real function is kept before it is replaced, because the counting one forwards to
        // it.
        g_drawThemeBackground = g_theme.pfnDrawThemeBackground;
        g_theme.pfnDrawThemeBackground = CountedDrawThemeBackground;
    }
    std::string look = themed ? (g_theme.bActive ? "themed" : "themed (off)") : "classic";
    // A run of 1,000,000 rows is labelled "1M themed".
    if (rows != kSideRows) look = std::to_string(rows / 1000000) + "M " + look;
    // Wine's list view takes about a second a press at a million rows: only the grid and the floor run there.
    bool withList = rows == kSideRows;
    // Lives on this function's stack; the grid that calls through it is destroyed before the
    // function returns.
    KwSpreadCallbacks table;
    HWND grid = MakeGrid(frame, table);
    HWND list = MakeListView(frame, grid);
    HWND floor = MakeFloor(frame, grid);
    // Only the window being measured is shown; Measure shows and hides each one.
    ShowWindow(list, SW_HIDE);
    ShowWindow(floor, SW_HIDE);
    BenchPump();
    RECT gc, lc;
    GetClientRect(grid, &gc);
    GetClientRect(list, &lc);
    KwSpreadMetrics m = {};
    SendMessageW(grid, KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    int rh = static_cast<int>(SendMessageW(grid, KWSPM_GETROWHEIGHT, 0, 0));
    // Set to zero after the windows are built, so the cells asked for while creating the grid
    // aren't counted.
    g_cellCalls = 0;
    Triple g = Measure(grid);
    long cells = g_cellCalls;
    Triple l = withList ? Measure(list) : Triple{};
    Triple f = Measure(floor);
    BenchFigure bar = ScrollBarMove(frame);
    printf("-- %s, %u rows: grid client %ld x %ld, %ld rows of %d px under a %d px header; list view client %ld x %ld; "
           "%.0f cells asked a round; the vertical scroll bar alone, moved (SetScrollInfo, redraw): %.2f / %.2f\n",
           look.c_str(), rows, gc.right, gc.bottom, rh > 0 ? (gc.bottom - m.cyColumnHeader) / rh : 0L, rh, m.cyColumnHeader,
           lc.right, lc.bottom, static_cast<double>(cells) / (3 * kRounds), bar.minimum * 1e3, bar.median * 1e3);
    // The same index picks a case in the names, in the three pointer arrays and in themeCalls.
    const char *names[3] = {"full repaint", "Page Down", "line down"};
    const BenchFigure *gs[3] = {&g.repaint, &g.pageDown, &g.lineDown};
    const BenchFigure *ls[3] = {&l.repaint, &l.pageDown, &l.lineDown};
    const BenchFigure *fs[3] = {&f.repaint, &f.pageDown, &f.lineDown};
    for (int i = 0; i < 3; ++i) {
        // The dash stays where the list view was left out; its figures are then zero and must not
        // be divided by.
        char listMin[16] = "-", listMed[16] = "-", perList[16] = "-";
        if (withList) {
            _snprintf(listMin, sizeof listMin, "%.2f", ls[i]->minimum * 1e3);
            _snprintf(listMed, sizeof listMed, "%.2f", ls[i]->median * 1e3);
            // The grid's median over the list view's: 2.00 means the grid takes twice as long.
            _snprintf(perList, sizeof perList, "%.2f", gs[i]->median / ls[i]->median);
        }
        printf("%-9s %-13s %9.2f %9.2f %10s %10s %9.2f %9.2f %9.2f %9s %7.1f\n", look.c_str(), names[i],
               gs[i]->minimum * 1e3, gs[i]->median * 1e3, listMin, listMed, fs[i]->minimum * 1e3,
               fs[i]->median * 1e3, gs[i]->median / fs[i]->median, perList, g.themeCalls[i]);
    }
    DestroyWindow(grid);
    DestroyWindow(list);
    DestroyWindow(floor);
    BenchPump();
    XPTheme_Cleanup(&g_theme);
    // Puts back the properties main read at the start, so the next run and ListSizes begin from
    // the same state.
    if (setProps) setProps(appProperties);
}

// ---- the grid at list sizes

struct Owner {
    UINT rows = 0;
    // Set to zero in the setups, so what is printed belongs to the last round alone.
    long cellCalls = 0;
    WCHAR text[32] = {};
};

// Relies on ListSizes having stored the Owner's address in lOwnerData.
Owner *Of(KwSpreadCallbacks *t) { return reinterpret_cast<Owner *>(t->lOwnerData); }
UINT WINAPI RowCount(KwSpreadCallbacks *t) { return Of(t)->rows; }
KwSpreadCell *WINAPI CellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT)
{
    Owner *o = Of(t);
    ++o->cellCalls;
    // Row and column, as in "12.3"; at most 31 characters, so the zeroed last element ends the
    // text.
    t->cell.cchText = _snwprintf(o->text, 31, L"%u.%u", row, column);
    t->cell.pszText = o->text;
    return &t->cell;
}
KwSpreadRowInfo *WINAPI RowInfo(KwSpreadCallbacks *, UINT) { return &g_info; }

void ListSizes(HWND frame)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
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
            // Each header is one letter and a terminator, so column i starts at 2 * i.
            columns[i].wHeaderOffset = (WORD)(i * 2);
            columns[i].dwColumnId = (DWORD)i;
        }
        KwSpreadColumnSet set = {4, 4, 0, columns, headers};
        // Shared by the lambdas: each opening round replaces it, and the window of the last round
        // serves the cases after it.
        HWND grid = nullptr;
        long calls = 0;
        BenchFigure open = BenchRounds(
            5,
            [&] {
                // The previous round's window is destroyed off the clock; in the first round there
                // is none.
                if (grid) DestroyWindow(grid);
                BenchPump();
                owner.cellCalls = 0;
            },
            [&] {
                grid = CreateWindowExW(0, kGridClass, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 780, 660, frame,
                                       (HMENU)1, instance, nullptr);
                SendMessageW(grid, KWSPM_SETCALLBACKS, 0, (LPARAM)&table);
                SendMessageW(grid, KWSPM_SETCOLUMNS, 0, (LPARAM)&set);
                // Forces the first paint inside the timed part; otherwise it would wait for the
                // next pump.
                UpdateWindow(grid);
            });
        calls = owner.cellCalls;
        printf("%-36s %9u %12.3f %12.3f %12ld\n", "open and paint", n, open.minimum * 1e3, open.median * 1e3, calls);
        // Page Down from the top; the scroll bar is drawn again only in the presses that move its thumb.
        SendMessageW(grid, WM_KEYDOWN, VK_HOME, 0);
        UpdateWindow(grid);
        BenchPump();
        SCROLLBARINFO bar = {};
        bar.cbSize = sizeof bar;
        GetScrollBarInfo(grid, OBJID_VSCROLL, &bar);
        LONG thumb = bar.xyThumbTop;
        int moved = 0;
        // Compares the thumb with where it was last seen, then remembers the new place.
        auto countMove = [&] {
            GetScrollBarInfo(grid, OBJID_VSCROLL, &bar);
            if (bar.xyThumbTop != thumb) ++moved;
            thumb = bar.xyThumbTop;
        };
        BenchFigure page = BenchRounds(
            kRounds,
            [&] {
                // Runs before a press, so it sees the move of the round before, and reading the
                // scroll bar isn't timed.
                countMove();
                BenchPump();
                owner.cellCalls = 0;
            },
            [&] {
                SendMessageW(grid, WM_KEYDOWN, VK_NEXT, 0);
                UpdateWindow(grid);
            });
        // The last press has no setup after it, so its move is counted here.
        countMove();
        printf("%-36s %9u %12.3f %12.3f %12ld  thumb moved in %d of %d\n", "Page Down and paint", n,
               page.minimum * 1e3, page.median * 1e3, owner.cellCalls, moved, kRounds);
        BenchFigure end = BenchRounds(
            5,
            [&] {
                // Back to the top each time, so that every round jumps the whole length of the
                // list.
                SendMessageW(grid, WM_KEYDOWN, VK_HOME, 0);
                UpdateWindow(grid);
                BenchPump();
                owner.cellCalls = 0;
            },
            [&] {
                // Ctrl+End as the keyboard gives it.
                BYTE keys[256];
                GetKeyboardState(keys);
                // The high bit means the key is down. A sent WM_KEYDOWN doesn't change the key
                // state, so Ctrl has to be set by hand.
                keys[VK_CONTROL] = 0x80;
                SetKeyboardState(keys);
                SendMessageW(grid, WM_KEYDOWN, VK_END, 0);
                // Released before the next round, whose Home key would otherwise arrive as
                // Ctrl+Home.
                keys[VK_CONTROL] = 0;
                SetKeyboardState(keys);
                UpdateWindow(grid);
            });
        // The top row shows that the jump reached the end of the list.
        printf("%-36s %9u %12.3f %12.3f %12ld  top row %ld\n", "Ctrl+End and paint", n, end.minimum * 1e3,
               end.median * 1e3, owner.cellCalls, (long)SendMessageW(grid, KWSPM_GETTOPROW, 0, 0));
        BenchFigure paint = BenchRounds(
            5, [&] { owner.cellCalls = 0; InvalidateRect(grid, nullptr, FALSE); },
            [&] { UpdateWindow(grid); });
        printf("%-36s %9u %12.3f %12.3f %12ld\n", "repaint at the end", n, paint.minimum * 1e3, paint.median * 1e3,
               owner.cellCalls);
        DestroyWindow(grid);
        grid = nullptr;
        BenchPump();
    }
}

}  // namespace

int main()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // Shut down in the reverse order at the end: the frame, then the grid's class, then the
    // kernel.
    KwKernel_DllAttach(instance);
    SpreadInitialize(instance, kGridClass);
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"KwGridBenchOwner";
    RegisterClassW(&wc);
    // The same record registers the second class; only the procedure and the name change.
    wc.lpfnWndProc = FloorProc;
    wc.lpszClassName = L"KwGridBenchFloor";
    RegisterClassW(&wc);
    HWND frame = CreateWindowExW(0, L"KwGridBenchOwner", L"grid", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 920, 700,
                                 nullptr, nullptr, instance, nullptr);
    // Measure gives each child the focus, which belongs with the active window.
    SetForegroundWindow(frame);
    // The pointer stays off the windows: no tooltip comes up in the middle of a round.
    SetCursorPos(1200, 1000);
    using GetProps = DWORD(WINAPI *)(void);
    GetProps getProps = reinterpret_cast<GetProps>(
        reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"uxtheme.dll"), "GetThemeAppProperties")));
    // Read before the first run changes them; each run gets this value to restore.
    DWORD props = getProps ? getProps() : 0;

    printf("Milliseconds a round (%d rounds); list: Wine's list view (report, owner data, custom-draw colours); "
           "gdi: ExtTextOut of the cells into a memory DC and one BitBlt\n",
           kRounds);
    printf("%-9s %-13s %9s %9s %10s %10s %9s %9s %9s %9s %7s\n", "look", "case", "grid min", "grid med", "list min",
           "list med", "gdi min", "gdi med", "grid/gdi", "grid/list", "themes");
    SideBySide(frame, true, props);
    SideBySide(frame, false, props);
    SideBySide(frame, true, props, 1000000);
    printf("\n");
    ListSizes(frame);
    DestroyWindow(frame);
    SpreadTerminate(instance, kGridClass);
    KwKernel_Terminate(instance);
    return 0;
}

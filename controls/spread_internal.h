// Spread grid: the instance record and the operations its files share.
#pragma once

#include "controls/controls.h"

// Editing modes.
enum {
    KWSP_MODE_IDLE = 0,
    KWSP_MODE_EDITING = 1,
    KWSP_MODE_MULTICELL = 2,
    KWSP_MODE_SUSPENDED = 3,
    KWSP_MODE_UNCONNECTED = 4,
};

// Internal option word A.
#define KWSPA_CELLFRAME     0x00001u
#define KWSPA_FOCUS         0x00002u
#define KWSPA_SINGLECELL    0x00004u
#define KWSPA_BIT10         0x00010u
#define KWSPA_BORDER        0x00020u
#define KWSPA_ROWDIGITS     0x00100u  // the row header follows the digits of the row count
#define KWSPA_APPENDCOLUMN  0x00400u
#define KWSPA_APPENDROW     0x00800u
#define KWSPA_NOCOLHEADER   0x02000u
#define KWSPA_USERFLAG      0x04000u
#define KWSPA_NOVSCROLL     0x10000u
#define KWSPA_NOHSCROLL     0x20000u

#define KWSP_DEFAULT_COLUMNS  66
#define KWSP_RUNTIME_SIZE     48
#define KWSP_EDIT_ID          98

// Hit areas.
enum { KWSP_HIT_CELLS = 0, KWSP_HIT_BORDER = 1, KWSP_HIT_COLHEADER = 2, KWSP_HIT_ROWHEADER = 3 };

struct KwSpreadInstance;
typedef LRESULT (*KwSpreadMouseProc)(KwSpreadInstance *, UINT, WPARAM, LPARAM);

struct KwScrollModel {
    int minimum, maximum, position, page;
};

// ---- column runtime records and embedded-control strides (shared by painting and the mouse)
typedef void (WINAPI *KwSpreadValueFormatProc)(KwSpreadCallbacks *table, UINT row, int position, WCHAR *buffer,
                                               int capacity);

// 48 bytes per column, in the movable block the instance holds.
struct KwSpreadColumnRuntime {
    KwSpreadValueFormatProc formatProc;
    int   controlWidth;   // the text part beside a fader or trackbar, the spinner's width
    int   lineStep, pageStep;
    BYTE *faders, *spinners, *trackbars;  // one instance per row, or null
    // Each array's own instance count: a rebuild after the row count changed frees what was made.
    UINT  faderCount, spinnerCount, trackbarCount;
    DWORD reserved[2];
};
static_assert(sizeof(KwSpreadColumnRuntime) == KWSP_RUNTIME_SIZE, "column runtime");

#define KWSP_FADER_STRIDE     324
#define KWSP_SPINNER_STRIDE   200
#define KWSP_TRACKBAR_STRIDE  236

// Mouse state flags (the painter reads the button and drag bits).
#define KWSPMS_PRESSONSELECTED 0x01u
#define KWSPMS_SHIFT           0x02u
#define KWSPMS_CTRL            0x04u
#define KWSPMS_DRAGGING        0x08u
#define KWSPMS_ITEMDRAG        0x10u
#define KWSPMS_TRACKEDDRAG     0x20u
#define KWSPMS_BUTTONPRESSED   0x40u
#define KWSPMS_BUTTONHOT       0x80u

// Auto-scroll timers while dragging: 1 for headers and item drags, 2 for cells.
#define KWSP_TIMER_HEADERSCROLL 1
#define KWSP_TIMER_CELLSCROLL   2
#define KWSP_AUTOSCROLL_MS      100

// Marks "keep this axis" for KwSpread_ScrollTo; every smaller row is a real row.
#define KWSP_KEEP 0xFFFFFFFFu
// ---- end of column runtime records

// Themed header boxes kept for reuse: each size and state is drawn once and then copied.
#define KWSP_BOX_CACHE 32
struct KwSpreadBox {
    int width, height, state, x;  // x: where it lies in the cache bitmap
};

struct KwSpreadInstance {
    HWND    hwnd;
    int     mode;
    HWND    hwndEdit;
    RECT    rcEdit;
    int     editModified;
    HWND    hwndTooltip;
    int     tooltipTimer;
    int     tooltipRefused;
    int     tooltipRefusedRow, tooltipRefusedColumn;
    int     rowHeaderLimit;
    int     columnCapacity;
    UINT    currentRow, currentColumn;
    tKWLIST *ranges;
    UINT    anchorRow, anchorColumn;
    KwSpreadRange *currentRange;
    UINT    sortColumn;
    int     sortDirection;
    UINT    rowCount, columnCount, fixedColumns;
    int     reserved1[2];
    int     rowHeaderWidth, columnHeaderHeight;
    RECT    rcCells, rcScroll, rcAutoScroll;
    int     autoScrollTimer, scrolling;
    KwScrollModel hscroll, vscroll;
    int     rowHeaderDigits, rowHeaderExtra, rowExtra;
    int     metricsDirty;
    HDC     hdcOff;
    SIZE    sizeZero;
    int     offWidth, offHeight;
    RECT    rcRowHeaderCell;
    HRGN    clipRegion;
    HBRUSH  gridBrush;
    HFONT   font;
    COLORREF background, textColour;
    UINT    dlgCode;
    HWND    owner;
    KwSpreadNotify notify;
    KwSpreadColumnDrop drop;
    UINT    optA, optB, optC;
    int     rowHeight;
    HCURSOR dragCursor;
    short   hitArea;
    int     hotColumn;
    KwSpreadMouseProc mouseProc;
    int     resizeOffset;
    int     reserved2;
    int     resizeLine[2];
    int     press[2];
    RECT    rcDragStart, rcDrop;
    int     dropTarget;
    UINT    mouseFlags;
    WCHAR  *headers;
    KwSpreadColumn *columns;
    KwSpreadColumnRuntime *runtime;
    HGLOBAL runtimeBlock;
    KwSpreadCallbacks table;
    WCHAR   buffer[KWSP_BUFFER_CHARS];
    KwSpreadColumn defaultColumns[KWSP_DEFAULT_COLUMNS];

    // ---- painting caches (spread_paint.cpp); dropped with the metrics and on a theme change
    HDC     hdcBoxes;          // the themed header boxes, side by side
    int     boxesWidth, boxesHeight, boxesUsed, boxCount;
    KwSpreadBox boxes[KWSP_BOX_CACHE];
    const XPTHEMEDATA *boxesTheme;  // the record and "Header" theme the boxes were drawn with
    HTHEME  boxesHandle;
    HDC     hdcStrip;          // the column header strip as last painted, kept until what it shows changes
    int     stripWidth, stripHeight;
    DWORD  *stripKey;          // what the kept strip shows; null: nothing kept
    int     stripKeyLength, stripKeyCapacity, stripLayoutLength;
    HFONT   widthsFont;        // the font charWidths holds; null: every text is measured
    int     widthsMargin;
    int     charWidths[224];   // advance widths of U+0020 to U+00FF

    // An owner may destroy the grid from inside a callback of one of its messages: the instance,
    // its embedded controls included, then stays until the outermost of those messages returns.
    int     depth;             // messages of this grid being handled, nested ones counted
    BOOL    destroyed;         // destroyed meanwhile: freed when depth comes back to 0
};

static_assert(sizeof(KwSpreadCallbacks) == KWSP_CALLBACKS_SIZE, "callback table");
static_assert(sizeof(KwSpreadCell) == 40, "cell");
static_assert(sizeof(KwSpreadColumn) == 16, "column");
static_assert(sizeof(KwSpreadColumnSet) == 20, "column set");
static_assert(sizeof(KwSpreadNotify) == 28, "notify");
static_assert(sizeof(KwSpreadColumnDrop) == 36, "column drop");
static_assert(sizeof(KwSpreadMetrics) == 28, "metrics");
static_assert(sizeof(KwSpreadViewState) == 24, "view state");
static_assert(sizeof(KwSpreadSelection) == 32, "selection");
static_assert(sizeof(KwSpreadCellQuery) == 40, "cell query");

inline KwSpreadInstance *KwSpread_FromWindow(HWND hwnd)
{
    return reinterpret_cast<KwSpreadInstance *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

inline KwSpreadRange *KwSpread_RangeAt(KwSpreadInstance *sp, int i)
{
    return static_cast<KwSpreadRange **>(sp->ranges->storage)[i];
}

// ---- the header among rows
// The grid's own rows mark the header with 0xFFFFFFFF (KWSP_WHOLEROW), which no row takes; its
// owner and callers see 0xFFFF for it while the grid has fewer than 0xFFFF rows, as ever.
inline BOOL KwSpread_RowsReachMarker(const KwSpreadInstance *sp) { return sp->rowCount >= KWSP_HEADER; }
// A row from a caller in the grid's own form.
inline UINT KwSpread_InRow(const KwSpreadInstance *sp, UINT row)
{
    return KwSpread_IsHeaderRow(row, sp->rowCount) ? KWSP_WHOLEROW : row;
}
// A row of the grid in its owner's form.
inline UINT KwSpread_OutRow(const KwSpreadInstance *sp, UINT row)
{
    return (row == KWSP_WHOLEROW && !KwSpread_RowsReachMarker(sp)) ? KWSP_HEADER : row;
}
inline KwSpreadRange KwSpread_InRange(const KwSpreadInstance *sp, const KwSpreadRange &r)
{
    return {KwSpread_InRow(sp, r.uFirstRow), r.uFirstColumn, KwSpread_InRow(sp, r.uLastRow), r.uLastColumn};
}
inline KwSpreadRange KwSpread_OutRange(const KwSpreadInstance *sp, const KwSpreadRange &r)
{
    return {KwSpread_OutRow(sp, r.uFirstRow), r.uFirstColumn, KwSpread_OutRow(sp, r.uLastRow), r.uLastColumn};
}
// The range handed to the owner's callbacks: a copy in the owner's form, or null.
inline KwSpreadRange *KwSpread_OwnerRange(const KwSpreadInstance *sp, const KwSpreadRange *range, KwSpreadRange *copy)
{
    if (!range) return nullptr;
    *copy = KwSpread_OutRange(sp, *range);
    return copy;
}

// ---- window (spread_window.cpp)
LRESULT CALLBACK KwSpread_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK KwSpreadEdit_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KwSpread_ApiMessage(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
extern HCURSOR g_KwSpreadCursors[14];  // hit areas 0-3, UI cursors 18-25, UI cursor 26, IDC_NO

// ---- callbacks, columns, notifications (spread_callbacks.cpp)
extern const KwSpreadCallbacks g_KwSpreadDefaultCallbacks;
int     KwSpread_InstallCallbacks(KwSpreadInstance *sp, const KwSpreadCallbacks *table);
LRESULT KwSpread_Notify(KwSpreadInstance *sp, UINT code, UINT row, UINT column, int x, int y);
LRESULT KwSpread_NotifyAtPoint(KwSpreadInstance *sp, UINT code, int x, int y);
void    KwSpread_InvalidateCell(KwSpreadInstance *sp, UINT row, UINT column, UINT flags);
KwSpreadColumn *KwSpread_SetColumns(KwSpreadInstance *sp, const KwSpreadColumnSet *set);
UINT    KwSpread_Refresh(KwSpreadInstance *sp, BOOL fromRow, UINT row);
int     KwSpread_DigitCount(UINT n);

// ---- layout, selection, editing, keyboard, clipboard (spread_layout.cpp)
UINT KwSpread_ColumnFromX(KwSpreadInstance *sp, int x);
UINT KwSpread_RowFromY(KwSpreadInstance *sp, int y);
UINT KwSpread_RowBoundaryFromY(KwSpreadInstance *sp, int y);
BOOL KwSpread_GetColumnRect(KwSpreadInstance *sp, UINT column, RECT *rc);  // left and right
BOOL KwSpread_GetRowRect(KwSpreadInstance *sp, UINT row, RECT *rc);        // top and bottom
BOOL KwSpread_GetCellRect(KwSpreadInstance *sp, UINT row, UINT column, RECT *rc);
void KwSpread_UpdateCellArea(KwSpreadInstance *sp);
BOOL KwSpread_CalcColumnWidths(KwSpreadInstance *sp, KwSpreadColumn *columns, UINT count, int clientWidth);
void KwSpread_SetColumnWidth(KwSpreadInstance *sp, UINT column, int pixels);  // resize, best fit
void KwSpread_UpdateScrollBars(KwSpreadInstance *sp);
UINT KwSpread_LastAllowedRow(KwSpreadInstance *sp);
UINT KwSpread_LastAllowedColumn(KwSpreadInstance *sp);
BOOL KwSpread_RangeContains(const KwSpreadRange *range, UINT row, UINT column);
KwSpreadRange *KwSpread_FindRange(KwSpreadInstance *sp, UINT row, UINT column);
void KwSpread_KeepOnlyRange(KwSpreadInstance *sp, KwSpreadRange *range);
void KwSpread_ClearRanges(KwSpreadInstance *sp);
KwSpreadRange *KwSpread_AddRange(KwSpreadInstance *sp, const KwSpreadRange *range);
void KwSpread_RemoveRowFromRange(KwSpreadInstance *sp, KwSpreadRange *range, UINT row, UINT column);
void KwSpread_InvalidateRanges(KwSpreadInstance *sp);
// The current cell's frame and what stands a pixel or two around it (it shows only with the focus).
void KwSpread_InvalidateCurrentFrame(KwSpreadInstance *sp, UINT row, UINT column);
void KwSpread_InvalidateRange(KwSpreadInstance *sp, const KwSpreadRange *range, BOOL updateNow);
void KwSpread_SetCurrentCell(KwSpreadInstance *sp, UINT row, UINT column, BOOL reset);
void KwSpread_ExtendCurrentRange(KwSpreadInstance *sp, UINT row, UINT column);
void KwSpread_ExtendSelectionToPoint(KwSpreadInstance *sp, int x, int y);
void KwSpread_SetCurrentCellAtPoint(KwSpreadInstance *sp, int x, int y, BOOL reset);
// row + delta within [0, last].
UINT KwSpread_StepRow(UINT row, int delta, UINT last);
inline UINT KwSpread_NextRow(UINT row, UINT last) { return KwSpread_StepRow(row, 1, last); }
inline UINT KwSpread_PreviousRow(UINT row) { return KwSpread_StepRow(row, -1, row); }
void KwSpread_EnsureCellVisible(KwSpreadInstance *sp, UINT row, UINT column);
void KwSpread_ScrollTo(KwSpreadInstance *sp, UINT topRow, UINT leftColumn, BOOL keepFixed);
void KwSpread_OnScroll(KwSpreadInstance *sp, int bar, WPARAM wParam);
void KwSpread_SetEditState(KwSpreadInstance *sp, int state);
void KwSpread_CommitEdit(KwSpreadInstance *sp);
void KwSpread_CancelEdit(KwSpreadInstance *sp);
LRESULT KwSpread_OnKeyDown(KwSpreadInstance *sp, WPARAM key, LPARAM keyData);
LRESULT KwSpread_Clipboard(KwSpreadInstance *sp, UINT msg);
UINT KwSpread_EditCaps(KwSpreadInstance *sp);
void KwSpread_MoveColumns(KwSpreadInstance *sp, UINT destination, UINT first, UINT count);

// ---- hit areas, mouse procedures and drag auto-scroll (spread_mouse.cpp)
LRESULT KwSpread_DefMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KwSpread_CellMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KwSpread_CellMouseProcAlt(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KwSpread_ColumnBorderMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KwSpread_ColumnHeaderMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KwSpread_RowHeaderMouseProc(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT KwSpread_RowHeaderMouseProcAlt(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
// Middle button and wheel first, then the mouse procedure of the current hit area.
LRESULT KwSpread_OnMouse(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam);
void KwSpread_OnHitTest(KwSpreadInstance *sp, int x, int y);
void KwSpread_OnAutoScrollTimer(KwSpreadInstance *sp, UINT id);
// WM_CAPTURECHANGED: a press (the grid's own or an embedded control's) whose mouse another window
// took ends as Esc ends it.
void KwSpread_OnCaptureChanged(KwSpreadInstance *sp, HWND to);

// ---- embedded per-row controls (spread_embedded.cpp)
void KwSpread_BuildControls(KwSpreadInstance *sp);
void KwSpread_FreeControls(KwSpreadInstance *sp, BOOL freeRuntime);
// The grid is destroyed while its instances are still in use: no control stays held by it and
// nothing it asked for is left to do; the instances themselves are freed later.
void KwSpread_DetachControls(KwSpreadInstance *sp);
// Routes a mouse message of a column with an embedded control (or of the captured control) to the
// row's instance; FALSE when the grid's own cell rules apply.
BOOL KwSpread_RouteToControl(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *result);
// True while an embedded control of any kind holds the mouse.
BOOL KwSpread_ControlCaptured();

// ---- painting and tooltips (spread_paint.cpp)
BOOL KwSpread_ComputeMetrics(KwSpreadInstance *sp);
void KwSpread_OnPaint(KwSpreadInstance *sp);
LRESULT KwSpread_OnEraseBkgnd(KwSpreadInstance *sp, HDC hdc);
void KwSpread_UpdateTooltip(KwSpreadInstance *sp);
void KwSpread_DestroyTooltip(KwSpreadInstance *sp);
void KwSpread_FreePaintObjects(KwSpreadInstance *sp);
// Forgets the kept header boxes and column header strip: the next paint draws them again.
void KwSpread_DropPaintCaches(KwSpreadInstance *sp);
// Whether a header box looks pressed by the ranges: (KWSP_WHOLEROW, column) a column's box, (row,
// KWSP_HEADER) a row's, both markers the corner.
BOOL KwSpread_HeaderBoxPressed(KwSpreadInstance *sp, UINT row, UINT column);
// Widest of the header text and the cells' contents, for a double-click on the column's border.
int  KwSpread_BestFitWidth(KwSpreadInstance *sp, UINT column);

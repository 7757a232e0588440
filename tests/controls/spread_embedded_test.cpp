// Spread grid: per-row spinners, faders and trackbars built at each refresh, drawn in their cells,
// driven by the mouse into the owner's cell texts, rebuilt and freed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/control_internal.h"
#include "controls/controls.h"
#include "controls/spread_internal.h"

#include "tests/controls/spread_fixture.h"

namespace {

using namespace kwspreadtest;

void WINAPI FormatValue(KwSpreadCallbacks *, UINT row, int position, WCHAR *buffer, int capacity)
{
    _snwprintf(buffer, capacity, L"row %u at %d", row, position);
}

enum { kFader = 1, kSpinner = 2, kTrackbar = 4 };

// A control record: range 0..100, default 50, a 30-pixel text part, the format procedure.
KwSpreadColumnControl Record(DWORD kind)
{
    KwSpreadColumnControl c = {};
    c.dwKind = kind;
    c.lParam[0] = 0;
    c.lParam[1] = 100;
    if (kind == kSpinner) {
        c.lParam[2] = 0;   // style
        c.lParam[3] = 16;  // width
        c.lParam[4] = 1;   // line step
        c.lParam[5] = 10;  // page step
        c.lParam[6] = reinterpret_cast<LONG_PTR>(FormatValue);
    } else {
        c.lParam[2] = 50;  // default
        c.lParam[3] = 0;   // style
        c.lParam[4] = 30;  // text part
        c.lParam[kind == kFader ? 5 : 6] = reinterpret_cast<LONG_PTR>(FormatValue);
    }
    return c;
}

class SpreadEmbedded : public SpreadGrid {
protected:
    KwSpreadColumnControl control = {};

    // Three columns, column 1 embedding a control of the kind.
    void Make(DWORD kind, UINT rows, DWORD style = 0)
    {
        owner.rows = rows;
        Create(style);
        control = Record(kind);
        columns[1].pControl = &control;
        columns[1].sWidthSpec = 300;  // room for the control beside its text
        Send(KWSPM_SETMETRICS);
        Send(KWSPM_REFRESH);
        SetForegroundWindow(owner.hwnd);
        SetFocus(grid);
        UpdateWindow(grid);
        PumpMessages();
    }

    void Refresh(UINT rows)
    {
        owner.rows = rows;
        Send(KWSPM_REFRESH);
        UpdateWindow(grid);
    }

    KwSpreadColumnRuntime &Runtime(UINT column) { return KwSpread_FromWindow(grid)->runtime[column]; }

    RECT CellRect(UINT row, UINT column)
    {
        RECT rc = {};
        Send(KWSPM_GETCOLUMNRECT, column, reinterpret_cast<LPARAM>(&rc));
        Send(KWSPM_GETROWRECT, row, reinterpret_cast<LPARAM>(&rc));
        return rc;
    }

    // Where a press takes row's control: its thumb, or for a spinner (shown in the current cell
    // only) a point on it once a first click has made the cell current.
    POINT ControlPoint(DWORD kind, UINT row)
    {
        if (kind == kFader) {
            const RECT &t = reinterpret_cast<FaderInst *>(Runtime(1).faders + row * KWSP_FADER_STRIDE)->channel[0].thumbRect;
            return {(t.left + t.right) / 2, (t.top + t.bottom) / 2};
        }
        if (kind == kTrackbar) {
            RECT t = TrackbarInst_GetThumbRect(
                reinterpret_cast<TrackbarInst *>(Runtime(1).trackbars + row * KWSP_TRACKBAR_STRIDE));
            return {(t.left + t.right) / 2, (t.top + t.bottom) / 2};
        }
        RECT cell = CellRect(row, 1);
        Mouse(WM_LBUTTONDOWN, cell.left + 5, cell.top + 3, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, cell.left + 5, cell.top + 3);
        UpdateWindow(grid);
        const RECT &r = reinterpret_cast<SpinnerInst *>(Runtime(1).spinners + row * KWSP_SPINNER_STRIDE)->rect;
        return {(r.left + r.right) / 2, r.top + 3};
    }

    // Make, with every store of a cell text going through setText; where a press takes row 2's control.
    POINT MakeStoringThrough(DWORD kind, UINT rows, KwSpreadSetCellTextProc setText)
    {
        Make(kind, rows);
        table.pfnSetCellText = setText;
        Send(KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
        UpdateWindow(grid);
        return ControlPoint(kind, 2);
    }

    void TearDown() override
    {
        RealMouseEvent(MOUSEEVENTF_LEFTUP);
        ReleaseCapture();
        SpreadGrid::TearDown();
    }
};

// Every text the owner is given, in order.
std::vector<std::wstring> g_stored;
UINT WINAPI RecordingSetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code, LPARAM data)
{
    if (code == KWSPQ_EDIT && data) g_stored.push_back(reinterpret_cast<const WCHAR *>(data));
    return OwnerSetCellText(t, row, column, code, data);
}

TEST_F(SpreadEmbedded, TrackbarsOnePerRowWithTheirIds)
{
    Make(kTrackbar, 3);
    KwSpreadColumnRuntime &rt = Runtime(1);
    ASSERT_NE(nullptr, rt.trackbars);
    EXPECT_EQ(3u, rt.trackbarCount);
    for (UINT k = 0; k < 3; ++k) {
        const TrackbarInst *t = reinterpret_cast<const TrackbarInst *>(rt.trackbars + k * KWSP_TRACKBAR_STRIDE);
        EXPECT_EQ((1u << 16) | k, t->id) << k;
        EXPECT_EQ(grid, t->window) << k;
    }
    EXPECT_EQ(50, rt.controlWidth);  // the text part plus 20
    EXPECT_EQ(reinterpret_cast<KwSpreadValueFormatProc>(FormatValue), rt.formatProc);
    Refresh(5);
    EXPECT_EQ(5u, Runtime(1).trackbarCount);
    const TrackbarInst *last = reinterpret_cast<const TrackbarInst *>(Runtime(1).trackbars + 4 * KWSP_TRACKBAR_STRIDE);
    EXPECT_EQ((1u << 16) | 4, last->id);
    EXPECT_EQ(nullptr, Runtime(0).trackbars);
}

TEST_F(SpreadEmbedded, SpinnerInstancesSitOneStrideApart)
{
    Make(kSpinner, 4);
    KwSpreadColumnRuntime &rt = Runtime(1);
    ASSERT_NE(nullptr, rt.spinners);
    for (UINT k = 0; k < 4; ++k) {
        const SpinnerInst *s = reinterpret_cast<const SpinnerInst *>(rt.spinners + k * 200);
        EXPECT_EQ((1u << 16) | k, s->id) << k;
        EXPECT_EQ(100, s->maximum) << k;
    }
    EXPECT_EQ(16, rt.controlWidth);
    EXPECT_EQ(1, rt.lineStep);
    EXPECT_EQ(10, rt.pageStep);
}

// A row's instance, made by copying row 0 at the refresh, is byte for byte the instance the
// controls' own calls make for that row: nothing in it belongs to row 0 (a pointer into row 0's
// record, row 0's id) or was left out. The rows compared lie below the painted ones.
TEST_F(SpreadEmbedded, EveryRowsInstanceIsWhatTheControlsCallsMakeOfIt)
{
    static const RECT empty = {0, 0, 0, 0};
    for (DWORD kind : {kFader, kSpinner, kTrackbar}) {
        for (int style : {0, 0x80 | 0x1}) {  // tapered and vertical as well
            Make(kind, 70000);
            control.lParam[kind == kSpinner ? 2 : 3] = style;
            control.lParam[0] = -7;
            Send(KWSPM_REFRESH);
            KwSpreadColumnRuntime &rt = Runtime(1);
            for (UINT k : {300u, 65537u}) {
                alignas(8) BYTE made[KWSP_FADER_STRIDE] = {};
                const UINT id = (1u << 16) | (k & 0xFFFF);
                const BYTE *row = nullptr;
                size_t size = 0;
                if (kind == kFader) {
                    row = rt.faders + static_cast<size_t>(k) * KWSP_FADER_STRIDE;
                    const FaderInst *r = reinterpret_cast<const FaderInst *>(row);
                    FaderInst *f = reinterpret_cast<FaderInst *>(made);
                    FaderInst_Init(f, style, &empty, grid, id, r->scrollProc, r->scrollContext);
                    FaderInst_Message(f, KWCTL_SETMIN, 0, control.lParam[0]);
                    FaderInst_Message(f, KWCTL_SETMAX, 0, control.lParam[1]);
                    FaderInst_Message(f, KWCTL_SETDEFAULT, 0, control.lParam[2]);
                    size = sizeof(FaderInst);
                } else if (kind == kSpinner) {
                    row = rt.spinners + static_cast<size_t>(k) * KWSP_SPINNER_STRIDE;
                    const SpinnerInst *r = reinterpret_cast<const SpinnerInst *>(row);
                    SpinnerInst *sp = reinterpret_cast<SpinnerInst *>(made);
                    SpinnerInst_Init(sp, style, &empty, grid, id, r->scrollProc, r->scrollContext);
                    SpinnerInst_Message(sp, KWCTL_SETMIN, 0, control.lParam[0]);
                    SpinnerInst_Message(sp, KWCTL_SETMAX, 0, control.lParam[1]);
                    size = sizeof(SpinnerInst);
                } else {
                    row = rt.trackbars + static_cast<size_t>(k) * KWSP_TRACKBAR_STRIDE;
                    const TrackbarInst *r = reinterpret_cast<const TrackbarInst *>(row);
                    TrackbarInst *t = reinterpret_cast<TrackbarInst *>(made);
                    TrackbarInst_Init(t, style | 0x4000, &empty, grid, id, r->scrollProc, r->scrollContext);
                    TrackbarInst_Message(t, KWCTL_SETMIN, 0, control.lParam[0]);
                    TrackbarInst_Message(t, KWCTL_SETMAX, 0, control.lParam[1]);
                    TrackbarInst_Message(t, KWCTL_SETDEFAULT, 0, control.lParam[2]);
                    TrackbarInst_Message(t, KWCTL_FIRSTPRIVATE + 1, 0, control.lParam[5]);
                    size = sizeof(TrackbarInst);
                }
                size_t first = 0;
                while (first < size && made[first] == row[first]) ++first;
                EXPECT_EQ(size, first) << "kind " << kind << " style " << style << " row " << k
                                       << ": first byte that differs";
                if (kind == kFader) FaderInst_Deinit(reinterpret_cast<FaderInst *>(made));
            }
            DestroyGrid();
        }
    }
}

TEST_F(SpreadEmbedded, RebuildFreesEveryKindWithItsOwnCount)
{
    Make(kFader, 2);
    ASSERT_EQ(2u, Runtime(1).faderCount);
    // More rows and another kind: the two faders go, six spinners come.
    control = Record(kSpinner);
    Refresh(6);
    EXPECT_EQ(nullptr, Runtime(1).faders);
    EXPECT_EQ(0u, Runtime(1).faderCount);
    EXPECT_EQ(6u, Runtime(1).spinnerCount);
    // The column loses its control: nothing is left behind.
    columns[1].pControl = nullptr;
    Refresh(3);
    EXPECT_EQ(nullptr, Runtime(1).spinners);
    EXPECT_EQ(0u, Runtime(1).spinnerCount);
    // No rows: the runtime keeps the column's settings but holds no instances.
    columns[1].pControl = &control;
    control = Record(kTrackbar);
    Refresh(0);
    EXPECT_EQ(nullptr, Runtime(1).trackbars);
    EXPECT_EQ(50, Runtime(1).controlWidth);
}

TEST_F(SpreadEmbedded, EveryRowIsBuiltFromTheRecordAtEachRefresh)
{
    const int usersBefore = KwFader_DCUsers();
    struct Case { DWORD kind; UINT stride; } cases[] = {
        {kFader, KWSP_FADER_STRIDE}, {kSpinner, KWSP_SPINNER_STRIDE}, {kTrackbar, KWSP_TRACKBAR_STRIDE}};
    for (const Case &c : cases) {
        Make(c.kind, 5);
        // Same rows, a new range: the rebuilt instances all take it, each with its own id.
        control.lParam[0] = -20;
        control.lParam[1] = 200;
        for (UINT rows : {5u, 70000u, 3u}) {
            Refresh(rows);
            BYTE *array = c.kind == kFader ? Runtime(1).faders : c.kind == kSpinner ? Runtime(1).spinners
                                                                                 : Runtime(1).trackbars;
            ASSERT_NE(nullptr, array) << c.kind;
            for (UINT k : {0u, 1u, rows / 2, rows - 1}) {
                BYTE *inst = array + static_cast<size_t>(k) * c.stride;
                UINT id = c.kind == kFader ? reinterpret_cast<FaderInst *>(inst)->id
                          : c.kind == kSpinner ? reinterpret_cast<SpinnerInst *>(inst)->id
                                               : reinterpret_cast<TrackbarInst *>(inst)->id;
                int max = c.kind == kFader ? reinterpret_cast<FaderInst *>(inst)->maximum
                          : c.kind == kSpinner ? reinterpret_cast<SpinnerInst *>(inst)->maximum
                                               : reinterpret_cast<TrackbarInst *>(inst)->maximum;
                EXPECT_EQ((1u << 16) | (k & 0xFFFF), id) << c.kind << " row " << k << " of " << rows;
                EXPECT_EQ(200, max) << c.kind << " row " << k << " of " << rows;
            }
            if (c.kind == kFader) {
                EXPECT_EQ(usersBefore + static_cast<int>(rows), KwFader_DCUsers()) << rows;
            }
        }
        DestroyGrid();
        // Every fader let the shared device context go.
        EXPECT_EQ(usersBefore, KwFader_DCUsers()) << c.kind;
    }
}

TEST_F(SpreadEmbedded, FreeControlsKeepsTheRuntimeRecords)
{
    Make(kFader, 3);
    ASSERT_NE(nullptr, Runtime(1).faders);
    EXPECT_EQ(0, Send(KWSPM_FREECONTROLS));
    EXPECT_EQ(nullptr, Runtime(1).faders);
    EXPECT_EQ(0u, Runtime(1).faderCount);
    EXPECT_EQ(50, Runtime(1).controlWidth);
    UpdateWindow(grid);  // paints as a plain column
    Refresh(3);
    EXPECT_EQ(3u, Runtime(1).faderCount);
}

TEST_F(SpreadEmbedded, TrackbarsAreDrawnInTheirCells)
{
    Make(kTrackbar, 3);
    RECT cell = CellRect(1, 1);
    int from = cell.left + 1 + Runtime(1).controlWidth + 2;  // right of the text part
    HDC dc = GetDC(grid);
    COLORREF background = GetPixel(dc, cell.right - 2, cell.top + 1);
    int differing = 0;
    for (int x = from; x < cell.right - 1; ++x)
        for (int y = cell.top + 1; y < cell.bottom - 1; ++y)
            if (GetPixel(dc, x, y) != background) ++differing;
    ReleaseDC(grid, dc);
    EXPECT_GT(differing, 10);
}

TEST_F(SpreadEmbedded, MouseMovesAControlAndTheOwnerGetsItsText)
{
    struct Case { DWORD kind; } cases[] = {{kTrackbar}, {kFader}, {kSpinner}};
    for (const Case &c : cases) {
        Make(c.kind, 3);
        POINT at;
        if (c.kind == kFader) {
            const RECT &thumb =
                reinterpret_cast<FaderInst *>(Runtime(1).faders + 2 * KWSP_FADER_STRIDE)->channel[0].thumbRect;
            at = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        } else if (c.kind == kTrackbar) {
            RECT thumb = TrackbarInst_GetThumbRect(
                reinterpret_cast<TrackbarInst *>(Runtime(1).trackbars + 2 * KWSP_TRACKBAR_STRIDE));
            at = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        } else {
            // Only the current cell shows its spinner: the first click makes it current.
            RECT cell = CellRect(2, 1);
            Mouse(WM_LBUTTONDOWN, cell.left + 5, cell.top + 3, MK_LBUTTON);
            Mouse(WM_LBUTTONUP, cell.left + 5, cell.top + 3);
            UpdateWindow(grid);
            const RECT &r = reinterpret_cast<SpinnerInst *>(Runtime(1).spinners + 2 * KWSP_SPINNER_STRIDE)->rect;
            at = {(r.left + r.right) / 2, r.top + 3};
        }
        owner.lastSetText.clear();
        Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
        EXPECT_EQ(MAKELONG(2, 1), Send(KWSPM_GETCURSEL)) << c.kind;
        EXPECT_EQ(grid, GetCapture()) << c.kind;
        EXPECT_TRUE(KwSpread_ControlCaptured()) << c.kind;
        Mouse(WM_MOUSEMOVE, at.x + 60, at.y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, at.x + 60, at.y);
        EXPECT_EQ(nullptr, GetCapture()) << c.kind;
        EXPECT_EQ(2u, owner.lastRow) << c.kind;
        EXPECT_EQ(1u, owner.lastColumn) << c.kind;
        // The fake owner keeps only texts stored with the edit code.
        EXPECT_EQ(0u, owner.lastSetText.find(L"row 2 at ")) << c.kind;
        if (c.kind != kSpinner) EXPECT_NE(L"row 2 at 0", owner.lastSetText) << c.kind;  // the drag moved it
        // The release ended the control's hold: the next press elsewhere is the grid's.
        EXPECT_FALSE(KwSpread_ControlCaptured()) << c.kind;
        RECT plain = CellRect(0, 0);
        Mouse(WM_LBUTTONDOWN, plain.left + 5, plain.top + 3, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, plain.left + 5, plain.top + 3);
        EXPECT_EQ(MAKELONG(0, 0), Send(KWSPM_GETCURSEL)) << c.kind;
    }
}

TEST_F(SpreadEmbedded, RowsPastSixteenBitsGetTheirOwnTexts)
{
    // Ids keep only 16 bits of the row: the row comes from the instance itself.
    Make(kTrackbar, 70000);
    Send(KWSPM_SETTOPROW, 69990);
    UpdateWindow(grid);
    const UINT row = 69993;
    RECT thumb = TrackbarInst_GetThumbRect(
        reinterpret_cast<TrackbarInst *>(Runtime(1).trackbars + static_cast<size_t>(row) * KWSP_TRACKBAR_STRIDE));
    POINT at = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, at.x + 40, at.y, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, at.x + 40, at.y);
    EXPECT_EQ(row, owner.lastRow);
    EXPECT_EQ(0u, owner.lastSetText.find(L"row 69993 at "));
}

TEST_F(SpreadEmbedded, APressBesideTheControlsPartsHoldsNothing)
{
    Make(kSpinner, 3);
    RECT cell = CellRect(1, 1), plain = CellRect(0, 0);
    // Row 1 is not current: its spinner is not shown, so the press finds no part of it.
    Mouse(WM_LBUTTONDOWN, cell.left + 5, cell.top + 3, MK_LBUTTON);
    EXPECT_FALSE(KwSpread_ControlCaptured());
    EXPECT_EQ(MAKELONG(1, 1), Send(KWSPM_GETCURSEL));
    // Released over another window: the grid never hears of it. Its next press is its own.
    Mouse(WM_LBUTTONDOWN, plain.left + 5, plain.top + 3, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, plain.left + 5, plain.top + 3);
    EXPECT_EQ(MAKELONG(0, 0), Send(KWSPM_GETCURSEL));
}

TEST_F(SpreadEmbedded, AListTooLongForItsControlsShowsPlainText)
{
    struct Case { const char *name; UINT rows; } cases[] = {
        {"the instances do not fit in memory", 10000000},
        {"their size does not fit in 32 bits", 14000000},
    };
    for (const Case &c : cases) {
        Make(kFader, 3);
        ASSERT_EQ(3u, Runtime(1).faderCount) << c.name;
        owner.rows = c.rows;
        Send(KWSPM_REFRESH);
        // The last build's instances are gone, none are half made, and the reason is told.
        EXPECT_EQ(nullptr, Runtime(1).faders) << c.name;
        EXPECT_EQ(0u, Runtime(1).faderCount) << c.name;
        SetLastError(0);
        KwSpread_BuildControls(KwSpread_FromWindow(grid));
        EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError()) << c.name;
        UpdateWindow(grid);
        // The column is an ordinary text column to the mouse.
        RECT cell = CellRect(2, 1);
        Mouse(WM_LBUTTONDOWN, cell.right - 20, cell.top + 3, MK_LBUTTON);
        EXPECT_FALSE(KwSpread_ControlCaptured()) << c.name;
        EXPECT_EQ(grid, GetCapture()) << c.name;
        Mouse(WM_LBUTTONUP, cell.right - 20, cell.top + 3);
        EXPECT_EQ(MAKELONG(2, 1), Send(KWSPM_GETCURSEL)) << c.name;
        EXPECT_TRUE(owner.lastSetText.empty()) << c.name;
    }
}

// An owner that repaints the grid as soon as it hears of a selection change.
struct PaintingOwner {
    static inline HWND grid;
    static inline WNDPROC previous;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NOTIFY && reinterpret_cast<NMHDR *>(lParam)->code == KWSPN_SELCHANGED) UpdateWindow(grid);
        return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
    }
};

TEST_F(SpreadEmbedded, APaintBeforeTheRebuildStaysInsideTheInstances)
{
    Make(kTrackbar, 3, KWSPS_MULTIROW);
    Send(KWSPM_SETCURCELL, 0, 1);
    Send(KWSPM_EXTENDSEL, 2, 1);
    PaintingOwner::grid = grid;
    PaintingOwner::previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(owner.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaintingOwner::Proc)));
    // The refresh resets the selection, and the owner paints rows 3 and on before the rebuild: the
    // three old instances are all there is to place and draw.
    Refresh(200);
    SetWindowLongPtrW(owner.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaintingOwner::previous));
    ASSERT_TRUE(owner.Has(KWSPN_SELCHANGED));
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    EXPECT_EQ(200u, Runtime(1).trackbarCount);
}

// An owner whose stored value changes the list at once, so that it refreshes the grid from inside.
UINT WINAPI RefreshingSetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code, LPARAM data)
{
    UINT flags = OwnerSetCellText(t, row, column, code, data);
    SendMessageW(GetDlgItem(Of(t)->hwnd, kGridId), KWSPM_REFRESH, 0, 0);
    return flags;
}

TEST_F(SpreadEmbedded, ARefreshInTheMiddleOfADragStillLetsTheMouseGo)
{
    struct Case { DWORD kind; } cases[] = {{kTrackbar}, {kFader}};
    for (const Case &c : cases) {
        POINT at = MakeStoringThrough(c.kind, 3, RefreshingSetCellText);
        Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
        for (int dx = 10; dx <= 60; dx += 10) Mouse(WM_MOUSEMOVE, at.x + dx, at.y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, at.x + 60, at.y);
        PumpMessages();
        EXPECT_EQ(0u, owner.lastSetText.find(L"row 2 at ")) << c.kind;
        // The held instance was rebuilt under the pointer: the release still ends the hold.
        EXPECT_FALSE(KwSpread_ControlCaptured()) << c.kind;
        EXPECT_EQ(nullptr, GetCapture()) << c.kind;
    }
}

struct AppCommands {
    static inline int count;
    static inline WNDPROC previous;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_APPCOMMAND) ++count;
        return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
    }
};

TEST_F(SpreadEmbedded, SideButtonsAreNotTheControlsButTheSystems)
{
    Make(kTrackbar, 3);
    RECT thumb = TrackbarInst_GetThumbRect(reinterpret_cast<TrackbarInst *>(Runtime(1).trackbars + KWSP_TRACKBAR_STRIDE));
    POINT at = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    AppCommands::count = 0;
    AppCommands::previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(owner.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AppCommands::Proc)));
    Mouse(WM_XBUTTONDOWN, at.x, at.y, MAKEWPARAM(MK_XBUTTON1, XBUTTON1));
    Mouse(WM_XBUTTONUP, at.x, at.y, MAKEWPARAM(0, XBUTTON1));
    SetWindowLongPtrW(owner.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AppCommands::previous));
    EXPECT_FALSE(KwSpread_ControlCaptured());
    EXPECT_EQ(1, AppCommands::count);  // the owner hears of "back"
}

TEST_F(SpreadEmbedded, RowsPastTheCountAreNotRouted)
{
    Make(kTrackbar, 3);
    RECT below = CellRect(5, 1);
    Mouse(WM_LBUTTONDOWN, below.right - 4, below.top + 3, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, below.right - 4, below.top + 3);
    EXPECT_FALSE(KwSpread_ControlCaptured());
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_TRUE(owner.lastSetText.empty());
}

TEST_F(SpreadEmbedded, ACaptureTakenInTheMiddleOfAPressEndsItAndStoresNothingMore)
{
    struct Case { const char *name; DWORD kind; } cases[] = {
        {"trackbar", kTrackbar}, {"fader", kFader}, {"spinner", kSpinner}};
    for (const Case &c : cases) {
        POINT at = MakeStoringThrough(c.kind, 3, RecordingSetCellText);
        g_stored.clear();
        RealMoveTo(grid, at.x, at.y);
        RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
        ASSERT_TRUE(KwSpread_ControlCaptured()) << c.name;
        ASSERT_FALSE(g_stored.empty()) << c.name;
        const std::wstring atPress = g_stored.front();
        RealMoveTo(grid, at.x + 25, at.y);
        // A message box, a menu or the task switcher takes the mouse.
        SetCapture(owner.hwnd);
        EXPECT_FALSE(KwSpread_ControlCaptured()) << c.name;
        ASSERT_FALSE(g_stored.empty()) << c.name;
        EXPECT_EQ(atPress, g_stored.back()) << c.name;  // as Escape: the value the press began with
        const size_t stored = g_stored.size();
        RealMouseEvent(MOUSEEVENTF_LEFTUP);
        ReleaseCapture();
        RealMoveTo(grid, at.x + 40, at.y);
        RealMoveTo(grid, at.x, at.y);
        PumpFor(600);
        EXPECT_EQ(stored, g_stored.size()) << c.name;
        EXPECT_EQ(nullptr, GetCapture()) << c.name;
        // The grid's next press is its own again.
        RECT plain = CellRect(0, 0);
        Mouse(WM_LBUTTONDOWN, plain.left + 5, plain.top + 3, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, plain.left + 5, plain.top + 3);
        EXPECT_EQ(MAKELONG(0, 0), Send(KWSPM_GETCURSEL)) << c.name;
    }
}

TEST_F(SpreadEmbedded, EscapeOrACancelledModeInTheMiddleOfAPressRestoresThePressValue)
{
    struct Case { const char *name; DWORD kind; UINT msg; } cases[] = {
        {"trackbar, Esc", kTrackbar, WM_KEYDOWN},     {"trackbar, cancel mode", kTrackbar, WM_CANCELMODE},
        {"fader, Esc", kFader, WM_KEYDOWN},           {"fader, cancel mode", kFader, WM_CANCELMODE},
        {"spinner arrow, Esc", kSpinner, WM_KEYDOWN}, {"spinner arrow, cancel mode", kSpinner, WM_CANCELMODE},
    };
    for (const Case &c : cases) {
        POINT at = MakeStoringThrough(c.kind, 3, RecordingSetCellText);
        if (c.kind == kSpinner) {
            // The arrow that steps up.
            const RECT &r = reinterpret_cast<SpinnerInst *>(Runtime(1).spinners + 2 * KWSP_SPINNER_STRIDE)->rect;
            at.x = r.right - 3;
        }
        g_stored.clear();
        Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
        for (int dx = 1; dx <= 4; ++dx) Mouse(WM_MOUSEMOVE, at.x + (c.kind == kSpinner ? 0 : 10 * dx), at.y, MK_LBUTTON);
        ASSERT_TRUE(KwSpread_ControlCaptured()) << c.name;
        const std::wstring pressed = L"row 2 at 0";  // every cell's value is 0 before the press
        ASSERT_FALSE(g_stored.empty()) << c.name;
        EXPECT_NE(pressed, g_stored.back()) << c.name;  // dragged, or stepped
        if (c.msg == WM_KEYDOWN) Send(WM_KEYDOWN, VK_ESCAPE, 1);
        else Send(WM_CANCELMODE);
        EXPECT_EQ(pressed, g_stored.back()) << c.name;
        EXPECT_FALSE(KwSpread_ControlCaptured()) << c.name;
        EXPECT_EQ(nullptr, GetCapture()) << c.name;
        const size_t stored = g_stored.size();
        Mouse(WM_MOUSEMOVE, at.x + 50, at.y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, at.x + 50, at.y);
        EXPECT_EQ(stored, g_stored.size()) << c.name;
    }
}

// An owner whose every stored value changes the list: rows are added (or cut to one) and the grid
// refreshed from inside SetCellText, while the control is still being dragged.
struct ReentrantOwner {
    static inline int addRows;   // rows added at each store, or
    static inline bool cutToOne; // the list cut to its first row at the first store
};
UINT WINAPI ReentrantSetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code, LPARAM data)
{
    UINT flags = RecordingSetCellText(t, row, column, code, data);
    FakeOwner *o = Of(t);
    if (ReentrantOwner::cutToOne) o->rows = 1;
    else o->rows += static_cast<UINT>(ReentrantOwner::addRows);
    SendMessageW(GetDlgItem(o->hwnd, kGridId), KWSPM_REFRESH, 0, 0);
    return flags;
}

TEST_F(SpreadEmbedded, AnOwnerThatRefreshesFromSetCellTextDoesNotStopTheDrag)
{
    // Thousands of rows: each refresh needs a new, larger block, and the old one is unmapped when
    // freed, so an instance used after it went would fault.
    struct Case { const char *name; DWORD kind; int addRows; } cases[] = {
        {"trackbar, same rows", kTrackbar, 0},
        {"trackbar, rows added", kTrackbar, 2000},
        {"fader, rows added", kFader, 2000},
    };
    for (const Case &c : cases) {
        ReentrantOwner::addRows = c.addRows;
        ReentrantOwner::cutToOne = false;
        POINT at = MakeStoringThrough(c.kind, 6000, ReentrantSetCellText);
        g_stored.clear();
        Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
        for (int dx = 10; dx <= 60; dx += 10) Mouse(WM_MOUSEMOVE, at.x + dx, at.y, MK_LBUTTON);
        // Every move was stored, each further along, and the press still holds the control.
        EXPECT_TRUE(KwSpread_ControlCaptured()) << c.name;
        EXPECT_EQ(grid, GetCapture()) << c.name;
        ASSERT_GE(g_stored.size(), 7u) << c.name;
        EXPECT_NE(g_stored.front(), g_stored.back()) << c.name;
        const std::wstring moved = g_stored.back();
        Mouse(WM_LBUTTONUP, at.x + 60, at.y);
        EXPECT_EQ(moved, g_stored.back()) << c.name;  // the release keeps where the drag ended
        EXPECT_FALSE(KwSpread_ControlCaptured()) << c.name;
        EXPECT_EQ(nullptr, GetCapture()) << c.name;
        // The rebuild waited for the release: one instance for every row there is now.
        UINT count = c.kind == kFader ? Runtime(1).faderCount : Runtime(1).trackbarCount;
        EXPECT_EQ(owner.rows, count) << c.name;
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr)) << c.name;
    }
}

TEST_F(SpreadEmbedded, ARowRemovedUnderItsHeldControlEndsTheDrag)
{
    ReentrantOwner::cutToOne = true;
    POINT at = MakeStoringThrough(kTrackbar, 6000, ReentrantSetCellText);
    g_stored.clear();
    Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
    // The press's first store took row 2 away: the press is over and the mouse free.
    EXPECT_EQ(1u, g_stored.size());
    EXPECT_FALSE(KwSpread_ControlCaptured());
    EXPECT_NE(grid, GetCapture());
    Mouse(WM_MOUSEMOVE, at.x + 30, at.y, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, at.x + 30, at.y);
    EXPECT_EQ(1u, g_stored.size());
    EXPECT_EQ(1u, Runtime(1).trackbarCount);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

}  // namespace

namespace {

// An owner that destroys the grid from inside SetCellText once it is given the text of a release.
struct DestroyingOwner {
    static inline int storesLeft;  // stores before the one that destroys the grid
};
UINT WINAPI DestroyingSetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code, LPARAM data)
{
    UINT flags = RecordingSetCellText(t, row, column, code, data);
    if (DestroyingOwner::storesLeft-- == 0) DestroyWindow(GetDlgItem(Of(t)->hwnd, kGridId));
    return flags;
}

TEST_F(SpreadEmbedded, AnOwnerThatDestroysTheGridFromSetCellTextLeavesNothingBehind)
{
    // Thousands of rows: the instance block is unmapped when freed, so a control that went on
    // with its instance after the grid went would fault.
    struct Case { const char *name; DWORD kind; bool atRelease; } cases[] = {
        {"trackbar, at a move", kTrackbar, false},
        {"trackbar, at the release", kTrackbar, true},
        {"fader, at a move", kFader, false},
        {"fader, at the release", kFader, true},
    };
    const int usersBefore = KwFader_DCUsers();
    for (const Case &c : cases) {
        POINT at = MakeStoringThrough(c.kind, 6000, DestroyingSetCellText);
        g_stored.clear();
        DestroyingOwner::storesLeft = 1000;
        Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, at.x + 10, at.y, MK_LBUTTON);
        const size_t before = g_stored.size();
        DestroyingOwner::storesLeft = 0;
        HWND gone = grid;
        if (c.atRelease) Mouse(WM_LBUTTONUP, at.x + 10, at.y);
        else Mouse(WM_MOUSEMOVE, at.x + 30, at.y, MK_LBUTTON);
        EXPECT_FALSE(IsWindow(gone)) << c.name;
        grid = nullptr;
        // The text of the store that destroyed the grid, and no other after it.
        EXPECT_EQ(before + 1, g_stored.size()) << c.name;
        EXPECT_FALSE(KwSpread_ControlCaptured()) << c.name;
        EXPECT_NE(gone, GetCapture()) << c.name;
        EXPECT_EQ(usersBefore, KwFader_DCUsers()) << c.name;  // every instance was released
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr)) << c.name;
        PumpMessages();
    }
}

// A refresh waits for the held fader's press to end; the grid is destroyed first.
TEST_F(SpreadEmbedded, AGridDestroyedWhileARefreshWaitsReleasesEveryInstance)
{
    const int usersBefore = KwFader_DCUsers();
    ReentrantOwner::addRows = 500;
    ReentrantOwner::cutToOne = false;
    POINT at = MakeStoringThrough(kFader, 3000, ReentrantSetCellText);
    Mouse(WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, at.x + 20, at.y, MK_LBUTTON);
    ASSERT_TRUE(KwSpread_ControlCaptured());
    ASSERT_EQ(3000u, Runtime(1).faderCount);  // the rebuild waits
    UpdateWindow(grid);                        // rows without instances are painted as text
    DestroyGrid();
    EXPECT_FALSE(KwSpread_ControlCaptured());
    EXPECT_EQ(usersBefore, KwFader_DCUsers());
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// A host drives row 2's trackbar from a game controller: the shared state names that instance as
// the spring's target. When the rows' instances go (the list cut in place, or emptied), the state
// no longer points into their memory.
TEST_F(SpreadEmbedded, TheControllersTargetDoesNotOutliveItsInstance)
{
    for (UINT rowsAfter : {2u, 0u}) {
        Make(kTrackbar, 6);
        KwControllerMapping tables[1][32] = {};
        tables[0][0] = {KWCTL_MAP_FOLLOW, 0, 10000, 0, 1, 10000, 0, 0};
        KwControllerState state = {};
        state.joy.lX = state.joy.lY = 0x8000;
        state.iTableCount = 1;
        state.pTables = &tables[0][0];
        state.joy.rgbButtons[0] = 0x80;
        TrackbarInst *t = reinterpret_cast<TrackbarInst *>(Runtime(1).trackbars + 2 * KWSP_TRACKBAR_STRIDE);
        TrackbarInst_Message(t, KWCTL_CONTROLLER_ATTACH, 0, reinterpret_cast<LPARAM>(&state));
        ASSERT_EQ(1, TrackbarInst_Message(t, KWCTL_CONTROLLER_BUTTON, 0, 0x80));
        ASSERT_EQ(t, state.pTarget);
        Refresh(rowsAfter);
        EXPECT_EQ(nullptr, state.pTarget) << rowsAfter << " rows after";
        TrackbarInst other = {};  // the state is the class's: any trackbar detaches it
        TrackbarInst_Init(&other, 0, nullptr, grid, 0, nullptr, nullptr);
        TrackbarInst_Message(&other, KWCTL_CONTROLLER_ATTACH, 0, 0);
        DestroyGrid();
    }
}

}  // namespace

namespace {

// An owner that opens a message box from SetCellText in the middle of a drag; a timer closes it.
struct BoxOwner {
    static inline int storesLeft;  // stores before the one that opens the box
};
void CALLBACK CloseBox(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND box = FindWindowW(L"#32770", L"kw grid test box");
    if (!box) return;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    KillTimer(nullptr, id);
}
UINT WINAPI BoxSetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code, LPARAM data)
{
    UINT flags = RecordingSetCellText(t, row, column, code, data);
    if (BoxOwner::storesLeft-- == 0) {
        SetTimer(nullptr, 0, 100, CloseBox);
        MessageBoxW(Of(t)->hwnd, L"stored", L"kw grid test box", MB_OK);
    }
    return flags;
}

TEST_F(SpreadEmbedded, AMessageBoxOpenedFromSetCellTextEndsTheDrag)
{
    for (DWORD kind : {kTrackbar, kFader, kSpinner}) {
        POINT at = MakeStoringThrough(kind, 3, BoxSetCellText);
        RealMoveTo(grid, at.x, at.y);
        g_stored.clear();
        // The spinner's arrow stores at the press, and the box opens there; the others' first
        // move that changes the value stores it and opens the box.
        BoxOwner::storesLeft = kind == kSpinner ? 0 : 1000;
        RealMouseEvent(MOUSEEVENTF_LEFTDOWN);
        if (kind != kSpinner) {
            ASSERT_TRUE(KwSpread_ControlCaptured()) << kind;
            BoxOwner::storesLeft = 0;
            for (int dx = 10; dx <= 80 && BoxOwner::storesLeft == 0; dx += 10) RealMoveTo(grid, at.x + dx, at.y);
        }
        ASSERT_LT(BoxOwner::storesLeft, 0) << kind;
        EXPECT_FALSE(KwSpread_ControlCaptured()) << kind;
        EXPECT_NE(grid, GetCapture()) << kind;
        // The pointer goes on moving with the button held, rests, and the button comes up.
        const size_t stored = g_stored.size();
        RealMoveTo(grid, at.x + 90, at.y);
        RealMoveTo(grid, at.x, at.y);
        PumpFor(600);
        RealMouseEvent(MOUSEEVENTF_LEFTUP);
        EXPECT_EQ(stored, g_stored.size()) << kind;
        EXPECT_EQ(nullptr, GetCapture()) << kind;
    }
}

}  // namespace

// Spread grid: the per-row spinners, faders and trackbars a column can embed: building them at each
// refresh, routing the mouse to them, turning their movements into cell texts, and freeing them.
#include "controls/spread_internal.h"
#include "controls/control_internal.h"

#include <stdint.h>

namespace {

enum { KIND_FADER = 1, KIND_SPINNER = 2, KIND_IMAGEBUTTON = 3, KIND_TRACKBAR = 4 };

enum { PENDING_NONE, PENDING_REBUILD, PENDING_FREE };

// The one embedded control holding the mouse, across all grids of the process, and the calls into
// an instance that are running. A rebuild or a freeing of the instances asked for meanwhile (an
// owner that refreshes from inside SetCellText) waits: the running instance is never freed under
// itself, and the held one stays until its press ends.
struct CapturedControl {
    BOOL  held[5];   // by kind: fader, spinner, trackbar
    HWND  grid;
    UINT  column, row;
    int   calls;     // calls into an instance of callsGrid in progress
    HWND  callsGrid;
    int   pending;   // what was asked of pendingGrid meanwhile
    HWND  pendingGrid;
};
CapturedControl g_captured;

UINT Stride(DWORD kind)
{
    switch (kind) {
    case KIND_FADER: return KWSP_FADER_STRIDE;
    case KIND_SPINNER: return KWSP_SPINNER_STRIDE;
    case KIND_TRACKBAR: return KWSP_TRACKBAR_STRIDE;
    default: return 0;
    }
}

KwCtlKind CtlKind(DWORD kind)
{
    return kind == KIND_FADER ? KWCTL_KIND_FADER : kind == KIND_SPINNER ? KWCTL_KIND_SPINNER : KWCTL_KIND_TRACKBAR;
}

BYTE **ArrayOf(KwSpreadColumnRuntime &rt, DWORD kind, UINT **count)
{
    switch (kind) {
    case KIND_FADER: *count = &rt.faderCount; return &rt.faders;
    case KIND_SPINNER: *count = &rt.spinnerCount; return &rt.spinners;
    case KIND_TRACKBAR: *count = &rt.trackbarCount; return &rt.trackbars;
    default: *count = nullptr; return nullptr;
    }
}

UINT RuntimeCapacity(KwSpreadInstance *sp)
{
    if (!sp->runtimeBlock) return 0;
    return static_cast<UINT>(GlobalSize(sp->runtimeBlock) / KWSP_RUNTIME_SIZE);
}

void FreeArray(BYTE *&array, UINT &count, DWORD kind)
{
    if (!array) {
        count = 0;
        return;
    }
    KwCtl_DeinitInstances(CtlKind(kind), array, count, Stride(kind));
    HGLOBAL block = GlobalHandle(array);
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    array = nullptr;
    count = 0;
}

void FreeColumn(KwSpreadColumnRuntime &rt)
{
    FreeArray(rt.faders, rt.faderCount, KIND_FADER);
    FreeArray(rt.spinners, rt.spinnerCount, KIND_SPINNER);
    FreeArray(rt.trackbars, rt.trackbarCount, KIND_TRACKBAR);
}

// A column's array of its kind, rebuilt for rows instances: its instances de-initialised and its
// block given the rows' size where it lies (a list a few rows longer or shorter), or freed when it
// cannot be; null then.
BYTE *Reuse(BYTE *&array, UINT &count, DWORD kind, UINT rows)
{
    UINT stride = Stride(kind);
    KwCtl_DeinitInstances(CtlKind(kind), array, count, stride);
    BYTE *p = array;
    HGLOBAL block = GlobalHandle(p);
    array = nullptr;
    count = 0;
    // Without GMEM_MOVEABLE a locked block is resized in place or not at all.
    if (block && (GlobalSize(block) == static_cast<SIZE_T>(rows) * stride ||
                  (rows <= SIZE_MAX / stride && GlobalReAlloc(block, static_cast<SIZE_T>(rows) * stride, 0) == block)))
        return p;
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    return nullptr;
}

// Null when there are no rows, or when a long list's instances do not fit (the thread's last error
// then says so, and the column shows plain text).
BYTE *AllocArray(UINT rows, UINT stride)
{
    if (!rows) return nullptr;
    HGLOBAL block = rows > SIZE_MAX / stride
                        ? nullptr
                        : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(rows) * stride);
    BYTE *p = block ? static_cast<BYTE *>(GlobalLock(block)) : nullptr;
    if (!p) {
        if (block) GlobalFree(block);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return p;
}

// Row and column of an instance, found from its address: ids keep only 16 bits of the row.
BOOL Locate(KwSpreadInstance *sp, const void *inst, DWORD kind, UINT *row, UINT *column)
{
    if (!sp || !sp->runtime) return FALSE;
    UINT stride = Stride(kind);
    const BYTE *p = static_cast<const BYTE *>(inst);
    UINT capacity = RuntimeCapacity(sp);
    for (UINT c = 0; c < capacity && c < sp->columnCount; ++c) {
        UINT *count;
        BYTE **array = ArrayOf(sp->runtime[c], kind, &count);
        if (!*array || p < *array) continue;
        size_t offset = static_cast<size_t>(p - *array);
        if (offset / stride < *count) {
            *row = static_cast<UINT>(offset / stride);
            *column = c;
            return TRUE;
        }
    }
    return FALSE;
}

// The owner's text for a control's position goes in through SetCellText.
void StoreValue(KwSpreadInstance *sp, const void *inst, DWORD kind, int position)
{
    UINT row, column;
    // A row the owner took away while its control was held gets no text, and a grid the owner
    // destroyed (the control still finishing its message) none at all.
    if (sp->destroyed || !Locate(sp, inst, kind, &row, &column) || row >= sp->rowCount) return;
    WCHAR text[260];
    text[0] = 0;
    KwSpreadValueFormatProc format = sp->runtime[column].formatProc;
    if (format) format(&sp->table, row, position, text, 260);
    text[259] = 0;
    UINT flags = sp->table.pfnSetCellText(&sp->table, row, column, KWSPQ_EDIT, reinterpret_cast<LPARAM>(text));
    KwSpread_InvalidateCell(sp, row, column, flags);
}

LRESULT WINAPI FaderScrollProc(FaderInst *inst, UINT, LPVOID context, int, const int *values, UINT)
{
    if (values) StoreValue(static_cast<KwSpreadInstance *>(context), inst, KIND_FADER, values[0]);
    return 0;
}

LRESULT WINAPI SpinnerScrollProc(SpinnerInst *inst, UINT, LPVOID context, int code, int value)
{
    KwSpreadInstance *sp = static_cast<KwSpreadInstance *>(context);
    UINT row, column;
    if (!Locate(sp, inst, KIND_SPINNER, &row, &column)) return 0;
    if (code != SB_THUMBTRACK) {
        const KwSpreadColumnRuntime &rt = sp->runtime[column];
        value = SpinnerInst_DefScrollProc(inst, code, value, rt.lineStep, rt.pageStep);
    }
    StoreValue(sp, inst, KIND_SPINNER, value);
    return 0;
}

LRESULT WINAPI TrackbarScrollProc(TrackbarInst *inst, UINT, LPVOID context, int code, int value)
{
    if (code == SB_ENDSCROLL || code == KWCTL_SB_BEGIN) return 0;
    if (code != SB_THUMBPOSITION && code != SB_THUMBTRACK) value = TrackbarInst_DefScrollProc(inst, code, value, 1, 10);
    StoreValue(static_cast<KwSpreadInstance *>(context), inst, KIND_TRACKBAR, value);
    return 0;
}

// Builds one instance per row for a fader, spinner or trackbar column.
// reuse: the column's last array of this kind, already de-initialised, when it has the rows' size.
void BuildArray(KwSpreadInstance *sp, UINT column, const KwSpreadColumnControl *ctl, BYTE *reuse)
{
    DWORD kind = ctl->dwKind;
    KwSpreadColumnRuntime &rt = sp->runtime[column];
    UINT *count;
    BYTE **array = ArrayOf(rt, kind, &count);
    const LONG_PTR *w = ctl->lParam;  // record words 16 to 40
    UINT stride = Stride(kind);
    BYTE *made = reuse ? reuse : AllocArray(sp->rowCount, stride);
    if (reuse) ZeroMemory(reuse, stride);  // the copies of row 0 write every other byte
    if (made) {
        // Row 0 is made through the controls' own calls and the other rows are copies of it with
        // their ids: nothing that does not depend on the row is asked again for each row.
        static const RECT empty = {0, 0, 0, 0};
        {
            BYTE *inst = made;
            UINT id = column << 16;
            if (kind == KIND_FADER) {
                FaderInst *f = reinterpret_cast<FaderInst *>(inst);
                FaderInst_Init(f, static_cast<DWORD>(w[3]), &empty, sp->hwnd, id, FaderScrollProc, sp);
                FaderInst_Message(f, KWCTL_SETMIN, 0, w[0]);
                FaderInst_Message(f, KWCTL_SETMAX, 0, w[1]);
                FaderInst_Message(f, KWCTL_SETDEFAULT, 0, w[2]);
            } else if (kind == KIND_SPINNER) {
                SpinnerInst *s = reinterpret_cast<SpinnerInst *>(inst);
                SpinnerInst_Init(s, static_cast<DWORD>(w[2]), &empty, sp->hwnd, id, SpinnerScrollProc, sp);
                SpinnerInst_Message(s, KWCTL_SETMIN, 0, w[0]);
                SpinnerInst_Message(s, KWCTL_SETMAX, 0, w[1]);
            } else {
                TrackbarInst *t = reinterpret_cast<TrackbarInst *>(inst);
                TrackbarInst_Init(t, static_cast<DWORD>(w[3]) | 0x4000, &empty, sp->hwnd, id, TrackbarScrollProc, sp);
                TrackbarInst_Message(t, KWCTL_SETMIN, 0, w[0]);
                TrackbarInst_Message(t, KWCTL_SETMAX, 0, w[1]);
                TrackbarInst_Message(t, KWCTL_SETDEFAULT, 0, w[2]);
                TrackbarInst_Message(t, KWCTL_FIRSTPRIVATE + 1, 0, w[5]);  // fill from the default
            }
        }
        KwCtl_CloneInstances(CtlKind(kind), made, sp->rowCount, stride);
        *array = made;
        *count = sp->rowCount;
    }
    int width = static_cast<int>(w[kind == KIND_SPINNER ? 3 : 4]);
    if (kind == KIND_SPINNER) {
        if (!made) return;
        rt.formatProc = reinterpret_cast<KwSpreadValueFormatProc>(w[6]);
        rt.controlWidth = width;
        rt.lineStep = static_cast<int>(w[4]);
        rt.pageStep = static_cast<int>(w[5]);
    } else {
        rt.formatProc = reinterpret_cast<KwSpreadValueFormatProc>(w[kind == KIND_FADER ? 5 : 6]);
        rt.controlWidth = width > 0 ? width + 20 : width;
    }
}

BYTE *InstanceAt(KwSpreadInstance *sp, DWORD kind, UINT row, UINT column)
{
    if (!sp->runtime || column >= sp->columnCount || column >= RuntimeCapacity(sp) || row >= sp->rowCount)
        return nullptr;
    UINT *count;
    BYTE **array = ArrayOf(sp->runtime[column], kind, &count);
    if (!array || !*array || row >= *count) return nullptr;
    return *array + static_cast<size_t>(row) * Stride(kind);
}

LRESULT SendToInstance(DWORD kind, BYTE *inst, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (kind) {
    case KIND_FADER: return FaderInst_Message(reinterpret_cast<FaderInst *>(inst), msg, wParam, lParam);
    case KIND_SPINNER: return SpinnerInst_Message(reinterpret_cast<SpinnerInst *>(inst), msg, wParam, lParam);
    default: return TrackbarInst_Message(reinterpret_cast<TrackbarInst *>(inst), msg, wParam, lParam);
    }
}

DWORD CapturedKind()
{
    static const DWORD kinds[] = {KIND_FADER, KIND_SPINNER, KIND_TRACKBAR};
    for (DWORD k : kinds)
        if (g_captured.held[k]) return k;
    return 0;
}

DWORD CapturedKindOf(KwSpreadInstance *sp)
{
    return g_captured.grid == sp->hwnd ? CapturedKind() : 0;
}

BOOL InCall(KwSpreadInstance *sp) { return g_captured.calls > 0 && g_captured.callsGrid == sp->hwnd; }

LRESULT Call(KwSpreadInstance *sp, DWORD kind, BYTE *inst, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (g_captured.calls++ == 0) g_captured.callsGrid = sp->hwnd;
    LRESULT r = SendToInstance(kind, inst, msg, wParam, lParam);
    if (--g_captured.calls == 0) g_captured.callsGrid = nullptr;
    return r;
}

// The held instance, found in its array even when the owner has since cut the rows below it.
BYTE *HeldInstance(KwSpreadInstance *sp, DWORD kind)
{
    UINT column = g_captured.column, row = g_captured.row;
    if (!sp->runtime || column >= RuntimeCapacity(sp)) return nullptr;
    UINT *count;
    BYTE **array = ArrayOf(sp->runtime[column], kind, &count);
    if (!*array || row >= *count) return nullptr;
    return *array + static_cast<size_t>(row) * Stride(kind);
}

// Ends the held control's press: msg tells it why (WM_CANCELMODE: it ends as a release does;
// WM_CAPTURECHANGED: as Escape), and the grid lets the mouse go.
void EndHold(KwSpreadInstance *sp, UINT msg, LPARAM lParam)
{
    DWORD kind = CapturedKindOf(sp);
    if (!kind) return;
    g_captured.held[kind] = FALSE;
    BYTE *inst = HeldInstance(sp, kind);
    if (inst) Call(sp, kind, inst, msg, 0, lParam);
    if (GetCapture() == sp->hwnd) ReleaseCapture();
}

// Runs what was asked while an instance was busy, once no call is running and no press holds a
// control of a row that is still there.
void Settle(KwSpreadInstance *sp)
{
    if (g_captured.pendingGrid != sp->hwnd || InCall(sp)) return;
    DWORD kind = CapturedKindOf(sp);
    if (kind && g_captured.pending == PENDING_REBUILD && g_captured.row < sp->rowCount) return;
    int what = g_captured.pending;
    g_captured.pending = PENDING_NONE;
    g_captured.pendingGrid = nullptr;
    EndHold(sp, WM_CANCELMODE, 0);
    if (what == PENDING_REBUILD) KwSpread_BuildControls(sp);
    else if (what == PENDING_FREE) KwSpread_FreeControls(sp, FALSE);
}

// TRUE when the instances cannot go now: the request is kept for Settle.
BOOL Postpone(KwSpreadInstance *sp, int what)
{
    // A rebuild waits for the press to end unless the held row is gone; a freeing does not wait.
    BOOL held = CapturedKindOf(sp) && what == PENDING_REBUILD && g_captured.row < sp->rowCount;
    if (!InCall(sp) && !held) {
        // What was asked before is done now; the press of a control whose instance goes ends first.
        if (g_captured.pendingGrid == sp->hwnd) g_captured.pendingGrid = nullptr;
        EndHold(sp, WM_CANCELMODE, 0);
        return FALSE;
    }
    g_captured.pending = what;
    g_captured.pendingGrid = sp->hwnd;
    return TRUE;
}

// A double-click in a trackbar's text part of an editable column is the grid's.
BOOL InTrackbarText(KwSpreadInstance *sp, UINT column, int x)
{
    const KwSpreadColumn &col = sp->columns[column];
    if (!(col.wFlags & KWSPCOL_EDITABLE) || !(sp->optB & KWSPS_EDITABLE)) return FALSE;
    RECT rc;
    if (!KwSpread_GetColumnRect(sp, column, &rc)) return FALSE;
    int reserved = sp->runtime[column].controlWidth;
    if ((col.wFlags & KWSPCOL_ALIGNMASK) == KWSPCOL_LEFT) return x <= rc.left + 1 + reserved;
    return x >= rc.right - reserved - 1;
}

}  // namespace

BOOL KwSpread_ControlCaptured() { return CapturedKind() != 0; }

BOOL KwSpread_RouteToControl(KwSpreadInstance *sp, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    DWORD kind = CapturedKindOf(sp);
    if (msg == WM_CAPTURECHANGED) {
        // Another window took the mouse from the held control: its press ends as Escape ends it. A
        // change the instance makes itself, inside a call, is looked at when the call returns.
        if (!kind) return FALSE;
        *result = 0;
        if (reinterpret_cast<HWND>(lParam) != sp->hwnd && !InCall(sp)) {
            EndHold(sp, WM_CAPTURECHANGED, lParam);
            Settle(sp);
        }
        return TRUE;
    }
    if (kind && GetCapture() != sp->hwnd) {
        // The mouse went without a word (or the control let it go): the press is over.
        EndHold(sp, WM_CAPTURECHANGED, reinterpret_cast<LPARAM>(GetCapture()));
        Settle(sp);
        kind = 0;
    }
    UINT row, column;
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    if (kind) {
        row = g_captured.row;
        column = g_captured.column;
    } else {
        column = static_cast<UINT>(sp->hotColumn);
        if (column >= sp->columnCount) return FALSE;
        const KwSpreadColumnControl *ctl = sp->columns[column].pControl;
        kind = ctl ? ctl->dwKind : 0;
        if (kind != KIND_FADER && kind != KIND_SPINNER && kind != KIND_TRACKBAR) return FALSE;
        if (msg == WM_KEYDOWN) return FALSE;  // keys are the grid's
        row = KwSpread_RowFromY(sp, y);
    }
    // Esc, from the keyboard or a cancelled mode of the grid, goes to the held control as its own
    // Escape: the press ends with the value it began with.
    if (msg == WM_KEYDOWN && wParam != VK_ESCAPE) return FALSE;
    if (kind == KIND_TRACKBAR && msg == WM_LBUTTONDBLCLK && !g_captured.held[kind] && InTrackbarText(sp, column, x)) {
        KwSpread_NotifyAtPoint(sp, KWSPN_DBLCLK, x, y);
        *result = 0;
        return TRUE;
    }
    // The second press of a double-click presses the control as the first did.
    BOOL press = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || (kind != KIND_SPINNER && msg == WM_RBUTTONDOWN);
    BOOL release = msg == WM_CANCELMODE || msg == WM_KEYDOWN || msg == WM_LBUTTONUP ||
                   (kind != KIND_SPINNER && msg == WM_RBUTTONUP);
    if (press && !g_captured.held[kind]) {
        if (row >= sp->rowCount) return FALSE;
        if (GetFocus() != sp->hwnd) SetFocus(sp->hwnd);
        KwSpread_SetCurrentCell(sp, row, column, TRUE);
        sp->mouseFlags = 0;
        g_captured.held[kind] = TRUE;
        g_captured.grid = sp->hwnd;
        g_captured.row = row;
        g_captured.column = column;
    }
    if (release) g_captured.held[kind] = FALSE;
    BYTE *inst = g_captured.held[kind] ? HeldInstance(sp, kind) : InstanceAt(sp, kind, row, column);
    if (!inst) {
        // No instance for the row: the grid's own rules, and no control stays held.
        g_captured.held[kind] = FALSE;
        return FALSE;
    }
    *result = Call(sp, kind, inst, msg, wParam, lParam);
    // A press beside the control's parts takes no mouse, a control whose press ended by itself (a
    // move with no button down) has let it go, and the owner may have given the mouse to another
    // window meanwhile: the hold is over, and the control hears of it.
    if (g_captured.held[kind] && GetCapture() != sp->hwnd)
        EndHold(sp, WM_CAPTURECHANGED, reinterpret_cast<LPARAM>(GetCapture()));
    if (release && GetCapture() == sp->hwnd) ReleaseCapture();
    Settle(sp);
    return TRUE;
}

void KwSpread_BuildControls(KwSpreadInstance *sp)
{
    if (!sp->runtime || Postpone(sp, PENDING_REBUILD)) return;
    UINT capacity = RuntimeCapacity(sp);
    for (UINT c = 0; c < capacity; ++c) {
        KwSpreadColumnRuntime &rt = sp->runtime[c];
        const KwSpreadColumnControl *ctl = c < sp->columnCount ? sp->columns[c].pControl : nullptr;
        DWORD kind = ctl ? ctl->dwKind : 0;
        // Every array of the column goes, whatever kind the column now has, each with its own count;
        // one of the column's kind is rebuilt where it lies when it can be, so that a refresh of a
        // long list does not hand its memory back and fault it in again.
        BYTE *reuse = nullptr;
        static const DWORD kinds[] = {KIND_FADER, KIND_SPINNER, KIND_TRACKBAR};
        for (DWORD k : kinds) {
            UINT *count;
            BYTE **array = ArrayOf(rt, k, &count);
            if (k == kind && *array && sp->rowCount) reuse = Reuse(*array, *count, k, sp->rowCount);
            else FreeArray(*array, *count, k);
        }
        switch (kind) {
        case KIND_FADER:
        case KIND_SPINNER:
        case KIND_TRACKBAR:
            BuildArray(sp, c, ctl, reuse);
            break;
        case KIND_IMAGEBUTTON:
            rt.formatProc = nullptr;
            rt.controlWidth = rt.lineStep = rt.pageStep = 0;
            break;
        default:
            break;
        }
    }
    Settle(sp);  // a refresh asked while the press above ended
}

void KwSpread_DetachControls(KwSpreadInstance *sp)
{
    DWORD kind = CapturedKindOf(sp);
    if (kind) g_captured.held[kind] = FALSE;
    if (g_captured.pendingGrid == sp->hwnd) g_captured.pendingGrid = nullptr;
}

void KwSpread_FreeControls(KwSpreadInstance *sp, BOOL freeRuntime)
{
    if (freeRuntime) {
        // The grid goes: nothing it asked for is left to do.
        KwSpread_DetachControls(sp);
    } else if (Postpone(sp, PENDING_FREE)) {
        return;
    }
    UINT capacity = RuntimeCapacity(sp);
    for (UINT c = 0; sp->runtime && c < capacity; ++c) FreeColumn(sp->runtime[c]);
    if (!freeRuntime) Settle(sp);
    if (freeRuntime && sp->runtimeBlock) {
        GlobalUnlock(sp->runtimeBlock);
        GlobalFree(sp->runtimeBlock);
        sp->runtimeBlock = nullptr;
        sp->runtime = nullptr;
    }
}

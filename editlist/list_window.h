// list_window: the event list window, a child dialog of the page: the grid listing the events
// of the current track (or all tracks), two toolbars, the Track combo, the position text, the
// loop fields, and the commands they all end in.
#pragma once

#include "editlist/page.h"
#include "controls/controls.h"

// ---- the window (list_window.cpp)

// Dialog procedure of the event list window; the creation parameter is the page (or null when
// the window is made only to be measured).
INT_PTR CALLBACK EditListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the event list dialog as a child of parent with the page as its creation parameter.
HWND EditList_CreateWindow(HWND parent, CEditListPage *page);

// The page the window belongs to (its user data), or null.
CEditListPage *EditList_GetPage(HWND window);
// The editor object behind the window's page, or null.
CEditListPlugIn *EditList_GetPlugIn(HWND window);

void EditList_OnInitDialog(HWND window, CEditListPage *page);
void EditList_CreateToolbars(HWND window, CEditListPage *page);
void EditList_SetLogoTitle(HWND logo);
void EditList_InitColumns(HWND window, CEditListPage *page);
void EditList_Layout(HWND window);
void EditList_InitTrackCombo(HWND window, CEditListPage *page);
void EditList_FillTrackCombo(HWND window, CEditListPage *page);
void EditList_UpdateToolbars(HWND window, CEditListPage *page);
LRESULT EditList_OnNotify(HWND window, CEditListPage *page, NMHDR *header);
void EditList_OnSelectionChanged(HWND window, CEditListPage *page, UINT row);
LRESULT EditList_IsMeasureStart(HWND window, CEditListPage *page, KwSpreadNotify *notify);
void EditList_ShowContextMenu(HWND window, CEditListPage *page, const KwSpreadNotify *notify);
void EditList_ShowPosition(HWND window, CEditListPage *page);
void EditList_FollowPosition(HWND window, CEditListPage *page, LONGLONG ticks);
LRESULT EditList_OnTracksChanged(HWND window, CEditListPage *page);
LRESULT EditList_OnPositionChanged(HWND window, CEditListPage *page);
void EditList_OnTrackChange(HWND window, CEditListPage *page);

// Moves the grid's current cell to the row's Message column and scrolls it into view, without
// the selection notification seeking the transport.
void EditList_MoveCurrentRow(HWND window, UINT row);
// Set while the window itself moves the grid's current cell.
extern BOOL g_editListSelfMove;

// Toolbar buttons' check state (0 when the button is absent).
BOOL EditList_IsButtonChecked(HWND window, UINT command);
HWND EditList_ToolbarOf(HWND window, UINT command);

// Event times in ticks, and a position in ticks (the host may answer in absolute time).
LONGLONG EditList_PositionTicks(CEditListPlugIn *plugIn, const MidiPosition *position);

// ---- the grid's callbacks (list_cells.cpp)

// A row as the grid's cells show it: its locator, event and track (haveTrack false when the
// track could not be read). Read once and kept while neither the rows nor the host's data
// change; null when the row cannot be read. The record stays valid until the next call.
struct EditListRow {
    MidiEventLocator loc;
    MidiEventRecord event;
    MidiTrackRecord track;
    bool haveTrack;
};
const EditListRow *EditList_ReadRow(CEditListPlugIn *plugIn, UINT row);
// The measure (counted from 1) of the row's event, kept with the row; false when unknown.
bool EditList_RowMeasure(CEditListPlugIn *plugIn, UINT row, LONG *measure);
// Drops every kept row and frees their buffers (when the window goes).
void EditList_ForgetRows();

// The grid's callback table, owner data = the list window.
const KwSpreadCallbacks *EditList_GridCallbacks(HWND window);

UINT WINAPI EditListGrid_GetRowCount(KwSpreadCallbacks *table);
KwSpreadCell *WINAPI EditListGrid_GetCellText(KwSpreadCallbacks *table, UINT row, UINT column, UINT code);
int WINAPI EditListGrid_CanEditCell(KwSpreadCallbacks *table, UINT row, UINT column, UINT code);
UINT WINAPI EditListGrid_SetCellText(KwSpreadCallbacks *table, UINT row, UINT column, UINT code, LPARAM data);
KwSpreadRowInfo *WINAPI EditListGrid_GetRowInfo(KwSpreadCallbacks *table, UINT row);
LRESULT WINAPI EditListGrid_OnCommand(KwSpreadCallbacks *table, KwSpreadRange *range, LPARAM param1, LPARAM param2,
                                      UINT message);
KwSpreadCell *WINAPI EditListGrid_GetHeaderText(KwSpreadCallbacks *table, UINT row, UINT column, UINT code);
int WINAPI EditListGrid_FilterKey(KwSpreadCallbacks *table, KwSpreadRange *range, UINT message, WPARAM key,
                                  LPARAM keyData);
// Value-format procedure for an embedded grid control: the value as text.
void WINAPI EditListGrid_FormatLong(KwSpreadCallbacks *table, UINT row, int value, LPWSTR buffer, int size);

// A row of a grid of `rows` rows that is no header: rows are 32-bit, and in a long song row 0xFFFF
// and the rows past 0xFF00 are rows like any other.
inline bool EditList_IsRow(UINT row, UINT rows) { return !KwSpread_IsHeaderRow(row, rows); }
// The event list grid's row count as the grid holds it (0 without a grid).
UINT EditList_GridRowCount(HWND window);

// Channel text typed into the Channel column: 0-15, or -1 when it is no number from 1 to 16.
int EditList_ParseChannel(LPCWSTR text);
// The channel the event plays on: the track's fixed channel when it has one.
BOOL EditList_ChannelIsFixed(const MidiTrackRecord *track, const MidiEventRecord *event);

// ---- commands (list_commands.cpp)

LRESULT EditList_OnCommand(HWND window, CEditListPage *page, UINT command, UINT code);
HRESULT EditList_DeleteSelection(HWND window, CEditListPlugIn *plugIn);
// row -1: the lowest selected row; column -1: the Message column. 1 when editing started.
int EditList_EditCell(HWND window, CEditListPage *page, int row, int column);
int EditList_Play(HWND window, CEditListPlugIn *plugIn);
int EditList_Stop(HWND window, CEditListPlugIn *plugIn);
void EditList_ShowLoop(HWND window, CEditListPage *page);
void EditList_FollowHostLoop(HWND window, CEditListPage *page);
int EditList_MarkLoopStart(HWND window, CEditListPage *page);
int EditList_MarkLoopEnd(HWND window, CEditListPage *page);
int EditList_SetLoopStart(HWND window, CEditListPage *page);
int EditList_SetLoopEnd(HWND window, CEditListPage *page);
int EditList_SetLoopLength(HWND window, CEditListPage *page);
int EditList_ToggleMonitor(HWND window, CEditListPage *page);
int EditList_GetMonitor(HWND window, CEditListPage *page);
int EditList_SoloTrack(HWND window, CEditListPage *page);
int EditList_ApplyFilterButtons(HWND window, CEditListPage *page);
// Reads and drops the pending system-exclusive input of the selected input port.
HRESULT EditList_DiscardSysexInput(CEditListPlugIn *plugIn, IMidiInputSource *source);
// The lowest row of the grid's selected ranges, or -1.
int EditList_LowestSelectedRow(HWND window);

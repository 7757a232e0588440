// The event list window's commands: every toolbar button, menu item, key and control
// notification ends here, and acts through the plug-in's framework methods and the grid.
#include "editlist/list_window.h"

#include "editlist/dialogs.h"
#include "resources/resource.h"

#include <new>
#include <vector>
#include <string.h>

namespace {

// Carries out the window's commands: EditList_OnCommand maps an id to a handler, the handler reads
// the grid's selection or the host's state, calls the plug-in, and brings fields, buttons or grid
// up to date. A loop edit starts from the host's region (ReadLoop), changes one edge (MoveLoop)
// and shows what the host then reports (WriteLoopFields). Row commands go from row number to
// locator to event record, and a record that was read is cleared after use. Play-follow state is
// shared with the window code through the page's m_currentRow and the flag g_editListSelfMove.
HWND Grid(HWND window) { return GetDlgItem(window, IDC_LIST_GRID); }

LPCWSTR Text(UINT id)
{
    LPCWSTR text = KwGetString(g_hKwKernelLang, id);
    return text ? text : L"";
}

// The loop as the host holds it; false without a host.
bool ReadLoop(CEditListPlugIn *plugIn, LONGLONG *start, LONGLONG *length, BOOL *on)
{
    // WriteLoopFields may hand in a null plug-in, so the test belongs here and not with the
    // callers.
    if (!plugIn || !plugIn->m_propertySets) return false;
    *start = 0;
    *length = 0;
    HRESULT hr = plugIn->GetLoopRegion(start, length);
    // S_OK means the loop is on and S_FALSE that it is off with its region still readable; any
    // other answer counts as no loop to work on.
    if (hr != S_OK && hr != S_FALSE) return false;
    // A negative length becomes zero, so start + length can't fall before start in MoveLoop.
    if (*length < 0) *length = 0;
    *on = hr == S_OK;
    return true;
}

// Exactly 1 counts as stopped; any other answer sends callers down the playing branch.
bool IsStopped(CEditListPlugIn *plugIn) { return plugIn->IsTransportBitClear(MIDI_TRANSPORT_PLAY) == 1; }

// The time a loop mark takes: the first selected event while stopped, else the play position.
bool MarkTime(CEditListPage *page, CEditListPlugIn *plugIn, LONGLONG *ticks)
{
    // While stopped with no selected event there is no time to take: false comes back and MarkLoop
    // leaves the loop alone.
    if (IsStopped(plugIn)) return page->GetFirstSelectedTime(ticks) == S_OK;
    // The host may give its position in time units, while loop edges are kept in ticks, so it goes
    // through EditList_PositionTicks.
    MidiPosition position;
    if (plugIn->GetPosition(&position) != S_OK) return false;
    *ticks = EditList_PositionTicks(plugIn, &position);
    return true;
}

// A loop field's text as a position in ticks; false when it does not read as one.
bool ReadLoopField(HWND window, CEditListPlugIn *plugIn, int id, LONGLONG *ticks)
{
    WCHAR text[64];
    // GetDlgItemTextW gives 0 for an empty field, so clearing a field counts as text that can't be
    // read.
    if (!plugIn->m_timeConverter || !GetDlgItemTextW(window, id, text, 64)) return false;
    LONG measure = 0, beat = 0, tick = 0;
    if (MidiText_ParseMBT(&measure, &beat, &tick, text, FALSE) != S_OK) return false;
    LONGLONG time = 0;
    // The caller's ticks are written only after this conversion succeeds.
    if (FAILED(plugIn->m_timeConverter->FromMeasures(measure, beat, tick, &time, MIDI_UNIT_TICKS, plugIn->m_timeBase)))
        return false;
    *ticks = time;
    return true;
}

// The fields, and the Loop button, which is usable only while the loop has a length.
void ShowNewLoop(HWND window, CEditListPage *page)
{
    // The fields are filled from a fresh read of the host's loop, not from the values just set, so
    // a change the host refused or adjusted shows as it really is.
    EditList_ShowLoop(window, page);
    EditList_UpdateToolbars(window, page);
}

void ShowLoopAndFollow(HWND window, CEditListPage *page, CEditListPlugIn *plugIn, LONGLONG ticks)
{
    ShowNewLoop(window, page);
    // While stopped, the mark came from the selection, so the grid is already where it should be;
    // while playing, the followed row is brought up to the mark.
    if (!IsStopped(plugIn)) EditList_FollowPosition(window, page, ticks);
}

// The loop with one of its fields set to t: a new start keeps the end unless t passes it, a new
// end keeps the start unless t comes before it, a new length keeps the start.
void MoveLoop(CEditListPlugIn *plugIn, LONGLONG start, LONGLONG length, BOOL on, int field, LONGLONG t)
{
    switch (field) {
    // With start 960 and length 1920 the end is 2880. A new start of 1440 leaves length 1440; a
    // new start of 3840 passes the end, which moves along and leaves length 0.
    case IDC_LIST_LOOPSTART: {
        LONGLONG end = start + length;
        if (t > end) end = t;
        plugIn->SetLoopRegion(t, end - t, on);
        break;
    }
    // With start 960, a new end of 2880 gives length 1920; a new end of 480 pulls the start back
    // to 480 and leaves length 0.
    case IDC_LIST_LOOPEND:
        if (t < start) start = t;
        plugIn->SetLoopRegion(start, t - start, on);
        break;
    // The length field ends up here. As in the other cases, the on state is passed through, so
    // editing the region doesn't switch the loop on or off.
    default: plugIn->SetLoopRegion(start, t, on); break;
    }
}

// Loop Start / Loop End: the field takes the mark's time.
int MarkLoop(HWND window, CEditListPage *page, int field)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    LONGLONG start, length, t;
    BOOL on;
    // The order matters: ReadLoop rejects a null plug-in before MarkTime uses it.
    if (!ReadLoop(plugIn, &start, &length, &on) || !MarkTime(page, plugIn, &t)) return 1;
    MoveLoop(plugIn, start, length, on, field, t);
    ShowLoopAndFollow(window, page, plugIn, t);
    return 1;
}

// Loop fields: text that does not read as a position leaves the loop as it was, and the
// fields show it again.
int SetLoopFromField(HWND window, CEditListPage *page, int field)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    LONGLONG start, length, t;
    BOOL on;
    if (ReadLoop(plugIn, &start, &length, &on) && ReadLoopField(window, plugIn, field, &t))
        MoveLoop(plugIn, start, length, on, field, t);
    // This runs after a failed read too. Writing the fields replaces the rejected text and clears
    // the edit control's modified mark, which EditList_FollowHostLoop relies on.
    ShowNewLoop(window, page);
    return 1;
}

// Go to Start / Go to End.
int GoToRow(HWND window, CEditListPage *page, bool last)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    int count = plugIn->GetRowCount();
    // Without this test an empty list would ask for row -1 when going to the end.
    if (count <= 0) return 0;
    int row = last ? count - 1 : 0;
    MidiEventLocator loc;
    MidiEventRecord event;
    MidiEventRecord_Init(&event);
    // Nothing has moved yet at this point, so a row that can't be read leaves play position and
    // current row as they were.
    if (plugIn->GetRowLocator(row, &loc) != S_OK || plugIn->ReadEvent(&loc, &event) != S_OK) return 0;
    // EditList_FollowPosition looks from the row after this one, so playback started here carries
    // on from the chosen row.
    page->m_currentRow = row;
    // The flag keeps EditList_OnSelectionChanged from setting the position again and resetting
    // m_currentRow. The old value is put back, not FALSE, because EditList_MoveCurrentRow sets the
    // same flag inside this stretch.
    BOOL old = g_editListSelfMove;
    g_editListSelfMove = TRUE;
    MidiPosition position = {event.time, event.unit, 0};
    plugIn->SetPosition(&position);
    EditList_MoveCurrentRow(window, (UINT)row);
    g_editListSelfMove = old;
    MidiEventRecord_Clear(&event);
    return 1;
}

int PlayFromStart(HWND window, CEditListPlugIn *plugIn)
{
    // The position is set before the transport starts, so playback begins at tick 0.
    MidiPosition start = {0, MIDI_UNIT_TICKS, 0};
    plugIn->SetPosition(&start);
    return EditList_Play(window, plugIn);
}

int Pause(HWND window, CEditListPlugIn *plugIn)
{
    // Pressed while stopped, Pause acts as Play and so resumes.
    if (IsStopped(plugIn)) return EditList_Play(window, plugIn);
    MidiPosition position;
    // The position is read before the stop and put back after it, so playback resumes there
    // wherever the host leaves the play head. If it can't be read, nothing is put back.
    bool known = plugIn->GetPosition(&position) == S_OK;
    int stopped = EditList_Stop(window, plugIn);
    if (known) plugIn->SetPosition(&position);
    return stopped;
}

int ToggleLoop(HWND window, CEditListPage *page, CEditListPlugIn *plugIn)
{
    LONGLONG start, length;
    BOOL on;
    // Just the on state is used from this read. EditList_UpdateToolbars then sets the button from
    // the host's answer, overriding the check the click gave it.
    if (!ReadLoop(plugIn, &start, &length, &on)) return 0;
    plugIn->SetLoopRegion(-1, -1, !on);
    EditList_UpdateToolbars(window, page);
    return 1;
}

int EditCurrentCell(HWND window, CEditListPage *page)
{
    // The record form: the plain answer holds only the low 16 bits of the row.
    UINT cell[6] = {KWSP_HEADER, KWSP_HEADER, 0, 0, 0, 0};
    // The grid fills in row and column as the first two values; they start as the header mark, so
    // a grid that writes nothing doesn't name a real cell.
    SendMessageW(Grid(window), KWSPM_GETCURSEL, 2, (LPARAM)cell);
    UINT row = cell[0], column = cell[1];
    bool isRow = EditList_IsRow(row, EditList_GridRowCount(window));
    // A row of -1 makes EditList_EditCell take the lowest selected row, and a column of -1 makes
    // it take column 5.
    return EditList_EditCell(window, page, isRow ? (int)row : -1, column >= KWSP_SPECIAL ? -1 : (int)column);
}

HRESULT DeleteAndRefresh(HWND window, CEditListPage *page, CEditListPlugIn *plugIn)
{
    HRESULT hr = EditList_DeleteSelection(window, plugIn);
    // Deleting shifts the rows below, so the followed row number no longer fits and play-follow
    // starts from the top.
    page->m_currentRow = -1;
    SendMessageW(Grid(window), KWSPM_REFRESH, 0, 0);
    return hr;
}

}  // namespace

// ---------------------------------------------------------------------------

LRESULT EditList_OnCommand(HWND window, CEditListPage *page, UINT command, UINT code)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    // The handlers below rely on this test: most use the page and its plug-in without checking
    // them again.
    if (!plugIn) return 0;
    if (command >= IDM_LIST_FILTER_FIRST && command <= IDM_LIST_FILTER_LAST) return EditList_ApplyFilterButtons(window, page);
    switch (command) {
    case IDM_LIST_CUT: case IDM_LIST_COPY: case IDM_LIST_PASTE: return 0;
    case IDM_LIST_INSERT: EditList_ShowInsertEvent(window, page); return 0;
    case IDM_LIST_DELETE: return DeleteAndRefresh(window, page, plugIn);
    case IDM_LIST_EDIT: return EditCurrentCell(window, page);
    case IDM_LIST_LOOPSTART: return EditList_MarkLoopStart(window, page);
    case IDM_LIST_LOOPEND: return EditList_MarkLoopEnd(window, page);
    // Monitor's button depends on the chosen output port, so the toolbars are brought up to date
    // after the preferences.
    case IDM_LIST_PREFERENCES: EditList_ShowPreferences(window, page); EditList_UpdateToolbars(window, page); return 0;
    case IDM_LIST_FILTER_PRESSURE: case IDM_LIST_FILTER_REGISTERED: case IDM_LIST_FILTER_SYSEX:
        return EditList_ApplyFilterButtons(window, page);
    case IDM_LIST_EVENTFILTER: EditList_ShowEventFilter(window, page); return 0;
    case IDM_LIST_QUANTIZE: EditList_ShowQuantize(window, page); return 0;
    case IDM_LIST_PLAY: EditList_Play(window, plugIn); return 0;
    case IDM_LIST_STOP: EditList_Stop(window, plugIn); return 0;
    case IDM_LIST_PLAYLOOPED: return 0;
    case IDM_LIST_STEPRECORD: EditList_ShowStepRecord(window, page); return 0;
    case IDM_LIST_LOOP: return ToggleLoop(window, page, plugIn);
    case IDM_LIST_PLAYFROMSTART: PlayFromStart(window, plugIn); return 0;
    case IDM_LIST_PAUSE: Pause(window, plugIn); return 0;
    case IDM_LIST_GOTOSTART: return GoToRow(window, page, false);
    case IDM_LIST_GOTOEND: return GoToRow(window, page, true);
    case IDM_LIST_MONITOR: return EditList_ToggleMonitor(window, page);
    case IDM_LIST_SOLO: return EditList_SoloTrack(window, page);
    case IDC_LIST_TRACK: if (code == CBN_SELCHANGE) EditList_OnTrackChange(window, page); return 0;
    // Loop fields are read when the focus leaves them, not at each keystroke, so half-typed text
    // isn't parsed.
    case IDC_LIST_LOOPSTART: return code == EN_KILLFOCUS ? EditList_SetLoopStart(window, page) : 0;
    case IDC_LIST_LOOPEND: return code == EN_KILLFOCUS ? EditList_SetLoopEnd(window, page) : 0;
    case IDC_LIST_LOOPLENGTH: return code == EN_KILLFOCUS ? EditList_SetLoopLength(window, page) : 0;
    case IDM_LOGO_HELP: KwHelp_ContextHelp(1, window, 0, 0, nullptr); return 0;
    case IDM_LOGO_ABOUT: EditList_ShowAbout(window); return 0;
    default: return 0;
    }
}

int EditList_LowestSelectedRow(HWND window)
{
    HWND grid = Grid(window);
    int count = grid ? (int)SendMessageW(grid, KWSPM_GETRANGECOUNT, 0, 0) : 0;
    if (count <= 0) return -1;
    KwSpreadRange *ranges = new (std::nothrow) KwSpreadRange[count];
    int lowest = -1;
    UINT rows = EditList_GridRowCount(window);
    if (ranges && SendMessageW(grid, KWSPM_GETRANGES, (WPARAM)count, (LPARAM)ranges)) {
        for (int i = 0; i < count; ++i) {
            // A range may run upwards, so its smaller end is taken: ranges 7 to 4 and 9 to 12 give
            // row 4.
            UINT first = ranges[i].uFirstRow < ranges[i].uLastRow ? ranges[i].uFirstRow : ranges[i].uLastRow;
            // Headers and other special values are filtered out by EditList_IsRow; lowest stays -1
            // until a real row is found, and -1 tells the caller there is none.
            if (EditList_IsRow(first, rows) && (lowest < 0 || (int)first < lowest)) lowest = (int)first;
        }
    }
    delete[] ranges;
    return lowest;
}

HRESULT EditList_DeleteSelection(HWND window, CEditListPlugIn *plugIn)
{
    HWND grid = Grid(window);
    if (!plugIn || !grid) return 0;
    int count = (int)SendMessageW(grid, KWSPM_GETRANGECOUNT, 0, 0);
    if (count <= 0) return 0;
    KwSpreadRange *ranges = new (std::nothrow) KwSpreadRange[count];
    if (!ranges) return 0;
    std::vector<KwRowSpan> spans;
    if (SendMessageW(grid, KWSPM_GETRANGES, (WPARAM)count, (LPARAM)ranges)) {
        // The limit comes from the plug-in's row list, because that is what the spans index.
        int rows = plugIn->GetRowCount();
        for (int i = 0; i < count; ++i) {
            UINT a = ranges[i].uFirstRow, b = ranges[i].uLastRow;
            UINT low = a < b ? a : b, high = a < b ? b : a;
            if (!EditList_IsRow(low, (UINT)rows)) continue;   // not a row
            // A range can end on a value that isn't a row; it is then cut to the last one. With 20
            // rows, a range from 5 to such a value becomes 5 to 19.
            if (!EditList_IsRow(high, (UINT)rows)) high = rows > 0 ? (UINT)rows - 1 : 0;
            if ((int)low < rows) spans.push_back({(int)low, (int)high});
        }
    }
    delete[] ranges;
    // One undo group, and no copy of the rows however many are selected.
    if (!spans.empty()) plugIn->DeleteRowSpans(spans.data(), (int)spans.size());
    return 0;
}

int EditList_EditCell(HWND window, CEditListPage *page, int row, int column)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return 0;
    // Callers such as the context menu pass -1 when no valid row was hit.
    if (row < 0) row = EditList_LowestSelectedRow(window);
    if (row < 0) return 0;
    if (column < 0) column = 5;
    MidiEventLocator loc;
    MidiEventRecord event;
    MidiEventRecord_Init(&event);
    if (plugIn->GetRowLocator(row, &loc) != S_OK || plugIn->ReadEvent(&loc, &event) != S_OK) return 0;
    // This starting answer means not editable. Columns 0 to 2 leave it so, as do a fixed time and
    // a channel that can't be changed.
    HRESULT answer = KW_S_NOFIELD;
    WCHAR text[256];
    switch (column) {
    case 0: case 1: case 2: break;
    case 3:
        if (!(event.flags & MIDI_EVENT_TIMEFIXED)) answer = S_OK;
        break;
    case 4: {
        MidiTrackRecord track;
        MidiTrackRecord_Init(&track);
        // A track that forces a channel from 0 to 15 overrides the event's own, so editing the
        // event's channel there is refused, as it is for the kinds from sysex to wave.
        bool fixed = plugIn->ReadTrackRecord(&loc, &track, FALSE) == S_OK && track.fixedChannel >= 0 &&
                     track.fixedChannel <= 15;
        if (!(event.kind >= MIDI_KIND_SYSEX && event.kind <= MIDI_KIND_WAVE) && !fixed) answer = S_OK;
        break;
    }
    case 5: answer = plugIn->GetFieldEditText(&loc, 0, text, 256); break;
    case 6: case 7: case 8: case 9: {
        static const DWORD fields[4] = {MIDITEXT_FIELD1, MIDITEXT_FIELD2, MIDITEXT_FIELD3, MIDITEXT_FIELD4};
        // Column 6 takes the first field and column 9 the fourth. The text itself isn't used; the
        // answer decides what happens next.
        answer = plugIn->GetFieldEditText(&loc, fields[column - 6], text, 256);
        break;
    }
    default: answer = S_OK; break;
    }
    MidiEventRecord_Clear(&event);
    // Three outcomes: S_OK opens the in-place editor and gives 1; no field or a failure does
    // nothing; any other success code opens the event dialog. Both of the latter give 0.
    if (answer == S_OK) {
        SendMessageW(Grid(window), KWSPM_BEGINEDIT, 0, 0);
        return 1;
    }
    if (answer == KW_S_NOFIELD || FAILED(answer)) return 0;
    EditList_ShowEditEvent(window, page, loc.track, loc.block, loc.event, FALSE);
    return 0;
}

int EditList_Play(HWND, CEditListPlugIn *plugIn)
{
    return plugIn && plugIn->SetTransportBits(MIDI_TRANSPORT_PLAY) == S_OK ? 1 : 0;
}

int EditList_Stop(HWND, CEditListPlugIn *plugIn)
{
    return plugIn && plugIn->ClearTransportBits(MIDI_TRANSPORT_PLAY) == S_OK ? 1 : 0;
}

namespace {

// Writes the loop into its fields; with typedKept, a field the user has typed into since it
// was last written is left alone, and a field that already shows its value is not rewritten.
void WriteLoopFields(HWND window, CEditListPage *page, bool typedKept)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    LONGLONG start, length;
    BOOL on;
    if (!ReadLoop(plugIn, &start, &length, &on)) return;
    // The end isn't stored but derived: start 1920 and length 3840 show an end of 5760.
    const struct { int id; LONGLONG ticks; } fields[3] = {
        {IDC_LIST_LOOPSTART, start}, {IDC_LIST_LOOPEND, start + length}, {IDC_LIST_LOOPLENGTH, length}};
    for (const auto &f : fields) {
        WCHAR text[64];
        plugIn->FormatEventTime(f.ticks, MIDI_UNIT_TICKS, MIDI_TIMEFORMAT_MBT, FALSE, text, 64, FALSE);
        if (typedKept) {
            HWND edit = GetDlgItem(window, f.id);
            WCHAR shown[64] = L"";
            // EM_GETMODIFY is set by typing and cleared when the text is set from code, so it
            // tells the user's unfinished entry from an old value.
            if (!edit || SendMessageW(edit, EM_GETMODIFY, 0, 0)) continue;
            GetWindowTextW(edit, shown, 64);
            // This runs on each position update; skipping equal text spares the field a repaint
            // and keeps its caret.
            if (wcscmp(shown, text) == 0) continue;
        }
        SetDlgItemTextW(window, f.id, text);
    }
}

}  // namespace

void EditList_ShowLoop(HWND window, CEditListPage *page) { WriteLoopFields(window, page, false); }

// The host moved the loop itself: stale fields would put the old loop back when left.
void EditList_FollowHostLoop(HWND window, CEditListPage *page) { WriteLoopFields(window, page, true); }

int EditList_MarkLoopStart(HWND window, CEditListPage *page) { return MarkLoop(window, page, IDC_LIST_LOOPSTART); }

int EditList_MarkLoopEnd(HWND window, CEditListPage *page) { return MarkLoop(window, page, IDC_LIST_LOOPEND); }

int EditList_SetLoopStart(HWND window, CEditListPage *page)
{
    return SetLoopFromField(window, page, IDC_LIST_LOOPSTART);
}

int EditList_SetLoopEnd(HWND window, CEditListPage *page) { return SetLoopFromField(window, page, IDC_LIST_LOOPEND); }

int EditList_SetLoopLength(HWND window, CEditListPage *page)
{
    return SetLoopFromField(window, page, IDC_LIST_LOOPLENGTH);
}

int EditList_ToggleMonitor(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    // The new state comes from the plug-in's flag, not from the button, and the button is then set
    // to match.
    BOOL on = !plugIn->GetMonitorFlag();
    plugIn->SetMonitorFlag(on);
    if (HWND bar = EditList_ToolbarOf(window, IDM_LIST_MONITOR))
        SendMessageW(bar, TB_CHECKBUTTON, IDM_LIST_MONITOR, MAKELPARAM(on ? 1 : 0, 0));
    return on ? 1 : 0;
}

int EditList_GetMonitor(HWND, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    // On is reported as -1 here, whereas EditList_ToggleMonitor reports it as 1.
    return plugIn && plugIn->GetMonitorFlag() ? -1 : 0;
}

int EditList_SoloTrack(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    int track = plugIn->m_currentTrack;
    // Track 0 is the conductor and -1 stands for all tracks; neither can be soloed.
    if (track <= 0) return 0;
    MidiTrackRecord record;
    MidiTrackRecord_Init(&record);
    if (plugIn->GetTrackRecord(track, &record) != S_OK) {
        MidiTrackRecord_FreeName(&record);
        return 0;
    }
    BOOL solo = (record.flags & MIDI_TRACK_SOLO) != 0;
    // The click has already flipped the check button, so the button holds the wanted state. Equal
    // states skip the change, and with it an undo step that would do nothing.
    BOOL checked = EditList_IsButtonChecked(window, IDM_LIST_SOLO);
    if (solo != checked) {
        if (checked) record.flags |= MIDI_TRACK_SOLO;
        else record.flags &= ~MIDI_TRACK_SOLO;
        // The mask limits the change to the track's flags, although the whole record is passed.
        plugIn->ModifyTrack(track, &record, MIDI_MASK_TRACKFLAGS, Text(IDS_UNDO_SOLO));
    }
    MidiTrackRecord_FreeName(&record);
    return 0;
}

int EditList_ApplyFilterButtons(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    static const struct { UINT command; DWORD kinds; } groups[] = {
        {IDM_LIST_FILTER_NOTES, MIDI_KIND_NOTE},
        {IDM_LIST_FILTER_CONTROLS, MIDI_KIND_CONTROL},
        {IDM_LIST_FILTER_PROGRAMS, MIDI_KIND_PATCH | MIDI_KIND_PROGRAM},
        {IDM_LIST_FILTER_PRESSURE, MIDI_KIND_POLYPRESSURE | MIDI_KIND_CHANPRESSURE},
        {IDM_LIST_FILTER_PITCHBEND, MIDI_KIND_PITCHBEND},
        {IDM_LIST_FILTER_REGISTERED, MIDI_KIND_NRPN | MIDI_KIND_RPN},
        {IDM_LIST_FILTER_SYSEX, MIDI_KIND_SYSEX | MIDI_KIND_SYSEXCONT | MIDI_KIND_META},
    };
    DWORD shown = plugIn->GetShownKinds();
    // Starting from the present mask keeps kinds that belong to no group, such as note-offs, as
    // they were.
    DWORD mask = shown;
    for (const auto &g : groups) {
        // A checked button hides its kinds. A command found on neither toolbar reads as unchecked,
        // so its kinds are shown.
        if (EditList_IsButtonChecked(window, g.command)) mask &= ~g.kinds;
        else mask |= g.kinds;
    }
    // The rows are marked stale only when the mask really changes.
    if (mask != shown) PlugInClearState(plugIn, KWPLUGIN_ROWS_VALID);
    plugIn->SetShownKinds(mask);
    page->m_currentRow = -1;
    SendMessageW(Grid(window), KWSPM_REFRESH, 0, 0);
    return 1;
}

HRESULT EditList_DiscardSysexInput(CEditListPlugIn *plugIn, IMidiInputSource *source)
{
    if (!plugIn || !source) return E_POINTER;
    MidiPortEntry entry;
    if (plugIn->FindPortById(plugIn->GetPortId(FALSE), &entry, FALSE) != S_OK || entry.id == 0) return 0;
    // The last argument is the size of the record the source writes into.
    BOOL got = FALSE, more = FALSE;
    MidiEventRecord record;
    MidiEventRecord_Init(&record);
    // Reads the pending input to its end and drops it. Any failure along the way is reported as
    // E_FAIL.
    HRESULT hr = source->First(&got, &record, &more, sizeof(record));
    for (;;) {
        if (FAILED(hr)) return E_FAIL;
        if (got) MidiEventRecord_Clear(&record);   // frees a delivered buffer
        if (!more) return 0;
        // Both are reset before the next read, so a source that delivers nothing can't make the
        // previous record be freed twice.
        got = FALSE;
        MidiEventRecord_Init(&record);
        hr = source->Next(&got, &record, &more, sizeof(record));
    }
}

// The event list grid's callbacks: every cell is read from the host through the plug-in and
// every edit is written back through it.
#include "editlist/list_window.h"

#include "resources/resource.h"

#include <new>
#include <string.h>
#include <wchar.h>

namespace {

// One window at a time: the table, the cell text and the static records are module-wide.
KwSpreadCallbacks g_table;
WCHAR g_cellText[256];
WCHAR g_emptyText[1];
KwSpreadRowInfo g_rowInfo = {g_emptyText, {0, 0, 0, 0}};
KwSpreadCell g_emptyCell = {g_emptyText, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0};

HWND OwnerWindow(KwSpreadCallbacks *table) { return table ? (HWND)table->lOwnerData : nullptr; }

CEditListPlugIn *PlugInOf(KwSpreadCallbacks *table) { return EditList_GetPlugIn(OwnerWindow(table)); }

LPCWSTR Text(UINT id)
{
    LPCWSTR text = KwGetString(g_hKwKernelLang, id);
    return text ? text : L"";
}

const DWORD kDataFields[4] = {MIDITEXT_FIELD1, MIDITEXT_FIELD2, MIDITEXT_FIELD3, MIDITEXT_FIELD4};

bool FixedChannel(const EditListRow &r) { return r.haveTrack && r.track.fixedChannel >= 0 && r.track.fixedChannel <= 15; }

// The row's locator, event and (when asked) track: false when the row cannot be read.
struct RowData : EditListRow {
    RowData()
    {
        loc = {0, 0, 0};
        haveTrack = false;
        MidiEventRecord_Init(&event);
        MidiTrackRecord_Init(&track);
    }
    ~RowData() { MidiEventRecord_Clear(&event); }
    bool Read(CEditListPlugIn *plugIn, UINT row, bool withTrack)
    {
        if (!plugIn || row >= 0x7FFFFFFFu) return false;
        MidiEventLocator at;
        if (plugIn->GetRowLocator((int)row, &at) != S_OK) return false;
        return ReadAt(plugIn, at, withTrack);
    }
    bool ReadAt(CEditListPlugIn *plugIn, const MidiEventLocator &at, bool withTrack)
    {
        loc = at;
        if (!plugIn || plugIn->ReadEvent(&loc, &event) != S_OK) return false;
        if (withTrack) haveTrack = plugIn->ReadTrackRecord(&loc, &track, FALSE) == S_OK;
        return true;
    }
};

bool NoChannelKind(DWORD kind) { return kind >= MIDI_KIND_SYSEX && kind <= MIDI_KIND_WAVE; }

// A paint asks for the ten cells of a row one after another, and the measure line for the row
// after it: the row is read once (one bracket, with its track when that is not known yet) and
// kept while the plug-in hears of no change of the host's data or of the rows, and while the
// row still names the same event.
struct CachedRow {
    CEditListPlugIn *plugIn;
    UINT row;
    LONG generation;
    bool filled;
    int measureState;   // 0 not asked yet, 1 known, -1 not convertible
    LONG measure;
    EditListRow data;
};
struct CachedTrack {
    CEditListPlugIn *plugIn;
    DWORD id;
    LONG generation;
    bool ok;
    MidiTrackRecord track;
};
// More than a screen of rows, so that a scroll keeps the rows that stay in view.
const UINT kCachedRows = 128;
const UINT kCachedTracks = 64;
CachedRow g_rows[kCachedRows];
CachedTrack g_tracks[kCachedTracks];

void DropRow(CachedRow &c)
{
    if (c.filled) MidiEventRecord_Clear(&c.data.event);
    c.filled = false;
    c.plugIn = nullptr;
}

bool SameLocator(const MidiEventLocator &a, const MidiEventLocator &b)
{
    return a.track == b.track && a.block == b.block && a.event == b.event;
}

CachedRow *ReadCachedRow(CEditListPlugIn *plugIn, UINT row)
{
    if (!plugIn || row >= 0x7FFFFFFFu) return nullptr;
    MidiEventLocator loc;
    if (plugIn->GetRowLocator((int)row, &loc) != S_OK) return nullptr;
    // Taken before the read: a change heard of meanwhile makes the next look read again.
    LONG generation = PlugInDataGeneration(plugIn);
    CachedRow &c = g_rows[row % kCachedRows];
    if (c.filled && c.plugIn == plugIn && c.row == row && c.generation == generation && SameLocator(c.data.loc, loc))
        return &c;
    DropRow(c);
    IMidiEventStore *store = plugIn->m_eventStore;
    if (!store || FAILED(plugIn->BeginRead())) return nullptr;
    CachedTrack &t = g_tracks[loc.track % kCachedTracks];
    bool trackKnown = t.plugIn == plugIn && t.id == loc.track && t.generation == generation;
    MidiEventRecord event;
    MidiEventRecord_Init(&event);
    HRESULT hr = store->Read(&loc, MIDI_LEVEL_EVENT, &event, MIDI_READ_EVENT);
    if (hr == S_OK && !trackKnown) {
        MidiEventLocator tl = {loc.track, 0, 0};
        MidiTrackRecord track;
        MidiTrackRecord_Init(&track);
        t.ok = store->Read(&tl, MIDI_LEVEL_TRACK, &track, MIDI_READ_ITEM) == S_OK;
        MidiTrackRecord_FreeName(&track);
        t.track = track;
        t.plugIn = plugIn;
        t.id = loc.track;
        t.generation = generation;
    }
    plugIn->EndRead();
    if (hr != S_OK) {
        if (SUCCEEDED(hr)) MidiEventRecord_Clear(&event);
        return nullptr;
    }
    c.plugIn = plugIn;
    c.row = row;
    c.generation = generation;
    c.filled = true;
    c.measureState = 0;
    c.data.loc = loc;
    c.data.event = event;
    c.data.haveTrack = t.ok;
    if (t.ok) c.data.track = t.track;
    else MidiTrackRecord_Init(&c.data.track);
    return &c;
}

// The grid's range test over a grid of `rows` rows: the header stands for all rows or all columns.
bool RangeContains(const KwSpreadRange &r, UINT rows, UINT row, UINT column)
{
    bool firstRowAll = KwSpread_IsHeaderRow(r.uFirstRow, rows), lastRowAll = KwSpread_IsHeaderRow(r.uLastRow, rows);
    if ((firstRowAll && r.uFirstColumn == KWSP_HEADER) || (lastRowAll && r.uLastColumn == KWSP_HEADER)) return true;
    UINT r0 = r.uFirstRow < r.uLastRow ? r.uFirstRow : r.uLastRow;
    UINT r1 = r.uFirstRow < r.uLastRow ? r.uLastRow : r.uFirstRow;
    UINT c0 = r.uFirstColumn < r.uLastColumn ? r.uFirstColumn : r.uLastColumn;
    UINT c1 = r.uFirstColumn < r.uLastColumn ? r.uLastColumn : r.uFirstColumn;
    if (c1 == KWSP_HEADER) return row >= r0 && row <= r1;
    if (column < c0 || column > c1) return false;
    return firstRowAll || lastRowAll || (row >= r0 && row <= r1);
}

bool CellSelected(HWND grid, UINT rows, UINT row, UINT column)
{
    if (!grid) return false;
    int count = (int)SendMessageW(grid, KWSPM_GETRANGECOUNT, 0, 0);
    if (count <= 0) return false;
    // Most selections are a range or a few; a long Ctrl-click selection goes to the heap.
    KwSpreadRange few[16];
    KwSpreadRange *ranges = count <= 16 ? few : new (std::nothrow) KwSpreadRange[count];
    bool selected = false;
    if (ranges && SendMessageW(grid, KWSPM_GETRANGES, (WPARAM)count, (LPARAM)ranges))
        for (int i = 0; i < count && !selected; ++i) selected = RangeContains(ranges[i], rows, row, column);
    if (ranges != few) delete[] ranges;
    return selected;
}

// The event the in-place editor was opened on. Rows that change while it is open (a delete, a
// filter, the host's own change) must not turn its commit into an edit of whichever event the row
// names by then.
struct EditTarget {
    CEditListPlugIn *plugIn;
    UINT row, column;
    MidiEventLocator loc;
};
EditTarget g_editTarget;

// The text comes from the in-place editor (which a scroll hides without ending the edit), not
// from a control or a caller setting the cell.
bool FromEditor(KwSpreadCallbacks *table, LPCWSTR text)
{
    HWND edit = table->hwndGrid ? (HWND)SendMessageW(table->hwndGrid, KWSPM_GETEDITWINDOW, 0, 0) : nullptr;
    if (!edit) return false;
    WCHAR shown[1024];
    shown[0] = 0;
    GetWindowTextW(edit, shown, 1024);
    return wcsncmp(shown, text, 1023) == 0;
}

int FieldOfColumn(UINT column) { return column >= 6 && column <= 9 ? (int)kDataFields[column - 6] : 0; }

}  // namespace

const EditListRow *EditList_ReadRow(CEditListPlugIn *plugIn, UINT row)
{
    CachedRow *c = ReadCachedRow(plugIn, row);
    return c ? &c->data : nullptr;
}

bool EditList_RowMeasure(CEditListPlugIn *plugIn, UINT row, LONG *measure)
{
    CachedRow *c = ReadCachedRow(plugIn, row);
    if (!c || !plugIn->m_timeConverter) return false;
    if (c->measureState == 0) {
        LONG beat = 0, tick = 0;
        c->measureState = SUCCEEDED(plugIn->m_timeConverter->ToMeasures(c->data.event.time, c->data.event.unit,
                                                                         plugIn->m_timeBase, &c->measure, &beat, &tick))
                              ? 1 : -1;
    }
    if (c->measureState != 1) return false;
    *measure = c->measure;
    return true;
}

void EditList_ForgetRows()
{
    for (CachedRow &c : g_rows) DropRow(c);
    for (CachedTrack &t : g_tracks) t.plugIn = nullptr;
}

const KwSpreadCallbacks *EditList_GridCallbacks(HWND window)
{
    memset(&g_table, 0, sizeof(g_table));
    g_table.lOwnerData = (LONG_PTR)window;
    g_table.dwOwner1[1] = 4;
    g_table.pfnGetRowCount = EditListGrid_GetRowCount;
    g_table.pfnGetCellText = EditListGrid_GetCellText;
    g_table.pfnCanEdit = EditListGrid_CanEditCell;
    g_table.pfnSetCellText = EditListGrid_SetCellText;
    g_table.pfnGetRowInfo = EditListGrid_GetRowInfo;
    g_table.pfnCommand = EditListGrid_OnCommand;
    g_table.pfnGetHeaderText = EditListGrid_GetHeaderText;
    g_table.pfnFilterKey = EditListGrid_FilterKey;
    return &g_table;
}

int EditList_ParseChannel(LPCWSTR text)
{
    if (!text) return -1;
    while (*text == L' ' || *text == L'\t') ++text;
    if (*text < L'0' || *text > L'9') return -1;
    long value = 0;
    while (*text >= L'0' && *text <= L'9') {
        value = value * 10 + (*text - L'0');
        if (value > 100) return -1;
        ++text;
    }
    while (*text == L' ' || *text == L'\t') ++text;
    if (*text || value < 1 || value > 16) return -1;
    return (int)value - 1;
}

UINT WINAPI EditListGrid_GetRowCount(KwSpreadCallbacks *table)
{
    CEditListPlugIn *plugIn = PlugInOf(table);
    int count = plugIn ? plugIn->GetRowCount() : 0;
    return count > 0 ? (UINT)count : 0;
}

KwSpreadCell *WINAPI EditListGrid_GetCellText(KwSpreadCallbacks *table, UINT row, UINT column, UINT code)
{
    KwSpreadCell *cell = &table->cell;
    memset(cell, 0, sizeof(*cell));
    g_cellText[0] = 0;
    cell->pszText = g_cellText;
    cell->cchCapacity = 256;
    CEditListPlugIn *plugIn = PlugInOf(table);
    const EditListRow *read = EditList_ReadRow(plugIn, row);
    if (!read) return cell;   // empty, default colours
    const EditListRow &data = *read;
    DWORD edit = code == KWSPQ_EDIT ? MIDITEXT_EDIT : 0;
    if (code == KWSPQ_EDIT) g_editTarget = {plugIn, row, column, data.loc};
    COLORREF color = CLR_INVALID;
    MidiEventRecord_GetKindColor(&data.event, &color);
    // Selected cells keep the grid's selection colours.
    if (color != CLR_INVALID && !CellSelected(table->hwndGrid, table->uRowCount, row, column)) {
        cell->crText = color;
        cell->wFlags |= KWSPC_TEXTCOLOR;
    }
    switch (column) {
    case 0: KwPrintF(g_cellText, L"%d", (int)row + 1); break;
    case 1:
        if (data.haveTrack) {
            KwPrintF(g_cellText, L"%d", (int)data.track.order);
            cell->iValue = (int)data.track.order;
        }
        break;
    case 2:
        plugIn->FormatEventTime(data.event.time, data.event.unit, MIDI_TIMEFORMAT_SMPTE, FALSE, g_cellText, 256, FALSE);
        break;
    case 3:
        plugIn->FormatEventTime(data.event.time, data.event.unit, MIDI_TIMEFORMAT_MBT, FALSE, g_cellText, 256, FALSE);
        break;
    case 4:
        if (NoChannelKind(data.event.kind)) lstrcpynW(g_cellText, Text(IDS_LIST_NO_CHANNEL), 256);
        else KwPrintF(g_cellText, Text(IDS_NUMBER_FMT),
                      (int)(FixedChannel(data) ? (DWORD)data.track.fixedChannel : data.event.channel) + 1);
        break;
    case 5: plugIn->FormatEventName(&data.event, g_cellText, 256, MIDITEXT_MESSAGE | edit); break;
    case 6: case 7: case 8: case 9:
        plugIn->FormatEventData(&data.event, g_cellText, 256, kDataFields[column - 6] | edit);
        break;
    default: break;
    }
    g_cellText[255] = 0;
    cell->cchText = (int)wcslen(g_cellText);
    return cell;
}

int WINAPI EditListGrid_CanEditCell(KwSpreadCallbacks *table, UINT row, UINT column, UINT code)
{
    CEditListPlugIn *plugIn = PlugInOf(table);
    RowData data;
    switch (column) {
    case 3:
        // A time-fixed event refuses here as Edit does, so no editor opens for a thrown-away commit.
        return data.Read(plugIn, row, false) && !(data.event.flags & MIDI_EVENT_TIMEFIXED) ? 1 : 0;
    case 4:
        return data.Read(plugIn, row, true) && !NoChannelKind(data.event.kind) && !FixedChannel(data) ? 1 : 0;
    case 6: case 7: case 8: case 9: {
        if (!data.Read(plugIn, row, false)) return 0;
        WCHAR text[256];
        return plugIn->GetFieldEditText(&data.loc, (DWORD)FieldOfColumn(column), text, 256) == S_OK ? 1 : 0;
    }
    default: return 0;
    }
}

UINT WINAPI EditListGrid_SetCellText(KwSpreadCallbacks *table, UINT row, UINT column, UINT code, LPARAM textData)
{
    LPCWSTR text = reinterpret_cast<LPCWSTR>(textData);
    CEditListPlugIn *plugIn = PlugInOf(table);
    if (code != KWSPQ_EDIT || !text) return KWSPR_CELL;
    RowData data;
    // The editor's commit goes to the event it showed; one gone meanwhile takes nothing.
    const EditTarget target = g_editTarget;
    g_editTarget.plugIn = nullptr;
    if (target.plugIn == plugIn && target.row == row && target.column == column && FromEditor(table, text)) {
        if (!data.ReadAt(plugIn, target.loc, column == 4)) return KWSPR_CELL;
    } else if (!data.Read(plugIn, row, column == 4)) {
        return KWSPR_CELL;
    }
    switch (column) {
    case 3:
        if (!(data.event.flags & MIDI_EVENT_TIMEFIXED) && plugIn->ParseEventField(&data.event, 0x100, text) == S_OK)
            plugIn->ModifyEvent(&data.loc, &data.event, MIDI_MASK_TIME);
        break;
    case 4: {
        int channel = EditList_ParseChannel(text);
        if (channel < 0 || NoChannelKind(data.event.kind)) break;   // no number: the channel stays
        if (FixedChannel(data)) channel = data.track.fixedChannel;
        // An unchanged channel writes nothing and leaves no undo entry.
        if ((DWORD)channel == data.event.channel) break;
        data.event.channel = (DWORD)channel;
        plugIn->ModifyEvent(&data.loc, &data.event, MIDI_MASK_ALL);
        break;
    }
    case 6: case 7: case 8: case 9:
        if (plugIn->ParseEventField(&data.event, (DWORD)FieldOfColumn(column), text) == S_OK)
            plugIn->ModifyEvent(&data.loc, &data.event, MIDI_MASK_ALL);
        break;
    default: break;
    }
    return KWSPR_CELL;
}

KwSpreadRowInfo *WINAPI EditListGrid_GetRowInfo(KwSpreadCallbacks *, UINT) { return &g_rowInfo; }

KwSpreadCell *WINAPI EditListGrid_GetHeaderText(KwSpreadCallbacks *, UINT, UINT, UINT)
{
    memset(&g_emptyCell, 0, sizeof(g_emptyCell));
    g_emptyText[0] = 0;
    g_emptyCell.pszText = g_emptyText;
    g_emptyCell.cchCapacity = 1;
    return &g_emptyCell;
}

LRESULT WINAPI EditListGrid_OnCommand(KwSpreadCallbacks *table, KwSpreadRange *, LPARAM, LPARAM, UINT message)
{
    if (message != WM_CLEAR) return 0;
    EditList_DeleteSelection(OwnerWindow(table), PlugInOf(table));
    return KWSPR_ROWCOUNT;
}

int WINAPI EditListGrid_FilterKey(KwSpreadCallbacks *table, KwSpreadRange *range, UINT message, WPARAM key, LPARAM)
{
    if (!range) return 1;
    bool oneRow = range->uFirstRow == range->uLastRow;
    bool oneColumn = range->uFirstColumn == range->uLastColumn;
    if (oneRow && oneColumn && EditList_IsRow(range->uFirstRow, table->uRowCount) && range->uFirstColumn < KWSP_SPECIAL) {
        if (message != WM_KEYDOWN) return 1;
        HWND window = OwnerWindow(table);
        CEditListPage *page = EditList_GetPage(window);
        CEditListPlugIn *plugIn = PlugInOf(table);
        if (!page || !plugIn) return 1;
        switch (key) {
        case VK_SPACE:
            if (GetKeyState(VK_SHIFT) < 0) EditList_OnCommand(window, page, IDM_LIST_PLAYFROMSTART, 0);
            else if (plugIn->IsTransportBitClear(MIDI_TRANSPORT_PLAY) == 1) EditList_OnCommand(window, page, IDM_LIST_PLAY, 0);
            else EditList_OnCommand(window, page, IDM_LIST_STOP, 0);
            break;
        case 'I': EditList_MarkLoopStart(window, page); break;
        case 'O': EditList_MarkLoopEnd(window, page); break;
        case 'L':
        case 'Q': EditList_OnCommand(window, page, IDM_LIST_LOOP, 0); break;
        case VK_F2: SendMessageW(table->hwndGrid, KWSPM_NOTIFY, KWSPN_DBLCLK, 0); break;
        default: break;
        }
        return 1;
    }
    if (oneColumn && !oneRow) return 0;   // several rows of one column: the grid acts
    return 1;
}

void WINAPI EditListGrid_FormatLong(KwSpreadCallbacks *, UINT, int value, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0) return;
    WCHAR text[64];
    KwLongToText(value, text, FALSE);
    lstrcpynW(buffer, text, size);
}

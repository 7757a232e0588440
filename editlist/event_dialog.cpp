// event_dialog: the Insert/Edit MIDI Event dialog. Insert builds new events and inserts them one
// after another while the dialog stays open; Edit shows one event and writes it back in place.
#include "editlist/event_dialog_internal.h"

#include "resources/resource.h"

#include <string.h>

namespace {

// Only one Insert/Edit dialog is open at a time.
EventDialogState *g_open;

struct MetaDefault {
    BYTE type;
    BYTE bytes[6];
    DWORD length;
};

const MetaDefault kMetaDefaults[] = {
    {0x00, {0x00, 0, 0}, 3},
    {0x20, {0x20, 0}, 2},
    {0x51, {0x51, 0x07, 0xA1, 0x20}, 4},   // 120 BPM
    {0x54, {0x54, 0, 0, 0, 0, 0}, 6},
    {0x58, {0x58, 4, 2, 24, 8}, 5},       // 4/4
    {0x59, {0x59, 0, 0}, 3},
};

bool IsBufferKind(DWORD kind) { return (kind & MIDI_KINDS_BUFFER) != 0; }

// The kinds the kind list offers, in its order.
const DWORD kInsertKinds[] = {MIDI_KIND_NRPN, MIDI_KIND_RPN, MIDI_KIND_PATCH, MIDI_KIND_NOTE,
                              MIDI_KIND_POLYPRESSURE, MIDI_KIND_CONTROL, MIDI_KIND_CHANPRESSURE,
                              MIDI_KIND_PITCHBEND, MIDI_KIND_META};

bool IsInsertKind(DWORD kind)
{
    for (DWORD k : kInsertKinds)
        if (k == kind) return true;
    return false;
}

void SetDataBytes(MidiEventRecord *r, BYTE b0, BYTE b1, BYTE b2, BYTE b3)
{
    r->data[0] = b0;
    r->data[1] = b1;
    r->data[2] = b2;
    r->data[3] = b3;
}

// The record's state at the end of the dialog: no buffer, kind "none".
void ClearState(EventDialogState *d)
{
    EventDialog_FreeBuffer(&d->record);
    MidiEventRecord_Clear(&d->record);
    EventDialog_FreeBuffer(&d->original);
    MidiEventRecord_Clear(&d->original);
}

// A write the store refused: the dialog stays as it is and says why.
void ReportFailure(HWND dialog, UINT textId, HRESULT hr)
{
    KwMsgBox(dialog, MB_OK | MB_ICONEXCLAMATION, KwGetString(g_hKwKernelLang, textId), (unsigned)hr);
}

// The chosen track by index: its locator and record (without its name).
HRESULT ReadTrack(EventDialogState *d, int index)
{
    MidiEventLocator locator;
    HRESULT hr = d->plugIn->GetTrackLocator(index, &locator);
    if (hr != S_OK) return hr;
    MidiTrackRecord track;
    MidiTrackRecord_Init(&track);
    hr = d->plugIn->ReadTrackRecord(&locator, &track, FALSE);
    if (hr != S_OK) return hr;
    MidiTrackRecord_FreeName(&track);
    d->track = track;
    d->trackLocator = locator;
    d->trackIndex = index;
    return S_OK;
}

void BuildInsertDefaults(EventDialogState *d)
{
    MidiEventRecord *r = &d->record;
    MidiEventRecord_Init(r);
    d->trackIndex = -1;
    MidiTrackRecord_Init(&d->track);
    d->track.fixedChannel = -1;
    MidiEventLocator current;
    int index = -1;
    if (d->page->GetCurrentTrackLocator(&current) == S_OK) index = d->plugIn->FindLocator(MIDI_LEVEL_TRACK, &current);
    // Without a current track the first track after the conductor, else the conductor.
    if (index < 0 || ReadTrack(d, index) != S_OK)
        if (ReadTrack(d, 1) != S_OK) ReadTrack(d, 0);

    LONGLONG time = 0;
    if (d->page->GetFirstSelectedTime(&time) != S_OK) time = 0;
    r->time = time;
    r->unit = MIDI_UNIT_TICKS;
    r->length = EventDialog_OneBeat(d->plugIn);

    const EditListSettings &s = d->page->m_settings;
    r->kind = IsInsertKind(s.lastKind) ? s.lastKind : (DWORD)MIDI_KIND_NOTE;
    r->channel = (d->track.fixedChannel >= 0 && d->track.fixedChannel < 16) ? (DWORD)d->track.fixedChannel : 0;
    BYTE last = (BYTE)s.lastData1;
    switch (r->kind) {
    case MIDI_KIND_NOTE: SetDataBytes(r, 60, 64, 0, 0); break;
    case MIDI_KIND_POLYPRESSURE: SetDataBytes(r, 60, 0, 0, 0); break;
    case MIDI_KIND_PITCHBEND: SetDataBytes(r, 0, 64, 0, 0); break;
    case MIDI_KIND_RPN: SetDataBytes(r, 0, last, 0, 0); break;
    case MIDI_KIND_CONTROL: SetDataBytes(r, last, 0, 0, 0); break;
    case MIDI_KIND_META:
        if (!EventDialog_SetMetaDefaults(r, last)) EventDialog_SetKindDefaults(d, MIDI_KIND_NOTE);
        break;
    default: SetDataBytes(r, 0, 0, 0, 0); break;
    }
}

// ---------------------------------------------------------------------------
// The dialog

INT_PTR OnInitDialog(HWND dialog, CEditListPage *page)
{
    EventDialogState *d = g_open;
    if (!d) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    d->page = page;
    KwWndCenter(dialog, nullptr, nullptr, 0x8000);
    SetWindowTextW(dialog, KwGetString(g_hKwKernelLang, d->edit ? IDS_EVENT_TITLE_EDIT : IDS_EVENT_TITLE_INSERT));
    SetDlgItemTextW(dialog, IDOK, KwGetString(g_hKwKernelLang, d->edit ? IDS_EVENT_OK : IDS_EVENT_INSERT));
    SetDlgItemTextW(dialog, IDCANCEL, KwGetString(g_hKwKernelLang, d->edit ? IDS_EVENT_CANCEL : IDS_EVENT_CLOSE));
    EventDialog_FillTracks(dialog, d);
    EventDialog_FillKinds(dialog, d);
    EventDialog_FillSubTypes(dialog, d);
    EventDialog_ShowFields(dialog, d);
    return TRUE;
}

// The data of a combo box's chosen item; false while none is chosen.
bool SelectedItemData(HWND dialog, int id, LRESULT *data)
{
    HWND combo = GetDlgItem(dialog, id);
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return false;
    *data = SendMessageW(combo, CB_GETITEMDATA, (WPARAM)index, 0);
    return true;
}

INT_PTR OnKindChange(HWND dialog, EventDialogState *d)
{
    LRESULT data;
    if (!SelectedItemData(dialog, IDC_EVENT_KIND, &data)) return TRUE;
    DWORD kind = (DWORD)data;
    if (kind == d->record.kind) return TRUE;
    EventDialog_SetKindDefaults(d, kind);
    // Short of memory a buffer kind falls back to a note: the list shows what the record is.
    if (d->record.kind != kind) EventDialog_FillKinds(dialog, d);
    EventDialog_FillSubTypes(dialog, d);
    EventDialog_ShowFields(dialog, d);
    return TRUE;
}

INT_PTR OnSubTypeChange(HWND dialog, EventDialogState *d)
{
    LRESULT data;
    if (!SelectedItemData(dialog, IDC_EVENT_SUBTYPE, &data)) return TRUE;
    BYTE value = (BYTE)data;
    MidiEventRecord *r = &d->record;
    switch (r->kind) {
    case MIDI_KIND_RPN: r->data[1] = value; break;
    case MIDI_KIND_CONTROL: r->data[0] = value; break;
    case MIDI_KIND_META: EventDialog_SetMetaDefaults(r, value); break;
    default: return TRUE;
    }
    EventDialog_ShowFields(dialog, d);
    return TRUE;
}

INT_PTR OnTrackChange(HWND dialog, EventDialogState *d)
{
    LRESULT data;
    if (!SelectedItemData(dialog, IDC_EVENT_TRACK, &data)) return TRUE;
    ReadTrack(d, (int)data);
    EventDialog_ShowChannel(dialog, d);
    return TRUE;
}

// Insert: the event goes into the chosen track's first block; the dialog stays open.
void OnInsert(HWND dialog, EventDialogState *d)
{
    EventDialog_ReadAllFields(dialog, d);
    MidiEventLocator block;
    HRESULT hr = d->trackIndex < 0 ? E_FAIL : d->plugIn->GetBlockLocator(d->trackIndex, 0, &block);
    if (hr == S_OK) hr = d->plugIn->InsertEvent(&block, &d->record);
    if (hr != S_OK) {
        ReportFailure(dialog, IDS_EVENT_INSERT_FAILED, SUCCEEDED(hr) ? E_FAIL : hr);
        return;
    }

    MidiEventRecord *r = &d->record;
    EditListSettings &s = d->page->m_settings;
    s.lastKind = r->kind;
    switch (r->kind) {
    case MIDI_KIND_RPN: r->data[0] = 0; s.lastData1 = r->data[1]; break;
    case MIDI_KIND_CONTROL: s.lastData1 = r->data[0]; break;
    case MIDI_KIND_META: s.lastData1 = (r->buffer && r->length) ? r->buffer[0] : 0; break;
    default: s.lastData1 = 0; break;
    }
    // The next insert works on a buffer of its own.
    if (r->kind == MIDI_KIND_META && r->buffer) {
        BYTE *copy = (BYTE *)CoTaskMemAlloc(EVENTDLG_META_BUFFER);
        if (copy) {
            DWORD length = r->length < EVENTDLG_META_BUFFER ? r->length : EVENTDLG_META_BUFFER;
            memset(copy, 0, EVENTDLG_META_BUFFER);
            memcpy(copy, r->buffer, length);
            CoTaskMemFree(r->buffer);
            r->buffer = copy;
            r->length = length;
        }
    }
}

// OK in edit mode: the dialog ends only when the event was written.
void OnOK(HWND dialog, EventDialogState *d)
{
    EventDialog_ReadAllFields(dialog, d);
    HRESULT hr = d->plugIn->ModifyEvent(&d->eventLocator, &d->record, d->writeMask);
    if (hr == S_OK) EndDialog(dialog, IDOK);
    else ReportFailure(dialog, IDS_EVENT_EDIT_FAILED, SUCCEEDED(hr) ? E_FAIL : hr);
}

// Button 1: Insert in insert mode, OK in edit mode.
INT_PTR OnButton1(HWND dialog, EventDialogState *d)
{
    if (d->edit) OnOK(dialog, d);
    else OnInsert(dialog, d);
    return TRUE;
}

INT_PTR OnLeaveField(HWND dialog, EventDialogState *d, int id)
{
    EventDialog_ReadField(dialog, d, id);
    return TRUE;
}

INT_PTR OnCommand(HWND dialog, int id, int code)
{
    EventDialogState *d = g_open;
    if (!d) return FALSE;
    switch (id) {
    case IDOK: return OnButton1(dialog, d);
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    case IDC_EVENT_TRACK: return code == CBN_SELCHANGE ? OnTrackChange(dialog, d) : FALSE;
    case IDC_EVENT_KIND: return code == CBN_SELCHANGE ? OnKindChange(dialog, d) : FALSE;
    case IDC_EVENT_SUBTYPE: return code == CBN_SELCHANGE ? OnSubTypeChange(dialog, d) : FALSE;
    default: return code == EN_KILLFOCUS ? OnLeaveField(dialog, d, id) : FALSE;
    }
}

HRESULT RunDialog(HWND owner, EventDialogState *d)
{
    g_open = d;
    KwDialogBoxParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_EVENT), owner, InsertEventDlgProc, (LPARAM)d->page);
    g_open = nullptr;
    ClearState(d);
    return 0;
}

bool PrepareState(EventDialogState *d, CEditListPage *page)
{
    memset(d, 0, sizeof(*d));
    d->page = page;
    d->plugIn = page ? page->EditPlugIn() : nullptr;
    d->writeMask = MIDI_MASK_ALL;
    d->trackIndex = -1;
    MidiEventRecord_Clear(&d->record);
    MidiEventRecord_Clear(&d->original);
    return d->plugIn != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Record helpers

void EventDialog_FreeBuffer(MidiEventRecord *record)
{
    if (IsBufferKind(record->kind) && record->buffer) CoTaskMemFree(record->buffer);
    if (IsBufferKind(record->kind)) {
        record->buffer = nullptr;
        record->length = 0;
    }
}

bool EventDialog_SetBuffer(MidiEventRecord *record, DWORD kind, const BYTE *bytes, DWORD count)
{
    BYTE *buffer = (BYTE *)CoTaskMemAlloc(count ? count : 1);
    if (!buffer) return false;
    if (count) memcpy(buffer, bytes, count);
    EventDialog_FreeBuffer(record);
    record->kind = kind;
    record->buffer = buffer;
    record->length = count;
    return true;
}

bool EventDialog_SetMetaDefaults(MidiEventRecord *record, BYTE type)
{
    BYTE *buffer = (BYTE *)CoTaskMemAlloc(EVENTDLG_META_BUFFER);
    if (!buffer) return false;
    memset(buffer, 0, EVENTDLG_META_BUFFER);
    // Text types (and any type without defaults of its own): the type and an empty text.
    buffer[0] = type;
    DWORD length = 2;
    for (const MetaDefault &m : kMetaDefaults)
        if (m.type == type) {
            memcpy(buffer, m.bytes, m.length);
            length = m.length;
        }
    EventDialog_FreeBuffer(record);
    record->kind = MIDI_KIND_META;
    record->buffer = buffer;
    record->length = length;
    return true;
}

DWORD EventDialog_OneBeat(CEditListPlugIn *plugIn)
{
    LONGLONG beat = 0;
    if (!plugIn || !plugIn->m_timeConverter ||
        FAILED(plugIn->m_timeConverter->FromMeasures(1, 2, 0, &beat, MIDI_UNIT_TICKS, plugIn->m_timeBase)))
        return 0;
    return (DWORD)beat;
}

void EventDialog_SetKindDefaults(EventDialogState *d, DWORD kind)
{
    MidiEventRecord *r = &d->record;
    // Any data buffer goes with the old kind: a sysex buffer as much as a meta one.
    EventDialog_FreeBuffer(r);
    if (kind == MIDI_KIND_META && EventDialog_SetMetaDefaults(r, 0x00)) return;
    // The other buffer kinds share the buffer's place with the data bytes and the length with
    // a note's duration: back on the event's own kind it gets its own bytes again, otherwise an
    // empty message of the kind.
    if (IsBufferKind(kind) && kind != MIDI_KIND_META) {
        static const BYTE kEmptySysex[] = {0xF0, 0xF7};
        static const BYTE kEmptyOther[] = {0xF7};
        const MidiEventRecord &o = d->original;
        bool own = d->edit && o.kind == kind && o.buffer && o.length;
        const BYTE *bytes = own ? o.buffer : kind == MIDI_KIND_SYSEX ? kEmptySysex : kEmptyOther;
        DWORD count = own ? o.length : kind == MIDI_KIND_SYSEX ? 2 : 1;
        if (EventDialog_SetBuffer(r, kind, bytes, count)) return;
    }
    r->kind = IsBufferKind(kind) ? (DWORD)MIDI_KIND_NOTE : kind;
    switch (r->kind) {
    case MIDI_KIND_NOTE:
        r->length = EventDialog_OneBeat(d->plugIn);
        SetDataBytes(r, 60, 64, 0, 0);
        break;
    case MIDI_KIND_POLYPRESSURE: SetDataBytes(r, 60, 0, 0, 0); break;
    case MIDI_KIND_PITCHBEND: SetDataBytes(r, 0, 64, 0, 0); break;
    default: SetDataBytes(r, 0, 0, 0, 0); break;
    }
}

// ---------------------------------------------------------------------------
// Entry points

INT_PTR CALLBACK InsertEventDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog, reinterpret_cast<CEditListPage *>(lParam));
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    default: return FALSE;
    }
}

HRESULT EditList_ShowInsertEvent(HWND owner, CEditListPage *page)
{
    if (g_open) return S_FALSE;
    EventDialogState d;
    if (!PrepareState(&d, page)) return S_FALSE;
    BuildInsertDefaults(&d);
    return RunDialog(owner, &d);
}

HRESULT EditList_ShowEditEvent(HWND owner, CEditListPage *page, DWORD track, DWORD block, DWORD event,
                               BOOL keepKind)
{
    if (g_open) return S_FALSE;
    EventDialogState d;
    if (!PrepareState(&d, page)) return S_FALSE;
    d.edit = true;
    d.keepKind = keepKind != FALSE;
    d.eventLocator = {track, block, event};
    HRESULT hr = d.plugIn->ReadEvent(&d.eventLocator, &d.record);
    if (hr != S_OK) {
        MidiEventRecord_Clear(&d.record);
        return FAILED(hr) ? hr : S_FALSE;
    }
    // The event as read, kept for a user who changes the kind and comes back to it.
    d.original = d.record;
    if (IsBufferKind(d.record.kind)) {
        d.original.buffer = nullptr;
        d.original.length = 0;
        if (d.record.buffer && d.record.length &&
            !EventDialog_SetBuffer(&d.original, d.record.kind, d.record.buffer, d.record.length)) {
            ClearState(&d);
            return E_OUTOFMEMORY;
        }
    }
    MidiEventLocator trackLocator = {track, 0, 0};
    int index = d.plugIn->FindLocator(MIDI_LEVEL_TRACK, &trackLocator);
    hr = index < 0 ? KW_E_NOTFOUND : ReadTrack(&d, index);
    if (hr != S_OK) {
        ClearState(&d);
        return FAILED(hr) ? hr : S_FALSE;
    }
    return RunDialog(owner, &d);
}

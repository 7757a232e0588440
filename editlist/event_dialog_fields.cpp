// event_dialog_fields: the lists and fields of the Insert/Edit MIDI Event dialog. Fields are
// filled with the framework's formatters and read back with its readers as the user leaves
// each one; a field that cannot be read shows the record's value again.
#include "editlist/event_dialog_internal.h"

#include "resources/resource.h"

#include <string.h>

namespace {

// Moves an event between the dialog's controls and d->record, which stays the one source of truth.
// The Fill functions load the combo boxes with item data that the change handlers read back, and
// EventDialog_ShowFields hides every parameter, reveals those of the record's kind and remembers
// each edit's text. EventDialog_ReadField compares an edit with that remembered text, and if it
// differs runs the kind's reader, shows the record's value again and remembers the new text. The
// record's kind must therefore be settled before fields are shown or read.
const DWORD kKindList[] = {MIDI_KIND_NRPN, MIDI_KIND_RPN, MIDI_KIND_PATCH, MIDI_KIND_NOTE, MIDI_KIND_POLYPRESSURE,
                           MIDI_KIND_CONTROL, MIDI_KIND_CHANPRESSURE, MIDI_KIND_PITCHBEND, MIDI_KIND_META};

// Types 0x54 and 0x59 have fields in ShowMetaParams but no entry here, so an event of such a type
// leaves the subtype list without a selection.
const BYTE kMetaTypes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x20, 0x51, 0x58};

// Parameter n (0 to 3): its label and its edit.
const int kParamLabels[4] = {IDC_EVENT_PARAM1_LABEL, IDC_EVENT_PARAM2_LABEL, IDC_EVENT_PARAM3_LABEL,
                             IDC_EVENT_PARAM4_LABEL};
const int kParamEdits[4] = {IDC_EVENT_PARAM1, IDC_EVENT_PARAM2, IDC_EVENT_PARAM3, IDC_EVENT_PARAM4};
// The caption and field flags run parallel to kParamLabels and kParamEdits: one index picks label,
// edit, caption and value alike.
const DWORD kCaptionFlags[4] = {MIDITEXT_CAPTION1, MIDITEXT_CAPTION2, MIDITEXT_CAPTION3, MIDITEXT_CAPTION4};
const DWORD kFieldFlags[4] = {MIDITEXT_FIELD1, MIDITEXT_FIELD2, MIDITEXT_FIELD3, MIDITEXT_FIELD4};

// The shared signature of the per-kind formatters, which lets ShowFormatted fetch a caption for
// any kind passed to it.
typedef HRESULT (*Formatter)(const MidiEventRecord *, LPWSTR, int, DWORD);

const int kTextSize = 260;

// The edits read back, in the order of the shown texts kept in the state.
const int kFieldIds[7] = {IDC_EVENT_START, IDC_EVENT_CHANNEL, IDC_EVENT_PARAM1, IDC_EVENT_PARAM2,
                          IDC_EVENT_PARAM3, IDC_EVENT_PARAM4, IDC_EVENT_METATEXT};

// Finds the slot by the id's place in kFieldIds, so d->shown must follow the same order. Ids
// outside that table, such as the combo boxes, give null.
WCHAR *ShownText(EventDialogState *d, int id)
{
    for (int n = 0; n < 7; ++n)
        if (kFieldIds[n] == id) return d->shown[n];
    return nullptr;
}

// Keeps the edit's text as the dialog wrote it.
void Remember(HWND dialog, EventDialogState *d, int id)
{
    WCHAR *shown = ShownText(d, id);
    if (!shown) return;
    shown[0] = 0;
    GetDlgItemTextW(dialog, id, shown, 261);
}

// True when the edit still holds what the dialog wrote into it.
bool Untouched(HWND dialog, EventDialogState *d, int id)
{
    const WCHAR *shown = ShownText(d, id);
    if (!shown) return false;
    WCHAR text[261];
    text[0] = 0;
    // Uses the same limit of 261 as Remember, so an overlong text is cut alike on both sides.
    // Without this comparison, merely passing through a field could change the event: a start time
    // held in another unit would be rewritten in ticks, and a long meta text would be cut to the
    // 256 characters ReadMetaText takes.
    GetDlgItemTextW(dialog, id, text, 261);
    return wcscmp(text, shown) == 0;
}

bool Blank(LPCWSTR text)
{
    while (*text == L' ' || *text == L'\t') ++text;
    return *text == 0;
}

// SW_SHOWNA shows the control without activating it.
void Show(HWND dialog, int id, bool on) { ShowWindow(GetDlgItem(dialog, id), on ? SW_SHOWNA : SW_HIDE); }

void SetNumber(HWND dialog, int id, int value)
{
    KwSetDlgItemTextId(g_hKwKernelLang, dialog, id, IDS_NUMBER_FMT, value);
}

// The hidden edit keeps its old text; EventDialog_ReadAllFields leaves it out by testing
// visibility.
void HideParam(HWND dialog, int n)
{
    Show(dialog, kParamLabels[n], false);
    Show(dialog, kParamEdits[n], false);
}

// The parameter shown with its caption; the value is set by the caller.
void ShowParam(HWND dialog, int n, LPCWSTR caption, bool readOnly)
{
    SetDlgItemTextW(dialog, kParamLabels[n], caption);
    SendDlgItemMessageW(dialog, kParamEdits[n], EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
    Show(dialog, kParamLabels[n], true);
    Show(dialog, kParamEdits[n], true);
}

void ShowFormatted(HWND dialog, int n, Formatter format, const MidiEventRecord *captionRecord, bool readOnly)
{
    WCHAR caption[kTextSize];
    // The caption record need not be the edited one: RPN events pass a copy marked as NRPN.
    format(captionRecord, caption, kTextSize, kCaptionFlags[n]);
    ShowParam(dialog, n, caption, readOnly);
}

// A byte parameter: caption from the formatter, the byte as a number.
void ShowByte(HWND dialog, int n, Formatter format, const MidiEventRecord *r, int value, bool readOnly = false)
{
    ShowFormatted(dialog, n, format, r, readOnly);
    SetNumber(dialog, kParamEdits[n], value);
}

void ShowDuration(HWND dialog, EventDialogState *d)
{
    WCHAR text[kTextSize];
    // The length is unsigned in the record but is formatted as signed, so 0xFFFFFFFF would be
    // shown as -1. ReadParam4 accepts nothing above 0x7FFFFFFF, so typed durations stay positive.
    d->plugIn->FormatEventTime((LONGLONG)(LONG)d->record.length, MIDI_UNIT_TICKS, MIDI_TIMEFORMAT_MBT, TRUE, text,
                               kTextSize, FALSE);
    SetDlgItemTextW(dialog, IDC_EVENT_PARAM4, text);
}

void ShowStartTime(HWND dialog, EventDialogState *d)
{
    WCHAR text[kTextSize];
    // Formats from the record's own unit, which need not be ticks until ReadStartTime stores a new
    // time.
    d->plugIn->FormatEventTime(d->record.time, d->record.unit, MIDI_TIMEFORMAT_MBT, FALSE, text, kTextSize, FALSE);
    SetDlgItemTextW(dialog, IDC_EVENT_START, text);
}

void ShowMetaField(HWND dialog, int n, const MidiEventRecord *r)
{
    WCHAR text[kTextSize];
    MidiEventRecord_FormatMetaField(r, text, kTextSize, kFieldFlags[n]);
    SetDlgItemTextW(dialog, kParamEdits[n], text);
}

// A pitch bend value spans two data bytes of 7 bits each: the default 0, 64 means 64 * 128 = 8192,
// the middle position. One field stands for both, so the formatter writes it instead of SetNumber.
void ShowPitchBend(HWND dialog, const MidiEventRecord *r)
{
    WCHAR text[kTextSize];
    MidiEventRecord_FormatPitchBendField(r, text, kTextSize, MIDITEXT_FIELD1);
    SetDlgItemTextW(dialog, IDC_EVENT_PARAM1, text);
}

void ShowMetaText(HWND dialog, const MidiEventRecord *r)
{
    WCHAR text[kTextSize];
    MidiEventRecord_FormatMetaField(r, text, kTextSize, MIDITEXT_FIELD4);
    SetDlgItemTextW(dialog, IDC_EVENT_METATEXT, text);
}

// The buffer starts with the type byte, and length counts that byte too. 0xFF stands for a missing
// or empty buffer, so callers must test for it before they touch buffer[0].
BYTE MetaType(const MidiEventRecord *r) { return (r->buffer && r->length) ? r->buffer[0] : 0xFF; }

void ShowMetaParams(HWND dialog, const MidiEventRecord *r)
{
    BYTE type = MetaType(r);
    int params = 0;
    // These types are edited as one value even when they hold several bytes: tempo 0x51 with 07 A1
    // 20 fills a single field. Types without a case here show no field at all.
    if (type == 0x00 || type == 0x20 || type == 0x51 || type == 0x54 || type == 0x58) params = 1;
    if (type == 0x59) params = 2;
    for (int n = 0; n < params; ++n) {
        ShowFormatted(dialog, n, MidiEventRecord_FormatMetaField, r, false);
        ShowMetaField(dialog, n, r);
    }
    // Text types use the formatter's fourth caption and field but have an edit of their own, not
    // parameter 4.
    if (type >= 0x01 && type <= 0x07) {
        WCHAR caption[kTextSize];
        MidiEventRecord_FormatMetaField(r, caption, kTextSize, MIDITEXT_CAPTION4);
        SetDlgItemTextW(dialog, IDC_EVENT_METATEXT_LABEL, caption);
        ShowMetaText(dialog, r);
        Show(dialog, IDC_EVENT_METATEXT_LABEL, true);
        Show(dialog, IDC_EVENT_METATEXT, true);
    }
}

// Only reveals controls, so the caller must have hidden all parameters first; otherwise those of
// the previous kind would stay on screen.
void ShowParams(HWND dialog, EventDialogState *d)
{
    const MidiEventRecord *r = &d->record;
    const BYTE *b = r->data;
    // Packed RPN shares the NRPN captions.
    MidiEventRecord nrpn = *r;
    nrpn.kind = MIDI_KIND_NRPN;
    switch (r->kind) {
    case MIDI_KIND_NRPN:
    case MIDI_KIND_RPN:
        // For RPN the first two bytes name the parameter, which is chosen in the subtype list, so
        // those two edits are read-only and only the value bytes can be typed.
        for (int n = 0; n < 4; ++n)
            ShowByte(dialog, n, MidiEventRecord_FormatNrpnField, &nrpn, b[n], r->kind == MIDI_KIND_RPN && n < 2);
        break;
    case MIDI_KIND_PATCH:
        for (int n = 0; n < 3; ++n) ShowByte(dialog, n, MidiEventRecord_FormatPatchField, r, b[n]);
        break;
    case MIDI_KIND_NOTE:
    // Note-off, like the program kind below, is not in kKindList; it gets here when an existing
    // event is opened for editing.
    case MIDI_KIND_NOTEOFF:
        for (int n = 0; n < 3; ++n) ShowByte(dialog, n, MidiEventRecord_FormatNoteField, r, b[n]);
        // The fourth field of a note is its length, not data[3], so the caption and the value are
        // set separately.
        ShowFormatted(dialog, 3, MidiEventRecord_FormatNoteField, r, false);
        ShowDuration(dialog, d);
        break;
    case MIDI_KIND_POLYPRESSURE:
        for (int n = 0; n < 2; ++n) ShowByte(dialog, n, MidiEventRecord_FormatPolyPressureField, r, b[n]);
        break;
    case MIDI_KIND_CONTROL:
        // The controller number is changed through the subtype list, hence read-only here.
        ShowByte(dialog, 0, MidiEventRecord_FormatControlField, r, b[0], true);
        ShowByte(dialog, 1, MidiEventRecord_FormatControlField, r, b[1]);
        break;
    case MIDI_KIND_PROGRAM: ShowByte(dialog, 0, MidiEventRecord_FormatPatchField, r, b[0]); break;
    case MIDI_KIND_CHANPRESSURE: ShowByte(dialog, 0, MidiEventRecord_FormatChannelPressureField, r, b[0]); break;
    case MIDI_KIND_PITCHBEND:
        ShowFormatted(dialog, 0, MidiEventRecord_FormatPitchBendField, r, false);
        ShowPitchBend(dialog, r);
        break;
    case MIDI_KIND_META: ShowMetaParams(dialog, r); break;
    default: break;
    }
}

// Text of an edit, cut to count characters.
void GetText(HWND dialog, int id, LPWSTR text, int count)
{
    text[0] = 0;
    // The API's size includes the terminator, so the caller's buffer needs count + 1 characters:
    // 64 goes with WCHAR[65].
    GetDlgItemTextW(dialog, id, text, count + 1);
}

void ReadStartTime(HWND dialog, EventDialogState *d)
{
    // The flag makes a nested call for the same field return at once, while the outer call is
    // still reading or rewriting it.
    if (d->inStartTime) return;
    d->inStartTime = true;
    WCHAR text[65];
    GetText(dialog, IDC_EVENT_START, text, 64);
    // A position counts measures and beats from 1, so measure 1, beat 1, tick 0 is time 0.
    // Durations in ReadParam4 start from 0 instead.
    LONG measure = 1, beat = 1, tick = 0;
    LONGLONG time = 0;
    IMidiTimeConverter *converter = d->plugIn->m_timeConverter;
    if (converter && MidiText_ParseMBT(&measure, &beat, &tick, text, FALSE) == S_OK &&
        SUCCEEDED(converter->FromMeasures(measure, beat, tick, &time, MIDI_UNIT_TICKS, d->plugIn->m_timeBase)) &&
        time >= 0) {
        // Time and unit change together, because the converter was asked for ticks. If any test
        // above fails, both keep their old values.
        d->record.time = time;
        d->record.unit = MIDI_UNIT_TICKS;
    }
    // Runs after success and failure alike: a good entry is shown in standard form, a bad one
    // gives way to the old time.
    ShowStartTime(dialog, d);
    d->inStartTime = false;
}

void ReadChannel(HWND dialog, EventDialogState *d)
{
    if (d->inChannel) return;
    d->inChannel = true;
    WCHAR text[9];
    GetText(dialog, IDC_EVENT_CHANNEL, text, 8);
    // Skips to the first digit, so "Ch 10" is read as 10. The user sees channels 1 to 16 while the
    // record holds 0 to 15; the 10 is stored as 9.
    LPCWSTR p = text;
    while (*p && (*p < L'0' || *p > L'9')) ++p;
    // No number at all keeps the channel.
    if (*p) d->record.channel = KwTextToDWordTokenEx(p, d->record.channel + 1, 1, 16, nullptr) - 1;
    // Also puts a track's fixed channel back over whatever was typed.
    EventDialog_ShowChannel(dialog, d);
    d->inChannel = false;
}

void ReadParam1(HWND dialog, EventDialogState *d)
{
    MidiEventRecord *r = &d->record;
    WCHAR text[33];
    GetText(dialog, IDC_EVENT_PARAM1, text, 32);
    const DWORD field = MIDITEXT_EDIT | MIDITEXT_FIELD1;
    switch (r->kind) {
    case MIDI_KIND_NRPN:
    case MIDI_KIND_RPN: MidiEventRecord_ParseNrpnField(r, field, text); break;
    case MIDI_KIND_PATCH:
    case MIDI_KIND_PROGRAM: MidiEventRecord_ParsePatchField(r, field, text); break;
    case MIDI_KIND_NOTE:
    case MIDI_KIND_NOTEOFF: MidiEventRecord_ParseNoteField(r, field, text); break;
    case MIDI_KIND_POLYPRESSURE: MidiEventRecord_ParsePolyPressureField(r, field, text); break;
    case MIDI_KIND_CONTROL: MidiEventRecord_ParseControlField(r, field, text); break;
    case MIDI_KIND_CHANPRESSURE: MidiEventRecord_ParseChannelPressureField(r, MIDITEXT_FIELD1, text); break;
    case MIDI_KIND_PITCHBEND:
        MidiEventRecord_ParsePitchBendField(r, MIDITEXT_FIELD1, text);
        ShowPitchBend(dialog, r);
        return;
    case MIDI_KIND_META:
        // An empty field is no value: the meta readers would take it for 0.
        if (MetaType(r) != 0xFF && !Blank(text)) MidiEventRecord_ParseMetaData(r, r->buffer[0], text);
        // Runs for blank text too, which brings the old value back into the field. Meta and pitch
        // bend return early because their value is not the single byte data[0] shown below.
        ShowMetaField(dialog, 0, r);
        return;
    default: return;
    }
    SetNumber(dialog, IDC_EVENT_PARAM1, r->data[0]);
}

// Parameters 2 and 3 (n = 1, 2): the kind's reader, then the byte.
void ReadByteParam(HWND dialog, EventDialogState *d, int n)
{
    MidiEventRecord *r = &d->record;
    WCHAR text[33];
    GetText(dialog, kParamEdits[n], text, 32);
    const DWORD field = MIDITEXT_EDIT | kFieldFlags[n];
    switch (r->kind) {
    case MIDI_KIND_NRPN:
    case MIDI_KIND_RPN: MidiEventRecord_ParseNrpnField(r, field, text); break;
    case MIDI_KIND_PATCH: MidiEventRecord_ParsePatchField(r, field, text); break;
    case MIDI_KIND_NOTE:
    case MIDI_KIND_NOTEOFF: MidiEventRecord_ParseNoteField(r, field, text); break;
    case MIDI_KIND_POLYPRESSURE:
        // Poly pressure and control events have two parameters, so a call for the third changes
        // nothing.
        if (n != 1) return;
        MidiEventRecord_ParsePolyPressureField(r, field, text);
        break;
    case MIDI_KIND_CONTROL:
        if (n != 1) return;
        MidiEventRecord_ParseControlField(r, field, text);
        break;
    case MIDI_KIND_META:
        // Key signatures show their second field; nothing of it is typed back.
        if (n == 1) ShowMetaField(dialog, 1, r);
        return;
    default: return;
    }
    // For the kinds that get here, parameter n is data byte n, so the edit shows what the record
    // now holds.
    SetNumber(dialog, kParamEdits[n], r->data[n]);
}

void ReadParam4(HWND dialog, EventDialogState *d)
{
    MidiEventRecord *r = &d->record;
    WCHAR text[33];
    GetText(dialog, IDC_EVENT_PARAM4, text, 32);
    if (r->kind == MIDI_KIND_NRPN || r->kind == MIDI_KIND_RPN) {
        MidiEventRecord_ParseNrpnField(r, MIDITEXT_EDIT | MIDITEXT_FIELD4, text);
        SetNumber(dialog, IDC_EVENT_PARAM4, r->data[3]);
    } else if (r->kind == MIDI_KIND_NOTE || r->kind == MIDI_KIND_NOTEOFF) {
        LONG measures = 0, beats = 0, ticks = 0;
        LONGLONG duration = 0;
        IMidiTimeConverter *converter = d->plugIn->m_timeConverter;
        // FromMeasures takes a position counted from 1, so a duration is converted as the position
        // that far from the start. With 0 measures, 1 beat and 0 ticks it gets (1, 2, 0), the same
        // call EventDialog_OneBeat makes for one beat. The upper limit keeps the length within the
        // signed value ShowDuration formats.
        if (converter && MidiText_ParseMBT(&measures, &beats, &ticks, text, TRUE) == S_OK &&
            SUCCEEDED(converter->FromMeasures(measures + 1, beats + 1, ticks, &duration, MIDI_UNIT_TICKS,
                                              d->plugIn->m_timeBase)) &&
            duration >= 0 && duration <= 0x7FFFFFFF)
            r->length = (DWORD)duration;
        ShowDuration(dialog, d);
    }
}

void ReadMetaText(HWND dialog, EventDialogState *d)
{
    MidiEventRecord *r = &d->record;
    if (r->kind != MIDI_KIND_META || MetaType(r) == 0xFF) return;
    WCHAR text[257];
    GetText(dialog, IDC_EVENT_METATEXT, text, 256);
    // Copied to a local because EventDialog_SetBuffer frees the buffer the byte lives in.
    BYTE type = r->buffer[0];
    // A cleared text is an empty text: the type byte alone.
    if (!text[0]) EventDialog_SetBuffer(r, MIDI_KIND_META, &type, 1);
    else MidiEventRecord_SetMetaText(r, type, text);
    ShowMetaText(dialog, r);
}

// Tests the control's own style bit. IsWindowVisible would also depend on the parent windows.
bool Visible(HWND dialog, int id) { return (GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// Name of a kind for the kind list.
void KindName(CEditListPlugIn *plugIn, DWORD kind, LPWSTR text, int size)
{
    MidiEventRecord r;
    MidiEventRecord_Init(&r);
    r.kind = kind;
    plugIn->FormatEventName(&r, text, size, MIDITEXT_KINDNAME);
}

void AddItem(HWND combo, LPCWSTR text, LPARAM data, bool select)
{
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)text);
    // CB_ADDSTRING reports failure with a negative value; the item is then left out. Otherwise its
    // result is the item's real position, which a sorting combo box may choose itself.
    if (index < 0) return;
    SendMessageW(combo, CB_SETITEMDATA, (WPARAM)index, data);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so filling a list does not run the change handlers.
    if (select) SendMessageW(combo, CB_SETCURSEL, (WPARAM)index, 0);
}

void AddTrackItem(HWND combo, EventDialogState *d, int index)
{
    WCHAR name[kTextSize];
    d->plugIn->GetTrackName(index, name, kTextSize);
    if (!name[0]) {
        if (index == 0) KwStrCopyN(name, KwGetString(g_hKwKernelLang, IDS_LIST_CONDUCTOR), kTextSize);
        else KwPrintF(name, KwGetString(g_hKwKernelLang, IDS_TRACK_NAME_FMT), index + 1);
    }
    AddItem(combo, name, index, index == d->trackIndex);
}

}  // namespace

void EventDialog_FillTracks(HWND dialog, EventDialogState *d)
{
    HWND combo = GetDlgItem(dialog, IDC_EVENT_TRACK);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // An edited event stays on its track, so the list offers that track alone.
    if (d->edit) {
        if (d->trackIndex >= 0) AddTrackItem(combo, d, d->trackIndex);
        return;
    }
    WCHAR probe[2];
    // Only the result of this call matters, and the first index that does not give S_OK ends the
    // list. AddTrackItem fetches the name again at full size.
    for (int i = 0; d->plugIn->GetTrackName(i, probe, 2) == S_OK; ++i) AddTrackItem(combo, d, i);
}

void EventDialog_FillKinds(HWND dialog, EventDialogState *d)
{
    HWND combo = GetDlgItem(dialog, IDC_EVENT_KIND);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    WCHAR text[kTextSize];
    bool listed = false;
    // With keepKind set the loop is skipped and listed stays false, so the record's own kind
    // becomes the only entry. A sysex event without keepKind gets the nine kinds and its own as a
    // tenth.
    if (!d->keepKind) {
        for (DWORD kind : kKindList) {
            KindName(d->plugIn, kind, text, kTextSize);
            AddItem(combo, text, kind, kind == d->record.kind);
            listed = listed || kind == d->record.kind;
        }
    }
    // An event of a kind the list does not offer still shows its own.
    if (!listed) {
        KindName(d->plugIn, d->record.kind, text, kTextSize);
        AddItem(combo, text, d->record.kind, true);
    }
}

// Depends on the record's kind, so it has to run again after each change of kind. The item data is
// the byte that OnSubTypeChange writes back: data[1] for RPN, data[0] for control, the type for
// meta.
void EventDialog_FillSubTypes(HWND dialog, EventDialogState *d)
{
    HWND combo = GetDlgItem(dialog, IDC_EVENT_SUBTYPE);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    const MidiEventRecord *r = &d->record;
    WCHAR text[kTextSize];
    MidiEventRecord item;
    MidiEventRecord_Init(&item);
    item.kind = r->kind;
    switch (r->kind) {
    case MIDI_KIND_RPN:
        // An event with a parameter number above 4 matches no entry and leaves the list
        // unselected.
        for (BYTE n = 0; n <= 4; ++n) {
            item.data[1] = n;
            MidiEventRecord_FormatRpnField(&item, text, kTextSize, MIDITEXT_MESSAGE);
            AddItem(combo, text, n, r->data[1] == n);
        }
        break;
    case MIDI_KIND_CONTROL:
        for (int c = 0; c < 128; ++c) {
            item.data[0] = (BYTE)c;
            MidiEventRecord_FormatControlField(&item, text, kTextSize, MIDITEXT_MESSAGE);
            AddItem(combo, text, c, r->data[0] == c);
        }
        break;
    case MIDI_KIND_META: {
        BYTE type = MetaType(r);
        for (BYTE t : kMetaTypes) {
            BYTE byte = t;
            // The buffer points at a local byte, not at allocated memory, so this scratch record
            // must not be passed to EventDialog_FreeBuffer.
            item.buffer = &byte;
            item.length = 1;
            MidiEventRecord_FormatMetaField(&item, text, kTextSize, MIDITEXT_MESSAGE);
            AddItem(combo, text, t, type == t);
        }
        break;
    }
    default: break;
    }
    Show(dialog, IDC_EVENT_SUBTYPE, r->kind == MIDI_KIND_RPN || r->kind == MIDI_KIND_CONTROL ||
                                        r->kind == MIDI_KIND_META);
}

void EventDialog_ShowChannel(HWND dialog, EventDialogState *d)
{
    bool meta = d->record.kind == MIDI_KIND_META;
    Show(dialog, IDC_EVENT_CHANNEL_LABEL, !meta);
    Show(dialog, IDC_EVENT_CHANNEL, !meta);
    LONG fixed = d->track.fixedChannel;
    // A fixed channel from 0 to 15 overrides the record; other values leave the field editable.
    // After a change from a track fixed on 9 to a free one, the record keeps 9 and the field shows
    // 10.
    bool readOnly = fixed >= 0 && fixed < 16;
    SendDlgItemMessageW(dialog, IDC_EVENT_CHANNEL, EM_SETREADONLY, readOnly ? TRUE : FALSE, 0);
    // A track with a fixed channel puts the event on it.
    if (readOnly && !meta) d->record.channel = (DWORD)fixed;
    SetNumber(dialog, IDC_EVENT_CHANNEL, readOnly ? (int)fixed + 1 : (int)d->record.channel + 1);
    // Needed here as well as in EventDialog_ShowFields, because a track change rewrites this field
    // alone.
    Remember(dialog, d, IDC_EVENT_CHANNEL);
}

void EventDialog_ShowFields(HWND dialog, EventDialogState *d)
{
    ShowStartTime(dialog, d);
    EventDialog_ShowChannel(dialog, d);
    Show(dialog, IDC_EVENT_METATEXT_LABEL, false);
    Show(dialog, IDC_EVENT_METATEXT, false);
    for (int n = 0; n < 4; ++n) HideParam(dialog, n);
    ShowParams(dialog, d);
    // Must come last, when all texts are in place. Hidden edits are included, so their leftover
    // text also counts as untouched.
    for (int id : kFieldIds) Remember(dialog, d, id);
}

void EventDialog_ReadField(HWND dialog, EventDialogState *d, int id)
{
    if (Untouched(dialog, d, id)) return;
    switch (id) {
    case IDC_EVENT_START: ReadStartTime(dialog, d); break;
    case IDC_EVENT_CHANNEL: ReadChannel(dialog, d); break;
    case IDC_EVENT_PARAM1: ReadParam1(dialog, d); break;
    case IDC_EVENT_PARAM2: ReadByteParam(dialog, d, 1); break;
    case IDC_EVENT_PARAM3: ReadByteParam(dialog, d, 2); break;
    case IDC_EVENT_PARAM4: ReadParam4(dialog, d); break;
    case IDC_EVENT_METATEXT: ReadMetaText(dialog, d); break;
    // The dialog passes on the id of any control that reports a lost focus; ids without a reader
    // end here.
    default: return;
    }
    // The reader has rewritten the edit, so the new text becomes the reference and the next visit
    // does not read it again.
    Remember(dialog, d, id);
}

// Insert and OK call this because pressing Enter can trigger the button while an edit still has
// the focus, so its EN_KILLFOCUS has not come yet. Hidden edits belong to other kinds and are
// skipped.
void EventDialog_ReadAllFields(HWND dialog, EventDialogState *d)
{
    for (int id : kFieldIds)
        if (Visible(dialog, id)) EventDialog_ReadField(dialog, d, id);
}

// step_record_dialog: the MIDI Step Recording dialog. Notes are set by typing or played on a
// MIDI keyboard, collect as pending steps in a grid, and are written into the track in one
// undo group. Everything that touches the steps runs on the dialog's thread: notes from the
// host's input thread are handed over with a sent message.
#include "editlist/dialogs.h"
#include "controls/controls.h"
#include "editlist/grid_rows.h"
#include "resources/resource.h"

#include <new>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

namespace {

// Collects notes as steps in a sorted list shown in a grid, then inserts them into a track as
// events. EditList_ShowStepRecord allocates a StepRecorder, Prepare picks the target and the first
// note, and the modal dialog reaches the recorder through DWLP_USER. A typed or played note goes
// through InsertCurrentNote into the list, which also moves the current note on. CommitOrReport
// runs Commit, which writes the list to the target that ResolveTarget finds or makes. While
// committing is set the list must not change: played notes go to held, and deleting or editing
// steps is refused.
const UINT kMidiNoteMessage = 0x8003;   // lParam: the MidiEventRecord of a note
const UINT kCheckColumnsMessage = 0x8004;   // posted when the grid lays out its columns again
const int kStepEntries = 11;
const int kColumns = 7;
const int kTextChars = 128;
const DWORD kStepMark = 4;               // flag word of a step about to be deleted
const UINT kSpinnerSetBuddy = 1572;
const DWORD kNoteFieldKey = MIDITEXT_EDIT | MIDITEXT_FIELD1;
const DWORD kNoteFieldOn = MIDITEXT_EDIT | MIDITEXT_FIELD2;
const DWORD kNoteFieldOff = MIDITEXT_EDIT | MIDITEXT_FIELD3;
const DWORD kNoteFieldDuration = MIDITEXT_EDIT | MIDITEXT_FIELD4;

// This table and the two after it are parallel: one index gives the name, the divisor and the
// triplet flag. The same index is the position in both combo boxes and the value kept in stepSize
// and stepDuration, so the three have to change together and keep their order.
const UINT kStepNames[kStepEntries] = {378, 379, 380, 384, 381, 385, 382, 386, 383, 387, 388};
// Divisor of the whole note for each entry; triplets take two thirds first.
const int kStepDivisors[kStepEntries] = {1, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64};
const bool kStepTriplets[kStepEntries] = {false, false, false, true, false, true, false, true, false, true, false};

// Pairs of control id and help id, closed by the zero pair.
const KwHelpIdPair kHelpIds[] = {
    {IDC_STEP_TRACK, 2300},     {IDC_STEP_INPUT, 2310},       {IDC_STEP_SIZE, 2320},
    {IDC_STEP_DURATION_LIST, 2330}, {IDC_STEP_INSERT, 2331},  {IDC_STEP_AUTOADVANCE, 2340},
    {IDC_STEP_START, 2350},     {IDC_STEP_CHANNEL, 2360},     {IDC_STEP_NOTE, 2370},
    {IDC_STEP_ON_VELOCITY, 2380}, {IDC_STEP_OFF_VELOCITY, 2390}, {IDC_STEP_DURATION, 2400},
    {IDC_STEP_CLEARALL, 2410},  {IDC_STEP_DELETE, 2420},      {IDC_STEP_REPEAT, 2430},
    {IDC_STEP_RIPPLE, 2440},    {0, 0},
};

// Plain data, cleared with memset by EditList_ShowStepRecord, so a member with a constructor does
// not belong here. Zero is a usable start for the rest, but monitoredRow has to be set to -1. The
// recorder owns steps, held and the names in preparedTrack and block.
struct StepRecorder {
    CEditListPage *page;
    CEditListPlugIn *plugIn;
    HWND dialog;
    MidiEventRecord note;               // the current note
    tKWLIST *steps;                     // in-place note records, sorted
    // While a commit writes the steps (a host call may pump messages), the list stays as the
    // commit found it: notes played meanwhile wait here and join the steps afterwards.
    bool committing;
    tKWLIST *held;
    // Target track: an existing one by index, or the prepared new one, made at the first
    // commit. track.name is never owned: the prepared name lives in preparedTrack.
    int trackIndex;
    MidiEventLocator trackLocator;
    MidiTrackRecord track;
    MidiTrackRecord preparedTrack;
    bool newTrack;
    bool havePreparedTrack;
    // Target block: block 0 of the track, or a new one.
    int blockIndex;
    MidiBlockRecord block;
    bool newBlock;
    // What a commit made: later commits go on writing there.
    bool madeNewTrack;
    MidiEventLocator newTrackBlock;
    bool madeBlock;
    MidiEventLocator madeBlockTarget;
    // Ticks for each entry of kStepNames; they stay 0 when BuildStepTable gets no answer from the
    // time converter.
    LONGLONG stepLength[kStepEntries];
    // While one of these is set, ReadField leaves the field or fields it covers alone, so text
    // written by the dialog itself is not parsed back as input.
    bool guardStart, guardChannel, guardFields;
    int monitoredRow;                   // the step last played, -1 none
    bool hscrollHidden;                 // the grid's horizontal bar is off: the columns fit
    // Keeps a single kCheckColumnsMessage under way, however often the grid asks for its header
    // images.
    bool columnsCheckPosted;
    KwSpreadColumn columns[kColumns];
    // The header texts one after another, each with its own terminator; wHeaderOffset of a column
    // is the index of its first character. There is room for 7 * 32 = 224 characters.
    WCHAR headers[kColumns * 32];
    WCHAR cellText[kTextChars];
};

bool PrepareNewBlock(StepRecorder *r);

// Null until OnInitDialog has stored the pointer. Messages that reach the dialog earlier therefore
// arrive with a null recorder, which is why the handlers check for it.
StepRecorder *RecorderOf(HWND dialog)
{
    return dialog ? reinterpret_cast<StepRecorder *>(GetWindowLongPtrW(dialog, DWLP_USER)) : nullptr;
}

// The grid's callback table carries the dialog's handle, not the recorder, so a callback takes the
// same way as a dialog message.
StepRecorder *RecorderOf(KwSpreadCallbacks *t) { return t ? RecorderOf((HWND)t->lOwnerData) : nullptr; }

int StepCount(const StepRecorder *r) { return r->steps ? r->steps->count : 0; }

// The result points into the list's own storage. An insert or a delete can move or overwrite that
// memory, so do not keep the pointer across one; copy the record first, as StepGrid_SetCellText
// does.
MidiEventRecord *StepAt(StepRecorder *r, int index)
{
    if (!r->steps || index < 0 || index >= r->steps->count) return nullptr;
    return reinterpret_cast<MidiEventRecord *>(static_cast<BYTE *>(r->steps->storage) +
                                               (size_t)index * r->steps->itemSize);
}

// A track's channel counts as fixed from 0 to 15. With a value outside that range the steps keep
// their own channels.
bool HasFixedChannel(const StepRecorder *r) { return r->track.fixedChannel >= 0 && r->track.fixedChannel <= 15; }

// An entry outside the table has length 0, so a bad stored setting makes auto-advance stand still
// instead of reading past the array.
LONGLONG EntryLength(const StepRecorder *r, DWORD entry)
{
    return entry < (DWORD)kStepEntries ? r->stepLength[entry] : 0;
}

LPCWSTR Text(UINT id) { return KwGetString(g_hKwKernelLang, id); }

void FormatText(LPWSTR out, int size, UINT id, int value)
{
    _snwprintf(out, size, Text(id), value);
    // _snwprintf writes no terminator when the text fills the buffer, so the last character is set
    // here.
    out[size - 1] = 0;
}

// The copy comes from the COM task allocator because it goes into a track or block record whose
// name is released by the record's FreeName function. Null means there was no memory, and both
// callers pass that on as a failure.
WCHAR *TaskName(LPCWSTR text)
{
    size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
    WCHAR *copy = static_cast<WCHAR *>(CoTaskMemAlloc(bytes));
    if (copy) memcpy(copy, text, bytes);
    return copy;
}

// ---------------------------------------------------------------------------
// Steps

int WINAPI CompareStepRecords(LPARAM, const void *pa, const void *pb)
{
    const MidiEventRecord *a = static_cast<const MidiEventRecord *>(pa);
    const MidiEventRecord *b = static_cast<const MidiEventRecord *>(pb);
    // Time decides first, then channel, key and length. Velocities are not compared, so two steps
    // that differ just there are equal; InsertSorted still keeps both. At the same time and
    // channel, key 60 comes before key 64.
    if (a->time != b->time) return a->time < b->time ? -1 : 1;
    if (a->channel != b->channel) return a->channel < b->channel ? -1 : 1;
    if (a->data[0] != b->data[0]) return a->data[0] < b->data[0] ? -1 : 1;
    if (a->length != b->length) return a->length < b->length ? -1 : 1;
    return 0;
}

// Returns the row the step landed on, or -1 when the list could not grow. A search result outside
// the list is replaced by the end of the list.
int InsertSorted(StepRecorder *r, const MidiEventRecord &step)
{
    int index = KwList_FindSortedInsertIndexRange(r->steps, &step, 0, r->steps->count, CompareStepRecords);
    if (index < 0 || index > r->steps->count) index = r->steps->count;
    if (FAILED(KwList_InsertList(r->steps, index, &step, 1))) return -1;
    return index;
}

void BuildStepTable(StepRecorder *r)
{
    IMidiTimeConverter *converter = r->plugIn->m_timeConverter;
    LONGLONG whole = 0;
    // The position of measure 2, beat 1 is the length of the first measure, which serves as the
    // whole note here. On failure the lengths stay 0 and the dialog still opens.
    if (!converter || FAILED(converter->FromMeasures(2, 1, 0, &whole, MIDI_UNIT_TICKS, r->plugIn->m_timeBase))) return;
    for (int i = 0; i < kStepEntries; ++i) {
        // In 4/4 with 480 ticks to the quarter, whole is 1920: entry 2 gives 1920 / 4 = 480, and
        // its triplet, entry 3, gives 1280 / 4 = 320. Multiplying before dividing keeps the
        // rounding loss below one tick.
        LONGLONG w = kStepTriplets[i] ? whole * 2 / 3 : whole;
        r->stepLength[i] = w / kStepDivisors[i];
    }
}

// ---------------------------------------------------------------------------
// The fields of the current note

void ShowStart(StepRecorder *r)
{
    WCHAR text[kTextChars];
    r->plugIn->FormatEventTime(r->note.time, MIDI_UNIT_TICKS, MIDI_TIMEFORMAT_MBT, FALSE, text, kTextChars, FALSE);
    SetDlgItemTextW(r->dialog, IDC_STEP_START, text);
}

// Channels are stored from 0 and shown from 1, so a stored 9 reads as 10. When the track has a
// fixed channel, that one is shown instead of the note's and the field becomes read-only.
void ShowChannel(StepRecorder *r)
{
    HWND edit = GetDlgItem(r->dialog, IDC_STEP_CHANNEL);
    bool fixed = HasFixedChannel(r);
    KwSetDlgItemText(r->dialog, IDC_STEP_CHANNEL, Text(IDS_NUMBER_FMT),
                     (int)(fixed ? (DWORD)r->track.fixedChannel : r->note.channel) + 1);
    SendMessageW(edit, EM_SETREADONLY, fixed, 0);
}

void ShowDuration(StepRecorder *r)
{
    WCHAR text[kTextChars];
    r->plugIn->FormatEventTime((LONGLONG)(LONG)r->note.length, MIDI_UNIT_TICKS, MIDI_TIMEFORMAT_MBT, TRUE, text,
                               kTextChars, FALSE);
    SetDlgItemTextW(r->dialog, IDC_STEP_DURATION, text);
}

// Writes the six fields from the current note. guardFields is up meanwhile, so ReadField does
// nothing should one of these writes lead back to it.
void ShowNote(StepRecorder *r)
{
    r->guardFields = true;
    ShowStart(r);
    ShowChannel(r);
    KwSetDlgItemText(r->dialog, IDC_STEP_NOTE, Text(IDS_NUMBER_FMT), (int)r->note.data[0]);
    KwSetDlgItemText(r->dialog, IDC_STEP_ON_VELOCITY, Text(IDS_NUMBER_FMT), (int)r->note.data[1]);
    KwSetDlgItemText(r->dialog, IDC_STEP_OFF_VELOCITY, Text(IDS_NUMBER_FMT), (int)r->note.data[2]);
    ShowDuration(r);
    r->guardFields = false;
}

// measure.beat.tick as a position (counted from 1) or as a length (counted from 0).
bool ParseTime(StepRecorder *r, LPCWSTR text, bool length, LONGLONG *out)
{
    LONG m = 0, b = 0, t = 0;
    if (MidiText_ParseMBT(&m, &b, &t, text, length ? TRUE : FALSE) != S_OK) return false;
    IMidiTimeConverter *converter = r->plugIn->m_timeConverter;
    if (!converter) return false;
    // The converter wants a position, and positions count measures and beats from 1. A length of 0
    // measures, 1 beat, 0 ticks becomes measure 1, beat 2, which is 480 ticks in 4/4 with 480 to
    // the quarter. Lengths are thus measured from the start of the song, with the meter found
    // there.
    if (length) {
        ++m;
        ++b;
    }
    LONGLONG ticks = 0;
    if (FAILED(converter->FromMeasures(m, b, t, &ticks, MIDI_UNIT_TICKS, r->plugIn->m_timeBase))) return false;
    if (ticks < 0) return false;
    *out = ticks;
    return true;
}

// A channel 1 to 16 from the first number of the text; the current one when there is none.
DWORD ParseChannel(LPCWSTR text, DWORD current)
{
    while (*text && !(*text >= L'0' && *text <= L'9')) ++text;
    // Whatever stands before the first digit is skipped, a minus sign too: "-3" is read as 3 and
    // gives channel 2. The clamps below hold the result to 0 to 15 whatever the parser hands back.
    if (!*text) return current;
    LONG value = KwTextToLongTokenEx(text, (LONG)current + 1, 1, 16, nullptr);
    if (value < 1) value = 1;
    if (value > 16) value = 16;
    return (DWORD)(value - 1);
}

// The buffer must hold kTextChars characters. It is emptied first, so a control that gives no text
// leaves an empty string.
void ItemText(HWND dialog, int id, LPWSTR text)
{
    text[0] = 0;
    GetDlgItemTextW(dialog, id, text, kTextChars);
    text[kTextChars - 1] = 0;
}

// Reads one field back into the current note; what cannot be read keeps its value. The
// field is written again either way.
void ReadField(StepRecorder *r, int id)
{
    if (r->guardFields) return;
    WCHAR text[kTextChars];
    ItemText(r->dialog, id, text);
    switch (id) {
    case IDC_STEP_START: {
        if (r->guardStart) return;
        r->guardStart = true;
        LONGLONG ticks;
        if (ParseTime(r, text, false, &ticks)) r->note.time = ticks;
        ShowStart(r);
        r->guardStart = false;
        return;
    }
    case IDC_STEP_CHANNEL:
        if (r->guardChannel) return;
        r->guardChannel = true;
        // A fixed channel belongs to the track, so text in the field cannot change the note's
        // channel then; ShowChannel puts the track's number back.
        if (!HasFixedChannel(r)) r->note.channel = ParseChannel(text, r->note.channel);
        ShowChannel(r);
        r->guardChannel = false;
        return;
    case IDC_STEP_DURATION: {
        LONGLONG ticks;
        r->guardFields = true;
        // The upper bound keeps the length positive when ShowDuration reads it as a LONG. A longer
        // entry is dropped and the old length is shown again.
        if (ParseTime(r, text, true, &ticks) && ticks <= 0x7FFFFFFF) r->note.length = (DWORD)ticks;
        ShowDuration(r);
        r->guardFields = false;
        return;
    }
    case IDC_STEP_NOTE:
    case IDC_STEP_ON_VELOCITY:
    case IDC_STEP_OFF_VELOCITY: {
        DWORD field = id == IDC_STEP_NOTE ? kNoteFieldKey : id == IDC_STEP_ON_VELOCITY ? kNoteFieldOn : kNoteFieldOff;
        // The parser's result is not needed: the field is rewritten from the byte in the note,
        // which shows the new value or the one that was kept.
        MidiEventRecord_ParseNoteField(&r->note, field, text);
        int byte = id == IDC_STEP_NOTE ? 0 : id == IDC_STEP_ON_VELOCITY ? 1 : 2;
        r->guardFields = true;
        KwSetDlgItemText(r->dialog, id, Text(IDS_NUMBER_FMT), (int)r->note.data[byte]);
        r->guardFields = false;
        return;
    }
    default: return;
    }
}

// A field still being typed counts as soon as the note is used.
void ReadAllFields(StepRecorder *r)
{
    static const int ids[] = {IDC_STEP_START, IDC_STEP_CHANNEL, IDC_STEP_NOTE, IDC_STEP_ON_VELOCITY,
                              IDC_STEP_OFF_VELOCITY, IDC_STEP_DURATION};
    // Pressing Enter in an edit field triggers OK without moving the focus, so no EN_KILLFOCUS
    // comes and the text would be missed without this pass.
    for (int id : ids) ReadField(r, id);
}

// ---------------------------------------------------------------------------
// Buttons and the grid

HWND Grid(StepRecorder *r) { return GetDlgItem(r->dialog, IDC_STEP_GRID); }

void EnableListButtons(StepRecorder *r, BOOL on)
{
    static const int ids[] = {IDC_STEP_ADD, IDC_STEP_CLEARALL, IDC_STEP_DELETE, IDC_STEP_REPEAT};
    for (int id : ids) EnableWindow(GetDlgItem(r->dialog, id), on);
}

void RefreshGrid(StepRecorder *r)
{
    HWND grid = Grid(r);
    SendMessageW(grid, KWSPM_REFRESH, 0, 0);
    InvalidateRect(grid, nullptr, TRUE);
}

// A step into the list and the grid; false when the list could not take it.
bool AddStep(StepRecorder *r, const MidiEventRecord &step)
{
    int index = InsertSorted(r, step);
    if (index < 0) return false;
    r->monitoredRow = -1;   // the rows moved
    RefreshGrid(r);
    SendMessageW(Grid(r), KWSPM_ENSUREVISIBLE, (WPARAM)index, 1);
    // The repeat button is left out on purpose of these three lines: OnSelectionChanged switches
    // it with the selection, while adding and clearing need just one step in the list.
    EnableWindow(GetDlgItem(r->dialog, IDC_STEP_ADD), TRUE);
    EnableWindow(GetDlgItem(r->dialog, IDC_STEP_CLEARALL), TRUE);
    EnableWindow(GetDlgItem(r->dialog, IDC_STEP_DELETE), TRUE);
    return true;
}

// Appends in the order played; the list is created with the first held note. Sorting waits until
// TakeHeldSteps passes the notes to AddStep, since the step list itself must not move during a
// commit.
bool HoldStep(StepRecorder *r, const MidiEventRecord &step)
{
    if (!r->held &&
        FAILED(KwList_CreateExZ(&r->held, sizeof(MidiEventRecord), 8, 8, 0x40000004, nullptr, nullptr, nullptr)))
        return false;
    return r->held && SUCCEEDED(KwList_InsertList(r->held, r->held->count, &step, 1));
}

// The notes held during a commit become steps.
void TakeHeldSteps(StepRecorder *r)
{
    // Call this after the commit has finished, because AddStep changes the step list without
    // looking at committing.
    if (!r->held) return;
    for (int i = 0; i < r->held->count; ++i)
        AddStep(r, *reinterpret_cast<const MidiEventRecord *>(static_cast<BYTE *>(r->held->storage) +
                                                               (size_t)i * r->held->itemSize));
    KwList_Destroy(r->held);
    r->held = nullptr;
}

// Stores a copy of the current note and then prepares the next one. With auto-advance and a step
// size of 480 ticks, notes go to 0, 480, 960; without it they share one start time and form a
// chord. The length returns to the chosen duration after each step, so a typed duration holds for
// one note.
void InsertCurrentNote(StepRecorder *r)
{
    if (!r->steps) return;
    MidiEventRecord step = r->note;
    step.kind = MIDI_KIND_NOTE;
    step.unit = MIDI_UNIT_TICKS;
    // A step that could not be stored leaves the current note where it is, so the same note can be
    // tried again.
    if (!(r->committing ? HoldStep(r, step) : AddStep(r, step))) return;
    const EditListSettings &s = r->page->m_settings;
    if (IsDlgButtonChecked(r->dialog, IDC_STEP_AUTOADVANCE) == BST_CHECKED) r->note.time += EntryLength(r, s.stepSize);
    r->note.length = (DWORD)EntryLength(r, s.stepDuration);
    ShowNote(r);
}

void AfterDelete(StepRecorder *r)
{
    r->monitoredRow = -1;
    RefreshGrid(r);
    if (StepCount(r) == 0) EnableListButtons(r, FALSE);
}

void DeleteSelection(StepRecorder *r)
{
    int steps = StepCount(r);
    if (steps == 0 || r->committing) return;
    bool marked = false;
    // Marking comes first and deleting second, because a delete during the walk would shift the
    // row numbers still to come. The walk is limited to the number of steps, so StepAt finds a
    // record for each row it reports.
    ForEachSelectedRow(Grid(r), (UINT)steps, [r, &marked](UINT row) {
        StepAt(r, (int)row)->flags = kStepMark;
        marked = true;
    });
    if (!marked) return;
    // Going from the end keeps the lower indexes valid: with rows 1 and 3 marked, 3 goes first and
    // 1 is still row 1.
    for (int i = steps; i-- > 0;)
        if (StepAt(r, i)->flags == kStepMark) KwList_DeleteList(r->steps, i, 1, FALSE);
    AfterDelete(r);
}

void ClearAll(StepRecorder *r)
{
    // Refused during a commit, which walks the list by index. CommitOrReport drops the flag before
    // it calls this.
    if (r->committing) return;
    if (r->steps && r->steps->count) KwList_DeleteList(r->steps, 0, r->steps->count, FALSE);
    AfterDelete(r);
}

// The first block of a track, read from the store itself: the track may be too new for the
// plug-in's own lists.
HRESULT FirstBlockOf(CMidiPlugInBase *plugIn, const MidiEventLocator &trackLocator, MidiEventLocator *out)
{
    IMidiEventStore *store = plugIn->m_eventStore;
    if (!store) return S_FALSE;
    HRESULT hr = plugIn->BeginRead();
    if (FAILED(hr)) return hr;
    MidiEventLocator locator = {trackLocator.track, 0, 0};
    BYTE record[sizeof(MidiEventRecord)] = {};
    BOOL more = FALSE;
    hr = store->First(&locator, MIDI_LEVEL_BLOCK, record, &more, MIDI_ENUM_ITEMS);
    // The record starts as zeros, so there is a null name to free even when First failed. Both the
    // free and EndRead come before the result is looked at, so that no return leaves the read
    // open.
    MidiBlockRecord_FreeName(reinterpret_cast<MidiBlockRecord *>(record));
    plugIn->EndRead();
    if (FAILED(hr)) return hr;
    // The search began with block 0 in the locator; if it is still 0, the track has no block.
    if (locator.block == 0) return S_FALSE;
    *out = locator;
    return S_OK;
}

// The block the steps go to, made inside the caller's undo group when needed. *made tells
// that a track (*madeTrack) or a block was made, even when the call fails after making it.
HRESULT ResolveTarget(StepRecorder *r, MidiEventLocator *out, bool *made, MidiEventLocator *madeTrack)
{
    CEditListPlugIn *p = r->plugIn;
    *made = false;
    *madeTrack = {0, 0, 0};
    // A second commit in the same dialog goes on in the track the first one made. That also holds
    // when another track was chosen in between and the new one is chosen again, as ChooseTrack
    // leaves madeNewTrack set.
    if (r->newTrack && r->madeNewTrack) {
        *out = r->newTrackBlock;
        return S_OK;
    }
    if (!r->newTrack && r->newBlock && r->madeBlock) {
        *out = r->madeBlockTarget;
        return S_OK;
    }
    if (r->newTrack) {
        MidiEventLocator tl;
        HRESULT hr = p->InsertTrack(&tl, &r->preparedTrack);
        if (FAILED(hr)) return hr;
        // A success code other than S_OK, or a zero track id, means there is nothing to write to
        // and is turned into a failure.
        if (hr != S_OK || tl.track == 0) return E_FAIL;
        *made = true;
        *madeTrack = {tl.track, 0, 0};
        // The new track comes with its first block.
        hr = FirstBlockOf(p, tl, out);
        // *made is already true at this point, so the caller knows it has to delete the new track
        // again if its block cannot be found.
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        return S_OK;
    }
    if (r->newBlock) {
        MidiEventLocator bl = {r->trackLocator.track, 0, 0};
        HRESULT hr = p->InsertBlock(&bl, &r->block);
        if (FAILED(hr)) return hr;
        if (hr != S_OK || bl.block == 0) return E_FAIL;
        *made = true;
        *out = bl;
        return S_OK;
    }
    HRESULT hr = p->GetBlockLocator(r->trackIndex, 0, out);
    // S_FALSE would pass the caller's SUCCEEDED test with no usable locator, so it becomes E_FAIL.
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

// Writes every step in one undo group. A failure takes back what this commit wrote, so that
// the steps, still listed, can be written again without doubles.
HRESULT Commit(StepRecorder *r)
{
    // An empty list is a success: OK with no steps simply closes the dialog, and no undo group is
    // opened.
    if (StepCount(r) == 0) return S_FALSE;
    CEditListPlugIn *p = r->plugIn;
    IMidiEventStore *store = p->m_eventStore;
    if (!store) return E_UNEXPECTED;
    // From here on the code must run through to one of the two EndUndoGroup calls. Failures are
    // therefore collected in hr instead of returning at once.
    HRESULT hr = p->BeginUndoGroup(TRUE, Text(IDS_UNDO_STEP_RECORD));
    if (FAILED(hr)) return hr;
    MidiEventLocator target = {}, madeTrack = {};
    bool made = false;
    hr = ResolveTarget(r, &target, &made, &madeTrack);
    // Exactly the steps listed now: the list does not change while committing is set.
    const int total = StepCount(r);
    MidiEventLocator *written = nullptr;
    int count = 0;
    if (SUCCEEDED(hr)) {
        written = new (std::nothrow) MidiEventLocator[total];
        if (!written) hr = E_OUTOFMEMORY;
    }
    for (int i = 0; SUCCEEDED(hr) && i < total; ++i) {
        MidiEventRecord copy = *StepAt(r, i);
        // The flag word is the dialog's own for marking steps, so the event goes into the store
        // with it cleared. The work is done on a copy because the listed step must stay as it is
        // for another try.
        copy.flags = 0;
        MidiEventLocator at = {target.track, target.block, 0};
        hr = store->Insert(&at, MIDI_LEVEL_EVENT, &copy);
        // The locator as Insert left it is kept, since that is what the rollback needs to delete
        // this event.
        if (SUCCEEDED(hr)) written[count++] = at;
    }
    if (FAILED(hr)) {
        // Events go in reverse order of writing, and the container after them. made is true just
        // for a track or block this commit created; one from an earlier commit holds steps already
        // written and stays.
        for (int i = count; i-- > 0;) store->Delete(MIDI_LEVEL_EVENT, &written[i]);
        if (made && r->newTrack) {
            store->Delete(MIDI_LEVEL_TRACK, &madeTrack);
        } else if (made) {
            store->Delete(MIDI_LEVEL_BLOCK, &target);
        }
        p->EndUndoGroup(FALSE);
    } else {
        // The new target is remembered on success alone. After a failure it has been deleted, and
        // the next commit has to make it again.
        if (made && r->newTrack) {
            r->madeNewTrack = true;
            r->newTrackBlock = target;
        } else if (made) {
            r->madeBlock = true;
            r->madeBlockTarget = target;
        }
        p->EndUndoGroup(TRUE);
    }
    delete[] written;
    return FAILED(hr) ? hr : S_OK;
}

// Commits; after a commit that succeeded, clear empties the list. Notes played during the
// commit are steps afterwards either way.
bool CommitOrReport(StepRecorder *r, bool clear)
{
    // A host call may pump messages during a commit, so a second press of the button can arrive
    // here while the first is still at work.
    if (r->committing) return false;
    ReadAllFields(r);
    r->committing = true;
    HRESULT hr = Commit(r);
    r->committing = false;
    // The order matters: the flag is down, so ClearAll is allowed, and the held notes join after
    // it. Taking them first would clear them along with the written steps.
    if (SUCCEEDED(hr) && clear) ClearAll(r);
    TakeHeldSteps(r);
    if (SUCCEEDED(hr)) return true;
    KwMsgBox(r->dialog, MB_OK | MB_ICONEXCLAMATION, Text(IDS_STEP_COMMIT_FAILED), (unsigned)hr);
    return false;
}

// ---------------------------------------------------------------------------
// Grid callbacks

// align: 0 the column's own, else the alignment of the cell (KWSPCOL_LEFT, KWSPCOL_CENTER).
KwSpreadCell *CellOf(KwSpreadCallbacks *t, LPCWSTR text, BYTE align = 0)
{
    // The answer is the one cell inside the callback table, with the text in the table's buffer,
    // so the next call overwrites it. Longer text is cut to KWSP_BUFFER_CHARS - 1 characters;
    // without a buffer the cell is empty.
    KwSpreadCell &cell = t->cell;
    WCHAR *buffer = t->pszBuffer;
    int n = 0;
    if (buffer) {
        n = (int)wcslen(text);
        if (n > KWSP_BUFFER_CHARS - 1) n = KWSP_BUFFER_CHARS - 1;
        memcpy(buffer, text, n * sizeof(WCHAR));
        buffer[n] = 0;
    }
    cell.pszText = buffer;
    cell.cchText = n;
    cell.wFlags = align ? KWSPC_ALIGN : 0;
    cell.bAlign = align;
    return &cell;
}

UINT WINAPI StepGrid_GetRowCount(KwSpreadCallbacks *t)
{
    StepRecorder *r = RecorderOf(t);
    return r ? (UINT)StepCount(r) : 0;
}

// The column numbers here have to match headerIds in SetUpGrid and the cases in
// StepGrid_SetCellText. Row and channel are stored from 0 and shown from 1.
void StepCellText(StepRecorder *r, const MidiEventRecord *step, UINT row, UINT column, LPWSTR text, int size)
{
    text[0] = 0;
    switch (column) {
    case 0: FormatText(text, size, IDS_NUMBER_FMT, (int)row + 1); break;
    case 1:
        r->plugIn->FormatEventTime(step->time, MIDI_UNIT_TICKS, MIDI_TIMEFORMAT_MBT, FALSE, text, size, FALSE);
        break;
    case 2: FormatText(text, size, IDS_NUMBER_FMT, (int)step->channel + 1); break;
    case 3: r->plugIn->FormatEventData(step, text, size, kNoteFieldKey); break;
    case 4: r->plugIn->FormatEventData(step, text, size, kNoteFieldOn); break;
    case 5: r->plugIn->FormatEventData(step, text, size, kNoteFieldOff); break;
    case 6: r->plugIn->FormatEventData(step, text, size, kNoteFieldDuration); break;
    default: break;
    }
}

KwSpreadCell *WINAPI StepGrid_GetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT)
{
    StepRecorder *r = RecorderOf(t);
    MidiEventRecord *step = r ? StepAt(r, (int)row) : nullptr;
    if (!step) return CellOf(t, L"");
    StepCellText(r, step, row, column, r->cellText, kTextChars);
    // The grid centres every header text: the cells under a header sit the same way.
    return CellOf(t, r->cellText, column >= 1 && column < (UINT)kColumns ? KWSPCOL_CENTER : 0);
}

// Column 0 holds the row number and cannot be edited, nor can the channel while the track fixes
// it. A header row passes the row test as long as there is at least one step.
int WINAPI StepGrid_CanEditCell(KwSpreadCallbacks *t, UINT row, UINT column, UINT)
{
    StepRecorder *r = RecorderOf(t);
    if (!r || StepCount(r) == 0 || column < 1 || column > 6) return 0;
    if (!KwSpread_IsHeaderRow(row, t->uRowCount) && row >= (UINT)StepCount(r)) return 0;
    if (column == 2 && HasFixedChannel(r)) return 0;
    return 1;
}

// Returns what the grid has to update: 0 when nothing changed, KWSPR_ROW for this row,
// KWSPR_ROWCOUNT when a step may have moved. Edits are refused during a commit, so the steps being
// written do not change halfway.
UINT WINAPI StepGrid_SetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code, LPARAM data)
{
    StepRecorder *r = RecorderOf(t);
    MidiEventRecord *step = r ? StepAt(r, (int)row) : nullptr;
    LPCWSTR text = reinterpret_cast<LPCWSTR>(data);
    if (!step || code != KWSPQ_EDIT || !text || r->committing) return 0;
    switch (column) {
    case 1: {
        LONGLONG ticks;
        if (!ParseTime(r, text, false, &ticks) || ticks == step->time) return 0;
        // A single step has no neighbour to pass, so it can change in place.
        if (StepCount(r) == 1) {
            step->time = ticks;
            return KWSPR_ROW;
        }
        // A new time moves the step to its sorted place.
        MidiEventRecord moved = *step;
        moved.time = ticks;
        // step points into the list and is no longer good after this delete; moved holds the
        // record. The old entry goes first so that the search for the new place runs over the
        // other steps.
        KwList_DeleteList(r->steps, (int)row, 1, FALSE);
        InsertSorted(r, moved);
        r->monitoredRow = -1;
        InvalidateRect(Grid(r), nullptr, TRUE);
        return KWSPR_ROWCOUNT;
    }
    case 2:
        if (HasFixedChannel(r)) return 0;
        step->channel = ParseChannel(text, step->channel);
        return KWSPR_ROW;
    case 3: return MidiEventRecord_ParseNoteField(step, kNoteFieldKey, text) == S_OK ? KWSPR_ROW : 0;
    case 4: return MidiEventRecord_ParseNoteField(step, kNoteFieldOn, text) == S_OK ? KWSPR_ROW : 0;
    case 5: return MidiEventRecord_ParseNoteField(step, kNoteFieldOff, text) == S_OK ? KWSPR_ROW : 0;
    case 6: {
        LONGLONG ticks;
        if (!ParseTime(r, text, true, &ticks) || ticks > 0x7FFFFFFF) return 0;
        step->length = (DWORD)ticks;
        return KWSPR_ROW;
    }
    default: return 0;
    }
}

// One shared record serves for each row; nothing here writes to it.
KwSpreadRowInfo *WINAPI StepGrid_GetRowInfo(KwSpreadCallbacks *, UINT)
{
    static KwSpreadRowInfo info = {L"", {0, 0, 0, 0}};
    return &info;
}

LRESULT WINAPI StepGrid_OnCommand(KwSpreadCallbacks *t, KwSpreadRange *, LPARAM, LPARAM, UINT msg)
{
    StepRecorder *r = RecorderOf(t);
    // WM_CLEAR is the one command handled; it takes the same way as the delete button, including
    // the refusal during a commit.
    if (!r || msg != WM_CLEAR) return 0;
    DeleteSelection(r);
    return KWSPR_ROWCOUNT;
}

KwSpreadCell *WINAPI StepGrid_GetHeaderText(KwSpreadCallbacks *t, UINT, UINT, UINT code)
{
    // Asked for the header images when the grid works out its metrics and column widths: the
    // dialog then looks whether the columns still fit.
    StepRecorder *r = RecorderOf(t);
    // The check is posted, not called, because the grid is still working out its layout. The flag
    // is set after the post has succeeded, so a failed one is tried again at the next request.
    if (r && code == KWSPQ_HEADERIMAGES && !r->columnsCheckPosted &&
        PostMessageW(r->dialog, kCheckColumnsMessage, 0, 0))
        r->columnsCheckPosted = true;
    return CellOf(t, L"");
}

int WINAPI StepGrid_FilterKey(KwSpreadCallbacks *t, KwSpreadRange *range, UINT msg, WPARAM key, LPARAM)
{
    if (!t || msg != WM_KEYDOWN) return 0;
    // With several cells selected the key is left to the grid. No range at all counts as a single
    // cell.
    bool single = !range || (range->uFirstRow == range->uLastRow && range->uFirstColumn == range->uLastColumn);
    if (!single) return 0;
    if (key == VK_RETURN || key == VK_SPACE) {
        SendMessageW(t->hwndGrid, KWSPM_NOTIFY, KWSPN_BUTTONUP, 0);
        return 1;
    }
    if (key == VK_F2) {
        // F2 is turned into a double-click notification, which OnNotify answers by starting the
        // cell edit.
        SendMessageW(t->hwndGrid, KWSPM_NOTIFY, KWSPN_DBLCLK, 0);
        return 1;
    }
    return 0;
}

// Width of "0" in the grid's font: the unit of the columns' width specs (in eighths).
int ZeroWidth(HWND grid)
{
    HDC dc = GetDC(grid);
    HFONT font = (HFONT)SendMessageW(grid, WM_GETFONT, 0, 0);
    if (!font) font = KwGetUIFont(100);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE zero = {0, 0};
    GetTextExtentPoint32W(dc, L"0", 1, &zero);
    if (old) SelectObject(dc, old);
    ReleaseDC(grid, dc);
    // Not below 1, because SetUpGrid divides by this width.
    return zero.cx > 0 ? zero.cx : 1;
}

// Pixels the columns take at their own widths, beside the room the grid has for them.
int ColumnsOverflow(HWND grid, const KwSpreadColumn *columns, UINT count, int zero)
{
    // A positive result is the number of pixels missing; 0 or less means the columns fit. A spec
    // counts eighths of a "0": 48 with a "0" 7 pixels wide is 42 pixels. Columns with a spec of 0
    // or less add nothing.
    int sum = 0;
    for (UINT c = 0; c < count; ++c)
        if (columns[c].sWidthSpec > 0) sum += MulDiv(columns[c].sWidthSpec, zero, 8);
    KwSpreadMetrics metrics = {};
    SendMessageW(grid, KWSPM_GETMETRICS, 0, (LPARAM)&metrics);
    RECT client;
    GetClientRect(grid, &client);
    return sum - (client.right - metrics.cxRowHeader);
}

// The horizontal bar only while the columns do not fit (the grid would show it disabled).
void CheckColumnsFit(StepRecorder *r)
{
    // Cleared before the early returns, or no further check could be posted.
    r->columnsCheckPosted = false;
    HWND grid = Grid(r);
    KwSpreadColumnSet set = {};
    if (!grid || !SendMessageW(grid, KWSPM_GETCOLUMNS, 0, (LPARAM)&set) || !set.pColumns) return;
    bool hide = ColumnsOverflow(grid, set.pColumns, set.uCount, ZeroWidth(grid)) <= 0;
    // This return also ends the cycle: the relayout below makes the grid ask for its header images
    // again, which posts another check, and that one finds nothing changed.
    if (hide == r->hscrollHidden) return;
    r->hscrollHidden = hide;
    SendMessageW(grid, KWSPM_SHOWSCROLLBARS, hide ? FALSE : TRUE, TRUE);
    // Metrics left as they are: the grid lays out its columns and scroll bars again.
    KwSpreadMetrics relayout = {0, -1, 0, 0, 0, 0, 0};
    SendMessageW(grid, KWSPM_SETMETRICS, 0, (LPARAM)&relayout);
}

// Measures the header texts for the column widths, then hands the grid its columns, metrics, style
// and callbacks. The column and header arrays lie in the recorder, which lives longer than the
// dialog. CheckColumnsFit comes last, as it asks the grid for the columns set here.
void SetUpGrid(StepRecorder *r)
{
    HWND grid = Grid(r);
    if (!grid) return;
    static const UINT headerIds[kColumns] = {0, IDS_COLUMN_MBT, IDS_COLUMN_CHANNEL, IDS_COLUMN_NOTE,
                                             IDS_COLUMN_ON_VELOCITY, IDS_COLUMN_OFF_VELOCITY, IDS_COLUMN_DURATION};
    HDC dc = GetDC(grid);
    HFONT font = KwGetUIFont(100);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    int average = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 1;
    int offset = 0;
    for (int c = 0; c < kColumns; ++c) {
        WCHAR measure[64];
        LPCWSTR header = headerIds[c] ? Text(headerIds[c]) : L"";
        if (c == 1) {
            // The time column is measured with a long sample instead of its header, so that
            // positions up to measure 1000 have room.
            _snwprintf(measure, 64, Text(IDS_MBT_WIDTH_FMT), 1000, 10, 999);
            measure[63] = 0;
        } else {
            wcsncpy(measure, c == 0 ? L"0000" : header, 63);   // the row numbers have no header text
            measure[63] = 0;
        }
        SIZE extent = {0, 0};
        GetTextExtentPoint32W(dc, measure, (int)wcslen(measure), &extent);
        // Eighths of the average character width, plus one character of space: 35 pixels at an
        // average of 7 give 40 + 8 = 48. The note and duration columns then get twice that.
        int width = extent.cx * 8 / average + 8;
        if (c == 3 || c == 6) width *= 2;
        KwSpreadColumn &col = r->columns[c];
        col.sWidthSpec = (short)width;
        col.sPixelWidth = 0;
        col.wFlags = c == 1 ? 32769 : c == 6 ? 16389 : 16385;
        col.wHeaderOffset = (WORD)offset;
        col.dwColumnId = (DWORD)c;
        col.pControl = nullptr;
        int n = (int)wcslen(header);
        // A header that no longer fits in the array is left empty instead of running over its end.
        if (offset + n + 1 > (int)(sizeof(r->headers) / sizeof(WCHAR))) n = 0;
        memcpy(r->headers + offset, header, n * sizeof(WCHAR));
        r->headers[offset + n] = 0;
        offset += n + 1;
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(grid, dc);
    // Duration, the column that takes the room left over, gives back up to half its width when
    // that makes every column fit.
    int zero = ZeroWidth(grid);
    int over = ColumnsOverflow(grid, r->columns, kColumns, zero);
    if (over > 0) {
        KwSpreadColumn &duration = r->columns[6];
        // Rounded up, so the pixels given back cover the shortage: 10 pixels with a "0" of 7 give
        // 86 / 7 = 12 eighths, or 10.5 pixels, where 11 would give back less than 10. If half the
        // column is not enough, the scroll bar stays.
        int give = (over * 8 + zero - 1) / zero;
        int most = duration.sWidthSpec / 2;
        duration.sWidthSpec = (short)(duration.sWidthSpec - (give < most ? give : most));
    }

    KwSpreadCallbacks table;
    // Callbacks that are not set below have to be null.
    memset(&table, 0, sizeof(table));
    table.lOwnerData = (LONG_PTR)r->dialog;
    table.dwOwner1[1] = 4;
    table.pfnGetRowCount = StepGrid_GetRowCount;
    table.pfnGetCellText = StepGrid_GetCellText;
    table.pfnCanEdit = StepGrid_CanEditCell;
    table.pfnSetCellText = StepGrid_SetCellText;
    table.pfnGetRowInfo = StepGrid_GetRowInfo;
    table.pfnCommand = StepGrid_OnCommand;
    table.pfnGetHeaderText = StepGrid_GetHeaderText;
    table.pfnFilterKey = StepGrid_FilterKey;
    KwSpreadColumnSet set = {(UINT)kColumns, (UINT)kColumns, 1, r->columns, r->headers};
    SendMessageW(grid, KWSPM_SETCOLUMNS, 0, (LPARAM)&set);
    // Column 0 numbers the rows: the grid's own row header would number them twice.
    KwSpreadMetrics metrics = {0, 0, -1, -1, 0, 0, 0};
    SendMessageW(grid, KWSPM_SETMETRICS, 0, (LPARAM)&metrics);
    SendMessageW(grid, KWSPM_SETEXSTYLE, KWSPX_ASKROWLINES, 0);
    SendMessageW(grid, KWSPM_SETCALLBACKS, 0, (LPARAM)&table);
    CheckColumnsFit(r);
}

// ---------------------------------------------------------------------------
// Lists

int AddItem(HWND list, LPCWSTR text, LPARAM data)
{
    int index = (int)SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)text);
    // The item data is what the dialog reads back for tracks and ports. A failed add gives a
    // negative index and sets nothing.
    if (index >= 0) SendMessageW(list, CB_SETITEMDATA, index, data);
    return index;
}

// Selects the first item with this data. When none matches the selection stays as it was, which
// FillInputs relies on.
void SelectData(HWND list, LPARAM data)
{
    int count = (int)SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        if (SendMessageW(list, CB_GETITEMDATA, i, 0) == data) {
            SendMessageW(list, CB_SETCURSEL, i, 0);
            return;
        }
    }
}

// Cannot be taken for a real track, as those are listed from index 1.
const LPARAM kNewTrackItem = -1;

// Index 0, the conductor track, is left out because steps do not go there. A track without a name
// gets one from its number, so index 1 is shown as 2. The prepared new track is listed, and
// chosen, just when Prepare found no track to use.
void FillTracks(StepRecorder *r)
{
    HWND list = GetDlgItem(r->dialog, IDC_STEP_TRACK);
    WCHAR name[260];
    for (int i = 1; r->plugIn->GetTrackName(i, name, 260) == S_OK; ++i) {
        name[259] = 0;
        if (!name[0]) FormatText(name, 260, IDS_TRACK_NAME_FMT, i + 1);
        AddItem(list, name, i);
    }
    if (r->havePreparedTrack) {
        int index = AddItem(list, r->preparedTrack.name ? r->preparedTrack.name : L"", kNewTrackItem);
        SendMessageW(list, CB_SETCURSEL, index, 0);
    } else {
        SelectData(list, r->trackIndex);
    }
}

void FillInputs(StepRecorder *r)
{
    HWND list = GetDlgItem(r->dialog, IDC_STEP_INPUT);
    // "(None)" is no port (-1), as in the preferences: 0 may be a real port's id.
    AddItem(list, Text(IDS_NO_INPUT_PORT), (LPARAM)-1);
    // Chosen first as the fallback: SelectData below changes it when the plug-in's current port is
    // in the list.
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    MidiPortEntry port;
    int ports = 0;
    for (int i = 0; r->plugIn->GetInputPort(i, &port) == S_OK; ++i, ++ports) {
        WCHAR text[64];
        if (port.name && port.name[0]) {
            AddItem(list, port.name, (LPARAM)port.id);
            continue;
        }
        FormatText(text, 64, IDS_PORT_FMT, i + 1);
        AddItem(list, text, (LPARAM)port.id);
    }
    SelectData(list, (LPARAM)r->plugIn->GetPortId(FALSE));
    EnableWindow(list, ports > 0);
}

// The entries are added in table order, so the position in the list is the entry number that
// ChosenEntry returns. A stored value outside the table selects nothing.
void FillStepList(StepRecorder *r, int id, DWORD selected)
{
    HWND list = GetDlgItem(r->dialog, id);
    for (int i = 0; i < kStepEntries; ++i) AddItem(list, Text(kStepNames[i]), i);
    SendMessageW(list, CB_SETCURSEL, selected < (DWORD)kStepEntries ? selected : (WPARAM)-1, 0);
}

void AttachSpinner(HWND dialog, int spinner, int edit)
{
    HWND s = GetDlgItem(dialog, spinner);
    if (!s) return;
    SendMessageW(s, kSpinnerSetBuddy, (WPARAM)GetDlgItem(dialog, edit), 32);
    SendMessageW(s, KWCTL_SETMIN, 0, 0);
    SendMessageW(s, KWCTL_SETMAX, 0, 0x7FFFFFFF);
}

// A track chosen in the list becomes the target.
void ChooseTrack(StepRecorder *r)
{
    HWND list = GetDlgItem(r->dialog, IDC_STEP_TRACK);
    int index = (int)SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    LPARAM data = SendMessageW(list, CB_GETITEMDATA, index, 0);
    if (data == kNewTrackItem) {
        // The struct copy shares the name pointer with preparedTrack, which owns it. It is cleared
        // here so that there is one owner to free it.
        r->track = r->preparedTrack;
        r->track.name = nullptr;
        r->newTrack = true;
        r->newBlock = true;
    } else {
        MidiEventLocator locator;
        MidiTrackRecord record;
        MidiTrackRecord_Init(&record);
        if (r->plugIn->GetTrackLocator((int)data, &locator) != S_OK ||
            r->plugIn->ReadTrackRecord(&locator, &record, FALSE) != S_OK)
            return;
        // The recorder changes after both reads have succeeded; until then the former target stays
        // complete.
        r->track = record;
        r->track.name = nullptr;
        r->trackIndex = (int)data;
        r->trackLocator = locator;
        r->newTrack = false;
        MidiEventLocator block;
        r->newBlock = r->plugIn->GetBlockLocator(r->trackIndex, 0, &block) != S_OK;
        // A track without a first block gets a prepared one, which the next commit inserts.
        if (r->newBlock) PrepareNewBlock(r);
        // A block made earlier may belong to another track. If it is in this one, GetBlockLocator
        // has just found it and no new block is needed.
        r->madeBlock = false;
    }
    if (HasFixedChannel(r)) r->note.channel = (DWORD)r->track.fixedChannel;
    ShowChannel(r);
}

void ChooseInput(StepRecorder *r)
{
    HWND list = GetDlgItem(r->dialog, IDC_STEP_INPUT);
    int index = (int)SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index >= 0) r->plugIn->SetPortId(FALSE, (LONG)SendMessageW(list, CB_GETITEMDATA, index, 0));
}

// No selection counts as entry 0.
DWORD ChosenEntry(StepRecorder *r, int id)
{
    int index = (int)SendMessageW(GetDlgItem(r->dialog, id), CB_GETCURSEL, 0, 0);
    return index < 0 ? 0 : (DWORD)index;
}

// ---------------------------------------------------------------------------
// Messages

BOOL OnInitDialog(HWND dialog, StepRecorder *r)
{
    // Both ways to the recorder have to be in place before the lists and the grid are filled: the
    // helpers use r->dialog, and the grid's callbacks go through DWLP_USER.
    r->dialog = dialog;
    SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)r);
    KwWndCenter(dialog, nullptr, nullptr, 0x8000);   // on the owner
    if (r->steps) KwList_Destroy(r->steps);
    r->steps = nullptr;
    // If this fails, steps stays null; StepCount is then 0, and InsertCurrentNote and OnMidiNote
    // do nothing.
    KwList_CreateExZ(&r->steps, sizeof(MidiEventRecord), 8, 8, 0x40000004, nullptr, nullptr, nullptr);
    FillTracks(r);
    FillInputs(r);
    const EditListSettings &s = r->page->m_settings;
    FillStepList(r, IDC_STEP_SIZE, s.stepSize);
    FillStepList(r, IDC_STEP_DURATION_LIST, s.stepDuration);
    AttachSpinner(dialog, IDC_STEP_START_SPIN, IDC_STEP_START);
    AttachSpinner(dialog, IDC_STEP_DURATION_SPIN, IDC_STEP_DURATION);
    ShowNote(r);
    SetUpGrid(r);
    EnableListButtons(r, FALSE);
    CheckDlgButton(dialog, IDC_STEP_AUTOADVANCE, s.stepAutoAdvance ? BST_CHECKED : BST_UNCHECKED);
    // The page gets the window last, when the list, the fields and the grid are ready to take
    // notes.
    r->page->m_stepRecordWindow = dialog;
    return TRUE;
}

void OnDestroy(StepRecorder *r)
{
    if (!r) return;
    // Cleared only if it still names this dialog. The list pointers below are set to null because
    // EditList_ShowStepRecord looks at them again before it deletes the recorder.
    if (r->page->m_stepRecordWindow == r->dialog) r->page->m_stepRecordWindow = nullptr;
    if (r->steps) KwList_Destroy(r->steps);
    r->steps = nullptr;
    if (r->held) KwList_Destroy(r->held);
    r->held = nullptr;
}

// Takes port, channel and data bytes from the played note, but keeps the start and length of the
// current one: the steps follow the dialog's grid, not the time of playing. A fixed track channel
// replaces the played one, and a channel above 15 becomes 15.
INT_PTR OnMidiNote(StepRecorder *r, const MidiEventRecord *in)
{
    if (!r || !in || in->kind != MIDI_KIND_NOTE || !r->steps) return FALSE;
    MidiEventRecord &n = r->note;
    n.kind = MIDI_KIND_NOTE;
    n.flags = 0;
    n.port = in->port;
    n.channel = HasFixedChannel(r) ? (DWORD)r->track.fixedChannel : (in->channel > 15 ? 15 : in->channel);
    memcpy(n.data, in->data, sizeof(n.data));
    ShowNote(r);
    InsertCurrentNote(r);
    return TRUE;
}

INT_PTR OnOk(StepRecorder *r)
{
    if (!CommitOrReport(r, false)) return TRUE;   // the steps stay for another try
    EndDialog(r->dialog, 1);
    return TRUE;
}

// Writes the steps and empties the list but leaves the dialog open, so recording can go on in the
// same target.
INT_PTR OnAdd(StepRecorder *r)
{
    CommitOrReport(r, true);
    return TRUE;
}

INT_PTR OnListChoice(StepRecorder *r, int id)
{
    EditListSettings &s = r->page->m_settings;
    switch (id) {
    case IDC_STEP_SIZE: s.stepSize = ChosenEntry(r, id); break;
    case IDC_STEP_DURATION_LIST:
        s.stepDuration = ChosenEntry(r, id);
        // The new duration applies to the waiting note at once. The step size needs no such
        // update, since it is read when the note moves on.
        r->note.length = (DWORD)EntryLength(r, s.stepDuration);
        ShowDuration(r);
        break;
    case IDC_STEP_INPUT: ChooseInput(r); break;
    case IDC_STEP_TRACK:
        // The target stays put while a commit writes to it.
        if (r->committing) SelectData(GetDlgItem(r->dialog, id), r->newTrack ? kNewTrackItem : r->trackIndex);
        else ChooseTrack(r);
        break;
    default: return FALSE;
    }
    return TRUE;
}

INT_PTR OnCommand(StepRecorder *r, UINT id, UINT code)
{
    if (!r) return FALSE;
    switch (id) {
    case IDOK: return OnOk(r);
    // Drops the steps still listed. Steps already written with the add button stay in the track.
    case IDCANCEL: EndDialog(r->dialog, 2); return TRUE;
    case IDC_STEP_INSERT: ReadAllFields(r); InsertCurrentNote(r); return TRUE;
    case IDC_STEP_ADD: return OnAdd(r);
    case IDC_STEP_CLEARALL: ClearAll(r); return TRUE;
    case IDC_STEP_DELETE: DeleteSelection(r); return TRUE;
    case IDC_STEP_AUTOADVANCE:
        r->page->m_settings.stepAutoAdvance = IsDlgButtonChecked(r->dialog, id) == BST_CHECKED ? 1 : 0;
        return TRUE;
    case IDC_STEP_SIZE:
    case IDC_STEP_DURATION_LIST:
    case IDC_STEP_INPUT:
    case IDC_STEP_TRACK: return code == CBN_SELCHANGE ? OnListChoice(r, (int)id) : FALSE;
    case IDC_STEP_START:
    case IDC_STEP_CHANNEL:
    case IDC_STEP_NOTE:
    case IDC_STEP_ON_VELOCITY:
    case IDC_STEP_OFF_VELOCITY:
    case IDC_STEP_DURATION:
        // Text is parsed when the focus leaves the field, not at each key, so half-typed values
        // are not replaced.
        if (code != EN_KILLFOCUS) return FALSE;
        ReadField(r, (int)id);
        return TRUE;
    default: return FALSE;
    }
}

// The spinners step the start time by the step size and the duration by the duration's
// length; neither goes below 0.
INT_PTR OnSpin(StepRecorder *r, UINT code, HWND spinner)
{
    if (!r || (code != SB_LINEUP && code != SB_LINEDOWN)) return FALSE;
    const EditListSettings &s = r->page->m_settings;
    // Typed text is read first, so the spinner counts on from what the field shows.
    ReadAllFields(r);
    if (spinner == GetDlgItem(r->dialog, IDC_STEP_START_SPIN)) {
        LONGLONG step = EntryLength(r, s.stepSize);
        LONGLONG t = r->note.time + (code == SB_LINEUP ? step : -step);
        r->note.time = t < 0 ? 0 : t;
        ShowStart(r);
        return TRUE;
    }
    if (spinner == GetDlgItem(r->dialog, IDC_STEP_DURATION_SPIN)) {
        LONGLONG step = EntryLength(r, s.stepDuration);
        // Computed in 64 bits so that going below 0 can be seen: 240 less a step of 480 is -240
        // and becomes 0. The upper limit is the one ReadField uses.
        LONGLONG d = (LONGLONG)r->note.length + (code == SB_LINEUP ? step : -step);
        if (d < 0) d = 0;
        if (d > 0x7FFFFFFF) d = 0x7FFFFFFF;
        r->note.length = (DWORD)d;
        ShowDuration(r);
        return TRUE;
    }
    return FALSE;
}

// Port ids 0 and -1 both count as no port here.
bool HasOutputPort(CMidiPlugInBase *p)
{
    LONG id = p->GetPortId(TRUE);
    return p->m_output && id != -1 && id != 0;
}

void OnSelectionChanged(StepRecorder *r, UINT row)
{
    // Deleting and repeating need a selection as well as a step, because an empty grid may still
    // report a selected range.
    BOOL rows = SendMessageW(Grid(r), KWSPM_GETRANGECOUNT, 0, 0) > 0 && StepCount(r) > 0;
    EnableWindow(GetDlgItem(r->dialog, IDC_STEP_DELETE), rows);
    EnableWindow(GetDlgItem(r->dialog, IDC_STEP_REPEAT), rows);
    // "(None)" is no port: nothing is monitored without a real one. A click reports the cell
    // and the selection: the step plays once.
    MidiEventRecord *step = StepAt(r, (int)row);
    if (!step || (int)row == r->monitoredRow) return;
    r->monitoredRow = (int)row;
    if (r->plugIn->GetMonitorFlag() && HasOutputPort(r->plugIn)) r->plugIn->SendEvent(step, 1);
}

void ShowContextMenu(StepRecorder *r, const KwSpreadNotify *n)
{
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    WCHAR text[kTextChars];
    wcsncpy(text, Text(IDS_DELETE_SELECTION), kTextChars - 1);
    text[kTextChars - 1] = 0;
    for (WCHAR *p = text; *p; ++p)
        if (*p == L'\t') *p = L'\b';   // the accelerator at the right edge
    AppendMenuW(menu, MF_STRING, IDM_STEP_DELETE, text);
    POINT pt = {n->x, n->y};
    // A position of -1, -1 means the menu was not asked for at a point in the grid, so it opens at
    // the mouse pointer. Other positions are relative to the grid and are converted.
    if (n->x == -1 && n->y == -1) GetCursorPos(&pt);
    else ClientToScreen(n->hdr.hwndFrom, &pt);
    // TPM_RETURNCMD makes the choice the return value, with no WM_COMMAND sent; 0 means the menu
    // was closed without a choice.
    UINT command = (UINT)TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, pt.x, pt.y, 0,
                                        r->dialog, nullptr);
    DestroyMenu(menu);
    if (command == IDM_STEP_DELETE) DeleteSelection(r);
}

// A line below the row when the next step starts in a later measure.
LRESULT MeasureLineBelow(StepRecorder *r, UINT row)
{
    MidiEventRecord *a = StepAt(r, (int)row), *b = StepAt(r, (int)row + 1);
    IMidiTimeConverter *converter = r->plugIn->m_timeConverter;
    // The last row has no step after it and so gets no line. In 4/4 with 480 ticks to the quarter,
    // steps at 1440 and 1920 lie in measures 1 and 2, and the line appears.
    if (!a || !b || !converter) return 0;
    LONG ma = 0, mb = 0, beat, tick;
    if (FAILED(converter->ToMeasures(a->time, MIDI_UNIT_TICKS, r->plugIn->m_timeBase, &ma, &beat, &tick)) ||
        FAILED(converter->ToMeasures(b->time, MIDI_UNIT_TICKS, r->plugIn->m_timeBase, &mb, &beat, &tick)))
        return 0;
    return mb > ma ? 1 : 0;
}

// A dialog procedure cannot return the result of WM_NOTIFY directly: it goes into DWLP_MSGRESULT,
// and TRUE says that it is there.
INT_PTR Answer(HWND dialog, LRESULT result)
{
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

INT_PTR OnNotify(StepRecorder *r, const NMHDR *hdr)
{
    if (!r || !hdr || hdr->idFrom != IDC_STEP_GRID) return FALSE;
    const KwSpreadNotify *n = reinterpret_cast<const KwSpreadNotify *>(hdr);
    switch (hdr->code) {
    case KWSPN_CURCELLCHANGED:
    case KWSPN_SELCHANGED: OnSelectionChanged(r, n->uRow); return Answer(r->dialog, 0);
    case KWSPN_RCLICK:
    case KWSPN_CONTEXTMENU: ShowContextMenu(r, n); return Answer(r->dialog, 0);
    case KWSPN_DBLCLK:
        if (StepCount(r) > 0) SendMessageW(hdr->hwndFrom, KWSPM_BEGINEDIT, 0, 0);
        return Answer(r->dialog, 0);
    case KWSPN_DRAWROWLINE: return Answer(r->dialog, MeasureLineBelow(r, n->uRow));
    default: return FALSE;
    }
}

INT_PTR OnHelp(HWND dialog, const HELPINFO *info)
{
    if (!info) return FALSE;
    KwHelp_ContextPopupHelp(0, (HWND)info->hItemHandle, 0, info->iCtrlId, kHelpIds, nullptr);
    (void)dialog;
    return TRUE;
}

// The record of a block made for a track without one: "Block 1", in ticks.
bool PrepareNewBlock(StepRecorder *r)
{
    WCHAR name[64];
    // ChooseTrack can come here several times, so the name of the former block is freed before the
    // record is set up again. Prepare has initialised the record before the first call.
    MidiBlockRecord_FreeName(&r->block);
    MidiBlockRecord_Init(&r->block);
    r->block.kind = 2;
    r->block.unit = MIDI_UNIT_TICKS;
    FormatText(name, 64, IDS_BLOCK_NAME_FMT, 1);
    r->block.name = TaskName(name);
    r->newBlock = true;
    return r->block.name != nullptr;
}

// Runs after a failed Prepare too, when these records may still be all zeros. r->track is left out
// because it does not own its name.
void FreePrepared(StepRecorder *r)
{
    MidiTrackRecord_FreeName(&r->preparedTrack);
    MidiBlockRecord_FreeName(&r->block);
}

// Targets and the current note before the dialog opens; false when the block of an existing
// track cannot be read.
bool Prepare(StepRecorder *r)
{
    CEditListPlugIn *p = r->plugIn;
    MidiTrackRecord_Init(&r->track);
    MidiBlockRecord_Init(&r->block);
    MidiEventLocator blockLocator = {};
    bool haveTrack = r->page->GetCurrentTrackLocator(&r->trackLocator) == S_OK;
    bool haveBlock = r->page->GetCurrentBlockLocator(&blockLocator) == S_OK;
    r->trackIndex = haveTrack ? p->FindLocator(MIDI_LEVEL_TRACK, &r->trackLocator) : -1;
    if (r->trackIndex <= 0) {
        // The conductor track, or none: track 1 takes the steps.
        r->trackIndex = 1;
        // Track and block are looked up again, since the locators read above belong to the track
        // just turned down.
        haveTrack = p->GetTrackLocator(1, &r->trackLocator) == S_OK;
        haveBlock = haveTrack && p->GetBlockLocator(1, 0, &blockLocator) == S_OK;
    }
    // Without a track 1 a new track is prepared but not inserted; that waits for the first commit.
    // With just the conductor track present, tracks is 1, so the new one gets order 1 and the
    // number 2 in its name.
    if (haveTrack && p->ReadTrackRecord(&r->trackLocator, &r->track, FALSE) == S_OK) {
        r->track.name = nullptr;
    } else {
        WCHAR name[64];
        int tracks = p->GetTrackCount();
        MidiTrackRecord &t = r->preparedTrack;
        MidiTrackRecord_Init(&t);
        t.host00 = 2;
        t.fixedChannel = 0;
        t.order = (DWORD)(tracks > 0 ? tracks : 0);
        FormatText(name, 64, IDS_TRACK_NAME_FMT, (tracks > 0 ? tracks : 0) + 1);
        t.name = TaskName(name);
        if (!t.name) return false;
        r->track = t;
        r->track.name = nullptr;
        r->trackIndex = tracks;
        r->newTrack = true;
        r->havePreparedTrack = true;
    }
    r->blockIndex = haveBlock ? p->FindLocator(MIDI_LEVEL_BLOCK, &blockLocator) : -1;
    if (r->newTrack || r->blockIndex < 0) {
        if (!PrepareNewBlock(r)) return false;
    } else if (p->ReadBlockRecord(&blockLocator, &r->block, FALSE) != S_OK) {
        return false;
    }
    BuildStepTable(r);
    MidiEventRecord &n = r->note;
    MidiEventRecord_Init(&n);
    n.kind = MIDI_KIND_NOTE;
    // 15 is shown as channel 16.
    n.channel = HasFixedChannel(r) ? (DWORD)r->track.fixedChannel : 15;
    LONGLONG start = 0;
    if (r->page->GetFirstSelectedTime(&start) != S_OK) start = 0;
    n.time = start;
    n.unit = MIDI_UNIT_TICKS;
    // Entry 2 is the one with divisor 4 and no triplet, a quarter of the whole. The data bytes
    // that follow are the key, the on velocity and the off velocity.
    n.length = (DWORD)r->stepLength[2];
    n.data[0] = 60;
    n.data[1] = 64;
    n.data[2] = 0;
    return true;
}

}  // namespace

// Makes the sort order available outside this file's unnamed namespace.
int WINAPI StepRecord_CompareSteps(LPARAM criteria, const void *a, const void *b)
{
    return CompareStepRecords(criteria, a, b);
}

INT_PTR CALLBACK StepRecordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // During WM_INITDIALOG the pointer is not stored yet and comes in lParam instead.
    StepRecorder *r = message == WM_INITDIALOG ? nullptr : RecorderOf(dialog);
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog, reinterpret_cast<StepRecorder *>(lParam));
    case WM_COMMAND: return OnCommand(r, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: return OnNotify(r, reinterpret_cast<const NMHDR *>(lParam));
    case WM_VSCROLL: return OnSpin(r, LOWORD(wParam), (HWND)lParam);
    case WM_HELP: return OnHelp(dialog, reinterpret_cast<const HELPINFO *>(lParam));
    case kMidiNoteMessage: return OnMidiNote(r, reinterpret_cast<const MidiEventRecord *>(lParam));
    case kCheckColumnsMessage:
        if (r) CheckColumnsFit(r);
        return TRUE;
    case WM_DESTROY: OnDestroy(r); return FALSE;
    default: return FALSE;
    }
}

// Returns 1 once the dialog has been run, whichever button closed it, and 0 when there was no
// plug-in, no memory or no usable target. The recorder lives exactly as long as this call.
int EditList_ShowStepRecord(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return 0;
    StepRecorder *r = new (std::nothrow) StepRecorder;
    if (!r) return 0;
    memset(r, 0, sizeof(*r));
    r->page = page;
    r->plugIn = plugIn;
    r->monitoredRow = -1;
    int result = 0;
    if (Prepare(r)) {
        HWND owner = window ? GetAncestor(window, GA_ROOT) : nullptr;
        KwDialogBoxParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_STEPRECORD), owner, StepRecordDlgProc, (LPARAM)r);
        result = 1;
    }
    FreePrepared(r);
    // Normally null by now, as OnDestroy has freed both lists; this covers a dialog that did not
    // get that far.
    if (r->steps) KwList_Destroy(r->steps);
    if (r->held) KwList_Destroy(r->held);
    delete r;
    return result;
}

// Notes come on the host's thread: the dialog takes them on its own, where the steps live.
void StepRecord_OnMidiNote(HWND window, CEditListPage *, const MidiEventRecord *record)
{
    if (!window || !record || record->kind != MIDI_KIND_NOTE) return;
    // Sending waits until the dialog has handled the note, so the caller's record stays valid
    // while it is read. A posted message could arrive after the record is gone.
    SendMessageW(window, kMidiNoteMessage, 0, (LPARAM)record);
}

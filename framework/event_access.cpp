// Reading events by row and by locator, the time searches, field texts, and the single
// edits, each in its own undo group.
#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "framework/event_access_internal.h"

#include <string.h>
#include <wchar.h>

namespace {

// -1 (no channel) always passes the mask.
bool ChannelShown(DWORD channel, DWORD mask)
{
    // The cast turns the stored 0xFFFFFFFF into -1, the "no channel" value tested next. The range
    // test must come before the shift, because shifting a 32-bit value by 32 or more is undefined.
    // Channel 9, for example, needs bit 0x200 in the mask.
    LONG ch = (LONG)channel;
    if (ch == -1) return true;
    return ch >= 0 && ch < 32 && (mask & (1u << ch)) != 0;
}

// The first byte of a meta event's buffer is its type and the data follows it. A record without a
// buffer gives 0xFF, which matches none of the types GetFieldEditText tests, so such an event ends
// up with no editable field.
BYTE MetaType(const MidiEventRecord &r)
{
    return (r.length && r.buffer) ? r.buffer[0] : 0xFF;
}

}  // namespace

// Gives the event's start in ticks so that the searches can compare events stored in different
// units. It cannot report a failure: without a converter, or when the conversion fails, the raw
// time comes back in the record's own unit.
LONGLONG CMidiPlugInBase::EventTicks(const MidiEventRecord *record)
{
    if (record->unit == MIDI_UNIT_TICKS || !m_timeConverter) return record->time;
    LONGLONG ticks = record->time;
    if (FAILED(m_timeConverter->ConvertTime(record->time, record->unit, m_timeBase, &ticks, MIDI_UNIT_TICKS, m_timeBase)))
        return record->time;
    return ticks;
}

// ---------------------------------------------------------------------------
// Reading

HRESULT CMidiPlugInBase::GetRowLocator(int row, MidiEventLocator *locator)
{
    if (!locator) return E_POINTER;
    HRESULT hr = BuildRows(m_currentTrack, m_currentBlock);
    if (FAILED(hr)) return hr;
    // A row outside the list is S_FALSE and not an error, and the locator is then left unwritten.
    // Callers must therefore test for S_OK exactly, since SUCCEEDED would let them use an unset
    // locator.
    if (!m_rowList || row < 0 || row >= m_rowList->count) return S_FALSE;
    *locator = *KwLocatorAt(m_rowList, row);
    return S_OK;
}

HRESULT CMidiPlugInBase::ReadEvent(const MidiEventLocator *locator, MidiEventRecord *record)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    // The store reads into a local record, so the caller's record keeps its content when the read
    // fails.
    MidiEventRecord r;
    MidiEventRecord_Init(&r);
    HRESULT hr = BeginRead();
    if (FAILED(hr)) return hr;
    hr = m_eventStore->Read(locator, MIDI_LEVEL_EVENT, &r, MIDI_READ_EVENT);
    EndRead();
    // The record is overwritten and not cleared first, so a buffer it held before must already
    // have been released. From here the caller owns the new buffer and frees it with
    // MidiEventRecord_Clear.
    if (SUCCEEDED(hr)) *record = r;
    return hr;
}

HRESULT CMidiPlugInBase::GetEventAtRow(int row, MidiEventRecord *record)
{
    MidiEventLocator loc;
    HRESULT hr = GetRowLocator(row, &loc);
    if (hr != S_OK) return hr;
    return ReadEvent(&loc, record);
}

// Moves the locator to the nearest event, in the given direction, whose kind and channel both
// pass. It walks the store's own order and not the row list, so it needs no built rows. The
// caller's locator changes only when the result is S_OK.
HRESULT CMidiPlugInBase::StepEvent(MidiEventLocator *locator, DWORD kinds, DWORD channelMask, bool forward)
{
    if (!locator) return E_POINTER;
    if (!locator->event) return S_FALSE;
    if (!m_eventStore) return S_FALSE;
    HRESULT hr = BeginRead();
    if (FAILED(hr)) return hr;
    // The walk starts from the event named in the locator.
    MidiEventLocator loc = *locator;
    MidiEventRecord rec;
    MidiEventRecord_Init(&rec);
    BOOL more = FALSE;
    HRESULT result = S_FALSE;
    for (;;) {
        hr = forward ? m_eventStore->Next(&loc, MIDI_LEVEL_EVENT, &rec, &more, kinds)
                     : m_eventStore->Previous(&loc, MIDI_LEVEL_EVENT, &rec, &more, kinds);
        // Errors leave through the loop and not by a return, so that the record is cleared and the
        // read bracket closed on the way out.
        if (FAILED(hr)) { result = hr; break; }
        if (!loc.event) break;
        // The answer is worked out before the clear below, which zeroes the kind and the channel.
        bool shown = (rec.kind & kinds) && ChannelShown(rec.channel, channelMask);
        MidiEventRecord_Clear(&rec);
        if (shown) {
            *locator = loc;
            result = S_OK;
            break;
        }
        // Tested after the match, so that the last event of the walk can still be the answer.
        if (!more) break;
    }
    MidiEventRecord_Clear(&rec);
    EndRead();
    return result;
}

HRESULT CMidiPlugInBase::GetNextEvent(MidiEventLocator *locator, DWORD kinds, DWORD channelMask)
{
    return StepEvent(locator, kinds, channelMask, true);
}

HRESULT CMidiPlugInBase::GetPreviousEvent(MidiEventLocator *locator, DWORD kinds, DWORD channelMask)
{
    return StepEvent(locator, kinds, channelMask, false);
}

// Finds the first row whose event holds the time. With bit 1 of flags set, a row that starts later
// is accepted too, which makes this "at or after". The result is a locator, because the final step
// back through the store may move to an event other than the row found.
HRESULT CMidiPlugInBase::FindRowAtTime(MidiEventLocator *locator, LONGLONG time, DWORD kinds, DWORD channelMask,
                                       DWORD flags)
{
    if (!locator) return E_POINTER;
    *locator = {0, 0, 0};
    // Only kinds that the rows can hold can be found in them.
    if (!(kinds & m_shownKinds)) return S_FALSE;
    HRESULT hr = BuildRows(m_currentTrack, m_currentBlock);
    if (FAILED(hr)) return hr;
    if (!m_rowList || !m_eventStore) return S_FALSE;
    hr = BeginRead();
    if (FAILED(hr)) return hr;
    // The first matching row, or -1 while there is none. It also decides the result after the read
    // bracket has closed.
    int found = -1;
    MidiEventLocator answer = {0, 0, 0};
    // The rows are in time order: no row that starts before the time less the longest note can
    // hold the time, so the scan begins at the first row that might (a binary search), and
    // stops once the rows start after it. Without a known longest note the scan covers every
    // row and learns it. Inside an undo group of ours the host may hold back the notifications
    // of what changed in it until the group ends (a note made longer, say): the known longest
    // note is then no bound, and every row is scanned.
    int first = 0;
    // A negative m_rowLongestNote means that the longest note is not known.
    bool bounded = m_rowLongestNote >= 0 && m_undoNesting <= 0;
    if (bounded) {
        int lo = 0, hi = m_rowList->count;
        while (lo < hi && bounded) {
            int mid = lo + (hi - lo) / 2;
            MidiEventRecord rec;
            MidiEventRecord_Init(&rec);
            // One unreadable row leaves the search without a direction to go, so the bound is
            // given up and the scan starts at row 0.
            if (FAILED(m_eventStore->Read(KwLocatorAt(m_rowList, mid), MIDI_LEVEL_EVENT, &rec, MIDI_READ_EVENT))) {
                bounded = false;
                break;
            }
            // With time 1000 and a longest note of 240, rows that start before 760 end before 1000
            // and are passed over. The search ends with lo at the first row starting at 760 or
            // later.
            if (EventTicks(&rec) < time - m_rowLongestNote) lo = mid + 1;
            else hi = mid;
            MidiEventRecord_Clear(&rec);
        }
        first = bounded ? lo : 0;
    }
    LONGLONG longest = 0;
    // Note lengths are taken as they stand in the records, without conversion, so the longest one
    // can serve as a bound only if the rows share one time unit. oneUnit tracks that.
    bool learn = !bounded, oneUnit = true;
    DWORD unit = 0;
    // Runs at most twice: the second pass has bounded false, and stale can be set only while it is
    // true.
    for (;;) {
        bool stale = false;
        // A learning pass goes on to the last row even after a match, because a longer note may
        // still follow. Otherwise the scan ends at the first match.
        for (int i = first; i < m_rowList->count && (found < 0 || learn); ++i) {
            MidiEventLocator loc = *KwLocatorAt(m_rowList, i);
            MidiEventRecord rec;
            MidiEventRecord_Init(&rec);
            if (FAILED(m_eventStore->Read(&loc, MIDI_LEVEL_EVENT, &rec, MIDI_READ_EVENT))) {
                // The row that could not be read might be the longest note, so clearing oneUnit
                // keeps this pass from storing a bound.
                oneUnit = false;
                continue;
            }
            // A note longer than the bound shows that a change has not been notified yet: the
            // bound holds no more, and the rows before the first one read may hold the time too.
            if (bounded && rec.kind == MIDI_KIND_NOTE && (LONGLONG)rec.length > m_rowLongestNote) {
                MidiEventRecord_Clear(&rec);
                stale = true;
                break;
            }
            LONGLONG start = EventTicks(&rec);
            if (learn) {
                if (rec.kind == MIDI_KIND_NOTE && (LONGLONG)rec.length > longest) longest = (LONGLONG)rec.length;
                if (i == first) unit = rec.unit;
                else if (rec.unit != unit) oneUnit = false;
            }
            // Testing found first keeps the earliest match while a learning pass reads the
            // remaining rows.
            if (found < 0 && (rec.kind & kinds) && ChannelShown(rec.channel, channelMask)) {
                LONGLONG end = rec.kind == MIDI_KIND_NOTE ? start + (LONGLONG)rec.length : start;
                // Both ends count: a note at 480 with length 240 holds 480 as well as 720. An
                // event of another kind has start equal to end and holds only its own time.
                if ((start <= time && time <= end) || ((flags & 1) && start > time)) {
                    found = i;
                    answer = loc;
                }
            }
            MidiEventRecord_Clear(&rec);
            // Later rows start later still, so none of them can hold the time. With bit 1 of flags
            // the scan must go on, because the first later row may be of a kind or channel that
            // was not asked for.
            if (bounded && !(flags & 1) && start > time) break;
        }
        if (!stale) break;
        // Scan every row again and learn the longest note anew.
        bounded = false;
        learn = true;
        first = 0;
        found = -1;
        answer = {0, 0, 0};
        longest = 0;
        oneUnit = true;
        unit = 0;
    }
    // Stored only after a full pass in one unit. Rows without notes give 0, which is a valid
    // bound: later searches then begin at the first row that starts at the time or after it.
    if (learn && oneUnit) m_rowLongestNote = longest;
    if (found >= 0) {
        m_lastFindTime = time;
        m_lastFindRow = found;
        // Events of the block that the host keeps before the answer but that start no
        // earlier than the time come first.
        MidiEventLocator loc = answer;
        MidiEventRecord rec;
        MidiEventRecord_Init(&rec);
        BOOL more = FALSE;
        for (;;) {
            // A failed step or the end of the walk keeps the answer found so far.
            if (FAILED(m_eventStore->Previous(&loc, MIDI_LEVEL_EVENT, &rec, &more, kinds)) || !loc.event) break;
            bool earlier = EventTicks(&rec) >= time;
            bool shown = ChannelShown(rec.channel, channelMask);
            MidiEventRecord_Clear(&rec);
            // An event that starts before the time ends the walk. An answer that is itself a note
            // begun earlier therefore normally stays, while among several events at 960 the walk
            // can move back to the one the host keeps first.
            if (!earlier) break;
            if (shown) answer = loc;
            if (!more) break;
        }
        MidiEventRecord_Clear(&rec);
    }
    EndRead();
    if (found < 0) return S_FALSE;
    *locator = answer;
    return S_OK;
}

// Meant to be called repeatedly: row gives the first row to look at and, after a hit, comes back
// as the row following it. Repeating the call with the same variable visits the matches one by one
// until S_FALSE. A negative row starts at the top.
HRESULT CMidiPlugInBase::FindNextEventInRange(int *row, MidiEventLocator *locator, MidiEventRecord *record,
                                              LONGLONG start, LONGLONG length, DWORD kinds, BOOL startOnly)
{
    if (!row || !locator || !record) return E_POINTER;
    if (!(kinds & m_shownKinds)) return S_FALSE;
    HRESULT hr = BuildRows(m_currentTrack, m_currentBlock);
    if (FAILED(hr)) return hr;
    if (!m_rowList || !m_eventStore) return S_FALSE;
    hr = BeginRead();
    if (FAILED(hr)) return hr;
    HRESULT result = S_FALSE;
    for (int i = *row < 0 ? 0 : *row; i < m_rowList->count; ++i) {
        MidiEventLocator loc = *KwLocatorAt(m_rowList, i);
        MidiEventRecord rec;
        MidiEventRecord_Init(&rec);
        // An unreadable row is skipped, so one bad event does not end the enumeration.
        if (FAILED(m_eventStore->Read(&loc, MIDI_LEVEL_EVENT, &rec, MIDI_READ_EVENT))) continue;
        bool hit = false;
        if (rec.kind & kinds) {
            LONGLONG s = EventTicks(&rec);
            LONGLONG e = (rec.kind == MIDI_KIND_NOTE && !startOnly) ? s + (LONGLONG)rec.length : s;
            // A start of -1 takes events at whatever time. Otherwise both ends belong to the
            // range: start 480 with length 480 still takes an event at 960, and a note begun at
            // 400 with length 100 counts because it ends at 500, unless startOnly is set.
            hit = start == -1 || (e >= start && s <= start + length);
        }
        if (hit) {
            *row = i + 1;
            *locator = loc;
            *record = rec;   // the caller owns the buffer
            result = S_OK;
            break;
        }
        MidiEventRecord_Clear(&rec);
    }
    EndRead();
    return result;
}

// Tells whether an event that starts exactly at the time is selected. A selected note that merely
// sounds through the time does not count.
BOOL CMidiPlugInBase::IsEventSelectedAt(LONGLONG time, DWORD kinds, DWORD channelMask)
{
    MidiEventLocator loc;
    // The flag 1 asks for the first event at or after the time, but a note begun earlier that
    // still holds the time can come first. The loop therefore steps on past starts before the
    // time.
    if (FindRowAtTime(&loc, time, kinds, channelMask, 1) != S_OK) return FALSE;
    for (;;) {
        MidiEventRecord rec;
        MidiEventRecord_Init(&rec);
        if (ReadEvent(&loc, &rec) != S_OK) return FALSE;
        LONGLONG t = EventTicks(&rec);
        BOOL selected = (rec.flags & MIDI_EVENT_SELECTED) != 0;
        MidiEventRecord_Clear(&rec);
        // The walk relies on start order: once an event starts later, no further one can start at
        // the time.
        if (t > time) return FALSE;
        if (t == time && selected) return TRUE;
        if (GetNextEvent(&loc, kinds, channelMask) != S_OK) return FALSE;
    }
}

// ---------------------------------------------------------------------------
// Field texts and parsing

HRESULT CMidiPlugInBase::GetFieldEditText(const MidiEventLocator *locator, DWORD field, LPWSTR text, int length)
{
    if (!locator || !text || length <= 0) return E_INVALIDARG;
    // Emptied first, so that the results below that bring no text leave an empty string and not
    // old content.
    text[0] = 0;
    MidiEventRecord rec;
    MidiEventRecord_Init(&rec);
    HRESULT hr = ReadEvent(locator, &rec);
    if (hr != S_OK) return hr;
    // A data field is exactly one of the four field bits, so a combination such as 3 is not one.
    const bool dataField = field == 1 || field == 2 || field == 4 || field == 8;
    // 0: edited here, 1: edited in the dialog, KW_S_NOFIELD: no such field
    HRESULT result = KW_S_NOFIELD;
    // Sorts kind and field into the three results. Field 0 stands for the whole event, which for
    // the listed channel kinds goes to the dialog. The other limits follow the number of data
    // fields: four for notes, RPN and NRPN, three for patches, two for controls and key pressure,
    // one for the rest.
    switch (rec.kind) {
    case MIDI_KIND_NRPN:
    case MIDI_KIND_RPN:
    case MIDI_KIND_NOTE:
        result = field == 0 ? S_FALSE : dataField ? S_OK : KW_S_NOFIELD;
        break;
    case MIDI_KIND_PATCH:
        result = field == 0 ? S_FALSE : (dataField && field != 8) ? S_OK : KW_S_NOFIELD;
        break;
    case MIDI_KIND_POLYPRESSURE:
    case MIDI_KIND_CONTROL:
        result = field == 0 ? S_FALSE : (field == 1 || field == 2) ? S_OK : KW_S_NOFIELD;
        break;
    case MIDI_KIND_PROGRAM:
    case MIDI_KIND_CHANPRESSURE:
    case MIDI_KIND_PITCHBEND:
        result = field == 0 ? S_FALSE : field == 1 ? S_OK : KW_S_NOFIELD;
        break;
    case MIDI_KIND_META: {
        BYTE type = MetaType(rec);
        if (type == 0x00 || type == 0x51 || type == 0x58)
            result = field == 0 ? S_FALSE : (field & 1) ? S_OK : S_FALSE;
        else if (type >= 1 && type <= 7)
            result = field == 8 ? S_OK : S_FALSE;
        else if (type == 0x20)
            result = (field & 1) ? S_OK : KW_S_NOFIELD;
        break;
    }
    default:
        break;
    }
    // The text is made only for fields edited in place. The edit flag asks for the plain form that
    // ParseEventField can read back.
    if (result == S_OK) FormatEventData(&rec, text, length, field | MIDITEXT_EDIT);
    MidiEventRecord_Clear(&rec);
    return result;
}

// Changes only the record in memory; storing it is left to a call such as ModifyEvent. S_OK means
// the record changed, and S_FALSE that the text was unreadable, gave the value already there, or
// the field takes no text here, so the caller can skip an edit that would do nothing.
HRESULT CMidiPlugInBase::ParseEventField(MidiEventRecord *record, DWORD field, LPCWSTR text)
{
    if (!record || !text) return E_INVALIDARG;
    if (field == 0x100) {
        if (!m_timeConverter) return S_FALSE;
        LONG measure = 0, beat = 0, tick = 0;
        if (MidiText_ParseMBT(&measure, &beat, &tick, text, FALSE) != S_OK) return S_FALSE;
        LONGLONG time = 0;
        // The position is converted into the record's own unit, so the comparison and the
        // assignment below need no further conversion.
        HRESULT hr = m_timeConverter->FromMeasures(measure, beat, tick, &time, record->unit, m_timeBase);
        if (FAILED(hr)) return hr;
        if (time == record->time) return S_FALSE;
        record->time = time;
        return S_OK;
    }
    if (field == 0x200) return S_FALSE;
    switch (record->kind) {
    case MIDI_KIND_NRPN: return MidiEventRecord_ParseNrpnField(record, field, text);
    case MIDI_KIND_RPN: return MidiEventRecord_ParseRpnField(record, field, text);
    case MIDI_KIND_PATCH:
    case MIDI_KIND_PROGRAM: return MidiEventRecord_ParsePatchField(record, field, text);
    case MIDI_KIND_POLYPRESSURE: return MidiEventRecord_ParsePolyPressureField(record, field, text);
    case MIDI_KIND_CONTROL: return MidiEventRecord_ParseControlField(record, field, text);
    case MIDI_KIND_CHANPRESSURE: return MidiEventRecord_ParseChannelPressureField(record, field, text);
    case MIDI_KIND_PITCHBEND: return MidiEventRecord_ParsePitchBendField(record, field, text);
    case MIDI_KIND_NOTE:
    case MIDI_KIND_NOTEOFF:
        if (field == 8) {
            // a length: measures and beats counted from 0
            if (!m_timeConverter) return S_FALSE;
            LONG measures = 0, beats = 0, ticks = 0;
            if (MidiText_ParseMBT(&measures, &beats, &ticks, text, TRUE) != S_OK) return S_FALSE;
            LONGLONG duration = 0;
            // FromMeasures takes positions counted from 1, so the typed counts are raised by one.
            // A length of 0.1.0 becomes position 1.2.0, whose distance from the start is one beat.
            HRESULT hr = m_timeConverter->FromMeasures(measures + 1, beats + 1, ticks, &duration, MIDI_UNIT_TICKS,
                                                       m_timeBase);
            if (FAILED(hr)) return hr;
            // Durations show sign-extended: a longer one is cut to the longest that shows as itself.
            if (duration < 0) return S_FALSE;
            if (duration > 0x7FFFFFFF) duration = 0x7FFFFFFF;
            if ((DWORD)duration == record->length) return S_FALSE;
            record->length = (DWORD)duration;
            return S_OK;
        }
        return MidiEventRecord_ParseNoteField(record, field, text);
    case MIDI_KIND_META:
        // The type is read from the buffer's first byte below, so an event without data must leave
        // here.
        if (!record->length || !record->buffer) return S_FALSE;
        if (field == 1) return MidiEventRecord_ParseMetaData(record, record->buffer[0], text);
        // Only the text types carry text: tempo, time-signature and other data stay as they are.
        if (field == 8 && record->buffer[0] >= 0x01 && record->buffer[0] <= 0x07)
            return MidiEventRecord_SetMetaText(record, record->buffer[0], text);
        return S_FALSE;
    default:
        return S_FALSE;
    }
}

// ---------------------------------------------------------------------------
// Single edits

// One store call in an undo group of its own, kept when the call succeeds.
template <typename Call>
static HRESULT InOwnUndoGroup(CMidiPlugInBase *plugin, LPCWSTR undoName, Call call)
{
    // If the group cannot be opened, the store is not touched and there is no group to close.
    HRESULT hr = plugin->BeginUndoGroup(TRUE, undoName);
    if (FAILED(hr)) return hr;
    hr = call();
    // S_FALSE counts as success here, so a call that returns it still has its group kept.
    plugin->EndUndoGroup(SUCCEEDED(hr));
    return hr;
}

HRESULT CMidiPlugInBase::ModifyEvent(const MidiEventLocator *locator, const MidiEventRecord *record, DWORD mask)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    return InOwnUndoGroup(this, KwUndoName(KWIDS_UNDO_EDIT_EVENT), [&] {
        // The store takes a record it may write to, while the caller's is const. The copy is
        // shallow: its buffer pointer is still the caller's buffer, which must stay valid during
        // the call.
        MidiEventRecord copy = *record;
        return m_eventStore->Modify(locator, MIDI_LEVEL_EVENT, &copy, mask);
    });
}

HRESULT CMidiPlugInBase::ModifyEventAtRow(int row, const MidiEventRecord *record, DWORD mask)
{
    MidiEventLocator loc;
    HRESULT hr = GetRowLocator(row, &loc);
    if (hr != S_OK) return hr;
    return ModifyEvent(&loc, record, mask);
}

HRESULT CMidiPlugInBase::DeleteEventAtRow(int row)
{
    MidiEventLocator loc;
    // The row is resolved before the undo group opens, so a bad row number leaves no empty group
    // behind.
    HRESULT hr = GetRowLocator(row, &loc);
    if (hr != S_OK) return hr;
    if (!m_eventStore) return S_FALSE;
    return InOwnUndoGroup(this, KwUndoName(KWIDS_UNDO_DELETE_EVENT),
                          [&] { return m_eventStore->Delete(MIDI_LEVEL_EVENT, &loc); });
}

HRESULT CMidiPlugInBase::InsertEvent(MidiEventLocator *locator, const MidiEventRecord *record)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    return InOwnUndoGroup(this, KwUndoName(KWIDS_UNDO_INSERT_EVENT), [&] {
        MidiEventRecord copy = *record;
        return m_eventStore->Insert(locator, MIDI_LEVEL_EVENT, &copy);
    });
}

// Inserts the whole list as a single undo step, where calling InsertEvent in a loop would give one
// step per event. The list and its records remain the caller's.
HRESULT CMidiPlugInBase::InsertEvents(MidiEventLocator *locator, tKWLIST *records, LPCWSTR undoName)
{
    if (!locator) return E_POINTER;
    if (!records || records->count == 0) return S_FALSE;
    // Slots hold either whole records or pointers to them: a slot too small for a record is
    // never read as one.
    bool pointers = (records->options & KWLIST_INPLACE) == 0;
    if (!pointers && records->itemSize < (int)sizeof(MidiEventRecord)) return E_INVALIDARG;
    if (!m_eventStore) return S_FALSE;
    HRESULT hr = BeginUndoGroup(TRUE, undoName);
    if (FAILED(hr)) return hr;
    bool any = false;
    for (int i = 0; i < records->count; ++i) {
        // The stride is the list's item size and not the record's, since a slot may be larger than
        // the record or hold just a pointer.
        BYTE *slot = static_cast<BYTE *>(records->storage) + (size_t)i * records->itemSize;
        const MidiEventRecord *r = pointers ? *reinterpret_cast<MidiEventRecord **>(slot)
                                         : reinterpret_cast<const MidiEventRecord *>(slot);
        if (!r) continue;
        MidiEventRecord copy = *r;
        hr = m_eventStore->Insert(locator, MIDI_LEVEL_EVENT, &copy);
        if (FAILED(hr)) break;
        any = true;
        // Drops the event id left by the insert, so that the next record goes in with the track
        // and block alone. After a full success the caller gets no event id back.
        locator->event = 0;
    }
    // One successful insert is enough to keep the group. If the third of five records fails, the
    // first two stay as one undo step and the failure is still returned. A list of null pointers
    // keeps nothing.
    EndUndoGroup(any);
    return hr;
}

HRESULT CMidiPlugInBase::ModifyTrackAt(const MidiEventLocator *locator, const MidiTrackRecord *record, DWORD mask,
                                       LPCWSTR undoName)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    return InOwnUndoGroup(this, undoName ? undoName : KwUndoName(KWIDS_UNDO_EDIT_TRACK), [&] {
        // The host reads a full event-sized record at every level.
        BYTE buffer[sizeof(MidiEventRecord)] = {};
        // Only the track record's own bytes are copied and the rest of the buffer stays zero. This
        // needs a track record no larger than an event record.
        memcpy(buffer, record, sizeof *record);
        // The caller's locator may point at an event inside the track; block and event are zeroed
        // so that it names the track itself.
        MidiEventLocator tl = {locator->track, 0, 0};
        return m_eventStore->Modify(&tl, MIDI_LEVEL_TRACK, buffer, mask);
    });
}

HRESULT CMidiPlugInBase::ModifyTrack(int track, const MidiTrackRecord *record, DWORD mask, LPCWSTR undoName)
{
    MidiEventLocator tl;
    HRESULT hr = GetTrackLocator(track, &tl);
    if (hr != S_OK) return hr;
    return ModifyTrackAt(&tl, record, mask, undoName);
}

// Makes a usable track in one undo step: the track, a first block in it, and a name event in that
// block. Each insert needs the id the previous one returned, so their order is fixed. The locator
// stays zero unless all three succeed.
HRESULT CMidiPlugInBase::InsertTrack(MidiEventLocator *locator, const MidiTrackRecord *record)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    *locator = {0, 0, 0};

    // The first block, named "Block 1".
    MidiBlockRecord block;
    MidiBlockRecord_Init(&block);
    block.kind = 2;
    block.unit = MIDI_UNIT_TICKS;
    WCHAR name[64];
    _snwprintf(name, 64, KwUndoName(KWIDS_BLOCK_NAME), 1);
    // _snwprintf writes no terminator when the text fills the buffer.
    name[63] = 0;
    size_t bytes = (wcslen(name) + 1) * sizeof(WCHAR);
    // Owned by this method until MidiBlockRecord_FreeName, which must run on each later way out.
    block.name = static_cast<WCHAR *>(CoTaskMemAlloc(bytes));
    if (!block.name) return E_OUTOFMEMORY;
    memcpy(block.name, name, bytes);

    // The track's name as a track-name meta event at time 0.
    MidiEventRecord meta;
    MidiEventRecord_Init(&meta);
    meta.kind = MIDI_KIND_META;
    meta.port = record->port;
    meta.channel = (DWORD)record->fixedChannel;
    meta.time = 0;
    meta.unit = MIDI_UNIT_TICKS;
    {
        WCHAR trackName[256] = {};
        if (record->name) {
            wcsncpy(trackName, record->name, 255);
            trackName[255] = 0;
        }
        int chars = (int)wcslen(trackName);
        // One byte for the type and two for each UTF-16 unit, the most a double-byte ANSI code
        // page needs: a name of 5 characters gets 11 bytes. An empty name still gets a spare byte.
        meta.buffer = static_cast<BYTE *>(CoTaskMemAlloc(1 + (chars ? chars * 2 : 1)));
        if (!meta.buffer) {
            MidiBlockRecord_FreeName(&block);
            return E_OUTOFMEMORY;
        }
        // Type 3 is the track name in the standard MIDI file format.
        meta.buffer[0] = 3;
        int n = chars ? WideCharToMultiByte(CP_ACP, 0, trackName, chars, reinterpret_cast<char *>(meta.buffer + 1),
                                            chars * 2, nullptr, nullptr)
                      : 0;
        if (n > 255) n = 255;
        // The length includes the type byte. An empty name, or one that cannot be converted,
        // leaves an event of length 1 with no text.
        meta.length = 1 + (n > 0 ? n : 0);
    }

    // The group opens only after the allocations are done, so running out of memory leaves no
    // trace in the undo history.
    HRESULT hr = BeginUndoGroup(TRUE, KwUndoName(KWIDS_UNDO_INSERT_TRACK));
    if (SUCCEEDED(hr)) {
        // As in ModifyTrackAt, the host gets event-sized buffers at the track and block levels
        // too.
        BYTE trackBuffer[sizeof(MidiEventRecord)] = {};
        memcpy(trackBuffer, record, sizeof *record);
        BYTE blockBuffer[sizeof(MidiEventRecord)] = {};
        memcpy(blockBuffer, &block, sizeof block);
        MidiEventLocator tl = {0, 0, 0};
        bool trackIn = false;
        hr = m_eventStore->Insert(&tl, MIDI_LEVEL_TRACK, trackBuffer);
        if (SUCCEEDED(hr)) {
            trackIn = true;
            tl = {tl.track, 0, 0};
            // The block insert works on its own locator, so tl goes on naming the track alone, for
            // the result as well as for the clean-up.
            MidiEventLocator bl = tl;
            hr = m_eventStore->Insert(&bl, MIDI_LEVEL_BLOCK, blockBuffer);
            if (SUCCEEDED(hr)) {
                MidiEventLocator el = {tl.track, bl.block, 0};
                MidiEventRecord copy = meta;
                hr = m_eventStore->Insert(&el, MIDI_LEVEL_EVENT, &copy);
            }
        }
        if (SUCCEEDED(hr)) {
            *locator = tl;
            EndUndoGroup(TRUE);
        } else {
            // Nothing of a half-made track may stay behind in a group that is not kept.
            if (trackIn) m_eventStore->Delete(MIDI_LEVEL_TRACK, &tl);
            EndUndoGroup(FALSE);
        }
    }
    // Reached on success, on a failed insert and when the group did not open, so both allocations
    // are released once in each case.
    MidiBlockRecord_FreeName(&block);
    CoTaskMemFree(meta.buffer);
    return hr;
}

HRESULT CMidiPlugInBase::InsertBlock(MidiEventLocator *locator, const MidiBlockRecord *record)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    return InOwnUndoGroup(this, KwUndoName(KWIDS_UNDO_INSERT_BLOCK), [&] {
        BYTE buffer[sizeof(MidiEventRecord)] = {};
        // The block's name is copied only as a pointer, so the caller's string must stay valid
        // until the insert returns.
        memcpy(buffer, record, sizeof *record);
        return m_eventStore->Insert(locator, MIDI_LEVEL_BLOCK, buffer);
    });
}

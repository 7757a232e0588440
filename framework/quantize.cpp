// Moving event starts onto a note grid and trimming note durations to whole grid steps, for
// the pending modifications (a selection) or every row of the current track, in one undo group.
#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "framework/event_access_internal.h"

#include <string.h>

namespace {

// Whole note in ticks for the host's tick-scale index.
LONGLONG WholeNoteTicks(LONGLONG ticksPerQuarter, DWORD scaleIndex)
{
    switch (scaleIndex) {
    case 0: return ticksPerQuarter * 16;
    case 1: return ticksPerQuarter * 8;
    case 2: return ticksPerQuarter * 4;
    case 3: return ticksPerQuarter / 2;
    case 4: return ticksPerQuarter / 4;
    case 5: return ticksPerQuarter / 8;
    default: return ticksPerQuarter;
    }
}

bool SameTiming(const MidiEventRecord &a, const MidiEventRecord &b)
{
    return a.time == b.time && a.length == b.length;
}

}  // namespace

int CMidiPlugInBase::QuantizeCodeOf(DWORD options)
{
    static const int kCodes[7] = {0, 1, 2, 4, 6, 8, 10};
    DWORD note = options & QUANTIZE_NOTE_MASK;
    if (note > 6) note = 0;
    int code = kCodes[note];
    if ((options & QUANTIZE_TRIPLET) && note >= 2 && note <= 5) code++;
    return code;
}

LONGLONG CMidiPlugInBase::GetQuantizeLength(int code)
{
    if (code < 0 || code > 10) return 0;
    LONGLONG tpq = m_ticksPerQuarter;
    if (tpq <= 0) return 0;
    DWORD scale[3];
    // A host that cannot tell its scale gets the plain one: a whole note of four quarters.
    DWORD index = GetTickScale(scale) == S_OK ? scale[2] : 2;
    LONGLONG w = WholeNoteTicks(tpq, index);
    switch (code) {
    case 0: return w;
    case 1: return w / 2;
    case 2: return w / 4;
    case 4: return w / 8;
    case 6: return w / 16;
    case 8: return w / 32;
    case 10: return w / 64;
    default: break;
    }
    // Triplets 3, 5, 7, 9: two thirds of the whole note, then a quarter, 8th, 16th or 32nd of it.
    static const int kTripletDivisor[4] = {4, 8, 16, 32};
    return (w * 2) / 3 / kTripletDivisor[(code - 3) / 2];
}

DWORD CMidiPlugInBase::GetQuantizeOptions()
{
    return m_quantizeOptions;
}

HRESULT CMidiPlugInBase::SetQuantizeOptions(DWORD options)
{
    m_quantizeOptions = options;
    return S_OK;
}

HRESULT CMidiPlugInBase::QuantizeEvent(MidiEventRecord *record, DWORD kinds)
{
    if (!record) return E_POINTER;
    DWORD options = m_quantizeOptions;
    if (!(record->kind & kinds) || !(options & QUANTIZE_ENABLED)) return S_FALSE;
    LONGLONG grid = GetQuantizeLength(QuantizeCodeOf(options));
    // A grid too fine for the ticks (or no ticks per quarter) has no lines to move to.
    if (grid <= 0) return S_FALSE;

    if (options & QUANTIZE_STARTS) {
        // Distance above the grid line at or below the start, negative starts included, so
        // every start goes to its nearest line and a start half-way goes up.
        LONGLONG r = record->time % grid;
        if (r < 0) r += grid;
        if (r) {
            LONGLONG down, up;
            bool downOk = !__builtin_sub_overflow(record->time, r, &down);
            bool upOk = downOk ? !__builtin_add_overflow(down, grid, &up)
                               : !__builtin_add_overflow(record->time, grid - r, &up);
            if (upOk && (r >= grid - r || !downOk)) record->time = up;
            else if (downOk) record->time = down;
        }
    }

    if ((options & QUANTIZE_DURATIONS) && record->kind == MIDI_KIND_NOTE) {
        LONGLONG d = record->length;
        LONGLONG r = d % grid;
        if (r < d) record->length = (DWORD)(d - r);
        else if (grid <= 0xFFFFFFFFLL) record->length = (DWORD)grid;   // shorter than a step: one step
        // else one step does not fit the duration field: left as it is
    }
    return S_OK;
}

HRESULT CMidiPlugInBase::QuantizeSelected(DWORD kinds, BOOL discard)
{
    if (GetPendingModifyCount() == 0) return S_FALSE;
    if (discard || !m_eventStore) {
        ClearPendingModifies();
        return discard ? S_OK : S_FALSE;
    }
    HRESULT hr = BeginUndoGroup(TRUE, KwUndoName(KWIDS_UNDO_QUANTIZE));
    if (FAILED(hr)) {
        ClearPendingModifies();   // the selection run always empties the list
        return hr;
    }
    HRESULT result = S_FALSE;
    bool any = false;
    for (int i = 0;; ++i) {
        MidiEventLocator loc;
        MidiEventRecord rec;
        if (GetPendingModifyAt(i, &loc, &rec) != S_OK) {
            result = S_FALSE;
            break;
        }
        // The list keeps its record (and buffer); the store is given a quantized copy.
        MidiEventRecord copy = rec;
        result = QuantizeEvent(&copy, kinds);
        // An event already on the grid is not written: a run that moves nothing leaves no undo entry.
        if (result == S_OK && !SameTiming(copy, rec)) {
            result = m_eventStore->Modify(&loc, MIDI_LEVEL_EVENT, &copy, MIDI_MASK_ALL);
            if (FAILED(result)) break;
            any = true;
        }
    }
    ClearPendingModifies();
    EndUndoGroup(any);
    return result;
}

HRESULT CMidiPlugInBase::QuantizeTrack(int /*track: the rows already belong to it*/, DWORD kinds)
{
    if (!m_eventStore) return S_FALSE;
    HRESULT hr = BeginUndoGroup(TRUE, KwUndoName(KWIDS_UNDO_QUANTIZE));
    if (FAILED(hr)) return hr;
    HRESULT result = S_FALSE;
    bool any = false;
    for (int row = 0;; ++row) {
        MidiEventLocator loc;
        result = GetRowLocator(row, &loc);
        if (result != S_OK) break;   // the end of the rows, or a failure building them
        MidiEventRecord rec;
        MidiEventRecord_Init(&rec);
        result = ReadEvent(&loc, &rec);
        if (FAILED(result)) break;
        MidiEventRecord copy = rec;
        result = QuantizeEvent(&copy, kinds);
        if (result == S_OK && !SameTiming(copy, rec)) {
            result = m_eventStore->Modify(&loc, MIDI_LEVEL_EVENT, &copy, MIDI_MASK_ALL);
            if (SUCCEEDED(result)) any = true;
        }
        MidiEventRecord_Clear(&rec);   // frees the data of the buffer kinds
        if (FAILED(result)) break;
    }
    EndUndoGroup(any);
    return result;
}

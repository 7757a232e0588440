// The records exchanged with the host: initialising and clearing them, and the plug-in's
// option bits.
#include "framework/framework.h"
#include "framework/plugin_base.h"

#include <string.h>

// Prepares and empties the records that carry events, tracks and blocks between the plug-in and
// its host. A record is zeroed before a read fills it and released afterwards, because names and
// event buffers are freed here with CoTaskMemFree. The last functions decode a pitch bend and
// switch one bit of m_options.
template <typename Record>
static HRESULT ZeroRecord(Record *record)
{
    if (!record) return E_POINTER;
    memset(record, 0, sizeof *record);
    return S_OK;
}

// Track and block records own their name.
template <typename Record>
static HRESULT FreeRecordName(Record *record)
{
    if (!record) return E_POINTER;
    if (record->name) CoTaskMemFree(record->name);
    record->name = nullptr;
    return S_OK;
}

HRESULT MidiEventRecord_Init(MidiEventRecord *record)
{
    return ZeroRecord(record);
}

// Leaves the whole record zero apart from its kind, so clearing it a second time frees nothing.
HRESULT MidiEventRecord_Clear(MidiEventRecord *record)
{
    if (!record) return E_POINTER;
    // Wave data is not the reader's to free.
    if ((record->kind & MIDI_KINDS_BUFFER) && record->length && record->buffer) {
        CoTaskMemFree(record->buffer);
        record->buffer = nullptr;
        record->length = 0;
    }
    memset(record, 0, sizeof *record);
    record->kind = MIDI_KIND_NONE;
    return S_OK;
}

HRESULT MidiTrackRecord_Init(MidiTrackRecord *record)
{
    return ZeroRecord(record);
}

HRESULT MidiTrackRecord_FreeName(MidiTrackRecord *record)
{
    return FreeRecordName(record);
}

HRESULT MidiBlockRecord_Init(MidiBlockRecord *record)
{
    return ZeroRecord(record);
}

HRESULT MidiBlockRecord_FreeName(MidiBlockRecord *record)
{
    return FreeRecordName(record);
}

// Joins two 7-bit halves, the high one in data[1], and centres them: 64 and 0 give 0, 127 and 127
// give 8191, 0 and 0 give -8192.
int MidiEventRecord_GetPitchBend(const MidiEventRecord *record)
{
    return (int)(record->data[1] & 0x7F) * 128 + (int)(record->data[0] & 0x7F) - 8192;
}

void CMidiPlugInBase::SetMonitorFlag(BOOL on)
{
    if (on) m_options |= KWPLUGIN_OPTION_MONITOR;
    else m_options &= ~KWPLUGIN_OPTION_MONITOR;
}

BOOL CMidiPlugInBase::GetMonitorFlag()
{
    return (m_options & KWPLUGIN_OPTION_MONITOR) ? TRUE : FALSE;
}

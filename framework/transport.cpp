// The host's transport (play, stop, position, loop) and its other property sets.
#include "framework/framework.h"
#include "framework/plugin_base.h"

#include <math.h>
#include <string.h>

namespace {

// Reads and writes the host's transport word, position, loop region, tick scale and other values
// through one interface, m_propertySets. Nothing is cached here: a change to the transport word or
// the loop region first reads the host's value, alters it and writes it back. Without property
// sets the member functions return 1, which is S_FALSE and so a success code; callers have to
// compare with S_OK to know that a value was read or written. Failures from the host are passed on
// unchanged.
HRESULT GetProp(IMidiPropertySets *sets, REFGUID set, DWORD key1, DWORD key2, DWORD size, void *out)
{
    return sets->Get(set, key1, key2, 0, size, out);
}

// The unit is set to ticks before the buffer goes to Get. SetLoopRegion later writes the same
// structure back, so fields it doesn't touch return to the host as they were read.
HRESULT ReadLoop(IMidiPropertySets *sets, MidiLoopRegion *loop)
{
    memset(loop, 0, sizeof(*loop));
    loop->unit = MIDI_UNIT_TICKS;
    return GetProp(sets, MidiProp_LoopRegion, 0, 0, sizeof(*loop), loop);
}

}  // namespace

DWORD MidiText_BpmToTempo(double bpm)
{
    if (!(bpm > 0.0)) return 0;   // no tempo for a non-positive or NaN rate
    // Microseconds per beat, rounded to nearest by adding a half before floor: 120 gives 500000,
    // and 140 gives 428571.43, stored as 428571.
    double v = floor(60000000.0 / bpm + 0.5);
    // Converting a double beyond the DWORD range is undefined in C++, so very slow rates are
    // capped first: 0.01 bpm would need 6000000000.
    if (v > 4294967295.0) return 0xFFFFFFFFu;
    return (DWORD)v;
}

// Only the result code goes back to the caller; the word that was read is dropped.
HRESULT CMidiPlugInBase::QueryTransport()
{
    if (!m_propertySets) return 1;
    DWORD word = 0;
    return GetProp(m_propertySets, MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
}

HRESULT CMidiPlugInBase::SetTransportBits(DWORD bits)
{
    if (!m_propertySets) return 1;
    DWORD word = 0;
    HRESULT hr = GetProp(m_propertySets, MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
    if (FAILED(hr)) return hr;
    // Bits outside the argument keep the state just read, so starting one function of the
    // transport doesn't switch off another.
    word |= bits;
    return m_propertySets->Set(MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
}

HRESULT CMidiPlugInBase::ClearTransportBits(DWORD bits)
{
    if (!m_propertySets) return 1;
    DWORD word = 0;
    HRESULT hr = GetProp(m_propertySets, MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
    if (FAILED(hr)) return hr;
    word &= ~bits;
    return m_propertySets->Set(MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
}

HRESULT CMidiPlugInBase::IsTransportBitClear(DWORD bits)
{
    if (!m_propertySets) return 1;
    DWORD word = 0;
    HRESULT hr = GetProp(m_propertySets, MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
    if (FAILED(hr)) return hr;
    // Returns 0 as soon as one of the given bits is set and 1 when none is. The 1 also stands for
    // missing property sets, so the two cases look alike to the caller.
    return (word & bits) ? 0 : 1;
}

HRESULT CMidiPlugInBase::GetPosition(MidiPosition *position)
{
    if (!position) return E_POINTER;
    // Cleared before the property sets are tested, so a caller that gets 1 holds zeros and not
    // leftovers.
    memset(position, 0, sizeof(*position));
    if (!m_propertySets) return 1;
    return GetProp(m_propertySets, MidiProp_Position, 0, 0, sizeof(*position), position);
}

HRESULT CMidiPlugInBase::SetPosition(const MidiPosition *position)
{
    if (!position) return E_POINTER;
    if (!m_propertySets) return 1;
    return m_propertySets->Set(MidiProp_Position, 0, 0, sizeof(*position), position);
}

HRESULT CMidiPlugInBase::GetTickScale(DWORD scale[3])
{
    if (!scale) return E_POINTER;
    // The array parameter is really a pointer, so sizeof(scale) would give the pointer's size; the
    // byte count has to come from the constant.
    memset(scale, 0, MIDIPROP_TICKSCALE_SIZE);
    if (!m_propertySets) return 1;
    return GetProp(m_propertySets, MidiProp_TickScale, 0, 0, MIDIPROP_TICKSCALE_SIZE, scale);
}

HRESULT CMidiPlugInBase::SetTickScale(const DWORD scale[3])
{
    if (!scale) return E_POINTER;
    if (!m_propertySets) return 1;
    return m_propertySets->Set(MidiProp_TickScale, 0, 0, MIDIPROP_TICKSCALE_SIZE, scale);
}

HRESULT CMidiPlugInBase::GetLoopRegion(LONGLONG *start, LONGLONG *length)
{
    if (!start || !length) return E_POINTER;
    if (!m_propertySets) return 1;
    MidiLoopRegion loop;
    HRESULT hr = ReadLoop(m_propertySets, &loop);
    if (FAILED(hr)) return hr;
    *start = loop.start;
    // A host region that ends before it starts has no length.
    *length = loop.end >= loop.start ? loop.end - loop.start : 0;
    // Whether looping is on lives in the transport word and not in the region. Start and length
    // are already stored here, so they stay filled in if this second read fails.
    DWORD word = 0;
    hr = GetProp(m_propertySets, MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
    if (FAILED(hr)) return hr;
    return (word & MIDI_TRANSPORT_LOOP) ? 0 : 1;
}

HRESULT CMidiPlugInBase::SetLoopRegion(LONGLONG start, LONGLONG length, BOOL loopOn)
{
    if (!m_propertySets) return 1;
    MidiLoopRegion loop;
    HRESULT hr = ReadLoop(m_propertySets, &loop);
    if (FAILED(hr)) return hr;
    bool write = false;
    // A negative start or length means "leave as it is". With a host loop of 480 to 1440, start -1
    // and length 480 keep 480 and move the end to 960; start 960 and length 960 give 960 to 1920.
    if (start >= 0 && start != loop.start) {
        loop.start = start;
        write = true;
    }
    // The end follows from the start as now held, so a -1 start keeps the host's one.
    if (length >= 0 && length != loop.end - loop.start) {
        loop.end = loop.start + length;
        write = true;
    }
    if (write) {
        hr = m_propertySets->Set(MidiProp_LoopRegion, 0, 0, sizeof(loop), &loop);
        if (FAILED(hr)) return hr;
    }
    DWORD word = 0;
    hr = GetProp(m_propertySets, MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
    if (FAILED(hr)) return hr;
    bool on = (word & MIDI_TRANSPORT_LOOP) != 0;
    // The flag is written only when it differs from the wanted state, which spares the host a Set
    // that changes nothing.
    if (on != (loopOn != 0)) {
        word = loopOn ? (word | MIDI_TRANSPORT_LOOP) : (word & ~MIDI_TRANSPORT_LOOP);
        hr = m_propertySets->Set(MidiProp_TransportFlags, 0, 0, sizeof(word), &word);
        if (FAILED(hr)) return hr;
    }
    return 0;
}

HRESULT CMidiPlugInBase::GetGlobalTranspose(LONG *value)
{
    if (!value) return E_POINTER;
    *value = 0;
    if (!m_propertySets) return 1;
    return GetProp(m_propertySets, MidiProp_GlobalTranspose, 0, 0, MIDIPROP_TRANSPOSE_SIZE, value);
}

HRESULT CMidiPlugInBase::SetGlobalTranspose(LONG value)
{
    if (!m_propertySets) return 1;
    return m_propertySets->Set(MidiProp_GlobalTranspose, 0, 0, MIDIPROP_TRANSPOSE_SIZE, &value);
}

HRESULT CMidiPlugInBase::GetKeyedProperty(DWORD *value, DWORD key1, DWORD key2)
{
    // Unlike GetGlobalTranspose, this doesn't clear the value first: with no property sets the
    // caller's own content stays.
    if (!value) return E_POINTER;
    if (!m_propertySets) return 1;
    return GetProp(m_propertySets, MidiProp_KeyedValue, key1, key2, MIDIPROP_KEYED_SIZE, value);
}

HRESULT CMidiPlugInBase::SetKeyedProperty(DWORD value, DWORD key1, DWORD key2)
{
    if (!m_propertySets) return 1;
    return m_propertySets->Set(MidiProp_KeyedValue, key1, key2, MIDIPROP_KEYED_SIZE, &value);
}

HRESULT CMidiPlugInBase::GetUnkeyedProperty(DWORD *value)
{
    if (!value) return E_POINTER;
    if (!m_propertySets) return 1;
    return GetProp(m_propertySets, MidiProp_UnkeyedValue, 0, 0, MIDIPROP_UNKEYED_SIZE, value);
}

HRESULT CMidiPlugInBase::SetUnkeyedProperty(DWORD value)
{
    if (!m_propertySets) return 1;
    return m_propertySets->Set(MidiProp_UnkeyedValue, 0, 0, MIDIPROP_UNKEYED_SIZE, &value);
}

HRESULT CMidiPlugInBase::GetRecordProperty(BYTE record[MIDIPROP_RECORD_SIZE])
{
    if (!record) return E_POINTER;
    if (!m_propertySets) return 1;
    return GetProp(m_propertySets, MidiProp_Record, 0, 0, MIDIPROP_RECORD_SIZE, record);
}

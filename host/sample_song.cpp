// The sample song every demo and many tests start from.
#include "host/testhost.h"

#include <string.h>

namespace testhost {

// Fills an event store with a short fixed song or a long generated track. Short and Buffer make
// zeroed records in ticks, and the two builders create a track, then a block in it, then add
// events with the ids they got back, so that order is fixed. Both return the number of events the
// store accepted.
MidiEventRecord Short(DWORD kind, LONGLONG tick, DWORD channel, BYTE d0, BYTE d1, BYTE d2, BYTE d3)
{
    MidiEventRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = kind;
    r.channel = channel;
    r.time = tick;
    r.unit = MIDI_UNIT_TICKS;
    r.data[0] = d0;
    r.data[1] = d1;
    r.data[2] = d2;
    r.data[3] = d3;
    return r;
}

MidiEventRecord Buffer(DWORD kind, LONGLONG tick, const BYTE *bytes, DWORD length)
{
    MidiEventRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = kind;
    r.time = tick;
    r.unit = MIDI_UNIT_TICKS;
    r.length = length;
    // The record only borrows the bytes, so they must stay alive until the store has taken it.
    r.buffer = const_cast<BYTE *>(bytes);
    return r;
}

}  // namespace testhost

using testhost::Buffer;
using testhost::Short;

size_t BuildSampleSong(TestEventStore *store)
{
    if (!store) return 0;
    size_t events = 0;
    auto add = [&](DWORD t, DWORD b, const MidiEventRecord &r) {
        // Refused events are not counted; when all are taken the result is 4 + 18 = 22.
        if (store->AddEvent(t, b, r)) ++events;
    };

    // Conductor: track name, tempo 120 (500000 us a quarter), 4/4, then 100.
    DWORD conductor = store->AddTrack(1, -1, L"Conductor");
    DWORD cblock = store->AddBlock(conductor, L"Block 1");
    static const BYTE name[] = {0x03, 'S', 'a', 'm', 'p', 'l', 'e', ' ', 'S', 'o', 'n', 'g'};
    // The first byte is the meta type and the payload follows without a length byte: 0x07A120 is
    // 500000.
    static const BYTE tempo[] = {0x51, 0x07, 0xA1, 0x20};
    // The denominator is a power of two, so 4 and 2 mean 4/4.
    static const BYTE meter[] = {0x58, 0x04, 0x02, 0x18, 0x08};
    add(conductor, cblock, Buffer(MIDI_KIND_META, 0, name, sizeof(name)));
    add(conductor, cblock, Buffer(MIDI_KIND_META, 0, tempo, sizeof(tempo)));
    add(conductor, cblock, Buffer(MIDI_KIND_META, 0, meter, sizeof(meter)));
    // Slower from the third beat: 100 beats a minute (600000 us a quarter).
    static const BYTE slower[] = {0x51, 0x09, 0x27, 0xC0};
    add(conductor, cblock, Buffer(MIDI_KIND_META, 1920, slower, sizeof(slower)));
    // The tempo map is separate from the meta event above, so tick and value must be changed in
    // both. Tick 0 needs no entry because the map starts at 120.
    store->SetTempo(1920, 600000);

    // Piano: fixed channel 1 (0-based 0), transpose +2, velocity offset -10.
    MidiTrackRecord piano;
    memset(&piano, 0, sizeof(piano));
    piano.order = 2;
    piano.fixedChannel = 0;
    piano.transpose = 2;
    piano.velocityOffset = -10;
    piano.port = 1;
    DWORD track = store->AddTrack(piano, L"Piano");
    DWORD block = store->AddBlock(track, L"Block 1");
    add(track, block, Short(MIDI_KIND_PATCH, 0, 0, 0, 0, 0, 0));         // bank 0, program 0
    add(track, block, Short(MIDI_KIND_PROGRAM, 0, 0, 1));
    add(track, block, Short(MIDI_KIND_CONTROL, 0, 0, 7, 100));           // volume
    add(track, block, Short(MIDI_KIND_RPN, 0, 0, 0, 0, 2, 0));           // pitch-bend range 2
    static const BYTE sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};    // GM on
    add(track, block, Buffer(MIDI_KIND_SYSEX, 0, sysex, sizeof(sysex)));
    static const BYTE marker[] = {0x01, 'V', 'e', 'r', 's', 'e'};
    add(track, block, Buffer(MIDI_KIND_META, 960, marker, sizeof(marker)));
    const BYTE keys[] = {60, 64, 67, 72, 67, 64, 60, 55};
    for (int i = 0; i < 8; ++i) {
        // Notes start every half quarter and last 240 ticks. The last one runs from 3360 to 3600,
        // inside the first measure of 3840 ticks.
        MidiEventRecord n = Short(MIDI_KIND_NOTE, 480 * i, 0, keys[i], 90);
        n.length = 240;
        add(track, block, n);
    }
    add(track, block, Short(MIDI_KIND_CONTROL, 1920, 0, 64, 127));       // sustain on
    // The data bytes are low then high: 80 * 128 = 10240 is 2048 above the centre 8192, half a
    // semitone with the range of 2.
    add(track, block, Short(MIDI_KIND_PITCHBEND, 2400, 0, 0, 80));       // bend up
    add(track, block, Short(MIDI_KIND_PITCHBEND, 2880, 0, 0, 64));       // back to centre
    add(track, block, Short(MIDI_KIND_CONTROL, 3360, 0, 64, 0));         // sustain off
    return events;
}

size_t AddLongTrack(TestEventStore *store, size_t events)
{
    // Asking for zero events creates no track.
    if (!store || !events) return 0;
    MidiTrackRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.order = 3;
    // Zero would name a channel, as it does for the piano, so clearing the record is not enough.
    rec.fixedChannel = -1;
    DWORD track = store->AddTrack(rec, L"Long Track");
    DWORD block = store->AddBlock(track, L"Block 1");
    size_t added = 0;
    // Eighth notes of a walking line, with a controller sweep every bar.
    for (size_t i = 0; added < events; ++i) {
        // Starts at measure 2. Steps of 7 modulo 36 visit all keys from 36 to 71 before repeating:
        // 36, 43, 50 and so on.
        MidiEventRecord n = Short(MIDI_KIND_NOTE, 3840 + (LONGLONG)i * 480, 1, (BYTE)(36 + (i * 7) % 36), 80);
        n.length = 400;
        if (store->AddEvent(track, block, n)) ++added;
        // Eight notes of 480 ticks fill a bar. The limit is tested again because the note may have
        // reached it: with 10 events, the note at i = 8 is the tenth and its controller is left
        // out.
        if (i % 8 == 0 && added < events &&
            store->AddEvent(track, block, Short(MIDI_KIND_CONTROL, 3840 + (LONGLONG)i * 480, 1, 74, (BYTE)(i % 128))))
            ++added;
    }
    return added;
}

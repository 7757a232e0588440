// Songs of the benchmarks in the test host's store.
#pragma once

#include "host/testhost.h"

#include <utility>
#include <vector>

// A note of velocity 100 and the given length in ticks, on channel 0.
inline MidiEventRecord BenchNote(LONGLONG tick, BYTE key, DWORD length)
{
    MidiEventRecord r = testhost::Short(MIDI_KIND_NOTE, tick, 0, key, 100);
    r.length = length;
    return r;
}

// n notes ten ticks apart on keys 36 to 83 in turn, dealt round the blocks (track, block).
inline void BenchAddNotes(TestEventStore *store, const std::vector<std::pair<DWORD, DWORD>> &blocks, int n,
                          DWORD length)
{
    for (int i = 0; i < n; ++i) {
        const auto &tb = blocks[(size_t)i % blocks.size()];
        store->AddEvent(tb.first, tb.second, BenchNote((LONGLONG)i * 10, (BYTE)(36 + i % 48), length));
    }
}

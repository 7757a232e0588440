// The test host's transport reports and port-change notifications.
#include "host/transport.h"

#include <string.h>
#include <thread>

namespace testhost {

// Turns position moves and host changes into calls on the advised sinks, and except for a seek
// hands their results back. Positions are narrowed to a DWORD on the way, so tick 0x100000005
// arrives as 5.
void OnPositionSet(TestHost *host, const MidiPosition &position)
{
    host->SendTransport(TRANSPORT_SEEK, (DWORD)position.time);
}

std::vector<HRESULT> Advance(TestHost *host, LONGLONG ticks)
{
    MidiPosition position = {0, MIDI_UNIT_TICKS, 0};
    host->Property(MidiProp_Position, 0, 0, &position, sizeof(position));
    position.time += ticks;
    // Going through Set would also report a seek, so the position is stored directly.
    host->SetProperty(MidiProp_Position, 0, 0, &position, sizeof(position));
    return host->SendTransport(TRANSPORT_ADVANCE, (DWORD)position.time);
}

MidiNotifyRecord NotifyRecord(REFGUID kind, DWORD changeFlags, DWORD level)
{
    MidiNotifyRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = kind;
    r.changeFlags = changeFlags;
    r.level = level;
    return r;
}

std::vector<HRESULT> NotifyPortsChanged(TestHost *host)
{
    return host->SendNotify(NotifyRecord(MidiNotify_PortsChanged));
}

std::vector<HRESULT> SendNotifyFromThread(TestHost *host, const MidiNotifyRecord &record)
{
    std::vector<HRESULT> results;
    std::thread worker([&] { results = host->SendNotify(record); });
    // The worker writes results by reference, so they may be read only after the join.
    worker.join();
    return results;
}

}  // namespace testhost

// The test host's transport and port changes as a host would report them: a seek or an advance
// of the play position goes to every transport sink, a change of the port lists to every
// notify sink. Notifications can also come from a thread of their own.
#pragma once

#include "host/testhost.h"

namespace testhost {

// The first value a transport sink receives; the second is the position's low 32 bits.
enum TransportEvent : DWORD {
    TRANSPORT_SEEK = 1,      // the position was set through the property set
    TRANSPORT_ADVANCE = 2,   // the transport moved on while playing
};

// Called by the host object after a successful Set of the position.
void OnPositionSet(TestHost *host, const MidiPosition &position);

// Moves the play position on by ticks and reports it; the sinks' results.
std::vector<HRESULT> Advance(TestHost *host, LONGLONG ticks);

// A notification record of one kind; the rest zero.
MidiNotifyRecord NotifyRecord(REFGUID kind, DWORD changeFlags = 0, DWORD level = 0);

// Reports a change of the port lists (after the caller edited outputPorts / inputPorts).
std::vector<HRESULT> NotifyPortsChanged(TestHost *host);

// Sends the record to every notify sink from a new thread and waits for that thread.
std::vector<HRESULT> SendNotifyFromThread(TestHost *host, const MidiNotifyRecord &record);

}  // namespace testhost

// MIDI port lists of the plug-in object and the port chosen on each side.
#include "framework/plugin_base.h"

#include <string.h>

namespace {

void FreePorts(MidiPortEntry *&ports, DWORD &count)
{
    for (DWORD i = 0; ports && i < count; ++i) CoTaskMemFree(ports[i].name);
    CoTaskMemFree(ports);
    ports = nullptr;
    count = 0;
}

// Reloads one side, keeping the chosen port by its GUID when it is still there.
HRESULT RefreshSide(IMidiPortList *list, BOOL output, MidiPortEntry *&ports, DWORD &count, LONG &selected)
{
    GUID remembered = GUID_NULL;
    bool haveGuid = false;
    if (selected != 0) {
        for (DWORD i = 0; ports && i < count; ++i) {
            if ((LONG)ports[i].id == selected) {
                remembered = ports[i].guid;
                haveGuid = true;
                break;
            }
        }
    }
    selected = 0;
    FreePorts(ports, count);
    if (!list) return 1;
    DWORD n = 0;
    MidiPortEntry *fresh = nullptr;
    HRESULT hr = list->GetPorts(output, &n, &fresh);
    if (FAILED(hr)) return hr;   // out values of a failed call are not ours to touch
    if (!fresh) n = 0;
    ports = fresh;
    count = n;
    if (n == 0) return hr;
    selected = (LONG)ports[0].id;
    if (haveGuid) {
        for (DWORD i = 0; i < n; ++i) {
            if (IsEqualGUID(ports[i].guid, remembered)) {
                selected = (LONG)ports[i].id;
                break;
            }
        }
    }
    return hr;
}

}  // namespace

HRESULT CMidiPlugInBase::RefreshOutputPorts()
{
    return RefreshSide(m_portList, TRUE, m_outPorts, m_outPortCount, m_outPortId);
}

HRESULT CMidiPlugInBase::RefreshInputPorts()
{
    return RefreshSide(m_portList, FALSE, m_inPorts, m_inPortCount, m_inPortId);
}

LONG CMidiPlugInBase::GetPortId(BOOL output) { return output ? m_outPortId : m_inPortId; }

HRESULT CMidiPlugInBase::SetPortId(BOOL output, LONG id)
{
    (output ? m_outPortId : m_inPortId) = id;
    return 0;
}

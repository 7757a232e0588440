// MIDI port lists of the plug-in object, the port chosen on each side, and the output used
// for monitoring.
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

// Reloads one side, keeping the chosen port by its GUID when it is still there: ids are the
// host's and may change across a refresh, GUIDs do not.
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

HRESULT CopyEntry(const MidiPortEntry *ports, DWORD count, int index, MidiPortEntry *entry)
{
    if (!entry) return E_POINTER;
    if (index < 0 || !ports || (DWORD)index >= count) return 1;
    *entry = ports[index];
    return 0;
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

int CMidiPlugInBase::GetPortCount(BOOL output)
{
    return (int)(output ? (m_outPorts ? m_outPortCount : 0) : (m_inPorts ? m_inPortCount : 0));
}

HRESULT CMidiPlugInBase::GetOutputPort(int index, MidiPortEntry *entry)
{
    return CopyEntry(m_outPorts, m_outPortCount, index, entry);
}

HRESULT CMidiPlugInBase::GetInputPort(int index, MidiPortEntry *entry)
{
    return CopyEntry(m_inPorts, m_inPortCount, index, entry);
}

HRESULT CMidiPlugInBase::FindPortById(LONG id, MidiPortEntry *entry, BOOL output)
{
    if (!entry) return E_POINTER;
    memset(entry, 0, sizeof(*entry));
    const MidiPortEntry *ports = output ? m_outPorts : m_inPorts;
    DWORD count = output ? m_outPortCount : m_inPortCount;
    for (DWORD i = 0; ports && i < count; ++i) {
        if ((LONG)ports[i].id == id) {
            *entry = ports[i];
            return 0;
        }
    }
    return 1;
}

HRESULT CMidiPlugInBase::FindPortByGuid(REFGUID guid, MidiPortEntry *entry, BOOL output)
{
    if (!entry) return E_POINTER;
    memset(entry, 0, sizeof(*entry));
    const MidiPortEntry *ports = output ? m_outPorts : m_inPorts;
    DWORD count = output ? m_outPortCount : m_inPortCount;
    for (DWORD i = 0; ports && i < count; ++i) {
        if (IsEqualGUID(ports[i].guid, guid)) {
            *entry = ports[i];
            return 0;
        }
    }
    return 1;
}

HRESULT CMidiPlugInBase::IsOutputUnavailable()
{
    return (!m_output || !m_outPorts || m_outPortCount == 0) ? 1 : 0;
}

HRESULT CMidiPlugInBase::SendEvent(const MidiEventRecord *record, DWORD flag)
{
    if (!m_output) return 1;
    if (!record) return E_POINTER;
    MidiEventRecord copy = *record;   // the caller's record stays as it was
    if (copy.port == 0) {
        // -1 is no port at all ("(None)"): nothing to send on.
        if (m_outPortId == -1) return 1;
        copy.port = (DWORD)m_outPortId;
    }
    copy.host20 = 0;
    return m_output->Send(&copy, flag);
}

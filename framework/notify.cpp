// Host notifications: the dispatcher, the handlers, the queue replayed on the window's thread.
#include "framework/page_base.h"

#include <string.h>

namespace {

const int kNotifySize = sizeof(MidiNotifyRecord);

}  // namespace

HRESULT CMidiPlugInBase::Notify(const MidiNotifyRecord *record, BOOL fromSink)
{
    if (!record) return E_POINTER;
    DWORD flags = record->changeFlags;
    const GUID &k = record->kind;
    HRESULT hr;
    if (IsEqualGUID(k, MidiNotify_DataChanged)) hr = OnDataChanged(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DE4)) hr = OnNotifyDE4(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DE5)) hr = OnNotifyDE5(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DE3)) hr = OnNotifyDE3(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_PortsChanged)) hr = OnPortsChanged(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DE7)) hr = OnNotifyDE7(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DEE)) hr = OnNotifyDEE(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DE8)) hr = OnNotifyDE8(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DE9)) hr = OnNotifyDE9(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DEA)) hr = OnNotifyDEA(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DEB)) hr = OnNotifyDEB(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DEC)) hr = OnNotifyDEC(record, fromSink);
    else if (IsEqualGUID(k, MidiNotify_DE1)) hr = OnNotifyDE1(record, fromSink);
    else hr = OnNotifyOther(record, fromSink);
    if (hr == 0 && fromSink && ((m_stateFlags & KWPLUGIN_REFRESH_PENDING) || (flags & MIDI_CHANGE_REFRESHNOW)) &&
        m_page)
        m_page->PostTracksChanged(record);
    return hr;
}

// Data changes by level: the list side completes this.
HRESULT CMidiPlugInBase::OnDataChanged(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnNotifyDE4(const MidiNotifyRecord *, BOOL) { return 1; }
HRESULT CMidiPlugInBase::OnNotifyDE5(const MidiNotifyRecord *, BOOL) { return 1; }
HRESULT CMidiPlugInBase::OnNotifyDE3(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnPortsChanged(const MidiNotifyRecord *, BOOL)
{
    RefreshOutputPorts();
    RefreshInputPorts();
    m_stateFlags |= KWPLUGIN_REFRESH_PENDING;
    return 0;
}

HRESULT CMidiPlugInBase::OnNotifyDE7(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnNotifyDEE(const MidiNotifyRecord *record, BOOL fromSink)
{
    return fromSink ? QueueNotify(record) : 1;
}

HRESULT CMidiPlugInBase::OnNotifyDE8(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnNotifyDE9(const MidiNotifyRecord *record, BOOL fromSink)
{
    return fromSink ? QueueNotify(record) : 0;
}

HRESULT CMidiPlugInBase::OnNotifyDEA(const MidiNotifyRecord *record, BOOL fromSink)
{
    return fromSink ? QueueNotify(record) : 0;
}

HRESULT CMidiPlugInBase::OnNotifyDEB(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnNotifyDEC(const MidiNotifyRecord *, BOOL)
{
    m_stateFlags |= KWPLUGIN_REFRESH_PENDING;
    return 0;
}

HRESULT CMidiPlugInBase::OnNotifyOther(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnNotifyDE1(const MidiNotifyRecord *record, BOOL fromSink)
{
    if (fromSink) QueueNotify(record);
    return 0;
}

HRESULT CMidiPlugInBase::OnNotifyReserved(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::QueueNotify(const MidiNotifyRecord *record)
{
    if (!record) return E_POINTER;
    EnterCriticalSection(&m_queueLock);
    HRESULT hr = S_OK;
    if (!m_notifyQueue)
        hr = KwList_CreateExZ(&m_notifyQueue, kNotifySize, 8, 8, KWLIST_FREETHREADED | KWLIST_INPLACE, nullptr,
                              nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = KwList_InsertList(m_notifyQueue, m_notifyQueue->count, record, 1);
    LeaveCriticalSection(&m_queueLock);
    if (SUCCEEDED(hr)) m_stateFlags |= KWPLUGIN_REFRESH_PENDING;
    return hr;
}

HRESULT CMidiPlugInBase::DrainNotifyQueue(BOOL discard)
{
    EnterCriticalSection(&m_queueLock);
    tKWLIST *queue = m_notifyQueue;
    m_notifyQueue = nullptr;
    LeaveCriticalSection(&m_queueLock);
    HRESULT hr = 1;
    if (queue) {
        if (!discard) {
            for (int i = 0; i < queue->count; ++i) {
                MidiNotifyRecord record;
                memcpy(&record, (BYTE *)queue->storage + i * queue->itemSize, sizeof(record));
                Notify(&record, FALSE);
            }
        }
        hr = queue->count ? 0 : 1;
        KwList_Destroy(queue);
    }
    m_stateFlags &= ~KWPLUGIN_DATA_POSTED;
    return hr;
}

HRESULT CMidiPlugInBase::OnTransportNotify(DWORD a, DWORD b)
{
    if (m_page) m_page->PostPositionChanged(a, b);
    return 0;
}

HRESULT CMidiPlugInBase::ClearPositionPending()
{
    m_stateFlags &= ~KWPLUGIN_POSITION_POSTED;
    return 0;
}

// The test host's MIDI output (logs what it is sent) and input source (serves a script).
#include "host/testhost.h"

#include <string.h>

namespace {

// Two COM objects stand in for MIDI hardware, and each asks its FaultTable first whether a call is
// to fail. The output turns every accepted record into a log entry that owns its bytes. The input
// source moves scripted records from Queue through the current filter to the caller of First or
// Next, which share Serve. Queue, filter and logs are guarded by each object's m_lock, and the
// getters return copies, so a test can read them while another thread keeps calling.
bool IsBufferKind(DWORD kind) { return (kind & MIDI_KINDS_BUFFER) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Output

TestOutput::TestOutput() : m_ref(1) {}

STDMETHODIMP TestOutput::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiOutput)) {
        *ppv = static_cast<IMidiOutput *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestOutput::AddRef() { return (ULONG)InterlockedIncrement(&m_ref); }

STDMETHODIMP_(ULONG) TestOutput::Release()
{
    LONG n = InterlockedDecrement(&m_ref);
    // The result comes from n because m_ref is gone once the object has deleted itself.
    if (n == 0) delete this;
    return (ULONG)n;
}

HRESULT STDMETHODCALLTYPE TestOutput::Send(const MidiEventRecord *record, DWORD flag)
{
    // An injected fault or a null record returns before anything is stored, so m_sent holds
    // accepted records only.
    HRESULT hr = faults.Check(L"Send");
    if (FAILED(hr)) return hr;
    if (!record) return E_POINTER;
    Sent s;
    s.record = *record;
    s.flag = flag;
    if (IsBufferKind(record->kind)) {
        // A null pointer or a zero length gives empty data, while record.length keeps the sender's
        // value.
        if (record->buffer && record->length) s.data.assign(record->buffer, record->buffer + record->length);
        // The sender may free its buffer after the call, so the log must not keep the pointer.
        s.record.buffer = nullptr;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_sent.push_back(s);
    return S_OK;
}

std::vector<TestOutput::Sent> TestOutput::SentRecords() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent;
}

void TestOutput::ClearSent()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_sent.clear();
}

// ---------------------------------------------------------------------------
// Input source

TestInputSource::TestInputSource() : m_ref(1), m_filterOn(false) {}

STDMETHODIMP TestInputSource::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiInputSource)) {
        *ppv = static_cast<IMidiInputSource *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestInputSource::AddRef() { return (ULONG)InterlockedIncrement(&m_ref); }

STDMETHODIMP_(ULONG) TestInputSource::Release()
{
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0) delete this;
    return (ULONG)n;
}

HRESULT STDMETHODCALLTYPE TestInputSource::SetFilter(const MidiPortFilter *filter, DWORD)
{
    HRESULT hr = faults.Check(L"SetFilter");
    std::lock_guard<std::mutex> g(m_lock);
    FilterCall call;
    call.null = filter == nullptr;
    if (filter)
        for (DWORD i = 0; i < filter->count && i < 256; ++i) call.ports.push_back(filter->ports[i]);
    m_filters.push_back(call);
    m_calls.push_back({L"SetFilter", 0, hr});
    // The failed call is already in both logs, but the filter in force stays as it was.
    if (FAILED(hr)) return hr;
    m_filterOn = !call.null;
    m_filter = call.ports;
    return S_OK;
}

bool TestInputSource::Matches(const Item &item) const
{
    // A null filter lets everything through, while a filter with no ports is still on and matches
    // nothing.
    if (!m_filterOn) return true;
    for (DWORD p : m_filter)
        if (p == item.record.port) return true;
    return false;
}

// Hands out the first queued record that passes the filter and removes it from the queue.
HRESULT TestInputSource::Serve(const wchar_t *method, BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size)
{
    HRESULT hr = faults.Check(method);
    std::lock_guard<std::mutex> g(m_lock);
    // An injected fault leaves the queue and the caller's variables alone, so the same record is
    // served by the next call.
    if (FAILED(hr)) {
        m_calls.push_back({method, size, hr});
        return hr;
    }
    if (!got || !record || !more) hr = E_POINTER;
    else if (size != sizeof(MidiEventRecord)) hr = E_INVALIDARG;
    if (FAILED(hr)) {
        m_calls.push_back({method, size, hr});
        return hr;
    }
    *got = FALSE;
    *more = FALSE;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (!Matches(*it)) continue;
        *record = it->record;
        if (IsBufferKind(it->record.kind)) {
            record->buffer = nullptr;
            if (!it->data.empty()) {
                // The caller owns this block and has to release it with CoTaskMemFree.
                record->buffer = (BYTE *)CoTaskMemAlloc(it->data.size());
                if (record->buffer) memcpy(record->buffer, it->data.data(), it->data.size());
            }
            record->length = (DWORD)it->data.size();
        }
        *got = TRUE;
        // Erasing invalidates the iterator, so the loop must end here. Records skipped by the
        // filter keep their place and can be served after a filter change.
        m_queue.erase(it);
        break;
    }
    // This looks at the queue after the removal. With ports 1, 2, 1 queued and a filter on 1, the
    // first call reports more, the second does not, and the third returns S_OK with got FALSE.
    for (auto &i : m_queue)
        if (Matches(i)) {
            *more = TRUE;
            break;
        }
    m_calls.push_back({method, size, S_OK});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestInputSource::First(BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size)
{
    // First does not rewind; it differs from Next only in the name used for faults and the log.
    return Serve(L"First", got, record, more, size);
}

HRESULT STDMETHODCALLTYPE TestInputSource::Next(BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size)
{
    return Serve(L"Next", got, record, more, size);
}

void TestInputSource::Queue(const MidiEventRecord &record, const std::vector<BYTE> &data)
{
    std::lock_guard<std::mutex> g(m_lock);
    Item item;
    item.record = record;
    item.data = data;
    // The bytes must come in data, as the caller's pointer is not followed.
    if (IsBufferKind(record.kind)) item.record.buffer = nullptr;
    m_queue.push_back(item);
}

size_t TestInputSource::Pending() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // Records that the current filter holds back are counted too.
    return m_queue.size();
}

std::vector<TestInputSource::FilterCall> TestInputSource::Filters() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_filters;
}

std::vector<TestInputSource::Call> TestInputSource::Calls() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

void TestInputSource::ClearLog()
{
    std::lock_guard<std::mutex> g(m_lock);
    // The queue, the active filter and the pending faults survive this.
    m_filters.clear();
    m_calls.clear();
}

bool TestInputSource::FilterActive() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_filterOn;
}

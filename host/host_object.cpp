// The test host object: property sets, time converter, port lists and connection points
// over one event store.
#include "host/testhost.h"
#include "host/transport.h"

#include <olectl.h>

#include <string.h>
#include <wchar.h>

namespace {

// Builds the map key for one property, the set's GUID in text form followed by both keys in
// decimal, so set G with keys 3 and 0 becomes "{G}/3/0". The slashes keep key pairs such as 1, 23
// and 12, 3 apart. The buffers fit the worst case: a GUID takes 38 characters and its terminator,
// and two ten-digit keys with slashes take 22 and theirs.
std::wstring PropKey(REFGUID set, DWORD key1, DWORD key2)
{
    wchar_t text[96];
    StringFromGUID2(set, text, 40);
    wchar_t tail[32];
    swprintf(tail, 32, L"/%lu/%lu", (unsigned long)key1, (unsigned long)key2);
    return std::wstring(text) + tail;
}

// Copies a string, terminator included, into task memory, which the receiver frees with
// CoTaskMemFree. Null when the allocation fails.
WCHAR *TaskCopy(const std::wstring &text)
{
    WCHAR *p = (WCHAR *)CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR));
    if (p) memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection points

TestConnectionPoint::~TestConnectionPoint()
{
    // Drops the reference that Advise took for each sink still connected.
    for (auto &s : m_sinks) s.second->Release();
    m_sinks.clear();
}

STDMETHODIMP TestConnectionPoint::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
        *ppv = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The point has no count of its own: it lives inside the host, so a reference to it is a reference
// to the host and keeps both alive. Releasing the last one through a point deletes the host, and
// the point with it.
STDMETHODIMP_(ULONG) TestConnectionPoint::AddRef() { return m_host->AddRef(); }
STDMETHODIMP_(ULONG) TestConnectionPoint::Release() { return m_host->Release(); }

STDMETHODIMP TestConnectionPoint::GetConnectionInterface(IID *iid)
{
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

STDMETHODIMP TestConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **container)
{
    if (!container) return E_POINTER;
    *container = static_cast<IConnectionPointContainer *>(m_host);
    // The returned pointer is the host itself, so the reference goes on the host's count.
    m_host->AddRef();
    return S_OK;
}

// Connects a sink and hands out the cookie that Unadvise takes. The call is logged even when an
// injected fault makes it fail, and the cookie is 0 on every failure past the null check.
STDMETHODIMP TestConnectionPoint::Advise(IUnknown *sink, DWORD *cookie)
{
    if (!cookie) return E_POINTER;
    *cookie = 0;
    HRESULT hr = m_host->faults.Check(L"Advise");
    m_host->Log(L"Advise");
    if (FAILED(hr)) return hr;
    if (!sink) return E_POINTER;
    IUnknown *held = nullptr;
    // The pointer kept is the one returned for m_iid, not the one passed in. SendNotify and
    // SendTransport cast it straight to the sink interface, which is valid only because of this
    // query. The reference it brings belongs to m_sinks until Unadvise or the destructor releases
    // it.
    if (FAILED(sink->QueryInterface(m_iid, (void **)&held)) || !held) return CONNECT_E_CANNOTCONNECT;
    // Locked only now, so that the sink's QueryInterface runs without the point's lock held.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    DWORD c = m_next++;
    m_sinks[c] = held;
    *cookie = c;
    return S_OK;
}

STDMETHODIMP TestConnectionPoint::Unadvise(DWORD cookie)
{
    HRESULT hr = m_host->faults.Check(L"Unadvise");
    m_host->Log(L"Unadvise");
    if (FAILED(hr)) return hr;
    IUnknown *sink = nullptr;
    {
        // The entry leaves the map under the lock, but the sink is released after it, because the
        // last Release may run the sink's destructor, which may call back into the host.
        std::lock_guard<std::recursive_mutex> g(m_lock);
        auto it = m_sinks.find(cookie);
        if (it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
        sink = it->second;
        m_sinks.erase(it);
    }
    sink->Release();
    return S_OK;
}

STDMETHODIMP TestConnectionPoint::EnumConnections(IEnumConnections **e)
{
    if (e) *e = nullptr;
    return E_NOTIMPL;
}

// Returns a snapshot with one added reference per sink, so callers can call the sinks without
// holding the lock, while others connect or disconnect. A caller that skips the Release leaks the
// sink.
std::vector<IUnknown *> TestConnectionPoint::Sinks() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<IUnknown *> out;
    for (auto &s : m_sinks) {
        s.second->AddRef();   // the caller releases: a sink may unadvise while it is called
        out.push_back(s.second);
    }
    return out;
}

size_t TestConnectionPoint::Count() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_sinks.size();
}

// ---------------------------------------------------------------------------
// The host object

TestHost::TestHost()
    : m_ref(1), m_store(new TestEventStore()), m_notifyPoint(this, IID_IMidiNotifySink),
      m_transportPoint(this, IID_IMidiTransportSink)
{
    // The store calls this with each change record, and SendNotify passes it on to the connected
    // sinks. The lambda holds a bare pointer to the host, which is why the destructor has to clear
    // it.
    m_store->SetNotifyHandler([this](const MidiNotifyRecord &r) { SendNotify(r); });
    DWORD transport = 0;
    // The starting values go in through SetProperty rather than Set, so they leave no trace in the
    // call log or the set log and report no seek.
    SetProperty(MidiProp_TransportFlags, 0, 0, &transport, sizeof(transport));
    MidiLoopRegion loop = {0, 3840, MIDI_UNIT_TICKS, 0};
    SetProperty(MidiProp_LoopRegion, 0, 0, &loop, sizeof(loop));
    MidiPosition position = {0, MIDI_UNIT_TICKS, 0};
    SetProperty(MidiProp_Position, 0, 0, &position, sizeof(position));
    DWORD scale[3] = {0, 0, 2};
    SetProperty(MidiProp_TickScale, 0, 0, scale, sizeof(scale));
    LONG transpose = 0;
    SetProperty(MidiProp_GlobalTranspose, 0, 0, &transpose, sizeof(transpose));
    // The meter list starts with an entry at measure 1 and AddMeter can replace it but not remove
    // it. MeasureStart and ToMeasures both count from that entry.
    m_meters.push_back({1, 4, 4});
}

TestHost::~TestHost()
{
    // A client may still hold a reference to the store, which then outlives the host. Without
    // clearing the handler first, a later change would call into the deleted host.
    m_store->SetNotifyHandler(nullptr);
    m_store->Release();
}

// Each interface but IUnknown can be withheld through its flag in offers, and a request is logged
// before the flag is looked at, so refused requests show up as well. An injected fault returns
// before anything is logged.
STDMETHODIMP TestHost::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    HRESULT hr = faults.Check(L"QueryInterface");
    if (FAILED(hr)) return hr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = Unknown();
    } else if (IsEqualIID(riid, IID_IMidiEventStore)) {
        Log(L"QueryInterface IMidiEventStore");
        if (!offers.eventStore) return E_NOINTERFACE;
        *ppv = static_cast<IMidiEventStore *>(m_store);
        // The store is a separate object with its own count, so this branch references the store
        // and returns early. Falling through to the AddRef below would count the host instead.
        m_store->AddRef();
        return S_OK;
    } else if (IsEqualIID(riid, IID_IMidiPropertySets)) {
        Log(L"QueryInterface IMidiPropertySets");
        if (offers.propertySets) *ppv = static_cast<IMidiPropertySets *>(this);
    } else if (IsEqualIID(riid, IID_IMidiTimeConverter)) {
        Log(L"QueryInterface IMidiTimeConverter");
        if (offers.timeConverter) *ppv = static_cast<IMidiTimeConverter *>(this);
    } else if (IsEqualIID(riid, IID_IMidiPortList)) {
        Log(L"QueryInterface IMidiPortList");
        if (offers.portList) *ppv = static_cast<IMidiPortList *>(this);
    } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
        Log(L"QueryInterface IConnectionPointContainer");
        if (offers.connectionPoints) *ppv = static_cast<IConnectionPointContainer *>(this);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) TestHost::AddRef() { return (ULONG)InterlockedIncrement(&m_ref); }

STDMETHODIMP_(ULONG) TestHost::Release()
{
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0) delete this;
    // Returns the local copy, since m_ref is gone once the object has been deleted.
    return (ULONG)n;
}

void TestHost::Log(const std::wstring &entry)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // The log is bounded: an append that finds 200000 entries first drops the oldest 100000,
    // leaving 100001 afterwards. An index into it therefore doesn't stay valid over a long run.
    TestLogAppend(m_calls, entry);
}

std::vector<std::wstring> TestHost::CallLog() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_calls;
}

void TestHost::ClearCallLog()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_calls.clear();
}

// ---- property sets

bool TestHost::SizeOf(REFGUID set, DWORD *size)
{
    struct { const GUID *g; DWORD size; } table[] = {
        {&MidiProp_TransportFlags, MIDIPROP_TRANSPORT_SIZE}, {&MidiProp_LoopRegion, MIDIPROP_LOOPREGION_SIZE},
        {&MidiProp_Position, MIDIPROP_POSITION_SIZE},         {&MidiProp_TickScale, MIDIPROP_TICKSCALE_SIZE},
        {&MidiProp_GlobalTranspose, MIDIPROP_TRANSPOSE_SIZE}, {&MidiProp_KeyedValue, MIDIPROP_KEYED_SIZE},
        {&MidiProp_UnkeyedValue, MIDIPROP_UNKEYED_SIZE},      {&MidiProp_Record, MIDIPROP_RECORD_SIZE},
    };
    for (auto &e : table) {
        if (IsEqualGUID(set, *e.g)) {
            *size = e.size;
            return true;
        }
    }
    return false;
}

HRESULT STDMETHODCALLTYPE TestHost::Get(REFGUID set, DWORD key1, DWORD key2, DWORD, DWORD size, void *out)
{
    Log(L"Get");
    HRESULT hr = faults.Check(L"Get");
    if (FAILED(hr)) return hr;
    DWORD expected = 0;
    if (!SizeOf(set, &expected)) return E_INVALIDARG;
    if (size != expected) return E_INVALIDARG;
    if (!out) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_props.find(PropKey(set, key1, key2));
    if (it == m_props.end()) memset(out, 0, size);   // never set: zero
    else memcpy(out, it->second.data(), size);
    return S_OK;
}

// Stores a client's value and records it in the set log. The checks run in a fixed order (fault,
// known set, size, null pointer, read-only set), which decides the result when several apply.
HRESULT STDMETHODCALLTYPE TestHost::Set(REFGUID set, DWORD key1, DWORD key2, DWORD size, const void *in)
{
    Log(L"Set");
    HRESULT hr = faults.Check(L"Set");
    if (FAILED(hr)) return hr;
    DWORD expected = 0;
    if (!SizeOf(set, &expected)) return E_INVALIDARG;
    if (size != expected) return E_INVALIDARG;
    if (!in) return E_POINTER;
    if (IsEqualGUID(set, MidiProp_Record)) return E_ACCESSDENIED;   // read only
    {
        // This scope ends before the seek is reported, so a sink that reads the position back
        // already gets the new value.
        std::lock_guard<std::recursive_mutex> g(m_lock);
        std::vector<BYTE> data((const BYTE *)in, (const BYTE *)in + size);
        m_props[PropKey(set, key1, key2)] = data;
        m_setLog.push_back({set, key1, key2, data});
    }
    // A seek is reported to the transport sinks, outside the lock.
    if (IsEqualGUID(set, MidiProp_Position)) testhost::OnPositionSet(this, *static_cast<const MidiPosition *>(in));
    return S_OK;
}

std::vector<TestHost::PropertySet> TestHost::SetLog() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_setLog;
}

void TestHost::ClearSetLog()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_setLog.clear();
}

// The test side's read: no log entry and no fault check. Unlike Get, which gives zeros for a value
// never set, it returns false and leaves out untouched, also when the stored size differs.
bool TestHost::Property(REFGUID set, DWORD key1, DWORD key2, void *out, DWORD size) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_props.find(PropKey(set, key1, key2));
    if (it == m_props.end() || it->second.size() != size) return false;
    memcpy(out, it->second.data(), size);
    return true;
}

// The test side's write: it skips the log, faults, size check and seek report, and can fill
// MidiProp_Record, which Set refuses.
void TestHost::SetProperty(REFGUID set, DWORD key1, DWORD key2, const void *in, DWORD size)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_props[PropKey(set, key1, key2)] = std::vector<BYTE>((const BYTE *)in, (const BYTE *)in + size);
}

// ---- time: ticks at 120 beats a minute

void TestHost::AddMeter(LONG measure, LONG numerator, LONG denominator)
{
    // A zero numerator would make a measure zero ticks long, and ToMeasures divides by that
    // length.
    if (measure < 1 || numerator < 1 || denominator < 1) return;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Keeps the list in ascending order with one entry per measure: an equal measure is replaced,
    // otherwise the new entry goes before the first later one. MeasureStart stops at the first
    // later measure and depends on this order.
    for (auto it = m_meters.begin(); it != m_meters.end(); ++it) {
        if (it->measure == measure) {
            *it = {measure, numerator, denominator};
            return;
        }
        if (it->measure > measure) {
            m_meters.insert(it, {measure, numerator, denominator});
            return;
        }
    }
    m_meters.push_back({measure, numerator, denominator});
}

// Ticks at which the measure starts, and the meter in force there.
LONGLONG TestHost::MeasureStart(LONG measure, LONG *numerator, LONG *denominator) const
{
    // Adds up whole segments, each at the meter in force before the next change, then the rest at
    // the last meter. With 4/4 from measure 1, 3/4 from measure 3 and B ticks a beat, measure 5
    // starts at 2 x 4B + 2 x 3B = 14B. It takes no lock itself; its callers hold m_lock.
    LONGLONG start = 0;
    LONG num = 4, den = 4, at = 1;
    for (size_t i = 0; i < m_meters.size(); ++i) {
        const TestMeter &m = m_meters[i];
        if (m.measure > measure) break;
        start += (LONGLONG)(m.measure - at) * num * BeatTicks(den);
        at = m.measure;
        num = m.numerator;
        den = m.denominator;
    }
    start += (LONGLONG)(measure - at) * num * BeatTicks(den);
    if (numerator) *numerator = num;
    if (denominator) *denominator = den;
    return start;
}

// Ticks to 100-ns units along the tempo map, rounded to the nearest unit. Every segment adds
// ticks x microseconds a quarter x 10 over the same denominator, so one tempo gives exactly
// what a single division would.
static LONGLONG TicksToUnits(const std::vector<TestEventStore::Tempo> &map, LONGLONG ticks, LONG tpq)
{
    if (tpq <= 0) return 0;
    LONGLONG num = 0;
    // Before tick 0 the first tempo is extended backwards.
    if (ticks < 0) {
        num = ticks * map.front().usPerQuarter * 10;
    } else {
        // At 480 ticks a quarter, with 500000 from tick 0 and 1000000 from tick 480, tick 960 sums
        // 480 x 5000000 + 480 x 10000000 = 7200000000, which divided by 480 gives 15000000 units,
        // or 1.5 seconds.
        for (size_t i = 0; i < map.size() && map[i].tick < ticks; ++i) {
            LONGLONG end = i + 1 < map.size() && map[i + 1].tick < ticks ? map[i + 1].tick : ticks;
            num += (end - map[i].tick) * map[i].usPerQuarter * 10;
        }
    }
    return (num + tpq / 2) / tpq;
}

// 100-ns units to ticks along the tempo map, truncated.
static LONGLONG UnitsToTicks(const std::vector<TestEventStore::Tempo> &map, LONGLONG units, LONG tpq)
{
    if (tpq <= 0) return 0;
    LONGLONG startNum = 0;   // the segment's start in units x tpq
    size_t i = 0;
    // Finds the segment holding the time; zero and negative times stay in the first. Both sides
    // are compared multiplied by tpq, so no rounding builds up from one segment to the next.
    if (units > 0) {
        for (; i + 1 < map.size(); ++i) {
            LONGLONG next = startNum + (map[i + 1].tick - map[i].tick) * map[i].usPerQuarter * 10;
            if (next > units * tpq) break;
            startNum = next;
        }
    }
    // For 15000000 units at 480 ticks a quarter, with 500000 from tick 0 and 1000000 from tick
    // 480, the second segment starts at 2400000000, and 480 + 4800000000 / 10000000 gives tick
    // 960.
    return map[i].tick + (units * tpq - startNum) / ((LONGLONG)map[i].usPerQuarter * 10);
}

HRESULT STDMETHODCALLTYPE TestHost::ConvertTime(LONGLONG time, DWORD unit, LONG, LONGLONG *outTime, DWORD targetUnit,
                                                LONG)
{
    Log(L"ConvertTime");
    HRESULT hr = faults.Check(L"ConvertTime");
    if (FAILED(hr)) return hr;
    if (!outTime) return E_POINTER;
    // The units are checked before the equal-unit shortcut, so an unknown unit is refused even
    // when both are the same.
    if ((unit != MIDI_UNIT_TIME && unit != MIDI_UNIT_TICKS) ||
        (targetUnit != MIDI_UNIT_TIME && targetUnit != MIDI_UNIT_TICKS))
        return E_INVALIDARG;
    if (unit == targetUnit) *outTime = time;
    else if (unit == MIDI_UNIT_TIME) *outTime = UnitsToTicks(m_store->TempoMap(), time, ticksPerQuarter);
    else *outTime = TicksToUnits(m_store->TempoMap(), time, ticksPerQuarter);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestHost::ToMeasures(LONGLONG time, DWORD unit, LONG base, LONG *measure, LONG *beat,
                                               LONG *tick)
{
    Log(L"ToMeasures");
    HRESULT hr = faults.Check(L"ToMeasures");
    if (FAILED(hr)) return hr;
    if (!measure || !beat || !tick) return E_POINTER;
    LONGLONG ticks = time;
    if (unit == MIDI_UNIT_TIME) {
        ticks = UnitsToTicks(m_store->TempoMap(), time, ticksPerQuarter);
    } else if (unit != MIDI_UNIT_TICKS) {
        return E_INVALIDARG;
    }
    // Times before the song's start report measure 1, beat 1, tick 0.
    if (ticks < 0) ticks = 0;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Find the meter segment, then divide inside it.
    LONGLONG segStart = 0;
    LONG segMeasure = 1, num = 4, den = 4;
    for (size_t i = 0; i < m_meters.size(); ++i) {
        LONG n, d;
        LONGLONG s = MeasureStart(m_meters[i].measure, &n, &d);
        // A time exactly on a meter change belongs to the new meter, because only a later start
        // ends the search.
        if (s > ticks) break;
        segStart = s;
        segMeasure = m_meters[i].measure;
        num = n;
        den = d;
    }
    LONGLONG beatTicks = BeatTicks(den), measureTicks = beatTicks * num;
    // With 4/4 from measure 1, 3/4 from measure 3 and 480 ticks a beat, tick 5765 lies 1925 past
    // the segment start at 3840. A measure is 1440 ticks, so that is measure 4 with 485 left: beat
    // 2, tick 5.
    LONGLONG into = ticks - segStart;
    *measure = segMeasure + (LONG)(into / measureTicks);
    into %= measureTicks;
    *beat = 1 + (LONG)(into / beatTicks);
    *tick = (LONG)(into % beatTicks);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestHost::FromMeasures(LONG measure, LONG beat, LONG tick, LONGLONG *outTime, DWORD unit,
                                                 LONG base)
{
    Log(L"FromMeasures");
    HRESULT hr = faults.Check(L"FromMeasures");
    if (FAILED(hr)) return hr;
    if (!outTime) return E_POINTER;
    if (measure < 1 || beat < 1) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    LONG num, den;
    LONGLONG ticks = MeasureStart(measure, &num, &den);
    // Beats and ticks beyond their range carry into the following beats and measures.
    ticks += (LONGLONG)(beat - 1) * BeatTicks(den) + tick;
    // Only a negative tick can lead here, such as measure 1, beat 1, tick -10.
    if (ticks < 0) ticks = 0;
    // Goes through the public method, so one FromMeasures call also logs ConvertTime and can fail
    // with a fault set for it. ConvertTime's Log takes m_lock again while it is held here, which
    // works because the mutex is recursive.
    return ConvertTime(ticks, MIDI_UNIT_TICKS, base, outTime, unit, base);
}

HRESULT STDMETHODCALLTYPE TestHost::GetValue(DWORD which, LONG *value)
{
    Log(L"GetValue");
    HRESULT hr = faults.Check(L"GetValue");
    if (FAILED(hr)) return hr;
    if (!value) return E_POINTER;
    if (which != MIDI_VALUE_TICKS_PER_QUARTER) return E_INVALIDARG;
    *value = ticksPerQuarter;
    return S_OK;
}

// ---- ports

HRESULT STDMETHODCALLTYPE TestHost::GetPorts(BOOL output, DWORD *count, MidiPortEntry **ports)
{
    Log(output ? L"GetPorts output" : L"GetPorts input");
    HRESULT hr = faults.Check(L"GetPorts");
    if (FAILED(hr)) return hr;
    if (!count || !ports) return E_POINTER;
    *count = 0;
    *ports = nullptr;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const std::vector<TestPort> &list = output ? outputPorts : inputPorts;
    if (list.empty()) return S_OK;
    MidiPortEntry *array = (MidiPortEntry *)CoTaskMemAlloc(list.size() * sizeof(MidiPortEntry));
    if (!array) return E_OUTOFMEMORY;
    for (size_t i = 0; i < list.size(); ++i) {
        array[i].id = list[i].id;
        array[i].guid = list[i].guid;
        array[i].name = TaskCopy(list[i].name);
    }
    *count = (DWORD)list.size();
    *ports = array;
    return S_OK;
}

// ---- connection points

STDMETHODIMP TestHost::EnumConnectionPoints(IEnumConnectionPoints **e)
{
    if (e) *e = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP TestHost::FindConnectionPoint(REFIID riid, IConnectionPoint **point)
{
    Log(L"FindConnectionPoint");
    if (!point) return E_POINTER;
    *point = nullptr;
    HRESULT hr = faults.Check(L"FindConnectionPoint");
    if (FAILED(hr)) return hr;
    if (IsEqualIID(riid, IID_IMidiNotifySink) && offers.notifyPoint) *point = &m_notifyPoint;
    else if (IsEqualIID(riid, IID_IMidiTransportSink) && offers.transportPoint) *point = &m_transportPoint;
    if (!*point) return CONNECT_E_NOCONNECTION;
    // The point forwards its count to the host, so this is the reference the caller gives up by
    // releasing the point.
    AddRef();
    return S_OK;
}

// Calls each connected sink in turn with no host or point lock held and collects their results; a
// failing sink doesn't stop the rest. The Release pairs with the reference Sinks added.
std::vector<HRESULT> TestHost::SendNotify(const MidiNotifyRecord &record)
{
    std::vector<HRESULT> results;
    for (IUnknown *sink : m_notifyPoint.Sinks()) {
        results.push_back(static_cast<IMidiNotifySink *>(sink)->OnNotify(&record));
        sink->Release();
    }
    return results;
}

std::vector<HRESULT> TestHost::SendTransport(DWORD a, DWORD b)
{
    std::vector<HRESULT> results;
    for (IUnknown *sink : m_transportPoint.Sinks()) {
        results.push_back(static_cast<IMidiTransportSink *>(sink)->OnTransport(a, b));
        sink->Release();
    }
    return results;
}

// Plays the host's part in handing input to a plug-in: asks it for its input sink, makes one call
// with an info record that is zero but for the flags, and returns the sink's result.
HRESULT TestHost::DeliverInput(IUnknown *plugIn, IMidiInputSource *source, DWORD infoFlags)
{
    if (!plugIn) return E_POINTER;
    IMidiInputSink *sink = nullptr;
    HRESULT hr = plugIn->QueryInterface(IID_IMidiInputSink, (void **)&sink);
    // A query that succeeds but yields no pointer is reported as E_NOINTERFACE, so the caller
    // doesn't mistake it for a delivery.
    if (FAILED(hr) || !sink) return FAILED(hr) ? hr : E_NOINTERFACE;
    MidiInputInfo info;
    memset(&info, 0, sizeof(info));
    info.flags = infoFlags;
    hr = sink->OnMidiInput(source, &info);
    sink->Release();
    return hr;
}

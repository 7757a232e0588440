// The test host: an in-memory host object for the plug-in (event store, property sets, time
// converter, port lists, connection points), a MIDI output and input source, and an audit
// that tests assert on (reference counts, advises, a call log, task memory, injected faults).
#pragma once

#include "framework/midihost.h"
#include "host/event_store.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Audit

namespace testhost {

// Installs a process-wide IMallocSpy (once) that counts task-memory blocks.
void InstallMallocSpy();
bool MallocSpyInstalled();
// Task-memory blocks allocated while the spy was installed and not yet freed.
long TaskMemOutstanding();
// The task-memory blocks alive now.
std::set<void *> TaskMemSnapshot();
// All allocations and frees seen so far.
long TaskMemAllocs();
long TaskMemFrees();

// "Fail call n of method M with HRESULT h": n = 1 is the next call of that method.
class FaultTable {
public:
    void Fail(const std::wstring &method, int n, HRESULT hr);
    void Clear();
    // Counts the call; the injected result, or S_OK to go on.
    HRESULT Check(const std::wstring &method);
    int Calls(const std::wstring &method) const;

private:
    struct Fault { int remaining; HRESULT hr; };
    mutable std::mutex m_lock;
    std::map<std::wstring, std::vector<Fault>> m_faults;
    std::map<std::wstring, int> m_calls;
};

// Current reference count of any COM object (AddRef then Release).
ULONG RefCount(IUnknown *object);

}  // namespace testhost

// ---------------------------------------------------------------------------
// MIDI output: logs a deep copy of every record sent.

class TestOutput : public IMidiOutput {
public:
    struct Sent {
        MidiEventRecord record;   // buffer pointer cleared
        std::vector<BYTE> data;   // buffer kinds: the bytes
        DWORD flag;
    };
    TestOutput();   // count 1 for the creator
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    HRESULT STDMETHODCALLTYPE Send(const MidiEventRecord *record, DWORD flag) override;

    std::vector<Sent> SentRecords() const;
    void ClearSent();
    LONG Refs() const { return m_ref; }
    testhost::FaultTable faults;   // "Send"

private:
    virtual ~TestOutput() = default;
    mutable std::mutex m_lock;
    LONG m_ref;
    std::vector<Sent> m_sent;
};

// ---------------------------------------------------------------------------
// MIDI input source: a scripted queue of records served by First/Next through the filter.

class TestInputSource : public IMidiInputSource {
public:
    struct FilterCall {
        bool null;                 // SetFilter(null)
        std::vector<DWORD> ports;
    };
    struct Call {
        std::wstring method;       // "SetFilter", "First", "Next"
        DWORD size;                // First/Next: the size argument
        HRESULT result;
    };
    TestInputSource();   // count 1 for the creator
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    HRESULT STDMETHODCALLTYPE SetFilter(const MidiPortFilter *filter, DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE First(BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size) override;
    HRESULT STDMETHODCALLTYPE Next(BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size) override;

    // Adds a record to the queue (buffer kinds: data is copied and handed out in task memory).
    void Queue(const MidiEventRecord &record, const std::vector<BYTE> &data = {});
    size_t Pending() const;
    std::vector<FilterCall> Filters() const;
    std::vector<Call> Calls() const;
    void ClearLog();
    bool FilterActive() const;     // the last SetFilter was not null
    testhost::FaultTable faults;   // "SetFilter", "First", "Next"

private:
    virtual ~TestInputSource() = default;
    struct Item { MidiEventRecord record; std::vector<BYTE> data; };
    bool Matches(const Item &item) const;
    HRESULT Serve(const wchar_t *method, BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size);
    mutable std::mutex m_lock;
    LONG m_ref;
    std::vector<Item> m_queue;
    bool m_filterOn;
    std::vector<DWORD> m_filter;
    std::vector<FilterCall> m_filters;
    std::vector<Call> m_calls;
};

// ---------------------------------------------------------------------------
// The host object

struct TestPort {
    DWORD id;
    GUID guid;
    std::wstring name;
};

struct TestMeter {
    LONG measure;        // 1-based measure where the meter starts
    LONG numerator;
    LONG denominator;
};

class TestHost;

class TestConnectionPoint : public IConnectionPoint {
public:
    TestConnectionPoint(TestHost *host, REFIID iid) : m_host(host), m_iid(iid), m_next(1) {}
    ~TestConnectionPoint();
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetConnectionInterface(IID *iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer **container) override;
    STDMETHODIMP Advise(IUnknown *sink, DWORD *cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections **e) override;

    std::vector<IUnknown *> Sinks() const;   // the sinks as queried for the point's IID, each AddRef'd
    size_t Count() const;

private:
    friend class TestHost;
    TestHost *m_host;
    IID m_iid;
    DWORD m_next;
    mutable std::recursive_mutex m_lock;
    std::map<DWORD, IUnknown *> m_sinks;
};

class TestHost : public IMidiPropertySets,
                 public IMidiTimeConverter,
                 public IMidiPortList,
                 public IConnectionPointContainer {
public:
    TestHost();   // count 1 for the creator; owns one event store
    // IUnknown (shared by every interface of the object)
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    IUnknown *Unknown() { return static_cast<IMidiPropertySets *>(this); }

    // IMidiPropertySets
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD key1, DWORD key2, DWORD reserved, DWORD size, void *out) override;
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD key1, DWORD key2, DWORD size, const void *in) override;
    // IMidiTimeConverter
    HRESULT STDMETHODCALLTYPE ConvertTime(LONGLONG time, DWORD unit, LONG base, LONGLONG *outTime, DWORD targetUnit,
                                          LONG targetBase) override;
    HRESULT STDMETHODCALLTYPE ToMeasures(LONGLONG time, DWORD unit, LONG base, LONG *measure, LONG *beat,
                                         LONG *tick) override;
    HRESULT STDMETHODCALLTYPE FromMeasures(LONG measure, LONG beat, LONG tick, LONGLONG *outTime, DWORD unit,
                                           LONG base) override;
    HRESULT STDMETHODCALLTYPE GetValue(DWORD which, LONG *value) override;
    // IMidiPortList
    HRESULT STDMETHODCALLTYPE GetPorts(BOOL output, DWORD *count, MidiPortEntry **ports) override;
    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints **e) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint **point) override;

    // ---- switches: an interface that is switched off is refused by QueryInterface
    struct Offers {
        bool eventStore = true, propertySets = true, timeConverter = true, portList = true, connectionPoints = true;
        bool notifyPoint = true, transportPoint = true;   // FindConnectionPoint answers
    } offers;

    // ---- the store
    TestEventStore *Store() { return m_store; }

    // ---- notifications to every advised sink; the results in advise order
    std::vector<HRESULT> SendNotify(const MidiNotifyRecord &record);
    std::vector<HRESULT> SendTransport(DWORD a, DWORD b);
    size_t NotifyAdvises() const { return m_notifyPoint.Count(); }
    size_t TransportAdvises() const { return m_transportPoint.Count(); }

    // ---- properties
    struct PropertySet {
        GUID set;
        DWORD key1, key2;
        std::vector<BYTE> data;
    };
    std::vector<PropertySet> SetLog() const;   // every successful Set, in order
    void ClearSetLog();
    // Reads a stored value directly (no log); false when never set and no default.
    bool Property(REFGUID set, DWORD key1, DWORD key2, void *out, DWORD size) const;
    void SetProperty(REFGUID set, DWORD key1, DWORD key2, const void *in, DWORD size);   // no log

    // ---- time: 960 ticks a quarter, 4/4 unless meters are added; the tempo follows the
    // store's tempo map (120 beats a minute unless set)
    void AddMeter(LONG measure, LONG numerator, LONG denominator);
    LONG ticksPerQuarter = 960;

    // ---- ports (edit freely; GetPorts copies them out in task memory)
    std::vector<TestPort> outputPorts;
    std::vector<TestPort> inputPorts;

    // ---- audit
    LONG Refs() const { return m_ref; }
    std::vector<std::wstring> CallLog() const;
    void ClearCallLog();
    testhost::FaultTable faults;   // "QueryInterface", "Get", "Set", "ConvertTime", "ToMeasures",
                                   // "FromMeasures", "GetValue", "GetPorts", "FindConnectionPoint",
                                   // "Advise", "Unadvise"

    // Calls the plug-in's IMidiInputSink::OnMidiInput(source, info) with the info word at
    // offset 24; E_NOINTERFACE when the plug-in has no input sink.
    static HRESULT DeliverInput(IUnknown *plugIn, IMidiInputSource *source, DWORD infoFlags);

private:
    friend class TestConnectionPoint;
    virtual ~TestHost();
    void Log(const std::wstring &entry);
    static bool SizeOf(REFGUID set, DWORD *size);
    LONGLONG MeasureStart(LONG measure, LONG *numerator, LONG *denominator) const;
    LONG BeatTicks(LONG denominator) const { return ticksPerQuarter * 4 / (denominator ? denominator : 4); }

    mutable std::recursive_mutex m_lock;
    LONG m_ref;
    TestEventStore *m_store;
    TestConnectionPoint m_notifyPoint;
    TestConnectionPoint m_transportPoint;
    std::map<std::wstring, std::vector<BYTE>> m_props;
    std::vector<PropertySet> m_setLog;
    std::vector<std::wstring> m_calls;
    std::vector<TestMeter> m_meters;
};

// ---------------------------------------------------------------------------
// The sample song: a conductor track (tempo, time signature, name) and a track with a fixed
// channel, transpose and velocity offset holding notes, controllers, program and patch
// changes, pitch bend, sysex, a text meta event and an RPN. Returns the number of events.
size_t BuildSampleSong(TestEventStore *store);
// A third track of that many events (notes and controllers from measure 2 on): a long song.
size_t AddLongTrack(TestEventStore *store, size_t events);

namespace testhost {

// Records in ticks for the store, every other field zero: a short event with its data bytes, and a
// buffer kind pointing at the caller's bytes (the store copies them).
MidiEventRecord Short(DWORD kind, LONGLONG tick, DWORD channel, BYTE d0, BYTE d1 = 0, BYTE d2 = 0, BYTE d3 = 0);
MidiEventRecord Buffer(DWORD kind, LONGLONG tick, const BYTE *bytes, DWORD length);

// The full path of a file in the running program's folder, where the build puts the module.
inline std::wstring BesideProgram(const WCHAR *file)
{
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path);
    const size_t slash = s.rfind(L'\\');
    if (slash != std::wstring::npos)
        s.resize(slash + 1);
    return s + file;
}

}  // namespace testhost

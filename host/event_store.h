// The test host's event store: tracks, blocks and events in memory behind IMidiEventStore,
// with a C++ side for building songs and inspecting them, a call log, fault injection, an
// undo log of the write brackets and the change notifications a host sends.
#pragma once

#include "framework/midihost.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The test host's logs keep the most recent entries only, so that a song of a million events
// fits in memory: past the limit the oldest half goes.
const size_t kTestLogLimit = 200000;
template <typename T> void TestLogAppend(std::vector<T> &log, const T &entry)
{
    if (log.size() >= kTestLogLimit) log.erase(log.begin(), log.begin() + kTestLogLimit / 2);
    log.push_back(entry);
}

// Results of the store beyond the usual ones.
#define TESTSTORE_E_NOTFOUND  ((HRESULT)0x80070490L)   // no item with that locator
#define TESTSTORE_E_BRACKET   ((HRESULT)0x8000FFFFL)   // strict mode: write outside a write bracket, End without Begin

class TestEventStore : public IMidiEventStore {
public:
    enum Method { M_First, M_Next, M_Previous, M_Read, M_Modify, M_Insert, M_Delete, M_Begin, M_End, M_Count };
    static const wchar_t *MethodName(Method m);

    // How change notifications reach the handler.
    enum NotifyMode {
        NotifyImmediate,  // in the call that made the change
        NotifyAtEnd,      // collected and sent when the outermost End returns
        NotifyWorker,     // handed to a worker thread (WaitForWorker waits until it is idle)
        NotifyHeld,       // kept until ReleaseHeld
    };

    struct Call {
        Method method;
        DWORD level;              // First/Next/Previous/Read/Modify/Insert/Delete
        MidiEventLocator locator; // as passed in (Insert: the parent)
        DWORD arg;                // mode, read flags, write mask, Begin's writes flag, End's commit
        std::wstring name;        // Begin's undo name
        bool nullName;            // Begin was given no name
        HRESULT result;
        MidiEventLocator out;     // the locator afterwards (the id written by First/Next/Previous/Insert)
    };

    struct UndoOp {
        Method method;            // M_Insert, M_Modify or M_Delete
        DWORD level;
        MidiEventLocator locator; // the item written (Insert: with its new id)
        DWORD mask;               // Modify's mask, else 0
    };

    // One outermost write bracket. commit is the outermost End's argument; only committed
    // groups are undo entries (UndoEntries).
    struct UndoGroup {
        std::wstring name;
        bool nullName;
        bool commit;
        bool closed;
        std::vector<UndoOp> ops;
    };

    TestEventStore();
    virtual ~TestEventStore();

    // IUnknown (the count starts at 1 for the creator).
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMidiEventStore
    HRESULT STDMETHODCALLTYPE First(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) override;
    HRESULT STDMETHODCALLTYPE Next(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) override;
    HRESULT STDMETHODCALLTYPE Previous(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) override;
    HRESULT STDMETHODCALLTYPE Read(const MidiEventLocator *locator, DWORD level, void *record, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Modify(const MidiEventLocator *locator, DWORD level, const void *record, DWORD mask) override;
    HRESULT STDMETHODCALLTYPE Insert(MidiEventLocator *parent, DWORD level, const void *record) override;
    HRESULT STDMETHODCALLTYPE Delete(DWORD level, const MidiEventLocator *locator) override;
    HRESULT STDMETHODCALLTYPE Begin(BOOL writes, const WCHAR *undoName) override;
    HRESULT STDMETHODCALLTYPE End(BOOL commit) override;

    // ---- building a song directly (no bracket, no log, no notification)
    // The record's name pointer (track, block) and buffer (buffer kinds) are copied; the
    // caller keeps its own. name overrides the record's name when not null. 0 on failure.
    DWORD AddTrack(const MidiTrackRecord &record, const wchar_t *name = nullptr);
    DWORD AddTrack(DWORD order, LONG fixedChannel = -1, const wchar_t *name = nullptr);
    DWORD AddBlock(DWORD track, const MidiBlockRecord &record, const wchar_t *name = nullptr);
    DWORD AddBlock(DWORD track, const wchar_t *name = nullptr);
    DWORD AddEvent(DWORD track, DWORD block, const MidiEventRecord &record);
    // Moves an event to another block of any track, as a host's drag would, and notifies 0x80000.
    HRESULT MoveEvent(const MidiEventLocator &from, DWORD toTrack, DWORD toBlock, MidiEventLocator *newPlace);
    void Clear();                         // every track, block and event; ids go on counting

    // ---- the song's tempo map, which the host's time converter follows: {tick, microseconds a
    // quarter} in tick order, 500000 (120 beats a minute) from tick 0 unless set
    struct Tempo {
        LONGLONG tick;
        LONG usPerQuarter;
    };
    void SetTempo(LONGLONG tick, LONG usPerQuarter);   // replaces a tempo at the same tick
    std::vector<Tempo> TempoMap() const;               // always starts at tick 0

    // ---- inspecting (locators in store order)
    std::vector<DWORD> TrackIds() const;
    std::vector<DWORD> BlockIds(DWORD track) const;
    std::vector<MidiEventLocator> EventLocators(DWORD track, DWORD block) const;
    std::vector<MidiEventLocator> AllEventLocators() const;   // track by track, block by block
    size_t EventCount() const;
    bool HasTrack(DWORD track) const;
    bool HasBlock(DWORD track, DWORD block) const;
    bool HasEvent(const MidiEventLocator &loc) const;
    // Copies without task memory: the record's buffer/name pointers are set to null; the data
    // and name come back separately.
    bool GetTrack(DWORD track, MidiTrackRecord *record, std::wstring *name = nullptr) const;
    bool GetBlock(DWORD track, DWORD block, MidiBlockRecord *record, std::wstring *name = nullptr) const;
    bool GetEvent(const MidiEventLocator &loc, MidiEventRecord *record, std::vector<BYTE> *data = nullptr) const;

    // ---- notifications
    void SetNotifyHandler(std::function<void(const MidiNotifyRecord &)> handler);
    void SetNotifyMode(NotifyMode mode);
    NotifyMode GetNotifyMode() const;
    std::vector<MidiNotifyRecord> Held() const;
    void ReleaseHeld();                   // delivers the held records in order (on the calling thread)
    void WaitForWorker();                 // returns once the worker has delivered everything handed to it
    std::vector<MidiNotifyRecord> Sent() const;   // every record made, in order, whatever the mode
    void ClearSent();

    // ---- the call log and fault injection
    std::vector<Call> Calls() const;
    size_t CallCount(Method m) const;
    size_t CallTotal() const;             // every call ever made, whatever the log still holds
    void ClearCalls();
    // The n-th call of m from now on (1 = the next one) does nothing and returns hr.
    void FailCall(Method m, int n, HRESULT hr);
    void ClearFaults();

    // ---- brackets and the undo log
    std::vector<UndoGroup> Groups() const;        // every outermost write bracket, in order
    std::vector<UndoGroup> UndoEntries() const;   // the committed ones
    void ClearUndoLog();
    // Brackets belong to the thread that opened them: a thread's End closes its own latest one,
    // and an End on a thread with none open while another thread has some is refused with
    // TESTSTORE_E_BRACKET and changes nothing.
    // A thread that ends with brackets open has them closed uncommitted, each as its End would, and
    // a violation recorded, so that no later thread given its id inherits them.
    void EndThreadBrackets();             // the calling thread's, as at its end
    int Depth() const;                    // brackets open now on all threads (reads and writes)
    int WriteDepth() const;               // write brackets open now on all threads
    // Strict (the default): writes outside a write bracket and End without Begin are refused
    // with TESTSTORE_E_BRACKET; reads outside any bracket are allowed. Every such call is a
    // violation either way.
    void SetStrict(bool on);
    std::vector<std::wstring> Violations() const;
    void ClearViolations();

    // The first id the counter hands out (before any item is added).
    void SetFirstId(DWORD id);

private:
    struct Event { DWORD id; unsigned long long seq; MidiEventRecord rec; std::vector<BYTE> data; };
    // The store's order of a block's events: time, then channel with -1 first, then insertion.
    struct EventKey {
        LONGLONG time;
        unsigned long long channelRank;
        unsigned long long seq;
        bool operator<(const EventKey &o) const
        {
            if (time != o.time) return time < o.time;
            if (channelRank != o.channelRank) return channelRank < o.channelRank;
            return seq < o.seq;
        }
    };
    // A block's events, in order and by id: adding, re-timing and removing one cost O(log n),
    // finding one by id O(1), as in a host's store. The index holds each event's map iterator
    // (stable while other events come and go) in an open-addressed table, so that a read by
    // locator touches one slot and the event itself, however large the song.
    class EventList {
    public:
        using Map = std::map<EventKey, Event>;
        using iterator = Map::iterator;
        EventList() = default;
        EventList(const EventList &o) : m_byKey(o.m_byKey) { Reindex(); }
        EventList(EventList &&o) noexcept = default;   // a moved map keeps its nodes, so the index stays right
        EventList &operator=(const EventList &o)
        {
            if (this != &o) { m_byKey = o.m_byKey; Reindex(); }
            return *this;
        }
        EventList &operator=(EventList &&o) noexcept = default;
        iterator begin() { return m_byKey.begin(); }
        iterator end() { return m_byKey.end(); }
        Map::const_iterator begin() const { return m_byKey.begin(); }
        Map::const_iterator end() const { return m_byKey.end(); }
        size_t size() const { return m_byKey.size(); }
        iterator Find(DWORD id);
        void Add(const Event &e);
        void Rekey(DWORD id);              // after its time or channel changed
        bool Erase(DWORD id, DWORD *pred);  // *pred: the id before it (0 for the first)
    private:
        struct Slot { DWORD id; iterator at; };   // id 0: empty
        static EventKey KeyOf(const Event &e);
        size_t SlotOf(DWORD id) const;          // the id's slot, or the empty one where it would go
        void IndexAdd(DWORD id, iterator at);
        void IndexErase(size_t slot);
        void Reindex();
        Map m_byKey;
        std::vector<Slot> m_byId;               // a power of two, at most half full; empty while the map is
    };
    struct Block { DWORD id; MidiBlockRecord rec; std::wstring name; bool hasName; EventList events; };
    struct Track { DWORD id; unsigned long long seq; MidiTrackRecord rec; std::wstring name; bool hasName;
                   std::vector<Block> blocks; };
    struct Cursor { DWORD id; bool gap; DWORD after; };   // gap: the item was deleted; go on after 'after'
    struct Fault { int remaining; HRESULT hr; };
    // One thread's open brackets (true = write), its undo group and its notifications held for
    // its outermost End.
    struct Brackets {
        std::vector<bool> stack;
        int writes = 0;
        size_t group = 0;                 // index in m_groups while writes > 0
        std::vector<MidiNotifyRecord> atEnd;
    };

    // state (guarded by m_lock)
    mutable std::recursive_mutex m_lock;
    LONG m_ref;
    std::vector<Track> m_tracks;
    DWORD m_nextId;
    std::vector<Tempo> m_tempos;
    unsigned long long m_seq;
    std::map<std::pair<DWORD, std::pair<DWORD, DWORD>>, Cursor> m_cursors;  // (level, parent) -> cursor
    std::vector<Call> m_calls;
    std::vector<Fault> m_faults[M_Count];
    size_t m_callCounts[M_Count];
    std::vector<UndoGroup> m_groups;
    int m_depth;                          // totals over every thread's brackets
    int m_writeDepth;
    std::unordered_map<DWORD, Brackets> m_brackets;   // by thread id; a thread without brackets has none
    bool m_strict;
    std::vector<std::wstring> m_violations;
    std::vector<MidiNotifyRecord> m_sent;
    std::vector<MidiNotifyRecord> m_held;
    std::vector<MidiNotifyRecord> m_outbox;   // made by this call, sent when it leaves the lock
    std::function<void(const MidiNotifyRecord &)> m_handler;
    NotifyMode m_mode;

    // worker
    std::mutex m_workMutex;
    std::condition_variable m_workCv;
    std::deque<MidiNotifyRecord> m_workQueue;
    bool m_workBusy;
    bool m_workStop;
    std::thread m_worker;

    Track *FindTrack(DWORD id);
    const Track *FindTrack(DWORD id) const;
    Block *FindBlock(DWORD track, DWORD block);
    const Block *FindBlock(DWORD track, DWORD block) const;
    Event *FindEvent(const MidiEventLocator &loc);
    const Event *FindEvent(const MidiEventLocator &loc) const;
    DWORD NewId();
    void SortTracks();
    void ForgetCursorsOf(DWORD level, const MidiEventLocator &parent, DWORD id, DWORD predecessor);
    void DropCursorsUnder(DWORD level, const MidiEventLocator &item);

    Brackets *MyBrackets();               // the calling thread's, or null when it has none open
    bool InMyBracket() { return MyBrackets() != nullptr; }
    HRESULT CheckFault(Method m);
    void Log(const Call &c);
    void Violation(const std::wstring &text);
    bool WriteAllowed(Method m);
    void Op(Method m, DWORD level, const MidiEventLocator &loc, DWORD mask);
    void Notify(DWORD flags, DWORD level, const MidiEventLocator &item, const MidiEventLocator &place);
    void Flush();                         // hands the outbox to the handler, outside the lock
    void WorkerLoop();

    HRESULT Walk(Method m, MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode);
    HRESULT WalkEvents(Method m, MidiEventLocator *locator, Block *block, void *record, BOOL *more, DWORD mode);
    void FillEvent(const Event &e, MidiEventRecord *out) const;   // buffer in task memory
    static bool StoreEvent(Event &e, const MidiEventRecord &rec);
};

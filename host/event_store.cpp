// The test host's event store. Every public method takes the store's lock for its work and
// hands the notifications it made to the handler after leaving it, so that a handler may
// call back into the store from any thread.
#include "host/event_store.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string.h>
#include <wchar.h>

namespace {

// The stores alive now, so that a thread ending after a store has gone does not touch it.
std::recursive_mutex &LiveStoresLock() {
    // Recursive: a handler called while a thread's brackets close may release a store.
    static std::recursive_mutex *lock = new std::recursive_mutex;   // never destroyed: threads may end after static teardown
    // The lock is held while a store's brackets are closed at thread end, so handlers can run
    // under it; the destructor takes it on the same thread when such a handler drops the last
    // reference.
    return *lock;
}
// Read and change the set only with LiveStoresLock held. The set is allocated once and not
// destroyed, for the same reason as the lock.
std::set<TestEventStore *> &LiveStores() {
    static std::set<TestEventStore *> *stores = new std::set<TestEventStore *>;
    return *stores;
}

// The stores in which a thread has held brackets. A thread that ends with some open has them
// closed (a violation) before its id can be given to another thread, which would inherit them.
// Fiber-local storage: its callback runs as any thread ends, however it was started.
struct ThreadBrackets {
    // Plain pointers that own nothing and may outlive their store. ThreadEnded looks each one up
    // in LiveStores before it calls through it.
    std::vector<TestEventStore *> stores;
    TestEventStore *last = nullptr;   // the store listed last
};

// The FLS callback, given the value that ThisThreadBrackets stored. It runs on the ending thread
// itself, which EndThreadBrackets relies on, since brackets are found by GetCurrentThreadId. It
// owns the record and frees it at the end.
void WINAPI ThreadEnded(void *data) {
    ThreadBrackets *open = static_cast<ThreadBrackets *>(data);
    if (!open) return;
    while (!open->stores.empty()) {
        TestEventStore *store = open->stores.back();
        // Taken off the list before the store is called, so that the loop moves on whether or not
        // the store still exists.
        open->stores.pop_back();
        std::lock_guard<std::recursive_mutex> g(LiveStoresLock());
        // The live-store lock stays held through the call. A store being destroyed on another
        // thread waits in its destructor at the erase from this set, so the object can't vanish
        // between the lookup and the end of the closing.
        if (LiveStores().count(store)) store->EndThreadBrackets();
    }
    delete open;
}

// The calling thread's record; made when make is set, else null when it has none.
ThreadBrackets *ThisThreadBrackets(bool make) {
    // One FLS index serves every store in the process. It is allocated on the first call, and the
    // initialization of a function-local static is thread-safe, so two threads can't allocate two.
    static const DWORD index = FlsAlloc(ThreadEnded);
    // Without an index no record can be kept. Begin accepts null here and still opens the bracket;
    // the thread is then just not followed to its end.
    if (index == FLS_OUT_OF_INDEXES) return nullptr;
    ThreadBrackets *open = static_cast<ThreadBrackets *>(FlsGetValue(index));
    if (!open && make) {
        open = new ThreadBrackets;
        // A record that can't be attached to the thread would not reach ThreadEnded and would
        // leak, so it is freed and the caller gets null.
        if (!FlsSetValue(index, open)) {
            delete open;
            open = nullptr;
        }
    }
    return open;
}

// Removes the item with the id; *pred gets the id before it (0 for the first). False when no item has it.
template <typename Items>
bool EraseById(Items &items, DWORD id, DWORD *pred)
{
    // Works for tracks and blocks, whose items carry an id and sit in sequence order. With ids
    // 101, 102, 103, erasing 102 sets *pred to 101 and erasing 101 sets it to 0. *pred is left as
    // it was when nothing is found.
    auto it = std::find_if(items.begin(), items.end(), [&](const typename Items::value_type &x) { return x.id == id; });
    if (it == items.end()) return false;
    *pred = it == items.begin() ? 0 : std::prev(it)->id;
    // The predecessor has to be read before this, because the erase invalidates the iterator.
    items.erase(it);
    return true;
}

// The event fields that Modify can set one by one, without a full record. A mask with any other
// bit, apart from MIDI_MASK_ALL, is refused there.
const DWORD kEventShortFieldsMask = MIDI_MASK_TIME | MIDI_MASK_FLAGS;

// Events of these kinds carry a byte block, which the store keeps in Event::data and not behind
// the record's own pointer.
bool IsBufferKind(DWORD kind) { return (kind & MIDI_KINDS_BUFFER) != 0; }

// An event must have exactly one kind bit, and a known one. kind & (kind - 1) clears the lowest
// set bit: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails. Zero would pass that test, so it is
// refused first.
bool IsSingleKind(DWORD kind) { return kind != 0 && (kind & (kind - 1)) == 0 && (kind & MIDI_KINDS_ALL) == kind; }

// Copies a string, with its terminator, into COM task memory, which the receiver frees with
// CoTaskMemFree. Returns null when the allocation fails; an empty string still yields a
// one-character block, so null can't be mistaken for an empty name.
WCHAR *TaskString(const std::wstring &s) {
    size_t bytes = (s.size() + 1) * sizeof(WCHAR);
    WCHAR *p = static_cast<WCHAR *>(CoTaskMemAlloc(bytes));
    if (p) memcpy(p, s.c_str(), bytes);
    return p;
}

// Builds a locator from the outside in; the words left out are 0, which stands for no item at that
// level.
MidiEventLocator Loc(DWORD t, DWORD b = 0, DWORD e = 0) {
    MidiEventLocator l;
    l.track = t;
    l.block = b;
    l.event = e;
    return l;
}

// Makes the text of a violation from a method name, a level and a locator. A null locator is shown
// as {0,0,0}.
std::wstring Describe(const wchar_t *what, DWORD level, const MidiEventLocator *loc) {
    wchar_t buf[160];
    _snwprintf(buf, 160, L"%ls level %lu {%lu,%lu,%lu}", what, (unsigned long)level,
               loc ? (unsigned long)loc->track : 0ul, loc ? (unsigned long)loc->block : 0ul,
               loc ? (unsigned long)loc->event : 0ul);
    // _snwprintf writes no terminator when the text fills the buffer, so the last element is set
    // by hand.
    buf[159] = 0;
    return buf;
}

}  // namespace

// The names are indexed by the enum value, so their order must follow Method. A value out of range
// gives "?", which keeps it usable in messages.
const wchar_t *TestEventStore::MethodName(Method m) {
    static const wchar_t *const names[M_Count] = {L"First", L"Next", L"Previous", L"Read", L"Modify",
                                                  L"Insert", L"Delete", L"Begin", L"End"};
    return (m >= 0 && m < M_Count) ? names[m] : L"?";
}

// The creator starts with one reference and gives it back through Release. Ids start at 101 unless
// SetFirstId changes that. The store becomes visible to ending threads as soon as it is in the
// live set.
TestEventStore::TestEventStore()
    : m_ref(1), m_nextId(101), m_seq(0), m_callCounts(), m_depth(0), m_writeDepth(0), m_strict(true),
      m_mode(NotifyImmediate), m_workBusy(false), m_workStop(false) {
    std::lock_guard<std::recursive_mutex> g(LiveStoresLock());
    LiveStores().insert(this);
}

// Leaves the live set first, so that no ending thread starts to use the store from here on, and
// then stops the worker. The join lets WorkerLoop hand over what is still queued while the members
// it uses exist.
TestEventStore::~TestEventStore() {
    {
        std::lock_guard<std::recursive_mutex> g(LiveStoresLock());
        LiveStores().erase(this);
    }
    {
        std::lock_guard<std::mutex> g(m_workMutex);
        // Set under the mutex, so the worker can't test its wait condition before the change and
        // then sleep through the notification.
        m_workStop = true;
    }
    m_workCv.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

// ---------------------------------------------------------------------------
// IUnknown

STDMETHODIMP TestEventStore::QueryInterface(REFIID riid, void **ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiEventStore)) {
        *ppv = static_cast<IMidiEventStore *>(this);
        // The pointer handed out counts as a reference of its own, which the caller must release.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestEventStore::AddRef() { return (ULONG)InterlockedIncrement(&m_ref); }

// The count returned comes from the local n, since the object may already be gone after the
// delete.
STDMETHODIMP_(ULONG) TestEventStore::Release() {
    LONG n = InterlockedDecrement(&m_ref);
    if (n == 0) delete this;
    return (ULONG)n;
}

// ---------------------------------------------------------------------------
// Lookup and order

TestEventStore::Track *TestEventStore::FindTrack(DWORD id) {
    // Id 0 means no item in locators and is refused without a search. The pointer returned leads
    // into m_tracks: it holds while the lock is held and until tracks are added, erased or sorted.
    if (!id) return nullptr;
    for (auto &t : m_tracks)
        if (t.id == id) return &t;
    return nullptr;
}
// The cast is sound because the search changes nothing; the const forms of FindBlock and FindEvent
// rest on the same fact.
const TestEventStore::Track *TestEventStore::FindTrack(DWORD id) const {
    return const_cast<TestEventStore *>(this)->FindTrack(id);
}
// The block is looked for inside the named track alone, so a block id paired with the wrong track
// is not found. The pointer has the same short life as the one from FindTrack.
TestEventStore::Block *TestEventStore::FindBlock(DWORD track, DWORD block) {
    Track *t = FindTrack(track);
    if (!t || !block) return nullptr;
    for (auto &b : t->blocks)
        if (b.id == block) return &b;
    return nullptr;
}
const TestEventStore::Block *TestEventStore::FindBlock(DWORD track, DWORD block) const {
    return const_cast<TestEventStore *>(this)->FindBlock(track, block);
}
// Goes down through FindBlock, so all three words of the locator must fit together; the last step
// is a hash lookup and not a scan.
TestEventStore::Event *TestEventStore::FindEvent(const MidiEventLocator &loc) {
    Block *b = FindBlock(loc.track, loc.block);
    if (!b || !loc.event) return nullptr;
    auto it = b->events.Find(loc.event);
    return it == b->events.end() ? nullptr : &it->second;
}
const TestEventStore::Event *TestEventStore::FindEvent(const MidiEventLocator &loc) const {
    return const_cast<TestEventStore *>(this)->FindEvent(loc);
}

// One counter serves tracks, blocks and events. After 0xFFFFFFFF it wraps to 0, which is skipped
// as it means no item, so the next id given is 1.
DWORD TestEventStore::NewId() {
    DWORD id = m_nextId++;
    if (!id) id = m_nextId++;
    return id;
}

// Orders tracks by rec.order and, where that is equal, by creation. It moves the Track objects, so
// a Track pointer taken before the call may refer to another track afterwards.
void TestEventStore::SortTracks() {
    std::stable_sort(m_tracks.begin(), m_tracks.end(), [](const Track &a, const Track &b) {
        if (a.rec.order != b.rec.order) return a.rec.order < b.rec.order;
        return a.seq < b.seq;
    });
}

// The sort key of an event: time, then channel, then creation order. Channel -1 ranks 0, channel 0
// ranks 1 and channel 9 ranks 10, so events with no channel come first at their time. The sum is
// made in 64 bits so that it can't wrap to 0. seq makes keys unique, which Add depends on.
TestEventStore::EventKey TestEventStore::EventList::KeyOf(const Event &e) {
    LONG channel = (LONG)e.rec.channel;
    EventKey k;
    k.time = e.rec.time;
    k.channelRank = channel == -1 ? 0 : (unsigned long long)e.rec.channel + 1;
    k.seq = e.seq;
    return k;
}

// Ids come from one counter, so neighbours differ in their low bits only: a multiply and a
// fold spread them over the table.
static size_t HomeSlot(DWORD id, size_t mask) {
    DWORD h = id * 2654435769u;
    // The mask keeps low bits only, so the high half is folded down into them first. mask must be
    // a power of two less one, which the table sizes used here guarantee.
    return (size_t)(h ^ (h >> 16)) & mask;
}

// Returns the slot that holds the id or, when it is absent, the empty slot where it would go;
// callers tell them apart by the slot's id. The table must not be empty and must have a free slot,
// or the probe would not end. IndexAdd and Reindex keep it at most half full for this.
size_t TestEventStore::EventList::SlotOf(DWORD id) const {
    size_t mask = m_byId.size() - 1;
    size_t i = HomeSlot(id, mask);
    while (m_byId[i].id && m_byId[i].id != id) i = (i + 1) & mask;
    return i;
}

// Add has already put the event in the map, so size() counts it. With 16 slots, the seventh event
// gives (7 + 1) * 2 = 16 and fits; the eighth gives 18 and doubles the table to 32.
void TestEventStore::EventList::IndexAdd(DWORD id, iterator at) {
    if ((m_byKey.size() + 1) * 2 > m_byId.size() || m_byId.empty()) {
        size_t cap = m_byId.empty() ? 16 : m_byId.size();
        while (cap < (m_byKey.size() + 1) * 2) cap *= 2;
        std::vector<Slot> old;
        old.swap(m_byId);
        m_byId.assign(cap, Slot{0, iterator()});
        // Slots depend on the mask, so each entry is placed anew. The iterators are copied as they
        // are, since growing the index does not touch the map.
        for (const Slot &s : old)
            if (s.id) m_byId[SlotOf(s.id)] = s;
    }
    // Looked up after the possible growth, because a slot found in the old table would mean
    // nothing in the new one.
    size_t i = SlotOf(id);
    m_byId[i].id = id;
    m_byId[i].at = at;
}

// Linear probing without tombstones: the entries after the hole that would miss it move back.
void TestEventStore::EventList::IndexErase(size_t slot) {
    size_t mask = m_byId.size() - 1;
    size_t hole = slot;
    // Runs to the first empty slot, the end of the probe chain. Stopping earlier could leave an
    // entry behind the hole, where SlotOf would no longer reach it.
    for (size_t i = (slot + 1) & mask; m_byId[i].id; i = (i + 1) & mask) {
        // Example with hole 3 and i 4: an entry with home 3 would be cut off and moves back, one
        // with home 4 stays. Across the end of the table, with hole 15 and i 0, home 15 moves and
        // home 0 stays.
        size_t home = HomeSlot(m_byId[i].id, mask);
        // Moves back unless its home lies cyclically in (hole, i].
        bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (stays) continue;
        m_byId[hole] = m_byId[i];
        // The slot just vacated is the new hole, and the entries behind it are measured against
        // that one.
        hole = i;
    }
    m_byId[hole].id = 0;
}

// Builds the index again from the map alone, dropping what it held. It picks the smallest doubling
// of 16 that leaves the table at most half full: 9 events need 18 slots and get 32. An empty map
// leaves an empty table, which Find and Erase check for.
void TestEventStore::EventList::Reindex() {
    m_byId.clear();
    if (m_byKey.empty()) return;
    size_t cap = 16;
    while (cap < m_byKey.size() * 2) cap *= 2;
    m_byId.assign(cap, Slot{0, iterator()});
    for (iterator it = m_byKey.begin(); it != m_byKey.end(); ++it) {
        size_t i = SlotOf(it->second.id);
        m_byId[i].id = it->second.id;
        m_byId[i].at = it;
    }
}

// Returns the map's end() for id 0, an empty index or an unknown id, so callers need one test
// only. The table check must come first, as SlotOf can't work on an empty table.
TestEventStore::EventList::iterator TestEventStore::EventList::Find(DWORD id) {
    if (!id || m_byId.empty()) return m_byKey.end();
    const Slot &s = m_byId[SlotOf(id)];
    return s.id ? s.at : m_byKey.end();
}

// The event needs its id and seq set beforehand: the key is made from seq and the index entry from
// the id. The list keeps its own copy.
void TestEventStore::EventList::Add(const Event &e) {
    auto placed = m_byKey.emplace(KeyOf(e), e);
    IndexAdd(e.id, placed.first);
}

// To be called after an event's time or channel was changed in place. The map still files the
// event under its old key until then, and the walks follow the map's order. seq stays, so among
// events with equal time and channel it takes its place by creation, not by when it was changed.
void TestEventStore::EventList::Rekey(DWORD id) {
    iterator it = Find(id);
    if (it == m_byKey.end()) return;
    EventKey k = KeyOf(it->second);
    // Neither key is less than the other, so they are equal and the event is already in the right
    // place.
    if (!(k < it->first) && !(it->first < k)) return;
    // The node moves to its new place with its event; only its iterator in the index changes.
    Map::node_type node = m_byKey.extract(it);
    node.key() = k;
    m_byId[SlotOf(id)].at = m_byKey.insert(std::move(node)).position;
}

// Gives the id of the event before it in time order, or 0 for the first, which ForgetCursorsOf
// needs for a walk in progress. *pred is set only on success.
bool TestEventStore::EventList::Erase(DWORD id, DWORD *pred) {
    if (!id || m_byId.empty()) return false;
    size_t slot = SlotOf(id);
    if (!m_byId[slot].id) return false;
    iterator it = m_byId[slot].at;
    *pred = it == m_byKey.begin() ? 0 : std::prev(it)->second.id;
    m_byKey.erase(it);
    // Done last, as it may move other entries into this slot; the iterator had to be taken from
    // the slot before.
    IndexErase(slot);
    return true;
}

// Copies a caller's record into the event, bytes included, so nothing of the caller's buffer is
// kept. It fails for a length without a buffer, and by then e has been overwritten, so callers
// pass an event that is not in the store yet. Id and seq are left alone.
bool TestEventStore::StoreEvent(Event &e, const MidiEventRecord &rec) {
    e.rec = rec;
    e.data.clear();
    if (IsBufferKind(rec.kind)) {
        if (rec.length && !rec.buffer) return false;
        if (rec.length) e.data.assign(rec.buffer, rec.buffer + rec.length);
        // The pointer belongs to the caller. The stored record keeps null, and readers get a fresh
        // copy from FillEvent or the vector from GetEvent.
        e.rec.buffer = nullptr;
        e.rec.length = (DWORD)e.data.size();
    }
    return true;
}

// Gives out a record for the caller to own: the bytes of a buffer event go into a new
// CoTaskMemAlloc block, to be freed with CoTaskMemFree. An empty buffer comes out as null with
// length 0, and so does one that could not be allocated.
void TestEventStore::FillEvent(const Event &e, MidiEventRecord *out) const {
    *out = e.rec;
    if (IsBufferKind(e.rec.kind)) {
        out->buffer = nullptr;
        out->length = (DWORD)e.data.size();
        if (!e.data.empty()) {
            out->buffer = static_cast<BYTE *>(CoTaskMemAlloc(e.data.size()));
            if (out->buffer) memcpy(out->buffer, e.data.data(), e.data.size());
            else out->length = 0;
        }
    }
}

// A deleted item that a cursor points at leaves a gap: the walk goes on after its predecessor.
void TestEventStore::ForgetCursorsOf(DWORD level, const MidiEventLocator &parent, DWORD id, DWORD predecessor) {
    // The key is the level and the parent's ids, with 0 for the words that don't apply: (1,(0,0))
    // for tracks, (2,(101,0)) for the blocks of track 101, (3,(101,102)) for the events of its
    // block 102. Walk and WalkEvents must build the same keys.
    auto key = std::make_pair(level, std::make_pair(level > 1 ? parent.track : 0u, level > 2 ? parent.block : 0u));
    auto it = m_cursors.find(key);
    if (it != m_cursors.end() && !it->second.gap && it->second.id == id) {
        it->second.gap = true;
        // With 101, 102, 103 and the cursor on 102, deleting 102 leaves a gap after 101: Next then
        // gives 103 and Previous gives 101. A predecessor of 0 puts the gap before the first item.
        it->second.after = predecessor;
        it->second.id = 0;
    }
}

// Removes the cursors that walk inside a deleted track or block, since their parent is gone. For a
// track these are its block cursor and the event cursors of its blocks. The cursor that stood on
// the deleted item itself is left to ForgetCursorsOf.
void TestEventStore::DropCursorsUnder(DWORD level, const MidiEventLocator &item) {
    for (auto it = m_cursors.begin(); it != m_cursors.end();) {
        DWORD l = it->first.first;
        DWORD t = it->first.second.first, b = it->first.second.second;
        bool under = (level == 1 && l >= 2 && t == item.track) ||
                     (level == 2 && l == 3 && t == item.track && b == item.block);
        it = under ? m_cursors.erase(it) : std::next(it);
    }
}

// ---------------------------------------------------------------------------
// Log, faults, brackets

HRESULT TestEventStore::CheckFault(Method m) {
    // Counts the call whether or not it fails, and apart from the call log, so CallTotal still
    // knows it after ClearCalls.
    m_callCounts[m]++;
    HRESULT hr = S_OK;
    auto &list = m_faults[m];
    for (auto it = list.begin(); it != list.end();) {
        // Each armed fault counts down on its own and is used up when it reaches 0. A fault armed
        // with n = 2 lets one call pass and fails the next. If two run out on the same call, both
        // are removed and the one armed first gives the result.
        if (--it->remaining == 0) {
            if (hr == S_OK) hr = it->hr;
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return hr;
}

void TestEventStore::Log(const Call &c) { TestLogAppend(m_calls, c); }

void TestEventStore::Violation(const std::wstring &text) { TestLogAppend(m_violations, text); }

// Brackets belong to the thread that opened them and are looked up by the current thread id. Null
// means this thread has none open, because End removes the entry with the last one. The pointer
// must not be used after that End.
TestEventStore::Brackets *TestEventStore::MyBrackets() {
    if (m_brackets.empty()) return nullptr;
    auto it = m_brackets.find(GetCurrentThreadId());
    return it == m_brackets.end() ? nullptr : &it->second;
}

// A read bracket is not enough: the calling thread needs a write bracket of its own. The violation
// is logged in either mode; strictness decides only whether the write is then refused.
bool TestEventStore::WriteAllowed(Method m) {
    Brackets *mine = MyBrackets();
    if (mine && mine->writes > 0) return true;
    Violation(std::wstring(MethodName(m)) + L" outside a write bracket");
    return !m_strict;
}

// Adds a change to the undo group of this thread's write bracket. A write let through without a
// bracket in non-strict mode has no group and leaves no entry.
void TestEventStore::Op(Method m, DWORD level, const MidiEventLocator &loc, DWORD mask) {
    Brackets *mine = MyBrackets();
    if (!mine || mine->writes == 0 || mine->group >= m_groups.size()) return;
    UndoOp op;
    op.method = m;
    op.level = level;
    op.locator = loc;
    op.mask = mask;
    m_groups[mine->group].ops.push_back(op);
}

void TestEventStore::Notify(DWORD flags, DWORD level, const MidiEventLocator &item, const MidiEventLocator &place) {
    MidiNotifyRecord r;
    // The whole record is cleared since End compares records with memcmp; bytes left undefined
    // could make two equal records differ.
    memset(&r, 0, sizeof r);
    r.kind = MidiNotify_DataChanged;
    // "Refresh now" marks the last record of a host operation: records held for the end of a
    // bracket are one operation, and only the last of them carries it (set at End).
    Brackets *mine = m_mode == NotifyAtEnd ? MyBrackets() : nullptr;
    bool batched = mine != nullptr;
    r.changeFlags = batched ? flags : flags | MIDI_CHANGE_REFRESHNOW;
    r.level = level;
    r.item = item;
    r.newPlace = place;
    // Logged when the notification is made and not when it is delivered, so Sent() also shows
    // records that are still held or queued, or that found no handler.
    TestLogAppend(m_sent, r);
    switch (m_mode) {
    case NotifyImmediate:
        // The outbox is emptied by Flush, which the public method calls once it has left the lock.
        m_outbox.push_back(r);
        break;
    case NotifyAtEnd:
        // Kept with the thread's brackets until its outermost End. A change made with no bracket
        // open has no End to wait for and goes out like an immediate one.
        if (batched) mine->atEnd.push_back(r);
        else m_outbox.push_back(r);
        break;
    case NotifyWorker: {
        // m_workMutex is taken while m_lock is held. The order must not be reversed anywhere,
        // which is why WorkerLoop lets go of m_workMutex before it takes m_lock.
        std::lock_guard<std::mutex> g(m_workMutex);
        m_workQueue.push_back(r);
        m_workCv.notify_all();
        break;
    }
    case NotifyHeld:
        m_held.push_back(r);
        break;
    }
}

// Must be called with m_lock not held by this thread: the lock is recursive, so an outer hold
// would last through the handler. The swap gives each record to one Flush, and a nested one from a
// handler sees only newer records. The outbox is shared, so a thread may also deliver what another
// has made.
void TestEventStore::Flush() {
    std::vector<MidiNotifyRecord> out;
    std::function<void(const MidiNotifyRecord &)> handler;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        out.swap(m_outbox);
        // A copy, so that the handler can be replaced, even by itself, while it runs. Records
        // taken while no handler is set are dropped.
        handler = m_handler;
    }
    if (handler)
        for (const auto &r : out) handler(r);
}

void TestEventStore::WorkerLoop() {
    std::unique_lock<std::mutex> lk(m_workMutex);
    for (;;) {
        // The predicate is checked under the mutex, so a record queued before the wait starts is
        // not missed and a spurious wakeup does no harm.
        m_workCv.wait(lk, [this] { return m_workStop || !m_workQueue.empty(); });
        // Stops only with an empty queue, so the records queued before the destructor set the flag
        // are still handed over.
        if (m_workQueue.empty() && m_workStop) return;
        MidiNotifyRecord r = m_workQueue.front();
        m_workQueue.pop_front();
        // Set in the same hold of the mutex as the pop. Otherwise WaitForWorker could see an empty
        // queue and an idle worker while this record is still on its way to the handler.
        m_workBusy = true;
        lk.unlock();
        std::function<void(const MidiNotifyRecord &)> handler;
        {
            std::lock_guard<std::recursive_mutex> g(m_lock);
            handler = m_handler;
        }
        if (handler) handler(r);
        lk.lock();
        m_workBusy = false;
        // The destructor and Notify share this condition variable with WaitForWorker, so all
        // waiters are woken and each tests its own condition.
        m_workCv.notify_all();
    }
}

// ---------------------------------------------------------------------------
// Enumeration

HRESULT TestEventStore::Walk(Method m, MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) {
    // The log entry takes the locator as it came in, because the walk writes its result into the
    // same object; c.out gets the outcome.
    Call c = {};
    c.method = m;
    c.level = level;
    c.locator = locator ? *locator : Loc(0);
    c.arg = mode;
    // Cleared ahead of the checks, so a caller that looks at it after a failure or at the end of a
    // walk reads FALSE.
    if (more) *more = FALSE;
    HRESULT hr = CheckFault(m);
    if (SUCCEEDED(hr) && !locator) hr = E_POINTER;
    if (SUCCEEDED(hr) && (level < MIDI_LEVEL_TRACK || level > MIDI_LEVEL_EVENT)) hr = E_INVALIDARG;
    // Walking outside a bracket is noted and then goes on. InMyBracket concerns the calling
    // thread, not the store as a whole.
    if (SUCCEEDED(hr) && !InMyBracket()) Violation(Describe(MethodName(m), level, locator) + L" outside a bracket");

    // Events leave here for WalkEvents, so that a large block is not copied into an id list at
    // each step. The code below therefore serves tracks and blocks only, and the mode filters
    // neither.
    if (SUCCEEDED(hr) && level == MIDI_LEVEL_EVENT) {
        Block *events = FindBlock(locator->track, locator->block);
        if (!events) hr = TESTSTORE_E_NOTFOUND;
        else hr = WalkEvents(m, locator, events, record, more, mode);
        c.result = hr;
        c.out = *locator;
        Log(c);
        return hr;
    }

    // The children of the parent, as ids, and which of them match.
    std::vector<DWORD> ids;
    // Runs parallel to ids, and both follow the container's order, so an index found here also
    // indexes m_tracks or track->blocks below.
    std::vector<bool> match;
    Track *track = nullptr;
    if (SUCCEEDED(hr)) {
        if (level == MIDI_LEVEL_TRACK) {
            for (auto &t : m_tracks) { ids.push_back(t.id); match.push_back(true); }
        } else if (level == MIDI_LEVEL_BLOCK) {
            track = FindTrack(locator->track);
            if (!track) hr = TESTSTORE_E_NOTFOUND;
            else for (auto &b : track->blocks) { ids.push_back(b.id); match.push_back(true); }
        }
    }
    if (SUCCEEDED(hr)) {
        // The word of the locator that this level reads as its starting point and overwrites with
        // its result.
        DWORD *word = level == MIDI_LEVEL_TRACK ? &locator->track : level == MIDI_LEVEL_BLOCK ? &locator->block : &locator->event;
        // Cursors belong to the store and not to a thread, one for each level and parent, so two
        // threads walking the same parent without naming an item move the same cursor.
        auto key = std::make_pair(level, std::make_pair(level > 1 ? locator->track : 0u, level > 2 ? locator->block : 0u));
        int n = (int)ids.size();
        auto indexOf = [&](DWORD id) -> int {
            for (int i = 0; i < n; ++i)
                if (ids[i] == id) return i;
            return -1;
        };
        // Where to start: First from the ends; Next/Previous from the item named in the
        // locator when it is there, else from the cursor.
        int from;  // index of the item to step away from; -1 = before the first, n = after the last
        bool forward = (m != M_Previous);
        if (m == M_First) {
            from = -1;
        } else {
            // An id that is no longer there counts as not named, and the walk falls back on the
            // cursor. This lets a caller delete the item it stands on and still call Next with the
            // old locator.
            int named = *word ? indexOf(*word) : -1;
            auto it = m_cursors.find(key);
            if (named >= 0) from = named;
            else if (it == m_cursors.end()) from = forward ? -1 : n;
            else if (!it->second.gap) {
                from = indexOf(it->second.id);
                if (from < 0) from = forward ? n : -1;
            } else {
                // gap: the item after 'after' is the next; 'after' itself is the previous
                int a = it->second.after ? indexOf(it->second.after) : -1;
                if (it->second.after && a < 0) from = forward ? n : -1;
                else from = forward ? a : a + 1;
            }
        }
        int found = -1;
        if (forward) {
            for (int i = from + 1; i < n; ++i)
                if (match[i]) { found = i; break; }
        } else {
            // n stands for the place after the last item, so Previous without a cursor starts at
            // the last one.
            for (int i = std::min(from, n) - 1; i >= 0; --i)
                if (match[i]) { found = i; break; }
        }
        // The words below the level are cleared, so the locator names the found item and not a
        // leftover child of another one.
        if (level == MIDI_LEVEL_TRACK) { locator->block = 0; locator->event = 0; }
        else if (level == MIDI_LEVEL_BLOCK) locator->event = 0;
        // The end of a walk is no error: the result stays S_OK and the word is 0. The cursor is
        // not moved, so a later Previous with that locator steps back from the last item found.
        if (found < 0) {
            *word = 0;
        } else {
            *word = ids[found];
            Cursor cur = {ids[found], false, 0};
            m_cursors[key] = cur;
            bool another = false;
            if (forward) {
                for (int i = found + 1; i < n && !another; ++i) another = match[i];
            } else {
                for (int i = found - 1; i >= 0 && !another; --i) another = match[i];
            }
            if (more) *more = another ? TRUE : FALSE;
            if (record) {
                if (level == MIDI_LEVEL_TRACK) {
                    MidiTrackRecord *r = static_cast<MidiTrackRecord *>(record);
                    *r = m_tracks[found].rec;
                    // Names are not given out by a walk. The stored pointer is null anyway; a
                    // caller that wants the name uses Read with MIDI_READ_NAME.
                    r->name = nullptr;
                } else if (level == MIDI_LEVEL_BLOCK) {
                    MidiBlockRecord *r = static_cast<MidiBlockRecord *>(record);
                    *r = track->blocks[found].rec;
                    r->name = nullptr;
                }
            }
        }
    }
    c.result = hr;
    c.out = locator ? *locator : Loc(0);
    Log(c);
    return hr;
}

// The same walk over a block's events, by iterator: a step costs O(log n) to find where it
// starts plus the events it passes over that the mode does not take.
HRESULT TestEventStore::WalkEvents(Method m, MidiEventLocator *locator, Block *block, void *record, BOOL *more,
                                   DWORD mode) {
    // Called by Walk under the lock, with the block already found. It has the same rules for named
    // items, cursors and gaps as the walk over ids, and leaves the logging to Walk.
    EventList &events = block->events;
    using It = EventList::iterator;
    auto key = std::make_pair((DWORD)MIDI_LEVEL_EVENT, std::make_pair(locator->track, locator->block));
    bool forward = (m != M_Previous);
    // The first candidate in the walk's direction; end() when there is none.
    It candidate = events.end();
    // end() stands for no event in both directions. before() returns it at begin(), since stepping
    // back from there is not allowed, and so the loops below need one test to stop.
    auto after = [&](It it) { return it == events.end() ? events.end() : std::next(it); };
    auto before = [&](It it) { return it == events.begin() ? events.end() : std::prev(it); };
    auto fromStart = [&]() { return forward ? events.begin() : (events.size() ? std::prev(events.end()) : events.end()); };
    if (m == M_First) {
        candidate = forward ? events.begin() : events.end();
    } else {
        It named = locator->event ? events.Find(locator->event) : events.end();
        auto cur = m_cursors.find(key);
        // A named event that still exists wins over the cursor, and the step starts from its
        // present place in time order, even if it was moved since the last call.
        if (named != events.end()) {
            candidate = forward ? after(named) : before(named);
        } else if (cur == m_cursors.end()) {
            candidate = fromStart();
        } else if (!cur->second.gap) {
            It at = events.Find(cur->second.id);
            candidate = at == events.end() ? events.end() : forward ? after(at) : before(at);
        } else if (!cur->second.after) {
            // The first event was deleted under the cursor: the new first event is the next one,
            // and there is none before it.
            candidate = forward ? events.begin() : events.end();
        } else {
            It a = events.Find(cur->second.after);
            // The gap lies just behind 'after', so going forward takes the one beyond it, while
            // going back takes 'after' itself and not the one before it.
            candidate = a == events.end() ? events.end() : forward ? after(a) : a;
        }
    }
    auto step = [&](It it) { return forward ? after(it) : before(it); };
    It found = candidate;
    while (found != events.end() && !(found->second.rec.kind & mode)) found = step(found);
    // Cleared first, so that S_OK with event 0 tells the caller the walk has ended. The cursor
    // stays on the last event found.
    locator->event = 0;
    if (found == events.end()) return S_OK;
    locator->event = found->second.id;
    m_cursors[key] = Cursor{found->second.id, false, 0};
    if (more) {
        // Looks ahead with the same filter: with mode 5, events of kind 1 and 4 count and one of
        // kind 2 is passed over, so *more promises an event that the next call would really take.
        It next = step(found);
        while (next != events.end() && !(next->second.rec.kind & mode)) next = step(next);
        *more = next != events.end() ? TRUE : FALSE;
    }
    if (record) FillEvent(found->second, static_cast<MidiEventRecord *>(record));
    return S_OK;
}

// Takes the lock and leaves the work to Walk, as Next and Previous do. It ignores both the item
// word and the old cursor, and sets the cursor on the first match. No Flush follows, since walks
// make no notifications.
HRESULT STDMETHODCALLTYPE TestEventStore::First(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return Walk(M_First, locator, level, record, more, mode);
}

HRESULT STDMETHODCALLTYPE TestEventStore::Next(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return Walk(M_Next, locator, level, record, more, mode);
}

HRESULT STDMETHODCALLTYPE TestEventStore::Previous(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return Walk(M_Previous, locator, level, record, more, mode);
}

// ---------------------------------------------------------------------------
// Read, Modify, Insert, Delete

HRESULT STDMETHODCALLTYPE TestEventStore::Read(const MidiEventLocator *locator, DWORD level, void *record, DWORD flags) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Call c = {};
    c.method = M_Read;
    c.level = level;
    c.locator = locator ? *locator : Loc(0);
    c.arg = flags;
    HRESULT hr = CheckFault(M_Read);
    if (SUCCEEDED(hr) && (!locator || !record)) hr = E_POINTER;
    if (SUCCEEDED(hr) && !InMyBracket()) Violation(Describe(L"Read", level, locator) + L" outside a bracket");
    if (SUCCEEDED(hr)) {
        bool withName = (flags & MIDI_READ_NAME) != 0;
        if (level == MIDI_LEVEL_TRACK) {
            const Track *t = FindTrack(locator->track);
            if (!t) hr = TESTSTORE_E_NOTFOUND;
            else {
                MidiTrackRecord *r = static_cast<MidiTrackRecord *>(record);
                *r = t->rec;
                r->name = withName ? TaskString(t->name) : nullptr;
                // The other fields have been filled in by then, but the name is null, so there is
                // nothing for the caller to free.
                if (withName && !r->name) hr = E_OUTOFMEMORY;
            }
        } else if (level == MIDI_LEVEL_BLOCK) {
            const Block *b = FindBlock(locator->track, locator->block);
            if (!b) hr = TESTSTORE_E_NOTFOUND;
            else {
                MidiBlockRecord *r = static_cast<MidiBlockRecord *>(record);
                *r = b->rec;
                r->name = withName ? TaskString(b->name) : nullptr;
                if (withName && !r->name) hr = E_OUTOFMEMORY;
            }
        } else if (level == MIDI_LEVEL_EVENT) {
            const Event *e = FindEvent(*locator);
            if (!e) hr = TESTSTORE_E_NOTFOUND;
            else FillEvent(*e, static_cast<MidiEventRecord *>(record));
        } else {
            hr = E_INVALIDARG;
        }
    }
    c.result = hr;
    c.out = c.locator;
    Log(c);
    return hr;
}

// Changes one item in place, with the checks in a fixed order: injected fault, null arguments,
// write bracket, then the item and the mask. Each success adds an undo entry and a notification; a
// failure is logged and returns without either. The inner scope ends the lock before Flush runs
// the handler.
HRESULT STDMETHODCALLTYPE TestEventStore::Modify(const MidiEventLocator *locator, DWORD level, const void *record, DWORD mask) {
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        Call c = {};
        c.method = M_Modify;
        c.level = level;
        c.locator = locator ? *locator : Loc(0);
        c.arg = mask;
        HRESULT hr = CheckFault(M_Modify);
        if (SUCCEEDED(hr) && (!locator || !record)) hr = E_POINTER;
        if (SUCCEEDED(hr) && !WriteAllowed(M_Modify)) hr = TESTSTORE_E_BRACKET;
        if (SUCCEEDED(hr)) {
            if (level == MIDI_LEVEL_TRACK) {
                Track *t = FindTrack(locator->track);
                const MidiTrackRecord *in = static_cast<const MidiTrackRecord *>(record);
                if (!t) hr = TESTSTORE_E_NOTFOUND;
                else if (mask == MIDI_MASK_ALL) {
                    bool reorder = t->rec.order != in->order;
                    t->rec.flags = in->flags;
                    t->rec.port = in->port;
                    t->rec.fixedChannel = in->fixedChannel;
                    t->rec.velocityOffset = in->velocityOffset;
                    t->rec.transpose = in->transpose;
                    t->rec.order = in->order;
                    // A null name means keep the present one, so a caller can change the other
                    // fields without knowing the name.
                    if (in->name) { t->name = in->name; t->hasName = true; }
                    // Saved before the sort, which may put another track where t points.
                    DWORD id = t->id;
                    if (reorder) SortTracks();
                    Op(M_Modify, level, Loc(id), mask);
                    Notify(MIDI_CHANGE_CHANGED, level, Loc(id), Loc(id));
                } else if (mask == MIDI_MASK_TRACKFLAGS) {
                    t->rec.flags = in->flags;
                    Op(M_Modify, level, Loc(t->id), mask);
                    Notify(MIDI_CHANGE_CHANGED, level, Loc(t->id), Loc(t->id));
                } else {
                    hr = E_INVALIDARG;
                }
            } else if (level == MIDI_LEVEL_BLOCK) {
                Block *b = FindBlock(locator->track, locator->block);
                const MidiBlockRecord *in = static_cast<const MidiBlockRecord *>(record);
                if (!b) hr = TESTSTORE_E_NOTFOUND;
                else if (mask != MIDI_MASK_ALL) hr = E_INVALIDARG;
                else {
                    b->rec.kind = in->kind;
                    b->rec.unit = in->unit;
                    if (in->name) { b->name = in->name; b->hasName = true; }
                    MidiEventLocator l = Loc(locator->track, locator->block);
                    Op(M_Modify, level, l, mask);
                    Notify(MIDI_CHANGE_CHANGED, level, l, l);
                }
            } else if (level == MIDI_LEVEL_EVENT) {
                Event *e = FindEvent(*locator);
                const MidiEventRecord *in = static_cast<const MidiEventRecord *>(record);
                if (!e) hr = TESTSTORE_E_NOTFOUND;
                else if (mask == MIDI_MASK_ALL) {
                    if (!IsSingleKind(in->kind)) hr = E_INVALIDARG;
                    else {
                        // Worked out on a copy, because StoreEvent overwrites its target before it
                        // can fail. The stored event changes only when the new record is accepted,
                        // and the copy keeps the id and seq.
                        Event ne = *e;
                        if (!StoreEvent(ne, *in)) hr = E_INVALIDARG;
                        else {
                            // the host's own fields stay the host's
                            ne.rec.host08 = e->rec.host08;
                            ne.rec.host20 = e->rec.host20;
                            ne.rec.host36 = e->rec.host36;
                            memcpy(ne.rec.host48, e->rec.host48, sizeof ne.rec.host48);
                            // Both fields are part of the sort key, so a change of channel alone
                            // also moves the event and is reported as a retime. This has to be
                            // compared before the copy is written back.
                            bool retime = ne.rec.time != e->rec.time || ne.rec.channel != e->rec.channel;
                            *e = ne;
                            if (retime) FindBlock(locator->track, locator->block)->events.Rekey(locator->event);
                            Op(M_Modify, level, *locator, mask);
                            Notify(MIDI_CHANGE_CHANGED | (retime ? MIDI_CHANGE_RETIME : 0), level, *locator, *locator);
                        }
                    }
                } else if (mask != 0 && (mask & ~kEventShortFieldsMask) == 0) {
                    // A partial change. Writing the same time again is a change without a retime:
                    // 480 to 480 keeps the place, 480 to 960 files the event anew and adds
                    // MIDI_CHANGE_RETIME.
                    bool retime = false;
                    if (mask & MIDI_MASK_TIME) {
                        retime = e->rec.time != in->time;
                        e->rec.time = in->time;
                    }
                    if (mask & MIDI_MASK_FLAGS) e->rec.flags = in->flags;
                    // Only after the new time is in the record, because Rekey makes the key from
                    // it.
                    if (retime) FindBlock(locator->track, locator->block)->events.Rekey(locator->event);
                    Op(M_Modify, level, *locator, mask);
                    Notify(MIDI_CHANGE_CHANGED | (retime ? MIDI_CHANGE_RETIME : 0), level, *locator, *locator);
                } else {
                    hr = E_INVALIDARG;
                }
            } else {
                hr = E_INVALIDARG;
            }
        }
        c.result = hr;
        c.out = c.locator;
        Log(c);
        if (FAILED(hr)) return hr;
    }
    Flush();
    return S_OK;
}

// parent names the place on entry and the new item on success; on failure it is unchanged. The
// item gets its id here, whatever the level. Strings and bytes are copied, so the caller keeps its
// own memory.
HRESULT STDMETHODCALLTYPE TestEventStore::Insert(MidiEventLocator *parent, DWORD level, const void *record) {
    HRESULT hr;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        Call c = {};
        c.method = M_Insert;
        c.level = level;
        c.locator = parent ? *parent : Loc(0);
        hr = CheckFault(M_Insert);
        if (SUCCEEDED(hr) && (!parent || !record)) hr = E_POINTER;
        if (SUCCEEDED(hr) && !WriteAllowed(M_Insert)) hr = TESTSTORE_E_BRACKET;
        if (SUCCEEDED(hr)) {
            if (level == MIDI_LEVEL_TRACK) {
                Track t;
                t.rec = *static_cast<const MidiTrackRecord *>(record);
                t.hasName = t.rec.name != nullptr;
                t.name = t.rec.name ? t.rec.name : L"";
                // The text now lives in t.name. The pointer is the caller's and may not outlive
                // the call, so it is not kept.
                t.rec.name = nullptr;
                t.id = NewId();
                t.seq = ++m_seq;
                m_tracks.push_back(t);
                SortTracks();
                *parent = Loc(t.id);
                Op(M_Insert, level, *parent, 0);
                Notify(MIDI_CHANGE_INSERTED, level, *parent, *parent);
            } else if (level == MIDI_LEVEL_BLOCK) {
                Track *t = FindTrack(parent->track);
                if (!t) hr = TESTSTORE_E_NOTFOUND;
                else {
                    // Blocks stay in the order of their insertion; unlike tracks and events they
                    // are not sorted.
                    Block b;
                    b.rec = *static_cast<const MidiBlockRecord *>(record);
                    b.hasName = b.rec.name != nullptr;
                    b.name = b.rec.name ? b.rec.name : L"";
                    b.rec.name = nullptr;
                    b.id = NewId();
                    t->blocks.push_back(b);
                    *parent = Loc(parent->track, b.id);
                    Op(M_Insert, level, *parent, 0);
                    Notify(MIDI_CHANGE_INSERTED, level, *parent, *parent);
                }
            } else if (level == MIDI_LEVEL_EVENT) {
                Block *b = FindBlock(parent->track, parent->block);
                const MidiEventRecord *in = static_cast<const MidiEventRecord *>(record);
                Event e;
                if (!b) hr = TESTSTORE_E_NOTFOUND;
                else if (!IsSingleKind(in->kind) || !StoreEvent(e, *in)) hr = E_INVALIDARG;
                else {
                    e.id = NewId();
                    e.seq = ++m_seq;
                    b->events.Add(e);
                    *parent = Loc(parent->track, parent->block, e.id);
                    Op(M_Insert, level, *parent, 0);
                    Notify(MIDI_CHANGE_INSERTED, level, *parent, *parent);
                }
            } else {
                hr = E_INVALIDARG;
            }
        }
        c.result = hr;
        c.out = parent ? *parent : Loc(0);
        Log(c);
        if (FAILED(hr)) return hr;
    }
    Flush();
    return S_OK;
}

// Removes an item with what it contains. The notification names the deleted item and gives its
// parent as the new place: none for a track, the track for a block, the block for an event. Only
// the item itself is reported, not its children.
HRESULT STDMETHODCALLTYPE TestEventStore::Delete(DWORD level, const MidiEventLocator *locator) {
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        Call c = {};
        c.method = M_Delete;
        c.level = level;
        c.locator = locator ? *locator : Loc(0);
        HRESULT hr = CheckFault(M_Delete);
        if (SUCCEEDED(hr) && !locator) hr = E_POINTER;
        if (SUCCEEDED(hr) && !WriteAllowed(M_Delete)) hr = TESTSTORE_E_BRACKET;
        if (SUCCEEDED(hr)) {
            if (level == MIDI_LEVEL_TRACK) {
                // a track is named by its first word alone
                DWORD pred = 0;
                if (!locator->track || locator->block || locator->event) hr = E_INVALIDARG;
                else if (!EraseById(m_tracks, locator->track, &pred)) hr = TESTSTORE_E_NOTFOUND;
                else {
                    MidiEventLocator l = Loc(locator->track);
                    // The track walk gets a gap where the track was, and the walks inside it are
                    // dropped. Both happen under the same lock as the erase, so no walk can meet a
                    // cursor on a missing item.
                    ForgetCursorsOf(level, l, l.track, pred);
                    DropCursorsUnder(level, l);
                    Op(M_Delete, level, l, 0);
                    Notify(MIDI_CHANGE_DELETED, level, l, Loc(0));
                }
            } else if (level == MIDI_LEVEL_BLOCK) {
                Track *t = FindTrack(locator->track);
                // The words below the level must be 0, so that a locator meant for an event can't
                // delete its whole block by a wrong level.
                if (!locator->block || locator->event) hr = E_INVALIDARG;
                else if (!t) hr = TESTSTORE_E_NOTFOUND;
                else {
                    DWORD pred = 0;
                    if (!EraseById(t->blocks, locator->block, &pred)) hr = TESTSTORE_E_NOTFOUND;
                    else {
                        MidiEventLocator l = Loc(locator->track, locator->block);
                        ForgetCursorsOf(level, l, l.block, pred);
                        DropCursorsUnder(level, l);
                        Op(M_Delete, level, l, 0);
                        Notify(MIDI_CHANGE_DELETED, level, l, Loc(l.track));
                    }
                }
            } else if (level == MIDI_LEVEL_EVENT) {
                Block *b = FindBlock(locator->track, locator->block);
                if (!locator->event) hr = E_INVALIDARG;
                else if (!b) hr = TESTSTORE_E_NOTFOUND;
                else {
                    DWORD pred = 0;
                    if (!b->events.Erase(locator->event, &pred)) hr = TESTSTORE_E_NOTFOUND;
                    else {
                        ForgetCursorsOf(level, *locator, locator->event, pred);
                        Op(M_Delete, level, *locator, 0);
                        Notify(MIDI_CHANGE_DELETED, level, *locator, Loc(locator->track, locator->block));
                    }
                }
            } else {
                hr = E_INVALIDARG;
            }
        }
        c.result = hr;
        c.out = c.locator;
        Log(c);
        if (FAILED(hr)) return hr;
    }
    Flush();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Brackets

void TestEventStore::EndThreadBrackets() {
    // Called through ThreadEnded on the thread that is ending. It does nothing when the thread has
    // closed its brackets, and otherwise logs one violation for the lot.
    size_t open = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        Brackets *mine = MyBrackets();
        if (!mine) return;
        // The count is copied because the last End erases the record that mine points to. The lock
        // is left before the Ends, so that each can run the handler without it.
        open = mine->stack.size();
        wchar_t text[96];
        _snwprintf(text, 96, L"A thread ended with %lu bracket(s) open", (unsigned long)open);
        text[95] = 0;
        Violation(text);
    }
    // Each closes as its End would, uncommitted: the changes made stay and are notified.
    for (size_t i = 0; i < open; ++i) End(FALSE);
}

// Opens a bracket for the calling thread; brackets nest, and a thread does not wait for another's.
// An injected fault leaves nothing opened, so no End is due for it.
HRESULT STDMETHODCALLTYPE TestEventStore::Begin(BOOL writes, const WCHAR *undoName) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Call c = {};
    c.method = M_Begin;
    c.arg = writes ? 1 : 0;
    c.nullName = undoName == nullptr;
    if (undoName) c.name = undoName;
    HRESULT hr = CheckFault(M_Begin);
    if (SUCCEEDED(hr)) {
        // placed.second is true when the thread had no bracket open in this store, and only then
        // must the store be listed for the end of the thread.
        auto placed = m_brackets.try_emplace(GetCurrentThreadId());
        Brackets &mine = placed.first->second;
        if (placed.second) {
            // A store stays listed for the thread's life: its next brackets need only see it is last.
            ThreadBrackets *open = ThisThreadBrackets(true);
            if (open && open->last != this) {
                if (std::find(open->stores.begin(), open->stores.end(), this) == open->stores.end())
                    open->stores.push_back(this);
                open->last = this;
            }
        }
        // Remembers the kind of each nested bracket, since End is not told which kind it closes.
        mine.stack.push_back(writes != FALSE);
        m_depth++;
        if (writes) {
            // The outermost write bracket opens the undo group and nested ones join it:
            // Begin(TRUE, a), Begin(TRUE, b) and two Ends leave one group named a. Two write
            // brackets in turn inside one read bracket leave two groups.
            if (mine.writes == 0) {
                UndoGroup grp;
                grp.name = c.name;
                grp.nullName = c.nullName;
                grp.commit = false;
                grp.closed = false;
                m_groups.push_back(grp);
                // An index and not a pointer, since m_groups grows when other threads begin.
                // ClearUndoLog has to correct it when it removes groups.
                mine.group = m_groups.size() - 1;
            }
            mine.writes++;
            m_writeDepth++;
        }
    }
    c.result = hr;
    Log(c);
    return hr;
}

// Closes the calling thread's innermost bracket. commit counts only at the End that closes its
// last write bracket, and FALSE merely marks the group: the changes are not taken back. An
// injected fault returns before anything is popped, so the bracket is still open.
HRESULT STDMETHODCALLTYPE TestEventStore::End(BOOL commit) {
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        Call c = {};
        c.method = M_End;
        c.arg = commit ? 1 : 0;
        HRESULT hr = CheckFault(M_End);
        Brackets *mine = SUCCEEDED(hr) ? MyBrackets() : nullptr;
        if (SUCCEEDED(hr) && !mine) {
            // Another thread's bracket is not this thread's to close.
            bool foreign = m_depth > 0;
            Violation(foreign ? L"End of a bracket another thread opened" : L"End without Begin");
            // A stray End with no bracket open anywhere is let off with S_FALSE in non-strict
            // mode; with another thread's bracket open it is an error in both modes.
            hr = (m_strict || foreign) ? TESTSTORE_E_BRACKET : S_FALSE;
            c.result = hr;
            Log(c);
            return hr;
        }
        if (SUCCEEDED(hr)) {
            bool wasWrite = mine->stack.back();
            mine->stack.pop_back();
            m_depth--;
            if (wasWrite) {
                m_writeDepth--;
                if (--mine->writes == 0 && mine->group < m_groups.size()) {
                    m_groups[mine->group].commit = commit != FALSE;
                    m_groups[mine->group].closed = true;
                }
            }
            // Records wait for the outermost bracket, read or write, so a nested End sends nothing
            // on.
            if (mine->stack.empty()) {
                std::vector<MidiNotifyRecord> &held = mine->atEnd;
                // Searched from the newest record back, so that of several equal records the
                // latest is marked.
                if (!held.empty()) {
                    // The thread's last record ends its operation, in the log of sent records too.
                    for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it)
                        if (memcmp(&*it, &held.back(), sizeof(MidiNotifyRecord)) == 0) {
                            it->changeFlags |= MIDI_CHANGE_REFRESHNOW;
                            break;
                        }
                    // Marked after the search, which compares against the record as it was logged,
                    // without this flag.
                    held.back().changeFlags |= MIDI_CHANGE_REFRESHNOW;
                    m_outbox.insert(m_outbox.end(), held.begin(), held.end());
                }
                // Must follow the copy to the outbox, because held refers into the entry erased
                // here. With it gone, the next Begin starts a fresh entry.
                m_brackets.erase(GetCurrentThreadId());
            }
        }
        c.result = hr;
        Log(c);
        if (FAILED(hr)) return hr;
    }
    Flush();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Building and inspecting

DWORD TestEventStore::AddTrack(const MidiTrackRecord &record, const wchar_t *name) {
    // Fills the store directly for a test: no bracket is needed, and there is no call log entry,
    // fault, undo entry or notification. The other Add methods work the same way. A name argument
    // wins over the one in the record.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Track t;
    t.rec = record;
    const wchar_t *n = name ? name : record.name;
    t.hasName = n != nullptr;
    t.name = n ? n : L"";
    t.rec.name = nullptr;
    t.id = NewId();
    t.seq = ++m_seq;
    m_tracks.push_back(t);
    SortTracks();
    return t.id;
}

DWORD TestEventStore::AddTrack(DWORD order, LONG fixedChannel, const wchar_t *name) {
    MidiTrackRecord r;
    memset(&r, 0, sizeof r);
    r.order = order;
    r.fixedChannel = fixedChannel;
    return AddTrack(r, name);
}

DWORD TestEventStore::AddBlock(DWORD track, const MidiBlockRecord &record, const wchar_t *name) {
    // Returns 0 when the track does not exist, which is no valid id, so the result can be tested
    // as a flag.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Track *t = FindTrack(track);
    if (!t) return 0;
    Block b;
    b.rec = record;
    const wchar_t *n = name ? name : record.name;
    b.hasName = n != nullptr;
    b.name = n ? n : L"";
    b.rec.name = nullptr;
    b.id = NewId();
    t->blocks.push_back(b);
    return b.id;
}

DWORD TestEventStore::AddBlock(DWORD track, const wchar_t *name) {
    MidiBlockRecord r;
    memset(&r, 0, sizeof r);
    r.kind = 2;
    r.unit = MIDI_UNIT_TICKS;
    return AddBlock(track, r, name);
}

DWORD TestEventStore::AddEvent(DWORD track, DWORD block, const MidiEventRecord &record) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    Block *b = FindBlock(track, block);
    // The same demands on the record as in Insert, but a refusal shows as 0 and not as an error
    // code.
    if (!b || !IsSingleKind(record.kind)) return 0;
    Event e;
    if (!StoreEvent(e, record)) return 0;
    e.id = NewId();
    e.seq = ++m_seq;
    b->events.Add(e);
    return e.id;
}

// Moves an event as if the host had done it: it needs no bracket and leaves no call or undo entry,
// but is notified with the old and the new locator. The event keeps its id, time and seq, so in
// the new block it sorts by its original creation among equals.
HRESULT TestEventStore::MoveEvent(const MidiEventLocator &from, DWORD toTrack, DWORD toBlock, MidiEventLocator *newPlace) {
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        Block *src = FindBlock(from.track, from.block);
        Block *dst = FindBlock(toTrack, toBlock);
        Event *e = FindEvent(from);
        if (!src || !dst || !e) return TESTSTORE_E_NOTFOUND;
        // Copied before the erase, which destroys the event that e points to.
        Event moved = *e;
        DWORD pred = 0;
        src->events.Erase(from.event, &pred);
        // A walk standing on the event goes on in the old block from the gap; its cursor does not
        // follow to the new one.
        ForgetCursorsOf(MIDI_LEVEL_EVENT, from, from.event, pred);
        dst = FindBlock(toTrack, toBlock);
        dst->events.Add(moved);
        MidiEventLocator to = Loc(toTrack, toBlock, moved.id);
        if (newPlace) *newPlace = to;
        Notify(MIDI_CHANGE_MOVED, MIDI_LEVEL_EVENT, from, to);
    }
    Flush();
    return S_OK;
}

// Empties the store without a notification. Open brackets, logs, tempos and the id counter stay,
// so new items don't take up the ids of the old ones.
void TestEventStore::Clear() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_tracks.clear();
    m_cursors.clear();
}

// Keeps the list sorted by tick with one entry for each tick: with entries at 0 and 960, a tempo
// at 480 goes between them, and a second one at 480 replaces its value. A negative tick or a tempo
// of 0 or less is ignored.
void TestEventStore::SetTempo(LONGLONG tick, LONG usPerQuarter) {
    if (tick < 0 || usPerQuarter <= 0) return;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = m_tempos.begin();
    while (it != m_tempos.end() && it->tick < tick) ++it;
    if (it != m_tempos.end() && it->tick == tick) it->usPerQuarter = usPerQuarter;
    else m_tempos.insert(it, Tempo{tick, usPerQuarter});
}

std::vector<TestEventStore::Tempo> TestEventStore::TempoMap() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<Tempo> map;
    // The map returned has an entry for tick 0 in any case. If the first tempo set is at 960, it
    // is preceded by {0, 500000}, the MIDI default of 120 quarter notes a minute. The stored list
    // is not changed.
    if (m_tempos.empty() || m_tempos.front().tick > 0) map.push_back(Tempo{0, 500000});
    map.insert(map.end(), m_tempos.begin(), m_tempos.end());
    return map;
}

std::vector<DWORD> TestEventStore::TrackIds() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<DWORD> v;
    for (const auto &t : m_tracks) v.push_back(t.id);
    return v;
}

std::vector<DWORD> TestEventStore::BlockIds(DWORD track) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<DWORD> v;
    if (const Track *t = FindTrack(track))
        for (const auto &b : t->blocks) v.push_back(b.id);
    return v;
}

// The locators come in time order, as the list is sorted by key. An unknown track or block gives
// an empty result, the same as an empty block.
std::vector<MidiEventLocator> TestEventStore::EventLocators(DWORD track, DWORD block) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<MidiEventLocator> v;
    if (const Block *b = FindBlock(track, block))
        for (const auto &e : b->events) v.push_back(Loc(track, block, e.second.id));
    return v;
}

// Goes track by track in track order and block by block in insertion order; time order holds
// within a block and not across the whole result.
std::vector<MidiEventLocator> TestEventStore::AllEventLocators() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<MidiEventLocator> v;
    for (const auto &t : m_tracks)
        for (const auto &b : t.blocks)
            for (const auto &e : b.events) v.push_back(Loc(t.id, b.id, e.second.id));
    return v;
}

size_t TestEventStore::EventCount() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    size_t n = 0;
    for (const auto &t : m_tracks)
        for (const auto &b : t.blocks) n += b.events.size();
    return n;
}

bool TestEventStore::HasTrack(DWORD track) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return FindTrack(track) != nullptr;
}

bool TestEventStore::HasBlock(DWORD track, DWORD block) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return FindBlock(track, block) != nullptr;
}

bool TestEventStore::HasEvent(const MidiEventLocator &loc) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return FindEvent(loc) != nullptr;
}

// Looks past the protocol: no bracket is asked for and nothing is logged. Either output may be
// null. The name comes back in the string, so there is nothing to free, unlike with Read.
bool TestEventStore::GetTrack(DWORD track, MidiTrackRecord *record, std::wstring *name) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const Track *t = FindTrack(track);
    if (!t) return false;
    if (record) { *record = t->rec; record->name = nullptr; }
    if (name) *name = t->name;
    return true;
}

bool TestEventStore::GetBlock(DWORD track, DWORD block, MidiBlockRecord *record, std::wstring *name) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const Block *b = FindBlock(track, block);
    if (!b) return false;
    if (record) { *record = b->rec; record->name = nullptr; }
    if (name) *name = b->name;
    return true;
}

bool TestEventStore::GetEvent(const MidiEventLocator &loc, MidiEventRecord *record, std::vector<BYTE> *data) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const Event *e = FindEvent(loc);
    if (!e) return false;
    // A buffer event gives its size in record->length and its bytes through data alone; the
    // pointer is null, so that no one frees or follows it.
    if (record) {
        *record = e->rec;
        if (IsBufferKind(e->rec.kind)) record->buffer = nullptr;
    }
    if (data) *data = e->data;
    return true;
}

// ---------------------------------------------------------------------------
// Notifications, log, faults, undo log

void TestEventStore::SetNotifyHandler(std::function<void(const MidiNotifyRecord &)> handler) {
    // A delivery under way has its own copy of the old handler, so that one may still be called
    // for a short time after this returns.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_handler = std::move(handler);
}

void TestEventStore::SetNotifyMode(NotifyMode mode) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_mode = mode;
    // The worker is started on first use and then kept until the destructor, whatever the mode.
    // Changing the mode affects later notifications only: those queued, held or waiting for an End
    // stay where they are.
    if (mode == NotifyWorker && !m_worker.joinable()) m_worker = std::thread([this] { WorkerLoop(); });
}

TestEventStore::NotifyMode TestEventStore::GetNotifyMode() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_mode;
}

std::vector<MidiNotifyRecord> TestEventStore::Held() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_held;
}

void TestEventStore::ReleaseHeld() {
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        // Sends the held records in the order they were made, on the calling thread. The mode is
        // not changed, so later records are held again if it is still NotifyHeld.
        m_outbox.insert(m_outbox.end(), m_held.begin(), m_held.end());
        m_held.clear();
    }
    Flush();
}

void TestEventStore::WaitForWorker() {
    std::unique_lock<std::mutex> lk(m_workMutex);
    // Returns when the queue is empty and the last handler call has come back. Don't call it from
    // a handler on the worker, which is busy until that handler returns, nor with m_lock held,
    // which the worker needs to fetch the handler.
    m_workCv.wait(lk, [this] { return m_workQueue.empty() && !m_workBusy; });
}

std::vector<MidiNotifyRecord> TestEventStore::Sent() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_sent;
}

void TestEventStore::ClearSent() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_sent.clear();
}

std::vector<TestEventStore::Call> TestEventStore::Calls() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_calls;
}

// Counts the entries in the call log, so it starts again from 0 after ClearCalls, while CallTotal
// keeps its own counters and goes on.
size_t TestEventStore::CallCount(Method m) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    size_t n = 0;
    for (const auto &c : m_calls)
        if (c.method == m) n++;
    return n;
}

size_t TestEventStore::CallTotal() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    size_t n = 0;
    for (size_t c : m_callCounts) n += c;
    return n;
}

void TestEventStore::ClearCalls() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_calls.clear();
}

// Arms a one-time failure for the nth call of the method from now on: 1 means the next call.
// Several can be armed together, as CheckFault counts them down side by side. A bad method or n
// below 1 is ignored.
void TestEventStore::FailCall(Method m, int n, HRESULT hr) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m < 0 || m >= M_Count || n < 1) return;
    Fault f = {n, hr};
    m_faults[m].push_back(f);
}

void TestEventStore::ClearFaults() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (auto &f : m_faults) f.clear();
}

std::vector<TestEventStore::UndoGroup> TestEventStore::Groups() const {
    // Includes groups that are still open or were ended without commit; UndoEntries leaves those
    // out.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_groups;
}

std::vector<TestEventStore::UndoGroup> TestEventStore::UndoEntries() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::vector<UndoGroup> v;
    for (const auto &grp : m_groups)
        if (grp.closed && grp.commit) v.push_back(grp);
    return v;
}

void TestEventStore::ClearUndoLog() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // open groups stay, in their order, so that their Ends still land somewhere
    std::vector<Brackets *> open;
    // Threads with writes at 0 are left out because their group index may belong to a group closed
    // long ago.
    for (auto &entry : m_brackets)
        if (entry.second.writes > 0 && entry.second.group < m_groups.size()) open.push_back(&entry.second);
    // Sorted so that the kept groups stay in the order they were opened. If one thread has group 3
    // open and another group 1, the second gets index 0 and the first index 1.
    std::sort(open.begin(), open.end(), [](const Brackets *a, const Brackets *b) { return a->group < b->group; });
    std::vector<UndoGroup> kept;
    for (Brackets *b : open) {
        kept.push_back(m_groups[b->group]);
        b->group = kept.size() - 1;
    }
    m_groups.swap(kept);
}

int TestEventStore::Depth() const {
    // The sum over all threads, not the calling thread's own nesting.
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_depth;
}

int TestEventStore::WriteDepth() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_writeDepth;
}

void TestEventStore::SetStrict(bool on) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Turning strictness off lets writes outside a bracket through and makes a stray End return
    // S_FALSE. Violations are logged either way, so a test can still look for them.
    m_strict = on;
}

std::vector<std::wstring> TestEventStore::Violations() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_violations;
}

void TestEventStore::ClearViolations() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_violations.clear();
}

void TestEventStore::SetFirstId(DWORD id) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Lets a test choose the ids to come, such as 0xFFFFFFFF to see the counter pass 0. The new
    // range must stay clear of ids in use, since lookups expect an id to occur once. 0 is ignored.
    if (id) m_nextId = id;
}

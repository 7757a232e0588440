// The track, block and row lists: locators of the host's items, never copies of them.
#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "framework/event_access_internal.h"

#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// Keeps the track, block and row lists as locators and reads the host's store for the values
// behind them. RebuildTrackList fills the track list and each track's block list; BuildRows then
// walks them through EnumEvents and merges the blocks into one list ordered by time, track order
// and channel. Single events come in later through KwListEventRow, while the insert and delete
// batches, registered per thread, hold their changes until they are destroyed. KWPLUGIN_ROWS_VALID
// ties this together: a change of filter, track or block clears it, and the next BuildRows refills
// the list.
HRESULT CreateLocatorList(tKWLIST **list)
{
    return KwList_CreateExZ(list, sizeof(MidiEventLocator), KWFW_LIST_INITIAL, KWFW_LIST_GROWBY, KWFW_LIST_OPTIONS,
                            nullptr, nullptr, nullptr);
}

// The channel an event is shown and sorted under: a track's fixed channel replaces the
// event's own, except for events that have none (-1).
LONG EffectiveChannel(LONG trackFixed, LONG eventChannel)
{
    // With a track fixed to channel 3, an event of channel 9 gives 3 and an event of channel -1
    // stays -1; with no fixed channel the 9 is kept.
    return (trackFixed != -1 && eventChannel != -1) ? trackFixed : eventChannel;
}

// The key MatchLocatorAtLevel receives: the level says how much of the locator has to agree.
struct MatchKey {
    DWORD level;
    MidiEventLocator locator;
};

}  // namespace

// ---------------------------------------------------------------------------
// Comparators

namespace {

// What the row order looks at of one row: its time, its track's order value and the channel it
// is shown under.
struct RowKey {
    LONGLONG time;
    DWORD order;
    LONG channel;
};

// Compares time first, then track order, then channel. Rows without a channel (-1) come before
// those that have one, at equal time and order.
int CompareKeys(const RowKey &a, const RowKey &b)
{
    if (a.time != b.time) return a.time < b.time ? -1 : 1;
    if (a.order != b.order) return a.order < b.order ? -1 : 1;
    if (a.channel == b.channel) return 0;
    if (a.channel == -1) return -1;
    if (b.channel == -1) return 1;
    // The cast makes a negative channel other than -1 sort after the positive ones.
    return (DWORD)a.channel < (DWORD)b.channel ? -1 : 1;
}

// A failed read leaves its record zero and the key is made of zeros.
RowKey ReadRowKey(IMidiEventStore *store, const MidiEventLocator *l)
{
    MidiEventRecord e;
    MidiTrackRecord t;
    MidiEventRecord_Init(&e);
    MidiTrackRecord_Init(&t);
    if (store) {
        if (FAILED(store->Read(l, MIDI_LEVEL_EVENT, &e, MIDI_READ_EVENT))) MidiEventRecord_Init(&e);
        // Order and fixed channel belong to the track, so one key costs an event read and a track
        // read.
        MidiEventLocator tl = {l->track, 0, 0};
        if (FAILED(store->Read(&tl, MIDI_LEVEL_TRACK, &t, MIDI_READ_ITEM))) MidiTrackRecord_Init(&t);
    }
    // The key holds plain values only, so both records can be released before it is returned.
    RowKey k = {e.time, t.order, EffectiveChannel(t.fixedChannel, (LONG)e.channel)};
    MidiEventRecord_Clear(&e);
    MidiTrackRecord_FreeName(&t);
    return k;
}

// The keys of the row list that BuildRows fills on this thread, in step with it, so that later
// blocks are merged in without reading the rows again.
thread_local std::vector<RowKey> *t_buildKeys = nullptr;
// Names the list that t_buildKeys belongs to. EnumEvents uses the keys only for this list, and
// only while their number equals its row count.
thread_local tKWLIST *t_buildRows = nullptr;
// The longest note of that build, and whether its events share one time unit (-1: they do not).
thread_local LONGLONG t_buildLongest = 0;
// Starts at 0, takes the unit of the first listed event and turns to -1 at the first one that
// differs.
thread_local LONG t_buildUnit = 0;

// Merges the rows of a later block into a sorted row list as if each went in one after another
// after its equals: a linear merge when the block's own rows are in order, else one by one.
HRESULT MergeRows(tKWLIST *rows, std::vector<RowKey> *known, const std::vector<MidiEventLocator> &added,
                  const std::vector<RowKey> &addedKeys, IMidiEventStore *store)
{
    std::vector<RowKey> local;
    std::vector<RowKey> &keys = known ? *known : local;
    // Without keys kept in step, each present row is read from the store again before anything is
    // merged.
    if (!known)
        for (int i = 0; i < rows->count; ++i) keys.push_back(ReadRowKey(store, KwLocatorAt(rows, i)));
    int nr = rows->count, nb = (int)added.size();
    // Appending only makes room here; the locators get their real places below. The keys grow
    // after this has succeeded, so that both stay the same length.
    HRESULT hr = KwList_InsertList(rows, -1, added.data(), nb);
    if (FAILED(hr)) return hr;
    keys.resize((size_t)nr + nb);
    bool sorted = true;
    // Equal neighbours count as sorted, since the merge keeps them in their given order.
    for (int j = 1; j < nb && sorted; ++j) sorted = CompareKeys(addedKeys[j - 1], addedKeys[j]) <= 0;
    if (sorted) {
        // Fills from the back, so no old row is overwritten before it has moved. Old times 10, 30
        // and new 20, 30: the new 30 goes to place 3, the old 30 to place 2 and the 20 to place 1,
        // while the 10 never moves.
        int i = nr - 1, k = nr + nb - 1;
        for (int j = nb - 1; j >= 0; --k) {
            // The test is strict: at equal keys the new row takes the later place and so ends up
            // behind the old one.
            if (i >= 0 && CompareKeys(addedKeys[j], keys[i]) < 0) {
                *KwLocatorAt(rows, k) = *KwLocatorAt(rows, i);
                keys[k] = keys[i--];
            } else {
                *KwLocatorAt(rows, k) = added[j];
                keys[k] = addedKeys[j--];
            }
        }
        // The loop ends with the last added row placed; old rows before it are already where they
        // belong.
        return S_OK;
    }
    for (int j = 0; j < nb; ++j) {
        // n counts the rows in order so far; the slots from n on hold the appended locators still
        // waiting.
        int n = nr + j, lo = 0, hi = n;
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            // Moves left only for a strictly smaller key, so lo ends behind the last equal row.
            if (CompareKeys(addedKeys[j], keys[mid]) < 0) hi = mid;
            else lo = mid + 1;
        }
        // The shift overwrites slot n, which holds nothing but the appended copy of added[j]; the
        // line below writes it again from the source.
        memmove(KwLocatorAt(rows, lo + 1), KwLocatorAt(rows, lo), (size_t)(n - lo) * sizeof(MidiEventLocator));
        *KwLocatorAt(rows, lo) = added[j];
        // The keys already have their final length, so the insert pushes one unused entry off the
        // end and the pop removes it.
        keys.insert(keys.begin() + lo, addedKeys[j]);
        keys.pop_back();
    }
    return S_OK;
}

}  // namespace

// Comparison callback whose criteria is the event store. A call with a store makes four reads, two
// events and two tracks, so it is costly over a long list.
int WINAPI CMidiPlugInBase::CompareRowLocators(LPARAM criteria, const void *a, const void *b)
{
    IMidiEventStore *store = reinterpret_cast<IMidiEventStore *>(criteria);
    RowKey ka = ReadRowKey(store, static_cast<const MidiEventLocator *>(a));
    RowKey kb = ReadRowKey(store, static_cast<const MidiEventLocator *>(b));
    return CompareKeys(ka, kb);
}

namespace {

// The innermost open batches of this thread; outer ones are reached through m_outer. Being
// thread-local, a batch is not found from another thread.
thread_local KwRowDeleteBatch *t_deleteBatch = nullptr;
thread_local KwRowInsertBatch *t_insertBatch = nullptr;

// The order value and fixed channel of the tracks met in one search, each read once; a failed
// read counts as a zero record, as in CompareRowLocators.
class TrackKeys {
public:
    explicit TrackKeys(IMidiEventStore *store) : m_store(store) {}
    // The read's result; a failed read gives a zero record.
    HRESULT Lookup(DWORD id, DWORD *order, LONG *fixed)
    {
        // A plain scan over the tracks met so far; a track that was asked for before costs no
        // read.
        for (const Item &i : m_items)
            if (i.id == id) {
                *order = i.order;
                *fixed = i.fixed;
                return i.hr;
            }
        MidiTrackRecord t;
        MidiTrackRecord_Init(&t);
        MidiEventLocator tl = {id, 0, 0};
        HRESULT hr = m_store ? m_store->Read(&tl, MIDI_LEVEL_TRACK, &t, MIDI_READ_ITEM) : E_UNEXPECTED;
        if (FAILED(hr)) MidiTrackRecord_Init(&t);
        // Frees the name alone; order and fixedChannel are still read from the record below.
        MidiTrackRecord_FreeName(&t);
        // A failure is stored with its result too, so the same track is not asked for again.
        m_items.push_back({id, t.order, t.fixedChannel, hr});
        *order = t.order;
        *fixed = t.fixedChannel;
        return hr;
    }

private:
    struct Item {
        DWORD id, order;
        LONG fixed;
        HRESULT hr;
    };
    IMidiEventStore *m_store;
    std::vector<Item> m_items;
};

// False when the event cannot be read (it may be gone, its deletion not heard of yet).
bool ReadRowKeyWith(IMidiEventStore *store, const MidiEventLocator *l, TrackKeys &tracks, RowKey *key)
{
    MidiEventRecord e;
    MidiEventRecord_Init(&e);
    // S_FALSE counts as unreadable here as well, whereas ReadRowKey turns only a failure into a
    // zero record.
    if (store->Read(l, MIDI_LEVEL_EVENT, &e, MIDI_READ_EVENT) != S_OK) {
        MidiEventRecord_Init(&e);
        return false;
    }
    DWORD order = 0;
    LONG fixed = 0;
    // The result is not tested: a track that cannot be read leaves the row readable, with order 0
    // and, for an event that has a channel, channel 0.
    tracks.Lookup(l->track, &order, &fixed);
    *key = {e.time, order, EffectiveChannel(fixed, (LONG)e.channel)};
    MidiEventRecord_Clear(&e);
    return true;
}

// The keys a batch has read of rows that stay where they are: searches for many new rows share
// their first steps.
struct KnownKey {
    // False is remembered as well, so a row that failed once is not read again; its key then means
    // nothing.
    bool readable;
    RowKey key;
};
// By row, in one open-addressed table: every step of every search looks here first, so a
// lookup must cost far less than the read it saves.
class KnownKeys {
public:
    // Null when the row was never put in. The pointer leads into m_slots, so it must not be used
    // after the next Put, which may move the slots.
    const KnownKey *Find(int row) const
    {
        // SlotOf needs at least one slot, and the table has none before the first Put.
        if (m_slots.empty()) return nullptr;
        const Slot &s = m_slots[SlotOf(row)];
        return s.row == row ? &s.known : nullptr;
    }
    void Put(int row, const KnownKey &known)
    {
        // Keeps the table at most half full, so that probing always meets an empty slot and ends.
        // With 1024 slots the 513th new row doubles it, since 513 * 2 is above 1024.
        if ((m_count + 1) * 2 > m_slots.size()) Grow();
        Slot &s = m_slots[SlotOf(row)];
        // Putting a row in again replaces its entry and must not raise the count.
        if (s.row != row) ++m_count;
        s.row = row;
        s.known = known;
    }

private:
    struct Slot {
        int row;   // -1: empty
        KnownKey known;
    };
    size_t SlotOf(int row) const
    {
        // The size starts at 1024 and only doubles, so it is a power of two and size minus one
        // works as a bit mask.
        size_t mask = m_slots.size() - 1;
        unsigned h = (unsigned)row * 2654435769u;
        // The mask keeps only low bits, so the upper bits of the product are folded into them
        // first; a taken slot sends the search on to the next, round the end.
        size_t i = (h ^ (h >> 15)) & mask;
        while (m_slots[i].row != -1 && m_slots[i].row != row) i = (i + 1) & mask;
        return i;
    }
    void Grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        // A slot depends on the table size, so the entries are all placed anew. Their number does
        // not change, and m_count stays as it is.
        m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot{-1, {}});
        for (const Slot &s : old)
            if (s.row != -1) m_slots[SlotOf(s.row)] = s;
    }
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// The cache goes by row number, so known may be given only while no row shifts; pass null to read
// from the store each time.
bool RowKeyAt(IMidiEventStore *store, tKWLIST *rows, int row, TrackKeys &tracks, KnownKeys *known, RowKey *key)
{
    if (known)
        if (const KnownKey *at = known->Find(row)) {
            *key = at->key;
            return at->readable;
        }
    bool readable = ReadRowKeyWith(store, KwLocatorAt(rows, row), tracks, key);
    if (known) known->Put(row, {readable, *key});
    return readable;
}

// Where a row of the key goes, after every row that compares equal, found by a binary search
// (O(log n) reads); *listed when the locator is among those equal rows already. Rows that can
// no longer be read are stepped over: they have no place to keep.
int FindRowPlace(IMidiEventStore *store, tKWLIST *rows, const MidiEventLocator &item, const RowKey &key,
                 TrackKeys &tracks, KnownKeys *known, bool *listed)
{
    // Readable rows before lo compare less than the key, and those from hi on do not. For times
    // 10, 20, 20, 30 and a new 20, lo ends at row 1 and the walk below stops at row 3.
    int lo = 0, hi = rows->count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2, probe = mid;
        // Both rows the next step may look at are fetched while this one's read runs: in a
        // long list each is a cache miss of its own.
        if (mid > lo) __builtin_prefetch(KwLocatorAt(rows, lo + (mid - lo) / 2));
        if (mid + 1 < hi) __builtin_prefetch(KwLocatorAt(rows, mid + 1 + (hi - mid - 1) / 2));
        // An unreadable row at mid gives no direction, so the next readable one before hi decides
        // instead.
        RowKey k;
        while (probe < hi && !RowKeyAt(store, rows, probe, tracks, known, &k)) ++probe;
        // Nothing from mid up to hi can be read, so the search goes on below mid.
        if (probe == hi) hi = mid;
        else if (CompareKeys(k, key) < 0) lo = probe + 1;
        else hi = mid;
    }
    *listed = false;
    // lo is the first row that is not less; from here the run of equal rows is walked to its end,
    // looking for the same locator on the way.
    int i = lo;
    for (; i < rows->count; ++i) {
        const MidiEventLocator &l = *KwLocatorAt(rows, i);
        // Tested before the key, so a listed row is recognised without a read.
        if (KwSameLocator(l, item)) {
            *listed = true;
            break;
        }
        RowKey k;
        // Only a readable row with another key ends the run; unreadable ones inside it are passed.
        if (RowKeyAt(store, rows, i, tracks, known, &k) && CompareKeys(k, key) != 0) break;
    }
    return i;
}

// A quick first test of a locator against a set: one bit per hash of its event word.
const unsigned kFilterBits = 1u << 16;
// The upper half of the product gives a bit number from 0 to 65535. Different events can share a
// bit, so a set bit is a hint and only a clear one is an answer.
unsigned FilterBit(const MidiEventLocator &l) { return (l.event * 2654435761u) >> 16; }

}  // namespace

// ---------------------------------------------------------------------------
// Rows taken out and put in many at a time

struct KwRowDeleteBatch::State {
    int asking = -1;                    // the row whose event the host is deleting now
    std::vector<int> asked;             // rows deleted by the host and not yet heard of, in order
    // Entries of asked before this one are already marked gone.
    size_t askedHead = 0;
    bool marked = false;                // a row was marked gone (its event word made 0)
    // Stays empty until the first locator is collected, which spares the destructor the test.
    std::vector<DWORD> filter;          // of the collected locators
    std::unordered_set<MidiEventLocator, KwLocatorHash, KwLocatorEqual> collected;
};

// Registers the batch as the innermost on this thread. Without memory for its state it is not
// registered, and Current does not find it. Batches have to close in the reverse order of opening,
// because the destructor puts m_outer back.
KwRowDeleteBatch::KwRowDeleteBatch(CMidiPlugInBase *plugIn)
    : m_plugIn(plugIn), m_outer(t_deleteBatch), m_state(new (std::nothrow) State)
{
    if (m_state) t_deleteBatch = this;
}

KwRowDeleteBatch::~KwRowDeleteBatch()
{
    if (!m_state) return;
    // Unregistered before the rows move, so Current no longer returns this batch from here on.
    t_deleteBatch = m_outer;
    State &st = *m_state;
    tKWLIST *rows = m_plugIn->m_rowList;
    // A batch that removed nothing leaves the list alone and reports no change.
    if (rows && (st.marked || !st.collected.empty())) {
        // One pass: the marked rows and the collected ones go, the others close up.
        MidiEventLocator *l = KwLocatorAt(rows, 0);
        const DWORD *filter = st.filter.empty() ? nullptr : st.filter.data();
        int n = rows->count, kept = 0;
        for (int i = 0; i < n; ++i) {
            // Remove writes this 0, and EnumEvents lists no locator whose event word is 0, so the
            // mark cannot be mistaken for a built row.
            bool gone = !l[i].event;
            if (!gone && filter) {
                unsigned bit = FilterBit(l[i]);
                // The bit test comes first so that the set is searched only on a hit. Bit 70, for
                // example, is bit 6 of word 2.
                gone = (filter[bit >> 5] & (1u << (bit & 31))) && st.collected.count(l[i]);
            }
            if (gone) continue;
            // kept is never above i, so a copy goes downwards and cannot overwrite a row not yet
            // looked at.
            if (kept != i) l[kept] = l[i];
            ++kept;
        }
        if (kept < n) {
            // The rows from kept on are leftovers of the move and are cut off in one call.
            KwList_DeleteList(rows, kept, n - kept, FALSE);
            PlugInDataChanged(m_plugIn);
        }
    }
    delete m_state;
}

// Looks outwards from the innermost batch, since batches of other plug-ins may be open on the same
// thread.
KwRowDeleteBatch *KwRowDeleteBatch::Current(CMidiPlugInBase *plugIn)
{
    for (KwRowDeleteBatch *b = t_deleteBatch; b; b = b->m_outer)
        if (b->m_plugIn == plugIn) return b;
    return nullptr;
}

// To be called before the host is asked to delete the row: a notice that arrives during that call
// is then matched by Remove without a search.
void KwRowDeleteBatch::Asking(int row)
{
    if (m_state) m_state->asking = row;
}

void KwRowDeleteBatch::Asked(int row, bool deleted)
{
    if (!m_state) return;
    State &st = *m_state;
    // From here on a notice for this row is matched through asked.
    st.asking = -1;
    tKWLIST *rows = m_plugIn->m_rowList;
    // Heard of later (a host that notifies when its bracket closes): kept, in order.
    if (deleted && rows && row >= 0 && row < rows->count && KwLocatorAt(rows, row)->event) st.asked.push_back(row);
}

// Takes a locator out of the rows once the batch closes. Two cheap guesses are tried before it is
// collected for the closing pass. S_FALSE means there is no row list or the locator names no
// event. It needs m_state, which a batch returned by Current has.
HRESULT KwRowDeleteBatch::Remove(const MidiEventLocator &locator)
{
    tKWLIST *rows = m_plugIn->m_rowList;
    if (!rows || !locator.event) return S_FALSE;
    State &st = *m_state;
    // Marking instead of deleting keeps each row at its number, so asking and the numbers in asked
    // stay right until the batch closes.
    auto mark = [&](int row) {
        KwLocatorAt(rows, row)->event = 0;
        st.marked = true;
        return S_OK;
    };
    if (st.asking >= 0 && st.asking < rows->count && KwSameLocator(*KwLocatorAt(rows, st.asking), locator))
        return mark(st.asking);
    while (st.askedHead < st.asked.size() && !KwLocatorAt(rows, st.asked[st.askedHead])->event) ++st.askedHead;
    // Only the oldest waiting row is compared. Notices in the order of the deletions match in one
    // step each; one out of order is collected below.
    if (st.askedHead < st.asked.size() && KwSameLocator(*KwLocatorAt(rows, st.asked[st.askedHead]), locator))
        return mark(st.asked[st.askedHead++]);
    // Any other: looked for once, for all of them, when the batch closes.
    if (st.filter.empty()) st.filter.assign(kFilterBits / 32, 0);
    unsigned bit = FilterBit(locator);
    st.filter[bit >> 5] |= 1u << (bit & 31);
    st.collected.insert(locator);
    return S_OK;
}

struct KwRowInsertBatch::State {
    struct Added {
        int index;   // the place in the rows as they were when the batch opened
        RowKey key;
        int order;   // of arrival
        MidiEventLocator locator;
    };
    // In order of arrival until the destructor sorts it.
    std::vector<Added> added;
    // The locators held in added, so that a second notice of one event does not list it twice.
    std::unordered_set<MidiEventLocator, KwLocatorHash, KwLocatorEqual> pending;
    // Stays right for the life of the batch because new rows are held back and the old ones do not
    // shift.
    KnownKeys known;
    std::unique_ptr<TrackKeys> tracks;
    bool reading = false;   // the batch's read bracket is open
};

// Remembers the row list and its length. The places gathered in added refer to exactly these rows,
// so both are checked again before they are used.
KwRowInsertBatch::KwRowInsertBatch(CMidiPlugInBase *plugIn)
    : m_state(new (std::nothrow) State), m_plugIn(plugIn), m_outer(t_insertBatch), m_rows(plugIn->m_rowList),
      m_count(m_rows ? m_rows->count : 0), m_void(false)
{
    if (m_state) t_insertBatch = this;
}

KwRowInsertBatch::~KwRowInsertBatch()
{
    if (!m_state) return;
    t_insertBatch = m_outer;
    // Closes the bracket KwListEventRow opened for the first row and left open for the following
    // ones.
    if (m_state->reading) m_plugIn->EndRead();
    std::vector<State::Added> &added = m_state->added;
    tKWLIST *rows = m_plugIn->m_rowList;
    // The places mean nothing in another list, at another length or after a rebuild; the held rows
    // are then dropped.
    if (!added.empty() && !m_void && rows == m_rows && rows->count == m_count) {
        // Rows of one place go in by key, and in arrival order among equals: as if each had
        // been inserted after its equals when it came.
        std::sort(added.begin(), added.end(), [](const State::Added &a, const State::Added &b) {
            if (a.index != b.index) return a.index < b.index;
            int c = CompareKeys(a.key, b.key);
            // std::sort does not keep equal items in order, so arrival decides between equal keys.
            return c != 0 ? c < 0 : a.order < b.order;
        });
        std::vector<MidiEventLocator> locators;
        locators.reserve(added.size());
        for (const State::Added &a : added) locators.push_back(a.locator);
        int n = rows->count, k = (int)added.size();
        // As in MergeRows, the append only makes room; what it wrote is overwritten from the back.
        if (SUCCEEDED(KwList_InsertList(rows, -1, locators.data(), k))) {
            // From the end: the old rows from each place on move up by the new rows before them.
            int tail = n;   // old rows [place, tail) are still to move
            // Rows A B C with X for place 1 and Y for place 3: Y goes to 4 with nothing to move,
            // then B and C move up by one and X goes to 1, giving A X B C Y.
            for (int j = k - 1; j >= 0; --j) {
                int place = added[(size_t)j].index;
                if (tail > place)
                    memmove(KwLocatorAt(rows, place + j + 1), KwLocatorAt(rows, place),
                            (size_t)(tail - place) * sizeof(MidiEventLocator));
                *KwLocatorAt(rows, place + j) = locators[(size_t)j];
                tail = place;
            }
        }
        PlugInDataChanged(m_plugIn);
    }
    delete m_state;
}

// Passes over a batch that was voided or whose list or row count has changed. With no usable batch
// left the result is null and KwListEventRow inserts directly.
KwRowInsertBatch *KwRowInsertBatch::Current(CMidiPlugInBase *plugIn)
{
    for (KwRowInsertBatch *b = t_insertBatch; b; b = b->m_outer)
        if (b->m_plugIn == plugIn && b->m_state && !b->m_void && b->m_rows && b->m_rows == plugIn->m_rowList &&
            b->m_rows->count == b->m_count)
            return b;
    return nullptr;
}

// Voids the plug-in's outer batches as well as the innermost, as they all hold places in the list
// being refilled.
void KwRowInsertBatch::RowsRebuilt(CMidiPlugInBase *plugIn)
{
    for (KwRowInsertBatch *b = t_insertBatch; b; b = b->m_outer)
        if (b->m_plugIn == plugIn) b->m_void = true;
}

// Puts one event into the sorted rows, at once or through an open batch. With filter set, an event
// that is unreadable, of a kind not shown or on a masked channel is left out; without it the event
// is listed regardless, with zeros for what could not be read. S_OK also covers an event that was
// filtered out or already listed.
HRESULT KwListEventRow(CMidiPlugInBase *p, const MidiEventLocator &place, bool filter)
{
    tKWLIST *rows = p->m_rowList;
    IMidiEventStore *store = p->m_eventStore;
    if (!rows) return S_OK;   // nothing built yet: the next build lists it
    if (!store) return S_FALSE;
    KwRowInsertBatch *batch = KwRowInsertBatch::Current(p);
    KwRowInsertBatch::State *st = batch ? batch->m_state : nullptr;
    if (st && st->pending.count(place)) return S_OK;
    // A batch reads in one bracket, and the tracks and the rows' keys once, for all its rows.
    if (st && !st->tracks) st->tracks.reset(new (std::nothrow) TrackKeys(store));
    if (st && !st->tracks) st = nullptr;
    // A batch opens the read bracket for its first row and keeps it until it is destroyed; without
    // one the bracket lasts for this call.
    if (!st || !st->reading) {
        HRESULT hr = p->BeginRead();
        if (FAILED(hr)) return hr;
        if (st) st->reading = true;
    }
    // The exits below go through this, so that a bracket opened for this call alone is closed on
    // each of them.
    auto done = [&](HRESULT hr) {
        if (!st) p->EndRead();
        return hr;
    };
    MidiEventRecord event;
    MidiEventRecord_Init(&event);
    HRESULT hr = store->Read(&place, MIDI_LEVEL_EVENT, &event, MIDI_READ_EVENT);
    if (hr != S_OK) MidiEventRecord_Init(&event);   // sorted as a zero record
    // Copied out first, because the clear below zeroes the record.
    DWORD kind = event.kind, eventChannel = event.channel;
    LONGLONG time = event.time;
    MidiEventRecord_Clear(&event);
    // A failure is passed on; any other result that is not S_OK becomes S_FALSE.
    if (hr != S_OK && filter) return done(FAILED(hr) ? hr : S_FALSE);
    if (filter && !(kind & p->m_shownKinds)) return done(S_OK);
    TrackKeys local(store);
    TrackKeys &tracks = st ? *st->tracks : local;
    DWORD order = 0;
    LONG fixed = 0;
    HRESULT trackRead = tracks.Lookup(place.track, &order, &fixed);
    if (FAILED(trackRead) && filter) return done(trackRead);
    LONG channel = EffectiveChannel(fixed, (LONG)eventChannel);
    // The range is tested before the shift, which is undefined for 32 or more. Channel -1 passes
    // whatever the mask says, as in EnumEvents.
    if (filter && channel != -1 && !(channel >= 0 && channel < 32 && (p->m_channelMask & (1u << channel))))
        return done(S_OK);
    RowKey key = {time, order, channel};
    // The list carries the store as its criteria, the form in which CompareRowLocators takes it.
    rows->sortCriteria = reinterpret_cast<LPARAM>(store);
    bool listed = false;
    int at = FindRowPlace(store, rows, place, key, tracks, st ? &st->known : nullptr, &listed);
    if (listed) return done(S_OK);
    // The place counts the rows as they are now, without those already waiting, and the destructor
    // allows for them. S_OK here means accepted, not yet visible in the list.
    if (st) {
        st->added.push_back({at, key, (int)st->added.size(), place});
        st->pending.insert(place);
        return S_OK;
    }
    return done(KwList_InsertList(rows, at, &place, 1));
}

// Orders tracks by their order value alone; a failed read counts as order 0. Block and event are
// zeroed in the copies because the read is at track level.
int WINAPI CMidiPlugInBase::CompareTrackLocators(LPARAM criteria, const void *a, const void *b)
{
    IMidiEventStore *store = reinterpret_cast<IMidiEventStore *>(criteria);
    MidiEventLocator la = {static_cast<const MidiEventLocator *>(a)->track, 0, 0};
    MidiEventLocator lb = {static_cast<const MidiEventLocator *>(b)->track, 0, 0};
    MidiTrackRecord ta, tb;
    MidiTrackRecord_Init(&ta);
    MidiTrackRecord_Init(&tb);
    if (store) {
        if (FAILED(store->Read(&la, MIDI_LEVEL_TRACK, &ta, MIDI_READ_ITEM))) MidiTrackRecord_Init(&ta);
        if (FAILED(store->Read(&lb, MIDI_LEVEL_TRACK, &tb, MIDI_READ_ITEM))) MidiTrackRecord_Init(&tb);
    }
    MidiTrackRecord_FreeName(&ta);
    MidiTrackRecord_FreeName(&tb);
    if (ta.order == tb.order) return 0;
    return ta.order < tb.order ? -1 : 1;
}

// Gives 0 for a match and 1 for anything else, an unknown level included. It has no order, so it
// serves a search for equality but not a sort.
int WINAPI CMidiPlugInBase::MatchLocatorAtLevel(const void *key, const void *item)
{
    const MatchKey *k = static_cast<const MatchKey *>(key);
    const MidiEventLocator *l = static_cast<const MidiEventLocator *>(item);
    switch (k->level) {
    case MIDI_LEVEL_TRACK: return k->locator.track == l->track ? 0 : 1;
    case MIDI_LEVEL_BLOCK: return (k->locator.track == l->track && k->locator.block == l->block) ? 0 : 1;
    case MIDI_LEVEL_EVENT: return KwSameLocator(k->locator, *l) ? 0 : 1;
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// Building the lists

HRESULT CMidiPlugInBase::RebuildTrackList(BOOL reset)
{
    if (reset && m_trackList) {
        // The items hold the only pointers to their block lists, so these are destroyed before the
        // items are deleted.
        for (int i = 0; i < m_trackList->count; ++i) {
            KwTrackItem *t = KwTrackAt(m_trackList, i);
            KwList_Destroy(t->blocks);
            t->blocks = nullptr;
        }
        PlugInClearState(this, KWPLUGIN_BLOCKS_ENUMERATED);
        KwList_DeleteList(m_trackList, 0, -1, TRUE);
        PlugInClearState(this, KWPLUGIN_TRACKS_ENUMERATED | KWPLUGIN_ROWS_VALID);
        m_trackList->sortCriteria = reinterpret_cast<LPARAM>(m_eventStore);
    }
    if (!m_trackList) {
        HRESULT hr = CreateLocatorList(&m_trackList);
        if (FAILED(hr)) return hr;
        m_trackList->sortCriteria = reinterpret_cast<LPARAM>(m_eventStore);
    }
    HRESULT hr = S_OK;
    // Tracks and blocks have separate flags, so a call without reset enumerates just what is not
    // yet marked as done.
    if (!(m_stateFlags & KWPLUGIN_TRACKS_ENUMERATED)) {
        hr = EnumTracks();
        if (FAILED(hr)) return hr;
        // BuildRows goes by track index, so rows built from the former list no longer count.
        PlugInClearState(this, KWPLUGIN_ROWS_VALID);
    }
    if (!(m_stateFlags & KWPLUGIN_BLOCKS_ENUMERATED)) {
        for (int i = 0; i < m_trackList->count; ++i) {
            KwTrackItem *t = KwTrackAt(m_trackList, i);
            if (!t->blocks) continue;
            // EnumBlocks appends and does not empty the list first.
            hr = EnumBlocks(t->blocks, t->trackId);
            if (FAILED(hr)) break;
        }
        PlugInClearState(this, KWPLUGIN_ROWS_VALID);
    }
    PlugInSetState(this, KWPLUGIN_TRACKS_ENUMERATED | KWPLUGIN_BLOCKS_ENUMERATED);
    return hr;
}

// Appends the host's tracks, each with an empty block list, and gathers which channels they use.
// The block lists are filled later by RebuildTrackList. Without a store the result is S_FALSE.
HRESULT CMidiPlugInBase::EnumTracks()
{
    if (!m_trackList) {
        HRESULT hr = CreateLocatorList(&m_trackList);
        if (FAILED(hr)) return hr;
        m_trackList->sortCriteria = reinterpret_cast<LPARAM>(m_eventStore);
    }
    if (!m_eventStore) return S_FALSE;
    HRESULT hr = BeginRead();
    if (FAILED(hr)) return hr;
    MidiEventLocator loc = {0, 0, 0};
    MidiTrackRecord rec;
    MidiTrackRecord_Init(&rec);
    BOOL more = FALSE;
    bool first = true;
    hr = m_eventStore->First(&loc, MIDI_LEVEL_TRACK, &rec, &more, MIDI_ENUM_ITEMS);
    for (;;) {
        if (FAILED(hr)) break;
        MidiTrackRecord_FreeName(&rec);   // never asked for; a host may still hand one out
        // A zero track word names no track and is not listed.
        if (loc.track) {
            tKWLIST *blocks = nullptr;
            hr = CreateLocatorList(&blocks);
            if (FAILED(hr)) break;
            KwTrackItem item = {loc.track, blocks, 0};
            hr = KwList_InsertList(m_trackList, -1, &item, 1);
            if (FAILED(hr)) {
                // The item was not stored, so nothing else holds this list.
                KwList_Destroy(blocks);
                break;
            }
            // The first track is the conductor track: its channel says nothing.
            if (!first) {
                // A track without a fixed channel leaves its events on their own channels, so all
                // 16 count as used.
                if (rec.fixedChannel == -1) {
                    m_usedChannelMask |= 0xFFFF;
                    m_usedChannelCount = 16;
                } else if (rec.fixedChannel >= 0 && rec.fixedChannel < 16) {
                    DWORD bit = 1u << rec.fixedChannel;
                    // Counted only when the bit is new, which keeps the count equal to the number
                    // of bits set.
                    if (!(m_usedChannelMask & bit)) {
                        m_usedChannelMask |= bit;
                        m_usedChannelCount++;
                    }
                }
            }
            // Cleared only after a real track, so an empty answer does not pass for the conductor
            // track.
            first = false;
        }
        if (!more) break;
        MidiTrackRecord_Init(&rec);
        hr = m_eventStore->Next(&loc, MIDI_LEVEL_TRACK, &rec, &more, MIDI_ENUM_ITEMS);
    }
    // Each way out of the loop leads here, failures included, so the read bracket is closed.
    EndRead();
    return hr;
}

// Appends the blocks of one track to its list; the event word stays 0 in block locators.
HRESULT CMidiPlugInBase::EnumBlocks(tKWLIST *blocks, DWORD trackId)
{
    if (!blocks) return E_UNEXPECTED;
    if (!m_eventStore) return S_FALSE;
    HRESULT hr = BeginRead();
    if (FAILED(hr)) return hr;
    MidiEventLocator loc = {trackId, 0, 0};
    MidiBlockRecord rec;
    MidiBlockRecord_Init(&rec);
    BOOL more = FALSE;
    hr = m_eventStore->First(&loc, MIDI_LEVEL_BLOCK, &rec, &more, MIDI_ENUM_ITEMS);
    for (;;) {
        if (FAILED(hr)) break;
        MidiBlockRecord_FreeName(&rec);
        if (loc.block) {
            MidiEventLocator item = {trackId, loc.block, 0};
            hr = KwList_InsertList(blocks, -1, &item, 1);
            if (FAILED(hr)) break;
        }
        if (!more) break;
        MidiBlockRecord_Init(&rec);
        // Set again before each step, so the enumeration stays on this track whatever the last
        // call left in loc.
        loc.track = trackId;
        hr = m_eventStore->Next(&loc, MIDI_LEVEL_BLOCK, &rec, &more, MIDI_ENUM_ITEMS);
    }
    EndRead();
    return hr;
}

// Refills the row list for one track and block, a negative number standing for all of them. If
// track, block and kinds are unchanged and the rows are still valid, it returns at once, so
// accessors can call it freely.
HRESULT CMidiPlugInBase::BuildRows(int track, int block)
{
    if (track != m_currentTrack || block != m_currentBlock) {
        PlugInClearState(this, KWPLUGIN_ROWS_VALID);
        m_lastBuildKinds = 0;
        m_currentTrack = track;
        m_currentBlock = block;
    }
    if (m_shownKinds != m_lastBuildKinds) PlugInClearState(this, KWPLUGIN_ROWS_VALID);
    if (m_stateFlags & KWPLUGIN_ROWS_VALID) return S_OK;
    if (!m_rowList) {
        HRESULT hr = CreateLocatorList(&m_rowList);
        if (FAILED(hr)) return hr;
    }
    KwList_DeleteList(m_rowList, 0, -1, TRUE);
    KwRowInsertBatch::RowsRebuilt(this);   // the build lists what the batch holds
    std::vector<RowKey> keys;
    t_buildKeys = &keys;
    t_buildRows = m_rowList;
    t_buildLongest = 0;
    t_buildUnit = 0;
    // keys lives on this stack frame; the destructor drops the pointers to it on each return, the
    // early one included.
    struct Forget {
        ~Forget() { t_buildKeys = nullptr; t_buildRows = nullptr; }
    } forget;
    // -1 stands for not known and holds until the build has succeeded.
    m_rowLongestNote = -1;
    // Only counts the list, so RebuildTrackList has to have filled it beforehand.
    int trackCount = GetTrackCount();
    if (track >= trackCount) return S_FALSE;   // stays empty and not valid
    HRESULT hr = S_OK;
    int firstTrack = track < 0 ? 0 : track;
    int lastTrack = track < 0 ? trackCount - 1 : track;
    for (int t = firstTrack; t <= lastTrack; ++t) {
        KwTrackItem *item = KwTrackAt(m_trackList, t);
        // Passes over tracks too short for the wanted block: block 2 needs at least three. With
        // block -1 no count is too small, and an empty list gives a last block of -1, so the loop
        // below does not run.
        if (!item->blocks || item->blocks->count <= block) continue;
        int firstBlock = block < 0 ? 0 : block;
        int lastBlock = block < 0 ? item->blocks->count - 1 : block;
        for (int b = firstBlock; b <= lastBlock; ++b) {
            MidiEventLocator *bl = KwLocatorAt(item->blocks, b);
            hr = EnumEvents(m_rowList, bl->track, bl->block);
            if (FAILED(hr)) break;
        }
    }
    PlugInSetState(this, KWPLUGIN_ROWS_VALID);
    PlugInDataChanged(this);
    m_lastBuildKinds = m_shownKinds;
    // Lengths in different units cannot be compared, so mixed units leave the longest note
    // unknown. A build without events gives 0.
    m_rowLongestNote = SUCCEEDED(hr) && t_buildUnit != -1 ? t_buildLongest : -1;
    return hr;
}

// Adds the events of one block that pass the kind and channel filters. The first block goes
// straight into the empty list; later ones are gathered and merged at the end.
HRESULT CMidiPlugInBase::EnumEvents(tKWLIST *rows, DWORD trackId, DWORD blockId)
{
    if (!rows) return E_UNEXPECTED;
    if (!m_eventStore) return S_FALSE;
    // Fixed before the loop, because the list stops being empty with the first event and the whole
    // block must still be treated alike.
    bool wasEmpty = rows->count == 0;
    if (wasEmpty) rows->sortCriteria = reinterpret_cast<LPARAM>(m_eventStore);

    MidiEventLocator tl = {trackId, 0, 0};
    MidiTrackRecord track;
    MidiTrackRecord_Init(&track);
    HRESULT hr = BeginRead();
    if (FAILED(hr)) return hr;
    // One read serves all events of the block: they share the track's order and fixed channel.
    hr = m_eventStore->Read(&tl, MIDI_LEVEL_TRACK, &track, MIDI_READ_ITEM);
    EndRead();
    MidiTrackRecord_FreeName(&track);
    if (FAILED(hr)) return hr;

    hr = BeginRead();
    if (FAILED(hr)) return hr;
    MidiEventLocator loc = {trackId, blockId, 0};
    MidiEventRecord rec;
    MidiEventRecord_Init(&rec);
    BOOL more = FALSE;
    // Null unless the keys match the rows one for one; MergeRows then reads them from the store.
    std::vector<RowKey> *keys = t_buildRows == rows && t_buildKeys && t_buildKeys->size() == (size_t)rows->count
                                    ? t_buildKeys : nullptr;
    std::vector<MidiEventLocator> added;
    std::vector<RowKey> addedKeys;
    // The host filters by kind through the last argument, so only the channel is tested here.
    hr = m_eventStore->First(&loc, MIDI_LEVEL_EVENT, &rec, &more, m_shownKinds);
    for (;;) {
        if (FAILED(hr)) break;
        if (loc.event) {
            LONG ch = EffectiveChannel(track.fixedChannel, (LONG)rec.channel);
            // Events without a channel are listed whatever the mask says; the range test keeps the
            // shift valid.
            if (ch == -1 || (ch >= 0 && ch < 32 && (m_channelMask & (1u << ch)))) {
                MidiEventLocator item = {trackId, blockId, loc.event};
                RowKey key = {rec.time, track.order, ch};
                // Taken only from listed notes, so a note hidden by the channel mask does not
                // count.
                if (rec.kind == MIDI_KIND_NOTE && (LONGLONG)rec.length > t_buildLongest)
                    t_buildLongest = (LONGLONG)rec.length;
                if (t_buildUnit == 0) t_buildUnit = (LONG)rec.unit;
                else if (t_buildUnit != (LONG)rec.unit) t_buildUnit = -1;
                // The host hands out one block in time order: only later blocks are merged in.
                if (wasEmpty) {
                    hr = KwList_InsertList(rows, -1, &item, 1);
                    if (SUCCEEDED(hr) && keys) keys->push_back(key);
                } else {
                    added.push_back(item);
                    addedKeys.push_back(key);
                }
            }
        }
        // Frees the event's data and leaves a zeroed record for the next step.
        MidiEventRecord_Clear(&rec);
        if (FAILED(hr) || !more) break;
        loc.track = trackId;
        loc.block = blockId;
        hr = m_eventStore->Next(&loc, MIDI_LEVEL_EVENT, &rec, &more, m_shownKinds);
    }
    MidiEventRecord_Clear(&rec);
    // What was gathered before a failure is kept.
    if (!added.empty()) {
        HRESULT merged = MergeRows(rows, keys, added, addedKeys, m_eventStore);
        // A failure of the enumeration is kept rather than covered by a merge that went well.
        if (SUCCEEDED(hr)) hr = merged;
    }
    // Keys that fell out of step are dropped, so later blocks of this build find them unusable and
    // read the rows instead.
    if (t_buildRows == rows && t_buildKeys && t_buildKeys->size() != (size_t)rows->count) t_buildKeys->clear();
    if (t_buildRows != rows) m_rowLongestNote = -1;   // rows came in outside a build
    EndRead();
    return hr;
}

// Set by EnumTracks from the tracks' fixed channels, not from the events themselves.
DWORD CMidiPlugInBase::GetUsedChannelMask() { return m_usedChannelMask; }

int CMidiPlugInBase::GetUsedChannelCount() { return m_usedChannelCount; }

// ---------------------------------------------------------------------------
// Accessors

int CMidiPlugInBase::GetRowCount()
{
    // Builds the rows first if they are not valid, so a mere count can cause a full read of the
    // events. A failure counts as no rows.
    if (FAILED(BuildRows(m_currentTrack, m_currentBlock))) return 0;
    return m_rowList ? m_rowList->count : 0;
}

int CMidiPlugInBase::GetTrackCount()
{
    return m_trackList ? m_trackList->count : 0;
}

HRESULT CMidiPlugInBase::GetTrackLocator(int index, MidiEventLocator *locator)
{
    if (!locator) return E_POINTER;
    if (index < 0 || index >= GetTrackCount()) return S_FALSE;
    *locator = {KwTrackAt(m_trackList, index)->trackId, 0, 0};
    return S_OK;
}

// Fills the record only on success. With withName the caller owns the name and releases it with
// MidiTrackRecord_FreeName.
HRESULT CMidiPlugInBase::ReadTrackRecord(const MidiEventLocator *locator, MidiTrackRecord *record, BOOL withName)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    MidiEventLocator tl = {locator->track, 0, 0};
    MidiTrackRecord r;
    MidiTrackRecord_Init(&r);
    HRESULT hr = BeginRead();
    if (FAILED(hr)) return hr;
    hr = m_eventStore->Read(&tl, MIDI_LEVEL_TRACK, &r, withName ? (MIDI_READ_NAME | MIDI_READ_ITEM) : MIDI_READ_ITEM);
    EndRead();
    if (SUCCEEDED(hr)) {
        // A name may come without being asked for; it is freed here because this caller does not
        // expect one.
        if (!withName) MidiTrackRecord_FreeName(&r);
        *record = r;
    }
    return hr;
}

// Always asks for the name, so on success the caller has to free it. An index outside the list
// gives S_FALSE.
HRESULT CMidiPlugInBase::GetTrackRecord(int index, MidiTrackRecord *record)
{
    MidiEventLocator tl;
    HRESULT hr = GetTrackLocator(index, &tl);
    if (hr != S_OK) return hr;
    return ReadTrackRecord(&tl, record, TRUE);
}

HRESULT CMidiPlugInBase::GetTrackName(int index, LPWSTR text, int length)
{
    if (!text || length <= 0) return E_INVALIDARG;
    // Set first, so the text is empty on each later return that finds no name.
    text[0] = 0;
    MidiTrackRecord r;
    MidiTrackRecord_Init(&r);
    HRESULT hr = GetTrackRecord(index, &r);
    if (hr != S_OK) return hr;
    if (r.name) {
        wcsncpy(text, r.name, length - 1);
        // wcsncpy writes no end mark when the name fills the space: with length 4, "Piano" becomes
        // "Pia" and this line ends it.
        text[length - 1] = 0;
    }
    MidiTrackRecord_FreeName(&r);
    return S_OK;
}

HRESULT CMidiPlugInBase::GetBlockLocator(int track, int block, MidiEventLocator *locator)
{
    if (!locator) return E_POINTER;
    if (track < 0 || track >= GetTrackCount()) return S_FALSE;
    tKWLIST *blocks = KwTrackAt(m_trackList, track)->blocks;
    if (!blocks || block < 0 || block >= blocks->count) return S_FALSE;
    *locator = *KwLocatorAt(blocks, block);
    locator->event = 0;
    return S_OK;
}

// Follows ReadTrackRecord at block level, with the same rule that a requested name belongs to the
// caller.
HRESULT CMidiPlugInBase::ReadBlockRecord(const MidiEventLocator *locator, MidiBlockRecord *record, BOOL withName)
{
    if (!locator || !record) return E_POINTER;
    if (!m_eventStore) return S_FALSE;
    MidiEventLocator bl = {locator->track, locator->block, 0};
    MidiBlockRecord r;
    MidiBlockRecord_Init(&r);
    HRESULT hr = BeginRead();
    if (FAILED(hr)) return hr;
    hr = m_eventStore->Read(&bl, MIDI_LEVEL_BLOCK, &r, withName ? (MIDI_READ_NAME | MIDI_READ_ITEM) : MIDI_READ_ITEM);
    EndRead();
    if (SUCCEEDED(hr)) {
        if (!withName) MidiBlockRecord_FreeName(&r);
        *record = r;
    }
    return hr;
}

HRESULT CMidiPlugInBase::GetBlockName(int track, int block, LPWSTR text, int length)
{
    if (!text || length <= 0) return E_INVALIDARG;
    text[0] = 0;
    MidiEventLocator bl;
    HRESULT hr = GetBlockLocator(track, block, &bl);
    if (hr != S_OK) return hr;
    MidiBlockRecord r;
    MidiBlockRecord_Init(&r);
    hr = ReadBlockRecord(&bl, &r, TRUE);
    // S_FALSE, given when there is no store, passes this test; the record is still zero, so the
    // text stays empty and the result is S_OK.
    if (FAILED(hr)) return hr;
    if (r.name) {
        wcsncpy(text, r.name, length - 1);
        text[length - 1] = 0;
    }
    MidiBlockRecord_FreeName(&r);
    return S_OK;
}

// A negative track gives the sum over all tracks; one past the end gives 0.
int CMidiPlugInBase::GetBlockCount(int track)
{
    int count = GetTrackCount();
    if (track < 0) {
        int sum = 0;
        for (int i = 0; i < count; ++i) {
            tKWLIST *b = KwTrackAt(m_trackList, i)->blocks;
            sum += b ? b->count : 0;
        }
        return sum;
    }
    if (track >= count) return 0;
    tKWLIST *b = KwTrackAt(m_trackList, track)->blocks;
    return b ? b->count : 0;
}

// Gives the index at the wanted level, or -1. A block's index counts within its own track, and an
// event's index is its row.
int CMidiPlugInBase::FindLocator(DWORD level, const MidiEventLocator *locator)
{
    if (!locator) return -1;
    MatchKey key = {level, *locator};
    switch (level) {
    case MIDI_LEVEL_TRACK:
        return m_trackList ? KwList_FindItemRange(m_trackList, 0, -1, &key, MatchLocatorAtLevel) : -1;
    case MIDI_LEVEL_BLOCK: {
        if (!m_trackList) return -1;
        // Block lists hang on their tracks, so the track is found first with a key of its own
        // level.
        MatchKey tk = {MIDI_LEVEL_TRACK, *locator};
        int t = KwList_FindItemRange(m_trackList, 0, -1, &tk, MatchLocatorAtLevel);
        if (t < 0) return -1;
        tKWLIST *blocks = KwTrackAt(m_trackList, t)->blocks;
        return blocks ? KwList_FindItemRange(blocks, 0, -1, &key, MatchLocatorAtLevel) : -1;
    }
    case MIDI_LEVEL_EVENT:
        // The row list can be long: compared in place rather than through the list's callback.
        if (!m_rowList) return -1;
        for (int i = 0; i < m_rowList->count; ++i)
            if (KwSameLocator(*KwLocatorAt(m_rowList, i), *locator)) return i;
        return -1;
    default:
        return -1;
    }
}

// Compares the event word alone, where FindLocator compares by KwSameLocator. It searches the rows
// as they stand and does not build them.
BOOL CMidiPlugInBase::IsEventInRows(const MidiEventLocator *locator)
{
    if (!locator || !m_rowList) return FALSE;
    for (int i = 0; i < m_rowList->count; ++i)
        if (KwLocatorAt(m_rowList, i)->event == locator->event) return TRUE;
    return FALSE;
}

// The kinds only choose between 0 and the full row count; the rows are not counted by kind.
int CMidiPlugInBase::GetRowCountForKinds(DWORD kinds)
{
    if (FAILED(BuildRows(m_currentTrack, m_currentBlock))) return 0;
    if (!(kinds & m_shownKinds)) return 0;
    return m_rowList ? m_rowList->count : 0;
}

// Nothing is read here: the rows are marked stale and the next BuildRows refills them.
void CMidiPlugInBase::SetShownKinds(DWORD kinds)
{
    if (kinds != m_shownKinds) PlugInClearState(this, KWPLUGIN_ROWS_VALID);
    m_shownKinds = kinds;
}

DWORD CMidiPlugInBase::GetShownKinds() { return m_shownKinds; }

void CMidiPlugInBase::SetChannelMask(DWORD mask)
{
    // BuildRows compares the kinds itself but not the mask, so a changed mask takes effect only
    // through this cleared flag.
    if (mask != m_channelMask) PlugInClearState(this, KWPLUGIN_ROWS_VALID);
    m_channelMask = mask;
}

DWORD CMidiPlugInBase::GetChannelMask() { return m_channelMask; }

// Either pointer may be null. S_FALSE says that the rows are not valid now, though the numbers are
// still given.
HRESULT CMidiPlugInBase::GetCurrentTrackBlock(int *track, int *block)
{
    if (track) *track = m_currentTrack;
    if (block) *block = m_currentBlock;
    return (m_stateFlags & KWPLUGIN_ROWS_VALID) ? S_OK : S_FALSE;
}

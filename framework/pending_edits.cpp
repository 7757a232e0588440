// The three pending lists (inserts, modifications, deletions) and their commits, and the
// selection of events in a range.
//
// Pending records are handed over: the lists own the data buffers of the records queued in
// them and free them when a record is replaced, deleted, committed or discarded.
// Track deletions share the deletion list with event deletions, told apart by their shape:
// an event deletion names an event, a track deletion names a track alone.
#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "framework/event_access_internal.h"

#include <new>
#include <vector>

#include <string.h>

namespace {

// A list is created by the first record queued into it, so the readers below take a null pointer
// to mean an empty list. itemSize becomes the stride that InsertAt and ModifyAt multiply by, so it
// must be the size of the type they cast to.
HRESULT EnsureList(tKWLIST **list, int itemSize)
{
    if (*list) return S_OK;
    return KwList_CreateExZ(list, itemSize, KWFW_LIST_INITIAL, KWFW_LIST_GROWBY, KWFW_LIST_OPTIONS, nullptr, nullptr,
                            nullptr);
}

// No range check: callers compare the index with count first. The pointer leads into the list's
// own storage, so don't keep it across a call that adds or removes items.
MidiEventRecord *InsertAt(tKWLIST *list, int i)
{
    return reinterpret_cast<MidiEventRecord *>(static_cast<BYTE *>(list->storage) + (size_t)i * list->itemSize);
}

MidiPendingEdit *ModifyAt(tKWLIST *list, int i)
{
    return reinterpret_cast<MidiPendingEdit *>(static_cast<BYTE *>(list->storage) + (size_t)i * list->itemSize);
}

// A locator {5, 0, 0} is a track deletion and {5, 2, 9} an event deletion. {5, 2, 0} is neither,
// and QueueDelete refuses it.
bool IsTrackDeletion(const MidiEventLocator &l) { return l.track && !l.block && !l.event; }
bool IsEventDeletion(const MidiEventLocator &l) { return l.event != 0; }

// Frees a record's buffer unless the other record still uses it.
void ReleaseBuffer(MidiEventRecord *old, const MidiEventRecord *keep)
{
    // The new record may carry the same buffer as the old one, for instance when a caller fetched
    // a queued record, changed its time and queued it again. Freeing the buffer then would leave
    // the new record pointing at freed memory.
    if ((old->kind & MIDI_KINDS_BUFFER) && old->buffer && !(keep && keep->buffer == old->buffer)) {
        CoTaskMemFree(old->buffer);
    }
    old->buffer = nullptr;
}

void ClearRecordList(tKWLIST *list)
{
    if (!list) return;
    // Buffers go first, while the records that point to them can still be read.
    for (int i = 0; i < list->count; ++i) ReleaseBuffer(InsertAt(list, i), nullptr);
    KwList_DeleteList(list, 0, -1, TRUE);
}

void ClearModifyList(tKWLIST *list)
{
    if (!list) return;
    for (int i = 0; i < list->count; ++i) ReleaseBuffer(&ModifyAt(list, i)->record, nullptr);
    KwList_DeleteList(list, 0, -1, TRUE);
}

// Removes the deletions of one kind, keeping the others.
void RemoveDeletions(tKWLIST *list, bool tracks)
{
    if (!list) return;
    // Walks from the end so that removing an item does not shift those still to be looked at. With
    // event, track, event and tracks false, items 2 and 0 go and the track deletion stays.
    for (int i = list->count - 1; i >= 0; --i) {
        const MidiEventLocator &l = *KwLocatorAt(list, i);
        // For events the test is "not a track deletion", so an entry of neither shape goes too.
        // Storage is trimmed once after the loop, not at each removal.
        if (tracks ? IsTrackDeletion(l) : !IsTrackDeletion(l)) KwList_DeleteList(list, i, 1, FALSE);
    }
    KwList_ShrinkAllocated(list, -1);
}

// After deletions leave the list, the set is made again from what is left when next needed.
void ForgetPendingDeleteSet(CMidiPlugInBase *p)
{
    // Until QueueDelete makes the set again, FindPendingDelete works from the list alone. A set
    // that still held removed locators would no longer match the list.
    delete p->m_pendingDeleteSet;
    p->m_pendingDeleteSet = nullptr;
}

// Counts strictly by shape. The commits use it to return S_FALSE before they open an undo group
// for nothing.
int CountDeletions(tKWLIST *list, bool tracks)
{
    int n = 0;
    if (list)
        for (int i = 0; i < list->count; ++i)
            if (tracks ? IsTrackDeletion(*KwLocatorAt(list, i)) : IsEventDeletion(*KwLocatorAt(list, i))) n++;
    return n;
}

int WINAPI ComparePendingTimes(LPARAM, const void *a, const void *b)
{
    // The times are compared, not subtracted: a 64-bit difference cut to int could lose its sign
    // or become 0, as it would for times 0 and 4294967296.
    LONGLONG ta = static_cast<const MidiEventRecord *>(a)->time;
    LONGLONG tb = static_cast<const MidiEventRecord *>(b)->time;
    return ta < tb ? -1 : ta > tb ? 1 : 0;
}

}  // namespace

void CMidiPlugInBase::DestroyPendingLists()
{
    // The queued records still own their buffers, so these are freed before the lists. Deletions
    // are bare locators and own nothing.
    ClearRecordList(m_pendingInserts);
    ClearModifyList(m_pendingModifies);
    KwList_Destroy(m_pendingInserts);
    KwList_Destroy(m_pendingModifies);
    KwList_Destroy(m_pendingDeletes);
    m_pendingInserts = m_pendingModifies = m_pendingDeletes = nullptr;
    delete m_pendingDeleteSet;
    m_pendingDeleteSet = nullptr;
}

// ---------------------------------------------------------------------------
// Modifications

int CMidiPlugInBase::FindPendingModify(const MidiEventLocator *locator)
{
    if (!locator || !m_pendingModifies) return -1;
    for (int i = 0; i < m_pendingModifies->count; ++i)
        if (KwSameLocator(ModifyAt(m_pendingModifies, i)->locator, *locator)) return i;
    return -1;
}

// Keeps at most one entry per locator. A second call replaces the record and the mask as a whole;
// masks are not combined, so a caller that wants both changes must pass both. On success the list
// owns the record's buffer; on failure the record was not stored and the buffer stays with the
// caller.
HRESULT CMidiPlugInBase::QueueModify(const MidiEventLocator *locator, const MidiEventRecord *record, DWORD mask)
{
    if (!locator || !record) return E_POINTER;
    HRESULT hr = EnsureList(&m_pendingModifies, sizeof(MidiPendingEdit));
    if (FAILED(hr)) return hr;
    int i = FindPendingModify(locator);
    if (i >= 0) {
        MidiPendingEdit *e = ModifyAt(m_pendingModifies, i);
        ReleaseBuffer(&e->record, record);
        e->record = *record;
        e->mask = mask;
        return S_OK;
    }
    MidiPendingEdit e;
    memset(&e, 0, sizeof e);
    e.locator = *locator;
    e.record = *record;
    e.mask = mask;
    return KwList_InsertList(m_pendingModifies, -1, &e, 1);
}

// The record handed out shares its buffer pointer with the queued one. The list remains the owner,
// so the caller must not free it, and must not use it after the entry is replaced, deleted or
// committed.
HRESULT CMidiPlugInBase::GetPendingModify(const MidiEventLocator *locator, MidiEventRecord *record)
{
    if (!record) return E_POINTER;
    int i = FindPendingModify(locator);
    if (i < 0) return KW_E_NOTFOUND;
    *record = ModifyAt(m_pendingModifies, i)->record;
    return S_OK;
}

// An index out of range gives S_FALSE, which passes SUCCEEDED; callers that walk the list must
// compare with S_OK. Either output may be null.
HRESULT CMidiPlugInBase::GetPendingModifyAt(int index, MidiEventLocator *locator, MidiEventRecord *record)
{
    if (!m_pendingModifies || index < 0 || index >= m_pendingModifies->count) return S_FALSE;
    MidiPendingEdit *e = ModifyAt(m_pendingModifies, index);
    if (locator) *locator = e->locator;
    if (record) *record = e->record;
    return S_OK;
}

int CMidiPlugInBase::GetPendingModifyCount()
{
    return m_pendingModifies ? m_pendingModifies->count : 0;
}

// Later entries move down by one, so an index found before this call may name another entry after
// it.
HRESULT CMidiPlugInBase::DeletePendingModify(int index)
{
    if (!m_pendingModifies || index < 0 || index >= m_pendingModifies->count) return S_FALSE;
    ReleaseBuffer(&ModifyAt(m_pendingModifies, index)->record, nullptr);
    return KwList_DeleteList(m_pendingModifies, index, 1, TRUE);
}

HRESULT CMidiPlugInBase::ClearPendingModifies()
{
    if (!m_pendingModifies || !m_pendingModifies->count) return S_FALSE;
    ClearModifyList(m_pendingModifies);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Deletions

int CMidiPlugInBase::FindPendingDelete(const MidiEventLocator *locator)
{
    if (!locator || !m_pendingDeletes) return -1;
    // The set answers "not queued" at once; the list still gives the index.
    if (m_pendingDeleteSet && !m_pendingDeleteSet->items.count(*locator)) return -1;
    for (int i = 0; i < m_pendingDeletes->count; ++i)
        if (KwSameLocator(*KwLocatorAt(m_pendingDeletes, i), *locator)) return i;
    return -1;
}

// Indexes run over event and track deletions together, in the order they were queued.
HRESULT CMidiPlugInBase::GetPendingDelete(int index, MidiEventLocator *locator)
{
    if (!locator) return E_POINTER;
    if (!m_pendingDeletes || index < 0 || index >= m_pendingDeletes->count) return S_FALSE;
    *locator = *KwLocatorAt(m_pendingDeletes, index);
    return S_OK;
}

// Drops a queued modification of the same event, then appends the locator unless it is already
// there. A duplicate gives S_FALSE and leaves the list as it was.
HRESULT CMidiPlugInBase::QueueDelete(const MidiEventLocator *locator)
{
    if (!locator) return E_POINTER;
    // Only an event can be queued here; a track goes through QueueDeleteTrackAt.
    if (!IsEventDeletion(*locator)) return E_INVALIDARG;
    HRESULT hr = EnsureList(&m_pendingDeletes, sizeof(MidiEventLocator));
    if (FAILED(hr)) return hr;
    // A commit never modifies what it deletes.
    int m = FindPendingModify(locator);
    if (m >= 0) DeletePendingModify(m);
    if (!m_pendingDeleteSet) {
        // The set is filled from the whole list, track deletions included, because
        // FindPendingDelete trusts it for both shapes. If the allocation fails the pointer stays
        // null and the search walks the list, slower but with the same answer.
        m_pendingDeleteSet = new (std::nothrow) KwLocatorSet;
        for (int i = 0; m_pendingDeleteSet && i < m_pendingDeletes->count; ++i)
            m_pendingDeleteSet->items.insert(*KwLocatorAt(m_pendingDeletes, i));
    }
    if (FindPendingDelete(locator) >= 0) return S_FALSE;
    hr = KwList_InsertList(m_pendingDeletes, -1, locator, 1);
    // List and set must grow together: a locator missing from the set would be reported as not
    // queued, and a second call would add it again.
    if (SUCCEEDED(hr) && m_pendingDeleteSet) m_pendingDeleteSet->items.insert(*locator);
    return hr;
}

// A row that yields no locator gives S_FALSE, whatever the reason.
HRESULT CMidiPlugInBase::QueueDeleteRow(int row)
{
    MidiEventLocator loc;
    if (GetRowLocator(row, &loc) != S_OK) return S_FALSE;
    return QueueDelete(&loc);
}

HRESULT CMidiPlugInBase::QueueDeleteTrackAt(const MidiEventLocator *locator)
{
    if (!locator) return E_POINTER;
    if (!locator->track) return E_INVALIDARG;
    // Only the track word is kept, so {7, 3, 12} queues {7, 0, 0}. This shape is what tells a
    // track deletion from an event deletion later, and it makes two locators within one track
    // count as duplicates.
    MidiEventLocator tl = {locator->track, 0, 0};
    HRESULT hr = EnsureList(&m_pendingDeletes, sizeof(MidiEventLocator));
    if (FAILED(hr)) return hr;
    if (FindPendingDelete(&tl) >= 0) return S_FALSE;
    hr = KwList_InsertList(m_pendingDeletes, -1, &tl, 1);
    if (SUCCEEDED(hr) && m_pendingDeleteSet) m_pendingDeleteSet->items.insert(tl);
    return hr;
}

HRESULT CMidiPlugInBase::QueueDeleteTrack(int track)
{
    MidiEventLocator tl;
    if (GetTrackLocator(track, &tl) != S_OK) return S_FALSE;
    return QueueDeleteTrackAt(&tl);
}

// Deletes the queued items of one kind and leaves the other kind queued. Once the undo group is
// open the items leave the queue even if the host refused them. Without an event store, or when
// the group can't be opened, they stay for another try.
HRESULT CMidiPlugInBase::CommitQueuedDeletes(bool tracks, BOOL discard)
{
    if (CountDeletions(m_pendingDeletes, tracks) == 0) return S_FALSE;
    if (discard) {
        RemoveDeletions(m_pendingDeletes, tracks);
        ForgetPendingDeleteSet(this);
        return S_OK;
    }
    if (!m_eventStore) return S_FALSE;
    HRESULT hr = BeginUndoGroup(TRUE, KwUndoName(tracks ? KWIDS_UNDO_DELETE_TRACK : KWIDS_UNDO_DELETE_EVENT));
    if (FAILED(hr)) return hr;
    // Every queued item is tried; the first failure is what the caller hears about.
    HRESULT first = S_OK;
    bool any = false;
    // Opened before the first Delete and alive until the function returns, so it also spans the
    // closing of the undo group.
    KwRowDeleteBatch batch(this);
    for (int i = 0; i < m_pendingDeletes->count; ++i) {
        // The store gets a pointer to a copy, so nothing it writes there reaches the queued
        // locator.
        MidiEventLocator loc = *KwLocatorAt(m_pendingDeletes, i);
        if (tracks ? !IsTrackDeletion(loc) : !IsEventDeletion(loc)) continue;
        hr = m_eventStore->Delete(tracks ? MIDI_LEVEL_TRACK : MIDI_LEVEL_EVENT, &loc);
        if (SUCCEEDED(hr)) any = true;
        else if (first == S_OK) first = hr;
    }
    EndUndoGroup(any);
    RemoveDeletions(m_pendingDeletes, tracks);
    ForgetPendingDeleteSet(this);
    // With no failure, hr is the success code of the last Delete.
    return FAILED(first) ? first : hr;
}

// Deletes rows of the current track and block directly, without queuing them. Spans may overlap,
// run backwards or reach past the rows. They are first cut into pieces that share no row, then
// deletions queued earlier are carried out, then the pieces, all in one undo group.
HRESULT CMidiPlugInBase::DeleteRowSpans(const KwRowSpan *spans, int count)
{
    if (!spans || count <= 0) return S_FALSE;
    HRESULT hr = BuildRows(m_currentTrack, m_currentBlock);
    if (FAILED(hr)) return hr;
    int rows = m_rowList ? m_rowList->count : 0;
    // The pieces of each span that no earlier span covered, in the order given.
    std::vector<KwRowSpan> pieces;
    std::vector<KwRowSpan> covered;   // sorted, apart
    for (int s = 0; s < count; ++s) {
        // A span given as 9 to 4 is read as 4 to 9, then cut to the existing rows. What lies
        // wholly outside, or meets an empty row list, is skipped.
        int lo = spans[s].first < spans[s].last ? spans[s].first : spans[s].last;
        int hi = spans[s].first < spans[s].last ? spans[s].last : spans[s].first;
        if (lo < 0) lo = 0;
        if (hi > rows - 1) hi = rows - 1;
        if (lo > hi) continue;
        // Finds the first covered span that does not end before lo; those ahead of it can't touch
        // this one.
        size_t at = 0;
        while (at < covered.size() && covered[at].last < lo) ++at;
        int from = lo;
        size_t end = at;
        // Emits the gaps between covered spans. With 5-8 covered and 3-10 given, it emits 3-4,
        // moves from to 9, and the line after the loop emits 9-10, so no row is asked for twice.
        for (; end < covered.size() && covered[end].first <= hi; ++end) {
            if (covered[end].first > from) pieces.push_back({from, covered[end].first - 1});
            from = covered[end].last + 1 > from ? covered[end].last + 1 : from;
        }
        if (from <= hi) pieces.push_back({from, hi});
        KwRowSpan merged = {lo, hi};
        // Entries at to end - 1 overlap the new span and are replaced by one that spans them all:
        // 5-8 covered and 3-6 given become 3-8. This keeps covered sorted and without overlaps,
        // which the search for the next span relies on.
        if (at < end) {
            if (covered[at].first < merged.first) merged.first = covered[at].first;
            if (covered[end - 1].last > merged.last) merged.last = covered[end - 1].last;
        }
        covered.erase(covered.begin() + at, covered.begin() + end);
        covered.insert(covered.begin() + at, merged);
    }
    if (pieces.empty()) return S_FALSE;
    if (!m_eventStore) return S_FALSE;
    // A commit never modifies what it deletes.
    if (GetPendingModifyCount() > 0) {
        // Spares a walk through all modifications for each row: only a row found in the set pays
        // for the search by index.
        KwLocatorSet modified;
        for (int i = 0; i < m_pendingModifies->count; ++i) modified.items.insert(ModifyAt(m_pendingModifies, i)->locator);
        for (const KwRowSpan &piece : pieces)
            for (int r = piece.first; r <= piece.last; ++r) {
                const MidiEventLocator loc = *KwLocatorAt(m_rowList, r);
                if (modified.items.count(loc)) DeletePendingModify(FindPendingModify(&loc));
            }
    }
    // Deletions queued before go first and once, as a commit of the queue would have them.
    KwLocatorSet queued;
    // Only event deletions are carried out here; queued track deletions wait for
    // CommitTrackDeletes.
    int queuedCount = CountDeletions(m_pendingDeletes, false);
    for (int i = 0; queuedCount && i < m_pendingDeletes->count; ++i)
        if (IsEventDeletion(*KwLocatorAt(m_pendingDeletes, i))) queued.items.insert(*KwLocatorAt(m_pendingDeletes, i));
    hr = BeginUndoGroup(TRUE, KwUndoName(KWIDS_UNDO_DELETE_EVENT));
    if (FAILED(hr)) return hr;
    HRESULT first = S_OK;
    bool any = false;
    auto note = [&](HRESULT r) {
        if (SUCCEEDED(r)) any = true;
        else if (first == S_OK) first = r;
    };
    {
        KwRowDeleteBatch batch(this);
        for (int i = 0; queuedCount && i < m_pendingDeletes->count; ++i) {
            MidiEventLocator loc = *KwLocatorAt(m_pendingDeletes, i);
            if (IsEventDeletion(loc)) note(hr = m_eventStore->Delete(MIDI_LEVEL_EVENT, &loc));
        }
        for (const KwRowSpan &piece : pieces)
            for (int r = piece.first; r <= piece.last; ++r) {
                // Rows change only by being marked while the batch is open; rows that moved
                // (a host thread's change applied in its call, with no window to wait for)
                // would name other events, so nothing more is deleted.
                if (!m_rowList || m_rowList->count != rows) {
                    // An earlier failure keeps its place as the reported one. The break leaves
                    // only this piece, but the same test stops each later piece at its first row
                    // while the row count still differs.
                    if (first == S_OK) first = E_UNEXPECTED;
                    break;
                }
                // The batch marks a row gone by clearing its event word: its locator is read first.
                MidiEventLocator loc = *KwLocatorAt(m_rowList, r);
                // A cleared event word means the row is already gone. Locators from the queue were
                // asked for above, and asking again could turn a good delete into a failure.
                if (!loc.event || (!queued.items.empty() && queued.items.count(loc))) continue;
                // Asking and Asked bracket the store's call, giving the batch the row concerned
                // and then whether its delete succeeded.
                batch.Asking(r);
                hr = m_eventStore->Delete(MIDI_LEVEL_EVENT, &loc);
                batch.Asked(r, SUCCEEDED(hr));
                note(hr);
            }
        // Inside the batch: a host that notifies when the group closes is heard of here.
        EndUndoGroup(any);
    }
    if (queuedCount) {
        RemoveDeletions(m_pendingDeletes, false);
        ForgetPendingDeleteSet(this);
    }
    return FAILED(first) ? first : hr;
}

HRESULT CMidiPlugInBase::CommitDeletes(BOOL discard)
{
    return CommitQueuedDeletes(false, discard);
}

HRESULT CMidiPlugInBase::CommitTrackDeletes(BOOL discard)
{
    return CommitQueuedDeletes(true, discard);
}

// ---------------------------------------------------------------------------
// Inserts

HRESULT CMidiPlugInBase::QueueInsert(const MidiEventRecord *record, int *index)
{
    if (!record) return E_POINTER;
    HRESULT hr = EnsureList(&m_pendingInserts, sizeof(MidiEventRecord));
    if (FAILED(hr)) return hr;
    // index works both ways. A valid value replaces that entry; anything else, such as -1, appends
    // and receives the new position. With three records queued, -1 comes back as 3, and passing 3
    // again replaces the same record.
    if (index && *index >= 0 && *index < m_pendingInserts->count) {
        MidiEventRecord *r = InsertAt(m_pendingInserts, *index);
        ReleaseBuffer(r, record);
        *r = *record;
        return S_OK;
    }
    hr = KwList_InsertList(m_pendingInserts, -1, record, 1);
    if (SUCCEEDED(hr) && index) *index = m_pendingInserts->count - 1;
    return hr;
}

// A plain copy: the list still owns any buffer the record points to.
HRESULT CMidiPlugInBase::GetPendingInsert(int index, MidiEventRecord *record)
{
    if (!record) return E_POINTER;
    if (!m_pendingInserts || index < 0 || index >= m_pendingInserts->count) return S_FALSE;
    *record = *InsertAt(m_pendingInserts, index);
    return S_OK;
}

int CMidiPlugInBase::GetPendingInsertCount()
{
    return m_pendingInserts ? m_pendingInserts->count : 0;
}

// Returns the first queued record of exactly this kind that matches, or -1. What counts as a match
// depends on the kind: a note by key and the time it sounds, a pitch bend by time alone, other
// short events by time and first data value, buffer kinds by time and first byte.
int CMidiPlugInBase::FindPendingInsert(LONGLONG time, DWORD kind, int key)
{
    if (!m_pendingInserts) return -1;
    for (int i = 0; i < m_pendingInserts->count; ++i) {
        const MidiEventRecord *r = InsertAt(m_pendingInserts, i);
        if (r->kind != kind) continue;
        if (kind == MIDI_KIND_NOTE) {
            // The end is exclusive: a note at 960 with length 480 matches times 960 to 1439 but
            // not 1440, where the next note may begin. A note of length 0 matches no time.
            if (r->data[0] == key && r->time <= time && time < r->time + (LONGLONG)r->length) return i;
        } else if (kind == MIDI_KIND_PITCHBEND) {
            if (r->time == time) return i;
        } else if (!(kind & MIDI_KINDS_BUFFER)) {
            if (r->time == time && r->data[0] == key) return i;
        } else if (r->time == time && r->length && r->buffer && r->buffer[0] == key) {
            return i;
        }
    }
    return -1;
}

int CMidiPlugInBase::FindPendingNote(LONGLONG time, int key)
{
    return FindPendingInsert(time, MIDI_KIND_NOTE, key);
}

// Indexes above the deleted one drop by one, including those QueueInsert gave out earlier.
HRESULT CMidiPlugInBase::DeletePendingInsert(int index)
{
    if (!m_pendingInserts || index < 0 || index >= m_pendingInserts->count) return S_FALSE;
    ReleaseBuffer(InsertAt(m_pendingInserts, index), nullptr);
    return KwList_DeleteList(m_pendingInserts, index, 1, TRUE);
}

// Sorting moves records, so indexes from QueueInsert no longer hold afterwards. Records with equal
// times compare as equal, and their order among themselves should not be relied on.
HRESULT CMidiPlugInBase::SortPendingInserts()
{
    if (!m_pendingInserts) return S_FALSE;
    return KwList_HeapSort(m_pendingInserts, 0, ComparePendingTimes);
}

// ---------------------------------------------------------------------------
// One commit of everything pending

HRESULT CMidiPlugInBase::CommitPendingEdits(MidiEventLocator *locator, LPCWSTR undoName, BOOL discard)
{
    int inserts = GetPendingInsertCount();
    int modifies = GetPendingModifyCount();
    // Track deletions are neither counted nor committed here, and they survive the clean-up at the
    // end.
    int deletes = CountDeletions(m_pendingDeletes, false);
    if (!inserts && !modifies && !deletes) return S_FALSE;
    HRESULT hr = S_OK;
    if (!discard) {
        // Only inserts need the caller's locator, which says where they go. The early returns from
        // here to the opening of the undo group leave everything queued.
        if (!locator && inserts) return E_POINTER;
        if (!m_eventStore) return S_FALSE;
        hr = BeginUndoGroup(TRUE, undoName);
        if (FAILED(hr)) return hr;
        bool any = false;
        // A failure does not stop the commit: every queued edit is tried once, the first
        // failure is reported, and what was written stays in the group.
        auto note = [&](HRESULT r) {
            if (SUCCEEDED(r)) any = true;
            else if (SUCCEEDED(hr)) hr = r;
        };
        for (int i = 0; i < inserts; ++i) {
            // The store works on a copy, so the queued record keeps its buffer pointer for
            // ClearRecordList to free.
            MidiEventRecord copy = *InsertAt(m_pendingInserts, i);
            note(m_eventStore->Insert(locator, MIDI_LEVEL_EVENT, &copy));
            // The event word is cleared after each insert so that the next one names only the
            // place, not an event. The caller gets the locator back in this state.
            locator->event = 0;
        }
        for (int i = modifies - 1; i >= 0; --i) {
            MidiPendingEdit *e = ModifyAt(m_pendingModifies, i);
            MidiEventRecord copy = e->record;
            note(m_eventStore->Modify(&e->locator, MIDI_LEVEL_EVENT, &copy, e->mask));
        }
        // Opened only after the inserts and modifications, so it covers the deletions and the
        // closing of the group.
        KwRowDeleteBatch batch(this);
        for (int i = 0; m_pendingDeletes && i < m_pendingDeletes->count; ++i) {
            MidiEventLocator loc = *KwLocatorAt(m_pendingDeletes, i);
            if (!IsEventDeletion(loc)) continue;
            note(m_eventStore->Delete(MIDI_LEVEL_EVENT, &loc));
        }
        EndUndoGroup(any);
    }
    // Reached after success, after partial failure and on discard alike. Failed edits are not
    // kept, so a caller that wants to repeat them must queue them again.
    ClearRecordList(m_pendingInserts);
    ClearModifyList(m_pendingModifies);
    RemoveDeletions(m_pendingDeletes, false);
    ForgetPendingDeleteSet(this);
    return hr;
}

// ---------------------------------------------------------------------------
// Selection in a range

HRESULT CMidiPlugInBase::SelectEventsInRange(LONGLONG start, LONGLONG length, int lowestKey, int highestKey,
                                             BOOL select)
{
    // The limits are treated differently: a low limit above 127 becomes 127, while a high limit
    // out of range on either side becomes 127. Passing -1 for both therefore accepts keys 0 to
    // 127.
    if (lowestKey < 0) lowestKey = 0;
    if (lowestKey > 127) lowestKey = 127;
    if (highestKey < 0 || highestKey > 127) highestKey = 127;
    HRESULT hr = BuildRows(m_currentTrack, m_currentBlock);
    if (FAILED(hr)) return hr;
    if (!m_rowList || !m_eventStore) return S_FALSE;
    hr = BeginUndoGroup(TRUE, nullptr);
    if (FAILED(hr)) return hr;
    HRESULT result = S_OK;
    for (int i = 0; i < m_rowList->count; ++i) {
        MidiEventLocator loc = *KwLocatorAt(m_rowList, i);
        MidiEventRecord rec;
        MidiEventRecord_Init(&rec);
        hr = m_eventStore->Read(&loc, MIDI_LEVEL_EVENT, &rec, MIDI_READ_EVENT);
        // An unreadable event is skipped and the rest still handled. If several fail, the last
        // failure is returned, unlike in the commits above.
        if (FAILED(hr)) {
            result = hr;
            continue;
        }
        bool keep = true;
        // Buffer kinds carry no key in their data word (it holds the buffer's address).
        if (!(rec.kind & MIDI_KINDS_BUFFER) && (rec.data[0] < lowestKey || rec.data[0] > highestKey)) keep = false;
        // A start of -1 turns off the time test altogether, length included; a length of -1 leaves
        // the range open at its end.
        if (keep && start != -1) {
            LONGLONG s = EventTicks(&rec);
            LONGLONG e = rec.kind == MIDI_KIND_NOTE ? s + (LONGLONG)rec.length : s;
            // Both edges are inclusive. For start 960 and length 480, a note from 480 to 960 still
            // counts, as does an event at 1440; one at 1441 does not.
            if (e < start) keep = false;
            if (length != -1 && s > start + length) keep = false;
        }
        if (keep) {
            DWORD flags = select ? (rec.flags | MIDI_EVENT_SELECTED) : (rec.flags & ~MIDI_EVENT_SELECTED);
            // Events already in the wanted state are not written, which spares the host needless
            // changes. The mask limits the write to the flags.
            if (flags != rec.flags) {
                rec.flags = flags;
                hr = m_eventStore->Modify(&loc, MIDI_LEVEL_EVENT, &rec, MIDI_MASK_FLAGS);
                if (FAILED(hr)) result = hr;
            }
        }
        MidiEventRecord_Clear(&rec);
    }
    // Selection is not worth an undo entry.
    EndUndoGroup(FALSE);
    return result;
}

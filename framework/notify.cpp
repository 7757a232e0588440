// Host notifications: the dispatcher, the handlers, the queue replayed on the window's thread.
//
// The host may call from any thread. What changes the lists is applied only on the thread of
// the page's window (or at once while there is no window, when nothing reads the lists);
// from another thread it is queued and replayed when the window drains the queue.
#include "framework/page_base.h"
#include "framework/framework.h"
#include "framework/event_access_internal.h"

#include <string.h>

#include <new>

namespace {

// Routes each host change through Notify, which picks a handler by the record's kind and then
// decides whether the page gets a message. A handler called with fromSink set either works in the
// call or has QueueNotify copy the record into m_notifyQueue. DrainNotifyQueue later passes the
// copies through Notify again with fromSink FALSE, so the same handlers finish the work. They
// share m_trackList, m_rowList and the selection, which is kept as indexes and so must be found
// again by id when tracks come or go. A result of 0 lets Notify post; 1 means there is nothing to
// show.
const int kNotifySize = sizeof(MidiNotifyRecord);


// Callers test this before the other bits, so a record marked both inserted and deleted is handled
// as an insertion.
bool IsInserted(DWORD flags) { return (flags & (MIDI_CHANGE_INSERTED | MIDI_CHANGE_INSERTED2)) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The current track by id

DWORD CMidiPlugInBase::GetCurrentTrackId()
{
    // The index can be -1 (all tracks shown) or lie past the end after a deletion; both give id 0,
    // which ReselectCurrentTrack takes as "leave the selection alone".
    if (m_currentTrack < 0 || !m_trackList || m_currentTrack >= m_trackList->count) return 0;
    return KwTrackAt(m_trackList, m_currentTrack)->trackId;
}

// Callers save the id before they change the track list and pass it here afterwards, because the
// index may have shifted. If the shown track is at index 2 and another is inserted at 0, the id is
// found at 3 and m_currentTrack becomes 3.
void CMidiPlugInBase::ReselectCurrentTrack(DWORD trackId)
{
    if (!trackId) return;
    MidiEventLocator loc = {trackId, 0, 0};
    int index = FindLocator(MIDI_LEVEL_TRACK, &loc);
    if (index >= 0) {
        m_currentTrack = index;   // the same track: the rows stay as they are
        return;
    }
    // The track is gone: show the first track whole.
    m_currentTrack = 0;
    // Block -1 means all blocks. Nothing is rebuilt here; the rows are only marked as no longer
    // valid.
    m_currentBlock = -1;
    m_lastBuildKinds = 0;
    PlugInClearState(this, KWPLUGIN_ROWS_VALID);
}

// ---------------------------------------------------------------------------
// The dispatcher

HRESULT CMidiPlugInBase::Notify(const MidiNotifyRecord *record, BOOL fromSink)
{
    if (!record) return E_POINTER;
    DWORD flags = record->changeFlags;
    const GUID &k = record->kind;
    HRESULT hr;
    PlugInDataChanged(this);
    // The first matching kind wins, and a kind not listed here falls to OnNotifyOther, which
    // returns 1.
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
    PlugInDataChanged(this);   // and again once the lists have followed
    // Only an exact 0 posts, so neither 1 nor a failure does. A replay never posts, as the window
    // is already draining. QueueNotify sets the pending bit, which is how a queued record gets
    // past this test. PostTracksChanged posts once until the queue is drained: ten records queued
    // before that give one message.
    if (hr == 0 && fromSink && ((m_stateFlags & KWPLUGIN_REFRESH_PENDING) || (flags & MIDI_CHANGE_REFRESHNOW)) &&
        m_page)
        m_page->PostTracksChanged(record);
    return hr;
}

// True when a change that would be applied in the call must go to the window's thread instead.
static bool MustDefer(CMidiPlugInBase *p, BOOL fromSink)
{
    // A replayed record has fromSink FALSE and so is never deferred, otherwise it would go back
    // into the queue for ever.
    if (!fromSink || !p->m_page) return false;
    HWND w = p->m_page->m_window;
    if (!w) return false;
    // The owner is 0 when the handle no longer names a window; the change is then applied in the
    // call.
    DWORD owner = GetWindowThreadProcessId(w, nullptr);
    return owner != 0 && owner != GetCurrentThreadId();
}

// ---------------------------------------------------------------------------
// Data changes

HRESULT CMidiPlugInBase::OnDataChanged(const MidiNotifyRecord *record, BOOL fromSink)
{
    if (!record) return E_POINTER;
    // A row that comes or changes may be a longer note than FindRowAtTime knows of.
    if (record->level == MIDI_LEVEL_EVENT && !(record->changeFlags & MIDI_CHANGE_DELETED)) m_rowLongestNote = -1;
    switch (record->level) {
    case MIDI_LEVEL_TRACK:
        return OnTrackChanged(record, fromSink);
    case MIDI_LEVEL_BLOCK: {
        // Only insertions of blocks are handled; any other block change returns 1 and is not
        // queued.
        if (!IsInserted(record->changeFlags)) return 1;
        if (fromSink) return QueueNotify(record);
        int t = FindLocator(MIDI_LEVEL_TRACK, &record->newPlace);
        if (t < 0) return E_UNEXPECTED;
        if (!record->newPlace.block) return 1;
        KwTrackItem *item = KwTrackAt(m_trackList, t);
        // A track can be listed before it has a block list, so the list is made when the first
        // block arrives.
        if (!item->blocks) {
            HRESULT hr = KwList_CreateExZ(&item->blocks, sizeof(MidiEventLocator), KWFW_LIST_INITIAL, KWFW_LIST_GROWBY,
                                          KWFW_LIST_OPTIONS, nullptr, nullptr, nullptr);
            if (FAILED(hr)) return hr;
        }
        // A rebuild since the notification may have listed the block already.
        if (FindLocator(MIDI_LEVEL_BLOCK, &record->newPlace) >= 0) return 0;
        MidiEventLocator block = {record->newPlace.track, record->newPlace.block, 0};
        HRESULT hr = KwList_InsertList(item->blocks, -1, &block, 1);
        if (FAILED(hr)) return hr;
        // With m_currentTrack at -1 all tracks are shown, so a block in any of them goes on to the
        // test below.
        if (m_currentTrack != -1 && m_currentTrack != t) return 1;   // a track not shown
        // The rows are rebuilt when all blocks or block 0 are shown. With block 2 selected, the
        // block is listed and 0 returned, but the rows stay as they are.
        if (m_currentBlock == -1 || m_currentBlock == 0) {
            PlugInClearState(this, KWPLUGIN_ROWS_VALID);
            m_lastBuildKinds = 0;
            BuildRows(m_currentTrack, m_currentBlock);
        }
        return 0;
    }
    case MIDI_LEVEL_EVENT:
        return OnEventChanged(record, fromSink);
    default:
        return 1;
    }
}

// With fromSink set the record is only queued or dropped; the track list is touched on the replay
// alone. The bits are tested in the order inserted, deleted, changed, other, and the first one set
// decides.
HRESULT CMidiPlugInBase::OnTrackChanged(const MidiNotifyRecord *record, BOOL fromSink)
{
    DWORD flags = record->changeFlags;
    bool inserted = IsInserted(flags);
    bool deleted = (flags & MIDI_CHANGE_DELETED) != 0;
    bool changed = (flags & MIDI_CHANGE_CHANGED) != 0;
    bool other = (flags & MIDI_CHANGE_OTHER) != 0;
    // This comes before the changed bit is looked at, so a record marked moved and changed is
    // dropped without being queued.
    if (!inserted && !deleted && (flags & MIDI_CHANGE_MOVED)) return 1;
    if (fromSink) {
        // A changed track alters no list on its replay. Queuing it still sets the pending bit,
        // through which Notify can tell the page.
        if (inserted || deleted || changed || other) return QueueNotify(record);
        return 1;
    }

    if (inserted) {
        DWORD id = record->newPlace.track;
        if (!id) return 1;
        if (!m_trackList) return 1;   // nothing enumerated yet: the next rebuild lists it
        MidiEventLocator key = {id, 0, 0};
        // A rebuild between queuing and replay may have listed the track already; a second entry
        // would show it twice.
        if (FindLocator(MIDI_LEVEL_TRACK, &key) >= 0) return 0;
        DWORD currentId = GetCurrentTrackId();
        MidiTrackRecord track;
        MidiTrackRecord_Init(&track);
        // The record read is not used further: the read only confirms that the track can be read.
        // A success code other than S_OK ends as 1, with nothing listed.
        HRESULT hr = ReadTrackRecord(&key, &track, FALSE);
        if (hr != S_OK) return FAILED(hr) ? hr : 1;
        tKWLIST *blocks = nullptr;
        hr = KwList_CreateExZ(&blocks, sizeof(MidiEventLocator), KWFW_LIST_INITIAL, KWFW_LIST_GROWBY, KWFW_LIST_OPTIONS,
                              nullptr, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        KwTrackItem item = {id, blocks, record->newPlace.event};
        m_trackList->sortCriteria = reinterpret_cast<LPARAM>(m_eventStore);
        // If BeginRead fails, the position stays -1 and the track is still inserted, just without
        // a sorted place. EndRead is called only after a BeginRead that succeeded.
        int at = -1;
        hr = BeginRead();
        if (SUCCEEDED(hr)) {
            at = KwList_FindSortedInsertIndexRange(m_trackList, &item, 0, -1, CompareTrackLocators);
            EndRead();
        }
        hr = KwList_InsertList(m_trackList, at, &item, 1);
        if (FAILED(hr)) {
            // The item never got into the list, so its block list still belongs to this call.
            KwList_Destroy(blocks);
            return hr;
        }
        ReselectCurrentTrack(currentId);
        // The track is looked up again, since the insert position may have been -1 and is no index
        // to compare with m_currentTrack.
        int index = FindLocator(MIDI_LEVEL_TRACK, &key);
        if (index < 0) return E_UNEXPECTED;
        return (m_currentTrack != -1 && index != m_currentTrack) ? 1 : 0;
    }

    if (deleted) {
        int index = FindLocator(MIDI_LEVEL_TRACK, &record->item);
        if (index < 0) return E_UNEXPECTED;
        DWORD currentId = GetCurrentTrackId();
        KwTrackItem *item = KwTrackAt(m_trackList, index);
        // The block list goes first and its pointer is cleared, so that if the deletion below
        // fails, the entry left behind does not point to freed memory.
        if (item->blocks) KwList_Destroy(item->blocks);
        item->blocks = nullptr;
        HRESULT hr = KwList_DeleteList(m_trackList, index, 1, FALSE);
        if (FAILED(hr)) return hr;
        // When the shown track goes, the view falls back to the first track, whole. When all
        // tracks are shown, currentId is 0 and the selection stays at -1.
        if (currentId == record->item.track) {
            m_currentTrack = 0;
            m_currentBlock = -1;
        } else {
            ReselectCurrentTrack(currentId);
        }
        PlugInClearState(this, KWPLUGIN_ROWS_VALID);
        m_lastBuildKinds = 0;
        BuildRows(m_currentTrack, m_currentBlock);
        return 0;
    }

    if (changed) return 1;

    if (other) {
        // The rebuild may reorder the tracks, so the selection is carried across by id.
        DWORD currentId = GetCurrentTrackId();
        RebuildTrackList(TRUE);
        ReselectCurrentTrack(currentId);
        return 1;
    }
    return 1;
}

// Applies an event change to the row list. The bits are tested in the order inserted, deleted,
// moved, changed, so a record marked moved and changed is handled as a move. Insertions from the
// host are always queued, while a deletion is applied in the call unless MustDefer sends it to the
// window's thread.
HRESULT CMidiPlugInBase::OnEventChanged(const MidiNotifyRecord *record, BOOL fromSink)
{
    DWORD flags = record->changeFlags;

    // An event that enters the view: at its new place, when it belongs to the shown track and
    // block, is of a shown kind and channel, and is not listed yet.
    auto insertAtNewPlace = [&]() -> HRESULT {
        const MidiEventLocator &place = record->newPlace;
        if (!place.event) return 1;
        // With all tracks and all blocks shown, every event belongs to the view and no lookup is
        // needed. Otherwise a place whose track is not listed is an error, but one in another
        // track or block just returns 1.
        if (m_currentTrack != -1 || m_currentBlock != -1) {
            int t = FindLocator(MIDI_LEVEL_TRACK, &place);
            if (t < 0) return E_UNEXPECTED;
            if (m_currentTrack != -1 && t != m_currentTrack) return 1;
            if (m_currentBlock != -1) {
                int b = FindLocator(MIDI_LEVEL_BLOCK, &place);
                if (b < 0) return E_UNEXPECTED;
                if (b != m_currentBlock) return 1;
            }
        }
        return KwListEventRow(this, place, true);
    };

    // During a replayed run of deletions the open batch takes the row; without one the row is
    // deleted at once. An event with no row gives 1, since it may never have been shown.
    auto removeItem = [&]() -> HRESULT {
        if (KwRowDeleteBatch *batch = KwRowDeleteBatch::Current(this)) return batch->Remove(record->item);
        int row = FindLocator(MIDI_LEVEL_EVENT, &record->item);
        if (row < 0) return 1;
        return KwList_DeleteList(m_rowList, row, 1, FALSE);
    };

    if (IsInserted(flags)) {
        if (fromSink) return QueueNotify(record);
        return insertAtNewPlace();
    }

    if (flags & MIDI_CHANGE_DELETED) {
        if (MustDefer(this, fromSink)) return QueueNotify(record);
        return removeItem();
    }

    if (flags & MIDI_CHANGE_MOVED) {
        // On the window's own thread the old row goes now and only the insertion waits; the
        // replay's removeItem then finds no row, and its result is ignored. From another thread
        // both halves wait for the replay.
        if (fromSink) {
            if (!MustDefer(this, fromSink)) removeItem();
            return QueueNotify(record);
        }
        // The row may still be there when the whole change came through the queue.
        removeItem();
        return insertAtNewPlace();
    }

    if (flags & MIDI_CHANGE_CHANGED) {
        bool retime = (flags & MIDI_CHANGE_RETIME) != 0;
        // A retimed event has to change its place among the rows, so it is queued even on the
        // window's own thread.
        if (fromSink && (retime || MustDefer(this, fromSink))) {
            if (FindLocator(MIDI_LEVEL_EVENT, &record->item) < 0) return 1;
            return QueueNotify(record);
        }
        int row = FindLocator(MIDI_LEVEL_EVENT, &record->item);
        if (row < 0) return 1;
        // This is a copy, because the row may be deleted below. Zero fields in newPlace mean
        // "unchanged": a row at track 5, block 2, event 40 with a newPlace of 0, 0, 41 becomes 5,
        // 2, 41.
        MidiEventLocator moved = *KwLocatorAt(m_rowList, row);
        const MidiEventLocator &place = record->newPlace;
        if (place.event) moved.event = place.event;
        if (place.track && place.track != moved.track) moved.track = place.track;
        if (place.block && place.block != moved.block) moved.block = place.block;
        if (!retime) {
            *KwLocatorAt(m_rowList, row) = moved;
            return 0;
        }
        // The row is taken out and listed again, so that it lands where its new time belongs.
        HRESULT hr = KwList_DeleteList(m_rowList, row, 1, FALSE);
        if (FAILED(hr)) return hr;
        return KwListEventRow(this, moved, false);
    }

    if (flags & MIDI_CHANGE_OTHER) return fromSink ? QueueNotify(record) : 1;
    return 1;
}

// ---------------------------------------------------------------------------
// The other kinds

HRESULT CMidiPlugInBase::OnNotifyDE4(const MidiNotifyRecord *, BOOL) { return 1; }
// Returning 1 keeps Notify from posting, so these kinds do nothing beyond its own
// PlugInDataChanged calls.
HRESULT CMidiPlugInBase::OnNotifyDE5(const MidiNotifyRecord *, BOOL) { return 1; }
HRESULT CMidiPlugInBase::OnNotifyDE3(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnPortsChanged(const MidiNotifyRecord *record, BOOL fromSink)
{
    // The port tables are read by the window: reload them on its thread.
    if (MustDefer(this, fromSink)) return QueueNotify(record);
    // When the reload runs in the host's call, the pending bit and the 0 make Notify post. On a
    // replay nothing is posted and the bit stays set for the next change from the host.
    RefreshOutputPorts();
    RefreshInputPorts();
    PlugInSetState(this, KWPLUGIN_REFRESH_PENDING);
    return 0;
}

HRESULT CMidiPlugInBase::OnNotifyDE7(const MidiNotifyRecord *, BOOL) { return 1; }

// Its replay changes nothing; queuing serves to set the pending bit so that the page hears of it.
// The same holds for OnNotifyDE9 and OnNotifyDEA.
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

// No list is touched, so this runs on whichever thread calls and needs no queue.
HRESULT CMidiPlugInBase::OnNotifyDEC(const MidiNotifyRecord *, BOOL)
{
    PlugInSetState(this, KWPLUGIN_REFRESH_PENDING);
    return 0;
}

HRESULT CMidiPlugInBase::OnNotifyOther(const MidiNotifyRecord *, BOOL) { return 1; }

HRESULT CMidiPlugInBase::OnNotifyDE1(const MidiNotifyRecord *record, BOOL fromSink)
{
    // The result is dropped and 0 returned, so a record that could not be queued still lets Notify
    // post if a refresh is already pending.
    if (fromSink) QueueNotify(record);
    return 0;
}

HRESULT CMidiPlugInBase::OnNotifyReserved(const MidiNotifyRecord *, BOOL) { return 1; }

// ---------------------------------------------------------------------------
// The queue

HRESULT CMidiPlugInBase::QueueNotify(const MidiNotifyRecord *record)
{
    if (!record) return E_POINTER;
    // The lock covers the queue pointer and its contents, which host threads and the draining
    // thread share.
    EnterCriticalSection(&m_queueLock);
    HRESULT hr = S_OK;
    if (!m_notifyQueue)
        hr = KwList_CreateExZ(&m_notifyQueue, kNotifySize, KWFW_LIST_INITIAL, KWFW_LIST_GROWBY, KWFW_LIST_OPTIONS,
                              nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = KwList_InsertList(m_notifyQueue, -1, record, 1);
    // Set only once the record is in the queue, so a failed insertion does not itself ask for a
    // refresh.
    if (SUCCEEDED(hr)) PlugInSetState(this, KWPLUGIN_REFRESH_PENDING);
    LeaveCriticalSection(&m_queueLock);
    return hr;
}

// Returns 0 when at least one record was taken, even if it was discarded, and 1 when there was
// none. The page's Activate relies on this to decide how to rebuild the track list.
HRESULT CMidiPlugInBase::DrainNotifyQueue(BOOL discard)
{
    // The posted bit goes with the queue, under the lock: a record queued from now on finds
    // it clear and posts again, so none is left behind while this replay runs.
    EnterCriticalSection(&m_queueLock);
    PlugInClearState(this, KWPLUGIN_DATA_POSTED);
    // The whole list is detached under the lock and replayed outside it. Host threads are not held
    // up meanwhile, and what they queue goes into a new list for the next drain.
    tKWLIST *queue = m_notifyQueue;
    m_notifyQueue = nullptr;
    LeaveCriticalSection(&m_queueLock);
    if (!queue) return 1;
    int count = queue->count;
    if (!discard) {
        // A run of event insertions, or of event deletions, changes the rows as one: each
        // finds its row or place, and the row list moves once for the run.
        enum Run { None, Inserts, Deletes } run = None;
        KwRowInsertBatch *inserts = nullptr;
        KwRowDeleteBatch *deletes = nullptr;
        // Clearing the pointers lets this be called at each change of run and once more at the end
        // without deleting a batch twice.
        auto close = [&] {
            delete inserts;
            delete deletes;
            inserts = nullptr;
            deletes = nullptr;
        };
        for (int i = 0; i < count; ++i) {
            MidiNotifyRecord record;
            memcpy(&record, static_cast<BYTE *>(queue->storage) + (size_t)i * queue->itemSize, sizeof(record));
            Run kind = None;
            if (IsEqualGUID(record.kind, MidiNotify_DataChanged) && record.level == MIDI_LEVEL_EVENT) {
                // Same order of tests as in OnEventChanged, so the batch opened matches what the
                // handler will do.
                if (IsInserted(record.changeFlags)) kind = Inserts;
                else if (record.changeFlags & MIDI_CHANGE_DELETED) kind = Deletes;
            }
            // Two insertions, a deletion and a move give an insert batch, a delete batch, then
            // none. The move closes the batch first, so its own lookups work on finished rows.
            if (kind != run) {
                close();
                if (kind == Inserts) inserts = new (std::nothrow) KwRowInsertBatch(this);
                // removeItem finds this batch through KwRowDeleteBatch::Current. If the allocation
                // fails there is none, and the rows are deleted one by one.
                if (kind == Deletes) deletes = new (std::nothrow) KwRowDeleteBatch(this);
                run = kind;
            }
            // The result is ignored, so one failing record does not stop the rest.
            Notify(&record, FALSE);
        }
        close();
    }
    KwList_Destroy(queue);
    // The count can be 0 when the list was created but its first insertion failed.
    return count ? 0 : 1;
}

HRESULT CMidiPlugInBase::OnTransportNotify(DWORD a, DWORD b)
{
    if (m_page) m_page->PostPositionChanged(a, b);
    return 0;
}

// Must run for each position message handled: until the bit is cleared, PostPositionChanged posts
// no further message.
HRESULT CMidiPlugInBase::ClearPositionPending()
{
    PlugInClearState(this, KWPLUGIN_POSITION_POSTED);
    return 0;
}

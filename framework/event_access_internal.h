// Shared by the framework's list, access and edit files.
#pragma once

#include "framework/framework.h"

#include <unordered_set>

// Undo group names and other texts of the MIDI vocabulary used by the edits.
enum {
    KWIDS_UNDO_EDIT_EVENT = 348,     // "Edit MIDI Event"
    KWIDS_UNDO_DELETE_EVENT = 349,   // "Delete MIDI Event"
    KWIDS_UNDO_INSERT_EVENT = 350,   // "Insert MIDI Event"
    KWIDS_UNDO_EDIT_TRACK = 351,     // "Edit Track"
    KWIDS_UNDO_DELETE_TRACK = 352,   // "Delete Track"
    KWIDS_UNDO_INSERT_TRACK = 353,   // "Insert Track"
    KWIDS_UNDO_INSERT_BLOCK = 356,   // "Insert Block"
    KWIDS_BLOCK_NAME = 375,          // "Block %d"
    KWIDS_UNDO_QUANTIZE = 377,       // "Quantize MIDI events"
};

// Longest undo name passed on to the host.
#define KWUNDO_NAME_SIZE 260

// Options and sizes of every list of locators and records the framework keeps.
#define KWFW_LIST_OPTIONS (KWLIST_INPLACE | KWLIST_FREETHREADED)
#define KWFW_LIST_INITIAL 8
#define KWFW_LIST_GROWBY  8

// The text of a vocabulary string through the kernel language object ("" when missing).
LPCWSTR KwUndoName(UINT id);

// The span of an event for the time searches: a note reaches to its end.
inline LONGLONG KwEventEnd(const MidiEventRecord &r, BOOL startOnly)
{
    return (r.kind == MIDI_KIND_NOTE && !startOnly) ? r.time + (LONGLONG)r.length : r.time;
}

// The item of a track list: {track id, block list, spare}.
struct KwTrackItem {
    DWORD trackId;
    tKWLIST *blocks;
    DWORD spare;
};
static_assert(sizeof(KwTrackItem) == 12, "track item");

inline KwTrackItem *KwTrackAt(tKWLIST *list, int i)
{
    return reinterpret_cast<KwTrackItem *>(static_cast<BYTE *>(list->storage) + (size_t)i * list->itemSize);
}

inline MidiEventLocator *KwLocatorAt(tKWLIST *list, int i)
{
    return reinterpret_cast<MidiEventLocator *>(static_cast<BYTE *>(list->storage) + (size_t)i * list->itemSize);
}

// Lists an event at its sorted place in the row list, after the rows that compare equal, unless
// it is listed there already: the event and its track are read once and O(log n) rows in one
// read bracket. With filter, an event of a kind or channel not shown is left out (0). Inside an
// insert batch the row is put in when the batch closes.
HRESULT KwListEventRow(CMidiPlugInBase *plugIn, const MidiEventLocator &place, bool filter);

// Locators as keys of hashed sets.
struct KwLocatorHash {
    size_t operator()(const MidiEventLocator &l) const
    {
        return (size_t)l.event * 2654435761u ^ (size_t)l.block * 40503u ^ (size_t)l.track;
    }
};
struct KwLocatorEqual {
    bool operator()(const MidiEventLocator &a, const MidiEventLocator &b) const
    {
        return a.track == b.track && a.block == b.block && a.event == b.event;
    }
};

// The queued deletions as a set, beside their list, so that queueing k of them is O(k).
struct KwLocatorSet {
    std::unordered_set<MidiEventLocator, KwLocatorHash, KwLocatorEqual> items;
};

// Deleting many rows at once: while a batch is open on this thread for a plug-in, the rows that
// host deletions take away are only marked (their event word made 0), and the row list is
// compacted once when the batch closes, so that k deletions cost O(k + n) and not O(k n).
// A deletion of the row named by Asking, or of the oldest row that Asked left unheard of, is
// marked at once; any other is collected and looked for in one pass when the batch closes.
class KwRowDeleteBatch {
public:
    explicit KwRowDeleteBatch(CMidiPlugInBase *plugIn);
    ~KwRowDeleteBatch();
    // The batch open for the plug-in on this thread, or null.
    static KwRowDeleteBatch *Current(CMidiPlugInBase *plugIn);
    // The host is about to delete the event of this row; and has done so (or failed).
    void Asking(int row);
    void Asked(int row, bool deleted);
    // 0: marked or collected; 1 without rows.
    HRESULT Remove(const MidiEventLocator &locator);

private:
    struct State;
    CMidiPlugInBase *m_plugIn;
    KwRowDeleteBatch *m_outer;
    State *m_state;
};

// Listing many new rows at once: while a batch is open, KwListEventRow finds each one's place in
// the rows as they are and the rows are merged in once when the batch closes (O(n + k log k)).
// A batch whose row list changed meanwhile puts nothing in.
class KwRowInsertBatch {
public:
    explicit KwRowInsertBatch(CMidiPlugInBase *plugIn);
    ~KwRowInsertBatch();
    static KwRowInsertBatch *Current(CMidiPlugInBase *plugIn);
    // The row list was built again: the open batches of the plug-in put nothing in.
    static void RowsRebuilt(CMidiPlugInBase *plugIn);
    struct State;
    State *m_state;

private:
    CMidiPlugInBase *m_plugIn;
    KwRowInsertBatch *m_outer;
    tKWLIST *m_rows;
    int m_count;
    bool m_void;
};

inline bool KwSameLocator(const MidiEventLocator &a, const MidiEventLocator &b)
{
    return a.track == b.track && a.block == b.block && a.event == b.event;
}

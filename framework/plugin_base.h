// plugin_base: the framework's MIDI plug-in object. A concrete plug-in derives from
// CMidiPlugInBase, allocates it in zero-filled fixed global memory, and supplies its pages.
//
// The virtual operations below form the IMidiPlugIn table and continue it: the host calls
// only the first five, the page, the sinks and the framework call the rest by slot, so
// their order is fixed. No C++ virtual destructor: GCC would add two slots.
#pragma once

#include "framework/midihost.h"
#include "kernel/kernel.h"

class CMidiPlugInPageBase;
class CMidiPlugInBase;
class CMidiNotifySink;
class CMidiTransportSink;
class CMidiPlugInPages;

// State flag bits of the plug-in object.
#define KWPLUGIN_TRACKS_ENUMERATED 0x01u
#define KWPLUGIN_BLOCKS_ENUMERATED 0x02u
#define KWPLUGIN_ROWS_VALID        0x04u
#define KWPLUGIN_REFRESH_PENDING   0x08u
#define KWPLUGIN_DATA_POSTED       0x10u
#define KWPLUGIN_POSITION_POSTED   0x20u

// Option bits.
#define KWPLUGIN_OPTION_MONITOR    0x01u

// Zero-filled fixed global memory, locked: every COM object of the framework lives in one.
void *KwPlugIn_AllocObject(SIZE_T size);
void KwPlugIn_FreeObject(void *block);

// Process-wide count of the framework's live objects (plug-ins, sinks, tear-offs), so that a
// server can refuse to unload while any of them is still referenced.
LONG KwPlugIn_GetLiveObjectCount();
void KwPlugIn_ObjectCreated();
void KwPlugIn_ObjectDestroyed();

class CMidiPlugInBase : public IMidiPlugIn {
public:
    // ---- IUnknown and IMidiPlugIn (slots 1-5)
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Attach)(IUnknown *host, IMidiOutput *output, DWORD flags, DWORD reserved,
                      DWORD *capabilities) override;
    STDMETHOD(Detach)() override;

    // ---- the framework's own operations (slots 6-47)
    virtual void DeleteThis(BOOL freeMemory);                                  // 6 deleting destructor
    virtual HRESULT FinalConstruct();                                          // 7
    virtual HRESULT GetPages(CAUUID *pages) = 0;                               // 8
    virtual HRESULT OnMidiInput(IMidiInputSource *source, const MidiInputInfo *info); // 9
    virtual HRESULT GetInputSinkInfo(DWORD *a, DWORD *b, DWORD *c);            // 10
    virtual HRESULT SetInputSinkMode(DWORD mode);                              // 11
    virtual HRESULT DetachPage(CMidiPlugInPageBase *page);                     // 12
    virtual HRESULT AttachPage(CMidiPlugInPageBase *page);                     // 13
    virtual HRESULT Notify(const MidiNotifyRecord *record, BOOL fromSink);     // 14
    virtual HRESULT OnDataChanged(const MidiNotifyRecord *record, BOOL fromSink); // 15
    virtual HRESULT OnNotifyDE4(const MidiNotifyRecord *record, BOOL fromSink);   // 16
    virtual HRESULT OnNotifyDE5(const MidiNotifyRecord *record, BOOL fromSink);   // 17
    virtual HRESULT OnNotifyDE3(const MidiNotifyRecord *record, BOOL fromSink);   // 18
    virtual HRESULT OnPortsChanged(const MidiNotifyRecord *record, BOOL fromSink); // 19
    virtual HRESULT OnNotifyDE7(const MidiNotifyRecord *record, BOOL fromSink);   // 20
    virtual HRESULT OnNotifyDEE(const MidiNotifyRecord *record, BOOL fromSink);   // 21
    virtual HRESULT OnNotifyDE8(const MidiNotifyRecord *record, BOOL fromSink);   // 22
    virtual HRESULT OnNotifyDE9(const MidiNotifyRecord *record, BOOL fromSink);   // 23
    virtual HRESULT OnNotifyDEA(const MidiNotifyRecord *record, BOOL fromSink);   // 24
    virtual HRESULT OnNotifyDEB(const MidiNotifyRecord *record, BOOL fromSink);   // 25
    virtual HRESULT OnNotifyDEC(const MidiNotifyRecord *record, BOOL fromSink);   // 26
    virtual HRESULT OnNotifyOther(const MidiNotifyRecord *record, BOOL fromSink); // 27
    virtual HRESULT OnNotifyDE1(const MidiNotifyRecord *record, BOOL fromSink);   // 28
    virtual HRESULT OnNotifyReserved(const MidiNotifyRecord *record, BOOL fromSink); // 29 no kind dispatches here
    virtual HRESULT DrainNotifyQueue(BOOL discard);                            // 30
    virtual HRESULT QueueNotify(const MidiNotifyRecord *record);               // 31
    virtual HRESULT OnTransportNotify(DWORD a, DWORD b);                       // 32
    virtual HRESULT RebuildTrackList(BOOL reset);                              // 33
    virtual HRESULT EnumTracks();                                              // 34
    virtual HRESULT EnumBlocks(tKWLIST *blocks, DWORD trackId);                // 35
    virtual HRESULT BuildRows(int track, int block);                           // 36
    virtual HRESULT EnumEvents(tKWLIST *rows, DWORD trackId, DWORD blockId);   // 37
    virtual DWORD GetUsedChannelMask();                                        // 38
    virtual int GetUsedChannelCount();                                         // 39
    virtual LONG GetPortId(BOOL output);                                       // 40
    virtual HRESULT SetPortId(BOOL output, LONG id);                           // 41
    virtual HRESULT IsDirty();                                                 // 42
    virtual HRESULT LoadSettings(IStream *stream);                             // 43
    virtual HRESULT SaveSettings(IStream *stream, BOOL clearDirty);            // 44
    virtual HRESULT GetSettingsSize(ULARGE_INTEGER *size);                     // 45
    virtual HRESULT OnBeforeDestroy();                                         // 46
    virtual HRESULT OnBeforeConstruct();                                       // 47

    // ---- the language face (the object's second interface)
    HRESULT SetLanguage(LCID lcid);
    IPlugInLanguage *GetLanguageInterface() { return &m_language; }

    // ---- event text (midi_text_format.cpp): (record, text, size in characters, flags)
    HRESULT FormatEventName(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
    HRESULT FormatEventData(const MidiEventRecord *record, LPWSTR text, int size, DWORD flags);
    // format 1 SMPTE 30, 2 measure.beat.tick; unit 1 absolute, 2 ticks.
    HRESULT FormatEventTime(LONGLONG time, DWORD unit, int format, BOOL zeroBased, LPWSTR text, int size,
                            BOOL shortForm);

    // ---- row lists, event access and edits
    // Results: 0 done; 1 nothing done (no store, index out of range, nothing queued,
    // unchanged); KW_E_NOTFOUND no pending item; KW_S_NOFIELD no such field; else the host's.

    // Option bits and the undo bracket (records.cpp, undo_group.cpp).
    void SetMonitorFlag(BOOL on);
    BOOL GetMonitorFlag();
    HRESULT BeginUndoGroup(BOOL writes, LPCWSTR undoName);   // counted; the store's result
    HRESULT EndUndoGroup(BOOL commit);                       // 1 without an open group
    HRESULT BeginUndoGroupId(BOOL writes, UINT nameId);      // name from the MIDI vocabulary
    HRESULT BeginRead();                                     // Begin(0, no name), not counted
    void EndRead();

    // Lists (track_lists.cpp). Comparators and the match take the event store as criteria.
    static int WINAPI CompareRowLocators(LPARAM store, const void *a, const void *b);
    static int WINAPI CompareTrackLocators(LPARAM store, const void *a, const void *b);
    static int WINAPI MatchLocatorAtLevel(const void *key, const void *item);   // key: {level, locator}
    int GetRowCount();
    int GetTrackCount();
    HRESULT GetTrackLocator(int index, MidiEventLocator *locator);
    HRESULT GetTrackRecord(int index, MidiTrackRecord *record);              // with its name: the caller frees it
    HRESULT ReadTrackRecord(const MidiEventLocator *locator, MidiTrackRecord *record, BOOL withName);
    HRESULT GetTrackName(int index, LPWSTR text, int length);
    HRESULT GetBlockLocator(int track, int block, MidiEventLocator *locator);
    HRESULT ReadBlockRecord(const MidiEventLocator *locator, MidiBlockRecord *record, BOOL withName = FALSE);
    HRESULT GetBlockName(int track, int block, LPWSTR text, int length);
    int GetBlockCount(int track);                                            // -1: all tracks
    int FindLocator(DWORD level, const MidiEventLocator *locator);           // -1 when absent
    BOOL IsEventInRows(const MidiEventLocator *locator);
    int GetRowCountForKinds(DWORD kinds);
    void SetShownKinds(DWORD kinds);
    DWORD GetShownKinds();
    void SetChannelMask(DWORD mask);
    DWORD GetChannelMask();
    HRESULT GetCurrentTrackBlock(int *track, int *block);                    // 1 when the rows are not valid

    // Reading (event_access.cpp). Records read own their buffers: MidiEventRecord_Clear.
    HRESULT GetRowLocator(int row, MidiEventLocator *locator);
    HRESULT GetEventAtRow(int row, MidiEventRecord *record);
    HRESULT ReadEvent(const MidiEventLocator *locator, MidiEventRecord *record);
    HRESULT GetNextEvent(MidiEventLocator *locator, DWORD kinds, DWORD channelMask);
    HRESULT GetPreviousEvent(MidiEventLocator *locator, DWORD kinds, DWORD channelMask);
    // flags bit 0: an event that starts after the time matches too. Times in ticks.
    HRESULT FindRowAtTime(MidiEventLocator *locator, LONGLONG time, DWORD kinds, DWORD channelMask, DWORD flags);
    HRESULT FindNextEventInRange(int *row, MidiEventLocator *locator, MidiEventRecord *record, LONGLONG start,
                                 LONGLONG length, DWORD kinds, BOOL startOnly);
    BOOL IsEventSelectedAt(LONGLONG time, DWORD kinds, DWORD channelMask);
    HRESULT GetFieldEditText(const MidiEventLocator *locator, DWORD field, LPWSTR text, int length);
    HRESULT ParseEventField(MidiEventRecord *record, DWORD field, LPCWSTR text);
    LONGLONG EventTicks(const MidiEventRecord *record);                      // the start in ticks

    // Writing at once, each in its own undo group.
    HRESULT ModifyEventAtRow(int row, const MidiEventRecord *record, DWORD mask);
    HRESULT ModifyEvent(const MidiEventLocator *locator, const MidiEventRecord *record, DWORD mask);
    HRESULT DeleteEventAtRow(int row);
    HRESULT InsertEvent(MidiEventLocator *locator, const MidiEventRecord *record);
    // records: an in-place list of MidiEventRecord, or a list of pointers to them (owner or not).
    HRESULT InsertEvents(MidiEventLocator *locator, tKWLIST *records, LPCWSTR undoName);
    HRESULT ModifyTrack(int track, const MidiTrackRecord *record, DWORD mask, LPCWSTR undoName);
    HRESULT ModifyTrackAt(const MidiEventLocator *locator, const MidiTrackRecord *record, DWORD mask, LPCWSTR undoName);
    HRESULT InsertTrack(MidiEventLocator *locator, const MidiTrackRecord *record);
    HRESULT InsertBlock(MidiEventLocator *locator, const MidiBlockRecord *record);

    // Pending lists (pending_edits.cpp). A queued record is handed over with its buffer; the
    // records handed out by the Get calls stay the list's.
    HRESULT QueueModify(const MidiEventLocator *locator, const MidiEventRecord *record, DWORD mask);
    HRESULT GetPendingModify(const MidiEventLocator *locator, MidiEventRecord *record);
    HRESULT GetPendingModifyAt(int index, MidiEventLocator *locator, MidiEventRecord *record);
    int GetPendingModifyCount();
    int FindPendingModify(const MidiEventLocator *locator);
    HRESULT DeletePendingModify(int index);
    HRESULT ClearPendingModifies();
    HRESULT QueueDeleteRow(int row);
    HRESULT QueueDelete(const MidiEventLocator *locator);                     // events only
    HRESULT GetPendingDelete(int index, MidiEventLocator *locator);
    int FindPendingDelete(const MidiEventLocator *locator);
    HRESULT CommitDeletes(BOOL discard);                                     // the queued events
    // As QueueDeleteRow for every row of the spans (first and last row, either order; rows
    // outside the list skipped, each row once) then CommitDeletes(0), without a queued copy
    // of the rows: 1 when no span names a row.
    HRESULT DeleteRowSpans(const struct KwRowSpan *spans, int count);
    HRESULT QueueDeleteTrack(int track);
    HRESULT QueueDeleteTrackAt(const MidiEventLocator *locator);
    HRESULT CommitTrackDeletes(BOOL discard);                                // the queued tracks
    HRESULT QueueInsert(const MidiEventRecord *record, int *index);
    HRESULT GetPendingInsert(int index, MidiEventRecord *record);
    int GetPendingInsertCount();
    int FindPendingInsert(LONGLONG time, DWORD kind, int key);
    int FindPendingNote(LONGLONG time, int key);
    HRESULT DeletePendingInsert(int index);
    HRESULT SortPendingInserts();
    HRESULT CommitPendingEdits(MidiEventLocator *locator, LPCWSTR undoName, BOOL discard);
    HRESULT SelectEventsInRange(LONGLONG start, LONGLONG length, int lowestKey, int highestKey, BOOL select);
    // Frees the queued records' buffers and destroys the three lists (the destructor's step).
    void DestroyPendingLists();

private:
    HRESULT StepEvent(MidiEventLocator *locator, DWORD kinds, DWORD channelMask, bool forward);
    HRESULT CommitQueuedDeletes(bool tracks, BOOL discard);

public:
    // ---- quantize (quantize.cpp)
    // Options word: bits 0-15 note index (0 whole ... 6 64th; others whole), then the flags.
    enum : DWORD {
        QUANTIZE_NOTE_MASK = 0xFFFFu,
        QUANTIZE_TRIPLET = 0x20000u,       // note indexes 2 to 5 only
        QUANTIZE_STARTS = 0x20000000u,
        QUANTIZE_DURATIONS = 0x40000000u,  // notes only
        QUANTIZE_ENABLED = 0x80000000u,    // without it nothing changes
    };
    // Grid codes 0-10: whole, half, quarter, quarter triplet, 8th, 8th triplet, ... 64th.
    static int QuantizeCodeOf(DWORD options);
    LONGLONG GetQuantizeLength(int code);                    // ticks; 0 for no grid
    DWORD GetQuantizeOptions();
    HRESULT SetQuantizeOptions(DWORD options);               // 0
    HRESULT QuantizeEvent(MidiEventRecord *record, DWORD kinds);   // 0 quantized, 1 skipped
    HRESULT QuantizeSelected(DWORD kinds, BOOL discard);     // the pending modifications
    HRESULT QuantizeTrack(int track, DWORD kinds);           // every row

public:

    // ---- transport, ports, notifications, page
    // Transport and host properties: 1 without a host (not attached), else the host's result.
    HRESULT QueryTransport();
    HRESULT SetTransportBits(DWORD bits);
    HRESULT ClearTransportBits(DWORD bits);
    HRESULT IsTransportBitClear(DWORD bits);          // 1 none set, 0 one set
    HRESULT GetPosition(MidiPosition *position);
    HRESULT SetPosition(const MidiPosition *position);
    HRESULT GetTickScale(DWORD scale[3]);
    HRESULT SetTickScale(const DWORD scale[3]);
    // 0 loop on, 1 loop off (start and length filled either way).
    HRESULT GetLoopRegion(LONGLONG *start, LONGLONG *length);
    // start and length -1 leave the region; loopOn sets the loop bit.
    HRESULT SetLoopRegion(LONGLONG start, LONGLONG length, BOOL loopOn);
    HRESULT GetGlobalTranspose(LONG *value);
    HRESULT SetGlobalTranspose(LONG value);
    HRESULT GetKeyedProperty(DWORD *value, DWORD key1, DWORD key2);
    HRESULT SetKeyedProperty(DWORD value, DWORD key1, DWORD key2);
    HRESULT GetUnkeyedProperty(DWORD *value);
    HRESULT SetUnkeyedProperty(DWORD value);
    HRESULT GetRecordProperty(BYTE record[MIDIPROP_RECORD_SIZE]);

    // Port lists: entries are copied out; their names stay the object's.
    int GetPortCount(BOOL output);
    HRESULT GetOutputPort(int index, MidiPortEntry *entry);
    HRESULT GetInputPort(int index, MidiPortEntry *entry);
    HRESULT FindPortById(LONG id, MidiPortEntry *entry, BOOL output);
    HRESULT FindPortByGuid(REFGUID guid, MidiPortEntry *entry, BOOL output);
    HRESULT IsOutputUnavailable();
    HRESULT SendEvent(const MidiEventRecord *record, DWORD flag);
    HRESULT RefreshOutputPorts();
    HRESULT RefreshInputPorts();

    // Notifications (notify.cpp).
    HRESULT OnTrackChanged(const MidiNotifyRecord *record, BOOL fromSink);
    HRESULT OnEventChanged(const MidiNotifyRecord *record, BOOL fromSink);
    HRESULT ClearPositionPending();
    // The view keeps its track by id across inserts, deletions and rebuilds of the track list:
    // the id of the current track (0 for all tracks or none), and re-deriving the index from it.
    DWORD GetCurrentTrackId();
    void ReselectCurrentTrack(DWORD trackId);

protected:
    explicit CMidiPlugInBase(IUnknown *owner);
    ~CMidiPlugInBase();   // the body of the deleting destructor; never called through delete
    CMidiPlugInBase(const CMidiPlugInBase &) = delete;
    CMidiPlugInBase &operator=(const CMidiPlugInBase &) = delete;

public:
    // Second interface: one pointer after the main table. Forwards its IUnknown to the object.
    struct LanguageFace : public IPlugInLanguage {
        STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(SetLanguage)(LCID lcid) override;
        CMidiPlugInBase *Owner();
    };

public:
    // Fields, in order. The page and the framework's other files read them directly.
    LanguageFace m_language;                 // IPlugInLanguage table pointer
    LONG m_refCount;
    CLSID m_classId;                         // the concrete plug-in's class
    DWORD m_inputSinkMode;
    WCHAR m_name[260];
    LONG m_ticksPerQuarter;
    CMidiNotifySink *m_notifySink;
    CMidiTransportSink *m_transportSink;
    CMidiPlugInPages *m_pages;               // ISpecifyPropertyPages tear-off
    IMidiInputSink *m_inputSink;             // made by the derived class
    IPersistStream *m_persist;               // made by the derived class
    CMidiPlugInPageBase *m_page;             // attached page, held with a reference
    DWORD m_notifyCookie;
    DWORD m_transportCookie;
    tKWLIST *m_trackList;
    tKWLIST *m_rowList;
    DWORD m_shownKinds;
    DWORD m_lastBuildKinds;
    DWORD m_channelMask;
    int m_currentTrack;                      // -1 = all tracks
    int m_currentBlock;                      // -1 = all blocks
    CRITICAL_SECTION m_queueLock;
    tKWLIST *m_notifyQueue;                  // 72-byte records
    DWORD m_stateFlags;
    LONG m_dirty;
    DWORD m_options;
    int m_undoNesting;
    DWORD m_usedChannelMask;
    int m_usedChannelCount;
    LONGLONG m_lastFindTime;
    int m_lastFindRow;
    tKWLIST *m_pendingInserts;
    tKWLIST *m_pendingModifies;
    tKWLIST *m_pendingDeletes;
    UINT m_clipboardFormat;
    DWORD m_quantizeOptions;
    IMidiEventStore *m_eventStore;
    IMidiPropertySets *m_propertySets;
    IMidiTimeConverter *m_timeConverter;
    IMidiPortList *m_portList;
    IUnknown *m_host;
    IMidiOutput *m_output;
    LONG m_timeBase;
    DWORD m_capabilityMask;
    DWORD m_outPortCount;
    MidiPortEntry *m_outPorts;
    DWORD m_inPortCount;
    MidiPortEntry *m_inPorts;
    LONG m_outPortId;                        // -1 = none
    LONG m_inPortId;                         // -1 = none
    // How far back from a time FindRowAtTime must look: the longest note of the rows, in ticks,
    // or -1 when it is not known (a full scan finds it again).
    LONGLONG m_rowLongestNote;
    struct KwLocatorSet *m_pendingDeleteSet;   // the queued deletions, hashed; null until needed
    // Counts the changes of the host's data and of the rows that the plug-in hears of (any
    // thread), so that what a view keeps of a row is known to be stale.
    LONG m_dataGeneration;

private:
    bool m_queueLockMade;
    void ReleaseFaces();
};

// A run of rows, first and last included, in either order.
struct KwRowSpan {
    int first, last;
};

inline void PlugInDataChanged(CMidiPlugInBase *p) { __atomic_add_fetch(&p->m_dataGeneration, 1, __ATOMIC_SEQ_CST); }
inline LONG PlugInDataGeneration(CMidiPlugInBase *p) { return __atomic_load_n(&p->m_dataGeneration, __ATOMIC_SEQ_CST); }

// The state flags are shared with host threads: bits change atomically.
inline void PlugInSetState(CMidiPlugInBase *p, DWORD bits) { __atomic_fetch_or(&p->m_stateFlags, bits, __ATOMIC_SEQ_CST); }
inline void PlugInClearState(CMidiPlugInBase *p, DWORD bits) { __atomic_fetch_and(&p->m_stateFlags, ~bits, __ATOMIC_SEQ_CST); }

// The property-pages tear-off. It keeps its owner alive while the host holds only it.
class CMidiPlugInPages : public ISpecifyPropertyPages {
public:
    static HRESULT Create(CMidiPlugInBase *owner, CMidiPlugInPages **out);
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetPages)(CAUUID *pages) override;

    LONG m_refCount;
    CMidiPlugInBase *m_owner;

private:
    explicit CMidiPlugInPages(CMidiPlugInBase *owner);
    ~CMidiPlugInPages() = default;
};

// The host's connection points call these; each forwards to its owner, which holds one
// reference to each and is not held by them.
class CMidiNotifySink : public IMidiNotifySink {
public:
    static HRESULT Create(CMidiPlugInBase *owner, CMidiNotifySink **out);
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(OnNotify)(const MidiNotifyRecord *record) override;
    HRESULT Init();
    HRESULT Advise(IUnknown *host, DWORD *cookie);
    HRESULT Unadvise(IUnknown *host, DWORD cookie);

    LONG m_refCount;
    CMidiPlugInBase *m_owner;

private:
    explicit CMidiNotifySink(CMidiPlugInBase *owner);
    ~CMidiNotifySink() = default;
};

class CMidiTransportSink : public IMidiTransportSink {
public:
    static HRESULT Create(CMidiPlugInBase *owner, CMidiTransportSink **out);
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(OnTransport)(DWORD a, DWORD b) override;
    HRESULT Init();
    HRESULT Advise(IUnknown *host, DWORD *cookie);
    HRESULT Unadvise(IUnknown *host, DWORD cookie);

    LONG m_refCount;
    CMidiPlugInBase *m_owner;

private:
    explicit CMidiTransportSink(CMidiPlugInBase *owner);
    ~CMidiTransportSink() = default;
};

// midihost: the host's MIDI plug-in interfaces, the records they exchange, and the
// interfaces the plug-in implements for the host. Everything here crosses the boundary
// to the host, so the layouts are fixed byte by byte and checked below.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <stddef.h>

// ---------------------------------------------------------------------------
// Interface and set identifiers

// Interfaces end in -6709-4267-9696-33D56FEC4F6A.
inline const IID IID_IMidiPlugIn        = {0x0958ECA1, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiTimeConverter = {0x0958ECA2, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiInputSink     = {0x0958ECA3, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiTransportSink = {0x0958ECA6, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiEventStore    = {0x0958ECA8, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiPortList      = {0x0958ECA9, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiPropertySets  = {0x0958ECAA, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiNotifySink    = {0x0958ECAB, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IPlugInLanguage    = {0x9E43494C, 0x2217, 0x425F, {0xB3, 0x6A, 0x76, 0x2C, 0x9D, 0x4E, 0xE5, 0x8A}};
// The host hands its output and input source over directly; they are never queried by IID.
inline const IID IID_IMidiOutput        = {0x0958ECA4, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
inline const IID IID_IMidiInputSource   = {0x0958ECA5, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};

// Property sets end in -9F3F-4E80-BCB5-4482A5B5240A unless whole.
inline const GUID MidiProp_TickScale       = {0x9DD48DD1, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline const GUID MidiProp_LoopRegion      = {0x9DD48DD5, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline const GUID MidiProp_Position        = {0x9DD48DD6, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline const GUID MidiProp_TransportFlags  = {0x9DD48DD7, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline const GUID MidiProp_GlobalTranspose = {0x8965887B, 0xF47B, 0x4FDD, {0x96, 0x76, 0xCF, 0xB1, 0x27, 0x40, 0x47, 0x52}};
inline const GUID MidiProp_KeyedValue      = {0x810F39E5, 0x912C, 0x474E, {0xA8, 0x49, 0x43, 0xCC, 0x4E, 0x0B, 0xF4, 0x8E}};
inline const GUID MidiProp_UnkeyedValue    = {0xCA99B0B3, 0xB52C, 0x4601, {0x87, 0xA0, 0x27, 0x00, 0xDA, 0x8B, 0x3E, 0x01}};
inline const GUID MidiProp_Record          = {0x15E6A919, 0x093D, 0x4C19, {0xB7, 0xEE, 0x40, 0x97, 0x19, 0xA1, 0xF3, 0x96}};

// Sizes of the property-set records.
enum {
    MIDIPROP_TRANSPORT_SIZE = 4,
    MIDIPROP_LOOPREGION_SIZE = 24,
    MIDIPROP_POSITION_SIZE = 16,
    MIDIPROP_TICKSCALE_SIZE = 12,
    MIDIPROP_TRANSPOSE_SIZE = 4,
    MIDIPROP_KEYED_SIZE = 4,
    MIDIPROP_UNKEYED_SIZE = 4,
    MIDIPROP_RECORD_SIZE = 276,
};
#define MIDI_TRANSPORT_PLAY 0x1u
#define MIDI_TRANSPORT_LOOP 0x10u

// Notification kinds {9DD48DEx-9F3F-4E80-BCB5-4482A5B5240A}.
#define KW_MIDINOTIFY_GUID(x) {0x9DD48DE0 + (x), 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}}
inline const GUID MidiNotify_DataChanged  = KW_MIDINOTIFY_GUID(0x0);
inline const GUID MidiNotify_DE1          = KW_MIDINOTIFY_GUID(0x1);
inline const GUID MidiNotify_DE3          = KW_MIDINOTIFY_GUID(0x3);
inline const GUID MidiNotify_DE4          = KW_MIDINOTIFY_GUID(0x4);
inline const GUID MidiNotify_DE5          = KW_MIDINOTIFY_GUID(0x5);
inline const GUID MidiNotify_PortsChanged = KW_MIDINOTIFY_GUID(0x6);
inline const GUID MidiNotify_DE7          = KW_MIDINOTIFY_GUID(0x7);
inline const GUID MidiNotify_DE8          = KW_MIDINOTIFY_GUID(0x8);
inline const GUID MidiNotify_DE9          = KW_MIDINOTIFY_GUID(0x9);
inline const GUID MidiNotify_DEA          = KW_MIDINOTIFY_GUID(0xA);
inline const GUID MidiNotify_DEB          = KW_MIDINOTIFY_GUID(0xB);
inline const GUID MidiNotify_DEC          = KW_MIDINOTIFY_GUID(0xC);
inline const GUID MidiNotify_DEE          = KW_MIDINOTIFY_GUID(0xE);
#undef KW_MIDINOTIFY_GUID

// ---------------------------------------------------------------------------
// Records (little-endian; times signed 64-bit)

// Event kinds: exactly one bit per record.
enum MidiEventKind : DWORD {
    MIDI_KIND_NONE          = 0x1,
    MIDI_KIND_NRPN          = 0x2,
    MIDI_KIND_RPN           = 0x4,
    MIDI_KIND_PATCH         = 0x8,
    MIDI_KIND_SHORTMSG      = 0x10,
    MIDI_KIND_NOTEOFF       = 0x20,
    MIDI_KIND_NOTE          = 0x40,
    MIDI_KIND_POLYPRESSURE  = 0x80,
    MIDI_KIND_CONTROL       = 0x100,
    MIDI_KIND_PROGRAM       = 0x200,
    MIDI_KIND_CHANPRESSURE  = 0x400,
    MIDI_KIND_PITCHBEND     = 0x800,
    MIDI_KIND_SYSEX         = 0x10000,
    MIDI_KIND_SYSEXCONT     = 0x20000,
    MIDI_KIND_MCI           = 0x40000,
    MIDI_KIND_LONGMSG       = 0x80000,
    MIDI_KIND_META          = 0x100000,
    MIDI_KIND_WAVE          = 0x200000,
};
#define MIDI_KINDS_ALL     0x3F0FFFu
#define MIDI_KINDS_BUFFER  0x1F0000u

#define MIDI_EVENT_SELECTED   0x4u
#define MIDI_EVENT_TIMEFIXED  0x8u
#define MIDI_TRACK_SOLO       0x1u

#define MIDI_UNIT_TIME   1   // absolute time, 100-ns units
#define MIDI_UNIT_TICKS  2

// Store levels.
#define MIDI_LEVEL_TRACK 1
#define MIDI_LEVEL_BLOCK 2
#define MIDI_LEVEL_EVENT 3

// Write masks.
#define MIDI_MASK_ALL        0xFFFFu
#define MIDI_MASK_TIME       0x10u
#define MIDI_MASK_FLAGS      0x8000u
#define MIDI_MASK_TRACKFLAGS 0x1000u

// Read flags.
#define MIDI_READ_EVENT   0x0u
#define MIDI_READ_ITEM    0x2u         // tracks and blocks
#define MIDI_READ_NAME    0x10000000u
// First/Next/Previous mode for tracks and blocks (events pass their kind mask).
#define MIDI_ENUM_ITEMS   2u

#pragma pack(push, 4)

struct MidiEventRecord {
    DWORD kind;          // 0
    DWORD flags;         // 4
    DWORD host08;        // 8
    DWORD port;          // 12
    DWORD channel;       // 16
    DWORD host20;        // 20: cleared before the event is sent to the output
    LONGLONG time;       // 24
    DWORD unit;          // 32
    DWORD host36;        // 36
    DWORD length;        // 40: notes: duration in ticks; buffer kinds: data length in bytes
    union {              // 44
        BYTE data[4];    // short kinds: data bytes 0 to 3
        BYTE *buffer;    // buffer kinds: data in task memory
    };
    BYTE host48[16];     // 48
};

struct MidiEventLocator {
    DWORD track;
    DWORD block;
    DWORD event;
};

struct MidiTrackRecord {
    DWORD host00;        // 0
    DWORD flags;         // 4: bit 0 solo
    DWORD host08;        // 8
    DWORD port;          // 12
    LONG fixedChannel;   // 16: 0-15, or -1 = none
    LONG velocityOffset; // 20
    LONG transpose;      // 24
    DWORD order;         // 28: the track list's sort key
    WCHAR *name;         // 32: task memory, only with MIDI_READ_NAME
};

struct MidiBlockRecord {
    DWORD kind;          // 0: 2 when the framework inserts a block
    BYTE host04[28];     // 4
    DWORD unit;          // 32: 2 = ticks
    BYTE host36[8];      // 36
    WCHAR *name;         // 44: task memory
};

struct MidiPortEntry {
    DWORD id;            // 0
    GUID guid;           // 4
    WCHAR *name;         // 20: task memory
};

struct MidiNotifyRecord {
    GUID kind;                  // 0
    BYTE host16[20];            // 16
    DWORD changeFlags;          // 36
    DWORD word40;               // 40: bit 0 on a DE9 notification: forget the cached current row
    DWORD level;                // 44
    MidiEventLocator item;      // 48
    MidiEventLocator newPlace;  // 60: parent or new place; non-zero words replace the item's
};

// Change flags of a notification.
#define MIDI_CHANGE_RETIME     0x10u        // with CHANGED: the event must move in time order
#define MIDI_CHANGE_CHANGED    0x10000u
#define MIDI_CHANGE_INSERTED   0x20000u
#define MIDI_CHANGE_DELETED    0x40000u
#define MIDI_CHANGE_MOVED      0x80000u
#define MIDI_CHANGE_INSERTED2  0x100000u
#define MIDI_CHANGE_OTHER      0x200000u
#define MIDI_CHANGE_REFRESHNOW 0x80000000u

// A queued modification (the framework's own; never sent).
struct MidiPendingEdit {
    MidiEventLocator locator;
    MidiEventRecord record;
    DWORD mask;
};

struct MidiPosition {
    LONGLONG time;
    DWORD unit;
    DWORD reserved;
};

struct MidiLoopRegion {
    LONGLONG start;
    LONGLONG end;
    DWORD unit;
    DWORD reserved;
};

// SetFilter's argument: a count, then that many port ids.
struct MidiPortFilter {
    DWORD count;
    DWORD ports[1];
};

// What the host passes to IMidiInputSink::OnMidiInput; the word at offset 24 says input is ready.
struct MidiInputInfo {
    DWORD host00[6];
    DWORD flags;         // 24: bit 0x40 = input ready
    DWORD host28;
};
#define MIDI_INPUT_READY 0x40u

#pragma pack(pop)

static_assert(sizeof(MidiEventRecord) == 64, "event record");
static_assert(offsetof(MidiEventRecord, flags) == 4 && offsetof(MidiEventRecord, port) == 12 &&
              offsetof(MidiEventRecord, channel) == 16 && offsetof(MidiEventRecord, host20) == 20 &&
              offsetof(MidiEventRecord, time) == 24 && offsetof(MidiEventRecord, unit) == 32 &&
              offsetof(MidiEventRecord, length) == 40 && offsetof(MidiEventRecord, data) == 44 &&
              offsetof(MidiEventRecord, buffer) == 44 && offsetof(MidiEventRecord, host48) == 48,
              "event record offsets");
static_assert(sizeof(MidiEventLocator) == 12, "locator");
static_assert(sizeof(MidiTrackRecord) == 36, "track record");
static_assert(offsetof(MidiTrackRecord, flags) == 4 && offsetof(MidiTrackRecord, port) == 12 &&
              offsetof(MidiTrackRecord, fixedChannel) == 16 && offsetof(MidiTrackRecord, velocityOffset) == 20 &&
              offsetof(MidiTrackRecord, transpose) == 24 && offsetof(MidiTrackRecord, order) == 28 &&
              offsetof(MidiTrackRecord, name) == 32, "track record offsets");
static_assert(sizeof(MidiBlockRecord) == 48 && offsetof(MidiBlockRecord, unit) == 32 &&
              offsetof(MidiBlockRecord, name) == 44, "block record");
static_assert(sizeof(MidiPortEntry) == 24 && offsetof(MidiPortEntry, guid) == 4 &&
              offsetof(MidiPortEntry, name) == 20, "port entry");
static_assert(sizeof(MidiNotifyRecord) == 72 && offsetof(MidiNotifyRecord, changeFlags) == 36 &&
              offsetof(MidiNotifyRecord, word40) == 40 && offsetof(MidiNotifyRecord, level) == 44 &&
              offsetof(MidiNotifyRecord, item) == 48 && offsetof(MidiNotifyRecord, newPlace) == 60,
              "notify record");
static_assert(sizeof(MidiPendingEdit) == 80 && offsetof(MidiPendingEdit, record) == 12 &&
              offsetof(MidiPendingEdit, mask) == 76, "pending edit");
static_assert(sizeof(MidiPosition) == 16 && sizeof(MidiLoopRegion) == 24, "transport records");
static_assert(offsetof(MidiInputInfo, flags) == 24, "input info");

// ---------------------------------------------------------------------------
// Host interfaces (the plug-in calls them)

struct IMidiOutput;
struct IMidiInputSource;

// The host's event store: levels 1 track, 2 block, 3 event. Every call runs inside Begin/End.
struct IMidiEventStore : public IUnknown {
    // Children of the locator's parent; the item's id lands in the locator's word of that
    // level (0 = none); *more is non-zero while matching items follow. Next/Previous go on
    // from the last item returned. mode: 2 for tracks and blocks, the kind mask for events.
    virtual HRESULT STDMETHODCALLTYPE First(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE Next(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE Previous(MidiEventLocator *locator, DWORD level, void *record, BOOL *more, DWORD mode) = 0;
    // flags: 0 events, 2 tracks and blocks, plus MIDI_READ_NAME for the name.
    virtual HRESULT STDMETHODCALLTYPE Read(const MidiEventLocator *locator, DWORD level, void *record, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Modify(const MidiEventLocator *locator, DWORD level, const void *record, DWORD mask) = 0;
    // The new id lands in the parent locator's word of the level.
    virtual HRESULT STDMETHODCALLTYPE Insert(MidiEventLocator *parent, DWORD level, const void *record) = 0;
    virtual HRESULT STDMETHODCALLTYPE Delete(DWORD level, const MidiEventLocator *locator) = 0;
    virtual HRESULT STDMETHODCALLTYPE Begin(BOOL writes, const WCHAR *undoName) = 0;
    virtual HRESULT STDMETHODCALLTYPE End(BOOL commit) = 0;
};

struct IMidiPropertySets : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD key1, DWORD key2, DWORD reserved, DWORD size, void *out) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD key1, DWORD key2, DWORD size, const void *in) = 0;
};

struct IMidiTimeConverter : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConvertTime(LONGLONG time, DWORD unit, LONG base, LONGLONG *outTime, DWORD targetUnit, LONG targetBase) = 0;
    // Measures and beats are 1-based.
    virtual HRESULT STDMETHODCALLTYPE ToMeasures(LONGLONG time, DWORD unit, LONG base, LONG *measure, LONG *beat, LONG *tick) = 0;
    virtual HRESULT STDMETHODCALLTYPE FromMeasures(LONG measure, LONG beat, LONG tick, LONGLONG *outTime, DWORD unit, LONG base) = 0;
    // which 2: ticks per quarter note.
    virtual HRESULT STDMETHODCALLTYPE GetValue(DWORD which, LONG *value) = 0;
};
#define MIDI_VALUE_TICKS_PER_QUARTER 2u

struct IMidiPortList : public IUnknown {
    // output 1 / input 0; the array and each name are task memory that the caller frees.
    virtual HRESULT STDMETHODCALLTYPE GetPorts(BOOL output, DWORD *count, MidiPortEntry **ports) = 0;
};

struct IMidiOutput : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Send(const MidiEventRecord *record, DWORD flag) = 0;
};

struct IMidiInputSource : public IUnknown {
    // filter: {count, port ids}, or null for no filter.
    virtual HRESULT STDMETHODCALLTYPE SetFilter(const MidiPortFilter *filter, DWORD reserved) = 0;
    // size: 64, the record's size.
    virtual HRESULT STDMETHODCALLTYPE First(BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Next(BOOL *got, MidiEventRecord *record, BOOL *more, DWORD size) = 0;
};

// Connection-point interfaces the plug-in advises on the host object.
struct IMidiNotifySink : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnNotify(const MidiNotifyRecord *record) = 0;
};

struct IMidiTransportSink : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnTransport(DWORD a, DWORD b) = 0;
};

// ---------------------------------------------------------------------------
// Interfaces the plug-in implements for the host

// The host's view of the plug-in object. The framework's plug-in base continues this
// table with its own operations (same module only).
struct IMidiPlugIn : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Attach(IUnknown *host, IMidiOutput *output, DWORD flags, DWORD reserved, DWORD *capabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE Detach() = 0;
};

struct IMidiInputSink : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnMidiInput(IMidiInputSource *source, const MidiInputInfo *info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD *a, DWORD *b, DWORD *c) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMode(DWORD mode) = 0;
};

struct IPlugInLanguage : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetLanguage(LCID lcid) = 0;
};

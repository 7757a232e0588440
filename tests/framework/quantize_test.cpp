// Grid lengths, one event on the grid, and the selection and whole-track runs with their undo groups.
#include "store_fixture.h"

#include <climits>

using namespace storetest;

namespace {

// Answers only the tick scale, with a word the test sets, or fails.
class ScaleProps final : public IMidiPropertySets {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiPropertySets)) {
            *ppv = static_cast<IMidiPropertySets *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&m_ref); }
    // Deletes itself at zero, so it must be created with new, as SetUp does.
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&m_ref);
        if (!n) delete this;
        return (ULONG)n;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD, DWORD, DWORD, DWORD size, void *out) override {
        // Answers only when both the set and the size match exactly, so a caller that asks with a
        // wrong buffer size falls into the unreadable scale case.
        if (!IsEqualGUID(set, MidiProp_TickScale) || size != MIDIPROP_TICKSCALE_SIZE) return E_NOTIMPL;
        if (FAILED(fail)) return fail;
        // The index is the third word. The first two hold other non-zero values, so code that read
        // the wrong word would get a different scale and fail the length table.
        DWORD words[3] = {0x11, 0x22, index};
        memcpy(out, words, sizeof words);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, DWORD, DWORD, const void *) override { return E_NOTIMPL; }

    // Index 2 is the plain scale, where a quarter on the grid equals the ticks per quarter.
    DWORD index = 2;
    HRESULT fail = S_OK;

private:
    // Starts at 1, the creator's reference, which SetUp hands to the plug-in.
    LONG m_ref = 1;
};

const DWORD kOn = CMidiPlugInBase::QUANTIZE_ENABLED;
const DWORD kStarts = CMidiPlugInBase::QUANTIZE_STARTS;
const DWORD kDurations = CMidiPlugInBase::QUANTIZE_DURATIONS;
const DWORD kTriplet = CMidiPlugInBase::QUANTIZE_TRIPLET;
// Grid values for the low part of the options word, combined with the flags above. At 960 ticks
// per quarter and scale 2 they stand for 960 and 3840 ticks.
const DWORD kQuarter = 2, kWhole = 0;

class QuantizeTest : public StoreFixture {
protected:
    void SetUp() override {
        // Must run first, because the lines below use the plug-in that the base fixture provides.
        StoreFixture::SetUp();
        props = new ScaleProps;
        // Assigned without AddRef, so the plug-in owns the one reference. The props member is just
        // a borrowed pointer and must not be released by the test.
        plugin->m_propertySets = props;   // the plug-in takes the creator's reference
        plugin->m_ticksPerQuarter = 960;
    }

    // One track, one block: notes and a control change off and on the quarter grid, and a
    // tempo event, read back as the rows.
    void BuildSong() {
        t = store->AddTrack(1, -1, L"Keys");
        b = store->AddBlock(t);
        tempo = {0x51, 0x07, 0xA1, 0x20};
        eTempo = store->AddEvent(t, b, Meta(10, tempo));
        eOn = store->AddEvent(t, b, Note(960, 60, 1920));      // on the grid already
        eA = store->AddEvent(t, b, Note(479, 62, 1000));
        // 1500 is off the grid, and this is not a note, so it shows both the kind filter and that
        // a duration step does not apply to it.
        eCC = store->AddEvent(t, b, Ev(MIDI_KIND_CONTROL, 1500, 0, 7, 100));
        eB = store->AddEvent(t, b, Note(1440, 64, 500));
        // The events were added directly to the store, so the plug-in has to build its rows before
        // a track run can find them.
        Rebuild();
        ASSERT_EQ(plugin->GetRowCount(), 5);
        // Drops the traffic of the setup, so that the call counts and undo groups seen later
        // belong to the test itself.
        store->ClearCalls();
        store->ClearUndoLog();
    }

    // Reads from the store, not from the plug-in's rows, so the checks see what was really
    // written.
    MidiEventRecord Stored(DWORD e) {
        MidiEventRecord r;
        EXPECT_TRUE(store->GetEvent(L(t, b, e), &r));
        return r;
    }

    // Queues the events as the editor does for a selection: each read from the host, all fields.
    void Select(std::initializer_list<DWORD> events) {
        for (DWORD e : events) {
            MidiEventLocator l = L(t, b, e);
            MidiEventRecord r;
            ASSERT_EQ(plugin->ReadEvent(&l, &r), S_OK);
            // Queues the record unchanged. A selection run then works from this queue, in the
            // order given, and not from the rows.
            ASSERT_EQ(plugin->QueueModify(&l, &r, MIDI_MASK_ALL), S_OK);
        }
        // Reading the events made host calls of its own; clearing them lets a test check that a
        // run made none.
        store->ClearCalls();
        store->ClearUndoLog();
    }

    // Keeps the order of the operations, so a comparison checks which events were written and in
    // what sequence.
    std::vector<MidiEventLocator> OpLocators(const TestEventStore::UndoGroup &g) {
        std::vector<MidiEventLocator> v;
        for (const auto &op : g.ops) v.push_back(op.locator);
        return v;
    }

    ScaleProps *props = nullptr;
    DWORD t = 0, b = 0, eTempo = 0, eOn = 0, eA = 0, eCC = 0, eB = 0;
    std::vector<BYTE> tempo;
};

// Codes 0 to 10 run from the whole note to the 64th, with a triplet after the quarter, 8th, 16th
// and 32nd. The scale sets the length of the whole note: 16, 8 and 4 times the ticks per quarter
// for indexes 0, 1 and 2, then half of them for 3 and an eighth for 5.
TEST_F(QuantizeTest, GridLengthsFollowTheTicksPerQuarterAndTheTickScale) {
    // Divisions drop the remainder. At 10 ticks per quarter a whole is 40, so a quarter triplet is
    // 40 * 2 / 3 / 4 = 6 and a 64th is 40 / 64 = 0. The row with 0x7FFFFFFF needs 64-bit
    // arithmetic, as 16 times that value does not fit in 32 bits.
    struct Case { LONG tpq; DWORD scale; HRESULT fail; LONGLONG lengths[11]; } cases[] = {
        {960, 2, S_OK, {3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80, 60}},
        {960, 0, S_OK, {15360, 7680, 3840, 2560, 1920, 1280, 960, 640, 480, 320, 240}},
        {960, 1, S_OK, {7680, 3840, 1920, 1280, 960, 640, 480, 320, 240, 160, 120}},
        {960, 3, S_OK, {480, 240, 120, 80, 60, 40, 30, 20, 15, 10, 7}},
        {960, 5, S_OK, {120, 60, 30, 20, 15, 10, 7, 5, 3, 2, 1}},
        {960, 9, S_OK, {960, 480, 240, 160, 120, 80, 60, 40, 30, 20, 15}},          // any other index: one quarter
        {960, 0, E_FAIL, {3840, 1920, 960, 640, 480, 320, 240, 160, 120, 80, 60}},  // unreadable scale: the plain one
        {480, 2, S_OK, {1920, 960, 480, 320, 240, 160, 120, 80, 60, 40, 30}},
        {10, 2, S_OK, {40, 20, 10, 6, 5, 3, 2, 1, 1, 0, 0}},
        {0, 2, S_OK, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-960, 2, S_OK, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x7FFFFFFF, 0, S_OK, {0x7FFFFFFFLL * 16, 0x7FFFFFFFLL * 8, 0x7FFFFFFFLL * 4, 0x7FFFFFFFLL * 32 / 3 / 4,
                               0x7FFFFFFFLL * 2, 0x7FFFFFFFLL * 32 / 3 / 8, 0x7FFFFFFFLL, 0x7FFFFFFFLL * 32 / 3 / 16,
                               0x7FFFFFFFLL / 2, 0x7FFFFFFFLL * 32 / 3 / 32, 0x7FFFFFFFLL / 4}},
    };
    for (const auto &c : cases) {
        // The inputs are changed behind the plug-in's back, without any call to tell it, so the
        // lengths have to be worked out on each call and not cached.
        plugin->m_ticksPerQuarter = c.tpq;
        props->index = c.scale;
        props->fail = c.fail;
        for (int code = 0; code <= 10; ++code)
            EXPECT_EQ(plugin->GetQuantizeLength(code), c.lengths[code]) << c.tpq << " scale " << c.scale << " code " << code;
        // Codes outside 0 to 10 give 0, which QuantizeEvent treats as having no grid.
        EXPECT_EQ(plugin->GetQuantizeLength(11), 0);
        EXPECT_EQ(plugin->GetQuantizeLength(-1), 0);
    }
}

TEST_F(QuantizeTest, OptionsWordNamesAGridCode) {
    // For grid values 2 to 6 the code is twice the value minus 2, and the triplet flag adds 1 for
    // values 2 to 5. So 4 gives 6, and 4 with the flag gives 7. Values 0 and 1 map to themselves,
    // and an unknown value falls back to 0, the whole note.
    struct Case { DWORD options; int code; } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {2 | kTriplet, 3}, {3, 4}, {3 | kTriplet, 5}, {4, 6}, {4 | kTriplet, 7},
        {5, 8}, {5 | kTriplet, 9}, {6, 10},
        {0 | kTriplet, 0}, {1 | kTriplet, 1}, {6 | kTriplet, 10},   // no triplets of these
        {7, 0}, {0xFFFF, 0}, {kOn | kStarts | kDurations | 4, 6},
    };
    for (const auto &c : cases) EXPECT_EQ(CMidiPlugInBase::QuantizeCodeOf(c.options), c.code) << std::hex << c.options;
    EXPECT_EQ(plugin->GetQuantizeOptions(), 0u) << "nothing at construction";
    // The word is kept as given, including bits that have no meaning to the grid; it is only
    // interpreted when used.
    EXPECT_EQ(plugin->SetQuantizeOptions(0x12345678), S_OK);
    EXPECT_EQ(plugin->GetQuantizeOptions(), 0x12345678u);
}

// A start goes to the nearest line, and a tie goes to the later one on both sides of zero: 480
// becomes 960 and -480 becomes 0. A duration becomes a whole number of steps and at least one, so
// 0 turns into 960 and a note never ends up without length.
TEST_F(QuantizeTest, OneEventMovesToTheNearestLineAndDurationsToWholeSteps) {
    // The last whole-note line at or below the maximum is 2047 ticks away. That is more than half
    // of 3840, so the nearest line would be the next one, but it lies beyond the 64-bit range and
    // the lower one is taken. At the minimum, the first quarter line that exists is 128 ticks
    // above it.
    const LONGLONG kMax = LLONG_MAX, kMin = LLONG_MIN;
    // S_OK means that the event qualified, even if its values stay the same; S_FALSE means that it
    // was skipped and left alone. Callers therefore have to compare the record to know if anything
    // moved. The duration case that does not fit has a whole step of 16 * 0x7FFFFFFF, about 34
    // billion, against a 32-bit limit of about 4.3 billion.
    struct Case {
        DWORD options; LONG tpq; DWORD scale; DWORD kind; DWORD mask; LONGLONG time; DWORD length;
        HRESULT hr; LONGLONG newTime; DWORD newLength;
    } cases[] = {
        // quarter grid (960): starts
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 479, 10, S_OK, 0, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 480, 10, S_OK, 960, 10},   // half-way goes up
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 1500, 10, S_OK, 1920, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 1440, 10, S_OK, 1920, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 1439, 10, S_OK, 960, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 1920, 10, S_OK, 1920, 10},  // on the grid: quantized, same
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 0, 10, S_OK, 0, 10},
        // before zero: to the nearest line as well
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, -959, 10, S_OK, -960, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, -481, 10, S_OK, -960, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, -480, 10, S_OK, 0, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, -1, 10, S_OK, 0, 10},
        // at the ends of the time range the line that exists is taken
        {kOn | kStarts | kWhole, 960, 2, MIDI_KIND_NOTE, 0x40, kMax, 10, S_OK, kMax - 2047, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, kMax, 10, S_OK, kMax - 127, 10},
        {kOn | kStarts | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, kMin, 10, S_OK, kMin + 128, 10},
        // other grids and the tick scale
        {kOn | kStarts | 3 | kTriplet, 960, 2, MIDI_KIND_NOTE, 0x40, 170, 10, S_OK, 320, 10},   // 8th triplet 320
        {kOn | kStarts | kQuarter, 960, 3, MIDI_KIND_NOTE, 0x40, 170, 10, S_OK, 120, 10},       // quarter is 120 here
        {kOn | kStarts | kQuarter, 960, 0, MIDI_KIND_NOTE, 0x40, 1500, 10, S_OK, 0, 10},        // quarter is 3840
        {kOn | kStarts | 6, 960, 2, MIDI_KIND_NOTE, 0x40, 91, 10, S_OK, 120, 10},                // 64th 60
        // durations (notes only)
        {kOn | kDurations | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 479, 1000, S_OK, 479, 960},
        {kOn | kDurations | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 479, 500, S_OK, 479, 960},
        {kOn | kDurations | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 479, 0, S_OK, 479, 960},
        {kOn | kDurations | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 479, 1920, S_OK, 479, 1920},
        {kOn | kDurations | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 479, 0xFFFFFFFF, S_OK, 479, 0xFFFFFFFFu - 0xFFFFFFFFu % 960},
        {kOn | kStarts | kDurations | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 1500, 1000, S_OK, 1920, 960},
        {kOn | kStarts | kDurations | kQuarter, 960, 2, MIDI_KIND_CONTROL, 0xFFF, 1500, 5, S_OK, 1920, 5},
        // a whole step that does not fit the 32-bit duration leaves it
        {kOn | kDurations | kWhole, 0x7FFFFFFF, 0, MIDI_KIND_NOTE, 0x40, 0, 100, S_OK, 0, 100},
        // skipped: kind not asked for, not enabled, no grid
        {kOn | kStarts | kDurations | kQuarter, 960, 2, MIDI_KIND_CONTROL, 0x40, 1500, 5, S_FALSE, 1500, 5},
        {kStarts | kDurations | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 1500, 1000, S_FALSE, 1500, 1000},
        {kOn | kStarts | kDurations | kQuarter, 0, 2, MIDI_KIND_NOTE, 0x40, 1500, 1000, S_FALSE, 1500, 1000},
        {kOn | kStarts | kDurations | 6, 10, 2, MIDI_KIND_NOTE, 0x40, 1500, 1000, S_FALSE, 1500, 1000},  // 64th of 0 ticks
        // enabled with neither starts nor durations: quantized, nothing moves
        {kOn | kQuarter, 960, 2, MIDI_KIND_NOTE, 0x40, 1500, 1000, S_OK, 1500, 1000},
    };
    for (const auto &c : cases) {
        plugin->SetQuantizeOptions(c.options);
        plugin->m_ticksPerQuarter = c.tpq;
        props->index = c.scale;
        // The record is changed in place, so each case builds a new one. Channel 3 and data byte
        // 60 are there to show that fields other than time and length stay untouched.
        MidiEventRecord r = Ev(c.kind, c.time, 3, 60, 100, c.length);
        EXPECT_EQ(plugin->QuantizeEvent(&r, c.mask), c.hr) << c.time << " " << std::hex << c.options;
        EXPECT_EQ(r.time, c.newTime) << c.time << " " << std::hex << c.options;
        EXPECT_EQ(r.length, c.newLength) << c.time << " " << std::hex << c.options;
        EXPECT_EQ(r.channel, 3u);
        EXPECT_EQ(r.data[0], 60);
    }
    EXPECT_EQ(plugin->QuantizeEvent(nullptr, 0x40), E_POINTER);
}

// Covers a full run over the rows: events that change are written, the others are passed over, and
// all writes share one undo step. S_FALSE is the normal result of a complete run, so success must
// not be tested by comparing with S_OK.
TEST_F(QuantizeTest, WholeTrackWritesEveryMovedEventInOneGroup) {
    BuildSong();
    plugin->SetQuantizeOptions(kOn | kStarts | kDurations | kQuarter);
    EXPECT_EQ(plugin->QuantizeTrack(0, 0xFFF), S_FALSE) << "the end of the rows";
    auto g = store->Groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].name, L"Quantize MIDI events");
    EXPECT_TRUE(g[0].commit);
    EXPECT_TRUE(g[0].closed);
    EXPECT_EQ(OpTexts(g[0]), (std::vector<std::string>{"Modify 3 0xffff", "Modify 3 0xffff", "Modify 3 0xffff"}));
    // rows in store order: tempo 10, note 479, note 960, note 1440, control 1500
    EXPECT_EQ(OpLocators(g[0]), (std::vector<MidiEventLocator>{L(t, b, eA), L(t, b, eB), L(t, b, eCC)}));
    // 479 is one tick short of half-way, so the note goes back to 0, ahead of the tempo event at
    // 10. Each event is still written exactly once, so the moves do not upset the walk through the
    // rows.
    EXPECT_EQ(Stored(eA).time, 0);
    EXPECT_EQ(Stored(eA).length, 960u);
    EXPECT_EQ(Stored(eA).data[0], 62);
    EXPECT_EQ(Stored(eB).time, 1920);
    EXPECT_EQ(Stored(eB).length, 960u);
    // 1500 is past the half-way point 1440, so it goes up to 1920, like the note that sits on 1440
    // itself.
    EXPECT_EQ(Stored(eCC).time, 1920);
    EXPECT_EQ(Stored(eCC).data[1], 100);
    // Start and duration are already multiples of 960, so no Modify was issued for this note.
    EXPECT_EQ(Stored(eOn).time, 960);
    EXPECT_EQ(Stored(eOn).length, 1920u);
    EXPECT_EQ(Stored(eTempo).time, 10) << "not a short kind";
    // Every group that was opened must be closed again; a leftover level would draw later edits
    // into the same undo step.
    EXPECT_EQ(plugin->m_undoNesting, 0);
}

TEST_F(QuantizeTest, NotesOnlyLeaveTheControlChange) {
    BuildSong();
    plugin->SetQuantizeOptions(kOn | kStarts | kQuarter);
    // The mask filters by kind, and the options decide what changes. The control change is off the
    // grid, but its kind is not in the mask.
    EXPECT_EQ(plugin->QuantizeTrack(0, MIDI_KIND_NOTE), S_FALSE);
    auto g = store->UndoEntries();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(OpLocators(g[0]), (std::vector<MidiEventLocator>{L(t, b, eA), L(t, b, eB)}));
    EXPECT_EQ(Stored(eCC).time, 1500);
    EXPECT_EQ(Stored(eA).length, 1000u) << "durations not asked for";
}

TEST_F(QuantizeTest, SelectionWritesOnlyTheQueuedEventsAndEmptiesTheList) {
    BuildSong();
    // Three reasons meet in one selection: the first note is off the grid, the second is already
    // on it and the control change is not of the kind asked for. Only the first leads to a write.
    Select({eB, eOn, eCC});
    plugin->SetQuantizeOptions(kOn | kStarts | kDurations | kQuarter);
    EXPECT_EQ(plugin->QuantizeSelected(MIDI_KIND_NOTE, FALSE), S_FALSE) << "the end of the list";
    // The whole queue is emptied, including the entries that were skipped, so a second run would
    // find nothing.
    EXPECT_EQ(plugin->GetPendingModifyCount(), 0);
    auto g = store->Groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].name, L"Quantize MIDI events");
    EXPECT_TRUE(g[0].commit);
    EXPECT_EQ(OpTexts(g[0]), (std::vector<std::string>{"Modify 3 0xffff"}));
    EXPECT_EQ(OpLocators(g[0]), (std::vector<MidiEventLocator>{L(t, b, eB)}));
    EXPECT_EQ(Stored(eB).time, 1920);
    EXPECT_EQ(Stored(eB).length, 960u);
    EXPECT_EQ(Stored(eA).time, 479) << "not selected";
    EXPECT_EQ(Stored(eCC).time, 1500) << "not a note";
}

// Each case reaches the end without a change in a different way. The user must not find an undo
// step that does nothing, so no entry may be left for such a run.
TEST_F(QuantizeTest, NothingToDoLeavesNoUndoEntry) {
    BuildSong();
    struct Case { DWORD options; bool selection; DWORD mask; } cases[] = {
        {kStarts | kDurations | kQuarter, false, 0xFFF},       // not enabled
        {kStarts | kDurations | kQuarter, true, 0xFFF},
        {kOn | kStarts | kDurations | kQuarter, false, 0},     // no kind asked for
        {kOn | kStarts | kDurations | kQuarter, true, MIDI_KIND_NOTE},   // the selected note is on the grid
        {kOn | kQuarter, false, 0xFFF},                        // neither starts nor durations
    };
    for (const auto &c : cases) {
        store->ClearUndoLog();
        plugin->SetQuantizeOptions(c.options);
        // Queued anew for every selection case, because the run before has emptied the list.
        if (c.selection) Select({eOn});
        HRESULT hr = c.selection ? plugin->QuantizeSelected(c.mask, FALSE) : plugin->QuantizeTrack(0, c.mask);
        // The same result as a run that wrote events, so the return value cannot tell a caller if
        // something changed.
        EXPECT_EQ(hr, S_FALSE) << std::hex << c.options;
        EXPECT_EQ(store->CallCount(TestEventStore::M_Modify), 0u) << std::hex << c.options;
        EXPECT_TRUE(store->UndoEntries().empty()) << std::hex << c.options;
        EXPECT_EQ(plugin->GetPendingModifyCount(), 0);
    }
    EXPECT_EQ(Stored(eA).time, 479);
    // an empty list asks nothing of the host
    store->ClearCalls();
    // With an empty queue the run ends before it opens an undo group, whether it is asked to write
    // or to discard.
    EXPECT_EQ(plugin->QuantizeSelected(0xFFF, FALSE), S_FALSE);
    EXPECT_EQ(plugin->QuantizeSelected(0xFFF, TRUE), S_FALSE);
    EXPECT_TRUE(store->Calls().empty());
}

TEST_F(QuantizeTest, DiscardEmptiesTheListWithoutWriting) {
    BuildSong();
    // a record with a buffer of its own: the list frees it
    Select({eTempo, eA});
    plugin->SetQuantizeOptions(kOn | kStarts | kQuarter);
    // TRUE discards the queue instead of writing it, and the result is S_OK, unlike the S_FALSE of
    // a run that reaches the end of the list. The grid options are enabled and the note at 479 is
    // off the grid, so the flag alone prevents the write.
    EXPECT_EQ(plugin->QuantizeSelected(MIDI_KINDS_ALL, TRUE), S_OK);
    EXPECT_EQ(plugin->GetPendingModifyCount(), 0);
    EXPECT_TRUE(store->Calls().empty());
    EXPECT_EQ(Stored(eA).time, 479);
}

TEST_F(QuantizeTest, AFailedWriteStopsTheRunAndKeepsWhatWasWritten) {
    BuildSong();
    plugin->SetQuantizeOptions(kOn | kStarts | kDurations | kQuarter);
    // Both kinds of run must handle a failure alike, so the same checks are applied twice. The
    // selection is queued in row order, which makes the second write hit the same event in both
    // rounds.
    for (bool selection : {false, true}) {
        SCOPED_TRACE(selection ? "selection" : "track");
        if (selection) Select({eA, eB, eCC});
        store->ClearUndoLog();
        // The first write, to the note at 479, succeeds. The second, to the note at 1440, fails,
        // and the control change is never reached.
        store->FailCall(TestEventStore::M_Modify, 2, E_FAIL);
        HRESULT hr = selection ? plugin->QuantizeSelected(0xFFF, FALSE) : plugin->QuantizeTrack(0, 0xFFF);
        // Removed before the checks, so that the restoring ModifyEvent at the end of the round is
        // not affected.
        store->ClearFaults();
        EXPECT_EQ(hr, E_FAIL);
        auto g = store->Groups();
        ASSERT_EQ(g.size(), 1u);
        // The group is committed in spite of the error. The first event has changed in the store,
        // and without an undo entry the user could not take that back.
        EXPECT_TRUE(g[0].commit) << "the first write stays undoable";
        EXPECT_TRUE(g[0].closed);
        EXPECT_EQ(OpLocators(g[0]), (std::vector<MidiEventLocator>{L(t, b, eA)}));
        EXPECT_EQ(Stored(eB).time, 1440);
        EXPECT_EQ(Stored(eCC).time, 1500) << "nothing after the failure";
        // A failed run empties the queue too, so the entries not yet written are dropped and a
        // retry needs a new selection.
        EXPECT_EQ(plugin->GetPendingModifyCount(), 0);
        EXPECT_EQ(plugin->m_undoNesting, 0);
        // The plug-in's counter and the store's own depth are checked separately: both must be
        // back at zero after an error.
        EXPECT_EQ(store->Depth(), 0);
        // put the first note back for the second round
        MidiEventRecord back = Note(479, 62, 1000);
        MidiEventLocator la = L(t, b, eA);
        // The second round expects the same first write, so the note must be off the grid again.
        // The undo log is cleared at the start of the round, so this edit does not appear among
        // its groups.
        ASSERT_EQ(plugin->ModifyEvent(&la, &back, MIDI_MASK_ALL), S_OK);
    }
}

TEST_F(QuantizeTest, FailuresToOpenTheGroupOrReadAreReturnedWithTheGroupClosed) {
    BuildSong();
    plugin->SetQuantizeOptions(kOn | kStarts | kQuarter);
    // the group cannot be opened: nothing is written; a selection is emptied all the same
    store->FailCall(TestEventStore::M_Begin, 1, E_ACCESSDENIED);
    EXPECT_EQ(plugin->QuantizeTrack(0, 0xFFF), E_ACCESSDENIED);
    Select({eA});
    store->FailCall(TestEventStore::M_Begin, 1, E_ACCESSDENIED);
    // The error from opening the group is passed on unchanged, and the queue is still emptied, so
    // the caller cannot simply call again with the same selection.
    EXPECT_EQ(plugin->QuantizeSelected(0xFFF, FALSE), E_ACCESSDENIED);
    EXPECT_EQ(plugin->GetPendingModifyCount(), 0);
    EXPECT_EQ(store->CallCount(TestEventStore::M_Modify), 0u);
    // reading the third row fails: the two rows before it were read, one of them moved
    store->ClearUndoLog();
    // The rows are read in store order: tempo at 10, note at 479, note at 960. The third read
    // fails after the note at 479 has been moved to 0, so the run has one write to keep.
    store->FailCall(TestEventStore::M_Read, 3, E_FAIL);
    EXPECT_EQ(plugin->QuantizeTrack(0, 0xFFF), E_FAIL);
    store->ClearFaults();
    auto g = store->Groups();
    ASSERT_EQ(g.size(), 1u);
    // A read error is treated like a write error: what was written stays and can be undone, and
    // the group is closed.
    EXPECT_TRUE(g[0].commit);
    EXPECT_EQ(OpLocators(g[0]), (std::vector<MidiEventLocator>{L(t, b, eA)}));
    EXPECT_EQ(plugin->m_undoNesting, 0);
    EXPECT_EQ(store->Depth(), 0);
}

TEST_F(QuantizeTest, WithoutAStoreNothingIsWrittenAndTheSelectionIsEmptied) {
    BuildSong();
    Select({eA});
    plugin->SetQuantizeOptions(kOn | kStarts | kQuarter);
    // The pointer is put aside without a Release, since the reference still belongs to the
    // plug-in. It is put back below so that the plug-in can release it as usual.
    IMidiEventStore *held = plugin->m_eventStore;
    plugin->m_eventStore = nullptr;
    // A missing store counts as nothing to do, not as an error.
    EXPECT_EQ(plugin->QuantizeTrack(0, 0xFFF), S_FALSE);
    EXPECT_EQ(plugin->QuantizeSelected(0xFFF, FALSE), S_FALSE);
    // The records in the queue belong to the plug-in and need no store to be freed, so the list is
    // emptied here as well.
    EXPECT_EQ(plugin->GetPendingModifyCount(), 0);
    plugin->m_eventStore = held;
    EXPECT_TRUE(store->Calls().empty());
}

}  // namespace

// Event reads, searches, field texts, edits with their undo groups, and the pending lists.
#include "store_fixture.h"
#include "host/transport.h"

#include <algorithm>
#include <thread>

using namespace storetest;

namespace {

// Gives every test the same small song, already turned into rows. The rows are the tempo event
// (0), the note on key 50 (1), the control change (2), and the notes on keys 60 (3) and 70 (4).
// The tests use these bare row numbers, so a change to the song's events or their order changes
// what many tables below expect.
class EventAccessTest : public StoreFixture {
protected:
    // The base SetUp runs first, because the store and the plug-in are used right after it.
    // Rebuild must follow AddSong for the rows to show the song, and the recorded calls are
    // cleared last so that a test starts without those of the setup.
    void SetUp() override {
        StoreFixture::SetUp();
        AddSong();
        Rebuild();
        // Stops here if the rows are not the expected five, since row numbers used later would
        // point at other events.
        ASSERT_EQ(plugin->GetRowCount(), 5);
        store->ClearCalls();
    }

    // One track after a conductor track, one block; notes on keys 50, 60, 70 and a control
    // change and a tempo event.
    void AddSong() {
        // Sets all the ids again on each call, so a test that has emptied the store can call it
        // once more and go on using the same fields.
        conductor = store->AddTrack(0);
        cb = store->AddBlock(conductor);
        // The first byte is the meta type for a tempo, and the other three are the value with the
        // high byte first: 7 * 65536 + 161 * 256 + 32 = 500000. The type byte counts towards the
        // length, which is why the event reads back with length 4.
        tempo = {0x51, 0x07, 0xA1, 0x20};   // 500000 microseconds a quarter
        eTempo = store->AddEvent(conductor, cb, Meta(0, tempo));
        t = store->AddTrack(1, -1, L"Keys");
        b = store->AddBlock(t);
        // The arguments are time, key, length and channel. The notes cover 0 to 480, 480 to 720
        // and 960 to 1440, so 720 to 960 is a gap. They lie on channels 0, 0 and 2 with the
        // control change on channel 1, which lets a channel mask of 0x0002 or 0x0004 pick out one
        // event of this track.
        e50 = store->AddEvent(t, b, Note(0, 50, 480, 0));
        eCC = store->AddEvent(t, b, Ev(MIDI_KIND_CONTROL, 240, 1, 7, 100));
        e60 = store->AddEvent(t, b, Note(480, 60, 240, 0));
        e70 = store->AddEvent(t, b, Note(960, 70, 480, 2));
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no group
    // it hands back an empty one, so the caller's own checks fail instead of indexing an empty
    // vector.
    TestEventStore::UndoGroup OnlyGroup() {
        auto g = store->Groups();
        EXPECT_EQ(g.size(), 1u);
        return g.empty() ? TestEventStore::UndoGroup() : g[0];
    }

    // Ids given out by the store. Unlike row numbers, they go on naming the same event when rows
    // are inserted, deleted or filtered.
    DWORD conductor, cb, t, b, eTempo, e50, eCC, e60, e70;
    std::vector<BYTE> tempo;
};

TEST_F(EventAccessTest, ReadsByRowAndByLocator) {
    MidiEventRecord r;
    ASSERT_EQ(plugin->GetEventAtRow(0, &r), S_OK);
    EXPECT_EQ(r.kind, (DWORD)MIDI_KIND_META);
    EXPECT_EQ(r.length, 4u);
    // A meta event is read with a buffer of its own, which has to be released before the record is
    // reused for the next read.
    MidiEventRecord_Clear(&r);
    ASSERT_EQ(plugin->GetEventAtRow(4, &r), S_OK);
    EXPECT_EQ(r.data[0], 70);
    // Row 5 is one past the last row. A row out of range is answered with S_FALSE, not with an
    // error code, and so is row -1 below.
    EXPECT_EQ(plugin->GetEventAtRow(5, &r), S_FALSE);
    MidiEventLocator l;
    EXPECT_EQ(plugin->GetRowLocator(-1, &l), S_FALSE);
    MidiEventLocator gone = L(t, b, 424242);
    // A marker value that no read would produce, to show that a failed read leaves the caller's
    // record as it was.
    r.kind = 0x1234;
    EXPECT_EQ(plugin->ReadEvent(&gone, &r), TESTSTORE_E_NOTFOUND);
    EXPECT_EQ(r.kind, 0x1234u) << "copied out only on success";
    EXPECT_EQ(store->Depth(), 0);
}

TEST_F(EventAccessTest, NextAndPreviousStayInTheBlockAndFilter) {
    // Bit n of the mask stands for channel n. From e50 with mask 0x0004 the search passes over the
    // control change and e60 and ends at e70. When nothing matches, the locator keeps the event it
    // came with. The tempo event's row comes before e50, but it is in another track, so there is
    // no previous event from e50.
    struct Case { bool next; DWORD from; DWORD kinds; DWORD mask; HRESULT hr; DWORD to; } cases[] = {
        {true, e50, MIDI_KINDS_ALL, 0xFFFF, S_OK, eCC},
        {true, e50, MIDI_KIND_NOTE, 0xFFFF, S_OK, e60},
        {true, e50, MIDI_KIND_NOTE, 0x0004, S_OK, e70},
        {true, e70, MIDI_KINDS_ALL, 0xFFFF, S_FALSE, e70},
        {false, e70, MIDI_KIND_NOTE | MIDI_KIND_CONTROL, 0x0002, S_OK, eCC},
        {false, e50, MIDI_KINDS_ALL, 0xFFFF, S_FALSE, e50},
        {true, 0, MIDI_KINDS_ALL, 0xFFFF, S_FALSE, 0},
    };
    for (const auto &c : cases) {
        MidiEventLocator l = L(t, b, c.from);
        // The locator goes in as the starting point and comes back as the result, so each case
        // needs a fresh one.
        HRESULT hr = c.next ? plugin->GetNextEvent(&l, c.kinds, c.mask) : plugin->GetPreviousEvent(&l, c.kinds, c.mask);
        EXPECT_EQ(hr, c.hr) << c.next << " " << c.from;
        EXPECT_EQ(l.event, c.to) << c.next << " " << c.from;
    }
}

TEST_F(EventAccessTest, FindRowAtTime) {
    // A note is found at any time it sounds, other events at their own time. Flag 1 accepts the
    // next matching event when none is there: 740 lies between 720 and 960, so it gives nothing
    // without the flag and e70 with it. The flag does not help when no event of that kind follows,
    // as with the sysex case.
    struct Case { LONGLONG time; DWORD kinds; DWORD mask; DWORD flags; HRESULT hr; DWORD event; } cases[] = {
        {300, MIDI_KIND_NOTE, 0xFFFF, 0, S_OK, e50},          // inside the first note
        {600, MIDI_KIND_NOTE, 0xFFFF, 0, S_OK, e60},
        {740, MIDI_KIND_NOTE, 0xFFFF, 0, S_FALSE, 0},         // between notes
        {740, MIDI_KIND_NOTE, 0xFFFF, 1, S_OK, e70},          // or the next one
        {300, MIDI_KIND_NOTE, 0x0004, 0, S_FALSE, 0},
        {0, MIDI_KIND_META, 0xFFFF, 0, S_OK, eTempo},         // meta with a full channel mask
        {240, MIDI_KIND_CONTROL, 0x0002, 0, S_OK, eCC},
        {0, MIDI_KIND_SYSEX, 0xFFFF, 1, S_FALSE, 0},
    };
    for (const auto &c : cases) {
        // Starts from a locator that names nothing in the song, so the expected event 0 shows that
        // a search without a result clears it.
        MidiEventLocator l = L(9, 9, 9);
        EXPECT_EQ(plugin->FindRowAtTime(&l, c.time, c.kinds, c.mask, c.flags), c.hr) << c.time << " " << c.kinds;
        EXPECT_EQ(l.event, c.event) << c.time << " " << c.kinds;
    }
    // The plug-in remembers the time and row of its last successful search. Time 600 lies in e60,
    // which is row 3.
    MidiEventLocator l;
    plugin->FindRowAtTime(&l, 600, MIDI_KIND_NOTE, 0xFFFF, 0);
    EXPECT_EQ(plugin->m_lastFindTime, 600);
    EXPECT_EQ(plugin->m_lastFindRow, 3);
    // kinds that are not shown are not looked for
    plugin->SetShownKinds(MIDI_KIND_NOTE);
    // Flag 1 would accept a later event too, so S_FALSE here means that the hidden kind was not
    // searched for at all.
    EXPECT_EQ(plugin->FindRowAtTime(&l, 0, MIDI_KIND_META, 0xFFFF, 1), S_FALSE);
}

// Inside an undo group whose notifications the host sends at its end, a note made longer is found
// where a scan of every row finds it, whether the plug-in or the host changed it.
TEST_F(EventAccessTest, FindRowAtTimeFindsNotesLengthenedInsideAnOpenUndoGroup) {
    // With this mode the plug-in hears of a change only when the group closes, so between the edit
    // and EndUndoGroup what it remembers about the notes is out of date.
    store->SetNotifyMode(TestEventStore::NotifyAtEnd);
    store->SetNotifyHandler([this](const MidiNotifyRecord &r) { plugin->Notify(&r, FALSE); });
    // The edit goes once through the plug-in and once straight to the store. The plug-in could
    // take note of its own edit, but it has no word of the host's until the notification.
    for (bool byPlugIn : {true, false}) {
        MidiEventLocator l;
        ASSERT_EQ(plugin->FindRowAtTime(&l, 300, MIDI_KIND_NOTE, 0xFFFF, 0), S_OK);
        ASSERT_GE(plugin->m_rowLongestNote, 0) << "the search has a bound to go stale";
        // The last note ends at 1440, so nothing sounds at 1500 until e50 is made longer.
        EXPECT_EQ(plugin->FindRowAtTime(&l, 1500, MIDI_KIND_NOTE, 0xFFFF, 0), S_FALSE);

        ASSERT_EQ(plugin->BeginUndoGroup(TRUE, L"Lengthen"), S_OK);
        MidiEventLocator note = L(t, b, e50);
        MidiEventRecord r;
        ASSERT_EQ(plugin->ReadEvent(&note, &r), S_OK);
        // Both lengths carry e50 from 0 past 1500. They differ so that each round writes a value
        // of its own.
        r.length = byPlugIn ? 2000 : 2100;
        if (byPlugIn)
            EXPECT_EQ(plugin->ModifyEvent(&note, &r, 0xFFFF), S_OK);
        else
            EXPECT_EQ(store->Modify(&note, MIDI_LEVEL_EVENT, &r, 0xFFFF), S_OK);
        MidiEventRecord_Clear(&r);
        // The bound still has its old value, so the search that follows cannot owe its answer to
        // an updated one. Looking back only 480 from 1500 would never reach e50 at 0.
        EXPECT_EQ(plugin->m_rowLongestNote, 480) << "no notification has come yet " << byPlugIn;
        EXPECT_EQ(plugin->FindRowAtTime(&l, 1500, MIDI_KIND_NOTE, 0xFFFF, 0), S_OK) << byPlugIn;
        EXPECT_EQ(l.event, e50) << byPlugIn;
        // Closing the group sends the notifications. The same search is repeated after this,
        // because the answer must not change once the plug-in has caught up.
        EXPECT_EQ(plugin->EndUndoGroup(TRUE), S_OK);

        EXPECT_EQ(plugin->FindRowAtTime(&l, 1500, MIDI_KIND_NOTE, 0xFFFF, 0), S_OK) << byPlugIn;
        EXPECT_EQ(l.event, e50) << byPlugIn;
        // Back to the first length for the next round.
        ASSERT_EQ(plugin->ReadEvent(&note, &r), S_OK);
        // Without this the second round would fail its check that nothing sounds at 1500.
        r.length = 480;
        EXPECT_EQ(plugin->ModifyEvent(&note, &r, 0xFFFF), S_OK);
        MidiEventRecord_Clear(&r);
    }
    // The handler captures the test object, so it is taken out before the test ends.
    store->SetNotifyHandler(nullptr);
}

// A host that holds its notifications back: a note the search reads that is longer than its
// bound shows the bound is stale, and the answer is the scan of every row's.
TEST_F(EventAccessTest, FindRowAtTimeRescansOnReadingANoteLongerThanItsBound) {
    // Held notifications do not come even when the group closes, so the plug-in has to notice the
    // change from what it reads.
    store->SetNotifyMode(TestEventStore::NotifyHeld);
    MidiEventLocator l;
    ASSERT_EQ(plugin->FindRowAtTime(&l, 300, MIDI_KIND_NOTE, 0xFFFF, 0), S_OK);
    ASSERT_EQ(plugin->m_rowLongestNote, 480);
    ASSERT_EQ(store->Begin(TRUE, L"Lengthen"), S_OK);
    // Two notes are changed so that the stale bound would lead to a wrong answer and not just to
    // none. Looking back 480 from 1400 reaches e70 at 960 but not e50 at 0, and e70 now sounds at
    // 1400 too. Reading its length of 1000, more than 480, is the sign that the bound cannot be
    // relied on.
    for (auto change : {std::make_pair(e50, 2000u), std::make_pair(e70, 1000u)}) {
        MidiEventLocator note = L(t, b, change.first);
        MidiEventRecord r;
        ASSERT_EQ(plugin->ReadEvent(&note, &r), S_OK);
        r.length = change.second;
        // Written straight to the store, so the plug-in has no part in the change.
        EXPECT_EQ(store->Modify(&note, MIDI_LEVEL_EVENT, &r, 0xFFFF), S_OK);
        MidiEventRecord_Clear(&r);
    }
    EXPECT_EQ(store->End(TRUE), S_OK);
    // 0..2000 and 960..1960 both hold 1400: the first row's note is the answer.
    EXPECT_EQ(plugin->FindRowAtTime(&l, 1400, MIDI_KIND_NOTE, 0xFFFF, 0), S_OK);
    EXPECT_EQ(l.event, e50);
    // The full scan also renews the bound, from 480 to the longest note's 2000, so the next search
    // can use it.
    EXPECT_EQ(plugin->m_rowLongestNote, 2000);
    EXPECT_EQ(plugin->FindRowAtTime(&l, 1900, MIDI_KIND_NOTE, 0xFFFF, 0), S_OK);
    EXPECT_EQ(l.event, e50);
}

TEST_F(EventAccessTest, FindRowAtTimeConvertsAbsoluteTimes) {
    // The length of 10 puts the note at ticks 1440 to 1450. The note on key 70 ends at 1440, so at
    // 1445 only the new note can be the answer.
    MidiEventRecord n = Note(0, 80, 10, 0);
    n.unit = MIDI_UNIT_TIME;
    // Three quarters at 480 ticks each. The search gets ticks while the event holds a time in
    // another unit, so it must convert before it compares.
    n.time = 3LL * FixedTimeConverter::kUnitsPerQuarter;   // tick 1440
    DWORD e = store->AddEvent(t, b, n);
    plugin->SetShownKinds(MIDI_KIND_NOTE);
    MidiEventLocator l;
    EXPECT_EQ(plugin->FindRowAtTime(&l, 1445, MIDI_KIND_NOTE, 0xFFFF, 0), S_OK);
    EXPECT_EQ(l.event, e);
}

TEST_F(EventAccessTest, FindNextEventInRange) {
    // The search begins at the given row itself, and the row comes back as the one after the event
    // found: e60 is row 3, so the next call would start at 4. An event counts if it overlaps the
    // range, or, with startOnly, if its start lies within it. For 100 to 110 the note on key 50 is
    // found only in the first way. The last column has no meaning for cases without a result.
    struct Case { int from; LONGLONG start, length; DWORD kinds; BOOL startOnly; HRESULT hr; DWORD event; int after; } cases[] = {
        {0, 500, 10, MIDI_KIND_NOTE, FALSE, S_OK, e60, 4},
        {0, 100, 10, MIDI_KIND_NOTE, FALSE, S_OK, e50, 2},     // inside a note
        {0, 100, 10, MIDI_KIND_NOTE, TRUE, S_FALSE, 0, 0},     // start only
        {0, 480, 0, MIDI_KIND_NOTE, TRUE, S_OK, e60, 4},       // both ends included
        {3, 0, 2000, MIDI_KIND_NOTE, FALSE, S_OK, e60, 4},
        {0, -1, 0, MIDI_KIND_CONTROL, FALSE, S_OK, eCC, 3},    // -1: any time
        {0, 0, 5000, MIDI_KIND_SYSEX, FALSE, S_FALSE, 0, 0},
    };
    for (const auto &c : cases) {
        int row = c.from;
        MidiEventLocator l = L(0);
        MidiEventRecord r;
        // The record is cleared at the end of each round even when nothing was found and written
        // to it, so it has to be initialized first.
        MidiEventRecord_Init(&r);
        EXPECT_EQ(plugin->FindNextEventInRange(&row, &l, &r, c.start, c.length, c.kinds, c.startOnly), c.hr)
            << c.from << " " << c.start;
        EXPECT_EQ(l.event, c.event) << c.from << " " << c.start;
        if (c.hr == S_OK) {
            EXPECT_EQ(row, c.after);
        }
        MidiEventRecord_Clear(&r);
    }
}

TEST_F(EventAccessTest, IsEventSelectedAt) {
    MidiEventRecord r;
    MidiEventLocator l60 = L(t, b, e60);
    ASSERT_EQ(plugin->ReadEvent(&l60, &r), S_OK);
    // Reads the record first and adds one flag to it, so the other flags are written back
    // unchanged. The mask limits the write to the flags.
    r.flags |= MIDI_EVENT_SELECTED;
    ASSERT_EQ(plugin->ModifyEvent(&l60, &r, MIDI_MASK_FLAGS), S_OK);
    EXPECT_TRUE(plugin->IsEventSelectedAt(480, MIDI_KIND_NOTE, 0xFFFF));
    EXPECT_FALSE(plugin->IsEventSelectedAt(0, MIDI_KIND_NOTE, 0xFFFF));
    // 481 lies inside the selected note, which covers 480 to 720, but only an event that starts at
    // the given time counts.
    EXPECT_FALSE(plugin->IsEventSelectedAt(481, MIDI_KIND_NOTE, 0xFFFF)) << "exactly at the time";
    EXPECT_FALSE(plugin->IsEventSelectedAt(480, MIDI_KIND_NOTE, 0x0004));
}

TEST_F(EventAccessTest, FieldEditTexts) {
    MidiEventLocator cc = L(t, b, eCC), tm = L(conductor, cb, eTempo), note = L(t, b, e50);
    // Fields are numbered for each kind of event, so the same number can have a text for one and
    // none for another: field 2 is S_OK for the control change and S_FALSE for the tempo event.
    // Field 4 of the control change gets a code of its own, KW_S_NOFIELD, which a caller can tell
    // from S_FALSE.
    struct Case { MidiEventLocator *loc; DWORD field; HRESULT hr; } cases[] = {
        {&cc, 0, S_FALSE}, {&cc, 2, S_OK}, {&cc, 4, KW_S_NOFIELD},
        {&tm, 1, S_OK},    {&tm, 2, S_FALSE},
        {&note, 0, S_FALSE}, {&note, 8, S_OK},
    };
    for (const auto &c : cases) {
        WCHAR text[64];
        EXPECT_EQ(plugin->GetFieldEditText(c.loc, c.field, text, 64), c.hr) << c.loc->event << " " << c.field;
        if (c.hr == S_OK) {
            MidiEventRecord r;
            ASSERT_EQ(plugin->ReadEvent(c.loc, &r), S_OK);
            WCHAR want[64];
            // The wanted text comes from the plug-in's own formatter in its edit form. The test
            // thus holds the two functions to the same text without fixing its wording.
            plugin->FormatEventData(&r, want, 64, c.field | MIDITEXT_EDIT);
            MidiEventRecord_Clear(&r);
            EXPECT_STREQ(text, want);
            // Two empty strings would also compare equal, so the text must have at least one
            // character.
            EXPECT_NE(text[0], 0);
        }
    }
}

TEST_F(EventAccessTest, ParseEventFieldPositionAndDuration) {
    MidiEventRecord r = Note(480, 60, 240);
    // S_FALSE tells the caller that the record was not changed and needs no write. Positions count
    // measures and beats from 1: 1.2.0 is one beat of 480 ticks after the start, where the note
    // already is.
    EXPECT_EQ(plugin->ParseEventField(&r, 0x100, L"1.2.0"), S_FALSE) << "the present position";
    EXPECT_EQ(r.time, 480);
    // One whole measure of four beats is 1920 ticks, and 10 more make 1930.
    EXPECT_EQ(plugin->ParseEventField(&r, 0x100, L"2.1.10"), S_OK);
    EXPECT_EQ(r.time, 1930);
    // Durations count from 0, unlike positions, so 0.1.0 is one beat, or 480 ticks. The note had
    // 240, so the first call changes it and the same text again gives S_FALSE.
    EXPECT_EQ(plugin->ParseEventField(&r, 8, L"0.1.0"), S_OK);
    EXPECT_EQ(r.length, 480u);
    EXPECT_EQ(plugin->ParseEventField(&r, 8, L"0.1.0"), S_FALSE);
    EXPECT_EQ(plugin->ParseEventField(&r, 0x200, L"5"), S_FALSE);
    MidiEventRecord cc = Ev(MIDI_KIND_CONTROL, 0, 0, 7, 100);
    EXPECT_EQ(plugin->ParseEventField(&cc, 2, L"64"), S_OK);
    // Field 2 of a control change is its value, the second data byte. The controller number in
    // data[0] is another field.
    EXPECT_EQ(cc.data[1], 64);
}

// Each single edit: its result, and the one undo group it leaves with its name, commit and
// operations.
TEST_F(EventAccessTest, SingleEditsAndTheirUndoGroups) {
    MidiEventRecord moved = Note(720, 60, 240);
    MidiTrackRecord solo;
    MidiTrackRecord_Init(&solo);
    solo.flags = MIDI_TRACK_SOLO;
    MidiBlockRecord block;
    MidiBlockRecord_Init(&block);
    block.kind = 2;
    block.unit = 2;
    // Declared outside the table because the cases capture it by reference and it is checked after
    // the loop.
    MidiEventLocator insertAt;
    // An operation reads as verb, level and mask, with level 1 for a track, 2 for a block and 3
    // for an event. M_Count as the fault means that no call is made to fail. A failed edit still
    // leaves its group, uncommitted and empty, while a row out of range or a Begin that fails
    // leaves none.
    struct Case {
        const char *what;
        std::function<HRESULT()> run;
        HRESULT hr;
        const wchar_t *name;   // null: no group at all
        bool commit;
        std::vector<std::string> ops;
        TestEventStore::Method fault;
    } cases[] = {
        {"modify at row", [&] { return plugin->ModifyEventAtRow(3, &moved, MIDI_MASK_TIME); }, S_OK,
         L"Edit MIDI Event", true, {"Modify 3 0x10"}, TestEventStore::M_Count},
        {"modify fails", [&] { return plugin->ModifyEventAtRow(3, &moved, MIDI_MASK_ALL); }, E_FAIL,
         L"Edit MIDI Event", false, {}, TestEventStore::M_Modify},
        {"row out of range", [&] { return plugin->ModifyEventAtRow(5, &moved, MIDI_MASK_ALL); }, S_FALSE, nullptr,
         false, {}, TestEventStore::M_Count},
        {"delete at row", [&] { return plugin->DeleteEventAtRow(1); }, S_OK, L"Delete MIDI Event", true,
         {"Delete 3 0x0"}, TestEventStore::M_Count},
        {"insert", [&] { insertAt = L(t, b); return plugin->InsertEvent(&insertAt, &moved); }, S_OK,
         L"Insert MIDI Event", true, {"Insert 3 0x0"}, TestEventStore::M_Count},
        {"solo track", [&] { return plugin->ModifyTrack(1, &solo, MIDI_MASK_TRACKFLAGS, L"Solo MIDI sub track"); },
         S_OK, L"Solo MIDI sub track", true, {"Modify 1 0x1000"}, TestEventStore::M_Count},
        {"edit track", [&] { return plugin->ModifyTrack(1, &solo, MIDI_MASK_TRACKFLAGS, nullptr); }, S_OK,
         L"Edit Track", true, {"Modify 1 0x1000"}, TestEventStore::M_Count},
        {"track out of range", [&] { return plugin->ModifyTrack(2, &solo, MIDI_MASK_ALL, nullptr); }, S_FALSE,
         nullptr, false, {}, TestEventStore::M_Count},
        {"insert block", [&] { insertAt = L(t); return plugin->InsertBlock(&insertAt, &block); }, S_OK,
         L"Insert Block", true, {"Insert 2 0x0"}, TestEventStore::M_Count},
        {"begin fails", [&] { return plugin->DeleteEventAtRow(1); }, E_ACCESSDENIED, nullptr, false, {},
         TestEventStore::M_Begin},
    };
    // The cases run on one song and each sees the edits before it, so their order matters.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->ClearUndoLog();
        if (c.fault != TestEventStore::M_Count)
            store->FailCall(c.fault, 1, c.fault == TestEventStore::M_Begin ? E_ACCESSDENIED : E_FAIL);
        EXPECT_EQ(c.run(), c.hr);
        // Takes away a fault that was not used up, so that it cannot hit a later case.
        store->ClearFaults();
        auto groups = store->Groups();
        if (!c.name) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].name, c.name);
        EXPECT_EQ(groups[0].commit, c.commit);
        EXPECT_EQ(OpTexts(groups[0]), c.ops);
    }
    // The block case was the last to set this locator and began with block 0, so a nonzero id can
    // only come from InsertBlock.
    EXPECT_NE(insertAt.block, 0u) << "the new block id lands in the locator";
    MidiTrackRecord now;
    store->GetTrack(t, &now);
    EXPECT_EQ(now.flags, MIDI_TRACK_SOLO);
}

// One call writes three levels, each needing the id of the one before: the track, a block in it,
// and a meta event with the track's name in that block. All three share one undo group, so a
// single undo takes the whole track away.
TEST_F(EventAccessTest, InsertTrackMakesTrackBlockAndNameEvent) {
    MidiTrackRecord tr;
    MidiTrackRecord_Init(&tr);
    tr.order = 9;
    tr.port = 3;
    tr.fixedChannel = 5;
    WCHAR name[] = L"Strings";
    tr.name = name;
    MidiEventLocator l;
    ASSERT_EQ(plugin->InsertTrack(&l, &tr), S_OK);
    auto g = OnlyGroup();
    EXPECT_EQ(g.name, L"Insert Track");
    EXPECT_TRUE(g.commit);
    EXPECT_EQ(OpTexts(g), (std::vector<std::string>{"Insert 1 0x0", "Insert 2 0x0", "Insert 3 0x0"}));
    std::wstring trackName, blockName;
    ASSERT_TRUE(store->GetTrack(l.track, nullptr, &trackName));
    EXPECT_EQ(trackName, L"Strings");
    auto blocks = store->BlockIds(l.track);
    // Stops here if the block is not there, since blocks[0] is read next.
    ASSERT_EQ(blocks.size(), 1u);
    MidiBlockRecord br;
    store->GetBlock(l.track, blocks[0], &br, &blockName);
    EXPECT_EQ(blockName, L"Block 1");
    EXPECT_EQ(br.kind, 2u);
    EXPECT_EQ(br.unit, 2u);
    auto events = store->EventLocators(l.track, blocks[0]);
    ASSERT_EQ(events.size(), 1u);
    MidiEventRecord ev;
    std::vector<BYTE> data;
    store->GetEvent(events[0], &ev, &data);
    EXPECT_EQ(ev.kind, (DWORD)MIDI_KIND_META);
    // The name event takes its port and channel from the track record that was passed in.
    EXPECT_EQ(ev.port, 3u);
    EXPECT_EQ(ev.channel, 5u);
    EXPECT_EQ(ev.unit, 2u);
    // The first byte, 3, is the meta type for a track name. The text follows with one byte a
    // character and no terminating zero.
    EXPECT_EQ(data, (std::vector<BYTE>{3, 'S', 't', 'r', 'i', 'n', 'g', 's'}));
}

// A track that cannot be made whole leaves nothing behind.
TEST_F(EventAccessTest, InsertTrackFailuresRemoveWhatWasInserted) {
    // The number says which of the three inserts fails: track, block or name event. Failed calls
    // do not show in the log. When the third fails, one deletion of the track is enough, because
    // the block goes with it.
    struct Case { int failingInsert; std::vector<std::string> ops; } cases[] = {
        {1, {}},
        {2, {"Insert 1 0x0", "Delete 1 0x0"}},
        {3, {"Insert 1 0x0", "Insert 2 0x0", "Delete 1 0x0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failingInsert);
        store->ClearUndoLog();
        size_t tracks = store->TrackIds().size();
        // The count starts at this call, not at the start of the test, so inserts of earlier
        // rounds do not matter.
        store->FailCall(TestEventStore::M_Insert, c.failingInsert, E_OUTOFMEMORY);
        MidiTrackRecord tr;
        MidiTrackRecord_Init(&tr);
        // Filled with other values first, to show that a failure resets the locator and leaves no
        // id of a track that has been deleted again.
        MidiEventLocator l = L(1, 2, 3);
        EXPECT_EQ(plugin->InsertTrack(&l, &tr), E_OUTOFMEMORY);
        EXPECT_EQ(l, L(0));
        auto g = OnlyGroup();
        EXPECT_FALSE(g.commit);
        EXPECT_EQ(OpTexts(g), c.ops);
        EXPECT_EQ(store->TrackIds().size(), tracks);
    }
}

TEST_F(EventAccessTest, InsertEventsCommitsWhenAnyInsertSucceeded) {
    tKWLIST *list = nullptr;
    ASSERT_EQ(KwList_CreateExZ(&list, sizeof(MidiEventRecord), 8, 8, KWLIST_INPLACE, nullptr, nullptr, nullptr), S_OK);
    MidiEventLocator l = L(t, b);
    // An empty list is nothing to do: S_FALSE, and no undo group is opened.
    EXPECT_EQ(plugin->InsertEvents(&l, list, L"Step Record"), S_FALSE);
    EXPECT_TRUE(store->Groups().empty());
    for (int i = 0; i < 3; ++i) {
        MidiEventRecord n = Note(2000 + i * 10, 40 + i, 10);
        KwList_InsertList(list, -1, &n, 1);
    }
    // The insertion stops at the first failure, unlike the commits of the pending lists further
    // down. With the second insert failing, one event is in and the third is not tried. The group
    // is committed all the same, since that one event must be undoable. With the first failing
    // there is nothing to commit.
    struct Case { int failAt; HRESULT hr; bool commit; size_t inserted; } cases[] = {
        {0, S_OK, true, 3}, {2, E_FAIL, true, 1}, {1, E_FAIL, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failAt);
        store->ClearUndoLog();
        size_t before = store->EventCount();
        if (c.failAt) store->FailCall(TestEventStore::M_Insert, c.failAt, E_FAIL);
        l = L(t, b);
        EXPECT_EQ(plugin->InsertEvents(&l, list, L"Step Record"), c.hr);
        // The locator stays a place to insert at and does not take the id of an inserted event.
        EXPECT_EQ(l.event, 0u);
        auto g = OnlyGroup();
        EXPECT_EQ(g.name, L"Step Record");
        EXPECT_EQ(g.commit, c.commit);
        EXPECT_EQ(store->EventCount() - before, c.inserted);
        store->ClearFaults();
    }
    KwList_Destroy(list);
}

// Queued records are handed over with their buffers: replacing, deleting and destroying the
// lists frees them (the fixture's spy sees any left over).
TEST_F(EventAccessTest, PendingListsOwnTheBuffersHandedToThem) {
    // The tempo event is used because it is read with a buffer, so a buffer freed twice or not at
    // all would matter here.
    MidiEventLocator lt = L(conductor, cb, eTempo);
    for (int i = 0; i < 2; ++i) {
        MidiEventRecord r;
        ASSERT_EQ(plugin->ReadEvent(&lt, &r), S_OK);
        ASSERT_NE(r.buffer, nullptr);
        // From here on the list owns the buffer, so the record must not be cleared in this test.
        plugin->QueueModify(&lt, &r, MIDI_MASK_ALL);   // the second replaces the first
        int index = -1;
        MidiEventRecord ins;
        ASSERT_EQ(plugin->ReadEvent(&lt, &ins), S_OK);
        plugin->QueueInsert(&ins, &index);
    }
    EXPECT_EQ(plugin->GetPendingModifyCount(), 1);
    EXPECT_EQ(plugin->GetPendingInsertCount(), 2);
    // Frees the buffer of one queued insert. The other one and the modification are still queued,
    // to cover the release when the lists are destroyed.
    EXPECT_EQ(plugin->DeletePendingInsert(0), S_OK);
    // the rest goes with the lists
}

TEST_F(EventAccessTest, InsertEventsTakesOwnerListsToo) {
    tKWLIST *list = nullptr;
    // Each slot of 4 bytes holds one pointer, the size of a pointer in a 32-bit build. The records
    // themselves are separate blocks that belong to the list.
    ASSERT_EQ(KwList_CreateExZ(&list, 4, 8, 8, KWLIST_OWNER, nullptr, nullptr, nullptr), S_OK);
    for (int i = 0; i < 2; ++i) {
        MidiEventRecord n = Note(3000 + i, 30 + i, 10);
        // The list makes its own copy of the record, which it needs because n is gone at the end
        // of the round.
        ASSERT_EQ(KwList_AllocAndInsertItem(list, &n, sizeof n, -1, nullptr), S_OK);
    }
    MidiEventLocator l = L(t, b);
    size_t before = store->EventCount();
    EXPECT_EQ(plugin->InsertEvents(&l, list, L"Step Record"), S_OK);
    EXPECT_EQ(store->EventCount(), before + 2);
    MidiEventRecord last;
    store->GetEvent(store->EventLocators(t, b).back(), &last);
    // Both notes lie after the rest of the block, so the last event must be the second one, with
    // key 31. That shows that the second pointer was followed too.
    EXPECT_EQ(last.data[0], 31);
    KwList_Destroy(list);
}

// A list of pointers that does not own them is read through its pointers, and an in-place
// list whose slots cannot hold a record is refused: neither is read past its slots.
TEST_F(EventAccessTest, InsertEventsReadsNoSlotAsMoreThanItHolds) {
    // The list holds only the addresses of these records, so the array has to outlive it.
    MidiEventRecord notes[2] = {Note(3100, 20, 10), Note(3110, 21, 10)};
    tKWLIST *pointers = nullptr;
    ASSERT_EQ(KwList_CreateExZ(&pointers, 4, 8, 8, 0, nullptr, nullptr, nullptr), S_OK);
    for (auto &n : notes) {
        MidiEventRecord *p = &n;
        ASSERT_EQ(KwList_InsertList(pointers, -1, &p, 1), S_OK);
    }
    MidiEventLocator l = L(t, b);
    size_t before = store->EventCount();
    EXPECT_EQ(plugin->InsertEvents(&l, pointers, L"Step Record"), S_OK);
    EXPECT_EQ(store->EventCount(), before + 2);
    MidiEventRecord last;
    store->GetEvent(store->EventLocators(t, b).back(), &last);
    EXPECT_EQ(last.time, 3110);
    EXPECT_EQ(last.data[0], 21);
    KwList_Destroy(pointers);

    tKWLIST *small = nullptr;
    // A slot of 12 bytes has room for a locator but not for an event record. Read as a record, it
    // would run past the end of the slot.
    ASSERT_EQ(KwList_CreateExZ(&small, 12, 8, 8, KWLIST_INPLACE, nullptr, nullptr, nullptr), S_OK);
    MidiEventLocator junk = L(t, b, 1);
    ASSERT_EQ(KwList_InsertList(small, -1, &junk, 1), S_OK);
    store->ClearUndoLog();
    EXPECT_EQ(plugin->InsertEvents(&l, small, L"Step Record"), E_INVALIDARG);
    // The list is refused before a group is opened, so neither the undo log nor the song changes.
    EXPECT_TRUE(store->Groups().empty());
    EXPECT_EQ(store->EventCount(), before + 2);
    KwList_Destroy(small);
}

TEST_F(EventAccessTest, PendingModificationsOnePerLocatorAndDroppedByDeletion) {
    MidiEventLocator l60 = L(t, b, e60), l70 = L(t, b, e70);
    MidiEventRecord a = Note(1, 60, 1), c = Note(2, 60, 2);
    EXPECT_EQ(plugin->QueueModify(&l60, &a, MIDI_MASK_ALL), S_OK);
    // A second modification of the same event takes the place of the first, record and mask
    // together. It keeps its position, so e60 stays at index 0 and e70 gets index 1.
    EXPECT_EQ(plugin->QueueModify(&l60, &c, MIDI_MASK_TIME), S_OK);
    EXPECT_EQ(plugin->QueueModify(&l70, &a, MIDI_MASK_ALL), S_OK);
    EXPECT_EQ(plugin->GetPendingModifyCount(), 2);
    MidiEventRecord got;
    ASSERT_EQ(plugin->GetPendingModify(&l60, &got), S_OK);
    EXPECT_EQ(got.time, 2);
    EXPECT_EQ(plugin->m_pendingModifies->count, 2);
    // Looks straight into the list's storage to check the mask of the entry that was replaced.
    EXPECT_EQ(reinterpret_cast<MidiPendingEdit *>(plugin->m_pendingModifies->storage)[0].mask, MIDI_MASK_TIME);
    MidiEventLocator none = L(t, b, 1);
    EXPECT_EQ(plugin->GetPendingModify(&none, &got), KW_E_NOTFOUND);
    EXPECT_EQ(plugin->FindPendingModify(&l70), 1);
    // Index 2 is one past the last of two entries. The locator may be null when the caller wants
    // only the record.
    EXPECT_EQ(plugin->GetPendingModifyAt(2, nullptr, &got), S_FALSE);
    // the row of e60 is row 3
    EXPECT_EQ(plugin->QueueDeleteRow(3), S_OK);
    // Queuing the deletion of an event drops its pending modification, which would otherwise be
    // written to an event about to go.
    EXPECT_EQ(plugin->FindPendingModify(&l60), -1);
    EXPECT_EQ(plugin->QueueDeleteRow(3), S_FALSE) << "no duplicates";
    EXPECT_EQ(plugin->QueueDeleteRow(99), S_FALSE);
    EXPECT_EQ(plugin->m_pendingDeletes->count, 1);
    // TRUE throws the queued deletions away without carrying them out, so no undo group appears at
    // the end of the test.
    EXPECT_EQ(plugin->CommitDeletes(TRUE), S_OK);
    EXPECT_EQ(plugin->CommitDeletes(FALSE), S_FALSE) << "nothing left";
    EXPECT_EQ(plugin->ClearPendingModifies(), S_OK);
    EXPECT_TRUE(store->Groups().empty());
}

// The deletions go on past a failure, report it, and commit what was deleted.
TEST_F(EventAccessTest, CommitDeletesTriesEveryEventAndReportsTheFailure) {
    // The deletions that are made to fail. Each entry is counted after the one before it, so {1,
    // 1, 1} stands for three failures in a row.
    struct Case { std::vector<int> failing; HRESULT hr; bool commit; size_t deleted; } cases[] = {
        {{}, S_OK, true, 3},
        {{2}, E_FAIL, true, 2},
        {{1, 1, 1}, E_FAIL, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deleted);
        // three fresh events each round
        std::vector<MidiEventLocator> locs;
        for (int i = 0; i < 3; ++i) locs.push_back(L(t, b, store->AddEvent(t, b, Note(5000 + i, 30, 1))));
        for (auto &l : locs) ASSERT_EQ(plugin->QueueDelete(&l), S_OK);
        // Adding i turns the entries into call numbers counted from here: {1, 1, 1} becomes calls
        // 1, 2 and 3, and {2} stays call 2.
        for (size_t i = 0; i < c.failing.size(); ++i) store->FailCall(TestEventStore::M_Delete, c.failing[i] + (int)i, E_FAIL);
        store->ClearUndoLog();
        size_t before = store->EventCount();
        EXPECT_EQ(plugin->CommitDeletes(FALSE), c.hr);
        EXPECT_EQ(before - store->EventCount(), c.deleted);
        // The list is emptied even when deletions failed, so a later commit does not try them
        // again.
        EXPECT_EQ(plugin->m_pendingDeletes->count, 0);
        auto g = OnlyGroup();
        EXPECT_EQ(g.name, L"Delete MIDI Event");
        EXPECT_EQ(g.commit, c.commit);
        EXPECT_EQ(g.ops.size(), c.deleted);
        store->ClearFaults();
        // Removes the events whose deletion was made to fail, so that each round starts from the
        // same song.
        for (auto &l : locs) {
            MidiEventLocator copy = l;
            if (store->HasEvent(copy)) {
                store->Begin(TRUE, L"tidy");
                store->Delete(3, &copy);
                store->End(TRUE);
            }
        }
    }
}

// Deleting spans of rows is one commit: what was queued first, then each row once in the order
// of the spans, past a failure; the rows follow the host's notifications whenever they come.
TEST_F(EventAccessTest, DeleteRowSpansDeletesEachRowOnceInOneGroup) {
    struct Case { const char *name; TestEventStore::NotifyMode mode; } cases[] = {
        {"notified in the call", TestEventStore::NotifyImmediate},
        {"notified when the bracket closes", TestEventStore::NotifyAtEnd},
        {"notified later", TestEventStore::NotifyHeld},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->SetNotifyHandler([&](const MidiNotifyRecord &r) { plugin->Notify(&r, TRUE); });
        // Ten more notes become rows 5 to 14, after the five rows of the song.
        for (int i = 0; i < 10; ++i) store->AddEvent(t, b, Note(2000 + i * 10, 40 + i, 5));
        Rebuild();
        // Row numbers shift during the deletion, so the checks name events by the locators they
        // had before it.
        std::vector<MidiEventLocator> before = Rows();
        ASSERT_EQ(before.size(), 15u);
        // Queued before: the first row; modifications of a row to go and of one to stay.
        ASSERT_EQ(plugin->QueueDeleteRow(0), S_OK);
        MidiEventRecord r = Note(7, 1, 1);
        ASSERT_EQ(plugin->QueueModify(&before[5], &r, MIDI_MASK_ALL), S_OK);
        ASSERT_EQ(plugin->QueueModify(&before[2], &r, MIDI_MASK_ALL), S_OK);
        // Spans wholly outside the rows give S_FALSE and leave the lists alone: row 0, queued
        // above, is still there for the real call.
        KwRowSpan none[] = {{20, 30}, {-5, -1}};
        EXPECT_EQ(plugin->DeleteRowSpans(none, 2), S_FALSE);
        store->SetNotifyMode(c.mode);
        store->ClearUndoLog();
        // Row 0 was queued before and goes first, then row 5, so the third deletion is row 6.
        store->FailCall(TestEventStore::M_Delete, 3, E_FAIL);   // row 6
        // A span may be given backwards, may overlap another and may reach past the end. {7, 5}
        // gives rows 5 to 7, {6, 9} adds only 8 and 9, {0, 0} is already queued, and {13, 20}
        // stops at row 14.
        KwRowSpan spans[] = {{7, 5}, {6, 9}, {0, 0}, {13, 20}};
        EXPECT_EQ(plugin->DeleteRowSpans(spans, 4), E_FAIL);
        store->ClearFaults();
        auto g = OnlyGroup();
        EXPECT_EQ(g.name, L"Delete MIDI Event");
        EXPECT_TRUE(g.commit);
        // Row 6 is absent because its deletion failed. The later rows are still deleted, and by
        // their old numbers.
        std::vector<int> order = {0, 5, 7, 8, 9, 13, 14};
        ASSERT_EQ(g.ops.size(), order.size());
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(g.ops[i].locator, before[(size_t)order[i]]) << i;
        EXPECT_EQ(plugin->m_pendingDeletes->count, 0);
        // The modification of row 5 went with its event. The one of row 2 stays and is now the
        // first entry.
        EXPECT_EQ(plugin->GetPendingModifyCount(), 1);
        EXPECT_EQ(plugin->FindPendingModify(&before[2]), 0);
        if (c.mode == TestEventStore::NotifyHeld) {
            // Until the host sends its notifications, the rows still show the deleted events.
            EXPECT_EQ(Rows().size(), 15u);
            store->ReleaseHeld();
        }
        std::vector<MidiEventLocator> rows = Rows(), kept;
        for (int i = 0; i < 15; ++i)
            if (std::find(order.begin(), order.end(), i) == order.end()) kept.push_back(before[(size_t)i]);
        ASSERT_EQ(rows.size(), kept.size());
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(rows[i], kept[i]) << i;
        // The fixture's song again for the next round.
        store->SetNotifyMode(TestEventStore::NotifyImmediate);
        store->SetNotifyHandler(nullptr);
        ASSERT_EQ(plugin->ClearPendingModifies(), S_OK);
        store->Clear();
        AddSong();
    }
}

// Rows that move under the deletion (a host thread's change applied in its call, there being no
// window to wait for) stop it: no event outside the spans is deleted.
TEST_F(EventAccessTest, DeleteRowSpansStopsWhenTheRowsMoveUnderIt) {
    for (int i = 0; i < 10; ++i) store->AddEvent(t, b, Note(2000 + i * 10, 40 + i, 5));
    Rebuild();
    std::vector<MidiEventLocator> before = Rows();
    ASSERT_EQ(before.size(), 15u);
    // Row 2 lies before the span, so when it goes, every row of the span moves down by one.
    MidiEventLocator early = before[2];
    store->Begin(TRUE, L"host");
    store->Delete(MIDI_LEVEL_EVENT, &early);
    store->End(TRUE);
    // Built by hand so that the test decides when the plug-in hears that the row is gone: in the
    // middle of its own deletion.
    MidiNotifyRecord gone = testhost::NotifyRecord(MidiNotify_DataChanged, MIDI_CHANGE_DELETED, MIDI_LEVEL_EVENT);
    gone.item = early;
    bool once = false;
    store->SetNotifyHandler([&](const MidiNotifyRecord &r) {
        // The host's change is passed on once, with the first deletion's notification. The thread
        // is joined at once, so the change has been handed over before that notification goes on.
        if (!once) {
            once = true;
            std::thread([&] { plugin->Notify(&gone, TRUE); }).join();
        }
        plugin->Notify(&r, TRUE);
    });
    KwRowSpan span = {5, 9};
    // The first row of the span is deleted before the move is noticed. Going on by the old numbers
    // would reach events after the span, such as the one that was row 10, so the call gives up.
    EXPECT_EQ(plugin->DeleteRowSpans(&span, 1), E_UNEXPECTED);
    store->SetNotifyHandler(nullptr);
    EXPECT_FALSE(store->HasEvent(before[5]));
    for (int i = 10; i < 15; ++i) EXPECT_TRUE(store->HasEvent(before[(size_t)i])) << i;
    EXPECT_EQ(store->UndoEntries().size(), 2u);   // the host's and the one of the deletion
}

TEST_F(EventAccessTest, TrackDeletionsAreKeptApartFromEventDeletions) {
    MidiEventLocator trackOnly = L(t), ev = L(t, b, e50);
    EXPECT_EQ(plugin->QueueDelete(&trackOnly), E_INVALIDARG) << "a track is not an event";
    EXPECT_EQ(plugin->QueueDeleteTrack(1), S_OK);
    // Only the track of the locator counts here, so one that names an event finds the track
    // already queued.
    EXPECT_EQ(plugin->QueueDeleteTrackAt(&ev), S_FALSE) << "the same track again";
    EXPECT_EQ(plugin->QueueDelete(&ev), S_OK);
    EXPECT_EQ(plugin->QueueDeleteTrack(7), S_FALSE);
    EXPECT_EQ(plugin->CommitDeletes(FALSE), S_OK);
    EXPECT_TRUE(store->HasTrack(t)) << "an event commit deletes no track";
    EXPECT_FALSE(store->HasEvent(ev));
    // Both sorts of deletion share one list. The event commit takes out its own entry and leaves
    // the track's.
    EXPECT_EQ(plugin->m_pendingDeletes->count, 1);
    EXPECT_EQ(plugin->CommitTrackDeletes(FALSE), S_OK);
    EXPECT_FALSE(store->HasTrack(t));
    auto g = store->Groups();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1].name, L"Delete Track");
    EXPECT_EQ(OpTexts(g[1]), (std::vector<std::string>{"Delete 1 0x0"}));
    EXPECT_EQ(plugin->CommitTrackDeletes(FALSE), S_FALSE);
}

TEST_F(EventAccessTest, PendingInsertsFindSortAndReplace) {
    // Times are out of order on purpose, for the sort further down. The index handed back is that
    // of the new last entry.
    MidiEventRecord recs[] = {Note(100, 60, 50), Ev(MIDI_KIND_PITCHBEND, 40, 0, 0, 64),
                              Ev(MIDI_KIND_CONTROL, 70, 0, 7, 1), Note(10, 62, 5)};
    for (auto &r : recs) {
        int index = -1;
        ASSERT_EQ(plugin->QueueInsert(&r, &index), S_OK);
        EXPECT_EQ(index, plugin->GetPendingInsertCount() - 1);
    }
    // A note matches within its length, the end not included: 100 to 150 holds 120 but not 150,
    // and the key must be the same. Other kinds match only at their exact time. For a control
    // change the key is compared with the controller number; for a pitch bend it is ignored, so 99
    // finds it.
    struct Case { LONGLONG time; DWORD kind; int key; int index; } cases[] = {
        {120, MIDI_KIND_NOTE, 60, 0},  {150, MIDI_KIND_NOTE, 60, -1}, {120, MIDI_KIND_NOTE, 61, -1},
        {40, MIDI_KIND_PITCHBEND, 99, 1}, {41, MIDI_KIND_PITCHBEND, 0, -1},
        {70, MIDI_KIND_CONTROL, 7, 2}, {70, MIDI_KIND_CONTROL, 8, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(plugin->FindPendingInsert(c.time, c.kind, c.key), c.index) << c.time;
    EXPECT_EQ(plugin->FindPendingNote(12, 62), 3);
    ASSERT_EQ(plugin->SortPendingInserts(), S_OK);
    // Lower than every time in the list, so the first comparison passes.
    LONGLONG last = -1;
    for (int i = 0; i < plugin->GetPendingInsertCount(); ++i) {
        MidiEventRecord r;
        ASSERT_EQ(plugin->GetPendingInsert(i, &r), S_OK);
        EXPECT_GE(r.time, last);
        last = r.time;
    }
    // An index of an existing entry replaces that entry, so the count stays 4. With -1, as above,
    // the record is added at the end.
    int index = 0;
    MidiEventRecord replaced = Note(1, 1, 1);
    EXPECT_EQ(plugin->QueueInsert(&replaced, &index), S_OK);
    EXPECT_EQ(plugin->GetPendingInsertCount(), 4);
    EXPECT_EQ(plugin->DeletePendingInsert(4), S_FALSE);
    EXPECT_EQ(plugin->DeletePendingInsert(0), S_OK);
    EXPECT_EQ(plugin->GetPendingInsertCount(), 3);
}

// Inserts in order, modifications from the last, deletions in order, one group.
TEST_F(EventAccessTest, CommitPendingEditsWritesAllThreeListsInOneGroup) {
    MidiEventLocator l50 = L(t, b, e50), l60 = L(t, b, e60), lcc = L(t, b, eCC);
    // a record read from the host, handed over with its buffer
    MidiEventLocator lt = L(conductor, cb, eTempo);
    MidiEventRecord tempoRec;
    ASSERT_EQ(plugin->ReadEvent(&lt, &tempoRec), S_OK);
    // Only the time is changed. The record goes to QueueModify with its buffer and is not cleared
    // in this test, since the list then owns it.
    tempoRec.time = 10;
    MidiEventRecord a = Note(3000, 20, 1), m50 = Note(5, 50, 480), m60 = Note(6, 60, 240);
    plugin->QueueInsert(&a, nullptr);
    plugin->QueueModify(&l50, &m50, MIDI_MASK_TIME);
    plugin->QueueModify(&lt, &tempoRec, MIDI_MASK_ALL);
    plugin->QueueModify(&l60, &m60, MIDI_MASK_TIME);
    plugin->QueueDelete(&lcc);
    plugin->QueueDeleteTrack(0);   // stays for the track commit
    MidiEventLocator at = L(t, b);
    EXPECT_EQ(plugin->CommitPendingEdits(&at, L"Quantize MIDI events", FALSE), S_OK);
    auto g = OnlyGroup();
    EXPECT_EQ(g.name, L"Quantize MIDI events");
    EXPECT_TRUE(g.commit);
    // The modifications were queued as e50, tempo, e60 and are written as e60, tempo, e50. The
    // middle one shows it by its mask 0xffff, and the two with 0x10 are told apart by their
    // locators below.
    EXPECT_EQ(OpTexts(g), (std::vector<std::string>{"Insert 3 0x0", "Modify 3 0x10", "Modify 3 0xffff",
                                                    "Modify 3 0x10", "Delete 3 0x0"}));
    EXPECT_EQ(g.ops[1].locator, l60);
    EXPECT_EQ(g.ops[3].locator, l50);
    EXPECT_EQ(plugin->GetPendingInsertCount() + plugin->GetPendingModifyCount(), 0);
    // What is left is the track deletion, which this commit does not carry out.
    EXPECT_EQ(plugin->m_pendingDeletes->count, 1);
    MidiEventRecord now;
    store->GetEvent(lt, &now);
    EXPECT_EQ(now.time, 10);
    EXPECT_TRUE(store->HasTrack(conductor));
    // TRUE discards the queued track deletion, so the conductor track stays.
    plugin->CommitTrackDeletes(TRUE);
    EXPECT_EQ(plugin->CommitPendingEdits(&at, L"x", FALSE), S_FALSE) << "nothing queued";
}

// A failure does not lose the edits after it: each is tried once, the first failure reported.
TEST_F(EventAccessTest, CommitPendingEditsGoesOnPastAFailureAndReportsTheFirst) {
    MidiEventLocator l50 = L(t, b, e50), l60 = L(t, b, e60), l70 = L(t, b, e70);
    MidiEventRecord m = Note(7, 1, 1), ins = Note(3000, 20, 1);
    plugin->QueueInsert(&ins, nullptr);
    plugin->QueueModify(&l50, &m, MIDI_MASK_TIME);
    plugin->QueueModify(&l60, &m, MIDI_MASK_TIME);
    plugin->QueueDelete(&l70);
    // Two different error codes, so the result shows which failure was reported. Inserts come
    // first, so it must be E_OUTOFMEMORY.
    store->FailCall(TestEventStore::M_Insert, 1, E_OUTOFMEMORY);
    store->FailCall(TestEventStore::M_Modify, 1, E_FAIL);
    MidiEventLocator at = L(t, b);
    EXPECT_EQ(plugin->CommitPendingEdits(&at, L"Batch", FALSE), E_OUTOFMEMORY);
    auto g = OnlyGroup();
    EXPECT_TRUE(g.commit) << "the later edits went through";
    EXPECT_EQ(OpTexts(g), (std::vector<std::string>{"Modify 3 0x10", "Delete 3 0x0"}));
    EXPECT_EQ(g.ops[0].locator, l50) << "modifications run from the last: 60 failed, 50 was still written";
    EXPECT_FALSE(store->HasEvent(l70));
    EXPECT_EQ(plugin->GetPendingInsertCount() + plugin->GetPendingModifyCount(), 0) << "all were tried";
    EXPECT_EQ(plugin->m_pendingDeletes->count, 0);

    plugin->QueueModify(&l50, &m, MIDI_MASK_TIME);
    // TRUE drops the queued modification without writing it. The one group counted below is still
    // that of the commit above.
    EXPECT_EQ(plugin->CommitPendingEdits(&at, L"Batch", TRUE), S_OK);
    EXPECT_EQ(plugin->GetPendingModifyCount(), 0);
    EXPECT_EQ(store->Groups().size(), 1u) << "a discard opens no group";
}

TEST_F(EventAccessTest, SelectEventsInRangeWritesOnlyChangedFlags) {
    MidiEventLocator l60 = L(t, b, e60);
    MidiEventRecord r;
    ASSERT_EQ(plugin->ReadEvent(&l60, &r), S_OK);
    r.flags |= MIDI_EVENT_SELECTED;
    ASSERT_EQ(plugin->ModifyEvent(&l60, &r, MIDI_MASK_FLAGS), S_OK);
    // Each case starts from the selection the one before left, so their order matters. A start of
    // -1 takes in all times, keys of -1 take in all keys, and a length of -1 leaves the end open.
    // After the second case all five events are selected, which is why the last two find something
    // to deselect. From 500 on, e60 counts because it sounds until 720.
    struct Case { LONGLONG start, length; int low, high; BOOL select; std::vector<DWORD> written; } cases[] = {
        // 60 was selected already; 50 and the CC are outside the keys; the tempo event has none
        {0, 1000, 55, 75, TRUE, {eTempo, e70}},
        {-1, 0, -1, -1, TRUE, {e50, eCC}},         // everything
        {500, -1, 0, 127, FALSE, {e60, e70}},      // from 500 on: notes reach to their end
        {0, 100, 0, 127, FALSE, {eTempo, e50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        store->ClearUndoLog();
        EXPECT_EQ(plugin->SelectEventsInRange(c.start, c.length, c.low, c.high, c.select), S_OK);
        auto g = OnlyGroup();
        // Changes of selection are written in a group with no name that is closed without commit.
        // The flags still stay written, as the following cases rely on them.
        EXPECT_TRUE(g.nullName);
        EXPECT_FALSE(g.commit);
        std::vector<DWORD> written;
        for (const auto &op : g.ops) {
            EXPECT_EQ(op.mask, MIDI_MASK_FLAGS);
            written.push_back(op.locator.event);
        }
        std::vector<DWORD> want = c.written;
        // Both lists are sorted because only the set of written events matters here, not their
        // order.
        std::sort(written.begin(), written.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(written, want);
    }
    MidiEventRecord_Clear(&r);
}

}  // namespace

// The test host's event store on its own: order, walks and cursors, reads and writes,
// brackets and the undo log, faults, and the notifications it sends.
#include "store_fixture.h"

#include <map>

using namespace storetest;

namespace {

// Drives the test event store through the calls a plug-in would make and checks the ids, records,
// result codes, undo log and notifications it gives back. SetUp makes a fresh store, the Add
// helpers fill it without a bracket, and the tests then work through Begin, the calls that take a
// locator, and End. A locator carries track, block and event ids; the level argument 1, 2 or 3
// says which of them is meant, and Insert and the walks write ids back into it. The last test
// leaves the store aside and checks the counter of live task memory.
class EventStoreTest : public ::testing::Test {
protected:
    void SetUp() override { s = new TestEventStore; }
    // The store is reference counted, so the fixture gives up its one reference instead of using
    // delete.
    void TearDown() override { s->Release(); }

    // Collects event ids by First and then Next. The locator is both input and output: the store
    // writes the id it found into l.event, and that id is where the next step starts. The walk
    // ends on a failure, on id 0 or when no further match is announced.
    std::vector<DWORD> WalkEvents(DWORD t, DWORD b, DWORD kinds) {
        std::vector<DWORD> ids;
        MidiEventLocator l = L(t, b);
        MidiEventRecord r;
        BOOL more = FALSE;
        s->Begin(FALSE, nullptr);
        HRESULT hr = s->First(&l, 3, &r, &more, kinds);
        // An empty block answers S_OK with event id 0, so success alone does not mean that an
        // event was found.
        while (SUCCEEDED(hr) && l.event) {
            ids.push_back(l.event);
            // A record may own task memory, so it is released before Next fills the same variable
            // again. The last record is cleared once more after the loop, so Clear has to leave a
            // record that can be cleared twice.
            MidiEventRecord_Clear(&r);
            if (!more) break;
            hr = s->Next(&l, 3, &r, &more, kinds);
        }
        MidiEventRecord_Clear(&r);
        s->End(FALSE);
        return ids;
    }

    TestEventStore *s = nullptr;
};

TEST_F(EventStoreTest, TracksSortByOrderAndEventsByTimeThenChannelThenInsertion) {
    // The tracks are added out of order, and two share order 3, so both the sorting and the tie by
    // insertion show in the list.
    DWORD t5 = s->AddTrack(5), t3 = s->AddTrack(3), t3b = s->AddTrack(3);
    EXPECT_EQ(s->TrackIds(), (std::vector<DWORD>{t3, t3b, t5}));
    DWORD b = s->AddBlock(t3);
    DWORD e1 = s->AddEvent(t3, b, Note(10, 60, 5, 2));
    // Channel -1 must come before channels 1 and 2. As an unsigned number it would be the largest
    // and sort last.
    DWORD e2 = s->AddEvent(t3, b, Note(10, 61, 5, (DWORD)-1));
    DWORD e3 = s->AddEvent(t3, b, Note(5, 62, 5, 9));
    DWORD e4 = s->AddEvent(t3, b, Note(10, 63, 5, 2));
    DWORD e5 = s->AddEvent(t3, b, Note(10, 64, 5, 1));
    // Time 5 puts e3 first in spite of its channel 9. At time 10 channel -1 gives e2 and channel 1
    // gives e5; e1 and e4 share channel 2 and keep their order of insertion.
    EXPECT_EQ(WalkEvents(t3, b, MIDI_KINDS_ALL), (std::vector<DWORD>{e3, e2, e5, e1, e4}));
    // ids come from one counter and are never 0
    std::set<DWORD> ids = {t5, t3, t3b, b, e1, e2, e3, e4, e5};
    // The set drops duplicates, so nine entries prove that tracks, blocks and events share no id.
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST_F(EventStoreTest, WalksFilterByKindAndSetMoreOnlyWhileAMatchFollows) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    DWORD n1 = s->AddEvent(t, b, Note(0, 60, 10));
    s->AddEvent(t, b, Ev(MIDI_KIND_CONTROL, 5, 0, 7, 100));
    DWORD n2 = s->AddEvent(t, b, Note(10, 62, 10));
    // This control comes after the last note, so a more flag that looked at any following event,
    // not just matching ones, would wrongly stay set at n2.
    s->AddEvent(t, b, Ev(MIDI_KIND_CONTROL, 20, 0, 7, 90));
    EXPECT_EQ(WalkEvents(t, b, MIDI_KIND_NOTE), (std::vector<DWORD>{n1, n2}));

    MidiEventLocator l = L(t, b);
    MidiEventRecord r;
    BOOL more = TRUE;
    s->Begin(FALSE, nullptr);
    ASSERT_EQ(s->First(&l, 3, &r, &more, MIDI_KIND_NOTE), S_OK);
    EXPECT_TRUE(more);
    ASSERT_EQ(s->Next(&l, 3, &r, &more, MIDI_KIND_NOTE), S_OK);
    EXPECT_EQ(l.event, n2);
    EXPECT_FALSE(more) << "a control change follows, but no note";
    // Walking past the end is no error: the call succeeds and the event id becomes 0, which is
    // what a caller has to test.
    ASSERT_EQ(s->Next(&l, 3, &r, &more, MIDI_KIND_NOTE), S_OK);
    EXPECT_EQ(l.event, 0u);
    // Previous from the named event, and an empty parent gives id 0
    l = L(t, b, n2);
    // Previous steps over the control at time 5. Its more flag looks backwards, and nothing of the
    // wanted kind lies before n1.
    ASSERT_EQ(s->Previous(&l, 3, &r, &more, MIDI_KIND_NOTE), S_OK);
    EXPECT_EQ(l.event, n1);
    EXPECT_FALSE(more);
    DWORD empty = s->AddBlock(t);
    l = L(t, empty);
    ASSERT_EQ(s->First(&l, 3, &r, &more, MIDI_KINDS_ALL), S_OK);
    EXPECT_EQ(l.event, 0u);
    l = L(999, 1);
    // An unknown parent fails, whereas the empty block above succeeded with id 0.
    EXPECT_EQ(s->First(&l, 3, &r, &more, MIDI_KINDS_ALL), TESTSTORE_E_NOTFOUND);
    s->End(FALSE);
}

TEST_F(EventStoreTest, CursorMovesOnlyWithWalksNotReads) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    DWORD e1 = s->AddEvent(t, b, Note(0, 60, 1));
    DWORD e2 = s->AddEvent(t, b, Note(1, 60, 1));
    DWORD e3 = s->AddEvent(t, b, Note(2, 60, 1));
    MidiEventLocator l = L(t, b);
    MidiEventRecord r;
    BOOL more;
    s->Begin(FALSE, nullptr);
    s->First(&l, 3, &r, &more, MIDI_KINDS_ALL);
    MidiEventLocator other = L(t, b, e3);
    // If Read moved the cursor to e3, the Next below would run off the end instead of giving e2.
    ASSERT_EQ(s->Read(&other, 3, &r, 0), S_OK);
    l.event = 0;   // "go on from the last item returned"
    s->Next(&l, 3, &r, &more, MIDI_KINDS_ALL);
    EXPECT_EQ(l.event, e2);
    // deleting the item under the cursor leaves a gap: Next goes on after it
    s->End(FALSE);
    s->Begin(TRUE, L"x");
    // The locator still names e2 from the Next above, and e2 is also where the cursor stands. The
    // cursor has to outlive this bracket and the deletion.
    ASSERT_EQ(s->Delete(3, &l), S_OK);
    s->End(TRUE);
    s->Begin(FALSE, nullptr);
    l.event = 0;
    s->Next(&l, 3, &r, &more, MIDI_KINDS_ALL);
    EXPECT_EQ(l.event, e3);
    // The cursor is now on e3. Going back from there must reach e1, as e2 no longer exists.
    l.event = 0;
    s->Previous(&l, 3, &r, &more, MIDI_KINDS_ALL);
    EXPECT_EQ(l.event, e1);
    s->End(FALSE);
}

TEST_F(EventStoreTest, ReadsHandOutTaskMemoryCopiesAndModifyKeepsTheHostsFields) {
    DWORD t = s->AddTrack(1, 4, L"Bass");
    DWORD b = s->AddBlock(t, L"Intro");
    std::vector<BYTE> bytes = {0x03, 'A', 'B'};
    MidiEventRecord m = Meta(0, bytes);
    // The two host fields get patterns other than zero, so losing them in the later Modify would
    // show.
    m.host08 = 0x11111111;
    memset(m.host48, 0xAB, sizeof m.host48);
    DWORD e = s->AddEvent(t, b, m);
    bytes[1] = 'Z';   // the store made its own copy

    s->Begin(FALSE, nullptr);
    MidiEventLocator l = L(t, b, e);
    MidiEventRecord r;
    ASSERT_EQ(s->Read(&l, 3, &r, 0), S_OK);
    ASSERT_EQ(r.length, 3u);
    EXPECT_EQ(r.buffer[1], 'A');
    EXPECT_EQ(r.host08, 0x11111111u);
    MidiTrackRecord tr;
    // Reading a track accepts a locator that also names a block and an event; the level picks the
    // word used. Delete is stricter about this.
    ASSERT_EQ(s->Read(&l, 1, &tr, MIDI_READ_ITEM | MIDI_READ_NAME), S_OK);
    EXPECT_STREQ(tr.name, L"Bass");
    EXPECT_EQ(tr.fixedChannel, 4);
    // A name asked for with MIDI_READ_NAME is task memory that the caller must free. Without that
    // flag the pointer comes back null and there is nothing to free.
    CoTaskMemFree(tr.name);
    ASSERT_EQ(s->Read(&l, 1, &tr, MIDI_READ_ITEM), S_OK);
    EXPECT_EQ(tr.name, nullptr);
    MidiBlockRecord br;
    ASSERT_EQ(s->Read(&l, 2, &br, MIDI_READ_ITEM | MIDI_READ_NAME), S_OK);
    EXPECT_STREQ(br.name, L"Intro");
    CoTaskMemFree(br.name);
    s->End(FALSE);

    // the plug-in writes back a record whose host fields it spoilt
    r.host08 = 0;
    memset(r.host48, 0, sizeof r.host48);
    r.channel = 5;
    s->Begin(TRUE, L"Edit");
    // Even the full mask leaves host08 and host48 as the store had them, while the new channel is
    // taken over.
    ASSERT_EQ(s->Modify(&l, 3, &r, MIDI_MASK_ALL), S_OK);
    s->End(TRUE);
    // Modify does not take over the record's buffer: the caller still clears it, and the stored
    // bytes read below are unaffected.
    MidiEventRecord_Clear(&r);
    MidiEventRecord back;
    std::vector<BYTE> data;
    ASSERT_TRUE(s->GetEvent(l, &back, &data));
    EXPECT_EQ(back.host08, 0x11111111u);
    EXPECT_EQ(back.host48[15], 0xAB);
    EXPECT_EQ(back.channel, 5u);
    EXPECT_EQ(data, (std::vector<BYTE>{0x03, 'A', 'B'}));
}

TEST_F(EventStoreTest, ModifyMasksWriteOnlyTheirFields) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    DWORD e = s->AddEvent(t, b, Note(100, 60, 10));
    MidiEventLocator l = L(t, b, e);
    // Time, key and flags all differ from the stored note, so a field written outside its mask is
    // noticed.
    MidiEventRecord in = Note(200, 72, 99);
    in.flags = MIDI_EVENT_SELECTED;
    // The rows build on one another, since the same event is changed each time. Row two keeps the
    // flags set by row one, and the refused mask 0x20 leaves time 200 and key 60 in place until
    // the full mask brings key 72.
    struct Case { DWORD mask; HRESULT hr; LONGLONG time; DWORD flags; BYTE key; } cases[] = {
        {MIDI_MASK_FLAGS, S_OK, 100, MIDI_EVENT_SELECTED, 60},
        {MIDI_MASK_TIME, S_OK, 200, MIDI_EVENT_SELECTED, 60},
        {0x20, E_INVALIDARG, 200, MIDI_EVENT_SELECTED, 60},
        {MIDI_MASK_ALL, S_OK, 200, MIDI_EVENT_SELECTED, 72},
    };
    for (const auto &c : cases) {
        s->Begin(TRUE, L"m");
        EXPECT_EQ(s->Modify(&l, 3, &in, c.mask), c.hr) << std::hex << c.mask;
        s->End(TRUE);
        MidiEventRecord now;
        s->GetEvent(l, &now);
        EXPECT_EQ(now.time, c.time) << std::hex << c.mask;
        EXPECT_EQ(now.flags, c.flags) << std::hex << c.mask;
        EXPECT_EQ(now.data[0], c.key) << std::hex << c.mask;
    }
    // a track's flag word alone
    MidiTrackRecord tr;
    MidiTrackRecord_Init(&tr);
    tr.flags = MIDI_TRACK_SOLO;
    // The order is changed in the record but not covered by the mask, so the stored track must
    // stay at order 1.
    tr.order = 77;
    s->Begin(TRUE, L"solo");
    ASSERT_EQ(s->Modify(&l, 1, &tr, MIDI_MASK_TRACKFLAGS), S_OK);
    s->End(TRUE);
    s->GetTrack(t, &tr);
    EXPECT_EQ(tr.flags, MIDI_TRACK_SOLO);
    EXPECT_EQ(tr.order, 1u);
}

TEST_F(EventStoreTest, DeletingATrackTakesItsBlocksAndEvents) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    DWORD keep = s->AddTrack(2), kb = s->AddBlock(keep);
    s->AddEvent(t, b, Note(0, 60, 1));
    s->AddEvent(keep, kb, Note(0, 60, 1));
    s->Begin(TRUE, L"del");
    MidiEventLocator wrong = L(t, b, 0);
    // The locator also names a block, so the call is refused before anything is deleted, and the
    // valid call after it still finds the track.
    EXPECT_EQ(s->Delete(1, &wrong), E_INVALIDARG) << "a track is named by its first word alone";
    MidiEventLocator tl = L(t);
    EXPECT_EQ(s->Delete(1, &tl), S_OK);
    // The second call fails inside the same bracket, because a deletion takes effect at once and
    // does not wait for End.
    EXPECT_EQ(s->Delete(1, &tl), TESTSTORE_E_NOTFOUND);
    s->End(TRUE);
    EXPECT_FALSE(s->HasBlock(t, b));
    EXPECT_EQ(s->EventCount(), 1u);
}

// Reads by locator go through an index beside the ordered events: it must follow every
// insert, deletion, re-timing and move, and the blocks and tracks being copied, moved and
// re-sorted around it. A seeded random run checked against a plain model.
TEST_F(EventStoreTest, ReadsByLocatorFollowInsertsDeletionsRetimingAndMoves) {
    struct Model { MidiEventLocator at; LONGLONG time; BYTE key; };
    std::map<DWORD, Model> live;
    // Deleted ids must stay unknown for the rest of the run, so the check counts on the store not
    // giving an id out twice.
    std::vector<DWORD> gone;
    std::vector<std::pair<DWORD, DWORD>> blocks;   // (track, block)
    DWORD t0 = s->AddTrack(10);
    blocks.push_back({t0, s->AddBlock(t0)});
    unsigned seed = 7;
    // A fixed seed repeats the same run each time. The low eight bits are dropped because in this
    // kind of generator they repeat after short periods.
    auto rnd = [&](unsigned n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
    // Compares the store with the model from both sides: reads by locator must find the live
    // events and none of the deleted ones, and the ordered lists must hold the same events in time
    // order.
    auto check = [&](int round) {
        s->Begin(FALSE, nullptr);
        for (const auto &m : live) {
            MidiEventRecord r;
            ASSERT_EQ(s->Read(&m.second.at, 3, &r, 0), S_OK) << "round " << round << " id " << m.first;
            EXPECT_EQ(r.time, m.second.time) << "id " << m.first;
            EXPECT_EQ(r.data[0], m.second.key) << "id " << m.first;
            MidiEventRecord_Clear(&r);
        }
        // A deleted id is tried under every block, since a stale index entry could survive in a
        // block the event had once been moved through.
        for (DWORD id : gone)
            for (const auto &b : blocks) {
                MidiEventRecord r;
                MidiEventLocator l = L(b.first, b.second, id);
                ASSERT_EQ(s->Read(&l, 3, &r, 0), TESTSTORE_E_NOTFOUND) << "round " << round << " id " << id;
            }
        s->End(FALSE);
        size_t total = 0;
        for (const auto &b : blocks) {
            std::vector<MidiEventLocator> order = s->EventLocators(b.first, b.second);
            total += order.size();
            LONGLONG last = -1;
            for (const auto &l : order) {
                auto m = live.find(l.event);
                ASSERT_TRUE(m != live.end() && m->second.at == l) << "round " << round << " id " << l.event;
                // Equal times are allowed here, because channel and insertion order settle those.
                EXPECT_LE(last, m->second.time) << "round " << round << ": out of time order";
                last = m->second.time;
            }
        }
        // Catches an event that can still be read by locator but has dropped out of its block's
        // ordered list.
        EXPECT_EQ(total, live.size());
    };
    for (int round = 0; round < 40; ++round) {
        s->Begin(TRUE, L"mix");
        for (int i = 0; i < 150; ++i) {
            unsigned op = rnd(10);
            // Of ten values five insert, three delete, one changes the time and one moves, so the
            // store grows over the run. An empty model forces an insert, as the other operations
            // need an event to pick.
            if (op < 5 || live.empty()) {
                const auto &b = blocks[rnd((unsigned)blocks.size())];
                MidiEventLocator l = L(b.first, b.second);
                Model m = {{}, (LONGLONG)rnd(200), (BYTE)rnd(128)};
                MidiEventRecord r = Ev(MIDI_KIND_NOTE, m.time, 0, m.key, 100, 1);
                ASSERT_EQ(s->Insert(&l, 3, &r), S_OK);
                // The locator is copied only after Insert, which writes the new event id into it.
                m.at = l;
                live[l.event] = m;
                continue;
            }
            auto it = live.begin();
            std::advance(it, rnd((unsigned)live.size()));
            Model &m = it->second;
            if (op < 8) {
                ASSERT_EQ(s->Delete(3, &m.at), S_OK);
                // The id is saved before the erase, which ends the life of both the iterator and
                // the reference m.
                gone.push_back(it->first);
                live.erase(it);
            } else if (op == 8) {
                MidiEventRecord r = Ev(MIDI_KIND_NOTE, (LONGLONG)rnd(200));
                // The record carries a default key, but the time mask keeps that from reaching the
                // store, so the model changes its time alone.
                ASSERT_EQ(s->Modify(&m.at, 3, &r, MIDI_MASK_TIME), S_OK);
                m.time = r.time;
            } else {
                const auto &b = blocks[rnd((unsigned)blocks.size())];
                // The target may be the block the event is already in. The new place is written
                // back into the model, so later reads use it.
                ASSERT_EQ(s->MoveEvent(m.at, b.first, b.second, &m.at), S_OK);
            }
        }
        s->End(TRUE);
        // New blocks grow a track's block list and new tracks sort in before older ones.
        if (round % 4 == 1) {
            DWORD t = blocks[rnd((unsigned)blocks.size())].first;
            blocks.push_back({t, s->AddBlock(t)});
        } else if (round % 4 == 3) {
            // Rounds 3, 7 and so on up to 39 give orders 9, 8 and down to 0. Each is below the
            // orders used before, so the new track sorts first and shifts the others.
            DWORD t = s->AddTrack(9 - round / 4);
            blocks.push_back({t, s->AddBlock(t)});
        }
        check(round);
        // An ASSERT inside the lambda leaves only the lambda, so the run has to be stopped here.
        if (HasFatalFailure()) return;
    }
}

TEST_F(EventStoreTest, BracketsNestAndTheUndoLogKeepsTheOutermostGroup) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    MidiEventLocator l = L(t, b);
    MidiEventRecord n = Note(0, 60, 1);
    s->Begin(TRUE, L"Outer");
    s->Begin(FALSE, nullptr);
    // The inner write bracket makes no group of its own: its insert is logged under Outer, and its
    // End(TRUE) does not commit the outer group.
    s->Begin(TRUE, L"Inner");
    ASSERT_EQ(s->Insert(&l, 3, &n), S_OK);
    EXPECT_NE(l.event, 0u);
    s->End(TRUE);
    s->End(FALSE);
    EXPECT_EQ(s->Depth(), 1);
    // Closing the outermost bracket with FALSE logs the group as not committed, so it adds no undo
    // entry.
    s->End(FALSE);
    EXPECT_EQ(s->Depth(), 0);
    s->Begin(TRUE, L"Kept");
    s->Delete(3, &l);
    s->End(TRUE);

    auto groups = s->Groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, L"Outer");
    EXPECT_FALSE(groups[0].commit);
    ASSERT_EQ(groups[0].ops.size(), 1u);
    EXPECT_EQ(groups[0].ops[0].method, TestEventStore::M_Insert);
    EXPECT_EQ(groups[0].ops[0].locator, l);
    auto undo = s->UndoEntries();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].name, L"Kept");
    EXPECT_FALSE(s->HasEvent(l)) << "End(0) keeps the changes";
}

TEST_F(EventStoreTest, StrictModeRefusesWritesOutsideAWriteBracketAndStrayEnds) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    MidiEventLocator l = L(t, b);
    MidiEventRecord n = Note(0, 60, 1);
    EXPECT_EQ(s->Insert(&l, 3, &n), TESTSTORE_E_BRACKET);
    s->Begin(FALSE, nullptr);
    EXPECT_EQ(s->Insert(&l, 3, &n), TESTSTORE_E_BRACKET) << "a read bracket does not allow writes";
    s->End(FALSE);
    EXPECT_EQ(s->End(FALSE), TESTSTORE_E_BRACKET);
    // The three are the insert without a bracket, the insert in a read bracket and the stray End.
    EXPECT_EQ(s->Violations().size(), 3u);
    EXPECT_EQ(s->EventCount(), 0u);
    s->SetStrict(false);
    // Without strict mode the write goes through but is still recorded, as the fourth violation.
    EXPECT_EQ(s->Insert(&l, 3, &n), S_OK);
    EXPECT_EQ(s->Violations().size(), 4u);
}

TEST_F(EventStoreTest, FaultsHitTheNthCallOfTheirMethod) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    s->FailCall(TestEventStore::M_Insert, 2, E_OUTOFMEMORY);
    MidiEventRecord n = Note(0, 60, 1);
    s->Begin(TRUE, L"x");
    HRESULT got[3];
    for (HRESULT &hr : got) {
        // Insert writes an id into its locator, so each attempt starts with a new one.
        MidiEventLocator l = L(t, b);
        hr = s->Insert(&l, 3, &n);
    }
    s->End(TRUE);
    EXPECT_EQ(got[0], S_OK);
    EXPECT_EQ(got[1], E_OUTOFMEMORY);
    // The fault is used up by the second call. The failed call still counts, hence three calls but
    // only two events.
    EXPECT_EQ(got[2], S_OK);
    EXPECT_EQ(s->EventCount(), 2u);
    EXPECT_EQ(s->CallCount(TestEventStore::M_Insert), 3u);
}

// What a host sends for each change, by level.
TEST_F(EventStoreTest, NotificationsDescribeEachChange) {
    std::vector<MidiNotifyRecord> got;
    s->SetNotifyHandler([&](const MidiNotifyRecord &r) { got.push_back(r); });
    // The Add helpers send nothing although the handler is already set; the eight records expected
    // below come from the calls after them.
    DWORD t0 = s->AddTrack(1), b0 = s->AddBlock(t0), b1 = s->AddBlock(t0);
    DWORD e = s->AddEvent(t0, b0, Note(0, 60, 1));
    s->Begin(TRUE, L"x");
    MidiEventLocator tl = L(0);
    MidiTrackRecord tr;
    MidiTrackRecord_Init(&tr);
    s->Insert(&tl, 1, &tr);
    MidiEventLocator bl = L(tl.track);
    MidiBlockRecord br;
    MidiBlockRecord_Init(&br);
    s->Insert(&bl, 2, &br);
    MidiEventLocator el = L(t0, b0);
    MidiEventRecord n = Note(5, 61, 1);
    s->Insert(&el, 3, &n);
    n.flags = MIDI_EVENT_SELECTED;
    s->Modify(&el, 3, &n, MIDI_MASK_FLAGS);
    n.time = 1;
    s->Modify(&el, 3, &n, MIDI_MASK_TIME);
    s->Delete(3, &el);
    s->Delete(2, &bl);
    s->End(TRUE);
    MidiEventLocator moved;
    // MoveEvent is called here without a bracket and still succeeds, even though the store is in
    // strict mode.
    ASSERT_EQ(s->MoveEvent(L(t0, b0, e), t0, b1, &moved), S_OK);

    // For an insert or a change both locators are the same. A deletion gives the parent as its
    // place, and a move gives the old and the new locator. A change of time adds 0x10 to the flags
    // of a plain change.
    struct Want { DWORD flags; DWORD level; MidiEventLocator item; MidiEventLocator place; } want[] = {
        {0x20000, 1, tl, tl},
        {0x20000, 2, bl, bl},
        {0x20000, 3, el, el},
        {0x10000, 3, el, el},
        {0x10010, 3, el, el},
        {0x40000, 3, el, L(t0, b0)},
        {0x40000, 2, bl, L(tl.track)},
        {0x80000, 3, L(t0, b0, e), moved},
    };
    ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(IsEqualGUID(got[i].kind, MidiNotify_DataChanged)) << i;
        EXPECT_EQ(got[i].changeFlags, want[i].flags | MIDI_CHANGE_REFRESHNOW) << i;
        EXPECT_EQ(got[i].level, want[i].level) << i;
        EXPECT_EQ(got[i].item, want[i].item) << i;
        EXPECT_EQ(got[i].newPlace, want[i].place) << i;
    }
    EXPECT_EQ(moved.block, b1);
}

TEST_F(EventStoreTest, NotificationsArriveAtEndFromAWorkerOrWhenReleased) {
    DWORD t = s->AddTrack(1), b = s->AddBlock(t);
    std::vector<MidiNotifyRecord> got;
    std::vector<DWORD> threads;
    std::mutex m;
    s->SetNotifyHandler([&](const MidiNotifyRecord &r) {
        // In worker mode the handler runs on another thread, so the two lists are guarded.
        std::lock_guard<std::mutex> g(m);
        got.push_back(r);
        threads.push_back(GetCurrentThreadId());
    });
    MidiEventRecord n = Note(0, 60, 1);
    auto insert = [&] {
        MidiEventLocator l = L(t, b);
        s->Insert(&l, 3, &n);
    };

    s->SetNotifyMode(TestEventStore::NotifyAtEnd);
    s->Begin(TRUE, L"x");
    insert();
    insert();
    // In this mode the records wait for End, which then delivers both.
    EXPECT_TRUE(got.empty());
    s->End(TRUE);
    EXPECT_EQ(got.size(), 2u);

    s->SetNotifyMode(TestEventStore::NotifyHeld);
    s->Begin(TRUE, L"x");
    insert();
    s->End(TRUE);
    // Held records outlast End and reach the handler only through ReleaseHeld.
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(s->Held().size(), 1u);
    s->ReleaseHeld();
    EXPECT_EQ(got.size(), 3u);

    s->SetNotifyMode(TestEventStore::NotifyWorker);
    s->Begin(TRUE, L"x");
    insert();
    s->End(TRUE);
    // The worker has to finish first, or the fourth record might not have arrived when the lists
    // are read.
    s->WaitForWorker();
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(threads[3], GetCurrentThreadId());
    EXPECT_EQ(s->Sent().size(), 4u);
}

TEST(TaskMemorySpy, SeesTaskMemoryComeAndGo) {
    TaskMemSpy &spy = TaskMemSpy::Instance();
    ASSERT_TRUE(spy.Registered());
    size_t before = spy.Live();
    void *p = CoTaskMemAlloc(10);
    // Counts are compared with the starting value, as other task memory may be live already.
    EXPECT_EQ(spy.Live(), before + 1);
    p = CoTaskMemRealloc(p, 100);
    // A block that grows is still one block, whether or not its address changes.
    EXPECT_EQ(spy.Live(), before + 1);
    CoTaskMemFree(p);
    EXPECT_EQ(spy.Live(), before);
}

}  // namespace

// Host notifications: what is applied in the call, what waits for the window, and the queue.
#include "host_fixture.h"

using namespace hosttest;

namespace {

// Two tracks (conductor and a music track), one block each; notes at 0, 480, 960 on track 2.
class NotifyTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        conductor = store->AddTrack(1, -1, L"Conductor");
        conductorBlock = store->AddBlock(conductor);
        track = store->AddTrack(2, -1, L"Piano");
        block = store->AddBlock(track);
        for (LONGLONG t : {0LL, 480LL, 960LL}) notes.push_back(L3(store->AddEvent(track, block, NoteAt(t, 60))));
        Attach();
        ShowPage();
        ASSERT_EQ(plugin->BuildRows(1, -1), S_OK);
        ASSERT_EQ(Rows().size(), 3u);
    }
    MidiEventLocator L3(DWORD event) { return {track, block, event}; }

    DWORD conductor = 0, conductorBlock = 0, track = 0, block = 0;
    std::vector<MidiEventLocator> notes;
};

TEST_F(NotifyTest, TwoInsertsFromAWorkerPostOnceAndLandSortedAfterThePump)
{
    store->SetNotifyMode(TestEventStore::NotifyWorker);
    MidiEventLocator a = InsertEvent(track, block, NoteAt(720, 62));
    MidiEventLocator b = InsertEvent(track, block, NoteAt(240, 64));
    store->WaitForWorker();
    EXPECT_EQ(Rows().size(), 3u);   // nothing applied on the host's thread
    EXPECT_EQ(page->Waiting(KWPAGE_MSG_DATA_CHANGED), 1);
    page->Pump();
    EXPECT_EQ(page->dataChanged, 1);
    EXPECT_EQ(page->lastDrain, 0);
    EXPECT_EQ(RowTimes(), (std::vector<LONGLONG>{0, 240, 480, 720, 960}));
    auto rows = Rows();
    EXPECT_TRUE(SameLoc(rows[1], b));
    EXPECT_TRUE(SameLoc(rows[3], a));
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_DATA_POSTED);
    EXPECT_EQ(plugin->m_notifyQueue, nullptr);
}

// A new event at the time of others on its channel is listed after them, as the host keeps it.
TEST_F(NotifyTest, AnInsertGoesAfterTheRowsItEquals)
{
    MidiEventLocator a = InsertEvent(track, block, NoteAt(480, 62));
    MidiEventLocator b = InsertEvent(track, block, NoteAt(480, 64));
    page->Pump();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(SameLoc(rows[1], notes[1]));
    EXPECT_TRUE(SameLoc(rows[2], a));
    EXPECT_TRUE(SameLoc(rows[3], b));
}

TEST_F(NotifyTest, AReTimeMovesItsRowOnlyAfterThePump)
{
    MidiEventRecord r = NoteAt(1200, 60);
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Modify(&notes[0], MIDI_LEVEL_EVENT, &r, MIDI_MASK_TIME), S_OK);
    store->End(TRUE);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(SameLoc(rows[0], notes[0]));   // still first
    page->Pump();
    EXPECT_EQ(page->dataChanged, 1);
    rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(SameLoc(rows[2], notes[0]));
    EXPECT_EQ(RowTimes(), (std::vector<LONGLONG>{480, 960, 1200}));
}

TEST_F(NotifyTest, AChangeThatKeepsItsPlacePatchesTheRowAndQueuesNothing)
{
    MidiEventRecord r = NoteAt(480, 72);
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Modify(&notes[1], MIDI_LEVEL_EVENT, &r, MIDI_MASK_ALL), S_OK);
    store->End(TRUE);
    EXPECT_EQ(plugin->m_notifyQueue, nullptr);
    // The test host marks every record "refresh now", so the window is told to repaint.
    page->Pump();
    EXPECT_EQ(page->lastDrain, 1);
    EXPECT_TRUE(SameLoc(Rows()[1], notes[1]));

    // A record naming a new event id for the row replaces the locator in place.
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DataChanged, MIDI_CHANGE_CHANGED, MIDI_LEVEL_EVENT);
    n.item = notes[1];
    n.newPlace = {0, 0, 999};
    EXPECT_EQ(plugin->Notify(&n, TRUE), 0);
    EXPECT_TRUE(SameLoc(plugin->m_rowList ? *reinterpret_cast<MidiEventLocator *>(
                                               static_cast<BYTE *>(plugin->m_rowList->storage) + 12)
                                         : MidiEventLocator{},
                        MidiEventLocator{track, block, 999}));
    // A row the list does not hold: 1.
    n.item = {track, block, 12345};
    EXPECT_EQ(plugin->Notify(&n, TRUE), 1);
}

TEST_F(NotifyTest, ADeletionRemovesItsRowAtOnce)
{
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Delete(MIDI_LEVEL_EVENT, &notes[1]), S_OK);
    store->End(TRUE);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(SameLoc(rows[0], notes[0]));
    EXPECT_TRUE(SameLoc(rows[1], notes[2]));
    EXPECT_EQ(plugin->m_notifyQueue, nullptr);

    // Deleting what is not listed answers 1 and posts nothing.
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DataChanged, MIDI_CHANGE_DELETED, MIDI_LEVEL_EVENT);
    n.item = notes[1];
    page->Pump();
    int before = page->dataChanged;
    EXPECT_EQ(plugin->Notify(&n, TRUE), 1);
    page->Pump();
    EXPECT_EQ(page->dataChanged, before);
}

TEST_F(NotifyTest, ADeletionFromAnotherThreadWaitsForTheWindow)
{
    store->SetNotifyMode(TestEventStore::NotifyWorker);
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Delete(MIDI_LEVEL_EVENT, &notes[0]), S_OK);
    store->End(TRUE);
    store->WaitForWorker();
    EXPECT_EQ(Rows().size(), 3u);
    page->Pump();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(SameLoc(rows[0], notes[1]));
}

TEST_F(NotifyTest, ReplayedInsertsKeepTheChannelFilterAndNeverListARowTwice)
{
    plugin->SetChannelMask(0x0001);   // channel 0 only
    ASSERT_EQ(Rows().size(), 3u);
    store->SetNotifyMode(TestEventStore::NotifyHeld);
    MidiEventLocator hidden = InsertEvent(track, block, NoteAt(100, 61, 5));
    MidiEventLocator shown = InsertEvent(track, block, NoteAt(200, 62, 0));
    // The view is rebuilt before the window drains: the new rows are there already.
    plugin->SetShownKinds(MIDI_KIND_NOTE);
    ASSERT_EQ(Rows().size(), 4u);
    store->ReleaseHeld();
    page->Pump();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(SameLoc(rows[1], shown));
    for (const auto &r : rows) EXPECT_FALSE(SameLoc(r, hidden));

    // Applied directly: a hidden channel answers 0 and lists nothing.
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DataChanged, MIDI_CHANGE_INSERTED, MIDI_LEVEL_EVENT);
    n.item = n.newPlace = hidden;
    EXPECT_EQ(plugin->Notify(&n, FALSE), 0);
    EXPECT_EQ(Rows().size(), 4u);
}

// Rows as a fresh build lists them.
std::vector<MidiEventLocator> BuiltRows(TestHost *host)
{
    HostPlugIn *fresh = HostPlugIn::Create();
    DWORD caps = 0;
    fresh->Attach(host->Unknown(), nullptr, 1, 0, &caps);
    fresh->RebuildTrackList(TRUE);
    fresh->BuildRows(-1, -1);
    std::vector<MidiEventLocator> v;
    for (int i = 0; i < fresh->GetRowCount(); ++i) {
        MidiEventLocator l;
        fresh->GetRowLocator(i, &l);
        v.push_back(l);
    }
    fresh->Detach();
    fresh->Release();
    return v;
}

// A worker's inserts and deletions, drained in runs, leave the rows a fresh build gives: ties
// after their equals in arrival order, across tracks by order value, nothing listed twice.
TEST_F(NotifyTest, DrainedRunsOfInsertsAndDeletionsListWhatAFreshBuildLists)
{
    for (int i = 0; i < 60; ++i) notes.push_back(L3(store->AddEvent(track, block, NoteAt((i / 3) * 120, 60))));
    ASSERT_EQ(plugin->BuildRows(-1, -1), S_OK);
    store->SetNotifyMode(TestEventStore::NotifyWorker);
    std::vector<MidiEventLocator> added;
    unsigned seed = 7;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 25; ++i) {
            bool onConductor = next() % 4 == 0;
            LONGLONG t = (LONGLONG)(next() % 24) * 120;   // most on the times of listed rows
            added.push_back(onConductor ? InsertEvent(conductor, conductorBlock, NoteAt(t, 70))
                                        : InsertEvent(track, block, NoteAt(t, 61)));
        }
        for (int i = 0; i < 8; ++i) {
            std::vector<MidiEventLocator> &from = i % 2 ? added : notes;
            size_t at = next() % from.size();
            ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
            ASSERT_EQ(store->Delete(MIDI_LEVEL_EVENT, &from[at]), S_OK);
            store->End(TRUE);
            from.erase(from.begin() + (long)at);
        }
    }
    store->WaitForWorker();
    // The same insertion heard twice is listed once.
    MidiNotifyRecord again = testhost::NotifyRecord(MidiNotify_DataChanged, MIDI_CHANGE_INSERTED, MIDI_LEVEL_EVENT);
    again.item = again.newPlace = added[3];
    ASSERT_EQ(plugin->QueueNotify(&again), S_OK);
    page->Pump();
    EXPECT_EQ(page->dataChanged, 1);   // one drain took every run
    std::vector<MidiEventLocator> rows = Rows(), built = BuiltRows(host);
    ASSERT_EQ(rows.size(), built.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(SameLoc(rows[i], built[i])) << i;
}

// Replayed inserts into a shown track that had no rows: ties on time and channel, the first and
// the last places, a kind and a channel the view hides, and one that is gone before the replay.
TEST_F(NotifyTest, InsertsIntoAnEmptyTrackListWhatAFreshBuildLists)
{
    plugin->SetShownKinds(MIDI_KINDS_ALL & ~MIDI_KIND_CONTROL);
    plugin->SetChannelMask(0xFFFF & ~(1u << 9));
    ASSERT_EQ(plugin->BuildRows(0, -1), S_OK);
    ASSERT_TRUE(Rows().empty());
    store->SetNotifyMode(TestEventStore::NotifyWorker);
    std::vector<MidiEventLocator> shown;
    for (LONGLONG t : {480LL, 480LL, 0LL, 960LL, 480LL})
        shown.push_back(InsertEvent(conductor, conductorBlock, NoteAt(t, 60, 2)));
    shown.push_back(InsertEvent(conductor, conductorBlock, NoteAt(480, 61, 1)));
    shown.push_back(InsertEvent(conductor, conductorBlock, NoteAt(480, 62, 0xFFFFFFFF)));
    InsertEvent(conductor, conductorBlock, NoteAt(480, 63, 9));   // a hidden channel
    InsertEvent(conductor, conductorBlock, testhost::Short(MIDI_KIND_CONTROL, 480, 2, 7, 100));
    MidiEventLocator gone = InsertEvent(conductor, conductorBlock, NoteAt(480, 64, 2));
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Delete(MIDI_LEVEL_EVENT, &gone), S_OK);
    store->End(TRUE);
    store->WaitForWorker();
    page->Pump();
    ASSERT_TRUE(plugin->m_stateFlags & KWPLUGIN_ROWS_VALID);   // placed by the replay, not rebuilt
    std::vector<MidiEventLocator> rows = Rows();
    ASSERT_EQ(rows.size(), shown.size());
    HostPlugIn *fresh = HostPlugIn::Create();
    DWORD caps = 0;
    fresh->Attach(host->Unknown(), nullptr, 1, 0, &caps);
    fresh->RebuildTrackList(TRUE);
    fresh->SetShownKinds(MIDI_KINDS_ALL & ~MIDI_KIND_CONTROL);
    fresh->SetChannelMask(0xFFFF & ~(1u << 9));
    fresh->BuildRows(0, -1);
    ASSERT_EQ(fresh->GetRowCount(), (int)rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        MidiEventLocator l;
        fresh->GetRowLocator((int)i, &l);
        EXPECT_TRUE(SameLoc(rows[i], l)) << i;
    }
    fresh->Detach();
    fresh->Release();
    store->SetNotifyMode(TestEventStore::NotifyImmediate);
}

// The place of a new row costs reads of O(log n) rows, each track read once.
TEST_F(NotifyTest, ANewRowIsPlacedWithLogarithmicReads)
{
    for (int i = 0; i < 4093; ++i) store->AddEvent(track, block, NoteAt(1000 + i * 10, 60));
    ASSERT_EQ(plugin->BuildRows(-1, -1), S_OK);
    ASSERT_EQ(Rows().size(), 4096u);
    for (LONGLONG t : {5LL, 20000LL, 20005LL, 99999LL}) {
        SCOPED_TRACE(t);
        InsertEvent(track, block, NoteAt(t, 62));
        store->ClearCalls();
        page->Pump();
        EXPECT_LE(store->CallCount(TestEventStore::M_Read), 12u + 12u);
    }
    // The searches of one drain share their first steps: 64 rows read far fewer than 64 x 16.
    store->SetNotifyMode(TestEventStore::NotifyWorker);
    for (int i = 0; i < 64; ++i) InsertEvent(track, block, NoteAt(1003 + i * 613, 63));
    store->WaitForWorker();
    store->ClearCalls();
    page->Pump();
    EXPECT_LE(store->CallCount(TestEventStore::M_Read), 64u * 12u);
    store->SetNotifyMode(TestEventStore::NotifyImmediate);
    std::vector<MidiEventLocator> rows = Rows(), built = BuiltRows(host);
    ASSERT_EQ(rows.size(), built.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(SameLoc(rows[i], built[i])) << i;
}

TEST_F(NotifyTest, InsertsOutsideTheViewAreNotTaken)
{
    ASSERT_EQ(plugin->BuildRows(1, 0), S_OK);
    DWORD block2 = store->AddBlock(track);
    plugin->RebuildTrackList(TRUE);
    ASSERT_EQ(plugin->BuildRows(1, 0), S_OK);
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DataChanged, MIDI_CHANGE_INSERTED, MIDI_LEVEL_EVENT);
    n.newPlace = {conductor, conductorBlock, store->AddEvent(conductor, conductorBlock, NoteAt(5, 1))};
    EXPECT_EQ(plugin->Notify(&n, FALSE), 1);   // another track
    n.newPlace = {track, block2, store->AddEvent(track, block2, NoteAt(5, 1))};
    EXPECT_EQ(plugin->Notify(&n, FALSE), 1);   // another block
    n.newPlace = {777, 1, 1};
    EXPECT_EQ(plugin->Notify(&n, FALSE), E_UNEXPECTED);
    EXPECT_EQ(Rows().size(), 3u);

    // A kind that is not shown: 0, not listed.
    plugin->SetShownKinds(MIDI_KIND_CONTROL);
    EXPECT_EQ(Rows().size(), 0u);
    n.newPlace = {track, block, store->AddEvent(track, block, NoteAt(6, 2))};
    EXPECT_EQ(plugin->Notify(&n, FALSE), 0);
    EXPECT_EQ(Rows().size(), 0u);
}

TEST_F(NotifyTest, AMoveToABlockOutsideTheViewRemovesTheRow)
{
    DWORD block2 = store->AddBlock(track);
    plugin->RebuildTrackList(TRUE);
    ASSERT_EQ(plugin->BuildRows(1, 0), S_OK);
    ASSERT_EQ(Rows().size(), 3u);
    MidiEventLocator moved;
    ASSERT_EQ(store->MoveEvent(notes[1], track, block2, &moved), S_OK);
    EXPECT_EQ(Rows().size(), 2u);   // removed in the call
    page->Pump();
    EXPECT_EQ(Rows().size(), 2u);   // and not put back

    // Into the view: back after the pump, at its time.
    MidiEventLocator back;
    ASSERT_EQ(store->MoveEvent(moved, track, block, &back), S_OK);
    page->Pump();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(SameLoc(rows[1], back));
}

TEST_F(NotifyTest, TheCurrentTrackIsKeptByIdWhenTracksComeAndGo)
{
    DWORD third = store->AddTrack(3, -1, L"Bass");
    DWORD thirdBlock = store->AddBlock(third);
    store->AddEvent(third, thirdBlock, NoteAt(10, 40));
    plugin->RebuildTrackList(TRUE);
    ASSERT_EQ(plugin->BuildRows(2, -1), S_OK);   // the bass track
    ASSERT_EQ(Rows().size(), 1u);

    // A track inserted before it (order 2 sits between conductor and piano here: 1 < x < 3).
    MidiTrackRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.fixedChannel = -1;
    rec.order = 0;   // sorts first
    BYTE buffer[64] = {};
    memcpy(buffer, &rec, sizeof rec);
    MidiEventLocator newTrack = {0, 0, 0};
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Insert(&newTrack, MIDI_LEVEL_TRACK, buffer), S_OK);
    store->End(TRUE);
    page->Pump();
    ASSERT_EQ(plugin->GetTrackCount(), 4);
    EXPECT_EQ(plugin->GetCurrentTrackId(), third);
    EXPECT_EQ(plugin->m_currentTrack, 3);
    EXPECT_EQ(Rows().size(), 1u);

    // The piano track before it is deleted.
    MidiEventLocator piano = {track, 0, 0};
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Delete(MIDI_LEVEL_TRACK, &piano), S_OK);
    store->End(TRUE);
    page->Pump();
    ASSERT_EQ(plugin->GetTrackCount(), 3);
    EXPECT_EQ(plugin->GetCurrentTrackId(), third);
    EXPECT_EQ(plugin->m_currentTrack, 2);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].track, third);

    // Deleting the current track shows track 0 whole.
    MidiEventLocator bass = {third, 0, 0};
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Delete(MIDI_LEVEL_TRACK, &bass), S_OK);
    store->End(TRUE);
    page->Pump();
    EXPECT_EQ(plugin->m_currentTrack, 0);
    EXPECT_EQ(plugin->m_currentBlock, -1);
}

TEST_F(NotifyTest, ABlockInsertedIntoTheShownTrackIsListed)
{
    MidiEventLocator loc = {track, 0, 0};
    BYTE buffer[64] = {};
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Insert(&loc, MIDI_LEVEL_BLOCK, buffer), S_OK);
    store->End(TRUE);
    EXPECT_EQ(plugin->GetBlockCount(1), 1);   // queued
    page->Pump();
    EXPECT_EQ(plugin->GetBlockCount(1), 2);
    // The same block again (a rebuild listed it already): not twice.
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DataChanged, MIDI_CHANGE_INSERTED, MIDI_LEVEL_BLOCK);
    n.item = n.newPlace = loc;
    EXPECT_EQ(plugin->Notify(&n, FALSE), 0);
    EXPECT_EQ(plugin->GetBlockCount(1), 2);
    // A block of a track that is not shown: listed with its track, and nothing done for the view.
    MidiEventLocator other = {conductor, 777, 0};
    n.item = n.newPlace = other;
    EXPECT_EQ(plugin->Notify(&n, FALSE), 1);
    EXPECT_EQ(plugin->GetBlockCount(0), 2);
    EXPECT_EQ(Rows().size(), 3u);
    n.newPlace.track = 4321;
    EXPECT_EQ(plugin->Notify(&n, FALSE), E_UNEXPECTED);
    n.changeFlags = MIDI_CHANGE_DELETED;
    EXPECT_EQ(plugin->Notify(&n, FALSE), 1);
}

TEST_F(NotifyTest, DispatchByKind)
{
    struct Case {
        const GUID *kind;
        HRESULT fromSink, applied;
        bool queues;
    } cases[] = {
        {&MidiNotify_DE4, 1, 1, false}, {&MidiNotify_DE5, 1, 1, false}, {&MidiNotify_DE3, 1, 1, false},
        {&MidiNotify_DE7, 1, 1, false}, {&MidiNotify_DEE, 0, 1, true},  {&MidiNotify_DE8, 1, 1, false},
        {&MidiNotify_DE9, 0, 0, true},  {&MidiNotify_DEA, 0, 0, true},  {&MidiNotify_DEB, 1, 1, false},
        {&MidiNotify_DEC, 0, 0, false}, {&MidiNotify_DE1, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.kind->Data1);
        plugin->DrainNotifyQueue(TRUE);
        MidiNotifyRecord n = testhost::NotifyRecord(*c.kind);
        EXPECT_EQ(plugin->Notify(&n, TRUE), c.fromSink);
        EXPECT_EQ(plugin->m_notifyQueue != nullptr, c.queues);
        EXPECT_EQ(plugin->Notify(&n, FALSE), c.applied);
    }
    plugin->DrainNotifyQueue(TRUE);
    page->Pump();
    int before = page->dataChanged;

    // Outside the family: 1, nothing posted even with "refresh now".
    MidiNotifyRecord n = testhost::NotifyRecord(IID_IUnknown, MIDI_CHANGE_REFRESHNOW);
    EXPECT_EQ(plugin->Notify(&n, TRUE), 1);
    page->Pump();
    EXPECT_EQ(page->dataChanged, before);
    EXPECT_EQ(plugin->Notify(nullptr, TRUE), E_POINTER);
}

TEST_F(NotifyTest, PostsCarryRefreshNowAndWaitForAPendingRefresh)
{
    // No refresh pending, no "refresh now": nothing posted.
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DE9, 0);
    plugin->m_stateFlags &= ~KWPLUGIN_REFRESH_PENDING;
    n.kind = MidiNotify_DEC;   // sets refresh pending itself
    EXPECT_EQ(plugin->Notify(&n, FALSE), 0);   // applied: no post
    EXPECT_EQ(page->Waiting(KWPAGE_MSG_DATA_CHANGED), 0);
    EXPECT_EQ(plugin->Notify(&n, TRUE), 0);
    ASSERT_EQ(page->Waiting(KWPAGE_MSG_DATA_CHANGED), 1);
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_REFRESH_PENDING);   // taken by the post
    page->Pump();
    EXPECT_EQ(page->dataWParams.back(), 0u);

    n.kind = MidiNotify_DEA;
    n.changeFlags = MIDI_CHANGE_REFRESHNOW;
    EXPECT_EQ(plugin->Notify(&n, TRUE), 0);
    page->Pump();
    EXPECT_EQ(page->dataWParams.back(), 1u);
}

// A host that sends a bracket's records at its end marks only the last "refresh now": the
// changes applied in the call post once, with that last record.
TEST_F(NotifyTest, ABatchOfChangesPostsOnceWithItsLastRecord)
{
    store->SetNotifyMode(TestEventStore::NotifyAtEnd);
    plugin->m_stateFlags &= ~KWPLUGIN_REFRESH_PENDING;
    MidiEventRecord r = NoteAt(0, 61);
    ASSERT_EQ(store->Begin(TRUE, L"test"), S_OK);
    ASSERT_EQ(store->Modify(&notes[0], MIDI_LEVEL_EVENT, &r, MIDI_MASK_ALL), S_OK);
    ASSERT_EQ(store->Delete(MIDI_LEVEL_EVENT, &notes[2]), S_OK);
    EXPECT_EQ(page->Waiting(KWPAGE_MSG_DATA_CHANGED), 0) << "nothing before the end";
    store->End(TRUE);
    std::vector<DWORD> flags;
    for (const auto &n : store->Sent()) flags.push_back(n.changeFlags & MIDI_CHANGE_REFRESHNOW);
    EXPECT_EQ(flags.back(), MIDI_CHANGE_REFRESHNOW);
    EXPECT_EQ(Rows().size(), 2u) << "the deletion was applied in the call";
    EXPECT_EQ(page->Waiting(KWPAGE_MSG_DATA_CHANGED), 1);
    page->Pump();
    EXPECT_EQ(page->dataChanged, 1);
}

TEST_F(NotifyTest, ARecordQueuedDuringTheReplayIsNotStranded)
{
    bool once = false;
    plugin->onReplayDEA = [&](const MidiNotifyRecord *) {
        if (once) return;
        once = true;
        // The host reports again while the window replays (from its own thread).
        MidiNotifyRecord again = testhost::NotifyRecord(MidiNotify_DEA);
        std::thread worker([&] { plugin->Notify(&again, TRUE); });
        worker.join();
    };
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DEA);
    ASSERT_EQ(plugin->Notify(&n, TRUE), 0);
    page->Pump();
    EXPECT_EQ(page->dataChanged, 2);   // the second record got a post of its own and was drained
    EXPECT_EQ(plugin->m_notifyQueue, nullptr);
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_DATA_POSTED);
}

TEST_F(NotifyTest, DrainResults)
{
    EXPECT_EQ(plugin->DrainNotifyQueue(FALSE), 1);   // no queue
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DE9);
    plugin->QueueNotify(&n);
    plugin->m_stateFlags |= KWPLUGIN_DATA_POSTED;
    EXPECT_EQ(plugin->DrainNotifyQueue(TRUE), 0);   // discarded
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_DATA_POSTED);
    EXPECT_EQ(plugin->m_notifyQueue, nullptr);
    EXPECT_EQ(plugin->QueueNotify(nullptr), E_POINTER);
}

TEST_F(NotifyTest, TransportSinkForwardsToThePage)
{
    auto results = host->SendTransport(5, 6);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(page->Waiting(KWPAGE_MSG_POSITION_CHANGED), 1);
}

TEST_F(NotifyTest, SinksAreAdvisedWhileAttached)
{
    EXPECT_EQ(host->NotifyAdvises(), 1u);
    EXPECT_EQ(host->TransportAdvises(), 1u);
    plugin->Detach();
    EXPECT_EQ(host->NotifyAdvises(), 0u);
    EXPECT_EQ(host->TransportAdvises(), 0u);
    EXPECT_TRUE(host->SendNotify(testhost::NotifyRecord(MidiNotify_DEA)).empty());
}

}  // namespace

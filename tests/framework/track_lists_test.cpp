// Track, block and row lists: order, filters, lazy rebuilds and accessors.
#include "store_fixture.h"

using namespace storetest;

namespace {

using TrackListTest = StoreFixture;

// Rows across tracks and blocks: time, then the track's order value, then the channel with
// -1 first. Later blocks go in by sorted insertion, so their events interleave.
TEST_F(TrackListTest, RowsFollowTimeThenTrackOrderThenChannel) {
    // The first argument of AddTrack is the order value that sorts the track: 3, 5 and 7 for a, b
    // and c. Track c gets two blocks, so rows from c2 have to be merged among those already
    // gathered from c1.
    DWORD a = store->AddTrack(3), a1 = store->AddBlock(a);
    DWORD b = store->AddTrack(5), b1 = store->AddBlock(b);
    DWORD c = store->AddTrack(7), c1 = store->AddBlock(c), c2 = store->AddBlock(c);
    DWORD a0 = store->AddEvent(a, a1, Note(0, 60, 1));
    DWORD a10 = store->AddEvent(a, a1, Note(10, 60, 1));
    DWORD a20 = store->AddEvent(a, a1, Note(20, 60, 1));
    DWORD b5 = store->AddEvent(b, b1, Note(5, 60, 1));
    DWORD b10 = store->AddEvent(b, b1, Note(10, 60, 1));
    DWORD b15 = store->AddEvent(b, b1, Note(15, 60, 1));
    // These three events share time and track, so the channel alone decides: -1, then 2, then 9.
    // The -1 event lies in c2 and must land before a row that c1 supplied earlier.
    DWORD c30ch2 = store->AddEvent(c, c1, Note(30, 60, 1, 2));
    DWORD c30ch9 = store->AddEvent(c, c2, Note(30, 60, 1, 9));
    DWORD c30none = store->AddEvent(c, c2, Note(30, 60, 1, (DWORD)-1));
    Rebuild();
    // At time 10 tracks a and b both have an event, and a comes first because its order value 3 is
    // below 5.
    std::vector<MidiEventLocator> want = {L(a, a1, a0),      L(b, b1, b5),  L(a, a1, a10),
                                          L(b, b1, b10),     L(b, b1, b15), L(a, a1, a20),
                                          L(c, c2, c30none), L(c, c1, c30ch2), L(c, c2, c30ch9)};
    EXPECT_EQ(Rows(), want);
}

// Rows that compare equal (one time, track and channel) keep the host's order, across blocks too:
// a bank select stays before the program change it precedes.
TEST_F(TrackListTest, EqualRowsKeepTheHostsOrder) {
    DWORD t = store->AddTrack(1), b1 = store->AddBlock(t), b2 = store->AddBlock(t);
    // The controller numbers run 0, 32, 7 and then 10 behind a program change, so breaking the tie
    // by number or by kind would give another sequence and fail the test.
    DWORD bank = store->AddEvent(t, b1, Ev(MIDI_KIND_CONTROL, 10, 0, 0, 1));
    DWORD bankLsb = store->AddEvent(t, b1, Ev(MIDI_KIND_CONTROL, 10, 0, 32, 0));
    DWORD volume = store->AddEvent(t, b1, Ev(MIDI_KIND_CONTROL, 10, 0, 7, 100));
    DWORD program = store->AddEvent(t, b2, Ev(MIDI_KIND_PROGRAM, 10, 0, 5, 0));
    DWORD pan = store->AddEvent(t, b2, Ev(MIDI_KIND_CONTROL, 10, 0, 10, 64));
    Rebuild();
    EXPECT_EQ(Rows(), (std::vector<MidiEventLocator>{L(t, b1, bank), L(t, b1, bankLsb), L(t, b1, volume),
                                                      L(t, b2, program), L(t, b2, pan)}));
}

// Calls the two comparators directly. They are given locators and read the times, order values and
// channels from the store passed as the first argument, so no row list is needed.
TEST_F(TrackListTest, ComparatorsOrderByTheHostsRecords) {
    DWORD t5 = store->AddTrack(5), b5 = store->AddBlock(t5);
    // The track with the lower order value is added second, so a comparison by insertion order
    // would be caught. Its second argument makes 4 the channel its events are shown under.
    DWORD t3 = store->AddTrack(3, 4), b3 = store->AddBlock(t3);
    DWORD e5 = store->AddEvent(t5, b5, Note(10, 60, 1, 0));
    DWORD e3 = store->AddEvent(t3, b3, Note(10, 60, 1, 9));   // shown under channel 4
    DWORD e3none = store->AddEvent(t3, b3, Note(10, 60, 1, (DWORD)-1));
    DWORD e3later = store->AddEvent(t3, b3, Note(11, 60, 1, 0));
    // The static_cast turns the store into an interface pointer before it becomes an integer.
    // Without it the integer would hold the address of the whole object, which can differ from
    // that of its interface part.
    LPARAM crit = reinterpret_cast<LPARAM>(static_cast<IMidiEventStore *>(store));
    MidiEventLocator l5 = L(t5, b5, e5), l3 = L(t3, b3, e3), l3n = L(t3, b3, e3none), l3l = L(t3, b3, e3later);
    MidiEventLocator missing = L(t3, b3, 99999);
    // The test holds a Begin and End pair open itself while the comparators read from the store.
    store->Begin(FALSE, nullptr);
    EXPECT_LT(CMidiPlugInBase::CompareRowLocators(crit, &l3, &l5), 0) << "order 3 before order 5";
    EXPECT_GT(CMidiPlugInBase::CompareRowLocators(crit, &l3l, &l5), 0) << "time first";
    // An event without a channel keeps -1 even in a track with channel 4, so it sorts before l3,
    // which is shown under 4.
    EXPECT_LT(CMidiPlugInBase::CompareRowLocators(crit, &l3n, &l3), 0) << "channel -1 first";
    EXPECT_EQ(CMidiPlugInBase::CompareRowLocators(crit, &l3, &l3), 0);
    // No event has the id 99999, so its time counts as 0, which is below the 10 of l3.
    EXPECT_LT(CMidiPlugInBase::CompareRowLocators(crit, &missing, &l3), 0) << "a failed read compares as zeros";
    EXPECT_GT(CMidiPlugInBase::CompareTrackLocators(crit, &l5, &l3), 0);
    // Two events of one track are equal here, because the track comparator does not look at the
    // event.
    EXPECT_EQ(CMidiPlugInBase::CompareTrackLocators(crit, &l3, &l3n), 0);
    store->End(FALSE);
}

// The channel filter works on the channel an event is shown under.
TEST_F(TrackListTest, ChannelAndKindFilters) {
    // Channel 4 of the track replaces the 0 and 1 that its first two events carry. The meta event
    // has no channel and passes whichever of the masks below is set.
    DWORD t = store->AddTrack(1, 4), b = store->AddBlock(t);
    std::vector<BYTE> name = {0x03, 'X'};
    DWORD ch0 = store->AddEvent(t, b, Note(0, 60, 1, 0));
    DWORD ch1 = store->AddEvent(t, b, Ev(MIDI_KIND_CONTROL, 1, 1, 7, 100));
    DWORD none = store->AddEvent(t, b, Meta(2, name));
    DWORD u = store->AddTrack(2), ub = store->AddBlock(u);
    DWORD u2 = store->AddEvent(u, ub, Note(3, 60, 1, 2));
    Rebuild();
    // Bit n of the mask stands for channel n. 0x0010 therefore picks the events shown under
    // channel 4, and 0x0004 the note on channel 2, while 0x0001 finds no channel event at all,
    // although ch0 carries channel 0.
    struct Case { DWORD kinds; DWORD mask; std::vector<MidiEventLocator> rows; } cases[] = {
        {MIDI_KINDS_ALL, 0x0010, {L(t, b, ch0), L(t, b, ch1), L(t, b, none)}},
        {MIDI_KINDS_ALL, 0x0001, {L(t, b, none)}},
        {MIDI_KINDS_ALL, 0x0004, {L(t, b, none), L(u, ub, u2)}},
        {MIDI_KIND_NOTE, 0xFFFF, {L(t, b, ch0), L(u, ub, u2)}},
        {MIDI_KIND_META | MIDI_KIND_CONTROL, 0xFFFF, {L(t, b, ch1), L(t, b, none)}},
    };
    for (const auto &c : cases) {
        plugin->SetShownKinds(c.kinds);
        plugin->SetChannelMask(c.mask);
        EXPECT_EQ(Rows(), c.rows) << std::hex << c.kinds << " " << c.mask;
    }
    EXPECT_EQ(plugin->GetRowCountForKinds(MIDI_KIND_SYSEX), 0);
    // The answer is not the number of meta rows. The last case left one control and one meta row
    // in the list, and asking for meta gives both.
    EXPECT_EQ(plugin->GetRowCountForKinds(MIDI_KIND_META), 2);
}

TEST_F(TrackListTest, RowsAreRebuiltOnlyWhenTheViewChanged) {
    DWORD t = store->AddTrack(1), b = store->AddBlock(t);
    store->AddEvent(t, b, Note(0, 60, 1));
    store->AddEvent(t, b, Ev(MIDI_KIND_CONTROL, 1, 0, 7, 1));
    Rebuild();
    // Counts the First calls made on the store, since equal row counts alone cannot show whether
    // the events were walked again.
    auto walks = [&] { return store->CallCount(TestEventStore::M_First); };
    EXPECT_EQ(plugin->GetRowCount(), 2);
    size_t n = walks();
    EXPECT_EQ(plugin->GetRowCount(), 2);
    plugin->SetShownKinds(MIDI_KINDS_ALL);
    plugin->SetChannelMask(plugin->GetChannelMask());
    EXPECT_EQ(plugin->GetRowCount(), 2);
    EXPECT_EQ(walks(), n) << "same view: no new enumeration";
    // A changed filter only marks the rows as stale. Until GetRowCount rebuilds them,
    // GetCurrentTrackBlock answers S_FALSE. After that it reports -1 and -1, the choice of all
    // tracks and blocks.
    plugin->SetShownKinds(MIDI_KIND_NOTE);
    int track, block;
    EXPECT_EQ(plugin->GetCurrentTrackBlock(&track, &block), S_FALSE);
    EXPECT_EQ(plugin->GetRowCount(), 1);
    EXPECT_EQ(walks(), n + 1);
    EXPECT_EQ(plugin->GetCurrentTrackBlock(&track, &block), S_OK);
    EXPECT_EQ(track, -1);
    EXPECT_EQ(block, -1);
    plugin->SetChannelMask(0);
    EXPECT_EQ(plugin->GetRowCount(), 0);
}

// BuildRows takes places in the lists, not ids: the track's index, then the block's index within
// that track, with -1 for all of them.
TEST_F(TrackListTest, TrackAndBlockChoices) {
    DWORD t0 = store->AddTrack(1), t0b = store->AddBlock(t0);
    DWORD t1 = store->AddTrack(2);
    DWORD blocks[3], events[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = store->AddBlock(t1);
        events[i] = store->AddEvent(t1, blocks[i], Note(i, 60, 1));
    }
    store->AddEvent(t0, t0b, Note(0, 60, 1));
    Rebuild();
    EXPECT_EQ(plugin->BuildRows(0, 1), S_OK);
    // The count is read from the list itself, because GetRowCount may rebuild stale rows first. A
    // block index past the end is S_OK with no rows, unlike a track index past the end, which
    // gives S_FALSE below.
    EXPECT_EQ(plugin->m_rowList->count, 0) << "track 0 has one block only";
    EXPECT_EQ(plugin->BuildRows(1, 1), S_OK);
    EXPECT_EQ(Rows(), (std::vector<MidiEventLocator>{L(t1, blocks[1], events[1])}));
    EXPECT_EQ(plugin->BuildRows(1, -1), S_OK);
    EXPECT_EQ(plugin->GetRowCount(), 3);
    EXPECT_EQ(plugin->BuildRows(2, -1), S_FALSE);
    EXPECT_EQ(plugin->m_stateFlags & KWPLUGIN_ROWS_VALID, 0u);
    // The three rows of the previous choice are gone after the refused one, and asking for the
    // count neither restores them nor falls back to all tracks.
    EXPECT_EQ(plugin->GetRowCount(), 0);
    EXPECT_EQ(plugin->BuildRows(-1, -1), S_OK);
    EXPECT_EQ(plugin->GetRowCount(), 4);
}

TEST_F(TrackListTest, UsedChannelsSkipTheConductorTrackAndAreNeverCleared) {
    store->AddTrack(0, -1);   // conductor
    store->AddTrack(1, 3);
    store->AddTrack(2, 3);
    store->AddTrack(3, 5);
    Rebuild();
    // Channels 3 and 5 give 0x08 + 0x20 = 0x28. The two tracks on channel 3 count once, and the -1
    // of the conductor track adds nothing.
    EXPECT_EQ(plugin->GetUsedChannelMask(), 0x28u);
    EXPECT_EQ(plugin->GetUsedChannelCount(), 2);
    // The same -1 on a track other than the conductor counts as all 16 channels.
    store->AddTrack(4, -1);
    Rebuild();
    EXPECT_EQ(plugin->GetUsedChannelMask(), 0xFFFFu);
    EXPECT_EQ(plugin->GetUsedChannelCount(), 16);
    EXPECT_EQ(plugin->GetTrackCount(), 5);
}

TEST_F(TrackListTest, EnumerationFailuresKeepWhatWasGathered) {
    DWORD t0 = store->AddTrack(1);
    store->AddBlock(t0);
    DWORD t1 = store->AddTrack(2);
    store->AddBlock(t1);
    store->AddBlock(t1);
    // blocks of the second track: First succeeds, the Next fails
    store->FailCall(TestEventStore::M_Next, 2, E_FAIL);
    // The error is returned, but both tracks stay listed with the blocks found before it, so track
    // 1 has one of its two.
    EXPECT_EQ(plugin->RebuildTrackList(TRUE), E_FAIL);
    EXPECT_EQ(plugin->GetTrackCount(), 2);
    EXPECT_EQ(plugin->GetBlockCount(0), 1);
    EXPECT_EQ(plugin->GetBlockCount(1), 1);
    EXPECT_EQ(plugin->m_stateFlags & 3u, 3u) << "enumerated, even after the failure";
    // a failing track walk is returned at once
    store->FailCall(TestEventStore::M_First, 1, E_OUTOFMEMORY);
    EXPECT_EQ(plugin->RebuildTrackList(TRUE), E_OUTOFMEMORY);
    // Nothing was gathered before this failure, and the two tracks of the earlier call were
    // dropped too.
    EXPECT_EQ(plugin->GetTrackCount(), 0);
    // A depth of 0 shows that both failing calls closed what they had opened on the store.
    EXPECT_EQ(store->Depth(), 0);
    Rebuild();
    // The planned failures are used up, so everything is found again. With -1 the blocks of all
    // tracks are added up: 1 + 2.
    EXPECT_EQ(plugin->GetBlockCount(-1), 3);
}

TEST_F(TrackListTest, Accessors) {
    DWORD t0 = store->AddTrack(1, -1, L"Conductor");
    DWORD t1 = store->AddTrack(2, 0, L"Piano left hand");
    DWORD b0 = store->AddBlock(t1, L"Verse"), b1 = store->AddBlock(t1, L"Chorus");
    DWORD e = store->AddEvent(t1, b1, Note(0, 60, 1));
    Rebuild();
    MidiEventLocator l;
    EXPECT_EQ(plugin->GetTrackLocator(1, &l), S_OK);
    EXPECT_EQ(l, L(t1));
    EXPECT_EQ(plugin->GetTrackLocator(2, &l), S_FALSE);
    // Six characters hold five and the terminator, so longer names are cut to fit and the call
    // still answers S_OK.
    WCHAR text[6];
    EXPECT_EQ(plugin->GetTrackName(1, text, 6), S_OK);
    EXPECT_STREQ(text, L"Piano");
    EXPECT_EQ(plugin->GetBlockName(1, 1, text, 6), S_OK);
    EXPECT_STREQ(text, L"Choru");
    EXPECT_EQ(plugin->GetBlockName(1, 2, text, 6), S_FALSE);
    EXPECT_EQ(plugin->GetBlockLocator(1, 0, &l), S_OK);
    EXPECT_EQ(l, L(t1, b0));
    EXPECT_EQ(plugin->GetBlockLocator(0, 0, &l), S_FALSE);
    EXPECT_EQ(plugin->GetBlockCount(5), 0);
    MidiTrackRecord tr;
    ASSERT_EQ(plugin->GetTrackRecord(0, &tr), S_OK);
    EXPECT_STREQ(tr.name, L"Conductor");
    // The record comes with a name that the caller has to free.
    MidiTrackRecord_FreeName(&tr);

    EXPECT_EQ(plugin->GetRowCount(), 1);
    MidiEventLocator probe = L(t1, b1, e);
    // The first argument chooses the list to search: 1 for tracks, 2 for blocks, 3 for rows. The
    // result is the index found there, or -1 if there is no match or no such list.
    EXPECT_EQ(plugin->FindLocator(1, &probe), 1);
    EXPECT_EQ(plugin->FindLocator(2, &probe), 1);
    EXPECT_EQ(plugin->FindLocator(3, &probe), 0);
    EXPECT_EQ(plugin->FindLocator(4, &probe), -1);
    probe.block = b0;
    EXPECT_EQ(plugin->FindLocator(3, &probe), -1);
    EXPECT_TRUE(plugin->IsEventInRows(&probe)) << "the event id alone decides";
    // Block b1 belongs to t1, so pairing it with t0 finds nothing: the block id is not enough by
    // itself.
    probe = L(t0, b1, 0);
    EXPECT_EQ(plugin->FindLocator(2, &probe), -1);
}

}  // namespace

// Host records and the undo bracket.
#include "store_fixture.h"

using namespace storetest;

namespace {

// Each case clears one record and compares the live task memory count with the count at the start.
// A freed buffer brings the count back to before; the wave buffer outlives the clear, so that case
// expects before + 1.
TEST(HostRecords, ClearFreesBufferKindsOnlyAndLeavesAClearedRecord) {
    TaskMemSpy &spy = TaskMemSpy::Instance();
    size_t before = spy.Live();
    struct Case { DWORD kind; bool buffer; bool freed; } cases[] = {
        {MIDI_KIND_META, true, true},
        {MIDI_KIND_SYSEX, true, true},
        {MIDI_KIND_LONGMSG, true, true},
        {MIDI_KIND_WAVE, true, false},     // wave data is not the reader's
        {MIDI_KIND_PITCHBEND, false, false},
    };
    for (const auto &c : cases) {
        MidiEventRecord r;
        MidiEventRecord_Init(&r);
        r.kind = c.kind;
        r.time = 123;
        // Clear nulls r.buffer for the wave kind too, so this copy of the address is the one way
        // left to free that block.
        void *mem = nullptr;
        if (c.buffer) {
            mem = CoTaskMemAlloc(5);
            r.buffer = static_cast<BYTE *>(mem);
            r.length = 5;
        } else {
            r.data[0] = 0;
            r.data[1] = 64;
        }
        EXPECT_EQ(MidiEventRecord_Clear(&r), S_OK);
        EXPECT_EQ(r.kind, (DWORD)MIDI_KIND_NONE);
        EXPECT_EQ(r.time, 0);
        EXPECT_EQ(r.buffer, nullptr);
        EXPECT_EQ(spy.Live(), before + (c.buffer && !c.freed ? 1 : 0)) << std::hex << c.kind;
        // Freeing the wave block here lets the next case start from the same count again.
        if (c.buffer && !c.freed) CoTaskMemFree(mem);
    }
    EXPECT_EQ(spy.Live(), before);
}

TEST(HostRecords, PitchBendValue) {
    // The two bytes carry seven bits each and the middle is taken off: high * 128 + low - 8192. So
    // 64 and 0 give 0, 127 and 127 give 16383 - 8192 = 8191, and 0 and 0 give -8192.
    struct Case { BYTE low, high; int value; } cases[] = {{0, 64, 0}, {127, 127, 8191}, {0, 0, -8192}};
    for (const auto &c : cases) {
        MidiEventRecord r = Ev(MIDI_KIND_PITCHBEND, 0, 0, c.low, c.high);
        EXPECT_EQ(MidiEventRecord_GetPitchBend(&r), c.value);
    }
}

TEST(HostRecords, TrackNameIsFreedOnce) {
    MidiTrackRecord t;
    MidiTrackRecord_Init(&t);
    t.name = static_cast<WCHAR *>(CoTaskMemAlloc(8));
    MidiTrackRecord_FreeName(&t);
    EXPECT_EQ(t.name, nullptr);
    MidiTrackRecord_FreeName(&t);   // harmless the second time
}

using UndoGroupTest = StoreFixture;

// The plug-in passes both matched Ends to the store, which makes one group of the nested pair
// under the outer name. At nesting 0 a further End returns S_FALSE and stops in the plug-in, so
// the store sees two Ends, not three.
TEST_F(UndoGroupTest, NestedGroupsCountAndAStrayEndIsHarmless) {
    EXPECT_EQ(plugin->BeginUndoGroup(TRUE, L"Outer"), S_OK);
    EXPECT_EQ(plugin->BeginUndoGroup(TRUE, L"Inner"), S_OK);
    EXPECT_EQ(plugin->m_undoNesting, 2);
    EXPECT_EQ(plugin->EndUndoGroup(TRUE), S_OK);
    EXPECT_EQ(plugin->EndUndoGroup(TRUE), S_OK);
    EXPECT_EQ(plugin->EndUndoGroup(TRUE), S_FALSE);
    EXPECT_EQ(store->CallCount(TestEventStore::M_End), 2u);
    auto groups = store->Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, L"Outer");
}

// A group whose store went away while it was open is still closed in the count.
TEST_F(UndoGroupTest, AGroupOutlivingItsStoreLeavesNoStrayEnd) {
    EXPECT_EQ(plugin->BeginUndoGroup(TRUE, L"x"), S_OK);
    // The pointer is taken out and put back with no change to its reference count, so the
    // plug-in's one reference stays in balance.
    IMidiEventStore *kept = plugin->m_eventStore;
    plugin->m_eventStore = nullptr;
    EXPECT_EQ(plugin->EndUndoGroup(TRUE), S_OK);
    EXPECT_EQ(plugin->m_undoNesting, 0);
    plugin->m_eventStore = kept;
    EXPECT_EQ(plugin->EndUndoGroup(TRUE), S_FALSE);
    EXPECT_EQ(store->CallCount(TestEventStore::M_End), 0u);
    // Begin reached the store but End did not, so its depth is still 1, and TearDown would report
    // an open bracket without this call.
    store->End(FALSE);   // the host's side of the group that lost its plug-in
}

TEST_F(UndoGroupTest, AFailingBeginIsReturnedAndNotCounted) {
    store->FailCall(TestEventStore::M_Begin, 1, E_ACCESSDENIED);
    EXPECT_EQ(plugin->BeginUndoGroup(TRUE, L"x"), E_ACCESSDENIED);
    EXPECT_EQ(plugin->m_undoNesting, 0);
    EXPECT_EQ(plugin->EndUndoGroup(TRUE), S_FALSE);
    EXPECT_EQ(store->CallCount(TestEventStore::M_End), 0u);
}

TEST_F(UndoGroupTest, NamesComeFromTheVocabulary) {
    struct Case { UINT id; const wchar_t *text; } cases[] = {
        {348, L"Edit MIDI Event"}, {349, L"Delete MIDI Event"}, {350, L"Insert MIDI Event"},
        {351, L"Edit Track"},      {352, L"Delete Track"},      {353, L"Insert Track"},
        {356, L"Insert Block"},    {375, L"Block %d"},          {377, L"Quantize MIDI events"},
    };
    for (const auto &c : cases) EXPECT_STREQ(KwGetString(g_hKwKernelLang, c.id), c.text) << c.id;
    ASSERT_EQ(plugin->BeginUndoGroupId(TRUE, 377), S_OK);
    // Ending with FALSE still leaves the group in Groups(), so its name can be read there.
    plugin->EndUndoGroup(FALSE);
    EXPECT_EQ(store->Groups().at(0).name, L"Quantize MIDI events");
}

TEST_F(UndoGroupTest, MonitorFlagIsOptionBitZero) {
    // Starting from another set bit shows that the setter changes bit 0 alone: 0x10 becomes 0x11
    // and then 0x10 again.
    plugin->m_options = 0x10;
    plugin->SetMonitorFlag(TRUE);
    EXPECT_EQ(plugin->m_options, 0x11u);
    EXPECT_TRUE(plugin->GetMonitorFlag());
    plugin->SetMonitorFlag(FALSE);
    EXPECT_EQ(plugin->m_options, 0x10u);
    EXPECT_FALSE(plugin->GetMonitorFlag());
}

}  // namespace

// The editor's plug-in object linked statically, with a page of the framework attached, for
// what the module's COM face cannot show: MIDI input reaching the page, notification rules.
#include "dll_fixture.h"

#include "editlist/plugin.h"
#include "framework/page_base.h"

#include <new>
#include <string.h>

namespace {

// A page that does nothing but keep the records handed to it, so a test can see exactly what the
// plug-in let through. Constructor and destructor are private: objects come from Make and go
// through DeleteThis.
class RecordingPage : public CMidiPlugInPageBase {
public:
    static RecordingPage *Make()
    {
        // The memory must come from this allocator, because DeleteThis returns it with
        // KwPlugIn_FreeObject.
        void *block = KwPlugIn_AllocObject(sizeof(RecordingPage));
        RecordingPage *p = new (block) RecordingPage();
        // This is the test's own reference, which TearDown gives back last and where Release must
        // return 0.
        p->AddRef();
        return p;
    }
    HRESULT OnMidiInput(const MidiEventRecord *record) override
    {
        // Stores a copy of the record, so its fields can be read after the delivery has returned.
        received.push_back(*record);
        return S_OK;
    }
    // Placement new has no matching delete, so the destructor is called by hand and the block is
    // freed separately, and only when freeMemory asks for it.
    void DeleteThis(BOOL freeMemory) override
    {
        this->~RecordingPage();
        if (freeMemory) KwPlugIn_FreeObject(this);
    }
    std::vector<MidiEventRecord> received;

private:
    RecordingPage() : CMidiPlugInPageBase(nullptr) {}
    ~RecordingPage() = default;
};

// Zeroes the record first, so fields not set here, such as time and length, are 0.
// Event(MIDI_KIND_NOTE, 7, 64) gives port 7 with data bytes 64 and 100.
MidiEventRecord Event(DWORD kind, DWORD port, BYTE key = 60)
{
    MidiEventRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = kind;
    r.port = port;
    r.data[0] = key;
    r.data[1] = 100;
    return r;
}

class EditorObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before anything is created, so the comparison in TearDown covers host, plug-in and
        // source alike.
        memBefore = testhost::TaskMemOutstanding();
        host = new TestHost();
        // The ports must be in place before Attach, which picks the first of them, 7. Port 8
        // serves as the one not selected.
        host->inputPorts = {{7, {0x22, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}}, L"In A"},
                            {8, {0x22, 0, 0, {0, 0, 0, 0, 0, 0, 0, 8}}, L"In B"}};
        ASSERT_EQ(CEditListPlugIn::Create(&plugIn), S_OK);
        ASSERT_EQ(plugIn->Attach(host->Unknown(), nullptr, 1, 0, nullptr), S_OK);
        source = new TestInputSource();
    }
    // The order matters: the page is detached while the plug-in still lives, the plug-in lets go
    // of the host before its last release, and task memory is compared once all objects are gone.
    void TearDown() override
    {
        if (page) {
            EXPECT_EQ(plugIn->DetachPage(nullptr), E_UNEXPECTED);   // keeps the page
            EXPECT_EQ(plugIn->DetachPage(page), S_OK);
        }
        plugIn->Detach();
        EXPECT_EQ(plugIn->Release(), 0u);
        if (page) {
            EXPECT_EQ(page->Release(), 0u);
        }
        EXPECT_EQ(source->Release(), 0u);
        EXPECT_EQ(host->Release(), 0u);
        EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
    }
    // Optional: in tests that don't call it, page stays null and TearDown skips the page steps.
    void AttachPage()
    {
        page = RecordingPage::Make();
        plugIn->AttachPage(page);
    }
    long memBefore = 0;
    TestHost *host = nullptr;
    CEditListPlugIn *plugIn = nullptr;
    RecordingPage *page = nullptr;
    TestInputSource *source = nullptr;
};

}  // namespace

// SetUp has already attached the host, so these are the values after creation and one attach.
TEST_F(EditorObjectTest, CreationValues)
{
    EXPECT_STREQ(plugIn->m_name, L"List Editor");
    EXPECT_EQ(plugIn->m_capabilityMask, 0x40u);
    EXPECT_EQ(plugIn->m_inputSinkMode, 1u);
    EXPECT_EQ(plugIn->m_ticksPerQuarter, 960);
    EXPECT_EQ(plugIn->m_inPortId, 7);   // the first input port after the refresh
    EXPECT_EQ(plugIn->m_settings.stepAutoAdvance, 1u);
    EXPECT_EQ(plugIn->m_settings.quantizeGrid, 2u);
    EXPECT_EQ(plugIn->m_settings.lastKind, (DWORD)MIDI_KIND_NOTE);
    EXPECT_FALSE(plugIn->m_options & KWPLUGIN_OPTION_MONITOR);
}

// Of five queued events, the source's filter holds back the one for port 8, and the plug-in drops
// the controller, note-off and sysex of port 7. That leaves the note with key 64.
TEST_F(EditorObjectTest, OnlyNotesOfTheSelectedPortReachThePage)
{
    AttachPage();
    source->Queue(Event(MIDI_KIND_CONTROL, 7));
    source->Queue(Event(MIDI_KIND_NOTE, 8, 50));   // another port: filtered out by the source
    source->Queue(Event(MIDI_KIND_NOTEOFF, 7));
    static const std::vector<BYTE> sysex = {0xF0, 0x43, 0x10, 0xF7};
    MidiEventRecord sx = Event(MIDI_KIND_SYSEX, 7);
    // Must equal the number of bytes in the sysex vector, here four.
    sx.length = 4;
    source->Queue(sx, sysex);                       // its task-memory buffer is freed
    source->Queue(Event(MIDI_KIND_NOTE, 7, 64));
    EXPECT_EQ(TestHost::DeliverInput(plugIn, source, MIDI_INPUT_READY), S_OK);
    ASSERT_EQ(page->received.size(), 1u);
    EXPECT_EQ(page->received[0].data[0], 64);
    // One delivery sets the filter twice: first to port 7, then to null to lift it again.
    auto filters = source->Filters();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_FALSE(filters[0].null);
    EXPECT_EQ(filters[0].ports, std::vector<DWORD>{7});
    EXPECT_TRUE(filters[1].null);
    auto calls = source->Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].method, L"First");
    EXPECT_EQ(calls[1].size, 64u);
    EXPECT_EQ(calls.back().method, L"SetFilter");
    EXPECT_EQ(source->Pending(), 1u);   // the other port's note stays
}

TEST_F(EditorObjectTest, InputIsIgnoredWithoutReadyBitOrPort)
{
    AttachPage();
    source->Queue(Event(MIDI_KIND_NOTE, 7));
    EXPECT_EQ(TestHost::DeliverInput(plugIn, source, 0), S_OK);
    // Clears the input port, so the next delivery has the ready bit but no port to filter on.
    plugIn->SetPortId(FALSE, 0);
    EXPECT_EQ(TestHost::DeliverInput(plugIn, source, MIDI_INPUT_READY), S_OK);
    EXPECT_TRUE(page->received.empty());
    auto filters = source->Filters();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_TRUE(filters[0].null);
    EXPECT_TRUE(filters[1].null);
}

// In the first delivery the filter fails, so no note is fetched. In the second, First brings one
// note to the page before Next fails. Both return the source's error and end with a null filter.
TEST_F(EditorObjectTest, SourceFailuresEndTheWorkAndStillResetTheFilter)
{
    AttachPage();
    source->Queue(Event(MIDI_KIND_NOTE, 7));
    source->Queue(Event(MIDI_KIND_NOTE, 7));
    source->faults.Fail(L"SetFilter", 1, E_ACCESSDENIED);
    EXPECT_EQ(TestHost::DeliverInput(plugIn, source, MIDI_INPUT_READY), E_ACCESSDENIED);
    EXPECT_EQ(source->Calls().size(), 2u);   // the failed filter, then the reset
    EXPECT_FALSE(source->FilterActive());
    // Drops the first delivery's log, so the null filter checked at the end belongs to the second.
    source->ClearLog();
    source->faults.Fail(L"Next", 1, E_FAIL);
    EXPECT_EQ(TestHost::DeliverInput(plugIn, source, MIDI_INPUT_READY), E_FAIL);
    EXPECT_EQ(page->received.size(), 1u);
    EXPECT_TRUE(source->Filters().back().null);
}

TEST_F(EditorObjectTest, DataChangedFromTheSinkMarksARefresh)
{
    MidiNotifyRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = MidiNotify_DataChanged;
    r.level = 9;   // no level the lists act on
    r.changeFlags = MIDI_CHANGE_CHANGED;
    plugIn->m_stateFlags = 0;
    plugIn->OnDataChanged(&r, FALSE);
    EXPECT_FALSE(plugIn->m_stateFlags & KWPLUGIN_REFRESH_PENDING);   // not from the sink
    plugIn->OnDataChanged(&r, TRUE);
    EXPECT_TRUE(plugIn->m_stateFlags & KWPLUGIN_REFRESH_PENDING);
    // The plain assignment also clears the pending bit left by the case before; otherwise the next
    // check would fail.
    plugIn->m_stateFlags = KWPLUGIN_DATA_POSTED;
    plugIn->OnDataChanged(&r, TRUE);
    EXPECT_FALSE(plugIn->m_stateFlags & KWPLUGIN_REFRESH_PENDING);   // a message is already out
    plugIn->m_stateFlags = 0;
    r.changeFlags = MIDI_CHANGE_OTHER;
    plugIn->OnDataChanged(&r, TRUE);
    EXPECT_FALSE(plugIn->m_stateFlags & KWPLUGIN_REFRESH_PENDING);
}

TEST_F(EditorObjectTest, PagesListTheEditorPage)
{
    CAUUID uuids = {0, nullptr};
    EXPECT_EQ(plugIn->GetPages(nullptr), E_POINTER);
    ASSERT_EQ(plugIn->GetPages(&uuids), S_OK);
    ASSERT_EQ(uuids.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(uuids.pElems[0], CLSID_EditListPage));
    // The array is task memory owned by the caller; TearDown would count it as outstanding.
    CoTaskMemFree(uuids.pElems);
}

TEST_F(EditorObjectTest, CompareEventTimesByTimeThenChannel)
{
    TestEventStore *store = host->Store();
    DWORD t = store->AddTrack(1);
    DWORD b = store->AddBlock(t);
    auto add = [&](LONGLONG time, DWORD channel) {
        MidiEventRecord r = Event(MIDI_KIND_NOTE, 0);
        r.time = time;
        r.unit = MIDI_UNIT_TICKS;
        r.channel = channel;
        r.length = 10;
        return MidiEventLocator{t, b, store->AddEvent(t, b, r)};
    };
    // The early event has the higher channel, 5 against 0, so comparing channels first would give
    // the wrong sign. At time 300 channel 2 comes before channel 9.
    MidiEventLocator early = add(100, 5), late = add(200, 0), sameA = add(300, 2), sameB = add(300, 9);
    EXPECT_LT(CompareEventTimes(store, &early, &late), 0);
    EXPECT_GT(CompareEventTimes(store, &late, &early), 0);
    EXPECT_LT(CompareEventTimes(store, &sameA, &sameB), 0);
    EXPECT_EQ(CompareEventTimes(store, &sameA, &sameA), 0);
    EXPECT_EQ(store->Depth(), 0);
}

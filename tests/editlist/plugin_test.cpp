// The editor's plug-in object through the real module: identity, tear-offs, attach, input.
#include "dll_fixture.h"

#include <olectl.h>
#include <string.h>

using namespace dlltest;

namespace {

// A host with ports, an output and a fresh plug-in; checks at the end that nothing is held.
class PlugInTest : public ::testing::Test {
protected:
    // Counts task memory before the first allocation and fills the store before the plug-in
    // exists. The plug-in is created but not attached; tests call Attach themselves.
    void SetUp() override
    {
        memBefore = testhost::TaskMemOutstanding();
        host = new TestHost();
        host->outputPorts = {{1, {0x11, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, L"Out A"},
                             {2, {0x11, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}}, L"Out B"}};
        host->inputPorts = {{7, {0x22, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}}, L"In A"}};
        BuildSampleSong(host->Store());
        output = new TestOutput();
        plugIn = CreatePlugIn();
        ASSERT_NE(plugIn, nullptr);
        // The baseline for ExpectDetached, taken with the plug-in alive but not yet attached.
        storeRefs = testhost::RefCount(host->Store());
    }
    // The plug-in goes first, and a count above 0 means a test kept an interface. After that only
    // the fixture's own references may remain on host and output, and the module must report that
    // it can unload.
    void TearDown() override
    {
        // Null when the test has released the plug-in itself.
        if (plugIn) {
            EXPECT_EQ(plugIn->Release(), 0u);
        }
        EXPECT_EQ(host->Refs(), 1);
        EXPECT_EQ(output->Refs(), 1);
        EXPECT_EQ(host->NotifyAdvises(), 0u);
        EXPECT_EQ(host->TransportAdvises(), 0u);
        output->Release();
        host->Release();
        EXPECT_EQ(Dll().canUnloadNow(), S_OK);
        // Without the spy the count tells nothing, so the comparison is skipped.
        if (testhost::MallocSpyInstalled()) {
            EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
        }
    }
    // Nothing of the host is held by the plug-in.
    void ExpectDetached()
    {
        EXPECT_EQ(host->Refs(), 1);
        EXPECT_EQ(output->Refs(), 1);
        // Host and output are compared with 1, the fixture's own reference, but the store belongs
        // to the host, so its count is compared with the one noted in SetUp.
        EXPECT_EQ(testhost::RefCount(host->Store()), storeRefs);
        EXPECT_EQ(host->NotifyAdvises(), 0u);
        EXPECT_EQ(host->TransportAdvises(), 0u);
    }
    // Counts log entries equal to the whole name, so "GetPorts output" and "GetPorts input" are
    // told apart.
    size_t CountCalls(const wchar_t *name)
    {
        size_t n = 0;
        for (auto &c : host->CallLog()) n += c == name;
        return n;
    }

    long memBefore = 0;
    TestHost *host = nullptr;
    TestOutput *output = nullptr;
    IMidiPlugIn *plugIn = nullptr;
    ULONG storeRefs = 0;
};

}  // namespace

// Checks the COM identity rules: whichever interface is asked, IUnknown gives the same pointer,
// and an unsupported interface gives E_NOINTERFACE and a null result. Each pointer obtained is
// released at once or at the end of its block, so the final count can be exact.
TEST_F(PlugInTest, QueryInterfaceAnswers)
{
    IUnknown *unknown = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_IUnknown, (void **)&unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown *>(plugIn));
    unknown->Release();

    IPlugInLanguage *language = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_IPlugInLanguage, (void **)&language), S_OK);
    // This interface is part of the object itself rather than a tear-off: with 8-byte pointers it
    // lies 8 bytes into the object.
    EXPECT_EQ((BYTE *)language, (BYTE *)plugIn + sizeof(void *));   // one pointer further on
    IUnknown *viaLanguage = nullptr;
    ASSERT_EQ(language->QueryInterface(IID_IUnknown, (void **)&viaLanguage), S_OK);
    EXPECT_EQ(viaLanguage, static_cast<IUnknown *>(plugIn));
    viaLanguage->Release();
    language->Release();

    IMidiInputSink *sink = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_IMidiInputSink, (void **)&sink), S_OK);
    // A different address shows that the sink is a separate object, which makes the identity check
    // below worthwhile.
    EXPECT_NE((void *)sink, (void *)plugIn);
    IUnknown *sinkUnknown = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IUnknown, (void **)&sinkUnknown), S_OK);
    EXPECT_EQ(sinkUnknown, static_cast<IUnknown *>(plugIn));   // the tear-off passes IUnknown on
    sinkUnknown->Release();
    sink->Release();

    IPersistStream *persist = nullptr;
    IPersist *persistBase = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_IPersistStream, (void **)&persist), S_OK);
    ASSERT_EQ(plugIn->QueryInterface(IID_IPersist, (void **)&persistBase), S_OK);
    // IPersistStream derives from IPersist, so one tear-off can answer for both.
    EXPECT_EQ((void *)persist, (void *)persistBase);
    IUnknown *persistUnknown = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, (void **)&persistUnknown), S_OK);
    EXPECT_EQ(persistUnknown, static_cast<IUnknown *>(plugIn));   // COM identity: the owner's IUnknown
    persistUnknown->Release();
    IMidiPlugIn *back = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IMidiPlugIn, (void **)&back), S_OK);
    EXPECT_EQ(back, plugIn);
    back->Release();
    // Starts as a non-null value, so the null check below proves that the failed query wrote to
    // it.
    void *p = (void *)1;
    EXPECT_EQ(persist->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    persistBase->Release();
    persist->Release();

    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages), S_OK);
    IUnknown *pagesUnknown = nullptr;
    ASSERT_EQ(pages->QueryInterface(IID_IUnknown, (void **)&pagesUnknown), S_OK);
    EXPECT_EQ(pagesUnknown, static_cast<IUnknown *>(plugIn));
    pagesUnknown->Release();
    // One tear-off must also lead to the interfaces of another, since COM lets a client go from
    // any interface to all the others.
    IPersistStream *persistViaPages = nullptr;
    ASSERT_EQ(pages->QueryInterface(IID_IPersistStream, (void **)&persistViaPages), S_OK);
    persistViaPages->Release();
    IMidiPlugIn *backViaPages = nullptr;
    ASSERT_EQ(pages->QueryInterface(IID_IMidiPlugIn, (void **)&backViaPages), S_OK);
    EXPECT_EQ(backViaPages, plugIn);
    backViaPages->Release();
    p = (void *)1;
    EXPECT_EQ(pages->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    pages->Release();

    p = (void *)1;
    EXPECT_EQ(plugIn->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // Only the fixture's reference is left. A tear-off still held would show here, as each one
    // holds the object.
    EXPECT_EQ(testhost::RefCount(plugIn), 1u);
}

TEST_F(PlugInTest, TearOffsKeepTheirOwnerAlive)
{
    ISpecifyPropertyPages *pages = nullptr;
    IMidiInputSink *sink = nullptr;
    IPersistStream *persist = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages), S_OK);
    ASSERT_EQ(plugIn->QueryInterface(IID_IMidiInputSink, (void **)&sink), S_OK);
    ASSERT_EQ(plugIn->QueryInterface(IID_IPersistStream, (void **)&persist), S_OK);
    // The count falls from four to three: the fixture's reference goes and those of the three
    // tear-offs stay.
    EXPECT_EQ(plugIn->Release(), 3u);   // each tear-off holds the object
    // Keeps TearDown from releasing a reference that is already given up.
    plugIn = nullptr;

    CAUUID uuids = {0, nullptr};
    ASSERT_EQ(pages->GetPages(&uuids), S_OK);
    ASSERT_EQ(uuids.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(uuids.pElems[0], kPageClass));
    CoTaskMemFree(uuids.pElems);
    pages->Release();
    DWORD a = 0, b = 0, c = 0;
    EXPECT_EQ(sink->GetInfo(&a, &b, &c), S_OK);
    sink->Release();
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, kPlugInClass));
    // One tear-off is still out, and that alone must keep the module loaded.
    EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);
    persist->Release();   // the last outside reference: object and tear-offs go (checked at tear-down)
}

TEST_F(PlugInTest, PagesAndPersistence)
{
    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages), S_OK);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    pages->Release();

    IPersistStream *persist = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_IPersistStream, (void **)&persist), S_OK);
    CLSID clsid = {};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, kPlugInClass));
    ULARGE_INTEGER size = {};
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    // The size is pinned, so a change to what the object stores has to be made here as well.
    EXPECT_EQ(size.QuadPart, 72u);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    persist->Release();
}

// SetMode changes the second value that GetInfo reports, here from 1 to 5.
TEST_F(PlugInTest, InputSinkInfoAndMode)
{
    IMidiInputSink *sink = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_IMidiInputSink, (void **)&sink), S_OK);
    DWORD a = 0, b = 0, c = 0;
    EXPECT_EQ(sink->GetInfo(&a, &b, &c), S_OK);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(sink->SetMode(5), S_OK);
    EXPECT_EQ(sink->GetInfo(&a, &b, &c), S_OK);
    EXPECT_EQ(b, 5u);
    sink->Release();
}

TEST_F(PlugInTest, AttachTakesTheHostAndDetachGivesItBack)
{
    // Set to all ones, so the 0x40 checked below must have been written by Attach.
    DWORD caps = 0xFFFFFFFF;
    ASSERT_EQ(plugIn->Attach(host->Unknown(), output, 1, 0, &caps), S_OK);
    EXPECT_EQ(caps, 0x40u);
    EXPECT_EQ(host->NotifyAdvises(), 1u);
    EXPECT_EQ(host->TransportAdvises(), 1u);
    EXPECT_GT(host->Refs(), 1);
    // One reference is the fixture's and one the plug-in's.
    EXPECT_EQ(output->Refs(), 2);
    EXPECT_EQ(testhost::RefCount(host->Store()), storeRefs + 1);
    // Attach reads the value and each port list exactly once; a second refresh would show up here.
    EXPECT_EQ(CountCalls(L"GetValue"), 1u);
    EXPECT_EQ(CountCalls(L"GetPorts output"), 1u);
    EXPECT_EQ(CountCalls(L"GetPorts input"), 1u);
    // The four services in their order.
    std::vector<std::wstring> queries;
    // rfind with position 0 matches only at the start, so this keeps the queries for IMidi
    // interfaces and passes over the rest of the log.
    for (auto &c : host->CallLog())
        if (c.rfind(L"QueryInterface IMidi", 0) == 0) queries.push_back(c);
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_EQ(queries[0], L"QueryInterface IMidiEventStore");
    EXPECT_EQ(queries[1], L"QueryInterface IMidiPropertySets");
    EXPECT_EQ(queries[2], L"QueryInterface IMidiTimeConverter");
    EXPECT_EQ(queries[3], L"QueryInterface IMidiPortList");

    EXPECT_EQ(plugIn->Detach(), S_OK);
    ExpectDetached();
    EXPECT_EQ(plugIn->Detach(), S_OK);   // again: harmless
    ExpectDetached();
}

// Flags 0 and 2 both leave bit zero clear. The value 2 shows that another bit does not stand in
// for it, and in both cases the host must be left untouched.
TEST_F(PlugInTest, AttachWithoutFlagBitZeroFails)
{
    DWORD caps = 0xFF;
    EXPECT_EQ(plugIn->Attach(host->Unknown(), output, 0, 0, &caps), E_FAIL);
    ExpectDetached();
    EXPECT_EQ(plugIn->Attach(host->Unknown(), output, 2, 0, &caps), E_FAIL);
    ExpectDetached();
}

// Runs the same plug-in through a row of failing attaches. Each must return the expected error and
// leave no reference or advise behind, however far it got.
TEST_F(PlugInTest, AttachFailuresLeaveNothingHeld)
{
    struct Case {
        const char *what;
        // A pointer to member names the service to withdraw; it is null in rows that plant a fault
        // instead.
        bool TestHost::Offers::*offer;
        const wchar_t *fault;
        // Which call of that name fails, counted from 1.
        int nth;
        HRESULT expected;
    };
    // The last two rows tell the advises apart by number: notify comes first, transport second. In
    // the last row the notify advise has already succeeded and must be undone.
    const Case cases[] = {
        {"no event store", &TestHost::Offers::eventStore, nullptr, 0, E_NOINTERFACE},
        {"no property sets", &TestHost::Offers::propertySets, nullptr, 0, E_NOINTERFACE},
        {"no time converter", &TestHost::Offers::timeConverter, nullptr, 0, E_NOINTERFACE},
        {"no port list", &TestHost::Offers::portList, nullptr, 0, E_NOINTERFACE},
        {"no connection points", &TestHost::Offers::connectionPoints, nullptr, 0, E_NOINTERFACE},
        {"no notify point", &TestHost::Offers::notifyPoint, nullptr, 0, CONNECT_E_NOCONNECTION},
        {"no transport point", &TestHost::Offers::transportPoint, nullptr, 0, CONNECT_E_NOCONNECTION},
        {"notify advise fails", nullptr, L"Advise", 1, E_ACCESSDENIED},
        {"transport advise fails", nullptr, L"Advise", 2, CONNECT_E_ADVISELIMIT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with everything offered and no fault planted, so a case cannot affect
        // the one after it.
        host->offers = TestHost::Offers();
        host->faults.Clear();
        if (c.offer) host->offers.*c.offer = false;
        if (c.fault) host->faults.Fail(c.fault, c.nth, c.expected);
        DWORD caps = 0xFF;
        EXPECT_EQ(plugIn->Attach(host->Unknown(), output, 1, 0, &caps), c.expected);
        ExpectDetached();
    }
    host->offers = TestHost::Offers();
    host->faults.Clear();
    // A failed attach does not spoil the next one.
    DWORD caps = 0;
    EXPECT_EQ(plugIn->Attach(host->Unknown(), output, 1, 0, &caps), S_OK);
    EXPECT_EQ(plugIn->Detach(), S_OK);
    ExpectDetached();
}

// Releases without Detach, so destruction has to undo the advises and give back the host. The
// count reaches 0 while both advises are active, which means the host's hold on the sinks must not
// count as a reference to the plug-in.
TEST_F(PlugInTest, ReleasingWhileAttachedLetsGoOfTheHost)
{
    DWORD caps = 0;
    ASSERT_EQ(plugIn->Attach(host->Unknown(), output, 1, 0, &caps), S_OK);
    // Port names and arrays are task memory the object frees when destroyed.
    EXPECT_EQ(plugIn->Release(), 0u);
    plugIn = nullptr;
    ExpectDetached();
}

TEST_F(PlugInTest, NotificationsReachTheObjectThroughItsSink)
{
    DWORD caps = 0;
    ASSERT_EQ(plugIn->Attach(host->Unknown(), output, 1, 0, &caps), S_OK);
    // Cleared as a whole, so that kind is the only field with a value.
    MidiNotifyRecord record;
    memset(&record, 0, sizeof(record));
    record.kind = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};   // outside the family
    // One result comes back for each advised sink, so a size of 1 also shows that the plug-in
    // advised once. The result 1 is S_FALSE, while the transport call below answers S_OK.
    auto results = host->SendNotify(record);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 1);
    auto transport = host->SendTransport(1, 2);
    ASSERT_EQ(transport.size(), 1u);
    EXPECT_EQ(transport[0], 0);
    EXPECT_EQ(plugIn->Detach(), S_OK);
}

// The queued note is for port 7, the host's input port, so only the lack of a page keeps it from
// being fetched.
TEST_F(PlugInTest, MidiInputWithoutPageOnlyResetsTheFilter)
{
    DWORD caps = 0;
    ASSERT_EQ(plugIn->Attach(host->Unknown(), output, 1, 0, &caps), S_OK);
    TestInputSource *source = new TestInputSource();
    MidiEventRecord note;
    memset(&note, 0, sizeof(note));
    note.kind = MIDI_KIND_NOTE;
    note.port = 7;
    source->Queue(note);
    // The third value is the complement of the first, so between them the rounds cover bit 0x40
    // alone, no bits, and every bit except 0x40.
    for (DWORD flags : {0x40u, 0u, 0xFFFFFFBFu}) {
        SCOPED_TRACE(flags);
        // Without this the calls would add up over the rounds and the counts of 1 would fail.
        source->ClearLog();
        EXPECT_EQ(TestHost::DeliverInput(plugIn, source, flags), S_OK);
        auto filters = source->Filters();
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_TRUE(filters[0].null);
        EXPECT_EQ(source->Calls().size(), 1u);   // no First or Next
        EXPECT_FALSE(source->FilterActive());
    }
    // After three deliveries the note is still in the queue.
    EXPECT_EQ(source->Pending(), 1u);
    EXPECT_EQ(source->Release(), 0u);
    EXPECT_EQ(plugIn->Detach(), S_OK);
}

// The leak checks rest on this counter. PlugInTest skips its check when the spy is not installed,
// so this test insists on it.
TEST(TaskMemory, SpyCountsBlocks)
{
    ASSERT_TRUE(testhost::MallocSpyInstalled());
    long before = testhost::TaskMemOutstanding();
    void *p = CoTaskMemAlloc(16);
    EXPECT_EQ(testhost::TaskMemOutstanding(), before + 1);
    // Growing from 16 to 4000 bytes may move the block, but it replaces the old one. The counter
    // must stay at one more than before, as it counts blocks and not bytes.
    p = CoTaskMemRealloc(p, 4000);
    EXPECT_EQ(testhost::TaskMemOutstanding(), before + 1);
    CoTaskMemFree(p);
    EXPECT_EQ(testhost::TaskMemOutstanding(), before);
}

// The plug-in base object through the static library, with a small derived plug-in.
#include <gtest/gtest.h>

#include <new>
#include <string.h>

#include "framework/page_base.h"
#include "framework/plugin_base.h"
#include "host/testhost.h"

#include <olectl.h>

namespace {

// {5A0C1D2E-3F40-4152-8364-758697A8B9CA}
const CLSID kTestPage = {0x5A0C1D2E, 0x3F40, 0x4152, {0x83, 0x64, 0x75, 0x86, 0x97, 0xA8, 0xB9, 0xCA}};

// The constructor is private, so Make is the one way to get an instance. The overrides supply just
// enough to be observed from a test: one page GUID and a counter. Everything else that the tests
// see is the behaviour of the base.
class TestPlugIn : public CMidiPlugInBase {
public:
    // Returns an object holding exactly one reference, owned by the caller, or null when
    // construction fails. The object lives in a block from KwPlugIn_AllocObject, so it must end
    // through Release or DeleteThis and never through a delete expression.
    static TestPlugIn *Make(DWORD capabilityMask = 0)
    {
        void *block = KwPlugIn_AllocObject(sizeof(TestPlugIn));
        TestPlugIn *p = new (block) TestPlugIn();
        // Set before FinalConstruct, so the mask is in place for everything after the bare
        // constructor. Attach later ANDs the caller's capability word with it.
        p->m_capabilityMask = capabilityMask;
        // No reference has been taken at this point, so a failed object is torn down directly with
        // DeleteThis instead of Release.
        if (FAILED(p->FinalConstruct())) {
            p->DeleteThis(TRUE);
            return nullptr;
        }
        // Takes the caller's reference. ConstructionDefaults sees a count of 1 after this, so
        // FinalConstruct itself leaves no reference behind.
        p->AddRef();
        return p;
    }
    // The array is allocated with CoTaskMemAlloc because the caller owns it afterwards and frees
    // it with CoTaskMemFree, as COM requires for a CAUUID.
    HRESULT GetPages(CAUUID *pages) override
    {
        if (!pages) return E_POINTER;
        pages->cElems = 1;
        pages->pElems = (GUID *)CoTaskMemAlloc(sizeof(GUID));
        pages->pElems[0] = kTestPage;
        return S_OK;
    }
    HRESULT OnBeforeConstruct() override
    {
        // A call from the base constructor would reach the base version, not this override, so a
        // count of 1 shows that the hook runs after that constructor, once the derived part
        // exists.
        ++beforeConstruct;
        return 0;
    }
    int beforeConstruct = 0;

private:
    TestPlugIn() : CMidiPlugInBase(nullptr) {}
};

// GCC's pointer to a virtual member function is 1 + the slot's byte offset in the table.
template <class F> int Slot(F f)
{
    // Mirrors the two words of an Itanium C++ ABI member pointer. The static_assert stops the
    // build if the sizes differ, since the memcpy would otherwise read garbage.
    struct Pmf { ptrdiff_t ptr; ptrdiff_t adj; };
    static_assert(sizeof(F) == sizeof(Pmf), "Itanium member pointer");
    Pmf p;
    memcpy(&p, &f, sizeof(p));
    // The low bit marks a virtual function. With 8-byte pointers, the third slot has offset 16 and
    // ptr 17, so (17 - 1) / 8 + 1 gives 3. A non-virtual function has an even address and gives
    // -1.
    return (p.ptr & 1) ? (int)((p.ptr - 1) / sizeof(void *)) + 1 : -1;
}

// Holds a host and an output shared by the tests, and treats leaks as failures: whatever a test
// does, TearDown expects all references, advises and live objects to be back where they started.
class PlugInBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        host = new TestHost();
        host->outputPorts = {{3, {0x33, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}}, L"Out"}};
        output = new TestOutput();
        // A baseline, not an assumed zero, so objects alive before the test do not disturb the
        // comparison in TearDown.
        live = KwPlugIn_GetLiveObjectCount();
    }
    void TearDown() override
    {
        // These checks come before the Release calls, while the fixture's own reference still
        // keeps both objects alive. A count above 1 means a plug-in kept a reference it should
        // have given back.
        EXPECT_EQ(host->Refs(), 1);
        EXPECT_EQ(output->Refs(), 1);
        EXPECT_EQ(host->NotifyAdvises() + host->TransportAdvises(), 0u);
        EXPECT_EQ(KwPlugIn_GetLiveObjectCount(), live);
        output->Release();
        host->Release();
        CoUninitialize();
    }
    TestHost *host = nullptr;
    TestOutput *output = nullptr;
    LONG live = 0;
};

}  // namespace

// Pins the binary layout of the virtual table. Adding, removing or moving a virtual method shifts
// the slots after it, so a mismatch here means that code built against the old layout would call
// the wrong method.
TEST(PlugInBaseTable, FortySevenSlotsInOrder)
{
    // Slots count from 1, so the three IUnknown methods take 1 to 3 and the plug-in's own begin at
    // 4.
    EXPECT_EQ(Slot(&CMidiPlugInBase::QueryInterface), 1);
    EXPECT_EQ(Slot(&CMidiPlugInBase::AddRef), 2);
    EXPECT_EQ(Slot(&CMidiPlugInBase::Release), 3);
    EXPECT_EQ(Slot(&CMidiPlugInBase::Attach), 4);
    EXPECT_EQ(Slot(&CMidiPlugInBase::Detach), 5);
    EXPECT_EQ(Slot(&CMidiPlugInBase::DeleteThis), 6);
    EXPECT_EQ(Slot(&CMidiPlugInBase::FinalConstruct), 7);
    EXPECT_EQ(Slot(&CMidiPlugInBase::GetPages), 8);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnMidiInput), 9);
    EXPECT_EQ(Slot(&CMidiPlugInBase::SetInputSinkMode), 11);
    EXPECT_EQ(Slot(&CMidiPlugInBase::DetachPage), 12);
    EXPECT_EQ(Slot(&CMidiPlugInBase::AttachPage), 13);
    EXPECT_EQ(Slot(&CMidiPlugInBase::Notify), 14);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnDataChanged), 15);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnNotifyDE4), 16);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnPortsChanged), 19);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnNotifyDE9), 23);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnNotifyDE1), 28);
    EXPECT_EQ(Slot(&CMidiPlugInBase::DrainNotifyQueue), 30);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnTransportNotify), 32);
    EXPECT_EQ(Slot(&CMidiPlugInBase::RebuildTrackList), 33);
    EXPECT_EQ(Slot(&CMidiPlugInBase::EnumEvents), 37);
    EXPECT_EQ(Slot(&CMidiPlugInBase::GetUsedChannelMask), 38);
    EXPECT_EQ(Slot(&CMidiPlugInBase::GetPortId), 40);
    EXPECT_EQ(Slot(&CMidiPlugInBase::IsDirty), 42);
    EXPECT_EQ(Slot(&CMidiPlugInBase::GetSettingsSize), 45);
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnBeforeDestroy), 46);
    // The highest slot checked; it also catches a virtual added or dropped in the gaps between the
    // slots named above.
    EXPECT_EQ(Slot(&CMidiPlugInBase::OnBeforeConstruct), 47);
    // The language face lives in its own table, not as a 48th slot.
    EXPECT_EQ(Slot(&CMidiPlugInBase::LanguageFace::SetLanguage), 4);
}

TEST_F(PlugInBaseTest, ConstructionDefaults)
{
    TestPlugIn *p = TestPlugIn::Make();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->beforeConstruct, 1);
    EXPECT_EQ(p->m_refCount, 1);
    EXPECT_EQ(p->m_shownKinds, 0x3F0FFFu);
    EXPECT_EQ(p->m_channelMask, 0xFFFFFFFFu);
    EXPECT_EQ(p->m_currentTrack, -1);
    EXPECT_EQ(p->m_currentBlock, -1);
    EXPECT_EQ(p->m_outPortId, -1);
    EXPECT_EQ(p->m_inPortId, -1);
    EXPECT_EQ(p->m_stateFlags, 0u);
    EXPECT_EQ(p->m_timeBase, 0);
    EXPECT_EQ(p->m_capabilityMask, 0u);
    EXPECT_NE(p->m_notifySink, nullptr);
    EXPECT_NE(p->m_transportSink, nullptr);
    EXPECT_NE(p->m_pages, nullptr);
    // Windows returns the same id for the same format name, so registering the name again here
    // yields the value to compare with.
    EXPECT_EQ(p->m_clipboardFormat, RegisterClipboardFormatW(L"Zelvane QMX 1.0"));
    // Follows the IPersistStream convention: S_OK means dirty and S_FALSE means clean, so the
    // result must not be tested with SUCCEEDED.
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    p->m_dirty = 1;
    EXPECT_EQ(p->IsDirty(), S_OK);
    EXPECT_EQ(p->LoadSettings(nullptr), E_NOTIMPL);
    EXPECT_EQ(p->OnMidiInput(nullptr, nullptr), E_NOTIMPL);
    // Reaches zero although the two sinks and the pages tear-off exist, so none of them holds a
    // counted reference on the object from the start. If one did, the object could never be
    // destroyed.
    EXPECT_EQ(p->Release(), 0u);
}

TEST_F(PlugInBaseTest, QueryInterfaceWithoutDerivedTearOffsEndsAtThePages)
{
    TestPlugIn *p = TestPlugIn::Make();
    // A non-null start value makes it visible that a failed query writes null to the output
    // pointer.
    void *out = (void *)1;
    EXPECT_EQ(p->QueryInterface(IID_IPersistStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    out = (void *)1;
    EXPECT_EQ(p->QueryInterface(IID_IMidiInputSink, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages), S_OK);
    EXPECT_EQ((void *)pages, (void *)p->m_pages);
    IUnknown *u = nullptr;
    ASSERT_EQ(pages->QueryInterface(IID_IUnknown, (void **)&u), S_OK);
    EXPECT_EQ((void *)u, (void *)static_cast<IMidiPlugIn *>(p)) << "COM identity: the owner's IUnknown";
    u->Release();
    // Only the tear-off is kept: it holds the object.
    EXPECT_EQ(p->Release(), 1u);
    CAUUID uuids = {0, nullptr};
    ASSERT_EQ(pages->GetPages(&uuids), S_OK);
    EXPECT_TRUE(IsEqualGUID(uuids.pElems[0], kTestPage));
    CoTaskMemFree(uuids.pElems);
    // The last reference to the tear-off also lets go of the plug-in, which the live object count
    // in TearDown confirms.
    pages->Release();
}

TEST_F(PlugInBaseTest, AttachMasksCapabilitiesAndDetachReleasesInOrder)
{
    TestPlugIn *p = TestPlugIn::Make(0x40);
    DWORD caps = 0xFF;
    ASSERT_EQ(p->Attach(host->Unknown(), output, 0, 0, &caps), S_OK);   // the base takes any flags
    // 0xFF & 0x40 leaves 0x40: the word goes in as what the host offers and comes out as what both
    // sides support.
    EXPECT_EQ(caps, 0x40u);
    EXPECT_NE(p->m_eventStore, nullptr);
    EXPECT_NE(p->m_propertySets, nullptr);
    EXPECT_NE(p->m_timeConverter, nullptr);
    EXPECT_NE(p->m_portList, nullptr);
    EXPECT_NE(p->m_notifyCookie, 0u);
    EXPECT_NE(p->m_transportCookie, 0u);
    EXPECT_EQ(p->m_output, output);
    // The base reads no ports itself.
    EXPECT_EQ(p->m_outPortCount, 0u);
    EXPECT_EQ(p->RefreshOutputPorts(), S_OK);
    EXPECT_EQ(p->m_outPortCount, 1u);
    // Nothing was selected, so the refresh chose the first port listed by the host, whose id is 3.
    EXPECT_EQ(p->GetPortId(TRUE), 3);
    EXPECT_EQ(p->Detach(), S_OK);
    EXPECT_EQ(p->m_notifyCookie, 0u);
    EXPECT_EQ(p->m_host, nullptr);
    // Attach again over a live attachment does not leak the first.
    ASSERT_EQ(p->Attach(host->Unknown(), nullptr, 0, 0, nullptr), S_OK);
    ASSERT_EQ(p->Attach(host->Unknown(), output, 0, 0, nullptr), S_OK);
    // Two Attach calls without a Detach in between leave one advise, so the second call dropped
    // the connection of the first.
    EXPECT_EQ(host->NotifyAdvises(), 1u);
    EXPECT_EQ(p->Release(), 0u);   // the destructor detaches
}

TEST_F(PlugInBaseTest, AttachFailureHoldsNothing)
{
    TestPlugIn *p = TestPlugIn::Make();
    // One interface that the host does not offer fails the whole Attach. The null checks below
    // show that whatever was obtained up to then is given back.
    host->offers.portList = false;
    EXPECT_EQ(p->Attach(host->Unknown(), output, 1, 0, nullptr), E_NOINTERFACE);
    EXPECT_EQ(p->m_eventStore, nullptr);
    EXPECT_EQ(p->m_propertySets, nullptr);
    EXPECT_EQ(p->m_timeConverter, nullptr);
    EXPECT_EQ(p->m_host, nullptr);
    EXPECT_EQ(p->m_output, nullptr);
    host->offers = TestHost::Offers();
    // The second connection point lookup fails, so this Attach stops part of the way through its
    // sinks; no notify advise or cookie may survive it.
    host->faults.Fail(L"FindConnectionPoint", 2, E_OUTOFMEMORY);
    EXPECT_EQ(p->Attach(host->Unknown(), output, 1, 0, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(p->m_notifyCookie, 0u);
    EXPECT_EQ(host->NotifyAdvises(), 0u);
    EXPECT_EQ(p->Attach(nullptr, output, 1, 0, nullptr), E_POINTER);
    EXPECT_EQ(p->Release(), 0u);
}

TEST_F(PlugInBaseTest, SinksForwardAndOutliveTheirOwnerSafely)
{
    TestPlugIn *p = TestPlugIn::Make();
    ASSERT_EQ(p->Attach(host->Unknown(), output, 1, 0, nullptr), S_OK);
    MidiNotifyRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = MidiNotify_DEC;
    auto results = host->SendNotify(r);
    // SendNotify gives one result for each sink advised, so a size of 1 also shows that the
    // plug-in registered just once.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0);
    EXPECT_TRUE(p->m_stateFlags & KWPLUGIN_REFRESH_PENDING);
    // A host that keeps a sink past the object's end gets an error, not a freed object.
    IMidiNotifySink *kept = p->m_notifySink;
    kept->AddRef();
    // Zero even though the test still holds the sink: a sink is a separate object with its own
    // count and does not keep its owner alive.
    EXPECT_EQ(p->Release(), 0u);
    // The same record succeeded before the release, so the error comes from the missing owner and
    // not from the record.
    EXPECT_EQ(kept->OnNotify(&r), E_UNEXPECTED);
    kept->Release();
}

TEST_F(PlugInBaseTest, SetLanguage)
{
    TestPlugIn *p = TestPlugIn::Make();
    IPlugInLanguage *language = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_IPlugInLanguage, (void **)&language), S_OK);
    EXPECT_EQ(language->SetLanguage(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)), S_OK);
    // US English is primary language 9 plus sublanguage 1 shifted left by 10 bits, 1024 + 9 =
    // 1033, with a default sort of 0. The value is read back from the library's global language
    // handle, not from the plug-in.
    EXPECT_EQ(KwLang_GetLCID(g_hKwKernelLang), 1033u);
    language->Release();
    EXPECT_EQ(p->Release(), 0u);
}

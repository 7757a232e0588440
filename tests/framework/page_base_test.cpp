// The property-page base: linking to the plug-in, activation and deactivation, the posts.
#include "host_fixture.h"

using namespace hosttest;

namespace {

// Checks how a property page is linked to its plug-in and what activation does with notifications
// queued earlier. The fixture leaves the page and the attached plug-in unlinked, so a test that
// needs the link makes it with SetObjects before calling Activate, which refuses a page without a
// plug-in. Linking makes the plug-in hold a reference on the page, and reference counts taken
// before and after show whether it is given back. The store's call log shows whether an activation
// read the tracks again or kept the list it had.
class PageBaseTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        t1 = store->AddTrack(1, -1, L"One");
        store->AddBlock(t1);
        Attach();
        page = TestPage::Create();
        ASSERT_NE(page, nullptr);
    }
    // The cast adds no reference, so callers have nothing to release.
    IUnknown *Obj() { return static_cast<IMidiPlugIn *>(plugin); }
    // Counts the walks over the track level since the last ClearCalls, not the tracks found: a
    // walk over two tracks still counts as 1. Clear the log just before the step being measured.
    size_t TrackEnumerations()
    {
        size_t n = 0;
        for (const auto &c : store->Calls()) n += (c.method == TestEventStore::M_First && c.level == 1) ? 1 : 0;
        return n;
    }
    DWORD t1 = 0;
};

TEST_F(PageBaseTest, InterfacesAndFixedAnswers)
{
    IPropertyPage *pp = nullptr;
    ASSERT_EQ(page->QueryInterface(IID_IPropertyPage, (void **)&pp), S_OK);
    EXPECT_EQ(pp, static_cast<IPropertyPage *>(page));
    pp->Release();
    // Starts non-null so that the check after the failed query proves the out pointer was cleared.
    void *other = (void *)1;
    EXPECT_EQ(page->QueryInterface(IID_IMidiPlugIn, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    PROPPAGEINFO info;
    EXPECT_EQ(page->GetPageInfo(&info), E_NOTIMPL);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->Help(L"x"), E_NOTIMPL);
    EXPECT_EQ(page->TranslateAccelerator(nullptr), S_FALSE);
    EXPECT_EQ(page->OnMidiInput(nullptr), E_NOTIMPL);
    EXPECT_EQ(page->Init(), 0);
}

TEST_F(PageBaseTest, SetObjectsLinksBothWays)
{
    // Both entries are a valid plug-in, so the refusal can only come from the count of 2.
    IUnknown *objs[2] = {Obj(), Obj()};
    EXPECT_EQ(page->SetObjects(2, objs), E_UNEXPECTED);
    EXPECT_EQ(page->m_plugIn, nullptr);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);   // nothing held: fine

    // Taken before linking. The link must add exactly one reference, and SetObjects(0, nullptr)
    // must bring the count back to this value.
    ULONG pageRefs = testhost::RefCount(static_cast<IPropertyPage *>(page));
    ASSERT_EQ(page->SetObjects(1, objs), S_OK);
    EXPECT_EQ(plugin->m_page, page);
    EXPECT_EQ(testhost::RefCount(static_cast<IPropertyPage *>(page)), pageRefs + 1);

    // DetachPage(null) while a page is attached refuses and keeps it.
    EXPECT_EQ(plugin->DetachPage(nullptr), E_UNEXPECTED);
    EXPECT_EQ(plugin->m_page, page);

    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(plugin->m_page, nullptr);
    EXPECT_EQ(page->m_plugIn, nullptr);
    EXPECT_EQ(testhost::RefCount(static_cast<IPropertyPage *>(page)), pageRefs);

    // An object that is no plug-in: its refusal, and no plug-in held.
    IUnknown *notPlugIn = host->Unknown();
    EXPECT_EQ(page->SetObjects(1, &notPlugIn), E_NOINTERFACE);
    EXPECT_EQ(page->m_plugIn, nullptr);
}

TEST_F(PageBaseTest, SetObjectsOnAnotherPlugInLetsTheFirstOneGoOfThePage)
{
    HostPlugIn *other = HostPlugIn::Create();
    ASSERT_NE(other, nullptr);
    IPropertyPage *pp = static_cast<IPropertyPage *>(page);
    ULONG pageRefs = testhost::RefCount(pp);
    // Measured before the page is linked, so an equal count after the switch shows that the page
    // dropped its hold on the first plug-in.
    ULONG firstRefs = testhost::RefCount(Obj());
    IUnknown *first = Obj();
    ASSERT_EQ(page->SetObjects(1, &first), S_OK);
    IUnknown *second = static_cast<IMidiPlugIn *>(other);
    ASSERT_EQ(page->SetObjects(1, &second), S_OK);
    EXPECT_EQ(plugin->m_page, nullptr);   // no cycle left behind through the first plug-in
    EXPECT_EQ(testhost::RefCount(Obj()), firstRefs);
    EXPECT_EQ(other->m_page, page);
    EXPECT_EQ(testhost::RefCount(pp), pageRefs + 1);
    // Linking the same plug-in again keeps one link.
    ASSERT_EQ(page->SetObjects(1, &second), S_OK);
    EXPECT_EQ(other->m_page, page);
    // Still one above the start, not two: repeating the link must not leave an extra reference on
    // the page.
    EXPECT_EQ(testhost::RefCount(pp), pageRefs + 1);
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(other->m_page, nullptr);
    EXPECT_EQ(testhost::RefCount(pp), pageRefs);
    // Gives back the reference from Create, after the page has been unlinked from this plug-in.
    other->Release();
}

TEST_F(PageBaseTest, ActivateNeedsARectangleAndAPlugIn)
{
    RECT rc = {0, 0, 10, 10};
    // The rectangle is valid here, so the missing plug-in causes the refusal; further down the
    // plug-in is linked and the rectangle is missing.
    EXPECT_EQ(page->Activate(nullptr, &rc, FALSE), E_UNEXPECTED);
    EXPECT_EQ(page->m_window, nullptr);
    IUnknown *obj = Obj();
    ASSERT_EQ(page->SetObjects(1, &obj), S_OK);
    EXPECT_EQ(page->Activate(nullptr, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(page->m_window, nullptr);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);   // no window
}

TEST_F(PageBaseTest, ActivateDiscardsTheQueueAndRebuildsWithResetOnlyWhenItHeldRecords)
{
    IUnknown *obj = Obj();
    ASSERT_EQ(page->SetObjects(1, &obj), S_OK);
    RECT rc = {0, 0, 10, 10};
    store->ClearCalls();
    ASSERT_EQ(page->Activate(nullptr, &rc, FALSE), S_OK);
    EXPECT_EQ(TrackEnumerations(), 1u);   // first time: enumerated
    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(page->m_window, nullptr);

    // Nothing queued: no reset, nothing enumerated again.
    store->ClearCalls();
    ASSERT_EQ(page->Activate(nullptr, &rc, FALSE), S_OK);
    EXPECT_EQ(TrackEnumerations(), 0u);
    page->Deactivate();

    // Two queued records: thrown away, and the lists rebuilt from scratch.
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DEA);
    plugin->QueueNotify(&n);
    plugin->QueueNotify(&n);
    // Set by hand, as if a post were still pending, so the check below shows that activation
    // clears the flag along with the queue.
    plugin->m_stateFlags |= KWPLUGIN_DATA_POSTED;
    DWORD t2 = store->AddTrack(2, -1, L"Two");   // the host added it while no page was shown
    store->ClearCalls();
    ASSERT_EQ(page->Activate(nullptr, &rc, FALSE), S_OK);
    EXPECT_EQ(TrackEnumerations(), 1u);
    EXPECT_EQ(plugin->m_notifyQueue, nullptr);
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_DATA_POSTED);
    // A kept list would still hold one track; 2 shows that it was read again. Order 2 sorts after
    // order 1, which puts the new track at index 1.
    ASSERT_EQ(plugin->GetTrackCount(), 2);
    MidiEventLocator l;
    plugin->GetTrackLocator(1, &l);
    EXPECT_EQ(l.track, t2);
}

TEST_F(PageBaseTest, ActivateKeepsTheShownTrackById)
{
    // Order 0 sorts before the fixture's track of order 1, so t1 is at index 1, the one BuildRows
    // is given below.
    store->AddTrack(0, -1, L"Zero");
    IUnknown *obj = Obj();
    ASSERT_EQ(page->SetObjects(1, &obj), S_OK);
    plugin->RebuildTrackList(TRUE);
    ASSERT_EQ(plugin->GetTrackCount(), 2);
    ASSERT_EQ(plugin->BuildRows(1, -1), S_OK);
    ASSERT_EQ(plugin->GetCurrentTrackId(), t1);
    store->AddTrack(0, -1, L"Earlier");   // sorts before "One": its index moves on
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DEA);
    // Without a queued record, activation would keep the old list of two tracks. The reset moves
    // t1 from index 1 to 2, so keeping the bare index would show a different track.
    plugin->QueueNotify(&n);
    RECT rc = {0, 0, 10, 10};
    ASSERT_EQ(page->Activate(nullptr, &rc, FALSE), S_OK);
    ASSERT_EQ(plugin->GetTrackCount(), 3);
    EXPECT_EQ(plugin->GetCurrentTrackId(), t1);
}

TEST_F(PageBaseTest, ShowAndMoveTheWindow)
{
    IUnknown *obj = Obj();
    ASSERT_EQ(page->SetObjects(1, &obj), S_OK);
    RECT rc = {0, 0, 10, 10};
    ASSERT_EQ(page->Activate(nullptr, &rc, FALSE), S_OK);
    EXPECT_EQ(page->Show(SW_SHOWNA), S_OK);
    // Right and bottom are edges, not sizes: 55 - 5 gives the width 50 and 66 - 6 the height 60.
    RECT to = {5, 6, 55, 66};
    EXPECT_EQ(page->Move(&to), S_OK);
    RECT now;
    GetWindowRect(page->m_window, &now);
    EXPECT_EQ(now.right - now.left, 50);
    EXPECT_EQ(now.bottom - now.top, 60);
}

TEST_F(PageBaseTest, NothingIsPostedAfterDeactivate)
{
    IUnknown *obj = Obj();
    ASSERT_EQ(page->SetObjects(1, &obj), S_OK);
    RECT rc = {0, 0, 10, 10};
    ASSERT_EQ(page->Activate(nullptr, &rc, FALSE), S_OK);
    ASSERT_EQ(page->Deactivate(), S_OK);
    MidiNotifyRecord n = testhost::NotifyRecord(MidiNotify_DEA, MIDI_CHANGE_REFRESHNOW);
    // The record is still accepted with 0 although there is no window to post to.
    EXPECT_EQ(plugin->Notify(&n, TRUE), 0);
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_DATA_POSTED);
    EXPECT_TRUE(plugin->m_stateFlags & KWPLUGIN_REFRESH_PENDING);   // kept for the next post
    EXPECT_EQ(page->PostPositionChanged(0, 0), 0);
    // With no message on its way, a flag left set would announce a post that never arrives.
    EXPECT_FALSE(plugin->m_stateFlags & KWPLUGIN_POSITION_POSTED);
}

}  // namespace

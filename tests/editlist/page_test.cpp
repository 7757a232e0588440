// The editor's property page: through the module's page class (as a host shows it) and linked
// statically for what the COM face cannot show (the settings copy, the cached row, posted
// refresh messages, services for the dialogs).
#include "dll_fixture.h"
#include "window_helpers.h"

#include "editlist/list_window.h"
#include "editlist/page.h"
#include "editlist/plugin.h"

#include <olectl.h>

#include <math.h>
#include <new>
#include <string.h>
#include <vector>

namespace {

// Drives the property page from two sides. PageDllTest reaches it through the DLL's class factory
// and COM interfaces and judges it by results, window state and reference counts, while
// PageObjectTest links the classes and reads their members. Both fixtures attach a plug-in to a
// test host holding the sample song, and their TearDown checks that references and task memory are
// given back. TestSite is the site the page is given, and its count shows whether the page has let
// go of it.
class TestSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Just these two interfaces are answered, which also lets a TestSite serve as an object
        // that is not a plug-in in the failed link test.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *ppv = static_cast<IPropertyPageSite *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)InterlockedDecrement(&refs); }   // on the stack
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(LCID *lcid) override
    {
        if (lcid) *lcid = 0x409;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **unknown) override
    {
        if (unknown) *unknown = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }
    // Starts at one for the test's own reference, so a site held by the page reads 2 and a
    // released one reads 1 again. Reaching zero would delete nothing.
    LONG refs = 1;
};

// The frame has to be shown, because IsWindowVisible is true for a child only when its parents are
// visible too. SW_SHOWNA does that without taking the activation.
HWND MakeFrame()
{
    HWND frame = CreateWindowExW(0, L"STATIC", L"page frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 640,
                                 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(frame, SW_SHOWNA);
    return frame;
}

using wintest::ChildRect;
using wintest::Pump;

bool SameRect(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// ---------------------------------------------------------------------------
// Through the module

class PageDllTest : public ::testing::Test {
protected:
    // The order carries the balance checks: task memory is read before anything is created and the
    // host's count before the plug-in attaches, so that TearDown can demand both values back.
    void SetUp() override
    {
        memBefore = testhost::TaskMemOutstanding();
        host = new TestHost();
        BuildSampleSong(host->Store());
        hostRefs = host->Refs();
        plugIn = dlltest::CreatePlugIn();
        ASSERT_NE(plugIn, nullptr);
        ASSERT_EQ(plugIn->Attach(host->Unknown(), nullptr, 1, 0, nullptr), S_OK);
        frame = MakeFrame();
        ASSERT_NE(frame, nullptr);
    }
    // The frame goes first and takes a page window still inside it along. The host's count is
    // compared only after the plug-in is detached and released, when everything taken since Attach
    // must have been given back.
    void TearDown() override
    {
        DestroyWindow(frame);
        Pump();
        // Null when a test has already released the plug-in itself.
        if (plugIn) {
            plugIn->Detach();
            EXPECT_EQ(plugIn->Release(), 0u);
        }
        EXPECT_EQ(host->Refs(), hostRefs);
        EXPECT_EQ(host->Release(), 0u);
        EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
    }
    // Asks the DLL directly for the class object, so nothing has to be registered. The factory can
    // go at once, since the page has its own reference, and a null result means a step failed.
    IPropertyPage *CreatePage(REFCLSID clsid)
    {
        IClassFactory *factory = nullptr;
        if (FAILED(dlltest::Dll().getClassObject(clsid, IID_IClassFactory, (void **)&factory))) return nullptr;
        IPropertyPage *page = nullptr;
        factory->CreateInstance(nullptr, IID_IPropertyPage, (void **)&page);
        factory->Release();
        return page;
    }
    long memBefore = 0;
    LONG hostRefs = 0;
    TestHost *host = nullptr;
    IMidiPlugIn *plugIn = nullptr;
    HWND frame = nullptr;
};

TEST_F(PageDllTest, TheFactoryMakesOnlyPropertyPages)
{
    IClassFactory *factory = nullptr;
    ASSERT_EQ(dlltest::Dll().getClassObject(dlltest::kPageClass, IID_IClassFactory, (void **)&factory), S_OK);
    // Starts as a junk value, so the null check below proves that the factory cleared it on
    // failure.
    void *out = (void *)1;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMidiPlugIn, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    IUnknown *unknown = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, (void **)&unknown), S_OK);
    EXPECT_EQ(unknown->Release(), 0u);
    factory->Release();
}

// A host's whole round, the page found through the plug-in's own page list.
TEST_F(PageDllTest, ShownInAFrameAndTakenDownAgain)
{
    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages), S_OK);
    CAUUID uuids = {0, nullptr};
    ASSERT_EQ(pages->GetPages(&uuids), S_OK);
    pages->Release();
    ASSERT_EQ(uuids.cElems, 1u);
    // The class id is copied out before the list is freed. The list comes from the task allocator
    // and belongs to the caller.
    CLSID clsid = uuids.pElems[0];
    CoTaskMemFree(uuids.pElems);

    // Taken after the pages interface is released, so that no extra reference of the test's own
    // blurs the comparison at the end.
    ULONG plugInRefs = testhost::RefCount(plugIn);
    IPropertyPage *page = CreatePage(clsid);
    ASSERT_NE(page, nullptr);
    TestSite site;
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(site.refs, 2);
    IUnknown *objects[1] = {plugIn};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    // No exact number is asked for. How many references the page takes is its own affair, as long
    // as SetObjects(0) returns them all.
    EXPECT_GT(testhost::RefCount(plugIn), plugInRefs);

    PROPPAGEINFO info;
    memset(&info, 0, sizeof(info));
    info.cb = sizeof(info);
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    // The strings belong to the caller. Without these two calls the task memory count in TearDown
    // would not balance.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);

    RECT rect = {10, 20, 410, 320};
    ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
    // The frame has no children of its own, so the first one found is the page's window.
    HWND window = FindWindowExW(frame, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
    EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE);   // hidden until Show
    EXPECT_TRUE(SameRect(ChildRect(window), rect));

    EXPECT_EQ(page->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT moved = {5, 5, 305, 205};
    EXPECT_EQ(page->Move(&moved), S_OK);
    EXPECT_TRUE(SameRect(ChildRect(window), moved));
    Pump();

    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    // A second Deactivate has no window left to close and must say so instead of reporting
    // success.
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);

    // The plug-in's count must be back at its starting value while the page is still alive, so it
    // is the empty SetObjects that gives the references back and not the final Release.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(testhost::RefCount(plugIn), plugInRefs);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site.refs, 1);
    EXPECT_EQ(page->Release(), 0u);
}

// A host that lets the page go without SetObjects(0), in any order, leaves nothing alive.
TEST_F(PageDllTest, ReleasedWithoutSetObjectsZeroLeavesNothingAlive)
{
    // The page-first round has to run first: the other one gives up the fixture's plug-in and
    // leaves none for a further round.
    for (bool plugInFirst : {false, true}) {
        SCOPED_TRACE(plugInFirst);
        ULONG plugInRefs = testhost::RefCount(plugIn);
        IPropertyPage *page = CreatePage(dlltest::kPageClass);
        ASSERT_NE(page, nullptr);
        TestSite site;
        ASSERT_EQ(page->SetPageSite(&site), S_OK);
        IUnknown *objects[1] = {plugIn};
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
        RECT rect = {0, 0, 300, 200};
        ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
        ASSERT_EQ(page->Deactivate(), S_OK);
        EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
        EXPECT_EQ(site.refs, 1);
        if (plugInFirst) {
            plugIn->Detach();
            EXPECT_GT(plugIn->Release(), 0u) << "the page still holds it";
            plugIn = nullptr;
            // The page and the plug-in it holds still live in the DLL, so it must refuse to
            // unload. Releasing the page drops the last reference to both, and the answer turns to
            // S_OK.
            EXPECT_EQ(dlltest::Dll().canUnloadNow(), S_FALSE);
            EXPECT_EQ(page->Release(), 0u);
            EXPECT_EQ(dlltest::Dll().canUnloadNow(), S_OK) << "the plug-in went with the page";
        } else {
            EXPECT_EQ(page->Release(), 0u);
            EXPECT_EQ(testhost::RefCount(plugIn), plugInRefs);
        }
    }
}

// A timer procedure has no parameter for user data, so the find is passed back through this
// global. It is only compared with null afterwards, as the window is gone by then.
HWND g_sheetSeen = nullptr;

// #32770 is the window class of system dialogs, and the first visible one on this thread is taken
// for the property sheet. Cancel is posted, not sent, so that the enumeration and the timer
// callback return before the sheet closes. FALSE ends the enumeration, TRUE goes on to the next
// window.
BOOL CALLBACK CloseSheetWindow(HWND window, LPARAM)
{
    WCHAR cls[16] = L"";
    GetClassNameW(window, cls, 16);
    if (IsWindowVisible(window) && lstrcmpW(cls, L"#32770") == 0) {
        g_sheetSeen = window;
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return FALSE;
    }
    return TRUE;
}

// Called from the sheet's own message loop while the test is blocked in OleCreatePropertyFrame.
// The timer repeats, so a tick that comes before the sheet is visible finds nothing and the next
// one tries again.
void CALLBACK CloseSheet(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), CloseSheetWindow, 0);
}

// The system's own property frame (a client nobody here wrote) shows the page by its class id
// and lets it go without SetObjects(0): afterwards the plug-in has only the references it had.
TEST_F(PageDllTest, TheSystemPropertyFrameLeavesNothingAlive)
{
    // The system creates the page from its class id through the registry, so the DLL must be
    // registered for the length of the call.
    ASSERT_EQ(dlltest::Dll().registerServer(), S_OK);
    ULONG plugInRefs = testhost::RefCount(plugIn);
    g_sheetSeen = nullptr;
    // Must be set before the modal call, which returns only once the sheet is closed. Without a
    // window the id passed in is ignored, and KillTimer needs the one returned.
    UINT_PTR timer = SetTimer(nullptr, 0, 300, CloseSheet);
    IUnknown *objects[1] = {plugIn};
    CLSID pageClass = dlltest::kPageClass;
    HRESULT hr = OleCreatePropertyFrame(frame, 0, 0, L"Editor", 1, objects, 1, &pageClass, 0x409, 0, nullptr);
    KillTimer(nullptr, timer);
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(g_sheetSeen, nullptr) << "the frame was shown";
    EXPECT_EQ(testhost::RefCount(plugIn), plugInRefs);
    EXPECT_EQ(dlltest::Dll().unregisterServer(), S_OK);
    Pump();
    // The frame keeps the two texts of GetPageInfo (title and help file): its memory, not ours.
    memBefore = testhost::TaskMemOutstanding();
}

TEST_F(PageDllTest, PageInfo)
{
    IPropertyPage *page = CreatePage(dlltest::kPageClass);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    TestSite site;
    ASSERT_EQ(page->SetPageSite(&site), S_OK);   // measures the window
    // Twelve bytes behind a structure of 28 make a block of 40, so the size claimed in cb is
    // really there.
    struct {
        PROPPAGEINFO info;
        BYTE tail[12];
    } block;
    memset(&block, 0, sizeof(block));
    // A caller may announce more room than the page needs. The page accepts that and sets cb to
    // the 28 bytes of its own structure.
    block.info.cb = 40;
    ASSERT_EQ(page->GetPageInfo(&block.info), S_OK);
    EXPECT_EQ(block.info.cb, 28u);
    ASSERT_NE(block.info.pszTitle, nullptr);
    EXPECT_STREQ(block.info.pszTitle, L"List Editor");
    EXPECT_EQ(block.info.pszDocString, nullptr);
    EXPECT_EQ(block.info.dwHelpContext, 0u);
    ASSERT_NE(block.info.pszHelpFile, nullptr);
    EXPECT_LE(wcslen(block.info.pszHelpFile), 260u);
    // The window measured on the desktop: the template's size in pixels.
    EXPECT_GT(block.info.size.cx, block.info.size.cy);
    EXPECT_GT(block.info.size.cy, 100);
    CoTaskMemFree(block.info.pszTitle);
    CoTaskMemFree(block.info.pszHelpFile);
    page->SetPageSite(nullptr);
    EXPECT_EQ(site.refs, 1);
    EXPECT_EQ(page->Release(), 0u);
}

TEST_F(PageDllTest, ActivateNeedsARectangleAndAPlugIn)
{
    IPropertyPage *page = CreatePage(dlltest::kPageClass);
    ASSERT_NE(page, nullptr);
    RECT rect = {0, 0, 100, 100};
    // The rectangle is good here, so the refusal comes from the missing plug-in.
    EXPECT_EQ(page->Activate(frame, &rect, FALSE), E_UNEXPECTED);
    IUnknown *objects[1] = {plugIn};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    // Now the plug-in is there and only the rectangle is missing. The error must come without a
    // half-made window left in the frame, which the next line checks.
    EXPECT_EQ(page->Activate(frame, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(FindWindowExW(frame, nullptr, nullptr, nullptr), nullptr);
    // Released while still shown: the window goes with the page.
    ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
    HWND window = FindWindowExW(frame, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The plug-in is taken away while the window is still up and Deactivate was never called. Once
    // the page is released the window must be gone all the same.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->Release(), 0u);
    EXPECT_FALSE(IsWindow(window));
}

// ---------------------------------------------------------------------------
// Linked statically

class PageObjectTest : public ::testing::Test {
protected:
    // The page is created but not yet tied to the plug-in. Tests call Link and Show themselves, so
    // that they can look at the state before each step.
    void SetUp() override
    {
        memBefore = testhost::TaskMemOutstanding();
        host = new TestHost();
        BuildSampleSong(host->Store());
        ASSERT_EQ(CEditListPlugIn::Create(&plugIn), S_OK);
        ASSERT_EQ(plugIn->Attach(host->Unknown(), nullptr, 1, 0, nullptr), S_OK);
        IPropertyPage *p = nullptr;
        ASSERT_EQ(CEditListPage::CreateInstance(nullptr, IID_IPropertyPage, (void **)&p), S_OK);
        // The interface pointer goes down in two steps, first to the base class and then to the
        // page. static_cast checks nothing at run time, which is fine here because
        // CEditListPage::CreateInstance made the object.
        page = static_cast<CEditListPage *>(static_cast<CMidiPlugInPageBase *>(p));
        frame = MakeFrame();
    }
    void TearDown() override
    {
        if (page) {
            // The result is not checked, since a test may have closed the window already or never
            // opened it. The page must drop the plug-in here, or the plug-in's Release below could
            // not reach zero.
            page->Deactivate();
            page->SetObjects(0, nullptr);
            EXPECT_EQ(page->Release(), 0u);
        }
        DestroyWindow(frame);
        Pump();
        plugIn->Detach();
        EXPECT_EQ(plugIn->Release(), 0u);
        EXPECT_EQ(host->Release(), 0u);
        EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
    }
    void Link()
    {
        IUnknown *objects[1] = {static_cast<IMidiPlugIn *>(plugIn)};
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    }
    // Needs Link first, because Activate refuses a page without a plug-in.
    void Show()
    {
        RECT rect = {0, 0, 400, 300};
        ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
        ASSERT_NE(page->m_window, nullptr);
    }
    long memBefore = 0;
    TestHost *host = nullptr;
    CEditListPlugIn *plugIn = nullptr;
    CEditListPage *page = nullptr;
    HWND frame = nullptr;
};

TEST_F(PageObjectTest, CreationValues)
{
    // Minus one means that no row is cached, and a reset puts the same value back.
    EXPECT_EQ(page->m_currentRow, -1);
    EXPECT_EQ(page->m_iconSize.cx, 16);
    EXPECT_EQ(page->m_iconSize.cy, 16);
    EXPECT_EQ(page->m_plugInObject, nullptr);
    EXPECT_EQ(page->m_stepRecordWindow, nullptr);
    EXPECT_EQ(page->EditPlugIn(), nullptr);
    // A refused interface must not leave a page behind, so the number of live objects has to be
    // the same after the failed call.
    LONG live = KwPlugIn_GetLiveObjectCount();
    void *out = (void *)1;
    EXPECT_EQ(CEditListPage::CreateInstance(nullptr, IID_IMidiPlugIn, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KwPlugIn_GetLiveObjectCount(), live);
}

TEST_F(PageObjectTest, SettingsAreCopiedOnAttachAndHandedBackWhenTheWindowCloses)
{
    plugIn->m_settings.stepSize = 7;
    plugIn->m_settings.lastData1 = 61;
    Link();
    EXPECT_EQ(page->EditPlugIn(), plugIn);
    EXPECT_EQ(page->m_settings.stepSize, 7u);
    // Compares the whole structure, not just the field set above.
    EXPECT_EQ(memcmp(&page->m_settings, &plugIn->m_settings, sizeof(EditListSettings)), 0);

    plugIn->m_settings.stepSize = 8;   // changed before the window opens: the window copies again
    Show();
    EXPECT_EQ(page->m_settings.stepSize, 8u);
    EXPECT_EQ(page->m_currentRow, -1);
    // Edits stay in the page's copy until the window closes: the plug-in keeps 8 while the page
    // has 9, and Deactivate then writes 9 and 10 back.
    page->m_settings.stepSize = 9;
    page->m_settings.quantizeGrid = 10;
    EXPECT_EQ(plugIn->m_settings.stepSize, 8u);   // the dialogs work on the copy
    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(plugIn->m_settings.stepSize, 9u);
    EXPECT_EQ(plugIn->m_settings.quantizeGrid, 10u);

    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->m_plugInObject, nullptr);
    // The link runs both ways, so unlinking has to clear the plug-in's pointer as well, or it
    // would go on pointing at a page that may be gone.
    EXPECT_EQ(plugIn->m_page, nullptr);
}

TEST_F(PageObjectTest, AFailedLinkLeavesNoPlugInReference)
{
    // Starts from a good link, so the failing call has old references to drop.
    Link();
    TestSite notAPlugIn;
    IUnknown *objects[1] = {&notAPlugIn};
    EXPECT_EQ(page->SetObjects(1, objects), E_NOINTERFACE);
    EXPECT_EQ(page->m_plugIn, nullptr);
    EXPECT_EQ(page->m_plugInObject, nullptr);
    // The array holds a single element, so this relies on the count being refused before a second
    // one is read.
    EXPECT_EQ(page->SetObjects(2, objects), E_UNEXPECTED);
}

TEST_F(PageObjectTest, NotifyDE9FromTheSinkResetsTheCachedRow)
{
    Link();
    MidiNotifyRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = MidiNotify_DE9;
    // Together the cases single out the lowest bit: 2 leaves the row at 5, while 1 and 0xFFFFFFFF,
    // which both have that bit, reset it to -1. With fromSink false even 1 changes nothing.
    struct Case { DWORD word40; BOOL fromSink; LONG after; } cases[] = {
        {0, TRUE, 5}, {1, FALSE, 5}, {2, TRUE, 5}, {1, TRUE, -1}, {0xFFFFFFFF, TRUE, -1},
    };
    for (const Case &c : cases) {
        // Set again in each round, so that an earlier reset cannot pass for the result of a later
        // case.
        page->m_currentRow = 5;
        r.word40 = c.word40;
        plugIn->OnNotifyDE9(&r, c.fromSink);
        EXPECT_EQ(page->m_currentRow, c.after) << c.word40 << " " << c.fromSink;
        // Drained after each notice, so that nothing queued is carried into the next case.
        plugIn->DrainNotifyQueue(TRUE);
    }
    page->m_currentRow = 5;
    r.word40 = 1;
    EXPECT_EQ(plugIn->Notify(&r, TRUE), S_OK);   // the same through the dispatcher
    EXPECT_EQ(page->m_currentRow, -1);
    plugIn->DrainNotifyQueue(TRUE);
}

TEST_F(PageObjectTest, PostedRefreshMessagesReachTheWindow)
{
    Link();
    Show();
    // Works off the messages left from opening the window, so that what is found below comes from
    // the two posts.
    Pump();
    MidiNotifyRecord r;
    memset(&r, 0, sizeof(r));
    r.changeFlags = MIDI_CHANGE_CHANGED;
    page->PostTracksChanged(&r);
    EXPECT_TRUE(plugIn->m_stateFlags & KWPLUGIN_DATA_POSTED);
    page->PostPositionChanged(0, 0);
    EXPECT_TRUE(plugIn->m_stateFlags & KWPLUGIN_POSITION_POSTED);
    MSG msg;
    // PM_NOREMOVE only looks. The messages stay queued for the Pump below, and handling them there
    // is what clears the two flags.
    EXPECT_TRUE(PeekMessageW(&msg, page->m_window, KWPAGE_MSG_DATA_CHANGED, KWPAGE_MSG_DATA_CHANGED, PM_NOREMOVE));
    EXPECT_TRUE(
        PeekMessageW(&msg, page->m_window, KWPAGE_MSG_POSITION_CHANGED, KWPAGE_MSG_POSITION_CHANGED, PM_NOREMOVE));
    Pump();
    EXPECT_FALSE(plugIn->m_stateFlags & KWPLUGIN_DATA_POSTED);
    EXPECT_FALSE(plugIn->m_stateFlags & KWPLUGIN_POSITION_POSTED);
    // After Deactivate nothing is posted any more.
    ASSERT_EQ(page->Deactivate(), S_OK);
    page->PostPositionChanged(0, 0);
    EXPECT_FALSE(plugIn->m_stateFlags & KWPLUGIN_POSITION_POSTED);
}

std::vector<MidiEventRecord> g_stepNotes;

LRESULT CALLBACK StepWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == 0x8003) {
        // The record is copied because lParam points into the sender's memory, which is sure to be
        // valid only during the call.
        g_stepNotes.push_back(*reinterpret_cast<const MidiEventRecord *>(lp));
        return 1;
    }
    return DefWindowProcW(w, m, wp, lp);
}

TEST_F(PageObjectTest, MidiNotesGoToTheOpenStepRecordingWindow)
{
    MidiEventRecord note;
    memset(&note, 0, sizeof(note));
    note.kind = MIDI_KIND_NOTE;
    note.data[0] = 64;
    EXPECT_EQ(page->OnMidiInput(&note), 0);   // no window: nothing happens
    WNDCLASSW wc = {};
    wc.lpfnWndProc = StepWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PageTestStepWindow";
    RegisterClassW(&wc);
    // The window is never shown, as a sent message reaches a hidden window just as well.
    HWND step = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ASSERT_NE(step, nullptr);
    g_stepNotes.clear();
    page->m_stepRecordWindow = step;
    // The result is 0 with or without a window: the 1 returned by the window procedure does not
    // come through.
    EXPECT_EQ(page->OnMidiInput(&note), 0);
    ASSERT_EQ(g_stepNotes.size(), 1u);   // in the call, not posted
    EXPECT_EQ(g_stepNotes[0].data[0], 64);
    // Cleared before the window is destroyed, so that the page does not enter TearDown with a dead
    // handle.
    page->m_stepRecordWindow = nullptr;
    DestroyWindow(step);
}

TEST_F(PageObjectTest, ServicesForTheDialogs)
{
    MidiEventLocator loc;
    LONGLONG time = -1;
    // The 1 equals S_FALSE, which counts as success for SUCCEEDED. Callers have to compare with
    // S_OK before they use the locator.
    EXPECT_EQ(page->GetCurrentTrackLocator(&loc), 1);   // no plug-in, no window
    Link();
    EXPECT_EQ(page->GetCurrentTrackLocator(&loc), 1);   // no window
    EXPECT_EQ(page->GetFirstSelectedTime(&time), 1);
    Show();
    // With -1 the page must settle on one track, so it takes track 1, and block 0 of it for the
    // block call. Setting 0 further down shows that a chosen track is used as it is, even the
    // first.
    plugIn->m_currentTrack = -1;
    MidiEventLocator expected;
    ASSERT_EQ(plugIn->GetTrackLocator(1, &expected), S_OK);
    ASSERT_EQ(page->GetCurrentTrackLocator(&loc), S_OK);   // all tracks: track 1
    EXPECT_EQ(memcmp(&loc, &expected, sizeof(loc)), 0);
    ASSERT_EQ(plugIn->GetBlockLocator(1, 0, &expected), S_OK);
    ASSERT_EQ(page->GetCurrentBlockLocator(&loc), S_OK);
    EXPECT_EQ(memcmp(&loc, &expected, sizeof(loc)), 0);
    plugIn->m_currentTrack = 0;
    ASSERT_EQ(plugIn->GetTrackLocator(0, &expected), S_OK);
    ASSERT_EQ(page->GetCurrentTrackLocator(&loc), S_OK);
    EXPECT_EQ(memcmp(&loc, &expected, sizeof(loc)), 0);

    // Without a grid selection the first row's time.
    ASSERT_EQ(plugIn->BuildRows(-1, -1), S_OK);
    MidiEventLocator row0;
    MidiEventRecord record;
    MidiEventRecord_Init(&record);
    ASSERT_EQ(plugIn->GetRowLocator(0, &row0), S_OK);
    ASSERT_EQ(plugIn->ReadEvent(&row0, &record), S_OK);
    EXPECT_EQ(page->GetFirstSelectedTime(&time), 0);
    EXPECT_EQ(time, record.time);
    MidiEventRecord_Clear(&record);
}

TEST(PageColourChannels, FloatToByte)
{
    // The scaled value is rounded, not cut off: 0.5 gives 127.5 and becomes 128, and 0.498 gives
    // 126.99 and becomes 127. Whatever lies outside 0 to 1 comes out as 255, negative values and
    // NaN included, so -0.01 does not become 0.
    struct Case { float x; int byte; } cases[] = {
        {0.0f, 0}, {1.0f, 255}, {0.5f, 128}, {0.498f, 127}, {1.0f / 255.0f, 1},
        {-0.01f, 255}, {1.01f, 255}, {100.0f, 255}, {NAN, 255},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FloatToByte(c.x), c.byte) << c.x;
        // The second function yields the same byte moved up by eight bits: 128 becomes 32768.
        EXPECT_EQ(FloatToByteShl8(c.x), c.byte << 8) << c.x;
    }
}

}  // namespace

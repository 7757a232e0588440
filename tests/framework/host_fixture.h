// A plug-in over the framework's base attached to the full test host, with a page whose
// window stands in for the editor's list window: it drains the notification queue at 0x8001
// and acknowledges 0x8002, counting both.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "framework/framework.h"
#include "framework/page_base.h"
#include "framework/plugin_base.h"
#include "host/testhost.h"
#include "host/transport.h"

namespace hosttest {

// Sets up a plug-in, an output, a test host and, if wanted, a page with a real window. A test
// calls Attach to join the plug-in to the host and ShowPage to link and activate the page, then
// edits the store. The window belongs to the test thread, so posted messages are handled only when
// the test calls Pump; the window procedure then calls back into the plug-in. TearDown undoes the
// links in the opposite direction, page first and host last.
class HostPlugIn : public CMidiPlugInBase {
public:
    // Builds the object in memory from the plug-in allocator, so it must end through DeleteThis
    // and not through delete. The caller gets one reference, or null if the memory or
    // FinalConstruct fails.
    static HostPlugIn *Create()
    {
        void *mem = KwPlugIn_AllocObject(sizeof(HostPlugIn));
        if (!mem) return nullptr;
        HostPlugIn *p = new (mem) HostPlugIn();
        if (FAILED(p->FinalConstruct())) {
            // No reference has been taken yet, so the object is destroyed directly and not by
            // Release.
            p->DeleteThis(TRUE);
            return nullptr;
        }
        p->AddRef();
        return p;
    }
    HRESULT GetPages(CAUUID *pages) override
    {
        pages->cElems = 0;
        pages->pElems = nullptr;
        return S_OK;
    }
    // A hook run when a record is replayed from the queue (from sink 0).
    std::function<void(const MidiNotifyRecord *)> onReplayDEA;
    HRESULT OnNotifyDEA(const MidiNotifyRecord *record, BOOL fromSink) override
    {
        // The hook sees the record before the base class acts on it. Records that come straight
        // from a sink pass it by.
        if (!fromSink && onReplayDEA) onReplayDEA(record);
        return CMidiPlugInBase::OnNotifyDEA(record, fromSink);
    }

private:
    HostPlugIn() : CMidiPlugInBase(nullptr) {}
};

// The page: its window is a hidden pop-up of the test thread.
class TestPage : public CMidiPlugInPageBase {
public:
    static TestPage *Create()
    {
        void *mem = KwPlugIn_AllocObject(sizeof(TestPage));
        if (!mem) return nullptr;
        TestPage *p = new (mem) TestPage();
        p->AddRef();
        return p;
    }
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) override
    {
        HRESULT hr = CMidiPlugInPageBase::Activate(parent, rect, modal);
        if (FAILED(hr)) return hr;
        // The window is made on the first successful activation and kept for later ones. The page
        // pointer goes along as the creation parameter, and without WS_VISIBLE the window stays
        // hidden.
        if (!m_window) m_window = CreateWindowExW(0, ClassName(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                                  GetModuleHandleW(nullptr), this);
        return hr;
    }
    void DeleteThis(BOOL freeMemory) override
    {
        // Destroying the window sends it messages while the page is still whole; after the
        // destructor the window procedure would hold a dangling pointer.
        if (m_window) DestroyWindow(m_window);
        m_window = nullptr;
        this->~TestPage();
        if (freeMemory) KwPlugIn_FreeObject(this);
    }

    // Runs every message waiting for the test thread's windows.
    void Pump()
    {
        MSG msg;
        // Messages posted by the handlers while this runs are handled too, as the loop goes on
        // until the queue is empty.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Messages of one kind waiting for the window, without running them.
    int Waiting(UINT message)
    {
        std::vector<MSG> taken;
        MSG msg;
        while (m_window && PeekMessageW(&msg, m_window, message, message, PM_REMOVE)) taken.push_back(msg);
        // Posting again keeps these messages in order among themselves but puts them behind
        // whatever else is waiting.
        for (const MSG &m : taken) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
        return (int)taken.size();
    }

    int dataChanged = 0;        // 0x8001 handled
    int positionChanged = 0;    // 0x8002 handled
    std::vector<WPARAM> dataWParams;
    // Result of the latest drain; it reads as S_OK before there has been one.
    HRESULT lastDrain = 0;

private:
    TestPage() : CMidiPlugInPageBase(nullptr) {}
    ~TestPage() = default;

    static LPCWSTR ClassName()
    {
        // The static initialiser runs once, so the window class is registered a single time
        // however many pages are made.
        static ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = WndProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KwTestPageWindow";
            return RegisterClassW(&wc);
        }();
        (void)atom;
        return L"KwTestPageWindow";
    }
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Stores the page pointer with the window. A message that arrives before this one finds a
        // null page and goes to the default handler.
        if (message == WM_NCCREATE) {
            auto *cs = reinterpret_cast<CREATESTRUCTW *>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
        }
        TestPage *page = reinterpret_cast<TestPage *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (page && message == KWPAGE_MSG_DATA_CHANGED) {
            page->dataChanged++;
            page->dataWParams.push_back(wParam);
            // The message is counted even if the page has no plug-in; only the drain needs one.
            if (page->PlugIn()) page->lastDrain = page->PlugIn()->DrainNotifyQueue(FALSE);
            return 0;
        }
        if (page && message == KWPAGE_MSG_POSITION_CHANGED) {
            page->positionChanged++;
            if (page->PlugIn()) page->PlugIn()->ClearPositionPending();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

inline GUID PortGuid(DWORD n)
{
    // The number goes into the first field alone, so PortGuid(3) starts with 0x5A1E0003 and
    // different numbers give different ids.
    GUID g = {0x5A1E0000u + n, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
    return g;
}

inline MidiEventRecord NoteAt(LONGLONG time, BYTE key, DWORD channel = 0, DWORD duration = 120)
{
    MidiEventRecord r;
    memset(&r, 0, sizeof r);
    r.kind = MIDI_KIND_NOTE;
    r.time = time;
    r.unit = MIDI_UNIT_TICKS;
    r.channel = channel;
    r.data[0] = key;
    r.data[1] = 100;
    // A note has no buffer, so its length field holds the duration.
    r.length = duration;
    return r;
}

inline bool SameLoc(const MidiEventLocator &a, const MidiEventLocator &b)
{
    return a.track == b.track && a.block == b.block && a.event == b.event;
}

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = new TestHost;
        output = new TestOutput;
        // The pointer is borrowed from the host: TearDown does not release it, and it must not be
        // used after the host is gone.
        store = host->Store();
        plugin = HostPlugIn::Create();
        ASSERT_NE(plugin, nullptr);
    }
    void TearDown() override
    {
        if (page) {
            page->Deactivate();
            // Breaks the page's link to the plug-in before either is released.
            page->SetObjects(0, nullptr);
            page->Release();
            page = nullptr;
        }
        // Lets notifications still on the worker finish before the plug-in they may be sent to is
        // detached.
        store->WaitForWorker();
        // TearDown also runs when SetUp stopped because the plug-in could not be made.
        if (plugin) {
            plugin->Detach();
            plugin->Release();
        }
        output->Release();
        host->Release();
    }

    void Attach()
    {
        DWORD caps = 0;
        ASSERT_EQ(plugin->Attach(host->Unknown(), output, 1, 0, &caps), S_OK);
    }

    // Links a page to the plug-in and activates it (window made).
    void ShowPage()
    {
        page = TestPage::Create();
        ASSERT_NE(page, nullptr);
        IUnknown *obj = static_cast<IMidiPlugIn *>(plugin);
        ASSERT_EQ(page->SetObjects(1, &obj), S_OK);
        RECT rc = {0, 0, 100, 100};
        ASSERT_TRUE(SUCCEEDED(page->Activate(nullptr, &rc, FALSE)));
        ASSERT_NE(page->m_window, nullptr);
    }

    std::vector<MidiEventLocator> Rows()
    {
        std::vector<MidiEventLocator> v;
        int n = plugin->GetRowCount();
        for (int i = 0; i < n; ++i) {
            MidiEventLocator l;
            // Rows without a locator are left out, so the list can be shorter than the row count.
            if (plugin->GetRowLocator(i, &l) == S_OK) v.push_back(l);
        }
        return v;
    }
    std::vector<LONGLONG> RowTimes()
    {
        std::vector<LONGLONG> v;
        for (const MidiEventLocator &l : Rows()) {
            MidiEventRecord r;
            // The record is zeroed so that the Clear below is harmless when the read fails.
            memset(&r, 0, sizeof r);
            if (plugin->ReadEvent(&l, &r) == S_OK) v.push_back(r.time);
            MidiEventRecord_Clear(&r);
        }
        return v;
    }

    // Writes through the store as a host edit would (one write bracket).
    MidiEventLocator InsertEvent(DWORD track, DWORD block, const MidiEventRecord &r)
    {
        MidiEventLocator loc = {track, block, 0};
        // EXPECT is used because ASSERT cannot leave a function that returns a value. End
        // therefore runs even if the insert failed, and the bracket is not left open.
        EXPECT_EQ(store->Begin(TRUE, L"test"), S_OK);
        EXPECT_EQ(store->Insert(&loc, MIDI_LEVEL_EVENT, &r), S_OK);
        store->End(TRUE);
        return loc;
    }

    TestHost *host = nullptr;
    TestOutput *output = nullptr;
    HostPlugIn *plugin = nullptr;
    TestPage *page = nullptr;
    TestEventStore *store = nullptr;
};

}  // namespace hosttest

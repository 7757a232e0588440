// The editor's page as a host shows it: the module's page in a frame of our own over the test
// host, driven as a user drives it, at 1,000 to 1,000,000 events in 16 tracks. Each action shows
// its minimum and median, the host store's calls it made, and the process's working set at its
// peak during the action beside the one before it.
#include "bench_messages.h"
#include "bench_song.h"
#include "bench_timer.h"
#include "controls/controls.h"
#include "host/testhost.h"

#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The type under which main fetches the module's exported class-object function, so the classes
// are created straight from the loaded DLL.
typedef HRESULT(STDAPICALLTYPE *GetClassObjectProc)(REFCLSID, REFIID, void **);

// {A85BEC19-EC21-4DB8-B92B-4E868B725226}
const CLSID kPlugInClass = {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}};
// {F22245A0-D069-452A-9697-8C4326DAA3D8}
const CLSID kPageClass = {0xF22245A0, 0xD069, 0x452A, {0x96, 0x97, 0x8C, 0x43, 0x26, 0xDA, 0xA3, 0xD8}};

const int kGridId = 1606;
const int kTracks = 16;
const int kWorkerEvents = 1000;
const LONG kClientWidth = 860, kClientHeight = 520;
const DWORD kNoteLength = 60;   // ticks

// Gives 0 when the query fails, so a failed look never raises a peak.
size_t WorkingSet()
{
    PROCESS_MEMORY_COUNTERS c;
    memset(&c, 0, sizeof c);
    c.cb = sizeof c;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c) ? c.WorkingSetSize : 0;
}

// The largest working set seen while an action runs: a thread that looks every millisecond.
class PeakSampler {
public:
    // The base is read before the thread starts and the peak begins there, so AboveMb's unsigned
    // subtraction cannot wrap. m_run has to be true before the thread exists, or its loop could
    // end at once. A second Start needs a Stop in between, because assigning over a running
    // std::thread ends the program.
    void Start()
    {
        m_base = WorkingSet();
        m_peak = m_base;
        m_run = true;
        m_thread = std::thread([this] {
            while (m_run) {
                size_t now = WorkingSet();
                if (now > m_peak) m_peak = now;
                // The sleep keeps the sampler from taking a core from the action it watches; a
                // rise and fall between two looks goes unseen.
                Sleep(1);
            }
        });
    }
    // Joins first, so the last look has no other writer of m_peak to race with. That look catches
    // growth since the thread's final sample.
    void Stop()
    {
        m_run = false;
        m_thread.join();
        size_t now = WorkingSet();
        if (now > m_peak) m_peak = now;
    }
    double BaseMb() const { return m_base / 1048576.0; }
    double AboveMb() const { return (m_peak - m_base) / 1048576.0; }

private:
    std::atomic<bool> m_run{false};
    std::atomic<size_t> m_peak{0};
    size_t m_base = 0;
    std::thread m_thread;
};

// The smallest site a page needs.
class Site : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the site is a member of Bench and is never deleted through
    // Release. In return, the page has to drop it before the Bench goes, which Free does with
    // SetPageSite(nullptr).
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(LCID *id) override
    {
        *id = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **unknown) override
    {
        *unknown = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the site did not use the key.
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }
};

// Pumps until done() holds with nothing left in the queue (paints included).
template <typename Done> void PumpUntil(Done done)
{
    // Unsigned subtraction from this start stays right even when the tick count wraps to 0. The
    // limit of 120000 ms is two minutes, after which the caller carries on and its figure includes
    // the wait.
    DWORD start = GetTickCount();
    for (;;) {
        BenchPump();
        if (done()) {
            // Handling messages can post more of them or change what done() sees, so the condition
            // has to hold again after a second pump.
            BenchPump();
            if (done()) return;
        }
        if (GetTickCount() - start > 120000) {
            printf("  (gave up waiting)\n");
            return;
        }
        // Sleeps until input arrives or 1 ms passes; the timeout lets done() be asked again even
        // if no message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

// One song with its host, plug-in, page and frame. Make comes first, then Activate and Deactivate
// in turn as often as wanted, and Free last while the page is active.
struct Bench {
    GetClassObjectProc getClassObject = nullptr;
    TestHost *host = nullptr;
    TestEventStore *store = nullptr;
    IMidiPlugIn *plugIn = nullptr;
    IPropertyPage *page = nullptr;
    Site site;
    HWND frame = nullptr, window = nullptr, grid = nullptr;
    std::vector<std::pair<DWORD, DWORD>> blocks;   // track, block

    // A running total: callers keep the value from before an action and subtract it.
    size_t Calls() { return store->CallTotal(); }
    UINT Rows() { return (UINT)SendMessageW(grid, KWSPM_GETROWCOUNT, 0, 0); }

    void Make(int n)
    {
        host = new TestHost();
        store = host->Store();
        blocks.clear();
        for (int t = 0; t < kTracks; ++t) {
            // Track 0 gets -1 and tracks 1 to 15 get their own number; the remainder would matter
            // only with more than 16 tracks.
            DWORD track = store->AddTrack((DWORD)t + 1, t == 0 ? -1 : (LONG)(t % 16));
            blocks.push_back({track, store->AddBlock(track)});
        }
        // The notes go in before the plug-in is attached, so filling the store is no part of what
        // the editor has to follow.
        BenchAddNotes(store, blocks, n, kNoteLength);
        IClassFactory *factory = nullptr;
        getClassObject(kPlugInClass, IID_IClassFactory, (void **)&factory);
        factory->CreateInstance(nullptr, IID_IMidiPlugIn, (void **)&plugIn);
        factory->Release();
        DWORD caps = 0;
        plugIn->Attach(host->Unknown(), nullptr, 1, 0, &caps);
        getClassObject(kPageClass, IID_IClassFactory, (void **)&factory);
        factory->CreateInstance(nullptr, IID_IPropertyPage, (void **)&page);
        factory->Release();
        page->SetPageSite(&site);
        IUnknown *objects[1] = {plugIn};
        page->SetObjects(1, objects);
        RECT r = {0, 0, kClientWidth, kClientHeight};
        // Turns the wanted client size into a window size. Borders make left and top negative, so
        // the width is right - left and not right alone.
        AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
        frame = CreateWindowExW(0, L"KwPageBenchFrame", L"page", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
        // Shows the frame without activating it, so the run does not take the focus from another
        // window.
        ShowWindow(frame, SW_SHOWNA);
        BenchPump();
    }

    void Activate()
    {
        RECT client;
        GetClientRect(frame, &client);
        page->Activate(frame, &client, FALSE);
        page->Show(SW_SHOW);
        // The frame has no children of its own, so the first child found is the page's window.
        window = FindWindowExW(frame, nullptr, nullptr, nullptr);
        grid = GetDlgItem(window, kGridId);
        UpdateWindow(frame);
        // UpdateWindow paints the frame only; this call paints the children too before returning,
        // so the first paint falls inside the timed opening.
        RedrawWindow(frame, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

    void Deactivate()
    {
        page->Deactivate();
        // RunSize reads a null window as "not open" when it decides whether to close the page
        // before a round.
        window = grid = nullptr;
        BenchPump();
    }

    // Takes things down in the reverse of their making: the page lets go of the plug-in and the
    // site before its release, and the plug-in is detached while the host still exists. The store
    // was obtained from the host, so its pointer is dropped along with it.
    void Free()
    {
        Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
        DestroyWindow(frame);
        BenchPump();
        plugIn->Detach();
        plugIn->Release();
        host->Release();
        page = nullptr;
        plugIn = nullptr;
        host = nullptr;
        store = nullptr;
        frame = nullptr;
    }

    // A sent WM_KEYDOWN leaves the thread's key state alone, so Ctrl is put there by hand; 0x80 is
    // the "down" bit. It is cleared afterwards, or the next plain key would count as a Ctrl
    // combination. The grid has handled the key by the time this returns.
    void Key(WPARAM vk, bool ctrl = false)
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        SendMessageW(grid, WM_KEYDOWN, vk, 1);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
        SetKeyboardState(keys);
    }

    int VisibleRows()
    {
        RECT rc;
        GetClientRect(grid, &rc);
        int h = (int)SendMessageW(grid, KWSPM_GETROWHEIGHT, 0, 0);
        // Whole rows only: a client height of 510 with rows of 20 gives 25, less one for the
        // header, so 24.
        return h > 0 ? (rc.bottom - rc.top) / h - 1 : 0;   // less the header
    }
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; of five
// times the median is the third.
BenchFigure Figure(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

void Row(const char *name, int n, const BenchFigure &f, size_t calls, const PeakSampler *mem = nullptr)
{
    printf("%-40s %9d %10.2f %10.2f %11lu", name, n, f.minimum * 1e3, f.median * 1e3, (unsigned long)calls);
    if (mem) printf(" %9.1f %9.1f", mem->BaseMb(), mem->AboveMb());
    printf("\n");
    fflush(stdout);
}

// Events put in (or taken out) by a host thread, each in its own write bracket, as a host's
// recording or editing thread would; the notifications reach the plug-in on that thread.
double g_workerSeconds = 0;   // the host's own share of the last worker's run

// The fixed seed puts the events at the same tracks and ticks in each run. Ticks range from 0 to n
// * 10 + 9, so 0 to 10,009 for 1,000 events, which scatters the inserts over the song. The shifts
// skip the generator's low bits, which repeat soonest.
void WorkerInserts(Bench &b, int n, std::vector<MidiEventLocator> *made)
{
    made->clear();
    std::thread worker([&] {
        double t0 = BenchNow();
        unsigned seed = 12345;
        for (int i = 0; i < kWorkerEvents; ++i) {
            seed = seed * 1103515245u + 12345u;
            auto &tb = b.blocks[(seed >> 8) % b.blocks.size()];
            MidiEventLocator parent = {tb.first, tb.second, 0};
            MidiEventRecord r = BenchNote((LONGLONG)((seed >> 4) % (unsigned)(n * 10 + 10)), 64, kNoteLength);
            b.store->Begin(TRUE, L"Record");
            b.store->Insert(&parent, MIDI_LEVEL_EVENT, &r);
            b.store->End(TRUE);
            // After Insert, parent serves as the new event's locator; WorkerDeletes hands it back
            // to Delete.
            made->push_back(parent);
        }
        g_workerSeconds = BenchNow() - t0;
    });
    // The window's thread pumps nothing while it waits here, so a notification that waited for
    // this thread would hang both. Posted refreshes are handled later, in the caller's PumpUntil.
    worker.join();
}

// Expects locators that are still in the store, so a list may be used once only; callers clear or
// refill it afterwards.
void WorkerDeletes(Bench &b, const std::vector<MidiEventLocator> &made)
{
    std::thread worker([&] {
        double t0 = BenchNow();
        for (const MidiEventLocator &l : made) {
            b.store->Begin(TRUE, L"Delete");
            b.store->Delete(MIDI_LEVEL_EVENT, &l);
            b.store->End(TRUE);
        }
        // Read by the caller only after the join, so the plain double needs no lock.
        g_workerSeconds = BenchNow() - t0;
    });
    worker.join();
}

void RunSize(GetClassObjectProc getClassObject, int n)
{
    Bench b;
    b.getClassObject = getClassObject;
    b.Make(n);
    size_t before = 0, calls = 0;
    int rounds = n >= 1000000 ? 3 : 5;

    PeakSampler openMem;
    bool first = true;
    BenchFigure open = BenchRounds(
        rounds, [&] {
            // The first round finds nothing open; later ones close the page untimed. The last
            // round leaves it open for the actions below.
            if (b.window) b.Deactivate();
            before = b.Calls();
            // Memory is sampled on the first opening only, since later ones can reuse pages the
            // process already holds.
            if (first) openMem.Start();
        },
        [&] {
            b.Activate();
            // The opening counts as finished when the grid has a row for each event and the queue
            // is empty.
            PumpUntil([&] { return b.Rows() == (UINT)n; });
            if (first) openMem.Stop();
            first = false;
        });
    Row("open and paint", n, open, b.Calls() - before, &openMem);

    // Invalidating only marks the area; UpdateWindow then paints before it returns, so the action
    // times the paint alone. The calls shown are those of the last round.
    BenchFigure repaint = BenchRounds(
        rounds, [&] { InvalidateRect(b.grid, nullptr, FALSE); before = b.Calls(); },
        [&] { UpdateWindow(b.grid); calls = b.Calls() - before; });
    char name[80];
    sprintf(name, "full repaint (%d rows shown)", b.VisibleRows());
    Row(name, n, repaint, calls);

    // The same after the host changed an event and said so: what was read before is stale.
    BenchFigure changed = BenchRounds(
        rounds,
        [&] {
            MidiEventLocator loc = {b.blocks[0].first, b.blocks[0].second, 0};
            MidiEventRecord r;
            memset(&r, 0, sizeof r);
            BOOL more = FALSE;
            b.store->Begin(TRUE, L"Host edit");
            if (SUCCEEDED(b.store->First(&loc, MIDI_LEVEL_EVENT, &r, &more, MIDI_KINDS_ALL))) {
                // Switches between 100 and 90, so each round writes a real change: a value of 64
                // becomes 100, then 90, then 100.
                r.data[1] = (BYTE)(r.data[1] == 100 ? 90 : 100);
                b.store->Modify(&loc, MIDI_LEVEL_EVENT, &r, MIDI_MASK_ALL);
            }
            b.store->End(TRUE);
            // The window's refresh for the change waits in the queue: this paint is the first.
            InvalidateRect(b.grid, nullptr, FALSE);
            before = b.Calls();
        },
        [&] { UpdateWindow(b.grid); calls = b.Calls() - before; });
    // Handles the refreshes left in the queue, which would otherwise be charged to the next
    // action.
    BenchPump();
    Row("  after a host change", n, changed, calls);

    // Going back to the top and painting there is untimed, so each round makes the same full jump
    // to the end.
    BenchFigure end = BenchRounds(
        rounds, [&] { b.Key(VK_HOME, true); UpdateWindow(b.grid); BenchPump(); before = b.Calls(); },
        [&] { b.Key(VK_END, true); UpdateWindow(b.grid); calls = b.Calls() - before; });
    Row("Ctrl+End", n, end, calls);

    BenchFigure pageDown = BenchRounds(
        3, [&] { b.Key(VK_HOME, true); UpdateWindow(b.grid); BenchPump(); before = b.Calls(); },
        [&] {
            for (int i = 0; i < 100; ++i) {
                b.Key(VK_NEXT);
                // Painting after each key keeps 100 separate paints; without it the invalid areas
                // would merge into one.
                UpdateWindow(b.grid);
            }
            calls = b.Calls() - before;
        });
    Row("Page Down x 100 (from the top)", n, pageDown, calls);

    // A typed M.B.T edit: the middle row moved one measure on, committed, the row re-sorted.
    BenchFigure edit = BenchRounds(
        3,
        [&] {
            // The middle row is looked up afresh each round, because the last edit may have moved
            // its event and left another one there.
            UINT row = b.Rows() / 2;
            SendMessageW(b.grid, KWSPM_ENSUREVISIBLE, row, MAKELPARAM(3, 0));
            SendMessageW(b.grid, KWSPM_SETCURCELL, row, MAKELPARAM(3, 0));
            UpdateWindow(b.grid);
            BenchPump();
            before = b.Calls();
        },
        [&] {
            b.Key(VK_F2);
            HWND edit = (HWND)SendMessageW(b.grid, KWSPM_GETEDITWINDOW, 0, 0);
            WCHAR text[64] = L"";
            GetWindowTextW(edit, text, 64);
            // These defaults stand if the text does not parse. Otherwise 5.2.30 becomes 6.2.30,
            // with beat and tick kept.
            int m = 1, beat = 1, tick = 0;
            swscanf(text, L"%d.%d.%d", &m, &beat, &tick);
            swprintf(text, 64, L"%d.%d.%d", m + 1, beat, tick);
            SetWindowTextW(edit, text);
            // Text set by code does not count as typed, so the modified flag and the change notice
            // are supplied by hand before the edit is ended.
            SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
            SendMessageW(b.grid, WM_COMMAND, MAKEWPARAM(98, EN_CHANGE), (LPARAM)edit);
            SendMessageW(b.grid, KWSPM_ENDEDIT, 0, 0);
            // With a condition that is already true, this simply empties the queue, so the refresh
            // after the commit is timed too.
            PumpUntil([] { return true; });
            calls = b.Calls() - before;
        });
    Row("typed M.B.T edit committed", n, edit, calls);

    std::vector<MidiEventLocator> made;
    // The same work runs with the frame visible and then hidden; the gap between the two shows
    // what painting adds.
    for (int shown = 1; shown >= 0; --shown) {
        if (!shown) ShowWindow(b.frame, SW_HIDE);
        size_t insertCalls = 0, deleteCalls = 0;
        std::vector<double> hostInserts, hostDeletes;
        // Each round's events are taken out again before the next (untimed): every round starts
        // from the same song.
        auto takeOut = [&] {
            // Nothing has been inserted before the first round, so there is nothing to remove or
            // wait for.
            if (made.empty()) return;
            WorkerDeletes(b, made);
            PumpUntil([&] { return b.Rows() == (UINT)n; });
            made.clear();
        };
        BenchFigure inserts = BenchRounds(
            5, [&] { takeOut(); before = b.Calls(); },
            [&] {
                WorkerInserts(b, n, &made);
                PumpUntil([&] { return b.Rows() == (UINT)(n + kWorkerEvents); });
                hostInserts.push_back(g_workerSeconds);
                insertCalls = b.Calls() - before;
            });
        // The last insert round's events are still in the song; removing them lets the deletion
        // rounds start from n rows.
        takeOut();
        BenchFigure deletes = BenchRounds(
            5,
            [&] {
                WorkerInserts(b, n, &made);
                PumpUntil([&] { return b.Rows() == (UINT)(n + kWorkerEvents); });
                before = b.Calls();
            },
            [&] {
                WorkerDeletes(b, made);
                PumpUntil([&] { return b.Rows() == (UINT)n; });
                hostDeletes.push_back(g_workerSeconds);
                deleteCalls = b.Calls() - before;
            });
        // These events are already deleted. Left in the list, they would be deleted a second time
        // by takeOut in the hidden pass.
        made.clear();
        Row(shown ? "1,000 worker inserts until shown" : "1,000 worker inserts, painting off", n, inserts,
            insertCalls);
        // The count is worked out, not measured: Begin, the insert and End make three calls for
        // each event, 3,000 in all.
        if (!shown) Row("  of which the host's own inserts", n, Figure(hostInserts), kWorkerEvents * 3);
        Row(shown ? "their deletion until shown" : "their deletion, painting off", n, deletes, deleteCalls);
        if (!shown) Row("  of which the host's own deletions", n, Figure(hostDeletes), kWorkerEvents * 3);
        if (!shown) {
            ShowWindow(b.frame, SW_SHOWNA);
            UpdateWindow(b.frame);
            BenchPump();
        }
    }

    // A single round, since the song is empty afterwards; the minimum and the median are therefore
    // the same.
    PeakSampler deleteMem;
    BenchFigure all = BenchRounds(
        1, [&] { BenchPump(); before = b.Calls(); deleteMem.Start(); },
        [&] {
            // Every row, as Ctrl+Home and Shift+Ctrl+End select them.
            SendMessageW(b.grid, KWSPM_SETCURCELL, 0, MAKELPARAM(5, 0));
            // The last row is Rows() - 1, which needs at least one row: from 0 the unsigned value
            // would wrap.
            SendMessageW(b.grid, KWSPM_EXTENDSEL, (WPARAM)(b.Rows() - 1), MAKELPARAM(5, 0));
            b.Key(VK_DELETE);
            PumpUntil([&] { return b.Rows() == 0; });
            deleteMem.Stop();
            calls = b.Calls() - before;
        });
    Row("select all and Delete", n, all, calls, &deleteMem);
    // The editor goes before the host-only figures are taken, so none of its work or notifications
    // is in them.
    b.Free();

    // The host's own share of that: the same deletions in one write bracket, no editor attached.
    TestHost *host = new TestHost();
    TestEventStore *store = host->Store();
    std::vector<MidiEventLocator> events;
    for (int t = 0; t < kTracks; ++t) {
        DWORD track = store->AddTrack((DWORD)t + 1);
        store->AddBlock(track);
    }
    std::vector<DWORD> tracks = store->TrackIds();
    for (int i = 0; i < n; ++i) {
        DWORD track = tracks[(size_t)i % tracks.size()], block = store->BlockIds(track)[0];
        // Events are dealt to the tracks in turn, 10 ticks apart: number 17 lands on the second
        // track at tick 170. The locators are kept for the reads and deletions below.
        events.push_back({track, block, store->AddEvent(track, block, BenchNote((LONGLONG)i * 10, 60, kNoteLength))});
    }
    // What one host read costs at this size: 10,000 events read at random, each in its bracket.
    BenchFigure reads = BenchRounds(3, nullptr, [&] {
        unsigned seed = 99;
        for (int i = 0; i < 10000; ++i) {
            seed = seed * 1103515245u + 12345u;
            MidiEventRecord r;
            memset(&r, 0, sizeof r);
            store->Begin(FALSE, nullptr);
            store->Read(&events[(seed >> 4) % events.size()], MIDI_LEVEL_EVENT, &r, 0);
            store->End(FALSE);
        }
    });
    // Three calls for each of the 10,000 reads: Begin, Read and End.
    Row("  the host alone: 10,000 random reads", n, reads, 30000);
    PeakSampler hostMem;
    BenchFigure alone = BenchRounds(
        1, [&] { hostMem.Start(); },
        [&] {
            store->Begin(TRUE, L"Delete");
            for (const MidiEventLocator &l : events) store->Delete(MIDI_LEVEL_EVENT, &l);
            store->End(TRUE);
            hostMem.Stop();
        });
    // One bracket around all deletions makes n + 2 calls, so 1,002 for 1,000 events, against three
    // per event in the worker's runs.
    Row("  the host alone deleting them", n, alone, (size_t)n + 2, &hostMem);
    host->Release();
}

}  // namespace

int main()
{
    // The page's windows belong to this thread, which pumps their messages, so it enters a
    // single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE module = LoadLibraryW(testhost::BesideProgram(L"kweditlist.dll").c_str());
    if (!module) {
        printf("kweditlist.dll not loaded\n");
        return 1;
    }
    GetClassObjectProc getClassObject = (GetClassObjectProc)(void *)GetProcAddress(module, "DllGetClassObject");
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    // A system colour used as a class brush is given as its index plus one.
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"KwPageBenchFrame";
    // Has to come before RunSize, because Bench::Make creates its frame from this class by name.
    RegisterClassW(&wc);
    printf("%-40s %9s %10s %10s %11s %9s %9s\n", "action", "events", "min ms", "med ms", "host calls", "WS MB",
           "peak +MB");
    for (int n : {1000, 10000, 100000, 1000000}) RunSize(getClassObject, n);
    CoUninitialize();
    return 0;
}

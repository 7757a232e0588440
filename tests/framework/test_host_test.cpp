// The test host that every plug-in test stands on: properties, time, ports, connection points.
#include <gtest/gtest.h>

#include <string.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/testhost.h"

#include <olectl.h>

namespace {

// A sink that lives on the stack: Release just counts down and does not delete, and the test reads
// refs to see who holds it.
class Sink : public IMidiNotifySink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiNotifySink)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnNotify(const MidiNotifyRecord *r) override
    {
        seen.push_back(*r);
        // An unusual success code, so a test can tell that SendNotify hands back the sink's own
        // result.
        return 7;
    }
    ULONG refs = 1;
    std::vector<MidiNotifyRecord> seen;
};

struct HostTest : ::testing::Test {
    void SetUp() override { host = new TestHost(); }
    // The host must reach zero here, so a test that leaves a reference to it behind fails even if
    // its own checks passed.
    void TearDown() override { EXPECT_EQ(host->Release(), 0u); }
    TestHost *host = nullptr;
};

}  // namespace

TEST_F(HostTest, PropertyDefaultsSizesAndLog)
{
    // Starts nonzero so that reading 0 afterwards proves Get wrote the value.
    DWORD transport = 9;
    EXPECT_EQ(host->Get(MidiProp_TransportFlags, 0, 0, 0, 4, &transport), S_OK);
    EXPECT_EQ(transport, 0u);
    MidiLoopRegion loop = {};
    EXPECT_EQ(host->Get(MidiProp_LoopRegion, 0, 0, 0, sizeof(loop), &loop), S_OK);
    EXPECT_EQ(loop.start, 0);
    // 3840 ticks are 4 quarters of 960, one measure of 4/4.
    EXPECT_EQ(loop.end, 3840);
    EXPECT_EQ(loop.unit, 2u);
    MidiPosition pos = {};
    EXPECT_EQ(host->Get(MidiProp_Position, 0, 0, 0, sizeof(pos), &pos), S_OK);
    EXPECT_EQ(pos.unit, 2u);
    DWORD scale[3] = {};
    EXPECT_EQ(host->Get(MidiProp_TickScale, 0, 0, 0, 12, scale), S_OK);
    EXPECT_EQ(scale[2], 2u);
    BYTE record[276];
    EXPECT_EQ(host->Get(MidiProp_Record, 0, 0, 0, 276, record), S_OK);
    EXPECT_EQ(host->Get(MidiProp_Position, 0, 0, 0, 12, &pos), E_INVALIDARG);   // size mismatch
    EXPECT_EQ(host->Set(MidiProp_TransportFlags, 0, 0, 8, &transport), E_INVALIDARG);
    DWORD keyed = 5;
    EXPECT_EQ(host->Set(MidiProp_KeyedValue, 3, 4, 4, &keyed), S_OK);
    DWORD back = 0;
    EXPECT_EQ(host->Get(MidiProp_KeyedValue, 3, 4, 0, 4, &back), S_OK);
    EXPECT_EQ(back, 5u);
    // A key that was not set reads as 0 with S_OK and is no error; back held 5 before the call, so
    // the 0 was written by it.
    EXPECT_EQ(host->Get(MidiProp_KeyedValue, 3, 5, 0, 4, &back), S_OK);
    EXPECT_EQ(back, 0u);   // another key
    auto log = host->SetLog();
    ASSERT_EQ(log.size(), 1u);   // refused Sets are not logged
    EXPECT_EQ(log[0].key1, 3u);
    EXPECT_EQ(log[0].key2, 4u);
}

TEST_F(HostTest, TimeConversions)
{
    LONG tpq = 0;
    EXPECT_EQ(host->GetValue(2, &tpq), S_OK);
    EXPECT_EQ(tpq, 960);
    EXPECT_EQ(host->GetValue(1, &tpq), E_INVALIDARG);
    LONGLONG t = 0;
    // 1920 ticks are two quarters of 960, each 5,000,000 units long. The second argument is the
    // source unit and the fifth the target, where 1 is time units and 2 is ticks.
    EXPECT_EQ(host->ConvertTime(1920, 2, 0, &t, 1, 0), S_OK);
    EXPECT_EQ(t, 10000000);   // one second at 120 beats a minute
    EXPECT_EQ(host->ConvertTime(5000000, 1, 0, &t, 2, 0), S_OK);
    EXPECT_EQ(t, 960);
    LONG m, b, k;
    // 4805 ticks are one full measure of 3840, one beat of 960 and 5 ticks; measures and beats
    // count from 1, so this reads 2, 2, 5.
    EXPECT_EQ(host->ToMeasures(3840 + 960 + 5, 2, 0, &m, &b, &k), S_OK);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(k, 5);
    EXPECT_EQ(host->FromMeasures(1, 5, 0, &t, 2, 0), S_OK);   // beat 5 of 4/4 carries
    EXPECT_EQ(t, 3840);
    // A tick count beyond one beat is not refused either: 1000 is more than 960 and is simply
    // added.
    EXPECT_EQ(host->FromMeasures(1, 1, 1000, &t, 2, 0), S_OK);
    EXPECT_EQ(t, 1000);
    host->AddMeter(3, 3, 4);   // 3/4 from measure 3
    // Measures 1 and 2 keep 4/4 and take 2 * 3840 = 7680 ticks, measure 3 takes 3 * 960 = 2880, so
    // measure 4 starts at 10560. The reverse conversion below adds one beat, tick 11520, and must
    // land on beat 2.
    EXPECT_EQ(host->FromMeasures(4, 1, 0, &t, 2, 0), S_OK);
    EXPECT_EQ(t, 2 * 3840 + 2880);
    EXPECT_EQ(host->ToMeasures(2 * 3840 + 2880 + 960, 2, 0, &m, &b, &k), S_OK);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(k, 0);
    // The fault is used up by one call: the first GetValue fails with E_ABORT and the next one
    // works again.
    host->faults.Fail(L"GetValue", 1, E_ABORT);
    EXPECT_EQ(host->GetValue(2, &tpq), E_ABORT);
    EXPECT_EQ(host->GetValue(2, &tpq), S_OK);
}

// The converter follows the song's tempo map: 120 beats a minute, then 60 from tick 1920.
TEST_F(HostTest, TimeConversionsFollowTheTempoMap)
{
    // The tempo is given in microseconds a quarter, so 1,000,000 is 60 beats a minute and a
    // quarter from here on lasts 10,000,000 units. Tick 2880 is therefore 10,000,000 for the first
    // two quarters plus 10,000,000 for the third.
    host->Store()->SetTempo(1920, 1000000);
    struct Case { LONGLONG ticks, units; } cases[] = {
        {0, 0}, {960, 5000000}, {1920, 10000000}, {2880, 20000000}, {3840, 30000000}, {1921, 10010417},
    };
    for (const auto &c : cases) {
        LONGLONG t = 0;
        EXPECT_EQ(host->ConvertTime(c.ticks, 2, 0, &t, 1, 0), S_OK);
        EXPECT_EQ(t, c.units) << c.ticks;
        // The way back must give the same tick even where the units were rounded. One tick past
        // 1920 is 10,000,000 / 960 = 10,416.67 units, rounded to 10,417, and that has to return to
        // tick 1921 and not 1920.
        EXPECT_EQ(host->ConvertTime(c.units, 1, 0, &t, 2, 0), S_OK);
        EXPECT_EQ(t, c.ticks) << c.units;
    }
    LONG m, b, k;
    EXPECT_EQ(host->ToMeasures(30000000, 1, 0, &m, &b, &k), S_OK);   // 3 s: tick 3840
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(k, 0);
    // Setting a tempo at a tick that already has one replaces it, so 3840 ticks are again four
    // quarters of 5,000,000 units.
    host->Store()->SetTempo(1920, 500000);   // replaced: one tempo again
    LONGLONG t = 0;
    EXPECT_EQ(host->ConvertTime(3840, 2, 0, &t, 1, 0), S_OK);
    EXPECT_EQ(t, 20000000);
}

TEST_F(HostTest, PortsInTaskMemoryWithStableGuids)
{
    GUID g = {0xAB, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    host->outputPorts = {{4, g, L"Synth"}};
    DWORD n = 0;
    MidiPortEntry *ports = nullptr;
    ASSERT_EQ(host->GetPorts(TRUE, &n, &ports), S_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(ports[0].id, 4u);
    EXPECT_TRUE(IsEqualGUID(ports[0].guid, g));
    EXPECT_STREQ(ports[0].name, L"Synth");
    // Each name is a task memory block of its own whose pointer lives in the array, so the names
    // are freed before the array.
    CoTaskMemFree(ports[0].name);
    CoTaskMemFree(ports);
    // No input ports were set up. That is a success with count 0 and a null array, which
    // overwrites the stale pointer from the first call and leaves nothing to free.
    ASSERT_EQ(host->GetPorts(FALSE, &n, &ports), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ports, nullptr);
}

TEST_F(HostTest, ConnectionPointsHoldAndReleaseSinks)
{
    IConnectionPointContainer *cpc = nullptr;
    ASSERT_EQ(host->QueryInterface(IID_IConnectionPointContainer, (void **)&cpc), S_OK);
    IConnectionPoint *cp = nullptr;
    ASSERT_EQ(cpc->FindConnectionPoint(IID_IMidiNotifySink, &cp), S_OK);
    IConnectionPoint *none = nullptr;
    EXPECT_EQ(cpc->FindConnectionPoint(IID_IMidiOutput, &none), CONNECT_E_NOCONNECTION);
    // The sink is a local, so it must be unadvised before the test returns, while the host, which
    // lives until TearDown, could still call it.
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // Advise took a reference of its own next to the initial one; Unadvise below gives it back.
    EXPECT_EQ(sink.refs, 2u);
    EXPECT_EQ(host->NotifyAdvises(), 1u);
    MidiNotifyRecord r;
    memset(&r, 0, sizeof(r));
    r.level = 3;
    auto results = host->SendNotify(r);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 7);
    EXPECT_EQ(sink.seen.size(), 1u);
    // A wrong cookie is refused and disconnects nothing, so the right cookie still works on the
    // next line.
    EXPECT_EQ(cp->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    EXPECT_EQ(sink.refs, 1u);
    cp->Release();
    cpc->Release();
    // With both interfaces released just the fixture's reference is left, which shows that neither
    // QueryInterface nor FindConnectionPoint left one behind.
    EXPECT_EQ(host->Refs(), 1);
}

TEST_F(HostTest, SampleSongHasTheMixOfKinds)
{
    EXPECT_GT(BuildSampleSong(host->Store()), 15u);
    auto tracks = host->Store()->TrackIds();
    ASSERT_EQ(tracks.size(), 2u);
    MidiTrackRecord piano;
    ASSERT_TRUE(host->Store()->GetTrack(tracks[1], &piano));
    EXPECT_EQ(piano.fixedChannel, 0);
    EXPECT_NE(piano.transpose, 0);
    EXPECT_NE(piano.velocityOffset, 0);
    // The kinds are bit flags, so OR-ing them over all events collects what occurs in the song.
    // Masking with wanted lets further kinds appear without failing the check.
    DWORD kinds = 0;
    for (auto &loc : host->Store()->AllEventLocators()) {
        MidiEventRecord r;
        ASSERT_TRUE(host->Store()->GetEvent(loc, &r));
        kinds |= r.kind;
    }
    const DWORD wanted = MIDI_KIND_NOTE | MIDI_KIND_CONTROL | MIDI_KIND_PROGRAM | MIDI_KIND_PATCH |
                         MIDI_KIND_PITCHBEND | MIDI_KIND_SYSEX | MIDI_KIND_META | MIDI_KIND_RPN;
    EXPECT_EQ(kinds & wanted, wanted);
    EXPECT_EQ(host->Store()->TempoMap().size(), 2u) << "a tempo change after the start";
}

namespace {

// A second thread that runs one step at a time, each to its end before the caller goes on, so
// that two threads' brackets interleave in a known order.
class StepThread {
public:
    // The thread starts at once and Loop uses the mutex, the condition variable and the flags, so
    // m_thread must stay the last member: members are constructed in the order they are declared.
    StepThread() : m_thread([this] { Loop(); }) {}
    ~StepThread()
    {
        // A null step is the stop signal. Without it Loop would go on waiting for work and join
        // would not return.
        Run(nullptr);
        m_thread.join();
    }
    void Run(std::function<void()> step)
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        // An empty function stands in for a null step, so Loop can call m_step without a test,
        // also on the stop round.
        m_step = step ? step : [] {};
        m_stop = !step;
        m_pending = true;
        m_cv.notify_all();
        // Waiting lets go of the mutex, which Loop needs to pick up the step. Run returns once
        // Loop has set m_pending back to false, after the step has ended.
        m_cv.wait(lk, [this] { return !m_pending; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        for (;;) {
            // The predicate also covers a Run that came before this thread first got here:
            // m_pending is then already true and the missed notification does no harm.
            m_cv.wait(lk, [this] { return m_pending; });
            // The step runs with the mutex held, so it must not call Run on the same StepThread,
            // which would lock against itself.
            m_step();
            m_pending = false;
            m_cv.notify_all();
            // Tested after the notification, so the Run made by the destructor is woken before the
            // loop ends.
            if (m_stop) return;
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<void()> m_step;
    bool m_pending = false, m_stop = false;
    std::thread m_thread;
};

// The argument points to a function object owned by the caller, who must keep it alive until the
// thread has ended.
DWORD WINAPI RunFunction(void *body)
{
    (*static_cast<std::function<void()> *>(body))();
    return 0;
}

// A thread that ends with brackets open has them closed for it, uncommitted: its changes are
// notified, a violation says so, and no later thread (which may be given its id) inherits them.
TEST_F(HostTest, AThreadEndingWithBracketsOpenHasThemClosed)
{
    TestEventStore *store = host->Store();
    DWORD track = store->AddTrack(1);
    DWORD block = store->AddBlock(track);
    std::vector<MidiNotifyRecord> delivered;
    // The handler may run on the ending thread, hence the lock. The checks further down read the
    // list without it, after the thread has been waited for.
    std::mutex deliveredLock;
    store->SetNotifyHandler([&](const MidiNotifyRecord &r) {
        std::lock_guard<std::mutex> g(deliveredLock);
        delivered.push_back(r);
    });
    // Changes are held until the outermost bracket closes, so the insert is delivered just when
    // the store closes the abandoned brackets.
    store->SetNotifyMode(TestEventStore::NotifyAtEnd);
    auto work = [store, track, block] {
        MidiEventLocator parent = {track, block, 0};
        MidiEventRecord note = testhost::Short(MIDI_KIND_NOTE, 100, 0, 60, 64);
        store->Begin(TRUE, L"abandoned");
        store->Insert(&parent, MIDI_LEVEL_EVENT, &note);
        store->Begin(FALSE, nullptr);   // nested, and left open too
    };
    // Both ways of starting a thread are tried, through the C++ library and straight through
    // Win32, since the closing must not depend on how the thread was made.
    struct Case { const char *name; bool raw; } cases[] = {{"std::thread", false}, {"CreateThread", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        store->ClearUndoLog();
        store->ClearViolations();
        if (c.raw) {
            std::function<void()> body = work;
            HANDLE thread = CreateThread(nullptr, 0, RunFunction, &body, 0, nullptr);
            ASSERT_NE(thread, nullptr);
            // body is a local that the thread reads by pointer, so the wait must come before this
            // scope ends.
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        } else {
            std::thread(work).join();
        }
        EXPECT_EQ(store->Depth(), 0);
        EXPECT_EQ(store->WriteDepth(), 0);
        std::vector<std::wstring> violations = store->Violations();
        ASSERT_EQ(violations.size(), 1u);
        // Two brackets were open, the write bracket and the nested read bracket, yet they make one
        // violation and not two.
        EXPECT_NE(violations[0].find(L"ended with 2"), std::wstring::npos);
        auto groups = store->Groups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_TRUE(groups[0].closed);
        EXPECT_FALSE(groups[0].commit);
        EXPECT_EQ(groups[0].ops.size(), 1u);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_NE(delivered[0].changeFlags & MIDI_CHANGE_REFRESHNOW, 0u);
        // Nothing is left open for another thread to end.
        EXPECT_EQ(store->End(TRUE), TESTSTORE_E_BRACKET);
        // This stray End is recorded as well, which is why each case begins by clearing the
        // violations.
        EXPECT_EQ(store->Violations().back(), L"End without Begin");
    }
    // One note from each case is still there: closing without commit marks the group but does not
    // take its changes back.
    EXPECT_EQ(store->EventLocators(track, block).size(), 2u);
    // The handler refers to locals of this test and the store outlives them until TearDown, so it
    // is taken out here.
    store->SetNotifyHandler(nullptr);
}

TEST_F(HostTest, BracketsBelongToTheThreadThatOpenedThem)
{
    TestEventStore *store = host->Store();
    DWORD track = store->AddTrack(1);
    DWORD block = store->AddBlock(track);
    MidiEventLocator parent = {track, block, 0};
    std::vector<MidiNotifyRecord> delivered;
    // No lock is needed in this handler: the worker runs a step just while this thread waits in
    // Run, so the two do not touch the list together.
    store->SetNotifyHandler([&](const MidiNotifyRecord &r) { delivered.push_back(r); });
    store->SetNotifyMode(TestEventStore::NotifyAtEnd);
    StepThread worker;
    // The insert belongs to whichever thread calls this, so the same lambda serves the worker
    // inside its bracket and this thread outside one.
    auto insert = [&](LONGLONG tick) {
        MidiEventRecord note = testhost::Short(MIDI_KIND_NOTE, tick, 0, 60, 64);
        return store->Insert(&parent, MIDI_LEVEL_EVENT, &note);
    };
    HRESULT hr = E_FAIL;

    // The window's thread reads while the worker writes; the reader's End closes its own bracket.
    ASSERT_EQ(store->Begin(FALSE, nullptr), S_OK);
    worker.Run([&] { hr = store->Begin(TRUE, L"worker insert"); });
    ASSERT_EQ(hr, S_OK);
    worker.Run([&] { hr = insert(100); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(store->End(FALSE), S_OK);
    // Depth counts the brackets of both threads: two were open, this thread closed its own, and
    // the worker's write bracket is the one left.
    EXPECT_EQ(store->Depth(), 1);
    EXPECT_EQ(store->WriteDepth(), 1);
    EXPECT_TRUE(delivered.empty());   // the worker's changes wait for the worker's own End

    // A thread that opened nothing cannot end the worker's bracket, nor write inside it.
    store->ClearViolations();
    EXPECT_EQ(store->End(TRUE), TESTSTORE_E_BRACKET);
    EXPECT_EQ(insert(150), TESTSTORE_E_BRACKET);
    store->SetStrict(false);
    EXPECT_EQ(store->End(TRUE), TESTSTORE_E_BRACKET);   // not even leniently
    store->SetStrict(true);
    // Two refused Ends and one refused Insert make three; the lenient mode changes neither the
    // refusal nor the record of it.
    EXPECT_EQ(store->Violations().size(), 3u);
    EXPECT_EQ(store->Depth(), 1);
    EXPECT_EQ(store->WriteDepth(), 1);

    // Clearing the undo log keeps the worker's open group.
    store->ClearUndoLog();
    worker.Run([&] { hr = insert(200); });
    EXPECT_EQ(hr, S_OK);
    worker.Run([&] { hr = store->End(TRUE); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(store->Depth(), 0);
    auto undo = store->UndoEntries();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].name, L"worker insert");
    // The inserts at ticks 100 and 200. The first was made before the undo log was cleared, so the
    // clearing kept the open group with its contents.
    EXPECT_EQ(undo[0].ops.size(), 2u);
    ASSERT_EQ(delivered.size(), 2u);
    // One record comes for each insert, and the refresh flag is on the last alone, so a listener
    // can redraw once for the whole batch.
    EXPECT_EQ(delivered[0].changeFlags & MIDI_CHANGE_REFRESHNOW, 0u);
    EXPECT_NE(delivered[1].changeFlags & MIDI_CHANGE_REFRESHNOW, 0u);
    // The refused insert at tick 150 left no event behind.
    EXPECT_EQ(store->EventLocators(track, block).size(), 2u);

    // Write brackets open on both threads at once make two groups, each with its own writes.
    store->ClearUndoLog();
    ASSERT_EQ(store->Begin(TRUE, L"window edit"), S_OK);
    worker.Run([&] { hr = store->Begin(TRUE, L"worker edit"); });
    worker.Run([&] { hr = insert(300); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(insert(400), S_OK);
    EXPECT_EQ(insert(500), S_OK);
    // The worker ends first and without commit while the other write bracket is still open. Each
    // End settles its own thread's group, and the groups stay in the order of their Begins, so the
    // window's comes first below.
    worker.Run([&] { hr = store->End(FALSE); });
    EXPECT_EQ(store->End(TRUE), S_OK);
    auto groups = store->Groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, L"window edit");
    EXPECT_TRUE(groups[0].closed && groups[0].commit);
    EXPECT_EQ(groups[0].ops.size(), 2u);
    EXPECT_EQ(groups[1].name, L"worker edit");
    EXPECT_TRUE(groups[1].closed && !groups[1].commit);
    EXPECT_EQ(groups[1].ops.size(), 1u);
    store->SetNotifyHandler(nullptr);
}

}  // namespace

// The event list window driven as a user drives it: the real module's page shown in a frame over
// the test host, keys, commands, combo selections and grid messages sent to the real window, and
// the host's store, undo log, transport and loop read back. A plug-in linked statically over the
// same host formats the texts that the grid's cells must show.
#include "dialog_driver.h"
#include "dll_fixture.h"
#include "window_helpers.h"

#include "controls/controls.h"
#include "editlist/plugin.h"
#include "framework/page_base.h"
#include "host/transport.h"
#include "resources/resource.h"

#include <functional>
#include <string.h>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Identity of the one output port SetUp gives the host, under the ID 1 and the name "Synth". The
// monitor test expects sent events to carry that port ID.
const GUID kPortGuid = {0x1111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};

using wintest::ChildRect;
using wintest::Pump;

// Notes last 120 ticks.
MidiEventRecord Short(DWORD kind, LONGLONG tick, DWORD channel, BYTE d0, BYTE d1 = 0)
{
    // Hides testhost::Short inside this file and gives notes a length. The duration test relies on
    // it: a fresh note shows "0.0.120" in Data 4.
    MidiEventRecord r = testhost::Short(kind, tick, channel, d0, d1);
    if (kind == MIDI_KIND_NOTE) r.length = 120;
    return r;
}

// A script that reads the dialog's caption and start field into title and start, then cancels.
void ReadTitleAndStartThenCancel(dlgdriver::Script &script, std::wstring &title, std::wstring &start,
                                 int startField = IDC_EVENT_START)
{
    // The steps run later, while a command has the dialog open, and write through references. Both
    // strings must therefore outlive the script; the field ID is copied, as it is a parameter that
    // is gone by then.
    script
        .Then([&title, &start, startField](HWND d) {
            title = dlgdriver::Text(d, 0);
            start = dlgdriver::Text(d, startField);
        })
        .Then(dlgdriver::Press(IDCANCEL));
}

// Runs two plug-ins over one test host: plugIn comes from the module and is shown by the page, ref
// is linked statically and supplies the expected rows and texts. A test fills the store, calls
// Open, acts on the window, then reads host and grid back. Filling comes before Open because Open
// builds ref's rows once; after a later change a test has to rebuild ref itself before it uses
// ref's row numbers.
class ListWindowTest : public ::testing::Test {
protected:
    // The statically linked formatters read the MIDI vocabulary from this program's resources.
    static void SetUpTestSuite()
    {
        // The kernel's language module may already be loaded by another suite in this program. The
        // flag records that this suite did the loading, so that the teardown ends just what was
        // started here.
        if (!g_hKwKernelLang) {
            KwKernel_DllAttach(GetModuleHandleW(nullptr));
            s_kernelStarted = true;
        }
    }
    static void TearDownTestSuite()
    {
        if (s_kernelStarted) KwKernel_Terminate(GetModuleHandleW(nullptr));
        s_kernelStarted = false;
    }

    void SetUp() override
    {
        // Counted before the host exists; TearDown compares it after the last object is gone.
        // Creating anything earlier than this line would make its release look like a change in
        // the count.
        memBefore = testhost::TaskMemOutstanding();
        host = new TestHost();
        host->outputPorts = {{1, kPortGuid, L"Synth"}};
        store = host->Store();
        output = new TestOutput();
    }

    // The sample song with a third track "Free" on no fixed channel.
    void SampleSong()
    {
        // Must run between SetUp and Open. The fixed channel of -1 on "Free" leaves each event its
        // own channel, here index 2, shown as 3. That makes these notes the ones whose Channel
        // cell can be edited, unlike those of the Piano track.
        BuildSampleSong(store);
        freeTrack = store->AddTrack(3, -1, L"Free");
        freeBlock = store->AddBlock(freeTrack, L"Block 1");
        store->AddEvent(freeTrack, freeBlock, Short(MIDI_KIND_NOTE, 240, 2, 50, 70));
        MidiEventRecord fixed = Short(MIDI_KIND_NOTE, 720, 2, 52, 70);
        // The time-fixed note at 720 is the counterpart to the one at 240: its M.B.T cell must
        // refuse edits.
        fixed.flags = MIDI_EVENT_TIMEFIXED;
        store->AddEvent(freeTrack, freeBlock, fixed);
    }

    void Open(int width = 640, int height = 420)
    {
        // A failed assertion leaves Open at once. Members not reached by then are still null, and
        // the null checks in TearDown depend on that.
        plugIn = dlltest::CreatePlugIn();
        ASSERT_NE(plugIn, nullptr);
        ASSERT_EQ(plugIn->Attach(host->Unknown(), output, 1, 0, nullptr), S_OK);
        // The reference gets no output, so notes sent while a test selects rows can come from the
        // module's plug-in alone. It lists all tracks (-1) whatever the window shows.
        ASSERT_EQ(CEditListPlugIn::Create(&ref), S_OK);
        ASSERT_EQ(ref->Attach(host->Unknown(), nullptr, 1, 0, nullptr), S_OK);
        ref->RebuildTrackList(TRUE);
        ASSERT_EQ(ref->BuildRows(-1, -1), S_OK);

        frame = CreateWindowExW(0, L"STATIC", L"list frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, width + 40,
                                height + 60, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(frame, nullptr);
        // Shows the frame without activating it. The windows have to be visible, since Editing
        // checks visibility and the paint tests read what was painted.
        ShowWindow(frame, SW_SHOWNA);
        IClassFactory *factory = nullptr;
        // The class factory comes straight from the module's export, so the page class need not be
        // registered on the machine running the test.
        ASSERT_EQ(dlltest::Dll().getClassObject(dlltest::kPageClass, IID_IClassFactory, (void **)&factory), S_OK);
        factory->CreateInstance(nullptr, IID_IPropertyPage, (void **)&page);
        factory->Release();
        ASSERT_NE(page, nullptr);
        IUnknown *objects[1] = {plugIn};
        // The page gets its plug-in before it is activated, so that the window has a plug-in to
        // show from its first moment.
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
        RECT rect = {0, 0, width, height};
        ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
        ASSERT_EQ(page->Show(SW_SHOW), S_OK);
        // The page's window is taken as the first child of the frame; nothing else has been
        // created in the frame by then.
        window = FindWindowExW(frame, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        grid = GetDlgItem(window, IDC_LIST_GRID);
        ASSERT_NE(grid, nullptr);
        // Messages posted while opening are handled first. The logs are cleared after that, so
        // whatever they hold later comes from the test's own actions.
        Pump();
        store->ClearUndoLog();
        host->ClearSetLog();
    }

    void TearDown() override
    {
        // Ends things from the outside in: the page lets go of its window and its plug-in, then
        // the frame goes, then the plug-ins, and the host last. A Release that does not reach 0
        // means something still holds a reference, which is why each result is checked. A page
        // already released by a test has been set to null and is skipped.
        if (page) {
            page->Deactivate();
            page->SetObjects(0, nullptr);
            EXPECT_EQ(page->Release(), 0u);
        }
        if (frame) DestroyWindow(frame);
        // Destroying the windows can leave messages in the queue; they are handled while the
        // plug-ins and the host still exist.
        Pump();
        if (ref) {
            ref->Detach();
            ref->Release();
        }
        if (plugIn) {
            plugIn->Detach();
            EXPECT_EQ(plugIn->Release(), 0u);
        }
        EXPECT_EQ(host->Release(), 0u);
        output->Release();
        EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
    }

    // Another round of a table in a fresh host and window.
    void Restart()
    {
        // TearDown leaves the pointers as they were, so they are nulled by hand. Otherwise an Open
        // that fails half way would have the next TearDown release the same objects a second time.
        // The store is empty again afterwards: the song has to be added and the window opened
        // anew.
        TearDown();
        page = nullptr;
        plugIn = nullptr;
        ref = nullptr;
        frame = window = grid = nullptr;
        SetUp();
    }

    // The module's object, read through the layout both sides compile.
    CMidiPlugInBase *Base() { return static_cast<CMidiPlugInBase *>(plugIn); }

    // Asks the grid and not the plug-in, so it tells what the user has in front of him.
    UINT RowCount() { return (UINT)SendMessageW(grid, KWSPM_GETROWCOUNT, 0, 0); }

    std::wstring Cell(UINT row, UINT column)
    {
        // The grid fills in a pointer and a length. Without a pointer the cell counts as empty;
        // the text is cut by its length and not by a terminator. It is copied at once, so the
        // result does not depend on the grid's buffer.
        KwSpreadCellQuery q;
        memset(&q, 0, sizeof(q));
        q.uRow = row;
        q.uColumn = column;
        SendMessageW(grid, KWSPM_GETCELL, 0, (LPARAM)&q);
        if (!q.lData) return std::wstring();
        return std::wstring((const WCHAR *)q.lData, (size_t)q.cchText);
    }

    void Select(UINT row, UINT column)
    {
        // The row travels in wParam at full width and the column in the low word of lParam, so
        // rows past 0xFFFF can be selected too. Pumping afterwards lets the seek and the
        // monitoring that follow a selection take place.
        SendMessageW(grid, KWSPM_SETCURCELL, row, MAKELPARAM(column, 0));
        Pump();
    }

    // Row in the low word, column in the high word: row 4 of the Message column is MAKELONG(4, 5).
    // That holds 16 bits of the row, so the tests around row 0xFFFF ask for the selection through
    // an array instead.
    DWORD CurrentCell() { return (DWORD)SendMessageW(grid, KWSPM_GETCURSEL, 0, 0); }

    void Key(WPARAM vk, bool shift = false)
    {
        // Modifier keys are read from the thread's keyboard state, not from the message, so they
        // are set there: 0x80 is the bit for a key held down. Control is cleared so that a key
        // pressed on the machine meanwhile does not change the meaning. SendMessageW handles the
        // key before it returns, so the old state can be put back right after it.
        BYTE state[256];
        GetKeyboardState(state);
        BYTE saved[256];
        memcpy(saved, state, sizeof(state));
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_LSHIFT] = state[VK_SHIFT];
        state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_RCONTROL] = 0;
        SetKeyboardState(state);
        SendMessageW(grid, WM_KEYDOWN, vk, 1);
        SetKeyboardState(saved);
        Pump();
    }

    void Command(UINT id, UINT code = 0, HWND control = nullptr)
    {
        // Sent, not posted: with a command that opens a modal dialog this line returns after the
        // dialog has closed. A script for it has to be armed before the call.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)control);
        Pump();
    }

    HWND EditWindow() { return (HWND)SendMessageW(grid, KWSPM_GETEDITWINDOW, 0, 0); }
    bool Editing()
    {
        // The grid can have an edit window that is hidden, so existence alone does not mean that
        // an edit is going on.
        HWND edit = EditWindow();
        return edit && IsWindowVisible(edit);
    }

    // F2 on the cell, the text typed, the edit committed. False when no editor opened.
    bool TypeInto(UINT row, UINT column, const wchar_t *text)
    {
        // Setting the text from outside is not typing, so the modify flag and the change
        // notification that keystrokes would cause are supplied by hand before the edit is ended.
        // True means that an editor opened, not that the value was accepted; callers read the
        // store for that.
        Select(row, column);
        Key(VK_F2);
        if (!Editing()) return false;
        SetWindowTextW(EditWindow(), text);
        SendMessageW(EditWindow(), EM_SETMODIFY, TRUE, 0);
        SendMessageW(grid, WM_COMMAND, MAKEWPARAM(98, EN_CHANGE), (LPARAM)EditWindow());
        SendMessageW(grid, KWSPM_ENDEDIT, 0, 0);
        Pump();
        return true;
    }

    // The reference rows (all tracks) and their events.
    MidiEventLocator RefLocator(int row)
    {
        // Row numbers here are ref's. They match the grid's rows as long as both list all tracks
        // and ref was built after the last change.
        MidiEventLocator loc = {0, 0, 0};
        ref->GetRowLocator(row, &loc);
        return loc;
    }
    MidiEventRecord StoreEvent(const MidiEventLocator &loc)
    {
        // Reads the store directly, past anything the window or ref may have kept from an earlier
        // read. That makes it the measure of what was really written.
        MidiEventRecord r;
        memset(&r, 0, sizeof(r));
        store->GetEvent(loc, &r);
        return r;
    }
    // The first row whose event matches.
    int FindRow(DWORD kind, LONGLONG tick, DWORD track = 0)
    {
        // Track 0 stands for any track. The result is -1 when nothing matches, so callers check it
        // before using it as a row. With several matches the first row in list order wins.
        for (int row = 0; row < ref->GetRowCount(); ++row) {
            MidiEventLocator loc = RefLocator(row);
            MidiEventRecord r = StoreEvent(loc);
            if (r.kind == kind && r.time == tick && (!track || loc.track == track)) return row;
        }
        return -1;
    }
    static bool SameEvent(const MidiEventLocator &a, const MidiEventLocator &b)
    {
        return a.track == b.track && a.block == b.block && a.event == b.event;
    }
    // Gives the stored time as it is, without looking at its unit. It means ticks for the songs
    // that store ticks; the test with absolute times converts through the host instead.
    LONGLONG RowTicks(int row) { return StoreEvent(RefLocator(row)).time; }
    // Columns 1 to 9 of a row against the framework's texts for the event at loc.
    void ExpectCellsOf(UINT row, const MidiEventLocator &loc, LONGLONG *time = nullptr)
    {
        // The four data fields in the order of the grid's columns 6 to 9.
        static const DWORD fields[4] = {MIDITEXT_FIELD1, MIDITEXT_FIELD2, MIDITEXT_FIELD3, MIDITEXT_FIELD4};
        MidiEventRecord r;
        MidiEventRecord_Init(&r);
        // A failed assertion in this helper returns from the helper alone. Callers that loop over
        // rows therefore test HasFatalFailure after each call.
        ASSERT_EQ(ref->ReadEvent(&loc, &r), S_OK);
        MidiTrackRecord track;
        MidiTrackRecord_Init(&track);
        ref->ReadTrackRecord(&loc, &track, FALSE);
        WCHAR text[256];
        EXPECT_EQ(Cell(row, 1), std::to_wstring(track.order)) << row;
        ref->FormatEventTime(r.time, r.unit, MIDI_TIMEFORMAT_SMPTE, FALSE, text, 256, FALSE);
        EXPECT_EQ(Cell(row, 2), text) << row;
        ref->FormatEventTime(r.time, r.unit, MIDI_TIMEFORMAT_MBT, FALSE, text, 256, FALSE);
        EXPECT_EQ(Cell(row, 3), text) << row;
        // Kinds from system-exclusive up have no channel and show "-". Otherwise a track's fixed
        // channel from 0 to 15 takes the place of the event's own, and 1 is added for display: an
        // event on channel 2 shows "3" on a free track but "1" on a track fixed to channel 0.
        std::wstring channel = r.kind >= MIDI_KIND_SYSEX ? L"-"
            : std::to_wstring((track.fixedChannel >= 0 && track.fixedChannel <= 15 ? (DWORD)track.fixedChannel
                                                                                     : r.channel) + 1);
        EXPECT_EQ(Cell(row, 4), channel) << row;
        ref->FormatEventName(&r, text, 256, MIDITEXT_MESSAGE);
        EXPECT_EQ(Cell(row, 5), text) << row;
        for (int f = 0; f < 4; ++f) {
            ref->FormatEventData(&r, text, 256, fields[f]);
            EXPECT_EQ(Cell(row, 6 + f), text) << row << " field " << f;
        }
        if (time) *time = r.time;
        MidiEventRecord_Clear(&r);
    }
    // The row that play follow marks at t: the last one whose event comes before t, else the first.
    int LastRowBefore(LONGLONG t)
    {
        // Expects the rows in time order. The comparison is strict, so a row exactly at t is not
        // passed yet: with rows at 0, 480 and 960 and t = 960 the result is row 1. Row 0 is also
        // the answer when no row comes before t.
        int row = 0;
        while (row + 1 < ref->GetRowCount() && RowTicks(row + 1) < t) ++row;
        return row;
    }

    std::wstring RefTime(LONGLONG ticks, int format)
    {
        // The FALSE after the format asks for a position; the duration test passes TRUE there for
        // the text of a length.
        WCHAR text[256];
        ref->FormatEventTime(ticks, MIDI_UNIT_TICKS, format, FALSE, text, 256, FALSE);
        return text;
    }

    // Read from the host's properties, so the tests see what a command did to the transport and
    // not what the window believes. The word is 0 if the host gives nothing.
    DWORD Transport()
    {
        DWORD word = 0;
        host->Property(MidiProp_TransportFlags, 0, 0, &word, sizeof(word));
        return word;
    }
    void SetTransport(DWORD word) { host->SetProperty(MidiProp_TransportFlags, 0, 0, &word, sizeof(word)); }
    MidiLoopRegion Loop()
    {
        // Zeroed before the read, so a loop the host does not deliver compares as 0 to 0.
        MidiLoopRegion loop;
        memset(&loop, 0, sizeof(loop));
        host->Property(MidiProp_LoopRegion, 0, 0, &loop, sizeof(loop));
        return loop;
    }
    void SetLoop(LONGLONG start, LONGLONG end)
    {
        MidiLoopRegion loop = {start, end, MIDI_UNIT_TICKS, 0};
        host->SetProperty(MidiProp_LoopRegion, 0, 0, &loop, sizeof(loop));
    }
    MidiPosition Position()
    {
        MidiPosition p;
        memset(&p, 0, sizeof(p));
        host->Property(MidiProp_Position, 0, 0, &p, sizeof(p));
        return p;
    }
    void SetPosition(LONGLONG ticks)
    {
        MidiPosition p = {ticks, MIDI_UNIT_TICKS, 0};
        host->SetProperty(MidiProp_Position, 0, 0, &p, sizeof(p));
    }
    std::wstring ItemText(int id)
    {
        WCHAR text[128];
        GetDlgItemTextW(window, id, text, 128);
        return text;
    }
    HWND Bar(int id) { return GetDlgItem(window, id); }

    void SelectTrackItem(int item)
    {
        HWND combo = GetDlgItem(window, IDC_LIST_TRACK);
        // CB_SETCURSEL sends no notification to the parent, so the selection change a user's
        // choice would cause is sent separately. Item 0 is all tracks and item n is the track at
        // index n - 1.
        SendMessageW(combo, CB_SETCURSEL, (WPARAM)item, 0);
        Command(IDC_LIST_TRACK, CBN_SELCHANGE, combo);
    }

    // Static because the suite's setup runs without a fixture object.
    static bool s_kernelStarted;
    long memBefore = 0;
    TestHost *host = nullptr;
    TestEventStore *store = nullptr;
    TestOutput *output = nullptr;
    IMidiPlugIn *plugIn = nullptr;
    // Kept as the concrete class, since the tests use members of it that the plug-in interface
    // does not offer.
    CEditListPlugIn *ref = nullptr;
    IPropertyPage *page = nullptr;
    HWND frame = nullptr, window = nullptr, grid = nullptr;
    DWORD freeTrack = 0, freeBlock = 0;
};

bool ListWindowTest::s_kernelStarted = false;

// ---------------------------------------------------------------------------
// What the window shows

TEST_F(ListWindowTest, TheGridListsEveryEventWithTheFrameworksTexts)
{
    SampleSong();
    Open();
    // Both sides must agree on the number of rows before the rows are compared one by one. The
    // lower bound of 20 makes sure that the comparison covers more than a handful of events.
    ASSERT_EQ(RowCount(), (UINT)ref->GetRowCount());
    ASSERT_GT(RowCount(), 20u);

    KwSpreadColumnSet set;
    memset(&set, 0, sizeof(set));
    SendMessageW(grid, KWSPM_GETCOLUMNS, 0, (LPARAM)&set);
    ASSERT_EQ(set.uCount, 10u);
    EXPECT_EQ(set.uFixed, 1u);
    const wchar_t *headers[10] = {L"", L"Track", L"H:M:S:F", L"M.B.T", L"Channel", L"Message",
                                  L"Data 1", L"Data 2", L"Data 3", L"Data 4"};
    // The headers lie in one block of text and each column holds the offset of its own, so a wrong
    // offset shows up as the wrong header here.
    for (int c = 0; c < 10; ++c) EXPECT_STREQ(set.pszHeaders + set.pColumns[c].wHeaderOffset, headers[c]) << c;
    EXPECT_EQ(set.pColumns[0].sPixelWidth, 0);   // the row-number column is not shown

    for (UINT row = 0; row < RowCount(); ++row) {
        // Row numbers shown to the user start at 1 while the grid counts from 0.
        EXPECT_EQ(Cell(row, 0), std::to_wstring(row + 1));
        ExpectCellsOf(row, RefLocator((int)row));
        // Stops at the first row that could not be read; going on would repeat the same failure
        // for each row after it.
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(Cell(RowCount() + 3, 5), L"");   // a row that cannot be read is empty
    // A patch has no message text of its own; "(None)" is only the data text of no field.
    int patch = FindRow(MIDI_KIND_PATCH, 0);
    ASSERT_GE(patch, 0);
    EXPECT_EQ(Cell((UINT)patch, 5), L"");
    EXPECT_EQ(Cell((UINT)patch, 6), L"MSB: 0");
    // Every column but the last keeps its width; the logo bar spans the window.
    RECT client, logo = ChildRect(GetDlgItem(window, IDC_LIST_LOGO));
    GetClientRect(window, &client);
    EXPECT_EQ(logo.left, 0);
    EXPECT_EQ(logo.right, client.right);
}

// A paint reads each shown row once (its track once a paint), measure lines included; yet a
// change the host notifies, or one the editor writes while the host holds its notifications,
// shows at once.
TEST_F(ListWindowTest, APaintReadsEachShownRowOnceAndChangesShowAtOnce)
{
    std::vector<std::pair<DWORD, DWORD>> blocks;
    for (int t = 0; t < 16; ++t) {
        // The first track has no fixed channel and the others are fixed to 1 to 15.
        DWORD id = store->AddTrack((DWORD)t + 1, t ? t : -1);
        blocks.push_back({id, store->AddBlock(id)});
    }
    // Notes 240 ticks apart: eight rows to a 4/4 measure.
    for (int i = 0; i < 400; ++i)
        store->AddEvent(blocks[i % 16].first, blocks[i % 16].second, Short(MIDI_KIND_NOTE, i * 240, 0, 60));
    Open();
    RECT client;
    GetClientRect(grid, &client);
    // The number of rows that fit, taken from the client height. It counts the header's height and
    // a partly visible row as well, which is why the checks below allow two either way.
    UINT shown = (UINT)(client.bottom / SendMessageW(grid, KWSPM_GETROWHEIGHT, 0, 0));
    ASSERT_GT(shown, 8u);

    // Rows not painted before.
    SendMessageW(grid, KWSPM_SETTOPROW, 200, 0);
    // The log is cleared right before the paint and UpdateWindow paints before it returns, so the
    // log then holds the reads of this one paint.
    store->ClearCalls();
    InvalidateRect(grid, nullptr, FALSE);
    UpdateWindow(grid);
    size_t eventReads = 0;
    // Counts reads of events alone. Track reads and the store's other calls are covered by the
    // looser limit on the total, three calls a row and 50 more.
    for (const auto &c : store->Calls()) eventReads += c.method == TestEventStore::M_Read && c.level == MIDI_LEVEL_EVENT;
    EXPECT_GE(eventReads, shown - 2);
    EXPECT_LE(eventReads, shown + 2);   // the row below the last has the measure line's answer
    EXPECT_LE(store->Calls().size(), 3 * shown + 50);

    // A line under the last row of each measure, the same answer as the rows' own times give.
    for (UINT row = 200; row < 220; ++row) {
        // The notification is built by hand, so the answer can be asked for row by row without
        // painting. A line belongs under a row when the next row lies in a later measure; the
        // result and the column field must both say so.
        KwSpreadNotify n;
        memset(&n, 0, sizeof(n));
        n.hdr.hwndFrom = grid;
        n.hdr.idFrom = IDC_LIST_GRID;
        n.hdr.code = KWSPN_DRAWROWLINE;
        n.uRow = row;
        LRESULT line = SendMessageW(window, WM_NOTIFY, IDC_LIST_GRID, (LPARAM)&n);   // the dialog's result
        LONG m1 = 0, m2 = 0, beat, tick;
        ref->m_timeConverter->ToMeasures(RowTicks((int)row), MIDI_UNIT_TICKS, ref->m_timeBase, &m1, &beat, &tick);
        ref->m_timeConverter->ToMeasures(RowTicks((int)row + 1), MIDI_UNIT_TICKS, ref->m_timeBase, &m2, &beat, &tick);
        EXPECT_EQ(line != 0, m2 > m1) << row;
        EXPECT_EQ(n.uColumn, m2 > m1 ? 1u : 0u) << row;
    }

    // Formats the event as the store has it at the moment of the call, so it gives the new text
    // after a change while the grid could still show an old one.
    auto dataText = [&](int row) {
        MidiEventRecord r = StoreEvent(RefLocator(row));
        WCHAR text[256];
        ref->FormatEventData(&r, text, 256, MIDITEXT_FIELD1);
        return std::wstring(text);
    };
    // The host changes an event in place and says so.
    Cell(0, 6);
    MidiEventLocator first = RefLocator(0);
    MidiEventRecord changed = StoreEvent(first);
    changed.data[0] = 72;
    ASSERT_EQ(store->Begin(TRUE, L"Host edit"), S_OK);
    ASSERT_EQ(store->Modify(&first, MIDI_LEVEL_EVENT, &changed, MIDI_MASK_ALL), S_OK);
    ASSERT_EQ(store->End(TRUE), S_OK);
    Pump();
    EXPECT_EQ(Cell(0, 6), dataText(0));
    // The editor writes while the host sends nothing yet.
    store->SetNotifyMode(TestEventStore::NotifyHeld);
    // With notifications held back the window hears nothing from the host about its own write. It
    // has to drop what it had read of this row by itself.
    std::wstring before = Cell(1, 6);
    ASSERT_TRUE(TypeInto(1, 6, L"D5"));
    // Guards the check after it: if the typed key had not changed the text, an outdated cell would
    // compare equal as well.
    EXPECT_NE(dataText(1), before);
    EXPECT_EQ(Cell(1, 6), dataText(1));
    // The notifications held back are let out and handled before the test ends, so that none
    // reaches a window that is being taken down.
    store->ReleaseHeld();
    store->SetNotifyMode(TestEventStore::NotifyImmediate);
    Pump();
}

// A host that lets the page go while its window is open (no Deactivate) leaves none of the
// rows the window read behind: the sysex row's bytes are the host's task memory.
TEST_F(ListWindowTest, APageReleasedWithItsWindowOpenKeepsNoRowItShowed)
{
    SampleSong();
    Open();
    int sysex = FindRow(MIDI_KIND_SYSEX, 0);
    ASSERT_GE(sysex, 0);
    // Showing the sysex row makes the window read its bytes into task memory. Without this read
    // the comparison at the end would have nothing to detect.
    EXPECT_NE(Cell((UINT)sysex, 5), L"");
    long shown = testhost::TaskMemOutstanding();
    EXPECT_EQ(page->Release(), 0u);
    // The page is gone after its last Release, so TearDown must not touch it again.
    page = nullptr;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_LT(testhost::TaskMemOutstanding(), shown);
}

// Random host changes, from the window's thread, from a thread of the host's own and through the
// host's notification worker, mixed with the user's edits, track choices and filters: after each
// step the grid shows what a list built afresh shows, row for row, text for text, measure lines
// included, however many of its rows the window had read before.
TEST_F(ListWindowTest, AfterEveryChangeTheGridShowsWhatAFreshListShows)
{
    static const DWORD kinds[] = {MIDI_KIND_NOTE, MIDI_KIND_CONTROL, MIDI_KIND_PROGRAM, MIDI_KIND_PITCHBEND,
                                  MIDI_KIND_CHANPRESSURE};
    static const UINT filters[2] = {IDM_LIST_FILTER_NOTES, IDM_LIST_FILTER_CONTROLS};
    // Each seed gives a fixed sequence of steps, and the trace names seed and step, so a failure
    // can be run again. The first round uses the fixture as SetUp left it and later rounds start
    // afresh.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        if (seed > 1) Restart();
        SampleSong();
        Open(640, 900);
        HWND bar = Bar(IDC_LIST_EDITBAR);
        for (UINT command : filters) {
            // The filter commands read the state of their toolbar button, and without one they can
            // just show their kinds again. The buttons are added here so that the steps below can
            // switch both ways.
            TBBUTTON button = {0, (int)command, TBSTATE_ENABLED, BTNS_CHECK, {0}, 0, -1};
            SendMessageW(bar, TB_ADDBUTTONSW, 1, (LPARAM)&button);
        }
        // Stays set for the rest of the round. From then on the order among rows of equal time is
        // no longer checked, just that times do not go backwards.
        bool tracksChanged = false;
        unsigned state = seed * 2654435761u;
        auto random = [&](unsigned n) {
            // A linear congruential generator on unsigned arithmetic, which may wrap. Its lowest
            // bits repeat quickly, so eight are dropped before the remainder is taken. A range of
            // 0 gives 0 and still advances the state.
            state = state * 1103515245u + 12345u;
            return n ? (state >> 8) % n : 0u;
        };
        auto randomEvent = [&]() {
            std::vector<MidiEventLocator> all = store->AllEventLocators();
            // An empty store yields a locator of zeros; the changes below test its event number
            // and then do nothing.
            return all.empty() ? MidiEventLocator{0, 0, 0} : all[random((unsigned)all.size())];
        };
        auto randomTick = [&]() -> LONGLONG {
            static const LONGLONG ticks[] = {0, 240, 480, 720, 1920, 3360, 3840, 7680};
            // Two times in three one of eight fixed ticks is taken, so that many events share a
            // time and ties in the order are put to the test.
            return random(3) ? ticks[random(8)] : (LONGLONG)random(8000);
        };
        // One host change in its own write bracket.
        auto hostChange = [&](unsigned what) {
            std::vector<DWORD> tracks = store->TrackIds();
            DWORD track = tracks[random((unsigned)tracks.size())];
            // The bracket is opened for each kind of change and closed after the switch. The last
            // case closes it itself and returns, so End is called once on each path.
            store->Begin(TRUE, L"host");
            switch (what) {
            case 0: case 1: {   // an insert, often at a time other rows have
                MidiEventLocator parent = {track, store->BlockIds(track)[0], 0};
                MidiEventRecord r = Short(kinds[random(5)], randomTick(), random(4), (BYTE)(40 + random(40)), 64);
                store->Insert(&parent, MIDI_LEVEL_EVENT, &r);
                break;
            }
            case 2: {
                MidiEventLocator loc = randomEvent();
                if (loc.event) store->Delete(MIDI_LEVEL_EVENT, &loc);
                break;
            }
            case 3: case 4: {   // a new time, channel or data byte
                MidiEventLocator loc = randomEvent();
                MidiEventRecord r;
                std::vector<BYTE> data;
                // An event that has gone or cannot be read leaves an empty bracket, which is a
                // valid host change too.
                if (!loc.event || !store->GetEvent(loc, &r, &data)) break;
                // Events with a buffer get a new time and nothing else. Their record has to point
                // at the bytes again, here at a local vector that lives until Modify has returned.
                if (r.kind & MIDI_KINDS_BUFFER) {
                    r.time = randomTick();
                    r.buffer = data.data();
                } else if (random(2)) r.time = randomTick();
                else if (random(2)) r.channel = random(16);
                else r.data[0] = (BYTE)random(128);
                store->Modify(&loc, MIDI_LEVEL_EVENT, &r, MIDI_MASK_ALL);
                break;
            }
            case 5: {   // a track's fixed channel or place in the list
                // Set before the write, so that the next comparison already uses the looser rule.
                tracksChanged = true;
                MidiTrackRecord t;
                std::wstring name;
                store->GetTrack(track, &t, &name);
                // Gives -1 to 15, where -1 means no fixed channel. The order value below runs from
                // 1 to 6 and may equal that of another track.
                if (random(2)) t.fixedChannel = (LONG)random(17) - 1;
                else t.order = 1 + random(6);
                t.name = &name[0];
                MidiEventLocator at = {track, 0, 0};
                store->Modify(&at, MIDI_LEVEL_TRACK, &t, MIDI_MASK_ALL);
                break;
            }
            default: {
                MidiEventLocator loc = randomEvent(), moved;
                // The move is made outside this bracket, so the bracket is closed first. With the
                // numbers the steps draw, 6 is the one that gets here.
                store->End(TRUE);
                if (loc.event) store->MoveEvent(loc, track, store->BlockIds(track)[0], &moved);
                return;
            }
            }
            store->End(TRUE);
        };
        auto expectFreshList = [&](int step) {
            SCOPED_TRACE(step);
            // The reference takes over the filter and the chosen track of the module's plug-in and
            // builds its list from nothing. What the window reached by following single changes
            // must then equal this list.
            ref->m_shownKinds = Base()->m_shownKinds;
            ref->RebuildTrackList(TRUE);
            MidiEventLocator current = {Base()->GetCurrentTrackId(), 0, 0};
            // The chosen track is looked up by its ID, because its index in the reference's
            // rebuilt track list need not be the one the module uses. A negative index means all
            // tracks and is passed on as -1.
            ref->BuildRows(Base()->m_currentTrack < 0 ? -1 : ref->FindLocator(MIDI_LEVEL_TRACK, &current), -1);
            ASSERT_EQ(RowCount(), (UINT)ref->GetRowCount());
            // The same events in the order of their keys; the order among equal keys is the binary
            // search's, not the host's.
            std::set<std::tuple<DWORD, DWORD, DWORD>> fresh, listed;
            std::tuple<LONGLONG, DWORD, DWORD> lastKey(LLONG_MIN, 0, 0);
            for (UINT row = 0; row < RowCount(); ++row) {
                MidiEventLocator loc = RefLocator((int)row);
                fresh.insert(std::make_tuple(loc.track, loc.block, loc.event));
                Base()->GetRowLocator((int)row, &loc);
                // Inserting into the set fails for an event listed twice, so a duplicate row is
                // caught here. An event missing from the grid is caught by comparing the two sets
                // after the loop.
                ASSERT_TRUE(listed.insert(std::make_tuple(loc.track, loc.block, loc.event)).second) << row;
                MidiEventRecord r = StoreEvent(loc);
                MidiTrackRecord t;
                memset(&t, 0, sizeof(t));
                store->GetTrack(loc.track, &t);
                // The sort key is time, track order and channel. The channel has 1 added as an
                // unsigned number, so a channel of -1 wraps to 0 and sorts before channel 0, which
                // becomes 1.
                DWORD channel = t.fixedChannel >= 0 ? (DWORD)t.fixedChannel : r.channel;
                // A channel of -1 comes first.
                std::tuple<LONGLONG, DWORD, DWORD> key(r.time, t.order, channel + 1);
                // A track's new order value or fixed channel does not move its rows among the
                // rows of their time: only a rebuild does.
                if (tracksChanged) EXPECT_GE(r.time, std::get<0>(lastKey)) << row;
                else EXPECT_FALSE(key < lastKey) << row;
                lastKey = key;
            }
            ASSERT_TRUE(fresh == listed);
            for (UINT row = 0; row < RowCount(); ++row) {
                MidiEventLocator loc = {0, 0, 0};
                // Here the module's own locators are used, not the reference's: rows with equal
                // keys may stand in a different order in the two lists, and the cells must fit the
                // event this row really names.
                Base()->GetRowLocator((int)row, &loc);
                LONGLONG time = 0;
                ExpectCellsOf(row, loc, &time);
                if (HasFatalFailure()) return;
                // The last row has no next row to compare measures with.
                if (row + 1 < RowCount()) {
                    KwSpreadNotify n;
                    memset(&n, 0, sizeof(n));
                    n.hdr.hwndFrom = grid;
                    n.hdr.idFrom = IDC_LIST_GRID;
                    n.hdr.code = KWSPN_DRAWROWLINE;
                    n.uRow = row;
                    LRESULT line = SendMessageW(window, WM_NOTIFY, IDC_LIST_GRID, (LPARAM)&n);
                    LONG m1 = 0, m2 = 0, beat, tick;
                    MidiEventLocator next = {0, 0, 0};
                    Base()->GetRowLocator((int)row + 1, &next);
                    ref->m_timeConverter->ToMeasures(time, MIDI_UNIT_TICKS, ref->m_timeBase, &m1, &beat, &tick);
                    ref->m_timeConverter->ToMeasures(StoreEvent(next).time, MIDI_UNIT_TICKS, ref->m_timeBase, &m2,
                                                     &beat, &tick);
                    EXPECT_EQ(line != 0, m2 > m1) << row;
                }
            }
        };
        // The comparison is made once before any step, under the number -1, so that a difference
        // already there at opening is not blamed on the first change.
        expectFreshList(-1);
        for (int step = 0; step < 80 && !HasFatalFailure(); ++step) {
            // Twelve choices: 0 to 6 a host change on this thread, 7 one from another thread, 8 a
            // run through the worker, 9 a typed edit, 10 a track choice, 11 a filter. A 9 drawn
            // while the list is empty falls through to the filter.
            unsigned what = random(12);
            if (what <= 6) {   // the host on the window's thread
                hostChange(random(7));
            } else if (what == 7) {   // a thread of the host's own, notifying from there
                // Joined at once, so host and window do not work at the same time. What the step
                // tries is a notification that arrives from a foreign thread, not a race.
                unsigned change = random(7);
                std::thread worker([&] { hostChange(change); });
                worker.join();
            } else if (what == 8) {   // through the worker, a run of them, some gone before the replay
                store->SetNotifyMode(TestEventStore::NotifyWorker);
                for (unsigned n = 1 + random(4); n; --n) hostChange(random(4));
                // The worker must have delivered the whole run before the mode is changed back.
                // Pumping and comparing come later, so the window handles several notices after
                // all of the changes are made.
                store->WaitForWorker();
                store->SetNotifyMode(TestEventStore::NotifyImmediate);
            } else if (what == 9 && RowCount()) {   // a typed edit, which the host may refuse
                // The three choices stand for the grid's columns 3 (M.B.T), 4 (Channel) and 6
                // (Data 1), as the call to TypeInto maps them.
                UINT row = random(RowCount()), column = random(3);
                // F2 on a cell that takes no edit opens the Edit dialog instead.
                MidiEventLocator loc = {0, 0, 0};
                Base()->GetRowLocator((int)row, &loc);
                MidiEventRecord r = StoreEvent(loc);
                MidiTrackRecord t;
                memset(&t, 0, sizeof(t));
                store->GetTrack(loc.track, &t);
                WCHAR text[256];
                bool editable = column == 0 ? !(r.flags & MIDI_EVENT_TIMEFIXED)
                                : column == 1 ? r.kind < MIDI_KIND_SYSEX && (t.fixedChannel < 0 || t.fixedChannel > 15)
                                              : ref->GetFieldEditText(&loc, MIDITEXT_FIELD1, text, 256) == S_OK;
                // Skips the comparison as well, which loses nothing: the step has changed neither
                // the host nor the window.
                if (!editable) continue;
                // One time in three the next Modify fails. The edit must then leave the old value
                // both in the store and on show. The fault is cleared after the edit, because an
                // edit that writes nothing would leave it waiting for a later step.
                if (random(3) == 0) store->FailCall(TestEventStore::M_Modify, 1, E_FAIL);
                std::wstring typed = column == 0 ? RefTime(randomTick(), MIDI_TIMEFORMAT_MBT)
                                     : column == 1 ? std::to_wstring(1 + random(16)) : std::to_wstring(random(128));
                EXPECT_TRUE(TypeInto(row, column == 0 ? 3 : column == 1 ? 4 : 6, typed.c_str()));
                store->ClearFaults();
            } else if (what == 10) {
                SelectTrackItem((int)random(4));
            } else {
                UINT command = filters[random(2)];
                LRESULT checked = SendMessageW(bar, TB_ISBUTTONCHECKED, command, 0);
                // The button is switched first, as a user's click would do, and the command then
                // reads the new state from it.
                SendMessageW(bar, TB_CHECKBUTTON, command, !checked);
                Command(command);
            }
            Pump();
            expectFreshList(step);
        }
    }
}

TEST_F(ListWindowTest, SelectedCellsKeepTheSelectionColoursHoweverManyRangesThereAre)
{
    SampleSong();
    Open();
    ASSERT_GT(RowCount(), 20u);
    KwSpreadCallbacks table;
    memset(&table, 0, sizeof(table));
    // Fetches the function table through which cells get their text and flags, so a cell's colour
    // can be asked for without painting it.
    SendMessageW(grid, KWSPM_GETCALLBACKS, 0, (LPARAM)&table);
    ASSERT_NE(table.pfnGetCellText, nullptr);
    auto colored = [&](UINT row) {
        KwSpreadCell *cell = table.pfnGetCellText(&table, row, 5, KWSPQ_DISPLAY);
        return cell && (cell->wFlags & KWSPC_TEXTCOLOR) != 0;
    };
    for (UINT count : {3u, 17u}) {
        SCOPED_TRACE(count);
        // One range per row, rows 0 to count - 1 in the Message column.
        std::vector<KwSpreadRange> ranges;
        // Each range is a single cell of column 5, so three or seventeen ranges select as many
        // rows from the top.
        for (UINT r = 0; r < count; ++r) ranges.push_back({r, 5, r, 5});
        ASSERT_TRUE(SendMessageW(grid, KWSPM_SETRANGES, count, (LPARAM)ranges.data()));
        ASSERT_EQ((UINT)SendMessageW(grid, KWSPM_GETRANGECOUNT, 0, 0), count);
        for (UINT r = 0; r < count; ++r) EXPECT_FALSE(colored(r)) << r;
        // The row after next below the selection does carry a text colour. Without this check a
        // grid that colours nothing would pass.
        EXPECT_TRUE(colored(count + 1));
    }
}

TEST_F(ListWindowTest, TrackComboNamesTracksWithoutNames)
{
    // The first track without a name is shown as "Conductor Track"; later ones get their place in
    // the list, so the third and fourth become "Track 3" and "Track 4" although "Piano" lies
    // between.
    DWORD t0 = store->AddTrack(1, -1, L"");
    store->AddBlock(t0);
    DWORD t1 = store->AddTrack(2, -1, L"Piano");
    store->AddBlock(t1);
    DWORD t2 = store->AddTrack(3, -1, L"");
    store->AddBlock(t2);
    DWORD t3 = store->AddTrack(4, -1, L"");
    store->AddBlock(t3);
    Open();
    HWND combo = GetDlgItem(window, IDC_LIST_TRACK);
    const wchar_t *expected[] = {L"All Tracks", L"Conductor Track", L"Piano", L"Track 3", L"Track 4"};
    ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 5);
    for (int i = 0; i < 5; ++i) {
        WCHAR text[64];
        SendMessageW(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        EXPECT_STREQ(text, expected[i]);
        // Each item carries its track index as data, one less than its place in the combo: -1 for
        // all tracks, 0 for the conductor.
        EXPECT_EQ((int)SendMessageW(combo, CB_GETITEMDATA, (WPARAM)i, 0), i - 1);
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);   // all tracks are shown
}

TEST_F(ListWindowTest, ChoosingATrackListsOnlyItsEvents)
{
    SampleSong();
    Open();
    UINT all = RowCount();
    // Combo item 3 is track index 2, whose two notes at 240 and 720 make up the list.
    SelectTrackItem(3);   // "Free"
    EXPECT_EQ(Base()->m_currentTrack, 2);
    EXPECT_EQ(RowCount(), 2u);
    EXPECT_EQ(Cell(0, 1), L"3");
    SelectTrackItem(0);
    EXPECT_EQ(Base()->m_currentTrack, -1);
    EXPECT_EQ(RowCount(), all);

    // The shown track deleted by the host: the list and the combo go to the conductor track.
    SelectTrackItem(3);
    // A locator with just the track filled in names the whole track.
    MidiEventLocator gone = {freeTrack, 0, 0};
    ASSERT_EQ(store->Begin(TRUE, L"delete track"), S_OK);
    ASSERT_EQ(store->Delete(MIDI_LEVEL_TRACK, &gone), S_OK);
    ASSERT_EQ(store->End(TRUE), S_OK);
    Pump();
    HWND combo = GetDlgItem(window, IDC_LIST_TRACK);
    // Left are "All Tracks", the conductor and the Piano track. Selection 1 is the conductor,
    // which is track index 0 for the plug-in, so the window does not fall back to all tracks.
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Base()->m_currentTrack, 0);
    DWORD conductor = store->TrackIds()[0];
    EXPECT_EQ(RowCount(), (UINT)store->EventLocators(conductor, store->BlockIds(conductor)[0]).size());
    EXPECT_EQ(Cell(0, 1), L"1");
}

// ---------------------------------------------------------------------------
// Editing cells in place

TEST_F(ListWindowTest, InPlaceEditsWriteTheHostInOneUndoGroup)
{
    SampleSong();
    Open();
    int pianoNote = FindRow(MIDI_KIND_NOTE, 480);
    int freeNote = FindRow(MIDI_KIND_NOTE, 240, freeTrack);
    int sysex = FindRow(MIDI_KIND_SYSEX, 0);
    int timeFixed = FindRow(MIDI_KIND_NOTE, 720, freeTrack);
    ASSERT_GE(pianoNote, 0);
    ASSERT_GE(freeNote, 0);
    ASSERT_GE(sysex, 0);
    ASSERT_GE(timeFixed, 0);
    // One measure of 3840 ticks and one beat of 960 from the start, formatted by the same code
    // that will have to read it back.
    std::wstring measure2 = RefTime(3840 + 960, MIDI_TIMEFORMAT_MBT);

    struct Case {
        const char *name;
        int row;
        UINT column;
        std::wstring text;
        bool opens;               // an editor opens
        LONGLONG time;            // expected afterwards (-1: unchanged)
        int channel;              // expected afterwards (-1: unchanged)
        int key;                  // data byte 0 afterwards (-1: unchanged)
        // A position edit writes the time alone, while channel and data edits write the whole
        // event. Typed channels count from 1, so "5" is stored as 4, and "17" is refused because
        // 16 is the last.
        DWORD mask;               // the undo entry's write mask, 0 = no entry
    } cases[] = {
        {"position into M.B.T", freeNote, 3, measure2, true, 3840 + 960, -1, -1, MIDI_MASK_TIME},
        {"same position", freeNote, 3, RefTime(240, MIDI_TIMEFORMAT_MBT), true, -1, -1, -1, 0},
        {"junk position", freeNote, 3, L"soon", true, -1, -1, -1, 0},
        {"time-fixed M.B.T", timeFixed, 3, measure2, false, -1, -1, -1, 0},
        {"5 into Channel", freeNote, 4, L"5", true, -1, 4, -1, MIDI_MASK_ALL},
        {"x into Channel", freeNote, 4, L"x", true, -1, -1, -1, 0},
        {"17 into Channel", freeNote, 4, L"17", true, -1, -1, -1, 0},
        {"5 on a fixed channel", pianoNote, 4, L"5", false, -1, -1, -1, 0},
        {"Channel of sysex", sysex, 4, L"5", false, -1, -1, -1, 0},
        {"key number", freeNote, 6, L"62", true, -1, -1, 62, MIDI_MASK_ALL},
        {"Track column", freeNote, 1, L"2", false, -1, -1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the edit, because a new time can move the event to another row. The event
        // is looked up by this locator from here on.
        MidiEventLocator loc = RefLocator(c.row);
        MidiEventRecord before = StoreEvent(loc);
        store->ClearUndoLog();
        bool opened = TypeInto((UINT)c.row, c.column, c.text.c_str());
        EXPECT_EQ(opened, c.opens);
        EXPECT_FALSE(Editing());
        ASSERT_TRUE(store->HasEvent(loc));
        MidiEventRecord after = StoreEvent(loc);
        EXPECT_EQ(after.time, c.time >= 0 ? c.time : before.time);
        EXPECT_EQ((int)after.channel, c.channel >= 0 ? c.channel : (int)before.channel);
        EXPECT_EQ((int)after.data[0], c.key >= 0 ? c.key : (int)before.data[0]);
        auto undo = store->UndoEntries();
        if (c.mask) {
            // An edit is one undo group with one write in it. Text that is refused or equals the
            // present value must not leave an empty group behind either.
            ASSERT_EQ(undo.size(), 1u);
            EXPECT_EQ(undo[0].name, L"Edit MIDI Event");
            ASSERT_EQ(undo[0].ops.size(), 1u);
            EXPECT_EQ(undo[0].ops[0].mask, c.mask);
        } else {
            EXPECT_TRUE(undo.empty());
        }
        // The set-text path the grid would take refuses the same cells (the fixed channel stays).
        if (!c.opens && c.column == 4) {
            // Goes round the editor and hands the text to the cell directly, so the refusal has to
            // come from the write itself and not just from an editor that did not open.
            KwSpreadCellQuery q;
            memset(&q, 0, sizeof(q));
            q.uRow = (UINT)c.row;
            q.uColumn = 4;
            q.lData = (LPARAM)c.text.c_str();
            q.uCode = KWSPQ_EDIT;
            SendMessageW(grid, KWSPM_SETCELL, 0, (LPARAM)&q);
            EXPECT_EQ(StoreEvent(loc).channel, before.channel);
            EXPECT_TRUE(store->UndoEntries().empty());
        }
        // Undo the change for the next row: put the event back as it was.
        if (c.mask) {
            // This write makes an undo entry of its own, which the next case removes before it
            // starts.
            store->Begin(TRUE, L"reset");
            store->Modify(&loc, MIDI_LEVEL_EVENT, &before, MIDI_MASK_ALL);
            store->End(TRUE);
        }
        Pump();
        // The table's row numbers were found before the loop. With the event put back and the
        // reference rebuilt they name the same events again.
        ref->BuildRows(-1, -1);
    }
}

TEST_F(ListWindowTest, CanEditAgreesWithTheEditCommand)
{
    SampleSong();
    Open();
    struct Case {
        const char *name;
        int row;
        UINT column;
        int answer;
    } cases[] = {
        {"M.B.T of a note", FindRow(MIDI_KIND_NOTE, 240, freeTrack), 3, 1},
        {"M.B.T of a time-fixed note", FindRow(MIDI_KIND_NOTE, 720, freeTrack), 3, 0},
        {"Channel of a free note", FindRow(MIDI_KIND_NOTE, 240, freeTrack), 4, 1},
        {"Channel on a fixed-channel track", FindRow(MIDI_KIND_NOTE, 480), 4, 0},
        {"Channel of sysex", FindRow(MIDI_KIND_SYSEX, 0), 4, 0},
        {"Channel of a meta event", FindRow(MIDI_KIND_META, 960), 4, 0},
        {"key of a note", FindRow(MIDI_KIND_NOTE, 480), 6, 1},
        {"Message", FindRow(MIDI_KIND_NOTE, 480), 5, 0},
        {"H:M:S:F", FindRow(MIDI_KIND_NOTE, 480), 2, 0},
    };
    for (const Case &c : cases) {
        // The rows were looked up while the table was being built, so a lookup that failed first
        // shows up here as -1.
        ASSERT_GE(c.row, 0) << c.name;
        KwSpreadCellQuery q;
        memset(&q, 0, sizeof(q));
        q.uRow = (UINT)c.row;
        q.uColumn = c.column;
        // Asks the grid whether it would open an editor, without opening one. The answers have to
        // match what F2 does in the tests around this one.
        EXPECT_EQ((int)SendMessageW(grid, KWSPM_CANEDIT, 0, (LPARAM)&q), c.answer) << c.name;
    }
}

// With several rows of one column selected the grid takes the keys itself; it must not open an
// editor on a cell whose edits would be thrown away.
TEST_F(ListWindowTest, F2OnARangeOfRowsEditsOnlyCellsThatTakeEdits)
{
    SampleSong();
    Open();
    struct Case {
        const char *name;
        int row;
        UINT column;
        bool editing;
    } cases[] = {
        {"M.B.T of a note", FindRow(MIDI_KIND_NOTE, 240, freeTrack), 3, true},
        {"M.B.T of a time-fixed note", FindRow(MIDI_KIND_NOTE, 720, freeTrack), 3, false},
        {"Channel of a free note", FindRow(MIDI_KIND_NOTE, 240, freeTrack), 4, true},
        {"Channel on a fixed-channel track", FindRow(MIDI_KIND_NOTE, 480), 4, false},
        {"Channel of sysex", FindRow(MIDI_KIND_SYSEX, 0), 4, false},
        {"H:M:S:F", FindRow(MIDI_KIND_NOTE, 480), 2, false},
        {"key of a note", FindRow(MIDI_KIND_NOTE, 480), 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.row, 0);
        Select((UINT)c.row, c.column);
        // Extends to the row above, or to the one below when the cell is in row 0. The starting
        // cell stays the current one, which the assertion below confirms, so F2 is aimed at it.
        SendMessageW(grid, KWSPM_EXTENDSEL, (WPARAM)(c.row > 0 ? c.row - 1 : c.row + 1), MAKELPARAM(c.column, 0));
        Pump();
        ASSERT_EQ(LOWORD(CurrentCell()), (WORD)c.row);
        Key(VK_F2);
        EXPECT_EQ(Editing(), c.editing);
        if (Editing()) SendMessageW(grid, KWSPM_ENDEDIT, 0, 0);
        Pump();
    }
}

TEST_F(ListWindowTest, TimesPastMeasure999ShowAndReadBack)
{
    BuildSampleSong(store);
    DWORD piano = store->TrackIds()[1];
    // 1199 full measures of 3840 ticks lie before this note, and measures count from 1, so the
    // cell has to begin with "1200".
    store->AddEvent(piano, store->BlockIds(piano)[0], Short(MIDI_KIND_NOTE, 1199LL * 3840, 0, 60, 90));
    Open();
    int row = FindRow(MIDI_KIND_NOTE, 1199LL * 3840);
    ASSERT_GE(row, 0);
    std::wstring shown = Cell((UINT)row, 3);
    EXPECT_EQ(shown, RefTime(1199LL * 3840, MIDI_TIMEFORMAT_MBT));
    EXPECT_EQ(shown.compare(0, 4, L"1200"), 0) << shown.c_str();
    MidiEventLocator loc = RefLocator(row);
    // The edit has to read four digits as well: 1499 measures and 10 ticks must come back exactly.
    ASSERT_TRUE(TypeInto((UINT)row, 3, RefTime(1499LL * 3840 + 10, MIDI_TIMEFORMAT_MBT).c_str()));
    EXPECT_EQ(StoreEvent(loc).time, 1499LL * 3840 + 10);
}

// ---------------------------------------------------------------------------
// Keys on a single selected cell

TEST_F(ListWindowTest, KeysDriveTransportLoopAndEditing)
{
    SampleSong();
    Open();
    int at960 = FindRow(MIDI_KIND_NOTE, 960);
    ASSERT_GE(at960, 0);
    struct Case {
        const char *name;
        WPARAM key;
        bool shift;
        DWORD word;               // transport word before
        LONGLONG loopStart, loopEnd;
        DWORD wordAfter;
        LONGLONG startAfter, endAfter;
        LONGLONG positionAfter;   // -1: not checked
        bool editing;
    } cases[] = {
        {"Space plays", VK_SPACE, false, 0, 0, 3840, 1, 0, 3840, -1, false},
        {"Space stops", VK_SPACE, false, 1, 0, 3840, 0, 0, 3840, -1, false},
        {"Shift+Space plays from the start", VK_SPACE, true, 0, 0, 3840, 1, 0, 3840, 0, false},
        {"I inside the loop", 'I', false, 0, 0, 3840, 0, 960, 3840, -1, false},
        {"I after the loop end", 'I', false, 0, 0, 480, 0, 960, 960, -1, false},
        {"O inside the loop", 'O', false, 0, 0, 3840, 0, 0, 960, -1, false},
        {"O before the loop start", 'O', false, 0, 1920, 3840, 0, 960, 960, -1, false},
        {"L turns the loop on", 'L', false, 0, 0, 3840, MIDI_TRANSPORT_LOOP, 0, 3840, -1, false},
        {"Q turns it off", 'Q', false, MIDI_TRANSPORT_LOOP, 0, 3840, 0, 0, 3840, -1, false},
        {"another letter", 'X', false, 0, 0, 3840, 0, 0, 3840, -1, false},
        {"a digit", '7', false, 0, 0, 3840, 0, 0, 3840, -1, false},
        {"F2 edits", VK_F2, false, 0, 0, 3840, 0, 0, 3840, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting comes first because it seeks the transport. The position set afterwards, 100,
        // lets the test tell Shift+Space, which goes back to 0, from a key that leaves it alone.
        Select((UINT)at960, 6);   // a note's key: editable in place
        SetTransport(c.word);
        SetLoop(c.loopStart, c.loopEnd);
        SetPosition(100);
        Pump();
        store->ClearUndoLog();
        Key(c.key, c.shift);
        EXPECT_EQ(Transport(), c.wordAfter);
        EXPECT_EQ(Loop().start, c.startAfter);
        EXPECT_EQ(Loop().end, c.endAfter);
        if (c.positionAfter >= 0) {
            EXPECT_EQ(Position().time, c.positionAfter);
        }
        EXPECT_EQ(Editing(), c.editing);
        // Transport, loop and opening an editor are not changes to the song, so none of the keys
        // may add to the undo log.
        EXPECT_TRUE(store->UndoEntries().empty());
        // The editor is closed before the next round, where it would receive the keys or count as
        // still open.
        if (Editing()) SendMessageW(grid, KWSPM_ENDEDIT, 0, 0);
        // The loop fields follow the marks.
        if (c.key == 'I' || c.key == 'O') {
            EXPECT_EQ(ItemText(IDC_LIST_LOOPSTART), RefTime(Loop().start, MIDI_TIMEFORMAT_MBT));
            EXPECT_EQ(ItemText(IDC_LIST_LOOPEND), RefTime(Loop().end, MIDI_TIMEFORMAT_MBT));
        }
        // Stopped again before the next case selects a cell, so that selecting there seeks as it
        // does at rest.
        SetTransport(0);
        Pump();
    }
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(ListWindowTest, DeletingRowsSevenToThreeIsOneUndoGroup)
{
    struct Case {
        const char *name;
        bool byKey;
    } cases[] = {{"Delete key", true}, {"Delete button", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares addresses to recognise the first case, which can use the fixture as SetUp left
        // it; later cases need a whole song again.
        if (&c != cases) Restart();
        SampleSong();
        Open();
        UINT rows = RowCount();
        std::vector<MidiEventLocator> doomed;
        // The locators are noted before the deletion, since afterwards these row numbers name
        // other events.
        for (int r = 3; r <= 7; ++r) doomed.push_back(RefLocator(r));
        MidiEventLocator kept = RefLocator(8);
        Select(7, 5);
        // The selection runs upwards from row 7 to row 3. The range has to be put in order before
        // use, and the undo group then lists the events from row 3 to row 7.
        SendMessageW(grid, KWSPM_EXTENDSEL, 3, MAKELPARAM(5, 0));
        if (c.byKey) Key(VK_DELETE);
        else Command(IDM_LIST_DELETE);
        Pump();
        auto undo = store->UndoEntries();
        ASSERT_EQ(undo.size(), 1u);
        EXPECT_EQ(undo[0].name, L"Delete MIDI Event");
        ASSERT_EQ(undo[0].ops.size(), 5u);
        for (size_t i = 0; i < doomed.size(); ++i) {
            EXPECT_FALSE(store->HasEvent(doomed[i])) << i;
            EXPECT_EQ(undo[0].ops[i].method, TestEventStore::M_Delete);
        }
        EXPECT_TRUE(store->HasEvent(kept));
        // Rows 3 to 7 are five events; the one in row 8, just past the range, must still be there.
        EXPECT_EQ(RowCount(), rows - 5);
    }
}

TEST_F(ListWindowTest, TransportCommands)
{
    SampleSong();
    Open();
    // Word 1 means playing. Each case checks the position as well, so a command that starts or
    // stops cannot quietly move it: pausing at 1234 stays at 1234, and turning the loop off leaves
    // the playing bit set.
    struct Case {
        const char *name;
        UINT command;
        DWORD word;
        LONGLONG position;
        DWORD wordAfter;
        LONGLONG positionAfter;
    } cases[] = {
        {"Play", IDM_LIST_PLAY, 0, 500, 1, 500},
        {"Stop", IDM_LIST_STOP, 1, 500, 0, 500},
        {"Play from Start", IDM_LIST_PLAYFROMSTART, 0, 500, 1, 0},
        {"Pause while stopped plays", IDM_LIST_PAUSE, 0, 500, 1, 500},
        {"Pause while playing stops there", IDM_LIST_PAUSE, 1, 1234, 0, 1234},
        {"Play Looped does nothing", IDM_LIST_PLAYLOOPED, 0, 500, 0, 500},
        {"Loop on", IDM_LIST_LOOP, 0, 500, MIDI_TRANSPORT_LOOP, 500},
        {"Loop off", IDM_LIST_LOOP, MIDI_TRANSPORT_LOOP | 1, 500, 1, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetTransport(c.word);
        SetPosition(c.position);
        Pump();
        Command(c.command);
        EXPECT_EQ(Transport(), c.wordAfter);
        EXPECT_EQ(Position().time, c.positionAfter);
    }
    // The Loop button shows the host's loop.
    SetTransport(MIDI_TRANSPORT_LOOP);
    // Starting with the loop on, the first command turns it off and the second on again, so the
    // button must be checked. The third turns it off.
    Command(IDM_LIST_LOOP);
    Command(IDM_LIST_LOOP);
    EXPECT_TRUE(SendMessageW(Bar(IDC_LIST_TRANSPORTBAR), TB_ISBUTTONCHECKED, IDM_LIST_LOOP, 0));
    Command(IDM_LIST_LOOP);
    EXPECT_FALSE(SendMessageW(Bar(IDC_LIST_TRANSPORTBAR), TB_ISBUTTONCHECKED, IDM_LIST_LOOP, 0));
}

TEST_F(ListWindowTest, GoToStartAndEnd)
{
    SampleSong();
    DWORD empty = store->AddTrack(4, -1, L"Empty");
    store->AddBlock(empty);
    Open();
    UINT last = RowCount() - 1;
    Command(IDM_LIST_GOTOEND);
    // Both commands land in column 5, Message, and seek the transport to the row's own time, not
    // to the end of the song.
    EXPECT_EQ(CurrentCell(), MAKELONG(last, 5));
    EXPECT_EQ(Position().time, RowTicks((int)last));
    EXPECT_EQ(ItemText(IDC_LIST_POSITION), RefTime(RowTicks((int)last), MIDI_TIMEFORMAT_MBT));
    Command(IDM_LIST_GOTOSTART);
    EXPECT_EQ(CurrentCell(), MAKELONG(0, 5));
    EXPECT_EQ(Position().time, RowTicks(0));

    // An empty list: nothing is sought.
    SelectTrackItem(4);   // "Empty"
    ASSERT_EQ(RowCount(), 0u);
    // The empty list was reached by choosing a track, which may itself set properties. The log is
    // cleared after that so that it covers the two commands alone.
    host->ClearSetLog();
    Command(IDM_LIST_GOTOEND);
    Command(IDM_LIST_GOTOSTART);
    for (const auto &set : host->SetLog()) EXPECT_FALSE(IsEqualGUID(set.set, MidiProp_Position));
}

TEST_F(ListWindowTest, SoloFollowsTheButtonOnRealTracksOnly)
{
    SampleSong();
    Open();
    HWND bar = Bar(IDC_LIST_EDITBAR);
    struct Case {
        const char *name;
        int item;          // combo item: 0 all tracks, 1 the conductor, 2 Piano
        bool enabled;
        bool solo;         // the Piano track's flag afterwards
    } cases[] = {
        {"all tracks", 0, false, false},
        {"conductor", 1, false, false},
        {"Piano", 2, true, true},
    };
    // The Piano track is checked in each case, so a solo set while the conductor or all tracks are
    // chosen would be noticed on it.
    DWORD pianoId = store->TrackIds()[1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SelectTrackItem(c.item);
        EXPECT_EQ(SendMessageW(bar, TB_ISBUTTONENABLED, IDM_LIST_SOLO, 0) != 0, c.enabled);
        store->ClearUndoLog();
        // This checks the button even when it is disabled, so the command itself has to refuse in
        // the first two cases.
        SendMessageW(bar, TB_CHECKBUTTON, IDM_LIST_SOLO, TRUE);   // the user's click checks it
        Command(IDM_LIST_SOLO);
        MidiTrackRecord track;
        store->GetTrack(pianoId, &track);
        EXPECT_EQ((track.flags & MIDI_TRACK_SOLO) != 0, c.solo);
        auto undo = store->UndoEntries();
        if (c.solo) {
            ASSERT_EQ(undo.size(), 1u);
            EXPECT_EQ(undo[0].name, L"Solo MIDI sub track");
            EXPECT_EQ(undo[0].ops[0].mask, MIDI_MASK_TRACKFLAGS);
        } else {
            EXPECT_TRUE(undo.empty());
        }
    }
    // The button unchecked again clears the flag.
    SendMessageW(bar, TB_CHECKBUTTON, IDM_LIST_SOLO, FALSE);
    Command(IDM_LIST_SOLO);
    MidiTrackRecord track;
    store->GetTrack(pianoId, &track);
    EXPECT_EQ(track.flags & MIDI_TRACK_SOLO, 0u);
}

TEST_F(ListWindowTest, KindFilterButtonsHideTheirKinds)
{
    SampleSong();
    Open();
    UINT all = RowCount();
    HWND bar = Bar(IDC_LIST_EDITBAR);
    struct Case {
        UINT command;
        DWORD kinds;
    } cases[] = {
        {IDM_LIST_FILTER_NOTES, MIDI_KIND_NOTE},
        {IDM_LIST_FILTER_CONTROLS, MIDI_KIND_CONTROL},
        {IDM_LIST_FILTER_PROGRAMS, MIDI_KIND_PATCH | MIDI_KIND_PROGRAM},
        {IDM_LIST_FILTER_PRESSURE, MIDI_KIND_POLYPRESSURE | MIDI_KIND_CHANPRESSURE},
        {IDM_LIST_FILTER_PITCHBEND, MIDI_KIND_PITCHBEND},
        {IDM_LIST_FILTER_REGISTERED, MIDI_KIND_NRPN | MIDI_KIND_RPN},
        {IDM_LIST_FILTER_SYSEX, MIDI_KIND_SYSEX | MIDI_KIND_SYSEXCONT | MIDI_KIND_META},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        UINT hidden = 0;
        // The expected number is counted from the store by kind, so the test does not depend on
        // what the sample song contains. It may be 0 for some kinds.
        for (const MidiEventLocator &loc : store->AllEventLocators())
            if (StoreEvent(loc).kind & c.kinds) ++hidden;
        // The button is added already checked, and checked means hidden. The command then takes
        // the state over from it.
        TBBUTTON button = {0, (int)c.command, TBSTATE_ENABLED | TBSTATE_CHECKED, BTNS_CHECK, {0}, 0, -1};
        SendMessageW(bar, TB_ADDBUTTONSW, 1, (LPARAM)&button);
        Command(c.command);
        EXPECT_EQ(Base()->m_shownKinds & c.kinds, 0u);
        // Together with the line above this pins the whole mask: the button's kinds are all
        // cleared and no other bit is.
        EXPECT_EQ(Base()->m_shownKinds | c.kinds, MIDI_KINDS_ALL);
        EXPECT_EQ(RowCount(), all - hidden);
        SendMessageW(bar, TB_CHECKBUTTON, c.command, FALSE);
        Command(c.command);
        EXPECT_EQ(Base()->m_shownKinds, MIDI_KINDS_ALL);
        EXPECT_EQ(RowCount(), all);
        // Removed by its position, which has to be looked up from the command first. The next case
        // starts with the toolbar as it was.
        SendMessageW(bar, TB_DELETEBUTTON, (WPARAM)SendMessageW(bar, TB_COMMANDTOINDEX, c.command, 0), 0);
    }
    // Without a button a filter command shows its kinds again.
    Base()->m_shownKinds = MIDI_KINDS_ALL & ~MIDI_KIND_NOTE;
    Command(IDM_LIST_FILTER_NOTES);
    EXPECT_EQ(Base()->m_shownKinds, MIDI_KINDS_ALL);
}

// ---------------------------------------------------------------------------
// Loop fields

TEST_F(ListWindowTest, LoopFieldsReadPositionsAndIgnoreJunk)
{
    SampleSong();
    Open();
    std::wstring m2 = RefTime(3840, MIDI_TIMEFORMAT_MBT), m3 = RefTime(7680, MIDI_TIMEFORMAT_MBT);
    std::wstring m1b3 = RefTime(1920, MIDI_TIMEFORMAT_MBT), m5 = RefTime(4 * 3840, MIDI_TIMEFORMAT_MBT);
    // Moving one end past the other takes both along: a start of 7680 in a loop ending at 3840
    // gives 7680 to 7680. A length keeps the start and moves the end: 1920 plus one measure of
    // 3840 ends at 5760. Text that is no position leaves the loop alone.
    struct Case {
        const char *name;
        int field;
        std::wstring text;
        LONGLONG start, end;        // the loop before
        LONGLONG startAfter, endAfter;
    } cases[] = {
        {"start inside", IDC_LIST_LOOPSTART, m1b3, 0, 3840, 1920, 3840},
        {"start past the end", IDC_LIST_LOOPSTART, m3, 0, 3840, 7680, 7680},
        {"end", IDC_LIST_LOOPEND, m3, 0, 3840, 0, 7680},
        {"end before the start", IDC_LIST_LOOPEND, m1b3, 3840, 7680, 1920, 1920},
        {"length", IDC_LIST_LOOPLENGTH, m2, 1920, 3840, 1920, 1920 + 3840},
        {"junk start", IDC_LIST_LOOPSTART, L"abc", 0, 3840, 0, 3840},
        {"junk end", IDC_LIST_LOOPEND, L"", 0, 3840, 0, 3840},
        {"junk length", IDC_LIST_LOOPLENGTH, L"1.x", 960, 3840, 960, 3840},
        {"far", IDC_LIST_LOOPEND, m5, 0, 3840, 0, 4 * 3840},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetLoop(c.start, c.end);
        HWND edit = GetDlgItem(window, c.field);
        SetWindowTextW(edit, c.text.c_str());
        // Leaving the field is what makes the window read it. The notification is sent by hand, so
        // the test does not have to move the focus.
        Command((UINT)c.field, EN_KILLFOCUS, edit);
        EXPECT_EQ(Loop().start, c.startAfter);
        EXPECT_EQ(Loop().end, c.endAfter);
        // The fields show the loop as it now is.
        EXPECT_EQ(ItemText(IDC_LIST_LOOPSTART), RefTime(c.startAfter, MIDI_TIMEFORMAT_MBT));
        EXPECT_EQ(ItemText(IDC_LIST_LOOPEND), RefTime(c.endAfter, MIDI_TIMEFORMAT_MBT));
        EXPECT_EQ(ItemText(IDC_LIST_LOOPLENGTH), RefTime(c.endAfter - c.startAfter, MIDI_TIMEFORMAT_MBT));
    }
}

TEST_F(ListWindowTest, TheLoopButtonIsUsableOnceTheWindowGivesTheLoopALength)
{
    SampleSong();
    // Set before opening, so that the window starts with a loop of no length and the button
    // disabled.
    SetLoop(0, 0);
    Open();
    HWND bar = Bar(IDC_LIST_TRANSPORTBAR);
    ASSERT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, IDM_LIST_LOOP, 0));
    int at960 = FindRow(MIDI_KIND_NOTE, 960);
    ASSERT_GE(at960, 0);
    HWND length = GetDlgItem(window, IDC_LIST_LOOPLENGTH);
    // The cases build on one another. O at 960 makes the loop 0 to 960, a typed length of 0 closes
    // it again, and one measure opens it to 3840. The button has to follow without being told by
    // the test.
    struct Case {
        const char *name;
        std::function<void()> act;
        bool enabled;
    } cases[] = {
        {"O marks an end after the start", [&] { Select((UINT)at960, 6); Key('O'); }, true},
        {"a length of nothing typed",
         [&] {
             SetWindowTextW(length, RefTime(0, MIDI_TIMEFORMAT_MBT).c_str());
             Command(IDC_LIST_LOOPLENGTH, EN_KILLFOCUS, length);
         },
         false},
        {"a length of one measure typed",
         [&] {
             SetWindowTextW(length, RefTime(3840, MIDI_TIMEFORMAT_MBT).c_str());
             Command(IDC_LIST_LOOPLENGTH, EN_KILLFOCUS, length);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(SendMessageW(bar, TB_ISBUTTONENABLED, IDM_LIST_LOOP, 0) != 0, c.enabled);
    }
}

// ---------------------------------------------------------------------------
// Selection, monitor and play-follow

TEST_F(ListWindowTest, SelectingARowSeeksAndMonitorsTheNote)
{
    SampleSong();
    Open();
    ASSERT_FALSE(SendMessageW(Bar(IDC_LIST_EDITBAR), TB_ISBUTTONCHECKED, IDM_LIST_MONITOR, 0));
    Command(IDM_LIST_MONITOR);
    EXPECT_TRUE(SendMessageW(Bar(IDC_LIST_EDITBAR), TB_ISBUTTONCHECKED, IDM_LIST_MONITOR, 0));
    EXPECT_TRUE(Base()->m_options & KWPLUGIN_OPTION_MONITOR);
    int note = FindRow(MIDI_KIND_NOTE, 480);        // Piano: key 64, velocity 90, transpose +2, velocity -10
    int control = FindRow(MIDI_KIND_CONTROL, 1920);  // sustain
    ASSERT_GE(note, 0);
    ASSERT_GE(control, 0);
    // The track adds 2 to the key and takes 10 from the velocity, so key 64 at 90 is sent as 66 at
    // 80. A global 5 gives 71; 100 gives 166 and is held at 127; -100 gives -34 and is held at 0.
    // A controller's number is not a key and goes out untouched.
    struct Case {
        const char *name;
        int row;
        LONG global;
        DWORD kind;
        BYTE d0, d1;
    } cases[] = {
        {"note", note, 0, MIDI_KIND_NOTE, 66, 80},
        {"note, global up", note, 5, MIDI_KIND_NOTE, 71, 80},
        {"note, transposed above 127", note, 100, MIDI_KIND_NOTE, 127, 80},
        {"note, transposed below 0", note, -100, MIDI_KIND_NOTE, 0, 80},
        {"a controller keeps its number", control, 5, MIDI_KIND_CONTROL, 64, 127},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->SetProperty(MidiProp_GlobalTranspose, 0, 0, &c.global, sizeof(c.global));
        // Moves away first, so that choosing the case's row is a real change of selection. What
        // this move sends is cleared before the step that counts.
        Select(0, 5);
        output->ClearSent();
        Select((UINT)c.row, 5);
        auto sent = output->SentRecords();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].record.kind, c.kind);
        EXPECT_EQ(sent[0].record.data[0], c.d0);
        EXPECT_EQ(sent[0].record.data[1], c.d1);
        EXPECT_EQ(sent[0].record.channel, 0u);   // the track's fixed channel
        // The ID of the port "Synth" that SetUp gave the host.
        EXPECT_EQ(sent[0].record.port, 1u);
        EXPECT_EQ(Position().time, RowTicks(c.row));
    }
    // While playing nothing is sent; with Monitor off neither.
    SetTransport(1);
    output->ClearSent();
    // A different column of the same row is chosen, so the selection does change and silence is
    // due to the transport playing.
    Select((UINT)note, 6);
    EXPECT_TRUE(output->SentRecords().empty());
    SetTransport(0);
    Command(IDM_LIST_MONITOR);
    EXPECT_FALSE(Base()->m_options & KWPLUGIN_OPTION_MONITOR);
    Select((UINT)note, 5);
    EXPECT_TRUE(output->SentRecords().empty());

    // "(None)" as the output port (-1) leaves Monitor disabled and off.
    Command(IDM_LIST_MONITOR);
    Base()->SetPortId(TRUE, -1);
    SendMessageW(window, 0x8001, 0, 0);   // the window brings its toolbars up to date
    EXPECT_FALSE(SendMessageW(Bar(IDC_LIST_EDITBAR), TB_ISBUTTONENABLED, IDM_LIST_MONITOR, 0));
    EXPECT_FALSE(Base()->m_options & KWPLUGIN_OPTION_MONITOR);
}

TEST_F(ListWindowTest, PlayFollowJumpsBackWhenTheLoopWraps)
{
    struct Case {
        const char *name;
        DWORD loopBit;
        bool backToStart;
    } cases[] = {{"loop on", MIDI_TRANSPORT_LOOP, true}, {"loop off", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) Restart();
        SampleSong();
        Open();
        SetLoop(0, 960);
        SetTransport(MIDI_TRANSPORT_PLAY | c.loopBit);
        // Moves the host's position on by 900 from 0. The selection has to follow to the last row
        // before that time.
        testhost::Advance(host, 900);
        Pump();
        int first = LastRowBefore(900);
        EXPECT_EQ(CurrentCell(), MAKELONG(first, 5));
        EXPECT_EQ(ItemText(IDC_LIST_POSITION), RefTime(900, MIDI_TIMEFORMAT_MBT));
        // No row starts between here and the loop's end. Playing on to 960 would not move the
        // selection, so a jump can come from the wrap alone.
        ASSERT_GE(RowTicks(first + 1), 960);   // the next row lies past the loop end
        // The host wraps round to 100.
        testhost::Advance(host, 100 - 900);
        Pump();
        EXPECT_EQ(CurrentCell(), MAKELONG(c.backToStart ? LastRowBefore(100) : first, 5));
        SetTransport(0);
    }
}

TEST_F(ListWindowTest, PlayFollowFindsItsRowAgainAfterRowsBeforeItWentAway)
{
    struct Case {
        const char *name;
        bool byKey;   // the Delete key on the followed row, else another view deletes notes above it
    } cases[] = {{"notes above deleted by the host", false}, {"the followed row deleted with the key", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) Restart();
        SampleSong();
        Open();
        SetTransport(MIDI_TRANSPORT_PLAY);
        testhost::Advance(host, 1900);
        Pump();
        // Found with the reference list before anything is deleted; its row numbers are valid up
        // to that point.
        int followed = LastRowBefore(1900);
        ASSERT_EQ(CurrentCell(), MAKELONG(followed, 5));
        if (c.byKey) {
            Key(VK_DELETE);
            ASSERT_EQ(store->UndoEntries().size(), 1u);
        } else {
            std::vector<MidiEventLocator> doomed;
            // Takes up to four notes from above the followed row. Removing them moves the followed
            // row up, so a remembered row number would point too far down.
            for (int r = 0; r < followed && doomed.size() < 4; ++r)
                if (StoreEvent(RefLocator(r)).kind == MIDI_KIND_NOTE) doomed.push_back(RefLocator(r));
            ASSERT_GE(doomed.size(), 2u);
            // The deletions share one bracket and reach the window as a single edit by another
            // view.
            ASSERT_EQ(store->Begin(TRUE, L"delete"), S_OK);
            for (const MidiEventLocator &loc : doomed) ASSERT_EQ(store->Delete(MIDI_LEVEL_EVENT, &loc), S_OK);
            ASSERT_EQ(store->End(TRUE), S_OK);
        }
        Pump();
        // Ten ticks more, to 1910, make the play follow look for its row again in the shortened
        // list.
        testhost::Advance(host, 10);
        Pump();
        // The reference still holds the rows from before the deletion, so they are declared out of
        // date before it builds them again.
        PlugInClearState(ref, KWPLUGIN_ROWS_VALID);
        ASSERT_EQ(ref->BuildRows(-1, -1), S_OK);
        ASSERT_EQ(RowCount(), (UINT)ref->GetRowCount());
        EXPECT_EQ(CurrentCell(), MAKELONG(LastRowBefore(1910), 5));
        SetTransport(0);
    }
}

// ---------------------------------------------------------------------------
// Long songs: the grid's rows are 32-bit, and only 0xFFFF marks its headers

TEST_F(ListWindowTest, RowsOfALongSongPast0xFF00WorkAsTheFirstOnes)
{
    BuildSampleSong(store);
    AddLongTrack(store, 66000);
    Open();
    // The highest row used below is 0x10000 + 300, and the row after it must exist as well.
    ASSERT_GT(RowCount(), 0x10000u + 300);
    struct Case {
        const char *name;
        // Cut to 16 bits, the last of these rows would be row 300, and 0xFFFF would be taken for
        // the header. The checks compare times, which tells these rows from each other.
        UINT row;
    } cases[] = {{"past 0xFF00", 0xFF10}, {"the header's number", 0xFFFF}, {"past 16 bits", 0x10000 + 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting the row seeks the transport to its event.
        Select(0, 5);
        Select(c.row, 6);
        EXPECT_EQ(Position().time, RowTicks((int)c.row));
        // The keys of a single cell act there too.
        Key(VK_SPACE);
        EXPECT_EQ(Transport(), (DWORD)MIDI_TRANSPORT_PLAY);
        Key(VK_SPACE);
        EXPECT_EQ(Transport(), 0u);
        // Mark Loop Start while stopped takes this row's time, not the first row's.
        SetLoop(0, 0);
        Key('I');
        EXPECT_EQ(Loop().start, RowTicks((int)c.row));
        // F2 edits the cell in place; a dialog opened instead is closed so the test goes on.
        dlgdriver::Script unexpected;
        unexpected.Then(dlgdriver::Press(IDCANCEL));
        unexpected.Arm();
        Key(VK_F2);
        unexpected.Disarm();
        EXPECT_EQ(unexpected.StepsRun(), 0u);
        EXPECT_TRUE(Editing());
        if (Editing()) SendMessageW(grid, KWSPM_ENDEDIT, 0, 0);
        Pump();
        // Edit Event opens the dialog on this row's event, not on one 65,536 rows up.
        Select(c.row, 5);
        std::wstring title, start;
        dlgdriver::Script script;
        ReadTitleAndStartThenCancel(script, title, start);
        script.Arm();
        Command(IDM_LIST_EDIT);
        script.Disarm();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(title, L"Edit MIDI Event");
        EXPECT_EQ(start, RefTime(RowTicks((int)c.row), MIDI_TIMEFORMAT_MBT));
        EXPECT_TRUE(store->UndoEntries().empty());
    }
}

// Songs of 65,535 to 65,537 rows, where row 0xFFFF is missing, the last row or a row like any
// other: a click makes it current, Down stops at the last row, and Delete takes exactly the
// selected events, also when the list shrinks below 0xFFFF rows.
TEST_F(ListWindowTest, RowFFFFAndTheLastRowAroundSixteenBitsAreClickedAndDeleted)
{
    BuildSampleSong(store);
    AddLongTrack(store, 65000);
    Open();
    // The first opening serves to learn how many rows the sample song adds, so that the totals
    // below come out exactly.
    const UINT extra = RowCount() - 65000;   // the sample song's rows
    for (UINT rows : {0xFFFFu, 0x10000u, 0x10001u}) {
        for (UINT target : {0xFFFFu, rows - 1}) {
            // With 65,535 rows the last one is 0xFFFE and row 0xFFFF does not exist, so that
            // target is skipped. With 65,537 rows the two targets are 0xFFFF, a row in the middle,
            // and 0x10000, the last.
            if (target >= rows) continue;
            SCOPED_TRACE(testing::Message() << rows << " rows, row " << target);
            Restart();
            BuildSampleSong(store);
            AddLongTrack(store, rows - extra);
            Open();
            ASSERT_EQ(RowCount(), rows);
            SetFocus(grid);
            Select(5, 5);
            // Scrolls the target into view so that it has a rectangle inside the window to click
            // on.
            SendMessageW(grid, KWSPM_ENSUREVISIBLE, target, MAKELPARAM(5, 0));
            UpdateWindow(grid);
            RECT row = {}, column = {};
            SendMessageW(grid, KWSPM_GETROWRECT, target, (LPARAM)&row);
            SendMessageW(grid, KWSPM_GETCOLUMNRECT, 5, (LPARAM)&column);
            POINT screen = {column.left + 4, row.top + 3};
            // The click needs client coordinates and the hit test screen coordinates. This value
            // is packed before the point is converted in place on the next line.
            LPARAM at = MAKELPARAM(screen.x, screen.y);
            ClientToScreen(grid, &screen);
            SendMessageW(grid, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));   // the grid picks its area
            SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(grid, WM_LBUTTONUP, 0, at);
            Pump();
            UINT cur[6] = {};
            // Asked for this way, the grid writes the selection into an array, where the row has
            // 32 bits. The packed form could not tell row 0x10000 from row 0.
            SendMessageW(grid, KWSPM_GETCURSEL, 2, (LPARAM)cur);
            EXPECT_EQ(cur[0], target);
            EXPECT_EQ(Position().time, RowTicks((int)target));
            if (target == rows - 1) {
                Key(VK_DOWN);
                SendMessageW(grid, KWSPM_GETCURSEL, 2, (LPARAM)cur);
                EXPECT_EQ(cur[0], target);
            }
            MidiEventLocator doomed = RefLocator((int)target), before = RefLocator((int)target - 1);
            // The last row has nothing below it; the row above then stands in, which keeps the
            // check further down the same for both situations.
            MidiEventLocator after = target + 1 < rows ? RefLocator((int)target + 1) : before;
            Command(IDM_LIST_DELETE);
            EXPECT_FALSE(store->HasEvent(doomed));
            EXPECT_TRUE(store->HasEvent(before));
            EXPECT_TRUE(store->HasEvent(after));
            // Exactly one event has gone. With 65,536 rows the list shrinks to 65,535 here, so
            // that row 0xFFFF no longer exists.
            EXPECT_EQ(RowCount(), rows - 1);
        }
    }
}

// A host that keeps events in absolute time: the loop marks and the start of the Insert and
// Step Recording dialogs are ticks, so the selected event's time is converted first.
TEST_F(ListWindowTest, MarksAndDialogStartsTakeTheSelectedEventInTicksOnAnAbsoluteTimeHost)
{
    BuildSampleSong(store);
    DWORD track = store->AddTrack(3, -1, L"Absolute");
    DWORD block = store->AddBlock(track, L"Block 1");
    // 1 s and 1.5 s, in ticks as the host's tempo map has them.
    LONGLONG ticks[2] = {0, 0};
    const LONGLONG units[2] = {10000000LL, 15000000LL};
    for (int i = 0; i < 2; ++i) {
        MidiEventRecord r = Short(MIDI_KIND_NOTE, units[i], 2, 60, 64);
        // Overrides the ticks that Short assumes. The same number read as ticks would lie far
        // later in the song.
        r.unit = MIDI_UNIT_TIME;
        store->AddEvent(track, block, r);
        ASSERT_EQ(host->ConvertTime(units[i], MIDI_UNIT_TIME, 0, &ticks[i], MIDI_UNIT_TICKS, 0), S_OK);
    }
    // If both units gave the same number, a missing conversion would go unnoticed in what follows.
    ASSERT_NE(ticks[1], units[1]);
    Open();
    HWND combo = GetDlgItem(window, IDC_LIST_TRACK);
    // Looked up by name, starting from before the first item, so the test does not rely on how
    // many tracks the sample song has.
    int item = (int)SendMessageW(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)L"Absolute");
    ASSERT_GT(item, 0);
    SelectTrackItem(item);
    ASSERT_EQ(RowCount(), 2u);

    SetLoop(0, 0);
    Select(1, 5);
    Key('I');
    EXPECT_EQ(Loop().start, ticks[1]);
    Select(0, 5);
    // The loop starts at the second event by now. An end marked at the first one lies before it,
    // so both ends move to the first event's ticks.
    Key('O');   // before the start: the loop shrinks to the mark
    EXPECT_EQ(Loop().start, ticks[0]);
    EXPECT_EQ(Loop().end, ticks[0]);

    // The dialogs take their start from this row; at the first row the loop mark and the start
    // could not be told apart.
    Select(1, 5);
    struct Case {
        const char *name;
        UINT command;
        int startField;
    } cases[] = {{"Insert", IDM_LIST_INSERT, IDC_EVENT_START}, {"Step Recording", IDM_LIST_STEPRECORD, IDC_STEP_START}};
    for (const Case &c : cases) {
        std::wstring title, start;
        dlgdriver::Script script;
        ReadTitleAndStartThenCancel(script, title, start, c.startField);
        script.Arm();
        Command(c.command);
        script.Disarm();
        EXPECT_TRUE(script.Done()) << c.name;
        EXPECT_EQ(start, RefTime(ticks[1], MIDI_TIMEFORMAT_MBT)) << c.name;
    }
    EXPECT_TRUE(store->UndoEntries().empty());
}

// ---------------------------------------------------------------------------
// Layout, notifications from other threads

TEST_F(ListWindowTest, LayoutNeverGoesBelowThirtyFiveCharacters)
{
    SampleSong();
    Open();
    // The layout measures in average characters of the dialog font, so the expected limits are
    // worked out from the same size and hold at any screen scaling.
    const SIZE *avg = KwGetUIFontSize(100);
    ASSERT_NE(avg, nullptr);
    int margin = ChildRect(grid).left;
    struct Case {
        // The first two widths are meant to lie below 35 characters, so both end with the same
        // right edge of the grid. At 800 the grid reaches to one margin from the window's edge.
        int width;
        int gridRight;
    } cases[] = {{100, 35 * avg->cx - margin}, {20 * avg->cx, 35 * avg->cx - margin}, {800, 800 - margin}};
    for (const Case &c : cases) {
        SetWindowPos(window, nullptr, 0, 0, c.width, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        RECT g = ChildRect(grid);
        EXPECT_EQ(g.right, c.gridRight) << c.width;
        EXPECT_EQ(g.left, margin);
        // The loop fields end one margin from the edge, or follow the transport toolbar when
        // there is no room.
        RECT length = ChildRect(GetDlgItem(window, IDC_LIST_LOOPLENGTH));
        RECT transport = ChildRect(Bar(IDC_LIST_TRANSPORTBAR));
        RECT label = ChildRect(GetDlgItem(window, IDC_LIST_LOOPLABEL));
        if (c.width == 800) EXPECT_EQ(length.right, c.gridRight);
        else EXPECT_EQ(label.left, transport.right);
        EXPECT_GE(label.left, transport.right);
        EXPECT_GT(transport.top, g.bottom);
    }
}

TEST_F(ListWindowTest, NotificationsFromAWorkerThreadArriveAsDataChanged)
{
    SampleSong();
    Open();
    UINT rows = RowCount();
    store->SetNotifyMode(TestEventStore::NotifyWorker);
    MidiEventLocator parent = {freeTrack, freeBlock, 0};
    MidiEventRecord note = Short(MIDI_KIND_NOTE, 4000, 2, 70, 60);
    ASSERT_EQ(store->Begin(TRUE, L"insert"), S_OK);
    ASSERT_EQ(store->Insert(&parent, MIDI_LEVEL_EVENT, &note), S_OK);
    ASSERT_EQ(store->End(TRUE), S_OK);
    // When this returns, the worker has sent its notices, while this thread has not handled any
    // message since the insert.
    store->WaitForWorker();
    MSG msg;
    // Looks for the message without taking it, so the Pump below still delivers it. The unchanged
    // row count next to it shows that the foreign thread did not touch the list itself.
    EXPECT_TRUE(PeekMessageW(&msg, window, KWPAGE_MSG_DATA_CHANGED, KWPAGE_MSG_DATA_CHANGED, PM_NOREMOVE));
    EXPECT_EQ(RowCount(), rows);   // nothing changes before the window drains the queue
    Pump();
    EXPECT_EQ(RowCount(), rows + 1);
    // The old row count is the index of the row added at the end, as 4000 lies after the song's
    // other events.
    EXPECT_EQ(Cell(rows, 3), RefTime(4000, MIDI_TIMEFORMAT_MBT));   // the latest event is the last row
    store->SetNotifyMode(TestEventStore::NotifyImmediate);
}

}  // namespace

namespace {

void CALLBACK EndMenuSoon(HWND, UINT, UINT_PTR id, DWORD)
{
    // The timer belongs to no window, so it is ended by the ID it was given. It fires once at
    // most.
    KillTimer(nullptr, id);
    EndMenu();   // a menu that did not take the keys must not hang the test
}

TEST_F(ListWindowTest, ContextMenuDeletesTheSelection)
{
    SampleSong();
    Open();
    UINT rows = RowCount();
    MidiEventLocator doomed[2] = {RefLocator(4), RefLocator(5)};
    Select(4, 5);
    SendMessageW(grid, KWSPM_EXTENDSEL, 5, MAKELPARAM(5, 0));
    // Up from no item picks the last one, "Delete".
    PostMessageW(window, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    // Three seconds are the limit for a menu that stays open. Normally the timer is removed again
    // before it fires.
    UINT_PTR timer = SetTimer(nullptr, 0, 3000, EndMenuSoon);
    SendMessageW(grid, KWSPM_NOTIFY, KWSPN_CONTEXTMENU, 0);
    KillTimer(nullptr, timer);
    Pump();
    auto undo = store->UndoEntries();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].name, L"Delete MIDI Event");
    EXPECT_FALSE(store->HasEvent(doomed[0]));
    EXPECT_FALSE(store->HasEvent(doomed[1]));
    EXPECT_EQ(RowCount(), rows - 2);
}

TEST_F(ListWindowTest, ToolbarStatesAndTooltips)
{
    SampleSong();
    // Ports and loop are changed before opening, since the window works out its button states from
    // them when it appears.
    host->outputPorts.clear();   // no port: nothing to monitor on
    SetLoop(0, 0);
    Open();
    HWND edit = Bar(IDC_LIST_EDITBAR), transport = Bar(IDC_LIST_TRANSPORTBAR);
    EXPECT_EQ(SendMessageW(edit, TB_BUTTONCOUNT, 0, 0), 13);
    EXPECT_EQ(SendMessageW(transport, TB_BUTTONCOUNT, 0, 0), 11);
    EXPECT_FALSE(SendMessageW(edit, TB_ISBUTTONENABLED, IDM_LIST_MONITOR, 0));
    EXPECT_FALSE(SendMessageW(edit, TB_ISBUTTONENABLED, IDM_LIST_SOLO, 0));   // all tracks
    EXPECT_TRUE(SendMessageW(transport, TB_ISBUTTONENABLED, IDM_LIST_PLAY, 0));
    EXPECT_FALSE(SendMessageW(transport, TB_ISBUTTONENABLED, IDM_LIST_LOOP, 0));   // no loop length
    EXPECT_TRUE(SendMessageW(edit, TB_ISBUTTONENABLED, IDM_LIST_QUANTIZE, 0));

    struct Case {
        HWND bar;
        UINT command;
        const wchar_t *text;
    } cases[] = {
        {transport, IDM_LIST_PLAY, L"Play/Preview (Space)"},
        {transport, IDM_LIST_GOTOEND, L"Go to End (Ctrl+End)"},
        {transport, IDM_LIST_LOOP, L"Loop Playback (Q)"},
        {edit, IDM_LIST_LOOPSTART, L"Mark Loop Start (I)"},
        {edit, IDM_LIST_EDIT, L"Edit Event...\tCtrl+E"},
        {edit, IDM_LIST_SOLO, L"Solo Current Track"},
    };
    for (const Case &c : cases) {
        NMTTDISPINFOW info;
        memset(&info, 0, sizeof(info));
        // The window answers for the tooltips of its two toolbars, so the request has to name the
        // toolbar's own tooltip window as its sender.
        info.hdr.hwndFrom = (HWND)SendMessageW(c.bar, TB_GETTOOLTIPS, 0, 0);
        ASSERT_NE(info.hdr.hwndFrom, nullptr);
        info.hdr.idFrom = c.command;
        info.hdr.code = TTN_GETDISPINFOW;
        SendMessageW(window, WM_NOTIFY, c.command, (LPARAM)&info);
        // A dialog procedure hands back the result of a notification through this slot; 1 says
        // that the text was supplied.
        EXPECT_EQ(GetWindowLongPtrW(window, DWLP_MSGRESULT), 1) << c.command;
        ASSERT_NE(info.lpszText, nullptr);
        EXPECT_STREQ(info.lpszText, c.text);
    }
    // A tooltip window that is not the toolbars' gets nothing.
    NMTTDISPINFOW other;
    memset(&other, 0, sizeof(other));
    // The frame stands for a foreign sender. The command ID is a known one, so the refusal can be
    // due to the sender alone.
    other.hdr.hwndFrom = frame;
    other.hdr.idFrom = IDM_LIST_PLAY;
    other.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(window, WM_NOTIFY, IDM_LIST_PLAY, (LPARAM)&other);
    EXPECT_EQ(GetWindowLongPtrW(window, DWLP_MSGRESULT), 0);
    EXPECT_EQ(other.lpszText, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Help, the logo bar, the context menu's dialogs, measure lines and the dialog commands

namespace {

// Sends calls of a system function to a stand-in while it lives: the first bytes of the function
// become a jump, so the module's own calls land here however it found the function. Help viewers
// and browsers are never started.
class Detour {
public:
    Detour(void *function, void *replacement) : m_target(static_cast<BYTE *>(function))
    {
        if (!m_target) return;
        DWORD old;
        if (!VirtualProtect(m_target, sizeof(m_saved), PAGE_EXECUTE_READWRITE, &old)) {
            // A page that cannot be made writable counts as no detour: the null target makes
            // Active false and leaves the destructor with nothing to restore.
            m_target = nullptr;
            return;
        }
        // The original bytes are kept before the first one is overwritten; the destructor has no
        // other source for them.
        memcpy(m_saved, m_target, sizeof(m_saved));
        m_target[0] = 0xE9;   // jmp rel32
        LONG offset = (LONG)(static_cast<BYTE *>(replacement) - (m_target + 5));
        memcpy(m_target + 1, &offset, 4);
        VirtualProtect(m_target, sizeof(m_saved), old, &old);
        // The processor may still have the old instructions at hand, so they are discarded before
        // anyone calls the function.
        FlushInstructionCache(GetCurrentProcess(), m_target, sizeof(m_saved));
    }
    ~Detour()
    {
        if (!m_target) return;
        DWORD old;
        // Undoes the constructor in the same way: writable, the old bytes, the old protection,
        // then the flush. Nothing may be running through the function at that moment.
        VirtualProtect(m_target, sizeof(m_saved), PAGE_EXECUTE_READWRITE, &old);
        memcpy(m_target, m_saved, sizeof(m_saved));
        VirtualProtect(m_target, sizeof(m_saved), old, &old);
        FlushInstructionCache(GetCurrentProcess(), m_target, sizeof(m_saved));
    }
    bool Active() const { return m_target != nullptr; }
    // A copy would hold the same saved bytes and write them back a second time, possibly over a
    // newer detour.
    Detour(const Detour &) = delete;
    Detour &operator=(const Detour &) = delete;

private:
    BYTE *m_target;
    // As long as the jump: one byte of opcode and four of distance.
    BYTE m_saved[5];
};

void *SystemFunction(const wchar_t *module, const char *name)
{
    // Looks for a module already in the process before loading it. The result is null when module
    // or function is missing, which Detour accepts.
    HMODULE m = GetModuleHandleW(module);
    if (!m) m = LoadLibraryW(module);   // kept: the module loads it by name and gets this one
    return m ? (void *)GetProcAddress(m, name) : nullptr;
}

struct HelpCall {
    HWND window;
    std::wstring path;
    UINT command;
    ULONG_PTR data;
};
std::vector<HelpCall> g_winHelp, g_htmlHelp;
std::vector<std::wstring> g_shellOpens;

BOOL WINAPI FakeWinHelp(HWND window, LPCWSTR path, UINT command, ULONG_PTR data)
{
    // A null path is recorded as an empty string, as a string cannot be built from null.
    g_winHelp.push_back({window, path ? path : L"", command, data});
    return TRUE;
}

HWND WINAPI FakeHtmlHelp(HWND window, LPCWSTR path, UINT command, DWORD_PTR data)
{
    g_htmlHelp.push_back({window, path ? path : L"", command, data});
    return nullptr;
}

HINSTANCE WINAPI FakeShellExecute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, INT)
{
    g_shellOpens.push_back(std::wstring(verb ? verb : L"") + L" " + (file ? file : L""));
    // ShellExecuteW reports success with a value above 32, so the caller takes the page as opened.
    return (HINSTANCE)42;
}

bool EndsWith(const std::wstring &s, const wchar_t *tail)
{
    size_t n = wcslen(tail);
    // Compares without regard to case, because file names can be spelled either way. A text
    // shorter than the ending is ruled out before the pointer is moved back.
    return s.size() >= n && _wcsicmp(s.c_str() + s.size() - n, tail) == 0;
}

class ListWindowHelpTest : public ListWindowTest {
protected:
    // The page describes itself to the host first: that is where the help files are named.
    void OpenAsHost()
    {
        SampleSong();
        Open();
        PROPPAGEINFO info;
        memset(&info, 0, sizeof(info));
        info.cb = sizeof(info);
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        // The strings of the page info are allocated for the caller, who has to free them. Left
        // alone, they would show up in TearDown's memory count.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszHelpFile);
        CoTaskMemFree(info.pszDocString);
        g_winHelp.clear();
        g_htmlHelp.clear();
        g_shellOpens.clear();
    }

    // WM_HELP as the system sends it for a press of F1 over the item at a screen point.
    void Help(HWND item, POINT screen)
    {
        HELPINFO info;
        memset(&info, 0, sizeof(info));
        info.cbSize = sizeof(info);
        info.iContextType = HELPINFO_WINDOW;
        // Control ID and window handle both name the item, while the point tells which button of a
        // toolbar is meant.
        info.iCtrlId = GetDlgCtrlID(item);
        info.hItemHandle = item;
        info.MousePos = screen;
        SendMessageW(window, WM_HELP, 0, (LPARAM)&info);
    }
};

TEST_F(ListWindowHelpTest, F1OnAControlOrAToolbarButtonAsksForItsTopic)
{
    // Lives to the end of the test body, so each help request of the test lands in g_winHelp and
    // no viewer starts.
    Detour winHelp(SystemFunction(L"user32.dll", "WinHelpW"), (void *)FakeWinHelp);
    ASSERT_TRUE(winHelp.Active());
    OpenAsHost();
    struct Case {
        int item;        // a control, or a toolbar
        UINT button;     // the toolbar's button, 0 for a control
        ULONG_PTR topic;
    } cases[] = {
        {IDC_LIST_TRACK, 0, 2000},        {IDC_LIST_GRID, 0, 2020},
        {IDC_LIST_LOOPSTART, 0, 2040},    {IDC_LIST_LOOPLENGTH, 0, 2060},
        {IDC_LIST_EDITBAR, IDM_LIST_EDIT, 2070},      {IDC_LIST_EDITBAR, IDM_LIST_QUANTIZE, 2140},
        {IDC_LIST_EDITBAR, IDM_LIST_MONITOR, 2150},   // disabled buttons have topics too
        {IDC_LIST_TRANSPORTBAR, IDM_LIST_STEPRECORD, 2200}, {IDC_LIST_TRANSPORTBAR, IDM_LIST_PLAY, 2160},
        {IDC_LIST_TRANSPORTBAR, IDM_LIST_GOTOEND, 2220},
    };
    for (const Case &c : cases) {
        HWND item = GetDlgItem(window, c.item);
        ASSERT_NE(item, nullptr) << c.item;
        RECT r;
        // A button's rectangle is found by its command ID and is relative to the toolbar; for a
        // plain control the whole client area serves. The middle of either is then turned into a
        // screen point.
        if (c.button) ASSERT_TRUE(SendMessageW(item, TB_GETRECT, c.button, (LPARAM)&r)) << c.button;
        else GetClientRect(item, &r);
        POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(item, &at);
        // Cleared for each case, so that the single entry expected next belongs to this item.
        g_winHelp.clear();
        Help(item, at);
        ASSERT_EQ(g_winHelp.size(), 1u) << c.item << " " << c.button;
        EXPECT_EQ(g_winHelp[0].window, window);
        EXPECT_EQ(g_winHelp[0].command, (UINT)HELP_CONTEXTPOPUP);
        EXPECT_EQ(g_winHelp[0].data, c.topic) << c.item << " " << c.button;
        EXPECT_TRUE(EndsWith(g_winHelp[0].path, L".hlp")) << std::string(g_winHelp[0].path.begin(), g_winHelp[0].path.end());
    }
    // A toolbar's gap between buttons and the position text's neighbour label have no topic.
    HWND bar = GetDlgItem(window, IDC_LIST_EDITBAR);
    RECT last;
    SendMessageW(bar, TB_GETITEMRECT, (WPARAM)(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0) - 1), (LPARAM)&last);
    // Four pixels to the right of the last button is still on the toolbar's line but on no button,
    // so no topic may be asked for.
    POINT past = {last.right + 4, (last.top + last.bottom) / 2};
    ClientToScreen(bar, &past);
    g_winHelp.clear();
    Help(bar, past);
    EXPECT_TRUE(g_winHelp.empty());
}

// Clicks across the middle of the logo bar, one pixel at a time, and lists the commands the
// clicks post to the window (taken off the queue, not run) and the web pages they open.
std::vector<std::pair<UINT, int>> ClickAcross(HWND logo, HWND window)
{
    std::vector<std::pair<UINT, int>> items;
    RECT r;
    GetClientRect(logo, &r);
    int y = (r.top + r.bottom) / 2;
    for (int x = 0; x < r.right; ++x) {
        LPARAM at = MAKELPARAM(x, y);
        SendMessageW(logo, WM_MOUSEMOVE, 0, at);
        SendMessageW(logo, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(logo, WM_LBUTTONUP, 0, at);
        MSG msg;
        // The commands are taken off the queue so that no dialog opens in the middle of the sweep.
        // Neighbouring pixels of one item post the same command, so it is noted once, with the
        // first x that hit it.
        while (PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            if (items.empty() || items.back().first != LOWORD(msg.wParam)) items.push_back({LOWORD(msg.wParam), x});
    }
    return items;
}

TEST_F(ListWindowHelpTest, TheLogoBarNamesTheEditorAndItsItemsOpenAboutAndHelp)
{
    // Both detours are in place before the window opens, so a click on the logo cannot start a
    // browser on the machine.
    Detour htmlHelp(SystemFunction(L"hhctrl.ocx", "HtmlHelpW"), (void *)FakeHtmlHelp);
    Detour shell(SystemFunction(L"shell32.dll", "ShellExecuteW"), (void *)FakeShellExecute);
    ASSERT_TRUE(htmlHelp.Active());
    ASSERT_TRUE(shell.Active());
    OpenAsHost();
    HWND logo = GetDlgItem(window, IDC_LIST_LOGO);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(ItemText(IDC_LIST_LOGO), L"MIDI List Editor ");

    // Two items, About then "?", and the logo itself opens the home page.
    auto items = ClickAcross(logo, window);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, (UINT)IDM_LOGO_ABOUT);
    EXPECT_EQ(items[1].first, (UINT)IDM_LOGO_HELP);
    // The first hit of each item gives their order on the bar: About stands to the left of the
    // question mark.
    EXPECT_LT(items[0].second, items[1].second);
    ASSERT_FALSE(g_shellOpens.empty());
    for (const std::wstring &open : g_shellOpens) EXPECT_NE(open.find(L"open https://"), std::wstring::npos);
    EXPECT_NE(g_shellOpens[0].find(L"Place=Home"), std::wstring::npos);
    Pump();

    // "?": the help file's contents, in the HTML Help viewer.
    Command(IDM_LOGO_HELP);
    ASSERT_EQ(g_htmlHelp.size(), 1u);
    EXPECT_EQ(g_htmlHelp[0].command, (UINT)0);   // the topic
    EXPECT_TRUE(EndsWith(g_htmlHelp[0].path, L".chm"));

    // About: the box over the window; its logo opens the home page too.
    g_shellOpens.clear();
    std::wstring title;
    dlgdriver::Script script;
    script
        .Then([&](HWND d) {
            title = dlgdriver::Text(d, 0);
            // Sends the box the message for a click on its logo, so the test need not know where
            // the logo is drawn.
            SendMessageW(d, KWLOGO_LOGOCLICKED, 0, 0);
        })
        .Then(dlgdriver::Press(IDOK));
    script.Arm();
    Command(IDM_LOGO_ABOUT);
    script.Disarm();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(title, L"About Zelvane Tovrin 5.0 MIDI List Editor");
    ASSERT_EQ(g_shellOpens.size(), 1u);
    EXPECT_NE(g_shellOpens[0].find(L"Place=Home"), std::wstring::npos);
}

TEST_F(ListWindowTest, ContextMenuEditAndInsertOpenTheirDialogs)
{
    SampleSong();
    Open();
    int row = 0;
    // Finds the first note, because the sample song begins with events of other kinds whose
    // dialogs need not have this start field.
    for (; row < (int)RowCount() && StoreEvent(RefLocator(row)).kind != MIDI_KIND_NOTE; ++row) {}
    ASSERT_LT(row, (int)RowCount());
    LONGLONG ticks = RowTicks(row);
    struct Case {
        const char *name;
        int downs;   // arrow presses from no item: 1 Edit, 2 Insert
        const wchar_t *title;
    } cases[] = {{"Edit", 1, L"Edit MIDI Event"}, {"Insert", 2, L"Insert MIDI Event"}};
    for (const Case &c : cases) {
        Select((UINT)row, 3);
        std::wstring title, start;
        dlgdriver::Script script;
        ReadTitleAndStartThenCancel(script, title, start);
        // The keys wait in the queue for the menu's own loop: one Down reaches the first item and
        // a second the next, then Return chooses it.
        for (int i = 0; i < c.downs; ++i) PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
        UINT_PTR timer = SetTimer(nullptr, 0, 3000, EndMenuSoon);
        // The menu's choice opens a modal dialog inside the send below, so the script has to be
        // ready before the menu appears.
        script.Arm();
        SendMessageW(grid, KWSPM_NOTIFY, KWSPN_CONTEXTMENU, 0);
        script.Disarm();
        KillTimer(nullptr, timer);
        Pump();
        EXPECT_TRUE(script.Done()) << c.name;
        EXPECT_EQ(title, c.title) << c.name;
        // Both start at the row's event: Edit shows it, Insert starts a new one there.
        EXPECT_EQ(start, RefTime(ticks, MIDI_TIMEFORMAT_MBT)) << c.name;
    }
    EXPECT_TRUE(store->UndoEntries().empty());
    EXPECT_EQ(store->Depth(), 0);
}

TEST_F(ListWindowTest, AMeasureLineIsDrawnUnderTheLastRowOfEachMeasure)
{
    DWORD track = store->AddTrack(1, -1, L"Notes");
    DWORD block = store->AddBlock(track);
    // Sixty notes, 240 ticks apart, are enough for at least one change of measure among the rows
    // in view, which the final check demands.
    for (int i = 0; i < 60; ++i) store->AddEvent(track, block, Short(MIDI_KIND_NOTE, i * 240, 0, 60));
    Open();
    // Puts the selection on row 0, whose highlight would be mistaken for a line. The loop begins
    // with row 1.
    Select(0, 5);
    // Makes the grid paint before the pixels are read from the screen.
    UpdateWindow(grid);
    RECT column;
    SendMessageW(grid, KWSPM_GETCOLUMNRECT, 5, (LPARAM)&column);
    RECT client;
    GetClientRect(grid, &client);
    HDC dc = GetDC(grid);
    const COLORREF background = RGB(255, 255, 255);   // the grid's own
    int lines = 0;
    for (UINT row = 1; row + 1 < RowCount(); ++row) {
        RECT r = column;
        SendMessageW(grid, KWSPM_GETROWRECT, row, (LPARAM)&r);
        // Rows whose lower edge is outside the window have no pixels to read, so the search ends
        // there.
        if (r.bottom >= client.bottom - 1) break;
        LONG m1 = 0, m2 = 0, beat, tick;
        ref->m_timeConverter->ToMeasures(RowTicks((int)row), MIDI_UNIT_TICKS, ref->m_timeBase, &m1, &beat, &tick);
        ref->m_timeConverter->ToMeasures(RowTicks((int)row + 1), MIDI_UNIT_TICKS, ref->m_timeBase, &m2, &beat, &tick);
        // The pixels of the row's bottom edge inside the Message column, away from its borders.
        int marked = 0, plain = 0;
        for (int x = column.left + 3; x < column.right - 3; ++x) {
            // The line lies on the row of pixels at the rectangle's bottom, just past the row's
            // own area, since a rectangle does not include its bottom edge.
            COLORREF p = GetPixel(dc, x, r.bottom);
            if (p == background) ++plain;
            else ++marked;
        }
        if (m2 > m1) {
            ++lines;
            EXPECT_GT(marked, 0) << "no line under row " << row;
        } else {
            EXPECT_EQ(marked, 0) << "a line under row " << row << " inside measure " << m1;
        }
        // Guards against a column so narrow that hardly a pixel was looked at, where "nothing
        // marked" would prove nothing.
        EXPECT_GT(marked + plain, 10);
    }
    ReleaseDC(grid, dc);
    EXPECT_GE(lines, 1);
}

TEST_F(ListWindowTest, EveryDialogCommandOpensItsDialogOverTheWindow)
{
    SampleSong();
    Open();
    Select(2, 5);
    struct Case {
        UINT command;
        const wchar_t *title;
    } cases[] = {
        {IDM_LIST_INSERT, L"Insert MIDI Event"},     {IDM_LIST_PREFERENCES, L"MIDI List Editor Preferences"},
        {IDM_LIST_EVENTFILTER, L"MIDI Event Filter"}, {IDM_LIST_QUANTIZE, L"MIDI Quantize"},
        {IDM_LIST_STEPRECORD, L"MIDI Step Recording"},
    };
    // The dialogs belong to the top window above the page, here the test's frame, and not to the
    // page's own window.
    HWND root = GetAncestor(window, GA_ROOT);
    for (const Case &c : cases) {
        std::wstring title;
        HWND owner = nullptr;
        bool rootDisabled = false;
        dlgdriver::Script script;
        script
            .Then([&](HWND d) {
                // These are read while the dialog is open; after the command has returned there is
                // no dialog left to ask. The checks themselves come after the script has ended.
                title = dlgdriver::Text(d, 0);
                owner = GetWindow(d, GW_OWNER);
                rootDisabled = !IsWindowEnabled(root);   // modal over the host's frame
            })
            .Then(dlgdriver::Press(IDCANCEL));
        script.Arm();
        Command(c.command);
        script.Disarm();
        EXPECT_TRUE(script.Done()) << c.command;
        EXPECT_EQ(title, c.title) << c.command;
        EXPECT_EQ(owner, root) << c.command;
        EXPECT_TRUE(rootDisabled) << c.command;
        // A dialog that closes without enabling its owner would leave the host's frame dead to
        // input.
        EXPECT_TRUE(IsWindowEnabled(root)) << c.command;
    }
    // Cancel everywhere: nothing written, no bracket left open, the list as it was.
    EXPECT_TRUE(store->UndoEntries().empty());
    EXPECT_EQ(store->Depth(), 0);
    EXPECT_EQ(RowCount(), (UINT)ref->GetRowCount());
}

}  // namespace

// A note's Data 4 is its duration as zero-based musical time. One too long for the record is cut
// to the longest it holds, as other fields clamp; a write the host refuses keeps the duration the
// cell showed, and the cell shows it again.
TEST_F(ListWindowTest, DurationEditsThatCannotBeStoredKeepTheNote)
{
    SampleSong();
    Open();
    int row = FindRow(MIDI_KIND_NOTE, 240, freeTrack);
    ASSERT_GE(row, 0);
    MidiEventLocator loc = RefLocator(row);
    const std::wstring shown = Cell((UINT)row, 9);
    // The note's length of 120 ticks is less than a beat, so measures and beats are 0. Unlike
    // positions, durations count from 0.
    ASSERT_EQ(shown, L"0.0.120");
    struct Case {
        const char *name;
        const wchar_t *text;
        bool hostRefuses;
        // One measure is 3840. The largest value held is 0x7FFFFFFF, 2147483647 ticks; 2147483648
        // is one more and is cut back to it. 99999999 measures come to 383,999,996,160 ticks, well
        // past 32 bits, and must be cut as well instead of wrapping to some small length.
        DWORD length;   // expected afterwards (120: unchanged)
    } cases[] = {
        {"one measure", L"1.0.0", false, 3840},
        {"longest that fits", L"0.0.2147483647", false, 0x7FFFFFFF},
        {"ticks past 31 bits", L"0.0.2147483648", false, 0x7FFFFFFF},
        {"ticks and beats past 31 bits", L"1.1.99999999999", false, 0x7FFFFFFF},
        {"measures past 32 bits", L"99999999.1.0", false, 0x7FFFFFFF},
        {"host refuses the write", L"1.0.0", true, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MidiEventRecord before = StoreEvent(loc);
        store->ClearUndoLog();
        // Makes the next write fail. The editor opens and closes as usual, and neither an undo
        // entry nor a changed cell may be left.
        if (c.hostRefuses) store->FailCall(TestEventStore::M_Modify, 1, E_FAIL);
        ASSERT_TRUE(TypeInto((UINT)row, 9, c.text));
        store->ClearFaults();
        MidiEventRecord after = StoreEvent(loc);
        EXPECT_EQ(after.length, c.length);
        EXPECT_EQ(after.time, before.time);
        EXPECT_EQ(after.data[0], before.data[0]);
        auto undo = store->UndoEntries();
        if (c.length != 120) {
            ASSERT_EQ(undo.size(), 1u);
            EXPECT_EQ(undo[0].name, L"Edit MIDI Event");
            WCHAR length[256];
            // TRUE asks for the form of a duration, which is how the cell shows it.
            ref->FormatEventTime((LONGLONG)c.length, MIDI_UNIT_TICKS, MIDI_TIMEFORMAT_MBT, TRUE, length, 256, FALSE);
            EXPECT_EQ(Cell((UINT)row, 9), length);
            ASSERT_EQ(store->Begin(TRUE, L"reset"), S_OK);
            ASSERT_EQ(store->Modify(&loc, MIDI_LEVEL_EVENT, &before, MIDI_MASK_ALL), S_OK);
            store->End(TRUE);
            Pump();
            // Each case starts from 120 ticks again; the last one counts on that for the value it
            // expects to keep.
            ASSERT_EQ(StoreEvent(loc).length, 120u);
        } else {
            EXPECT_TRUE(undo.empty());
            EXPECT_EQ(Cell((UINT)row, 9), shown);
        }
    }
}

// Rows that change under an open in-place editor (a delete, another track, the host's own insert)
// leave its commit to the event it showed, or to nothing when that event is gone: never to the
// event the row names by then.
TEST_F(ListWindowTest, AnOpenEditorCommitsToItsOwnEventWhenRowsChange)
{
    // The host's own insert of an event before the edited row, in a group of its own.
    auto hostInsertsEarlier = [&] {
        store->Begin(TRUE, L"Host insert");
        MidiEventLocator parent = {freeTrack, freeBlock, 0};
        // A controller at tick 10 of the same track stands before the edited note at 240, so the
        // note's row moves down by one while the editor is open.
        MidiEventRecord early = Short(MIDI_KIND_CONTROL, 10, 2, 7, 1);
        store->Insert(&parent, MIDI_LEVEL_EVENT, &early);
        store->End(TRUE);
        Pump();
    };
    struct Case {
        const char *name;
        std::function<void()> act;
        bool edited;   // the edited note takes the typed velocity (else it is deleted)
        const wchar_t *undo;   // the only undo entry besides the edit's, or null
    } cases[] = {
        {"Delete", [&] { Command(IDM_LIST_DELETE); }, false, L"Delete MIDI Event"},
        {"host inserts before the row", hostInsertsEarlier, true, L"Host insert"},
        {"track chosen", [&] { SelectTrackItem(2); }, true, nullptr},
        // A scroll hides the editor without ending the edit; the host's insert then moves the rows.
        {"scrolled away, then the host inserts",
         [&] {
             SendMessageW(grid, WM_VSCROLL, SB_PAGEDOWN, 0);
             Pump();
             hostInsertsEarlier();
         },
         true, L"Host insert"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case restarts as well, because the test body has not opened a window before
        // the loop.
        Restart();
        SampleSong();
        Open();
        int row = FindRow(MIDI_KIND_NOTE, 240, freeTrack);
        ASSERT_GE(row, 0);
        MidiEventLocator edited = RefLocator(row);
        std::vector<MidiEventLocator> all = store->AllEventLocators();
        std::vector<MidiEventRecord> before;
        // A full copy of each event from before the edit. Events the host adds later are not in it
        // and are not compared.
        for (const MidiEventLocator &l : all) before.push_back(StoreEvent(l));
        Select((UINT)row, 7);
        Key(VK_F2);
        ASSERT_TRUE(Editing());
        SetWindowTextW(EditWindow(), L"33");
        SendMessageW(EditWindow(), EM_SETMODIFY, TRUE, 0);
        // The text is typed but not committed. The action that follows changes the rows beneath
        // the open editor.
        SendMessageW(grid, WM_COMMAND, MAKEWPARAM(98, EN_CHANGE), (LPARAM)EditWindow());
        c.act();
        // Ends the edit in case the action has not done so already; the editor may be hidden or
        // closed by now.
        SendMessageW(grid, KWSPM_ENDEDIT, 0, 0);
        Pump();
        EXPECT_FALSE(Editing());
        for (size_t i = 0; i < all.size(); ++i) {
            bool isEdited = SameEvent(all[i], edited);
            if (isEdited && !c.edited) {
                EXPECT_FALSE(store->HasEvent(all[i]));
                continue;
            }
            ASSERT_TRUE(store->HasEvent(all[i])) << i;
            MidiEventRecord a = StoreEvent(all[i]);
            MidiEventRecord want = before[i];
            if (isEdited) want.data[1] = 33;
            // Whole records are compared, so a value written to the wrong event or into the wrong
            // field shows up, whichever it is.
            EXPECT_EQ(memcmp(&a, &want, sizeof(a)), 0) << "event " << i << " at " << a.time;
        }
        std::vector<std::wstring> names;
        for (const auto &g : store->UndoEntries()) names.push_back(g.name);
        std::vector<std::wstring> want;
        // A deleted event takes its edit with it, leaving the deletion alone in the log. Where the
        // edit survives, the host's insert comes before it, because the text is committed after
        // the rows have moved.
        if (c.undo && !c.edited) want = {c.undo};
        if (c.undo && c.edited) want = {c.undo, L"Edit MIDI Event"};
        if (!c.undo) want = {L"Edit MIDI Event"};
        EXPECT_EQ(names, want);
    }
}

// A number past 32 bits typed into a field is above its maximum and stores the maximum, as a
// smaller one above it does; it never wraps round to a small value.
TEST_F(ListWindowTest, NumbersPast32BitsStoreTheFieldsMaximum)
{
    SampleSong();
    static const BYTE meter[] = {0x58, 0x03, 0x02, 0x18, 0x08};
    static const BYTE sequence[] = {0x00, 0x00, 0x05};
    store->AddEvent(freeTrack, freeBlock, Short(MIDI_KIND_PROGRAM, 100, 2, 5));
    store->AddEvent(freeTrack, freeBlock, testhost::Buffer(MIDI_KIND_META, 101, meter, sizeof(meter)));
    store->AddEvent(freeTrack, freeBlock, testhost::Buffer(MIDI_KIND_META, 102, sequence, sizeof(sequence)));
    Open();
    struct Case {
        const char *name;
        int row;
        UINT column;
        const wchar_t *text;
        // The two velocity cases work on one note: the first leaves 127 in the second byte, so the
        // next case expects it there along with its own.
        std::vector<BYTE> want;   // the data bytes (the cases before it stay), or the meta buffer
    } cases[] = {
        {"velocity 2^32", FindRow(MIDI_KIND_NOTE, 240, freeTrack), 7, L"4294967296", {50, 127, 0}},
        {"off velocity 2^32 + 1", FindRow(MIDI_KIND_NOTE, 240, freeTrack), 8, L"4294967297", {50, 127, 127}},
        {"program 2^32 + 4", FindRow(MIDI_KIND_PROGRAM, 100, freeTrack), 6, L"4294967300", {127}},
        {"meter numerator 2^32 + 4", FindRow(MIDI_KIND_META, 101, freeTrack), 6, L"4294967300/4",
         {0x58, 127, 2, 24, 8}},
        {"sequence number 2^32 + 1", FindRow(MIDI_KIND_META, 102, freeTrack), 6, L"4294967297", {0x00, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.row, 0);
        MidiEventLocator loc = RefLocator(c.row);
        store->ClearUndoLog();
        ASSERT_TRUE(TypeInto((UINT)c.row, c.column, c.text));
        MidiEventRecord after;
        std::vector<BYTE> buffer;
        ASSERT_TRUE(store->GetEvent(loc, &after, &buffer));
        // Meta events keep their data in a buffer, other events in the record. There as many bytes
        // are compared as the case names.
        std::vector<BYTE> got = buffer.empty() ? std::vector<BYTE>(after.data, after.data + c.want.size()) : buffer;
        EXPECT_EQ(got, c.want);
        auto undo = store->UndoEntries();
        ASSERT_EQ(undo.size(), 1u);
        EXPECT_EQ(undo[0].name, L"Edit MIDI Event");
    }
}

// The host undoing an edit (its own write of the old event) between two edits: the list shows
// the undone value and the next edit starts from it, not from what the list read before.
TEST_F(ListWindowTest, AnEditAfterTheHostUndidTheLastOneStartsFromTheUndoneEvent)
{
    SampleSong();
    Open();
    int row = FindRow(MIDI_KIND_NOTE, 240, freeTrack);
    ASSERT_GE(row, 0);
    MidiEventLocator loc = RefLocator(row);
    // The event as it was before the first edit; writing it back is how the host's undo is played.
    MidiEventRecord original = StoreEvent(loc);
    ASSERT_TRUE(TypeInto((UINT)row, 7, L"33"));
    ASSERT_EQ(StoreEvent(loc).data[1], 33);
    EXPECT_EQ(Cell((UINT)row, 7), L"On Velocity (33)");
    ASSERT_EQ(store->Begin(TRUE, L"Undo"), S_OK);
    ASSERT_EQ(store->Modify(&loc, MIDI_LEVEL_EVENT, &original, MIDI_MASK_ALL), S_OK);
    store->End(TRUE);
    Pump();
    EXPECT_EQ(Cell((UINT)row, 7), L"On Velocity (70)");
    // A different field is edited on purpose of the check: the off velocity becomes 5, and the
    // velocity next to it must still be 70. A 33 there would mean that the edit was built on the
    // event as last read by the list.
    ASSERT_TRUE(TypeInto((UINT)row, 8, L"5"));
    MidiEventRecord after = StoreEvent(loc);
    EXPECT_EQ(after.data[1], 70);
    EXPECT_EQ(after.data[2], 5);
    // And a time the host put back: the next time edit moves the event from there.
    ASSERT_TRUE(TypeInto((UINT)row, 3, RefTime(3840, MIDI_TIMEFORMAT_MBT).c_str()));
    ASSERT_EQ(StoreEvent(loc).time, 3840);
    ASSERT_EQ(store->Begin(TRUE, L"Undo"), S_OK);
    // Changes just the time in the copy read after the last edit, so the two velocities go back to
    // the host as 70 and 5.
    after.time = 240;
    ASSERT_EQ(store->Modify(&loc, MIDI_LEVEL_EVENT, &after, MIDI_MASK_ALL), S_OK);
    store->End(TRUE);
    Pump();
    int back = -1;
    for (int r = 0; r < (int)RowCount(); ++r) {
        MidiEventLocator l;
        Base()->GetRowLocator(r, &l);
        // Searched through the module's plug-in, because the reference has not been rebuilt since
        // the event moved.
        if (SameEvent(l, loc)) back = r;
    }
    ASSERT_EQ(back, row);
    EXPECT_EQ(Cell((UINT)row, 3), RefTime(240, MIDI_TIMEFORMAT_MBT));
    // One more edit after the time was put back: the event has to stay at 240, not jump to 3840,
    // and keep its off velocity of 5.
    ASSERT_TRUE(TypeInto((UINT)row, 7, L"34"));
    after = StoreEvent(loc);
    EXPECT_EQ(after.time, 240);
    EXPECT_EQ(after.data[1], 34);
    EXPECT_EQ(after.data[2], 5);
}

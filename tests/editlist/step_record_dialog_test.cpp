// The MIDI Step Recording dialog: notes typed or played, the pending steps in the grid, and
// the commit into the track.
#include "dll_fixture.h"
#include "dialog_driver.h"

#include "editlist/dialogs.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string.h>
#include <thread>
#include <vector>

namespace {

using namespace dlgdriver;

const int kTrackList = 1229, kInputList = 1293, kStepSize = 1266, kDurationList = 1269, kAutoAdvance = 1264;
const int kStart = 1245, kStartSpin = 1153, kChannel = 1260, kNote = 1246, kOnVelocity = 1247;
const int kDuration = 1253, kInsert = 1265, kGrid = 1606, kClearAll = 1274, kDelete = 1231, kAdd = 1276;

MidiEventRecord Note(BYTE key, BYTE velocity, DWORD channel = 0)
{
    MidiEventRecord r;
    memset(&r, 0, sizeof(r));
    r.kind = MIDI_KIND_NOTE;
    r.channel = channel;
    r.port = 3;
    r.data[0] = key;
    r.data[1] = velocity;
    return r;
}

std::vector<std::wstring> &g_messages = MessageBoxes::Texts();

class StepRecordDialogTest : public DialogSuite {
protected:
    void SetUp() override
    {
        MessageBoxes::Start();
    }
    void TearDown() override
    {
        MessageBoxes::Stop();
        rig.Close();
    }

    // A conductor track, then "Piano" (no fixed channel) and "Bass" (channel 3), each with a
    // block; conductorOnly leaves out the two.
    void Open(bool conductorOnly = false)
    {
        ASSERT_TRUE(rig.Open([&](TestEventStore *store) {
            DWORD conductor = store->AddTrack(1, -1, L"Conductor");
            store->AddBlock(conductor, L"Block 1");
            if (conductorOnly) return;
            piano = store->AddTrack(2, -1, L"Piano");
            pianoBlock = store->AddBlock(piano, L"Block 1");
            bass = store->AddTrack(3, 2, L"Bass");
            store->AddBlock(bass, L"Block 1");
        }));
        rig.host->Store()->ClearUndoLog();
    }

    int Run(Script &script)
    {
        script.Arm();
        int result = EditList_ShowStepRecord(rig.window, rig.page);
        EXPECT_TRUE(script.Done()) << script.StepsRun() << " steps";
        EXPECT_EQ(rig.page->m_stepRecordWindow, nullptr);
        return result;
    }

    std::wstring Mbt(LONGLONG ticks, bool length = false)
    {
        WCHAR text[64];
        rig.plugIn->FormatEventTime(ticks, MIDI_UNIT_TICKS, MIDI_TIMEFORMAT_MBT, length, text, 64, FALSE);
        return text;
    }

    std::vector<MidiEventRecord> Notes(DWORD track)
    {
        std::vector<MidiEventRecord> out;
        TestEventStore *store = rig.host->Store();
        for (DWORD block : store->BlockIds(track))
            for (const MidiEventLocator &loc : store->EventLocators(track, block)) {
                MidiEventRecord r;
                store->GetEvent(loc, &r);
                if (r.kind == MIDI_KIND_NOTE) out.push_back(r);
            }
        return out;
    }

    EditorRig rig;
    DWORD piano = 0, pianoBlock = 0, bass = 0;
};

int Rows(HWND d) { return (int)SendDlgItemMessageW(d, kGrid, KWSPM_GETROWCOUNT, 0, 0); }

std::wstring Cell(HWND d, UINT row, UINT column)
{
    KwSpreadCellQuery q;
    memset(&q, 0, sizeof(q));
    q.uRow = row;
    q.uColumn = column;
    SendDlgItemMessageW(d, kGrid, KWSPM_GETCELL, 0, (LPARAM)&q);
    const WCHAR *text = reinterpret_cast<const WCHAR *>(q.lData);
    return text ? std::wstring(text, (size_t)(q.cchText > 0 ? q.cchText : 0)) : L"";
}

bool CanEdit(HWND d, UINT row, UINT column)
{
    KwSpreadCellQuery q;
    memset(&q, 0, sizeof(q));
    q.uRow = row;
    q.uColumn = column;
    return SendDlgItemMessageW(d, kGrid, KWSPM_CANEDIT, 0, (LPARAM)&q) == 1;
}

// Rows first to last selected as a click and a shift-click would.
Step SelectRows(UINT first, UINT last)
{
    return [first, last](HWND d) {
        SendDlgItemMessageW(d, kGrid, KWSPM_SETCURCELL, first, 1);
        SendDlgItemMessageW(d, kGrid, KWSPM_EXTENDSEL, last, 1);
    };
}

bool Enabled(HWND d, int id) { return IsWindowEnabled(GetDlgItem(d, id)) != FALSE; }

// 4/4 at 960 ticks a quarter: every entry of the list, one step each, written with its length.
TEST_F(StepRecordDialogTest, StepTableLengthsFromTheFirstMeasure)
{
    Open();
    Script script;
    script.Then([](HWND d) {
        EXPECT_EQ(Text(d, 0), L"MIDI Step Recording");
        std::vector<std::wstring> names = ComboItems(d, kDurationList);
        ASSERT_EQ(names.size(), 11u);
        EXPECT_EQ(names[0], L"Whole Note");
        EXPECT_EQ(names[10], L"64th Note");
        EXPECT_EQ(ComboItems(d, kStepSize), names);
        EXPECT_EQ(ComboSelection(d, kDurationList), 2);   // the defaults: quarter notes
    })
        .Then(Check(kAutoAdvance, false));
    for (int entry = 0; entry < 11; ++entry)
        script.Then(Select(kDurationList, entry)).Then(Type(kNote, std::to_wstring(40 + entry))).Then(Press(kInsert));
    script.Then(Press(IDOK));
    EXPECT_EQ(Run(script), 1);
    std::vector<DWORD> lengths;
    for (const MidiEventRecord &r : Notes(piano)) lengths.push_back(r.length);
    std::sort(lengths.begin(), lengths.end());
    std::vector<DWORD> expected = {60, 80, 120, 160, 240, 320, 480, 640, 960, 1920, 3840};
    EXPECT_EQ(lengths, expected);
    EXPECT_EQ(rig.page->m_settings.stepDuration, 10u);
    EXPECT_EQ(rig.page->m_settings.stepAutoAdvance, 0u);
}

// Played C, D, E with a quarter step from the first beat: three steps a beat apart, written in
// one "Step Record" group on the track's channel 16.
TEST_F(StepRecordDialogTest, PlayedNotesAdvanceByTheStepSize)
{
    Open();
    HWND open = nullptr;
    Script script;
    script.Then(Type(kStart, L"1.1.0")).Then([&](HWND d) {
        open = d;
        EXPECT_EQ(rig.page->m_stepRecordWindow, d);
        EXPECT_EQ(Text(d, kChannel), L"16");
        EXPECT_FALSE(ReadOnly(d, kChannel));
        EXPECT_FALSE(Enabled(d, kAdd));
        EXPECT_FALSE(Enabled(d, kClearAll));
        MidiEventRecord c = Note(60, 90, 4), dn = Note(62, 91, 4), e = Note(64, 92, 4), off = Note(65, 0);
        off.kind = MIDI_KIND_NOTEOFF;   // only notes become steps
        for (const MidiEventRecord *n : {&c, &off, &dn, &e}) rig.page->OnMidiInput(n);
    })
        .Then([&](HWND d) {
            ASSERT_EQ(Rows(d), 3);
            EXPECT_EQ(Cell(d, 0, 1), Mbt(0));
            EXPECT_EQ(Cell(d, 1, 1), Mbt(960));
            EXPECT_EQ(Cell(d, 2, 1), Mbt(1920));
            EXPECT_EQ(Cell(d, 2, 0), L"3");
            EXPECT_EQ(Text(d, kStart), Mbt(2880));   // moved on once more
            EXPECT_TRUE(Enabled(d, kAdd));
            EXPECT_TRUE(Enabled(d, kClearAll));
            EXPECT_TRUE(Enabled(d, kDelete));
        })
        .Then(Press(IDOK));
    EXPECT_EQ(Run(script), 1);
    std::vector<MidiEventRecord> notes = Notes(piano);
    ASSERT_EQ(notes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].time, 960 * i);
        EXPECT_EQ(notes[i].data[0], 60 + 2 * i);
        EXPECT_EQ(notes[i].data[1], 90 + i);
        EXPECT_EQ(notes[i].channel, 4u);   // no fixed channel: the played one
        EXPECT_EQ(notes[i].length, 960u);
        EXPECT_EQ(notes[i].port, 3u);
    }
    std::vector<TestEventStore::UndoGroup> undo = rig.host->Store()->UndoEntries();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].name, L"Step Record");
    // Once closed the window hears nothing.
    MidiEventRecord late = Note(70, 1);
    EXPECT_EQ(rig.page->OnMidiInput(&late), 0);
    EXPECT_FALSE(IsWindow(open));
}

// Notes from the host's input thread are taken on the dialog's thread.
TEST_F(StepRecordDialogTest, NotesFromAnotherThread)
{
    Open();
    std::atomic<int> sent(0);
    std::thread worker;
    Script script;
    script.Then([&](HWND) {
        worker = std::thread([&] {
            for (BYTE key = 60; key < 66; ++key) {
                MidiEventRecord n = Note(key, 100);
                rig.page->OnMidiInput(&n);
                sent++;
            }
        });
        // The sent notes arrive while this thread pumps.
        DWORD until = GetTickCount() + 5000;
        while (sent < 6 && GetTickCount() < until) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(1);
        }
        worker.join();
    })
        .Then([&](HWND d) {
            EXPECT_EQ(sent.load(), 6);
            ASSERT_EQ(Rows(d), 6);
            EXPECT_EQ(Cell(d, 5, 4), L"100");
        })
        .Then(Press(IDCANCEL));
    EXPECT_EQ(Run(script), 1);
    if (worker.joinable()) worker.join();
    EXPECT_TRUE(Notes(piano).empty());   // Cancel writes nothing
    EXPECT_TRUE(rig.host->Store()->Groups().empty());
}

// A commit that fails is reported, takes back what it wrote and keeps the dialog open with
// its steps; the next OK writes them once.
TEST_F(StepRecordDialogTest, AFailedCommitKeepsTheStepsForAnotherTry)
{
    Open();
    Script script;
    script.Then(Type(kStart, L"2.1.0")).Then(Press(kInsert)).Then(Press(kInsert)).Then(Press(kInsert))
        .Then([&](HWND) { rig.host->Store()->FailCall(TestEventStore::M_Insert, 2, E_FAIL); })
        .Then(Press(IDOK))
        .Then([&](HWND d) {
            EXPECT_EQ(Text(d, 0), L"MIDI Step Recording");   // still open
            EXPECT_EQ(Rows(d), 3);
            ASSERT_EQ(g_messages.size(), 1u);
            EXPECT_NE(g_messages[0].find(L"0x80004005"), std::wstring::npos) << g_messages[0];
            EXPECT_TRUE(Notes(piano).empty());
            rig.host->Store()->ClearFaults();
        })
        .Then(Press(IDOK));
    EXPECT_EQ(Run(script), 1);
    std::vector<MidiEventRecord> notes = Notes(piano);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].time, 3840);
    EXPECT_EQ(notes[2].time, 3840 + 2 * 960);
    std::vector<TestEventStore::UndoGroup> undo = rig.host->Store()->UndoEntries();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].name, L"Step Record");
    EXPECT_EQ(rig.host->Store()->Groups().size(), 2u);   // the failed one was not kept
}

// A note played while a commit is writing (a host may pump messages in its calls) does not
// join the steps being written: it waits, and after Add it is the one step left. Clear All and
// another track chosen meanwhile change nothing of what is being written.
TEST_F(StepRecordDialogTest, ANotePlayedDuringACommitWaitsForIt)
{
    Open();
    bool played = false;
    Script script;
    script.Then(Type(kStart, L"1.1.0")).Then(Press(kInsert)).Then(Press(kInsert)).Then(Press(kInsert))
        .Then([&](HWND) {
            rig.host->Store()->SetNotifyHandler([&](const MidiNotifyRecord &) {
                if (played) return;
                played = true;
                MidiEventRecord late = Note(40, 33);   // sorts before the steps being written
                late.kind = MIDI_KIND_NOTE;
                rig.page->OnMidiInput(&late);
                HWND d = rig.page->m_stepRecordWindow;
                SendMessageW(d, WM_COMMAND, MAKEWPARAM(kClearAll, BN_CLICKED), (LPARAM)GetDlgItem(d, kClearAll));
                SelectText(kTrackList, L"Bass")(d);
            });
        })
        .Then(Press(kAdd))
        .Then([&](HWND d) {
            EXPECT_TRUE(played);
            ASSERT_EQ(Rows(d), 1);
            EXPECT_EQ(Cell(d, 0, 3), L"40");
            EXPECT_EQ(Cell(d, 0, 1), Mbt(2880));   // where the start time had got to
            EXPECT_TRUE(Enabled(d, kAdd));
            EXPECT_EQ(ComboSelectionText(d, kTrackList), L"Piano");
            EXPECT_TRUE(g_messages.empty());
            rig.host->Store()->SetNotifyHandler(nullptr);
        })
        .Then(Press(IDCANCEL));
    EXPECT_EQ(Run(script), 1);
    std::vector<MidiEventRecord> notes = Notes(piano);
    ASSERT_EQ(notes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].time, 960 * i);
        EXPECT_EQ(notes[i].data[0], 60);
    }
    EXPECT_EQ(rig.host->Store()->UndoEntries().size(), 1u);
}

// When the new track's block cannot be found after the track was made, the commit takes back
// that track and nothing else; the next OK makes one track.
TEST_F(StepRecordDialogTest, AFailedCommitTakesBackTheTrackItMade)
{
    Open(true);
    TestEventStore *store = rig.host->Store();
    const std::vector<DWORD> before = store->TrackIds();
    Script script;
    script.Then(Type(kStart, L"1.1.0")).Then(Press(kInsert)).Then(Press(kInsert))
        .Then([&](HWND) { store->FailCall(TestEventStore::M_First, 1, E_FAIL); })
        .Then(Press(IDOK))
        .Then([&](HWND d) {
            EXPECT_EQ(Rows(d), 2);
            ASSERT_EQ(g_messages.size(), 1u);
            EXPECT_NE(g_messages[0].find(L"0x80004005"), std::wstring::npos) << g_messages[0];
            EXPECT_EQ(store->TrackIds(), before);
            ASSERT_FALSE(before.empty());
            EXPECT_EQ(store->BlockIds(before[0]).size(), 1u);   // the conductor keeps its block
            EXPECT_TRUE(store->UndoEntries().empty());
            store->ClearFaults();
        })
        .Then(Press(IDOK));
    EXPECT_EQ(Run(script), 1);
    std::vector<DWORD> tracks = store->TrackIds();
    ASSERT_EQ(tracks.size(), before.size() + 1);
    EXPECT_EQ(Notes(tracks.back()).size(), 2u);
    EXPECT_EQ(store->UndoEntries().size(), 1u);
}

// The middle of what is drawn in a box on its commonest colour; -1 when nothing is.
int InkCentre(const Shot &shot, RECT box)
{
    std::vector<DWORD> seen;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) seen.push_back(shot.At(x, y));
    if (seen.empty()) return -1;
    std::sort(seen.begin(), seen.end());
    DWORD back = seen[0];
    size_t best = 0;
    for (size_t i = 0, run = 0; i < seen.size(); ++i) {
        run = (i && seen[i] == seen[i - 1]) ? run + 1 : 1;
        if (run > best) best = run, back = seen[i];
    }
    int left = -1, right = -1;
    for (int x = box.left; x < box.right; ++x)
        for (int y = box.top; y < box.bottom; ++y)
            if (shot.At(x, y) != back) {
                if (left < 0) left = x;
                right = x;
                break;
            }
    return left < 0 ? -1 : (left + right) / 2;
}

// Every header stands over its cells the way they are drawn; the horizontal bar shows only
// once a column is pulled wider than the grid can show.
TEST_F(StepRecordDialogTest, HeadersLineUpWithTheirCellsAndTheBarComesOnlyWhenNeeded)
{
    Open();
    Script script;
    script.Then(Type(kStart, L"1.1.0")).Then(Press(kInsert)).Then(Press(kInsert))
        .Then([&](HWND d) {
            HWND grid = GetDlgItem(d, kGrid);
            EXPECT_EQ(GetWindowLongW(grid, GWL_STYLE) & WS_HSCROLL, 0) << "the columns fit";
            KwSpreadMetrics metrics = {};
            SendMessageW(grid, KWSPM_GETMETRICS, 0, (LPARAM)&metrics);
            RECT row = {};
            SendMessageW(grid, KWSPM_GETROWRECT, 1, (LPARAM)&row);
            Shot shot = Capture(grid);
            for (UINT c = 1; c < 7; ++c) {
                RECT column = {};
                SendMessageW(grid, KWSPM_GETCOLUMNRECT, c, (LPARAM)&column);
                int right = column.right < shot.width ? column.right : shot.width;
                RECT header = {column.left + 3, 2, right - 3, metrics.cyColumnHeader - 2};
                RECT cell = {column.left + 3, row.top + 2, right - 3, row.bottom - 1};
                int above = InkCentre(shot, header), below = InkCentre(shot, cell);
                ASSERT_GE(above, 0) << c;
                ASSERT_GE(below, 0) << c;
                EXPECT_NEAR(above, below, 3) << "column " << c;
            }
        })
        .Then([&](HWND d) {
            // The M.B.T column pulled 150 pixels wider by its border, as a user drags it.
            HWND grid = GetDlgItem(d, kGrid);
            RECT column = {};
            SendMessageW(grid, KWSPM_GETCOLUMNRECT, 1, (LPARAM)&column);
            POINT p = {column.right, 3};
            ClientToScreen(grid, &p);
            SendMessageW(grid, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
            SendMessageW(grid, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(column.right, 3));
            SendMessageW(grid, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(column.right + 150, 3));
            SendMessageW(grid, WM_LBUTTONUP, 0, MAKELPARAM(column.right + 150, 3));
            UpdateWindow(grid);
        })
        .Then([&](HWND d) {
            HWND grid = GetDlgItem(d, kGrid);
            EXPECT_NE(GetWindowLongW(grid, GWL_STYLE) & WS_HSCROLL, 0) << "the columns no longer fit";
            SCROLLINFO si = {sizeof si, SIF_ALL};
            ASSERT_TRUE(GetScrollInfo(grid, SB_HORZ, &si));
            EXPECT_GT(si.nMax - (int)si.nPage + 1, si.nMin) << "there is somewhere to scroll to";
        })
        .Then(Press(IDCANCEL));
    EXPECT_EQ(Run(script), 1);
}

// With only a conductor track, the first commit makes "Track 2" with the one block that
// inserting a track brings; Add then OK go on writing into it.
TEST_F(StepRecordDialogTest, ANewTrackWithItsOwnBlockTakesTheSteps)
{
    Open(true);
    Script script;
    script.Then([](HWND d) {
        std::vector<std::wstring> tracks = {L"Track 2"};
        EXPECT_EQ(ComboItems(d, kTrackList), tracks);
        EXPECT_EQ(ComboSelection(d, kTrackList), 0);
    })
        .Then(Type(kStart, L"1.1.0"))
        .Then(Press(kInsert))
        .Then(Press(kInsert))
        .Then(Press(kAdd))
        .Then([](HWND d) {
            EXPECT_EQ(Rows(d), 0);
            EXPECT_FALSE(Enabled(d, kAdd));
        })
        .Then(Press(kInsert))
        .Then(Press(IDOK));
    EXPECT_EQ(Run(script), 1);
    TestEventStore *store = rig.host->Store();
    std::vector<DWORD> tracks = store->TrackIds();
    ASSERT_EQ(tracks.size(), 2u);
    DWORD made = tracks[1];
    MidiTrackRecord track;
    std::wstring name;
    ASSERT_TRUE(store->GetTrack(made, &track, &name));
    EXPECT_EQ(name, L"Track 2");
    std::vector<DWORD> blocks = store->BlockIds(made);
    ASSERT_EQ(blocks.size(), 1u);
    MidiBlockRecord block;
    std::wstring blockName;
    ASSERT_TRUE(store->GetBlock(made, blocks[0], &block, &blockName));
    EXPECT_EQ(blockName, L"Block 1");
    std::vector<MidiEventRecord> notes = Notes(made);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].channel, 0u);   // the new track's channel
    std::vector<TestEventStore::UndoGroup> undo = store->UndoEntries();
    ASSERT_EQ(undo.size(), 2u);
    for (const auto &g : undo) EXPECT_EQ(g.name, L"Step Record");
}

// A track with a fixed channel puts every step on it and the channel cannot be edited.
TEST_F(StepRecordDialogTest, FixedChannelOfTheTrack)
{
    struct Case { int track; const wchar_t *channel; bool readOnly; DWORD stored; } cases[] = {
        {1, L"16", false, 15},
        {2, L"3", true, 2},
    };
    Open();
    for (const Case &c : cases) {
        rig.plugIn->m_currentTrack = c.track;
        Script script;
        script.Then([&](HWND d) {
            EXPECT_EQ(Text(d, kChannel), c.channel);
            EXPECT_EQ(ReadOnly(d, kChannel), c.readOnly);
            EXPECT_EQ(ComboSelectionData(d, kTrackList), c.track);
            MidiEventRecord n = Note(61, 80, 9);
            rig.page->OnMidiInput(&n);   // a played channel gives way to the track's
            EXPECT_EQ(CanEdit(d, 0, 2), !c.readOnly) << c.track;
            EXPECT_TRUE(CanEdit(d, 0, 3));
            EXPECT_FALSE(CanEdit(d, 0, 0));
            // The header row, in either form, stands for the whole column; a row past the steps is none.
            for (UINT header : {KWSP_HEADER, KWSP_WHOLEROW}) EXPECT_TRUE(CanEdit(d, header, 3)) << header;
            EXPECT_FALSE(CanEdit(d, 1, 3));
        })
            .Then(Press(IDCANCEL));
        Run(script);
    }
    // Typed on a track without a fixed channel: the channel read back, out-of-range values held to 1-16.
    rig.plugIn->m_currentTrack = 1;
    Script script;
    script.Then(Type(kChannel, L"40")).Then([](HWND d) { EXPECT_EQ(Text(d, kChannel), L"16"); })
        .Then(Type(kChannel, L"ch 5")).Then(Press(kInsert)).Then(Press(IDOK));
    Run(script);
    std::vector<MidiEventRecord> notes = Notes(piano);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].channel, 4u);
}

TEST_F(StepRecordDialogTest, ChoosingAnotherTrackWritesThere)
{
    Open();
    Script script;
    script.Then([](HWND d) {
        std::vector<std::wstring> tracks = {L"Piano", L"Bass"};
        EXPECT_EQ(ComboItems(d, kTrackList), tracks);
        EXPECT_EQ(Text(d, kChannel), L"16");
    })
        .Then(SelectText(kTrackList, L"Bass"))
        .Then([](HWND d) {
            EXPECT_EQ(Text(d, kChannel), L"3");
            EXPECT_TRUE(ReadOnly(d, kChannel));
        })
        .Then(Press(kInsert))
        .Then(Press(IDOK));
    EXPECT_EQ(Run(script), 1);
    EXPECT_TRUE(Notes(piano).empty());
    std::vector<MidiEventRecord> notes = Notes(bass);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].channel, 2u);
}

TEST_F(StepRecordDialogTest, StartTimeSpinnerStepsAndStopsAtZero)
{
    Open();
    auto spin = [](UINT code) {
        return [code](HWND d) { SendMessageW(d, WM_VSCROLL, code, (LPARAM)GetDlgItem(d, kStartSpin)); };
    };
    Script script;
    script.Then(Type(kStart, L"1.1.0"))
        .Then(spin(SB_LINEDOWN))
        .Then([&](HWND d) { EXPECT_EQ(Text(d, kStart), Mbt(0)); })
        .Then(spin(SB_LINEUP))
        .Then(spin(SB_LINEUP))
        .Then([&](HWND d) { EXPECT_EQ(Text(d, kStart), Mbt(1920)); })
        .Then(Select(kStepSize, 0))   // a whole note back from the second beat: 0, not below
        .Then(spin(SB_LINEDOWN))
        .Then([&](HWND d) {
            EXPECT_EQ(Text(d, kStart), Mbt(0));
            EXPECT_EQ(Text(d, kDuration), Mbt(960, true));
        })
        .Then(Press(IDCANCEL));
    Run(script);
    EXPECT_EQ(rig.page->m_settings.stepSize, 0u);
}

TEST_F(StepRecordDialogTest, DeletingRowsAndClearingAll)
{
    Open();
    Script script;
    script.Then(Type(kStart, L"1.1.0")).Then(Press(kInsert)).Then(Press(kInsert)).Then(Press(kInsert))
        .Then(SelectRows(1, 1))
        .Then(Press(kDelete))
        .Then([&](HWND d) {
            ASSERT_EQ(Rows(d), 2);
            EXPECT_EQ(Cell(d, 0, 1), Mbt(0));
            EXPECT_EQ(Cell(d, 1, 1), Mbt(1920));
            EXPECT_TRUE(Enabled(d, kAdd));
        })
        .Then(SelectRows(1, 0))
        .Then(Press(kDelete))
        .Then([&](HWND d) {
            EXPECT_EQ(Rows(d), 0);
            for (int id : {kAdd, kClearAll, kDelete}) EXPECT_FALSE(Enabled(d, id)) << id;
        })
        .Then(Press(kInsert))
        .Then(Press(kInsert))
        .Then(SelectRows(0, 0))
        .Then([](HWND d) {
            SendDlgItemMessageW(d, kGrid, WM_CLEAR, 0, 0);   // the grid's Delete key
            EXPECT_EQ(Rows(d), 1);
        })
        .Then(Press(kClearAll))
        .Then([&](HWND d) {
            EXPECT_EQ(Rows(d), 0);
            for (int id : {kAdd, kClearAll, kDelete}) EXPECT_FALSE(Enabled(d, id)) << id;
        })
        .Then(Press(IDOK));   // nothing to write
    EXPECT_EQ(Run(script), 1);
    EXPECT_TRUE(rig.host->Store()->Groups().empty());
}

// A step's time edited in the grid moves it to its sorted place.
TEST_F(StepRecordDialogTest, EditingAStepTimeInTheGridResorts)
{
    Open();
    Script script;
    script.Then(Type(kStart, L"1.1.0")).Then(Type(kNote, L"60")).Then(Press(kInsert)).Then(Type(kNote, L"62"))
        .Then(Press(kInsert))
        .Then([&](HWND d) {
            KwSpreadCellQuery q;
            memset(&q, 0, sizeof(q));
            q.uRow = 0;
            q.uColumn = 1;
            q.uCode = KWSPQ_EDIT;
            std::wstring later = Mbt(3840);
            q.lData = (LPARAM)later.c_str();
            SendDlgItemMessageW(d, kGrid, KWSPM_SETCELL, 0, (LPARAM)&q);
            ASSERT_EQ(Rows(d), 2);
            EXPECT_EQ(Cell(d, 0, 1), Mbt(960));
            EXPECT_EQ(Cell(d, 1, 1), Mbt(3840));
        })
        .Then(Press(IDOK));
    Run(script);
    std::vector<MidiEventRecord> notes = Notes(piano);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].data[0], 62);
    EXPECT_EQ(notes[1].time, 3840);
    EXPECT_EQ(notes[1].data[0], 60);
}

// With Monitor on, choosing a step plays it, but only on a real output port: "(None)" is -1.
TEST_F(StepRecordDialogTest, MonitorPlaysTheChosenStepOnlyOnARealPort)
{
    Open();
    TestOutput *out = new TestOutput();
    rig.plugIn->Detach();
    ASSERT_EQ(rig.plugIn->Attach(rig.host->Unknown(), out, 1, 0, nullptr), S_OK);
    struct Case { LONG port; bool monitor; size_t sent; } cases[] = {{7, true, 1}, {-1, true, 0}, {7, false, 0}};
    for (const Case &c : cases) {
        rig.plugIn->SetPortId(TRUE, c.port);
        rig.plugIn->SetMonitorFlag(c.monitor);
        out->ClearSent();
        Script script;
        script.Then(Type(kStart, L"1.1.0")).Then(Type(kNote, L"60")).Then(Press(kInsert)).Then(Type(kNote, L"67"))
            .Then(Press(kInsert))
            .Then([&](HWND) { out->ClearSent(); })
            .Then(SelectRows(1, 1))
            .Then(Press(IDCANCEL));
        Run(script);
        std::vector<TestOutput::Sent> sent = out->SentRecords();
        ASSERT_EQ(sent.size(), c.sent) << c.port << " " << c.monitor;
        if (!sent.empty()) EXPECT_EQ(sent[0].record.data[0], 67);
    }
    rig.Close();
    out->Release();
}

// A host may number its first input port 0: that port still shows as chosen, and "(None)" sets
// no port at all (-1), not that port.
TEST_F(StepRecordDialogTest, InputPortListTellsNoneFromAPortNumberedZero)
{
    const GUID guid = {0x44444444, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_TRUE(rig.Open([&](TestEventStore *store) {
        DWORD conductor = store->AddTrack(1, -1, L"Conductor");
        store->AddBlock(conductor, L"Block 1");
        store->AddBlock(store->AddTrack(2, -1, L"Piano"), L"Block 1");
        rig.host->inputPorts = {{0, guid, L"Keyboard"}};
    }));
    rig.plugIn->SetPortId(FALSE, 0);
    Script script;
    script.Then([](HWND d) {
              EXPECT_TRUE(Enabled(d, kInputList));
              EXPECT_EQ(ComboItems(d, kInputList), (std::vector<std::wstring>{L"(None)", L"Keyboard"}));
              EXPECT_EQ(ComboSelectionText(d, kInputList), L"Keyboard");
          })
        .Then(Select(kInputList, 0))
        .Then([&](HWND) { EXPECT_EQ(rig.plugIn->GetPortId(FALSE), -1); })
        .Then(Select(kInputList, 1))
        .Then([&](HWND) { EXPECT_EQ(rig.plugIn->GetPortId(FALSE), 0); })
        .Then(Press(IDCANCEL));
    Run(script);
}

// The grid asks whether a line goes below a row: only where the next step starts a new measure.
TEST_F(StepRecordDialogTest, MeasureLinesBetweenSteps)
{
    Open();
    Script script;
    script.Then(Type(kStart, L"1.3.0")).Then(Press(kInsert)).Then(Press(kInsert)).Then(Press(kInsert))
        .Then([](HWND d) {
            // Steps at 1.3, 1.4 and 2.1: a line below row 1 only; none below the last row.
            LRESULT expected[] = {0, 1, 0};
            for (UINT row = 0; row < 3; ++row) {
                KwSpreadNotify n;
                memset(&n, 0, sizeof(n));
                n.hdr.hwndFrom = GetDlgItem(d, kGrid);
                n.hdr.idFrom = kGrid;
                n.hdr.code = KWSPN_DRAWROWLINE;
                n.uRow = row;
                n.uColumn = KWSP_HEADER;
                SetWindowLongPtrW(d, DWLP_MSGRESULT, -5);
                SendMessageW(d, WM_NOTIFY, kGrid, (LPARAM)&n);
                EXPECT_EQ(GetWindowLongPtrW(d, DWLP_MSGRESULT), expected[row]) << row;
            }
        })
        .Then(Press(IDCANCEL));
    Run(script);
}

TEST_F(StepRecordDialogTest, ABlockThatCannotBeReadKeepsTheDialogClosed)
{
    Open();
    rig.host->Store()->FailCall(TestEventStore::M_Read, 2, E_FAIL);   // the track, then its block
    Script script;
    script.Then(Press(IDCANCEL));
    script.Arm();
    EXPECT_EQ(EditList_ShowStepRecord(rig.window, rig.page), 0);
    EXPECT_EQ(script.StepsRun(), 0u);
    script.Disarm();
    rig.host->Store()->ClearFaults();
}

TEST(StepRecordCompare, TimeThenChannelThenKeyThenDuration)
{
    struct Case { LONGLONG ta; DWORD ca; BYTE ka; DWORD da; LONGLONG tb; DWORD cb; BYTE kb; DWORD db; int result; } cases[] = {
        {0, 5, 70, 10, 1, 0, 0, 0, -1},            // time first
        {-960, 0, 0, 0, -1, 0, 0, 0, -1},          // signed times
        {0x100000000LL, 0, 0, 0, 1, 0, 0, 0, 1},   // all 64 bits
        {10, 2, 60, 0, 10, 1, 70, 0, 1},           // then channel
        {10, 1, 60, 0, 10, 1, 64, 0, -1},          // then key
        {10, 1, 60, 480, 10, 1, 60, 960, -1},      // then duration
        {10, 1, 60, 480, 10, 1, 60, 480, 0},
    };
    for (const Case &c : cases) {
        MidiEventRecord a = Note(c.ka, 1, c.ca), b = Note(c.kb, 1, c.cb);
        a.time = c.ta;
        a.length = c.da;
        b.time = c.tb;
        b.length = c.db;
        EXPECT_EQ(StepRecord_CompareSteps(0, &a, &b), c.result) << c.ta << " " << c.ca << " " << (int)c.ka;
        EXPECT_EQ(StepRecord_CompareSteps(0, &b, &a), -c.result);
    }
}

}  // namespace

namespace {

// Typed text in each field, left by Tab: what can be read is taken, the rest keeps the value
// the field had, and the field shows the note's value again either way (4/4 at 960 a quarter;
// the note starts at 1.1.0 with key 60, velocities 64 and 0, a quarter note long). Numbers
// past a field's range are held at its end, never wrapped round.
TEST_F(StepRecordDialogTest, TypedFieldsKeepWhatCannotBeRead)
{
    const int kOffVelocity = 1248;
    struct Case {
        int id;
        const wchar_t *typed;
        const wchar_t *shown;   // nullptr: the field's value before typing
    };
    const Case cases[] = {
        {kNote, L"C#-1", L"1"},  {kNote, L"G9", L"115"},   {kNote, L"G10", L"127"}, {kNote, L"128", nullptr},
        {kNote, L"x", nullptr},  {kNote, L"", nullptr},    {kNote, L"-5", L"5"},    {kNote, L"99999999999", nullptr},
        {kOnVelocity, L"0", L"0"}, {kOnVelocity, L"127", L"127"}, {kOnVelocity, L"128", L"127"},
        {kOnVelocity, L"", nullptr}, {kOnVelocity, L"abc", nullptr}, {kOffVelocity, L"200", L"127"},
        {kOffVelocity, L"", nullptr}, {kChannel, L"0", L"1"}, {kChannel, L"17", L"16"}, {kChannel, L"", nullptr},
        {kChannel, L"x", nullptr}, {kChannel, L"99999999999", L"16"},
        {kStart, L"", nullptr}, {kStart, L"x", nullptr}, {kStart, L"0.0.0", nullptr}, {kStart, L"-3.1.0", nullptr},
        {kStart, L"99999999999.1.0", L"2147483647.1.000"}, {kStart, L"1.99999999999.0", L"536870912.3.000"},
        {kStart, L"3.2.0", L"3.2.000"},
        {kDuration, L"", nullptr}, {kDuration, L"x", nullptr}, {kDuration, L"0.0.0", L"0.0.000"},
        {kDuration, L"-1.0.0", nullptr}, {kDuration, L"99999999999.0.0", nullptr},
        {kDuration, L"0.1.0", L"0.1.000"},
    };
    Open();
    Script script;
    for (const Case &c : cases) {
        auto before = std::make_shared<std::wstring>();
        script.Then([&, before](HWND d) { *before = Text(d, c.id); })
            .Then(Type(c.id, c.typed))
            .Then([&, before](HWND d) {
                std::wstring want = c.shown ? std::wstring(c.shown) : *before;
                EXPECT_EQ(Text(d, c.id), want) << c.id << " typed \"" << std::wstring(c.typed).c_str() << "\"";
            });
    }
    script.Then(Press(IDCANCEL));
    Run(script);
}

}  // namespace

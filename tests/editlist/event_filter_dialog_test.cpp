// The MIDI Event Filter dialog driven as a user drives it: the tree's boxes against the
// plug-in's masks, the rows that remain, the grid's refresh and the read bracket.
#include <gtest/gtest.h>

#include "dialog_driver.h"
#include "dll_fixture.h"
#include "editlist/dialogs.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

using namespace dlgdriver;

// The control ID under which each step finds the dialog's tree view. It goes to GetDlgItem,
// TreeChecked and CheckTreeItem alike, so it has to match the ID in the dialog's resource.
const int kTree = 1284;

using testhost::Short;

// The tree counts channels from 1 and the mask counts bits from 0: ChannelItem(10) gives "Channel
// 10", whose mask bit is 1u << 9.
std::wstring ChannelItem(int n) { return L"Channel " + std::to_wstring(n); }

// Calls the dialog's function directly and counts the refreshes it asks for in rig.refreshes. The
// second track holds the whole list: two notes, two controllers, a patch, a program change and a
// pitch bend on channels 0, 1 and 9. The expected row counts are these seven less what the masks
// hide.
class EventFilterDialogTest : public DialogSuite {
protected:
    void SetUp() override
    {
        // Taken before the rig allocates anything, so that TearDown can demand the same count once
        // the rig is closed.
        memBefore = testhost::TaskMemOutstanding();
        ASSERT_TRUE(rig.Open([](TestEventStore *s) {
            DWORD conductor = s->AddTrack(1, -1, L"Conductor");
            s->AddBlock(conductor);
            DWORD track = s->AddTrack(2, -1, L"Lead");
            DWORD block = s->AddBlock(track);
            s->AddEvent(track, block, Short(MIDI_KIND_NOTE, 0, 0, 60));
            s->AddEvent(track, block, Short(MIDI_KIND_NOTE, 480, 9, 38));
            s->AddEvent(track, block, Short(MIDI_KIND_CONTROL, 0, 0, 7));
            s->AddEvent(track, block, Short(MIDI_KIND_CONTROL, 960, 9, 10));
            s->AddEvent(track, block, Short(MIDI_KIND_PATCH, 0, 0, 0));
            s->AddEvent(track, block, Short(MIDI_KIND_PROGRAM, 0, 1, 4));
            s->AddEvent(track, block, Short(MIDI_KIND_PITCHBEND, 240, 1, 0));
        }));
        // The index counts from 0, so 1 is "Lead". The conductor track has a block but no events
        // and would give an empty list.
        rig.plugIn->m_currentTrack = 1;
    }
    void TearDown() override
    {
        // The rig has to be closed before the count is compared, or the memory it still holds
        // would look like a leak.
        rig.Close();
        EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
    }

    HRESULT Run(Script &script)
    {
        // The dialog is modal: the call returns after it has closed. The script is therefore armed
        // beforehand and its steps run while the call is still in progress.
        script.Arm();
        HRESULT hr = EditList_ShowEventFilter(rig.window, rig.page);
        script.Disarm();
        return hr;
    }

    // Kinds and channels of the rows the list shows now.
    std::vector<std::pair<DWORD, DWORD>> Rows()
    {
        std::vector<std::pair<DWORD, DWORD>> rows;
        for (int i = 0, n = rig.plugIn->GetRowCount(); i < n; ++i) {
            MidiEventRecord r;
            MidiEventRecord_Init(&r);
            // A row that cannot be read is left out, so a failed read shows up as a short list in
            // the callers' size checks. Init and Clear pair up for each record, since a record may
            // carry a buffer.
            if (rig.plugIn->GetEventAtRow(i, &r) == S_OK) rows.push_back({r.kind, r.channel});
            MidiEventRecord_Clear(&r);
        }
        return rows;
    }

    long memBefore = 0;
    EditorRig rig;
};

TEST_F(EventFilterDialogTest, TheBoxesShowWhatIsHidden)
{
    // A cleared mask bit means hidden, and hidden is what a ticked box shows. Clearing the note
    // bit ticks "Note"; clearing the program bit alone is not enough to tick "Patch Change".
    rig.plugIn->SetShownKinds(MIDI_KINDS_ALL & ~(MIDI_KIND_NOTE | MIDI_KIND_PROGRAM));
    rig.plugIn->SetChannelMask(0xFFFFu & ~(1u << 9));
    Script script;
    script
        .Then([](HWND d) {
            EXPECT_EQ(Text(d, 0), L"MIDI Event Filter");
            EXPECT_TRUE(GetWindowLongW(GetDlgItem(d, kTree), GWL_STYLE) & TVS_CHECKBOXES);
            HWND tree = GetDlgItem(d, kTree);
            std::vector<std::wstring> roots;
            for (HTREEITEM i = TreeView_GetRoot(tree); i; i = TreeView_GetNextSibling(tree, i))
                roots.push_back(TreeItemText(tree, i));
            EXPECT_EQ(roots, (std::vector<std::wstring>{L"Note", L"Control Change", L"Patch Change",
                                                       L"Poly Pressure", L"After Touch", L"Pitch Bend",
                                                       L"Packed NRPN", L"Packed RPN", L"Sysex", L"Meta",
                                                       L"Channels"}));
            EXPECT_EQ(TreeChecked(d, kTree, L"Note"), 1);
            EXPECT_EQ(TreeChecked(d, kTree, L"Control Change"), 0);
            // Patch Change stands for two kinds: one of them still shown leaves it unchecked.
            EXPECT_EQ(TreeChecked(d, kTree, L"Patch Change"), 0);
            EXPECT_EQ(TreeChecked(d, kTree, L"Channels"), 0);
            for (int c = 1; c <= 16; ++c) EXPECT_EQ(TreeChecked(d, kTree, ChannelItem(c)), c == 10 ? 1 : 0) << c;
        })
        .Then(Press(IDCANCEL));
    EXPECT_EQ(Run(script), S_OK);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(rig.refreshes, 0);
}

// The boxes ticked or cleared, then OK: the masks, and the kinds and channels left in the list.
struct FilterCase {
    const char *name;
    // Tree item and new state, applied in this order. True ticks the box and so hides the item;
    // the two masks below are the expected result, where a set bit means shown.
    std::vector<std::pair<std::wstring, bool>> boxes;
    DWORD shown;
    DWORD channels;
    size_t rows;
};

TEST_F(EventFilterDialogTest, OKWritesTheMasksAndRefreshesTheList)
{
    std::vector<std::pair<std::wstring, bool>> allChannels;
    for (int c = 1; c <= 16; ++c) allChannels.push_back({ChannelItem(c), true});
    std::vector<std::pair<std::wstring, bool>> allKinds;
    for (const wchar_t *k : {L"Note", L"Control Change", L"Patch Change", L"Poly Pressure", L"After Touch",
                             L"Pitch Bend", L"Packed NRPN", L"Packed RPN", L"Sysex", L"Meta"})
        allKinds.push_back({k, true});
    const FilterCase cases[] = {
        {"notes hidden", {{L"Note", true}}, MIDI_KINDS_ALL & ~MIDI_KIND_NOTE, 0xFFFF, 5},
        {"channel 10 hidden", {{L"Channel 10", true}}, MIDI_KINDS_ALL, 0xFFFF & ~(1u << 9), 5},
        {"patch and program change hidden", {{L"Patch Change", true}},
         MIDI_KINDS_ALL & ~(MIDI_KIND_PATCH | MIDI_KIND_PROGRAM), 0xFFFF, 5},
        {"every channel hidden", allChannels, MIDI_KINDS_ALL, 0, 0},
        // Short messages, note offs, MCI, long messages and wave data are not in the tree.
        {"every kind of the tree hidden", allKinds, 0x2C0031u, 0xFFFF, 0},
        // The branch's own box is not read.
        {"the Channels box alone", {{L"Channels", true}}, MIDI_KINDS_ALL, 0xFFFF, 7},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one plug-in, so both masks go back to showing everything first. The
        // seven rows confirm the reset before the refresh counter is cleared for the dialog's own
        // refresh.
        rig.plugIn->SetShownKinds(MIDI_KINDS_ALL);
        rig.plugIn->SetChannelMask(0xFFFF);
        ASSERT_EQ(Rows().size(), 7u);
        rig.refreshes = 0;
        Script script;
        for (const auto &box : c.boxes) script.Then(CheckTreeItem(kTree, box.first, box.second));
        script.Then(Press(IDOK));
        EXPECT_EQ(Run(script), S_OK);
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(rig.plugIn->GetShownKinds(), c.shown);
        EXPECT_EQ(rig.plugIn->GetChannelMask(), c.channels);
        // OK refreshes the list when a mask differs from before. Ticking "Channels" alone leaves
        // both masks as they were, so that case expects no refresh although OK was pressed.
        bool changed = c.shown != MIDI_KINDS_ALL || c.channels != 0xFFFF;
        EXPECT_EQ(rig.refreshes, changed ? 1 : 0);
        auto rows = Rows();
        EXPECT_EQ(rows.size(), c.rows);
        // The row count alone could be right with the wrong rows left, so each remaining row is
        // held against both masks.
        for (const auto &row : rows) {
            EXPECT_TRUE(row.first & c.shown) << row.first;
            EXPECT_TRUE((1u << row.second) & c.channels) << row.second;
        }
    }
}

TEST_F(EventFilterDialogTest, NotesAndChannel10HiddenThenShownAgain)
{
    // No test step sets the channel mask here, so it starts with all 32 bits set and loses just
    // bit 9. The note on channel 10 falls under both filters but counts once: 7 - 2 notes - 1
    // controller = 4 rows.
    Script hide;
    hide.Then(CheckTreeItem(kTree, L"Note", true)).Then(CheckTreeItem(kTree, L"Channel 10", true)).Then(Press(IDOK));
    EXPECT_EQ(Run(hide), S_OK);
    EXPECT_TRUE(hide.Done());
    EXPECT_EQ(rig.plugIn->GetShownKinds(), MIDI_KINDS_ALL & ~MIDI_KIND_NOTE);
    EXPECT_EQ(rig.plugIn->GetChannelMask(), ~(1u << 9));   // bits above 15 stay as they were
    // Left: the controller on channel 1, the patch, the program change and the pitch bend.
    EXPECT_EQ(Rows().size(), 4u);

    Script show;
    show.Then([](HWND d) {
            EXPECT_EQ(TreeChecked(d, kTree, L"Note"), 1);
            EXPECT_EQ(TreeChecked(d, kTree, L"Channel 10"), 1);
            EXPECT_EQ(TreeChecked(d, kTree, L"Channel 9"), 0);
        })
        .Then(CheckTreeItem(kTree, L"Note", false))
        .Then(CheckTreeItem(kTree, L"Channel 10", false))
        .Then(Press(IDOK));
    EXPECT_EQ(Run(show), S_OK);
    EXPECT_TRUE(show.Done());
    EXPECT_EQ(rig.plugIn->GetShownKinds(), MIDI_KINDS_ALL);
    EXPECT_EQ(rig.plugIn->GetChannelMask(), 0xFFFFFFFFu);
    EXPECT_EQ(Rows().size(), 7u);
    EXPECT_EQ(rig.refreshes, 2);
}

TEST_F(EventFilterDialogTest, NoChangeKeepsTheRowsAndCancelChangesNothing)
{
    // Reading the rows builds the list, so the valid flag asserted next is really set before the
    // dialog opens and its survival afterwards means something.
    ASSERT_EQ(Rows().size(), 7u);
    ASSERT_TRUE(rig.plugIn->m_stateFlags & KWPLUGIN_ROWS_VALID);
    TestEventStore *store = rig.host->Store();
    store->ClearCalls();

    // OK without a change, the store held in a read bracket while the dialog is up.
    Script same;
    same.Then([store](HWND) { EXPECT_EQ(store->Depth(), 1); }).Then(Press(IDOK));
    EXPECT_EQ(Run(same), S_OK);
    EXPECT_TRUE(same.Done());
    EXPECT_EQ(rig.refreshes, 0);
    EXPECT_TRUE(rig.plugIn->m_stateFlags & KWPLUGIN_ROWS_VALID);
    EXPECT_EQ(store->Depth(), 0);
    EXPECT_EQ(rig.plugIn->m_undoNesting, 0);
    // The dialog leaves exactly two calls in the log, a Begin with argument 0 and no undo name and
    // the matching End. A write bracket would pass TRUE and a name, and could leave an undo entry.
    auto calls = store->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, TestEventStore::M_Begin);
    EXPECT_EQ(calls[0].arg, 0u);
    EXPECT_TRUE(calls[0].nullName);
    EXPECT_EQ(calls[1].method, TestEventStore::M_End);
    EXPECT_EQ(calls[1].arg, 0u);

    Script cancel;
    cancel.Then(CheckTreeItem(kTree, L"Note", true)).Then(CheckTreeItem(kTree, L"Channel 1", true)).Then(Press(IDCANCEL));
    EXPECT_EQ(Run(cancel), S_OK);
    EXPECT_TRUE(cancel.Done());
    EXPECT_EQ(rig.plugIn->GetShownKinds(), MIDI_KINDS_ALL);
    EXPECT_EQ(rig.plugIn->GetChannelMask(), 0xFFFFFFFFu);
    EXPECT_EQ(rig.refreshes, 0);
    EXPECT_TRUE(rig.plugIn->m_stateFlags & KWPLUGIN_ROWS_VALID);
}

// Through the module: the list window's Event Filter command and the grid it refreshes.
TEST(EventFilterDialogModuleTest, TheListWindowsFilterCommandHidesNotesFromTheGrid)
{
    long memBefore = testhost::TaskMemOutstanding();
    ModuleRig rig;
    ASSERT_TRUE(rig.Open(
        [](TestEventStore *s) {
            s->AddBlock(s->AddTrack(1, -1, L"Conductor"));
            DWORD track = s->AddTrack(2, -1, L"Lead");
            DWORD block = s->AddBlock(track);
            s->AddEvent(track, block, Short(MIDI_KIND_NOTE, 0, 0, 60));
            s->AddEvent(track, block, Short(MIDI_KIND_NOTE, 480, 0, 62));
            s->AddEvent(track, block, Short(MIDI_KIND_CONTROL, 0, 0, 7));
        },
        dlltest::CreatePlugIn, dlltest::Dll().getClassObject, dlltest::kPageClass));
    ASSERT_EQ(rig.GridRows(), 3);
    Script script;
    script.Then([](HWND d) { EXPECT_EQ(Text(d, 0), L"MIDI Event Filter"); })
        .Then(CheckTreeItem(kTree, L"Note", true))
        .Then(Press(IDOK));
    // The command returns when the dialog has closed, so the script has to be armed first. Of the
    // three rows two are notes, which leaves one.
    script.Arm();
    rig.Command(150);
    script.Disarm();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(rig.GridRows(), 1);
    rig.Close();
    EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
}

// Everything hidden by the filter: Delete, Edit, Cut and Copy find nothing to act on, and
// Quantize (applied) leaves the hidden events where they are; the song keeps every event.
TEST(EventFilterDialogModuleTest, WithEveryRowHiddenTheCommandsChangeNothing)
{
    long memBefore = testhost::TaskMemOutstanding();
    ModuleRig rig;
    DWORD track = 0, block = 0;
    ASSERT_TRUE(rig.Open(
        [&](TestEventStore *s) {
            s->AddBlock(s->AddTrack(1, -1, L"Conductor"));
            track = s->AddTrack(2, -1, L"Lead");
            block = s->AddBlock(track);
            // Ticks 7 and 481 lie just beside 0 and 480, so events pulled to such a grid would no
            // longer compare equal to {7, 481}.
            s->AddEvent(track, block, Short(MIDI_KIND_NOTE, 7, 0, 60));
            s->AddEvent(track, block, Short(MIDI_KIND_NOTE, 481, 0, 62));
        },
        dlltest::CreatePlugIn, dlltest::Dll().getClassObject, dlltest::kPageClass));
    ASSERT_EQ(rig.GridRows(), 2);
    Script hide;
    hide.Then(CheckTreeItem(kTree, L"Note", true)).Then(Press(IDOK));
    hide.Arm();
    rig.Command(150);
    hide.Disarm();
    ASSERT_TRUE(hide.Done());
    ASSERT_EQ(rig.GridRows(), 0);
    rig.host->Store()->ClearUndoLog();

    // The button is what the script presses if a dialog opens. For the commands with IDCANCEL no
    // dialog is expected; the step is there so that one opening anyway gets closed and shows up in
    // script.Done().
    struct Case { int command; int button; } cases[] = {{112, IDCANCEL}, {113, IDCANCEL}, {114, IDCANCEL},
                                                        {160, IDOK}, {100, IDCANCEL}, {101, IDCANCEL}};
    for (const Case &c : cases) {
        Script script;
        script.Then(Press(c.button));
        script.Arm();
        rig.Command(c.command);
        script.Disarm();
        std::vector<LONGLONG> times;
        // The times come from the store by locator, because the grid has no rows left to read them
        // through.
        for (const MidiEventLocator &loc : rig.host->Store()->EventLocators(track, block)) {
            MidiEventRecord r;
            rig.host->Store()->GetEvent(loc, &r);
            times.push_back(r.time);
        }
        EXPECT_EQ(times, (std::vector<LONGLONG>{7, 481})) << c.command;
        EXPECT_TRUE(rig.host->Store()->UndoEntries().empty()) << c.command;
        EXPECT_EQ(rig.GridRows(), 0) << c.command;
        EXPECT_EQ(script.Done(), c.command == 160) << c.command;   // only Quantize asks first
    }
    rig.Close();
    EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
}

}  // namespace

// The MIDI Quantize dialog, driven as a user would, on an editor over the test host.
#include "dll_fixture.h"
#include "dialog_driver.h"

#include "editlist/dialogs.h"

#include <string.h>
#include <vector>

namespace {

using namespace dlgdriver;

// Drives the quantize dialog over a three-event song and checks what OK or Cancel leaves behind.
// Each test arms a script of dialog steps, then opens the dialog, and afterwards compares three
// things: the page's settings, the plug-in's packed option word and the events' timing in the
// store. The song's times sit just beside the rounding points of a 960-tick grid, so a wrong
// rounding or a wrongly included row shows up in the numbers. The selection tests depend on row
// numbers, which the fixture fixes by building the rows before any dialog opens.
const int kGridList = 1301, kStarts = 1302, kDurations = 1303, kNotesOnly = 1304, kSelection = 1305;

// A short event of channel 1 with its length (a note's duration).
MidiEventRecord Event(DWORD kind, LONGLONG tick, DWORD length, BYTE d0, BYTE d1)
{
    MidiEventRecord r = testhost::Short(kind, tick, 0, d0, d1);
    r.length = length;
    return r;
}

// The conductor is added first, so the piano is track 1 and its events become rows 0, 1 and 2.
// Selections in the tests name these row numbers.
class QuantizeDialogTest : public DialogSuite {
protected:
    // Track 1 rows in time order: a note at 479 (1000 long), a control change at 1439, a note
    // at 1500 (500 long).
    void SetUp() override
    {
        ASSERT_TRUE(rig.Open([this](TestEventStore *store) {
            DWORD conductor = store->AddTrack(1, -1, L"Conductor");
            store->AddBlock(conductor, L"Block 1");
            track = store->AddTrack(2, -1, L"Piano");
            block = store->AddBlock(track, L"Block 1");
            store->AddEvent(track, block, Event(MIDI_KIND_NOTE, 479, 1000, 60, 100));
            store->AddEvent(track, block, Event(MIDI_KIND_CONTROL, 1439, 0, 7, 90));
            store->AddEvent(track, block, Event(MIDI_KIND_NOTE, 1500, 500, 62, 100));
        }));
        ASSERT_EQ(rig.plugIn->BuildRows(1, -1), S_OK);
        ASSERT_EQ(rig.plugIn->GetRowCount(), 3);
        // Building the song may itself be logged. Clearing here lets a test count only the undo
        // groups that the dialog causes.
        rig.host->Store()->ClearUndoLog();
    }
    void TearDown() override { rig.Close(); }

    // (time, duration) of the track's events in store order.
    std::vector<std::pair<LONGLONG, DWORD>> Timing()
    {
        std::vector<std::pair<LONGLONG, DWORD>> out;
        for (const MidiEventLocator &loc : rig.host->Store()->EventLocators(track, block)) {
            MidiEventRecord r;
            rig.host->Store()->GetEvent(loc, &r);
            // Kinds other than notes report 0, whatever their length field holds, so expected
            // lists can write a control change as {time, 0}.
            out.push_back({r.time, r.kind == MIDI_KIND_NOTE ? r.length : 0});
        }
        return out;
    }

    void Run(Script &script)
    {
        // The script must be armed before the call, since the dialog is worked while that call is
        // still running. Done() then catches a dialog that closed before all steps were played.
        script.Arm();
        EXPECT_EQ(EditList_ShowQuantize(rig.window, rig.page), 0);
        EXPECT_TRUE(script.Done()) << script.StepsRun() << " steps";
    }

    EditorRig rig;
    // Ids handed out by the store in SetUp; Timing uses them to find the events again.
    DWORD track = 0, block = 0;
};

TEST_F(QuantizeDialogTest, WithoutSelectedRowsTheWholeTrackIsQuantized)
{
    rig.page->m_settings.quantizeSelection = 1;   // remembered, but there is nothing selected
    rig.page->m_settings.quantizeNotesOnly = 1;
    Script script;
    script.Then([](HWND d) {
        EXPECT_EQ(Text(d, 0), L"MIDI Quantize");
        std::vector<std::wstring> names = ComboItems(d, kGridList);
        // List positions match the resolution codes 0 to 10, so names[3] is code 3, the quarter
        // triplet, and names[10] is the last code.
        ASSERT_EQ(names.size(), 11u);
        EXPECT_EQ(names[3], L"Quarter Note Triplet");
        EXPECT_EQ(names[10], L"64th Note");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kSelection)));
        EXPECT_EQ(IsDlgButtonChecked(d, kSelection), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, kNotesOnly), BST_CHECKED);
    })
        .Then(SelectData(kGridList, 2))
        .Then(Check(kNotesOnly, false))
        .Then(Press(IDOK));
    Run(script);

    const EditListSettings &s = rig.page->m_settings;
    EXPECT_EQ(s.quantizeGrid, 2u);
    EXPECT_EQ(s.quantizeNotesOnly, 0u);
    // The remembered 1 is replaced by 0: the box was disabled and clear when OK was pressed, and
    // that state is what gets stored.
    EXPECT_EQ(s.quantizeSelection, 0u);
    // The low word 2 is the note index of the quarter, the triplet bit is clear and the three top
    // bits are set.
    EXPECT_EQ(rig.plugIn->GetQuantizeOptions(), 0xE0000002u);
    // Quarter grid: 479 -> 0 (1000 -> 960), the control change 1439 -> 960, 1500 -> 1920 (500 -> 960).
    std::vector<std::pair<LONGLONG, DWORD>> expected = {{0, 960}, {960, 0}, {1920, 960}};
    std::vector<std::pair<LONGLONG, DWORD>> got = Timing();
    // Sorted by time so that the comparison does not depend on the order in which the store keeps
    // changed events.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    std::vector<TestEventStore::UndoGroup> undo = rig.host->Store()->UndoEntries();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].name, L"Quantize MIDI events");
}

TEST_F(QuantizeDialogTest, EachResolutionGivesItsNoteIndexAndTripletBit)
{
    // From code 2 on, an even code is a straight note and the odd code after it is the triplet of
    // the same note. Code 6 gives index 4 without the bit and code 7 gives index 4 with it; code
    // 10 has no triplet partner.
    struct Case { int code; DWORD noteIndex; bool triplet; } cases[] = {
        {0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 2, true},  {4, 3, false}, {5, 3, true},
        {6, 4, false}, {7, 4, true},  {8, 5, false}, {9, 5, true},  {10, 6, false},
    };
    for (const Case &c : cases) {
        // Bits 16 to 28 other than the triplet bit stay as they were.
        rig.plugIn->SetQuantizeOptions(0x00010000u | CMidiPlugInBase::QUANTIZE_TRIPLET | 5u);
        Script script;
        script.Then(SelectData(kGridList, c.code)).Then(Check(kStarts, true)).Then(Check(kDurations, false))
            .Then(Press(IDOK));
        Run(script);
        // The word was seeded with the triplet bit set and index 5, so a straight resolution
        // passes only if the dialog clears the bit and replaces the index.
        DWORD options = rig.plugIn->GetQuantizeOptions();
        EXPECT_EQ(rig.page->m_settings.quantizeGrid, (DWORD)c.code);
        EXPECT_EQ(options & 0xFFFFu, c.noteIndex) << c.code;
        EXPECT_EQ((options & CMidiPlugInBase::QUANTIZE_TRIPLET) != 0, c.triplet) << c.code;
        // The mask leaves out the low word and the triplet bit, which are checked above. What
        // remains must be the seeded 0x00010000 plus the starts and enabled flags; a durations
        // flag would fail here because its box was cleared.
        EXPECT_EQ(options & 0xFFFD0000u, 0x00010000u | CMidiPlugInBase::QUANTIZE_STARTS |
                                             CMidiPlugInBase::QUANTIZE_ENABLED)
            << c.code;
        // The way back: the option word alone must give the code that was chosen in the list.
        EXPECT_EQ(CMidiPlugInBase::QuantizeCodeOf(options), c.code);
    }
}

TEST_F(QuantizeDialogTest, CancelChangesNeitherSettingsNorOptionsNorEvents)
{
    rig.plugIn->SetQuantizeOptions(0x12345u);
    EditListSettings before = rig.page->m_settings;
    Script script;
    // Several controls are changed before Cancel, so a handler that stored a choice at once, as
    // the port lists of the Preferences dialog do, would be noticed.
    script.Then(SelectData(kGridList, 9)).Then(Check(kStarts, false)).Then(Check(kNotesOnly, false))
        .Then(Press(IDCANCEL));
    Run(script);
    EXPECT_EQ(memcmp(&before, &rig.page->m_settings, sizeof(before)), 0);
    EXPECT_EQ(rig.plugIn->GetQuantizeOptions(), 0x12345u);
    EXPECT_TRUE(rig.host->Store()->Groups().empty());
}

// Rows 1 and 0, given last row first: the control change is left alone when only notes count,
// and the note outside the selection keeps its place.
TEST_F(QuantizeDialogTest, SelectionOnlyWithNotesOnly)
{
    // First row 1, last row 0, columns 0 to 6: the ends are reversed, and row 2 stays outside.
    rig.selection = {{1, 0, 0, 6}};
    rig.page->m_settings.quantizeSelection = 1;
    Script script;
    script.Then([](HWND d) {
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kSelection)));
        EXPECT_EQ(IsDlgButtonChecked(d, kSelection), BST_CHECKED);
    })
        .Then(SelectData(kGridList, 2))
        .Then(Check(kNotesOnly, true))
        .Then(Press(IDOK));
    Run(script);
    std::vector<std::pair<LONGLONG, DWORD>> got = Timing();
    std::sort(got.begin(), got.end());
    // Only 479 moves, to 0, with its length 1000 cut to 960. The control change keeps 1439 and the
    // unselected note keeps 1500 and 500.
    std::vector<std::pair<LONGLONG, DWORD>> expected = {{0, 960}, {1439, 0}, {1500, 500}};
    EXPECT_EQ(got, expected);
    // No edit may be left waiting in the plug-in once the dialog has closed.
    EXPECT_EQ(rig.plugIn->GetPendingModifyCount(), 0);
    EXPECT_EQ(rig.page->m_settings.quantizeSelection, 1u);
}

// A range that reaches the header row holds every row of its columns, whichever row its other
// end is on, as the grid shows it.
TEST_F(QuantizeDialogTest, ARangeToTheHeaderRowQuantizesEveryRow)
{
    // The header is the last end, the first end, then both. The second range names only row 1
    // besides the header, yet row 2 must be quantized too.
    KwSpreadRange ranges[] = {{2, 0, KWSP_HEADER, 6}, {KWSP_HEADER, 0, 1, 6}, {KWSP_HEADER, 0, KWSP_HEADER, 6}};
    for (const KwSpreadRange &range : ranges) {
        // The first pass uses the song SetUp already made. Later passes need a new one, since
        // events already on the grid would pass without being touched.
        if (&range != ranges) {   // a fresh song for each range
            TearDown();
            SetUp();
        }
        rig.selection = {range};
        rig.page->m_settings.quantizeSelection = 1;
        Script script;
        script.Then(SelectData(kGridList, 2)).Then(Check(kNotesOnly, true)).Then(Press(IDOK));
        Run(script);
        std::vector<std::pair<LONGLONG, DWORD>> got = Timing();
        std::sort(got.begin(), got.end());
        // The note of row 2 moves from 1500 to 1920, which proves that the whole column was taken;
        // the control change stays because only notes count.
        std::vector<std::pair<LONGLONG, DWORD>> expected = {{0, 960}, {1439, 0}, {1920, 960}};
        EXPECT_EQ(got, expected) << range.uFirstRow << " " << range.uLastRow;
    }
}

}  // namespace

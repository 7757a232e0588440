// The Insert/Edit MIDI Event dialog driven as a user drives it, on the program's own copy of the
// editor, with the test host's store, undo log and task memory checked afterwards.
#include <gtest/gtest.h>

#include "dialog_driver.h"
#include "dll_fixture.h"
#include "editlist/dialogs.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

using namespace dlgdriver;

// Control ids of the dialog.
enum {
    // Parameter 4 and its label break the run of the first three (1246 to 1248, then 1253), so
    // code that walks the parameters must list their ids and cannot count upwards.
    kTrack = 1229, kKind = 1244, kSubType = 1249, kStart = 1245, kChannel = 1260,
    kParam1 = 1246, kParam2 = 1247, kParam3 = 1248, kParam4 = 1253,
    kLabel1 = 1250, kLabel2 = 1251, kLabel3 = 1252, kLabel4 = 1254,
    kMetaText = 1262, kMetaLabel = 1263,
};

Step ExpectText(int id, std::wstring text)
{
    // The id and the text are captured by value because the step runs later, when the dialog is up
    // and the arguments of this call are gone.
    return [id, text](HWND d) { EXPECT_EQ(Text(d, id), text) << "control " << id; };
}

Step ExpectShown(int id, bool shown)
{
    return [id, shown](HWND d) { EXPECT_EQ(Shown(d, id), shown) << "control " << id; };
}

using testhost::Short;

// For meta events the first byte is the meta type and the text or value follows it. Sysex buffers
// carry the whole message, from 0xF0 to 0xF7.
MidiEventRecord Buffer(DWORD kind, LONGLONG tick, const std::vector<BYTE> &bytes)
{
    return testhost::Buffer(kind, tick, bytes.data(), (DWORD)bytes.size());
}

const std::vector<BYTE> kSysex = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const std::vector<BYTE> kVerse = {0x01, 'V', 'e', 'r', 's', 'e'};

// This is a reference to the recorder's own list, not a copy, so a message box raised while a
// script runs is visible here at once, even to a later step of the same script.
std::vector<std::wstring> &g_messages = MessageBoxes::Texts();

struct Stored {
    MidiEventLocator locator;
    MidiEventRecord record;
    std::vector<BYTE> data;
};

// Each test gets a fresh editor holding the same small song. A test builds a script of steps, runs
// the dialog with RunInsert or RunEdit, then compares the store with what it held before.
class EventDialogTest : public DialogSuite {
protected:
    void SetUp() override
    {
        // The count is taken before the rig opens, so that everything the editor and the dialog
        // allocate falls between this reading and the one in TearDown.
        memBefore = testhost::TaskMemOutstanding();
        MessageBoxes::Start();
        // Open hands the store to Song, which also fills the id members. Those ids are valid only
        // after this line.
        ASSERT_TRUE(rig.Open([this](TestEventStore *s) { Song(s); }));
        // The index is zero-based: 0 is the conductor and 1 is "Lead", the track the dialog is
        // expected to preselect.
        rig.plugIn->m_currentTrack = 1;
        // Rows 3 and 4 and row 5 selected: the lowest is the note at 960 ticks.
        rig.selection = {{3, 0, 4, 0}, {5, 0, 5, 0}};
        // The log starts empty so that the tests can count undo entries and attribute each one to
        // the dialog.
        Store()->ClearUndoLog();
    }
    void TearDown() override
    {
        MessageBoxes::Stop();
        // The rig must be closed before the count is compared, because memory still held by an
        // open editor would otherwise look like a leak.
        rig.Close();
        EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
    }

    // Conductor; "Lead" with no fixed channel; an unnamed track on fixed channel 10. The host
    // counts 960 ticks a quarter in 4/4: 3840 a measure.
    void Song(TestEventStore *s)
    {
        // The second argument is the fixed channel, counted from zero, and -1 stands for none.
        conductor = s->AddTrack(1, -1, L"Conductor");
        conductorBlock = s->AddBlock(conductor);
        // 0x51 is the tempo type, and 07 A1 20 is 500000 microseconds a quarter note, which is 120
        // BPM. This is the value the tempo field shows when a new tempo event is chosen.
        s->AddEvent(conductor, conductorBlock, Buffer(MIDI_KIND_META, 0, {0x51, 0x07, 0xA1, 0x20}));
        lead = s->AddTrack(2, -1, L"Lead");
        leadBlock = s->AddBlock(lead);
        // Arguments after the kind are tick, channel and data bytes. Events are added in time
        // order, so the selection's row 3 is the fourth one, the note at 960. Changing this list
        // shifts the rows and the start time the insert tests expect.
        s->AddEvent(lead, leadBlock, Short(MIDI_KIND_CONTROL, 0, 2, 7, 100));
        program = s->AddEvent(lead, leadBlock, Short(MIDI_KIND_PROGRAM, 0, 0, 5));
        s->AddEvent(lead, leadBlock, Short(MIDI_KIND_NOTE, 480, 0, 60, 90));
        s->AddEvent(lead, leadBlock, Short(MIDI_KIND_NOTE, 960, 0, 64, 90));
        text = s->AddEvent(lead, leadBlock, Buffer(MIDI_KIND_META, 1920, kVerse));
        s->AddEvent(lead, leadBlock, Short(MIDI_KIND_NOTE, 2400, 0, 67, 90));
        sysex = s->AddEvent(lead, leadBlock, Buffer(MIDI_KIND_SYSEX, 3840, kSysex));
        // Channel 9 counted from zero is shown to the user as 10. With no name, the track appears
        // in the dialog's list as "Track 3".
        fixed = s->AddTrack(3, 9, nullptr);
        fixedBlock = s->AddBlock(fixed);
    }

    TestEventStore *Store() { return rig.host->Store(); }

    std::vector<Stored> Events(DWORD track, DWORD block)
    {
        std::vector<Stored> out;
        for (const MidiEventLocator &l : Store()->EventLocators(track, block)) {
            Stored s;
            s.locator = l;
            // The record holds the fixed fields, while the bytes of a sysex or meta event are
            // collected separately in data.
            Store()->GetEvent(l, &s.record, &s.data);
            out.push_back(s);
        }
        return out;
    }

    // The events of a block that were not there before.
    std::vector<Stored> Added(const std::vector<Stored> &before, DWORD track, DWORD block)
    {
        std::vector<Stored> out;
        for (const Stored &s : Events(track, block)) {
            bool old = false;
            // Events are matched by id alone, so an event that was changed in place counts as old
            // and is not reported.
            for (const Stored &b : before) old = old || b.locator.event == s.locator.event;
            if (!old) out.push_back(s);
        }
        return out;
    }

    Stored Event(DWORD id, DWORD track, DWORD block)
    {
        Stored s;
        // The initialiser order is track, block, event, which differs from the order of this
        // method's parameters.
        s.locator = {track, block, id};
        Store()->GetEvent(s.locator, &s.record, &s.data);
        return s;
    }

    HRESULT RunInsert(Script &script)
    {
        // The script has to be armed before the dialog opens, since the next call returns only
        // after the dialog has closed. For the same reason a script must end with a step that
        // closes it.
        script.Arm();
        HRESULT hr = EditList_ShowInsertEvent(rig.window, rig.page);
        script.Disarm();
        return hr;
    }

    HRESULT RunEdit(Script &script, DWORD track, DWORD block, DWORD event, BOOL keepKind)
    {
        script.Arm();
        // With keepKind TRUE the kind list holds just the event's own kind. With FALSE it offers
        // the nine insertable kinds as well, so a sysex or a program change sees ten entries.
        HRESULT hr = EditList_ShowEditEvent(rig.window, rig.page, track, block, event, keepKind);
        script.Disarm();
        return hr;
    }

    long memBefore = 0;
    EditorRig rig;
    DWORD conductor = 0, conductorBlock = 0, lead = 0, leadBlock = 0, fixed = 0, fixedBlock = 0;
    DWORD program = 0, text = 0, sysex = 0;
};

// Checks every default of a fresh insert. The selected note at tick 960 lies one beat into the
// first measure, and positions count measures and beats from one, hence 1.2.000.
TEST_F(EventDialogTest, InsertOpensOnANoteAtTheFirstSelectedRow)
{
    Script script;
    script
        .Then([](HWND d) {
            EXPECT_EQ(Text(d, 0), L"Insert MIDI Event");
            EXPECT_EQ(Text(d, IDOK), L"Insert");
            EXPECT_EQ(Text(d, IDCANCEL), L"Close");
            EXPECT_EQ(ComboItems(d, kTrack), (std::vector<std::wstring>{L"Conductor", L"Lead", L"Track 3"}));
            EXPECT_EQ(ComboSelectionText(d, kTrack), L"Lead");
            // Sysex and Program Change are not among these nine. They appear only as an extra
            // entry when such an event is edited.
            EXPECT_EQ(ComboCount(d, kKind), 9);
            EXPECT_EQ(ComboSelectionText(d, kKind), L"Note On");
            EXPECT_EQ(ComboSelectionData(d, kKind), (LPARAM)MIDI_KIND_NOTE);
            EXPECT_FALSE(Shown(d, kSubType));
            EXPECT_FALSE(Shown(d, kMetaText));
        })
        .Then(ExpectText(kStart, L"1.2.000"))
        .Then([](HWND d) {
            EXPECT_EQ(Text(d, kChannel), L"1");
            EXPECT_FALSE(ReadOnly(d, kChannel));
            const int labels[] = {kLabel1, kLabel2, kLabel3, kLabel4};
            const int params[] = {kParam1, kParam2, kParam3, kParam4};
            const wchar_t *captions[] = {L"N&ote:", L"On &velocity:", L"O&ff velocity:", L"&Duration:"};
            // A duration counts measures and beats from zero, unlike a start time, so 960 ticks
            // read 0.1.000 here but 1.2.000 in the start field.
            const wchar_t *values[] = {L"60", L"64", L"0", L"0.1.000"};   // one beat, zero-based
            for (int n = 0; n < 4; ++n) {
                EXPECT_TRUE(Shown(d, params[n])) << n;
                EXPECT_EQ(Text(d, labels[n]), captions[n]);
                EXPECT_EQ(Text(d, params[n]), values[n]);
            }
        })
        .Then(Press(IDCANCEL));
    auto before = Events(lead, leadBlock);
    EXPECT_EQ(RunInsert(script), S_OK);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(Added(before, lead, leadBlock).empty());
    // Closing without an insert must leave neither an undo group nor one still open, which a depth
    // other than zero would reveal.
    EXPECT_TRUE(Store()->Groups().empty());
    EXPECT_EQ(Store()->Depth(), 0);
}

// Insert leaves the dialog open, so pressing it twice writes two equal events. Each press gets its
// own undo entry, and the user can take them back one at a time.
TEST_F(EventDialogTest, TwoControlChangesInsertedAndTheControllerRememberedForTheNextInsert)
{
    Script script;
    script.Then(SelectData(kKind, MIDI_KIND_CONTROL))
        .Then([](HWND d) {
            EXPECT_TRUE(Shown(d, kSubType));
            // There is one entry for each controller number from 0 to 127. Parameter 1 only
            // mirrors the choice and is therefore read-only.
            EXPECT_EQ(ComboCount(d, kSubType), 128);
            EXPECT_TRUE(ReadOnly(d, kParam1));
            EXPECT_FALSE(Shown(d, kParam3));
        })
        .Then(SelectData(kSubType, 7))
        .Then(ExpectText(kParam1, L"7"))
        .Then(Type(kParam2, L"100"))
        .Then(Press(IDOK))
        .Then(Press(IDOK))
        .Then(Press(IDCANCEL));
    auto before = Events(lead, leadBlock);
    EXPECT_EQ(RunInsert(script), S_OK);
    EXPECT_TRUE(script.Done());

    auto added = Added(before, lead, leadBlock);
    ASSERT_EQ(added.size(), 2u);
    for (const Stored &s : added) {
        EXPECT_EQ(s.record.kind, (DWORD)MIDI_KIND_CONTROL);
        EXPECT_EQ(s.record.data[0], 7);
        EXPECT_EQ(s.record.data[1], 100);
        // Inserting does not advance the start time: both events land on tick 960, the time the
        // dialog opened with.
        EXPECT_EQ(s.record.time, 960);
        EXPECT_EQ(s.record.unit, (DWORD)MIDI_UNIT_TICKS);
    }
    auto undo = Store()->UndoEntries();
    ASSERT_EQ(undo.size(), 2u);
    for (const auto &g : undo) {
        EXPECT_EQ(g.name, L"Insert MIDI Event");
        ASSERT_EQ(g.ops.size(), 1u);
        EXPECT_EQ(g.ops[0].method, TestEventStore::M_Insert);
    }
    // The page's settings outlive the dialog. They are what carries the kind and the controller
    // into the second script below.
    EXPECT_EQ(rig.page->m_settings.lastKind, (DWORD)MIDI_KIND_CONTROL);
    EXPECT_EQ(rig.page->m_settings.lastData1, 7u);

    Script next;
    next.Then([](HWND d) {
            EXPECT_EQ(ComboSelectionData(d, kKind), (LPARAM)MIDI_KIND_CONTROL);
            EXPECT_EQ(ComboSelectionData(d, kSubType), 7);
            EXPECT_EQ(ComboSelectionText(d, kSubType), L"Main Volume MSB");
            EXPECT_EQ(Text(d, kParam1), L"7");
            EXPECT_EQ(Text(d, kLabel1), L"Co&ntroller:");
        })
        .Then(Press(IDCANCEL));
    EXPECT_EQ(RunInsert(next), S_OK);
    EXPECT_TRUE(next.Done());
}

// One insert each: the steps, then the event the store received.
struct InsertCase {
    const char *name;
    std::vector<Step> steps;
    DWORD kind;
    // Selects which track and block the result is looked up in. The steps must choose the same
    // track in the dialog, or nothing new will be found there.
    bool fixedTrack;            // inserted into the track with the fixed channel
    LONGLONG time;
    // Counted from zero, one less than the field shows: 17 typed is limited to 16 and stored as
    // 15. It is not compared for meta events, whose channel field is hidden.
    DWORD channel;
    std::vector<BYTE> bytes;    // data bytes (short kinds: the four) or buffer
    // In ticks, at most 0x7FFFFFFF. Typing 600000 measures would make 2304000000 and is refused,
    // so the earlier value returns. 2147483647 is accepted and reads 559240.2.127: 559240 measures
    // are 2147481600 ticks, two beats add 1920, and 127 remain.
    DWORD length;               // notes: the duration
};

TEST_F(EventDialogTest, FieldsReadBackAsTheUserLeavesThem)
{
    const std::wstring words(300, L'a');
    // The expected buffer is the type byte followed by 255 characters, 256 bytes in all. The limit
    // applies to the text and does not include the type.
    std::vector<BYTE> cut(1, 0x05);
    cut.insert(cut.end(), 255, 'a');
    // Each row types into a field and, where the dialog corrects the entry, checks the corrected
    // text before inserting. For tempo, 20 is raised to 40 BPM, stored as 60000000 / 40 = 1500000
    // microseconds, or 16 E3 60. The start 3.2.0 becomes two measures and a beat, 2 * 3840 + 960 =
    // 8640 ticks. Pitch bend is shown around a centre of zero, so -8192 is stored as two zero
    // bytes.
    const InsertCase cases[] = {
        {"tempo from 20 typed becomes 40 BPM",
         {SelectData(kKind, MIDI_KIND_META), SelectData(kSubType, 0x51), ExpectShown(kChannel, false),
          ExpectText(kLabel1, L"Te&mpo:"), ExpectText(kParam1, L"120.000 BPM"), Type(kParam1, L"20"),
          ExpectText(kParam1, L"40.000 BPM")},
         MIDI_KIND_META, false, 960, 0, {0x51, 0x16, 0xE3, 0x60}, 0},
        {"channel 0 becomes 1", {Type(kChannel, L"0"), ExpectText(kChannel, L"1")},
         MIDI_KIND_NOTE, false, 960, 0, {60, 64, 0, 0}, 960},
        {"channel 17 becomes 16", {Type(kChannel, L"ch 17"), ExpectText(kChannel, L"16")},
         MIDI_KIND_NOTE, false, 960, 15, {60, 64, 0, 0}, 960},
        {"start time 3.2.0, then an unreadable time keeps it",
         {Type(kStart, L"3.2.0"), ExpectText(kStart, L"3.2.000"), Type(kStart, L"x.2"),
          ExpectText(kStart, L"3.2.000")},
         MIDI_KIND_NOTE, false, 2 * 3840 + 960, 0, {60, 64, 0, 0}, 960},
        {"note by name and a duration of one measure",
         {Type(kParam1, L"C#5"), ExpectText(kParam1, L"61"), Type(kParam4, L"1.0.0"), ExpectText(kParam4, L"1.0.000"),
          Type(kParam2, L"200"), ExpectText(kParam2, L"127")},
         MIDI_KIND_NOTE, false, 960, 0, {61, 127, 0, 0}, 3840},
        {"packed RPN shows its number and keeps its first two parameters",
         {SelectData(kKind, MIDI_KIND_RPN), SelectData(kSubType, 2), ExpectText(kParam2, L"2"),
          [](HWND d) {
              // The first two parameters hold the high and low part of the RPN number, here 0 and
              // 2, and come from the subtype list. Only the value in parameter 3 can be typed.
              // Leaving the read-only field afterwards must not alter the number.
              EXPECT_TRUE(ReadOnly(d, kParam1));
              EXPECT_TRUE(ReadOnly(d, kParam2));
              EXPECT_FALSE(ReadOnly(d, kParam3));
              EXPECT_EQ(ComboSelectionText(d, kSubType), L"Coarse Tuning");
          },
          Leave(kParam2), ExpectText(kParam2, L"2"), Type(kParam3, L"3")},
         MIDI_KIND_RPN, false, 960, 0, {0, 2, 3, 0}, 0},
        {"channel pressure takes parameter 1", {SelectData(kKind, MIDI_KIND_CHANPRESSURE), Type(kParam1, L"77")},
         MIDI_KIND_CHANPRESSURE, false, 960, 0, {77, 0, 0, 0}, 0},
        {"pitch bend at its lowest",
         {SelectData(kKind, MIDI_KIND_PITCHBEND), ExpectText(kParam1, L"0"), Type(kParam1, L"-8192"),
          ExpectText(kParam1, L"-8192")},
         MIDI_KIND_PITCHBEND, false, 960, 0, {0, 0, 0, 0}, 0},
        {"a track with a fixed channel shows it read-only",
         {SelectData(kTrack, 2), ExpectText(kChannel, L"10"),
          [](HWND d) { EXPECT_TRUE(ReadOnly(d, kChannel)); }},
         MIDI_KIND_NOTE, true, 960, 9, {60, 64, 0, 0}, 960},
        {"a track name typed as meta text",
         {SelectData(kKind, MIDI_KIND_META), SelectData(kSubType, 0x03), ExpectShown(kParam1, false),
          ExpectShown(kMetaText, true), ExpectText(kMetaLabel, L"Track Name"), Type(kMetaText, L"Intro")},
         MIDI_KIND_META, false, 960, 0, {0x03, 'I', 'n', 't', 'r', 'o'}, 0},
        {"a lyric longer than a meta text holds is cut to 255 bytes",
         {SelectData(kKind, MIDI_KIND_META), SelectData(kSubType, 0x05), Type(kMetaText, words)},
         MIDI_KIND_META, false, 960, 0, cut, 0},
        {"meta then back to a note frees the meta buffer",
         {SelectData(kKind, MIDI_KIND_META), SelectData(kSubType, 0x58), SelectData(kKind, MIDI_KIND_NOTE),
          ExpectText(kParam4, L"0.1.000")},
         MIDI_KIND_NOTE, false, 960, 0, {60, 64, 0, 0}, 960},
        {"an emptied channel keeps the channel",
         {Type(kChannel, L"5"), Type(kChannel, L""), ExpectText(kChannel, L"5"), Type(kChannel, L"ch"),
          ExpectText(kChannel, L"5")},
         MIDI_KIND_NOTE, false, 960, 4, {60, 64, 0, 0}, 960},
        {"a duration beyond a note's range reverts",
         {Type(kParam4, L"2.0.0"), Type(kParam4, L"600000.0.0"), ExpectText(kParam4, L"2.0.000")},
         MIDI_KIND_NOTE, false, 960, 0, {60, 64, 0, 0}, 2 * 3840},
        {"a duration just inside the range is taken",
         {Type(kParam4, L"0.0.2147483647"), ExpectText(kParam4, L"559240.2.127")},
         MIDI_KIND_NOTE, false, 960, 0, {60, 64, 0, 0}, 0x7FFFFFFF},
        {"a cleared tempo is no tempo: the field shows the record's again",
         {SelectData(kKind, MIDI_KIND_META), SelectData(kSubType, 0x51), Type(kParam1, L""),
          ExpectText(kParam1, L"120.000 BPM")},
         MIDI_KIND_META, false, 960, 0, {0x51, 0x07, 0xA1, 0x20}, 0},
        {"a cleared lyric is an empty lyric",
         {SelectData(kKind, MIDI_KIND_META), SelectData(kSubType, 0x05), Type(kMetaText, L"la la"),
          Type(kMetaText, L""), ExpectText(kMetaText, L"")},
         MIDI_KIND_META, false, 960, 0, {0x05}, 0},
    };
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.name);
        DWORD track = c.fixedTrack ? fixed : lead, block = c.fixedTrack ? fixedBlock : leadBlock;
        // The cases share one store and their events pile up, so the list has to be taken again
        // for each case.
        auto before = Events(track, block);
        Script script;
        for (const Step &s : c.steps) script.Then(s);
        // The first press writes the event and the second closes the dialog, which an insert keeps
        // open.
        script.Then(Press(IDOK)).Then(Press(IDCANCEL));
        EXPECT_EQ(RunInsert(script), S_OK);
        EXPECT_TRUE(script.Done());
        auto added = Added(before, track, block);
        ASSERT_EQ(added.size(), 1u);
        const MidiEventRecord &r = added[0].record;
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.time, c.time);
        EXPECT_EQ(r.unit, (DWORD)MIDI_UNIT_TICKS);
        // A meta event is compared by its buffer and length. Other kinds are compared by the four
        // data bytes in the record and the channel, and notes also by duration.
        if (c.kind == MIDI_KIND_META) {
            EXPECT_EQ(added[0].data, c.bytes);
            EXPECT_EQ(r.length, (DWORD)c.bytes.size());
        } else {
            EXPECT_EQ(std::vector<BYTE>(r.data, r.data + 4), c.bytes);
            EXPECT_EQ(r.channel, c.channel);
            if (c.kind == MIDI_KIND_NOTE) {
                EXPECT_EQ(r.length, c.length);
            }
        }
        rig.page->m_settings.lastKind = MIDI_KIND_NOTE;   // each case opens on a note
    }
}

// In a code page of double-byte characters the text is cut at a whole character within the
// 255 bytes a meta text holds. Run with LC_ALL=ja_JP.UTF-8 (code page 932) to take part.
TEST_F(EventDialogTest, MetaTextInADoubleByteCodePageFitsItsBytes)
{
    CPINFO info;
    if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize < 2) GTEST_SKIP() << "single-byte code page";
    WCHAR wide = 0;
    // The candidates are a Japanese kana, a Han character and a Korean syllable, so that at least
    // one is likely to exist in any double-byte code page.
    for (WCHAR candidate : {(WCHAR)0x3042, (WCHAR)0x4E00, (WCHAR)0xAC00}) {
        char bytes[4];
        BOOL lost = FALSE;
        // The character must take exactly two bytes without being replaced by the default
        // character, or the byte counts and the round trip below would prove nothing.
        if (WideCharToMultiByte(CP_ACP, 0, &candidate, 1, bytes, 4, nullptr, &lost) == 2 && !lost) {
            wide = candidate;
            break;
        }
    }
    if (!wide) GTEST_SKIP() << "no double-byte character found";
    Script script;
    script.Then(SelectData(kKind, MIDI_KIND_META))
        .Then(SelectData(kSubType, 0x05))
        .Then(Type(kMetaText, std::wstring(200, wide)))
        .Then(Press(IDOK))
        .Then(Press(IDCANCEL));
    auto before = Events(lead, leadBlock);
    EXPECT_EQ(RunInsert(script), S_OK);
    auto added = Added(before, lead, leadBlock);
    ASSERT_EQ(added.size(), 1u);
    const std::vector<BYTE> &data = added[0].data;
    // 200 characters would need 400 bytes. 127 of them take 254, and one more would make 256 and
    // pass the limit of 255, so the odd byte stays unused.
    ASSERT_EQ(data.size(), 255u);   // the type and 127 characters of two bytes
    EXPECT_EQ(data[0], 0x05);
    WCHAR back[256];
    // Decoding starts after the type byte. A conversion failure gives zero, which turns into an
    // empty string and fails the comparison without reading the buffer.
    int n = MultiByteToWideChar(CP_ACP, 0, (const char *)data.data() + 1, 254, back, 256);
    EXPECT_EQ(std::wstring(back, n > 0 ? n : 0), std::wstring(127, wide));
}

TEST_F(EventDialogTest, AFailedInsertKeepsTheDialogAndItsContents)
{
    // Only the first insert fails, so the second press of the same button goes through with the
    // fields as they were left.
    Store()->FailCall(TestEventStore::M_Insert, 1, E_FAIL);
    Script script;
    script.Then(SelectData(kKind, MIDI_KIND_CONTROL))
        .Then(Type(kParam2, L"33"))
        .Then(Press(IDOK))
        .Then([this](HWND d) {
            EXPECT_EQ(Text(d, kParam2), L"33");
            EXPECT_EQ(rig.page->m_settings.lastKind, (DWORD)MIDI_KIND_NOTE);   // nothing remembered
            ASSERT_EQ(g_messages.size(), 1u);   // and the user is told why
            // 0x80004005 is the value of E_FAIL, the error injected above, so the message must
            // carry the store's own code.
            EXPECT_NE(g_messages[0].find(L"0x80004005"), std::wstring::npos) << g_messages[0];
        })
        .Then(Press(IDOK))
        .Then(Press(IDCANCEL));
    auto before = Events(lead, leadBlock);
    EXPECT_EQ(RunInsert(script), S_OK);
    EXPECT_TRUE(script.Done());
    auto added = Added(before, lead, leadBlock);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].record.data[1], 33);
    // The refused attempt must leave no undo entry behind; the single one belongs to the insert
    // that worked.
    EXPECT_EQ(Store()->UndoEntries().size(), 1u);
    EXPECT_EQ(rig.page->m_settings.lastKind, (DWORD)MIDI_KIND_CONTROL);
}

TEST_F(EventDialogTest, EditingASysexMovesItAndKeepsItsData)
{
    Script script;
    script
        .Then([](HWND d) {
            EXPECT_EQ(Text(d, 0), L"Edit MIDI Event");
            EXPECT_EQ(Text(d, IDOK), L"OK");
            EXPECT_EQ(Text(d, IDCANCEL), L"Cancel");
            // An edit cannot move the event to another track, so the list holds only its own. The
            // kind list is just as short because keepKind is TRUE.
            EXPECT_EQ(ComboItems(d, kTrack), std::vector<std::wstring>{L"Lead"});
            EXPECT_EQ(ComboItems(d, kKind), std::vector<std::wstring>{L"Sysex"});
            EXPECT_EQ(Text(d, kStart), L"2.1.000");
            // A sysex has no editable parameters. Its bytes are never shown, so the dialog has to
            // carry them through to the write unchanged.
            for (int id : {kParam1, kParam2, kParam3, kParam4, kMetaText, kSubType}) EXPECT_FALSE(Shown(d, id)) << id;
        })
        .Then(Type(kStart, L"3.1.0"))
        .Then(Press(IDOK));
    EXPECT_EQ(RunEdit(script, lead, leadBlock, sysex, TRUE), S_OK);
    EXPECT_TRUE(script.Done());
    Stored s = Event(sysex, lead, leadBlock);
    EXPECT_EQ(s.record.kind, (DWORD)MIDI_KIND_SYSEX);
    // 3.1.0 is the start of the third measure, two full measures of 3840 ticks after zero.
    EXPECT_EQ(s.record.time, 2 * 3840);
    EXPECT_EQ(s.data, kSysex);
    auto undo = Store()->UndoEntries();
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0].name, L"Edit MIDI Event");
    ASSERT_EQ(undo[0].ops.size(), 1u);
    EXPECT_EQ(undo[0].ops[0].method, TestEventStore::M_Modify);
    // The edit is one Modify call that writes all the fields at once, not a separate operation for
    // each field changed.
    EXPECT_EQ(undo[0].ops[0].mask, (DWORD)MIDI_MASK_ALL);
}

TEST_F(EventDialogTest, EditingAMetaTextWritesTheNewText)
{
    Script script;
    script.Then(ExpectShown(kMetaText, true))
        .Then(ExpectText(kMetaText, L"Verse"))
        .Then(ExpectShown(kChannel, false))
        .Then(Type(kMetaText, L"Chorus"))
        .Then(Press(IDOK));
    EXPECT_EQ(RunEdit(script, lead, leadBlock, text, TRUE), S_OK);
    EXPECT_TRUE(script.Done());
    // Only the text is replaced. The type byte 0x01 in front of it is kept, and the buffer grows
    // from six bytes to seven.
    EXPECT_EQ(Event(text, lead, leadBlock).data, (std::vector<BYTE>{0x01, 'C', 'h', 'o', 'r', 'u', 's'}));
}

TEST_F(EventDialogTest, EditingAProgramChangeOffersTheKindsAndTakesParameter1)
{
    Script script;
    script
        .Then([](HWND d) {
            EXPECT_EQ(ComboCount(d, kKind), 10);   // the nine kinds and the event's own
            EXPECT_EQ(ComboSelectionText(d, kKind), L"Program Change");
            EXPECT_EQ(Text(d, kLabel1), L"Pa&tch:");
            EXPECT_EQ(Text(d, kParam1), L"5");
            EXPECT_FALSE(Shown(d, kParam2));
        })
        .Then(Type(kParam1, L"33"))
        .Then(Press(IDOK));
    EXPECT_EQ(RunEdit(script, lead, leadBlock, program, FALSE), S_OK);
    EXPECT_TRUE(script.Done());
    Stored s = Event(program, lead, leadBlock);
    EXPECT_EQ(s.record.kind, (DWORD)MIDI_KIND_PROGRAM);
    // The patch number is the first data byte, and it is stored as typed, without an offset.
    EXPECT_EQ(s.record.data[0], 33);
}

TEST_F(EventDialogTest, EditCancelledOrFailedWritesNothingUntilItSucceeds)
{
    // Cancel: nothing written.
    Script cancel;
    cancel.Then(Type(kStart, L"4.1.0")).Then(Press(IDCANCEL));
    // Cancelling also returns S_OK, so the result does not tell whether anything was written. The
    // store has to be checked.
    EXPECT_EQ(RunEdit(cancel, lead, leadBlock, sysex, TRUE), S_OK);
    EXPECT_TRUE(cancel.Done());
    EXPECT_EQ(Event(sysex, lead, leadBlock).record.time, 3840);
    EXPECT_TRUE(Store()->UndoEntries().empty());

    // A refused write keeps the dialog open with what was typed; the second OK writes it.
    Store()->FailCall(TestEventStore::M_Modify, 1, E_FAIL);
    Script retry;
    retry.Then(Type(kStart, L"4.1.0"))
        .Then(Press(IDOK))
        .Then(ExpectText(kStart, L"4.1.000"))
        .Then([](HWND) {
            // The list is not cleared between the two scripts, so a count of one also shows that
            // the cancelled edit raised no message.
            ASSERT_EQ(g_messages.size(), 1u);
            EXPECT_NE(g_messages[0].find(L"0x80004005"), std::wstring::npos) << g_messages[0];
        })
        .Then(Press(IDOK));
    EXPECT_EQ(RunEdit(retry, lead, leadBlock, sysex, TRUE), S_OK);
    EXPECT_TRUE(retry.Done());
    // 4.1.0 is three measures in, 11520 ticks.
    EXPECT_EQ(Event(sysex, lead, leadBlock).record.time, 3 * 3840);
    EXPECT_EQ(Store()->UndoEntries().size(), 1u);
}

// Edits at the edges: a kind with a buffer left and come back to, a text cleared, and a field
// the host delivered malformed that the user never touched.
TEST_F(EventDialogTest, EditWritesWhatTheUserMeant)
{
    // This tempo event has its type byte but none of the three value bytes, so the field cannot
    // show a real tempo. Leaving it untouched must not invent one.
    const DWORD shortTempo = Store()->AddEvent(conductor, conductorBlock, Buffer(MIDI_KIND_META, 1920, {0x51}));
    // A marker at 1.2345678 s in the host's absolute time: read back from its M.B.T text it
    // would come back in ticks.
    const std::vector<BYTE> coda = {0x06, 'C', 'o', 'd', 'a'};
    MidiEventRecord absolute = Buffer(MIDI_KIND_META, 0, coda);
    // Absolute time counts in units of 100 nanoseconds, so 12345678 is 1.2345678 seconds. The unit
    // must be set along with the time, or the number would be read as ticks.
    absolute.unit = MIDI_UNIT_TIME;
    absolute.time = 12345678;
    const DWORD marker = Store()->AddEvent(lead, leadBlock, absolute);
    // The cases run in order on one store and build on each other: the first sysex case expects
    // the original time of 3840, and the second then moves the event to 7680. Swapping them would
    // break the first.
    struct EditCase {
        const char *name;
        DWORD track, block, event;
        std::vector<Step> steps;
        DWORD kind;
        std::vector<BYTE> data;
        LONGLONG time;
    } cases[] = {
        {"a sysex turned into a note and back keeps its bytes", lead, leadBlock, sysex,
         {[](HWND d) { EXPECT_EQ(ComboCount(d, kKind), 10); }, SelectData(kKind, MIDI_KIND_NOTE),
          ExpectShown(kParam4, true), SelectData(kKind, MIDI_KIND_SYSEX), ExpectShown(kParam4, false)},
         MIDI_KIND_SYSEX, kSysex, 3840},
        {"a sysex turned into a meta event and back keeps its bytes", lead, leadBlock, sysex,
         {SelectData(kKind, MIDI_KIND_META), SelectData(kKind, MIDI_KIND_SYSEX), Type(kStart, L"3.1.0")},
         MIDI_KIND_SYSEX, kSysex, 2 * 3840},
        {"a cleared marker text is written empty", lead, leadBlock, text,
         {Type(kMetaText, L""), ExpectText(kMetaText, L"")}, MIDI_KIND_META, {0x01}, 1920},
        {"a one-byte tempo left alone is written as it was", conductor, conductorBlock, shortTempo,
         {ExpectShown(kParam1, true), Leave(kParam1), Leave(kStart)}, MIDI_KIND_META, {0x51}, 1920},
        {"an event in absolute time left alone keeps its time", lead, leadBlock, marker,
         {Leave(kStart), Leave(kMetaText)}, MIDI_KIND_META, coda, 12345678},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the undo log and the messages are emptied for each case, so the counts below cover
        // a single run of the dialog.
        Store()->ClearUndoLog();
        g_messages.clear();
        Script script;
        for (const Step &s : c.steps) script.Then(s);
        script.Then(Press(IDOK));
        EXPECT_EQ(RunEdit(script, c.track, c.block, c.event, FALSE), S_OK);
        EXPECT_TRUE(script.Done());   // OK closed the dialog
        EXPECT_TRUE(g_messages.empty());
        Stored s = Event(c.event, c.track, c.block);
        EXPECT_EQ(s.record.kind, c.kind);
        EXPECT_EQ(s.data, c.data);
        // For a buffered event the length is the number of bytes in the buffer, with the meta type
        // included.
        EXPECT_EQ(s.record.length, (DWORD)c.data.size());
        EXPECT_EQ(s.record.time, c.time);
        auto undo = Store()->UndoEntries();
        // A plain expectation followed by a check for an empty list lets the remaining cases run.
        // A fatal assertion would end the whole loop.
        EXPECT_EQ(undo.size(), 1u);
        if (!undo.empty()) {
            EXPECT_EQ(undo[0].name, L"Edit MIDI Event");
        }
    }
}

TEST_F(EventDialogTest, EditOfAnEventThatCannotBeReadShowsNoDialog)
{
    Script script;
    // This step is not expected to run. Should the dialog open after all, it closes it, and the
    // test fails on the step count instead of waiting for input.
    script.Then(Press(IDCANCEL));
    HRESULT hr = RunEdit(script, lead, leadBlock, 0xBAD, TRUE);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(script.StepsRun(), 0u);

    // This time the event exists and only the read is refused, so the exact error code must reach
    // the caller.
    Store()->FailCall(TestEventStore::M_Read, 1, E_ACCESSDENIED);
    EXPECT_EQ(RunEdit(script, lead, leadBlock, sysex, TRUE), E_ACCESSDENIED);
    EXPECT_EQ(script.StepsRun(), 0u);
}

// Through the module: the list window's Insert command opens the dialog from the module's own
// resources and texts, and the event lands in the current track.
TEST(EventDialogModuleTest, TheListWindowsInsertCommandInsertsAnEvent)
{
    // There is no fixture here, so the test takes the memory count itself and compares it after
    // closing the rig.
    long memBefore = testhost::TaskMemOutstanding();
    DWORD track = 0, block = 0;
    ModuleRig rig;
    ASSERT_TRUE(rig.Open(
        [&](TestEventStore *s) {
            s->AddBlock(s->AddTrack(1, -1, L"Conductor"));
            // The ids are captured by reference from the setup callback because the checks after
            // the dialog need them.
            track = s->AddTrack(2, -1, L"Lead");
            block = s->AddBlock(track);
            s->AddEvent(track, block, Short(MIDI_KIND_NOTE, 960, 0, 60, 90));
        },
        dlltest::CreatePlugIn, dlltest::Dll().getClassObject, dlltest::kPageClass));
    Script script;
    script
        .Then([](HWND d) {
            EXPECT_EQ(Text(d, 0), L"Insert MIDI Event");
            EXPECT_EQ(ComboSelectionText(d, kTrack), L"Lead");
        })
        .Then(SelectData(kKind, MIDI_KIND_CONTROL))
        .Then(SelectData(kSubType, 10))
        .Then(Type(kParam2, L"64"))
        .Then(Press(IDOK))
        .Then(Press(IDCANCEL));
    size_t before = rig.host->Store()->EventLocators(track, block).size();
    script.Arm();
    // The command runs the dialog to its end before returning, so the script must be armed first,
    // just as with the direct calls.
    rig.Command(110);
    script.Disarm();
    EXPECT_TRUE(script.Done());
    auto after = rig.host->Store()->EventLocators(track, block);
    ASSERT_EQ(after.size(), before + 1);
    bool found = false;
    // The whole block is searched because the new event shares tick 960 with the existing note,
    // and the test does not rely on which of the two comes first.
    for (const MidiEventLocator &l : after) {
        MidiEventRecord r;
        rig.host->Store()->GetEvent(l, &r);
        found = found || (r.kind == MIDI_KIND_CONTROL && r.data[0] == 10 && r.data[1] == 64 && r.time == 960);
    }
    EXPECT_TRUE(found);
    rig.Close();
    EXPECT_EQ(testhost::TaskMemOutstanding(), memBefore);
}

}  // namespace

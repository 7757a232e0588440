// The transport bar's loop fields typed into as a user would: whatever is typed, the host's
// loop stays a sound region and the fields show it again.
#include "dialog_driver.h"
#include "dll_fixture.h"
#include "framework/page_base.h"
#include "resources/resource.h"

#include <string.h>
#include <string>

namespace {

using namespace dlgdriver;

MidiLoopRegion HostLoop(TestHost *host)
{
    MidiLoopRegion loop;
    memset(&loop, 0, sizeof(loop));
    host->Property(MidiProp_LoopRegion, 0, 0, &loop, sizeof(loop));
    return loop;
}

void SetHostLoop(TestHost *host, LONGLONG start, LONGLONG end)
{
    MidiLoopRegion loop = {start, end, MIDI_UNIT_TICKS, 0};
    host->SetProperty(MidiProp_LoopRegion, 0, 0, &loop, sizeof(loop));
}

std::wstring FieldText(HWND window, int id)
{
    WCHAR text[64] = L"";
    GetDlgItemTextW(window, id, text, 64);
    return text;
}

// 4/4 at 960 a quarter; the loop is 1.1.0 to 3.1.0 before each case.
TEST(LoopFields, TypedNonsenseLeavesASoundLoop)
{
    ModuleRig rig;
    ASSERT_TRUE(rig.Open(
        [](TestEventStore *s) {
            s->AddBlock(s->AddTrack(1, -1, L"Conductor"));
            DWORD track = s->AddTrack(2, -1, L"Lead");
            s->AddEvent(track, s->AddBlock(track), testhost::Short(MIDI_KIND_NOTE, 0, 0, 60));
        },
        dlltest::CreatePlugIn, dlltest::Dll().getClassObject, dlltest::kPageClass));
    struct Case {
        int field;
        const wchar_t *typed;
        LONGLONG startAfter, endAfter;
    } cases[] = {
        {IDC_LIST_LOOPSTART, L"-3.1.0", 0, 7680},
        {IDC_LIST_LOOPSTART, L"0.0.0", 0, 7680},
        {IDC_LIST_LOOPSTART, L"1.-2.0", 0, 7680},
        {IDC_LIST_LOOPEND, L"-1.1.0", 0, 7680},
        {IDC_LIST_LOOPEND, L"1.1.-5", 0, 7680},
        {IDC_LIST_LOOPLENGTH, L"-2.1.0", 0, 7680},
        {IDC_LIST_LOOPLENGTH, L"1.1.0", 0, 0},
        {IDC_LIST_LOOPEND, L"1.1.0", 0, 0},
        {IDC_LIST_LOOPSTART, L"x", 0, 7680},
        {IDC_LIST_LOOPEND, L"", 0, 7680},
        {IDC_LIST_LOOPEND, L"99999999999.1.0", 0, 2147483646LL * 3840},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " typed \"" << c.typed << "\"");
        SetHostLoop(rig.host, 0, 7680);
        SendMessageW(rig.window, KWPAGE_MSG_POSITION_CHANGED, 0, 0);   // the host's word of it
        HWND edit = GetDlgItem(rig.window, c.field);
        SetFocus(edit);
        SetWindowTextW(edit, c.typed);
        SendMessageW(rig.window, WM_COMMAND, MAKEWPARAM(c.field, EN_KILLFOCUS), (LPARAM)edit);
        MidiLoopRegion loop = HostLoop(rig.host);
        EXPECT_EQ(loop.start, c.startAfter);
        EXPECT_EQ(loop.end, c.endAfter);
    }
    rig.Close();
}

// The host moves the loop on its own and tells the window (data or transport news): the fields
// catch up, so a user who then clicks into a loop field and leaves it without typing does not
// put the old loop back. A field being typed into keeps the user's text.
TEST(LoopFields, LeavingAFieldUntypedKeepsTheHostsLoop)
{
    ModuleRig rig;
    ASSERT_TRUE(rig.Open([](TestEventStore *s) { s->AddBlock(s->AddTrack(1, -1, L"Conductor")); },
                         dlltest::CreatePlugIn, dlltest::Dll().getClassObject, dlltest::kPageClass));
    const int fields[] = {IDC_LIST_LOOPSTART, IDC_LIST_LOOPEND, IDC_LIST_LOOPLENGTH};
    LONGLONG loops[][2] = {{3840, 7680}, {960, 1920}, {0, 11520}};
    const wchar_t *ends[] = {L"3.1.000", L"1.3.000", L"4.1.000"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "field " << fields[i]);
        SetHostLoop(rig.host, loops[i][0], loops[i][1]);
        SendMessageW(rig.window, i == 1 ? KWPAGE_MSG_DATA_CHANGED : KWPAGE_MSG_POSITION_CHANGED, 0, 0);
        EXPECT_EQ(FieldText(rig.window, IDC_LIST_LOOPEND), ends[i]);
        SetFocus(GetDlgItem(rig.window, fields[i]));
        SetFocus(GetDlgItem(rig.window, 1606));   // away again: the field's EN_KILLFOCUS
        MidiLoopRegion loop = HostLoop(rig.host);
        EXPECT_EQ(loop.start, loops[i][0]);
        EXPECT_EQ(loop.end, loops[i][1]);
    }
    HWND start = GetDlgItem(rig.window, IDC_LIST_LOOPSTART);
    SetFocus(start);
    SetWindowTextW(start, L"2.1.0");
    SendMessageW(start, EM_SETMODIFY, TRUE, 0);   // as typing leaves it
    SetHostLoop(rig.host, 960, 1920);
    SendMessageW(rig.window, KWPAGE_MSG_POSITION_CHANGED, 0, 0);
    EXPECT_EQ(FieldText(rig.window, IDC_LIST_LOOPSTART), L"2.1.0");
    EXPECT_EQ(FieldText(rig.window, IDC_LIST_LOOPEND), L"1.3.000");
    SetFocus(GetDlgItem(rig.window, 1606));
    EXPECT_EQ(HostLoop(rig.host).start, 3840);
    EXPECT_EQ(HostLoop(rig.host).end, 3840);
    // Typed text still counts, even when it reads as the loop's own value.
    SetHostLoop(rig.host, 0, 3840);
    HWND end = GetDlgItem(rig.window, IDC_LIST_LOOPEND);
    SetWindowTextW(end, L"3.1.0");
    SendMessageW(rig.window, WM_COMMAND, MAKEWPARAM(IDC_LIST_LOOPEND, EN_KILLFOCUS), (LPARAM)end);
    EXPECT_EQ(HostLoop(rig.host).end, 7680);
    rig.Close();
}

}  // namespace

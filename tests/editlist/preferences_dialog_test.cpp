// The Preferences dialog: the output and input port lists and what choosing in them sets.
#include "dll_fixture.h"
#include "dialog_driver.h"

#include "editlist/dialogs.h"

#include <string.h>

namespace {

using namespace dlgdriver;

const int kOutput = 1280, kInput = 1281;
const GUID kGuidA = {0x11111111, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kGuidB = {0x22222222, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kGuidC = {0x33333333, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

class PreferencesDialogTest : public DialogSuite {
protected:
    // ports: the host lists two outputs (the second without a name) and one input.
    void Open(bool ports, bool output)
    {
        ASSERT_TRUE(rig.Open([&](TestEventStore *store) {
            BuildSampleSong(store);
            if (ports) {
                rig.host->outputPorts = {{7, kGuidA, L"Synth"}, {9, kGuidB, L""}};
                rig.host->inputPorts = {{4, kGuidC, L"Keyboard"}};
            }
        }));
        if (output) {
            // Attached again, now with a MIDI output.
            out = new TestOutput();
            rig.plugIn->Detach();
            ASSERT_EQ(rig.plugIn->Attach(rig.host->Unknown(), out, 1, 0, nullptr), S_OK);
        }
    }
    void TearDown() override
    {
        rig.Close();
        if (out) out->Release();
    }
    void Run(Script &script)
    {
        script.Arm();
        EXPECT_EQ(EditList_ShowPreferences(rig.window, rig.page), 0);
        EXPECT_TRUE(script.Done()) << script.StepsRun() << " steps";
    }

    EditorRig rig;
    TestOutput *out = nullptr;
};

TEST_F(PreferencesDialogTest, WithoutOutputOrInputPortsBothListsHoldOnlyNone)
{
    Open(false, false);
    Script script;
    script.Then([](HWND d) {
        EXPECT_EQ(Text(d, 0), L"MIDI List Editor Preferences");
        for (int id : {kOutput, kInput}) {
            ASSERT_EQ(ComboCount(d, id), 1) << id;
            EXPECT_EQ(ComboSelectionText(d, id), L"(None)") << id;
            EXPECT_EQ(ComboSelectionData(d, id), -1) << id;
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, id))) << id;
        }
    })
        .Then(Press(IDOK));
    Run(script);
}

TEST_F(PreferencesDialogTest, ListsShowThePortsAndTheCurrentChoice)
{
    Open(true, true);
    rig.plugIn->SetPortId(TRUE, 9);
    rig.plugIn->SetPortId(FALSE, 4);
    Script script;
    script.Then([](HWND d) {
        std::vector<std::wstring> outputs = {L"(None)", L"Synth", L"Port 2"};
        EXPECT_EQ(ComboItems(d, kOutput), outputs);
        EXPECT_EQ(ComboItemData(d, kOutput, 1), 7);
        EXPECT_EQ(ComboSelectionData(d, kOutput), 9);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kOutput)));
        std::vector<std::wstring> inputs = {L"(None)", L"Keyboard"};
        EXPECT_EQ(ComboItems(d, kInput), inputs);
        EXPECT_EQ(ComboSelectionData(d, kInput), 4);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kInput)));
    })
        .Then(SelectData(kOutput, 7))
        .Then(SelectData(kInput, -1))
        .Then(Press(IDOK));
    Run(script);
    EXPECT_EQ(rig.plugIn->GetPortId(TRUE), 7);
    EXPECT_EQ(rig.plugIn->GetPortId(FALSE), -1);
}

// A choice takes effect when it is made: Cancel does not take it back.
TEST_F(PreferencesDialogTest, AChosenPortStaysAfterCancel)
{
    Open(true, true);
    rig.plugIn->SetPortId(TRUE, 7);
    Script script;
    script.Then(SelectData(kOutput, 9)).Then([&](HWND) { EXPECT_EQ(rig.plugIn->GetPortId(TRUE), 9); })
        .Then(Press(IDCANCEL));
    Run(script);
    EXPECT_EQ(rig.plugIn->GetPortId(TRUE), 9);
}

// "(None)" is no port at all: choosing it ends monitoring, so nothing goes out on port -1.
TEST_F(PreferencesDialogTest, NoneSetsNoPortAndEndsMonitoring)
{
    Open(true, true);
    rig.plugIn->SetPortId(TRUE, 7);
    rig.plugIn->SetMonitorFlag(TRUE);
    Script script;
    script.Then(SelectData(kOutput, -1)).Then(Press(IDOK));
    Run(script);
    EXPECT_EQ(rig.plugIn->GetPortId(TRUE), -1);
    EXPECT_FALSE(rig.plugIn->GetMonitorFlag());
}

}  // namespace

namespace {

// The host takes ports away while the dialog is up (the plug-in refreshes its copies): a port
// that has gone cannot be chosen, and the list shows the ports there are now.
TEST_F(PreferencesDialogTest, APortGoneWhileTheDialogIsUpIsNotChosen)
{
    Open(true, true);
    rig.plugIn->SetPortId(TRUE, 9);
    LONG input = 0;   // what the refresh leaves on the input side
    Script script;
    script.Then([&](HWND) {
        rig.host->outputPorts = {{9, kGuidB, L""}};
        rig.host->inputPorts = {};
        rig.plugIn->RefreshOutputPorts();
        rig.plugIn->RefreshInputPorts();
        input = rig.plugIn->GetPortId(FALSE);
    })
        .Then(SelectData(kOutput, 7))
        .Then(SelectData(kInput, 4))
        .Then([&](HWND d) {
            EXPECT_EQ(rig.plugIn->GetPortId(TRUE), 9);
            EXPECT_EQ(rig.plugIn->GetPortId(FALSE), input);
            EXPECT_EQ(ComboItems(d, kOutput), (std::vector<std::wstring>{L"(None)", L"Port 1"}));
            EXPECT_EQ(ComboItemData(d, kOutput, SendDlgItemMessageW(d, kOutput, CB_GETCURSEL, 0, 0)), 9);
            EXPECT_EQ(ComboCount(d, kInput), 1);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kInput)));
        })
        .Then(Press(IDOK));
    Run(script);
    EXPECT_EQ(rig.plugIn->GetPortId(TRUE), 9);
    EXPECT_NE(rig.plugIn->GetPortId(FALSE), 4);
}

}  // namespace

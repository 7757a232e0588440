// The About box: its texts and how it ends.
#include "dll_fixture.h"
#include "dialog_driver.h"

#include "editlist/dialogs.h"

namespace {

using namespace dlgdriver;

class AboutDialogTest : public DialogSuite {
protected:
    void SetUp() override
    {
        owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override { DestroyWindow(owner); }
    HWND owner = nullptr;
};

TEST_F(AboutDialogTest, NamesThePlugInAndItsVersionCentredOnTheOwner)
{
    Script script;
    script.Then([&](HWND d) {
        EXPECT_EQ(Text(d, 0), L"About Zelvane Tovrin 5.0 MIDI List Editor");
        EXPECT_EQ(Text(d, 9965), L"Zelvane Tovrin 5.0 MIDI List Editor");
        EXPECT_EQ(Text(d, 9966), L"Version 1.0 (Build 571)");
        for (int id = 9967; id <= 9972; ++id) EXPECT_FALSE(Text(d, id).empty()) << id;
        RECT a, b;
        GetWindowRect(d, &a);
        GetWindowRect(owner, &b);
        EXPECT_NEAR((a.left + a.right) / 2, (b.left + b.right) / 2, 1);
        EXPECT_NEAR((a.top + a.bottom) / 2, (b.top + b.bottom) / 2, 1);
    })
        .Then(Press(IDOK));
    script.Arm();
    EXPECT_EQ(EditList_ShowAbout(owner), 1);
    EXPECT_TRUE(script.Done());
}

TEST_F(AboutDialogTest, CancelAnswersZero)
{
    Script script;
    script.Then(Press(IDCANCEL));
    script.Arm();
    EXPECT_EQ(EditList_ShowAbout(owner), 0);
    EXPECT_TRUE(script.Done());
}

// Through the module, as the list window's About item opens it: the logo bar is as large as
// its logo, the grey band goes on from the logo to the box's right edge, and below the band the
// box stays dialog grey.
TEST(AboutModuleTest, TheLogoBandRunsAcrossTheBoxAndEndsWithTheLogo)
{
    ModuleRig rig;
    ASSERT_TRUE(rig.Open([](TestEventStore *s) { s->AddBlock(s->AddTrack(1, -1, L"Conductor")); },
                         dlltest::CreatePlugIn, dlltest::Dll().getClassObject, dlltest::kPageClass));
    Script script;
    script.Then([](HWND d) {
        HWND bar = GetDlgItem(d, 9973);
        ASSERT_NE(bar, nullptr);
        RECT logo, client, templ = {0, 0, 236, 20};
        GetWindowRect(bar, &logo);
        MapWindowPoints(nullptr, d, reinterpret_cast<POINT *>(&logo), 2);
        GetClientRect(d, &client);
        MapDialogRect(d, &templ);
        EXPECT_EQ(logo.left, 0);
        EXPECT_EQ(logo.top, 0);
        EXPECT_LT(logo.right, client.right);
        EXPECT_LT(logo.bottom, templ.bottom);   // no taller than the logo it shows
        Shot shot = Capture(d);
        const DWORD grey = ShotColour(RGB(150, 150, 150)), face = ShotColour(GetSysColor(COLOR_BTNFACE));
        const DWORD white = ShotColour(RGB(255, 255, 255));
        int middle = logo.bottom / 2;
        for (int x : {(int)logo.right + 4, (int)(logo.right + client.right) / 2, (int)client.right - 4})
            EXPECT_EQ(shot.At(x, middle), grey) << "band at x " << x;
        EXPECT_EQ(shot.At((logo.right + client.right) / 2, 0), white);   // outlined as the bar outlines it
        for (int x : {4, (int)logo.right + 4, (int)client.right - 4})
            EXPECT_EQ(shot.At(x, logo.bottom + 3), face) << "below the band at x " << x;
    })
        .Then(Press(IDOK));
    script.Arm();
    rig.Command(41001);
    script.Disarm();
    EXPECT_TRUE(script.Done());
    rig.Close();
}

}  // namespace

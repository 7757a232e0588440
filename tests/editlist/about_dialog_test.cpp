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

}  // namespace

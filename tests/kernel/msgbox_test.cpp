// Message boxes: owners and centring of plain boxes, the hooks, and the custom box's buttons,
// details pane, check box and layout, all driven without a person.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/msgbox_internal.h"
#include "msgbox_driver.h"
#include "test_windows.h"

#include <algorithm>
#include <thread>

namespace {

// Tests the message boxes in two ways. With a hook set, no box appears: the hook records the
// arguments and its answer becomes the result. Without one, a real modal box opens, and a
// BoxDriver created beforehand inspects it and presses its buttons from a timer that runs in the
// box's own message loop. The fixture resets the app data around each case, which also clears the
// hooks, and the app data ties them to the calling thread. Locals captured by the steps are filled
// while the box is open and checked after the call returns.
const WCHAR kApp[] = L"Box Test";

// The reset in TearDown matters as much as the one in SetUp: a hook keeps a pointer to a Seen on
// the finished test's stack, and it must not survive into the next case.
class MsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override { KwMsgBoxSetAppData(GetModuleHandleW(NULL), NULL, kApp); }
    void TearDown() override { KwMsgBoxSetAppData(GetModuleHandleW(NULL), NULL, kApp); }
};

struct Seen {
    HWND owner = NULL;
    std::wstring text, caption;
    UINT type = 0;
    int calls = 0;
    int answer = -1;
};

// A null text or caption is recorded as "(null)", since a std::wstring cannot be built from a null
// pointer and a case may need to tell null from empty.
int CALLBACK RecordingHook(void *data, HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    Seen *seen = static_cast<Seen *>(data);
    seen->owner = owner;
    seen->text = text ? text : L"(null)";
    seen->caption = caption ? caption : L"(null)";
    seen->type = type;
    ++seen->calls;
    return seen->answer;
}

// This callback gets no data pointer, so the texts are collected in a global. Cases clear it
// before they count.
std::vector<std::wstring> g_noUiTexts;
void CALLBACK NoUiCallback(LPCWSTR text) { g_noUiTexts.push_back(text); }

RECT ClientRectOf(HWND dlg, int id)
{
    RECT rc = {};
    KwDlgGetControlRect(dlg, NULL, id, &rc);
    return rc;
}

// The app data was set on the test's thread in SetUp, so both hook setters must refuse the second
// thread. Joining the thread at once makes its two results readable without a lock.
TEST_F(MsgBoxTest, HooksAreBoundToTheThreadThatSetTheAppData)
{
    Seen seen;
    EXPECT_TRUE(KwMsgBoxSetHook(RecordingHook, &seen));
    // Both start as TRUE, so the FALSE checked below must come from the calls.
    BOOL fromOther = TRUE, noUiFromOther = TRUE;
    std::thread([&] {
        fromOther = KwMsgBoxSetHook(RecordingHook, &seen);
        noUiFromOther = KwMsgBoxSetNoUIHook(NoUiCallback);
    }).join();
    EXPECT_FALSE(fromOther);
    EXPECT_FALSE(noUiFromOther);
    // Setting the app data again clears the hook: the box is shown and pressed.
    KwMsgBoxSetAppData(GetModuleHandleW(NULL), NULL, kApp);
    // The driver must exist before the box is opened, because the call below does not return until
    // a step has closed the box.
    BoxDriver driver({[](HWND box) { BoxDriver::Press(box, IDCANCEL); }});
    EXPECT_EQ(KwMessageBox((HWND)-1, L"text", NULL, MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(driver.Forced(), 0);
}

TEST_F(MsgBoxTest, HookSeesResolvedOwnerFormattedTextAndGivenCaption)
{
    TestWindow owner(10, 10, 200, 100);
    // Giving the app data an owner lets the first call below pass NULL and still reach the hook
    // with a window.
    KwMsgBoxSetAppData(GetModuleHandleW(NULL), owner, kApp);
    Seen seen;
    seen.answer = IDRETRY;
    ASSERT_TRUE(KwMsgBoxSetHook(RecordingHook, &seen));

    EXPECT_EQ(KwMsgBox(NULL, MB_RETRYCANCEL, L"%d files, %s", 3, L"two"), IDRETRY);
    EXPECT_EQ(seen.owner, (HWND)owner);  // last active popup of the owner: the owner itself
    EXPECT_EQ(seen.text, L"3 files, two");
    EXPECT_EQ(seen.caption, L"(null)");  // the hook sees the caption as given
    EXPECT_EQ(seen.type, (UINT)MB_RETRYCANCEL);

    // The owner -1 asks for no owner at all and overrides the one in the app data, where NULL
    // falls back to it.
    KwMessageBox((HWND)-1, L"100%", L"Mine", MB_OK);
    EXPECT_EQ(seen.owner, (HWND)NULL);
    EXPECT_EQ(seen.text, L"100%");  // KwMessageBox never formats
    EXPECT_EQ(seen.caption, L"Mine");

    // The error code appears in the text as eight lower-case hex digits, and the result is still
    // the hook's answer.
    EXPECT_EQ(KwMsgBoxId(g_hKwKernelLang, NULL, MB_OK, 48327, 0x8004E0FF), IDRETRY);
    EXPECT_EQ(seen.text, L"\n\nError 0x8004e0ff (message missing)");
}

TEST_F(MsgBoxTest, NoUiHookAnswersWithTheDefaultButtonOfEachSet)
{
    // The lowest hex digit of the type picks the button set and the third digit the default
    // button, counted from 0. So 0x102 is Abort, Retry, Ignore with index 1, which answers
    // IDRETRY, and 0x30D has index 3 among five buttons, which answers 102. Sets the box does not
    // know answer IDOK.
    struct Case {
        UINT type;
        int answer;
    } const cases[] = {
        {0x000, IDOK},   {0x001, IDOK},     {0x101, IDCANCEL}, {0x002, IDABORT}, {0x102, IDRETRY},
        {0x202, IDIGNORE}, {0x203, IDCANCEL}, {0x004, IDYES},  {0x104, IDNO},    {0x105, IDCANCEL},
        {0x10A, 100},    {0x30A, IDCANCEL}, {0x20B, 101},      {0x20C, 102},     {0x30D, 102},
        {0x40D, IDCANCEL}, {0x006, IDOK},   {0x00F, IDOK},
    };
    ASSERT_TRUE(KwMsgBoxSetNoUIHook(NoUiCallback));
    for (const Case &c : cases) {
        // Clearing the list each time makes the count below mean one callback for this box.
        g_noUiTexts.clear();
        EXPECT_EQ(KwMessageBox(NULL, L"quiet", NULL, c.type), c.answer) << std::hex << c.type;
        ASSERT_EQ(g_noUiTexts.size(), 1u);
        EXPECT_EQ(g_noUiTexts[0], L"quiet");
    }
    // The custom box goes through the same hook.
    EXPECT_EQ(KwMsgBox_Custom(NULL, 0x10C, NULL, L"x"), IDNO);

    // Another thread gets 0 at once.
    int fromOther = -5;
    // The -5 set beforehand tells a returned 0 from a call that wrote nothing.
    std::thread([&] { fromOther = KwMessageBox((HWND)-1, L"t", NULL, MB_YESNO); }).join();
    EXPECT_EQ(fromOther, 0);
}

// Index 3 lies past the three buttons of Yes, No, Cancel, so there is no default button to answer
// with. The callback then gets the box's text followed by a warning, and the box is shown after
// all, which is why a driver is needed here.
TEST_F(MsgBoxTest, NoUiHookWithAnIndexPastTheButtonsShowsTheBox)
{
    ASSERT_TRUE(KwMsgBoxSetNoUIHook(NoUiCallback));
    g_noUiTexts.clear();
    BoxDriver driver({[](HWND box) { BoxDriver::Press(box, IDNO); }});
    EXPECT_EQ(KwMessageBox((HWND)-1, L"needs a person", NULL, MB_YESNOCANCEL | 0x300), IDNO);
    EXPECT_EQ(driver.Boxes(), 1);
    ASSERT_EQ(g_noUiTexts.size(), 2u);
    EXPECT_EQ(g_noUiTexts[1], L"Invalid Message Box parameter...User intervention is needed!!!!");
}

// One driver serves three boxes in turn. Each step ends its box with OK, so the next step meets
// the next box.
TEST_F(MsgBoxTest, PlainBoxTakesTheAppNameAndIsCentredAThirdDownItsOwner)
{
    TestWindow owner(100, 100, 800, 700, WS_POPUP | WS_VISIBLE);
    RECT box = {}, boxFixed = {};
    // The handles start as 1, so the NULL expected for the last box is known to have been read
    // from it.
    HWND boxOwner = (HWND)1, noOwner = (HWND)1;
    std::wstring caption;
    BoxDriver driver({
        [&](HWND b) {
            GetWindowRect(b, &box);
            caption = BoxDriver::Text(b);
            boxOwner = GetWindow(b, GW_OWNER);
            BoxDriver::Press(b, IDOK);
        },
        [&](HWND b) {
            GetWindowRect(b, &boxFixed);
            BoxDriver::Press(b, IDOK);
        },
        [&](HWND b) {
            noOwner = GetWindow(b, GW_OWNER);
            BoxDriver::Press(b, IDOK);
        },
    });
    EXPECT_EQ(KwMessageBox(owner, L"centred", NULL, MB_OK), IDOK);
    EXPECT_EQ(caption, kApp);
    EXPECT_EQ(boxOwner, (HWND)owner);
    const int w = box.right - box.left, h = box.bottom - box.top;
    // For a box of 200 by 150 this gives left 100 + 300 = 400 and top 100 + 233 - 50 = 283. The
    // two divisions by 3 stay separate, because one combined division could round differently.
    EXPECT_EQ(box.left, 100 + (800 - w) / 2);
    EXPECT_EQ(box.top, 100 + 700 / 3 - h / 3);

    // System-modal with the stop icon is left where the system puts it.
    EXPECT_EQ(KwMessageBox(owner, L"centred", NULL, 0x1010), IDOK);
    EXPECT_NE(boxFixed.top, 100 + 700 / 3 - (boxFixed.bottom - boxFixed.top) / 3);

    KwMsgBoxSetAppData(GetModuleHandleW(NULL), owner, kApp);
    // The app data now names an owner, and -1 must still give a box without one.
    EXPECT_EQ(KwMessageBox((HWND)-1, L"free", NULL, MB_OK), IDOK);
    EXPECT_EQ(noOwner, (HWND)NULL);
    EXPECT_EQ(driver.Forced(), 0);
}

// ---- Custom box

struct SetCase {
    DWORD style;
    // The ids from left to right. The first button must start the group; the last must be the
    // default and is the one pressed to end the box.
    std::vector<int> ids;
    // True for the sets without a Cancel button, except those that offer only OK, which can be
    // closed.
    bool noClose;
};

TEST_F(MsgBoxTest, CustomBoxButtonSetsOrderDefaultAndClose)
{
    const SetCase cases[] = {
        {0x0, {1}, false},          {0x7, {1}, false},          {0x1, {1, 2}, false},
        {0x2, {3, 4, 5}, true},     {0x3, {6, 7, 2}, false},    {0x4, {6, 7}, true},
        {0x5, {4, 2}, false},       {0xA, {6, 100, 7, 2}, false}, {0xB, {6, 7, 101}, true},
        {0xC, {6, 7, 102, 2}, false}, {0xD, {6, 100, 7, 102, 2}, false},
    };
    for (const SetCase &c : cases) {
        std::vector<int> order;
        int defId = 0, groupId = 0;
        bool grayed = false;
        // The index 9 is past the end of even the five-button set. The custom box then takes the
        // last button, where the plain box with a no-UI hook asks for a person.
        const DWORD style = c.style | 0x900;  // default index past the end: the last button
        BoxDriver driver({[&](HWND box) {
            std::vector<std::pair<int, int>> found;
            // The children come in window order, which need not be their order on the screen, so
            // they are sorted by their left edge further down.
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                int id = GetDlgCtrlID(child);
                LONG st = GetWindowLongW(child, GWL_STYLE);
                // The icon 1001 and the text 1003 are no buttons, and hidden buttons belong to
                // other sets.
                if (id == 1002 || id == 1001 || id == 1003 || !(st & WS_VISIBLE))
                    continue;
                found.push_back({(int)ClientRectOf(box, id).left, id});
                // The low four bits of a button's style are its type and have to be compared as a
                // whole, not tested as single flags.
                if ((st & 0xF) == BS_DEFPUSHBUTTON)
                    defId = id;
                if (st & WS_GROUP)
                    groupId = id;
            }
            std::sort(found.begin(), found.end());
            for (auto &f : found)
                order.push_back(f.second);
            // The state has to be read before the press below, which ends the box and its system
            // menu.
            grayed = (GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
            BoxDriver::Press(box, c.ids.back());
        }});
        EXPECT_EQ(KwMsgBox_Custom((HWND)-1, style, NULL, L"Pick one"), c.ids.back()) << c.style;
        EXPECT_EQ(order, c.ids) << c.style;
        EXPECT_EQ(defId, c.ids.back()) << c.style;
        EXPECT_EQ(groupId, c.ids.front()) << c.style;
        EXPECT_EQ(grayed, c.noClose) << c.style;
        EXPECT_EQ(driver.Forced(), 0);
    }
}

// The first step posts the key and the second presses a button if the box is still open. For 0x2
// Escape does nothing, so the result is the Retry pressed afterwards. For 0x3 Escape ends the box
// with IDCANCEL, and Yes is not reached.
TEST_F(MsgBoxTest, EscapeIsIgnoredWithoutCloseAndGivesOkForTheOkSet)
{
    struct Case {
        DWORD style;
        int after;    // pressed after the Escape key, when the box is still open
        int result;
    } const cases[] = {
        {0x2, IDRETRY, IDRETRY},  // no close: Escape does nothing
        {0x0, IDOK, IDOK},        // the OK set ends with 1
        {0x3, IDYES, IDCANCEL},
    };
    for (const Case &c : cases) {
        // A new driver for each case drops a step left over from a box that Escape had already
        // closed.
        BoxDriver driver({[](HWND box) { BoxDriver::Escape(box); },
                          [&](HWND box) { BoxDriver::Press(box, c.after); }});
        EXPECT_EQ(KwMsgBox_Custom((HWND)-1, c.style, NULL, L"Escape?"), c.result) << c.style;
        EXPECT_EQ(driver.Forced(), 0);
    }
}

TEST_F(MsgBoxTest, CustomBoxRefusesMissingDetailsOrState)
{
    Seen seen;
    // The hook's answer of 7 differs from the 0 of a refused call, so the two outcomes cannot be
    // confused.
    seen.answer = 7;
    ASSERT_TRUE(KwMsgBoxSetHook(RecordingHook, &seen));
    EXPECT_EQ(KwMsgBox_Custom(NULL, 0xC000, NULL, L"x"), 0);
    EXPECT_EQ(KwMsgBox_Custom(NULL, 0x4000, NULL, L"x"), 0);
    EXPECT_EQ(KwMsgBox_CustomEx(NULL, 0x1000, NULL, NULL, NULL, L"x"), 0);
    // The refusals come before the hook is asked; it has not been called so far.
    EXPECT_EQ(seen.calls, 0);
    // KwMsgBox_Custom has no state: the box is shown without the check box.
    EXPECT_EQ(KwMsgBox_Custom(NULL, 0x1003, NULL, L"x"), 7);
    // The bit 0x1000 for the check box is gone from the type, while the button set 3 is kept.
    EXPECT_EQ(seen.type, 0x0003u);
}

// A hook has no pane to show the details in, so they are added to the text between two marker
// lines.
TEST_F(MsgBoxTest, HookGetsTheDetailsBetweenMarkersAndTheAppCaption)
{
    Seen seen;
    seen.answer = IDYES;
    ASSERT_TRUE(KwMsgBoxSetHook(RecordingHook, &seen));
    EXPECT_EQ(KwMsgBox_Custom(NULL, 0xC013, L"line 1\r\nline 2", L"Failed %d times", 2), IDYES);
    EXPECT_EQ(seen.text, L"Failed 2 times\r\n-----DETAILS START-----\r\nline 1\r\nline 2\r\n-----DETAILS END-----");
    // The custom box puts in the application's name itself, where KwMessageBox hands a null
    // caption on to the hook.
    EXPECT_EQ(seen.caption, kApp);
    EXPECT_EQ(seen.type, 0xC013u);
}

// One step can do all of this because a press is sent, not posted: the box has changed its size by
// the time Press returns.
TEST_F(MsgBoxTest, DetailsButtonTogglesThePane)
{
    RECT before = {}, open = {}, closed = {};
    std::wstring label1, label2, label3, details;
    BoxDriver driver({
        [&](HWND box) {
            GetWindowRect(box, &before);
            label1 = BoxDriver::Text(GetDlgItem(box, 200));
            details = BoxDriver::Text(GetDlgItem(box, 201));
            BoxDriver::Press(box, 200);
            GetWindowRect(box, &open);
            label2 = BoxDriver::Text(GetDlgItem(box, 200));
            BoxDriver::Press(box, 200);
            GetWindowRect(box, &closed);
            label3 = BoxDriver::Text(GetDlgItem(box, 200));
            BoxDriver::Press(box, IDOK);
        },
    });
    EXPECT_EQ(KwMsgBox_Custom((HWND)-1, 0xC001, L"first\r\nsecond", L"With details"), IDOK);
    EXPECT_EQ(label1, L"&Details >>");
    EXPECT_EQ(label2, L"No &Details");
    EXPECT_EQ(label3, L"&Details >>");
    EXPECT_EQ(details, L"first\r\nsecond");
    // Heights are compared instead of positions, so the check holds if the box moves while it
    // grows.
    const int grown = (open.bottom - open.top) - (before.bottom - before.top);
    EXPECT_GT(grown, 0);
    // Closing the pane must give back exactly the height it took, or the box would change size
    // with each toggle.
    EXPECT_EQ(closed.bottom - closed.top, before.bottom - before.top);
    // The box is at least 3/8 of the screen wide with details.
    EXPECT_GE(before.right - before.left, GetSystemMetrics(SM_CXSCREEN) * 3 / 8);
    EXPECT_EQ(driver.Forced(), 0);
}

// The state goes in as the starting check mark and comes out as the final one: 0 with a click
// gives 1, and 1 with a click gives 0. A null label brings the built-in text.
TEST_F(MsgBoxTest, DoNotShowAgainReportsTheCheckState)
{
    struct Case {
        DWORD start;
        bool click;
        LPCWSTR check;
        DWORD end;
        LPCWSTR label;
    } const cases[] = {
        {0, true, NULL, 1, L"Do no&t show this message again."},
        {1, false, NULL, 1, L"Do no&t show this message again."},
        {1, true, L"Remember", 0, L"Remember"},
    };
    for (const Case &c : cases) {
        DWORD state = c.start;
        std::wstring label;
        bool checkedAtStart = false;
        RECT check = {}, ok = {}, cancel = {}, client = {};
        int margin = -1;
        BoxDriver driver({[&](HWND box) {
            HWND hCheck = GetDlgItem(box, 300);
            label = BoxDriver::Text(hCheck);
            checkedAtStart = SendMessageW(hCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
            check = ClientRectOf(box, 300);
            ok = ClientRectOf(box, IDOK);
            cancel = ClientRectOf(box, IDCANCEL);
            // The left edge of the icon control is taken as the margin, so the layout check below
            // needs no fixed number.
            margin = ClientRectOf(box, 1001).left;
            GetClientRect(box, &client);
            // The click must come before OK is pressed, since the state is reported when the box
            // ends.
            if (c.click)
                SendMessageW(hCheck, BM_CLICK, 0, 0);
            BoxDriver::Press(box, IDOK);
        }});
        EXPECT_EQ(KwMsgBox_CustomEx((HWND)-1, 0x1001, NULL, c.check, &state, L"Again?"), IDOK);
        EXPECT_EQ(state, c.end);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(checkedAtStart, c.start != 0);
        EXPECT_LT(check.bottom, ok.top);                       // above the button row
        EXPECT_EQ(cancel.right, client.right - margin);  // the row ends a margin from the right
        EXPECT_EQ(driver.Forced(), 0);
    }
    // Cancel stores the state too.
    DWORD state = 0;
    BoxDriver driver({[](HWND box) {
        SendMessageW(GetDlgItem(box, 300), BM_CLICK, 0, 0);
        BoxDriver::Press(box, IDCANCEL);
    }});
    // The check mark was set before Cancel was pressed, so the state must become 1 although the
    // user backed out.
    EXPECT_EQ(KwMsgBox_CustomEx((HWND)-1, 0x1001, NULL, NULL, &state, L"Again?"), IDCANCEL);
    EXPECT_EQ(state, 1u);
}

TEST_F(MsgBoxTest, TextHeightCountsLinesAndTheIconTakesRoomOnlyWhenShown)
{
    const SIZE *c = KwGetUIFontSize(100);
    ASSERT_NE(c, nullptr);
    RECT text = {}, icon = {}, plainText = {};
    // Both flags start as the opposite of what is expected, so a step that did not run would fail
    // the case.
    bool iconShown = false, plainIconShown = true;
    std::wstring shown;
    BoxDriver driver({
        [&](HWND box) {
            text = ClientRectOf(box, 1003);
            icon = ClientRectOf(box, 1001);
            iconShown = IsWindowVisible(GetDlgItem(box, 1001)) != 0;
            shown = BoxDriver::Text(GetDlgItem(box, 1003));
            BoxDriver::Press(box, IDOK);
        },
        [&](HWND box) {
            plainText = ClientRectOf(box, 1003);
            plainIconShown = IsWindowVisible(GetDlgItem(box, 1001)) != 0;
            BoxDriver::Press(box, IDOK);
        },
    });
    EXPECT_EQ(KwMsgBox_Custom((HWND)-1, 0x30, NULL, L"one\n\nthree"), IDOK);
    EXPECT_TRUE(iconShown);
    EXPECT_EQ(shown, L"one\n\nthree");
    // The text has three lines, the empty one included, and the control is one line higher: 3 + 1
    // = 4 times the font height.
    EXPECT_EQ(text.bottom - text.top, 4 * c->cy);
    EXPECT_GE(text.left, icon.right);
    EXPECT_EQ(text.top, icon.top);

    EXPECT_EQ(KwMsgBox_Custom((HWND)-1, 0x00, NULL, L"no icon"), IDOK);
    EXPECT_FALSE(plainIconShown);
    // The icon control is hidden in the second box. Its text starts further left than in the
    // first, but not left of where the icon stood.
    EXPECT_GE(plainText.left, icon.left);  // at least the margin, no room for an icon
    EXPECT_LT(plainText.left, text.left);
    EXPECT_EQ(driver.Forced(), 0);
}

TEST_F(MsgBoxTest, DlgInitFontOnlyOutsideTheWesternCodePage)
{
    TestWindow parent(0, 0, 100, 100);
    // The font is checked on this child, because the function sets it on the controls inside the
    // window.
    TestWindow child(0, 0, 10, 10, WS_CHILD, parent, L"STATIC");
    HFONT font = (HFONT)GetStockObject(SYSTEM_FIXED_FONT);
    BOOL r = KwDlgInitFont(parent, font);
    // KwDlgInitFont depends on the code page of the machine, so both outcomes are covered. The
    // calls below name the code page themselves and give the same result on any machine.
    if (GetACP() == 1252) {
        EXPECT_FALSE(r);
    } else {
        EXPECT_TRUE(r);
        EXPECT_EQ((HFONT)SendMessageW(child, WM_GETFONT, 0, 0), font);
    }
    // Outside it the default font is one kept font, not a new one a dialog.
    EXPECT_TRUE(KwDlgInitFontOnCodePage(parent, NULL, 932));
    // Asking for the font again after a second call shows whether the same handle was reused.
    HFONT first = (HFONT)SendMessageW(child, WM_GETFONT, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(KwDlgInitFontOnCodePage(parent, NULL, 932));
    EXPECT_EQ((HFONT)SendMessageW(child, WM_GETFONT, 0, 0), first);
    // The handle must still be a live font after the second call, not one that was deleted and
    // replaced.
    EXPECT_EQ(GetObjectType(first), (DWORD)OBJ_FONT);
    EXPECT_FALSE(KwDlgInitFontOnCodePage(parent, NULL, 1252));
}

} // namespace

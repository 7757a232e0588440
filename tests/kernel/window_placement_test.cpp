// Window placement: centring, keeping rectangles on the desktop, saved placements and the
// dialog geometry helpers.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "test_windows.h"

namespace {

bool SameRect(const RECT &a, const RECT &b)
{
    return EqualRect(&a, &b) != 0;
}

// Screen coordinates. The rectangle starts zeroed, so a failed GetWindowRect gives (0, 0).
POINT TopLeft(HWND hwnd)
{
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    POINT pt = { rc.left, rc.top };
    return pt;
}

TEST(WindowPlacement, ForceRectOntoDesktop)
{
    RECT w = TestWorkArea();
    LONG ww = w.right - w.left;
    // Each row holds the input, the horizontal and vertical margins and the expected result. The
    // rectangle is moved, not resized: in the second row it sticks out 50 to the right and shifts
    // left by 50. In the fourth, 100 by 50 with margins 5 and 6, the left edge goes to w.left + 5
    // and the bottom to w.bottom - 6, which puts the top at w.bottom - 56.
    struct { RECT in; int mx, my; RECT out; } cases[] = {
        { { w.left + 10, w.top + 10, w.left + 110, w.top + 60 }, 0, 0, { w.left + 10, w.top + 10, w.left + 110, w.top + 60 } },
        { { w.right - 50, w.top + 10, w.right + 50, w.top + 60 }, 0, 0, { w.right - 100, w.top + 10, w.right, w.top + 60 } },
        { { w.right - 50, w.top + 10, w.right + 50, w.top + 60 }, 8, 4, { w.right - 108, w.top + 10, w.right - 8, w.top + 60 } },
        { { w.left - 30, w.bottom - 20, w.left + 70, w.bottom + 30 }, 5, 6,
          { w.left + 5, w.bottom - 56, w.left + 105, w.bottom - 6 } },
        // Wider and taller than the work area: left and top edges win.
        { { w.left + 40, w.top + 30, w.left + 40 + ww + 200, w.bottom + 500 }, 3, 2,
          { w.left + 3, w.top + 2, w.left + 3 + ww + 200, w.top + 2 + (w.bottom - w.top) + 470 } },
    };
    for (const auto &c : cases) {
        // The helper changes the rectangle in place, so it works on a copy and the input stays
        // available for the failure message.
        RECT r = c.in;
        ASSERT_TRUE(KwForceRectOntoDesktop(&r, c.mx, c.my));
        EXPECT_TRUE(SameRect(c.out, r)) << c.in.left << "," << c.in.top << " -> " << r.left << "," << r.top;
    }
    EXPECT_FALSE(KwForceRectOntoDesktop(NULL, 0, 0));
}

TEST(WindowPlacement, PopupBesideItsAnchor)
{
    RECT w = TestWorkArea();
    // Anchored at the bottom-right corner: above and left of the anchor.
    RECT anchor = { w.right - 20, w.bottom - 10, w.right, w.bottom };
    // Only the size of the popup matters, its position is replaced. At 100 by 50 its right edge
    // meets the anchor's left (w.right - 20) and its bottom the anchor's top (w.bottom - 10),
    // giving w.right - 120 and w.bottom - 60.
    RECT popup = { 0, 0, 100, 50 };
    ASSERT_TRUE(KwForcePopupRectOntoDesktop(&popup, &anchor, 0, 0));
    RECT expected = { w.right - 120, w.bottom - 60, w.right - 20, w.bottom - 10 };
    EXPECT_TRUE(SameRect(expected, popup));

    // Top-left: below and right of the anchor.
    RECT anchor2 = { w.left + 10, w.top + 10, w.left + 30, w.top + 20 };
    // Starts far from the anchor to show again that the old position has no influence: the new
    // corner is the anchor's right and bottom edge.
    popup = { 500, 500, 600, 550 };
    ASSERT_TRUE(KwForcePopupRectOntoDesktop(&popup, &anchor2, 0, 0));
    expected = { w.left + 30, w.top + 20, w.left + 130, w.top + 70 };
    EXPECT_TRUE(SameRect(expected, popup));

    // A candidate that leaves the shrunk work area is forced back into it.
    RECT anchor3 = { w.left + 10, w.top + 10, w.left + 30, w.top + 20 };
    // Below the anchor the popup would start at w.top + 20 and end at w.bottom + 5, so it is
    // pushed up by 5. It still begins to the right of the anchor and does not cover it.
    popup = { 0, 0, 100, (w.bottom - w.top) - 15 };
    ASSERT_TRUE(KwForcePopupRectOntoDesktop(&popup, &anchor3, 0, 0));
    EXPECT_EQ(w.left + 30, popup.left);
    EXPECT_EQ(w.bottom, popup.bottom);
    EXPECT_FALSE(KwForcePopupRectOntoDesktop(NULL, &anchor3, 0, 0));
}

TEST(WindowPlacement, CentreOnScreenPointAndCursor)
{
    RECT s = TestScreenRect(), work = TestWorkArea();
    TestWindow w(0, 0, 200, 100);
    ASSERT_TRUE(w);

    // Mode 0 centres on the whole screen, not on the work area: on 1920 by 1080 the corner lands
    // at (860, 490).
    ASSERT_TRUE(KwWndCenter(w, NULL, NULL, 0));
    POINT pt = TopLeft(w);
    EXPECT_EQ((s.right - 200) / 2, pt.x);
    EXPECT_EQ((s.bottom - 100) / 2, pt.y);

    // Mode 1 still centres across but places the window a third of the way down. The two divisions
    // are made separately, and the rounding shows: for a height of 1080, 360 - 33 = 327, while
    // (1080 - 100) / 3 would be 326.
    ASSERT_TRUE(KwWndCenter(w, NULL, NULL, 1));
    pt = TopLeft(w);
    EXPECT_EQ((s.right - 200) / 2, pt.x);
    EXPECT_EQ(s.bottom / 3 - 100 / 3, pt.y);

    // Mode 3 takes the given point as the centre: 400 - 200 / 2 = 300 and 300 - 100 / 2 = 250.
    POINT at = { 400, 300 };
    ASSERT_TRUE(KwWndCenter(w, NULL, &at, 3));
    pt = TopLeft(w);
    EXPECT_EQ(300, pt.x);
    EXPECT_EQ(250, pt.y);

    // Near the corner the window is kept on the desktop.
    at = { work.left + 5, work.top + 5 };
    // Centring alone would put the left edge at work.left - 95 and the top at work.top - 45, so
    // both are moved back to the work area's corner.
    ASSERT_TRUE(KwWndCenter(w, NULL, &at, 3));
    pt = TopLeft(w);
    EXPECT_EQ(work.left, pt.x);
    EXPECT_EQ(work.top, pt.y);

    // On the cursor.
    SetCursorPos(640, 500);
    POINT cur;
    // Read back rather than assumed, since the system may keep the cursor from reaching the
    // requested spot.
    GetCursorPos(&cur);
    ASSERT_TRUE(KwWndCenter(w, NULL, NULL, 2));
    pt = TopLeft(w);
    EXPECT_EQ(cur.x - 100, pt.x);
    EXPECT_EQ(cur.y - 50, pt.y);

    // Size is kept.
    RECT rc = w.Rect();
    EXPECT_EQ(200, rc.right - rc.left);
    EXPECT_EQ(100, rc.bottom - rc.top);
    EXPECT_FALSE(KwWndCenter(NULL, NULL, NULL, 0));
}

TEST(WindowPlacement, CentreOverParentOrOwner)
{
    RECT s = TestScreenRect();
    TestWindow owner(100, 80, 600, 400, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(owner);
    // For a WS_POPUP window the parent argument sets the owner, which is what the 0x8000 calls
    // below centre over.
    HWND dlg = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, owner, NULL,
                               GetModuleHandleW(NULL), NULL);
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(KwWndCenter(dlg, NULL, NULL, 0x8000));
    POINT pt = TopLeft(dlg);
    EXPECT_EQ(100 + (600 - 200) / 2, pt.x);
    EXPECT_EQ(80 + (400 - 100) / 2, pt.y);

    // A given reference window.
    TestWindow other(700, 500, 300, 300, WS_POPUP);
    // An explicit reference window is used even without 0x8000 and though it is not visible: (300
    // - 200) / 2 = 50 across and (300 - 100) / 2 = 100 down.
    ASSERT_TRUE(KwWndCenter(dlg, other, NULL, 0));
    pt = TopLeft(dlg);
    EXPECT_EQ(700 + 50, pt.x);
    EXPECT_EQ(500 + 100, pt.y);

    // A minimised owner counts as the screen: centred across, a third from the top.
    ShowWindow(owner, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(owner));
    // 0x8001 joins the owner flag with mode 1, so once the owner is ruled out the screen rule for
    // a third from the top applies.
    ASSERT_TRUE(KwWndCenter(dlg, NULL, NULL, 0x8001));
    pt = TopLeft(dlg);
    EXPECT_EQ((s.right - 200) / 2, pt.x);
    EXPECT_EQ(s.bottom / 3 - 100 / 3, pt.y);
    // Created directly and not through TestWindow, so it has to be destroyed by hand.
    DestroyWindow(dlg);
}

TEST(WindowPlacement, CentreChildInParentClientArea)
{
    // The border makes the client area smaller than the window. One pixel wide, it leaves 398 by
    // 298, and the child belongs at (149, 124) instead of the (150, 125) that the outer size would
    // give.
    TestWindow parent(100, 100, 400, 300, WS_POPUP | WS_BORDER | WS_VISIBLE);
    ASSERT_TRUE(parent);
    TestWindow child(0, 0, 100, 50, WS_CHILD | WS_VISIBLE, parent);
    ASSERT_TRUE(child);
    RECT client;
    GetClientRect(parent, &client);
    ASSERT_TRUE(KwWndCenter(child, NULL, NULL, 0x9000));
    RECT rc = child.Rect();
    // The child's rectangle comes in screen coordinates and is mapped to the parent's client area,
    // where the expected position is worked out.
    MapWindowPoints(NULL, parent, (POINT *)&rc, 2);
    EXPECT_EQ((client.right - 100) / 2, rc.left);
    EXPECT_EQ((client.bottom - 50) / 2, rc.top);
}

TEST(WindowPlacement, FixPlacement)
{
    RECT s = TestScreenRect();
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof(wp);
    // A placement saved while minimised must not bring the window up as an icon, so the command
    // becomes normal; the rectangle is already visible and stays as it is.
    wp.showCmd = SW_SHOWMINIMIZED;
    SetRect(&wp.rcNormalPosition, 100, 100, 300, 200);
    ASSERT_TRUE(KwFixWindowPlacement(&wp));
    EXPECT_EQ((UINT)SW_SHOWNORMAL, wp.showCmd);
    RECT expected = { 100, 100, 300, 200 };
    EXPECT_TRUE(SameRect(expected, wp.rcNormalPosition));

    // The caption off the screen: forced onto the desktop.
    wp.showCmd = SW_SHOWMAXIMIZED;
    // The 200 pixel wide rectangle lies wholly right of the screen. It ends at the work area's
    // right edge with its width kept, and the maximised command survives.
    SetRect(&wp.rcNormalPosition, s.right + 100, 100, s.right + 300, 200);
    ASSERT_TRUE(KwFixWindowPlacement(&wp));
    EXPECT_EQ((UINT)SW_SHOWMAXIMIZED, wp.showCmd);
    EXPECT_EQ(TestWorkArea().right, wp.rcNormalPosition.right);
    EXPECT_EQ(200, wp.rcNormalPosition.right - wp.rcNormalPosition.left);
    EXPECT_FALSE(KwFixWindowPlacement(NULL));
}

// A settings set of the tests' own, removed afterwards.
class SavedPlacement : public ::testing::Test {
protected:
    HKWMETRIC set = NULL;
    void SetUp() override { ASSERT_EQ(S_OK, KwMetric_Open(&set, L"KwPlacementTest", 0x01020000, NULL)); }
    void TearDown() override
    {
        KwMetric_Close(set);
        // Without this removal, a placement stored by one run would still be there in the next,
        // and the check that id 9 starts out empty would fail. Errors for a key that is absent or
        // not writable are ignored.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvane Media Software\\KwPlacementTest");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Zelvane Media Software\\KwPlacementTest");
    }
    // The length member must be set or GetWindowPlacement fails. For windows without
    // WS_EX_TOOLWINDOW the rectangle is in workspace coordinates, which match screen coordinates
    // only while no taskbar takes up the top or left edge.
    static RECT NormalOf(HWND hwnd)
    {
        WINDOWPLACEMENT wp = { sizeof(wp) };
        GetWindowPlacement(hwnd, &wp);
        return wp.rcNormalPosition;
    }
};

TEST_F(SavedPlacement, SaveAndRestore)
{
    TestWindow w(120, 130, 300, 200, WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(w);
    // The last argument picks the action: 0 stores, 1 restores, 2 restores or falls back to a
    // default, and 3 is refused with E_FAIL. The number before it is the id of the stored value.
    EXPECT_EQ(S_OK, KwWindowPlacement(w, set, 5, 0));
    // Moves the window away from the stored place so that the restore has something to undo;
    // SWP_NOSIZE makes the zero width and height irrelevant.
    SetWindowPos(w, NULL, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(S_OK, KwWindowPlacement(w, set, 5, 1));
    RECT expected = { 120, 130, 420, 330 };
    EXPECT_TRUE(SameRect(expected, NormalOf(w)));

    // Nothing stored under another id: restoring fails and leaves the window alone.
    EXPECT_EQ(1, KwWindowPlacement(w, set, 6, 1));
    EXPECT_TRUE(SameRect(expected, NormalOf(w)));
    // A short block is not a placement.
    BYTE shortBlock[20] = {};
    // A WINDOWPLACEMENT takes 44 bytes, so 20 bytes cannot hold one and the value is treated like
    // one that was never stored.
    ASSERT_EQ(S_OK, KwSetMetricBinary(set, 7, shortBlock, sizeof(shortBlock)));
    EXPECT_EQ(1, KwWindowPlacement(w, set, 7, 1));

    EXPECT_EQ(E_FAIL, KwWindowPlacement(w, set, 5, 3));
    EXPECT_EQ(E_FAIL, KwWindowPlacement(w, NULL, 5, 0));
}

TEST_F(SavedPlacement, RestoreOrDefault)
{
    RECT work = TestWorkArea();
    // The default leaves a sixteenth of the work area free on each side: 1920 by 1040 gives
    // margins of 120 and 65.
    LONG dx = (work.right - work.left) / 16, dy = (work.bottom - work.top) / 16;
    RECT deflt = { work.left + dx, work.top + dy, work.right - dx, work.bottom - dy };
    TestWindow w(10, 10, 100, 100, WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(w);

    // Nothing stored, also in a null or the default set: the middle of the work area.
    EXPECT_EQ(1, KwWindowPlacement(w, set, 9, 2));
    EXPECT_TRUE(SameRect(deflt, NormalOf(w)));
    // Moves the window off the default again; otherwise the next check would pass on the position
    // left by the previous call.
    SetWindowPos(w, NULL, 10, 10, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    // The result 1 equals S_FALSE, which SUCCEEDED accepts, so a caller that must know whether a
    // stored placement was used has to compare with S_OK.
    EXPECT_EQ(1, KwWindowPlacement(w, NULL, 9, 2));
    EXPECT_TRUE(SameRect(deflt, NormalOf(w)));
    EXPECT_EQ(1, KwWindowPlacement(w, KW_METRIC_DEFAULT, 9, 2));

    // A stored placement whose maximised position is negative is used, minimised becomes normal.
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof(wp);
    wp.showCmd = SW_SHOWMINIMIZED;
    wp.ptMinPosition.x = wp.ptMinPosition.y = -1;
    wp.ptMaxPosition.x = wp.ptMaxPosition.y = -1;
    SetRect(&wp.rcNormalPosition, 200, 150, 500, 350);
    ASSERT_EQ(S_OK, KwSetMetricBinary(set, 9, &wp, sizeof(wp)));
    EXPECT_EQ(S_OK, KwWindowPlacement(w, set, 9, 2));
    EXPECT_TRUE(SameRect(wp.rcNormalPosition, NormalOf(w)));
    EXPECT_FALSE(IsIconic(w));

    // One that is not gives the default.
    WINDOWPLACEMENT loaded;
    // Only x changes and y stays at -1, so one coordinate that is not negative is enough to have
    // the stored placement rejected.
    wp.ptMaxPosition.x = 0;
    ASSERT_EQ(S_OK, KwSetMetricBinary(set, 9, &wp, sizeof(wp)));
    EXPECT_EQ(1, KwLoadWindowPlacement(set, 9, 2, &loaded));
    EXPECT_TRUE(SameRect(deflt, loaded.rcNormalPosition));
    EXPECT_EQ((UINT)SW_SHOWNORMAL, loaded.showCmd);
    EXPECT_EQ(-1, loaded.ptMaxPosition.x);
    EXPECT_EQ(-1, loaded.ptMinPosition.y);
    // Without defaults the stored block is given as it is.
    EXPECT_EQ(S_OK, KwLoadWindowPlacement(set, 9, 1, &loaded));
    // The block comes back unchanged, with its minimised command and the 0 that mode 2 turned
    // down. A caller using mode 1 has to correct the placement itself.
    EXPECT_EQ(0, memcmp(&wp, &loaded, sizeof(wp)));
    EXPECT_EQ(E_INVALIDARG, KwLoadWindowPlacement(set, 9, 1, NULL));
}

TEST(WindowPlacement, RealClientRect)
{
    TestWindow plain(0, 0, 200, 150, WS_POPUP | WS_BORDER);
    // GetClientRect would leave out the scroll bars. With one-pixel borders both windows have to
    // come out as 198 by 148.
    TestWindow scrolled(0, 0, 200, 150, WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL);
    ASSERT_TRUE(plain && scrolled);
    RECT a, b, client;
    ASSERT_TRUE(KwGetRealClientRect(plain, &a));
    GetClientRect(plain, &client);
    EXPECT_TRUE(SameRect(client, a));
    ASSERT_TRUE(KwGetRealClientRect(scrolled, &b));
    EXPECT_TRUE(SameRect(a, b));   // both borders alike: the scroll bars count as client area
    EXPECT_FALSE(KwGetRealClientRect(plain, NULL));
}

// The order of the members matters: ctl is created with dlg as its parent, so dlg must be declared
// first. The popup has no border, so client point (x, y) is screen point (100 + x, 100 + y).
class DialogGeometry : public ::testing::Test {
protected:
    TestWindow dlg{ 100, 100, 400, 300, WS_POPUP | WS_VISIBLE };
    TestWindow ctl{ 10, 20, 50, 30, WS_CHILD | WS_VISIBLE, dlg, L"STATIC", 10 };
};

TEST_F(DialogGeometry, ControlRectAndMouse)
{
    RECT rc;
    RECT expected = { 10, 20, 60, 50 };
    ASSERT_TRUE(KwDlgGetControlRect(dlg, NULL, 10, &rc));
    EXPECT_TRUE(SameRect(expected, rc));
    // With a control handle given, the id of 0 plays no part; the call above finds the same
    // control by id alone.
    ASSERT_TRUE(KwDlgGetControlRect(dlg, ctl, 0, &rc));
    EXPECT_TRUE(SameRect(expected, rc));
    // Filled with a rectangle that is not empty, so the check below proves that a failed call
    // clears the output.
    rc = { 1, 2, 3, 4 };
    EXPECT_FALSE(KwDlgGetControlRect(dlg, NULL, 99, &rc));
    EXPECT_TRUE(IsRectEmpty(&rc));

    EXPECT_TRUE(KwIsMouseInControl(dlg, 10, 10, 20, TRUE));
    // The last pixel inside: the control covers x from 10 to 59 and y from 20 to 49, so 60 is
    // already outside.
    EXPECT_TRUE(KwIsMouseInControl(dlg, 10, 59, 49, TRUE));
    EXPECT_FALSE(KwIsMouseInControl(dlg, 10, 60, 20, TRUE));
    EXPECT_FALSE(KwIsMouseInControl(dlg, 10, 10, 20, FALSE));   // screen coordinates
    EXPECT_TRUE(KwIsMouseInControl(dlg, 10, 110, 120, FALSE));
    EXPECT_FALSE(KwIsMouseInControl(dlg, 99, 10, 20, TRUE));
}

TEST_F(DialogGeometry, HookControlsAndLineup)
{
    // A hook dialog inside the main one takes the main one's control's horizontal span.
    TestWindow main(50, 50, 600, 400, WS_POPUP | WS_VISIBLE);
    TestWindow hook(20, 100, 300, 200, WS_CHILD | WS_VISIBLE, main);
    // Spans 150 to 370 in the main window. The hook window starts at 20 there, so in its own
    // coordinates the span is 130 to 350, and only the left and right edges of the hook's control
    // change.
    TestWindow mainCtl(150, 10, 220, 25, WS_CHILD | WS_VISIBLE, main, L"STATIC", 20);
    TestWindow hookCtl(5, 40, 60, 30, WS_CHILD | WS_VISIBLE, hook, L"STATIC", 30);
    ASSERT_TRUE(main && hook && mainCtl && hookCtl);
    ASSERT_TRUE(KwSetHorizHookControlPos(hook, NULL, 30, 20));
    RECT rc;
    ASSERT_TRUE(KwDlgGetControlRect(hook, NULL, 30, &rc));
    RECT expected = { 130, 40, 350, 70 };   // 150 - 20 in the hook's coordinates
    EXPECT_TRUE(SameRect(expected, rc));
    EXPECT_FALSE(KwSetHorizHookControlPos(hook, NULL, 31, 20));

    // With NULL the main window is found from the hook itself. The hook spans 70 to 370 on the
    // screen and is widened to the main window's right edge at 650; its left edge and height stay.
    ASSERT_TRUE(KwLineupHookWithMainDialog(hook, NULL));
    RECT rcHook = hook.Rect(), rcMain = main.Rect();
    EXPECT_EQ(rcMain.right, rcHook.right);
    EXPECT_EQ(rcMain.left + 20, rcHook.left);
    EXPECT_EQ(200, rcHook.bottom - rcHook.top);
    EXPECT_TRUE(KwLineupHookWithMainDialog(hook, main));   // already lined up: nothing changes
    EXPECT_TRUE(SameRect(rcHook, hook.Rect()));
}

TEST(WindowPlacement, UndropComboBox)
{
    HWND main = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, NULL, NULL,
                                GetModuleHandleW(NULL), NULL);
    ASSERT_TRUE(main);
    // Keyboard focus belongs to the active window, and the helper is called with NULL below, so
    // the outcome depends on where the focus is.
    SetForegroundWindow(main);
    HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 10, 10, 150, 120, main,
                                 (HMENU)40, GetModuleHandleW(NULL), NULL);
    ASSERT_TRUE(combo);
    SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)L"one");
    SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)L"two");
    // A CBS_DROPDOWN combo box holds its edit control as a child, and that child, not the combo
    // box, has the focus while the user types.
    HWND edit = GetWindow(combo, GW_CHILD);
    ASSERT_TRUE(edit);

    SetFocus(edit);
    EXPECT_FALSE(KwDlgUndropComboBox(NULL));   // not dropped down
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Set again after opening the list, and asserted, so that the call below certainly runs with
    // the focus inside the combo box.
    SetFocus(edit);
    ASSERT_EQ(edit, GetFocus());
    EXPECT_TRUE(KwDlgUndropComboBox(NULL));
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));

    SetFocus(main);
    EXPECT_FALSE(KwDlgUndropComboBox(NULL));
    // Destroying the main window takes the combo box, its child, with it.
    DestroyWindow(main);
}

} // namespace

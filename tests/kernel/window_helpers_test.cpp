// Window and dialog helpers: classes, caption visibility, copied memory, dialog control
// groups, OLE start, toolbars and the internal rectangle, subclass and fill helpers.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "test_windows.h"

#include <commctrl.h>
#include <ole2.h>

namespace {

// Two tests register this name in the same process, so each has to unregister it before it ends; a
// name still registered would make the next registration fail.
const WCHAR kClass[] = L"KwWindowHelpersTestClass";

TEST(WindowHelpers, RegisterAndUnregisterClass)
{
    HINSTANCE hInst = GetModuleHandleW(NULL);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = hInst;
    wc.lpszClassName = kClass;
    EXPECT_NE(0, KwRegisterClass(&wc));
    EXPECT_EQ(0, KwRegisterClass(NULL));
    EXPECT_TRUE(KwUnregisterClass(kClass, hInst));
    // The first call has already removed the class, so repeating it has to report failure.
    EXPECT_FALSE(KwUnregisterClass(kClass, hInst));
    EXPECT_FALSE(KwUnregisterClass(NULL, hInst));
}

TEST(WindowHelpers, ActivatePreviousInstance)
{
    HINSTANCE hInst = GetModuleHandleW(NULL);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = hInst;
    wc.lpszClassName = kClass;
    ASSERT_NE(0, KwRegisterClass(&wc));
    {
        // The inner block bounds the window's lifetime: the lookup after it expects NULL, and
        // Windows refuses to unregister a class while a window of it still exists.
        TestWindow w(50, 50, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE, NULL, kClass);
        ASSERT_TRUE(w);
        EXPECT_EQ((HWND)w, KwActivatePrevAppInstance(kClass));
        ShowWindow(w, SW_MINIMIZE);
        // Asserted first, since a window that never got minimised would let the restore check
        // below pass for nothing.
        ASSERT_TRUE(IsIconic(w));
        EXPECT_EQ((HWND)w, KwActivatePrevAppInstance(kClass));
        EXPECT_FALSE(IsIconic(w));
    }
    EXPECT_EQ(NULL, KwActivatePrevAppInstance(kClass));
    EXPECT_EQ(NULL, KwActivatePrevAppInstance(NULL));
    KwUnregisterClass(kClass, hInst);
}

TEST(WindowHelpers, CaptionVisibility)
{
    RECT s = TestScreenRect();
    int h = GetSystemMetrics(SM_CYSMCAPTION);
    // The least number of caption pixels that must show: half the caption height, but at least 3.
    // With h = 23 it is 11, so a top of -23 + 11 = -12 leaves 11 pixel rows on the screen and
    // counts as visible, while -13 leaves 10 and does not. Because of the minimum of 3, the cases
    // with 2 pixels showing are FALSE at any caption height.
    int need = h > 5 ? h / 2 : 3;
    struct { RECT rc; BOOL visible; } cases[] = {
        { { 100, 100, 400, 300 }, TRUE },
        { { s.right - 2, 100, s.right + 300, 300 }, FALSE },              // 2 pixels inside the right edge
        { { s.right - need, 100, s.right + 300, 300 }, TRUE },            // just enough
        { { 100, s.bottom - 2, 400, s.bottom + 200 }, FALSE },            // 2 pixels above the bottom
        { { 100, -h + need, 400, 300 }, TRUE },
        { { 100, -h + need - 1, 400, 300 }, FALSE },                      // caption above the screen
        { { -300, 100, 0, 300 }, FALSE },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.visible, KwIsWindowCaptionVisible(&c.rc)) << c.rc.left << "," << c.rc.top;
    EXPECT_FALSE(KwIsWindowCaptionVisible(NULL));
}

TEST(WindowHelpers, CopyHandle)
{
    // A movable block has a lock count and must be locked to get its address, which is what gives
    // the check for leftover locks its meaning.
    HGLOBAL hSrc = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_TRUE(hSrc);
    BYTE *p = (BYTE *)GlobalLock(hSrc);
    // Multiplying by 7 keeps the 100 byte values distinct even after they wrap (i = 37 gives 259,
    // stored as 3), so a shifted copy cannot match.
    for (int i = 0; i < 100; i++)
        p[i] = (BYTE)(i * 7);
    GlobalUnlock(hSrc);

    HGLOBAL hCopy = KwCopyHandle(hSrc);
    ASSERT_TRUE(hCopy);
    EXPECT_NE(hSrc, hCopy);
    // GlobalSize may report more than the 100 bytes asked for, so the sizes are compared with each
    // other and not with 100.
    EXPECT_EQ(GlobalSize(hSrc), GlobalSize(hCopy));
    // Neither block is left locked.
    EXPECT_EQ(0u, GlobalFlags(hSrc) & GMEM_LOCKCOUNT);
    EXPECT_EQ(0u, GlobalFlags(hCopy) & GMEM_LOCKCOUNT);
    const BYTE *a = (const BYTE *)GlobalLock(hSrc), *b = (const BYTE *)GlobalLock(hCopy);
    EXPECT_EQ(0, memcmp(a, b, 100));
    GlobalUnlock(hSrc);
    GlobalUnlock(hCopy);
    GlobalFree(hCopy);
    GlobalFree(hSrc);
    EXPECT_EQ(NULL, KwCopyHandle(NULL));
}

class DialogControls : public ::testing::Test {
protected:
    TestWindow dlg{ 100, 100, 400, 300, WS_POPUP | WS_VISIBLE };
    // Gives the control's window rectangle, border included, in the client coordinates of dlg, the
    // system the controls are created in. MapWindowPoints takes the RECT as two points, hence the
    // 2.
    RECT ItemRect(int id)
    {
        RECT rc = {};
        GetWindowRect(GetDlgItem(dlg, id), &rc);
        MapWindowPoints(NULL, dlg, (POINT *)&rc, 2);
        return rc;
    }
};

TEST_F(DialogControls, MoveAndSizeByDelta)
{
    // The border makes the window size differ from the client size. A helper that read one and set
    // the other would shrink the control even at a delta of 0.
    TestWindow edit(10, 20, 100, 24, WS_CHILD | WS_VISIBLE | WS_BORDER, dlg, L"EDIT", 10);
    ASSERT_TRUE(edit);
    EXPECT_TRUE(KwDlgDeltaControlMove(dlg, 10, 5, -3));
    RECT rc = ItemRect(10);
    EXPECT_EQ(15, rc.left);
    EXPECT_EQ(17, rc.top);
    EXPECT_EQ(100, rc.right - rc.left);

    // The bordered control keeps its size with a delta of 0 and grows by the delta otherwise.
    EXPECT_TRUE(KwDlgDeltaControlSize(dlg, 10, 0, 0));
    rc = ItemRect(10);
    EXPECT_EQ(100, rc.right - rc.left);
    EXPECT_EQ(24, rc.bottom - rc.top);
    // Starts from 100 by 24, so 100 + 30 = 130 and 24 - 4 = 20; the left edge stays at the 15 the
    // move gave it.
    EXPECT_TRUE(KwDlgDeltaControlSize(dlg, 10, 30, -4));
    rc = ItemRect(10);
    EXPECT_EQ(15, rc.left);
    EXPECT_EQ(130, rc.right - rc.left);
    EXPECT_EQ(20, rc.bottom - rc.top);

    EXPECT_FALSE(KwDlgDeltaControlMove(dlg, 99, 1, 1));
    EXPECT_FALSE(KwDlgDeltaControlSize(dlg, 99, 1, 1));
}

TEST_F(DialogControls, GroupsAndRadioButtons)
{
    TestWindow r1(10, 10, 80, 20, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, dlg, L"BUTTON", 101);
    TestWindow r2(10, 40, 80, 20, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, dlg, L"BUTTON", 102);
    TestWindow r3(10, 70, 80, 20, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, dlg, L"BUTTON", 103);
    ASSERT_TRUE(r1 && r2 && r3);
    EXPECT_EQ(-1, KwDlgWhichRadioButton(dlg, 101, 103, -1));
    CheckDlgButton(dlg, 103, BST_CHECKED);
    EXPECT_EQ(103, KwDlgWhichRadioButton(dlg, 101, 103, -1));
    // Button 103 is checked but lies outside the range 101 to 102, so the answer is the same as
    // for no checked button.
    EXPECT_EQ(-1, KwDlgWhichRadioButton(dlg, 101, 102, -1));
    // CheckDlgButton changes only the button it names, so 103 stays checked as well. With two
    // buttons on, the lower id is the one returned.
    CheckDlgButton(dlg, 102, BST_CHECKED);
    EXPECT_EQ(102, KwDlgWhichRadioButton(dlg, 101, 103, -1));

    // 102 is left out on purpose: r2 has to keep its state, which shows that the list is taken as
    // single ids and not as a range.
    const int ids[] = { 101, 103 };
    KwDlgEnableControls(dlg, ids, 2, FALSE);
    EXPECT_FALSE(IsWindowEnabled(r1));
    EXPECT_TRUE(IsWindowEnabled(r2));
    EXPECT_FALSE(IsWindowEnabled(r3));
    KwDlgEnableControls(dlg, ids, 2, TRUE);
    EXPECT_TRUE(IsWindowEnabled(r1) && IsWindowEnabled(r3));

    KwDlgShowControls(dlg, ids, 2, FALSE);
    EXPECT_FALSE(IsWindowVisible(r1));
    EXPECT_TRUE(IsWindowVisible(r2));
    EXPECT_FALSE(IsWindowVisible(r3));
    KwDlgShowControls(dlg, ids, 2, TRUE);
    EXPECT_TRUE(IsWindowVisible(r1) && IsWindowVisible(r3));
    KwDlgShowControls(dlg, NULL, 2, FALSE);   // no list: nothing happens
    EXPECT_TRUE(IsWindowVisible(r1));
}

// Runs on a thread of its own because COM initialisation is counted per thread, and the test
// thread may already have some. Slots 0, 1, 2 and 4 take what KwOleInit returns, slots 3 and 5 the
// HRESULT of CoInitializeEx, where S_OK means a first start and S_FALSE a repeated one.
DWORD WINAPI OleInitThread(LPVOID pv)
{
    HRESULT *results = (HRESULT *)pv;
    results[0] = KwOleInit(TRUE);
    results[1] = KwOleInit(TRUE);
    results[2] = KwOleInit(FALSE);
    // Initialised once by the library, undone once: OLE is no longer initialised here.
    results[3] = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    // S_FALSE is a success too and also adds to the count, so either result needs its own
    // CoUninitialize.
    if (SUCCEEDED(results[3]))
        CoUninitialize();
    // Without a start of its own the library undoes nothing.
    OleInitialize(NULL);
    results[4] = KwOleInit(FALSE);
    results[5] = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);   // still initialised: S_FALSE
    if (SUCCEEDED(results[5]))
        CoUninitialize();
    OleUninitialize();
    return 0;
}

TEST(WindowHelpers, OleInitialisedOnce)
{
    HRESULT results[6] = {};
    HANDLE h = CreateThread(NULL, 0, OleInitThread, results, 0, NULL);
    ASSERT_TRUE(h);
    // The thread writes into an array on this stack frame, so the wait must finish before the
    // results are read or the function returns.
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    EXPECT_EQ(TRUE, results[0]);
    EXPECT_EQ(TRUE, results[1]);
    EXPECT_EQ(FALSE, results[2]);
    EXPECT_EQ(S_OK, results[3]);
    EXPECT_EQ(FALSE, results[4]);
    EXPECT_EQ(S_FALSE, results[5]);
}

TEST(WindowHelpers, ToolbarSizeSkipsHiddenButtons)
{
    INITCOMMONCONTROLSEX icc = { sizeof(icc), ICC_BAR_CLASSES };
    InitCommonControlsEx(&icc);
    TestWindow parent(100, 100, 400, 100, WS_POPUP | WS_VISIBLE);
    HWND tb = KwCreateToolbarEmpty(g_hKwKernelLang, parent, WS_CHILD | WS_VISIBLE | CCS_NORESIZE | TBSTYLE_FLAT, 77);
    ASSERT_TRUE(tb);
    EXPECT_EQ(77, GetDlgCtrlID(tb));

    // Starts away from zero, so the zeros below prove that an empty toolbar gets its size written.
    SIZE size = { 5, 5 };
    EXPECT_TRUE(KwGetToolbarSize(tb, &size));
    EXPECT_EQ(0, size.cx);
    EXPECT_EQ(0, size.cy);

    TBBUTTON buttons[3] = {};
    for (int i = 0; i < 3; i++) {
        buttons[i].iBitmap = I_IMAGENONE;
        buttons[i].idCommand = 200 + i;
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = BTNS_BUTTON;
    }
    ASSERT_TRUE(SendMessageW(tb, TB_ADDBUTTONSW, 3, (LPARAM)buttons));
    SendMessageW(tb, TB_SETBUTTONSIZE, 0, MAKELPARAM(30, 22));
    // The toolbar may not take the requested 30 by 22 exactly, so the expected sums use the size
    // it reports for the first button.
    RECT rc;
    ASSERT_TRUE(SendMessageW(tb, TB_GETITEMRECT, 0, (LPARAM)&rc));
    LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    ASSERT_GT(w, 0);

    ASSERT_TRUE(KwGetToolbarSize(tb, &size));
    EXPECT_EQ(3 * w, size.cx);
    EXPECT_EQ(h, size.cy);
    // Hides the middle button: the width drops from 3 * w to 2 * w, while the height stays that of
    // one row.
    SendMessageW(tb, TB_HIDEBUTTON, 201, TRUE);
    ASSERT_TRUE(KwGetToolbarSize(tb, &size));
    EXPECT_EQ(2 * w, size.cx);
    EXPECT_EQ(h, size.cy);
    EXPECT_FALSE(KwGetToolbarSize(tb, NULL));
    DestroyWindow(tb);
}

TEST(WindowHelpers, PointInRectangle)
{
    RECT rc = { 10, 20, 30, 40 };
    // Left and top edges belong to the rectangle, right and bottom do not: x runs from 10 to 29
    // and y from 20 to 39.
    struct { int x, y; BOOL in; } cases[] = {
        { 10, 20, TRUE }, { 29, 39, TRUE }, { 30, 20, FALSE }, { 10, 40, FALSE }, { 9, 25, FALSE }, { 15, 19, FALSE },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.in, KwPtInRect(&rc, c.x, c.y)) << c.x << "," << c.y;
    EXPECT_FALSE(KwPtInRect(NULL, 0, 0));
}

// Answers 0 to other messages without passing them on, so a window should carry it only briefly.
LRESULT CALLBACK AnswerSeven(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_USER + 5 ? 7 : 0;
}

TEST(WindowHelpers, SubclassAndFill)
{
    TestWindow w(0, 0, 50, 50);
    ASSERT_TRUE(w);
    WNDPROC old = KwSetWindowProc(w, AnswerSeven);
    EXPECT_NE((WNDPROC)NULL, old);
    EXPECT_EQ(7, SendMessageW(w, WM_USER + 5, 0, 0));
    // Puts the original procedure back before the window is destroyed, and checks that the
    // replaced one is handed out.
    EXPECT_EQ((WNDPROC)AnswerSeven, KwSetWindowProc(w, old));

    HDC hdc = CreateCompatibleDC(NULL);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = 8;
    // A negative height makes the bitmap top-down, so pixel (x, y) is px[y * 8 + x].
    bi.bmiHeader.biHeight = -8;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP hbm = CreateDIBSection(hdc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    ASSERT_TRUE(hbm);
    HGDIOBJ oldBm = SelectObject(hdc, hbm);
    // The fill call takes no colour; it uses the background colour of the device context. Red is
    // 0x0000FF as a COLORREF but 0xFF0000 in a 32-bit DIB.
    SetBkColor(hdc, RGB(255, 0, 0));
    // Left 2, top 3, width 4 and height 2 cover columns 2 to 5 and rows 3 to 4; the checks below
    // probe two opposite corners and the first pixels beyond.
    EXPECT_TRUE(KwFillRectOpaque(hdc, 2, 3, 4, 2));
    // GDI may batch drawing calls, so they must be flushed before the bitmap memory is read
    // directly.
    GdiFlush();
    const DWORD *px = (const DWORD *)bits;
    EXPECT_EQ(0xFF0000u, px[3 * 8 + 2] & 0xFFFFFF);
    EXPECT_EQ(0xFF0000u, px[4 * 8 + 5] & 0xFFFFFF);
    EXPECT_EQ(0u, px[3 * 8 + 6] & 0xFFFFFF);   // right edge excluded
    EXPECT_EQ(0u, px[5 * 8 + 2] & 0xFFFFFF);   // bottom edge excluded
    // A bitmap cannot be deleted properly while it is selected into a device context, so the old
    // one goes back first.
    SelectObject(hdc, oldBm);
    DeleteObject(hbm);
    DeleteDC(hdc);
}

} // namespace

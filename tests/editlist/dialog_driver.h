// Drives a modal dialog as a user would. A script of steps is armed before the call that runs
// the dialog; once a dialog of the calling thread is up, a thread timer runs one step per tick
// inside the dialog's own message loop, always on the topmost enabled dialog (so a message box
// opened by a step is the next step's dialog). Steps type into edits and leave them, pick combo
// items, tick boxes and tree items, press buttons, and read controls back for the test.
//
//     dlgdriver::Script script;
//     script.Then([&](HWND d) { EXPECT_EQ(dlgdriver::Text(d, 1245), L"1.1.000"); })
//           .Then(dlgdriver::Type(1245, L"3.2.0"))
//           .Then(dlgdriver::Press(IDOK));
//     script.Arm();
//     RunTheModalDialog();
//     EXPECT_TRUE(script.Done());
//
// A dialog still open after the last step is ended with IDCANCEL and the script reports it
// (LeftOpen), so a broken dialog fails its test instead of hanging the program.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "controls/controls.h"
#include "editlist/page.h"
#include "editlist/plugin.h"
#include "host/testhost.h"
#include "kernel/kernel.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <wchar.h>

namespace dlgdriver {

using Step = std::function<void(HWND dialog)>;
typedef IMidiPlugIn *(*CreatePlugInProc)();
typedef HRESULT(WINAPI *GetClassObjectProc)(REFCLSID, REFIID, void **);

// ---------------------------------------------------------------------------
// Reading controls

inline std::wstring Text(HWND dialog, int id)
{
    HWND control = id ? GetDlgItem(dialog, id) : dialog;
    if (!control) return L"<no control>";
    int length = GetWindowTextLengthW(control);
    std::wstring text((size_t)length + 1, L'\0');
    GetWindowTextW(control, &text[0], length + 1);
    text.resize(wcslen(text.c_str()));
    return text;
}

// Shown means the control's own style, whatever the dialog's state.
inline bool Shown(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
}

inline bool ReadOnly(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control && (GetWindowLongW(control, GWL_STYLE) & ES_READONLY);
}

inline int ComboCount(HWND dialog, int id) { return (int)SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0); }

inline std::wstring ComboItemText(HWND dialog, int id, int index)
{
    LRESULT length = SendDlgItemMessageW(dialog, id, CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (length == CB_ERR) return L"<no item>";
    std::wstring text((size_t)length + 1, L'\0');
    SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, (WPARAM)index, (LPARAM)&text[0]);
    text.resize(wcslen(text.c_str()));
    return text;
}

inline std::vector<std::wstring> ComboItems(HWND dialog, int id)
{
    std::vector<std::wstring> items;
    for (int i = 0, n = ComboCount(dialog, id); i < n; ++i) items.push_back(ComboItemText(dialog, id, i));
    return items;
}

inline LPARAM ComboItemData(HWND dialog, int id, int index)
{
    return (LPARAM)SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, (WPARAM)index, 0);
}

inline int ComboSelection(HWND dialog, int id) { return (int)SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0); }

inline std::wstring ComboSelectionText(HWND dialog, int id)
{
    return ComboItemText(dialog, id, ComboSelection(dialog, id));
}

inline LPARAM ComboSelectionData(HWND dialog, int id) { return ComboItemData(dialog, id, ComboSelection(dialog, id)); }

inline std::wstring TreeItemText(HWND tree, HTREEITEM item)
{
    WCHAR buffer[256] = L"";
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = 256;
    TreeView_GetItem(tree, &tv);
    return buffer;
}

// A tree item by its text, searched depth first; null when none.
inline HTREEITEM TreeFind(HWND tree, HTREEITEM from, const std::wstring &text)
{
    for (HTREEITEM item = from; item; item = TreeView_GetNextSibling(tree, item)) {
        if (TreeItemText(tree, item) == text) return item;
        if (HTREEITEM child = TreeFind(tree, TreeView_GetChild(tree, item), text)) return child;
    }
    return nullptr;
}

// 1 checked, 0 unchecked, -1 no such item.
inline int TreeChecked(HWND dialog, int id, const std::wstring &text)
{
    HWND tree = GetDlgItem(dialog, id);
    HTREEITEM item = tree ? TreeFind(tree, TreeView_GetRoot(tree), text) : nullptr;
    if (!item) return -1;
    return TreeView_GetCheckState(tree, item) == 1 ? 1 : 0;
}

// A window's client area as the screen shows it (after a full repaint), a BGRX word a pixel.
struct Shot {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;
    DWORD At(int x, int y) const { return pixels[(size_t)y * width + x] & 0xFFFFFF; }
};

inline Shot Capture(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Shot shot;
    RECT rc;
    GetClientRect(window, &rc);
    shot.width = rc.right;
    shot.height = rc.bottom;
    shot.pixels.assign((size_t)shot.width * shot.height, 0);
    HDC screen = GetDC(window), memory = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), shot.width, -shot.height, 1, 32, BI_RGB};
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    if (bits) memcpy(shot.pixels.data(), bits, shot.pixels.size() * 4);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return shot;
}

// The same colour as a COLORREF.
inline DWORD ShotColour(COLORREF c) { return ((DWORD)GetRValue(c) << 16) | ((DWORD)GetGValue(c) << 8) | GetBValue(c); }

// ---------------------------------------------------------------------------
// Acting

// Focus to the control, its text replaced, then on to the next control as the Tab key does:
// the edit sees its focus go (EN_KILLFOCUS) as when a user leaves it.
inline Step Type(int id, std::wstring text)
{
    return [id, text](HWND dialog) {
        HWND control = GetDlgItem(dialog, id);
        if (!control) return;
        SetFocus(control);
        SetWindowTextW(control, text.c_str());
        SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
    };
}

// Focus to the control and away again, without typing.
inline Step Leave(int id)
{
    return [id](HWND dialog) {
        HWND control = GetDlgItem(dialog, id);
        if (!control) return;
        SetFocus(control);
        SendMessageW(dialog, WM_NEXTDLGCTL, 0, FALSE);
    };
}

// A combo item chosen as with the mouse: selection, then the owner's CBN_SELCHANGE.
inline void SelectIndex(HWND dialog, int id, int index)
{
    HWND combo = GetDlgItem(dialog, id);
    if (!combo) return;
    SendMessageW(combo, CB_SETCURSEL, (WPARAM)index, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)combo);
}

inline Step Select(int id, int index)
{
    return [id, index](HWND dialog) { SelectIndex(dialog, id, index); };
}

inline Step SelectText(int id, std::wstring text)
{
    return [id, text](HWND dialog) {
        LRESULT index = SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text.c_str());
        if (index != CB_ERR) SelectIndex(dialog, id, (int)index);
    };
}

inline Step SelectData(int id, LPARAM data)
{
    return [id, data](HWND dialog) {
        for (int i = 0, n = ComboCount(dialog, id); i < n; ++i)
            if (ComboItemData(dialog, id, i) == data) {
                SelectIndex(dialog, id, i);
                return;
            }
    };
}

// A check box or radio button set, with the click its owner hears.
inline Step Check(int id, bool on)
{
    return [id, on](HWND dialog) {
        HWND button = GetDlgItem(dialog, id);
        if (!button) return;
        SendMessageW(button, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    };
}

// The check box of a tree item (found by its text) set.
inline Step CheckTreeItem(int id, std::wstring text, bool on)
{
    return [id, text, on](HWND dialog) {
        HWND tree = GetDlgItem(dialog, id);
        HTREEITEM item = tree ? TreeFind(tree, TreeView_GetRoot(tree), text) : nullptr;
        if (item) TreeView_SetCheckState(tree, item, on);
    };
}

// A button pressed: the focus moves to it first, as a click moves it, then its command.
inline Step Press(int id)
{
    return [id](HWND dialog) {
        HWND button = GetDlgItem(dialog, id);
        if (button && IsWindowVisible(button) && IsWindowEnabled(button)) SetFocus(button);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
    };
}

// ---------------------------------------------------------------------------
// The kernel of the test program's own copy of the library

// Dialogs linked into the test program load their templates and texts through the kernel's
// language object: this starts the kernel on the program's module (which carries the module's
// resources) for a suite, and stops it again when it was the one that started it.
class StaticKernel {
public:
    void Start()
    {
        if (g_hKwKernelLang) return;
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        KwKernel_Initialize(GetModuleHandleW(nullptr));
        m_started = g_hKwKernelLang != nullptr;
    }
    void Stop()
    {
        if (m_started) KwKernel_Terminate(GetModuleHandleW(nullptr));
        m_started = false;
    }

private:
    bool m_started = false;
};

// Message boxes a dialog opens are answered at once and their texts kept: a test reads what the
// user was told, and no box waits on the screen.
class MessageBoxes {
public:
    static std::vector<std::wstring> &Texts()
    {
        static std::vector<std::wstring> texts;
        return texts;
    }
    static void Start()
    {
        Texts().clear();
        KwMsgBoxSetAppData(GetModuleHandleW(nullptr), nullptr, L"MIDI List Editor");
        KwMsgBoxSetNoUIHook(Keep);
    }
    static void Stop() { KwMsgBoxSetHook(nullptr, nullptr); }

private:
    static void CALLBACK Keep(LPCWSTR text) { Texts().push_back(text); }
};

// The base of a suite of dialog tests: the kernel runs from the suite's first test to its last.
class DialogSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Kernel().Start(); }
    static void TearDownTestSuite() { Kernel().Stop(); }
    static StaticKernel &Kernel()
    {
        static StaticKernel kernel;
        return kernel;
    }
};

// ---------------------------------------------------------------------------
// The script

class Script {
public:
    Script() = default;
    ~Script() { Disarm(); }
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;

    Script &Then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }

    // Starts watching for the thread's next dialog. One script a thread at a time.
    void Arm()
    {
        Disarm();
        Current() = this;
        m_timer = SetTimer(nullptr, 0, 10, &Script::Tick);
    }
    void Disarm()
    {
        if (m_timer) KillTimer(nullptr, m_timer);
        m_timer = 0;
        if (Current() == this) Current() = nullptr;
    }

    size_t StepsRun() const { return m_next; }
    bool Done() const { return m_next == m_steps.size() && !m_leftOpen; }
    bool LeftOpen() const { return m_leftOpen; }
    // The dialog the last step ran on.
    HWND Dialog() const { return m_dialog; }

    // The topmost dialog of the calling thread that takes input: a modal dialog disables its
    // owner, so the enabled one is the newest.
    static HWND ActiveDialog()
    {
        HWND found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &Script::FindDialog, (LPARAM)&found);
        return found;
    }

private:
    static Script *&Current()
    {
        static Script *current = nullptr;
        return current;
    }

    static BOOL CALLBACK FindDialog(HWND window, LPARAM param)
    {
        WCHAR name[16] = L"";
        GetClassNameW(window, name, 16);
        if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(window) && IsWindowEnabled(window)) {
            *reinterpret_cast<HWND *>(param) = window;
            return FALSE;
        }
        return TRUE;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        Script *s = Current();
        if (!s || s->m_busy) return;
        HWND dialog = ActiveDialog();
        if (!dialog) return;
        s->m_busy = true;   // a step that runs a message loop must not start the next step
        if (s->m_next < s->m_steps.size()) {
            s->m_dialog = dialog;
            s->m_steps[s->m_next++](dialog);
        } else if (++s->m_idleTicks > 20) {
            // Every step ran and a dialog is still up: end it so the test goes on, and say so.
            s->m_leftOpen = true;
            EndDialog(dialog, IDCANCEL);
        }
        s->m_busy = false;
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    UINT_PTR m_timer = 0;
    bool m_busy = false;
    bool m_leftOpen = false;
    int m_idleTicks = 0;
    HWND m_dialog = nullptr;
};

// ---------------------------------------------------------------------------
// An editor for the dialogs to work on

// An editor taken down in the order a host does it: the page lets go of the plug-in, its
// window goes, then the plug-in leaves the host and the host goes.
template <class Page, class PlugIn>
void CloseEditor(Page *&page, HWND window, PlugIn *&plugIn, TestHost *&host)
{
    if (page) {
        page->SetObjects(0, nullptr);
        page->Release();
        page = nullptr;
    }
    if (window) DestroyWindow(window);
    if (plugIn) {
        plugIn->Detach();
        plugIn->Release();
        plugIn = nullptr;
    }
    if (host) host->Release();
    host = nullptr;
}

// A test host with a song, the editor's plug-in attached to it, and its page linked to the
// plug-in, with a stand-in for the event list window: a top-level window (the dialogs' owner)
// whose grid (control 1606) reports a chosen selection and counts its refresh requests.
class EditorRig {
public:
    std::vector<KwSpreadRange> selection;   // what the grid reports as selected
    int refreshes = 0;                      // KWSPM_REFRESH messages the grid received

    // song fills the host's store before the plug-in is attached. False when a step failed.
    bool Open(const std::function<void(TestEventStore *)> &song)
    {
        host = new TestHost();
        if (song) song(host->Store());
        if (CEditListPlugIn::Create(&plugIn) != S_OK) return false;
        if (plugIn->Attach(host->Unknown(), nullptr, 1, 0, nullptr) != S_OK) return false;
        // The event list window has the tracks enumerated before any command runs.
        if (FAILED(plugIn->RebuildTrackList(TRUE))) return false;
        IPropertyPage *p = nullptr;
        if (CEditListPage::CreateInstance(nullptr, IID_IPropertyPage, (void **)&p) != S_OK) return false;
        page = static_cast<CEditListPage *>(static_cast<CMidiPlugInPageBase *>(p));
        IUnknown *objects[1] = {static_cast<IMidiPlugIn *>(plugIn)};
        if (page->SetObjects(1, objects) != S_OK) return false;
        RegisterGridClass();
        window = CreateWindowExW(0, L"STATIC", L"event list", WS_POPUP | WS_VISIBLE, 40, 40, 500, 360, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        grid = CreateWindowExW(0, L"DlgDriverGrid", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, window,
                               (HMENU)(INT_PTR)1606, GetModuleHandleW(nullptr), this);
        if (!window || !grid) return false;
        page->m_window = window;   // the page's services need a window
        return true;
    }

    void Close()
    {
        if (page) page->m_window = nullptr;   // the stand-in is not the page's to destroy
        CloseEditor(page, window, plugIn, host);
        window = grid = nullptr;
    }

    TestHost *host = nullptr;
    CEditListPlugIn *plugIn = nullptr;
    CEditListPage *page = nullptr;
    HWND window = nullptr;
    HWND grid = nullptr;

private:
    static LRESULT CALLBACK GridProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              (LONG_PTR) reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        EditorRig *rig = reinterpret_cast<EditorRig *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (rig) {
            switch (message) {
            case KWSPM_REFRESH: rig->refreshes++; return 0;
            case KWSPM_GETRANGECOUNT: return (LRESULT)rig->selection.size();
            case KWSPM_GETRANGES: {
                size_t n = std::min((size_t)wParam, rig->selection.size());
                std::copy(rig->selection.begin(), rig->selection.begin() + n,
                          reinterpret_cast<KwSpreadRange *>(lParam));
                return (LRESULT)n;
            }
            default: break;
            }
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    static void RegisterGridClass()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = GridProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"DlgDriverGrid";
        RegisterClassW(&wc);   // already there from an earlier rig: fine
    }
};

// The same editor made through the real module, as a host shows it: the page in a frame of its
// own with the module's event list window, whose commands open the dialogs.
class ModuleRig {
public:
    bool Open(const std::function<void(TestEventStore *)> &song, CreatePlugInProc createPlugIn,
              GetClassObjectProc getClassObject, REFCLSID pageClass)
    {
        host = new TestHost();
        if (song) song(host->Store());
        plugIn = createPlugIn();
        if (!plugIn || plugIn->Attach(host->Unknown(), nullptr, 1, 0, nullptr) != S_OK) return false;
        IClassFactory *factory = nullptr;
        if (FAILED(getClassObject(pageClass, IID_IClassFactory, (void **)&factory))) return false;
        factory->CreateInstance(nullptr, IID_IPropertyPage, (void **)&page);
        factory->Release();
        if (!page) return false;
        IUnknown *objects[1] = {plugIn};
        if (page->SetObjects(1, objects) != S_OK) return false;
        frame = CreateWindowExW(0, L"STATIC", L"host frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0,
                                0, 700, 500, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        RECT rect = {0, 0, 680, 460};
        if (!frame || page->Activate(frame, &rect, FALSE) != S_OK) return false;
        page->Show(SW_SHOW);
        window = FindWindowExW(frame, nullptr, nullptr, nullptr);
        return window != nullptr;
    }

    void Close()
    {
        if (page) page->Deactivate();
        CloseEditor(page, frame, plugIn, host);
        frame = window = nullptr;
    }

    // A command of the event list window, as its toolbar sends it.
    void Command(int id) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    int GridRows() { return (int)SendDlgItemMessageW(window, 1606, KWSPM_GETROWCOUNT, 0, 0); }

    TestHost *host = nullptr;
    IMidiPlugIn *plugIn = nullptr;
    IPropertyPage *page = nullptr;
    HWND frame = nullptr;
    HWND window = nullptr;
};

}  // namespace dlgdriver

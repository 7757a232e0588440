// The event list window: a child dialog that the page creates inside the host's frame. It owns
// no data; everything reaches the plug-in through the page.
#include "editlist/list_window.h"

#include <string.h>

namespace {

// The window's template while the module carries no dialog resource of its own: 341 x 161
// dialog units, no controls yet.
struct ListWindowTemplate {
    DLGTEMPLATE head;
    WORD menu, windowClass, title;
    WORD pointSize;
    WCHAR face[13];
};

const DLGTEMPLATE *BuiltInTemplate()
{
    static ListWindowTemplate t;
    if (!t.head.cx) {
        memset(&t, 0, sizeof(t));
        t.head.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT | DS_3DLOOK;
        t.head.cdit = 0;
        t.head.cx = 341;
        t.head.cy = 161;
        t.pointSize = 8;
        memcpy(t.face, L"MS Shell Dlg", sizeof(L"MS Shell Dlg"));
    }
    return &t.head;
}

HINSTANCE ModuleInstance() { return g_hEditListInstance ? g_hEditListInstance : GetModuleHandleW(nullptr); }

}  // namespace

HWND EditList_CreateWindow(HWND parent, CEditListPage *page)
{
    HWND window = nullptr;
    HINSTANCE instance = ModuleInstance();
    // The module's own template when it has one, through the language object.
    if (FindResourceW(instance, MAKEINTRESOURCEW(IDD_EDITLIST_WINDOW), RT_DIALOG)) {
        if (g_hKwKernelLang)
            window = KwCreateDialogParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_EDITLIST_WINDOW), parent,
                                         EditListWndProc, (LPARAM)page);
        else
            window = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_EDITLIST_WINDOW), parent, EditListWndProc,
                                        (LPARAM)page);
        return window;
    }
    return CreateDialogIndirectParamW(instance, BuiltInTemplate(), parent, EditListWndProc, (LPARAM)page);
}

CEditListPage *EditList_GetPage(HWND window)
{
    return window ? reinterpret_cast<CEditListPage *>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

void EditList_OnInitDialog(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return;
    XPTheme_Initialize(&page->m_theme, window, TRUE);
    plugIn->GetSettings(&page->m_settings);
    // TODO(list window): toolbars with the page's image lists, the Track combo, the logo title,
    // the grid's columns, then the position and loop texts.
    page->m_currentRow = -1;
}

LRESULT EditList_OnTracksChanged(HWND, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (plugIn) plugIn->DrainNotifyQueue(FALSE);
    // TODO(list window): refill the Track combo, update the toolbars, refresh the grid.
    return 1;
}

LRESULT EditList_OnPositionChanged(HWND, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    // TODO(list window): show the play position first.
    if (plugIn) plugIn->ClearPositionPending();
    return 1;
}

INT_PTR CALLBACK EditListWndProc(HWND window, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        CEditListPage *page = reinterpret_cast<CEditListPage *>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)page);
        if (page) EditList_OnInitDialog(window, page);
        return 0;
    }
    case WM_THEMECHANGED: {
        CEditListPage *page = EditList_GetPage(window);
        if (!page) return 0;
        XPTheme_Handle_WM_THEMECHANGED(&page->m_theme, window);
        return 1;
    }
    case KWPAGE_MSG_DATA_CHANGED:
        return EditList_OnTracksChanged(window, EditList_GetPage(window));
    case KWPAGE_MSG_POSITION_CHANGED:
        return EditList_OnPositionChanged(window, EditList_GetPage(window));
    case WM_DESTROY: {
        CEditListPage *page = EditList_GetPage(window);
        if (!page) return 0;
        if (CEditListPlugIn *plugIn = page->EditPlugIn()) plugIn->SetSettings(&page->m_settings);
        XPTheme_Cleanup(&page->m_theme);
        // A window destroyed with its parent is forgotten too: nothing may be posted to it.
        if (page->m_window == window) page->m_window = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return 0;
    }
    default:
        return 0;
    }
}

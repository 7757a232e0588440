// event_filter_dialog: the MIDI Event Filter dialog. A check-box tree of the kinds and channels
// the list hides; OK writes the plug-in's shown-kinds and channel masks.
#include "editlist/dialogs.h"

#include "controls/controls.h"
#include "resources/resource.h"

#include <commctrl.h>

namespace {

// Item data of the "Channels" branch; its children carry their channel number 0 to 15.
const DWORD kChannelBranch = 0x400000u;

// One root box and the event kinds it stands for. A box can cover two kinds, which are then hidden
// or shown together.
struct KindItem {
    UINT text;
    DWORD kinds;
};

// Root items in the order they are shown.
const KindItem kKindItems[] = {
    {IDS_FILTER_NOTE, MIDI_KIND_NOTE},
    {IDS_FILTER_CONTROL, MIDI_KIND_CONTROL},
    {IDS_FILTER_PATCH, MIDI_KIND_PATCH | MIDI_KIND_PROGRAM},
    {IDS_FILTER_POLYPRESSURE, MIDI_KIND_POLYPRESSURE},
    {IDS_FILTER_AFTERTOUCH, MIDI_KIND_CHANPRESSURE},
    {IDS_FILTER_PITCHBEND, MIDI_KIND_PITCHBEND},
    {IDS_FILTER_NRPN, MIDI_KIND_NRPN},
    {IDS_FILTER_RPN, MIDI_KIND_RPN},
    {IDS_FILTER_SYSEX, MIDI_KIND_SYSEX | MIDI_KIND_SYSEXCONT},
    {IDS_FILTER_META, MIDI_KIND_META},
};

// Null until OnInitDialog has stored the page in DWLP_USER, and also when the dialog was given no
// page.
CEditListPlugIn *PlugInOf(HWND dialog)
{
    CEditListPage *page = reinterpret_cast<CEditListPage *>(GetWindowLongPtrW(dialog, DWLP_USER));
    return page ? page->EditPlugIn() : nullptr;
}

// A ticked box means hidden, the reverse of the plug-in's masks, where a set bit means shown.
HTREEITEM AddItem(HWND tree, HTREEITEM parent, LPCWSTR text, DWORD data, bool checked)
{
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.lParam = (LPARAM)data;
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    // State image 1 is the empty box and 2 the ticked one; index 0 would show no box at all.
    insert.item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    HTREEITEM item = TreeView_InsertItem(tree, &insert);
    // Some tree views ignore the state of an item being inserted: set the box once it exists.
    if (item) TreeView_SetCheckState(tree, item, checked);
    return item;
}

// A failed read gives 0. For a root item that is an empty kind mask, which changes nothing in
// OnOK.
DWORD ItemData(HWND tree, HTREEITEM item)
{
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    return TreeView_GetItem(tree, &tv) ? (DWORD)tv.lParam : 0;
}

// The macro gives -1 for an item without a state image, so the test is for exactly 1 rather than
// for non-zero.
bool ItemChecked(HWND tree, HTREEITEM item) { return TreeView_GetCheckState(tree, item) == 1; }

INT_PTR OnInitDialog(HWND dialog, CEditListPage *page)
{
    SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)page);
    KwWndCenter(dialog, GetWindow(dialog, GW_OWNER), nullptr, 0);
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    HWND tree = GetDlgItem(dialog, IDC_FILTER_TREE);
    // The dialog still opens without a tree or plug-in; OnOK makes the same test and then writes
    // nothing.
    if (!tree || !plugIn) return TRUE;
    SendMessageW(tree, WM_SETFONT, (WPARAM)KwGetUIFont(100), FALSE);
    // The check-box style has to be on the tree before the first item goes in, or the boxes may
    // not show the states given to AddItem.
    SetWindowLongW(tree, GWL_STYLE, GetWindowLongW(tree, GWL_STYLE) | TVS_CHECKBOXES);

    DWORD shown = plugIn->GetShownKinds();
    DWORD channels = plugIn->GetChannelMask();
    // A box that covers two kinds starts ticked only when both are hidden.
    for (const KindItem &k : kKindItems)
        AddItem(tree, TVI_ROOT, KwGetString(g_hKwKernelLang, k.text), k.kinds, (shown & k.kinds) == 0);
    HTREEITEM branch =
        AddItem(tree, TVI_ROOT, KwGetString(g_hKwKernelLang, IDS_FILTER_CHANNELS), kChannelBranch, channels == 0);
    for (DWORD c = 0; c < 16; ++c) {
        WCHAR text[64];
        // Channels read 1 to 16 on screen, while the item data keeps 0 to 15.
        KwPrintF(text, KwGetString(g_hKwKernelLang, IDS_FILTER_CHANNEL_FMT), (int)c + 1);
        AddItem(tree, branch, text, c, (channels & (1u << c)) == 0);
    }
    return TRUE;
}

// The boxes into the two masks; only the kinds and channels of the tree change.
void OnOK(HWND dialog)
{
    CEditListPlugIn *plugIn = PlugInOf(dialog);
    HWND tree = GetDlgItem(dialog, IDC_FILTER_TREE);
    if (plugIn && tree) {
        // Both masks start from their present values, so bits that no box stands for come through
        // unchanged.
        DWORD shown = plugIn->GetShownKinds();
        DWORD channels = plugIn->GetChannelMask();
        for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextSibling(tree, item)) {
            DWORD data = ItemData(tree, item);
            // Root data is otherwise a kind mask, so the branch marker must never equal one in
            // kKindItems.
            if (data == kChannelBranch) {
                for (HTREEITEM c = TreeView_GetChild(tree, item); c; c = TreeView_GetNextSibling(tree, c)) {
                    // The mask keeps the shift within 0 to 15. The item shown as channel 10
                    // carries 9, so its bit is 0x200: ticked clears it, unticked sets it.
                    DWORD bit = 1u << (ItemData(tree, c) & 15);
                    channels = ItemChecked(tree, c) ? channels & ~bit : channels | bit;
                }
            } else {
                shown = ItemChecked(tree, item) ? shown & ~data : shown | data;
            }
        }
        // Each setter drops the row list when its mask changed.
        plugIn->SetShownKinds(shown);
        plugIn->SetChannelMask(channels);
    }
    EndDialog(dialog, IDOK);
}

INT_PTR OnCommand(HWND dialog, int id)
{
    switch (id) {
    case IDOK: OnOK(dialog); return TRUE;
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

}  // namespace

INT_PTR CALLBACK EventFilterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog, reinterpret_cast<CEditListPage *>(lParam));
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam));
    case WM_NOTIFY: return 0;   // tree notifications answer 0
    default: return FALSE;
    }
}

HRESULT EditList_ShowEventFilter(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return S_FALSE;
    // The tree view class must be registered before the dialog is created, since a template naming
    // an unknown class fails to open.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // Kept to tell afterwards whether the choice changed anything.
    DWORD shown = plugIn->GetShownKinds();
    DWORD channels = plugIn->GetChannelMask();
    // The host's data stays put while the choice is made.
    int nesting = plugIn->m_undoNesting;
    plugIn->BeginUndoGroup(FALSE, nullptr);
    // The group is closed only if the call really raised the nesting count; otherwise EndUndoGroup
    // would end a group opened by someone else.
    bool bracket = plugIn->m_undoNesting > nesting;
    KwDialogBoxParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_EVENT_FILTER), window, EventFilterDlgProc, (LPARAM)page);
    if (bracket) plugIn->EndUndoGroup(FALSE);
    // The masks are compared instead of the dialog's result, so Cancel, or OK with nothing
    // changed, causes no refresh.
    if (plugIn->GetShownKinds() != shown || plugIn->GetChannelMask() != channels) {
        if (HWND grid = GetDlgItem(window, IDC_LIST_GRID)) SendMessageW(grid, KWSPM_REFRESH, 1, 0);
    }
    return 0;
}

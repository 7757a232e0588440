// preferences_dialog: the Preferences dialog with the MIDI port lists.
#include "editlist/dialogs.h"
#include "resources/resource.h"

#include <stdio.h>

namespace {

// Lets the user choose the plug-in's MIDI output and input ports from two combo boxes. The page
// pointer arrives with WM_INITDIALOG and is kept in the dialog's DWLP_USER slot, from which the
// later handlers find the plug-in. Each item carries its port id as item data, so a selection is
// turned into a port by id and not by position. A changed selection is applied at once, and OK
// applies both lists again, output first.
const LONG kNoPort = -1;   // the "(None)" item: no port on that side

CEditListPage *PageOf(HWND dialog) { return reinterpret_cast<CEditListPage *>(GetWindowLongPtrW(dialog, DWLP_USER)); }

CMidiPlugInBase *PlugInOf(HWND dialog)
{
    // The page is null until WM_INITDIALOG has stored it, and a page may have no editor plug-in,
    // so callers must expect null.
    CEditListPage *page = PageOf(dialog);
    return page ? page->EditPlugIn() : nullptr;
}

int AddItem(HWND list, LPCWSTR text, LONG id)
{
    int index = (int)SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)text);
    // The id goes to the index CB_ADDSTRING returned, which in a sorted list need not be the last.
    // A negative index means the text was not added.
    if (index >= 0) SendMessageW(list, CB_SETITEMDATA, index, (LPARAM)id);
    return index;
}

// One port: its name, or "Port n" with its position + 1 when it has none.
int AddPort(HWND list, const MidiPortEntry &port, int position)
{
    if (port.name && port.name[0]) return AddItem(list, port.name, (LONG)port.id);
    WCHAR text[64];
    // _snwprintf writes no terminator when the text fills the buffer, so the last element is set
    // by hand. Position 0 gives the number 1.
    _snwprintf(text, 64, KwGetString(g_hKwKernelLang, IDS_PORT_FMT), position + 1);
    text[63] = 0;
    return AddItem(list, text, (LONG)port.id);
}

void SelectId(HWND list, LONG id, int fallback)
{
    // The first match wins, and an id that is not listed selects fallback. CB_SETCURSEL sends no
    // CBN_SELCHANGE, so filling a list does not apply a port.
    int count = (int)SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        if ((LONG)SendMessageW(list, CB_GETITEMDATA, i, 0) == id) {
            SendMessageW(list, CB_SETCURSEL, i, 0);
            return;
        }
    }
    SendMessageW(list, CB_SETCURSEL, fallback, 0);
}

void FillOutputs(HWND list, CMidiPlugInBase *plugIn)
{
    AddItem(list, KwGetString(g_hKwKernelLang, IDS_NO_OUTPUT_PORT), kNoPort);
    EnableWindow(list, FALSE);
    if (!plugIn || plugIn->IsOutputUnavailable()) {
        SendMessageW(list, CB_SETCURSEL, 0, 0);
        return;
    }
    EnableWindow(list, TRUE);
    MidiPortEntry port;
    // Ports are asked for by rising position until the answer is not S_OK, so no count is needed.
    for (int i = 0; plugIn->GetOutputPort(i, &port) == S_OK; ++i) AddPort(list, port, i);
    SelectId(list, plugIn->GetPortId(TRUE), 0);
}

void FillInputs(HWND list, CMidiPlugInBase *plugIn)
{
    AddItem(list, KwGetString(g_hKwKernelLang, IDS_NO_INPUT_PORT), kNoPort);
    int added = 0;
    MidiPortEntry port;
    for (int i = 0; plugIn && plugIn->GetInputPort(i, &port) == S_OK; ++i)
        if (AddPort(list, port, i) >= 0) ++added;
    SelectId(list, plugIn ? plugIn->GetPortId(FALSE) : kNoPort, 0);
    // The "(None)" item is not counted: with no real port the list stays disabled.
    EnableWindow(list, added > 0);
}

bool HasPort(CMidiPlugInBase *plugIn, BOOL output, LONG id)
{
    MidiPortEntry port;
    for (int i = 0; (output ? plugIn->GetOutputPort(i, &port) : plugIn->GetInputPort(i, &port)) == S_OK; ++i)
        if ((LONG)port.id == id) return true;
    return false;
}

// The selected item's port becomes the side's port. Without an output port nothing can be
// monitored: the Monitor bit goes off with it.
void ApplySelection(HWND dialog, BOOL output)
{
    CMidiPlugInBase *plugIn = PlugInOf(dialog);
    HWND list = GetDlgItem(dialog, output ? IDC_PREF_OUTPUT : IDC_PREF_INPUT);
    if (!plugIn || (int)SendMessageW(list, CB_GETCOUNT, 0, 0) <= 0) return;
    int index = (int)SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    LONG id = (LONG)SendMessageW(list, CB_GETITEMDATA, index, 0);
    // kNoPort is exempt because it stands for no real port and HasPort would not find it.
    if (id != kNoPort && !HasPort(plugIn, output, id)) {
        // The host took the port away while the list was up: show the ports as they now are.
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        if (output) FillOutputs(list, plugIn);
        else FillInputs(list, plugIn);
        return;
    }
    plugIn->SetPortId(output, id);
    if (output && id == kNoPort) plugIn->SetMonitorFlag(FALSE);
}

BOOL OnInitDialog(HWND dialog, CEditListPage *page)
{
    // The page has to be stored first, because PlugInOf reads it back from the dialog.
    SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)page);
    KwWndCenter(dialog, nullptr, nullptr, 0x8000);   // on the owner
    CMidiPlugInBase *plugIn = PlugInOf(dialog);
    FillOutputs(GetDlgItem(dialog, IDC_PREF_OUTPUT), plugIn);
    FillInputs(GetDlgItem(dialog, IDC_PREF_INPUT), plugIn);
    return TRUE;
}

INT_PTR OnOk(HWND dialog)
{
    ApplySelection(dialog, TRUE);
    ApplySelection(dialog, FALSE);
    EndDialog(dialog, 1);
    return TRUE;
}

INT_PTR OnCommand(HWND dialog, UINT id, UINT code)
{
    switch (id) {
    case IDOK: return OnOk(dialog);
    // Ends the dialog without touching the ports, so a selection already applied stays in force.
    case IDCANCEL: EndDialog(dialog, 2); return TRUE;
    case IDC_PREF_OUTPUT:
    case IDC_PREF_INPUT:
        if (code != CBN_SELCHANGE) return FALSE;
        ApplySelection(dialog, id == IDC_PREF_OUTPUT);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

INT_PTR CALLBACK PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog, reinterpret_cast<CEditListPage *>(lParam));
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    default: return FALSE;
    }
}

HRESULT EditList_ShowPreferences(HWND window, CEditListPage *page)
{
    // The page travels as the dialog parameter. The dialog's result is not used, so the caller
    // gets 0 whether it ended with OK or Cancel.
    KwDialogBoxParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_PREFERENCES), window, PreferencesDlgProc, (LPARAM)page);
    return 0;
}

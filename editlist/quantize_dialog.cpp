// quantize_dialog: the MIDI Quantize dialog.
#include "editlist/dialogs.h"
#include "controls/controls.h"
#include "editlist/grid_rows.h"
#include "resources/resource.h"


namespace {

// Shows the modal Quantize dialog and then runs the quantize it describes. EditList_ShowQuantize
// hands a QuantizeArgs to the dialog, which keeps the pointer in DWLP_USER; OnInitDialog fills the
// controls from the page's m_settings and OnApply writes them back, together with the plug-in's
// options word. The events are touched after the dialog has closed with result 1: the caller then
// either queues the selected rows and quantizes that queue, or quantizes the current track.
const int kGridCodes = 11;
const int kGridList = 1606;   // the list window's grid

// Resolution list in code order: the name and the options' note index and triplet bit.
struct GridEntry {
    UINT name;
    DWORD noteIndex;
    bool triplet;
};
// The position in this table is the code kept as item data and in quantizeGrid, so moving an entry
// changes what a stored code selects. Code 5, for example, is string 385 with note index 3 and the
// triplet bit.
const GridEntry kGrid[kGridCodes] = {
    {378, 0, false}, {379, 1, false}, {380, 2, false}, {384, 2, true}, {381, 3, false}, {385, 3, true},
    {382, 4, false}, {386, 4, true},  {383, 5, false}, {387, 5, true}, {388, 6, false},
};

// Lives on the stack of EditList_ShowQuantize, which outlasts the modal dialog.
struct QuantizeArgs {
    CEditListPage *page;
    BOOL selectionEnabled;   // the grid has at least one selected range
};

QuantizeArgs *ArgsOf(HWND dialog) { return reinterpret_cast<QuantizeArgs *>(GetWindowLongPtrW(dialog, DWLP_USER)); }

DWORD Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; }

void Check(HWND dialog, int id, DWORD on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

BOOL OnInitDialog(HWND dialog, QuantizeArgs *args)
{
    SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)args);
    KwWndCenter(dialog, nullptr, nullptr, 0x8000);   // on the owner
    const EditListSettings &s = args->page->m_settings;
    HWND list = GetDlgItem(dialog, IDC_QUANTIZE_GRID);
    for (int code = 0; code < kGridCodes; ++code) {
        int i = (int)SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)KwGetString(g_hKwKernelLang, kGrid[code].name));
        if (i >= 0) SendMessageW(list, CB_SETITEMDATA, i, code);
    }
    // A stored code outside the table selects nothing; OnApply then gets a negative index and
    // leaves the dialog open until an entry is chosen.
    SendMessageW(list, CB_SETCURSEL, s.quantizeGrid < (DWORD)kGridCodes ? s.quantizeGrid : (WPARAM)-1, 0);
    Check(dialog, IDC_QUANTIZE_STARTS, s.quantizeStart);
    Check(dialog, IDC_QUANTIZE_DURATIONS, s.quantizeDuration);
    Check(dialog, IDC_QUANTIZE_NOTESONLY, s.quantizeNotesOnly);
    EnableWindow(GetDlgItem(dialog, IDC_QUANTIZE_SELECTION), args->selectionEnabled);
    Check(dialog, IDC_QUANTIZE_SELECTION, args->selectionEnabled && s.quantizeSelection);
    return TRUE;
}

// The options word for a grid code; bits 16 to 28 other than the triplet bit are kept.
DWORD OptionsFor(DWORD current, int code, BOOL starts, BOOL durations)
{
    // The old note index sits in the low word and must be cleared before the new one is ORed in: 3
    // over an old 4 would otherwise give 7.
    DWORD options = current & 0x1FFF0000u & ~CMidiPlugInBase::QUANTIZE_TRIPLET;
    options |= kGrid[code].noteIndex;
    if (kGrid[code].triplet) options |= CMidiPlugInBase::QUANTIZE_TRIPLET;
    if (starts) options |= CMidiPlugInBase::QUANTIZE_STARTS;
    if (durations) options |= CMidiPlugInBase::QUANTIZE_DURATIONS;
    return options | CMidiPlugInBase::QUANTIZE_ENABLED;
}

INT_PTR OnApply(HWND dialog)
{
    QuantizeArgs *args = ArgsOf(dialog);
    EditListSettings &s = args->page->m_settings;
    s.quantizeStart = Checked(dialog, IDC_QUANTIZE_STARTS);
    s.quantizeDuration = Checked(dialog, IDC_QUANTIZE_DURATIONS);
    s.quantizeNotesOnly = Checked(dialog, IDC_QUANTIZE_NOTESONLY);
    s.quantizeSelection = Checked(dialog, IDC_QUANTIZE_SELECTION);
    HWND list = GetDlgItem(dialog, IDC_QUANTIZE_GRID);
    int index = (int)SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (index < 0) return TRUE;
    int code = (int)SendMessageW(list, CB_GETITEMDATA, index, 0);
    if (code < 0 || code >= kGridCodes) return TRUE;
    s.quantizeGrid = (DWORD)code;
    CMidiPlugInBase *plugIn = args->page->EditPlugIn();
    if (plugIn)
        plugIn->SetQuantizeOptions(OptionsFor(plugIn->GetQuantizeOptions(), code, s.quantizeStart, s.quantizeDuration));
    // Result 1 is the one EditList_ShowQuantize acts on; cancelling gives 2 and nothing is
    // quantized.
    EndDialog(dialog, 1);
    return TRUE;
}

INT_PTR OnCommand(HWND dialog, UINT id)
{
    switch (id) {
    case IDOK: return OnApply(dialog);
    case IDCANCEL: EndDialog(dialog, 2); return TRUE;
    default: return FALSE;
    }
}

// Queues every event of the grid's selected rows for the selection run.
void QueueSelectedRows(HWND grid, CMidiPlugInBase *plugIn)
{
    int rows = plugIn->GetRowCount();
    // A negative row count becomes 0 rather than a huge unsigned one. A row that cannot be located
    // or read is skipped and the rest still go in.
    ForEachSelectedRow(grid, rows > 0 ? (UINT)rows : 0, [plugIn](UINT row) {
        MidiEventLocator locator;
        MidiEventRecord record;
        MidiEventRecord_Init(&record);
        if (plugIn->GetRowLocator((int)row, &locator) != S_OK || plugIn->ReadEvent(&locator, &record) != S_OK) {
            MidiEventRecord_Clear(&record);
            return;
        }
        // The queue takes the record with its buffer.
        if (FAILED(plugIn->QueueModify(&locator, &record, MIDI_MASK_ALL))) MidiEventRecord_Clear(&record);
    });
}

}  // namespace

INT_PTR CALLBACK QuantizeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog, reinterpret_cast<QuantizeArgs *>(lParam));
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam));
    default: return FALSE;
    }
}

HRESULT EditList_ShowQuantize(HWND window, CEditListPage *page)
{
    if (!page) return E_POINTER;
    HWND grid = GetDlgItem(window, kGridList);
    // Without a grid, or without a selected range, the selection box is disabled and unchecked, so
    // OnApply stores 0 and QueueSelectedRows is not reached with a null grid.
    QuantizeArgs args = {page, grid && SendMessageW(grid, KWSPM_GETRANGECOUNT, 0, 0) > 0};
    INT_PTR result =
        KwDialogBoxParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_QUANTIZE), window, QuantizeDlgProc, (LPARAM)&args);
    CMidiPlugInBase *plugIn = page->EditPlugIn();
    if (result != 1 || !plugIn) return 0;
    const EditListSettings &s = page->m_settings;
    DWORD kinds = s.quantizeNotesOnly ? (DWORD)MIDI_KIND_NOTE : 0xFFFu;
    if (s.quantizeSelection) {
        QueueSelectedRows(grid, plugIn);
        plugIn->QuantizeSelected(kinds, FALSE);
    } else {
        plugIn->QuantizeTrack(plugIn->m_currentTrack, kinds);
    }
    return 0;
}

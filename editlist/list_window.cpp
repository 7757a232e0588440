// The event list window: a child dialog that the page creates inside the host's frame. It owns
// no data; everything reaches the plug-in through the page.
#include "editlist/list_window.h"

#include "editlist/dialogs.h"
#include "resources/resource.h"

#include <string.h>
#include <wchar.h>

// Builds the event list dialog and answers its messages. WM_INITDIALOG stores the page in the
// window's user data and sets up toolbars, track combo, columns and fields; later messages find
// the page there until WM_DESTROY saves the settings and cuts the link. Host changes arrive as
// page messages that refresh these controls and move the followed row. A cell change in the grid
// moves the play position, and play-follow moves the grid's cell, so this flag is set around the
// code's own moves to keep one from setting off the other.
BOOL g_editListSelfMove;

namespace {

// Without a stored instance, GetModuleHandleW gives the running program's module, not this
// plug-in's.
HINSTANCE ModuleInstance() { return g_hEditListInstance ? g_hEditListInstance : GetModuleHandleW(nullptr); }

LPCWSTR Text(UINT id)
{
    // Callers measure and copy the result without a test, so a missing string has to be empty and
    // not null.
    LPCWSTR text = KwGetString(g_hKwKernelLang, id);
    return text ? text : L"";
}

HWND Grid(HWND window) { return GetDlgItem(window, IDC_LIST_GRID); }

// A child's rectangle in the dialog's client coordinates.
RECT ChildRect(HWND window, HWND child)
{
    RECT r = {0, 0, 0, 0};
    // The rectangle is mapped as two points. A missing child keeps the zero rectangle, which the
    // layout treats as having no size.
    if (child && GetWindowRect(child, &r)) MapWindowPoints(HWND_DESKTOP, window, (POINT *)&r, 2);
    return r;
}

// ---- toolbars

struct ButtonDef {
    int image;       // -1: separator
    UINT command;
    BYTE style;
};

// Image numbers index the page's image lists, and the order here is the order on the bar.
// MakeToolbar has room for 16 entries, separators included; this table has 13.
const ButtonDef kEditButtons[] = {
    {11, IDM_LIST_EDIT, BTNS_BUTTON},       {12, IDM_LIST_INSERT, BTNS_BUTTON},
    {0, IDM_LIST_DELETE, BTNS_BUTTON},      {-1, 0, BTNS_SEP},
    {13, IDM_LIST_LOOPSTART, BTNS_BUTTON},  {14, IDM_LIST_LOOPEND, BTNS_BUTTON},
    {-1, 0, BTNS_SEP},                      {1, IDM_LIST_SOLO, BTNS_CHECK},
    {-1, 0, BTNS_SEP},                      {15, IDM_LIST_EVENTFILTER, BTNS_BUTTON},
    {16, IDM_LIST_QUANTIZE, BTNS_BUTTON},   {-1, 0, BTNS_SEP},
    {2, IDM_LIST_MONITOR, BTNS_CHECK},
};

// A command should stand on one bar only, because EditList_ToolbarOf stops at the first bar that
// knows it.
const ButtonDef kTransportButtons[] = {
    {10, IDM_LIST_STEPRECORD, BTNS_BUTTON}, {-1, 0, BTNS_SEP},
    {3, IDM_LIST_LOOP, BTNS_CHECK},         {-1, 0, BTNS_SEP},
    {4, IDM_LIST_PLAYFROMSTART, BTNS_BUTTON}, {5, IDM_LIST_PLAY, BTNS_BUTTON},
    {6, IDM_LIST_PAUSE, BTNS_BUTTON},       {7, IDM_LIST_STOP, BTNS_BUTTON},
    {-1, 0, BTNS_SEP},                      {8, IDM_LIST_GOTOSTART, BTNS_BUTTON},
    {9, IDM_LIST_GOTOEND, BTNS_BUTTON},
};

struct TipDef {
    UINT command;
    UINT text;
};

const TipDef kTips[] = {
    {IDM_LIST_CUT, IDS_TIP_CUT},
    {IDM_LIST_COPY, IDS_TIP_COPY},
    {IDM_LIST_PASTE, IDS_TIP_PASTE},
    {IDM_LIST_INSERT, IDS_TIP_INSERT},
    {IDM_LIST_DELETE, IDS_TIP_DELETE},
    {IDM_LIST_DELETE2, IDS_TIP_DELETE},
    {IDM_LIST_EDIT, IDS_TIP_EDIT},
    {IDM_LIST_LOOPSTART, IDS_TIP_LOOPSTART},
    {IDM_LIST_LOOPEND, IDS_TIP_LOOPEND},
    {IDM_LIST_PREFERENCES, IDS_TIP_PREFERENCES},
    {IDM_LIST_EVENTFILTER, IDS_TIP_EVENTFILTER},
    {IDM_LIST_FILTER_PRESSURE, IDS_TIP_FILTER_PRESSURE},
    {IDM_LIST_FILTER_REGISTERED, IDS_TIP_FILTER_REGISTERED},
    {IDM_LIST_FILTER_SYSEX, IDS_TIP_FILTER_SYSEX},
    {IDM_LIST_QUANTIZE, IDS_TIP_QUANTIZE},
    {IDM_LIST_PLAY, IDS_TIP_PLAY},
    {IDM_LIST_STOP, IDS_TIP_STOP},
    {IDM_LIST_PLAYLOOPED, IDS_TIP_PLAYLOOPED},
    {IDM_LIST_STEPRECORD, IDS_TIP_STEPRECORD},
    {IDM_LIST_LOOP, IDS_TIP_LOOP},
    {IDM_LIST_PLAYFROMSTART, IDS_TIP_PLAYFROMSTART},
    {IDM_LIST_PAUSE, IDS_TIP_PAUSE},
    {IDM_LIST_GOTOSTART, IDS_TIP_GOTOSTART},
    {IDM_LIST_GOTOEND, IDS_TIP_GOTOEND},
    {IDM_LIST_MONITOR, IDS_TIP_MONITOR},
    {IDM_LIST_SOLO, IDS_TIP_SOLO},
};

UINT TipTextId(UINT command)
{
    // The filter tips are found by offset: the third filter command takes the third filter string.
    // The string ids must therefore run in the same order as the commands.
    if (command >= IDM_LIST_FILTER_FIRST && command <= IDM_LIST_FILTER_LAST)
        return IDS_TIP_FILTER_FIRST + (command - IDM_LIST_FILTER_FIRST);
    for (const TipDef &tip : kTips)
        if (tip.command == command) return tip.text;
    // Zero means no tip, and EditList_OnNotify then leaves the request unanswered.
    return 0;
}

// Button commands stand beside control ids so that a single button can have its own topic. The
// zero pair ends the list.
const KwHelpIdPair kHelpIds[] = {
    {IDC_LIST_TRACK, 2000},       {IDC_LIST_POSITION, 2010},     {IDC_LIST_GRID, 2020},
    {IDC_LIST_LOOPLABEL, 2030},   {IDC_LIST_LOOPSTART, 2040},    {IDC_LIST_LOOPEND, 2050},
    {IDC_LIST_LOOPLENGTH, 2060},  {IDM_LIST_EDIT, 2070},         {IDM_LIST_INSERT, 2080},
    {IDM_LIST_DELETE, 2090},      {IDM_LIST_LOOPSTART, 2100},    {IDM_LIST_LOOPEND, 2110},
    {IDM_LIST_SOLO, 2120},        {IDM_LIST_EVENTFILTER, 2130},  {IDM_LIST_QUANTIZE, 2140},
    {IDM_LIST_MONITOR, 2150},     {IDM_LIST_STEPRECORD, 2200},   {IDM_LIST_LOOP, 2210},
    {IDM_LIST_PLAYFROMSTART, 2230}, {IDM_LIST_PLAY, 2160},       {IDM_LIST_PAUSE, 2170},
    {IDM_LIST_STOP, 2180},        {IDM_LIST_GOTOSTART, 2190},    {IDM_LIST_GOTOEND, 2220},
    {0, 0},
};

HWND MakeToolbar(HWND window, CEditListPage *page, UINT id, const ButtonDef *defs, int count)
{
    // The dialog template holds a placeholder where the bar goes. Its rectangle and its
    // predecessor in the window order have to be read before it is destroyed; the new bar then
    // takes over its id, place and tab position.
    HWND placeholder = GetDlgItem(window, (int)id);
    RECT r = ChildRect(window, placeholder);
    HWND before = placeholder ? GetWindow(placeholder, GW_HWNDPREV) : nullptr;
    if (placeholder) DestroyWindow(placeholder);
    HWND bar = KwCreateToolbarEmpty(g_hKwKernelLang, window, 0x5600996C, id);
    if (!bar) return nullptr;
    SendMessageW(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    TBBUTTON buttons[16];
    memset(buttons, 0, sizeof(buttons));
    for (int i = 0; i < count && i < 16; ++i) {
        // For a separator the toolbar reads iBitmap as a width, so -1 becomes 0, which gives the
        // default width.
        buttons[i].iBitmap = defs[i].image < 0 ? 0 : defs[i].image;
        buttons[i].idCommand = (int)defs[i].command;
        buttons[i].fsStyle = defs[i].style;
        // Monitor starts disabled; EditList_UpdateToolbars enables it once an output and a port
        // are known.
        buttons[i].fsState = (defs[i].command == IDM_LIST_MONITOR) ? 0 : TBSTATE_ENABLED;
        buttons[i].iString = -1;
    }
    SendMessageW(bar, TB_ADDBUTTONSW, (WPARAM)count, (LPARAM)buttons);
    // TTS_ALWAYSTIP shows the tips even while the host's window isn't active.
    if (HWND tips = (HWND)SendMessageW(bar, TB_GETTOOLTIPS, 0, 0))
        SetWindowLongW(tips, GWL_STYLE, GetWindowLongW(tips, GWL_STYLE) | TTS_ALWAYSTIP);
    // Without a strip the lists stay null: no icons, the tooltips still work.
    SendMessageW(bar, TB_SETIMAGELIST, 0, (LPARAM)page->m_imageLists[0]);
    // The page holds three lists: 0 for normal, 1 for hot and 2 for disabled buttons.
    SendMessageW(bar, TB_SETHOTIMAGELIST, 0, (LPARAM)page->m_imageLists[1]);
    SendMessageW(bar, TB_SETDISABLEDIMAGELIST, 0, (LPARAM)page->m_imageLists[2]);
    // Without a predecessor the placeholder was first in the order, so the bar goes to the top.
    SetWindowPos(bar, before ? before : HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return bar;
}

void SetButton(HWND window, UINT command, BOOL enabled, BOOL checked)
{
    // The caller needn't know which bar holds the command; for a command on neither, nothing
    // happens.
    HWND bar = EditList_ToolbarOf(window, command);
    if (!bar) return;
    SendMessageW(bar, TB_ENABLEBUTTON, command, MAKELPARAM(enabled ? 1 : 0, 0));
    SendMessageW(bar, TB_CHECKBUTTON, command, MAKELPARAM(checked ? 1 : 0, 0));
}

// Solo is there for a track after the conductor, checked while the host has the track soloed.
void ShowSolo(HWND window, CEditListPlugIn *plugIn, int track)
{
    BOOL solo = FALSE;
    if (track > 0) {
        MidiTrackRecord record;
        MidiTrackRecord_Init(&record);
        if (plugIn->GetTrackRecord(track, &record) == S_OK) solo = (record.flags & MIDI_TRACK_SOLO) != 0;
        // The name is freed whether or not the read succeeded, which the initialised record
        // allows.
        MidiTrackRecord_FreeName(&record);
    }
    // For the conductor, and for all tracks (-1), the button is disabled and unchecked.
    SetButton(window, IDM_LIST_SOLO, track > 0, solo);
}

// ---- track combo

void FillCombo(HWND window, CEditListPage *page, bool afterNotify)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    HWND combo = GetDlgItem(window, IDC_LIST_TRACK);
    if (!combo || !plugIn) return;
    // Drawing is off while the list is refilled, which avoids flicker. Turning it on again doesn't
    // repaint by itself, hence the InvalidateRect at the end.
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)Text(IDS_LIST_ALL_TRACKS));
    // Item data holds the track number, with -1 for all tracks; EditList_OnTrackChange passes it
    // straight to BuildRows.
    SendMessageW(combo, CB_SETITEMDATA, (WPARAM)item, (LPARAM)-1);
    int count = plugIn->GetTrackCount();
    for (int t = 0; t < count; ++t) {
        WCHAR name[260];
        // Emptied first, so a call that writes no name leads to the default below.
        name[0] = 0;
        plugIn->GetTrackName(t, name, 260);
        if (!name[0]) {
            // Unnamed tracks are numbered from 1, conductor included: track index 3 shows as
            // number 4.
            if (t == 0) lstrcpynW(name, Text(IDS_LIST_CONDUCTOR), 260);
            else KwPrintF(name, Text(IDS_TRACK_NAME_FMT), t + 1);
        }
        item = SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)name);
        SendMessageW(combo, CB_SETITEMDATA, (WPARAM)item, (LPARAM)t);
    }
    int current = plugIn->m_currentTrack;
    int select = 0;
    if (current >= 0 && current < count) {
        // Item 0 is the all-tracks entry, so track t sits at t + 1. This holds as long as the
        // combo keeps the order of insertion.
        select = current + 1;
    } else if (current >= 0 && afterNotify && count > 0) {
        // The track went away: show the conductor track rather than an empty list.
        select = 1;
        // The rows still belong to the lost track, so they are rebuilt for track 0. When the
        // window is first filled, afterNotify is false and the combo just shows the all-tracks
        // entry.
        plugIn->BuildRows(0, -1);
        page->m_currentRow = -1;
    }
    SendMessageW(combo, CB_SETCURSEL, (WPARAM)select, 0);
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(combo, nullptr, TRUE);
}

// ---- grid columns (one window at a time)

KwSpreadColumn g_columns[10];
// The titles lie one after another, each with its closing zero, and a column's wHeaderOffset is a
// character index into this array.
WCHAR g_headers[320];

int SampleWidth(HFONT font, int average, LPCWSTR sample)
{
    SIZE size = {0, 0};
    KwGetTextExtent(font, sample, -1, &size);
    // The width is counted in eighths of an average character, plus one character to spare: a 70
    // pixel sample with an average of 7 gives 80 + 8 = 88. With no average known, the plain pixel
    // width is used.
    return (average > 0 ? size.cx * 8 / average : size.cx) + 8;
}

// Reads the row's event: false when the row has none.
bool ReadRow(CEditListPlugIn *plugIn, int row, MidiEventLocator *loc, MidiEventRecord *event)
{
    // The record is initialised even when the read then fails. After true the caller owns it and
    // has to clear it.
    MidiEventRecord_Init(event);
    return row >= 0 && plugIn->GetRowLocator(row, loc) == S_OK && plugIn->ReadEvent(loc, event) == S_OK;
}

bool RowTicks(CEditListPlugIn *plugIn, int row, LONGLONG *ticks)
{
    MidiEventLocator loc;
    MidiEventRecord event;
    // False also for a row past the last one, which is how EditList_FollowPosition finds the end
    // of the list.
    if (!ReadRow(plugIn, row, &loc, &event)) return false;
    *ticks = plugIn->EventTicks(&event);
    MidiEventRecord_Clear(&event);
    return true;
}

// ---- messages

INT_PTR OnInitDialogMessage(HWND window, LPARAM lParam)
{
    CEditListPage *page = reinterpret_cast<CEditListPage *>(lParam);
    // Stored before the set-up starts, because the controls made there can already send messages
    // that look the page up.
    SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)page);
    if (page) EditList_OnInitDialog(window, page);
    // FALSE tells the dialog manager not to move the keyboard focus, so opening the list doesn't
    // take it from the host.
    return 0;
}

INT_PTR OnNotifyMessage(HWND window, NMHDR *header)
{
    LRESULT result = EditList_OnNotify(window, EditList_GetPage(window), header);
    // A dialog procedure can't return a notification's result directly: it goes into
    // DWLP_MSGRESULT, and TRUE says it is there. Without this the grid wouldn't get the answer
    // about its row lines.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

INT_PTR OnHelp(HWND window, HELPINFO *info)
{
    if (!info) return FALSE;
    HWND item = (HWND)info->hItemHandle;
    // The bars' buttons aren't windows, so the hit test gets the help record before the control id
    // is read from it.
    if (item && (item == GetDlgItem(window, IDC_LIST_EDITBAR) || item == GetDlgItem(window, IDC_LIST_TRANSPORTBAR)))
        KwHelp_HitTestToolbar(item, info);
    KwHelp_ContextPopupHelp(0, window, 0, info->iCtrlId, kHelpIds, nullptr);
    return TRUE;
}

INT_PTR OnCommandMessage(HWND window, WPARAM wParam)
{
    // The low word is the command or control id, the high word the notification code. The
    // handler's result isn't passed on.
    EditList_OnCommand(window, EditList_GetPage(window), LOWORD(wParam), HIWORD(wParam));
    return TRUE;
}

INT_PTR OnThemeChanged(HWND window)
{
    CEditListPage *page = EditList_GetPage(window);
    if (!page) return 0;
    XPTheme_Handle_WM_THEMECHANGED(&page->m_theme, window);
    return 1;
}

INT_PTR OnDestroy(HWND window)
{
    // Also when the page let the window go first: the rows it read hold the host's memory.
    EditList_ForgetRows();
    CEditListPage *page = EditList_GetPage(window);
    if (!page) return 0;
    // The settings read at start-up go back to the plug-in here, while the page can still be
    // reached.
    if (CEditListPlugIn *plugIn = page->EditPlugIn()) plugIn->SetSettings(&page->m_settings);
    XPTheme_Cleanup(&page->m_theme);
    // A window destroyed with its parent is forgotten too: nothing may be posted to it.
    if (page->m_window == window) page->m_window = nullptr;
    // From here on EditList_GetPage gives null, and messages that still arrive find nothing to
    // work on.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

HWND EditList_CreateWindow(HWND parent, CEditListPage *page)
{
    // The language module is preferred, so the dialog comes in the same language as the strings;
    // otherwise the template in the plug-in's own module is used.
    if (g_hKwKernelLang)
        return KwCreateDialogParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_EDITLIST_WINDOW), parent, EditListWndProc,
                                   (LPARAM)page);
    return CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_EDITLIST_WINDOW), parent, EditListWndProc,
                              (LPARAM)page);
}

UINT EditList_GridRowCount(HWND window)
{
    HWND grid = Grid(window);
    // A missing grid counts as having no rows, so row checks against this number fail.
    return grid ? (UINT)SendMessageW(grid, KWSPM_GETROWCOUNT, 0, 0) : 0;
}

CEditListPage *EditList_GetPage(HWND window)
{
    // Null before WM_INITDIALOG and after WM_DESTROY; handlers must expect that.
    return window ? reinterpret_cast<CEditListPage *>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

CEditListPlugIn *EditList_GetPlugIn(HWND window)
{
    CEditListPage *page = EditList_GetPage(window);
    return page ? page->EditPlugIn() : nullptr;
}

void EditList_OnInitDialog(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return;
    XPTheme_Initialize(&page->m_theme, window, TRUE);
    plugIn->GetSettings(&page->m_settings);
    EditList_CreateToolbars(window, page);
    EditList_SetLogoTitle(GetDlgItem(window, IDC_LIST_LOGO));
    EditList_InitColumns(window, page);
    // Set before EditList_ShowPosition, which follows the play position at once if the host is
    // already playing.
    page->m_currentRow = -1;
    EditList_ShowPosition(window, page);
    EditList_ShowLoop(window, page);
    // The layout comes last because it asks the finished toolbars for their size.
    EditList_Layout(window);
}

void EditList_CreateToolbars(HWND window, CEditListPage *page)
{
    MakeToolbar(window, page, IDC_LIST_EDITBAR, kEditButtons, (int)(sizeof(kEditButtons) / sizeof(kEditButtons[0])));
    MakeToolbar(window, page, IDC_LIST_TRANSPORTBAR, kTransportButtons,
                (int)(sizeof(kTransportButtons) / sizeof(kTransportButtons[0])));
    EditList_InitTrackCombo(window, page);
    // The button states are set last, since both bars have to exist before their commands can be
    // found.
    EditList_UpdateToolbars(window, page);
}

void EditList_SetLogoTitle(HWND logo)
{
    if (!logo) return;
    // Emptied first, so a second call doesn't add the links twice. The ids attached below are
    // commands that EditList_OnCommand handles.
    SendMessageW(logo, KWLOGO_CLEAR, 0, 0);
    SendMessageW(logo, KWLOGO_ADDTEXT, MAKEWPARAM(IDM_LOGO_ABOUT, 0), (LPARAM)Text(IDS_LOGO_ABOUT));
    SendMessageW(logo, KWLOGO_ADDTEXT, MAKEWPARAM(IDM_LOGO_HELP, 0), (LPARAM)Text(IDS_LOGO_HELP));
    LPCWSTR name = L"MIDI List Editor";
    // If the name starts with this eight-character prefix, in any case, the title leaves it out;
    // the present name doesn't and stays whole.
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name, 8, L"Zelvane ", 8) == CSTR_EQUAL) name += 8;
    WCHAR title[64];
    // At most 61 characters and the zero are copied, so the appended blank still fits into 64.
    lstrcpynW(title, name, 62);
    wcscat(title, L" ");
    SetWindowTextW(logo, title);
}

void EditList_InitColumns(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    HWND grid = Grid(window);
    if (!grid || !plugIn) return;
    HFONT font = KwGetUIFont(100);
    // The grid gets the same font the samples below are measured with; otherwise the widths
    // wouldn't fit.
    SendMessageW(grid, WM_SETFONT, (WPARAM)font, FALSE);
    SendMessageW(grid, KWSPM_FREECONTROLS, 0, 0);
    // Redrawing stays suspended until the last line, so no path between may return early.
    SendMessageW(grid, KWSPM_SUSPENDREDRAW, 1, 0);
    // Marked stale first, so the rows are read anew for the current track and block.
    PlugInClearState(plugIn, KWPLUGIN_ROWS_VALID);
    plugIn->BuildRows(plugIn->m_currentTrack, plugIn->m_currentBlock);

    const SIZE *zero = KwGetUIFontSize(100);
    int average = zero ? zero->cx : 0;
    memset(g_columns, 0, sizeof(g_columns));
    memset(g_headers, 0, sizeof(g_headers));
    // Offset 0 stays empty: the hidden row-number column has no header.
    int used = 1;
    auto header = [&](int column, LPCWSTR text) {
        int n = (int)wcslen(text);
        // A title that doesn't fit is cut. With 310 of the 320 characters used, a title of 20
        // keeps 9, and its zero takes the last place.
        if (used + n + 1 > (int)(sizeof(g_headers) / sizeof(WCHAR))) n = (int)(sizeof(g_headers) / sizeof(WCHAR)) - used - 1;
        // Once the array is full, n is -1: the column keeps offset 0 and shows an empty header.
        if (n < 0) return;
        memcpy(g_headers + used, text, n * sizeof(WCHAR));
        g_headers[used + n] = 0;
        g_columns[column].wHeaderOffset = (WORD)used;
        used += n + 1;
    };
    auto column = [&](int index, LPCWSTR title, LPCWSTR sample, WORD flags) {
        header(index, title);
        // The width follows the sample, not the title, so a sample should be as wide as the
        // longest usual content.
        g_columns[index].sWidthSpec = (short)SampleWidth(font, average, sample);
        g_columns[index].wFlags = flags;
        g_columns[index].dwColumnId = (DWORD)index;
    };
    WCHAR sample[256];
    column(1, Text(IDS_LIST_TRACK_HEADER), Text(IDS_LIST_TRACK_HEADER), KWSPCOL_ASKEDIT | KWSPCOL_LEFT);
    // The samples use values with many digits, here a late time of day and below it a four-digit
    // measure, so ordinary times aren't cut off.
    KwPrintF(sample, Text(IDS_LIST_SMPTE_SAMPLE), 24, 59, 59, 29);
    column(2, Text(IDS_LIST_SMPTE_HEADER), sample, KWSPCOL_EDITABLE | KWSPCOL_LEFT);
    KwPrintF(sample, Text(IDS_MBT_WIDTH_FMT), 1000, 10, 999);
    column(3, Text(IDS_COLUMN_MBT), sample, KWSPCOL_EDITABLE | KWSPCOL_LEFT);
    column(4, Text(IDS_COLUMN_CHANNEL), Text(IDS_COLUMN_CHANNEL), KWSPCOL_EDITABLE | KWSPCOL_LEFT);
    column(5, Text(IDS_LIST_MESSAGE_HEADER), Text(335), KWSPCOL_LEFT);
    for (int i = 6; i <= 9; ++i) {
        WCHAR title[64];
        // Columns 6 to 9 are titled as data 1 to 4.
        KwPrintF(title, Text(IDS_LIST_DATA_HEADER), i - 5);
        // The doubled title serves as the width sample. Two titles of at most 63 characters and a
        // zero need 127 places, so 130 are enough.
        WCHAR twice[130];
        wcscpy(twice, title);
        wcscat(twice, title);
        column(i, title, twice,
               i == 9 ? (KWSPCOL_ASKEDIT | KWSPCOL_STRETCH | KWSPCOL_LEFT) : (KWSPCOL_ASKEDIT | KWSPCOL_LEFT));
    }
    KwSpreadColumnSet set = {10, 10, 1, g_columns, g_headers};
    SendMessageW(grid, KWSPM_SETCALLBACKS, 0, (LPARAM)EditList_GridCallbacks(window));
    SendMessageW(grid, KWSPM_SETCOLUMNS, 0, (LPARAM)&set);
    // The grid asks for all keys, so the dialog manager doesn't take Enter, Tab or the arrows for
    // itself.
    SendMessageW(grid, KWSPM_SETDLGCODE, 0, DLGC_WANTALLKEYS);
    KwSpreadMetrics metrics = {5, 16, -1, -1, 6, 0, 0};
    SendMessageW(grid, KWSPM_FITROWS, 0, (LPARAM)&metrics);
    DWORD styleB = (DWORD)SendMessageW(grid, KWSPM_GETSTYLE, 0, 0);
    // The bits in 0xC07 stay as the grid has them, and the rest are replaced by 0x71B8. The two
    // values share no bit.
    SendMessageW(grid, KWSPM_SETSTYLE, (WPARAM)((styleB & 0xC07) | 0x71B8), 0);
    SendMessageW(grid, KWSPM_SETEXSTYLE, 0x68, 0);
    SendMessageW(grid, KWSPM_SUSPENDREDRAW, 0, 0);
}

// ---------------------------------------------------------------------------
// Layout

void EditList_Layout(HWND window)
{
    SIZE avg = {8, 16};
    if (const SIZE *zero = KwGetUIFontSize(100)) avg = *zero;
    RECT client;
    GetClientRect(window, &client);
    // The layout has a smallest size of 35 average characters by 10 lines. With 8 by 16 pixels
    // that is 280 by 160; in a smaller window the controls are clipped instead of pushed together.
    int width = client.right > 35 * avg.cx ? client.right : 35 * avg.cx;
    int height = client.bottom > 10 * avg.cy ? client.bottom : 10 * avg.cy;
    height += 2;

    HWND logo = GetDlgItem(window, IDC_LIST_LOGO);
    HWND combo = GetDlgItem(window, IDC_LIST_TRACK);
    HWND editBar = GetDlgItem(window, IDC_LIST_EDITBAR);
    HWND grid = GetDlgItem(window, IDC_LIST_GRID);
    HWND transport = GetDlgItem(window, IDC_LIST_TRANSPORTBAR);
    HWND label = GetDlgItem(window, IDC_LIST_LOOPLABEL);
    HWND fields[3] = {GetDlgItem(window, IDC_LIST_LOOPSTART), GetDlgItem(window, IDC_LIST_LOOPEND),
                      GetDlgItem(window, IDC_LIST_LOOPLENGTH)};
    // Margin and gap are measured from these two controls, so without them nothing is moved.
    if (!grid || !combo) return;

    RECT gridRect = ChildRect(window, grid);
    RECT comboRect = ChildRect(window, combo);
    // Both distances come from the controls' present places. They come out the same at each call,
    // because the combo and the grid's top left corner aren't moved below.
    int margin = gridRect.left;
    int gap = gridRect.top - comboRect.bottom;
    if (gap < 0) gap = 0;

    auto sizeOfBar = [&](HWND bar) {
        RECT r = ChildRect(window, bar);
        SIZE s = {r.right - r.left, r.bottom - r.top};
        wchar_t cls[32] = L"";
        // A real toolbar reports the size its buttons need; another kind of control, or an empty
        // answer, keeps its present rectangle.
        if (bar && GetClassNameW(bar, cls, 32) && lstrcmpiW(cls, TOOLBARCLASSNAMEW) == 0) {
            SIZE t;
            if (KwGetToolbarSize(bar, &t) && t.cx > 0 && t.cy > 0) s = t;
        }
        return s;
    };
    SIZE editSize = sizeOfBar(editBar);
    SIZE transportSize = sizeOfBar(transport);
    RECT editRect = ChildRect(window, editBar);
    RECT transportRect = ChildRect(window, transport);
    RECT labelRect = ChildRect(window, label);
    RECT fieldRect[3];
    for (int i = 0; i < 3; ++i) fieldRect[i] = ChildRect(window, fields[i]);
    int fieldHeight = fieldRect[0].bottom - fieldRect[0].top;
    // The bottom band is as high as the taller of transport bar and loop fields, and its controls
    // are centred in it.
    int band = transportSize.cy > fieldHeight ? transportSize.cy : fieldHeight;
    int bandTop = height - gap - band;

    // Eight windows can be moved: logo, two bars, label, three fields and the grid.
    HDWP dwp = BeginDeferWindowPos(8);
    auto place = [&](HWND w, int x, int y, int cx, int cy) {
        if (!w) return;
        // DeferWindowPos gives null when it fails; the remaining windows are then placed directly.
        if (dwp) dwp = DeferWindowPos(dwp, w, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        else SetWindowPos(w, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (logo) {
        RECT r = ChildRect(window, logo);
        place(logo, 0, r.top, width, r.bottom - r.top);
    }
    int comboHeight = comboRect.bottom - comboRect.top;
    place(editBar, editRect.left, comboRect.top + (comboHeight - editSize.cy) / 2, editSize.cx, editSize.cy);
    place(transport, transportRect.left, bandTop + (band - transportSize.cy) / 2, transportSize.cx, transportSize.cy);
    int fieldsWidth = 0;
    for (int i = 0; i < 3; ++i) fieldsWidth += fieldRect[i].right - fieldRect[i].left;
    // Three fields have two gaps between them, each one average character wide.
    fieldsWidth += 2 * avg.cx;
    int labelWidth = labelRect.right - labelRect.left;
    int labelHeight = labelRect.bottom - labelRect.top;
    int transportRight = transportRect.left + transportSize.cx;
    // The group is set against the right margin. With width 800, margin 10, fields 256, gap 8 and
    // label 40, the label starts at 486 and the fields run from 534 to 790.
    int labelLeft = width - margin - fieldsWidth - avg.cx - labelWidth;
    // In a narrow window the label and fields stay right of the transport bar, even if they then
    // run past the window's edge.
    if (labelLeft < transportRight) labelLeft = transportRight;
    place(label, labelLeft, bandTop + (band - labelHeight) / 2, labelWidth, labelHeight);
    int x = labelLeft + labelWidth + avg.cx;
    for (int i = 0; i < 3; ++i) {
        int w = fieldRect[i].right - fieldRect[i].left;
        int h = fieldRect[i].bottom - fieldRect[i].top;
        place(fields[i], x, bandTop + (band - h) / 2, w, h);
        x += w + avg.cx;
    }
    // One gap lies below the band and one above it. With height 162, gap 6 and band 26 the band
    // starts at 130 and the grid ends at 124.
    int gridBottom = height - 2 * gap - band;
    // Keeps the grid's height from going negative, as the next test does for its width.
    if (gridBottom < gridRect.top) gridBottom = gridRect.top;
    int gridRight = width - margin;
    if (gridRight < gridRect.left) gridRight = gridRect.left;
    place(grid, gridRect.left, gridRect.top, gridRight - gridRect.left, gridBottom - gridRect.top);
    if (dwp) EndDeferWindowPos(dwp);
}

// ---------------------------------------------------------------------------
// Track combo and toolbars

void EditList_InitTrackCombo(HWND window, CEditListPage *page) { FillCombo(window, page, false); }

void EditList_FillTrackCombo(HWND window, CEditListPage *page) { FillCombo(window, page, true); }

HWND EditList_ToolbarOf(HWND window, UINT command)
{
    static const int bars[2] = {IDC_LIST_EDITBAR, IDC_LIST_TRANSPORTBAR};
    for (int id : bars) {
        HWND bar = GetDlgItem(window, id);
        // TB_COMMANDTOINDEX gives -1 for a command the bar doesn't have; without the cast to int
        // that could read as a large index.
        if (bar && (int)SendMessageW(bar, TB_COMMANDTOINDEX, command, 0) >= 0) return bar;
    }
    return nullptr;
}

BOOL EditList_IsButtonChecked(HWND window, UINT command)
{
    HWND bar = EditList_ToolbarOf(window, command);
    // A command on neither bar reads as unchecked.
    return bar && SendMessageW(bar, TB_ISBUTTONCHECKED, command, 0) ? TRUE : FALSE;
}

void EditList_UpdateToolbars(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return;
    // 1. Monitor needs an output and a chosen port; -1 ("(None)") is no port.
    LONG port = plugIn->GetPortId(TRUE);
    BOOL monitor = plugIn->m_output && port != 0 && port != -1;
    // The flag is dropped along with the output, so monitoring doesn't come back by itself when a
    // port is chosen later.
    if (!monitor) plugIn->SetMonitorFlag(FALSE);
    SetButton(window, IDM_LIST_MONITOR, monitor, monitor && plugIn->GetMonitorFlag());
    // 2. Solo for a track after the conductor.
    int track = plugIn->m_currentTrack;
    ShowSolo(window, plugIn, track);
    // 3. The transport when the host's word can be read.
    BOOL transport = plugIn->QueryTransport() == S_OK;
    static const UINT drive[] = {IDM_LIST_PLAYFROMSTART, IDM_LIST_PLAY, IDM_LIST_PAUSE, IDM_LIST_STOP};
    // These are plain push buttons, so just their enabled state is set.
    for (UINT command : drive) {
        HWND bar = EditList_ToolbarOf(window, command);
        if (bar) SendMessageW(bar, TB_ENABLEBUTTON, command, MAKELPARAM(transport ? 1 : 0, 0));
    }
    // 4. Loop: checked while on, usable once it has a length.
    LONGLONG start = 0, length = 0;
    HRESULT loop = plugIn->m_propertySets ? plugIn->GetLoopRegion(&start, &length) : E_FAIL;
    // S_FALSE passes SUCCEEDED, so a loop that is off but has a length can be switched on. A loop
    // that is on with length 0 shows checked but disabled.
    SetButton(window, IDM_LIST_LOOP, SUCCEEDED(loop) && length > 0, loop == S_OK);
}

// ---------------------------------------------------------------------------
// Grid notifications

LRESULT EditList_OnNotify(HWND window, CEditListPage *page, NMHDR *header)
{
    if (!header || !page) return 0;
    if (header->code == TTN_GETDISPINFOW) {
        HWND edit = GetDlgItem(window, IDC_LIST_EDITBAR), transport = GetDlgItem(window, IDC_LIST_TRANSPORTBAR);
        HWND from = header->hwndFrom;
        // Tips are asked for by the toolbar's tooltip window, not by the bar. Requests from other
        // tooltip windows are left alone.
        if (!from || (from != (HWND)SendMessageW(edit, TB_GETTOOLTIPS, 0, 0) &&
                      from != (HWND)SendMessageW(transport, TB_GETTOOLTIPS, 0, 0)))
            return 0;
        // For a toolbar's tip, idFrom is the button's command.
        UINT id = TipTextId((UINT)header->idFrom);
        if (!id) return 0;
        NMTTDISPINFOW *info = reinterpret_cast<NMTTDISPINFOW *>(header);
        // szText holds 80 characters, so a longer string is cut. lpszText has to point to this
        // copy.
        lstrcpynW(info->szText, Text(id), 80);
        info->lpszText = info->szText;
        info->hinst = nullptr;
        return 1;
    }
    if (header->idFrom != IDC_LIST_GRID) return 0;
    KwSpreadNotify *notify = reinterpret_cast<KwSpreadNotify *>(header);
    switch (header->code) {
    case KWSPN_CURCELLCHANGED: EditList_OnSelectionChanged(window, page, notify->uRow); return 0;
    case KWSPN_RCLICK:
    case KWSPN_CONTEXTMENU: EditList_ShowContextMenu(window, page, notify); return 0;
    case KWSPN_DBLCLK: EditList_EditCell(window, page, (int)notify->uRow, (int)notify->uColumn); return 0;
    case KWSPN_CELLEDITED:
        // The cell is drawn again so that it shows the event as it is after the edit.
        SendMessageW(header->hwndFrom, KWSPM_REDRAWCELL, notify->uRow, MAKELPARAM(notify->uColumn, 1));
        return 0;
    case KWSPN_BEGINDRAG:
    case KWSPN_BEGINOTHERDRAG: return 0;
    case KWSPN_DRAWROWLINE: return EditList_IsMeasureStart(window, page, notify);
    default: return 0;
    }
}

void EditList_OnSelectionChanged(HWND window, CEditListPage *page, UINT row)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    // The grid also reports headers and other places that aren't events; these move nothing.
    if (!plugIn || !EditList_IsRow(row, EditList_GridRowCount(window))) return;
    MidiEventLocator loc;
    MidiEventRecord event;
    if (!ReadRow(plugIn, (int)row, &loc, &event)) return;
    MidiTrackRecord track;
    MidiTrackRecord_Init(&track);
    bool haveTrack = plugIn->ReadTrackRecord(&loc, &track, FALSE) == S_OK;
    // The changes from here on are made to a local copy, so the monitor plays what the track would
    // sound like and the stored event stays as it is.
    if (haveTrack && track.fixedChannel >= 0 && track.fixedChannel <= 15 && event.kind < MIDI_KIND_SYSEX)
        event.channel = (DWORD)track.fixedChannel;
    // Keys move with the transposes and velocities with the track's offset; other data bytes
    // (controller numbers, programs) keep their meaning. Sums stay inside 0..127.
    if (event.kind & (MIDI_KIND_NOTEOFF | MIDI_KIND_NOTE | MIDI_KIND_POLYPRESSURE)) {
        LONG global = 0;
        if (plugIn->GetGlobalTranspose(&global) != S_OK) global = 0;
        // The low byte of the global transpose is read as signed, so 0xF4 means -12. Key 60 with a
        // track transpose of 5 becomes 60 - 12 + 5 = 53.
        int key = (int)event.data[0] + (signed char)(global & 0xFF) + (haveTrack ? track.transpose : 0);
        // Clamped before the cast to a byte: 120 + 12 = 132 becomes 127.
        event.data[0] = (BYTE)(key < 0 ? 0 : key > 127 ? 127 : key);
        // Polyphonic pressure carries a key but no velocity, so its second byte is left alone.
        if (event.kind & (MIDI_KIND_NOTEOFF | MIDI_KIND_NOTE)) {
            int velocity = (int)event.data[1] + (haveTrack ? track.velocityOffset : 0);
            event.data[1] = (BYTE)(velocity < 0 ? 0 : velocity > 127 ? 127 : velocity);
        }
    }
    // Skipped while the code itself moves the cell; otherwise following playback would keep
    // setting the host's position back to the row's time.
    if (!g_editListSelfMove) {
        MidiPosition position = {plugIn->EventTicks(&event), MIDI_UNIT_TICKS, 0};
        plugIn->SetPosition(&position);
        // After a jump by the user the followed row no longer fits, so following searches from the
        // top again.
        page->m_currentRow = -1;
        // The event is sounded only while stopped, so browsing doesn't play over the host's own
        // playback.
        if (plugIn->IsTransportBitClear(MIDI_TRANSPORT_PLAY) == 1) {
            if (EditList_IsButtonChecked(window, IDM_LIST_MONITOR)) plugIn->SendEvent(&event, 1);
            EditList_ShowPosition(window, page);
        }
    }
    MidiEventRecord_Clear(&event);
}

LRESULT EditList_IsMeasureStart(HWND window, CEditListPage *page, KwSpreadNotify *notify)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    if (!plugIn || !plugIn->m_timeConverter || !EditList_IsRow(notify->uRow, EditList_GridRowCount(window))) return 0;
    // The rows the paint has just read: no further host reads.
    LONG m1 = 0, m2 = 0;
    // The line belongs to a row whose successor lies in a later measure: measures 4 and 5 give a
    // line, 4 and 4 don't. The last row has no successor and gets none.
    if (!EditList_RowMeasure(plugIn, notify->uRow, &m1) || !EditList_RowMeasure(plugIn, notify->uRow + 1, &m2) ||
        m2 <= m1)
        return 0;
    notify->uColumn = 1;
    return 1;
}

void EditList_ShowContextMenu(HWND window, CEditListPage *page, const KwSpreadNotify *notify)
{
    UINT row = notify->uRow;   // the record is the grid's and is reused
    POINT pt = {notify->x, notify->y};
    // The grid reports the point in its own client coordinates, but TrackPopupMenu wants screen
    // coordinates.
    ClientToScreen(notify->hdr.hwndFrom, &pt);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, IDM_LIST_EDIT, Text(IDS_MENU_EDIT));
    AppendMenuW(menu, MF_STRING, IDM_LIST_INSERT, Text(IDS_MENU_INSERT));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_LIST_DELETE, Text(IDS_DELETE_SELECTION));
    // With TPM_RETURNCMD the choice comes back as the result and no WM_COMMAND is sent, so it is
    // handled below. Zero means the menu was closed without a choice.
    UINT chosen = (UINT)TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, pt.x, pt.y, 0, window,
                                       nullptr);
    DestroyMenu(menu);
    switch (chosen) {
    case IDM_LIST_EDIT:
        // Editing from the menu goes to column 5 whichever cell was clicked. A click outside the
        // rows edits the lowest selected one.
        EditList_EditCell(window, page, EditList_IsRow(row, EditList_GridRowCount(window)) ? (int)row : -1, 5);
        break;
    case IDM_LIST_INSERT: EditList_ShowInsertEvent(window, page); break;
    // Sent through the command handler, so the grid is refreshed and the followed row reset as
    // with the toolbar button.
    case IDM_LIST_DELETE: EditList_OnCommand(window, page, IDM_LIST_DELETE, 0); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Play position

LONGLONG EditList_PositionTicks(CEditListPlugIn *plugIn, const MidiPosition *position)
{
    // A position in another unit is returned as it stands, and so is one that can't be converted.
    if (position->unit != MIDI_UNIT_TIME || !plugIn->m_timeConverter) return position->time;
    LONGLONG ticks = position->time;
    if (FAILED(plugIn->m_timeConverter->ConvertTime(position->time, MIDI_UNIT_TIME, plugIn->m_timeBase, &ticks,
                                                    MIDI_UNIT_TICKS, plugIn->m_timeBase)))
        return position->time;
    return ticks;
}

void EditList_ShowPosition(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return;
    MidiPosition position;
    if (plugIn->GetPosition(&position) != S_OK) return;
    WCHAR text[64];
    plugIn->FormatEventTime(position.time, position.unit, MIDI_TIMEFORMAT_MBT, FALSE, text, 64, FALSE);
    SetDlgItemTextW(window, IDC_LIST_POSITION, text);
    // The followed row moves only while playing, so a stopped transport leaves the user's cell
    // where it is.
    if (plugIn->IsTransportBitClear(MIDI_TRANSPORT_PLAY) == 0)
        EditList_FollowPosition(window, page, EditList_PositionTicks(plugIn, &position));
}

void EditList_MoveCurrentRow(HWND window, UINT row)
{
    HWND grid = Grid(window);
    if (!grid) return;
    // SETCURCELL can send its cell-change notice before SendMessageW returns, so the flag has to
    // cover both calls. The old value is restored because GoToRow may have set it already.
    BOOL old = g_editListSelfMove;
    g_editListSelfMove = TRUE;
    SendMessageW(grid, KWSPM_ENSUREVISIBLE, row, MAKELPARAM(5, 0));
    SendMessageW(grid, KWSPM_SETCURCELL, row, MAKELPARAM(5, 0));
    g_editListSelfMove = old;
}

void EditList_FollowPosition(HWND window, CEditListPage *page, LONGLONG ticks)
{
    CEditListPlugIn *plugIn = page->EditPlugIn();
    if (!plugIn) return;
    // The search starts at the row after the current one, so steady playback reads few rows per
    // update.
    int candidate = page->m_currentRow < 0 ? 0 : page->m_currentRow + 1;
    LONGLONG at = 0;
    // Past the last row, the search begins again at row 0; an empty list ends it.
    if (!RowTicks(plugIn, candidate, &at)) {
        candidate = 0;
        if (!RowTicks(plugIn, 0, &at)) return;
    }
    LONGLONG loopStart = 0, loopLength = 0;
    // If the next row lies at or past the loop's end, playback may have jumped back to the loop's
    // start, so the search begins at the top again.
    if (candidate != 0 && plugIn->m_propertySets && plugIn->GetLoopRegion(&loopStart, &loopLength) == S_OK &&
        at >= loopStart + loopLength) {
        candidate = 0;
        if (!RowTicks(plugIn, 0, &at)) return;
    }
    // The play position hasn't reached the candidate, so the current cell stays.
    if (ticks < at) return;
    // Moves on while the next row lies before the position. With rows at 0, 480, 480 and 960 and
    // row 0 current, 480 gives row 1, and 500 gives row 2, the last one already passed.
    int row = candidate;
    LONGLONG next = 0;
    while (RowTicks(plugIn, row + 1, &next) && next < ticks) ++row;
    page->m_currentRow = row;
    EditList_MoveCurrentRow(window, (UINT)row);
}

// ---------------------------------------------------------------------------
// Posted refreshes and the Track combo

LRESULT EditList_OnTracksChanged(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return 1;
    plugIn->DrainNotifyQueue(FALSE);
    // Rows may have gone before the followed one: play-follow starts again from the top.
    page->m_currentRow = -1;
    // The combo comes first, since it may rebuild the rows for the conductor track; the grid is
    // refreshed last so that it draws the final rows.
    EditList_FillTrackCombo(window, page);
    EditList_UpdateToolbars(window, page);
    EditList_FollowHostLoop(window, page);
    SendMessageW(Grid(window), KWSPM_REFRESH, 0, 0);
    return 1;
}

LRESULT EditList_OnPositionChanged(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    if (!plugIn) return 1;
    EditList_ShowPosition(window, page);
    EditList_FollowHostLoop(window, page);
    // Cleared last, so the update counts as pending until the window shows it.
    plugIn->ClearPositionPending();
    return 1;
}

void EditList_OnTrackChange(HWND window, CEditListPage *page)
{
    CEditListPlugIn *plugIn = page ? page->EditPlugIn() : nullptr;
    HWND combo = GetDlgItem(window, IDC_LIST_TRACK);
    if (!plugIn || !combo) return;
    LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // Without a selected item there is no track to build rows for.
    if (item == CB_ERR) return;
    int track = (int)SendMessageW(combo, CB_GETITEMDATA, (WPARAM)item, 0);
    plugIn->BuildRows(track, -1);
    // The new track is passed on directly, and Solo is the one button refreshed, as it depends on
    // the track.
    ShowSolo(window, plugIn, track);
    page->m_currentRow = -1;
    SendMessageW(Grid(window), KWSPM_REFRESH, 0, 0);
}

// ---------------------------------------------------------------------------
// The dialog procedure

INT_PTR CALLBACK EditListWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_SETFONT, and possibly WM_SIZE, arrive before WM_INITDIALOG, so their handlers work
    // without a page. Unhandled messages return 0, which leaves them to the dialog manager.
    switch (message) {
    case WM_INITDIALOG: return OnInitDialogMessage(window, lParam);
    case WM_SIZE: EditList_Layout(window); return 0;
    case WM_SETFONT: KwDlgInitFont(window, (HFONT)wParam); return 0;
    case WM_NOTIFY: return OnNotifyMessage(window, reinterpret_cast<NMHDR *>(lParam));
    case WM_HELP: return OnHelp(window, reinterpret_cast<HELPINFO *>(lParam));
    case WM_COMMAND: return OnCommandMessage(window, wParam);
    case WM_THEMECHANGED: return OnThemeChanged(window);
    case KWPAGE_MSG_DATA_CHANGED: return EditList_OnTracksChanged(window, EditList_GetPage(window));
    case KWPAGE_MSG_POSITION_CHANGED: return EditList_OnPositionChanged(window, EditList_GetPage(window));
    case WM_DESTROY: return OnDestroy(window);
    default: return 0;
    }
}

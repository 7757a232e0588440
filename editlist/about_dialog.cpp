// about_dialog: the About box.
#include "editlist/dialogs.h"
#include "resources/resource.h"

namespace {

const UINT kLogoClicked = 1556;   // posted by the logo bar to its parent
LPCWSTR const kVersionText = L"Version 1.0 (Build 571)";

BOOL OnInitDialog(HWND dialog)
{
    KwWndCenter(dialog, nullptr, nullptr, 0x8000);   // on the owner
    KwSetDlgItemText(dialog, IDC_ABOUT_VERSION, L"%s", kVersionText);
    LPCWSTR name = KwGetString(g_hKwKernelLang, IDS_PLUGIN_NAME);
    KwSetDlgItemTextId(g_hKwKernelLang, dialog, IDC_ABOUT_NAME, IDS_ABOUT_NAME_FMT, name);
    KwSetWindowTextId(g_hKwKernelLang, dialog, IDS_ABOUT_TITLE_FMT, name);
    return TRUE;
}

INT_PTR OnCommand(HWND dialog, UINT id)
{
    if (id != IDOK && id != IDCANCEL) return FALSE;
    EndDialog(dialog, id == IDOK ? 1 : 0);
    return TRUE;
}

INT_PTR OnLogoClicked()
{
    Internet_BrowseWebPage(nullptr, KW_WEBPAGE_HOME);
    return TRUE;
}

}  // namespace

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND: return OnCommand(dialog, LOWORD(wParam));
    case kLogoClicked: return OnLogoClicked();
    default: return FALSE;
    }
}

INT_PTR EditList_ShowAbout(HWND owner)
{
    return KwDialogBoxParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutDlgProc, 0);
}

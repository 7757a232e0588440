// about_dialog: the About box.
#include "editlist/dialogs.h"
#include "controls/controls.h"
#include "resources/resource.h"

namespace {

const UINT kLogoClicked = 1556;   // posted by the logo bar to its parent
LPCWSTR const kVersionText = L"Version 1.0 (Build 571)";
const COLORREF kBandGrey = RGB(150, 150, 150);   // the logo bar's own band colour

// The size of the logo the bars show; false without one.
bool LogoSize(SIZE *size)
{
    UINT logo = 0, hover = 0;
    KwLogo_GetBitmapIds(&logo, &hover);
    DWORD bytes = 0;
    const BITMAPINFOHEADER *bi = logo ? static_cast<const BITMAPINFOHEADER *>(KwLoadResourceCustom(
                                            g_hKwKernelLang, MAKEINTRESOURCEW(logo), RT_BITMAP, &bytes))
                                      : nullptr;
    if (!bi || bytes < sizeof(*bi) || bi->biSize != sizeof(*bi) || bi->biWidth <= 0 || bi->biHeight == 0)
        return false;
    size->cx = bi->biWidth;
    size->cy = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
    return true;
}

// A bar without a title shows its logo and nothing else: the bar is made as large as the logo
// and the box draws the band on from there to its right edge, as the list window's bar does.
void FitLogoBar(HWND dialog)
{
    HWND bar = GetDlgItem(dialog, IDC_ABOUT_LOGO);
    SIZE logo;
    if (!bar || !LogoSize(&logo)) return;
    SetWindowPos(bar, nullptr, 0, 0, logo.cx, logo.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowLongPtrW(dialog, DWLP_USER, 1);
}

INT_PTR OnPaint(HWND dialog)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    HWND bar = GetDlgItem(dialog, IDC_ABOUT_LOGO);
    if (dc && bar && GetWindowLongPtrW(dialog, DWLP_USER)) {
        RECT band, client;
        GetWindowRect(bar, &band);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&band), 2);
        GetClientRect(dialog, &client);
        band.left = band.right;
        band.right = client.right;
        if (band.left < band.right) {
            HBRUSH grey = CreateSolidBrush(kBandGrey);
            FillRect(dc, &band, grey);
            DeleteObject(grey);
            // Outlined in white, as the bar outlines the part right of its logo.
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
            HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, band.left, band.top, band.right, band.bottom);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
        }
    }
    EndPaint(dialog, &ps);
    return TRUE;
}

BOOL OnInitDialog(HWND dialog)
{
    FitLogoBar(dialog);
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
    case WM_PAINT: return OnPaint(dialog);
    default: return FALSE;
    }
}

INT_PTR EditList_ShowAbout(HWND owner)
{
    return KwDialogBoxParam(g_hKwKernelLang, MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutDlgProc, 0);
}

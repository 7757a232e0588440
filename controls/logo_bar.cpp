// Logo bar: the bar across the top of the editor's window with the maker's logo.
#include "controls/controls.h"

namespace {

UINT g_logoBitmapId;
UINT g_hoverBitmapId;

LRESULT CALLBACK LogoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

BOOL KwLogo_RegisterClass(HINSTANCE instance, LPCWSTR className)
{
    WNDCLASSW wc = {};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = LogoWndProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    return RegisterClassW(&wc) != 0;
}

void KwLogo_SetBitmapIds(UINT logoId, UINT hoverId)
{
    g_logoBitmapId = LOWORD(logoId);
    g_hoverBitmapId = LOWORD(hoverId);
}

void KwLogo_GetBitmapIds(UINT *logoId, UINT *hoverId)
{
    if (logoId) *logoId = g_logoBitmapId;
    if (hoverId) *hoverId = g_hoverBitmapId;
}

// Spinner: the small up/down control, as a window class and windowless inside other controls.
#include "controls/controls.h"

namespace {

LRESULT CALLBACK SpinnerWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

KWAPI BOOL WINAPI SpinnerInitialize(HINSTANCE instance, LPCWSTR className)
{
    WNDCLASSW wc = {};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = SpinnerWndProc;
    wc.cbWndExtra = sizeof(LONG_PTR);   // the instance pointer
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    return RegisterClassW(&wc) != 0;
}

KWAPI BOOL WINAPI SpinnerTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

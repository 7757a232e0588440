// Spread grid: the window classes (the grid and its in-place edit).
#include "controls/controls.h"

namespace {

const WCHAR kEditClass[] = L"KwSpreadEdit";
WNDPROC g_editProc;   // the system EDIT class's own procedure

LRESULT CALLBACK SpreadWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK KwSpreadEdit_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (g_editProc) return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

KWAPI BOOL WINAPI SpreadInitialize(HINSTANCE instance, LPCWSTR className)
{
    WNDCLASSW wc = {};
    if (!GetClassInfoW(instance, kEditClass, &wc)) {
        WNDCLASSW edit = {};
        if (!GetClassInfoW(nullptr, L"EDIT", &edit)) return FALSE;
        g_editProc = edit.lpfnWndProc;
        edit.style |= CS_GLOBALCLASS;
        edit.lpfnWndProc = KwSpreadEdit_WndProc;
        edit.hInstance = instance;
        edit.lpszClassName = kEditClass;
        edit.lpszMenuName = nullptr;
        if (!RegisterClassW(&edit)) return FALSE;
    }
    if (GetClassInfoW(instance, className, &wc)) return TRUE;
    WNDCLASSW grid = {};
    grid.style = CS_GLOBALCLASS | CS_DBLCLKS;
    grid.lpfnWndProc = SpreadWndProc;
    grid.cbWndExtra = sizeof(LONG_PTR);
    grid.hInstance = instance;
    grid.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    grid.lpszClassName = className;
    return RegisterClassW(&grid) != 0;
}

KWAPI BOOL WINAPI SpreadTerminate(HINSTANCE instance, LPCWSTR className)
{
    return UnregisterClassW(className, instance);
}

// The value control tests' common ground: a suite's host and control classes, a visible host window
// in front for each test, real mouse input, and the message pump that lets it arrive.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "controls/control_internal.h"

namespace kwvaluetest {

inline void Pump(DWORD ms = 20)
{
    const DWORD end = GetTickCount() + ms;
    MSG m;
    do {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    } while ((int)(end - GetTickCount()) > 0);
}

// SetCursorPos places the pointer exactly; a button-only SendInput then presses there.
inline void MoveTo(HWND hwnd, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    SetCursorPos(p.x, p.y);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &in, sizeof in);
    Pump(30);
}

inline void Button(DWORD flags, DWORD settleMs = 30)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
    Pump(settleMs);
}

template <typename F> F UxTheme(const char *name)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"UxTheme.dll"), name)));
}

// The codes of recorded scroll calls or notifications, in order.
template <typename Record> std::vector<int> CodesOf(const std::vector<Record> &records)
{
    std::vector<int> c;
    for (const Record &r : records)
        c.push_back(r.code);
    return c;
}

// A screen-compatible bitmap in a memory DC that a control paints into, read back by pixels.
struct Canvas {
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    Canvas(int w, int h)
    {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bmp = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bmp);
    }
    ~Canvas()
    {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

// A game-controller state at rest (both axes centred) with two empty mapping tables.
struct Controller {
    KwControllerState state = {};
    KwControllerMapping tables[2][32] = {};
    Controller()
    {
        state.joy.lX = state.joy.lY = 0x8000;
        state.iTableCount = 2;
        state.pTables = &tables[0][0];
    }
};

using ClassProc = BOOL(WINAPI *)(HINSTANCE, LPCWSTR);

// A fixture base: the suite registers its host class and one control class; each test gets a
// visible host window in front.
class ValueControlTest : public ::testing::Test {
protected:
    static void RegisterClasses(LPCWSTR hostClass, WNDPROC hostProc, ClassProc initialize, LPCWSTR controlClass)
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = hostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = hostClass;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        RegisterClassW(&wc);
        initialize(GetModuleHandleW(nullptr), controlClass);
    }
    static void UnregisterClasses(LPCWSTR hostClass, ClassProc terminate, LPCWSTR controlClass)
    {
        terminate(GetModuleHandleW(nullptr), controlClass);
        UnregisterClassW(hostClass, GetModuleHandleW(nullptr));
    }
    void OpenHost(LPCWSTR hostClass, LPCWSTR caption, int x, int y, int w, int h)
    {
        host = CreateWindowExW(0, hostClass, caption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, host);
        SetForegroundWindow(host);
        Pump(20);
    }
    HWND CreateChild(LPCWSTR controlClass, DWORD style, int x, int y, int w, int h, int id)
    {
        return CreateWindowExW(0, controlClass, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, host, (HMENU)(INT_PTR)id,
                               GetModuleHandleW(nullptr), nullptr);
    }

    HWND host = nullptr;
};

} // namespace kwvaluetest

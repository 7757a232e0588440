// Small helpers for tests that drive the editor's real windows.
#pragma once

#include <windows.h>

namespace wintest {

// Dispatches every message waiting for the calling thread.
inline void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The rectangle of a child in its parent's client coordinates.
inline RECT ChildRect(HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), (POINT *)&r, 2);
    return r;
}

}  // namespace wintest

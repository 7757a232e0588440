// The message loop the windowed benchmarks share.
#pragma once

#include <windows.h>

// Dispatches every message waiting for this thread, then returns.
inline void BenchPump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

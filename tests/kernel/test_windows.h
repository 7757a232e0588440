// Small windows of the tests' own, destroyed at the end of scope.
#pragma once

#include <windows.h>

class TestWindow {
public:
    TestWindow(int x, int y, int cx, int cy, DWORD dwStyle = WS_POPUP, HWND hParent = NULL,
               LPCWSTR pszClass = L"STATIC", UINT uId = 0)
    {
        // Top-level windows are shown without activation: hiding an active window waits for X.
        bool show = !hParent && (dwStyle & WS_VISIBLE);
        if (show)
            dwStyle &= ~WS_VISIBLE;
        m_hwnd = CreateWindowExW(hParent ? 0 : WS_EX_TOOLWINDOW, pszClass, L"", dwStyle, x, y, cx, cy, hParent,
                                 (HMENU)(UINT_PTR)uId, GetModuleHandleW(NULL), NULL);
        if (show && m_hwnd)
            ShowWindow(m_hwnd, SW_SHOWNA);
    }
    ~TestWindow()
    {
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;
    operator HWND() const { return m_hwnd; }
    RECT Rect() const
    {
        RECT rc = {};
        GetWindowRect(m_hwnd, &rc);
        return rc;
    }

private:
    HWND m_hwnd;
};

inline RECT TestScreenRect()
{
    RECT rc = { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
    return rc;
}

inline RECT TestWorkArea()
{
    RECT rc;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    return rc;
}

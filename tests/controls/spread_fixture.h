// The spread grid tests' fake owner: a top-level window that records the notifications, a
// callback table answering from a small record, and a fixture that puts a grid inside it.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "controls/controls.h"

namespace kwspreadtest {

inline const WCHAR kGridClass[] = L"kweditlistBld571SpreadClass";
inline const int kGridId = 77;

// ---- the fake owner: a top-level window that records notifications, and a callback table.

struct FakeOwner {
    HWND hwnd = nullptr;
    std::vector<KwSpreadNotify> notes;
    LRESULT beginEditAnswer = 0;
    LRESULT notifyAnswer = 0;
    UINT rows = 20;
    UINT setAnswer = KWSPR_CELL;
    int rowCountCalls = 0, rowInfoCalls = 0, cellCalls = 0, canEditCalls = 0;
    UINT lastRow = 0, lastColumn = 0, lastCode = 0;
    std::wstring lastSetText;
    LPARAM lastData = 0;
    int canEditAnswer = 1;
    WCHAR text[64] = {};
    KwSpreadRowInfo info = {L"row", {7, 0, 0, 0}};

    std::vector<UINT> Codes() const
    {
        std::vector<UINT> v;
        for (const auto &n : notes) v.push_back(n.hdr.code);
        return v;
    }
    bool Has(UINT code) const
    {
        for (const auto &n : notes)
            if (n.hdr.code == code) return true;
        return false;
    }
};

inline FakeOwner *Of(KwSpreadCallbacks *t) { return reinterpret_cast<FakeOwner *>(t->lOwnerData); }

inline UINT WINAPI OwnerRowCount(KwSpreadCallbacks *t)
{
    ++Of(t)->rowCountCalls;
    return Of(t)->rows;
}

inline KwSpreadCell *WINAPI OwnerCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code)
{
    FakeOwner *o = Of(t);
    ++o->cellCalls;
    o->lastCode = code;
    _snwprintf(o->text, 63, L"r%uc%u", row, column);
    t->cell.pszText = o->text;
    t->cell.cchText = static_cast<int>(wcslen(o->text));
    return &t->cell;
}

inline int WINAPI OwnerCanEdit(KwSpreadCallbacks *t, UINT row, UINT column, UINT code)
{
    FakeOwner *o = Of(t);
    ++o->canEditCalls;
    o->lastRow = row;
    o->lastColumn = column;
    o->lastCode = code;
    return o->canEditAnswer;
}

inline UINT WINAPI OwnerSetCellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT code, LPARAM data)
{
    FakeOwner *o = Of(t);
    o->lastRow = row;
    o->lastColumn = column;
    o->lastCode = code;
    o->lastData = data;
    if (code == KWSPQ_EDIT && data) o->lastSetText = reinterpret_cast<const WCHAR *>(data);
    return o->setAnswer;
}

inline KwSpreadRowInfo *WINAPI OwnerRowInfo(KwSpreadCallbacks *t, UINT)
{
    ++Of(t)->rowInfoCalls;
    return &Of(t)->info;
}

inline LRESULT WINAPI OwnerCommand(KwSpreadCallbacks *, KwSpreadRange *, LPARAM, LPARAM, UINT msg)
{
    return msg == WM_CLEAR ? KWSPR_CELL : 0;
}

inline LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    FakeOwner *o = reinterpret_cast<FakeOwner *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NOTIFY && o) {
        const KwSpreadNotify *n = reinterpret_cast<const KwSpreadNotify *>(lParam);
        EXPECT_EQ(static_cast<WPARAM>(kGridId), wParam);
        o->notes.push_back(*n);
        if (n->hdr.code == KWSPN_BEGINEDIT) return o->beginEditAnswer;
        return o->notifyAnswer;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline void PumpMessages()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Pumps for a while: input from SendInput and timers arrive through the queue.
inline void PumpFor(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    do {
        PumpMessages();
        Sleep(5);
    } while (static_cast<int>(end - GetTickCount()) > 0);
    PumpMessages();
}

// Real input: the pointer is placed with SetCursorPos and the buttons go through SendInput, so
// the grid sees the full sequence (hit test, cursor, capture) as a user's mouse makes it.
inline void RealMoveTo(HWND hwnd, int x, int y)
{
    POINT p = {x, y};
    if (hwnd) ClientToScreen(hwnd, &p);
    SetCursorPos(p.x, p.y);
    PumpFor(20);
}

inline void RealMouseEvent(DWORD flags, int wheel = 0)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = static_cast<DWORD>(wheel);
    SendInput(1, &in, sizeof in);
    PumpFor(20);
}

inline int CountQueued(HWND hwnd, UINT msg)
{
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, hwnd, msg, msg, PM_REMOVE)) ++n;
    return n;
}

// The window's pixels with its frame and scroll bars, row by row from its top-left corner.
inline std::vector<DWORD> WindowPixels(HWND hwnd)
{
    RECT wr;
    GetWindowRect(hwnd, &wr);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    HDC dc = GetWindowDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<DWORD> px;
    if (dib) {
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
        GdiFlush();
        px.assign(static_cast<DWORD *>(bits), static_cast<DWORD *>(bits) + static_cast<size_t>(w) * h);
        SelectObject(mem, old);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    return px;
}

// The window drawn again from scratch, frame and scroll bars included.
inline std::vector<DWORD> RedrawnPixels(HWND hwnd)
{
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return WindowPixels(hwnd);
}

// The first pixel (x, y from the window's corner) where two pictures of a w-pixel-wide window
// differ, or "same".
inline std::string FirstDifference(const std::vector<DWORD> &a, const std::vector<DWORD> &b, int w)
{
    if (a.size() != b.size()) return "sizes differ";
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            char text[64];
            _snprintf(text, sizeof text, "differs at %d,%d", static_cast<int>(i % w), static_cast<int>(i / w));
            return text;
        }
    return "same";
}

// A grid inside a fake owner, with three columns and the owner's table (unless told otherwise).
class SpreadGrid : public ::testing::Test {
protected:
    FakeOwner owner;
    HWND grid = nullptr;
    KwSpreadCallbacks table = {};
    KwSpreadColumn columns[3] = {};
    WCHAR headers[32] = L"One\0Two\0Three";

    // One owner window for the suite: top-level windows are slow to come and go under Xvfb.
    static inline HWND s_owner = nullptr;

    static void SetUpTestSuite()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KwGridTestOwner";
        RegisterClassW(&wc);
        s_owner = CreateWindowExW(0, L"KwGridTestOwner", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    static void TearDownTestSuite()
    {
        DestroyWindow(s_owner);
        s_owner = nullptr;
    }

    void DestroyGrid()
    {
        if (grid) DestroyWindow(grid);
        grid = nullptr;
        PumpMessages();
    }

    void Create(DWORD style, bool connect = true, bool withColumns = true)
    {
        DestroyGrid();
        owner.hwnd = s_owner;
        ASSERT_NE(nullptr, owner.hwnd);
        SetWindowLongPtrW(owner.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&owner));
        owner.notes.clear();
        grid = CreateWindowExW(0, kGridClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 400, 300, owner.hwnd,
                               reinterpret_cast<HMENU>(kGridId), GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, grid);
        table.lOwnerData = reinterpret_cast<LONG_PTR>(&owner);
        table.dwOwner1[1] = 4;
        table.dwOwner3[0] = 0x1234;
        table.pfnGetRowCount = OwnerRowCount;
        table.pfnGetCellText = OwnerCellText;
        table.pfnCanEdit = OwnerCanEdit;
        table.pfnSetCellText = OwnerSetCellText;
        table.pfnGetRowInfo = OwnerRowInfo;
        if (connect) {
            EXPECT_EQ(144, SendMessageW(grid, KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table)));
        }
        if (withColumns) InstallColumns(3);
        UpdateWindow(grid);
        PumpMessages();
        owner.notes.clear();
    }

    void InstallColumns(UINT n)
    {
        const WORD offsets[3] = {0, 4, 8};
        for (UINT i = 0; i < 3; ++i) {
            columns[i].sWidthSpec = 80;
            columns[i].wFlags = KWSPCOL_EDITABLE | KWSPCOL_LEFT;
            columns[i].wHeaderOffset = offsets[i];
            columns[i].dwColumnId = 100 + i;
        }
        KwSpreadColumnSet set = {n, 3, 0, columns, headers};
        SendMessageW(grid, KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
        SendMessageW(grid, KWSPM_REFRESH, 0, 0);
    }

    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(grid, msg, w, l); }

    // A mouse message as the system delivers it: the hit test first unless the grid holds the
    // mouse, then the message itself (client coordinates).
    LRESULT Mouse(UINT msg, int x, int y, WPARAM keys = 0)
    {
        if (GetCapture() != grid) {
            POINT p = {x, y};
            ClientToScreen(grid, &p);
            SendMessageW(grid, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
        }
        return SendMessageW(grid, msg, keys, MAKELPARAM(x, y));
    }

    void TearDown() override
    {
        DestroyGrid();
        if (s_owner) SetWindowLongPtrW(s_owner, GWLP_USERDATA, 0);
    }
};

}  // namespace kwspreadtest

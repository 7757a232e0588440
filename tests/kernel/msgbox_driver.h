// Drives the modal boxes of the calling thread: a thread timer runs inside the box's own message
// loop and performs one step a tick on the open box, so no test waits for a person. A box that is
// still open when the steps are done is ended (and counted), so a faulty box cannot hang the run.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class BoxDriver {
public:
    using Step = std::function<void(HWND box)>;

    explicit BoxDriver(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        s_current = this;
        m_timer = SetTimer(NULL, 0, 10, TimerProc);
    }
    ~BoxDriver()
    {
        KillTimer(NULL, m_timer);
        s_current = nullptr;
    }
    BoxDriver(const BoxDriver &) = delete;
    BoxDriver &operator=(const BoxDriver &) = delete;

    int Boxes() const { return m_boxes; }       // boxes seen
    int Forced() const { return m_forced; }     // boxes ended by the driver after the last step

    static void Press(HWND box, int id)
    {
        SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(box, id));
    }
    // The Escape key through the dialog's own keyboard handling.
    static void Escape(HWND box)
    {
        HWND focus = GetFocus();
        PostMessageW(focus && IsChild(box, focus) ? focus : box, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(focus && IsChild(box, focus) ? focus : box, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    }
    static std::wstring Text(HWND hwnd)
    {
        WCHAR buf[1024] = {};
        GetWindowTextW(hwnd, buf, 1024);
        return buf;
    }

private:
    static BOOL CALLBACK FindBox(HWND hwnd, LPARAM out)
    {
        WCHAR cls[16];
        if (IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) && lstrcmpiW(cls, L"#32770") == 0) {
            *reinterpret_cast<HWND *>(out) = hwnd;
            return FALSE;
        }
        return TRUE;
    }

    static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD)
    {
        BoxDriver *self = s_current;
        if (!self)
            return;
        HWND box = NULL;
        EnumThreadWindows(GetCurrentThreadId(), FindBox, (LPARAM)&box);
        if (!box)
            return;
        if (box != self->m_box) {
            self->m_box = box;
            ++self->m_boxes;
        }
        if (self->m_next < self->m_steps.size()) {
            self->m_steps[self->m_next++](box);
        } else if (++self->m_idle > 50) {
            ++self->m_forced;
            EndDialog(box, -2);
            self->m_idle = 0;
        }
    }

    static inline BoxDriver *s_current = nullptr;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_idle = 0;
    int m_boxes = 0;
    int m_forced = 0;
    HWND m_box = NULL;
    UINT_PTR m_timer = 0;
};

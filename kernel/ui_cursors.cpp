// UI cursors: the library's, the host's and the system's, cached by number until the kernel stops.
#include "kernel/kernel.h"
#include "kernel/kernel_start_internal.h"

namespace {

HCURSOR g_library[57];   // by id, 1..56
HCURSOR g_host[50];      // by id - host cursor base
HCURSOR g_system[15];

HCURSOR Arrow() { return LoadCursorW(nullptr, IDC_ARROW); }

// A load that gave nothing is remembered as the arrow.
HCURSOR Keep(HCURSOR &slot, HCURSOR loaded)
{
    slot = loaded ? loaded : Arrow();
    return slot;
}

void Release(HCURSOR *slots, int count, HCURSOR arrow)
{
    for (int i = 0; i < count; ++i) {
        // A slot that fell back to the system arrow holds a shared cursor: it is only forgotten.
        if (slots[i] && slots[i] != arrow) DestroyCursor(slots[i]);
        slots[i] = nullptr;
    }
}

}  // namespace

KWAPI HCURSOR WINAPI KwGetUICursor(int id)
{
    if (id >= 0x7F00) {
        int slot = 0;
        int sysId = 0x7F00;
        if (id <= 0x7F04) {
            slot = id - 0x7F00;
            sysId = id;
        } else if (id >= 32642 && id <= 32651) {
            slot = id - 32637;
            sysId = id;
        }
        HCURSOR &c = g_system[slot];
        return c ? c : Keep(c, KwLoadCursor(nullptr, MAKEINTRESOURCEW(sysId)));
    }
    if (id >= 1 && id <= 56) {
        // Without a language object the loader takes the kernel's module.
        HCURSOR &c = g_library[id];
        return c ? c : Keep(c, KwLoadCursor(nullptr, MAKEINTRESOURCEW(id)));
    }
    int host = id - g_iKwHostCursorBase;
    if (host >= 0 && host < 50) {
        HCURSOR &c = g_host[host];
        HINSTANCE exe = g_hKwProcessModule ? g_hKwProcessModule : GetModuleHandleW(nullptr);
        return c ? c : Keep(c, LoadCursorW(exe, MAKEINTRESOURCEW(id)));
    }
    return Arrow();
}

KWAPI BOOL WINAPI KwFreeUICursors(void)
{
    HCURSOR arrow = Arrow();
    SetCursor(arrow);   // none of the cursors below may stay current
    Release(g_library, 57, arrow);
    Release(g_host, 50, arrow);
    return TRUE;
}

// UI cursors: the library's, the host's and the system's, cached by number.
#include "kernel/kernel.h"

namespace {

HCURSOR g_library[57];
HCURSOR g_host[50];
HCURSOR g_system[15];

HCURSOR Arrow() { return LoadCursorW(nullptr, IDC_ARROW); }

HCURSOR Cached(HCURSOR &slot, HINSTANCE module, LPCWSTR id)
{
    if (!slot) slot = LoadCursorW(module, id);
    if (!slot) slot = Arrow();
    return slot;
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
        return Cached(g_system[slot], nullptr, MAKEINTRESOURCEW(sysId));
    }
    if (id >= 1 && id <= 56) return Cached(g_library[id], g_hKwKernelInstance, MAKEINTRESOURCEW(id));
    if (id >= 100 && id < 150) return Cached(g_host[id - 100], GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
    return Arrow();
}

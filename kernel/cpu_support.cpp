// The processor support word: level in the low nibble, feature bits above. Computed once, no lock
// (two threads that compute it at once compute the same value).
#include "kernel/kernel.h"

#include <cpuid.h>

namespace {

DWORD g_dwCpuSupport;
volatile LONG g_bCpuSupportKnown;

DWORD ComputeCpuSupport()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    DWORD level = si.dwProcessorType == PROCESSOR_INTEL_486 ? 1 : (si.dwProcessorType == PROCESSOR_INTEL_PENTIUM ? 2 : 0);
    DWORD features = 0;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (si.dwProcessorType == PROCESSOR_INTEL_PENTIUM && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        if (edx & (1u << 4))
            features |= 0x400;
        if (edx & (1u << 15)) {
            features |= 0x100;
            if (edx & 1u) {
                features |= 0x200;
                level = 3;
            }
        }
        if (edx & (1u << 23)) {
            features |= 0x10;
            if (level == 3)
                level = 4;
        }
        // The NT family saves SSE state, so the reported bits are usable as they stand.
        if (edx & (1u << 25)) {
            features |= 0x20;
            level = 5;
        }
        if (edx & (1u << 26)) {
            features |= 0x40;
            level = 6;
        }
        if (ecx & 1u)
            features |= 0x1000;
    }
    return level | features;
}

}   // namespace

KWAPI DWORD WINAPI KwGetCPUSupport(DWORD dwMask)
{
    if (!__atomic_load_n(&g_bCpuSupportKnown, __ATOMIC_ACQUIRE)) {
        g_dwCpuSupport = ComputeCpuSupport();
        __atomic_store_n(&g_bCpuSupportKnown, 1, __ATOMIC_RELEASE);
    }
    return dwMask ? (g_dwCpuSupport & dwMask) : g_dwCpuSupport;
}

// The processor support word: level in the low nibble, feature bits above. Computed once, no lock
// (two threads that compute it at once compute the same value).
#include "kernel/kernel.h"
#include "kernel/kernel_start_internal.h"

#include <cpuid.h>

// Each probe clears eax and then runs one instruction between two labels. A fault at such an
// instruction is turned by the vectored handler into its exception code in eax, and execution
// resumes after the instruction; no state is shared, so threads may probe at once.
__asm__(
    ".text\n"
    "kwcpu_probe_sse:\n"
    "    xorl %eax, %eax\n"
    "kwcpu_probe_sse_at:\n"
    "    xorps %xmm0, %xmm0\n"
    "kwcpu_probe_sse_end:\n"
    "    ret\n"
    "kwcpu_probe_sse2:\n"
    "    xorl %eax, %eax\n"
    "kwcpu_probe_sse2_at:\n"
    "    xorpd %xmm0, %xmm0\n"
    "kwcpu_probe_sse2_end:\n"
    "    ret\n"
    "kwcpu_probe_sse3:\n"
    "    xorl %eax, %eax\n"
    "kwcpu_probe_sse3_at:\n"
    "    haddpd %xmm0, %xmm0\n"
    "kwcpu_probe_sse3_end:\n"
    "    ret\n"
    "kwcpu_probe_ud2:\n"
    "    xorl %eax, %eax\n"
    "kwcpu_probe_ud2_at:\n"
    "    ud2\n"
    "kwcpu_probe_ud2_end:\n"
    "    ret\n"
    "kwcpu_probe_hlt:\n"
    "    xorl %eax, %eax\n"
    "kwcpu_probe_hlt_at:\n"
    "    hlt\n"
    "kwcpu_probe_hlt_end:\n"
    "    ret\n"
    // Flush-to-zero (0x8000) and denormals-are-zero (0x40); processors without DAZ fault here.
    "kwcpu_set_ftz_daz:\n"
    "    subl $4, %esp\n"
    "    stmxcsr (%esp)\n"
    "    orl $0x8040, (%esp)\n"
    "    xorl %eax, %eax\n"
    "kwcpu_set_ftz_daz_at:\n"
    "    ldmxcsr (%esp)\n"
    "kwcpu_set_ftz_daz_end:\n"
    "    addl $4, %esp\n"
    "    ret\n");

#define KW_PROBE_DECL(name)                                                    \
    extern "C" DWORD __cdecl name(void) __asm__(#name);                        \
    extern "C" const char name##_at[] __asm__(#name "_at");                    \
    extern "C" const char name##_end[] __asm__(#name "_end");

KW_PROBE_DECL(kwcpu_probe_sse)
KW_PROBE_DECL(kwcpu_probe_sse2)
KW_PROBE_DECL(kwcpu_probe_sse3)
KW_PROBE_DECL(kwcpu_probe_ud2)
KW_PROBE_DECL(kwcpu_probe_hlt)
KW_PROBE_DECL(kwcpu_set_ftz_daz)

namespace {

struct Probe {
    DWORD(__cdecl *run)(void);
    const char *at, *end;
};

const Probe kProbes[] = {
    {kwcpu_probe_sse, kwcpu_probe_sse_at, kwcpu_probe_sse_end},
    {kwcpu_probe_sse2, kwcpu_probe_sse2_at, kwcpu_probe_sse2_end},
    {kwcpu_probe_sse3, kwcpu_probe_sse3_at, kwcpu_probe_sse3_end},
    {kwcpu_probe_ud2, kwcpu_probe_ud2_at, kwcpu_probe_ud2_end},
    {kwcpu_probe_hlt, kwcpu_probe_hlt_at, kwcpu_probe_hlt_end},
    {kwcpu_set_ftz_daz, kwcpu_set_ftz_daz_at, kwcpu_set_ftz_daz_end},
};
const int kSetFtzDaz = KW_PROBE_COUNT;

LONG CALLBACK ProbeFaultHandler(EXCEPTION_POINTERS *ep)
{
    const void *at = ep->ExceptionRecord->ExceptionAddress;
    for (const Probe &p : kProbes) {
        if (at == p.at) {
            ep->ContextRecord->Eax = ep->ExceptionRecord->ExceptionCode;
            ep->ContextRecord->Eip = (DWORD)(ULONG_PTR)p.end;
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

DWORD Guarded(int i)
{
    PVOID h = AddVectoredExceptionHandler(1, ProbeFaultHandler);
    if (!h)
        return (DWORD)STATUS_ILLEGAL_INSTRUCTION;   // unguarded, the instruction is not risked
    DWORD code = kProbes[i].run();
    RemoveVectoredExceptionHandler(h);
    return code;
}

DWORD g_dwCpuSupport;
volatile LONG g_bCpuSupportKnown;

} // namespace

// Whether bit 21 (ID) of EFLAGS can be toggled: the processor has CPUID.
BOOL KwCpu_CanToggleIdFlag(void)
{
    DWORD changed;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %%eax\n\t"
        "movl %%eax, %%ecx\n\t"
        "xorl $0x200000, %%eax\n\t"
        "pushl %%eax\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %%eax\n\t"
        "pushl %%ecx\n\t"
        "popfl\n\t"
        "xorl %%ecx, %%eax\n\t"
        "andl $0x200000, %%eax\n\t"
        : "=a"(changed)
        :
        : "ecx", "cc");
    return changed != 0;
}

DWORD KwCpu_RunProbe(KwCpuProbe probe)
{
    if (probe < 0 || probe >= KW_PROBE_COUNT)
        return (DWORD)STATUS_INVALID_PARAMETER;
    return Guarded(probe);
}

KwCpuFacts KwCpu_ReadFacts(void)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    KwCpuFacts f = {si.dwProcessorType, 0, 0};
    bool cpuid = KwIsWin95() ? KwCpu_CanToggleIdFlag() != FALSE : si.dwProcessorType == PROCESSOR_INTEL_PENTIUM;
    if (cpuid) {
        unsigned int maxLeaf = 0, ebx = 0, ecx = 0, edx = 0;
        __cpuid(0, maxLeaf, ebx, ecx, edx);
        if (maxLeaf >= 1) {
            unsigned int eax = 0;
            __cpuid(1, eax, ebx, ecx, edx);
            f.edx = edx;
            f.ecx = ecx;
        }
    }
    return f;
}

DWORD KwCpu_Evaluate(const KwCpuFacts &facts, const KwCpuProbe probes[3])
{
    DWORD level = facts.processorType == PROCESSOR_INTEL_486 ? 1
                : facts.processorType == PROCESSOR_INTEL_PENTIUM ? 2 : 0;
    DWORD features = 0;
    const DWORD edx = facts.edx;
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
    // Only an illegal instruction means the system does not run the set; other faults keep the bit.
    if ((edx & (1u << 25)) && KwCpu_RunProbe(probes[0]) != (DWORD)STATUS_ILLEGAL_INSTRUCTION) {
        features |= 0x20;
        level = 5;
    }
    if ((edx & (1u << 26)) && KwCpu_RunProbe(probes[1]) != (DWORD)STATUS_ILLEGAL_INSTRUCTION) {
        features |= 0x40;
        level = 6;
    }
    if ((facts.ecx & 1u) && KwCpu_RunProbe(probes[2]) != (DWORD)STATUS_ILLEGAL_INSTRUCTION)
        features |= 0x1000;
    if (features & 0x40)
        Guarded(kSetFtzDaz);   // a fault here is ignored
    return level | features;
}

KWAPI DWORD WINAPI KwGetCPUSupport(DWORD dwMask)
{
    if (!__atomic_load_n(&g_bCpuSupportKnown, __ATOMIC_ACQUIRE)) {
        static const KwCpuProbe kReal[3] = {KW_PROBE_SSE, KW_PROBE_SSE2, KW_PROBE_SSE3};
        g_dwCpuSupport = KwCpu_Evaluate(KwCpu_ReadFacts(), kReal);
        __atomic_store_n(&g_bCpuSupportKnown, 1, __ATOMIC_RELEASE);
    }
    return dwMask ? (g_dwCpuSupport & dwMask) : g_dwCpuSupport;
}

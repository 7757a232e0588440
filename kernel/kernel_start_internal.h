// Kernel start values and the machine tests' inner steps, shared within the kernel.
#pragma once

#include <windows.h>

// Set by the kernel start: the host executable, the first UI cursor id mapped to its cursors,
// the Windows 9x flag and the application's splash window.
extern HINSTANCE g_hKwProcessModule;
extern int       g_iKwHostCursorBase;
extern BOOL      g_bKwWin95;
extern HWND      g_hKwSplash;

// The system name and version test of a given version record (the exports use GetVersionExW).
BOOL KwOS_NameFromVersion(const OSVERSIONINFOW *pvi, LPWSTR pszDest, int cchDest);
BOOL KwOS_VersionAtLeast(const OSVERSIONINFOW *pvi, int iType);

// Computes both display flags again.
void KwDisplay_Retest(void);

// The processor's answers that the support word is made from.
struct KwCpuFacts {
    DWORD processorType;   // GetSystemInfo's dwProcessorType
    DWORD edx, ecx;        // CPUID leaf 1, 0 when CPUID may not run
};

// Guarded one-instruction probes: 0 when the instruction ran, else the exception code it raised.
enum KwCpuProbe {
    KW_PROBE_SSE,          // xorps
    KW_PROBE_SSE2,         // xorpd
    KW_PROBE_SSE3,         // haddpd
    KW_PROBE_ILLEGAL,      // ud2: always an illegal instruction
    KW_PROBE_PRIVILEGED,   // hlt: a fault other than an illegal instruction
    KW_PROBE_COUNT
};
DWORD KwCpu_RunProbe(KwCpuProbe probe);

// The Windows 9x test for CPUID: bit 21 (ID) of EFLAGS can be toggled.
BOOL KwCpu_CanToggleIdFlag(void);
KwCpuFacts KwCpu_ReadFacts(void);
// The support word from the facts, probing SSE, SSE2 and SSE3 with the given probes; sets FTZ and
// DAZ in the calling thread's MXCSR when the SSE2 bit survives.
DWORD KwCpu_Evaluate(const KwCpuFacts &facts, const KwCpuProbe probes[3]);

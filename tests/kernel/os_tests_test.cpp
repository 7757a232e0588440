// Tests of the machine: the system name and version tests, the processor support word and its
// guarded probes, and the display tests.
#include <gtest/gtest.h>

#include <cpuid.h>
#include <xmmintrin.h>

#include "kernel/kernel.h"
#include "kernel/kernel_start_internal.h"

namespace {

// Builds the version record the tests hand to the name and version functions. The record starts
// zeroed, so fields not set here, such as the build number, stay 0. The copy takes at most 127
// characters of csd plus the terminator, which is the room szCSDVersion has.
OSVERSIONINFOW Version(DWORD platform, DWORD major, DWORD minor, LPCWSTR csd = L"")
{
    OSVERSIONINFOW vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
    vi.dwPlatformId = platform;
    vi.dwMajorVersion = major;
    vi.dwMinorVersion = minor;
    lstrcpynW(vi.szCSDVersion, csd, 128);
    return vi;
}

// A failed row prints the platform as a number: 1 for 9x, 2 for NT.
const DWORD k9x = VER_PLATFORM_WIN32_WINDOWS, kNT = VER_PLATFORM_WIN32_NT;

} // namespace

TEST(OSTests, NamesOfVersions)
{
    // The service pack text decides between 98 and 98 SE, blanks included: " A " gives SE, a bare
    // "A" does not. Versions past the named ones fall back to their numbers and still count as
    // known, while Win32s returns FALSE and yet writes a name.
    struct { DWORD platform, major, minor; LPCWSTR csd, name; BOOL known; } cases[] = {
        {k9x, 3, 95, L"", L"Windows 95", TRUE},
        {k9x, 4, 0, L"", L"Windows 95", TRUE},
        {k9x, 4, 10, L" A ", L"Windows 98 SE", TRUE},
        {k9x, 4, 10, L"A", L"Windows 98", TRUE},
        {k9x, 4, 10, L"", L"Windows 98", TRUE},
        {k9x, 4, 90, L" A ", L"Windows Me", TRUE},
        {k9x, 5, 0, L"", L"Windows 5.0", TRUE},  // no name of its own: its numbers
        {kNT, 4, 0, L"Service Pack 6", L"Windows NT", TRUE},
        {kNT, 5, 0, L"", L"Windows 2000", TRUE},
        {kNT, 5, 1, L"", L"Windows XP", TRUE},
        {kNT, 5, 2, L"", L"Windows XP", TRUE},
        {kNT, 5, 3, L"", L"Windows 5.3", TRUE},
        {kNT, 6, 0, L"", L"Windows 6.0", TRUE},
        {kNT, 10, 0, L"", L"Windows 10.0", TRUE},
        {VER_PLATFORM_WIN32s, 3, 1, L"", L"Unknown", FALSE},
    };
    for (auto &c : cases) {
        OSVERSIONINFOW vi = Version(c.platform, c.major, c.minor, c.csd);
        // The starting text makes a call that returns without writing fail the comparison below,
        // which matters most for the row that returns FALSE.
        WCHAR buf[32] = L"(untouched)";
        EXPECT_EQ(KwOS_NameFromVersion(&vi, buf, 32), c.known) << c.platform << " " << c.major << "." << c.minor;
        EXPECT_STREQ(buf, c.name) << c.platform << " " << c.major << "." << c.minor;
    }
}

TEST(OSTests, NameIsCutToTheBuffer)
{
    OSVERSIONINFOW vi = Version(kNT, 5, 0);
    WCHAR buf[8];
    // The filler shows which elements a call wrote: with length 5, "Wind" takes 0 to 3, the
    // terminator takes 4, and element 5 must still be '#'.
    wmemset(buf, L'#', 8);
    // The result says whether the version is known, not whether the name fitted, so it stays TRUE
    // for length 0, for a cut name and for a NULL buffer.
    EXPECT_TRUE(KwOS_NameFromVersion(&vi, buf, 0));
    EXPECT_EQ(buf[0], L'#');  // length 0 writes nothing
    EXPECT_TRUE(KwOS_NameFromVersion(&vi, buf, 1));
    EXPECT_STREQ(buf, L"");
    EXPECT_TRUE(KwOS_NameFromVersion(&vi, buf, 5));
    EXPECT_STREQ(buf, L"Wind");
    EXPECT_EQ(buf[5], L'#');
    EXPECT_TRUE(KwOS_NameFromVersion(&vi, NULL, 5));
}

TEST(OSTests, VersionAtLeastTable)
{
    // Read from the rows, types 0, 1 and 2 ask for 9x of at least 4.0, 4.10, and 4.10 with a
    // service pack; 4, 5 and 6 ask for NT of at least 4.0, 5.0 and 5.1. A service pack does not
    // lift a version to the next one: NT 4.0 with Service Pack 6 still fails type 5.
    struct { int type; DWORD platform, major, minor; LPCWSTR csd; BOOL ok; } cases[] = {
        {2, k9x, 4, 10, L"", FALSE},               // 98 without a service pack is not 98 SE
        {2, k9x, 4, 10, L" A ", FALSE},            // the SE letter is not a service pack
        {2, k9x, 4, 10, L"Service Pack 1", TRUE},
        {2, k9x, 4, 90, L"", TRUE},
        {1, k9x, 4, 10, L"", TRUE},
        {1, k9x, 4, 3, L"", FALSE},                // 98 is version 4.10
        {1, k9x, 4, 0, L"", FALSE},
        {0, k9x, 4, 0, L"", TRUE},
        {0, k9x, 3, 95, L"", FALSE},
        {0, kNT, 6, 1, L"", FALSE},                // another platform never passes
        {4, kNT, 4, 0, L"", TRUE},
        {5, kNT, 4, 0, L"Service Pack 6", FALSE},
        {5, kNT, 5, 0, L"", TRUE},
        {6, kNT, 5, 0, L"Service Pack 4", FALSE},
        {6, kNT, 5, 1, L"", TRUE},
        {6, kNT, 6, 0, L"", TRUE},
        {6, k9x, 4, 90, L"", FALSE},
        {3, k9x, 4, 0, L"", TRUE},                 // types without a version ask for any 9x
        {7, k9x, 0, 0, L"", TRUE},
        {-1, kNT, 6, 1, L"", FALSE},
    };
    for (auto &c : cases) {
        OSVERSIONINFOW vi = Version(c.platform, c.major, c.minor, c.csd);
        EXPECT_EQ(KwOS_VersionAtLeast(&vi, c.type), c.ok) << c.type << " on " << c.platform << " " << c.major
                                                          << "." << c.minor;
    }
    // Even type 0, the lowest 9x requirement, fails without a record.
    EXPECT_FALSE(KwOS_VersionAtLeast(NULL, 0));
}

TEST(OSTests, RunningSystemIsNT61)
{
    OSVERSIONINFOW vi = {};
    // GetVersionExW reads the size first and fails if it is not set.
    vi.dwOSVersionInfoSize = sizeof vi;
    ASSERT_TRUE(GetVersionExW(&vi));
    // These are assertions because the name and the table of types below hold for NT 6.1 alone.
    ASSERT_EQ(vi.dwPlatformId, kNT);
    ASSERT_EQ(vi.dwMajorVersion, 6u);
    ASSERT_EQ(vi.dwMinorVersion, 1u);

    EXPECT_FALSE(KwIsWin95());
    WCHAR buf[32] = L"";
    EXPECT_TRUE(KwGetOS(buf, 32));
    EXPECT_STREQ(buf, L"Windows 6.1");
    // 6.1 is above 4.0, 5.0 and 5.1, so types 4 to 6 pass; the others ask for 9x and fail on the
    // platform.
    for (int type = 0; type <= 7; ++type)
        EXPECT_EQ(KwOSVersionOK(type), type >= 4 && type <= 6) << type;
}

// Reads CPUID leaf 1 itself and compares its feature bits with the support word. The argument of
// KwGetCPUSupport is a mask on that word, except that 0 returns the whole of it.
TEST(CpuSupport, WordFollowsCpuid)
{
    unsigned int eax, ebx, ecx, edx;
    ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    DWORD word = KwGetCPUSupport(0);
    auto bit = [](unsigned int reg, int n) { return (reg >> n) & 1u; };
    EXPECT_EQ((word >> 10) & 1, bit(edx, 4)) << "time-stamp counter";
    EXPECT_EQ((word >> 8) & 1, bit(edx, 15)) << "CMOV";
    EXPECT_EQ((word >> 9) & 1, bit(edx, 15) & bit(edx, 0)) << "CMOV and FPU";
    EXPECT_EQ((word >> 4) & 1, bit(edx, 23)) << "MMX";
    EXPECT_EQ((word >> 5) & 1, bit(edx, 25)) << "SSE";
    EXPECT_EQ((word >> 6) & 1, bit(edx, 26)) << "SSE2";
    EXPECT_EQ((word >> 12) & 1, bit(ecx, 0)) << "SSE3";
    // 0x177F covers bits 0 to 6, 8 to 10 and 12, so bits 7, 11 and 13 upwards must be clear.
    EXPECT_EQ(word & ~0x177Fu, 0u) << "no bits beyond the table";
    ASSERT_TRUE(bit(edx, 26));  // every processor that runs these tests has SSE2
    // The low four bits are one number, the processor level, not four flags; 6 is the level that
    // SSE2 gives.
    EXPECT_EQ(word & 0xF, 6u);
    EXPECT_EQ(KwGetCPUSupport(0x40), 0x40u);
    EXPECT_EQ(KwGetCPUSupport(0x0F), 6u);
    EXPECT_EQ(KwGetCPUSupport(0x80000000u), 0u);
    EXPECT_EQ(KwGetCPUSupport(0), word);  // kept
}

// KwCpu_RunProbe returns 0 when the instruction ran and the exception code when it faulted, so the
// caller can tell an unsupported instruction from another fault.
TEST(CpuSupport, ProbesTellIllegalInstructionsFromOtherFaults)
{
    for (int round = 0; round < 2; ++round) {  // the guard leaves nothing behind
        EXPECT_EQ(KwCpu_RunProbe(KW_PROBE_SSE), 0u);
        EXPECT_EQ(KwCpu_RunProbe(KW_PROBE_SSE2), 0u);
        EXPECT_EQ(KwCpu_RunProbe(KW_PROBE_ILLEGAL), (DWORD)STATUS_ILLEGAL_INSTRUCTION);
        // The exact code is left open; what counts is that it is neither 0 nor the illegal
        // instruction code.
        DWORD other = KwCpu_RunProbe(KW_PROBE_PRIVILEGED);
        EXPECT_NE(other, 0u);
        EXPECT_NE(other, (DWORD)STATUS_ILLEGAL_INSTRUCTION);
    }
    EXPECT_NE(KwCpu_RunProbe(KW_PROBE_COUNT), 0u);
    EXPECT_TRUE(KwCpu_CanToggleIdFlag());  // the 9x test, on a processor that has CPUID
    EXPECT_TRUE(KwCpu_CanToggleIdFlag());  // and EFLAGS is put back
}

TEST(CpuSupport, WordFromFacts)
{
    const DWORD FPU = 1u << 0, TSC = 1u << 4, CMOV = 1u << 15, MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
    // The position in the array ties a probe to its feature: SSE, SSE2, SSE3. The arrays below
    // keep that order and swap in probes that fault.
    const KwCpuProbe real[3] = {KW_PROBE_SSE, KW_PROBE_SSE2, KW_PROBE_SSE3};
    const KwCpuProbe illegal[3] = {KW_PROBE_ILLEGAL, KW_PROBE_ILLEGAL, KW_PROBE_ILLEGAL};
    const KwCpuProbe otherFault[3] = {KW_PROBE_PRIVILEGED, KW_PROBE_PRIVILEGED, KW_PROBE_PRIVILEGED};
    const DWORD all = FPU | TSC | CMOV | MMX | SSE | SSE2;
    // Type 0, 486 and Pentium start at level 0, 1 and 2. CMOV with FPU lifts 2 to 3 and adds bits
    // 8 and 9, giving 0x303; MMX then makes it level 4 with bit 4, 0x314. With illegal probes
    // 0x1776 loses bits 5, 6 and 12 and drops back to level 4, 0x714. A different fault takes
    // nothing away.
    struct { DWORD type, edx, ecx; const KwCpuProbe *probes; DWORD word; } cases[] = {
        {0, 0, 0, real, 0},
        {PROCESSOR_INTEL_486, 0, 0, real, 1},
        {PROCESSOR_INTEL_PENTIUM, 0, 0, real, 2},
        {PROCESSOR_INTEL_PENTIUM, TSC, 0, real, 0x402},
        {PROCESSOR_INTEL_PENTIUM, CMOV, 0, real, 0x102},
        {PROCESSOR_INTEL_PENTIUM, CMOV | FPU, 0, real, 0x303},
        {PROCESSOR_INTEL_PENTIUM, MMX, 0, real, 0x12},              // MMX lifts only level 3
        {PROCESSOR_INTEL_PENTIUM, CMOV | FPU | MMX, 0, real, 0x314},
        {PROCESSOR_INTEL_PENTIUM, SSE, 0, real, 0x25},              // SSE gives level 5 from any level
        {PROCESSOR_INTEL_PENTIUM, all, 1, real, 0x1776},
        // SSE reported but the system does not save its state: the probes fault.
        {PROCESSOR_INTEL_PENTIUM, all, 1, illegal, 0x714},
        {PROCESSOR_INTEL_PENTIUM, all, 1, otherFault, 0x1776},
    };
    for (auto &c : cases) {
        KwCpuFacts f = {c.type, c.edx, c.ecx};
        EXPECT_EQ(KwCpu_Evaluate(f, c.probes), c.word) << std::hex << c.type << " " << c.edx << " " << c.ecx;
    }
}

namespace {

// Carries the probes into the thread and its two MXCSR readings back out.
struct MxcsrRun {
    const KwCpuProbe *probes;
    unsigned before, after;
};

// MXCSR belongs to a thread, so both readings must be taken in the thread that evaluates. The word
// itself is dropped; the change to the register is what the test is after.
DWORD WINAPI EvaluateInFreshThread(LPVOID p)
{
    MxcsrRun *run = static_cast<MxcsrRun *>(p);
    run->before = _mm_getcsr();
    KwCpu_Evaluate(KwCpu_ReadFacts(), run->probes);
    run->after = _mm_getcsr();
    return 0;
}

MxcsrRun RunInThread(const KwCpuProbe *probes)
{
    MxcsrRun run = {probes, 0, 0};
    HANDLE h = CreateThread(NULL, 0, EvaluateInFreshThread, &run, 0, NULL);
    // The thread writes into run on this stack frame, so the function must not return before the
    // thread has ended.
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return run;
}

} // namespace

TEST(CpuSupport, ComputingTheWordSetsFlushToZeroInThatThread)
{
    const KwCpuProbe real[3] = {KW_PROBE_SSE, KW_PROBE_SSE2, KW_PROBE_SSE3};
    MxcsrRun run = RunInThread(real);
    // 0x8040 is flush-to-zero (0x8000) together with denormals-are-zero (0x40); a new thread
    // starts with both clear.
    EXPECT_EQ(run.before & 0x8040u, 0u);
    EXPECT_EQ(run.after & 0x8040u, 0x8040u);
    EXPECT_EQ(run.after & ~0x8040u, run.before & ~0x8040u);  // nothing else changes

    // With the SSE2 probe faulting, neither bit may be set, even though the facts come from the
    // real processor.
    const KwCpuProbe noSse2[3] = {KW_PROBE_SSE, KW_PROBE_ILLEGAL, KW_PROBE_SSE3};
    run = RunInThread(noSse2);
    EXPECT_EQ(run.after, run.before);
}

TEST(CpuSupport, ComputedOnTheLoadersThreadAtKernelStart)
{
    // The test program's kernel start ran on this thread.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
    // 1e-38 is already below the smallest normal float, about 1.18e-38. volatile forces the
    // multiplication to happen at run time, under the current MXCSR.
    volatile float tiny = 1e-38f;
    volatile float half = tiny * 0.01f;  // a denormal result flushes to zero
    EXPECT_EQ(half, 0.0f);
}

TEST(DisplayTests, XvfbScreenIsHighColour)
{
    HDC hdc = GetDC(NULL);
    int bits = GetDeviceCaps(hdc, BITSPIXEL);
    ReleaseDC(NULL, hdc);
    // The expectations below hold from 16 bits per pixel upwards.
    ASSERT_GT(bits, 15);
    EXPECT_TRUE(KwIsHighColor());
    EXPECT_TRUE(KwIsAllMonitorsHighColor());
    // For this message wParam is the new colour depth, here 24.
    EXPECT_EQ(KwKernel_UserPrefChanges(NULL, WM_DISPLAYCHANGE, 24, 0), 0);
    EXPECT_TRUE(KwIsHighColor());
    EXPECT_TRUE(KwIsAllMonitorsHighColor());
}

TEST(DisplayTests, ColourChangeGivesTheTableItsDefaults)
{
    COLORREF def = KwGetUIColorAbsolute(-101);
    // If the default equalled the test colour, the comparison after the reset would prove nothing.
    ASSERT_NE(def, RGB(1, 2, 3));
    ASSERT_TRUE(KwSetUIColor(101, RGB(1, 2, 3)));
    HBRUSH before = KwGetUIBrush(101);
    EXPECT_EQ(KwKernel_UserPrefChanges(NULL, WM_SYSCOLORCHANGE, 0, 0), 0);
    EXPECT_EQ(KwGetUIColorAbsolute(101), def);
    // GetObjectType gives 0 for a deleted handle. It is asked before the next KwGetUIBrush call,
    // since GDI may hand out a freed handle value again.
    EXPECT_EQ(GetObjectType(before), 0u);  // the brush of the old colour is gone
    LOGBRUSH lb = {};
    ASSERT_EQ(GetObjectW(KwGetUIBrush(101), sizeof lb, &lb), (int)sizeof lb);
    EXPECT_EQ(lb.lbColor, KwGetUIColorAbsolute(101));
    EXPECT_TRUE(KwIsHighColor());

    // Other messages are left alone.
    ASSERT_TRUE(KwSetUIColor(101, RGB(1, 2, 3)));
    EXPECT_EQ(KwKernel_UserPrefChanges(NULL, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(KwGetUIColorAbsolute(101), RGB(1, 2, 3));
    // The colour set above is still in force here and would otherwise carry over into later tests.
    KwUIColors_Reset(TRUE);
}

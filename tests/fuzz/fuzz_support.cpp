// The bad-input runs' shared pieces, and the environment: the real module loaded from the test
// program's folder, COM for its objects, and the kernel linked into the program started for the
// framework's readers.
#include "fuzz_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <objbase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "kernel/kernel.h"

namespace fuzz {

namespace {

// Set once by SetUp and null until then. Module and Export hand it on to the tests.
HMODULE g_module;
FILE *g_report;  // the standard error stream as it was at start

// Describes the input being read, for use by the fault filter. It keeps a pointer and not a copy,
// so the bytes must stay alive until the entry is replaced or cleared.
struct Current {
    const char *parser;
    int round;
    const BYTE *input;
    size_t cb;
} g_current;

// Last stop for an exception that nobody handled. It prints the fault with the parser, round, seed
// and up to 512 input bytes, so that the run can be repeated, and its return value lets Windows
// end the process.
LONG WINAPI ReportFault(EXCEPTION_POINTERS *pExc)
{
    const Current c = g_current;
    FILE *out = g_report ? g_report : stderr;
    fprintf(out, "fuzz: fault 0x%08lX at %p", pExc->ExceptionRecord->ExceptionCode,
            pExc->ExceptionRecord->ExceptionAddress);
    if (c.parser) {
        fprintf(out, " in %s on input %d (KW_FUZZ_SEED=%llu), %u bytes:", c.parser, c.round,
                (unsigned long long)Seed(), (unsigned)c.cb);
        for (size_t i = 0; i < c.cb && i < 512; ++i)
            fprintf(out, " %02x", c.input[i]);
    }
    fprintf(out, "\n");
    // The process is about to end, so nothing may be left in the buffer.
    fflush(out);
    return EXCEPTION_EXECUTE_HANDLER;
}

class FuzzEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Duplicated before a test can redirect descriptor 2, so a fault is still reported while
        // QuietStandardError has silenced the stream.
        g_report = _fdopen(_dup(2), "w");
        SetUnhandledExceptionFilter(ReportFault);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        KwKernel_DllAttach(GetModuleHandleW(nullptr));
        WCHAR path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        WCHAR *slash = wcsrchr(path, L'\\');
        // Cutting behind the last backslash leaves the folder with its separator. The module is
        // then loaded by full path and not through the search order.
        if (slash)
            slash[1] = 0;
        wcscat(path, L"kweditlist.dll");
        g_module = LoadLibraryW(path);
        ASSERT_NE(g_module, nullptr) << "kweditlist.dll not loaded";
        printf("fuzz: %d inputs a parser (%d for those that read files), seed %llu\n", Rounds(), FileRounds(),
               (unsigned long long)Seed());
    }
    void TearDown() override
    {
        KwKernel_Terminate(GetModuleHandleW(nullptr));
        CoUninitialize();
    }
};

// Registered while static objects are initialized, before the tests run. GoogleTest owns the
// environment and deletes it.
const ::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new FuzzEnvironment);

// Takes the variable only if all of it is a decimal number: 500 is used, while 500x, an empty
// value or an unset variable gives the fallback.
unsigned long long EnvNumber(const char *name, unsigned long long fallback)
{
    const char *v = getenv(name);
    if (!v || !*v)
        return fallback;
    char *end = nullptr;
    unsigned long long n = strtoull(v, &end, 10);
    return end && *end == 0 ? n : fallback;
}

size_t PageSize()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
}

// Characters that the readers treat specially, and a few that no reader expects.
const WCHAR kInteresting[] = L"0123456789:.;,+-  \t'eE/\\xX#$%()[]{}\x00A0\x2212\x066B\xFF10\xD800\xDC00\xFFFF";

// Half of the draws come from the list above, a quarter are digits and a quarter are arbitrary
// code units, lone surrogates included.
WCHAR RandomChar(Rng &rng)
{
    switch (rng.Below(4)) {
    case 0:
    case 1:
        // The 1 taken off leaves out the literal's terminator. The last branch starts at 1, so a
        // zero character does not come up there either.
        return kInteresting[rng.Below((uint32_t)(sizeof kInteresting / sizeof kInteresting[0]) - 1)];
    case 2:
        return (WCHAR)(L'0' + rng.Below(10));
    default:
        return (WCHAR)(1 + rng.Below(0xFFFF));
    }
}

} // namespace

int Rounds()
{
    static const int n = (int)EnvNumber("KW_FUZZ_ROUNDS", 3000);
    return n;
}

int FileRounds()
{
    // Uses the same variable as Rounds but a lower default. Setting it to 500 gives 500 for both,
    // while leaving it unset gives 1000 here and 3000 there.
    static const int n = (int)EnvNumber("KW_FUZZ_ROUNDS", 1000);
    return n;
}

uint64_t Seed()
{
    static const uint64_t s = EnvNumber("KW_FUZZ_SEED", 20261227);
    return s;
}

// Mixes the parser's name into the run's seed, byte by byte as in FNV-1a. Each parser gets its own
// sequence, which stays the same when other tests are added or run in another order.
uint64_t SeedFor(const char *parser)
{
    uint64_t h = 1469598103934665603ull ^ Seed();
    for (const char *p = parser; *p; ++p)
        h = (h ^ (unsigned char)*p) * 1099511628211ull;
    return h;
}

GuardedBuffer::GuardedBuffer(size_t maxBytes)
{
    const size_t page = PageSize();
    // Rounds up to whole pages and adds a spare one. With 4096-byte pages, 65536 bytes need 16 + 1
    // = 17 usable pages, and an 18th behind them is made inaccessible.
    const size_t pages = (maxBytes + page - 1) / page + 1;
    m_base = static_cast<BYTE *>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!m_base)
        return;
    m_end = m_base + pages * page;
    DWORD old;
    VirtualProtect(m_end, page, PAGE_NOACCESS, &old);
    m_cb = pages * page;
}

GuardedBuffer::~GuardedBuffer()
{
    if (m_base)
        VirtualFree(m_base, 0, MEM_RELEASE);
}

// Copies the data so that its last byte lies right before the inaccessible page, where reading one
// byte too many faults at once. The pointer holds until the next Place or PlaceText overwrites the
// buffer. Longer data is cut to the capacity.
const BYTE *GuardedBuffer::Place(const void *data, size_t cb)
{
    if (cb > m_cb)
        cb = m_cb;
    // The start depends on the length, so it may be unaligned. With a length of 0 it is the
    // inaccessible page itself, and any read faults.
    BYTE *p = m_end - cb;
    if (cb)
        memcpy(p, data, cb);
    return p;
}

LPCWSTR GuardedBuffer::PlaceText(const std::wstring &text)
{
    size_t cch = text.size();
    // The terminator counts towards the space, so text that is too long is cut to leave room for
    // it. It then takes the last position before the inaccessible page.
    if ((cch + 1) * sizeof(WCHAR) > m_cb)
        cch = m_cb / sizeof(WCHAR) - 1;
    WCHAR *p = reinterpret_cast<WCHAR *>(m_end) - (cch + 1);
    memcpy(p, text.data(), cch * sizeof(WCHAR));
    p[cch] = 0;
    return p;
}

// Of 16 equally likely draws, one gives empty text, one very long text and one random characters.
// The other 13 change the seed with one to six edits.
std::wstring MutateText(Rng &rng, const std::wstring &seed, size_t maxLength)
{
    std::wstring t;
    switch (rng.Below(16)) {
    case 0:
        return t;  // empty
    case 1: {
        // Very long: a run of digits or of separators, or a pattern repeated.
        const size_t n = 1000 + rng.Below((uint32_t)(maxLength > 1000 ? maxLength - 1000 : 1));
        // An empty seed would add nothing, and the loop below would never reach its length, so a
        // digit takes its place.
        const std::wstring unit = seed.empty() ? std::wstring(L"9") : seed;
        const int kind = rng.Below(3);
        while (t.size() < n)
            t += kind == 0 ? std::wstring(1, (WCHAR)(L'0' + rng.Below(10))) : kind == 1 ? std::wstring(L":") : unit;
        // A repeated seed can overshoot the wanted length.
        t.resize(n);
        return t;
    }
    case 2: {
        const size_t n = rng.Below(64);
        for (size_t i = 0; i < n; ++i)
            t += RandomChar(rng);
        return t;
    }
    default:
        t = seed;
        break;
    }
    const int edits = 1 + rng.Below(6);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the length. That is valid for inserting and cuts nothing when
        // truncating, while the edits that touch existing characters check for it first.
        const size_t at = t.empty() ? 0 : rng.Below((uint32_t)t.size() + 1);
        switch (rng.Below(6)) {
        case 0:
            if (at < t.size())
                t[at] = RandomChar(rng);
            break;
        case 1:
            t.insert(t.begin() + at, RandomChar(rng));
            break;
        case 2:
            if (at < t.size())
                t.erase(at, 1 + rng.Below(4));
            break;
        case 3: {
            // A run doubled, or digits multiplied into a number far out of range.
            const size_t len = 1 + rng.Below(12);
            if (at < t.size())
                t.insert(at, t.substr(at, len));
            break;
        }
        case 4:
            t.insert(at, std::wstring(10 + rng.Below(40), (WCHAR)(L'0' + rng.Below(10))));
            break;
        default:
            t.resize(at);
            break;
        }
    }
    // The edits can make the text longer, so the limit is applied after the last one.
    if (t.size() > maxLength)
        t.resize(maxLength);
    return t;
}

// Of 12 equally likely draws, one gives no bytes and one random bytes of any length up to the
// limit. The other ten apply up to eight edits to the seed.
std::vector<BYTE> MutateBytes(Rng &rng, const std::vector<BYTE> &seed, size_t maxLength)
{
    std::vector<BYTE> b;
    switch (rng.Below(12)) {
    case 0:
        return b;
    case 1: {
        const size_t n = rng.Below((uint32_t)maxLength + 1);
        b.resize(n);
        for (BYTE &x : b)
            x = (BYTE)rng.Next();
        return b;
    }
    default:
        b = seed;
        break;
    }
    static const BYTE kBoundary[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    const int edits = 1 + rng.Below(8);
    // An edit can remove everything, and then there is no position left to draw.
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = rng.Below((uint32_t)b.size());
        switch (rng.Below(6)) {
        case 0:
            b[at] ^= (BYTE)(1u << rng.Below(8));
            break;
        case 1:
            b[at] = kBoundary[rng.Below(sizeof kBoundary)];
            break;
        case 2:
            // A 16- or 32-bit field made huge or zero.
            for (size_t i = at; i < b.size() && i < at + (rng.OneIn(2) ? 2 : 4); ++i)
                b[i] = rng.OneIn(2) ? 0xFF : 0x00;
            break;
        case 3:
            // The length is clipped to what is left: at position 10 of 12 bytes, at most 2 are
            // removed.
            b.erase(b.begin() + at, b.begin() + at + std::min<size_t>(1 + rng.Below(16), b.size() - at));
            break;
        case 4: {
            const size_t len = std::min<size_t>(1 + rng.Below(32), b.size() - at);
            // Copied out first, because a vector must not be given a range of its own elements to
            // insert.
            std::vector<BYTE> run(b.begin() + at, b.begin() + at + len);
            b.insert(b.begin() + rng.Below((uint32_t)b.size() + 1), run.begin(), run.end());
            break;
        }
        default:
            b.resize(at);
            break;
        }
    }
    if (b.size() > maxLength)
        b.resize(maxLength);
    return b;
}

void SetCurrent(const char *parser, int round, const void *input, size_t cb)
{
    g_current = {parser, round, static_cast<const BYTE *>(input), cb};
}

void ClearCurrent()
{
    g_current = {};
}

QuietStandardError::QuietStandardError()
{
    // Text already waiting in the buffer belongs to the original stream and must go out before the
    // switch.
    fflush(stderr);
    m_saved = _dup(2);
    int nul = _open("NUL", _O_WRONLY);
    // If NUL cannot be opened, the stream simply stays as it was.
    if (nul >= 0) {
        _dup2(nul, 2);
        _close(nul);
    }
}

QuietStandardError::~QuietStandardError()
{
    // Sends the text written while quiet to NUL. Without the flush, it could appear on the
    // restored stream.
    fflush(stderr);
    if (m_saved >= 0) {
        _dup2(m_saved, 2);
        _close(m_saved);
    }
}

// The time runs from here to the destructor, which prints the figures, so the object has to live
// as long as the rounds it measures.
Figures::Figures(const char *parser) : m_parser(parser) { QueryPerformanceCounter(&m_start); }

Figures::~Figures()
{
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    const double seconds = (double)(now.QuadPart - m_start.QuadPart) / (double)freq.QuadPart;
    printf("fuzz: %s: %lld inputs in %.1f s\n", m_parser, m_inputs, seconds);
    ::testing::Test::RecordProperty(std::string(m_parser) + ".inputs", (int)m_inputs);
}

HMODULE Module()
{
    return g_module;
}

FARPROC Export(const char *name)
{
    FARPROC p = g_module ? GetProcAddress(g_module, name) : nullptr;
    // A missing export is recorded as a failure but does not stop the test. The caller gets null
    // and has to check it before calling.
    EXPECT_NE(p, nullptr) << name << " is not exported";
    return p;
}

} // namespace fuzz

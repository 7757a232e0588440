// Seeded bad-input runs: a generator, inputs placed against an inaccessible page, mutations of
// valid inputs, the number of rounds, and the report of each parser's figures.
#pragma once

#include <windows.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace fuzz {

// Inputs a parser in one run: KW_FUZZ_ROUNDS when set (the long pass), else a short pass.
int Rounds();
// The same for parsers that read from files, whose inputs cost a file write each under Wine: a
// smaller short pass keeps the quick run quick; KW_FUZZ_ROUNDS sets both alike.
int FileRounds();
// KW_FUZZ_SEED when set, else a fixed seed: a run is repeatable.
uint64_t Seed();

// xorshift64*: small, fast and the same on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    // 0 .. n-1; 0 when n is 0.
    uint32_t Below(uint32_t n) { return n ? (uint32_t)(Next() % n) : 0; }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

private:
    uint64_t m_state;
};

// A seed of its own for each parser, so that the parsers' runs do not depend on each other.
uint64_t SeedFor(const char *parser);

// Memory whose end touches a PAGE_NOACCESS page: a read one byte past the input faults.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t maxBytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;
    // Copies the bytes so that the last one lies right before the guard page.
    const BYTE *Place(const void *data, size_t cb);
    // Copies the text and its terminator so that the terminator lies right before the guard page.
    LPCWSTR PlaceText(const std::wstring &text);
    size_t Capacity() const { return m_cb; }

private:
    BYTE *m_base = nullptr;
    BYTE *m_end = nullptr;  // the guard page
    size_t m_cb = 0;
};

// Mutations of a text: characters changed, inserted, removed, runs doubled, cuts; sometimes a
// text of random characters, a very long one or an empty one instead.
std::wstring MutateText(Rng &rng, const std::wstring &seed, size_t maxLength);
// The same for bytes, with bit flips, boundary values and copied runs.
std::vector<BYTE> MutateBytes(Rng &rng, const std::vector<BYTE> &seed, size_t maxLength);

// What the fault handler reports when a parser faults on an input.
void SetCurrent(const char *parser, int round, const void *input, size_t cb);
void ClearCurrent();

// Sends the standard error stream to nowhere while it lives; fault reports still get through.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();

private:
    int m_saved = -1;
};

// Prints "fuzz: <parser>: <n> inputs in <s> s" when it goes out of scope.
class Figures {
public:
    explicit Figures(const char *parser);
    ~Figures();
    void Count() { ++m_inputs; }

private:
    const char *m_parser;
    long long m_inputs = 0;
    LARGE_INTEGER m_start;
};

// The module loaded from the test program's folder, and its export of that name.
HMODULE Module();
FARPROC Export(const char *name);

template <class T> T *ExportAs(const char *name, T * = nullptr)
{
    return reinterpret_cast<T *>(reinterpret_cast<void *>(Export(name)));
}

} // namespace fuzz

// Resolves a kernel or imaging export of the module with the type of its declaration.
#define KW_FUZZ_EXPORT(fn) ::fuzz::ExportAs<decltype(fn)>(#fn)

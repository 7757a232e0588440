// Error handler: texts for failures (a kind of operation and a reason looked up from the HRESULT),
// collected detail lines for the message box, error-code translation, and hex, stack and crash dumps.
#include "kernel/kernel.h"

#include "kernel/error_handler_internal.h"
#include "kernel/msgbox_internal.h"
#include "kernel/printf_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

namespace {

// KwErrorHandler_MsgBox compares against this value to end without a box. The built-in table also
// has a row for it, so a direct text lookup still finds one.
const HRESULT KW_E_CANCELLED = (HRESULT)0x8004E00CL;
const HRESULT KW_E_EXCEPTION = (HRESULT)0x8004E017L;
// The same id as the row for kind 0, so an unknown kind number and kind 0 give the same text.
const UINT IDS_KIND_DEFAULT = 48110;
const UINT IDS_NO_MESSAGE = 48327;  // "\n\nError 0x%08x (message missing)"
const UINT IDS_WARNING = 48328;     // "Warning: "

// Both sizes count WCHARs and include the terminator, so the longest message is 2047 characters
// and the longest details text 8191.
const int kMessageCch = 2048;
const int kDetailsCch = 8192;
const int kMaxTables = 32;

// Pairs an HRESULT with a string id in the kernel language module. The text is loaded at lookup
// time, so nothing here has to be freed.
struct IdRow {
    HRESULT hr;
    UINT ids;
};

// Searched from the top after the registered tables, so the order of rows matters only if a code
// appears twice: the first row wins. Success codes such as 0x0004E005 have rows too, because
// lookup compares the full value and does not test for failure.
const IdRow kBuiltIn[] = {
{(HRESULT)0x80004005L, 48000}, {(HRESULT)0x8000FFFFL, 48001}, {(HRESULT)0x80070057L, 48002},
    {(HRESULT)0x80004003L, 48003}, {(HRESULT)0x80004001L, 48004}, {(HRESULT)0x8007000EL, 48005},
    {(HRESULT)0x80070006L, 48006}, {(HRESULT)0x80004002L, 48007}, {(HRESULT)0x80040154L, 48008},
    {(HRESULT)0x8004E000L, 48009}, {(HRESULT)0x0004E005L, 48010}, {(HRESULT)0x8004E001L, 48011},
    {(HRESULT)0x8004E002L, 48012}, {(HRESULT)0x8004E003L, 48013}, {(HRESULT)0x8004E004L, 48014},
    {(HRESULT)0x8004E005L, 48015}, {(HRESULT)0x8004E00CL, 48016}, {(HRESULT)0x8004E006L, 48017},
    {(HRESULT)0x8004E032L, 48018}, {(HRESULT)0x8004E007L, 48019}, {(HRESULT)0x8004E05AL, 48020},
    {(HRESULT)0x8004E05BL, 48021}, {(HRESULT)0x8004E009L, 48022}, {(HRESULT)0x8004E008L, 48023},
    {(HRESULT)0x8004E00BL, 48024}, {(HRESULT)0x8004E00DL, 48025}, {(HRESULT)0x8004E01CL, 48026},
    {(HRESULT)0x8004E165L, 48027}, {(HRESULT)0x8004E00EL, 48028}, {(HRESULT)0x8004E00FL, 48029},
    {(HRESULT)0x8004E010L, 48030}, {(HRESULT)0x8004E011L, 48031}, {(HRESULT)0x8004E012L, 48032},
    {(HRESULT)0x8004E015L, 48033}, {(HRESULT)0x80040037L, 48034}, {(HRESULT)0x80040964L, 48035},
    {(HRESULT)0x800404B0L, 48036}, {(HRESULT)0x800404E0L, 48037}, {(HRESULT)0x8004E0A0L, 48038},
    {(HRESULT)0x8004E016L, 48039}, {(HRESULT)0x8004E017L, 48040}, {(HRESULT)0x8004E0A1L, 48041},
    {(HRESULT)0x8004E080L, 48042}, {(HRESULT)0x8004E081L, 48043}, {(HRESULT)0x8004E082L, 48044},
    {(HRESULT)0x8004E083L, 48045}, {(HRESULT)0x80030070L, 48046}, {(HRESULT)0x80030005L, 48047},
    {(HRESULT)0x80030103L, 48048}, {(HRESULT)0x80030009L, 48049}, {(HRESULT)0x8003001DL, 48050},
    {(HRESULT)0x8004E084L, 48051}, {(HRESULT)0x0004E009L, 48052}, {(HRESULT)0x0004E003L, 48054},
    {(HRESULT)0x8004E02EL, 48055}, {(HRESULT)0x8004E02FL, 48056}, {(HRESULT)0x8004E030L, 48057},
    {(HRESULT)0x8004E031L, 48058}, {(HRESULT)0x8004E0A2L, 48059}, {(HRESULT)0x8004E051L, 48060},
    {(HRESULT)0x8004E0A3L, 48061}, {(HRESULT)0x8004E01FL, 48062}, {(HRESULT)0x8004E0A5L, 48066},
    {(HRESULT)0x8004E0AFL, 48437}, {(HRESULT)0x8004E019L, 48067}, {(HRESULT)0x8004E01EL, 48068},
    {(HRESULT)0x8004E0A6L, 48069}, {(HRESULT)0x0004E000L, 48070}, {(HRESULT)0x0004E006L, 48071},
    {(HRESULT)0x8004E00AL, 48072}, {(HRESULT)0x8004E01AL, 48073}, {(HRESULT)0x8004E01BL, 48074},
    {(HRESULT)0x8004E01DL, 48075}, {(HRESULT)0x8004E023L, 48076}, {(HRESULT)0x8004E050L, 48077},
    {(HRESULT)0x8004E025L, 48078}, {(HRESULT)0x8004E026L, 48079}, {(HRESULT)0x8004E028L, 48080},
    {(HRESULT)0x8004E0A8L, 48081}, {(HRESULT)0x8004E054L, 48082}, {(HRESULT)0x0004E007L, 48083},
    {(HRESULT)0x0004E008L, 48084}, {(HRESULT)0x8004E035L, 48085}, {(HRESULT)0x8004E036L, 48086},
    {(HRESULT)0x8004E037L, 48087}, {(HRESULT)0x8004E038L, 48088}, {(HRESULT)0x8004E039L, 48089},
    {(HRESULT)0x8004E033L, 48090}, {(HRESULT)0x8004E03AL, 48091}, {(HRESULT)0x8004E0C5L, 48108},
    {(HRESULT)0x0004E00BL, 48092}, {(HRESULT)0x0004E00CL, 48093}, {(HRESULT)0x0004E00EL, 48094},
    {(HRESULT)0x8004E03BL, 48095}, {(HRESULT)0x8004E03DL, 48096}, {(HRESULT)0x8004E03EL, 48097},
    {(HRESULT)0x0004E010L, 48098}, {(HRESULT)0x8004E163L, 48099}, {(HRESULT)0x0004E015L, 48100},
    {(HRESULT)0x8004E0ABL, 48102}, {(HRESULT)0x8004E0B4L, 48440}, {(HRESULT)0x8004E142L, 48103},
    {(HRESULT)0x8004E047L, 48104}, {(HRESULT)0xC00D0BC2L, 48443}, {(HRESULT)0xC00D0BC4L, 48444},
    {(HRESULT)0xC00D0BCFL, 48445}, {(HRESULT)0xC00D002BL, 48446}, {(HRESULT)0xC00D0BC6L, 48447},
    {(HRESULT)0x8004E020L, 48105}, {(HRESULT)0x8004E162L, 48106}, {(HRESULT)0x8004E164L, 48101},
    {(HRESULT)0x8004E034L, 48107}, {(HRESULT)0x8004E109L, 48109}, {(HRESULT)0x8004E045L, 48567},
    {(HRESULT)0x8004E089L, 48435}, {(HRESULT)0x0004E018L, 49037}, {(HRESULT)0x8004E181L, 49040},
    {(HRESULT)0x8004E182L, 49041}, {(HRESULT)0x8004E183L, 49042}, {(HRESULT)0x8004E184L, 49043},
    {(HRESULT)0x8004E17CL, 49044}, {(HRESULT)0x8004E17DL, 49045}, {(HRESULT)0x8004E17EL, 49046},
    {(HRESULT)0x8004E17FL, 49047}, {(HRESULT)0x8004E180L, 49048}, {(HRESULT)0x8004E05CL, 49049},
    {(HRESULT)0x8004E05DL, 49050}, {(HRESULT)0x8004E05EL, 49051}, {(HRESULT)0x8004E05FL, 49053},
};

struct KindRow {
    DWORD kind;
    UINT ids;
};

// The id can't be computed from the kind. Kind 3 is 48113, but kind 5 is 48114, kind 4 is 48140,
// and 21 and 22 are swapped. A new kind therefore needs its own row.
const KindRow kKinds[] = {
    {0, 48110}, {1, 48111}, {2, 48112}, {3, 48113}, {5, 48114}, {6, 48115}, {7, 48116}, {8, 48117}, {9, 48118},
    {10, 48119}, {11, 48120}, {12, 48121}, {13, 48122}, {14, 48123}, {15, 48124}, {16, 48125}, {17, 48126},
    {18, 48127}, {19, 48128}, {20, 48129}, {22, 48130}, {21, 48131}, {23, 48132}, {24, 48133}, {25, 48134},
    {27, 48135}, {28, 48136}, {29, 48137}, {30, 48138}, {26, 48139}, {4, 48140}, {31, 48141}, {32, 48142},
    {33, 48143}, {34, 48144}, {35, 48145}, {36, 48146}, {37, 48147}, {38, 48148}, {39, 48149}, {40, 48150},
    {41, 48151}, {42, 48152}, {43, 48153}, {44, 48154}, {45, 48439}, {46, 48559}, {47, 49036}, {48, 49038},
    {49, 49039}, {50, 49052},
};

// Holds the caller's pointer, not a copy of the rows, so a registered array must stay alive and in
// place until the tables are reset.
struct Table {
    const KwErrorTableRow *rows;
    int count;
};

// Filled from the front; entries at s_tableCount and beyond are unused. The order of registration
// is the order of search.
Table s_tables[kMaxTables];
int s_tableCount;

// One block for the whole process, shared by the message builder and the detail lines. All zero
// bytes is its valid empty state, which lets DetailsInit clear it with a single memset.
struct Details {
    // Code passed with the last line that was stored. AddLineV also uses it to decide whether
    // another thread may add to the block.
    HRESULT lastHr;
    // GetErrorMessage builds its text here and returns this address, so that text lasts only until
    // the next message is built or the block is cleared.
    WCHAR message[kMessageCch];
    // Thread that claimed the block with its first line; 0 means unclaimed.
    DWORD thread;
    int lines;
    WCHAR text[kDetailsCch];
    // Characters used in text, without the terminator, which stands at text[length].
    int length;
};

Details s_details;
// A formatted line is built here first, so its length is known before AppendLine decides whether
// it fits. It lies outside s_details, so clearing the block leaves it alone.
WCHAR s_lineBuf[kDetailsCch];

LPCWSTR KernelString(UINT id) { return KwGetString(g_hKwKernelLang, id); }

// A row's text: a string id below 0x10000, else the text itself; NULL when there is none.
LPCWSTR RowText(LPCWSTR text)
{
    if (!text)
        return NULL;
    // Windows maps no user memory in the first 64 KB, so a value below 0x10000 can't be a real
    // pointer. It is an id in the style of MAKEINTRESOURCE.
    if ((UINT_PTR)text < 0x10000) {
        LPCWSTR s = KernelString((UINT)(UINT_PTR)text);
        // An empty resource counts as no text, so GetErrorMessage falls back to the message that
        // shows the number.
        return s && *s ? s : NULL;
    }
    return text;
}

LPCWSTR KindText(LPCWSTR kind)
{
    // A kind is either a small number or a pointer to the caller's own text. Such text is returned
    // unchanged, and GetErrorMessage then uses it as a format, so a literal percent sign in it
    // must be written as one.
    if ((UINT_PTR)kind >= 0x10000)
        return kind;
    UINT ids = IDS_KIND_DEFAULT;
    for (const KindRow &row : kKinds)
        if (row.kind == (DWORD)(UINT_PTR)kind) {
            ids = row.ids;
            break;
        }
    LPCWSTR s = KernelString(ids);
    // A kind whose string is missing or empty also gets the default text, so a language module
    // that lacks newer strings still gives a sentence.
    return s && *s ? s : KernelString(IDS_KIND_DEFAULT);
}

// ---- 8-bit text into a bounded buffer

struct Out {
    LPSTR buf;
    int cb;
    // Characters written so far, without the terminator. It stays at or below cb - 1, which leaves
    // a byte for the zero.
    int len;

    // Counts the byte kept for the terminator: with cb 100 and len 60 it is 40, though 39
    // characters fit.
    int Room() const { return cb - len; }
    // Appends formatted text and cuts it at the end of the buffer instead of failing. Once the
    // buffer is full, further calls do nothing, so callers can add pieces without checking each
    // one.
    void Add(const char *format, ...)
    {
        if (len >= cb - 1)
            return;
        va_list args;
        va_start(args, format);
        int n = _vsnprintf(buf + len, (size_t)(cb - 1 - len), format, args);
        va_end(args);
        // _vsnprintf returns a negative value when the text was cut, and C99 style versions return
        // the full length it would have had. Both become the number of characters that fit. With
        // cb 10 and len 6, a five-character text leaves len at 9 and the zero at buf[9].
        if (n < 0 || n > cb - 1 - len)
            n = cb - 1 - len;
        len += n;
        buf[len] = 0;
    }
};

// Asks the system about the pages instead of touching them, so the dump code can follow wild
// pointers without raising a second exception. The answer holds for the moment of the call;
// another thread could still unmap the memory afterwards.
bool Readable(const void *p, size_t cb)
{
    const BYTE *a = static_cast<const BYTE *>(p);
    const BYTE *end = a + cb;
    // A range that wraps past the top of the address space is refused. Otherwise the loop would
    // not run and the range would pass as readable.
    if (end < a)
        return false;
    while (a < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(a, &mbi, sizeof(mbi)) || mbi.State != MEM_COMMIT)
            return false;
        // The low byte holds the basic protection; modifiers such as PAGE_GUARD lie above it and
        // are tested separately. Reading a guard page would raise an exception and use up the
        // guard, so it counts as unreadable.
        DWORD prot = mbi.Protect & 0xFF;
        if ((mbi.Protect & PAGE_GUARD) || prot == PAGE_NOACCESS || prot == PAGE_EXECUTE)
            return false;
        // Moves to the end of the region just checked, so a range over several regions passes only
        // if each one does.
        a = static_cast<const BYTE *>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}

// Prints eight bytes to a line, in hex and then as characters. Each byte is checked on its own, so
// a line that crosses into unmapped memory still shows its readable part and ".." for the rest.
void HexLines(Out &out, const BYTE *address, int count)
{
    // A full line takes 45 characters: 11 for the address, 24 for the hex, 8 for the characters
    // and 2 for the line end. Asking for 50 means no line is cut in the middle.
    for (int at = 0; at < count && out.Room() >= 50; at += 8) {
        const BYTE *line = address + at;
        out.Add(" %08X: ", (unsigned)(UINT_PTR)line);
        char chars[9];
        int nChars = 0;
        for (int i = 0; i < 8; ++i) {
            if (at + i >= count) {
                // Blanks stand in for the bytes past count, so the character column stays aligned.
                // With count 10 the second line has two bytes and six blanks.
                out.Add("   ");
            } else if (Readable(line + i, 1)) {
                BYTE b = line[i];
                out.Add("%02X ", b);
                chars[nChars++] = b >= 32 && b <= 126 ? (char)b : '.';
            } else {
                out.Add(".. ");
                chars[nChars++] = '.';
            }
        }
        chars[nChars] = 0;
        out.Add("%s\r\n", chars);
    }
}

void DWordLines(Out &out, const BYTE *address, int count)
{
    // Here at counts DWORDs, hence the factor 4 for the byte address. A full line is 11 + 4 * 9 +
    // 2 = 49 characters, which with the terminator needs exactly the 50 asked for.
    for (int at = 0; at < count && out.Room() >= 50; at += 4) {
        const BYTE *line = address + at * 4;
        out.Add(" %08X: ", (unsigned)(UINT_PTR)line);
        for (int i = 0; i < 4 && at + i < count; ++i) {
            const DWORD *w = reinterpret_cast<const DWORD *>(line) + i;
            if (Readable(w, 4))
                out.Add("%08X ", (unsigned)*w);
            else
                out.Add("........ ");
        }
        out.Add("\r\n");
    }
}

// The module that holds an address: its base, or NULL; the file name part goes to name.
HMODULE ModuleOf(const void *address, char *name, int cchName)
{
    MEMORY_BASIC_INFORMATION mbi;
    if (name && cchName > 0)
        name[0] = 0;
    // For a loaded image the allocation base is the module handle, so one query leads from any
    // address inside it to its module. For heap or stack memory the base is no module, and
    // GetModuleFileNameA then fails.
    if (!VirtualQuery(address, &mbi, sizeof(mbi)) || mbi.State != MEM_COMMIT || !mbi.AllocationBase)
        return NULL;
    char path[MAX_PATH];
    HMODULE module = (HMODULE)mbi.AllocationBase;
    if (!GetModuleFileNameA(module, path, MAX_PATH))
        return NULL;
    if (name && cchName > 0) {
        const char *file = strrchr(path, '\\');
        lstrcpynA(name, file ? file + 1 : path, cchName);
    }
    return module;
}

// Ordered from least to most telling. StackDump counts HIT_CODE alone; the other values do not
// bring its scan nearer to the end.
enum StackHit { HIT_NONE, HIT_DATA, HIT_MODULE, HIT_CODE };

// One stack word line; what its value points at.
StackHit StackLine(Out &out, const DWORD *word, char prefix)
{
    if (!Readable(word, 4)) {
        out.Add("%c%08X: ........ \r\n", prefix, (unsigned)(UINT_PTR)word);
        return HIT_NONE;
    }
    DWORD value = *word;
    out.Add("%c%08X: %08X ", prefix, (unsigned)(UINT_PTR)word, (unsigned)value);
    StackHit hit = HIT_NONE;
    MEMORY_BASIC_INFORMATION mbi;
    // Any committed address gets its allocation base and offset, module or not. The value 00401234
    // in an allocation at 00400000 prints as "00400000 + 1234".
    if (value && VirtualQuery((const void *)(UINT_PTR)value, &mbi, sizeof(mbi)) && mbi.State == MEM_COMMIT
        && mbi.AllocationBase) {
        out.Add(" %08X + %X ", (unsigned)(UINT_PTR)mbi.AllocationBase,
                (unsigned)(value - (DWORD)(UINT_PTR)mbi.AllocationBase));
        hit = HIT_DATA;
        char name[MAX_PATH];
        if (ModuleOf((const void *)(UINT_PTR)value, name, MAX_PATH)) {
            out.Add("(%s)", name);
            // The split is by load address: a module based at or below 0x10000000 gives HIT_CODE,
            // one above it HIT_MODULE. It does not test whether the value points into executable
            // pages.
            hit = (UINT_PTR)mbi.AllocationBase <= 0x10000000 ? HIT_CODE : HIT_MODULE;
        }
    }
    out.Add("\r\n");
    return hit;
}

// Prints the words from sp, then searches further up for words that point into modules, and ends
// with the last four words below top. The search makes call chains visible on a deep stack without
// printing all of it.
void StackDump(Out &out, const DWORD *sp, const DWORD *top)
{
    out.Add("Stack Dump:\r\n");
    // Leaves just the heading when there is no range. DumpExceptionRecord relies on this when it
    // passes top equal to sp.
    if (!sp || !top || top <= sp)
        return;
    const int avail = (int)(top - sp);
    int count = 16;
    // With 16 to 19 words the whole stack is printed at once, since the separate last four would
    // overlap the first 16. With 18 words count becomes 18 and no tail follows.
    if (avail < 20 && avail >= 16)
        count = avail;
    if (count > avail)
        count = avail;
    int codeHits = 0;
    const DWORD *w = sp;
    for (int i = 0; i < count && out.Room() >= 56; ++i, ++w)
        if (StackLine(out, w, ' ') == HIT_CODE)
            ++codeHits;
    const DWORD *printedEnd = w;
    // Six code hits are enough. If the first words already gave them, the search is skipped.
    if (codeHits < 6) {
        // After a code hit up to four ordinary words are shown as context, and at most 16 over the
        // whole search, so that they do not use up the buffer.
        int contextLeft = 0, contextTotal = 16;
        for (; w < top - 4 && out.Room() >= 56; ++w) {
            if (!Readable(w, 4))
                break;
            DWORD value = *w;
            // Four bytes will do, because only whether a module was found matters here; StackLine
            // looks the name up again for printing.
            char name[4];
            MEMORY_BASIC_INFORMATION mbi;
            bool hit = value && VirtualQuery((const void *)(UINT_PTR)value, &mbi, sizeof(mbi))
                && mbi.State == MEM_COMMIT && ModuleOf((const void *)(UINT_PTR)value, name, 4);
            if (hit) {
                if (StackLine(out, w, '>') == HIT_CODE) {
                    // A new code hit starts the context count again at four, while contextTotal
                    // keeps running down.
                    contextLeft = 4;
                    if (++codeHits >= 6) {
                        // Steps past the word just printed before leaving; the break skips the
                        // loop's own increment and the update of printedEnd below.
                        ++w;
                        break;
                    }
                }
                // Marks the end of the last line printed, not of the words examined, so the test
                // after the search can tell whether words were left out before the tail.
                printedEnd = w + 1;
            } else if (contextLeft > 0 && contextTotal > 0) {
                StackLine(out, w, ' ');
                --contextLeft;
                --contextTotal;
                printedEnd = w + 1;
            }
        }
    }
    // The separator appears when there is a gap between the last printed word and the final four.
    if (top - 4 > printedEnd && out.Room() >= 56) {
        out.Add("- - -\r\n");
        for (const DWORD *t = top - 4; t < top && out.Room() >= 56; ++t)
            StackLine(out, t, ' ');
    }
}

const char *ExceptionName(DWORD code)
{
    static const struct {
        DWORD code;
        const char *name;
    } names[] = {
        {0x80000001, "guard page violation"}, {0x80000002, "datatype misalignment"}, {0x80000003, "breakpoint"},
        {0x80000004, "single step"}, {0xC0000005, "access violation"}, {0xC0000006, "in page error"},
        {0xC0000008, "invalid handle"}, {0xC0000017, "no memory"}, {0xC000001D, "illegal instruction"},
        {0xC0000025, "noncontinuable exception"}, {0xC0000026, "invalid disposition"},
        {0xC000008C, "array bounds exceeded"}, {0xC000008D, "float denormal operand"},
        {0xC000008E, "float divide by zero"}, {0xC000008F, "float inexact result"},
        {0xC0000090, "float invalid operation"}, {0xC0000091, "float overflow"}, {0xC0000092, "float stack check"},
        {0xC0000093, "float underflow"}, {0xC0000094, "integer divide by zero"}, {0xC0000095, "integer overflow"},
        {0xC0000096, "privileged instruction"}, {0xC00000FD, "stack overflow"}, {0xC000013A, "control+c exit"},
    };
    for (const auto &n : names)
        if (n.code == code)
            return n.name;
    return "Unknown Type";
}

// Declared ahead because AddLineV hands its finished line to it.
HRESULT AppendLine(HRESULT hr, LPCWSTR line);

// Checks who may add to the block, formats the line if needed and passes it on to AppendLine.
HRESULT AddLineV(HRESULT hr, LPCWSTR format, va_list args)
{
    if (!format)
        return E_POINTER;
    DWORD me = GetCurrentThreadId();
    // The first line claims the block for its thread. Another thread may add only with the code of
    // the last stored line, which keeps details of an unrelated failure out of this message.
    if (s_details.lines == 0 && !s_details.thread)
        s_details.thread = me;
    else if (s_details.thread != me && hr != s_details.lastHr)
        return E_FAIL;
    LPCWSTR line = format;
    // Text without format characters goes in directly, skipping the formatter and its limits.
    if (KwHasFormatChars(format)) {
        KwVPrintFN(s_lineBuf, kDetailsCch, format, args);
        line = s_lineBuf;
    }
    return AppendLine(hr, line);
}

// Appends a line as it stands: texts that are no format (an exception report) keep every
// character, past the formatter's 1023-character "%s" too.
HRESULT AppendLine(HRESULT hr, LPCWSTR line)
{
    int cch = lstrlenW(line);
    // The 2 is for the line end, and the terminator must fit as well. At length 8000 a line of 189
    // characters ends at 8191 and is taken; one of 190 is refused. A refused line changes nothing,
    // neither the count nor lastHr.
    if (s_details.length + cch + 2 >= kDetailsCch)
        return E_FAIL;
    memcpy(s_details.text + s_details.length, line, cch * sizeof(WCHAR));
    s_details.length += cch;
    s_details.text[s_details.length++] = L'\r';
    s_details.text[s_details.length++] = L'\n';
    s_details.text[s_details.length] = 0;
    ++s_details.lines;
    s_details.lastHr = hr;
    return S_OK;
}

HRESULT AddLine(HRESULT hr, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    HRESULT r = AddLineV(hr, format, args);
    va_end(args);
    return r;
}

} // namespace

// Forgets all registered tables, so it must run before modules add theirs. The row arrays belong
// to the callers and are not freed.
void KwErrorHandler_ResetTables()
{
    memset(s_tables, 0, sizeof(s_tables));
    s_tableCount = 0;
}

KWAPI int WINAPI KwErrorHandler_AddErrorTable(const KwErrorTableRow *pRows, int cRows)
{
    // Returns 1 when all 32 places are taken. An empty table is ignored and still counts as
    // success, but the full test comes first.
    if (s_tableCount >= kMaxTables)
        return 1;
    if (!pRows || cRows <= 0)
        return 0;
    s_tables[s_tableCount].rows = pRows;
    s_tables[s_tableCount].count = cRows;
    ++s_tableCount;
    return 0;
}

KWAPI LPCWSTR WINAPI KwErrorHandler_GetHresultString(HRESULT hr)
{
    // Registered tables come before the built-in one, so a module can replace a standard text for
    // a code. The first matching row decides: if its text is missing the result is NULL, and later
    // tables are not tried.
    for (int t = 0; t < s_tableCount; ++t)
        for (int i = 0; i < s_tables[t].count; ++i)
            if (s_tables[t].rows[i].hr == hr)
                return RowText(s_tables[t].rows[i].pszText);
    for (const IdRow &row : kBuiltIn)
        if (row.hr == hr)
            return RowText((LPCWSTR)(UINT_PTR)row.ids);
    return NULL;
}

// Writes the kind sentence with pszArg filled in, then the reason right behind it, in the shared
// block. Detail lines are untouched, so they can be collected before or after this call, but
// before the box is shown.
KWAPI LPCWSTR WINAPI KwErrorHandler_GetErrorMessage(LPCWSTR pszKind, HRESULT hr, LPCWSTR pszArg)
{
    LPWSTR buf = s_details.message;
    int len = KwPrintFN(buf, kMessageCch, KindText(pszKind), pszArg ? pszArg : L"");
    // The kind sentence has already filled the buffer, so there is no room for a reason and the
    // cut text is returned.
    if (len >= kMessageCch - 1)
        return buf;
    LPCWSTR reason = KwErrorHandler_GetHresultString(hr);
    if (reason)
        KwReplaceTokens(buf + len, kMessageCch - len, reason);  // "$(AppName)" and the like
    else
        KwPrintFN(buf + len, kMessageCch - len, KernelString(IDS_NO_MESSAGE), hr);
    return buf;
}

// Shows the text with the collected details and leaves the block empty for the next failure. It
// works on heap copies because the block is cleared before the box opens, so lines added while the
// box is up belong to a later message.
KWAPI int WINAPI KwErrorHandler_MsgBoxText(HWND hOwner, DWORD dwStyle, LPCWSTR pszText, BOOL fWarning)
{
    if (!pszText)
        pszText = L"";
    LPWSTR details = NULL;
    // With an empty text the details are not shown, yet they are still cleared below. If the copy
    // can't be allocated, the box appears without them.
    if (s_details.lines > 0 && *pszText) {
        details = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, (s_details.length + 1) * sizeof(WCHAR)));
        if (details)
            memcpy(details, s_details.text, (s_details.length + 1) * sizeof(WCHAR));
    }
    // These two bits follow whether a details copy exists, whatever the caller passed in dwStyle.
    if (details)
        dwStyle |= 0xC000;
    else
        dwStyle &= ~0xC000u;
    // The text may be the block's own message buffer: it is copied before the block is cleared.
    int cch = lstrlenW(pszText) + (fWarning ? lstrlenW(KernelString(IDS_WARNING)) : 0) + 1;
    LPWSTR message = static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), 0, cch * sizeof(WCHAR)));
    int answer = 0;
    if (message) {
        message[0] = 0;
        if (fWarning)
            lstrcpyW(message, KernelString(IDS_WARNING));
        lstrcatW(message, pszText);
        KwErrorHandler_DetailsInit();
        answer = KwMsgBox_CustomText(hOwner, dwStyle, details, NULL, NULL, message);
        HeapFree(GetProcessHeap(), 0, message);
    } else {
        // The block is cleared even when no box could be shown, so old details can't turn up under
        // the next error. The answer is then 0.
        KwErrorHandler_DetailsInit();
    }
    if (details)
        HeapFree(GetProcessHeap(), 0, details);
    return answer;
}

KWAPI int WINAPI KwErrorHandler_MsgBox(HWND hOwner, DWORD dwStyle, LPCWSTR pszKind, HRESULT hr, LPCWSTR pszArg,
                                       BOOL fWarning)
{
    if (hr == KW_E_CANCELLED) {
        // Nothing is shown; the details of the cancelled work must not join the next message.
        KwErrorHandler_DetailsInit();
        return 1;
    }
    return KwErrorHandler_MsgBoxText(hOwner, dwStyle, KwErrorHandler_GetErrorMessage(pszKind, hr, pszArg), fWarning);
}

// Also releases the claim of the owning thread, resets the last code to S_OK and empties any text
// returned by GetErrorMessage.
KWAPI HRESULT WINAPI KwErrorHandler_DetailsInit(void)
{
    memset(&s_details, 0, sizeof(s_details));
    return S_OK;
}

KWAPI HRESULT KWCDECL KwErrorHandler_DetailsAddString(HRESULT hr, LPCWSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    HRESULT r = AddLineV(hr, pszFormat, args);
    va_end(args);
    return r;
}

// Returns the code of the last detail line stored, not the system's last error. After the block
// has been cleared it is S_OK.
KWAPI HRESULT WINAPI KwErrorHandler_GetLastError(void) { return s_details.lastHr; }

namespace {

struct Win32Row {
    DWORD dwError;
    HRESULT hr;
};

// Codes with a meaning of their own; every other code is E_FAIL.
const Win32Row kWin32Rows[] = {
    {0, S_OK},
    {ERROR_INVALID_FUNCTION, E_INVALIDARG},
    {ERROR_FILE_NOT_FOUND, (HRESULT)0x8004E00AL},
    {ERROR_PATH_NOT_FOUND, (HRESULT)0x8004E00AL},
    {ERROR_TOO_MANY_OPEN_FILES, (HRESULT)0x8004E026L},
    {ERROR_INVALID_HANDLE, (HRESULT)0x80070006L},
    {ERROR_OUTOFMEMORY, E_OUTOFMEMORY},
    {ERROR_INVALID_DRIVE, (HRESULT)0x800404B0L},
    {ERROR_SHARING_VIOLATION, (HRESULT)0x8004E05AL},
    {ERROR_HANDLE_DISK_FULL, (HRESULT)0x8004E002L},
    {ERROR_FILE_EXISTS, (HRESULT)0x8004E032L},
    {ERROR_OUT_OF_STRUCTURES, E_OUTOFMEMORY},
    {ERROR_OPEN_FAILED, KW_E_FILENOTOPENED},
    {ERROR_DISK_FULL, (HRESULT)0x8004E002L},
    {ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL},
    {ERROR_INVALID_NAME, (HRESULT)0x8004E00DL},
    {ERROR_MOD_NOT_FOUND, (HRESULT)0x8004E00AL},
    {ERROR_PROC_NOT_FOUND, (HRESULT)0x8004E00AL},
    {ERROR_BUSY, (HRESULT)0x8004E005L},
};

} // namespace

// Several system codes share one result. Missing file, path, module and procedure all become
// 0x8004E00A, which the built-in table turns into string 48072, so the original code can't be
// recovered from the result.
KWAPI HRESULT WINAPI KwErrorHandler_TranslateWin32Error(DWORD dwError)
{
    for (const Win32Row &row : kWin32Rows)
        if (row.dwError == dwError)
            return row.hr;
    return E_FAIL;
}

KWAPI HRESULT WINAPI KwErrorHandler_TranslateCommDlgError(DWORD dwError)
{
    switch (dwError) {
    case 0:
        return S_OK;
    case 1: case 3: case 4: case 11: case 0x3003: case 0x4001: case 0xFFFF:
        return E_INVALIDARG;
    case 2: case 5: case 7: case 8: case 9: case 10: case 0x3001:
        return E_OUTOFMEMORY;
    case 6:
        return KW_E_RESOURCEMISSING;
    case 0x3002:
        // The same code the Win32 table gives for ERROR_INVALID_NAME, so both sources lead to one
        // message text.
        return (HRESULT)0x8004E00DL;
    default:
        return E_FAIL;
    }
}

// Returns the characters written without the terminator, and 0 when there is no buffer. The
// address may be invalid: unreadable bytes are printed as dots.
KWAPI int WINAPI KwErrorHandler_DumpHex(LPSTR pszBuf, int cbBuf, const void *pAddress, int cBytes)
{
    if (!pszBuf || cbBuf <= 0)
        return 0;
    Out out = {pszBuf, cbBuf, 0};
    pszBuf[0] = 0;
    if (cBytes > 0)
        HexLines(out, static_cast<const BYTE *>(pAddress), cBytes);
    return out.len;
}

KWAPI int WINAPI KwErrorHandler_DumpHexDWords(LPSTR pszBuf, int cbBuf, const void *pAddress, int cWords)
{
    if (!pszBuf || cbBuf <= 0)
        return 0;
    Out out = {pszBuf, cbBuf, 0};
    pszBuf[0] = 0;
    if (cWords > 0)
        DWordLines(out, static_cast<const BYTE *>(pAddress), cWords);
    return out.len;
}

// Writes the chosen parts of a crash report, one bit of dwSections for each, with 0 meaning all
// six. A value of 3 gives just the exception line and the module line. It must run on the thread
// that failed, since the thread id and stack limits are those of the current thread.
KWAPI int WINAPI KwErrorHandler_DumpExceptionRecord(LPSTR pszBuf, int cbBuf, LPCSTR pszThread,
                                                    EXCEPTION_POINTERS *pExc, DWORD dwSections)
{
    if (!pszBuf || cbBuf <= 0)
        return 0;
    pszBuf[0] = 0;
    if (!pExc || !pExc->ExceptionRecord || !pExc->ContextRecord)
        return 0;
    if (!dwSections)
        dwSections = 0x3F;
    Out out = {pszBuf, cbBuf, 0};
    const EXCEPTION_RECORD *rec = pExc->ExceptionRecord;
    const CONTEXT *ctx = pExc->ContextRecord;
    const void *ip = rec->ExceptionAddress;

    if ((dwSections & 1) && out.Room() >= 50) {
        // The initializer fills the array with zeros and _snprintf gets one byte less than its
        // size, so the text is terminated even if it is cut.
        char access[40] = "";
        if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2)
            _snprintf(access, sizeof(access) - 1, " %s:0x%X", rec->ExceptionInformation[0] == 1 ? "WRITE" : "READ",
                      (unsigned)rec->ExceptionInformation[1]);
        out.Add("Exception 0x%X (%s)%s IP:0x%X\r\n", (unsigned)rec->ExceptionCode, ExceptionName(rec->ExceptionCode),
                access, (unsigned)(UINT_PTR)ip);
    }
    if ((dwSections & 2) && out.Room() >= 50) {
        char name[MAX_PATH];
        if (HMODULE module = ModuleOf(ip, name, MAX_PATH))
            out.Add("In Module '%s' at Address 0x%X + 0x%X\r\n", name, (unsigned)(UINT_PTR)module,
                    (unsigned)((UINT_PTR)ip - (UINT_PTR)module));
    }
    const NT_TIB *tib;
#if defined(__i386__)
    // The field at fs:0x18 holds the linear address of the thread's own block, which can be used
    // as an ordinary pointer.
    __asm__("movl %%fs:0x18, %0" : "=r"(tib));
#else
    tib = reinterpret_cast<const NT_TIB *>(NtCurrentTeb());
#endif
    if ((dwSections & 0x20) && out.Room() >= 50) {
        char stack[40];
        _snprintf(stack, sizeof(stack) - 1, "0x%X-0x%X", (unsigned)(UINT_PTR)tib->StackLimit,
                  (unsigned)(UINT_PTR)tib->StackBase);
        stack[sizeof(stack) - 1] = 0;
        out.Add("Thread: %s ID=0x%X Stack=%s\r\n", pszThread ? pszThread : "", (unsigned)GetCurrentThreadId(), stack);
    }
#if defined(_M_IX86) || defined(__i386__)
    if ((dwSections & 4) && out.Room() >= 50) {
        out.Add("Registers:\r\n");
        out.Add(" EAX=%08x CS=%04x EIP=%08x EFLGS=%08x\r\n", (unsigned)ctx->Eax, (unsigned)ctx->SegCs,
                (unsigned)ctx->Eip, (unsigned)ctx->EFlags);
        out.Add(" EBX=%08x SS=%04x ESP=%08x EBP=%08x\r\n", (unsigned)ctx->Ebx, (unsigned)ctx->SegSs,
                (unsigned)ctx->Esp, (unsigned)ctx->Ebp);
        out.Add(" ECX=%08x DS=%04x ESI=%08x FS=%04x\r\n", (unsigned)ctx->Ecx, (unsigned)ctx->SegDs,
                (unsigned)ctx->Esi, (unsigned)ctx->SegFs);
        out.Add(" EDX=%08x ES=%04x EDI=%08x GS=%04x\r\n", (unsigned)ctx->Edx, (unsigned)ctx->SegEs,
                (unsigned)ctx->Edi, (unsigned)ctx->SegGs);
    }
    if ((dwSections & 8) && out.Room() >= 50) {
        out.Add("Bytes at CS:EIP:\r\n");
        // After a jump to a bad address these bytes can't be read; HexLines then prints dots
        // instead of failing again.
        HexLines(out, reinterpret_cast<const BYTE *>((UINT_PTR)ctx->Eip), 16);
    }
    if ((dwSections & 0x10) && out.Room() >= 50) {
        const DWORD *sp = reinterpret_cast<const DWORD *>((UINT_PTR)ctx->Esp);
        const DWORD *top = static_cast<const DWORD *>(tib->StackBase);
        // A stack pointer outside this thread's stack: dump from it, up to its own region's end.
        if (!(sp >= static_cast<const DWORD *>(tib->StackLimit) && sp < top)) {
            MEMORY_BASIC_INFORMATION mbi;
            // If the query fails, top equals sp and StackDump prints its heading alone.
            top = VirtualQuery(sp, &mbi, sizeof(mbi))
                ? reinterpret_cast<const DWORD *>(static_cast<const BYTE *>(mbi.BaseAddress) + mbi.RegionSize)
                : sp;
        }
        StackDump(out, sp, top);
    }
#else
    (void)ctx;
#endif
    return out.len;
}

// Builds the report, shows it in a message box and tells the system to run the handler block. It
// is meant for the filter expression of a __try, where the exception pointers and the failing
// stack are still valid.
KWAPI LONG WINAPI KwErrorHandler_ExceptionFilter(EXCEPTION_POINTERS *pExc, LPCWSTR pszThread)
{
    if (!pExc || !pExc->ExceptionRecord)
        return EXCEPTION_CONTINUE_SEARCH;
    if (pExc->ExceptionRecord->ExceptionCode == EXCEPTION_DATATYPE_MISALIGNMENT)
        return EXCEPTION_CONTINUE_SEARCH;
    // Static storage keeps these large buffers off the failing thread's stack, which may be almost
    // used up after a stack overflow.
    static char report[4096];
    char thread[128] = "";
    if (pszThread)
        KwWideToAnsi(thread, pszThread, sizeof(thread));
    KwErrorHandler_DumpExceptionRecord(report, sizeof(report), thread, pExc, 0);
    typedef BOOL(WINAPI * IsDebuggerPresentProc)(void);
    IsDebuggerPresentProc isDebugger = reinterpret_cast<IsDebuggerPresentProc>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"KERNEL32"), "IsDebuggerPresent")));
    // With a debugger attached no box is shown and the search goes on, so the exception can reach
    // the debugger.
    if (isDebugger && isDebugger())
        return EXCEPTION_CONTINUE_SEARCH;
    static WCHAR wide[4096];
    MultiByteToWideChar(CP_ACP, 0, report, -1, wide, ARRAYSIZE(wide));
    wide[ARRAYSIZE(wide) - 1] = 0;
    // Lines left from earlier work go first. Then the block is unclaimed, and AddLine below can't
    // be refused because another thread owned it.
    KwErrorHandler_DetailsInit();
    AddLine(KW_E_EXCEPTION, L"%s", g_kwMsgBoxApp.appName);
    AppendLine(KW_E_EXCEPTION, wide);
    KwErrorHandler_MsgBoxText((HWND)(LONG_PTR)-1, 0x30,
                              KwErrorHandler_GetErrorMessage(MAKEINTRESOURCEW(0), KW_E_EXCEPTION, NULL), FALSE);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Error handler: composed texts, table search order, details, code translation, hex dumps and
// the crash report of a caught fault.
#include <gtest/gtest.h>

#include "kernel/error_handler_internal.h"
#include "kernel/kernel.h"
#include "msgbox_driver.h"

#include <string>
#include <thread>

namespace {

// The fixture registers this as the application name; the tests then expect it back as the box
// caption and as the first line of the exception filter's details.
const WCHAR kApp[] = L"Error Test";

// Holds owned copies of what the hook was given, so a test can compare the strings after the
// message box call has returned.
struct Seen {
    std::wstring text, caption;
    UINT type = 0;
    int calls = 0;
};

// Stands in for the real box: data is the pointer registered along with the hook, and the IDOK
// returned here is what the box functions are expected to hand back to their caller.
int CALLBACK RecordingHook(void *data, HWND, LPCWSTR text, LPCWSTR caption, UINT type)
{
    Seen *seen = static_cast<Seen *>(data);
    seen->text = text;
    // A null caption has to be mapped to an empty one, because assigning a null pointer to a
    // std::wstring is undefined.
    seen->caption = caption ? caption : L"";
    seen->type = type;
    ++seen->calls;
    return IDOK;
}

class ErrorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KwMsgBoxSetAppData(GetModuleHandleW(NULL), NULL, kApp);
        // Error tables and collected details outlive a single test, so both are reset before and
        // after each one. Otherwise the test that fills the table list would leave no free slot
        // for others.
        KwErrorHandler_ResetTables();
        KwErrorHandler_DetailsInit();
    }
    void TearDown() override
    {
        KwMsgBoxSetAppData(GetModuleHandleW(NULL), NULL, kApp);
        KwErrorHandler_ResetTables();
        KwErrorHandler_DetailsInit();
    }
    // The hook receives the address of this fixture's seen, so no box may go through it once the
    // fixture is destroyed. Tests that need a real box leave this call out.
    void Hook() { ASSERT_TRUE(KwMsgBoxSetHook(RecordingHook, &seen)); }
    Seen seen;
};

// The opening text expected for kind 0, and also for an id without a text of its own, such as 9999
// in the cases below.
const std::wstring kOperation = L"An error occurred during the current operation.";

TEST_F(ErrorHandlerTest, ComposedMessages)
{
    struct Case {
        // Either a string id wrapped by MAKEINTRESOURCEW or a literal format. With L"Saving %s
        // failed." and the argument L"a.mid" the message opens with "Saving a.mid failed."
        LPCWSTR kind;
        HRESULT hr;
        // Fills the %s of the kind's text. NULL counts as empty, which is why kind 45 without an
        // argument gives "command ()".
        LPCWSTR arg;
        std::wstring text;
    } const cases[] = {
        {MAKEINTRESOURCEW(0), E_FAIL, NULL, kOperation + L"\n\nThe reason for the error could not be determined."},
        {MAKEINTRESOURCEW(0), E_OUTOFMEMORY, NULL,
         kOperation + L"\n\nThe system is low on memory. You may be able to reduce memory usage by closing other "
                      L"applications."},
        {MAKEINTRESOURCEW(45), (HRESULT)0x8004E00A, L"Paste",
         L"An error occurred during this command (Paste)\n\nThe item was not found."},
        {MAKEINTRESOURCEW(45), (HRESULT)0x8004E00C, NULL,
         L"An error occurred during this command ()\n\nThe operation was cancelled by the user."},
        {MAKEINTRESOURCEW(0), (HRESULT)0x8004E017, NULL, kOperation + L"\n\nAn Exception has occurred."},
        {MAKEINTRESOURCEW(0), (HRESULT)0x8004E0FE, NULL, kOperation + L"\n\nError 0x8004e0fe (message missing)"},
        {MAKEINTRESOURCEW(0), (HRESULT)0x12345678, NULL, kOperation + L"\n\nError 0x12345678 (message missing)"},
        {MAKEINTRESOURCEW(9999), E_INVALIDARG, NULL, kOperation + L"\n\nAn invalid argument was specified."},
        {L"Saving %s failed.", (HRESULT)0x8004E002, L"a.mid",
         L"Saving a.mid failed.\n\nThe disk is full. Please free some space and try again."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KwErrorHandler_GetErrorMessage(c.kind, c.hr, c.arg), c.text) << std::hex << c.hr;
}

TEST_F(ErrorHandlerTest, ReasonTextsOfLibraryAndSystemCodes)
{
    struct Case {
        HRESULT hr;
        LPCWSTR text;  // NULL: no row
    } const cases[] = {
        {(HRESULT)0x8000FFFF, L"\n\nAn unexpected error has occurred."},
        {(HRESULT)0x8004E006, L"\n\nThe file could not be created."},
        {(HRESULT)0x8004E007, L"\n\nThe file could not be opened. Make sure the file exists and that you have access "
                              L"to the file/folder."},
        {(HRESULT)0x8004E009, L"\n\nAn error occurred writing the file. Make sure you have write access to the "
                              L"file/folder and that there is enough free space."},
        {(HRESULT)0x8004E00B, L"\n\nThe file is most likely corrupted or of an unknown format."},
        {(HRESULT)0x8004E00D, L"\n\nThe file name is not valid."},
        {(HRESULT)0x8004E00E, L"\n\nA necessary resource is missing. You should re-install $(AppName) as the "
                              L"application file appears to be corrupted."},
        {(HRESULT)0x8004E03C, NULL},  // buffer too small has no text
        {(HRESULT)0x0004E001, NULL},
        {S_OK, NULL},
    };
    for (const Case &c : cases) {
        // The reason text brings its own two leading newlines, which form the gap seen in the
        // composed messages. $(AppName) is still unexpanded at this level.
        LPCWSTR s = KwErrorHandler_GetHresultString(c.hr);
        if (c.text)
            EXPECT_STREQ(s, c.text) << std::hex << c.hr;
        else
            EXPECT_EQ(s, nullptr) << std::hex << c.hr;
    }
    // Every row of the built-in table has a text of its own.
    const DWORD codes[] = {0x80004003, 0x80040154, 0x80030070, 0xC00D0BC2, 0x8004E181, 0x8004E17C, 0x8004E05F,
                           0x0004E018, 0x8004E0AF};
    for (DWORD code : codes) {
        LPCWSTR s = KwErrorHandler_GetHresultString((HRESULT)code);
        // This must be a fatal check, since building a std::wstring from a null pointer on the
        // next line would be undefined.
        ASSERT_NE(s, nullptr) << std::hex << code;
        EXPECT_EQ(std::wstring(s).substr(0, 2), L"\n\n") << std::hex << code;
    }
}

TEST_F(ErrorHandlerTest, RegisteredTablesComeFirstInRegistrationOrder)
{
    // Static storage keeps the rows valid until TearDown has reset the tables. The second row has
    // a string resource id in place of a text pointer, and the lookup must return the loaded
    // string for it.
    static const KwErrorTableRow first[] = {{(HRESULT)0x8004E00A, L"\n\nFirst table."},
                                            {(HRESULT)0x80041234, (LPCWSTR)(UINT_PTR)48016}};
    // Repeats 0x8004E00A, which the built-in table also knows, so one lookup shows that the
    // earlier registration wins over both the later one and the built-in row.
    static const KwErrorTableRow second[] = {{(HRESULT)0x8004E00A, L"\n\nSecond table."},
                                             {(HRESULT)0x80045678, L"\n\nOnly in the second."}};
    EXPECT_EQ(KwErrorHandler_AddErrorTable(first, 2), 0);
    EXPECT_EQ(KwErrorHandler_AddErrorTable(second, 2), 0);
    EXPECT_STREQ(KwErrorHandler_GetHresultString((HRESULT)0x8004E00A), L"\n\nFirst table.");
    EXPECT_STREQ(KwErrorHandler_GetHresultString((HRESULT)0x80041234), L"\n\nThe operation was cancelled by the user.");
    EXPECT_STREQ(KwErrorHandler_GetHresultString((HRESULT)0x80045678), L"\n\nOnly in the second.");
    // E_FAIL is in neither registered table, so the search has to go on to the built-in rows.
    EXPECT_STREQ(KwErrorHandler_GetHresultString(E_FAIL), L"\n\nThe reason for the error could not be determined.");
    // Two tables are already registered, so 30 more bring the count to 32. Registering the same
    // table again is accepted and takes a new slot each time.
    for (int i = 2; i < 32; ++i)
        EXPECT_EQ(KwErrorHandler_AddErrorTable(second, 2), 0) << i;
    EXPECT_EQ(KwErrorHandler_AddErrorTable(first, 2), 1);  // the 33rd
}

TEST_F(ErrorHandlerTest, DetailsCollectAndAreShownOnce)
{
    Hook();
    // A null format is refused and leaves no line behind: the details text expected further down
    // starts with "Opening song.mid".
    EXPECT_EQ(KwErrorHandler_DetailsAddString(E_FAIL, NULL), E_POINTER);
    EXPECT_EQ(KwErrorHandler_DetailsAddString((HRESULT)0x8004E007, L"Opening %s", L"song.mid"), S_OK);
    // The string is treated as a format even when no argument follows, so a literal percent sign
    // must be doubled.
    EXPECT_EQ(KwErrorHandler_DetailsAddString((HRESULT)0x8004E009, L"100%% sure"), S_OK);
    // On the thread that collects the details a new code simply replaces the old one, here
    // 0x8004E007 by 0x8004E009, and the earlier line is kept.
    EXPECT_EQ(KwErrorHandler_GetLastError(), (HRESULT)0x8004E009);

    // Other threads may only add lines for the last HRESULT.
    HRESULT other = S_OK, same = E_FAIL;
    // Joining at once fixes the order of the lines and makes both results readable without a lock.
    // Each variable starts out as the opposite of the result expected for it.
    std::thread([&] {
        other = KwErrorHandler_DetailsAddString(E_FAIL, L"other");
        same = KwErrorHandler_DetailsAddString((HRESULT)0x8004E009, L"same code");
    }).join();
    EXPECT_EQ(other, E_FAIL);
    EXPECT_EQ(same, S_OK);

    // The text is what KwErrorHandler_GetErrorMessage gives for kind 45 and "Paste", with
    // "Warning: " in front and the collected lines behind. Having details adds the bits 0xC000 to
    // the type, so 0x10 arrives as 0xC010.
    EXPECT_EQ(KwErrorHandler_MsgBox((HWND)-1, 0x10, MAKEINTRESOURCEW(45), (HRESULT)0x8004E00A, L"Paste", TRUE), IDOK);
    EXPECT_EQ(seen.text, L"Warning: An error occurred during this command (Paste)\n\nThe item was not found."
                         L"\r\n-----DETAILS START-----\r\nOpening song.mid\r\n100% sure\r\nsame code\r\n"
                         L"\r\n-----DETAILS END-----");
    EXPECT_EQ(seen.type, 0xC010u);
    EXPECT_EQ(seen.caption, kApp);
    // Showing the box uses up the details, which also sets the last error back to S_OK.
    EXPECT_EQ(KwErrorHandler_GetLastError(), S_OK);

    // Without details the details bits are cleared.
    EXPECT_EQ(KwErrorHandler_MsgBoxText(NULL, 0xC001, L"plain", FALSE), IDOK);
    // The lines shown by the previous box must not turn up again. With nothing collected, 0xC001
    // loses 0xC000 and arrives as 1.
    EXPECT_EQ(seen.text, L"plain");
    EXPECT_EQ(seen.type, 0x0001u);
}

TEST_F(ErrorHandlerTest, DetailLinesThatDoNotFitAreRefused)
{
    // Each stored line also takes a trailing CR LF, so one call uses 3002 characters, two use
    // 6004, and a third would need 9006.
    std::wstring line(3000, L'x');
    EXPECT_EQ(KwErrorHandler_DetailsAddString(E_FAIL, line.c_str()), S_OK);
    EXPECT_EQ(KwErrorHandler_DetailsAddString(E_FAIL, line.c_str()), S_OK);
    EXPECT_EQ(KwErrorHandler_DetailsAddString(E_FAIL, line.c_str()), E_FAIL);  // 9006 > 8192
    // A refused line leaves the buffer as it was, so a shorter one still fits: 6004 + 7 = 6011.
    EXPECT_EQ(KwErrorHandler_DetailsAddString(E_FAIL, L"short"), S_OK);
}

TEST_F(ErrorHandlerTest, CancelledShowsNothing)
{
    Hook();
    KwErrorHandler_DetailsAddString(E_FAIL, L"line");
    // The cancelled code returns 1, the value of IDOK, so the caller sees an ordinary answer
    // although the hook was never called.
    EXPECT_EQ(KwErrorHandler_MsgBox(NULL, 0, MAKEINTRESOURCEW(0), (HRESULT)0x8004E00C, NULL, FALSE), 1);
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(ErrorHandlerTest, RealBoxOffersTheDetailsButton)
{
    KwErrorHandler_DetailsAddString(E_FAIL, L"deep down");
    bool hasDetails = false;
    std::wstring details;
    // The controls have to be read inside the callback, because pressing OK ends the box and its
    // child windows go with it. Control 200 is the details button and 201 holds the details text.
    BoxDriver driver({[&](HWND box) {
        hasDetails = GetDlgItem(box, 200) != NULL;
        details = BoxDriver::Text(GetDlgItem(box, 201));
        BoxDriver::Press(box, IDOK);
    }});
    EXPECT_EQ(KwErrorHandler_MsgBox((HWND)-1, 0x10, MAKEINTRESOURCEW(0), E_FAIL, NULL, FALSE), IDOK);
    EXPECT_TRUE(hasDetails);
    // The box's details control gets the bare lines, without the START and END markers that the
    // hook receives in its text.
    EXPECT_EQ(details, L"deep down\r\n");
    EXPECT_EQ(KwErrorHandler_GetLastError(), S_OK);
    EXPECT_EQ(driver.Forced(), 0);
}

TEST(ErrorTranslation, Win32Codes)
{
    struct Case {
        DWORD code;
        HRESULT hr;
    } const cases[] = {
        {0, S_OK}, {1, E_INVALIDARG}, {2, (HRESULT)0x8004E00A}, {3, (HRESULT)0x8004E00A},
        {4, (HRESULT)0x8004E026}, {5, E_FAIL}, {6, (HRESULT)0x80070006}, {14, E_OUTOFMEMORY},
        {15, (HRESULT)0x800404B0}, {32, (HRESULT)0x8004E05A}, {39, (HRESULT)0x8004E002}, {80, (HRESULT)0x8004E032},
        {84, E_OUTOFMEMORY}, {110, (HRESULT)0x8004E007}, {112, (HRESULT)0x8004E002}, {120, E_NOTIMPL},
        {123, (HRESULT)0x8004E00D}, {126, (HRESULT)0x8004E00A}, {127, (HRESULT)0x8004E00A},
        {170, (HRESULT)0x8004E005}, {183, E_FAIL}, {0xFFFFFFFF, E_FAIL},
    };
    // A failing code is printed in decimal, as the table writes most of them.
    for (const Case &c : cases)
        EXPECT_EQ(KwErrorHandler_TranslateWin32Error(c.code), c.hr) << c.code;
}

TEST(ErrorTranslation, CommonDialogCodes)
{
    struct Case {
        DWORD code;
        HRESULT hr;
    } const cases[] = {
        {0, S_OK}, {1, E_INVALIDARG}, {3, E_INVALIDARG}, {4, E_INVALIDARG}, {11, E_INVALIDARG},
        {0x3003, E_INVALIDARG}, {0x4001, E_INVALIDARG}, {0xFFFF, E_INVALIDARG}, {2, E_OUTOFMEMORY},
        {5, E_OUTOFMEMORY}, {7, E_OUTOFMEMORY}, {10, E_OUTOFMEMORY}, {0x3001, E_OUTOFMEMORY},
        {6, (HRESULT)0x8004E00E}, {0x3002, (HRESULT)0x8004E00D}, {12, E_FAIL}, {0x1001, E_FAIL},
    };
    // The code is printed in decimal here too, so a failure for 0x3003 shows up as 12291.
    for (const Case &c : cases)
        EXPECT_EQ(KwErrorHandler_TranslateCommDlgError(c.code), c.hr) << c.code;
}

// ---- Dumps

struct Pages {
    BYTE *base;
    Pages()
    {
        // Two adjacent pages are reserved together, so the address right after the readable one is
        // known to belong to this block and to fault once it is protected.
        base = static_cast<BYTE *>(VirtualAlloc(NULL, 0x2000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        // VirtualProtect fails without a place to store the old protection, even though the value
        // is not used here.
        DWORD old;
        VirtualProtect(base + 0x1000, 0x1000, PAGE_NOACCESS, &old);
    }
    // MEM_RELEASE demands a size of 0 and the exact base address; it frees both pages whatever
    // their protection.
    ~Pages() { VirtualFree(base, 0, MEM_RELEASE); }
};

std::string Hex(unsigned v)
{
    char buf[16];
    wsprintfA(buf, "%08X", v);
    return buf;
}

TEST(ErrorDumps, HexLinesWithUnreadableBytesAndRoom)
{
    Pages pages;
    // Leaves exactly 6 readable bytes before the protected page. A dump of 10 bytes therefore has
    // two unreadable bytes at the end of its first line and two more on the second.
    BYTE *p = pages.base + 0x1000 - 6;
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and c and d are hex digits.
    memcpy(p, "AB\x01" "cd~", 6);
    char buf[512];
    int n = KwErrorHandler_DumpHex(buf, sizeof(buf), p, 10);
    // Unreadable bytes appear as ".." in the hex column and "." in the text column, where the
    // unprintable 0x01 is also a dot. The second line lacks 6 of 8 bytes, so 6 * 3 = 18 spaces
    // keep its text column aligned.
    std::string expect = " " + Hex((unsigned)(UINT_PTR)p) + ": 41 42 01 63 64 7E .. .. AB.cd~..\r\n" + " "
        + Hex((unsigned)(UINT_PTR)(p + 8)) + ": .. .. " + std::string(18, ' ') + "..\r\n";
    EXPECT_EQ(std::string(buf), expect);
    EXPECT_EQ(n, (int)expect.size());

    // A line is started only with 50 bytes of room left.
    EXPECT_EQ(KwErrorHandler_DumpHex(buf, 49, p, 6), 0);
    EXPECT_STREQ(buf, "");
    // A full line is 11 characters of address, 24 of hex, 8 of text and CR LF, 45 in all. Of 94
    // bytes that leaves 49, one too few to start the second line.
    EXPECT_EQ(KwErrorHandler_DumpHex(buf, 94, p, 16), 45);

    DWORD words[5] = {0x11223344, 0xDEADBEEF, 0, 1, 0xFFFFFFFF};
    n = KwErrorHandler_DumpHexDWords(buf, sizeof(buf), words, 5);
    // Four DWORDs go on a line; the fifth starts a new one, which is neither padded nor followed
    // by a text column.
    expect = " " + Hex((unsigned)(UINT_PTR)words) + ": 11223344 DEADBEEF 00000000 00000001 \r\n" + " "
        + Hex((unsigned)(UINT_PTR)(words + 4)) + ": FFFFFFFF \r\n";
    EXPECT_EQ(std::string(buf), expect);
    EXPECT_EQ(n, (int)expect.size());
    // The first DWORD is the last readable one and the second lies in the protected page, so it
    // must come out as eight dots.
    n = KwErrorHandler_DumpHexDWords(buf, sizeof(buf), pages.base + 0x1000 - 4, 2);
    EXPECT_NE(std::string(buf).find("........ "), std::string::npos);
}

// A write to address 0 caught by a vectored handler, which copies the report's input and steps
// over the faulting instruction.
EXCEPTION_RECORD g_record;
// These are globals because a vectored handler is given no user pointer through which it could
// reach a test's locals.
CONTEXT g_context;
bool g_caught;

LONG CALLBACK CatchFault(EXCEPTION_POINTERS *p)
{
    const BYTE *ip = static_cast<const BYTE *>(p->ExceptionRecord->ExceptionAddress);
    static const BYTE kStore[] = {0xC7, 0x00, 0x01, 0x00, 0x00, 0x00};  // movl $1, (%eax)
    // Only the store issued by Fault is handled; other exceptions go on to the next handler. The
    // code is tested first, so the instruction bytes are read only for an access violation.
    if (p->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || memcmp(ip, kStore, 6) != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    // The structures behind p are valid only while the handler runs, so they are copied by value.
    // This comes before Eip is changed, because the report has to show the faulting instruction.
    g_record = *p->ExceptionRecord;
    g_context = *p->ContextRecord;
    g_caught = true;
    // The store is 6 bytes long, 2 for opcode and operand form and 4 for the constant. Without the
    // step, execution would resume on the same instruction and fault again.
    p->ContextRecord->Eip += 6;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void Fault()
{
    // Cleared first, so a capture left over from an earlier test cannot pass for a new one.
    g_caught = false;
    // The argument 1 puts the handler at the front of the vectored list, which Windows walks
    // before any frame-based handler.
    PVOID handler = AddVectoredExceptionHandler(1, CatchFault);
    // The store is written as raw bytes so that it matches kStore exactly, whatever encoding the
    // assembler would choose. Zeroing eax makes the target address 0.
    __asm__ __volatile__("xorl %%eax, %%eax\n\t"
                         ".byte 0xC7, 0x00, 0x01, 0x00, 0x00, 0x00\n\t"
                         :
                         :
                         : "eax", "memory");
    RemoveVectoredExceptionHandler(handler);
}

TEST_F(ErrorHandlerTest, CrashReportOfACaughtFault)
{
    std::string report;
    char threadName[] = "worker";
    // The report reads the faulting thread's stack: it is written on that thread.
    Fault();
    ASSERT_TRUE(g_caught);
    EXCEPTION_POINTERS ptrs = {&g_record, &g_context};
    static char buf[4096];
    // Mask 0 selects the whole report, as the checks from the exception line down to the stack
    // dump show.
    KwErrorHandler_DumpExceptionRecord(buf, sizeof(buf), threadName, &ptrs, 0);
    report = buf;
    const std::string ip = Hex((unsigned)g_context.Eip);
    char first[128];
    wsprintfA(first, "Exception 0xC0000005 (access violation) WRITE:0x0 IP:0x%X\r\n", (unsigned)g_context.Eip);
    EXPECT_EQ(report.substr(0, strlen(first)), first);
    // This ties the test to its executable's name: the faulting code lives in the test program
    // itself, which must be built as test_kernel.exe.
    EXPECT_NE(report.find("In Module 'test_kernel.exe' at Address 0x"), std::string::npos) << report;
    char thread[64];
    wsprintfA(thread, "Thread: worker ID=0x%X Stack=0x", (unsigned)GetCurrentThreadId());
    EXPECT_NE(report.find(thread), std::string::npos);
    // EAX is zero because Fault clears it right before the store.
    EXPECT_NE(report.find("Registers:\r\n EAX=00000000 CS="), std::string::npos);
    EXPECT_NE(report.find("Bytes at CS:EIP:\r\n " + ip + ": C7 00 01 00 00 00 "), std::string::npos);
    size_t stack = report.find("Stack Dump:\r\n " + Hex((unsigned)g_context.Esp) + ": ");
    EXPECT_NE(stack, std::string::npos) << report;
    EXPECT_LT(report.size(), sizeof(buf));

    // Sections by mask.
    KwErrorHandler_DumpExceptionRecord(buf, sizeof(buf), NULL, &ptrs, 4);
    EXPECT_EQ(std::string(buf).substr(0, 12), "Registers:\r\n");
    EXPECT_EQ(std::string(buf).find("Exception"), std::string::npos);
    // A small buffer stays terminated inside its size.
    memset(buf, 'z', 200);
    KwErrorHandler_DumpExceptionRecord(buf, 120, NULL, &ptrs, 0);
    EXPECT_LT(strlen(buf), 120u);
}

TEST_F(ErrorHandlerTest, ExceptionFilterShowsTheReportAsDetails)
{
    Hook();
    Fault();
    ASSERT_TRUE(g_caught);
    EXCEPTION_POINTERS ptrs = {&g_record, &g_context};
    EXPECT_EQ(KwErrorHandler_ExceptionFilter(&ptrs, L"main"), EXCEPTION_EXECUTE_HANDLER);
    ASSERT_EQ(seen.calls, 1);
    // 0x30 is the system's warning icon; 0xC000 again marks that details are present.
    EXPECT_EQ(seen.type, 0xC030u);
    const std::wstring head = kOperation + L"\n\nAn Exception has occurred.\r\n-----DETAILS START-----\r\n"
        + kApp + L"\r\nException 0xC0000005 (access violation) WRITE:0x0";
    EXPECT_EQ(seen.text.substr(0, head.size()), head);
    EXPECT_NE(seen.text.find(L"Thread: main ID="), std::wstring::npos);
    EXPECT_NE(seen.text.find(L"-----DETAILS END-----"), std::wstring::npos);
    EXPECT_EQ(KwErrorHandler_GetLastError(), S_OK);
    // The whole report reaches the details, also past 1023 characters: the stack words it ends
    // with change from call to call, the address of its last line does not.
    static char report[4096];
    const int cb = KwErrorHandler_DumpExceptionRecord(report, sizeof(report), "main", &ptrs, 0);
    // Makes sure the report really extends past 1023 characters, or finding its last line would
    // prove nothing about long reports.
    ASSERT_GT(cb, 1100);
    std::string dump(report);
    // Trailing line breaks are removed first, as rfind would otherwise stop at the final one and
    // yield an empty last line.
    while (!dump.empty() && (dump.back() == '\n' || dump.back() == '\r'))
        dump.pop_back();
    const std::string last = dump.substr(dump.rfind('\n') + 1);
    const std::string address = last.substr(0, last.find(':') + 1);
    // Without a colon in the last line, find returns npos, adding 1 wraps to 0 and address is
    // empty. An empty string is found in any text, so that case must stop here.
    ASSERT_GT(address.size(), 4u) << last;
    EXPECT_NE(seen.text.find(std::wstring(address.begin(), address.end())), std::wstring::npos) << address;

    EXCEPTION_RECORD misaligned = {};
    misaligned.ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
    EXCEPTION_POINTERS mis = {&misaligned, &g_context};
    // A misalignment exception is passed on without a box, so the call count stays at 1.
    EXPECT_EQ(KwErrorHandler_ExceptionFilter(&mis, NULL), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(seen.calls, 1);
}

} // namespace

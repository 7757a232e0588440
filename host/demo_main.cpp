// The demo: loads the editor module, creates its plug-in object and attaches it to the test
// host holding the sample song, printing every step.
#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "host/testhost.h"

#include <algorithm>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <wchar.h>

namespace {

// {A85BEC19-EC21-4DB8-B92B-4E868B725226}
const CLSID kPlugInClass = {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}};
// {F22245A0-D069-452A-9697-8C4326DAA3D8}
const CLSID kPageClass = {0xF22245A0, 0xD069, 0x452A, {0x96, 0x97, 0x8C, 0x43, 0x26, 0xDA, 0xA3, 0xD8}};

// Failed steps so far. Step raises it, and main turns a nonzero value into exit code 1.
int g_failures;

// The frame's client size in pixels.
const LONG kFrameWidth = 860;
// Both sizes are minimums: ShowPage takes the page's own width or height where that is larger.
const LONG kFrameHeight = 520;

// A line is cut at 1023 bytes. Flushing after each one keeps the output complete up to the last
// step if a call into the module crashes.
void Say(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void Step(const char *what, HRESULT hr)
{
    Say("%-52s 0x%08lX %s", what, (unsigned long)hr, SUCCEEDED(hr) ? "ok" : "FAILED");
    // S_FALSE is a success code, so it prints as ok and doesn't count as a failure.
    if (FAILED(hr)) ++g_failures;
}

// For short texts: the UTF-8 form has to fit 512 bytes with its terminator. The length of -1 makes
// the call convert the terminator too, and null is taken as an empty string.
std::string Narrow(const wchar_t *w)
{
    char text[512];
    WideCharToMultiByte(CP_UTF8, 0, w ? w : L"", -1, text, sizeof(text), nullptr, nullptr);
    return text;
}

std::string Utf8(const std::wstring &w)
{
    // The conversion call fails on a length of 0, so an empty string is answered before it.
    if (w.empty()) return std::string();
    // The first call only measures: without a buffer it returns the bytes needed, which can exceed
    // the character count. One U+00E9 gives n = 2. The length is explicit, so no terminator is
    // counted.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), (int)w.size(), &out[0], n, nullptr, nullptr);
    return out;
}

// The framework's base with no pages: the module keeps its editor to itself, so the demo lists
// the song through its own object over the same host, as the editor's grid reads it.
class ListingPlugIn : public CMidiPlugInBase {
public:
    // The object is built with placement new in memory from the framework's allocator, so a failed
    // FinalConstruct ends in DeleteThis and not in delete. On success the caller owns the
    // reference added here and gives it back with Release.
    static ListingPlugIn *Create()
    {
        void *mem = KwPlugIn_AllocObject(sizeof(ListingPlugIn));
        if (!mem) return nullptr;
        ListingPlugIn *p = new (mem) ListingPlugIn();
        if (FAILED(p->FinalConstruct())) {
            p->DeleteThis(TRUE);
            return nullptr;
        }
        p->AddRef();
        return p;
    }
    // No pages is a valid answer: a count of 0, a null array and S_OK.
    HRESULT GetPages(CAUUID *pages) override
    {
        pages->cElems = 0;
        pages->pElems = nullptr;
        return S_OK;
    }

private:
    ListingPlugIn() : CMidiPlugInBase(nullptr) {}
};

// One row's cells, column by column, as the grid shows them.
std::vector<std::wstring> RowCells(ListingPlugIn *p, int row)
{
    // Ten empty cells from the start, matching PrintListing's headings, so a row returned early
    // still has every column.
    std::vector<std::wstring> cells(10);
    WCHAR text[256];
    swprintf(text, 256, L"%d", row + 1);
    cells[0] = text;
    MidiEventLocator loc;
    MidiEventRecord rec;
    MidiEventRecord_Init(&rec);
    if (p->GetRowLocator(row, &loc) != S_OK || p->ReadEvent(&loc, &rec) != S_OK) return cells;   // unreadable: empty
    MidiTrackRecord track;
    MidiTrackRecord_Init(&track);
    bool haveTrack = p->ReadTrackRecord(&loc, &track, FALSE) == S_OK;
    // Without a track record the track cell stays empty and the channel comes from the event
    // alone.
    if (haveTrack) {
        swprintf(text, 256, L"%lu", (unsigned long)track.order);
        cells[1] = text;
    }
    p->FormatEventTime(rec.time, rec.unit, MIDI_TIMEFORMAT_SMPTE, FALSE, text, 256, FALSE);
    cells[2] = text;
    p->FormatEventTime(rec.time, rec.unit, MIDI_TIMEFORMAT_MBT, FALSE, text, 256, FALSE);
    cells[3] = text;
    // A range test, so it depends on the order of the MIDI_KIND constants: everything from SYSEX
    // to WAVE shows a dash for the channel.
    if (rec.kind >= MIDI_KIND_SYSEX && rec.kind <= MIDI_KIND_WAVE) {
        cells[4] = L"-";
    } else {
        // A track's fixed channel, when not negative, overrides the event's own. Channels are held
        // from 0 and shown from 1: fixed channel 9 prints 10 whatever the event says, while -1
        // with event channel 0 prints 1.
        LONG channel = haveTrack && track.fixedChannel >= 0 ? track.fixedChannel : (LONG)rec.channel;
        swprintf(text, 256, L"%ld", (long)channel + 1);
        cells[4] = text;
    }
    p->FormatEventName(&rec, text, 256, MIDITEXT_MESSAGE);
    cells[5] = text;
    static const DWORD fields[4] = {MIDITEXT_FIELD1, MIDITEXT_FIELD2, MIDITEXT_FIELD3, MIDITEXT_FIELD4};
    // The four data fields fill cells 6 to 9, the last columns of the table.
    for (int f = 0; f < 4; ++f) {
        p->FormatEventData(&rec, text, 256, fields[f]);
        cells[6 + f] = text;
    }
    // Comes after the last formatting call, because those calls still read the record.
    MidiEventRecord_Clear(&rec);
    return cells;
}

// The sample song as the editor lists it: all tracks, all blocks, aligned columns.
void PrintListing(ListingPlugIn *p)
{
    HRESULT hr = p->RebuildTrackList(TRUE);
    // The rows are built from the track list, so they are tried only when that succeeded; Step
    // then reports whichever call failed.
    if (SUCCEEDED(hr)) hr = p->BuildRows(-1, -1);
    Step("list: track list and rows of all tracks", hr);
    if (FAILED(hr)) return;
    std::vector<std::vector<std::wstring>> table;
    // The headings go through the same width count as the rows, so no column gets narrower than
    // its title.
    table.push_back({L"Row", L"Track", L"H:M:S:F", L"M.B.T", L"Channel", L"Message", L"Data 1", L"Data 2",
                     L"Data 3", L"Data 4"});
    int rows = p->GetRowCount();
    const int shown = std::min(rows, 60);   // a long song: its first rows
    for (int r = 0; r < shown; ++r) table.push_back(RowCells(p, r));
    // Widths are counted in wide characters. Padding is therefore done before the conversion to
    // UTF-8, where one character may take several bytes and would upset the columns.
    size_t widths[10] = {0};
    for (const auto &line : table)
        for (size_t c = 0; c < 10; ++c) widths[c] = std::max(widths[c], line[c].size());
    for (const auto &line : table) {
        std::wstring out;
        for (size_t c = 0; c < 10; ++c) {
            // The width is the largest cell of the column, so the padding can't go below zero.
            // Under "Row", 3 wide, the number 7 gets two spaces before it. The last column gets
            // none.
            std::wstring cell = line[c];
            if (c == 0) cell.insert(0, widths[c] - cell.size(), L' ');   // row numbers right-aligned
            else if (c < 9) cell.append(widths[c] - cell.size(), L' ');
            out += cell;
            if (c < 9) out += L"  ";
        }
        while (!out.empty() && out.back() == L' ') out.pop_back();
        // Printed directly because Say would cut a long row at its buffer size.
        printf("  %s\n", Utf8(out).c_str());
    }
    fflush(stdout);
    if (shown < rows) Say("  ... and %d rows more", rows - shown);
    Say("  %d rows", rows);
}

// Types for the two COM entry points fetched by name. The calling convention and parameters must
// match the exports, since the compiler can't check a GetProcAddress cast.
typedef HRESULT(WINAPI *GetClassObjectProc)(REFCLSID, REFIID, void **);
typedef HRESULT(WINAPI *CanUnloadProc)();

// The host's side of a shown page: the frame's site.
class DemoPageSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
            *ppv = static_cast<IPropertyPageSite *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&refs); }
    // Reaching zero deletes nothing. The count starts at 1 for the demo's own hold, so a final 1
    // printed by ShowPage means the page returned every reference it took.
    STDMETHODIMP_(ULONG) Release() override { return (ULONG)InterlockedDecrement(&refs); }   // lives on the stack
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    // 0x409 is US English.
    STDMETHODIMP GetLocaleID(LCID *lcid) override
    {
        if (!lcid) return E_POINTER;
        *lcid = 0x409;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown **unknown) override
    {
        // The out pointer is cleared even though the call fails, so the page never reads a stale
        // one.
        if (unknown) *unknown = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the site did not use the keystroke.
    STDMETHODIMP TranslateAccelerator(MSG *) override { return S_FALSE; }
    LONG refs = 1;
};

// Runs the thread's message loop for about the given time. The body comes before the test, so even
// 0 handles the waiting messages once, and a message handler that blocks makes the call last
// longer.
void PumpFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps up to 10 ms but wakes when input arrives, so the loop neither spins nor delays
        // messages.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < milliseconds);
}

// The module's own PNG writer (exported from the DLL).
struct DemoPngOptions {
    int pixelType;
    int interlace;
};
// Has to match the signature of the DLL's export; the cast from GetProcAddress hides a mismatch.
typedef HRESULT(WINAPI *SavePngProc)(LPCWSTR, const BITMAPINFOHEADER *, const void *, const DemoPngOptions *);

// The frame's pixels, read back from the screen, saved as a PNG file by the module.
HRESULT SaveWindowPng(HMODULE module, HWND window, const char *path)
{
    SavePngProc savePng = (SavePngProc)(void *)GetProcAddress(module, "KwSaveDiskPngDib");
    if (!savePng) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    RECT r;
    // Window rectangle and window DC go together: both include the title bar and borders, so the
    // picture shows the whole window and not just its client area.
    if (!GetWindowRect(window, &r)) return E_FAIL;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return E_FAIL;
    HDC source = GetWindowDC(window);
    if (!source) return E_FAIL;
    BITMAPINFO bi;
    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    // A positive height makes a bottom-up bitmap: the first row in memory is the lowest one on
    // screen.
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // At 4 bytes per pixel each row is already a multiple of 4 bytes, so there is no row padding
    // to add. 860 by 520 pixels take 1788800 bytes.
    bi.bmiHeader.biSizeImage = (DWORD)width * 4 * (DWORD)height;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(source);
    HRESULT hr = E_FAIL;
    if (dib && memory && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        if (BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY)) hr = S_OK;
        // GDI may queue drawing calls. The flush completes the copy before the code below touches
        // the pixels through the bits pointer.
        GdiFlush();
        // A bitmap can't be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(memory, old);
    }
    if (SUCCEEDED(hr)) {
        // The screen leaves alpha at 0: the picture is opaque.
        BYTE *p = (BYTE *)bits;
        for (DWORD i = 0; i < (DWORD)width * (DWORD)height; ++i) p[i * 4 + 3] = 0xFF;
        // The count includes the terminator: "a.png" gives 6. If the conversion fails, n is 0 and
        // the string keeps one zero character, an empty path.
        int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
        std::wstring wide(n > 0 ? (size_t)n : 1, L'\0');
        MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], n);
        hr = savePng(wide.c_str(), &bi.bmiHeader, bits, nullptr);
    }
    // One cleanup for success and failure, so handles that were never created are skipped.
    if (memory) DeleteDC(memory);
    if (dib) DeleteObject(dib);
    ReleaseDC(window, source);
    return hr;
}

// --dialog NAME: one of the editor's dialogs opened over the page through the list window's
// own command, its picture saved in place of the frame's, then cancelled.
struct DialogShot {
    const char *name;
    UINT command;
    HMODULE module;
    const char *path;
    HWND dialog;
    int ticks;
    bool saved;
    bool done;
};
// Shared by ShotOfDialog, which fills it and waits on done, and DialogShotTick, which does the
// work. It is global because a timer procedure gets no pointer of the caller's.
DialogShot g_dialogShot;

BOOL CALLBACK FindShotDialog(HWND window, LPARAM param)
{
    WCHAR name[16] = L"";
    GetClassNameW(window, name, 16);
    // #32770 is the window class of system dialog boxes. The enabled test skips a dialog that is
    // blocked by another one on top of it. Returning FALSE ends the enumeration at the first
    // match.
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(window) && IsWindowEnabled(window)) {
        *reinterpret_cast<HWND *>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// Runs from whichever loop dispatches the timer message, so it keeps working inside a modal
// dialog's own loop while ShotOfDialog is held up in PumpFor.
void CALLBACK DialogShotTick(HWND, UINT, UINT_PTR, DWORD)
{
    DialogShot &s = g_dialogShot;
    if (s.done) return;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindShotDialog, (LPARAM)&dialog);
    if (!dialog) return;
    // Counts only ticks at which a dialog was found, so a slow opening doesn't use up the time for
    // layout. Fifteen ticks of 20 ms are about 300 ms.
    ++s.ticks;
    // Step recording shows three pending steps, put in as its Insert button does.
    if (s.command == 203 && s.ticks >= 4 && s.ticks <= 6)
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1265, BN_CLICKED), (LPARAM)GetDlgItem(dialog, 1265));
    if (s.ticks < 15) return;   // let it lay out and paint
    // Paints at once, because the picture is copied from the screen and pending paint messages
    // would be missing from it.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    HRESULT hr = SaveWindowPng(s.module, dialog, s.path);
    Step("screenshot: KwSaveDiskPngDib(dialog)", hr);
    if (SUCCEEDED(hr)) Say("  saved %s", s.path);
    s.saved = SUCCEEDED(hr);
    // Set after a failed save as well, so there is a single attempt and the waiting loop ends.
    s.done = true;
    // Posted, so this callback returns before the dialog starts to close.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// True when --dialog was given: the picture is the dialog's, and the frame's is not taken.
bool ShotOfDialog(HMODULE module, HWND window, const char *path)
{
    static const struct { const char *name; UINT command; } kDialogs[] = {
        {"insert", 110}, {"edit", 114}, {"filter", 150}, {"quantize", 160},
        {"steprec", 203}, {"prefs", 130}, {"about", 41001},
    };
    const char *wanted = nullptr;
    // Reads the C runtime's copy of the command line, since main doesn't pass this option on. A
    // last --dialog without a name is ignored, and of several the last one counts.
    for (int i = 1; i + 1 < __argc; ++i)
        if (strcmp(__argv[i], "--dialog") == 0) wanted = __argv[i + 1];
    if (!wanted) return false;
    DialogShot &s = g_dialogShot;
    // Clears the command too: if no name in the table matches, it stays 0 and the test below
    // reports the bad argument.
    memset(&s, 0, sizeof(s));
    for (const auto &d : kDialogs)
        if (strcmp(d.name, wanted) == 0) s.command = d.command;
    if (!s.command || !window) {
        Step(("--dialog " + std::string(wanted)).c_str(), E_INVALIDARG);
        // True even though nothing was saved, so ShowPage doesn't put the frame's picture in place
        // of the requested dialog's.
        return true;
    }
    s.module = module;
    s.path = path;
    if (s.command == 114) {
        // Editing needs a current event: the sample song's first note, in the message column.
        SendMessageW(GetDlgItem(window, 1606), 1039 /* set current cell */, 8, 5);
    }
    // With no window given, the system picks the timer's id; KillTimer needs the returned value.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, DialogShotTick);
    // Posted and not sent, so the command runs from PumpFor below. While a modal dialog is open
    // that call doesn't return, and the timer is what closes the dialog again.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(s.command, 0), 0);
    // The 10 second limit is tested between PumpFor calls, and covers a command that opens no
    // dialog. The unsigned difference stays right when the tick counter wraps.
    DWORD start = GetTickCount();
    while (!s.done && GetTickCount() - start < 10000) PumpFor(50);
    PumpFor(200);   // the cancelled dialog's loop returns
    KillTimer(nullptr, timer);
    if (!s.done) Step(("--dialog " + std::string(wanted) + ": no dialog opened").c_str(), E_FAIL);
    return true;
}

// The editor's page as a host shows it: made through the module, inside a frame of our own.
void ShowPage(HMODULE module, GetClassObjectProc getClassObject, IMidiPlugIn *plugIn, const char *screenshot)
{
    IClassFactory *factory = nullptr;
    Step("DllGetClassObject(page, IClassFactory)", getClassObject(kPageClass, IID_IClassFactory, (void **)&factory));
    if (!factory) return;
    IPropertyPage *page = nullptr;
    Step("IClassFactory::CreateInstance(IPropertyPage)", factory->CreateInstance(nullptr, IID_IPropertyPage, (void **)&page));
    // The page doesn't depend on its factory, so this is released before checking whether the page
    // was made.
    factory->Release();
    if (!page) return;

    // Lives on this function's stack, so the page has to let go of it before the return;
    // SetPageSite(null) below sees to that.
    DemoPageSite site;
    Step("IPropertyPage::SetPageSite(site)", page->SetPageSite(&site));
    IUnknown *objects[1] = {plugIn};
    Step("IPropertyPage::SetObjects(1, plug-in)", page->SetObjects(1, objects));
    PROPPAGEINFO info;
    // Zeroed so that, if GetPageInfo fails, the title prints as empty and CoTaskMemFree gets null,
    // which it accepts.
    memset(&info, 0, sizeof(info));
    info.cb = sizeof(info);
    Step("IPropertyPage::GetPageInfo", page->GetPageInfo(&info));
    Say("  title \"%s\", size %ld x %ld, help file \"%s\"", Narrow(info.pszTitle).c_str(), (long)info.size.cx,
        (long)info.size.cy, Narrow(info.pszHelpFile).c_str());
    // The strings were allocated by the page as task memory and belong to the caller.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszHelpFile);
    CoTaskMemFree(info.pszDocString);

    WNDCLASSW wc;
    memset(&wc, 0, sizeof(wc));
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Window classes take a system color as its index plus one, which keeps color 0 apart from a
    // null brush.
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"kwdemoFrame";
    RegisterClassW(&wc);
    // Room for the whole sample song: at least the page's own size, and enough for every row.
    RECT frameRect = {0, 0, info.size.cx > kFrameWidth ? info.size.cx : kFrameWidth,
                      info.size.cy > kFrameHeight ? info.size.cy : kFrameHeight};
    // Turns the wanted client area into the outer window size. Left and top become negative, which
    // is why the width and height below are differences.
    AdjustWindowRectEx(&frameRect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND frame = CreateWindowExW(0, wc.lpszClassName, L"List Editor demo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40,
                                 40, frameRect.right - frameRect.left, frameRect.bottom - frameRect.top, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    Step("CreateWindow(frame)", frame ? S_OK : HRESULT_FROM_WIN32(GetLastError()));
    if (frame) {
        ShowWindow(frame, SW_SHOWNORMAL);
        RECT client;
        // The page gets the real client area, which may differ from the size asked for.
        GetClientRect(frame, &client);
        Step("IPropertyPage::Activate(frame, client area)", page->Activate(frame, &client, FALSE));
        // The frame has no children of its own, so the first one found is the page's window.
        HWND window = FindWindowExW(frame, nullptr, nullptr, nullptr);
        Say("  page window: %s", window ? "created" : "none");
        Step("IPropertyPage::Show(SW_SHOW)", page->Show(SW_SHOW));
        UpdateWindow(frame);
        PumpFor(300);
        // --dialog has an effect only together with --screenshot, whose path it takes over;
        // clearing the pointer skips the frame's picture.
        if (screenshot && ShotOfDialog(module, window, screenshot)) screenshot = nullptr;
        if (screenshot) {
            RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
            PumpFor(100);
            HRESULT shot = SaveWindowPng(module, frame, screenshot);
            Step("screenshot: KwSaveDiskPngDib(frame)", shot);
            if (SUCCEEDED(shot)) Say("  saved %s", screenshot);
        }
        // Comes before the frame is destroyed: destroying the frame would take its child window
        // along, and the check below could no longer tell whether the page removed it itself.
        Step("IPropertyPage::Deactivate", page->Deactivate());
        Say("  page window after Deactivate: %s", window && IsWindow(window) ? "still there" : "gone");
        DestroyWindow(frame);
        PumpFor(50);
    }
    // The page drops the plug-in and the site before its last release, so the two counts printed
    // below show whether it held on to anything.
    Step("IPropertyPage::SetObjects(0)", page->SetObjects(0, nullptr));
    Step("IPropertyPage::SetPageSite(null)", page->SetPageSite(nullptr));
    ULONG left = page->Release();
    Say("page released (count %lu), site references %ld (the demo's own)", (unsigned long)left, (long)site.refs);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *screenshot = nullptr;
    size_t longTrack = 0;   // --events N: a third track of N events
    for (int i = 1; i < argc; ++i) {
        // An option at the end without its value is ignored. The value is skipped by the ++i, so
        // it isn't read as an option itself.
        if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) screenshot = argv[++i];
        else if (strcmp(argv[i], "--events") == 0 && i + 1 < argc) longTrack = strtoul(argv[++i], nullptr, 10);
    }
    // A single-threaded apartment: the plug-in, the page and their windows share this thread, and
    // PumpFor serves its messages.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    HMODULE module = LoadLibraryW(testhost::BesideProgram(L"kweditlist.dll").c_str());
    Step("LoadLibrary kweditlist.dll", module ? S_OK : HRESULT_FROM_WIN32(GetLastError()));
    if (!module) return 1;
    GetClassObjectProc getClassObject = (GetClassObjectProc)(void *)GetProcAddress(module, "DllGetClassObject");
    CanUnloadProc canUnload = (CanUnloadProc)(void *)GetProcAddress(module, "DllCanUnloadNow");
    Step("GetProcAddress DllGetClassObject", getClassObject ? S_OK : E_FAIL);
    if (!getClassObject) return 1;

    IClassFactory *factory = nullptr;
    Step("DllGetClassObject(plug-in, IClassFactory)", getClassObject(kPlugInClass, IID_IClassFactory, (void **)&factory));
    if (!factory) return 1;
    IMidiPlugIn *plugIn = nullptr;
    Step("IClassFactory::CreateInstance(IMidiPlugIn)", factory->CreateInstance(nullptr, IID_IMidiPlugIn, (void **)&plugIn));
    factory->Release();
    if (!plugIn) return 1;

    TestHost *host = new TestHost();
    host->outputPorts = {{1, {0x1111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}}, L"Demo Synth Out"},
                         {2, {0x1111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 2}}, L"Demo MIDI Out 2"}};
    // Port 7 is the one the test note near the end names as its source.
    host->inputPorts = {{7, {0x2222, 0, 0, {1, 0, 0, 0, 0, 0, 0, 7}}, L"Demo Keyboard In"}};
    // The song is in the store before Attach, so the plug-in meets a complete one.
    size_t events = BuildSampleSong(host->Store());
    events += AddLongTrack(host->Store(), longTrack);
    Say("sample song: %u tracks, %u events", (unsigned)host->Store()->TrackIds().size(), (unsigned)events);
    for (DWORD t : host->Store()->TrackIds()) {
        MidiTrackRecord r;
        std::wstring name;
        host->Store()->GetTrack(t, &r, &name);
        // The event count covers the track's first block, so each track must have at least one.
        Say("  track %lu \"%s\": order %lu, fixed channel %ld, transpose %ld, velocity offset %ld, %u events",
            (unsigned long)t, Narrow(name.c_str()).c_str(), (unsigned long)r.order, (long)r.fixedChannel,
            (long)r.transpose, (long)r.velocityOffset, (unsigned)host->Store()->EventLocators(t, host->Store()->BlockIds(t)[0]).size());
    }

    TestOutput *output = new TestOutput();
    // All bits are set going in; the value after the call is printed as what was granted.
    DWORD capabilities = 0xFFFFFFFF;
    Step("IMidiPlugIn::Attach(host, output, flags 1)", plugIn->Attach(host->Unknown(), output, 1, 0, &capabilities));
    Say("  capabilities granted: 0x%08lX", (unsigned long)capabilities);
    Say("  advises: notify %u, transport %u", (unsigned)host->NotifyAdvises(), (unsigned)host->TransportAdvises());
    for (const std::wstring &call : host->CallLog()) Say("  host call: %s", Narrow(call.c_str()).c_str());

    // The listing: the framework linked into the demo, its strings from the demo's own resources.
    KwKernel_DllAttach(GetModuleHandleW(NULL));
    // The demo's linked framework has its own globals, apart from the DLL's. They are set up by
    // the attach call above, before the first object is made, and ended below after the last one
    // is released.
    ListingPlugIn *lister = ListingPlugIn::Create();
    Step("listing object over the framework", lister ? S_OK : E_OUTOFMEMORY);
    if (lister) {
        DWORD listCaps = 0xFFFFFFFF;
        Step("listing object: Attach(same host)", lister->Attach(host->Unknown(), nullptr, 1, 0, &listCaps));
        PrintListing(lister);
        Step("listing object: Detach", lister->Detach());
        lister->Release();
    }
    KwKernel_Terminate(GetModuleHandleW(NULL));

    ISpecifyPropertyPages *pages = nullptr;
    Step("QueryInterface(ISpecifyPropertyPages)", plugIn->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages));
    if (pages) {
        // An empty list to start with: if GetPages fails without writing to it, the loop runs zero
        // times and the free gets null.
        CAUUID uuids = {0, nullptr};
        Step("ISpecifyPropertyPages::GetPages", pages->GetPages(&uuids));
        for (ULONG i = 0; i < uuids.cElems; ++i) {
            // A GUID in braces is 38 characters, 39 with the terminator.
            WCHAR text[40];
            StringFromGUID2(uuids.pElems[i], text, 40);
            Say("  page %lu: %s", (unsigned long)i, Narrow(text).c_str());
        }
        CoTaskMemFree(uuids.pElems);
        pages->Release();
    }

    // Runs while the plug-in is still attached, since the page works on that object.
    ShowPage(module, getClassObject, plugIn, screenshot);

    IPersistStream *persist = nullptr;
    Step("QueryInterface(IPersistStream)", plugIn->QueryInterface(IID_IPersistStream, (void **)&persist));
    if (persist) {
        CLSID clsid;
        Step("IPersistStream::GetClassID", persist->GetClassID(&clsid));
        WCHAR text[40];
        StringFromGUID2(clsid, text, 40);
        Say("  class: %s", Narrow(text).c_str());
        persist->Release();
    }

    TestInputSource *source = new TestInputSource();
    MidiEventRecord note;
    memset(&note, 0, sizeof(note));
    note.kind = MIDI_KIND_NOTE;
    note.port = 7;
    note.data[0] = 60;
    note.data[1] = 100;
    source->Queue(note);
    // ShowPage has released its page by now, so this tests input that arrives with no editor open.
    Step("IMidiInputSink::OnMidiInput (no page attached)", TestHost::DeliverInput(plugIn, source, MIDI_INPUT_READY));
    for (auto &f : source->Filters()) Say("  input filter: %s", f.null ? "reset" : "set");

    Step("IMidiPlugIn::Detach", plugIn->Detach());
    // Printed in the same form as after Attach, so a connection that was not given up shows as a
    // nonzero count.
    Say("  advises after detach: notify %u, transport %u", (unsigned)host->NotifyAdvises(), (unsigned)host->TransportAdvises());
    ULONG left = plugIn->Release();
    Say("plug-in released (count %lu)", (unsigned long)left);
    // The plug-in and the listing object are both released here, so a count above 1 points to a
    // reference one of them kept.
    Say("host references: %ld (the demo's own), output references: %ld", (long)host->Refs(), (long)output->Refs());
    // Asked after the last release of the plug-in. A module that still counts objects answers
    // S_FALSE, which Step prints with its code but as ok.
    if (canUnload) Step("DllCanUnloadNow", canUnload());
    source->Release();
    output->Release();
    host->Release();
    Say("%s", g_failures ? "demo: FAILED" : "demo: done");
    // Ends COM last, after the remaining objects have been released.
    CoUninitialize();
    return g_failures ? 1 : 0;
}

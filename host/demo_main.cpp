// The demo: loads the editor module, creates its plug-in object and attaches it to the test
// host holding the sample song, printing every step.
#include "host/testhost.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

namespace {

// {A85BEC19-EC21-4DB8-B92B-4E868B725226}
const CLSID kPlugInClass = {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}};

int g_failures;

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
    if (FAILED(hr)) ++g_failures;
}

std::string Narrow(const wchar_t *w)
{
    char text[512];
    WideCharToMultiByte(CP_UTF8, 0, w ? w : L"", -1, text, sizeof(text), nullptr, nullptr);
    return text;
}

typedef HRESULT(WINAPI *GetClassObjectProc)(REFCLSID, REFIID, void **);
typedef HRESULT(WINAPI *CanUnloadProc)();

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            Say("note: --screenshot %s: the editor has no window yet; nothing to capture", argv[i + 1]);
            ++i;
        }
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    WCHAR *slash = wcsrchr(path, L'\\');
    if (slash) slash[1] = 0;
    wcscat(path, L"kweditlist.dll");
    HMODULE module = LoadLibraryW(path);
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
    host->inputPorts = {{7, {0x2222, 0, 0, {1, 0, 0, 0, 0, 0, 0, 7}}, L"Demo Keyboard In"}};
    size_t events = BuildSampleSong(host->Store());
    Say("sample song: %u tracks, %u events", (unsigned)host->Store()->TrackIds().size(), (unsigned)events);
    for (DWORD t : host->Store()->TrackIds()) {
        MidiTrackRecord r;
        std::wstring name;
        host->Store()->GetTrack(t, &r, &name);
        Say("  track %lu \"%s\": order %lu, fixed channel %ld, transpose %ld, velocity offset %ld, %u events",
            (unsigned long)t, Narrow(name.c_str()).c_str(), (unsigned long)r.order, (long)r.fixedChannel,
            (long)r.transpose, (long)r.velocityOffset, (unsigned)host->Store()->EventLocators(t, host->Store()->BlockIds(t)[0]).size());
    }

    TestOutput *output = new TestOutput();
    DWORD capabilities = 0xFFFFFFFF;
    Step("IMidiPlugIn::Attach(host, output, flags 1)", plugIn->Attach(host->Unknown(), output, 1, 0, &capabilities));
    Say("  capabilities granted: 0x%08lX", (unsigned long)capabilities);
    Say("  advises: notify %u, transport %u", (unsigned)host->NotifyAdvises(), (unsigned)host->TransportAdvises());
    for (const std::wstring &call : host->CallLog()) Say("  host call: %s", Narrow(call.c_str()).c_str());

    ISpecifyPropertyPages *pages = nullptr;
    Step("QueryInterface(ISpecifyPropertyPages)", plugIn->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages));
    if (pages) {
        CAUUID uuids = {0, nullptr};
        Step("ISpecifyPropertyPages::GetPages", pages->GetPages(&uuids));
        for (ULONG i = 0; i < uuids.cElems; ++i) {
            WCHAR text[40];
            StringFromGUID2(uuids.pElems[i], text, 40);
            Say("  page %lu: %s", (unsigned long)i, Narrow(text).c_str());
        }
        CoTaskMemFree(uuids.pElems);
        pages->Release();
    }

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
    Step("IMidiInputSink::OnMidiInput (no page attached)", TestHost::DeliverInput(plugIn, source, MIDI_INPUT_READY));
    for (auto &f : source->Filters()) Say("  input filter: %s", f.null ? "reset" : "set");

    Step("IMidiPlugIn::Detach", plugIn->Detach());
    Say("  advises after detach: notify %u, transport %u", (unsigned)host->NotifyAdvises(), (unsigned)host->TransportAdvises());
    ULONG left = plugIn->Release();
    Say("plug-in released (count %lu)", (unsigned long)left);
    Say("host references: %ld (the demo's own), output references: %ld", (long)host->Refs(), (long)output->Refs());
    if (canUnload) Step("DllCanUnloadNow", canUnload());
    source->Release();
    output->Release();
    host->Release();
    Say("%s", g_failures ? "demo: FAILED" : "demo: done");
    CoUninitialize();
    return g_failures ? 1 : 0;
}

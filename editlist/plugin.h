// plugin: the editor's MIDI plug-in object and its two tear-offs.
#pragma once

#include "editlist/editlist.h"
#include "framework/plugin_base.h"

// The editor's settings block (sixteen 32-bit words), kept by the plug-in, copied by the page.
struct EditListSettings {
    DWORD stepAutoAdvance;      // 0
    DWORD stepSize;             // 1: index into the step-recording note values
    DWORD stepDuration;         // 2
    DWORD quantizeGrid;         // 3: 0 whole note ... 10 64th
    DWORD quantizeStart;        // 4
    DWORD quantizeDuration;     // 5
    DWORD quantizeNotesOnly;    // 6
    DWORD quantizeSelection;    // 7
    DWORD flagWord;             // 8: no reader
    DWORD reserved;             // 9: saved, never loaded
    GUID inputPort;             // 10-13: the chosen input port (zero = none)
    DWORD lastKind;             // 14: kind of the last inserted event
    DWORD lastData1;            // 15: its first data byte
};
static_assert(sizeof(EditListSettings) == 64, "settings block");

class CEditListInputSink;
class CEditListPersistStream;

class CEditListPlugIn : public CMidiPlugInBase {
public:
    static HRESULT CreateInstance(IUnknown *factory, REFIID riid, void **ppv);
    static HRESULT Create(CEditListPlugIn **out);

    // Overrides, in the base's table order.
    STDMETHOD(Attach)(IUnknown *host, IMidiOutput *output, DWORD flags, DWORD reserved,
                      DWORD *capabilities) override;
    STDMETHOD(Detach)() override;
    void DeleteThis(BOOL freeMemory) override;
    HRESULT FinalConstruct() override;
    HRESULT GetPages(CAUUID *pages) override;
    HRESULT OnMidiInput(IMidiInputSource *source, const MidiInputInfo *info) override;
    HRESULT GetInputSinkInfo(DWORD *a, DWORD *b, DWORD *c) override;
    HRESULT SetInputSinkMode(DWORD mode) override;
    HRESULT DetachPage(CMidiPlugInPageBase *page) override;
    HRESULT AttachPage(CMidiPlugInPageBase *page) override;
    HRESULT Notify(const MidiNotifyRecord *record, BOOL fromSink) override;
    HRESULT OnDataChanged(const MidiNotifyRecord *record, BOOL fromSink) override;
    HRESULT OnNotifyDE9(const MidiNotifyRecord *record, BOOL fromSink) override;
    HRESULT IsDirty() override;
    HRESULT LoadSettings(IStream *stream) override;
    HRESULT SaveSettings(IStream *stream, BOOL clearDirty) override;
    HRESULT GetSettingsSize(ULARGE_INTEGER *size) override;
    HRESULT OnBeforeDestroy() override;
    HRESULT OnBeforeConstruct() override;

    // Settings (editlist/settings.cpp).
    HRESULT SetDefaultSettings();
    HRESULT GetSettings(EditListSettings *out);
    HRESULT SetSettings(const EditListSettings *in);

    EditListSettings m_settings;

private:
    explicit CEditListPlugIn(IUnknown *factory);
    ~CEditListPlugIn();
};

// IMidiInputSink tear-off: forwards to the owner. Every reference beyond the owner's own
// one also holds the owner.
class CEditListInputSink : public IMidiInputSink {
public:
    static HRESULT Create(CEditListPlugIn *owner, CEditListInputSink **out);
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(OnMidiInput)(IMidiInputSource *source, const MidiInputInfo *info) override;
    STDMETHOD(GetInfo)(DWORD *a, DWORD *b, DWORD *c) override;
    STDMETHOD(SetMode)(DWORD mode) override;

    LONG m_refCount;
    CEditListPlugIn *m_owner;

private:
    explicit CEditListInputSink(CEditListPlugIn *owner) : m_refCount(0), m_owner(owner) {}
};

// IPersistStream tear-off: the settings in the host's stream.
class CEditListPersistStream : public IPersistStream {
public:
    static HRESULT Create(CEditListPlugIn *owner, CEditListPersistStream **out);
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetClassID)(CLSID *clsid) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream *stream) override;
    STDMETHOD(Save)(IStream *stream, BOOL clearDirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER *size) override;

    LONG m_refCount;
    CEditListPlugIn *m_owner;

private:
    explicit CEditListPersistStream(CEditListPlugIn *owner) : m_refCount(0), m_owner(owner) {}
};

// Orders two events by time, then by channel (smaller first).
int CompareEventTimes(IMidiEventStore *store, const MidiEventLocator *a, const MidiEventLocator *b);

// The editor's MIDI plug-in object and its input-sink and persistence tear-offs.
#include "editlist/plugin.h"
#include "editlist/page.h"
#include "framework/framework.h"
#include "framework/page_base.h"

#include <new>
#include <string.h>
#include <wchar.h>

namespace {

// Creates the List Editor's plug-in object, links it to the host and passes incoming notes on to
// the attached page. The host can also reach it through two small companion objects, one for MIDI
// input and one for persistence, which hold just a reference count and an owner pointer and
// forward their calls. FinalConstruct creates both and the plug-in keeps a reference to each;
// DeleteThis cuts their owner pointers first, so that a late call fails and does not reach a
// destroyed plug-in. The module functions name the plug-in, create its page and order two events
// by time.
const WCHAR kPlugInName[] = L"List Editor";

// Nulls the pointer before the release, so a call that leads back into the owner does not meet the
// old reference.
template <class T> void ReleaseAndClear(T *&p)
{
    if (p) {
        T *q = p;
        p = nullptr;
        q->Release();
    }
}

// Tear-off lifetime: the owner holds the first reference; every further one holds the owner.
template <class T> ULONG TearOffAddRef(T *self)
{
    LONG n = InterlockedIncrement(&self->m_refCount);
    // The first reference is not passed on because it is the owner's own; counting it would make
    // the two keep each other alive. With the owner and two clients the count is 3 and the owner
    // is held twice.
    if (n > 1 && self->m_owner) self->m_owner->AddRef();
    return (ULONG)n;
}

template <class T> ULONG TearOffRelease(T *self)
{
    // Owner and count are kept in locals because self may be gone by the time owner->Release
    // returns.
    CEditListPlugIn *owner = self->m_owner;
    LONG n = InterlockedDecrement(&self->m_refCount);
    // Going from 2 to 1 gives back one hold on the owner. The step to 0 drops the owner's own
    // reference, which held nothing, so only the tear-off is freed.
    if (n == 0) {
        KwPlugIn_FreeObject(self);   // nothing else to destroy
        KwPlugIn_ObjectDestroyed();
    } else if (owner) {
        owner->Release();   // may destroy the owner, which drops the last reference to self
    }
    return (ULONG)n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

CEditListPlugIn::CEditListPlugIn(IUnknown *factory) : CMidiPlugInBase(factory)
{
    m_stateFlags = 0;
    m_shownKinds = MIDI_KINDS_ALL;
    // GetInputSinkInfo reports this value until SetInputSinkMode replaces it.
    m_inputSinkMode = 1;
    m_capabilityMask = 0x40;
    // The persistence tear-off answers GetClassID with this member.
    m_classId = CLSID_EditListPlugIn;
}

CEditListPlugIn::~CEditListPlugIn() {}

HRESULT CEditListPlugIn::CreateInstance(IUnknown *factory, REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    void *block = KwPlugIn_AllocObject(sizeof(CEditListPlugIn));
    if (!block) return E_OUTOFMEMORY;
    CEditListPlugIn *object = new (block) CEditListPlugIn(factory);
    // DeleteThis tests both tear-off pointers, so it can follow a FinalConstruct that stopped
    // halfway.
    if (FAILED(object->FinalConstruct())) {
        object->DeleteThis(TRUE);
        return E_NOINTERFACE;
    }
    // The caller's reference comes from QueryInterface, so no AddRef follows. If riid is not
    // supported nobody holds the object, and it is destroyed here.
    HRESULT hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) object->DeleteThis(TRUE);
    return hr;
}

HRESULT CEditListPlugIn::Create(CEditListPlugIn **out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    void *block = KwPlugIn_AllocObject(sizeof(CEditListPlugIn));
    if (!block) return E_OUTOFMEMORY;
    CEditListPlugIn *object = new (block) CEditListPlugIn(nullptr);
    HRESULT hr = object->FinalConstruct();
    // The error of FinalConstruct is passed on as it is, where CreateInstance turns it into
    // E_NOINTERFACE.
    if (FAILED(hr)) {
        object->DeleteThis(TRUE);
        return hr;
    }
    // No QueryInterface runs here, so the caller's reference is added by hand.
    object->AddRef();
    *out = object;
    return S_OK;
}

HRESULT CEditListPlugIn::FinalConstruct()
{
    // lstrcpynW cuts the name to the size of m_name, terminator included.
    lstrcpynW(m_name, kPlugInName, ARRAYSIZE(m_name));
    SetDefaultSettings();
    HRESULT hr = CMidiPlugInBase::FinalConstruct();
    if (FAILED(hr)) return hr;
    CEditListInputSink *sink = nullptr;
    hr = CEditListInputSink::Create(this, &sink);
    if (FAILED(hr)) return hr;
    // A tear-off starts with count 0. This AddRef makes the owner's reference and, because the
    // count only reaches 1, does not raise the plug-in's own count.
    sink->AddRef();
    m_inputSink = sink;
    CEditListPersistStream *persist = nullptr;
    hr = CEditListPersistStream::Create(this, &persist);
    if (FAILED(hr)) return hr;
    persist->AddRef();
    m_persist = persist;
    return S_OK;
}

void CEditListPlugIn::DeleteThis(BOOL freeMemory)
{
    // The tear-offs go first, so that the base body does not release them again and no
    // late call through them reaches a half-destroyed object.
    if (m_inputSink) static_cast<CEditListInputSink *>(m_inputSink)->m_owner = nullptr;
    if (m_persist) static_cast<CEditListPersistStream *>(m_persist)->m_owner = nullptr;
    ReleaseAndClear(m_inputSink);
    // The memory came from KwPlugIn_AllocObject, so the destructor is called explicitly and the
    // block is returned separately, if freeMemory asks for it.
    this->~CEditListPlugIn();
    if (freeMemory) KwPlugIn_FreeObject(this);
}

// ---------------------------------------------------------------------------
// The host link

STDMETHODIMP CEditListPlugIn::Attach(IUnknown *host, IMidiOutput *output, DWORD flags, DWORD reserved,
                                     DWORD *capabilities)
{
    // Bit 0 of flags must be set to attach. Without it any existing link is dropped and the call
    // still reports failure.
    if (!(flags & 1)) {
        Detach();
        return E_FAIL;
    }
    HRESULT hr = CMidiPlugInBase::Attach(host, output, flags, reserved, capabilities);
    if (FAILED(hr)) {
        Detach();
        return hr;
    }
    // m_timeConverter is used without a test, so a base Attach that succeeds must have set it.
    m_timeConverter->GetValue(MIDI_VALUE_TICKS_PER_QUARTER, &m_ticksPerQuarter);
    RefreshOutputPorts();
    RefreshInputPorts();
    return S_OK;
}

STDMETHODIMP CEditListPlugIn::Detach() { return CMidiPlugInBase::Detach(); }

HRESULT CEditListPlugIn::GetPages(CAUUID *pages)
{
    if (!pages) return E_POINTER;
    pages->cElems = 1;
    // The array passes to the caller, who frees it with CoTaskMemFree.
    pages->pElems = (GUID *)CoTaskMemAlloc(sizeof(GUID));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_EditListPage;
    return S_OK;
}

// ---------------------------------------------------------------------------
// MIDI input: notes go to the page while one is attached; the filter is always reset.

HRESULT CEditListPlugIn::OnMidiInput(IMidiInputSource *source, const MidiInputInfo *info)
{
    if (!source) return E_POINTER;
    HRESULT hr = S_OK;
    // Events are read only with a page attached, the ready flag set and a nonzero input port.
    // Otherwise control goes straight to the filter reset and the result is S_OK.
    if (m_page && info && (info->flags & MIDI_INPUT_READY) && m_inPortId != 0) {
        MidiPortFilter filter = {1, {(DWORD)m_inPortId}};
        hr = source->SetFilter(&filter, 0);
        if (SUCCEEDED(hr)) {
            MidiEventRecord record;
            memset(&record, 0, sizeof(record));
            BOOL got = FALSE, more = FALSE;
            hr = source->First(&got, &record, &more, sizeof(record));
            while (SUCCEEDED(hr)) {
                if (got) {
                    // m_page is tested again for each note, because the page may be detached while
                    // an earlier note is being handled.
                    if (record.kind == MIDI_KIND_NOTE && m_page) m_page->OnMidiInput(&record);
                    // Events of other kinds are cleared too, and before Next reuses the record;
                    // otherwise the buffer of the previous event would be lost.
                    MidiEventRecord_Clear(&record);   // a delivered record owns its buffer
                }
                if (!more) break;
                // Both flags are reset so that a Next that leaves them alone ends the loop and
                // does not deliver the last event twice.
                got = FALSE;
                more = FALSE;
                hr = source->Next(&got, &record, &more, sizeof(record));
            }
        }
    }
    // Also reached after errors. Its own result is dropped, so hr still tells how the reading
    // went.
    source->SetFilter(nullptr, 0);
    return hr;
}

HRESULT CEditListPlugIn::GetInputSinkInfo(DWORD *a, DWORD *b, DWORD *c)
{
    // Each output is optional; a null pointer is skipped.
    if (a) *a = 2;
    if (b) *b = m_inputSinkMode;
    if (c) *c = 2;
    return S_OK;
}

HRESULT CEditListPlugIn::SetInputSinkMode(DWORD mode)
{
    m_inputSinkMode = mode;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Page link and notifications

HRESULT CEditListPlugIn::DetachPage(CMidiPlugInPageBase *page) { return CMidiPlugInBase::DetachPage(page); }
HRESULT CEditListPlugIn::AttachPage(CMidiPlugInPageBase *page) { return CMidiPlugInBase::AttachPage(page); }

HRESULT CEditListPlugIn::Notify(const MidiNotifyRecord *record, BOOL fromSink)
{
    return CMidiPlugInBase::Notify(record, fromSink);
}

HRESULT CEditListPlugIn::OnDataChanged(const MidiNotifyRecord *record, BOOL fromSink)
{
    HRESULT hr = CMidiPlugInBase::OnDataChanged(record, fromSink);
    // The flags are read after the base has run, so bits it set count here. If a refresh is
    // pending or data is posted, the state is left alone.
    if (fromSink && record && !(m_stateFlags & (KWPLUGIN_REFRESH_PENDING | KWPLUGIN_DATA_POSTED))) {
        if (record->changeFlags & MIDI_CHANGE_CHANGED) PlugInSetState(this, KWPLUGIN_REFRESH_PENDING);
        else PlugInClearState(this, KWPLUGIN_REFRESH_PENDING);
    }
    return hr;
}

HRESULT CEditListPlugIn::OnNotifyDE9(const MidiNotifyRecord *record, BOOL fromSink)
{
    HRESULT hr = CMidiPlugInBase::OnNotifyDE9(record, fromSink);
    // With bit 0 of word 40 the page forgets its cached current row.
    if (fromSink && record && (record->word40 & 1)) {
        // The cast covers two cases at once: no page attached, and a page of another class.
        if (CEditListPage *page = dynamic_cast<CEditListPage *>(m_page)) page->m_currentRow = -1;
    }
    return hr;
}

// ---------------------------------------------------------------------------
// Module functions

HRESULT EditList_GetPlugInInfo(CLSID *clsid, LPWSTR name, int length, DWORD *type)
{
    if (clsid) *clsid = CLSID_EditListPlugIn;
    // The copy is cut to fit: with length 5 the caller gets "List" and the terminator.
    if (name && length > 0) lstrcpynW(name, kPlugInName, length);
    if (type) *type = EDITLIST_PLUGIN_TYPE;
    return S_OK;
}

HRESULT EditList_CreatePage(REFCLSID clsid, void **out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_EditListPage)) return E_NOINTERFACE;
    return CEditListPage::CreateInstance(nullptr, IID_IPropertyPage, out);
}

int CompareEventTimes(IMidiEventStore *store, const MidiEventLocator *a, const MidiEventLocator *b)
{
    MidiEventRecord ra, rb;
    // Zeroed records make the failure case defined: if the store is null, a locator is missing or
    // Begin fails, both compare equal and the result is 0.
    memset(&ra, 0, sizeof(ra));
    memset(&rb, 0, sizeof(rb));
    // Both reads lie between Begin and End, and End is called only after a Begin that succeeded.
    if (store && a && b && SUCCEEDED(store->Begin(FALSE, nullptr))) {
        store->Read(a, MIDI_LEVEL_EVENT, &ra, MIDI_READ_EVENT);
        store->Read(b, MIDI_LEVEL_EVENT, &rb, MIDI_READ_EVENT);
        store->End(FALSE);
    }
    int order = 0;
    // Channel decides only between equal times: time 480 on channel 2 comes before time 480 on
    // channel 5, giving -1, while time 479 precedes both whatever its channel.
    if (ra.time < rb.time) order = -1;
    else if (ra.time > rb.time) order = 1;
    else if (ra.channel < rb.channel) order = -1;
    else if (ra.channel > rb.channel) order = 1;
    MidiEventRecord_Clear(&ra);
    MidiEventRecord_Clear(&rb);
    return order;
}

// ---------------------------------------------------------------------------
// Input-sink tear-off

HRESULT CEditListInputSink::Create(CEditListPlugIn *owner, CEditListInputSink **out)
{
    *out = nullptr;
    void *block = KwPlugIn_AllocObject(sizeof(CEditListInputSink));
    if (!block) return E_OUTOFMEMORY;
    // Called only once the block exists, and balanced by KwPlugIn_ObjectDestroyed when the last
    // reference goes.
    KwPlugIn_ObjectCreated();
    *out = new (block) CEditListInputSink(owner);
    return S_OK;
}

STDMETHODIMP CEditListInputSink::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IMidiInputSink)) {
        *ppv = static_cast<IMidiInputSink *>(this);
        AddRef();
        return S_OK;
    }
    // IUnknown also comes from the owner, so tear-off and plug-in show one COM identity. Without
    // an owner there is nobody left to ask.
    return m_owner ? m_owner->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEditListInputSink::AddRef() { return TearOffAddRef(this); }
STDMETHODIMP_(ULONG) CEditListInputSink::Release() { return TearOffRelease(this); }

STDMETHODIMP CEditListInputSink::OnMidiInput(IMidiInputSource *source, const MidiInputInfo *info)
{
    // E_UNEXPECTED is the answer to a client that kept the sink longer than the plug-in lived.
    return m_owner ? m_owner->OnMidiInput(source, info) : E_UNEXPECTED;
}

STDMETHODIMP CEditListInputSink::GetInfo(DWORD *a, DWORD *b, DWORD *c)
{
    return m_owner ? m_owner->GetInputSinkInfo(a, b, c) : E_UNEXPECTED;
}

STDMETHODIMP CEditListInputSink::SetMode(DWORD mode)
{
    return m_owner ? m_owner->SetInputSinkMode(mode) : E_UNEXPECTED;
}

// ---------------------------------------------------------------------------
// Persistence tear-off

HRESULT CEditListPersistStream::Create(CEditListPlugIn *owner, CEditListPersistStream **out)
{
    *out = nullptr;
    void *block = KwPlugIn_AllocObject(sizeof(CEditListPersistStream));
    if (!block) return E_OUTOFMEMORY;
    // The new object has count 0 and belongs to nobody until the caller adds a reference, as
    // FinalConstruct does.
    KwPlugIn_ObjectCreated();
    *out = new (block) CEditListPersistStream(owner);
    return S_OK;
}

STDMETHODIMP CEditListPersistStream::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is the owner's (COM identity), like every interface but the two of persistence.
    if (IsEqualIID(riid, IID_IPersistStream) || IsEqualIID(riid, IID_IPersist)) {
        *ppv = static_cast<IPersistStream *>(this);
        // Going through AddRef, and not raising the count alone, makes this client hold the owner
        // as well.
        AddRef();
        return S_OK;
    }
    return m_owner ? m_owner->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEditListPersistStream::AddRef() { return TearOffAddRef(this); }
STDMETHODIMP_(ULONG) CEditListPersistStream::Release() { return TearOffRelease(this); }

STDMETHODIMP CEditListPersistStream::GetClassID(CLSID *clsid)
{
    // Both tests come before the write, so *clsid is untouched on failure.
    if (!clsid) return E_POINTER;
    if (!m_owner) return E_UNEXPECTED;
    *clsid = m_owner->m_classId;
    return S_OK;
}

STDMETHODIMP CEditListPersistStream::IsDirty() { return m_owner ? m_owner->IsDirty() : E_UNEXPECTED; }

STDMETHODIMP CEditListPersistStream::Load(IStream *stream)
{
    return m_owner ? m_owner->LoadSettings(stream) : E_UNEXPECTED;
}

STDMETHODIMP CEditListPersistStream::Save(IStream *stream, BOOL clearDirty)
{
    // The dirty state is the owner's too, so clearDirty is handed on along with the stream.
    return m_owner ? m_owner->SaveSettings(stream, clearDirty) : E_UNEXPECTED;
}

STDMETHODIMP CEditListPersistStream::GetSizeMax(ULARGE_INTEGER *size)
{
    return m_owner ? m_owner->GetSettingsSize(size) : E_UNEXPECTED;
}

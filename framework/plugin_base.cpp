// The plug-in base object: COM identity, construction, the host link and destruction.
#include "framework/plugin_base.h"

#include <new>
#include <stddef.h>
#include <string.h>

namespace {

// Counts constructed plug-in objects: the constructor raises it and the destructor lowers it,
// through the functions below.
LONG g_liveObjects;

const WCHAR kClipboardFormat[] = L"Zelvane QMX 1.0";

template <class T> void ReleaseAndClear(T *&p)
{
    if (p) {
        // The member is cleared before Release, because Release can run code that comes back to
        // this object and must not find the old pointer there.
        T *q = p;
        p = nullptr;
        q->Release();
    }
}

// The track list's items: {track id, the track's block list, 0}.
struct TrackItem {
    DWORD trackId;
    tKWLIST *blocks;
    DWORD reserved;
};

void DestroyList(tKWLIST *&list)
{
    if (list) {
        KwList_Destroy(list);
        list = nullptr;
    }
}

}  // namespace

// Blocks arrive zero-filled, and the constructor counts on that for members it does not set. Free
// them with KwPlugIn_FreeObject, not with delete.
void *KwPlugIn_AllocObject(SIZE_T size)
{
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
    if (!h) return nullptr;
    void *p = GlobalLock(h);
    if (!p) GlobalFree(h);
    return p;
}

void KwPlugIn_FreeObject(void *block)
{
    if (!block) return;
    // The handle is looked up from the address, so callers need to keep only the object pointer.
    HGLOBAL h = GlobalHandle(block);
    if (!h) return;
    GlobalUnlock(h);
    GlobalFree(h);
}

// Exchanging 0 for 0 changes nothing and gives an atomic read.
LONG KwPlugIn_GetLiveObjectCount() { return InterlockedCompareExchange(&g_liveObjects, 0, 0); }
void KwPlugIn_ObjectCreated() { InterlockedIncrement(&g_liveObjects); }
void KwPlugIn_ObjectDestroyed() { InterlockedDecrement(&g_liveObjects); }

// ---------------------------------------------------------------------------
// Construction and destruction

CMidiPlugInBase::CMidiPlugInBase(IUnknown * /*owner: the class factory, not kept*/)
{
    // The memory arrives zero-filled; set what is not zero.
    m_refCount = 0;
    m_notifySink = nullptr;
    m_transportSink = nullptr;
    m_pages = nullptr;
    m_inputSink = nullptr;
    m_persist = nullptr;
    m_page = nullptr;
    m_notifyCookie = 0;
    m_transportCookie = 0;
    m_stateFlags = 0;
    m_rowLongestNote = -1;
    m_pendingDeleteSet = nullptr;
    m_dataGeneration = 0;
    m_timeBase = 0;
    // Attach masks the host's capability word with this value, so the host gets 0 back until the
    // mask is changed.
    m_capabilityMask = 0;
    // Both filters start fully open: every kind and every bit of the channel mask.
    m_shownKinds = MIDI_KINDS_ALL;
    m_channelMask = 0xFFFFFFFFu;
    m_currentTrack = -1;
    m_currentBlock = -1;
    m_outPortId = -1;
    m_inPortId = -1;
    m_outPortCount = 0;
    m_outPorts = nullptr;
    m_inPortCount = 0;
    m_inPorts = nullptr;
    m_eventStore = nullptr;
    m_propertySets = nullptr;
    m_timeConverter = nullptr;
    m_portList = nullptr;
    m_host = nullptr;
    m_output = nullptr;
    // Tells the destructor whether the critical section exists. An object whose FinalConstruct
    // never ran must neither enter nor delete it.
    m_queueLockMade = false;
    KwPlugIn_ObjectCreated();
}

// The order matters: Detach needs the sinks to unadvise, so it comes before ReleaseFaces, and the
// lock is deleted only after the queue it guards has been taken away.
CMidiPlugInBase::~CMidiPlugInBase()
{
    CMidiPlugInBase::OnBeforeDestroy();   // the object is already the base here
    DestroyPendingLists();   // frees the buffers the queued records own
    DestroyList(m_rowList);
    if (m_trackList) {
        for (int i = 0; i < m_trackList->count; ++i) {
            TrackItem *t = (TrackItem *)((BYTE *)m_trackList->storage + i * m_trackList->itemSize);
            // Each track item owns its block list; destroying the track list alone would leak
            // them.
            DestroyList(t->blocks);
        }
        DestroyList(m_trackList);
    }
    CMidiPlugInBase::Detach();
    if (m_queueLockMade) EnterCriticalSection(&m_queueLock);
    // The pointer is taken and cleared under the lock, so a thread using the queue under that lock
    // finishes first and a later one finds null. The list is then destroyed outside the lock.
    tKWLIST *queue = m_notifyQueue;
    m_notifyQueue = nullptr;
    if (m_queueLockMade) LeaveCriticalSection(&m_queueLock);
    DestroyList(queue);
    ReleaseFaces();
    // The port names are separate allocations and must go before the arrays that point to them.
    for (DWORD i = 0; m_outPorts && i < m_outPortCount; ++i) CoTaskMemFree(m_outPorts[i].name);
    CoTaskMemFree(m_outPorts);
    m_outPorts = nullptr;
    m_outPortCount = 0;
    for (DWORD i = 0; m_inPorts && i < m_inPortCount; ++i) CoTaskMemFree(m_inPorts[i].name);
    CoTaskMemFree(m_inPorts);
    m_inPorts = nullptr;
    m_inPortCount = 0;
    if (m_queueLockMade) {
        DeleteCriticalSection(&m_queueLock);
        m_queueLockMade = false;
    }
    KwPlugIn_ObjectDestroyed();
}

void CMidiPlugInBase::ReleaseFaces()
{
    // A host that still holds a sink or the pages tear-off must not reach this object.
    if (m_notifySink) m_notifySink->m_owner = nullptr;
    if (m_transportSink) m_transportSink->m_owner = nullptr;
    if (m_pages) m_pages->m_owner = nullptr;
    ReleaseAndClear(m_notifySink);
    ReleaseAndClear(m_transportSink);
    ReleaseAndClear(m_pages);
    ReleaseAndClear(m_inputSink);
    ReleaseAndClear(m_persist);
}

// With freeMemory FALSE only the destructor runs and the block stays with the caller. TRUE
// requires a block from KwPlugIn_AllocObject.
void CMidiPlugInBase::DeleteThis(BOOL freeMemory)
{
    this->~CMidiPlugInBase();
    if (freeMemory) KwPlugIn_FreeObject(this);
}

// Second stage of construction, for the steps that can fail. It makes the lock, then the two sinks
// and the pages object; Attach later reports E_UNEXPECTED if a sink is missing.
HRESULT CMidiPlugInBase::FinalConstruct()
{
    // The flag keeps a repeated call from initializing a critical section that is already in use.
    if (!m_queueLockMade) {
        InitializeCriticalSection(&m_queueLock);
        m_queueLockMade = true;
    }
    OnBeforeConstruct();
    HRESULT hr = CMidiNotifySink::Create(this, &m_notifySink);
    if (SUCCEEDED(hr)) hr = m_notifySink->Init();
    if (SUCCEEDED(hr)) hr = CMidiTransportSink::Create(this, &m_transportSink);
    if (SUCCEEDED(hr)) hr = m_transportSink->Init();
    if (SUCCEEDED(hr)) hr = CMidiPlugInPages::Create(this, &m_pages);
    // The faces are undone here, but the lock stays and is deleted by the destructor.
    if (FAILED(hr)) {
        ReleaseAndClear(m_notifySink);
        ReleaseAndClear(m_transportSink);
        ReleaseAndClear(m_pages);
        return hr;
    }
    // Windows gives the same id for the same name in every process, so changing the string would
    // stop data exchange with copies that use the old one.
    m_clipboardFormat = RegisterClipboardFormatW(kClipboardFormat);
    return S_OK;
}

// ---------------------------------------------------------------------------
// IUnknown

STDMETHODIMP CMidiPlugInBase::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the IMidiPlugIn pointer each time, since COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiPlugIn)) {
        *ppv = static_cast<IMidiPlugIn *>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IPlugInLanguage)) {
        *ppv = static_cast<IPlugInLanguage *>(&m_language);
        AddRef();
        return S_OK;
    }
    // The base constructor leaves m_inputSink and m_persist null, so without a face set later
    // these requests end in E_NOINTERFACE.
    if (IsEqualIID(riid, IID_IMidiInputSink) && m_inputSink) return m_inputSink->QueryInterface(riid, ppv);
    if ((IsEqualIID(riid, IID_IPersistStream) || IsEqualIID(riid, IID_IPersist)) && m_persist)
        return m_persist->QueryInterface(riid, ppv);
    // The tear-off hands every other interface back here: ask it for its own one only.
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages) && m_pages) return m_pages->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMidiPlugInBase::AddRef()
{
    return (ULONG)InterlockedIncrement(&m_refCount);
}

// The count starts at 0, so a creator must take a reference before anything pairs AddRef with
// Release, or the object is destroyed early. The result is returned from the local n because the
// object no longer exists after DeleteThis.
STDMETHODIMP_(ULONG) CMidiPlugInBase::Release()
{
    LONG n = InterlockedDecrement(&m_refCount);
    if (n == 0) DeleteThis(TRUE);
    return (ULONG)n;
}

// ---------------------------------------------------------------------------
// The host link

STDMETHODIMP CMidiPlugInBase::Attach(IUnknown *host, IMidiOutput *output, DWORD flags, DWORD reserved,
                                     DWORD *capabilities)
{
    // Done before the host is checked, so the word is masked even when Attach fails.
    if (capabilities) *capabilities &= m_capabilityMask;
    if (m_host) CMidiPlugInBase::Detach();   // a second Attach must not leak the first host
    if (!host) {
        Detach();
        return E_POINTER;
    }
    m_host = host;
    m_host->AddRef();
    // The output is optional; m_output stays null without it.
    if (output) {
        m_output = output;
        m_output->AddRef();
    }
    // The four host interfaces are all required. The first failure skips the remaining steps and
    // keeps its code.
    HRESULT hr = host->QueryInterface(IID_IMidiEventStore, (void **)&m_eventStore);
    if (SUCCEEDED(hr)) hr = host->QueryInterface(IID_IMidiPropertySets, (void **)&m_propertySets);
    if (SUCCEEDED(hr)) hr = host->QueryInterface(IID_IMidiTimeConverter, (void **)&m_timeConverter);
    if (SUCCEEDED(hr)) hr = host->QueryInterface(IID_IMidiPortList, (void **)&m_portList);
    if (SUCCEEDED(hr)) {
        m_notifyCookie = 0;
        hr = m_notifySink ? m_notifySink->Advise(host, &m_notifyCookie) : E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        m_transportCookie = 0;
        hr = m_transportSink ? m_transportSink->Advise(host, &m_transportCookie) : E_UNEXPECTED;
    }
    if (FAILED(hr)) {
        // Gives back whatever was obtained so far; Detach copes with a link that is only partly
        // made.
        Detach();
        return hr;
    }
    return S_OK;
}

// Can be called repeatedly: each pointer and cookie is cleared as it is given up, so a second call
// finds nothing to do.
STDMETHODIMP CMidiPlugInBase::Detach()
{
    ReleaseAndClear(m_eventStore);
    ReleaseAndClear(m_propertySets);
    ReleaseAndClear(m_portList);
    ReleaseAndClear(m_timeConverter);
    // Unadvise needs both the sink and the host, which is why m_host is released last.
    if (m_notifyCookie) {
        if (m_notifySink && m_host) m_notifySink->Unadvise(m_host, m_notifyCookie);
        m_notifyCookie = 0;
    }
    if (m_transportCookie) {
        if (m_transportSink && m_host) m_transportSink->Unadvise(m_host, m_transportCookie);
        m_transportCookie = 0;
    }
    ReleaseAndClear(m_output);
    ReleaseAndClear(m_host);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Base versions of the overridable operations

HRESULT CMidiPlugInBase::OnMidiInput(IMidiInputSource *, const MidiInputInfo *) { return E_NOTIMPL; }
HRESULT CMidiPlugInBase::GetInputSinkInfo(DWORD *, DWORD *, DWORD *) { return E_NOTIMPL; }
HRESULT CMidiPlugInBase::SetInputSinkMode(DWORD) { return E_NOTIMPL; }
// Both answers are success codes, so callers must compare with S_OK to learn whether there are
// changes.
HRESULT CMidiPlugInBase::IsDirty() { return m_dirty ? S_OK : S_FALSE; }
HRESULT CMidiPlugInBase::LoadSettings(IStream *) { return E_NOTIMPL; }
HRESULT CMidiPlugInBase::SaveSettings(IStream *, BOOL) { return E_NOTIMPL; }
HRESULT CMidiPlugInBase::GetSettingsSize(ULARGE_INTEGER *) { return E_NOTIMPL; }
HRESULT CMidiPlugInBase::OnBeforeDestroy() { return 0; }
HRESULT CMidiPlugInBase::OnBeforeConstruct() { return 0; }

// ---------------------------------------------------------------------------
// The language face

HRESULT CMidiPlugInBase::SetLanguage(LCID lcid)
{
    // The kernel object switches to the language module exactly when the LCID is not English.
    return KwLang_UpdateKernelLCID(g_hKwKernelLang, lcid, 0) ? S_OK : E_FAIL;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// m_language is a member embedded in the plug-in, so subtracting its offset from its own address
// gives the plug-in. This holds only for that member; a LanguageFace created elsewhere would yield
// a wrong pointer.
CMidiPlugInBase *CMidiPlugInBase::LanguageFace::Owner()
{
    return reinterpret_cast<CMidiPlugInBase *>(reinterpret_cast<BYTE *>(this) -
                                               offsetof(CMidiPlugInBase, m_language));
}
#pragma GCC diagnostic pop

// The face has no count of its own: all three IUnknown calls go to the plug-in, so a held language
// pointer keeps the whole object alive.
STDMETHODIMP CMidiPlugInBase::LanguageFace::QueryInterface(REFIID riid, void **ppv)
{
    return Owner()->QueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) CMidiPlugInBase::LanguageFace::AddRef() { return Owner()->AddRef(); }
STDMETHODIMP_(ULONG) CMidiPlugInBase::LanguageFace::Release() { return Owner()->Release(); }
STDMETHODIMP CMidiPlugInBase::LanguageFace::SetLanguage(LCID lcid) { return Owner()->SetLanguage(lcid); }

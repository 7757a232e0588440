// The two connection-point sinks through which the host reaches the plug-in object.
// The owner holds one reference to each; they hold none on the owner, which clears their
// owner pointer before it goes so that a late call from the host finds no freed object.
#include "framework/plugin_base.h"

#include <new>

namespace {

// Carries host callbacks to the plug-in object: OnNotify ends in the owner's Notify and
// OnTransport in its OnTransportNotify. Create hands out a sink holding one reference, Advise
// registers it at the host's connection point for its interface, and the cookie that returns is
// what Unadvise later needs. Both sinks share the helpers below for finding the point, connecting,
// disconnecting and releasing. When the last reference goes, the block returns to the allocator it
// came from.
HRESULT FindPoint(IUnknown *host, REFIID iid, IConnectionPoint **point)
{
    *point = nullptr;
    if (!host) return E_POINTER;
    IConnectionPointContainer *container = nullptr;
    HRESULT hr = host->QueryInterface(IID_IConnectionPointContainer, (void **)&container);
    if (FAILED(hr)) return hr;
    if (!container) return E_POINTER;
    hr = container->FindConnectionPoint(iid, point);
    // The container is needed only for the lookup; the point carries a reference of its own.
    container->Release();
    // A success without a point becomes a failure, so that callers can use the point after testing
    // the result alone.
    if (SUCCEEDED(hr) && !*point) hr = E_POINTER;
    return hr;
}

// The point can be released right after Advise, since the cookie is enough to end the connection
// later. The connection holds its own reference to the sink until then.
HRESULT AdviseOn(IUnknown *host, REFIID iid, IUnknown *sink, DWORD *cookie)
{
    IConnectionPoint *point = nullptr;
    HRESULT hr = FindPoint(host, iid, &point);
    if (FAILED(hr)) return hr;
    hr = point->Advise(sink, cookie);
    point->Release();
    return hr;
}

// The point is looked up afresh, so the host, interface and cookie must be those of the matching
// AdviseOn.
HRESULT UnadviseOn(IUnknown *host, REFIID iid, DWORD cookie)
{
    IConnectionPoint *point = nullptr;
    HRESULT hr = FindPoint(host, iid, &point);
    if (FAILED(hr)) return hr;
    hr = point->Unadvise(cookie);
    point->Release();
    return hr;
}

// The sinks have nothing to destroy: freeing the block is their whole destructor.
ULONG ReleaseSink(void *sink, LONG &count)
{
    // The count lies inside the block that may be freed, so only the local copy is used
    // afterwards.
    LONG n = InterlockedDecrement(&count);
    if (n == 0) {
        KwPlugIn_FreeObject(sink);
        KwPlugIn_ObjectDestroyed();
    }
    return (ULONG)n;
}

}  // namespace

// ---- notify sink

HRESULT CMidiNotifySink::Create(CMidiPlugInBase *owner, CMidiNotifySink **out)
{
    *out = nullptr;
    // The block must come from KwPlugIn_AllocObject because ReleaseSink gives it back with
    // KwPlugIn_FreeObject.
    void *block = KwPlugIn_AllocObject(sizeof(CMidiNotifySink));
    if (!block) return E_OUTOFMEMORY;
    // Counted only once the memory is there, to balance the KwPlugIn_ObjectDestroyed in
    // ReleaseSink.
    KwPlugIn_ObjectCreated();
    *out = new (block) CMidiNotifySink(owner);
    (*out)->AddRef();
    return S_OK;
}

// The count starts at 0; the AddRef in Create makes it 1, and that reference belongs to the
// caller.
CMidiNotifySink::CMidiNotifySink(CMidiPlugInBase *owner) : m_refCount(0), m_owner(owner) {}

STDMETHODIMP CMidiNotifySink::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiNotifySink)) {
        *ppv = static_cast<IMidiNotifySink *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMidiNotifySink::AddRef() { return (ULONG)InterlockedIncrement(&m_refCount); }
STDMETHODIMP_(ULONG) CMidiNotifySink::Release() { return ReleaseSink(this, m_refCount); }

STDMETHODIMP CMidiNotifySink::OnNotify(const MidiNotifyRecord *record)
{
    if (!m_owner) return E_UNEXPECTED;
    if (!record) return E_POINTER;
    // TRUE marks the record as coming from the host, which lets the handlers queue it and Notify
    // post to the page.
    return m_owner->Notify(record, TRUE);
}

HRESULT CMidiNotifySink::Init() { return 0; }

HRESULT CMidiNotifySink::Advise(IUnknown *host, DWORD *cookie)
{
    return AdviseOn(host, IID_IMidiNotifySink, static_cast<IMidiNotifySink *>(this), cookie);
}

HRESULT CMidiNotifySink::Unadvise(IUnknown *host, DWORD cookie)
{
    return UnadviseOn(host, IID_IMidiNotifySink, cookie);
}

// ---- transport sink

HRESULT CMidiTransportSink::Create(CMidiPlugInBase *owner, CMidiTransportSink **out)
{
    *out = nullptr;
    void *block = KwPlugIn_AllocObject(sizeof(CMidiTransportSink));
    if (!block) return E_OUTOFMEMORY;
    KwPlugIn_ObjectCreated();
    *out = new (block) CMidiTransportSink(owner);
    (*out)->AddRef();
    return S_OK;
}

CMidiTransportSink::CMidiTransportSink(CMidiPlugInBase *owner) : m_refCount(0), m_owner(owner) {}

STDMETHODIMP CMidiTransportSink::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMidiTransportSink)) {
        *ppv = static_cast<IMidiTransportSink *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMidiTransportSink::AddRef() { return (ULONG)InterlockedIncrement(&m_refCount); }
STDMETHODIMP_(ULONG) CMidiTransportSink::Release() { return ReleaseSink(this, m_refCount); }

STDMETHODIMP CMidiTransportSink::OnTransport(DWORD a, DWORD b)
{
    // The owner pointer is null once the owner has gone, while the host may still hold the sink.
    if (!m_owner) return E_UNEXPECTED;
    return m_owner->OnTransportNotify(a, b);
}

HRESULT CMidiTransportSink::Init() { return 0; }

HRESULT CMidiTransportSink::Advise(IUnknown *host, DWORD *cookie)
{
    return AdviseOn(host, IID_IMidiTransportSink, static_cast<IMidiTransportSink *>(this), cookie);
}

// Needs the cookie from this sink's own Advise; the one for the notify sink belongs to another
// connection point.
HRESULT CMidiTransportSink::Unadvise(IUnknown *host, DWORD cookie)
{
    return UnadviseOn(host, IID_IMidiTransportSink, cookie);
}

// The property-page base and the plug-in's side of the link to its page.
#include "framework/page_base.h"

#include <new>

namespace {
template <class T> void ReleaseAndClear(T *&p)
{
    if (p) {
        T *q = p;
        p = nullptr;
        q->Release();
    }
}
}  // namespace

// ---- plug-in side

HRESULT CMidiPlugInBase::AttachPage(CMidiPlugInPageBase *page)
{
    CMidiPlugInPageBase *previous = m_page;
    m_page = page;
    if (page) page->AddRef();
    if (previous) previous->Release();
    return S_OK;
}

HRESULT CMidiPlugInBase::DetachPage(CMidiPlugInPageBase *page)
{
    if (!page && m_page) return E_UNEXPECTED;
    ReleaseAndClear(m_page);
    return S_OK;
}

// ---- page

CMidiPlugInPageBase::CMidiPlugInPageBase(IUnknown *owner)
    : m_refCount(0), m_owner(owner), m_plugIn(nullptr), m_site(nullptr), m_window(nullptr), m_derived{0, 0}
{
    if (m_owner) m_owner->AddRef();
    KwPlugIn_ObjectCreated();
}

CMidiPlugInPageBase::~CMidiPlugInPageBase()
{
    ReleaseAndClear(m_site);
    ReleaseAndClear(m_owner);
    ReleaseAndClear(m_plugIn);
    KwPlugIn_ObjectDestroyed();
}

void CMidiPlugInPageBase::DeleteThis(BOOL freeMemory)
{
    this->~CMidiPlugInPageBase();
    if (freeMemory) KwPlugIn_FreeObject(this);
}

STDMETHODIMP CMidiPlugInPageBase::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPage)) {
        *ppv = static_cast<IPropertyPage *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMidiPlugInPageBase::AddRef() { return (ULONG)InterlockedIncrement(&m_refCount); }

STDMETHODIMP_(ULONG) CMidiPlugInPageBase::Release()
{
    LONG n = InterlockedDecrement(&m_refCount);
    if (n == 0) {
        DeleteThis(TRUE);
    } else if (n == 1 && m_plugIn && PlugIn()->m_page == this) {
        // The last outside reference is gone and only the plug-in's remains: a host that never
        // called SetObjects(0) (the system's property frame does not) would leave both alive.
        // The page holds itself while it lets the plug-in go, then goes with that reference.
        InterlockedIncrement(&m_refCount);
        SetObjects(0, nullptr);
        return Release();
    }
    return (ULONG)n;
}

STDMETHODIMP CMidiPlugInPageBase::SetPageSite(IPropertyPageSite *site)
{
    ReleaseAndClear(m_site);
    m_site = site;   // the derived page takes the reference
    return S_OK;
}

STDMETHODIMP CMidiPlugInPageBase::Activate(HWND, LPCRECT rect, BOOL)
{
    if (!rect) return E_POINTER;
    if (!m_plugIn) return E_UNEXPECTED;
    CMidiPlugInBase *plugIn = PlugIn();
    // What was queued while no page was shown is thrown away; a rebuild from scratch replaces it.
    HRESULT drained = plugIn->DrainNotifyQueue(TRUE);
    DWORD currentId = plugIn->GetCurrentTrackId();
    HRESULT hr = plugIn->RebuildTrackList(drained == 0);
    plugIn->ReselectCurrentTrack(currentId);
    return hr;
}

STDMETHODIMP CMidiPlugInPageBase::Deactivate()
{
    if (!m_window) return E_UNEXPECTED;
    HWND w = m_window;
    m_window = nullptr;
    DestroyWindow(w);
    return S_OK;
}

STDMETHODIMP CMidiPlugInPageBase::GetPageInfo(PROPPAGEINFO *) { return E_NOTIMPL; }

STDMETHODIMP CMidiPlugInPageBase::SetObjects(ULONG count, IUnknown **objects)
{
    if (count == 0) {
        if (m_plugIn) {
            PlugIn()->DetachPage(this);
            ReleaseAndClear(m_plugIn);
        }
        return S_OK;
    }
    if (count != 1 || !objects || !objects[0]) return E_UNEXPECTED;
    // The plug-in let go of must not keep this page: it would hold it (and through it the new
    // plug-in) for ever, and post its own changes to this window.
    if (m_plugIn && PlugIn()->m_page == this) PlugIn()->DetachPage(this);
    ReleaseAndClear(m_plugIn);
    HRESULT hr = objects[0]->QueryInterface(IID_IMidiPlugIn, (void **)&m_plugIn);
    if (SUCCEEDED(hr) && m_plugIn) PlugIn()->AttachPage(this);
    return hr;
}

STDMETHODIMP CMidiPlugInPageBase::Show(UINT command)
{
    ShowWindow(m_window, (int)command);
    return S_OK;
}

STDMETHODIMP CMidiPlugInPageBase::Move(LPCRECT rect)
{
    if (rect) MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CMidiPlugInPageBase::IsPageDirty() { return S_FALSE; }
STDMETHODIMP CMidiPlugInPageBase::Apply() { return S_OK; }
STDMETHODIMP CMidiPlugInPageBase::Help(LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP CMidiPlugInPageBase::TranslateAccelerator(MSG *) { return S_FALSE; }

HRESULT CMidiPlugInPageBase::Init() { return 0; }

// The post bits are shared with host threads: taken and given back atomically, so that two
// threads never both post.
HRESULT CMidiPlugInPageBase::PostPositionChanged(DWORD, DWORD)
{
    CMidiPlugInBase *plugIn = PlugIn();
    HWND window = m_window;
    if (!plugIn || !window) return 0;
    DWORD before = __atomic_fetch_or(&plugIn->m_stateFlags, KWPLUGIN_POSITION_POSTED, __ATOMIC_SEQ_CST);
    if (before & KWPLUGIN_POSITION_POSTED) return 0;
    if (!PostMessageW(window, KWPAGE_MSG_POSITION_CHANGED, 0, 0))
        __atomic_fetch_and(&plugIn->m_stateFlags, ~KWPLUGIN_POSITION_POSTED, __ATOMIC_SEQ_CST);
    return 0;
}

HRESULT CMidiPlugInPageBase::PostTracksChanged(const MidiNotifyRecord *record)
{
    CMidiPlugInBase *plugIn = PlugIn();
    if (!plugIn || !record) return 0;
    HWND window = m_window;
    if (window) {
        DWORD before = __atomic_fetch_or(&plugIn->m_stateFlags, KWPLUGIN_DATA_POSTED, __ATOMIC_SEQ_CST);
        if (!(before & KWPLUGIN_DATA_POSTED)) {
            DWORD flags = record->changeFlags;
            if (!PostMessageW(window, KWPAGE_MSG_DATA_CHANGED, flags >> 31, (LPARAM)flags))
                __atomic_fetch_and(&plugIn->m_stateFlags, ~KWPLUGIN_DATA_POSTED, __ATOMIC_SEQ_CST);
        }
    }
    if (plugIn->m_stateFlags & KWPLUGIN_DATA_POSTED)
        __atomic_fetch_and(&plugIn->m_stateFlags, ~KWPLUGIN_REFRESH_PENDING, __ATOMIC_SEQ_CST);
    return 0;
}

HRESULT CMidiPlugInPageBase::OnMidiInput(const MidiEventRecord *) { return E_NOTIMPL; }

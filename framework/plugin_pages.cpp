// The property-pages tear-off of the plug-in object (ISpecifyPropertyPages).
//
// Every reference beyond the owner's own one also holds the owner, so a host that keeps
// only the tear-off cannot outlive the object it forwards to.
#include "framework/plugin_base.h"

#include <new>

HRESULT CMidiPlugInPages::Create(CMidiPlugInBase *owner, CMidiPlugInPages **out)
{
    *out = nullptr;
    void *block = KwPlugIn_AllocObject(sizeof(CMidiPlugInPages));
    if (!block) return E_OUTOFMEMORY;
    CMidiPlugInPages *pages = new (block) CMidiPlugInPages(owner);
    pages->AddRef();   // the owner's reference
    *out = pages;
    return S_OK;
}

CMidiPlugInPages::CMidiPlugInPages(CMidiPlugInBase *owner) : m_refCount(0), m_owner(owner) {}

STDMETHODIMP CMidiPlugInPages::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_ISpecifyPropertyPages)) {
        *ppv = static_cast<ISpecifyPropertyPages *>(this);
        AddRef();
        return S_OK;
    }
    // COM identity: IUnknown and every other interface are the owner's.
    return m_owner ? m_owner->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMidiPlugInPages::AddRef()
{
    LONG n = InterlockedIncrement(&m_refCount);
    if (n > 1 && m_owner) m_owner->AddRef();
    return (ULONG)n;
}

STDMETHODIMP_(ULONG) CMidiPlugInPages::Release()
{
    CMidiPlugInBase *owner = m_owner;
    LONG n = InterlockedDecrement(&m_refCount);
    if (n == 0) {
        this->~CMidiPlugInPages();
        KwPlugIn_FreeObject(this);
    } else if (owner) {
        owner->Release();   // may destroy the owner, which drops the last reference to this block
    }
    return (ULONG)n;
}

STDMETHODIMP CMidiPlugInPages::GetPages(CAUUID *pages)
{
    if (!m_owner) return E_UNEXPECTED;
    return m_owner->GetPages(pages);
}

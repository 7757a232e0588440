// The editor's property page.
#include "editlist/page.h"
#include "framework/plugin_base.h"

#include <new>

HRESULT CEditListPage::CreateInstance(IUnknown *factory, REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    void *block = KwPlugIn_AllocObject(sizeof(CEditListPage));
    if (!block) return E_OUTOFMEMORY;
    CEditListPage *page = new (block) CEditListPage(factory);
    page->AddRef();
    HRESULT hr = page->QueryInterface(riid, ppv);
    page->Release();   // a refused query destroys the page
    return hr;
}

CEditListPage::CEditListPage(IUnknown *owner) : m_refCount(0), m_owner(owner)
{
    if (m_owner) m_owner->AddRef();
    KwPlugIn_ObjectCreated();
}

CEditListPage::~CEditListPage()
{
    if (m_owner) {
        IUnknown *o = m_owner;
        m_owner = nullptr;
        o->Release();
    }
    KwPlugIn_ObjectDestroyed();
}

STDMETHODIMP CEditListPage::QueryInterface(REFIID riid, void **ppv)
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

STDMETHODIMP_(ULONG) CEditListPage::AddRef() { return (ULONG)InterlockedIncrement(&m_refCount); }

STDMETHODIMP_(ULONG) CEditListPage::Release()
{
    LONG n = InterlockedDecrement(&m_refCount);
    if (n == 0) {
        this->~CEditListPage();
        KwPlugIn_FreeObject(this);
    }
    return (ULONG)n;
}

STDMETHODIMP CEditListPage::SetPageSite(IPropertyPageSite *) { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::Activate(HWND, LPCRECT, BOOL) { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::Deactivate() { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::GetPageInfo(PROPPAGEINFO *) { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::SetObjects(ULONG, IUnknown **) { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::Show(UINT) { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::Move(LPCRECT) { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::IsPageDirty() { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::Apply() { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::Help(LPCOLESTR) { return E_NOTIMPL; }
STDMETHODIMP CEditListPage::TranslateAccelerator(MSG *) { return E_NOTIMPL; }

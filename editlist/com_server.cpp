// The module's face to Windows and COM: DllMain, the class objects and their cache.
#include "editlist/editlist.h"
#include "editlist/page.h"
#include "editlist/plugin.h"
#include "controls/controls.h"
#include "framework/plugin_base.h"

#include <new>

// Serves the module's two COM classes through cached class objects, and handles process attach,
// process detach and registration. DllGetClassObject picks a cache slot by CLSID, fills it on the
// first request and gives the caller a further reference through QueryInterface; the factory then
// passes CreateInstance on to the plug-in or page class. Two counts decide lifetime: a factory's
// reference count, of which the cache owns one, and a lock count per class that LockServer
// changes. DllCanUnloadNow reads both, while EditList_ReleaseFactories empties a slot when its
// class has no locks.
HINSTANCE g_hEditListInstance;

namespace {

// A class object: table pointer, count, the CLSID it was made for.
class CEditListFactoryBase : public IClassFactory {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return (ULONG)InterlockedIncrement(&m_refCount); }
    STDMETHOD_(ULONG, Release)() override
    {
        // The result is kept in a local because the object's memory may be gone by the time the
        // value is returned.
        LONG n = InterlockedDecrement(&m_refCount);
        if (n == 0) KwPlugIn_FreeObject(this);   // nothing else to destroy
        return (ULONG)n;
    }
    STDMETHOD(LockServer)(BOOL lock) override
    {
        LONG &count = Locks();
        if (lock) {
            InterlockedIncrement(&count);
        } else {
            LONG n = count;
            // Unlocking stops at zero instead of going negative. If two threads unlock a count of
            // 1, one swaps it to 0; the other gets 0 back as the value seen, takes that as n and
            // leaves the loop.
            while (n > 0) {
                LONG seen = InterlockedCompareExchange(&count, n - 1, n);
                if (seen == n) break;
                n = seen;
            }
        }
        return S_OK;
    }
    // Lets the shared LockServer work on the counter of the concrete class.
    virtual LONG &Locks() = 0;

    // 1 means that the cache alone holds the factory; FactoryInUse takes anything higher as an
    // outside holder.
    LONG m_refCount;
    CLSID m_clsid;
};

// Counted per class, so a lock on one class does not keep the other's factory in the cache.
LONG g_plugInLocks;
LONG g_pageLocks;

class CEditListPlugInFactory : public CEditListFactoryBase {
public:
    STDMETHOD(CreateInstance)(IUnknown *, REFIID riid, void **ppv) override
    {
        return CEditListPlugIn::CreateInstance(this, riid, ppv);
    }
    LONG &Locks() override { return g_plugInLocks; }
};

class CEditListPageFactory : public CEditListFactoryBase {
public:
    STDMETHOD(CreateInstance)(IUnknown *, REFIID riid, void **ppv) override
    {
        return CEditListPage::CreateInstance(this, riid, ppv);
    }
    LONG &Locks() override { return g_pageLocks; }
};

// Each filled slot owns one reference, given back by EditList_ReleaseFactories.
IClassFactory *g_plugInFactory;
IClassFactory *g_pageFactory;

template <class T> HRESULT CreateFactory(REFCLSID clsid, IClassFactory **out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // The block comes from the framework's allocator, so Release returns it with
    // KwPlugIn_FreeObject; delete would not match.
    void *block = KwPlugIn_AllocObject(sizeof(T));
    if (!block) return E_OUTOFMEMORY;
    T *factory = new (block) T();
    factory->m_refCount = 0;
    factory->m_clsid = clsid;
    factory->AddRef();   // the cache's reference
    *out = factory;
    return S_OK;
}

// A class object that someone besides the cache holds is still in use.
bool FactoryInUse(IClassFactory *factory)
{
    return factory && static_cast<CEditListFactoryBase *>(factory)->m_refCount > 1;
}

}  // namespace

HRESULT EditListPlugInFactory_Create(IClassFactory **out)
{
    return CreateFactory<CEditListPlugInFactory>(CLSID_EditListPlugIn, out);
}

HRESULT EditListPageFactory_Create(IClassFactory **out)
{
    return CreateFactory<CEditListPageFactory>(CLSID_EditListPage, out);
}

// Locale 0 gives 11 and 13, locale 1 gives 12 and 14, and other values give 0 for both. Either
// pointer may be null.
void EditList_LogoBitmapIds(DWORD locale, UINT *logoId, UINT *hoverId)
{
    UINT logo = 0, hover = 0;
    if (locale == 0) {
        logo = 11;
        hover = 13;
    } else if (locale == 1) {
        logo = 12;
        hover = 14;
    }
    if (logoId) *logoId = logo;
    if (hoverId) *hoverId = hover;
}

BOOL EditList_ProcessAttach(HINSTANCE instance)
{
    g_hEditListInstance = instance;
    BOOL started = KwKernel_DllAttach(instance);
    UINT logo, hover;
    EditList_LogoBitmapIds(KwGetLocale(), &logo, &hover);
    KwMsgBoxSetAppData(instance, nullptr, L"MIDI List Editor");
    if (KwLogo_RegisterClass(instance, L"kweditlistBld571LogoClass")) KwLogo_SetBitmapIds(logo, hover);
    SpreadInitialize(instance, L"kweditlistBld571SpreadClass");
    SpinnerInitialize(instance, L"kweditlistBld571SpinnerClass");
    return started >= 0 ? TRUE : FALSE;
}

void EditList_ReleaseFactories()
{
    if (g_plugInFactory && g_plugInLocks == 0) {
        IClassFactory *f = g_plugInFactory;
        // The slot is cleared before Release, so it never points at a factory that this call has
        // just freed.
        g_plugInFactory = nullptr;
        f->Release();
    }
    if (g_pageFactory && g_pageLocks == 0) {
        IClassFactory *f = g_pageFactory;
        g_pageFactory = nullptr;
        f->Release();
    }
}

void EditList_ProcessDetach(HINSTANCE instance)
{
    // Goes before KwKernel_Terminate because dropping the last reference still calls the
    // framework's KwPlugIn_FreeObject.
    EditList_ReleaseFactories();
    KwKernel_Terminate(instance);
    g_hEditListInstance = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // A FALSE from here makes the loader reject the module.
        return EditList_ProcessAttach(instance);
    case DLL_PROCESS_DETACH:
        EditList_ProcessDetach(instance);
        return TRUE;
    default:
        return TRUE;
    }
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory **slot;
    HRESULT (*create)(IClassFactory **);
    if (IsEqualCLSID(rclsid, CLSID_EditListPlugIn)) {
        slot = &g_plugInFactory;
        create = EditListPlugInFactory_Create;
    } else if (IsEqualCLSID(rclsid, CLSID_EditListPage)) {
        slot = &g_pageFactory;
        create = EditListPageFactory_Create;
    } else {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    if (!*slot) {
        HRESULT hr = create(slot);
        if (FAILED(hr)) return hr;
    }
    // On success the caller holds a reference of its own beside the cache's, so a fresh factory
    // goes from 1 to 2. On failure the factory stays cached for the next request.
    HRESULT hr = (*slot)->QueryInterface(riid, ppv);
    return FAILED(hr) ? CLASS_E_CLASSNOTAVAILABLE : hr;
}

// Besides the lock counts, live objects and class objects held outside the cache keep the
// module loaded: their code must not go away under them.
extern "C" HRESULT WINAPI DllCanUnloadNow(void)
{
    if ((g_plugInFactory || g_pageFactory) && (g_plugInLocks != 0 || g_pageLocks != 0)) return S_FALSE;
    if (KwPlugIn_GetLiveObjectCount() > 0) return S_FALSE;
    if (FactoryInUse(g_plugInFactory) || FactoryInUse(g_pageFactory)) return S_FALSE;
    return S_OK;
}

namespace {

// The plug-in's registered name, string 1001, in a buffer of our own.
void PlugInName(WCHAR (&name)[260])
{
    name[0] = 0;
    LPCWSTR text = KwGetString(g_hKwKernelLang, 1001);
    if (text) lstrcpynW(name, text, 260);
}

}  // namespace

extern "C" HRESULT WINAPI DllUnregisterServer(void);

extern "C" HRESULT WINAPI DllRegisterServer(void)
{
    WCHAR name[260];
    PlugInName(name);
    HRESULT hr = EditListPlugIn_RegisterMidiPlugin(TRUE, CLSID_EditListPlugIn, name, EDITLIST_PLUGIN_TYPE);
    if (SUCCEEDED(hr)) hr = EditListPage_RegisterServer(TRUE, name, CLSID_EditListPage);
    if (FAILED(hr)) {
        // Takes back whatever the two steps managed to write. The first failure stays in hr and is
        // what the caller gets, not the result of the clean-up.
        DllUnregisterServer();
        return hr;
    }
    return hr;
}

// Both removals run whatever the other returns, so a half-finished registration can be cleared
// too.
extern "C" HRESULT WINAPI DllUnregisterServer(void)
{
    WCHAR name[260];
    PlugInName(name);
    EditListPlugIn_RegisterMidiPlugin(FALSE, CLSID_EditListPlugIn, name, EDITLIST_PLUGIN_TYPE);
    EditListPage_RegisterServer(FALSE, name, CLSID_EditListPage);
    return S_OK;
}

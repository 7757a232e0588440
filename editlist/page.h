// page: the editor's property page.
#pragma once

#include "editlist/editlist.h"

class CEditListPage : public IPropertyPage {
public:
    // Creates a page (factory may be null) and queries it for riid.
    static HRESULT CreateInstance(IUnknown *factory, REFIID riid, void **ppv);

    STDMETHOD(QueryInterface)(REFIID riid, void **ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(SetPageSite)(IPropertyPageSite *site) override;
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHOD(Deactivate)() override;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO *info) override;
    STDMETHOD(SetObjects)(ULONG count, IUnknown **objects) override;
    STDMETHOD(Show)(UINT command) override;
    STDMETHOD(Move)(LPCRECT rect) override;
    STDMETHOD(IsPageDirty)() override;
    STDMETHOD(Apply)() override;
    STDMETHOD(Help)(LPCOLESTR helpDir) override;
    STDMETHOD(TranslateAccelerator)(MSG *msg) override;

    LONG m_refCount;
    IUnknown *m_owner;   // the class factory, held

private:
    explicit CEditListPage(IUnknown *owner);
    ~CEditListPage();
};

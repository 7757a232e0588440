// page_base: the framework's property page for a plug-in object. A concrete page derives
// from it, creates its window and fills in the page information.
#pragma once

#include "framework/plugin_base.h"

// Posted to the page window: the plug-in's queue holds changes (wParam: refresh now 0/1,
// lParam: the change flags), and the play position changed.
#define KWPAGE_MSG_DATA_CHANGED     0x8001
#define KWPAGE_MSG_POSITION_CHANGED 0x8002

class CMidiPlugInPageBase : public IPropertyPage {
public:
    // ---- IUnknown and IPropertyPage (slots 1-14)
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

    // ---- the framework's operations (slots 15-19)
    virtual void DeleteThis(BOOL freeMemory);                         // 15 deleting destructor
    virtual HRESULT Init();                                           // 16
    virtual HRESULT PostPositionChanged(DWORD a, DWORD b);            // 17
    virtual HRESULT PostTracksChanged(const MidiNotifyRecord *record); // 18
    virtual HRESULT OnMidiInput(const MidiEventRecord *record);       // 19

    CMidiPlugInBase *PlugIn() { return static_cast<CMidiPlugInBase *>(m_plugIn); }

protected:
    explicit CMidiPlugInPageBase(IUnknown *owner);
    ~CMidiPlugInPageBase();
    CMidiPlugInPageBase(const CMidiPlugInPageBase &) = delete;
    CMidiPlugInPageBase &operator=(const CMidiPlugInPageBase &) = delete;

public:
    LONG m_refCount;
    IUnknown *m_owner;            // the class factory, held
    IMidiPlugIn *m_plugIn;        // held; always a CMidiPlugInBase of this module
    IPropertyPageSite *m_site;
    HWND m_window;
    DWORD m_derived[2];           // for the derived page
};

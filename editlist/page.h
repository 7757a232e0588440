// page: the editor's property page. It measures and creates the event list window, describes
// itself to the host, keeps a copy of the plug-in's settings while it is shown and hands MIDI
// notes on to the open step-recording window.
#pragma once

#include "editlist/editlist.h"
#include "editlist/plugin.h"
#include "framework/page_base.h"
#include "kernel/kernel.h"
#include "resources/resource.h"   // IDD_EDITLIST_WINDOW: the event list window's template

#include <commctrl.h>

class CEditListPage : public CMidiPlugInPageBase {
public:
    // Creates a page (factory may be null) and queries it for riid (IUnknown or IPropertyPage
    // only); every failure destroys the page and answers E_NOINTERFACE.
    static HRESULT CreateInstance(IUnknown *factory, REFIID riid, void **ppv);

    // Overrides, in the base's table order.
    STDMETHOD(SetPageSite)(IPropertyPageSite *site) override;
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHOD(Deactivate)() override;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO *info) override;
    STDMETHOD(SetObjects)(ULONG count, IUnknown **objects) override;
    void DeleteThis(BOOL freeMemory) override;
    HRESULT Init() override;
    HRESULT OnMidiInput(const MidiEventRecord *record) override;

    // Services for the dialogs: 1 without window or plug-in.
    HRESULT GetCurrentTrackLocator(MidiEventLocator *out);
    HRESULT GetCurrentBlockLocator(MidiEventLocator *out);
    HRESULT GetFirstSelectedTime(LONGLONG *out);

    // The editor object behind the page's own plug-in reference, or null.
    CEditListPlugIn *EditPlugIn();

    // The window size measured at SetPageSite lives in the base's two spare words.
    LONG MeasuredWidth() const { return (LONG)m_derived[0]; }
    LONG MeasuredHeight() const { return (LONG)m_derived[1]; }

    IMidiPlugIn *m_plugInObject;      // a second reference to the same plug-in
    EditListSettings m_settings;      // the copy the dialogs work on
    XPTHEMEDATA m_theme;              // the list window's, set up when it opens
    HIMAGELIST m_imageLists[3];       // toolbar images: normal, hot, disabled
    SIZE m_iconSize;                  // 16 x 16
    HWND m_stepRecordWindow;          // the step-recording dialog while it is open
    LONG m_currentRow;                // cached current row, -1 = unknown

private:
    explicit CEditListPage(IUnknown *owner);
    ~CEditListPage();
    void MeasureWindow();
};

// Colour channel in 0..1 to 0..255, rounded half up; anything out of range gives 255.
int FloatToByte(float x);
// The same value shifted left by 8 bits.
int FloatToByteShl8(float x);

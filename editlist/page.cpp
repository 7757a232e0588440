// The editor's property page.
#include "editlist/page.h"
#include "editlist/dialogs.h"
#include "editlist/list_window.h"
#include "controls/controls.h"
#include "imaging/imaging.h"
#include "resources/resource.h"

#include <math.h>
#include <new>
#include <string.h>

namespace {

// Creates the property page through which a host shows the event list, and serves the dialogs that
// work on it. A page is allocated, constructed and put through Init before its interface is handed
// out; SetObjects then links it to a plug-in and copies that plug-in's settings, and Activate
// creates the window. The page refers to its plug-in twice, through m_plugIn in the base and
// m_plugInObject here, and the two have to change together. The track, block and time services
// read the plug-in's current track or the grid's selection, so they need both a window and a
// plug-in.
const UINT kTitleString = IDS_PAGE_TITLE;   // "List Editor"

// The pointer is cleared before Release, so code that runs during the release finds null and not a
// reference on its way out.
template <class T> void ReleaseAndClear(T *&p)
{
    if (p) {
        T *q = p;
        p = nullptr;
        q->Release();
    }
}

// The copy comes from the COM task allocator because the receiver of a PROPPAGEINFO frees its
// strings with CoTaskMemFree. Null means out of memory.
LPOLESTR TaskCopy(LPCWSTR text)
{
    // The terminator is counted in: "ab" needs (2 + 1) * 2 = 6 bytes.
    size_t bytes = (wcslen(text) + 1) * sizeof(WCHAR);
    LPOLESTR copy = (LPOLESTR)CoTaskMemAlloc(bytes);
    if (copy) memcpy(copy, text, bytes);
    return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

HRESULT CEditListPage::CreateInstance(IUnknown *factory, REFIID riid, void **ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The interface is checked before anything is allocated, so an unsupported riid costs no page.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IPropertyPage)) return E_NOINTERFACE;
    void *block = KwPlugIn_AllocObject(sizeof(CEditListPage));
    if (!block) return E_NOINTERFACE;
    // Placement new puts the object into the framework's block, which is why it is taken down with
    // DeleteThis and not with delete.
    CEditListPage *page = new (block) CEditListPage(factory);
    if (FAILED(page->Init())) {
        page->DeleteThis(TRUE);
        return E_NOINTERFACE;
    }
    HRESULT hr = page->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
        page->DeleteThis(TRUE);
        return E_NOINTERFACE;
    }
    return hr;
}

CEditListPage::CEditListPage(IUnknown *owner)
    : CMidiPlugInPageBase(owner), m_plugInObject(nullptr), m_imageLists{nullptr, nullptr, nullptr},
      m_iconSize{16, 16}, m_stepRecordWindow(nullptr), m_currentRow(-1)
{
    memset(&m_settings, 0, sizeof(m_settings));
    memset(&m_theme, 0, sizeof(m_theme));
}

CEditListPage::~CEditListPage() { ReleaseAndClear(m_plugInObject); }

void CEditListPage::DeleteThis(BOOL freeMemory)
{
    // A window still open must not call back into a page that is going.
    if (m_window) {
        // The handle moves to a local first, so messages sent by DestroyWindow find m_window null
        // and the window's user data zero.
        HWND w = m_window;
        m_window = nullptr;
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
    for (HIMAGELIST &list : m_imageLists) {
        if (list) ImageList_Destroy(list);
        list = nullptr;
    }
    // After the explicit destructor call only the object's address may still be used, to give the
    // block back.
    this->~CEditListPage();
    if (freeMemory) KwPlugIn_FreeObject(this);
}

HRESULT CEditListPage::Init()
{
    HRESULT hr = CMidiPlugInPageBase::Init();
    if (FAILED(hr)) return hr;
    m_iconSize.cx = 16;
    m_iconSize.cy = 16;
    // The toolbar strip cut into normal, hot and disabled lists; without it the lists stay null.
    const void *lowest = nullptr, *highest = nullptr;
    SIZE stripSize = {0, 0};
    BITMAPINFOHEADER *strip = KwLoadResourceDib(MAKEINTRESOURCEW(IDR_TOOLBAR_STRIP), &stripSize, &lowest, &highest,
                                                nullptr, 0);
    if (strip) {
        // The call gets a copy, so whatever it writes there leaves m_iconSize at 16 x 16.
        SIZE cell = m_iconSize;
        long oldCount = 0;
        KwSkin_GetImageLists(strip, &cell, m_imageLists, 3, 0x8033, &oldCount);
        KwFreeResourceDib(strip, lowest, highest);
    }
    return 0;
}

CEditListPlugIn *CEditListPage::EditPlugIn()
{
    // The cast gives null when the object behind the interface is not a CEditListPlugIn, so
    // callers have to test the result even while a plug-in is set.
    return m_plugInObject ? dynamic_cast<CEditListPlugIn *>(m_plugInObject) : nullptr;
}

// ---------------------------------------------------------------------------
// IPropertyPage

void CEditListPage::MeasureWindow()
{
    // Measures the open window if there is one, otherwise a temporary one created without a page.
    // If no window can be had, the earlier sizes stay. Edges at 100 and 740 give a width of 640.
    HWND window = m_window;
    bool own = false;
    if (!window) {
        window = EditList_CreateWindow(GetDesktopWindow(), nullptr);
        own = true;
    }
    if (!window) return;
    RECT r;
    if (GetWindowRect(window, &r)) {
        m_derived[0] = (DWORD)(r.right - r.left);
        m_derived[1] = (DWORD)(r.bottom - r.top);
    }
    if (own) DestroyWindow(window);
}

STDMETHODIMP CEditListPage::SetPageSite(IPropertyPageSite *site)
{
    HRESULT hr = CMidiPlugInPageBase::SetPageSite(site);
    if (site) site->AddRef();   // the base keeps the pointer and releases it later
    MeasureWindow();
    return hr;
}

STDMETHODIMP CEditListPage::Activate(HWND parent, LPCRECT rect, BOOL modal)
{
    HRESULT hr = CMidiPlugInPageBase::Activate(parent, rect, modal);
    if (FAILED(hr)) return hr;
    // A second activation replaces the window rather than losing it.
    if (m_window) CMidiPlugInPageBase::Deactivate();
    HWND window = EditList_CreateWindow(parent, this);
    if (window) {
        m_window = window;
        // The window stays hidden here: in the property page protocol the host makes it visible
        // with a separate Show call.
        ShowWindow(window, SW_HIDE);
        MoveWindow(window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    }
    return 0;
}

STDMETHODIMP CEditListPage::Deactivate() { return CMidiPlugInPageBase::Deactivate(); }

STDMETHODIMP CEditListPage::GetPageInfo(PROPPAGEINFO *info)
{
    if (!info) return E_POINTER;
    if (info->cb > sizeof(PROPPAGEINFO)) info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = nullptr;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    // The size is the one MeasureWindow stored last, so SetPageSite has to run before the host
    // asks for it.
    info->size.cx = MeasuredWidth();
    info->size.cy = MeasuredHeight();

    // The buffer is one element longer than the length passed on, which keeps path[MAX_PATH]
    // within bounds. Emptying it in each round stops the first kind's path from passing for the
    // second's.
    WCHAR path[MAX_PATH + 1];
    for (int kind = 0; kind < 2; ++kind) {
        path[0] = 0;
        KwHelp_CreateHelpFilePathEX(kind, g_hEditListInstance, path, MAX_PATH);
        path[MAX_PATH] = 0;
        KwHelp_SetHelpFilePath(kind, path);
    }
    // path holds the .chm path now.
    info->pszHelpFile = TaskCopy(path);
    LPCWSTR title = KwGetString(g_hKwKernelLang, kTitleString);
    info->pszTitle = TaskCopy(title ? title : L"");
    // The caller gets both strings or neither. CoTaskMemFree accepts null, so it does not matter
    // which copy failed.
    if (!info->pszHelpFile || !info->pszTitle) {
        CoTaskMemFree(info->pszHelpFile);
        CoTaskMemFree(info->pszTitle);
        info->pszHelpFile = nullptr;
        info->pszTitle = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CEditListPage::SetObjects(ULONG count, IUnknown **objects)
{
    HRESULT hr = CMidiPlugInPageBase::SetObjects(count, objects);
    if (FAILED(hr)) {
        if (!m_plugIn) ReleaseAndClear(m_plugInObject);   // the base let its plug-in go too
        return hr;
    }
    // The old reference has to go first, because QueryInterface overwrites the pointer without
    // releasing what it held.
    ReleaseAndClear(m_plugInObject);
    if (m_plugIn) {
        hr = m_plugIn->QueryInterface(IID_IMidiPlugIn, (void **)&m_plugInObject);
        // Only an editor plug-in refreshes m_settings; with any other object the previous copy
        // stays.
        if (CEditListPlugIn *plugIn = EditPlugIn()) plugIn->GetSettings(&m_settings);
    }
    return hr;
}

HRESULT CEditListPage::OnMidiInput(const MidiEventRecord *record)
{
    // The step-recording window takes the note on its own thread (a sent message).
    HWND window = m_stepRecordWindow;
    if (window && record) StepRecord_OnMidiNote(window, this, record);
    return 0;
}

// ---------------------------------------------------------------------------
// Services for the dialogs

HRESULT CEditListPage::GetCurrentTrackLocator(MidiEventLocator *out)
{
    if (!out) return E_POINTER;
    CMidiPlugInBase *plugIn = PlugIn();
    // The value 1 is S_FALSE, which passes SUCCEEDED, so callers must compare with S_OK before
    // they use the locator.
    if (!m_window || !plugIn) return 1;
    int track = plugIn->m_currentTrack;
    if (track < 0) track = 1;   // all tracks shown: the first track after the conductor
    return plugIn->GetTrackLocator(track, out);
}

HRESULT CEditListPage::GetCurrentBlockLocator(MidiEventLocator *out)
{
    if (!out) return E_POINTER;
    CMidiPlugInBase *plugIn = PlugIn();
    if (!m_window || !plugIn) return 1;
    int track = plugIn->m_currentTrack;
    if (track < 0) track = 1;
    return plugIn->GetBlockLocator(track, 0, out);
}

HRESULT CEditListPage::GetFirstSelectedTime(LONGLONG *out)
{
    if (!out) return E_POINTER;
    CMidiPlugInBase *plugIn = PlugIn();
    if (!m_window || !plugIn) return 1;
    *out = 0;
    // The lowest selected row of the grid; row 0 when nothing is selected.
    UINT row = 0;
    HWND grid = GetDlgItem(m_window, 1606);
    if (grid) {
        int count = (int)SendMessageW(grid, KWSPM_GETRANGECOUNT, 0, 0);
        if (count > 0) {
            KwSpreadRange *ranges = new (std::nothrow) KwSpreadRange[count];
            // If the array cannot be allocated or the grid delivers no ranges, row stays 0;
            // delete[] accepts the null pointer.
            if (ranges && SendMessageW(grid, KWSPM_GETRANGES, (WPARAM)count, (LPARAM)ranges)) {
                UINT lowest = 0xFFFFFFFFu, rows = EditList_GridRowCount(m_window);
                for (int i = 0; i < count; ++i) {
                    // A range may run upwards or downwards, so its smaller end counts: 7 to 4 and
                    // 9 to 12 give 4 and 9, and row becomes 4.
                    UINT first = ranges[i].uFirstRow < ranges[i].uLastRow ? ranges[i].uFirstRow : ranges[i].uLastRow;
                    // Rows are 32-bit: only the header marker stands for a whole column (all rows).
                    if (!EditList_IsRow(first, rows)) first = 0;
                    if (first < lowest) lowest = first;
                }
                if (lowest != 0xFFFFFFFFu) row = lowest;
            }
            delete[] ranges;
        }
    }
    MidiEventLocator locator;
    MidiEventRecord record;
    // Initialised before the lookup because the record is cleared below in every case, even when
    // ReadEvent was not reached.
    MidiEventRecord_Init(&record);
    // In ticks: the loop marks and the dialogs' start times are ticks, whatever unit the host keeps.
    if (plugIn->GetRowLocator((int)row, &locator) == S_OK && plugIn->ReadEvent(&locator, &record) == S_OK)
        *out = plugIn->EventTicks(&record);
    MidiEventRecord_Clear(&record);
    return 0;
}

// ---------------------------------------------------------------------------
// Colour channels

int FloatToByte(float x)
{
    // Adding 0.5 before floorf rounds half up: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
    // floorf(255.5) = 255.
    float v = floorf(x * 255.0f + 0.5f);
    // The negated form matters: comparisons with NaN are false, so a plain "v < 0 || v > 255"
    // would let NaN through to the cast.
    if (!(v >= 0.0f && v <= 255.0f)) return 255;   // also NaN
    return (int)v;
}

// For 0.5 this is 128 << 8 = 32768.
int FloatToByteShl8(float x) { return FloatToByte(x) << 8; }

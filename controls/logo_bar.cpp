// Logo bar: the logo bitmap, the window text as a title on a grey band and a row of clickable
// items at the right end; clicks are posted to the parent.
#include "controls/logo_bar.h"

#include <stddef.h>
#include <vfw.h>

#include "controls/controls.h"

// Implements a window class whose per-window state hangs off window extra bytes and is reached by
// every handler through the window procedure. Messages that add items, change the text or resize
// the window run the layout, which stores rectangles; the hit test and the painting both read
// those rectangles, so they agree only while the layout is current. Mouse messages and a polling
// timer turn a point into a part id, which drives the hot look, the cursor and the click. The
// bitmap ids are process-wide and must be set before a bar is created, since each bar loads its
// bitmaps once.
static_assert(sizeof(KwLogoItem) == 180, "item record");
static_assert(offsetof(KwLogoItem, rc) == 12 && offsetof(KwLogoItem, text) == 28 &&
                  offsetof(KwLogoItem, image) == 156 && offsetof(KwLogoItem, checked) == 160 &&
                  offsetof(KwLogoItem, enabled) == 164 && offsetof(KwLogoItem, pressed) == 168 &&
                  offsetof(KwLogoItem, spaceAbove) == 172 && offsetof(KwLogoItem, spaceBelow) == 176,
              "item layout");

namespace {

const COLORREF kGrey = RGB(150, 150, 150);
const COLORREF kWhite = RGB(255, 255, 255);
const int kTitleFont = 104;
const int kItemFont = 110;
const int kCheckedBrush = 10001;
const int kLinkCursor = 4;

// Process-wide ids read by OnCreate; 0 means no bitmap, which LoadDib turns into a null pointer.
UINT g_logoBitmapId;
UINT g_hoverBitmapId;

// State of one bar, allocated in WM_CREATE and freed in WM_DESTROY. The allocation is zeroed, so a
// null or zero field means "not there yet".
struct KwLogoInstance {
    HWND hwnd;
    int hotId;                          // part under the mouse, -1 none
    BOOL alwaysCommand;                 // a logo click posts WM_COMMAND instead of opening the web page
    // Points into resource data and is not freed with the bar. Null when the id is 0 or the header
    // is not accepted.
    const BITMAPINFOHEADER *logo;
    const BITMAPINFOHEADER *hover;      // shown while the logo is hot
    HDRAWDIB drawDib;
    RECT rcLogo;
    RECT rcTitle;
    UINT_PTR hoverTimer;
    // Null until the first item is appended, and again after DeleteItems.
    tKWLIST *items;
    RECT rcFrame;
    // Two-pixel grey strip to the right of the last item; empty without items.
    RECT rcMargin;
    // Points into the storage of the item list, so whatever moves or frees that storage must
    // update it.
    KwLogoItem *pressed;
    // Handles belong to whoever sent them: the bar does not destroy them, not even in OnDestroy.
    HIMAGELIST images[3];               // normal, hot (also pressed and checked), disabled
    BOOL pressSeen;                     // a left press went down on this bar and is not released yet
};

// DrawDib comes from the video library, loaded once for the process.
struct DrawDibApi {
    HDRAWDIB(VFWAPI *open)(void);
    BOOL(VFWAPI *close)(HDRAWDIB);
    BOOL(VFWAPI *draw)(HDRAWDIB, HDC, INT, INT, INT, INT, LPBITMAPINFOHEADER, LPVOID, INT, INT, INT, INT, UINT);
};

// Tries to load the library on the first call only. All three functions must resolve, otherwise
// the table is reset and later calls return null as well, so a non-null result can be used without
// checking single entries.
const DrawDibApi *DrawDib()
{
    static DrawDibApi api;
    static bool tried;
    if (!tried) {
        tried = true;
        if (HMODULE vfw = LoadLibraryW(L"msvfw32.dll")) {
            api.open = (decltype(api.open))GetProcAddress(vfw, "DrawDibOpen");
            api.close = (decltype(api.close))GetProcAddress(vfw, "DrawDibClose");
            api.draw = (decltype(api.draw))GetProcAddress(vfw, "DrawDibDraw");
            if (!api.open || !api.close || !api.draw) api = DrawDibApi();
        }
    }
    return api.open ? &api : nullptr;
}

// Null before OnCreate has stored the state and after OnDestroy has cleared the slot.
KwLogoInstance *Instance(HWND hwnd) { return (KwLogoInstance *)GetWindowLongPtrW(hwnd, 0); }

int ItemCount(const KwLogoInstance *p) { return p->items ? p->items->count : 0; }

// Steps through the records by the list's own item size. It checks neither the list nor the index:
// loop up to ItemCount, which is 0 for a missing list.
KwLogoItem *Item(const KwLogoInstance *p, int i)
{
    return (KwLogoItem *)((BYTE *)p->items->storage + (size_t)i * p->items->itemSize);
}

// With duplicate ids the item added first wins.
KwLogoItem *FindItem(const KwLogoInstance *p, int id)
{
    for (int i = 0; i < ItemCount(p); ++i)
        if ((int)Item(p, i)->id == id) return Item(p, i);
    return nullptr;
}

int OwnId(const KwLogoInstance *p) { return GetDlgCtrlID(p->hwnd); }

// Holds up to 260 characters and the terminator; 0 means no text, which switches off the title and
// the items' clicks.
int WindowText(HWND hwnd, WCHAR (&text)[261]) { return GetWindowTextW(hwnd, text, 261); }

// Asks for no background erase, because Draw paints the whole client area.
void Repaint(KwLogoInstance *p) { InvalidateRect(p->hwnd, nullptr, FALSE); }

// The bar's own bitmaps are packed DIBs of the kernel's resources, used in place.
const BITMAPINFOHEADER *LoadDib(UINT id)
{
    if (!id) return nullptr;
    DWORD size = 0;
    const void *data = KwLoadResourceCustom(g_hKwKernelLang, MAKEINTRESOURCEW(id), RT_BITMAP, &size);
    const BITMAPINFOHEADER *bi = (const BITMAPINFOHEADER *)data;
    // The size is tested before biSize is read, so a short resource is not read past its end. Only
    // the plain 40-byte header passes; larger header versions count as no bitmap.
    if (!bi || size < sizeof(BITMAPINFOHEADER) || bi->biSize != sizeof(BITMAPINFOHEADER)) return nullptr;
    return bi;
}

// A negative height marks a top-down DIB; layout and drawing need the number of rows.
LONG DibHeight(const BITMAPINFOHEADER *bi) { return bi->biHeight < 0 ? -bi->biHeight : bi->biHeight; }

void FillSolid(HDC hdc, const RECT &rc, COLORREF colour)
{
    // An opaque text call with a character count of 0 draws no glyphs and just fills the rectangle
    // with the background colour, so no brush has to be created.
    COLORREF old = SetBkColor(hdc, colour);
    ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &rc, L"", 0, nullptr);
    SetBkColor(hdc, old);
}

void FillBox(HDC hdc, int l, int t, int r, int b, int stock)
{
    RECT rc = {l, t, r, b};
    FillRect(hdc, &rc, (HBRUSH)GetStockObject(stock));
}

// One-pixel frame: the top line one pixel short of the width, the left one short of the height.
void DrawFrame(HDC hdc, const RECT &rc, bool sunken)
{
    // The bottom and right lines run the full length and own the two shared corners. For a 10 by
    // 10 box the top line covers x 0 to 8 and the right line takes x 9.
    int topLeft = sunken ? BLACK_BRUSH : WHITE_BRUSH;
    int bottomRight = sunken ? WHITE_BRUSH : BLACK_BRUSH;
    FillBox(hdc, rc.left, rc.top, rc.right - 1, rc.top + 1, topLeft);
    FillBox(hdc, rc.left, rc.top, rc.left + 1, rc.bottom - 1, topLeft);
    FillBox(hdc, rc.left, rc.bottom - 1, rc.right, rc.bottom, bottomRight);
    FillBox(hdc, rc.right - 1, rc.top, rc.right, rc.bottom, bottomRight);
}

// ---------------------------------------------------------------------------
// Layout and hit test

void Layout(KwLogoInstance *p)
{
    p->hotId = -1;
    RECT client;
    GetClientRect(p->hwnd, &client);
    SetRectEmpty(&p->rcFrame);
    SetRectEmpty(&p->rcTitle);
    SetRectEmpty(&p->rcMargin);
    // Without a logo or a DrawDib handle the whole client area acts as the logo. Both are set only
    // in OnCreate, so the items of such a bar keep their zeroed rectangles and cannot be hit.
    if (!p->logo || !p->drawDib) {
        p->rcLogo = client;
        return;
    }
    LONG height = DibHeight(p->logo);
    SetRect(&p->rcLogo, client.left, 0, client.left + p->logo->biWidth, height);
    SetRect(&p->rcFrame, p->rcLogo.right, 0, client.right, height);
    // Items and title stay inside the one-pixel outline. With a 200 by 40 logo in a client 600
    // wide, the frame is x 200 to 600 and the work area x 201 to 599, y 1 to 39.
    RECT work = p->rcFrame;
    InflateRect(&work, -1, -1);

    int right = work.right;
    if (ItemCount(p) > 0) {
        // In that example the margin takes x 597 to 599 and the last item ends at 597.
        SetRect(&p->rcMargin, work.right - 2, work.top, work.right, work.bottom);
        right -= 2;
        HDC hdc = GetDC(p->hwnd);
        // Text widths must be measured with the same font that Draw selects for the items.
        HGDIOBJ oldFont = SelectObject(hdc, KwGetUIFont(kItemFont));
        int iconW = 0, iconH = 0;
        if (p->images[0]) ImageList_GetIconSize(p->images[0], &iconW, &iconH);
        // Filled from the right with the last item added, so they read left to right in order.
        for (int i = ItemCount(p) - 1; i >= 0; --i) {
            KwLogoItem *item = Item(p, i);
            int width = iconW;
            if (item->kind == 1) {
                SIZE ext = {};
                GetTextExtentPoint32W(hdc, item->text, lstrlenW(item->text), &ext);
                // Four pixels on either side once DrawTextItem centres the text: a text 50 wide
                // gives an item 58 wide, x 539 to 597.
                width = ext.cx + 8;
            }
            int room = right - work.left;
            // When space runs out the earliest items are cut, down to zero width; an empty
            // rectangle is never hit.
            if (width > room) width = room > 0 ? room : 0;
            SetRect(&item->rc, right - width, work.top, right, work.bottom);
            right -= width;
            if (item->kind == 0) {
                int h = work.bottom - work.top;
                item->spaceAbove = (h - iconH) / 2;
                // The lower part takes the odd row, so both parts and the image add up to the
                // height: 38 rows with a 17-row image give 10 above and 11 below.
                item->spaceBelow = h - iconH - item->spaceAbove;
            }
        }
        SelectObject(hdc, oldFont);
        ReleaseDC(p->hwnd, hdc);
    }
    WCHAR text[261];
    // The title gets what the items leave. With no text or no room left the frame goes too, while
    // the items keep their rectangles.
    if (WindowText(p->hwnd, text) > 0 && right > work.left) {
        SetRect(&p->rcTitle, work.left, work.top, right, work.bottom);
    } else {
        SetRectEmpty(&p->rcFrame);
        SetRectEmpty(&p->rcTitle);
    }
}

// Returns an item's id, the bar's own control id for the logo, 0 for the title or -1 for nothing;
// callers treat only values above 0 as clickable. It also refreshes the hot flag of each item, so
// the loop goes on after a match instead of leaving old flags behind.
int HitTest(KwLogoInstance *p, POINT pt)
{
    int hit = -1;
    bool found = false;
    for (int i = ItemCount(p) - 1; i >= 0; --i) {
        KwLogoItem *item = Item(p, i);
        item->hot = PtInRect(&item->rc, pt);
        if (item->hot && !found) {
            hit = (int)item->id;
            found = true;
        }
    }
    if (found) return hit;
    if (PtInRect(&p->rcLogo, pt)) return OwnId(p);
    if (PtInRect(&p->rcTitle, pt)) return 0;
    return -1;
}

// For messages that carry no client coordinates, such as WM_SETCURSOR and WM_TIMER.
int HitTestCursor(KwLogoInstance *p)
{
    POINT pt;
    GetCursorPos(&pt);
    ScreenToClient(p->hwnd, &pt);
    return HitTest(p, pt);
}

// Leaves a running timer alone, so frequent mouse moves do not keep restarting its period. If
// SetTimer fails the field stays 0 and the next move tries again.
void StartHoverTimer(KwLogoInstance *p)
{
    if (!p->hoverTimer) p->hoverTimer = SetTimer(p->hwnd, KWLOGO_HOVERTIMER, KWLOGO_HOVERPERIOD, nullptr);
}

void StopHoverTimer(KwLogoInstance *p)
{
    if (p->hoverTimer) KillTimer(p->hwnd, KWLOGO_HOVERTIMER);
    p->hoverTimer = 0;
}

// Repaints only when the part changes; the hot flags HitTest has just written become visible
// through this repaint.
void SetHot(KwLogoInstance *p, int hit)
{
    if (hit == p->hotId) return;
    p->hotId = hit;
    Repaint(p);
}

// ---------------------------------------------------------------------------
// Items

HRESULT AppendItem(KwLogoInstance *p, const KwLogoItem &item)
{
    if (!p->items && FAILED(KwList_CreateExZ(&p->items, sizeof(KwLogoItem), 4, 4,
                                             KWLIST_INPLACE | KWLIST_FREETHREADED, nullptr, nullptr, nullptr)))
        return E_OUTOFMEMORY;
    // Growing may move the records: keep the pressed item by its place.
    int pressedIndex = p->pressed ? (int)((BYTE *)p->pressed - (BYTE *)p->items->storage) / p->items->itemSize : -1;
    HRESULT hr = KwList_InsertList(p->items, -1, &item, 1);
    if (pressedIndex >= 0) p->pressed = Item(p, pressedIndex);
    return hr;
}

void DeleteItems(KwLogoInstance *p)
{
    // The pressed pointer leads into the list's storage, so it is cleared along with it. The next
    // AppendItem creates a new list.
    if (p->items) KwList_Destroy(p->items);
    p->items = nullptr;
    p->pressed = nullptr;
}

LRESULT Clear(KwLogoInstance *p)
{
    DeleteItems(p);
    Layout(p);
    Repaint(p);
    return 1;
}

// The high word of wParam lets a caller add several texts and repaint with the last one; the
// layout is redone each time.
LRESULT AddText(KwLogoInstance *p, WPARAM wParam, LPCWSTR text)
{
    KwLogoItem item = {};
    item.kind = 1;
    item.id = LOWORD(wParam);
    item.enabled = TRUE;
    if (text) lstrcpynW(item.text, text, 64);   // a null text is an empty one
    if (FAILED(AppendItem(p, item))) return 0;
    Layout(p);
    if (HIWORD(wParam)) Repaint(p);
    return 1;
}

LRESULT AddImage(KwLogoInstance *p, WPARAM id, LPARAM image)
{
    KwLogoItem item = {};
    item.kind = 0;
    item.id = LOWORD(id);
    item.image = (int)image;
    item.enabled = TRUE;
    if (FAILED(AppendItem(p, item))) return 0;
    Layout(p);
    Repaint(p);
    return 1;
}

LRESULT SetImageList(KwLogoInstance *p, int which, HIMAGELIST list)
{
    p->images[which] = list;
    // Drawing with ILD_NORMAL fills the see-through parts of an image with the list's background
    // colour, so they blend into the grey band. This changes the caller's list.
    if (list) ImageList_SetBkColor(list, kGrey);
    if (which == 0) Layout(p);   // image items are as wide as the normal images
    Repaint(p);
    return 1;
}

LRESULT SetAlwaysCommand(KwLogoInstance *p, WPARAM flag)
{
    p->alwaysCommand = flag != 0;
    return (LRESULT)flag;
}

LRESULT SetCheck(KwLogoInstance *p, int id, BOOL checked)
{
    KwLogoItem *item = FindItem(p, id);
    if (!item) return 0;
    item->checked = checked ? 2 : 0;
    Repaint(p);
    return 1;
}

LRESULT EnableItem(KwLogoInstance *p, int id, BOOL enabled)
{
    KwLogoItem *item = FindItem(p, id);
    if (!item) return 0;
    item->enabled = enabled;
    Repaint(p);
    return 1;
}

// ---------------------------------------------------------------------------
// Mouse

LRESULT OnSetCursor(KwLogoInstance *p)
{
    int hit = HitTestCursor(p);
    HCURSOR cursor = KwGetUICursor(0x7F00);
    if (hit > 0) {
        KwLogoItem *item = FindItem(p, hit);
        // No item for a positive hit means the logo, which gets the link cursor as enabled items
        // do.
        if (!item || item->enabled) cursor = KwGetUICursor(kLinkCursor);
        StartHoverTimer(p);
    }
    if (GetCursor() != cursor) SetCursor(cursor);
    return 1;
}

LRESULT OnMouseMove(KwLogoInstance *p, POINT pt)
{
    StartHoverTimer(p);
    int hit = HitTest(p, pt);
    // The pressed look follows the mouse off the item and back on; SetHot repaints in both cases
    // because the hit changes too.
    if (p->pressed) p->pressed->pressed = hit == (int)p->pressed->id;
    SetHot(p, hit);
    return 0;
}

// A mouse that leaves the bar sends it no further move, so polling is what removes the hot look.
// The timer ends itself once no part is under the mouse.
LRESULT OnTimer(KwLogoInstance *p, UINT_PTR id)
{
    if (id != KWLOGO_HOVERTIMER) return 0;
    int hit = HitTestCursor(p);
    if (hit == -1) StopHoverTimer(p);
    SetHot(p, hit);
    return 0;
}

// Captures the mouse so that the release arrives here even outside the window. Only an enabled
// item is remembered as pressed; logo and title just count as a press.
LRESULT OnLButtonDown(KwLogoInstance *p, POINT pt)
{
    SetCapture(p->hwnd);
    p->pressSeen = TRUE;
    int hit = HitTest(p, pt);
    if (hit <= 0 || hit == OwnId(p)) return 0;
    KwLogoItem *item = FindItem(p, hit);
    if (!item || !item->enabled) return 0;
    p->pressed = item;
    // A checked item already looks sunken, so it is tracked without a change of look.
    if (!item->checked) {
        item->pressed = TRUE;
        Repaint(p);
    }
    return 0;
}

// A disabled item is drawn and pointed at as such: it does not click either.
bool IsDisabledItem(const KwLogoInstance *p, int id)
{
    if (id == OwnId(p)) return false;
    const KwLogoItem *item = FindItem(p, id);
    return item && !item->enabled;
}

// With window text, an item posts WM_COMMAND with its id, and the logo opens the home page or
// posts the bar's own id if alwaysCommand is set. Without text only the logo reports, by
// KWLOGO_LOGOCLICKED, and items do nothing. Messages are posted, so the parent handles them later.
void Click(KwLogoInstance *p, int id)
{
    HWND parent = GetParent(p->hwnd);
    WCHAR text[261];
    if (WindowText(p->hwnd, text) > 0) {
        if (p->alwaysCommand || id != OwnId(p))
            PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, 0), (LPARAM)p->hwnd);
        else
            Internet_BrowseWebPage(parent, KW_WEBPAGE_HOME);
    } else if (id == OwnId(p)) {
        PostMessageW(parent, KWLOGO_LOGOCLICKED, 0, 0);
    }
}

LRESULT OnLButtonUp(KwLogoInstance *p, POINT pt)
{
    // Only a release that ends a press of this bar clicks: the second release of a double-click
    // (whose press the bar does not handle) must not click again.
    bool armed = p->pressSeen != FALSE;
    p->pressSeen = FALSE;
    if (GetCapture() == p->hwnd) ReleaseCapture();
    int hit = HitTest(p, pt);
    if (p->pressed) {
        // Releasing away from the pressed item cancels the click, even over another item or the
        // logo.
        if (hit != (int)p->pressed->id) hit = -1;
        p->pressed->pressed = FALSE;
    }
    // The part must also be the one last shown as hot. The disabled test is repeated here because
    // an item may have been disabled while it was held down.
    if (armed && hit > 0 && hit == p->hotId && !IsDisabledItem(p, hit)) Click(p, hit);
    p->pressed = nullptr;
    // Forces a fresh hot state: the next mouse move or timer tick sets it again.
    p->hotId = -1;
    Repaint(p);
    return 0;
}

// ---------------------------------------------------------------------------
// Painting

void DrawTextItem(HDC hdc, const KwLogoItem &item)
{
    int len = lstrlenW(item.text);
    SIZE ext = {};
    GetTextExtentPoint32W(hdc, item.text, len, &ext);
    int x = (item.rc.left + item.rc.right - ext.cx) / 2;
    // An odd spare row goes above the text: with y 1 to 39 and a text 15 high, y is 13, leaving 12
    // rows above and 11 below.
    int y = (item.rc.top + item.rc.bottom - ext.cy + 1) / 2;
    if (item.pressed) ++x, ++y;
    ExtTextOutW(hdc, x, y, ETO_OPAQUE | ETO_CLIPPED, &item.rc, item.text, len, nullptr);
    if (item.pressed)
        DrawFrame(hdc, item.rc, true);
    else if (item.hot)
        DrawFrame(hdc, item.rc, false);
}

// Fills the strips above and below the image, then picks one look. The order of the tests is the
// priority: checked, pressed, disabled, hot, normal. A pressed, disabled or hot item whose list is
// missing falls through to a later case.
void DrawImageItem(HDC hdc, const KwLogoInstance *p, const KwLogoItem &item)
{
    int x = item.rc.left;
    int y = item.rc.top + item.spaceAbove;
    FillSolid(hdc, {item.rc.left, item.rc.top, item.rc.right, y}, kGrey);
    FillSolid(hdc, {item.rc.left, item.rc.bottom - item.spaceBelow, item.rc.right, item.rc.bottom}, kGrey);
    HIMAGELIST normal = p->images[0], hot = p->images[1], disabled = p->images[2];
    if (item.checked && item.enabled) {
        if (!hot) return;
        // Ties the brush pattern to the item's corner, so it looks the same wherever the item
        // sits.
        SetBrushOrgEx(hdc, item.rc.left, item.rc.top, nullptr);
        // A monochrome pattern brush takes its two colours from the text and background colours of
        // the DC, so they are set just for this fill.
        COLORREF oldText = SetTextColor(hdc, RGB(210, 210, 210));
        COLORREF oldBk = SetBkColor(hdc, kGrey);
        FillRect(hdc, &item.rc, KwGetUIBrush(kCheckedBrush));
        SetTextColor(hdc, oldText);
        SetBkColor(hdc, oldBk);
        // Drawn transparently, unlike the other cases, so that the brush shows around the image;
        // the shift by one pixel gives the pushed-in look.
        ImageList_Draw(hot, item.image, hdc, x + 1, y + 1, ILD_TRANSPARENT);
        DrawFrame(hdc, item.rc, true);
    } else if (item.checked) {
        if (hot) ImageList_Draw(hot, item.image, hdc, x, y, ILD_NORMAL);
    } else if (item.pressed && hot) {
        ImageList_Draw(hot, item.image, hdc, x + 1, y + 1, ILD_NORMAL);
        DrawFrame(hdc, item.rc, true);
    } else if (!item.enabled && disabled) {
        ImageList_Draw(disabled, item.image, hdc, x, y, ILD_NORMAL);
    } else if (item.hot && hot) {
        ImageList_Draw(hot, item.image, hdc, x, y, ILD_NORMAL);
        DrawFrame(hdc, item.rc, false);
    } else if (normal) {
        ImageList_Draw(normal, item.image, hdc, x, y, ILD_NORMAL);
    }
}

void Draw(KwLogoInstance *p, HDC hdc, const RECT &client)
{
    // Covers the full client area first: WM_ERASEBKGND paints nothing, and a new memory bitmap has
    // undefined content.
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (!p->logo || !p->drawDib) return;
    const BITMAPINFOHEADER *dib = p->hotId == OwnId(p) && p->hover ? p->hover : p->logo;
    // A drawDib handle exists only if the library was loaded, so DrawDib() is not null here. A
    // target size of -1 by -1 draws the bitmap at its own size, without stretching.
    DrawDib()->draw(p->drawDib, hdc, p->rcLogo.left, p->rcLogo.top, -1, -1, (LPBITMAPINFOHEADER)dib,
                    (LPVOID)KwLogo_DibBits(dib), 0, 0, dib->biWidth, DibHeight(dib), DDF_BACKGROUNDPAL);

    WCHAR text[261];
    int len = WindowText(p->hwnd, text);
    // Without window text the bar is just the logo: frame, title and items are all left out.
    if (len <= 0) return;
    if (!IsRectEmpty(&p->rcFrame)) {
        HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(WHITE_PEN));
        // The null brush makes Rectangle draw the outline only.
        HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
        Rectangle(hdc, p->rcFrame.left, p->rcFrame.top, p->rcFrame.right, p->rcFrame.bottom);
        SelectObject(hdc, oldBrush);
        SelectObject(hdc, oldPen);
    }
    SetTextColor(hdc, kWhite);
    SetBkColor(hdc, kGrey);
    SetBkMode(hdc, OPAQUE);
    if (!IsRectEmpty(&p->rcTitle)) {
        HGDIOBJ oldFont = SelectObject(hdc, KwGetUIFont(kTitleFont));
        SIZE ext = {};
        GetTextExtentPoint32W(hdc, text, len, &ext);
        int y = (p->rcTitle.top + p->rcTitle.bottom - ext.cy + 1) / 2;
        ExtTextOutW(hdc, p->rcTitle.left + 4, y, ETO_OPAQUE | ETO_CLIPPED, &p->rcTitle, text, len, nullptr);
        SelectObject(hdc, oldFont);
    }
    if (ItemCount(p) == 0) return;
    FillSolid(hdc, p->rcMargin, kGrey);
    HGDIOBJ oldFont = SelectObject(hdc, KwGetUIFont(kItemFont));
    for (int i = ItemCount(p) - 1; i >= 0; --i) {
        const KwLogoItem &item = *Item(p, i);
        SetTextColor(hdc, kWhite);
        SetBkColor(hdc, kGrey);
        if (item.kind == 1)
            DrawTextItem(hdc, item);
        else
            DrawImageItem(hdc, p, item);
    }
    SelectObject(hdc, oldFont);
}

// Draws into a memory bitmap and copies it in one step to avoid flicker; if the DC or bitmap
// cannot be created it draws straight to the window.
LRESULT OnPaint(KwLogoInstance *p)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(p->hwnd, &ps);
    RECT client;
    GetClientRect(p->hwnd, &client);
    HDC mem = CreateCompatibleDC(hdc);
    // Made compatible with the window DC, not the memory DC, which starts out with a monochrome
    // bitmap.
    HBITMAP bmp = mem ? CreateCompatibleBitmap(hdc, client.right, client.bottom) : nullptr;
    if (bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        Draw(p, mem, client);
        BitBlt(hdc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a DC.
        SelectObject(mem, old);
        DeleteObject(bmp);
    } else {
        Draw(p, hdc, client);
    }
    if (mem) DeleteDC(mem);
    EndPaint(p->hwnd, &ps);
    return 0;
}

// ---------------------------------------------------------------------------
// Life

LRESULT OnCreate(HWND hwnd)
{
    KwLogoInstance *p = (KwLogoInstance *)LocalAlloc(LPTR, sizeof(KwLogoInstance));
    if (!p) return -1;
    SetWindowLongPtrW(hwnd, 0, (LONG_PTR)p);
    p->hwnd = hwnd;
    p->hotId = -1;
    if (const DrawDibApi *api = DrawDib()) p->drawDib = api->open();
    p->logo = LoadDib(g_logoBitmapId);
    p->hover = LoadDib(g_hoverBitmapId);
    return 0;
}

// The timer and the DrawDib handle are released while the state still exists. The window slot is
// cleared before the free, so messages that follow WM_DESTROY take the default path.
LRESULT OnDestroy(KwLogoInstance *p)
{
    DeleteItems(p);
    StopHoverTimer(p);
    if (p->drawDib) DrawDib()->close(p->drawDib);
    SetWindowLongPtrW(p->hwnd, 0, 0);
    LocalFree(p);
    return 0;
}

LRESULT OnSetText(KwLogoInstance *p, WPARAM wParam, LPARAM lParam)
{
    // The new text must be stored first, because Layout reads it back from the window.
    LRESULT result = DefWindowProcW(p->hwnd, WM_SETTEXT, wParam, lParam);
    Layout(p);
    Repaint(p);   // the title shows at once
    return result;
}

LRESULT OnSize(KwLogoInstance *p)
{
    // No repaint is requested here: the class styles CS_HREDRAW and CS_VREDRAW already invalidate
    // the window when its size changes.
    Layout(p);
    return 0;
}

// The casts keep the sign: while the mouse is captured, a point left of or above the bar is
// negative, and 0xFFFF must become -1, not 65535.
POINT Point(LPARAM lParam) { return {(short)LOWORD(lParam), (short)HIWORD(lParam)}; }

LRESULT CALLBACK LogoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE) return OnCreate(hwnd);
    KwLogoInstance *p = Instance(hwnd);
    // Messages sent before WM_CREATE or after WM_DESTROY have no state to work on.
    if (!p) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY: return OnDestroy(p);
    case WM_SIZE: return OnSize(p);
    case WM_SETTEXT: return OnSetText(p, wParam, lParam);
    case WM_ERASEBKGND: return 0;
    case WM_PAINT: return OnPaint(p);
    case WM_SETCURSOR: return OnSetCursor(p);
    case WM_MOUSEMOVE: return OnMouseMove(p, Point(lParam));
    case WM_TIMER: return OnTimer(p, wParam);
    case WM_LBUTTONDOWN: return OnLButtonDown(p, Point(lParam));
    case WM_LBUTTONUP: return OnLButtonUp(p, Point(lParam));
    case KWLOGO_CLEAR: return Clear(p);
    case KWLOGO_ADDTEXT: return AddText(p, wParam, (LPCWSTR)lParam);
    case KWLOGO_SETALWAYSCOMMAND: return SetAlwaysCommand(p, wParam);
    case KWLOGO_ADDIMAGE: return AddImage(p, wParam, lParam);
    case KWLOGO_SETIMAGELIST: return SetImageList(p, 0, (HIMAGELIST)wParam);
    case KWLOGO_SETHOTIMAGELIST: return SetImageList(p, 1, (HIMAGELIST)wParam);
    case KWLOGO_SETDISABLEDIMAGELIST: return SetImageList(p, 2, (HIMAGELIST)wParam);
    case KWLOGO_SETCHECK: return SetCheck(p, (int)wParam, (BOOL)lParam);
    case KWLOGO_ENABLEITEM: return EnableItem(p, (int)wParam, (BOOL)lParam);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// For a 40-byte header, 8 bits per pixel with biClrUsed 0 means 256 colours, so the pixels start
// at 40 + 1024 = 1064. A 24-bit DIB without a table starts at 40, a 16-bit BI_BITFIELDS one at 40
// + 12 = 52.
const void *KwLogo_DibBits(const BITMAPINFOHEADER *bi)
{
    DWORD colours = bi->biClrUsed;
    if (!colours && bi->biBitCount <= 8) colours = 1u << bi->biBitCount;
    const BYTE *bits = (const BYTE *)bi + bi->biSize + colours * sizeof(RGBQUAD);
    if (bi->biCompression == BI_BITFIELDS) bits += 3 * sizeof(DWORD);
    return bits;
}

// CS_DBLCLKS turns the second press of a double-click into WM_LBUTTONDBLCLK, which OnLButtonUp
// counts on. The extra window bytes hold the state pointer at offset 0. Returns FALSE if
// registration fails, for instance for a name already taken.
BOOL KwLogo_RegisterClass(HINSTANCE instance, LPCWSTR className)
{
    WNDCLASSW wc = {};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = LogoWndProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    return RegisterClassW(&wc) != 0;
}

// Keeps the low 16 bits, the range of an integer resource id. Existing bars keep the bitmaps they
// have.
void KwLogo_SetBitmapIds(UINT logoId, UINT hoverId)
{
    g_logoBitmapId = LOWORD(logoId);
    g_hoverBitmapId = LOWORD(hoverId);
}

// Either pointer may be null to skip that value.
void KwLogo_GetBitmapIds(UINT *logoId, UINT *hoverId)
{
    if (logoId) *logoId = g_logoBitmapId;
    if (hoverId) *hoverId = g_hoverBitmapId;
}

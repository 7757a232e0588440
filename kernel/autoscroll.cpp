// Middle-button auto-scroll: an origin icon where the button went down, a timer that scrolls the
// target faster the further the mouse is from it, and a cursor that shows the direction.
#include "kernel/wheel_internal.h"

// Runs a middle-button scroll session over one tKWAUTOSCROLL record that the caller owns.
// KwWheel_AutoScrollInit fills in defaults, makes a small topmost window at the origin, and gives
// it the focus, the mouse capture and a timer. From then on OriginWndProc drives the session:
// timer ticks go to Step, which turns the mouse's distance from the origin into scroll units,
// while keys, clicks, the wheel or lost capture lead to KwWheel_AutoScrollTerminate. The window
// finds its record through GWLP_USERDATA, so the record must stay in place while the window lives.
// Ending a session zeroes the record. This tick counter is shared by all sessions.
int g_iKwAutoScrollHorzTicks = 0;

namespace {

const WCHAR kOriginClass[] = L"KW.OriginIcon";
const COLORREF kMagenta = RGB(255, 0, 255);
const int kIconSize = 32;

int Tuned(int v, int def) { return v == KW_WHEEL_DEFAULT ? def : v; }

// Gives NULL before CreateOrigin has attached the record and after DestroyOrigin has detached it;
// OriginWndProc relies on this to fall back to default handling.
tKWAUTOSCROLL *RecordOf(HWND hwnd) { return (tKWAUTOSCROLL *)GetWindowLongPtrW(hwnd, GWLP_USERDATA); }

POINT MouseInTarget(const tKWAUTOSCROLL *p)
{
    POINT pt = {};
    GetCursorPos(&pt);
    ScreenToClient(p->hwndTarget, &pt);
    return pt;
}

// Column or row of a coordinate: 0 before, 1 within, 2 after the origin rectangle's span.
int Band(int v, int lo, int hi) { return v < lo ? 0 : v < hi ? 1 : 2; }

// Scroll units between a coordinate and the span: 0 within, at least 1 outside.
int Units(int v, int lo, int hi, int step, int *pDirection)
{
    // The span is half open: with lo 84 and hi 116, 115 is inside and 116 is outside at distance
    // 0. The value -1 marks inside, because 0 is a real distance.
    int dist = v < lo ? lo - v : v >= hi ? v - hi : -1;
    if (dist < 0)
        return 0;
    *pDirection = v < lo ? 1 : 2;
    // With step 25 and hi 116, a coordinate of 200 is 84 away and gives 3 units. A distance below
    // one step would round to 0, so it is raised to 1. A step of zero or less counts every pixel
    // as a unit.
    int n = step > 0 ? dist / step : dist;
    return n < 1 ? 1 : n;
}

void ReleaseDrawing(tKWAUTOSCROLL *p)
{
    if (p->hdcMem) {
        // GDI does not delete a bitmap that is still selected into a DC, so the original one goes
        // back in before the DC and the icon bitmap are deleted.
        if (p->hbmPrev)
            SelectObject(p->hdcMem, p->hbmPrev);
        DeleteDC(p->hdcMem);
    }
    if (p->hbmIcon)
        DeleteObject(p->hbmIcon);
    // Needs hwndTarget, so this has to run before the record is zeroed.
    if (p->hdcTarget)
        ReleaseDC(p->hwndTarget, p->hdcTarget);
    // Clearing the handles makes a second call harmless, for instance when window creation fails
    // and the record is torn down later.
    p->hdcMem = NULL;
    p->hbmPrev = NULL;
    p->hbmIcon = NULL;
    p->hdcTarget = NULL;
    p->hcurIcon = NULL;   // the library's cached cursor
}

// The non-magenta pixels of the image, collected row by row in runs through a monochrome mask.
HRGN OpaqueRegion(HDC hdcImage)
{
    HDC hdcMask = CreateCompatibleDC(hdcImage);
    HBITMAP hbmMask = CreateBitmap(kIconSize, kIconSize, 1, 1, NULL);
    if (!hdcMask || !hbmMask) {
        if (hdcMask) DeleteDC(hdcMask);
        if (hbmMask) DeleteObject(hbmMask);
        return NULL;
    }
    HGDIOBJ old = SelectObject(hdcMask, hbmMask);
    // When a colour bitmap is copied to a monochrome one, pixels equal to the source DC's
    // background colour become 1 and the others 0. That is why the background is set to magenta
    // just for this copy.
    COLORREF oldBk = SetBkColor(hdcImage, kMagenta);
    BitBlt(hdcMask, 0, 0, kIconSize, kIconSize, hdcImage, 0, 0, SRCCOPY);   // magenta -> 1
    SetBkColor(hdcImage, oldBk);
    // GetDIBits requires that the bitmap is not selected into a DC.
    SelectObject(hdcMask, old);

    // BITMAPINFO has room for one colour, but a 1-bit image makes GetDIBits write two, hence the
    // larger structure.
    struct { BITMAPINFOHEADER h; RGBQUAD colours[2]; } bi = {};
    bi.h.biSize = sizeof(bi.h);
    bi.h.biWidth = kIconSize;
    // A negative height asks for top-down rows, so rows[0] is the top line and y can be used
    // directly as the region's coordinate.
    bi.h.biHeight = -kIconSize;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 1;
    DWORD rows[kIconSize] = {};   // 32 pixels a row: one DWORD, already aligned
    int got = GetDIBits(hdcMask, hbmMask, 0, kIconSize, rows, (BITMAPINFO *)&bi, DIB_RGB_COLORS);
    DeleteObject(hbmMask);
    DeleteDC(hdcMask);
    if (got != kIconSize)
        return NULL;

    // A set bit is the colour of palette entry 1: magenta only when that entry is the light one.
    bool setIsMagenta = bi.colours[1].rgbRed + bi.colours[1].rgbGreen + bi.colours[1].rgbBlue >
                        bi.colours[0].rgbRed + bi.colours[0].rgbGreen + bi.colours[0].rgbBlue;
    // Stays NULL when no pixel is opaque, which CreateOrigin takes as the signal to draw a disc.
    HRGN rgn = NULL;
    for (int y = 0; y < kIconSize; ++y) {
        const BYTE *row = (const BYTE *)&rows[y];
        int x = 0;
        while (x < kIconSize) {
            // The leftmost pixel is the highest bit of its byte: pixel 10 is in row[1], shifted
            // right by 5.
            auto opaque = [&](int i) { return ((row[i >> 3] >> (7 - (i & 7))) & 1) != (setIsMagenta ? 1 : 0); };
            while (x < kIconSize && !opaque(x)) ++x;
            int start = x;
            while (x < kIconSize && opaque(x)) ++x;
            if (x > start) {
                HRGN run = CreateRectRgn(start, y, x, y + 1);
                if (!rgn) {
                    rgn = run;
                } else {
                    // The first run becomes the result itself. Later runs are merged into it by
                    // value, so their own handles are deleted.
                    CombineRgn(rgn, rgn, run, RGN_OR);
                    DeleteObject(run);
                }
            }
        }
    }
    return rgn;
}

LRESULT CALLBACK OriginWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

bool RegisterOriginClass(HINSTANCE hInstance)
{
    WNDCLASSW wc = {};
    // A class left registered by an earlier session is reused, since registering the same name
    // twice for one instance fails.
    if (GetClassInfoW(hInstance, kOriginClass, &wc))
        return true;
    wc.lpfnWndProc = OriginWndProc;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorW(NULL, IDC_ARROW);
    wc.lpszClassName = kOriginClass;
    return RegisterClassW(&wc) != 0;
}

bool CreateOrigin(tKWAUTOSCROLL *p)
{
    // A record that already has an origin window is refused, so its window and drawing handles are
    // not overwritten.
    if (p->hwndOrigin || !IsWindow(p->hwndTarget) || !p->hInstance || !RegisterOriginClass(p->hInstance))
        return false;
    POINT pt = { p->xOrigin, p->yOrigin };
    ClientToScreen(p->hwndTarget, &pt);
    // The icon is centred on the origin: a screen x of 400 puts the left edge at 384. The target
    // is the owner of this popup, so destroying the target destroys the icon too and leads to
    // WM_NCDESTROY below.
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_WINDOWEDGE | WS_EX_NOPARENTNOTIFY,
                                kOriginClass, L"", WS_POPUP, pt.x - kIconSize / 2, pt.y - kIconSize / 2, kIconSize,
                                kIconSize, p->hwndTarget, NULL, p->hInstance, NULL);
    if (!hwnd)
        return false;

    p->hcurIcon = KwGetUICursor(KwWheel_AutoScrollIconCursorId(p));
    p->hdcTarget = GetDC(p->hwndTarget);
    p->hdcMem = p->hdcTarget ? CreateCompatibleDC(p->hdcTarget) : NULL;
    p->hbmIcon = p->hdcTarget ? CreateCompatibleBitmap(p->hdcTarget, kIconSize, kIconSize) : NULL;
    // The window is not yet attached to the record here, so destroying it runs through default
    // handling and leaves the session fields alone.
    if (!p->hdcMem || !p->hbmIcon) {
        ReleaseDrawing(p);
        DestroyWindow(hwnd);
        return false;
    }
    p->hbmPrev = (HBITMAP)SelectObject(p->hdcMem, p->hbmIcon);
    RECT rc = { 0, 0, kIconSize, kIconSize };
    HBRUSH magenta = CreateSolidBrush(kMagenta);
    // Magenta marks what the cursor does not cover; OpaqueRegion later cuts those pixels out of
    // the window's shape.
    FillRect(p->hdcMem, &rc, magenta);
    DeleteObject(magenta);
    DrawIconEx(p->hdcMem, 0, 0, p->hcurIcon, 0, 0, 0, NULL, DI_NORMAL);

    HRGN rgn = OpaqueRegion(p->hdcMem);
    // Also reached when the mask could not be created or read.
    if (!rgn) {
        // Nothing opaque: a white disc with a black rim behind the cursor instead.
        FillRect(p->hdcMem, &rc, (HBRUSH)GetStockObject(WHITE_BRUSH));
        HGDIOBJ oldPen = SelectObject(p->hdcMem, GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(p->hdcMem, GetStockObject(NULL_BRUSH));
        Ellipse(p->hdcMem, 0, 0, kIconSize - 1, kIconSize - 1);
        SelectObject(p->hdcMem, oldBrush);
        SelectObject(p->hdcMem, oldPen);
        DrawIconEx(p->hdcMem, 0, 0, p->hcurIcon, 0, 0, 0, NULL, DI_NORMAL);
        rgn = CreateEllipticRgn(0, 0, kIconSize, kIconSize);
    }
    // On success the system owns the region and it must not be deleted; only a refused one is
    // still ours. No redraw is asked for because the window is still hidden.
    if (rgn && !SetWindowRgn(hwnd, rgn, FALSE))
        DeleteObject(rgn);

    // Attached only once the bitmap is ready, and before the window is shown, so that the first
    // WM_PAINT finds both the record and the picture.
    p->hwndOrigin = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)p);
    ShowWindow(hwnd, SW_SHOWNA);
    // The focus is what brings key presses to the icon, where they end the session. An icon shown
    // without an active session leaves the focus where it was.
    if (p->fActive) {
        p->hwndPrevFocus = GetFocus();
        SetFocus(hwnd);
    }
    return true;
}

void DestroyOrigin(tKWAUTOSCROLL *p)
{
    HWND hwnd = p->hwndOrigin;
    if (hwnd) {
        // The window no longer answers for the record: its last messages must not end the session again.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // The focus goes back while the icon still exists; destroying a window that has the focus
        // would leave the choice of the next one to the system.
        if (p->fActive && p->hwndPrevFocus && IsWindow(p->hwndPrevFocus))
            SetFocus(p->hwndPrevFocus);
        DestroyWindow(hwnd);
    }
    p->hwndOrigin = NULL;
    p->hwndPrevFocus = NULL;
    ReleaseDrawing(p);
}

void Step(tKWAUTOSCROLL *p)
{
    // Inside the origin rectangle nothing scrolls and the horizontal tick counter stands still.
    POINT pt = MouseInTarget(p);
    if (KwPtInRect(&p->rcOrigin, pt.x, pt.y))
        return;
    // Kept in a local because scrolling may run code that ends the session and zeroes the record;
    // fVertical then reads as 0 and the second half is skipped.
    HWND target = p->hwndTarget;
    if (p->fHorizontal) {
        int dir = 0;
        int count = Units(pt.x, p->rcOrigin.left, p->rcOrigin.right, p->iStep, &dir);
        // A scroll callback gets the whole count on every tick, without the horizontal slowdown
        // applied below.
        if (p->pfnScroll) {
            if (count)
                p->pfnScroll(target, 1, dir, count);
        } else {
            // Horizontal scrolling happens on every iHorzRepeat-th tick: with the defaults 75 and
            // 3, about every 225 ms.
            if (++g_iKwAutoScrollHorzTicks >= p->iHorzRepeat) {
                g_iKwAutoScrollHorzTicks = 0;
                // The distance is covered in single units, with the origin square optionally
                // marked for repainting before each one. Vertical scrolling passes its count in
                // one call.
                for (int i = 0; i < count; ++i) {
                    if (p->fInvalidate)
                        InvalidateRect(target, &p->rcOrigin, TRUE);
                    KwWheel_ScrollWindow(target, 1, dir, 1);
                }
            }
            if (p->fInvalidate)
                UpdateWindow(target);
        }
    }
    if (p->fVertical) {
        int dir = 0;
        int count = Units(pt.y, p->rcOrigin.top, p->rcOrigin.bottom, p->iStep, &dir);
        if (count) {
            if (p->pfnScroll)
                p->pfnScroll(target, 2, dir, count);
            else
                KwWheel_ScrollWindow(target, 2, dir, count);
        }
    }
}

bool IsButtonMessage(UINT msg)
{
    // Two ranges, because WM_MOUSEWHEEL lies between the middle-button and the X-button messages
    // and is handled separately.
    return (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) || (msg >= WM_XBUTTONDOWN && msg <= WM_XBUTTONDBLCLK);
}

LRESULT CALLBACK OriginWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    tKWAUTOSCROLL *p = RecordOf(hwnd);
    // Covers messages during creation, before the record is attached, and during DestroyOrigin,
    // after it is detached.
    if (!p || p->hwndOrigin != hwnd)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    const bool capturing = GetCapture() == hwnd;

    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc && p->hdcMem)
            BitBlt(hdc, 0, 0, kIconSize, kIconSize, p->hdcMem, 0, 0, SRCCOPY);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETCURSOR:
        KwWheel_AutoScrollSetCursor(p);
        return TRUE;
    case WM_KEYDOWN:
        if (p->fActive && capturing) {
            // Terminate zeroes the record and destroys this window, so nothing may use p after it;
            // the cases that call it return at once.
            KwWheel_AutoScrollTerminate(p);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // Another window taking the capture ends the session, since clicks outside the icon would
        // no longer arrive here.
        if (p->fActive)
            KwWheel_AutoScrollTerminate(p);
        return 0;
    case WM_TIMER:
        if (wParam == KW_AUTOSCROLL_TIMER) {
            Step(p);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // Destroyed from outside (with its owner): the session ends with it.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        p->hwndOrigin = NULL;
        ReleaseDrawing(p);
        // KwWheel_AutoScrollTerminate is not used here because it would destroy a window that is
        // already going away. The drawing handles are released first, as zeroing the record loses
        // them.
        ZeroMemory(p, sizeof(*p));
        break;
    default:
        if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) {
            if (msg == WM_MOUSEWHEEL && p->fActive && capturing) {
                KwWheel_AutoScrollTerminate(p);
                return 0;
            }
            // Unlike the other mouse messages, wheel messages carry screen coordinates, so lParam
            // is passed on unchanged.
            PostMessageW(p->hwndTarget, msg, wParam, lParam);   // screen coordinates already
            return 0;
        }
        if (msg >= WM_MOUSEFIRST && msg <= WM_XBUTTONDBLCLK) {
            if (msg == WM_MOUSEMOVE && p->fActive) {
                KwWheel_AutoScrollSetCursor(p);
                return 0;
            }
            // The casts to short keep negative coordinates, which occur when the captured mouse is
            // left of or above the icon.
            POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
            MapWindowPoints(hwnd, p->hwndTarget, &pt, 1);
            if (IsButtonMessage(msg) && p->fActive && capturing) {
                // A click of the middle button on the origin leaves it running (press, release, scroll).
                if (msg != WM_MBUTTONUP || !KwPtInRect(&p->rcOrigin, pt.x, pt.y))
                    KwWheel_AutoScrollTerminate(p);
                return 0;
            }
            PostMessageW(p->hwndTarget, msg, wParam, MAKELPARAM(pt.x, pt.y));
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int KwWheel_AutoScrollCursorId(const tKWAUTOSCROLL *p, int x, int y)
{
    // Column and row pick the cursor: with both directions on, a mouse left of and above the
    // origin has column 0 and row 0 and gives 45. With one direction on, the other coordinate is
    // ignored.
    int col = Band(x, p->rcOrigin.left, p->rcOrigin.right);
    int row = Band(y, p->rcOrigin.top, p->rcOrigin.bottom);
    static const int both[3][3] = { { 45, 39, 43 }, { 42, 49, 40 }, { 46, 41, 44 } };
    static const int horz[3] = { 42, 48, 40 };
    static const int vert[3] = { 39, 47, 41 };
    if (p->fHorizontal && !p->fVertical)
        return horz[col];
    if (p->fVertical && !p->fHorizontal)
        return vert[row];
    return both[row][col];
}

int KwWheel_AutoScrollIconCursorId(const tKWAUTOSCROLL *p)
{
    if (p->fHorizontal && !p->fVertical)
        return 51;
    if (p->fVertical && !p->fHorizontal)
        return 50;
    return 52;
}

KWAPI BOOL WINAPI KwWheel_AutoScrollInit(tKWAUTOSCROLL *p)
{
    if (!p)
        return FALSE;
    BOOL valid = IsWindow(p->hwndTarget) && p->hInstance;
    if (valid && p->fActive) {
        // Flags the caller has already set stay set; a scroll range can only add a direction.
        // Shift then drops the vertical one, provided horizontal scrolling is possible.
        if (KwWheel_HasScrollRange(p->hwndTarget, SB_VERT))
            p->fVertical = TRUE;
        if (KwWheel_HasScrollRange(p->hwndTarget, SB_HORZ))
            p->fHorizontal = TRUE;
        if (p->fHorizontal && GetKeyState(VK_SHIFT) < 0)
            p->fVertical = FALSE;
    }
    if (!p->fHorizontal && !p->fVertical)
        valid = FALSE;

    // The defaults must be in place before the rectangle is built: an origin of 100 with dead zone
    // 16 spans 84 to 116. This happens even when the result will be FALSE.
    p->iDeadZone = Tuned(p->iDeadZone, 16);
    p->iPeriod = Tuned(p->iPeriod, 75);
    p->iStep = Tuned(p->iStep, 25);
    p->iHorzRepeat = Tuned(p->iHorzRepeat, 3);
    SetRect(&p->rcOrigin, p->xOrigin - p->iDeadZone, p->yOrigin - p->iDeadZone, p->xOrigin + p->iDeadZone,
            p->yOrigin + p->iDeadZone);
    // A session still running on this record loses its icon first rather than leaking it.
    if (p->hwndOrigin && IsWindow(p->hwndOrigin) && RecordOf(p->hwndOrigin) == p) {
        KillTimer(p->hwndOrigin, KW_AUTOSCROLL_TIMER);
        DestroyOrigin(p);
    }
    // Dropped without being released: after DestroyOrigin they are NULL already, and otherwise no
    // live window vouches for them. CreateOrigin needs hwndOrigin to be NULL.
    p->hbmIcon = NULL;
    p->hdcTarget = NULL;
    p->hdcMem = NULL;
    p->hbmPrev = NULL;
    p->hcurIcon = NULL;
    p->hwndOrigin = NULL;
    p->hwndPrevFocus = NULL;

    if (valid && p->fActive) {
        if (!CreateOrigin(p))
            return FALSE;
        KwWheel_AutoScrollSetCursor(p);
        // The capture comes after the window exists and brings in mouse messages from outside the
        // icon. KwWheel_AutoScrollInProgress treats holding it as the sign of a running session.
        SetCapture(p->hwndOrigin);
        SetTimer(p->hwndOrigin, KW_AUTOSCROLL_TIMER, (UINT)(p->iPeriod > 0 ? p->iPeriod : 75), NULL);
    }
    return valid;
}

KWAPI BOOL WINAPI KwWheel_AutoScrollTerminate(tKWAUTOSCROLL *p)
{
    if (!p)
        return FALSE;
    if (p->fActive && p->hwndOrigin) {
        HWND hwnd = p->hwndOrigin;
        KillTimer(hwnd, KW_AUTOSCROLL_TIMER);
        const bool capturing = GetCapture() == hwnd;
        DestroyOrigin(p);
        // Checked again so that a capture some other window has taken in the meantime is left
        // alone.
        if (capturing && GetCapture() == hwnd)
            ReleaseCapture();
    }
    // The target, origin and tuning values go too, so the caller has to fill the record again
    // before the next Init. The result is FALSE on every path.
    ZeroMemory(p, sizeof(*p));
    return FALSE;
}

KWAPI BOOL WINAPI KwWheel_AutoScrollInProgress(const tKWAUTOSCROLL *p)
{
    return p && p->fActive && p->hwndOrigin && GetCapture() == p->hwndOrigin;
}

KWAPI BOOL WINAPI KwWheel_AutoScrollPtInOrigin(const tKWAUTOSCROLL *p, int x, int y)
{
    return p && KwPtInRect(&p->rcOrigin, x, y);
}

KWAPI HCURSOR WINAPI KwWheel_AutoScrollSetCursor(const tKWAUTOSCROLL *p)
{
    if (!p || !IsWindow(p->hwndTarget))
        return NULL;
    POINT pt = MouseInTarget(p);
    HCURSOR cursor = KwGetUICursor(KwWheel_AutoScrollCursorId(p, pt.x, pt.y));
    SetCursor(cursor);
    return cursor;
}

// Commands: 1 creates the icon, 2 destroys it, 3 hides it and 4 shows it without activating it.
// Apart from 1, they fail when there is no icon, and no command starts or stops the timer.
KWAPI BOOL WINAPI KwWheel_AutoScrollOriginIcon(tKWAUTOSCROLL *p, int iCommand)
{
    if (!p)
        return FALSE;
    switch (iCommand) {
    case 1:
        return CreateOrigin(p);
    case 2:
        if (!p->hwndOrigin)
            return FALSE;
        DestroyOrigin(p);
        return TRUE;
    case 3:
    case 4:
        if (!p->hwndOrigin)
            return FALSE;
        ShowWindow(p->hwndOrigin, iCommand == 3 ? SW_HIDE : SW_SHOWNA);
        return TRUE;
    }
    return FALSE;
}

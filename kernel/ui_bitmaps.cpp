// UI bitmaps: recoloured 16-colour bitmaps, colour translation, transparency masks, resources
// copied into files, and the marker glyphs.
#include "kernel/kernel.h"

namespace {

// KwExtractResourceToFile returns this when the write fails or stops short of the full size.
const HRESULT kWriteIncomplete = (HRESULT)0x8004E009L;

// COLORREF keeps red in its low byte while RGBQUAD stores blue first, so the channels are moved
// one by one: RGB(255, 128, 0) becomes the bytes 0, 128, 255, 0.
RGBQUAD Quad(COLORREF cr)
{
    RGBQUAD q = {GetBValue(cr), GetGValue(cr), GetRValue(cr), 0};
    return q;
}

// Saves a DC's selections and colours and puts them back.
class DcState {
public:
    explicit DcState(HDC hdc) : m_hdc(hdc), m_save(SaveDC(hdc)) {}
    // Going back to the saved level also deselects what was selected since, so an object selected
    // in between may be deleted once this has run, not before.
    ~DcState() { RestoreDC(m_hdc, m_save); }
    DcState(const DcState &) = delete;
    DcState &operator=(const DcState &) = delete;

private:
    HDC m_hdc;
    int m_save;
};

} // namespace

// Recolours a private copy of the resource and builds a screen-compatible bitmap from it; the
// resource itself stays unchanged. The caller owns the returned bitmap.
KWAPI HBITMAP WINAPI KwLoadUIBitmapEx(HKWLANG hLang, UINT uBitmap, COLORREF cr0, COLORREF cr7, COLORREF cr8,
                                      COLORREF cr15, COLORREF cr11, COLORREF cr10)
{
    DWORD cb = 0;
    const BYTE *res = static_cast<const BYTE *>(KwLoadResourceCustom(hLang, MAKEINTRESOURCEW(uBitmap), RT_BITMAP, &cb));
    // 40 bytes of header and 16 entries of 4 bytes make 104; the pixels are taken to start right
    // there, which is why another header size is refused below.
    const DWORD kTable = sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD);
    if (!res || cb < kTable)
        return NULL;
    const BITMAPINFOHEADER *src = reinterpret_cast<const BITMAPINFOHEADER *>(res);
    if (src->biSize != sizeof(BITMAPINFOHEADER))
        return NULL;
    // The rows the header promises must lie inside the resource.
    LONGLONG stride = ((LONGLONG)src->biWidth * src->biBitCount + 31) / 32 * 4;
    // A negative height marks a top-down bitmap. It is widened before the negation because the
    // smallest 32-bit value has no positive counterpart.
    LONGLONG rows = src->biHeight < 0 ? -(LONGLONG)src->biHeight : src->biHeight;
    // Rows are padded to 4 bytes: 17 pixels of 4 bits are 68 bits, hence 12 bytes, and 10 such
    // rows need 120 bytes after the 104 of header and table.
    if (src->biWidth <= 0 || stride * rows > (LONGLONG)(cb - kTable))
        return NULL;

    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, cb);
    BYTE *copy = hMem ? static_cast<BYTE *>(GlobalLock(hMem)) : NULL;
    if (!copy) {
        if (hMem)
            GlobalFree(hMem);
        return NULL;
    }
    CopyMemory(copy, res, cb);
    RGBQUAD *table = reinterpret_cast<RGBQUAD *>(copy + sizeof(BITMAPINFOHEADER));
    // The six caller colours replace these entries; the other ten keep the colours of the
    // resource.
    table[0] = Quad(cr0);
    table[7] = Quad(cr7);
    table[8] = Quad(cr8);
    table[15] = Quad(cr15);
    table[11] = Quad(cr11);
    table[10] = Quad(cr10);

    HBITMAP hbm = NULL;
    if (HDC screen = GetDC(NULL)) {
        // CBM_INIT converts the pixels through the patched table during the call, so the copy can
        // be freed straight afterwards.
        hbm = CreateDIBitmap(screen, reinterpret_cast<BITMAPINFOHEADER *>(copy), CBM_INIT, copy + kTable,
                             reinterpret_cast<BITMAPINFO *>(copy), DIB_RGB_COLORS);
        ReleaseDC(NULL, screen);
    }
    GlobalUnlock(hMem);
    GlobalFree(hMem);
    return hbm;
}

// Replaces the colour found at the top left pixel with crNew wherever it occurs in the area. The
// pixels come from the bitmap selected in hdc; pbm supplies just the size and depth. A monochrome
// bitmap is left alone and still gives TRUE.
KWAPI BOOL WINAPI KwBitmapColorTranslate(HDC hdc, const BITMAP *pbm, COLORREF crNew)
{
    if (!hdc || !pbm)
        return FALSE;
    COLORREF crOld = GetPixel(hdc, 0, 0);
    if (pbm->bmBitsPixel == 1 || crOld == crNew)
        return TRUE;
    HBITMAP hMask = CreateBitmap(pbm->bmWidth, pbm->bmHeight, 1, 1, NULL);
    if (!hMask)
        return FALSE;
    BOOL ok = FALSE;
    if (HDC hdcMask = CreateCompatibleDC(hdc)) {
        HGDIOBJ oldMask = SelectObject(hdcMask, hMask);
        HBRUSH hbr = CreateSolidBrush(crNew);
        {
            // The inner block ends before DeleteObject(hbr), so that the brush is out of hdc again
            // by the time it is deleted.
            DcState state(hdc);
            // Colour to monochrome: pixels of the background colour become 1.
            SetBkColor(hdc, crOld);
            BitBlt(hdcMask, 0, 0, pbm->bmWidth, pbm->bmHeight, hdc, 0, 0, SRCCOPY);
            // Where the mask is 1 the brush is written, elsewhere the pixel stays.
            SelectObject(hdc, hbr);
            // In a monochrome to colour blit 1 takes the background colour and 0 the text colour.
            // White and black make the source all ones or all zeros, so a pixel is taken whole
            // from the brush or kept whole.
            SetBkColor(hdc, RGB(255, 255, 255));
            SetTextColor(hdc, RGB(0, 0, 0));
            BitBlt(hdc, 0, 0, pbm->bmWidth, pbm->bmHeight, hdcMask, 0, 0, 0xE20746);
        }
        DeleteObject(hbr);
        SelectObject(hdcMask, oldMask);
        DeleteDC(hdcMask);
        ok = TRUE;
    }
    DeleteObject(hMask);
    return ok;
}

// Returns a monochrome mask with 1 at the transparent pixels, and also blackens those pixels in
// hbm itself. The caller owns the mask, and hbm must not be selected into another DC during the
// call, since a bitmap fits in one DC at a time.
KWAPI HBITMAP WINAPI KwCreateBitmapMask(HDC hdc, HBITMAP hbm, COLORREF crTransparent)
{
    BITMAP bm;
    if (!hbm || GetObjectW(hbm, sizeof bm, &bm) != sizeof bm)
        return NULL;
    HBITMAP hMask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, NULL);
    if (!hMask)
        return NULL;
    HDC hdcImage = CreateCompatibleDC(hdc);
    HDC hdcMask = CreateCompatibleDC(hdc);
    if (hdcImage && hdcMask) {
        HGDIOBJ oldImage = SelectObject(hdcImage, hbm);
        HGDIOBJ oldMask = SelectObject(hdcMask, hMask);
        SetBkColor(hdcImage, crTransparent);
        BitBlt(hdcMask, 0, 0, bm.bmWidth, bm.bmHeight, hdcImage, 0, 0, SRCCOPY);
        // Monochrome to colour gives the transparent colour for 1 and black for 0: the XOR
        // turns the transparent pixels black and leaves the others as they were.
        SetTextColor(hdcImage, RGB(0, 0, 0));
        // The background colour set for the first blit is still in force and supplies the colour
        // for 1. A pixel XORed with its own colour gives 0, and XOR with black changes nothing.
        BitBlt(hdcImage, 0, 0, bm.bmWidth, bm.bmHeight, hdcMask, 0, 0, SRCINVERT);
        SelectObject(hdcMask, oldMask);
        SelectObject(hdcImage, oldImage);
    } else {
        // One of the two DCs may exist here; the checks below delete whichever was made.
        DeleteObject(hMask);
        hMask = NULL;
    }
    if (hdcImage)
        DeleteDC(hdcImage);
    if (hdcMask)
        DeleteDC(hdcMask);
    return hMask;
}

KWAPI HRESULT WINAPI KwExtractResourceToFile(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType, LPCWSTR pszPath)
{
    // Find, load and measure in the one module that has the resource.
    HINSTANCE from = KwFindResInstance(hLang, pszName, pszType);
    HRSRC hRes = from ? FindResourceW(from, pszName, pszType) : NULL;
    if (!hRes)
        return KW_E_NOTFOUND;
    HGLOBAL hData = LoadResource(from, hRes);
    const void *data = hData ? LockResource(hData) : NULL;
    DWORD cb = SizeofResource(from, hRes);
    if (!data || !cb)
        return E_UNEXPECTED;
    // The path is looked at after the resource, so a missing resource is reported first when both
    // are wrong.
    if (!pszPath)
        return KW_E_FILENOTOPENED;
    HANDLE hFile = CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return KW_E_FILENOTOPENED;
    DWORD written = 0;
    HRESULT hr = WriteFile(hFile, data, cb, &written, NULL) && written == cb ? S_OK : kWriteIncomplete;
    // OPEN_ALWAYS keeps the contents of an existing file, so the old tail has to be cut off: 600
    // bytes written over a file of 1000 leave 600.
    SetEndOfFile(hFile);
    CloseHandle(hFile);
    return hr;
}

// Draws a filled outline with lit top and left edges. Types 1 to 3 each have a shape, 5 to 7
// repeat those shapes with a cleared inner panel, and other values take the default shape, with
// the panel when above 3.
KWAPI HRESULT WINAPI KwMarker_Create(HDC hdc, const RECT *prc, int iType, COLORREF cr, int iTail)
{
    if (!hdc || !prc)
        return E_POINTER;
    const int L = prc->left, T = prc->top;
    const int h = prc->bottom - prc->top;
    int w = prc->right - prc->left;
    // e is the height left for the tail or slope, iTail that of the body. A 20 by 30 rectangle
    // with iTail 22 gives e = 8, and type 1 then runs (0,22) (0,0) (19,0) (19,29) (12,22) (0,22):
    // a body with a slanted tail at the lower right.
    int e = h - iTail;
    if (e < 0)
        e = 0;
    if (e > w)
        e = w;
    if (w > h - 1)
        w = h - 1;
    const int R = L + w - 1, B = T + h - 1;
    const bool notch = e > 0 && e < w;

    // Six points are just enough for the notched shapes. Each shape must begin with lower left,
    // upper left, upper right, because the highlight below is drawn through pt[2], pt[1] and
    // pt[0].
    POINT pt[6];
    int n = 0;
    auto add = [&](int x, int y) { pt[n].x = x; pt[n].y = y; ++n; };
    switch (iType) {
    case 1:
    case 5:
        add(L, T + h - e); add(L, T); add(R, T); add(R, B);
        if (notch)
            add(L + w - e, T + h - e);
        add(L, T + h - e);
        break;
    case 2:
    case 6:
        add(L, B); add(L, T); add(R, T + e - 1); add(R, B); add(L, B);
        break;
    case 3:
    case 7:
        add(L, B); add(L, T + e - 1); add(R, T); add(R, B); add(L, B);
        break;
    default:
        add(L, B); add(L, T); add(R, T); add(R, T + h - e);
        if (notch)
            add(L + e - 1, T + h - e);
        add(L, B);
        break;
    }

    const int r = GetRValue(cr), g = GetGValue(cr), b = GetBValue(cr);
    HBRUSH hbr = CreateSolidBrush(cr);
    // The dark edge is two thirds of the colour, the light one a third of the way to white: a
    // channel of 120 gives 80 and 165.
    HPEN hDark = CreatePen(PS_SOLID, 1, RGB(r * 2 / 3, g * 2 / 3, b * 2 / 3));
    HPEN hLight = CreatePen(PS_SOLID, 1, RGB((2 * r + 255) / 3, (2 * g + 255) / 3, (2 * b + 255) / 3));
    HGDIOBJ oldBrush = SelectObject(hdc, hbr);
    HGDIOBJ oldPen = SelectObject(hdc, hDark);
    Polygon(hdc, pt, n);
    SelectObject(hdc, hLight);
    POINT prev;
    // The light pen goes over the dark outline, so it must come after Polygon. The DC's former
    // position is kept in prev and put back.
    MoveToEx(hdc, pt[2].x, pt[2].y, &prev);
    LineTo(hdc, pt[1].x, pt[1].y);
    LineTo(hdc, pt[0].x, pt[0].y);
    MoveToEx(hdc, prev.x, prev.y, NULL);
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(hLight);
    DeleteObject(hDark);
    DeleteObject(hbr);

    if (iType > 3) {
        RECT inner = {L + 2, T + 2, prc->right - 2, prc->bottom - e - 1};
        if (iType == 6 || iType == 7) {
            inner.top = T + e + 1;
            inner.bottom = prc->bottom - 2;
        }
        COLORREF oldBk = SetBkColor(hdc, KwGetUIColor(15));
        // With no characters to draw, ETO_OPAQUE just fills the rectangle with the background
        // colour, so no brush is needed.
        ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &inner, L"", 0, NULL);
        SetBkColor(hdc, oldBk);
    }
    return S_OK;
}

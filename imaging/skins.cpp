// Skin bitmaps: the context of "skins.ini" beside the module, records loaded from resources, BMP files
// (mapped copy-on-write) and PNG data, their copies and freeing; resource strips for the editor.
#include "imaging/imaging_internal.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

const int kPathCch = 260;
const int kSectionCch = 64;
const int kKeyCch = 84;
const DWORD kSourceFlags = KWSKIN_RESOURCE | KWSKIN_GLOBALCOPY | KWSKIN_PNG;
const size_t kFileHeader = sizeof(BITMAPFILEHEADER);   // 14

inline LONG AbsHeight(const BITMAPINFOHEADER *p) { return p->biHeight < 0 ? -p->biHeight : p->biHeight; }

// The bytes of p's pixel rows when they fit in cb bytes, else -1. The rows are counted against
// the room left, never multiplied out: a lying width and height can wrap a 64-bit product
// round to a small size (2^30 x 2^30 pixels of 16 bytes make 2^64).
LONGLONG RowBytesWithin(const BITMAPINFOHEADER *p, size_t cb)
{
    const LONGLONG row = KwDibRowBytes(p->biBitCount, p->biWidth);
    if (row <= 0 || (ULONGLONG)AbsHeight(p) > cb / (ULONGLONG)row)
        return -1;
    return row * AbsHeight(p);
}

// Whether cb bytes at p hold a whole packed DIB that this library can use in place: the header, its
// masks or colour table and every pixel row lie inside the data. *pOffset gets the offset of the rows.
bool PackedDibFits(const BITMAPINFOHEADER *p, size_t cb, size_t *pOffset)
{
    if (!p || cb < sizeof(BITMAPINFOHEADER) || p->biSize < sizeof(BITMAPINFOHEADER) || p->biSize > cb)
        return false;
    if (p->biWidth <= 0 || p->biHeight == 0 || p->biHeight == LONG_MIN || p->biPlanes != 1)
        return false;
    if (p->biCompression == BI_BITFIELDS && p->biSize != sizeof(BITMAPINFOHEADER))
        return false;   // masks are read behind the 40-byte header
    if (p->biCompression == BI_BITFIELDS && cb < sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD))
        return false;
    if (KwGetPixelType(p) == KWPIXEL_NONE || KwVideo_IsCompressed(p))
        return false;
    if (p->biClrUsed > 256 && p->biBitCount <= 8)
        return false;
    if (p->biClrUsed > (DWORD)(cb / sizeof(RGBQUAD)))
        return false;
    const size_t offset = (size_t)(KwDibGetBitsPtr(p) - (const BYTE *)p);
    if (offset > cb || RowBytesWithin(p, cb - offset) < 0)
        return false;
    if (pOffset)
        *pOffset = offset;
    return true;
}

// Whether the three masks behind the 40-byte header of a BI_BITFIELDS picture stand where its
// pixel type reads red, green and blue. The type is told by the masks' bit counts alone, so a
// file whose masks hold the channels elsewhere (red in the lowest byte, say) would show with its
// colours swapped.
bool MasksInPlace(const BITMAPINFOHEADER *p)
{
    static const struct {
        int type;
        DWORD r, g, b;
    } kLayouts[] = {
        {KWPIXEL_RGB555, 0x7C00, 0x03E0, 0x001F},
        {KWPIXEL_RGB565, 0xF800, 0x07E0, 0x001F},
        {KWPIXEL_RGB32, 0x00FF0000, 0x0000FF00, 0x000000FF},
        {KWPIXEL_RGB101010, 0x3FF00000, 0x000FFC00, 0x000003FF},
    };
    DWORD m[3];
    memcpy(m, (const BYTE *)p + sizeof(BITMAPINFOHEADER), sizeof m);
    const int type = KwGetPixelType(p);
    for (const auto &l : kLayouts)
        if (l.type == type)
            return m[0] == l.r && m[1] == l.g && m[2] == l.b;
    return false;
}

// A BMP file image in a writable copy-on-write view: "BM", a size field the file covers (0 when the
// writer left it out), an info header of any version, the masks of BI_BITFIELDS at offset 40 (behind
// a 40-byte header, inside a larger one), the colour table, and the pixels at bfOffBits (behind the
// table when it is 0), all inside the file. Pixels that lie elsewhere than where the library finds
// them are moved there in the view; a BI_BITFIELDS picture keeps a 40-byte header with its masks.
BITMAPINFOHEADER *BmpFileDib(BYTE *data, size_t cb)
{
    if (cb <= 54 || data[0] != 'B' || data[1] != 'M')
        return NULL;
    BITMAPFILEHEADER fh;
    memcpy(&fh, data, sizeof fh);
    if (fh.bfSize > cb)
        return NULL;   // cut short of the size its header names
    BITMAPINFOHEADER *p = (BITMAPINFOHEADER *)(data + kFileHeader);
    const size_t avail = cb - kFileHeader;
    if (p->biSize < sizeof(BITMAPINFOHEADER) || p->biSize > avail)
        return NULL;
    if (p->biWidth <= 0 || p->biHeight == 0 || p->biHeight == LONG_MIN || p->biPlanes != 1)
        return NULL;
    const bool masks = p->biCompression == BI_BITFIELDS;
    const size_t kMasksEnd = sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD);
    const size_t front = masks && p->biSize < kMasksEnd ? kMasksEnd : p->biSize;
    if (front > avail)
        return NULL;
    if (KwGetPixelType(p) == KWPIXEL_NONE || KwVideo_IsCompressed(p) || (masks && !MasksInPlace(p)))
        return NULL;
    if (p->biClrUsed > 256 && p->biBitCount <= 8)
        return NULL;
    const bool implicit = p->biCompression == BI_RGB && !p->biClrUsed && p->biBitCount >= 1 && p->biBitCount <= 8;
    const size_t colours = implicit ? (size_t)1 << p->biBitCount : p->biClrUsed;
    if (colours > (avail - front) / sizeof(RGBQUAD))
        return NULL;
    const size_t tableEnd = front + colours * sizeof(RGBQUAD);
    size_t at = tableEnd;
    if (fh.bfOffBits) {
        // Pixels over the header or the colour table would be those bytes read twice.
        if (fh.bfOffBits < kFileHeader + tableEnd)
            return NULL;
        at = fh.bfOffBits - kFileHeader;
    }
    const LONGLONG image = at > avail ? -1 : RowBytesWithin(p, avail - at);
    if (image < 0)
        return NULL;

    if (masks)
        p->biSize = sizeof(BITMAPINFOHEADER);
    const size_t place = (size_t)(KwDibGetBitsPtr(p) - (BYTE *)p);   // never behind at
    if (place != at) {
        memmove((BYTE *)p + place, (BYTE *)p + at, (size_t)image);
        fh.bfOffBits = (DWORD)(kFileHeader + place);
        memcpy(data, &fh, sizeof fh);
    }
    return p;
}

bool IsAbsolutePath(LPCWSTR p)
{
    return p[0] == L'\\' || p[0] == L'/' || (p[0] && p[1] == L':');
}

// The record's source flags cleared and its picture forgotten (after a failed load).
void Empty(tKWSKINBMP *pBmp)
{
    pBmp->pDib = NULL;
    pBmp->dwFlags &= ~kSourceFlags;
}

HRESULT Result(tKWSKINBMP *pBmp)
{
    if (pBmp->pDib)
        return S_OK;
    Empty(pBmp);
    return E_FAIL;
}

// A zero-filled locked movable copy of the picture (header, table or masks, rows), or null.
BITMAPINFOHEADER *GlobalCopy(const BITMAPINFOHEADER *src)
{
    const size_t head = (size_t)(KwDibGetBitsPtr(src) - (const BYTE *)src);
    const ULONGLONG image = (ULONGLONG)KwDibRowBytes(src->biBitCount, src->biWidth) * (ULONGLONG)AbsHeight(src);
    if (image > 0x7FFFFFFF - head)
        return NULL;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (SIZE_T)(head + image));
    BITMAPINFOHEADER *p = h ? (BITMAPINFOHEADER *)GlobalLock(h) : NULL;
    if (!p) {
        if (h)
            GlobalFree(h);
        return NULL;
    }
    memcpy(p, src, (size_t)(head + image));
    return p;
}

void FreeGlobal(const void *p)
{
    HGLOBAL h = GlobalHandle(p);
    if (h) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

}  // namespace

// ==== The context

CKwSkinContext::CKwSkinContext(HKWLANG hLang, HINSTANCE hModule, DWORD dwUser)
    : m_pszSection(NULL), m_pszIniPath(NULL), m_hLang(hLang), m_dwUser(dwUser), m_bOwnsBuffers(FALSE)
{
    if (!hModule)
        return;
    m_pszSection = (WCHAR *)calloc(kSectionCch, sizeof(WCHAR));
    m_pszIniPath = (WCHAR *)calloc(kPathCch, sizeof(WCHAR));
    m_bOwnsBuffers = TRUE;
    if (!m_pszSection || !m_pszIniPath) {
        free(m_pszSection);
        free(m_pszIniPath);
        m_pszSection = m_pszIniPath = NULL;
        m_bOwnsBuffers = FALSE;
        return;
    }
    const int n = KwGetModulePath(hModule, m_pszIniPath, kPathCch);
    if (n <= 0 || KwAddSlashToPathName(m_pszIniPath, kPathCch) <= 0 ||
        wcslen(m_pszIniPath) + wcslen(L"skins.ini") >= (size_t)kPathCch) {
        m_pszIniPath[0] = 0;
        wcscpy(m_pszSection, L"skins");
        return;
    }
    wcscat(m_pszIniPath, L"skins.ini");
    GetPrivateProfileStringW(L"skins", L"UseSection", L"skins", m_pszSection, kSectionCch, m_pszIniPath);
}

CKwSkinContext::~CKwSkinContext()
{
    if (m_bOwnsBuffers) {
        free(m_pszSection);
        free(m_pszIniPath);
    }
}

// ==== Records

KWAPI void WINAPI KwSkin_Bmp_Free(tKWSKINBMP *pBmp)
{
    if (!pBmp)
        return;
    BITMAPINFOHEADER *dib = pBmp->pDib;
    const DWORD flags = pBmp->dwFlags;
    if (pBmp->pSavedColors) {
        if ((flags & KWSKIN_RESOURCE) && dib && dib->biBitCount >= 1 && dib->biBitCount <= 8) {
            DWORD n = 1u << dib->biBitCount;
            if (dib->biClrUsed && dib->biClrUsed < n)
                n = dib->biClrUsed;
            // The table lies behind the header, whatever its version.
            memcpy((BYTE *)dib + dib->biSize, pBmp->pSavedColors, n * sizeof(RGBQUAD));
        }
        free(pBmp->pSavedColors);
        pBmp->pSavedColors = NULL;
    }
    if (pBmp->hObject) {
        DeleteObject(pBmp->hObject);
        pBmp->hObject = NULL;
    }
    if (dib) {
        if (flags & KWSKIN_PNG)
            KwDibFree(dib, 0);
        else if (flags & KWSKIN_RESOURCE)
            ;   // resource memory
        else if (flags & KWSKIN_GLOBALCOPY)
            FreeGlobal(dib);
        else
            UnmapViewOfFile((BYTE *)dib - kFileHeader);
    }
    pBmp->pDib = NULL;
    pBmp->dwFlags &= ~kSourceFlags;
}

KWAPI HRESULT WINAPI KwSkin_Bmp_GetFromResource(tKWSKINBMP *pBmp, LPCWSTR pszName, HKWLANG hLang)
{
    if (!pBmp)
        return E_POINTER;
    KwSkin_Bmp_Free(pBmp);
    pBmp->dwFlags = (pBmp->dwFlags & ~(KWSKIN_GLOBALCOPY | KWSKIN_PNG)) | KWSKIN_RESOURCE;
    static const LPCWSTR kTypes[3] = {MAKEINTRESOURCEW(32), (LPCWSTR)RT_BITMAP, L"BINARY"};
    int type = -1;
    HRSRC hRes = pszName && hLang ? KwFindResourceMulti(hLang, pszName, kTypes, 3, &type) : NULL;
    HGLOBAL hData = hRes ? KwLoadResource(hLang, hRes) : NULL;
    const BYTE *data = hData ? (const BYTE *)LockResource(hData) : NULL;
    const DWORD cb = data ? KwSizeofResource(hLang, hRes) : 0;
    if (data && cb) {
        BITMAPINFOHEADER *png = NULL;
        if (type != 1 && SUCCEEDED(KwDibFromPng(&png, data, (long)cb)) && png) {
            pBmp->pDib = png;
            pBmp->dwFlags |= KWSKIN_PNG;
        } else if (PackedDibFits((const BITMAPINFOHEADER *)data, cb, NULL)) {
            pBmp->pDib = (BITMAPINFOHEADER *)data;
        }
    }
    return Result(pBmp);
}

KWAPI HRESULT WINAPI KwSkin_Bmp_GetFromFile(tKWSKINBMP *pBmp, LPCWSTR pszPath)
{
    if (!pBmp)
        return E_POINTER;
    KwSkin_Bmp_Free(pBmp);
    pBmp->dwFlags &= ~kSourceFlags;
    if (!pszPath || !pszPath[0])
        return E_FAIL;
    HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return E_FAIL;
    LARGE_INTEGER size;
    BYTE *view = NULL;
    if (GetFileSizeEx(hFile, &size) && size.QuadPart > 54 && size.QuadPart < 0x7FFFFFFF) {
        HANDLE hMap = CreateFileMappingW(hFile, NULL, PAGE_WRITECOPY, 0, 0, NULL);
        if (hMap) {
            // Changes to the picture never reach the file.
            view = (BYTE *)MapViewOfFile(hMap, FILE_MAP_COPY, 0, 0, 0);
            CloseHandle(hMap);
        }
    }
    CloseHandle(hFile);
    if (!view)
        return E_FAIL;
    const size_t cb = (size_t)size.QuadPart;
    if (view[0] == 'B' && view[1] == 'M') {
        BITMAPINFOHEADER *dib = BmpFileDib(view, cb);
        if (dib) {
            pBmp->pDib = dib;
            return S_OK;
        }
    } else {
        BITMAPINFOHEADER *png = NULL;
        if (SUCCEEDED(KwDibFromPng(&png, view, (long)cb)) && png) {
            pBmp->pDib = png;
            pBmp->dwFlags |= KWSKIN_PNG;
        }
    }
    UnmapViewOfFile(view);
    return Result(pBmp);
}

KWAPI HRESULT WINAPI KwSkin_Bmp_Load(tKWSKINBMP *pBmp, const CSkinID &id, const CKwSkinContext &ctx)
{
    if (!pBmp)
        return E_POINTER;
    KwSkin_Bmp_Free(pBmp);
    DWORD flags = pBmp->dwFlags & ~(KWSKIN_RESOURCE | KWSKIN_GLOBALCOPY);
    flags &= ~(KWSKIN_TILE | KWSKIN_COLORIZE | KWSKIN_MASK);
    if (id.dwOptions & 1)
        flags |= KWSKIN_TILE;
    if (id.dwOptions & 2)
        flags |= KWSKIN_COLORIZE;
    if (id.dwOptions & 4)
        flags |= KWSKIN_MASK;
    pBmp->dwFlags = flags;

    LPCWSTR resource = id.pszResource;
    const bool hasFile = ctx.m_pszIniPath && ctx.m_pszIniPath[0] && ctx.m_pszSection;
    if (id.pszKey && id.pszKey[0] && wcslen(id.pszKey) <= (size_t)kKeyCch && hasFile) {
        WCHAR value[kPathCch] = L"";
        GetPrivateProfileStringW(ctx.m_pszSection, id.pszKey, L"", value, kPathCch, ctx.m_pszIniPath);
        if (value[0]) {
            if (wcslen(value) == 3 && value[0] >= L'0' && value[0] <= L'9') {
                const UINT number = GetPrivateProfileIntW(ctx.m_pszSection, id.pszKey, 0, ctx.m_pszIniPath);
                if (number >= 100 && number <= 999) {
                    pBmp->dwFlags |= KWSKIN_RESOURCE;
                    resource = MAKEINTRESOURCEW(number);
                    KwSkin_Bmp_GetFromResource(pBmp, resource, ctx.m_hLang);
                }
            }
            if (!pBmp->pDib) {
                // A relative path names a file beside "skins.ini", never one in the current folder.
                WCHAR path[kPathCch];
                path[0] = 0;
                if (IsAbsolutePath(value)) {
                    wcscpy(path, value);
                } else {
                    const int n = KwGetPathNameFromFilePath(ctx.m_pszIniPath, path, kPathCch);
                    if (n <= 0 || (size_t)n + wcslen(value) >= (size_t)kPathCch)
                        path[0] = 0;
                    else
                        wcscat(path, value);
                }
                if (path[0])
                    KwSkin_Bmp_GetFromFile(pBmp, path);
            }
            if (pBmp->pDib) {
                static const struct {
                    LPCWSTR format;
                    DWORD bit;
                } kOptions[3] = {{L"Tile%s", KWSKIN_TILE}, {L"KwSkin_Colorize%s", KWSKIN_COLORIZE},
                                 {L"Mask%s", KWSKIN_MASK}};
                for (const auto &o : kOptions) {
                    WCHAR key[kKeyCch + 32];
                    _snwprintf(key, kKeyCch + 32, o.format, id.pszKey);
                    key[kKeyCch + 31] = 0;
                    const UINT v = GetPrivateProfileIntW(ctx.m_pszSection, key, (pBmp->dwFlags & o.bit) ? 1 : 0,
                                                         ctx.m_pszIniPath);
                    if (v)
                        pBmp->dwFlags |= o.bit;
                    else
                        pBmp->dwFlags &= ~o.bit;
                }
                return S_OK;
            }
        }
    }
    if (!resource)
        return Result(pBmp);
    KwSkin_Bmp_GetFromResource(pBmp, resource, ctx.m_hLang);
    return Result(pBmp);
}

KWAPI HRESULT WINAPI KwSkin_Bmp_Copy(tKWSKINBMP *pDst, const tKWSKINBMP &src)
{
    if (!pDst)
        return E_POINTER;
    if (pDst == &src)
        return src.pDib ? S_OK : E_FAIL;
    KwSkin_Bmp_Free(pDst);
    pDst->pSavedColors = NULL;
    pDst->hObject = NULL;
    pDst->pDib = NULL;
    pDst->dwFlags = src.dwFlags;
    if (!src.pDib)
        return S_OK;
    // Resource memory is shared; owned pictures and mapped views are duplicated, so that each record
    // frees only what it owns.
    if ((src.dwFlags & KWSKIN_RESOURCE) && !(src.dwFlags & KWSKIN_PNG)) {
        pDst->pDib = src.pDib;
        return S_OK;
    }
    BITMAPINFOHEADER *copy = GlobalCopy(src.pDib);
    if (!copy) {
        pDst->dwFlags &= ~kSourceFlags;
        return E_FAIL;
    }
    pDst->pDib = copy;
    pDst->dwFlags = (src.dwFlags & ~kSourceFlags) | KWSKIN_GLOBALCOPY;
    return S_OK;
}

// ==== Resource strips

KWAPI BITMAPINFOHEADER *WINAPI KwLoadResourceDib(LPCWSTR pszName, SIZE *pSize, const void **ppLowest,
                                                 const void **ppHighest, const LPCWSTR *ppszTypes, int cTypes)
{
    static const LPCWSTR kDefaultTypes[3] = {(LPCWSTR)RT_BITMAP, MAKEINTRESOURCEW(32), L"BINARY"};
    if (!ppszTypes || cTypes <= 0) {
        ppszTypes = kDefaultTypes;
        cTypes = 3;
    }
    if (pSize)
        pSize->cx = pSize->cy = 0;
    HKWLANG hLang = g_hKwKernelLang;
    int type = -1;
    HRSRC hRes = pszName && hLang ? KwFindResourceMulti(hLang, pszName, ppszTypes, cTypes, &type) : NULL;
    HGLOBAL hData = hRes ? KwLoadResource(hLang, hRes) : NULL;
    const BYTE *data = hData ? (const BYTE *)LockResource(hData) : NULL;
    const DWORD cb = data ? KwSizeofResource(hLang, hRes) : 0;
    if (!data || !cb)
        return NULL;
    BITMAPINFOHEADER *dib = NULL;
    if (type == 0) {
        if (!PackedDibFits((const BITMAPINFOHEADER *)data, cb, NULL))
            return NULL;
        dib = (BITMAPINFOHEADER *)data;
        if (ppHighest && (!*ppHighest || (const BYTE *)*ppHighest < data))
            *ppHighest = data;
        if (ppLowest && (!*ppLowest || (const BYTE *)*ppLowest > data))
            *ppLowest = data;
    } else if (FAILED(KwDibFromPng(&dib, data, (long)cb))) {
        return NULL;
    }
    if (dib && pSize) {
        pSize->cx = dib->biWidth;
        pSize->cy = AbsHeight(dib);
    }
    return dib;
}

KWAPI void WINAPI KwFreeResourceDib(const void *pDib, const void *pLowest, const void *pHighest)
{
    if (!pDib)
        return;
    if (pLowest && pHighest && (const BYTE *)pDib >= (const BYTE *)pLowest &&
        (const BYTE *)pDib <= (const BYTE *)pHighest)
        return;   // used in place
    FreeGlobal(pDib);
}

// imaging: skin bitmaps ("skins.ini" beside the module, or resources) and image lists cut from strips.
#pragma once

#include <commctrl.h>

// Flags of a skin bitmap record.
#define KWSKIN_TILE         0x01u   // options for the client
#define KWSKIN_RESOURCE     0x02u   // came from a resource (in resource memory unless KWSKIN_PNG is set too)
#define KWSKIN_COLORIZE     0x04u
#define KWSKIN_MASK         0x08u
#define KWSKIN_GLOBALCOPY   0x10u   // a global-memory copy owned by the record
#define KWSKIN_NOIMAGELISTS 0x20u   // set by the client: the image-list builders leave the lists alone
#define KWSKIN_PNG          0x40u   // decoded from PNG, owned by the record
// None of 0x02, 0x10, 0x40: a copy-on-write view of a mapped BMP file, owned by the record.

// One skin bitmap. Zero-fill it before first use; KwSkin_Bmp_Free empties it.
struct tKWSKINBMP {
    BITMAPINFOHEADER *pDib;
    RGBQUAD *pSavedColors;   // a client's malloc'd copy of a resource picture's table, written back on free
    DWORD dwFlags;
    HGDIOBJ hObject;         // a client's GDI object, deleted on free
};
static_assert(sizeof(tKWSKINBMP) == 16, "tKWSKINBMP is four DWORDs");

// Names one skin bitmap: default options (bit 0 tile, 1 colorize, 2 mask), the key in "skins.ini"
// (null or empty for none; at most 84 characters) and the resource used when the file does not redirect it.
struct CSkinID {
    DWORD dwOptions;
    LPCWSTR pszKey;
    LPCWSTR pszResource;
};
static_assert(sizeof(CSkinID) == 12, "CSkinID is three DWORDs");

// Where skins come from: the section and path of "skins.ini" (none without a module) and a language object.
class CKwSkinContext {
public:
    CKwSkinContext(HKWLANG hLang, HINSTANCE hModule, DWORD dwUser);
    ~CKwSkinContext();

    WCHAR *m_pszSection;   // 64 characters
    WCHAR *m_pszIniPath;   // 260 characters
    HKWLANG m_hLang;
    DWORD m_dwUser;
    BOOL m_bOwnsBuffers;

private:
    CKwSkinContext(const CKwSkinContext &);
    CKwSkinContext &operator=(const CKwSkinContext &);
};
static_assert(sizeof(CKwSkinContext) == 20, "CKwSkinContext is five DWORDs");

// Image-list flags: bits 0 to 7 tint level, 8 to 15 saturation cut.
#define KWSKIN_IL_APPEND     0x10000u   // add to the lists instead of emptying them
#define KWSKIN_IL_MASKED24   0x20000u   // masked 24-bit lists even where 32-bit lists with alpha work

// S_OK when the record holds a picture afterwards, else E_FAIL (the record is then empty).
KWAPI HRESULT WINAPI KwSkin_Bmp_Load(tKWSKINBMP *pBmp, const CSkinID &id, const CKwSkinContext &ctx);
KWAPI HRESULT WINAPI KwSkin_Bmp_GetFromResource(tKWSKINBMP *pBmp, LPCWSTR pszName, HKWLANG hLang);
// BMP files are mapped copy-on-write, PNG files decoded; headers that do not fit the file are refused.
KWAPI HRESULT WINAPI KwSkin_Bmp_GetFromFile(tKWSKINBMP *pBmp, LPCWSTR pszPath);
// Owned global and PNG pictures are duplicated, resource pictures and mapped views shared (only one
// of two records sharing a view may be freed).
KWAPI HRESULT WINAPI KwSkin_Bmp_Copy(tKWSKINBMP *pDst, const tKWSKINBMP &src);
KWAPI void    WINAPI KwSkin_Bmp_Free(tKWSKINBMP *pBmp);

// One list per row of square cells of cell.cx (written: cell.cy); missing lists 1 and 2 are derived
// from the first row as hot and disabled variants. Returns the image count of lists[0] afterwards (0
// when it is null); *pOldCount gets the count before. A cell width below 1 changes nothing.
KWAPI int WINAPI KwSkin_GetImageLists(const BITMAPINFOHEADER *pStrip, SIZE *pCell, HIMAGELIST *pLists, int n,
                                      DWORD dwFlags, long *pOldCount);
// C++ only: the record's picture unless it has none or KWSKIN_NOIMAGELISTS.
int WINAPI KwSkin_GetImageLists(const tKWSKINBMP *pBmp, SIZE *pCell, HIMAGELIST *pLists, int n, DWORD dwFlags,
                                long *pOldCount);
// One list per colour, band 0 tinted with it (32-bit pictures only).
KWAPI int WINAPI KwSkin_GetTrackIconImageLists(tKWSKINBMP *pBmp, SIZE *pCell, const COLORREF *pColours, int n,
                                               HIMAGELIST *pLists, DWORD dwFlags);
// start <= 0 and count < 0: everything; otherwise count images from start (count < 0: to the end).
KWAPI void WINAPI KwSkin_RemoveImageListsItems(HIMAGELIST *pLists, int n, int start, int count);

// Finds a strip through the kernel's language object under the types (default RT_BITMAP, 32, "BINARY").
// Data of the first type is used in place (and widens [*ppLowest, *ppHighest]); others are decoded as PNG.
KWAPI BITMAPINFOHEADER *WINAPI KwLoadResourceDib(LPCWSTR pszName, SIZE *pSize, const void **ppLowest,
                                                 const void **ppHighest, const LPCWSTR *ppszTypes, int cTypes);
// Frees a picture of KwLoadResourceDib unless it lies within [pLowest, pHighest] (used in place).
KWAPI void WINAPI KwFreeResourceDib(const void *pDib, const void *pLowest, const void *pHighest);

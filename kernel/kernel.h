// kernel: the exported interface of the kernel library.
// Every export has C linkage and the standard calling convention unless marked KWCDECL.
// One section a family; each family's file keeps its own internals out of this header.
#pragma once

#include <windows.h>
#include <stdarg.h>

#define KWAPI extern "C"
#define KWCDECL __cdecl

// Library failure codes.
#define KW_E_FILENOTCREATED   ((HRESULT)0x8004E006L)
#define KW_E_FILENOTOPENED    ((HRESULT)0x8004E007L)
#define KW_E_NOTFOUND         ((HRESULT)0x8004E00AL)
#define KW_E_BADFORMAT        ((HRESULT)0x8004E00BL)
#define KW_E_RESOURCEMISSING  ((HRESULT)0x8004E00EL)
#define KW_E_BUFFERTOOSMALL   ((HRESULT)0x8004E03CL)

// ==== Kernel start and stop, OS, CPU and display tests
// A language object: the resources, string cache and temporary text ring of one module.
typedef struct tKWLANG *HKWLANG;

// The module that contains the library (cleared at stop) and its language object.
extern "C" HINSTANCE g_hKwKernelInstance;
extern "C" HKWLANG   g_hKwKernelLang;

// Process attach and detach of the containing module.
KWAPI BOOL WINAPI KwKernel_DllAttach(HINSTANCE hInstance);   // always 1
KWAPI BOOL WINAPI KwKernel_Initialize(HINSTANCE hInstance);  // 1 when tokens, language and locale are set up
KWAPI BOOL WINAPI KwKernel_Terminate(HINSTANCE hInstance);   // 1
// Type 0 Windows 95, 1 98, 2 98 SE, 4 NT 4, 5 2000, 6 XP: 1 when the system is at least that one.
KWAPI BOOL WINAPI KwOSVersionOK(int iType);
// CPU support word ANDed with the mask (0: the whole word): level 0-6 in bits 0-3, 0x10 MMX, 0x20 SSE,
// 0x40 SSE2, 0x100 CMOV, 0x200 CMOV and FPU, 0x400 time-stamp counter, 0x1000 SSE3. Computing it
// sets flush-to-zero and denormals-are-zero in the calling thread's MXCSR when SSE2 is usable.
KWAPI DWORD WINAPI KwGetCPUSupport(DWORD dwMask);
// Cached for the process; the display flags are computed again by KwKernel_UserPrefChanges.
KWAPI BOOL    WINAPI KwIsWin95(void);
KWAPI BOOL    WINAPI KwIsHighColor(void);             // the screen has more than 15 bits per pixel
KWAPI BOOL    WINAPI KwIsAllMonitorsHighColor(void);  // every monitor has at least 16
// Writes the system's name (at most cchDest characters with the terminator); 0 for "Unknown".
KWAPI BOOL    WINAPI KwGetOS(LPWSTR pszDest, int cchDest);
// For an application's window procedure, with every message: colour and display changes re-test
// the display. The result means nothing.
KWAPI LRESULT WINAPI KwKernel_UserPrefChanges(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
KWAPI HWND    WINAPI KwKernel_SetSplash(HWND hSplash);  // kept for the application; returns it

// ==== Language object and resource loading
// Resources come from the language module ("<module name>.LNG") first while a language
// other than English is selected, then from the module itself.
KWAPI HRESULT   WINAPI KwLang_Open(HKWLANG *phLang, HINSTANCE hInstance, LCID lcid, int cchRing);
KWAPI HRESULT   WINAPI KwLang_Close(HKWLANG hLang);
KWAPI HINSTANCE WINAPI KwLang_InstFromLang(HKWLANG hLang);
KWAPI LCID      WINAPI KwLang_GetLCID(HKWLANG hLang);
KWAPI BOOL      WINAPI KwLang_GetLangAbbrev(HKWLANG hLang, LPWSTR pszBuf, int cchBuf);
KWAPI BOOL      WINAPI KwLang_ChangeLangInst(HKWLANG hLang, HINSTANCE hLangInst);
KWAPI BOOL      WINAPI KwLang_UpdateKernelLCID(HKWLANG hLang, LCID lcid, DWORD dwReserved);
KWAPI BOOL      WINAPI KwLang_IsLCIDEnglish(LCID lcid);
KWAPI BOOL      WINAPI KwLang_IsNameOrderReversed(HKWLANG hLang);
KWAPI int       WINAPI KwLang_LocalizeUserName(HKWLANG hLang, LPCWSTR pszFirst, LPCWSTR pszLast, LPWSTR pszBuf,
                                               int cchBuf);
// "ULangID" under HKLM "Software\Zelvane Media Software\<product>\<major>.<minor>\Lang".
KWAPI BOOL      WINAPI KwLang_LoadUserLCIDMetric(LPCWSTR pszProduct, DWORD dwVersion, LANGID *pLangId);
KWAPI BOOL      WINAPI KwLang_SaveUserLCIDMetric(LPCWSTR pszProduct, DWORD dwVersion, LANGID langId);
KWAPI int       WINAPI KwSetLangID(LPCWSTR pszAbbrev);
KWAPI int       WINAPI KwEnumResourceLanguages(HKWLANG hLang, UINT uVersionId, LPWSTR pszBuf, int cchBuf);

KWAPI HINSTANCE WINAPI KwFindResInstance(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType);
KWAPI HRSRC     WINAPI KwFindResource(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType);
KWAPI HRSRC     WINAPI KwFindResourceMulti(HKWLANG hLang, LPCWSTR pszName, const LPCWSTR *ppszTypes, int cTypes,
                                           int *piType);
KWAPI HGLOBAL   WINAPI KwLoadResource(HKWLANG hLang, HRSRC hRes);
KWAPI DWORD     WINAPI KwSizeofResource(HKWLANG hLang, HRSRC hRes);
// The resource's data (locked), or NULL; *pcbSize (may be NULL) gets its size.
KWAPI void     *WINAPI KwLoadResourceCustom(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType, DWORD *pcbSize);
KWAPI HWND      WINAPI KwCreateDialogParam(HKWLANG hLang, LPCWSTR pszTemplate, HWND hParent, DLGPROC pfnProc,
                                           LPARAM lParam);
KWAPI HWND      WINAPI KwCreateDialogIndirectParam(HKWLANG hLang, LPCDLGTEMPLATEW pTemplate, HWND hParent,
                                                   DLGPROC pfnProc, LPARAM lParam);
KWAPI INT_PTR   WINAPI KwDialogBoxParam(HKWLANG hLang, LPCWSTR pszTemplate, HWND hParent, DLGPROC pfnProc,
                                        LPARAM lParam);
KWAPI INT_PTR   WINAPI KwDialogBoxIndirectParam(HKWLANG hLang, LPCDLGTEMPLATEW pTemplate, HWND hParent,
                                                DLGPROC pfnProc, LPARAM lParam);
KWAPI HACCEL    WINAPI KwLoadAccelerators(HKWLANG hLang, LPCWSTR pszName);
// Always from the object's module (NULL object: instance NULL).
KWAPI HBITMAP   WINAPI KwLoadBitmap(HKWLANG hLang, LPCWSTR pszName);
KWAPI HICON     WINAPI KwLoadIcon(HKWLANG hLang, LPCWSTR pszName);
KWAPI HANDLE    WINAPI KwLoadImage(HKWLANG hLang, LPCWSTR pszName, UINT uType, int cx, int cy, UINT fuLoad);
KWAPI struct _IMAGELIST *WINAPI KwImageList_LoadImage(HKWLANG hLang, LPCWSTR pszBitmap, int cx, int cGrow,
                                                      COLORREF crMask, UINT uType, UINT uFlags);
// NULL object: ids 0x7F00-0xFFFF are system cursors, other names come from the kernel's module.
KWAPI HCURSOR   WINAPI KwLoadCursor(HKWLANG hLang, LPCWSTR pszName);

// ==== Menus and string loading
// Loaded strings and menu items lose a leading "^*" marker.
KWAPI int     WINAPI KwLoadString(HKWLANG hLang, UINT uId, LPWSTR pszBuf, int cchBuf);
// Cached text, valid until the object is closed; "" when the string does not exist.
KWAPI LPCWSTR WINAPI KwGetString(HKWLANG hLang, UINT uId);
KWAPI LPCWSTR WINAPI KwGetMenuString(HKWLANG hLang, UINT uId);
KWAPI HMENU   WINAPI KwLoadMenu(HKWLANG hLang, LPCWSTR pszName);
KWAPI HMENU   WINAPI KwLoadCulledMenu(HKWLANG hLang, LPCWSTR pszName, const UINT *puIds, int cIds, BOOL bClean);
KWAPI BOOL    WINAPI KwGetDialogSize(HKWLANG hLang, LPCWSTR pszDialog, DLGPROC pfnProc, LPARAM lParam, SIZE *pSize);
KWAPI BOOL    WINAPI KwFindSubMenu(HMENU hMenu, UINT uId, HMENU *phMenu, int *piPos);
KWAPI HMENU   WINAPI KwGetSubmenuByID(HMENU hMenu, UINT uId, int *piPos);
// Id arrays end at an id 0 or after cIds entries (negative: at most 10000).
KWAPI int     WINAPI KwGrayMenu(HMENU hMenu, const UINT *puIds, int cIds);
KWAPI int     WINAPI KwGrayAllMenuItems(HMENU hMenu);
KWAPI int     WINAPI KwEnableAllMenuItems(HMENU hMenu);
KWAPI BOOL    WINAPI KwCullMenu(HMENU hMenu, const UINT *puIds, int cIds, BOOL bClean);
KWAPI BOOL    WINAPI KwCleanMenu(HMENU hMenu, HMENU hParent, int iPos);
KWAPI int     WINAPI KwMenuReplaceTokens(HMENU hMenu);

// ==== String helpers and temporary buffers
// Ring hand-outs stay valid only until later hand-outs have gone round the ring.
KWAPI LPWSTR  WINAPI KwGetTempStringBuffer(HKWLANG hLang, int cch);
KWAPI LPCWSTR WINAPI KwGetWideFromPrintString(HKWLANG hLang, LPCWSTR pszText);
KWAPI LPCWSTR WINAPI KwGetPrintFromWideString(HKWLANG hLang, LPCWSTR pszText);
KWAPI LPCSTR  WINAPI KwGetMultiByteFromPrintString(HKWLANG hLang, LPCWSTR pszText);
KWAPI LPCWSTR WINAPI KwGetPrintFromMultiByteString(HKWLANG hLang, LPCSTR pszText);

KWAPI LPWSTR  WINAPI KwStrCopy(LPWSTR pszDest, LPCWSTR pszSrc);
KWAPI LPWSTR  WINAPI KwStrCat(LPWSTR pszDest, LPCWSTR pszSrc);
KWAPI LPWSTR  WINAPI KwStrCopyN(LPWSTR pszDest, LPCWSTR pszSrc, int n);
KWAPI int     WINAPI KwStrCopyNLen(LPWSTR pszDest, LPCWSTR pszSrc, int n);
KWAPI int     WINAPI KwStrLen(LPCWSTR pszText);
KWAPI int     WINAPI KwStrCmp(LPCWSTR a, LPCWSTR b);
KWAPI int     WINAPI KwStrNCmp(LPCWSTR a, LPCWSTR b, int n);
KWAPI int     WINAPI KwStrNICmp(LPCWSTR a, LPCWSTR b, int n);
KWAPI LPCWSTR WINAPI KwStrSkipEmpty(LPCWSTR p);
KWAPI BOOL    WINAPI KwHasFormatChars(LPCWSTR pszText);
KWAPI int     WINAPI KwWideToAnsi(LPSTR pszDest, LPCWSTR pszSrc, int cbDest);
KWAPI int     WINAPI KwAnsiToWide(LPWSTR pszDest, LPCSTR pszSrc, int cchDest);
KWAPI DWORD   WINAPI KwSetWindowStyle(HWND hwnd, DWORD dwStyle);
KWAPI void   *KWCDECL KwGlobalAllocZero(SIZE_T cb);
KWAPI void    KWCDECL KwGlobalFree(void *p);

// ==== Formatted text: KwPrintF, tokens, international settings, window-text setters
// The user's locale as cached at kernel start, and the library's SMPTE and music-time
// separators. Texts are terminated; each cch* is its text's length.
typedef struct KwInternationals {
    DWORD cbSize;                 // 796
    LCID  lcidSystem;
    DWORD dwLanguage;             // LOCALE_ILANGUAGE read as decimal ("0409" gives 409)
    WCHAR szLanguage[64];      int cchLanguage;
    WCHAR szEngLanguage[64];   int cchEngLanguage;
    DWORD dwCountry;
    WCHAR szCountry[64];       int cchCountry;
    WCHAR szEngCountry[64];    int cchEngCountry;
    WCHAR szNegativeSign[8];   int cchNegativeSign;
    WCHAR szMinusSign[8];      int cchMinusSign;     // always "-"
    WCHAR szThousand[8];       int cchThousand;
    WCHAR szDecimal[8];        int cchDecimal;       // never equal to the thousands separator
    DWORD dwGrouping;             // first group size
    DWORD dwDigits;
    DWORD dwLeadingZero;
    WCHAR szTime[8];           int cchTime;
    WCHAR szList[8];           int cchList;
    DWORD dwMeasure;
    WCHAR szSmpteWhole[8];     int cchSmpteWhole;    // ":"
    WCHAR szSmpteNonDrop[8];   int cchSmpteNonDrop;  // "."
    WCHAR szSmpteDrop[8];      int cchSmpteDrop;     // ","
    WCHAR szLangAbbrev[4];     int cchLangAbbrev;    // KwSetLangID
    WCHAR szMeasureBeat[8];    int cchMeasureBeat;   // "."
    WCHAR szBeatTick[8];       int cchBeatTick;      // "."
    DWORD dwReserved;
} KwInternationals;

// The process-wide record (kernel-internal readers use it directly).
extern "C" KwInternationals g_KwInternationals;
// Kernel-internal, not exported: refills the record for one locale (LOCALE_USER_DEFAULT at start)
// and registers the separator tokens; tests use it to pick a locale.
void KwInternationals_Load(LCID lcid);
// The locale the record was filled from.
LCID KwInternationals_GetLCID();

KWAPI int  KWCDECL KwPrintF(LPWSTR pszOut, LPCWSTR pszFormat, ...);
KWAPI int  WINAPI  KwVPrintF(LPWSTR pszOut, LPCWSTR pszFormat, va_list args);
KWAPI BOOL WINAPI  KwPrintF_AddToken(LPCWSTR pszName, LPCWSTR pszValue);
KWAPI BOOL WINAPI  KwPrintF_DeleteToken(LPCWSTR pszName);
KWAPI int  WINAPI  KwLang_GetInternationals(KwInternationals *pBuf, int cbBuf);
KWAPI int  WINAPI  KwGetInat(int iItem, LPWSTR pszBuf);
KWAPI int  KWCDECL KwComposeStr(LPWSTR pszBuf, int cchBuf, LPCWSTR pszSource, ...);
KWAPI BOOL WINAPI  KwCalcStringEllipsis(HDC hdc, LPWSTR pszText, int cchText, int cxWidth);
KWAPI BOOL WINAPI  KwCalcStringEllipsisFromEnd(HDC hdc, LPWSTR pszText, int cchText, int cxWidth);
KWAPI int  KWCDECL KwSetWindowText(HWND hwnd, LPCWSTR pszFormat, ...);
KWAPI int  KWCDECL KwSetWindowTextId(HKWLANG hLang, HWND hwnd, UINT uId, ...);
KWAPI int  KWCDECL KwSetDlgItemText(HWND hDlg, int iItem, LPCWSTR pszFormat, ...);
KWAPI int  KWCDECL KwSetDlgItemTextNoFlash(HWND hDlg, int iItem, LPCWSTR pszFormat, ...);
KWAPI int  KWCDECL KwSetDlgItemTextId(HKWLANG hLang, HWND hDlg, int iItem, UINT uId, ...);
KWAPI int  KWCDECL KwMEditPrintF(HWND hEdit, LPCWSTR pszFormat, ...);

// ==== Message boxes
// The application's default caption and owner; binds the message boxes to the calling thread.
KWAPI BOOL WINAPI KwMsgBoxSetAppData(HINSTANCE hInstance, HWND hOwner, LPCWSTR pszAppName);
// Answers message boxes itself: the answer, or -1 to let the box be shown.
typedef int (CALLBACK *KwMsgBoxHook)(void *pData, HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType);
typedef void (CALLBACK *KwMsgBoxNoUIProc)(LPCWSTR pszText);
// Hooks can only be set from the bound thread (0 otherwise).
KWAPI BOOL WINAPI KwMsgBoxSetHook(KwMsgBoxHook pfnHook, void *pData);
// Answers every box with its default button and tells the callback the text.
KWAPI BOOL WINAPI KwMsgBoxSetNoUIHook(KwMsgBoxNoUIProc pfnCallback);
// Owner NULL: the last active popup of the application's owner; (HWND)-1: no owner.
KWAPI int  WINAPI KwMessageBox(HWND hOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType);
KWAPI int  KWCDECL KwMsgBox(HWND hOwner, UINT uType, LPCWSTR pszFormat, ...);
KWAPI int  KWCDECL KwMsgBoxId(HKWLANG hLang, HWND hOwner, UINT uType, UINT uId, ...);
// Custom box styles: 0x000F button set, 0x00F0 icon, 0x0F00 default button, 0x1000 check box,
// 0xC000 details pane. The id of the closing button; 0 when details or the state are missing.
KWAPI int  KWCDECL KwMsgBox_Custom(HWND hOwner, DWORD dwStyle, LPCWSTR pszDetails, LPCWSTR pszFormat, ...);
KWAPI int  KWCDECL KwMsgBox_CustomEx(HWND hOwner, DWORD dwStyle, LPCWSTR pszDetails, LPCWSTR pszCheck,
                                     DWORD *pdwState, LPCWSTR pszFormat, ...);
KWAPI BOOL WINAPI KwBeep(int iType);
KWAPI BOOL WINAPI KwDlgInitFont(HWND hDlg, HFONT hFont);

// ==== Window and dialog helpers
KWAPI ATOM    WINAPI KwRegisterClass(const WNDCLASSW *pwc);
// 0 for a NULL name or a class not registered for the instance.
KWAPI BOOL    WINAPI KwUnregisterClass(LPCWSTR pszClass, HINSTANCE hInstance);
// Restores or brings forward the first top-level window of the class; the window or NULL.
KWAPI HWND    WINAPI KwActivatePrevAppInstance(LPCWSTR pszClass);
// 1 when enough of the small-caption-high strip along the window's top lies on some monitor.
KWAPI BOOL    WINAPI KwIsWindowCaptionVisible(LPCRECT prcWindow);
// A new movable block holding a copy; both blocks are left unlocked. NULL when it fails.
KWAPI HGLOBAL WINAPI KwCopyHandle(HGLOBAL hSource);
// Move or grow a dialog control by a delta (dialog client coordinates); 0 without such an item.
KWAPI BOOL    WINAPI KwDlgDeltaControlMove(HWND hDlg, int iItem, int dx, int dy);
KWAPI BOOL    WINAPI KwDlgDeltaControlSize(HWND hDlg, int iItem, int dcx, int dcy);
KWAPI void    WINAPI KwDlgEnableControls(HWND hDlg, const int *piItems, int cItems, BOOL fEnable);
KWAPI void    WINAPI KwDlgShowControls(HWND hDlg, const int *piItems, int cItems, BOOL fShow);
// The first checked button from first to last (inclusive), else the default.
KWAPI int     WINAPI KwDlgWhichRadioButton(HWND hDlg, int iFirst, int iLast, int iDefault);
// 1: OleInitialize once (its success is remembered); 0: undoes it when the library did it.
KWAPI BOOL    WINAPI KwOleInit(BOOL fInit);
KWAPI HWND    WINAPI KwCreateToolbarEmpty(HKWLANG hLang, HWND hParent, DWORD dwStyle, UINT uId);
// Width: the visible buttons side by side; height: the tallest of them.
KWAPI BOOL    WINAPI KwGetToolbarSize(HWND hToolbar, SIZE *pSize);
// Not exported from the module: right and bottom are outside.
KWAPI BOOL    WINAPI KwPtInRect(LPCRECT prc, int x, int y);
KWAPI WNDPROC WINAPI KwSetWindowProc(HWND hwnd, WNDPROC pfnProc);
// Fills with the DC's background colour.
KWAPI BOOL    WINAPI KwFillRectOpaque(HDC hdc, int x, int y, int cx, int cy);

// ==== Window placement
// A handle of an open settings set; KW_METRIC_DEFAULT names the default set, which reads as empty.
typedef struct tKWMETRIC *HKWMETRIC;
#define KW_METRIC_DEFAULT ((HKWMETRIC)(LONG_PTR)-1)

// Flags: 0x8000 the parent (or owner) is the reference, 0x1000 the reference's client area;
// flags & 0xF: 0 centre, 1 centred a third from the top, 2 on the cursor, 3 on the point.
KWAPI BOOL    WINAPI KwWndCenter(HWND hwnd, HWND hwndRef, const POINT *pPoint, UINT uFlags);
// Keeps the size; moves the rectangle into its monitor's work area shrunk by the margins.
KWAPI BOOL    WINAPI KwForceRectOntoDesktop(RECT *prc, int mx, int my);
// Places the popup diagonally beside the anchor, towards the middle of the work area.
KWAPI BOOL    WINAPI KwForcePopupRectOntoDesktop(RECT *prcPopup, LPCRECT prcAnchor, int mx, int my);
KWAPI BOOL    WINAPI KwFixWindowPlacement(WINDOWPLACEMENT *pwp);
// Mode 2 gives the default placement when nothing whole is stored. 0 when the stored one is used, else 1.
KWAPI HRESULT WINAPI KwLoadWindowPlacement(HKWMETRIC hMetric, int iId, int iMode, WINDOWPLACEMENT *pwp);
// Mode 0 save, 1 restore, 2 restore or default.
KWAPI HRESULT WINAPI KwWindowPlacement(HWND hwnd, HKWMETRIC hMetric, int iId, int iMode);
// The client rectangle with the window's scroll bars.
KWAPI BOOL    WINAPI KwGetRealClientRect(HWND hwnd, RECT *prc);
// In the dialog's client coordinates; 0 and an empty rectangle without such a control.
KWAPI BOOL    WINAPI KwDlgGetControlRect(HWND hDlg, HWND hCtl, int iItem, RECT *prc);
// The point in screen coordinates, or in the dialog's client coordinates with fMap.
KWAPI BOOL    WINAPI KwIsMouseInControl(HWND hDlg, int iItem, int x, int y, BOOL fMap);
// Closes the list of the focused combo box when it is dropped down; 1 when it did.
KWAPI BOOL    WINAPI KwDlgUndropComboBox(HWND hUnused);
// The item takes the horizontal position and width of the other dialog's item (NULL: the parent).
KWAPI BOOL    WINAPI KwSetHorizHookControlPos(HWND hDlg, HWND hOther, int iItem, int iOtherItem);
// Widens the dialog until its right edge meets the main window's (NULL: the parent).
KWAPI BOOL    WINAPI KwLineupHookWithMainDialog(HWND hDlg, HWND hMain);

// ==== Dialog templates
// An unpacked DLGTEMPLATE or DLGTEMPLATEEX. Menu and class: 0 none, below 0x10000 an ordinal,
// otherwise a name. Title and face name are texts (NULL: none); when building they may be string
// ids. A NULL face name means 8 point "MS Sans Serif", weight 400, not italic, character set 1.
typedef struct tKWDLGTEMPLATE {
    DWORD   helpID;      // 0 for DLGTEMPLATE
    DWORD   exStyle;
    DWORD   style;
    WORD    cItems;
    short   x, y, cx, cy;
    LPCWSTR pszMenu;
    LPCWSTR pszClass;
    LPCWSTR pszTitle;
    WORD    wPointSize;  // with DS_SETFONT
    WORD    wWeight;     // 400 for DLGTEMPLATE
    BYTE    bItalic;
    BYTE    bCharSet;    // 1 for DLGTEMPLATE
    LPCWSTR pszFace;
} KWDLGTEMPLATE;

// One control. Class: below 0x10000 a predefined class ordinal, otherwise a name. Title: below
// 0x10000 a resource ordinal (when building, a string id of the language object if it has one,
// else the ordinal; 0 an empty text), otherwise the text.
typedef struct tKWDLGITEMTEMPLATE {
    DWORD       helpID;  // 0 for DLGTEMPLATE
    DWORD       exStyle;
    DWORD       style;
    short       x, y, cx, cy;
    WORD        id;
    LPCWSTR     pszClass;
    LPCWSTR     pszTitle;
    WORD        cbData;  // creation data bytes, without the size word
    const void *pData;
} KWDLGITEMTEMPLATE;

// A simple description for KwCreateDialogTemplate. Caption and face: a text, a string id or NULL
// (face NULL: 8 point "MS Sans Serif"; the point size counts only with a face).
typedef struct tKWSIMPLEDLG {
    DWORD   style;
    DWORD   exStyle;
    WORD    cItems;
    short   x, y, cx, cy;
    WORD    wMenu;       // resource ordinal, 0 none
    WORD    wClass;      // class atom, 0 the default
    LPCWSTR pszCaption;
    DWORD   dwPointSize;
    LPCWSTR pszFace;
} KWSIMPLEDLG;

// Class: a name or a predefined class atom below 0x10000; text: a text, a string id or 0 (empty).
typedef struct tKWSIMPLEDLGITEM {
    DWORD   style;
    DWORD   exStyle;
    short   x, y, cx, cy;
    WORD    id;
    LPCWSTR pszClass;
    LPCWSTR pszText;
} KWSIMPLEDLGITEM;

// The resource's size and its locked data (language module first); 0 and NULL when absent.
KWAPI DWORD WINAPI KwDialogTemplateFromRCID(HKWLANG hLang, UINT uId, LPCDLGTEMPLATEW *ppTemplate);
// Unpacks a template into one new locked block (the dialog record, its item records right after,
// then copies of the texts and creation data); the size of the records part, or 0 (and NULL) for
// no template, no memory, or a template that is broken or does not fit in cbTemplate bytes.
KWAPI DWORD WINAPI KwMapDialogTemplate(LPCDLGTEMPLATEW pTemplate, DWORD cbTemplate, KWDLGTEMPLATE **ppDialog);
// New templates in fixed locked memory (at most 256 items); the caller frees them with KwGlobalFree.
KWAPI LPDLGTEMPLATEW WINAPI KwCreateDialogTemplate(HKWLANG hLang, const KWSIMPLEDLG *pDialog,
                                                   const KWSIMPLEDLGITEM *pItems);
// NULL also when the size is wanted and does not fit in 16 bits.
KWAPI LPDLGTEMPLATEW WINAPI KwCreateDialogTemplateEx(HKWLANG hLang, const KWDLGTEMPLATE *pDialog,
                                                     const KWDLGITEMTEMPLATE *pItems, WORD *pcbSize);

// ==== Web page and mail helpers
// Pages of the maker's web site.
#define KW_WEBPAGE_NEWS     101
#define KW_WEBPAGE_FAQ      102
#define KW_WEBPAGE_SUPPORT  103
#define KW_WEBPAGE_HOME     104
#define KW_WEBPAGE_PRODUCT  105
// The shell's result (above 32 on success). Only http and https addresses are opened; an unknown
// page gives SE_ERR_FNF and an address of any other kind SE_ERR_ACCESSDENIED, without the shell.
KWAPI INT_PTR WINAPI Internet_BrowseWebPage(HWND hwndUnused, int iPage);
// The mail program's send dialog: 0 when sent, cancelled or not logged on, else E_FAIL;
// E_INVALIDARG for a missing or unusable path or address (nothing is started).
KWAPI HRESULT WINAPI Internet_MailFile(HWND hwnd, LPCWSTR pszPath, LPCWSTR pszFileName, LPCWSTR pszSubject);
KWAPI HRESULT WINAPI Internet_SendMail(HWND hwnd, LPCWSTR pszSubject, LPCWSTR pszRecipName,
                                       LPCWSTR pszRecipAddress);
KWAPI HRESULT WINAPI Internet_SendFeedback(HWND hwnd, LPCWSTR pszSubject);

// ==== UI colours, brushes, pens and fonts
// UI identifiers: colours, brushes and pens 0..99 are system colours (brushes and pens only 0..24),
// 100..161 the library's table; brushes 10000..10016 are patterns. The objects belong to the library
// until the kernel stops: callers never delete them.
// A table entry is a COLORREF, KW_UICOLOR_SYS(n) (system colour n) or KW_UICOLOR_SYSADJ(n)
// (system colour n, with greys of middle lightness tinted on high-colour screens).
#define KW_UICOLOR_FIRST      100
#define KW_UICOLOR_LAST       161
#define KW_UICOLOR_SYS(n)     (0x04000000UL | (DWORD)(n))
#define KW_UICOLOR_SYSADJ(n)  (0x05000000UL | (DWORD)(n))
// Packed HSL (each part 0..240): hue bits 0-7, saturation 8-15, lightness 16-23.
#define KW_HSL(h, s, l)       ((DWORD)(BYTE)(h) | ((DWORD)(BYTE)(s) << 8) | ((DWORD)(BYTE)(l) << 16))
#define KW_HSL_H(hsl)         ((int)((hsl) & 0xFF))
#define KW_HSL_S(hsl)         ((int)(((hsl) >> 8) & 0xFF))
#define KW_HSL_L(hsl)         ((int)(((hsl) >> 16) & 0xFF))

// Negative ids give the default of that id; 0xFFFFFFFF for an id out of range.
KWAPI COLORREF WINAPI KwGetUIColorAbsolute(int iColor);
KWAPI COLORREF WINAPI KwGetUIColor(int iColor);          // nearest colour of the screen
KWAPI BOOL     WINAPI KwSetUIColor(int iColor, COLORREF cr); // 100..161 only
KWAPI HBRUSH   WINAPI KwGetUIBrush(int iBrush);          // BLACK_BRUSH for an unknown id
// Style 0 solid, 1 dotted, 2 solid in the faded colour; BLACK_PEN for an unknown id or style.
KWAPI HPEN     WINAPI KwGetUIPenWithStyle(int iColor, int iStyle);
// Fonts 10-14, 16 and 17 are new copies of the stock fonts (the caller deletes them); the
// others are cached; an unknown id gives DEFAULT_GUI_FONT.
KWAPI HFONT    WINAPI KwGetUIFont(int iFont);
// The size of "0" in a cached font or a stock font 0..17; NULL for other ids.
KWAPI const SIZE *WINAPI KwGetUIFontSize(int iFont);
KWAPI BOOL     WINAPI KwGetTextExtent(HFONT hFont, LPCWSTR pszText, int cch, SIZE *pSize); // cch <= 0: all
KWAPI BOOL     WINAPI KwGetFontSize(HFONT hFont, SIZE *pSize);
KWAPI int      WINAPI KwGetUIFontCharset(void);
KWAPI DWORD    WINAPI KwRGBtoHSL(COLORREF cr);
KWAPI COLORREF WINAPI KwHSLtoRGB(DWORD hsl);
// 1: the table takes its defaults; 0: the cached brushes and pens are deleted.
KWAPI BOOL     WINAPI KwUIColors_Reset(BOOL bDefaults);
KWAPI BOOL     WINAPI KwUIObjects_FreeAll(void);

// ==== Visual-styles wrapper
// "UxTheme.dll" is loaded at run time; every theme call goes through a record's entry points.
// A record is caller-allocated and zero-filled while not initialised; the record most recently
// initialised is the default. Whoever initialises a record calls XPTheme_Cleanup before it goes.
#include <uxtheme.h>

enum {
    XPTHEME_WINDOW, XPTHEME_BUTTON, XPTHEME_REBAR, XPTHEME_TOOLBAR, XPTHEME_STATUS, XPTHEME_LISTVIEW,
    XPTHEME_HEADER, XPTHEME_PROGRESS, XPTHEME_TAB, XPTHEME_TRACKBAR, XPTHEME_TOOLTIP, XPTHEME_TREEVIEW,
    XPTHEME_SPIN, XPTHEME_SCROLLBAR, XPTHEME_EDIT, XPTHEME_COMBOBOX, XPTHEME_EXPLORERBAR,
    XPTHEME_CLASSES
};

typedef struct tXPTHEMEDATA {
    DWORD   bActive;                 // visual styles in use, class themes open
    DWORD   bAllow;                  // the application's choice, kept across XPTheme_Initialize
    HTHEME  hTheme[XPTHEME_CLASSES]; // indexed by XPTHEME_WINDOW...
    HMODULE hModule;
    decltype(&::OpenThemeData)                         pfnOpenThemeData;
    decltype(&::CloseThemeData)                        pfnCloseThemeData;
    decltype(&::DrawThemeBackground)                   pfnDrawThemeBackground;
    decltype(&::DrawThemeText)                         pfnDrawThemeText;
    decltype(&::GetThemeBackgroundContentRect)         pfnGetThemeBackgroundContentRect;
    decltype(&::GetThemeBackgroundExtent)              pfnGetThemeBackgroundExtent;
    decltype(&::GetThemePartSize)                      pfnGetThemePartSize;
    decltype(&::GetThemeTextExtent)                    pfnGetThemeTextExtent;
    decltype(&::GetThemeTextMetrics)                   pfnGetThemeTextMetrics;
    decltype(&::GetThemeBackgroundRegion)              pfnGetThemeBackgroundRegion;
    decltype(&::HitTestThemeBackground)                pfnHitTestThemeBackground;
    decltype(&::DrawThemeEdge)                         pfnDrawThemeEdge;
    decltype(&::DrawThemeIcon)                         pfnDrawThemeIcon;
    decltype(&::IsThemePartDefined)                    pfnIsThemePartDefined;
    decltype(&::IsThemeBackgroundPartiallyTransparent) pfnIsThemeBackgroundPartiallyTransparent;
    decltype(&::GetThemeColor)                         pfnGetThemeColor;
    decltype(&::GetThemeMetric)                        pfnGetThemeMetric;
    decltype(&::GetThemeMargins)                       pfnGetThemeMargins;
    decltype(&::GetThemeString)                        pfnGetThemeString;
    decltype(&::GetThemeBool)                          pfnGetThemeBool;
    decltype(&::GetThemeInt)                           pfnGetThemeInt;
    decltype(&::GetThemeEnumValue)                     pfnGetThemeEnumValue;
    decltype(&::GetThemePosition)                      pfnGetThemePosition;
    decltype(&::GetThemeFont)                          pfnGetThemeFont;
    decltype(&::GetThemeRect)                          pfnGetThemeRect;
    decltype(&::GetThemeIntList)                       pfnGetThemeIntList;
    decltype(&::GetThemePropertyOrigin)                pfnGetThemePropertyOrigin;
    decltype(&::SetWindowTheme)                        pfnSetWindowTheme;
    decltype(&::GetThemeFilename)                      pfnGetThemeFilename;
    decltype(&::GetThemeSysColor)                      pfnGetThemeSysColor;
    decltype(&::GetThemeSysColorBrush)                 pfnGetThemeSysColorBrush;
    decltype(&::GetThemeSysBool)                       pfnGetThemeSysBool;
    decltype(&::GetThemeSysSize)                       pfnGetThemeSysSize;
    decltype(&::GetThemeSysFont)                       pfnGetThemeSysFont;
    decltype(&::GetThemeSysString)                     pfnGetThemeSysString;
    decltype(&::GetThemeSysInt)                        pfnGetThemeSysInt;
    decltype(&::IsThemeActive)                         pfnIsThemeActive;
    decltype(&::IsAppThemed)                           pfnIsAppThemed;
    decltype(&::GetWindowTheme)                        pfnGetWindowTheme;
    decltype(&::EnableThemeDialogTexture)              pfnEnableThemeDialogTexture;
    decltype(&::IsThemeDialogTextureEnabled)           pfnIsThemeDialogTextureEnabled;
    decltype(&::GetThemeAppProperties)                 pfnGetThemeAppProperties;
    decltype(&::SetThemeAppProperties)                 pfnSetThemeAppProperties;
    decltype(&::GetCurrentThemeName)                   pfnGetCurrentThemeName;
    decltype(&::GetThemeDocumentationProperty)         pfnGetThemeDocumentationProperty;
    decltype(&::DrawThemeParentBackground)             pfnDrawThemeParentBackground;
    decltype(&::EnableTheming)                         pfnEnableTheming;
} XPTHEMEDATA;

// The kernel's own record: controls that find no default initialise it; it lives for the process.
extern "C" XPTHEMEDATA g_KwKernelThemeData;

// 0 success, 1 "UxTheme.dll" missing, E_UNEXPECTED an entry point missing.
KWAPI HRESULT      KWCDECL XPTheme_Initialize(XPTHEMEDATA *pData, HWND hwnd, BOOL bFollowSystem);
KWAPI XPTHEMEDATA *KWCDECL XPTheme_GetDefault(void);
// Empties the kernel's record, clears the default and stores the allow word there.
KWAPI DWORD        KWCDECL XPTheme_Default(DWORD dwAllow);
KWAPI XPTHEMEDATA *KWCDECL XPTheme_Cleanup(XPTHEMEDATA *pData);  // NULL
KWAPI LRESULT      KWCDECL XPTheme_Handle_WM_THEMECHANGED(XPTHEMEDATA *pData, HWND hwnd); // NULL: the default
// A check box or radio button from DrawFrameControl state flags with the default's Button theme.
KWAPI HRESULT      KWCDECL XPTheme_DrawFrameControl(HDC hdc, const RECT *prc, UINT uState);

// ==== Help
// Kinds: 0 WinHelp (".hlp"), 1 HTML Help (".chm"). Help files are named after the module; a file
// with the kernel language's abbreviation before the extension is preferred for other languages.
typedef struct KwHelpIdPair {
    DWORD dwCtrlId;   // control or command id; 0 ends a table
    DWORD dwHelpId;   // help topic id
} KwHelpIdPair;

// Non-zero when the localised variant was chosen.
KWAPI BOOL WINAPI KwHelp_CreateHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf);
// 1 when the shared help folder exists (whether the file does or not).
KWAPI BOOL WINAPI KwHelp_CreateSharedHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf);
KWAPI BOOL WINAPI KwHelp_CreateHelpFilePathEX(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf);
// The module's own help file, else the one beside the host executable; 1 when the file exists.
KWAPI BOOL WINAPI KwHelp_CreateUnsharedHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf);
// 1 when the file found exists; otherwise the buffer is emptied.
KWAPI BOOL WINAPI KwHelp_CreatePluginHelpFilePath(int iKind, HINSTANCE hInstance, LPWSTR pszBuf, int cchBuf,
                                                  BOOL bPreferShared);
KWAPI BOOL WINAPI KwHelp_SetHelpFilePath(int iKind, LPCWSTR pszPath);
KWAPI BOOL WINAPI KwHelp_GetHelpFilePath(int iKind, LPWSTR pszBuf, int cchBuf);
// A NULL path means the stored path of the kind. 1 when help was shown.
KWAPI BOOL WINAPI KwHelp_ContextHelp(int iKind, HWND hwnd, DWORD_PTR dwData, UINT uCommand, LPCWSTR pszPath);
// The table (may be NULL) maps the control id to the topic id.
KWAPI BOOL WINAPI KwHelp_ContextPopupHelp(int iKind, HWND hwnd, DWORD dwHelpId, int iCtrlId,
                                          const KwHelpIdPair *pTable, LPCWSTR pszPath);
// Puts the command id of the visible button under the request's mouse position into iCtrlId.
KWAPI BOOL WINAPI KwHelp_HitTestToolbar(HWND hToolbar, HELPINFO *pInfo);

// ==== Error handler
// A Win32 error code as the library's HRESULT (E_FAIL for codes without their own).
KWAPI HRESULT WINAPI KwErrorHandler_TranslateWin32Error(DWORD dwError);
// A row of an error-text table: a text below 0x10000 (not 0) is a string id of the kernel language object.
typedef struct KwErrorTableRow {
    HRESULT hr;
    LPCWSTR pszText;
} KwErrorTableRow;
// Registered tables are searched first, in registration order; 1 when 32 are registered already.
KWAPI int     WINAPI KwErrorHandler_AddErrorTable(const KwErrorTableRow *pRows, int cRows);
KWAPI LPCWSTR WINAPI KwErrorHandler_GetHresultString(HRESULT hr);
// A kind below 0x10000 is a kind number (MAKEINTRESOURCEW), otherwise the kind's text; it may hold one "%s".
KWAPI LPCWSTR WINAPI KwErrorHandler_GetErrorMessage(LPCWSTR pszKind, HRESULT hr, LPCWSTR pszArg);
KWAPI int     WINAPI KwErrorHandler_MsgBox(HWND hOwner, DWORD dwStyle, LPCWSTR pszKind, HRESULT hr, LPCWSTR pszArg,
                                           BOOL fWarning);
KWAPI int     WINAPI KwErrorHandler_MsgBoxText(HWND hOwner, DWORD dwStyle, LPCWSTR pszText, BOOL fWarning);
KWAPI HRESULT WINAPI KwErrorHandler_DetailsInit(void);
KWAPI HRESULT KWCDECL KwErrorHandler_DetailsAddString(HRESULT hr, LPCWSTR pszFormat, ...);
KWAPI HRESULT WINAPI KwErrorHandler_GetLastError(void);
KWAPI HRESULT WINAPI KwErrorHandler_TranslateCommDlgError(DWORD dwError);
// The dumps write 8-bit text and return its length.
KWAPI int     WINAPI KwErrorHandler_DumpHex(LPSTR pszBuf, int cbBuf, const void *pAddress, int cBytes);
KWAPI int     WINAPI KwErrorHandler_DumpHexDWords(LPSTR pszBuf, int cbBuf, const void *pAddress, int cWords);
// Sections: 1 exception, 2 module, 0x20 thread, 4 registers, 8 code bytes, 0x10 stack (0: all).
KWAPI int     WINAPI KwErrorHandler_DumpExceptionRecord(LPSTR pszBuf, int cbBuf, LPCSTR pszThread,
                                                        EXCEPTION_POINTERS *pExc, DWORD dwSections);
KWAPI LONG    WINAPI KwErrorHandler_ExceptionFilter(EXCEPTION_POINTERS *pExc, LPCWSTR pszThread);

// ==== Monitors
// The system's multi-monitor functions, or single-monitor stand-ins where it has none.
// fWork selects the work area (non-zero) or the whole monitor (0).
KWAPI BOOL     WINAPI KwMonitor_Initialize(HINSTANCE hInstance);
KWAPI BOOL     WINAPI KwMonitor_Terminate(HINSTANCE hInstance);
KWAPI BOOL     WINAPI KwMonitor_GetMonitorInfo(HMONITOR hMonitor, LPMONITORINFO pInfo);
KWAPI HMONITOR WINAPI KwMonitor_MonitorFromPoint(POINT pt, DWORD dwFlags);
KWAPI HMONITOR WINAPI KwMonitor_MonitorFromRect(LPCRECT prc, DWORD dwFlags);
KWAPI HMONITOR WINAPI KwMonitor_MonitorFromWindow(HWND hwnd, DWORD dwFlags);
KWAPI BOOL     WINAPI KwMonitor_EnumDisplayMonitors(HDC hdc, LPCRECT prcClip, MONITORENUMPROC pfn, LPARAM lData);
// Of the monitor nearest the window or point; 0 when only the screen could be given.
KWAPI BOOL     WINAPI KwMonitor_GetMonitorRect(HWND hwnd, RECT *prc, BOOL fWork);
KWAPI BOOL     WINAPI KwMonitor_GetMonitorRectFromPt(int x, int y, RECT *prc, BOOL fWork);
KWAPI BOOL     WINAPI KwMonitor_CenterWindow(HWND hwnd);
KWAPI BOOL     WINAPI KwMonitor_CenterRectToMonitor(HWND hwnd, RECT *prc, BOOL fWork);
KWAPI BOOL     WINAPI KwMonitor_CenterWindowToMonitor(HWND hwndMonitor, HWND hwnd, BOOL fWork);
// Moves the rectangle into the monitor (of the window, or nearest the rectangle); the new bottom.
KWAPI LONG     WINAPI KwMonitor_ClipRectToMonitor(HWND hwnd, RECT *prc, BOOL fWork);
KWAPI LONG     WINAPI KwMonitor_ClipWindowToMonitor(HWND hwndMonitor, HWND hwnd, BOOL fWork);
KWAPI BOOL     WINAPI KwMonitor_IsRectOnScreen(LPCRECT prc);
KWAPI BOOL     WINAPI KwMonitor_IsWindowOnScreen(HWND hwnd);
KWAPI BOOL     WINAPI KwMonitor_IsPointOnScreen(POINT pt);
// Moves a window of which nothing is visible into the work area of its monitor.
KWAPI BOOL     WINAPI KwMonitor_MakeSureWindowIsVisible(HWND hwnd);

// ==== Mouse wheel and auto-scroll
// 9191 stands for "the default" in the auto-scroll record and in KwWheel_ScrollWindow; it is
// also the id of the auto-scroll timer (on the origin window).
#define KW_WHEEL_DEFAULT          9191
#define KW_AUTOSCROLL_TIMER       9191
// Added to a forwarded WM_MOUSEWHEEL's wParam: passed to the window under the mouse (never
// passed on again); passed up from a control to its parent.
#define KW_WHEEL_TOHOVER          0x1000
#define KW_WHEEL_TOPARENT         0x2000

// Called in place of KwWheel_ScrollWindow: bar 1 horizontal, 2 vertical; direction 1 up or left,
// 2 down or right; count of units of the record's step.
typedef void (CALLBACK *KWAUTOSCROLLPROC)(HWND hwndTarget, int iBar, int iDirection, int iCount);

// One middle-button auto-scroll session, filled by the caller up to rcOrigin (exclusive) and
// zero-filled by KwWheel_AutoScrollTerminate. Tuning fields take KW_WHEEL_DEFAULT.
typedef struct tKWAUTOSCROLL {
    HWND      hwndTarget;
    HINSTANCE hInstance;       // for the origin icon's window class
    int       xOrigin, yOrigin; // target client coordinates
    BOOL      fHorizontal;
    BOOL      fVertical;
    BOOL      fActive;         // capture, timer and origin icon; directions from the scroll bars
    int       iDeadZone;       // half-size of the origin rectangle (16)
    int       iPeriod;         // timer period, ms (75)
    int       iStep;           // pixels a scroll unit (25)
    int       iHorzRepeat;     // horizontal steps every this many ticks (3)
    BOOL      fInvalidate;     // invalidate the origin rectangle around horizontal steps
    KWAUTOSCROLLPROC pfnScroll;
    RECT      rcOrigin;        // origin +- dead zone
    HBITMAP   hbmIcon;
    HDC       hdcTarget;
    HDC       hdcMem;
    HBITMAP   hbmPrev;
    HCURSOR   hcurIcon;
    HWND      hwndOrigin;
    HWND      hwndPrevFocus;
} tKWAUTOSCROLL;

// Sets the forwarding flag; the result of KwWheel_ExcludeIntelliPointScrolling.
KWAPI LONG    WINAPI KwWheel_Initialize(HINSTANCE hInstance, BOOL fEnable);
KWAPI BOOL    WINAPI KwWheel_UpdatePrefs(BOOL fEnable);
KWAPI void    WINAPI KwWheel_Terminate(HINSTANCE hInstance);
KWAPI BOOL    WINAPI KwWheel_CreateKwGlobalSubclasses(void);
KWAPI void    WINAPI KwWheel_DeleteKwGlobalSubclasses(void);
// For a WM_MOUSEWHEEL at the focused window: 1 when it was sent on to the window under the mouse.
KWAPI BOOL    WINAPI KwWheel_PassToHover(HWND hwnd, WPARAM wParam, LPARAM lParam);
// For a wheel message passed up by a control (KW_WHEEL_TOPARENT): the window at its point.
KWAPI HWND    WINAPI KwWheel_GetControlWindow(WPARAM wParam, LPARAM lParam, int *piId);
// Bar 1 horizontal, 2 vertical, KW_WHEEL_DEFAULT by the window's scroll bars (Shift: horizontal);
// direction 1 up or left, else down or right; count at most 5, KW_WHEEL_DEFAULT the user's wheel
// setting. The result of the last scroll message.
KWAPI LRESULT WINAPI KwWheel_ScrollWindow(HWND hwnd, int iBar, int iDirection, int iCount);
// Lists the host program among the mouse driver's programs that scroll on their own; 0 or a
// registry error.
KWAPI LONG    WINAPI KwWheel_ExcludeIntelliPointScrolling(void);
KWAPI BOOL    WINAPI KwWheel_AutoScrollInit(tKWAUTOSCROLL *pScroll);
KWAPI BOOL    WINAPI KwWheel_AutoScrollTerminate(tKWAUTOSCROLL *pScroll);
KWAPI BOOL    WINAPI KwWheel_AutoScrollInProgress(const tKWAUTOSCROLL *pScroll);
// Target client coordinates; right and bottom are outside.
KWAPI BOOL    WINAPI KwWheel_AutoScrollPtInOrigin(const tKWAUTOSCROLL *pScroll, int x, int y);
// The direction cursor for the mouse position, now current; NULL without a target.
KWAPI HCURSOR WINAPI KwWheel_AutoScrollSetCursor(const tKWAUTOSCROLL *pScroll);
// 1 create, 2 destroy, 3 hide, 4 show; 0 when it cannot.
KWAPI BOOL    WINAPI KwWheel_AutoScrollOriginIcon(tKWAUTOSCROLL *pScroll, int iCommand);

// ==== UI bitmaps, cursors and marker glyphs
// Cursors by number: 1-56 the library's own, 100-149 the host executable's, from 0x7F00 the
// system's; cached until the kernel stops, never NULL (the arrow when nothing else is found).
KWAPI HCURSOR WINAPI KwGetUICursor(int iCursor);
// Destroys and forgets the library and host cursors (system cursors stay); 1.
KWAPI BOOL    WINAPI KwFreeUICursors(void);
// A 16-colour bitmap resource whose colour table entries 0, 7, 8, 15, 11 and 10 are replaced;
// NULL when it is missing or has no 40-byte header. The caller owns the bitmap.
KWAPI HBITMAP WINAPI KwLoadUIBitmapEx(HKWLANG hLang, UINT uBitmap, COLORREF cr0, COLORREF cr7, COLORREF cr8,
                                      COLORREF cr15, COLORREF cr11, COLORREF cr10);
// Every pixel of the DC's bitmap that has the colour at (0, 0) takes the new colour; 0 only when
// the mask cannot be made.
KWAPI BOOL    WINAPI KwBitmapColorTranslate(HDC hdc, const BITMAP *pbm, COLORREF crNew);
// A new monochrome mask, 1 where the bitmap has the transparent colour; those pixels of the
// bitmap become black. hdc NULL: the screen.
KWAPI HBITMAP WINAPI KwCreateBitmapMask(HDC hdc, HBITMAP hbm, COLORREF crTransparent);
// 0; KW_E_NOTFOUND, E_UNEXPECTED (not loadable or empty), KW_E_FILENOTOPENED, 0x8004E009 (short write).
KWAPI HRESULT WINAPI KwExtractResourceToFile(HKWLANG hLang, LPCWSTR pszName, LPCWSTR pszType, LPCWSTR pszPath);
// Draws marker glyph 0-7 in the colour with a dark outline and a light highlight; types above 3 are
// hollow (button face inside). The tail shortens the body's side from the bottom.
KWAPI HRESULT WINAPI KwMarker_Create(HDC hdc, const RECT *prc, int iType, COLORREF cr, int iTail);

// ==== List container
// tKWLIST: the growable array behind every list of the library. Callers walk a
// list by reading count, itemSize and storage directly: for a pointer list
// ((void **)storage)[i], for an in-place list (BYTE *)storage + i * itemSize.

// Creation options.
#define KWLIST_OWNER         0x00000002u  // slots point to items the list allocates and frees
#define KWLIST_INPLACE       0x00000004u  // slots hold copies of fixed-size records
#define KWLIST_CALLERHEADER  0x00000008u  // the caller supplies the 84-byte header
#define KWLIST_PRIVATEHEAP   0x10000000u  // with KWLIST_OWNER: items come from a heap of the list's own
#define KWLIST_FREETHREADED  0x40000000u  // no owner-thread check (creation always adds it)
#define KWLIST_LOCKED        0x80000000u  // every operation runs inside the list's critical section

#define KWLIST_TAG           0x544C5158u  // "XQLT", first character in the lowest byte
#define KWLIST_HEADER_SIZE   84

// Comparator: negative, 0 or positive for a before, equal to or after b. A search
// passes its key as a. Items are the stored pointers of a pointer list, the record
// addresses of an in-place list.
typedef int (WINAPI *KwListCompareProc)(LPARAM criteria, const void *a, const void *b);
// Match: 0 when item matches key.
typedef int (WINAPI *KwListMatchProc)(const void *key, const void *item);

typedef struct tKWLIST {
    int              count;           // items in the list
    int              itemSize;        // bytes a slot: 4, or the record size rounded up to 4
    void            *storage;         // capacity slots in a locked, movable global block
    CRITICAL_SECTION lock;            // initialised only with KWLIST_LOCKED
    DWORD            tag;             // KWLIST_TAG while alive, 0 after destroy
    DWORD            options;         // creation options | KWLIST_FREETHREADED
    LPARAM           userData;
    LPARAM           sortCriteria;    // last criteria given to a sort, passed to every comparator call
    DWORD            ownerThread;
    int              capacity;        // slots allocated
    int              growBy;          // growth step in slots
    HANDLE           heap;            // private item heap (KWLIST_OWNER | KWLIST_PRIVATEHEAP)
    DWORD            heapAllocFlags;  // HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY
    DWORD            heapFlags;       // HEAP_NO_SERIALIZE
    void            *pendingItem;     // allocated by KwList_AllocItem, not yet inserted
    DWORD            reserved;
} tKWLIST;

KWAPI HRESULT WINAPI KwList_CreateExZ(tKWLIST **out, int itemSize, int initialCount, int growBy, DWORD options,
                                      void *reserved1, void *reserved2, void *reserved3);
KWAPI HRESULT WINAPI KwList_Destroy(tKWLIST *list);
KWAPI HRESULT WINAPI KwList_ConvertToInPlace(tKWLIST **list, tKWLIST *header);
KWAPI BOOL    WINAPI KwList_IsList(const void *p, int size);
KWAPI BOOL    WINAPI KwList_IsListFast(const void *p);

KWAPI DWORD   WINAPI KwList_GetCreateOptions(tKWLIST *list);
KWAPI LPARAM  WINAPI KwList_GetUserData(tKWLIST *list);
KWAPI LPARAM  WINAPI KwList_SetUserData(tKWLIST *list, LPARAM value);
KWAPI LPARAM  WINAPI KwList_GetSortCriteria(tKWLIST *list);
KWAPI DWORD   WINAPI KwList_GetThreadOwner(tKWLIST *list);
KWAPI HRESULT WINAPI KwList_SetThreadOwner(tKWLIST *list, DWORD threadId);
KWAPI BOOL    WINAPI KwList_IsValidIndexSlow(tKWLIST *list, int index);
KWAPI int     WINAPI KwList_GetFileAndLine(tKWLIST *list, LPWSTR text, int *line);
KWAPI int     WINAPI KwList_AllocSize(tKWLIST *list, int index);

KWAPI HRESULT WINAPI KwList_GrowAllocated(tKWLIST *list, int n);
KWAPI HRESULT WINAPI KwList_ShrinkAllocated(tKWLIST *list, int n);
KWAPI HRESULT WINAPI KwList_ArrayForceItemCount(tKWLIST *list, int n, BOOL shrink);

KWAPI HRESULT WINAPI KwList_InsertList(tKWLIST *list, int index, const void *items, int count);
KWAPI HRESULT WINAPI KwList_DeleteList(tKWLIST *list, int index, int count, BOOL shrink);
KWAPI HRESULT WINAPI KwList_MoveRange(tKWLIST *list, int from, int to, int count);
KWAPI HRESULT WINAPI KwList_AllocItem(tKWLIST *list, int size, void **item);
KWAPI HRESULT WINAPI KwList_AllocAndInsertItem(tKWLIST *list, const void *data, int size, int index, int *outIndex);
KWAPI HRESULT WINAPI KwList_ReAllocItem(tKWLIST *list, int index, int size);
KWAPI HRESULT WINAPI KwList_MoveItemsBetweenHeapLists(tKWLIST *dest, int destIndex, tKWLIST *src, int srcStart,
                                                      int count);

KWAPI int     WINAPI KwList_FindSpecificItemRange(tKWLIST *list, int start, int count, const void *item);
KWAPI int     WINAPI KwList_FindItemRange(tKWLIST *list, int start, int count, const void *key,
                                          KwListMatchProc match);
KWAPI int     WINAPI KwList_FindSortedItemRange(tKWLIST *list, const void *key, int start, int count,
                                                KwListCompareProc compare);
KWAPI int     WINAPI KwList_FindSortedInsertIndexRange(tKWLIST *list, const void *key, int start, int count,
                                                       KwListCompareProc compare);
KWAPI HRESULT WINAPI KwList_Sort(tKWLIST *list, LPARAM criteria, KwListCompareProc compare);
KWAPI HRESULT WINAPI KwList_HeapSort(tKWLIST *list, LPARAM criteria, KwListCompareProc compare);
KWAPI HRESULT WINAPI KwList_SortTo(tKWLIST *dest, tKWLIST *src, LPARAM criteria, KwListCompareProc compare);

// ==== Registry and COM registration helpers
// Number of sub-keys, -1 when the key cannot be opened; *pcchMaxName = longest name + 1.
KWAPI int     WINAPI KwRegGetSubKeyCount(HKEY hRoot, LPCWSTR pszPath, DWORD *pcchMaxName);
// Deletes the key with everything below it: 0 or the registry error.
KWAPI LONG    WINAPI KwRegDeleteKey(HKEY hRoot, LPCWSTR pszPath);
// The classes-root "CLSID" entry of an in-process class ("InProcServer32", "Both"), or its removal.
KWAPI HRESULT WINAPI KwRegisterServer(HINSTANCE hInstance, REFCLSID clsid, LPCWSTR pszName, BOOL bRegister);
// The shared machine-wide "Locale" value; 0 when missing.
KWAPI DWORD   WINAPI KwGetLocale(void);
KWAPI HRESULT WINAPI KwSetLocale(DWORD dwLocale);
// 1 when the user may create keys in the machine hive.
KWAPI BOOL    WINAPI KwIsPowerUser(void);
// 0 when the file's version resource says "OLESelfRegister"; E_FAIL without version information,
// else E_NOTIMPL.
KWAPI HRESULT WINAPI KwSelfRegister_IsSupported(LPCWSTR pszPath);
// The result of the file's DllRegisterServer (DllUnregisterServer with bUnregister).
KWAPI HRESULT WINAPI KwSelfRegister_Register(LPCWSTR pszPath, BOOL bUnregister);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower case, without braces.
KWAPI HRESULT WINAPI KwGuidFromString(LPCWSTR pszText, GUID *pGuid);
KWAPI HRESULT WINAPI KwGuidToString(const GUID *pGuid, LPWSTR pszBuf, int cchBuf);
// 0 only when Explorer's "HideFileExt" is a DWORD of 0.
KWAPI BOOL    WINAPI KwIsExplorerFileExtHidden(void);

// ==== Numbers as text and text as numbers
// Formatters: the locale cached in g_KwInternationals; each returns the characters written.
KWAPI int WINAPI KwFormatNumber(LPCWSTR pszDigits, LPWSTR pszBuf, int cchBuf);
KWAPI int WINAPI KwFormatDecimalNumber(LPCWSTR pszDigits, LPWSTR pszBuf, int cchBuf);
KWAPI int WINAPI KwFormatGroupDecimalNumber(LPCWSTR pszDigits, LPWSTR pszBuf, int cchBuf, int nDecimals);
// Number to text: the buffer holds at least 64 characters.
KWAPI int WINAPI KwLongToText(LONG lValue, LPWSTR pszBuf, BOOL bGrouped);
KWAPI int WINAPI KwDWordToText(DWORD dwValue, LPWSTR pszBuf, BOOL bGrouped);
KWAPI int WINAPI KwDWordLongToText(ULONGLONG qwValue, LPWSTR pszBuf, BOOL bGrouped);
KWAPI int WINAPI KwLongLongToText(LONGLONG llValue, LPWSTR pszBuf, BOOL bGrouped);
KWAPI int WINAPI KwDoubleToText(LPWSTR pszBuf, double dValue, int nDecimals, BOOL bGrouped);
// Token readers: the text may start with white space; *ppEnd (may be NULL) receives where reading
// stopped in the caller's text. Ex forms: a value of 0 with something other than white space at the
// end position becomes the default; then the value is clamped to [min, max].
KWAPI DWORD WINAPI KwTextToDWordToken(LPCWSTR pszText, LPCWSTR *ppEnd);
KWAPI DWORD WINAPI KwTextToDWordTokenEx(LPCWSTR pszText, DWORD dwDefault, DWORD dwMin, DWORD dwMax, LPCWSTR *ppEnd);
KWAPI ULONGLONG WINAPI KwTextToDWordLongToken(LPCWSTR pszText, LPCWSTR *ppEnd);
KWAPI ULONGLONG WINAPI KwTextToDWordLongTokenEx(LPCWSTR pszText, ULONGLONG qwDefault, ULONGLONG qwMin, ULONGLONG qwMax,
                                                LPCWSTR *ppEnd);
KWAPI LONG WINAPI KwTextToLongToken(LPCWSTR pszText, LPCWSTR *ppEnd);
KWAPI LONG WINAPI KwTextToLongTokenEx(LPCWSTR pszText, LONG lDefault, LONG lMin, LONG lMax, LPCWSTR *ppEnd);
KWAPI LONGLONG WINAPI KwTextToLongLongToken(LPCWSTR pszText, LPCWSTR *ppEnd);
KWAPI LONGLONG WINAPI KwTextToLongLongTokenEx(LPCWSTR pszText, LONGLONG llDefault, LONGLONG llMin, LONGLONG llMax,
                                              LPCWSTR *ppEnd);
KWAPI DWORD WINAPI KwHexToDWordToken(LPCWSTR pszText, LPCWSTR *ppEnd);
KWAPI DWORD WINAPI KwHexToDWordTokenEx(LPCWSTR pszText, DWORD dwDefault, DWORD dwMin, DWORD dwMax, LPCWSTR *ppEnd);
KWAPI ULONGLONG WINAPI KwHexToDWordLongToken(LPCWSTR pszText, LPCWSTR *ppEnd);
KWAPI ULONGLONG WINAPI KwHexToDWordLongTokenEx(LPCWSTR pszText, ULONGLONG qwDefault, ULONGLONG qwMin, ULONGLONG qwMax,
                                               LPCWSTR *ppEnd);
// bLocalised: the locale's separators (TRUE) or plain "," grouping and "." decimals (FALSE).
KWAPI double WINAPI KwTextToDoubleToken(LPCWSTR pszText, LPCWSTR *ppEnd, BOOL bLocalised);
KWAPI double WINAPI KwTextToDoubleTokenEx(LPCWSTR pszText, double dDefault, double dMin, double dMax, LPCWSTR *ppEnd,
                                          BOOL bLocalised);
// Name helpers.
KWAPI int WINAPI KwStringReplaceChars(LPWSTR pszText, WCHAR chFrom, WCHAR chTo);
KWAPI int WINAPI KwStripWhiteSpace(LPWSTR pszText);
KWAPI LPWSTR WINAPI KwPrepareName(LPCWSTR pszSource, LPWSTR pszDest, int cchDest);
KWAPI int WINAPI KwFixNameForMenu(LPWSTR pszDest, LPCWSTR pszSource, int cchDest);

// ==== Time positions and time text
// A time position is a signed 64-bit count of 100-ns units.
struct _smpteval;  // the HMSF record, below
#define KWPOSFMT_SAMPLES        0
#define KWPOSFMT_HMSMS          1
#define KWPOSFMT_SECONDS        2
#define KWPOSFMT_HMSF           3
#define KWPOSFMT_FRAMES         4
#define KWPOSFMT_MBT            5
#define KWPOSFMT_SMPTE2997ND    6
#define KWPOSFMT_SMPTE30        7
#define KWPOSFMT_SMPTE30DROP    8
#define KWPOSFMT_SMPTE25        9
#define KWPOSFMT_SMPTE24        10
#define KWPOSFMT_NANOS100       11
#define KWPOSFMT_MICROSECONDS   12
#define KWPOSFMT_MBT0           13
#define KWPOSFMT_BEATS          14
#define KWPOSFMT_FEET40         15
#define KWPOSFMT_FEET16         16
#define KWPOSFMT_CDTIME         17
#define KWPOSFMT_SMPTE23976     18

// Flags of the formatters and parsers.
#define KWPOSFMT_F_SHORT  0x1  // short form
#define KWPOSFMT_F_RAW    0x2  // no offset; musical time counted from 0
#define KWPOSFMT_F_CLAMP  0x4  // parsers: apply default, minimum and maximum

struct _kwposfmt {
    DWORD dwType;              // KWPOSFMT_*
    DWORD dwSampleRate;        // samples per second
    double dFrameRate;         // frames per second
    double dTempo;             // beats per minute
    LONGLONG llOffset;         // subtracted when formatting, added when parsing
    WORD wBeatUnit;            // lower number of the time signature
    WORD wBeatsPerMeasure;
    DWORD dwTicksPerQuarter;
};
typedef struct _kwposfmt KWPOSFMT;

KWAPI int WINAPI KwNanoTimeToTextFormat(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTime, LPCWSTR pszFormat,
                                        DWORD dwFlags);
KWAPI int WINAPI KwNanoTimeToTextEx(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTime, DWORD dwFlags);
KWAPI int WINAPI KwNanoTimeToText(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTime, BOOL bShort);
KWAPI void WINAPI KwNanoTimeToMeasures(LONGLONG llTime, const KWPOSFMT *pFmt, LONG *plMeasure, LONG *plBeat,
                                       LONG *plTick);
KWAPI void WINAPI KwNanoTimeToHMSF(LONGLONG llTime, struct _smpteval *pHMSF, double dFrameRate);
KWAPI LONGLONG WINAPI KwHMSFToNanoTime(const struct _smpteval *pHMSF, double dFrameRate);
KWAPI int WINAPI KwMeasuresAndTicksToText(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llMeasure, LONGLONG llTicks,
                                          int nBase, BOOL bShort, DWORD dwTickDivisor);
KWAPI int WINAPI KwTicksToText(LPWSTR pszBuf, const KWPOSFMT *pFmt, LONGLONG llTicks, int nBase, BOOL bShort,
                               DWORD dwTickDivisor);
KWAPI LPCWSTR WINAPI KwGetLabeledStringFixed(LONG lValue, int nDecimals, LONG lFloor, LPCWSTR pszLabel);
KWAPI LPCWSTR WINAPI KwGetLabeledStringFloat(float fValue, int nDecimals, float fFloor, LPCWSTR pszLabel);
KWAPI LPWSTR WINAPI KwFourCCToString(DWORD dwFourCC, LPWSTR pszBuf5);

KWAPI LONGLONG WINAPI KwTextToNanoTimeToken2(LPCWSTR pszText, const KWPOSFMT *pFmt, LONGLONG llDefault, LONGLONG llMin,
                                             LONGLONG llMax, DWORD dwFlags, LPCWSTR *ppEnd);
KWAPI LONGLONG WINAPI KwTextToNanoTimeToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LPCWSTR *ppEnd);
KWAPI LONGLONG WINAPI KwTextToNanoTimeTokenEx(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LONGLONG llDefault,
                                              LONGLONG llMin, LONGLONG llMax, LPCWSTR *ppEnd);
KWAPI LONGLONG WINAPI KwTextToTimeToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LPCWSTR *ppEnd);
KWAPI LONGLONG WINAPI KwTextToHMSFToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bShort, LPCWSTR *ppEnd);
KWAPI LONGLONG WINAPI KwTextToMusicTimeToken(LPCWSTR pszText, const KWPOSFMT *pFmt, DWORD dwFlags, LPVOID pUnused);
KWAPI LONGLONG WINAPI KwTextToFeetAndFramesToken(LPCWSTR pszText, const KWPOSFMT *pFmt, BOOL bForty);
KWAPI LONGLONG WINAPI KwTextToMeasuresBeatsTicks(LPCWSTR pszText, const KWPOSFMT *pFmt, int nBase, LONG lTickMultiplier,
                                                 LONGLONG *pllMeasure, LONGLONG *pllBeat, LONGLONG *pllTick);
KWAPI LONGLONG WINAPI KwTextToTicks(LPCWSTR pszText, const KWPOSFMT *pFmt, int nBase, LONG lTickMultiplier);

// ==== SMPTE time code
// Kinds of a label; 0 is hours, minutes, seconds and frames at a rate given by the caller.
#define KWSMPTE_KIND_FREE      0
#define KWSMPTE_KIND_30        1  // 30 fps
#define KWSMPTE_KIND_30DROP    2  // 29.97 fps, drop-frame labels
#define KWSMPTE_KIND_25        3
#define KWSMPTE_KIND_24        4
#define KWSMPTE_KIND_2997      5  // 29.97 fps, non-drop labels
#define KWSMPTE_KIND_23976     6  // 23.976 fps, 24-frame labels

struct _smpteval {
    DWORD dwKind;
    DWORD dwHours;
    DWORD dwMinutes;
    DWORD dwSeconds;
    DWORD dwFrames;
    DWORD dwReserved;   // cleared when read from text
};
typedef struct _smpteval SMPTEVAL;

KWAPI LONG WINAPI KWSMPTE_SMPTEToFrameCount(const SMPTEVAL *pVal);
KWAPI void WINAPI KWSMPTE_FrameCountToSMPTE(SMPTEVAL *pVal, LONG lFrames);
KWAPI SMPTEVAL *WINAPI KWSMPTE_AddSMPTE(SMPTEVAL *pA, const SMPTEVAL *pB);
KWAPI SMPTEVAL *WINAPI KWSMPTE_SubtractSMPTE(SMPTEVAL *pA, const SMPTEVAL *pB);
KWAPI void WINAPI KWSMPTE_NanoToSMPTE(LONGLONG llTime, SMPTEVAL *pVal);
KWAPI LONGLONG WINAPI KWSMPTE_SMPTEToNanos(const SMPTEVAL *pVal);
KWAPI LONGLONG WINAPI KWSMPTE_SmpteLikeToNanos(double dRate, const SMPTEVAL *pVal);
KWAPI int WINAPI KWSMPTE_SMPTECompare(const SMPTEVAL *pA, const SMPTEVAL *pB);
KWAPI void WINAPI KWSMPTE_IncrementByFrame(SMPTEVAL *pVal, LONG lUnused);
KWAPI void WINAPI KWSMPTE_DeccrementByFrame(SMPTEVAL *pVal, LONG lUnused);
KWAPI void WINAPI KWSMPTE_TextToSMPTE(LPCWSTR pszText, SMPTEVAL *pVal);

// ==== Files, paths and disks
// Paths hold at most 259 characters and a terminator; capacities count characters with the
// terminator. The backslash separates directories and a colon also ends a drive part.
KWAPI LPWSTR  WINAPI KwGetFileNamePtrW(LPCWSTR pszPath);
KWAPI LPSTR   WINAPI KwGetFileNamePtrA(LPCSTR pszPath);
// The last '.', or the terminator when there is none or a blank follows it.
KWAPI LPWSTR  WINAPI KwGetFileNameExtensionPtrW(LPCWSTR pszText);
KWAPI LPSTR   WINAPI KwGetFileNameExtensionPtrA(LPCSTR pszText);
// Returns a pointer to the new terminator (where the extension was cut).
KWAPI LPWSTR  WINAPI KwGetFileNameWithoutPathOrExtension(LPCWSTR pszPath, LPWSTR pszDest, int cchDest);
KWAPI BOOL    WINAPI KwValidateFileName(LPWSTR pszName, BOOL bRepair);
KWAPI int     WINAPI KwAddSlashToPathName(LPWSTR pszPath, int cchPath);
KWAPI int     WINAPI KwRemoveSlashFromPathNameEnd(LPWSTR pszPath, int cchPath);
KWAPI int     WINAPI KwAddExtensionToPathName(LPWSTR pszPath, int cchPath, LPCWSTR pszExtension);
KWAPI int     WINAPI KwGetPathNameFromFilePath(LPCWSTR pszPath, LPWSTR pszDest, int cchDest);
KWAPI int     WINAPI KwGetRootPathFromFilePath(LPCWSTR pszPath, LPWSTR pszDest, int cchDest);
KWAPI BOOL    WINAPI KwCalcPathEllipsis(HDC hdc, LPWSTR pszPath, int cxWidth);
KWAPI DWORD   WINAPI KwGetLongPathName(LPCWSTR pszSource, LPWSTR pszDest, DWORD cchDest);
KWAPI DWORD   WINAPI KwGetFullPathName(LPCWSTR pszFileName, DWORD cchDest, LPWSTR pszDest, LPWSTR *ppszFilePart);
KWAPI DWORD   WINAPI KwGetTempPath(DWORD cchDest, LPWSTR pszDest);
KWAPI DWORD   WINAPI KwGetModuleFileName(HMODULE hModule, LPWSTR pszDest, DWORD cchDest);
KWAPI int     WINAPI KwGetModulePath(HMODULE hModule, LPWSTR pszDest, int cchDest);
KWAPI BOOL    WINAPI KwQualifyPath(LPCWSTR pszFileName, LPWSTR pszDest, int cchDest);
KWAPI LPWSTR  WINAPI KwGetFileNamePtrRelative(LPCWSTR pszA, LPCWSTR pszB);
KWAPI HRESULT WINAPI KwGetBasePathRelative(LPCWSTR pszA, LPCWSTR pszB, LPWSTR pszDest, int cchDest);
KWAPI HRESULT WINAPI KwReplaceBasePathRelative(LPCWSTR pszPath, LPCWSTR pszOldBase, LPCWSTR pszNewBase,
                                               LPWSTR pszDest, int cchDest);
// '*' does not cross a '.'; characters compare exactly.
KWAPI BOOL    WINAPI KwIsMatchWildCard(LPCWSTR pszPattern, LPCWSTR pszName);

KWAPI BOOL    WINAPI KwDoesFileExist(LPCWSTR pszPath);
// DOS time in bits 16-31, DOS date in bits 0-15 of the last write; 0 when the file does not open.
KWAPI DWORD   WINAPI KwDosGetDateTime(LPCWSTR pszPath);
KWAPI DWORD   WINAPI KwDosGetDateTimeUTC(LPCWSTR pszPath);
// [0]: month << 24 | day << 16 | year; [1]: hour << 24 | minute << 16 | second << 8 | hundredths.
KWAPI void    WINAPI KwGetDateTime(DWORD adwDateTime[2]);
KWAPI HRESULT WINAPI KwGetFileSizeByName(LPCWSTR pszPath, ULONGLONG *pullSize);
// Creates a new empty file named first + second + counter + suffix (counter from 1 upward).
KWAPI HRESULT WINAPI KwCreateTempFileAndNameEx(LPCWSTR pszFirst, LPCWSTR pszSecond, LPCWSTR pszSuffix,
                                               LPCWSTR pszCounterFormat, LPWSTR pszDest, int cchDest);
KWAPI HRESULT WINAPI KwCreateTempFileAndName(LPCWSTR pszFirst, LPCWSTR pszSuffix, LPWSTR pszDest, int cchDest);
KWAPI BOOL    WINAPI KwCreateDirectory(LPCWSTR pszPath, LPSECURITY_ATTRIBUTES pSecurity);
// Pattern NULL: "*.*". The pattern names entries of the directory only (no path part).
KWAPI HRESULT WINAPI KwDeleteDirectory(LPCWSTR pszDirectory, LPCWSTR pszPattern, BOOL bRecursive);
KWAPI BOOL    WINAPI KwIsDirectoryWritable(LPCWSTR pszDirectory);
KWAPI BOOL    WINAPI KwIsDirectoryEmpty(LPCWSTR pszDirectory);
// Bytes divided by the unit (0: bytes), 0xFFFFFFFF past 32 bits.
KWAPI DWORD   WINAPI KwGetDiskFreeSpace(LPCWSTR pszPath, DWORD dwUnit);
KWAPI DWORD   WINAPI KwGetDiskTotalSpace(LPCWSTR pszPath, DWORD dwUnit);
// The destinations of these three hold at least 64 characters.
KWAPI int     WINAPI KwFormatDiskFreeSpace(LPCWSTR pszPath, LPWSTR pszDest);
KWAPI int     WINAPI KwGetByteSizeText(LONGLONG llBytes, LPWSTR pszDest);
KWAPI int     WINAPI KwGetByteSizeText2(LONGLONG llBytes, LPWSTR pszDest);

// ==== Registry-backed settings (metrics)
// HKWMETRIC and KW_METRIC_DEFAULT: with the window placement above, the first to use them.
// Product sets: "Software\Zelvane Media Software\<product>\<major>.<minor>\Metrics[\<sub-name>]"
// in HKLM (negative ids) and HKCU (other ids); version word: major in bits 24-31, minor in 16-23.
// Service sets keep both halves in HKLM "SYSTEM\CurrentControlSet\Services\<service>\<major>.<minor>\Metrics".
// Kinds are registry types: REG_DWORD "<id>", REG_SZ "S<id>", REG_BINARY "B<id>", any other "Z<id>".
KWAPI HRESULT WINAPI KwMetric_Open(HKWMETRIC *phMetric, LPCWSTR pszProduct, DWORD dwVersion, LPCWSTR pszSubName);
KWAPI HRESULT WINAPI KwMetric_OpenService(HKWMETRIC *phMetric, LPCWSTR pszService, DWORD dwVersion,
                                         LPCWSTR pszSubName);
// A product set of the same product and version with the sub-name.
KWAPI HRESULT WINAPI KwMetric_OpenSubKey(HKWMETRIC *phMetric, HKWMETRIC hMetric, LPCWSTR pszSubName);
KWAPI HRESULT WINAPI KwMetric_Close(HKWMETRIC hMetric);
KWAPI HRESULT WINAPI KwMetric_CloseAndDeleteKey(HKWMETRIC hMetric);
KWAPI HRESULT WINAPI KwMetric_DeleteAll(LPCWSTR pszProduct, DWORD dwVersion);
KWAPI HRESULT WINAPI KwMetric_DeleteAllService(LPCWSTR pszService, DWORD dwVersion);
KWAPI HRESULT WINAPI KwMetric_DeleteKey(LPCWSTR pszProduct, DWORD dwVersion, LPCWSTR pszSubName);
KWAPI HRESULT WINAPI KwMetric_DeleteKeyService(LPCWSTR pszService, DWORD dwVersion, LPCWSTR pszSubName);
KWAPI DWORD   WINAPI KwGetMetric(HKWMETRIC hMetric, int iId);
// Clamped to [min, max] unless they are equal; a null set or missing key gives the default unclamped.
KWAPI LONG    WINAPI KwGetMetricEx(HKWMETRIC hMetric, int iId, LONG lMin, LONG lMax, LONG lDefault);
KWAPI BOOL    WINAPI KwGetMetricBool(HKWMETRIC hMetric, int iId, BOOL bDefault);
KWAPI HRESULT WINAPI KwSetMetric(HKWMETRIC hMetric, int iId, DWORD dwValue);
// Named numbers live in the user half.
KWAPI DWORD   WINAPI KwGetMetricUsingName(HKWMETRIC hMetric, LPCWSTR pszName, DWORD dwDefault);
KWAPI HRESULT WINAPI KwSetMetricUsingName(HKWMETRIC hMetric, LPCWSTR pszName, DWORD dwValue);
// The length without the terminator. Nothing stored (or an empty text without bKeepEmpty) gives
// the default, when there is one.
KWAPI int     WINAPI KwGetMetricStringEx(HKWMETRIC hMetric, int iId, LPWSTR pszBuf, int cchBuf, LPCWSTR pszDefault,
                                         BOOL bKeepEmpty);
KWAPI HRESULT WINAPI KwSetMetricString(HKWMETRIC hMetric, int iId, LPCWSTR pszText);
KWAPI int     WINAPI KwGetMetricMultiStringEx(HKWMETRIC hMetric, int iId, LPWSTR pszBuf, int cchBuf,
                                              LPCWSTR pszDefault, BOOL bKeepEmpty);
// cchData counts every terminator.
KWAPI HRESULT WINAPI KwSetMetricMultiString(HKWMETRIC hMetric, int iId, LPCWSTR pszData, int cchData);
// The bytes read, the rest of the buffer zeroed; 0 (all zeroed) when absent or larger than the buffer.
KWAPI DWORD   WINAPI KwGetMetricBinary(HKWMETRIC hMetric, int iId, void *pBuf, DWORD cbBuf);
// S_OK, S_FALSE absent, KW_E_NOTFOUND no set or key, KW_E_BUFFERTOOSMALL with the size needed.
KWAPI HRESULT WINAPI KwGetMetricBinaryEx(HKWMETRIC hMetric, int iId, void *pBuf, DWORD cbBuf, DWORD *pcbRead);
KWAPI HRESULT WINAPI KwSetMetricBinary(HKWMETRIC hMetric, int iId, const void *pData, DWORD cbData);
// S_OK when the value exists with exactly that type, else S_FALSE.
KWAPI HRESULT WINAPI KwDoesMetricExist(HKWMETRIC hMetric, int iId, DWORD dwKind);
// S_OK, E_FAIL, or S_FALSE for a null set or missing key.
KWAPI HRESULT WINAPI KwDeleteMetric(HKWMETRIC hMetric, int iId, DWORD dwKind);
KWAPI HRESULT WINAPI KwDeleteMetricUsingName(HKWMETRIC hMetric, LPCWSTR pszName, DWORD dwKind);

// ==== Timer
// Elapsed times wrap at 32 bits. A stamp of the caller's is started with one Delta call (whose
// result is ignored); the Ex functions measure from it and the Delta functions also restamp it.
KWAPI DWORD WINAPI KwGetMillisec(void);   // since the kernel's start
KWAPI DWORD WINAPI KwGetMicrosec(void);
KWAPI DWORD WINAPI KwGetMillisecEx(ULARGE_INTEGER *pStamp);
KWAPI DWORD WINAPI KwGetMicrosecEx(ULARGE_INTEGER *pStamp);
KWAPI DWORD WINAPI KwDeltaMillisecEx(ULARGE_INTEGER *pStamp);
KWAPI DWORD WINAPI KwDeltaMicrosecEx(ULARGE_INTEGER *pStamp);
KWAPI void  WINAPI KwTimer_Initialize(void);      // picks the time source and stamps the start
KWAPI void  WINAPI KwTimer_InitializeStub(void);
KWAPI int   WINAPI KwTimer_LateInitialize(void);  // 0

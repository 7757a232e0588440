// Logo bar: the title strip of the editor's window with the logo, the title and clickable items.
// Internal to the module: nothing here is exported.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "kernel/kernel.h"

// Messages to the bar.
#define KWLOGO_CLEAR                1536  // deletes every item; 1
#define KWLOGO_ADDTEXT              1537  // LOWORD(wParam) id, HIWORD non-zero repaints; lParam text; 1 or 0
#define KWLOGO_SETALWAYSCOMMAND     1538  // wParam flag: a logo click posts WM_COMMAND; returns wParam
#define KWLOGO_ADDIMAGE             1539  // wParam id, lParam image index; 1 or 0
#define KWLOGO_SETIMAGELIST         1540  // wParam image list: normal images; 1
#define KWLOGO_SETHOTIMAGELIST      1541  // wParam image list: hot, pressed and checked items; 1
#define KWLOGO_SETDISABLEDIMAGELIST 1542  // wParam image list: disabled items; 1
#define KWLOGO_SETCHECK             1543  // wParam id, lParam non-zero checks; 1, 0 for an unknown id
#define KWLOGO_ENABLEITEM           1544  // wParam id, lParam enabled value; 1, 0 for an unknown id

// Posted to the parent when the logo of a bar without window text is clicked (wParam, lParam 0).
#define KWLOGO_LOGOCLICKED          1556

#define KWLOGO_HOVERTIMER           51    // checks every 130 ms whether the mouse is still over a part
#define KWLOGO_HOVERPERIOD          130

// One item, stored in place in the bar's item list.
struct KwLogoItem {
    int   kind;         // 0 image item, 1 text item
    UINT  id;           // sent in WM_COMMAND
    BOOL  hot;          // the mouse is over the item
    RECT  rc;
    WCHAR text[64];     // at most 63 characters; the last is always 0
    int   image;        // index in the image lists
    int   checked;      // 0, or 2 when checked
    BOOL  enabled;
    BOOL  pressed;      // pressed with the mouse over it
    int   spaceAbove;   // image items: rows above and below the image
    int   spaceBelow;
};

BOOL KwLogo_RegisterClass(HINSTANCE hInstance, LPCWSTR pszClassName);
// Resource ids of the logo and hover bitmaps that bars created afterwards load.
void KwLogo_SetBitmapIds(UINT uLogoId, UINT uHoverId);
void KwLogo_GetBitmapIds(UINT *puLogoId, UINT *puHoverId);
// The pixels of a packed DIB: behind the header, its colour table and, for BI_BITFIELDS, the
// three colour masks.
const void *KwLogo_DibBits(const BITMAPINFOHEADER *pbi);

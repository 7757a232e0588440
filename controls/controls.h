// controls: the exported interface of the custom controls.
#pragma once

#include "kernel/kernel.h"

// ==== Spread grid
// A virtual spreadsheet window: the owner supplies rows, cell texts, edit permissions and headers
// through a callback table and hears about changes through WM_NOTIFY. Rows and columns are unsigned
// 32-bit numbers; 0xFFFF stands for a header (a whole column as a row, a whole row as a column) and
// values from 0xFF00 upward are special.
#define KWSP_HEADER        0xFFFFu
#define KWSP_SPECIAL       0xFF00u
// A grid of 0xFFFF rows or more has a row 0xFFFF: there the header in the 32-bit row fields of
// records, notifications and row parameters is 0xFFFFFFFF, which callers may pass in any grid.
// The packed 16-bit answers (MAKELONG of row and column) keep 0xFFFF.
#define KWSP_WHOLEROW      0xFFFFFFFFu
// True when a 32-bit row of a grid of rowCount rows stands for the header.
inline bool KwSpread_IsHeaderRow(UINT row, UINT rowCount)
{
    return row == KWSP_WHOLEROW || (row == KWSP_HEADER && rowCount < KWSP_HEADER);
}

// Registers the in-place edit class "KwSpreadEdit" (once) and the grid class of that name.
KWAPI BOOL WINAPI SpreadInitialize(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI BOOL WINAPI SpreadTerminate(HINSTANCE hInstance, LPCWSTR pszClassName);

// Window style bits of the grid (the low 16 bits become the grid's style word, message 1077).
#define KWSPS_NOCELLFRAME     0x0001u  // (window style only) the current-cell frame is not tracked
#define KWSPS_ASKCANEDIT      0x0002u  // ask CanEdit for every column
#define KWSPS_EDITABLE        0x0004u  // in-place edit window; typing starts editing
#define KWSPS_RESIZECOLUMNS   0x0008u
#define KWSPS_ROWSELECT       0x0020u  // whole rows can be selected
#define KWSPS_COLUMNSELECT    0x0040u  // whole columns can be selected
#define KWSPS_TOOLTIPS        0x0080u
#define KWSPS_MULTIROW        0x0100u  // a range may extend over several rows
#define KWSPS_MULTICOLUMN     0x0200u  // a range may extend over several columns
#define KWSPS_DRAGROWS        0x0400u
#define KWSPS_MOVECOLUMNS     0x0800u
#define KWSPS_HLINES          0x1000u
#define KWSPS_VLINES          0x2000u
#define KWSPS_SOLIDLINES      0x4000u
#define KWSPS_STRETCHLAST     0x8000u

// Extended style word (message 1084).
#define KWSPX_DRAGCURSOR      0x01u
#define KWSPX_KEEPSELONPRESS  0x02u
#define KWSPX_ALTMOUSE        0x04u
#define KWSPX_MULTIRANGE      0x08u
#define KWSPX_CLICKTHROUGH    0x10u
#define KWSPX_KEEPVIEWFULL    0x20u
#define KWSPX_ASKROWLINES     0x40u

// Repaint flags: the answers of SetCellText and Command, and the high word of KWSPM_INVALIDATECELL.
#define KWSPR_CELL            0x01u
#define KWSPR_ROW             0x02u
#define KWSPR_COLUMN          0x04u
#define KWSPR_ROWCOUNT        0x08u    // the row count is asked again
#define KWSPR_ROWHEADER       0x20u
#define KWSPR_COLUMNHEADER    0x40u
#define KWSPR_ASKSCOPE        0x80u    // GetInvalidateScope for every visible column of the row

// Cell flags (KwSpreadCell.wFlags).
#define KWSPC_ALIGN           0x0001u
#define KWSPC_TEXTCOLOR       0x0002u
#define KWSPC_FONT            0x0004u
#define KWSPC_BUTTON          0x0008u
#define KWSPC_TOPLINE         0x0010u
#define KWSPC_BOTTOMLINE      0x0020u

// Column flags (KwSpreadColumn.wFlags).
#define KWSPCOL_ALIGNMASK     0x0003u  // 1 left, 3 centred, 0 and 2 right
#define KWSPCOL_LEFT          0x0001u
#define KWSPCOL_CENTER        0x0003u
#define KWSPCOL_STRETCH       0x0004u
#define KWSPCOL_GRAYHEADER    0x0008u
#define KWSPCOL_READONLY      0x0010u
#define KWSPCOL_IMAGE         0x0100u
#define KWSPCOL_CHECKBOX      0x1000u
#define KWSPCOL_IMAGESTRIP    0x2000u
#define KWSPCOL_ASKEDIT       0x4000u
#define KWSPCOL_EDITABLE      0x8000u

// Request codes passed to GetCellText, CanEdit and SetCellText.
#define KWSPQ_DISPLAY         0
#define KWSPQ_HEADERIMAGES    1
#define KWSPQ_EDIT            3

#pragma pack(push, 4)
// A cell as GetCellText and GetHeaderText return it (40 bytes); the grid only reads it.
typedef struct KwSpreadCell {
    const WCHAR *pszText;     // need not be terminated; a first character 0 means no text
    int          cchText;
    int          cchCapacity;
    BYTE         bAlign;      // low two bits replace the column's alignment with KWSPC_ALIGN
    BYTE         bReserved;
    WORD         wFlags;      // KWSPC_*; bits 8-15: button state and kind, or shown strip images
    COLORREF     crText;
    HFONT        hFont;
    HANDLE       hImages;     // HIMAGELIST (image column) or HBITMAP (image strip, header)
    int          cxImage;
    int          cyImage;
    int          iValue;      // image index, or the position of an embedded control
} KwSpreadCell;

// Returned by GetRowInfo: a row is painted only when its first word is not zero.
typedef struct KwSpreadRowInfo {
    const WCHAR *pszText;
    DWORD        dwData[4];
} KwSpreadRowInfo;

// A range of cells (16 bytes). "First" is the anchor side; the range is not normalised.
typedef struct KwSpreadRange {
    UINT uFirstRow, uFirstColumn, uLastRow, uLastColumn;
} KwSpreadRange;

// A column's embedded control or image strip (kind 1 fader, 2 spinner, 3 image strip, 4 trackbar).
typedef struct KwSpreadColumnControl {
    DWORD    dwReserved0;
    DWORD    dwKind;
    DWORD    dwReserved[2];
    LONG_PTR lParam[7];       // offsets 16 to 40: kind-dependent (minimum, maximum, ...)
} KwSpreadColumnControl;

// A column descriptor (16 bytes; an array owned by the caller).
typedef struct KwSpreadColumn {
    short  sWidthSpec;        // >= 0: eighths of the width of "0"; < 0: per-mille of the width left
    short  sPixelWidth;       // computed by the grid; 0 hides the column
    WORD   wFlags;            // KWSPCOL_*
    WORD   wHeaderOffset;     // characters into the header text block
    DWORD  dwColumnId;        // the owner's
    KwSpreadColumnControl *pControl;
} KwSpreadColumn;

// Columns to install or read (messages 1034, 1035, 1068; 20 bytes).
typedef struct KwSpreadColumnSet {
    UINT            uCount;
    UINT            uCapacity;
    UINT            uFixed;
    KwSpreadColumn *pColumns;
    WCHAR          *pszHeaders;
} KwSpreadColumnSet;

// Sent with WM_NOTIFY (wParam = the grid's control id); reused for every notification.
typedef struct KwSpreadNotify {
    NMHDR hdr;
    UINT  uRow, uColumn;
    int   x, y;               // client pixels; -1 when not from the mouse
} KwSpreadNotify;

// Code KWSPN_COLUMNDROP after a column drag (36 bytes).
typedef struct KwSpreadColumnDrop {
    NMHDR hdr;
    UINT  uRow;               // 0xFFFF
    UINT  uTarget;            // 0xFFFF = outside the column header
    int   x, y;
    UINT  uSource;
    DWORD dwOne;              // 1
} KwSpreadColumnDrop;

// Messages 1044, 1069 and 1079 (28 bytes).
typedef struct KwSpreadMetrics {
    DWORD dwFlags;            // set only: 0x1 no append row, 0x2 append row, 0x4 row header follows
                              // the row count, 0x8 no column header
    int   iRowHeaderLimit;    // in and out; -1 (with an unchanged extra width) leaves the metrics
    int   cxRowHeader;        // out
    int   cyColumnHeader;     // out
    int   iRowHeaderDigits;   // negative: from the row count
    int   cxRowHeaderExtra;
    int   cyRowExtra;
} KwSpreadMetrics;

// Messages 1062 and 1063 (24 bytes).
typedef struct KwSpreadViewState {
    UINT uFirstRow, uFirstColumn, uLastRow, uLastColumn, uTopRow, uLeftColumn;
} KwSpreadViewState;

// Messages 1088 and 1089 (32 bytes).
typedef struct KwSpreadSelection {
    UINT uTopRow, uLeftColumn, uAnchorRow, uAnchorColumn, uCurrentRow, uCurrentColumn;
    UINT uRangeCount;         // in: the array's capacity (1088), the ranges given (1089)
    KwSpreadRange *pRanges;
} KwSpreadSelection;

// Messages 1066, 1067 and 1074 (40 bytes).
typedef struct KwSpreadCellQuery {
    UINT        uRow, uColumn;
    LPARAM      lData;        // 1066: the cell text (out); 1067: the data handed to SetCellText
    int         cchText;      // out
    DWORD       dwReserved1;
    DWORD       dwRowInfo[2]; // out: the first two words of the row's KwSpreadRowInfo
    DWORD       dwReserved2;
    WORD        wFilled;      // 1 when 1066 filled the record
    WORD        wReserved;
    UINT        uCode;        // the request code passed to the callbacks
} KwSpreadCellQuery;

typedef struct KwSpreadCallbacks KwSpreadCallbacks;
typedef UINT            (WINAPI *KwSpreadGetRowCountProc)(KwSpreadCallbacks *);
typedef KwSpreadCell   *(WINAPI *KwSpreadGetCellTextProc)(KwSpreadCallbacks *, UINT row, UINT column, UINT code);
typedef int             (WINAPI *KwSpreadCanEditProc)(KwSpreadCallbacks *, UINT row, UINT column, UINT code);
typedef UINT            (WINAPI *KwSpreadSetCellTextProc)(KwSpreadCallbacks *, UINT row, UINT column, UINT code,
                                                          LPARAM data);
typedef KwSpreadRowInfo *(WINAPI *KwSpreadGetRowInfoProc)(KwSpreadCallbacks *, UINT row);
typedef int             (WINAPI *KwSpreadGetClipboardFormatsProc)(KwSpreadCallbacks *, KwSpreadRange *range,
                                                                  UINT *formats, int capacity, UINT msg);
typedef LRESULT         (WINAPI *KwSpreadCommandProc)(KwSpreadCallbacks *, KwSpreadRange *range, LPARAM param1,
                                                      LPARAM param2, UINT msg);
typedef KwSpreadCell   *(WINAPI *KwSpreadGetHeaderTextProc)(KwSpreadCallbacks *, UINT row, UINT column, UINT code);
typedef int             (WINAPI *KwSpreadFilterKeyProc)(KwSpreadCallbacks *, KwSpreadRange *range, UINT msg,
                                                        WPARAM key, LPARAM keyData);
typedef UINT            (WINAPI *KwSpreadGetInvalidateScopeProc)(KwSpreadCallbacks *, UINT row, UINT column);
typedef int             (WINAPI *KwSpreadGetBestFitWidthProc)(KwSpreadCallbacks *, UINT column);

// The owner's callback table (144 bytes); the grid keeps its own copy and passes it to every call.
struct KwSpreadCallbacks {
    LONG_PTR lOwnerData;                   // 0
    DWORD    dwOwner1[2];                  // 4
    UINT     uRowCount;                    // 12: the grid stores every row count it obtains here
    DWORD    dwOwner2[4];                  // 16
    HWND     hwndGrid;                     // 32: written by the grid
    DWORD    dwOwner3[5];                  // 36
    KwSpreadGetRowCountProc         pfnGetRowCount;          // 56
    KwSpreadGetCellTextProc         pfnGetCellText;          // 60
    KwSpreadCanEditProc             pfnCanEdit;              // 64
    KwSpreadSetCellTextProc         pfnSetCellText;          // 68
    KwSpreadGetRowInfoProc          pfnGetRowInfo;           // 72
    KwSpreadGetClipboardFormatsProc pfnGetClipboardFormats;  // 76
    KwSpreadCommandProc             pfnCommand;              // 80
    KwSpreadGetHeaderTextProc       pfnGetHeaderText;        // 84
    KwSpreadFilterKeyProc           pfnFilterKey;            // 88
    KwSpreadGetInvalidateScopeProc  pfnGetInvalidateScope;   // 92
    KwSpreadGetBestFitWidthProc     pfnGetBestFitWidth;      // 96
    WCHAR   *pszBuffer;                    // 100: the grid's 512-character text buffer
    KwSpreadCell cell;                     // 104: the owner may fill and return it
};
#pragma pack(pop)

#define KWSP_CALLBACKS_SIZE   144
#define KWSP_BUFFER_CHARS     512

// Notification codes (KwSpreadNotify.hdr.code).
#define KWSPN_CURCELLCHANGED   1
#define KWSPN_COMMANDDONE      2
#define KWSPN_RCLICK           3
#define KWSPN_DBLCLK           4
#define KWSPN_SETFOCUS         5
#define KWSPN_KILLFOCUS        6
#define KWSPN_CELLEDITED       7
#define KWSPN_PASTED           8
#define KWSPN_ROWHEADERDBLCLK  9
#define KWSPN_COLHEADERDBLCLK  10
#define KWSPN_SELCHANGED       11
#define KWSPN_ROWDROP          13
#define KWSPN_COLUMNDROP       14
#define KWSPN_CONTEXTMENU      15
#define KWSPN_BEGINEDIT        16   // answer -1 refuses editing
#define KWSPN_COLHEADERCLICK   17
#define KWSPN_BUTTONDOWN       18
#define KWSPN_BUTTONLEAVE      19
#define KWSPN_BUTTONUP         20
#define KWSPN_BUTTONDRAGGED    21
#define KWSPN_BEGINDRAG        22
#define KWSPN_BEGINOTHERDRAG   23
#define KWSPN_DRAWROWLINE      24

// The grid's messages.
#define KWSPM_SETUSERFLAG       1029
#define KWSPM_MOVECOLUMNS       1031
#define KWSPM_GETCOLUMNCOUNT    1032
#define KWSPM_GETCOLUMNS        1034
#define KWSPM_SETCOLUMNS        1035
#define KWSPM_GETCURSEL         1038
#define KWSPM_SETCURCELL        1039
#define KWSPM_GETCURRENTTEXT    1040
#define KWSPM_SETCURRENTTEXT    1041
#define KWSPM_GETROWINFO        1042
#define KWSPM_GETEDITCAPS       1043
#define KWSPM_GETMETRICS        1044
#define KWSPM_NOTIFY            1045
#define KWSPM_GETCALLBACKS      1048
#define KWSPM_SETCALLBACKS      1049
#define KWSPM_REFRESH           1050
#define KWSPM_GETROWCOUNT       1051
#define KWSPM_GETTOPROW         1052
#define KWSPM_SETTOPROW         1053
#define KWSPM_CANUNDO           1054
#define KWSPM_UNDO              1055
#define KWSPM_GETFIXEDCOLUMNS   1056
#define KWSPM_SETFIXEDCOLUMNS   1057
#define KWSPM_REDRAWCELL        1058
#define KWSPM_GETEDITWINDOW     1059
#define KWSPM_GETOWNER          1060
#define KWSPM_SETOWNER          1061
#define KWSPM_GETVIEWSTATE      1062
#define KWSPM_SETVIEWSTATE      1063
#define KWSPM_GETSELEND         1064
#define KWSPM_EXTENDSEL         1065
#define KWSPM_GETCELL           1066
#define KWSPM_SETCELL           1067
#define KWSPM_CALCWIDTHS        1068
#define KWSPM_FITROWS           1069
#define KWSPM_SETDLGCODE        1070
#define KWSPM_BEGINEDIT         1071
#define KWSPM_ENDEDIT           1072
#define KWSPM_INVALIDATECELL    1073
#define KWSPM_CANEDIT           1074
#define KWSPM_HITTEST           1075
#define KWSPM_REFRESHFROMROW    1076
#define KWSPM_GETSTYLE          1077
#define KWSPM_SETSTYLE          1078
#define KWSPM_SETMETRICS        1079
#define KWSPM_SUSPENDREDRAW     1080
#define KWSPM_REDRAWRANGE       1081
#define KWSPM_ENSUREVISIBLE     1082
#define KWSPM_SETSORTMARK       1083
#define KWSPM_SETEXSTYLE        1084
#define KWSPM_GETRANGES         1085
#define KWSPM_GETRANGECOUNT     1086
#define KWSPM_SETRANGES         1087
#define KWSPM_GETSELECTION      1088
#define KWSPM_SETSELECTION      1089
#define KWSPM_GETIDEALSIZE      1090
#define KWSPM_SHOWSCROLLBARS    1091
#define KWSPM_FREECONTROLS      1092
#define KWSPM_GETROWHEIGHT      1093
#define KWSPM_HITTESTBOUNDARY   1094
#define KWSPM_GETROWRECT        1095
#define KWSPM_GETCOLUMNRECT     1096
#define KWSPM_ENABLESCROLLBAR   2024
#define KWSPM_REDO              2025    // sent to the grid and passed to the owner's Command
#define KWSPM_SELECTALL         32521

// ==== Control instances
// Spinner, fader and trackbar share one pattern: a window class, or a windowless instance that
// lives in memory its host supplies (zero-filled, at least the Inst_GetSize bytes) and that the
// host places, paints and feeds with input. Every change of value goes to a scroll procedure.
#include <dinput.h>

typedef struct SpinnerInst SpinnerInst;
typedef struct FaderInst FaderInst;
typedef struct TrackbarInst TrackbarInst;

#define KWCTL_SPINNER_SIZE   200
#define KWCTL_FADER_SIZE     320
#define KWCTL_TRACKBAR_SIZE  232

// Messages shared by the three controls; each control's own messages start at 1566.
#define KWCTL_GETPOS         1546
#define KWCTL_GETMIN         1547
#define KWCTL_GETMAX         1548
#define KWCTL_SETRANGE       1549   // lParam: low word minimum, high word maximum (signed 16-bit)
#define KWCTL_SETMIN         1550
#define KWCTL_SETMAX         1551
#define KWCTL_SETPOS         1552   // wParam non-zero: redraw; returns the clamped position
#define KWCTL_SETDEFAULT     1553   // returns the clamped default
#define KWCTL_FIRSTPRIVATE   1566

// External game controller (fader and trackbar).
#define KWCTL_CONTROLLER_ATTACH   0x7F0A   // lParam: KwControllerState* (null detaches)
#define KWCTL_CONTROLLER_AXIS     0x7F0B   // wParam: index of the axis that changed
#define KWCTL_CONTROLLER_BUTTON   0x7F0D   // wParam: mapping index; lParam: button byte, bit 7 = pressed
#define KWCTL_CONTROLLER_REAPPLY  0x7F0E

// Scroll codes: SB_LINEUP (0) to SB_ENDSCROLL (8), and 9 when a press, key or controller begins.
#define KWCTL_SB_BEGIN       9

// Auto-repeat of a pressed part.
#define KWCTL_REPEAT_TIMER   42
#define KWCTL_REPEAT_MS      250

// Style bit shared by the three controls: non-linear taper between value and pixel.
#define KWCTLS_TAPER         0x80u

// WM_NOTIFY codes.
#define KWCTLN_KEY            (-102)
#define KWCTLN_CHANNELSCROLL  (-104)
#define KWCTLN_CONTROLLER     (-108)

// WM_COMMAND codes (only with the control's notify style).
#define KWCTLC_SETFOCUS      1
#define KWCTLC_KILLFOCUS     2
#define KWCTLC_BUTTONDOWN    3
#define KWCTLC_BUTTONUP      4

typedef LRESULT (WINAPI *SpinnerScrollProc)(SpinnerInst *inst, UINT id, LPVOID context, int code, int value);
typedef LRESULT (WINAPI *TrackbarScrollProc)(TrackbarInst *inst, UINT id, LPVOID context, int code, int value);
// values: one position per channel; mask: bit 0 channel 1, bit 1 channel 2.
typedef LRESULT (WINAPI *FaderScrollProc)(FaderInst *inst, UINT id, LPVOID context, int code, const int *values,
                                          UINT mask);

#pragma pack(push, 4)
typedef struct KwCtlKeyNotify {          // KWCTLN_KEY, 24 bytes
    NMHDR hdr;
    int   iVirtualKey;
    int   iRepeat;                       // low word of the key message's lParam, sign-extended
    int   iKeyFlags;                     // high word of lParam
} KwCtlKeyNotify;

typedef struct KwFaderScrollNotify {     // KWCTLN_CHANNELSCROLL, 32 bytes
    NMHDR      hdr;
    LPVOID     pContext;
    int        iChannels;
    UINT       uMask;
    int        iCode;
    const int *pValues;
} KwFaderScrollNotify;

typedef struct KwCtlControllerNotify {   // KWCTLN_CONTROLLER, 24 bytes
    NMHDR  hdr;
    UINT   uMsg;
    WPARAM wParam;
    LPARAM lParam;
} KwCtlControllerNotify;

// One controller button's mapping (32 bytes); a table holds 32, table 0 for trackbars, 1 for faders.
#define KWCTL_MAP_FOLLOW          1   // follow an axis linearly
#define KWCTL_MAP_FOLLOW_DEFAULT  2   // follow an axis up to the default
#define KWCTL_MAP_JUMP_DEFAULT    3
typedef struct KwControllerMapping {
    int iMode;
    int iHorzAxis;                       // 0 lX .. 5 lRz, 6 and 7 the sliders
    int iHorzFactor;                     // ten-thousandths
    int iHorzOffset;                     // axis units
    int iVertAxis;
    int iVertFactor;
    int iVertOffset;
    int iReserved;
} KwControllerMapping;

// Owned and filled by the host, shared with the controls: the offsets are the interface.
typedef struct KwControllerState {
    DWORD                dwReserved0[2];
    IDirectInputEffect  *pSpring;        // 8: force-feedback spring, or null
    void                *pTarget;        // 12: the instance the spring follows; written by the controls
    DWORD                dwReserved16;
    DIJOYSTATE           joy;            // 20
    int                  iTableCount;    // 100
    KwControllerMapping *pTables;        // 104
} KwControllerState;
#pragma pack(pop)

// ==== Spinner
KWAPI BOOL WINAPI SpinnerInitialize(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI BOOL WINAPI SpinnerTerminate(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI int WINAPI SpinnerInst_GetSize(void);
KWAPI BOOL WINAPI SpinnerInst_Init(SpinnerInst *inst, DWORD dwStyle, const RECT *rc, HWND hwndHost, UINT id,
                                   SpinnerScrollProc proc, LPVOID context);
KWAPI void WINAPI SpinnerInst_Deinit(SpinnerInst *inst);
KWAPI UINT WINAPI SpinnerInst_SetId(SpinnerInst *inst, UINT id);
KWAPI void WINAPI SpinnerInst_SetScrollProc(SpinnerInst *inst, SpinnerScrollProc proc, LPVOID context);
KWAPI SpinnerInst *WINAPI SpinnerInst_SetOwnerHwnd(SpinnerInst *inst, HWND hwnd);
KWAPI void WINAPI SpinnerInst_Move(SpinnerInst *inst, const RECT *rc);
KWAPI void WINAPI SpinnerInst_Draw(SpinnerInst *inst, HDC hdc);
KWAPI LRESULT WINAPI SpinnerInst_Message(SpinnerInst *inst, UINT msg, WPARAM wParam, LPARAM lParam);
KWAPI int WINAPI SpinnerInst_DefScrollProc(SpinnerInst *inst, int code, int value, int line, int page);
// For an owner handling WM_VSCROLL/WM_HSCROLL of a windowed spinner; codes 8 and 9 set the position
// to value.
KWAPI int WINAPI Spinner_DefScrollProc(LPARAM unused, WPARAM code, HWND hwnd, int line, int page, int value);

// ==== Fader
KWAPI BOOL WINAPI FaderInitialize(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI BOOL WINAPI FaderTerminate(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI int WINAPI FaderInst_GetSize(void);
KWAPI BOOL WINAPI FaderInst_Init(FaderInst *inst, DWORD dwStyle, const RECT *rc, HWND hwndHost, UINT id,
                                 FaderScrollProc proc, LPVOID context);
KWAPI void WINAPI FaderInst_Deinit(FaderInst *inst);
KWAPI UINT WINAPI FaderInst_SetId(FaderInst *inst, UINT id);
KWAPI void WINAPI FaderInst_SetScrollProc(FaderInst *inst, FaderScrollProc proc, LPVOID context);
KWAPI FaderInst *WINAPI FaderInst_SetOwnerHwnd(FaderInst *inst, HWND hwnd);
KWAPI void WINAPI FaderInst_Move(FaderInst *inst, const RECT *rc);
KWAPI void WINAPI FaderInst_Draw(FaderInst *inst, HDC hdc);
KWAPI void WINAPI FaderInst_DrawThumb(FaderInst *inst, HDC hdc);
KWAPI LRESULT WINAPI FaderInst_Message(FaderInst *inst, UINT msg, WPARAM wParam, LPARAM lParam);
KWAPI int WINAPI FaderInst_DefScrollProc(FaderInst *inst, int code, int value, int line, int page);
KWAPI void WINAPI FaderInst_GetMinSize(FaderInst *inst, SIZE *size);
KWAPI int WINAPI Fader_DefScrollProc(LPARAM unused, WPARAM code, HWND hwnd, int line, int page);
// With a bitmap the drawn (non-compact) look returns; a stereo fader takes both halves from one
// bitmap side by side. Returns the previous bitmap.
KWAPI HBITMAP WINAPI FaderInst_SetThumbBitmap(FaderInst *inst, HBITMAP hBitmap, HBITMAP hMask);
// lists: normal, pressed, disabled (image 0 vertical, 1 horizontal); values: width across a vertical
// fader, thumb length vertical, thumb length horizontal, height across a horizontal one. 1.
KWAPI int WINAPI FaderInst_SetThumbImageList(FaderInst *inst, const HIMAGELIST *lists, const int *values);
KWAPI int WINAPI FaderInst_IsStereo(FaderInst *inst);   // -1 stereo, 0 mono

// ==== Trackbar
KWAPI BOOL WINAPI TrackbarInitialize(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI BOOL WINAPI TrackbarTerminate(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI int WINAPI TrackbarInst_GetSize(void);
KWAPI BOOL WINAPI TrackbarInst_Init(TrackbarInst *inst, DWORD dwStyle, const RECT *rc, HWND hwndHost, UINT id,
                                    TrackbarScrollProc proc, LPVOID context);
KWAPI UINT WINAPI TrackbarInst_SetId(TrackbarInst *inst, UINT id);
KWAPI TrackbarInst *WINAPI TrackbarInst_SetOwnerHwnd(TrackbarInst *inst, HWND hwnd);
KWAPI void WINAPI TrackbarInst_Move(TrackbarInst *inst, const RECT *rc);
KWAPI void WINAPI TrackbarInst_Draw(TrackbarInst *inst, HDC hdc);
KWAPI void WINAPI TrackbarInst_DrawThumb(TrackbarInst *inst, HDC hdc);
KWAPI LRESULT WINAPI TrackbarInst_Message(TrackbarInst *inst, UINT msg, WPARAM wParam, LPARAM lParam);
KWAPI int WINAPI TrackbarInst_DefScrollProc(TrackbarInst *inst, int code, int value, int line, int page);
KWAPI void WINAPI TrackbarInst_GetMinSize(TrackbarInst *inst, SIZE *size);
KWAPI int WINAPI Trackbar_DefScrollProc(LPARAM unused, WPARAM code, HWND hwnd, int line, int page);
KWAPI RECT WINAPI TrackbarInst_GetThumbRect(TrackbarInst *inst);
// As the fader's: a bitmap ends the compact look; image lists bring it back.
KWAPI HBITMAP WINAPI TrackbarInst_SetThumbBitmap(TrackbarInst *inst, HBITMAP hBitmap, HBITMAP hMask);
KWAPI int WINAPI TrackbarInst_SetThumbImageList(TrackbarInst *inst, const HIMAGELIST *lists, const int *values);

// ==== Logo bar (internal: not exported)
#include "controls/logo_bar.h"

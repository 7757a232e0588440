// Value controls (spinner, fader, trackbar): instance records and the machinery they share.
#pragma once

#include <stddef.h>

#include "controls/controls.h"

// ---- Instance records. Hosts allocate these sizes, so the layouts are fixed.

struct SpinnerInst {
    DWORD   style;             // 0
    HWND    owner;             // 4: 0 = the parent of window
    HWND    buddy;             // 8
    WNDPROC buddyProc;         // 12
    BOOL    firstPressed;      // 16
    BOOL    secondPressed;     // 20
    BOOL    windowless;        // 24
    BOOL    vertical;          // 28
    BOOL    noThumb;           // 32
    BOOL    noFocus;           // 36
    BOOL    bitmapGlyphs;      // 40
    BOOL    notify;            // 44
    BOOL    sunkenFrame;       // 48
    HCURSOR thumbCursor;       // 52
    HWND    window;            // 56
    UINT    id;                // 60
    int     minimum;           // 64
    int     maximum;           // 68
    int     position;          // 72
    int     defaultValue;      // 76
    int     taperBase;         // 80
    int     taperScale;        // 84
    int     pressValue;        // 88
    int     thumbOffsetX;      // 92
    int     thumbOffsetY;      // 96
    int     lastX;             // 100
    int     lastY;             // 104
    BOOL    warpGuard;         // 108
    BOOL    fineDrag;          // 112
    int     lastValue;         // 116
    UINT_PTR timer;            // 120
    int     pressedPart;       // 124
    HWND    previousFocus;     // 128
    RECT    rect;              // 132
    int     travel;            // 148
    RECT    thumbRect;         // 152
    LPVOID  scrollContext;     // 168
    SpinnerScrollProc scrollProc;  // 172
    BOOL    hasFocus;          // 176: a focus-keeping spinner shows its caret
    BOOL    themed;            // 180: themed look when the style was last applied
    DWORD   reserved[4];       // 184: up to the published size
};

struct KwFaderChannel {
    RECT thumbRect;
    int  splitLine;
    RECT cacheRect;            // where its pre-drawn thumb lies in the background cache
};

struct FaderInst {
    DWORD   style;             // 0
    DWORD   creationStyle;     // 4
    int     creationNoTicks;   // 8
    DWORD   flags;             // 12
    int     minimum;           // 16
    int     maximum;           // 20
    int     defaultValue;      // 24
    int     values[2];         // 28: channel 1, channel 2
    int     channelCount;      // 36
    int     taperBase;         // 40
    int     taperScale;        // 44
    HWND    window;            // 48
    UINT    id;                // 52
    HWND    owner;             // 56
    RECT    rect;              // 60
    int     crossOffset;       // 76
    RECT    fullRect;          // 80
    RECT    trackRect;         // 96
    int     trackThickness;    // 112
    int     trackLength;       // 116
    int     trackInsetX;       // 120
    int     trackInsetY;       // 124
    int     thumbSize;         // 128
    int     caretInsetX;       // 132
    int     caretInsetY;       // 136
    int     thumbOffsetX;      // 140
    int     thumbOffsetY;      // 144
    int     lastX;             // 148
    int     lastY;             // 152
    DWORD   messageTime;       // 156
    int     lineStep;          // 160
    int     pageStep;          // 164
    int     pressValues[2];    // 168
    int     pressedPart;       // 176
    UINT_PTR timer;            // 180
    KwFaderChannel channel[2]; // 184
    UINT    channelMask;       // 256
    int     currentChannel;    // 260
    COLORREF colourWord;       // 264
    HBITMAP caretBitmap;       // 268
    HBITMAP cacheBitmap;       // 272
    HBITMAP thumbBitmap;       // 276
    HBITMAP thumbMask;         // 280
    HIMAGELIST imageLists[3];  // 284
    int     imageValues[4];    // 296
    LPVOID  scrollContext;     // 312
    FaderScrollProc scrollProc;    // 316
};

struct TrackbarInst {
    DWORD   style;             // 0
    DWORD   creationStyle;     // 4
    int     creationNoArrows;  // 8
    DWORD   flags;             // 12
    int     minimum;           // 16
    int     maximum;           // 20
    int     defaultValue;      // 24
    int     position;          // 28
    int     taperBase;         // 32
    int     taperScale;        // 36
    HWND    window;            // 40
    UINT    id;                // 44
    HWND    owner;             // 48
    RECT    rect;              // 52
    int     crossOffset;       // 68
    RECT    trackRect;         // 72
    int     trackThickness;    // 88
    int     trackLength;       // 92
    int     trackInsetX;       // 96
    int     trackInsetY;       // 100
    RECT    thumbRect;         // 104
    int     thumbSize;         // 120
    int     caretInsetX;       // 124
    int     caretInsetY;       // 128
    HBITMAP thumbBitmap;       // 132
    HBITMAP thumbMask;         // 136
    DWORD   storedWord;        // 140
    HIMAGELIST imageLists[3];  // 144
    int     imageValues[4];    // 156
    RECT    arrowRect;         // 172
    int     thumbOffsetX;      // 188
    int     thumbOffsetY;      // 192
    int     lastX;             // 196
    int     lastY;             // 200
    DWORD   messageTime;       // 204
    int     pressValue;        // 208
    int     lastValue;         // 212
    UINT_PTR timer;            // 216
    int     pressedPart;       // 220
    LPVOID  scrollContext;     // 224
    TrackbarScrollProc scrollProc; // 228
};

static_assert(sizeof(SpinnerInst) == KWCTL_SPINNER_SIZE, "SpinnerInst size");
static_assert(sizeof(FaderInst) == KWCTL_FADER_SIZE, "FaderInst size");
static_assert(sizeof(TrackbarInst) == KWCTL_TRACKBAR_SIZE, "TrackbarInst size");
static_assert(offsetof(SpinnerInst, window) == 56 && offsetof(SpinnerInst, rect) == 132 &&
              offsetof(SpinnerInst, scrollProc) == 172, "SpinnerInst layout");
static_assert(offsetof(FaderInst, values) == 28 && offsetof(FaderInst, channel) == 184 &&
              offsetof(FaderInst, channelMask) == 256 && offsetof(FaderInst, scrollProc) == 316, "FaderInst layout");
static_assert(offsetof(TrackbarInst, position) == 28 && offsetof(TrackbarInst, rect) == 52 &&
              offsetof(TrackbarInst, pressedPart) == 220 && offsetof(TrackbarInst, scrollProc) == 228,
              "TrackbarInst layout");
static_assert(sizeof(KwControllerMapping) == 32, "mapping entry");
static_assert(offsetof(KwControllerState, pSpring) == 8 && offsetof(KwControllerState, pTarget) == 12 &&
              offsetof(KwControllerState, joy) == 20 && offsetof(KwControllerState, iTableCount) == 100 &&
              offsetof(KwControllerState, pTables) == 104, "controller state");
static_assert(sizeof(DIEFFECT) == 56 && sizeof(DICONDITION) == 24, "force-feedback records");

// Fader and trackbar state flags (the bits both use alike).
#define KWCTLF_DISABLED      0x1u
#define KWCTLF_FOCUS         0x2u
#define KWCTLF_WINDOWLESS    0x4u
#define KWCTLF_VERTICAL      0x8u
#define KWCTLF_CTLTARGET     0x200000u

#define KWFADF_STEREO        0x10u
#define KWFADF_NOTIFY        0x40000u
#define KWTRKF_NOTIFY        0x80000u
#define KWTRKF_NOINVALIDATE  0x100000u

// Style bits used by the shared code.
#define KWSPNS_VERTICAL      0x1u
#define KWSPNS_NOTIFY        0x1000u
#define KWSPNS_NOFOCUS       0x4000u
#define KWFADS_VERTICAL      0x1u
#define KWFADS_NOTIFYMODE    0x2u
#define KWFADS_STEREO        0x40u
#define KWFADS_NOTIFY        0x4000u
#define KWTRKS_VERTICAL      0x1u
#define KWTRKS_LOG           0x40u
#define KWTRKS_NOINVALIDATE  0x4000u
#define KWTRKS_NOTIFY        0x8000u

// The fader's channel messages.
#define KWFAD_SETCHANNEL     1583
#define KWFAD_GETCHANNEL     1584

// ---- Tapers and value/pixel scaling (tapers.cpp). 64-bit products, divisions truncate toward 0.
int KwTaper_Curve(int x, BOOL logCurve);
int KwTaper_CurveInverse(int y, BOOL logCurve);
void KwTaper_Constants(int minimum, int maximum, BOOL logCurve, int *base, int *scale);

// What the scaling functions need to know of a control.
struct KwCtlScale {
    int  minimum, maximum;
    BOOL tapered, logCurve;
    long long base, scale;   // in full: the scale of a range wider than 32 bits passes 32 bits
};
// A control's scale: its taper constants worked out from the range (the record's 32-bit copies
// saturate).
KwCtlScale KwCtl_MakeScale(int minimum, int maximum, BOOL tapered, BOOL logCurve);
int KwTaper_Linear(const KwCtlScale &s, int value);          // L(v)
int KwTaper_LinearInverse(const KwCtlScale &s, int linear);  // v from L
// p in 0..length (length - p when vertical); 0 for an empty range.
int KwCtl_ValueToPixel(const KwCtlScale &s, int value, int length, BOOL vertical);
// Inverse of KwCtl_ValueToPixel; the minimum for an empty range or a length below 2.
int KwCtl_PixelToValue(const KwCtlScale &s, int pixel, int length, BOOL vertical);

// ---- Shared rules (control_instance.cpp).
enum KwCtlKind { KWCTL_KIND_SPINNER, KWCTL_KIND_FADER, KWCTL_KIND_TRACKBAR };

// The default after a range change; the spinner halves the span, the others the sum.
int KwCtl_RangeDefault(int minimum, int maximum, KwCtlKind kind);
// Default stepping of a scroll code (page 0: a tenth of the range, at least 1; Ctrl multiplies
// the page by 10). reversed: horizontal spinner or trackbar.
int KwCtl_Step(int code, int position, int minimum, int maximum, int line, int page, BOOL reversed,
               BOOL topIsZero, BOOL ctrlDown);
int KwCtl_DigitValue(int minimum, int maximum, int digit);
int KwCtl_Clamp(int value, int minimum, int maximum);
BOOL KwCtl_CtrlDown(void);
// WM_NOTIFY / WM_COMMAND to a control's owner.
HWND KwCtl_NotifyTarget(HWND owner, HWND window);
void KwCtl_SendCommand(HWND owner, HWND window, UINT id, int code);
void KwCtl_SendKeyNotify(HWND owner, HWND window, UINT id, WPARAM key, LPARAM keyData);
void KwCtl_SendControllerNotify(HWND owner, HWND window, UINT id, UINT msg, WPARAM wParam, LPARAM lParam);
void KwCtl_SendKillFocusNotify(HWND owner, HWND window, UINT id);

// Window-class helpers shared by the three windowed controls.
BOOL KwCtl_RegisterClass(HINSTANCE instance, LPCWSTR className, WNDPROC proc, BOOL arrowCursor);

// ---- Controller and force-feedback spring (controller.cpp).
// One per control class: all faders share one, all trackbars another.
struct KwCtlControllerClass {
    KwControllerState  *state;
    int                 mapIndex;
    KwControllerMapping entry;
    BOOL                active;
    BOOL                previousActive;
    BOOL                mode2;
    int                 springHorz, springVert;
    int                 lastStrength;
    int                 minTables;    // trackbar 1, fader 2
    int                 table;        // trackbar 0, fader 1
    // Who attached the state: an instance that tells of its end (windowed, or a fader with its
    // Deinit), else null; and its window, whose destruction also ends the session.
    const void         *sessionInst;
    HWND                sessionWindow;
};
extern KwCtlControllerClass g_kwFaderController;
extern KwCtlControllerClass g_kwTrackbarController;

// What the controller protocol needs of an instance.
struct KwCtlControllerTarget {
    KwCtlControllerClass *cls;
    void    *inst;
    DWORD   *flags;
    BOOL     vertical;
    KwCtlScale scale;
    int      defaultValue;
    int      position;                 // fader: channel 1
    // Clamp and set the value with redraw and the spring's strength (-1: the class's last).
    void   (*apply)(void *inst, int value, BOOL redraw, int strength);
    // Re-applies the value the instance holds (the spring's strength changes, no value does:
    // a fader's channels keep theirs).
    void   (*reapply)(void *inst, BOOL redraw, int strength);
    // Calls the scroll procedure with the value the instance now holds.
    void   (*scroll)(void *inst, int code);
    HWND     owner, window;
    UINT     id;
    // The instance is told of its end (WM_DESTROY, Inst_Deinit). A windowless trackbar is not: its
    // host frees the memory silently, so its session is bound to the host window alone.
    BOOL     toldOfEnd;
};
// Handles 0x7F0A-0x7F0E; returns 1 when handled, else reports KWCTLN_CONTROLLER and returns 0.
LRESULT KwCtl_ControllerMessage(const KwCtlControllerTarget &t, UINT msg, WPARAM wParam, LPARAM lParam);
// An instance goes away (destroyed, de-initialised or initialised anew): the session it opened
// ends, and the spring no longer follows it.
void KwCtl_ControllerForget(KwCtlControllerClass *cls, const void *inst);
// The instances in [begin, end) go away or are made anew at once (a host's block of them).
void KwCtl_ControllerForgetRange(KwCtlControllerClass *cls, const void *begin, const void *end);
// On WM_SETFOCUS: take the spring when this instance is a controller target.
void KwCtl_ControllerFocus(const KwCtlControllerTarget &t);
// WM_SETFOCUS / WM_KILLFOCUS of a fader or trackbar: the focus flag, the owner's notices (notifyFlag
// in *t.flags asks for the commands), the spring on gaining focus.
LRESULT KwCtl_FocusMessage(const KwCtlControllerTarget &t, UINT msg, DWORD notifyFlag, BOOL windowed);
// After a new position was applied: update the spring (strength -1: the class's last).
void KwCtl_UpdateSpring(KwCtlControllerClass *cls, const void *inst, DWORD flags, BOOL vertical,
                        const KwCtlScale &s, int position, int strength);

// A block of count windowless instances of one kind, stride bytes apart (a grid's column): the
// first, initialised through the Inst_ calls, is copied into the others, each with the first's id
// but the low word its index; nothing is asked of the system per copy.
void KwCtl_CloneInstances(KwCtlKind kind, BYTE *block, UINT count, UINT stride);
// De-initialises every instance of such a block, as the kind's Inst_Deinit does, before it is freed.
void KwCtl_DeinitInstances(KwCtlKind kind, BYTE *block, UINT count, UINT stride);

// Window procedures of the three classes (control_instance.cpp).
LRESULT CALLBACK KwSpinner_WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK KwFader_WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK KwTrackbar_WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Release of a press: capture, timer, final codes (shared by the three controls' mouse code).
BOOL KwCtl_ReleaseCapture(HWND window);
// The auto-repeat timer of a press on an arrow or the track: started (its id even when the window
// has no timer, so that a host drives it), and stopped when it runs.
UINT_PTR KwCtl_StartRepeat(HWND window);
void KwCtl_StopRepeat(HWND window, UINT_PTR *timer);
// The pointer in the window's client coordinates.
POINT KwCtl_CursorInWindow(HWND window);
// Takes a thumb's three image lists (normal, pressed, disabled) and, when given, their four sizes;
// FALSE when the lists are the ones already held, and then nothing changes.
BOOL KwCtl_StoreThumbImages(HIMAGELIST held[3], int heldSizes[4], const HIMAGELIST *lists, const int *sizes);
// A full-size or compact track's thickness across the axis and the inset of its inside.
void KwCtl_TrackShape(bool compact, bool groove, int *thickness, int *inset);

// ---- Painting helpers shared by the three controls (control_instance.cpp).
// A solid one-colour rectangle in a system colour (index), as the system has it now.
void KwCtl_Fill(HDC hdc, int left, int top, int right, int bottom, int sysColour);
void KwCtl_FillColour(HDC hdc, int left, int top, int right, int bottom, COLORREF colour);
COLORREF KwCtl_Mean(COLORREF a, COLORREF b);
// The brush the owner (or the parent) answers to WM_CTLCOLORDLG; COLOR_BTNFACE when it gives none.
HBRUSH KwCtl_OwnerBrush(HWND owner, HWND window, HDC hdc);
// A classic button face: outlined (COLOR_WINDOWFRAME) or not; raised, or pressed (top-left shadow).
void KwCtl_DrawClassicButton(HDC hdc, const RECT &rc, BOOL pressed, BOOL outline);
// A triangle glyph pointing away from the thumb: 0 up, 1 down, 2 right, 3 left. baseInset is the
// base's distance from the glyph area's edge, sideInset the base's inset from the sides.
void KwCtl_DrawArrowGlyph(HDC hdc, int direction, const RECT &area, int baseInset, int sideInset, BOOL enabled);
// The drawn thumb of the trackbar and the compact fader (face, corner-less frame, shading).
void KwCtl_DrawThumbFace(HDC hdc, const RECT &rc, BOOL trueColour);
// GetDeviceCaps(NUMCOLORS) of the screen is -1: more than 256 colours.
BOOL KwCtl_TrueColour(void);
// Gradients of the tracks: columns from the mean of a and b to a (H), rows from b to the mean (V).
void Trackbar_GradientFillH(HDC hdc, COLORREF a, COLORREF b, const RECT &rc);
void Trackbar_GradientFillV(HDC hdc, COLORREF a, COLORREF b, const RECT &rc);
// Paints a window's client area through a memory bitmap of its size (straight onto hdc when
// none can be had), so that a repaint does not flicker.
typedef void (*KwCtlPaintFn)(void *inst, HDC hdc);
void KwCtl_PaintBuffered(HWND hwnd, HDC hdc, void *inst, KwCtlPaintFn paint);
// A thin sunken edge: shadow along the top and left, highlight along the right and bottom.
void KwCtl_DrawSunkenEdge(HDC hdc, const RECT &r);
// A full-size track (tr, with inner inside its insets): a gradient in true colour or the scrollbar
// colour inside, then a framed well, or a centre groove line under a sunken edge.
void KwCtl_DrawTrack(HDC hdc, const RECT &tr, const RECT &inner, BOOL vertical, bool trueColour, bool groove);

// ---- Per-control parts (spinner.cpp, fader.cpp, fader_paint.cpp, trackbar.cpp).
void KwSpinner_Setup(SpinnerInst *inst);
void KwSpinner_ApplyStyle(SpinnerInst *inst);
void KwSpinner_Layout(SpinnerInst *inst);
// themedAllowed: the window's own painting; a host's Inst_Draw always gets the classic look.
void KwSpinner_Paint(SpinnerInst *inst, HDC hdc, BOOL themedAllowed);
void KwSpinner_Release(SpinnerInst *inst);   // at WM_DESTROY: detaches the buddy
int KwSpinner_HitTest(SpinnerInst *inst, int x, int y);
LRESULT KwSpinner_Message(SpinnerInst *inst, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed);
// After WM_CREATE of a windowed spinner: the kernel's theme record, a theme change to catch up.
void KwSpinner_Created(SpinnerInst *inst);
void KwSpinner_ThemeChanged(SpinnerInst *inst);

// Fader state flags beyond the shared ones.
#define KWFADF_NOTICKS       0x20u
#define KWFADF_NOTRACK       0x40u
#define KWFADF_TOOSMALL      0x80u
#define KWFADF_CACHED        0x200u
#define KWFADF_TRUECOLOUR    0x400u
#define KWFADF_COMPACT       0x800u
#define KWFADF_HOLDSDC       0x1000u   // counted among the users of the shared device context
#define KWFADF_FINEREQ       0x2000u
#define KWFADF_FINE          0x4000u
#define KWFADF_WARP          0x8000u
#define KWFADF_RSWALLOW      0x10000u
#define KWFADF_CARETDIRTY    0x20000u
#define KWFADF_GANGED        0x80000u
#define KWFADF_NOINNER       0x100000u

void KwFader_Setup(FaderInst *inst);
void KwFader_Layout(FaderInst *inst);
void KwFader_Release(FaderInst *inst);
// Sets every masked channel (n = 0) or channel n to value, clamped; redraws when a thumb moves.
void KwFader_ApplyValue(FaderInst *inst, int channel, int value, BOOL redraw, int strength);
void KwFader_Scroll(FaderInst *inst, int code);
// Repaints the fader's rectangle (windowed: at once).
void KwFader_Redraw(FaderInst *inst);
LRESULT KwFader_Message(FaderInst *inst, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed);
// WM_RBUTTON* during a left drag: TRUE when swallowed.
BOOL KwFader_RightButton(FaderInst *inst, UINT msg, WPARAM wParam);
KwCtlControllerTarget KwFader_ControllerTarget(FaderInst *inst);
int KwFader_Pixel(const FaderInst *inst, int value);   // a thumb centre along the axis

// fader_paint.cpp
void KwFader_Paint(FaderInst *inst, HDC hdc, BOOL thumbsOnly);   // Draw / DrawThumb
void KwFader_PaintFull(FaderInst *inst, HDC hdc);                // WM_PAINT and WM_ERASEBKGND
void KwFader_RebuildCache(FaderInst *inst);
void KwFader_DeleteCache(FaderInst *inst);
void KwFader_AcquireDC(FaderInst *inst);
void KwFader_ReleaseDC(FaderInst *inst);
// n more (or fewer) faders hold the shared device context: copies of one that holds it, or
// copies released together.
void KwFader_AddDCUsers(int n);
int KwFader_DCUsers(void);
void KwFader_CreateCaret(FaderInst *inst);
void KwFader_DestroyCaret(FaderInst *inst);
void KwFader_MoveCaret(FaderInst *inst);

// Trackbar state flags beyond the shared ones.
#define KWTRKF_NOTICKS       0x10u
#define KWTRKF_NOTRACK       0x20u
#define KWTRKF_NOTHUMB       0x40u
#define KWTRKF_NOARROWS      0x100u
#define KWTRKF_BARDEFAULT    0x200u
#define KWTRKF_SHOWBAR       0x400u
#define KWTRKF_ARROW1        0x800u
#define KWTRKF_ARROW2        0x1000u
#define KWTRKF_TRUECOLOUR    0x2000u
#define KWTRKF_COMPACT       0x4000u
#define KWTRKF_FINEREQ       0x10000u
#define KWTRKF_FINE          0x20000u
#define KWTRKF_WARP          0x40000u

void KwTrackbar_Setup(TrackbarInst *inst);
void KwTrackbar_Layout(TrackbarInst *inst);
void KwTrackbar_Paint(TrackbarInst *inst, HDC hdc, BOOL thumbOnly);
// WM_PAINT (double-buffered) and the windowless WM_ERASEBKGND.
void KwTrackbar_PaintWindow(TrackbarInst *inst, HWND hwnd);
void KwTrackbar_EraseBackground(TrackbarInst *inst, HDC hdc);
void KwTrackbar_ApplyPosition(TrackbarInst *inst, int value, BOOL redraw, int strength);
LRESULT KwTrackbar_Message(TrackbarInst *inst, UINT msg, WPARAM wParam, LPARAM lParam, BOOL windowed);
KwCtlControllerTarget KwTrackbar_ControllerTarget(TrackbarInst *inst);

inline KwCtlScale KwSpinner_Scale(const SpinnerInst *p)
{
    return KwCtl_MakeScale(p->minimum, p->maximum, (p->style & KWCTLS_TAPER) != 0, FALSE);
}
inline KwCtlScale KwFader_Scale(const FaderInst *p)
{
    return KwCtl_MakeScale(p->minimum, p->maximum, (p->style & KWCTLS_TAPER) != 0, FALSE);
}
inline KwCtlScale KwTrackbar_Scale(const TrackbarInst *p)
{
    return KwCtl_MakeScale(p->minimum, p->maximum, (p->style & KWCTLS_TAPER) != 0, (p->style & KWTRKS_LOG) != 0);
}

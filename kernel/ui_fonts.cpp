// UI fonts by identifier, and text measuring on the screen DC.
#include "kernel/kernel.h"
#include "kernel/ui_fonts_internal.h"

#include <string.h>

namespace {

// The position here is the slot in g_fonts, g_fontSizes and g_fontSizeKnown. A new identifier also
// needs a case in CreateCachedFont, or it ends up as the default GUI font.
const int kCachedIds[] = {100, 102, 104, 106, 108, 110, 112, 120, 129, 130, 134,
                          140, 141, 142, 143, 144, 145, 146};
const int kCached = sizeof kCachedIds / sizeof kCachedIds[0];
const int kStockNumbers = 18;  // 0..17

// Owned here and shared by callers. After a failed creation a slot holds the stock font, which is
// why freeing checks for it.
HFONT g_fonts[kCached];
// May be read once g_dialogFontState is 2; before that another thread may still be making it.
HFONT g_dialogFont;
volatile LONG g_dialogFontState;  // 0 not made, 1 being made, 2 made
SIZE g_fontSizes[kCached];
bool g_fontSizeKnown[kCached];
SIZE g_stockSizes[kStockNumbers];
bool g_stockSizeKnown[kStockNumbers];

int CachedSlot(int id)
{
    for (int i = 0; i < kCached; ++i)
        if (kCachedIds[i] == id)
            return i;
    return -1;
}

// Stock numbers also cover brushes, pens and, at 15, a palette, so the font numbers are not one
// unbroken range.
bool IsStockFont(int n) { return (n >= OEM_FIXED_FONT && n <= DEVICE_DEFAULT_FONT) || n == SYSTEM_FIXED_FONT || n == DEFAULT_GUI_FONT; }

HFONT DefaultGuiFont() { return (HFONT)GetStockObject(DEFAULT_GUI_FONT); }

// What every created font shares: face, output precision and quality for this system.
struct Common {
    // Borrowed, not copied: the text must live until the LOGFONT has been filled.
    const wchar_t *face;
    BYTE outPrecision;
    BYTE quality;
};

Common CommonSettings()
{
    Common c = {L"MS Shell Dlg", OUT_TT_PRECIS, PROOF_QUALITY};
    if (KwOSVersionOK(6)) {
        c.face = L"MS Shell Dlg 2";
        c.outPrecision = OUT_TT_ONLY_PRECIS;
        BOOL smoothing = FALSE;
        UINT type = 0;
        // The smoothing type alone does not tell whether smoothing is on, so both settings are
        // asked before ClearType is requested.
        if (SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &smoothing, 0) && smoothing &&
            SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0) && type == FE_FONTSMOOTHINGCLEARTYPE)
            c.quality = CLEARTYPE_QUALITY;
    }
    return c;
}

// Measures of the screen that the font sizes derive from.
struct Screen {
    int logPixelsY;
    int charset;
    int guiHeight;  // negative: character height of DEFAULT_GUI_FONT
    int guiPoints;
    int fixedPoints;
    wchar_t guiFace[LF_FACESIZE];
};

Screen MeasureScreen()
{
    // These values serve when there is no screen DC; measured ones replace them otherwise.
    Screen s = {96, DEFAULT_CHARSET, -11, 8, 9, L""};
    HDC dc = GetDC(NULL);
    if (!dc)
        return s;
    s.logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
    if (s.logPixelsY <= 0)
        s.logPixelsY = 96;
    s.charset = GetTextCharset(dc);
    TEXTMETRICW tm;
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    if (GetTextMetricsW(dc, &tm)) {
        // Without the internal leading this is the character height, which LOGFONT expects as a
        // negative number. A cell of 13 with leading 2 gives -11, and at 96 pixels an inch 11
        // pixels are 8 points.
        int height = tm.tmHeight - tm.tmInternalLeading;
        s.guiHeight = -height;
        s.guiPoints = MulDiv(height, 72, s.logPixelsY);
    }
    GetTextFaceW(dc, LF_FACESIZE, s.guiFace);
    SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    if (GetTextMetricsW(dc, &tm))
        s.fixedPoints = MulDiv(tm.tmHeight - tm.tmInternalLeading, 72, s.logPixelsY);
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);

    LOGFONTW lf;
    // The name in the stock font's LOGFONT takes precedence over the face the DC reported.
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf))
        wcsncpy(s.guiFace, lf.lfFaceName, LF_FACESIZE - 1);
    // wcsncpy adds no terminator when the name fills the space, so the last element is set by
    // hand.
    s.guiFace[LF_FACESIZE - 1] = 0;
    return s;
}

// Negative, to ask for character height rather than cell height: 12 points at 96 pixels an inch
// give -16.
int PointsToHeight(int points, const Screen &s) { return MulDiv(-points, s.logPixelsY, 72); }

LOGFONTW MakeLogFont(int height, int weight, BYTE pitchAndFamily, const wchar_t *face, const Common &c,
                     const Screen &s)
{
    // Zeroing first also terminates the face name, since at most LF_FACESIZE - 1 characters are
    // copied.
    LOGFONTW lf = {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = (BYTE)s.charset;
    lf.lfOutPrecision = c.outPrecision;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = c.quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// Takes the LOGFONT by value and replaces precision and quality; face, height and weight remain
// those of the system font.
HFONT FromSystemFont(LOGFONTW lf, const Common &c)
{
    lf.lfOutPrecision = c.outPrecision;
    lf.lfQuality = c.quality;
    return CreateFontIndirectW(&lf);
}

// Returns a font for one of the kCachedIds, or NULL on failure, which KwGetUIFont turns into the
// default GUI font. Sizes come from the screen as it is at this moment.
HFONT CreateCachedFont(int id)
{
    const Common c = CommonSettings();
    const Screen s = MeasureScreen();
    const BYTE swiss = VARIABLE_PITCH | FF_SWISS;
    LOGFONTW lf;
    switch (id) {
    case 100:
    case 104:
        lf = MakeLogFont(s.guiHeight, id == 104 ? FW_BOLD : FW_NORMAL, swiss, c.face, c, s);
        break;
    case 102:
    case 120: {
        // One or two points below the stock fixed font: from 9 points, identifier 102 gets 8 and
        // 120 gets 7.
        lf = MakeLogFont(PointsToHeight(s.fixedPoints - (id == 102 ? 1 : 2), s), FW_NORMAL,
                         FIXED_PITCH | FF_MODERN, L"Courier New", c, s);
        HFONT font = CreateFontIndirectW(&lf);
        // Falls back to a fixed-pitch font here, because the caller's default GUI font would not
        // keep columns aligned.
        return font ? font : (HFONT)GetStockObject(ANSI_FIXED_FONT);
    }
    case 106:
    case 108: {
        const Common plain = {s.guiFace, OUT_DEFAULT_PRECIS, PROOF_QUALITY};
        lf = MakeLogFont(s.guiHeight, id == 108 ? FW_BOLD : FW_NORMAL, swiss, s.guiFace, plain, s);
        lf.lfItalic = TRUE;
        break;
    }
    case 110:
    case 112:
        lf = MakeLogFont(PointsToHeight(s.guiPoints - 1, s), id == 112 ? FW_BOLD : FW_NORMAL, swiss, c.face, c, s);
        break;
    case 129: lf = MakeLogFont(PointsToHeight(16, s), FW_MEDIUM, VARIABLE_PITCH, c.face, c, s); break;
    case 130: lf = MakeLogFont(PointsToHeight(12, s), FW_MEDIUM, swiss, c.face, c, s); break;
    case 134: lf = MakeLogFont(PointsToHeight(12, s), FW_BOLD, VARIABLE_PITCH, c.face, c, s); break;
    case 140: case 141: case 142: case 143: case 144: {
        NONCLIENTMETRICSW ncm = {};
        ncm.cbSize = 500;  // the size every system since 2000 accepts
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0))
            return NULL;
        // The order must match identifiers 140 to 144, since the identifier minus 140 is the
        // index.
        const LOGFONTW *fonts[] = {&ncm.lfCaptionFont, &ncm.lfSmCaptionFont, &ncm.lfMenuFont,
                                   &ncm.lfStatusFont, &ncm.lfMessageFont};
        return FromSystemFont(*fonts[id - 140], c);
    }
    case 145:
    case 146:
        if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0))
            return NULL;
        if (id == 146) {
            // Width 0 lets the system choose one that suits the heavier weight. Normal becomes
            // bold, and a font already bold becomes extra bold so that it still stands out.
            lf.lfWidth = 0;
            lf.lfWeight = lf.lfWeight >= FW_BOLD ? FW_EXTRABOLD : FW_BOLD;
        }
        return FromSystemFont(lf, c);
    default:
        return NULL;
    }
    return CreateFontIndirectW(&lf);
}

// Compares with the stock fonts alone, not with stock brushes or pens.
bool IsStockObject(HGDIOBJ h)
{
    for (int n = 0; n <= DEFAULT_GUI_FONT; ++n)
        if (IsStockFont(n) && GetStockObject(n) == h)
            return true;
    return false;
}

bool MeasureZero(HFONT font, SIZE *size) { return KwGetTextExtent(font, L"0", 1, size) != FALSE; }

} // namespace

// Ownership depends on the number. A stock number yields a new font at each call that is not kept
// here, so it is the caller's to delete; a cached identifier yields a shared font that the caller
// must not delete. Unknown numbers give the default GUI font.
KWAPI HFONT WINAPI KwGetUIFont(int iFont)
{
    if (IsStockFont(iFont)) {
        // A fresh copy of the stock font with this system's precision and quality.
        LOGFONTW lf;
        if (!GetObjectW(GetStockObject(iFont), sizeof lf, &lf))
            return DefaultGuiFont();
        HFONT font = FromSystemFont(lf, CommonSettings());
        return font ? font : DefaultGuiFont();
    }
    int slot = CachedSlot(iFont);
    if (slot < 0)
        return DefaultGuiFont();
    if (!g_fonts[slot]) {
        HFONT font = CreateCachedFont(iFont);
        // A failure is remembered too: the default GUI font stays in the slot until
        // KwUIObjects_FreeAll, without another attempt.
        g_fonts[slot] = font ? font : DefaultGuiFont();
    }
    return g_fonts[slot];
}

HFONT KwUIFont_DialogFont()
{
    // Dialogs of several threads may start at once: one thread makes the font, the others wait
    // for it, so that every dialog gets the same font and none is made twice and lost.
    for (;;) {
        // Moves 0 to 1 for exactly one thread and returns the former state, so a 0 here means this
        // thread has to make the font.
        const LONG state = InterlockedCompareExchange(&g_dialogFontState, 1, 0);
        if (state == 2)
            return g_dialogFont;
        if (state == 0)
            break;
        Sleep(0);
    }
    HFONT font = KwGetUIFont(DEFAULT_GUI_FONT);
    // KwGetUIFont hands back the stock font itself when it could not make a copy. State 1 must be
    // left on this path too, or the waiting threads would loop for ever.
    if (IsStockObject(font)) {
        InterlockedExchange(&g_dialogFontState, 0);  // not kept: a later call tries again
        return font;
    }
    // The font has to be stored before the state becomes 2, as a thread that sees 2 reads it at
    // once.
    g_dialogFont = font;
    InterlockedExchange(&g_dialogFontState, 2);
    return font;
}

// Returns the extent of "0" in the font, as a pointer into static storage that the caller must not
// free. A failed measurement leaves the size at zero and is tried again on the next call; NULL
// means an unknown identifier.
KWAPI const SIZE *WINAPI KwGetUIFontSize(int iFont)
{
    if (iFont >= 0 && iFont < kStockNumbers) {
        if (!g_stockSizeKnown[iFont]) {
            // Measures the stock font directly, because KwGetUIFont would create a copy that
            // nobody deletes. Numbers in the range that are not fonts are measured as the default
            // GUI font.
            HFONT font = (HFONT)GetStockObject(IsStockFont(iFont) ? iFont : DEFAULT_GUI_FONT);
            g_stockSizeKnown[iFont] = MeasureZero(font, &g_stockSizes[iFont]);
        }
        return &g_stockSizes[iFont];
    }
    int slot = CachedSlot(iFont);
    if (slot < 0)
        return NULL;
    if (!g_fontSizeKnown[slot])
        g_fontSizeKnown[slot] = MeasureZero(KwGetUIFont(iFont), &g_fontSizes[slot]);
    return &g_fontSizes[slot];
}

KWAPI BOOL WINAPI KwGetTextExtent(HFONT hFont, LPCWSTR pszText, int cch, SIZE *pSize)
{
    if (!pSize)
        return FALSE;
    // Cleared before the other checks, so a caller that ignores the result reads zeros after an
    // early failure.
    pSize->cx = pSize->cy = 0;
    if (!pszText)
        return FALSE;
    // Zero or a negative count means the whole terminated string, so a positive count is needed
    // for text without a terminator.
    if (cch <= 0)
        cch = (int)wcslen(pszText);
    HDC dc = GetDC(NULL);
    if (!dc)
        return FALSE;
    // Without a font the text is measured in the one the screen DC starts with, and there is
    // nothing to put back.
    HGDIOBJ old = hFont ? SelectObject(dc, hFont) : NULL;
    BOOL ok = GetTextExtentPoint32W(dc, pszText, cch, pSize);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    return ok;
}

KWAPI BOOL WINAPI KwGetFontSize(HFONT hFont, SIZE *pSize) { return KwGetTextExtent(hFont, L"0", 1, pSize); }

KWAPI int WINAPI KwGetUIFontCharset(void)
{
    HDC dc = GetDC(NULL);
    if (!dc)
        return DEFAULT_CHARSET;
    int charset = GetTextCharset(dc);
    ReleaseDC(NULL, dc);
    return charset;
}

// Drops the cached brushes, pens and fonts, so handles given out earlier must be out of use by
// now. The caches fill again on the next request.
KWAPI BOOL WINAPI KwUIObjects_FreeAll(void)
{
    KwUIColors_Reset(FALSE);
    for (int i = 0; i < kCached; ++i) {
        if (g_fonts[i] && !IsStockObject(g_fonts[i]))
            DeleteObject(g_fonts[i]);
        g_fonts[i] = NULL;
        g_fontSizeKnown[i] = false;  // the next font may differ (a changed system font)
    }
    // Touches a finished dialog font alone; in state 1 another thread is still making it and its
    // work is left undisturbed.
    if (InterlockedCompareExchange(&g_dialogFontState, 0, 2) == 2) {
        DeleteObject(g_dialogFont);
        g_dialogFont = NULL;
    }
    // Stock fonts are not deleted, but their sizes are measured afresh.
    for (bool &known : g_stockSizeKnown)
        known = false;
    return TRUE;
}

// UI colours, brushes and pens by identifier, and the integer HSL model (0..240) behind them.
#include "kernel/kernel.h"

namespace {

const int kTableSize = KW_UICOLOR_LAST - KW_UICOLOR_FIRST + 1;  // 62
// Identifiers 25 to 99 still yield a colour, but their brush and pen requests get the stock black
// object.
const int kSysObjects = 25;                                     // system colours with brushes and pens
const int kPatternFirst = 10001;
const int kPatterns = 16;

// The position is the identifier minus KW_UICOLOR_FIRST, so inserting an entry would shift the
// ones after it. Negative identifiers read this table directly, whatever has been set since.
const COLORREF kDefaults[kTableSize] = {
    RGB(0, 0, 100),     RGB(0, 0, 200),     RGB(0, 0, 100),     RGB(0, 0, 200),     // 100
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 240),     RGB(192, 192, 192), // 104
    RGB(128, 128, 0),   RGB(255, 0, 255),   RGB(100, 0, 0),     RGB(200, 0, 0),     // 108
    RGB(100, 0, 0),     RGB(200, 0, 0),     RGB(255, 255, 255), RGB(0, 0, 0),       // 112
    RGB(0, 0, 240),     RGB(192, 192, 192), RGB(128, 128, 0),   RGB(255, 0, 255),   // 116
    RGB(0, 72, 0),      RGB(0, 193, 0),     RGB(0, 72, 0),      RGB(0, 193, 0),     // 120
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 240),     RGB(192, 192, 192), // 124
    RGB(128, 128, 0),   RGB(255, 0, 255),   RGB(219, 142, 87),  RGB(84, 158, 101),  // 128
    RGB(0, 128, 128),   RGB(0, 128, 0),     RGB(0, 128, 0),     RGB(0, 128, 128),   // 132
    RGB(255, 0, 0),     RGB(0, 0, 255),     RGB(0, 128, 128),   RGB(0, 255, 255),   // 136
    RGB(92, 92, 92),    RGB(255, 0, 0),     RGB(0, 0, 255),     RGB(0, 128, 255),   // 140
    RGB(255, 255, 255), RGB(192, 192, 192), RGB(255, 0, 0),     RGB(56, 95, 125),   // 144
    RGB(56, 95, 125),   RGB(189, 87, 219),  RGB(219, 87, 87),   RGB(0, 0, 128),     // 148
    RGB(249, 244, 0),   RGB(33, 97, 255),   RGB(253, 210, 181), RGB(146, 0, 114),   // 152
    RGB(255, 255, 255), RGB(230, 230, 230), RGB(33, 97, 255),   RGB(255, 0, 0),     // 156
    RGB(0, 0, 192),     RGB(230, 230, 230),                                         // 160
};

// Eight rows, top first, most significant bit leftmost.
const BYTE kPatternRows[kPatterns][8] = {
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00},
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
    {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
    {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}, {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33},
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F}, {0xF8, 0x7C, 0x3E, 0x1F, 0x8F, 0xC7, 0xE3, 0xF1},
};

// Filled on first use and dropped at reset; used from the user-interface thread only.
COLORREF g_table[kTableSize];
// A null slot means not made yet. The caches own these objects: callers must not delete them, and
// the handles die with KwUIColors_Reset(FALSE).
HBRUSH g_sysBrushes[kSysObjects];
HBRUSH g_tableBrushes[kTableSize];
HBRUSH g_resourceBrush;  // 10000
HBRUSH g_patternBrushes[kPatterns];
// The first index is the style: 0 solid, 1 dotted, 2 solid in a softened colour.
HPEN g_sysPens[3][kSysObjects];
HPEN g_tablePens[3][kTableSize];

bool IsTableId(int id) { return id >= KW_UICOLOR_FIRST && id <= KW_UICOLOR_LAST; }

// Bits per pixel of what the screen can hold (planes times bits of a compatible bitmap).
int ScreenDepth()
{
    // Stays 0 when no DC or bitmap can be had, which AdjustedSysColor treats like a screen of few
    // colours.
    int depth = 0;
    HDC dc = GetDC(NULL);
    if (dc) {
        HBITMAP bmp = CreateCompatibleBitmap(dc, 1, 1);
        BITMAP bm;
        if (bmp && GetObjectW(bmp, sizeof bm, &bm))
            depth = bm.bmPlanes * bm.bmBitsPixel;
        if (bmp)
            DeleteObject(bmp);
        ReleaseDC(NULL, dc);
    }
    return depth;
}

// A system grey of middle lightness is tinted on screens with more than 256 colours.
COLORREF AdjustedSysColor(int n)
{
    COLORREF c = GetSysColor(n);
    if (ScreenDepth() > 8) {
        DWORD hsl = KwRGBtoHSL(c);
        int h = KW_HSL_H(hsl), s = KW_HSL_S(hsl), l = KW_HSL_L(hsl);
        // Lightness 91 to 149 is moved out to 90 or 150. RGB(128, 128, 128) has lightness 120 and
        // so goes to 90.
        if (s < 20 && l > 90 && l < 150)
            return KwHSLtoRGB(KW_HSL(h, h, l > 120 ? 150 : 90));
    }
    return c;
}

// A table entry is a plain colour or, by its top byte, a reference to a system colour: 0x0400000F
// means system colour 15, and 0x0500000F the same with the tint. References are looked up at each
// read, so they follow a change of the system colours.
COLORREF Resolve(COLORREF entry)
{
    switch (entry >> 24) {
    case 0x04: return GetSysColor((int)(entry & 0x00FFFFFF));
    case 0x05: return AdjustedSysColor((int)(entry & 0x00FFFFFF));
    default: return entry;
    }
}

// Hue part of one channel: h is the hue shifted for that channel.
int HueToValue(int m1, int m2, int h)
{
    if (h < 0)
        return m1;  // the shifted blue hue below 0 lies in the flat low part
    // The red channel is asked for with hue + 80, which can pass the end of the circle; 300 wraps
    // to 60.
    h %= 240;
    // The value climbs from m1 to m2 over 40 units, stays until 120 and falls back by 160. The 20
    // rounds to nearest: with m1 = 0, m2 = 240 and h = 20 the result is 120.
    if (h < 40)
        return m1 + ((m2 - m1) * h + 20) / 40;
    if (h < 120)
        return m2;
    if (h < 160)
        return m1 + ((m2 - m1) * (160 - h) + 20) / 40;
    return m1;
}

BYTE ToChannel(int v)
{
    // Scales 0..240 to 0..255, rounded: 120 gives 128. The clamp below matters because KwHSLtoRGB
    // does not check the ranges of its input.
    v = (v * 255 + 120) / 240;
    return (BYTE)(v < 0 ? 0 : v > 255 ? 255 : v);
}

HBRUSH CreateBuiltInPattern(const BYTE rows[8])
{
    WORD bits[8];  // 16 pixels a row, the pattern in the first byte
    for (int i = 0; i < 8; ++i)
        bits[i] = rows[i];
    // Bitmap rows are aligned to 16 bits, hence WORD rows of 2 bytes. Being monochrome, the brush
    // paints 0 bits in the text colour and 1 bits in the background colour of the DC it is used
    // on.
    BITMAP bm = {0, 16, 8, 2, 1, 1, bits};
    HBITMAP bmp = CreateBitmapIndirect(&bm);
    if (!bmp)
        return NULL;
    HBRUSH brush = CreatePatternBrush(bmp);
    // The brush keeps its own copy of the pattern, so the bitmap is not needed any longer.
    DeleteObject(bmp);
    return brush;
}

HBRUSH CreateResourcePattern()
{
    HBITMAP bmp = KwLoadBitmap(g_hKwKernelLang, MAKEINTRESOURCEW(101));
    if (!bmp)
        return NULL;
    HBRUSH brush = CreatePatternBrush(bmp);
    DeleteObject(bmp);
    return brush;
}

// Clearing each slot lets the getters create the object afresh and makes a second reset harmless.
template <class T, int N> void DeleteAll(T (&objects)[N])
{
    for (T &h : objects) {
        if (h)
            DeleteObject(h);
        h = NULL;
    }
}

struct TableDefaults {
    // Passing TRUE just copies colours and touches no GDI object, so it can run this early, during
    // static initialisation.
    TableDefaults() { KwUIColors_Reset(TRUE); }
} g_tableDefaults;  // the table holds its defaults even before the kernel starts

} // namespace

// From -99 to 99 the sign is ignored and a system colour results. Table identifiers give the
// current entry and their negatives the built-in default: -104 gives kDefaults[4], white, even
// after KwSetUIColor changed 104. Anything else is CLR_INVALID.
KWAPI COLORREF WINAPI KwGetUIColorAbsolute(int iColor)
{
    if (iColor > -100 && iColor < 100)
        return GetSysColor(iColor < 0 ? -iColor : iColor);
    if (IsTableId(iColor))
        return Resolve(g_table[iColor - KW_UICOLOR_FIRST]);
    if (iColor >= -KW_UICOLOR_LAST && iColor <= -KW_UICOLOR_FIRST)
        return Resolve(kDefaults[-iColor - KW_UICOLOR_FIRST]);
    return CLR_INVALID;
}

// Gives the colour the screen can really show for the absolute one; when no DC or match is
// available the absolute colour is returned unchanged.
KWAPI COLORREF WINAPI KwGetUIColor(int iColor)
{
    COLORREF cr = KwGetUIColorAbsolute(iColor);
    if (cr == CLR_INVALID)
        return cr;
    HDC dc = GetDC(NULL);
    if (!dc)
        return cr;
    COLORREF nearest = GetNearestColor(dc, cr);
    ReleaseDC(NULL, dc);
    return nearest == CLR_INVALID ? cr : nearest;
}

// The value is stored as it comes, so it may also be a reference that Resolve understands. A brush
// or pen already made for this identifier keeps its old colour until KwUIColors_Reset(FALSE).
KWAPI BOOL WINAPI KwSetUIColor(int iColor, COLORREF cr)
{
    if (!IsTableId(iColor))
        return FALSE;
    g_table[iColor - KW_UICOLOR_FIRST] = cr;
    return TRUE;
}

// Returns a shared brush, created on first request. Unknown identifiers and failed creations give
// the stock black brush, so the result needs no null check.
KWAPI HBRUSH WINAPI KwGetUIBrush(int iBrush)
{
    HBRUSH *slot = NULL;
    if (iBrush >= 0 && iBrush < kSysObjects)
        slot = &g_sysBrushes[iBrush];
    else if (IsTableId(iBrush))
        slot = &g_tableBrushes[iBrush - KW_UICOLOR_FIRST];
    else if (iBrush == 10000)
        slot = &g_resourceBrush;
    else if (iBrush >= kPatternFirst && iBrush < kPatternFirst + kPatterns)
        slot = &g_patternBrushes[iBrush - kPatternFirst];
    if (!slot)
        return (HBRUSH)GetStockObject(BLACK_BRUSH);

    if (!*slot) {
        // A slot was found, so the identifier lies in one of the four ranges and upper bounds are
        // enough here: 25 to 99 have already been turned away.
        if (iBrush < kSysObjects)
            *slot = CreateSolidBrush(GetSysColor(iBrush));
        else if (iBrush <= KW_UICOLOR_LAST)
            *slot = CreateSolidBrush(KwGetUIColorAbsolute(iBrush));
        else if (iBrush == 10000)
            *slot = CreateResourcePattern();
        else
            *slot = CreateBuiltInPattern(kPatternRows[iBrush - kPatternFirst]);
    }
    // A failed creation is tried again on the next call.
    return *slot ? *slot : (HBRUSH)GetStockObject(BLACK_BRUSH);
}

KWAPI HPEN WINAPI KwGetUIPenWithStyle(int iColor, int iStyle)
{
    HPEN *slot = NULL;
    if (iStyle >= 0 && iStyle <= 2) {
        if (iColor >= 0 && iColor < kSysObjects)
            slot = &g_sysPens[iStyle][iColor];
        else if (IsTableId(iColor))
            slot = &g_tablePens[iStyle][iColor - KW_UICOLOR_FIRST];
    }
    if (!slot)
        return (HPEN)GetStockObject(BLACK_PEN);

    if (!*slot) {
        COLORREF cr = KwGetUIColorAbsolute(iColor);
        if (iStyle == 2) {
            int r = GetRValue(cr), g = GetGValue(cr), b = GetBValue(cr);
            // Pulls the channels together and towards light grey. RGB(0, 0, 240) has mean 80, so a
            // = 272 and the pen is RGB(90, 90, 170). Black gives 64 and white 234, so the sums
            // stay within a byte.
            int a = (r + g + b) / 3 + 192;
            cr = RGB((a + r) / 3, (a + g) / 3, (a + b) / 3);
        }
        *slot = CreatePen(iStyle == 1 ? PS_DOT : PS_SOLID, 1, cr);
    }
    return *slot ? *slot : (HPEN)GetStockObject(BLACK_PEN);
}

KWAPI DWORD WINAPI KwRGBtoHSL(COLORREF cr)
{
    int r = GetRValue(cr), g = GetGValue(cr), b = GetBValue(cr);
    int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    // Half of max + min, scaled to 240 and rounded. The divisor is 512 while the sum ends at 510,
    // so white comes out as 239.
    int l = ((mx + mn) * 240 + 256) >> 9;
    int h, s;
    if (mx == mn) {
        s = 0;
        // A grey has no hue; 160 is the fixed value for it.
        h = 160;
    } else {
        int d = mx - mn;
        // Saturation is measured against the distance from black in the dark half and from white
        // in the light half. As max and min differ here, neither distance can be 0.
        int sum = l > 120 ? 512 - (mx + mn) : mx + mn;
        s = (d * 240 + sum / 2) / sum;
        // How far each channel lies below the maximum, on a scale of 0 to 40. RGB(255, 128, 0)
        // gives rd = 0, gd = 20 and bd = 40, so the hue is 20; red sits at 0, green at 80 and blue
        // at 160.
        int rd = ((mx - r) * 40 + d / 2) / d;
        int gd = ((mx - g) * 40 + d / 2) / d;
        int bd = ((mx - b) * 40 + d / 2) / d;
        if (r == mx)
            h = bd - gd;
        else if (g == mx)
            h = 80 + rd - bd;
        else
            h = 160 + gd - rd;
        // Happens when red leads and blue exceeds green: RGB(255, 0, 128) gives 20 - 40 = -20,
        // hence 220.
        if (h < 0)
            h += 240;
        if (h > 240)
            h -= 240;
    }
    return KW_HSL(h, s, l);
}

KWAPI COLORREF WINAPI KwHSLtoRGB(DWORD hsl)
{
    int h = KW_HSL_H(hsl), s = KW_HSL_S(hsl), l = KW_HSL_L(hsl);
    if (s == 0) {
        int v = l * 255 / 240;
        BYTE c = (BYTE)(v > 255 ? 255 : v);
        return RGB(c, c, c);
    }
    // m2 is the highest and m1 the lowest channel value, with the lightness midway. Hue 20,
    // saturation 240, lightness 120 gives m2 = 240 and m1 = 0; red is read at 100, green at 20 and
    // blue at -60, which makes RGB(255, 128, 0).
    int m2 = l <= 120 ? (l * (s + 240) + 120) / 240 : l + s - (l * s + 120) / 240;
    int m1 = 2 * l - m2;
    return RGB(ToChannel(HueToValue(m1, m2, h + 80)), ToChannel(HueToValue(m1, m2, h)),
               ToChannel(HueToValue(m1, m2, h - 80)));
}

// The flag picks one of two separate jobs: TRUE restores the default colours and leaves the cached
// objects, FALSE deletes the brushes and pens and keeps the colours.
KWAPI BOOL WINAPI KwUIColors_Reset(BOOL bDefaults)
{
    if (bDefaults) {
        for (int i = 0; i < kTableSize; ++i)
            g_table[i] = kDefaults[i];
    } else {
        // Handles given out earlier become invalid here, so none may still be selected into a DC
        // or otherwise in use.
        DeleteAll(g_sysBrushes);
        DeleteAll(g_tableBrushes);
        DeleteAll(g_patternBrushes);
        if (g_resourceBrush)
            DeleteObject(g_resourceBrush);
        g_resourceBrush = NULL;
        for (auto &pens : g_sysPens)
            DeleteAll(pens);
        for (auto &pens : g_tablePens)
            DeleteAll(pens);
    }
    return TRUE;
}

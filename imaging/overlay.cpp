// The ten blend modes (compositors): one constant table of pixel, line and description functions, found
// by index or by GUID.
#include "imaging/imaging.h"

#include <string.h>
#include <wchar.h>

namespace {

// Blends source pixels into destination pixels in ten ways, writing the result over the
// destination. A mode is a rule for one pixel; Line runs that rule along a row and Info describes
// it from kModes. kCompositors ties the three together, so an index must mean the same mode in
// both tables. Callers find an entry by index or GUID and call through its function pointers. Both
// tables are constant, so no state passes between calls.
inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }
// Level 0 gives d and 255 gives m. With m = 200, d = 100 and level 128 the sum is 38300, which
// divides down to 150.
inline int Mix(int m, int d, int level) { return (m * level + d * (255 - level)) / 255; }
inline int AlphaSum(const KWRGBA *d, const KWRGBA *s) { return Min(255, d->alpha + s->alpha); }
inline int Multiply2(int a, int b) { return 2 * a * b / 255; }
// The chooser is one of the two factors, which keeps the doubled product below 255 in either half:
// s = 100, d = 64 with d choosing gives 12800 / 255 = 50.
inline int OverlayValue(int chooser, int s, int d)
{
    return chooser < 128 ? Multiply2(s, d) : 255 - Multiply2(255 - s, 255 - d);
}

// Modes whose colour is the mode value mixed by level and whose alpha is the limited sum.
struct Screen {
    static int M(int d, int s) { return s + (255 - s) * d / 255; }
};
struct Overlay {
    static int M(int d, int s) { return OverlayValue(d, s, d); }
};
// The formula of Overlay with the source value choosing the half.
struct HardLight {
    static int M(int d, int s) { return OverlayValue(s, s, d); }
};
struct Difference {
    static int M(int d, int s) { return d > s ? d - s : s - d; }
};
struct DifferenceSquared {
    static int M(int d, int s) { return (d - s) * (d - s) / 255; }
};

// Level weakens only the colour. At level 0 the colours stay as they were, yet the alphas are
// still added.
template <class T>
void WINAPI MixedPixel(KWRGBA *dst, const KWRGBA *src, int level)
{
    const int l = level & 0xFF;
    // The loop walks from blue over the next two bytes, so KWRGBA must keep its three colours
    // adjacent and alpha outside them.
    BYTE *d = &dst->blue;
    const BYTE *s = &src->blue;
    for (int c = 0; c < 3; ++c)
        d[c] = (BYTE)Mix(T::M(d[c], s[c]), d[c], l);
    dst->alpha = (BYTE)AlphaSum(dst, src);
}

void WINAPI CutPixel(KWRGBA *dst, const KWRGBA *src, int level)
{
    const int l = level & 0xFF;
    // Needed before the loop because it caps the colours: alphas 255 and 155 leave 100, so a mixed
    // value of 150 is stored as 100, whatever the level.
    const int a = Max(0, dst->alpha - src->alpha);
    BYTE *d = &dst->blue;
    const BYTE *s = &src->blue;
    for (int c = 0; c < 3; ++c)
        d[c] = (BYTE)Min(Mix(Max(0, d[c] - s[c]), d[c], l), a);
    dst->alpha = (BYTE)a;
}

void WINAPI DodgePixel(KWRGBA *dst, const KWRGBA *src, int level)
{
    const int l = level & 0xFF;
    BYTE *d = &dst->blue;
    const BYTE *s = &src->blue;
    // The divisor is at least 1, reached when level and source are both 255. For d = 100, s = 128
    // and level 255 the gain is 3264000 / 128 / 256 = 99, giving 199.
    for (int c = 0; c < 3; ++c)
        d[c] = (BYTE)Min(255, d[c] + s[c] * d[c] * l / (511 - l - s[c]) / 256);
    dst->alpha = (BYTE)AlphaSum(dst, src);
}

void WINAPI BurnPixel(KWRGBA *dst, const KWRGBA *src, int level)
{
    const int l = level & 0xFF;
    BYTE *d = &dst->blue;
    const BYTE *s = &src->blue;
    // The divisor is at least 1, reached at level 255 with source 0. A destination of 255 makes
    // the product zero and stays 255. Alpha is not written.
    for (int c = 0; c < 3; ++c)
        d[c] = (BYTE)Max(0, d[c] - (255 - s[c]) * (255 - d[c]) * l / (256 - l + s[c]) / 256);
}

void WINAPI DarkenPixel(KWRGBA *dst, const KWRGBA *src, int level)
{
    const int l = level & 0xFF;
    BYTE *d = &dst->blue;
    const BYTE *s = &src->blue;
    for (int c = 0; c < 3; ++c)
        d[c] = (BYTE)Mix(Min(d[c], s[c]), d[c], l);
    dst->alpha = (BYTE)Min(dst->alpha, src->alpha);
}

void WINAPI LightenPixel(KWRGBA *dst, const KWRGBA *src, int level)
{
    const int l = level & 0xFF;
    BYTE *d = &dst->blue;
    const BYTE *s = &src->blue;
    for (int c = 0; c < 3; ++c)
        d[c] = (BYTE)Mix(Max(d[c], s[c]), d[c], l);
    dst->alpha = (BYTE)Max(dst->alpha, src->alpha);
}

typedef void(WINAPI *PixelRule)(KWRGBA *, const KWRGBA *, int);

// The rule is a template argument, so each mode gets its own loop with the rule fixed at compile
// time. A count of zero or less touches nothing.
template <PixelRule Rule>
void WINAPI Line(KWRGBA *dst, const KWRGBA *src, int level, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Rule(dst + i, src + i, level);
        Rule(dst + i + 1, src + i + 1, level);
        Rule(dst + i + 2, src + i + 2, level);
        Rule(dst + i + 3, src + i + 3, level);
    }
    for (; i < count; ++i)
        Rule(dst + i, src + i, level);
}

struct ModeInfo {
    UINT stringId;
    const WCHAR *fallback;   // when the string table has no such string (kernel not started)
    GUID guid;
};

// Position is the mode index; the string ids follow a different order and cannot replace it.
const ModeInfo kModes[10] = {
    {48500, L"Cut", {0x41BBF5A0, 0x1A37, 0x41D9, {0xBA, 0x9E, 0xE9, 0xDD, 0x0B, 0x01, 0xDE, 0xC9}}},
    {48499, L"Screen", {0xFF881323, 0x40AF, 0x4AB7, {0xB6, 0x79, 0x3B, 0xAB, 0x8E, 0x8F, 0x33, 0xFB}}},
    {48501, L"Overlay", {0x4D6F7103, 0x7B51, 0x427E, {0x89, 0x4A, 0xD1, 0x96, 0x81, 0x73, 0x4F, 0x4D}}},
    {48503, L"Hard Light", {0x7D97A03F, 0xD482, 0x432E, {0x96, 0x7C, 0x58, 0xA6, 0x81, 0x5B, 0x68, 0x53}}},
    {48504, L"Dodge", {0xC7DCB7E6, 0x0C7B, 0x4E33, {0xBB, 0x7D, 0x7B, 0x09, 0xF9, 0x52, 0xB5, 0x9B}}},
    {48505, L"Burn", {0xF7382D2C, 0xFDC9, 0x4E71, {0x8A, 0xB2, 0x91, 0x4D, 0x41, 0x5A, 0x84, 0x54}}},
    {48506, L"Darken", {0x12189503, 0x4141, 0x474D, {0x91, 0xB9, 0x3D, 0x89, 0xF3, 0x2C, 0x49, 0x23}}},
    {48507, L"Lighten", {0x3E85B55C, 0xE5ED, 0x4CF0, {0xBE, 0xFA, 0xCE, 0x65, 0x39, 0x15, 0x14, 0x85}}},
    {48508, L"Difference", {0xC8C5F00A, 0xEA00, 0x429D, {0x86, 0x11, 0x9B, 0x07, 0xE9, 0x06, 0x92, 0xD1}}},
    {48514, L"Difference Squared", {0x7826F660, 0x88F0, 0x4E70, {0x8D, 0x41, 0x08, 0xBF, 0x0E, 0xE7, 0x99, 0x92}}},
};

template <int kIndex>
HRESULT WINAPI Info(WCHAR *pszName, int cch, GUID *pGuid)
{
    const ModeInfo &m = kModes[kIndex];
    if (pszName && cch > 0) {
        LPCWSTR s = KwGetString(g_hKwKernelLang, m.stringId);
        wcsncpy(pszName, s && *s ? s : m.fallback, (size_t)cch);
        // wcsncpy leaves no terminator when the name fills the buffer, so the last character is
        // given up for one.
        pszName[cch - 1] = 0;
    }
    if (pGuid)
        *pGuid = m.guid;
    return S_OK;
}

#define KW_OVERLAY_ENTRY(rule, index) {rule, Line<rule>, Info<index>}

const tKWOVERLAY kCompositors[10] = {
    KW_OVERLAY_ENTRY(CutPixel, 0),
    KW_OVERLAY_ENTRY(MixedPixel<Screen>, 1),
    KW_OVERLAY_ENTRY(MixedPixel<Overlay>, 2),
    KW_OVERLAY_ENTRY(MixedPixel<HardLight>, 3),
    KW_OVERLAY_ENTRY(DodgePixel, 4),
    KW_OVERLAY_ENTRY(BurnPixel, 5),
    KW_OVERLAY_ENTRY(DarkenPixel, 6),
    KW_OVERLAY_ENTRY(LightenPixel, 7),
    KW_OVERLAY_ENTRY(MixedPixel<Difference>, 8),
    KW_OVERLAY_ENTRY(MixedPixel<DifferenceSquared>, 9),
};

#undef KW_OVERLAY_ENTRY

const int kCount = (int)(sizeof kCompositors / sizeof kCompositors[0]);

} // namespace

KWAPI int WINAPI KwOverlay_GetCompositorCount(void)
{
    return kCount;
}

KWAPI const tKWOVERLAY *WINAPI KwOverlay_GetCompositor(int index)
{
    // The pointer leads into the constant table and is not the caller's to free.
    return index >= 0 && index < kCount ? &kCompositors[index] : NULL;
}

KWAPI int WINAPI KwOverlay_GetCompositorGUID(int index, GUID *pGuid)
{
    const tKWOVERLAY *p = KwOverlay_GetCompositor(index);
    if (!p || !pGuid)
        return FALSE;
    // The null name skips the string lookup, so only the GUID is fetched.
    return SUCCEEDED(p->pfnInfo(NULL, 0, pGuid)) ? TRUE : FALSE;
}

KWAPI int WINAPI KwOverlay_GetCompositorIndex(const GUID *pGuid)
{
    if (!pGuid)
        return -1;
    for (int i = 0; i < kCount; ++i) {
        GUID g;
        if (SUCCEEDED(kCompositors[i].pfnInfo(NULL, 0, &g)) && memcmp(&g, pGuid, sizeof g) == 0)
            return i;
    }
    return -1;
}

const tKWOVERLAY *WINAPI KwOverlay_GetCompositor(const GUID *pGuid)
{
    // A null or unknown GUID becomes index -1, which the lookup by index turns into NULL.
    return KwOverlay_GetCompositor(KwOverlay_GetCompositorIndex(pGuid));
}

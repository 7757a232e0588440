// Readers and writers of the 8-bit fast path (types 24, 27, 28 and 29).
// For now they keep pixels in the 16-bit working form of the general path: a pair of fast-path types
// then converts exactly as the general path does, only without the saving.
#include "imaging/pixel_internal.h"

#define KWXCHG_DEFINE_FAST(T) \
    void WINAPI KwXchg8_ReadPixel_##T(tKWXCHGFUNCS *pX) { KwXchg_ReadPixel_##T(pX); } \
    void WINAPI KwXchg8_ReadRun4_##T(tKWXCHGFUNCS *pX) { KwXchg_ReadRun4_##T(pX); } \
    void WINAPI KwXchg8_WritePixel_##T(tKWXCHGFUNCS *pX) { KwXchg_WritePixel_##T(pX); } \
    void WINAPI KwXchg8_WriteRun4_##T(tKWXCHGFUNCS *pX) { KwXchg_WriteRun4_##T(pX); } \
    void WINAPI KwXchg8_ReadPixelVertical_##T(tKWXCHGFUNCS *pX) { KwXchg_ReadPixelVertical_##T(pX); } \
    void WINAPI KwXchg8_ReadPixelBilinear_##T(tKWXCHGFUNCS *pX) { KwXchg_ReadPixelBilinear_##T(pX); } \
    void WINAPI KwXchg8_ReadBlock2x2_##T(tKWXCHGFUNCS *pX) { KwXchg_ReadBlock2x2_##T(pX); }
KWXCHG_FAST_LAYOUTS(KWXCHG_DEFINE_FAST)
#undef KWXCHG_DEFINE_FAST

// The area average over whole pixels comes with the 8-bit form; until then the bilinear reader stands in.
void WINAPI KwXchg8_ReadArea_Rgb24(tKWXCHGFUNCS *pX)
{
    KwXchg_ReadPixelBilinear_Rgb24(pX);
}

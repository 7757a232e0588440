// The blend-mode table: lookup by index and GUID, names, and each mode's pixel rule.
#include <gtest/gtest.h>

#include "imaging/imaging.h"

#include <string.h>

namespace {

const GUID kOverlayGuid = {0x4D6F7103, 0x7B51, 0x427E, {0x89, 0x4A, 0xD1, 0x96, 0x81, 0x73, 0x4F, 0x4D}};

// Arguments come in the order blue, green, red, alpha, and the casts keep the low byte of each.
KWRGBA Px(int b, int g, int r, int a)
{
    KWRGBA p = {(BYTE)b, (BYTE)g, (BYTE)r, (BYTE)a};
    return p;
}

// d is passed by value, so the in-place blend changes the copy and not the caller's pixel. The
// mode must be 0 to 9: outside that GetCompositor gives a null pointer, which is used here
// unchecked.
KWRGBA Blend(int mode, KWRGBA d, KWRGBA s, int level)
{
    KwOverlay_GetCompositor(mode)->pfnBlendPixel(&d, &s, level);
    return d;
}

TEST(Overlay, LookupByIndexAndGuid)
{
    EXPECT_EQ(KwOverlay_GetCompositorCount(), 10);
    EXPECT_EQ(KwOverlay_GetCompositor(10), nullptr);
    EXPECT_EQ(KwOverlay_GetCompositor(-1), nullptr);
    EXPECT_EQ(KwOverlay_GetCompositorIndex(&kOverlayGuid), 2);
    EXPECT_EQ(KwOverlay_GetCompositor(&kOverlayGuid), KwOverlay_GetCompositor(2));
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(KwOverlay_GetCompositorIndex(&unknown), -1);
    EXPECT_EQ(KwOverlay_GetCompositor(&unknown), nullptr);
    // Going from index to GUID and back also proves that the ten GUIDs differ; a shared one would
    // fail for one of its two indices.
    for (int i = 0; i < 10; ++i) {
        GUID g;
        ASSERT_TRUE(KwOverlay_GetCompositorGUID(i, &g));
        EXPECT_EQ(KwOverlay_GetCompositorIndex(&g), i);
    }
    // Starts with a known value to show that a failed lookup writes nothing.
    GUID untouched = unknown;
    EXPECT_FALSE(KwOverlay_GetCompositorGUID(10, &untouched));
    EXPECT_EQ(memcmp(&untouched, &unknown, sizeof unknown), 0);
}

TEST(Overlay, InfoCopiesAtMostCchCharacters)
{
    WCHAR name[8];
    wmemset(name, L'x', 8);
    // The count of 5 includes the terminator, so four letters fit and name[5] keeps its filler.
    EXPECT_EQ(KwOverlay_GetCompositor(8)->pfnInfo(name, 5, nullptr), S_OK);
    EXPECT_STREQ(name, L"Diff");
    EXPECT_EQ(name[5], L'x');
    WCHAR full[32];
    EXPECT_EQ(KwOverlay_GetCompositor(9)->pfnInfo(full, 32, nullptr), S_OK);
    EXPECT_STREQ(full, L"Difference Squared");
    EXPECT_EQ(KwOverlay_GetCompositor(0)->pfnInfo(nullptr, 0, nullptr), S_OK);
    // The names the kernel's language object serves are in the module's string table.
    WCHAR text[32];
    EXPECT_GT(LoadStringW(GetModuleHandleW(NULL), 48503, text, 32), 0);
    EXPECT_STREQ(text, L"Hard Light");
}

TEST(Overlay, LevelZeroKeepsColoursButUpdatesAlpha)
{
    // The destination's colours lie on both sides of 100, the alpha mode 0 ends up with, so its
    // cap on colours shows.
    const KWRGBA d = Px(100, 150, 200, 200), s = Px(50, 60, 70, 100);
    for (int mode = 0; mode < 10; ++mode) {
        const KWRGBA r = Blend(mode, d, s, 0);
        // Mode 0 leaves alpha 200 - 100 = 100 and holds the colours to it, so red falls from 200
        // to 100 even at level 0.
        const int maxColour = mode == 0 ? r.alpha : 255;
        EXPECT_EQ(r.blue, d.blue < maxColour ? d.blue : maxColour) << mode;
        EXPECT_EQ(r.red, d.red < maxColour ? d.red : maxColour) << mode;
        // Mode 6 ends with 100 and modes 5 and 7 with 200; the 255s fit 200 + 100 held to a byte.
        const int alpha[10] = {100, 255, 255, 255, 255, 200, 100, 200, 255, 255};
        EXPECT_EQ(r.alpha, alpha[mode]) << mode;
    }
    // Only the low byte of the level counts.
    const KWRGBA r = Blend(1, d, Px(255, 255, 255, 0), 0x100);
    // White through Screen would give 255 at full level; 0x100 has a low byte of 0, so blue keeps
    // its 100.
    EXPECT_EQ(r.blue, 100);
}

TEST(Overlay, ModeValues)
{
    struct Case {
        int mode, d, s, level, want;
    };
    // Divisions round down. Overlay on 100 gives 2 * 100 * 128 / 255 = 100, and on 200 it gives
    // 255 - 2 * 55 * 127 / 255 = 201. The last row mixes (19200 + 6350) / 255 = 100.
    const Case cases[] = {
        {1, 37, 255, 255, 255},                                   // Screen of white
        {1, 37, 0, 255, 37},                                      // Screen of black
        {2, 100, 128, 255, 100},                                  // Overlay, dark destination
        {2, 200, 128, 255, 201},                                  // Overlay, light destination
        {3, 100, 100, 255, 2 * 100 * 100 / 255},                  // Hard Light, dark source
        {3, 100, 200, 255, 255 - 2 * 55 * 155 / 255},             // Hard Light, light source
        {4, 1, 255, 255, 255},                                    // Dodge turns non-zero to white
        {4, 0, 255, 255, 0},
        {5, 200, 0, 255, 200 - 255 * 55 * 255 / 1 / 256},         // Burn
        {5, 200, 100, 0, 200},
        {6, 100, 50, 255, 50},
        {7, 100, 50, 255, 100},
        {8, 50, 200, 255, 150},
        {9, 50, 200, 255, 150 * 150 / 255},
        {8, 50, 200, 128, (150 * 128 + 50 * 127) / 255},          // mixed by level
    };
    for (const Case &c : cases) {
        const KWRGBA r = Blend(c.mode, Px(c.d, c.d, c.d, 255), Px(c.s, c.s, c.s, 255), c.level);
        // The Burn formula in the table comes to 200 - 13970, below zero, where the blend stops at
        // 0.
        const int want = c.want < 0 ? 0 : c.want;
        EXPECT_EQ(r.green, want) << "mode " << c.mode << " d " << c.d << " s " << c.s;
    }
}

TEST(Overlay, AlphaRules)
{
    // Cut with the source at least as opaque: nothing left.
    const KWRGBA cut = Blend(0, Px(200, 200, 200, 100), Px(10, 10, 10, 150), 255);
    // 100 - 150 is held at 0, and the colours are capped by that alpha, so they vanish too.
    EXPECT_EQ(cut.alpha, 0);
    EXPECT_EQ(cut.blue, 0);
    EXPECT_EQ(cut.red, 0);
    EXPECT_EQ(Blend(6, Px(0, 0, 0, 255), Px(0, 0, 0, 128), 255).alpha, 128);
    EXPECT_EQ(Blend(8, Px(0, 0, 0, 200), Px(0, 0, 0, 200), 255).alpha, 255);
    // Burn keeps the destination's alpha even when the source's is larger.
    EXPECT_EQ(Blend(5, Px(0, 0, 0, 20), Px(0, 0, 0, 200), 255).alpha, 20);
}

TEST(Overlay, LineBlendsEachPairInOrder)
{
    KWRGBA dst[7], src[7], want[7];
    for (int i = 0; i < 7; ++i) {
        dst[i] = Px(10 * i, 20 + i, 200 - i, 50);
        src[i] = Px(255 - 9 * i, 3 * i, 100, 30 + i);
    }
    for (int mode = 0; mode < 10; ++mode) {
        KWRGBA d[7];
        memcpy(d, dst, sizeof d);
        // Expected pixels are blended one by one from the original row, so the line function must
        // treat each pair on its own and give the same bytes.
        for (int i = 0; i < 7; ++i)
            want[i] = Blend(mode, dst[i], src[i], 180);
        KwOverlay_GetCompositor(mode)->pfnBlendLine(d, src, 180, 7);
        EXPECT_EQ(memcmp(d, want, sizeof d), 0) << mode;
        memcpy(d, dst, sizeof d);
        // Counts of zero and below must write nothing; a negative count taken as unsigned would
        // run far past the array.
        KwOverlay_GetCompositor(mode)->pfnBlendLine(d, src, 180, 0);
        KwOverlay_GetCompositor(mode)->pfnBlendLine(d, src, 180, -3);
        EXPECT_EQ(memcmp(d, dst, sizeof d), 0) << mode;
    }
}

} // namespace

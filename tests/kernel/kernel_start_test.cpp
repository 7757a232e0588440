// Kernel start and stop: what the start sets up and what the stop frees.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/kernel_start_internal.h"

namespace {

// Checks that stopping and starting the kernel resets or keeps the right process-wide values and
// cached drawing objects. The kernel is already running when a test begins, so a test that stops
// it has to start it again before it ends, because later tests read the same globals. Whether an
// object was freed is judged by asking Windows about the handle value saved before the stop.
bool IsLiveCursor(HCURSOR h)
{
    ICONINFO ii = {};
    if (!h || !GetIconInfo(h, &ii))
        return false;
    // GetIconInfo hands the caller new bitmaps, so both are deleted here; a black-and-white cursor
    // has no colour bitmap.
    if (ii.hbmMask)
        DeleteObject(ii.hbmMask);
    if (ii.hbmColor)
        DeleteObject(ii.hbmColor);
    return true;
}

} // namespace

TEST(KernelStart, StartSetsTheProcessValues)
{
    HINSTANCE self = GetModuleHandleW(NULL);
    EXPECT_EQ(g_hKwKernelInstance, self);
    EXPECT_NE(g_hKwKernelLang, nullptr);
    EXPECT_EQ(g_hKwProcessModule, self);
    EXPECT_EQ(g_iKwHostCursorBase, 100);
    EXPECT_FALSE(g_bKwWin95);
    EXPECT_NE(KwGetCPUSupport(0) & 0xF, 0u);
}

TEST(KernelStart, SplashIsKeptUntilTheNextStart)
{
    HWND fake = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(KwKernel_SetSplash(fake), fake);
    EXPECT_EQ(g_hKwSplash, fake);
    // The call returns the value just set, not the one before it: NULL here although fake was
    // stored.
    EXPECT_EQ(KwKernel_SetSplash(NULL), nullptr);
    KwKernel_SetSplash(fake);

    HINSTANCE self = GetModuleHandleW(NULL);
    EXPECT_TRUE(KwKernel_Terminate(self));
    EXPECT_EQ(g_hKwSplash, fake);  // the stop leaves it
    EXPECT_TRUE(KwKernel_DllAttach(self));
    EXPECT_EQ(g_hKwSplash, nullptr);
}

TEST(KernelStart, StopFreesCachedObjectsAndStartBringsThemBack)
{
    HINSTANCE self = GetModuleHandleW(NULL);
    HBRUSH brush = KwGetUIBrush(101);
    HPEN pen = KwGetUIPenWithStyle(101, 0);
    HCURSOR library = KwGetUICursor(56);
    HCURSOR hand = KwGetUICursor(32649);
    ASSERT_EQ(GetObjectType(brush), (DWORD)OBJ_BRUSH);
    ASSERT_EQ(GetObjectType(pen), (DWORD)OBJ_PEN);
    ASSERT_TRUE(IsLiveCursor(library));

    EXPECT_TRUE(KwKernel_Terminate(self));
    EXPECT_EQ(g_hKwKernelLang, nullptr);
    EXPECT_EQ(g_hKwKernelInstance, nullptr);
    // GetObjectType gives 0 for a handle that no longer names a GDI object, so the saved values
    // show the deletion.
    EXPECT_EQ(GetObjectType(brush), 0u);
    EXPECT_EQ(GetObjectType(pen), 0u);
    EXPECT_EQ(KwGetUICursor(32649), hand);  // system cursors stay cached
    WCHAR out[64];
    KwPrintF(out, L"$(SMPTE.Whole)");
    EXPECT_STREQ(out, L"$(SMPTE.Whole)");  // no token list while stopped

    EXPECT_TRUE(KwKernel_Initialize(self));
    EXPECT_EQ(g_hKwKernelInstance, self);
    ASSERT_NE(g_hKwKernelLang, nullptr);
    EXPECT_TRUE(IsLiveCursor(KwGetUICursor(56)));
    // A live cursor could still be the plain system arrow, so this rules that out.
    EXPECT_NE(KwGetUICursor(56), LoadCursorW(NULL, IDC_ARROW));
    EXPECT_EQ(GetObjectType(KwGetUIBrush(101)), (DWORD)OBJ_BRUSH);
    KwPrintF(out, L"$(SMPTE.Label.Drop)");
    EXPECT_STREQ(out, L"hr:mn:sc,fr");
}

TEST(KernelStart, SecondStartKeepsTheLanguageObject)
{
    HKWLANG lang = g_hKwKernelLang;
    ASSERT_NE(lang, nullptr);
    EXPECT_TRUE(KwKernel_Initialize(GetModuleHandleW(NULL)));
    EXPECT_EQ(g_hKwKernelLang, lang);
}

// Language object: opening, language choice, lookup order with and without the language module.
#include <gtest/gtest.h>

#include "kernel/kernel.h"

namespace {

TEST(KernelStart, KernelLanguageObjectLoadsTheModulesStrings)
{
    ASSERT_NE(g_hKwKernelLang, nullptr);
    EXPECT_EQ(g_hKwKernelInstance, GetModuleHandleW(NULL));
    EXPECT_STREQ(KwGetString(g_hKwKernelLang, 1001), L"Zelvane Tovrin 5.0 MIDI List Editor");
    WCHAR buf[64];
    EXPECT_EQ(KwLoadString(g_hKwKernelLang, 1001, buf, 64), 35);
    EXPECT_STREQ(buf, L"Zelvane Tovrin 5.0 MIDI List Editor");
}

TEST(Language, IsLCIDEnglish)
{
    struct { LCID lcid; BOOL english; } cases[] = {
        {1033, TRUE}, {2057, TRUE}, {0x0C09, TRUE}, {1031, FALSE}, {1041, FALSE}, {0, FALSE}, {0x0409 | 0x10000, TRUE},
    };
    for (auto &c : cases)
        EXPECT_EQ(KwLang_IsLCIDEnglish(c.lcid), c.english) << c.lcid;
}

} // namespace

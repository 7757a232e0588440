// Kernel tests that need a locale pick it here and give the user's default back afterwards.
#pragma once
#include "kernel/kernel.h"

struct LocaleScope {
    explicit LocaleScope(LCID lcid) { KwInternationals_Load(lcid); }
    ~LocaleScope() { KwInternationals_Load(LOCALE_USER_DEFAULT); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;
};

#define KW_LCID_EN_US 0x0409
#define KW_LCID_DE_DE 0x0407

// Menu helpers: loading with marker removal, finding, graying, culling, tidying, tokens.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "kernel/language_internal.h"

#include <string>

namespace {

// A menu described by a string: 'i' item (id 100 + position), '-' separator.
HMENU BuildMenu(const char *layout)
{
    HMENU m = CreatePopupMenu();
    for (int i = 0; layout[i]; ++i) {
        // Separators use up a position too, so "i-i-" has commands 100 and 102 and no 101. Tests
        // that name ids rely on this.
        if (layout[i] == '-')
            AppendMenuW(m, MF_SEPARATOR, 0, NULL);
        else
            AppendMenuW(m, MF_STRING, 100 + i, L"item");
    }
    return m;
}

// Reads a menu back in the notation of BuildMenu, with 'p' added for an entry that opens a popup.
// Popups must be tested first: for them GetMenuState returns the item count in its high byte, so a
// popup of 8 items gives 0x800, the same bit as MF_SEPARATOR.
std::string Layout(HMENU m)
{
    std::string s;
    for (int i = 0; i < GetMenuItemCount(m); ++i) {
        if (GetSubMenu(m, i))
            s += 'p';
        else if (GetMenuState(m, i, MF_BYPOSITION) & MF_SEPARATOR)
            s += '-';
        else
            s += 'i';
    }
    return s;
}

std::wstring ItemText(HMENU m, int pos)
{
    // A position that doesn't exist leaves the text empty. Texts longer than 127 characters are
    // cut.
    WCHAR t[128] = L"";
    GetMenuStringW(m, pos, t, 128, MF_BYPOSITION);
    return t;
}

TEST(Menus, CleanMenuRemovesSurplusSeparators)
{
    // Separators at either end go and inner runs shrink to one: "-i--i-" loses its first and last
    // and one of the middle pair, giving "i-i".
    struct { const char *before, *after; } cases[] = {
        {"-i--i-", "i-i"},
        {"i", "i"},
        {"i-i", "i-i"},
        {"---", ""},
        {"i---i", "i-i"},
    };
    for (auto &c : cases) {
        HMENU m = BuildMenu(c.before);
        BOOL emptied = KwCleanMenu(m, NULL, -1);
        EXPECT_EQ(Layout(m), c.after) << c.before;
        EXPECT_EQ(emptied, c.after[0] == 0) << c.before;
        DestroyMenu(m);
    }
}

TEST(Menus, CleanMenuDeletesEmptiedSubmenus)
{
    // item, separator, popup holding only separators: the popup goes, then the separator now last.
    HMENU m = BuildMenu("i-");
    HMENU sub = BuildMenu("--");
    // The popup now belongs to m, so the test never destroys sub itself.
    AppendMenuW(m, MF_POPUP, (UINT_PTR)sub, L"Sub");
    EXPECT_FALSE(KwCleanMenu(m, NULL, -1));
    EXPECT_EQ(Layout(m), "i");
    DestroyMenu(m);

    HMENU parent = CreatePopupMenu();
    HMENU empty = CreatePopupMenu();
    AppendMenuW(parent, MF_STRING, 1, L"a");
    AppendMenuW(parent, MF_POPUP, (UINT_PTR)empty, L"Empty");
    // Given a parent and a position, cleaning a menu that ends up empty also removes its entry
    // from that parent.
    EXPECT_TRUE(KwCleanMenu(empty, parent, 1));
    EXPECT_EQ(Layout(parent), "i");
    DestroyMenu(parent);
}

TEST(Menus, CullAndGrayStopAtZeroOrCount)
{
    // The ids sit at positions 5 to 7. With count -1 the list ends at the 0, so 107 isn't reached;
    // a count of 2 stops before 107; the last row has no 0 and relies on its count of 3.
    struct { UINT ids[3]; int count; const char *layout; } cases[] = {
        {{105, 0, 107}, -1, "iiiiiiii"},  // only 105 goes (layout counts the rest)
        {{105, 106, 107}, 2, "iiiiiiii"},
        {{105, 106, 107}, 3, "iiiiiiii"},
    };
    int expectedDeleted[] = {1, 2, 3};
    for (int k = 0; k < 3; ++k) {
        HMENU m = BuildMenu("iiiiiiiiiii");
        EXPECT_FALSE(KwCullMenu(m, cases[k].ids, cases[k].count, FALSE));
        EXPECT_EQ(GetMenuItemCount(m), 11 - expectedDeleted[k]);
        EXPECT_EQ(GetMenuState(m, 105, MF_BYCOMMAND), (UINT)-1);
        DestroyMenu(m);

        // Culling removed items from the first menu, so graying starts from a fresh one.
        m = BuildMenu("iiiiiiiiiii");
        EXPECT_EQ(KwGrayMenu(m, cases[k].ids, cases[k].count), expectedDeleted[k]);
        EXPECT_TRUE(GetMenuState(m, 105, MF_BYCOMMAND) & MF_GRAYED);
        EXPECT_EQ((GetMenuState(m, 107, MF_BYCOMMAND) & MF_GRAYED) != 0, expectedDeleted[k] == 3);
        DestroyMenu(m);
    }
    // Culling 100 and 102 leaves two separators, which the cleaning requested by TRUE then
    // removes.
    HMENU m = BuildMenu("i-i-");
    UINT ids[] = {100, 102, 0};
    EXPECT_TRUE(KwCullMenu(m, ids, -1, TRUE));  // emptied by cleaning
    EXPECT_EQ(GetMenuItemCount(m), 0);
    DestroyMenu(m);
}

TEST(Menus, GrayAndEnableAll)
{
    HMENU m = BuildMenu("ii-i");
    // The separator is counted as well: three commands and one separator make 4.
    EXPECT_EQ(KwGrayAllMenuItems(m), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(GetMenuState(m, i, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(KwEnableAllMenuItems(m), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(GetMenuState(m, i, MF_BYPOSITION) & MF_GRAYED);
    DestroyMenu(m);
}

TEST(Menus, FindSubmenuOfACommand)
{
    // bar: popup0 {1}, popup1 {2, popup {3}}, popup2 {4, 5}
    HMENU bar = CreateMenu();
    HMENU p0 = CreatePopupMenu(), p1 = CreatePopupMenu(), p2 = CreatePopupMenu(), deep = CreatePopupMenu();
    AppendMenuW(p0, MF_STRING, 1, L"one");
    AppendMenuW(p1, MF_STRING, 2, L"two");
    AppendMenuW(deep, MF_STRING, 3, L"three");
    AppendMenuW(p1, MF_POPUP, (UINT_PTR)deep, L"deep");
    AppendMenuW(p2, MF_STRING, 4, L"four");
    AppendMenuW(p2, MF_STRING, 5, L"five");
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)p0, L"A");
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)p1, L"B");
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)p2, L"C");
    // Command 3 must yield deep, the popup that holds it directly, not p1. Its position 1 is both
    // the index of deep in p1 and that of p1 in the bar.
    struct { UINT id; HMENU menu; int pos; } cases[] = {{5, p2, 2}, {1, p0, 0}, {3, deep, 1}, {9, NULL, -1}};
    for (auto &c : cases) {
        // The odd starting values show that both outputs are written even when nothing is found,
        // as with id 9.
        int pos = -9;
        EXPECT_EQ(KwGetSubmenuByID(bar, c.id, &pos), c.menu) << c.id;
        EXPECT_EQ(pos, c.pos) << c.id;
        HMENU found = (HMENU)1;
        pos = -9;
        // FALSE here doesn't mean "not found": ids 5, 1 and 3 are found in popups and still give
        // FALSE. TRUE comes back below, where the command is directly in the menu passed in.
        EXPECT_FALSE(KwFindSubMenu(bar, c.id, &found, &pos));
        EXPECT_EQ(found, c.menu);
        EXPECT_EQ(pos, c.pos);
    }
    int pos = 0;
    // A command directly in the given menu also gives position -1, so only the returned handle
    // tells this from a failed search.
    EXPECT_EQ(KwGetSubmenuByID(p2, 4, &pos), p2);
    EXPECT_EQ(pos, -1);
    HMENU found = NULL;
    EXPECT_TRUE(KwFindSubMenu(p2, 4, &found, &pos));
    EXPECT_EQ(found, p2);
    EXPECT_EQ(KwGetSubmenuByID(bar, 4, nullptr), p2);
    DestroyMenu(bar);
}

class MenuLoadTest : public ::testing::Test {
protected:
    // The handle is opened on the test executable itself. A failed assertion here skips the test
    // body.
    void SetUp() override { ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 0, 0), S_OK); }
    void TearDown() override { KwLang_Close(h); }
    HKWLANG h = nullptr;
};

TEST_F(MenuLoadTest, LoadMenuRemovesMarkersOfCommandItemsOnly)
{
    HMENU m = KwLoadMenu(h, MAKEINTRESOURCEW(200));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ItemText(m, 0), L"^*&File");  // top level keeps its marker
    HMENU file = GetSubMenu(m, 0);
    EXPECT_EQ(ItemText(file, 0), L"&Open");
    EXPECT_EQ(GetMenuItemID(file, 0), 10u);
    EXPECT_EQ(ItemText(file, 1), L"&Close");
    EXPECT_EQ(ItemText(file, 3), L"^*Recent");  // opens a submenu: kept
    EXPECT_EQ(ItemText(GetSubMenu(file, 3), 0), L"One");
    DestroyMenu(m);

    // 1031 is 0x0407, German. The handle is already open, so the second load shows that the
    // language is chosen at each load, not fixed by KwLang_Open.
    h->lcid = 1031;
    h->bUseLangModule = TRUE;
    m = KwLoadMenu(h, MAKEINTRESOURCEW(200));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ItemText(m, 0), L"&Datei");
    EXPECT_EQ(ItemText(GetSubMenu(m, 0), 0), L"&Offnen");
    DestroyMenu(m);
    EXPECT_EQ(KwLoadMenu(h, MAKEINTRESOURCEW(999)), nullptr);
}

TEST_F(MenuLoadTest, LoadCulledMenu)
{
    // File also holds the Recent popup, so it can only vanish if culling and cleaning reach into
    // nested popups.
    UINT ids[] = {10, 11, 12, 0};
    HMENU m = KwLoadCulledMenu(h, MAKEINTRESOURCEW(200), ids, -1, TRUE);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Layout(m), "pp");  // the File popup was emptied and removed
    EXPECT_EQ(ItemText(m, 0), L"&Edit");
    DestroyMenu(m);
}

TEST(Menus, ReplaceTokensLeavesPercentSignsAlone)
{
    HMENU bar = CreateMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 7, L"Frames$(SMPTE.Drop)x 100%s %d");
    AppendMenuW(sub, MF_SEPARATOR, 0, NULL);
    AppendMenuW(bar, MF_POPUP, (UINT_PTR)sub, L"Time $(m.b)");
    AppendMenuW(bar, MF_STRING, 8, L"$(NoSuchToken) 50%");
    // One replacement is in the bar and one in its submenu; the unknown token stays as written and
    // isn't counted.
    EXPECT_EQ(KwMenuReplaceTokens(bar), 2);
    EXPECT_EQ(ItemText(bar, 0), L"Time .");
    // Changing the text must not disturb the rest of the entry: the submenu handle, the command
    // ids and the separator type are all checked.
    EXPECT_EQ(GetSubMenu(bar, 0), sub);
    EXPECT_EQ(ItemText(bar, 1), L"$(NoSuchToken) 50%");
    EXPECT_EQ(GetMenuItemID(bar, 1), 8u);
    EXPECT_EQ(ItemText(sub, 0), L"Frames,x 100%s %d");
    EXPECT_EQ(GetMenuItemID(sub, 0), 7u);
    EXPECT_TRUE(GetMenuState(sub, 1, MF_BYPOSITION) & MF_SEPARATOR);
    DestroyMenu(bar);
}

} // namespace

// Menus: loading through a language object, finding, graying, culling and tidying items.
#include "kernel/kernel.h"
#include "kernel/language_internal.h"
#include "kernel/printf_internal.h"

#include <string.h>
#include <wchar.h>

namespace {

// Loads menus and edits them in place through the Win32 menu calls. A load tries the active
// language module, falls back to the language object's own module, then strips markers from nested
// items; a culled load goes on to remove unwanted ids. Culling deletes ids first and cleans
// afterwards, because the deletions are what leave stray separators and empty submenus behind.
// Both lookup functions share one recursive search and differ in how they report the result. No
// state is kept between calls.
const int kItemTextCch = 260;

// A negative count means the list ends at a zero id; 10000 then bounds the scan should that zero
// not turn up.
int IdLimit(int count)
{
    return count < 0 ? 10000 : count;
}

// A separator that does not open a submenu.
bool IsPlainSeparator(HMENU menu, int pos)
{
    MENUITEMINFOW mi = {};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    // A failed query, such as for a position outside the menu, counts as "not a separator".
    if (!GetMenuItemInfoW(menu, (UINT)pos, TRUE, &mi))
        return false;
    return (mi.fType & MFT_SEPARATOR) && !mi.hSubMenu;
}

// Submenu entries are skipped because GetMenuItemID gives (UINT)-1 for them, which would match a
// search for that id. An invalid menu has count -1, so the loop does not run and the answer is
// false.
bool HoldsDirectly(HMENU menu, UINT id)
{
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i)
        if (!GetSubMenu(menu, i) && GetMenuItemID(menu, i) == id)
            return true;
    return false;
}

// Visits positions in order; a later match overwrites an earlier one.
void SearchSubmenus(HMENU menu, UINT id, HMENU *result, int *pos)
{
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        // Without a match the outputs stay as they were, so callers preset them to NULL and -1.
        // The position written is that of the submenu within its own parent, not that of the item
        // inside the submenu.
        HMENU sub = GetSubMenu(menu, i);
        if (!sub)
            continue;
        // A submenu that holds the id itself is not searched deeper, but its later siblings still
        // are: with the id in the submenus at 0 and 3, the one at 3 is reported.
        if (HoldsDirectly(sub, id)) {
            *result = sub;
            *pos = i;
        } else {
            SearchSubmenus(sub, id, result, pos);
        }
    }
}

// Command items at any depth below the top level lose their "^*" marker.
void RemoveMarkers(HMENU menu, bool topLevel)
{
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (sub) {
            // The entry that opens a submenu keeps its own text, marker included; only what lies
            // inside is examined.
            RemoveMarkers(sub, false);
            continue;
        }
        if (topLevel)
            continue;
        WCHAR text[kItemTextCch];
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof(mi);
        mi.fMask = MIIM_FTYPE | MIIM_STRING;
        mi.dwTypeData = text;
        mi.cch = kItemTextCch;
        text[0] = 0;
        // Separators and bitmap items carry no text to compare.
        if (!GetMenuItemInfoW(menu, (UINT)i, TRUE, &mi) || (mi.fType & (MFT_SEPARATOR | MFT_BITMAP)))
            continue;
        text[kItemTextCch - 1] = 0;
        if (text[0] == L'^' && text[1] == L'*') {
            KwRemoveMarker(text);
            MENUITEMINFOW set = {};
            set.cbSize = sizeof(set);
            // With MIIM_STRING alone in the mask, the item's id, state and type data stay
            // untouched by the write.
            set.fMask = MIIM_STRING;
            set.dwTypeData = text;
            SetMenuItemInfoW(menu, (UINT)i, TRUE, &set);
        }
    }
}

} // namespace

KWAPI HMENU WINAPI KwLoadMenu(HKWLANG hLang, LPCWSTR pszName)
{
    if (!hLang)
        return NULL;
    HMENU menu = NULL;
    // The lookup names the object's language explicitly, so a module without the menu in that
    // language yields nothing here and the load falls through to hModule.
    if (HINSTANCE lm = KwLang_ActiveLangModule(hLang)) {
        HRSRC r = FindResourceExW(lm, RT_MENU, pszName, KwLang_LangId(hLang));
        HGLOBAL g = r ? LoadResource(lm, r) : NULL;
        const void *t = g ? LockResource(g) : NULL;
        if (t)
            menu = LoadMenuIndirectW(t);
    }
    if (!menu)
        menu = LoadMenuW(hLang->hModule, pszName);
    if (menu)
        RemoveMarkers(menu, true);
    return menu;
}

// The handle comes back even if cleaning removed every item: KwCullMenu's result is dropped, and
// with no parent to delete it from, the emptied menu still exists.
KWAPI HMENU WINAPI KwLoadCulledMenu(HKWLANG hLang, LPCWSTR pszName, const UINT *puIds, int cIds, BOOL bClean)
{
    HMENU menu = KwLoadMenu(hLang, pszName);
    if (menu)
        KwCullMenu(menu, puIds, cIds, bClean);
    return menu;
}

// Measures by really creating the dialog, so pfnProc runs with lParam and any resizing it does
// during initialisation is included. The size is that of the whole window with its frame, in
// pixels.
KWAPI BOOL WINAPI KwGetDialogSize(HKWLANG hLang, LPCWSTR pszDialog, DLGPROC pfnProc, LPARAM lParam, SIZE *pSize)
{
    HWND dlg = KwCreateDialogParam(hLang, pszDialog, GetDesktopWindow(), pfnProc, lParam);
    if (!dlg)
        return FALSE;
    RECT rc;
    GetWindowRect(dlg, &rc);
    if (pSize) {
        pSize->cx = rc.right - rc.left;
        pSize->cy = rc.bottom - rc.top;
    }
    DestroyWindow(dlg);
    return TRUE;
}

// TRUE is returned only if hMenu itself holds the item, with position -1. A match further down is
// reported through phMenu and piPos while the result is FALSE, so callers must look at *phMenu. A
// null hMenu leaves both outputs unwritten.
KWAPI BOOL WINAPI KwFindSubMenu(HMENU hMenu, UINT uId, HMENU *phMenu, int *piPos)
{
    if (!hMenu)
        return FALSE;
    if (HoldsDirectly(hMenu, uId)) {
        if (phMenu)
            *phMenu = hMenu;
        if (piPos)
            *piPos = -1;
        return TRUE;
    }
    HMENU found = NULL;
    int pos = -1;
    SearchSubmenus(hMenu, uId, &found, &pos);
    if (phMenu)
        *phMenu = found;
    if (piPos)
        *piPos = pos;
    return FALSE;
}

// Position -1 stands both for an item directly in hMenu and for no match; the returned handle,
// NULL or not, tells them apart. Unlike in KwFindSubMenu, a null menu still sets *piPos.
KWAPI HMENU WINAPI KwGetSubmenuByID(HMENU hMenu, UINT uId, int *piPos)
{
    HMENU found = NULL;
    int pos = -1;
    if (hMenu) {
        if (HoldsDirectly(hMenu, uId))
            found = hMenu;
        else
            SearchSubmenus(hMenu, uId, &found, &pos);
    }
    if (piPos)
        *piPos = pos;
    return found;
}

KWAPI int WINAPI KwGrayMenu(HMENU hMenu, const UINT *puIds, int cIds)
{
    if (!hMenu || !puIds)
        return 0;
    int limit = IdLimit(cIds), i = 0;
    // A zero id ends the list even under an explicit count. The result counts ids handled, not
    // items found: {101, 102, 0, 103} with count -1 gives 2.
    for (; i < limit && puIds[i]; ++i)
        EnableMenuItem(hMenu, puIds[i], MF_BYCOMMAND | MF_GRAYED);
    return i;
}

KWAPI int WINAPI KwGrayAllMenuItems(HMENU hMenu)
{
    int n = hMenu ? GetMenuItemCount(hMenu) : 0;
    // Works by position on this level alone; a grayed submenu entry can no longer be opened, so
    // its contents need no change.
    for (int i = 0; i < n; ++i)
        EnableMenuItem(hMenu, (UINT)i, MF_BYPOSITION | MF_GRAYED);
    return n < 0 ? 0 : n;
}

KWAPI int WINAPI KwEnableAllMenuItems(HMENU hMenu)
{
    int n = hMenu ? GetMenuItemCount(hMenu) : 0;
    for (int i = 0; i < n; ++i)
        EnableMenuItem(hMenu, (UINT)i, MF_BYPOSITION | MF_ENABLED);
    return n < 0 ? 0 : n;
}

// TRUE means that cleaning left the menu empty, not that something was deleted. A null puIds skips
// the deletions but still allows cleaning.
KWAPI BOOL WINAPI KwCullMenu(HMENU hMenu, const UINT *puIds, int cIds, BOOL bClean)
{
    if (!hMenu)
        return FALSE;
    if (puIds) {
        int limit = IdLimit(cIds);
        for (int i = 0; i < limit && puIds[i]; ++i)
            DeleteMenu(hMenu, puIds[i], MF_BYCOMMAND);
    }
    return bClean ? KwCleanMenu(hMenu, NULL, -1) : FALSE;
}

// Returns TRUE if the menu ended up empty. With a parent given, the entry at iPos has then been
// deleted and the submenu handle destroyed with it, so the caller must not use it again.
KWAPI BOOL WINAPI KwCleanMenu(HMENU hMenu, HMENU hParent, int iPos)
{
    if (!hMenu)
        return FALSE;
    int i = 0;
    // The count is read afresh on each pass because deletions shrink the menu; after one, i stays
    // put since the next item has moved into its place.
    while (i < GetMenuItemCount(hMenu)) {
        int n = GetMenuItemCount(hMenu);
        if (HMENU sub = GetSubMenu(hMenu, i)) {
            // Taken before the recursive call, which may delete this entry. A separator in front
            // of it was kept earlier because it was not last then: in [Open, separator, empty
            // submenu] the submenu at 2 goes, the separator at 1 becomes last and is deleted too,
            // leaving [Open].
            bool wasLast = i == n - 1;
            if (KwCleanMenu(sub, hMenu, i)) {
                int m = GetMenuItemCount(hMenu);
                if (wasLast && m > 0 && IsPlainSeparator(hMenu, m - 1))
                    DeleteMenu(hMenu, (UINT)(m - 1), MF_BYPOSITION);
                continue;
            }
            ++i;
            continue;
        }
        // The tests for the first and last position come first, so the neighbour queries stay
        // inside the menu. Of two adjacent separators the first is deleted, and the second is then
        // judged anew at the same position.
        if (IsPlainSeparator(hMenu, i) &&
            (i == 0 || i == n - 1 || IsPlainSeparator(hMenu, i - 1) || IsPlainSeparator(hMenu, i + 1))) {
            DeleteMenu(hMenu, (UINT)i, MF_BYPOSITION);
            continue;
        }
        ++i;
    }
    if (GetMenuItemCount(hMenu) == 0) {
        if (hParent)
            DeleteMenu(hParent, (UINT)iPos, MF_BYPOSITION);
        return TRUE;
    }
    return FALSE;
}

KWAPI int WINAPI KwMenuReplaceTokens(HMENU hMenu)
{
    int n = hMenu ? GetMenuItemCount(hMenu) : 0;
    for (int i = 0; i < n; ++i) {
        WCHAR text[100];
        text[0] = 0;
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof(mi);
        mi.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        mi.dwTypeData = text;
        mi.cch = 100;
        if (!GetMenuItemInfoW(hMenu, (UINT)i, TRUE, &mi))
            continue;
        if (mi.fType & MFT_SEPARATOR)
            continue;
        if (!(mi.fType & MFT_BITMAP)) {
            text[99] = 0;
            // Only "$(" references: an item text is not a format and has no arguments.
            WCHAR out[196];
            KwReplaceTokens(out, 196, text);
            MENUITEMINFOW set = {};
            set.cbSize = sizeof(set);
            // The id and submenu just read are written back unchanged along with the new text.
            set.fMask = MIIM_STRING | MIIM_ID | (mi.hSubMenu ? MIIM_SUBMENU : 0);
            set.wID = mi.wID;
            set.hSubMenu = mi.hSubMenu;
            set.dwTypeData = out;
            SetMenuItemInfoW(hMenu, (UINT)i, TRUE, &set);
        }
        // Reached for bitmap items as well, whose text is skipped but whose submenu may hold
        // texts.
        if (mi.hSubMenu)
            KwMenuReplaceTokens(mi.hSubMenu);
    }
    // Counts the entries of this level, separators included; nested items are not added.
    return n < 0 ? 0 : n;
}

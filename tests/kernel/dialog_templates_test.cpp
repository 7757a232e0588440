// Dialog templates: resources read through the language object, both layouts unpacked and packed
// again, dialogs created from the results, and broken templates refused without reading past them.
#include <gtest/gtest.h>

#include "kernel/kernel.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

// TRUE for WM_INITDIALOG lets the system set the focus. FALSE for the rest leaves those messages
// to the default dialog handling.
INT_PTR CALLBACK QuietProc(HWND, UINT uMsg, WPARAM, LPARAM)
{
    return uMsg == WM_INITDIALOG;
}

// Gives at most 255 characters. A missing window also reads as an empty string, so an empty result
// does not prove that a control exists.
std::wstring WindowText(HWND hwnd)
{
    WCHAR buf[256] = L"";
    GetWindowTextW(hwnd, buf, 256);
    return buf;
}

std::wstring ClassOf(HWND hwnd)
{
    WCHAR buf[64] = L"";
    GetClassNameW(hwnd, buf, 64);
    return buf;
}

// A dialog made from a template, destroyed at the end of scope.
class TestDialog {
public:
    // Creation can fail and leave a null handle, so tests check the handle before they use the
    // dialog.
    explicit TestDialog(LPCDLGTEMPLATEW p)
        : m_hwnd(CreateDialogIndirectParamW(GetModuleHandleW(NULL), p, NULL, QuietProc, 0)) {}
    ~TestDialog()
    {
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    operator HWND() const { return m_hwnd; }
    std::wstring ItemText(int id) const { return WindowText(GetDlgItem(m_hwnd, id)); }

private:
    HWND m_hwnd;
};

// Frees a block of the library's at the end of scope.
template <class T> struct Block {
    // Filled after construction, either through &p as an output argument or by assignment. The
    // block must not be freed elsewhere too.
    T *p = nullptr;
    ~Block() { KwGlobalFree(p); }
};

// A copy of bytes that ends right before an inaccessible page: a read past the end faults.
class GuardedCopy {
public:
    // Takes the pages the bytes need plus one guard page, and sets the copy against the guard.
    // With 4096-byte pages, 54 bytes take two pages and start at offset 4042. The start is then
    // not on a DWORD boundary, so item alignment has to be counted from the start of the template
    // and not from the address.
    GuardedCopy(const void *p, DWORD cb)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        m_page = si.dwPageSize;
        // Rounds up to whole pages, then adds the guard page.
        m_pages = (cb + m_page - 1) / m_page + 1;
        m_base = static_cast<BYTE *>(VirtualAlloc(NULL, m_pages * m_page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(m_base + (m_pages - 1) * m_page, m_page, PAGE_NOACCESS, &old);
        m_data = m_base + (m_pages - 1) * m_page - cb;
        memcpy(m_data, p, cb);
    }
    // MEM_RELEASE requires a size of 0 and gives back the whole reservation, guard page included.
    ~GuardedCopy() { VirtualFree(m_base, 0, MEM_RELEASE); }
    LPCDLGTEMPLATEW get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(m_data); }

private:
    DWORD m_page = 0, m_pages = 0;
    BYTE *m_base = nullptr;
    BYTE *m_data = nullptr;
};

class DialogTemplateTest : public ::testing::Test {
protected:
    // Each test gets its own language object, opened on the test program's own resources for US
    // English. If that fails, the test body does not run.
    void SetUp() override { ASSERT_EQ(KwLang_Open(&h, GetModuleHandleW(NULL), 0x409, 0), S_OK); }
    void TearDown() override { KwLang_Close(h); }

    // The item records lie directly behind the header record in the mapped block.
    const KWDLGITEMTEMPLATE *Items(const KWDLGTEMPLATE *d) const
    {
        return reinterpret_cast<const KWDLGITEMTEMPLATE *>(d + 1);
    }
    // The bytes of a classic template with three items: an ordinal-class button whose text is a
    // string id, a named static, and an edit with an empty text.
    std::vector<BYTE> ClassicBytes(DWORD style = DS_SETFONT | WS_POPUP | WS_CAPTION, LPCWSTR face = NULL,
                                   DWORD points = 0)
    {
        KWSIMPLEDLG d = {};
        d.style = style;
        d.cItems = 3;
        d.x = 1, d.y = 2, d.cx = 150, d.cy = 70;
        // String 30002 of the module is "Only in the module", which the tests look for as the
        // caption.
        d.pszCaption = MAKEINTRESOURCEW(30002);
        d.pszFace = face;
        d.dwPointSize = points;
        KWSIMPLEDLGITEM it[3] = {};
        // 0x80 and 0x81 are the dialog manager's ordinals for the Button and Edit classes. The
        // title is a string id.
        it[0] = {BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE, 0, 5, 5, 60, 14, 10, MAKEINTRESOURCEW(0x80),
                 MAKEINTRESOURCEW(30000)};
        it[1] = {WS_CHILD | WS_VISIBLE, WS_EX_STATICEDGE, 5, 25, 60, 10, 11, L"STATIC", L"Hello"};
        it[2] = {WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 5, 40, 60, 12, 12, MAKEINTRESOURCEW(0x81), NULL};
        LPDLGTEMPLATEW p = KwCreateDialogTemplate(h, &d, it);
        EXPECT_NE(p, nullptr);
        std::vector<BYTE> bytes;
        if (p) {
            // The classic builder reports no size, so it is taken from the global block. The
            // allocator may have rounded it up, and the bytes can then end in a few that are not
            // part of the template.
            bytes.assign(reinterpret_cast<BYTE *>(p), reinterpret_cast<BYTE *>(p) + GlobalSize(GlobalHandle(p)));
            KwGlobalFree(p);
        }
        return bytes;
    }

    HKWLANG h = nullptr;
};

TEST_F(DialogTemplateTest, ResourceOfTheModuleIsFoundAndAbsentOneIsNot)
{
    LPCDLGTEMPLATEW p = nullptr;
    DWORD cb = KwDialogTemplateFromRCID(h, 101, &p);
    ASSERT_NE(p, nullptr);
    // 26 bytes is the fixed part of an extended header, before menu, class and title.
    EXPECT_GT(cb, 26u);
    EXPECT_EQ(reinterpret_cast<const WORD *>(p)[1], 0xFFFF);  // written as DIALOGEX

    // The pointer starts as a value that is not null, to show that a failed lookup clears it.
    p = reinterpret_cast<LPCDLGTEMPLATEW>(1);
    EXPECT_EQ(KwDialogTemplateFromRCID(h, 4321, &p), 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(KwDialogTemplateFromRCID(NULL, 101, &p), 0u);
    EXPECT_EQ(p, nullptr);
}

TEST_F(DialogTemplateTest, ExtendedResourceMapsChangesAndRebuildsIntoTheSameDialog)
{
    LPCDLGTEMPLATEW res = nullptr;
    DWORD cb = KwDialogTemplateFromRCID(h, 101, &res);
    ASSERT_NE(res, nullptr);

    Block<KWDLGTEMPLATE> map;
    DWORD cbRecords = KwMapDialogTemplate(res, cb, &map.p);
    ASSERT_NE(map.p, nullptr);
    // The result counts the records alone. The strings behind them in the same block are left out.
    EXPECT_EQ(cbRecords, sizeof(KWDLGTEMPLATE) + 2 * sizeof(KWDLGITEMTEMPLATE));
    EXPECT_EQ(GlobalSize(GlobalHandle(map.p)), 2 * cb);
    EXPECT_EQ(GlobalFlags(GlobalHandle(map.p)) & GMEM_LOCKCOUNT, 1u);  // movable and locked

    KWDLGTEMPLATE &d = *map.p;
    EXPECT_EQ(d.style, (DWORD)(DS_SETFONT | WS_POPUP | WS_CAPTION));
    EXPECT_EQ(d.cItems, 2);
    EXPECT_EQ(d.cx, 160);
    EXPECT_EQ(d.cy, 80);
    EXPECT_EQ(d.pszMenu, nullptr);
    EXPECT_EQ(d.pszClass, nullptr);
    EXPECT_STREQ(d.pszTitle, L"English dialog");
    EXPECT_EQ(d.wPointSize, 8);
    EXPECT_STREQ(d.pszFace, L"MS Shell Dlg");
    // The mapped records belong to the caller and may be edited in place. The cast only removes
    // the const that Items adds.
    KWDLGITEMTEMPLATE *it = const_cast<KWDLGITEMTEMPLATE *>(Items(map.p));
    EXPECT_EQ(it[0].id, 1000);
    EXPECT_EQ(it[1].id, 1001);
    // An ordinal class comes back as an ordinal and not as the name "Edit".
    EXPECT_EQ(it[0].pszClass, MAKEINTRESOURCEW(0x81));
    EXPECT_TRUE(it[1].style & ES_MULTILINE);
    EXPECT_EQ(it[1].cy, 40);
    // Every pointer points into the block itself.
    const BYTE *lo = reinterpret_cast<const BYTE *>(map.p), *hi = lo + GlobalSize(GlobalHandle(map.p));
    // Strings must start behind the last record and before the end of the block, so freeing the
    // block frees them too.
    for (const void *q : {(const void *)d.pszTitle, (const void *)d.pszFace}) {
        EXPECT_GE(static_cast<const BYTE *>(q), lo + cbRecords);
        EXPECT_LT(static_cast<const BYTE *>(q), hi);
    }

    // The new text lies outside the mapped block. The builder follows the pointers, so the records
    // and their strings need not be together.
    it[0].pszTitle = L"Changed";
    it[1].y = 30;
    d.pszTitle = MAKEINTRESOURCEW(30002);  // a string id when building
    WORD cbNew = 0;
    Block<DLGTEMPLATE> tpl;
    tpl.p = KwCreateDialogTemplateEx(h, map.p, it, &cbNew);
    ASSERT_NE(tpl.p, nullptr);
    // The extended builder makes its block exactly as large as the size it reports.
    EXPECT_EQ(GlobalSize(GlobalHandle(tpl.p)), cbNew);

    TestDialog dlg(tpl.p);
    ASSERT_NE((HWND)dlg, nullptr);
    EXPECT_EQ(WindowText(dlg), L"Only in the module");
    EXPECT_EQ(dlg.ItemText(1000), L"Changed");
    ASSERT_NE(GetDlgItem(dlg, 1001), nullptr);
    EXPECT_EQ(ClassOf(GetDlgItem(dlg, 1001)), L"Edit");
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(dlg, 1001), GWL_STYLE) & ES_MULTILINE);
    // Template positions are in dialog units. MapDialogRect turns them into pixels for this
    // dialog's font, so the comparison holds for whatever font the system picks.
    RECT r0 = {5, 20, 0, 0}, r1 = {5, 30, 0, 0};
    MapDialogRect(dlg, &r0);
    MapDialogRect(dlg, &r1);
    RECT rc;
    GetWindowRect(GetDlgItem(dlg, 1001), &rc);
    // GetWindowRect answers in screen coordinates. A RECT is converted to the dialog's client area
    // as two points.
    MapWindowPoints(NULL, dlg, reinterpret_cast<POINT *>(&rc), 2);
    EXPECT_EQ(rc.top, r1.top);

    // Mapped again, the rebuilt template gives back the changed records.
    Block<KWDLGTEMPLATE> again;
    // The changed title has another length, yet the result is the same, because strings are not
    // counted.
    ASSERT_EQ(KwMapDialogTemplate(tpl.p, cbNew, &again.p), cbRecords);
    EXPECT_STREQ(again.p->pszTitle, L"Only in the module");
    EXPECT_STREQ(Items(again.p)[0].pszTitle, L"Changed");
    EXPECT_EQ(Items(again.p)[1].y, 30);
    EXPECT_STREQ(again.p->pszFace, L"MS Shell Dlg");
    // Weight and character set were not edited and have to survive both conversions.
    EXPECT_EQ(again.p->wWeight, d.wWeight);
    EXPECT_EQ(again.p->bCharSet, d.bCharSet);
}

TEST_F(DialogTemplateTest, ClassicTemplateTakesStringIdsAndMapsWithItsDefaults)
{
    std::vector<BYTE> bytes = ClassicBytes();
    ASSERT_FALSE(bytes.empty());
    const DLGTEMPLATE *raw = reinterpret_cast<const DLGTEMPLATE *>(bytes.data());
    EXPECT_EQ(raw->cdit, 3);

    {
        // The system itself reads the template here, which checks the layout without help from the
        // mapping function.
        TestDialog dlg(raw);
        ASSERT_NE((HWND)dlg, nullptr);
        EXPECT_EQ(WindowText(dlg), L"Only in the module");
        EXPECT_EQ(dlg.ItemText(10), L"Marked text");  // the string's "^*" marker is gone
        EXPECT_EQ(ClassOf(GetDlgItem(dlg, 10)), L"Button");
        EXPECT_EQ(dlg.ItemText(11), L"Hello");
        EXPECT_EQ(ClassOf(GetDlgItem(dlg, 11)), L"Static");
        EXPECT_EQ(dlg.ItemText(12), L"");
        // The class check shows that the edit exists, which its empty text alone would not.
        EXPECT_EQ(ClassOf(GetDlgItem(dlg, 12)), L"Edit");
    }

    Block<KWDLGTEMPLATE> map;
    ASSERT_EQ(KwMapDialogTemplate(raw, (DWORD)bytes.size(), &map.p),
              sizeof(KWDLGTEMPLATE) + 3 * sizeof(KWDLGITEMTEMPLATE));
    const KWDLGTEMPLATE &d = *map.p;
    // A classic template has no field for a help id, so the mapping supplies 0.
    EXPECT_EQ(d.helpID, 0u);
    EXPECT_EQ(d.x, 1);
    EXPECT_EQ(d.y, 2);
    EXPECT_STREQ(d.pszTitle, L"Only in the module");
    EXPECT_EQ(d.wPointSize, 8);
    // Weight, italic and character set are also absent from the classic layout. They are filled
    // with normal weight (400), no italic and the default character set (1).
    EXPECT_EQ(d.wWeight, 400);
    EXPECT_EQ(d.bItalic, 0);
    EXPECT_EQ(d.bCharSet, 1);
    EXPECT_EQ(d.pszFace, nullptr);  // 8 point "MS Sans Serif"
    const KWDLGITEMTEMPLATE *it = Items(map.p);
    EXPECT_EQ(it[0].pszClass, MAKEINTRESOURCEW(0x80));
    EXPECT_STREQ(it[0].pszTitle, L"Marked text");
    EXPECT_STREQ(it[1].pszClass, L"STATIC");
    EXPECT_EQ(it[1].exStyle, (DWORD)WS_EX_STATICEDGE);
    // An empty text maps to a null pointer, not to a pointer to an empty string.
    EXPECT_EQ(it[2].pszTitle, nullptr);
    EXPECT_EQ(it[2].cbData, 0);
    EXPECT_EQ(it[2].pData, nullptr);

    // Rebuilt as DLGTEMPLATEEX, the font comes back as written.
    WORD cb = 0;
    Block<DLGTEMPLATE> ex;
    ex.p = KwCreateDialogTemplateEx(h, map.p, it, &cb);
    ASSERT_NE(ex.p, nullptr);
    Block<KWDLGTEMPLATE> back;
    ASSERT_NE(KwMapDialogTemplate(ex.p, cb, &back.p), 0u);
    // A null face stands for the 8 point default font in both directions: the builder accepts it
    // and the mapping gives it back.
    EXPECT_EQ(back.p->pszFace, nullptr);
    EXPECT_EQ(back.p->wPointSize, 8);
    TestDialog dlg(ex.p);
    ASSERT_NE((HWND)dlg, nullptr);
    EXPECT_EQ(dlg.ItemText(11), L"Hello");
}

TEST_F(DialogTemplateTest, FontsOtherThanTheDefaultKeepTheirFace)
{
    // A null mappedFace with 8 points means the default font, and with 0 points it means that the
    // template has no font block.
    struct Case {
        DWORD style;
        LPCWSTR face;
        DWORD points;
        LPCWSTR mappedFace;
        WORD mappedPoints;
    } cases[] = {
        {DS_SETFONT, NULL, 12, NULL, 8},                         // no face: 8 point whatever was asked
        {DS_SETFONT, L"MS Sans Serif", 8, NULL, 8},
        {DS_SETFONT, L"ms sans serif", 8, NULL, 8},
        {DS_SETFONT, L"MS Sans Serif", 10, L"MS Sans Serif", 10},
        {DS_SETFONT, L"Tahoma", 9, L"Tahoma", 9},
        {DS_SETFONT, MAKEINTRESOURCEW(30001), 9, L"0123456789", 9},  // a string id
        {0, L"Tahoma", 9, NULL, 0},                               // no font block at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        std::vector<BYTE> bytes = ClassicBytes(c.style | WS_POPUP, c.face, c.points);
        Block<KWDLGTEMPLATE> map;
        ASSERT_NE(KwMapDialogTemplate(reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), (DWORD)bytes.size(), &map.p),
                  0u);
        if (c.mappedFace)
            EXPECT_STREQ(map.p->pszFace, c.mappedFace);
        else
            EXPECT_EQ(map.p->pszFace, nullptr);
        EXPECT_EQ(map.p->wPointSize, c.mappedPoints);
        // A font block read with the wrong length would shift each item after it. The second
        // item's y of 25 shows that the start was found, with a font block or without one.
        EXPECT_EQ(Items(map.p)[1].y, 25);  // the items are found after the font block
    }

    // An extended 8 point "MS Sans Serif" in bold is not the default font: its face stays.
    KWDLGTEMPLATE d = {};
    d.style = DS_SETFONT | WS_POPUP;
    d.wPointSize = 8;
    d.wWeight = 700;
    d.bCharSet = 1;
    d.pszFace = L"MS Sans Serif";
    WORD cb = 0;
    Block<DLGTEMPLATE> ex;
    // A null item array is accepted because cItems is 0.
    ex.p = KwCreateDialogTemplateEx(h, &d, NULL, &cb);
    ASSERT_NE(ex.p, nullptr);
    Block<KWDLGTEMPLATE> map;
    // Without items the result is the size of the header record alone.
    ASSERT_EQ(KwMapDialogTemplate(ex.p, cb, &map.p), sizeof(KWDLGTEMPLATE));
    EXPECT_STREQ(map.p->pszFace, L"MS Sans Serif");
    EXPECT_EQ(map.p->wWeight, 700);
}

TEST_F(DialogTemplateTest, ExtendedItemsKeepHelpIdsCreationDataOrdinalsAndNames)
{
    // The data sits on the last item and has an odd length, so its size has to come back exactly
    // and not rounded up.
    const BYTE data[5] = {1, 2, 3, 4, 5};
    KWDLGTEMPLATE d = {};
    d.helpID = 77;
    d.style = WS_POPUP;
    d.cItems = 3;
    d.cx = 100, d.cy = 50;
    d.pszMenu = MAKEINTRESOURCEW(200);
    d.pszTitle = L"Title";
    KWDLGITEMTEMPLATE it[3] = {};
    it[0] = {5, 0, WS_CHILD | SS_ICON, 1, 1, 20, 20, 20, MAKEINTRESOURCEW(0x82), MAKEINTRESOURCEW(999), 0, NULL};
    // 0xFFFF is the 16-bit form of the id -1, which is checked in the raw bytes further down.
    it[1] = {6, 0, WS_CHILD, 1, 30, 40, 10, 0xFFFF, L"Static", MAKEINTRESOURCEW(30001), 0, NULL};
    // No such class is registered. That does not matter for packing and mapping, and no dialog is
    // created from this template.
    it[2] = {7, 0, WS_CHILD, 1, 40, 40, 10, 22, L"KwNoSuchClass", L"x", sizeof(data), data};
    WORD cb = 0;
    Block<DLGTEMPLATE> ex;
    ex.p = KwCreateDialogTemplateEx(h, &d, it, &cb);
    ASSERT_NE(ex.p, nullptr);

    Block<KWDLGTEMPLATE> map;
    ASSERT_NE(KwMapDialogTemplate(ex.p, cb, &map.p), 0u);
    EXPECT_EQ(map.p->helpID, 77u);
    EXPECT_EQ(map.p->pszMenu, MAKEINTRESOURCEW(200));
    // The style has no DS_SETFONT, so there is neither a face nor a point size.
    EXPECT_EQ(map.p->pszFace, nullptr);
    EXPECT_EQ(map.p->wPointSize, 0);
    const KWDLGITEMTEMPLATE *m = Items(map.p);
    EXPECT_EQ(m[0].helpID, 5u);
    EXPECT_EQ(m[0].pszTitle, MAKEINTRESOURCEW(999));  // no such string: kept as an ordinal
    EXPECT_EQ(m[1].id, 0xFFFF);
    EXPECT_STREQ(m[1].pszTitle, L"0123456789");       // a string id became its text
    EXPECT_STREQ(m[2].pszClass, L"KwNoSuchClass");
    ASSERT_EQ(m[2].cbData, sizeof(data));
    EXPECT_EQ(memcmp(m[2].pData, data, sizeof(data)), 0);
    // The data was copied: the record points to its own bytes, not to the caller's array.
    EXPECT_NE(m[2].pData, (const void *)data);

    // The 32-bit id of a static text stays -1.
    const BYTE *p = reinterpret_cast<const BYTE *>(ex.p);
    // The header comes to 26 + 4 + 2 + 12 = 44 bytes, already a multiple of four, so the first
    // item starts at 44. It takes 34 bytes and ends at 78, and the second item starts at 80.
    DWORD off = 26 + 4 /* menu */ + 2 /* class */ + 12 /* "Title" */;
    off = (off + 3) & ~3u;                       // first item
    off += 24 + 4 + 4 + 2;                       // its fixed part, class, title, data word
    off = (off + 3) & ~3u;                       // second item
    DWORD id;
    // The id follows help id, extended style, style and four 16-bit position fields, which is 20
    // bytes into the item, here at byte 100.
    memcpy(&id, p + off + 20, 4);
    // The record's 16-bit 0xFFFF has to be widened to all ones. 0x0000FFFF would be another id.
    EXPECT_EQ(id, 0xFFFFFFFFu);
}

// Ordinal titles of icon and bitmap statics name pictures: they stay ordinals even where a
// string of that id exists. Every other ordinal title is a string id, wherever the record lies.
TEST_F(DialogTemplateTest, PictureOrdinalsStayOrdinalsOtherTitlesAreStringIds)
{
    KWDLGTEMPLATE d = {};
    d.style = WS_POPUP;
    d.cItems = 4;
    d.cx = 100, d.cy = 50;
    KWDLGITEMTEMPLATE it[4] = {};
    it[0] = {0, 0, WS_CHILD | SS_ICON, 1, 1, 20, 20, 20, MAKEINTRESOURCEW(0x82), MAKEINTRESOURCEW(30001), 0, NULL};
    // The class is given by name and in lower case, so it must be recognized as a static by name,
    // without regard to case.
    it[1] = {0, 0, WS_CHILD | SS_BITMAP, 1, 1, 20, 20, 21, L"static", MAKEINTRESOURCEW(30001), 0, NULL};
    it[2] = {0, 0, WS_CHILD | SS_LEFT, 1, 30, 40, 10, 22, MAKEINTRESOURCEW(0x82), MAKEINTRESOURCEW(30001), 0, NULL};
    it[3] = {0, 0, WS_CHILD, 1, 40, 40, 10, 23, MAKEINTRESOURCEW(0x80), MAKEINTRESOURCEW(30001), 0, NULL};
    WORD cb = 0;
    Block<DLGTEMPLATE> ex;
    ex.p = KwCreateDialogTemplateEx(h, &d, it, &cb);
    ASSERT_NE(ex.p, nullptr);
    Block<KWDLGTEMPLATE> map;
    ASSERT_NE(KwMapDialogTemplate(ex.p, cb, &map.p), 0u);
    const KWDLGITEMTEMPLATE *m = Items(map.p);
    EXPECT_EQ(m[0].pszTitle, MAKEINTRESOURCEW(30001));
    EXPECT_EQ(m[1].pszTitle, MAKEINTRESOURCEW(30001));
    EXPECT_STREQ(m[2].pszTitle, L"0123456789");  // a text static's id is a string id
    EXPECT_STREQ(m[3].pszTitle, L"0123456789");

    // A record inside the mapped block given a string id packs as the same text as a copy of it
    // made elsewhere, and still does after many more templates have been mapped.
    KWDLGITEMTEMPLATE *mm = const_cast<KWDLGITEMTEMPLATE *>(m);
    mm[3].pszTitle = MAKEINTRESOURCEW(30001);
    // The copies share the title pointers of the mapped block, so map has to outlive them.
    KWDLGITEMTEMPLATE own[4] = {m[0], m[1], m[2], m[3]};
    // Packs the items, maps the result and collects the titles as text. The lambda returns nothing
    // because ASSERT needs that. If one fails, the list stays short and the comparison at the end
    // fails too.
    auto repack = [&](const KWDLGITEMTEMPLATE *items, std::vector<std::wstring> &titles) {
        WORD cbOut = 0;
        Block<DLGTEMPLATE> again;
        again.p = KwCreateDialogTemplateEx(h, map.p, items, &cbOut);
        ASSERT_NE(again.p, nullptr);
        Block<KWDLGTEMPLATE> map2;
        ASSERT_NE(KwMapDialogTemplate(again.p, cbOut, &map2.p), 0u);
        for (int i = 0; i < 4; ++i) {
            LPCWSTR t = Items(map2.p)[i].pszTitle;
            // An ordinal is written as "#30001", so that ordinals and texts can be compared in one
            // list. The text is copied because map2 is freed when the lambda ends.
            titles.push_back(IS_INTRESOURCE(t) ? L"#" + std::to_wstring((UINT_PTR)t) : std::wstring(t));
        }
    };
    const std::vector<std::wstring> want = {L"#30001", L"#30001", L"0123456789", L"0123456789"};
    std::vector<std::wstring> inBlock, copied, later;
    repack(m, inBlock);
    repack(own, copied);
    // Each of these blocks is freed again at once. How the records in map are packed must depend
    // on their contents, not on how recently they were mapped.
    for (int i = 0; i < 70; ++i) {
        Block<KWDLGTEMPLATE> other;
        ASSERT_NE(KwMapDialogTemplate(ex.p, cb, &other.p), 0u);
    }
    repack(m, later);
    EXPECT_EQ(inBlock, want);
    EXPECT_EQ(copied, want);
    EXPECT_EQ(later, want);
}

TEST_F(DialogTemplateTest, AtMost256ItemsAreWritten)
{
    std::vector<KWSIMPLEDLGITEM> simple(300);
    std::vector<KWDLGITEMTEMPLATE> items(300);
    // The ids run from 100, so the last item kept is 100 + 255 = 355 and the first one dropped is
    // 356.
    for (int i = 0; i < 300; ++i) {
        simple[i] = {WS_CHILD, 0, 0, (short)i, 10, 1, (WORD)(100 + i), MAKEINTRESOURCEW(0x82), L"t"};
        items[i] = {0, 0, WS_CHILD, 0, (short)i, 10, 1, (WORD)(100 + i), MAKEINTRESOURCEW(0x82), L"t", 0, NULL};
    }
    KWSIMPLEDLG sd = {};
    sd.style = WS_POPUP;
    sd.cItems = 300;
    Block<DLGTEMPLATE> classic;
    classic.p = KwCreateDialogTemplate(h, &sd, simple.data());
    ASSERT_NE(classic.p, nullptr);
    // The count in the header is cut as well. If it still said 300, a reader would look for items
    // that are not there.
    EXPECT_EQ(classic.p->cdit, 256);

    KWDLGTEMPLATE d = {};
    d.style = WS_POPUP;
    d.cItems = 300;
    WORD cb = 0;
    Block<DLGTEMPLATE> ex;
    ex.p = KwCreateDialogTemplateEx(h, &d, items.data(), &cb);
    ASSERT_NE(ex.p, nullptr);
    Block<KWDLGTEMPLATE> map;
    ASSERT_EQ(KwMapDialogTemplate(ex.p, cb, &map.p), sizeof(KWDLGTEMPLATE) + 256 * sizeof(KWDLGITEMTEMPLATE));
    EXPECT_EQ(map.p->cItems, 256);
    EXPECT_EQ(Items(map.p)[255].id, 355);

    // The system has to accept the shortened template too, with the last item kept and the next
    // one absent.
    TestDialog dlg(ex.p);
    ASSERT_NE((HWND)dlg, nullptr);
    EXPECT_NE(GetDlgItem(dlg, 355), nullptr);
    EXPECT_EQ(GetDlgItem(dlg, 356), nullptr);
}

TEST_F(DialogTemplateTest, SizeThatDoesNotFitSixteenBitsIsNotHandedOut)
{
    // Each item takes 24 + 4 + 602 + 2 = 632 bytes, since the title is 301 characters with its
    // terminator. 256 of them make 161792 bytes, far above the 65535 that a WORD can hold.
    std::wstring longText(300, L'x');
    std::vector<KWDLGITEMTEMPLATE> items(256);
    for (int i = 0; i < 256; ++i)
        items[i] = {0, 0, WS_CHILD, 0, 0, 10, 1, (WORD)i, MAKEINTRESOURCEW(0x82), longText.c_str(), 0, NULL};
    KWDLGTEMPLATE d = {};
    d.style = WS_POPUP;
    d.cItems = 256;
    // Starts as 1 to show that the failed call sets the size to 0.
    WORD cb = 1;
    EXPECT_EQ(KwCreateDialogTemplateEx(h, &d, items.data(), &cb), nullptr);
    EXPECT_EQ(cb, 0);
    Block<DLGTEMPLATE> ex;
    // Without a size pointer there is nothing to overflow, so the same template is handed out. Its
    // size is then read from the global block.
    ex.p = KwCreateDialogTemplateEx(h, &d, items.data(), NULL);
    ASSERT_NE(ex.p, nullptr);
    Block<KWDLGTEMPLATE> map;
    EXPECT_NE(KwMapDialogTemplate(ex.p, (DWORD)GlobalSize(GlobalHandle(ex.p)), &map.p), 0u);

    EXPECT_EQ(KwCreateDialogTemplateEx(h, NULL, NULL, &cb), nullptr);
    EXPECT_EQ(KwCreateDialogTemplateEx(h, &d, NULL, &cb), nullptr);  // items promised, none given
    EXPECT_EQ(KwCreateDialogTemplate(h, NULL, NULL), nullptr);
}

TEST_F(DialogTemplateTest, TruncatedTemplatesAreRefusedWithoutReadingPastThem)
{
    std::vector<BYTE> classic = ClassicBytes();
    const BYTE data[3] = {9, 8, 7};
    KWDLGTEMPLATE d = {};
    d.style = DS_SETFONT | WS_POPUP;
    d.cItems = 2;
    d.pszTitle = L"T";
    d.pszFace = L"Tahoma";
    d.wPointSize = 9;
    KWDLGITEMTEMPLATE it[2] = {};
    // Three bytes of data leave the next item off its DWORD boundary, so the cuts below also fall
    // inside the data and inside the padding.
    it[0] = {0, 0, WS_CHILD, 0, 0, 1, 1, 1, L"Button", L"b", sizeof(data), data};
    it[1] = {0, 0, WS_CHILD, 0, 0, 1, 1, 2, MAKEINTRESOURCEW(0x80), MAKEINTRESOURCEW(999), 0, NULL};
    WORD cbEx = 0;
    Block<DLGTEMPLATE> ex;
    ex.p = KwCreateDialogTemplateEx(h, &d, it, &cbEx);
    ASSERT_NE(ex.p, nullptr);
    // The classic block is rounded up by the allocator: find its real end.
    Block<KWDLGTEMPLATE> probe;
    // The whole block must map first, or the search for its end would start from a size that is
    // already refused.
    ASSERT_NE(KwMapDialogTemplate(reinterpret_cast<LPCDLGTEMPLATEW>(classic.data()), (DWORD)classic.size(), &probe.p),
              0u);

    std::vector<BYTE> exBytes(reinterpret_cast<BYTE *>(ex.p), reinterpret_cast<BYTE *>(ex.p) + cbEx);
    // The exact end of the classic template: its last item ends with the creation-data word.
    DWORD cbClassic = (DWORD)classic.size();
    // Takes off one byte at a time while the shorter copy still maps. The loop stops at the first
    // refusal, which leaves the smallest size that is accepted.
    while (cbClassic > 2) {
        Block<KWDLGTEMPLATE> m;
        GuardedCopy g(classic.data(), cbClassic - 1);
        if (!KwMapDialogTemplate(g.get(), cbClassic - 1, &m.p))
            break;
        --cbClassic;
    }
    for (const std::vector<BYTE> *t : {&classic, &exBytes}) {
        DWORD full = t == &classic ? cbClassic : (DWORD)t->size();
        {
            // The exact size must be accepted right against the guard page. Otherwise the refusals
            // below would prove nothing.
            GuardedCopy g(t->data(), full);
            Block<KWDLGTEMPLATE> m;
            ASSERT_NE(KwMapDialogTemplate(g.get(), full, &m.p), 0u);
        }
        // Tries each shorter length. A read of even one byte past the cut hits the guard page and
        // faults instead of passing unnoticed.
        for (DWORD cb = 1; cb < full; ++cb) {
            SCOPED_TRACE(cb);
            GuardedCopy g(t->data(), cb);
            // Starts as a value that is not null, so a refusal has to clear the pointer itself.
            KWDLGTEMPLATE *m = reinterpret_cast<KWDLGTEMPLATE *>(1);
            EXPECT_EQ(KwMapDialogTemplate(g.get(), cb, &m), 0u);
            EXPECT_EQ(m, nullptr);
        }
    }
}

TEST_F(DialogTemplateTest, TemplatesThatLieAreRefused)
{
    std::vector<BYTE> classic = ClassicBytes(WS_POPUP);  // no font block: the caption ends the header
    // Classic header: style, extended style, item count at byte 8.
    auto mapOf = [](std::vector<BYTE> b) {
        GuardedCopy g(b.data(), (DWORD)b.size());
        KWDLGTEMPLATE *m = nullptr;
        DWORD r = KwMapDialogTemplate(g.get(), (DWORD)b.size(), &m);
        KwGlobalFree(m);
        return r;
    };
    ASSERT_NE(mapOf(classic), 0u);

    std::vector<BYTE> more = classic;
    more[8] = 4;  // one item more than there is
    EXPECT_EQ(mapOf(more), 0u);
    // Sets both bytes of the count, which then claims 65535 items.
    more[8] = 0xFF, more[9] = 0xFF;
    EXPECT_EQ(mapOf(more), 0u);

    // The creation-data word of a lone item: 1 cannot count itself, larger ones run past the end.
    KWSIMPLEDLG sd = {};
    sd.style = WS_POPUP;
    sd.cItems = 1;
    KWSIMPLEDLGITEM one = {WS_CHILD, 0, 0, 0, 1, 1, 1, MAKEINTRESOURCEW(0x80), L"ab"};
    Block<DLGTEMPLATE> t;
    t.p = KwCreateDialogTemplate(h, &sd, &one);
    ASSERT_NE(t.p, nullptr);
    // Header 18 + menu 2 + class 2 + caption 2 = 24; item 18 + class 4 + "ab" 6 = 28; data word at 52.
    std::vector<BYTE> b(reinterpret_cast<BYTE *>(t.p), reinterpret_cast<BYTE *>(t.p) + 54);
    ASSERT_EQ(b[52], 0);
    ASSERT_NE(mapOf(b), 0u);
    for (WORD w : {1, 3, 0x7FFF}) {
        SCOPED_TRACE(w);
        std::vector<BYTE> c = b;
        memcpy(&c[52], &w, 2);
        EXPECT_EQ(mapOf(c), 0u);
    }
    // A classic size word of 4 counts itself and two bytes of data.
    std::vector<BYTE> c = b;
    c[52] = 4;
    c.push_back(0xAB);
    c.push_back(0xCD);
    {
        GuardedCopy g(c.data(), (DWORD)c.size());
        Block<KWDLGTEMPLATE> m;
        ASSERT_NE(KwMapDialogTemplate(g.get(), (DWORD)c.size(), &m.p), 0u);
        const KWDLGITEMTEMPLATE *item = Items(m.p);
        // The classic size word includes its own two bytes, so 4 gives 2. The extended layout
        // counts the data alone, and the mapped record uses that meaning for both.
        ASSERT_EQ(item->cbData, 2);
        EXPECT_EQ(static_cast<const BYTE *>(item->pData)[0], 0xAB);
        EXPECT_EQ(static_cast<const BYTE *>(item->pData)[1], 0xCD);
    }

    // A title that never ends.
    std::vector<BYTE> noEnd(b.begin(), b.begin() + 22);
    for (int i = 0; i < 8; ++i)
        noEnd.push_back(i % 2 ? 0 : 'A');
    // With no items to read, the caption is what causes the refusal.
    noEnd[8] = 0;  // no items
    EXPECT_EQ(mapOf(noEnd), 0u);

    // An extended template of another version.
    WORD cb = 0;
    KWDLGTEMPLATE d = {};
    d.style = WS_POPUP;
    Block<DLGTEMPLATE> ex;
    ex.p = KwCreateDialogTemplateEx(h, &d, NULL, &cb);
    ASSERT_NE(ex.p, nullptr);
    std::vector<BYTE> v(reinterpret_cast<BYTE *>(ex.p), reinterpret_cast<BYTE *>(ex.p) + cb);
    ASSERT_NE(mapOf(v), 0u);
    // Changes the version word from 1 to 2. The 0xFFFF after it still marks the template as
    // extended, so it must be refused and not read as a classic one.
    v[0] = 2;
    EXPECT_EQ(mapOf(v), 0u);

    KWDLGTEMPLATE *m = reinterpret_cast<KWDLGTEMPLATE *>(1);
    // A null template, a size of 0 and a null output pointer are each refused with 0.
    EXPECT_EQ(KwMapDialogTemplate(NULL, 100, &m), 0u);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(KwMapDialogTemplate(ex.p, 0, &m), 0u);
    EXPECT_EQ(KwMapDialogTemplate(ex.p, cb, NULL), 0u);
}

} // namespace

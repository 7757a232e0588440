// Spread grid painting: pixels read back from the window after a real paint, classic and themed,
// and the tooltip that shows a cut cell text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls.h"

#include <commctrl.h>

namespace {

// SetUpTestSuite registers the owner's class alone, so this one must already be registered when
// Create makes a grid, or the ASSERT there fails.
const WCHAR kGridClass[] = L"kweditlistBld571SpreadClass";
const int kGridId = 78;

// F has to be the exact function pointer type, calling convention included, because the casts
// check nothing. Going through void * keeps the compiler from objecting to a cast between
// unrelated function types.
template <typename F> F UxTheme(const char *name)
{
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"UxTheme.dll"), name)));
}

// The data behind the three callbacks. Create stores its address in lOwnerData, so it has to
// outlive the grid; tests change its fields to decide what the next paint is told.
struct PaintOwner {
    UINT rows = 5;
    std::vector<std::wstring> texts;  // row-major, 3 columns; missing cells are empty
    std::vector<WORD> flags;          // the cells' flags, row-major like the texts
    bool skipRow1 = false;
    // CellText hands out a pointer to this buffer, so the text of one cell is overwritten by the
    // request for the next.
    WCHAR text[128] = {};
    KwSpreadRowInfo info = {L"", {}};
};

PaintOwner *Of(KwSpreadCallbacks *t) { return reinterpret_cast<PaintOwner *>(t->lOwnerData); }

UINT WINAPI RowCount(KwSpreadCallbacks *t) { return Of(t)->rows; }

// Answers from texts and flags by the row-major index: row 1, column 2 is entry 1 * 3 + 2 = 5. An
// index past the end of either vector gives an empty text or no flags, so a test fills in just the
// cells it needs. The returned cell is the one inside the table and is reused by the next call.
KwSpreadCell *WINAPI CellText(KwSpreadCallbacks *t, UINT row, UINT column, UINT)
{
    PaintOwner *o = Of(t);
    size_t i = static_cast<size_t>(row) * 3 + column;
    std::wstring s = i < o->texts.size() ? o->texts[i] : L"";
    // At most 127 characters are copied, so the last element keeps its initial zero and a longer
    // text is shortened but still terminated.
    wcsncpy(o->text, s.c_str(), 127);
    // Clearing the whole cell keeps the flags of the cell asked for before from leaking into this
    // one.
    t->cell = {};
    t->cell.pszText = o->text;
    t->cell.cchText = static_cast<int>(wcslen(o->text));
    if (i < o->flags.size()) t->cell.wFlags = o->flags[i];
    return &t->cell;
}

// With skipRow1 set, row 1 gets a structure whose first member is null, where the other rows get
// an empty string. That difference is how the owner says it has no information for a row.
KwSpreadRowInfo *WINAPI RowInfo(KwSpreadCallbacks *t, UINT row)
{
    static KwSpreadRowInfo blank = {nullptr, {}};
    return Of(t)->skipRow1 && row == 1 ? &blank : &Of(t)->info;
}

COLORREF Sys(int i) { return GetSysColor(i); }

// A "Header" theme of the test's own: a box is one colour, another when pressed, with a mark along
// its right edge, so a box copied at a stale width or from a stale theme shows at once.
int g_themeCalls = 0;
// Variables, not constants, because a test repaints with another box colour to imitate a theme
// change; FakeLook puts g_boxColour back for the next test.
COLORREF g_boxColour = RGB(200, 40, 40), g_pressedColour = RGB(40, 160, 40);
const COLORREF kBoxEdge = RGB(20, 20, 220);

void FillSolid(HDC hdc, const RECT &rc, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(hdc, &rc, b);
    DeleteObject(b);
}

// Stands in for DrawThemeBackground with the same signature. Counting the calls lets a test tell a
// box drawn by the theme from one copied out of the grid's own store.
HRESULT WINAPI FakeHeaderBox(HTHEME, HDC hdc, int, int state, const RECT *rc, const RECT *)
{
    ++g_themeCalls;
    FillSolid(hdc, *rc, state == 3 ? g_pressedColour : g_boxColour);
    // FillRect leaves out the right and bottom edges, so this marks a single pixel column: a box
    // from x 0 to 80 gets its mark at x 79.
    FillSolid(hdc, {rc->right - 1, rc->top, rc->right, rc->bottom}, kBoxEdge);
    return S_OK;
}

// A copy of a window's client area, row by row from the top. Two shots of equal size can be
// compared whole through px.
struct Shot {
    int w = 0, h = 0;
    std::vector<DWORD> px;
    COLORREF At(int x, int y) const
    {
        // CLR_INVALID equals no RGB colour, so a sample outside the picture fails an equality
        // check and adds nothing to Count. An inequality check does hold there, so its point must
        // lie inside.
        if (x < 0 || y < 0 || x >= w || y >= h) return CLR_INVALID;
        // A 32-bit DIB pixel has red in bits 16 to 23, while a COLORREF has it in the low byte.
        // The pixel 0x00C82828 thus becomes RGB(200, 40, 40), which is 0x002828C8.
        DWORD p = px[static_cast<size_t>(y) * w + x];
        return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
    // The right and bottom edges are excluded, as in GDI, so {x, y, x + 10, y + 1} looks at ten
    // pixels of one line.
    int Count(const RECT &rc, COLORREF c) const
    {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                if (At(x, y) == c) ++n;
        return n;
    }
};

// Reads what the window shows now and causes no painting, so the caller must have brought the
// window up to date first.
Shot Grab(HWND hwnd)
{
    Shot s;
    RECT rc;
    GetClientRect(hwnd, &rc);
    s.w = rc.right;
    s.h = rc.bottom;
    HDC dc = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = s.w;
    // A negative height makes the rows run from the top down, which is the order Shot::At indexes
    // them in.
    bi.bmiHeader.biHeight = -s.h;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so the bits are exactly w * h DWORDs and can be copied in
    // one go.
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, s.w, s.h, dc, 0, 0, SRCCOPY);
    // GDI may batch the BitBlt; without the flush the bits could be read before the copy has
    // reached them.
    GdiFlush();
    // The bits belong to the DIB section and go away with DeleteObject, so they are copied out
    // before that.
    s.px.assign(static_cast<DWORD *>(bits), static_cast<DWORD *>(bits) + static_cast<size_t>(s.w) * s.h);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(hwnd, dc);
    return s;
}

// KW_PAINT_DUMP=folder keeps each grabbed picture as a BMP, for looking at a failure.
void Dump(const Shot &s, const char *name)
{
    char folder[MAX_PATH];
    // Zero means the variable is not set, which is the normal run: nothing is written.
    if (!GetEnvironmentVariableA("KW_PAINT_DUMP", folder, MAX_PATH)) return;
    std::string path = std::string(folder) + "\\" + name + ".bmp";
    // Paint passes the test's name, so a test that paints several times overwrites its file and
    // the last picture remains.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The picture is just an aid, so a file that cannot be created does not fail the test.
    if (f == INVALID_HANDLE_VALUE) return;
    BITMAPFILEHEADER fh = {};
    BITMAPINFOHEADER ih = {};
    ih.biSize = sizeof ih;
    ih.biWidth = s.w;
    ih.biHeight = -s.h;
    ih.biPlanes = 1;
    ih.biBitCount = 32;
    // The letters BM, the signature of a bitmap file, in little-endian order.
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    // The headers take 14 + 40 = 54 bytes, so a picture of 400 by 300 pixels makes a file of
    // 480000 + 54 = 480054 bytes.
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(s.px.size() * 4);
    DWORD written;
    WriteFile(f, &fh, sizeof fh, &written, nullptr);
    WriteFile(f, &ih, sizeof ih, &written, nullptr);
    WriteFile(f, s.px.data(), static_cast<DWORD>(s.px.size() * 4), &written, nullptr);
    CloseHandle(f);
}

// Empties the thread's message queue and returns without waiting, so that what a test posted or
// caused is handled before it looks at the result.
void Pump()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A test first picks a look with Look or FakeLook, then calls Create, then compares the pixels
// that Paint returns. Look has to come before Create because a change of look replaces the theme
// data and flags that the grid's measures and drawing depend on. A test may destroy its grid and
// go round again, provided it sets grid to null.
class SpreadPaint : public ::testing::Test {
protected:
    // One window for the whole suite and the parent of each grid. A test that changes it must put
    // it back.
    static HWND s_owner;
    PaintOwner owner;
    HWND grid = nullptr;
    // The grid gets the address of this table, so it is a member and not a local of Create;
    // TearDown destroys the grid while it still exists.
    KwSpreadCallbacks table = {};
    KwSpreadColumn columns[3] = {};
    // Three zero-terminated strings in one buffer, found by their offsets: "One" and its zero fill
    // 0 to 3, so "Two" starts at 4 and "Three" at 8.
    WCHAR headers[32] = L"One\0Two\0Three";
    XPTHEMEDATA theme = {};
    bool fakeTheme = false;
    // The process's theme flags as SetUp found them; Look(true) and TearDown set them again.
    DWORD props = 0;
    // Measures reported by the grid, zero until Create has run and read anew each time it does.
    int header = 0, rowHeight = 0, rowHeaderWidth = 0;

    static void SetUpTestSuite()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KwGridPaintOwner";
        RegisterClassW(&wc);
        // Visible, because the pixels are read back from the screen, and at 420 by 320 larger than
        // the 400 by 300 grid, so the grid is not clipped by its parent.
        s_owner = CreateWindowExW(0, L"KwGridPaintOwner", L"owner", WS_POPUP | WS_VISIBLE, 20, 20, 420, 320, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    static void TearDownTestSuite()
    {
        DestroyWindow(s_owner);
        s_owner = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_owner);
        props = UxTheme<DWORD(WINAPI *)(void)>("GetThemeAppProperties")();
    }

    // themed false: the classic look; true: the system's (skips when visual styles are off).
    bool Look(bool themed)
    {
        // A test may change its look halfway, so the data of the last call is released before
        // theme is filled again.
        XPTheme_Cleanup(&theme);
        // The flags belong to the whole process and must be set before the initialization that
        // opens themes under them.
        UxTheme<void(WINAPI *)(DWORD)>("SetThemeAppProperties")(themed ? props : 0);
        EXPECT_EQ(0, XPTheme_Initialize(&theme, s_owner, TRUE));
        // The classic look needs no theme and so is always available. The themed one needs an open
        // header theme; a false result lets the test skip instead of fail.
        return !themed || (theme.bActive && theme.hTheme[XPTHEME_HEADER]);
    }

    // The classic look but for the headers, which come from FakeHeaderBox.
    void FakeLook()
    {
        ASSERT_TRUE(Look(false));
        theme.bActive = 1;
        // Any value but null will do: FakeHeaderBox ignores its handle, and the drawing pointer is
        // replaced on the next line.
        theme.hTheme[XPTHEME_HEADER] = reinterpret_cast<HTHEME>(static_cast<UINT_PTR>(0x4B57));
        theme.pfnDrawThemeBackground = FakeHeaderBox;
        fakeTheme = true;
        g_themeCalls = 0;
        g_boxColour = RGB(200, 40, 40);
    }

    // Makes the grid, connects it to owner and gives it three columns. Widths are in eighths of
    // the width of "0", so the usual 80 is ten digits wide and 24 is three.
    void Create(DWORD style, short width0 = 80)
    {
        grid = CreateWindowExW(0, kGridClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 400, 300, s_owner,
                               reinterpret_cast<HMENU>(kGridId), GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, grid);
        table.lOwnerData = reinterpret_cast<LONG_PTR>(&owner);
        table.pfnGetRowCount = RowCount;
        table.pfnGetCellText = CellText;
        table.pfnGetRowInfo = RowInfo;
        SendMessageW(grid, KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
        const WORD offsets[3] = {0, 4, 8};
        for (int i = 0; i < 3; ++i) {
            columns[i].sWidthSpec = i == 0 ? width0 : 80;
            columns[i].wFlags = KWSPCOL_LEFT;
            columns[i].wHeaderOffset = offsets[i];
        }
        // The set itself is a local, but the columns and headers it points to are members and stay
        // valid after Create returns.
        KwSpreadColumnSet set = {3, 3, 0, columns, headers};
        SendMessageW(grid, KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
        SendMessageW(grid, KWSPM_REFRESH, 0, 0);
        // The focus and tooltip tests depend on the owner being the active window.
        SetForegroundWindow(s_owner);
        SetActiveWindow(s_owner);
        // Pending painting and messages are finished first, so the measures below come from a
        // settled grid. Theme calls made by this painting count in g_themeCalls too.
        UpdateWindow(grid);
        Pump();
        KwSpreadMetrics m = {};
        SendMessageW(grid, KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
        header = m.cyColumnHeader;
        rowHeaderWidth = m.cxRowHeader;
        rowHeight = static_cast<int>(SendMessageW(grid, KWSPM_GETROWHEIGHT, 0, 0));
    }

    // Forces a full repaint, background included, and returns only what that paint left.
    // UpdateWindow sends WM_PAINT directly, so the picture is complete before Grab reads it.
    Shot Paint()
    {
        InvalidateRect(grid, nullptr, TRUE);
        UpdateWindow(grid);
        Shot s = Grab(grid);
        Dump(s, ::testing::UnitTest::GetInstance()->current_test_info()->name());
        return s;
    }

    // The rectangle ends one pixel short of the column's full width, and the vertical grid line
    // lies at x = right. A column 80 pixels wide therefore has right - left = 79.
    RECT Column(UINT c)
    {
        RECT rc = {};
        SendMessageW(grid, KWSPM_GETCOLUMNRECT, c, reinterpret_cast<LPARAM>(&rc));
        return rc;
    }

    // Row k's cells in the classic look: below the header's frame line, one row height apart.
    int RowTop(int k) const { return header + k * rowHeight; }

    // The grid goes first, while the table, texts and theme it uses still exist.
    void TearDown() override
    {
        if (grid) DestroyWindow(grid);
        Pump();
        if (fakeTheme) {
            // The made-up handle must not reach the system's CloseThemeData.
            theme.hTheme[XPTHEME_HEADER] = nullptr;
            theme.bActive = 0;
        }
        XPTheme_Cleanup(&theme);
        // Put back for the whole process, so that the next test's SetUp saves the real flags and
        // not this test's.
        UxTheme<void(WINAPI *)(DWORD)>("SetThemeAppProperties")(props);
        XPTheme_Default(0);
    }
};

HWND SpreadPaint::s_owner;

// The owner has rows 0 to 4, so row 7 is in the empty space below. A row's line is its last pixel
// row: with a header of 20 and rows of 17, RowTop(1) is 37 and the line under row 0 is at y 36.
TEST_F(SpreadPaint, ClassicHeadersAndSolidGridLines)
{
    ASSERT_TRUE(Look(false));
    Create(KWSPS_HLINES | KWSPS_VLINES | KWSPS_SOLIDLINES);
    ASSERT_GT(header, 0);
    ASSERT_GT(rowHeaderWidth, 0);
    Shot s = Paint();
    RECT c1 = Column(1);
    int mid = (c1.left + c1.right) / 2;
    EXPECT_EQ(Sys(COLOR_BTNFACE), s.At(mid, 2)) << "header face";
    EXPECT_EQ(Sys(COLOR_WINDOWFRAME), s.At(mid, header - 1)) << "header frame line";
    EXPECT_EQ(Sys(COLOR_WINDOWFRAME), s.At(c1.left - 1, 3)) << "line between headers";
    EXPECT_EQ(Sys(COLOR_BTNHIGHLIGHT), s.At(c1.left, 3)) << "raised box";
    EXPECT_EQ(Sys(COLOR_BTNFACE), s.At(3, RowTop(1) + 2)) << "row header face";
    // Grid lines: below each row and at each column's right edge.
    EXPECT_EQ(COLORREF(0xC0C0C0), s.At(mid, RowTop(1) - 1));
    EXPECT_EQ(COLORREF(0xC0C0C0), s.At(c1.right, RowTop(2) + rowHeight / 2));
    EXPECT_EQ(Sys(COLOR_WINDOW), s.At(c1.right - 2, RowTop(2) + 1));
    // Empty rows below the last one keep the lines.
    EXPECT_EQ(COLORREF(0xC0C0C0), s.At(c1.right, RowTop(7) + 2));
}

TEST_F(SpreadPaint, DottedLinesAlternate)
{
    ASSERT_TRUE(Look(false));
    Create(KWSPS_HLINES);
    Shot s = Paint();
    RECT c1 = Column(1);
    // The last pixel row of row 1, where its line is.
    int y = RowTop(2) - 1;
    // Both colours are counted because the test does not fix which pixel the pattern starts on;
    // the neighbours compared below show that the dots are one pixel wide.
    int black = s.Count({c1.left, y, c1.right, y + 1}, 0);
    int white = s.Count({c1.left, y, c1.right, y + 1}, 0xFFFFFF);
    EXPECT_GT(black, 10);
    EXPECT_GT(white, 10);
    EXPECT_NE(s.At(c1.left + 4, y), s.At(c1.left + 5, y));
}

// An owner that asks for row lines gets the line under the row it answers for.
LRESULT CALLBACK LineUnderRowTwo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NOTIFY) {
        const KwSpreadNotify *n = reinterpret_cast<const KwSpreadNotify *>(lParam);
        if (n->hdr.code == KWSPN_DRAWROWLINE) return n->uRow == 2 ? 1 : 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(SpreadPaint, AskedRowLinesLieUnderTheRowTheOwnerAnswersFor)
{
    ASSERT_TRUE(Look(false));
    // The owner is shared by the suite, so its procedure is replaced for this test's painting and
    // put back before the checks.
    LONG_PTR old = SetWindowLongPtrW(s_owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LineUnderRowTwo));
    Create(KWSPS_HLINES | KWSPS_SOLIDLINES);
    SendMessageW(grid, KWSPM_SETEXSTYLE, KWSPX_ASKROWLINES, 0);
    Shot s = Paint();
    SetWindowLongPtrW(s_owner, GWLP_WNDPROC, old);
    RECT c1 = Column(1);
    int mid = (c1.left + c1.right) / 2;
    EXPECT_EQ(COLORREF(0xC0C0C0), s.At(mid, RowTop(3) - 1)) << "under row 2";
    EXPECT_NE(COLORREF(0xC0C0C0), s.At(mid, RowTop(2) - 1)) << "under row 1";
    EXPECT_NE(COLORREF(0xC0C0C0), s.At(mid, RowTop(4) - 1)) << "under row 3";
}

TEST_F(SpreadPaint, SelectionColoursFollowTheFocus)
{
    ASSERT_TRUE(Look(false));
    Create(KWSPS_MULTIROW | KWSPS_MULTICOLUMN);
    // The focus has to be in place before the paint, since it decides between the highlight
    // colours and the grey ones.
    SetFocus(grid);
    SendMessageW(grid, KWSPM_SETCURCELL, 1, 0);
    SendMessageW(grid, KWSPM_EXTENDSEL, 2, 1);
    Pump();
    ASSERT_EQ(grid, GetFocus());
    // The low word is the row and the high word the column. Extending the range must leave the
    // current cell at (1, 0), because the samples below rely on which cell is framed.
    UINT cur = static_cast<UINT>(SendMessageW(grid, KWSPM_GETCURSEL, 0, 0));
    ASSERT_EQ(1u, LOWORD(cur));
    ASSERT_EQ(0u, HIWORD(cur));
    RECT c0 = Column(0), c1 = Column(1);
    Shot s = Paint();
    // The range runs from (1, 0) to (2, 1); (1, 0) is current: framed, not highlighted.
    EXPECT_EQ(Sys(COLOR_HIGHLIGHT), s.At(c1.right - 3, RowTop(1) + 2));
    EXPECT_EQ(Sys(COLOR_HIGHLIGHT), s.At(c0.right - 3, RowTop(2) + 2));
    EXPECT_EQ(Sys(COLOR_HIGHLIGHT), s.At(c1.right - 3, RowTop(2) + 2));
    EXPECT_EQ(Sys(COLOR_WINDOW), s.At(c0.right - 3, RowTop(1) + 3));
    EXPECT_EQ(Sys(COLOR_WINDOWFRAME), s.At(c0.left, RowTop(1) + 3)) << "current-cell frame";
    EXPECT_EQ(Sys(COLOR_WINDOW), s.At(c0.right - 3, RowTop(3) + 2));

    // The selection stays as it was; without the focus it turns to the button face colour, and the
    // current cell is coloured like the rest of the range.
    SetFocus(s_owner);
    Pump();
    s = Paint();
    EXPECT_EQ(Sys(COLOR_BTNFACE), s.At(c0.right - 3, RowTop(1) + 2));
    EXPECT_EQ(Sys(COLOR_BTNFACE), s.At(c1.right - 3, RowTop(2) + 3));
    EXPECT_EQ(Sys(COLOR_BTNFACE), s.At(c0.left, RowTop(1) + 3)) << "no frame without the focus";
}

TEST_F(SpreadPaint, SingleCellModeHighlightsOnlyTheCurrentCellWithAFocusRectangle)
{
    ASSERT_TRUE(Look(false));
    Create(KWSPS_ROWSELECT | KWSPS_MULTIROW);
    SetFocus(grid);
    SendMessageW(grid, KWSPM_SETCURCELL, 1, 1);
    SendMessageW(grid, KWSPM_EXTENDSEL, 3, 1);
    Pump();
    ASSERT_EQ(grid, GetFocus());
    RECT c1 = Column(1);
    Shot s = Paint();
    // The current row is read back, not assumed, since extending the selection may have moved it.
    UINT cur = static_cast<UINT>(SendMessageW(grid, KWSPM_GETCURSEL, 0, 0));
    int k = static_cast<int>(LOWORD(cur));
    EXPECT_EQ(Sys(COLOR_HIGHLIGHT), s.At(c1.right - 4, RowTop(k) + 3));
    // A row from the requested range 1 to 3 that is not current: row 2 if the current one is 1,
    // otherwise row 1.
    int other = k == 1 ? 2 : 1;
    EXPECT_EQ(Sys(COLOR_WINDOW), s.At(c1.right - 4, RowTop(other) + 3));
    // The dotted focus rectangle leaves both colours along the cell's top edge.
    RECT edge = {c1.left, RowTop(k), c1.right, RowTop(k) + 1};
    // Neither colour may cover the whole edge: in a cell 79 pixels wide, 6 to 73 of them must have
    // the highlight colour.
    EXPECT_GT(s.Count(edge, Sys(COLOR_HIGHLIGHT)), 5);
    EXPECT_LT(s.Count(edge, Sys(COLOR_HIGHLIGHT)), c1.right - c1.left - 5);
}

TEST_F(SpreadPaint, SortMarkAppearsInTheSortColumn)
{
    ASSERT_TRUE(Look(false));
    Create(0);
    RECT c0 = Column(0);
    // Two pixels are trimmed from each side to keep the raised box's own edges out of the count,
    // so shadow-coloured pixels in here come from the mark.
    RECT inner = {c0.left + 2, 2, c0.right - 2, header - 2};
    Shot plain = Paint();
    EXPECT_EQ(0, plain.Count(inner, Sys(COLOR_BTNSHADOW)));
    SendMessageW(grid, KWSPM_SETSORTMARK, 1, 0);
    Shot down = Paint();
    EXPECT_GE(down.Count(inner, Sys(COLOR_BTNSHADOW)), 7);
    SendMessageW(grid, KWSPM_SETSORTMARK, 0, 0);
    Shot up = Paint();
    EXPECT_GE(up.Count(inner, Sys(COLOR_BTNSHADOW)), 5);
    EXPECT_NE(down.px, up.px);
    RECT c1 = Column(1);
    RECT inner1 = {c1.left + 2, 2, c1.right - 2, header - 2};
    EXPECT_EQ(0, up.Count(inner1, Sys(COLOR_BTNSHADOW)));
}

// Red is painted straight onto the window behind the grid's back, so whatever is still red after
// the next paint was not touched by it.
TEST_F(SpreadPaint, ARowWithoutRowInformationIsLeftAlone)
{
    ASSERT_TRUE(Look(false));
    owner.skipRow1 = true;
    Create(0);
    RECT c1 = Column(1);
    Paint();
    HDC dc = GetDC(grid);
    RECT all;
    GetClientRect(grid, &all);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(grid, dc);
    // Without erasing, or the background would wipe out the red. Paint erases, which is why Grab
    // is called directly here.
    InvalidateRect(grid, nullptr, FALSE);
    UpdateWindow(grid);
    Shot s = Grab(grid);
    EXPECT_EQ(Sys(COLOR_WINDOW), s.At(c1.right - 3, RowTop(0) + 3));
    EXPECT_EQ(RGB(255, 0, 0), s.At(c1.right - 3, RowTop(1) + 3));
    EXPECT_EQ(Sys(COLOR_WINDOW), s.At(c1.right - 3, RowTop(2) + 3));
}

TEST_F(SpreadPaint, ThemedHeadersDifferFromClassicOnes)
{
    ASSERT_TRUE(Look(false));
    Create(0);
    RECT c1 = Column(1);
    RECT strip = {c1.left, 0, c1.right, header};
    Shot classic = Paint();
    int classicFrame = classic.Count(strip, Sys(COLOR_WINDOWFRAME));
    DestroyWindow(grid);
    // Set to null at once, because the test may end at the skip below and TearDown would then
    // destroy the window a second time.
    grid = nullptr;
    if (!Look(true)) GTEST_SKIP() << "visual styles are off in this prefix";
    // Overwrites header and rowHeight with the themed measures, so the classic strip and its count
    // were taken before.
    Create(0);
    Shot themed = Paint();
    // The classic box has a black frame line under it; the themed box has none, and the rows start a pixel higher.
    EXPECT_GE(classicFrame, c1.right - c1.left - 1);
    EXPECT_NE(classic.At((c1.left + c1.right) / 2, header - 1), themed.At((c1.left + c1.right) / 2, header - 1));
    EXPECT_EQ(Sys(COLOR_WINDOW), themed.At(c1.right - 3, header - 1));
    RECT body = {c1.left, header + 2, c1.right, header + rowHeight - 2};
    EXPECT_EQ(classic.Count(body, Sys(COLOR_WINDOW)) > 0, themed.Count(body, Sys(COLOR_WINDOW)) > 0);
}


// ---- kept header boxes and the kept column header strip

TEST_F(SpreadPaint, HeaderBoxesComeFromTheThemeOncePerSizeAndState)
{
    FakeLook();
    Create(KWSPS_MULTIROW);
    Shot first = Paint();
    RECT c1 = Column(1);
    EXPECT_EQ(g_boxColour, first.At(c1.left + 3, 3)) << "column header";
    EXPECT_EQ(kBoxEdge, first.At(c1.right - 1, 3));
    EXPECT_EQ(g_boxColour, first.At(2, header + 2 * rowHeight + 2)) << "row header";
    // The corner, three columns, the space after them, the row headers' one size, and the current
    // cell's column and row pressed.
    EXPECT_GT(g_themeCalls, 0);
    // The sum is 1 + 3 + 1 + 1 + 2 = 8. It covers all calls since FakeLook, the painting inside
    // Create included.
    EXPECT_LE(g_themeCalls, 8);

    g_themeCalls = 0;
    Shot again = Paint();
    // A repaint with nothing changed must use the kept boxes alone and still give the same
    // picture.
    EXPECT_EQ(0, g_themeCalls);
    EXPECT_EQ(first.px, again.px);

    // The cell (2, 1) made current presses its row's and its column's headers.
    SetFocus(grid);
    SendMessageW(grid, KWSPM_SETCURCELL, 2, 1);
    Pump();
    // Reset after the pump, so boxes drawn while the selection moved are not counted.
    g_themeCalls = 0;
    Shot pressed = Paint();
    EXPECT_EQ(g_pressedColour, pressed.At(2, header + 2 * rowHeight + 2));
    EXPECT_EQ(g_boxColour, pressed.At(2, header + 3 * rowHeight + 2));
    EXPECT_EQ(g_pressedColour, pressed.At(c1.left + 3, 3));
    EXPECT_LE(g_themeCalls, 1) << "only column 1's pressed box is new";
}

// After each change the kept strip and boxes must look as a drawing from nothing does
// (WM_THEMECHANGED drops what is kept).
TEST_F(SpreadPaint, KeptHeadersShowEveryChange)
{
    // The changes pile up: each is applied on top of the ones before it. A plain function pointer
    // takes no captures, so the grid is passed in.
    struct Change {
        const char *name;
        void (*apply)(HWND grid);
    };
    const Change changes[] = {
        {"sort mark", [](HWND g) { SendMessageW(g, KWSPM_SETSORTMARK, 1, 1); }},
        {"sort direction", [](HWND g) { SendMessageW(g, KWSPM_SETSORTMARK, 1, 0); }},
        {"header text in place",
         [](HWND g) {
             KwSpreadColumnSet set = {};
             SendMessageW(g, KWSPM_GETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
             // Written straight into the header text, "Two" becoming "Xwo", with no message about
             // new columns. The grid has to notice the difference at its next paint.
             set.pszHeaders[set.pColumns[1].wHeaderOffset] = L'X';
             InvalidateRect(g, nullptr, TRUE);
         }},
        {"column selected",
         [](HWND g) {
             SetFocus(g);
             SendMessageW(g, KWSPM_SETCURCELL, 1, 2);
         }},
        {"width in place",
         [](HWND g) {
             KwSpreadColumn *cols = reinterpret_cast<KwSpreadColumn *>(SendMessageW(g, KWSPM_GETCOLUMNS, 0, 0));
             // Again no message tells of the new width; the repaint alone must find that the kept
             // strip no longer fits.
             cols[0].sPixelWidth = static_cast<short>(cols[0].sPixelWidth - 17);
             InvalidateRect(g, nullptr, TRUE);
         }},
        {"disabled", [](HWND g) { EnableWindow(g, FALSE); }},
    };
    for (bool themed : {false, true}) {
        if (themed) FakeLook();
        else ASSERT_TRUE(Look(false));
        Create(KWSPS_MULTIROW | KWSPS_MULTICOLUMN);
        // Fills what the grid keeps, so that even the first change meets something that could be
        // stale.
        Paint();
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(themed ? "themed, " : "classic, ") + change.name);
            change.apply(grid);
            Pump();
            // This picture has to come before WM_THEMECHANGED; taken after it, both would be fresh
            // drawings and the comparison would prove nothing.
            Shot kept = Paint();
            SendMessageW(grid, WM_THEMECHANGED, 0, 0);
            Shot fresh = Paint();
            EXPECT_EQ(fresh.px, kept.px);
        }
        DestroyWindow(grid);
        grid = nullptr;
        Pump();
    }
}

TEST_F(SpreadPaint, KeptHeaderBoxesGoWithAThemeChangeAndAWidthChange)
{
    FakeLook();
    Create(0);
    Paint();
    // Taken before the width changes, so the checks at the end can name the old edges.
    RECT c0 = Column(0), c1 = Column(1);
    int rowHeaderY = header + rowHeight + 2;

    // Another theme with the same handles: only WM_THEMECHANGED tells.
    g_boxColour = RGB(230, 200, 0);
    SendMessageW(grid, WM_THEMECHANGED, 0, 0);
    Shot retheme = Paint();
    EXPECT_EQ(g_boxColour, retheme.At(c1.left + 3, 3)) << "column header";
    EXPECT_EQ(g_boxColour, retheme.At(3, 3)) << "corner";
    EXPECT_EQ(g_boxColour, retheme.At(2, rowHeaderY)) << "row header";

    // Column 0 grows by 9 pixels: its box and the ones after it are boxes of new sizes and places.
    KwSpreadColumn *cols = reinterpret_cast<KwSpreadColumn *>(SendMessageW(grid, KWSPM_GETCOLUMNS, 0, 0));
    cols[0].sPixelWidth = static_cast<short>(cols[0].sPixelWidth + 9);
    InvalidateRect(grid, nullptr, TRUE);
    g_themeCalls = 0;
    Shot wider = Paint();
    EXPECT_GT(g_themeCalls, 0);
    // The mark sits at right - 1 and moves 9 pixels, to right + 8: with an old right of 79 it goes
    // from x 78 to x 87.
    EXPECT_EQ(kBoxEdge, wider.At(c0.right + 8, 3)) << "column 0's new right edge";
    EXPECT_EQ(g_boxColour, wider.At(c0.right - 1, 3)) << "column 0's old right edge";
    EXPECT_EQ(kBoxEdge, wider.At(c1.right + 8, 3)) << "column 1's new right edge";
    EXPECT_EQ(g_boxColour, wider.At(c1.right - 1, 3));
}

// ---- cell texts

// Cells of one left-aligned column as wide as the text needs, and one pixel less: the first shows
// the whole text, the second its cut form; whether measured or not, the edge is the same.
TEST_F(SpreadPaint, TextsAreCutExactlyWhereTheyStopFitting)
{
    ASSERT_TRUE(Look(false));
    HDC dc = GetDC(nullptr);
    // The texts are measured in the font the grid is expected to draw with; in another font the
    // widths worked out below would not be the real limits.
    HGDIOBJ old = SelectObject(dc, KwGetUIFont(100));
    SIZE zero = {};
    GetTextExtentPoint32W(dc, L"0", 1, &zero);
    const wchar_t *const texts[] = {L"Note", L"Control Change", L"W", L"00:01:02:03", L"\u03a9\u03bc\u03ad\u03b3\u03b1",
                                    L"Sch\u00f6ne Gr\u00fc\u00dfe"};
    for (const wchar_t *text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
        SIZE size = {};
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
        // Entry 3 is row 1, column 0, so the row under test is not the one holding the current
        // cell at the start.
        owner.texts = {L"", L"", L"", text, L"", L""};
        auto shoot = [&](int pixels, Shot *shot, RECT *cell) {
            short spec = 1;  // widths are given in eighths of "0"
            while (MulDiv(spec, zero.cx, 8) < pixels) ++spec;
            Create(0, spec);
            *cell = Column(0);
            // A "0" wider than 8 pixels makes some widths unreachable, and one pixel decides this
            // test, so the width must match exactly.
            ASSERT_EQ(pixels, cell->right - cell->left + 1);
            *shot = Paint();
            DestroyWindow(grid);
            grid = nullptr;
        };
        // The text starts 3 pixels into its cell, which then holds exactly its width.
        Shot wide, exact, cut;
        RECT w, e, c;
        // With 40 pixels to spare this is the uncut reference for the other two.
        shoot(size.cx + 40, &wide, &w);
        shoot(size.cx + 3, &exact, &e);
        shoot(size.cx + 2, &cut, &c);
        int x = e.left + 3;
        RECT textBox = {x, RowTop(1), x + size.cx, RowTop(2) - 1};
        bool same = true, differs = false;
        for (int y = textBox.top; y < textBox.bottom; ++y)
            for (int px = textBox.left; px < textBox.right; ++px) {
                // Every pixel must agree for the text to count as whole, while a single differing
                // pixel is enough to show the cut.
                same = same && exact.At(px, y) == wide.At(px, y);
                differs = differs || cut.At(px, y) != wide.At(px, y);
            }
        EXPECT_TRUE(same) << "a text that fits is drawn whole";
        EXPECT_TRUE(differs) << "a text one pixel too wide is cut";
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

// A check box cell: the box, then its text to the right, which must not paint over the box.
TEST_F(SpreadPaint, ACheckBoxCellKeepsItsBoxBesideItsText)
{
    ASSERT_TRUE(Look(false));
    owner.texts = {L"", L"", L"", L"checked", L"", L""};
    owner.flags = {0, 0, 0, KWSPC_BUTTON | DFCS_CHECKED, 0, 0};
    Create(0, 160);
    KwSpreadColumn *cols = reinterpret_cast<KwSpreadColumn *>(SendMessageW(grid, KWSPM_GETCOLUMNS, 0, 0));
    // Create gives its columns left alignment only, so the check box flag is added to the grid's
    // columns afterwards and shows at the next paint.
    cols[0].wFlags |= KWSPCOL_CHECKBOX;
    Shot s = Paint();
    RECT c0 = Column(0);
    // The box: a square as tall as the cell, half a cell height into it.
    int h = rowHeight;
    // With a row height of 16 and c0.left at 30, the box runs from x 39 to 55 and is 14 pixels
    // high inside the cell, an area of 224. More than 8 of those must differ from the window
    // colour.
    RECT box = {c0.left + 1 + h / 2, RowTop(1) + 1, c0.left + 1 + h / 2 + h, RowTop(1) + h - 1};
    int window = s.Count(box, Sys(COLOR_WINDOW));
    int area = (box.right - box.left) * (box.bottom - box.top);
    EXPECT_LT(window, area - 8) << "the check box's frame and mark are there";
    RECT none = {c0.left + 1 + h / 2, RowTop(2) + 1, c0.left + 1 + h / 2 + h, RowTop(2) + h - 1};
    EXPECT_EQ(area, s.Count(none, Sys(COLOR_WINDOW))) << "a cell without the button flag has no box";
}

// ---- the tooltip of a cut text

HWND FindTip(HWND grid)
{
    // Walks the top-level tooltip windows, each search resuming after the last one found. A
    // tooltip without tools is passed over, so null means that no tip is set up for the grid, even
    // if the window still exists.
    HWND tip = nullptr;
    while ((tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) != nullptr)
        // A popup made for a child is owned by the child's top-level window.
        if ((GetWindow(tip, GW_OWNER) == grid || GetWindow(tip, GW_OWNER) == GetAncestor(grid, GA_ROOT)) &&
            SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0) > 0)
            return tip;
    return nullptr;
}

std::wstring TipText(HWND tip, HWND grid)
{
    WCHAR buffer[256] = {};
    TTTOOLINFOW ti = {};
    // The size without the structure's last field, which older versions of the common controls do
    // not accept.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = grid;
    // A tool is identified by window and id together; here the grid's handle serves as both. If no
    // tool matches, the zeroed buffer comes back as an empty text.
    ti.uId = reinterpret_cast<UINT_PTR>(grid);
    ti.lpszText = buffer;
    SendMessageW(tip, TTM_GETTEXTW, 255, reinterpret_cast<LPARAM>(&ti));
    return buffer;
}

TEST_F(SpreadPaint, TooltipShowsTheWholeTextOfACutCell)
{
    ASSERT_TRUE(Look(false));
    owner.texts = {L"a rather long text that cannot fit", L"short", L"", L"x", L"y", L"z"};
    Create(KWSPS_TOOLTIPS, 24);
    SetForegroundWindow(s_owner);
    SetActiveWindow(s_owner);
    ASSERT_EQ(s_owner, GetActiveWindow());
    RECT c0 = Column(0), c1 = Column(1);
    // Sending the message directly means the grid has handled it when hover returns. The real
    // pointer is moved to the same spot, in screen coordinates, so that a query for its position
    // agrees with the message.
    auto hover = [&](int x, int y) {
        POINT p = {x, y};
        ClientToScreen(grid, &p);
        SetCursorPos(p.x, p.y);
        SendMessageW(grid, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    };
    hover(c0.left + 5, RowTop(0) + 4);
    HWND tip = FindTip(grid);
    ASSERT_NE(nullptr, tip);
    EXPECT_EQ(L"a rather long text that cannot fit", TipText(tip, grid));
    EXPECT_TRUE(IsWindowVisible(tip));

    hover(c1.left + 5, RowTop(0) + 4);  // "short" fits its column
    EXPECT_EQ(nullptr, FindTip(grid));

    // While the grid holds the capture the cell is refused, and stays refused until the pointer moves on.
    SetCapture(grid);
    hover(c0.left + 5, RowTop(0) + 4);
    EXPECT_EQ(nullptr, FindTip(grid));
    ReleaseCapture();
    hover(c0.left + 6, RowTop(0) + 5);
    EXPECT_EQ(nullptr, FindTip(grid));
    // Going to another cell and back ends the refusal; the move by one pixel above stayed in the
    // same cell and did not.
    hover(c1.left + 5, RowTop(1) + 4);
    owner.texts[3] = L"x";
    hover(c0.left + 5, RowTop(0) + 4);
    EXPECT_NE(nullptr, FindTip(grid));

    DestroyWindow(grid);
    grid = nullptr;
    Pump();
    // With the grid gone FindTip has no owner to go by, so the visibility of all top-level
    // tooltips is checked.
    HWND left = nullptr;
    while ((left = FindWindowExW(nullptr, left, L"tooltips_class32", nullptr)) != nullptr)
        EXPECT_FALSE(IsWindowVisible(left)) << "a tooltip outlived its grid";
}

// A tip shown over a cell that a scroll then moves away is taken down by the next paint.
TEST_F(SpreadPaint, ATipOverACellScrolledAwayGoesAtThePaint)
{
    ASSERT_TRUE(Look(false));
    // More rows than the window can show, so that there is something to scroll.
    owner.rows = 40;
    owner.texts = {L"a rather long text that cannot fit", L"", L"", L"x", L"", L""};
    Create(KWSPS_TOOLTIPS | WS_VSCROLL, 24);
    SetForegroundWindow(s_owner);
    SetActiveWindow(s_owner);
    RECT c0 = Column(0);
    POINT p = {c0.left + 5, RowTop(0) + 4};
    ClientToScreen(grid, &p);
    SetCursorPos(p.x, p.y);
    SendMessageW(grid, WM_MOUSEMOVE, 0, MAKELPARAM(c0.left + 5, RowTop(0) + 4));
    ASSERT_NE(nullptr, FindTip(grid));
    // No mouse message follows the scroll, so the paint alone has to find that the cell under the
    // pointer has changed.
    SendMessageW(grid, KWSPM_SETTOPROW, 1, 0);  // "x" comes under the pointer, and fits
    UpdateWindow(grid);
    EXPECT_EQ(nullptr, FindTip(grid));
}

}  // namespace

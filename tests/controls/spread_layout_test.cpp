// Spread grid: keyboard navigation and extension, scrolling, hit tests and rectangles, column
// widths and moves, in-place editing driven by keys, and the clipboard commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "controls/spread_internal.h"

#include "tests/controls/spread_fixture.h"

namespace {

using namespace kwspreadtest;

// What the owner's key filter, clipboard formats and commands were asked.
struct CommandOwner {
    // CmdFilterKey returns this for each key it is asked about. With 0 the key goes on to the
    // grid; the cases of TypingStartsEditingOnlyWhereAllowed that set 1 expect no edit to open.
    int filterAnswer = 0;
    std::vector<UINT> filtered;      // keys given to FilterKey
    std::vector<UINT> formatCalls;   // messages given to GetClipboardFormats
    std::vector<UINT> commands;      // messages given to Command
    // Filled by CmdCommand for copy and cut only, in the order the grid asks, so a test can check
    // which format was rendered first as well as which ones were.
    std::vector<UINT> renderedFormats;
    std::vector<UINT> offered;       // formats offered for copy, cut and paste
    std::vector<UINT> availableFor;  // messages answered nonzero with no formats (undo, clear)
    LRESULT commandFlags = 0;        // repaint flags for paste, clear and the rest
    std::string pasted;              // bytes handed over by a paste
    UINT pastedFormat = 0;
    UINT clearFormatsFirst = 0;      // the first format of the array that comes with the clear after a cut
};

// The base fixture keeps its FakeOwner in lOwnerData, so this second record travels in dwOwner2[0]
// of the same table. Make stores the address there before it installs the callbacks that read it.
CommandOwner *Cmd(KwSpreadCallbacks *t) { return reinterpret_cast<CommandOwner *>(t->dwOwner2[0]); }

// The key is recorded before the answer is given, so a test can tell "asked and let through" from
// "not asked at all" when the answer is 0.
int WINAPI CmdFilterKey(KwSpreadCallbacks *t, KwSpreadRange *, UINT, WPARAM key, LPARAM)
{
    Cmd(t)->filtered.push_back(static_cast<UINT>(key));
    return Cmd(t)->filterAnswer;
}

// For copy, cut and paste it writes the offered formats in their order, up to capacity, and
// returns how many it wrote: two offers with a capacity of 1 give 1, and a null array gives 0. For
// other messages the result is only a yes or no, and the array is left alone.
int WINAPI CmdFormats(KwSpreadCallbacks *t, KwSpreadRange *, UINT *formats, int capacity, UINT msg)
{
    CommandOwner *o = Cmd(t);
    o->formatCalls.push_back(msg);
    if (msg == WM_COPY || msg == WM_CUT || msg == WM_PASTE) {
        int n = 0;
        for (UINT f : o->offered)
            if (formats && n < capacity) formats[n++] = f;
        return n;
    }
    for (UINT m : o->availableFor)
        if (m == msg) return 1;
    return 0;
}

// What the arguments and the result mean depends on the message. Copy and cut read one format
// through p1 and return a global memory handle; paste reads the format through p1 and a data block
// through p2; paste, clear and the rest return commandFlags.
LRESULT WINAPI CmdCommand(KwSpreadCallbacks *t, KwSpreadRange *, LPARAM p1, LPARAM p2, UINT msg)
{
    CommandOwner *o = Cmd(t);
    o->commands.push_back(msg);
    if (msg == WM_COPY || msg == WM_CUT) {
        UINT format = *reinterpret_cast<const UINT *>(p1);
        o->renderedFormats.push_back(format);
        char text[32];
        // wsprintfA returns the length without the terminator, so n + 1 bytes are allocated and
        // copied. For format 1 the text is "data 1", 6 characters in 7 bytes, which lets the copy
        // test read the block as a C string.
        int n = wsprintfA(text, "data %u", format);
        // SetClipboardData needs memory allocated with GMEM_MOVEABLE. The handle is returned and
        // not freed here, because the system owns a block once the clipboard has taken it.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n + 1);
        memcpy(GlobalLock(h), text, n + 1);
        GlobalUnlock(h);
        return reinterpret_cast<LRESULT>(h);
    }
    if (msg == WM_PASTE) {
        o->pastedFormat = *reinterpret_cast<const UINT *>(p1);
        // Matches the layout that p2 points to: the bytes and their count. The explicit count
        // matters because pasted data need not end in a zero; the paste test puts five bytes
        // without one on the clipboard.
        struct Block { const char *data; DWORD size; };
        const Block *block = reinterpret_cast<const Block *>(p2);
        o->pasted.assign(block->data, block->size);
    }
    // The array is optional for a clear, so p1 is tested before it is read.
    if (msg == WM_CLEAR && p1) o->clearFormatsFirst = *reinterpret_cast<const UINT *>(p1);
    return o->commandFlags;
}

// Sets the thread's Shift and Ctrl state as GetKeyState reads it; restores it at the end.
class KeyState {
public:
    // The high bit, 0x80, marks a key as down. The general and the left-hand codes are set
    // together so that code asking for either one gets the same answer. The other entries keep
    // their saved values.
    KeyState(bool shift, bool ctrl)
    {
        GetKeyboardState(saved_);
        BYTE keys[256];
        memcpy(keys, saved_, sizeof keys);
        keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? 0x80 : 0;
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    ~KeyState()
    {
        // The four entries are cleared in the saved table before it goes back, so Shift and Ctrl
        // are up afterwards even if they were down when the object was made. No later key press in
        // the test inherits a modifier.
        saved_[VK_SHIFT] = saved_[VK_LSHIFT] = saved_[VK_CONTROL] = saved_[VK_LCONTROL] = 0;
        SetKeyboardState(saved_);
    }

private:
    BYTE saved_[256];
};

// Separate bits, so that a key can carry both: kCtrl | kShift is 3, as the redo case in
// CommandKeys uses it.
enum : unsigned { kShift = 1, kCtrl = 2 };

struct Key {
    UINT vk;
    unsigned mods;
};

// The clipboard is shared by the whole desktop and can be held open by another process, so opening
// is tried up to 20 times, 10 ms apart, about 200 ms in all. Emptying it sends WM_DESTROYCLIPBOARD
// to the window that owned the contents, which CopyPlacesEveryRenderedFormat relies on.
void OpenAndEmptyClipboard(HWND owner)
{
    for (int i = 0; i < 20 && !OpenClipboard(owner); ++i) Sleep(10);
    EmptyClipboard();
    CloseClipboard();
}

// Adds the key filter, clipboard and command callbacks to the base grid. Tests drive it in two
// ways: Press sends a key straight to the grid under a chosen modifier state, and Type posts one
// through the message queue so that characters and focus changes follow. Results are read back
// through messages and from the two owner records.
class SpreadLayout : public SpreadGrid {
protected:
    // The framework builds a new fixture for each test, so the record starts empty there. Make
    // does not reset it, so a test that loops over cases has to clear the vectors it checks.
    CommandOwner cmd;

    // A grid of 20 rows and 3 columns with the command callbacks installed too.
    void Make(DWORD style, UINT exStyle = 0)
    {
        // Create destroys any earlier grid and installs the three standard columns, so a test can
        // call Make once per case. It has to come first because it also writes the base entries of
        // the table.
        Create(style);
        // The pointer is stored in a DWORD, which holds it whole only where pointers are 32 bits
        // wide.
        table.dwOwner2[0] = reinterpret_cast<DWORD>(&cmd);
        table.pfnFilterKey = CmdFilterKey;
        table.pfnGetClipboardFormats = CmdFormats;
        table.pfnCommand = CmdCommand;
        // On the first Make, Create sent the table before the command callbacks were in it, so the
        // completed table is sent again.
        Send(KWSPM_SETCALLBACKS, 0, reinterpret_cast<LPARAM>(&table));
        if (exStyle) Send(KWSPM_SETEXSTYLE, exStyle);
        UpdateWindow(grid);
        PumpMessages();
        // Drops what the setup itself caused, so that a test counts only the notifications of its
        // own actions.
        owner.notes.clear();
    }

    void Press(const Key &k, LPARAM keyData = 0)
    {
        // The object needs a name: an unnamed temporary would be destroyed at the end of its
        // statement, and the modifiers would be up again before the key is sent. As it stands they
        // are released after Send returns.
        KeyState state((k.mods & kShift) != 0, (k.mods & kCtrl) != 0);
        Send(WM_KEYDOWN, k.vk, keyData);
    }

    // A key as the keyboard delivers it: posted to the focus window and translated, so that
    // characters follow as WM_CHAR.
    void Type(UINT vk)
    {
        // Once an edit is open it holds the focus, so the next key goes to the edit and not to the
        // grid: Type('4') opens the edit and Type('2') is typed into it. GetFocus returns null
        // when no window of this thread has the focus, and then the grid gets the key.
        HWND focus = GetFocus();
        PostMessageW(focus ? focus : grid, WM_KEYDOWN, vk, 1);
        PumpMessages();
    }

    // The message packs the row into the low word and the column into the high word, so both come
    // back as 16-bit values. A header row therefore reads as KWSP_HEADER here, even where the grid
    // uses the 32-bit KWSP_WHOLEROW for it.
    UINT CurRow() { return LOWORD(Send(KWSPM_GETCURSEL)); }
    UINT CurColumn() { return HIWORD(Send(KWSPM_GETCURSEL)); }

    KwSpreadRange Range()
    {
        // The odd start value shows up in a failed comparison if the grid leaves a field
        // unwritten.
        KwSpreadRange r = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
        Send(KWSPM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }

    // The number of rows a page key moves by, read from the vertical scroll bar. It depends on the
    // row height and so on the font, which is why tests calculate with it and do not fix a number.
    int Page()
    {
        SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(grid, SB_VERT, &si);
        return static_cast<int>(si.nPage);
    }

    // Tests ask for the window each time and check IsWindowVisible, which is FALSE both for a null
    // handle and for a hidden edit, so they need not tell the two apart.
    HWND Edit() { return reinterpret_cast<HWND>(Send(KWSPM_GETEDITWINDOW)); }

    std::wstring EditText()
    {
        WCHAR text[64] = {};
        GetWindowTextW(Edit(), text, 64);
        return text;
    }

    void Focus()
    {
        // Activating the owner lets DefWindowProc give it the focus, so the grid takes the focus
        // afterwards. In the other order the keys posted by Type could go to the owner.
        SetForegroundWindow(owner.hwnd);
        SetFocus(grid);
    }

    void TearDown() override
    {
        // This has to run while the grid still exists. If the grid owns the clipboard, emptying it
        // sends the grid WM_DESTROYCLIPBOARD, which it passes on to CmdCommand. It also keeps one
        // test's formats from showing up in the next.
        OpenAndEmptyClipboard(owner.hwnd);
        SpreadGrid::TearDown();
    }
};

// ---- keyboard navigation

TEST_F(SpreadLayout, KeysMoveTheCurrentCell)
{
    const UINT H = KWSP_HEADER;
    struct Case {
        const char *name;
        DWORD style;
        UINT exStyle;
        UINT row, column;            // start
        std::vector<Key> keys;
        UINT wantRow, wantColumn;    // current cell
        KwSpreadRange wantRange;     // current range as stored
    } cases[] = {
        {"down", 0, 0, 2, 1, {{VK_DOWN, 0}}, 3, 1, {3, 1, 3, 1}},
        {"up", 0, 0, 2, 1, {{VK_UP, 0}}, 1, 1, {1, 1, 1, 1}},
        {"up at row 0 stays", 0, 0, 0, 1, {{VK_UP, 0}}, 0, 1, {0, 1, 0, 1}},
        {"up at row 0 into the column header", KWSPS_COLUMNSELECT | KWSPS_ROWSELECT, 0, 0, 1, {{VK_UP, 0}}, H, 1,
         {H, 1, H, 1}},
        {"down out of the column header", KWSPS_COLUMNSELECT | KWSPS_ROWSELECT, 0, 0, 1,
         {{VK_UP, 0}, {VK_DOWN, 0}}, 0, 1, {0, 1, 0, 1}},
        {"left at column 0 stays", 0, 0, 2, 0, {{VK_LEFT, 0}}, 2, 0, {2, 0, 2, 0}},
        {"left at column 0 into the row header", KWSPS_ROWSELECT | KWSPS_COLUMNSELECT, 0, 2, 0, {{VK_LEFT, 0}}, 2, H,
         {2, H, 2, H}},
        {"right stops at the last column", 0, 0, 2, 2, {{VK_RIGHT, 0}}, 2, 2, {2, 2, 2, 2}},
        {"down stops at the append row", 0, 0, 19, 1, {{VK_DOWN, 0}, {VK_DOWN, 0}}, 20, 1, {20, 1, 20, 1}},
        {"home", 0, 0, 5, 2, {{VK_HOME, 0}}, 0, 0, {0, 0, 0, 0}},
        {"ctrl+home", 0, 0, 5, 2, {{VK_HOME, kCtrl}}, 0, 0, {0, 0, 0, 0}},
        {"end", 0, 0, 5, 0, {{VK_END, 0}}, 19, 2, {19, 2, 19, 2}},
        {"ctrl+end", 0, 0, 5, 0, {{VK_END, kCtrl}}, 19, 2, {19, 2, 19, 2}},
        {"page up stops at row 0", 0, 0, 2, 0, {{VK_PRIOR, 0}}, 0, 0, {0, 0, 0, 0}},
        {"page down stops at the append row", 0, 0, 15, 0, {{VK_NEXT, 0}}, 20, 0, {20, 0, 20, 0}},
        {"tab", 0, 0, 3, 0, {{VK_TAB, 0}}, 3, 1, {3, 1, 3, 1}},
        {"tab wraps to the next row", 0, 0, 3, 2, {{VK_TAB, 0}}, 4, 0, {4, 0, 4, 0}},
        {"tab at the end stays on the last row", 0, 0, 19, 2, {{VK_TAB, 0}}, 19, 0, {19, 0, 19, 0}},
        {"shift+tab", 0, 0, 3, 1, {{VK_TAB, kShift}}, 3, 0, {3, 0, 3, 0}},
        {"shift+tab does not wrap", 0, 0, 3, 0, {{VK_TAB, kShift}}, 3, 0, {3, 0, 3, 0}},
        {"shift+tab never extends", KWSPS_MULTIROW | KWSPS_MULTICOLUMN, 0, 3, 2, {{VK_TAB, kShift}}, 3, 1,
         {3, 1, 3, 1}},
        {"shift+down without several rows moves", 0, 0, 2, 1, {{VK_DOWN, kShift}}, 3, 1, {3, 1, 3, 1}},
        {"shift+down extends", KWSPS_MULTIROW, 0, 2, 1, {{VK_DOWN, kShift}, {VK_DOWN, kShift}}, 2, 1, {2, 1, 4, 1}},
        {"shift+up extends backwards", KWSPS_MULTIROW, 0, 5, 1, {{VK_UP, kShift}, {VK_UP, kShift}}, 5, 1,
         {5, 1, 3, 1}},
        {"shift+right needs several columns", KWSPS_MULTIROW, 0, 2, 1, {{VK_DOWN, kShift}, {VK_RIGHT, kShift}}, 2, 1,
         {2, 1, 3, 1}},
        {"shift extends a block", KWSPS_MULTIROW | KWSPS_MULTICOLUMN, 0, 2, 0,
         {{VK_DOWN, kShift}, {VK_RIGHT, kShift}, {VK_RIGHT, kShift}}, 2, 0, {2, 0, 3, 2}},
        {"shift+end extends to the last cell", KWSPS_MULTIROW | KWSPS_MULTICOLUMN, 0, 2, 1, {{VK_END, kShift}}, 2, 1,
         {2, 1, 19, 2}},
        {"a plain key collapses the block", KWSPS_MULTIROW | KWSPS_MULTICOLUMN, 0, 2, 0,
         {{VK_DOWN, kShift}, {VK_RIGHT, 0}}, 2, 1, {2, 1, 2, 1}},
        {"several ranges: ctrl moves only the cell", KWSPS_MULTIROW, KWSPX_MULTIRANGE, 2, 1, {{VK_DOWN, kCtrl}}, 3, 1,
         {2, 1, 2, 1}},
        {"ctrl without several ranges resets", KWSPS_MULTIROW, 0, 2, 1, {{VK_DOWN, kCtrl}}, 3, 1, {3, 1, 3, 1}},
        {"alternative rules: shift moves the cell too", KWSPS_MULTIROW, KWSPX_ALTMOUSE, 2, 1,
         {{VK_DOWN, kShift}, {VK_DOWN, kShift}}, 4, 1, {2, 1, 4, 1}},
    };
    // Each case gets a grid of its own, so neither styles nor ranges carry over. The case name is
    // added to each check because the line number alone would not tell which row of the table
    // failed.
    for (const Case &c : cases) {
        Make(c.style, c.exStyle);
        Send(KWSPM_SETCURCELL, c.row, c.column);
        for (const Key &k : c.keys) Press(k);
        EXPECT_EQ(c.wantRow, CurRow()) << c.name;
        EXPECT_EQ(c.wantColumn, CurColumn()) << c.name;
        // Ranges are compared as stored, not sorted. Extending keeps the first corner as the
        // anchor and moves the last one: from row 5, two Shift+Up presses give {5, 1, 3, 1}, with
        // the current cell still at row 5.
        KwSpreadRange r = Range();
        EXPECT_EQ(c.wantRange.uFirstRow, r.uFirstRow) << c.name;
        EXPECT_EQ(c.wantRange.uFirstColumn, r.uFirstColumn) << c.name;
        EXPECT_EQ(c.wantRange.uLastRow, r.uLastRow) << c.name;
        EXPECT_EQ(c.wantRange.uLastColumn, r.uLastColumn) << c.name;
        // Holds for Ctrl with several ranges allowed too: moving only the current cell neither
        // adds nor removes a range.
        EXPECT_EQ(1, Send(KWSPM_GETRANGECOUNT)) << c.name;
    }
}

TEST_F(SpreadLayout, PageKeysMoveByThePage)
{
    Make(0);
    int page = Page();
    ASSERT_GT(page, 1);
    Press({VK_NEXT, 0});
    EXPECT_EQ(static_cast<UINT>(page), CurRow());
    Press({VK_NEXT, 0});
    // Rows 0 to 19 hold data and row 20 is the append row, where paging down stops. With a page of
    // 12 the second press would reach 24 and stays at 20; with a page of 8 it reaches 16.
    EXPECT_EQ(static_cast<UINT>(2 * page < 20 ? 2 * page : 20), CurRow());
    Send(KWSPM_SETCURCELL, page + 3, 1);
    Press({VK_PRIOR, 0});
    EXPECT_EQ(3u, CurRow());
    EXPECT_EQ(1u, CurColumn());
}

TEST_F(SpreadLayout, ExtendingNotifiesAndEndsEditing)
{
    Make(KWSPS_MULTIROW | KWSPS_EDITABLE);
    Focus();
    Send(KWSPM_SETCURCELL, 2, 1);
    Send(KWSPM_BEGINEDIT);
    ASSERT_TRUE(IsWindowVisible(Edit()));
    // Opening the edit sends notifications of its own; they are dropped so that the exact list
    // below holds only what the extension causes.
    owner.notes.clear();
    Press({VK_DOWN, kShift});
    EXPECT_EQ((std::vector<UINT>{KWSPN_SELCHANGED}), owner.Codes());
    EXPECT_FALSE(IsWindowVisible(Edit()));
    // A shift key that lands on the range's last corner again changes nothing.
    owner.notes.clear();
    // Without KWSPS_MULTICOLUMN the column cannot be extended, so the last corner stays at row 3,
    // column 1, and the range is the same as before.
    Press({VK_RIGHT, kShift});
    EXPECT_TRUE(owner.notes.empty());
}

TEST_F(SpreadLayout, ScrollingKeepsTheCurrentCellVisible)
{
    Make(0);
    int page = Page();
    for (int i = 0; i < 20; ++i) {
        Press({VK_DOWN, 0});
        UINT row = CurRow(), top = static_cast<UINT>(Send(KWSPM_GETTOPROW));
        EXPECT_LE(top, row) << i;
        // The limit is top + page and not one less, because a page is one row shorter than what
        // fits: the row at top + page is still in view.
        EXPECT_LE(row, top + page) << i;
        SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(grid, SB_VERT, &si);
        EXPECT_EQ(static_cast<int>(top), si.nPos) << i;
    }
    // The grid scrolls only as far as it must. With a page of 10, reaching the append row 20
    // leaves row 10 at the top, while End from the top goes to row 19 and leaves row 9 there.
    EXPECT_EQ(static_cast<UINT>(20 - page), Send(KWSPM_GETTOPROW));
    Press({VK_HOME, 0});
    EXPECT_EQ(0, Send(KWSPM_GETTOPROW));
    Press({VK_END, 0});
    EXPECT_EQ(19u, CurRow());
    EXPECT_EQ(static_cast<UINT>(19 - page), Send(KWSPM_GETTOPROW));
}

// A move repaints only what it changes: the two current cells, the header boxes whose pressed
// look follows the selection, what a scroll uncovers, the scroll bar. What it leaves on screen is
// what drawing the whole window again shows, themed and classic.
TEST_F(SpreadLayout, AMoveLeavesWhatAFullRepaintShows)
{
    struct Case {
        const char *name;
        UINT row, column;  // start, scrolled into view
        std::vector<Key> keys;
        bool wholeGrid = false;  // the selection is the whole grid before the keys
    } cases[] = {
        {"down inside the page", 2, 1, {{VK_DOWN, 0}}},
        {"down off the page's bottom scrolls a row", 99, 1, {{VK_DOWN, 0}}},  // 99: the page's last row
        {"up off the page's top scrolls back", 98, 0, {{VK_HOME, 0}, {VK_END, 0}, {VK_PRIOR, 0}, {VK_UP, 0}}},
        {"page down", 1, 1, {{VK_NEXT, 0}}},
        {"right to the next column's box", 3, 0, {{VK_RIGHT, 0}}},
        {"shift+down grows a block of rows", 3, 0, {{VK_DOWN, kShift}, {VK_DOWN, kShift}}},
        {"shift+right grows a block of columns", 3, 0, {{VK_RIGHT, kShift}}},
        {"up from a block of rows below", 3, 0, {{VK_DOWN, kShift}, {VK_DOWN, kShift}, {VK_DOWN, kShift}, {VK_UP, 0}}},
        {"down from a block of columns", 3, 0, {{VK_RIGHT, kShift}, {VK_RIGHT, kShift}, {VK_DOWN, 0}}},
        {"home from further down", 15, 2, {{VK_HOME, 0}}},
        {"the whole grid, then a cell", 4, 1, {{VK_DOWN, 0}}, true},
    };
    DWORD style = WS_VSCROLL | WS_HSCROLL | KWSPS_MULTIROW | KWSPS_MULTICOLUMN | KWSPS_HLINES | KWSPS_VLINES;
    for (bool classic : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(classic ? "classic, " : "themed, ") + c.name);
            Make(style);
            XPTHEMEDATA *theme = XPTheme_GetDefault();
            // The flag is changed through a pointer to theme data that does not belong to the
            // test, so the old value is kept and put back at the end of each case. Without a theme
            // both passes draw the same way, hence the null checks.
            DWORD active = theme ? theme->bActive : 0;
            if (classic && theme) theme->bActive = 0;
            Focus();
            // The page size is known only once the grid exists, so the table holds 99 as a marker.
            // With row 0 at the top, the row numbered Page() is the last one in view, and one step
            // down has to scroll.
            UINT row = c.row == 99 ? static_cast<UINT>(Page()) : c.row;
            Send(KWSPM_SETCURCELL, row, c.column);
            if (c.wholeGrid) {
                // A range with header values at both corners covers the whole grid. It is set
                // directly through the selection message, with the current cell inside it, because
                // the point is how the next key undoes it.
                KwSpreadRange all = {KWSP_HEADER, KWSP_HEADER, KWSP_HEADER, KWSP_HEADER};
                KwSpreadSelection sel = {0, 0, row, c.column, row, c.column, 1, &all};
                Send(KWSPM_SETSELECTION, 0, reinterpret_cast<LPARAM>(&sel));
            }
            // Draws everything once before the keys, so that a later difference can only come from
            // what the moves painted or failed to paint.
            RedrawnPixels(grid);
            for (const Key &k : c.keys) {
                Press(k);
                // Painting after each key keeps the moves apart. Without it the invalid areas of
                // several keys would merge into one larger repaint, which could hide a move that
                // invalidates too little.
                UpdateWindow(grid);
            }
            // The pixels have to be read before RedrawnPixels runs, because that call paints over
            // whatever the moves left behind.
            std::vector<DWORD> moved = WindowPixels(grid);
            std::vector<DWORD> full = RedrawnPixels(grid);
            RECT wr;
            GetWindowRect(grid, &wr);
            // The width is that of the window, not the client area, since the pictures include the
            // frame; FirstDifference needs it to turn an index into x and y.
            EXPECT_EQ("same", FirstDifference(moved, full, wr.right - wr.left));
            if (theme) theme->bActive = active;
        }
    }
}

// With several ranges Ctrl moves the current cell out of them; its frame, shown only with the
// focus, still comes and goes with the focus.
TEST_F(SpreadLayout, TheFocusRepaintsACurrentCellOutsideTheRanges)
{
    Make(WS_VSCROLL | KWSPS_MULTIROW | KWSPS_HLINES | KWSPS_VLINES, KWSPX_MULTIRANGE);
    Focus();
    Send(KWSPM_SETCURCELL, 2, 1);
    // Two steps take the current cell to row 4 while the range stays at row 2, so a whole row lies
    // between them and repainting the range alone would not touch the cell.
    Press({VK_DOWN, kCtrl});
    Press({VK_DOWN, kCtrl});
    ASSERT_EQ(4u, CurRow());
    UpdateWindow(grid);
    RECT wr;
    GetWindowRect(grid, &wr);
    // The focus is on the grid at this point, so the first pass takes it away and the second gives
    // it back; both repaints are checked.
    for (bool focus : {false, true}) {
        SetFocus(focus ? grid : owner.hwnd);
        UpdateWindow(grid);
        // Read in a statement of its own. The order in which function arguments are evaluated is
        // not fixed, so inside the call below the full redraw could run first.
        std::vector<DWORD> shown = WindowPixels(grid);
        EXPECT_EQ("same", FirstDifference(shown, RedrawnPixels(grid), wr.right - wr.left)) << focus;
    }
}

TEST_F(SpreadLayout, VerticalModelFromTheScrollingAreaHeight)
{
    // Set before Make, so that the new grid finds 100 rows the first time it asks for the count.
    owner.rows = 100;
    Make(0);
    KwSpreadMetrics m = {0x1, -1, 0, 0, 0, 0, 0};  // no append row
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    m.dwFlags = 0x1;
    m.iRowHeaderLimit = -1;
    Send(KWSPM_SETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    Send(KWSPM_SHOWSCROLLBARS, 0, 1);
    UpdateWindow(grid);
    int rh = static_cast<int>(Send(KWSPM_GETROWHEIGHT));
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    // Size the window so that the scrolling area is 200 pixels high.
    RECT client, window;
    GetClientRect(grid, &client);
    GetWindowRect(grid, &window);
    // The height the window needs beyond its client area. Adding it back below gives a client area
    // of exactly the column header plus 200 pixels, which the ASSERT confirms before anything is
    // derived from it.
    int frame = (window.bottom - window.top) - client.bottom;
    SetWindowPos(grid, nullptr, 0, 0, window.right - window.left, m.cyColumnHeader + 200 + frame,
                 SWP_NOMOVE | SWP_NOZORDER);
    UpdateWindow(grid);
    GetClientRect(grid, &client);
    ASSERT_EQ(m.cyColumnHeader + 200, client.bottom);
    int page = 200 / rh - 1;  // 10 for 18-pixel rows
    SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(grid, SB_VERT, &si);
    EXPECT_EQ(page, static_cast<int>(si.nPage));
    EXPECT_EQ(0, si.nMin);
    // A scroll bar's thumb can reach nMax - nPage + 1. With a page of 10 the highest top row is
    // 89, so the bar is given 89 + 10 - 1 = 98, and 98 - 10 + 1 is 89 again.
    EXPECT_EQ(99 - page + page - 1, si.nMax);  // maximum 99 - page, shown as maximum + page - 1

    // The scroll bar's own codes.
    struct Case { WPARAM code; int want; } cases[] = {
        {SB_LINEDOWN, 1}, {SB_LINEUP, 0}, {SB_LINEUP, 0}, {SB_PAGEDOWN, page}, {SB_PAGEUP, 0},
        {MAKEWPARAM(SB_THUMBTRACK, 50), 50}, {MAKEWPARAM(SB_THUMBPOSITION, 500), 99 - page}, {SB_LINEDOWN, 99 - page},
        {SB_ENDSCROLL, 99 - page}, {SB_TOP, 99 - page},
    };
    // The codes run one after another, each from where the last one stopped. With a page of 10: 1,
    // 0, 0 (already at the top), 10, 0, 50, then 500 is cut to 89. The last three leave 89 as it
    // is.
    for (const Case &c : cases) {
        Send(WM_VSCROLL, c.code);
        EXPECT_EQ(c.want, Send(KWSPM_GETTOPROW)) << LOWORD(c.code);
    }
}

// ---- hit tests and rectangles

TEST_F(SpreadLayout, HitTestsAtTheBoundaries)
{
    Make(0);
    KwSpreadMetrics m = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    int rh = static_cast<int>(Send(KWSPM_GETROWHEIGHT));
    RECT c0 = {}, c1 = {};
    Send(KWSPM_GETCOLUMNRECT, 0, reinterpret_cast<LPARAM>(&c0));
    Send(KWSPM_GETCOLUMNRECT, 1, reinterpret_cast<LPARAM>(&c1));
    // The pixel at cxRowHeader still belongs to the row header, and the right edge is part of the
    // column. With a header width of 20 and a column 80 wide, column 0 covers 21 to 100 and column
    // 1 begins at 101.
    EXPECT_EQ(m.cxRowHeader + 1, c0.left);
    EXPECT_EQ(m.cxRowHeader + columns[0].sPixelWidth, c0.right);
    EXPECT_EQ(c0.right + 1, c1.left);
    int yRow2 = m.cyColumnHeader + 2 * rh + 1;
    struct Case { int x, y; UINT row, column; } cases[] = {
        {m.cxRowHeader, yRow2, 2, KWSP_HEADER},
        {m.cxRowHeader + 1, yRow2, 2, 0},
        {c0.right, yRow2, 2, 0},
        {c0.right + 1, yRow2, 2, 1},
        {c1.right, yRow2, 2, 1},
        {c1.right + 1, yRow2, 2, 2},
        {c0.left, m.cyColumnHeader, KWSP_HEADER, 0},
        {c0.left, m.cyColumnHeader + 1, 0, 0},
        {c0.left, m.cyColumnHeader + rh - 1, 0, 0},
        {c0.left, m.cyColumnHeader + rh, 1, 0},
        {c0.left, m.cyColumnHeader + 40 * rh, 40, 0},  // rows are not limited to the count
    };
    // The table checks both sides of each edge. With a column header of 20 and 18-pixel rows, y =
    // 20 is the header, 21 to 37 is row 0, and 38 is already row 1.
    for (const Case &c : cases)
        EXPECT_EQ(MAKELONG(c.row, c.column), Send(KWSPM_HITTEST, c.x, c.y)) << c.x << "," << c.y;
    // The nearest boundary rounds at half a row and stops at the row count.
    EXPECT_EQ(0, LOWORD(Send(KWSPM_HITTESTBOUNDARY, c0.left, m.cyColumnHeader + rh / 2 - 1)));
    // With 18-pixel rows, offset 8 gives boundary 0 and offset 9 gives boundary 1. Writing it as
    // rh - rh / 2 makes it hold for odd heights too: for 17 the tested offsets are 7 and 9, and
    // the middle pixel is left open.
    EXPECT_EQ(1, LOWORD(Send(KWSPM_HITTESTBOUNDARY, c0.left, m.cyColumnHeader + rh - rh / 2)));
    EXPECT_EQ(20, LOWORD(Send(KWSPM_HITTESTBOUNDARY, c0.left, m.cyColumnHeader + 40 * rh)));

    // Scrolled: rows above the top row have no rectangle, the hit row counts from the top row.
    Send(KWSPM_SETTOPROW, 3);
    ASSERT_EQ(3, Send(KWSPM_GETTOPROW));
    EXPECT_EQ(MAKELONG(3, 0), Send(KWSPM_HITTEST, c0.left, m.cyColumnHeader + 1));
    // Start values no rectangle would have, so that an untouched structure can be told from one
    // that was filled in.
    RECT r = {-7, -7, -7, -7};
    Send(KWSPM_GETROWRECT, 2, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(-7, r.top);
    Send(KWSPM_GETROWRECT, 4, reinterpret_cast<LPARAM>(&r));
    // With row 3 at the top, row 4 is the second one in view: it begins one row height below the
    // column header, and its bottom is the last pixel before the next row.
    EXPECT_EQ(m.cyColumnHeader + rh, r.top);
    EXPECT_EQ(m.cyColumnHeader + 2 * rh - 1, r.bottom);
    Send(KWSPM_GETROWRECT, KWSP_HEADER, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(0, r.top);
}

// Eight wide columns, the first of them fixed, so that the grid scrolls sideways.
class SpreadWide : public SpreadLayout {
protected:
    // The grid works in the caller's array, as the pixel widths and column order that tests read
    // back from such arrays show. As a member it lives for the whole test.
    KwSpreadColumn wide[8] = {};

    void MakeWide(UINT fixed, DWORD style = 0)
    {
        Make(style);
        for (UINT i = 0; i < 8; ++i) {
            wide[i].sWidthSpec = 160;
            wide[i].wFlags = KWSPCOL_EDITABLE;
            wide[i].wHeaderOffset = 0;
            wide[i].dwColumnId = 200 + i;
        }
        KwSpreadColumnSet set = {8, 8, fixed, wide, headers};
        Send(KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
        Send(KWSPM_REFRESH);
        UpdateWindow(grid);
        PumpMessages();
    }

    // The horizontal position is a column index, not a distance in pixels: with one fixed column
    // it starts at 1, and one line step moves it by one column.
    int Left()
    {
        SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(grid, SB_HORZ, &si);
        return si.nPos;
    }
};

TEST_F(SpreadWide, ScrolledOutColumnsAreSkipped)
{
    MakeWide(1);
    SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(grid, SB_HORZ, &si);
    EXPECT_EQ(1, si.nMin);  // the first scrolled column
    ASSERT_GT(si.nMax, 1);
    Send(WM_HSCROLL, SB_LINEDOWN);
    Send(WM_HSCROLL, SB_LINEDOWN);
    // Two steps from column 1 make column 3 the first scrolled one, so columns 1 and 2 are out of
    // view and column 3 lies directly beside the fixed column 0.
    ASSERT_EQ(3, Left());
    RECT fixed = {}, third = {}, gone = {-7, -7, -7, -7};
    Send(KWSPM_GETCOLUMNRECT, 0, reinterpret_cast<LPARAM>(&fixed));
    Send(KWSPM_GETCOLUMNRECT, 3, reinterpret_cast<LPARAM>(&third));
    Send(KWSPM_GETCOLUMNRECT, 1, reinterpret_cast<LPARAM>(&gone));
    EXPECT_EQ(-7, gone.left);  // scrolled out: no rectangle
    EXPECT_EQ(fixed.right + 1, third.left);
    KwSpreadMetrics m = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    int y = m.cyColumnHeader + 1;
    EXPECT_EQ(MAKELONG(0, 0), Send(KWSPM_HITTEST, fixed.right, y));
    EXPECT_EQ(MAKELONG(0, 3), Send(KWSPM_HITTEST, fixed.right + 1, y));
    // A point to the right of the last column gives the column count, 8, one more than the last
    // valid index. Code that uses a hit as an index has to allow for it.
    EXPECT_EQ(MAKELONG(0, 8), Send(KWSPM_HITTEST, 2000, y));
}

TEST_F(SpreadWide, KeysScrollSidewaysButFixedColumnsStay)
{
    MakeWide(1);
    SCROLLINFO si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(grid, SB_HORZ, &si);
    int page = static_cast<int>(si.nPage);
    for (int i = 1; i < 8; ++i) {
        Press({VK_RIGHT, 0});
        int left = Left();
        EXPECT_EQ(static_cast<UINT>(i), CurColumn());
        EXPECT_LE(left, i) << i;
        // The page can be 0 when not even one scrolled column fits completely, so it counts as at
        // least 1 here.
        EXPECT_LT(i, left + (page > 0 ? page : 1) + 1) << i;
    }
    int atEnd = Left();
    EXPECT_GT(atEnd, 1);
    // The fixed column is always in view: going there keeps the position.
    Send(KWSPM_ENSUREVISIBLE, 0, 0);
    EXPECT_EQ(atEnd, Left());
    Press({VK_HOME, 0});
    EXPECT_EQ(atEnd, Left());
    EXPECT_EQ(0u, CurColumn());
    Press({VK_RIGHT, 0});  // column 1 lies left of the position: it becomes the position
    EXPECT_EQ(1, Left());
}

TEST_F(SpreadWide, SidewaysMovesLeaveWhatAFullRepaintShows)
{
    MakeWide(1, WS_VSCROLL | WS_HSCROLL | KWSPS_MULTIROW | KWSPS_MULTICOLUMN | KWSPS_HLINES | KWSPS_VLINES);
    Focus();
    Send(KWSPM_SETCURCELL, 2, 0);
    RedrawnPixels(grid);
    RECT wr;
    GetWindowRect(grid, &wr);
    // Right into the scrolled columns and off the page's right edge, a block back over the fixed
    // column, then a plain key that collapses it.
    const Key keys[] = {{VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_RIGHT, 0}, {VK_RIGHT, 0},
                        {VK_LEFT, kShift}, {VK_LEFT, kShift}, {VK_DOWN, kShift}, {VK_HOME, 0}, {VK_RIGHT, 0}};
    int step = 0;
    for (const Key &k : keys) {
        Press(k);
        UpdateWindow(grid);
        std::vector<DWORD> moved = WindowPixels(grid);
        EXPECT_EQ("same", FirstDifference(moved, RedrawnPixels(grid), wr.right - wr.left)) << "key " << step;
        ++step;
    }
    // The path along row 2 goes right from column 0 to 5, is extended with Shift back to column 3
    // and down a row, then Home goes to column 0 and the last key to column 1.
    EXPECT_EQ(1u, CurColumn());
}

// ---- column widths

TEST_F(SpreadLayout, ColumnWidthsFromSpecs)
{
    Make(0);
    KwSpreadInstance *sp = KwSpread_FromWindow(grid);
    ASSERT_NE(nullptr, sp);
    int zero = sp->sizeZero.cx;
    ASSERT_GT(zero, 0);
    RECT client;
    GetClientRect(grid, &client);
    // The width the columns can share: the client area without the row header.
    int avail = client.right - sp->rowHeaderWidth;

    // Fixed widths, per-mille shares of the rest, and the stretch column taking what remains.
    KwSpreadColumn cols[4] = {};
    cols[0].sWidthSpec = 80;
    cols[1].sWidthSpec = -250;
    cols[2].sWidthSpec = -250;
    cols[3].sWidthSpec = 0;
    cols[3].wFlags = KWSPCOL_STRETCH;
    KwSpreadColumnSet set = {4, 4, 0, cols, nullptr};
    Send(KWSPM_CALCWIDTHS, 0, reinterpret_cast<LPARAM>(&set));
    int fixed = MulDiv(80, zero, 8);
    // A negative spec is a share in thousandths of what the fixed columns leave. With 370 pixels
    // available and a "0" that is 7 wide, the fixed column is 70, each share is 250 / 1000 of 300,
    // which is 75, and the stretch column gets the remaining 150.
    int share = MulDiv(250, avail - fixed, 1000);
    EXPECT_EQ(fixed, cols[0].sPixelWidth);
    EXPECT_EQ(share, cols[1].sPixelWidth);
    EXPECT_EQ(share, cols[2].sPixelWidth);
    EXPECT_EQ(avail - fixed - 2 * share, cols[3].sPixelWidth);

    // Option B 0x8000 makes the last column the stretch column whatever the flags say.
    cols[3].wFlags = 0;
    // The flag now sits on column 1, so the two rules disagree: column 1 has to keep its plain
    // share and column 3 has to take the rest.
    cols[1].wFlags = KWSPCOL_STRETCH;
    Send(KWSPM_SETSTYLE, KWSPS_STRETCHLAST);
    Send(KWSPM_CALCWIDTHS, 0, reinterpret_cast<LPARAM>(&set));
    EXPECT_EQ(share, cols[1].sPixelWidth);
    EXPECT_EQ(avail - fixed - 2 * share, cols[3].sPixelWidth);
    Send(KWSPM_SETSTYLE, 0);

    // Overflowing fixed widths: the stretch column grows so that the last page is exactly full.
    int w = avail * 2 / 5;  // two columns fit, a third does not
    KwSpreadColumn over[4] = {};
    // Turns the wanted pixels into a spec in eighths of the width of "0". This rounds, so the
    // expected width is computed back from the spec on the next lines and w itself is not used.
    for (auto &c : over) c.sWidthSpec = static_cast<short>(MulDiv(w, 8, zero));
    int each = MulDiv(over[0].sWidthSpec, zero, 8);
    over[3].wFlags = KWSPCOL_STRETCH;
    KwSpreadColumnSet overSet = {4, 4, 0, over, nullptr};
    Send(KWSPM_CALCWIDTHS, 0, reinterpret_cast<LPARAM>(&overSet));
    EXPECT_EQ(each, over[0].sPixelWidth);
    // With 400 pixels available and a "0" that is 8 wide, each column is 160. Four of them
    // overflow; scrolled to the end, column 2 with 160 and the stretch column with 240 fill the
    // 400 exactly.
    EXPECT_EQ(avail - each, over[3].sPixelWidth);  // with column 2 it fills the width
    // ... unless option C 0x20 keeps the widths as specified.
    Send(KWSPM_SETEXSTYLE, KWSPX_KEEPVIEWFULL);
    Send(KWSPM_CALCWIDTHS, 0, reinterpret_cast<LPARAM>(&overSet));
    EXPECT_EQ(each, over[3].sPixelWidth);
}

TEST_F(SpreadLayout, SettingAColumnWidthKeepsItsKind)
{
    Make(0);
    KwSpreadInstance *sp = KwSpread_FromWindow(grid);
    int zero = sp->sizeZero.cx;
    ASSERT_GT(zero, 0);
    // A fixed column rounds to eighths of "0".
    KwSpread_SetColumnWidth(sp, 0, 3 * zero + 1);
    // The spec is rounded first and the pixel width is then computed from it. With a "0" that is 7
    // wide, 22 pixels become a spec of 25, and 25 gives 22 pixels again.
    EXPECT_EQ(MulDiv(3 * zero + 1, 8, zero), columns[0].sWidthSpec);
    EXPECT_EQ(MulDiv(columns[0].sWidthSpec, zero, 8), columns[0].sPixelWidth);
    // A per-mille column scales its share; zero pixels keep it a share.
    columns[1].sWidthSpec = -400;
    columns[1].sPixelWidth = 100;
    KwSpread_SetColumnWidth(sp, 1, 50);
    // The share changes in proportion to the pixels: -400 at 100 pixels becomes -200 at 50. At
    // zero pixels the same sum would give 0, which is no longer negative and so no longer a share;
    // the spec therefore stops at -1.
    EXPECT_EQ(-200, columns[1].sWidthSpec);
    EXPECT_EQ(50, columns[1].sPixelWidth);
    KwSpread_SetColumnWidth(sp, 1, 0);
    EXPECT_EQ(-1, columns[1].sWidthSpec);
    EXPECT_EQ(0, columns[1].sPixelWidth);
    KwSpread_SetColumnWidth(sp, 9, 50);  // no such column: nothing
}

// ---- moving columns

TEST_F(SpreadLayout, MovingColumnBlocks)
{
    Make(0);
    KwSpreadColumn five[5] = {};
    struct Case { UINT dest, first, last; std::vector<UINT> order; } cases[] = {
        {0, 3, 4, {3, 4, 0, 1, 2}},
        {5, 0, 1, {2, 3, 4, 0, 1}},
        {9, 1, 1, {0, 2, 3, 4, 1}},   // the destination is at most the count
        {4, 1, 2, {0, 3, 1, 2, 4}},
        {1, 1, 2, {0, 1, 2, 3, 4}},   // within the block: nothing
        {3, 1, 2, {0, 1, 2, 3, 4}},   // right after the block: nothing
        {0, 3, 9, {3, 4, 0, 1, 2}},   // the block ends at the last column
        {0, 7, 8, {0, 1, 2, 3, 4}},   // a block beyond the count: nothing
        {1, 3, 2, {0, 2, 3, 1, 4}},   // a backwards range is the same block
    };
    // The destination counts in the order before the move and names the column the block is put in
    // front of. For {4, 1, 2}, columns 1 and 2 go in front of the old column 4, giving 0, 3, 1, 2,
    // 4.
    for (const Case &c : cases) {
        // The move reorders the array itself, so it is filled again for each case; the ids then
        // show where each column went.
        for (UINT i = 0; i < 5; ++i) {
            five[i] = {};
            five[i].sWidthSpec = 40;
            five[i].dwColumnId = i;
        }
        KwSpreadColumnSet set = {5, 5, 0, five, headers};
        Send(KWSPM_SETCOLUMNS, 0, reinterpret_cast<LPARAM>(&set));
        ValidateRect(grid, nullptr);
        KwSpreadRange r = {0, c.first, 0, c.last};
        EXPECT_EQ(0, Send(KWSPM_MOVECOLUMNS, c.dest, reinterpret_cast<LPARAM>(&r)));
        std::vector<UINT> got;
        for (const auto &col : five) got.push_back(col.dwColumnId);
        EXPECT_EQ(c.order, got) << c.dest << " " << c.first << "-" << c.last;
    }
}

// ---- in-place editing from the keyboard

TEST_F(SpreadLayout, TypingStartsEditingOnlyWhereAllowed)
{
    struct Case { const char *name; DWORD style; WORD flags; int filter; UINT vk; bool edits; } cases[] = {
        {"a digit in an editable column", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 0, '7', true},
        {"a letter", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 0, 'Q', true},
        {"a keypad digit", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 0, VK_NUMPAD3, true},
        {"a function key", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 0, VK_F5, false},
        {"a column without the edit flag", KWSPS_EDITABLE, KWSPCOL_LEFT, 0, '7', false},
        {"a read-only column", KWSPS_EDITABLE, KWSPCOL_EDITABLE | KWSPCOL_READONLY, 0, '7', false},
        {"the owner filters the key", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 1, '7', false},
        {"F2", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 0, VK_F2, true},
        {"Enter", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 0, VK_RETURN, true},
        {"Space", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 0, VK_SPACE, true},
        {"F2 in a read-only column", KWSPS_EDITABLE, KWSPCOL_EDITABLE | KWSPCOL_READONLY, 0, VK_F2, false},
        {"Enter filtered", KWSPS_EDITABLE, KWSPCOL_EDITABLE, 1, VK_RETURN, false},
    };
    for (const Case &c : cases) {
        Make(c.style);
        Focus();
        // Changed after Make because Make installs the columns with their standard flags. No
        // message is needed: the grid reads the flags from this array when the key arrives.
        columns[1].wFlags = c.flags;
        cmd.filterAnswer = c.filter;
        Send(KWSPM_SETCURCELL, 4, 1);
        cmd.filtered.clear();
        Type(c.vk);
        EXPECT_EQ(c.edits, IsWindowVisible(Edit()) != FALSE) << c.name;
        // The filter is expected exactly once in each case, including those where the column's
        // flags or the key itself keep the edit closed.
        ASSERT_EQ(1u, cmd.filtered.size()) << c.name;
        EXPECT_EQ(c.vk, cmd.filtered[0]) << c.name;
        // Virtual key codes of digits and letters equal the character codes of the digits and
        // capitals. Without Shift a letter is typed in lower case, hence + 32: 'Q' is 81 and 'q'
        // is 113. The keypad digit and F2 have codes above 'Z' and are left out.
        if (c.edits && c.vk >= '0' && c.vk <= 'Z') {
            // The key typed replaces the selected cell text.
            std::wstring want(1, static_cast<WCHAR>(c.vk >= 'A' ? c.vk + 32 : c.vk));
            EXPECT_EQ(want, EditText()) << c.name;
        }
        if (c.edits && (c.vk == VK_F2 || c.vk == VK_RETURN)) {
            // F2 and Enter open the cell's own text unchanged; OwnerCellText builds "r4c1" for row
            // 4, column 1.
            EXPECT_EQ(L"r4c1", EditText()) << c.name;
        }
        if (c.edits && c.vk == VK_SPACE) {  // its character is typed
            EXPECT_EQ(L" ", EditText()) << c.name;
        }
    }
}

TEST_F(SpreadLayout, TypedTextReachesSetCellText)
{
    Make(KWSPS_EDITABLE);
    Focus();
    Send(KWSPM_SETCURCELL, 4, 1);
    Type('4');
    Type('2');
    // The first digit opened the edit and moved the focus there, so the second was posted to the
    // edit. Without this the text check below could pass or fail for the wrong reason.
    ASSERT_EQ(GetFocus(), Edit());
    EXPECT_EQ(L"42", EditText());
    owner.notes.clear();
    Type(VK_RETURN);
    EXPECT_EQ(L"42", owner.lastSetText);
    EXPECT_EQ(4u, owner.lastRow);
    EXPECT_EQ(1u, owner.lastColumn);
    EXPECT_TRUE(owner.Has(KWSPN_CELLEDITED));
    EXPECT_FALSE(IsWindowVisible(Edit()));
    EXPECT_EQ(grid, GetFocus());
    EXPECT_EQ(4u, CurRow());  // the main Enter stays on the cell

    // Typing and then restoring the old text still stores it.
    owner.lastSetText.clear();
    Type(VK_F2);
    SetWindowTextW(Edit(), L"x");
    // After both calls the text equals the one the edit opened with, so comparing the texts would
    // find no change. The value is stored because the edit was changed in between.
    SetWindowTextW(Edit(), L"r4c1");
    Type(VK_RETURN);
    EXPECT_EQ(L"r4c1", owner.lastSetText);

    // Esc cancels: nothing stored.
    owner.lastSetText.clear();
    Type('9');
    Type(VK_ESCAPE);
    EXPECT_TRUE(owner.lastSetText.empty());
    EXPECT_FALSE(IsWindowVisible(Edit()));

    // Keypad Enter stores and moves down.
    Type('5');
    // Bit 24 of the key data marks an extended key, which is how the keypad's Enter differs from
    // the main one; the low word is the repeat count, 1. Type passes plain 1, so this message is
    // posted by hand.
    PostMessageW(Edit(), WM_KEYDOWN, VK_RETURN, 0x1000001);
    PumpMessages();
    EXPECT_EQ(L"5", owner.lastSetText);
    EXPECT_EQ(5u, CurRow());

    // Tab and Down from the edit store and move on.
    Type('6');
    Type(VK_TAB);
    EXPECT_EQ(L"6", owner.lastSetText);
    // The keypad Enter had moved the cell to row 5, column 1, so Tab leads to column 2 of the same
    // row, and Down after that to row 6.
    EXPECT_EQ(MAKELONG(5, 2), Send(KWSPM_GETCURSEL));
    Type('8');
    Type(VK_DOWN);
    EXPECT_EQ(L"8", owner.lastSetText);
    EXPECT_EQ(MAKELONG(6, 2), Send(KWSPM_GETCURSEL));
}

TEST_F(SpreadLayout, CommitAppliesTheOwnersRepaintFlags)
{
    Make(KWSPS_EDITABLE);
    Focus();
    RECT client;
    GetClientRect(grid, &client);
    KwSpreadMetrics m = {};
    Send(KWSPM_GETMETRICS, 0, reinterpret_cast<LPARAM>(&m));
    struct Case { UINT flags; bool fromLeft, fromTop, fullWidth, fullHeight; } cases[] = {
        {KWSPR_CELL, false, false, false, false},
        {KWSPR_ROW | KWSPR_ROWHEADER, true, false, true, false},
        {KWSPR_COLUMN | KWSPR_COLUMNHEADER, false, true, false, true},
    };
    for (const Case &c : cases) {
        Send(KWSPM_SETCURCELL, 3, 1);
        Type('1');
        ASSERT_TRUE(IsWindowVisible(Edit()));
        RECT cell = {};
        Send(KWSPM_GETCOLUMNRECT, 1, reinterpret_cast<LPARAM>(&cell));
        // The two calls fill one rectangle between them: the column message gives left and right,
        // the row message top and bottom.
        Send(KWSPM_GETROWRECT, 3, reinterpret_cast<LPARAM>(&cell));
        UpdateWindow(grid);
        // Empties the update region, so that what GetUpdateRect returns below comes from ending
        // the edit alone.
        ValidateRect(grid, nullptr);
        owner.setAnswer = c.flags;
        Send(KWSPM_ENDEDIT);
        RECT u = {};
        ASSERT_TRUE(GetUpdateRect(grid, &u, FALSE)) << c.flags;
        // Where a flag does not widen the area, it is the cell with a margin of 2 pixels on each
        // side. The row flags stretch it from 0 to the right edge, the column flags from 0 to the
        // bottom.
        EXPECT_EQ(c.fromLeft ? 0 : cell.left - 2, u.left) << c.flags;
        EXPECT_EQ(c.fromTop ? 0 : cell.top - 2, u.top) << c.flags;
        EXPECT_EQ(c.fullWidth, u.right >= client.right - 1) << c.flags;
        EXPECT_EQ(c.fullHeight, u.bottom >= client.bottom - 1) << c.flags;
        if (!c.fullWidth) {
            EXPECT_EQ(cell.right + 2, u.right) << c.flags;
        }
        if (!c.fullHeight) {
            EXPECT_EQ(cell.bottom + 2, u.bottom) << c.flags;
        }
    }
    // Nothing changed: only the edit's place is repainted, and no notification 7.
    Send(KWSPM_SETCURCELL, 3, 1);
    Type('1');
    UpdateWindow(grid);
    ValidateRect(grid, nullptr);
    owner.setAnswer = 0;
    owner.notes.clear();
    Send(KWSPM_ENDEDIT);
    EXPECT_FALSE(owner.Has(KWSPN_CELLEDITED));
    RECT edit = {};
    GetWindowRect(Edit(), &edit);
    // GetWindowRect gives screen coordinates while the update rectangle is in the grid's client
    // coordinates. The rectangle is converted as two points, hence the count of 2.
    MapWindowPoints(nullptr, grid, reinterpret_cast<POINT *>(&edit), 2);
    RECT u = {};
    GetUpdateRect(grid, &u, FALSE);
    EXPECT_LE(edit.left - 1, u.left);
    EXPECT_GE(edit.right + 1, u.right);
}

TEST_F(SpreadLayout, ScrollingWhileEditingKeepsTheEdit)
{
    Make(KWSPS_EDITABLE);
    Focus();
    Send(KWSPM_SETCURCELL, 2, 1);
    Type('3');
    ASSERT_TRUE(IsWindowVisible(Edit()));
    Send(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(1, Send(KWSPM_GETTOPROW));
    // Row 2 is still in view with row 1 at the top, yet the edit is hidden. The mode stays
    // "editing" and nothing has been stored, so the typed text survives the scroll until
    // KWSPM_ENDEDIT stores it.
    EXPECT_FALSE(IsWindowVisible(Edit()));
    EXPECT_TRUE(owner.lastSetText.empty());
    EXPECT_EQ(KWSP_MODE_EDITING, KwSpread_FromWindow(grid)->mode);
    Send(KWSPM_ENDEDIT);
    EXPECT_EQ(L"3", owner.lastSetText);
}

// ---- commands from the keyboard

TEST_F(SpreadLayout, CommandKeys)
{
    const UINT none = 0;
    struct Case { UINT vk; unsigned mods; LPARAM data; UINT format, command; } cases[] = {
        {'C', kCtrl, 0, WM_COPY, none},  // no formats offered: no Command
        {VK_INSERT, kCtrl, 0, WM_COPY, none},
        {'X', kCtrl, 0, WM_CUT, none},
        {VK_DELETE, kShift, 0, WM_CUT, none},
        {'V', kCtrl, 0, WM_PASTE, none},
        {VK_INSERT, kShift, 0, WM_PASTE, none},
        {VK_DELETE, 0, 0, none, WM_CLEAR},
        {VK_DELETE, kCtrl, 0, none, none},
        {'A', kCtrl, 0, none, KWSPM_SELECTALL},
        {'Z', kCtrl, 0, none, WM_UNDO},
        {'Z', kCtrl | kShift, 0, none, KWSPM_REDO},
        {VK_BACK, 0, 0x2000000, none, WM_UNDO},
        {VK_BACK, 0, 0, none, none},
        {VK_INSERT, 0, 0, none, none},
        {VK_NUMLOCK, 0, 0, none, none},
    };
    Make(0);
    for (const Case &c : cases) {
        cmd.formatCalls.clear();
        cmd.commands.clear();
        cmd.filtered.clear();
        Press({c.vk, c.mods}, c.data);
        // The copy, cut and paste keys first ask which formats there are. No format is offered in
        // this test, so for those keys the question itself is the proof that the key was
        // recognised.
        EXPECT_EQ(c.format ? std::vector<UINT>{c.format} : std::vector<UINT>{}, cmd.formatCalls) << c.vk;
        EXPECT_EQ(c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{}, cmd.commands) << c.vk;
        // Keys the grid handles as commands, and those it ignores in this table, do not reach the
        // owner's filter.
        EXPECT_TRUE(cmd.filtered.empty()) << c.vk;
    }
    // The context-menu keys.
    for (Key k : {Key{VK_APPS, 0}, Key{VK_F10, kShift}}) {
        owner.notes.clear();
        Press(k);
        EXPECT_EQ((std::vector<UINT>{KWSPN_CONTEXTMENU}), owner.Codes()) << k.vk;
    }
}

TEST_F(SpreadLayout, EscapeDuringTheOwnersDragAsksTheFilter)
{
    Make(0);
    KwSpreadInstance *sp = KwSpread_FromWindow(grid);
    Press({VK_ESCAPE, 0});
    EXPECT_TRUE(cmd.filtered.empty());
    sp->mouseFlags = 0x10;  // an item drag the owner took over
    Press({VK_ESCAPE, 0});
    EXPECT_EQ((std::vector<UINT>{VK_ESCAPE}), cmd.filtered);
    sp->mouseFlags = 0x10 | 0x20;  // tracked by the grid: not the owner's
    cmd.filtered.clear();
    Press({VK_ESCAPE, 0});
    EXPECT_TRUE(cmd.filtered.empty());
    // The flags were written directly and no drag is going on, so they are cleared before the
    // fixture destroys the grid.
    sp->mouseFlags = 0;
}

// ---- clipboard

TEST_F(SpreadLayout, CopyPlacesEveryRenderedFormat)
{
    Make(0);
    UINT priv = RegisterClipboardFormatW(L"KwGridTestCells");
    cmd.offered = {priv, CF_TEXT};
    Send(KWSPM_SETCURCELL, 2, 1);
    EXPECT_EQ(1, Send(WM_COPY));
    EXPECT_EQ((std::vector<UINT>{CF_TEXT, priv}), cmd.renderedFormats);  // last offered first
    EXPECT_EQ((std::vector<UINT>{WM_COPY, WM_COPY}), cmd.commands);
    ASSERT_TRUE(OpenClipboard(owner.hwnd));
    // The grid has to be the owner of the clipboard, because the system sends WM_DESTROYCLIPBOARD
    // only to the owner; the check after OpenAndEmptyClipboard depends on it.
    EXPECT_EQ(grid, GetClipboardOwner());
    HANDLE h = GetClipboardData(priv);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("data " + std::to_string(priv), std::string(static_cast<const char *>(GlobalLock(h))));
    GlobalUnlock(h);
    h = GetClipboardData(CF_TEXT);
    ASSERT_NE(nullptr, h);
    // CF_TEXT is 1, so the text rendered for it is "data 1".
    EXPECT_STREQ("data 1", static_cast<const char *>(GlobalLock(h)));
    GlobalUnlock(h);
    CloseClipboard();

    // Emptied by someone else: the owner hears WM_DESTROYCLIPBOARD.
    cmd.commands.clear();
    OpenAndEmptyClipboard(owner.hwnd);
    EXPECT_EQ((std::vector<UINT>{WM_DESTROYCLIPBOARD}), cmd.commands);

    // Nothing offered: nothing asked, nothing placed.
    cmd.offered.clear();
    cmd.commands.clear();
    EXPECT_EQ(0, Send(WM_COPY));
    EXPECT_TRUE(cmd.commands.empty());
}

TEST_F(SpreadLayout, CutClearsAfterPlacing)
{
    Make(0);
    cmd.offered = {CF_TEXT};
    // Nonzero repaint flags from the clear are what lead to the two notifications expected below;
    // the paste test shows that without flags KWSPN_COMMANDDONE does not come.
    cmd.commandFlags = KWSPR_CELL;
    PumpMessages();
    owner.notes.clear();
    EXPECT_EQ(1, Send(WM_CUT));
    EXPECT_EQ((std::vector<UINT>{WM_CUT, WM_CLEAR}), cmd.commands);
    EXPECT_EQ(static_cast<UINT>(CF_TEXT), cmd.clearFormatsFirst);
    EXPECT_TRUE(owner.notes.empty());  // posted: they arrive later
    PumpMessages();
    EXPECT_EQ((std::vector<UINT>{KWSPN_PASTED, KWSPN_COMMANDDONE}), owner.Codes());
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(SpreadLayout, PasteHandsOverTheFirstFormatAvailable)
{
    Make(0);
    UINT priv = RegisterClipboardFormatW(L"KwGridTestCells");
    ASSERT_TRUE(OpenClipboard(owner.hwnd));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
    memcpy(GlobalLock(h), "abcde", 5);
    GlobalUnlock(h);
    // From here on the system owns the block, so the test must not free it.
    SetClipboardData(priv, h);
    CloseClipboard();

    // The first format is registered but not on the clipboard, so the grid has to pass over it and
    // take the second. CF_TEXT stands after it and must not be reached.
    cmd.offered = {RegisterClipboardFormatW(L"KwGridTestNothing"), priv, CF_TEXT};
    PumpMessages();
    owner.notes.clear();
    EXPECT_EQ(1, Send(WM_PASTE));
    EXPECT_EQ((std::vector<UINT>{WM_PASTE}), cmd.commands);
    EXPECT_EQ(priv, cmd.pastedFormat);
    EXPECT_EQ(0u, cmd.pasted.compare(0, 5, "abcde"));
    // GlobalSize may report more than the five bytes asked for, so the size is only checked from
    // below and the content by its first five characters.
    EXPECT_GE(cmd.pasted.size(), 5u);
    PumpMessages();
    EXPECT_EQ((std::vector<UINT>{KWSPN_PASTED}), owner.Codes());  // no repaint flags: 8 only

    cmd.commandFlags = KWSPR_ROW;
    owner.notes.clear();
    EXPECT_EQ(1, Send(WM_PASTE));
    PumpMessages();
    // The paste posts one KWSPN_PASTED of its own, as above, and nonzero flags add the pair a cut
    // also gives: KWSPN_PASTED and KWSPN_COMMANDDONE.
    EXPECT_EQ((std::vector<UINT>{KWSPN_PASTED, KWSPN_PASTED, KWSPN_COMMANDDONE}), owner.Codes());

    // No offered format on the clipboard.
    cmd.offered = {CF_BITMAP};
    cmd.commands.clear();
    EXPECT_EQ(0, Send(WM_PASTE));
    EXPECT_TRUE(cmd.commands.empty());
}

TEST_F(SpreadLayout, EditCapabilities)
{
    Make(KWSPS_EDITABLE);
    Focus();
    OpenAndEmptyClipboard(owner.hwnd);
    EXPECT_EQ(0, Send(KWSPM_GETEDITCAPS));
    cmd.availableFor = {WM_UNDO, WM_CLEAR};
    // 0x10 stands for undo and 0x8 for clear, from the two messages made available. Copy and cut
    // together add 0x2 and 0x1, and paste adds 0x4 once its format is on the clipboard.
    EXPECT_EQ(0x10 | 0x8, Send(KWSPM_GETEDITCAPS));
    cmd.offered = {CF_TEXT};  // copy and cut offer it; paste needs it on the clipboard
    EXPECT_EQ(0x10 | 0x8 | 0x2 | 0x1, Send(KWSPM_GETEDITCAPS));
    Send(WM_COPY);
    EXPECT_EQ(0x10 | 0x8 | 0x4 | 0x2 | 0x1, Send(KWSPM_GETEDITCAPS));

    // While editing the edit window answers: its selection, its undo, text on the clipboard.
    Send(KWSPM_SETCURCELL, 1, 1);
    Send(KWSPM_BEGINEDIT);
    ASSERT_TRUE(IsWindowVisible(Edit()));
    EXPECT_EQ(0x2 | 0x8 | 0x4, Send(KWSPM_GETEDITCAPS));  // all selected
    // Equal start and end leave only a caret. With nothing selected the bits that need a selection
    // go, and paste stays because text is still on the clipboard.
    SendMessageW(Edit(), EM_SETSEL, 1, 1);
    EXPECT_EQ(0x4, Send(KWSPM_GETEDITCAPS));
    OpenAndEmptyClipboard(owner.hwnd);
    EXPECT_EQ(0, Send(KWSPM_GETEDITCAPS));
    SendMessageW(Edit(), WM_CHAR, 'z', 1);
    // Only the undo bit is looked at, since the typed character is what makes an undo step
    // possible.
    EXPECT_EQ(0x10, Send(KWSPM_GETEDITCAPS) & 0x10);
    Send(KWSPM_ENDEDIT);
}

}  // namespace

namespace {

// ---- ranges

TEST_F(SpreadLayout, RangeMembership)
{
    // The grid's own ranges: the header row is 0xFFFFFFFF, the header column 0xFFFF.
    const UINT H = KWSP_HEADER, R = KWSP_WHOLEROW;
    struct Case { KwSpreadRange r; UINT row, column; bool in; } cases[] = {
        {{2, 1, 4, 2}, 3, 2, true},
        {{4, 2, 2, 1}, 3, 1, true},   // not normalised
        {{2, 1, 4, 2}, 5, 1, false},
        {{2, 1, 4, 2}, 3, 0, false},
        {{R, 1, R, 1}, 17, 1, true},  // a whole column
        {{R, 1, R, 1}, 17, 2, false},
        {{3, H, 5, H}, 4, 2, true},   // whole rows
        {{3, H, 5, H}, 6, 2, false},
        {{R, H, R, H}, 9, 9, true},   // the whole grid
        {{0, 0, R, H}, 99, 99, true}, // one corner is the whole grid
        {{0xFFF0, 1, 0x10010, 1}, 0xFFFF, 1, true},  // row 0xFFFF of a long list is a row
        {{0xFFFF, 1, 0xFFFF, 1}, 17, 1, false},
    };
    // No grid is needed, as the function works on the range alone. Rows are compared as 32-bit
    // values: 0xFFF0 to 0x10010 contains row 0xFFFF as an ordinary row, and a range of just that
    // row does not contain row 17.
    for (const Case &c : cases)
        EXPECT_EQ(c.in, KwSpread_RangeContains(&c.r, c.row, c.column) != FALSE)
            << c.r.uFirstRow << "," << c.r.uFirstColumn << "-" << c.r.uLastRow << "," << c.r.uLastColumn << " @ "
            << c.row << "," << c.column;
}

TEST_F(SpreadLayout, RemovingARowFromARange)
{
    struct Case { KwSpreadRange r; UINT row; std::vector<KwSpreadRange> after; } cases[] = {
        {{2, 1, 6, 1}, 4, {{2, 1, 3, 1}, {5, 1, 6, 1}}},  // the middle: split in two
        {{6, 1, 2, 1}, 4, {{6, 1, 5, 1}, {3, 1, 2, 1}}},  // backwards
        {{2, 1, 6, 1}, 2, {{3, 1, 6, 1}}},
        {{2, 1, 6, 1}, 6, {{2, 1, 5, 1}}},
        {{6, 1, 2, 1}, 6, {{5, 1, 2, 1}}},
        {{4, 1, 4, 1}, 4, {}},                            // a one-row range goes
    };
    for (const Case &c : cases) {
        Make(KWSPS_MULTIROW, KWSPX_MULTIRANGE);
        ASSERT_EQ(1, Send(KWSPM_SETRANGES, 1, reinterpret_cast<LPARAM>(&c.r)));
        KwSpreadInstance *sp = KwSpread_FromWindow(grid);
        KwSpread_RemoveRowFromRange(sp, KwSpread_RangeAt(sp, 0), c.row, 1);
        // The direction of a range survives the split: taking row 4 out of 6 to 2 leaves 6 to 5
        // and 3 to 2. Removing one row leaves at most two pieces, so the array of two below is
        // large enough.
        ASSERT_EQ(static_cast<LRESULT>(c.after.size()), Send(KWSPM_GETRANGECOUNT)) << c.row;
        KwSpreadRange out[2] = {};
        Send(KWSPM_GETRANGES, 2, reinterpret_cast<LPARAM>(out));
        for (size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_EQ(c.after[i].uFirstRow, out[i].uFirstRow) << c.row << " " << i;
            EXPECT_EQ(c.after[i].uLastRow, out[i].uLastRow) << c.row << " " << i;
            EXPECT_EQ(1u, out[i].uFirstColumn);
            EXPECT_EQ(1u, out[i].uLastColumn);
        }
        if (c.after.empty()) {
            // When the last range goes, the pointer to the current range has to go with it, or it
            // would point at a range that no longer exists.
            EXPECT_EQ(nullptr, sp->currentRange);
        }
    }
}

TEST_F(SpreadLayout, HeaderCellsBecomeRealOnesUnlessAllowed)
{
    const UINT H = KWSP_HEADER;
    struct Case { DWORD style; UINT exStyle; UINT row, column, wantRow, wantColumn; } cases[] = {
        {0, 0, H, H, 3, 0},                                // the top row and the first scrolled column
        {0, KWSPX_KEEPSELONPRESS, H, H, H, H},
        {KWSPS_MULTIROW, 0, H, H, H, H},                   // extension and no range holds it
        {0, 0, H, 2, 3, 2},
        {KWSPS_COLUMNSELECT | KWSPS_ROWSELECT, 0, H, 2, H, 2},
        {0, 0, 5, H, 5, 0},
        {KWSPS_ROWSELECT | KWSPS_COLUMNSELECT, 0, 5, H, 5, H},
        {KWSPS_ROWSELECT, 0, 5, 2, 5, H},                  // rows only
        {KWSPS_COLUMNSELECT, 0, 5, 2, H, 2},               // columns only
    };
    for (const Case &c : cases) {
        Make(c.style, c.exStyle);
        // With row 3 at the top, a header row replaced by the top row gives 3, which cannot be
        // confused with a fallback to row 0.
        Send(KWSPM_SETTOPROW, 3);
        // The grid's own form of the header row.
        KwSpread_SetCurrentCell(KwSpread_FromWindow(grid), c.row == H ? KWSP_WHOLEROW : c.row, c.column, TRUE);
        EXPECT_EQ(c.wantRow, CurRow()) << c.style << " " << c.row << "," << c.column;
        EXPECT_EQ(c.wantColumn, CurColumn()) << c.style << " " << c.row << "," << c.column;
    }
}

TEST_F(SpreadLayout, MovingTheSelectedWholeColumns)
{
    Make(KWSPS_COLUMNSELECT | KWSPS_ROWSELECT | KWSPS_MULTIROW);
    Send(KWSPM_SETCURCELL, KWSP_HEADER, 0);
    ASSERT_EQ(KWSP_HEADER, CurRow());
    // Moving column 0 to the end gives the ids 101, 102, 100. With no range passed, the selection
    // counts as a column block only because it covers all rows.
    Send(KWSPM_MOVECOLUMNS, 3, 0);  // the current range: column 0, all rows
    EXPECT_EQ(101u, columns[0].dwColumnId);
    EXPECT_EQ(100u, columns[2].dwColumnId);
    // A range of some rows only is not a column block.
    Send(KWSPM_SETCURCELL, 2, 0);
    Send(KWSPM_MOVECOLUMNS, 3, 0);
    // Had the single cell been taken for a block, column 0 would have moved again and 102 would be
    // first.
    EXPECT_EQ(101u, columns[0].dwColumnId);
}

}  // namespace

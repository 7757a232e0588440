// Path strings: name and extension pointers, slashes, roots, ellipsis, relative bases, wildcards.
#include <gtest/gtest.h>

#include "kernel/kernel.h"

#include <string>

namespace {

// Gives texts of an exact length for the cases around the 260 character limit.
std::wstring Repeat(wchar_t c, size_t n)
{
    return std::wstring(n, c);
}

TEST(Paths, FileNameAndExtensionPointers)
{
    // name and ext are offsets from the start of the path. Where there is no name or extension the
    // offset is that of the terminator, as in "noext" with 5. In "dir.d\file" the extension
    // pointer (3) lies before the name pointer (6), so a caller must not assume that the extension
    // follows the name.
    struct { const wchar_t *path; int name; int ext; } cases[] = {
        {L"C:\\dir\\file.txt", 7, 11},
        {L"C:file.txt", 2, 6},
        {L"file.txt", 0, 4},
        {L"dir\\", 4, 4},
        {L"\\\\srv\\share\\a.b c", 12, 17},  // a blank behind the dot: no extension
        {L"a.tar.gz", 0, 5},
        {L".profile", 0, 0},
        {L"noext", 0, 5},
        {L"dir.d\\file", 6, 3},               // the last dot of the whole text
        {L"", 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Pointers are compared, not texts: the result must point into the caller's own string.
        EXPECT_EQ(KwGetFileNamePtrW(c.path), c.path + c.name);
        EXPECT_EQ(KwGetFileNameExtensionPtrW(c.path), c.path + c.ext);
        // Narrowing character by character is enough because the paths are plain ASCII, and it
        // keeps the same offsets valid for the A functions.
        std::string a(c.path, c.path + wcslen(c.path));
        EXPECT_EQ(KwGetFileNamePtrA(a.c_str()), a.c_str() + c.name);
        EXPECT_EQ(KwGetFileNameExtensionPtrA(a.c_str()), a.c_str() + c.ext);
    }
    EXPECT_EQ(KwGetFileNamePtrW(NULL), nullptr);
    EXPECT_EQ(KwGetFileNameExtensionPtrW(NULL), nullptr);
}

TEST(Paths, FileNameWithoutPathOrExtension)
{
    // cch counts the terminator, so 3 leaves room for "so". The cut is at the last dot: "a.b.c"
    // becomes "a.b".
    struct { const wchar_t *path; int cch; const wchar_t *out; } cases[] = {
        {L"C:\\music\\song.mid", 260, L"song"},
        {L"C:\\music\\song.mid", 3, L"so"},
        {L"C:\\music\\a.b.c", 260, L"a.b"},
        {L"C:\\music\\", 260, L""},
        {L"plain", 260, L"plain"},
    };
    for (auto &c : cases) {
        WCHAR buf[260];
        LPWSTR cut = KwGetFileNameWithoutPathOrExtension(c.path, buf, c.cch);
        EXPECT_STREQ(buf, c.out) << c.path;
        // The result points at the terminator of the text just written, so a caller can append
        // there.
        EXPECT_EQ(cut, buf + wcslen(c.out));
    }
    WCHAR buf[4] = L"xyz";
    // With no room even for a terminator the result is null and the buffer keeps its old text.
    EXPECT_EQ(KwGetFileNameWithoutPathOrExtension(L"a.b", buf, 0), nullptr);
    EXPECT_STREQ(buf, L"xyz");
}

TEST(Paths, ValidateFileName)
{
    // The third name holds the nine characters that are refused; each becomes one underscore, so a
    // repair does not change the length.
    struct { const wchar_t *name; BOOL valid; const wchar_t *repaired; } cases[] = {
        {L"song 1.mid", TRUE, L"song 1.mid"},
        {L"", TRUE, L""},
        {L"a/b:c*d?e\"f<g>h|i\\j", FALSE, L"a_b_c_d_e_f_g_h_i_j"},
        {L"what?", FALSE, L"what_"},
    };
    for (auto &c : cases) {
        WCHAR buf[64];
        wcscpy(buf, c.name);
        EXPECT_EQ(KwValidateFileName(buf, FALSE), c.valid) << c.name;
        EXPECT_STREQ(buf, c.name);  // untouched without the repair flag
        // The result judges the name as it came in. With the repair flag a bad name still gives
        // FALSE although the buffer now holds the repaired one.
        EXPECT_EQ(KwValidateFileName(buf, TRUE), c.valid) << c.name;
        EXPECT_STREQ(buf, c.repaired);
    }
    EXPECT_FALSE(KwValidateFileName(NULL, TRUE));
}

TEST(Paths, AddAndRemoveSlash)
{
    // Both functions return the resulting length, and the adding one returns 0 when the slash does
    // not fit. "C:\dir" has 6 characters, so with slash and terminator it needs 8; 7 leaves it
    // unchanged. A slash already there is not doubled. Removal also takes the slash of a root,
    // "C:\" to "C:". At capacity 260 a path of 258 characters just fits, one of 259 does not.
    struct { std::wstring path; int cch; int add; std::wstring added; int remove; std::wstring removed; } cases[] = {
        {L"C:\\dir", 8, 7, L"C:\\dir\\", 6, L"C:\\dir"},
        {L"C:\\dir", 7, 0, L"C:\\dir", 6, L"C:\\dir"},  // no room for the slash and the terminator
        {L"C:\\dir\\", 8, 7, L"C:\\dir\\", 6, L"C:\\dir"},
        {L"C:\\", 4, 3, L"C:\\", 2, L"C:"},
        {L"", 8, 0, L"", 0, L""},
        {Repeat(L'a', 258), 260, 259, Repeat(L'a', 258) + L"\\", 258, Repeat(L'a', 258)},
        {Repeat(L'a', 259), 260, 0, Repeat(L'a', 259), 259, Repeat(L'a', 259)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        WCHAR buf[300];
        wcscpy(buf, c.path.c_str());
        EXPECT_EQ(KwAddSlashToPathName(buf, c.cch), c.add);
        EXPECT_EQ(buf, c.added);
        // The first call may have added a slash, so the original text is put back before removal
        // is tried.
        wcscpy(buf, c.path.c_str());
        EXPECT_EQ(KwRemoveSlashFromPathNameEnd(buf, c.cch), c.remove);
        EXPECT_EQ(buf, c.removed);
    }
    // No terminator within the capacity: nothing is read past it or changed.
    WCHAR raw[4] = {L'a', L'b', L'c', L'\\'};
    EXPECT_EQ(KwAddSlashToPathName(raw, 3), 0);
    // The final backslash lies within the capacity here, but without a terminator behind it the
    // text has no known end, so it stays.
    EXPECT_EQ(KwRemoveSlashFromPathNameEnd(raw, 4), 0);
    EXPECT_EQ(raw[3], L'\\');
    EXPECT_EQ(KwAddSlashToPathName(NULL, 10), 0);
}

TEST(Paths, AddExtension)
{
    // The extension may come with or without its dot, and the result is the length of the final
    // text. The old extension goes before room is counted: "ab.x" in 5 elements becomes "ab.w",
    // which is four characters and the terminator. With "abc" in 4 elements not even the dot fits.
    struct { const wchar_t *path; int cch; const wchar_t *ext; int len; const wchar_t *out; } cases[] = {
        {L"C:\\a\\song.txt", 260, L"wav", 13, L"C:\\a\\song.wav"},
        {L"C:\\a\\song.txt", 260, L".wav", 13, L"C:\\a\\song.wav"},
        {L"C:\\a\\song.WAV", 260, L"wav", 13, L"C:\\a\\song.WAV"},  // same without case: unchanged
        {L"C:\\a\\song", 260, L"mid", 13, L"C:\\a\\song.mid"},
        {L"C:\\a.b\\song", 260, L"mid", 15, L"C:\\a.b\\song.mid"},  // the folder's dot is no extension
        {L"C:\\a\\song.tar.gz", 260, L"zip", 17, L"C:\\a\\song.tar.zip"},
        {L"ab", 5, L"wav", 4, L"ab.w"},   // cut to the room left
        {L"abc", 4, L"wav", 3, L"abc"},   // no room at all
        {L"ab.x", 5, L"wav", 4, L"ab.w"},
    };
    for (auto &c : cases) {
        WCHAR buf[300];
        wcscpy(buf, c.path);
        EXPECT_EQ(KwAddExtensionToPathName(buf, c.cch, c.ext), c.len) << c.path << L" " << c.ext;
        EXPECT_STREQ(buf, c.out);
    }
    EXPECT_EQ(KwAddExtensionToPathName(NULL, 10, L"x"), 0);
    WCHAR buf[8] = L"ab";
    // Without an extension the path stays and its length comes back, unlike a NULL path, which
    // gives 0.
    EXPECT_EQ(KwAddExtensionToPathName(buf, 8, NULL), 2);
}

TEST(Paths, DirectoryAndRootParts)
{
    // The directory part runs through the last backslash or, failing that, the drive colon, so
    // "C:file" gives "C:". The root part needs a backslash to end it: "C:" and "\\srv\share" have
    // none and give an empty root, while the relative "dir\file" gives "dir\".
    struct { const wchar_t *path; const wchar_t *dir; const wchar_t *root; } cases[] = {
        {L"C:\\dir\\sub\\f.txt", L"C:\\dir\\sub\\", L"C:\\"},
        {L"C:\\", L"C:\\", L"C:\\"},
        {L"C:file", L"C:", L""},
        {L"C:", L"C:", L""},
        {L"file.txt", L"", L""},
        {L"dir\\file", L"dir\\", L"dir\\"},
        {L"\\\\srv\\share", L"\\\\srv\\", L""},  // no backslash behind the share
        {L"\\\\srv\\share\\", L"\\\\srv\\share\\", L"\\\\srv\\share\\"},
        {L"\\\\srv\\share\\dir\\f", L"\\\\srv\\share\\dir\\", L"\\\\srv\\share\\"},
        {L"\\\\srv", L"\\\\", L""},
        {L"", L"", L""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        // The old text proves that an empty result is really written.
        WCHAR buf[260] = L"junk";
        EXPECT_EQ(KwGetPathNameFromFilePath(c.path, buf, 260), (int)wcslen(c.dir));
        EXPECT_STREQ(buf, c.dir);
        wcscpy(buf, L"junk");
        EXPECT_EQ(KwGetRootPathFromFilePath(c.path, buf, 260), (int)wcslen(c.root));
        EXPECT_STREQ(buf, c.root);
    }
    // Too small: the needed length, an empty destination.
    WCHAR small[4] = L"xyz";
    // "C:\dir\" has 7 characters. The terminator is not counted, so a result equal to or above the
    // capacity means that the text did not fit.
    EXPECT_EQ(KwGetPathNameFromFilePath(L"C:\\dir\\f", small, 4), 7);
    EXPECT_STREQ(small, L"");
    wcscpy(small, L"xyz");
    EXPECT_EQ(KwGetRootPathFromFilePath(L"\\\\s\\h\\f", small, 4), 6);
    EXPECT_STREQ(small, L"");
    // Three characters and the terminator fill the 4 elements exactly.
    EXPECT_EQ(KwGetRootPathFromFilePath(L"C:\\f", small, 4), 3);
    EXPECT_STREQ(small, L"C:\\");
}

// Gives the ellipsis tests a memory device context with a fixed stock font. Limits are measured in
// that same context, so the tests do not depend on pixel sizes written into the code.
class PathEllipsis : public ::testing::Test {
protected:
    void SetUp() override
    {
        dc = CreateCompatibleDC(NULL);
        ASSERT_NE(dc, nullptr);
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    }
    void TearDown() override { DeleteDC(dc); }
    // Pixel width of the text in the context's font, without the terminator.
    int Width(const wchar_t *text)
    {
        SIZE size = {};
        GetTextExtentPoint32W(dc, text, (int)wcslen(text), &size);
        return size.cx;
    }
    HDC dc = NULL;
};

TEST_F(PathEllipsis, ShortensBeforeSeparators)
{
    const wchar_t *path = L"C:\\aaaa\\bbbb\\file.txt";
    // fitting is the text whose width is passed as the limit. The shortening drops folders from
    // the left, first behind the drive, then with the drive, until the rest fits.
    struct { const wchar_t *fitting; const wchar_t *out; } cases[] = {
        {L"C:\\aaaa\\bbbb\\file.txt", L"C:\\aaaa\\bbbb\\file.txt"},  // fits: unchanged
        {L"C:\\...\\bbbb\\file.txt", L"C:\\...\\bbbb\\file.txt"},
        {L"...\\bbbb\\file.txt", L"...\\bbbb\\file.txt"},
        {L"...\\file.txt", L"...\\file.txt"},
    };
    for (auto &c : cases) {
        WCHAR buf[260];
        wcscpy(buf, path);
        // The limit is the exact width of the expected text, so a text as wide as the limit counts
        // as fitting.
        EXPECT_TRUE(KwCalcPathEllipsis(dc, buf, Width(c.fitting))) << c.fitting;
        EXPECT_STREQ(buf, c.out);
    }
    // Nothing fits: the last try, separator and file name.
    WCHAR buf[260];
    wcscpy(buf, path);
    // TRUE does not mean that the text fits: the last try is far wider than one pixel.
    EXPECT_TRUE(KwCalcPathEllipsis(dc, buf, 1));
    EXPECT_STREQ(buf, L"...\\file.txt");
    // Forward slashes count here too; no separator behind the first three characters: unchanged.
    wcscpy(buf, L"C:/aaaa/file.txt");
    EXPECT_TRUE(KwCalcPathEllipsis(dc, buf, 1));
    EXPECT_STREQ(buf, L".../file.txt");
    wcscpy(buf, L"\\\\averylongname");
    EXPECT_TRUE(KwCalcPathEllipsis(dc, buf, 1));
    EXPECT_STREQ(buf, L"\\\\averylongname");
}

TEST_F(PathEllipsis, LongPathsAndBadContexts)
{
    // Past 259 characters the whole text is still worked on; the result is never longer.
    std::wstring path = L"C:\\" + Repeat(L'a', 200) + L"\\" + Repeat(L'b', 50) + L"\\" + Repeat(L'c', 60);
    std::wstring buf = path;
    EXPECT_TRUE(KwCalcPathEllipsis(dc, &buf[0], 1));
    // The function writes a terminator into the string's storage, but the string object still has
    // its old size; c_str() makes the comparison stop at the terminator.
    EXPECT_STREQ(buf.c_str(), (L"...\\" + Repeat(L'c', 60)).c_str());
    WCHAR small[16];
    wcscpy(small, L"C:\\a\\b\\c.txt");
    // Without a device context the text cannot be measured, so the call fails and leaves it alone.
    EXPECT_FALSE(KwCalcPathEllipsis(NULL, small, 10));
    EXPECT_STREQ(small, L"C:\\a\\b\\c.txt");
}

TEST(Paths, RelativeTail)
{
    // at is the offset in b where the shared tail begins, moved on to a whole component. In the
    // second row "songs\a.wav" is equal, but the match starts in the middle of "ysongs", so the
    // result moves past the backslash at 9 to 10. Where a is used up the result also moves on,
    // even though offset 5 in the seventh row begins a component.
    struct { const wchar_t *a; const wchar_t *b; int at; } cases[] = {
        {L"C:\\x\\songs\\a.wav", L"D:\\y\\songs\\a.wav", 5},  // songs\a.wav
        {L"C:\\xsongs\\a.wav", L"D:\\ysongs\\a.wav", 10},     // a.wav: "xsongs" is not "ysongs"
        {L"c:\\x\\a.wav", L"C:\\X\\A.WAV", 0},                // all of B matches
        {L"", L"C:\\a", 4},                                  // A empty: the end of B
        {L"zzz", L"C:\\a", 4},                               // nothing shared
        {L"C:\\d\\e\\b.wav", L"\\e\\b.wav", 0},
        {L"songs\\a.wav", L"D:\\y\\songs\\a.wav", 11},        // A used up: moved to the next component
        {L"x\\\\a", L"y\\\\a", 3},                           // a run of backslashes is skipped
    };
    for (auto &c : cases)
        EXPECT_EQ(KwGetFileNamePtrRelative(c.a, c.b), c.b + c.at) << c.a << L" / " << c.b;
}

TEST(Paths, BasePaths)
{
    WCHAR buf[260];
    // The shared tail "songs\a.wav" starts at offset 5 of the second path, so the base is the five
    // characters before it.
    EXPECT_EQ(KwGetBasePathRelative(L"C:\\x\\songs\\a.wav", L"D:\\y\\songs\\a.wav", buf, 260), S_OK);
    EXPECT_STREQ(buf, L"D:\\y\\");
    // Only ".wav" is shared, which is no whole component: all of B is the base.
    EXPECT_EQ(KwGetBasePathRelative(L"C:\\x\\a.wav", L"D:\\y\\b.wav", buf, 260), S_OK);
    EXPECT_STREQ(buf, L"D:\\y\\b.wav\\");
    // With an empty first path nothing is shared; the whole second path is the base and gets a
    // closing backslash.
    EXPECT_EQ(KwGetBasePathRelative(L"", L"D:\\y", buf, 260), S_OK);
    EXPECT_STREQ(buf, L"D:\\y\\");
    // "D:\y\" needs 6 elements with its terminator, so 5 is one too few.
    EXPECT_EQ(KwGetBasePathRelative(L"C:\\x\\songs\\a.wav", L"D:\\y\\songs\\a.wav", buf, 5), E_FAIL);
    EXPECT_STREQ(buf, L"D:\\y");  // bounded copy, still terminated

    // The old base is compared without case and may end in a backslash or not; an empty new base
    // leaves a relative path. After a mismatch the output is empty, but in the last row it holds
    // "D:\new\", so after E_FAIL the buffer must not be taken for a path.
    struct { const wchar_t *path; const wchar_t *oldBase; const wchar_t *newBase; int cch; HRESULT hr; const wchar_t *out; } cases[] = {
        {L"C:\\Old\\sub\\f.txt", L"c:\\old", L"D:\\new", 260, S_OK, L"D:\\new\\sub\\f.txt"},
        {L"C:\\Old\\sub\\f.txt", L"C:\\Old\\", L"", 260, S_OK, L"sub\\f.txt"},
        {L"C:\\Old", L"C:\\Older", L"D:\\", 260, E_FAIL, L""},
        {L"C:\\Other\\f.txt", L"C:\\Old", L"D:\\", 260, E_FAIL, L""},
        {L"C:\\foobar\\f.txt", L"C:\\foo", L"D:\\", 260, E_FAIL, L""},  // the base ends at a separator
        {L"C:\\foo", L"C:\\foo", L"D:\\bar", 260, S_OK, L"D:\\bar"},
        {L"C:\\Old\\sub\\f.txt", L"C:\\Old", L"D:\\new", 8, E_FAIL, L"D:\\new\\"},
    };
    for (auto &c : cases) {
        wcscpy(buf, L"junk");
        EXPECT_EQ(KwReplaceBasePathRelative(c.path, c.oldBase, c.newBase, buf, c.cch), c.hr) << c.path;
        EXPECT_STREQ(buf, c.out);
    }
    // The joined path may hold 259 characters, not 260.
    std::wstring base = L"D:\\" + Repeat(L'n', 250);
    EXPECT_EQ(KwReplaceBasePathRelative(L"C:\\o\\12345", L"C:\\o", base.c_str(), buf, 260), S_OK);
    EXPECT_EQ(wcslen(buf), 259u);
    EXPECT_EQ(KwReplaceBasePathRelative(L"C:\\o\\123456", L"C:\\o", base.c_str(), buf, 260), E_FAIL);
    EXPECT_STREQ(buf, L"");
}

TEST(Paths, WildCards)
{
    // A star may stand for nothing, as in "?b*" against "ab". Alone it takes the whole name, dots
    // included, but within a longer pattern it stops at a dot, so "*.*" wants exactly one dot in
    // the name. One trailing dot on either side is ignored: "ab." and "ab" match both ways.
    struct { const wchar_t *pattern; const wchar_t *name; BOOL match; } cases[] = {
        {L"*", L"anything.at.all", TRUE},
        {L"*.*", L"file.txt", TRUE},
        {L"*.*", L"file", FALSE},
        {L"*.*", L"a.b.c", FALSE},
        {L"*.txt", L"song.txt", TRUE},
        {L"*.txt", L"song.TXT", FALSE},  // exact comparison
        {L"a*", L"a.txt", FALSE},        // a star does not cross a dot
        {L"a*", L"abc", TRUE},
        {L"?b*", L"ab", TRUE},
        {L"ab.", L"ab", TRUE},
        {L"ab", L"ab.", TRUE},
        {L"ab", L"abc", FALSE},
        {L"abc", L"ab", FALSE},
        {L"s?ng.mid", L"song.mid", TRUE},
        {L"*g.mid", L"song.mid", TRUE},
        {L"", L"", TRUE},
        {L"", L"a", FALSE},
    };
    for (auto &c : cases)
        EXPECT_EQ(KwIsMatchWildCard(c.pattern, c.name), c.match) << c.pattern << L" " << c.name;
    EXPECT_FALSE(KwIsMatchWildCard(NULL, L"a"));
    // A missing name fails even the pattern that takes everything.
    EXPECT_FALSE(KwIsMatchWildCard(L"*", NULL));
}

} // namespace

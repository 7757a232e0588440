// Files, directories and disks, long and module paths, byte counts as text. Everything on disk
// happens in a folder of the test's own below the temporary folder.
#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "locale_scope.h"

#include <string>

namespace {

// Runs the library's file, directory, path, disk and byte-count functions against the real file
// system and compares their answers with what Win32 itself reports. The Files fixture makes a
// fresh folder before a test and hands it to RemoveTree afterwards; in between, P turns relative
// names into full paths, and Write, MakeDir and Read set up and inspect the contents. RemoveTree
// goes depth first, because a folder can be removed only once it is empty, and it removes a
// directory link as a link instead of entering it. Where a test needs such a link, DirectoryLink
// makes one, through RunHostLinkTool if Windows calls give none.
void RemoveTree(const std::wstring &dir)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            // Without this skip, "." would recurse into the same folder without end and ".." would
            // climb out of it.
            if (name == L"." || name == L"..")
                continue;
            std::wstring item = dir + L"\\" + name;
            // DeleteFileW refuses read-only files, and the deletion tests create one that is still
            // there if they stop early.
            SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Recursing into a reparse point would delete the files of the folder it leads to;
            // RemoveDirectoryW on the link takes away the link alone. The test uses the attributes
            // from the search, read before the line above reset them.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(item);
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryW(item.c_str());
            else
                DeleteFileW(item.c_str());
        } while (FindNextFileW(h, &fd));
        // The search handle keeps the folder in use, so it has to be closed before the folder
        // itself is removed.
        FindClose(h);
    }
    // Also reached when the search could not start; for a folder that is already gone the call
    // merely fails, and the result is ignored.
    RemoveDirectoryW(dir.c_str());
}

// INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out first; the directory bit alone
// would make a missing path look like a folder.
bool IsDir(const std::wstring &path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Not the opposite of IsDir: for a missing path both return false, so a test that expects a
// deletion can use either one.
bool IsFile(const std::wstring &path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// GoogleTest builds a new object for each test, so tests share no folder and their order does not
// matter.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        WCHAR tmp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
        WCHAR name[64];
        // The process id keeps test programs running at the same time apart, and the tick count
        // separates runs. GetTempPathW ends its result with a backslash, so the name is appended
        // directly.
        wsprintfW(name, L"kwfiles_%u_%u", GetCurrentProcessId(), GetTickCount());
        dir = std::wstring(tmp) + name;
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), NULL));
    }
    void TearDown() override { RemoveTree(dir); }

    // Adds the one separator that dir lacks. The relative part may have several levels, such as
    // L"tree\\sub", and nothing is checked on disk.
    std::wstring P(const wchar_t *rel) const { return dir + L"\\" + rel; }
    // Creates the file or empties an existing one, so the content is exactly the given text
    // without its terminator. The parent folder must already exist. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    void Write(const wchar_t *rel, const char *data = "data")
    {
        HANDLE h = CreateFileW(P(rel).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << rel;
        DWORD n;
        WriteFile(h, data, (DWORD)strlen(data), &n, NULL);
        CloseHandle(h);
    }
    void MakeDir(const wchar_t *rel) { ASSERT_TRUE(CreateDirectoryW(P(rel).c_str(), NULL)) << rel; }
    // Returns "<missing>" when the file cannot be opened, so a comparison with the expected text
    // fails readably. At most 256 bytes are read; with n preset to 0, a failed read gives an empty
    // string.
    std::string Read(const wchar_t *rel)
    {
        HANDLE h = CreateFileW(P(rel).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return "<missing>";
        char buf[256];
        DWORD n = 0;
        ReadFile(h, buf, sizeof buf, &n, NULL);
        CloseHandle(h);
        return std::string(buf, n);
    }

    // Full path without a trailing backslash; tests that need one add it themselves.
    std::wstring dir;
};

TEST_F(Files, ExistenceAndSize)
{
    Write(L"five.bin", "12345");
    MakeDir(L"sub");
    EXPECT_TRUE(KwDoesFileExist(P(L"five.bin").c_str()));
    EXPECT_FALSE(KwDoesFileExist(P(L"none.bin").c_str()));
    EXPECT_FALSE(KwDoesFileExist(P(L"sub").c_str()));
    EXPECT_FALSE(KwDoesFileExist(L""));
    EXPECT_FALSE(KwDoesFileExist(NULL));

    // The preset 99 matters in the failing call below: only a function that clears the result on
    // failure can turn it into 0.
    ULONGLONG size = 99;
    EXPECT_EQ(KwGetFileSizeByName(P(L"five.bin").c_str(), &size), S_OK);
    EXPECT_EQ(size, 5u);
    size = 99;
    EXPECT_EQ(KwGetFileSizeByName(P(L"none.bin").c_str(), &size), KW_E_FILENOTOPENED);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(KwGetFileSizeByName(P(L"five.bin").c_str(), NULL), E_INVALIDARG);

    // Held open without sharing: it exists, but its size cannot be read.
    HANDLE h = CreateFileW(P(L"five.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Opening the file for reading would fail here with a sharing violation, so the existence
    // check must not depend on that.
    EXPECT_TRUE(KwDoesFileExist(P(L"five.bin").c_str()));
    EXPECT_EQ(KwGetFileSizeByName(P(L"five.bin").c_str(), &size), KW_E_FILENOTOPENED);
    // Zero is the failure value of the date functions, for a file that cannot be opened as well as
    // for a missing one.
    EXPECT_EQ(KwDosGetDateTime(P(L"five.bin").c_str()), 0u);
    CloseHandle(h);
}

TEST_F(Files, DosDateTimes)
{
    Write(L"dated.txt");
    // The fields are year, month, day of week, day, hour, minute, second, milliseconds, so this is
    // 4 March 2021, 05:06:08. The day of week is ignored by the conversion. The second is even
    // because DOS times count in steps of two seconds.
    SYSTEMTIME st = {2021, 3, 0, 4, 5, 6, 8, 0};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    HANDLE h = CreateFileW(P(L"dated.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Sets only the last-write time, which proves that the functions under test read that one and
    // not the creation or access time.
    ASSERT_TRUE(SetFileTime(h, NULL, NULL, &ft));
    CloseHandle(h);

    // The date is 41 << 9 | 3 << 5 | 4 = 0x5264 and the time 5 << 11 | 6 << 5 | 4 = 0x28C4, so the
    // expected value, with the time in the high word, is 0x28C45264.
    const DWORD date = ((2021 - 1980) << 9) | (3 << 5) | 4, time = (5 << 11) | (6 << 5) | (8 / 2);
    EXPECT_EQ(KwDosGetDateTimeUTC(P(L"dated.txt").c_str()), (time << 16) | date);
    FILETIME local;
    WORD d, t;
    // The expected local value is computed by the system, so the test holds in every time zone.
    // This call applies the daylight-saving offset in force now, not the one of the file's date,
    // and the library has to agree with it.
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    ASSERT_TRUE(FileTimeToDosDateTime(&local, &d, &t));
    EXPECT_EQ(KwDosGetDateTime(P(L"dated.txt").c_str()), ((DWORD)t << 16) | d);
    EXPECT_EQ(KwDosGetDateTime(P(L"none.txt").c_str()), 0u);
    EXPECT_EQ(KwDosGetDateTimeUTC(NULL), 0u);
}

// Checks the packing of the pair by ranges, as the clock moves on between calls. The first value
// holds the year in its low word, then day and month in the next bytes up; the second holds hour,
// minute and second from the top byte down, with a value of at most 99 in the last.
TEST(FilesClock, LocalDateTimePair)
{
    DWORD pair[2] = {};
    SYSTEMTIME before;
    GetLocalTime(&before);
    KwGetDateTime(pair);
    // At least, not equal: the year may change between the two clock readings.
    EXPECT_GE(pair[0] & 0xFFFF, before.wYear);
    EXPECT_GE(pair[0] >> 24, 1u);
    EXPECT_LE(pair[0] >> 24, 12u);
    EXPECT_GE((pair[0] >> 16) & 0xFF, 1u);
    EXPECT_LE((pair[0] >> 16) & 0xFF, 31u);
    EXPECT_LE(pair[1] >> 24, 23u);
    EXPECT_LE((pair[1] >> 16) & 0xFF, 59u);
    EXPECT_LE((pair[1] >> 8) & 0xFF, 59u);
    EXPECT_LE(pair[1] & 0xFF, 99u);
    // Passes if the call simply returns.
    KwGetDateTime(NULL);
}

TEST_F(Files, TemporaryFiles)
{
    // The folder argument is put in front of the name as it stands, so it has to bring its own
    // backslash.
    std::wstring first = dir + L"\\";
    WCHAR name[MAX_PATH];
    ASSERT_EQ(KwCreateTempFileAndNameEx(first.c_str(), L"x", L".tmp", NULL, name, MAX_PATH), S_OK);
    EXPECT_EQ(name, P(L"x1.tmp"));
    EXPECT_TRUE(IsFile(name));
    // Existing names are skipped, never opened or overwritten.
    Write(L"x2.tmp", "keep");
    // x1.tmp is left from the first call and x2.tmp was just written, so 3 is the first free
    // number.
    ASSERT_EQ(KwCreateTempFileAndNameEx(first.c_str(), L"x", L".tmp", NULL, name, MAX_PATH), S_OK);
    EXPECT_EQ(name, P(L"x3.tmp"));
    EXPECT_EQ(Read(L"x2.tmp"), "keep");
    // The fourth argument replaces the plain number with a printf format, so counter 1 becomes
    // "-001"; a NULL extension adds nothing.
    ASSERT_EQ(KwCreateTempFileAndNameEx(first.c_str(), L"y", NULL, L"-%03d", name, MAX_PATH), S_OK);
    EXPECT_EQ(name, P(L"y-001"));
    // This variant takes folder and prefix as one string and always numbers plainly here: "z"
    // gives z1.mid.
    ASSERT_EQ(KwCreateTempFileAndName((first + L"z").c_str(), L".mid", name, MAX_PATH), S_OK);
    EXPECT_EQ(name, P(L"z1.mid"));
    // A directory of that name is no free name either.
    MakeDir(L"d1.tmp");
    ASSERT_EQ(KwCreateTempFileAndNameEx(first.c_str(), L"d", L".tmp", NULL, name, MAX_PATH), S_OK);
    EXPECT_EQ(name, P(L"d2.tmp"));
    EXPECT_TRUE(IsDir(P(L"d1.tmp")));

    // The name must fit with its terminator: exactly the length works, one less does not.
    int cch = (int)P(L"w1.t").size() + 1;
    EXPECT_EQ(KwCreateTempFileAndNameEx(first.c_str(), L"w", L".t", NULL, name, cch), S_OK);
    wcscpy(name, L"junk");
    // Uses a new prefix because w1.t now exists; v1.t has the same length, so one character is
    // missing for the terminator.
    EXPECT_EQ(KwCreateTempFileAndNameEx(first.c_str(), L"v", L".t", NULL, name, cch - 1), E_INVALIDARG);
    // A refused call empties the buffer, so a caller cannot mistake old content for a file name.
    EXPECT_STREQ(name, L"");
    // The counter outgrows the room: ends with E_INVALIDARG instead of going on.
    for (int i = 1; i <= 9; ++i) {
        WCHAR n[16];
        wsprintfW(n, L"c%d", i);
        Write(n);
    }
    // c1 to c9 are taken, so the next candidate is c10, one character longer than the room
    // measured here for "c1" and its terminator.
    cch = (int)P(L"c1").size() + 1;
    EXPECT_EQ(KwCreateTempFileAndNameEx(first.c_str(), L"c", NULL, NULL, name, cch), E_INVALIDARG);

    EXPECT_EQ(KwCreateTempFileAndNameEx(NULL, NULL, NULL, NULL, name, MAX_PATH), E_INVALIDARG);
    EXPECT_EQ(KwCreateTempFileAndNameEx(first.c_str(), NULL, NULL, NULL, NULL, MAX_PATH), E_INVALIDARG);
    EXPECT_EQ(KwCreateTempFileAndNameEx(first.c_str(), NULL, NULL, NULL, name, 0), E_INVALIDARG);
    // A missing folder: the system's error as the library's code.
    wcscpy(name, L"junk");
    EXPECT_EQ(KwCreateTempFileAndNameEx(P(L"no\\such\\").c_str(), L"x", L".tmp", NULL, name, MAX_PATH),
              KW_E_NOTFOUND);
    EXPECT_STREQ(name, L"");
}

TEST_F(Files, CreateDirectories)
{
    // The parents "a" and "a\\b" do not exist yet either; one call makes all three levels.
    EXPECT_TRUE(KwCreateDirectory(P(L"a\\b\\c").c_str(), NULL));
    EXPECT_TRUE(IsDir(P(L"a\\b\\c")));
    EXPECT_TRUE(KwCreateDirectory(P(L"a\\b\\c").c_str(), NULL));  // all there already
    EXPECT_TRUE(KwCreateDirectory(P(L"t\\u\\").c_str(), NULL));
    EXPECT_TRUE(IsDir(P(L"t\\u")));
    // A doubled separator inside the path does not end the work early.
    EXPECT_TRUE(KwCreateDirectory(P(L"m\\\\n\\o").c_str(), NULL));
    EXPECT_TRUE(IsDir(P(L"m\\n\\o")));

    WCHAR root[4];
    // Three characters such as "C:\\" and the terminator fill the four places exactly, which
    // presumes a temporary folder on a drive letter.
    ASSERT_EQ(KwGetRootPathFromFilePath(dir.c_str(), root, 4), 3);
    EXPECT_TRUE(KwCreateDirectory(root, NULL));  // only a root

    Write(L"file.txt");
    // A file stands where a parent folder would be needed, so the path cannot be completed.
    EXPECT_FALSE(KwCreateDirectory(P(L"file.txt\\sub").c_str(), NULL));
    EXPECT_FALSE(KwCreateDirectory(L"relative", NULL));
    EXPECT_FALSE(KwCreateDirectory(L"\\\\nosuchserver\\share\\dir", NULL));
    EXPECT_FALSE(KwCreateDirectory(NULL, NULL));
    // Whatever the length of dir, the path comes to 301 characters, which is beyond MAX_PATH.
    std::wstring longPath = dir + L"\\" + std::wstring(300 - dir.size(), L'l');
    EXPECT_FALSE(KwCreateDirectory(longPath.c_str(), NULL));
}

// The calls build on one another: each leaves the tree smaller, and the next one relies on what is
// left, so their order must be kept. The sibling folder must come through all of them.
TEST_F(Files, DeleteDirectories)
{
    MakeDir(L"tree");
    MakeDir(L"tree\\sub");
    MakeDir(L"tree\\sub\\deeper");
    Write(L"tree\\a.txt");
    Write(L"tree\\b.tmp");
    Write(L"tree\\sub\\c.tmp");
    Write(L"tree\\sub\\deeper\\d.txt");
    Write(L"tree\\ro.txt");
    SetFileAttributesW(P(L"tree\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    MakeDir(L"sibling");
    Write(L"sibling\\a.txt");

    // Only the .tmp files of the folder itself; the folder stays and reports it.
    EXPECT_EQ(KwDeleteDirectory(P(L"tree").c_str(), L"*.tmp", FALSE), E_FAIL);
    EXPECT_FALSE(IsFile(P(L"tree\\b.tmp")));
    EXPECT_TRUE(IsFile(P(L"tree\\a.txt")));
    EXPECT_TRUE(IsFile(P(L"tree\\sub\\c.tmp")));
    // Without recursion a subfolder stays.
    EXPECT_EQ(KwDeleteDirectory(P(L"tree").c_str(), NULL, FALSE), E_FAIL);
    EXPECT_FALSE(IsFile(P(L"tree\\a.txt")));
    EXPECT_FALSE(IsFile(P(L"tree\\ro.txt")));  // read-only files go too
    EXPECT_TRUE(IsDir(P(L"tree\\sub")));
    // A pattern with a path part is refused and deletes nothing.
    EXPECT_EQ(KwDeleteDirectory(P(L"tree\\sub").c_str(), L"..\\..\\sibling\\*.*", TRUE), E_INVALIDARG);
    EXPECT_EQ(KwDeleteDirectory(P(L"tree").c_str(), L"sub\\*.*", TRUE), E_INVALIDARG);
    EXPECT_TRUE(IsFile(P(L"tree\\sub\\c.tmp")));

    EXPECT_EQ(KwDeleteDirectory(P(L"tree").c_str(), NULL, TRUE), S_OK);
    EXPECT_FALSE(IsDir(P(L"tree")));
    EXPECT_TRUE(IsFile(P(L"sibling\\a.txt")));

    // A folder that is already gone and a path that names a file give the same code, and the file
    // is left alone.
    EXPECT_EQ(KwDeleteDirectory(P(L"tree").c_str(), NULL, TRUE), (HRESULT)0x8004E00DL);
    Write(L"plain.txt");
    EXPECT_EQ(KwDeleteDirectory(P(L"plain.txt").c_str(), NULL, TRUE), (HRESULT)0x8004E00DL);
    EXPECT_TRUE(IsFile(P(L"plain.txt")));
    EXPECT_EQ(KwDeleteDirectory(NULL, NULL, TRUE), E_INVALIDARG);
    // A trailing backslash names the same folder.
    MakeDir(L"slash");
    Write(L"slash\\f.txt");
    EXPECT_EQ(KwDeleteDirectory(P(L"slash\\").c_str(), NULL, TRUE), S_OK);
    EXPECT_FALSE(IsDir(P(L"slash")));
}

// Runs a host program as Wine starts them ("Z:\\bin\\ln"), on host paths of Windows ones, and
// waits until the link's existence is as wanted: a host program's handle does not tell when it ends.
bool RunHostLinkTool(const char *tool, const char *options, const std::wstring &link, const std::wstring *target,
                     bool wantLink)
{
    typedef char *(CDECL * ToUnixProc)(LPCWSTR);
    // Only Wine's kernel32 exports this function, so on Windows the lookup gives NULL and the
    // caller learns that there is no host tool to use.
    ToUnixProc toUnix = (ToUnixProc)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!toUnix)
        return false;
    const size_t slash = link.rfind(L'\\');
    // Only the parent folder is converted, since it exists both before the link is made and while
    // it is removed; the link's own name is appended to it unchanged further down.
    char *d = toUnix(link.substr(0, slash).c_str());
    char *t = target ? toUnix(target->c_str()) : NULL;
    if (!d || (target && !t))
        return false;
    // The command line starts with the program name, as the tool expects it in its first argument.
    // Making a link gives: /bin/ln -s "target" "folder/link"; removing one leaves the target out.
    std::string cmd = std::string(tool) + " " + options;
    if (t)
        cmd += std::string(" \"") + t + "\"";
    // Narrows the link name character by character, which keeps only plain ASCII names intact.
    cmd += std::string(" \"") + d + "/" + std::string(link.begin() + slash + 1, link.end()) + "\"";
    // The converted names come from the process heap and belong to the caller. They can go now
    // because cmd holds copies.
    HeapFree(GetProcessHeap(), 0, d);
    HeapFree(GetProcessHeap(), 0, t);
    std::string exe = std::string("Z:") + tool;
    for (char &c : exe)
        if (c == '/')
            c = '\\';
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(exe.c_str(), &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    auto present = [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; };
    // Polls up to 500 times with 10 ms between, so about five seconds at most, and stops as soon
    // as the link is in the wanted state.
    for (int i = 0; i < 500 && present() != wantLink; ++i)
        Sleep(10);
    return present() == wantLink;
}

// Wine's CreateSymbolicLinkW makes nothing, but it shows a host symbolic link to a folder as a
// reparse point; it cannot remove one, so the host removes it too.
struct DirectoryLink {
    std::wstring path;
    // True once the host tool was asked for the link and delivered it; the destructor then knows
    // that it must clean up the same way.
    bool host = false;
    bool Make(const std::wstring &link, const std::wstring &target)
    {
        path = link;
        // Success is not believed on its own: the link must also be visible on disk, or the host
        // tool gets its turn.
        if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
            GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        host = RunHostLinkTool("/bin/ln", "-s", link, &target, true);
        return host;
    }
    // Runs when the test body ends, also after a skip or a failed ASSERT, and so before TearDown
    // removes the tree. Links made by CreateSymbolicLinkW are left to RemoveTree, which can remove
    // them.
    ~DirectoryLink()
    {
        if (host && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            RunHostLinkTool("/bin/rm", "-f", path, NULL, false);
    }
};

TEST_F(Files, DeleteKeepsWhatLinksPointAt)
{
    MakeDir(L"outside");
    Write(L"outside\\precious.txt");
    MakeDir(L"tree");
    Write(L"tree\\own.txt");
    const std::wstring link = P(L"tree\\link");
    DirectoryLink made;
    if (!made.Make(link, P(L"outside")))
        GTEST_SKIP() << "no directory links here (error " << GetLastError() << ")";
    // Shows that ordinary access passes through the link. Without this, the file outside would
    // survive for the wrong reason and the test would prove nothing.
    ASSERT_TRUE(IsFile(P(L"tree\\link\\precious.txt")));  // the link leads there
    DWORD attr = GetFileAttributesW(link.c_str());
    ASSERT_NE(attr & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    HRESULT hr = KwDeleteDirectory(P(L"tree").c_str(), NULL, TRUE);
    EXPECT_TRUE(IsFile(P(L"outside\\precious.txt")));
    // Two results are right. If the host link is still there, the tree cannot be emptied and the
    // call reports it; otherwise the whole tree is gone. In both cases the file outside must
    // remain.
    if (made.host && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A host link that this system cannot remove is reported, not followed.
        EXPECT_EQ(hr, E_FAIL);
    } else {
        EXPECT_EQ(hr, S_OK);
        EXPECT_FALSE(IsDir(P(L"tree")));
    }
}

TEST_F(Files, DirectoryTests)
{
    EXPECT_TRUE(KwIsDirectoryEmpty(dir.c_str()));
    EXPECT_TRUE(KwIsDirectoryWritable(dir.c_str()));
    EXPECT_TRUE(KwIsDirectoryEmpty(dir.c_str()));  // its probe file is gone again
    EXPECT_TRUE(KwIsDirectoryWritable((dir + L"\\").c_str()));

    MakeDir(L"sub");
    EXPECT_FALSE(KwIsDirectoryEmpty(dir.c_str()));
    EXPECT_TRUE(KwIsDirectoryEmpty(P(L"sub").c_str()));
    Write(L"sub\\f");
    EXPECT_FALSE(KwIsDirectoryEmpty(P(L"sub").c_str()));
    EXPECT_TRUE(KwIsDirectoryEmpty(P(L"missing").c_str()));  // cannot be searched
    std::wstring longPath(260, L'x');
    // Unlike a missing folder, a path of 260 characters, which has no room for its terminator in
    // MAX_PATH, counts as not empty.
    EXPECT_FALSE(KwIsDirectoryEmpty(longPath.c_str()));

    EXPECT_FALSE(KwIsDirectoryWritable(P(L"missing").c_str()));
    EXPECT_FALSE(KwIsDirectoryWritable(P(L"sub\\f").c_str()));
    EXPECT_FALSE(KwIsDirectoryWritable(NULL));
}

TEST_F(Files, LongFullAndModulePaths)
{
    Write(L"file.txt");
    WCHAR buf[MAX_PATH];
    LPWSTR part = NULL;
    std::wstring dotted = P(L"sub\\..\\file.txt");
    DWORD n = KwGetFullPathName(dotted.c_str(), MAX_PATH, buf, &part);
    EXPECT_EQ(n, wcslen(buf));
    // Compares pointers, not text: part must point into buf itself, at the name after the last
    // backslash.
    EXPECT_EQ(KwGetFileNamePtrW(buf), part);
    EXPECT_STREQ(part, L"file.txt");
    EXPECT_TRUE(KwQualifyPath(dotted.c_str(), buf, MAX_PATH));
    EXPECT_TRUE(IsFile(buf));
    EXPECT_FALSE(KwQualifyPath(dotted.c_str(), buf, 5));
    EXPECT_FALSE(KwQualifyPath(dotted.c_str(), buf, 0));
    // The long form needs the file to exist.
    EXPECT_FALSE(KwQualifyPath(P(L"none.txt").c_str(), buf, MAX_PATH));
    // part still points into buf from the successful call, so NULL afterwards shows that failure
    // resets it.
    EXPECT_EQ(KwGetFullPathName(P(L"none.txt").c_str(), MAX_PATH, buf, &part), 0u);
    EXPECT_EQ(part, nullptr);

    // Long form: in place, into another buffer, and the source copied when it fails or is too big.
    std::wstring file = P(L"file.txt");
    wcscpy(buf, file.c_str());
    // Source and destination are the same buffer, so the function must not overwrite its input
    // before it has finished reading it.
    EXPECT_EQ(KwGetLongPathName(buf, buf, MAX_PATH), file.size());
    WCHAR other[MAX_PATH];
    // The return value 0 is the only sign of failure, as the buffer receives the unchanged source
    // path.
    EXPECT_EQ(KwGetLongPathName(P(L"none.txt").c_str(), other, MAX_PATH), 0u);
    EXPECT_EQ(other, P(L"none.txt"));
    WCHAR small[8];
    // A result above the buffer size reports that the path did not fit; the buffer then holds the
    // first 7 characters of the source and a terminator.
    EXPECT_GT(KwGetLongPathName(file.c_str(), small, 8), 8u);
    EXPECT_EQ(std::wstring(small), file.substr(0, 7));

    WCHAR tmp[MAX_PATH];
    n = KwGetTempPath(MAX_PATH, tmp);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, wcslen(tmp));
    EXPECT_EQ(tmp[n - 1], L'\\');
    EXPECT_TRUE(IsDir(tmp));

    WCHAR module[MAX_PATH], folder[MAX_PATH];
    n = KwGetModuleFileName(NULL, module, MAX_PATH);
    ASSERT_GT(n, 0u);
    // Ties the test to the name of the program it is built into; renaming the executable breaks
    // this line.
    EXPECT_STREQ(KwGetFileNamePtrW(module), L"test_kernel.exe");
    int len = KwGetModulePath(NULL, folder, MAX_PATH);
    EXPECT_EQ(len, (int)wcslen(folder));
    EXPECT_EQ(folder[len - 1], L'\\');
    // The folder keeps its trailing backslash and is therefore an exact prefix of the module's
    // full name.
    EXPECT_EQ(std::wstring(module).substr(0, len), folder);
    // Too small: nothing cut, nothing written.
    EXPECT_EQ(KwGetModuleFileName(NULL, module, 5), 0u);
    EXPECT_STREQ(module, L"");
    // Unlike KwGetModuleFileName, which returns 0 when the room is too small, this one still
    // returns the full length, so a caller can size its buffer by it.
    EXPECT_EQ(KwGetModulePath(NULL, folder, 3), len);
    EXPECT_STREQ(folder, L"");
    EXPECT_EQ(KwGetModuleFileName((HMODULE)(UINT_PTR)0x10, module, MAX_PATH), 0u);
}

TEST_F(Files, DiskSpace)
{
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceExW((dir + L"\\").c_str(), &avail, &total, &free));
    const DWORD unit = 1 << 20;
    // any.txt is never created: only the root of the path counts, not the file.
    EXPECT_EQ(KwGetDiskTotalSpace(P(L"any.txt").c_str(), unit), (DWORD)(total.QuadPart / unit));
    DWORD mb = KwGetDiskFreeSpace(P(L"any.txt").c_str(), unit);
    // Other programs write to the disk between the two readings, hence a tolerance of 64 units of
    // 1 MB. The figure compared is the space available to the caller, not all free space.
    EXPECT_NEAR((double)mb, (double)(avail.QuadPart / unit), 64.0);
    // A unit of 0 gives plain bytes, and a disk too large for 32 bits gives 0xFFFFFFFF instead of
    // a wrapped number.
    DWORD bytes = KwGetDiskTotalSpace(P(L"any.txt").c_str(), 0);
    EXPECT_EQ(bytes, total.QuadPart > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)total.QuadPart);

    EXPECT_EQ(KwGetDiskFreeSpace(L"relative.txt", 0), 0u);  // no root
    EXPECT_EQ(KwGetDiskFreeSpace(L"C:", 0), 0u);
    EXPECT_EQ(KwGetDiskFreeSpace(NULL, 0), 0u);
    // A root that can be parsed but not queried gives 0xFFFFFFFF, while a path without a root
    // gives 0.
    EXPECT_EQ(KwGetDiskFreeSpace(L"\\\\nosuchserver\\share\\x", 0), 0xFFFFFFFFu);
    EXPECT_EQ(KwGetDiskTotalSpace(L"\\\\nosuchserver\\share\\x", 0), 0xFFFFFFFFu);
    DWORD drives = GetLogicalDrives();
    // Looks from Y: down to D: for a letter that is not in use and tests that one alone: an absent
    // drive gives 0, unlike an unreachable share.
    for (int d = 'Y' - 'A'; d > 2; --d) {
        if (drives & (1u << d))
            continue;
        WCHAR path[] = {(WCHAR)(L'A' + d), L':', L'\\', L'x', 0};
        EXPECT_EQ(KwGetDiskFreeSpace(path, 0), 0u) << path;
        break;
    }
}

TEST_F(Files, DiskSpaceText)
{
    // The number's decimal separator follows the locale, and the check for a point below needs the
    // English one.
    LocaleScope locale(KW_LCID_EN_US);
    WCHAR buf[64];
    EXPECT_EQ(KwFormatDiskFreeSpace(L"", buf), 12);
    EXPECT_STREQ(buf, L"-- Megabytes");
    KwFormatDiskFreeSpace(L"\\\\nosuchserver\\share\\x", buf);
    EXPECT_STREQ(buf, L"-- Megabytes");
    KwFormatDiskFreeSpace(P(L"x").c_str(), buf);
    std::wstring text = buf;
    ASSERT_GT(text.size(), 12u);
    EXPECT_EQ(text.substr(text.size() - 10), L" Megabytes");
    // " Megabytes" takes the last 10 characters and the single decimal the one before, so the
    // point is twelfth from the end, as in "0.5 Megabytes".
    EXPECT_EQ(text[text.size() - 12], L'.');  // one decimal
}

TEST(ByteSizeText, Table)
{
    // Counts below 1024, including all negative ones, stay plain bytes. One KB is 1024 bytes, but
    // the steps above it are 1000: 1024000 is 1.00MB and 5000000000 / 1024000000 gives 4.88GB. The
    // unit is chosen before rounding, so 1023999 shows as 1,000.00KB. The large negative rows
    // would show a count cut to 32 bits.
    struct { LCID lcid; LONGLONG bytes; const wchar_t *text; const wchar_t *text2; } cases[] = {
        {KW_LCID_EN_US, 0, L"0", L"0 bytes"},
        {KW_LCID_EN_US, 1000, L"1000", L"1000 bytes"},
        {KW_LCID_EN_US, 1023, L"1023", L"1023 bytes"},
        {KW_LCID_EN_US, 1024, L"1.00KB", L"1.00 KB"},
        {KW_LCID_EN_US, 1536, L"1.50KB", L"1.50 KB"},
        {KW_LCID_EN_US, 1023999, L"1,000.00KB", L"1,000.00 KB"},
        {KW_LCID_EN_US, 1024000, L"1.00MB", L"1.00 MB"},
        {KW_LCID_EN_US, 2048000, L"2.00MB", L"2.00 MB"},
        {KW_LCID_EN_US, 1024000000, L"1.00GB", L"1.00 GB"},
        {KW_LCID_EN_US, 5000000000LL, L"4.88GB", L"4.88 GB"},
        {KW_LCID_EN_US, 0x7FFFFFFFFFFFFFFFLL, L"9,007,199,254.74GB", L"9,007,199,254.74 GB"},
        {KW_LCID_EN_US, -5, L"-5", L"-5 bytes"},
        {KW_LCID_EN_US, -(1LL << 40), L"-1099511627776", L"-1099511627776 bytes"},
        {KW_LCID_EN_US, -(1LL << 31) - 1, L"-2147483649", L"-2147483649 bytes"},
        {KW_LCID_EN_US, (LONGLONG)0x8000000000000000ULL, L"-9223372036854775808", L"-9223372036854775808 bytes"},
        {KW_LCID_DE_DE, 1536, L"1,50KB", L"1,50 KB"},
        {KW_LCID_DE_DE, 1023, L"1023", L"1023 bytes"},
    };
    for (auto &c : cases) {
        LocaleScope locale(c.lcid);
        WCHAR buf[64];
        // Both functions return the length of the text without its terminator.
        EXPECT_EQ(KwGetByteSizeText(c.bytes, buf), (int)wcslen(c.text));
        EXPECT_STREQ(buf, c.text) << c.bytes;
        EXPECT_EQ(KwGetByteSizeText2(c.bytes, buf), (int)wcslen(c.text2));
        EXPECT_STREQ(buf, c.text2) << c.bytes;
    }
    EXPECT_EQ(KwGetByteSizeText(1, NULL), 0);
}

} // namespace

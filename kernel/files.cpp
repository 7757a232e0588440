// Files, directories and disks: existence, dates and sizes, temporary files, directory creation
// and deletion, disk space and byte counts as text.
#include "kernel/kernel.h"
#include "kernel/paths_internal.h"
#include "kernel/printf_internal.h"

#include <limits.h>
#include <wchar.h>

namespace {

// Answers questions about files, directories and volumes through Win32 and turns the results into
// status codes, packed numbers or display text. The file queries share one open routine and close
// its handle themselves. Paths are built in fixed buffers, so a length test or the joining helper
// refuses what would not fit. The writability test rests on the temporary-file loop, and deletion
// on a recursive helper that empties a tree before its top directory is removed. The disk queries
// remember a looked-up system function in two static entries for the life of the process.
const UINT kIdsNoMegabytes = 48270;  // "-- Megabytes"
const UINT kIdsMegabytes = 48271;    // "$.1z Megabytes"

// Opens existing files only. A directory fails here, because CreateFileW needs backup semantics to
// open one. The caller chooses the sharing it tolerates and must close the handle.
HANDLE OpenForReading(LPCWSTR pszPath, DWORD dwShare)
{
    if (!pszPath || !pszPath[0])
        return INVALID_HANDLE_VALUE;
    return CreateFileW(pszPath, GENERIC_READ, dwShare, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Packs the last-write time with the DOS time in the high word. A file written on 5 March 2024 at
// 12:30:00 gives date 0x5865 and time 0x63C0, so the result is 0x63C05865. With the date in the
// low word, comparing two results as numbers does not tell which file is newer.
DWORD DosDateTime(LPCWSTR pszPath, bool bLocal)
{
    HANDLE h = OpenForReading(pszPath, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME ft, local;
    WORD date = 0, time = 0;
    BOOL ok = GetFileTime(h, NULL, NULL, &ft);
    CloseHandle(h);
    if (!ok)
        return 0;
    // File times are kept in UTC, so without this step the DOS fields hold UTC.
    if (bLocal) {
        if (!FileTimeToLocalFileTime(&ft, &local))
            return 0;
        ft = local;
    }
    // DOS dates begin in 1980; a time outside their range fails here and reads as 0, like a file
    // that does not open.
    if (!FileTimeToDosDateTime(&ft, &date, &time))
        return 0;
    return ((DWORD)time << 16) | date;
}

size_t Length(LPCWSTR p)
{
    return p ? wcslen(p) : 0;
}

} // namespace

KWAPI BOOL WINAPI KwDoesFileExist(LPCWSTR pszPath)
{
    HANDLE h = OpenForReading(pszPath, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return TRUE;
    }
    // A sharing violation proves the file is there, merely held by someone else. Other errors,
    // such as access denied, count as absent.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

KWAPI DWORD WINAPI KwDosGetDateTime(LPCWSTR pszPath)
{
    return DosDateTime(pszPath, true);
}

KWAPI DWORD WINAPI KwDosGetDateTimeUTC(LPCWSTR pszPath)
{
    return DosDateTime(pszPath, false);
}

// For 5 March 2024, 14:30:15.678 the words are 0x030507E8 and 0x0E1E0F43: the milliseconds are cut
// to 67 hundredths, not rounded.
KWAPI void WINAPI KwGetDateTime(DWORD adwDateTime[2])
{
    if (!adwDateTime)
        return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    adwDateTime[0] = ((DWORD)st.wMonth << 24) | ((DWORD)st.wDay << 16) | st.wYear;
    adwDateTime[1] = ((DWORD)st.wHour << 24) | ((DWORD)st.wMinute << 16) | ((DWORD)st.wSecond << 8)
                     | (st.wMilliseconds / 10);
}

KWAPI HRESULT WINAPI KwGetFileSizeByName(LPCWSTR pszPath, ULONGLONG *pullSize)
{
    if (!pullSize)
        return E_INVALIDARG;
    *pullSize = 0;
    // Without FILE_SHARE_WRITE the open fails while another handle has the file open for writing,
    // so no size is given for a file that may still be growing. The caller's size then stays 0.
    HANDLE h = OpenForReading(pszPath, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE)
        return KW_E_FILENOTOPENED;
    LARGE_INTEGER size;
    BOOL ok = GetFileSizeEx(h, &size);
    CloseHandle(h);
    if (!ok)
        return KW_E_FILENOTOPENED;
    *pullSize = (ULONGLONG)size.QuadPart;
    return S_OK;
}

// ---- Temporary files

KWAPI HRESULT WINAPI KwCreateTempFileAndNameEx(LPCWSTR pszFirst, LPCWSTR pszSecond, LPCWSTR pszSuffix,
                                               LPCWSTR pszCounterFormat, LPWSTR pszDest, int cchDest)
{
    // One name part is enough. A call refused here leaves pszDest untouched, while later failures
    // empty it.
    if (!pszDest || cchDest <= 0 || (!pszFirst && !pszSecond && !pszSuffix))
        return E_INVALIDARG;
    if (!pszCounterFormat)
        pszCounterFormat = L"%d";
    const size_t cchFixed = Length(pszFirst) + Length(pszSecond) + Length(pszSuffix);
    HRESULT hr = E_FAIL;
    // Tries numbers upward until a name is free. "C:\T\a" and ".tmp" have 10 fixed characters, so
    // "C:\T\a1.tmp" needs 12 with the terminator. The number gains digits as the counter rises,
    // which is why the fit is tested in each round.
    for (int counter = 1;; ++counter) {
        WCHAR number[40];
        int cchNumber = KwPrintFN(number, 40, pszCounterFormat, counter);
        if (cchFixed + cchNumber + 1 > (size_t)cchDest) {
            hr = E_INVALIDARG;
            break;
        }
        pszDest[0] = 0;
        if (pszFirst)
            wcscat(pszDest, pszFirst);
        if (pszSecond)
            wcscat(pszDest, pszSecond);
        wcscat(pszDest, number);
        if (pszSuffix)
            wcscat(pszDest, pszSuffix);
        // A new file only: an existing one is never opened, let alone overwritten.
        HANDLE h = CreateFileW(pszDest, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            // The empty file stays on disk and so keeps the name taken until the caller uses it.
            CloseHandle(h);
            return S_OK;
        }
        DWORD err = GetLastError();
        // A taken name leads to the next number. Another error, such as a missing folder, would
        // repeat for later numbers, so it ends the search. The INT_MAX test stops the loop before
        // the counter would overflow.
        if ((err != ERROR_FILE_EXISTS && err != ERROR_SHARING_VIOLATION)
            || counter == INT_MAX) {
            hr = KwErrorHandler_TranslateWin32Error(err);
            // A failed creation must not be reported with a success code, whatever the translation
            // returns.
            if (!FAILED(hr))
                hr = E_FAIL;
            break;
        }
    }
    pszDest[0] = 0;
    return hr;
}

KWAPI HRESULT WINAPI KwCreateTempFileAndName(LPCWSTR pszFirst, LPCWSTR pszSuffix, LPWSTR pszDest, int cchDest)
{
    return KwCreateTempFileAndNameEx(pszFirst, NULL, pszSuffix, NULL, pszDest, cchDest);
}

// ---- Directories

KWAPI BOOL WINAPI KwCreateDirectory(LPCWSTR pszPath, LPSECURITY_ATTRIBUTES pSecurity)
{
    // Components are copied from pszPath into work, so this limit also bounds the writes below.
    if (!pszPath || wcslen(pszPath) > KW_PATH_CCH - 1)
        return FALSE;
    WCHAR work[KW_PATH_CCH];
    int cchRoot = KwGetRootPathFromFilePath(pszPath, work, KW_PATH_CCH);
    // The root must be there already, since it cannot be created; a path with a shorter root, such
    // as a relative one, is refused. Components are appended straight after the root.
    if (cchRoot < 3 || !KwIsExistingDirectory(work))
        return FALSE;
    int len = cchRoot;
    const WCHAR *p = pszPath + cchRoot;
    for (;;) {
        // A doubled separator is an empty component inside the path: step over it, or the
        // directories behind it would be reported as made without being made.
        while (*p == L'\\')
            ++p;
        if (!*p)
            return TRUE;
        while (*p && *p != L'\\')
            work[len++] = *p++;
        work[len] = 0;
        // Each level is made before the next is appended: "C:\a\\b" makes "C:\a", then "C:\a\b".
        // Levels that exist are passed over, and those made before a failure stay.
        if (!KwIsExistingDirectory(work) && !CreateDirectoryW(work, pSecurity))
            return FALSE;
        if (!*p)
            return TRUE;
        work[len++] = L'\\';
        work[len] = 0;
    }
}

namespace {

// Deletes the entries of the directory that match the pattern; S_OK unless something stays.
HRESULT EmptyDirectory(LPCWSTR pszDir, LPCWSTR pszPattern, BOOL bRecursive)
{
    WCHAR search[KW_PATH_CCH];
    if (!KwJoinPath(search, KW_PATH_CCH, pszDir, pszPattern))
        return E_FAIL;
    HRESULT hr = S_OK;
    bool restart = true;
    // Removing a subdirectory ends the current search, so the scan starts again from the top. Each
    // restart follows a successful removal, which leaves one entry fewer and lets the loop end. A
    // failure recorded in hr survives later passes.
    while (restart) {
        restart = false;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(search, &fd);
        if (h == INVALID_HANDLE_VALUE)
            break;
        do {
            if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L".."))
                continue;
            WCHAR item[KW_PATH_CCH];
            // Never cut a joined path: the cut one would name something else.
            if (!KwJoinPath(item, KW_PATH_CCH, pszDir, fd.cFileName)) {
                hr = E_FAIL;
                continue;
            }
            const bool isDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (isDir && bRecursive) {
                // The search is closed before descending, so nested levels do not pile up open
                // search handles.
                FindClose(h);
                // A link to a directory elsewhere is removed itself; what it points at is
                // outside the tree that was named and stays.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    HRESULT sub = EmptyDirectory(item, pszPattern, bRecursive);
                    if (FAILED(sub))
                        hr = sub;
                }
                SetFileAttributesW(item, FILE_ATTRIBUTE_NORMAL);
                // Returning at once matters: a restart would find the same directory again and
                // never finish. This happens when files that do not match the pattern remain
                // inside it.
                if (!RemoveDirectoryW(item))
                    return E_FAIL;
                restart = true;
                break;
            }
            // DeleteFileW refuses read-only files, so the attributes are cleared first.
            SetFileAttributesW(item, FILE_ATTRIBUTE_NORMAL);
            if (!isDir && !DeleteFileW(item))
                hr = E_FAIL;
        } while (FindNextFileW(h, &fd));
        if (!restart)
            FindClose(h);
    }
    return hr;
}

} // namespace

KWAPI HRESULT WINAPI KwDeleteDirectory(LPCWSTR pszDirectory, LPCWSTR pszPattern, BOOL bRecursive)
{
    if (!pszDirectory || wcslen(pszDirectory) > KW_PATH_CCH - 1)
        return E_INVALIDARG;
    if (!pszPattern)
        pszPattern = L"*.*";
    // The pattern picks entries of this directory; a path in it would search another one.
    if (!pszPattern[0] || wcspbrk(pszPattern, L"\\/:"))
        return E_INVALIDARG;
    if (!KwIsExistingDirectory(pszDirectory))
        return (HRESULT)0x8004E00DL;
    HRESULT hr = EmptyDirectory(pszDirectory, pszPattern, bRecursive);
    // RemoveDirectoryW takes only an empty directory, so whatever the pattern or a missing
    // bRecursive left behind makes the whole call E_FAIL.
    if (!RemoveDirectoryW(pszDirectory))
        return E_FAIL;
    return hr;
}

// Tests by really creating a file, "~kw1.tmp" or the next free number, and deleting it again, so
// permissions and read-only media are covered without being examined.
KWAPI BOOL WINAPI KwIsDirectoryWritable(LPCWSTR pszDirectory)
{
    if (!KwIsExistingDirectory(pszDirectory))
        return FALSE;
    WCHAR first[KW_PATH_CCH];
    if (!KwJoinPath(first, KW_PATH_CCH, pszDirectory, L"~kw"))
        return FALSE;
    WCHAR name[KW_PATH_CCH];
    if (FAILED(KwCreateTempFileAndNameEx(first, NULL, L".tmp", NULL, name, KW_PATH_CCH)))
        return FALSE;
    DeleteFileW(name);
    return TRUE;
}

KWAPI BOOL WINAPI KwIsDirectoryEmpty(LPCWSTR pszDirectory)
{
    if (pszDirectory && wcslen(pszDirectory) >= KW_PATH_CCH)
        return FALSE;
    // The extra 8 characters leave room for a separator and "*.*" after a path of full length.
    WCHAR search[KW_PATH_CCH + 8];
    if (!pszDirectory || !KwJoinPath(search, KW_PATH_CCH + 8, pszDirectory, L"*.*"))
        return TRUE;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(search, &fd);
    // A directory that cannot be searched counts as empty, as NULL does, so TRUE does not prove
    // that it exists.
    if (h == INVALID_HANDLE_VALUE)
        return TRUE;
    BOOL empty = TRUE;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) {
            empty = FALSE;
            break;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return empty;
}

// ---- Disks

namespace {

typedef BOOL(WINAPI *GetDiskFreeSpaceExProc)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// The flag is separate from the pointer so that a function found missing is not looked up again.
struct DiskSpaceEntry {
    GetDiskFreeSpaceExProc proc;
    bool looked;
};

// Gives the space in units of dwUnit, capped at 32 bits. 10 GB (10737418240 bytes) with unit
// 1048576 gives 10240; with unit 0 it gives 0xFFFFFFFF.
DWORD DiskSpace(LPCWSTR pszPath, DWORD dwUnit, bool bTotal, DiskSpaceEntry &entry)
{
    if (!pszPath || wcslen(pszPath) > KW_PATH_CCH - 1)
        return 0;
    WCHAR root[KW_PATH_CCH];
    if (!KwGetRootPathFromFilePath(pszPath, root, KW_PATH_CCH))
        return 0;
    if (!entry.looked) {
        HMODULE kernel = GetModuleHandleW(L"KERNEL32");
        entry.proc = kernel ? (GetDiskFreeSpaceExProc)GetProcAddress(kernel, "GetDiskFreeSpaceExW") : NULL;
        entry.looked = true;
    }
    ULONGLONG bytes = 0;
    BOOL ok;
    if (entry.proc) {
        WCHAR dir[KW_PATH_CCH];
        KwGetPathNameFromFilePath(pszPath, dir, KW_PATH_CCH);
        ULARGE_INTEGER avail, total, free;
        ok = entry.proc(dir, &avail, &total, &free);
        bytes = bTotal ? total.QuadPart : avail.QuadPart;
    } else {
        DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
        ok = GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
        // The cast makes the product 64-bit: 2000000 clusters of 8 sectors of 512 bytes are
        // 8192000000 bytes, too many for a DWORD.
        bytes = (ULONGLONG)(bTotal ? totalClusters : freeClusters) * sectorsPerCluster * bytesPerSector;
    }
    // Failure on a network path reads as 0xFFFFFFFF, on a drive as 0.
    if (!ok)
        return root[0] == L'\\' && root[1] == L'\\' ? 0xFFFFFFFF : 0;
    double q = (double)bytes;
    if (dwUnit)
        q /= dwUnit;
    // The cap comes before the cast, since converting a double beyond the DWORD range is
    // undefined.
    return q > 4294967295.0 ? 0xFFFFFFFF : (DWORD)q;
}

DiskSpaceEntry g_freeEntry, g_totalEntry;

} // namespace

KWAPI DWORD WINAPI KwGetDiskFreeSpace(LPCWSTR pszPath, DWORD dwUnit)
{
    return DiskSpace(pszPath, dwUnit, false, g_freeEntry);
}

KWAPI DWORD WINAPI KwGetDiskTotalSpace(LPCWSTR pszPath, DWORD dwUnit)
{
    return DiskSpace(pszPath, dwUnit, true, g_totalEntry);
}

KWAPI int WINAPI KwFormatDiskFreeSpace(LPCWSTR pszPath, LPWSTR pszDest)
{
    if (!pszDest)
        return 0;
    WCHAR text[64];
    // The unit is a tenth of a 1024000-byte megabyte, so 2048000 bytes give 20. 0xFFFFFFFF, from
    // an empty path or from the query itself, selects the text without a number.
    DWORD units = pszPath && pszPath[0] ? KwGetDiskFreeSpace(pszPath, 102400) : 0xFFFFFFFF;
    if (units == 0xFFFFFFFF)
        KwPrintFN(text, 64, KwGetString(g_hKwKernelLang, kIdsNoMegabytes));
    else
        KwPrintFN(text, 64, KwGetString(g_hKwKernelLang, kIdsMegabytes), (int)units);
    wcscpy(pszDest, text);
    return (int)wcslen(pszDest);
}

// ---- Byte counts as text

namespace {

// A kilobyte is 1024 bytes, but each later unit is 1000 of the one before, so values below the
// gigabyte range stay under 1000. 1536 is shown as 1.5 KB and 2048000 as 2 MB. Counts of 4 GB and
// more have a non-zero high half and go straight to the last format.
int ByteSizeText(LONGLONG llBytes, LPWSTR pszDest, const LPCWSTR formats[4])
{
    if (!pszDest)
        return 0;
    const LONG high = (LONG)(llBytes >> 32);
    const DWORD low = (DWORD)llBytes;
    WCHAR text[64];
    // Negative counts print whole: their low half alone would be another number.
    if (high < 0 || (high == 0 && low < 1024))
        KwPrintFN(text, 64, formats[0], llBytes);
    else if (high == 0 && low < 1024000)
        KwPrintFN(text, 64, formats[1], (double)llBytes / 1024.0);
    else if (high == 0 && low < 1024000000)
        KwPrintFN(text, 64, formats[2], (double)llBytes / 1024000.0);
    else
        KwPrintFN(text, 64, formats[3], (double)llBytes / 1024000000.0);
    wcscpy(pszDest, text);
    return (int)wcslen(pszDest);
}

} // namespace

KWAPI int WINAPI KwGetByteSizeText(LONGLONG llBytes, LPWSTR pszDest)
{
    static const LPCWSTR formats[4] = {L"%I64d", L"$.2fKB", L"$.2fMB", L"$.2fGB"};
    return ByteSizeText(llBytes, pszDest, formats);
}

KWAPI int WINAPI KwGetByteSizeText2(LONGLONG llBytes, LPWSTR pszDest)
{
    static const LPCWSTR formats[4] = {L"%I64d bytes", L"$.2f KB", L"$.2f MB", L"$.2f GB"};
    return ByteSizeText(llBytes, pszDest, formats);
}

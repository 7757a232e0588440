// kernel: the exported interface of the kernel library.
// Every export has C linkage and the standard calling convention unless marked KWCDECL.
// One section a family; each family's file keeps its own internals out of this header.
#pragma once

#include <windows.h>
#include <stdarg.h>

#define KWAPI extern "C"
#define KWCDECL __cdecl

// Library failure codes.
#define KW_E_FILENOTCREATED   ((HRESULT)0x8004E006L)
#define KW_E_FILENOTOPENED    ((HRESULT)0x8004E007L)
#define KW_E_NOTFOUND         ((HRESULT)0x8004E00AL)
#define KW_E_BADFORMAT        ((HRESULT)0x8004E00BL)
#define KW_E_RESOURCEMISSING  ((HRESULT)0x8004E00EL)
#define KW_E_BUFFERTOOSMALL   ((HRESULT)0x8004E03CL)

// ==== Kernel start and stop, OS, CPU and display tests

// ==== Language object and resource loading

// ==== Menus and string loading

// ==== String helpers and temporary buffers

// ==== Formatted text: KwPrintF, tokens, international settings, window-text setters

// ==== Message boxes

// ==== Window and dialog helpers

// ==== UI colours, brushes, pens and fonts

// ==== Visual-styles wrapper

// ==== List container
// tKWLIST: the growable array behind every list of the library. Callers walk a
// list by reading count, itemSize and storage directly: for a pointer list
// ((void **)storage)[i], for an in-place list (BYTE *)storage + i * itemSize.

// Creation options.
#define KWLIST_OWNER         0x00000002u  // slots point to items the list allocates and frees
#define KWLIST_INPLACE       0x00000004u  // slots hold copies of fixed-size records
#define KWLIST_CALLERHEADER  0x00000008u  // the caller supplies the 84-byte header
#define KWLIST_PRIVATEHEAP   0x10000000u  // with KWLIST_OWNER: items come from a heap of the list's own
#define KWLIST_FREETHREADED  0x40000000u  // no owner-thread check (creation always adds it)
#define KWLIST_LOCKED        0x80000000u  // every operation runs inside the list's critical section

#define KWLIST_TAG           0x544C5158u  // "XQLT", first character in the lowest byte
#define KWLIST_HEADER_SIZE   84

// Comparator: negative, 0 or positive for a before, equal to or after b. A search
// passes its key as a. Items are the stored pointers of a pointer list, the record
// addresses of an in-place list.
typedef int (WINAPI *KwListCompareProc)(LPARAM criteria, const void *a, const void *b);
// Match: 0 when item matches key.
typedef int (WINAPI *KwListMatchProc)(const void *key, const void *item);

typedef struct tKWLIST {
    int              count;           // items in the list
    int              itemSize;        // bytes a slot: 4, or the record size rounded up to 4
    void            *storage;         // capacity slots in a locked, movable global block
    CRITICAL_SECTION lock;            // initialised only with KWLIST_LOCKED
    DWORD            tag;             // KWLIST_TAG while alive, 0 after destroy
    DWORD            options;         // creation options | KWLIST_FREETHREADED
    LPARAM           userData;
    LPARAM           sortCriteria;    // last criteria given to a sort, passed to every comparator call
    DWORD            ownerThread;
    int              capacity;        // slots allocated
    int              growBy;          // growth step in slots
    HANDLE           heap;            // private item heap (KWLIST_OWNER | KWLIST_PRIVATEHEAP)
    DWORD            heapAllocFlags;  // HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY
    DWORD            heapFlags;       // HEAP_NO_SERIALIZE
    void            *pendingItem;     // allocated by KwList_AllocItem, not yet inserted
    DWORD            reserved;
} tKWLIST;

KWAPI HRESULT WINAPI KwList_CreateExZ(tKWLIST **out, int itemSize, int initialCount, int growBy, DWORD options,
                                      void *reserved1, void *reserved2, void *reserved3);
KWAPI HRESULT WINAPI KwList_Destroy(tKWLIST *list);
KWAPI HRESULT WINAPI KwList_ConvertToInPlace(tKWLIST **list, tKWLIST *header);
KWAPI BOOL    WINAPI KwList_IsList(const void *p, int size);
KWAPI BOOL    WINAPI KwList_IsListFast(const void *p);

KWAPI DWORD   WINAPI KwList_GetCreateOptions(tKWLIST *list);
KWAPI LPARAM  WINAPI KwList_GetUserData(tKWLIST *list);
KWAPI LPARAM  WINAPI KwList_SetUserData(tKWLIST *list, LPARAM value);
KWAPI LPARAM  WINAPI KwList_GetSortCriteria(tKWLIST *list);
KWAPI DWORD   WINAPI KwList_GetThreadOwner(tKWLIST *list);
KWAPI HRESULT WINAPI KwList_SetThreadOwner(tKWLIST *list, DWORD threadId);
KWAPI BOOL    WINAPI KwList_IsValidIndexSlow(tKWLIST *list, int index);
KWAPI int     WINAPI KwList_GetFileAndLine(tKWLIST *list, LPWSTR text, int *line);
KWAPI int     WINAPI KwList_AllocSize(tKWLIST *list, int index);

KWAPI HRESULT WINAPI KwList_GrowAllocated(tKWLIST *list, int n);
KWAPI HRESULT WINAPI KwList_ShrinkAllocated(tKWLIST *list, int n);
KWAPI HRESULT WINAPI KwList_ArrayForceItemCount(tKWLIST *list, int n, BOOL shrink);

KWAPI HRESULT WINAPI KwList_InsertList(tKWLIST *list, int index, const void *items, int count);
KWAPI HRESULT WINAPI KwList_DeleteList(tKWLIST *list, int index, int count, BOOL shrink);
KWAPI HRESULT WINAPI KwList_MoveRange(tKWLIST *list, int from, int to, int count);
KWAPI HRESULT WINAPI KwList_AllocItem(tKWLIST *list, int size, void **item);
KWAPI HRESULT WINAPI KwList_AllocAndInsertItem(tKWLIST *list, const void *data, int size, int index, int *outIndex);
KWAPI HRESULT WINAPI KwList_ReAllocItem(tKWLIST *list, int index, int size);
KWAPI HRESULT WINAPI KwList_MoveItemsBetweenHeapLists(tKWLIST *dest, int destIndex, tKWLIST *src, int srcStart,
                                                      int count);

KWAPI int     WINAPI KwList_FindSpecificItemRange(tKWLIST *list, int start, int count, const void *item);
KWAPI int     WINAPI KwList_FindItemRange(tKWLIST *list, int start, int count, const void *key,
                                          KwListMatchProc match);
KWAPI int     WINAPI KwList_FindSortedItemRange(tKWLIST *list, const void *key, int start, int count,
                                                KwListCompareProc compare);
KWAPI int     WINAPI KwList_FindSortedInsertIndexRange(tKWLIST *list, const void *key, int start, int count,
                                                       KwListCompareProc compare);
KWAPI HRESULT WINAPI KwList_Sort(tKWLIST *list, LPARAM criteria, KwListCompareProc compare);
KWAPI HRESULT WINAPI KwList_HeapSort(tKWLIST *list, LPARAM criteria, KwListCompareProc compare);
KWAPI HRESULT WINAPI KwList_SortTo(tKWLIST *dest, tKWLIST *src, LPARAM criteria, KwListCompareProc compare);

// ==== Registry and COM registration helpers

// ==== Numbers as text and text as numbers

// ==== Time positions and time text

// ==== SMPTE time code

// ==== Files, paths and disks

// ==== Timer

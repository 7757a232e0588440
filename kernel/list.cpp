// kernel: tKWLIST, the library's growable array of pointers or fixed-size records.
//
// Slots live in one zero-filled movable global block that stays locked for the
// list's life; every reallocation unlocks, moves and re-locks it, so a cached
// storage pointer is stale after any growth or shrink.
#include "kernel/kernel.h"
#include "kernel/list_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

// Callers read the header directly and reserve it themselves: its layout is fixed.
static_assert(sizeof(tKWLIST) == KWLIST_HEADER_SIZE, "tKWLIST is 84 bytes");
// These offsets hold with 4-byte pointers: the lock starts at 12, takes 24 bytes and is followed
// by the tag at 36. Moving a field, or building for 64 bits, stops the compile here and not in a
// caller that reads the header.
static_assert(offsetof(tKWLIST, count) == 0, "count");
static_assert(offsetof(tKWLIST, itemSize) == 4, "item size");
static_assert(offsetof(tKWLIST, storage) == 8, "storage");
static_assert(offsetof(tKWLIST, lock) == 12, "lock");
static_assert(sizeof(CRITICAL_SECTION) == 24, "critical section");
static_assert(offsetof(tKWLIST, tag) == 36, "tag");
static_assert(offsetof(tKWLIST, options) == 40, "options");
static_assert(offsetof(tKWLIST, userData) == 44, "user data");
static_assert(offsetof(tKWLIST, sortCriteria) == 48, "sort criteria");
static_assert(offsetof(tKWLIST, ownerThread) == 52, "owner thread");
static_assert(offsetof(tKWLIST, capacity) == 56, "capacity");
static_assert(offsetof(tKWLIST, growBy) == 60, "grow-by");
static_assert(offsetof(tKWLIST, heap) == 64, "private heap");
static_assert(offsetof(tKWLIST, heapAllocFlags) == 68, "heap allocation flags");
static_assert(offsetof(tKWLIST, heapFlags) == 72, "heap flags");
static_assert(offsetof(tKWLIST, pendingItem) == 76, "pending item");
static_assert(offsetof(tKWLIST, reserved) == 80, "reserved");

namespace {

// The default serves both as the first slot count and as the grow-by step.
const int kDefaultSlots = 16;
const int kMinSlots = 4;
const int kMaxGrowBy = 66560;
const size_t kMoveStackBuffer = 512;
// The byte limit is 2^31 - 1, so with 4-byte slots a list ends well before its int count could
// overflow.
const uint64_t kMaxStorageBytes = 0x7FFFFFFFu;

bool Alive(const tKWLIST *l)
{
    // Reads the tag through the pointer, so l must be NULL or readable memory. Destruction sets
    // the tag to 0 before the header is freed.
    return l && l->tag == KWLIST_TAG;
}

// Lists that are neither locked nor free-threaded belong to their owner thread.
bool ThreadOk(const tKWLIST *l)
{
    return (l->options & (KWLIST_LOCKED | KWLIST_FREETHREADED)) || l->ownerThread == GetCurrentThreadId();
}

// Owner lists hold pointers they must free, in-place lists hold the records themselves, and
// creation refuses both together. A list with neither option holds pointers that it does not free.
bool IsOwner(const tKWLIST *l) { return (l->options & KWLIST_OWNER) != 0; }
bool IsInPlace(const tKWLIST *l) { return (l->options & KWLIST_INPLACE) != 0; }

// Does nothing without KWLIST_LOCKED; the critical section of such a list is not initialised and
// must not be touched.
void EnterList(tKWLIST *l)
{
    if (l->options & KWLIST_LOCKED)
        EnterCriticalSection(&l->lock);
}

void LeaveList(tKWLIST *l)
{
    if (l->options & KWLIST_LOCKED)
        LeaveCriticalSection(&l->lock);
}

// Holds one list's lock, or two lists' locks always taken in address order so that
// no two threads can wait on each other whatever the argument order of their calls.
class Hold {
public:
    explicit Hold(tKWLIST *a, tKWLIST *b = nullptr)
    {
        if (b && b < a) {
            first_ = b;
            second_ = a;
        } else {
            first_ = a;
            second_ = b;
        }
        EnterList(first_);
        // The same list given twice is entered once, and the destructor makes the same test so
        // that entries and exits balance.
        if (second_ && second_ != first_)
            EnterList(second_);
    }
    // Reads the lists' options again, so a list must outlive the Hold on it; KwList_Destroy
    // therefore enters and leaves by hand.
    ~Hold()
    {
        if (second_ && second_ != first_)
            LeaveList(second_);
        LeaveList(first_);
    }
    // A copy would leave the critical sections a second time.
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    tKWLIST *first_;
    tKWLIST *second_;
};

// The index is not checked, and count itself is a valid argument for the address just past the
// last item. The result is stale after ResizeStorage.
BYTE *Slot(const tKWLIST *l, int i)
{
    return static_cast<BYTE *>(l->storage) + static_cast<size_t>(i) * l->itemSize;
}

// What comparators and matchers see of slot i.
const void *ItemArg(const tKWLIST *l, int i)
{
    // In-place lists pass the record's address, the others the stored pointer itself, so a
    // comparator receives the item in both cases.
    if (IsInPlace(l))
        return Slot(l, i);
    return *reinterpret_cast<void *const *>(Slot(l, i));
}

// ---- owned items

void *ItemAlloc(tKWLIST *l, size_t size)
{
    if (l->heap)
        return HeapAlloc(l->heap, l->heapAllocFlags, size);
    // calloc may return NULL for 0 bytes, which callers would take for lack of memory, so at least
    // one byte is asked for. Both branches return zeroed memory.
    return calloc(1, size ? size : 1);
}

void ItemFree(tKWLIST *l, void *p)
{
    if (!p)
        return;
    // Must mirror ItemAlloc: a block goes back to the private heap if the list has one, else to
    // the C runtime.
    if (l->heap)
        HeapFree(l->heap, l->heapFlags, p);
    else
        free(p);
}

size_t ItemBytes(tKWLIST *l, void *p)
{
    if (!p)
        return 0;
    if (l->heap) {
        SIZE_T n = HeapSize(l->heap, l->heapFlags, p);
        return n == static_cast<SIZE_T>(-1) ? 0 : n;
    }
    return _msize(p);
}

void *ItemRealloc(tKWLIST *l, void *p, size_t size)
{
    if (l->heap)
        return HeapReAlloc(l->heap, l->heapAllocFlags, p, size);
    // realloc leaves the added bytes undefined, so the old size is taken first and the tail
    // cleared; the heap branch gets this from HEAP_ZERO_MEMORY. If NULL comes back the old block
    // is still valid.
    size_t old = _msize(p);
    void *q = realloc(p, size ? size : 1);
    if (q && size > old)
        memset(static_cast<BYTE *>(q) + old, 0, size - old);
    return q;
}

// ---- storage

// The capacity is what callers see; the block behind it may be larger and grows geometrically,
// so that adding items one grow-by step at a time costs amortised O(1) and not a copy of the
// whole list each step. A block far larger than the capacity is given back.
HRESULT ResizeStorage(tKWLIST *l, int64_t newCapacity)
{
    // Capacities arrive as 64-bit values, so a sum of slots beyond the int range is refused here
    // and does not wrap around.
    if (newCapacity < 1 || newCapacity > INT32_MAX)
        return E_OUTOFMEMORY;
    uint64_t bytes = static_cast<uint64_t>(newCapacity) * static_cast<uint64_t>(l->itemSize);
    if (bytes > kMaxStorageBytes)
        return E_OUTOFMEMORY;
    uint64_t oldBytes = static_cast<uint64_t>(l->capacity) * static_cast<uint64_t>(l->itemSize);

    HGLOBAL h = GlobalHandle(l->storage);
    if (!h)
        return E_OUTOFMEMORY;
    // GlobalSize can exceed what was asked for; that slack is used before anything is reallocated.
    uint64_t block = GlobalSize(h);
    uint64_t want = 0;
    // Growing a 1024-byte block to 1088 bytes asks for 1536, so seven more steps of 64 bytes need
    // no reallocation. Shrinking to 20000 bytes in a block of 100000 asks for 40000, which leaves
    // room to grow again.
    if (bytes > block)
        want = std::max<uint64_t>(bytes, std::min<uint64_t>(block + block / 2, kMaxStorageBytes));
    else if (block > 4 * bytes && block > 65536)
        want = 2 * bytes;
    if (want) {
        // A locked movable block cannot be moved, so it must be unlocked before the reallocation.
        GlobalUnlock(h);
        HGLOBAL nh = GlobalReAlloc(h, static_cast<SIZE_T>(want), GMEM_MOVEABLE | GMEM_ZEROINIT);
        // When the generous size cannot be had, the exact one is tried before giving up.
        if (!nh && want > bytes)
            nh = GlobalReAlloc(h, static_cast<SIZE_T>(bytes), GMEM_MOVEABLE | GMEM_ZEROINIT);
        // After a failed reallocation the old block still exists and is locked again, so storage
        // stays usable. A failed attempt to give memory back is no error, since the old block is
        // large enough.
        void *p = GlobalLock(nh ? nh : h);
        l->storage = p;
        if (!nh && bytes > block)
            return E_OUTOFMEMORY;
    }
    // GMEM_ZEROINIT clears just the memory new to the block, and growth within the slack
    // reallocates nothing, so the slots coming into view are cleared by hand.
    BYTE *p = static_cast<BYTE *>(l->storage);
    // Slots beyond the capacity always read as zero when they come back.
    if (bytes > oldBytes)
        memset(p + oldBytes, 0, static_cast<size_t>(bytes - oldBytes));
    // Written last: on the failures above, capacity still describes what the list can use.
    l->capacity = static_cast<int>(newCapacity);
    return S_OK;
}

// Adds ceil(n / grow-by) whole steps (one step for n <= 0).
HRESULT Grow(tKWLIST *l, int n)
{
    // n is the number of slots to add, not the total: with a step of 16, n = 17 adds two steps, 32
    // slots.
    int64_t g = l->growBy > 0 ? l->growBy : kDefaultSlots;
    int64_t steps = n <= 0 ? 1 : (static_cast<int64_t>(n) + g - 1) / g;
    return ResizeStorage(l, l->capacity + steps * g);
}

// Releases whole grow-by steps of the spare slots, keeping at least one step of storage.
HRESULT Shrink(tKWLIST *l, int n)
{
    // n is the number of slots to release; a negative n stands for the whole spare room.
    int spare = l->capacity - l->count;
    if (spare <= 0 || n == 0)
        return S_OK;
    if (n < 0)
        n = spare;
    int64_t g = l->growBy > 0 ? l->growBy : kDefaultSlots;
    // The request is rounded up to steps and then held within the spare room. Capacity 64, count
    // 20 and n = -1: spare 44 rounds to 48, which is too much, so 32 are released and 32 remain.
    int64_t release = (static_cast<int64_t>(n) + g - 1) / g * g;
    if (release > spare)
        release -= g;
    if (release > spare)
        release = spare / g * g;
    // An empty list keeps one step: capacity 32 with count 0 would release 32, so 16 are held
    // back.
    if (l->capacity - release < 1)
        release -= g;
    if (release <= 0)
        return S_OK;
    return ResizeStorage(l, l->capacity - release);
}

void ShrinkAfterDelete(tKWLIST *l)
{
    // Up to one step of spare slots is kept, so inserts and deletes that alternate around a step's
    // edge do not resize the storage each time. A failed shrink leaves the list as it was, so its
    // result is not needed.
    if (l->capacity - l->count > l->growBy)
        Shrink(l, -1);
}

// Opens n slots at index (already clamped to 0..count) and copies src into them.
HRESULT InsertSlots(tKWLIST *l, int index, const void *src, int n)
{
    if (n <= 0)
        return S_OK;
    if (n > INT32_MAX - l->count)
        return E_OUTOFMEMORY;
    size_t bytes = static_cast<size_t>(n) * l->itemSize;

    // Items taken from this list's own storage would move with it.
    void *copy = nullptr;
    // Growth may move the block and the memmove below shifts its slots, so a source inside the
    // storage is copied before either happens.
    const BYTE *s = static_cast<const BYTE *>(src);
    const BYTE *base = static_cast<const BYTE *>(l->storage);
    if (s >= base && s < base + static_cast<size_t>(l->capacity) * l->itemSize) {
        copy = malloc(bytes);
        if (!copy)
            return E_OUTOFMEMORY;
        memcpy(copy, src, bytes);
        src = copy;
    }

    if (l->capacity < l->count + n) {
        // Grows by n and not by the shortfall: capacity 16, count 10 and n = 10 give 32. Callers
        // that want just the shortfall grow beforehand.
        HRESULT hr = Grow(l, n);
        if (FAILED(hr)) {
            free(copy);
            return hr;
        }
    }
    // Source and target overlap, which memmove allows. Inserting at the end moves 0 bytes.
    memmove(Slot(l, index + n), Slot(l, index), static_cast<size_t>(l->count - index) * l->itemSize);
    memcpy(Slot(l, index), src, bytes);
    l->count += n;
    free(copy);
    return S_OK;
}

HRESULT Insert(tKWLIST *l, int index, const void *items, int count)
{
    void *pending = l->pendingItem;
    int n;
    if (!items) {
        // NULL items with count -1 is the form that inserts the pending item; its address then
        // serves as an array of one.
        if (count != -1 || !pending)
            return E_FAIL;
        items = &pending;
        n = 1;
    } else {
        // On an owner list the count must be negative, which marks that the pointers pass to the
        // list: -3 inserts three. On other lists the sign makes no difference.
        if (count >= 0 && IsOwner(l))
            return E_FAIL;
        // INT32_MIN has no positive counterpart in an int, so negating it would overflow.
        if (count == INT32_MIN)
            return E_INVALIDARG;
        n = count < 0 ? -count : count;
        if (n == 0)
            return S_OK;
        // A private heap frees with HeapFree: only the list's own pending item may come in,
        // never pointers the caller allocated elsewhere.
        if (IsOwner(l) && l->heap &&
            !(n == 1 && pending && *static_cast<void *const *>(items) == pending))
            return E_FAIL;
    }
    // An index outside the present items appends.
    if (index < 0 || index >= l->count)
        index = l->count;

    bool takesPending = false;
    // If the pending pointer is among those inserted, its slot owns it from then on. pendingItem
    // is cleared so that it is not freed twice, but only after success, so a failed insert leaves
    // it pending.
    if (pending && IsOwner(l)) {
        void *const *p = static_cast<void *const *>(items);
        for (int i = 0; i < n && !takesPending; ++i)
            takesPending = p[i] == pending;
    }
    HRESULT hr = InsertSlots(l, index, items, n);
    if (SUCCEEDED(hr) && takesPending)
        l->pendingItem = nullptr;
    return hr;
}

HRESULT Delete(tKWLIST *l, int index, int count, BOOL shrink, bool freeItems)
{
    // Both values negative means: discard the pending item without touching the slots.
    if (index < 0 && count < 0) {
        if (!l->pendingItem)
            return E_FAIL;
        ItemFree(l, l->pendingItem);
        l->pendingItem = nullptr;
        return S_OK;
    }
    if (count == 0)
        return S_OK;
    if (index < 0 || index >= l->count)
        return E_FAIL;
    // A negative or too large count reaches to the end: with 10 items, index 7 and count 5, three
    // are deleted.
    int left = l->count - index;
    if (count < 0 || count > left)
        count = left;

    // The pointers must be freed before the slots are overwritten. freeItems is false when the
    // items now belong to another list.
    if (IsOwner(l) && freeItems) {
        void **p = reinterpret_cast<void **>(Slot(l, index));
        for (int i = 0; i < count; ++i)
            ItemFree(l, p[i]);
    }
    // With count 10, deleting 3 at index 2 moves slots 5..9 to 2..6 and clears 7..9, so slots past
    // the count stay zero.
    memmove(Slot(l, index), Slot(l, index + count), static_cast<size_t>(left - count) * l->itemSize);
    memset(Slot(l, l->count - count), 0, static_cast<size_t>(count) * l->itemSize);
    l->count -= count;
    if (shrink)
        ShrinkAfterDelete(l);
    return S_OK;
}

// Start < 0 counts as 0; count < 0 or past the end means to the end.
int ClampRange(const tKWLIST *l, int &start, int count)
{
    // start is corrected in the caller's variable as well, since the callers loop from it.
    if (start < 0)
        start = 0;
    if (start >= l->count)
        return 0;
    int left = l->count - start;
    return (count < 0 || count > left) ? left : count;
}

// The binary search of both sorted finds. The first probe that compares equal wins:
// equal items are not ordered among themselves. Returns the found index or -1, and
// in *insertAt where key keeps the order.
int BinarySearch(tKWLIST *l, const void *key, int start, int n, KwListCompareProc compare, int *insertAt)
{
    // lo and hi are both inclusive, and the span must already be sorted by this comparator and the
    // list's stored criteria. In {10, 20, 30} the key 25 passes 20, leaves lo = hi = 2, compares
    // below 30 and gets insert position 2.
    int lo = start;
    int hi = start + n - 1;
    while (hi > lo) {
        // Computed from the distance so that lo + hi cannot overflow.
        int mid = lo + (hi - lo) / 2;
        int c = compare(l->sortCriteria, key, ItemArg(l, mid));
        if (c == 0) {
            *insertAt = mid;
            return mid;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (lo == hi) {
        // The loop ends with one candidate not yet compared, so it is checked here.
        int c = compare(l->sortCriteria, key, ItemArg(l, lo));
        if (c == 0) {
            *insertAt = lo;
            return lo;
        }
        *insertAt = c < 0 ? lo : lo + 1;
        return -1;
    }
    // Empty span: the key goes at its start.
    *insertAt = lo;
    return -1;
}

void SwapSlots(tKWLIST *l, int a, int b)
{
    if (a == b)
        return;
    DWORD *pa = reinterpret_cast<DWORD *>(Slot(l, a));
    DWORD *pb = reinterpret_cast<DWORD *>(Slot(l, b));
    // Swapping by DWORDs covers the whole slot because creation rounds slot sizes up to a multiple
    // of 4.
    for (int w = l->itemSize / 4; w > 0; --w, ++pa, ++pb) {
        DWORD t = *pa;
        *pa = *pb;
        *pb = t;
    }
}

void SiftDown(tKWLIST *l, int i, int size, KwListCompareProc compare)
{
    // Restores a max-heap over the first size slots: the children of i are 2i + 1 and 2i + 2, and
    // the larger one moves up until the item is no smaller than its children.
    for (;;) {
        int child = 2 * i + 1;
        if (child >= size)
            return;
        int right = child + 1;
        if (right < size && compare(l->sortCriteria, ItemArg(l, right), ItemArg(l, child)) > 0)
            child = right;
        if (compare(l->sortCriteria, ItemArg(l, child), ItemArg(l, i)) <= 0)
            return;
        SwapSlots(l, i, child);
        i = child;
    }
}

bool Readable(const void *p, size_t size)
{
    const BYTE *a = static_cast<const BYTE *>(p);
    const BYTE *end = a + size;
    // The range may cross into a region with other protection, so the regions are walked one after
    // another until the end is covered.
    while (a < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(a, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT)
            return false;
        // The low byte holds the basic protection, with modifiers such as PAGE_GUARD above it.
        // Guard pages are refused because a read would raise an exception.
        DWORD prot = mbi.Protect & 0xFF;
        if ((mbi.Protect & PAGE_GUARD) || prot == PAGE_NOACCESS || prot == PAGE_EXECUTE)
            return false;
        a = static_cast<const BYTE *>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}

// Frees what a list owns besides its header.
void ReleaseContents(tKWLIST *l)
{
    if (IsOwner(l)) {
        // Destroying a private heap frees the items and the pending item in one step. Otherwise
        // each is freed singly, the pending one separately because it sits in no slot.
        if (l->heap) {
            HeapDestroy(l->heap);
        } else if (l->storage) {
            void **p = static_cast<void **>(l->storage);
            for (int i = 0; i < l->count; ++i)
                free(p[i]);
            free(l->pendingItem);
        }
    }
    // The fields are cleared but the header stays, since KwList_Destroy still needs its options
    // and lock.
    l->heap = nullptr;
    l->pendingItem = nullptr;
    if (l->storage) {
        HGLOBAL h = GlobalHandle(l->storage);
        if (h) {
            GlobalUnlock(h);
            GlobalFree(h);
        }
    }
    l->storage = nullptr;
    l->count = 0;
    l->capacity = 0;
}

} // namespace

// ---- creation, identity, destruction

KWAPI HRESULT WINAPI KwList_CreateExZ(tKWLIST **out, int itemSize, int initialCount, int growBy, DWORD options,
                                      void *, void *, void *)
{
    if (!out)
        return E_INVALIDARG;
    tKWLIST *l;
    if (options & KWLIST_CALLERHEADER) {
        // With KWLIST_CALLERHEADER, *out comes in holding the address of the caller's header. It
        // is cleared, so it must not be a list still in use, whose storage would be lost.
        l = *out;
        if (!l)
            return E_FAIL;
        memset(l, 0, sizeof *l);
    } else {
        *out = nullptr;
        l = nullptr;
    }
    if ((options & KWLIST_OWNER) && (options & KWLIST_INPLACE))
        return E_FAIL;

    // Without KWLIST_INPLACE a slot is one 4-byte pointer and itemSize is ignored.
    int slotSize = 4;
    if (options & KWLIST_INPLACE) {
        if (itemSize <= 0 || itemSize > INT32_MAX - 3)
            return E_INVALIDARG;
        // Rounded up to a multiple of 4, so 10-byte records take 12; SwapSlots relies on it. The
        // upper limit above keeps the + 3 from overflowing.
        slotSize = (itemSize + 3) & ~3;
    }
    if (initialCount <= 0)
        initialCount = kDefaultSlots;
    if (initialCount < kMinSlots)
        initialCount = kMinSlots;
    if (growBy <= 0)
        growBy = kDefaultSlots;
    if (growBy < kMinSlots)
        growBy = kMinSlots;
    if (growBy > kMaxGrowBy)
        growBy = kMaxGrowBy;
    // Rounded up to whole steps: 20 slots with a step of 16 become 32.
    int64_t capacity = (static_cast<int64_t>(initialCount) + growBy - 1) / growBy * growBy;
    uint64_t bytes = static_cast<uint64_t>(capacity) * static_cast<uint64_t>(slotSize);
    if (bytes > kMaxStorageBytes)
        return E_OUTOFMEMORY;

    bool ownHeader = !l;
    if (ownHeader) {
        l = static_cast<tKWLIST *>(calloc(1, sizeof *l));
        if (!l)
            return E_OUTOFMEMORY;
    }
    l->tag = KWLIST_TAG;
    l->itemSize = slotSize;
    l->growBy = growBy;

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(bytes));
    void *storage = h ? GlobalLock(h) : nullptr;
    if (!storage) {
        if (h)
            GlobalFree(h);
        // A caller's header outlives this failure, so its tag is taken back and Alive rejects it.
        l->tag = 0;
        if (ownHeader)
            free(l);
        return E_OUTOFMEMORY;
    }
    memset(storage, 0, static_cast<size_t>(bytes));
    l->storage = storage;
    l->capacity = static_cast<int>(capacity);

    if (options & KWLIST_LOCKED)
        InitializeCriticalSection(&l->lock);
    l->ownerThread = GetCurrentThreadId();
    // KWLIST_FREETHREADED is added to each list made here, so ThreadOk accepts calls from other
    // threads. Without KWLIST_LOCKED the callers must keep threads apart themselves.
    l->options = options | KWLIST_FREETHREADED;

    if (options & KWLIST_OWNER) {
        // The private heap does no locking of its own, so its calls must run under the list's lock
        // or within one thread at a time.
        l->heapAllocFlags = HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY;
        l->heapFlags = HEAP_NO_SERIALIZE;
        if (options & KWLIST_PRIVATEHEAP) {
            l->heap = HeapCreate(HEAP_NO_SERIALIZE, 4096, 0);
            if (!l->heap) {
                // The list is complete enough to be destroyed here: tag, storage and lock are set,
                // and count is 0. A caller's header is not freed by it.
                KwList_Destroy(l);
                return E_OUTOFMEMORY;
            }
        }
    }
    *out = l;
    return S_OK;
}

KWAPI HRESULT WINAPI KwList_Destroy(tKWLIST *list)
{
    if (!list)
        return S_OK;
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    EnterList(list);
    ReleaseContents(list);
    // The tag is cleared while the lock is held, and the lock is left before it is deleted. No
    // other thread may be waiting for it, since the critical section and perhaps the header vanish
    // next.
    list->tag = 0;
    LeaveList(list);
    if (list->options & KWLIST_LOCKED)
        DeleteCriticalSection(&list->lock);
    if (!(list->options & KWLIST_CALLERHEADER))
        free(list);
    return S_OK;
}

KWAPI HRESULT WINAPI KwList_ConvertToInPlace(tKWLIST **list, tKWLIST *header)
{
    if (!list || !header || !Alive(*list))
        return E_INVALIDARG;
    tKWLIST *l = *list;
    // The old header is freed below, which is possible only for one allocated by creation.
    if (l->options & KWLIST_CALLERHEADER)
        return E_FAIL;
    if (header == l)
        return E_INVALIDARG;
    if (!ThreadOk(l))
        return E_FAIL;

    // A critical section cannot be copied: the new header gets a fresh one.
    EnterList(l);
    // Storage, items, heap and user data pass to the new header by pointer, so nothing is
    // reallocated and item addresses stay the same. Here the caller's memory holds the header; the
    // list's KWLIST_INPLACE option is unchanged.
    memcpy(header, l, sizeof *header);
    header->options |= KWLIST_CALLERHEADER;
    if (l->options & KWLIST_LOCKED)
        InitializeCriticalSection(&header->lock);
    LeaveList(l);
    if (l->options & KWLIST_LOCKED)
        DeleteCriticalSection(&l->lock);
    l->tag = 0;
    free(l);
    *list = nullptr;
    return S_OK;
}

KWAPI BOOL WINAPI KwList_IsList(const void *p, int size)
{
    // Unlike KwList_IsListFast, which reads the tag straight through p, this accepts an address
    // that may not be readable.
    if (!p || size != KWLIST_HEADER_SIZE || !Readable(p, KWLIST_HEADER_SIZE))
        return FALSE;
    return static_cast<const tKWLIST *>(p)->tag == KWLIST_TAG;
}

KWAPI BOOL WINAPI KwList_IsListFast(const void *p)
{
    return p && static_cast<const tKWLIST *>(p)->tag == KWLIST_TAG;
}

// ---- properties

KWAPI DWORD WINAPI KwList_GetCreateOptions(tKWLIST *list)
{
    return Alive(list) ? list->options : 0;
}

KWAPI LPARAM WINAPI KwList_GetUserData(tKWLIST *list)
{
    // -1 is also a value a caller can store, so it does not by itself prove an error.
    if (!Alive(list) || !ThreadOk(list))
        return -1;
    return list->userData;
}

KWAPI LPARAM WINAPI KwList_SetUserData(tKWLIST *list, LPARAM value)
{
    if (!Alive(list) || !ThreadOk(list))
        return -1;
    // Exchanges the value atomically without the list's lock and returns the previous one.
    return InterlockedExchange(reinterpret_cast<volatile LONG *>(&list->userData), value);
}

KWAPI LPARAM WINAPI KwList_GetSortCriteria(tKWLIST *list)
{
    return Alive(list) ? list->sortCriteria : 0;
}

KWAPI DWORD WINAPI KwList_GetThreadOwner(tKWLIST *list)
{
    return Alive(list) ? list->ownerThread : 0;
}

// Makes no thread check, so a new thread can take a list over from its owner; 0 names the calling
// thread.
KWAPI HRESULT WINAPI KwList_SetThreadOwner(tKWLIST *list, DWORD threadId)
{
    if (!Alive(list))
        return E_INVALIDARG;
    list->ownerThread = threadId ? threadId : GetCurrentThreadId();
    return S_OK;
}

KWAPI BOOL WINAPI KwList_IsValidIndexSlow(tKWLIST *list, int index)
{
    if (!Alive(list) || !ThreadOk(list))
        return FALSE;
    // The answer holds for the moment of the lock; another thread can change the count right
    // after.
    Hold hold(list);
    return index >= 0 && index < list->count;
}

// Keeps no source position: it empties the text, leaves the line number unwritten and returns -1.
KWAPI int WINAPI KwList_GetFileAndLine(tKWLIST *, LPWSTR text, int *)
{
    if (text)
        text[0] = L'\0';
    return -1;
}

KWAPI int WINAPI KwList_AllocSize(tKWLIST *list, int index)
{
    if (!Alive(list) || !ThreadOk(list))
        return -1;
    Hold hold(list);
    // An index of 0 or more asks for one item. For lists that own nothing the answer is the slot
    // size, without checking the index against the count.
    if (index >= 0) {
        if (!IsOwner(list))
            return list->itemSize;
        if (index >= list->count)
            return -1;
        return static_cast<int>(ItemBytes(list, static_cast<void **>(list->storage)[index]));
    }
    // The storage the header describes: the block behind it may be larger, which callers never see.
    uint64_t total = KWLIST_HEADER_SIZE;
    // An empty list with 16 pointer slots gives 84 + 64 = 148. Owner lists add the sizes of their
    // inserted items but not of a pending one, and the sum is capped at INT32_MAX.
    total += static_cast<uint64_t>(list->capacity) * static_cast<uint64_t>(list->itemSize);
    if (IsOwner(list)) {
        void **p = static_cast<void **>(list->storage);
        for (int i = 0; i < list->count; ++i)
            total += ItemBytes(list, p[i]);
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

// ---- storage

KWAPI HRESULT WINAPI KwList_GrowAllocated(tKWLIST *list, int n)
{
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    // n counts additional slots. The storage may move, so pointers into it must be fetched again.
    return Grow(list, n);
}

KWAPI HRESULT WINAPI KwList_ShrinkAllocated(tKWLIST *list, int n)
{
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    return Shrink(list, n);
}

KWAPI HRESULT WINAPI KwList_ArrayForceItemCount(tKWLIST *list, int n, BOOL shrink)
{
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    if (!IsInPlace(list))
        return E_FAIL;
    if (n < 0)
        return E_INVALIDARG;
    if (n > list->count) {
        if (list->capacity < n) {
            // Passes just the shortfall: capacity 16 and n = 40 ask for 24, which makes two steps
            // and a capacity of 48.
            HRESULT hr = Grow(list, n - list->capacity);
            if (FAILED(hr))
                return hr;
        }
        memset(Slot(list, list->count), 0, static_cast<size_t>(n - list->count) * list->itemSize);
        list->count = n;
        return S_OK;
    }
    // Keep the slots past the count zero, as a delete leaves them.
    memset(Slot(list, n), 0, static_cast<size_t>(list->count - n) * list->itemSize);
    list->count = n;
    if (shrink)
        ShrinkAfterDelete(list);
    return S_OK;
}

// ---- insert, delete, move

KWAPI HRESULT WINAPI KwList_InsertList(tKWLIST *list, int index, const void *items, int count)
{
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    // items is an array of slot contents: pointers for pointer lists, records at the rounded slot
    // size for in-place lists.
    return Insert(list, index, items, count);
}

HRESULT WINAPI KwList_InsertOne(tKWLIST *list, int index, const void *item)
{
    // The positive count means that owner lists refuse this call; their items go in through a
    // negative count or as the pending item.
    return KwList_InsertList(list, index, item, 1);
}

KWAPI HRESULT WINAPI KwList_DeleteList(tKWLIST *list, int index, int count, BOOL shrink)
{
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    return Delete(list, index, count, shrink, true);
}

// to is where the block starts after the move, not a position in the old order. Moving 2 from 0 to
// 2 in A B C D E gives C D A B E.
KWAPI HRESULT WINAPI KwList_MoveRange(tKWLIST *list, int from, int to, int count)
{
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    if (from < 0)
        return E_INVALIDARG;
    if (to < 0)
        to = 0;
    if (count < 0)
        count = list->count - (from > to ? from : to);
    if (count < 0 || static_cast<int64_t>(from) + count > list->count ||
        static_cast<int64_t>(to) + count > list->count)
        return E_FAIL;
    if (count == 0 || from == to)
        return S_OK;

    size_t bytes = static_cast<size_t>(count) * list->itemSize;
    BYTE stackBuffer[kMoveStackBuffer];
    HGLOBAL h = nullptr;
    BYTE *buffer = stackBuffer;
    if (bytes > sizeof stackBuffer) {
        h = GlobalAlloc(GMEM_FIXED, bytes);
        if (!h)
            return E_OUTOFMEMORY;
        buffer = static_cast<BYTE *>(h);
    }
    // The block is set aside first because the slots between the two places then slide over it by
    // count positions.
    memcpy(buffer, Slot(list, from), bytes);
    if (to < from)
        memmove(Slot(list, to + count), Slot(list, to), static_cast<size_t>(from - to) * list->itemSize);
    else
        memmove(Slot(list, from), Slot(list, from + count), static_cast<size_t>(to - from) * list->itemSize);
    memcpy(Slot(list, to), buffer, bytes);
    if (h)
        GlobalFree(h);
    return S_OK;
}

namespace {

HRESULT AllocPending(tKWLIST *l, int size, void **item)
{
    // A list has room for one pending item; it must be inserted, or discarded by a delete with
    // index and count negative, before the next is allocated.
    if (!IsOwner(l) || l->pendingItem)
        return E_FAIL;
    if (size < 0)
        return E_INVALIDARG;
    void *p = ItemAlloc(l, static_cast<size_t>(size));
    if (!p)
        return E_OUTOFMEMORY;
    // From here the list owns the block and frees it on destruction even if it is not inserted.
    l->pendingItem = p;
    if (item)
        *item = p;
    return S_OK;
}

} // namespace

KWAPI HRESULT WINAPI KwList_AllocItem(tKWLIST *list, int size, void **item)
{
    if (item)
        *item = nullptr;
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    // The caller fills the item and then inserts it with NULL items and count -1. Between the two
    // calls it is no part of the count.
    return AllocPending(list, size, item);
}

KWAPI HRESULT WINAPI KwList_AllocAndInsertItem(tKWLIST *list, const void *data, int size, int index, int *outIndex)
{
    if (outIndex)
        *outIndex = -1;
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    // Allocation, copy and insertion share one lock, so no other thread using a locked list sees
    // the half-made item. With no data the item stays zeroed.
    Hold hold(list);
    void *item = nullptr;
    HRESULT hr = AllocPending(list, size, &item);
    if (FAILED(hr))
        return hr;
    if (data && size > 0)
        memcpy(item, data, static_cast<size_t>(size));
    // Resolved here as Insert would do it, so that *outIndex can report the real position of an
    // appended item.
    if (index < 0 || index >= list->count)
        index = list->count;
    hr = Insert(list, index, nullptr, -1);
    if (FAILED(hr)) {
        // The item was made in this call, so it is freed again and the list has no pending item,
        // as before.
        ItemFree(list, item);
        list->pendingItem = nullptr;
        return hr;
    }
    if (outIndex)
        *outIndex = index;
    return S_OK;
}

KWAPI HRESULT WINAPI KwList_ReAllocItem(tKWLIST *list, int index, int size)
{
    if (!Alive(list))
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    if (!IsOwner(list))
        return E_FAIL;
    if (index < 0 || index >= list->count || size < 0)
        return E_INVALIDARG;
    void **slot = static_cast<void **>(list->storage) + index;
    // The item may move, so pointers to it held elsewhere become stale. On failure the slot keeps
    // the old block, and added bytes are zero.
    void *p = ItemRealloc(list, *slot, static_cast<size_t>(size));
    if (!p)
        return E_OUTOFMEMORY;
    *slot = p;
    return S_OK;
}

KWAPI HRESULT WINAPI KwList_MoveItemsBetweenHeapLists(tKWLIST *dest, int destIndex, tKWLIST *src, int srcStart,
                                                      int count)
{
    if (!Alive(dest) || !Alive(src) || dest == src)
        return E_INVALIDARG;
    if (!ThreadOk(dest) || !ThreadOk(src))
        return E_FAIL;
    // Both locks are held throughout, since the pointers stand in both lists for a moment.
    Hold hold(dest, src);
    if (!IsOwner(dest) || !IsOwner(src) || dest->pendingItem)
        return E_FAIL;
    // An item must be freed by the allocator it came from.
    if (dest->heap != src->heap)
        return E_FAIL;
    if (srcStart < 0)
        return E_INVALIDARG;
    if (destIndex < 0 || destIndex > dest->count)
        destIndex = dest->count;
    // A negative count names the source's whole count, so only a start of 0 can use it.
    if (count < 0)
        count = src->count;
    if (count == 0)
        return S_OK;
    // Added in 64 bits so that a large start and count cannot wrap and pass the test.
    if (static_cast<int64_t>(srcStart) + count > src->count)
        return E_FAIL;
    // Grow as the one-by-one inserts would, one step whenever a step is full, then move the
    // block at once: the same order and capacity, and nothing moves when growth fails.
    if (dest->capacity - dest->count < count) {
        HRESULT hr = Grow(dest, count - (dest->capacity - dest->count));
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = InsertSlots(dest, destIndex, Slot(src, srcStart), count);
    if (FAILED(hr))
        return hr;
    // The items are removed without being freed, because dest owns them now, and the source keeps
    // its capacity.
    return Delete(src, srcStart, count, FALSE, false);
}

// ---- search and sort

KWAPI int WINAPI KwList_FindSpecificItemRange(tKWLIST *list, int start, int count, const void *item)
{
    if (!Alive(list) || !ThreadOk(list))
        return -1;
    Hold hold(list);
    int n = ClampRange(list, start, count);
    if (IsInPlace(list)) {
        if (!item)
            return -1;
        // Whole slots are compared, padding included: for 10-byte records item must be readable
        // for 12 bytes and its last 2 must match as well.
        for (int i = start; i < start + n; ++i)
            if (memcmp(Slot(list, i), item, static_cast<size_t>(list->itemSize)) == 0)
                return i;
        return -1;
    }
    // Compares the pointers themselves, not what they point to.
    void **p = static_cast<void **>(list->storage);
    for (int i = start; i < start + n; ++i)
        if (p[i] == item)
            return i;
    return -1;
}

KWAPI int WINAPI KwList_FindItemRange(tKWLIST *list, int start, int count, const void *key, KwListMatchProc match)
{
    if (!Alive(list) || !ThreadOk(list) || !match)
        return -1;
    Hold hold(list);
    int n = ClampRange(list, start, count);
    // match returns 0 for a hit, as a comparator does. It runs while the range is being walked, so
    // it must not insert or delete in this list.
    for (int i = start; i < start + n; ++i)
        if (match(key, ItemArg(list, i)) == 0)
            return i;
    return -1;
}

KWAPI int WINAPI KwList_FindSortedItemRange(tKWLIST *list, const void *key, int start, int count,
                                            KwListCompareProc compare)
{
    if (!Alive(list) || !ThreadOk(list) || !compare)
        return -1;
    Hold hold(list);
    int n = ClampRange(list, start, count);
    if (n == 0)
        return -1;
    int insertAt;
    // The range must be sorted by this comparator and the stored criteria, or items can be missed.
    // Among equal items the one returned need not be the first.
    return BinarySearch(list, key, start, n, compare, &insertAt);
}

KWAPI int WINAPI KwList_FindSortedInsertIndexRange(tKWLIST *list, const void *key, int start, int count,
                                                   KwListCompareProc compare)
{
    if (!Alive(list) || !ThreadOk(list) || !compare)
        return -1;
    Hold hold(list);
    if (start < 0)
        start = 0;
    // A start equal to the count is allowed and yields the end position; beyond it the answer is
    // -1. If an equal item exists, its own index is returned.
    if (start > list->count)
        return -1;
    int n = ClampRange(list, start, count);
    int insertAt;
    BinarySearch(list, key, start, n, compare, &insertAt);
    return insertAt;
}

KWAPI HRESULT WINAPI KwList_Sort(tKWLIST *list, LPARAM criteria, KwListCompareProc compare)
{
    if (!Alive(list) || !compare)
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    // Stored because BinarySearch hands the criteria to the comparator in later finds.
    list->sortCriteria = criteria;
    // Each pass swaps the largest of the first end + 1 items to the end: {3, 1, 2} becomes {2, 1,
    // 3}, then {1, 2, 3}. Comparisons grow with the square of the count, and equal items may
    // change their order.
    for (int end = list->count - 1; end >= 1; --end) {
        int max = 0;
        for (int i = 1; i <= end; ++i)
            if (compare(criteria, ItemArg(list, i), ItemArg(list, max)) > 0)
                max = i;
        SwapSlots(list, max, end);
    }
    return S_OK;
}

KWAPI HRESULT WINAPI KwList_HeapSort(tKWLIST *list, LPARAM criteria, KwListCompareProc compare)
{
    if (!Alive(list) || !compare)
        return E_INVALIDARG;
    if (!ThreadOk(list))
        return E_FAIL;
    Hold hold(list);
    list->sortCriteria = criteria;
    int n = list->count;
    if (n < 2)
        return S_OK;
    // n / 2 - 1 is the last slot with a child, 1 for n = 5; working down from there to 0 builds
    // the max-heap.
    for (int i = n / 2 - 1; i >= 0; --i)
        SiftDown(list, i, n, compare);
    for (int end = n - 1; end >= 1; --end) {
        // The largest item goes to its final place and the heap shrinks by one, so SiftDown must
        // not look at slots from end on. Equal items may change their order.
        SwapSlots(list, 0, end);
        SiftDown(list, 0, end, compare);
    }
    return S_OK;
}

KWAPI HRESULT WINAPI KwList_SortTo(tKWLIST *dest, tKWLIST *src, LPARAM criteria, KwListCompareProc compare)
{
    if (!Alive(dest) || !Alive(src) || dest == src || !compare)
        return E_INVALIDARG;
    if (!ThreadOk(dest) || !ThreadOk(src))
        return E_FAIL;
    Hold hold(dest, src);
    // Both sides must hand the comparator the same kind of item.
    if (dest->itemSize != src->itemSize || ((dest->options ^ src->options) & KWLIST_INPLACE))
        return E_INVALIDARG;
    // An owner list would free pointers that still belong to the source.
    if (IsOwner(dest))
        return E_FAIL;
    // Must be set before the first BinarySearch, which reads the criteria from dest. Items already
    // in dest must be sorted by it, while the source keeps its order and contents.
    dest->sortCriteria = criteria;
    int n = src->count;
    // Room for the whole source is made at once, so the inserts below need no growth and a lack of
    // memory shows before anything is added.
    if (dest->capacity - dest->count < n) {
        HRESULT hr = Grow(dest, n - (dest->capacity - dest->count));
        if (FAILED(hr))
            return hr;
    }
    for (int i = 0; i < n; ++i) {
        int at;
        // An item equal to one in dest goes in at the index of the match found, thus before it.
        BinarySearch(dest, ItemArg(src, i), 0, dest->count, compare, &at);
        HRESULT hr = InsertSlots(dest, at, Slot(src, i), 1);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

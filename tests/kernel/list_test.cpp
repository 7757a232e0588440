// tKWLIST: layout, growth, searches and their tie rules, sorts, moves and locking.
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Covers the list from its header layout and creation limits through storage, ownership, searches
// and sorts to use from several threads. A list keeps its slots in one block, either pointers or
// records in place, and the helpers read that block directly, so the checks do not lean on the
// calls being tested. Most tests make lists with MakeList, fill them with small integers or
// key-and-tag records, and leave the cleanup to ListHolder. The tag tells records with equal keys
// apart, which is how the tie rules become visible.
struct Rec {
    int key;
    int tag;
};

// Collects the criteria value of each CompareRecKeys call. The comparator never empties it, so a
// test clears it just before the calls it wants to look at. It has no lock, so CompareRecKeys must
// stay out of the tests that use several threads.
std::vector<LPARAM> g_criteriaSeen;

int WINAPI CompareRecKeys(LPARAM criteria, const void *a, const void *b)
{
    g_criteriaSeen.push_back(criteria);
    int ka = static_cast<const Rec *>(a)->key;
    int kb = static_cast<const Rec *>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// Pointer lists below store small integers as their pointers.
int WINAPI CompareValues(LPARAM, const void *a, const void *b)
{
    INT_PTR va = reinterpret_cast<INT_PTR>(a), vb = reinterpret_cast<INT_PTR>(b);
    return va < vb ? -1 : va > vb ? 1 : 0;
}

// Zero means a match and any other result means none. It gives no order, so it fits the linear
// search and not the sorted ones.
int WINAPI MatchValue(const void *key, const void *item)
{
    return key == item ? 0 : 1;
}

void *P(INT_PTR v) { return reinterpret_cast<void *>(v); }

// Destroys the list at the end of the scope, also when an ASSERT leaves the test early.
// KwList_Destroy accepts null, so a holder whose list was never made needs no check.
struct ListHolder {
    tKWLIST *l = nullptr;
    ~ListHolder() { KwList_Destroy(l); }
};

// Reports a failed creation and still returns the pointer, because an ASSERT cannot be used in a
// function that returns a value. Callers that go on to read the list may want their own null
// check.
tKWLIST *MakeList(int itemSize, int initial, int growBy, DWORD options)
{
    tKWLIST *l = nullptr;
    EXPECT_EQ(S_OK, KwList_CreateExZ(&l, itemSize, initial, growBy, options, nullptr, nullptr, nullptr));
    return l;
}

// Inserts one value per call, so the list grows as single appends make it grow. A failed ASSERT
// leaves just this function; the calling test goes on.
void Append(tKWLIST *l, std::initializer_list<INT_PTR> values)
{
    for (INT_PTR v : values) {
        void *p = P(v);
        ASSERT_EQ(S_OK, KwList_InsertList(l, -1, &p, 1));
    }
}

// Reads each slot as a pointer, so it fits pointer lists and not records in place.
std::vector<INT_PTR> Values(const tKWLIST *l)
{
    std::vector<INT_PTR> out;
    for (int i = 0; i < l->count; ++i)
        out.push_back(reinterpret_cast<INT_PTR>(static_cast<void **>(l->storage)[i]));
    return out;
}

void AppendRecs(tKWLIST *l, const std::vector<Rec> &recs)
{
    for (const Rec &r : recs)
        ASSERT_EQ(S_OK, KwList_InsertList(l, -1, &r, 1));
}

// Spells the order of a record list with one letter per record, so a whole sort result can be
// compared as a short string.
std::string Tags(const tKWLIST *l)
{
    std::string s;
    for (int i = 0; i < l->count; ++i)
        s += static_cast<char>(static_cast<const Rec *>(l->storage)[i].tag);
    return s;
}

// Covers the slots from the first index up to, but not including, the second; equal bounds give
// true. Slots are checked byte by byte, so it works for pointers and records alike.
bool SlotsZero(const tKWLIST *l, int from, int to)
{
    const BYTE *b = static_cast<const BYTE *>(l->storage);
    for (size_t i = static_cast<size_t>(from) * l->itemSize; i < static_cast<size_t>(to) * l->itemSize; ++i)
        if (b[i])
            return false;
    return true;
}

// The storage block stays locked exactly once, whatever moved it.
void ExpectStorageLocked(const tKWLIST *l)
{
    HGLOBAL h = GlobalHandle(l->storage);
    ASSERT_NE(nullptr, h);
    // The lock count sits in the low byte of the flags. A count of 2 would mean a lock without its
    // matching unlock after a move, and 0 a storage pointer with nothing holding the block in
    // place.
    EXPECT_EQ(1u, GlobalFlags(h) & GMEM_LOCKCOUNT);
    // Windows may hand out a larger block than was asked for, so this is a lower bound and not an
    // equality.
    EXPECT_GE(GlobalSize(h), static_cast<SIZE_T>(l->capacity) * l->itemSize);
}

} // namespace

TEST(KwList, HeaderLayout)
{
    // The offsets are those of a 32-bit build, where a pointer takes 4 bytes: storage at 8 is
    // followed directly by lock at 12. A 64-bit build cannot pass this test.
    EXPECT_EQ(84u, sizeof(tKWLIST));
    struct Field {
        size_t offset, expected;
        const char *name;
    } fields[] = {
        {offsetof(tKWLIST, count), 0, "count"},          {offsetof(tKWLIST, itemSize), 4, "item size"},
        {offsetof(tKWLIST, storage), 8, "storage"},      {offsetof(tKWLIST, lock), 12, "lock"},
        {offsetof(tKWLIST, tag), 36, "tag"},             {offsetof(tKWLIST, options), 40, "options"},
        {offsetof(tKWLIST, userData), 44, "user data"},  {offsetof(tKWLIST, sortCriteria), 48, "criteria"},
        {offsetof(tKWLIST, ownerThread), 52, "owner"},   {offsetof(tKWLIST, capacity), 56, "capacity"},
        {offsetof(tKWLIST, growBy), 60, "grow-by"},      {offsetof(tKWLIST, heap), 64, "heap"},
        {offsetof(tKWLIST, heapAllocFlags), 68, "alloc flags"}, {offsetof(tKWLIST, heapFlags), 72, "heap flags"},
        {offsetof(tKWLIST, pendingItem), 76, "pending"}, {offsetof(tKWLIST, reserved), 80, "reserved"},
    };
    for (const Field &f : fields)
        EXPECT_EQ(f.expected, f.offset) << f.name;

    ListHolder h;
    h.l = MakeList(0, 0, 0, KWLIST_OWNER | KWLIST_PRIVATEHEAP);
    const BYTE *raw = reinterpret_cast<const BYTE *>(h.l);
    EXPECT_EQ(0, memcmp(raw + 36, "XQLT", 4));
    // Creation adds KWLIST_FREETHREADED to the options it was given, so the options read back are
    // not the ones passed in.
    EXPECT_EQ(KWLIST_OWNER | KWLIST_PRIVATEHEAP | KWLIST_FREETHREADED, KwList_GetCreateOptions(h.l));
    EXPECT_EQ(GetCurrentThreadId(), KwList_GetThreadOwner(h.l));
    EXPECT_NE(nullptr, h.l->heap);
    // A heap made with HEAP_NO_SERIALIZE does no locking of its own, so calls that reach it must
    // be kept apart by the list's lock or by staying on one thread.
    EXPECT_EQ(static_cast<DWORD>(HEAP_NO_SERIALIZE | HEAP_ZERO_MEMORY), h.l->heapAllocFlags);
    EXPECT_EQ(static_cast<DWORD>(HEAP_NO_SERIALIZE), h.l->heapFlags);
    EXPECT_EQ(0u, h.l->reserved);
    ExpectStorageLocked(h.l);

    ListHolder crt;
    crt.l = MakeList(0, 0, 0, KWLIST_OWNER);
    // Without KWLIST_PRIVATEHEAP an owner list has no heap handle and its items come from the
    // run-time heap.
    EXPECT_EQ(nullptr, crt.l->heap);
}

TEST(KwList, CreationClamps)
{
    // The grow-by is settled first: zero or less gives 16, 3 becomes 4, and 100000 is cut to
    // 66560. The capacity is then the initial size rounded up to whole steps, at least one: 20 in
    // steps of 8 gives 24, and 5 in steps of 4 gives 8. Record sizes are rounded up too, 6 to 8.
    struct Case {
        int itemSize, initial, growBy;
        DWORD options;
        int wantItemSize, wantCapacity, wantGrowBy;
    } cases[] = {
        {0, 0, 0, 0, 4, 16, 16},
        {0, 1, 3, 0, 4, 4, 4},
        {0, 0, 100000, 0, 4, 66560, 66560},
        {0, 20, 8, 0, 4, 24, 8},
        {0, -5, -5, 0, 4, 16, 16},
        {6, 0, 0, KWLIST_INPLACE, 8, 16, 16},
        {8, 5, 4, KWLIST_INPLACE, 8, 8, 4},
        {123, 0, 0, 0, 4, 16, 16}, // a pointer list ignores the record size
    };
    for (const Case &c : cases) {
        ListHolder h;
        h.l = MakeList(c.itemSize, c.initial, c.growBy, c.options);
        ASSERT_NE(nullptr, h.l);
        EXPECT_EQ(c.wantItemSize, h.l->itemSize) << c.itemSize << "/" << c.initial << "/" << c.growBy;
        EXPECT_EQ(c.wantCapacity, h.l->capacity) << c.itemSize << "/" << c.initial << "/" << c.growBy;
        EXPECT_EQ(c.wantGrowBy, h.l->growBy) << c.itemSize << "/" << c.initial << "/" << c.growBy;
        EXPECT_EQ(0, h.l->count);
        EXPECT_TRUE(SlotsZero(h.l, 0, h.l->capacity));
    }
}

TEST(KwList, CreationErrorsAndIdentity)
{
    // Starts out non-null, so the null seen below shows that a failed creation clears the caller's
    // pointer.
    tKWLIST *l = reinterpret_cast<tKWLIST *>(1);
    // Owned items are separate blocks reached through pointers, so ownership cannot be combined
    // with records in place.
    EXPECT_EQ(E_FAIL, KwList_CreateExZ(&l, 8, 0, 0, KWLIST_OWNER | KWLIST_INPLACE, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, l);
    l = nullptr;
    // With KWLIST_CALLERHEADER the pointer is also an input that has to name the header, so null
    // fails.
    EXPECT_EQ(E_FAIL, KwList_CreateExZ(&l, 0, 0, 0, KWLIST_CALLERHEADER, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, KwList_CreateExZ(nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(S_OK, KwList_Destroy(nullptr));

    // Caller-held header: zeroed by creation, not freed by destroy, tag cleared.
    tKWLIST header;
    // A non-zero fill, so that the zero fields checked below can only come from creation.
    memset(&header, 0xCD, sizeof header);
    l = &header;
    ASSERT_EQ(S_OK, KwList_CreateExZ(&l, 0, 0, 0, KWLIST_CALLERHEADER, nullptr, nullptr, nullptr));
    EXPECT_EQ(&header, l);
    EXPECT_EQ(0, header.userData);
    EXPECT_EQ(0u, header.reserved);
    EXPECT_TRUE(KwList_IsList(&header, 84));
    // The second argument has to equal the header size of 84; the same list is refused with 80.
    EXPECT_FALSE(KwList_IsList(&header, 80));
    EXPECT_TRUE(KwList_IsListFast(&header));
    Append(&header, {1, 2});
    EXPECT_EQ(S_OK, KwList_Destroy(&header));
    // The cleared tag is what lets later calls recognise a dead header: the insert below is turned
    // away instead of working on storage that is gone.
    EXPECT_EQ(0u, header.tag);
    EXPECT_FALSE(KwList_IsList(&header, 84));
    EXPECT_FALSE(KwList_IsListFast(&header));
    EXPECT_EQ(E_INVALIDARG, KwList_InsertList(&header, 0, &l, 1));

    EXPECT_FALSE(KwList_IsList(nullptr, 84));
    EXPECT_FALSE(KwList_IsListFast(nullptr));
    // The page is committed but cannot be read, so KwList_IsList has to answer false instead of
    // faulting. The fast check is not tried on this address.
    void *noAccess = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_NOACCESS);
    ASSERT_NE(nullptr, noAccess);
    EXPECT_FALSE(KwList_IsList(noAccess, 84));
    VirtualFree(noAccess, 0, MEM_RELEASE);
}

TEST(KwList, Properties)
{
    ListHolder h;
    h.l = MakeList(0, 0, 0, 0);
    // Setting returns the value it replaces: 0 from creation, then 42.
    EXPECT_EQ(0, KwList_SetUserData(h.l, 42));
    EXPECT_EQ(42, KwList_SetUserData(h.l, 7));
    EXPECT_EQ(7, KwList_GetUserData(h.l));
    EXPECT_EQ(S_OK, KwList_SetThreadOwner(h.l, 1234));
    EXPECT_EQ(1234u, KwList_GetThreadOwner(h.l));
    // Zero stands for the calling thread and is not stored as it is.
    EXPECT_EQ(S_OK, KwList_SetThreadOwner(h.l, 0));
    EXPECT_EQ(GetCurrentThreadId(), KwList_GetThreadOwner(h.l));

    // Starts non-empty, so the check can see the text being cleared.
    WCHAR text[8] = L"xyz";
    int line = 5;
    EXPECT_EQ(-1, KwList_GetFileAndLine(h.l, text, &line));
    EXPECT_EQ(L'\0', text[0]);

    Append(h.l, {1, 2, 3});
    struct {
        int index;
        BOOL valid;
    } idx[] = {{-1, FALSE}, {0, TRUE}, {2, TRUE}, {3, FALSE}};
    for (auto &c : idx)
        EXPECT_EQ(c.valid, KwList_IsValidIndexSlow(h.l, c.index)) << c.index;
}

TEST(KwList, InsertAppendsAndGrowsInWholeSteps)
{
    ListHolder h;
    h.l = MakeList(0, 8, 8, 0);
    // Eight items fill the capacity of 8, so inserting three more at index 2 takes one more step,
    // to 16, and shifts the values 3 to 8 up by three.
    Append(h.l, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(8, h.l->capacity);
    void *three[] = {P(10), P(11), P(12)};
    EXPECT_EQ(S_OK, KwList_InsertList(h.l, 2, three, 3));
    EXPECT_EQ(16, h.l->capacity);
    EXPECT_EQ((std::vector<INT_PTR>{1, 2, 10, 11, 12, 3, 4, 5, 6, 7, 8}), Values(h.l));
    ExpectStorageLocked(h.l);

    void *p = P(99);
    EXPECT_EQ(S_OK, KwList_InsertList(h.l, -1, &p, 1));
    // An index past the end appends, as -1 does, and on this list a count of -1 inserts one item.
    // With 11 items present, the two calls fill indexes 11 and 12.
    EXPECT_EQ(S_OK, KwList_InsertList(h.l, 500, &p, -1));
    EXPECT_EQ(99, Values(h.l)[11]);
    EXPECT_EQ(99, Values(h.l)[12]);
    // A count of 0 succeeds and changes nothing, so the list stays at 13.
    EXPECT_EQ(S_OK, KwList_InsertList(h.l, 0, &p, 0));
    EXPECT_EQ(13, h.l->count);
    EXPECT_EQ(E_FAIL, KwList_InsertList(h.l, 0, nullptr, -1)); // no pending item
    EXPECT_EQ(E_FAIL, KwList_InsertList(h.l, 0, nullptr, 1));
    EXPECT_TRUE(SlotsZero(h.l, h.l->count, h.l->capacity));

    // Inserting a list's own slots survives the storage moving under them.
    int before = h.l->count;
    // The 13 items become 26, more than the 16 slots hold, so the block that is also the source
    // has to grow in the middle of the call. Inserting at 0 shifts the source slots as well.
    EXPECT_EQ(S_OK, KwList_InsertList(h.l, 0, h.l->storage, before));
    std::vector<INT_PTR> v = Values(h.l);
    EXPECT_EQ(std::vector<INT_PTR>(v.begin(), v.begin() + before), std::vector<INT_PTR>(v.begin() + before, v.end()));

    // Many reallocations: the block moves, contents and the single lock stay.
    ListHolder big;
    // Starting from 4 slots in steps of 4, room for 5000 items takes 1249 further steps, which
    // gives the block many chances to move.
    big.l = MakeList(0, 4, 4, 0);
    for (INT_PTR i = 0; i < 5000; ++i) {
        void *q = P(i);
        ASSERT_EQ(S_OK, KwList_InsertList(big.l, -1, &q, 1));
    }
    for (INT_PTR i = 0; i < 5000; ++i)
        ASSERT_EQ(i, reinterpret_cast<INT_PTR>(static_cast<void **>(big.l->storage)[i]));
    EXPECT_EQ(0, big.l->capacity % 4);
    ExpectStorageLocked(big.l);
}

TEST(KwList, DeleteZeroesVacatedSlots)
{
    // A count of -1 runs to the end of the list, and a count reaching past the end is cut, so 10
    // items from index 3 removes just the values 4 and 5. Index 5 is one past the last item and
    // fails, even though an insert would accept it. Index -1 with count -1 refers to the pending
    // item, not to the list's items.
    struct Case {
        int index, count;
        HRESULT hr;
        std::vector<INT_PTR> left;
    } cases[] = {
        {2, -1, S_OK, {1, 2}},
        {0, 2, S_OK, {3, 4, 5}},
        {3, 10, S_OK, {1, 2, 3}},
        {1, 0, S_OK, {1, 2, 3, 4, 5}},
        {5, 1, E_FAIL, {1, 2, 3, 4, 5}},
        {-1, 1, E_FAIL, {1, 2, 3, 4, 5}},
        {-1, -1, E_FAIL, {1, 2, 3, 4, 5}}, // no pending item to free
    };
    for (const Case &c : cases) {
        ListHolder h;
        h.l = MakeList(0, 0, 0, 0);
        Append(h.l, {1, 2, 3, 4, 5});
        EXPECT_EQ(c.hr, KwList_DeleteList(h.l, c.index, c.count, FALSE)) << c.index << "," << c.count;
        EXPECT_EQ(c.left, Values(h.l)) << c.index << "," << c.count;
        EXPECT_TRUE(SlotsZero(h.l, h.l->count, h.l->capacity)) << c.index << "," << c.count;
    }
}

TEST(KwList, GrowAndShrinkInWholeSteps)
{
    // The number is how many slots to add, rounded up to whole steps of 8 and never less than one
    // step: 9 adds 16, while 0 and -3 still add 8.
    struct GrowCase {
        int n, added;
    } grows[] = {{0, 8}, {-3, 8}, {1, 8}, {8, 8}, {9, 16}, {17, 24}};
    for (const GrowCase &c : grows) {
        ListHolder h;
        h.l = MakeList(0, 8, 8, 0);
        EXPECT_EQ(S_OK, KwList_GrowAllocated(h.l, c.n));
        EXPECT_EQ(8 + c.added, h.l->capacity) << c.n;
        EXPECT_TRUE(SlotsZero(h.l, 0, h.l->capacity));
        ExpectStorageLocked(h.l);
    }

    // Capacity 32, count 5, grow-by 8: 27 spare slots.
    struct ShrinkCase {
        int n, capacity;
    } shrinks[] = {{-1, 8}, {0, 32}, {3, 24}, {8, 24}, {9, 16}, {27, 8}, {100, 8}};
    for (const ShrinkCase &c : shrinks) {
        ListHolder h;
        h.l = MakeList(0, 32, 8, 0);
        Append(h.l, {1, 2, 3, 4, 5});
        EXPECT_EQ(S_OK, KwList_ShrinkAllocated(h.l, c.n));
        EXPECT_EQ(c.capacity, h.l->capacity) << c.n;
        EXPECT_EQ((std::vector<INT_PTR>{1, 2, 3, 4, 5}), Values(h.l)) << c.n;
        ExpectStorageLocked(h.l);
    }

    // Never below one step of storage.
    ListHolder empty;
    empty.l = MakeList(0, 32, 8, 0);
    EXPECT_EQ(S_OK, KwList_ShrinkAllocated(empty.l, -1));
    EXPECT_EQ(8, empty.l->capacity);

    // Delete with shrink releases spare steps beyond one.
    ListHolder d;
    d.l = MakeList(0, 4, 4, 0);
    for (INT_PTR i = 0; i < 20; ++i)
        Append(d.l, {i});
    ASSERT_EQ(20, d.l->capacity);
    EXPECT_EQ(S_OK, KwList_DeleteList(d.l, 0, 3, TRUE)); // 3 spare: kept
    EXPECT_EQ(20, d.l->capacity);
    EXPECT_EQ(S_OK, KwList_DeleteList(d.l, 0, 7, TRUE)); // 10 spare: two steps go
    // Ten spare slots contain two whole steps of 4, so 8 go and 2 stay: 20 - 8 = 12.
    EXPECT_EQ(12, d.l->capacity);
    EXPECT_EQ((std::vector<INT_PTR>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), Values(d.l));
    EXPECT_TRUE(SlotsZero(d.l, d.l->count, d.l->capacity));
    ExpectStorageLocked(d.l);
}

TEST(KwList, ArrayForceItemCount)
{
    ListHolder ptr;
    ptr.l = MakeList(0, 0, 0, 0);
    // Forcing the count needs records in place; a pointer list refuses it.
    EXPECT_EQ(E_FAIL, KwList_ArrayForceItemCount(ptr.l, 3, FALSE));

    ListHolder h;
    h.l = MakeList(sizeof(Rec), 8, 4, KWLIST_INPLACE);
    AppendRecs(h.l, {{1, 'a'}, {2, 'b'}, {3, 'c'}});
    // Ten records need one step beyond the 8 slots, 12 in all. The seven records that come into
    // being this way have to read as zero.
    EXPECT_EQ(S_OK, KwList_ArrayForceItemCount(h.l, 10, FALSE));
    EXPECT_EQ(10, h.l->count);
    EXPECT_EQ(12, h.l->capacity);
    EXPECT_TRUE(SlotsZero(h.l, 3, 12));
    EXPECT_EQ("abc", Tags(h.l).substr(0, 3));

    // Dropped records do not come back when the count is raised again.
    EXPECT_EQ(S_OK, KwList_ArrayForceItemCount(h.l, 1, TRUE));
    EXPECT_EQ(1, h.l->count);
    EXPECT_EQ(4, h.l->capacity);
    EXPECT_EQ(S_OK, KwList_ArrayForceItemCount(h.l, 3, FALSE));
    EXPECT_EQ(1, static_cast<Rec *>(h.l->storage)[0].key);
    EXPECT_TRUE(SlotsZero(h.l, 1, h.l->capacity));
    EXPECT_EQ(E_INVALIDARG, KwList_ArrayForceItemCount(h.l, -1, FALSE));
    ExpectStorageLocked(h.l);
}

TEST(KwList, MoveRange)
{
    // The target is the index the block has after the move: two items from 0 to 3 give 2 3 4 0 1,
    // with 0 at index 3. A negative target means the front. A count of -1 takes as many items as
    // fit at both places: from 2 to 4 in ten items, 8 remain at the source but 6 fit at the
    // target, so 2 to 7 move. An explicit count that does not fit fails and changes nothing.
    struct Case {
        int from, to, count;
        HRESULT hr;
        std::vector<INT_PTR> result;
    } cases[] = {
        {0, 3, 2, S_OK, {2, 3, 4, 0, 1, 5, 6, 7, 8, 9}},
        {5, 1, 3, S_OK, {0, 5, 6, 7, 1, 2, 3, 4, 8, 9}},
        {8, -4, 2, S_OK, {8, 9, 0, 1, 2, 3, 4, 5, 6, 7}},
        {2, 4, -1, S_OK, {0, 1, 8, 9, 2, 3, 4, 5, 6, 7}},
        {3, 3, 4, S_OK, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, 5, 0, S_OK, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {-1, 2, 1, E_INVALIDARG, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {8, 0, 3, E_FAIL, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, 8, 3, E_FAIL, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case &c : cases) {
        ListHolder h;
        h.l = MakeList(0, 0, 0, 0);
        Append(h.l, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        EXPECT_EQ(c.hr, KwList_MoveRange(h.l, c.from, c.to, c.count)) << c.from << "->" << c.to;
        EXPECT_EQ(c.result, Values(h.l)) << c.from << "->" << c.to;
    }

    // Blocks above 512 bytes go through a global buffer.
    struct Big {
        int key;
        int pad[15];
    };
    ListHolder h;
    h.l = MakeList(sizeof(Big), 0, 0, KWLIST_INPLACE);
    for (int i = 0; i < 30; ++i) {
        Big b = {};
        b.key = i;
        b.pad[14] = i;
        ASSERT_EQ(S_OK, KwList_InsertList(h.l, -1, &b, 1));
    }
    EXPECT_EQ(S_OK, KwList_MoveRange(h.l, 0, 20, 10));
    for (int i = 0; i < 30; ++i) {
        // The first ten records land at 20 to 29 and the other twenty close up by ten: index 0 now
        // holds key 10, and index 20 holds key 0.
        int want = i < 20 ? i + 10 : i - 20;
        EXPECT_EQ(want, static_cast<Big *>(h.l->storage)[i].key);
        EXPECT_EQ(want, static_cast<Big *>(h.l->storage)[i].pad[14]);
    }
}

TEST(KwList, OwnedItems)
{
    for (DWORD options : {KWLIST_OWNER, KWLIST_OWNER | KWLIST_PRIVATEHEAP}) {
        ListHolder h;
        h.l = MakeList(0, 0, 0, options);
        void *item = nullptr;
        // A new item first waits in pendingItem, owned by the list but not yet in it. It leaves
        // that place by being inserted or by being freed.
        EXPECT_EQ(S_OK, KwList_AllocItem(h.l, 24, &item));
        ASSERT_NE(nullptr, item);
        EXPECT_EQ(item, h.l->pendingItem);
        EXPECT_TRUE(std::all_of(static_cast<BYTE *>(item), static_cast<BYTE *>(item) + 24,
                                [](BYTE b) { return b == 0; }));
        // One item can wait at a time. The second request fails, and the non-null start value
        // shows that the caller's pointer is cleared.
        void *second = P(1);
        EXPECT_EQ(E_FAIL, KwList_AllocItem(h.l, 8, &second));
        EXPECT_EQ(nullptr, second);
        EXPECT_EQ(E_FAIL, KwList_InsertList(h.l, 0, &item, 1)); // positive count: refused
        // A null source with count -1 means the pending item, which moves into the slot by
        // address, without a copy.
        EXPECT_EQ(S_OK, KwList_InsertList(h.l, 0, nullptr, -1));
        EXPECT_EQ(nullptr, h.l->pendingItem);
        EXPECT_EQ(item, static_cast<void **>(h.l->storage)[0]);
        EXPECT_EQ(24, KwList_AllocSize(h.l, 0));

        // The list's own pending item may also come in by pointer.
        void *own = nullptr;
        ASSERT_EQ(S_OK, KwList_AllocItem(h.l, 4, &own));
        EXPECT_EQ(S_OK, KwList_InsertList(h.l, -1, &own, -1));
        EXPECT_EQ(2, h.l->count);
        EXPECT_EQ(nullptr, h.l->pendingItem);

        // The out pointer is optional, since the list itself remembers the pending item. Deleting
        // with index -1 and count -1 frees it; the second try finds none and fails.
        ASSERT_EQ(S_OK, KwList_AllocItem(h.l, 4, nullptr));
        EXPECT_EQ(S_OK, KwList_DeleteList(h.l, -1, -1, FALSE));
        EXPECT_EQ(nullptr, h.l->pendingItem);
        EXPECT_EQ(E_FAIL, KwList_DeleteList(h.l, -1, -1, FALSE));

        const char text[] = "hello";
        int at = 77;
        // The three items after this call are the 24-byte one, the text at index 1 and the 4-byte
        // one, so the next insert at 99 ends up at index 3.
        EXPECT_EQ(S_OK, KwList_AllocAndInsertItem(h.l, text, sizeof text, 1, &at));
        EXPECT_EQ(1, at);
        EXPECT_STREQ("hello", static_cast<char **>(h.l->storage)[1]);
        EXPECT_EQ(S_OK, KwList_AllocAndInsertItem(h.l, nullptr, 16, 99, &at));
        EXPECT_EQ(3, at);
        EXPECT_EQ(S_OK, KwList_AllocAndInsertItem(h.l, text, sizeof text, -1, nullptr));
        EXPECT_EQ(5, h.l->count);

        EXPECT_EQ(S_OK, KwList_ReAllocItem(h.l, 1, 4000));
        // Growing may move the item, so its address is read from the slot again. The old bytes
        // have to survive and the last added byte has to be zero.
        char *grown = static_cast<char **>(h.l->storage)[1];
        EXPECT_STREQ("hello", grown);
        EXPECT_EQ(0, grown[3999]);
        EXPECT_EQ(4000, KwList_AllocSize(h.l, 1));
        EXPECT_EQ(E_INVALIDARG, KwList_ReAllocItem(h.l, 5, 8));

        // Adds the header, the slots and the five items at the sizes asked for, with no rounding.
        // The first text now counts as 4000, and the second as 6, "hello" with its closing zero.
        int total = 84 + h.l->capacity * h.l->itemSize + 24 + 4 + 4000 + 16 + 6;
        EXPECT_EQ(total, KwList_AllocSize(h.l, -1));

        EXPECT_EQ(S_OK, KwList_DeleteList(h.l, 0, 2, FALSE));
        EXPECT_EQ(3, h.l->count);
    }

    ListHolder plain;
    plain.l = MakeList(0, 0, 0, 0);
    void *item = nullptr;
    EXPECT_EQ(E_FAIL, KwList_AllocItem(plain.l, 8, &item));
    EXPECT_EQ(E_FAIL, KwList_ReAllocItem(plain.l, 0, 8));
    // Without owned items the size of an entry is that of its slot: 4 for a pointer, and 8 for a
    // record size of 6 after rounding.
    EXPECT_EQ(4, KwList_AllocSize(plain.l, 0));
    ListHolder rec;
    rec.l = MakeList(6, 0, 0, KWLIST_INPLACE);
    EXPECT_EQ(8, KwList_AllocSize(rec.l, 0));
}

// The whole size is the header, the storage the header describes (capacity x item size) and an
// owner list's items, whatever larger block holds the slots after growing one step at a time.
TEST(KwList, AllocSizeOfTheWholeListIsWhatTheHeaderDescribes)
{
    // In the second row, 600 records in steps of 16 need 38 steps, so 608 slots, and the record
    // size of 10 is rounded to 12: 84 + 7296 = 7380 bytes.
    struct Case {
        const char *name;
        int itemSize, growBy, appends;
        DWORD options;
        int capacity, total;
    } cases[] = {
        {"pointers, capacity 1000", 0, 4, 1000, 0, 1000, 84 + 1000 * 4},
        {"records of 12 bytes", 10, 16, 600, KWLIST_INPLACE, 608, 84 + 608 * 12},
        {"owned items of 8 bytes", 0, 4, 1000, KWLIST_OWNER, 1000, 84 + 1000 * 4 + 1000 * 8},
    };
    for (const Case &c : cases) {
        ListHolder h;
        h.l = MakeList(c.itemSize, 4, c.growBy, c.options);
        // Twelve bytes and not ten, because the list works in records of the rounded size and the
        // source has to be that long.
        const BYTE rec[12] = {};
        void *ptr = P(7);
        for (int i = 0; i < c.appends; ++i) {
            if (c.options & KWLIST_OWNER)
                ASSERT_EQ(S_OK, KwList_AllocAndInsertItem(h.l, nullptr, 8, -1, nullptr));
            else
                ASSERT_EQ(S_OK, KwList_InsertList(h.l, -1, c.itemSize ? (const void *)rec : &ptr, 1));
        }
        EXPECT_EQ(c.capacity, h.l->capacity) << c.name;
        EXPECT_EQ(c.total, KwList_AllocSize(h.l, -1)) << c.name;
    }
}

TEST(KwList, OwnerListTakesOverCallerPointersOnlyFromItsOwnAllocator)
{
    // Run-time heap: caller's calloc'd pointers become the list's (freed by destroy).
    ListHolder crt;
    crt.l = MakeList(0, 0, 0, KWLIST_OWNER);
    void *mine[] = {calloc(1, 10), calloc(1, 20)};
    // On an owner list a negative count hands the pointers over, here two of them. From now on the
    // test must not free them.
    EXPECT_EQ(S_OK, KwList_InsertList(crt.l, -1, mine, -2));
    EXPECT_EQ(2, crt.l->count);

    // Private heap: such pointers would be handed to HeapFree of a heap they never came from.
    ListHolder priv;
    priv.l = MakeList(0, 0, 0, KWLIST_OWNER | KWLIST_PRIVATEHEAP);
    void *foreign[] = {calloc(1, 10), calloc(1, 20)};
    EXPECT_EQ(E_FAIL, KwList_InsertList(priv.l, -1, foreign, -2));
    EXPECT_EQ(E_FAIL, KwList_InsertList(priv.l, -1, foreign, -1));
    void *pending = nullptr;
    ASSERT_EQ(S_OK, KwList_AllocItem(priv.l, 8, &pending));
    // One pointer from outside spoils the whole call: nothing is inserted, and the list's own item
    // in the same array stays pending.
    void *mixed[] = {pending, foreign[0]};
    EXPECT_EQ(E_FAIL, KwList_InsertList(priv.l, -1, mixed, -2));
    EXPECT_EQ(0, priv.l->count);
    EXPECT_EQ(pending, priv.l->pendingItem);
    // The refused pointers still belong to the test.
    free(foreign[0]);
    free(foreign[1]);
}

TEST(KwList, MoveItemsBetweenHeapLists)
{
    // Builds an owner list holding the ints 0 to n-1 and notes the address of each item, so that a
    // later check can tell a moved item from a copy. The addresses are added to the vector, which
    // is not cleared first. The caller has to destroy the list.
    auto make = [](DWORD options, std::vector<void *> &items, int n) {
        tKWLIST *l = MakeList(0, 0, 0, options);
        for (int i = 0; i < n; ++i) {
            int at;
            EXPECT_EQ(S_OK, KwList_AllocAndInsertItem(l, &i, sizeof i, -1, &at));
            items.push_back(static_cast<void **>(l->storage)[at]);
        }
        return l;
    };
    // A destination index past the end appends. A range reaching past the source's end fails and
    // leaves both lists as they were: from index 3, three items would need a sixth, and -1 asks
    // for five. A count of 0 succeeds and moves nothing.
    struct Case {
        int destIndex, start, count;
        HRESULT hr;
        std::vector<int> dest, src; // by item: d0,d1 = 100,101; s0..s4 = 0..4
    } cases[] = {
        {-1, 1, 3, S_OK, {100, 101, 1, 2, 3}, {0, 4}},
        {1, 0, -1, S_OK, {100, 0, 1, 2, 3, 4, 101}, {}},
        {0, 3, -1, E_FAIL, {100, 101}, {0, 1, 2, 3, 4}}, // -1 is the source's whole count
        {9, 4, 1, S_OK, {100, 101, 4}, {0, 1, 2, 3}},
        {0, 2, 0, S_OK, {100, 101}, {0, 1, 2, 3, 4}},
        {0, 3, 3, E_FAIL, {100, 101}, {0, 1, 2, 3, 4}},
        {0, -1, 1, E_INVALIDARG, {100, 101}, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        std::vector<void *> di, si;
        ListHolder d, s;
        d.l = make(KWLIST_OWNER, di, 0);
        for (int v : {100, 101})
            EXPECT_EQ(S_OK, KwList_AllocAndInsertItem(d.l, &v, sizeof v, -1, nullptr));
        s.l = make(KWLIST_OWNER, si, 5);
        EXPECT_EQ(c.hr, KwList_MoveItemsBetweenHeapLists(d.l, c.destIndex, s.l, c.start, c.count)) << c.start;
        std::vector<int> dv, sv;
        for (int i = 0; i < d.l->count; ++i)
            dv.push_back(*static_cast<int **>(d.l->storage)[i]);
        for (int i = 0; i < s.l->count; ++i)
            sv.push_back(*static_cast<int **>(s.l->storage)[i]);
        EXPECT_EQ(c.dest, dv) << c.start;
        EXPECT_EQ(c.src, sv) << c.start;
        EXPECT_TRUE(SlotsZero(s.l, s.l->count, s.l->capacity));
        // The pointers moved, not copies.
        if (c.hr == S_OK && c.count > 0) {
            EXPECT_NE(-1, KwList_FindSpecificItemRange(d.l, 0, -1, si[c.start]));
        }
    }

    // A move leaves the destination with the capacity that moving the items one by one gives:
    // one grow-by step whenever a step is full, not steps for the whole count at once.
    struct Growth {
        // The rows sit around the 16 slots each destination starts with: 10 + 6 just fills them,
        // 10 + 7 needs one more, and 16 + 1 begins with a full list.
        int destItems, moved, destIndex;
    } growths[] = {{10, 20, -1}, {10, 6, 3}, {10, 7, 0}, {0, 40, -1}, {16, 1, 5}, {3, 70, 1}};
    for (const Growth &g : growths) {
        std::vector<void *> items;
        ListHolder whole, oneByOne, s1, s2;
        whole.l = make(KWLIST_OWNER, items, g.destItems);
        oneByOne.l = make(KWLIST_OWNER, items, g.destItems);
        s1.l = make(KWLIST_OWNER, items, g.moved);
        s2.l = make(KWLIST_OWNER, items, g.moved);
        ASSERT_EQ(16, whole.l->capacity);
        EXPECT_EQ(S_OK, KwList_MoveItemsBetweenHeapLists(whole.l, g.destIndex, s1.l, 0, g.moved));
        const int at = g.destIndex < 0 ? g.destItems : g.destIndex;
        // Taking the source from its last item to its first, and inserting at the same index each
        // time, gives source order, as each new item pushes the earlier ones up. It also leaves
        // the lower source indexes unchanged.
        for (int i = g.moved - 1; i >= 0; --i)
            ASSERT_EQ(S_OK, KwList_MoveItemsBetweenHeapLists(oneByOne.l, at, s2.l, i, 1));
        EXPECT_EQ(oneByOne.l->capacity, whole.l->capacity) << g.destItems << " + " << g.moved;
        EXPECT_EQ(g.destItems + g.moved, whole.l->count);
        std::vector<int> wv, ov;
        for (int i = 0; i < whole.l->count; ++i) {
            wv.push_back(*static_cast<int **>(whole.l->storage)[i]);
            ov.push_back(*static_cast<int **>(oneByOne.l->storage)[i]);
        }
        EXPECT_EQ(ov, wv) << g.destItems << " + " << g.moved;
        ExpectStorageLocked(whole.l);
    }

    std::vector<void *> junk;
    ListHolder a, b, plain, priv;
    a.l = make(KWLIST_OWNER, junk, 2);
    b.l = make(KWLIST_OWNER, junk, 2);
    plain.l = MakeList(0, 0, 0, 0);
    priv.l = make(KWLIST_OWNER | KWLIST_PRIVATEHEAP, junk, 2);
    EXPECT_EQ(E_FAIL, KwList_MoveItemsBetweenHeapLists(plain.l, 0, a.l, 0, 1));
    EXPECT_EQ(E_FAIL, KwList_MoveItemsBetweenHeapLists(a.l, 0, plain.l, 0, 1));
    EXPECT_EQ(E_FAIL, KwList_MoveItemsBetweenHeapLists(a.l, 0, priv.l, 0, 1)); // different allocators
    EXPECT_EQ(E_FAIL, KwList_MoveItemsBetweenHeapLists(priv.l, 0, a.l, 0, 1));
    EXPECT_EQ(E_INVALIDARG, KwList_MoveItemsBetweenHeapLists(a.l, 0, a.l, 0, 1));
    ASSERT_EQ(S_OK, KwList_AllocItem(a.l, 4, nullptr));
    EXPECT_EQ(E_FAIL, KwList_MoveItemsBetweenHeapLists(a.l, 0, b.l, 0, 1)); // destination has a pending item
    // A pending item stands in the way just when its list is to receive; as a source, the same
    // list can still give items away.
    EXPECT_EQ(S_OK, KwList_MoveItemsBetweenHeapLists(b.l, 0, a.l, 0, 1));
    EXPECT_EQ(1, a.l->count);
    EXPECT_EQ(3, b.l->count);
}

TEST(KwList, LinearSearches)
{
    ListHolder h;
    h.l = MakeList(0, 0, 0, 0);
    Append(h.l, {5, 7, 5, 9, 7});
    // The result is an index in the whole list, whatever the start: from 2 the next 7 is at 4. A
    // start of -3 becomes 0 without shortening the count, so two slots are searched and 7 is found
    // at 1. A count past the end is cut, and a start at the end finds nothing.
    struct Case {
        int start, count;
        INT_PTR value;
        int want;
    } cases[] = {
        {0, -1, 7, 1}, {2, -1, 7, 4}, {-3, 2, 7, 1}, {0, 1, 7, -1}, {2, 100, 5, 2},
        {5, -1, 5, -1}, {0, 0, 5, -1}, {0, -1, 42, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, KwList_FindSpecificItemRange(h.l, c.start, c.count, P(c.value))) << c.start << "," << c.value;
        EXPECT_EQ(c.want, KwList_FindItemRange(h.l, c.start, c.count, P(c.value), MatchValue)) << c.start;
    }

    ListHolder r;
    r.l = MakeList(sizeof(Rec), 0, 0, KWLIST_INPLACE);
    AppendRecs(r.l, {{1, 'a'}, {2, 'b'}, {1, 'a'}});
    // Records match on all their bytes and not on the key alone, so key 1 with tag 'b' is not
    // found although key 1 is there twice.
    Rec key = {1, 'a'}, other = {1, 'b'};
    EXPECT_EQ(0, KwList_FindSpecificItemRange(r.l, 0, -1, &key));
    EXPECT_EQ(2, KwList_FindSpecificItemRange(r.l, 1, -1, &key));
    EXPECT_EQ(-1, KwList_FindSpecificItemRange(r.l, 0, -1, &other));
}

TEST(KwList, SortedSearchesAndTieRule)
{
    // Both searches halve the range in the same way, so a hit gives one index for both; a miss
    // gives -1 and the place to insert. For 25 in {10, 20, 30, 40}, index 1 is probed first (20,
    // too small), then index 2 of the range 2 to 3 (30, too large). The range is now empty at 2,
    // and that is the insert index.
    struct Case {
        std::vector<INT_PTR> items;
        INT_PTR key;
        int start, count, found, insertAt;
    } cases[] = {
        {{}, 5, 0, -1, -1, 0},
        {{10, 20, 30}, 25, 0, -1, -1, 2},
        {{10, 20, 30}, 5, 0, -1, -1, 0},
        {{10, 20, 30}, 35, 0, -1, -1, 3},
        {{10, 20, 30}, 20, 0, -1, 1, 1},
        {{10, 20, 30, 40}, 25, 0, -1, -1, 2}, // the span empties at its start, not at 0
        {{10, 20, 30, 40}, 35, 0, -1, -1, 3},
        {{10, 20, 30, 40}, 45, 0, -1, -1, 4},
        {{10, 20, 30, 40}, 40, 0, -1, 3, 3},
        {{10, 20, 30, 40, 50}, 5, 2, -1, -1, 2},
        {{10, 20, 30, 40, 50}, 45, 1, 2, -1, 3},
        {{10, 20, 30, 40, 50}, 25, 3, 0, -1, 3},
        {{10, 20, 30}, 25, 3, -1, -1, 3},
        {{10, 20, 30}, 25, 4, -1, -1, -1},
        {{10, 20, 30}, 25, -2, -1, -1, 2},
        // Equal items: the first probed wins (middle, lower middle for even spans).
        {{2, 2, 2, 2}, 2, 0, -1, 1, 1},
        {{1, 2, 2, 2, 2, 2, 3}, 2, 0, -1, 3, 3},
        {{1, 1, 1, 2, 3, 4, 5, 6}, 1, 0, -1, 1, 1},
        {{1, 2, 2}, 2, 0, -1, 1, 1},
        {{1, 1, 2}, 1, 1, -1, 1, 1},
    };
    for (const Case &c : cases) {
        ListHolder h;
        h.l = MakeList(0, 0, 0, 0);
        for (INT_PTR v : c.items)
            Append(h.l, {v});
        EXPECT_EQ(c.found, KwList_FindSortedItemRange(h.l, P(c.key), c.start, c.count, CompareValues))
            << c.items.size() << " items, key " << c.key << ", start " << c.start;
        // The insert index stays inside the searched part: 5 looked up from index 2 gives 2,
        // although it would sort to the front. A start equal to the count is a valid empty range,
        // while one beyond it gives -1.
        EXPECT_EQ(c.insertAt, KwList_FindSortedInsertIndexRange(h.l, P(c.key), c.start, c.count, CompareValues))
            << c.items.size() << " items, key " << c.key << ", start " << c.start;
    }

    // In-place records: the key comes first, the record address second, with the criteria.
    ListHolder r;
    r.l = MakeList(sizeof(Rec), 0, 0, KWLIST_INPLACE);
    AppendRecs(r.l, {{1, 'a'}, {3, 'b'}, {3, 'c'}, {3, 'd'}, {9, 'e'}});
    ASSERT_EQ(S_OK, KwList_Sort(r.l, 0x5150, CompareRecKeys));
    // The searches take no criteria of their own and pass on the value that the sort stored in the
    // list. Clearing here removes the sort's own calls, so what follows comes from the searches.
    g_criteriaSeen.clear();
    Rec key = {3, 0};
    EXPECT_EQ(2, KwList_FindSortedItemRange(r.l, &key, 0, -1, CompareRecKeys));
    key.key = 4;
    EXPECT_EQ(4, KwList_FindSortedInsertIndexRange(r.l, &key, 0, -1, CompareRecKeys));
    // An empty record would let the loop below pass without checking anything.
    ASSERT_FALSE(g_criteriaSeen.empty());
    for (LPARAM seen : g_criteriaSeen)
        EXPECT_EQ(0x5150, seen);
}

TEST(KwList, SortsAndTheirTieBehaviour)
{
    // Three equal keys a, b, c show the tie rule. Selection takes the first maximum, a, and swaps
    // it with the last record, giving c b a; in the first two it then takes c and swaps it with b,
    // giving b c a. The heap version makes the same two swaps, since no child is greater than its
    // parent. Neither sort keeps equal records in their old order.
    struct Case {
        std::vector<Rec> recs;
        const char *selection, *heap;
    } cases[] = {
        {{}, "", ""},
        {{{4, 'a'}}, "a", "a"},
        {{{2, 'a'}, {1, 'b'}}, "ba", "ba"},
        // Selection keeps the first of equal maxima; heap takes the right child only when greater.
        {{{1, 'a'}, {1, 'b'}, {0, 'c'}}, "cba", "cba"},
        {{{1, 'a'}, {1, 'b'}, {1, 'c'}}, "bca", "bca"},
        {{{0, 'x'}, {1, 'a'}, {1, 'b'}}, "xba", "xba"},
        {{{2, 'a'}, {1, 'b'}, {2, 'c'}}, "bca", "bca"},
        {{{3, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {3, 'e'}}, "bdcea", "bdcea"},
    };
    for (const Case &c : cases) {
        ListHolder s, hp;
        s.l = MakeList(sizeof(Rec), 0, 0, KWLIST_INPLACE);
        hp.l = MakeList(sizeof(Rec), 0, 0, KWLIST_INPLACE);
        AppendRecs(s.l, c.recs);
        AppendRecs(hp.l, c.recs);
        g_criteriaSeen.clear();
        EXPECT_EQ(S_OK, KwList_Sort(s.l, 11, CompareRecKeys));
        EXPECT_EQ(S_OK, KwList_HeapSort(hp.l, 12, CompareRecKeys));
        EXPECT_EQ(c.selection, Tags(s.l));
        EXPECT_EQ(c.heap, Tags(hp.l)) << c.selection;
        EXPECT_EQ(11, KwList_GetSortCriteria(s.l));
        EXPECT_EQ(12, KwList_GetSortCriteria(hp.l));
        for (LPARAM seen : g_criteriaSeen)
            EXPECT_TRUE(seen == 11 || seen == 12);
    }

    // Larger lists come out ascending and keep every item.
    ListHolder a, b;
    a.l = MakeList(0, 0, 0, 0);
    b.l = MakeList(0, 0, 0, 0);
    // A fixed seed gives the same 300 values on each run. Reduced to the range 0 to 49, they must
    // contain many equal ones, and equal integers look the same, so the result can be compared
    // with std::sort despite the tie rules.
    unsigned seed = 12345;
    std::vector<INT_PTR> all;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        INT_PTR v = (seed >> 16) % 50;
        all.push_back(v);
        Append(a.l, {v});
        Append(b.l, {v});
    }
    ASSERT_EQ(S_OK, KwList_Sort(a.l, 0, CompareValues));
    ASSERT_EQ(S_OK, KwList_HeapSort(b.l, 0, CompareValues));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, Values(a.l));
    EXPECT_EQ(all, Values(b.l));

    EXPECT_EQ(E_INVALIDARG, KwList_Sort(a.l, 0, nullptr));
    EXPECT_EQ(E_INVALIDARG, KwList_HeapSort(nullptr, 0, CompareValues));
}

TEST(KwList, SortTo)
{
    ListHolder d, s;
    d.l = MakeList(sizeof(Rec), 0, 0, KWLIST_INPLACE);
    s.l = MakeList(sizeof(Rec), 0, 0, KWLIST_INPLACE);
    // The destination has to be in order beforehand, since each source record is placed in it by a
    // sorted search.
    AppendRecs(d.l, {{15, 'p'}, {25, 'q'}});
    AppendRecs(s.l, {{30, 'a'}, {10, 'b'}, {20, 'c'}, {10, 'd'}});
    g_criteriaSeen.clear();
    EXPECT_EQ(S_OK, KwList_SortTo(d.l, s.l, 3, CompareRecKeys));
    // The later equal item lands where the search first meets its twin.
    EXPECT_EQ("dbpcqa", Tags(d.l));
    EXPECT_EQ("abcd", Tags(s.l));
    EXPECT_EQ(3, KwList_GetSortCriteria(d.l));
    for (LPARAM seen : g_criteriaSeen)
        EXPECT_EQ(3, seen);

    // Pointer lists copy the pointers; growth happens as needed.
    ListHolder pd, ps;
    pd.l = MakeList(0, 4, 4, 0);
    ps.l = MakeList(0, 0, 0, 0);
    // The source runs from 40 down to 1, so each pointer belongs at the front of the destination,
    // which has to shift its slots each time and grow from 4 slots to 40.
    for (INT_PTR v = 40; v > 0; --v)
        Append(ps.l, {v});
    EXPECT_EQ(S_OK, KwList_SortTo(pd.l, ps.l, 0, CompareValues));
    ASSERT_EQ(40, pd.l->count);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(i + 1, Values(pd.l)[i]);
    ExpectStorageLocked(pd.l);

    ListHolder owner;
    owner.l = MakeList(0, 0, 0, KWLIST_OWNER);
    // An owner list frees its items, so it does not accept copies of pointers that another list
    // still holds.
    EXPECT_EQ(E_FAIL, KwList_SortTo(owner.l, ps.l, 0, CompareValues));
    EXPECT_EQ(E_INVALIDARG, KwList_SortTo(d.l, ps.l, 0, CompareValues)); // record sizes differ
    ListHolder words;
    // Both lists have slots of 4 bytes, so this call is refused for the kind of list and not for
    // its size.
    words.l = MakeList(4, 0, 0, KWLIST_INPLACE);
    EXPECT_EQ(E_INVALIDARG, KwList_SortTo(words.l, ps.l, 0, CompareValues)); // records against pointers
    EXPECT_EQ(E_INVALIDARG, KwList_SortTo(ps.l, ps.l, 0, CompareValues));
    EXPECT_EQ(E_INVALIDARG, KwList_SortTo(pd.l, ps.l, 0, nullptr));
}

TEST(KwList, ConvertToInPlace)
{
    for (DWORD options : {0u, KWLIST_LOCKED}) {
        // No ListHolder here: the conversion takes the list out of its old header and sets the
        // pointer to null, and from then on the local header is the one to destroy.
        tKWLIST *l = MakeList(0, 0, 0, options);
        Append(l, {1, 2, 3});
        tKWLIST header;
        EXPECT_EQ(S_OK, KwList_ConvertToInPlace(&l, &header));
        EXPECT_EQ(nullptr, l);
        EXPECT_EQ(options | KWLIST_FREETHREADED | KWLIST_CALLERHEADER, KwList_GetCreateOptions(&header));
        // Shows that the list still works from its new header; in the KWLIST_LOCKED round that
        // includes its lock.
        Append(&header, {4});
        EXPECT_EQ((std::vector<INT_PTR>{1, 2, 3, 4}), Values(&header));
        tKWLIST *hp = &header;
        tKWLIST other;
        // A list that already lives in a caller's header cannot be converted again.
        EXPECT_EQ(E_FAIL, KwList_ConvertToInPlace(&hp, &other));
        EXPECT_EQ(S_OK, KwList_Destroy(&header));
        EXPECT_EQ(0u, header.tag);
    }
    tKWLIST header;
    tKWLIST *none = nullptr;
    EXPECT_EQ(E_INVALIDARG, KwList_ConvertToInPlace(&none, &header));
    EXPECT_EQ(E_INVALIDARG, KwList_ConvertToInPlace(nullptr, &header));
    tKWLIST *l = MakeList(0, 0, 0, 0);
    EXPECT_EQ(E_INVALIDARG, KwList_ConvertToInPlace(&l, nullptr));
    KwList_Destroy(l);
}

namespace {

struct ThreadCall {
    tKWLIST *list;
    HRESULT insert;
    int find;
    LPARAM userData;
    BOOL valid;
};

DWORD WINAPI CallFromOtherThread(void *arg)
{
    ThreadCall *c = static_cast<ThreadCall *>(arg);
    void *p = P(1);
    c->insert = KwList_InsertList(c->list, -1, &p, 1);
    c->find = KwList_FindSpecificItemRange(c->list, 0, -1, P(1));
    c->userData = KwList_GetUserData(c->list);
    c->valid = KwList_IsValidIndexSlow(c->list, 0);
    return 0;
}

// The call record lives on this stack frame. That holds up because the thread is waited for
// without a time limit before the record is copied out.
ThreadCall RunOnOtherThread(tKWLIST *l)
{
    // The insert result, the find result and the user data start with values other than those a
    // refusal gives, so a refusal must have been written by the calls.
    ThreadCall c = {l, S_OK, 0, 0, FALSE};
    HANDLE t = CreateThread(nullptr, 0, CallFromOtherThread, &c, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return c;
}

} // namespace

TEST(KwList, OwnerThreadCheck)
{
    ListHolder h;
    h.l = MakeList(0, 0, 0, 0);
    Append(h.l, {1});
    KwList_SetUserData(h.l, 9);

    ThreadCall unchecked = RunOnOtherThread(h.l); // free-threaded: never checked
    EXPECT_EQ(S_OK, unchecked.insert);
    EXPECT_EQ(0, unchecked.find);
    EXPECT_EQ(9, unchecked.userData);

    // Creation sets this flag by itself, so the test clears it by hand to turn the owner check on.
    // The owner is the thread that made the list, which is the test's own.
    h.l->options &= ~KWLIST_FREETHREADED;
    ThreadCall refused = RunOnOtherThread(h.l);
    EXPECT_EQ(E_FAIL, refused.insert);
    EXPECT_EQ(-1, refused.find);
    EXPECT_EQ(-1, refused.userData);
    EXPECT_EQ(FALSE, refused.valid);
    // One item comes from the test and one from the unchecked thread; the refused insert added
    // none.
    EXPECT_EQ(2, h.l->count);
    h.l->options |= KWLIST_FREETHREADED;
}

namespace {

struct Worker {
    tKWLIST *a, *b;
    int rounds;
    bool sortTo;
    HRESULT failed;
};

// The criteria value carries the list being sorted, which gives the comparator a way back to it.
int WINAPI CompareValuesReentering(LPARAM criteria, const void *a, const void *b)
{
    // Nested calls on the same thread re-enter the list's lock.
    KwList_IsValidIndexSlow(reinterpret_cast<tKWLIST *>(criteria), 0);
    return CompareValues(0, a, b);
}

// Runs on a worker thread with b as the source and a as the destination. It makes no checks
// itself: the last failing result is left in the Worker record, and the test reads it once the
// thread has ended.
DWORD WINAPI MoveBackAndForth(void *arg)
{
    Worker *w = static_cast<Worker *>(arg);
    for (int i = 0; i < w->rounds; ++i) {
        HRESULT hr;
        if (w->sortTo) {
            hr = KwList_SortTo(w->a, w->b, 0, CompareValues);
            // The other thread may have emptied it already (E_FAIL): only the copy counts.
            KwList_DeleteList(w->a, 0, -1, TRUE);
        } else {
            // The opposite mover may have emptied the source by now. Moving the whole of an empty
            // list must then still succeed, or the later check of the failed field would not hold.
            hr = KwList_MoveItemsBetweenHeapLists(w->a, -1, w->b, 0, -1);
        }
        if (FAILED(hr))
            w->failed = hr;
    }
    return 0;
}

} // namespace

TEST(KwList, LockedListsFromManyThreads)
{
    // Two movers in opposite directions over one pair of lists, and two sorted copies
    // in opposite directions: with locks taken in argument order these deadlock.
    ListHolder a, b, pa, pb;
    a.l = MakeList(0, 0, 0, KWLIST_OWNER | KWLIST_LOCKED);
    b.l = MakeList(0, 0, 0, KWLIST_OWNER | KWLIST_LOCKED);
    pa.l = MakeList(0, 0, 0, KWLIST_LOCKED);
    pb.l = MakeList(0, 0, 0, KWLIST_LOCKED);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(S_OK, KwList_AllocAndInsertItem(a.l, &i, sizeof i, -1, nullptr));
        ASSERT_EQ(S_OK, KwList_AllocAndInsertItem(b.l, &i, sizeof i, -1, nullptr));
        Append(pa.l, {i});
        Append(pb.l, {i});
    }
    Worker workers[] = {
        {a.l, b.l, 3000, false, S_OK},
        {b.l, a.l, 3000, false, S_OK},
        {pa.l, pb.l, 1000, true, S_OK},
        {pb.l, pa.l, 1000, true, S_OK},
    };
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = CreateThread(nullptr, 0, MoveBackAndForth, &workers[i], 0, nullptr);
    // A generous bound only to turn a deadlock into a failure instead of a hang.
    DWORD waited = WaitForMultipleObjects(4, threads, TRUE, 120000);
    ASSERT_EQ(WAIT_OBJECT_0, waited) << "lists deadlocked";
    for (HANDLE t : threads)
        CloseHandle(t);
    for (const Worker &w : workers)
        EXPECT_EQ(S_OK, w.failed);
    // Moves only carry items from one list to the other, so the 50 + 50 items stay 100 in total,
    // however the threads interleave.
    EXPECT_EQ(100, a.l->count + b.l->count);

    // Many inserting threads: every insert lands.
    struct Inserter {
        // Inserting at 0 shifts the slots already filled, which gives the threads more time to
        // collide, and the size call reads the list in between. Results are not looked at here: a
        // lost insert shows in the count, which has to reach 4 x 2000 = 8000.
        static DWORD WINAPI Run(void *arg)
        {
            tKWLIST *l = static_cast<tKWLIST *>(arg);
            for (int i = 0; i < 2000; ++i) {
                void *p = P(i);
                KwList_InsertList(l, 0, &p, 1);
                KwList_AllocSize(l, -1);
            }
            return 0;
        }
    };
    ListHolder shared;
    shared.l = MakeList(0, 0, 0, KWLIST_LOCKED);
    HANDLE ins[4];
    for (HANDLE &t : ins)
        t = CreateThread(nullptr, 0, Inserter::Run, shared.l, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(4, ins, TRUE, 120000));
    for (HANDLE t : ins)
        CloseHandle(t);
    EXPECT_EQ(8000, shared.l->count);
    ExpectStorageLocked(shared.l);

    // Re-entry from inside a comparator.
    ASSERT_EQ(S_OK, KwList_Sort(shared.l, reinterpret_cast<LPARAM>(shared.l), CompareValuesReentering));
    // Each value from 0 to 1999 went in four times, so a sorted list begins with 0 and ends with
    // 1999.
    EXPECT_EQ(0, Values(shared.l)[0]);
    EXPECT_EQ(1999, Values(shared.l)[7999]);
}

// A block of bytes whose end touches a page that faults on any access: an overrun by one byte crashes.
// With guardBefore the block starts right after such a page instead: a read or write before it crashes.
#pragma once

#include <windows.h>

class GuardedBlock {
public:
    explicit GuardedBlock(size_t size, bool guardBefore = false)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize;
        const size_t pages = (size + page - 1) / page + 1;
        base_ = (BYTE *)VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(guardBefore ? base_ : base_ + pages * page, page, PAGE_NOACCESS, &old);
        data_ = guardBefore ? base_ + page : base_ + pages * page - size;
        memset(data_, 0, size);
    }
    ~GuardedBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedBlock(const GuardedBlock &) = delete;
    GuardedBlock &operator=(const GuardedBlock &) = delete;

    BYTE *data() const { return data_; }
    template <class T>
    T *as() const { return reinterpret_cast<T *>(data_); }

private:
    BYTE *base_;
    BYTE *data_;
};

// The test host's audit: a malloc spy that counts task memory, fault tables, reference counts.
#include "host/testhost.h"

#include <set>

namespace {

// Counts COM task memory for the test host and supplies its fault injection and reference probe.
// Once registered, the spy is called around each task allocator operation: the Post hooks add new
// blocks to a live set, PreFree removes them, and a realloc is followed from its Pre hook to its
// Post hook through thread-local variables. The TaskMem functions read these figures under the
// spy's lock. FaultTable is separate: it counts calls by method name and returns a chosen error on
// a chosen call.
class CountingSpy : public IMallocSpy {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
            *ppv = static_cast<IMallocSpy *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }    // lives as long as the process
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cb) override { return cb; }
    STDMETHODIMP_(void *) PostAlloc(void *actual) override
    {
        if (actual) {
            std::lock_guard<std::mutex> g(lock);
            ++allocs;
            live.insert(actual);
        }
        return actual;
    }
    STDMETHODIMP_(void *) PreFree(void *request, BOOL spyed) override
    {
        // COM passes spyed as FALSE for blocks allocated before the spy was registered; they were
        // never counted, so their release isn't either.
        if (request && spyed) {
            std::lock_guard<std::mutex> g(lock);
            if (live.erase(request)) ++frees;
        }
        return request;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void *request, SIZE_T cb, void **newRequest, BOOL spyed) override
    {
        *newRequest = request;
        // PostRealloc isn't given the old address, so it is kept here, per thread, so that
        // reallocs on two threads can't mix. A block from before the spy is kept as null and its
        // result then counts as a new allocation.
        t_old = spyed ? request : nullptr;
        t_size = cb;
        return cb;
    }
    // One block stays one block; a zero-size realloc frees, a realloc of null allocates.
    STDMETHODIMP_(void *) PostRealloc(void *actual, BOOL) override
    {
        std::lock_guard<std::mutex> g(lock);
        void *old = t_old;
        t_old = nullptr;
        if (!old) {
            if (actual) {
                ++allocs;
                live.insert(actual);
            }
        } else if (actual) {
            if (live.erase(old)) live.insert(actual);
        } else if (t_size == 0) {
            // A null result with a nonzero size is a failed realloc: the old block still exists,
            // so the set and the counts stay as they are.
            if (live.erase(old)) ++frees;
        }
        return actual;
    }
    STDMETHODIMP_(void *) PreGetSize(void *request, BOOL) override { return request; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    STDMETHODIMP_(void *) PreDidAlloc(void *request, BOOL) override { return request; }
    STDMETHODIMP_(int) PostDidAlloc(void *, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

    std::mutex lock;
    long allocs = 0;
    long frees = 0;
    std::set<void *> live;
    static thread_local void *t_old;
    static thread_local SIZE_T t_size;
};

thread_local void *CountingSpy::t_old;
thread_local SIZE_T CountingSpy::t_size;

CountingSpy g_spy;
bool g_spyInstalled;

}  // namespace

namespace testhost {

void InstallMallocSpy()
{
    // The flag is set only by a successful registration, so a call after a failed one tries again.
    if (g_spyInstalled) return;
    g_spyInstalled = SUCCEEDED(CoRegisterMallocSpy(&g_spy));
}

bool MallocSpyInstalled() { return g_spyInstalled; }

long TaskMemOutstanding()
{
    std::lock_guard<std::mutex> g(g_spy.lock);
    return (long)g_spy.live.size();
}

// Returns a copy, so two snapshots can be compared to find the blocks that came in between.
std::set<void *> TaskMemSnapshot()
{
    std::lock_guard<std::mutex> g(g_spy.lock);
    return g_spy.live;
}

long TaskMemAllocs()
{
    std::lock_guard<std::mutex> g(g_spy.lock);
    return g_spy.allocs;
}

long TaskMemFrees()
{
    std::lock_guard<std::mutex> g(g_spy.lock);
    return g_spy.frees;
}

// n counts from this moment, not from the first call ever: 1 fails the next Check of that method.
// Entries add up, so 1 and 3 fail the first and third calls and let the second pass.
void FaultTable::Fail(const std::wstring &method, int n, HRESULT hr)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_faults[method].push_back({n, hr});
}

// Drops the pending faults but keeps the call counts.
void FaultTable::Clear()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_faults.clear();
}

HRESULT FaultTable::Check(const std::wstring &method)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_calls[method];
    auto it = m_faults.find(method);
    if (it == m_faults.end()) return S_OK;
    HRESULT hr = S_OK;
    for (auto f = it->second.begin(); f != it->second.end();) {
        // Every pending entry counts down on every call, even after one has fired. If two reach
        // zero together, the later one's code is returned.
        if (--f->remaining == 0) {
            hr = f->hr;
            f = it->second.erase(f);
        } else {
            ++f;
        }
    }
    return hr;
}

int FaultTable::Calls(const std::wstring &method) const
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_calls.find(method);
    return it == m_calls.end() ? 0 : it->second;
}

// Release reports the count left after undoing the AddRef. The caller must hold a reference, or
// this Release would be the last one.
ULONG RefCount(IUnknown *object)
{
    if (!object) return 0;
    object->AddRef();
    return object->Release();
}

}  // namespace testhost

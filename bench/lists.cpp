// The list container's append cost per item at growing sizes, beside std::vector's in the same
// process: a flat figure means amortised O(1).
#include "bench_timer.h"
#include "kernel/kernel.h"

#include <stdio.h>

int main()
{
    printf("%-34s %12s %12s %12s %8s\n", "case", "min us/item", "med us/item", "vector us", "ratio");
    for (int n : {1000, 10000, 100000, 1000000}) {
        int rounds = n >= 1000000 ? 3 : 7;
        tKWLIST *list = nullptr;
        BenchFigure kw = BenchRounds(
            rounds, [&] { KwList_CreateExZ(&list, sizeof(DWORD), 8, 8, KWLIST_INPLACE, nullptr, nullptr, nullptr); },
            [&] {
                // No capacity is reserved on either side, so the time includes each regrowth of
                // the storage.
                for (DWORD i = 0; i < (DWORD)n; ++i) KwList_InsertList(list, -1, &i, 1);
            });
        KwList_Destroy(list);
        std::vector<DWORD> v;
        // Swapping with an empty temporary gives the storage back; clear() would keep the
        // capacity, and later rounds would then time no growth at all.
        BenchFigure vec = BenchRounds(rounds, [&] { std::vector<DWORD>().swap(v); },
                                      [&] {
                                          for (DWORD i = 0; i < (DWORD)n; ++i) v.push_back(i);
                                      });
        char name[64];
        sprintf(name, "list append, %d items", n);
        // Seconds become microseconds per item: 0.002 s for 10,000 items prints 0.2. The 1e-9
        // keeps the ratio from dividing by a zero median.
        printf("%-34s %12.4f %12.4f %12.4f %8.1f\n", name, kw.minimum * 1e6 / n, kw.median * 1e6 / n,
               vec.median * 1e6 / n, kw.median / (vec.median > 0 ? vec.median : 1e-9));
    }
    return 0;
}

// Timing shared by the benchmarks: the minimum and median of several rounds of one case.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

struct BenchFigure {
    double minimum, median;   // seconds
};

inline double BenchNow()
{
    static LARGE_INTEGER f = [] {
        LARGE_INTEGER q;
        QueryPerformanceFrequency(&q);
        return q;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)f.QuadPart;
}

// Runs setup (untimed) then body (timed) for the given number of rounds.
inline BenchFigure BenchRounds(int rounds, const std::function<void()> &setup, const std::function<void()> &body)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        if (setup) setup();
        double t0 = BenchNow();
        body();
        times.push_back(BenchNow() - t0);
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

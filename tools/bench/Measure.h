// Timing for the benchmark: A and B alternated round after round, so that a
// machine that speeds up or slows down in the middle of a run moves both
// alike, and medians so that the odd disturbed round does not count.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double Seconds()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

inline double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Alternated {
    double a = 0;      // median of A's rounds
    double b = 0;      // median of B's rounds
    double ratio = 0;  // median of the rounds' A/B
};

// Runs `rounds` rounds of A and B, A first in even rounds and B first in odd
// ones. Each call of runA/runB does one batch and returns its figure (time
// per item, say).
template <class A, class B>
Alternated Alternate(int rounds, A&& runA, B&& runB)
{
    std::vector<double> as, bs, ratios;
    for (int round = 0; round < rounds; ++round) {
        double a, b;
        if (round % 2 == 0) {
            a = runA();
            b = runB();
        } else {
            b = runB();
            a = runA();
        }
        as.push_back(a);
        bs.push_back(b);
        if (b > 0) ratios.push_back(a / b);
    }
    return {Median(as), Median(bs), Median(ratios)};
}

// Times `count` calls of f; seconds per call.
template <class F>
double PerCall(int count, F&& f)
{
    const double start = Seconds();
    for (int i = 0; i < count; ++i) f();
    return (Seconds() - start) / count;
}

}  // namespace bench

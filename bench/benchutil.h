#pragma once
// Timing helpers for the benchmarks: each prints its figures, none asserts on them.

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace kv::bench {

struct Figures {
    double medianMs, minMs, maxMs;
};

inline Figures measure(int runs, const std::function<void()>& body)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

// Two variants measured run by run in turn, so that the machine's moods fall on both alike.
inline std::pair<Figures, Figures> measureAlternating(int runs, const std::function<void()>& first,
                                                      const std::function<void()>& second)
{
    std::vector<double> a, b;
    auto time = [](const std::function<void()>& body) {
        QElapsedTimer t;
        t.start();
        body();
        return t.nsecsElapsed() / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        a.push_back(time(first));
        b.push_back(time(second));
    }
    auto figures = [](std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        return Figures{ms[ms.size() / 2], ms.front(), ms.back()};
    };
    return {figures(a), figures(b)};
}

inline void report(const char* what, const Figures& f, double goalMs = 0)
{
    if (goalMs > 0)
        std::printf("%-58s median %8.3f ms  (min %.3f, max %.3f)  goal <= %.0f ms\n", what, f.medianMs, f.minMs,
                    f.maxMs, goalMs);
    else
        std::printf("%-58s median %8.3f ms  (min %.3f, max %.3f)\n", what, f.medianMs, f.minMs, f.maxMs);
    std::fflush(stdout);
}

}  // namespace kv::bench

#pragma once
// Timing helpers for the benchmarks: each prints its figures, none asserts on them.

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace kv::bench {

// Milliseconds: the median, the extremes and the quartiles (the spread of the middle half).
struct Figures {
    double medianMs, minMs, maxMs, q1Ms, q3Ms;
};

inline Figures figuresOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    return {ms[n / 2], ms.front(), ms.back(), ms[n / 4], ms[(3 * n) / 4]};
}

inline double elapsedMs(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

inline double timeMs(const std::function<void()>& body)
{
    QElapsedTimer t;
    t.start();
    body();
    return elapsedMs(t);
}

inline Figures measure(int runs, const std::function<void()>& body)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back(timeMs(body));
    return figuresOf(std::move(ms));
}

// Two variants measured run by run in turn, so that the machine's moods fall on both alike.
inline std::pair<Figures, Figures> measureAlternating(int runs, const std::function<void()>& first,
                                                      const std::function<void()>& second)
{
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(timeMs(first));
        b.push_back(timeMs(second));
    }
    return {figuresOf(std::move(a)), figuresOf(std::move(b))};
}

inline void report(const char* what, const Figures& f, double goalMs = 0)
{
    std::printf("%-58s median %8.3f ms  (min %.3f, middle half %.3f-%.3f, max %.3f)", what, f.medianMs, f.minMs, f.q1Ms,
                f.q3Ms, f.maxMs);
    if (goalMs > 0)
        std::printf("  goal <= %g ms", goalMs);
    std::printf("\n");
    std::fflush(stdout);
}

// The first line of every benchmark: the command that gives the figures below it.
inline void printCommand(int argc, char** argv)
{
    std::printf("command:");
    for (int i = 0; i < argc; ++i)
        std::printf(" %s", argv[i]);
    std::printf("\n");
    std::fflush(stdout);
}

// The process's resident set (VmRSS) in MB; 0 where /proc is not there.
inline double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

}  // namespace kv::bench

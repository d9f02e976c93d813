#pragma once

// What the benchmarks measure and print: one rule for a percentile, so that a p99 means the same in
// every program's output.
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

// This thread's own CPU time in ms: on a shared machine the wall time also counts waits for a core.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The value at fraction p (0 to 1) of the sorted values, rounded to the nearest rank (p = 0.5 is the
// upper of the two middle values); none for no values.
inline double percentile(std::vector<double> values, double p, double none = 0)
{
    if (values.empty())
        return none;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// The middle value, or the mean of the two middle values of an even count; 0 for no values.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median in ms of `runs` timed calls of `once`, each after an untimed `prepare`.
inline double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& once)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        once();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(times);
}

// Prints one figure against its target; true when the target is met.
inline bool reportMedian(const char* what, double ms, double target)
{
    std::printf("%-48s median %8.1f ms (target %6.0f ms)\n", what, ms, target);
    return ms <= target;
}

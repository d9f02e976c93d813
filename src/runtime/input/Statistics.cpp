/*
 * Keeps one event's response figures up to date as trials are added. Each trial goes into an
 * ascending latency list and into running totals; the mean, percentages and streaks come from the
 * totals and counters, while the minimum, maximum, median and variance are read from the list. The
 * list and the mean must therefore be current before the figures derived from them.
 */
#include "runtime/input/Statistics.h"

#include <algorithm>
#include <cmath>

namespace vortelan {

Statistics::~Statistics() = default;

void Statistics::reset()
{
    *this = Statistics();
}

void Statistics::addTrial(std::int64_t latency, bool correct, bool inWindow)
{
    trialCount += 1;
    lastLatency = latency;
    // Must come before the minimum and maximum are read: they are the list's two ends, and an
    // empty list has none.
    insertLatency(latency);
    sumLatency += latency;
    correctCount += correct ? 1 : 0;
    inWindowCount += inWindow ? 1 : 0;
    meanLatency = static_cast<double>(sumLatency) / static_cast<double>(trialCount);
    percentCorrect = correctCount * 100 / trialCount;
    percentInWindow = inWindowCount * 100 / trialCount;
    minLatency = latencies.first();
    maxLatency = latencies.last();
    lastInWindow = inWindow;
    lastCorrect = correct;
    lastError = !correct;
    // A trial extends one streak of each pair and clears the other: correct, correct, error leaves
    // correctStreak 0 and errorStreak 1.
    correctStreak = correct ? correctStreak + 1 : 0;
    errorStreak = correct ? 0 : errorStreak + 1;
    inWindowStreak = inWindow ? inWindowStreak + 1 : 0;
    notInWindowStreak = inWindow ? 0 : notInWindowStreak + 1;
    updateMedian();
    updateVariance();
}

void Statistics::insertLatency(std::int64_t latency)
{
    latencies.insert(std::upper_bound(latencies.begin(), latencies.end(), latency), latency);
}

void Statistics::updateMedian()
{
    const int n = latencies.size();
    if (n == 0) {
        medianLatency = 0;
        return;
    }
    if (n % 2 == 1) {
        medianLatency = latencies.at(n / 2);
        return;
    }
    // The mean of the two middle values, a half rounded up: 300 and 301 give 301.
    const std::int64_t s = latencies.at(n / 2 - 1) + latencies.at(n / 2);
    medianLatency = s / 2 + (std::fmod(static_cast<double>(s), 2.0) >= 0.5 ? 1 : 0);
}

void Statistics::updateVariance()
{
    const int n = latencies.size();
    if (n <= 1) {
        varLatency = 0.0;
        sdLatency = 0.0;
        return;
    }
    // Summed afresh over the whole list, because the mean moves with each trial. Latencies 300,
    // 301 and 305 have mean 302 and squares 4, 1 and 9: 14 / 2 gives a variance of 7.
    double sum = 0.0;
    for (const std::int64_t latency : latencies) {
        const double d = static_cast<double>(latency) - meanLatency;
        sum += d * d;
    }
    varLatency = sum / static_cast<double>(n - 1);
    if (varLatency >= 0.0)
        sdLatency = std::sqrt(varLatency);
}

} // namespace vortelan

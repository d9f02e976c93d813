#pragma once

#include <QList>

#include <cstdint>

namespace vortelan {

// Response statistics of an event. Every event keeps two: the current one, cleared when its enclosing
// block starts, and the total one, kept for the whole run. The event's read-only properties read the
// members directly (correctcount, meanlatency, …); streak properties read the total object. Latencies
// are whole milliseconds. Everything reads 0 before the first trial.
class Statistics
{
public:
    Statistics() = default;
    virtual ~Statistics();

    // Every member back to 0 (false), no latencies.
    virtual void reset();

    // Adds one trial's response: its latency, whether it was correct and whether it fell in the
    // response window. runCount is the owner's to count.
    void addTrial(std::int64_t latency, bool correct, bool inWindow);

    // Inserts after any equal latencies, keeping the list ascending.
    void insertLatency(std::int64_t latency);
    void updateMedian();
    void updateVariance();

    // What errorcount and notinwindowcount read.
    std::int64_t errorCount() const { return trialCount - correctCount; }
    std::int64_t notInWindowCount() const { return trialCount - inWindowCount; }

    double meanLatency = 0.0;
    std::int64_t medianLatency = 0;
    std::int64_t minLatency = 0;
    std::int64_t maxLatency = 0;
    std::int64_t correctCount = 0;
    std::int64_t inWindowCount = 0;
    // Percentages truncate: 2 correct of 3 is 66.
    std::int64_t percentInWindow = 0;
    std::int64_t percentCorrect = 0;
    std::int64_t sumLatency = 0;
    std::int64_t correctStreak = 0;
    std::int64_t errorStreak = 0;
    std::int64_t runCount = 0;
    std::int64_t trialCount = 0;
    std::int64_t notInWindowStreak = 0;
    std::int64_t inWindowStreak = 0;
    // Sample deviation and variance (divided by n - 1).
    double sdLatency = 0.0;
    double varLatency = 0.0;
    bool lastCorrect = false;
    bool lastError = false;
    bool lastInWindow = false;
    std::int64_t lastLatency = 0;
    // Every latency added, ascending.
    QList<std::int64_t> latencies;
};

} // namespace vortelan

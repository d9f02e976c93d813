/*
 * Feeds made-up trials to the running response statistics and checks the public fields after them.
 * Expected values come from two sources: literals worked out by hand, and a python3 child process
 * that computes mean, median, variance, deviation and extremes from the same latencies. One helper
 * builds a statistics object from a trial list, another compares it with the Python result, and a
 * third checks the zero state, which a fresh object and a reset one must share. The comparison
 * helper needs the same latencies the object was fed, or its reference describes other data.
 */
#include "runtime/base/RandomGenerator.h"
#include "support/TestSupport.h"
#include "runtime/input/Statistics.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <vector>

using vortelan::Statistics;

namespace {

struct TrialInput {
    std::int64_t latency;
    bool correct;
    bool inWindow;
};

// Python's own statistics of a latency list: the reference for mean, median, variance and deviation.
// The median of an even count is rounded up, as the runtime does.
QJsonObject pythonReference(const std::vector<std::int64_t>& latencies)
{
    // The values travel as doubles, which hold whole numbers exactly up to 2^53, far above the
    // latencies used here.
    QJsonArray values;
    for (const std::int64_t latency : latencies)
        values.append(static_cast<double>(latency));
    // Python's variance and stdev raise an error for fewer than two values, so a single latency
    // gets 0.0 here. The ceil turns a median of 400.5 into 401 and leaves a whole one as it is.
    const QString program = QStringLiteral(
        "import json, math, statistics, sys\n"
        "x = json.loads(sys.argv[1])\n"
        "print(json.dumps({'mean': statistics.fmean(x), 'median': math.ceil(statistics.median(x)),\n"
        "  'variance': statistics.variance(x) if len(x) > 1 else 0.0,\n"
        "  'stdev': statistics.stdev(x) if len(x) > 1 else 0.0, 'min': min(x), 'max': max(x)}))\n");
    QProcess python;
    // The program and the JSON text go as separate arguments with no shell between, so their
    // quotes and brackets need no escaping.
    python.start(testsupport::pythonProgram(),
                 {QStringLiteral("-c"), program,
                  QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact))});
    // A start failure, a run over 30 s and a Python error end here alike. The empty object
    // returned then tells expectLikePython to stop.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

Statistics collect(const std::vector<TrialInput>& trials)
{
    Statistics statistics;
    for (const TrialInput& trial : trials)
        statistics.addTrial(trial.latency, trial.correct, trial.inWindow);
    return statistics;
}

void expectLikePython(const Statistics& statistics, const std::vector<std::int64_t>& latencies)
{
    const QJsonObject reference = pythonReference(latencies);
    // Missing keys would read as 0 and bury the real cause under false mismatches. ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_FALSE(reference.isEmpty());
    EXPECT_NEAR(statistics.meanLatency, reference.value("mean").toDouble(), 1e-12);
    EXPECT_EQ(statistics.medianLatency, static_cast<std::int64_t>(reference.value("median").toDouble()));
    // The tolerance is tight: between 4096 and 8192 neighbouring doubles lie about 9.1e-13 apart,
    // so a variance of that size may differ from Python's by one step at most.
    EXPECT_NEAR(statistics.varLatency, reference.value("variance").toDouble(), 1e-12);
    EXPECT_NEAR(statistics.sdLatency, reference.value("stdev").toDouble(), 1e-12);
    EXPECT_EQ(statistics.minLatency, static_cast<std::int64_t>(reference.value("min").toDouble()));
    EXPECT_EQ(statistics.maxLatency, static_cast<std::int64_t>(reference.value("max").toDouble()));
}

// Shared by the fresh object and the reset one, so a field that reset forgets shows up here. A new
// field of Statistics needs its own line.
void expectAllZero(const Statistics& s)
{
    EXPECT_EQ(s.meanLatency, 0.0);
    EXPECT_EQ(s.medianLatency, 0);
    EXPECT_EQ(s.minLatency, 0);
    EXPECT_EQ(s.maxLatency, 0);
    EXPECT_EQ(s.correctCount, 0);
    EXPECT_EQ(s.inWindowCount, 0);
    EXPECT_EQ(s.percentInWindow, 0);
    EXPECT_EQ(s.percentCorrect, 0);
    EXPECT_EQ(s.sumLatency, 0);
    EXPECT_EQ(s.correctStreak, 0);
    EXPECT_EQ(s.errorStreak, 0);
    EXPECT_EQ(s.runCount, 0);
    EXPECT_EQ(s.trialCount, 0);
    EXPECT_EQ(s.notInWindowStreak, 0);
    EXPECT_EQ(s.inWindowStreak, 0);
    EXPECT_EQ(s.sdLatency, 0.0);
    EXPECT_EQ(s.varLatency, 0.0);
    EXPECT_FALSE(s.lastCorrect);
    EXPECT_FALSE(s.lastError);
    EXPECT_FALSE(s.lastInWindow);
    EXPECT_EQ(s.lastLatency, 0);
    EXPECT_TRUE(s.latencies.isEmpty());
    EXPECT_EQ(s.errorCount(), 0);
    EXPECT_EQ(s.notInWindowCount(), 0);
}

} // namespace

TEST(Statistics, ReadsZeroBeforeAnyTrial)
{
    expectAllZero(Statistics());
}

TEST(Statistics, OneCorrectTrialInTheWindow)
{
    const Statistics s = collect({{500, true, true}});
    EXPECT_EQ(s.meanLatency, 500.0);
    EXPECT_EQ(s.medianLatency, 500);
    EXPECT_EQ(s.minLatency, 500);
    EXPECT_EQ(s.maxLatency, 500);
    // The sample variance divides by n - 1, which is 0 for one trial. The expected result is a
    // plain 0, not a NaN.
    EXPECT_EQ(s.varLatency, 0.0);
    EXPECT_EQ(s.sdLatency, 0.0);
    EXPECT_EQ(s.percentCorrect, 100);
    EXPECT_EQ(s.percentInWindow, 100);
    EXPECT_EQ(s.correctStreak, 1);
    EXPECT_EQ(s.errorStreak, 0);
    EXPECT_EQ(s.inWindowStreak, 1);
    EXPECT_EQ(s.notInWindowStreak, 0);
    EXPECT_EQ(s.trialCount, 1);
    // addTrial leaves runCount alone; whoever feeds the trials raises it, as the block test below
    // does.
    EXPECT_EQ(s.runCount, 0);
    EXPECT_EQ(s.sumLatency, 500);
    EXPECT_EQ(s.lastLatency, 500);
    EXPECT_TRUE(s.lastCorrect);
    EXPECT_FALSE(s.lastError);
    EXPECT_TRUE(s.lastInWindow);
    expectLikePython(s, {500});
}

TEST(Statistics, MedianOfAnEvenCountRoundsUp)
{
    struct Case {
        std::vector<std::int64_t> latencies;
        std::int64_t median;
    };
    // For 1, 2, 3, 4 the middle pair 2 and 3 gives 2.5, so 3. The pair 300 and 302 gives exactly
    // 301 and is not pushed up. Two rows arrive unsorted, so taking the middle by arrival order
    // would fail: 4, 1, 3 must give 3, not 1.
    const Case cases[] = {
        {{400, 401}, 401}, {{301, 300}, 301}, {{300, 302}, 301}, {{1, 2, 3, 4}, 3},
        {{4, 1, 3}, 3},    {{0, 0}, 0},       {{7, 7, 7, 8}, 7},
    };
    for (const Case& c : cases) {
        Statistics s;
        for (const std::int64_t latency : c.latencies)
            s.addTrial(latency, true, true);
        EXPECT_EQ(s.medianLatency, c.median) << "latencies starting " << c.latencies.front();
    }
    const Statistics s = collect({{400, true, true}, {401, true, true}});
    // Only the median is rounded; the mean keeps its half.
    EXPECT_EQ(s.meanLatency, 400.5);
    expectLikePython(s, {400, 401});
}

TEST(Statistics, PercentagesTruncate)
{
    // Two of three is 66.67 percent, which must read 66, not 67. The wrong trial and the one
    // outside the window are different trials, so the two flags have to be counted apart.
    const Statistics s = collect({{300, true, true}, {310, false, true}, {320, true, false}});
    EXPECT_EQ(s.percentCorrect, 66);
    EXPECT_EQ(s.percentInWindow, 66);
    EXPECT_EQ(s.correctCount, 2);
    EXPECT_EQ(s.errorCount(), 1);
    EXPECT_EQ(s.inWindowCount, 2);
    EXPECT_EQ(s.notInWindowCount(), 1);
}

TEST(Statistics, SampleVarianceAndDeviationMatchPython)
{
    // By hand: the mean is 401.33, the squared deviations add up to 4.667, and dividing by 2 gives
    // a variance of 2.333.
    expectLikePython(collect({{400, true, true}, {401, true, true}, {403, true, true}}), {400, 401, 403});

    // Larger odd and even samples from a fixed seed, with repeated values.
    vortelan::RandomGenerator generator(97);
    // One odd and one even count, so both ways of finding the median are compared with Python.
    for (const int count : {51, 80}) {
        Statistics s;
        std::vector<std::int64_t> latencies;
        for (int i = 0; i < count; ++i) {
            const std::int64_t latency = generator.uniform(150, 190) * 7;
            latencies.push_back(latency);
            // Each third trial, starting with the first, is an error. Its latency still goes into
            // the reference list, so errors count towards the latency figures too.
            s.addTrial(latency, i % 3 != 0, true);
        }
        SCOPED_TRACE(count);
        expectLikePython(s, latencies);
        // The latencies were added in random order, so the list must be kept sorted by value.
        EXPECT_TRUE(std::is_sorted(s.latencies.begin(), s.latencies.end()));
        EXPECT_EQ(s.latencies.size(), count);
    }
}

TEST(Statistics, EqualLatenciesAreAllKept)
{
    // The smallest latency comes last, which separates lastLatency (arrival order, 100) from the
    // sorted list. The median is the mean of 200 and 300, and the sum 900 takes in both 300s.
    const Statistics s = collect({{300, true, true}, {200, true, true}, {300, true, true}, {100, true, true}});
    EXPECT_EQ(s.latencies, (QList<std::int64_t>{100, 200, 300, 300}));
    EXPECT_EQ(s.minLatency, 100);
    EXPECT_EQ(s.maxLatency, 300);
    EXPECT_EQ(s.medianLatency, 250);
    EXPECT_EQ(s.sumLatency, 900);
    EXPECT_EQ(s.lastLatency, 100);
}

TEST(Statistics, StreaksCountTheLatestRun)
{
    // A trial and the four streaks expected right after it.
    struct Step {
        TrialInput trial;
        std::int64_t correctStreak, errorStreak, inWindowStreak, notInWindowStreak;
    };
    // The two pairs of streaks move independently: the second trial is correct but outside the
    // window, so the correct streak grows to 2 while the window streak falls to 0. Within a pair,
    // one side is 0 whenever the other counts.
    const Step steps[] = {
        {{500, true, true}, 1, 0, 1, 0},   {{510, true, false}, 2, 0, 0, 1},
        {{520, false, false}, 0, 1, 0, 2}, {{530, false, true}, 0, 2, 1, 0},
        {{540, false, true}, 0, 3, 2, 0},  {{550, true, true}, 1, 0, 3, 0},
    };
    Statistics s;
    int index = 0;
    for (const Step& step : steps) {
        s.addTrial(step.trial.latency, step.trial.correct, step.trial.inWindow);
        SCOPED_TRACE(index++);
        EXPECT_EQ(s.correctStreak, step.correctStreak);
        EXPECT_EQ(s.errorStreak, step.errorStreak);
        EXPECT_EQ(s.inWindowStreak, step.inWindowStreak);
        EXPECT_EQ(s.notInWindowStreak, step.notInWindowStreak);
        EXPECT_EQ(s.lastCorrect, step.trial.correct);
        EXPECT_EQ(s.lastError, !step.trial.correct);
        EXPECT_EQ(s.lastInWindow, step.trial.inWindow);
    }
}

TEST(Statistics, BlockResetClearsTheCurrentObjectOnly)
{
    // An event's two objects, fed as a trial feeds them, across two blocks.
    Statistics current;
    Statistics total;
    // Both objects get the same trial, and runCount is raised here because addTrial does not do
    // it.
    auto addTrial = [&](std::int64_t latency, bool correct) {
        for (Statistics* s : {&current, &total}) {
            s->addTrial(latency, correct, true);
            s->runCount += 1;
        }
    };
    addTrial(400, false);
    addTrial(420, true);
    addTrial(440, true);

    current.reset();
    expectAllZero(current);
    EXPECT_EQ(total.trialCount, 3);
    EXPECT_EQ(total.runCount, 3);

    addTrial(460, true);
    // The current object starts over with the 460 trial alone, so its mean is 460 and its streak
    // 1, though the total's streak goes on.
    EXPECT_EQ(current.trialCount, 1);
    EXPECT_EQ(current.correctStreak, 1);
    EXPECT_EQ(current.meanLatency, 460.0);
    EXPECT_EQ(total.trialCount, 4);
    EXPECT_EQ(total.runCount, 4);
    // The streak property reads the total object, which carries across the block boundary.
    EXPECT_EQ(total.correctStreak, 3);
    // Three of the four trials are correct, and the middle pair 420 and 440 gives 430.
    EXPECT_EQ(total.percentCorrect, 75);
    EXPECT_EQ(total.medianLatency, 430);
    expectLikePython(total, {400, 420, 440, 460});

    // reset is virtual: clearing through a base pointer clears everything too.
    Statistics* asBase = &total;
    asBase->reset();
    expectAllZero(total);
}

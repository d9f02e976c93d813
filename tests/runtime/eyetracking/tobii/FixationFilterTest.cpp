// The per-eye fixation filter: its threshold from the viewing distance, the sample counts from the
// frame rate, and how samples move between the window and the candidate.
#include "runtime/eyetracking/tobii/FixationFilter.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using tobiiplugin::FixationFilter;
using tobiiplugin::FixationParameters;

// The counts the plug-in derives at configuration, in single precision as it does.
FixationParameters parametersAt(float frameRate)
{
    FixationParameters parameters;
    parameters.pixelsPerMm = 3.78;
    const float period = 1000.0f / frameRate;
    parameters.minFixationSamples = std::int32_t(parameters.minFixationTime / period);
    parameters.maxFixationSamples = std::int32_t(parameters.maxFixationTime / period);
    return parameters;
}

// Eye 600 mm straight in front of the gaze point.
void at600mm(FixationFilter& filter)
{
    filter.updateViewingDistance(0.0, 0.0, 600.0, 0.0, 0.0, 0.0);
}

TEST(TobiiFixationFilter, ThresholdIsTheSaccadeAngleAtTheViewingDistance)
{
    const FixationParameters parameters = parametersAt(60.0f);
    FixationFilter filter(&parameters);
    EXPECT_EQ(filter.threshold(), 0.0);
    at600mm(filter);
    EXPECT_NEAR(filter.threshold(), 23.75, 0.01);
    EXPECT_DOUBLE_EQ(filter.viewingDistance(), 600.0);

    // Within 2.54 of the kept distance nothing changes; beyond it the threshold follows.
    filter.updateViewingDistance(0.0, 0.0, 603.0, 0.0, 0.0, 0.0); // smoothed (600 + 2 * 603) / 3 = 602
    EXPECT_DOUBLE_EQ(filter.viewingDistance(), 600.0);
    filter.updateViewingDistance(0.0, 0.0, 610.0, 0.0, 0.0, 0.0); // (600 + 1206 + 1830) / 6 = 606
    EXPECT_DOUBLE_EQ(filter.viewingDistance(), 606.0);
    EXPECT_NEAR(filter.threshold(), 23.75 * 606.0 / 600.0, 0.01);

    // A new activation at the same distance has its threshold again at the first sample.
    filter.reset();
    EXPECT_EQ(filter.threshold(), 0.0);
    at600mm(filter);
    EXPECT_NEAR(filter.threshold(), 23.75, 0.01);
}

TEST(TobiiFixationFilter, SampleCountsFollowTheFrameRate)
{
    const struct
    {
        float rate;
        int min;
        int max;
    } cases[] = {{60.0f, 6, 24}, {120.0f, 12, 48}, {300.0f, 30, 120}};
    for (const auto& c : cases) {
        const FixationParameters parameters = parametersAt(c.rate);
        EXPECT_EQ(parameters.minFixationSamples, c.min) << c.rate;
        EXPECT_EQ(parameters.maxFixationSamples, c.max) << c.rate;
    }
}

TEST(TobiiFixationFilter, KeepsFiveDistancesWithTheNewestWeightedMost)
{
    const FixationParameters parameters = parametersAt(60.0f);
    FixationFilter filter(&parameters);
    for (double z : {100.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0})
        filter.updateViewingDistance(0.0, 0.0, z, 0.0, 0.0, 0.0);
    ASSERT_EQ(filter.recentDistances(), QList<double>({300.0, 400.0, 500.0, 600.0, 700.0}));
    // (300 + 800 + 1500 + 2400 + 3500) / 15: the newest counts 5 of 15.
    EXPECT_NEAR(filter.viewingDistance(), 8500.0 / 15.0, 1e-9);
}

TEST(TobiiFixationFilter, AFixationNeedsTheMinimumCountAndTheFirstSampleOnlySeeds)
{
    FixationParameters parameters = parametersAt(60.0f);
    FixationFilter filter(&parameters);
    at600mm(filter);
    QList<bool> results;
    for (int i = 0; i < 7; ++i)
        results << filter.addSample(100.0, 100.0, 1000 * i, 0);
    EXPECT_EQ(results, QList<bool>({false, false, false, false, false, true, true}));
    EXPECT_EQ(filter.windowCentre().time, 0);

    // Even with a minimum of 0 the first sample after a reset reports nothing.
    parameters.minFixationSamples = 0;
    filter.reset();
    at600mm(filter);
    EXPECT_FALSE(filter.addSample(100.0, 100.0, 0, 0));
    EXPECT_TRUE(filter.addSample(100.0, 100.0, 1, 0));
}

TEST(TobiiFixationFilter, OutliersAndCandidates)
{
    FixationParameters parameters = parametersAt(60.0f);
    parameters.minFixationSamples = 2;
    FixationFilter filter(&parameters);
    at600mm(filter);
    const double t = filter.threshold();
    filter.addSample(100.0, 100.0, 1, 0);
    EXPECT_TRUE(filter.addSample(100.0, 100.0, 2, 0));

    // Exactly at the threshold counts as outside: a candidate, no fixation.
    EXPECT_FALSE(filter.addSample(100.0 + t, 100.0, 3, 0));
    // A sample equally far from both counts as near the fixation.
    EXPECT_TRUE(filter.addSample(100.0 + t / 2.0, 100.0, 4, 0));
    // A second sample near the outlier moves the fixation there.
    filter.addSample(300.0, 100.0, 5, 0);
    EXPECT_TRUE(filter.addSample(301.0, 100.0, 6, 0));
    EXPECT_NEAR(filter.windowCentre().x, (300.0 + 2 * 301.0) / 3.0, 1e-9);
    EXPECT_EQ(filter.windowCentre().time, 5);

    // An unreliable sample repeats the newest point and time, but is judged where it was delivered.
    EXPECT_TRUE(filter.addSample(301.0, 100.0, 7, 3));
    EXPECT_NEAR(filter.windowCentre().x, (300.0 + 2 * 301.0 + 3 * 301.0) / 6.0, 1e-9);
    FixationFilter empty(&parameters);
    at600mm(empty);
    EXPECT_FALSE(empty.addSample(10.0, 10.0, 1, 2));
    EXPECT_TRUE(empty.windowEmpty());
}

TEST(TobiiFixationFilter, AMaximumOfZeroEmptiesEveryWindow)
{
    FixationParameters parameters = parametersAt(60.0f);
    parameters.minFixationSamples = 0;
    parameters.maxFixationSamples = 0;
    FixationFilter filter(&parameters);
    at600mm(filter);
    filter.addSample(100.0, 100.0, 1, 0);
    EXPECT_EQ(filter.windowCentre().x, 0.0);
    EXPECT_EQ(filter.windowCentre().y, 0.0);
    EXPECT_TRUE(filter.windowEmpty());
}

TEST(TobiiFixationFilter, NumberTextDropsTrailingZerosAndUsesTheLocalesPoint)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{12.50, "12.5"}, {30.0, "30"}, {100.0, "100"}, {0.004, "0"}, {-3.256, "-3.26"}, {33.3, "33.3"}};
    for (const auto& c : cases)
        EXPECT_EQ(tobiiplugin::numberText(c.value, 2), QString::fromLatin1(c.text)) << c.value;
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(tobiiplugin::numberText(12.5, 2), QStringLiteral("12,5"));
    QLocale::setDefault(previous);
}

} // namespace

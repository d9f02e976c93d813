/*
 * Checks how a source of vertical blanks is chosen, from the helpers up to the finished choice.
 * The first two tests feed tables of plain values to the extension parser and to the judge of swap
 * intervals. The other two compare the choice and its log text for given platforms, rates and
 * screens, and build sources from two of the choices. Fixed screens and the forced virtual source
 * stay in effect from one call to the next, so the last test sets them in a strict order and takes
 * both back.
 */
#include "platform/graphics/GlxSupport.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/VideoSync.h"
#include "platform/graphics/VirtualVBlankSource.h"
#include "platform/system/Clock.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PlatformVideoSync, GlxExtensionStringsAreMatchedByWholeName)
{
    // Runs of spaces, a newline and a trailing space all separate names. Either the EXT, the MESA
    // or the SGI swap control is enough for swapControl.
    const struct { const char* text; bool oml; bool swap; } cases[] = {
        {"GLX_ARB_create_context GLX_EXT_visual_info", false, false},
        {"", false, false},
        {"GLX_EXT_swap_control", false, true},
        {"GLX_ARB_create_context GLX_MESA_swap_control ", false, true},
        {"GLX_SGI_swap_control\nGLX_OML_sync_control", true, true},
        {"GLX_OML_swap_method GLX_EXT_swap_control_tear", false, false}, // near names are not the extension
        {"GLX_OML_sync_control_x XGLX_EXT_swap_control", false, false},
        {"  GLX_OML_sync_control   GLX_SGI_make_current_read", true, false},
    };
    for (const auto& c : cases) {
        const GlxCapabilities caps = GlxCapabilities::fromExtensionString(QByteArray(c.text));
        EXPECT_EQ(caps.omlSyncControl, c.oml) << c.text;
        EXPECT_EQ(caps.swapControl, c.swap) << c.text;
    }
}

TEST(PlatformVideoSync, CalibrationNeedsMedianWithinAQuarterOfThePeriodAndNoZeroInterval)
{
    const double p = 1000.0 / 60.0;
    // At 60 Hz the period is 16.667 ms and a quarter of it 4.167 ms, so medians from 12.5 to 20.83
    // ms pace. An even count takes the mean of the middle two: 16.0 and 17.0 give 16.5.
    const struct { QVector<double> intervals; bool paces; double median; } cases[] = {
        {{16.6, 16.7, 16.7, 16.6, 16.8}, true, 16.7},
        {{12.6, 12.6, 12.6}, true, 12.6},                // 24 % short
        {{12.4, 12.4, 12.4}, false, 12.4},               // 26 % short
        {{20.8, 20.8}, true, 20.8},
        {{21.0, 21.0}, false, 21.0},
        {{0.1, 0.2, 0.1}, false, 0.1},                   // swaps that do not block
        {{0.0, 16.7, 16.7, 16.7}, false, 16.7},          // a zero interval fails the measurement
        {{16.7, 16.7, 33.3, 33.4, 33.3, 33.4}, false, 33.3}, // every other blank missed
        {{16.0, 17.0}, true, 16.5},
        {{}, false, 0.0},
    };
    for (const auto& c : cases) {
        const SwapCalibration r = judgeSwapIntervals(c.intervals, p);
        EXPECT_EQ(r.paces, c.paces) << c.median;
        EXPECT_DOUBLE_EQ(r.medianMs, c.median);
    }
    // Without a period there is nothing to measure against, so even a steady interval does not
    // pace.
    EXPECT_FALSE(judgeSwapIntervals({16.7}, 0).paces);
}

TEST(PlatformVideoSync, OffscreenPlatformIsPacedAtThePrimarysRate)
{
    ASSERT_EQ(ScreenSource::platformName(), QStringLiteral("offscreen"));
    // The choice is cached, so it is dropped first to have this one worked out afresh.
    clearVideoSyncCache();
    const VideoSyncChoice choice = detectVideoSync();
    EXPECT_EQ(choice.kind, VBlankKind::Paced);
    EXPECT_EQ(choice.reason, QStringLiteral("offscreen platform"));
    EXPECT_EQ(choice.logText(), QStringLiteral("Graphics\tVBlankSource=paced\tPeriod=16.667\tReason=offscreen platform"));
    const auto source = createVBlankSource(choice);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->kind(), VBlankKind::Paced);

    // 1 and 0 Hz lie outside the accepted rates and fall back to 60 Hz, hence 16.667 ms.
    const struct { double hz; const char* period; } rates[] = {{75, "13.333"}, {1, "16.667"}, {0, "16.667"}, {144, "6.944"}};
    for (const auto& r : rates) {
        const VideoSyncChoice c = chooseVideoSync(QStringLiteral("minimal"), r.hz);
        EXPECT_EQ(c.logText(), QStringLiteral("Graphics\tVBlankSource=paced\tPeriod=%1\tReason=offscreen platform")
                                   .arg(QLatin1String(r.period)));
    }
}

TEST(PlatformVideoSync, ChoiceFollowsTheScreensAndTheTestSwitch)
{
    ScreenInfo standIn;
    standIn.name = QStringLiteral("DP-1");
    standIn.geometry = QRect(0, 0, 1920, 1080);
    standIn.depth = 24;
    standIn.refreshRate = 1; // a primary reported at 1 Hz
    ScreenSource::setFixedScreens({standIn});
    EXPECT_EQ(detectVideoSync().periodMs, 1000.0 / 60.0);

    // The second argument is the number of the wait that fails, counted from 1.
    forceVirtualVideoSync(75, 50);
    VideoSyncChoice choice = detectVideoSync();
    EXPECT_EQ(choice.kind, VBlankKind::Virtual);
    EXPECT_EQ(choice.logText(), QStringLiteral("Graphics\tVBlankSource=virtual\tPeriod=13.333\tReason=test"));
    {
        // The clock scope comes before the source, so the source finds a test clock at 0 and is
        // destroyed before the scope ends.
        TestClockScope clock(0);
        auto source = createVBlankSource(choice);
        ASSERT_TRUE(source);
        for (int i = 1; i < 50; ++i)
            ASSERT_TRUE(source->wait());
        EXPECT_FALSE(source->wait());
        // 49 periods of 133333.33 ticks make 6533333.33, and the failed 50th wait adds nothing.
        EXPECT_EQ(clockTicks(), 6'533'333); // blank 49 of 75 Hz
    }

    // A forced rate of 0 takes the primary's rate instead, 144 Hz here, and leaving out the second
    // argument means no wait fails.
    forceVirtualVideoSync(0);
    standIn.refreshRate = 144;
    ScreenSource::setFixedScreens({standIn});
    choice = detectVideoSync();
    EXPECT_EQ(choice.reason, QStringLiteral("test"));
    EXPECT_DOUBLE_EQ(choice.refreshRate, 144);
    EXPECT_EQ(choice.failAtWait, 0);

    clearForcedVideoSync();
    choice = detectVideoSync(); // changed screens are not answered from the cache
    EXPECT_EQ(choice.reason, QStringLiteral("offscreen platform"));
    EXPECT_EQ(choice.logText(), QStringLiteral("Graphics\tVBlankSource=paced\tPeriod=6.944\tReason=offscreen platform"));
    ScreenSource::clearFixedScreens();
}

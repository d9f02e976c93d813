// The Tobii calibration dialog: positioning, the dots it shows, and how it ends (accepted, Ctrl+Q,
// a failed computation), offscreen and against the simulated tracker.
#include "TobiiTestSupport.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/system/WindowMessages.h"
#include "platform/ui/GlobalHotKeys.h"

#include <QImage>
#include <QTimer>
#include <QtTest/QTest>

#include <thread>

namespace {

using tobiiplugin::CalibrationWindow;

// A simulated tracker on a running main loop, without the plug-in.
class TobiiPositioning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The loop must exist before the thread that runs it starts, since the thread's function
        // reads the member through this.
        platform::tobii::Simulation::instance().install(tobiitest::injectedConfig());
        loop = platform::tobii::MainLoop::create();
        thread = std::thread([this] { loop->run(); });
        tracker = platform::tobii::EyeTrackerFactory::createForAddress("10.0.0.7")->createEyeTracker(loop);
    }
    void TearDown() override
    {
        // The tracker is released while its loop still runs. quit() has to come before join(),
        // which would otherwise wait forever for run() to return, and the simulation goes last,
        // when no thread is left to use it.
        tracker.reset();
        loop->quit();
        thread.join();
        platform::tobii::Simulation::instance().uninstall();
    }

    // Hands the samples to the dialog as the main loop does, and lets it take them.
    void feed(CalibrationWindow& window, const platform::tobii::GazeDataItem& item, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            window.handOverGaze(item);
        // Delivers only the queued calls addressed to this window. Timers and other receivers do
        // not run, so the counts can be checked right after feed() returns.
        QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    }

    // Depths are relative to the track box, 0 being its near face and 1 its far one. Both eyes get
    // the same validity code, and the default 0 means the eye was found.
    static platform::tobii::GazeDataItem atDepth(double leftZ, double rightZ, std::uint32_t validity = 0)
    {
        platform::tobii::GazeDataItem item = tobiitest::sample(0.5, 0.5, 0, validity, validity);
        item.leftEyePosition3dRelative.z = leftZ;
        item.rightEyePosition3dRelative.z = rightZ;
        return item;
    }

    platform::tobii::MainLoop::pointer_t loop;
    // Has to be joined before the fixture is destroyed: a std::thread destroyed while still
    // joinable ends the process.
    std::thread thread;
    platform::tobii::EyeTracker::pointer_t tracker;
};

TEST_F(TobiiPositioning, ThreeSecondsOfGoodSamplesEndPositioning)
{
    CalibrationWindow window(nullptr, tracker);
    window.setHV9Points();
    window.prepareDisplay();
    window.show();
    // Three seconds of samples make 180 at 60 a second. The number is not there at once, so events
    // are pumped until it is.
    ASSERT_TRUE(tobiitest::pumpUntil([&] { return window.requiredCount() == 180; }));
    EXPECT_EQ(window.message(), QStringLiteral("Position yourself comfortably in front of the monitor."));
    EXPECT_TRUE(platform::tobii::Simulation::instance().tracking());

    // Reaching the required count is not enough: at exactly 180 the dialog is still positioning,
    // and only a further good sample ends it.
    feed(window, atDepth(0.5, 0.5), 180);
    EXPECT_EQ(window.goodCount(), 180);
    EXPECT_EQ(window.state(), CalibrationWindow::Positioning);
    EXPECT_EQ(window.message(), QStringLiteral("You are positioned correctly."));

    // One eye outside the box is enough, as the other stays at 0.5 in both cases. Beyond the far
    // face (1.01) the participant is asked to come closer, before the near one (-0.01) to move
    // back.
    const struct
    {
        double leftZ;
        double rightZ;
        const char* message;
    } outOfRange[] = {{0.5, 1.01, "Please move closer to the screen."}, {-0.01, 0.5, "Please move further from the screen."}};
    for (const auto& sample : outOfRange) {
        feed(window, atDepth(sample.leftZ, sample.rightZ));
        EXPECT_EQ(window.goodCount(), 0);
        EXPECT_EQ(window.message(), QString::fromLatin1(sample.message));
    }

    // An eye not found neither counts nor restarts the count, whatever its depth.
    feed(window, atDepth(0.5, 0.5), 10);
    feed(window, atDepth(5.0, 5.0, 1));
    EXPECT_EQ(window.goodCount(), 10);
    EXPECT_EQ(window.message(), QStringLiteral("You are positioned correctly."));

    // The faces of the track box are inside it.
    feed(window, atDepth(0.0, 1.0), 170);
    // The 10 samples kept from before and these 170 make 180 again, so the next one is the 181st
    // that ends positioning.
    EXPECT_EQ(window.state(), CalibrationWindow::Positioning);
    feed(window, atDepth(1.0, 0.0));
    EXPECT_EQ(window.state(), CalibrationWindow::Positioned);
    // No more samples are fed: the dialog goes on to the instruction by itself while events are
    // pumped, and has stopped tracking by then.
    ASSERT_TRUE(tobiitest::pumpUntil([&] { return window.state() == CalibrationWindow::Instructed; }));
    EXPECT_FALSE(platform::tobii::Simulation::instance().tracking());
    EXPECT_EQ(window.message(), QStringLiteral("Focus on each green dot as they appear on the screen."));
    window.abortCalibration();

    // The dialog, used again, positions the participant again from the start.
    window.prepareDisplay();
    EXPECT_EQ(window.state(), CalibrationWindow::Positioning);
    EXPECT_EQ(window.goodCount(), 0);
}

// The plug-in's own calibration through exec, with somebody at the screen.
class TobiiCalibration : public tobiitest::TobiiPluginFixture
{
protected:
    void SetUp() override
    {
        // The variable and the pacing below belong to the whole process, so both are saved here
        // and put back in TearDown. With "0" the dialog stays open for an answer instead of
        // cancelling itself at once.
        wasNonInteractive = qEnvironmentVariable("VORTELAN_NONINTERACTIVE");
        qputenv("VORTELAN_NONINTERACTIVE", "0");
        previousPacing = CalibrationWindow::pacing;
        CalibrationWindow::pacing = 0.05;
        platform::tobii::SimulationConfig config;
        install(config);
    }
    void TearDown() override
    {
        CalibrationWindow::pacing = previousPacing;
        qputenv("VORTELAN_NONINTERACTIVE", wasNonInteractive.toUtf8());
        tobiitest::TobiiPluginFixture::TearDown();
    }

    // Calls back on the GUI thread every few milliseconds while the plug-in's dialog shows.
    void whileShowing(const std::function<void(CalibrationWindow&)>& step)
    {
        // calibrate() blocks until the dialog closes, so a test can act on the dialog only from a
        // timer that fires inside the dialog's own event loop. Assigning a new timer destroys the
        // one before it.
        poller = std::make_unique<QTimer>();
        poller->setInterval(2);
        QObject::connect(poller.get(), &QTimer::timeout, [this, step] {
            // The window can be missing before the first calibration and stays around, hidden,
            // after one, so both its existence and its visibility are checked.
            CalibrationWindow* window = plugin->calibrationWindow();
            if (window && window->isVisible())
                step(*window);
        });
        poller->start();
    }

    QString wasNonInteractive;
    double previousPacing = 1.0;
    // A member rather than a local, so that a step can stop the timer that is calling it.
    std::unique_ptr<QTimer> poller;
};

// Building a QColor from a QRgb drops the alpha, so the pixel is compared as an opaque colour.
bool isBackground(QRgb pixel)
{
    return QColor(pixel) == QColor(Qt::gray);
}

TEST_F(TobiiCalibration, NinePointsInRowsFromTheTopEachShownAsAGreenDot)
{
    ASSERT_TRUE(setAttribute("calibrationmode", "hv9"));
    QImage frame;
    QPointF shownPoint;
    whileShowing([&](CalibrationWindow& window) {
        // The list holds the points still to come: 8 of 9 left means the first one is current. A
        // frame that is no longer null marks the capture as done.
        if (frame.isNull() && window.state() == CalibrationWindow::Calibrating && window.calibrationPoints().size() == 8) {
            const QImage image = window.grab().toImage();
            // The pixel tested below lies 10 px right of the dot's middle, clear of its black
            // centre: for the point (0.1, 0.1) on 800 x 600 that is (90, 60).
            const QPointF point = window.currentPoint();
            // The dot shows once the point is current; until then it is transparent.
            if (QColor(image.pixel(int(image.width() * point.x()) + 10, int(image.height() * point.y()))) == QColor(Qt::green)) {
                frame = image;
                shownPoint = point;
            }
        }
    });
    EXPECT_TRUE(plugin->calibrate(nullptr)) << host.takeMessages().join('\n').toStdString();

    // Copied into pairs so that one comparison covers both the values and the order in which the
    // tracker received them.
    std::vector<std::pair<double, double>> sent;
    for (const platform::tobii::Point2D& point : simulation().calibrationPoints())
        sent.emplace_back(point.x, point.y);
    const std::vector<std::pair<double, double>> expected = {{0.1, 0.1}, {0.5, 0.1}, {0.9, 0.1}, {0.1, 0.5}, {0.5, 0.5},
                                                             {0.9, 0.5}, {0.1, 0.9}, {0.5, 0.9}, {0.9, 0.9}};
    EXPECT_EQ(sent, expected);
    ASSERT_NE(plugin->calibrationWindow()->calibrationResult(), nullptr);
    EXPECT_EQ(plugin->calibrationWindow()->calibrationResult()->points.size(), 9u);

    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(800, 600));
    EXPECT_EQ(shownPoint, QPointF(0.1, 0.1));
    // A 44-px circle with its corner at (W x - 22, H y - 22), filled green, outlined in black, with a
    // black centre.
    const int left = int(800 * 0.1 - 22);
    // With the numbers put in, left is 80 - 22 = 58 and top is 60 - 22 = 38, so the middle of the
    // dot is at (80, 60).
    const int top = int(600 * 0.1 - 22);
    // The extremes start reversed, so the first pixel that is not background sets all four; with
    // no dot at all they keep these values and the checks below fail. The scan covers the circle
    // and 10 px around it, x from 48 to 111 and y from 28 to 91.
    int minX = 10000, maxX = -1, minY = 10000, maxY = -1;
    for (int y = top - 10; y < top + 54; ++y)
        for (int x = left - 10; x < left + 54; ++x)
            if (!isBackground(frame.pixel(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    // Each edge may lie on either of two neighbouring pixels, for example 57 or 58 on the left,
    // which leaves room for how the outline is rasterised.
    EXPECT_GE(minX, left - 1);
    EXPECT_LE(minX, left);
    EXPECT_GE(maxX, left + 43);
    EXPECT_LE(maxX, left + 44);
    EXPECT_GE(minY, top - 1);
    EXPECT_LE(minY, top);
    EXPECT_GE(maxY, top + 43);
    EXPECT_LE(maxY, top + 44);
    const QColor centre(frame.pixel(left + 22, top + 22));
    EXPECT_LT(centre.red() + centre.green() + centre.blue(), 64);
    EXPECT_EQ(QColor(frame.pixel(left + 32, top + 22)), QColor(Qt::green));
    const QColor outline(frame.pixel(left, top + 22));
    // Pure green sums to 255 and the grey background to more, so a sum below 255 means that the
    // black outline is mixed into this pixel.
    EXPECT_LT(outline.red() + outline.green() + outline.blue(), 255);

    // A failing computation rejects the next calibration and leaves no result.
    platform::tobii::SimulationConfig failing = simulation().config();
    failing.computeCode = 7;
    simulation().update(failing);
    poller.reset();
    EXPECT_FALSE(plugin->calibrate(nullptr));
    // The nine-point result of the first calibration must not survive the failed one.
    EXPECT_EQ(plugin->calibrationWindow()->calibrationResult(), nullptr);
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 1: 'Calibration was cancelled or failed.' [function calibrate]"}));
}

TEST_F(TobiiCalibration, CtrlQReachesTheDialogAheadOfTheHotKeysAndNoRecordPassesWhileItShows)
{
    // Gaze now comes only from what the test emits, so the dialog stays in positioning until the
    // key is pressed.
    install(tobiitest::injectedConfig());
    ASSERT_TRUE(platform::registerHotKey(0xC0F3, platform::HotKeyModifier::Control, 'Q'));
    // Emptied first, so that a WM_HOTKEY found afterwards can only come from the key press below.
    platform::RunThreadQueue::instance().clear();
    ASSERT_TRUE(setAttribute("calibrationmode", "HV5"));
    whileShowing([&](CalibrationWindow& window) {
        // A required count of 0 means that positioning has not got its number yet, so the step
        // waits for a later tick.
        if (window.state() != CalibrationWindow::Positioning || window.requiredCount() == 0)
            return;
        // Events are processed while the dialog is still open, which gives this sample its chance
        // to reach the host; the check after the dialog shows that it did not.
        simulation().emitGaze(tobiitest::sample(0.5, 0.5, 1));
        QCoreApplication::processEvents();
        poller->stop();
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    });
    EXPECT_FALSE(plugin->calibrate(nullptr));
    platform::unregisterHotKey(0xC0F3);
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 1: 'Calibration was cancelled or failed.' [function calibrate]"}));
    EXPECT_FALSE(platform::RunThreadQueue::instance().containsRange(platform::WM_HOTKEY, platform::WM_HOTKEY));
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.takeRecords().empty());

    // Once the dialog is gone the samples reach the runtime again.
    simulation().emitGaze(tobiitest::sample(0.5, 0.5, 2));
    EXPECT_TRUE(tobiitest::pumpUntil([&] { return !host.takeRecords().empty(); }));
}

TEST_F(TobiiCalibration, CtrlQRejectsWhileTheTrackerComputes)
{
    platform::tobii::SimulationConfig config;
    // Ten minutes, so within the test only the key press can end the dialog.
    config.computeDelayMs = 600000;
    install(config);
    whileShowing([&](CalibrationWindow& window) {
        if (window.state() != CalibrationWindow::Computing)
            return;
        poller->stop();
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    });
    EXPECT_FALSE(plugin->calibrate(nullptr));
    // One computation had been requested by the time the key came, after every point was sent. No
    // calibration mode is set in this test, which gives three points.
    EXPECT_EQ(simulation().computeCount(), 1);
    EXPECT_EQ(simulation().calibrationPoints().size(), 3u);
}

TEST_F(TobiiCalibration, AFailingCalibrationRequestIsReportedAndEndsTheDialog)
{
    for (const char* request : {"startCalibration", "getCalibration"}) {
        SCOPED_TRACE(request);
        platform::tobii::SimulationConfig config;
        config.failures[request] = {9, "Refused."};
        // Installed anew for each request, so the failure of the previous round is gone.
        install(config);
        EXPECT_FALSE(plugin->calibrate(nullptr));
        // Two messages are expected in this order: the tracker's own code and text under the name
        // of the failing request, then the general one from calibrate() once the dialog has been
        // rejected.
        EXPECT_EQ(host.takeMessages(),
                  QStringList({QStringLiteral("5 Tobii Eyetracker Error 9: 'Refused.' [function %1]").arg(QLatin1String(request)),
                               "5 Tobii Eyetracker Error 1: 'Calibration was cancelled or failed.' [function calibrate]"}));
        EXPECT_EQ(plugin->calibrationWindow()->calibrationResult(), nullptr);
    }
}

} // namespace

// Display start-up on stand-in screens: the vertical-blank choice, monitor enumeration, names from
// connectors and EDID, the size override, the refresh measurement and the tablet layout.
#include "DisplayTestSupport.h"
#include "DrawingTestSupport.h"

#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/IVBlankSource.h"
#include "platform/graphics/Presenter.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/VideoSync.h"
#include "platform/system/Clock.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/display/Direct2DGraphics.h"

#include "support/MessageRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <pthread.h>
#include <sched.h>

using platform::ScreenInfo;
using platform::ScreenSource;
using vortelan::Direct2DGraphics;

namespace {

// VORTELAN_FIXTURES has to be a string literal, because the preprocessor joins it to the path that
// follows. The tree is laid out like the DRM class folder in sysfs, with one folder per connector,
// such as card0-DP-1.
const QString kFixtureRoot = QStringLiteral(VORTELAN_FIXTURES "/sysfs/class/drm");
const QString kInitializationFailed = QStringLiteral(
    "Direct2D initialization failed. Please visit the manufacturer's web site for your graphics card and install "
    "the latest drivers.");

ScreenInfo standIn(const QString& name, int width, int height, double hz = 60, double widthMm = 0, double heightMm = 0,
                   const QString& model = QString(), int depth = 24)
{
    ScreenInfo screen;
    screen.name = name;
    screen.model = model;
    screen.geometry = QRect(0, 0, width, height);
    screen.depth = depth;
    screen.refreshRate = hz;
    screen.physicalSize = QSizeF(widthMm, heightMm);
    return screen;
}

// Every test starts a fresh log, points the connector root at a folder of its choice (an empty one
// unless it says otherwise) and leaves the screens, the clock and the vertical-blank switch as it
// found them.
class DisplayStartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString log;
        if (vortelan::logFilePath(log))
            QFile::remove(log);
        vortelan::initializeHostSettings(nullptr, nullptr);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to read
        // connectors from an invalid folder.
        ASSERT_TRUE(m_emptyRoot.isValid());
        platform::DrmConnectors::setRoot(m_emptyRoot.path());
        platform::clearVideoSyncCache();
    }

    void TearDown() override
    {
        // The display is destroyed first, while the screens, the forced sync and the clock it was
        // started with are still in place. Undoing those before it would let its destructor run
        // against different surroundings.
        m_display.reset();
        ScreenSource::clearFixedScreens();
        platform::clearForcedVideoSync();
        platform::clearVideoSyncCache();
        platform::DrmConnectors::setRoot(QString());
        platform::clearTestClock();
        delete vortelan::Logger::instance();
    }

    // Replaces any earlier display with a new one that is not yet initialized. The old one has to
    // go first, since createGraphics() hands back the existing display while there is one. The
    // fixture keeps ownership, so the returned pointer, and any monitor record taken from it, is
    // dead after the next call.
    Direct2DGraphics* start()
    {
        m_display.reset();
        vortelan::createGraphics();
        m_display.reset(Direct2DGraphics::current());
        return m_display.get();
    }

    void stop() { m_display.reset(); }

    QTemporaryDir m_emptyRoot;
    // Owns the single display of the process. Tests that call createGraphics() again get this same
    // object and must not delete it.
    std::unique_ptr<Direct2DGraphics> m_display;
};

// Starts from -1 so that a failed query cannot pass for SCHED_OTHER, which is 0 on Linux.
int currentPolicy()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

} // namespace

TEST_F(DisplayStartUp, OffscreenStartUpLogsTheSourceTheScreenAndTheFlags)
{
    // The 800 by 600 screen with 32 bits expected below belongs to Qt's offscreen plugin, so under
    // another platform the remaining checks would mean nothing.
    ASSERT_EQ(ScreenSource::platformName(), QStringLiteral("offscreen"));
    Direct2DGraphics* display = start();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(vortelan::createGraphics(), display) << "one display per process";
    EXPECT_EQ(display->backendName(), QStringLiteral("Direct2D"));
    ASSERT_TRUE(display->initialize());

    // An empty result means that each expected text turned up in the log in this order; other
    // lines may stand between them. The period is in milliseconds: 1000 / 60 = 16.667.
    EXPECT_EQ(missingInOrder(logTexts(),
                             {QStringLiteral("Graphics\tVBlankSource=paced\tPeriod=16.667\tReason=offscreen platform"),
                              QStringLiteral("Unable to retrieve display devicepath of monitor 0 (hMonitor=1)."),
                              QStringLiteral("Graphics=Direct2D\tColorDepth=32\tScreenWidth=800\tScreenHeight=600\t"
                                             "RefreshRate=60\tVidoeSync=NotSupported"),
                              QStringLiteral("Graphics\tisTablet=0\tisScrollable=0\thasResponseView=0")}),
              QString());
    ASSERT_EQ(display->monitorCount(), 1);
    EXPECT_TRUE(display->isValidMonitor(0));
    EXPECT_EQ(display->videoSyncMode(), 0);
    EXPECT_TRUE(display->supportsMultipleMonitors());
    ASSERT_NE(display->vblankSource(), nullptr);
    EXPECT_EQ(display->vblankSource()->kind(), platform::VBlankKind::Paced);

    // Run windows get the presenter that goes with the source, on the monitor they are on.
    QWidget host;
    host.resize(64, 48);
    host.show();
    // The caller owns the presenter. It is declared after the widget, so it is destroyed before
    // the widget it was made for.
    std::unique_ptr<platform::Presenter> presenter = display->createPresenter(&host);
    ASSERT_NE(presenter, nullptr);
    EXPECT_FALSE(presenter->isGl());
    EXPECT_EQ(display->monitorOfWindow(&host), 0);
    EXPECT_EQ(display->monitorOfWindow(nullptr), -1);

    // Before a run window is attached no monitor is active, so a present has nothing to show.
    testsupport::MessageRecorder recorder;
    // With no active monitor a present counts as success and posts no message, whereas the two
    // calls that look for the end of the blank report false.
    EXPECT_TRUE(display->present(0));
    EXPECT_TRUE(recorder.texts().isEmpty());
    EXPECT_FALSE(display->waitForVerticalBlankEnd());
    EXPECT_FALSE(display->pollVerticalBlankEnd());
    // Starting at -1 shows that clientOrigin() really wrote the zeros, instead of returning true
    // and leaving its outputs alone.
    int x = -1;
    int y = -1;
    EXPECT_TRUE(display->clientOrigin(&x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// A nonzero aspect ratio is what makes the run windowed here. The same call without a ratio
// succeeds with 0, 0 even when no run window exists; with a ratio it needs a window to measure and
// fails without one. No initialize() is needed for either result.
TEST_F(DisplayStartUp, AWindowedRunsOriginIsItsRunWindowsClientArea)
{
    Direct2DGraphics* display = start();
    ASSERT_NE(display, nullptr);
    display->setWindowAspectRatio(4, 3);
    int x = -1;
    int y = -1;
    {
        // The inner scope ends the recording before the run window is created, so the single
        // expected message can only come from the failed call.
        testsupport::MessageRecorder recorder;
        EXPECT_FALSE(display->clientOrigin(&x, &y)) << "no run window to measure";
        ASSERT_EQ(recorder.texts().size(), 1);
        EXPECT_TRUE(recorder.texts().front().contains(QStringLiteral("Direct2DGraphics"))) << recorder.texts().front().toStdString();
    }
    TestRunWindow window(0, QSize(64, 48));
    window.move(30, 20);
    // Mapping the widget's own 0, 0 gives the corner of the client area in global coordinates, so
    // the check holds even if the platform adds a frame around the window or places it elsewhere
    // than 30, 20.
    const QPoint expected = window.mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(display->clientOrigin(&x, &y));
    EXPECT_EQ(QPoint(x, y), expected);
    // Ends the windowed state while the run window still exists; the window is destroyed only when
    // the test returns.
    display->setWindowAspectRatio(0, 0);
}

TEST_F(DisplayStartUp, WithoutAScreenTheFactoryFailsAndSoDoesTheStart)
{
    // An empty list means that there are no screens at all. That differs from clearFixedScreens(),
    // which goes back to the screens of the platform.
    ScreenSource::setFixedScreens({});
    Direct2DGraphics* display = start();
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(display->initialize());
    // Creating the display succeeds without a screen; it is initialize() that fails. The specific
    // cause is posted first, then the general message for the user.
    EXPECT_EQ(recorder.texts(), (QStringList{QStringLiteral("Failed to create Direct2D factory."), kInitializationFailed}));
    EXPECT_EQ(display->monitorCount(), 0);
}

TEST_F(DisplayStartUp, MonitorsAreNamedFromConnectorsAndEdid)
{
    // With virtual blanks and a test clock, start-up depends on neither real hardware nor real
    // time.
    platform::forceVirtualVideoSync(60);
    platform::TestClockScope clock;
    platform::DrmConnectors::setRoot(kFixtureRoot);
    ScreenSource::setFixedScreens({
        standIn(QStringLiteral("DP-1"), 1920, 1200, 60, 527, 296),
        standIn(QStringLiteral("HDMI-A-1"), 1920, 1080, 59.94),          // 127-byte EDID; no size: 96 DPI
        standIn(QString(), 1024, 768, 60, 300, 200),                     // no name, no connector
        standIn(QStringLiteral("screen"), 1280, 1024, 75, 518, 324, QStringLiteral("DELL U2415")),
        standIn(QString(), 1024, 768, 60, 0, 0, QStringLiteral("DELL U2415")),
    });
    Direct2DGraphics* display = start();
    ASSERT_TRUE(display->initialize());
    ASSERT_EQ(display->monitorCount(), 5);

    // A name is built as screen, adapter, monitor, leaving out what is unknown. The fourth and
    // fifth screens match no connector by name and are found through the model in the EDID. A
    // screen without a name shows its number counted from 1: a bare "5" when a connector was
    // matched, "DISPLAY3" when none was.
    const QStringList names{QStringLiteral("DP-1 - i915 - DEL DELL U2415"), QStringLiteral("HDMI-A-1 - i915"),
                            QStringLiteral("DISPLAY3"), QStringLiteral("screen - i915 - DEL DELL U2415"),
                            QStringLiteral("5 - i915 - DEL DELL U2415")};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(display->monitorName(i), names[i]) << i;

    // Three of the five screens resolve to this one connector, so a match does not reserve it for
    // the first screen that finds it.
    const QString dp1 = kFixtureRoot + QStringLiteral("/card0-DP-1");
    // The fifth screen reports no size, so its starting point is the 96 DPI size, cut to whole
    // millimetres: 1024 * 25.4 / 96 = 270.9 gives 270, and 768 * 25.4 / 96 = 203.2 gives 203. EDID
    // then corrects it to 518 by 324. The fourth already agrees with EDID and is logged as
    // confirmed.
    EXPECT_EQ(missingInOrder(logTexts(),
                             {QStringLiteral("Graphics\tVBlankSource=virtual\tPeriod=16.667\tReason=test"),
                              QStringLiteral("hMonitor=1: Fixing size to match EDID width=518mm (from 527mm) height=324mm "
                                             "(from 296mm) displayPath=")
                                  + dp1,
                              QStringLiteral("Unable to confirm the size of monitor 1 (hMonitor=2) from EDID data."),
                              QStringLiteral("Unable to retrieve display devicepath of monitor 2 (hMonitor=3)."),
                              QStringLiteral("hMonitor=4: Confirmed size width=518mm height=324mm matches EDID displayPath=")
                                  + dp1,
                              QStringLiteral("hMonitor=5: Fixing size to match EDID width=518mm (from 270mm) height=324mm "
                                             "(from 203mm) displayPath=")
                                  + dp1,
                              QStringLiteral("Graphics=Direct2D\tColorDepth=24\tScreenWidth=1920\tScreenHeight=1200\t"
                                             "RefreshRate=60\tVidoeSync=NotSupported"),
                              QStringLiteral("Graphics=Direct2D\tColorDepth=24\tScreenWidth=1920\tScreenHeight=1080\t"
                                             "RefreshRate=60\tVidoeSync=NotSupported"),
                              QStringLiteral("Graphics\tisTablet=0\tisScrollable=0\thasResponseView=0")}),
              QString());

    // Physical sizes: EDID over the platform's; the 96-DPI size where neither knows one.
    Direct2DGraphics::MonitorInfo* first = display->monitorRecord(0);
    EXPECT_EQ(first->_screenSizeX, 518);
    EXPECT_EQ(first->_screenSizeY, 324);
    // The detected size is the one after the EDID correction, not the 527 mm the platform
    // reported. Overrides are later compared with this value.
    EXPECT_EQ(first->detectedSizeX, 518);
    EXPECT_EQ(first->displayPath, dp1);
    EXPECT_EQ(first->adapterString, QStringLiteral("i915"));
    EXPECT_EQ(first->monitorString, QStringLiteral("DEL DELL U2415"));
    // The HDMI screen has neither a platform size nor a usable EDID: 1920 * 25.4 / 96 = 508, and
    // 1080 * 25.4 / 96 = 285.75, cut to 285.
    EXPECT_EQ(display->monitorRecord(1)->_screenSizeX, 508);
    EXPECT_EQ(display->monitorRecord(1)->_screenSizeY, 285);
    EXPECT_EQ(display->monitorRecord(2)->_screenSizeX, 300);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(display->isValidMonitor(i)) << i;
        // Handles are the index plus one, which is why the log pairs monitor 1 with hMonitor=2.
        EXPECT_EQ(display->monitorRecord(i)->_hMonitor, quintptr(i + 1));
    }
    // The rate is rounded to the nearest whole number: 59.94 becomes 60, where cutting it off
    // would give 59.
    EXPECT_EQ(display->refreshRate(1), 60);
    EXPECT_EQ(display->refreshRate(3), 75);
}

TEST_F(DisplayStartUp, AConnectorWithoutEdidIsLoggedAndKeepsThePlatformSize)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The part after "card1-" is what has to equal the screen's name for the two to be matched. No
    // edid file is written into the folder, and that is the case under test.
    const QString connector = root.path() + QStringLiteral("/card1-DP-3");
    ASSERT_TRUE(QDir().mkpath(connector + QStringLiteral("/device")));
    QFile status(connector + QStringLiteral("/status"));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.write("connected\n");
    status.close();
    // The link's target is never created. The adapter name therefore has to come from the last
    // part of the link's text, and code that required the target to exist would lose "amdgpu".
    ASSERT_TRUE(QFile::link(QStringLiteral("../../drivers/amdgpu"), connector + QStringLiteral("/device/driver")));
    platform::DrmConnectors::setRoot(root.path());
    platform::forceVirtualVideoSync(60);
    platform::TestClockScope clock;
    ScreenSource::setFixedScreens({standIn(QStringLiteral("DP-3"), 1920, 1080, 60, 600, 340)});

    Direct2DGraphics* display = start();
    ASSERT_TRUE(display->initialize());
    EXPECT_EQ(missingInOrder(logTexts(),
                             {QStringLiteral("hMonitor=1: Unable to retrieve monitor device information displayPath=")
                                  + connector,
                              QStringLiteral("Unable to confirm the size of monitor 0 (hMonitor=1) from EDID data.")}),
              QString());
    EXPECT_EQ(display->monitorName(0), QStringLiteral("DP-3 - amdgpu"));
    EXPECT_EQ(display->monitorRecord(0)->_screenSizeX, 600);
}

TEST_F(DisplayStartUp, SizeOverrideIsStoredAsTwoFloatsAndReadBack)
{
    platform::forceVirtualVideoSync(60);
    platform::TestClockScope clock;
    platform::DrmConnectors::setRoot(kFixtureRoot);
    ScreenSource::setFixedScreens({standIn(QStringLiteral("DP-1"), 1920, 1200, 60, 527, 296)});
    const QString name = QStringLiteral("DP-1 - i915 - DEL DELL U2415");
    // Opens the same store the display uses, so the test can look at the raw value and plant bad
    // ones. Overrides lie in the group 5/Graphics under the monitor's full name.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"), QStringLiteral("Vortelan"));
    settings.beginGroup(QStringLiteral("5/Graphics"));

    Direct2DGraphics* display = start();
    ASSERT_TRUE(display->initialize());
    Direct2DGraphics::MonitorInfo* record = display->monitorRecord(0);
    ASSERT_EQ(record->name, name);
    record->_screenSizeX = 500;
    record->_screenSizeY = 300;
    record->saveSizeOverride();
    settings.sync();
    // Two 32-bit floats, width first, low byte first: 500 is 0x43FA0000 and is stored as 0000fa43,
    // 300 is 0x43960000 and is stored as 00009643.
    EXPECT_EQ(settings.value(name).toByteArray().toHex(), QByteArray("0000fa4300009643"));

    // A new display has to find the override by itself. The detected size stays at the EDID values
    // beside it, so the user can still go back.
    display = start();
    ASSERT_TRUE(display->initialize());
    record = display->monitorRecord(0);
    EXPECT_EQ(record->_screenSizeX, 500);
    EXPECT_EQ(record->_screenSizeY, 300);
    EXPECT_EQ(record->detectedSizeX, 518);
    EXPECT_EQ(record->detectedSizeY, 324);
    vortelan::ExpressionValue mm;
    EXPECT_EQ(display->callFunction(vortelan::FunctionId::getmmx, {vortelan::ExpressionValue(960)}, mm), 0);
    // Uses the override: 960 pixels of 1920 on a width of 500 mm are 250 mm. The detected width
    // would have given 259.
    EXPECT_EQ(mm.toDouble(), 250.0);

    // Back to the detected size: nothing stays stored.
    record->_screenSizeX = record->detectedSizeX;
    record->_screenSizeY = record->detectedSizeY;
    // Saving a size equal to the detected one removes the entry, so a later change in detection is
    // not hidden by a stale copy.
    record->saveSizeOverride();
    settings.sync();
    EXPECT_FALSE(settings.contains(name));

    // Unusable stored values are ignored without a word.
    auto floats = [](float w, float h) {
        QByteArray bytes(8, '\0');
        std::memcpy(bytes.data(), &w, 4);
        std::memcpy(bytes.data() + 4, &h, 4);
        return bytes;
    };
    // The first two have the wrong length although their leading bytes look valid. The others have
    // 8 bytes but hold zero, a negative number, not a number, infinity, or 0.5, which would become
    // 0 mm once cut to an integer.
    const QByteArray unusable[] = {
        QByteArray::fromHex("0000fa43000096"),   // 7 bytes
        QByteArray::fromHex("0000fa430000964300"), // 9 bytes
        floats(0, 300),
        floats(500, -300),
        floats(std::numeric_limits<float>::quiet_NaN(), 300),
        floats(500, std::numeric_limits<float>::infinity()),
        floats(0.5f, 300),
    };
    for (const QByteArray& bytes : unusable) {
        settings.setValue(name, bytes);
        settings.sync();
        testsupport::MessageRecorder recorder;
        record->loadSizeOverride();
        // The record entered the loop at the detected size, so a rejected value has to leave it at
        // 518 by 324.
        EXPECT_EQ(record->_screenSizeX, 518) << bytes.toHex().constData();
        EXPECT_EQ(record->_screenSizeY, 324) << bytes.toHex().constData();
        EXPECT_TRUE(recorder.texts().isEmpty());
    }
    settings.setValue(name, floats(400.9f, 250.2f));
    settings.sync();
    record->loadSizeOverride();
    // Fractions are cut off, not rounded: 400.9 gives 400.
    EXPECT_EQ(record->_screenSizeX, 400);
    EXPECT_EQ(record->_screenSizeY, 250);
    // The store outlives the test. A leftover entry would be picked up by the next start with this
    // fixture monitor, and the naming test, which expects 518 mm, would fail.
    settings.remove(name);
}

TEST_F(DisplayStartUp, OverrideKeysSurviveSlashesAndPercents)
{
    // QSettings takes a slash as a group separator and does not keep backslashes in keys, so both
    // are written as percent codes. The percent sign is encoded as well; otherwise a name that
    // already contains "%2F" would share a key with one that contains a slash.
    EXPECT_EQ(Direct2DGraphics::MonitorInfo::overrideKey(QStringLiteral("a/b%c\\d")), QStringLiteral("a%2Fb%25c%5Cd"));
    platform::forceVirtualVideoSync(60);
    platform::TestClockScope clock;
    ScreenSource::setFixedScreens({standIn(QStringLiteral("odd/name%1\\x"), 800, 600, 60, 200, 150)});
    Direct2DGraphics* display = start();
    ASSERT_TRUE(display->initialize());
    Direct2DGraphics::MonitorInfo* record = display->monitorRecord(0);
    record->_screenSizeX = 210;
    // Only the width differs from the detected size, and that is enough for an override to be
    // stored.
    record->saveSizeOverride();

    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"), QStringLiteral("Vortelan"));
    settings.beginGroup(QStringLiteral("5/Graphics"));
    // One key and no child group show that the slash did not split the name into a group "odd"
    // with a key inside it.
    EXPECT_EQ(settings.childKeys(), QStringList{QStringLiteral("odd%2Fname%251%5Cx")});
    EXPECT_TRUE(settings.childGroups().isEmpty());

    display = start();
    ASSERT_TRUE(display->initialize());
    EXPECT_EQ(display->monitorRecord(0)->_screenSizeX, 210);
    EXPECT_EQ(display->monitorRecord(0)->detectedSizeX, 200);
    settings.remove(QStringLiteral("odd%2Fname%251%5Cx"));
}

TEST_F(DisplayStartUp, ThePrimaryIsMeasuredWhenItsRateIsUnknown)
{
    platform::forceVirtualVideoSync(75);
    platform::TestClockScope clock;
    // A reported rate of 1 is treated as unknown, as are 0 and NaN in the tests that follow. The
    // first screen is then timed against the forced 75 Hz blanks; the second keeps its 1.
    ScreenSource::setFixedScreens({standIn(QStringLiteral("A"), 1024, 768, 1, 300, 200),
                                   standIn(QStringLiteral("B"), 800, 600, 1, 200, 150)});
    Direct2DGraphics* display = start();
    ASSERT_TRUE(display->initialize());
    EXPECT_EQ(display->refreshRate(0), 75);
    EXPECT_EQ(display->refreshRate(1), 1) << "only the primary is measured";
    // Measuring may change the thread's scheduling for its duration, so the policy is checked
    // again after a successful start.
    EXPECT_EQ(currentPolicy(), SCHED_OTHER);
    EXPECT_EQ(missingInOrder(logTexts(), {QStringLiteral("Graphics=Direct2D\tColorDepth=24\tScreenWidth=1024\t"
                                                         "ScreenHeight=768\tRefreshRate=75\tVidoeSync=NotSupported")}),
              QString());

    // Not a number counts as unknown too.
    ScreenSource::setFixedScreens({standIn(QStringLiteral("A"), 1024, 768, std::nan(""), 300, 200)});
    display = start();
    ASSERT_TRUE(display->initialize());
    EXPECT_EQ(display->refreshRate(0), 75);
}

TEST_F(DisplayStartUp, AFailedMeasurementFailsTheStartAndRestoresScheduling)
{
    // A lone screen with rate 1 would measure as 75 under a plain forced sync; the second argument
    // is what makes the measurement fail here.
    platform::forceVirtualVideoSync(75, 50);
    platform::TestClockScope clock;
    ScreenSource::setFixedScreens({standIn(QStringLiteral("A"), 1024, 768, 1, 300, 200)});
    ASSERT_EQ(currentPolicy(), SCHED_OTHER);
    Direct2DGraphics* display = start();
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(display->initialize());
    // Only the general message appears. The factory was created, so its own message, seen when
    // there are no screens, is absent.
    EXPECT_EQ(recorder.texts(), QStringList{kInitializationFailed});
    EXPECT_EQ(currentPolicy(), SCHED_OTHER);
    // The summary line of a monitor is not written when its measurement failed.
    EXPECT_FALSE(logTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Graphics=Direct2D")));
}

TEST_F(DisplayStartUp, MeasurementSurvivesAThreadAtRealTimeAlready)
{
    // Whatever scheduling the caller had, it has it again afterwards.
    sched_param fifo{};
    // A low but valid real-time priority. It is checked at the end, so a measurement that raised
    // it and restored only the policy would be noticed.
    fifo.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0)
        GTEST_SKIP() << "real-time scheduling is not granted here";
    platform::forceVirtualVideoSync(90);
    platform::TestClockScope clock;
    ScreenSource::setFixedScreens({standIn(QStringLiteral("A"), 1024, 768, 0, 300, 200)});
    Direct2DGraphics* display = start();
    // The result is kept and checked later. An ASSERT here would leave the test at once, with the
    // thread still at real-time priority for the tests that follow.
    const bool started = display->initialize();
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    sched_param normal{};
    // Back to normal scheduling before the first check. SCHED_OTHER requires priority 0, which the
    // empty initializer supplies.
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    EXPECT_TRUE(started);
    EXPECT_EQ(display->refreshRate(0), 90);
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(param.sched_priority, 1);
}

TEST_F(DisplayStartUp, VirtualBlanksAdvanceTheTestClockExactly)
{
    platform::forceVirtualVideoSync(60);
    platform::TestClockScope clock;
    ScreenSource::setFixedScreens({standIn(QStringLiteral("A"), 1920, 1080, 60, 487, 274)});
    Direct2DGraphics* display = start();
    ASSERT_TRUE(display->initialize());
    // Read after initialize(), so that blanks used up by start-up do not count.
    const std::int64_t before = platform::clockTicks();
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(display->waitForVerticalBlank()) << i;
    EXPECT_LT(wall.elapsed(), 1000) << "a second of virtual frames took a second of real time";
    // A tick is 100 ns, so 60 frames at 60 Hz are 10,000,000 ticks. One frame is 166,666.67 ticks;
    // cutting each to a whole number would end at 9,999,960, so the fraction has to be carried
    // from frame to frame.
    EXPECT_EQ(platform::clockTicks() - before, 10'000'000);
    EXPECT_EQ(display->vblankSource()->lastBlankTicks(), platform::clockTicks());
}

TEST_F(DisplayStartUp, TabletsScrollAndWindowSizesStopIt)
{
    platform::forceVirtualVideoSync(60);
    platform::TestClockScope clock;
    ScreenSource::setFixedScreens({standIn(QStringLiteral("A"), 1280, 800, 60, 260, 160)});
    Direct2DGraphics* display = start();
    ASSERT_TRUE(display->initialize());
    // Both flags are set by hand on a started display and have to survive reset(), since the
    // layout computed after it depends on them.
    display->isTablet = true;
    display->keyboardPresent = false;
    EXPECT_FALSE(display->hasKeyboard());

    display->reset();
    ASSERT_TRUE(display->initializeLayoutRects(0));
    EXPECT_TRUE(display->isScrollable);
    EXPECT_FALSE(display->hasResponseView()) << "no script reads the keyboard";
    EXPECT_EQ(display->screenHeight(0), 800);
    // Scrolling does not shrink the layout here: without a response view the full height of 800
    // stays available.
    EXPECT_EQ(display->monitorRecord(0)->availableScreenRect.h, 800);

    display->reset();
    // The ratio is set after reset() and before the layout is computed, because
    // initializeLayoutRects() is where scrolling is decided. A windowed run does not scroll, even
    // on a tablet.
    display->setWindowAspectRatio(16, 10);
    ASSERT_TRUE(display->initializeLayoutRects(0));
    EXPECT_FALSE(display->isScrollable);
    // Only monitor 0 exists, so a layout for index 1 is refused.
    EXPECT_FALSE(display->initializeLayoutRects(1));
}

// Runs only in the child below, which has no GUI application and therefore no screen.
TEST(DisplayWithoutGui, FactoryFailsWithItsMessages)
{
    // In an ordinary run of the whole program this test skips itself; the variable is set by the
    // parent test below.
    if (qgetenv("VORTELAN_TEST_CORE_APP") != "1")
        GTEST_SKIP() << "runs in a child without a GUI";
    testsupport::MessageRecorder recorder;
    // No fixture is involved here, so the test itself takes ownership of the new display.
    std::unique_ptr<vortelan::GraphicsBase> display(vortelan::createGraphics());
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->initialize());
    EXPECT_EQ(recorder.texts(), (QStringList{QStringLiteral("Failed to create Direct2D factory."), kInitializationFailed}));
}

TEST(DisplayStartUpWithoutGui, FactoryFailsWithoutAGuiApplication)
{
    QProcess child;
    // Setting a process environment replaces the inherited one completely, so the copy keeps the
    // library paths and Qt settings the child may need.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORTELAN_TEST_CORE_APP"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The application object exists once per process, so the case without a GUI needs a second run
    // of this same program. The filter holds the test's name as text and has to follow if that
    // test is renamed.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DisplayWithoutGui.FactoryFailsWithItsMessages")});
    // The limit is in milliseconds, so a child that hangs fails the test after one minute.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // The exit code alone is not enough: a run in which the test was skipped also exits with 0,
    // but then reports no passed test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

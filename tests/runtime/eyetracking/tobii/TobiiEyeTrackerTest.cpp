// The Tobii plug-in in process: connecting, attributes and properties, calibration modes, and the
// gaze records it posts, against the simulated tracker.
#include "TobiiTestSupport.h"

#include "workbench/EyeTrackerBuiltinLoader.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

namespace {

using tobiitest::TobiiPluginFixture;

// Drives the plug-in directly and checks what comes out of it: error texts, property texts and
// posted gaze records. Attributes are stored as they are set, connect() applies them to the
// simulated tracker, and activate() opens a recording, which needs a connection. Gaze then enters
// either through processGazeData(), which posts its record before returning, or through
// handleGazeData(), which queues the item. The host collects messages and records, and taking them
// empties it, so a check sees only what came since the last take. The simulation is one instance
// for the whole process, so the test without the fixture installs and removes it itself.
class TobiiPlugin : public TobiiPluginFixture
{
};

TEST_F(TobiiPlugin, ConnectsByAddressWithoutBrowsingAndKeepsTheConnectionUntilAnError)
{
    platform::tobii::SimulationConfig config = tobiitest::injectedConfig();
    // Only the listed address accepts a connection, so the other one tried below fails.
    config.connects = {"10.0.0.7"};
    install(config);

    EXPECT_FALSE(plugin->activate("b", "t", 1));
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 5: 'The eyetracker is not initialized.' [function activate]"}));

    ASSERT_TRUE(setAttribute("ipaddress", "10.0.0.9"));
    EXPECT_FALSE(plugin->connect());
    // These messages print the code in decimal: 536871938 is 0x20000402. The lost connection
    // further down is reported in hexadecimal without a prefix.
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 536871938: 'Failed to connect to the eye tracker at '10.0.0.9'.' "
                           "[function connect]"}));

    ASSERT_TRUE(setAttribute("ipaddress", "10.0.0.7"));
    ASSERT_TRUE(plugin->connect());
    // Neither the failed nor the successful attempt browsed, as an address was set for both.
    EXPECT_EQ(simulation().browseCount(), 0);
    EXPECT_TRUE(plugin->isConnected());

    simulation().injectConnectionError(0x20000502);
    // The tracker is dropped within the error call itself, with no events processed in between.
    // From then on activate() answers as it did before the first connection.
    EXPECT_FALSE(plugin->isConnected());
    EXPECT_EQ(host.takeMessages(), QStringList({"5 handleConnectionError: Eye tracker failed with error code 20000502: The connection to the eye "
                                                "tracker was lost."}));
    EXPECT_FALSE(plugin->activate("b", "t", 1));
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 5: 'The eyetracker is not initialized.' [function activate]"}));
}

TEST_F(TobiiPlugin, ATrackerThatCannotBeConfiguredIsNotKept)
{
    // An unknown mode is accepted and stored here; only connect() finds out that the tracker does
    // not support it.
    ASSERT_TRUE(setAttribute("illuminationmode", "Nope"));
    EXPECT_FALSE(plugin->connect());
    EXPECT_EQ(host.takeMessages(), QStringList({"5 Tobii Eyetracker Error 536870916: 'The illumination mode is not "
                                                "supported.' [function connect]"}));
    EXPECT_FALSE(plugin->isConnected());
    // With the tracker let go, the model is empty again and the mode is read from the stored
    // attribute, unsupported as it is.
    EXPECT_EQ(property("model"), QString());
    EXPECT_EQ(property("illuminationmode"), QStringLiteral("Nope"));
}

TEST_F(TobiiPlugin, BrowsingConnectsToATrackerFoundLater)
{
    platform::tobii::SimulationConfig config = tobiitest::injectedConfig();
    // The tracker shows up 300 ms after browsing starts and no address is set, so connect() has to
    // wait for it instead of failing at once.
    config.browseDelayMs = 300;
    install(config);
    ASSERT_TRUE(plugin->connect()) << host.takeMessages().join('\n').toStdString();
    EXPECT_EQ(simulation().browseCount(), 1);
    EXPECT_TRUE(host.takeMessages().isEmpty());
}

TEST_F(TobiiPlugin, AttributesAreCheckedAfterTheyAreStored)
{
    const struct
    {
        const char* name;
        const char* value;
        // The text read back afterwards. A refused value is stored all the same, so 600 reads back
        // as 600, while numbers lose their trailing zeros: 12.50 becomes 12.5.
        const char* property;
        // Null where the value is accepted; setAttribute() must then return true and leave no
        // message.
        const char* message;
    } cases[] = {
        {"minfixationtime", "600", "600", "Out of range value specified for minimum fixation threshold."},
        {"minfixationtime", "0", "0", "Out of range value specified for minimum fixation threshold."},
        {"maxfixationtime", "-1", "-1", "Out of range value specified for maximum fixation threshold."},
        {"fixationwindowlength", "40", "40", "Out of range value specified for fixation window length."},
        {"fixationwindowlength", "33.3", "33.3", "Out of range value specified for fixation window length."},
        {"saccadethreshold", "5", "5", "Out of range value specified for saccade threshold."},
        {"SaccadeThreshold", "12.50", "12.5", nullptr},
        {"fixationwindowlength", "10", "10", nullptr},
        {"saccadethreshold", "500", "500", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(setAttribute(c.name, c.value), c.message == nullptr);
        // Attribute names are taken in any case, so SaccadeThreshold is read back under its
        // lower-case name.
        EXPECT_EQ(property(QString::fromLatin1(c.name).toLower().toLatin1().constData()), QString::fromLatin1(c.property));
        const QStringList messages = host.takeMessages();
        if (c.message)
            EXPECT_EQ(messages, QStringList({QStringLiteral("5 Tobii Eyetracker Error 2: '%1' [function setAttributeValue]")
                                                 .arg(QString::fromLatin1(c.message))}));
        else
            EXPECT_TRUE(messages.isEmpty());
    }
    // An unknown name shares error code 2 with the range errors and differs only in its text.
    EXPECT_FALSE(setAttribute("nosuch", "1"));
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 2: 'Invalid attribute name for Tobii eyetracker.' [function setAttributeValue]"}));
}

TEST_F(TobiiPlugin, PropertiesComeFromTheAttributesUntilATrackerIsConnected)
{
    EXPECT_EQ(property("minfixationtime"), QStringLiteral("100"));
    EXPECT_EQ(property("maxfixationtime"), QStringLiteral("400"));
    ASSERT_TRUE(setAttribute("unitname", "Lab 3"));
    // A known property that only a tracker can supply reads as empty text, whereas an unknown name
    // is refused.
    EXPECT_EQ(property("model"), QString());
    EXPECT_EQ(property("unitname"), QStringLiteral("Lab 3"));
    EXPECT_EQ(property("illuminationmodes"), QString());
    EXPECT_EQ(property("nosuch"), QStringLiteral("<refused>"));

    // Must be one of the modes the tracker lists, Default or Lighted, or the connection below
    // would fail.
    ASSERT_TRUE(setAttribute("illuminationmode", "Lighted"));
    ASSERT_TRUE(plugin->connect());
    EXPECT_EQ(property("model"), QStringLiteral("Simulated"));
    EXPECT_EQ(property("serialnumber"), QStringLiteral("TX-SIM-0001"));
    EXPECT_EQ(property("generation"), QStringLiteral("TX"));
    EXPECT_EQ(property("version"), QStringLiteral("1.0.0"));
    // The unit name and the mode set before connecting read the same now that a tracker is there.
    EXPECT_EQ(property("unitname"), QStringLiteral("Lab 3"));
    EXPECT_EQ(property("illuminationmode"), QStringLiteral("Lighted"));
    EXPECT_EQ(property("illuminationmodes"), QStringLiteral("Default,Lighted"));
    EXPECT_EQ(property("lowblinkmode"), QStringLiteral("0"));

    int count = 0;
    // The number of rates comes back through the pointer, so it is asserted before the array is
    // indexed.
    const float* rates = plugin->frameRates(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(rates[0], 60.0f);
    EXPECT_EQ(rates[1], 120.0f);
}

TEST_F(TobiiPlugin, FrameRateIsTheConfiguredOneWhileConnected)
{
    EXPECT_EQ(plugin->frameRate(), 0.0f);
    ASSERT_TRUE(plugin->connect());
    EXPECT_EQ(plugin->frameRate(), 60.0f);
    // At 60 Hz a sample lasts 16.67 ms, so the default times of 100 and 400 ms give 6 and 24
    // samples.
    EXPECT_EQ(plugin->fixationParameters().minFixationSamples, 6);
    EXPECT_EQ(plugin->fixationParameters().maxFixationSamples, 24);
    // (800 / 211.67 + 600 / 158.75) / 2
    EXPECT_NEAR(plugin->pixelsPerMm(), 3.78, 0.01);

    // A change made at the tracker does not touch the rate in use: 60 stays until the
    // disconnection, and only then is the new 120 reported.
    simulation().changeFrameRate(120.0f);
    EXPECT_EQ(plugin->frameRate(), 60.0f);
    ASSERT_TRUE(plugin->disconnect());
    EXPECT_EQ(plugin->frameRate(), 120.0f);
}

TEST_F(TobiiPlugin, ADisplayOfUnknownSizeGivesNoFixations)
{
    // A width and height of 0 mm must lead to 0 pixels per mm and not to a division by zero. It is
    // set before connect(), after which the value is read.
    plugin->setDisplayInfo(800, 600, 0.0, 0.0);
    ASSERT_TRUE(plugin->connect());
    EXPECT_EQ(plugin->pixelsPerMm(), 0.0);
    ASSERT_TRUE(plugin->activate("b", "t", 1));
    // Ten samples at one point would be more than the 6 a fixation needs at 60 Hz, so their number
    // is not what prevents one.
    for (int i = 0; i < 10; ++i)
        plugin->processGazeData(std::make_shared<platform::tobii::GazeDataItem>(tobiitest::sample(0.5, 0.5, 1000 * i)));
    for (const vortelan::EYETRACKERMSG& record : host.takeRecords())
        EXPECT_FALSE(record.hasFixation);
}

TEST_F(TobiiPlugin, CalibrationModes)
{
    // Modes too are stored unchecked; calibrate() is what recognises or rejects them.
    ASSERT_TRUE(setAttribute("calibrationmode", "XYZ"));
    EXPECT_FALSE(plugin->calibrate(nullptr));
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 1: 'Unrecognized calibration mode.' [function calibrate]"}));

    ASSERT_TRUE(setAttribute("calibrationmode", "skip"));
    // Skipping counts as success, yet no point and no computation request reaches the tracker.
    EXPECT_TRUE(plugin->calibrate(nullptr));
    EXPECT_EQ(simulation().calibrationPoints().size(), 0u);
    EXPECT_EQ(simulation().computeCount(), 0);

    // With nobody to answer it the dialog ends at once as cancelled.
    ASSERT_TRUE(setAttribute("calibrationmode", "HV5"));
    EXPECT_FALSE(plugin->calibrate(nullptr));
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 1: 'Calibration was cancelled or failed.' [function calibrate]"}));
}

TEST_F(TobiiPlugin, GazeRecordsInDisplayPixels)
{
    // Gaze items cross threads under the name the plug-in's signals carry.
    EXPECT_NE(QMetaType::type("tobiisdk::GazeDataItem::pointer_t"), 0);
    ASSERT_TRUE(plugin->connect());
    // Set before the activation and expected in the records that follow it.
    ASSERT_TRUE(plugin->setMarker(7));
    ASSERT_TRUE(plugin->activate("b", "t", 1));

    // Unusable pair: still posted, without the 3-D values or the filters.
    platform::tobii::GazeDataItem item = tobiitest::sample(0.5, 0.25, 1000, 1, 1);
    // Marks a missing coordinate. It has to come out as -1 and not scaled by the display width to
    // -800.
    item.leftGazePoint2d.x = -1.0;
    // A position that would show up in the last eye values if the unusable pair were taken; the
    // property checked below stays 0.
    item.leftEyePosition3d = platform::tobii::Point3D{1.0, 2.0, 3.0};
    plugin->processGazeData(std::make_shared<platform::tobii::GazeDataItem>(item));
    std::vector<vortelan::EYETRACKERMSG> records = host.takeRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].valid);
    EXPECT_EQ(records[0].flags, 1);
    EXPECT_EQ(records[0].marker, 7);
    EXPECT_EQ(records[0].timestamp, 1000);
    EXPECT_EQ(records[0].leftX, -1.0);
    // Coordinates are fractions of the 800 x 600 display: 0.25 x 600 = 150 here and 0.5 x 800 =
    // 400 for the right eye. They are posted per eye even though the pair gives no combined point.
    EXPECT_EQ(records[0].leftY, 150.0);
    EXPECT_EQ(records[0].rightX, 400.0);
    EXPECT_EQ(records[0].gazeX, 0.0);
    EXPECT_EQ(records[0].leftPupilWidth, 3.5f);
    EXPECT_EQ(property("lastlefteyez"), QStringLiteral("0"));

    // The combined point by the validity pair.
    const struct
    {
        // The codes are judged as a pair, not one by one: 0 counts alone beside a 4, but 0 beside
        // 1 makes the whole record invalid. Left is at 0.25 x 800 = 200 and right at 400, so 300
        // is their mean, 200 the left eye alone and 400 the right eye alone.
        std::uint32_t left;
        std::uint32_t right;
        bool valid;
        double gazeX;
    } pairs[] = {{0, 0, true, 300.0}, {2, 2, true, 300.0}, {0, 4, true, 200.0}, {1, 3, true, 200.0},
                 {4, 0, true, 400.0}, {3, 1, true, 400.0}, {0, 1, false, 0.0}, {2, 0, false, 0.0}, {4, 4, false, 0.0}};
    for (const auto& pair : pairs) {
        platform::tobii::GazeDataItem p = tobiitest::sample(0.25, 0.5, 2000, pair.left, pair.right);
        p.rightGazePoint2d.x = 0.5;
        plugin->processGazeData(std::make_shared<platform::tobii::GazeDataItem>(p));
        records = host.takeRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].valid, pair.valid) << pair.left << pair.right;
        EXPECT_EQ(records[0].gazeX, pair.gazeX) << pair.left << pair.right;
    }
    // The last three pairs were unusable, so this is still the depth from the last usable one.
    EXPECT_EQ(property("lastlefteyez"), QStringLiteral("600"));
}

TEST_F(TobiiPlugin, OneEyeFixatingUsesItsCentreUntilTheOtherWindowHoldsSamples)
{
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "t", 1));
    // Sends one item and returns the newest record, or a default one if nothing was posted. The
    // right eye is found in every item; only the left one's validity varies.
    auto post = [this](double leftX, double rightX, std::uint32_t leftValidity, std::uint64_t time) {
        platform::tobii::GazeDataItem item = tobiitest::sample(0.5, 0.5, time, leftValidity, 0);
        item.leftGazePoint2d.x = leftX;
        item.rightGazePoint2d.x = rightX;
        plugin->processGazeData(std::make_shared<platform::tobii::GazeDataItem>(item));
        std::vector<vortelan::EYETRACKERMSG> records = host.takeRecords();
        return records.empty() ? vortelan::EYETRACKERMSG() : records.back();
    };
    vortelan::EYETRACKERMSG record;
    // Six samples are the minimum at 60 Hz, so the last of them is the first to report a fixation.
    // With validity 4 the left eye adds nothing to its own window.
    for (int i = 0; i < 6; ++i)
        record = post(0.25, 0.5, 4, 1000 + i);
    ASSERT_TRUE(record.valid);
    EXPECT_TRUE(record.rightHasFixation);
    EXPECT_FALSE(record.leftHasFixation);
    EXPECT_TRUE(record.hasFixation);
    // Gaze (1) and fixation (2) travel in one record.
    EXPECT_EQ(record.flags, 3);
    EXPECT_EQ(record.fixationX, 400.0);
    // The start is the time of the first sample in the window, not of the one that completed the
    // fixation.
    EXPECT_EQ(record.fixationStart, 1000);

    record = post(0.25, 0.5, 0, 1010);
    EXPECT_FALSE(record.leftHasFixation);
    EXPECT_TRUE(record.rightHasFixation);
    // A single left sample is too few for a fixation of that eye, yet its window is no longer
    // empty, so its centre counts: the position moves from 400 to 300 and the start to 1005, the
    // mean of 1010 and 1000.
    EXPECT_EQ(record.fixationX, (200.0 + 400.0) / 2.0);
    EXPECT_EQ(record.fixationStart, (1010 + 1000) / 2);
}

TEST_F(TobiiPlugin, GazeStillQueuedWhenTrackingStopsBelongsToTheActivationItCameIn)
{
    // A busy run thread takes the gaze late: what arrived before the end is recorded at the end, with
    // that activation's marker and filters, never after the next activation has reset them.
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->setMarker(3));
    ASSERT_TRUE(plugin->activate("b", "t", 1));
    // Unlike processGazeData(), this entry only queues the item, as happens when gaze arrives from
    // the tracker's thread.
    for (int i = 0; i < 8; ++i)
        plugin->handleGazeData(std::make_shared<platform::tobii::GazeDataItem>(tobiitest::sample(0.5, 0.5, 1000 + i)));
    EXPECT_TRUE(host.takeRecords().empty()) << "the gaze waits in the event queue";
    // Has to work off the queued items before it ends the activation; no events are processed by
    // the test itself up to here.
    ASSERT_TRUE(plugin->deactivate());
    const std::vector<vortelan::EYETRACKERMSG> records = host.takeRecords();
    ASSERT_EQ(records.size(), 8u);
    for (const vortelan::EYETRACKERMSG& record : records)
        EXPECT_EQ(record.marker, 3);
    // Eight samples at one point pass the minimum of 6, which shows that the items went through
    // the filters and were not merely posted.
    EXPECT_TRUE(records.back().hasFixation);

    ASSERT_TRUE(plugin->setMarker(4));
    ASSERT_TRUE(plugin->activate("b", "t", 2));
    // Any item left over from the first activation would be delivered here and be posted with
    // marker 4.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.takeRecords().empty());
    EXPECT_TRUE(plugin->deactivate());
}

TEST_F(TobiiPlugin, TheMouseCanStandInForTheGaze)
{
    platform::tobii::SimulationConfig config;
    config.gazeSource = platform::tobii::SimulationConfig::GazeSource::Mouse;
    install(config);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Cursor positions are global to the desktop, so the offset is added to the screen's own
    // corner.
    QCursor::setPos(screen, screen->geometry().topLeft() + QPoint(200, 450));
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->activate("b", "t", 1));
    vortelan::EYETRACKERMSG last;
    EXPECT_TRUE(tobiitest::pumpUntil([&] {
        // Samples taken along the way may show other positions, so the newest record is kept until
        // it matches the cursor, and is printed if it never does.
        for (const vortelan::EYETRACKERMSG& record : host.takeRecords())
            last = record;
        return last.gazeX == 200.0 && last.gazeY == 450.0;
    })) << last.gazeX << "," << last.gazeY;
    EXPECT_TRUE(plugin->deactivate());
}

} // namespace

namespace {

TEST(TobiiBuiltin, TobiiIsBuiltInOnlyWithASimulatedTracker)
{
    EyeTrackerBuiltinLoader loader;
    // Removed first, so that the answer does not depend on what an earlier test left installed.
    platform::tobii::Simulation::instance().uninstall();
    EXPECT_FALSE(loader.isBuiltIn(QStringLiteral("tobii")));
    platform::tobii::Simulation::instance().install(tobiitest::injectedConfig());
    // The same loader now answers differently, so it looks at the simulation on each call and
    // keeps no earlier answer. The name is matched in any case.
    EXPECT_TRUE(loader.isBuiltIn(QStringLiteral("TOBII")));
    // Left installed, it would make the tracker count as built in for whatever runs later in this
    // process.
    platform::tobii::Simulation::instance().uninstall();
}

} // namespace

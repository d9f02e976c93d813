// The simulated Tobii tracker's settings file, and the failures it injects.
#include "platform/eyetracking/tobii/TobiiSimulation.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::tobii::SimulationConfig;

TEST(TobiiSimulationFile, EverySectionReachesTheSettings)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("sim.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The names listed under Trackers point to sections of their own: "a, b" makes the reader look
    // up [a] and [b], and the browsed trackers keep that order.
    ini.write("[Browser]\nTrackers = a, b\nDelayMs = 300\n"
              "[a]\nAddress = 10.0.0.7\nRepresentation = Lab tracker\n[b]\nAddress = 10.0.0.8\n"
              "[Connect]\nAddresses = 10.0.0.8\n"
              "[Unit]\nFrameRate = 120\nFrameRates = 60, 120, 300\nLowBlinkMode = 1\nIlluminationMode = Dark\n"
              "IlluminationModes = Dark, Bright\nSerialNumber = S1\nModel = M1\nGeneration = G1\nFirmwareVersion = 2.1\n"
              "UnitName = Booth\n"
              "[Gaze]\nSource = gaze/path.csv\n"
              "[Calibration]\nPointCodes = 0, 0x5\nComputeCode = 7\nComputeDelayMs = 10\n"
              "[ConnectionError]\nAfterMs = 2000\nCode = 0x20000502\n"
              "[Failures]\nsetFrameRate = 3, Rate refused, really\n");
    ini.close();
    // The Source entry is a relative path and is resolved against the folder of the settings file,
    // so the csv has to lie in a gaze folder beside sim.ini.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("gaze")));
    QFile csv(dir.filePath(QStringLiteral("gaze/path.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // The first line holds column names and is skipped; it need not name every column. Each row
    // after it has 27 numbers, starting with the time in ms. In the second row the third number,
    // 0.75, becomes left.y, the seventh, 4, the right validity, and the last, 1.5, rightBox.z.
    csv.write("ms,lx\n0,0.5,0.5,0.5,0.5,0,0,3,3,-32,0,600,32,0,600,0,0,0,0,0,0,0.4,0.5,0.5,0.6,0.5,0.5\n"
              "600,0.25,0.75,0.25,0.75,0,4,3,3,-32,0,600,32,0,600,0,0,0,0,0,0,0.4,0.5,0.5,0.6,0.5,1.5\n");
    // Closing writes out the buffered text, which must be on disk before the reader opens the
    // file.
    csv.close();

    SimulationConfig config;
    QString error;
    ASSERT_TRUE(platform::tobii::readSimulationFile(dir.filePath(QStringLiteral("sim.ini")), config, &error))
        << error.toStdString();
    ASSERT_EQ(config.browsed.size(), 2u);
    EXPECT_EQ(config.browsed[0].address, "10.0.0.7");
    EXPECT_EQ(config.browsed[0].representation, "Lab tracker");
    EXPECT_EQ(config.browsed[1].address, "10.0.0.8");
    EXPECT_EQ(config.browseDelayMs, 300);
    EXPECT_EQ(config.connects, std::vector<std::string>({"10.0.0.8"}));
    EXPECT_EQ(config.frameRate, 120.0f);
    EXPECT_EQ(config.frameRates, std::vector<float>({60.0f, 120.0f, 300.0f}));
    EXPECT_EQ(config.lowBlinkMode, 1u);
    EXPECT_EQ(config.illuminationMode, "Dark");
    EXPECT_EQ(config.illuminationModes, std::vector<std::string>({"Dark", "Bright"}));
    EXPECT_EQ(config.unit.serialNumber, "S1");
    EXPECT_EQ(config.unit.firmwareVersion, "2.1");
    EXPECT_EQ(config.unitName, "Booth");
    ASSERT_EQ(config.gazeSource, SimulationConfig::GazeSource::Path);
    ASSERT_EQ(config.path.size(), 2u);
    EXPECT_EQ(config.path[1].ms, 600);
    EXPECT_EQ(config.path[1].left.y, 0.75);
    EXPECT_EQ(config.path[1].rightValidity, 4u);
    EXPECT_EQ(config.path[1].rightBox.z, 1.5);
    // Codes may be decimal or hexadecimal, so "0, 0x5" gives 0 and 5.
    EXPECT_EQ(config.pointCodes, std::vector<std::uint32_t>({0u, 5u}));
    EXPECT_EQ(config.computeCode, 7u);
    EXPECT_EQ(config.computeDelayMs, 10);
    EXPECT_EQ(config.connectionErrorAfterMs, 2000);
    EXPECT_EQ(config.connectionErrorCode, 0x20000502u);
    ASSERT_EQ(config.failures.count("setFrameRate"), 1u);
    EXPECT_EQ(config.failures["setFrameRate"].first, 3u);
    // Only the first comma separates the code from the text; later commas belong to the text, as
    // in "Rate refused, really".
    EXPECT_EQ(config.failures["setFrameRate"].second, "Rate refused, really");
}

TEST(TobiiSimulationFile, BadFilesSayWhy)
{
    QTemporaryDir dir;
    SimulationConfig config;
    QString error;
    EXPECT_FALSE(platform::tobii::readSimulationFile(dir.filePath(QStringLiteral("none.ini")), config, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist")));

    std::vector<platform::tobii::GazeWaypoint> path;
    // This line begins with a number, so it is taken as data and not as column names. It has 2
    // numbers instead of 27, and the message counts lines from 1.
    EXPECT_FALSE(platform::tobii::parseGazePath("0,0.5\n", path, &error));
    EXPECT_EQ(error, QStringLiteral("Line 1 of the gaze path needs 27 numbers."));
}

TEST(TobiiSimulationFile, ANamedFailureThrowsItsCodeAndText)
{
    SimulationConfig config;
    // The key is the name of the method that is to fail, and the pair holds the error code and the
    // text.
    config.failures["setFrameRate"] = {3, "Rate refused"};
    // The simulation is one shared instance, so the settings must be installed before the tracker
    // is created and removed at the end of the test.
    platform::tobii::Simulation::instance().install(config);
    const platform::tobii::MainLoop::pointer_t loop = platform::tobii::MainLoop::create();
    const platform::tobii::EyeTracker::pointer_t tracker =
        platform::tobii::EyeTrackerFactory::createForAddress("10.0.0.7")->createEyeTracker(loop);
    // Other calls keep working: the frame rate can be read and has its default of 60.
    EXPECT_EQ(tracker->getFrameRate(), 60.0f);
    try {
        tracker->setFrameRate(120.0f);
        // Reached only if the call did not throw; without this line a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const platform::tobii::EyeTrackerException& error) {
        EXPECT_EQ(error.code(), 3u);
        EXPECT_STREQ(error.what(), "Rate refused");
    }
    platform::tobii::Simulation::instance().uninstall();
}

} // namespace

#pragma once

// The Tobii plug-in in process against the simulated tracker: a host that records what the plug-in
// posts, and a plug-in made through its entry points with a simulation installed.
#include "platform/eyetracking/tobii/TobiiSimulation.h"
#include "runtime/eyetracking/tobii/CalibrationWindow.h"
#include "runtime/eyetracking/tobii/TobiiEyeTracker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace tobiitest {

class RecordingHost final : public IVTEyeTrackerHost
{
public:
    void postMessage(int type, const char* text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages << QStringLiteral("%1 %2").arg(type).arg(QString::fromUtf8(text));
    }
    int postEvent(const vortelan::EYETRACKERMSG* record) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(*record);
        return 1;
    }
    QStringList takeMessages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList taken = messages;
        messages.clear();
        return taken;
    }
    std::vector<vortelan::EYETRACKERMSG> takeRecords()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<vortelan::EYETRACKERMSG> taken;
        taken.swap(records);
        return taken;
    }

private:
    std::mutex mutex;
    QStringList messages;
    std::vector<vortelan::EYETRACKERMSG> records;
};

// Pumps the GUI thread until the condition holds or a (loose) time has passed.
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Only samples the test hands over, unless a test sets another source.
inline platform::tobii::SimulationConfig injectedConfig()
{
    platform::tobii::SimulationConfig config;
    config.gazeSource = platform::tobii::SimulationConfig::GazeSource::Injected;
    return config;
}

// A sample with both eyes valid, at display fractions (x, y), the eyes 600 mm from the gaze point.
inline platform::tobii::GazeDataItem sample(double x, double y, std::uint64_t timeUs, std::uint32_t leftValidity = 0,
                                            std::uint32_t rightValidity = 0)
{
    platform::tobii::GazeDataItem item;
    item.timestamp = timeUs;
    item.leftValidity = leftValidity;
    item.rightValidity = rightValidity;
    item.leftGazePoint2d = item.rightGazePoint2d = platform::tobii::Point2D{x, y};
    item.leftPupilDiameter = item.rightPupilDiameter = 3.5f;
    item.leftEyePosition3d = platform::tobii::Point3D{0.0, 0.0, 600.0};
    item.rightEyePosition3d = platform::tobii::Point3D{0.0, 0.0, 600.0};
    item.leftEyePosition3dRelative = platform::tobii::Point3D{0.4, 0.5, 0.5};
    item.rightEyePosition3dRelative = platform::tobii::Point3D{0.6, 0.5, 0.5};
    return item;
}

class TobiiPluginFixture : public ::testing::Test
{
protected:
    void SetUp() override { install(injectedConfig()); }

    void install(const platform::tobii::SimulationConfig& config)
    {
        destroy();
        platform::tobii::Simulation::instance().install(config);
        IVTEyeTracker* created = nullptr;
        ASSERT_TRUE(tobiiplugin::createEyeTracker(&created));
        ASSERT_NE(created, nullptr);
        plugin = tobiiplugin::TobiiEyeTracker::instance;
        ASSERT_TRUE(plugin->setHost(&host));
        // The offscreen screen: 800 x 600 pixels, about 3.78 pixels a millimetre.
        plugin->setDisplayInfo(800, 600, 211.67, 158.75);
    }

    void destroy()
    {
        if (plugin) {
            EXPECT_TRUE(tobiiplugin::destroyEyeTracker(plugin));
        }
        plugin = nullptr;
    }

    void TearDown() override
    {
        destroy();
        platform::tobii::Simulation::instance().uninstall();
    }

    bool setAttribute(const char* name, const char* value) { return plugin->setAttributeValue(name, value); }

    QString property(const char* name)
    {
        std::size_t length = 0;
        if (!plugin->propertyValue(name, nullptr, &length))
            return QStringLiteral("<refused>");
        QByteArray buffer(int(length), '\0');
        if (!plugin->propertyValue(name, buffer.data(), &length))
            return QStringLiteral("<refused>");
        return QString::fromUtf8(buffer.constData());
    }

    platform::tobii::Simulation& simulation() { return platform::tobii::Simulation::instance(); }

    RecordingHost host;
    tobiiplugin::TobiiEyeTracker* plugin = nullptr;
};

} // namespace tobiitest

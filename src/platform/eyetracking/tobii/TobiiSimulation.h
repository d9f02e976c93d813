#pragma once

// The simulated Tobii tracker behind TobiiSdk.h, and its control object.
//
// A process selects it with VORTELAN_TOBII_SIMULATION: "1" for the defaults, or the path of a
// simulation file (INI):
//
//   [Browser]
//   Trackers = a, b          ; sections of the trackers that browsing finds (default: one, "Tracker")
//   DelayMs = 300            ; after how long they are found (default 0)
//   [Tracker]                ; one section per tracker: Address, Representation
//   Address = 10.0.0.7
//   Representation = Simulated Tobii tracker
//   [Connect]
//   Addresses = 10.0.0.7     ; the addresses or host names that connect; "*" (default) any
//   [Unit]
//   FrameRate = 60
//   FrameRates = 60, 120
//   LowBlinkMode = 0
//   IlluminationMode = Default
//   IlluminationModes = Default, Lighted
//   SerialNumber, Model, Generation, FirmwareVersion, UnitName
//   [Gaze]
//   Source = circle | mouse | <path of a CSV of waypoints, relative to the simulation file>
//   [Calibration]
//   PointCodes = 0, 0, 5     ; completion codes of the calibration points in turn (then 0)
//   ComputeCode = 0
//   ComputeDelayMs = 50      ; how long the computation takes
//   [ConnectionError]
//   AfterMs = 2000           ; after connecting; absent: never
//   Code = 0x20000502
//   [Failures]
//   setFrameRate = 3, Some text   ; any operation by its name fails with code and text
//
// A waypoint line of the CSV (a first line that is not a number is a header): ms, left x, left y,
// right x, right y (display fractions), left validity, right validity, left pupil, right pupil, left
// eye x y z, right eye x y z, left gaze x y z, right gaze x y z (mm), left box x y z, right box x y z
// (track-box position 0..1). While tracking, samples go out at the frame rate from the start of
// tracking, each waypoint held until the next one's time.

#include "platform/eyetracking/tobii/TobiiSdk.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace tobii {

struct SimulatedTrackerAddress
{
    std::string address;
    std::string representation;
};

struct GazeWaypoint
{
    int ms = 0;
    Point2D left;
    Point2D right;
    std::uint32_t leftValidity = 0;
    std::uint32_t rightValidity = 0;
    float leftPupil = 3.0f;
    float rightPupil = 3.0f;
    Point3D leftEye;
    Point3D rightEye;
    Point3D leftGaze;
    Point3D rightGaze;
    Point3D leftBox;
    Point3D rightBox;
};

struct SimulationConfig
{
    std::vector<SimulatedTrackerAddress> browsed{{"127.0.0.1", "Simulated Tobii tracker"}};
    int browseDelayMs = 0;
    // Empty: every address connects.
    std::vector<std::string> connects;
    float frameRate = 60.0f;
    std::vector<float> frameRates{60.0f, 120.0f};
    std::uint32_t lowBlinkMode = 0;
    std::string illuminationMode = "Default";
    std::vector<std::string> illuminationModes{"Default", "Lighted"};
    UnitInfo unit{"TX-SIM-0001", "Simulated", "TX", "1.0.0"};
    std::string unitName = "Simulated";

    enum class GazeSource { Circle, Path, Mouse, Injected };
    GazeSource gazeSource = GazeSource::Circle;
    std::vector<GazeWaypoint> path;

    std::vector<std::uint32_t> pointCodes;
    std::uint32_t computeCode = 0;
    int computeDelayMs = 50;
    // Negative: no connection error.
    int connectionErrorAfterMs = -1;
    std::uint32_t connectionErrorCode = 0x20000502;
    // Operation name -> (code, text).
    std::map<std::string, std::pair<std::uint32_t, std::string>> failures;
};

// Reads a simulation file; false with error set when it cannot be read.
bool readSimulationFile(const QString& path, SimulationConfig& config, QString* error);
// Parses waypoint lines; false with error set at the first bad line.
bool parseGazePath(const QByteArray& csv, std::vector<GazeWaypoint>& path, QString* error);
// The sample a waypoint gives at a time.
GazeDataItem::pointer_t gazeItem(const GazeWaypoint& point, std::uint64_t timestampUs);
// The default gaze: both eyes at the display's centre, moving slowly on a small circle.
GazeWaypoint circleGaze(std::int64_t elapsedUs);

// The control object: selects the simulation in process, drives the simulated tracker and reports
// what was asked of it. All members may be called from any thread.
class Simulation
{
public:
    static Simulation& instance();

    // Selects the simulation for this process with the given settings (a new simulation: the
    // records below start empty).
    void install(const SimulationConfig& config);
    // New settings for what follows (the records and the connected trackers stay); a tracker reads
    // its calibration codes and delays from here when it needs them.
    void update(const SimulationConfig& config);
    // No backend any more (the environment variable is not read again).
    void uninstall();
    bool installed();
    // VORTELAN_TOBII_SIMULATION was set, or a simulation installed.
    bool requested();
    SimulationConfig config();

    // What the simulated trackers were asked.
    int browseCount();
    std::vector<Point2D> calibrationPoints();
    int computeCount();
    bool tracking();

    // Delivers a sample to the gaze listeners of every connected tracker on its loop, and returns once
    // they ran (never call it on a loop's thread).
    void emitGaze(const GazeDataItem& item);
    // The tracker reports a frame-rate change (the frame-rate listeners run on the loop).
    void changeFrameRate(float rate);
    // A connection error on every connected tracker, now.
    void injectConnectionError(std::uint32_t code);
    // A loop told to quit keeps running until this is cleared.
    void setLoopsIgnoreQuit(bool ignore);
    bool loopsIgnoreQuit() const { return m_ignoreQuit.load(); }

    // The backend's side (TobiiSdk.cpp).
    void loadFromEnvironmentOnce();
    void addTracker(const std::shared_ptr<TrackerState>& state);
    void countBrowse();
    void recordPoint(const Point2D& point);
    void countCompute();
    void failIfAsked(const char* operation);

private:
    Simulation() = default;
    std::vector<std::shared_ptr<TrackerState>> liveTrackers();

    std::mutex m_mutex;
    bool m_environmentRead = false;
    bool m_installed = false;
    bool m_requested = false;
    SimulationConfig m_config;
    int m_browseCount = 0;
    int m_computeCount = 0;
    std::vector<Point2D> m_points;
    std::vector<std::weak_ptr<TrackerState>> m_trackers;
    std::atomic<bool> m_ignoreQuit{false};
};

} // namespace tobii
} // namespace platform

#pragma once

// The Tobii tracker interface the plug-in calls: SDK start-up, the SDK main loop, the network browser,
// tracker factories and the tracker itself. The vendor's library does not exist on this platform; the
// only backend is the simulated tracker of TobiiSimulation.h, which a process selects explicitly (the
// environment variable VORTELAN_TOBII_SIMULATION, or a test through the control object). Without it
// start-up fails as it would on a machine without the vendor library.
//
// Every synchronous operation throws EyeTrackerException on failure. Listeners and completion
// callbacks run on the thread that runs the main loop the object was created on.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace tobii {

// Thrown in the program and caught in the plug-in: one type across both, whatever their visibility.
class __attribute__((visibility("default"))) EyeTrackerException : public std::exception
{
public:
    EyeTrackerException(std::uint32_t code, std::string text) : m_code(code), m_text(std::move(text)) {}
    std::uint32_t code() const noexcept { return m_code; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::uint32_t m_code;
    std::string m_text;
};

// Codes of the layer's own failures.
constexpr std::uint32_t errorNoBackend = 0x20000001;
constexpr std::uint32_t errorConnectionFailed = 0x20000402;
constexpr std::uint32_t errorNotConnected = 0x20000503;
constexpr std::uint32_t errorInvalidArgument = 0x20000004;

// True when a backend (the simulated tracker) is selected for this process.
bool hasBackend();
// True when this process asked for a backend, whether or not one could be selected (a simulation file
// that cannot be read says why on standard error).
bool backendRequested();
// SDK start-up; throws without a backend.
void init();

struct Point2D
{
    double x = 0.0;
    double y = 0.0;
};

struct Point3D
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One gaze sample. Validity 0 (best) to 4 (eye not found); display points as fractions of the display
// (negative when unknown); 3-D points in millimetres in the tracker's coordinates; the track-box
// positions normalised to 0..1.
struct GazeDataItem
{
    using pointer_t = std::shared_ptr<GazeDataItem>;

    std::uint64_t timestamp = 0; // microseconds
    std::uint32_t leftValidity = 4;
    std::uint32_t rightValidity = 4;
    Point2D leftGazePoint2d;
    Point2D rightGazePoint2d;
    float leftPupilDiameter = 0.0f;
    float rightPupilDiameter = 0.0f;
    Point3D leftGazePoint3d;
    Point3D rightGazePoint3d;
    Point3D leftEyePosition3d;
    Point3D rightEyePosition3d;
    Point3D leftEyePosition3dRelative;
    Point3D rightEyePosition3dRelative;
};

struct LoopCore;

// The SDK's event loop. run() returns only after quit().
class MainLoop
{
public:
    using pointer_t = std::shared_ptr<MainLoop>;
    static pointer_t create();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void run();
    void quit();

    // The backend's side: runs fn on the loop's thread once delayUs has passed.
    void post(std::function<void()> fn, std::int64_t delayUs = 0);

private:
    MainLoop();
    std::shared_ptr<LoopCore> m_core;
};

class EyeTracker;

class EyeTrackerFactory
{
public:
    using pointer_t = std::shared_ptr<EyeTrackerFactory>;
    // The networked tracker at an IP address or host name.
    static pointer_t createForAddress(const std::string& address);

    std::string getRepresentation() const;
    std::shared_ptr<EyeTracker> createEyeTracker(MainLoop::pointer_t loop);

    explicit EyeTrackerFactory(std::string address, std::string representation);

private:
    std::string m_address;
    std::string m_representation;
};

class EyeTrackerInfo
{
public:
    using pointer_t = std::shared_ptr<EyeTrackerInfo>;
    EyeTrackerInfo(std::string address, std::string representation);
    EyeTrackerFactory::pointer_t getFactory() const;

private:
    std::string m_address;
    std::string m_representation;
};

class EyeTrackerBrowser : public std::enable_shared_from_this<EyeTrackerBrowser>
{
public:
    using pointer_t = std::shared_ptr<EyeTrackerBrowser>;
    enum event_type_t { TRACKER_FOUND = 0, TRACKER_UPDATED = 1, TRACKER_REMOVED = 2 };
    using Listener = std::function<void(event_type_t, EyeTrackerInfo::pointer_t)>;

    static pointer_t create(MainLoop::pointer_t loop);
    void addEventListener(Listener listener);
    void start();
    void stop();

    explicit EyeTrackerBrowser(MainLoop::pointer_t loop);

private:
    MainLoop::pointer_t m_loop;
    std::vector<Listener> m_listeners;
    // Bumped by stop, so that a pending discovery of an earlier start finds nothing to do.
    std::shared_ptr<int> m_generation;
};

struct UnitInfo
{
    std::string serialNumber;
    std::string model;
    std::string generation;
    std::string firmwareVersion;
};

// A computed calibration, kept by the caller as an opaque copy.
struct Calibration
{
    using pointer_t = std::shared_ptr<Calibration>;
    std::vector<Point2D> points;
};

struct TrackerState;

class EyeTracker
{
public:
    using pointer_t = std::shared_ptr<EyeTracker>;
    using ConnectionErrorListener = std::function<void(std::uint32_t)>;
    using GazeDataListener = std::function<void(GazeDataItem::pointer_t)>;
    using FrameRateListener = std::function<void(float)>;
    using Completion = std::function<void(std::uint32_t)>;

    ~EyeTracker();

    float getFrameRate();
    void setFrameRate(float rate);
    std::vector<float> enumerateFrameRates();
    std::uint32_t getLowblinkMode();
    void setLowblinkMode(std::uint32_t mode);
    void setUnitName(const std::string& name);
    std::string getUnitName();
    std::string getIlluminationMode();
    void setIlluminationMode(const std::string& mode);
    std::vector<std::string> enumerateIlluminationModes();
    UnitInfo getUnitInfo();

    void addConnectionErrorListener(ConnectionErrorListener listener);
    void addGazeDataReceivedListener(GazeDataListener listener);
    void addFrameRateChangedListener(FrameRateListener listener);

    void startTracking();
    void stopTracking();

    void startCalibration();
    // Asynchronous: completion gets 0 on success, else an error code.
    void addCalibrationPoint(const Point2D& point, Completion completion);
    void computeCalibration(Completion completion);
    Calibration::pointer_t getCalibration();

    explicit EyeTracker(std::shared_ptr<TrackerState> state);

private:
    std::shared_ptr<TrackerState> m_state;
};

} // namespace tobii
} // namespace platform

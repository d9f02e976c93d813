#pragma once

#include "platform/eyetracking/tobii/TobiiSdk.h"
#include "runtime/eyetracking/EYETRACKERMSG.h"
#include "runtime/eyetracking/IVTEyeTracker.h"
#include "runtime/eyetracking/tobii/FixationFilter.h"

#include <QMetaType>
#include <QObject>
#include <QRect>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tobiisdk = platform::tobii;

Q_DECLARE_METATYPE(tobiisdk::GazeDataItem::pointer_t)

namespace tobiiplugin {

class CalibrationWindow;
class MainLoopThread;

// The built-in plug-in "tobii": finds and configures a Tobii tracker, calibrates it in its own dialog,
// starts and stops tracking around the eye-tracker response windows and posts each gaze sample, with
// fixations from its own filters, to the runtime. One instance per process.
class TobiiEyeTracker : public QObject, public IVTEyeTracker
{
    Q_OBJECT
public:
    TobiiEyeTracker();
    ~TobiiEyeTracker() override;

    static TobiiEyeTracker* instance;

    bool setHost(IVTEyeTrackerHost* host) override;
    bool setContext(void* context) override;
    bool initialize(const char* scriptPath, const char* groupId, const char* subjectId, const char* dataFileName) override;
    bool name(char* buffer, std::size_t* length) override;
    bool description(char* buffer, std::size_t* length) override;
    bool connect() override;
    bool disconnect() override;
    bool calibrate(const char* calibrationStimulus) override;
    bool activate(const char* blockName, const char* trialName, int trialCount) override;
    bool deactivate() override;
    bool setMarker(int marker) override;
    bool attributeNames(const char* const** names, int* count) override;
    bool setAttributeValue(const char* name, const char* value) override;
    bool propertyNames(const char* const** names, int* count) override;
    bool setPropertyValue(const char* name, const char* value) override;
    bool propertyValue(const char* name, char* buffer, std::size_t* length) override;
    bool resetData() override;
    float frameRate() override;
    bool setFrameRate(float rate) override;
    const float* frameRates(int* count) override;
    bool setDisplayInfo(int width, int height, double widthMm, double heightMm) override;
    bool deliversGazeData() override;
    bool showImage(const char* imagePath) override;
    bool stimulusOnset(const char* stimulusName, const char* itemText, int left, int top, int right, int bottom) override;
    bool response(const char* responseText, bool correct) override;

    // "Tobii Eyetracker Error <code>: '<text>' [function <label>]" as an execution error.
    static void reportTrackerError(const tobiisdk::EyeTrackerException& error, const char* label);
    // "<label>: Eye tracker failed with error code <hex>: <text>" (without a text, ending "<hex>."), at
    // most 255 characters.
    static void reportFailure(const char* label, std::uint32_t code, const char* text);

    // On the main loop's thread.
    void handleBrowserEvent(int type, tobiisdk::EyeTrackerInfo::pointer_t info);
    void handleConnectionError(std::uint32_t code);
    void handleGazeData(tobiisdk::GazeDataItem::pointer_t item);

    bool isConnected() const { return m_connected.load(); }
    const FixationParameters& fixationParameters() const { return m_parameters; }
    const FixationFilter& leftFilter() const { return *m_leftFilter; }
    const FixationFilter& rightFilter() const { return *m_rightFilter; }
    double pixelsPerMm() const { return m_parameters.pixelsPerMm; }
    CalibrationWindow* calibrationWindow() const { return m_calibrationWindow.load(); }
    MainLoopThread* mainLoopThread() const { return m_mainLoopThread; }
    void setDisplayRect(const QRect& rect) { m_displayRect = rect; }

signals:
    void connectionError(quint32 code);
    void gazeDataReceived(tobiisdk::GazeDataItem::pointer_t item);

public slots:
    void processGazeData(tobiisdk::GazeDataItem::pointer_t item);
    void processEvent(vortelan::EYETRACKERMSG& record);

private:
    bool configureEyeTracker();
    bool runCalibration(bool nine);
    tobiisdk::EyeTracker::pointer_t tracker() const;
    tobiisdk::EyeTrackerFactory::pointer_t factory() const;
    void setTracker(tobiisdk::EyeTracker::pointer_t tracker);
    void setFactory(tobiisdk::EyeTrackerFactory::pointer_t factory);
    // Whether a tracker was found before the calendar second endSecs (or the run's end).
    bool waitForFactory(qint64 endSecs);
    bool postError(std::uint32_t code, const char* text, const char* label);
    // A refused value still stays in effect.
    // The tracker's own settings, which scripts set both as attributes and as properties; false for
    // any other name.
    bool setTrackerSetting(const char* name, const std::string& text);
    template <typename Number>
    bool checkedNumber(const char* value, Number& stored, bool (*inRange)(double), const char* refusal);

    IVTEyeTrackerHost* m_host = nullptr;
    std::string m_calibrationMode;
    MainLoopThread* m_mainLoopThread = nullptr;
    tobiisdk::EyeTrackerBrowser::pointer_t m_browser;
    // Written on the main loop's thread and read on the run thread.
    mutable std::mutex m_trackerMutex;
    // The search for a tracker sleeps on it until the browser finds one.
    std::condition_variable m_factoryFound;
    tobiisdk::EyeTrackerFactory::pointer_t m_factory;
    tobiisdk::EyeTracker::pointer_t m_eyeTracker;
    std::atomic<bool> m_connected{false};
    std::atomic<float> m_requestedFrameRate{0.0f};
    std::string m_ipAddress;
    std::string m_hostName;
    std::string m_unitName;
    std::string m_illuminationMode;
    float m_currentFrameRate = 0.0f;
    std::vector<float> m_frameRateList;
    bool m_frameRateListRead = false;
    std::int32_t m_lowBlinkMode = 0;
    std::int32_t m_marker = 0;
    FixationParameters m_parameters;
    FixationFilter* m_leftFilter = nullptr;
    FixationFilter* m_rightFilter = nullptr;
    // Read on the main loop's thread, which hands gaze to the dialog while it shows.
    std::atomic<CalibrationWindow*> m_calibrationWindow{nullptr};
    QRect m_displayRect;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    double m_displayWidthMm = 0.0;
    double m_displayHeightMm = 0.0;
    tobiisdk::Point3D m_lastLeftGaze;
    tobiisdk::Point3D m_lastRightGaze;
    tobiisdk::Point3D m_lastLeftEye;
    tobiisdk::Point3D m_lastRightEye;
};

bool createEyeTracker(IVTEyeTracker** tracker);
bool destroyEyeTracker(IVTEyeTracker* tracker);

} // namespace tobiiplugin

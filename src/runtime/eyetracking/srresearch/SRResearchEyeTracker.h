#pragma once

#include "platform/eyetracking/eyelink/EyeLink.h"
#include "runtime/eyetracking/IVTEyeTracker.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <vector>

namespace srresearch {

class CalibrationThread;
class CalibrationWindow;
class QSamplePollingThread;

// The built-in plug-in for SR Research EyeLink trackers. The tracker records into its own data file
// (the EDF file) on the tracker computer; the plug-in configures the tracker, writes trial and
// stimulus messages into that file, records per trial and finally copies the file into the folder
// "eyetracker" beside the script. While recording, a polling thread hands samples and fixation updates
// to the runtime.
class SRResearchEyeTracker : public QObject, public IVTEyeTracker
{
    Q_OBJECT

public:
    SRResearchEyeTracker();
    ~SRResearchEyeTracker() override;

    static SRResearchEyeTracker* instance();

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

    // Every tracker text goes through these four; the formats are the plug-in's own constants.
    std::int16_t sendCommand(const QByteArray& text);
    std::int16_t sendMessage(const QByteArray& text);
    std::int16_t sendFormattedCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::int16_t sendFormattedMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void reportEyelinkError(int code, const QString& callText);
    void reportError(const QString& text, const QString& functionName);
    void postMessage(int type, const QString& text);

    // Called on the polling thread.
    void convertSample(const platform::eyelink::FloatSample& sample);
    void convertFixationUpdate(const platform::eyelink::FloatEvent& event);

    std::int32_t lastMarker() const { return m_lastMarker.load(); }
    bool isConnected() const { return m_connected; }
    QString edfFolder() const { return m_edfFolder; }
    QString edfFileName() const { return _edfFileName; }

    // How long a stop waits for the calibration thread (tests shorten it).
    static int threadJoinTimeoutMs;

signals:
    void connectionError(quint32 code);

private:
    // Commands configure the tracker; messages go into its data file.
    enum class Channel { Command, Message };
    std::int16_t send(Channel channel, const QByteArray& text);
    std::int16_t sendFormatted(Channel channel, const char* format, va_list arguments);

    bool detectSampleRate();
    // The screen the targets are placed on and the calibration type, in the tracker and its data file.
    bool sendCalibrationScreen(long left, long top, long right, long bottom);
    bool calibrateWithLibraryDisplay();
    bool calibrateWithWindow(const QString& stimulusPath);
    // Waits for a polling thread that was told to stop to end; false when it is still running after
    // the bound (a call of the link that hangs), and then the thread is left behind until its call
    // returns. The end of a trial only tells the thread to stop: the wait comes when the thread is
    // needed again (the next trial's recording) or the link closes.
    bool joinPolling();
    qint64 getElapsedTimeMs() const;

    IVTEyeTrackerHost* m_host = nullptr;
    const QString m_name = QStringLiteral("SRResearchEyeTracker");
    const QString m_description = QStringLiteral("SR Research EyeLink Eye Tracker");
    QString _calibrationMode = QStringLiteral("HV9");
    CalibrationThread* m_calibrationThread = nullptr;
    QSamplePollingThread* m_pollingThread = nullptr;
    QString _ipAddress;
    QString m_modelText;
    std::int32_t _majorVersion = 0;
    QString _scriptPath;
    QString m_subjectId;
    QString _edfFileName;
    QString m_edfFolder;
    QString m_scriptFolder;
    bool m_edfPathValid = false;
    QString _blockName;
    QString _trialName;
    QString m_responseText;
    int _trialNum = 0;
    std::int32_t _saccadeThresholdDegPerSec = 30;
    const std::int32_t m_pollingRate = 60;
    std::int16_t _frameRate = 0;
    std::vector<float> m_frameRates;
    bool m_frameRatesRead = false;
    CalibrationWindow* m_calibrationWindow = nullptr;
    std::int16_t m_secondModeValue = 0;
    std::atomic<std::int32_t> m_lastMarker{0};
    std::int32_t _interestAreaId = 0;
    bool m_connected = false;
    bool m_recorded = false;
    // Between an activate that started recording and its deactivate.
    bool m_trialActive = false;
    bool m_pollingStuck = false;
    platform::eyelink::DisplayInformation _displayInfo;
    mutable QMutex m_mutex;
    float m_lastResolutionX = 0;
    float m_lastResolutionY = 0;
    QString _screenCapturePath;
    std::int64_t m_counterFrequency = 0;
    std::int64_t m_recordingStart = 0;
};

// What the library's exports CreateEyeTracker and DestroyEyeTracker do (SRResearchExports.cpp).
bool createEyeTracker(IVTEyeTracker** eyeTracker);
bool destroyEyeTracker(IVTEyeTracker* eyeTracker);

} // namespace srresearch

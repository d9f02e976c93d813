#pragma once

#include "runtime/data/DataStream.h"
#include "runtime/eyetracking/EYETRACKERMSG.h"
#include "runtime/eyetracking/IVTEyeTracker.h"
#include "runtime/model/IEyeTrackerEngine.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <cstdint>

namespace vortelan {

class EyeTrackerHost;
class VisualStimulus;

// Whether b repeats a: every field but the pupil sizes and the padding is equal (a NaN never is).
bool sameGazeRecord(const EYETRACKERMSG& a, const EYETRACKERMSG& b);

// The script's one "eyetracker" element: it loads the plug-in that /plugin names, passes it the
// plug-in attributes before the run, starts and stops it around response windows, keeps the last gaze
// sample, pupil statistics and the last fixation as properties, writes one gaze-file row per accepted
// record and answers whether the gaze is on a response's stimuli.
class EyeTrackerEngine final : public DataStream, public IEyeTrackerEngine
{
public:
    EyeTrackerEngine();
    ~EyeTrackerEngine() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    void parse() override;
    int parseAttribute(AttributeSetting& setting) override;
    // DataStream
    QString defaultFileName() override;
    // The gaze file goes to its location under the element's own /userid and /password.
    bool hasOwnUploadAccount() const override { return true; }
    bool bindColumns() override;
    void bindColumn(const QString& name) override;
    void initializeColumns() override;
    void reportUnboundColumn(const QString& column) override;
    bool isOwnColumnName(const QString& column) const override;

    // IEyeTrackerEngine
    bool hasPlugin() const override;
    bool initializeTracker() override;
    bool calibrate() override;
    bool activateTracker() override;
    void deactivateTracker() override;
    bool isActive() const override { return m_active; }
    void endRun() override;
    void processEyeTrackerMessage(const EYETRACKERMSG& record) override;
    void takeResponderGaze(const EYETRACKERMSG& record) override;
    const EYETRACKERMSG& lastRecord() const override { return m_lastRecord; }
    bool isGazeInAreas(const QList<VisualStimulus*>& areas, const EYETRACKERMSG& record) override;
    bool isFixationOn(const VisualStimulus* area, const EYETRACKERMSG& record) const override;
    bool stimulusOnset(const QString& stimulusName, const QString& itemText, int left, int top, int right,
                       int bottom) override;
    bool showImage(const QString& imagePath) override;
    bool response(const QString& responseText, bool correct) override;
    bool setMarker(int value) override;
    DataStream* gazeStream() override { return this; }

    // Every statistic and last value back to 0, the area counts emptied, the dwell clock restarted.
    void resetGazeState();
    // For each stimulus of areas: its count of consecutive inside samples and the dwell since its first
    // hit (back-dated by durationUs, the fixation's age); true when one reaches both thresholds. Counts
    // the sample that isGazeInAreas took last: a stimulus asked again about that sample is not counted
    // again and answers as it did.
    bool updateAreaHits(const QList<VisualStimulus*>& areas, double x, double y, std::int64_t durationUs);

    EyeTrackerHost* host() const { return m_host; }

private:
    void registerOwnProperties();
    bool createHost();
    void disconnectTracker();
    // Logs a pause in the samples of the activation that runs, by the tracker's time stamps.
    void noteSampleGap(std::int64_t timestampUs);
    bool loadPlugin();
    IVTEyeTracker* plugin() const;
    bool deliversGazeData() const;
    // The plug-in's text property by the two-call length convention; false when it refuses.
    bool pluginPropertyText(const QString& name, QString& text) const;
    std::int64_t elapsedMs() const;

    EyeTrackerHost* m_host = nullptr;
    QStringList m_pluginAttributeNames;
    QStringList m_pluginPropertyNames;
    QMap<QString, QString> m_pluginAttributes;
    QString m_pluginName;
    float m_frameRate = 0.0f;
    std::int32_t m_marker = 0;
    EYETRACKERMSG m_lastRecord;

    float m_maxLeftPupilWidth = 0, m_maxRightPupilWidth = 0, m_minLeftPupilWidth = 0, m_minRightPupilWidth = 0;
    float m_maxLeftPupilHeight = 0, m_maxRightPupilHeight = 0, m_minLeftPupilHeight = 0, m_minRightPupilHeight = 0;
    std::int64_t m_lastTimestamp = 0;
    std::int32_t m_lastMarker = 0;
    double m_lastLeftX = 0, m_lastLeftY = 0, m_lastRightX = 0, m_lastRightY = 0, m_lastX = 0, m_lastY = 0;
    float m_lastLeftPupilWidth = 0, m_lastRightPupilWidth = 0, m_lastLeftPupilHeight = 0, m_lastRightPupilHeight = 0;
    float m_sumLeftPupilHeight = 0, m_sumRightPupilHeight = 0, m_sumLeftPupilWidth = 0, m_sumRightPupilWidth = 0;
    std::int32_t m_rightCount = 0, m_leftCount = 0;
    std::int32_t m_lastLeftValidity = 4, m_lastRightValidity = 4;

    QHash<VisualStimulus*, std::int32_t> m_hitCounts;
    QHash<VisualStimulus*, std::int64_t> m_firstHitTimes;
    // A sample is asked about by every response set of the event (valid, correct, feedback): it counts
    // once per stimulus, and a second question gets the first answer. The sample tested last and its
    // serial; for each stimulus the serial of the sample it last counted and whether that was a hit.
    struct CountedSample {
        std::int64_t serial = -1;
        bool hit = false;
    };
    EYETRACKERMSG m_hitSample;
    std::int64_t m_hitSampleSerial = 0;
    QHash<VisualStimulus*, CountedSample> m_countedSample;
    std::int32_t m_aoiHitCountThreshold = 0;
    std::int32_t m_aoiDurationThreshold = 0;
    std::int64_t m_dwellStart = 0;
    bool m_thresholdsSet = false;

    double m_lastLeftFixationX = 0, m_lastLeftFixationY = 0, m_lastRightFixationX = 0, m_lastRightFixationY = 0;
    double m_lastFixationX = 0, m_lastFixationY = 0;
    std::int64_t m_lastLeftFixationStart = 0, m_lastRightFixationStart = 0, m_lastFixationStart = 0;
    bool m_lastLeftHasFixation = false, m_lastRightHasFixation = false, m_lastHasFixation = false;

    // The monitor whose size the plug-in is given: always the first.
    int m_monitor = 0;
    bool m_active = false;
    // Set once the plug-in was told to disconnect after its last connect.
    bool m_disconnected = false;
    // The tracker's samples in the activation that runs, from when it began (clock ticks); whether a
    // long activation without any has been logged (once a run).
    std::int64_t m_activationSamples = 0;
    std::int64_t m_activatedAt = 0;
    bool m_silenceLogged = false;
    // The activation's first and latest sample times (tracker clock, us; -1 before one) and the pause
    // between two samples that the log reports.
    std::int64_t m_firstSampleUs = -1;
    std::int64_t m_lastSampleUs = -1;
    std::int64_t m_sampleGapUs = 0;
    // The responder's last answer in this activation: it stands for a look that met the thresholds.
    EYETRACKERMSG m_responderRecord;
    bool m_hasResponderRecord = false;
    QString m_calibrationStimulus;
    // Columns whose name binds to nothing, told once per run, not once per row: those the plug-in
    // leaves out together as a warning when the columns are bound.
    QSet<QString> m_reportedColumns;
};

} // namespace vortelan

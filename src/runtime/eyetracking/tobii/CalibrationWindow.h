#pragma once

#include "platform/eyetracking/tobii/TobiiSdk.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPointF>

#include <atomic>
#include <cstdint>

class QLabel;
class QTimer;

namespace tobiisdk = platform::tobii;

namespace tobiiplugin {

class TobiiEyeTracker;

// The full-screen calibration dialog on monitor 0: the participant first sits where the tracker sees
// both eyes, then follows green dots that go to the tracker as calibration points; the tracker's
// computation decides between accept and reject.
class CalibrationWindow : public QDialog
{
    Q_OBJECT
public:
    enum State { Idle = 0, Positioning = 1, Positioned = 2, Instructed = 3, Calibrating = 4, Computing = 5 };

    CalibrationWindow(TobiiEyeTracker* plugin, tobiisdk::EyeTracker::pointer_t tracker);
    ~CalibrationWindow() override;

    bool runH3();
    // Shows the dialog modally with the points set before, the cursor hidden; true when accepted.
    bool run();
    void setHV5Points();
    void setHV9Points();
    void prepareDisplay();
    // Without anyone to answer it the dialog never waits: it ends as cancelled and says so.
    int exec() override;

    tobiisdk::Calibration::pointer_t calibrationResult() const { return m_calibrationResult; }
    // The main loop's hand-over of a gaze sample while the dialog shows.
    void handOverGaze(const tobiisdk::GazeDataItem& item);
    // Read from the main loop's thread.
    bool isShowing() const { return m_showing.load(); }

    int state() const { return m_state.load(); }
    int requiredCount() const { return m_requiredCount; }
    int goodCount() const { return m_goodCount; }
    QString message() const;
    QList<QPointF> calibrationPoints() const { return _calibrationPoints; }
    QPointF currentPoint() const { return m_currentPoint; }

    // Scales the waits between the steps; tests shorten them.
    static double pacing;

signals:
    void dialogShown();
    void pointCompleted();
    void computeCompleted();
    void computeFailed();

public slots:
    void startNextOrFinish();
    void timerTick();
    void abortCalibration();
    void handlePointCompleted();
    void handleComputeCompleted();
    void handleComputeFailed();
    void updatedPosition();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Position
    {
        tobiisdk::Point3D left;
        tobiisdk::Point3D right;
        float leftPupil = 0.0f;
        float rightPupil = 0.0f;
        std::int32_t leftValidity = 4;
        std::int32_t rightValidity = 4;
    };
    void setPosition(const Position& position);
    void fail(const tobiisdk::EyeTrackerException& error, const char* label);
    static int scaled(int ms);

    std::atomic<int> m_state{Idle};
    QTimer* m_timer = nullptr;
    QLabel* m_message = nullptr;
    TobiiEyeTracker* m_plugin = nullptr;
    tobiisdk::EyeTracker::pointer_t m_tracker;
    QList<QPointF> _calibrationPoints;
    QPointF m_currentPoint;
    Position m_position;
    std::int32_t m_requiredCount = 0;
    std::int32_t m_goodCount = 0;
    QColor m_targetFill = Qt::transparent;
    QColor m_targetOutline = Qt::transparent;
    tobiisdk::Calibration::pointer_t m_calibrationResult;
    std::atomic<bool> m_showing{false};
};

} // namespace tobiiplugin

#pragma once

#include "platform/eyetracking/eyelink/EyeLink.h"

#include <QDialog>
#include <QImage>
#include <QMutex>
#include <QQueue>
#include <QRect>
#include <QString>

#include <memory>

class QLabel;
class QMovie;
class QShortcut;
class QTemporaryDir;

namespace platform {
class SoundBuffer;
}

namespace srresearch {

class SRResearchEyeTracker;

// The plug-in's own calibration display: the script's picture or animated GIF as the target, on a
// light gray full screen. Display hooks arrive as queued signals from the calibration thread; keys go
// back to the library through a guarded queue that the calibration thread drains.
class CalibrationWindow : public QDialog
{
    Q_OBJECT

public:
    // What paintEvent does next.
    enum PaintRequest { Nothing = 1, EraseTarget = 5, DrawTarget = 6, ClearDisplay = 7 };
    enum TargetKind { AnimatedGif = 1, StillImage = 2 };

    explicit CalibrationWindow(SRResearchEyeTracker* plugin);
    ~CalibrationWindow() override;

    static CalibrationWindow* current();

    // Runs the window modally; true when it was accepted.
    bool doCalibration(const QString& path);

    QRect targetRect() const { return m_targetRect; }
    // The folder the sounds were copied to; empty until the display was set up.
    QString soundFolder() const;

    // The library's key code and modifier bits for a key event.
    static platform::eyelink::InputEvent inputEventOf(const QKeyEvent* event, bool pressed);

public slots:
    void setupCalibrationDisplay();
    void exitCalibrationDisplay();
    void drawCalibrationTarget(short x, short y);
    void eraseCalibrationTarget();
    void clearCalibrationDisplay();
    void playCalibrationSound(short id);
    // Safe to call from the calibration thread.
    int getInputKey(platform::eyelink::InputEvent* event);
    void abortCalibration();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void stopBeingCurrent();
    void enqueue(const QKeyEvent* event, bool pressed);

    int m_paintRequest = 0;
    int m_targetKind = 0;
    QShortcut* m_shortcut = nullptr;
    SRResearchEyeTracker* const m_plugin;
    QRect m_targetRect;
    QString m_targetPath;
    QMovie* m_movie = nullptr;
    QLabel* m_movieLabel = nullptr;
    QImage m_image;
    std::unique_ptr<QTemporaryDir> m_soundFolder;
    // Good beep (qbeep), error beep (error), target beep (type).
    std::shared_ptr<platform::SoundBuffer> m_goodBeep;
    std::shared_ptr<platform::SoundBuffer> m_errorBeep;
    std::shared_ptr<platform::SoundBuffer> m_targetBeep;
    QQueue<platform::eyelink::InputEvent> _keyEvents;
    QMutex m_mutex;
};

} // namespace srresearch

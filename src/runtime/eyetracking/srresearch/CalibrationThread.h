#pragma once

#include <QThread>

namespace srresearch {

// Runs the tracker's set-up on its own thread while the calibration window runs its modal loop on the
// runtime's thread. The library calls the display hooks on this thread; they reach the window as
// queued signals. One thread at a time is the current one; hooks of any other do nothing.
class CalibrationThread : public QThread
{
    Q_OBJECT

public:
    // Becomes the current thread and connects its signals to the current window's slots.
    CalibrationThread();
    ~CalibrationThread() override;

    static CalibrationThread* current();

    // Ends a running set-up and waits for the thread; false when it is still running after the bound.
    bool shutdown();

signals:
    void setupCalibrationDisplay();
    void exitCalibrationDisplay();
    void drawCalibrationTarget(short x, short y);
    void eraseCalibrationTarget();
    void clearCalibrationDisplay();
    void playCalibrationSound(short id);

protected:
    void run() override;
};

} // namespace srresearch

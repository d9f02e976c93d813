/*
 * Bridges the EyeLink library's plain C callbacks to Qt signals. The hooks carry no object of
 * their own, so they look up the current thread through one atomic pointer and emit its signals;
 * key input instead asks the window directly, since the library needs the answer as a return
 * value. The constructor registers the thread, run() installs the hook table and blocks in the
 * tracker's set-up, and shutdown() withdraws the thread before it ends that set-up. The window
 * must exist before the thread is constructed, because the signals are connected there.
 */
#include "runtime/eyetracking/srresearch/CalibrationThread.h"

#include "platform/eyetracking/eyelink/EyeLink.h"
#include "runtime/eyetracking/srresearch/CalibrationWindow.h"
#include "runtime/eyetracking/srresearch/SRResearchEyeTracker.h"

#include <QDebug>

#include <atomic>

namespace srresearch {

namespace eyelink = platform::eyelink;

namespace {

std::atomic<CalibrationThread*> theCurrentThread{nullptr};

std::int16_t setup_cal_display()
{
    // Loaded once into a local: the check and the emit then use the same pointer even if
    // shutdown() clears the shared one in between.
    CalibrationThread* thread = theCurrentThread;
    if (!thread)
        return -1;
    emit thread->setupCalibrationDisplay();
    qDebug("setup_cal_display");
    return 0;
}

void exit_cal_display()
{
    if (CalibrationThread* thread = theCurrentThread) {
        emit thread->exitCalibrationDisplay();
        qDebug("exit_cal_display");
    }
}

void clear_cal_display()
{
    if (CalibrationThread* thread = theCurrentThread) {
        emit thread->clearCalibrationDisplay();
        qDebug("clear_cal_display");
    }
}

void erase_cal_target()
{
    if (CalibrationThread* thread = theCurrentThread) {
        emit thread->eraseCalibrationTarget();
        qDebug("erase_cal_target");
    }
}

void draw_cal_target(std::int16_t x, std::int16_t y)
{
    if (CalibrationThread* thread = theCurrentThread) {
        emit thread->drawCalibrationTarget(x, y);
        qDebug("draw_cal_target");
    }
}

void playSound(short id, const char* name)
{
    if (CalibrationThread* thread = theCurrentThread) {
        emit thread->playCalibrationSound(id);
        qDebug("%s", name);
    }
}

void cal_target_beep()
{
    playSound(1, "cal_target_beep");
}

void dc_target_beep()
{
    playSound(3, "dc_target_beep");
}

void cal_done_beep(std::int16_t error)
{
    // The library's result code serves as the sound id: 0 plays the good beep, -1 and -2 the error
    // beep.
    playSound(error, "cal_done_beep");
}

void dc_done_beep(std::int16_t error)
{
    playSound(error, "dc_done_beep");
}

std::int16_t get_input_key(eyelink::InputEvent* event)
{
    if (!theCurrentThread)
        return 0;
    CalibrationWindow* window = CalibrationWindow::current();
    if (!window || !event)
        return 0;
    // 1 when an event was copied out, 0 when the queue was empty.
    const int delivered = window->getInputKey(event);
    if (delivered > 0)
        qDebug().noquote() << QStringLiteral("get_input_key(%1)").arg(event->key);
    return std::int16_t(delivered);
}

const eyelink::DisplayHooks& hookTable()
{
    // Built once and kept for the life of the process, so the address given to setDisplayHooks
    // stays valid after run() returns.
    static const eyelink::DisplayHooks table = [] {
        eyelink::DisplayHooks hooks;
        hooks.setupCalibrationDisplay = setup_cal_display;
        hooks.exitCalibrationDisplay = exit_cal_display;
        hooks.clearCalibrationDisplay = clear_cal_display;
        hooks.eraseCalibrationTarget = erase_cal_target;
        hooks.drawCalibrationTarget = draw_cal_target;
        hooks.calibrationTargetBeep = cal_target_beep;
        hooks.calibrationDoneBeep = cal_done_beep;
        hooks.driftCorrectDoneBeep = dc_done_beep;
        hooks.driftCorrectTargetBeep = dc_target_beep;
        hooks.getInputKey = get_input_key;
        return hooks;
    }();
    return table;
}

} // namespace

CalibrationThread::CalibrationThread()
{
    theCurrentThread = this;
    if (CalibrationWindow* window = CalibrationWindow::current()) {
        QObject::connect(this, &CalibrationThread::setupCalibrationDisplay, window, &CalibrationWindow::setupCalibrationDisplay);
        QObject::connect(this, &CalibrationThread::exitCalibrationDisplay, window, &CalibrationWindow::exitCalibrationDisplay);
        QObject::connect(this, &CalibrationThread::drawCalibrationTarget, window, &CalibrationWindow::drawCalibrationTarget);
        QObject::connect(this, &CalibrationThread::eraseCalibrationTarget, window, &CalibrationWindow::eraseCalibrationTarget);
        QObject::connect(this, &CalibrationThread::clearCalibrationDisplay, window, &CalibrationWindow::clearCalibrationDisplay);
        QObject::connect(this, &CalibrationThread::playCalibrationSound, window, &CalibrationWindow::playCalibrationSound);
    }
}

CalibrationThread::~CalibrationThread()
{
    qDebug("CalibrationThread::~CalibrationThread()");
    shutdown();
    CalibrationThread* self = this;
    theCurrentThread.compare_exchange_strong(self, nullptr);
}

CalibrationThread* CalibrationThread::current()
{
    return theCurrentThread;
}

void CalibrationThread::run()
{
    // The hooks must be in place before the set-up starts, which calls them while it blocks this
    // thread.
    eyelink::setDisplayHooks(&hookTable());
    qDebug("do_tracker_setup()");
    eyelink::do_tracker_setup();
    qDebug("end CalibrationThread::run()");
    // Set-up ended by itself: this lets the window leave its modal loop. After an abort no window
    // is current and nothing is sent.
    if (CalibrationWindow::current())
        emit exitCalibrationDisplay();
}

bool CalibrationThread::shutdown()
{
    qDebug("CalibrationThread::shutdown()");
    CalibrationThread* self = this;
    // Cleared before exit_calibration, so hooks called while the set-up winds down find no thread.
    // The exchange succeeds only if this thread is still the registered one; a newer thread keeps
    // its place.
    theCurrentThread.compare_exchange_strong(self, nullptr);
    if (CalibrationWindow::current())
        emit exitCalibrationDisplay();
    qDebug("exit_calibration");
    eyelink::exit_calibration();
    // No thread is ever terminated: one stopped in the middle of the library could hold its locks.
    if (wait(unsigned(SRResearchEyeTracker::threadJoinTimeoutMs)))
        return true;
    qWarning("Eyelink thread didn't exit in a timely fashion.");
    return false;
}

} // namespace srresearch

/*
 * Sets up the display for a run: it finds the monitors, picks a source of vertical blanks, and
 * answers questions about screen sizes, blank timing and window position. initialize comes first;
 * it chooses the blank source before it builds the monitor records, because measuring a missing
 * refresh rate waits on that source. initializeLayoutRects then sets the usable rectangles, which
 * the size getters read until reset clears them. One critical section guards the replacement of
 * the blank source and is also held during a wait and between lock and unlock.
 */
#include "runtime/display/Direct2DGraphics.h"

#include "platform/graphics/IVBlankSource.h"
#include "platform/graphics/Presenter.h"
#include "platform/graphics/DevicePixels.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/system/Clock.h"
#include "platform/system/RealTimeScheduling.h"
#include "platform/system/LastError.h"
#include "platform/ui/WindowHints.h"
#include "runtime/base/Logger.h"
#include "runtime/display/RunWindowHost.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/model/Script.h"
#include "runtime/model/Computer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QStringList>
#include <QWidget>

#include <cerrno>
#include <cmath>

namespace vortelan {

namespace {

// initialize posts this last on each failure, after any more specific message from the step that
// failed.
const QString kInitializationFailed = QStringLiteral(
    "Direct2D initialization failed. Please visit the manufacturer's web site for your graphics card and install "
    "the latest drivers.");

// The height of the on-screen response keyboard strip on tablets without a keyboard.
constexpr int kResponseViewHeight = 64;

// Answers 0 for a rate that cannot be used, which makes enumerateMonitors measure the primary
// monitor instead. A reported 59.94 becomes 60.
int refreshRateOf(double hz)
{
    // The upper bound also keeps the conversion to int in range.
    if (!std::isfinite(hz) || hz < 0 || hz > 1e6)
        return 0;
    return int(roundToInt(hz));
}

// Platforms that cannot tell the physical size answer 0 mm, which would make the monitor invalid
// and stop every run; such a screen is taken to have 96 dots per inch.
int millimetresOf(double platformMm, int pixels)
{
    // The fraction is cut off, so a size below 1 mm would become 0; that is why the test asks for
    // at least 1.
    if (std::isfinite(platformMm) && platformMm >= 1 && platformMm < 1e6)
        return int(platformMm);
    // At 96 dots per inch, 1080 pixels are 285.75 mm, returned as 285.
    return int(pixels * 25.4 / 96.0);
}

bool haveScreenToDrawOn()
{
    // The cast gives null when there is no application object or only a non-GUI one, and the
    // screens are then not asked for at all.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !platform::ScreenSource::screens().isEmpty();
}

} // namespace

// Text is dropped silently when there is no logger or logging is off, so callers need not check
// first.
void writeGraphicsLogLine(const QString& text)
{
    Logger* logger = Logger::instance();
    if (logger && logger->enabled)
        logger->writeLine(text);
}

// The pointer from new is not kept here and the constructor below does not store it, so this
// relies on the base class to set currentGraphics. An object that already exists is returned as it
// is.
GraphicsBase* createGraphics()
{
    // Nothing has to be loaded for this back end; whether there is a screen to draw on is decided
    // by initialize, which can report it.
    if (!currentGraphics)
        new Direct2DGraphics;
    return currentGraphics;
}

// The tablet and keyboard flags are copied once; a later change in Computer does not reach
// initializeLayoutRects.
Direct2DGraphics::Direct2DGraphics() : GraphicsBase(QStringLiteral("Direct2D"))
{
    Computer* computer = Computer::instance();
    isTablet = computer->isTouch;
    keyboardPresent = computer->hasKeyboard;
}

Direct2DGraphics::~Direct2DGraphics()
{
    release();
    // Taking the lock lets a wait in progress on another thread finish before its blank source is
    // destroyed.
    CriticalSectionLock guard(m_criticalSection);
    m_vblank.reset();
}

// Null when there is no graphics object yet or when it is of another type.
Direct2DGraphics* Direct2DGraphics::current()
{
    return dynamic_cast<Direct2DGraphics*>(currentGraphics);
}

// The unchecked cast holds because enumerateMonitors adds nothing but MonitorInfo records. The
// result is null for an index that hasMonitor refuses.
Direct2DGraphics::MonitorInfo* Direct2DGraphics::monitorRecord(int index) const
{
    return hasMonitor(index) ? static_cast<MonitorInfo*>(monitors.at(index)) : nullptr;
}

bool Direct2DGraphics::supportsMultipleMonitors() const { return true; }

// A paced source counts as NotSupported here, although waitForVerticalBlank still works with it.
int Direct2DGraphics::videoSyncMode() const
{
    return m_vblank && m_vblank->kind() == platform::VBlankKind::Real ? WaitForVerticalBlank : NotSupported;
}

bool Direct2DGraphics::hasKeyboard() const { return keyboardPresent; }

bool Direct2DGraphics::initialize()
{
    bool ok = true;
    if (!m_factoriesCreated) {
        if (haveScreenToDrawOn()) {
            m_factoriesCreated = true;
        } else {
            postExecutionError(QStringLiteral("Failed to create Direct2D factory."));
            ok = false;
        }
    }
    // The order matters: enumerateMonitors may call measureRefreshRate, which fails without the
    // source that detectVideoSync sets.
    if (ok)
        ok = detectVideoSync() && enumerateMonitors();
    if (ok) {
        logDiagnostics();
        return true;
    }
    postExecutionError(kInitializationFailed);
    // Cleared whichever step failed, so the next call checks for a screen again.
    m_factoriesCreated = false;
    return false;
}

bool Direct2DGraphics::detectVideoSync()
{
    CriticalSectionLock guard(m_criticalSection);
    platform::VideoSyncChoice choice = platform::detectVideoSync();
    QString error;
    std::unique_ptr<platform::IVBlankSource> source = platform::createVBlankSource(choice, &error);
    if (!source) {
        // The calibration had a GL window, this one could not get one: pace the blanks instead.
        qDebug() << "detectVideoSync: real vertical-blank source failed:" << error;
        const QVector<platform::ScreenInfo> screens = platform::ScreenSource::screens();
        // With no screens the rate passed in is 0, and hz is a divisor below, so this relies on
        // pacingRefreshRate to turn 0 into a usable rate. At 60 Hz the period is about 16.67 ms.
        const double hz = platform::pacingRefreshRate(screens.isEmpty() ? 0.0 : screens.first().refreshRate);
        // Starting from an empty choice drops what was found for the real source, so the log line
        // describes the paced one alone.
        choice = platform::VideoSyncChoice();
        choice.kind = platform::VBlankKind::Paced;
        choice.refreshRate = hz;
        choice.periodMs = 1000.0 / hz;
        choice.reason = QStringLiteral("no OpenGL context");
        source = platform::createVBlankSource(choice);
    }
    // Choice and source are replaced together under the lock, so m_videoSync keeps describing the
    // source in m_vblank.
    m_videoSync = choice;
    m_vblank = std::move(source);
    // A compositor may draw the run window's frames a refresh or more after they were shown to it, even
    // though the window asks it to stand aside: the log says that one runs, as it says the priority.
    QString line = m_videoSync.logText();
    QString compositor;
    if (platform::compositorRuns(&compositor))
        line += compositor.isEmpty() ? QStringLiteral("\tCompositor=yes") : QStringLiteral("\tCompositor=yes (%1)").arg(compositor);
    writeGraphicsLogLine(line);
    return true;
}

bool Direct2DGraphics::enumerateMonitors(bool measure)
{
    // The old records are deleted here, so a pointer obtained from monitorRecord must not be kept
    // across this call.
    qDeleteAll(monitors);
    monitors.clear();

    const QVector<platform::ScreenInfo> screens = platform::ScreenSource::screens();
    if (screens.isEmpty())
        return reportAssertion(QStringLiteral("ScreenSource::screens() failed"), __LINE__, QStringLiteral("Direct2DGraphics"));

    QStringList deviceNames;
    for (int i = 0; i < screens.size(); ++i) {
        const platform::ScreenInfo& screen = screens.at(i);
        auto* record = new MonitorInfo;
        const QRect& g = screen.geometry;
        record->_screenRectRelativeToDesktop = Rect{g.x(), g.y(), g.width(), g.height()};
        record->screenRect = Rect{0, 0, g.width(), g.height()};
        // The handle is the screen's position plus one. addMonitor is told which screen is primary
        // and may order the list differently, so monitorOfWindow matches on this handle and not on
        // the list index.
        record->_hMonitor = quintptr(i + 1);
        record->colorDepth = screen.depth;
        record->refreshRate = refreshRateOf(screen.refreshRate);
        record->_screenSizeX = millimetresOf(screen.physicalSize.width(), g.width());
        record->_screenSizeY = millimetresOf(screen.physicalSize.height(), g.height());
        record->outputName = screen.name;
        record->model = screen.model;
        // Keeps device names apart: if two screens both report "HDMI-1", the second becomes
        // "DISPLAY2".
        record->deviceName = (screen.name.isEmpty() || deviceNames.contains(screen.name))
            ? QStringLiteral("DISPLAY%1").arg(i + 1)
            : screen.name;
        deviceNames.append(record->deviceName);
        record->name = record->deviceName;
        addMonitor(record, screen.primary);
        // One pass of arg(): names may hold "%1" themselves.
        qDebug().noquote() << QStringLiteral("Monitor %1 '%2' %3 primary=%4 refreshRate=%5 colorDepth=%6 sizeX=%7 "
                                             "sizeY=%8 hMonitor=%9")
                                  .arg(QString::number(monitors.size()), record->name,
                                       record->_screenRectRelativeToDesktop.toString(),
                                       QString::number(screen.primary ? 1 : 0), QString::number(record->refreshRate),
                                       QString::number(record->colorDepth), QString::number(record->_screenSizeX),
                                       QString::number(record->_screenSizeY), QString::number(record->_hMonitor, 16));
    }

    // Stimuli are composed in 32-bit colour and shown as such; a screen of palette colours shows none
    // of it, and a run there would record data for pictures nobody saw.
    for (const platform::ScreenInfo& screen : screens) {
        // One such screen is enough to refuse, primary or not. A depth of 8 is refused, while 0
        // passes, as does 15.
        if (screen.depth > 0 && screen.depth < 15) {
            postExecutionError(QStringLiteral("The screen's colour depth of %1 bits cannot be used. Set the display "
                                              "to 16 bits or more.")
                                   .arg(screen.depth));
            return false;
        }
    }

    MonitorInfo* primary = monitorRecord(0);
    // A reported rate from 2 to 499 is kept; anything else, such as the 0 from refreshRateOf, is
    // measured, and a measurement outside the same range fails the whole call. Other monitors keep
    // their reported rate, even 0.
    if (measure && (primary->refreshRate < 2 || primary->refreshRate > 499)) {
        int hz = 0;
        if (!measureRefreshRate(&hz) || hz < 2 || hz > 499)
            return false;
        primary->refreshRate = hz;
    }

    for (int i = 0; i < monitors.size(); ++i) {
        MonitorInfo* record = monitorRecord(i);
        const QString handle = QString::number(record->_hMonitor, 16);
        // Failures here are only logged, and the EDID size is tried only once the device is found.
        // The name is made in each case.
        if (!record->findMonitorDevice()) {
            writeGraphicsLogLine(QStringLiteral("Unable to retrieve display devicepath of monitor %1 (hMonitor=%2).")
                                     .arg(i)
                                     .arg(handle));
        } else if (!record->readEdidSize()) {
            writeGraphicsLogLine(QStringLiteral("Unable to confirm the size of monitor %1 (hMonitor=%2) from EDID data.")
                                     .arg(i)
                                     .arg(handle));
        }
        record->makeMonitorName();
    }
    return true;
}

// Takes the shortest of 101 intervals between two blanks, since a missed blank or late wake-up
// tends to lengthen one: among readings of 16.7 and 33.3 ms, 16.7 wins and gives 60. On failure
// *hz stays 0.
bool Direct2DGraphics::measureRefreshRate(int* hz)
{
    if (!hz)
        return false;
    *hz = 0;
    // Lives until the function returns, so it covers all the waits. A refusal is logged and
    // measuring goes on.
    platform::RealTimeScheduling scheduling;
    if (!scheduling.granted())
        qDebug("measureRefreshRate: real-time scheduling not granted (error %d)", scheduling.error());

    const double frequency = double(platform::clockFrequency());
    if (!waitForVerticalBlank())
        return false;
    std::int64_t t0 = platform::clockTicks();
    if (!waitForVerticalBlank())
        return false;
    std::int64_t t1 = platform::clockTicks();
    double shortest = double(t1 - t0) / frequency;
    // Each round waits for a fresh starting blank, so the intervals do not share one. With the
    // first pair that makes 202 blanks, about 3.4 seconds at 60 Hz.
    for (int i = 0; i < 100; ++i) {
        if (!waitForVerticalBlank())
            return false;
        t0 = platform::clockTicks();
        if (!waitForVerticalBlank())
            return false;
        t1 = platform::clockTicks();
        shortest = std::min(shortest, double(t1 - t0) / frequency);
    }
    // Two blanks on the same tick tell nothing about the rate (and would divide by zero).
    if (!(shortest > 0.0))
        return false;
    *hz = int(roundToInt(1.0 / shortest));
    return true;
}

void Direct2DGraphics::reset()
{
    // An empty rectangle means "not laid out". desktopRect tests this same field, so
    // availableDesktopRect need not be cleared.
    for (int i = 0; i < monitors.size(); ++i)
        monitorRecord(i)->availableScreenRect = Rect();
    GraphicsBase::reset();
}

bool Direct2DGraphics::initializeLayoutRects(int m)
{
    if (!GraphicsBase::initializeLayoutRects(m))
        return false;
    MonitorInfo* record = monitorRecord(m);
    // Both rectangles restart from the full screen, so repeated calls do not subtract the keyboard
    // strip twice.
    record->availableScreenRect = record->screenRect;
    record->availableDesktopRect = record->_screenRectRelativeToDesktop;
    if (isTablet && !hasWindowSize()) {
        // Every desktop this runs on has the touch keyboard that needs room to scroll.
        isScrollable = true;
        // The strip comes off both rectangles alike to keep them the same size: a screen 800
        // pixels high leaves 736.
        if (currentScript && currentScript->usesKeyboard() && !hasKeyboard()) {
            record->availableScreenRect.h -= kResponseViewHeight;
            record->availableDesktopRect.h -= kResponseViewHeight;
            setResponseView(true);
        }
    }
    // Applies to the first monitor on any computer, tablet or not.
    if (m == 0 && currentScript && windowHeight(0) < currentScript->maxSurveyPageHeight())
        isScrollable = true;
    return true;
}

int Direct2DGraphics::screenWidth(int m) const
{
    return screenRect(m).w;
}

int Direct2DGraphics::screenHeight(int m) const
{
    return screenRect(m).h;
}

// Gives the laid-out rectangle once it has a size, otherwise the full screen, and an empty one for
// an unknown monitor.
Rect Direct2DGraphics::screenRect(int m) const
{
    const MonitorInfo* record = monitorRecord(m);
    if (!record)
        return Rect();
    if (record->availableScreenRect.w > 0 && record->availableScreenRect.h > 0)
        return record->availableScreenRect;
    return record->screenRect;
}

// Chooses by the same test as screenRect, so the two switch between full and usable area together.
Rect Direct2DGraphics::desktopRect(int m) const
{
    const MonitorInfo* record = monitorRecord(m);
    if (!record)
        return screenRect(m);
    if (record->availableScreenRect.w > 0 && record->availableScreenRect.h > 0)
        return record->availableDesktopRect;
    return record->_screenRectRelativeToDesktop;
}

// False when no source has been set yet, as well as when the wait itself fails.
bool Direct2DGraphics::waitForVerticalBlank()
{
    // Held for the whole wait, so no other thread draws across the blank.
    CriticalSectionLock guard(m_criticalSection);
    return m_vblank && m_vblank->wait();
}

// Takes no lock, so the caller is not held up behind a thread that is waiting for a blank.
std::int64_t Direct2DGraphics::nextBlankAfter(std::int64_t ticks) const
{
    // The source is chosen once at start-up, before any player thread asks.
    if (m_vblank)
        return m_vblank->nextBlankAfter(ticks);
    return GraphicsBase::nextBlankAfter(ticks);
}

bool Direct2DGraphics::waitForVerticalBlankEnd()
{
    qDebug("%s(%d): vortelan::Direct2DGraphics::waitForVerticalBlankEnd: NOT IMPLEMENTED", __FILE__, __LINE__);
    return false;
}

bool Direct2DGraphics::pollVerticalBlankEnd()
{
    qDebug("%s(%d): vortelan::Direct2DGraphics::pollVerticalBlankEnd: NOT IMPLEMENTED", __FILE__, __LINE__);
    return false;
}

// The section stays held after the return, which blocks waitForVerticalBlank on other threads, so
// each call needs a matching unlock.
bool Direct2DGraphics::lock()
{
    m_criticalSection.lock();
    return true;
}

bool Direct2DGraphics::unlock()
{
    m_criticalSection.unlock();
    return true;
}

// Turns the window's screen position into an index in monitors by way of the handle; -1 means the
// screen or its record was not found. The screen order must still be that of the last
// enumerateMonitors.
int Direct2DGraphics::monitorOfWindow(const QWidget* window) const
{
    const int place = platform::ScreenSource::indexOfWidget(window);
    if (place < 0)
        return -1;
    for (int i = 0; i < monitors.size(); ++i) {
        if (monitorRecord(i)->_hMonitor == quintptr(place + 1))
            return i;
    }
    return -1;
}

// Without a window size the origin is 0, 0. Either pointer may be null, and on failure neither
// value is written.
bool Direct2DGraphics::clientOrigin(int* x, int* y)
{
    if (!hasWindowSize()) {
        if (x)
            *x = 0;
        if (y)
            *y = 0;
        return true;
    }
    const IRunWindowHost* host = findRunWindowHost(0);
    const QWidget* window = host ? host->presenterHost() : nullptr;
    if (!window) {
        platform::setLastError(EINVAL);
        reportModuleError(QString(), __LINE__, "Direct2DGraphics");
        return false;
    }
    // mapToGlobal answers in Qt's device-independent pixels, hence the conversion.
    const QPoint origin = platform::toDevicePixels(window->mapToGlobal(QPoint(0, 0)));
    if (x)
        *x = origin.x();
    if (y)
        *y = origin.y();
    return true;
}

// Hands the presenter the kind of blank source in use, or Paced when none is set yet. The caller
// owns the result.
std::unique_ptr<platform::Presenter> Direct2DGraphics::createPresenter(QWidget* host) const
{
    const platform::VBlankKind kind = m_vblank ? m_vblank->kind() : platform::VBlankKind::Paced;
    return platform::Presenter::create(host, kind);
}

} // namespace vortelan

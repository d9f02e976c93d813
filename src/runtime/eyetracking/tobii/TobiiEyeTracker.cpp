/*
 * Connects a Tobii tracker to the host program as its eye-tracker plug-in. Settings are only
 * stored when they are set; connect finds a tracker and configureEyeTracker sends them to it, so
 * they must be set first. Gaze arrives on the SDK's loop thread and goes either to a visible
 * calibration window or, through a queued signal, to processGazeData, which scales it, runs the
 * fixation filters and posts a record to the host. The tracker and factory handles are shared
 * between these threads under m_trackerMutex. One instance exists at a time, and the two functions
 * at the end create and delete it.
 */
#include "runtime/eyetracking/tobii/TobiiEyeTracker.h"

#include "platform/net/TransferCancel.h"
#include "runtime/eyetracking/PluginSupport.h"
#include "runtime/eyetracking/tobii/CalibrationWindow.h"
#include "runtime/eyetracking/tobii/MainLoopThread.h"

#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tobiiplugin {

// Set by the constructor and cleared by the destructor. The static error reports reach the host
// through it.
TobiiEyeTracker* TobiiEyeTracker::instance = nullptr;

namespace {

// Codes of the plug-in's own errors.
constexpr std::uint32_t kCalibrationError = 1;
constexpr std::uint32_t kArgumentError = 2;
constexpr std::uint32_t kNotInitialized = 5;
constexpr std::uint32_t kSearchTimedOut = 30;

// A main loop left running by an earlier instance: no later instance may start another one.
std::atomic<bool> loopLeftRunning{false};

// Each name listed here has its branch in setAttributeValue or setTrackerSetting; a new attribute
// needs both the entry and the branch.
const char* const kAttributeNames[] = {"calibrationmode", "hostname", "illuminationmode", "ipaddress",
                                       "lowblinkmode", "maxfixationtime", "minfixationtime",
                                       "fixationwindowlength", "saccadethreshold", "unitname"};
// The names propertyValue answers. Only those that setTrackerSetting knows can be written as
// properties.
const char* const kPropertyNames[] = {
    "generation", "hostname", "illuminationmode", "illuminationmodes", "ipaddress", "lastlefteyex",
    "lastlefteyey", "lastlefteyez", "lastleftgazex", "lastleftgazey", "lastleftgazez", "lastrighteyex",
    "lastrighteyey", "lastrighteyez", "lastrightgazex", "lastrightgazey", "lastrightgazez", "lowblinkmode",
    "maxfixationtime", "minfixationtime", "fixationwindowlength", "model", "saccadethreshold", "serialnumber",
    "unitname", "version"};

// Names match without regard to case. A null name becomes an empty text, which equals none of the
// names.
bool is(const char* name, const char* expected)
{
    return QString::compare(QString::fromUtf8(name), QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

bool copyText(const QByteArray& text, char* buffer, std::size_t* length)
{
    return copyEyeTrackerText(text.constData(), std::size_t(text.size()), buffer, length);
}

// A tracker's answer, or empty when it cannot give one.
template <typename Read>
QString readOrEmpty(Read read)
{
    try {
        return read();
    } catch (const tobiisdk::EyeTrackerException&) {
        return QString();
    }
}

QRect primaryScreenRect()
{
    // Without a screen the rectangle is empty, with width and height 0.
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

QString rectText(const QRect& rect)
{
    // QRect's right and bottom are the last pixels inside: a 1920 by 1080 screen at the origin
    // reads (0, 0, 1919, 1079).
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.left()).arg(rect.top()).arg(rect.right()).arg(rect.bottom());
}

QString pointer(const void* p)
{
    return QStringLiteral("0x%1").arg(quintptr(p), 0, 16);
}

} // namespace

TobiiEyeTracker::TobiiEyeTracker() : QObject(nullptr)
{
    // Published first and taken back in the catch below, so a failed construction leaves no
    // instance behind.
    instance = this;
    m_leftFilter = new FixationFilter(&m_parameters);
    m_rightFilter = new FixationFilter(&m_parameters);
    // A queued signal stores a copy of its argument, for which Qt needs the type registered under
    // the name used in the signal.
    qRegisterMetaType<tobiisdk::GazeDataItem::pointer_t>("tobiisdk::GazeDataItem::pointer_t");
    // QObject is spelled out because this class has a connect of its own that hides Qt's. The
    // queue moves each sample from the SDK's thread to the thread of this object.
    QObject::connect(this, &TobiiEyeTracker::gazeDataReceived, this, &TobiiEyeTracker::processGazeData,
                     Qt::QueuedConnection);
    try {
        tobiisdk::init();
        // After a loop was left running m_mainLoopThread stays null, and connect and activate then
        // refuse with an error.
        if (!loopLeftRunning.load()) {
            m_mainLoopThread = new MainLoopThread();
            m_mainLoopThread->start(QThread::InheritPriority);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the filters are
        // freed here.
        instance = nullptr;
        delete m_leftFilter;
        delete m_rightFilter;
        throw;
    }
}

// The order matters: tracking is stopped and the browser released while the main loop can still
// serve them, and only then is the loop shut down. The window and the filters go last, since gaze
// can arrive until the loop has ended.
TobiiEyeTracker::~TobiiEyeTracker()
{
    disconnect();
    m_browser.reset();
    if (m_mainLoopThread && !m_mainLoopThread->shutdown()) {
        postError(0, "Tobii eye tracker thread didn't exit in a timely fashion.", nullptr);
        // Destroying a running QThread ends the process: the object stays, and so does its loop.
        loopLeftRunning = true;
        m_mainLoopThread = nullptr;
    }
    instance = nullptr;
    delete m_calibrationWindow.exchange(nullptr);
    delete m_mainLoopThread;
    delete m_leftFilter;
    delete m_rightFilter;
    qDebug() << "TobiiEyeTracker::~TobiiEyeTracker()";
}

// ---- Error reports ----

void TobiiEyeTracker::reportTrackerError(const tobiisdk::EyeTrackerException& error, const char* label)
{
    // Both texts go in with a single arg call, so that a percent sign followed by a digit inside
    // the error's text is not taken for a placeholder.
    const QString text = QStringLiteral("Tobii Eyetracker Error %1: '%2' [function %3]")
                             .arg(error.code())
                             .arg(QString::fromUtf8(error.what()), QString::fromUtf8(label));
    // Without an instance or a host the message is dropped.
    if (instance && instance->m_host)
        instance->m_host->postMessage(5, text.toUtf8().constData());
}

void TobiiEyeTracker::reportFailure(const char* label, std::uint32_t code, const char* text)
{
    // A failure without a text of its own ends at its code.
    const QString detail = QString::fromUtf8(text ? text : "");
    // The code is written in hexadecimal, unlike in reportTrackerError: code 30 appears as 1e.
    QByteArray message = QStringLiteral("%1: Eye tracker failed with error code %2%3")
                             .arg(QString::fromUtf8(label))
                             .arg(code, 0, 16)
                             .arg(detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail)
                             .toUtf8();
    // The limit counts bytes of the UTF-8 text, not characters.
    message.truncate(255);
    if (instance && instance->m_host)
        instance->m_host->postMessage(5, message.constData());
}

// A plain text without a label is posted as it is.
bool TobiiEyeTracker::postError(std::uint32_t code, const char* text, const char* label)
{
    if (label) {
        reportTrackerError(tobiisdk::EyeTrackerException(code, text), label);
    } else if (m_host) {
        m_host->postMessage(5, text);
    }
    // The result is false in every case, so that a caller can report and refuse in one return
    // statement.
    return false;
}

// ---- Shared handles ----

tobiisdk::EyeTracker::pointer_t TobiiEyeTracker::tracker() const
{
    // The caller gets a reference of its own, which keeps the tracker alive even if the SDK's
    // thread clears the member meanwhile. Code that uses the tracker more than once should
    // therefore take it once and keep it.
    std::lock_guard<std::mutex> lock(m_trackerMutex);
    return m_eyeTracker;
}

tobiisdk::EyeTrackerFactory::pointer_t TobiiEyeTracker::factory() const
{
    std::lock_guard<std::mutex> lock(m_trackerMutex);
    return m_factory;
}

void TobiiEyeTracker::setTracker(tobiisdk::EyeTracker::pointer_t tracker)
{
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // tracker is released with the mutex free again, and anything its release sets off can take
    // the mutex.
    tobiisdk::EyeTracker::pointer_t old;
    std::lock_guard<std::mutex> lock(m_trackerMutex);
    old.swap(m_eyeTracker);
    m_eyeTracker = std::move(tracker);
}

void TobiiEyeTracker::setFactory(tobiisdk::EyeTrackerFactory::pointer_t factory)
{
    {
        std::lock_guard<std::mutex> lock(m_trackerMutex);
        m_factory = std::move(factory);
    }
    // Wakes waitForFactory. The mutex is already released here, so the woken thread need not wait
    // for it.
    m_factoryFound.notify_all();
}

bool TobiiEyeTracker::waitForFactory(qint64 endSecs)
{
    // Asleep until the browser's thread hands over a tracker, the search's time is up, or the run
    // ends (a stop signal sets the run thread's cancel flag), which a piece of the sleep notices.
    constexpr qint64 longestSleepMs = 100;
    // wait_for releases the mutex while asleep, which lets setFactory store its find. The loop
    // tests again after each wake-up, so an early or spurious one does no harm.
    std::unique_lock<std::mutex> lock(m_trackerMutex);
    while (!m_factory && !platform::threadCancelled()) {
        const qint64 leftMs = endSecs * 1000 - QDateTime::currentMSecsSinceEpoch();
        if (leftMs <= 0)
            break;
        // The sleep is cut into pieces of at most 100 ms: with 250 ms left it takes 100, 100 and
        // about 50.
        m_factoryFound.wait_for(lock, std::chrono::milliseconds(std::min(leftMs, longestSleepMs)));
    }
    // Asks for the factory itself, so one that arrives just as the time runs out still counts.
    return m_factory != nullptr;
}

// ---- IVTEyeTracker ----

bool TobiiEyeTracker::setHost(IVTEyeTrackerHost* host)
{
    // A refused null leaves the earlier host in place.
    if (!host)
        return postError(kArgumentError, "Invalid NULL pointer argument.", "setHost");
    m_host = host;
    return true;
}

bool TobiiEyeTracker::setContext(void* context)
{
    // The context is only tested for null and not kept.
    return context != nullptr;
}

bool TobiiEyeTracker::initialize(const char*, const char*, const char*, const char*)
{
    return true;
}

bool TobiiEyeTracker::name(char* buffer, std::size_t* length)
{
    return copyText("TobiiEyeTracker", buffer, length);
}

bool TobiiEyeTracker::description(char* buffer, std::size_t* length)
{
    return copyText("Tobii Eye Tracker", buffer, length);
}

bool TobiiEyeTracker::connect()
{
    qDebug() << "TobiiEyeTracker::connect()";
    // Makes repeated calls cheap; calibrate relies on this and calls connect every time.
    if (m_connected.load())
        return true;
    // A factory left from an earlier search would end the wait below at once.
    setFactory(nullptr);
    try {
        // Thrown rather than returned, so that it is reported and cleaned up with the other
        // failures in the catch below.
        if (!m_mainLoopThread)
            throw tobiisdk::EyeTrackerException(kNotInitialized, "Main thread loop is uninitialized.");
        const tobiisdk::MainLoop::pointer_t loop = m_mainLoopThread->mainLoop();
        // An IP address goes before a host name, and only when both are empty is the network
        // searched.
        if (!m_ipAddress.empty()) {
            setFactory(tobiisdk::EyeTrackerFactory::createForAddress(m_ipAddress));
        } else if (!m_hostName.empty()) {
            setFactory(tobiisdk::EyeTrackerFactory::createForAddress(m_hostName));
        } else {
            // The browser and its listener are made once and used again by later searches; a
            // second listener would handle each event twice.
            if (!m_browser) {
                m_browser = tobiisdk::EyeTrackerBrowser::create(loop);
                m_browser->addEventListener([this](tobiisdk::EyeTrackerBrowser::event_type_t type,
                                                   tobiisdk::EyeTrackerInfo::pointer_t info) {
                    handleBrowserEvent(int(type), std::move(info));
                });
            }
            m_browser->start();
            // Whole calendar seconds, so the search lasts between four and five seconds.
            if (!waitForFactory(QDateTime::currentSecsSinceEpoch() + 5)) {
                m_browser->stop();
                throw tobiisdk::EyeTrackerException(kSearchTimedOut, "Search for eye trackers on the network timed out.");
            }
        }
        // A browser that found a tracker is not stopped here, so it can still report the removal
        // of one.
        const tobiisdk::EyeTrackerFactory::pointer_t found = factory();
        qDebug().noquote() << QStringLiteral("TobiiEyeTracker::connect() creatingEyeTracker: %1")
                                  .arg(QString::fromStdString(found->getRepresentation()));
        // The tracker is stored before it is configured, because configureEyeTracker and frameRate
        // fetch it through tracker().
        setTracker(found->createEyeTracker(loop));
        qDebug().noquote() << QStringLiteral("TobiiEyeTracker::connect createEyeTracker! _eyeTracker=%1").arg(pointer(tracker().get()));
        // configureEyeTracker has already reported this refusal, so the handles are cleared
        // without another message.
        if (!configureEyeTracker()) {
            setTracker(nullptr);
            setFactory(nullptr);
            return false;
        }
    } catch (const tobiisdk::EyeTrackerException& error) {
        // A tracker that could not be configured is not kept half connected.
        setTracker(nullptr);
        setFactory(nullptr);
        reportTrackerError(error, "connect");
        return false;
    }
    qDebug() << "TobiiEyeTracker::connect - Connected!";
    // Set last, so that activate does not accept a tracker whose settings and listeners are not
    // yet in place.
    m_connected = true;
    return true;
}

void TobiiEyeTracker::handleBrowserEvent(int type, tobiisdk::EyeTrackerInfo::pointer_t info)
{
    qDebug().noquote() << QStringLiteral("TobiiEyeTracker::handleBrowserEvent(%1,) _eyeTracker=%2").arg(type).arg(pointer(tracker().get()));
    if (type == tobiisdk::EyeTrackerBrowser::TRACKER_FOUND) {
        // Once a tracker is in use, further finds are ignored. Before that, a later find replaces
        // the factory of an earlier one.
        if (tracker())
            return;
        try {
            const tobiisdk::EyeTrackerFactory::pointer_t found = info->getFactory();
            qDebug().noquote() << QStringLiteral("EyeTrackerBrowser::TRACKER_FOUND handleBrowserEvent! representation=%1")
                                      .arg(QString::fromStdString(found->getRepresentation()));
            setFactory(found);
        } catch (const tobiisdk::EyeTrackerException& error) {
            // Caught here because this runs as the browser's callback, where connect's own catch
            // cannot reach it.
            reportFailure("handleBrowserEvent: TRACKER_FOUND", error.code(), error.what());
        }
    } else if (type == tobiisdk::EyeTrackerBrowser::TRACKER_REMOVED) {
        if (tracker()) {
            // With the flag cleared as well, the next connect searches again instead of returning
            // early.
            setTracker(nullptr);
            m_connected = false;
        }
    }
}

// Sends the stored settings to the new tracker, adds the listeners and works out the fixation
// parameters. A setting left at 0 or empty is not sent, so the tracker keeps its own. SDK
// exceptions pass through to connect, which then drops the tracker.
bool TobiiEyeTracker::configureEyeTracker()
{
    const tobiisdk::EyeTracker::pointer_t t = tracker();
    if (!t)
        return postError(kNotInitialized, "The error tracker is not initialized.", "configureEyeTracker");
    const float requested = m_requestedFrameRate.load();
    if (requested != 0.0f)
        t->setFrameRate(requested);
    // The rate the tracker runs at once asked: what the script reads and the fixations count in.
    m_currentFrameRate = t->getFrameRate();
    if (m_lowBlinkMode != 0)
        t->setLowblinkMode(std::uint32_t(m_lowBlinkMode));
    if (!m_unitName.empty())
        t->setUnitName(m_unitName);
    if (!m_illuminationMode.empty())
        t->setIlluminationMode(m_illuminationMode);
    // The listeners hold a bare this, so the object must outlive their calls; the destructor drops
    // the tracker and shuts the loop down before it frees what they use.
    t->addConnectionErrorListener([this](std::uint32_t code) { handleConnectionError(code); });
    t->addGazeDataReceivedListener([this](tobiisdk::GazeDataItem::pointer_t item) { handleGazeData(std::move(item)); });
    t->addFrameRateChangedListener([this](float rate) { m_requestedFrameRate = rate; });

    // The mean of the horizontal and vertical densities; a display of unknown size gives 0, and with
    // it no fixation.
    double density = 0.0;
    // A display 1920 pixels and 480 mm wide, 1080 pixels and 270 mm high has 4 pixels per mm both
    // ways, so the mean is 4. The test also prevents a division by zero.
    if (m_displayWidthMm > 0.0 && m_displayHeightMm > 0.0)
        density = (m_displayWidth / m_displayWidthMm + m_displayHeight / m_displayHeightMm) / 2.0;
    m_parameters.pixelsPerMm = density;

    // The fixation times become sample counts: at 50 samples a second the period is 20 ms, so 100
    // ms needs 5 samples and 400 ms holds 20. Fractions are cut off. Times changed after this
    // point count from the next connection on.
    const float samplePeriod = 1000.0f / frameRate();
    m_parameters.minFixationSamples = std::int32_t(m_parameters.minFixationTime / samplePeriod);
    m_parameters.maxFixationSamples = std::int32_t(m_parameters.maxFixationTime / samplePeriod);
    return true;
}

void TobiiEyeTracker::handleConnectionError(std::uint32_t code)
{
    // The host gets both a message to read and, below, an event that the run can act on.
    reportFailure("handleConnectionError", code, "The connection to the eye tracker was lost.");
    // No more gaze comes: the run must hear of it rather than wait on silent trials.
    if (m_host) {
        vortelan::EYETRACKERMSG lost;
        lost.flags = vortelan::trackerLost;
        m_host->postEvent(&lost);
    }
    // A calibration window listens to this signal and aborts, so its modal loop does not wait for
    // a tracker that is gone.
    emit connectionError(code);
    setTracker(nullptr);
    m_connected = false;
}

bool TobiiEyeTracker::disconnect()
{
    if (m_connected.load()) {
        // Cleared before the attempt, so that when deactivate fails a second call skips it and
        // drops the handles.
        m_connected = false;
        if (!deactivate())
            return false;
    }
    setTracker(nullptr);
    setFactory(nullptr);
    return true;
}

// Connects if needed, then shows the calibration for the chosen mode and waits until it ends. A
// cancelled or failed calibration becomes an exception, so it takes the same reporting path as the
// SDK's own errors.
bool TobiiEyeTracker::calibrate(const char*)
{
    qDebug() << "TobiiEyeTracker::calibrate()";
    if (!connect())
        return false;
    try {
        m_displayRect = primaryScreenRect();
        qDebug().noquote() << QStringLiteral("_displayRect=") + rectText(m_displayRect);
        if (!m_calibrationWindow.load())
            m_calibrationWindow = new CalibrationWindow(this, tracker());
        CalibrationWindow* window = m_calibrationWindow.load();
        // Brings the window to the primary screen before it is shown.
        window->move(m_displayRect.topLeft());
        const char* mode = m_calibrationMode.c_str();
        // Stays true for the mode SKIP, which succeeds without showing the dialog.
        bool accepted = true;
        // An empty mode, which is also what a null attribute value gives, means H3.
        if (m_calibrationMode.empty() || is(mode, "H3")) {
            accepted = window->runH3();
        } else if (is(mode, "HV5")) {
            window->setHV5Points();
            accepted = window->run();
        } else if (is(mode, "HV9")) {
            window->setHV9Points();
            accepted = window->run();
        } else if (!is(mode, "SKIP")) {
            // A mode that matches none of the names is refused instead of falling back to a
            // default.
            throw tobiisdk::EyeTrackerException(kCalibrationError, "Unrecognized calibration mode.");
        }
        if (!accepted)
            throw tobiisdk::EyeTrackerException(kCalibrationError, "Calibration was cancelled or failed.");
    } catch (const tobiisdk::EyeTrackerException& error) {
        reportTrackerError(error, "calibrate");
        return false;
    }
    return true;
}

bool TobiiEyeTracker::activate(const char*, const char*, int)
{
    const tobiisdk::EyeTracker::pointer_t t = tracker();
    qDebug().noquote() << QStringLiteral("TobiiEyeTracker::activate() _eyeTracker=%1 _fConnected=%2 _mainLoopThread=%3")
                              .arg(pointer(t.get()))
                              .arg(int(m_connected.load()))
                              .arg(pointer(m_mainLoopThread));
    // All three are needed: the tracker may have been dropped by the SDK's thread, and without the
    // main loop no callback would arrive.
    if (!t || !m_connected.load() || !m_mainLoopThread)
        return postError(kNotInitialized, "The eyetracker is not initialized.", "activate");
    // processGazeData scales by this rectangle, so it is read afresh in case the screen has
    // changed since the calibration.
    m_displayRect = primaryScreenRect();
    qDebug().noquote() << QStringLiteral("_displayRect=") + rectText(m_displayRect);
    // The reset comes before tracking starts, so that the first sample meets empty windows and its
    // viewing distance is measured anew.
    m_leftFilter->reset();
    m_rightFilter->reset();
    try {
        t->startTracking();
    } catch (const tobiisdk::EyeTrackerException& error) {
        reportTrackerError(error, "activate");
        return false;
    }
    return true;
}

bool TobiiEyeTracker::deactivate()
{
    const tobiisdk::EyeTracker::pointer_t t = tracker();
    qDebug().noquote() << QStringLiteral("TobiiEyeTracker::deactivate() _eyeTracker=%1 _fConnected=%2 _mainLoopThread=%3")
                              .arg(pointer(t.get()))
                              .arg(int(m_connected.load()))
                              .arg(pointer(m_mainLoopThread));
    // m_connected is not tested as in activate, because disconnect clears it before calling this
    // method.
    if (!t || !m_mainLoopThread)
        return postError(kNotInitialized, "The eyetracker is not initialized.", "deactivate");
    try {
        // Tracking has to stop before the queue is emptied below; otherwise new samples could keep
        // queuing up behind those being handled.
        t->stopTracking();
    } catch (const tobiisdk::EyeTrackerException& error) {
        reportTrackerError(error, "deactivate");
        return false;
    }
    // Gaze that arrived while tracking may still wait in the event queue (a busy run thread takes it
    // late): it belongs to the activation that ends here, with its marker and its fixation filters,
    // not to the next one, whose activation resets the filters.
    if (thread() == QThread::currentThread())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return true;
}

bool TobiiEyeTracker::setMarker(int marker)
{
    // Written into a record when its sample is processed, not when it arrived, so samples still in
    // the queue get the marker set last.
    m_marker = marker;
    return true;
}

bool TobiiEyeTracker::attributeNames(const char* const** names, int* count)
{
    return listEyeTrackerNames(kAttributeNames, names, count);
}

bool TobiiEyeTracker::propertyNames(const char* const** names, int* count)
{
    return listEyeTrackerNames(kPropertyNames, names, count);
}

template <typename Number>
bool TobiiEyeTracker::checkedNumber(const char* value, Number& stored, bool (*inRange)(double), const char* refusal)
{
    bool ok = false;
    const double number = QString::fromUtf8(value ? value : "").trimmed().toDouble(&ok);
    stored = Number(ok ? number : 0.0);
    if (ok && inRange(number))
        return true;
    return postError(kArgumentError, refusal, "setAttributeValue");
}

// The settings that attributes and properties share. They are only stored: connect uses the two
// addresses, configureEyeTracker the rest. The return value says whether the name was one of them,
// so the caller can try its own names next.
bool TobiiEyeTracker::setTrackerSetting(const char* name, const std::string& text)
{
    if (is(name, "hostname"))
        m_hostName = text;
    else if (is(name, "illuminationmode"))
        m_illuminationMode = text;
    else if (is(name, "ipaddress"))
        m_ipAddress = text;
    else if (is(name, "unitname"))
        m_unitName = text;
    else if (is(name, "lowblinkmode"))
        m_lowBlinkMode = QString::fromStdString(text).trimmed().toInt();
    else
        return false;
    return true;
}

// Tries the shared settings first, then the calibration mode and the fixation parameters. The
// latter are checked for their range; the filters read threshold and window length on each use, so
// a change shows at their next recalculation.
bool TobiiEyeTracker::setAttributeValue(const char* name, const char* value)
{
    const std::string text = value ? value : "";
    if (setTrackerSetting(name, text))
        return true;
    if (is(name, "calibrationmode")) {
        m_calibrationMode = text;
    } else if (is(name, "maxfixationtime")) {
        return checkedNumber(value, m_parameters.maxFixationTime, [](double v) { return v > 0.0; },
                             "Out of range value specified for maximum fixation threshold.");
    } else if (is(name, "minfixationtime")) {
        return checkedNumber(value, m_parameters.minFixationTime, [](double v) { return v > 0.0 && v < 500.0; },
                             "Out of range value specified for minimum fixation threshold.");
    } else if (is(name, "fixationwindowlength")) {
        // The lower bound is included and the upper one is not: 10 is accepted, 33.3 is refused.
        return checkedNumber(value, m_parameters.fixationWindowLength, [](double v) { return v >= 10.0 && v < 33.3; },
                             "Out of range value specified for fixation window length.");
    } else if (is(name, "saccadethreshold")) {
        // Both bounds are included, 10 as well as 500.
        return checkedNumber(value, m_parameters.saccadeThreshold, [](double v) { return v >= 10.0 && v <= 500.0; },
                             "Out of range value specified for saccade threshold.");
    } else {
        return postError(kArgumentError, "Invalid attribute name for Tobii eyetracker.", "setAttributeValue");
    }
    return true;
}

bool TobiiEyeTracker::setPropertyValue(const char* name, const char* value)
{
    if (setTrackerSetting(name, value ? value : ""))
        return true;
    // The fixation parameters and the calibration mode can be set as attributes only, so they are
    // refused here.
    return postError(kArgumentError, "Invalid property name for Tobii eyetracker.", "setPropertyValue");
}

bool TobiiEyeTracker::propertyValue(const char* name, char* buffer, std::size_t* length)
{
    // One reference serves the whole call, so the tracker cannot vanish between a test for null
    // and its use.
    const tobiisdk::EyeTracker::pointer_t t = tracker();
    // Maps each name to a remembered point and, through a pointer to member, to the axis to read,
    // so that one loop serves all twelve names.
    const struct
    {
        const char* name;
        const tobiisdk::Point3D* point;
        double tobiisdk::Point3D::*axis;
    } lastValues[] = {
        {"lastlefteyex", &m_lastLeftEye, &tobiisdk::Point3D::x},     {"lastlefteyey", &m_lastLeftEye, &tobiisdk::Point3D::y},
        {"lastlefteyez", &m_lastLeftEye, &tobiisdk::Point3D::z},     {"lastleftgazex", &m_lastLeftGaze, &tobiisdk::Point3D::x},
        {"lastleftgazey", &m_lastLeftGaze, &tobiisdk::Point3D::y},   {"lastleftgazez", &m_lastLeftGaze, &tobiisdk::Point3D::z},
        {"lastrighteyex", &m_lastRightEye, &tobiisdk::Point3D::x},   {"lastrighteyey", &m_lastRightEye, &tobiisdk::Point3D::y},
        {"lastrighteyez", &m_lastRightEye, &tobiisdk::Point3D::z},   {"lastrightgazex", &m_lastRightGaze, &tobiisdk::Point3D::x},
        {"lastrightgazey", &m_lastRightGaze, &tobiisdk::Point3D::y}, {"lastrightgazez", &m_lastRightGaze, &tobiisdk::Point3D::z},
    };
    QString text;
    bool known = true;
    try {
        if (is(name, "generation")) {
            text = t ? QString::fromStdString(t->getUnitInfo().generation) : QString();
        } else if (is(name, "hostname")) {
            text = QString::fromStdString(m_hostName);
        } else if (is(name, "illuminationmode")) {
            // With a tracker the answer is what it reports, or empty if it cannot say; without one
            // it is the stored setting.
            text = t ? readOrEmpty([&t] { return QString::fromStdString(t->getIlluminationMode()); })
                     : QString::fromStdString(m_illuminationMode);
        } else if (is(name, "illuminationmodes")) {
            // The modes come back as one text with commas between them, empty when there is no
            // tracker.
            text = readOrEmpty([&t] {
                QStringList modes;
                if (t) {
                    for (const std::string& mode : t->enumerateIlluminationModes())
                        modes << QString::fromStdString(mode);
                }
                return modes.join(QLatin1Char(','));
            });
        } else if (is(name, "ipaddress")) {
            text = QString::fromStdString(m_ipAddress);
        } else if (is(name, "lowblinkmode")) {
            text = t ? readOrEmpty([&t] { return QString::number(t->getLowblinkMode()); }) : QString::number(m_lowBlinkMode);
        } else if (is(name, "maxfixationtime")) {
            // At most two decimals, with trailing zeros dropped: the default of 400 reads "400".
            text = numberText(m_parameters.maxFixationTime, 2);
        } else if (is(name, "minfixationtime")) {
            text = numberText(m_parameters.minFixationTime, 2);
        } else if (is(name, "fixationwindowlength")) {
            text = numberText(m_parameters.fixationWindowLength, 2);
        } else if (is(name, "saccadethreshold")) {
            text = numberText(m_parameters.saccadeThreshold, 2);
        } else if (is(name, "model")) {
            text = t ? QString::fromStdString(t->getUnitInfo().model) : QString();
        } else if (is(name, "serialnumber")) {
            text = t ? QString::fromStdString(t->getUnitInfo().serialNumber) : QString();
        } else if (is(name, "unitname")) {
            text = t ? QString::fromStdString(t->getUnitName()) : QString::fromStdString(m_unitName);
        } else if (is(name, "version")) {
            text = t ? QString::fromStdString(t->getUnitInfo().firmwareVersion) : QString();
        } else {
            known = false;
            for (const auto& value : lastValues) {
                if (is(name, value.name)) {
                    // These points stem from the last sample that processGazeData judged valid.
                    text = numberText((*value.point).*value.axis, 2);
                    known = true;
                    break;
                }
            }
        }
    } catch (const tobiisdk::EyeTrackerException& error) {
        // Reached by the direct queries, such as the unit's information; those inside readOrEmpty
        // give an empty text instead.
        reportTrackerError(error, "propertyValue");
        return false;
    }
    // An unknown name is refused without a message to the host.
    if (!known)
        return false;
    return copyText(text.toUtf8(), buffer, length);
}

bool TobiiEyeTracker::resetData()
{
    return true;
}

float TobiiEyeTracker::frameRate()
{
    // The rate read at connection while there is a tracker, otherwise the one asked for.
    // configureEyeTracker divides by this value, and by then the tracker's rate has been read.
    return tracker() ? m_currentFrameRate : m_requestedFrameRate.load();
}

bool TobiiEyeTracker::setFrameRate(float rate)
{
    // Takes effect at the next connection, when configureEyeTracker sends it; 0 leaves the
    // tracker's own rate.
    m_requestedFrameRate = rate;
    return true;
}

const float* TobiiEyeTracker::frameRates(int* count)
{
    const tobiisdk::EyeTracker::pointer_t t = tracker();
    // The list is read once and then kept, also after the tracker is gone. A failed read leaves
    // the flag unset, so the next call asks again.
    if (!m_frameRateListRead && t) {
        try {
            m_frameRateList = t->enumerateFrameRates();
            m_frameRateListRead = true;
        } catch (const tobiisdk::EyeTrackerException& error) {
            reportTrackerError(error, "frameRates");
        }
    }
    if (count)
        *count = m_frameRateListRead ? int(m_frameRateList.size()) : 0;
    // The array belongs to this object and must not be freed by the caller. With no rates the
    // result is null and the count 0.
    return m_frameRateListRead && !m_frameRateList.empty() ? m_frameRateList.data() : nullptr;
}

bool TobiiEyeTracker::setDisplayInfo(int width, int height, double widthMm, double heightMm)
{
    // Used at the next connection to work out the pixel density; changing the sizes later does not
    // alter the current one.
    m_displayWidth = width;
    m_displayHeight = height;
    m_displayWidthMm = widthMm;
    m_displayHeightMm = heightMm;
    return true;
}

bool TobiiEyeTracker::deliversGazeData()
{
    return true;
}

bool TobiiEyeTracker::showImage(const char*)
{
    return true;
}

bool TobiiEyeTracker::stimulusOnset(const char*, const char*, int, int, int, int)
{
    return true;
}

bool TobiiEyeTracker::response(const char*, bool)
{
    return true;
}

// ---- Gaze ----

void TobiiEyeTracker::handleGazeData(tobiisdk::GazeDataItem::pointer_t item)
{
    // Runs on the SDK's thread. While the calibration window is showing, its samples go there
    // alone and the host gets none; otherwise the signal queues them for processGazeData.
    CalibrationWindow* window = m_calibrationWindow.load();
    if (window && window->isShowing()) {
        window->handOverGaze(*item);
        return;
    }
    emit gazeDataReceived(std::move(item));
}

// Turns one sample into the host's record on this object's own thread. Samples that are not valid
// are posted too, with valid set to false, but they neither reach the filters nor change the
// remembered points.
void TobiiEyeTracker::processGazeData(tobiisdk::GazeDataItem::pointer_t item)
{
    if (!item)
        return;
    vortelan::EYETRACKERMSG record;
    record.timestamp = std::int64_t(item->timestamp);
    record.marker = m_marker;
    record.flags = 1;
    record.leftValidity = std::int32_t(item->leftValidity);
    record.rightValidity = std::int32_t(item->rightValidity);
    const double width = m_displayRect.width();
    const double height = m_displayRect.height();
    // Fractions of the screen become pixels: 0.25 of 1920 is 480. A negative value is passed on
    // unscaled, so -1 stays -1.
    auto scaled = [](double fraction, double size) { return fraction >= 0.0 ? fraction * size : fraction; };
    record.leftX = scaled(item->leftGazePoint2d.x, width);
    record.leftY = scaled(item->leftGazePoint2d.y, height);
    record.rightX = scaled(item->rightGazePoint2d.x, width);
    record.rightY = scaled(item->rightGazePoint2d.y, height);
    // The tracker gives one diameter per eye, which serves as both width and height.
    record.leftPupilWidth = record.leftPupilHeight = item->leftPupilDiameter;
    record.rightPupilWidth = record.rightPupilHeight = item->rightPupilDiameter;

    const int l = record.leftValidity;
    const int r = record.rightValidity;
    record.valid = true;
    // Certain pairs of validity decide the gaze point: equal codes of 0 or 2 average both eyes, 0
    // with 4 or 1 with 3 takes the eye with the lower code. Other pairs, such as 1 and 1, make the
    // sample invalid.
    if ((l == 0 && r == 0) || (l == 2 && r == 2)) {
        record.gazeX = (record.leftX + record.rightX) / 2.0;
        record.gazeY = (record.leftY + record.rightY) / 2.0;
    } else if ((l == 0 && r == 4) || (l == 1 && r == 3)) {
        record.gazeX = record.leftX;
        record.gazeY = record.leftY;
    } else if ((l == 4 && r == 0) || (l == 3 && r == 1)) {
        record.gazeX = record.rightX;
        record.gazeY = record.rightY;
    } else {
        record.valid = false;
    }
    if (record.valid) {
        // Must be stored before processEvent, which measures the viewing distance from these
        // members.
        m_lastLeftGaze = item->leftGazePoint3d;
        m_lastRightGaze = item->rightGazePoint3d;
        m_lastLeftEye = item->leftEyePosition3d;
        m_lastRightEye = item->rightEyePosition3d;
        processEvent(record);
    }
    if (instance && instance->m_host)
        instance->m_host->postEvent(&record);
}

// Feeds both eyes' filters and adds their fixations to the record. It expects the pixel positions,
// validities and gaze point to be filled in already.
void TobiiEyeTracker::processEvent(vortelan::EYETRACKERMSG& record)
{
    // The distance comes before the sample, so that the sample is judged by the threshold of its
    // own viewing distance.
    m_leftFilter->updateViewingDistance(m_lastLeftEye.x, m_lastLeftEye.y, m_lastLeftEye.z, m_lastLeftGaze.x,
                                        m_lastLeftGaze.y, m_lastLeftGaze.z);
    m_rightFilter->updateViewingDistance(m_lastRightEye.x, m_lastRightEye.y, m_lastRightEye.z, m_lastRightGaze.x,
                                         m_lastRightGaze.y, m_lastRightGaze.z);
    record.leftHasFixation = m_leftFilter->addSample(record.leftX, record.leftY, record.timestamp, record.leftValidity);
    // The window's centre is recorded whether or not the eye has a fixation; leftHasFixation tells
    // which it is.
    record.leftFixationX = m_leftFilter->windowCentre().x;
    record.leftFixationY = m_leftFilter->windowCentre().y;
    record.leftFixationStart = m_leftFilter->windowCentre().time;
    record.rightHasFixation = m_rightFilter->addSample(record.rightX, record.rightY, record.timestamp, record.rightValidity);
    record.rightFixationX = m_rightFilter->windowCentre().x;
    record.rightFixationY = m_rightFilter->windowCentre().y;
    record.rightFixationStart = m_rightFilter->windowCentre().time;
    if (!record.leftHasFixation && !record.rightHasFixation)
        return;
    // Added to the 1 set for gaze, so a record with a fixation carries 3.
    record.flags |= 2;
    record.hasFixation = true;
    const bool left = !m_leftFilter->windowEmpty();
    const bool right = !m_rightFilter->windowEmpty();
    // One fixating eye is enough to get here, but the position averages both eyes whenever both
    // windows hold points: centres at 800 and 820 give 810. The start times are averaged in the
    // same way.
    if (left && right) {
        record.fixationX = (record.leftFixationX + record.rightFixationX) / 2.0;
        record.fixationY = (record.leftFixationY + record.rightFixationY) / 2.0;
        record.fixationStart = (record.leftFixationStart + record.rightFixationStart) / 2;
    } else if (left) {
        record.fixationX = record.leftFixationX;
        record.fixationY = record.leftFixationY;
        record.fixationStart = record.leftFixationStart;
    } else if (right) {
        record.fixationX = record.rightFixationX;
        record.fixationY = record.rightFixationY;
        record.fixationStart = record.rightFixationStart;
    } else {
        record.fixationX = record.gazeX;
        record.fixationY = record.gazeY;
        record.fixationStart = record.timestamp;
    }
}

namespace {

// An export's body: the SDK's own failures are logged with their code.
template <typename Body>
bool guardedTobiiEntry(const char* entry, Body body)
{
    // The SDK's exceptions are caught inside the guard, where their code is still known. The
    // caller gets false and no exception.
    return vortelan::guardedEntry(entry, [entry, &body] {
        try {
            return body();
        } catch (const tobiisdk::EyeTrackerException& ex) {
            qWarning("%s: Caught tobiisdk::EyeTrackerException ex.what()=%s ex.code()=%d", entry, ex.what(), int(ex.code()));
            return false;
        }
    });
}

} // namespace

// The bodies of the library's two exports (TobiiExports.cpp), apart from them so that the tests, which
// link these objects beside other plug-ins' objects, call them without a clash of C names.
bool createEyeTracker(IVTEyeTracker** eyeTracker)
{
    qDebug().noquote() << QStringLiteral("CreateEyeTracker(%1) instance()=%2")
                              .arg(quintptr(eyeTracker), 0, 16)
                              .arg(quintptr(TobiiEyeTracker::instance), 0, 16);
    return guardedTobiiEntry("CreateEyeTracker", [eyeTracker] {
        // The constructor sets instance itself, so the result of new needs no storing. A second
        // call hands out the same object again, and a single destroy then ends it for both
        // callers.
        if (!TobiiEyeTracker::instance)
            new TobiiEyeTracker();
        qDebug().noquote() << QStringLiteral("tobiiplugin::TobiiEyeTracker::instance()=%1 instance=%2")
                                  .arg(quintptr(TobiiEyeTracker::instance), 0, 16)
                                  .arg(quintptr(TobiiEyeTracker::instance), 0, 16);
        // A null argument still creates the instance; there is just nowhere to return it.
        if (eyeTracker)
            *eyeTracker = TobiiEyeTracker::instance ? static_cast<IVTEyeTracker*>(TobiiEyeTracker::instance) : nullptr;
        qDebug().noquote() << QStringLiteral("tobiiplugin::TobiiEyeTracker::instance()=%1 *eyeTracker=%2")
                                  .arg(quintptr(TobiiEyeTracker::instance), 0, 16)
                                  .arg(quintptr(eyeTracker ? *eyeTracker : nullptr), 0, 16);
        return true;
    });
}

bool destroyEyeTracker(IVTEyeTracker* eyeTracker)
{
    qDebug().noquote() << QStringLiteral("DestroyEyeTracker(%1) instance()=%2")
                              .arg(quintptr(eyeTracker), 0, 16)
                              .arg(quintptr(TobiiEyeTracker::instance), 0, 16);
    return guardedTobiiEntry("DestroyEyeTracker", [eyeTracker] {
        TobiiEyeTracker* object = TobiiEyeTracker::instance;
        // Only the pointer that createEyeTracker gave out is accepted. The cast makes both sides
        // addresses of the interface part, which can differ from the address of the object. After
        // the deletion instance is null, so a second call with the old pointer returns false
        // without touching it.
        if (!object || !eyeTracker || eyeTracker != static_cast<IVTEyeTracker*>(object))
            return false;
        delete object;
        qDebug() << "Deleted TobiiEyeTracker";
        return true;
    });
}

} // namespace tobiiplugin

/*
 * Runs an eye tracker interface on top of one shared Simulation object, which supplies the
 * configuration and decides which operations fail. A MainLoop holds timed tasks, and the browser,
 * gaze, calibration and connection callbacks run as tasks on it, so nothing is delivered until
 * some thread is inside run(). A browser or an address leads to a factory, and the factory creates
 * an EyeTracker around a TrackerState. Tasks hold that state weakly and check it again when they
 * run, so a tracker may be stopped or destroyed while its tasks are still queued. Its mutex is not
 * recursive, so listener lists are copied under it and called after it is released.
 */
#include "platform/eyetracking/tobii/TobiiSdk.h"

#include "platform/eyetracking/tobii/TobiiSimulation.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

namespace platform {
namespace tobii {

namespace {

// Microseconds on the steady clock, which does not jump when the system time is set. Task due
// times and gaze timestamps share this clock, so they can be compared with each other but not with
// wall-clock time.
std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool hasBackend()
{
    Simulation::instance().loadFromEnvironmentOnce();
    return Simulation::instance().installed();
}

bool backendRequested()
{
    Simulation::instance().loadFromEnvironmentOnce();
    return Simulation::instance().requested();
}

void init()
{
    // The missing backend is reported before any configured failure of "init", and this check also
    // triggers the one-time load from the environment.
    if (!hasBackend())
        throw EyeTrackerException(errorNoBackend, "The Tobii eye tracker library is not available.");
    Simulation::instance().failIfAsked("init");
}

// ---- Main loop ----

// Timed tasks in due order; equal times keep their posting order.
struct LoopCore
{
    // Guards tasks and quit. It is never held while a task runs.
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by due time in nowUs() microseconds, so begin() is the next task to run.
    std::multimap<std::int64_t, std::function<void()>> tasks;
    bool quit = false;
};

MainLoop::MainLoop() : m_core(std::make_shared<LoopCore>()) {}

MainLoop::~MainLoop() = default;

MainLoop::pointer_t MainLoop::create()
{
    Simulation::instance().failIfAsked("createMainLoop");
    return pointer_t(new MainLoop());
}

// Runs tasks on the calling thread until quit() is seen. Quit is tested before each task, so a
// task already running is finished, but those still queued are dropped, even if they are due.
void MainLoop::run()
{
    // The core outlives this object for as long as the loop runs: a loop that is never told to quit
    // must not wait on a destroyed condition.
    std::shared_ptr<LoopCore> core = m_core;
    std::unique_lock<std::mutex> lock(core->mutex);
    for (;;) {
        // A quit that is being ignored stays set, so the loop ends once the simulation stops
        // ignoring it. The waits below last 50 ms at most, which bounds how long an idle loop
        // takes to notice that change, as nothing signals the condition for it.
        if (core->quit && !Simulation::instance().loopsIgnoreQuit())
            break;
        if (core->tasks.empty()) {
            core->wake.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        const auto first = core->tasks.begin();
        const std::int64_t now = nowUs();
        if (first->first > now) {
            // Sleeps until the first task is due or for 50 ms, whichever is shorter: a task due in
            // 8000 us waits 8 ms, one due in 2 s is looked at again every 50 ms. An earlier task
            // posted meanwhile wakes the loop, which then picks the new first entry.
            core->wake.wait_for(lock, std::chrono::microseconds(std::min<std::int64_t>(first->first - now, 50000)));
            continue;
        }
        // The task is taken out of the map before the lock is released, since other threads may
        // change the map while it runs. Running it unlocked lets it call post() or quit() on this
        // same loop without deadlock.
        std::function<void()> task = std::move(first->second);
        core->tasks.erase(first);
        lock.unlock();
        task();
        lock.lock();
    }
    // Leaves the core empty and ready for another run(). Because the flag is cleared here and not
    // on entry, a quit() that comes before run() still takes effect: that run returns at once and
    // discards what was posted.
    core->tasks.clear();
    core->quit = false;
}

void MainLoop::quit()
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    m_core->quit = true;
    m_core->wake.notify_all();
}

void MainLoop::post(std::function<void()> fn, std::int64_t delayUs)
{
    std::lock_guard<std::mutex> lock(m_core->mutex);
    // A negative delay counts as zero, so overdue work runs as soon as possible, though after
    // tasks that were due earlier.
    m_core->tasks.emplace(nowUs() + std::max<std::int64_t>(delayUs, 0), std::move(fn));
    m_core->wake.notify_all();
}

// ---- Browser, info, factory ----

EyeTrackerInfo::EyeTrackerInfo(std::string address, std::string representation)
    : m_address(std::move(address)), m_representation(std::move(representation))
{
}

EyeTrackerFactory::pointer_t EyeTrackerInfo::getFactory() const
{
    Simulation::instance().failIfAsked("getFactory");
    return std::make_shared<EyeTrackerFactory>(m_address, m_representation);
}

EyeTrackerBrowser::EyeTrackerBrowser(MainLoop::pointer_t loop)
    : m_loop(std::move(loop)), m_generation(std::make_shared<int>(0))
{
}

EyeTrackerBrowser::pointer_t EyeTrackerBrowser::create(MainLoop::pointer_t loop)
{
    if (!loop)
        throw EyeTrackerException(errorInvalidArgument, "No main loop.");
    Simulation::instance().failIfAsked("createBrowser");
    return std::make_shared<EyeTrackerBrowser>(std::move(loop));
}

void EyeTrackerBrowser::addEventListener(Listener listener)
{
    m_listeners.push_back(std::move(listener));
}

// Posts one task for each configured tracker, all with the same delay, so they are reported in
// configuration order. Listeners are looked up when the task runs, so one added after start() but
// before the delay has passed is still told. The browser must be owned by a shared_ptr, as
// create() arranges, or shared_from_this() fails.
void EyeTrackerBrowser::start()
{
    Simulation& simulation = Simulation::instance();
    simulation.failIfAsked("startBrowser");
    simulation.countBrowse();
    const SimulationConfig config = simulation.config();
    const std::weak_ptr<EyeTrackerBrowser> self = shared_from_this();
    const int generation = *m_generation;
    for (const SimulatedTrackerAddress& tracker : config.browsed) {
        m_loop->post(
            [self, generation, tracker] {
                const std::shared_ptr<EyeTrackerBrowser> browser = self.lock();
                // Drops the report if the browser is gone or stop() was called since this start.
                // After a stop and a new start, only the tasks of the new start match the
                // generation.
                if (!browser || *browser->m_generation != generation)
                    return;
                const auto info = std::make_shared<EyeTrackerInfo>(tracker.address, tracker.representation);
                for (const Listener& listener : browser->m_listeners)
                    listener(TRACKER_FOUND, info);
            },
            std::int64_t(config.browseDelayMs) * 1000);
    }
}

void EyeTrackerBrowser::stop()
{
    Simulation::instance().failIfAsked("stopBrowser");
    // Queued reports are not removed from the loop; they find a different generation and do
    // nothing.
    ++*m_generation;
}

EyeTrackerFactory::EyeTrackerFactory(std::string address, std::string representation)
    : m_address(std::move(address)), m_representation(std::move(representation))
{
}

EyeTrackerFactory::pointer_t EyeTrackerFactory::createForAddress(const std::string& address)
{
    Simulation::instance().failIfAsked("createForAddress");
    return std::make_shared<EyeTrackerFactory>(address, "tet-tcp://" + address);
}

std::string EyeTrackerFactory::getRepresentation() const
{
    return m_representation;
}

// ---- The simulated tracker ----

struct TrackerState : std::enable_shared_from_this<TrackerState>
{
    // Set before the state is shared and not changed afterwards, so it is used without the mutex.
    MainLoop::pointer_t loop;
    std::string address;
    std::mutex mutex;
    // This tracker's own copy, taken when it was created. Setting a frame rate or unit name here
    // changes neither the shared simulation nor another tracker.
    SimulationConfig config;
    std::vector<EyeTracker::ConnectionErrorListener> errorListeners;
    std::vector<EyeTracker::GazeDataListener> gazeListeners;
    std::vector<EyeTracker::FrameRateListener> rateListeners;
    bool tracking = false;
    // Bumped at every start and stop, so that the emitter of an earlier tracking ends.
    int trackingGeneration = 0;
    std::int64_t trackingStartUs = 0;
    // Position in the configured point codes of the result for the next calibration point.
    std::size_t nextPointCode = 0;
    std::vector<Point2D> calibrationPoints;
    // Never goes back to false: a lost tracker stays lost, and a new connection needs a new
    // EyeTracker.
    bool lost = false;
    QPointer<QTimer> mouseTimer;
    // Written by the GUI thread's timer and read by the loop thread, hence atomic. The value is a
    // fraction of the screen, and 0.5 keeps the gaze at the centre until the first reading.
    std::atomic<double> mouseX{0.5};
    std::atomic<double> mouseY{0.5};

    // Queues a single sample; emitSample() queues the one after it, so a tracking run is a chain
    // of tasks. Must be called without the mutex, which it takes itself.
    void scheduleSample(int generation, std::int64_t sampleIndex)
    {
        float rate;
        std::int64_t start;
        {
            std::lock_guard<std::mutex> lock(mutex);
            rate = config.frameRate;
            start = trackingStartUs;
        }
        // Also avoids dividing by zero below. With nothing posted the chain ends, and only another
        // startTracking() begins a new one.
        if (rate <= 0.0f)
            return;
        // Counted from the start of tracking and not from the previous sample, so delays and
        // rounding do not add up. At 60 Hz sample 3 is due 3 * 1000000 / 60 = 50000 us after the
        // start, however late sample 2 ran.
        const std::int64_t dueUs = start + std::int64_t(double(sampleIndex) * 1e6 / double(rate));
        const std::weak_ptr<TrackerState> self = shared_from_this();
        loop->post(
            [self, generation, sampleIndex, dueUs] {
                if (const std::shared_ptr<TrackerState> state = self.lock())
                    state->emitSample(generation, sampleIndex, dueUs);
            },
            dueUs - nowUs());
    }

    // Works out the gaze for one sample, tells the listeners and queues the next sample. Each
    // early return ends the chain, because the call that continues it is the last line.
    void emitSample(int generation, std::int64_t sampleIndex, std::int64_t dueUs)
    {
        GazeWaypoint point;
        std::vector<EyeTracker::GazeDataListener> listeners;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!tracking || trackingGeneration != generation || lost)
                return;
            // Uses the due time, not the current time, so a loop that runs late still produces the
            // same sequence of gaze positions. The item's timestamp, by contrast, is the moment of
            // sending.
            const std::int64_t elapsedUs = dueUs - trackingStartUs;
            switch (config.gazeSource) {
            case SimulationConfig::GazeSource::Injected:
                // Nothing is generated for this source; gaze reaches the listeners through
                // Simulation::emitGaze() instead.
                return;
            case SimulationConfig::GazeSource::Circle:
                point = circleGaze(elapsedUs);
                break;
            case SimulationConfig::GazeSource::Mouse:
                // The circle's first point fills in the fields other than the two eye positions,
                // which are then replaced by the mouse position.
                point = circleGaze(0);
                point.left = point.right = Point2D{mouseX.load(), mouseY.load()};
                break;
            case SimulationConfig::GazeSource::Path:
                if (config.path.empty())
                    return;
                // Picks the last waypoint whose time has come, which needs the path sorted by ms.
                // With waypoints at 0, 100 and 250 ms, an elapsed 120000 us passes 0 and 100000,
                // stops at 250000 and keeps the second. Before the first waypoint's time the first
                // is used, and after the last one the last is held.
                point = config.path.front();
                for (const GazeWaypoint& waypoint : config.path) {
                    if (std::int64_t(waypoint.ms) * 1000 > elapsedUs)
                        break;
                    point = waypoint;
                }
                break;
            }
            listeners = gazeListeners;
        }
        const GazeDataItem::pointer_t item = gazeItem(point, std::uint64_t(nowUs()));
        for (const EyeTracker::GazeDataListener& listener : listeners)
            listener(item);
        // Queued only after the listeners return, so slow listeners cannot pile up samples. If one
        // of them stopped the tracking, the new task fails the generation check and ends there.
        scheduleSample(generation, sampleIndex + 1);
    }

    // The mouse is read on the GUI thread, where the cursor lives.
    void startMouse()
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        const std::weak_ptr<TrackerState> self = shared_from_this();
        // Qt runs the function at once when the caller is already on the application's thread and
        // queues it there otherwise. Without an application object the position just stays at its
        // initial centre.
        QMetaObject::invokeMethod(application, [self, application] {
            const std::shared_ptr<TrackerState> state = self.lock();
            // Repeated starts share one timer. The QPointer becomes null by itself when the timer
            // is deleted, which allows a later start to create another.
            if (!state || state->mouseTimer)
                return;
            auto* timer = new QTimer(application);
            timer->setInterval(5);
            QObject::connect(timer, &QTimer::timeout, timer, [self] {
                const std::shared_ptr<TrackerState> state = self.lock();
                QScreen* screen = QGuiApplication::primaryScreen();
                if (!state || !screen)
                    return;
                const QRect area = screen->geometry();
                const QPoint at = QCursor::pos(screen);
                // The screen's origin is subtracted because it need not be zero on a desktop with
                // several screens: with left 1920 and width 1920, a cursor at x 2880 gives 0.5. A
                // cursor on another screen gives a value below 0 or above 1. The lower bound of 1
                // avoids dividing by an empty size.
                state->mouseX = double(at.x() - area.left()) / std::max(1, area.width());
                state->mouseY = double(at.y() - area.top()) / std::max(1, area.height());
            });
            timer->start();
            state->mouseTimer = timer;
        });
    }

    // Its callers hold the mutex, and the posted function may run immediately on the GUI thread,
    // so neither may lock it.
    void stopMouse()
    {
        QPointer<QTimer> timer = mouseTimer;
        if (timer)
            QMetaObject::invokeMethod(timer, [timer] {
                if (timer)
                    timer->deleteLater();
            });
    }

    // Marks the connection lost: the error listeners to tell, none when it was lost already.
    std::vector<EyeTracker::ConnectionErrorListener> loseConnection()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An empty result can also mean that no listener was registered; the connection is marked
        // lost all the same.
        if (lost)
            return {};
        lost = true;
        tracking = false;
        return errorListeners;
    }

    // An operation on the tracker's settings, which fails as asked or once the connection is lost.
    template <typename Operation>
    auto withConfig(const char* operation, Operation op)
    {
        // Must come before the lock, because failIfLost() takes the same mutex and releases it
        // again. The operation then runs under the lock, so it may only touch the config it is
        // given; if it throws, the lock is released and the exception reaches the caller.
        failIfLost(operation);
        std::lock_guard<std::mutex> lock(mutex);
        return op(config);
    }

    void failIfLost(const char* operation)
    {
        // A failure configured for this operation takes precedence over the lost connection.
        Simulation::instance().failIfAsked(operation);
        std::lock_guard<std::mutex> lock(mutex);
        if (lost)
            throw EyeTrackerException(errorNotConnected, "The eye tracker is not connected.");
    }
};

EyeTracker::pointer_t EyeTrackerFactory::createEyeTracker(MainLoop::pointer_t loop)
{
    Simulation& simulation = Simulation::instance();
    simulation.failIfAsked("createEyeTracker");
    if (!loop)
        throw EyeTrackerException(errorInvalidArgument, "No main loop.");
    const SimulationConfig config = simulation.config();
    // An empty list accepts any address. Otherwise the list must hold this exact address or "*".
    bool connects = config.connects.empty();
    for (const std::string& address : config.connects)
        connects = connects || address == "*" || address == m_address;
    if (!connects)
        throw EyeTrackerException(errorConnectionFailed, "Failed to connect to the eye tracker at '" + m_address + "'.");
    auto state = std::make_shared<TrackerState>();
    state->loop = loop;
    state->address = m_address;
    state->config = config;
    // The simulation keeps only a weak reference, so registering does not prolong the tracker's
    // life.
    simulation.addTracker(state);
    // A negative time means no planned connection loss, while 0 loses the connection as soon as
    // the loop gets to it. The task does nothing if the tracker is gone or already lost by then.
    if (config.connectionErrorAfterMs >= 0) {
        const std::weak_ptr<TrackerState> weak = state;
        const std::uint32_t code = config.connectionErrorCode;
        loop->post(
            [weak, code] {
                if (const std::shared_ptr<TrackerState> lost = weak.lock())
                    for (const auto& listener : lost->loseConnection())
                        listener(code);
            },
            std::int64_t(config.connectionErrorAfterMs) * 1000);
    }
    return std::make_shared<EyeTracker>(state);
}

EyeTracker::EyeTracker(std::shared_ptr<TrackerState> state) : m_state(std::move(state)) {}

// A running task or a control call may still hold the state for a moment, so the state is marked
// as stopped and lost rather than just released. A sample that is checked afterwards is dropped,
// and a planned connection error finds no listeners to tell.
EyeTracker::~EyeTracker()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->tracking = false;
    ++m_state->trackingGeneration;
    m_state->lost = true;
    m_state->stopMouse();
}

float EyeTracker::getFrameRate()
{
    return m_state->withConfig("getFrameRate", [](SimulationConfig& c) { return c.frameRate; });
}

void EyeTracker::setFrameRate(float rate)
{
    m_state->withConfig("setFrameRate", [rate](SimulationConfig& c) {
        // The rate must equal a listed one exactly; otherwise the old rate stays. Rate listeners
        // are not told of a change made here, only of one made by Simulation::changeFrameRate().
        if (std::find(c.frameRates.begin(), c.frameRates.end(), rate) == c.frameRates.end())
            throw EyeTrackerException(errorInvalidArgument, "The frame rate is not supported.");
        c.frameRate = rate;
    });
}

std::vector<float> EyeTracker::enumerateFrameRates()
{
    return m_state->withConfig("enumerateFrameRates", [](SimulationConfig& c) { return c.frameRates; });
}

std::uint32_t EyeTracker::getLowblinkMode()
{
    return m_state->withConfig("getLowblinkMode", [](SimulationConfig& c) { return c.lowBlinkMode; });
}

void EyeTracker::setLowblinkMode(std::uint32_t mode)
{
    m_state->withConfig("setLowblinkMode", [mode](SimulationConfig& c) { c.lowBlinkMode = mode; });
}

void EyeTracker::setUnitName(const std::string& name)
{
    m_state->withConfig("setUnitName", [&name](SimulationConfig& c) { c.unitName = name; });
}

std::string EyeTracker::getUnitName()
{
    return m_state->withConfig("getUnitName", [](SimulationConfig& c) { return c.unitName; });
}

std::string EyeTracker::getIlluminationMode()
{
    return m_state->withConfig("getIlluminationMode", [](SimulationConfig& c) { return c.illuminationMode; });
}

void EyeTracker::setIlluminationMode(const std::string& mode)
{
    m_state->withConfig("setIlluminationMode", [&mode](SimulationConfig& c) {
        if (std::find(c.illuminationModes.begin(), c.illuminationModes.end(), mode) == c.illuminationModes.end())
            throw EyeTrackerException(errorInvalidArgument, "The illumination mode is not supported.");
        c.illuminationMode = mode;
    });
}

std::vector<std::string> EyeTracker::enumerateIlluminationModes()
{
    return m_state->withConfig("enumerateIlluminationModes", [](SimulationConfig& c) { return c.illuminationModes; });
}

UnitInfo EyeTracker::getUnitInfo()
{
    return m_state->withConfig("getUnitInfo", [](SimulationConfig& c) { return c.unit; });
}

// A listener added after the connection was lost is accepted but never called, since the loss is
// reported once.
void EyeTracker::addConnectionErrorListener(ConnectionErrorListener listener)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->errorListeners.push_back(std::move(listener));
}

void EyeTracker::addGazeDataReceivedListener(GazeDataListener listener)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Takes effect from the next sample, because the list is copied anew for each one.
    m_state->gazeListeners.push_back(std::move(listener));
}

void EyeTracker::addFrameRateChangedListener(FrameRateListener listener)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->rateListeners.push_back(std::move(listener));
}

void EyeTracker::startTracking()
{
    m_state->failIfLost("startTracking");
    int generation;
    bool mouse;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->tracking = true;
        // Starting while already tracking replaces the earlier chain: its next sample sees another
        // generation and ends, so samples are not doubled.
        generation = ++m_state->trackingGeneration;
        m_state->trackingStartUs = nowUs();
        mouse = m_state->config.gazeSource == SimulationConfig::GazeSource::Mouse;
    }
    if (mouse)
        m_state->startMouse();
    // Called after the lock is released, as it locks the mutex itself. Sample 0 is due at the
    // start time, so it is sent as soon as the loop is free.
    m_state->scheduleSample(generation, 0);
}

void EyeTracker::stopTracking()
{
    m_state->failIfLost("stopTracking");
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->tracking = false;
    ++m_state->trackingGeneration;
    m_state->stopMouse();
}

void EyeTracker::startCalibration()
{
    m_state->failIfLost("startCalibration");
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Points and result codes both begin again, so each calibration goes through the configured
    // codes from the first.
    m_state->calibrationPoints.clear();
    m_state->nextPointCode = 0;
}

void EyeTracker::addCalibrationPoint(const Point2D& point, Completion completion)
{
    m_state->failIfLost("addCalibrationPoint");
    // Read from the shared simulation at each call, not from the tracker's own copy, so codes
    // changed after connecting still apply.
    const std::vector<std::uint32_t> codes = Simulation::instance().config().pointCodes;
    std::uint32_t code = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->calibrationPoints.push_back(point);
        // Codes are used up in call order, and further points succeed with 0. With codes 0 and 5,
        // the first point completes with 0, the second with 5 and the third with 0. The point is
        // stored whatever its code.
        if (m_state->nextPointCode < codes.size())
            code = codes.at(m_state->nextPointCode);
        ++m_state->nextPointCode;
    }
    Simulation::instance().recordPoint(point);
    // Completes on the loop thread after 20 ms. The task holds only the callback and the code, so
    // the callback is called even if the tracker has been destroyed meanwhile.
    m_state->loop->post([completion, code] { completion(code); }, 20000);
}

void EyeTracker::computeCalibration(Completion completion)
{
    m_state->failIfLost("computeCalibration");
    const SimulationConfig config = Simulation::instance().config();
    const std::uint32_t code = config.computeCode;
    const int delayMs = config.computeDelayMs;
    Simulation::instance().countCompute();
    m_state->loop->post([completion, code] { completion(code); }, std::int64_t(delayMs) * 1000);
}

// Returns a copy of the points added since the last startCalibration(), whether or not a
// calibration was computed.
Calibration::pointer_t EyeTracker::getCalibration()
{
    m_state->failIfLost("getCalibration");
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto calibration = std::make_shared<Calibration>();
    calibration->points = m_state->calibrationPoints;
    return calibration;
}

// ---- The control object's side that reaches into the trackers ----

std::vector<std::shared_ptr<TrackerState>> Simulation::liveTrackers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<TrackerState>> live;
    // Returns owning pointers, so each state outlives the caller's work on it after m_mutex is
    // released. Entries of destroyed trackers are skipped.
    for (const std::weak_ptr<TrackerState>& weak : m_trackers)
        if (const std::shared_ptr<TrackerState> state = weak.lock())
            live.push_back(state);
    return live;
}

namespace {

// Runs the work on the tracker's loop and waits until it ran.
void runOnLoop(TrackerState& state, std::function<void()> work)
{
    // Shared because std::function needs a copyable callable and a promise can only be moved. It
    // also keeps the promise alive for a task that runs after the wait below has given up.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    state.loop->post([work, done] {
        work();
        done->set_value();
    });
    // Gives up after 10 s, so a loop that is not running cannot block the caller for good. Calling
    // this from the loop's own thread would use up that whole time, as the task cannot start until
    // the caller returns. If the loop ends and discards the task, the abandoned promise ends the
    // wait early.
    ran.wait_for(std::chrono::seconds(10));
}

} // namespace

// Delivers one item to every connected tracker in turn, waiting for each loop before going on. It
// does not ask whether tracking was started, and all listeners receive the same shared copy.
void Simulation::emitGaze(const GazeDataItem& item)
{
    const auto copy = std::make_shared<GazeDataItem>(item);
    for (const std::shared_ptr<TrackerState>& state : liveTrackers()) {
        std::vector<EyeTracker::GazeDataListener> listeners;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->lost)
                continue;
            listeners = state->gazeListeners;
        }
        runOnLoop(*state, [listeners, copy] {
            for (const EyeTracker::GazeDataListener& listener : listeners)
                listener(copy);
        });
    }
}

void Simulation::changeFrameRate(float rate)
{
    for (const std::shared_ptr<TrackerState>& state : liveTrackers()) {
        std::vector<EyeTracker::FrameRateListener> listeners;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Set without comparing it with the supported rates. A running chain uses the new rate
            // when it schedules its next sample.
            state->config.frameRate = rate;
            listeners = state->rateListeners;
        }
        runOnLoop(*state, [listeners, rate] {
            for (const EyeTracker::FrameRateListener& listener : listeners)
                listener(rate);
        });
    }
}

void Simulation::injectConnectionError(std::uint32_t code)
{
    for (const std::shared_ptr<TrackerState>& state : liveTrackers()) {
        const std::vector<EyeTracker::ConnectionErrorListener> listeners = state->loseConnection();
        // Covers trackers lost earlier, so repeating the call does not report the error twice.
        if (listeners.empty())
            continue;
        runOnLoop(*state, [listeners, code] {
            for (const EyeTracker::ConnectionErrorListener& listener : listeners)
                listener(code);
        });
    }
}

bool Simulation::tracking()
{
    for (const std::shared_ptr<TrackerState>& state : liveTrackers()) {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->tracking)
            return true;
    }
    return false;
}

} // namespace tobii
} // namespace platform

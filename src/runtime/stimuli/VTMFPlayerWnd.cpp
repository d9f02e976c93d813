#include "runtime/stimuli/VTMFPlayerWnd.h"

#include "platform/graphics/Surface.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/system/RunThreadWake.h"
#include "platform/video/MediaSession.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindowHost.h"
#include "runtime/model/ColorValue.h"
#include "runtime/stimuli/MediaFoundationPlayerControl.h"
#include "runtime/stimuli/SoundPlayer.h"

#include <chrono>
#include <utility>

namespace vortelan {

namespace {

const QString kSourceFile = QStringLiteral("win\\MediaFoundationPlayerControl");
constexpr int kCloseWaitMs = 5000;
// The longest a preparation waits for a medium's first picture (a stream may be slow to come); one
// that comes later shows when it comes, and the stimulus's onset moves to it.
constexpr int kFirstPictureWaitMs = 2000;

// What a session-event record carries.
struct SessionEvent
{
    int type = 0;
    std::int32_t status = 0;
    // The playing the event belongs to: an end noticed before a stop and a new start is no end of
    // the new playing.
    int run = 0;
};

// The sound goes to the mixer when the audio output opens; without it the picture plays on the
// monotonic clock, and the log says so once per process.
bool soundAvailable()
{
    static bool logged = false;
    QString reason;
    if (openAudioOutput(&reason))
        return true;
    if (!logged) {
        logged = true;
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Video\tNo sound: %1").arg(reason));
    }
    return false;
}

} // namespace

VTMFPlayerWnd::VTMFPlayerWnd(MediaFoundationPlayerControl* owner, VisualStimulus* stimulus)
    : m_owner(owner), m_stimulus(stimulus)
{
    m_targetId = registerMediaEventTarget(this);
}

VTMFPlayerWnd::~VTMFPlayerWnd()
{
    unregisterMediaEventTarget(m_targetId);
    closeSession();
}

bool VTMFPlayerWnd::create(int monitor)
{
    m_monitor = monitor;
    if (!findRunWindowHost(monitor))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_closeMutex);
        m_closed = false;
    }
    m_shown = false;
    return true;
}

bool VTMFPlayerWnd::createSession()
{
    m_session = std::make_unique<platform::MediaSession>([this](int event, std::int32_t status) {
        if (event == platform::MediaSession::Closed) {
            std::lock_guard<std::mutex> lock(m_closeMutex);
            m_closed = true;
            m_closeEvent.notify_all();
            return;
        }
        postEvent(event, status);
    });
    m_state = Ready;
    return true;
}

void VTMFPlayerWnd::postEvent(int event, std::int32_t status)
{
    platform::RunThreadQueue::instance().post(WM_MEDIA_SESSION_EVENT, 0, event,
                                              platform::makePayload<SessionEvent>(SessionEvent{event, status, m_run.load()}),
                                              m_targetId);
}

bool VTMFPlayerWnd::open(const QString& path)
{
    m_url = path;
    m_noVideo = true;
    if (!closeSession()) {
        m_state = Closed;
        return false;
    }
    createSession();
    const std::int32_t status = m_session->open(normalizeUrl(path), soundAvailable());
    if (platform::MediaStatus::failed(status)) {
        reportMediaError(status, __LINE__);
        m_session.reset();
        m_state = Closed;
        return false;
    }
    m_videoWidth = unsigned(m_session->videoWidth());
    m_videoHeight = unsigned(m_session->videoHeight());
    m_noVideo = !m_session->hasVideo();
    m_cutShortLogged = false;
    if (m_noVideo) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Video\tNo pictures: %1 has no video stream").arg(shownLocation(path)));
    } else if (m_session->showsAsStored()) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Video\tAs stored: %1 has a display matrix that is neither a quarter turn nor "
                                       "a mirror; its pictures show as stored")
                            .arg(shownLocation(path)));
    }
    m_session->setDestinationSize(m_rect.w, m_rect.h);
    m_state = OpenPending;
    return true;
}

bool VTMFPlayerWnd::preroll()
{
    if (!m_session || m_noVideo || (m_state != OpenPending && m_state != Stopped))
        return false;
    if (platform::MediaStatus::failed(m_session->preroll()))
        return false;
    return m_session->waitForFirstPicture(kFirstPictureWaitMs);
}

bool VTMFPlayerWnd::start()
{
    if (!m_session)
        return false;
    if ((m_state == Stopped || m_state == OpenPending) && !std::exchange(m_firstDrawnAtStage, false)) {
        m_pictureDrawn = false;
        m_firstShownTicks = 0;
    }
    switch (m_state) {
    case Stopped:
        return restart(false);
    case OpenPending:
    case StartPending:
        // Playback starts once the session is ready.
        m_state = StartPending;
        return true;
    default:
        return false;
    }
}

bool VTMFPlayerWnd::restart(bool fromStart)
{
    // The last playing's thread ends first, so whatever it still reports carries its own count; a
    // preroll's goes on into the playing.
    if (m_session && (fromStart || !m_session->isPrerolled()))
        m_session->pause();
    ++m_run;
    if (m_session) {
        GraphicsBase* display = currentGraphics;
        if (display && !m_noVideo)
            m_session->setBlankGrid([display](std::int64_t ticks) { return display->nextBlankAfter(ticks); });
        else
            m_session->setBlankGrid(nullptr);
    }
    const std::int32_t status = m_session ? m_session->start(fromStart) : platform::MediaStatus::Fail;
    m_state = Started;
    if (platform::MediaStatus::failed(status)) {
        reportMediaError(status, __LINE__);
        return false;
    }
    startRendering();
    return true;
}

bool VTMFPlayerWnd::stop()
{
    switch (m_state) {
    case StartPending:
        m_state = Stopped;
        return true;
    case OpenPending:
        return true;
    case Started:
        stopRendering();
        m_session->stop();
        m_state = Stopped;
        return true;
    case Stopped:
        // A session that played to its end (or broke off) is stopped already.
        return true;
    default:
        return false;
    }
}

bool VTMFPlayerWnd::closeSession()
{
    stopRendering();
    bool result = true;
    if (m_session) {
        std::unique_lock<std::mutex> lock(m_closeMutex);
        m_closed = false;
        lock.unlock();
        m_session->close();
        lock.lock();
        // A session that does not say it closed is shut down anyway.
        if (!m_closeEvent.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [this] { return m_closed; }))
            result = false;
        lock.unlock();
        m_session.reset();
    }
    if (GraphicsBase* display = currentGraphics) {
        display->removeUpdatable(this);
        if (m_surface) {
            GraphicsLock lock(display);
            display->removeQueuedDraw(m_surface);
            display->releaseSurface(m_surface);
        }
    }
    m_surface = nullptr;
    m_generation = 0;
    m_shownFrameMs = -1;
    m_frameReady = false;
    m_videoWidth = m_videoHeight = 0;
    m_state = Closed;
    m_noVideo = true;
    return result;
}

void VTMFPlayerWnd::setRect(const Rect& rect)
{
    {
        std::lock_guard<std::mutex> lock(m_renderMutex);
        m_rect = rect;
    }
    if (m_session)
        m_session->setDestinationSize(rect.w, rect.h);
}

void VTMFPlayerWnd::showWindow()
{
    m_shown = true;
    if (m_noVideo)
        return;
    platform::VideoFrame first;
    if (m_session && m_session->takeFirstPicture(first) && drawFrame(&first.image)) {
        m_shownFrameMs = first.timeMs;
        m_pictureDrawn = true;
        m_firstShownTicks = 0;
        m_firstDrawnAtStage = true;
        // The picture goes with the frame being composed; its hand-over starts the clock (shownAt).
        if (Direct2DGraphics* display = Direct2DGraphics::current()) {
            display->beginDraw(m_monitor);
            display->drawnWithFrame(this);
        }
        return;
    }
    if (paint())
        m_frameReady = true;
}

void VTMFPlayerWnd::hideWindow()
{
    m_shown = false;
    GraphicsBase* display = currentGraphics;
    if (display && m_surface)
        display->removeQueuedDraw(m_surface);
}

bool VTMFPlayerWnd::paint()
{
    return drawFrame(nullptr);
}

std::int64_t VTMFPlayerWnd::droppedFrames() const
{
    return m_session ? m_session->droppedFrames() : 0;
}

bool VTMFPlayerWnd::drawFrame(const QImage* picture)
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    Rect destination;
    {
        std::lock_guard<std::mutex> lock(m_renderMutex);
        destination = m_rect;
    }
    if (destination.w < 1 || destination.h < 1)
        return false;
    GraphicsLock lock(display);
    bool made = false;
    const ColorValue black(nullptr, 0xFF000000u);
    if (m_surface && (m_surface->width() != destination.w || m_surface->height() != destination.h)) {
        display->removeQueuedDraw(m_surface);
        display->releaseSurface(m_surface);
        m_surface = nullptr;
    }
    if (!display->ensureOffScreenSurface(destination.w, destination.h, black, &m_surface, &m_generation, &made,
                                         m_monitor))
        return false;
    if (picture) {
        m_surface->beginDraw();
        m_surface->copyFrom(*picture, QPointF(0, 0));
        m_surface->endDraw();
    }
    if (!m_shown)
        return true;
    return display->drawSurface(destination, m_surface, Rect{0, 0, destination.w, destination.h}, false, nullptr,
                                m_monitor, GraphicsBase::DrawQueued, m_stimulus);
}

bool VTMFPlayerWnd::update()
{
    if (!m_frameReady.exchange(false))
        return false;
    // A queued draw alone does not make the display present; a drawing pass does.
    if (Direct2DGraphics* display = Direct2DGraphics::current())
        display->beginDraw(m_monitor);
    return true;
}

void VTMFPlayerWnd::shownAt(std::int64_t ticks)
{
    if (m_firstShownTicks != 0 || !m_pictureDrawn.load())
        return;
    m_firstShownTicks = ticks;
    // The medium runs from the moment its first picture is on the display.
    if (m_session)
        m_session->startClockAt(ticks);
}

void VTMFPlayerWnd::startRendering()
{
    if (m_noVideo || m_renderThread.joinable())
        return;
    if (GraphicsBase* display = currentGraphics) {
        if (!display->hasUpdatable(this))
            display->addUpdatable(this);
    }
    m_renderStop = false;
    m_renderThread = std::thread(&VTMFPlayerWnd::renderLoop, this);
}

void VTMFPlayerWnd::stopRendering()
{
    {
        std::lock_guard<std::mutex> lock(m_renderMutex);
        m_renderStop = true;
    }
    m_renderWake.notify_all();
    if (m_renderThread.joinable())
        m_renderThread.join();
}

void VTMFPlayerWnd::renderLoop()
{
    GraphicsBase* display = currentGraphics;
    const std::int64_t ticksPerMs = platform::kClockFrequency / 1000;
    while (!m_renderStop && display) {
        const std::int64_t now = platform::clockTicks();
        const std::int64_t blank = display->nextBlankAfter(now);
        // Until the first picture is on the display no other is due.
        const bool held = m_session->isClockHeld();
        // The picture due at the coming blank is drawn now, so the pump after the blank before it
        // presents it on time. A picture belongs to the blank nearest its time: taken at the blank
        // itself, one whose time falls on the blank would come a blank early or late by a tick's jitter.
        const std::int64_t dueMs = m_session->positionMs() + (display->latestDueForBlank(blank) - now) / ticksPerMs;
        platform::VideoFrame frame;
        const std::int64_t droppedBefore = m_session->droppedFrames();
        if (!held && m_session->takeFrame(dueMs, frame) && drawFrame(&frame.image)) {
            m_shownFrameMs = frame.timeMs;
            m_pictureDrawn = true;
            if (m_frameReady.exchange(true))
                display->countDroppedPictures(1);
            // A wait of the run thread ends for it: the picture is due at the coming blank.
            platform::interruptRunThreadWait();
        }
        display->countDroppedPictures(m_session->droppedFrames() - droppedBefore);
        const std::int64_t waitTicks = std::max<std::int64_t>(blank - platform::clockTicks(), 0) + ticksPerMs / 2;
        std::unique_lock<std::mutex> lock(m_renderMutex);
        m_renderWake.wait_for(lock, std::chrono::microseconds(waitTicks / 10), [this] { return m_renderStop.load(); });
    }
}

void VTMFPlayerWnd::onSessionEvent(platform::QueuedMessage& message)
{
    const SessionEvent* event = message.payloadAs<SessionEvent>();
    if (!event)
        return;
    if (platform::MediaStatus::failed(event->status) && event->type != platform::MediaSession::Error)
        reportMediaError(event->status, __LINE__);
    switch (event->type) {
    case platform::MediaSession::Ready:
        if (m_state == OpenPending) {
            m_state = Stopped;
        } else if (m_state == StartPending) {
            m_state = Stopped;
            restart(false);
        }
        break;
    case platform::MediaSession::EndOfPresentation:
        if (m_state != Started || event->run != m_run.load())
            break;
        if (m_session && !m_cutShortLogged) {
            const std::int64_t cutAt = m_session->cutShortAtMs();
            if (cutAt >= 0) {
                m_cutShortLogged = true;
                if (Logger* logger = Logger::instance())
                    logger->log(QStringLiteral("Video\tCut short: %1 ends at %2 ms of the %3 ms it claims; its last picture stays")
                                    .arg(shownLocation(m_url), QString::number(cutAt),
                                         QString::number(m_session->declaredLengthMs())));
            }
        }
        m_state = Stopped;
        stopRendering();
        if (m_owner && m_owner->loop()) {
            m_session->pause();
            if (!restart(true))
                reportAssertion(QStringLiteral("Failed to start playback at the beginning again!"), __LINE__,
                                kSourceFile);
        }
        break;
    case platform::MediaSession::Error:
        // A session that broke off ends its presentation: no restart, even when looping.
        reportMediaError(event->status, __LINE__);
        if (event->run != m_run.load())
            break;
        stopRendering();
        if (m_session)
            m_session->pause();
        if (m_state != Closed)
            m_state = Stopped;
        break;
    default:
        break;
    }
}

} // namespace vortelan

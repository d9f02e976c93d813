#include "runtime/stimuli/AnimatedGIFPlayer.h"

#include "platform/system/Clock.h"

#include "platform/system/RunThreadWake.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/display/AnimatedGif.h"
#include "runtime/display/Direct2DGraphics.h"

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("win\\AnimatedGIFPlayer");

} // namespace

IVideoControl::~IVideoControl() = default;

AnimatedGIFPlayer::AnimatedGIFPlayer(VisualStimulus* stimulus, int monitor, int spriteKind)
    : m_monitor(monitor), m_stimulus(stimulus), m_spriteKind(spriteKind)
{
}

AnimatedGIFPlayer::~AnimatedGIFPlayer()
{
    shutdown();
}

bool AnimatedGIFPlayer::load(const QString& path, bool loop)
{
    GraphicsBase* display = currentGraphics;
    if (!display || !display->findAnimatedGif(path, &m_gif))
        return reportAssertion(QStringLiteral("Failed to get animated gif '%1'").arg(shownLocation(path)), __LINE__, kSource);
    if (m_gif->width == 0)
        return reportAssertion(QStringLiteral("Animated gif '%1' has 0 width!").arg(shownLocation(path)), __LINE__, kSource);
    if (m_gif->height == 0)
        return reportAssertion(QStringLiteral("Animated gif '%1' has 0 height!").arg(shownLocation(path)), __LINE__, kSource);
    m_source = Rect{0, 0, m_gif->width, m_gif->height};
    if (!display->createOffScreenSurface(m_gif->width, m_gif->height, m_gif->backgroundColor, &m_surface,
                                         &m_generation, m_monitor))
        return reportAssertion(QStringLiteral("Failed to create offscreen surface for gif!"), __LINE__, kSource);
    return setLoop(loop);
}

bool AnimatedGIFPlayer::isPlaying(bool& playing)
{
    playing = m_thread.joinable() && !m_finished.load();
    return true;
}

bool AnimatedGIFPlayer::play()
{
    GraphicsBase* display = currentGraphics;
    if (!display || !m_gif || m_gif->frames.isEmpty())
        return false;
    if (m_thread.joinable()) {
        if (!m_finished.load())
            return true;
        m_thread.join();
    }
    m_stopRequested = false;
    m_finished = false;
    m_firstShownTicks = 0;
    m_readyPicture = 0;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_takenPicture = m_shownPicture = m_shownTicks = 0;
    }
    m_composedPictures = 0;
    if (!display->hasUpdatable(this))
        display->addUpdatable(this);
    m_thread = std::thread(&AnimatedGIFPlayer::run, this);
    return true;
}

bool AnimatedGIFPlayer::stop()
{
    m_stopRequested = true;
    if (!m_thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopSignal.notify_all();
    }
    m_thread.join();
    m_stopRequested = false;
    return true;
}

bool AnimatedGIFPlayer::hideWindow()
{
    // A picture composed and not yet taken would only bring the last one back.
    m_readyPicture = 0;
    GraphicsBase* display = currentGraphics;
    if (display && m_surface) {
        GraphicsLock lock(display);
        display->removeQueuedDraw(m_surface);
    }
    return true;
}

bool AnimatedGIFPlayer::shutdown()
{
    if (!stop())
        return false;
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
    m_destination = Rect{};
    m_stopRequested = false;
    m_index = 0;
    return true;
}

bool AnimatedGIFPlayer::setLoop(bool loop)
{
    m_loop = loop;
    return true;
}

bool AnimatedGIFPlayer::videoSize(int& width, int& height)
{
    if (!m_gif)
        return false;
    width = m_gif->width;
    height = m_gif->height;
    return true;
}

bool AnimatedGIFPlayer::setRect(int x, int y, int width, int height)
{
    m_destination = Rect{x, y, width, height};
    return true;
}

bool AnimatedGIFPlayer::rect(int& x, int& y, int& width, int& height)
{
    x = m_destination.x;
    y = m_destination.y;
    width = m_destination.w;
    height = m_destination.h;
    return true;
}

bool AnimatedGIFPlayer::update()
{
    const std::int64_t picture = m_readyPicture.exchange(0);
    if (picture == 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_takenPicture = picture;
    }
    // A queued draw alone does not make the display present (the run window, and so a screen
    // capture, would keep the picture from before the GIF); a drawing pass does.
    if (Direct2DGraphics* display = Direct2DGraphics::current())
        display->beginDraw(m_monitor);
    return true;
}

void AnimatedGIFPlayer::shownAt(std::int64_t ticks)
{
    if (m_firstShownTicks == 0)
        m_firstShownTicks = ticks;
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        if (m_takenPicture == m_shownPicture)
            return;
        m_shownPicture = m_takenPicture;
        m_shownTicks = ticks;
    }
    m_stopSignal.notify_all();
}

bool AnimatedGIFPlayer::waitUntil(std::int64_t ticks, std::int64_t knownShown)
{
    // Times count on the run's clock, like every other time of the run; a test clock moves only
    // when its test moves it, so under one the wait looks again each millisecond.
    std::unique_lock<std::mutex> lock(m_stopMutex);
    const auto woken = [&] { return m_stopRequested.load() || (knownShown >= 0 && m_shownPicture != knownShown); };
    for (std::int64_t left = ticks - platform::clockTicks(); left > 0; left = ticks - platform::clockTicks()) {
        const std::chrono::microseconds wait = platform::isTestClockSet()
            ? std::chrono::milliseconds(1)
            : std::chrono::microseconds((left * 1'000'000 + platform::kClockFrequency - 1) / platform::kClockFrequency);
        if (m_stopSignal.wait_for(lock, wait, woken))
            break;
    }
    return m_stopRequested.load();
}

AnimatedGIFPlayer::Progress AnimatedGIFPlayer::progress()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    return {m_takenPicture, m_shownPicture, m_shownTicks};
}

std::int64_t AnimatedGIFPlayer::shownTicksOf(std::int64_t picture, std::int64_t composedAt, std::int64_t patience)
{
    GraphicsBase* display = currentGraphics;
    // The pump composes a picture for the refresh after a short margin; a trial's frames may hold it
    // to their next deadline, at most a refresh later.
    const std::int64_t expected = display->nextBlankAfter(composedAt + 2 * (platform::kClockFrequency / 1000));
    const std::int64_t limit = display->nextBlankAfter(expected + 1) + platform::kClockFrequency / 1000;
    const std::int64_t waitedOut = limit + patience;
    for (;;) {
        const auto [taken, shown, stamp] = progress();
        if (shown >= picture)
            return stamp;
        const std::int64_t now = platform::clockTicks();
        // Nobody shows the pictures (no run window, or the run thread is busy): the delays count from
        // the refresh each was composed for.
        if (now >= limit && taken < picture)
            return expected;
        // A picture the run thread took goes to the screen with its next hand-over, however late a
        // busy machine makes that: the next one's delay counts from there, or it would follow too soon.
        // Should the word never come, the picture is not on the screen before now.
        if (now >= waitedOut)
            return now;
        if (waitUntil(now >= limit ? waitedOut : limit, shown))
            return -1;
    }
}

void AnimatedGIFPlayer::run()
{
    GraphicsBase* display = currentGraphics;
    Rect destination = m_destination;
    Rect source = m_source;
    if (!display || !display->clipToCanvas(&destination, &source, m_monitor)) {
        m_finished = true;
        return;
    }
    const Rect whole{0, 0, m_gif->width, m_gif->height};
    while (!m_stopRequested) {
        const GifFrame frame = *m_gif->frames.at(m_index);
        // The colour key has no effect: a frame's transparency is its alpha.
        ColorValue key(nullptr, frame.transparent ? frame.transparentColor : 0xFF000000u);
        {
            GraphicsLock lock(display);
            bool made = false;
            if (!display->ensureOffScreenSurface(m_gif->width, m_gif->height, m_gif->backgroundColor, &m_surface,
                                                 &m_generation, &made, m_monitor)
                || !display->drawImage(frame.imageKey, m_surface, Rect{frame.left, frame.top, frame.width, frame.height},
                                       frame.transparent, key, m_monitor)
                || !display->drawSurface(destination, m_surface, source, false, nullptr, m_monitor,
                                         GraphicsBase::DrawQueued, m_stimulus))
                break;
        }
        const std::int64_t composedAt = platform::clockTicks();
        if (m_readyPicture.exchange(++m_composedPictures) != 0)
            display->countDroppedPictures(1);
        // A wait of the run thread ends for it: the frame is due at the coming refresh.
        platform::interruptRunThreadWait();
        const std::int64_t picture = m_composedPictures;
        // The last frame of a GIF that does not loop plays until its own time is up.
        const bool last = !m_loop && m_index + 1 >= m_gif->frames.size();
        const std::int64_t delayTicks = std::int64_t(qMax(frame.delay, 5)) * (platform::kClockFrequency / 1000);
        std::int64_t shown = m_stopRequested ? -1 : shownTicksOf(picture, composedAt, delayTicks);
        // Only a frame the run thread had not taken by its refresh is waited for again once taken.
        bool waitedForShown = false;
        {
            std::lock_guard<std::mutex> lock(m_stopMutex);
            waitedForShown = m_takenPicture >= picture;
        }
        bool stopped = shown < 0;
        while (!stopped) {
            // The next frame is due its delay after the refresh that showed this one (the stamp comes a
            // little after it), and goes to the refresh nearest that, at least the refresh after this
            // one's; it is composed once the refresh before its own has passed.
            const std::int64_t following = display->nextBlankAfter(shown);
            const std::int64_t period = display->nextBlankAfter(following + 1) - following;
            const std::int64_t shownRefresh = display->nextBlankAfter(shown - period);
            const std::int64_t due = std::max(display->blankNearest(shownRefresh + delayTicks), following);
            const std::int64_t wakeAt = last ? due : std::max(due - period, shown) + platform::kClockFrequency / 2000;
            std::int64_t knownShown = 0;
            {
                std::lock_guard<std::mutex> lock(m_stopMutex);
                knownShown = m_shownPicture;
            }
            const bool confirmed = knownShown >= picture;
            if (waitUntil(wakeAt, confirmed ? -1 : knownShown)) {
                stopped = true;
                break;
            }
            if (confirmed)
                break;
            // A frame assumed shown at its refresh that a late run thread showed later after all: the
            // delay counts from when it really came. One taken and not yet shown is waited for.
            const auto [taken, shownNow, stamp] = progress();
            if (shownNow >= picture) {
                if (stamp > shown) {
                    shown = stamp;
                    continue;
                }
            } else if (taken >= picture && !std::exchange(waitedForShown, true)) {
                shown = std::max(shown, shownTicksOf(picture, composedAt, delayTicks));
                stopped = m_stopRequested.load();
                continue;
            }
            if (platform::clockTicks() >= wakeAt)
                break;
        }
        if (stopped)
            break;
        if (frame.disposal == 2) {
            GraphicsLock lock(display);
            display->fillRect(m_surface, Rect{frame.left, frame.top, frame.width, frame.height},
                              m_gif->backgroundColor, m_monitor);
        }
        int next = m_index + 1;
        if (next >= m_gif->frames.size()) {
            if (!m_loop)
                break;
            next = 0;
            // The wrap starts from the background, not from the last frame's picture.
            GraphicsLock lock(display);
            display->fillRect(m_surface, whole, m_gif->backgroundColor, m_monitor);
        }
        m_index = next;
    }
    m_finished = true;
}

} // namespace vortelan

#pragma once

#include "runtime/display/GraphicsBase.h"
#include "runtime/stimuli/IVideoControl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vortelan {

class AnimatedGif;

// Plays an animated GIF from the display's cache on a thread of its own: each frame is composed into
// the player's surface under the display's lock and queued as the stimulus's draw; the run thread
// presents it at its next frame step, where update() tells it a new frame waits; a frame composed
// before the run thread took the last one counts as dropped. A frame's delay counts from the refresh
// that showed the frame before it, and the frame goes to the refresh nearest its due time, as a
// video's pictures do: it is composed just after the refresh before that one. Waits are on a stop
// signal, so stop ends even a long delay at once. A frame the run thread took counts from when it
// showed it, however late; the thread waits for that word no longer than the frame's delay past the
// refresh it was due at, and one left untaken past that refresh counts from the refresh.
class AnimatedGIFPlayer : public IVideoControl, public IUpdatable
{
public:
    AnimatedGIFPlayer(VisualStimulus* stimulus, int monitor, int spriteKind);
    ~AnimatedGIFPlayer() override;

    bool load(const QString& path, bool loop) override;
    bool isPlaying(bool& playing) override;
    bool play() override;
    // Joins the thread; never call it while holding the display's lock.
    bool stop() override;
    bool initialize() override { return true; }
    // Takes the GIF's picture off the screen's queued draws, so that an erase of its area stays.
    bool hideWindow() override;
    bool showWindow() override { return true; }
    bool shutdown() override;
    bool setLoop(bool loop) override;
    bool videoSize(int& width, int& height) override;
    bool setRect(int x, int y, int width, int height) override;
    bool rect(int& x, int& y, int& width, int& height) override;
    virtual int spriteKind() const { return m_spriteKind; }

    std::int64_t firstPictureTicks() const override { return m_firstShownTicks; }

    // IUpdatable: true once for each frame the thread composed since the last call.
    bool update() override;
    void shownAt(std::int64_t ticks) override;

    int currentFrame() const { return m_index.load(); }
    platform::Surface* surface() const { return m_surface; }

private:
    void run();
    // Waits until the clock (platform/system/Clock.h) reaches the ticks, or until stop is asked or
    // `shown` sees a frame shown that is not yet known; true when stop was asked.
    bool waitUntil(std::int64_t ticks, std::int64_t knownShown = -1);
    // When the frame composed as number `picture` reached the screen: its stamp once the run thread
    // has shown it; else, once a period past the refresh it was composed for, that refresh if the run
    // thread has not taken it, or (taken and still not shown `patience` later) the time then; -1 when
    // stop was asked.
    std::int64_t shownTicksOf(std::int64_t picture, std::int64_t composedAt, std::int64_t patience);

    int m_monitor;
    AnimatedGif* m_gif = nullptr;
    Rect m_destination;
    Rect m_source;
    std::atomic<int> m_index{0};
    std::atomic<bool> m_stopRequested{false};
    bool m_loop = false;
    VisualStimulus* m_stimulus;
    platform::Surface* m_surface = nullptr;
    std::uint32_t m_generation = 0;
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    std::atomic<bool> m_finished{true};
    // The number of the frame composed and not yet taken by update(), 0 when none; counted from 1.
    std::atomic<std::int64_t> m_readyPicture{0};
    std::int64_t m_composedPictures = 0;
    // What the run thread has done with the pictures, read under m_stopMutex.
    struct Progress {
        std::int64_t taken = 0;
        std::int64_t shown = 0;
        std::int64_t shownTicks = 0;
    };
    Progress progress();
    // Under m_stopMutex: the frame update() took last, and the last frame shown with its stamp.
    std::int64_t m_takenPicture = 0;
    std::int64_t m_shownPicture = 0;
    std::int64_t m_shownTicks = 0;
    std::int64_t m_firstShownTicks = 0;
    int m_spriteKind;
};

} // namespace vortelan

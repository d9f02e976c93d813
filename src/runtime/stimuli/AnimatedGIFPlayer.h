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
// before the run thread took the last one counts as dropped. Delays are waited on
// a stop signal, so stop ends even a long delay at once. The thread never waits for the run thread.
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
    bool hideWindow() override { return true; }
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
    // Waits up to ms on the run's clock (platform/system/Clock.h) or until stop is asked; true when stop
    // was asked.
    bool waitForStop(int ms);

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
    std::atomic<bool> m_frameReady{false};
    std::int64_t m_firstShownTicks = 0;
    int m_spriteKind;
};

} // namespace vortelan

#pragma once

#include "runtime/display/GraphicsBase.h"
#include "runtime/display/MediaEventTargets.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class MediaSession;
class Surface;
} // namespace platform

namespace vortelan {

class MediaFoundationPlayerControl;
class VisualStimulus;

// One media session of the FFmpeg player and where its pictures go. It is no window: it holds the
// destination rectangle (run-window pixels), whether the picture is shown, and the newest picture.
// The first picture is decoded when the stimulus is prepared and drawn when it is staged, so it goes
// out with the stimulus's frame; the medium's clock and sound start when that frame reaches the
// display. While the session plays, a render thread wakes after each vertical blank, takes the
// picture due at the next one, draws it into the player's own surface under the display lock (the
// stimulus's queued draw, black until the first picture) and wakes the run thread, whose next pump
// composes it for that blank. It never waits for the run thread; a picture whose blank has passed, or
// that the next replaced before the run thread took it, is dropped and counted with the display's
// dropped pictures.
//
// Session events (ready, end, error) come back to the run thread as session-event records addressed
// to this object; every state change happens there.
class VTMFPlayerWnd : public IUpdatable, public IMediaEventTarget
{
public:
    enum State { Closed, Ready, OpenPending, StartPending, Started, Stopped };

    VTMFPlayerWnd(MediaFoundationPlayerControl* owner, VisualStimulus* stimulus);
    ~VTMFPlayerWnd() override;

    static QString title() { return QStringLiteral("Vortelan Media Foundation Player"); }

    // False without a run window for the monitor.
    bool create(int monitor);
    bool open(const QString& path);
    // Decodes the first picture at the size set (a bounded wait); false when it is not there.
    bool preroll();
    bool start();
    bool restart(bool fromStart);
    bool stop();
    bool closeSession();
    bool createSession();

    // WM_SIZE: a new rectangle in run-window pixels.
    void setRect(const Rect& rect);
    Rect rect() const { return m_rect; }
    void showWindow();
    void hideWindow();
    bool isShown() const { return m_shown; }
    // WM_PAINT: the surface as it stands becomes the stimulus's queued draw.
    bool paint();

    State state() const { return m_state; }
    bool hasVideo() const { return !m_noVideo; }
    unsigned videoWidth() const { return m_videoWidth; }
    unsigned videoHeight() const { return m_videoHeight; }
    int targetId() const { return m_targetId; }
    std::int64_t droppedFrames() const;
    // The media time of the newest picture drawn, -1 before the first.
    std::int64_t shownFrameMs() const { return m_shownFrameMs.load(); }

    // The run's clock when the first picture of the playing reached the display; 0 before.
    std::int64_t firstPictureTicks() const { return m_firstShownTicks; }

    // IUpdatable: true once for each picture drawn since the last call.
    bool update() override;
    void shownAt(std::int64_t ticks) override;
    // IMediaEventTarget
    void onSessionEvent(platform::QueuedMessage& message) override;

private:
    void postEvent(int event, std::int32_t status);
    void startRendering();
    void stopRendering();
    void renderLoop();
    bool drawFrame(const QImage* picture);

    QString m_url;
    MediaFoundationPlayerControl* m_owner;
    VisualStimulus* m_stimulus;
    std::unique_ptr<platform::MediaSession> m_session;
    int m_monitor = 0;
    Rect m_rect;
    int m_targetId = 0;

    // Signalled when the session reports that it closed.
    std::mutex m_closeMutex;
    std::condition_variable m_closeEvent;
    bool m_closed = false;

    State m_state = Closed;
    unsigned m_videoWidth = 0;
    unsigned m_videoHeight = 0;
    bool m_noVideo = true;
    // The log has said that the medium is cut short (once per opening).
    bool m_cutShortLogged = false;
    bool m_shown = false;

    platform::Surface* m_surface = nullptr;
    std::uint32_t m_generation = 0;
    std::thread m_renderThread;
    std::mutex m_renderMutex;
    std::condition_variable m_renderWake;
    std::atomic<bool> m_renderStop{false};
    std::atomic<bool> m_frameReady{false};
    std::atomic<std::int64_t> m_shownFrameMs{-1};
    // Set once the session has drawn a picture (not the black before it); the show that takes it in
    // is the playing's first.
    std::atomic<bool> m_pictureDrawn{false};
    // The prerolled first picture was drawn at the stage, before the playing started.
    bool m_firstDrawnAtStage = false;
    std::int64_t m_firstShownTicks = 0;
    // Counts the session's starts; events carry the count of their own.
    std::atomic<int> m_run{0};
};

} // namespace vortelan

#pragma once

#include <QImage>
#include <QString>
#include <QTransform>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVCodecContext;
struct SwsContext;
struct SwrContext;

namespace platform {

class StreamingSource;

// Result codes of the media layer: the codes the video player's reports know, 32-bit, negative for
// failures.
namespace MediaStatus {
constexpr std::int32_t Ok = 0;
constexpr std::int32_t FileNotFound = std::int32_t(0x80070002u);
constexpr std::int32_t AccessDenied = std::int32_t(0x80070005u);
constexpr std::int32_t Fail = std::int32_t(0x80004005u);
constexpr std::int32_t InvalidMediaType = std::int32_t(0xC00D36B4u);   // no decoder for a stream
constexpr std::int32_t UnsupportedScheme = std::int32_t(0xC00D36C3u);  // not a file, http(s) or ftp
constexpr std::int32_t UnsupportedByteStream = std::int32_t(0xC00D36C4u); // not media
inline bool failed(std::int32_t status) { return status < 0; }
} // namespace MediaStatus

// The media layer's users, counted: the first start-up initialises the network part of the
// libraries, the last shut-down lets nothing go that a later start-up would miss.
void mediaStartup();
void mediaShutdown();
int mediaUsers();

// Whether the local file is a medium with a sound track, read from its header without decoding. A
// file that cannot be read as media has none: it fails when it is opened to play.
bool localMediaHasSound(const QString& path);

// One decoded picture, already scaled to the destination size, with its time in the media (ms).
struct VideoFrame
{
    QImage image;
    std::int64_t timeMs = 0;
};

// How a video stream's pictures are turned or mirrored to be seen: a transform of the stored picture
// by quarter turns and mirrors alone (the identity for most). shownAsStored: the stream's display
// matrix says something else (another angle, a shear), which is not applied.
struct PictureOrientation
{
    QTransform transform;
    bool shownAsStored = false;
    // A quarter turn: the picture's sides swap.
    bool swapsSides() const { return transform.m11() == 0; }
};

// One opened medium: its best video and audio streams, decoded on a thread of the session's own
// that keeps a few pictures ahead (each scaled to the destination size outside any lock) and feeds
// the sound to the mixer as a streaming source. The media clock is the sound's when it plays, the
// monotonic clock otherwise. Events (ready, end, error, closed) go to the sink, from whichever thread
// noticed them; the sink must not call back into the session.
//
// A location is a local path or an http, https or ftp URL. Each kind may use only its own protocols
// (https never falls back to http), and https checks the server's certificate against the system's.
class MediaSession
{
public:
    enum Event { Ready = 1, EndOfPresentation = 2, Error = 3, Closed = 4 };
    using EventSink = std::function<void(int event, std::int32_t status)>;

    explicit MediaSession(EventSink sink);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    // Opens and probes the medium on the calling thread; Ready follows through the sink. withSound:
    // the sound track goes to the audio output (which must be open), else it is not decoded.
    std::int32_t open(const QString& location, bool withSound);
    // Decoding runs from where it stood, or from the beginning. After a preroll it goes on: the clock
    // then waits for startClockAt when the first picture was taken, and starts as usual otherwise.
    std::int32_t start(bool fromStart);
    // Decoding starts ahead of the start, with the clock held, so that the first picture is there
    // when the medium is due to show. Fails without a picture to show.
    std::int32_t preroll();
    // Waits up to timeoutMs for the preroll's first picture; true when it is there.
    bool waitForFirstPicture(int timeoutMs);
    // The preroll's first picture, taken out: it shows with the start, and the clock waits for
    // startClockAt. False when it is not there (yet) or was taken already.
    bool takeFirstPicture(VideoFrame& out);
    // The held clock starts: the first picture's media time at ticks; the sound plays from now.
    void startClockAt(std::int64_t ticks);
    // The clock waits for startClockAt.
    bool isClockHeld() const;
    // Decoding runs ahead of a start that has not come.
    bool isPrerolled() const { return m_prerolled; }
    // Decoding halts where it stands.
    void pause();
    // Decoding halts and the medium returns to its beginning.
    void stop();
    // Ends everything; Closed goes to the sink before it returns.
    void close();

    bool hasVideo() const { return m_videoStream >= 0; }
    bool hasSound() const { return m_audioStream >= 0; }
    // The largest picture among the medium's video streams, as it is to be seen (turned as its stream
    // says); 0 x 0 without one.
    int videoWidth() const { return m_width; }
    int videoHeight() const { return m_height; }
    // The video stream's display matrix was not applied: neither a quarter turn nor a mirror.
    bool showsAsStored() const { return m_orientation.shownAsStored; }
    // The size pictures are scaled to from the next one decoded on, as they are seen.
    void setDestinationSize(int width, int height);
    // The display's blanks: the first blank after a tick count. Given before start, the clock starts
    // on the blank grid, so pictures change at blanks and not half-way between them, where a
    // picture's blank is decided and a tick's jitter would show it a blank early or late.
    void setBlankGrid(std::function<std::int64_t(std::int64_t)> nextBlankAfter);

    // The media clock in ms.
    std::int64_t positionMs() const;
    // The newest picture due at the media time, taking it and every older one out; those older ones
    // were never shown and count as dropped. False when none is due.
    bool takeFrame(std::int64_t mediaTimeMs, VideoFrame& out);
    std::int64_t droppedFrames() const { return m_dropped.load(); }
    // Where a medium that ended well before the length its header gives broke off, in ms (a file
    // cut short); -1 when it ran to that length or gives none.
    std::int64_t cutShortAtMs() const;
    std::int64_t declaredLengthMs() const;
    bool isRunning() const { return m_thread.joinable() && !m_threadDone.load(); }

private:
    void run();
    void halt();
    std::int32_t launch(bool fromStart, bool holdClock);
    bool seekToStart();
    // One decoded packet's pictures and sound; false when decoding failed.
    bool decodePacket(AVCodecContext* codec, const AVPacket* packet, bool video);
    void notePacketEnd(const AVPacket* packet);
    void queuePicture(const AVFrame* frame);
    void queueSound(const AVFrame* frame);
    void waitForEnd();
    // Starts the clock and the sound once enough pictures wait (or at once with force).
    void endPreroll(bool force);
    void releaseAll();
    std::int64_t monotonicMs() const;
    // The media clock; m_mutex held.
    std::int64_t clockLocked() const;

    EventSink m_sink;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    int m_videoStream = -1;
    int m_audioStream = -1;
    // How the video stream's pictures turn or mirror before they show.
    PictureOrientation m_orientation;
    int m_width = 0;
    int m_height = 0;
    bool m_remote = false;
    bool m_started = false;
    std::atomic<int> m_destWidth{0};
    std::atomic<int> m_destHeight{0};
    std::shared_ptr<StreamingSource> m_sound;
    int m_soundRate = 48000;

    std::thread m_thread;
    std::atomic<bool> m_halt{false};
    std::atomic<bool> m_threadDone{true};

    mutable std::mutex m_mutex; // the pictures and the clock
    std::condition_variable m_changed;
    std::deque<VideoFrame> m_frames;
    std::int64_t m_lastFrameMs = -1;
    // The stream's picture rate, and the pictures decoded since the start (or the last seek).
    std::int64_t m_frameRateNum = 0;
    std::int64_t m_frameRateDen = 1;
    std::int64_t m_picturesDecoded = 0;
    std::int64_t m_frameDurationMs = 33;
    // Monotonic clock: the media time at the tick count where it last started.
    mutable std::int64_t m_clockBaseMs = 0;
    mutable std::int64_t m_clockStartTicks = 0;
    bool m_clockRunning = false;
    bool m_prerolling = false;
    // The clock waits for startClockAt, not for the preroll's pictures.
    bool m_clockHeld = false;
    // The preroll's first picture was taken, and its media time.
    bool m_firstTaken = false;
    std::int64_t m_firstMs = 0;
    bool m_prerolled = false;
    std::function<std::int64_t(std::int64_t)> m_nextBlankAfter;
    // The sound clock: the media time of the first frame the source plays after its last reset.
    std::int64_t m_soundBaseMs = 0;
    std::atomic<std::int64_t> m_dropped{0};
    // The end of the latest packet read, of any stream (ms).
    std::atomic<std::int64_t> m_readEndMs{-1};
};

} // namespace platform

#include "platform/video/MediaSession.h"

#include "platform/audio/AudioOutput.h"
#include "platform/system/Clock.h"

#include <QFileInfo>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Pictures decoded ahead of the one on screen.
constexpr std::size_t kFramesAhead = 6;
// Pictures decoded before the clock starts.
constexpr std::size_t kPrerollFrames = 3;
// Sound decoded ahead of what plays; below the low mark the pictures may run further ahead, so that
// sound interleaved late in the file never starves while the pictures wait to be shown.
constexpr int kSoundAheadMs = 500;
constexpr int kSoundLowMs = 150;
// A network read that gets nothing for this long ends the medium with an error.
constexpr const char* kNetworkTimeoutUs = "10000000";
// The system's certificate authorities (ca-certificates).
constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

std::mutex s_usersMutex;
int s_users = 0;

std::int32_t statusOfOpenError(int error, bool remote)
{
    switch (error) {
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR(ENOENT):
        return MediaStatus::FileNotFound;
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR(EACCES):
        return MediaStatus::AccessDenied;
    case AVERROR_PROTOCOL_NOT_FOUND:
        return MediaStatus::UnsupportedScheme;
    case AVERROR_INVALIDDATA:
        return MediaStatus::UnsupportedByteStream;
    default:
        return remote ? MediaStatus::Fail : MediaStatus::UnsupportedByteStream;
    }
}

int interruptRequested(void* session)
{
    return static_cast<std::atomic<bool>*>(session)->load() ? 1 : 0;
}

// How a stream's pictures lie to be seen as recorded, from its display matrix: a phone held upright
// writes landscape pictures and a matrix that turns them, a front camera one that mirrors them too.
// The matrix takes a stored point (x, y) to (a x + c y, b x + d y) (16.16 fixed point, scaled alike in
// both directions or not): one of the eight ways a picture can lie on its grid, the quarter turns and
// their mirrors, is applied as it says (its scale is not). Any other (another angle, a shear) is not:
// the pictures show as stored, and the session says so, as it does for a matrix that only scales.
PictureOrientation orientationOf(const AVStream* stream)
{
    PictureOrientation orientation;
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return orientation;
    const double a = matrix[0] / 65536.0;
    const double b = matrix[1] / 65536.0;
    const double c = matrix[3] / 65536.0;
    const double d = matrix[4] / 65536.0;
    // Where the stored picture's x and y directions go, each made a unit long.
    const double xLength = std::hypot(a, b);
    const double yLength = std::hypot(c, d);
    double unit[4] = {0, 0, 0, 0};
    if (xLength > 0 && yLength > 0) {
        unit[0] = a / xLength;
        unit[1] = b / xLength;
        unit[2] = c / yLength;
        unit[3] = d / yLength;
    }
    int rounded[4];
    bool grid = xLength > 0 && yLength > 0;
    for (int i = 0; i < 4; ++i) {
        rounded[i] = int(std::lround(unit[i]));
        grid = grid && std::abs(unit[i] - rounded[i]) < 1e-3;
    }
    // Each direction goes to one of the other's axes, never both to one.
    grid = grid && std::abs(rounded[0] * rounded[3] - rounded[1] * rounded[2]) == 1;
    if (!grid) {
        orientation.shownAsStored = true;
        return orientation;
    }
    orientation.transform = QTransform(rounded[0], rounded[1], rounded[2], rounded[3], 0, 0);
    // A matrix that only scales (the scale is never applied) asks for something the pictures do not get.
    orientation.shownAsStored = orientation.transform.isIdentity()
        && (std::abs(xLength - 1) > 1e-3 || std::abs(yLength - 1) > 1e-3);
    return orientation;
}

void freePictureBuffer(void* buffer)
{
    av_free(buffer);
}

// A picture of that size for the scaler to write into. Its optimised converters write whole blocks of
// pixels, past the end of a line whose width is not a multiple of the block: every line is padded to
// the scaler's alignment, and the buffer has slack after the last line, as the libraries' own
// allocation gives them. A null image when the memory is not there.
QImage scalerTarget(int width, int height)
{
    constexpr int kAlign = 64;
    const int lineBytes = FFALIGN(width, kAlign) * 4;
    const std::size_t bytes = std::size_t(lineBytes) * std::size_t(height) + 2 * kAlign;
    auto* buffer = static_cast<uchar*>(av_malloc(bytes));
    if (!buffer)
        return QImage();
    return QImage(buffer, width, height, lineBytes, QImage::Format_RGB32, freePictureBuffer, buffer);
}

} // namespace

void mediaStartup()
{
    std::lock_guard<std::mutex> lock(s_usersMutex);
    if (s_users++ == 0) {
        // The libraries' own complaints would only repeat, on stderr, what our reports say.
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
    }
}

void mediaShutdown()
{
    std::lock_guard<std::mutex> lock(s_usersMutex);
    if (s_users > 0 && --s_users == 0)
        avformat_network_deinit();
}

int mediaUsers()
{
    std::lock_guard<std::mutex> lock(s_usersMutex);
    return s_users;
}

bool localMediaHasSound(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    mediaStartup();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* format = nullptr;
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    bool sound = false;
    if (avformat_open_input(&format, url.constData(), nullptr, &options) >= 0) {
        // Containers without a header (MPEG transport streams) name their streams only once read.
        if (format->nb_streams == 0 || (format->ctx_flags & AVFMTCTX_NOHEADER))
            avformat_find_stream_info(format, nullptr);
        for (unsigned i = 0; i < format->nb_streams && !sound; ++i)
            sound = format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        avformat_close_input(&format);
    }
    av_dict_free(&options);
    mediaShutdown();
    return sound;
}

MediaSession::MediaSession(EventSink sink) : m_sink(std::move(sink))
{
}

MediaSession::~MediaSession()
{
    halt();
    releaseAll();
}

std::int32_t MediaSession::open(const QString& location, bool withSound)
{
    halt();
    releaseAll();
    m_halt = false;
    const QString lower = location.trimmed().toLower();
    QByteArray url;
    AVDictionary* options = nullptr;
    m_remote = true;
    if (lower.startsWith(QLatin1String("http://"))) {
        av_dict_set(&options, "protocol_whitelist", "http,tcp", 0);
    } else if (lower.startsWith(QLatin1String("https://"))) {
        av_dict_set(&options, "protocol_whitelist", "https,tls,tcp", 0);
        av_dict_set(&options, "tls_verify", "1", 0);
        av_dict_set(&options, "ca_file", kSystemCaFile, 0);
    } else if (lower.startsWith(QLatin1String("ftp://"))) {
        av_dict_set(&options, "protocol_whitelist", "ftp,tcp", 0);
    } else if (lower.contains(QLatin1String("://")) || lower.startsWith(QLatin1String("mailto:"))) {
        return MediaStatus::UnsupportedScheme;
    } else {
        m_remote = false;
        const QFileInfo info(location);
        if (!info.exists())
            return MediaStatus::FileNotFound;
        if (!info.isFile() || !info.isReadable())
            return MediaStatus::AccessDenied;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
    }
    if (m_remote) {
        url = location.trimmed().toUtf8();
        av_dict_set(&options, "rw_timeout", kNetworkTimeoutUs, 0);
    } else {
        // The file protocol's own prefix: a name holding a colon is never taken for a scheme.
        url = QByteArrayLiteral("file:") + location.toUtf8();
    }

    m_format = avformat_alloc_context();
    m_format->interrupt_callback.callback = interruptRequested;
    m_format->interrupt_callback.opaque = &m_halt;
    int result = avformat_open_input(&m_format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        m_format = nullptr; // freed by the failed open
        return statusOfOpenError(result, m_remote);
    }
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        releaseAll();
        return MediaStatus::UnsupportedByteStream;
    }
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream* stream = m_format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const bool quarterTurn = orientationOf(stream).swapsSides();
        m_width = std::max(m_width, quarterTurn ? stream->codecpar->height : stream->codecpar->width);
        m_height = std::max(m_height, quarterTurn ? stream->codecpar->width : stream->codecpar->height);
    }
    const int video = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video < 0 && audio < 0) {
        releaseAll();
        return MediaStatus::UnsupportedByteStream;
    }
    auto openDecoder = [this](int index, AVCodecContext** out) {
        const AVCodecParameters* parameters = m_format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder)
            return false;
        *out = avcodec_alloc_context3(decoder);
        return *out && avcodec_parameters_to_context(*out, parameters) >= 0 && avcodec_open2(*out, decoder, nullptr) >= 0;
    };
    if (video >= 0) {
        if (!openDecoder(video, &m_video)) {
            releaseAll();
            return MediaStatus::InvalidMediaType;
        }
        m_videoStream = video;
        m_orientation = orientationOf(m_format->streams[video]);
        const AVRational rate = av_guess_frame_rate(m_format, m_format->streams[video], nullptr);
        if (rate.num > 0 && rate.den > 0) {
            m_frameDurationMs = std::max<std::int64_t>(1, std::int64_t(1000.0 * rate.den / rate.num + 0.5));
            m_frameRateNum = rate.num;
            m_frameRateDen = rate.den;
        }
    }
    if (audio >= 0) {
        AVCodecContext* decoder = nullptr;
        if (!openDecoder(audio, &decoder)) {
            avcodec_free_context(&decoder);
            releaseAll();
            return MediaStatus::InvalidMediaType;
        }
        AudioOutput& output = AudioOutput::instance();
        if (withSound && output.isOpen()) {
            m_audio = decoder;
            m_audioStream = audio;
            m_soundRate = output.sampleRate() > 0 ? output.sampleRate() : 48000;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (m_audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&m_audio->ch_layout, m_audio->ch_layout.nb_channels);
            if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, m_soundRate, &m_audio->ch_layout,
                                    m_audio->sample_fmt, m_audio->sample_rate, 0, nullptr)
                    < 0
                || swr_init(m_resampler) < 0) {
                releaseAll();
                return MediaStatus::InvalidMediaType;
            }
            m_sound = std::make_shared<StreamingSource>(output);
        } else {
            avcodec_free_context(&decoder);
        }
    }
    if (m_videoStream < 0 && m_audioStream < 0 && m_format->duration > 0)
        m_lastFrameMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clockBaseMs = 0;
        m_clockRunning = false;
        m_soundBaseMs = 0;
    }
    if (m_sink)
        m_sink(Ready, MediaStatus::Ok);
    return MediaStatus::Ok;
}

void MediaSession::setDestinationSize(int width, int height)
{
    m_destWidth = width;
    m_destHeight = height;
}

void MediaSession::setBlankGrid(std::function<std::int64_t(std::int64_t)> nextBlankAfter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextBlankAfter = std::move(nextBlankAfter);
}

std::int64_t MediaSession::monotonicMs() const
{
    if (!m_clockRunning)
        return m_clockBaseMs;
    return m_clockBaseMs + (clockTicks() - m_clockStartTicks) / (kClockFrequency / 1000);
}

std::int64_t MediaSession::clockLocked() const
{
    // The sound's clock while it plays; the monotonic one carries on from it, so the media time
    // never jumps when the sound ends before the pictures.
    if (m_sound && m_clockRunning) {
        const std::int64_t played = m_sound->playedFrames();
        if (played > 0 && !m_sound->drained()) {
            const std::int64_t soundMs = m_soundBaseMs + played * 1000 / m_soundRate;
            m_clockBaseMs = soundMs;
            m_clockStartTicks = clockTicks();
            return soundMs;
        }
    }
    return monotonicMs();
}

std::int64_t MediaSession::positionMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return clockLocked();
}

std::int32_t MediaSession::start(bool fromStart)
{
    if (!fromStart && std::exchange(m_prerolled, false) && isRunning()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_firstTaken)
                m_clockHeld = false;
        }
        // Enough pictures may wait already, and the decoding for room.
        endPreroll(false);
        return MediaStatus::Ok;
    }
    return launch(fromStart, false);
}

std::int32_t MediaSession::preroll()
{
    if (m_videoStream < 0)
        return MediaStatus::Fail;
    const std::int32_t status = launch(false, true);
    m_prerolled = !MediaStatus::failed(status);
    return status;
}

std::int32_t MediaSession::launch(bool fromStart, bool holdClock)
{
    if (!m_format)
        return MediaStatus::Fail;
    halt();
    m_prerolled = false;
    if (fromStart && !seekToStart())
        return MediaStatus::Fail;
    m_halt = false;
    {
        // The clock and the sound wait until the first pictures are decoded, so the start of the
        // medium is not spent decoding it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clockRunning = false;
        m_prerolling = true;
        m_clockHeld = holdClock;
        m_firstTaken = false;
    }
    m_threadDone = false;
    m_started = true;
    m_thread = std::thread(&MediaSession::run, this);
    return MediaStatus::Ok;
}

bool MediaSession::waitForFirstPicture(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return !m_frames.empty() || m_threadDone.load() || m_halt.load(); })
        && !m_frames.empty();
}

bool MediaSession::takeFirstPicture(VideoFrame& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_prerolled || !m_clockHeld || m_firstTaken || m_frames.empty())
        return false;
    m_firstTaken = true;
    m_firstMs = m_frames.front().timeMs;
    out = std::move(m_frames.front());
    m_frames.pop_front();
    m_changed.notify_all();
    return true;
}

void MediaSession::startClockAt(std::int64_t ticks)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_clockHeld)
            return;
        m_clockHeld = false;
        m_prerolling = false;
        m_clockBaseMs = m_firstMs;
        m_clockStartTicks = ticks;
        m_clockRunning = true;
    }
    if (m_sound)
        m_sound->play();
}

bool MediaSession::isClockHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clockHeld;
}

void MediaSession::endPreroll(bool force)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_prerolling || m_clockHeld || (!force && m_videoStream >= 0 && m_frames.size() < kPrerollFrames))
            return;
        m_prerolling = false;
        const std::int64_t now = clockTicks();
        m_clockStartTicks = now;
        if (m_nextBlankAfter && !m_frames.empty()) {
            // The first picture's time is put on the last blank at or before it: the clock jumps
            // ahead by less than a period, never runs back, and pictures a whole number of periods
            // apart all change on blanks.
            const std::int64_t ahead =
                std::max<std::int64_t>(m_frames.front().timeMs - m_clockBaseMs, 0) * (kClockFrequency / 1000);
            const std::int64_t blank = m_nextBlankAfter(now + ahead);
            const std::int64_t period = m_nextBlankAfter(blank) - blank;
            if (period > 0)
                m_clockStartTicks = blank - period - ahead;
        }
        m_clockRunning = true;
    }
    if (m_sound)
        m_sound->play();
}

void MediaSession::pause()
{
    halt();
    m_prerolled = false;
    if (m_sound)
        m_sound->pause();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clockHeld = false;
    if (m_prerolling)
        m_prerolling = false;
    else
        m_clockBaseMs = clockLocked();
    m_clockRunning = false;
}

void MediaSession::stop()
{
    pause();
    if (m_format)
        seekToStart();
}

void MediaSession::close()
{
    halt();
    releaseAll();
    if (m_sink)
        m_sink(Closed, MediaStatus::Ok);
}

void MediaSession::halt()
{
    m_prerolled = false;
    m_halt = true;
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_threadDone = true;
}

bool MediaSession::seekToStart()
{
    const std::int64_t start = m_format->start_time != AV_NOPTS_VALUE ? m_format->start_time : 0;
    // A medium that cannot seek (a stream) goes on from where it is; it still plays.
    const bool sought = av_seek_frame(m_format, -1, start, AVSEEK_FLAG_BACKWARD) >= 0;
    if (m_video)
        avcodec_flush_buffers(m_video);
    if (m_audio)
        avcodec_flush_buffers(m_audio);
    if (m_sound)
        m_sound->reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_clockBaseMs = 0;
    m_clockRunning = false;
    m_soundBaseMs = 0;
    if (m_videoStream >= 0 || m_audioStream >= 0)
        m_lastFrameMs = -1;
    m_readEndMs = -1;
    m_picturesDecoded = 0;
    return sought || m_remote;
}

void MediaSession::releaseAll()
{
    if (m_sound) {
        AudioOutput::instance().remove(m_sound.get());
        m_sound.reset();
    }
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    if (m_format)
        avformat_close_input(&m_format);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    swr_free(&m_resampler);
    m_videoStream = -1;
    m_audioStream = -1;
    m_orientation = PictureOrientation();
    m_width = m_height = 0;
    m_started = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_lastFrameMs = -1;
    m_readEndMs = -1;
    m_picturesDecoded = 0;
    m_frameRateNum = 0;
    m_frameRateDen = 1;
}

bool MediaSession::takeFrame(std::int64_t mediaTimeMs, VideoFrame& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t due = m_frames.size();
    for (std::size_t i = 0; i < m_frames.size() && m_frames[i].timeMs <= mediaTimeMs; ++i)
        due = i;
    if (due == m_frames.size())
        return false;
    m_dropped += std::int64_t(due);
    out = std::move(m_frames[due]);
    m_frames.erase(m_frames.begin(), m_frames.begin() + std::ptrdiff_t(due) + 1);
    m_changed.notify_all();
    return true;
}

void MediaSession::run()
{
    AVPacket* packet = av_packet_alloc();
    bool failedRead = false;
    std::int32_t failure = MediaStatus::Ok;
    while (!m_halt) {
        const int result = av_read_frame(m_format, packet);
        if (result < 0) {
            if (m_halt)
                break;
            // A local file that breaks off (truncated) ends where it breaks; a stream that breaks off
            // before its announced length lost its connection.
            bool ended = result == AVERROR_EOF || !m_remote;
            if (ended && m_remote && m_format->pb) {
                const std::int64_t size = avio_size(m_format->pb);
                if (size > 0 && avio_tell(m_format->pb) < size)
                    ended = false;
            }
            if (!ended) {
                failedRead = true;
                failure = statusOfOpenError(result, true);
                if (failure == MediaStatus::UnsupportedByteStream)
                    failure = MediaStatus::Fail;
                break;
            }
            if (m_video)
                decodePacket(m_video, nullptr, true);
            if (m_audio)
                decodePacket(m_audio, nullptr, false);
            endPreroll(true);
            waitForEnd();
            if (!m_halt && m_sink)
                m_sink(EndOfPresentation, MediaStatus::Ok);
            break;
        }
        notePacketEnd(packet);
        if (packet->stream_index == m_videoStream)
            decodePacket(m_video, packet, true);
        else if (packet->stream_index == m_audioStream)
            decodePacket(m_audio, packet, false);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threadDone = true;
    }
    m_changed.notify_all();
    if (failedRead && !m_halt && m_sink)
        m_sink(Error, failure);
}

void MediaSession::notePacketEnd(const AVPacket* packet)
{
    const AVStream* stream = m_format->streams[packet->stream_index];
    std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (at == AV_NOPTS_VALUE)
        return;
    if (stream->start_time != AV_NOPTS_VALUE)
        at -= stream->start_time;
    const std::int64_t endMs = av_rescale_q(at + std::max<std::int64_t>(packet->duration, 0), stream->time_base,
                                            AVRational{1, 1000});
    if (endMs > m_readEndMs.load())
        m_readEndMs = endMs;
}

std::int64_t MediaSession::declaredLengthMs() const
{
    return m_format && m_format->duration > 0 ? m_format->duration / 1000 : -1;
}

std::int64_t MediaSession::cutShortAtMs() const
{
    // Streams of a whole file end within a few pictures of one another and of the header's length.
    constexpr std::int64_t kSlackMs = 250;
    const std::int64_t declared = declaredLengthMs();
    const std::int64_t read = m_readEndMs.load();
    if (declared <= 0 || read < 0 || read + std::max(kSlackMs, 3 * m_frameDurationMs) >= declared)
        return -1;
    return read;
}

bool MediaSession::decodePacket(AVCodecContext* codec, const AVPacket* packet, bool video)
{
    // Damaged data is skipped: the decoder picks up again at the next frame it can read.
    if (avcodec_send_packet(codec, packet) < 0 && packet)
        return false;
    AVFrame* frame = av_frame_alloc();
    while (!m_halt && avcodec_receive_frame(codec, frame) >= 0) {
        if (video)
            queuePicture(frame);
        else
            queueSound(frame);
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    return true;
}

void MediaSession::queuePicture(const AVFrame* frame)
{
    const AVStream* stream = m_format->streams[m_videoStream];
    std::int64_t timeMs = 0;
    const std::int64_t decoded = m_picturesDecoded++;
    if (frame->pts == AV_NOPTS_VALUE && m_frameRateNum > 0) {
        // A container without presentation times (AVI) gives only decoding times: with pictures
        // reordered, each picture would take the time of a later one and the last ones none. The
        // decoder gives them in the order they show, one a picture period apart.
        timeMs = decoded * 1000 * m_frameRateDen / m_frameRateNum;
    } else {
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = 0;
        if (stream->start_time != AV_NOPTS_VALUE)
            pts -= stream->start_time;
        timeMs = av_rescale_q(pts, stream->time_base, AVRational{1, 1000});
    }
    // The destination is the picture as seen; a quarter turn scales to its sides swapped, then turns.
    const bool quarterTurn = m_orientation.swapsSides();
    int width = m_destWidth.load();
    int height = m_destHeight.load();
    if (width <= 0 || height <= 0) {
        width = quarterTurn ? frame->height : frame->width;
        height = quarterTurn ? frame->width : frame->height;
    }
    if (quarterTurn)
        std::swap(width, height);
    m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return;
    QImage image = scalerTarget(width, height);
    if (image.isNull())
        return;
    std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    const QTransform& lie = m_orientation.transform;
    if (quarterTurn && lie.m12() == -lie.m21()) {
        image = image.transformed(lie);
    } else if (quarterTurn) {
        // A mirror along a diagonal: the quarter turn that, mirrored left to right, is the same.
        image = image.transformed(QTransform(-lie.m11(), lie.m12(), -lie.m21(), lie.m22(), 0, 0)).mirrored(true, false);
    } else if (!lie.isIdentity()) {
        image = image.mirrored(lie.m11() < 0, lie.m22() < 0);
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_halt && m_frames.size() >= kFramesAhead) {
        lock.unlock();
        const bool soundLow = m_sound && m_sound->bufferedFrames() * 1000 < std::int64_t(kSoundLowMs) * m_soundRate;
        lock.lock();
        if (soundLow)
            break;
        m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (m_halt)
        return;
    m_frames.push_back(VideoFrame{image, timeMs});
    m_lastFrameMs = std::max(m_lastFrameMs, timeMs);
    lock.unlock();
    m_changed.notify_all();
    endPreroll(false);
}

void MediaSession::queueSound(const AVFrame* frame)
{
    const int capacity = swr_get_out_samples(m_resampler, frame->nb_samples);
    if (capacity <= 0)
        return;
    std::vector<std::int16_t> samples(std::size_t(capacity) * 2);
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(samples.data())};
    const int made = swr_convert(m_resampler, out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (made <= 0)
        return;
    m_sound->push(samples.data(), made);
    // Sound far ahead of the first pictures starts the clock rather than wait for them for ever.
    if (m_videoStream < 0 || m_sound->bufferedFrames() * 1000 > std::int64_t(kSoundAheadMs) * m_soundRate)
        endPreroll(m_videoStream >= 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_halt && m_sound->bufferedFrames() * 1000 > std::int64_t(kSoundAheadMs) * m_soundRate)
        m_changed.wait_for(lock, std::chrono::milliseconds(5));
}

void MediaSession::waitForEnd()
{
    if (m_sound)
        m_sound->finish();
    std::int64_t endMs = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lastFrameMs >= 0)
            endMs = m_lastFrameMs + m_frameDurationMs;
        // Nothing decoded to time the end by (sound that is not played): the medium's own length.
        if (m_videoStream < 0 && m_audioStream < 0 && m_format->duration > 0)
            endMs = m_format->duration / 1000;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_halt) {
        const bool picturesLeft = !m_frames.empty() || (endMs >= 0 && clockLocked() < endMs);
        lock.unlock();
        const bool soundLeft = m_sound && !m_sound->drained() && AudioOutput::instance().isOpen();
        lock.lock();
        if (!picturesLeft && !soundLeft)
            break;
        m_changed.wait_for(lock, std::chrono::milliseconds(2));
    }
}

} // namespace platform

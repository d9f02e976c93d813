/*
 * Encodes short test clips whose pictures carry their own frame index, reads that index back from
 * a captured image, and builds a sine tone as WAV bytes. writeTestClip sets up a muxer, one
 * encoder per picture size and an optional sound encoder, then writes sound and pictures in time
 * order, flushes the encoders and ends the file. clipPicture draws the index and clipIndexIn
 * decodes it, so the two must keep the same block layout and bit order.
 */
#include "support/ClipWriter.h"

#include <QPainter>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>
#include <vector>

namespace testsupport {

namespace {

constexpr int kSampleRate = 48000;
// Samples per channel in one sound frame, about 21.3 ms at 48 kHz; the last frame may be shorter.
constexpr int kSoundFrameSamples = 1024;

// Draws the index as nine bits: 5 is 000000101, so the seventh and ninth blocks are white. Nine
// bits hold 0 to 511, so picture 512 looks like picture 0. The blocks take up 360 pixels of width.
QImage clipPicture(int index, QSize size, bool cornerMark)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(kClipGreen);
    QPainter painter(&image);
    if (cornerMark)
        painter.fillRect(QRect(0, size.height() - 40, 40, 40), Qt::red);
    for (int bit = 0; bit < 9; ++bit) {
        const bool set = (index >> (8 - bit)) & 1;
        painter.fillRect(QRect(bit * 40, 0, 40, 40), set ? Qt::white : Qt::black);
    }
    return image;
}

// What one output stream needs while it is written. For sound, scaler stays null and next counts
// the samples already sent; pictures take their time from the loop index instead.
struct Stream
{
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    QSize size;
    std::int64_t next = 0;
};

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Sends one frame and writes whatever packets are ready, which may be none while the encoder holds
// pictures back. A null frame tells the encoder that no more follow, so it gives up the packets it
// still holds.
bool drain(AVFormatContext* format, Stream& s, AVFrame* frame)
{
    if (avcodec_send_frame(s.codec, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(s.codec, packet) >= 0) {
        // The muxer may pick its own time base when the header is written. From 1/30 to 1/1000,
        // timestamp 15 becomes 500.
        av_packet_rescale_ts(packet, s.codec->time_base, s.stream->time_base);
        packet->stream_index = s.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the loop can use
        // it again.
        av_interleaved_write_frame(format, packet);
    }
    av_packet_free(&packet);
    return true;
}

} // namespace

bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Samples the centre of each block and shifts the bits in from the highest down. A centre outside
// the image also gives -1.
int clipIndexIn(const QImage& image, const QRect& video)
{
    // Positions are relative to a 640 by 480 picture. Shown at 320 by 240 the scale is 0.5, and
    // the first centre lies 10 pixels from the left and top.
    const double scaleX = double(video.width()) / 640.0;
    const double scaleY = double(video.height()) / 480.0;
    int index = 0;
    for (int bit = 0; bit < 9; ++bit) {
        const QPoint centre(video.x() + int((bit * 40 + 20) * scaleX), video.y() + int(20 * scaleY));
        if (!image.rect().contains(centre))
            return -1;
        const QRgb pixel = image.pixel(centre);
        // With a tolerance of 60, white means each channel is at least 195 and black at most 60.
        // The green field, at 40, 160, 40, is neither.
        if (nearColour(pixel, qRgb(255, 255, 255), 60))
            index = index * 2 + 1;
        else if (nearColour(pixel, qRgb(0, 0, 0), 60))
            index = index * 2;
        else
            return -1;
    }
    return index;
}

bool writeTestClip(const QString& path, const ClipSpec& spec, QString* error)
{
    // The encoders' own reports of their settings only fill the test's output.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    const QByteArray file = path.toUtf8();
    if (avformat_alloc_output_context2(&format, nullptr, spec.container, file.constData()) < 0)
        return fail(error, QStringLiteral("no %1 muxer").arg(QLatin1String(spec.container)));
    std::vector<Stream> pictures;
    for (const QSize& size : spec.videoSizes) {
        Stream s;
        s.size = size;
        const AVCodec* encoder = avcodec_find_encoder_by_name(spec.encoder);
        if (!encoder)
            return fail(error, QStringLiteral("no %1 encoder").arg(QLatin1String(spec.encoder)));
        // Streams are numbered in the order they are added: the pictures in the order of
        // videoSizes, then the sound.
        s.stream = avformat_new_stream(format, nullptr);
        s.codec = avcodec_alloc_context3(encoder);
        s.codec->width = size.width();
        s.codec->height = size.height();
        // One tick is one picture, so the frame index serves as the timestamp: picture 45 at 30
        // fps is shown at 1.5 s.
        s.codec->time_base = AVRational{1, spec.fps};
        s.codec->framerate = AVRational{spec.fps, 1};
        // The JPEG encoder takes full-range pictures only.
        s.codec->pix_fmt = encoder->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        s.codec->gop_size = 10;
        if (spec.bFrames >= 0)
            s.codec->max_b_frames = spec.bFrames;
        // Selects a fixed quantiser in place of a bit rate; global_quality below holds it in
        // lambda units.
        s.codec->flags |= AV_CODEC_FLAG_QSCALE;
        s.codec->global_quality = FF_QP2LAMBDA * 2;
        // Some containers store the codec's headers once for the whole stream. The encoder must
        // know this before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        // Fast settings: a test's clip is made in well under a second whatever the encoder.
        if (encoder->id == AV_CODEC_ID_H264)
            av_dict_set(&options, "preset", "ultrafast", 0);
        else if (encoder->id == AV_CODEC_ID_VP9) {
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
        }
        const bool opened = avcodec_open2(s.codec, encoder, &options) >= 0;
        av_dict_free(&options);
        if (!opened)
            return fail(error, QStringLiteral("no %1 encoder").arg(QLatin1String(spec.encoder)));
        // Copied after opening, because opening the encoder fills in its header data.
        avcodec_parameters_from_context(s.stream->codecpar, s.codec);
        s.stream->time_base = s.codec->time_base;
        if (spec.rotation != 0 || spec.mirrorLeftRight || spec.mirrorUpDown || spec.matrixScale != 1) {
            auto* matrix = reinterpret_cast<std::int32_t*>(
                av_stream_new_side_data(s.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
            if (!matrix)
                return fail(error, QStringLiteral("no display matrix"));
            // The matrix a phone writes for a clip shown turned clockwise ("rotate=90").
            av_display_rotation_set(matrix, double(spec.rotation));
            // Flipped after the rotation is set, because setting the rotation overwrites the whole
            // matrix.
            av_display_matrix_flip(matrix, spec.mirrorLeftRight, spec.mirrorUpDown);
            // These four entries are the turning and scaling part, in 16.16 fixed point: 65536 is
            // 1.0, and a scale of 0.5 makes it 32768.
            for (const int at : {0, 1, 3, 4})
                matrix[at] = std::int32_t(std::lround(matrix[at] * spec.matrixScale));
        }
        s.scaler = sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                                  s.codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
        pictures.push_back(s);
    }
    Stream sound;
    if (spec.toneHz > 0) {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        sound.stream = avformat_new_stream(format, nullptr);
        sound.codec = avcodec_alloc_context3(encoder);
        sound.codec->sample_fmt = AV_SAMPLE_FMT_S16;
        sound.codec->sample_rate = kSampleRate;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&sound.codec->ch_layout, &stereo);
        sound.codec->time_base = AVRational{1, kSampleRate};
        if (avcodec_open2(sound.codec, encoder, nullptr) < 0)
            return fail(error, QStringLiteral("no pcm encoder"));
        avcodec_parameters_from_context(sound.stream->codecpar, sound.codec);
        sound.stream->time_base = sound.codec->time_base;
    }
    // The output file is opened once the encoders have opened, so a missing encoder leaves no file
    // behind.
    if (avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) < 0)
        return fail(error, QStringLiteral("cannot write %1").arg(path));
    if (avformat_write_header(format, nullptr) < 0)
        return fail(error, QStringLiteral("header"));

    // 60 pictures at 30 fps last 2000 ms, which makes 96000 samples.
    const std::int64_t soundSamples = std::int64_t(spec.soundMs > 0 ? spec.soundMs : spec.frames * 1000 / spec.fps)
        * kSampleRate / 1000;
    AVFrame* frame = av_frame_alloc();
    for (int index = 0; index < spec.frames || (sound.codec && sound.next < soundSamples);) {
        // Sound up to the time of the next picture, then the picture.
        const std::int64_t pictureSample = std::int64_t(index) * kSampleRate / spec.fps;
        // At 30 fps picture 1 falls on sample 1600, so the sound frames that start at 0 and 1024
        // are written before it. Once the pictures run out, the remaining sound follows.
        if (sound.codec && sound.next < soundSamples && (sound.next <= pictureSample || index >= spec.frames)) {
            const int count = int(std::min<std::int64_t>(kSoundFrameSamples, soundSamples - sound.next));
            // One frame serves sound and pictures in turn, so its old buffer and fields are
            // dropped before each use.
            av_frame_unref(frame);
            frame->format = AV_SAMPLE_FMT_S16;
            frame->sample_rate = kSampleRate;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&frame->ch_layout, &stereo);
            frame->nb_samples = count;
            av_frame_get_buffer(frame, 0);
            auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
            for (int i = 0; i < count; ++i) {
                // Time is counted from the start of the clip, so the sine runs on across frames
                // without a jump.
                const double t = double(sound.next + i) / kSampleRate;
                const auto value = std::int16_t(std::lround(10000.0 * std::sin(2.0 * M_PI * spec.toneHz * t)));
                samples[2 * i] = value;
                samples[2 * i + 1] = value;
            }
            frame->pts = sound.next;
            sound.next += count;
            drain(format, sound, frame);
            continue;
        }
        if (index >= spec.frames)
            break;
        for (Stream& s : pictures) {
            const QImage image = clipPicture(index, s.size, spec.cornerMark);
            av_frame_unref(frame);
            frame->format = s.codec->pix_fmt;
            frame->width = s.size.width();
            frame->height = s.size.height();
            av_frame_get_buffer(frame, 0);
            const std::uint8_t* source[1] = {image.constBits()};
            const int stride[1] = {int(image.bytesPerLine())};
            sws_scale(s.scaler, source, stride, 0, image.height(), frame->data, frame->linesize);
            frame->pts = index;
            drain(format, s, frame);
        }
        ++index;
    }
    // Pictures the encoders still hold must come out before the trailer, or the clip would lose
    // its end.
    for (Stream& s : pictures)
        drain(format, s, nullptr);
    if (sound.codec)
        drain(format, sound, nullptr);
    av_write_trailer(format);
    av_frame_free(&frame);
    for (Stream& s : pictures) {
        avcodec_free_context(&s.codec);
        sws_freeContext(s.scaler);
    }
    avcodec_free_context(&sound.codec);
    avio_closep(&format->pb);
    avformat_free_context(format);
    return true;
}

// 48 frames of 4 bytes make a millisecond, and 1 kHz has a period of 48 frames, so the tone always
// ends on a whole period.
QByteArray toneWav(int ms)
{
    const int frames = 48 * ms;
    QByteArray samples(frames * 4, '\0');
    for (int i = 0; i < frames; ++i) {
        const auto value = qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)));
        qToLittleEndian<qint16>(value, samples.data() + i * 4);
        qToLittleEndian<qint16>(value, samples.data() + i * 4 + 2);
    }
    QByteArray wav("RIFF");
    const auto append32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        wav.append(b, 4);
    };
    const auto append16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        wav.append(b, 2);
    };
    // The RIFF size leaves out its own first 8 bytes: 100 ms gives 19200 sample bytes and a size
    // of 19236.
    append32(quint32(36 + samples.size()));
    wav += "WAVEfmt ";
    append32(16);
    append16(1);
    append16(2);
    append32(48000);
    append32(48000 * 4);
    append16(4);
    append16(16);
    wav += "data";
    append32(quint32(samples.size()));
    return wav + samples;
}

} // namespace testsupport

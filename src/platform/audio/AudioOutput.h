#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct _SDL_AudioStream;

namespace platform {

// How the samples of a wave file are stored; Unsupported for anything the mixer cannot convert.
struct SampleFormat
{
    enum Encoding { Unsupported, UnsignedInt8, SignedInt16, SignedInt24, SignedInt32, Float32 };
    Encoding encoding = Unsupported;
    int channels = 0;
    int rate = 0;
};

// The sample encoding of a WAVEFORMATEX (18 bytes and its extra bytes, as a wave file stores it): PCM
// of 8, 16, 24 or 32 bits, 32-bit IEEE float, and the extensible tag with a PCM or float subformat.
SampleFormat sampleFormatOfWaveFormat(const QByteArray& waveFormat);

// The rates a sound may have, in samples a second: what sound devices play, from the lowest of old
// sound cards' to the highest of studio converters'. A rate outside them is refused with the reason.
constexpr int kLowestSoundRate = 1000;
constexpr int kHighestSoundRate = 768000;
bool isPlayableRate(int rate);
// Why a sound of that format cannot be converted; empty when it can.
QString unconvertibleReason(const SampleFormat& format);

// The samples of data as 16-bit samples of that many channels at that rate, as the mixer and the
// speech recogniser take them. False (with the reason) for an encoding that cannot be converted.
bool convertSamples(const SampleFormat& format, const QByteArray& data, int channels, int rate,
                    std::vector<std::int16_t>& samples, QString* error);

// Converts a sound to 16-bit samples of another channel count and rate, a piece at a time and in
// order, as a player takes them: a long sound is never held converted as a whole. A piece is about a
// tenth of a second of output, whatever the rates. The sound's bytes are shared with the caller's,
// never copied. A sound whose rate is a whole multiple of the wanted one (or equal to it) is
// converted by the audio system as it always was; any other is resampled here, with one filter state
// for the whole sound, so that N input frames give N x rate / the sound's rate output frames however
// the pieces fall. Not thread-safe.
class SampleConverter
{
public:
    SampleConverter() = default;
    ~SampleConverter();
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    // False (with the reason) for an encoding or a rate that cannot be converted.
    bool open(const SampleFormat& format, const QByteArray& data, int channels, int rate, QString* error);
    // The converted sound's length: the sound's own, rounded up to whole output frames.
    std::size_t frames() const { return m_total; }
    // The converted samples that come next, converting a piece when none are left; count: how many
    // frames are there. Null with count 0 at the end (or when the converter fails, which ends it).
    const std::int16_t* next(std::size_t& count);
    // The first count frames of those are taken.
    void consume(std::size_t count);
    // Back to the sound's beginning.
    void rewind();
    // The frames taken since the beginning.
    std::size_t position() const { return m_taken; }

private:
    bool convertPiece();
    void take();
    void takeInput();
    void resample(bool inputEnded);

    SampleFormat m_format;
    QByteArray m_data;
    ::_SDL_AudioStream* m_stream = nullptr;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    int m_inputFrameBytes = 0; // as the stream takes them: 24-bit samples widened to 32
    std::int64_t m_inputFrames = 0;
    std::int64_t m_pieceFrames = 0;
    std::int64_t m_padLimit = 0;
    std::size_t m_total = 0;
    // Where the input stands: frames put, silence put after them, whether the stream was flushed.
    std::int64_t m_put = 0;
    std::int64_t m_padded = 0;
    bool m_flushed = false;
    bool m_failed = false;
    std::size_t m_produced = 0; // frames converted since the beginning
    std::size_t m_taken = 0;
    std::vector<std::uint8_t> m_piece;
    std::vector<std::int16_t> m_pending; // converted frames from m_read on wait
    std::size_t m_read = 0;              // samples
    // The resampler's state, carried from piece to piece: the input frames (as floats, in the output's
    // channels) that outputs still to come reach, from input frame m_historyStart on, and how many
    // input frames have come through. Output frame k lies at input frame k x m_step / m_den.
    bool m_resampling = false;
    std::int64_t m_step = 1;
    std::int64_t m_den = 1;
    double m_scale = 1.0; // the filter's cutoff against the input's Nyquist frequency
    std::int64_t m_reach = 0; // input frames on each side of an output that its filter spans
    std::vector<float> m_history;
    std::int64_t m_historyStart = 0;
    std::int64_t m_received = 0;
    std::vector<float> m_weights; // of one output's input frames
    std::vector<float> m_floats; // what the audio system gave, before it joins the history
};

// One input of the mixer. mix() runs on the audio thread with the output's lock held: it adds up to
// frames stereo frames to what is there (floats on the 16-bit scale) and answers whether it still
// plays. A source that answers false leaves the mixer until it is started again.
class AudioSource
{
public:
    virtual ~AudioSource();
    virtual bool mix(float* stereo, int frames) = 0;
    // The device closed under the source: it stops where it stands.
    virtual void halt() = 0;
};

class AudioOutput;

// A sound as the device plays it (stereo 16-bit frames at 48 kHz), made once and shared by every
// buffer that plays it. It holds the file's own bytes, shared with the caller's and never copied: a
// sound in the device's format already plays from them, any other is converted as it plays, each
// buffer converting for itself. So a sound costs its file's size, however many buffers play it.
class DeviceSound
{
public:
    // Null (with the reason) for an encoding or a rate that cannot be converted.
    static std::shared_ptr<const DeviceSound> make(const SampleFormat& format, const QByteArray& data,
                                                   QString* error);

    const SampleFormat& format() const { return m_format; }
    const QByteArray& fileData() const { return m_fileData; }
    // The samples when they are in the device's format already; null for a sound converted as it plays.
    const std::int16_t* samples() const { return m_samples; }
    // The sound's length at the device's rate.
    std::size_t frames() const { return m_frames; }

private:
    DeviceSound() = default;

    SampleFormat m_format;
    QByteArray m_fileData; // implicitly shared with the caller's, never written
    const std::int16_t* m_samples = nullptr;
    std::size_t m_frames = 0;
};

// A sound fed while it plays (a video's sound track): a decoder thread appends stereo 16-bit frames
// at the device's rate and the mixer plays them in order. Its clock is the count of frames mixed,
// so a picture timed by it stays with the sound however the device's buffers run. A source that runs
// dry plays silence and waits, unless it was told that nothing more comes.
class StreamingSource final : public AudioSource, public std::enable_shared_from_this<StreamingSource>
{
public:
    explicit StreamingSource(AudioOutput& output);

    void push(const std::int16_t* stereo, int frames);
    void play();
    // Keeps what is buffered, so that the next play goes on from there.
    void pause();
    // Drops what is buffered and starts the clock again at 0.
    void reset();
    // Nothing more will be pushed: once the buffer is empty the source has ended.
    void finish();
    bool drained() const;
    std::int64_t bufferedFrames() const;
    std::int64_t playedFrames() const;

    bool mix(float* stereo, int frames) override;
    void halt() override;

private:
    AudioOutput& m_output;
    std::vector<std::int16_t> m_samples; // stereo frames from m_read on
    std::size_t m_read = 0;              // samples
    std::int64_t m_played = 0;
    bool m_playing = false;
    bool m_finished = false;
};

// A sound in the device's format, with DirectSound-style controls: volume in hundredths of a decibel
// (-10000 silent to 0 full) and pan (-10000 left only to 10000 right only). Plays from its position
// to its end, once; at the end its position returns to 0.
// A sound not in the device's format is converted ahead of what plays, by the output's converting
// thread (and by play() when nothing waits yet), into a few pieces' worth of frames that the device's
// callback only copies: the callback never converts, however many sounds start at once.
class SoundBuffer final : public AudioSource, public std::enable_shared_from_this<SoundBuffer>
{
public:
    SoundBuffer(AudioOutput& output, std::shared_ptr<const DeviceSound> sound);
    ~SoundBuffer() override;

    // Makes the buffer's converter, for a sound not in the device's format, and converts its first
    // piece. False (with the reason) when the converter cannot be made.
    bool prepare(QString* error);

    void play();
    // Keeps the position, so that the next play goes on from there.
    void stop();
    bool isPlaying() const;
    void setVolume(int hundredthsOfDecibel);
    void setPan(int pan);
    std::int64_t positionFrames() const;
    std::int64_t lengthFrames() const { return std::int64_t(m_sound->frames()); }

    bool mix(float* stereo, int frames) override;
    void halt() override;

    // Converts ahead until the frames waiting fill their room, or one piece only; true when it
    // converted anything. Never called on the audio thread.
    bool convertAhead(bool onePiece = false);
    // Whether the converting thread has work to come: the buffer plays what is not all converted yet,
    // or waits to be set back to its start.
    bool wantsConverting() const;

private:
    void updateGains();

    AudioOutput& m_output;
    const std::shared_ptr<const DeviceSound> m_sound;
    // Converts the sound ahead of what plays; none for a sound in the device's format. Used with
    // m_convertMutex held, by the converting thread or the run thread, never by the audio thread.
    std::unique_ptr<SampleConverter> m_converter;
    std::mutex m_convertMutex;
    // The converted frames that play next, a ring of stereo frames; with the output's lock held.
    std::vector<std::int16_t> m_ready;
    std::size_t m_readyFirst = 0; // frames
    std::size_t m_readyCount = 0;
    // The sound ended: the converter starts again from its beginning before converting more.
    bool m_rewind = false;
    // The converter has given all it will (at the sound's end, or when it failed, which ends the sound).
    bool m_exhausted = false;
    std::size_t m_position = 0; // frames
    bool m_playing = false;
    int m_volume = 0;
    int m_pan = 0;
    float m_left = 1.0f;
    float m_right = 1.0f;
};

// The sound library beneath the audio system (ALSA) writes its complaints, such as a machine without
// a sound card, straight to standard error, where a runner's own lines are. Sent nowhere from here on;
// the audio system's own error still says why a device did not open.
void keepSoundLibraryOffTheConsole();

// The process's one audio output device and the mixer behind it: 16-bit stereo at 48000 Hz with a
// buffer of 256 frames. The audio callback sums every playing source in float, applies nothing else,
// rounds to nearest and clamps to 16 bits. Every call takes the one lock briefly; the callback never
// waits for anything but that lock.
class AudioOutput
{
public:
    static AudioOutput& instance();

    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the device on first use; true at once while it is open. False with the audio system's
    // reason when there is no driver or no device.
    bool open(QString* error);
    // Lets the device go; every source stops where it stands. The next open starts afresh.
    void close();
    bool isOpen() const;

    // What the audio system granted at the last open, as the log shows it once:
    // "Audio\tDriver=%1\tRate=%2\tChannels=%3\tFormat=%4\tBuffer=%5". Empty once taken.
    QString takeGrantedReport();

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    int bufferFrames() const { return m_bufferFrames; }

    // A buffer that plays the sound in the device's format; null (with the reason) for an encoding or
    // a rate the mixer does not play, or a device that is not open.
    std::shared_ptr<SoundBuffer> createBuffer(const SampleFormat& format, const QByteArray& data, QString* error);
    // A buffer over a sound made already; null (with the reason) when the device is not open.
    std::shared_ptr<SoundBuffer> createBuffer(std::shared_ptr<const DeviceSound> sound, QString* error);
    // The rate the device plays at, open or not: what a sound made ahead of the open is made for.
    static constexpr int deviceRate() { return 48000; }

    // Starts a source (nothing when it plays already) and takes it out again.
    void start(const std::shared_ptr<AudioSource>& source);
    void remove(const AudioSource* source);

    // While one lives, the sources its thread starts wait, and all begin in the same callback when
    // the last one ends: the sounds of one frame start at the same frame of the device, not a buffer
    // apart when a callback falls between two of them. Other threads' starts are not held.
    class StartsTogether
    {
    public:
        explicit StartsTogether(AudioOutput& output);
        ~StartsTogether();
        StartsTogether(const StartsTogether&) = delete;
        StartsTogether& operator=(const StartsTogether&) = delete;

    private:
        AudioOutput& m_output;
    };

    // Test hook: while on, each callback notes the device position (frames written before it) and the
    // monotonic clock (ticks, platform/system/Clock.h) when it started.
    struct CallbackRecord
    {
        std::int64_t framePosition = 0;
        std::int64_t startTicks = 0;
        std::int64_t endTicks = 0;
        // Pieces of sound the callback converted itself: none, since sounds are converted ahead.
        int conversions = 0;
    };
    void setRecordingCallbacks(bool on);
    std::vector<CallbackRecord> takeCallbackRecords();

    std::mutex& mutex() { return m_mutex; }

    // A buffer whose sound the converting thread keeps converted ahead while the buffer lives.
    void convertAheadOf(const std::shared_ptr<SoundBuffer>& buffer);
    // Wakes the converting thread: a buffer has room for more. Safe on the audio thread.
    void wantConverted();
    // Wakes the converting thread, which may sleep with nothing playing: a buffer begins to play.
    // Never called on the audio thread.
    void wakeConverting();

private:
    AudioOutput() = default;
    ~AudioOutput();
    static void callback(void* self, std::uint8_t* stream, int length);
    void fill(std::int16_t* out, int frames);
    void closeLocked(std::unique_lock<std::mutex>& lock);
    void startConverting();
    void stopConverting();
    void convertLoop();

    mutable std::mutex m_mutex;
    std::uint32_t m_device = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_bufferFrames = 0;
    QString m_grantedReport;
    std::vector<std::shared_ptr<AudioSource>> m_sources;
    // Started while starts are held, to join m_sources together.
    std::vector<std::shared_ptr<AudioSource>> m_heldStarts;
    int m_startsHeld = 0;
    std::thread::id m_startsHolder;
    std::vector<float> m_mix;
    std::int64_t m_framesWritten = 0;
    bool m_recording = false;
    std::vector<CallbackRecord> m_records;

    // The converting thread and the buffers it serves; the buffers are kept across a close, so that a
    // buffer made before it goes on being served after the next open.
    std::thread m_converting;
    std::mutex m_convertingMutex;
    std::condition_variable m_convertingWake;
    std::atomic<bool> m_convertingStop{false};
    std::atomic<bool> m_convertingWanted{false};
    std::vector<std::weak_ptr<SoundBuffer>> m_converted;
};

} // namespace platform

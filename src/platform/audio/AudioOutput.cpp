#include "platform/audio/AudioOutput.h"

#include "platform/system/Clock.h"
#include "platform/system/RealTimeScheduling.h"

#include <QLibrary>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace platform {

namespace {

constexpr int kDeviceRate = AudioOutput::deviceRate();
constexpr int kDeviceChannels = 2;
// 5.33 ms at 48 kHz: a sound starts within one buffer of its frame.
constexpr int kDeviceBufferFrames = 256;
constexpr std::size_t kMaxCallbackRecords = 1 << 16;
// What a buffer holds converted ahead of what plays: two pieces (170 ms at 48 kHz), so that the
// converting thread has a piece's time to make the next while the other plays.
constexpr std::size_t kReadyFrames = 8192;

// The pieces the running callback converted, on the audio thread while it fills; -1 elsewhere.
thread_local int t_callbackConversions = -1;

std::uint16_t readU16(const QByteArray& bytes, int offset)
{
    return std::uint16_t(std::uint8_t(bytes[offset]) | (std::uint8_t(bytes[offset + 1]) << 8));
}

std::uint32_t readU32(const QByteArray& bytes, int offset)
{
    return std::uint32_t(readU16(bytes, offset)) | (std::uint32_t(readU16(bytes, offset + 2)) << 16);
}

// Hundredths of a decibel as an amplitude factor; the silent end of the scale is exactly silent.
float gainOf(int hundredthsOfDecibel)
{
    if (hundredthsOfDecibel <= -10000)
        return 0.0f;
    if (hundredthsOfDecibel >= 0)
        return 1.0f;
    return float(std::pow(10.0, double(hundredthsOfDecibel) / 2000.0));
}

QString formatName(SDL_AudioFormat format)
{
    switch (format) {
    case AUDIO_U8: return QStringLiteral("U8");
    case AUDIO_S8: return QStringLiteral("S8");
    case AUDIO_S16LSB: return QStringLiteral("S16LSB");
    case AUDIO_S16MSB: return QStringLiteral("S16MSB");
    case AUDIO_U16LSB: return QStringLiteral("U16LSB");
    case AUDIO_U16MSB: return QStringLiteral("U16MSB");
    case AUDIO_S32LSB: return QStringLiteral("S32LSB");
    case AUDIO_S32MSB: return QStringLiteral("S32MSB");
    case AUDIO_F32LSB: return QStringLiteral("F32LSB");
    case AUDIO_F32MSB: return QStringLiteral("F32MSB");
    default: return QStringLiteral("0x%1").arg(format, 0, 16);
    }
}

} // namespace

SampleFormat sampleFormatOfWaveFormat(const QByteArray& waveFormat)
{
    SampleFormat format;
    if (waveFormat.size() < 16)
        return format;
    std::uint16_t tag = readU16(waveFormat, 0);
    format.channels = readU16(waveFormat, 2);
    format.rate = int(readU32(waveFormat, 4));
    const int blockAlign = readU16(waveFormat, 12);
    const int bits = readU16(waveFormat, 14);
    const int extra = waveFormat.size() >= 18 ? readU16(waveFormat, 16) : 0;
    // WAVE_FORMAT_EXTENSIBLE: the subformat GUID's first two bytes are the plain format tag.
    if (tag == 0xFFFE) {
        if (extra < 22 || waveFormat.size() < 18 + 22)
            return SampleFormat{};
        tag = readU16(waveFormat, 18 + 6);
    }
    if (format.channels <= 0 || format.rate <= 0 || blockAlign != format.channels * ((bits + 7) / 8))
        return SampleFormat{};
    if (tag == 1) {
        switch (bits) {
        case 8: format.encoding = SampleFormat::UnsignedInt8; break;
        case 16: format.encoding = SampleFormat::SignedInt16; break;
        case 24: format.encoding = SampleFormat::SignedInt24; break;
        case 32: format.encoding = SampleFormat::SignedInt32; break;
        default: break;
        }
    } else if (tag == 3 && bits == 32) {
        format.encoding = SampleFormat::Float32;
    }
    return format;
}

AudioSource::~AudioSource() = default;

// ---- SoundBuffer ----

std::shared_ptr<const DeviceSound> DeviceSound::make(const SampleFormat& format, const QByteArray& data,
                                                     QString* error)
{
    const QString reason = unconvertibleReason(format);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return nullptr;
    }
    std::shared_ptr<DeviceSound> sound(new DeviceSound);
    sound->m_format = format;
    sound->m_fileData = data;
    if (format.encoding == SampleFormat::SignedInt16 && format.channels == kDeviceChannels
        && format.rate == kDeviceRate) {
        // Already the device's format: played from the file's own bytes as they are.
        sound->m_frames = std::size_t(data.size()) / (sizeof(std::int16_t) * kDeviceChannels);
        sound->m_samples = sound->m_frames > 0 ? reinterpret_cast<const std::int16_t*>(sound->m_fileData.constData())
                                               : nullptr;
        return sound;
    }
    SampleConverter converter;
    if (!converter.open(format, data, kDeviceChannels, kDeviceRate, error))
        return nullptr;
    sound->m_frames = converter.frames();
    return sound;
}

SoundBuffer::SoundBuffer(AudioOutput& output, std::shared_ptr<const DeviceSound> sound)
    : m_output(output), m_sound(std::move(sound))
{
}

SoundBuffer::~SoundBuffer() = default;

bool SoundBuffer::prepare(QString* error)
{
    if (m_sound->samples() || m_sound->frames() == 0)
        return true;
    auto converter = std::make_unique<SampleConverter>();
    if (!converter->open(m_sound->format(), m_sound->fileData(), kDeviceChannels, kDeviceRate, error))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_convertMutex);
        m_converter = std::move(converter);
    }
    m_ready.assign(kReadyFrames * kDeviceChannels, 0);
    // Its beginning is converted now, while the script loads, and the rest while it plays.
    convertAhead();
    m_output.convertAheadOf(shared_from_this());
    return true;
}

bool SoundBuffer::convertAhead(bool onePiece)
{
    std::lock_guard<std::mutex> convert(m_convertMutex);
    if (!m_converter)
        return false;
    bool rewind = false;
    std::size_t room = 0;
    {
        std::lock_guard<std::mutex> lock(m_output.mutex());
        rewind = std::exchange(m_rewind, false);
        if (rewind) {
            m_readyFirst = 0;
            m_readyCount = 0;
            m_exhausted = false;
        }
        room = kReadyFrames - m_readyCount;
    }
    if (rewind)
        m_converter->rewind();
    bool converted = false;
    while (room > 0) {
        std::size_t count = 0;
        // The one place a piece is converted: outside the output's lock, so the callback never waits for it.
        const std::int16_t* in = m_converter->next(count);
        if (!in) {
            std::lock_guard<std::mutex> lock(m_output.mutex());
            m_exhausted = !m_rewind;
            break;
        }
        count = std::min(count, room);
        {
            std::lock_guard<std::mutex> lock(m_output.mutex());
            if (m_rewind)
                break;
            for (std::size_t i = 0; i < count;) {
                const std::size_t at = (m_readyFirst + m_readyCount) % kReadyFrames;
                const std::size_t run = std::min(count - i, kReadyFrames - at);
                std::memcpy(m_ready.data() + at * kDeviceChannels, in + i * kDeviceChannels,
                            run * kDeviceChannels * sizeof(std::int16_t));
                m_readyCount += run;
                i += run;
            }
        }
        m_converter->consume(count);
        room -= count;
        converted = true;
        if (onePiece)
            break;
    }
    return converted;
}

void SoundBuffer::play()
{
    bool converting = false;
    {
        std::lock_guard<std::mutex> lock(m_output.mutex());
        converting = !m_playing && m_converter && (m_rewind || m_readyCount == 0);
    }
    // What it starts with is converted here when the converting thread has not made it yet, never
    // in the device's callback as the sound starts.
    if (converting)
        convertAhead();
    {
        std::lock_guard<std::mutex> lock(m_output.mutex());
        m_playing = true;
    }
    m_output.start(shared_from_this());
    // A sound in the device's own format has nothing to convert.
    if (m_converter)
        m_output.wakeConverting();
}

bool SoundBuffer::wantsConverting() const
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    return m_converter && ((m_playing && !m_exhausted) || m_rewind);
}

void SoundBuffer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_output.mutex());
        m_playing = false;
    }
    m_output.remove(this);
}

bool SoundBuffer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    return m_playing;
}

void SoundBuffer::setVolume(int hundredthsOfDecibel)
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    m_volume = hundredthsOfDecibel;
    updateGains();
}

void SoundBuffer::setPan(int pan)
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    m_pan = pan;
    updateGains();
}

std::int64_t SoundBuffer::positionFrames() const
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    return std::int64_t(m_position);
}

void SoundBuffer::updateGains()
{
    // A pan to one side attenuates the other channel by as many hundredths of a decibel.
    const float volume = gainOf(m_volume);
    m_left = volume * (m_pan > 0 ? gainOf(-m_pan) : 1.0f);
    m_right = volume * (m_pan < 0 ? gainOf(m_pan) : 1.0f);
}

bool SoundBuffer::mix(float* stereo, int frames)
{
    if (!m_playing)
        return false;
    const std::size_t total = m_sound->frames();
    const auto add = [this, &stereo](const std::int16_t* in, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            stereo[2 * i] += float(in[2 * i]) * m_left;
            stereo[2 * i + 1] += float(in[2 * i + 1]) * m_right;
        }
        stereo += 2 * count;
        m_position += count;
    };
    std::size_t wanted = std::min<std::size_t>(std::size_t(frames), total - m_position);
    if (!m_converter) {
        add(m_sound->samples() + m_position * 2, wanted);
    } else {
        // Only what was converted ahead: should the converting thread fall behind, the sound waits
        // for it (silence here) rather than this callback converting.
        while (wanted > 0 && m_readyCount > 0) {
            const std::size_t count = std::min({wanted, m_readyCount, kReadyFrames - m_readyFirst});
            add(m_ready.data() + m_readyFirst * kDeviceChannels, count);
            m_readyFirst = (m_readyFirst + count) % kReadyFrames;
            m_readyCount -= count;
            wanted -= count;
        }
        // A converter that failed has nothing more: the sound ends there.
        if (wanted > 0 && m_readyCount == 0 && m_exhausted)
            m_position = total;
        // Topped up long before it runs dry: the lead stays near two pieces, not one.
        if (m_position < total && !m_exhausted && kReadyFrames - m_readyCount >= kReadyFrames / 4)
            m_output.wantConverted();
    }
    if (m_position < total)
        return true;
    m_position = 0;
    if (m_converter) {
        m_rewind = true;
        m_output.wantConverted();
    }
    m_playing = false;
    return false;
}

void SoundBuffer::halt()
{
    m_playing = false;
}

// ---- StreamingSource ----

StreamingSource::StreamingSource(AudioOutput& output) : m_output(output)
{
}

void StreamingSource::push(const std::int16_t* stereo, int frames)
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    // What was played is dropped once it outweighs what waits, so the buffer never grows without end.
    if (m_read > 0 && m_read >= m_samples.size() - m_read) {
        m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(m_read));
        m_read = 0;
    }
    m_samples.insert(m_samples.end(), stereo, stereo + std::ptrdiff_t(frames) * 2);
}

void StreamingSource::play()
{
    {
        std::lock_guard<std::mutex> lock(m_output.mutex());
        m_playing = true;
    }
    m_output.start(shared_from_this());
}

void StreamingSource::pause()
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    m_playing = false;
}

void StreamingSource::reset()
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    m_samples.clear();
    m_read = 0;
    m_played = 0;
    m_finished = false;
}

void StreamingSource::finish()
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    m_finished = true;
}

bool StreamingSource::drained() const
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    return m_finished && m_read >= m_samples.size();
}

std::int64_t StreamingSource::bufferedFrames() const
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    return std::int64_t((m_samples.size() - m_read) / 2);
}

std::int64_t StreamingSource::playedFrames() const
{
    std::lock_guard<std::mutex> lock(m_output.mutex());
    return m_played;
}

bool StreamingSource::mix(float* stereo, int frames)
{
    if (!m_playing)
        return false;
    const std::size_t count = std::min<std::size_t>(std::size_t(frames), (m_samples.size() - m_read) / 2);
    const std::int16_t* in = m_samples.data() + m_read;
    for (std::size_t i = 0; i < count * 2; ++i)
        stereo[i] += float(in[i]);
    m_read += count * 2;
    m_played += std::int64_t(count);
    if (m_finished && m_read >= m_samples.size()) {
        m_playing = false;
        return false;
    }
    return true;
}

void StreamingSource::halt()
{
    m_playing = false;
}

// ---- AudioOutput ----

AudioOutput& AudioOutput::instance()
{
    static AudioOutput output;
    return output;
}

namespace {

// ALSA's error handler type: file, line, function, error number, then a printf format and its values.
using SoundLibraryErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void dropSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

} // namespace

void keepSoundLibraryOffTheConsole()
{
    // The audio system loads the library when it first opens a device, and gets this same copy: the
    // handler set here is the one it meets. Loaded and kept for good.
    QLibrary library(QStringLiteral("asound"), 2);
    if (!library.load())
        return;
    using SetHandler = int (*)(SoundLibraryErrorHandler);
    if (const auto setHandler = reinterpret_cast<SetHandler>(library.resolve("snd_lib_error_set_handler")))
        setHandler(&dropSoundLibraryError);
}

AudioOutput::~AudioOutput()
{
    close();
}

bool AudioOutput::open(QString* error)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_device != 0)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kDeviceRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kDeviceChannels;
    wanted.samples = kDeviceBufferFrames;
    wanted.callback = &AudioOutput::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // Only the buffer size may differ: the mixer writes 16-bit stereo at 48 kHz and nothing else.
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_device = device;
    m_rate = obtained.freq;
    m_channels = obtained.channels;
    m_bufferFrames = obtained.samples;
    m_framesWritten = 0;
    m_mix.assign(std::size_t(m_bufferFrames) * 2, 0.0f);
    m_sources.reserve(64);
    m_heldStarts.reserve(64);
    m_grantedReport = QStringLiteral("Audio\tDriver=%1\tRate=%2\tChannels=%3\tFormat=%4\tBuffer=%5")
                          .arg(QString::fromUtf8(SDL_GetCurrentAudioDriver()))
                          .arg(obtained.freq)
                          .arg(obtained.channels)
                          .arg(formatName(obtained.format))
                          .arg(obtained.samples);
    SDL_PauseAudioDevice(m_device, 0);
    lock.unlock();
    startConverting();
    return true;
}

void AudioOutput::close()
{
    stopConverting();
    std::unique_lock<std::mutex> lock(m_mutex);
    closeLocked(lock);
}

void AudioOutput::convertAheadOf(const std::shared_ptr<SoundBuffer>& buffer)
{
    std::lock_guard<std::mutex> lock(m_convertingMutex);
    m_converted.erase(std::remove_if(m_converted.begin(), m_converted.end(),
                                     [](const std::weak_ptr<SoundBuffer>& b) { return b.expired(); }),
                      m_converted.end());
    m_converted.push_back(buffer);
}

void AudioOutput::wantConverted()
{
    // No lock: the flag only hurries the thread, which looks round on its own every few milliseconds.
    m_convertingWanted = true;
    m_convertingWake.notify_one();
}

void AudioOutput::wakeConverting()
{
    // Under the thread's lock, so that a thread about to sleep with nothing playing sees it.
    {
        std::lock_guard<std::mutex> lock(m_convertingMutex);
        m_convertingWanted = true;
    }
    m_convertingWake.notify_one();
}

void AudioOutput::startConverting()
{
    std::lock_guard<std::mutex> lock(m_convertingMutex);
    if (m_converting.joinable())
        return;
    m_convertingStop = false;
    m_converting = std::thread([this] { convertLoop(); });
}

void AudioOutput::stopConverting()
{
    {
        std::lock_guard<std::mutex> lock(m_convertingMutex);
        if (!m_converting.joinable())
            return;
        m_convertingStop = true;
    }
    m_convertingWake.notify_one();
    m_converting.join();
    std::lock_guard<std::mutex> lock(m_convertingMutex);
    m_converting = std::thread();
}

void AudioOutput::convertLoop()
{
    // Within a piece's time (85 ms) of a buffer making room, whether or not the callback's wake came.
    constexpr auto kLookRound = std::chrono::milliseconds(10);
    // Not the real-time priority of the run that opened the device, which it would take over: a
    // real-time thread of the run's own level woke up to a third of a second late beside the run
    // thread and let sounds run dry. Above the ordinary programs of a busy machine instead, where the
    // system allows it: what plays next waits for this thread now, not for the callback.
    const NormalScheduling normal;
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    std::unique_lock<std::mutex> lock(m_convertingMutex);
    // Looks round only while a sound plays what is not converted yet (the callback's wake, which
    // takes no lock, may come just before the wait); with nothing to convert it sleeps until a sound
    // starts, rather than waking a hundred times a second for the whole run.
    bool active = true;
    while (!m_convertingStop) {
        const auto woken = [this] { return m_convertingStop || m_convertingWanted; };
        if (active)
            m_convertingWake.wait_for(lock, kLookRound, woken);
        else
            m_convertingWake.wait(lock, woken);
        if (m_convertingStop)
            break;
        std::vector<std::shared_ptr<SoundBuffer>> buffers;
        buffers.reserve(m_converted.size());
        for (const auto& weak : m_converted) {
            if (auto buffer = weak.lock())
                buffers.push_back(std::move(buffer));
        }
        lock.unlock();
        // Only the sounds that play what is not converted yet (or start again) are looked at: a
        // script's other sounds cost the callback's lock nothing.
        buffers.erase(std::remove_if(buffers.begin(), buffers.end(),
                                     [](const std::shared_ptr<SoundBuffer>& buffer) { return !buffer->wantsConverting(); }),
                      buffers.end());
        // Rounds of one piece at most each, until every buffer is full: a buffer about to run dry
        // never waits for another to be filled whole.
        m_convertingWanted = false;
        bool converted = true;
        while (converted && !m_convertingStop) {
            converted = false;
            for (const auto& buffer : buffers)
                converted = buffer->convertAhead(true) || converted;
        }
        active = std::any_of(buffers.cbegin(), buffers.cend(),
                             [](const std::shared_ptr<SoundBuffer>& buffer) { return buffer->wantsConverting(); });
        // Dropped outside the lock: a buffer released meanwhile ends here.
        buffers.clear();
        lock.lock();
    }
}

void AudioOutput::closeLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_device == 0)
        return;
    const SDL_AudioDeviceID device = m_device;
    m_device = 0;
    // Closing waits for a running callback, which takes this lock.
    lock.unlock();
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    lock.lock();
    for (const auto& source : m_sources)
        source->halt();
    for (const auto& source : m_heldStarts)
        source->halt();
    m_sources.clear();
    m_heldStarts.clear();
    m_rate = 0;
    m_channels = 0;
    m_bufferFrames = 0;
}

bool AudioOutput::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device != 0;
}

QString AudioOutput::takeGrantedReport()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_grantedReport, QString());
}

std::shared_ptr<SoundBuffer> AudioOutput::createBuffer(const SampleFormat& format, const QByteArray& data,
                                                       QString* error)
{
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("The audio output is not open.");
        return nullptr;
    }
    return createBuffer(DeviceSound::make(format, data, error), error);
}

std::shared_ptr<SoundBuffer> AudioOutput::createBuffer(std::shared_ptr<const DeviceSound> sound, QString* error)
{
    if (!sound)
        return nullptr;
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("The audio output is not open.");
        return nullptr;
    }
    auto buffer = std::make_shared<SoundBuffer>(*this, std::move(sound));
    if (!buffer->prepare(error))
        return nullptr;
    return buffer;
}

bool isPlayableRate(int rate)
{
    return rate >= kLowestSoundRate && rate <= kHighestSoundRate;
}

QString unconvertibleReason(const SampleFormat& format)
{
    if (format.encoding == SampleFormat::Unsupported || format.channels <= 0)
        return QStringLiteral("The format is not played.");
    if (format.channels > 8)
        return QStringLiteral("The sound has %1 channels, and a sound may have at most 8.").arg(format.channels);
    if (!isPlayableRate(format.rate))
        return QStringLiteral("The sound's rate of %1 samples a second is not played: a sound's rate must lie "
                              "between %2 and %3 samples a second.")
            .arg(format.rate)
            .arg(kLowestSoundRate)
            .arg(kHighestSoundRate);
    return QString();
}

namespace {

// The output frames that one piece of input is converted to, about: 85 ms at 48 kHz.
constexpr std::int64_t kPieceOutputFrames = 4096;
constexpr std::int64_t kLargestPieceFrames = 16384;

// The resampler's filter: a sinc windowed by a Kaiser window, reaching kZeroCrossings zero crossings
// on each side (about 80 dB of stop band), tabled at kFilterSteps points between two crossings and
// interpolated between them.
constexpr int kZeroCrossings = 16;
constexpr int kFilterSteps = 512;
constexpr double kKaiserBeta = 8.6;

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50 && term > sum * 1e-17; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

const std::vector<float>& resamplingFilter()
{
    static const std::vector<float> table = [] {
        std::vector<float> values(std::size_t(kZeroCrossings * kFilterSteps) + 2, 0.0f);
        const double norm = besselI0(kKaiserBeta);
        for (int i = 0; i <= kZeroCrossings * kFilterSteps; ++i) {
            const double x = double(i) / kFilterSteps;
            const double r = x / kZeroCrossings;
            const double sinc = i == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            values[std::size_t(i)] = float(sinc * besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm);
        }
        // Exactly 0 where the sinc crosses: an output on an input frame is that frame.
        for (int c = 1; c <= kZeroCrossings; ++c)
            values[std::size_t(c * kFilterSteps)] = 0.0f;
        return values;
    }();
    return table;
}

// The filter's value that many table steps from its centre, between two of its tabled points.
float weightAt(const std::vector<float>& filter, double steps, std::int64_t lastStep)
{
    const std::int64_t index = std::int64_t(steps);
    if (index >= lastStep)
        return 0.0f;
    const float a = filter[std::size_t(index)];
    return a + (filter[std::size_t(index) + 1] - a) * float(steps - double(index));
}

} // namespace

SampleConverter::~SampleConverter()
{
    if (m_stream)
        SDL_FreeAudioStream(m_stream);
}

bool SampleConverter::open(const SampleFormat& format, const QByteArray& data, int channels, int rate, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    SDL_AudioFormat sdlFormat = 0;
    switch (format.encoding) {
    case SampleFormat::UnsignedInt8: sdlFormat = AUDIO_U8; m_bytesPerSample = 1; break;
    case SampleFormat::SignedInt16: sdlFormat = AUDIO_S16LSB; m_bytesPerSample = 2; break;
    // SDL has no 24-bit samples: they are widened to 32 bits first.
    case SampleFormat::SignedInt24: sdlFormat = AUDIO_S32LSB; m_bytesPerSample = 3; break;
    case SampleFormat::SignedInt32: sdlFormat = AUDIO_S32LSB; m_bytesPerSample = 4; break;
    case SampleFormat::Float32: sdlFormat = AUDIO_F32LSB; m_bytesPerSample = 4; break;
    case SampleFormat::Unsupported: break;
    }
    const QString reason = unconvertibleReason(format);
    if (!reason.isEmpty())
        return fail(reason);
    if (sdlFormat == 0 || channels <= 0 || channels > 8 || rate <= 0)
        return fail(QStringLiteral("The format is not played."));
    if (m_stream)
        SDL_FreeAudioStream(m_stream);
    // The audio system's own resampler starts each piece's output afresh, which only a rate that is a
    // whole multiple of the wanted one survives unchanged (every output falls on an input frame): it
    // converts those, and the encoding and the channels of any other, whose rate is changed here.
    m_resampling = format.rate % rate != 0;
    m_stream = m_resampling
        ? SDL_NewAudioStream(sdlFormat, Uint8(format.channels), format.rate, AUDIO_F32SYS, Uint8(channels), format.rate)
        : SDL_NewAudioStream(sdlFormat, Uint8(format.channels), format.rate, AUDIO_S16SYS, Uint8(channels), rate);
    if (!m_stream)
        return fail(QString::fromUtf8(SDL_GetError()));
    m_format = format;
    m_data = data;
    m_channels = channels;
    m_inputFrames = std::int64_t(data.size()) / (std::int64_t(m_bytesPerSample) * format.channels);
    m_inputFrameBytes = (format.encoding == SampleFormat::SignedInt24 ? 4 : m_bytesPerSample) * format.channels;
    m_total = std::size_t((m_inputFrames * rate + format.rate - 1) / format.rate);
    const std::int64_t target =
        std::clamp<std::int64_t>((kPieceOutputFrames * format.rate + rate - 1) / rate, 64, kLargestPieceFrames);
    const std::int64_t period = format.rate / std::gcd(format.rate, rate);
    m_pieceFrames = m_resampling || period > target ? target : target / period * period;
    const std::int64_t common = std::gcd(format.rate, rate);
    m_step = format.rate / common;
    m_den = rate / common;
    // Lowered to the output's Nyquist frequency when the sound is made slower, so that nothing folds back.
    m_scale = std::min(1.0, double(rate) / double(format.rate));
    m_reach = std::int64_t(std::ceil(kZeroCrossings / m_scale));
    m_weights.assign(std::size_t(2 * m_reach), 0.0f);
    // The resampler holds back the sound's last input frames (hundreds of them, more than a low-rate
    // sound's tenth of a second) until later ones arrive: silence follows until every frame of the
    // sound has come out. Bounded, in case a stream never gives them: then the end is silent.
    m_padLimit = 4 * (std::int64_t(format.rate) + m_pieceFrames);
    m_piece.assign(std::size_t(m_pieceFrames * m_inputFrameBytes), 0);
    m_pending.reserve(std::size_t(2 * kPieceOutputFrames + 1024) * std::size_t(channels));
    rewind();
    return true;
}

void SampleConverter::rewind()
{
    if (m_stream)
        SDL_AudioStreamClear(m_stream);
    m_put = 0;
    m_padded = 0;
    m_flushed = false;
    m_failed = false;
    m_produced = 0;
    m_taken = 0;
    m_pending.clear();
    m_read = 0;
    m_history.clear();
    m_historyStart = 0;
    m_received = 0;
}

void SampleConverter::takeInput()
{
    const int available = SDL_AudioStreamAvailable(m_stream);
    if (available <= 0)
        return;
    m_floats.resize(std::size_t(available) / sizeof(float));
    const int got = SDL_AudioStreamGet(m_stream, m_floats.data(), available);
    const std::size_t frames = std::size_t(std::max(got, 0)) / (sizeof(float) * std::size_t(m_channels));
    m_history.insert(m_history.end(), m_floats.begin(), m_floats.begin() + std::ptrdiff_t(frames) * m_channels);
    m_received += std::int64_t(frames);
}

void SampleConverter::resample(bool inputEnded)
{
    const std::vector<float>& filter = resamplingFilter();
    const int channels = m_channels;
    const double stepsPerFrame = m_scale * kFilterSteps;
    const std::int64_t lastStep = std::int64_t(kZeroCrossings) * kFilterSteps;
    float sums[8];
    std::size_t made = 0;
    while (m_produced < m_total) {
        const std::int64_t position = std::int64_t(m_produced) * m_step;
        const std::int64_t at = position / m_den;
        // Waits for the input frames the filter reaches, unless the sound has no more: silence beyond it.
        if (!inputEnded && at + m_reach >= m_received)
            break;
        if (inputEnded && made >= std::size_t(kPieceOutputFrames))
            break;
        const double fraction = double(position % m_den) / double(m_den);
        // The weights of the input frames from at - m_reach + 1 to at + m_reach, in that order.
        float* weights = m_weights.data();
        for (std::int64_t j = 0; j < m_reach; ++j) {
            weights[m_reach - 1 - j] = weightAt(filter, (double(j) + fraction) * stepsPerFrame, lastStep);
            weights[m_reach + j] = weightAt(filter, (double(j + 1) - fraction) * stepsPerFrame, lastStep);
        }
        const std::int64_t first = at - m_reach + 1;
        std::fill(sums, sums + channels, 0.0f);
        if (first >= 0 && at + m_reach < m_received) {
            const float* in = m_history.data() + (first - m_historyStart) * channels;
            const std::int64_t taps = 2 * m_reach;
            if (channels == 2) {
                float left = 0.0f;
                float right = 0.0f;
                for (std::int64_t t = 0; t < taps; ++t) {
                    left += in[2 * t] * weights[t];
                    right += in[2 * t + 1] * weights[t];
                }
                sums[0] = left;
                sums[1] = right;
            } else {
                for (std::int64_t t = 0; t < taps; ++t)
                    for (int c = 0; c < channels; ++c)
                        sums[c] += in[t * channels + c] * weights[t];
            }
        } else {
            // At the sound's two ends: silence around it.
            for (std::int64_t t = 0; t < 2 * m_reach; ++t) {
                const std::int64_t frame = first + t;
                if (frame < 0 || frame >= m_received)
                    continue;
                const float* in = m_history.data() + (frame - m_historyStart) * channels;
                for (int c = 0; c < channels; ++c)
                    sums[c] += in[c] * weights[t];
            }
        }
        const std::size_t from = m_pending.size();
        m_pending.resize(from + std::size_t(channels));
        for (int c = 0; c < channels; ++c) {
            const float value = std::nearbyint(sums[c] * float(m_scale) * 32768.0f);
            m_pending[from + std::size_t(c)] = std::int16_t(std::clamp(value, -32768.0f, 32767.0f));
        }
        ++m_produced;
        ++made;
    }
    // The input frames no output to come reaches again are let go, a piece's worth at a time.
    const std::int64_t needed = std::int64_t(m_produced) * m_step / m_den - m_reach;
    if (needed - m_historyStart >= m_pieceFrames) {
        m_history.erase(m_history.begin(), m_history.begin() + std::ptrdiff_t((needed - m_historyStart) * channels));
        m_historyStart = needed;
    }
}

void SampleConverter::take()
{
    const int available = SDL_AudioStreamAvailable(m_stream);
    if (available <= 0)
        return;
    // What comes after the sound's own length is the silence that pushed its end through.
    const std::size_t wanted = std::size_t(available) / sizeof(std::int16_t);
    const std::size_t at = m_pending.size();
    m_pending.resize(at + wanted);
    const int got = SDL_AudioStreamGet(m_stream, m_pending.data() + at, available);
    const std::size_t frames = std::size_t(std::max(got, 0)) / (sizeof(std::int16_t) * std::size_t(m_channels));
    const std::size_t kept = std::min(frames, m_total - m_produced);
    m_pending.resize(at + kept * std::size_t(m_channels));
    m_produced += kept;
}

bool SampleConverter::convertPiece()
{
    if (t_callbackConversions >= 0)
        ++t_callbackConversions;
    if (m_pending.size() == m_read) {
        m_pending.clear();
        m_read = 0;
    }
    const std::size_t before = m_pending.size();
    while (!m_failed && m_produced < m_total && m_pending.size() == before) {
        if (m_resampling && m_put == m_inputFrames) {
            resample(true);
            break;
        }
        if (m_put < m_inputFrames) {
            const std::int64_t count = std::min(m_pieceFrames, m_inputFrames - m_put);
            const std::int64_t frameBytes = std::int64_t(m_bytesPerSample) * m_format.channels;
            const auto* from = reinterpret_cast<const std::uint8_t*>(m_data.constData()) + m_put * frameBytes;
            if (m_format.encoding == SampleFormat::SignedInt24) {
                std::uint8_t* out = m_piece.data();
                for (std::int64_t i = 0; i < count * m_format.channels; ++i) {
                    out[4 * i] = 0;
                    out[4 * i + 1] = from[3 * i];
                    out[4 * i + 2] = from[3 * i + 1];
                    out[4 * i + 3] = from[3 * i + 2];
                }
                from = m_piece.data();
            }
            m_failed = SDL_AudioStreamPut(m_stream, from, int(count * m_inputFrameBytes)) != 0;
            m_put += count;
            if (m_put == m_inputFrames) {
                // From here on the piece is the silence that follows the sound.
                std::fill(m_piece.begin(), m_piece.end(),
                          m_format.encoding == SampleFormat::UnsignedInt8 ? std::uint8_t(0x80) : std::uint8_t(0));
            }
        } else if (m_padded < m_padLimit) {
            m_failed = SDL_AudioStreamPut(m_stream, m_piece.data(), int(m_piece.size())) != 0;
            m_padded += m_pieceFrames;
        } else if (!m_flushed) {
            m_failed = SDL_AudioStreamFlush(m_stream) != 0;
            m_flushed = true;
        } else {
            // Nothing more comes out: the rest of the sound's length is silence.
            const std::size_t rest = std::min<std::size_t>(m_total - m_produced, std::size_t(kPieceOutputFrames));
            m_pending.resize(m_pending.size() + rest * std::size_t(m_channels), 0);
            m_produced += rest;
            break;
        }
        if (m_failed)
            break;
        if (!m_resampling) {
            take();
            continue;
        }
        if (m_put == m_inputFrames)
            m_failed = SDL_AudioStreamFlush(m_stream) != 0;
        takeInput();
        resample(false);
    }
    return m_pending.size() > m_read;
}

const std::int16_t* SampleConverter::next(std::size_t& count)
{
    if (m_read == m_pending.size() && !convertPiece()) {
        count = 0;
        return nullptr;
    }
    count = (m_pending.size() - m_read) / std::size_t(m_channels);
    return m_pending.data() + m_read;
}

void SampleConverter::consume(std::size_t count)
{
    m_read = std::min(m_pending.size(), m_read + count * std::size_t(m_channels));
    m_taken += count;
}

bool convertSamples(const SampleFormat& format, const QByteArray& data, int channels, int rate,
                    std::vector<std::int16_t>& samples, QString* error)
{
    samples.clear();
    const QString reason = unconvertibleReason(format);
    if (!reason.isEmpty() || channels <= 0 || rate <= 0) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("The format is not played.") : reason;
        return false;
    }
    if (format.encoding == SampleFormat::SignedInt16 && format.channels == channels && format.rate == rate) {
        // Already the wanted format: the samples stay bit for bit as stored.
        samples.resize(std::size_t(data.size()) / (sizeof(std::int16_t) * std::size_t(channels)) * std::size_t(channels));
        if (!samples.empty())
            std::memcpy(samples.data(), data.constData(), samples.size() * sizeof(std::int16_t));
        return true;
    }
    SampleConverter converter;
    if (!converter.open(format, data, channels, rate, error))
        return false;
    // The converted sound is as long as it will ever be: made once, so that no growth holds two
    // copies of a long sound at the same time.
    samples.resize(converter.frames() * std::size_t(channels));
    std::size_t at = 0;
    std::size_t count = 0;
    while (const std::int16_t* piece = converter.next(count)) {
        std::memcpy(samples.data() + at, piece, count * std::size_t(channels) * sizeof(std::int16_t));
        at += count * std::size_t(channels);
        converter.consume(count);
    }
    if (at < samples.size()) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        samples.clear();
        return false;
    }
    return true;
}

void AudioOutput::start(const std::shared_ptr<AudioSource>& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_device == 0) {
        source->halt();
        return;
    }
    const bool held = m_startsHeld > 0 && std::this_thread::get_id() == m_startsHolder;
    const auto has = [&source](const std::vector<std::shared_ptr<AudioSource>>& sources) {
        return std::find(sources.begin(), sources.end(), source) != sources.end();
    };
    if (has(m_sources) || (held && has(m_heldStarts)))
        return;
    (held ? m_heldStarts : m_sources).push_back(source);
}

void AudioOutput::remove(const AudioSource* source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto same = [source](const std::shared_ptr<AudioSource>& s) { return s.get() == source; };
    m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(), same), m_sources.end());
    m_heldStarts.erase(std::remove_if(m_heldStarts.begin(), m_heldStarts.end(), same), m_heldStarts.end());
}

AudioOutput::StartsTogether::StartsTogether(AudioOutput& output) : m_output(output)
{
    std::lock_guard<std::mutex> lock(m_output.m_mutex);
    // One thread holds at a time: the run thread, which presents the frames.
    if (m_output.m_startsHeld++ == 0)
        m_output.m_startsHolder = std::this_thread::get_id();
}

AudioOutput::StartsTogether::~StartsTogether()
{
    std::lock_guard<std::mutex> lock(m_output.m_mutex);
    if (--m_output.m_startsHeld > 0)
        return;
    for (auto& source : m_output.m_heldStarts) {
        if (std::find(m_output.m_sources.begin(), m_output.m_sources.end(), source) == m_output.m_sources.end())
            m_output.m_sources.push_back(std::move(source));
    }
    m_output.m_heldStarts.clear();
}

void AudioOutput::setRecordingCallbacks(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = on;
    m_records.clear();
    if (on)
        m_records.reserve(kMaxCallbackRecords);
}

std::vector<AudioOutput::CallbackRecord> AudioOutput::takeCallbackRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CallbackRecord> records;
    records.swap(m_records);
    if (m_recording)
        m_records.reserve(kMaxCallbackRecords);
    return records;
}

void AudioOutput::callback(void* self, std::uint8_t* stream, int length)
{
    auto* output = static_cast<AudioOutput*>(self);
    const std::int64_t start = monotonicClockTicks();
    std::lock_guard<std::mutex> lock(output->m_mutex);
    const int frames = length / int(sizeof(std::int16_t) * 2);
    const std::int64_t position = output->m_framesWritten;
    t_callbackConversions = 0;
    output->fill(reinterpret_cast<std::int16_t*>(stream), frames);
    const int conversions = std::exchange(t_callbackConversions, -1);
    if (output->m_recording && output->m_records.size() < kMaxCallbackRecords)
        output->m_records.push_back(CallbackRecord{position, start, monotonicClockTicks(), conversions});
}

void AudioOutput::fill(std::int16_t* out, int frames)
{
    if (m_mix.size() < std::size_t(frames) * 2)
        m_mix.resize(std::size_t(frames) * 2);
    std::fill(m_mix.begin(), m_mix.begin() + std::ptrdiff_t(frames) * 2, 0.0f);
    for (std::size_t i = 0; i < m_sources.size();) {
        if (m_sources[i]->mix(m_mix.data(), frames))
            ++i;
        else
            m_sources.erase(m_sources.begin() + std::ptrdiff_t(i));
    }
    for (int i = 0; i < frames * 2; ++i) {
        const float value = std::nearbyint(m_mix[std::size_t(i)]);
        out[i] = std::int16_t(std::clamp(value, -32768.0f, 32767.0f));
    }
    m_framesWritten += frames;
}

} // namespace platform

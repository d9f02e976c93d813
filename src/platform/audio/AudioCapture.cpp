/*
 * Records sound through an SDL capture device and hands it on in buffers of a fixed size. Opening
 * leaves the device paused; starting it lets SDL call back on its audio thread, where samples
 * collect in a pending list until a whole buffer can go to the sink. The first callback after a
 * start also works out when that stream's first sample was taken. A process-wide list, under its
 * own mutex, gathers these times while recording is on.
 */
#include "platform/audio/AudioCapture.h"

#include "platform/system/Clock.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {

namespace {

// Guards the flag and the list below, which the audio thread reads and appends to while other
// threads switch or empty them.
std::mutex s_startsMutex;
bool s_recordingStarts = false;
std::vector<std::int64_t> s_starts;

// A device that takes this long (ms) to start, for the tests of what a slow start does to timing.
int simulatedStartMs()
{
    // Read once, at the first start; unset, negative or non-numeric values give 0, which means no
    // delay.
    static const int ms = [] {
        const char* value = std::getenv("VORTELAN_SIMULATED_CAPTURE_START_MS");
        return value ? std::max(0, std::atoi(value)) : 0;
    }();
    return ms;
}

} // namespace

void AudioCapture::setRecordingStarts(bool on)
{
    std::lock_guard<std::mutex> lock(s_startsMutex);
    s_recordingStarts = on;
    s_starts.clear();
}

std::vector<std::int64_t> AudioCapture::takeRecordedStarts()
{
    std::lock_guard<std::mutex> lock(s_startsMutex);
    std::vector<std::int64_t> starts;
    starts.swap(s_starts);
    return starts;
}

AudioCapture::~AudioCapture()
{
    close();
}

int AudioCapture::queryFormat(int rate, int channels, int bitsPerSample)
{
    if (rate <= 0 || (channels != 1 && channels != 2) || (bitsPerSample != 8 && bitsPerSample != 16))
        return kWaveBadFormat;
    return kWaveNoError;
}

int AudioCapture::open(int rate, int bufferSamples, Sink sink)
{
    if (m_device != 0)
        return kWaveAllocated;
    if (queryFormat(rate, 1, 16) != kWaveNoError || bufferSamples <= 0)
        return kWaveBadFormat;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        m_error = "no audio driver";
        return kWaveNoDriver;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = Uint16(bufferSamples);
    wanted.callback = &AudioCapture::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // The callback reads these members without a lock, so they are set before the device exists.
    m_sink = std::move(sink);
    m_rate = rate;
    m_bufferSamples = bufferSamples;
    m_pending.clear();
    m_pending.reserve(std::size_t(bufferSamples) * 2);
    // No changes allowed: the audio system converts the device's own format to exactly this one.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    if (device == 0) {
        m_error = "no capture device";
        // Undoes the setup above, so that the subsystem's init and quit calls stay paired and a
        // later open can try again.
        m_sink = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return kWaveNoDriver;
    }
    m_device = device;
    return kWaveNoError;
}

int AudioCapture::start()
{
    if (m_device == 0)
        return kWaveNoDriver;
    if (const int ms = simulatedStartMs())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Both are reset before the device is unpaused, since the first callback may come at once and
    // must find the flag set.
    m_firstSampleTicks = 0;
    m_streamStarting = true;
    SDL_PauseAudioDevice(m_device, 0);
    return kWaveNoError;
}

int AudioCapture::stop()
{
    if (m_device == 0)
        return kWaveNoDriver;
    SDL_PauseAudioDevice(m_device, 1);
    return kWaveNoError;
}

void AudioCapture::close()
{
    if (m_device == 0)
        return;
    // Closing waits for a running callback.
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_device = 0;
    // Only after the device is closed, as a callback still running could be using the sink.
    m_sink = nullptr;
    m_pending.clear();
}

bool AudioCapture::isOpen() const
{
    return m_device != 0;
}

void AudioCapture::callback(void* self, std::uint8_t* stream, int length)
{
    auto* capture = static_cast<AudioCapture*>(self);
    const int count = length / int(sizeof(std::int16_t));
    // The exchange lets just one callback per start through. With 480 samples at 48000 a second,
    // the first sample lies 10 ms before now.
    if (capture->m_streamStarting.exchange(false) && capture->m_rate > 0) {
        const std::int64_t first = clockTicks() - std::int64_t(count) * kClockFrequency / capture->m_rate;
        capture->m_firstSampleTicks = first;
        std::lock_guard<std::mutex> lock(s_startsMutex);
        if (s_recordingStarts)
            s_starts.push_back(first);
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(stream);
    // Devices may hand over other amounts than asked for; the sink always gets whole buffers.
    capture->m_pending.insert(capture->m_pending.end(), samples, samples + count);
    const std::size_t size = std::size_t(capture->m_bufferSamples);
    std::size_t used = 0;
    // With a size of 512 and 1100 samples pending, the sink gets two buffers and 76 samples stay
    // for the next callback.
    while (capture->m_pending.size() - used >= size) {
        if (capture->m_sink)
            capture->m_sink(capture->m_pending.data() + used, int(size));
        used += size;
    }
    capture->m_pending.erase(capture->m_pending.begin(), capture->m_pending.begin() + std::ptrdiff_t(used));
}

} // namespace platform

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

// Result codes of the wave-input calls, as the runtime's error tables number them.
constexpr int kWaveNoError = 0;
constexpr int kWaveAllocated = 4;
constexpr int kWaveNoDriver = 6;
constexpr int kWaveBadFormat = 32;

// One recording from the default capture device: 16-bit mono at the rate asked for (the audio system
// converts from whatever the device gives), handed on in buffers of a fixed number of samples. The
// sink runs on the audio thread and must only copy the samples somewhere; it is never called after
// close() has returned.
class AudioCapture
{
public:
    using Sink = std::function<void(const std::int16_t* samples, int count)>;

    AudioCapture() = default;
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // kWaveNoError when a device would take PCM of that shape; kWaveBadFormat for anything but 8- or
    // 16-bit PCM of one or two channels at a positive rate.
    static int queryFormat(int rate, int channels, int bitsPerSample);

    // Opens the device paused. kWaveAllocated while this capture is open already, kWaveNoDriver when
    // the audio system or its capture device is missing (the reason is in lastError()).
    int open(int rate, int bufferSamples, Sink sink);
    // Starts and stops the flow of buffers; a stopped capture keeps the samples of a partial buffer.
    // A start begins a new stream: its first sample's time is known once its first buffer is in.
    int start();
    int stop();
    // Stops and lets the device go; no sink call is running or follows once it returns.
    void close();
    bool isOpen() const;
    const char* lastError() const { return m_error; }
    // Clock ticks (platform::clockTicks) at which the stream's first sample was taken: the first
    // buffer's arrival less the sound it holds, as a device hands a buffer over once it is full. 0
    // until the first buffer of the stream since start.
    std::int64_t firstSampleTicks() const { return m_firstSampleTicks.load(); }

    // Every stream's first-sample time, kept process-wide while recording is on (timing files).
    static void setRecordingStarts(bool on);
    static std::vector<std::int64_t> takeRecordedStarts();

private:
    static void callback(void* self, std::uint8_t* stream, int length);

    std::uint32_t m_device = 0;
    int m_rate = 0;
    int m_bufferSamples = 0;
    std::atomic<std::int64_t> m_firstSampleTicks{0};
    // Set by start, cleared by the stream's first buffer.
    std::atomic<bool> m_streamStarting{false};
    Sink m_sink;
    std::vector<std::int16_t> m_pending;
    const char* m_error = "";
};

} // namespace platform

#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/system/RunThreadQueue.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vortelan {

// One filled input buffer, the payload of an MM_WIM_DATA record; the record's wParam is the id of the
// recording it came from (0: none, a simulated trigger).
struct WaveInBuffer
{
    QByteArray bytes;
};

// The wave-input device of the voice key and of sound capture: the default capture device as 16-bit
// mono in buffers of 128 samples, each posted to the run thread as its own MM_WIM_DATA record for
// the receiver given at open. The buffers the device would hold in its queue are only counted here
// (pending), so that resets and closes can be written as the wave functions expect.
class WaveInput
{
public:
    // PCM, one channel, 20050 samples per second, 16 bits: 40100 bytes per second.
    static constexpr int sampleRate = 20050;
    static constexpr int bytesPerSecond = 40100;
    static constexpr int bytesPerSample = 2;
    static constexpr int bufferSamples = 128;
    static constexpr int queuedBuffers = 10;

    WaveInput() = default;
    ~WaveInput();
    WaveInput(const WaveInput&) = delete;
    WaveInput& operator=(const WaveInput&) = delete;

    // The WAVEFORMATEX of the recordings (18 bytes, as wave files store it).
    static QByteArray waveFormat();
    // 0 when the device takes the format, else the wave-input code.
    static int queryFormat();
    // Test hook: the code the next format queries give instead (0: ask the device again).
    static void refuseFormatWith(int code);

    // Opens and starts; buffers go to the run window or receiver with that id. 0 or the code.
    int open(int window);
    // Stops the flow; what is queued stays.
    int stop();
    // Stops the flow and forgets the buffers the device held.
    int reset();
    int close();
    bool isOpen() const { return m_capture.isOpen(); }
    std::uint32_t stream() const { return m_stream; }
    // Clock ticks at which the recording's first sample was taken; 0 before its first buffer.
    std::int64_t firstSampleTicks() const { return m_capture.firstSampleTicks(); }

    // Records of this recording still waiting in the run thread's queue.
    bool hasWaiting() const;
    int removeWaiting();

    // Buffers handed to the device and not yet back.
    int pending = 0;

private:
    platform::AudioCapture m_capture;
    std::uint32_t m_stream = 0;
};

// The recording a record belongs to, and its buffer; null for a record without one.
const WaveInBuffer* waveInBuffer(const platform::QueuedMessage& message);

// "Unspecified error" and the multimedia texts of codes 2 to 20 (33 too when withQueueCode).
QString waveInErrorText(int code, bool withQueueCode = false);

} // namespace vortelan

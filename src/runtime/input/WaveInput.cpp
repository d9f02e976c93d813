/*
 * Records from the capture device and hands each filled buffer to the run thread as a queued
 * message. open gives the recording a fresh stream number, which travels in every message it
 * posts, so hasWaiting and removeWaiting can pick out this recording's messages from those of
 * earlier ones. Stopping leaves the queue alone; a caller that wants the leftovers gone calls
 * removeWaiting itself.
 */
#include "runtime/input/WaveInput.h"

#include "platform/system/WindowMessages.h"

#include <atomic>

namespace vortelan {

namespace {

// Shared by the whole process; 0 means that queryFormat asks the device.
std::atomic<int> s_refusal{0};

std::uint32_t nextStream()
{
    // 0 stays free: it marks the responder's simulated triggers.
    static std::atomic<std::uint32_t> last{0};
    return ++last;
}

} // namespace

WaveInput::~WaveInput()
{
    close();
}

QByteArray WaveInput::waveFormat()
{
    // WAVE_FORMAT_PCM, 1 channel, 20050 Hz, 40100 bytes/s, block 2, 16 bits, no extra bytes.
    QByteArray format(18, '\0');
    // Stores a value low byte first. The sample rate 20050 is 0x4E52, so offsets 4 and 5 get 0x52
    // and 0x4E, and its upper half at offset 6 is 0.
    auto put16 = [&](int offset, std::uint16_t value) {
        format[offset] = char(value & 0xFF);
        format[offset + 1] = char(value >> 8);
    };
    put16(0, 1);
    put16(2, 1);
    put16(4, std::uint16_t(sampleRate & 0xFFFF));
    put16(6, std::uint16_t(sampleRate >> 16));
    put16(8, std::uint16_t(bytesPerSecond & 0xFFFF));
    put16(10, std::uint16_t(bytesPerSecond >> 16));
    put16(12, bytesPerSample);
    put16(14, 16);
    return format;
}

int WaveInput::queryFormat()
{
    if (const int refused = s_refusal.load())
        return refused;
    return platform::AudioCapture::queryFormat(sampleRate, 1, 16);
}

void WaveInput::refuseFormatWith(int code)
{
    s_refusal = code;
}

int WaveInput::open(int window)
{
    const std::uint32_t stream = nextStream();
    // The callback holds its own copy of the stream number because m_stream is set only after the
    // open succeeds. QByteArray copies the samples, so the message does not depend on the device's
    // buffer; 128 samples make 256 bytes.
    const int code = m_capture.open(sampleRate, bufferSamples, [stream, window](const std::int16_t* samples, int count) {
        platform::RunThreadQueue::instance().post(
            platform::MM_WIM_DATA, stream, 0,
            platform::makePayload<WaveInBuffer>(WaveInBuffer{QByteArray(reinterpret_cast<const char*>(samples),
                                                                        count * int(sizeof(std::int16_t)))}),
            window);
    });
    if (code != platform::kWaveNoError)
        return code;
    // The number and the count are in place before the device starts. An open that fails returns
    // earlier and leaves the former values.
    m_stream = stream;
    pending = queuedBuffers;
    return m_capture.start();
}

int WaveInput::stop()
{
    // A device that is not open counts as stopped without error, so reset can be called at any
    // time.
    return m_capture.isOpen() ? m_capture.stop() : platform::kWaveNoError;
}

int WaveInput::reset()
{
    const int code = stop();
    pending = 0;
    return code;
}

// The stream number survives the close, so messages of the finished recording can still be found
// and removed.
int WaveInput::close()
{
    m_capture.close();
    pending = 0;
    return platform::kWaveNoError;
}

bool WaveInput::hasWaiting() const
{
    const std::uint32_t stream = m_stream;
    return platform::RunThreadQueue::instance().containsMatching([stream](const platform::QueuedMessage& record) {
        return record.message == platform::MM_WIM_DATA && record.wParam == stream;
    });
}

int WaveInput::removeWaiting()
{
    const std::uint32_t stream = m_stream;
    return platform::RunThreadQueue::instance().removeMatching([stream](const platform::QueuedMessage& record) {
        return record.message == platform::MM_WIM_DATA && record.wParam == stream;
    });
}

const WaveInBuffer* waveInBuffer(const platform::QueuedMessage& message)
{
    return message.payloadAs<WaveInBuffer>();
}

QString waveInErrorText(int code, bool withQueueCode)
{
    // Codes without a text of their own, 0 and 1 among them, get the general text; so does 33
    // unless the caller asks for the queue code.
    switch (code) {
    case 2: return QStringLiteral("Device ID out of range");
    case 3: return QStringLiteral("Driver failed enable");
    case 4: return QStringLiteral("Device already allocated");
    case 5: return QStringLiteral("Device handle is invalid");
    case 6: return QStringLiteral("No device driver present");
    case 7: return QStringLiteral("Memory allocation error");
    case 8: return QStringLiteral("Function isn't supported");
    case 9: return QStringLiteral("Error value out of range");
    case 10: return QStringLiteral("Invalid flag passed");
    case 11: return QStringLiteral("Invalid parameter passed");
    case 12: return QStringLiteral("Handle being used simultaneously on another thread (eg callback)");
    case 13: return QStringLiteral("Specified alias not found");
    case 14: return QStringLiteral("Bad registry database");
    case 15: return QStringLiteral("Registry key not found");
    case 16: return QStringLiteral("Registry read error");
    case 17: return QStringLiteral("Registry write error");
    case 18: return QStringLiteral("Registry delete error");
    case 19: return QStringLiteral("Registry value not found");
    case 20: return QStringLiteral("Driver does not call DriverCallback");
    case 33:
        if (withQueueCode)
            return QStringLiteral("There are still buffers in queue");
        break;
    default:
        break;
    }
    return QStringLiteral("Unspecified error");
}

} // namespace vortelan

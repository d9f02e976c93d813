#include "runtime/input/VoiceKeyEngine.h"

#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/display/RunWindow.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/ResponseRecord.h"
#include "platform/system/Clock.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Wave.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vortelan {

VoiceKeyEngine* voiceKeyEngine = nullptr;

namespace {

const QString kSourceFile = QStringLiteral("win\\VoiceKeyEngine");

// The 96th quiet buffer in a row after the speech ends the recording (about 0.61 s of silence).
constexpr int kQuietBuffersBeforeEnd = 93;

// A device that hands nothing over this long (ms on the collector's clock) past the time-out has
// stopped: the recording ends without the samples that would reach the time-out.
constexpr std::int64_t kStalledDeviceMs = 2000;

std::int16_t sampleAt(const QByteArray& bytes, int index)
{
    std::int16_t value = 0;
    std::memcpy(&value, bytes.constData() + index * 2, sizeof value);
    return value;
}

// Measured on the negative half-wave, in percent of full scale.
double levelOf(std::int16_t sample)
{
    return double(sample) * -100.0 / 32767.0;
}

} // namespace

VoiceKeyEngineBase::~VoiceKeyEngineBase() = default;

VoiceKeyEngine::VoiceKeyEngine()
{
    if (currentScript) {
        if (const DefaultsSettings* defaults = currentScript->defaultsSettings())
            threshold = defaults->voiceKeyThreshold;
    }
    clock = [] { return g_input ? g_input->elapsedMs() : 0; };
    clockStart = [] { return g_input && g_input->isArmed() ? g_input->clockStartTicks() : 0; };
    voiceKeyEngine = this;
}

VoiceKeyEngine::~VoiceKeyEngine()
{
    m_device.close();
    m_device.removeWaiting();
    if (voiceKeyEngine == this)
        voiceKeyEngine = nullptr;
}

void reportVoiceKeyError(int code, int line)
{
    postExecutionError(QStringLiteral("Voice Key Error %1: %2. \nLine %3, File %4")
                           .arg(code)
                           .arg(waveInErrorText(code))
                           .arg(line)
                           .arg(kSourceFile));
}

bool VoiceKeyEngine::startWithoutDevice(bool record, const QString& recordingPath)
{
    return start(record, recordingPath, false);
}

bool VoiceKeyEngine::start(bool record, const QString& recordingPath)
{
    return start(record, recordingPath, true);
}

bool VoiceKeyEngine::start(bool record, const QString& recordingPath, bool openDevice)
{
    m_latency = 0;
    m_samplesScanned = 0;
    m_quietBuffers = 0;
    m_simulatedStamp = 0;
    m_capturedSamples = 0;
    m_lastBufferMs = 0;
    m_clockStartTicks = 0;
    m_recording = record;
    m_simulatedOnly = !openDevice;
    m_simulatedAtMs = -1;
    // Named only once the device runs: a recording whose device is missing writes no file.
    m_path.clear();
    m_recorded.clear();
    if (record && recordingPath.isEmpty())
        return false;
    if (m_device.isOpen()) {
        m_device.close();
        m_device.removeWaiting();
    }
    if (!openDevice) {
        m_path = record ? recordingPath : QString();
        m_state = Listening;
        return true;
    }
    if (const int code = WaveInput::queryFormat()) {
        reportVoiceKeyError(code, __LINE__);
        postExecutionError(QStringLiteral("Unable to activate microphone input. Wave format not supported."));
        return false;
    }
    if (const int code = m_device.open(primaryRunWindowId)) {
        reportVoiceKeyError(code, __LINE__);
        return false;
    }
    m_path = record ? recordingPath : QString();
    m_state = Listening;
    return true;
}

bool VoiceKeyEngine::stop()
{
    if (m_recording)
        return true;
    if (const int code = m_device.stop()) {
        reportVoiceKeyError(code, __LINE__);
        return false;
    }
    m_state = Done;
    return true;
}

bool VoiceKeyEngine::finish(std::int64_t timeoutMs)
{
    bool ok = true;
    if (m_recording && m_simulatedOnly) {
        recordSimulatedAnswer(timeoutMs);
        m_state = Done;
        if (!m_path.isEmpty())
            ok = writeRecording();
    } else if (m_recording) {
        while (m_state != Done) {
            if (isRunAborted() || recordingTimedOut(timeoutMs)) {
                m_device.reset();
                m_state = Done;
                break;
            }
            if (!takeOwnBuffer() && !pumpOneMessage())
                platform::RunThreadQueue::instance().waitHandlingEvents(1);
        }
        if (!m_path.isEmpty())
            ok = writeRecording();
    }
    reset();
    m_device.close();
    m_state = Done;
    return ok;
}

bool VoiceKeyEngine::recordingTimedOut(std::int64_t timeoutMs) const
{
    return timeoutMs != noTimeout && soundReached(timeoutMs - 15);
}

bool VoiceKeyEngine::soundReached(std::int64_t limit) const
{
    if (!clock)
        return false;
    const std::int64_t now = clock();
    if (now < limit)
        return false;
    // On a busy machine the device hands its sound over late, and the clock runs on meanwhile: the
    // recording ends where its own samples reach the limit, else it would lose the end of speech that
    // came in time...
    const std::int64_t reached = capturedUpToMs();
    if (reached < 0 || reached >= limit)
        return true;
    // ...unless the device has stopped handing anything over.
    return now - m_lastBufferMs >= kStalledDeviceMs;
}

std::int64_t VoiceKeyEngine::capturedUpToMs() const
{
    const std::int64_t first = m_device.firstSampleTicks();
    if (m_clockStartTicks <= 0 || first <= 0)
        return -1;
    const std::int64_t end = first + m_capturedSamples * platform::kClockFrequency / WaveInput::sampleRate;
    return end <= m_clockStartTicks ? 0 : elapsedWholeMs(m_clockStartTicks, end);
}

void VoiceKeyEngine::reset()
{
    if (m_device.isOpen()) {
        if (const int code = m_device.stop()) {
            reportVoiceKeyError(code, __LINE__);
            return;
        }
    }
    m_recorded.clear();
    // Buffers the device filled before it stopped are handled as the device would return them.
    while (m_device.isOpen() && m_device.pending > 0 && takeOwnBuffer()) {
    }
    m_device.pending = 0;
    m_device.removeWaiting();
}

bool VoiceKeyEngine::takeOwnBuffer()
{
    if (m_device.stream() == 0)
        return false;
    const std::uint32_t stream = m_device.stream();
    std::optional<platform::QueuedMessage> record = platform::RunThreadQueue::instance().takeFirstMatching(
        [stream](const platform::QueuedMessage& message) {
            return message.message == platform::MM_WIM_DATA && message.wParam == stream;
        });
    if (!record)
        return false;
    handleWaveMessage(*record);
    return true;
}

bool VoiceKeyEngine::owns(const platform::QueuedMessage& message) const
{
    return message.message == platform::MM_WIM_DATA
        && (message.wParam == 0 || (m_device.stream() != 0 && message.wParam == m_device.stream()));
}

bool VoiceKeyEngine::handleWaveMessage(const platform::QueuedMessage& message)
{
    if (message.message != platform::MM_WIM_DATA)
        return false;
    return onData(std::uint32_t(message.wParam), waveInBuffer(message), std::int64_t(message.lParam));
}

bool VoiceKeyEngine::onData(std::uint32_t stream, const WaveInBuffer* buffer, std::int64_t stamp)
{
    if (stream == 0 && !buffer) {
        // The responder's trigger.
        m_state = Speech;
        m_simulatedStamp = stamp;
        const std::int64_t start = clockStart ? clockStart() : 0;
        m_simulatedAtMs = start > 0 && stamp > start ? elapsedWholeMs(start, stamp) : (clock ? clock() : 0);
        return true;
    }
    if (stream == 0 || !buffer) {
        reportErrorLocation(__LINE__, kSourceFile);
        return m_state != Listening;
    }
    m_capturedSamples += buffer->bytes.size() / WaveInput::bytesPerSample;
    if (clock)
        m_lastBufferMs = clock();
    // The collector's clock start, kept for the end of the recording, which comes after input is
    // disarmed.
    if (const std::int64_t start = clockStart ? clockStart() : 0; start > 0)
        m_clockStartTicks = start;
    return m_recording ? onDataRecord(buffer) : onDataDetect(buffer);
}

void VoiceKeyEngine::requeue(const QByteArray& bytes)
{
    Q_UNUSED(bytes);
    // The device's queue is only counted: the buffer came back, a new one goes in.
    ++m_device.pending;
}

bool VoiceKeyEngine::onDataDetect(const WaveInBuffer* buffer)
{
    if (m_state == Listening && !buffer->bytes.isEmpty()) {
        if (detectTrigger(buffer->bytes)) {
            m_device.reset();
            m_state = Done;
        } else {
            requeue(buffer->bytes);
        }
    }
    if (m_device.pending > 0)
        --m_device.pending;
    return m_state != Listening;
}

bool VoiceKeyEngine::onDataRecord(const WaveInBuffer* buffer)
{
    if (m_device.pending > 0)
        --m_device.pending;
    if (buffer->bytes.isEmpty())
        return m_state != Listening;
    bool queueNew = true;
    switch (m_state) {
    case Listening:
        m_recorded.append(buffer->bytes);
        if (detectTrigger(buffer->bytes)) {
            m_state = Speech;
            queueNew = false;
        }
        break;
    case Speech:
        m_recorded.append(buffer->bytes);
        if (isQuiet(buffer->bytes))
            m_state = Silence;
        break;
    case Silence:
        m_recorded.append(buffer->bytes);
        if (isQuiet(buffer->bytes)) {
            if (m_quietBuffers > kQuietBuffersBeforeEnd) {
                m_device.reset();
                m_state = Done;
                return true;
            }
            ++m_quietBuffers;
        } else {
            m_quietBuffers = 0;
            m_state = Speech;
        }
        break;
    default:
        // After the end: the buffer is dropped and none replaces it.
        return true;
    }
    if (queueNew)
        requeue(buffer->bytes);
    return m_state != Listening;
}

bool VoiceKeyEngine::detectTrigger(const QByteArray& bytes)
{
    const int count = bytes.size() / WaveInput::bytesPerSample;
    for (int i = 0; i < count; ++i) {
        if (levelOf(sampleAt(bytes, i)) >= threshold) {
            latencyMs(WaveInput::bytesPerSecond, WaveInput::bytesPerSample);
            return true;
        }
        ++m_samplesScanned;
    }
    return false;
}

bool VoiceKeyEngine::isQuiet(const QByteArray& bytes) const
{
    const int count = bytes.size() / WaveInput::bytesPerSample;
    for (int i = 0; i < count; ++i) {
        if (levelOf(sampleAt(bytes, i)) >= threshold / 2)
            return false;
    }
    return true;
}

void VoiceKeyEngine::latencyMs(int bytesPerSecond, int bytesPerSample)
{
    const std::int64_t byClock = clock ? clock() : 0;
    std::int64_t bySamples = m_samplesScanned * bytesPerSample * 1000 / bytesPerSecond;
    // The samples are placed on the run's clock where the recording's first one was taken: what
    // passed from the response's start to the recording's counts too.
    const std::int64_t start = clockStart ? clockStart() : 0;
    const std::int64_t first = m_device.firstSampleTicks();
    if (start > 0 && first > 0) {
        const std::int64_t onset =
            first + m_samplesScanned * bytesPerSample * platform::kClockFrequency / bytesPerSecond;
        bySamples = onset <= start ? 0 : elapsedWholeMs(start, onset);
    }
    m_latency = std::min(byClock, bySamples);
}

void VoiceKeyEngine::recordSimulatedAnswer(std::int64_t timeoutMs)
{
    // As a recording from a device would: it ends with the silence after the speech that ends a
    // recording, or 15 ms before the time-out, or where the response ended without an answer.
    constexpr std::int64_t toneMs = 250;
    const std::int64_t silence = std::int64_t(kQuietBuffersBeforeEnd + 3) * WaveInput::bufferSamples;
    const auto samplesIn = [](std::int64_t ms) { return std::max<std::int64_t>(0, ms) * WaveInput::sampleRate / 1000; };
    const std::int64_t limit =
        timeoutMs != noTimeout ? samplesIn(timeoutMs - 15) : std::numeric_limits<std::int64_t>::max();
    const bool answered = m_simulatedAtMs >= 0;
    const std::int64_t toneFrom = answered ? samplesIn(m_simulatedAtMs) : 0;
    const std::int64_t toneTo = toneFrom + samplesIn(toneMs);
    std::int64_t samples = answered ? toneTo + silence : (timeoutMs != noTimeout ? limit : samplesIn(clock ? clock() : 0));
    samples = std::min(samples, limit);
    // Loud enough for the voice key's threshold from its first sample, which is the wave's lowest
    // (the key listens to the negative half-wave).
    const double amplitude = std::clamp(threshold / 100.0 + 0.1, 0.5, 1.0) * 32767.0;
    constexpr double pi = 3.14159265358979323846;
    m_recorded.clear();
    QByteArray buffer;
    for (std::int64_t i = 0; i < samples; ++i) {
        std::int16_t value = 0;
        if (answered && i >= toneFrom && i < toneTo)
            value = std::int16_t(-amplitude * std::cos(2.0 * pi * 220.0 * double(i - toneFrom) / WaveInput::sampleRate));
        buffer.append(reinterpret_cast<const char*>(&value), sizeof value);
        if (buffer.size() == WaveInput::bufferSamples * WaveInput::bytesPerSample) {
            m_recorded.append(buffer);
            buffer.clear();
        }
    }
    if (!buffer.isEmpty())
        m_recorded.append(buffer);
}

bool VoiceKeyEngine::writeRecording()
{
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    Wave wave(WaveInput::waveFormat(), m_recorded);
    const bool ok = wave.save(m_path);
    if (Logger* logger = Logger::instance())
        logger->log((ok ? QStringLiteral("Wrote VoiceKeyFile='%1'.") : QStringLiteral("Failed to write VoiceKeyFile='%1'."))
                        .arg(escapeLogValue(m_path)));
    return ok;
}

} // namespace vortelan

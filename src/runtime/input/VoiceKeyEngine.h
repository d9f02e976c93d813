#pragma once

#include "platform/system/RunThreadQueue.h"
#include "runtime/input/WaveInput.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>

namespace vortelan {

// The operations the response collector calls on a voice key.
class VoiceKeyEngineBase
{
public:
    virtual ~VoiceKeyEngineBase();
    // Starts listening; recording keeps every buffer and writes them to recordingPath at the end.
    virtual bool start(bool record, const QString& recordingPath) = 0;
    virtual bool stop() = 0;
    // At the end of the response window: waits for a recording to end (at most until its sound
    // reaches 15 ms before the time-out on the collector's clock), writes it and lets the device go.
    virtual bool finish(std::int64_t timeoutMs) = 0;
    virtual void reset() = 0;
};

// The voice key: times the onset of speech from the capture device's buffers, and in recording mode
// records the speech until a stretch of silence ends it. It lives on the run thread: the buffers
// arrive as MM_WIM_DATA records through the run window's input hook.
class VoiceKeyEngine final : public VoiceKeyEngineBase
{
public:
    static constexpr std::int64_t noTimeout = std::numeric_limits<std::int64_t>::min();
    enum State { Listening = 0, Speech = 1, Silence = 2, Done = 3 };

    // Becomes voiceKeyEngine; the threshold is the script's /voicekeythreshold.
    VoiceKeyEngine();
    ~VoiceKeyEngine() override;

    bool start(bool record, const QString& recordingPath) override;
    // Listens for the responder's trigger alone: no capture device is opened. A recording holds the
    // responder's answer as sound (see finish): silence up to its trigger, then a tone that reaches
    // the threshold at once, then the silence that ends a recording.
    bool startWithoutDevice(bool record, const QString& recordingPath);
    bool stop() override;
    bool finish(std::int64_t timeoutMs) override;
    void reset() override;

    // Whether a record is this engine's: its own buffers, or a simulated trigger.
    bool owns(const platform::QueuedMessage& message) const;
    // MM_WIM_DATA: onData with the record's recording id and buffer; other messages give false.
    bool handleWaveMessage(const platform::QueuedMessage& message);
    // True when the state is no longer Listening. stream 0 and no buffer: a simulated trigger, at
    // stamp (clock ticks) when the responder gave it.
    bool onData(std::uint32_t stream, const WaveInBuffer* buffer, std::int64_t stamp = 0);

    // Sets the latency from the samples scanned and the clock.
    void latencyMs(int bytesPerSecond, int bytesPerSample);

    int state() const { return m_state; }
    std::int64_t latency() const { return m_latency; }
    std::int64_t samplesScanned() const { return m_samplesScanned; }
    int quietBuffers() const { return m_quietBuffers; }
    bool isRecording() const { return m_recording; }
    const QString& recordingPath() const { return m_path; }
    const QList<QByteArray>& recordedBuffers() const { return m_recorded; }
    // The responder's trigger time (clock ticks) of the last simulated trigger; 0 after a real one.
    std::int64_t simulatedStamp() const { return m_simulatedStamp; }
    // Whether the sound has reached limitMs on the collector's clock: the clock is past it, and so is
    // the last sample handed over, unless where that lies is not known or the device has stopped
    // handing sound over.
    bool soundReached(std::int64_t limitMs) const;

    double threshold = 5.0;
    // The collector's clock in ms since input was armed; tests give their own.
    std::function<std::int64_t()> clock;
    // Clock ticks at which that clock started (the begin-response picture), so that the samples are
    // counted from there: the recording began after it. 0 (or none): the samples count alone.
    std::function<std::int64_t()> clockStart;

private:
    bool start(bool record, const QString& recordingPath, bool openDevice);
    // The buffers of the responder's answer, up to where a device's recording of it would end.
    void recordSimulatedAnswer(std::int64_t timeoutMs);
    bool onDataDetect(const WaveInBuffer* buffer);
    bool onDataRecord(const WaveInBuffer* buffer);
    bool detectTrigger(const QByteArray& bytes);
    bool isQuiet(const QByteArray& bytes) const;
    bool writeRecording();
    // With a time-out (ms on the collector's clock), whether the recording has reached it.
    bool recordingTimedOut(std::int64_t timeoutMs) const;
    // Where the last sample handed over lies on the collector's clock (ms); -1 when not known.
    std::int64_t capturedUpToMs() const;
    // Handles the first of this recording's buffers waiting in the queue; false when none waits.
    bool takeOwnBuffer();
    // Takes the buffer back from the device's queue and hands it a new one.
    void requeue(const QByteArray& bytes);

    bool m_recording = true;
    std::int64_t m_latency = 0;
    std::int64_t m_samplesScanned = 0;
    QString m_path;
    int m_quietBuffers = 0;
    int m_state = Done;
    WaveInput m_device;
    QList<QByteArray> m_recorded;
    std::int64_t m_simulatedStamp = 0;
    // Started without a device: the responder's answer is the only sound.
    bool m_simulatedOnly = false;
    // Where the responder's trigger lies on the collector's clock (ms); -1 before it came.
    std::int64_t m_simulatedAtMs = -1;
    // Samples of this recording's buffers handed over so far, and the clock when the last came.
    std::int64_t m_capturedSamples = 0;
    std::int64_t m_lastBufferMs = 0;
    std::int64_t m_clockStartTicks = 0;
};

// The run's voice key, or null.
extern VoiceKeyEngine* voiceKeyEngine;

// "Voice Key Error %1: %2. \nLine %3, File win\VoiceKeyEngine".
void reportVoiceKeyError(int code, int line);

} // namespace vortelan

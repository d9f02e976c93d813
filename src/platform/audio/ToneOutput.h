#pragma once

#include <QString>

#include <cstdint>
#include <mutex>

namespace platform {

// Sine tones on the default audio output, played one after the other and never mixed. The device is
// opened on first use and kept; play() only queues samples, so a caller never waits for the tone.
class ToneOutput
{
public:
    static ToneOutput& instance();

    ToneOutput(const ToneOutput&) = delete;
    ToneOutput& operator=(const ToneOutput&) = delete;

    // Queues a tone of that frequency and length after whatever is queued. False with the audio
    // system's message when the device cannot be opened or takes no samples.
    bool play(std::uint32_t frequencyHz, std::uint32_t durationMs, QString* error);
    // Opens the device when it is not open yet, so that the first play does not wait for it.
    bool ensureOpen(QString* error);
    // Lets the device go (a later play opens it again); what is still queued is dropped.
    void close();

    // The format the device was opened with (0 before).
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

private:
    ToneOutput() = default;
    ~ToneOutput();
    bool open(QString* error);

    std::mutex m_mutex;
    std::uint32_t m_device = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
};

} // namespace platform

#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

class ToneSource;

// Sine tones on the audio output, played one after the other and never over each other: one source
// of the mixer. play() only queues samples, so a caller never waits for the tone.
class ToneOutput
{
public:
    static ToneOutput& instance();

    ToneOutput(const ToneOutput&) = delete;
    ToneOutput& operator=(const ToneOutput&) = delete;

    // Queues a tone of that frequency and length after whatever is queued. False with the audio
    // system's message when the output cannot be opened.
    bool play(std::uint32_t frequencyHz, std::uint32_t durationMs, QString* error);

private:
    ToneOutput();
    ~ToneOutput();

    std::shared_ptr<ToneSource> m_source;
};

} // namespace platform

#include "platform/audio/ToneOutput.h"

#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace platform {

// The queued tones as one stream of stereo samples at the device's rate.
class ToneSource final : public AudioSource
{
public:
    bool mix(float* stereo, int frames) override
    {
        const std::size_t count = std::min<std::size_t>(std::size_t(frames) * 2, queued.size());
        for (std::size_t i = 0; i < count; ++i)
            stereo[i] += float(queued[i]);
        queued.erase(queued.begin(), queued.begin() + std::ptrdiff_t(count));
        return !queued.empty();
    }
    void halt() override { queued.clear(); }

    std::deque<std::int16_t> queued; // guarded by the output's lock
};

ToneOutput& ToneOutput::instance()
{
    static ToneOutput output;
    return output;
}

ToneOutput::ToneOutput() : m_source(std::make_shared<ToneSource>()) {}

ToneOutput::~ToneOutput() = default;

bool ToneOutput::play(std::uint32_t frequencyHz, std::uint32_t durationMs, QString* error)
{
    AudioOutput& output = AudioOutput::instance();
    if (!output.open(error))
        return false;
    const int rate = output.sampleRate();
    const std::uint64_t frames = std::uint64_t(rate) * durationMs / 1000;
    if (frames == 0)
        return true;
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    const double step = 2.0 * M_PI * double(frequencyHz) / double(rate);
    for (std::uint64_t i = 0; i < frames; ++i) {
        // Half scale: a tone as loud as the system's own beep, with room for the other sources.
        const auto value = std::int16_t(std::lround(16383.0 * std::sin(step * double(i))));
        samples[std::size_t(i) * 2] = value;
        samples[std::size_t(i) * 2 + 1] = value;
    }
    {
        std::lock_guard<std::mutex> lock(output.mutex());
        m_source->queued.insert(m_source->queued.end(), samples.begin(), samples.end());
    }
    output.start(m_source);
    return true;
}

} // namespace platform

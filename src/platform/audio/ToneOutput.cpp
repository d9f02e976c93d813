#include "platform/audio/ToneOutput.h"

#include <SDL.h>

#include <cmath>
#include <vector>

namespace platform {

ToneOutput& ToneOutput::instance()
{
    static ToneOutput output;
    return output;
}

ToneOutput::~ToneOutput()
{
    close();
}

bool ToneOutput::open(QString* error)
{
    if (m_device != 0)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 512;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_device = device;
    m_sampleRate = obtained.freq;
    m_channels = obtained.channels;
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

bool ToneOutput::play(std::uint32_t frequencyHz, std::uint32_t durationMs, QString* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!open(error))
        return false;
    const std::uint64_t frames = std::uint64_t(m_sampleRate) * durationMs / 1000;
    std::vector<std::int16_t> samples(std::size_t(frames) * std::size_t(m_channels));
    const double step = 2.0 * M_PI * double(frequencyHz) / double(m_sampleRate);
    for (std::uint64_t i = 0; i < frames; ++i) {
        // Half scale: a tone as loud as the system's own beep, with room for nothing else.
        const auto value = std::int16_t(std::lround(16383.0 * std::sin(step * double(i))));
        for (int c = 0; c < m_channels; ++c)
            samples[std::size_t(i) * std::size_t(m_channels) + std::size_t(c)] = value;
    }
    if (samples.empty())
        return true;
    if (SDL_QueueAudio(m_device, samples.data(), Uint32(samples.size() * sizeof(std::int16_t))) != 0) {
        if (error)
            *error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    return true;
}

bool ToneOutput::ensureOpen(QString* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return open(error);
}

void ToneOutput::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_device == 0)
        return;
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_device = 0;
    m_sampleRate = 0;
    m_channels = 0;
}

} // namespace platform

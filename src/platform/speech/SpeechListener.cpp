/*
 * Moves captured audio to the decoder through a queue: the device callback appends samples to
 * m_waiting under m_mutex and signals, and a worker thread takes the whole batch and decodes it
 * under the owner's mutex. The two mutexes are never held together, so slow decoding does not hold
 * up the callback.
 */
#include "platform/speech/SpeechListener.h"

#include <algorithm>

namespace platform {

namespace {

// 16 ms a buffer: the detector's decision reaches the decoder within one of them.
constexpr int kBufferSamples = 256;

} // namespace

SpeechListener::SpeechListener(SpeechDecoder& decoder, std::mutex& decoderMutex)
    : m_decoder(decoder), m_decoderMutex(decoderMutex)
{
}

SpeechListener::~SpeechListener()
{
    stop();
}

int SpeechListener::start(Report report)
{
    if (m_capture.isOpen())
        return kWaveNoError;
    {
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        m_decoder.startStream();
    }
    m_report = std::move(report);
    m_captured = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.clear();
        m_quit = false;
    }
    const int code = m_capture.open(SpeechDecoder::sampleRate, kBufferSamples, [this](const std::int16_t* samples, int count) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waiting.insert(m_waiting.end(), samples, samples + count);
        }
        m_captured += count;
        m_arrived.notify_one();
    });
    if (code != kWaveNoError)
        return code;
    m_thread = std::thread([this] { run(); });
    return m_capture.start();
}

void SpeechListener::stop()
{
    m_capture.close();
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_arrived.notify_one();
        m_thread.join();
    }
    // Taken only after the join: the worker may need this mutex to finish its batch, so holding it
    // while joining would deadlock.
    std::lock_guard<std::mutex> lock(m_decoderMutex);
    m_decoder.endStream(nullptr);
}

void SpeechListener::run()
{
    std::vector<std::int16_t> samples;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_arrived.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
            // Quitting wins over samples still queued, which stay undecoded until the next start
            // clears them.
            if (m_quit)
                return;
            // The swap keeps the lock short and gives the callback an empty buffer whose capacity
            // is reused.
            samples.swap(m_waiting);
            m_waiting.clear();
        }
        std::lock_guard<std::mutex> lock(m_decoderMutex);
        // In the device's buffers, so that the detector decides as often live as from a file.
        for (std::size_t at = 0; at < samples.size(); at += kBufferSamples) {
            // The last slice may be shorter: 600 waiting samples go in as 256, 256 and 88.
            const int count = int(std::min<std::size_t>(kBufferSamples, samples.size() - at));
            m_decoder.process(samples.data() + at, count, m_report);
        }
        samples.clear();
    }
}

} // namespace platform

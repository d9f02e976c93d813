#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/speech/SpeechDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Live recognition: the default capture device at 16 kHz feeds a recogniser thread, which runs the
// decoder on what arrives and hands each result to report (on that thread). The decoder is shared
// with its owner through the mutex given, which every call on it takes.
class SpeechListener
{
public:
    using Report = SpeechDecoder::Report;

    SpeechListener(SpeechDecoder& decoder, std::mutex& decoderMutex);
    ~SpeechListener();
    SpeechListener(const SpeechListener&) = delete;
    SpeechListener& operator=(const SpeechListener&) = delete;

    // A new stream from the device; the wave-input code of a device that does not open.
    int start(Report report);
    // Closes the device and ends the open utterance without a result.
    void stop();
    bool isRunning() const { return m_capture.isOpen(); }
    // Samples the device has delivered since start.
    std::int64_t samplesCaptured() const { return m_captured.load(); }
    // Clock ticks at which the stream's first sample was taken; 0 before its first buffer.
    std::int64_t firstSampleTicks() const { return m_capture.firstSampleTicks(); }

private:
    void run();

    SpeechDecoder& m_decoder;
    std::mutex& m_decoderMutex;
    AudioCapture m_capture;
    Report m_report;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::int16_t> m_waiting;
    bool m_quit = false;
    std::atomic<std::int64_t> m_captured{0};
};

} // namespace platform

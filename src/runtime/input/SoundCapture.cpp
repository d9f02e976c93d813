/*
 * Records from the wave input device into memory and writes the result as one sound file when the
 * capture stops. SoundCapture::start opens the device through the receiver object; filled buffers
 * then arrive as messages on the run thread's queue and onWaveData collects them in order. stop()
 * first has writeCapture save what came in, then closeDevice shuts the device and drops the
 * buffers. The stream number ties each message to its recording, so late ones from an earlier
 * capture are ignored.
 */
#include "runtime/input/SoundCapture.h"

#include "platform/system/WindowMessages.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/display/RunWindow.h"
#include "runtime/stimuli/Wave.h"

#include <QDir>
#include <QFileInfo>

namespace vortelan {

namespace {

const QString kSourceFile = QStringLiteral("win\\SoundCapture");

} // namespace

// The line shown is the caller's, passed in as __LINE__.
void reportSoundCaptureError(int code, int line)
{
    postExecutionError(QStringLiteral("Sound Capture Error %1: %2.\nLine %3, File %4")
                           .arg(code)
                           .arg(waveInErrorText(code, true))
                           .arg(line)
                           .arg(kSourceFile));
}

VTSoundCaptureWnd::VTSoundCaptureWnd(SoundCapture* owner) : m_owner(owner)
{
    // The lambda holds this, so the destructor removes the receiver before it closes the device.
    m_receiver = addMessageReceiver([this](platform::QueuedMessage& message) {
        if (message.message == platform::MM_WIM_DATA)
            onWaveData(std::uint32_t(message.wParam), waveInBuffer(message));
    });
}

VTSoundCaptureWnd::~VTSoundCaptureWnd()
{
    removeMessageReceiver(m_receiver);
    m_device.close();
    m_device.removeWaiting();
}

void VTSoundCaptureWnd::onWaveData(std::uint32_t stream, const WaveInBuffer* buffer)
{
    if (stream == 0 || !buffer) {
        reportErrorLocation(__LINE__, kSourceFile);
        m_device.reset();
        return;
    }
    // A buffer of an earlier recording.
    if (stream != m_device.stream() || !m_capturing)
        return;
    // A filled buffer leaves pending as it was, say 4 to 3 and back to 4; an empty one lowers it
    // by one and is not kept.
    if (m_device.pending > 0)
        --m_device.pending;
    if (buffer->bytes.isEmpty())
        return;
    m_captured.append(buffer->bytes);
    ++m_device.pending;
}

bool VTSoundCaptureWnd::openDevice(const QString& path)
{
    m_path = path;
    m_captured.clear();
    // m_capturing is set only once the device is open, so after a failure here stop() has no file
    // to write.
    if (const int code = m_device.open(m_receiver)) {
        reportSoundCaptureError(code, __LINE__);
        return false;
    }
    m_capturing = true;
    return true;
}

bool VTSoundCaptureWnd::writeCapture()
{
    // The buffers that came back before stop, in order; the one being filled is not part of it.
    const std::uint32_t stream = m_device.stream();
    // Buffers queued but not yet delivered are taken here through onWaveData, which needs
    // m_capturing still set and the stream unchanged. Other messages stay in the queue.
    while (std::optional<platform::QueuedMessage> record = platform::RunThreadQueue::instance().takeFirstMatching(
               [stream](const platform::QueuedMessage& message) {
                   return message.message == platform::MM_WIM_DATA && message.wParam == stream;
               }))
        onWaveData(std::uint32_t(record->wParam), waveInBuffer(*record));
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    Wave wave(WaveInput::waveFormat(), m_captured);
    const bool ok = wave.save(m_path);
    if (Logger* logger = Logger::instance())
        logger->log((ok ? QStringLiteral("Wrote Sound Capture File='%1'.")
                        : QStringLiteral("Failed to write Sound Capture File='%1'."))
                        .arg(escapeLogValue(m_path)));
    return ok;
}

bool VTSoundCaptureWnd::closeDevice()
{
    if (!m_device.isOpen() && !m_capturing)
        return true;
    m_device.stop();
    m_device.reset();
    m_device.removeWaiting();
    // The captured buffers are dropped here, so writeCapture has to run before this method.
    m_captured.clear();
    m_device.pending = 0;
    m_device.close();
    m_capturing = false;
    return true;
}

SoundCaptureBase::~SoundCaptureBase() = default;

bool SoundCaptureBase::initialize()
{
    m_initialized = false;
    m_available = true;
    return false;
}

bool SoundCaptureBase::start(const QString&)
{
    return false;
}

bool SoundCaptureBase::stop()
{
    return true;
}

SoundCapture& SoundCapture::instance()
{
    // Never deleted: the process's exit must not wait on an audio device.
    static SoundCapture* capture = new SoundCapture;
    return *capture;
}

SoundCapture::SoundCapture() = default;

SoundCapture::~SoundCapture()
{
    delete m_window;
}

bool SoundCapture::initialize()
{
    return true;
}

bool SoundCapture::start(const QString& path)
{
    if (!m_window)
        m_window = new VTSoundCaptureWnd(this);
    // This comes before the check for a running capture, so an empty path leaves such a capture
    // going.
    if (path.isEmpty())
        return true;
    // A capture still running from before ends with its file first.
    if (m_window->isCapturing())
        stop();
    return m_window->openDevice(path);
}

bool SoundCapture::stop()
{
    if (!m_window)
        return false;
    if (!m_window->isCapturing())
        return true;
    const bool written = m_window->writeCapture();
    // Called as a statement of its own, so the device is closed even when the file could not be
    // written.
    const bool closed = m_window->closeDevice();
    return written && closed;
}

} // namespace vortelan

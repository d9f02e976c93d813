#pragma once

#include "runtime/input/WaveInput.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

class SoundCapture;

// What the capture device hands back: the receiver of its buffers, with the recording's path and the
// captured buffers until stop writes them. It is no window; its records reach it through the run
// thread's receivers.
class VTSoundCaptureWnd
{
public:
    explicit VTSoundCaptureWnd(SoundCapture* owner);
    virtual ~VTSoundCaptureWnd();
    VTSoundCaptureWnd(const VTSoundCaptureWnd&) = delete;
    VTSoundCaptureWnd& operator=(const VTSoundCaptureWnd&) = delete;

    // MM_WIM_DATA from the device.
    virtual void onWaveData(std::uint32_t stream, const WaveInBuffer* buffer);
    bool openDevice(const QString& path);
    bool writeCapture();
    bool closeDevice();

    int receiverId() const { return m_receiver; }
    bool isCapturing() const { return m_capturing; }
    const QString& path() const { return m_path; }
    const QList<QByteArray>& capturedBuffers() const { return m_captured; }

private:
    SoundCapture* m_owner;
    QString m_path;
    WaveInput m_device;
    QList<QByteArray> m_captured;
    bool m_capturing = false;
    int m_receiver = 0;
};

// Records what the microphone hears during an event into a WAV file.
class SoundCaptureBase
{
public:
    virtual ~SoundCaptureBase();
    virtual bool initialize();
    virtual bool start(const QString& path);
    virtual bool stop();

protected:
    QString m_path;
    bool m_initialized = false;
    bool m_available = false;
};

class SoundCapture final : public SoundCaptureBase
{
public:
    // The process's one capture, made on first use.
    static SoundCapture& instance();

    SoundCapture();
    ~SoundCapture() override;

    bool initialize() override;
    // An empty path starts nothing and succeeds.
    bool start(const QString& path) override;
    // Writes the file while the device still runs, then closes the device; true when not capturing.
    bool stop() override;

    VTSoundCaptureWnd* window() const { return m_window; }

private:
    VTSoundCaptureWnd* m_window = nullptr;
};

// "Sound Capture Error %1: %2.\nLine %3, File win\SoundCapture".
void reportSoundCaptureError(int code, int line);

} // namespace vortelan

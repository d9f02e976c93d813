#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class DeviceSound;
class RiffReader;
struct RiffChunk;
} // namespace platform

namespace vortelan {

class Element;
class RunWindow;

// A WAV sound in memory: its WAVEFORMATEX (18 bytes, then cbSize extra bytes) and its sample data. Read
// from RIFF WAVE files and locations for the sound stimuli, built from recorded buffers, saved as WAV
// files, and played to the end for the workbench's playback of recordings.
class Wave
{
public:
    // An empty wave for a path; load fills it. owner: the sound it is loaded for, whose script errors
    // the problems become while the script is built (else they are execution errors).
    Wave(Element* owner, const QString& path);
    // A recording: the format copied, then the recorded bytes of the buffers in order, up to the first
    // buffer that recorded nothing.
    Wave(const QByteArray& format, const QList<QByteArray>& recordedBuffers);

    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;

    // maxMinutes, when set, loads the sound for the sound player: a longer sound, or one whose format or
    // rate the device does not play, is refused with the reason, and its device sound is made.
    bool load(Element* owner, const QString& path, int maxMinutes = 0);
    // Writes a PCM wave as a WAV file; any other format fails without a report and leaves no file.
    bool save(const QString& path);
    // Plays the wave's file through the sound player and returns once it has ended.
    bool playAndWait(RunWindow* window);

    // 18 + cbSize bytes; empty until read.
    const QByteArray& format() const { return m_format; }
    const QByteArray& data() const { return m_data; }
    std::uint32_t dataSize() const { return std::uint32_t(m_data.size()); }
    const QString& path() const { return m_path; }
    int formatTag() const;
    // Why the last load failed, in a few words for a person ("The file is empty."); empty after a
    // load that succeeded.
    const QString& problem() const { return m_problem; }

    // The sound as the device plays it, over the wave's own data (never a copy of it), made at the
    // first call and kept: every buffer that plays the wave shares it. Null (with the reason) for a
    // format or a rate the device cannot play.
    std::shared_ptr<const platform::DeviceSound> prepareDeviceSound(QString* error);
    // The one made so far; null before.
    const std::shared_ptr<const platform::DeviceSound>& deviceSound() const { return m_deviceSound; }

    // "Wave File Error %1: %2. \nLine %3, File win\Wave".
    void reportError(int code, int line);

private:
    // Why the device does not play the wave's format, for a person.
    QString unplayableFormatText() const;
    bool readFormat(platform::RiffReader& reader, platform::RiffChunk& riff);
    void report(Element* owner, const QString& text);

    QByteArray m_format;
    QByteArray m_data;
    std::shared_ptr<const platform::DeviceSound> m_deviceSound;
    QString m_path;
    QString m_problem;
    Element* m_owner = nullptr;
};

// The text of a multimedia file error code.
QString mmioErrorText(int code);

} // namespace vortelan

#pragma once

// The audio output on SDL's disk driver, writing every frame it plays into a file in the test's own
// folder; the driver and file that were set before come back at the end of the scope.
#include "platform/audio/AudioOutput.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

class DiskAudio
{
public:
    explicit DiskAudio(const char* driver = "disk")
        : m_driver(qgetenv("SDL_AUDIODRIVER")), m_file(qgetenv("SDL_DISKAUDIOFILE")),
          m_hadDriver(qEnvironmentVariableIsSet("SDL_AUDIODRIVER")),
          m_hadFile(qEnvironmentVariableIsSet("SDL_DISKAUDIOFILE"))
    {
        platform::AudioOutput::instance().close();
        qputenv("SDL_AUDIODRIVER", driver);
        qputenv("SDL_DISKAUDIOFILE", path().toLocal8Bit());
    }
    ~DiskAudio()
    {
        platform::AudioOutput::instance().close();
        restore("SDL_AUDIODRIVER", m_hadDriver, m_driver);
        restore("SDL_DISKAUDIOFILE", m_hadFile, m_file);
    }
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("out.raw")); }
    QString folder() const { return m_dir.path(); }

    // Closes the output, so that everything played is in the file, and reads the file's samples
    // (interleaved stereo, 16 bits).
    std::vector<std::int16_t> samples()
    {
        platform::AudioOutput::instance().close();
        return readSamples(path());
    }

    // The environment of a run whose sound goes into the file on the disk driver, handed over no
    // faster than it sounds. The driver's own pace (5 ms for 256 frames, 5.3 ms of sound) runs ahead of
    // a sound card, and so would every clock that follows the sound (a video's pictures): a clip would
    // end before its length. SDL's dummy driver keeps that pace and cannot be slowed.
    static QStringList pacedAsSound(const QString& file)
    {
        return {QStringLiteral("SDL_AUDIODRIVER=disk"), QStringLiteral("SDL_DISKAUDIOFILE=") + file,
                QStringLiteral("SDL_DISKAUDIODELAY=6")};
    }

    static std::vector<std::int16_t> readSamples(const QString& file)
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = in.readAll();
        std::vector<std::int16_t> values(std::size_t(bytes.size()) / sizeof(std::int16_t));
        if (!values.empty())
            std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(std::int16_t));
        return values;
    }

private:
    static void restore(const char* name, bool had, const QByteArray& value)
    {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    QTemporaryDir m_dir;
    QByteArray m_driver;
    QByteArray m_file;
    bool m_hadDriver;
    bool m_hadFile;
};

} // namespace testsupport

#pragma once

// WAV fixtures for the wave, sound player and sound tests: odd files written byte by byte, ordinary
// ones made by sox, and the samples that SDL's disk driver recorded.
#include "runtime/stimuli/SoundPlayer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace soundtest {

inline QByteArray le16(int value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char((value >> 8) & 0xFF);
    return bytes;
}

inline QByteArray le32(std::uint32_t value)
{
    return le16(int(value & 0xFFFF)) + le16(int(value >> 16));
}

inline QByteArray chunk(const char* id, const QByteArray& body, std::uint32_t declaredSize)
{
    QByteArray bytes = QByteArray(id, 4) + le32(declaredSize) + body;
    if (body.size() & 1)
        bytes += '\0';
    return bytes;
}

inline QByteArray chunk(const char* id, const QByteArray& body)
{
    return chunk(id, body, std::uint32_t(body.size()));
}

// The first 16 bytes of a WAVEFORMATEX.
inline QByteArray formatFields(int tag, int channels, int rate, int bits)
{
    const int blockAlign = channels * ((bits + 7) / 8);
    return le16(tag) + le16(channels) + le32(std::uint32_t(rate)) + le32(std::uint32_t(rate * blockAlign))
        + le16(blockAlign) + le16(bits);
}

inline QByteArray riffWave(const QByteArray& chunks)
{
    return QByteArray("RIFF") + le32(std::uint32_t(chunks.size() + 4)) + QByteArray("WAVE") + chunks;
}

// 16-bit stereo samples as a PCM file at that rate.
inline QByteArray stereoWave(const std::vector<std::int16_t>& samples, int rate = 48000)
{
    QByteArray data(reinterpret_cast<const char*>(samples.data()), int(samples.size() * sizeof(std::int16_t)));
    return riffWave(chunk("fmt ", formatFields(1, 2, rate, 16)) + chunk("data", data));
}

// Runs sox with the arguments; false (with its output as the failure) when it fails.
inline bool sox(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("sox"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "sox " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// The samples of a 16-bit PCM file's data chunk (the files sox writes: "fmt " then "data").
inline std::vector<std::int16_t> dataSamples(const QByteArray& file)
{
    const int at = file.indexOf("data");
    if (at < 0)
        return {};
    const QByteArray data = file.mid(at + 8);
    std::vector<std::int16_t> samples(std::size_t(data.size()) / 2);
    std::memcpy(samples.data(), data.constData(), samples.size() * 2);
    return samples;
}

// Index of the first stereo frame with a non-zero channel, or -1.
inline long firstSoundingFrame(const std::vector<std::int16_t>& stereo)
{
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (stereo[i] != 0 || stereo[i + 1] != 0)
            return long(i / 2);
    }
    return -1;
}

inline long lastSoundingFrame(const std::vector<std::int16_t>& stereo)
{
    for (std::size_t i = stereo.size() / 2; i-- > 0;) {
        if (stereo[2 * i] != 0 || stereo[2 * i + 1] != 0)
            return long(i);
    }
    return -1;
}

// Waits (loosely bounded) until the buffer has played to its end.
inline bool waitWhilePlaying(vortelan::SoundPlayerBase& player, std::int32_t id, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (player.isPlaying(id)) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace soundtest

#pragma once

// A sound file for the benchmarks' scripts.
#include <QByteArray>

#include <cstdint>
#include <cstring>

// 16-bit stereo PCM at 48 kHz, every sample at value.
inline QByteArray constantWave(int frames, std::int16_t value)
{
    auto le32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](std::uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray data(frames * 4, '\0');
    for (int i = 0; i < frames * 2; ++i)
        std::memcpy(data.data() + i * 2, &value, 2);
    const QByteArray fmt = le16(1) + le16(2) + le32(48000) + le32(192000) + le16(4) + le16(16);
    const QByteArray chunks = QByteArray("fmt ") + le32(16) + fmt + QByteArray("data") + le32(std::uint32_t(data.size())) + data;
    return QByteArray("RIFF") + le32(std::uint32_t(chunks.size() + 4)) + QByteArray("WAVE") + chunks;
}

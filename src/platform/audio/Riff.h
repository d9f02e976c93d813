#pragma once

#include <QByteArray>

#include <cstdint>

class QIODevice;

namespace platform {

// RIFF chunks as the multimedia file functions read and write them, with the same error codes: a
// missing or short chunk header is kRiffChunkNotFound, a short read kRiffCannotRead, a failed write
// kRiffCannotWrite. Stored wave files rely on the layout: ids and sizes little-endian, and a chunk of
// odd size followed by one pad byte that its size does not count.
constexpr int kRiffCannotRead = 261;
constexpr int kRiffCannotWrite = 262;
constexpr int kRiffChunkNotFound = 265;

constexpr std::uint32_t riffId(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) | (std::uint32_t(std::uint8_t(text[1])) << 8)
        | (std::uint32_t(std::uint8_t(text[2])) << 16) | (std::uint32_t(std::uint8_t(text[3])) << 24);
}

struct RiffChunk
{
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    // Where the chunk's data begins (after the form type for RIFF and LIST chunks).
    qint64 dataOffset = 0;
    std::uint32_t formType = 0;
};

// Reads chunks from bytes in memory.
class RiffReader
{
public:
    explicit RiffReader(const QByteArray& bytes) : m_bytes(bytes) {}

    // The chunk whose header starts at the current position; RIFF and LIST chunks read their form type
    // too. Leaves the position at the chunk's data.
    int descend(RiffChunk& chunk);
    // The first chunk of that id from the current position to the end of parent, skipping others.
    int find(RiffChunk& chunk, std::uint32_t id, const RiffChunk& parent);
    // Moves past the chunk and its pad byte.
    void ascend(const RiffChunk& chunk);
    // Up to n bytes; the count read, which is short at the end of the bytes.
    qint64 read(char* out, qint64 n);
    void seek(qint64 position) { m_position = position; }
    qint64 position() const { return m_position; }

private:
    const QByteArray& m_bytes;
    qint64 m_position = 0;
};

// Writes chunks to a device, filling in each size when the chunk is closed.
class RiffWriter
{
public:
    explicit RiffWriter(QIODevice& device) : m_device(device) {}

    // A chunk header with its size still open; a formType of 0 writes none (not RIFF or LIST).
    int createChunk(RiffChunk& chunk, std::uint32_t id, std::uint32_t formType = 0);
    int write(const QByteArray& bytes);
    // Writes the chunk's size and, after an odd size, one zero pad byte.
    int ascend(RiffChunk& chunk);

private:
    QIODevice& m_device;
};

} // namespace platform

/*
 * Parses RIFF chunks from a byte array and writes them to a device. The reader's calls share one
 * position: descend and a successful find leave it at a chunk's data, and ascend moves it past the
 * chunk. The writer puts out a header with size 0, lets the data follow and fills in the size when
 * the chunk is closed. Nested chunks must therefore be closed innermost first, on a device that
 * can seek.
 */
#include "platform/audio/Riff.h"

#include <QIODevice>

#include <cstring>

namespace platform {

namespace {

std::uint32_t u32At(const char* p)
{
    // Plain char may be signed; without the cast a byte such as 0x80 would sign-extend and set the
    // higher bits.
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

QByteArray u32Bytes(std::uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

int RiffReader::descend(RiffChunk& chunk)
{
    char header[8];
    if (read(header, 8) != 8)
        return kRiffChunkNotFound;
    chunk.id = u32At(header);
    chunk.size = u32At(header + 4);
    chunk.formType = 0;
    if (chunk.id == riffId("RIFF") || chunk.id == riffId("LIST")) {
        char form[4];
        if (read(form, 4) != 4)
            return kRiffChunkNotFound;
        chunk.formType = u32At(form);
    }
    chunk.dataOffset = m_position;
    return 0;
}

int RiffReader::find(RiffChunk& chunk, std::uint32_t id, const RiffChunk& parent)
{
    // The parent's size counts its form type, which dataOffset has already passed.
    const qint64 parentEnd = parent.dataOffset + qint64(parent.size) - (parent.formType ? 4 : 0);
    // A parent of size 36 with a form type and data at 12 ends at 12 + 36 - 4 = 44, so the last
    // header can start at 36.
    while (m_position + 8 <= parentEnd) {
        const qint64 start = m_position;
        RiffChunk next;
        char header[8];
        if (read(header, 8) != 8)
            return kRiffChunkNotFound;
        next.id = u32At(header);
        next.size = u32At(header + 4);
        next.dataOffset = m_position;
        if (next.id == id) {
            // Even for a LIST the form type is left unread and formType stays 0, so ascend still
            // computes the right end.
            chunk = next;
            return 0;
        }
        // A chunk of size 5 takes 8 + 5 + 1 = 14 bytes, pad included.
        m_position = start + 8 + qint64(next.size) + (next.size & 1);
    }
    return kRiffChunkNotFound;
}

void RiffReader::ascend(const RiffChunk& chunk)
{
    const qint64 dataSize = qint64(chunk.size) - (chunk.formType ? 4 : 0);
    m_position = chunk.dataOffset + dataSize + (chunk.size & 1);
}

qint64 RiffReader::read(char* out, qint64 n)
{
    if (n <= 0 || m_position >= m_bytes.size() || m_position < 0)
        return 0;
    const qint64 count = qMin<qint64>(n, m_bytes.size() - m_position);
    std::memcpy(out, m_bytes.constData() + m_position, std::size_t(count));
    m_position += count;
    return count;
}

int RiffWriter::createChunk(RiffChunk& chunk, std::uint32_t id, std::uint32_t formType)
{
    chunk = RiffChunk{};
    chunk.id = id;
    chunk.formType = formType;
    QByteArray header = u32Bytes(id) + u32Bytes(0);
    if (formType)
        header += u32Bytes(formType);
    if (m_device.write(header) != header.size())
        return kRiffCannotWrite;
    chunk.dataOffset = m_device.pos();
    return 0;
}

int RiffWriter::write(const QByteArray& bytes)
{
    return m_device.write(bytes) == bytes.size() ? 0 : kRiffCannotWrite;
}

int RiffWriter::ascend(RiffChunk& chunk)
{
    const qint64 end = m_device.pos();
    qint64 size = end - chunk.dataOffset + (chunk.formType ? 4 : 0);
    // The pad byte belongs to the file, not to the chunk's size.
    if (size & 1) {
        if (m_device.write(QByteArray(1, '\0')) != 1)
            return kRiffCannotWrite;
    }
    const qint64 after = m_device.pos();
    chunk.size = std::uint32_t(size);
    const qint64 sizeOffset = chunk.dataOffset - (chunk.formType ? 8 : 4);
    // The second seek returns to the end, or the next chunk would overwrite this one's data.
    if (!m_device.seek(sizeOffset) || m_device.write(u32Bytes(chunk.size)) != 4 || !m_device.seek(after))
        return kRiffCannotWrite;
    return 0;
}

} // namespace platform

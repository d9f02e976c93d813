/*
 * Compresses and unpacks whole byte arrays with zlib, moving the output through a fixed stack
 * buffer that is appended to the result after each pass. Both directions share prepareStream for
 * the input side and the two text helpers, which turn zlib codes into script warnings. Only
 * Z_STREAM_END counts as success, so a partly built result is dropped on any other code. The
 * exception is unpacking past the limit with overLimit given, which hands back the bytes that fit.
 */
#include "runtime/base/Gzip.h"

#include "platform/system/Settings.h"
#include "runtime/base/MessagePosting.h"

#include <QSettings>
#include <QString>

#include <zlib.h>

#include <climits>
#include <limits>
#include <memory>

namespace vortelan {

namespace {

constexpr int kChunkBytes = 65536;
// 15 bits of window; +16 writes a gzip wrapper, +32 detects gzip or zlib on input.
constexpr int kGzipWindowBits = 31;
constexpr int kAutoDetectWindowBits = 47;
constexpr int kMemoryLevel = 8;
constexpr qint64 kDefaultUncompressLimit = qint64(1) << 30;

// The texts are the system's own, typing slips and missing full stops included.
QString initFailureText(const char* function, int code)
{
    const QString prefix = QLatin1String(function) + QLatin1String(": ");
    switch (code) {
    case Z_VERSION_ERROR:
        return prefix + QStringLiteral("The version of zlib.h and the library linked do not match.");
    case Z_MEM_ERROR:
        return prefix + QStringLiteral("Insufficient memory.");
    case Z_STREAM_ERROR:
        return prefix + QStringLiteral("Invalid parameter passed to function");
    default:
        return QStringLiteral("Unknown error code %1.").arg(code);
    }
}

// Z_NEED_DICT has a text only when uncompressing; for compression it breaks out to the numbered
// fallback below.
QString loopFailureText(bool uncompressing, int code)
{
    const QString prefix = uncompressing ? QStringLiteral("gzUncompress: ") : QStringLiteral("gzCompress: ");
    switch (code) {
    case Z_NEED_DICT:
        if (uncompressing)
            return prefix + QStringLiteral("The uncompression dictionary is missing.");
        break;
    case Z_BUF_ERROR:
        return prefix + QStringLiteral("Ran out of output buffer for writing compressed bytes.");
    case Z_MEM_ERROR:
        return prefix + QStringLiteral("Memory could not be allocated for processing");
    case Z_DATA_ERROR:
        return prefix + QStringLiteral("The deflate data was invalid or incomplete.");
    case Z_STREAM_ERROR:
        return prefix + QStringLiteral("The stream state was inconsistent.");
    case Z_ERRNO:
        return prefix + QStringLiteral("Error occured while reading data.");
    default:
        break;
    }
    // Only the uncompressing side names itself in the fallback text.
    return (uncompressing ? prefix : QString()) + QStringLiteral("Unknown error code %1.").arg(code);
}

// The stream borrows the bytes of data without copying them, so data must outlive it. The
// const_cast is there because next_in is not a const pointer; zlib only reads through it. Null
// allocators select zlib's own, and they have to be set before the init call.
void prepareStream(z_stream& stream, const QByteArray& data)
{
    stream.zalloc = Z_NULL;
    stream.zfree = Z_NULL;
    stream.opaque = Z_NULL;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
}

} // namespace

qint64 gzUncompressDefaultLimit()
{
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->beginGroup(QStringLiteral("5"));
    bool ok = false;
    // The group makes the full key "5/Transfer/MaxUncompressedBytes". A missing, non-numeric, zero
    // or negative value falls back to the default.
    const qint64 limit = settings->value(QStringLiteral("Transfer/MaxUncompressedBytes")).toLongLong(&ok);
    return ok && limit > 0 ? limit : kDefaultUncompressLimit;
}

QByteArray gzCompress(const QByteArray& data)
{
    if (data.isEmpty())
        return QByteArray();

    z_stream stream;
    prepareStream(stream, data);
    const int init = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                                  Z_DEFAULT_STRATEGY);
    if (init != Z_OK) {
        postScriptWarning(initFailureText("gzCompress", init));
        return QByteArray();
    }

    QByteArray result;
    // Only a size hint, since append still grows the array: 1000 input bytes reserve 1022.
    result.reserve(int(qMin<qint64>(qint64(data.size()) * 101 / 100 + 12, INT_MAX / 2)));
    char buffer[kChunkBytes];
    int code;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = kChunkBytes;
        code = deflate(&stream, Z_FINISH);
        // With Z_FINISH, deflate returns Z_OK while it still has output to deliver, so a full
        // buffer means another pass. 150000 compressed bytes arrive as 65536, 65536 and 18928.
        result.append(buffer, kChunkBytes - int(stream.avail_out));
    } while (stream.avail_out == 0 && code == Z_OK);
    deflateEnd(&stream);

    if (code != Z_STREAM_END) {
        postScriptWarning(loopFailureText(false, code));
        return QByteArray();
    }
    return result;
}

// Empty input gets no shortcut as it does in gzCompress: inflate can make no progress on it, so it
// ends in a warning.
QByteArray gzUncompress(const QByteArray& data, qint64 maxBytes, bool* overLimit)
{
    if (overLimit)
        *overLimit = false;
    // A QByteArray cannot grow past int range, so no bound may promise more.
    const qint64 limit = qMin<qint64>(maxBytes > 0 ? maxBytes : gzUncompressDefaultLimit(),
                                      std::numeric_limits<int>::max() - kChunkBytes);

    z_stream stream;
    prepareStream(stream, data);
    const int init = inflateInit2(&stream, kAutoDetectWindowBits);
    if (init != Z_OK) {
        postScriptWarning(initFailureText("gzUncompress", init));
        return QByteArray();
    }

    QByteArray result;
    result.reserve(int(qMin<qint64>(qMin<qint64>(qint64(data.size()) * 2, limit), INT_MAX / 2)));
    char buffer[kChunkBytes];
    int code;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = kChunkBytes;
        code = inflate(&stream, Z_NO_FLUSH);
        const int produced = kChunkBytes - int(stream.avail_out);
        // Checked before appending, so the result never exceeds the limit, while output of exactly
        // that size passes. With a limit of 100000, the first 65536 bytes fit; a second full chunk
        // would make 131072, so only 34464 of it are kept.
        if (qint64(result.size()) + produced > limit) {
            if (overLimit) {
                *overLimit = true;
                result.append(buffer, int(limit - result.size()));
                inflateEnd(&stream);
                return result;
            }
            // Borrows zlib's code so that the check after the loop posts the out-of-buffer
            // warning.
            code = Z_BUF_ERROR;
            break;
        }
        result.append(buffer, produced);
    } while (stream.avail_out == 0 && code == Z_OK);
    inflateEnd(&stream);

    // A truncated stream can leave the loop with Z_OK, its input used up and the buffer not full;
    // it is refused here as well.
    if (code != Z_STREAM_END) {
        postScriptWarning(loopFailureText(true, code));
        return QByteArray();
    }
    return result;
}

} // namespace vortelan

#include "platform/graphics/ImageDecoder.h"

#include "platform/graphics/GifDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <utility>

namespace platform {

namespace {

// The JPEG decoder fills a picture whose data stop early with grey and calls it read. Whole data end
// their last scan with the end-of-image marker; inside a scan a 0xFF byte is always followed by 0x00
// or a restart marker, so neither marker can appear there by chance.
bool jpegIsCutShort(const QByteArray& bytes)
{
    const int lastScan = bytes.lastIndexOf(QByteArray("\xFF\xDA", 2));
    return lastScan < 0 || bytes.indexOf(QByteArray("\xFF\xD9", 2), lastScan + 2) < 0;
}

// The pictures an animated PNG holds: its animation control chunk, which comes before the first image
// data, counts them. The PNG reader knows nothing of it and reads the first.
int apngPictureCount(const QByteArray& bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return 1;
    qint64 at = signature.size();
    while (at + 12 <= bytes.size()) {
        const auto* chunk = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const quint32 length = qFromBigEndian<quint32>(chunk);
        const QByteArray type = bytes.mid(int(at) + 4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "acTL" && length >= 8 && at + 16 <= bytes.size())
            return int(std::min<quint32>(qFromBigEndian<quint32>(chunk + 8), INT_MAX));
        at += 12 + qint64(length);
    }
    return 1;
}

// The orientation tag (1 to 8) of an EXIF block: a TIFF header, its first directory and the entries
// it holds, some writers putting JPEG's "Exif" marker before it. 0 without one.
int exifOrientation(QByteArray tiff)
{
    if (tiff.startsWith(QByteArray("Exif\0\0", 6)))
        tiff.remove(0, 6);
    const bool little = tiff.startsWith("II");
    if ((!little && !tiff.startsWith("MM")) || tiff.size() < 8)
        return 0;
    const auto* data = reinterpret_cast<const uchar*>(tiff.constData());
    const auto u16 = [&](qint64 at) {
        return little ? qFromLittleEndian<quint16>(data + at) : qFromBigEndian<quint16>(data + at);
    };
    const auto u32 = [&](qint64 at) {
        return little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at);
    };
    if (u16(2) != 42)
        return 0;
    const qint64 directory = u32(4);
    if (directory + 2 > tiff.size())
        return 0;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const qint64 entry = directory + 2 + 12 * qint64(i);
        if (entry + 12 > tiff.size())
            break;
        // The orientation: one SHORT, held in the entry's value field.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            const int value = u16(entry + 8);
            return value >= 1 && value <= 8 ? value : 0;
        }
    }
    return 0;
}

// The EXIF block of a PNG (its eXIf chunk) or a WebP file (its EXIF chunk); empty without one. Qt's
// readers of these formats do not look for it, as its JPEG and TIFF readers do.
QByteArray exifBlockOf(const QByteArray& bytes)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.startsWith(pngSignature)) {
        qint64 at = pngSignature.size();
        while (at + 12 <= bytes.size()) {
            const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
            const QByteArray type = bytes.mid(int(at) + 4, 4);
            if (type == "IEND" || at + 12 + qint64(length) > bytes.size())
                break;
            if (type == "eXIf")
                return bytes.mid(int(at) + 8, int(length));
            at += 12 + qint64(length);
        }
        return QByteArray();
    }
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        qint64 at = 12;
        while (at + 8 <= bytes.size()) {
            const quint32 length = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at + 4));
            if (at + 8 + qint64(length) > bytes.size())
                break;
            if (bytes.mid(int(at), 4) == "EXIF")
                return bytes.mid(int(at) + 8, int(length));
            // Chunks are padded to an even length.
            at += 8 + qint64(length) + (length & 1);
        }
    }
    return QByteArray();
}

// The picture as its EXIF orientation says to show it; the same picture for 1 (upright) or none.
QImage orientedAsTagged(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.mirrored(true, true);
    case 4: return image.mirrored(false, true);
    // The two diagonal mirrors: a quarter turn, then a mirror left to right.
    case 5: return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

// Whether the process can have the pixels of a decoded picture of that size now: they must fit in
// 2 GiB, and the trial image is given back at once (never written, so no page of it is used).
bool roomForPixels(const QSize& size)
{
    if (size.isEmpty())
        return true;
    if (qint64(size.width()) * size.height() * 4 > qint64(INT_MAX))
        return false;
    return !QImage(size, QImage::Format_ARGB32_Premultiplied).isNull();
}

int pictureCountOf(QImageReader& reader, const QByteArray& bytes)
{
    if (reader.format() == "png")
        return std::max(apngPictureCount(bytes), 1);
    return reader.supportsAnimation() ? std::max(reader.imageCount(), 1) : 1;
}

} // namespace

DecodedImage decodeImage(const QByteArray& bytes)
{
    DecodedImage result;
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // As viewers show them: a photo's orientation tag turns it upright.
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        result.status = DecodedImage::UnknownFormat;
        result.errorText = reader.errorString();
        return result;
    }
    const QSize promised = reader.size();
    if (promised.width() > kMaxGifSide || promised.height() > kMaxGifSide) {
        result.status = DecodedImage::TooLarge;
        result.errorText = tooLargeImageText(promised.width(), promised.height());
        return result;
    }
    if (reader.format() == "jpeg" && jpegIsCutShort(bytes)) {
        result.status = DecodedImage::BadData;
        result.errorText = QStringLiteral("The picture's data end before the picture does.");
        return result;
    }
    // Asked before the read, after which the reader no longer names its format.
    const int pictureCount = pictureCountOf(reader, bytes);
    const QByteArray format = reader.format();
    QImage frame;
    if (!reader.read(&frame)) {
        // The plug-ins report pixels they could not allocate as damaged data: over 2 GiB, or more than
        // the address space has room for (a ulimit -v, a full 32-bit space). The picture in memory
        // takes 4 bytes a pixel whatever the file holds, so where those cannot be had the data were
        // never the fault.
        const bool outOfMemory = promised.isValid() && !roomForPixels(promised);
        result.status = outOfMemory ? DecodedImage::OutOfMemory : DecodedImage::BadData;
        if (!outOfMemory)
            result.errorText = reader.errorString();
        return result;
    }
    // A PNG or WebP photo's orientation tag turns it upright too, unless the reader has done so.
    if ((format == "png" || format == "webp") && reader.transformation() == QImageIOHandler::TransformationNone) {
        const int orientation = exifOrientation(exifBlockOf(bytes));
        if (orientation > 1)
            frame = orientedAsTagged(frame, orientation);
    }
    // In place where the depth stays (the 32-bit formats): a second copy of a big picture would double
    // what it costs.
    frame.convertTo(QImage::Format_ARGB32_Premultiplied);
    result.image = std::move(frame);
    if (result.image.isNull() || result.image.format() != QImage::Format_ARGB32_Premultiplied) {
        result.status = DecodedImage::OutOfMemory;
        return result;
    }
    result.status = DecodedImage::Ok;
    result.pictureCount = pictureCount;
    return result;
}

} // namespace platform

#include "platform/graphics/ImageDecoder.h"

#include "platform/graphics/GifDecoder.h"

#include <QBuffer>
#include <QImageReader>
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
    QImage frame;
    if (!reader.read(&frame)) {
        // The plug-ins report a size they could not allocate as damaged data; the size the header
        // promised tells the two apart (an image's pixels must fit in 2 GiB).
        const bool tooLarge = promised.isValid() && qint64(promised.width()) * promised.height() * 4 > qint64(INT_MAX);
        result.status = tooLarge ? DecodedImage::OutOfMemory : DecodedImage::BadData;
        result.errorText = reader.errorString();
        return result;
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

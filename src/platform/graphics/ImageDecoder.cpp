#include "platform/graphics/ImageDecoder.h"

#include "platform/graphics/GifDecoder.h"

#include <QBuffer>
#include <QImageReader>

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

} // namespace

DecodedImage decodeImage(const QByteArray& bytes)
{
    DecodedImage result;
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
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
    return result;
}

} // namespace platform

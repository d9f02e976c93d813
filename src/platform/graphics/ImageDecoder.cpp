#include "platform/graphics/ImageDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <climits>

namespace platform {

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
    QImage frame;
    if (!reader.read(&frame)) {
        // The plug-ins report a size they could not allocate as damaged data; the size the header
        // promised tells the two apart (an image's pixels must fit in 2 GiB).
        const QSize promised = reader.size();
        const bool tooLarge = promised.isValid() && qint64(promised.width()) * promised.height() * 4 > qint64(INT_MAX);
        result.status = tooLarge ? DecodedImage::OutOfMemory : DecodedImage::BadData;
        result.errorText = reader.errorString();
        return result;
    }
    result.image = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.image.isNull()) {
        result.status = DecodedImage::OutOfMemory;
        return result;
    }
    result.status = DecodedImage::Ok;
    return result;
}

} // namespace platform

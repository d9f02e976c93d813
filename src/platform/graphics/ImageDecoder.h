#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

// The first frame of an encoded image, whatever its format (Qt's image plug-ins decide from the
// bytes, not from a name), turned upright as its orientation tag says, converted in place to
// premultiplied 32-bit ARGB so that drawing it is a plain copy: one decoded copy exists at any time. An image with a side over kMaxGifSide is refused
// before anything is allocated, as an animated GIF is.
struct DecodedImage {
    enum Status {
        Ok,
        UnknownFormat, // no reader knows the data
        BadData,       // a reader knows the format but the data is damaged or cut short
        OutOfMemory,   // the pixels could not be allocated
        TooLarge       // a side is over the limit; errorText says so as the GIF decoder does
    };

    Status status = BadData;
    QImage image;
    QString errorText; // the reader's own text for UnknownFormat and BadData; see TooLarge
    // The pictures the file holds: more than one for an animation (GIF, PNG, WebP), of which only the
    // first is decoded.
    int pictureCount = 1;

    bool ok() const { return status == Ok; }
};

DecodedImage decodeImage(const QByteArray& bytes);

} // namespace platform

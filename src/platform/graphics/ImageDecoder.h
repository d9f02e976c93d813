#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace platform {

// The first frame of an encoded image, whatever its format (Qt's image plug-ins decide from the
// bytes, not from a name), converted once to premultiplied 32-bit ARGB so that drawing it is a plain
// copy.
struct DecodedImage {
    enum Status {
        Ok,
        UnknownFormat, // no reader knows the data
        BadData,       // a reader knows the format but the data is damaged or cut short
        OutOfMemory    // the pixels could not be allocated
    };

    Status status = BadData;
    QImage image;
    QString errorText; // the reader's own text for UnknownFormat and BadData

    bool ok() const { return status == Ok; }
};

DecodedImage decodeImage(const QByteArray& bytes);

} // namespace platform

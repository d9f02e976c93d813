#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What the display needs from a monitor's EDID block: who made it, what it is called and how large
// its picture is.
struct Edid {
    bool valid = false;       // a block of at least 128 bytes was parsed
    QString manufacturer;     // three letters from bytes 8-9 ("DEL")
    QString monitorName;      // display descriptor 0xFC, trimmed
    QString serialNumber;     // display descriptor 0xFF, trimmed
    QString otherText;        // display descriptor 0xFE, trimmed
    int widthMm = 0;          // image size of the first detailed timing descriptor
    int heightMm = 0;

    // The manufacturer, then " " and the monitor name when there is one ("DEL DELL U2415").
    QString monitorString() const;
    bool hasSize() const { return widthMm > 0 && heightMm > 0; }

    // Blocks under 128 bytes are refused (valid = false); only the first 128 bytes are read.
    static Edid parse(const QByteArray& block);
};

} // namespace platform

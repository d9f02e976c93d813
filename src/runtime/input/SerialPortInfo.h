#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

// One serial port the machine offers, as enumeration found it: the name scripts give ("COM3" for
// /dev/ttyS2, "ttyUSB0", or a name of the "5/SerialPorts" settings), and the node that is opened.
struct SerialPortInfo
{
    // The ports in enumeration order. Without refresh a list made within the last 15 seconds (on the
    // monotonic clock) is reused, so that the lookups of a script start ask the system once.
    static QList<SerialPortInfo> availablePorts(bool refresh);

    // True when a script's designation names this port: a path (starting with "/") is the same node,
    // links followed, letter case significant; "\\.\NAME" and a plain name match the name in any case.
    bool compare(const QString& designation) const;
    // Same name, node and USB ids: the response-box registry tells changed port lists by it.
    bool isSamePort(const SerialPortInfo& other) const;

    QString _name;
    QString _devicePath;
    QString _description;
    QString _manufacturer;
    std::int32_t _vendorId = 0;
    std::int32_t _productId = 0;
};

} // namespace vortelan

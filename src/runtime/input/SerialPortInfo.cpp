/*
 * Lists the serial ports through the platform layer and matches them against the names scripts
 * use. availablePorts fills and reads one process-wide cache; compare and isSamePort work on
 * single entries and leave it alone.
 */
#include "runtime/input/SerialPortInfo.h"

#include "platform/ports/SerialLine.h"
#include "platform/system/Clock.h"

#include <QDebug>

namespace vortelan {

namespace {

constexpr std::int64_t cacheLifetimeSeconds = 15;

struct EnumerationCache
{
    QList<SerialPortInfo> ports;
    std::int64_t madeAt = 0;
};

EnumerationCache& cache()
{
    static EnumerationCache instance;
    return instance;
}

const QLatin1String devicePrefix("\\\\.\\");

} // namespace

QList<SerialPortInfo> SerialPortInfo::availablePorts(bool refresh)
{
    EnumerationCache& cached = cache();
    const std::int64_t now = platform::clockTicks();
    // An empty list is not reused, so a port plugged in after a search that found none turns up at
    // the next call. The division drops fractions: 14.9 s counts as 14 and reuses the list, 15.0 s
    // does not.
    if (!refresh && !cached.ports.isEmpty()
        && (now - cached.madeAt) / platform::clockFrequency() < cacheLifetimeSeconds)
        return cached.ports;

    QList<SerialPortInfo> ports;
    const QList<platform::SerialPortEntry> found = platform::enumerateSerialPorts();
    for (const platform::SerialPortEntry& entry : found) {
        SerialPortInfo info;
        info._name = entry.name;
        info._devicePath = entry.devicePath;
        info._description = entry.description;
        info._manufacturer = entry.manufacturer;
        info._vendorId = entry.vendorId;
        info._productId = entry.productId;
        ports.append(info);
    }
    cached.ports = ports;
    // Read again after the enumeration, so the time that took does not shorten the list's life.
    cached.madeAt = platform::clockTicks();
    return ports;
}

bool SerialPortInfo::compare(const QString& designation) const
{
    if (designation.startsWith(QLatin1Char('/'))) {
        qDebug().nospace() << "SerialPortInfo::compare(" << designation << ") _devicePath=" << _devicePath;
        return platform::canonicalDevicePath(designation) == platform::canonicalDevicePath(_devicePath);
    }
    qDebug().nospace() << "SerialPortInfo::compare(" << designation << ") _name=" << _name;
    // The prefix is four characters long, so \\.\COM3 is compared as COM3.
    const QString name = designation.startsWith(devicePrefix) ? designation.mid(devicePrefix.size()) : designation;
    return name.compare(_name, Qt::CaseInsensitive) == 0;
}

// Unlike compare, letter case in the name counts here; description and manufacturer do not.
bool SerialPortInfo::isSamePort(const SerialPortInfo& other) const
{
    return _name == other._name && _devicePath == other._devicePath && _vendorId == other._vendorId
        && _productId == other._productId;
}

} // namespace vortelan

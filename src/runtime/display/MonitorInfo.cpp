// Identification of one monitor (connector, EDID, name) and its stored physical size.
#include "runtime/display/Direct2DGraphics.h"

#include "platform/devices/DrmConnectors.h"
#include "platform/devices/Edid.h"
#include "platform/system/Settings.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <memory>

namespace vortelan {

namespace {

// The group stays open on the returned object, so callers use bare monitor keys.
std::unique_ptr<QSettings> openGraphicsSettings()
{
    std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->beginGroup(QStringLiteral("5/Graphics"));
    return settings;
}

// The stored layout: two little-endian float32, width then height in millimetres. Kept byte for
// byte, since stored overrides outlive versions.
QByteArray packSize(float width, float height)
{
    QByteArray bytes(8, '\0');
    quint32 w = 0;
    quint32 h = 0;
    // Copies the bit pattern, not the number: 344.0f is 0x43AC0000 and is stored as the bytes 00
    // 00 AC 43.
    std::memcpy(&w, &width, 4);
    std::memcpy(&h, &height, 4);
    qToLittleEndian(w, bytes.data());
    qToLittleEndian(h, bytes.data() + 4);
    return bytes;
}

bool unpackSize(const QByteArray& bytes, float* width, float* height)
{
    // Any other length is refused before the two fixed offsets are read, and the outputs stay
    // untouched.
    if (bytes.size() != 8)
        return false;
    const quint32 w = qFromLittleEndian<quint32>(bytes.constData());
    const quint32 h = qFromLittleEndian<quint32>(bytes.constData() + 4);
    std::memcpy(width, &w, 4);
    std::memcpy(height, &h, 4);
    return true;
}

// A size that truncates to 0 mm would make the monitor invalid, and one beyond any screen would not
// fit the integer it is kept in.
bool usableSize(float mm)
{
    return std::isfinite(mm) && mm >= 1.0f && mm < 1.0e6f;
}

} // namespace

// Makes a monitor name usable as a single settings key, since QSettings takes slashes and
// backslashes as separators. The percent sign has to go first, or the escapes added for the others
// would be escaped again: "a/b%" becomes "a%2Fb%25".
QString Direct2DGraphics::MonitorInfo::overrideKey(const QString& name)
{
    QString key = name;
    key.replace(QLatin1Char('%'), QLatin1String("%25"));
    key.replace(QLatin1Char('/'), QLatin1String("%2F"));
    key.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return key;
}

// Remembers the size found so far as the detected one, then lets a stored override replace it. The
// order matters because saveSizeOverride compares against the detected values. The name must be
// final by now, as it is the key.
void Direct2DGraphics::MonitorInfo::loadSizeOverride()
{
    detectedSizeX = _screenSizeX;
    detectedSizeY = _screenSizeY;
    const std::unique_ptr<QSettings> settings = openGraphicsSettings();
    const QVariant stored = settings->value(overrideKey(name));
    if (!stored.isValid())
        return;
    float width = 0;
    float height = 0;
    // Both halves must be usable; one bad value discards the pair, and the detected size stays.
    if (!unpackSize(stored.toByteArray(), &width, &height) || !usableSize(width) || !usableSize(height))
        return;
    // Fractions are cut off, so 344.6 becomes 344.
    _screenSizeX = int(width);
    _screenSizeY = int(height);
}

bool Direct2DGraphics::MonitorInfo::saveSizeOverride()
{
    const std::unique_ptr<QSettings> settings = openGraphicsSettings();
    const QString key = overrideKey(name);
    // A size equal to the detected one is stored as no entry at all, so later starts follow
    // whatever is detected then.
    if (_screenSizeX == detectedSizeX && _screenSizeY == detectedSizeY)
        settings->remove(key);
    else
        settings->setValue(key, packSize(float(_screenSizeX), float(_screenSizeY)));
    // Writing out before asking for the status lets a failed write show in the result.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

// Supplies what the later steps build on: displayPath, from which readEdidSize forms its file
// name, and adapterString, which makeMonitorName puts into the name. When no connector is found,
// both keep their earlier values.
bool Direct2DGraphics::MonitorInfo::findMonitorDevice()
{
    platform::DrmConnector connector;
    if (!platform::DrmConnectors::find(outputName, model, &connector))
        return false;
    qDebug().noquote() << QStringLiteral("findMonitorDevice: displayPath=%1 hMonitor=%2 device=%3 driver=%4 status=%5")
                              .arg(connector.path, QString::number(_hMonitor, 16), deviceName, connector.driver,
                                   connector.status);
    displayPath = connector.path;
    adapterString = connector.driver;
    return true;
}

// Replaces the current size with the one in the monitor's EDID. False means no size was taken from
// it, and the current one stands.
bool Direct2DGraphics::MonitorInfo::readEdidSize()
{
    if (displayPath.isEmpty())
        return false;
    const QString handle = QString::number(_hMonitor, 16);
    const QString edidFile = displayPath + QStringLiteral("/edid");
    if (!QFileInfo(edidFile).isReadable()) {
        writeGraphicsLogLine(QStringLiteral("hMonitor=%1: Unable to retrieve monitor device information displayPath=%2")
                                 .arg(handle, displayPath));
        return false;
    }
    const platform::Edid edid = platform::Edid::parse(platform::DrmConnectors::readEdid(edidFile));
    if (!edid.valid)
        return false;
    // Set before the size check, so a monitor whose EDID has no size still gets its descriptive
    // name although the result is false.
    monitorString = edid.monitorString();
    qDebug().noquote() << QStringLiteral("EDID name='%1' serial='%2' other='%3' monitorString='%4'")
                              .arg(edid.monitorName, edid.serialNumber, edid.otherText, monitorString);
    if (!edid.hasSize())
        return false;
    qDebug("EDID size %dx%d mm, current %dx%d mm", edid.widthMm, edid.heightMm, _screenSizeX, _screenSizeY);
    if (edid.widthMm == _screenSizeX && edid.heightMm == _screenSizeY) {
        writeGraphicsLogLine(QStringLiteral("hMonitor=%1: Confirmed size width=%2mm height=%3mm matches EDID displayPath=%4")
                                 .arg(handle, QString::number(edid.widthMm), QString::number(edid.heightMm),
                                      displayPath));
    } else {
        writeGraphicsLogLine(QStringLiteral("hMonitor=%1: Fixing size to match EDID width=%2mm (from %3mm) height=%4mm "
                                            "(from %5mm) displayPath=%6")
                                 .arg(handle, QString::number(edid.widthMm), QString::number(_screenSizeX),
                                      QString::number(edid.heightMm), QString::number(_screenSizeY), displayPath));
        _screenSizeX = edid.widthMm;
        _screenSizeY = edid.heightMm;
    }
    return true;
}

// Builds the name from whatever identification succeeded, so findMonitorDevice and readEdidSize
// have to run before it. Device DISPLAY2 with adapter i915 and monitor string ABC gives "2 - i915
// - ABC", without the monitor string "2 - i915", and with neither the full "DISPLAY2".
void Direct2DGraphics::MonitorInfo::makeMonitorName()
{
    // A stand-in device name contributes just its number, as the system's numbered displays do.
    static const QRegularExpression numbered(QStringLiteral("^DISPLAY(\\d+)$"));
    const QRegularExpressionMatch match = numbered.match(deviceName);
    const QString device = match.hasMatch() ? match.captured(1) : deviceName;
    if (!monitorString.isEmpty())
        name = QStringLiteral("%1 - %2 - %3").arg(device, adapterString, monitorString);
    else if (!adapterString.isEmpty())
        name = QStringLiteral("%1 - %2").arg(device, adapterString);
    else
        name = deviceName;
    // Comes last because the override is looked up under the name just built; a change to the name
    // format would leave stored overrides unfound.
    loadSizeOverride();
}

} // namespace vortelan

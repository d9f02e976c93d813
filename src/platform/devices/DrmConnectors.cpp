/*
 * Lists display connectors by reading the folders under a sysfs root, and picks one by output name
 * or monitor name. Each call to list reads the files anew, and find works on such a fresh list.
 * The root can be replaced at run time; a mutex guards it, and callers get their own copy of the
 * string.
 */
#include "platform/devices/DrmConnectors.h"

#include "platform/devices/Edid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace platform {

namespace {

QMutex rootMutex;
QString rootOverride;

QString readText(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimming drops the newline that ends a sysfs attribute; with it, connected() would never
    // match.
    return QString::fromUtf8(f.read(256)).trimmed();
}

} // namespace

QString DrmConnectors::root()
{
    QMutexLocker lock(&rootMutex);
    return rootOverride.isEmpty() ? QStringLiteral("/sys/class/drm") : rootOverride;
}

void DrmConnectors::setRoot(const QString& folder)
{
    QMutexLocker lock(&rootMutex);
    rootOverride = folder;
}

QByteArray DrmConnectors::readEdid(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // sysfs reports a size of 0 for attribute files, so read until the end or the limit.
    QByteArray data;
    while (data.size() < kMaxEdidBytes) {
        // Each read asks only for what is left: after 128 bytes, at most 896 more. An empty chunk
        // means the end or a read error, and what was read before it is kept.
        const QByteArray chunk = f.read(kMaxEdidBytes - data.size());
        if (chunk.isEmpty())
            break;
        data += chunk;
    }
    return data;
}

QVector<DrmConnector> DrmConnectors::list(const QString& root)
{
    // The digits stop at the first dash, so "card0-DP-1" gives "card0" and "DP-1", while a plain
    // "card0" is skipped.
    static const QRegularExpression connectorName(QStringLiteral("^(card\\d+)-(.+)$"));
    QVector<DrmConnector> connectors;
    const QDir dir(root);
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = connectorName.match(entry);
        if (!match.hasMatch())
            continue;
        DrmConnector c;
        c.card = match.captured(1);
        c.name = match.captured(2);
        c.path = dir.filePath(entry);
        c.status = readText(c.path + QStringLiteral("/status"));
        const QString driverLink = QFile::symLinkTarget(c.path + QStringLiteral("/device/driver"));
        if (!driverLink.isEmpty())
            c.driver = QFileInfo(driverLink).fileName();
        c.edid = readEdid(c.path + QStringLiteral("/edid"));
        connectors.append(c);
    }
    return connectors;
}

bool DrmConnectors::find(const QString& outputName, const QString& model, DrmConnector* found,
                         const QString& root)
{
    const QVector<DrmConnector> connectors = list(root);
    // The name is tried on every connector before any model, so a name match wins over an earlier
    // model match. If two cards share a name, the first in list order is taken.
    if (!outputName.isEmpty()) {
        for (const DrmConnector& c : connectors) {
            if (c.connected() && c.name == outputName) {
                if (found)
                    *found = c;
                return true;
            }
        }
    }
    if (!model.isEmpty()) {
        for (const DrmConnector& c : connectors) {
            if (c.connected() && Edid::parse(c.edid).monitorName == model) {
                if (found)
                    *found = c;
                return true;
            }
        }
    }
    return false;
}

} // namespace platform

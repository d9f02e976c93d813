#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace platform {

// One DRM connector as sysfs shows it: /sys/class/drm/cardN-<connector>/.
struct DrmConnector {
    QString card;      // "card0"
    QString name;      // "DP-1": the part after "cardN-", as X outputs are named
    QString path;      // the connector's sysfs folder
    QString status;    // "connected", "disconnected", "unknown"
    QString driver;    // DRM driver of the card (device/driver link), "i915"
    QByteArray edid;   // at most 1024 bytes; empty when missing or unreadable
    bool connected() const { return status == QLatin1String("connected"); }
};

class DrmConnectors {
public:
    // At most this much of an edid file is read.
    static constexpr int kMaxEdidBytes = 1024;

    // "/sys/class/drm", or the folder a test put in its place.
    static QString root();
    static void setRoot(const QString& folder); // empty: back to sysfs

    // Every card*-* entry under the root, sorted by folder name.
    static QVector<DrmConnector> list(const QString& root = DrmConnectors::root());

    // The connected connector named `outputName`, else the connected one whose EDID monitor name
    // equals `model`; false when neither exists.
    static bool find(const QString& outputName, const QString& model, DrmConnector* found,
                     const QString& root = DrmConnectors::root());

    static QByteArray readEdid(const QString& file);
};

} // namespace platform

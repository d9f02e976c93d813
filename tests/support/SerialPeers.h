#pragma once

// Real peers for serial-port tests: a socat pseudo-terminal pair (PtyPair.h), and the simulated XID
// response box (tests/tools/xid_box.py) on its far end.

#include "support/PtyPair.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace testsupport {

// The simulated box on the far end of a pair; its log holds every command it received.
class XidBox
{
public:
    XidBox(const QString& line, const QString& log, const QStringList& options = {}) : logPath(log)
    {
        box.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        box.start(testsupport::pythonProgram(), QStringList{QStringLiteral(VORTELAN_SOURCE_DIR "/tests/tools/xid_box.py"),
                                                         line, log} + options);
        // Waited for by its line, as long as a busy machine may need to start it.
        ready = box.waitForReadyRead(120000) && box.readLine().trimmed() == "ready";
    }
    ~XidBox()
    {
        box.terminate();
        if (!box.waitForFinished(5000))
            box.kill();
        box.waitForFinished(5000);
    }
    QStringList log() const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool ready = false;
    const QString logPath;

private:
    QProcess box;
};

// The name=path entry of the settings group "5/SerialPorts" that makes a pty a named port.
inline void nameSerialPort(const QString& name, const QString& path)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"),
                       QStringLiteral("Vortelan"));
    settings.setValue(QStringLiteral("5/SerialPorts/") + name, path);
}

inline void clearSerialSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cobaltwerks"),
                       QStringLiteral("Vortelan"));
    settings.remove(QStringLiteral("5/SerialPorts"));
    settings.remove(QStringLiteral("5/XID"));
}

} // namespace testsupport

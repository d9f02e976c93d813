#pragma once

// Real peers for serial-port tests: a socat pseudo-terminal pair, and the simulated XID response box
// (tests/tools/xid_box.py) on its far end.

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// "socat pty,raw,echo=0,link=<folder>/<a> pty,raw,echo=0,link=<folder>/<b>". The near end is held
// open for the pair's life: socat ends the relay when the last holder of either end closes it, and
// the program under test opens and closes its end many times.
class PtyPair
{
public:
    PtyPair(const QString& folder, const QString& nearName = QStringLiteral("vtA"),
            const QString& farName = QStringLiteral("vtB"))
        : near(folder + QLatin1Char('/') + nearName), far(folder + QLatin1Char('/') + farName)
    {
        QFile::remove(near);
        QFile::remove(far);
        socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + near,
                                              QStringLiteral("pty,raw,echo=0,link=") + far});
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && !(QFileInfo::exists(near) && QFileInfo::exists(far)))
            QThread::msleep(10);
        if (QFileInfo::exists(near))
            holder = ::open(QFile::encodeName(near).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~PtyPair()
    {
        stop();
    }
    void stop()
    {
        if (holder >= 0)
            ::close(holder);
        holder = -1;
        if (socat.state() != QProcess::NotRunning) {
            socat.terminate();
            if (!socat.waitForFinished(5000))
                socat.kill();
            socat.waitForFinished(5000);
        }
    }
    bool isUp() const { return holder >= 0; }

    const QString near;
    const QString far;

private:
    QProcess socat;
    int holder = -1;
};

// The far end of a pair, opened raw for a test that plays the peer itself.
class PtyPeer
{
public:
    explicit PtyPeer(const QString& path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~PtyPeer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const QByteArray& bytes) { return fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }
    // What arrives within ms, ended early once count bytes are in.
    QByteArray receive(int ms, int count = 1 << 20)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && got.size() < count) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, int(n));
            else
                QThread::usleep(200);
        }
        return got;
    }
    int fd = -1;
};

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

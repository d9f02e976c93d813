#pragma once

// A socat pseudo-terminal pair and a raw end of it: a serial line between two programs, with no
// device. The serial tests and benchmarks share it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <sys/ioctl.h>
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

// Whether count bytes came to wait, unread, on the descriptor of a line end within ms. A relay on a
// busy machine passes bytes on late: a test orders its steps by what arrived, not by a pause.
inline bool bytesWaiting(int descriptor, int count, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int waiting = 0;
        if (::ioctl(descriptor, FIONREAD, &waiting) != 0)
            return false;
        if (waiting >= count)
            return true;
        if (timer.elapsed() >= ms)
            return false;
        QThread::usleep(200);
    }
}

} // namespace testsupport

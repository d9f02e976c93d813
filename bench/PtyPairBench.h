/*
 * Has socat link two raw pseudo-terminals under the given folder and stops it on destruction;
 * holder stays -1 when the near end could not be opened.
 */
#pragma once

// A socat pseudo-terminal pair for the serial benchmarks, the near end held open for the pair's life.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

struct BenchPtyPair
{
    explicit BenchPtyPair(const QString& folder) : near(folder + QStringLiteral("/near")), far(folder + QStringLiteral("/far"))
    {
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + near,
                                              QStringLiteral("pty,raw,echo=0,link=") + far});
        QElapsedTimer timer;
        timer.start();
        // socat makes the links some time after it starts, so poll every 10 ms, for at most 10 s.
        while (timer.elapsed() < 10000 && !(QFileInfo::exists(near) && QFileInfo::exists(far)))
            QThread::msleep(10);
        // O_NOCTTY keeps the terminal from becoming the process's controlling one.
        holder = ::open(QFile::encodeName(near).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~BenchPtyPair()
    {
        if (holder >= 0)
            ::close(holder);
        socat.terminate();
        socat.waitForFinished(5000);
    }
    QString near;
    QString far;
    QProcess socat;
    int holder = -1;
};

#pragma once

// A loopback test peer (a script in this folder) run as a child process: it prints "PORT <n>" when
// ready and stops when its standard input closes, so it never outlives the test process.

#include "support/TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace testsupport {

// Tests talk to their peers directly, never through a proxy the machine may have configured.
inline void bypassProxiesForLoopback()
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
}

class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    // Starts "python3 <script> <arguments>" and waits for its port. On failure error() says why.
    bool start(const QString& script, const QStringList& arguments)
    {
        bypassProxiesForLoopback();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(testsupport::pythonProgram(), QStringList{script} + arguments);
        // A loaded machine may take seconds to start python and make a certificate: the peer is waited
        // for by its line, for as long as a test may take, never by a fixed delay.
        if (!m_process.waitForStarted(60000)) {
            m_error = QStringLiteral("python3 did not start");
            return false;
        }
        QByteArray line;
        while (!line.contains('\n')) {
            if (!m_process.waitForReadyRead(120000))
                break;
            line += m_process.readAllStandardOutput();
        }
        line = line.trimmed();
        if (line.startsWith("PORT ")) {
            m_port = line.mid(5).toInt();
            return m_port > 0;
        }
        m_error = QString::fromUtf8(line.startsWith("ERROR ") ? line.mid(6) : line);
        if (m_error.isEmpty())
            m_error = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
        if (m_error.isEmpty())
            m_error = QStringLiteral("the peer printed no port");
        stop();
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    int port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

inline QString peerScript(const char* name)
{
    return QStringLiteral(VORTELAN_SOURCE_DIR "/tests/support/peers/") + QLatin1String(name);
}

} // namespace testsupport

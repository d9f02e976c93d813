#pragma once

// The loopback FTP peer (ftp_peer.py, vsftpd) for tests: anonymous login, any password, files
// served from root() (and stored there in the upload mode).

#include "support/peers/PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace testsupport {

class FtpPeer {
public:
    // Starts vsftpd; on failure error() says why (a test may skip on it). With tls the server offers
    // TLS with a self-signed certificate (certificate() is its file).
    // With upload anonymous clients may store files in the folders that exist below root().
    bool start(bool tls = false, bool upload = false)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        QDir().mkpath(root());
        QDir().mkpath(m_dir.filePath(QStringLiteral("work")));
        QStringList arguments = {QStringLiteral("--root"), root(), QStringLiteral("--work"),
                                 m_dir.filePath(QStringLiteral("work"))};
        if (tls)
            arguments << QStringLiteral("--tls") << m_dir.filePath(QStringLiteral("tls"));
        if (upload)
            arguments << QStringLiteral("--upload");
        if (!m_process.start(peerScript("ftp_peer.py"), arguments)) {
            m_error = m_process.error();
            return false;
        }
        return true;
    }

    // Starts the peer's own server that refuses every login with a reply quoting the user name and
    // the password it was given.
    bool startRefusingLogins()
    {
        if (!m_process.start(peerScript("ftp_peer.py"), {QStringLiteral("--refuse-logins")})) {
            m_error = m_process.error();
            return false;
        }
        return true;
    }

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString certificate() const { return m_dir.filePath(QStringLiteral("tls/cert.pem")); }
    int port() const { return m_process.port(); }
    QString error() const { return m_error; }
    // "ftp://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = QString()) const
    {
        return QStringLiteral("ftp://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    // Writes a file below root(), making its folders.
    bool addFile(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = root() + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    void stop() { m_process.stop(); }

private:
    QTemporaryDir m_dir;
    PeerProcess m_process;
    QString m_error;
};

} // namespace testsupport

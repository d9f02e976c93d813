#pragma once

// The loopback HTTP(S) peer (http_peer.py) for tests: scripted answers, and a log of every request
// exactly as it arrived. See http_peer.py for the route format.

#include "support/peers/PeerProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

namespace testsupport {

struct PeerRequest {
    double timeMs = 0;          // on the peer's monotonic clock
    int connection = 0;         // the peer's connection number; equal numbers share a TCP connection
    QStringList lines;          // request line, then the header lines as received
    QByteArray body;            // the body its Content-Length announced

    QString requestLine() const { return lines.value(0); }
    QString target() const { return requestLine().section(QLatin1Char(' '), 1, 1); }
    QString verb() const { return requestLine().section(QLatin1Char(' '), 0, 0); }
    // The value of the first header of that name (case plays no part); a null text when absent.
    QString header(const QString& name) const
    {
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(QLatin1Char(':'));
            if (colon > 0 && lines[i].left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return lines[i].mid(colon + 1).trimmed();
        }
        return QString();
    }
};

class HttpPeer {
public:
    // routes: the JSON object of http_peer.py. With tls the peer speaks HTTPS with a self-signed
    // certificate (certificate() is its file).
    bool start(const QJsonObject& routes, bool tls = false)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        m_tls = tls;
        QFile routeFile(m_dir.filePath(QStringLiteral("routes.json")));
        if (!routeFile.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write routes");
            return false;
        }
        routeFile.write(QJsonDocument(routes).toJson());
        routeFile.close();
        QStringList arguments = {QStringLiteral("--routes"), routeFile.fileName(), QStringLiteral("--log"), logPath()};
        if (tls)
            arguments << QStringLiteral("--tls") << m_dir.filePath(QStringLiteral("tls"));
        if (!m_process.start(peerScript("http_peer.py"), arguments)) {
            m_error = m_process.error();
            return false;
        }
        return true;
    }

    int port() const { return m_process.port(); }
    QString error() const { return m_error; }
    QString certificate() const { return m_dir.filePath(QStringLiteral("tls/cert.pem")); }
    // "http(s)://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = QString()) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(port())
            .arg(path);
    }

    QList<PeerRequest> requests() const
    {
        QList<PeerRequest> result;
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            PeerRequest r;
            r.timeMs = o.value(QStringLiteral("t")).toDouble();
            r.connection = o.value(QStringLiteral("conn")).toInt();
            for (const QJsonValue& v : o.value(QStringLiteral("lines")).toArray())
                r.lines << v.toString();
            r.body = QByteArray::fromBase64(o.value(QStringLiteral("body_b64")).toString().toLatin1());
            result << r;
        }
        return result;
    }

    // The bytes the endless answers have sent so far.
    qint64 endlessBytesSent() const
    {
        QFile sent(logPath() + QStringLiteral(".sent"));
        return sent.open(QIODevice::ReadOnly) ? sent.readAll().trimmed().toLongLong() : 0;
    }

    void stop() { m_process.stop(); }

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("requests.jsonl")); }

    QTemporaryDir m_dir;
    PeerProcess m_process;
    QString m_error;
    bool m_tls = false;
};

} // namespace testsupport

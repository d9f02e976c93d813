#include "runtime/input/TcpIpServer.h"

#include "platform/system/Clock.h"
#include "platform/system/Settings.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Timing.h"

#include <QSettings>

#include <cerrno>
#include <memory>

namespace vortelan {

namespace {

constexpr char kSourceFile[] = "win\\TcpIpServer";

// The limits on one client, from the settings (group "5"): a message bigger than this many bytes, or
// a client that has not finished its message this long after it connected, is dropped.
void readLimits(qint64& maxBytes, qint64& timeoutMs)
{
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->beginGroup(QStringLiteral("5"));
    bool ok = false;
    const qint64 bytes = settings->value(QStringLiteral("TcpIpListener/MaxMessageBytes"), 65536).toLongLong(&ok);
    maxBytes = ok && bytes > 0 ? bytes : 65536;
    const qint64 ms = settings->value(QStringLiteral("TcpIpListener/ConnectionTimeoutMs"), 10000).toLongLong(&ok);
    timeoutMs = ok && ms > 0 ? ms : 10000;
}

} // namespace

TcpIpServer::~TcpIpServer()
{
    close();
}

void TcpIpServer::reportSocketError(int code, int line)
{
    const QString text = code == 0 ? QString() : platform::TcpListenSocket::errorText(code).trimmed();
    postExecutionError(QStringLiteral("Windows Socket Error %1: %2 \nLine %3, File %4")
                           .arg(QString::number(code), text, QString::number(line), QLatin1String(kSourceFile)));
}

bool TcpIpServer::listen(int port)
{
    m_portText = QString::number(port);
    m_message.clear();
    readLimits(m_maxMessageBytes, m_connectionTimeoutMs);
    const int error = m_socket.bind(m_portText.toLatin1());
    if (error != 0) {
        reportSocketError(error, __LINE__);
        return false;
    }
    return true;
}

bool TcpIpServer::arm()
{
    // A socket that did not bind has said so already.
    if (!m_socket.isOpen())
        return false;
    const int error = m_socket.listen();
    if (error != 0) {
        reportSocketError(error, __LINE__);
        return false;
    }
    return true;
}

void TcpIpServer::close()
{
    m_socket.close();
    m_message.clear();
}

void TcpIpServer::dropClient(int code, int line)
{
    reportSocketError(code, line);
    closeConnection();
}

bool TcpIpServer::poll(QString& text)
{
    if (!m_socket.isOpen())
        return false;
    if (!m_socket.hasConnection()) {
        bool accepted = false;
        const int error = m_socket.acceptPending(accepted);
        if (error != 0) {
            reportSocketError(error, __LINE__);
            return false;
        }
        if (!accepted)
            return false;
        m_message.clear();
        m_acceptedAt = readCounter();
    }

    bool ended = false;
    const int error = m_socket.readAvailable(m_message, ended, m_maxMessageBytes);
    if (error != 0) {
        dropClient(error, __LINE__);
        return false;
    }
    if (!ended) {
        const std::int64_t elapsedMs = (readCounter() - m_acceptedAt) * 1000 / platform::clockFrequency();
        if (elapsedMs >= m_connectionTimeoutMs)
            dropClient(ETIMEDOUT, __LINE__);
        return false;
    }
    // One character per byte: the wire carries Latin-1.
    text = QString::fromLatin1(m_message);
    m_message.clear();
    return true;
}

bool TcpIpServer::send(const QString& text)
{
    if (!m_socket.hasConnection() || text.isEmpty())
        return false;
    const int error = m_socket.sendAll(text.toLatin1(), int(m_connectionTimeoutMs));
    if (error != 0) {
        reportSocketError(error, __LINE__);
        return false;
    }
    return true;
}

void TcpIpServer::closeConnection()
{
    m_socket.closeConnection();
    m_message.clear();
}

} // namespace vortelan

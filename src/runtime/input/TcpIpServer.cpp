#include "runtime/input/TcpIpServer.h"

#include "platform/system/Clock.h"
#include "platform/system/Settings.h"
#include "runtime/base/Logger.h"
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
    m_clients.clear();
    m_replyConnection = platform::TcpListenSocket::noConnection;
    m_crowdReported = false;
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
    // Closing a connection whose bytes were all read would look like an empty reply to its client.
    for (const Client& client : m_clients) {
        if (!client.message.isEmpty())
            m_socket.closeConnection(client.connection, true);
    }
    closeConnection(true);
    m_socket.close();
    m_clients.clear();
}

void TcpIpServer::dropClient(const Client& client, int code, int line)
{
    reportSocketError(code, line);
    m_socket.closeConnection(client.connection);
}

bool TcpIpServer::acceptWaiting()
{
    // Every waiting client is taken at once, however many there are: a client's time limit runs from
    // when it connected, and one left in the backlog would wait there, unseen, behind the others.
    for (;;) {
        int connection = platform::TcpListenSocket::noConnection;
        const int error = m_socket.acceptPending(connection);
        if (error != 0) {
            reportSocketError(error, __LINE__);
            return false;
        }
        if (connection == platform::TcpListenSocket::noConnection)
            return true;
        m_clients.push_back(Client{connection, QByteArray(), readCounter(), false});
    }
}

void TcpIpServer::closeForCrowd()
{
    // What has arrived has been read: a client whose whole message is here is never closed for the
    // crowd. Those that have sent nothing go first, then those in the middle of a message; among
    // equals the one connected longest, so that a crowd of idle connections cannot keep out a client
    // that has just come.
    while (int(m_clients.size()) > maxClients) {
        auto victim = m_clients.end();
        for (auto client = m_clients.begin(); client != m_clients.end(); ++client) {
            if (client->ended)
                continue;
            if (victim == m_clients.end() || (client->message.isEmpty() && !victim->message.isEmpty()))
                victim = client;
        }
        if (victim == m_clients.end())
            return;
        // The listener's own rule, not a failure of the run: said once in the log, not once per
        // connection.
        if (!m_crowdReported) {
            if (Logger* logger = Logger::instance())
                logger->log(QStringLiteral("TCP/IP listener on port %1: more than %2 clients at once; those beyond "
                                           "%2 are closed, the ones that have sent nothing first.")
                                .arg(m_portText, QString::number(maxClients)));
        }
        m_socket.closeConnection(victim->connection);
        m_crowdReported = true;
        m_clients.erase(victim);
    }
}

bool TcpIpServer::poll(QString& text)
{
    if (!m_socket.isOpen())
        return false;
    if (!acceptWaiting())
        return false;

    for (auto client = m_clients.begin(); client != m_clients.end();) {
        if (client->ended) {
            ++client;
            continue;
        }
        const int error = m_socket.readAvailable(client->connection, client->message, client->ended, m_maxMessageBytes);
        if (error != 0) {
            dropClient(*client, error, __LINE__);
            client = m_clients.erase(client);
            continue;
        }
        if (!client->ended) {
            const std::int64_t elapsedMs = (readCounter() - client->acceptedAt) * 1000 / platform::clockFrequency();
            if (elapsedMs >= m_connectionTimeoutMs) {
                dropClient(*client, ETIMEDOUT, __LINE__);
                client = m_clients.erase(client);
                continue;
            }
        }
        ++client;
    }
    closeForCrowd();

    // The first to have finished, in the order they connected.
    for (auto client = m_clients.begin(); client != m_clients.end(); ++client) {
        if (!client->ended)
            continue;
        // One character per byte, every byte: the wire carries Latin-1, and a NUL is a character too.
        text = QString::fromLatin1(client->message.constData(), client->message.size());
        closeConnection(true);
        m_replyConnection = client->connection;
        m_clients.erase(client);
        return true;
    }
    return false;
}

bool TcpIpServer::armWakes()
{
    return m_socket.isOpen() && m_socket.armReadWakes();
}

bool TcpIpServer::send(const QString& text)
{
    if (!m_socket.hasConnection(m_replyConnection) || text.isEmpty())
        return false;
    const int error = m_socket.sendAll(m_replyConnection, text.toLatin1(), int(m_connectionTimeoutMs));
    if (error != 0) {
        reportSocketError(error, __LINE__);
        return false;
    }
    return true;
}

void TcpIpServer::closeConnection(bool abortive)
{
    m_socket.closeConnection(m_replyConnection, abortive);
    m_replyConnection = platform::TcpListenSocket::noConnection;
}

} // namespace vortelan

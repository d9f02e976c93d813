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
    readLimits(m_maxMessageBytes, m_connectionTimeoutMs);
    const int error = m_socket.bind(m_portText.toLatin1());
    if (error != 0) {
        reportSocketError(error, __LINE__);
        return false;
    }
    // Port 0 is whichever port the system has free: the clients need to know which one it is.
    if (port == 0) {
        m_portText = QString::number(m_socket.boundPort());
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("The TCP/IP listener of /port = 0 listens on port %1, which the system chose.").arg(m_portText));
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
    // Clients still in the backlog connected during this trial's input, as the ones taken did: each
    // is reset, as closing the listener did to it unsaid, and said like the others.
    int waiting = 0;
    if (m_socket.isOpen()) {
        for (;;) {
            int connection = platform::TcpListenSocket::noConnection;
            if (m_socket.acceptPending(connection) != 0 || connection == platform::TcpListenSocket::noConnection)
                break;
            m_socket.closeConnection(connection, true);
            ++waiting;
        }
    }
    // Closing a connection whose bytes were all read would look like an empty reply to its client.
    int unread = 0;
    for (const Client& client : m_clients) {
        if (!client.message.isEmpty()) {
            m_socket.closeConnection(client.connection, true);
            ++unread;
        } else {
            ++waiting;
        }
    }
    closeConnection(true);
    m_socket.close();
    m_clients.clear();
    if (unread > 0)
        note(QStringLiteral("%1: messages that no trial took, whole or in part, were reset as the trial's input "
                            "ended: %2.")
                 .arg(logPrefix(), QString::number(unread)),
             unread);
    for (int i = 0; i < waiting; ++i)
        note(QStringLiteral("%1: a client whose message had not been read was closed unanswered as the trial's input "
                            "ended.")
                 .arg(logPrefix()));
    if (m_notesCounted > 0) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("%1: %2 more clients were dropped, refused or reset in this trial.")
                            .arg(logPrefix(), QString::number(m_notesCounted)));
        m_notesCounted = 0;
    }
}

QString TcpIpServer::logPrefix() const
{
    return QStringLiteral("TCP/IP listener on port %1").arg(m_portText);
}

void TcpIpServer::note(const QString& line, int count)
{
    Logger* logger = Logger::instance();
    if (m_notesLogged < notesLoggedPerRun) {
        ++m_notesLogged;
        if (logger)
            logger->log(line);
        return;
    }
    if (m_notesLogged == notesLoggedPerRun) {
        ++m_notesLogged;
        if (logger)
            logger->log(QStringLiteral("%1: further clients dropped, refused or reset are counted, not logged one by "
                                       "one; each trial's count is logged when its input ends.")
                            .arg(logPrefix()));
    }
    m_notesCounted += count;
}

void TcpIpServer::dropClient(const Client& client, int code)
{
    m_socket.closeConnection(client.connection);
    // The client's doing, not the run's: any host on the network may connect.
    QString why;
    if (code == EMSGSIZE)
        why = QStringLiteral("sent more than %1 bytes").arg(m_maxMessageBytes);
    else if (code == ETIMEDOUT)
        why = QStringLiteral("had not finished its message %1 ms after connecting").arg(m_connectionTimeoutMs);
    else
        why = QStringLiteral("failed (%1: %2)").arg(QString::number(code), platform::TcpListenSocket::errorText(code).trimmed());
    note(QStringLiteral("%1: a client %2 and was dropped without a reply.").arg(logPrefix(), why));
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
                logger->log(QStringLiteral("%1: more than %2 clients at once; those beyond %2 are closed, the ones "
                                           "that have sent nothing first.")
                                .arg(logPrefix(), QString::number(maxClients)));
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
            dropClient(*client, error);
            client = m_clients.erase(client);
            continue;
        }
        if (!client->ended) {
            const std::int64_t elapsedMs = (readCounter() - client->acceptedAt) * 1000 / platform::clockFrequency();
            if (elapsedMs >= m_connectionTimeoutMs) {
                dropClient(*client, ETIMEDOUT);
                client = m_clients.erase(client);
                continue;
            }
        }
        ++client;
    }
    closeForCrowd();

    // The first to have finished, in the order they connected.
    for (auto client = m_clients.begin(); client != m_clients.end();) {
        if (!client->ended) {
            ++client;
            continue;
        }
        // A connection that ends without a byte carries no message: probes and idle clients
        // going away must not answer a trial.
        if (client->message.isEmpty()) {
            m_socket.closeConnection(client->connection);
            note(QStringLiteral("%1: a client closed its connection without sending anything; it is no message.")
                     .arg(logPrefix()));
            client = m_clients.erase(client);
            continue;
        }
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
        // The message was taken; a client that went away or would not read its reply is its own loss.
        note(QStringLiteral("%1: the reply to a message did not reach its client (%2: %3).")
                 .arg(logPrefix(), QString::number(error), platform::TcpListenSocket::errorText(error).trimmed()));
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

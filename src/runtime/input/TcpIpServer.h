#pragma once

#include "platform/net/TcpListenSocket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vortelan {

// The server socket of a tcpiplistener: bound when a trial with the listener is prepared, listening
// while its input is armed, closed when it is disarmed. A client connects, sends its message and
// closes its sending side; the message is read a piece per poll, so that the run thread's messages
// and abort keys are seen while a client is slow. A client that sends more than the limit or takes
// longer than the time limit is dropped without a reply (and said so), and the wait goes on.
class TcpIpServer
{
public:
    TcpIpServer() = default;
    virtual ~TcpIpServer();
    TcpIpServer(const TcpIpServer&) = delete;
    TcpIpServer& operator=(const TcpIpServer&) = delete;

    // Binds a new server socket to the port on every IPv4 interface; false (reported) on failure.
    bool listen(int port);
    // Starts taking clients; false (reported) on failure.
    bool arm();
    // Closes the socket: clients still waiting to be accepted are reset.
    void close();
    bool isOpen() const { return m_socket.isOpen(); }

    // One step of reading: true with the message once a client has sent all of it; its connection
    // stays open for the reply until closeConnection.
    bool poll(QString& text);
    // Sends the text's Latin-1 bytes on the open connection; false with nothing to send, no
    // connection, or a failure (reported).
    bool send(const QString& text);
    void closeConnection();

    // "Windows Socket Error %1: %2 \nLine %3, File %4" as an execution error (code 0 has no text).
    static void reportSocketError(int code, int line);

    const QString& portText() const { return m_portText; }

private:
    void dropClient(int code, int line);

    QString m_portText;
    platform::TcpListenSocket m_socket;
    QByteArray m_message;
    std::int64_t m_acceptedAt = 0;
    qint64 m_maxMessageBytes = 65536;
    qint64 m_connectionTimeoutMs = 10000;
};

} // namespace vortelan

#pragma once

#include "platform/net/TcpListenSocket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace vortelan {

// The server socket of a tcpiplistener: bound when a trial with the listener is prepared, listening
// while its input is armed, closed when it is disarmed. A client connects, sends its message and
// closes its sending side; the message is read a piece per poll, so that the run thread's messages
// and abort keys are seen while a client is slow. Clients are served side by side: each poll takes
// whatever has arrived from every connected client, and the first whose message is complete is the
// answer, however long another has been silent. A client that sends more than the limit or takes
// longer than the time limit (each counted for that client alone, from when it connected) is dropped
// without a reply, and the wait goes on; one that closes without sending anything has sent no
// message. What a client does is never an error of the run: anybody on the network can connect, so
// what the listener does to a client on its own rules only goes to the log, and boundedly. Every
// waiting client is taken at each poll and what each has sent is read; beyond maxClients clients are
// closed, those that have sent nothing first, never one whose whole message has arrived.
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
    // Closes the socket: clients still waiting to be accepted are reset, and so are those whose
    // message, or part of it, was read but taken by no trial (the log counts those).
    void close();
    bool isOpen() const { return m_socket.isOpen(); }

    // One step of reading: true with the message once a client has sent all of it; its connection
    // stays open for the reply until closeConnection. The other clients stay connected.
    bool poll(QString& text);
    // Sends the text's Latin-1 bytes on the connection of the last message; false with nothing to
    // send, no connection, or a client that did not take the reply (logged).
    bool send(const QString& text);
    // Closes the connection of the last message; an abortive close resets it, for a message that was
    // not taken.
    void closeConnection(bool abortive = false);
    // Whether a message is waiting for its reply or its refusal.
    bool hasReplyConnection() const { return m_socket.hasConnection(m_replyConnection); }
    // A client to accept and every client's bytes end the run thread's wait once each; called after a
    // poll that found no message, before the wait sleeps. False when nothing can wake it here.
    bool armWakes();

    // "Windows Socket Error %1: %2 \nLine %3, File %4" as an execution error (code 0 has no text).
    static void reportSocketError(int code, int line);

    // A line for the log about what was done to a client (dropped, refused, reset unread), standing
    // for count clients. The first notesLoggedPerRun of the server's life are logged a line each;
    // past them the log says once that the rest are counted, and the count of each trial comes in
    // one line when its input ends, so that a flood of clients cannot flood the log.
    void note(const QString& line, int count = 1);
    static constexpr int notesLoggedPerRun = 20;
    const QString& portText() const { return m_portText; }

    // Clients held at most at once, besides those whose message is whole.
    static constexpr int maxClients = 64;

private:
    struct Client {
        int connection = platform::TcpListenSocket::noConnection;
        QByteArray message;
        std::int64_t acceptedAt = 0;
        // The client has closed its sending side: its message is whole.
        bool ended = false;
    };

    void dropClient(const Client& client, int code);
    // The start of every line the server logs.
    QString logPrefix() const;
    // Takes the clients waiting in the backlog; false when that failed (reported).
    bool acceptWaiting();
    // Closes clients beyond maxClients, never one whose message is whole.
    void closeForCrowd();

    QString m_portText;
    platform::TcpListenSocket m_socket;
    // In the order they connected, which is the order they are read in.
    std::vector<Client> m_clients;
    // The connection whose message was the last answer, open for the reply.
    int m_replyConnection = platform::TcpListenSocket::noConnection;
    qint64 m_maxMessageBytes = 65536;
    qint64 m_connectionTimeoutMs = 10000;
    // Said once for the server's life, which is the run's: the listener binds anew for every trial.
    bool m_crowdReported = false;
    int m_notesLogged = 0;
    // Noted past the logged ones since the trial's input was armed.
    int m_notesCounted = 0;
};

} // namespace vortelan

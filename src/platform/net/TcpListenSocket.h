#pragma once

#include "platform/system/RunThreadWake.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace platform {

// One IPv4 TCP server socket on every interface of the machine (other lab machines must reach it)
// and the client connections taken from it, each named by a number of its own. Nothing here blocks:
// accepting looks once (a select of 1 µs), reading takes what has arrived. Failures return the errno
// code and set it as the thread's last error; a failed name lookup returns its negative EAI code,
// whose text socketErrorText gives.
class TcpListenSocket {
public:
    TcpListenSocket() = default;
    ~TcpListenSocket();
    TcpListenSocket(const TcpListenSocket&) = delete;
    TcpListenSocket& operator=(const TcpListenSocket&) = delete;

    // Makes the socket and binds it to the port (decimal text) on every IPv4 interface. The address
    // may be reused at once: a port that the last trial's server closed stays in TIME_WAIT for a
    // while, which must not fail the next trial. A port another server listens on still fails.
    int bind(const QByteArray& portText);
    // Starts taking connections (backlog SOMAXCONN). Clients that connect wait in the backlog
    // until they are accepted or the socket is closed, which resets them.
    int listen();
    bool isOpen() const { return m_listener >= 0; }
    // The port the socket is bound to (the one the system chose for port 0); 0 when unbound.
    int boundPort() const;
    // Closes every connection and the server socket.
    void close();

    // Accepts one waiting client, if any: 0 with connection set to its number, or to noConnection
    // when none was waiting.
    static constexpr int noConnection = -1;
    int acceptPending(int& connection);
    bool hasConnection(int connection) const;
    int connectionCount() const { return int(m_connections.size()); }
    // Appends the bytes that have arrived on the connection, at most up to limit bytes in total in
    // `into` (a client sending more gives EMSGSIZE); ended is set once the client has closed its
    // sending side.
    int readAvailable(int connection, QByteArray& into, bool& ended, qint64 limit);
    // Sends all bytes on the connection, waiting at most timeoutMs for the client to take them.
    int sendAll(int connection, const QByteArray& bytes, int timeoutMs);
    // An abortive close resets the connection, so that its client cannot take the end for a reply.
    void closeConnection(int connection, bool abortive = false);
    // The server socket and every connection end the run thread's wait once when they become readable
    // (a client to accept, bytes or the end of a message); armed again after each look. False when
    // nothing can watch them on this thread.
    bool armReadWakes();

    // The system's text of an errno code, or of a negative EAI code of the name lookup.
    static QString errorText(int code);

private:
    int m_listener = -1;
    // The open client connections' descriptors, which are also their numbers.
    std::vector<int> m_connections;
    // By descriptor; each goes before its descriptor is closed.
    std::map<int, std::unique_ptr<ReadableWake>> m_wakes;
};

} // namespace platform

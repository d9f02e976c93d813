/*
 * Serves TCP clients by looking for work instead of waiting for it: bind makes the listener,
 * listen opens it, and acceptPending takes one client per call into m_connections. Reading and
 * sending refuse a number outside that list with ENOTCONN. Only sendAll waits, when a client takes
 * its bytes slowly. Error codes are positive for errno and negative for a failed name lookup,
 * which is how errorText picks its source.
 */
#include "platform/net/TcpListenSocket.h"

#include "platform/system/LastError.h"
#include "platform/system/RunThreadWake.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int fail(int code)
{
    setLastError(code);
    return code;
}

int failWithErrno()
{
    return captureErrno();
}

} // namespace

TcpListenSocket::~TcpListenSocket()
{
    close();
}

int TcpListenSocket::bind(const QByteArray& portText)
{
    // A second bind starts afresh: the old listener and its clients are closed first.
    close();
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    const int lookup = getaddrinfo(nullptr, portText.constData(), &hints, &results);
    // EAI_SYSTEM says only that errno holds the cause, so errno is passed on in its place.
    if (lookup != 0)
        return fail(lookup == EAI_SYSTEM ? errno : lookup);

    int error = 0;
    // Only a failed socket call moves on to the next address; once a socket exists, the outcome of
    // its bind ends the loop.
    for (addrinfo* result = results; result; result = result->ai_next) {
        m_listener = ::socket(result->ai_family, result->ai_socktype | SOCK_CLOEXEC, result->ai_protocol);
        if (m_listener < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(m_listener, result->ai_addr, result->ai_addrlen) != 0) {
            error = errno;
            // Listening on an unbound socket would take any free port, where no client looks.
            ::close(m_listener);
            m_listener = -1;
        }
        break;
    }
    freeaddrinfo(results);
    setLastError(error);
    return error;
}

int TcpListenSocket::boundPort() const
{
    if (m_listener < 0)
        return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int TcpListenSocket::listen()
{
    if (m_listener < 0)
        return fail(EBADF);
    if (::listen(m_listener, SOMAXCONN) != 0)
        return failWithErrno();
    setLastError(0);
    return 0;
}

void TcpListenSocket::close()
{
    m_wakes.clear();
    for (const int connection : m_connections)
        ::close(connection);
    m_connections.clear();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

bool TcpListenSocket::hasConnection(int connection) const
{
    return connection >= 0 && std::find(m_connections.begin(), m_connections.end(), connection) != m_connections.end();
}

int TcpListenSocket::acceptPending(int& connection)
{
    connection = noConnection;
    if (m_listener < 0)
        return fail(EBADF);
    // poll rather than select: with several clients open the descriptors may pass select's limit.
    pollfd readable{m_listener, POLLIN, 0};
    // A timeout of 0 only looks; the listener is a blocking socket, on which accept4 alone would
    // wait for a client.
    const int ready = ::poll(&readable, 1, 0);
    if (ready < 0)
        return errno == EINTR ? 0 : failWithErrno();
    if (ready == 0)
        return 0;
    // The client's socket must be non-blocking: readAvailable relies on EAGAIN to stop once the
    // bytes run out, and sendAll to notice a full window.
    const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0) {
        // A client that gave up between the poll and the accept is no failure of the server.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
            return 0;
        return failWithErrno();
    }
    m_connections.push_back(accepted);
    connection = accepted;
    return 0;
}

int TcpListenSocket::readAvailable(int connection, QByteArray& into, bool& ended, qint64 limit)
{
    ended = false;
    if (!hasConnection(connection))
        return fail(ENOTCONN);
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n == 0) {
            ended = true;
            return 0;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            if (errno == EINTR)
                continue;
            return failWithErrno();
        }
        // The chunk that would pass the limit is not appended: with limit 1000 and 900 bytes held,
        // a further 200 give EMSGSIZE and into stays at 900. A limit of 0 or less reads without
        // bound.
        if (limit > 0 && into.size() + n > limit)
            return fail(EMSGSIZE);
        into.append(buffer, int(n));
    }
}

int TcpListenSocket::sendAll(int connection, const QByteArray& bytes, int timeoutMs)
{
    if (!hasConnection(connection))
        return fail(ENOTCONN);
    qint64 sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a client that has gone fail with EPIPE, where SIGPIPE would
        // by default end the process.
        const ssize_t n = ::send(connection, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return failWithErrno();
        // The client's window is full: wait until it reads.
        pollfd writable{connection, POLLOUT, 0};
        // The timeout covers one wait, not the whole send: after the client has taken some bytes,
        // the next full window starts it anew. A wait cut short by a signal goes back to send.
        const int ready = ::poll(&writable, 1, timeoutMs);
        if (ready == 0)
            return fail(ETIMEDOUT);
        if (ready < 0 && errno != EINTR)
            return failWithErrno();
    }
    setLastError(0);
    return 0;
}

void TcpListenSocket::closeConnection(int connection, bool abortive)
{
    const auto found = std::find(m_connections.begin(), m_connections.end(), connection);
    if (found == m_connections.end())
        return;
    m_wakes.erase(connection);
    if (abortive) {
        // Linger switched on with zero seconds makes close discard unsent bytes and send a reset.
        const linger reset{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(connection);
    m_connections.erase(found);
}

bool TcpListenSocket::armReadWakes()
{
    if (m_listener < 0)
        return false;
    std::vector<int> watched = m_connections;
    watched.push_back(m_listener);
    bool armed = true;
    for (const int descriptor : watched) {
        std::unique_ptr<ReadableWake>& wake = m_wakes[descriptor];
        if (!wake)
            wake = std::make_unique<ReadableWake>(descriptor);
        // arm() stands first so that it runs for each descriptor even after an earlier one failed.
        armed = wake->arm() && armed;
    }
    return armed;
}

QString TcpListenSocket::errorText(int code)
{
    if (code < 0)
        return QString::fromLocal8Bit(gai_strerror(code));
    return lastErrorText(code);
}

} // namespace platform

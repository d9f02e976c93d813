#include "platform/net/TcpListenSocket.h"

#include "platform/system/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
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
    close();
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    const int lookup = getaddrinfo(nullptr, portText.constData(), &hints, &results);
    if (lookup != 0)
        return fail(lookup == EAI_SYSTEM ? errno : lookup);

    int error = 0;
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
    closeConnection();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

int TcpListenSocket::acceptPending(bool& accepted)
{
    accepted = false;
    if (m_listener < 0)
        return fail(EBADF);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_listener, &readable);
    timeval wait{0, 1};
    const int ready = ::select(m_listener + 1, &readable, nullptr, nullptr, &wait);
    if (ready < 0)
        return errno == EINTR ? 0 : failWithErrno();
    if (ready == 0)
        return 0;
    closeConnection();
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (m_connection < 0) {
        // A client that gave up between the select and the accept is no failure of the server.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
            return 0;
        return failWithErrno();
    }
    accepted = true;
    return 0;
}

int TcpListenSocket::readAvailable(QByteArray& into, bool& ended, qint64 limit)
{
    ended = false;
    if (m_connection < 0)
        return fail(ENOTCONN);
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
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
        if (limit > 0 && into.size() + n > limit)
            return fail(EMSGSIZE);
        into.append(buffer, int(n));
    }
}

int TcpListenSocket::sendAll(const QByteArray& bytes, int timeoutMs)
{
    if (m_connection < 0)
        return fail(ENOTCONN);
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_connection, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return failWithErrno();
        // The client's window is full: wait until it reads.
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(m_connection, &writable);
        timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        const int ready = ::select(m_connection + 1, nullptr, &writable, nullptr, &wait);
        if (ready == 0)
            return fail(ETIMEDOUT);
        if (ready < 0 && errno != EINTR)
            return failWithErrno();
    }
    setLastError(0);
    return 0;
}

void TcpListenSocket::closeConnection()
{
    if (m_connection >= 0) {
        ::close(m_connection);
        m_connection = -1;
    }
}

QString TcpListenSocket::errorText(int code)
{
    if (code < 0)
        return QString::fromLocal8Bit(gai_strerror(code));
    return lastErrorText(code);
}

} // namespace platform

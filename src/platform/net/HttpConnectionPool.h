#pragma once

#include "platform/net/HttpConnection.h"

#include <QHash>
#include <QMutex>

#include <memory>

namespace platform {

// HttpConnections by connection key, shared by every thread that asks (mutex-guarded).
// closeAll() drops them all; a request still running keeps its connection until it ends.
class HttpConnectionPool {
public:
    // The connection serving the URL's key, made on first use. Null when the URL has no key
    // (not http or https, or no host); the thread's last error is then CURLE_UNSUPPORTED_PROTOCOL.
    std::shared_ptr<HttpConnection> connection(const QUrl& url);
    void closeAll();
    int size() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, std::shared_ptr<HttpConnection>> m_connections;
};

} // namespace platform

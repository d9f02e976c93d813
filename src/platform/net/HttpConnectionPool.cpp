/*
 * Hands out one shared HttpConnection per server key, looked up and made under the same lock so
 * that two threads asking at once get the same one.
 */
#include "platform/net/HttpConnectionPool.h"

#include "platform/net/CurlSupport.h"
#include "platform/system/LastError.h"

namespace platform {

std::shared_ptr<HttpConnection> HttpConnectionPool::connection(const QUrl& url)
{
    netdetail::curlReady();
    const QString key = HttpConnection::keyOf(url);
    if (key.isEmpty()) {
        setLastError(CURLE_UNSUPPORTED_PROTOCOL);
        return nullptr;
    }
    QMutexLocker lock(&m_mutex);
    std::shared_ptr<HttpConnection>& slot = m_connections[key];
    if (!slot)
        slot = std::make_shared<HttpConnection>(key);
    return slot;
}

void HttpConnectionPool::closeAll()
{
    QHash<QString, std::shared_ptr<HttpConnection>> dropped;
    {
        // The swap empties the map under the lock while the pointers live on in dropped, whose
        // destruction after the inner block releases them.
        QMutexLocker lock(&m_mutex);
        dropped.swap(m_connections);
    }
    // Closed outside the lock; a connection still sending a request closes when that request ends.
}

int HttpConnectionPool::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections.size();
}

} // namespace platform

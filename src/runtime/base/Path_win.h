#pragma once

#include "runtime/base/WinUtil.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

namespace platform {
class HttpConnection;
class HttpConnectionPool;
struct HttpReply;
} // namespace platform

namespace vortelan {

// The network side of locations: http(s) and ftp existence tests and downloads, with the system's
// own messages for network failures and HTTP statuses.

// The open HTTP(S) connections, one per "scheme://host[:port]", shared by every thread. They live
// until closeInternetHandles, which a Script calls when its build starts and when it is destroyed.
platform::HttpConnectionPool& internetHandleCache();
void closeInternetHandles();

// The connection serving url's server, made on first use; null (reported unless quiet) when the URL
// names no http(s) server.
std::shared_ptr<platform::HttpConnection> openHttpConnection(const QUrl& url, bool quiet = false);

// HEAD request (always with the user agent). A failure status is posted as "Could not load file %1.
// %2", a failure without one as the network error; quiet only silences a URL that names no server.
bool httpLocationExists(const QString& location, bool quiet);

// GET of a whole body (at most maxBytes when above 0), unpacked when the server sent it gzip. user
// and password are not used by HTTP. A 500 is tried again three times, 5 s apart; other failures are
// posted, except failure statuses while the current Script builds.
bool httpGet(QByteArray& out, const QString& location, const QString& user, const QString& password, qint64 maxBytes,
             bool sendUserAgent);

// 0 for the success statuses 200, 201, 202 and 204. Otherwise E_FAIL, with status set (left alone
// when nothing was answered) and text set to the reason phrase or "HTTP status code <n>".
HRESULT queryHttpStatus(const platform::HttpReply& reply, unsigned& status, QString& text);

// FTP download and existence test; an empty user logs in anonymously. Each failure is reported as a
// system error of the network layer followed by the network error.
bool ftpRead(QByteArray& out, const QString& location, const QString& user, const QString& password, qint64 maxBytes);
bool ftpLocationExists(const QString& location, const QString& user, const QString& password, bool quiet);

// The thread's last network error code and its text. A failure the server answered gives the server's
// reply code and text instead. The text carries no closing full stop: the message that quotes it
// ("Internet error %1: %2.") ends with its own.
unsigned lastInternetError(QString& text);

// Hands a web page to the desktop's browser: http and https addresses and local .htm/.html files only.
bool openInBrowser(const QString& location);

} // namespace vortelan

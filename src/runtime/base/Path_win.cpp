#include "runtime/base/Path_win.h"

#include "platform/net/Browser.h"
#include "platform/net/FtpTransfer.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpConnectionPool.h"
#include "platform/net/HttpMessages.h"
#include "platform/net/NetError.h"
#include "platform/net/TransferCancel.h"
#include "platform/system/LastError.h"
#include "runtime/base/Gzip.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/BuildContext.h"
#include "runtime/base/ResponsiveLoad.h"


namespace vortelan {

namespace {

constexpr char kSourceName[] = "win/Path_win";
constexpr HRESULT kFail = HRESULT(0x80004005u);

// A server that answers 500 is often restarting; a download is tried again this often, this far apart.
constexpr int kMaxRetries = 3;
constexpr unsigned long kRetryWaitMs = 5000;

// Depth of nested retries of this thread's download; each thread's downloads retry on their own.
thread_local int httpRetryDepth = 0;

bool isSuccessStatus(unsigned status)
{
    return status == 200 || status == 201 || status == 202 || status == 204;
}

// The network error as the detail that the file readers quote after their own message.
void keepNetworkDetail()
{
    QString text;
    const unsigned code = lastInternetError(text);
    if (code != 0)
        lastErrorDetail = QStringLiteral("%1 (Error code: %2)").arg(text, QString::number(code));
}

// The transfer's system error as one line: a place in this program's source tells its reader nothing.
void reportNetworkError()
{
    postExecutionError(systemErrorText(platform::netErrorModule()));
}

void reportNetworkFailure()
{
    reportNetworkError();
    keepNetworkDetail();
    reportInternetError();
}

platform::FtpRequest ftpRequest(const QString& location, const QString& user, const QString& password, qint64 maxBytes)
{
    platform::FtpRequest request;
    request.url = QUrl(location);
    request.user = user;
    request.password = password;
    request.maxBytes = maxBytes;
    return request;
}

bool isGzip(const platform::HttpReply& reply)
{
    return reply.header("Content-Encoding").trimmed().compare("gzip", Qt::CaseInsensitive) == 0;
}

// The user's cancel of a load ends its transfers: the one under way (error: its result), and every
// later one before it begins (no error given). Its reader says so, and that is all there is to report.
bool endedByCancel(int error = -1)
{
    if (error == 0 || !loadIsResponsive() || !loadCancelled())
        return false;
    lastErrorDetail = loadCancelledDetail();
    return true;
}

} // namespace

platform::HttpConnectionPool& internetHandleCache()
{
    static platform::HttpConnectionPool pool;
    return pool;
}

void closeInternetHandles()
{
    internetHandleCache().closeAll();
}

std::shared_ptr<platform::HttpConnection> openHttpConnection(const QUrl& url, bool quiet)
{
    platform::registerNetErrorTexts();
    std::shared_ptr<platform::HttpConnection> connection = internetHandleCache().connection(url);
    if (!connection && !quiet)
        reportNetworkError();
    return connection;
}

bool httpLocationExists(const QString& location, bool quiet)
{
    QUrl url(normalizeUrl(location));
    // The existence test always sends a query, if only an empty one.
    if (!url.hasQuery())
        url.setQuery(QStringLiteral(""));
    if (endedByCancel())
        return false;
    const std::shared_ptr<platform::HttpConnection> connection = openHttpConnection(url, quiet);
    if (!connection && quiet)
        return false;

    unsigned status = 0;
    QString text;
    bool exists = false;
    if (connection) {
        platform::HttpRequest request;
        request.verb = "HEAD";
        request.url = url;
        request.userAgent = userAgent().toUtf8();
        const platform::HttpReply reply = awaitTransfer([&] { return connection->send(request); });
        if (endedByCancel(reply.error))
            return false;
        if (!reply.answered())
            reportNetworkError();
        exists = queryHttpStatus(reply, status, text) == 0;
    }
    if (exists)
        return true;
    if (status >= 400)
        postExecutionErrorTexts(QStringLiteral("Could not load file %1. %2"), shownLocation(location), text);
    else
        reportInternetError();
    return false;
}

bool httpGet(QByteArray& out, const QString& location, const QString& user, const QString& password, qint64 maxBytes,
             bool sendUserAgent)
{
    out.clear();
    // The detail belongs to this download's failure, never to an earlier one.
    lastErrorDetail.clear();
    if (endedByCancel())
        return false;
    const QUrl url(normalizeUrl(location));
    unsigned status = 0;
    bool done = false;

    if (const std::shared_ptr<platform::HttpConnection> connection = openHttpConnection(url)) {
        platform::HttpRequest request;
        request.url = url;
        request.headers = platform::downloadRequestHeaders();
        if (sendUserAgent)
            request.userAgent = userAgent().toUtf8();
        request.maxBytes = maxBytes;
        const platform::HttpReply reply = awaitTransfer([&] { return connection->send(request); });
        if (endedByCancel(reply.error))
            return false;
        if (!reply.answered())
            reportNetworkError();
        if (queryHttpStatus(reply, status, lastErrorDetail) == 0) {
            QByteArray body;
            if (reply.error != 0)
                reportNetworkError(); // the body broke off
            else
                body = reply.body;
            if (body.isEmpty()) {
                // The server found the file and sent nothing of it: a reader says so, not that it is
                // missing. A body that broke off gives the network's reason instead.
                if (reply.error == 0)
                    lastErrorDetail = emptyFileDetail();
                else
                    keepNetworkDetail();
                reportErrorLocation(lastErrorDetail, __LINE__, QString::fromLatin1(kSourceName));
            } else {
                // Only "gzip" is unpacked; "x-gzip" and the like reach the caller as sent. A stream that
                // does not unpack fails the download rather than passing on nothing as the content.
                // Unpacking stops at the caller's bound, whose prefix it takes as of a plain body (and
                // tells a larger file by it), else at the general one, past which the file is refused.
                bool overLimit = false;
                const qint64 bound = maxBytes > 0 ? maxBytes : gzUncompressDefaultLimit();
                if (isGzip(reply))
                    body = gzUncompress(body, bound, &overLimit);
                if (overLimit && maxBytes <= 0) {
                    body.clear();
                    lastErrorDetail = tooLargeDetail(bound);
                    reportErrorLocation(lastErrorDetail, __LINE__, QString::fromLatin1(kSourceName));
                } else if (!body.isEmpty()) {
                    if (maxBytes > 0 && body.size() > maxBytes)
                        body.truncate(int(maxBytes));
                    out = body;
                    done = true;
                }
            }
        }
    }
    if (done)
        return true;

    // A thread whose network work was cancelled stops waiting and tries no more.
    if (status == 500 && httpRetryDepth < kMaxRetries
        && awaitTransfer([] { return platform::sleepUnlessCancelled(int(kRetryWaitMs)); })) {
        ++httpRetryDepth;
        const bool result = httpGet(out, location, user, password, maxBytes, sendUserAgent);
        --httpRetryDepth;
        return result;
    }
    if (status >= 400) {
        if (!buildInProgress())
            postExecutionErrorTexts(QStringLiteral("Could not load file %1. %2"), shownLocation(location),
                                    lastErrorDetail);
    } else {
        keepNetworkDetail();
        reportInternetError();
    }
    return false;
}

HRESULT queryHttpStatus(const platform::HttpReply& reply, unsigned& status, QString& text)
{
    if (!reply.answered())
        return kFail;
    status = unsigned(reply.status);
    if (isSuccessStatus(status))
        return 0;
    text = reply.statusText();
    // A redirect that the transfer did not follow (to a scheme other than http and https): where it
    // led is the reason; its status text ("Found") alone says nothing.
    const QByteArray target = reply.header("Location").trimmed();
    if (status >= 300 && status < 400 && !target.isEmpty())
        text = QStringLiteral("The server redirected to '%1', which is not an http or https address.")
                   .arg(platform::removeUrlUserInfo(QString::fromUtf8(target)));
    return kFail;
}

bool ftpRead(QByteArray& out, const QString& location, const QString& user, const QString& password, qint64 maxBytes)
{
    out.clear();
    lastErrorDetail.clear();
    if (endedByCancel())
        return false;
    const platform::FtpReply reply =
        awaitTransfer([&] { return platform::ftpDownload(ftpRequest(location, user, password, maxBytes)); });
    if (endedByCancel(reply.error))
        return false;
    // A transfer that broke off is a failure, not a shorter file.
    if (reply.error != 0) {
        reportNetworkFailure();
        return false;
    }
    out = reply.body;
    return true;
}

bool ftpLocationExists(const QString& location, const QString& user, const QString& password, bool quiet)
{
    lastErrorDetail.clear();
    if (endedByCancel())
        return false;
    const platform::FtpReply reply =
        awaitTransfer([&] { return platform::ftpOpenFile(ftpRequest(location, user, password, 0)); });
    if (reply.error == 0)
        return true;
    if (endedByCancel(reply.error))
        return false;
    if (quiet && reply.failedAt == platform::FtpStage::Connect)
        return false;
    reportNetworkFailure();
    return false;
}

unsigned lastInternetError(QString& text)
{
    platform::registerNetErrorTexts();
    unsigned code = lastErrorText(text, platform::netErrorModule());
    if (code == unsigned(platform::NetErrorServerReply)) {
        const platform::ServerReply reply = platform::lastServerReply();
        if (reply.code != 0) {
            code = unsigned(reply.code);
            text = reply.text;
        }
    }
    if (code != 0) {
        text = text.trimmed();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return code;
}

bool openInBrowser(const QString& location)
{
    if (location.isEmpty())
        return false;
    return platform::openUrlInBrowser(location);
}

} // namespace vortelan

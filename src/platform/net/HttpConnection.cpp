/*
 * Sends GET, HEAD and POST requests for one scheme, host and port, reusing connections, DNS
 * results and TLS sessions through a libcurl share. send() checks the request against the key,
 * takes the request lock and loops over exchange(), which performs one request on a fresh easy
 * handle. Header lines fill a HeaderSink, whose status the body callback reads to decide how much
 * to keep. Redirects are followed in send(), under one time limit counted from a single start. The
 * outcome is also left in the thread's last error.
 */
#include "platform/net/HttpConnection.h"

#include "platform/net/CurlSupport.h"
#include "platform/net/NetError.h"
#include "platform/system/Clock.h"
#include "platform/system/LastError.h"

#include <mutex>
#include <new>

namespace platform {

using namespace netdetail;

namespace {

// Ten redirects are followed, which makes at most eleven exchanges; if the eleventh answers with a
// redirect to follow, send() fails.
constexpr int kMaxRedirects = 10;

struct HeaderSink {
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool complete = false;
    // Set when the request's statusEndsExchange ended the transfer at the end of the headers.
    bool endedAtStatus = false;
    // For statusEndsExchange: the transfer, and the body it must have sent first (-1: never end early).
    CURL* handle = nullptr;
    curl_off_t endAfterSent = -1;
    // As BodySink::outOfMemory.
    bool outOfMemory = false;
    StallGuard* stall = nullptr;
};

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps only the last answer's status line and headers: interim (1xx) answers and the bodies of
// redirects come before it.
void takeHeaderLine(HeaderSink* sink, QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        sink->status = 0;
        sink->reason.clear();
        sink->headers.clear();
        sink->complete = false;
        // "HTTP/1.1 404 Not Found" has its first spaces at 8 and 12, which gives 404 and "Not
        // Found". Without a second space the rest is the code and the reason stays empty; a code
        // that is not a number gives 0.
        const int firstSpace = line.indexOf(' ');
        if (firstSpace > 0) {
            const int secondSpace = line.indexOf(' ', firstSpace + 1);
            const QByteArray code = secondSpace < 0 ? line.mid(firstSpace + 1)
                                                    : line.mid(firstSpace + 1, secondSpace - firstSpace - 1);
            sink->status = code.toInt();
            if (secondSpace >= 0)
                sink->reason = line.mid(secondSpace + 1);
        }
    } else if (line.isEmpty()) {
        // The empty line after an interim answer completes nothing, because the final status line
        // is still to come.
        if (sink->status >= 200)
            sink->complete = true;
    } else if ((line.startsWith(' ') || line.startsWith('\t')) && !sink->headers.isEmpty()) {
        sink->headers.last().second += ' ' + line.trimmed();
    } else {
        const int colon = line.indexOf(':');
        if (colon > 0)
            sink->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<HeaderSink*>(userData);
    return keepFromCallback(sink->stall, sink->outOfMemory, [&]() -> size_t {
        takeHeaderLine(sink, QByteArray(data, static_cast<int>(size * count)));
        // Returning 0 ends the transfer, and exchange() counts it as a success through
        // endedAtStatus. With a POST body of 5000 bytes all 5000 must have been sent; an answer
        // that comes after 3000 lets the transfer go on. A redirect is not cut short, since send()
        // may still have to follow it.
        if (sink->complete && sink->endAfterSent >= 0 && !isRedirectStatus(sink->status)) {
            curl_off_t sent = 0;
            if (curl_easy_getinfo(sink->handle, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && sent >= sink->endAfterSent) {
                sink->endedAtStatus = true;
                return 0;
            }
        }
        return size * count;
    });
}

// The body of the final answer, kept whole (to the request's limit) only when it is the content a
// GET asked for; any other (the answer to a POST, an error or redirect page) is kept to its first
// kReplyKeepBytes and the rest is let go as it arrives.
struct ReplyBodySink {
    BodySink body;
    const HeaderSink* head = nullptr;
    bool asksForContent = false;
};

size_t onBodyPiece(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<ReplyBodySink*>(userData);
    // Header lines come before the body, so the status is known by now. A GET answered with 206
    // sets keepBytes to 0; a GET answered with 404, or a POST answered with 200, sets it to 4096.
    const bool content = sink->asksForContent && sink->head->status >= 200 && sink->head->status < 300;
    sink->body.keepBytes = content ? 0 : kReplyKeepBytes;
    return writeToSink(data, size, count, &sink->body);
}

} // namespace

struct HttpConnection::Private {
    QString key;
    CURLSH* share = nullptr;
    // libcurl does not support one shared connection cache in use by several threads at once.
    std::mutex requestMutex;
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];

    struct Exchange {
        int error = 0;
        QString detail;
        HeaderSink head;
        QByteArray body;
        QByteArray redirectUrl;
    };
    // began: the clock's ticks when send() began, which bound the whole chain of redirects.
    Exchange exchange(const QUrl& url, const HttpRequest& request, const NetOptions& options, std::int64_t began);

    // The access mode is not used: a reader takes the same exclusive lock as a writer. Both
    // functions must pick the mutex by the same index.
    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* userData)
    {
        static_cast<Private*>(userData)->shareLocks[data].lock();
    }
    static void unlockShare(CURL*, curl_lock_data data, void* userData)
    {
        static_cast<Private*>(userData)->shareLocks[data].unlock();
    }
};

// The key holds scheme, host and explicit port; user, path and query are left out. No default port
// is filled in, so an https URL that spells out port 443 has a different key from one that does
// not. An empty key means the URL cannot be sent.
QString HttpConnection::keyOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QString();
    QUrl key;
    key.setScheme(scheme);
    key.setHost(url.host());
    if (url.port() != -1)
        key.setPort(url.port());
    return key.toString(QUrl::FullyEncoded);
}

HttpConnection::HttpConnection(const QString& key)
    : d(std::make_unique<Private>())
{
    curlReady();
    d->key = key;
    d->share = curl_share_init();
    if (d->share) {
        curl_share_setopt(d->share, CURLSHOPT_USERDATA, d.get());
        curl_share_setopt(d->share, CURLSHOPT_LOCKFUNC, &Private::lockShare);
        curl_share_setopt(d->share, CURLSHOPT_UNLOCKFUNC, &Private::unlockShare);
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

HttpConnection::~HttpConnection()
{
    if (d->share) {
        // Waits for a running request. libcurl calls the lock functions while it cleans up the
        // share, so d must still exist here; the guard ends with this block, before the mutex is
        // destroyed along with d.
        std::lock_guard<std::mutex> lock(d->requestMutex);
        curl_share_cleanup(d->share);
    }
}

QString HttpConnection::key() const
{
    return d->key;
}

// Needs requestMutex held, because the handle uses the shared connection cache. Failures are
// returned in error and detail; memory that ran out in a callback is thrown as std::bad_alloc
// after libcurl has returned.
HttpConnection::Private::Exchange HttpConnection::Private::exchange(const QUrl& url, const HttpRequest& request,
                                                                   const NetOptions& options, std::int64_t began)
{
    Exchange x;
    EasyHandle easy;
    if (!easy) {
        x.error = CURLE_FAILED_INIT;
        return x;
    }
    CURL* h = easy.get();
    StallGuard stall(options.stallTimeoutMs, began);
    applyCommonOptions(easy, options, stall);
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    const QByteArray target = curlUrl(url);
    curl_easy_setopt(h, CURLOPT_URL, target.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by send(), which checks each step's scheme first.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps a proxy's answer to CONNECT away from onHeaderLine, which would take its status line
    // for the server's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Leaves a compressed body as the server sent it, which matches the Content-Encoding header
    // handed to the caller.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_slist* headerList = nullptr;
    if (request.verb == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.verb == "POST") {
        // Receivers of uploads read the announced length; a chunked or 100-continue exchange is
        // what some of them cannot take.
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl keeps this pointer and does not copy the bytes, so request.body must stay
        // unchanged until curl_easy_perform returns. The header list follows the same rule and is
        // freed after that call.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
        // A header name with nothing after the colon makes libcurl leave that header out.
        headerList = curl_slist_append(headerList, "Expect:");
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    for (const QByteArray& line : request.headers)
        headerList = curl_slist_append(headerList, line.constData());
    const QByteArray userBytes = request.user.toUtf8();
    const QByteArray passwordBytes = request.password.toUtf8();
    if (!request.user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, passwordBytes.constData());
    }
    if (headerList)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
    if (!request.userAgent.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.constData());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    x.head.stall = &stall;
    x.head.handle = h;
    if (request.statusEndsExchange && request.verb == "POST")
        x.head.endAfterSent = static_cast<curl_off_t>(request.body.size());
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x.head);
    ReplyBodySink sink;
    sink.body.stall = &stall;
    sink.body.out = &x.body;
    sink.body.maxBytes = request.maxBytes;
    sink.head = &x.head;
    sink.asksForContent = request.verb == "GET";
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBodyPiece);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const CURLcode performed = curl_easy_perform(h);
    const CURLcode rc = transferResult(performed, sink.body.limitReached || x.head.endedAtStatus, stall);
    curl_slist_free_all(headerList);
    if (sink.body.outOfMemory || x.head.outOfMemory)
        throw std::bad_alloc();

    if (rc != CURLE_OK) {
        x.error = rc;
        x.detail = stall.fired() ? stall.detail()
                                 : removeUrlUserInfo(QString::fromUtf8(easy.errorBuffer()));
        if (x.detail.isEmpty())
            x.detail = netErrorText(rc);
        // An answer cut off within its headers leaves no status: after an interim 100 and a broken
        // connection the caller sees 0. Once the headers are complete, they stay beside the error,
        // with whatever part of the body was kept.
        if (!x.head.complete)
            x.head = HeaderSink();
        return x;
    }
    if (isRedirectStatus(x.head.status)) {
        // With following turned off, libcurl still works out the absolute target, even from a
        // relative Location. The text belongs to the handle, so it is copied before easy is
        // destroyed.
        char* location = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            x.redirectUrl = location;
    }
    return x;
}

HttpReply HttpConnection::send(const HttpRequest& request)
{
    curlReady();
    netdetail::setLastServerReply(ServerReply());
    HttpReply reply;
    reply.url = request.url.adjusted(QUrl::RemoveUserInfo);
    auto fail = [&reply](int code, const QString& detail) {
        reply.error = code;
        reply.errorDetail = detail.isEmpty() ? netErrorText(code) : removeUrlUserInfo(detail);
        setLastError(code);
        return reply;
    };

    const QString requestKey = keyOf(request.url);
    if (requestKey.isEmpty())
        return fail(CURLE_UNSUPPORTED_PROTOCOL, QString());
    if (requestKey != d->key || (request.verb != "GET" && request.verb != "HEAD" && request.verb != "POST"))
        return fail(CURLE_BAD_FUNCTION_ARGUMENT, QString());

    // Held for the whole chain of redirects. The start time is read after it, so waiting for
    // another request does not use up this one's limit.
    std::lock_guard<std::mutex> lock(d->requestMutex);
    if (!d->share)
        return fail(CURLE_FAILED_INIT, QString());
    const NetOptions options = netOptions();
    const std::int64_t began = clockTicks();

    QUrl current = reply.url;
    for (int redirects = 0;; ++redirects) {
        Private::Exchange x = d->exchange(current, request, options, began);
        reply.url = current;
        reply.error = x.error;
        reply.errorDetail = x.detail;
        reply.status = x.head.status;
        reply.reason = x.head.reason;
        reply.headers = x.head.headers;
        reply.body = x.body;
        if (x.error != 0 || x.redirectUrl.isEmpty() || !request.followRedirects)
            break;

        const QUrl next = QUrl::fromEncoded(x.redirectUrl).adjusted(QUrl::RemoveUserInfo);
        const QString scheme = next.scheme().toLower();
        // A target of another scheme is not followed; the redirect answer itself is returned, with
        // error 0.
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            break;
        if (current.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http")) {
            // Drops the status, headers and body of the redirect, so that a refused step cannot be
            // read as an answer; url then names the step that sent the redirect. A change from
            // http to https is allowed.
            reply = HttpReply();
            reply.url = current;
            return fail(NetErrorInsecureRedirect,
                        QStringLiteral("Redirect from %1 to %2 refused")
                            .arg(current.toString(QUrl::RemovePassword), next.toString(QUrl::RemovePassword)));
        }
        if (redirects == kMaxRedirects) {
            reply = HttpReply();
            reply.url = current;
            return fail(CURLE_TOO_MANY_REDIRECTS, QString());
        }
        current = next;
    }
    // Also writes 0, which replaces the error of an earlier call. A 404 leaves the error at 0 as
    // well: it shows in status, not as a failed transfer.
    setLastError(reply.error);
    return reply;
}

} // namespace platform

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace platform {

// One HTTP(S) request, sent through an HttpConnection.
struct HttpRequest {
    // "GET", "HEAD" or "POST".
    QByteArray verb = "GET";
    // The address; its connection key must be the connection's. The path and query are sent as the
    // URL encodes them, so a URL whose query is empty but present ("a.vtx?") is requested with its
    // "?". A user name or password in the URL is never sent.
    QUrl url;
    // Extra header lines, each sent exactly as given (for instance "Accept:*/*").
    QList<QByteArray> headers;
    // Sent as the User-Agent header; empty sends none.
    QByteArray userAgent;
    // The body of a POST, sent whole over HTTP/1.1 with its Content-Length (never chunked, no "Expect").
    QByteArray body;
    // With a user name the request carries HTTP Basic credentials; they never reach a reply's texts.
    QString user;
    QString password;
    // Off: a redirect is not followed; its answer is the reply.
    bool followRedirects = true;
    // With a value above 0 the transfer ends once that many body bytes arrived and the body is
    // cut there; 0 reads the whole body.
    qint64 maxBytes = 0;
    // On: once the whole body of a POST was sent, the final status line and headers end the exchange
    // (a redirect's aside): the status decides, and a slow or endless body of the answer is not waited for.
    bool statusEndsExchange = false;
};

// The answer to an HttpRequest, after following redirects.
struct HttpReply {
    // 0, or one of the layer's codes (NetError.h). With status 0 nothing was answered; with a
    // status the failure came while the body was arriving, and body holds what arrived before it.
    int error = 0;
    // libcurl's detail of the failure (which host, which port …), without passwords.
    QString errorDetail;
    // Status code of the final answer; 0 when none arrived.
    int status = 0;
    // Reason phrase of the final status line as the server sent it; HTTP/2 has none.
    QByteArray reason;
    // Header lines of the final answer in arrival order, names and values as sent (trimmed).
    QList<QPair<QByteArray, QByteArray>> headers;
    // The body's bytes as they came; a Content-Encoding is left for the caller to undo. Only the
    // content a GET asked for (a 2xx answer) is kept whole, up to the request's maxBytes; of any
    // other body (the answer to a POST, an error or redirect page) only its first 4 KiB are kept and
    // the rest is read and let go.
    QByteArray body;
    // The address that gave the final answer (differs from the request's after a redirect).
    QUrl url;

    bool answered() const { return status != 0; }
    // The reason phrase, or "HTTP status code <n>" when the status line has none.
    QString statusText() const;
    // Value of the first header of that name (case plays no part); empty when there is none.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// The request headers of a download: "Accept:*/*" and "Accept-Encoding: gzip", in that order.
// Only a Content-Encoding of "gzip" is undone by callers, so libcurl's own decoding stays off.
QList<QByteArray> downloadRequestHeaders();

} // namespace platform

#pragma once

#include "platform/net/HttpMessages.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace platform {

// The connections to one HTTP(S) server, named by the key "scheme://host[:port]" (the port only
// when the URL names one). Requests sent through the same HttpConnection reuse its open connections,
// so a script's many files on one server share one TCP (and TLS) connection. Each request runs on
// its own libcurl easy handle; requests on one HttpConnection take turns, from any thread.
// Destroying it closes its connections.
class HttpConnection {
public:
    // The connection key of a URL; empty when the URL is not http or https or names no host.
    static QString keyOf(const QUrl& url);

    // The key must come from keyOf; an empty or unknown one makes every request fail.
    explicit HttpConnection(const QString& key);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    QString key() const;

    // Sends the request and waits for the answer, following (unless the request says not to) up to
    // 10 redirects to http or https addresses (never from https to http: that ends with
    // NetErrorInsecureRedirect). A redirect to any other scheme is not followed; its answer is the
    // reply. Certificates and host names are verified. Sets the thread's last error to reply.error (0 on success).
    HttpReply send(const HttpRequest& request);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform

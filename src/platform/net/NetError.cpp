#include "platform/net/NetError.h"

#include "platform/system/LastError.h"

#include <QRegularExpression>

#include <curl/curl.h>

#include <mutex>

namespace platform {

namespace {
thread_local ServerReply t_lastServerReply;
} // namespace

QString netErrorModule()
{
    return QStringLiteral("wininet.dll");
}

void registerNetErrorTexts()
{
    static std::once_flag once;
    std::call_once(once, [] { registerErrorTextModule(netErrorModule(), &netErrorText); });
}

QString netErrorText(int code)
{
    switch (code) {
    case NetErrorServerReply:
        return QStringLiteral("The server answered with a failure");
    case NetErrorInsecureRedirect:
        return QStringLiteral("A redirect from a secure (https) address to an insecure (http) address was refused");
    default:
        break;
    }
    if (code <= 0 || code >= CURL_LAST)
        return QString();
    return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code)));
}

bool isUntrustedCertificate(int code)
{
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_ISSUER_ERROR;
}

ServerReply lastServerReply()
{
    return t_lastServerReply;
}

namespace netdetail {
void setLastServerReply(const ServerReply& reply)
{
    t_lastServerReply = reply;
}
} // namespace netdetail

QString removeUrlUserInfo(const QString& text)
{
    // The account ends at the authority's last "@": a password may hold an "@" of its own. Nothing
    // past the authority's end ("/", "?", "#" or white space) is taken, so a later "@" stays.
    static const QRegularExpression credentials(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s]*@"));
    QString result = text;
    result.replace(credentials, QStringLiteral("\\1"));
    return result;
}

} // namespace platform

#include "runtime/data/DataFile.h"

#include "platform/net/FtpTransfer.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpMessages.h"
#include "platform/net/NetError.h"
#include "runtime/base/Gzip.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/Path_win.h"

#include <QRegularExpression>
#include <QUrl>

namespace vortelan {

namespace {

bool isUploadSuccess(int status)
{
    return status == 200 || status == 201 || status == 202 || status == 204;
}

// The receiving service reads the gzip body by these headers, in this order.
QList<QByteArray> uploadHeaders()
{
    return {QByteArrayLiteral("Content-Type: application/vortelan"), QByteArrayLiteral("Content-Encoding: gzip"),
            QByteArrayLiteral("Accept: */*"), "Referer: " + productHomeUrl().toUtf8(),
            QByteArrayLiteral("Pragma: no-cache")};
}

} // namespace

namespace {

// Why a try of an upload failed, in the transfer's own terms: logged at each try, told to the user
// at the last, as a later try that succeeds leaves nothing to tell.
void noteFailedAttempt(bool last)
{
    if (last) {
        reportInternetError();
        return;
    }
    QString text;
    const unsigned code = lastInternetError(text);
    Logger* logger = Logger::instance();
    if (code != 0 && logger)
        logger->log(QStringLiteral("Internet error %1: %2.").arg(code).arg(text));
}

} // namespace

bool DataFile::uploadFtp(const QByteArray& bytes)
{
    platform::registerNetErrorTexts();
    platform::FtpRequest request;
    request.url = QUrl(path());
    uploadCredentials(request.user, request.password);
    const platform::FtpReply reply = platform::ftpUpload(request, bytes);
    if (reply.error == 0)
        return true;
    // What the server said is the useful part: a folder that is not there, a refused login.
    noteFailedAttempt(isLastAttempt());
    if (isLastAttempt())
        postExecutionErrorWith(unableToSaveText(), shownLocation(path()));
    return false;
}

bool DataFile::uploadHttp(const QUrl& url, const QByteArray& bytes)
{
    platform::registerNetErrorTexts();
    platform::HttpRequest request;
    request.verb = "POST";
    request.url = url;
    request.body = gzCompress(bytes);
    request.headers = uploadHeaders();
    request.userAgent = userAgent().toUtf8();
    // A redirect would send the data somewhere the script did not name.
    request.followRedirects = false;
    uploadCredentials(request.user, request.password);
    if (request.user.isEmpty()) {
        request.user = url.userName();
        request.password = url.password();
    }
    if (request.body.isEmpty())
        return false;

    // The server has the data once it took the whole body and said so: what it sends after its status
    // is not waited for, so a reply that trickles in neither fails the upload nor sends the data again.
    request.statusEndsExchange = true;

    // Each attempt has a session of its own: a server that failed may have left its connection broken.
    platform::HttpConnection connection(platform::HttpConnection::keyOf(url));
    const platform::HttpReply reply = connection.send(request);
    const QString shown = shownLocation(path());
    // Why an attempt failed is logged at each; the last one tells the user, as a later attempt that
    // succeeds leaves nothing to tell.
    const auto failedBecause = [&](const QString& text) {
        if (Logger* logger = Logger::instance())
            logger->log(text);
        if (isLastAttempt()) {
            postExecutionError(text);
            postExecutionErrorWith(unableToSaveText(), shownLocation(path()));
        }
        return false;
    };
    if (platform::isUntrustedCertificate(reply.error))
        return failedBecause(QStringLiteral("The data were not sent to '%1': the server's certificate is not trusted.").arg(shown));
    // An answer that broke off before its status (a signal, the transfer's time limit, a dropped
    // connection) is no success: the local copy may be given up only once the server said it has the data.
    if (!reply.answered() || reply.error != 0) {
        noteFailedAttempt(isLastAttempt());
        if (isLastAttempt())
            postExecutionErrorWith(unableToSaveText(), shownLocation(path()));
        return false;
    }
    if (isUploadSuccess(reply.status))
        return true;
    // The reason phrase is the server's own text: only its printable start goes into the message.
    QString reason = QString::fromUtf8(reply.reason.left(80));
    reason.remove(QRegularExpression(QStringLiteral("[^[:print:]]")));
    const QString status = reason.trimmed().isEmpty() ? QString::number(reply.status)
                                                      : QStringLiteral("%1 %2").arg(reply.status).arg(reason.trimmed());
    return failedBecause(QStringLiteral("The server of '%1' did not take the data: it answered %2.").arg(shown, status));
}

bool DataFile::saveFallback()
{
    writeLocalCopy(fallbackBytes());
    return false;
}

} // namespace vortelan

/*
 * Looks up and words parts of a finished reply, and supplies the fixed headers of a download.
 */
#include "platform/net/HttpMessages.h"

namespace platform {

QString HttpReply::statusText() const
{
    // A reason of only white space counts as none, so status 404 then gives "HTTP status code
    // 404".
    const QByteArray trimmed = reason.trimmed();
    if (!trimmed.isEmpty())
        return QString::fromLatin1(trimmed);
    return QStringLiteral("HTTP status code %1").arg(status);
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// Tells a header sent with an empty value from a missing one, which header() answers alike.
bool HttpReply::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> downloadRequestHeaders()
{
    return {QByteArrayLiteral("Accept:*/*"), QByteArrayLiteral("Accept-Encoding: gzip")};
}

} // namespace platform

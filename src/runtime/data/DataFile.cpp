#include "runtime/data/DataFile.h"

#include "runtime/base/MessagePosting.h"

#include <QUrl>

namespace vortelan {

namespace {

const QString& uploadUnavailableText()
{
    static const QString text = QStringLiteral("Data upload is not available in this build.");
    return text;
}

} // namespace

bool DataFile::uploadFtp(const QByteArray&)
{
    // Seam: "The TCP/IP listener and data upload"
    // FTP upload of data files comes with data upload; the save then keeps a local copy.
    postExecutionError(uploadUnavailableText());
    return false;
}

bool DataFile::uploadHttp(const QUrl&, const QByteArray&)
{
    // Seam: "The TCP/IP listener and data upload"
    // The web-service upload of data files comes with data upload.
    postExecutionError(uploadUnavailableText());
    return false;
}

bool DataFile::saveFallback()
{
    writeLocalCopy(fallbackBytes());
    return false;
}

} // namespace vortelan

#include "platform/net/Browser.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

namespace {

bool isPageFileName(const QString& path)
{
    return path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
}

// The page file's URL, or an empty URL when the path is not an existing local page file. The file's
// real target must be a page too, so a link named "x.html" cannot hand the desktop a program.
QUrl pageFileUrl(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || !isPageFileName(path))
        return QUrl();
    const QFileInfo info(path);
    const QString target = info.canonicalFilePath();
    if (target.isEmpty() || !QFileInfo(target).isFile() || !isPageFileName(target))
        return QUrl();
    return QUrl::fromLocalFile(path);
}

} // namespace

bool openUrlInBrowser(const QString& location)
{
    const QString text = location.trimmed();
    if (text.isEmpty())
        return false;
    QUrl url;
    if (text.startsWith(QLatin1Char('/'))) {
        url = pageFileUrl(text);
    } else {
        const QUrl parsed(text);
        const QString scheme = parsed.scheme().toLower();
        if (!parsed.isValid())
            return false;
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            if (!parsed.host().isEmpty())
                url = parsed;
        } else if (scheme == QLatin1String("file") && parsed.host().isEmpty()) {
            url = pageFileUrl(parsed.toLocalFile());
        }
    }
    if (!url.isValid() || url.isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace platform

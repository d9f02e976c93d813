#include "workbench/CheckThread.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/Path_win.h"
#include "runtime/base/WebService.h"
#include "runtime/base/WinUtil.h"
#include "runtime/input/VortelanElement.h"
#include "runtime/model/CurrentScriptAtomic.h"
#include "runtime/model/Script.h"

#include <QFileInfo>

namespace {

// The service answers by these names; a peer relies on them and on their order.
const char kCheckPath[] = "download/5/checkforupdates.ashx";

// The location functions post their failures; a check's failures are its own to report. The flag is
// this thread's alone, so a run's messages on the GUI thread are never held back.
class QuietThread
{
public:
    QuietThread() { vortelan::suppressErrorMessages = true; }
    ~QuietThread() { vortelan::suppressErrorMessages = false; }
    QuietThread(const QuietThread&) = delete;
    QuietThread& operator=(const QuietThread&) = delete;
};

// Whether the service is there at all, without a word: a background check asks no more than that
// before it reads.
bool reachable(const QString& location)
{
    switch (vortelan::locationType(location)) {
    case vortelan::LocationType::LocalPath:
    case vortelan::LocationType::UncPath:
        return QFileInfo(location).isFile();
    case vortelan::LocationType::Ftp:
        return vortelan::ftpLocationExists(location, QString(), QString(), true);
    case vortelan::LocationType::Http:
    case vortelan::LocationType::Https:
        return vortelan::httpLocationExists(location, true);
    default:
        return false;
    }
}

} // namespace

QUrl serviceUrl(const QString& path)
{
    return vortelan::serviceBaseUrl(path, QString());
}

CheckThread::CheckThread(bool manualCheck, QObject* parent)
    : QThread(parent), manual(manualCheck), cancelFlag(platform::makeCancelFlag())
{
    setObjectName(QStringLiteral("UpdaterCheckThread"));
}

QString CheckThread::requestLocation()
{
    QString version;
    if (!vortelan::environmentVariable(QStringLiteral("VT5UPDATERFORCEVERSION"), version))
        version = QString::fromLatin1(vortelan::VortelanElement::version);
    QUrl url = serviceUrl(QLatin1String(kCheckPath));
    const QString query = QStringLiteral("version=%1&revision=%2&platform=linux")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(version)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(
                                       QString::fromLatin1(vortelan::VortelanElement::build))));
    url.setQuery(query, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

void CheckThread::run()
{
    platform::setThreadCancelFlag(cancelFlag);
    // The check never competes with a run, which owns the runtime's current script.
    if (vortelan::currentScriptAtomic.load()) {
        emit failed(manual);
        return;
    }
    QuietThread quiet;
    const QString location = requestLocation();
    if (!manual && !reachable(location))
        return;
    QByteArray bytes;
    if (!vortelan::readLocation(bytes, location, QString(), QString(), 0, true)) {
        emit failed(manual);
        return;
    }
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    emit responded(QString::fromUtf8(bytes), manual);
}

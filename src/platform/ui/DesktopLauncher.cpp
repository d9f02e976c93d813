#include "platform/ui/DesktopLauncher.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

QMutex& recorderMutex()
{
    static QMutex mutex;
    return mutex;
}

LaunchRecorder& recorder()
{
    static LaunchRecorder current;
    return current;
}

bool launch(LaunchRequest::Kind kind, const QString& path)
{
    LaunchRequest request;
    request.kind = kind;
    request.path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    LaunchRecorder record;
    {
        QMutexLocker lock(&recorderMutex());
        record = recorder();
    }
    if (record)
        return record(request);
    if (kind == LaunchRequest::OpenWith) {
        // The portal takes the file by descriptor, so what opens is the file checked here.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            const int fd = ::open(QFile::encodeName(request.path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                QDBusInterface portal(QStringLiteral("org.freedesktop.portal.Desktop"),
                                      QStringLiteral("/org/freedesktop/portal/desktop"),
                                      QStringLiteral("org.freedesktop.portal.OpenURI"), bus);
                QVariantMap options;
                options.insert(QStringLiteral("ask"), true);
                QDBusMessage reply;
                if (portal.isValid())
                    reply = portal.call(QStringLiteral("OpenFile"), QString(), QVariant::fromValue(QDBusUnixFileDescriptor(fd)),
                                        options);
                ::close(fd);
                if (portal.isValid() && reply.type() == QDBusMessage::ReplyMessage)
                    return true;
            }
        }
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(request.path));
}

} // namespace

bool openLocalFile(const QString& path)
{
    return launch(LaunchRequest::Open, path);
}

bool openLocalFileWith(const QString& path)
{
    return launch(LaunchRequest::OpenWith, path);
}

void setLaunchRecorder(LaunchRecorder recorder)
{
    QMutexLocker lock(&recorderMutex());
    platform::recorder() = std::move(recorder);
}

} // namespace platform

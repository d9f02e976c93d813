#include "platform/ui/DesktopLauncher.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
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
    return openWithDesktop(QUrl::fromLocalFile(request.path));
}

// The owner of the openers still running, and QDesktopServices' handler of the links. It is never
// destroyed: an opener that is still running when the program ends (xdg-open waits for the program
// it started on some desktops) is left to run, not killed with the program it started.
class DesktopOpener : public QObject
{
    Q_OBJECT

public:
    static DesktopOpener* instance()
    {
        static DesktopOpener* const opener = new DesktopOpener;
        return opener;
    }

public slots:
    void open(const QUrl& url) { openWithDesktop(url); }
};

void reportOpenFailure(const QUrl& url)
{
    MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.title = QCoreApplication::translate("DesktopLauncher", "Vortelan");
    box.text = url.isLocalFile()
                   ? QCoreApplication::translate("DesktopLauncher", "'%1' could not be opened: the desktop has no program for it.")
                         .arg(QDir::toNativeSeparators(url.toLocalFile()))
                   : QCoreApplication::translate("DesktopLauncher",
                                                 "The link '%1' could not be opened: the desktop has no program for it.")
                         .arg(url.toDisplayString());
    box.parent = QApplication::activeWindow();
    showMessageBox(box);
}

} // namespace

bool openWithDesktop(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    auto* opener = new QProcess(DesktopOpener::instance());
    // What the opener tried on its way (a list of browsers that are not installed) means nothing to
    // the user, and the program it starts writes to a console nobody reads: the exit code tells.
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        reportOpenFailure(url);
    });
    QObject::connect(opener, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), opener,
                     [opener, url](int exitCode, QProcess::ExitStatus status) {
                         opener->deleteLater();
                         if (status != QProcess::NormalExit || exitCode != 0)
                             reportOpenFailure(url);
                     });
    // One argument, no shell: a path or address is never read as an option or a command.
    opener->start(QStringLiteral("xdg-open"), {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    return true;
}

void routeDesktopLinksThroughOpener()
{
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), DesktopOpener::instance(), "open");
}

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

#include "DesktopLauncher.moc"

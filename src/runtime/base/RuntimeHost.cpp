#include "runtime/base/RuntimeHost.h"

#include "platform/system/StandardFolders.h"
#include "platform/ui/MessageBox.h"
#include "platform/web/WebView.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"

#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>

#include <cstring>

// The workbench's callbacks. Referred to weakly, so that the runtime also links without the workbench
// (its own tests); the host then falls back to the default message sink.
void runtimeNotifyCallback(const vortelan::DiagnosticMessage& message) __attribute__((weak));
void runtimeDebugCallback(vortelan::RunWindow* runWindow, vortelan::Script* script) __attribute__((weak));
vortelan::VTEyeTrackerBuiltinLoader* runtimeBuiltinEyeTrackerLoader() __attribute__((weak));

namespace vortelan {

ModuleHandle RuntimeHost::moduleHandle = nullptr;
int RuntimeHost::iconResourceId = 0;
QByteArray RuntimeHost::splashImage;
int RuntimeHost::hostKind = HostKindDesktop;
char RuntimeHost::version[24] = VORTELAN_VERSION_TEXT;
NotifyCallback RuntimeHost::notifyCallback = nullptr;
DebugCallback RuntimeHost::debugCallback = nullptr;
BuiltinEyeTrackerLoaderCallback RuntimeHost::builtinEyeTrackerLoaderCallback = nullptr;

namespace {

// The icon resource the native windows load; kept for the record though no resource file exists here.
constexpr int applicationIconResource = 101;

// Says once per process where the runtime folder stands in, so that a missing XDG_RUNTIME_DIR is
// visible in the log.
void noteRuntimeFolder(Logger& logger)
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    bool substituted = false;
    const QString folder = platform::runtimeFolder(&substituted);
    if (folder.isEmpty())
        logger.log(QStringLiteral("Runtime folder unavailable: no private folder could be made"));
    else if (substituted && QDir::isAbsolutePath(qEnvironmentVariable("XDG_RUNTIME_DIR")))
        // A folder that others may read or enter (mode 755) is passed over: the user should know why.
        logger.log(QStringLiteral("Runtime folder '%1' is not one that only this user may use; using '%2'")
                       .arg(qEnvironmentVariable("XDG_RUNTIME_DIR"), folder));
    else if (substituted)
        logger.log(QStringLiteral("Runtime folder unavailable; using '%1'").arg(folder));
}

} // namespace

bool initializeHost(ModuleHandle module, const QByteArray& splashImage)
{
    // Common controls, the COM apartment, the window library and the touch keyboard's focus
    // tracking need no start-up on this platform.
    RuntimeHost::moduleHandle = module;
    RuntimeHost::iconResourceId = applicationIconResource;
    RuntimeHost::splashImage = splashImage;
    RuntimeHost::builtinEyeTrackerLoaderCallback = ::runtimeBuiltinEyeTrackerLoader ? &::runtimeBuiltinEyeTrackerLoader : nullptr;
    return initializeHostSettings(::runtimeNotifyCallback ? &::runtimeNotifyCallback : nullptr,
                                  ::runtimeDebugCallback ? &::runtimeDebugCallback : nullptr);
}

bool initializeHostSettings(NotifyCallback notify, DebugCallback debug)
{
    RuntimeHost::hostKind = HostKindDesktop;
    std::strncpy(RuntimeHost::version, VORTELAN_VERSION_TEXT, sizeof RuntimeHost::version - 1);
    RuntimeHost::version[sizeof RuntimeHost::version - 1] = '\0';
    RuntimeHost::debugCallback = debug;
    RuntimeHost::notifyCallback = notify ? notify : &defaultMessageSink;

    // A default-constructed QLocale then stands for the user's settings.
    QLocale::setDefault(QLocale::system());

    delete Logger::instance();
    auto* logger = new Logger;
    logger->writeHeader();
    noteRuntimeFolder(*logger);

    // A renderer that ended by itself (it ran out of memory, say) took the pages it showed along: an
    // error of the run, however the trials went on.
    platform::setRendererLossHandler([](const QString& how) {
        postExecutionError(QStringLiteral("The renderer of the web pages ended unexpectedly (%1).").arg(how));
    });
    return true;
}

QString hostApplicationName()
{
    return QStringLiteral("VortelanDesk");
}

QString hostPlatformName()
{
    return QStringLiteral("desktop");
}

QString hostUserAgentToken()
{
    return QStringLiteral("%1/%2").arg(QStringLiteral("Vortelan"), QString::fromLatin1(RuntimeHost::version));
}

void defaultMessageSink(const DiagnosticMessage& message)
{
    switch (message.type()) {
    case DiagnosticMessage::ScriptWarning:
        qDebug() << "SW: " << message.text();
        break;
    case DiagnosticMessage::Debug:
        qDebug() << "D : " << message.text();
        break;
    case DiagnosticMessage::DebugTrace:
        qDebug() << "DT: " << message.text();
        break;
    default:
        break;
    }
}

bool checkDirect2DSupport()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        return true;

    const QString caption = QStringLiteral("Direct2D support is missing");
    const QString detail = QStringLiteral("Required components are unexpectedly missing!");
    // Straight to the host: this report is neither suppressed nor logged.
    if (RuntimeHost::notifyCallback)
        RuntimeHost::notifyCallback(DiagnosticMessage::executionError(QStringLiteral("%1! %2.").arg(caption, detail)));
    platform::MessageBoxRequest box;
    box.title = caption;
    box.text = detail;
    box.buttons = QMessageBox::Ok;
    box.systemModal = true;
    platform::showMessageBox(box);
    return false;
}

} // namespace vortelan

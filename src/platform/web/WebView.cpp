#include "platform/web/WebView.h"

#include "platform/graphics/ServerTime.h"
#include "platform/graphics/WindowPictureClock.h"
#include "platform/system/Clock.h"
#include "platform/system/RealTimeScheduling.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QWidget>
#include <QX11Info>

namespace platform {

namespace {

using CreateFunction = WebView* (*)(QWidget* parent);

const char kModuleName[] = "libvortelan_web.so";
// The module's one entry; the program and the module must agree on it.
const char kCreateSymbol[] = "vortelanCreateWebView";

QString& modulePathOverride()
{
    static QString path;
    return path;
}

bool s_sandboxOff = false;

std::function<void(const QString&)>& rendererLossHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

CreateFunction loadCreateFunction(QString* error)
{
    static CreateFunction create = nullptr;
    static QString loadError;
    static bool tried = false;
    if (!tried) {
        tried = true;
        QStringList candidates;
        if (QCoreApplication::instance())
            candidates << QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kModuleName);
        if (!modulePathOverride().isEmpty())
            candidates << modulePathOverride();
        for (const QString& candidate : qAsConst(candidates)) {
            if (!QFileInfo::exists(candidate))
                continue;
            // Never unloaded: the engine keeps threads and a profile for the life of the process.
            QLibrary library(candidate);
            create = reinterpret_cast<CreateFunction>(library.resolve(kCreateSymbol));
            if (create)
                break;
            loadError = library.errorString();
        }
        if (!create && loadError.isEmpty())
            loadError = QStringLiteral("The web engine module %1 was not found").arg(QLatin1String(kModuleName));
    }
    if (!create && error)
        *error = loadError;
    return create;
}

} // namespace

std::unique_ptr<WebView> createWebView(QWidget* parent, QString* error)
{
    const CreateFunction create = loadCreateFunction(error);
    if (!create)
        return nullptr;
    // The engine starts its threads and its renderer processes from the thread that makes its first
    // view, and they take that thread's scheduling. A run's real-time priority must not pass to
    // them: a renderer busy at that priority holds the processors the run itself waits for (on two
    // processors the run never went on, and a killed run could not even end).
    const NormalScheduling normal;
    std::unique_ptr<WebView> view(create(parent));
    if (view && rendererLossHandler())
        view->setRendererLossHandler(rendererLossHandler());
    return view;
}

bool startWebEngine(QString* error)
{
    // A view made and let go: the engine's profile and the blank page that keeps its renderer running
    // stay with the process.
    std::unique_ptr<WebView> view = createWebView(nullptr, error);
    return view != nullptr;
}

void setRendererLossHandler(std::function<void(const QString&)> lost)
{
    rendererLossHandler() = std::move(lost);
}

std::int64_t uncoverOnScreen(WebView& view)
{
    view.setCovered(false);
    if (QX11Info::isPlatformX11()) {
        if (const std::int64_t stamp = serverRoundTripStamp(QX11Info::connection()))
            return stamp;
    }
    return clockTicks();
}

ViewPictureClock::ViewPictureClock(WebView& view) : m_view(view)
{
    if (QX11Info::isPlatformX11() && view.widget() && view.widget()->window())
        m_clock = std::make_unique<WindowPictureClock>(std::uint32_t(view.widget()->window()->winId()));
}

ViewPictureClock::~ViewPictureClock()
{
    m_view.setPictureHandler({});
}

void ViewPictureClock::markNow()
{
    if (m_clock)
        m_clock->mark();
}

void ViewPictureClock::markAtNextPicture()
{
    if (!m_clock)
        return;
    // The view follows its pictures once asked how many it took.
    m_view.picturesTaken();
    m_view.setPictureHandler([this] {
        m_clock->mark();
        m_view.setPictureHandler({});
    });
}

std::int64_t ViewPictureClock::firstPicture()
{
    QWidget* shown = m_view.view();
    if (!m_clock || !shown || !shown->window())
        return 0;
    const qreal ratio = shown->devicePixelRatioF();
    const QRect area(shown->mapTo(shown->window(), QPoint(0, 0)) * ratio, shown->size() * ratio);
    return m_clock->firstPictureAfterMark(area);
}

void setWebModulePath(const QString& path)
{
    modulePathOverride() = path;
}

bool prepareWebEngineEnvironment(unsigned effectiveUserId, bool engineLogOnConsole)
{
    const QByteArray platformName = qgetenv("QT_QPA_PLATFORM");
    if (platformName.startsWith("offscreen") && qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // The pages of a run share one renderer process, which a blank page keeps running: every
    // presentation makes a new view, and starting a renderer for each took over a second.
    QByteArray flags = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS") ? qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")
                                                                             : QByteArrayLiteral("--renderer-process-limit=1");
    // The engine writes its own log (its processes' errors about GPU contexts and the like) straight to
    // the console, past Qt's message handler: only its fatal lines stay, and the renderers take the
    // level along.
    if (!engineLogOnConsole && !flags.contains("--log-level"))
        flags += flags.isEmpty() ? QByteArrayLiteral("--log-level=3") : QByteArrayLiteral(" --log-level=3");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Through the environment, never as "--no-sandbox" among the arguments, which the command line
    // of the program reads as its own.
    if (effectiveUserId == 0) {
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        s_sandboxOff = true;
    }
    return s_sandboxOff;
}

bool webSandboxTurnedOff()
{
    return s_sandboxOff;
}

} // namespace platform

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

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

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

// The text at an address of this process, read as another process's memory would be: an address that
// is no longer mapped fails the read instead of the program. Empty when it cannot be read.
std::string readOwnString(std::uintptr_t address)
{
    std::string text;
    constexpr std::size_t kPage = 4096;
    while (text.size() < 4096) {
        char chunk[kPage];
        // Never past the end of the address's page: the next one may not be mapped.
        const std::size_t size = kPage - (address + text.size()) % kPage;
        iovec local{chunk, size};
        iovec remote{reinterpret_cast<void*>(address + text.size()), size};
        const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (got <= 0)
            return std::string();
        const char* end = static_cast<const char*>(std::memchr(chunk, '\0', std::size_t(got)));
        text.append(chunk, end ? std::size_t(end - chunk) : std::size_t(got));
        if (end)
            return text;
    }
    return std::string();
}

std::string readLink(const std::string& link)
{
    char target[4096];
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
    return size > 0 ? std::string(target, std::size_t(size)) : std::string();
}

// The path that a thread of this process waits to open, read from its system call: empty when it
// waits for no open. In plain system calls, without Qt: it also runs after the application's end.
std::string pathBeingOpened(const std::string& task)
{
    const int descriptor = ::open((task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::string();
    char line[512] = {};
    const ssize_t size = ::read(descriptor, line, sizeof line - 1);
    ::close(descriptor);
    if (size <= 0)
        return std::string();
    long number = -1;
    unsigned long long args[3] = {};
    if (std::sscanf(line, "%ld %llx %llx %llx", &number, &args[0], &args[1], &args[2]) < 3)
        return std::string();
    int pathArg = -1;
    if (number == SYS_open)
        pathArg = 0;
    else if (number == SYS_openat)
        pathArg = 1;
#ifdef SYS_openat2
    else if (number == SYS_openat2)
        pathArg = 1;
#endif
    if (pathArg < 0)
        return std::string();
    const std::string path = readOwnString(std::uintptr_t(args[pathArg]));
    if (path.empty() || path[0] == '/')
        return path;
    // Relative to the folder of a descriptor, or to the current one.
    const int folder = int(args[0]);
    const std::string base = pathArg == 1 && folder != AT_FDCWD ? readLink("/proc/self/fd/" + std::to_string(folder))
                                                                : readLink("/proc/self/cwd");
    return base.empty() ? std::string() : base + '/' + path;
}

// Lets every thread of this process that waits to open a pipe for reading go on: the pipe is opened
// for writing and closed at once, so the thread finds it at its end. The web engine opens what a page
// names as a worker's script or a download on threads of its own, which the program's end waits for:
// a pipe that nobody writes would hold that end for ever.
void releasePipeOpens()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = pathBeingOpened(std::string("/proc/self/task/") + entry->d_name);
        struct stat info = {};
        if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode))
            continue;
        // Refused (ENXIO) where no reader waits after all: then there is nothing to release.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0)
            ::close(descriptor);
    }
    ::closedir(tasks);
}

// From the application's end on, a thread releases such waits every few ms until the process is gone:
// the engine's clean-up after it waits for those threads, and a wait may begin after the first look.
void releasePipeOpensToTheEnd()
{
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;
    releasePipeOpens();
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            releasePipeOpens();
        }
    }).detach();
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
    // Registered after the engine's own clean-up, so run before it.
    static bool releaseRegistered = false;
    if (view && !std::exchange(releaseRegistered, true))
        qAddPostRoutine(releasePipeOpensToTheEnd);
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

#include "workbench/VortelanApp.h"

#include "platform/system/Clock.h"
#include "platform/net/TransferCancel.h"
#include "platform/system/TerminationSignals.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/DisplayConnection.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/Logger.h"
#include "runtime/base/Path.h"
#include "runtime/base/ResponsiveLoad.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/display/RunWindow.h"
#include "runtime/script/DisplayLoss.h"
#include "runtime/script/StopRequest.h"
#include "runtime/input/HotKeys.h"
#include "workbench/CommandLineHelpDialog.h"
#include "workbench/CommandLineRunner.h"
#include "workbench/DocumentController.h"
#include "workbench/LazyIconEngine.h"
#include "workbench/MainWindow.h"
#include "workbench/UrlLaunch.h"
#include "workbench/ProcessStart.h"
#include "workbench/UpdaterDialog.h"
#include "workbench/VTRuntimeProxy.h"

#include <QDebug>
#include <QFile>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <utility>

QPointer<QWidget> VortelanApp::permanentFocusWidget;
int VortelanApp::s_lastResortCode = 0;

namespace {

// The three last-resort reports: warning line, log line, box.
int reportEscapedException(const QString& warning, const QString& logLine, const QString& title, const QString& text,
                           int exitCode)
{
    qWarning().noquote() << warning;
    if (vortelan::Logger* logger = vortelan::Logger::instance())
        logger->log(logLine);
    platform::MessageBoxRequest box;
    box.icon = QMessageBox::Critical;
    box.title = title;
    box.text = text;
    box.buttons = QMessageBox::Ok;
    platform::showMessageBox(box);
    return exitCode;
}

int lastResort()
{
    try {
        throw;
    } catch (const std::bad_alloc& exception) {
        const QString what = QString::fromLocal8Bit(exception.what());
        return reportEscapedException(
            QStringLiteral("EXCEPTION: Unexpected exception. Failed to allocate memory. Caught: %1. Shutting down!").arg(what),
            QStringLiteral("EXCEPTION: Unexpected exception. Failed to allocate memory. Caught: %1. Shutting down!").arg(what),
            VortelanApp::translate("VortelanApp", "Out of Memory!"),
            VortelanApp::translate("VortelanApp", "Failed to allocate memory!\nShutting down!"), -1);
    } catch (const std::exception& exception) {
        const QString what = QString::fromLocal8Bit(exception.what());
        return reportEscapedException(
            QStringLiteral("EXCEPTION: Unexpected std exception caught: %1. Shutting down!").arg(what),
            QStringLiteral("EXCEPTION: Unexpected std exception caught: %1. Shutting down!").arg(what),
            VortelanApp::translate("VortelanApp", "Unexpected exception!"),
            VortelanApp::translate("VortelanApp", "Unexpected standard exception caught: %1!\nShutting down!").arg(what), -2);
    } catch (...) {
        const QString text = QStringLiteral("EXCEPTION: Unknown Unexpected exception caught! Shutting down!");
        return reportEscapedException(text, text, VortelanApp::translate("VortelanApp", "Unexpected exception!"),
                                      VortelanApp::translate("VortelanApp", "Unexpected exception caught!\nShutting down!"), -3);
    }
}

} // namespace

VortelanApp::VortelanApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationIdentity();
    setWindowIcon(windowIconFromImages());

    // Every link the program opens goes through the one opener that reports a failure.
    platform::routeDesktopLinksThroughOpener();
    // The proxy must live on this thread before any other thread posts a message.
    VTRuntimeProxy::instance();
    initializeRuntimeHost();

    connect(this, &QApplication::focusChanged, this, &VortelanApp::onFocusChanged);
}

VortelanApp::~VortelanApp()
{
    vortelan::removeKeyboardHook();
    delete mainWindow;
}

void VortelanApp::setApplicationIdentity()
{
    setOrganizationName(QStringLiteral("Cobaltwerks"));
    setOrganizationDomain(QUrl(vortelan::productHomeUrl()).host());
    setApplicationName(QStringLiteral("Vortelan"));
    setApplicationVersion(QString::number(kMajorVersion));
}

QByteArray VortelanApp::splashImage()
{
    QFile picture(QStringLiteral(":/images/SplashScreen.png"));
    return picture.open(QIODevice::ReadOnly) ? picture.readAll() : QByteArray();
}

QIcon VortelanApp::windowIconFromImages()
{
    QIcon icon(new LazyIconEngine);
    icon.addFile(QStringLiteral(":/images/vortelan.png"), QSize(64, 64));
    for (int size : {16, 32, 48, 64, 128, 512, 1024})
        icon.addFile(QStringLiteral(":/images/vortelan_%1.png").arg(size), QSize(size, size));
    return icon;
}

bool VortelanApp::initializeRuntimeHost()
{
    // The loading window shows this picture while a script loads.
    return vortelan::initializeHost(nullptr, splashImage());
}

bool VortelanApp::parseCommandLine()
{
    m_commandLine = CommandLine();
    const bool found = m_commandLine.parse(arguments());
    m_commandLine.takePasswordFromEnvironment();
    launchUrl = m_commandLine.launchUrl;
    return found;
}

int VortelanApp::run()
{
    commandLineRun = parseCommandLine();
    if (m_commandLine.helpOption.isEmpty() && !m_commandLine.error.isEmpty()) {
        // Nothing runs on a command line the program would have to guess at.
        const QByteArray line = (QStringLiteral("vortelan: ") + m_commandLine.error + QLatin1Char('\n')).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        if (vortelan::Logger* logger = vortelan::Logger::instance())
            logger->log(m_commandLine.error);
        return 0;
    }
    if (!commandLineRun) {
        takeTerminationSignals();
        platform::keepOrderOnTermination();
        showMainWindow(QString());
        return execWorkbench();
    }
    if (!m_commandLine.helpOption.isEmpty()) {
        CommandLineHelpDialog dialog(activeWindow());
        dialog.exec();
        return 0;
    }
    // Made hidden before anything is read: its message list is what shows the runner's errors,
    // warnings and debug output on the console, from the first one on.
    if (!mainWindow)
        mainWindow = createMainWindow();
    // Until the run opens its data files (the script is read, its ids asked for, then loaded and
    // built, which may not turn the loop for a long time) nothing is open that an end in order would
    // close: a signal ends the program at once, with the code of a run that did not take place, as it
    // has since the start of main. Set again before the signals get their receiver, for a caller that
    // did not take them first.
    platform::exitAtOnceOnTermination(0);
    takeTerminationSignals();
    // Without its display a run can neither go on nor end in order: it is aborted where it stands,
    // and the runner's exit code says that it did not complete (0), never that it did (1).
    platform::setDisplayLossHandler(0, [](const QString& detail) {
        if (vortelan::Script* script = vortelan::currentScript)
            vortelan::abortRunAfterDisplayLoss(*script, detail);
        else if (vortelan::Logger* logger = vortelan::Logger::instance())
            logger->log(QStringLiteral("The display connection was lost (%1).").arg(detail));
    });
    const RunnerOutcome outcome = runCommandLineScript(m_commandLine, activeWindow());
    platform::keepOrderOnTermination();
    if (s_lastResortCode != 0)
        return s_lastResortCode;
    if (!outcome.openWorkbench)
        return outcome.exitCode;
    // The workbench after a failed run is for the person at the screen to mend the script; a run
    // that a signal told to end was ended from outside, by someone who expects the program to go.
    if (outcome.runFailed && m_runEndedOnSignal)
        return outcome.exitCode;
    commandLineRun = false;
    // The script of a failed run opens in the workbench, where its errors show on its lines.
    showMainWindow(outcome.path);
    return execWorkbench(outcome.runFailed);
}

void VortelanApp::takeTerminationSignals()
{
    // A runner stopped from its terminal, by the terminal's loss or by the system ends its run as Ctrl+Q
    // does: the data files are closed and the log says how the run ended. Before the run, the runner
    // ends at once (run()); with no run the signal acts as it always does, and so does a second one
    // once the run's data files are closed. The workbench ends as at a logout.
    // A transfer under way (the upload of the run's data at its end) blocks the loop that would take
    // the signal: the signal sets the run thread's cancel flag itself, which ends the transfer. One
    // taken before the upload began asked for the end that uploads the data, and does not cancel it.
    static const platform::CancelFlag runCancel = platform::makeCancelFlag();
    platform::setThreadCancelFlag(runCancel);
    platform::setFlagOnTermination(runCancel.get());
    platform::installTerminationSignals(this, [this](int signal) {
        if (m_workbenchShown)
            endWorkbenchOnSignal(signal);
        else
            endRunOnSignal(signal);
    });
}

void VortelanApp::endRunOnSignal(int signal)
{
    vortelan::Script* script = vortelan::currentScript;
    vortelan::Logger* logger = vortelan::Logger::instance();
    if (!script) {
        if (logger)
            logger->log(QStringLiteral("Signal %1 received with no run under way: the program ends.").arg(signal));
        platform::endWithSignal(signal);
    }
    if (logger)
        logger->log(QStringLiteral("Signal %1 received: the run ends as on Ctrl+Q.").arg(signal));
    m_runEndedOnSignal = true;
    // Unlike Ctrl+Q, the signal asks the program to end: a batch runs no further script.
    vortelan::requestProgramEnd();
    // A box of the run (the one that says another run holds the screen) would keep the run from ever
    // taking Ctrl+Q: it closes as cancelled, and none opens on the way out.
    platform::dismissAllDialogs();
    endRunAsOnCtrlQ(nullptr);
}

void VortelanApp::endWorkbenchOnSignal(int signal)
{
    if (vortelan::Logger* logger = vortelan::Logger::instance())
        logger->log(QStringLiteral("Signal %1 received: the workbench ends as at a logout, without asking to save changes.")
                        .arg(signal));
    // Nobody is left to answer a box or a dialog: those open now are closed as cancelled, so that
    // their loops return and the end below is reached, and none opens on the way out.
    platform::dismissAllDialogs();
    // A run started from the workbench ends first, in order, with its data files closed (a batch
    // with no further script).
    vortelan::requestProgramEnd();
    endRunAsOnCtrlQ([this] {
        m_endRequested = true;
        QCoreApplication::exit(0);
    });
}

void VortelanApp::endRunAsOnCtrlQ(const std::function<void()>& afterRun)
{
    // A run that is still loading takes Ctrl+Q once its input has started, and the key goes then. A
    // run that ends before (it failed to load) ends as it would have anyway.
    vortelan::Script* script = vortelan::currentScript;
    bool told = !script || vortelan::postCtrlQHotKey();
    if (told && (!afterRun || !vortelan::currentScript)) {
        if (afterRun)
            afterRun();
        return;
    }
    auto* retry = new QTimer(this);
    connect(retry, &QTimer::timeout, this, [retry, script, told, afterRun]() mutable {
        if (!told)
            told = vortelan::currentScript != script || vortelan::postCtrlQHotKey();
        if (!told || (afterRun && vortelan::currentScript))
            return;
        retry->stop();
        retry->deleteLater();
        if (afterRun)
            afterRun();
    });
    retry->start(20);
}

void VortelanApp::showMainWindow(const QString& path)
{
    m_workbenchShown = true;
    // The workbench stays at the user's hand while its scripts load; a runner has only its run.
    vortelan::setResponsiveLoads(true);
    if (!mainWindow)
        mainWindow = createMainWindow();
    // Before the update check and the recent files write to the store.
    if (!m_settingsChecked) {
        m_settingsChecked = true;
        mainWindow->checkSettingsStore();
    }
    if (!updater)
        updater = createUpdaterDialog();
    QStringList files = std::exchange(queuedFiles, QStringList());
    if (!path.isEmpty())
        files << path;
    const QUrl url = std::exchange(launchUrl, QUrl());
    openInMainWindow(files);
    if (!url.isEmpty())
        handleUrl(url);
}

MainWindow* VortelanApp::createMainWindow()
{
    return new MainWindow;
}

UpdaterDialog* VortelanApp::createUpdaterDialog()
{
    // Made with the main window as parent, it arms the day's background check.
    return new UpdaterDialog(mainWindow);
}

void VortelanApp::openInMainWindow(const QStringList& files)
{
    mainWindow->show();
    mainWindow->openDocuments(files, true);
}

int VortelanApp::execWorkbench(bool afterFailedRun)
{
    if (s_lastResortCode != 0)
        return s_lastResortCode;
    // The exit asked for while a box of the start had its own loop would be lost in a loop that
    // starts afresh.
    if (m_endRequested)
        return 0;
    // Where nobody can use it (it is said so, or the platform draws for no one) the workbench would
    // stay open unseen for ever, and whatever started the program would wait on it.
    if (platform::isNonInteractive()) {
        // An end nobody asked for would look like a crash: it is said why.
        const QByteArray why = qgetenv("VORTELAN_NONINTERACTIVE") == "1"
                                   ? QByteArrayLiteral("VORTELAN_NONINTERACTIVE=1 says nobody can use it here")
                                   : "the " + QGuiApplication::platformName().toUtf8() + " platform shows it to nobody";
        const QByteArray line = afterFailedRun
                                    ? "vortelan: the run failed; the workbench that opens its script closes at once: " + why + "\n"
                                    : "vortelan: the workbench closes at once: " + why + "; name a script to run it\n";
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        // Polled on an idle queue: the window's first paint arrives some events after show().
        auto* idle = new QTimer(this);
        connect(idle, &QTimer::timeout, this, [this, idle, waited = 0]() mutable {
            if (m_mainWindowPainted || ++waited > 200 || !mainWindow || !mainWindow->isVisible()) {
                idle->stop();
                QCoreApplication::exit(0);
            }
        });
        idle->start(10);
    }
    const int code = exec();
    return s_lastResortCode != 0 ? s_lastResortCode : code;
}

bool VortelanApp::handleUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    qWarning().noquote() << QStringLiteral("Request to run URL: ") + UrlLaunch::loggableUrl(url);
    QString path;
    if (!UrlLaunch::localScriptPath(url, path))
        return false;
    // Before the workbench is up the link only waits: nothing is read or asked yet.
    if (!mainWindow) {
        launchUrl = url;
        return false;
    }
    const CommandLine& line = m_commandLine;
    UrlLaunch::Request request;
    if (!UrlLaunch::launch(url, path, {line.runMode, line.groupId, line.subjectId, line.password}, request, mainWindow))
        return false;
    // The script opens as a document (an enciphered one with the link's key, without a dialog) and
    // runs from there, so that its messages show on its lines. Only that document runs: when it did
    // not open, whatever else is current stays as it is.
    mainWindow->openDocuments({path}, true, request.encryptionKey);
    DocumentController* document = mainWindow->findDocument(path);
    if (!document || document != mainWindow->currentController())
        return false;
    return mainWindow->runWithParameters(request.runMode, request.groupId, request.subjectId, request.encryptionKey,
                                         request.finishPage);
}

bool VortelanApp::event(QEvent* event)
{
    // Files wait in queuedFiles until the main window is there to open them.
    if (routeFileOpen(event, mainWindow != nullptr, queuedFiles, [this](const QUrl& url) { handleUrl(url); },
                      [this](const QString& file) { openInMainWindow({file}); }))
        return true;
    return QApplication::event(event);
}

bool VortelanApp::routeFileOpen(QEvent* event, bool workbenchShown, QStringList& queuedFiles,
                                const std::function<void(const QUrl&)>& handleUrl,
                                const std::function<void(const QString&)>& openDocument)
{
    if (event->type() != QEvent::FileOpen)
        return false;
    auto* open = static_cast<QFileOpenEvent*>(event);
    if (open->file().isEmpty())
        handleUrl(open->url());
    else if (workbenchShown)
        openDocument(open->file());
    else
        queuedFiles << open->file();
    return true;
}

bool VortelanApp::notify(QObject* receiver, QEvent* event)
{
    if ((!m_firstFrameSeen || !m_mainWindowPainted) && event->type() == QEvent::Paint)
        noteFirstFrame(receiver);
    return deliverGuarded([&] { return QApplication::notify(receiver, event); });
}

void VortelanApp::noteFirstFrame(QObject* receiver)
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget)
        return;
    const auto stamp = [](const QString& text) {
        vortelan::Logger* logger = vortelan::Logger::instance();
        if (logger && logger->debugMode) {
            const double ms = platform::ticksToMilliseconds(platform::monotonicClockTicks() - processStartTicks());
            logger->log(text.arg(qRound64(ms)));
        }
    };
    // The workbench's start-up figure: its window's first paint.
    if (!m_mainWindowPainted && mainWindow && widget->window() == mainWindow && mainWindow->isVisible()) {
        m_mainWindowPainted = true;
        stamp(QStringLiteral("Main window painted %1 ms after process start."));
        return;
    }
    // The run window presents a frame by painting its canvas; its first paint is the start-up figure.
    vortelan::RunWindow* runWindow = vortelan::primaryRunWindow();
    if (m_firstFrameSeen || !runWindow || widget->window() != runWindow)
        return;
    m_firstFrameSeen = true;
    stamp(QStringLiteral("First frame presented %1 ms after process start."));
}

bool VortelanApp::deliverGuarded(const std::function<bool()>& delivery)
{
    try {
        return delivery();
    } catch (...) {
        const int code = lastResort();
        // During a run no event loop may be running to take the code: it is kept for the runner,
        // and the run is told to stop.
        s_lastResortCode = code;
        if (vortelan::currentScript)
            vortelan::currentScript->abortFlags.abort = true;
        QCoreApplication::exit(code);
        return true;
    }
}

int VortelanApp::lastResortCode()
{
    return s_lastResortCode;
}

int VortelanApp::guardedRun(const std::function<int()>& body)
{
    try {
        return body();
    } catch (...) {
        return lastResort();
    }
}

void VortelanApp::onFocusChanged(QWidget*, QWidget* now)
{
    if (now && (qobject_cast<QMenu*>(now) || qobject_cast<QMenuBar*>(now)))
        return;
    QWidget* previous = permanentFocusWidget;
    if (now != previous)
        permanentFocusWidget = now;
    emit permanentFocusChanged(previous, now);
}

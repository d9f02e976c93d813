#pragma once

#include "workbench/CommandLine.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class MainWindow;
class UpdaterDialog;

// The version Qt is told, and the settings group every preference lives in.
constexpr int kMajorVersion = 5;

// The process's application object: sets up Qt and the runtime host, then either runs the script
// named on the command line or opens the workbench, and is the last line of defence against
// exceptions that escape event delivery.
class VortelanApp : public QApplication
{
    Q_OBJECT

public:
    VortelanApp(int& argc, char** argv);
    ~VortelanApp() override;

    // The organisation, application and version names, which decide where the settings are stored.
    static void setApplicationIdentity();
    // The loading window's picture, handed to the runtime host.
    static QByteArray splashImage();
    // The application's window icon from its eight images; Qt loads an image only when a size asks.
    static QIcon windowIconFromImages();

    // The whole life after construction; the result is the process exit code.
    int run();
    // Shows the workbench, opens the queued files and the path, then a waiting web link.
    void showMainWindow(const QString& path);

    bool parseCommandLine();
    // Runs the local script a web link names, once the user has allowed it. True only for a
    // completed run.
    bool handleUrl(const QUrl& url);

    bool event(QEvent* event) override;
    // A file-open event: a link goes to handleUrl at once; a file is opened in the workbench, or
    // queued until it is shown. False for every other event.
    static bool routeFileOpen(QEvent* event, bool workbenchShown, QStringList& queuedFiles,
                              const std::function<void(const QUrl&)>& handleUrl,
                              const std::function<void(const QString&)>& openDocument);
    bool notify(QObject* receiver, QEvent* event) override;

    // Delivers under the last-resort handlers: an exception that escapes ends every event loop with
    // -1 (out of memory), -2 (a standard exception) or -3 (anything else), after a warning, a log
    // line and a box.
    static bool deliverGuarded(const std::function<bool()>& delivery);
    // The same handlers around work done outside event delivery (the runner path); the result is
    // the body's, or the last-resort exit code.
    static int guardedRun(const std::function<int()>& body);
    // The code of the last exception caught by deliverGuarded; 0 when none.
    static int lastResortCode();

    // The last widget that took the keyboard focus other than a menu or menu bar.
    static QPointer<QWidget> permanentFocusWidget;

    // True from a parse that found a script or help request until the workbench is shown: the subject
    // dialog then offers Edit.
    bool commandLineRun = false;
    // Made once by showMainWindow; the update dialog is the main window's child.
    MainWindow* mainWindow = nullptr;
    UpdaterDialog* updater = nullptr;
    int majorVersion = kMajorVersion;
    QStringList queuedFiles;
    // A link given before the workbench was up, which waits for it.
    QUrl launchUrl;

signals:
    void permanentFocusChanged(QWidget* previous, QWidget* now);

public slots:
    void onFocusChanged(QWidget* old, QWidget* now);

private:
    bool initializeRuntimeHost();
    MainWindow* createMainWindow();
    UpdaterDialog* createUpdaterDialog();
    // Shows the main window and opens the files in it, reusing open documents.
    void openInMainWindow(const QStringList& files);
    // The workbench's event loop. Nobody can use a workbench started with VORTELAN_NONINTERACTIVE=1:
    // it ends by itself, with 0, once it has painted and its queue is idle. One ended by a signal
    // before its loop ran (the signal came while a box of the start was open) does not start it.
    // afterFailedRun: the workbench opens the script of a run that failed, not for lack of a script.
    int execWorkbench(bool afterFailedRun = false);
    // Takes SIGTERM, SIGINT and SIGHUP for the two ends below.
    void takeTerminationSignals();
    // A stop signal while the runner runs a script: the run ends as on Ctrl+Q, and a batch runs no
    // further script; with no script left, the program ends with the signal. (Before the run they end
    // the runner at once.)
    void endRunOnSignal(int signal);
    // A stop signal once the workbench is shown: no one can answer a prompt, so it ends as at a
    // logout, without asking to save; open boxes and dialogs close as cancelled and no other opens; a
    // run under way ends first as on Ctrl+Q.
    void endWorkbenchOnSignal(int signal);
    // Tells the current run Ctrl+Q, once it can take it; then, when afterRun is given, calls it as
    // soon as no run is left.
    void endRunAsOnCtrlQ(const std::function<void()>& afterRun);
    // Logs, in debug mode, how long after the process start the run window showed its first frame,
    // and the main window its first paint.
    void noteFirstFrame(QObject* receiver);

    CommandLine m_commandLine;
    bool m_firstFrameSeen = false;
    bool m_mainWindowPainted = false;
    bool m_workbenchShown = false;
    bool m_settingsChecked = false;
    // Set when a signal has asked the workbench's loop to end.
    bool m_endRequested = false;
    // Set when a signal has told the runner's run to end.
    bool m_runEndedOnSignal = false;
    static int s_lastResortCode;
};

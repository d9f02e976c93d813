#include "platform/audio/AudioOutput.h"
#include "platform/input/KeyboardLayout.h"
#include "platform/system/FileNameBytes.h"
#include "platform/system/ProcessLimits.h"
#include "platform/system/TerminationSignals.h"
#include "platform/ui/DisplayConnection.h"
#include "platform/ui/WindowHints.h"
#include "platform/web/WebView.h"
#include "runtime/base/Logger.h"
#include "runtime/base/RuntimeHost.h"
#include "CrashDump.h"
#include "runtime/display/RunWindow.h"
#include "runtime/events/FrameTimingFile.h"
#include "workbench/LinkRegistration.h"
#include "workbench/ProcessStart.h"
#include "workbench/RuntimeCallbacks.h"
#include "workbench/VTFile.h"
#include "workbench/VortelanApp.h"
#include "workbench/catalog/LanguageCatalog.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

bool wantsVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    return false;
}

// Qt aborts when the xcb platform finds no display, cannot reach the one DISPLAY names, or finds no
// screen of the number it gives; say so plainly instead. Empty when there is a display to use, else why there is none.
QByteArray missingDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return QByteArray();
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return qgetenv("WAYLAND_DISPLAY").isEmpty() ? QByteArrayLiteral("DISPLAY is not set") : QByteArray();
    switch (platform::checkDisplay(display)) {
    case platform::DisplayCheck::Unreachable:
        return "display " + display + " cannot be reached";
    case platform::DisplayCheck::NoSuchScreen:
        return "display " + display + " names a screen its server does not have";
    case platform::DisplayCheck::Usable:
        break;
    }
    return QByteArray();
}

// The host finds the workbench's callbacks by weak reference, so that the runtime also links alone.
// This table makes the program refer to them strongly, which links them in.
[[gnu::used]] void* const workbenchCallbacks[] = {reinterpret_cast<void*>(&runtimeNotifyCallback),
                                                  reinterpret_cast<void*>(&runtimeDebugCallback),
                                                  reinterpret_cast<void*>(&runtimeBuiltinEyeTrackerLoader)};

bool runsAScript(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-' || std::strncmp(argv[1], "vortelan", 8) == 0)
        return false;
    const int kind = VTFile::kindOf(QString::fromLocal8Bit(argv[1]));
    return kind == ScriptDocument || kind == UnknownDocument;
}

// The starts that make no application window still initialise the runtime host, so that the log
// gets its header. The host keeps the loading window's picture.
bool startRuntimeHost()
{
    return vortelan::initializeHost(nullptr, VortelanApp::splashImage());
}

} // namespace

int main(int argc, char** argv)
{
    platform::openClosedStandardStreams();
    platform::makeRefusedWritesFail();
    const platform::ProcessLimits limits = platform::raiseProcessLimits();
    // Before anything slow: from here on a signal during the start ends the program at once with 0, as
    // a signal before a run does; the workbench and the run take them in order once they can. Before
    // main (the loader mapping the shared libraries) none of the program runs, so the system's
    // default action ends it then; no earlier hook would shorten that stretch by much.
    platform::catchTerminationSignals(0);
    stampProcessStart();
    // Before the first file name or argument becomes text.
    platform::keepFileNameBytes();
    platform::chooseComposeTable();
    // The bundle lives in the workbench's static library, which registers nothing by itself.
    Q_INIT_RESOURCE(vortelan);
    // A QSettings made without names then opens the same INI store as everything else.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    vortelan::keepDebugOutputOffTheConsole();
    // Without DEBUGVORTELANLOG, what the libraries beneath Qt write to the console themselves stays
    // off it too.
    const bool librariesOnConsole = qEnvironmentVariableIsSet("DEBUGVORTELANLOG");
    if (!librariesOnConsole)
        platform::keepSoundLibraryOffTheConsole();
    vortelan::installCrashDumpHandler();
    if (wantsVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        startRuntimeHost();
        std::printf("Vortelan %s (build %s)\n", VORTELAN_VERSION_TEXT, VORTELAN_BUILD_NUMBER);
        return 0;
    }
    // Registering the link handler needs no display, and is never taken for a script to run.
    const LinkRegistration::Action setup = LinkRegistration::actionOf(argc, argv);
    if (setup != LinkRegistration::Action::None) {
        QCoreApplication app(argc, argv);
        startRuntimeHost();
        return LinkRegistration::run(setup, QCoreApplication::applicationFilePath(), argc - 2);
    }
    // Too few descriptors break the display connection somewhere inside the libraries, which then
    // blame the display server; say what is wrong before that.
    const QString tooLow = platform::tooLowLimits(limits, false);
    if (!tooLow.isEmpty()) {
        QCoreApplication app(argc, argv);
        startRuntimeHost();
        const QString text = QStringLiteral("Vortelan cannot start: %1.").arg(tooLow);
        if (vortelan::Logger* logger = vortelan::Logger::instance())
            logger->log(text);
        std::fprintf(stderr, "vortelan: %s\n", text.toLocal8Bit().constData());
        return 0;
    }
    const QByteArray missing = missingDisplay();
    if (!missing.isEmpty()) {
        QCoreApplication app(argc, argv);
        startRuntimeHost();
        // run.sh starts its virtual display only where DISPLAY names none.
        std::fprintf(stderr, "vortelan: no display available (%s); %suse run.sh, which starts a virtual display, "
                             "or set QT_QPA_PLATFORM=offscreen\n",
                     missing.constData(), qEnvironmentVariableIsEmpty("DISPLAY") ? "" : "unset DISPLAY and ");
        return 0;
    }
    // A script to run keeps one script pixel to one screen pixel, which stimuli need; the workbench
    // (a plain start, a data, log or package file, a web link) scales with the screen.
    if (runsAScript(argc, argv))
        platform::useDevicePixels();
    else
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    vortelan::installKeyboardHook();
    vortelan::installFrameTimingFileFromEnvironment();
    // The web engine shares its OpenGL context with the program's own; both must be settled before the
    // application object exists, even though the engine itself is loaded only for a first page.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    platform::prepareWebEngineEnvironment(geteuid(), librariesOnConsole);
    // The editor's language lookups outlive the application object, also when its run ends in an exception.
    const vortelan::catalog::LanguageLookupsScope languageLookups;
    VortelanApp app(argc, argv);
    platform::endDisplayCheck();
    return VortelanApp::guardedRun([&] { return app.run(); });
}

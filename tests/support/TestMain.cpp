// The one main of every test executable. Tests run in parallel under ctest, so each process gets
// its own XDG folders and TMPDIR: no two tests may share a log, a settings file or a temporary name.
#include "platform/web/WebView.h"
#include "support/TestSupport.h"
#include "workbench/VortelanApp.h"
#include "workbench/tools/HelpController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

int main(int argc, char** argv)
{
    // As the program does: its resources, and one INI store under its names for every QSettings.
    Q_INIT_RESOURCE(vortelan);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    VortelanApp::setApplicationIdentity();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_ALL", "C.UTF-8");
    qputenv("VORTELAN_NONINTERACTIVE", "1");
    // No test reaches the maker's services, and no update check leaves the machine.
    if (!qEnvironmentVariableIsSet("VT5SERVICEHOST"))
        qputenv("VT5SERVICEHOST", testsupport::kClosedServiceHost);
    // No test reaches a real sound device; those that listen choose the disk driver themselves.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/vortelan-test-XXXXXX"));
    if (!root.isValid()) {
        std::fprintf(stderr, "test main: cannot make a private temporary folder\n");
        return 2;
    }
    const QString base = root.path();
    const struct { const char* variable; const char* folder; } folders[] = {
        {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"},
    };
    for (const auto& f : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(f.folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(f.variable, QFile::encodeName(path));
    }
    qputenv("VORTELAN_TEST_ROOT", QFile::encodeName(base));
    // As the program does before its application object, for the tests that show web pages.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    platform::prepareWebEngineEnvironment(geteuid());
    // The engine's module lands beside the program.
    platform::setWebModulePath(QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() +
                               QStringLiteral("/libvortelan_web.so"));
    // And the language help beside it.
    HelpController::setHelpRoot(QFileInfo(QStringLiteral(VORTELAN_BINARY)).absolutePath() + QStringLiteral("/help"));

    ::testing::InitGoogleTest(&argc, argv);
    // A child test that must run without any GUI (no screen at all) asks for a plain core application.
    if (qgetenv("VORTELAN_TEST_CORE_APP") == "1") {
        QCoreApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    // A child test of the application object itself runs under the program's own.
    if (qgetenv("VORTELAN_TEST_APP") == "1") {
        VortelanApp app(argc, argv);
        return RUN_ALL_TESTS();
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

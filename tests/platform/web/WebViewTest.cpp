// The environment the web engine gets before the application object: the sandbox goes off for root
// only, through the environment and never among the program's arguments.
#include "platform/web/WebView.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Restores an environment variable when it goes.
class SavedVariable
{
public:
    // The set flag is kept apart from the value, because qgetenv returns an empty array both for
    // an unset variable and for an empty one, and the destructor has to tell them apart.
    explicit SavedVariable(const char* name) : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~SavedVariable()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* m_name;
    bool m_set;
    QByteArray m_value;
};

} // namespace

TEST(WebEngineEnvironment, TheSandboxIsOffForRootOnly)
{
    SavedVariable sandbox("QTWEBENGINE_DISABLE_SANDBOX");
    const QStringList arguments = QCoreApplication::arguments();
    const struct {
        unsigned uid;
        bool off;
    } cases[] = {{1000, false}, {0, true}};
    for (const auto& c : cases) {
        // Each round starts unset, so the value checked comes from this call. The user id is a
        // parameter, so the root row runs without being root.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        platform::prepareWebEngineEnvironment(c.uid);
        EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), c.off ? QByteArray("1") : QByteArray()) << c.uid;
        EXPECT_EQ(QCoreApplication::arguments(), arguments);
    }
    EXPECT_TRUE(platform::webSandboxTurnedOff());
}

TEST(WebEngineEnvironment, TheOffscreenPlatformGetsTheSoftwareSceneGraph)
{
    SavedVariable backend("QT_QUICK_BACKEND");
    qunsetenv("QT_QUICK_BACKEND");
    platform::prepareWebEngineEnvironment(1000);
    // The test main runs on the offscreen platform.
    EXPECT_EQ(qgetenv("QT_QUICK_BACKEND"), QByteArray("software"));
}

// Given flags replace the default process limit instead of joining it. The log level is added at
// the end only when onConsole is false and the given flags hold no --log-level: --disable-gpu
// becomes --disable-gpu --log-level=3, while --log-level=0 stays as it is.
TEST(WebEngineEnvironment, TheEnginesOwnLogKeepsToFatalLinesUnlessAskedFor)
{
    SavedVariable flags("QTWEBENGINE_CHROMIUM_FLAGS");
    const struct {
        const char* given; // null: not set
        bool onConsole;
        const char* flags;
    } cases[] = {
        {nullptr, false, "--renderer-process-limit=1 --log-level=3"},
        {nullptr, true, "--renderer-process-limit=1"},
        {"--disable-gpu", false, "--disable-gpu --log-level=3"},
        {"--log-level=0", false, "--log-level=0"},
    };
    for (const auto& c : cases) {
        if (c.given)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", c.given);
        else
            qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        platform::prepareWebEngineEnvironment(1000, c.onConsole);
        EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray(c.flags)) << (c.given ? c.given : "unset") << c.onConsole;
    }
}

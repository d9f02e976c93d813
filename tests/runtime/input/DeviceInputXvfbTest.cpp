// Keys typed on a real X server reach the keyboard poll: a private Xvfb, xdotool typing through the
// XTest extension, and a child run of this executable on the xcb platform.
#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/VideoSync.h"
#include "platform/graphics/XvfbServer.h"
#include "platform/input/KeyEvents.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindow.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vortelan;

TEST(DeviceInputXvfb, TypedKeysReachTheKeyboardPoll)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb: " << server.error().toStdString();
    // The DISABLED_ prefix keeps the child test out of an ordinary run of this executable, so it
    // has to be asked for by name.
    const ChildRun run = runChildTests(server.display(), QStringLiteral("DeviceInputXvfbChild.DISABLED_*"));
    // A skipped child also exits with 0, so the skip is passed on before the result is judged. The
    // text check further down is needed because a filter that matches no test can exit with 0 too.
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(DeviceInputXvfbChild, DISABLED_TypedKeysReachTheKeyboardPoll)
{
    if (!qEnvironmentVariableIsSet(kXvfbChildVariable))
        GTEST_SKIP() << "runs only under the Xvfb of DeviceInputXvfb";
    initializeHostSettings(nullptr, nullptr);
    QTemporaryDir noConnectors;
    // An empty directory stands in for the machine's connectors, so the result does not depend on
    // the real ones. The cache is cleared so that no earlier sync result is reused.
    platform::DrmConnectors::setRoot(noConnectors.path());
    platform::clearVideoSyncCache();
    auto script = std::make_unique<Script>();
    script->monitorsUsed = {0};
    auto display = std::make_unique<Direct2DGraphics>();
    ASSERT_TRUE(display->initialize());
    auto* window = new RunWindow(0);
    ASSERT_TRUE(window->create());
    ASSERT_TRUE(display->attachRunWindow(window));
    auto* input = new DeviceInput;
    ASSERT_TRUE(input->initialize());
    // xdotool types into whichever window has the focus, so the run window must come forward
    // before the typist starts.
    window->bringToFront();

    // The X server's times are the monotonic clock's.
    EXPECT_EQ(platform::keyStampSource(), platform::KeyStampSource::ServerTime)
        << platform::keyStampSourceText().toStdString();

    const std::int64_t before = platform::clockTicks();
    QProcess typist;
    typist.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
    QList<int> codes;
    std::int64_t pressStamp = 0;
    QElapsedTimer timer;
    timer.start();
    // One key gives two codes, the press and the release. The five second limit turns a lost key
    // into a failed check instead of an endless loop.
    while (codes.size() < 2 && timer.elapsed() < 5000) {
        std::int32_t code = 0;
        if (input->pollKeyboard(1, code)) {
            codes << code;
            if (code > 0)
                pressStamp = input->takenEventStamp();
        }
    }
    typist.waitForFinished(5000);
    // 57 is the scan code of the space bar, and the release is the same code negated.
    EXPECT_EQ(codes, (QList<int>{57, -57}));
    // X server times count whole milliseconds, so a press stamp can fall up to a millisecond
    // before the finer clock reading; a thousandth of the clock frequency allows for that.
    EXPECT_GE(pressStamp, before - platform::kClockFrequency / 1000);
    EXPECT_LE(pressStamp, platform::clockTicks());

    // Teardown runs against the order of creation: input, window, display, script. The connector
    // root is global and is set back as well.
    delete input;
    delete window;
    display.reset();
    script.reset();
    platform::DrmConnectors::setRoot(QString());
    platform::RunThreadQueue::instance().clear();
}

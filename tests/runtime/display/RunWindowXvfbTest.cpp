// The run window on a real X server, with keys typed by xdotool: hot keys end the waits, the
// keyboard stays with the run, the accessibility keys are off during it, a windowed run is centred,
// and every screen gets its window. Each parent test starts its own Xvfb and runs a child test of
// this executable against it.
#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/DevicePixels.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/VideoSync.h"
#include "platform/graphics/XvfbServer.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/ui/AccessibilityKeys.h"
#include "runtime/model/CommandKey.h"
#include "runtime/expressions/Expression.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/input/HotKeys.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTButton.h"
#include "runtime/display/VTRunWindowCtrlsWnd.h"

#include "support/MessageRecorder.h"

#include "TraceRecorder.h"
#include "XGrabProbe.h"

#include <QApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vortelan;
using platform::QueuedMessage;

namespace {

// GTEST_SKIP returns only from this function, so each parent test makes this call its last and
// only statement; anything a parent did afterwards would still run after a skip.
void runChild(const QStringList& screens, const QString& filter, bool needsXdotool,
              const QStringList& environment = {})
{
    if (needsXdotool && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    XvfbServer server(screens);
    if (!server.start())
        GTEST_SKIP() << "no Xvfb: " << server.error().toStdString();
    const ChildRun run = runChildTests(server.display(), filter, environment);
    // A child that skips also exits with 0, so the skip has to be recognised before the checks
    // below; otherwise the missing "1 test" would turn it into a failure.
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // An exit code of 0 is not enough: googletest also returns 0 when the filter matches nothing.
    // The count catches a child that was renamed without its parent's filter.
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

// Blocks until xdotool has ended, without pumping the run's messages, so what it types waits for
// the caller's next pump. False if it can't start, takes longer than 10 s, crashes or returns an
// error.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Pumps for a while, as a trial's wait would, stopping early when the run is aborted.
void pumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // A run that is already aborted ends this at once, before any message is read. Tests that type
    // several keys in turn therefore clear the abort flags before each new step.
    while (timer.elapsed() < ms && !isRunAborted())
        pumpOneMessageWait(20);
}

// The display started on the X server, a Script using the given monitors, and what the run makes.
struct XvfbRun
{
    // An empty directory used as the connector root, which keeps the connectors of the machine
    // running the test out of it. As a member it outlives the destructor's body, where the root is
    // set back.
    QTemporaryDir noConnectors;
    std::unique_ptr<Script> script;
    std::unique_ptr<Direct2DGraphics> display;

    // Monitor numbers count from 0, while messages to the user count from 1: with {0, 2} on a
    // single screen the run complains about monitor 3. The connector root and the sync cache are
    // dealt with before the display is created and initialized.
    bool start(const QList<int>& monitors)
    {
        initializeHostSettings(nullptr, nullptr);
        platform::DrmConnectors::setRoot(noConnectors.path());
        platform::clearVideoSyncCache();
        script = std::make_unique<Script>();
        script->monitorsUsed = monitors;
        display = std::make_unique<Direct2DGraphics>();
        return display->initialize();
    }

    // Takes things down in the reverse order of their making: input, window, display, script. A
    // test may already have deleted the input and the window itself, so both accessors have to
    // give null by then, which delete ignores.
    ~XvfbRun()
    {
        delete DeviceInput::instance();
        delete primaryRunWindow();
        display.reset();
        script.reset();
        platform::DrmConnectors::setRoot(QString());
        // The queue is shared by the whole process, so messages left over from this run are
        // dropped with it.
        platform::RunThreadQueue::instance().clear();
    }

    // As Manager::prepare does it.
    RunWindow* prepare()
    {
        auto* window = new RunWindow(0);
        // The window is attached only once it has been created. If either step fails it is deleted
        // here, and the caller sees null; on success no caller owns it, and the destructor finds
        // it through primaryRunWindow().
        if (!window->create() || !display->attachRunWindow(window)) {
            delete window;
            return nullptr;
        }
        // Made after the window is attached, and not returned: tests reach it through
        // DeviceInput::instance(), and the destructor deletes it the same way.
        auto* input = new DeviceInput;
        if (!input->initialize())
            return nullptr;
        window->bringToFront();
        return window;
    }
};

// The callback receives only the window and the script, so its count is kept at file scope. The
// test sets it to 0 right before typing Ctrl+D.
int s_xvfbDebugCalls = 0;
void countDebugCall(RunWindow*, Script*)
{
    ++s_xvfbDebugCalls;
}

} // namespace

// Timed to a few milliseconds, so it runs alone.
TEST(RunWindowXvfbRunSerial, HotKeysEndTheWaits)
{
    runChild({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")},
             QStringLiteral("RunWindowXvfbChild.DISABLED_HotKeysEndTheWaits"), true);
}

TEST(RunWindowXvfbChild, DISABLED_HotKeysEndTheWaits)
{
    // The DISABLED_ prefix already keeps googletest from running the child in an ordinary pass.
    // This check covers a run with disabled tests switched on, which would otherwise open windows
    // on the user's own display.
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of RunWindowXvfb";
    XvfbRun run;
    ASSERT_TRUE(run.start({0}));
    RunWindow* window = run.prepare();
    ASSERT_NE(window, nullptr);
    Script& script = *run.script;

    // Ctrl+Q arrives as WM_HOTKEY with the modifiers low and 'Q' high, and quits the experiment.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    QueuedMessage hotKey;
    QElapsedTimer timer;
    timer.start();
    // Messages other than the hot key are taken and dropped. After 3 s the loop gives up with
    // hotKey still as constructed, and the assertion below reports it.
    while (timer.elapsed() < 3000) {
        QueuedMessage message;
        if (getNextMessage(message, 100) && message.message == platform::WM_HOTKEY) {
            hotKey = std::move(message);
            break;
        }
    }
    ASSERT_EQ(hotKey.message, platform::WM_HOTKEY);
    // 0x51 in the high word is the code of 'Q', and 2 in the low word is the Control modifier.
    EXPECT_EQ(hotKey.lParam, 0x00510002);
    EXPECT_EQ(hotKey.wParam, ctrlQHotKey());
    // The loop above only fetched the message, so it is handed to processHotKey here. In the timed
    // part below, the pump has to do both.
    EXPECT_TRUE(processHotKey(hotKey.wParam, hotKey.lParam));
    EXPECT_TRUE(script.abortFlags.experimentQuit);
    EXPECT_TRUE(isRunAborted());

    // A wait ends as soon as the key comes: timed from a key typed 300 ms after xdotool starts.
    script.abortFlags.clear();
    // "sleep 0" types nothing, so each round measures only how long xdotool takes to start and
    // end. The slowest of three goes into the upper limit below, so a loaded machine gets more
    // time.
    qint64 startUpMs = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer startUp;
        startUp.start();
        ASSERT_TRUE(xdotool({QStringLiteral("sleep"), QStringLiteral("0")}));
        startUpMs = std::max(startUpMs, startUp.elapsed());
    }
    QProcess typist;
    // Started without waiting for it, unlike the xdotool() helper: the key must arrive while the
    // loop below is already waiting. With the helper it would be typed before the first wait
    // began.
    typist.start(QStringLiteral("xdotool"),
                 {QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("key"), QStringLiteral("ctrl+q")});
    timer.restart();
    while (!isRunAborted() && timer.elapsed() < 30000)
        pumpOneMessageWait(1000);
    // Read before waiting for the process to end, so that xdotool's own shutdown is not counted as
    // part of the wait.
    const qint64 elapsed = timer.elapsed();
    typist.waitForFinished(5000);
    EXPECT_TRUE(script.abortFlags.experimentQuit);
    EXPECT_GE(elapsed, 300);
    // With a slowest start of 50 ms the limit is 10 * (300 + 50) = 3500 ms. The lower bound of 300
    // ms shows that the wait did not end before the key was typed.
    EXPECT_LT(elapsed, 10 * (300 + startUpMs)) << "xdotool starts in " << startUpMs << " ms";

    // Ctrl+Shift+B is no hot key.
    script.abortFlags.clear();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+b")}));
    // Runs its full 300 ms only if nothing aborts the run, which gives a wrongly registered key
    // time to show itself in the flags.
    pumpFor(300);
    EXPECT_FALSE(script.abortFlags.any());

    // Ctrl+D opens the debug window and the wait goes on.
    RuntimeHost::debugCallback = &countDebugCall;
    s_xvfbDebugCalls = 0;
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+d")}));
    pumpFor(300);
    EXPECT_EQ(s_xvfbDebugCalls, 1);
    EXPECT_FALSE(script.abortFlags.any());
    // The callback is static and would outlast this test, so it is taken out as soon as the count
    // has been checked.
    RuntimeHost::debugCallback = nullptr;

    // The script's own quit key.
    CommandKey altX;
    altX.modifiers = CommandKey::Alt;
    altX.virtualKey = 'X';
    // altX stays in scope until unregisterScriptHotkeys() below ends the registration.
    ASSERT_TRUE(DeviceInput::instance()->registerCommandKeys(&altX, nullptr));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+x")}));
    pumpFor(2000);
    // The script's own key sets only abort, whereas Ctrl+Q sets experimentQuit: one ends the
    // script, the other the whole experiment. The 2000 ms are a limit, as pumpFor returns once the
    // flag is set.
    EXPECT_TRUE(script.abortFlags.abort);
    EXPECT_FALSE(script.abortFlags.experimentQuit);
    DeviceInput::instance()->unregisterScriptHotkeys();
}

TEST(RunWindowXvfb, TheKeyboardStaysWithTheRun)
{
    runChild({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")},
             QStringLiteral("RunWindowXvfbChild.DISABLED_TheKeyboardStaysWithTheRun"), true);
}

TEST(RunWindowXvfbChild, DISABLED_TheKeyboardStaysWithTheRun)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of RunWindowXvfb";
    using platform::AccessibilityKeys;
    // Switched on and read back first. Without that, sticky keys that were off from the start
    // would pass the check during the run and prove nothing about their being restored.
    ASSERT_TRUE(AccessibilityKeys::setEnabledControls(AccessibilityKeys::StickyKeys, true));
    ASSERT_EQ(AccessibilityKeys::enabledControls() & AccessibilityKeys::StickyKeys, AccessibilityKeys::StickyKeys);
    ASSERT_EQ(tryGrabKeyboardElsewhere(), GrabProbe::Free) << "the keyboard is free before the run";

    XvfbRun run;
    ASSERT_TRUE(run.start({0}));
    // The hook goes in before the window is made and comes out only after the window and the input
    // are gone.
    ASSERT_TRUE(installKeyboardHook());
    // Starts recording before prepare(), so that a failure traced while the window and the input
    // are being set up is caught too.
    TraceRecorder traces;
    RunWindow* window = run.prepare();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(traces.lines().join(QLatin1Char('\n')).contains(QLatin1String("SetWindowsHookEx")))
        << traces.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(AccessibilityKeys::enabledControls() & AccessibilityKeys::StickyKeys, 0) << "off during the run";
    EXPECT_EQ(tryGrabKeyboardElsewhere(), GrabProbe::HeldByAnother);

    // A control of the run: the layer owns it.
    auto* edit = new QLineEdit(window->controlsLayer());
    edit->setGeometry(10, 10, 200, 30);
    edit->show();
    // There is no window manager to activate the window, and Qt gives a widget the keyboard focus
    // only inside the active window. Without this line the typed letter would not reach the edit.
    QApplication::setActiveWindow(window);
    edit->setFocus();
    pumpFor(100);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Super_L")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("a")}));
    pumpFor(300);
    // 256 is WM_KEYDOWN, and 5b in hex is the virtual key of the left Windows key, which is what
    // Super_L becomes.
    EXPECT_TRUE(traces.lines().contains(QStringLiteral("preProcessMessage filtering message 256 vkCode=5b")))
        << traces.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(edit->text(), QStringLiteral("a")) << "other keys reach the control; the Windows key did not";

    // Deleted by hand, not left to XvfbRun, because the keyboard and the sticky keys have to be
    // looked at after the run has let go of them.
    delete DeviceInput::instance();
    delete window;
    EXPECT_EQ(tryGrabKeyboardElsewhere(), GrabProbe::Free) << "the keyboard is free after the run";
    EXPECT_EQ(AccessibilityKeys::enabledControls() & AccessibilityKeys::StickyKeys, AccessibilityKeys::StickyKeys)
        << "on again after the run";
    removeKeyboardHook();
}

TEST(RunWindowXvfb, AShiftTabTheRunComesToLateStillGoesBack)
{
    runChild({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")},
             QStringLiteral("RunWindowXvfbChild.DISABLED_AShiftTabTheRunComesToLateStillGoesBack"), true);
}

// Shift+Tab is typed whole (Shift let go again) before the run looks at its events, as on a busy
// machine: the page's focus still goes back, by the Shift that the key's own event carries.
TEST(RunWindowXvfbChild, DISABLED_AShiftTabTheRunComesToLateStillGoesBack)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of RunWindowXvfb";
    XvfbRun run;
    ASSERT_TRUE(run.start({0}));
    RunWindow* window = run.prepare();
    ASSERT_NE(window, nullptr);
    QLineEdit* edits[3];
    // Three edits one below the other, at y = 10, 50 and 90. Starting from the middle one tells
    // the directions apart: back leads to edits[0], forward to edits[2].
    for (int i = 0; i < 3; ++i) {
        edits[i] = new QLineEdit(window->controlsLayer());
        edits[i]->setGeometry(10, 10 + 40 * i, 200, 30);
        edits[i]->show();
    }
    QApplication::setActiveWindow(window);
    edits[1]->setFocus();
    pumpFor(100);
    ASSERT_EQ(QApplication::focusWidget(), edits[1]);
    window->dialogNavigation = true;

    // xdotool has pressed and let go of both keys when it returns; nothing was read meanwhile. The
    // run's pumps then take the key until the focus moves (or a generous limit passes).
    const auto typeAndPump = [](const QString& keys) {
        // Remembered before typing, since the loop compares against it to see that the focus has
        // moved. Running into the 10 s limit still returns true; the caller's check of the focused
        // edit then fails. False means only that xdotool failed.
        QWidget* const from = QApplication::focusWidget();
        if (!xdotool({QStringLiteral("key"), keys}))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (QApplication::focusWidget() == from && waited.elapsed() < 10000)
            pumpOneMessageWait(20);
        return true;
    };
    ASSERT_TRUE(typeAndPump(QStringLiteral("shift+Tab")));
    EXPECT_EQ(QApplication::focusWidget(), edits[0]) << "Shift+Tab went forward";
    // A plain Tab from edits[0] has to go forward to edits[1], which shows that the Shift of the
    // previous key has not stuck.
    ASSERT_TRUE(typeAndPump(QStringLiteral("Tab")));
    EXPECT_EQ(QApplication::focusWidget(), edits[1]) << "Tab went back";
    window->dialogNavigation = false;
}

TEST(RunWindowXvfb, WindowedRunsAreCentredAndMissingMonitorsNamed)
{
    runChild({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")},
             QStringLiteral("RunWindowXvfbChild.DISABLED_WindowedRunsAreCentredAndMissingMonitorsNamed"), false);
}

TEST(RunWindowXvfbChild, DISABLED_WindowedRunsAreCentredAndMissingMonitorsNamed)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of RunWindowXvfb";
    XvfbRun run;
    // start() has to succeed although the server has no third screen: the missing monitor is
    // noticed only when the window is created.
    ASSERT_TRUE(run.start({0, 2}));
    {
        // Kept in its own block, so that the recorder is gone before the real windows are made.
        testsupport::MessageRecorder recorder;
        auto* window = new RunWindow(0);
        EXPECT_FALSE(window->create());
        // The window never reached attachRunWindow, so the test still owns it.
        delete window;
        EXPECT_TRUE(recorder.texts().contains(QStringLiteral("Required monitor 3 not found on the system.")))
            << recorder.texts().join(QLatin1Char('\n')).toStdString();
    }

    // Full screen: the whole screen, and closing does nothing.
    run.script->monitorsUsed = {0};
    RunWindow* fullScreen = run.prepare();
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_EQ(fullScreen->geometry(), QRect(0, 0, 1920, 1080));
    // QWidget::close() returns false when the window refuses to close.
    EXPECT_FALSE(fullScreen->close());
    EXPECT_TRUE(fullScreen->isVisible());
    EXPECT_FALSE(run.script->abortFlags.any());
    // Both go before the second prepare(), which makes a new input and a new window 0.
    delete DeviceInput::instance();
    delete fullScreen;

    // Windowed, 800 x 600: its client area in the middle of the 1920 x 1080 screen (no window manager,
    // so no frame); closing it quits the run and it stays.
    run.display->setWindowSize(new Expression(nullptr, QStringLiteral("800px"), VTExtent::Px),
                               new Expression(nullptr, QStringLiteral("600px"), VTExtent::Px));
    RunWindow* windowed = run.prepare();
    ASSERT_NE(windowed, nullptr);
    pumpFor(100);
    // (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240.
    EXPECT_EQ(windowed->geometry(), QRect(560, 240, 800, 600));
    EXPECT_EQ(windowed->mapToGlobal(QPoint(0, 0)), QPoint(560, 240));
    EXPECT_FALSE(windowed->close());
    EXPECT_TRUE(windowed->isVisible());
    // Closing the window sets both flags, while the script's quit key sets only abort.
    EXPECT_TRUE(run.script->abortFlags.abort);
    EXPECT_TRUE(run.script->abortFlags.experimentQuit);
}

TEST(RunWindowXvfb, OneWindowOnEachOfTwoScreens)
{
    // Two X screens of different sizes, so a window that lands on the wrong one also has the wrong
    // size.
    runChild({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-screen"),
              QStringLiteral("1"), QStringLiteral("320x240x24")},
             QStringLiteral("RunWindowXvfbChild.DISABLED_OneWindowOnEachOfTwoScreens"), false);
}

TEST(RunWindowXvfbChild, DISABLED_OneWindowOnEachOfTwoScreens)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of RunWindowXvfb";
    XvfbRun run;
    ASSERT_TRUE(run.start({0, 1}));
    ASSERT_EQ(run.display->monitorCount(), 2);
    RunWindow* primary = run.prepare();
    ASSERT_NE(primary, nullptr);
    // prepare() constructs only window 0; the window for the second monitor has to come from the
    // calls it makes.
    ASSERT_EQ(runWindows().size(), 2);
    const QVector<platform::ScreenInfo> screens = platform::ScreenSource::screens();
    ASSERT_EQ(screens.size(), 2);
    for (int monitor = 0; monitor < 2; ++monitor) {
        RunWindow* window = findRunWindow(monitor);
        ASSERT_NE(window, nullptr);
        // windowHandle() is null until a widget has a native window, and the next check
        // dereferences it.
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->screen(), screens.at(monitor).screen.data()) << monitor;
        EXPECT_EQ(window->size(), screens.at(monitor).geometry.size()) << monitor;
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(run.display->isMonitorActive(monitor)) << "the display draws on it";
    }
    // A fixed size next to the comparison with ScreenSource, which would still agree if both were
    // wrong in the same way.
    EXPECT_EQ(findRunWindow(1)->size(), QSize(320, 240));
}

// A run started in a scaled program (a workbench on a high-density screen) still draws one script
// pixel on one device pixel, and its input and controls keep to the same pixels.
TEST(RunWindowXvfb, AScaledProgramRunsInDevicePixels)
{
    // Qt reads QT_SCALE_FACTOR when the application starts, so it has to be in the child's
    // environment; the test body would be too late to set it.
    runChild({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x960x24")},
             QStringLiteral("RunWindowXvfbChild.DISABLED_AScaledProgramRunsInDevicePixels"), true,
             {QStringLiteral("QT_SCALE_FACTOR=2")});
}

TEST(RunWindowXvfbChild, DISABLED_AScaledProgramRunsInDevicePixels)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of RunWindowXvfb";
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "the program is scaled";
    XvfbRun run;
    ASSERT_TRUE(run.start({0}));
    // The run's own sizes stay in device pixels, 1280 x 960, while Qt's window geometry below is
    // half of that, 640 x 480.
    EXPECT_EQ(platform::ScreenSource::screens().at(0).geometry, QRect(0, 0, 1280, 960));
    EXPECT_EQ(run.display->screenWidth(0), 1280);
    EXPECT_EQ(run.display->screenHeight(0), 960);
    RunWindow* window = run.prepare();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(0, 0, 640, 480)) << "the whole screen in Qt's scaled pixels";

    const ColorValue white(nullptr, 0xFFFFFFFFu);
    // The bytes run alpha, blue, green, red from the top, so FF at the low end is red. Read as
    // ARGB it would be blue, and the pixel checks would fail.
    const ColorValue red(nullptr, 0xFF0000FFu);
    ASSERT_TRUE(run.display->fillScreen(white, 0));
    ASSERT_TRUE(run.display->fillBackBufferRect(Rect{100, 100, 200, 100}, red, 0));
    ASSERT_TRUE(run.display->present(1));
    pumpFor(100);
    // Window 0 means the whole screen, so this checks what the server really shows. In RGB32 each
    // pixel reads back with full alpha, as qRgb gives it, and can be compared directly.
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(1280, 960));
    // The rectangle starts at (100, 100) and is 200 x 100, so it covers x 100 to 299 and y 100 to
    // 199. Two opposite corners must be red and the pixels just outside the left, right and bottom
    // edges white. Drawn at Qt's scale it would end elsewhere.
    const struct {
        QPoint at;
        QRgb colour;
    } pixels[] = {{{100, 100}, qRgb(255, 0, 0)}, {{299, 199}, qRgb(255, 0, 0)}, {{99, 150}, qRgb(255, 255, 255)},
                  {{300, 150}, qRgb(255, 255, 255)}, {{150, 200}, qRgb(255, 255, 255)},
                  {{1279, 959}, qRgb(255, 255, 255)}};
    for (const auto& pixel : pixels)
        EXPECT_EQ(shown.pixel(pixel.at), pixel.colour) << pixel.at.x() << "," << pixel.at.y();

    // A control of the script stands on the device pixels it names.
    {
        VTButton button;
        // The rectangle is in device pixels, so 300 x 100 becomes a widget of 150 x 50 at a scale
        // of 2.
        ASSERT_TRUE(button.create(QStringLiteral("Next"), Rect{200, 600, 300, 100}, 1, nullptr, true));
        EXPECT_EQ(platform::toDevicePixels(button.mapToGlobal(QPoint(0, 0))), QPoint(200, 600));
        EXPECT_EQ(button.size(), QSize(150, 50));
    }

    // A click is where the device pixel is.
    window->setCursor(true, true);
    // Drops whatever is queued, so the press found below can only be the one typed next.
    platform::RunThreadQueue::instance().clear();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300"),
                         QStringLiteral("click"), QStringLiteral("1")}));
    std::optional<QueuedMessage> press;
    QElapsedTimer waited;
    waited.start();
    while (!press && waited.elapsed() < 10000) {
        // Qt has to handle the X event before a record of it can appear in the queue, so events
        // are processed before each look.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        press = platform::RunThreadQueue::instance().takeFirstMatching(
            [](const QueuedMessage& record) { return record.message == platform::WM_LBUTTONDOWN; });
    }
    ASSERT_TRUE(press.has_value());
    // In Qt's scaled pixels the same click is at (200, 150); a missing conversion would show here.
    EXPECT_EQ(platform::pointX(press->lParam), 400);
    EXPECT_EQ(platform::pointY(press->lParam), 300);
}

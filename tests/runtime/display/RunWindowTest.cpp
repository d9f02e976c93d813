// The run window on the offscreen platform: the single-run lock across processes, missing monitors,
// the message filter and input hook, the pumps and their waits, the cursor, closing, and the debug
// window.
#include "TestGraphics.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/system/SingleRunLock.h"
#include "platform/system/StandardFolders.h"
#include "platform/ui/GlobalHotKeys.h"
#include "platform/ui/MessageBox.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/VTExtent.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/HotKeys.h"
#include "runtime/input/InputMessage.h"
#include "runtime/display/InstructButton.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTRunWindowCtrlsWnd.h"

#include "support/MessageRecorder.h"

#include "TraceRecorder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vortelan;
using platform::QueuedMessage;
using platform::RunThreadQueue;

namespace {

// Drives run windows through real creation, posted records and synthetic Qt events, then checks
// the message queue, the window list and the Script's flags. The fixture gives each of its tests a
// fresh Script and a display with one screen; createRunWindow then makes the primary for monitor
// 0, and creating it also makes the windows of the other monitors in use. Most tests post a record
// and call a pump by hand, so the effect of each record can be checked separately. The queue
// outlives a test, so the fixture clears it before and after, and the pump tests, which use no
// fixture, clear it themselves.
constexpr char kLockFolderVariable[] = "VORTELAN_TEST_LOCK_FOLDER";

// A payload that counts its end.
std::atomic<int> s_payloadsFreed{0};
struct Counted
{
    explicit Counted(int sender, int index) : sender(sender), index(index) {}
    ~Counted() { ++s_payloadsFreed; }
    // Copying is forbidden so that one destructor call stands for one payload. A copy made on the
    // way through the queue would raise the count without a record having been freed.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int sender;
    int index;
};

// The display, the Script and the run windows of one test.
class RunWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initializeHostSettings(nullptr, nullptr);
        queue().clear();
        script = std::make_unique<Script>();
        // Monitor indexes are zero-based, and 0 is the single screen added below. A test that
        // needs more adds the screens and replaces this list before it calls createRunWindow,
        // because creation is what reads both.
        script->monitorsUsed = {0};
        display = std::make_unique<TestGraphics>();
        display->addScreen(800, 600, 60, 487, 274, 0, 0, true);
    }

    // Runs from the dependents down: device input and windows go while the display and the Script
    // they were made with still exist. Deleting the primary also deletes the other run windows. A
    // test may have deleted the input or the window itself; both lookups then give null and the
    // delete does nothing.
    void TearDown() override
    {
        delete DeviceInput::instance();
        delete primaryRunWindow();
        display.reset();
        script.reset();
        queue().clear();
        // Detaches the recorder a test may have installed. Such a recorder can hold references to
        // the test's local variables, which are gone once the test body has returned.
        platform::setMessageBoxRecorder({});
    }

    static RunThreadQueue& queue() { return RunThreadQueue::instance(); }

    // Made and created as Manager::prepare does.
    RunWindow* createRunWindow()
    {
        auto* window = new RunWindow(0);
        if (window->create())
            return window;
        // A failed create leaves the object with its caller, so it is deleted here and the test
        // gets null. On success the test receives a plain pointer, which TearDown frees through
        // primaryRunWindow unless the test deletes it first.
        delete window;
        return nullptr;
    }

    std::unique_ptr<Script> script;
    std::unique_ptr<TestGraphics> display;
};

// Device input whose keyboard buffer tells what reached it.
class RecordingDeviceInput : public DeviceInput
{
public:
    // Stands in for the keyboard buffer: the signed code is noted as it arrives, and true reports
    // it as accepted. The sign matters, since a negative code is a key release.
    bool insertKeyboardMessage(int signedScanCode) override
    {
        inserted.push_back(signedScanCode);
        return true;
    }
    std::vector<int> inserted;
};

} // namespace

// --- One run at a time ------------------------------------------------------------------------

TEST_F(RunWindowTest, ASecondProcessIsRefusedUntilTheFirstDies)
{
    // The first run: this same test executable, holding a run window until it is killed.
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Hands this process's runtime folder to the child, which makes it its own. Both processes
    // must look for the lock file in the same folder, or they would not compete for it.
    environment.insert(QString::fromLatin1(kLockFolderVariable), platform::runtimeFolder());
    first.setProcessEnvironment(environment);
    // Starts this executable again with a filter that picks the lock holder alone. The second
    // argument is needed because googletest skips tests with the DISABLED_ prefix by default.
    first.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RunWindowLockHolder.DISABLED_HoldsTheScreen"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    // Output may arrive in pieces, so it is collected until the marker is complete. The loop also
    // ends when the child exits or after 30 seconds, so a child that fails to start its run cannot
    // hang the test.
    while (!said.contains("HOLDING") && first.state() == QProcess::Running && waited.elapsed() < 30000) {
        first.waitForReadyRead(1000);
        said += first.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("HOLDING")) << said.toStdString();

    std::vector<platform::MessageBoxRequest> boxes;
    // The recorder answers Ok in place of a real box, which would wait for a click that nobody
    // makes here. It stores each request so the wording, icon and buttons can be compared.
    platform::setMessageBoxRecorder([&boxes](const platform::MessageBoxRequest& request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    auto* second = new RunWindow(0);
    EXPECT_FALSE(second->create());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("A Vortelan Experiment is already running"));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Vortelan Experiment"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(boxes[0].systemModal);
    EXPECT_EQ(boxes[0].parent, nullptr);
    delete second;
    EXPECT_EQ(first.state(), QProcess::Running) << "the first run goes on";

    first.kill(); // SIGKILL: nothing of the first process gets to clean up
    first.waitForFinished(10000);
    // The killed process had no chance to release anything, so this creation succeeds only if the
    // hold on the lock ended with the process. The box count staying at 1 shows that no second
    // warning came up.
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(boxes.size(), 1u);
    const QFileInfo lock(platform::SingleRunLock::pathFor(QStringLiteral("Vortelan-Runwindow-Lock")));
    EXPECT_TRUE(lock.exists());
    // Readable and writable by the owner alone, mode 0600. Qt reports the current user's rights as
    // well as the owner's, and here they are the same person, so the User bits appear beside the
    // Owner bits.
    EXPECT_EQ(lock.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// Plays the first run for the lock test: it takes the lock, prints the marker its parent waits for
// and pumps until it is killed. Started without the environment variable, for instance when
// someone runs the disabled tests by hand, it skips itself instead of holding the lock for a
// minute.
TEST(RunWindowLockHolder, DISABLED_HoldsTheScreen)
{
    const QByteArray folder = qgetenv(kLockFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the first run of RunWindowTest";
    // The parent's runtime folder, where the lock of its runs lives.
    qputenv("XDG_RUNTIME_DIR", folder);
    initializeHostSettings(nullptr, nullptr);
    Script script;
    script.monitorsUsed = {0};
    TestGraphics display;
    display.addScreen(800, 600, 60, 487, 274, 0, 0, true);
    auto* window = new RunWindow(0);
    ASSERT_TRUE(window->create());
    std::printf("HOLDING\n");
    // Standard output is a pipe here and therefore buffered. Without the flush the marker could
    // sit in the buffer while the loop below runs, and the parent would give up after its 30
    // seconds.
    std::fflush(stdout);
    QElapsedTimer held;
    held.start();
    // The 60 second limit lets the child end by itself if its parent goes away without killing it.
    // It is longer than the 30 seconds the parent waits for the marker.
    while (held.elapsed() < 60000)
        pumpOneMessageWait(100);
    delete window;
}

TEST_F(RunWindowTest, AnUnopenableLockFileFailsTheCreation)
{
    const QString path = platform::SingleRunLock::pathFor(QStringLiteral("Vortelan-Runwindow-Lock"));
    const QString elsewhere = platform::runtimeFolder() + QStringLiteral("/planted");
    // Puts a symbolic link where the lock file belongs, pointing to a file that does not exist. An
    // open that followed the link could create that file, which is why its absence is checked at
    // the end. QFile::link fails if the path is taken, so no lock file may be there beforehand.
    ASSERT_TRUE(QFile::link(elsewhere, path));
    testsupport::MessageRecorder recorder;
    EXPECT_EQ(createRunWindow(), nullptr);
    ASSERT_EQ(recorder.texts().size(), 1) << recorder.texts().join(QLatin1Char('\n')).toStdString();
    const QString text = recorder.texts().first();
    // One line: the message's line break is shown as a space.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^System error 40: Too many levels of symbolic links Line \\d+, "
                                                  "File win\\\\RunWindow$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "the link was not followed";
    EXPECT_EQ(primaryRunWindow(), nullptr);
}

// --- Monitors ---------------------------------------------------------------------------------

TEST_F(RunWindowTest, AMissingMonitorIsNamedOneBasedAndNoWindowStays)
{
    // One screen exists, so index 0 is found and index 2 is not; the message counts from one and
    // names monitor 3. A single missing monitor fails the whole creation, including the window for
    // monitor 0.
    script->monitorsUsed = {0, 2};
    testsupport::MessageRecorder recorder;
    EXPECT_EQ(createRunWindow(), nullptr);
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Required monitor 3 not found on the system.")});
    EXPECT_EQ(primaryRunWindow(), nullptr);
    EXPECT_TRUE(runWindows().isEmpty());
    // This flag is not the same as having a run window: it stays set after the primary has been
    // deleted. getNextMessage behaves differently before it is set, as the pump tests show.
    EXPECT_TRUE(runWindowCreated()) << "a primary was constructed once";

    // No display at all: not even monitor 1 exists.
    display.reset();
    recorder.clear();
    script->monitorsUsed = {0};
    EXPECT_EQ(createRunWindow(), nullptr);
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Required monitor 1 not found on the system.")});
}

TEST_F(RunWindowTest, EveryUsedMonitorGetsItsWindowInTheScriptsOrder)
{
    display->addScreen(640, 480, 60, 300, 200, 800, 0);
    display->addScreen(320, 240, 60, 150, 100, 1440, 0);
    // The primary comes first wherever monitor 0 stands in the list, and the others keep the
    // script's order. So {2, 0, 1} gives windows for monitors 0, 2 and 1.
    script->monitorsUsed = {2, 0, 1};
    RunWindow* primary = createRunWindow();
    ASSERT_NE(primary, nullptr);
    ASSERT_EQ(runWindows().size(), 3);
    EXPECT_EQ(runWindows()[0], primary);
    EXPECT_EQ(runWindows()[1]->monitorIndex(), 2);
    EXPECT_EQ(runWindows()[2]->monitorIndex(), 1);
    // The lookup goes by monitor index, not by position in the list: monitor 1 is found at
    // position 2. A monitor without a run window, such as 3, gives null.
    EXPECT_EQ(findRunWindow(1), runWindows()[2]);
    EXPECT_EQ(findRunWindow(3), nullptr);
    EXPECT_EQ(findRunWindowHost(2), runWindows()[1]) << "the display finds it";
    EXPECT_EQ(primary->windowTitle(), QStringLiteral("Vortelan"));
    ASSERT_NE(primary->controlsLayer(), nullptr);
    EXPECT_EQ(primary->controlsLayer()->windowTitle(), QStringLiteral("Vortelan Controls Window 0"));
    EXPECT_EQ(runWindows()[1]->controlsLayer()->windowTitle(), QStringLiteral("Vortelan Controls Window 2"));
    EXPECT_EQ(primary->presenterHost(), primary->controlsLayer());
    EXPECT_TRUE(primary->windowFlags() & Qt::WindowStaysOnTopHint) << "full screen stays on top";
    EXPECT_TRUE(primary->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(primaryWindowRect().toString(), (Rect{0, 0, 800, 600}).toString());

    // Deleting the primary deletes them all.
    delete primary;
    EXPECT_TRUE(runWindows().isEmpty());
    EXPECT_EQ(findRunWindowHost(2), nullptr);
}

TEST_F(RunWindowTest, ClearingTheScreensFillsEachRunWindowsOwnMonitor)
{
    // A display that notes which monitors were filled.
    class FillingGraphics : public TestGraphics
    {
    public:
        bool fillScreen(const ColorValue&, int monitor) override
        {
            filled.push_back(monitor);
            return true;
        }
        std::vector<int> filled;
    };
    // The old display is destroyed before the new one is constructed. A single reset with a new
    // object would build the second while the first still lived, and the first one's destructor
    // would run last.
    display.reset();
    auto* filling = new FillingGraphics;
    display.reset(filling);
    display->addScreen(800, 600, 60, 487, 274, 0, 0, true);
    display->addScreen(640, 480, 60, 300, 200, 800, 0);
    display->addScreen(320, 240, 60, 150, 100, 1440, 0);
    script->monitorsUsed = {0, 2};
    ASSERT_NE(createRunWindow(), nullptr);
    // Forgets presents made while the window was being created, so that the list checked below
    // holds just those of clearAllScreens.
    display->presents.clear();
    clearAllScreens();
    // Monitor 1 exists on the display but is not used by the script, so it is not filled. Filling
    // happens once per run window, while a single present, for monitor 0, shows the result.
    EXPECT_EQ(filling->filled, (std::vector<int>{0, 2}));
    EXPECT_EQ(display->presents, (std::vector<int>{0}));
    EXPECT_EQ(display->recoveries, 0);

    display->presentResult = false;
    clearAllScreens();
    EXPECT_EQ(display->recoveries, 1) << "a failed present is recovered from";
}

// --- Closing, cursor, mouse input -------------------------------------------------------------

TEST_F(RunWindowTest, ClosingQuitsAWindowedRunAndNeverDestroysTheWindow)
{
    RunWindow* fullScreen = createRunWindow();
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_FALSE(fullScreen->isWindowed());
    // QWidget::close returns false when the widget refuses the close event. The window therefore
    // stays visible, and whether the run ends is decided by the abort flags alone.
    EXPECT_FALSE(fullScreen->close());
    EXPECT_TRUE(fullScreen->isVisible());
    EXPECT_FALSE(script->abortFlags.any()) << "full screen: nothing";
    delete fullScreen;

    // The Script owns the expressions.
    display->setWindowSize(new Expression(nullptr, QStringLiteral("400"), VTExtent::Px),
                           new Expression(nullptr, QStringLiteral("300"), VTExtent::Px));
    // The size set on the display before creation is what makes this window a windowed one. The
    // full-screen window was deleted first, so this is again the primary for monitor 0.
    RunWindow* windowed = createRunWindow();
    ASSERT_NE(windowed, nullptr);
    EXPECT_TRUE(windowed->isWindowed());
    EXPECT_FALSE(windowed->windowFlags() & Qt::WindowStaysOnTopHint);
    // The screen is 800 by 600 at the origin, so a 400 by 300 window starts at (800 - 400) / 2 =
    // 200 and (600 - 300) / 2 = 150.
    EXPECT_EQ(windowed->geometry(), QRect(200, 150, 400, 300)) << "centred on monitor 0";
    EXPECT_FALSE(windowed->close());
    EXPECT_TRUE(windowed->isVisible());
    EXPECT_TRUE(script->abortFlags.abort);
    EXPECT_TRUE(script->abortFlags.experimentQuit);
    EXPECT_TRUE(isRunAborted());
}

TEST_F(RunWindowTest, CursorAndMouseInputHoldForEveryRunWindow)
{
    display->addScreen(640, 480, 60, 300, 200, 800, 0);
    script->monitorsUsed = {0, 1};
    RunWindow* primary = createRunWindow();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->cursor().shape(), Qt::ArrowCursor);
    // The first argument switches mouse input, the second the visibility of the cursor. The return
    // value is the visibility before the call: true after creation, then false in the next call.
    // Calling it on the primary changes the other run windows too.
    EXPECT_TRUE(primary->setCursor(false, false)) << "the previous visibility";
    for (RunWindow* window : runWindows())
        EXPECT_EQ(window->cursor().shape(), Qt::BlankCursor) << window->monitorIndex();
    EXPECT_FALSE(primary->setCursor(true, true));
    for (RunWindow* window : runWindows())
        EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor) << window->monitorIndex();
}

TEST_F(RunWindowTest, WithoutMouseInputAClickNeverReachesAControl)
{
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    // Lives on the stack although the controls layer is its parent. It is destroyed when the test
    // body ends, before TearDown deletes the window, and a destroyed QWidget leaves its parent, so
    // it is not deleted a second time.
    QPushButton button(QStringLiteral("Next"), window->controlsLayer());
    button.setGeometry(100, 100, 80, 30);
    button.show();
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);

    window->setCursor(false, true);
    // The click is sent to the native window rather than to the button, so it has to pass the run
    // window's handling first. The point 120, 110 lies inside the button, which starts at 100, 100
    // and is 80 by 30; a missing click is therefore due to the switched-off mouse input.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(120, 110));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(queue().isEmpty()) << "dropped, not queued";

    // On a touch tablet the mouse is never dropped.
    display->isTablet = true;
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(120, 110));
    EXPECT_EQ(clicks.count(), 1);
    display->isTablet = false;
    // The tablet click left its own records. Without this clear, the search below could find that
    // earlier button press instead of the one it means to check.
    queue().clear();

    window->setCursor(true, true);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(120, 110));
    EXPECT_EQ(clicks.count(), 2);
    // The click went on to the button and stays queued, already filtered, for the polls.
    std::optional<QueuedMessage> down = queue().takeFirstInRange(platform::WM_LBUTTONDOWN, platform::WM_LBUTTONDOWN);
    ASSERT_TRUE(down.has_value());
    EXPECT_TRUE(down->filtered);
    EXPECT_EQ(down->window, 0);
    // The record holds the position in the run window. Relative to the button the same point would
    // be 20, 10.
    EXPECT_EQ(platform::pointX(down->lParam), 120);
    EXPECT_EQ(platform::pointY(down->lParam), 110);
    EXPECT_EQ(down->wParam & platform::MK_LBUTTON, platform::MK_LBUTTON);
    EXPECT_TRUE(queue().containsRange(platform::WM_LBUTTONUP, platform::WM_LBUTTONUP));
}

TEST_F(RunWindowTest, PointerMovesWaitOneAtATime)
{
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    window->setCursor(true, true);
    // Makes five moves, at x = 10, 20, 30, 40 and 50, with no pump between them. A new move
    // replaces the one still waiting, so draining the queue afterwards must give one record, not
    // five.
    for (int x = 10; x < 60; x += 10)
        QTest::mouseMove(window->windowHandle(), QPoint(x, 20));
    std::vector<int> moves;
    while (std::optional<QueuedMessage> move = queue().takeFirstInRange(platform::WM_MOUSEMOVE, platform::WM_MOUSEMOVE))
        moves.push_back(platform::pointX(move->lParam));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], 50) << "the latest position";
}

// --- The filter and the input hook ------------------------------------------------------------

TEST_F(RunWindowTest, TheWindowsKeysNeverReachTheRun)
{
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    QLineEdit edit(window->controlsLayer());
    edit.show();
    // Key events go to the focus widget of the active window. Without the activation and the focus
    // the edit would not receive the A below, and its unchanged text would prove nothing about the
    // Windows keys.
    QApplication::setActiveWindow(window);
    edit.setFocus();
    QWindow* handle = window->windowHandle();

    TraceRecorder traces;
    QTest::keyClick(handle, Qt::Key_A);
    EXPECT_EQ(edit.text(), QStringLiteral("a"));
    std::optional<QueuedMessage> down = queue().takeFirst();
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->message, platform::WM_KEYDOWN);
    EXPECT_EQ(down->wParam, unsigned('A'));
    EXPECT_TRUE(down->filtered);
    // Drops what is left of the A, such as its key release, so that the empty queue checked below
    // speaks for the two Windows keys alone.
    queue().clear();

    QTest::keyClick(handle, Qt::Key_Super_L);
    QTest::keyClick(handle, Qt::Key_Super_R);
    EXPECT_EQ(edit.text(), QStringLiteral("a"));
    EXPECT_TRUE(queue().isEmpty());
    // 256 is WM_KEYDOWN and 257 is WM_KEYUP; 5b and 5c are the virtual key codes of the left and
    // right Windows keys. The two checks together cover a press of one key and a release of the
    // other.
    EXPECT_TRUE(traces.lines().contains(QStringLiteral("preProcessMessage filtering message 256 vkCode=5b")))
        << traces.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(traces.lines().contains(QStringLiteral("preProcessMessage filtering message 257 vkCode=5c")));

    // A key record posted from elsewhere is filtered when a pump takes it.
    queue().post(platform::WM_KEYDOWN, 0x5B);
    EXPECT_TRUE(pumpOneMessage()) << "consumed";
    QueuedMessage taken;
    queue().post(platform::WM_KEYUP, 0x5B);
    // False does not mean that the queue was empty: the record was taken, but the filter consumed
    // it, so there is nothing for the caller to handle.
    EXPECT_FALSE(getNextMessage(taken, 0)) << "taken and consumed";
    EXPECT_TRUE(queue().isEmpty());
}

TEST_F(RunWindowTest, TabMovesBetweenControlsWhileDialogNavigationIsOn)
{
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    QLineEdit first(window->controlsLayer());
    QLineEdit second(window->controlsLayer());
    first.show();
    second.show();
    QApplication::setActiveWindow(window);
    first.setFocus();
    // With navigation on, Tab moves the focus and is not handed to the run as a key. Qt's default
    // tab order follows creation, so second comes after first.
    window->dialogNavigation = true;
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &second);
    EXPECT_FALSE(queue().containsRange(platform::WM_KEYDOWN, platform::WM_KEYUP)) << "the Tab was the navigation's";
    // The private messages never go to the navigation.
    queue().post(WM_KEYBOARD_INSERT, 0x09);
    QueuedMessage taken;
    EXPECT_TRUE(getNextMessage(taken, 0));
    EXPECT_EQ(taken.message, std::uint32_t(WM_KEYBOARD_INSERT));
}

TEST_F(RunWindowTest, TheHookTakesTheResponderAndKeyboardMessagesAndPassesPointersAndGaze)
{
    display->addScreen(640, 480, 60, 300, 200, 800, 0);
    script->monitorsUsed = {0, 1};
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    // The pointer is not deleted in this test: constructing the object makes it
    // DeviceInput::instance(), which TearDown deletes. That registration is also how the hook
    // finds it.
    auto* input = new RecordingDeviceInput;
    window->setCursor(true, true);

    // A key of the response keyboard goes to the keyboard buffer: -30 is the release of key 30.
    ASSERT_TRUE(postKeyboardInsert(-30));
    EXPECT_TRUE(pumpOneMessage()) << "consumed";
    ASSERT_EQ(input->inserted, std::vector<int>{-30});
    // The signed code travels as an unsigned wParam. Casting -30 through intptr_t keeps its sign
    // bits, and insertedKey turns them back into scan code 30 with down set to false.
    EXPECT_EQ(insertedKey(platform::MessageWParam(std::intptr_t(input->inserted[0]))).scanCode, 30);
    EXPECT_FALSE(insertedKey(platform::MessageWParam(std::intptr_t(input->inserted[0]))).down);

    // A pointer record for the run window of monitor 1 passes and makes 1 the last pointer monitor.
    lastPointerMonitor = 0;
    queue().post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::makeLParam(5, 6), nullptr, 1);
    EXPECT_FALSE(pumpOneMessage()) << "not consumed";
    EXPECT_EQ(lastPointerMonitor, 1);
    // A drag and drop record counts as a pointer record too. It passes the hook, and its last
    // argument, monitor 0, becomes the last pointer monitor.
    ASSERT_TRUE(postDragDrop(nullptr, 1, 2, 0));
    EXPECT_FALSE(pumpOneMessage());
    EXPECT_EQ(lastPointerMonitor, 0);
    // Without mouse input it is dropped before any window sees it.
    window->setCursor(false, true);
    queue().post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::makeLParam(5, 6), nullptr, 1);
    EXPECT_TRUE(pumpOneMessage());
    // The dropped record was meant for monitor 1. The value staying at 0 shows that a refused
    // pointer record does not change the last pointer monitor either.
    EXPECT_EQ(lastPointerMonitor, 0);

    // A gaze sample passes the hook, its sample already freed.
    EYETRACKERMSG sample;
    ASSERT_TRUE(postGazeSample(sample));
    QueuedMessage taken;
    ASSERT_TRUE(getNextMessage(taken, 0));
    EXPECT_EQ(taken.message, std::uint32_t(WM_EYETRACKER_SAMPLE));
    EXPECT_EQ(gazeSample(taken), nullptr);

    // The responder's messages are consumed; WM_MONKEY_MOUSE frees the response.
    testsupport::MessageRecorder recorder;
    auto response = std::make_shared<SimulatedResponse>();
    response->targetType = SimulatedResponse::surveyPageType;
    // A weak pointer watches the response without keeping it alive. The strong one is moved into
    // the post, so from then on the response lives as long as the queue and the hook hold it. One
    // post puts two records in the queue, and the second pump is the one that ends its life.
    std::weak_ptr<SimulatedResponse> alive = response;
    ASSERT_TRUE(postSimulatedResponse(std::move(response)));
    EXPECT_TRUE(pumpOneMessage()) << "WM_MONKEY_CONTROL";
    EXPECT_FALSE(alive.expired()) << "kept for its WM_MONKEY_MOUSE";
    EXPECT_TRUE(pumpOneMessage()) << "WM_MONKEY_MOUSE";
    EXPECT_TRUE(alive.expired());
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("Vortelan Error: applySimulatedInput(-1) failed")))
        << "a response for no device kind reaches the device layer and is refused there";
    queue().post(WM_MONKEY_MOUSE);
    EXPECT_TRUE(pumpOneMessage()) << "without a response still consumed";

    // Unknown numbers and thread messages dispatch to nothing.
    queue().post(platform::WM_USER + 500, 1, 2);
    EXPECT_FALSE(pumpOneMessage());
    EXPECT_TRUE(queue().isEmpty());
}

TEST_F(RunWindowTest, AnInsertedKeyReachesTheKeyboardBuffer)
{
    ASSERT_NE(createRunWindow(), nullptr);
    // Uses the real keyboard buffer instead of the recording one, so the code makes the full trip
    // from post to poll. The test does not call initialize, and the empty recorder shows that
    // inserting and polling report no error without it.
    auto* input = new DeviceInput;
    testsupport::MessageRecorder recorder;
    ASSERT_TRUE(postKeyboardInsert(57));
    EXPECT_TRUE(pumpOneMessage());
    std::int32_t code = 0;
    EXPECT_TRUE(input->pollKeyboard(0, code));
    EXPECT_EQ(code, 57);
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(RunWindowTest, DeletingThePrimaryDropsWhatIsStillQueued)
{
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    // The counter is shared by several tests, so each one that uses it starts from zero.
    s_payloadsFreed = 0;
    // The queued record owns its payload, so dropping the record must run the destructor once. The
    // second record has no payload and adds nothing to the count.
    queue().post(WM_MONKEY_MOUSE, 0, 0, platform::makePayload<Counted>(0, 0));
    queue().post(WM_LIKERT_BUTTON, 3);
    delete window;
    EXPECT_TRUE(queue().isEmpty());
    EXPECT_EQ(s_payloadsFreed, 1);
}

// --- Pumps ------------------------------------------------------------------------------------

// How soon the wait wakes is bench_input_latency's figure; here it only has to wake on the
// post rather than at the end of its budget, which a busy machine cannot blur.
TEST(RunWindowPumps, AWaitEndsOnAPostFromAnotherThreadNotAtItsBudget)
{
    RunThreadQueue& queue = RunThreadQueue::instance();
    queue.clear();
    for (int round = 0; round < 20; ++round) {
        std::atomic<std::int64_t> postedAt{0};
        std::thread poster([&postedAt] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The time is taken before the post. In the other order the waiting thread could wake
            // and read its clock first, and the difference would come out negative although the
            // wait was right.
            postedAt = platform::clockTicks();
            RunThreadQueue::instance().post(WM_LIKERT_BUTTON, 7);
        });
        EXPECT_FALSE(pumpOneMessageWait(10000));
        const std::int64_t returnedAt = platform::clockTicks();
        poster.join();
        // Converts ticks to milliseconds: at 10,000,000 ticks a second, a difference of 5,000
        // ticks is 0.5 ms. The limit of 1000 ms is far below the 10000 ms budget, so a wait that
        // ran to its end cannot pass.
        const double ms = double(returnedAt - postedAt) * 1000.0 / double(platform::clockFrequency());
        EXPECT_GE(ms, 0.0) << "round " << round << ": the wait ended before the post";
        EXPECT_LT(ms, 1000.0) << "round " << round;
        EXPECT_EQ(queue.size(), 1) << "the wait took nothing";
        EXPECT_FALSE(pumpOneMessage());
        EXPECT_TRUE(queue.isEmpty()) << "the next pump took it";
    }
}

TEST(RunWindowPumps, NegativeAndSubMillisecondWaitsReturnAtOnce)
{
    RunThreadQueue::instance().clear();
    // With nothing queued and nobody posting, a wait that blocked for a record would never return.
    for (double ms : {-1.0, -0.5, 0.0, 0.1, 0.9})
        EXPECT_FALSE(pumpOneMessageWait(ms)) << ms;
    // A wait that runs out takes what is there then; here nothing.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(pumpOneMessageWait(30));
    // QElapsedTimer::elapsed counts whole milliseconds, so one is allowed for rounding. The upper
    // limit is wide to tolerate a busy machine.
    EXPECT_GE(timer.elapsed(), 29);
    EXPECT_LT(timer.elapsed(), 500);
}

TEST(RunWindowPumps, BeforeAnyRunWindowGetNextMessageWaitsForARecord)
{
    RunThreadQueue& queue = RunThreadQueue::instance();
    queue.clear();
    // The flag stays set once a primary has been constructed, so this test needs a process in
    // which no earlier test made a run window.
    ASSERT_FALSE(runWindowCreated());
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RunThreadQueue::instance().post(WM_INSTRUCT_BUTTON, 5001);
    });
    QElapsedTimer timer;
    timer.start();
    QueuedMessage message;
    EXPECT_TRUE(getNextMessage(message, 0)) << "the budget does not apply yet";
    poster.join();
    // The timer starts after the thread does, so part of its 20 ms sleep may already have passed.
    // 15 leaves room for that and still shows that the call waited despite a budget of 0.
    EXPECT_GE(timer.elapsed(), 15);
    EXPECT_EQ(message.message, std::uint32_t(WM_INSTRUCT_BUTTON));
    EXPECT_EQ(message.wParam, 5001u);
}

TEST(RunWindowPumps, ManySendersArriveInOrderAndEveryPayloadIsFreed)
{
    RunThreadQueue& queue = RunThreadQueue::instance();
    queue.clear();
    s_payloadsFreed = 0;
    constexpr int senders = 4;
    constexpr int posts = 10000;
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([sender] {
            for (int i = 0; i < posts; ++i)
                RunThreadQueue::instance().post(WM_NAVIGATION_BUTTON, platform::MessageWParam(sender), i,
                                                platform::makePayload<Counted>(sender, i));
        });
    }
    // Holds the index expected next from each sender. Records of different senders may interleave
    // freely; just the order within one sender is checked. If sender 2 has delivered index 0,
    // next[2] is 1 and its next record must carry 1.
    int next[senders] = {0, 0, 0, 0};
    bool inOrder = true;
    for (int taken = 0; taken < senders * posts; ++taken) {
        // Declared inside the loop so that each record is destroyed, and its payload freed, before
        // the next is taken. This is why the count can be complete, at 4 * 10000 = 40000, when the
        // test reads it.
        QueuedMessage message;
        // False only when the wait woke without a record for this call; the next call takes it.
        while (!getNextMessage(message, 1000)) {
        }
        const Counted* counted = message.payloadAs<Counted>();
        if (!counted) {
            inOrder = false;
            continue;
        }
        inOrder = inOrder && counted->index == next[counted->sender] && message.lParam == counted->index;
        next[counted->sender] = counted->index + 1;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(s_payloadsFreed, senders * posts);
}

// --- Hot keys and the debug window ------------------------------------------------------------

namespace {
int s_debugCalls = 0;
bool s_debugThrows = false;
RunWindow* s_debugWindow = nullptr;
void debugCallback(RunWindow* window, Script*)
{
    // Counted before the possible throw, so a call that fails is seen as well.
    ++s_debugCalls;
    s_debugWindow = window;
    if (s_debugThrows)
        throw std::runtime_error("no debug window today");
}
} // namespace

TEST_F(RunWindowTest, CtrlDOpensTheDebugWindowEvenAfterACallbackThrew)
{
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    auto* input = new DeviceInput;
    ASSERT_TRUE(input->initialize());
    RuntimeHost::debugCallback = &debugCallback;
    s_debugCalls = 0;
    s_debugThrows = true;
    testsupport::MessageRecorder recorder;
    // Laid out as in a WM_HOTKEY message: the modifiers in the low word and the key code in the
    // high word. The modifier value 2 is Ctrl.
    const platform::MessageLParam ctrlD = platform::makeLParam(2, 'D');

    queue().post(platform::WM_HOTKEY, ctrlDHotKey(), ctrlD);
    EXPECT_FALSE(pumpOneMessage()) << "the debug window ends no wait";
    EXPECT_EQ(s_debugCalls, 1);
    EXPECT_EQ(s_debugWindow, window);
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Attempt to show debug window failed.")});
    // The exception must not leave the debug window marked as open. The second post then shows
    // that the same hot key calls the callback again.
    EXPECT_FALSE(Property::isDebugWindowOpen());

    s_debugThrows = false;
    queue().post(platform::WM_HOTKEY, ctrlDHotKey(), ctrlD);
    EXPECT_FALSE(pumpOneMessage());
    EXPECT_EQ(s_debugCalls, 2) << "called again";
    EXPECT_FALSE(script->abortFlags.any());

    // Property assignments still take effect.
    script->registerProperties();
    Property* property = script->findProperty(QStringLiteral("script.groupassignmentcode"), nullptr);
    ASSERT_NE(property, nullptr);
    property->setValue(ExpressionValue(std::int64_t(5)));
    EXPECT_EQ(script->groupCode, 5);
    // The callback is global to the process and points to a function of this file, so it is taken
    // away again before other tests run.
    RuntimeHost::debugCallback = nullptr;
}

TEST_F(RunWindowTest, BuiltinHotKeysSetTheirFlagsOnlyWithTheirExactModifiers)
{
    ASSERT_NE(createRunWindow(), nullptr);
    auto* input = new DeviceInput;
    ASSERT_TRUE(input->initialize());
    ASSERT_NE(ctrlQHotKey(), 0);
    // Adding the name again must give the same number, which ties the hot key's id to its atom.
    // The delete that follows pairs with this extra add, so the registration made by initialize
    // keeps its own.
    EXPECT_EQ(platform::globalAddAtom(QString::fromLatin1(ctrlQHotKeyName)), ctrlQHotKey());
    platform::globalDeleteAtom(ctrlQHotKey());

    const struct {
        std::uint16_t id;
        unsigned modifiers;
        char key;
        bool taken;
        // A pointer to member lets one loop check whichever flag a row names. Rows that must be
        // refused carry null, and the loop then checks through any() that no flag was set.
        bool Script::AbortFlags::*flag;
    } cases[] = {
        {ctrlQHotKey(), 2, 'Q', true, &Script::AbortFlags::experimentQuit},
        {ctrlBHotKey(), 2, 'B', true, &Script::AbortFlags::blockQuit},
        {ctrlBHotKey(), 6, 'B', false, nullptr}, // Ctrl+Shift+B
        {ctrlQHotKey(), 2, 'B', false, nullptr}, // another key under the Ctrl+Q id
        {ctrlBHotKey(), 2, 'Q', false, nullptr},
        {0xC0FF, 2, 'Q', false, nullptr},
    };
    for (const auto& c : cases) {
        script->abortFlags.clear();
        const platform::MessageLParam keys = platform::makeLParam(int(c.modifiers), c.key);
        // The id alone is not enough: the modifiers and the key in lParam must match as well.
        // Ctrl+Shift is 2 + 4 = 6, so it is refused under the Ctrl+B id, and so is B under the
        // Ctrl+Q id.
        EXPECT_EQ(processHotKey(c.id, keys), c.taken) << c.key << c.modifiers;
        EXPECT_EQ(script->abortFlags.any(), c.taken);
        if (c.flag) {
            EXPECT_TRUE(script->abortFlags.*c.flag);
        }
        script->abortFlags.clear();
        EXPECT_EQ(isAbortMessage(platform::WM_HOTKEY, c.id, keys), c.taken);
        // The flags are cleared before each check because a flag that is already set makes
        // isAbortMessage return true for whatever message it gets. Without this, the WM_USER check
        // would fail after an accepted hot key.
        script->abortFlags.clear();
        EXPECT_FALSE(isAbortMessage(platform::WM_USER, c.id, keys));
    }
    script->abortFlags.trialQuit = true;
    EXPECT_TRUE(isAbortMessage(platform::WM_NULL, 0, 0)) << "a set flag is an abort whatever the message";

    // A pumped Ctrl+Q ends a wait at once; later hot keys are left alone while a flag is set.
    script->abortFlags.clear();
    queue().post(platform::WM_HOTKEY, ctrlQHotKey(), platform::makeLParam(2, 'Q'));
    queue().post(platform::WM_HOTKEY, ctrlBHotKey(), platform::makeLParam(2, 'B'));
    EXPECT_TRUE(pumpOneMessageWait(1000));
    EXPECT_TRUE(isRunAborted());
    EXPECT_FALSE(pumpOneMessageWait(1000));
    EXPECT_FALSE(script->abortFlags.blockQuit);

    // Deleted here rather than in TearDown so the test can see the ids return to 0 and the key
    // combination become free again.
    delete input;
    EXPECT_EQ(ctrlQHotKey(), 0);
    EXPECT_EQ(platform::hotKeyFor(2, 'Q'), 0) << "unregistered with device input";
}

TEST_F(RunWindowTest, ButtonsSitInThePrimarysControlsLayerAndGiveItTheKeysBack)
{
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    InstructButton button;
    ASSERT_TRUE(button.create(QStringLiteral("Next"), Rect{20, 20, 80, 40}, 5001, nullptr, true));
    EXPECT_EQ(button.parentWidget(), window->controlsLayer());
    QApplication::setActiveWindow(window);
    button.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &button);
    QTest::keyClick(&button, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), window);

    // While the run is being cut short, any event of the button posts its click.
    script->abortFlags.skip = true;
    // The kind of event does not matter here, and this one is no click or key press. sendEvent
    // delivers it before returning, so the click it causes is already in the queue on the next
    // line.
    QEvent nudge(QEvent::UpdateRequest);
    QApplication::sendEvent(&button, &nudge);
    std::optional<QueuedMessage> click = queue().takeFirstInRange(WM_INSTRUCT_BUTTON, WM_INSTRUCT_BUTTON);
    ASSERT_TRUE(click.has_value());
    EXPECT_EQ(click->wParam, 5001u);
}

TEST_F(RunWindowTest, ControlsTakeTheRunsColoursWhenPolished)
{
    ColorValue grey(nullptr, 0xFF808080u);
    // The Script keeps a plain pointer to a local variable. It is set before the window is created
    // and reset at the end of the test, because the Script lives on until TearDown, when the
    // colour is gone.
    script->screenColor = &grey;
    RunWindow* window = createRunWindow();
    ASSERT_NE(window, nullptr);
    auto* label = new QLabel(QStringLiteral("How sure are you?"), window->controlsLayer());
    auto* edit = new QLineEdit(window->controlsLayer());
    // Qt polishes a widget before it is first shown, and that is when the run's colours are
    // applied. The palettes can therefore be checked only after the show calls.
    label->show();
    edit->show();
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_FALSE(label->autoFillBackground()) << "drawn on the frame below";
    EXPECT_NE(edit->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80)) << "edits keep their own";
    // A button's label takes its item's colour; its circle's face and mark stay the platform's.
    auto* radio = new QRadioButton(QStringLiteral("Sure"));
    // The colour property is set while the button has no parent and has not been shown. It has to
    // be in place before polishing, which is when it is read.
    radio->setProperty(RunWindow::controlTextColorProperty, QColor(Qt::white));
    radio->setParent(window->controlsLayer());
    radio->show();
    EXPECT_EQ(radio->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(radio->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(radio->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
    script->screenColor = nullptr;
}

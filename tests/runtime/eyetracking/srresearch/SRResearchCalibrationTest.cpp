// Calibration: the library's own display and its settings, the calibration window with the script's
// target, its keys for the library and its sounds, and the ways a calibration ends.
#include "EyeLinkPluginFixture.h"

#include "runtime/eyetracking/srresearch/CalibrationWindow.h"

#include "support/DiskAudio.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace {

using eyelinktest::EyeLinkPluginTest;
using srresearch::CalibrationWindow;

// Runs calibrations against a simulated tracker whose set-up steps are scripted in the [setup]
// section, then checks the call log, the host's messages and the window. Without a target file the
// library's own display is used; with one, the plug-in opens a CalibrationWindow and runs the
// set-up on a second thread. calibrate() blocks until the calibration ends, so key presses come
// from timers started before the call. Target files go into the folder made by start(), which
// therefore has to run first. Whether the window waits for a user depends on
// VORTELAN_NONINTERACTIVE, which InteractiveScope switches.
class EyeLinkCalibrationTest : public EyeLinkPluginTest
{
protected:
    QString target(const QString& name = QStringLiteral("target.png"))
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = folder.filePath(name);
        image.save(path, "PNG");
        return path;
    }
};

// Someone at the keyboard: the window runs its loop. The variable comes back at the end of the scope.
class InteractiveScope
{
public:
    InteractiveScope() { qputenv("VORTELAN_NONINTERACTIVE", "0"); }
    // Sets a fixed "1" and not a saved value, since the other tests here count on a window that
    // does not wait.
    ~InteractiveScope() { qputenv("VORTELAN_NONINTERACTIVE", "1"); }
};

// Passing no target selects the library's display. A result other than 0 does not fail
// calibrate(), it only produces a warning. Results 1 and 27 have texts of their own although the
// simulation supplies a message in each case; for -1 the message "lost the pupil" is used.
TEST_F(EyeLinkCalibrationTest, TheLibraryDisplayIsSetUpFromTheDisplayAndItsResultReported)
{
    const struct
    {
        const char* result;
        QString warning;
    } cases[] = {
        {"0", QString()},
        {"1", QStringLiteral("3 Calibration exited with return code 1: Poor calibration results.")},
        {"27", QStringLiteral("3 Calibration exited with return code 27: ESC key aborted the operation.")},
        {"-1", QStringLiteral("3 Calibration exited with return code -1: lost the pupil.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // The host outlives the cases and takeMessages() returns a copy without emptying the list,
        // so the previous warning has to be removed here.
        host.messages.clear();
        // The result also names the folder, as in "r27", which gives each case a call log of its
        // own.
        start(QByteArray("[display]\nwidth = 400\nheight = 300\n[calibration]\nmessage = lost the pupil\nresult = ") + c.result + "\n",
              QStringLiteral("S"), QStringLiteral("r") + QString::fromLatin1(c.result));
        ASSERT_TRUE(plugin->calibrate(nullptr));
        const QStringList commands = commandsSent();
        // Connecting sends commands of its own, so the comparison starts at the first one that
        // belongs to the display. The coordinates name the last pixel: a width of 400 and a height
        // of 300 give 399 and 299.
        const int first = int(commands.indexOf(QStringLiteral("screen_pixel_coords = 0 0 399 299")));
        ASSERT_GE(first, 0);
        EXPECT_EQ(commands.mid(first), QStringList({"screen_pixel_coords = 0 0 399 299", "calibration_type = HV9",
                                                    "generate_default_targets = YES"}));
        EXPECT_EQ(messagesSent(), QStringList({"display_coords 0 0 399 299", "framerate 60.00 Hz."}));
        const QStringList log = calls();
        // Checks that each call was made with these arguments, not in which order.
        for (const char* call : {"init_expt_graphics(NULL, NULL) = 0", "setTargetSize(6, 2) = 0",
                                 "setCalibrationColours(0x111111, 0xffffff) = 0",
                                 "setCalibrationSounds(\"\", \"\", \"\") = 0",
                                 "setDriftCorrectSounds(\"\", \"off\", \"off\") = 0", "do_tracker_setup() = 0",
                                 "closeExptGraphics() = 0"})
            EXPECT_TRUE(log.contains(QString::fromLatin1(call))) << call;
        // The leading 3 is the message type, which the recording host puts in front of the text.
        const QStringList messages = host.takeMessages();
        if (c.warning.isEmpty())
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_EQ(messages, QStringList({c.warning}));
    }
}

// The mode is recognised whatever its case but sent on as typed. With a target file the
// coordinates come from the primary screen and not from the tracker's display, as the expected
// text is built from its geometry.
TEST_F(EyeLinkCalibrationTest, SkipSendsOnlyTheDisplayCommandsAndACapitalSuffixIsRefused)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QString coords = QStringLiteral("0 0 %1 %2").arg(screen->geometry().width() - 1).arg(screen->geometry().height() - 1);

    start("", QStringLiteral("S"), QStringLiteral("skip"));
    ASSERT_TRUE(plugin->setAttributeValue("calibrationmode", "sKiP"));
    ASSERT_TRUE(plugin->calibrate(target().toUtf8().constData()));
    EXPECT_EQ(commandsSent().mid(commandsSent().indexOf(QStringLiteral("screen_pixel_coords = ") + coords)),
              QStringList({QStringLiteral("screen_pixel_coords = ") + coords, "calibration_type = sKiP",
                           "generate_default_targets = YES"}));
    EXPECT_EQ(messagesSent(), QStringList({QStringLiteral("display_coords ") + coords}));
    EXPECT_FALSE(hasCall(QStringLiteral("do_tracker_setup")));

    start("", QStringLiteral("S"), QStringLiteral("gif"));
    // The file holds PNG data whatever it is called, so the refusal rests on the name.
    EXPECT_FALSE(plugin->calibrate(target(QStringLiteral("target.GIF")).toUtf8().constData()));
    // Nothing cleared the list since the start of the test, so a single entry also shows that the
    // skipped calibration reported nothing.
    EXPECT_EQ(host.takeMessages(), QStringList({"5 Invalid target stimulus file [function doCalibration]"}));
    EXPECT_EQ(CalibrationWindow::current(), nullptr);
}

// Uses the window directly, without a set-up running, so placement, key conversion and the key
// queue can be checked one by one.
TEST_F(EyeLinkCalibrationTest, TheTargetIsCentredOnThePointAndKeysAreQueuedForTheLibrary)
{
    start("");
    CalibrationWindow window(plugin.get());
    // Without someone at the keyboard the window never waits: it loads the target, then cancels.
    EXPECT_FALSE(window.doCalibration(target()));
    window.drawCalibrationTarget(400, 300);
    // The target is 32 pixels wide and high, so its corner lies 16 before the point: 400 - 16 =
    // 384 and 300 - 16 = 284.
    EXPECT_EQ(window.targetRect(), QRect(384, 284, 32, 32));

    // A key with text is passed as its character, so the A key gives 97 or 65 depending on the
    // text and not on the Qt key. Keys without text have codes of their own, and one without
    // either, such as F11, becomes 0. Modifiers held together are combined into one number.
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        int code;
        int modifierBits;
    } cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", 27, 0},
        {Qt::Key_Left, Qt::NoModifier, "", 0x4B00, 0},
        {Qt::Key_F10, Qt::NoModifier, "", 0x4400, 0},
        {Qt::Key_F11, Qt::NoModifier, "", 0, 0},
        {Qt::Key_A, Qt::NoModifier, "a", 97, 0},
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, "A", 65, 0x41},
        {Qt::Key_5, Qt::KeypadModifier | Qt::AltModifier, "5", 53, 0x1100},
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        // Converts only and queues nothing, so the queue is still empty when the two events below
        // are sent.
        const platform::eyelink::InputEvent input = CalibrationWindow::inputEventOf(&event, true);
        EXPECT_EQ(input.key, c.code) << c.key;
        EXPECT_EQ(input.modifier, c.modifierBits) << c.key;
        EXPECT_EQ(input.type, 1);
    }

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // sendEvent delivers straight to the window, which needs neither to be active nor shown for
    // this.
    QCoreApplication::sendEvent(&window, &press);
    QCoreApplication::sendEvent(&window, &release);
    platform::eyelink::InputEvent taken;
    ASSERT_EQ(window.getInputKey(&taken), 1);
    EXPECT_EQ(taken.key, 97);
    EXPECT_EQ(taken.state, 1);
    ASSERT_EQ(window.getInputKey(&taken), 1);
    EXPECT_EQ(taken.state, 0);
    // Press and release came out in the order they went in; 0 now reports an empty queue.
    EXPECT_EQ(window.getInputKey(&taken), 0);
}

TEST_F(EyeLinkCalibrationTest, AWindowCalibrationPassesKeysAndPlaysItsSoundsFromAPrivateFolder)
{
    InteractiveScope interactive;
    testsupport::DiskAudio audio;
    // The set-up waits for two key events, one for the press and one for the release, and then
    // stays open for another 200 ms before the display closes.
    start("[setup]\ncall = setup_cal_display\ncall = draw_cal_target 400 300\ncall = cal_target_beep\n"
          "call = wait_key\ncall = wait_key\ncall = sleep 200\ncall = exit_cal_display\n");
    QString soundFolder;
    QFile::Permissions permissions;
    // Fires inside calibrate(), whose event loop runs while the set-up waits for its keys. The
    // sound folder has to be read here, as it is gone once the call returns.
    QTimer::singleShot(300, [&] {
        CalibrationWindow* window = CalibrationWindow::current();
        ASSERT_NE(window, nullptr);
        soundFolder = window->soundFolder();
        permissions = QFileInfo(soundFolder).permissions();
        QTest::keyPress(window, Qt::Key_A, Qt::NoModifier);
        QTest::keyRelease(window, Qt::Key_A, Qt::NoModifier);
    });
    EXPECT_TRUE(plugin->calibrate(target().toUtf8().constData()));

    const QStringList log = calls();
    EXPECT_TRUE(log.contains(QStringLiteral("get_input_key(key 97, state 1, modifier 0) = 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("get_input_key(key 97, state 0, modifier 0) = 1")));
    // An empty path would mean that the timer found no window, and the check that the folder no
    // longer exists would then pass without proving anything.
    ASSERT_FALSE(soundFolder.isEmpty());
    // Qt reports the owner's rights twice, as owner and as current user. Equality rules out any
    // right for the group or others.
    EXPECT_EQ(permissions, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_FALSE(QFileInfo::exists(soundFolder));
    const std::vector<std::int16_t> samples = audio.samples();
    // One sample above 1000 is enough to tell the beep from silence; its exact shape is not
    // checked.
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return std::abs(s) > 1000; }));
    EXPECT_EQ(CalibrationWindow::current(), nullptr);
}

// The script ends in a wait with no key meant for it, so it can finish only if the shortcut makes
// the plug-in call exit_calibration.
TEST_F(EyeLinkCalibrationTest, CtrlQEndsTheSetUpAndFailsTheCalibration)
{
    InteractiveScope interactive;
    start("[setup]\ncall = setup_cal_display\ncall = draw_cal_target 400 300\ncall = wait_key\n");
    QTimer::singleShot(300, [] {
        CalibrationWindow* window = CalibrationWindow::current();
        ASSERT_NE(window, nullptr);
        // A shortcut fires only in an active window, so the key has to wait until activation has
        // taken effect.
        window->activateWindow();
        // Not an ASSERT: without the key the set-up would wait for ever.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 2000));
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    });
    EXPECT_FALSE(plugin->calibrate(target().toUtf8().constData()));
    EXPECT_TRUE(hasCall(QStringLiteral("exit_calibration()")));
    EXPECT_TRUE(hasCall(QStringLiteral("end do_tracker_setup()")));
    // The shortcut takes the key: the library may see Control alone, never the Q.
    EXPECT_FALSE(hasCall(QStringLiteral("get_input_key(key 113")));
    // Control with Q can also arrive as the control character 17, so that form is ruled out beside
    // the plain letter, 113.
    EXPECT_FALSE(hasCall(QStringLiteral("get_input_key(key 17,")));
}

} // namespace

namespace {

// A set-up that does not end when told: the thread is left running (never terminated), the user is
// told, and no further calibration starts while it runs.
TEST_F(EyeLinkCalibrationTest, ASetUpThatWillNotEndRefusesLaterCalibrations)
{
    const int previous = srresearch::SRResearchEyeTracker::threadJoinTimeoutMs;
    // Far below the 1500 ms the set-up sleeps, so the wait for the thread gives up while the
    // set-up is still running. The value is static and has to be put back at the end.
    srresearch::SRResearchEyeTracker::threadJoinTimeoutMs = 100;
    start("[setup]\ncall = sleep 1500\n");
    const QString png = target();
    EXPECT_FALSE(plugin->calibrate(png.toUtf8().constData()));
    EXPECT_TRUE(host.takeMessages().contains(QStringLiteral("5 Eyelink thread didn't exit in a timely fashion.")));
    host.messages.clear();
    // Comes while the first set-up still sleeps: the first call gave up after about 100 of its
    // 1500 ms.
    EXPECT_FALSE(plugin->calibrate(png.toUtf8().constData()));
    EXPECT_EQ(host.takeMessages(), QStringList({"5 Eyelink thread didn't exit in a timely fashion. [function calibrate]"}));
    // The set-up ends on its own; then the thread can go with the plug-in.
    EXPECT_TRUE(waitFor([this] { return hasCall(QStringLiteral("end do_tracker_setup()")); }));
    // The log line is written from within the thread, so it appears shortly before the thread has
    // really ended.
    QThread::msleep(50);
    srresearch::SRResearchEyeTracker::threadJoinTimeoutMs = previous;
}

} // namespace

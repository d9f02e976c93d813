// The loading window, the load steps it counts while Script::execute loads, and the progress window.
#include "platform/graphics/XvfbServer.h"
#include "runtime/input/Manager.h"
#include "runtime/input/RunDevices.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/display/ProgressWindow.h"
#include "runtime/display/SplashWnd.h"

#include "runtime/script/BuildTestSupport.h"
#include "TestGraphics.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest/QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// A picture smaller than the window: its left half opaque red, its right half transparent.
QByteArray pictureBytes()
{
    // 64x48 has the window's 4:3 shape, so at 640x480 each side grows tenfold and the red half
    // covers x from 0 to 319.
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            image.setPixel(x, y, qRgba(255, 0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Swaps the static splash picture for the length of a scope and puts the old one back on every way
// out, including the early return of a failed ASSERT. It has to be made before the splash window
// is created.
class SplashPictureScope
{
public:
    explicit SplashPictureScope(const QByteArray& bytes) : m_previous(RuntimeHost::splashImage)
    {
        RuntimeHost::splashImage = bytes;
    }
    ~SplashPictureScope() { RuntimeHost::splashImage = m_previous; }

private:
    QByteArray m_previous;
};

// The observer is a plain function with no object to write to, so the recorded steps are kept in
// function statics.
QStringList& progressLines()
{
    static QStringList lines;
    return lines;
}

QList<int>& progressModes()
{
    static QList<int> modes;
    return modes;
}

void recordProgress(const QString& text)
{
    progressLines() << text;
    // The mode is stored beside each line so that both lists stay the same length; -99 marks a
    // step reported while there was no current script.
    progressModes() << (currentScript ? currentScript->monkeyMode : -99);
}

// Empties both lists before the observer is installed, so a test sees only its own steps. The
// destructor removes the observer but leaves the lists readable.
class ObserverScope
{
public:
    ObserverScope()
    {
        progressLines().clear();
        progressModes().clear();
        SplashWnd::setProgressObserver(&recordProgress);
    }
    ~ObserverScope() { SplashWnd::setProgressObserver(nullptr); }
};

// Takes the first child widget found, whatever its name, and null when the window was never
// created.
QWidget* progressLine(const SplashWnd& splash)
{
    return splash.window() ? splash.window()->findChild<QWidget*>() : nullptr;
}

} // namespace

// The expected position comes from centring: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60.
TEST(SplashWnd, ShowsThePictureCentredWithOneProgressLine)
{
    SplashPictureScope picture(pictureBytes());
    SplashWnd splash;
    ASSERT_TRUE(splash.create());
    QWidget* window = splash.window();
    ASSERT_NE(window, nullptr);
    // The offscreen screen is 800 x 600.
    EXPECT_EQ(window->geometry(), QRect(80, 60, 640, 480));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Loading Vortelan Experiment..."));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    QWidget* label = progressLine(splash);
    ASSERT_NE(label, nullptr);
    // The line is centred with 80 pixels on either side of its 480, and ends at 442 + 36 = 478,
    // two pixels above the window's bottom.
    EXPECT_EQ(label->geometry(), QRect(80, 442, 480, 36));
    EXPECT_EQ(splash.progressText(), QStringLiteral("PROGRESS UPDATES"));
    EXPECT_EQ(label->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(label->font().pointSize(), 10);

    // The picture is stretched over the whole window; its transparent part shows the window colour.
    const QImage shown = window->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(640, 480));
    EXPECT_EQ(QColor(shown.pixel(100, 100)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(600, 100)), window->palette().color(QPalette::Window));
    // This point lies in the red half of the picture but also inside the progress line, so white
    // shows that the line paints its own background over the picture.
    EXPECT_EQ(QColor(shown.pixel(300, 460)), QColor(Qt::white));

    splash.setProgressText(QStringLiteral("1 Start loading script"));
    splash.setProgressText(QStringLiteral("2 A line much longer than the control is wide, which the control clips "
                                          "at its edge without growing"));
    EXPECT_TRUE(splash.progressText().startsWith(QStringLiteral("2 A line")));
    EXPECT_EQ(label->geometry(), QRect(80, 442, 480, 36));
}

TEST(SplashWnd, APictureThatCannotBeDecodedFailsCreate)
{
    // No bytes at all and bytes that are no image must end alike: create answers false, no window
    // is left and exactly one message is raised.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a picture")}) {
        SplashPictureScope picture(bytes);
        testsupport::MessageRecorder recorder;
        SplashWnd splash;
        EXPECT_FALSE(splash.create());
        EXPECT_EQ(splash.window(), nullptr);
        ASSERT_EQ(recorder.texts().size(), 1);
        EXPECT_TRUE(recorder.texts().first().contains(QLatin1String("win\\SplashWnd"))) << recorder.texts().first().toStdString();
    }
}

TEST(SplashWnd, ExecuteCountsEveryLoadStepOnTheWindow)
{
    SplashPictureScope picture(pictureBytes());
    ObserverScope observer;
    // Takes the installed devices out and keeps them, so that they can be handed back at the end
    // of the test.
    auto previous = RunDevices::install(nullptr);
    new TestGraphics;
    ScriptFolder folder;
    // The included file lies beside the main one and is named there without a folder. It is there
    // so that the load has an include step to count.
    folder.write(QStringLiteral("part.vtx"), "Nothing but commentary.\n");
    const QString path = folder.write(QStringLiteral("main.vtx"), "<include>\n/file = \"part.vtx\"\n</include>\n");
    QString text;
    ASSERT_TRUE(readScriptFile(text, path, QString(), QString(), QString()));

    testsupport::MessageRecorder recorder;
    // Starts as true, so the later check for false can pass only if execute itself answered false.
    bool result = true;
    {
        // The inner scope lets the script's members be checked while it lives and destroys it
        // before the messages and steps are examined.
        Script script;
        result = script.execute(path, text, QString(), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("MONKEY"),
                                QString(), QString());
        EXPECT_EQ(script.splash, nullptr);
        // The mode falls back to none when execute returns, although "MONKEY" was passed in; the
        // recorded modes are what show that it was set during the load.
        EXPECT_EQ(script.monkeyMode, Script::RunModeNone);
        EXPECT_EQ(script.splashLineCount, progressLines().size());
        EXPECT_TRUE(runningScripts.isEmpty());
    }
    // The build succeeded; the run cannot prepare the monitor that this test's display does not have.
    EXPECT_FALSE(result);
    EXPECT_TRUE(recorder.texts().contains(QStringLiteral("Results... ")));
    EXPECT_TRUE(recorder.texts().last().startsWith(QStringLiteral("The run's devices could not be made ready")))
        << recorder.texts().last().toStdString();
    // The wait cursor must not survive a run that failed.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    const QStringList& lines = progressLines();
    // An ASSERT, because first() and last() below may not be called on an empty list.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.first(), QStringLiteral("1 Start loading script"));
    // The last number has to equal the number of lines, so a skipped or doubled step shows; with
    // five lines it reads "5 Finished loading script".
    EXPECT_EQ(lines.last(), QStringLiteral("%1 Finished loading script").arg(lines.size()));
    EXPECT_TRUE(lines.contains(QStringLiteral("2 Parsing include"))) << lines.join(QLatin1Char('|')).toStdString();
    // Steps are numbered from 1 without gaps. The space after the number keeps "1" from matching a
    // line that begins with "10".
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines.at(i).startsWith(QString::number(i + 1) + QLatin1Char(' '))) << lines.at(i).toStdString();
    // The run mode is known from the first step of the load.
    EXPECT_EQ(progressModes().first(), Script::RunModeMonkey);

    delete Manager::instance();
    RunDevices::install(std::move(previous));
}

TEST(SplashWnd, WithoutThePictureNoScriptIsLoaded)
{
    // The braces are needed: with parentheses this would declare a function and leave the picture
    // unchanged.
    SplashPictureScope picture{QByteArray()};
    ObserverScope observer;
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("main.vtx"), "<trial t>\n</trial>\n");
    testsupport::MessageRecorder recorder;
    {
        Script script;
        EXPECT_FALSE(script.execute(path, QStringLiteral("<trial t>\n</trial>\n"), QString(), QString(), QString(),
                                    QString(), QString(), QString()));
        EXPECT_EQ(script.monkeyMode, Script::RunModeNone);
    }
    // No step reported and no build message together show that execute gave up before the load
    // began, not partway through it.
    EXPECT_TRUE(progressLines().isEmpty());
    EXPECT_FALSE(recorder.texts().contains(QStringLiteral("Building Experiment... ")));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    delete Manager::instance();
}

TEST(SplashWnd, CentredOnAFullHdDesktop)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb for the splash geometry: " << server.error().toStdString();
    // The pattern must match a single test, because the check below expects the child to report
    // exactly one passed.
    const ChildRun run = runChildTests(server.display(), QStringLiteral("SplashWndXvfbChild.DISABLED_*"));
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(SplashWndXvfbChild, DISABLED_Geometry)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of SplashWnd.CentredOnAFullHdDesktop";
    SplashPictureScope picture(pictureBytes());
    SplashWnd splash;
    ASSERT_TRUE(splash.create());
    // QRect built from two points includes both corners, hence the - 1: x runs from 640 to 1279,
    // which is 640 wide, and y from 300 to 779, which is 480 high. The corner is (1920 - 640) / 2
    // = 640 and (1080 - 480) / 2 = 300.
    EXPECT_EQ(splash.window()->geometry(), QRect(QPoint(640, 300), QPoint(1280 - 1, 780 - 1)));
}

TEST(ProgressWindow, IsModalAndOffersNoButton)
{
    ProgressWindow window(QStringLiteral("Vortelan"), QStringLiteral("Storing results. Please wait..."));
    // Nothing exists before the storing phase, so nothing can show itself over a run.
    EXPECT_EQ(window.dialog(), nullptr);
    // Progress and stop are allowed before show and do not create the dialog.
    window.setProgress(1, 2);
    window.stop();
    EXPECT_EQ(window.dialog(), nullptr);
    // Storing that ends at once shows nothing: the dialog's clock stops with it.
    window.show();
    QProgressDialog* dialog = window.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    window.stop();
    // stop keeps the dialog object but leaves none of its timers running; a live one could still
    // bring the dialog up later.
    for (const QTimer* timer : dialog->findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    // Storing that lasts brings it up by itself, as the loop turns.
    window.show();
    // Returns as soon as the dialog shows; the minute is only an upper limit for a slow machine.
    // The pointer is the one from the first show, so this also relies on the dialog being reused.
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->isVisible(); }, 60000));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Vortelan"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Storing results. Please wait..."));
    // Buttons may exist as children; what counts is that none can be seen.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
    window.setProgress(3, 4);
    EXPECT_EQ(dialog->value(), 3);
    EXPECT_EQ(dialog->maximum(), 4);
    window.setProgress(5000000000LL, 10000000000LL);
    // Both numbers exceed the largest int, 2147483647, while the dialog counts in int. So only the
    // proportion is checked: 5 of 10 billion must come out as exactly half.
    EXPECT_EQ(dialog->value() * 2, dialog->maximum());
    window.stop();
    EXPECT_FALSE(dialog->isVisible());
}

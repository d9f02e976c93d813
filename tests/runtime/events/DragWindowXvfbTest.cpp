// The drag window on a real X server without a compositing manager: its opacities, the picture it
// paints with and without the plus sign, when it repaints, its shape, and that it takes neither the
// pointer nor the focus. The parent starts a private Xvfb and runs the child case against it.
#include "TrialTestSupport.h"

#include "platform/graphics/XvfbServer.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTDragItemWnd.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QBitmap>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using vortelan::VTDragItemWnd;
using vortelan::VisualStimulus;

namespace {

QtMessageHandler s_previousHandler = nullptr;
QStringList& dragTraces()
{
    static QStringList lines;
    return lines;
}
void recordDragTrace(QtMsgType, const QMessageLogContext&, const QString& text)
{
    dragTraces() << text;
}

VisualStimulus* staged(TrialWorld& world, const char* name)
{
    auto* stimulus = dynamic_cast<VisualStimulus*>(world.script->stimulusMap.value(QLatin1String(name)));
    EXPECT_NE(stimulus, nullptr) << name;
    if (stimulus) {
        EXPECT_TRUE(stimulus->prepare()) << name;
        EXPECT_TRUE(stimulus->stage()) << name;
    }
    return stimulus;
}

} // namespace

TEST(DragWindowXvfb, ThePictureFollowsThePointerSeeThrough)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    const ChildRun run = runChildTestsUnderXvfb({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")},
                                                QStringLiteral("DragWindowXvfbChild.DISABLED_*"));
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(DragWindowXvfbChild, DISABLED_ThePictureFollowsThePointerSeeThrough)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of DragWindowXvfb";
    TrialWorld world(QStringLiteral(
        "<shape white> /shape = rectangle /color = white /size = (100px, 60px) /position = (25%, 25%) "
        "/dropsource = true </shape>\n"
        "<text word> /items = (\"X\") /txcolor = white /txbgcolor = black /position = (75%, 75%) "
        "/dropsource = true </text>\n"
        "<shape flat> /shape = rectangle /size = (0px, 60px) /dropsource = true </shape>\n"
        "<trial t> /stimulusframes = [1 = white] /validresponse = (57) </trial>\n"),
        vortelan::Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    vortelan::RunWindow* runWindow = vortelan::primaryRunWindow();
    ASSERT_NE(runWindow, nullptr);
    runWindow->bringToFront();
    runWindow->setCursor(true, true);

    VisualStimulus* white = staged(world, "white");
    ASSERT_NE(white, nullptr);
    VTDragItemWnd drag;
    ASSERT_TRUE(drag.create(white));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drag));
    EXPECT_EQ(drag.windowTitle(), QStringLiteral("Vortelan Drag Window 0"));
    EXPECT_EQ(drag.size(), QSize(100, 60));
    ASSERT_FALSE(drag.hasComposition()) << "Xvfb has no compositing manager";
    QTRY_VERIFY(drag.paintCount() > 0);

    // Elsewhere: window 127/255, picture 0.9 of white, no plus sign.
    EXPECT_NEAR(drag.windowOpacity(), 127.0 / 255.0, 0.002);
    EXPECT_NEAR(qRed(drag.picture().pixel(50, 30)), 230, 1);
    EXPECT_NEAR(qRed(drag.picture().pixel(2, 11)), 230, 1);

    // Over a target: window 224/255, picture white, the plus sign's green disc at the top left.
    const int paintsBefore = drag.paintCount();
    drag.moveTo(300, 300, true);
    EXPECT_EQ(drag.geometry().topLeft(), runWindow->mapToGlobal(QPoint(250, 270)));
    EXPECT_NEAR(drag.windowOpacity(), 224.0 / 255.0, 0.002);
    EXPECT_EQ(qRed(drag.picture().pixel(50, 30)), 255);
    const QRgb disc = drag.picture().pixel(2, 11);
    EXPECT_LT(qRed(disc), 100);
    EXPECT_GT(qGreen(disc), 100);
    EXPECT_EQ(qRed(drag.picture().pixel(30, 11)), 255) << "the plus sign is 22 pixels wide";
    EXPECT_EQ(drag.paintCount(), paintsBefore + 1);

    // Moving over the same target repaints nothing; leaving and entering again repaint once each.
    drag.moveTo(310, 300, true);
    EXPECT_EQ(drag.paintCount(), paintsBefore + 1);
    drag.moveTo(500, 300, false);
    drag.moveTo(510, 300, false);
    EXPECT_EQ(drag.paintCount(), paintsBefore + 2);
    drag.moveTo(300, 300, true);
    EXPECT_EQ(drag.paintCount(), paintsBefore + 3);

    // A click on the picture goes to the run window below, and the focus stays where it was.
    QCoreApplication::processEvents();
    EXPECT_FALSE(drag.isActiveWindow());
    platform::RunThreadQueue::instance().clear();
    const QPoint centre = drag.geometry().center();
    QProcess clicker;
    clicker.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                              QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(clicker.waitForFinished(10000));
    bool reached = false;
    QElapsedTimer timer;
    timer.start();
    while (!reached && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        reached = platform::RunThreadQueue::instance()
                      .takeFirstInRange(platform::WM_LBUTTONDOWN, platform::WM_LBUTTONDOWN)
                      .has_value();
    }
    EXPECT_TRUE(reached);
    EXPECT_FALSE(drag.isActiveWindow());
    EXPECT_NE(QGuiApplication::focusWindow(), drag.windowHandle());

    // Black is see-through: the shape keeps the letter and drops its black background.
    VisualStimulus* word = staged(world, "word");
    ASSERT_NE(word, nullptr);
    VTDragItemWnd letter;
    ASSERT_TRUE(letter.create(word));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&letter));
    QTRY_VERIFY(letter.paintCount() > 0);
    const QRegion shape = letter.mask();
    EXPECT_FALSE(shape.isEmpty());
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    const QImage picture = letter.picture();
    int blackInShape = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0x00FFFFFFu) == 0 && shape.contains(QPoint(x, y)))
                ++blackInShape;
        }
    }
    EXPECT_EQ(blackInShape, 0);

    // A stimulus drawn without width makes no window, only the trace.
    VisualStimulus* flat = staged(world, "flat");
    ASSERT_NE(flat, nullptr);
    dragTraces().clear();
    s_previousHandler = qInstallMessageHandler(recordDragTrace);
    VTDragItemWnd none;
    const bool made = none.create(flat);
    qInstallMessageHandler(s_previousHandler);
    EXPECT_FALSE(made);
    EXPECT_FALSE(none.isVisible());
    EXPECT_TRUE(dragTraces().contains(QStringLiteral("Tried to create an empty drag for \"flat\"!")))
        << dragTraces().join('\n').toStdString();
}

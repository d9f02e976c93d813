// Pointer trials on the offscreen run window: a click moves the script's mouse, and a participant
// drags one text onto another with the cursor telling where a drop would land; the responder's drag
// lands in the same place.
#include "TrialTestSupport.h"

#include "runtime/display/VTDragItemWnd.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/RunWindow.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

using vortelan::Script;
using vortelan::VisualStimulus;

namespace pointertrial {

// The cast gives null for a stimulus that isn't a VisualStimulus. Callers use the result
// unchecked, so the name must be that of a visual stimulus the test's script declares.
VisualStimulus* visualNamed(TrialWorld& world, const char* name)
{
    return dynamic_cast<VisualStimulus*>(world.script->stimulusMap.value(QLatin1String(name)));
}

// The window point at the centre of a stimulus, offset by dx.
QPoint centreOf(VisualStimulus* stimulus, int dx = 0)
{
    // Read anew at each call, so a step that calls this while the trial runs aims at where the
    // stimulus is then. The conversion changes rect in place, from canvas to window coordinates on
    // monitor 0, and dx is added after it, in window pixels.
    vortelan::Rect rect = stimulus->rectangle();
    vortelan::currentGraphics->canvasToWindow(&rect, 0);
    return QPoint(rect.x + rect.w / 2 + dx, rect.y + rect.h / 2);
}

// Events go to the QWindow and not to a widget, so Qt delivers them along the path that window
// system input takes. The steps fetch it when they fire, not when they are scheduled.
QWindow* runWindow()
{
    return vortelan::primaryRunWindow()->windowHandle();
}

// Steps done while the trial runs, 80 ms apart.
void schedule(const QList<std::function<void()>>& steps)
{
    // Call this before the trial's run(), whose event loop fires the timers: five steps come at
    // 150, 230, 310, 390 and 470 ms. The timers keep copies of the functions, but those capture
    // the test's locals by reference, so the run has to outlast the last step.
    int at = 150;
    for (const std::function<void()>& step : steps) {
        QTimer::singleShot(at, step);
        at += 80;
    }
}

// Both texts sit on the middle line, a quarter and three quarters across, so a point near the top
// edge is over neither. %1 takes further trial settings, such as a timeout.
const char dragScript[] = "<text src> /items = (\"A\") /position = (25%, 50%) </text>\n"
                          "<text tgt> /items = (\"B\") /position = (75%, 50%) </text>\n"
                          "<trial t> /stimulusframes = [1 = src, tgt] /inputdevice = dragdrop /dropsources = (src) "
                          "/droptargets = (tgt) /validresponse = (tgt) %1 </trial>\n";

} // namespace pointertrial

using namespace pointertrial;

TEST(TrialPointerRunSerial, AClickMovesTheMouseObjectAndAddsADrawingPoint)
{
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<trial t> /stimulusframes = [1 = a] /inputdevice = mouse "
                                    "/validresponse = (lbuttondown) </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    const QPoint p(200, 150);
    schedule({[&] { QTest::mouseClick(runWindow(), Qt::LeftButton, Qt::NoModifier, p); }});
    ASSERT_TRUE(world.run(QStringLiteral("t")));
    EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("lbuttondown"));
    // The script's mouse object holds canvas coordinates and a monitor number from 1, while the
    // trial's response values hold window coordinates and a monitor index from 0. Hence the
    // converted point is compared first and the raw one after it.
    QPoint canvas = p;
    vortelan::currentGraphics->windowToCanvas(&canvas, 0);
    EXPECT_EQ(world.number(QStringLiteral("mouse.x")), canvas.x());
    EXPECT_EQ(world.number(QStringLiteral("mouse.y")), canvas.y());
    EXPECT_EQ(world.number(QStringLiteral("mouse.monitor")), 1);
    vortelan::Trial* trial = world.trial(QStringLiteral("t"));
    EXPECT_EQ(trial->responseXValue, p.x());
    EXPECT_EQ(trial->responseYValue, p.y());
    EXPECT_EQ(trial->responseMonitorValue, 0);
}

// Each step moves the pointer, and the next one, 80 ms later, reads what the cursor and the
// picture have become. The start values match no expected result, so a step that never ran fails
// the test.
TEST(TrialPointerRunSerial, TheParticipantDragsATextOntoItsTarget)
{
    TrialWorld world(QString::fromLatin1(dragScript).arg(QString()), Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    VisualStimulus* src = visualNamed(world, "src");
    VisualStimulus* tgt = visualNamed(world, "tgt");
    int handWhileDragging = -1;
    int overTarget = -1;
    int elsewhere = -1;
    // The dragged stimulus's picture follows the pointer and shows whether it is over a target.
    bool pictureOverTarget = false;
    // Both flags also need a drag window to exist, so a missing picture can't pass for one that is
    // merely off the target.
    bool pictureElsewhere = false;
    schedule({[&] { QTest::mousePress(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(src)); },
              [&] {
                  // The drag begins as the move arrives; the poll then shows what a drop here would do.
                  QTest::mouseMove(runWindow(), centreOf(src, 3));
                  // Read in the same step as the move: the hand shows only until the poll replaces
                  // it with the cross or the forbidden cursor.
                  handWhileDragging = vortelan::RunWindow::cursorShape();
              },
              [&] { QTest::mouseMove(runWindow(), centreOf(tgt)); },
              [&] {
                  overTarget = vortelan::RunWindow::cursorShape();
                  const vortelan::VTDragItemWnd* picture = vortelan::DeviceInput::instance()->dragWindow();
                  pictureOverTarget = picture && picture->isOverTarget();
                  QTest::mouseMove(runWindow(), QPoint(400, 20));
              },
              [&] {
                  elsewhere = vortelan::RunWindow::cursorShape();
                  const vortelan::VTDragItemWnd* picture = vortelan::DeviceInput::instance()->dragWindow();
                  pictureElsewhere = picture && !picture->isOverTarget();
                  QTest::mouseMove(runWindow(), centreOf(tgt, 2));
              },
              [&] { QTest::mouseRelease(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(tgt, 2)); }});
    ASSERT_TRUE(world.run(QStringLiteral("t")));
    EXPECT_EQ(handWhileDragging, int(Qt::PointingHandCursor));
    EXPECT_EQ(overTarget, int(Qt::CrossCursor));
    EXPECT_EQ(elsewhere, int(Qt::ForbiddenCursor));
    EXPECT_TRUE(pictureOverTarget);
    EXPECT_TRUE(pictureElsewhere);
    EXPECT_FALSE(vortelan::DeviceInput::instance()->hasDragWindow()) << "the picture goes with the drop";
    EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("tgt"));
    // The button was let go 2 pixels right of the target's centre, so landing within 1 of it shows
    // that the drop centres the source on the target instead of leaving it under the pointer. The
    // tolerance leaves room for rounding in the halved sizes.
    EXPECT_NEAR(src->left + src->width / 2, tgt->left + tgt->width / 2, 1);
    EXPECT_NEAR(src->top + src->height / 2, tgt->top + tgt->height / 2, 1);
    EXPECT_FALSE(vortelan::DeviceInput::instance()->isDragging());
}

TEST(TrialPointerRunSerial, ADropWhoseLayoutFailsLeavesNoWindowToReach)
{
    TrialWorld world(QString::fromLatin1(dragScript).arg(QString()), Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    VisualStimulus* src = visualNamed(world, "src");
    VisualStimulus* tgt = visualNamed(world, "tgt");
    vortelan::DeviceInput* input = vortelan::DeviceInput::instance();
    // Counts the application's top-level widgets instead of asking DeviceInput, so a drag window
    // that still exists after DeviceInput let go of it is found too.
    const auto dragWindows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += dynamic_cast<vortelan::VTDragItemWnd*>(widget) != nullptr;
        return count;
    };
    // Each of these starts at the opposite of what is expected, or at an impossible count, so a
    // skipped step shows up as a failure.
    bool pictureWhileDragging = false;
    int windowsAfterFailedDrop = -1;
    bool stillDragging = false;
    bool pictureAfterLaterMove = true;
    schedule({[&] { QTest::mousePress(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(src)); },
              [&] { QTest::mouseMove(runWindow(), centreOf(src, 3)); },
              [&] {
                  pictureWhileDragging = input->hasDragWindow();
                  QTest::mouseMove(runWindow(), centreOf(tgt));
              },
              [&] {
                  // Set just before the release, so that this drop is the one that fails. The
                  // trial must go on after it for the remaining steps to run.
                  vortelan::DeviceInput::failNextDropLayout(true);
                  QTest::mouseRelease(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(tgt));
              },
              [&] {
                  // Looked at one step after the release, when its events have been handled. The
                  // drag is still on although the button is up, so the next move and release need
                  // no new press.
                  windowsAfterFailedDrop = dragWindows();
                  stillDragging = input->isDragging();
                  QTest::mouseMove(runWindow(), centreOf(tgt, 2));
              },
              [&] {
                  pictureAfterLaterMove = input->hasDragWindow();
                  // The next drop works, and ends the trial.
                  QTest::mouseRelease(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(tgt, 2));
              }});
    ASSERT_TRUE(world.run(QStringLiteral("t")));
    // The switch is static and outlives this trial's world, so it is cleared before other tests
    // drop anything.
    vortelan::DeviceInput::failNextDropLayout(false);
    EXPECT_TRUE(pictureWhileDragging);
    EXPECT_EQ(windowsAfterFailedDrop, 0) << "the drag window is destroyed with the failed drop";
    EXPECT_TRUE(stillDragging) << "a failed drop stays a drag until the next drop";
    EXPECT_FALSE(pictureAfterLaterMove);
    EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("tgt"));
    EXPECT_NEAR(src->left + src->width / 2, tgt->left + tgt->width / 2, 1);
    EXPECT_EQ(dragWindows(), 0);
}

// Neither case gives a valid response, so the trial ends by its timeout. The last step comes at
// 390 ms at the latest, well inside the 900 ms, and the response then reads "0".
TEST(TrialPointerRunSerial, NoDropWithoutATargetOrWithoutAMove)
{
    const struct {
        const char* name;
        bool move;
    } cases[] = {{"a release on empty canvas", true}, {"a press and release in place", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrialWorld world(QString::fromLatin1(dragScript).arg(QStringLiteral("/timeout = 900")), Script::RunModeHuman);
        ASSERT_TRUE(world.prepared);
        VisualStimulus* src = visualNamed(world, "src");
        int left = -1;
        bool dragged = false;
        QList<std::function<void()>> steps;
        if (c.move) {
            steps << [&] {
                // The starting place is noted before the press, as the mark the source must be
                // back at when the trial is over.
                left = src->left;
                QTest::mousePress(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(src));
            } << [&] { QTest::mouseMove(runWindow(), centreOf(src, 3)); }
                  << [&] { QTest::mouseMove(runWindow(), QPoint(400, 20)); }
                  << [&] {
                         // Read before the release, because the drop attempt may end the drag.
                         dragged = vortelan::DeviceInput::instance()->isDragging();
                         QTest::mouseRelease(runWindow(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
                     };
        } else {
            // The pointer is brought onto the source a step ahead, so that no move falls between
            // press and release: it takes a move with the button down to begin a drag.
            steps << [&] { QTest::mouseMove(runWindow(), centreOf(src)); } << [&] {
                left = src->left;
                QTest::mousePress(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(src));
                QTest::mouseRelease(runWindow(), Qt::LeftButton, Qt::NoModifier, centreOf(src));
                dragged = vortelan::DeviceInput::instance()->isDragging();
            };
        }
        schedule(steps);
        ASSERT_TRUE(world.run(QStringLiteral("t")));
        EXPECT_EQ(dragged, c.move);
        EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("0"));
        EXPECT_EQ(src->left, left);
        // Neither the dragging hand nor the forbidden cursor may outlast the trial.
        EXPECT_NE(vortelan::RunWindow::cursorShape(), int(Qt::PointingHandCursor));
        EXPECT_NE(vortelan::RunWindow::cursorShape(), int(Qt::ForbiddenCursor));
    }
}

// No steps are scheduled, since in monkey mode the script's own responder answers. A constant
// latency of 100 and 100 percent correct leave nothing to chance: the answer has to be the one
// valid response, tgt, and the source must end centred on it as after a participant's drop.
TEST(TrialPointerRunSerial, TheRespondersDragLandsOnTheTarget)
{
    TrialWorld world(QString::fromLatin1(dragScript).arg(QString()) + QStringLiteral(
                         "<monkey> /latencydistribution = constant(100) /percentcorrect = 100 </monkey>\n"),
                     Script::RunModeMonkey);
    ASSERT_TRUE(world.prepared);
    VisualStimulus* src = visualNamed(world, "src");
    VisualStimulus* tgt = visualNamed(world, "tgt");
    ASSERT_TRUE(world.run(QStringLiteral("t")));
    EXPECT_EQ(world.string(QStringLiteral("trial.t.response")), QStringLiteral("tgt"));
    EXPECT_NEAR(src->left + src->width / 2, tgt->left + tgt->width / 2, 1);
}

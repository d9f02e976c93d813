// Pointer positions as a trial takes them: the stroke /draw stamps along each line, what lies outside
// the canvas, and the name of what a click fell on.
#include "TrialTestSupport.h"

#include "runtime/input/ResponseRecord.h"
#include "runtime/stimuli/VisualStimulus.h"

using vortelan::PointerCode::LButtonDown;
using vortelan::PointerCode::MouseMove;
using vortelan::Script;
using vortelan::Trial;

namespace {

// Records where the draw stimulus would be stamped instead of stamping it.
class StampingTrial : public Trial
{
public:
    // The definition is left empty; a test that needs settings supplies them through setDefinition
    // and parse.
    StampingTrial() : Trial(QStringLiteral("stamping"), QString(), vortelan::ElementType::trial) {}
    // Reporting success lets the drawing methods return true, as the tests expect, without a
    // stimulus being stamped.
    bool drawAt(int x, int y, bool erase) override
    {
        stamps << QPoint(x, y);
        erased = erase;
        return true;
    }
    // Stamps pile up over calls in the order made, repeats included, so a test clears the list
    // before looking at a later step.
    QList<QPoint> stamps;
    // Holds the flag of the latest stamp only.
    bool erased = false;
};

} // namespace

TEST(TrialDrawing, LinesStampEveryPixelBetweenTheirEnds)
{
    Script script;
    // The first line rises 1 over 3 pixels: y is 0.33 at x = 1 and rounds to 0, 0.67 at x = 2 and
    // rounds to 1. Its reverse gives the same stamps from left to right, while the vertical line
    // keeps its given direction. A line of no length still stamps its one pixel.
    const struct {
        QPoint from;
        QPoint to;
        QList<QPoint> stamps;
    } lines[] = {
        {{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {{3, 1}, {0, 0}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {{2, 5}, {2, 2}, {{2, 5}, {2, 4}, {2, 3}, {2, 2}}},
        {{0, 3}, {3, 0}, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {{7, 7}, {7, 7}, {{7, 7}}},
    };
    for (const auto& line : lines) {
        // A new trial for each line starts with no stamps.
        StampingTrial trial;
        EXPECT_TRUE(trial.drawLine(line.from.x(), line.from.y(), line.to.x(), line.to.y(), false));
        EXPECT_EQ(trial.stamps, line.stamps) << line.from.x() << "," << line.from.y();
    }
}

TEST(TrialDrawing, PointsOutsideTheCanvasAreResponsePositionsOnly)
{
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"
                                    "<trial t1> /stimulusframes = [1 = a] /draw = a /validresponse = (\" \") "
                                    "/timeout = 10 </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Trial* t1 = world.trial(QStringLiteral("t1"));
    ASSERT_TRUE(t1->hasDrawing());
    // The position lies off the canvas, so it adds no point to the stroke, yet the script
    // functions below still read it as the response position.
    t1->addDrawingPoint(5000, 4000, 0);
    EXPECT_TRUE(t1->drawPoints.isEmpty());
    EXPECT_EQ(world.number(QStringLiteral("trial.t1.responsex")), 5000);
    EXPECT_EQ(world.number(QStringLiteral("trial.t1.responsey")), 4000);
    EXPECT_EQ(world.number(QStringLiteral("trial.t1.responsemonitor")), 1);

    // Three calls leave two points, (10, 20) and (12, 20); the position off the canvas is not
    // among them.
    t1->addDrawingPoint(10, 20, 0);
    t1->addDrawingPoint(10, 20, 0);
    t1->addDrawingPoint(12, 20, 0);
    EXPECT_EQ(t1->drawPoints.size(), 2) << "a repeated position adds no point";
}

TEST(TrialDrawing, AClickNamesTheLastListedStimulusUnderIt)
{
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text> <text b> /items = (\"B\") </text>\n"
                                    "<trial t1> /stimulusframes = [1 = a; 1 = b] /inputdevice = mouse "
                                    "/validresponse = (a, b) </trial>\n"),
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Trial* t1 = world.trial(QStringLiteral("t1"));
    // Both stimuli get the same rectangle, from 100 to 150 each way, so (120, 120) lies in both
    // and only their order in the list can decide between them.
    for (const char* name : {"a", "b"}) {
        auto* stimulus = dynamic_cast<vortelan::VisualStimulus*>(world.script->stimulusMap.value(QLatin1String(name)));
        // The cast gives null if the name is missing or the element is not visual.
        ASSERT_NE(stimulus, nullptr);
        stimulus->left = 100;
        stimulus->top = 100;
        stimulus->width = 50;
        stimulus->height = 50;
        stimulus->monitor = 0;
    }
    // Only the button press looks for a stimulus. A press that hits none, and the other events
    // even over the stimuli, give the name of the event. With no event the result is false, but
    // the name is still filled, with "0".
    const struct {
        int event;
        int x;
        int y;
        bool found;
        const char* name;
    } clicks[] = {
        {LButtonDown, 120, 120, true, "b"},
        {LButtonDown, 10, 10, true, "lbuttondown"},
        {MouseMove, 120, 120, true, "mousemove"},
        {vortelan::PointerCode::DragDrop, 120, 120, true, "dragdrop"},
        {vortelan::PointerCode::None, 0, 0, false, "0"},
    };
    for (const auto& click : clicks) {
        vortelan::ResponseRecord record;
        record.pointer.event = click.event;
        record.pointer.x = click.x;
        record.pointer.y = click.y;
        QString name;
        EXPECT_EQ(t1->responseTargetName(record, name), click.found) << click.name;
        EXPECT_EQ(name, QLatin1String(click.name));
    }
}

// The stroke between the pointer positions is stamped while the frames run and wiped by /undodraw.
TEST(TrialDrawing, StrokesAreDrawnAndUndone)
{
    TrialWorld world(QStringLiteral("<text a> /items = (\"A\") </text>\n"), Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    auto* trial = new StampingTrial; // the Script owns it
    const QString body = QStringLiteral("/draw = a /undodraw = [true] /validresponse = (\" \") /timeout = 10");
    // The text is handed over with its start and end, here the whole body, and takes effect only
    // once parse has run.
    trial->setDefinition(body, 0, body.size());
    trial->parse();
    ASSERT_TRUE(trial->hasDrawing());
    trial->addDrawingPoint(10, 10, 0);
    trial->addDrawingPoint(13, 11, 0);
    trial->addDrawingPoint(13, 13, 0);
    ASSERT_TRUE(trial->drawPendingStrokes());
    // The first stroke, (10, 10) to (13, 11), gives four stamps and the second, down to (13, 13),
    // gives three. The shared point (13, 11) appears twice because it ends one stroke and begins
    // the next.
    const QList<QPoint> stroke{{10, 10}, {11, 10}, {12, 11}, {13, 11}, {13, 11}, {13, 12}, {13, 13}};
    EXPECT_EQ(trial->stamps, stroke);
    EXPECT_FALSE(trial->erased);

    // Drawn points are not drawn again.
    trial->stamps.clear();
    // Having nothing left to draw still counts as success.
    ASSERT_TRUE(trial->drawPendingStrokes());
    EXPECT_TRUE(trial->stamps.isEmpty());

    // Undoing goes over the whole stroke again, in the same order but with the erase flag set,
    // although no point is pending any more. The list was emptied above, so it holds the stamps of
    // the undoing alone.
    ASSERT_TRUE(trial->undoDrawing());
    EXPECT_EQ(trial->stamps, stroke);
    EXPECT_TRUE(trial->erased);
}

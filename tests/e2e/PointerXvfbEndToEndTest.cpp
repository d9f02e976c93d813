// A participant under a private X server, played by xdotool: Ctrl+Q during a long hit display of the
// response window, and a text dragged onto its target with the mouse.
#include "e2e/PointerScripts.h"
#include "e2e/XvfbParticipantRun.h"

namespace pointerxvfb {

class PointerXvfbRunSerial : public xvfbrun::XvfbParticipantRun
{
};

} // namespace pointerxvfb

using pointerxvfb::PointerXvfbRunSerial;

// Timed, so it runs alone.
TEST_F(PointerXvfbRunSerial, CtrlQEndsALongHitDisplayAtOnce)
{
    write(QStringLiteral("rw.vtx"), "<text a> /items = (\"A\") </text>\n"
                                    "<text w> /items = (\"+\") /position = (50%, 70%) </text>\n"
                                    "<text hit> /items = (\"hit\") /position = (50%, 30%) </text>\n"
                                    "<response rw> /mode = window /rwcenter = 1000 /rwwidth = 2000 "
                                    "/rwhitduration = 60000 /rwstimulus = w /rwhitstimulus = hit </response>\n"
                                    "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \") /response = rw </trial>\n"
                                    "<block b> /trials = [1 = t] </block>\n");
    ASSERT_TRUE(start(QStringLiteral("rw.vtx"))) << logText().toStdString();
    // Keys at about 500 ms into the trial, one of which lands inside the window and starts the minute
    // of hit display.
    for (int i = 0; i < 4; ++i) {
        QThread::msleep(300);
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
    }
    QThread::msleep(300);
    ASSERT_EQ(process.state(), QProcess::Running) << "the hit display holds the run";
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(process.waitForFinished(30000)) << "the hit display did not end on Ctrl+Q";
    const qint64 took = sinceQuit.elapsed();
    // Far below the minute of hit display (bounded loosely; the machine may be busy).
    EXPECT_LT(took, 5000);
    RecordProperty("msFromCtrlQToExit", int(took));
    EXPECT_TRUE(logText().contains(QStringLiteral("Script had Experiment Quit."))) << logText().toStdString();
}

TEST_F(PointerXvfbRunSerial, TheParticipantDragsATextOntoItsTarget)
{
    // One trial: a dropped stimulus keeps its new place in the next trial, where A then lies on B and
    // a drag from A's first place has nothing to take.
    write(QStringLiteral("dd.vtx"),
          QByteArray(pointere2e::dragScript).replace("/trials = [1-2 = t]", "/trials = [1 = t]"));
    ASSERT_TRUE(start(QStringLiteral("dd.vtx"))) << logText().toStdString();
    // The screen is 800 x 600: A's centre is at (200, 300), B's at (600, 300). A press waits for a move
    // over A before it drags, so the pointer goes there first and then on in small steps; a gesture
    // made before the trial listens is lost, so it is made again until the run ends.
    QStringList gesture = {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("300"),
                           QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int x = 205; x <= 600; x += 15)
        gesture << QStringLiteral("mousemove") << QString::number(x) << QStringLiteral("300")
                << QStringLiteral("sleep") << QStringLiteral("0.03");
    gesture << QStringLiteral("mousemove") << QStringLiteral("600") << QStringLiteral("300") << QStringLiteral("mouseup")
            << QStringLiteral("1");
    for (int attempt = 0; attempt < 20 && process.state() == QProcess::Running; ++attempt) {
        xdotool(gesture);
        process.waitForFinished(3000);
    }
    ASSERT_EQ(process.state(), QProcess::NotRunning) << "the drag never ended the trial: " << logText().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(dir.filePath(QStringLiteral("dd_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    for (const QHash<QString, QString>& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("tgt"));
        bool recorded = false;
        row.value(QStringLiteral("latency")).toInt(&recorded);
        EXPECT_TRUE(recorded) << "a latency is written: " << row.value(QStringLiteral("latency")).toStdString();
        EXPECT_NEAR(QString(row.value(QStringLiteral("text.src.hposition"))).remove(QStringLiteral("px")).toDouble(), 600, 1)
            << row.value(QStringLiteral("text.src.hposition")).toStdString();
    }
}

namespace pointerxvfb {

// Not timed: the clicks need only come in order.
class ShapeClicksXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    QString screenSize() const override { return QStringLiteral("1024x768x24"); }

    int recordsSoFar() const
    {
        const QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("shapes_raw.vtdat")));
        return qMax(0, text.count('\n') - 1);
    }
};

} // namespace pointerxvfb

using pointerxvfb::ShapeClicksXvfbTest;

TEST_F(ShapeClicksXvfbTest, AClickCountsOnACircleOrTriangleOnlyWithinItsOutline)
{
    // On 1024 x 768 the circle's centre is (256, 384), the triangle's apex (768, 284) and its base
    // from (668, 484) to (868, 484). Each trial first gets a click just outside the circle and one
    // just outside the triangle, both within their boxes (neither may answer it), then one just inside
    // the shape it takes; a gesture made before the trial listens is lost, so it is made again.
    struct Case {
        const char* response;
        QPoint inside;
    };
    const QPoint outsideCircle(329, 457);   // 103 px from the centre
    const QPoint outsideTriangle(740, 330); // 5 px left of the left edge
    const Case cases[] = {{"c", QPoint(324, 452)}, {"tri", QPoint(752, 330)}};
    ASSERT_TRUE(pointere2e::onShapeTriangle(1024, 768, 752, 330) && !pointere2e::onShapeTriangle(1024, 768, 740, 330));
    ASSERT_TRUE(pointere2e::onShapeCircle(1024, 768, 324, 452) && !pointere2e::onShapeCircle(1024, 768, 329, 457));

    write(QStringLiteral("shapes.vtx"), pointere2e::shapesScript);
    ASSERT_TRUE(start(QStringLiteral("shapes.vtx"))) << logText().toStdString();
    const auto click = [](const QPoint& at) {
        return QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.2")};
    };
    for (int trial = 0; trial < 2; ++trial) {
        for (int attempt = 0; attempt < 20 && recordsSoFar() <= trial && process.state() == QProcess::Running; ++attempt) {
            xdotool(click(outsideCircle) + click(outsideTriangle) + click(cases[trial].inside));
            process.waitForFinished(1000);
        }
    }
    process.waitForFinished(30000);
    ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("shapes_raw.vtdat"));
    ASSERT_EQ(rows.size(), 2) << logText().toStdString();
    for (int trial = 0; trial < 2; ++trial) {
        SCOPED_TRACE(trial);
        EXPECT_EQ(rows.at(trial).value(QStringLiteral("response")), QLatin1String(cases[trial].response));
        // The answer is the click inside, not one of those beside the shapes.
        EXPECT_EQ(rows.at(trial).value(QStringLiteral("values.x")).toInt(), cases[trial].inside.x());
        EXPECT_EQ(rows.at(trial).value(QStringLiteral("values.y")).toInt(), cases[trial].inside.y());
    }
}

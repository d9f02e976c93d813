// Pointer input and the response window through the real binary with the automatic responder: a
// drag of one text onto another, clicks on a mouse trial, and a response window the responder's
// latency falls in or out of.
#include "support/BinaryRunTest.h"
#include "e2e/PointerScripts.h"

#include <QFile>

#include <gtest/gtest.h>

namespace pointere2e {

using Outcome = testsupport::RunOutcome;

class PointerEndToEndTest : public testsupport::BinaryRunTest
{
protected:
    Outcome run(const QString& script)
    {
        return runHere({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                        QStringLiteral("-m"), QStringLiteral("monkey")});
    }
};

} // namespace pointere2e

using pointere2e::PointerEndToEndTest;

TEST_F(PointerEndToEndTest, TheResponderDragsATextOntoItsTarget)
{
    write(QStringLiteral("dd.vtx"), pointere2e::dragScript);
    const pointere2e::Outcome outcome = run(QStringLiteral("dd.vtx"));
    // The text stays where it was dropped: the second trial finds no source to drag, and its error,
    // though only a message of the input's own check, fails the run as any error does.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(QStringLiteral("Vortelan Error: No valid drag source for selected target tgt")), 1)
        << outcome.err.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Script failed!"))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("Script completed successfully."))) << log().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("dd_raw.vtdat"));
    ASSERT_EQ(rows.size(), 2) << outcome.err.toStdString();
    for (const QHash<QString, QString>& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("tgt"));
        const QString position = row.value(QStringLiteral("text.src.hposition"));
        bool number = false;
        const double x = QString(position).remove(QStringLiteral("px")).toDouble(&number);
        ASSERT_TRUE(number) << position.toStdString();
        EXPECT_NEAR(x, 600, 1) << position.toStdString();
    }
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("applySimulatedInput"))) << outcome.err.toStdString();
}

TEST_F(PointerEndToEndTest, TheResponderClicksTheStimulusOfAMouseTrial)
{
    write(QStringLiteral("click.vtx"),
          "<text left> /items = (\"L\") /position = (25%, 50%) </text>\n"
          "<text right> /items = (\"R\") /position = (75%, 50%) </text>\n"
          "<trial t> /stimulusframes = [1 = left, right] /inputdevice = mouse /validresponse = (left, right) "
          "/correctresponse = (right) </trial>\n"
          "<block b> /trials = [1-4 = t] </block>\n"
          "<data> /columns = (trialnum, response, correct) </data>\n");
    const pointere2e::Outcome outcome = run(QStringLiteral("click.vtx"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("click_raw.vtdat"));
    ASSERT_EQ(rows.size(), 4) << outcome.err.toStdString();
    for (const QHash<QString, QString>& row : rows) {
        const QString response = row.value(QStringLiteral("response"));
        EXPECT_TRUE(response == QLatin1String("left") || response == QLatin1String("right")) << response.toStdString();
        EXPECT_EQ(row.value(QStringLiteral("correct")), response == QLatin1String("right") ? QStringLiteral("1")
                                                                                            : QStringLiteral("0"));
    }
}

TEST_F(PointerEndToEndTest, TheResponseWindowRecordsWhetherTheAnswerFellInIt)
{
    for (const char* latency : {"250", "500"}) {
        SCOPED_TRACE(latency);
        write(QStringLiteral("rw.vtx"),
              QByteArray("<text a> /items = (\"A\") </text>\n"
                         "<text w> /items = (\"+\") /position = (50%, 70%) </text>\n"
                         "<text hit> /items = (\"hit\") /position = (50%, 30%) </text>\n"
                         "<response rw> /mode = window /rwcenter = 300 /rwwidth = 200 /rwstimulus = w "
                         "/rwhitstimulus = hit </response>\n"
                         "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \") /response = rw </trial>\n"
                         "<block b> /trials = [1-3 = t] </block>\n"
                         "<monkey> /latencydistribution = constant(")
                  + latency
                  + ") /percentcorrect = 100 </monkey>\n"
                    "<data> /columns = (trialnum, response, trial.t.inwindow) </data>\n");
        QFile::remove(dir.filePath(QStringLiteral("rw_raw.vtdat")));
        const pointere2e::Outcome outcome = run(QStringLiteral("rw.vtx"));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("rw_raw.vtdat"));
        ASSERT_EQ(rows.size(), 3) << outcome.err.toStdString();
        for (const QHash<QString, QString>& row : rows) {
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("57"));
            EXPECT_EQ(row.value(QStringLiteral("trial.t.inwindow")),
                      QByteArray(latency) == "250" ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
}

TEST_F(PointerEndToEndTest, TheResponderClicksWithinTheOutlineOfCirclesAndTriangles)
{
    // Ten answers on each shape; a click anywhere in a shape's box would miss a circle a fifth of the
    // time and a triangle half of it.
    write(QStringLiteral("shapes.vtx"),
          QByteArray(pointere2e::shapesScript).replace("/trials = [1 = onc; 2 = ontri]", "/trials = [1-10 = onc; 11-20 = ontri]"));
    const pointere2e::Outcome outcome = run(QStringLiteral("shapes.vtx"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("shapes_raw.vtdat"));
    ASSERT_EQ(rows.size(), 20) << outcome.err.toStdString();
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QHash<QString, QString>& row = rows.at(i);
        const int x = row.value(QStringLiteral("values.x")).toInt();
        const int y = row.value(QStringLiteral("values.y")).toInt();
        // The offscreen screen is 800 x 600.
        if (i < 10) {
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("c"));
            EXPECT_TRUE(pointere2e::onShapeCircle(800, 600, x, y)) << x << "," << y;
        } else {
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("tri"));
            EXPECT_TRUE(pointere2e::onShapeTriangle(800, 600, x, y)) << x << "," << y;
        }
    }
}

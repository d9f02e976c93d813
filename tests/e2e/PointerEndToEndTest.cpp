// Pointer input and the response window through the real binary with the automatic responder: a
// drag of one text onto another, clicks on a mouse trial, and a response window the responder's
// latency falls in or out of.
#include "support/BinaryRunTest.h"
#include "e2e/PointerScripts.h"

#include <QFile>

#include <gtest/gtest.h>

namespace pointere2e {

using Outcome = testsupport::RunOutcome;

// Each test here writes a small script into the fixture's directory, runs the program on it with
// the automatic responder and checks the rows of the data file the run leaves behind. That file
// takes the script's name with _raw.vtdat in place of .vtx, and an exit code of 1 is what a
// completed run is expected to give. Two tests run several scripts under one name, so they delete
// the data file before each run. Two others adapt text from PointerScripts.h by replacing pieces
// of it, which works only while those pieces match the header letter for letter.
class PointerEndToEndTest : public testsupport::BinaryRunTest
{
protected:
    // The arguments are the same for every test, so runs differ only in their script; a responder
    // latency that matters is set in the script's monkey element.
    Outcome run(const QString& script)
    {
        return runHere({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                        QStringLiteral("-m"), QStringLiteral("monkey")});
    }
};

} // namespace pointere2e

using pointere2e::PointerEndToEndTest;

// The text stays where the first trial dropped it: the later trials have no source left to drag onto
// the target, so the responder gives them no answer and they end at their time limit, which is no error.
TEST_F(PointerEndToEndTest, TheResponderDragsATextOntoItsTargetOnlyWhileASourceIsLeft)
{
    // Both scripts use the names src and tgt at the same places, so one set of checks serves them.
    // A replace that finds nothing leaves the text as it was: if the header's trials line changed,
    // the first case would run a different number of trials and fail the row count below.
    const struct {
        const char* what;
        QByteArray script;
    } cases[] = {
        {"sources and targets named by the trial",
         QByteArray(pointere2e::dragScript)
             .replace("/validresponse = (tgt)", "/validresponse = (tgt) /timeout = 1000")
             .replace("/trials = [1-2 = t]", "/trials = [1-3 = t]")},
        {"a text and a shape that say so themselves",
         "<text src> /items = (\"A\") /position = (25%, 50%) /dropsource = true </text>\n"
         "<shape tgt> /shape = rectangle /size = (100px, 100px) /position = (75%, 50%) /droptarget = true </shape>\n"
         "<trial t> /stimulusframes = [1 = src, tgt] /inputdevice = dragdrop /validresponse = (tgt) /timeout = 1000 </trial>\n"
         "<block b> /trials = [1-3 = t] </block>\n"
         "<data> /columns = (trialnum, response, latency, text.src.hposition) </data>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first trial's drag must come within its time limit: the default draws can pass 1000 ms.
        write(QStringLiteral("dd.vtx"), c.script + "<monkey> /latencydistribution = constant(300) </monkey>\n");
        // Rows left by the previous case would otherwise be read as this one's if the run wrote
        // nothing.
        QFile::remove(dir.filePath(QStringLiteral("dd_raw.vtdat")));
        const pointere2e::Outcome outcome = run(QStringLiteral("dd.vtx"));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("No valid drag source"))) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("Error"))) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("dd_raw.vtdat"));
        // A short list ends the test here, before rows.at(0) could reach past its end.
        ASSERT_EQ(rows.size(), 3) << outcome.err.toStdString();
        EXPECT_EQ(rows.at(0).value(QStringLiteral("response")), QStringLiteral("tgt"));
        // With no answer the latency is the time limit of 1000. The responder answers after a
        // constant 300 ms, so 1000 can't be mistaken for an ordinary answer.
        for (int i = 1; i < rows.size(); ++i) {
            EXPECT_NE(rows.at(i).value(QStringLiteral("response")), QStringLiteral("tgt")) << i;
            EXPECT_EQ(rows.at(i).value(QStringLiteral("latency")), QStringLiteral("1000")) << i;
        }
        // The drop at 75% of a screen 800 px wide puts src at 600, and all three rows must show
        // it, since the later trials leave the text where it lies.
        for (const QHash<QString, QString>& row : rows) {
            const QString position = row.value(QStringLiteral("text.src.hposition"));
            bool number = false;
            // The remove works in place, hence the copy; the const original stays whole for the
            // failure messages.
            const double x = QString(position).remove(QStringLiteral("px")).toDouble(&number);
            ASSERT_TRUE(number) << position.toStdString();
            EXPECT_NEAR(x, 600, 1) << position.toStdString();
        }
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("applySimulatedInput"))) << outcome.err.toStdString();
    }
    EXPECT_TRUE(log().contains(QStringLiteral("Script completed successfully."))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("Script failed!"))) << log().toStdString();
}

// Either text is a valid answer, so the test fixes no choice; it checks that the correct column is
// 1 for right and 0 for left, whichever was clicked.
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
    // The window is centred on 300 ms and 200 ms wide, so it spans 200 to 400 ms: 250 falls inside
    // and 500 outside. The two scripts differ in nothing else.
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
            // The response is the same for both latencies: an answer outside the window is still
            // recorded, and only inwindow tells them apart.
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("57"));
            // Wrapping latency in a QByteArray compares the characters; a bare == on the pointer
            // would compare addresses.
            EXPECT_EQ(row.value(QStringLiteral("trial.t.inwindow")),
                      QByteArray(latency) == "250" ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
}

// Clicks spread evenly over the boxes would pass all twenty checks less than once in ten thousand
// runs (about 0.785 to the tenth power times 0.5 to the tenth).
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
    // The block runs onc for trials 1 to 10 and ontri for 11 to 20, so the row index alone tells
    // which shape was due.
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QHash<QString, QString>& row = rows.at(i);
        // Text that is no number reads as 0, and the point (0, 0) lies outside both shapes, so a
        // missing position fails the checks.
        const int x = row.value(QStringLiteral("values.x")).toInt();
        const int y = row.value(QStringLiteral("values.y")).toInt();
        // The offscreen screen is 800 x 600.
        if (i < 10) {
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("c"));
            // The centre is (200, 300): a click at (270, 370) passes with 9800 against 10000, one
            // at (271, 371) fails with 10082.
            EXPECT_TRUE(pointere2e::onShapeCircle(800, 600, x, y)) << x << "," << y;
        } else {
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("tri"));
            // The apex is (600, 200) and the base lies at y = 400; halfway down, at y = 300, x may
            // run from 550 to 650.
            EXPECT_TRUE(pointere2e::onShapeTriangle(800, 600, x, y)) << x << "," << y;
        }
    }
}

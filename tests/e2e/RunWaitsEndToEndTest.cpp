// The run's waits through the real binary, on one processor: the run thread takes a real-time priority
// where the system grants it, so a wait that looked without pause would keep the responder (and the
// players it waits for) from the processor until the kernel's real-time limit let them in, far too
// late. Waiting for a response window, a hit display, a medium or an instruction page, the run sleeps,
// and the responder's answers land where they were planned. What a waiting run costs in processor
// time is measured in bench/waiting_run.
#include "support/BinaryRunTest.h"
#include "support/ClipWriter.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sched.h>

namespace runwaitse2e {

class RunWaitsEndToEndTest : public testsupport::BinaryRunTest
{
protected:
    // The script run on the first processor this process may use, as the responder answers.
    testsupport::RunOutcome runOnOneProcessor(const QString& script)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        int first = 0;
        if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
            while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
                ++first;
        }
        return testsupport::runIn(dir.path(),
                                  {QStringLiteral("-c"), QString::number(first), QStringLiteral(VORTELAN_BINARY), script,
                                   QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                                   QStringLiteral("-m"), QStringLiteral("monkey")},
                                  environment({QStringLiteral("SDL_AUDIODRIVER=dummy")}), testsupport::kRunTimeoutMs,
                                  QStringLiteral("taskset"));
    }
};

} // namespace runwaitse2e

using runwaitse2e::RunWaitsEndToEndTest;

TEST_F(RunWaitsEndToEndTest, TheRespondersAnswersLandInTheirWindowsOnOneProcessor)
{
    // Each trial first waits in one place (a medium played through, the window's opening), then the
    // responder answers 250 ms into a window from 200 to 400 ms (after a played-through medium, 250 ms
    // after input is armed): a hit. Held off the processor by a run that looked without pause, its
    // answers came after the window closed. The hit display is held before the next trial.
    write(QStringLiteral("tone.wav"), testsupport::toneWav(1500));
    write(QStringLiteral("wait.vtx"),
          "<text a> /items = (\"A\") </text>\n<text w> /items = (\"+\") </text>\n<text hit> /items = (\"hit\") </text>\n"
          "<sound tone> /items = (\"tone.wav\") /playthrough = true </sound>\n"
          "<response rw> /mode = window /rwcenter = 300 /rwwidth = 200 /rwstimulus = w /rwhitstimulus = hit "
          "/rwhitduration = 500 </response>\n"
          "<trial window> /stimulusframes = [1 = a] /validresponse = (\" \") /response = rw </trial>\n"
          "<trial medium> /stimulusframes = [1 = tone] /validresponse = (\" \") /response = rw </trial>\n"
          "<block b> /trials = [1-3 = window; 4-5 = medium] </block>\n"
          "<monkey> /latencydistribution = constant(250) /percentcorrect = 100 </monkey>\n"
          "<data> /columns = (trialcode, response, trial.window.inwindow, trial.medium.inwindow) </data>\n");
    const testsupport::RunOutcome outcome = runOnOneProcessor(QStringLiteral("wait.vtx"));
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    if (!log().contains(QStringLiteral("\tTiming\tPriority=realtime")))
        GTEST_SKIP() << "the run did not get real-time priority here, so nothing could hold the responder off";
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("wait_raw.vtdat"));
    ASSERT_EQ(rows.size(), 5) << outcome.err.toStdString();
    for (const QHash<QString, QString>& row : rows) {
        const QString code = row.value(QStringLiteral("trialcode"));
        SCOPED_TRACE(code.toStdString());
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("57"));
        EXPECT_EQ(row.value(QStringLiteral("trial.") + code + QStringLiteral(".inwindow")), QStringLiteral("1"));
    }
}

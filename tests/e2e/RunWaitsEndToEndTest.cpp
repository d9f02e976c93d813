// The run's waits through the real binary: while it waits for the responder, for a medium to end, for
// a response window or its hit display, or on an instruction page, the run sleeps rather than looks
// without pause. Its thread takes a real-time priority where the system grants one, so a wait that
// kept looking would hold a processor for its whole length and, on a machine with few of them, keep
// the responder and the players it waits for from ever running.
#include "support/BinaryRunTest.h"
#include "support/ClipWriter.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace runwaitse2e {

class RunWaitsEndToEndTest : public testsupport::BinaryRunTest
{
};

} // namespace runwaitse2e

using runwaitse2e::RunWaitsEndToEndTest;

TEST_F(RunWaitsEndToEndTest, TheRunSleepsThroughItsWaits)
{
    // Each script waits about three seconds in one place. The processor time of the whole run stays
    // below half of that wait; a wait that only looked would use all of it.
    constexpr double waitSeconds = 3.0;
    write(QStringLiteral("tone.wav"), testsupport::toneWav(3000));
    const struct {
        const char* name;
        const char* mode;
        const char* script;
    } cases[] = {
        {"response window and its hit display", "monkey",
         "<text a> /items = (\"A\") </text>\n<text w> /items = (\"+\") </text>\n<text hit> /items = (\"hit\") </text>\n"
         "<response rw> /mode = window /rwcenter = 3000 /rwwidth = 200 /rwstimulus = w /rwhitstimulus = hit "
         "/rwhitduration = 1000 </response>\n"
         "<trial t> /stimulusframes = [1 = a] /validresponse = (\" \") /response = rw </trial>\n"
         "<monkey> /latencydistribution = constant(2000) </monkey>\n"
         "<block b> /trials = [1 = t] </block>\n"},
        {"medium played through before the response", "monkey",
         "<sound tone> /items = (\"tone.wav\") /playthrough = true </sound>\n"
         "<trial t> /stimulusframes = [1 = tone] /validresponse = (\" \") </trial>\n"
         "<monkey> /latencydistribution = constant(50) </monkey>\n"
         "<block b> /trials = [1 = t] </block>\n"},
        {"medium played to its end after the response", "monkey",
         "<sound tone> /items = (\"tone.wav\") </sound>\n"
         "<trial t> /stimulusframes = [1 = tone] /validresponse = (\" \") /responseinterrupt = trial </trial>\n"
         "<monkey> /latencydistribution = constant(50) </monkey>\n"
         "<block b> /trials = [1 = t] </block>\n"},
        {"instruction page until its time limit", "human",
         "<instruct> /inputdevice = keyboard /timeout = 3000 </instruct>\n<page p> ^waiting </page>\n"
         "<trial t> /validresponse = (\" \") /timeout = 100 </trial>\n"
         "<block b> /preinstructions = (p) /trials = [1 = t] </block>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("wait.vtx"), c.script);
        QFile::remove(dir.filePath(QStringLiteral("wait_raw.vtdat")));
        const double before = testsupport::childCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const testsupport::RunOutcome outcome =
            runHere({QStringLiteral("wait.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                     QStringLiteral("1"), QStringLiteral("-m"), QLatin1String(c.mode)},
                    {QStringLiteral("SDL_AUDIODRIVER=dummy")});
        const double cpu = testsupport::childCpuSeconds() - before;
        const double wallSeconds = double(wall.elapsed()) / 1000;
        ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("wait_raw.vtdat"));
        ASSERT_EQ(rows.size(), 1) << outcome.err.toStdString();
        // The run did wait (a sound's end is seen a little before its last sample is heard).
        EXPECT_GT(wallSeconds, waitSeconds * 0.9);
        EXPECT_LT(cpu, waitSeconds / 2) << "processor seconds of the run";
    }
}

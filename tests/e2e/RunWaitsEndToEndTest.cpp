// The run's waits through the real binary, on one processor: the run thread takes a real-time priority
// where the system grants it, so a wait that looked without pause would keep the responder (and the
// players it waits for) from the processor until the kernel's real-time limit let them in, far too
// late. Waiting for a response window, a hit display, a medium or an instruction page, the run sleeps,
// and the responder's answers land where they were planned. What a waiting run costs in processor
// time is measured in bench/waiting_run. However long a wait, a stop signal ends it. A run held up
// past a time-out keeps the responder's answers planned before it.
#include "support/BinaryRunTest.h"
#include "support/ClipWriter.h"
#include "support/ProgramProcess.h"
#include "support/SerialPeers.h"

#include "runtime/display/GifTestWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPair>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>

namespace runwaitse2e {

class RunWaitsEndToEndTest : public testsupport::BinaryRunTest
{
protected:
    // The first processor this process may use.
    static int firstProcessor()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        int first = 0;
        if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
            while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
                ++first;
        }
        return first;
    }

    // The script run on the first processor this process may use, as the responder answers.
    testsupport::RunOutcome runOnOneProcessor(const QString& script, const QStringList& extra = {})
    {
        return testsupport::runIn(dir.path(),
                                  {QStringLiteral("-c"), QString::number(firstProcessor()), QStringLiteral(VORTELAN_BINARY), script,
                                   QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                                   QStringLiteral("-m"), QStringLiteral("monkey")},
                                  environment(QStringList{QStringLiteral("SDL_AUDIODRIVER=dummy")} + extra),
                                  testsupport::kRunTimeoutMs,
                                  QStringLiteral("taskset"));
    }

    // The near ends of the pairs as the program's COMn ports (the settings' group "5/SerialPorts").
    void nameSerialPorts(const QList<QPair<int, QString>>& ports) const
    {
        QByteArray text = "[5]\n";
        for (const auto& port : ports)
            text += "SerialPorts\\COM" + QByteArray::number(port.first) + '=' + QFile::encodeName(port.second) + '\n';
        const QString folder = xdg.path() + QStringLiteral("/config/Cobaltwerks");
        ASSERT_TRUE(QDir().mkpath(folder));
        testsupport::writeFile(folder + QStringLiteral("/Vortelan.ini"), text);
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

// The whole program is held (SIGSTOP) for longer than the time-out while a trial waits for the
// responder's answer, twice a run, and goes on (SIGCONT): every answer planned before the time-out is
// recorded at its plan, on the keyboard beside a text or a GIF and on the voice key. After the hold the
// run used to record the time-out first whenever its thread looked before the responder's did, as it
// does on one processor at real-time priority.
TEST_F(RunWaitsEndToEndTest, AnAnswerPlannedBeforeTheTimeOutIsRecordedAtItsPlanAfterTheRunWasHeldUp)
{
    const QVector<QRgb> table = {qRgb(255, 0, 0), qRgb(0, 160, 0)};
    write(QStringLiteral("a.gif"), writeTestGif(32, 32, table, 0,
                                                {solidTestGifFrame(0, 0, 32, 32, 0, 5), solidTestGifFrame(0, 0, 32, 32, 1, 5)}));
    const struct
    {
        const char* name;
        const char* trial;
        const char* response;
    } rows[] = {
        {"keyboard, text", "/stimulusframes = [1 = a] /validresponse = (\" \")", "57"},
        {"keyboard, gif", "/stimulusframes = [1 = g] /validresponse = (\" \")", "57"},
        {"voice key", "/stimulusframes = [1 = a] /inputdevice = voicekey /validresponse = (1)", "1"},
    };
    constexpr int holds = 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write(QStringLiteral("held.vtx"), QByteArray("<text a> /items = (\"a\") </text>\n<video g> /items = (\"a.gif\") </video>\n"
                                                     "<trial t> ") + row.trial + " /timeout = 600 </trial>\n"
                                          "<block b> /trials = [1-5 = t] </block>\n"
                                          "<monkey> /latencydistribution = constant(300) </monkey>\n"
                                          "<data> /columns = (trialnum, response, latency) </data>\n");
        const QString data = dir.filePath(QStringLiteral("held_raw.vtdat"));
        QFile::remove(data);
        testsupport::ProgramProcess process;
        process.setProcessEnvironment(environment({QStringLiteral("SDL_AUDIODRIVER=dummy")}));
        process.setWorkingDirectory(dir.path());
        // On one processor the run thread, at its real-time priority, looks first after the hold.
        process.start(QStringLiteral("taskset"),
                      {QStringLiteral("-c"), QString::number(firstProcessor()), QStringLiteral(VORTELAN_BINARY),
                       QStringLiteral("held.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                       QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
        ASSERT_TRUE(process.waitForStarted(10000));
        for (int hold = 1; hold <= holds; ++hold) {
            // The hold begins some 100 ms into the trial after the hold-th record: its answer is still
            // to come, and the hold outlasts its time-out.
            const auto written = [&data, hold] { return testsupport::readFile(data).count('\n') >= hold + 1; };
            for (int i = 0; i < 6000 && !written() && process.state() == QProcess::Running; ++i)
                QThread::msleep(5);
            ASSERT_TRUE(written()) << log().toStdString();
            QThread::msleep(100);
            ASSERT_EQ(::kill(pid_t(process.processId()), SIGSTOP), 0);
            QThread::msleep(1000);
            ASSERT_EQ(::kill(pid_t(process.processId()), SIGCONT), 0);
        }
        const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs, process.logPathFromEnvironment());
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().constData();
        const QList<QHash<QString, QString>> written = records(QStringLiteral("held_raw.vtdat"));
        ASSERT_EQ(written.size(), 5);
        for (const QHash<QString, QString>& record : written) {
            SCOPED_TRACE(record.value(QStringLiteral("trialnum")).toStdString());
            EXPECT_EQ(record.value(QStringLiteral("response")), QString::fromLatin1(row.response));
            EXPECT_EQ(record.value(QStringLiteral("latency")), QStringLiteral("300"));
        }
    }
}

// Every wait whose length the script sets ends when the run is stopped: a feedback message's time, the
// time before the response begins and an instruction page's wait, each far longer than any test. The
// signal comes once the first trial's record is on disk and the wait has begun; the run ends in
// order, that record whole.
TEST_F(RunWaitsEndToEndTest, AStopSignalEndsEveryWaitTheScriptSets)
{
    const QByteArray common = "<text a> /items = (\"A\") </text>\n<text oops> /items = (\"oops\") </text>\n"
                              "<page p1>\nRead this.\n</page>\n"
                              "<trial first> /stimulustimes = [0 = a] /validresponse = (\" \") /timeout = 10 </trial>\n"
                              "<data> /columns = (trialcode, response) </data>\n";
    const struct
    {
        const char* wait;
        const char* script;
    } rows[] = {
        {"feedback message",
         "<trial waiting> /stimulustimes = [0 = a] /validresponse = (\" \") /timeout = 10 "
         "/errormessage = true(oops, 99999999) </trial>\n"
         "<block b> /trials = [1 = first; 2 = waiting] </block>\n"},
        {"begin response time",
         "<trial waiting> /stimulustimes = [0 = a] /validresponse = (\" \") /beginresponsetime = 3600000 </trial>\n"
         "<block b> /trials = [1 = first; 2 = waiting] </block>\n"},
        {"instruction page",
         "<instruct> /wait = 99999999 </instruct>\n"
         "<block b1> /trials = [1 = first] </block>\n<block b2> /preinstructions = (p1) /trials = [1 = first] </block>\n"
         "<expt> /blocks = [1 = b1; 2 = b2] </expt>\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wait);
        write(QStringLiteral("stop.vtx"), common + row.script);
        QFile::remove(dir.filePath(QStringLiteral("stop_raw.vtdat")));
        const int logStart = log().size();
        testsupport::ProgramProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("stop.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                       QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                       QStringLiteral("human")});
        ASSERT_TRUE(process.waitForStarted(10000));
        const QString data = dir.filePath(QStringLiteral("stop_raw.vtdat"));
        const auto firstRecordWritten = [&data] { return testsupport::readFile(data).count('\n') >= 2; };
        for (int i = 0; i < 6000 && !firstRecordWritten() && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_TRUE(firstRecordWritten()) << log().mid(logStart).toStdString();
        // The next trial's 10 ms time-out, or the page's appearance, well behind.
        QThread::msleep(1500);
        ASSERT_EQ(process.state(), QProcess::Running);
        process.terminate();
        const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs, process.logPathFromEnvironment());
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().constData();
        const QString text = log().mid(logStart);
        EXPECT_TRUE(text.contains(QStringLiteral("Signal 15 received: the run ends as on Ctrl+Q."))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Closed DataFile="))) << text.toStdString();
        const QList<QHash<QString, QString>> written = records(QStringLiteral("stop_raw.vtdat"));
        ASSERT_GE(written.size(), 1);
        EXPECT_EQ(written.first().value(QStringLiteral("trialcode")), QStringLiteral("first"));
        EXPECT_EQ(written.first().value(QStringLiteral("response")), QStringLiteral("0"));
    }
}

// A trial that waits for a response that never comes costs next to no processor time, whatever its
// device: a wait that looked without pause took a whole core for as long as it waited. Three trials
// of 2 s each, the responder's answer due long after them. The serial line and the response box are
// pseudo-terminal pairs, the box played by the simulated one.
TEST_F(RunWaitsEndToEndTest, AWaitingTrialSleepsWhateverItsDevice)
{
    testsupport::PtyPair line(dir.path(), QStringLiteral("lineA"), QStringLiteral("lineB"));
    testsupport::PtyPair boxLine(dir.path(), QStringLiteral("boxA"), QStringLiteral("boxB"));
    ASSERT_TRUE(line.isUp() && boxLine.isUp());
    ASSERT_NO_FATAL_FAILURE(nameSerialPorts({{7, line.near}, {8, boxLine.near}}));
    testsupport::XidBox box(boxLine.far, dir.filePath(QStringLiteral("box.log")));
    ASSERT_TRUE(box.ready);
    write(QStringLiteral("path.csv"), "ms,lx,ly,rx,ry,lv,rv,lp,rp,lex,ley,lez,rex,rey,rez,lgx,lgy,lgz,rgx,rgy,rgz,lbx,lby,lbz,rbx,rby,rbz\n"
          "0,0.9,0.9,0.9,0.9,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,0.5,0.5\n");
    write(QStringLiteral("sim.ini"), "[Gaze]\nSource = path.csv\n");
    // An EyeLink tracker that sends nothing: its reader finds no sample in any look.
    write(QStringLiteral("eyelink.ini"), "[gaze]\nsamples = off\n[fixations]\ninterval = 0\n");
    const QByteArray common = "<text cross> /items = (\"+\") </text>\n<block b> /trials = [1-3 = t] </block>\n"
                              "<monkey> /latencydistribution = constant(60000) </monkey>\n"
                              "<data> /columns = (trialnum, latency) </data>\n";
    const struct
    {
        const char* device;
        const char* elements;
        const char* environment;
    } rows[] = {
        {"keyboard", "<trial t> /stimulusframes = [1 = cross] /validresponse = (\" \") /timeout = 2000 </trial>\n", ""},
        {"eye tracker",
         "<eyetracker> /plugin = \"tobii\" </eyetracker>\n<trial t> /stimulusframes = [1 = cross] /inputdevice = eyetracker "
         "/validresponse = (cross) /timeout = 2000 </trial>\n",
         "VORTELAN_TOBII_SIMULATION=sim.ini"},
        {"eyelink tracker",
         "<eyetracker> /plugin = \"srresearch\" </eyetracker>\n<trial t> /stimulusframes = [1 = cross] "
         "/inputdevice = eyetracker /validresponse = (cross) /timeout = 2000 </trial>\n",
         "VORTELAN_EYELINK_SIMULATION=eyelink.ini"},
        {"tcp/ip listener",
         "<tcpiplistener l> /port = 0 </tcpiplistener>\n<trial t> /stimulusframes = [1 = cross] "
         "/inputdevice = tcpiplistener.l /timeout = 2000 </trial>\n",
         ""},
        {"joystick",
         "<trial t> /stimulusframes = [1 = cross] /inputdevice = joystick /validresponse = (button1) /timeout = 2000 </trial>\n",
         "VORTELAN_VIRTUAL_JOYSTICK=1"},
        {"voice key",
         "<trial t> /stimulusframes = [1 = cross] /inputdevice = voicekey /validresponse = (1) /timeout = 2000 </trial>\n", ""},
        {"serial line",
         "<trial t> /stimulusframes = [1 = cross] /inputdevice = com7 /validresponse = (1) /timeout = 2000 </trial>\n", ""},
        {"response box",
         "<trial t> /stimulusframes = [1 = cross] /inputdevice = xid8 /validresponse = (33) /timeout = 2000 </trial>\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        write(QStringLiteral("wait.vtx"), QByteArray(row.elements) + common);
        QFile::remove(dir.filePath(QStringLiteral("wait_raw.vtdat")));
        QStringList extra;
        if (*row.environment)
            extra << QString::fromLatin1(row.environment)
                         .replace(QStringLiteral("sim.ini"), dir.filePath(QStringLiteral("sim.ini")))
                         .replace(QStringLiteral("eyelink.ini"), dir.filePath(QStringLiteral("eyelink.ini")));
        const double before = testsupport::childCpuSeconds();
        const testsupport::RunOutcome outcome = runOnOneProcessor(QStringLiteral("wait.vtx"), extra);
        const double cpu = testsupport::childCpuSeconds() - before;
        ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> written = records(QStringLiteral("wait_raw.vtdat"));
        ASSERT_EQ(written.size(), 3);
        for (const QHash<QString, QString>& record : written)
            EXPECT_EQ(record.value(QStringLiteral("latency")), QStringLiteral("2000"));
        // 6 s waited on one processor: a wait that looks without pause takes all of it, one that sleeps
        // next to none. Half is the bound, since start-up and the frames cost more on a busy machine.
        EXPECT_LT(cpu, 3.0);
    }
}

// A fixation on a gaze already resting on the cross ends each trial with the cross, on one processor,
// whatever the tracker: the simulated Tobii tracker, whose samples the gaze file keeps in the order
// they came, and the EyeLink one, which keeps its samples itself (no gaze file) and tells of a
// fixation only in the updates the plug-in asks it for. How soon after the threshold the trials end,
// and how evenly the samples are stamped, is measured in bench/gaze_fixation.
TEST_F(RunWaitsEndToEndTest, AFixationOnARestingGazeEndsEachTrialOnOneProcessor)
{
    write(QStringLiteral("path.csv"), "ms,lx,ly,rx,ry,lv,rv,lp,rp,lex,ley,lez,rex,rey,rez,lgx,lgy,lgz,rgx,rgy,rgz,lbx,lby,lbz,rbx,rby,rbz\n"
          "0,0.5,0.5,0.5,0.5,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,0.5,0.5\n");
    write(QStringLiteral("tobii.ini"), "[Unit]\nFrameRate = 60\n[Gaze]\nSource = path.csv\n");
    // The gaze rests on the cross, at the centre of the run's 800 x 600 display.
    write(QStringLiteral("eyelink.ini"), "[gaze]\npoint = 0 400 300 400 300 800 800 36.5 36.5\n");
    const struct
    {
        const char* plugin;
        const char* simulation;
        int threshold;
    } rows[] = {
        {"tobii", "VORTELAN_TOBII_SIMULATION=tobii.ini", 100},
        {"tobii", "VORTELAN_TOBII_SIMULATION=tobii.ini", 500},
        {"srresearch", "VORTELAN_EYELINK_SIMULATION=eyelink.ini", 100},
        {"srresearch", "VORTELAN_EYELINK_SIMULATION=eyelink.ini", 500},
    };
    for (const auto& row : rows) {
        const QString plugin = QString::fromLatin1(row.plugin);
        SCOPED_TRACE(plugin.toStdString() + " " + std::to_string(row.threshold));
        write(QStringLiteral("fix.vtx"),
              QStringLiteral("<eyetracker> /plugin = \"%1\" /aoidurationthreshold = %2 </eyetracker>\n"
                             "<text cross> /items = (\"+\") </text>\n"
                             "<trial t> /stimulusframes = [1 = cross] /inputdevice = eyetracker /validresponse = (cross) "
                             "/timeout = 3000 /datastreams = eyetracker </trial>\n"
                             "<block b> /trials = [1-3 = t] </block>\n"
                             "<monkey> /latencydistribution = constant(60000) </monkey>\n"
                             "<data> /columns = (trialnum, response, latency) </data>\n")
                  .arg(plugin)
                  .arg(row.threshold)
                  .toUtf8());
        QDir folder(dir.path());
        for (const QString& name : folder.entryList({QStringLiteral("fix_*")}, QDir::Files))
            folder.remove(name);
        const QString simulation = QString::fromLatin1(row.simulation);
        const QString variable = simulation.section(QLatin1Char('='), 0, 0);
        const QString file = dir.filePath(simulation.section(QLatin1Char('='), 1));
        const testsupport::RunOutcome outcome = runOnOneProcessor(QStringLiteral("fix.vtx"), {variable + QLatin1Char('=') + file});
        ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> written = records(QStringLiteral("fix_raw.vtdat"));
        ASSERT_EQ(written.size(), 3);
        for (const QHash<QString, QString>& record : written)
            EXPECT_EQ(record.value(QStringLiteral("response")), QStringLiteral("cross"));
        const QStringList gaze = folder.entryList({QStringLiteral("fix_gaze_*")}, QDir::Files);
        if (plugin == QLatin1String("srresearch")) {
            EXPECT_TRUE(gaze.isEmpty());
            continue;
        }
        ASSERT_EQ(gaze.size(), 1);
        const QStringList stamps = testsupport::columnOf(
            testsupport::readDataFile(dir.filePath(gaze.first())).records, QStringLiteral("timestamp"));
        ASSERT_FALSE(stamps.isEmpty());
        for (int i = 1; i < stamps.size(); ++i)
            EXPECT_GE(stamps.at(i).toLongLong(), stamps.at(i - 1).toLongLong()) << stamps.join(QLatin1Char(' ')).toStdString();
    }
}

// On one processor the responder answers a serial line's trials when it planned to: the run thread
// sleeps while the line is quiet, so each trial takes the responder's own draw and the six differ. A
// wait that looked without pause held the responder off until each trial was about to time out, and
// every trial recorded the same latency, its time-out's.
TEST_F(RunWaitsEndToEndTest, TheResponderAnswersASerialLineOnOneProcessor)
{
    testsupport::PtyPair line(dir.path());
    ASSERT_TRUE(line.isUp());
    ASSERT_NO_FATAL_FAILURE(nameSerialPorts({{7, line.near}}));
    write(QStringLiteral("com.vtx"),
          "<text cross> /items = (\"+\") </text>\n"
          "<trial t> /stimulusframes = [1 = cross] /inputdevice = com7 /validresponse = (1, 2) /timeout = 10000 </trial>\n"
          "<block b> /trials = [1-6 = t] </block>\n"
          "<monkey> /latencydistribution = uniform(100, 500) </monkey>\n"
          "<data> /columns = (trialnum, response, latency) </data>\n");
    const testsupport::RunOutcome outcome = runOnOneProcessor(QStringLiteral("com.vtx"));
    ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("com_raw.vtdat"));
    ASSERT_EQ(rows.size(), 6);
    QSet<QString> latencies;
    for (const QHash<QString, QString>& row : rows) {
        const QString response = row.value(QStringLiteral("response"));
        EXPECT_TRUE(response == QLatin1String("1") || response == QLatin1String("2")) << response.toStdString();
        latencies << row.value(QStringLiteral("latency"));
    }
    // Six draws of 400 values: two of them may meet, hardly more.
    EXPECT_GE(latencies.size(), 5) << "one latency for every trial, not the responder's draws";
}

// Looking for a device that is not there sleeps until the answer that never comes, however long it
// is given: the Tobii plug-in's search of the network (4 to 5 s) and the probe of a named port for a
// response box, at each of five rates (8.5 s). Both looked without pause, at a whole core throughout.
TEST_F(RunWaitsEndToEndTest, ASearchForAnAbsentDeviceSleeps)
{
    testsupport::PtyPair quiet(dir.path());
    ASSERT_TRUE(quiet.isUp());
    ASSERT_NO_FATAL_FAILURE(nameSerialPorts({{8, quiet.near}}));
    write(QStringLiteral("path.csv"), "ms,lx,ly,rx,ry,lv,rv,lp,rp,lex,ley,lez,rex,rey,rez,lgx,lgy,lgz,rgx,rgy,rgz,lbx,lby,lbz,rbx,rby,rbz\n"
          "0,0.5,0.5,0.5,0.5,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,0.5,0.5\n");
    write(QStringLiteral("none.ini"), "[Browser]\nTrackers =\n[Gaze]\nSource = path.csv\n");
    const struct
    {
        const char* device;
        const char* elements;
        const char* environment;
        const char* failure;
    } rows[] = {
        {"tobii tracker", "<eyetracker> /plugin = \"tobii\" </eyetracker>\n<trial t> /stimulusframes = [1 = cross] "
                          "/inputdevice = eyetracker /validresponse = (cross) /timeout = 100 </trial>\n",
         "VORTELAN_TOBII_SIMULATION=none.ini", "Search for eye trackers on the network timed out."},
        {"response box", "<trial t> /stimulusframes = [1 = cross] /inputdevice = xid8 /validresponse = (33) /timeout = 100 </trial>\n",
         "", "XID device 'COM8' not found."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.device);
        write(QStringLiteral("absent.vtx"), QByteArray(row.elements) + "<text cross> /items = (\"+\") </text>\n"
                                                                       "<block b> /trials = [1 = t] </block>\n");
        QStringList extra;
        if (*row.environment)
            extra << QString::fromLatin1(row.environment).replace(QStringLiteral("none.ini"), dir.filePath(QStringLiteral("none.ini")));
        QElapsedTimer wall;
        wall.start();
        const double before = testsupport::childCpuSeconds();
        const testsupport::RunOutcome outcome = runHere({QStringLiteral("absent.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                         QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                         QStringLiteral("monkey")},
                                                        extra);
        const double cpu = testsupport::childCpuSeconds() - before;
        const double seconds = double(wall.elapsed()) / 1000.0;
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QLatin1String(row.failure))) << outcome.err.toStdString();
        // Start-up included, half of the time is a loose bound.
        EXPECT_LT(cpu, seconds / 2) << cpu << " s of processor time in " << seconds << " s";
    }
}

// A stop signal a second into the probe of a named port for a response box ends the run at once, in
// order: the probe of its five rates (8.5 s) went on to its end first. The run had not begun its trials,
// so it leaves no data file.
TEST_F(RunWaitsEndToEndTest, AStopSignalEndsTheProbeForAResponseBox)
{
    testsupport::PtyPair quiet(dir.path());
    ASSERT_TRUE(quiet.isUp());
    ASSERT_NO_FATAL_FAILURE(nameSerialPorts({{8, quiet.near}}));
    // What the probe asks on the line: no box answers.
    testsupport::PtyPeer line(quiet.far);
    ASSERT_GE(line.fd, 0);
    write(QStringLiteral("probe.vtx"), "<text cross> /items = (\"+\") </text>\n"
                                       "<trial t> /stimulusframes = [1 = cross] /inputdevice = xid8 /validresponse = (33) </trial>\n"
                                       "<block b> /trials = [1 = t] </block>\n");
    testsupport::ProgramProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("probe.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                   QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                   QStringLiteral("monkey")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The devices open as soon as the run has begun.
    const auto started = [this] { return log().contains(QStringLiteral("Script starting...")); };
    for (int i = 0; i < 6000 && !started() && process.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(started()) << log().toStdString();
    QByteArray asked;
    for (int i = 0; i < 100 && !asked.contains("_c1") && process.state() == QProcess::Running; ++i)
        asked += line.receive(100);
    ASSERT_TRUE(asked.contains("_c1")) << "the probe never asked";
    ASSERT_EQ(process.state(), QProcess::Running);
    process.terminate();
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs, process.logPathFromEnvironment());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    // The probe asks no further rate after the signal (one question on its way may still arrive); a
    // probe that went on to its end asked every rate left, each in turn.
    const QByteArray afterSignal = line.receive(300);
    EXPECT_LE(afterSignal.count("_c1"), 1) << afterSignal.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("Signal 15 received: the run ends as on Ctrl+Q."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Script failed!"))) << text.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.vtdat")}, QDir::Files).isEmpty());
}

// The "srresearch" plug-in through the real binary against the simulated EyeLink tracker: the
// configuration sequence, each trial recorded into the tracker's data file with its messages, samples
// reaching the run, the data file fetched into "eyetracker" beside the script under a name made from
// the subject id, and the failure on a machine without the tracker's libraries.
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QByteArray kScript = "<eyetracker>\n/plugin = \"srresearch\"\n%FRAMERATE%</eyetracker>\n\n"
                           "<text t>\n/items = (\"+\")\n</text>\n\n"
                           "<trial tr>\n/stimulusframes = [1 = t]\n/validresponse = (\" \")\n/correctresponse = (\" \")\n/datastreams = eyetracker\n</trial>\n\n"
                           "<block b>\n/trials = [1-%TRIALS% = tr]\n</block>\n\n"
                           "<data>\n/columns = (trialnum, response, correct, eyetracker.lasttimestamp)\n</data>\n\n"
                           "<monkey>\n/latencydistribution = constant(1000)\n</monkey>\n";

class EyeLinkEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the script and the simulation file (with its call log) into a folder of their own.
    QString prepare(const QString& name, const QByteArray& simulation, const QByteArray& frameRate = QByteArray(), int trials = 2)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        QByteArray text = kScript;
        text.replace("%FRAMERATE%", frameRate.isEmpty() ? QByteArray() : "/framerate = " + frameRate + "\n");
        text.replace("%TRIALS%", QByteArray::number(trials));
        testsupport::writeFile(QDir(folder).filePath(QStringLiteral("el.vtx")), text);
        testsupport::writeFile(QDir(folder).filePath(QStringLiteral("sim.ini")),
                               simulation + "\n[log]\nfile = " + QDir(folder).filePath(QStringLiteral("calls.log")).toUtf8() + "\n");
        return folder;
    }

    // The same folder with gaze trials instead: a centred target of 40% that the trial's gaze answers.
    QString prepareGaze(const QString& name, const QByteArray& simulation, const QByteArray& trial, int trials)
    {
        const QString folder = prepare(name, simulation, QByteArray(), trials);
        testsupport::writeFile(QDir(folder).filePath(QStringLiteral("el.vtx")),
                               "<eyetracker>\n/plugin = \"srresearch\"\n</eyetracker>\n\n"
                               "<shape target>\n/shape = rectangle\n/size = (40%, 40%)\n</shape>\n\n"
                               "<trial look>\n/stimulusframes = [1 = target]\n/inputdevice = eyetracker\n"
                               "/validresponse = (target)\n/correctresponse = (target)\n"
                               + trial + "</trial>\n\n<block b>\n/trials = [1-" + QByteArray::number(trials)
                               + " = look]\n</block>\n\n"
                                 "<data>\n/columns = (trialnum, response, correct, latency, eyetracker.lasttimestamp)\n</data>\n");
        return folder;
    }

    // mode "human": nobody answers, as with a participant who never looks away from the screen.
    testsupport::ProcessResult run(const QString& folder, const QString& subject, bool simulated = true,
                                   const QString& mode = QStringLiteral("monkey"))
    {
        const QStringList arguments = {QDir(folder).filePath(QStringLiteral("el.vtx")), QStringLiteral("-s"), subject,
                                       QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), mode};
        if (!simulated)
            return testsupport::runVortelan(arguments, {}, 120000, {QStringLiteral("VORTELAN_EYELINK_SIMULATION")});
        return testsupport::runVortelan(arguments, {QStringLiteral("VORTELAN_EYELINK_SIMULATION=") + QDir(folder).filePath(QStringLiteral("sim.ini")),
                                                    QStringLiteral("XDG_DATA_HOME=") + QDir(folder).filePath(QStringLiteral("xdg"))});
    }

    // The log of the simulated runs in the folder.
    static QString log(const QString& folder)
    {
        return QString::fromUtf8(testsupport::readFile(QDir(folder).filePath(QStringLiteral("xdg/Vortelan/Logs/Vortelan.log"))));
    }

    static QStringList calls(const QString& folder)
    {
        return QString::fromUtf8(testsupport::readFile(QDir(folder).filePath(QStringLiteral("calls.log"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The steps in this order among the calls (each a prefix of a call line); the first one missing.
    static QString firstMissing(const QStringList& calls, const QStringList& steps)
    {
        int at = 0;
        for (const QString& step : steps) {
            while (at < calls.size() && !calls.at(at).startsWith(step))
                ++at;
            if (at == calls.size())
                return step;
            ++at;
        }
        return QString();
    }

    static QString command(const QString& text) { return QStringLiteral("eyelink_send_command(\"%1\") = 0").arg(text); }
    static QString message(const QString& text) { return QStringLiteral("eyelink_send_message(\"%1\") = 0").arg(text); }

    QTemporaryDir dir;
};

TEST_F(EyeLinkEndToEndTest, ARunConfiguresTheTrackerRecordsEachTrialAndFetchesTheDataFile)
{
    const QString folder = prepare(QStringLiteral("run"), "[tracker]\nmajor_version = 4\nsampling_rate = 500\n");
    const testsupport::ProcessResult result = run(folder, QStringLiteral("ABCDEFGHIJKL"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();

    const QStringList log = calls(folder);
    QStringList steps = {QStringLiteral("open_eyelink_connection(0) = 0"), QStringLiteral("setOfflineMode()"),
                         QStringLiteral("trackerVersion() = 4"),
                         command(QStringLiteral("select_parser_configuration 0")),
                         command(QStringLiteral("link_event_filter = LEFT,RIGHT,FIXUPDATE")),
                         command(QStringLiteral("link_sample_data  = LEFT,RIGHT,GAZE,GAZERES,HREF,PUPIL,AREA,STATUS,HTARGET,INPUT")),
                         command(QStringLiteral("file_event_filter = LEFT,RIGHT,FIXATION,SACCADE,BLINK,MESSAGE,BUTTON,INPUT")),
                         command(QStringLiteral("file_sample_data  = LEFT,RIGHT,GAZE,AREA,GAZERES,STATUS,INPUT,HTARGET")),
                         command(QStringLiteral("fixation_update_interval = 50")),
                         command(QStringLiteral("fixation_update_accumulate = 50")),
                         command(QStringLiteral("select_parser_configuration 0")),
                         command(QStringLiteral("pupil_size_diameter = YES")),
                         QStringLiteral("start_recording(1, 1, 1, 1) = 0"), QStringLiteral("eyelink_wait_for_block_start(10000, 1, 1) = 1"),
                         QStringLiteral("eyelink2_mode_data() = 0"), QStringLiteral("stopRecording() = 0"),
                         QStringLiteral("open_data_file(\"ABCDEFGH\") = 0"),
                         command(QStringLiteral("add_file_preamble_text 'RECORDED BY Vortelan 5, Script File el.vtx'"))};
    for (int trial = 1; trial <= 2; ++trial) {
        const QString id = QStringLiteral("tr.%1").arg(trial);
        steps += {command(QStringLiteral("record_status_message 'TRIALID: %1'").arg(id)), message(QStringLiteral("TRIALID ") + id),
                  QStringLiteral("start_recording(1, 1, 1, 1) = 0"), message(QStringLiteral("SYNCTIME 0")),
                  QStringLiteral("eyelink_send_message(\"!V IAREA RECTANGLE 1 "), message(QStringLiteral("SYNCTIME RESPONSE")),
                  message(QStringLiteral("!V TRIAL_VAR Response 57")), message(QStringLiteral("!V TRIAL_VAR ResponseCorrect 1")),
                  message(QStringLiteral("!V TRIAL_VAR Block b")), message(QStringLiteral("!V TRIAL_VAR Trial tr")),
                  message(QStringLiteral("!V TRIAL_VAR TrialNumber %1").arg(trial)),
                  message(QStringLiteral("TRIAL RESULT 57")), message(QStringLiteral("TRIAL OK")), QStringLiteral("stopRecording() = 0")};
    }
    steps += {QStringLiteral("eyelink_reset_data(1) = 0"), QStringLiteral("setOfflineMode()"), QStringLiteral("delayMs(500)"),
              QStringLiteral("close_data_file() = 0"),
              QStringLiteral("receive_data_file(\"ABCDEFGH\", \"%1/eyetracker\", 1)").arg(QDir::cleanPath(folder)),
              QStringLiteral("closeConnection()"), QStringLiteral("closeLibrary()")};
    EXPECT_EQ(firstMissing(log, steps), QString()) << log.join(QLatin1Char('\n')).toStdString();
    // Each trial is closed once: the end of the session adds no closing messages of its own.
    EXPECT_EQ(log.filter(message(QStringLiteral("TRIAL OK"))).size(), 2);
    // The interest area is the text's rectangle, named by the stimulus.
    EXPECT_FALSE(log.filter(QRegularExpression(QStringLiteral("IAREA RECTANGLE 1 -?\\d+ -?\\d+ -?\\d+ -?\\d+ text\\.t\""))).isEmpty());

    const QString edf = QString::fromUtf8(testsupport::readFile(QDir(folder).filePath(QStringLiteral("eyetracker/ABCDEFGH.edf"))));
    EXPECT_TRUE(edf.startsWith(QStringLiteral("SIMULATED EYELINK DATA FILE - NOT EDF\n")));
    EXPECT_TRUE(edf.contains(QStringLiteral(" TRIALID tr.2\n")));

    const QStringList raws = QDir(folder).entryList({QStringLiteral("el_raw*.vtdat")}, QDir::Files);
    ASSERT_EQ(raws.size(), 1);
    const QStringList stamps =
        testsupport::columnOf(testsupport::readDataFile(QDir(folder).filePath(raws.at(0))).records, QStringLiteral("eyetracker.lasttimestamp"));
    ASSERT_EQ(stamps.size(), 2);
    EXPECT_GT(stamps.at(0).toLongLong(), 0);
    EXPECT_GT(stamps.at(1).toLongLong(), stamps.at(0).toLongLong());
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*gaze*")}, QDir::Files).isEmpty());
}

// The tracker's version and the script's frame rate change the configuration.
TEST_F(EyeLinkEndToEndTest, VersionTwoAndAGivenFrameRateChangeTheCommands)
{
    const struct
    {
        const char* name;
        QByteArray simulation;
        QByteArray frameRate;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"version2", "[tracker]\nmajor_version = 2\n", QByteArray(),
         {command(QStringLiteral("file_sample_data  = LEFT,RIGHT,GAZE,AREA,GAZERES,STATUS,INPUT")),
          command(QStringLiteral("saccade_velocity_threshold = 30"))},
         {command(QStringLiteral("file_sample_data  = LEFT,RIGHT,GAZE,AREA,GAZERES,STATUS,INPUT,HTARGET"))}},
        {"rate500", "", "500", {command(QStringLiteral("sample_rate = 500"))}, {QStringLiteral("eyelink2_mode_data(")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = prepare(QString::fromLatin1(c.name), c.simulation, c.frameRate, 1);
        const testsupport::ProcessResult result = run(folder, QStringLiteral("S"));
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        const QStringList log = calls(folder);
        for (const QString& line : c.present)
            EXPECT_TRUE(log.contains(line)) << line.toStdString();
        for (const QString& line : c.absent)
            EXPECT_TRUE(log.filter(line).isEmpty()) << line.toStdString();
    }
}

TEST_F(EyeLinkEndToEndTest, WithoutTheTrackerLibrariesTheRunFailsAtConnect)
{
    const QString folder = prepare(QStringLiteral("none"), "", QByteArray(), 1);
    const testsupport::ProcessResult result = run(folder, QStringLiteral("S"), false);
    EXPECT_EQ(result.exitCode, 0);
    const QString err = QString::fromUtf8(result.err);
    const int report = int(err.indexOf(QStringLiteral("Eyelink Error -1: 'EyeLink library is not available on this system.'")));
    ASSERT_GE(report, 0) << err.toStdString();
    const int function = int(err.indexOf(QStringLiteral("[function ::open_eyelink_connection]"), report));
    ASSERT_GT(function, report) << err.toStdString();
    EXPECT_GT(err.indexOf(QStringLiteral("Initialization of eye tracker failed"), function), function) << err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("calls.log"))));
}

// A sample call that stalls six or ten seconds, 300 ms into each trial's recording, outlasts the
// trial (the responder answers after a second) and, ten seconds always, six on a quick machine, the
// next trial's wait for it: that trial cannot record, and the run ends there as with a lost tracker,
// the trial recording the loss, never correct. A trial that does record has the tracker's gaze. Each
// trial after the first was recorded as an ordinary one without gaze, logged as started late.
TEST_F(EyeLinkEndToEndTest, AStallPastTheNextTrialsWaitEndsTheRunAsALostTracker)
{
    for (const char* stall : {"300 6000", "300 10000"}) {
        SCOPED_TRACE(stall);
        const bool always = QByteArray(stall).endsWith("10000");
        const QString folder = prepare(QStringLiteral("stall%1").arg(QString::fromLatin1(stall).section(QLatin1Char(' '), 1)),
                                       QByteArray("[gaze]\nstall = ") + stall + "\n", QByteArray(), 3);
        const testsupport::ProcessResult result = run(folder, QStringLiteral("S"));
        const QList<QHash<QString, QString>> rows = testsupport::readDataFile(QDir(folder).filePath(QStringLiteral("el_raw.vtdat"))).records;
        ASSERT_GE(rows.size(), 2) << result.err.toStdString();
        if (always) {
            EXPECT_EQ(rows.size(), 2) << result.err.toStdString();
        }
        const QString text = log(folder);
        const bool lost = rows.last().value(QStringLiteral("response")) == QStringLiteral("devicelost");
        EXPECT_TRUE(lost || !always) << text.toStdString();
        for (int i = 0; i < rows.size() - (lost ? 1 : 0); ++i) {
            EXPECT_EQ(rows.at(i).value(QStringLiteral("response")), QStringLiteral("57")) << i;
            EXPECT_GT(rows.at(i).value(QStringLiteral("eyetracker.lasttimestamp")).toLongLong(), 0) << i;
        }
        if (!lost)
            continue;
        EXPECT_EQ(rows.last().value(QStringLiteral("correct")), QStringLiteral("0"));
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("The device eye tracker 'srresearch' was lost during the run: the run is aborted.")))
            << text.toStdString();
        // Only trials that did record are said to have started late.
        EXPECT_FALSE(text.contains(QStringLiteral("Trial %1 (tr) started").arg(rows.size()))) << text.toStdString();
        // The recording of the trial that could not start never began.
        EXPECT_EQ(calls(folder).filter(QStringLiteral("start_recording(")).size(), rows.size()) << text.toStdString();
    }
}

// A sample call that the tracker answers one or three seconds late, from 500 ms into each trial's
// recording: the trial's end waits for it, every record is whole and the run completes.
TEST_F(EyeLinkEndToEndTest, ALateSampleCallIsWaitedForAndTheRunCompletes)
{
    for (const char* stall : {"500 1000", "500 3000"}) {
        SCOPED_TRACE(stall);
        const QString folder = prepare(QStringLiteral("late%1").arg(QString::fromLatin1(stall).section(QLatin1Char(' '), 1)),
                                       QByteArray("[gaze]\nstall = ") + stall + "\n", QByteArray(), 4);
        const testsupport::ProcessResult result = run(folder, QStringLiteral("S"));
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_FALSE(QString::fromUtf8(result.err).contains(QStringLiteral("Eyelink thread didn't exit in a timely fashion.")))
            << result.err.toStdString();
        const QList<QHash<QString, QString>> rows = testsupport::readDataFile(QDir(folder).filePath(QStringLiteral("el_raw.vtdat"))).records;
        ASSERT_EQ(rows.size(), 4);
        for (const QHash<QString, QString>& row : rows)
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("57"));
    }
}

// A sample call that stalls four seconds, 300 ms into each trial's recording, outlasts the trial (the
// responder answers after a second): the trial ends on time, and the next one waits for the call before
// it records. The log says by how much each trial started late; the run completes. The wait used to
// come unsaid at the end of the trial before.
TEST_F(EyeLinkEndToEndTest, ATrialHeldBackByTheTrackersLastCallSaysHowLate)
{
    const QString folder = prepare(QStringLiteral("held"), "[gaze]\nstall = 300 4000\n", QByteArray(), 3);
    const testsupport::ProcessResult result = run(folder, QStringLiteral("S"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const QString text = log(folder);
    EXPECT_FALSE(text.contains(QStringLiteral("Eyelink thread didn't exit in a timely fashion."))) << text.toStdString();
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(QDir(folder).filePath(QStringLiteral("el_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 3);
    for (const QHash<QString, QString>& row : rows)
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("57"));
    for (int trial : {2, 3}) {
        const QRegularExpressionMatch late =
            QRegularExpression(QStringLiteral("Trial %1 \\(tr\\) started (\\d+) ms late: the eye tracker 'srresearch' took that "
                                              "long to begin recording\\.")
                                   .arg(trial))
                .match(text);
        ASSERT_TRUE(late.hasMatch()) << trial << "\n" << text.toStdString();
        // The stall's end less the trial's second, loosely.
        EXPECT_GE(late.captured(1).toInt(), 1000) << trial;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("Trial 1 (tr) started"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("gave no gaze sample"))) << text.toStdString();
}

// A tracker that records but never has a sample, nobody answering, a target at the screen's centre:
// no gaze is no gaze, so no trial is answered (the tracker's fixation updates, read from samples the
// run never had, answered each at once), and the log says so once, naming the first trial it stayed
// silent in.
TEST_F(EyeLinkEndToEndTest, ATrackerWithoutSamplesAnswersNothingAndIsSaidOnceInTheLog)
{
    const QString folder = prepareGaze(QStringLiteral("silent"), "[gaze]\nsamples = off\n", "/timeout = 1000\n", 2);
    const testsupport::ProcessResult result = run(folder, QStringLiteral("S"), true, QStringLiteral("human"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(QDir(folder).filePath(QStringLiteral("el_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 2) << result.err.toStdString();
    for (const QHash<QString, QString>& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("0"));
        EXPECT_EQ(row.value(QStringLiteral("correct")), QStringLiteral("0"));
        EXPECT_EQ(row.value(QStringLiteral("latency")), QStringLiteral("1000"));
        EXPECT_EQ(row.value(QStringLiteral("eyetracker.lasttimestamp")), QStringLiteral("0"));
    }
    const QString text = log(folder);
    EXPECT_EQ(text.count(QStringLiteral("The eye tracker 'srresearch' gave no gaze sample in ")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" ms of trial 1: gaze responses and gaze data are missing wherever it gives none.")))
        << text.toStdString();
}

// A tracker that refuses to begin recording, nobody answering: the gaze trial is cut at once, with or
// without a time-out, records the loss and is not correct, and the run ends there. The trial waited
// until Ctrl+Q without a time-out, and the whole time-out with one.
TEST_F(EyeLinkEndToEndTest, ATrackerThatCannotStartCutsItsGazeTrialAtOnce)
{
    // A trial that ran to its time-out records the time-out as its latency (as the silent tracker's
    // trials do): a cut trial's is another.
    for (const char* timeout : {"", "/timeout = 60000\n"}) {
        SCOPED_TRACE(timeout);
        const QString folder = prepareGaze(QStringLiteral("refused%1").arg(*timeout ? 1 : 0),
                                           "[failures]\nfail = start_recording -1\n", timeout, 3);
        const testsupport::ProcessResult result = run(folder, QStringLiteral("S"), true, QStringLiteral("human"));
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QList<QHash<QString, QString>> rows = testsupport::readDataFile(QDir(folder).filePath(QStringLiteral("el_raw.vtdat"))).records;
        ASSERT_EQ(rows.size(), 1) << result.err.toStdString();
        EXPECT_EQ(rows.at(0).value(QStringLiteral("trialnum")), QStringLiteral("1"));
        EXPECT_EQ(rows.at(0).value(QStringLiteral("response")), QStringLiteral("devicelost"));
        EXPECT_EQ(rows.at(0).value(QStringLiteral("correct")), QStringLiteral("0"));
        if (*timeout) {
            EXPECT_NE(rows.at(0).value(QStringLiteral("latency")), QStringLiteral("60000"));
        }
        const QString text = log(folder);
        EXPECT_TRUE(text.contains(QStringLiteral("The device eye tracker 'srresearch' was lost during the run: the run is aborted.")))
            << text.toStdString();
        // The tracker's error in the program's words, on one line without a place in its source.
        const QString err = QString::fromUtf8(result.err);
        EXPECT_TRUE(err.contains(QStringLiteral("' [function ::start_recording]"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QRegularExpression(QStringLiteral("Line \\d+, File")))) << err.toStdString();
    }
}

// The sample call stalls 1.5 s, 800 ms into the trial, while the gaze comes onto the target at 1 s:
// the look is seen when the samples come again (the gaze is on the target in no sample before the
// stall), and the log names the trial and the gap's length, so the trials it touched can be found.
TEST_F(EyeLinkEndToEndTest, AGapInTheSamplesIsLoggedWithItsTrialAndLength)
{
    const QString folder = prepareGaze(QStringLiteral("gap"),
                                       "[gaze]\npoint = 0 50 50 50 50 800 800 36.5 36.5\n"
                                       "point = 1000 512 384 512 384 800 800 36.5 36.5\nstall = 800 1500\n",
                                       "/timeout = 20000\n", 1);
    const testsupport::ProcessResult result = run(folder, QStringLiteral("S"), true, QStringLiteral("human"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(QDir(folder).filePath(QStringLiteral("el_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 1) << result.err.toStdString();
    EXPECT_EQ(rows.at(0).value(QStringLiteral("response")), QStringLiteral("target"));
    // A busy machine's late polls may add lines of shorter gaps of their own: the stall has one at least.
    const QString text = log(folder);
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("Trial 1 \\(look\\): the gaze samples of the eye tracker 'srresearch' stopped for \\d+ ms, "
                       "\\d+ ms after the trial's first one: a gaze response in that time was seen when they came again\\."))))
        << text.toStdString();
}

// A stop signal while the tracker's call hangs for twenty seconds ends the run in order, its data file
// closed, without waiting for the call: the thread is left behind and the log says so (the run used to
// wait for it, up to half a minute, and so always got it back). The thread left behind is an error of
// the run, which fails it.
TEST_F(EyeLinkEndToEndTest, AStopSignalEndsTheRunWhileASampleCallHangs)
{
    const QString folder = prepare(QStringLiteral("signal"), "[gaze]\nstall = 100 20000\n", QByteArray(), 1);
    testsupport::writeFile(QDir(folder).filePath(QStringLiteral("el.vtx")),
                           "<eyetracker>\n/plugin = \"srresearch\"\n</eyetracker>\n\n<text t>\n/items = (\"+\")\n</text>\n\n"
                           "<trial tr>\n/stimulusframes = [1 = t]\n/validresponse = (\" \")\n/timeout = 600000\n"
                           "/datastreams = eyetracker\n</trial>\n\n<block b>\n/trials = [1-2 = tr]\n</block>\n\n"
                           "<data>\n/columns = (trialnum, response)\n</data>\n");
    testsupport::ProgramProcess process;
    process.setProcessEnvironment(testsupport::runEnvironment(
        dir.filePath(QStringLiteral("xdg")),
        {QStringLiteral("VORTELAN_NONINTERACTIVE=1"),
         QStringLiteral("VORTELAN_EYELINK_SIMULATION=") + QDir(folder).filePath(QStringLiteral("sim.ini"))}));
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("el.vtx"), QStringLiteral("-s"), QStringLiteral("S"),
                                                   QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                   QStringLiteral("human")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The trial's recording is the second (the first finds the sampling rate); its call hangs from 100 ms.
    const auto recording = [&folder] { return calls(folder).filter(QStringLiteral("start_recording(")).size() >= 2; };
    for (int i = 0; i < 1200 && !recording() && process.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(recording()) << calls(folder).join(QLatin1Char('\n')).toStdString();
    QThread::msleep(1000);
    ASSERT_EQ(process.state(), QProcess::Running);
    process.terminate();
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs, process.logPathFromEnvironment());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString log = QString::fromUtf8(testsupport::readFile(process.logPathFromEnvironment()));
    EXPECT_TRUE(log.contains(QStringLiteral("Signal 15 received: the run ends as on Ctrl+Q."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Eyelink thread didn't exit in a timely fashion."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Script failed!"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Closed DataFile="))) << log.toStdString();
    EXPECT_EQ(testsupport::readDataFile(QDir(folder).filePath(QStringLiteral("el_raw.vtdat"))).records.size(), 1);
}

// The data file's name is the subject id's first eight characters, made safe for a file name; it
// always lands inside "eyetracker".
TEST_F(EyeLinkEndToEndTest, TheDataFileIsNamedAfterTheSubjectInsideTheEyetrackerFolder)
{
    const struct
    {
        const char* subject;
        const char* folder;
        const char* file;
    } cases[] = {{"AB", "short", "AB.edf"}, {"../../ab", "climbing", ".._.._ab.edf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        const QString folder = prepare(QStringLiteral("s/t/") + QString::fromLatin1(c.folder), "", QByteArray(), 1);
        const testsupport::ProcessResult result = run(folder, QString::fromLatin1(c.subject));
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_EQ(QDir(folder + QStringLiteral("/eyetracker")).entryList(QDir::Files | QDir::Hidden), QStringList({QString::fromLatin1(c.file)}));
    }
    // Nothing landed above the scripts' folders.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("s"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"t"}));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.edf")}, QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace

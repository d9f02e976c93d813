// The built-in Tobii plug-in through the real binary, against the simulated tracker that a
// simulation file describes: the gaze file it leaves, and the plug-in's absence without a simulation.
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include "runtime/base/Gzip.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TobiiEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"tobii.vtx", "sim.ini", "path.csv"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_FIXTURES "/eyetracking/tobii/") + QLatin1String(name),
                                    dir.filePath(QLatin1String(name))));
    }

    // mode "human": nobody answers, as with a participant.
    testsupport::ProcessResult run(const QStringList& environment, const QString& mode = QStringLiteral("monkey"))
    {
        return testsupport::runVortelan({dir.filePath(QStringLiteral("tobii.vtx")), QStringLiteral("-s"), QStringLiteral("5"),
                                         QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), mode},
                                        environment, 120000, {QStringLiteral("VORTELAN_TOBII_SIMULATION")});
    }

    // The run's one gaze file, read; none (a failure) when the run left no file or more than one.
    testsupport::DataTable gazeFile(const testsupport::ProcessResult& result) const
    {
        const QStringList files = QDir(dir.path()).entryList({QStringLiteral("tobii_gaze_*")}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << result.err.toStdString();
        return files.size() == 1 ? testsupport::readDataFile(dir.filePath(files.at(0))) : testsupport::DataTable();
    }

    QTemporaryDir dir;
};

// The rows per trial follow the simulated tracker's 60 Hz: it runs alone, as the timed suites do.
class TobiiEndToEndRunSerial : public TobiiEndToEnd
{
};

// The gaze file goes to a web location of its own under the element's own account: an accepted upload
// leaves no copy, a refused one leaves one copy, named by the run's stamp once.
TEST_F(TobiiEndToEnd, AGazeFileUploadsUnderTheEyetrackersOwnAccount)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(R"({"/take/": {"status": 200}, "/refuse/": {"status": 500}})").object()))
        << peer.error().toStdString();
    const QString script = dir.filePath(QStringLiteral("tobii.vtx"));
    const QByteArray plain = testsupport::readFile(script);
    for (const char* route : {"/take/", "/refuse/"}) {
        SCOPED_TRACE(route);
        const int before = peer.requests().size();
        QByteArray text = plain;
        text.replace("/plugin = \"tobii\"\n", "/plugin = \"tobii\"\n/file = \"" + peer.url(QLatin1String(route)).toUtf8()
                                                  + "\"\n/userid = \"lab\"\n/password = \"gpw\"\n");
        testsupport::writeFile(script, text);
        const testsupport::ProcessResult result =
            run({QStringLiteral("VORTELAN_TOBII_SIMULATION=") + dir.filePath(QStringLiteral("sim.ini"))});
        const bool refused = QLatin1String(route) == QLatin1String("/refuse/");
        EXPECT_EQ(result.exitCode, refused ? 0 : 1) << result.err.toStdString();
        const QList<testsupport::PeerRequest> posts = peer.requests().mid(before);
        ASSERT_EQ(posts.size(), refused ? 3 : 1) << result.err.toStdString();
        EXPECT_TRUE(posts.first().target().contains(QStringLiteral("AccountName=lab&"))) << posts.first().target().toStdString();
        EXPECT_EQ(posts.first().header(QStringLiteral("Authorization")),
                  QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("lab:gpw").toBase64()));
        const QByteArray gaze = vortelan::gzUncompress(posts.first().body);
        EXPECT_TRUE(gaze.startsWith("date\ttime\tgroupid\tsubjectid\ttimestamp\t")) << gaze.left(200).constData();
        EXPECT_EQ(gaze.count("date\ttime\t"), 1);
        EXPECT_GT(gaze.count("\r\n"), 30);
        const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("tobii_gaze_*")}, QDir::Files);
        if (!refused) {
            EXPECT_TRUE(copies.isEmpty()) << copies.join(QLatin1Char(' ')).toStdString();
            continue;
        }
        ASSERT_EQ(copies.size(), 1) << result.err.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^tobii_gaze_5\\.\\d{4}(-\\d\\d){5}-\\d{3}\\.vtdat$"))
                        .match(copies.first())
                        .hasMatch())
            << copies.first().toStdString();
        EXPECT_EQ(testsupport::readFile(dir.filePath(copies.first())), gaze);
    }
}

TEST_F(TobiiEndToEndRunSerial, ASimulatedTrackerFillsTheGazeFileWithFixationsPerHold)
{
    const testsupport::ProcessResult result =
        run({QStringLiteral("VORTELAN_TOBII_SIMULATION=") + dir.filePath(QStringLiteral("sim.ini"))});
    // No calibration in an automatic mode.
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const testsupport::DataTable table = gazeFile(result);
    ASSERT_GE(table.columns.size(), 37);

    // The rows of each trial: the timestamps restart nowhere, so a trial ends where the next
    // activation's first hold begins again at the centre.
    QList<QList<QHash<QString, QString>>> trials;
    double lastTimestamp = -1.0;
    QString lastFocus;
    for (const QHash<QString, QString>& row : table.records) {
        const double timestamp = row.value(QStringLiteral("timestamp")).toDouble();
        EXPECT_GT(timestamp, lastTimestamp);
        lastTimestamp = timestamp;
        const QString focus = row.value(QStringLiteral("focuspixelx"));
        if (trials.isEmpty() || (focus == QLatin1String("400") && lastFocus != QLatin1String("400")))
            trials.append(QList<QHash<QString, QString>>());
        trials.last().append(row);
        lastFocus = focus;
    }
    ASSERT_EQ(trials.size(), 2);
    for (const QList<QHash<QString, QString>>& trial : trials) {
        // A row for every sample of the tracker's 60 Hz over the span its own stamps (us) give the
        // trial, however long a busy machine took to end it; the trial's second bounds it loosely.
        const double spanUs = trial.last().value(QStringLiteral("timestamp")).toDouble()
            - trial.first().value(QStringLiteral("timestamp")).toDouble();
        EXPECT_NEAR(trial.size() - 1, spanUs * 60 / 1e6, 6);
        EXPECT_GT(trial.size(), 30);
        EXPECT_LT(trial.size(), 600);
        // Two holds: the centre for 600 ms, then a quarter across and three quarters down.
        int holdStart = 0;
        for (int i = 0; i < trial.size(); ++i) {
            const QHash<QString, QString>& row = trial.at(i);
            if (i > 0 && row.value(QStringLiteral("focuspixelx")) != trial.at(i - 1).value(QStringLiteral("focuspixelx")))
                holdStart = i;
            const QString expected = holdStart == 0 ? QStringLiteral("400") : QStringLiteral("200");
            EXPECT_EQ(row.value(QStringLiteral("focuspixelx")), expected) << i;
            // The element keeps the last fixation until a record brings a new one: from the sixth
            // sample of a hold it is this hold's.
            const bool fixating = row.value(QStringLiteral("focusfixationpixelx")) == row.value(QStringLiteral("focuspixelx"));
            EXPECT_EQ(fixating, i - holdStart >= 5) << "sample " << i - holdStart + 1 << " of its hold";
            if (i - holdStart >= 5) {
                EXPECT_EQ(row.value(QStringLiteral("hasfocusfixation")), QStringLiteral("1")) << i;
            }
            if (i < 5) {
                EXPECT_EQ(row.value(QStringLiteral("hasfocusfixation")), QStringLiteral("0")) << i;
            }
        }
        EXPECT_GT(holdStart, 30);
    }
    for (int column = 12; column < 24; ++column) {
        const QString name = table.columns.at(column);
        for (const QHash<QString, QString>& row : table.records) {
            bool number = false;
            row.value(name).toDouble(&number);
            ASSERT_TRUE(number) << name.toStdString() << " '" << row.value(name).toStdString() << "'";
        }
    }
    EXPECT_EQ(table.records.first().value(QStringLiteral("lefteyez")), QStringLiteral("600"));
}

// The tracker is lost 1.5 s after it connected, in the first trial (whose answer comes after 5 s):
// the run ends there, failed, and the trial it cut short records the loss. The run went on, and
// every later trial waited out its time to record a miss.
TEST_F(TobiiEndToEnd, ATrackerLostDuringTheRunEndsItThere)
{
    QFile simulation(dir.filePath(QStringLiteral("sim.ini")));
    ASSERT_TRUE(simulation.open(QIODevice::Append));
    simulation.write("\n[ConnectionError]\nAfterMs = 1500\n");
    simulation.close();
    QByteArray script = testsupport::readFile(dir.filePath(QStringLiteral("tobii.vtx")));
    script.replace("constant(1000)", "constant(5000)");
    testsupport::writeFile(dir.filePath(QStringLiteral("tobii.vtx")), script);
    const testsupport::ProcessResult result =
        run({QStringLiteral("VORTELAN_TOBII_SIMULATION=") + dir.filePath(QStringLiteral("sim.ini"))});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("handleConnectionError: Eye tracker failed with error code [0-9a-f]+: The "
                                                  "connection to the eye tracker was lost\\."))
                    .match(QString::fromUtf8(result.err))
                    .hasMatch())
        << result.err.toStdString();
    // A machine so busy that the loss came before the first trial began leaves no trial to mark.
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(dir.filePath(QStringLiteral("tobii_raw.vtdat"))).records;
    EXPECT_LE(rows.size(), 1) << result.err.toStdString();
    for (const QHash<QString, QString>& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("devicelost"));
        EXPECT_EQ(row.value(QStringLiteral("correct")), QStringLiteral("0"));
    }
}

// A tracker that refuses to start tracking ends the run at its first trial as a lost tracker does, with
// nobody answering as with a participant (calibration skipped): the trial is cut at once, records the loss (never correct),
// its error is said once, and nothing is recorded as a miss. The run stayed on a gaze trial without a
// time-out until Ctrl+Q, and with one waited it out; only the responder's answer ended the trial.
TEST_F(TobiiEndToEnd, ATrackerThatCannotStartEndsTheRunAtOnce)
{
    QFile simulation(dir.filePath(QStringLiteral("sim.ini")));
    ASSERT_TRUE(simulation.open(QIODevice::Append));
    simulation.write("\n[Failures]\nstartTracking = 3, tracker stalled\n");
    simulation.close();
    const struct {
        const char* name;
        const char* trial;
    } rows[] = {{"gaze, no time-out", "/inputdevice = eyetracker\n/validresponse = (target)\n"},
                // A trial that ran to its time-out records the time-out as its latency: a cut one's is another.
                {"gaze, time-out", "/inputdevice = eyetracker\n/validresponse = (target)\n/timeout = 60000\n"},
                {"keys, gaze data", "/validresponse = (57)\n/datastreams = eyetracker\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(dir.filePath(QStringLiteral("tobii_raw.vtdat")));
        testsupport::writeFile(dir.filePath(QStringLiteral("tobii.vtx")),
                               QByteArray("<eyetracker>\n/plugin = \"tobii\"\n/calibrationmode = \"SKIP\"\n</eyetracker>\n\n"
                                          "<text target>\n/items = (\"+\")\n</text>\n\n<trial look>\n/stimulusframes = [1 = target]\n")
                                   + row.trial
                                   + "</trial>\n\n<block b>\n/trials = [1-3 = look]\n</block>\n\n"
                                     "<data>\n/columns = (trialnum, response, correct, latency)\n</data>\n");
        const testsupport::ProcessResult result =
            run({QStringLiteral("VORTELAN_TOBII_SIMULATION=") + dir.filePath(QStringLiteral("sim.ini"))}, QStringLiteral("human"));
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.err.count("Tobii Eyetracker Error 3: 'tracker stalled' [function activate]"), 1)
            << result.err.toStdString();
        const QList<QHash<QString, QString>> records =
            testsupport::readDataFile(dir.filePath(QStringLiteral("tobii_raw.vtdat"))).records;
        ASSERT_EQ(records.size(), 1) << result.err.toStdString();
        EXPECT_EQ(records.first().value(QStringLiteral("trialnum")), QStringLiteral("1"));
        EXPECT_EQ(records.first().value(QStringLiteral("response")), QStringLiteral("devicelost"));
        EXPECT_EQ(records.first().value(QStringLiteral("correct")), QStringLiteral("0"));
        if (QByteArray(row.trial).contains("/timeout")) {
            EXPECT_NE(records.first().value(QStringLiteral("latency")), QStringLiteral("60000"));
        }
    }
}

// The responder answers gaze trials whose areas need a dwell or several hits: its one record stands for
// a look that met them (every such trial timed out). The tracker's own gaze never comes near the target.
// The rate the script asks for is the one the element reports.
TEST_F(TobiiEndToEnd, TheResponderMeetsTheAreasThresholds)
{
    for (const char* threshold : {"/aoidurationthreshold = 300\n", "/aoihitcountthreshold = 3\n"}) {
        SCOPED_TRACE(threshold);
        QFile::remove(dir.filePath(QStringLiteral("tobii_raw.vtdat")));
        testsupport::writeFile(dir.filePath(QStringLiteral("tobii.vtx")),
                               QByteArray("<eyetracker>\n/plugin = \"tobii\"\n/framerate = 120\n") + threshold
                                   + "</eyetracker>\n\n<text target>\n/items = (\"+\")\n/position = (85%, 15%)\n</text>\n\n"
                                     "<trial look>\n/stimulusframes = [1 = target]\n/inputdevice = eyetracker\n"
                                     "/validresponse = (target)\n/timeout = 3000\n</trial>\n\n<block b>\n/trials = [1-2 = look]\n"
                                     "</block>\n\n<data>\n/columns = (trialnum, response, eyetracker.framerate)\n</data>\n\n"
                                     "<monkey>\n/latencydistribution = constant(500)\n</monkey>\n");
        const testsupport::ProcessResult result =
            run({QStringLiteral("VORTELAN_TOBII_SIMULATION=") + dir.filePath(QStringLiteral("sim.ini"))});
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        const QList<QHash<QString, QString>> records =
            testsupport::readDataFile(dir.filePath(QStringLiteral("tobii_raw.vtdat"))).records;
        ASSERT_EQ(records.size(), 2) << result.err.toStdString();
        for (const QHash<QString, QString>& record : records) {
            EXPECT_EQ(record.value(QStringLiteral("response")), QStringLiteral("target"));
            EXPECT_EQ(record.value(QStringLiteral("eyetracker.framerate")), QStringLiteral("120"));
        }
    }
}

// Gaze responses answered by the responder, from a gaze path that looks away from the target, loses
// both eyes for 300 ms and finds them again: every row of the gaze file is a sample of the tracker's,
// each later than the one before; the lost ones say so with their validity. The responder's answer
// wrote a copy of the row before it, and each lost sample another.
TEST_F(TobiiEndToEndRunSerial, TheGazeFileHoldsTheTrackersSamplesOnly)
{
    testsupport::writeFile(dir.filePath(QStringLiteral("path.csv")),
                           "ms,lx,ly,rx,ry,lv,rv,lpupil,rpupil,lex,ley,lez,rex,rey,rez,lgx,lgy,lgz,rgx,rgy,rgz,lbx,lby,lbz,rbx,rby,rbz\n"
                           "0,0.1,0.1,0.1,0.1,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,0.5,0.5\n"
                           "300,-1,-1,-1,-1,4,4,-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                           "600,0.1,0.1,0.1,0.1,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,0.5,0.5\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("tobii.vtx")),
                           "<eyetracker>\n/plugin = \"tobii\"\n</eyetracker>\n\n<text target>\n/items = (\"+\")\n</text>\n\n"
                           "<trial look>\n/stimulusframes = [1 = target]\n/inputdevice = eyetracker\n/validresponse = (target)\n"
                           "/timeout = 3000\n</trial>\n\n<block b>\n/trials = [1-3 = look]\n</block>\n\n"
                           "<monkey>\n/latencydistribution = constant(1000)\n</monkey>\n");
    const testsupport::ProcessResult result =
        run({QStringLiteral("VORTELAN_TOBII_SIMULATION=") + dir.filePath(QStringLiteral("sim.ini"))});
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const testsupport::DataTable table = gazeFile(result);
    ASSERT_GT(table.records.size(), 30);
    double lastTimestamp = -1.0;
    int lost = 0;
    for (int i = 0; i < table.records.size(); ++i) {
        const QHash<QString, QString>& row = table.records.at(i);
        const double timestamp = row.value(QStringLiteral("timestamp")).toDouble();
        EXPECT_GT(timestamp, lastTimestamp) << i;
        lastTimestamp = timestamp;
        if (row.value(QStringLiteral("leftvalidity")) == QLatin1String("4")) {
            EXPECT_EQ(row.value(QStringLiteral("rightvalidity")), QStringLiteral("4")) << i;
            ++lost;
        }
    }
    // 300 ms at 60 Hz in each trial.
    EXPECT_GE(lost, 3 * 10);
    const QList<QHash<QString, QString>> rows = testsupport::readDataFile(dir.filePath(QStringLiteral("tobii_raw.vtdat"))).records;
    ASSERT_EQ(rows.size(), 3) << result.err.toStdString();
    for (const QHash<QString, QString>& row : rows)
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("target"));
}

// A simulation file whose gaze path cannot be read says why, and the built-in plug-in fails to load;
// no plug-in file named "tobii" is looked for, as it was without a simulation.
TEST_F(TobiiEndToEnd, AnUnreadableGazePathIsTheReasonTheTrackerFails)
{
    QByteArray path = testsupport::readFile(dir.filePath(QStringLiteral("path.csv")));
    path.append("900,0.5,0.5,0.5,0.5,0,0,3.1,3.2,-32,0,600,32,0,600,0,0,0,0,0,0,0.45,0.5,0.5,0.55,0.5,0.5,7\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("path.csv")), path);
    const testsupport::ProcessResult result =
        run({QStringLiteral("VORTELAN_TOBII_SIMULATION=") + dir.filePath(QStringLiteral("sim.ini"))});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("Tobii simulation: Line 4 of the gaze path needs 27 numbers.")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("Failed to load builtin plugin 'tobii'!")) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("Unable to find eye tracker plugin")) << result.err.toStdString();
}

TEST_F(TobiiEndToEnd, WithoutASimulationThereIsNoTobiiPlugin)
{
    const testsupport::ProcessResult result = run({});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.err.contains("Unable to load eyetracker plugin 'tobii' due to error: 'Unable to find eye tracker "
                                    "plugin 'tobii'!'."))
        << result.err.toStdString();
}

} // namespace

// Eye tracking through the real binary: a replay plug-in from the test build feeds recorded gaze, the
// automatic responder looks at the target, and the run leaves its raw data and its gaze file. Plug-in
// names from a script never reach a library outside the plug-in folder.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kLookScript = "<eyetracker>\n/plugin = \"%PLUGIN%\"\n/replayfile = \"%CSV%\"\n/replayrate = 100\n</eyetracker>\n\n"
                               "<text target>\n/items = (\"+\")\n</text>\n\n"
                               "<trial look>\n/stimulusframes = [1 = target]\n/inputdevice = eyetracker\n"
                               "/validresponse = (target)\n/correctresponse = (target)\n</trial>\n\n"
                               "<block b>\n/trials = [1-2 = look]\n</block>\n\n"
                               "<monkey>\n/latencydistribution = constant(500)\n</monkey>\n";

const QStringList kGazeColumns = {
    "date", "time", "groupid", "subjectid", "timestamp", "marker", "leftpixelx", "leftpixely", "rightpixelx",
    "rightpixely", "focuspixelx", "focuspixely", "leftgazex", "leftgazey", "leftgazez", "rightgazex", "rightgazey",
    "rightgazez", "lefteyex", "lefteyey", "lefteyez", "righteyex", "righteyey", "righteyez", "leftpupilwidth",
    "leftpupilheight", "rightpupilwidth", "rightpupilheight", "leftvalidity", "rightvalidity", "hasleftfixation",
    "leftfixationpixelx", "leftfixationpixely", "hasrightfixation", "rightfixationpixelx", "rightfixationpixely",
    "hasfocusfixation", "focusfixationpixelx", "focusfixationpixely"};

class EyeTrackerEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void writeScript(const QString& plugin, const QString& csv)
    {
        QByteArray text = kLookScript;
        text.replace("%PLUGIN%", plugin.toUtf8()).replace("%CSV%", csv.toUtf8());
        testsupport::writeFile(dir.filePath(QStringLiteral("et.vtx")), text);
        QFile::copy(QStringLiteral(VORTELAN_FIXTURES "/eyetracking/") + csv, dir.filePath(csv));
    }

    testsupport::ProcessResult run(const QString& subject, const QStringList& extra = {})
    {
        QStringList environment = {QStringLiteral("VTEYETRACKERS=" VORTELAN_EYETRACKER_PLUGINS)};
        environment += extra;
        return testsupport::runVortelan({dir.filePath(QStringLiteral("et.vtx")), QStringLiteral("-s"), subject,
                                         QStringLiteral("-g"), QStringLiteral("3"), QStringLiteral("-m"),
                                         QStringLiteral("monkey")},
                                        environment);
    }

    // et.vtx run with nobody answering, so that only the replayed gaze ends its trials; its one record.
    QHash<QString, QString> runAloneForOneRecord() const
    {
        const testsupport::ProcessResult result = testsupport::runVortelan(
            {dir.filePath(QStringLiteral("et.vtx")), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
             QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("human")},
            {QStringLiteral("VTEYETRACKERS=" VORTELAN_EYETRACKER_PLUGINS)});
        expectPassedWithTheMissingColumnsEmpty(result);
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("et_raw.vtdat")));
        EXPECT_EQ(data.records.size(), 1) << result.err.toStdString();
        return data.records.value(0);
    }

    // The gaze files the run left beside the script.
    QStringList gazeFiles() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("et_gaze_*")}, QDir::Files, QDir::Name);
    }

    // The gaze file's lines after its header, split at tabs.
    QList<QStringList> gazeRows(const QString& name, QStringList* header = nullptr) const
    {
        const QStringList lines = QString::fromUtf8(testsupport::readFile(dir.filePath(name)))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QList<QStringList> rows;
        for (int i = 0; i < lines.size(); ++i) {
            if (i == 0 && header)
                *header = lines.at(0).split(QLatin1Char('\t'));
            else if (i > 0)
                rows.append(lines.at(i).split(QLatin1Char('\t')));
        }
        return rows;
    }

    // A plug-in without three-dimensional properties (vtreplay) leaves the gaze file's 3-D columns
    // empty: the log says so once, as a warning, and the run passes.
    static void expectPassedWithTheMissingColumnsEmpty(const testsupport::ProcessResult& result)
    {
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_FALSE(result.err.contains("Invalid expression")) << result.err.toStdString();
    }

    // The program's data (its log) in the test's own folder, for a test that reads the log of one run.
    QString dataHome() const { return dir.filePath(QStringLiteral("xdg-data")); }
    QString log() const
    {
        return QString::fromUtf8(testsupport::readFile(dataHome() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    }

    QTemporaryDir dir;
};

TEST_F(EyeTrackerEndToEndTest, ALookAtTheTargetIsTheResponseAndEveryNewRecordIsAGazeRow)
{
    writeScript(QStringLiteral("vtreplay"), QStringLiteral("gaze.csv"));
    const testsupport::ProcessResult result = run(QStringLiteral("12"), {QStringLiteral("XDG_DATA_HOME=") + dataHome()});
    expectPassedWithTheMissingColumnsEmpty(result);

    const QList<QHash<QString, QString>> raw = testsupport::readDataFile(dir.filePath(QStringLiteral("et_raw.vtdat"))).records;
    ASSERT_EQ(raw.size(), 2) << result.err.toStdString();
    EXPECT_EQ(testsupport::columnOf(raw, QStringLiteral("response")), QStringList({"target", "target"}));
    EXPECT_EQ(testsupport::columnOf(raw, QStringLiteral("correct")), QStringList({"1", "1"}));

    const QStringList files = gazeFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^et_gaze_12_\\d{4}(-\\d\\d){5}-\\d{3}\\.vtdat$")).match(files.at(0)).hasMatch())
        << files.at(0).toStdString();
    QStringList header;
    const QList<QStringList> rows = gazeRows(files.at(0), &header);
    EXPECT_EQ(header, kGazeColumns);
    // Nine distinct records of the ten (two differ only in their pupils) in each of the two trials;
    // the responder's look answers the trial and is no sample of the tracker's.
    ASSERT_EQ(rows.size(), 18);
    for (const QStringList& row : rows)
        ASSERT_EQ(row.size(), 39);
    const QStringList& first = rows.at(0);
    EXPECT_EQ(first.at(3), QStringLiteral("12"));
    EXPECT_EQ(first.at(2), QStringLiteral("3"));
    EXPECT_EQ(first.at(6), QStringLiteral("512"));
    EXPECT_EQ(first.at(24), QStringLiteral("3.25"));
    for (const QStringList& row : rows) {
        for (int column = 12; column < 24; ++column)
            EXPECT_TRUE(row.at(column).isEmpty()) << column;
    }
    const QString warning = QStringLiteral("The eyetracker plugin 'vtreplay' does not provide the gaze columns %1: they "
                                           "stay empty.")
                                .arg(kGazeColumns.mid(12, 12).join(QStringLiteral(", ")));
    EXPECT_EQ(QString::fromUtf8(result.err).count(warning), 1) << result.err.toStdString();
    const QString logged = log();
    EXPECT_EQ(logged.count(QStringLiteral("ScriptWarning\t") + warning), 1) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Script completed successfully.")));
    EXPECT_FALSE(logged.contains(QStringLiteral("ExecutionError"))) << logged.toStdString();
}

// A port element on the eye tracker sends its items as markers, which the tracker stamps on its
// samples from then on.
TEST_F(EyeTrackerEndToEndTest, APortOnTheEyeTrackerMarksTheGazeSamples)
{
    // The whole value is the marker, not its low byte (300 would be 44, 70000 112).
    writeScript(QStringLiteral("vtreplay"), QStringLiteral("gaze.csv"));
    QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("et.vtx")));
    text.replace("/stimulusframes = [1 = target]", "/stimulusframes = [1 = target, mark]");
    text.append("\n<port mark>\n/port = eyetracker\n/items = (7, 300, 70000)\n/select = sequence\n</port>\n");
    text.replace("/trials = [1-2 = look]", "/trials = [1-3 = look]");
    testsupport::writeFile(dir.filePath(QStringLiteral("et.vtx")), text);
    const testsupport::ProcessResult result = run(QStringLiteral("12"));
    expectPassedWithTheMissingColumnsEmpty(result);
    const QStringList files = gazeFiles();
    ASSERT_EQ(files.size(), 1);
    QStringList header;
    const QList<QStringList> rows = gazeRows(files.at(0), &header);
    const int marker = int(header.indexOf(QStringLiteral("marker")));
    ASSERT_GE(marker, 0);
    QStringList markers;
    for (const QStringList& row : rows)
        markers << row.value(marker);
    for (const char* marker : {"7", "300", "70000"})
        EXPECT_TRUE(markers.contains(QLatin1String(marker))) << marker << ": " << markers.join(QLatin1Char(',')).toStdString();
}

// The plug-in's lifecycle through a run of two gaze trials: connected once, each trial activated and
// deactivated, then disconnected once before its destroy entry point. The end of the run and the
// element's destruction each disconnected it, and another vendor's plug-in may not take a second.
TEST_F(EyeTrackerEndToEndTest, ThePluginIsDisconnectedOnceBeforeItIsDestroyed)
{
    writeScript(QStringLiteral("vtreplay"), QStringLiteral("gaze.csv"));
    const QString calls = dir.filePath(QStringLiteral("calls.log"));
    const testsupport::ProcessResult result = run(QStringLiteral("1"), {QStringLiteral("VTREPLAY_CALLS=") + calls});
    expectPassedWithTheMissingColumnsEmpty(result);
    const QStringList lines = QString::fromUtf8(testsupport::readFile(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{"connect", "activate", "deactivate", "activate", "deactivate", "disconnect", "DestroyEyeTracker"}))
        << result.err.toStdString();
}

TEST_F(EyeTrackerEndToEndTest, AFixationHitsOnItsThirdSampleInARowInside)
{
    // A participant's fixations, four a second from the moment the trial listens: in, in, out, in, in,
    // in the 200 x 200 target round the centre of the 800 x 600 screen. Counted once a sample, the
    // third inside sample in a row is the sixth (1250 ms); counted once for each response set that
    // asks, it came with the second (250 ms).
    QByteArray csv = "flags,timestamp,valid,hasFixation,fixationX,fixationY,fixationStart\n";
    const int xs[] = {400, 420, 50, 400, 410, 420};
    for (int i = 0; i < 6; ++i)
        csv += "3," + QByteArray::number(1000 + 250 * i) + ",1,1," + QByteArray::number(xs[i]) + ",300,"
            + QByteArray::number(1000 + 250 * i) + "\n";
    testsupport::writeFile(dir.filePath(QStringLiteral("fix.csv")), csv);
    testsupport::writeFile(dir.filePath(QStringLiteral("et.vtx")),
                           "<eyetracker>\n/plugin = \"vtreplay\"\n/replayfile = \"fix.csv\"\n/replayrate = 4\n"
                           "/aoihitcountthreshold = 3\n</eyetracker>\n\n"
                           "<shape target>\n/shape = rectangle\n/size = (200px, 200px)\n</shape>\n\n"
                           "<trial look>\n/stimulusframes = [1 = target]\n/inputdevice = eyetracker\n"
                           "/validresponse = (target)\n/correctresponse = (target)\n/timeout = 20000\n</trial>\n\n"
                           "<block b>\n/trials = [1 = look]\n</block>\n\n"
                           "<data>\n/columns = (trialnum, response, correct, latency)\n</data>\n");
    const QHash<QString, QString> row = runAloneForOneRecord();
    EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("target"));
    EXPECT_EQ(row.value(QStringLiteral("correct")), QStringLiteral("1"));
    // After the fifth sample (1000 ms), not before; the time-out (20 s) did not end it.
    const qint64 latency = row.value(QStringLiteral("latency")).toLongLong();
    EXPECT_GT(latency, 1100);
    EXPECT_LT(latency, 20000);
}

// The fixation that ends a trial on its stimulus names that stimulus as the response: one inside test,
// all four edges of the 200 x 200 target (300 to 500 by 200 to 400) included, for ending the trial and
// for naming its response. A fixation at 500.99 lies on the edge, as the tracker's point is truncated.
TEST_F(EyeTrackerEndToEndTest, AFixationOnTheStimulusEdgeEndsTheTrialWithThatStimulus)
{
    const struct
    {
        const char* x;
        const char* y;
        const char* response;
        const char* correct;
    } rows[] = {
        {"499", "300", "target", "1"}, {"500", "300", "target", "1"}, {"500.99", "300", "target", "1"},
        {"501", "300", "0", "0"},      {"400", "400", "target", "1"}, {"400", "401", "0", "0"},
    };
    testsupport::writeFile(dir.filePath(QStringLiteral("et.vtx")),
                           "<eyetracker>\n/plugin = \"vtreplay\"\n/replayfile = \"edge.csv\"\n/replayrate = 100\n</eyetracker>\n\n"
                           "<shape target>\n/shape = rectangle\n/size = (200px, 200px)\n</shape>\n\n"
                           "<trial look>\n/stimulusframes = [1 = target]\n/inputdevice = eyetracker\n"
                           "/validresponse = (target)\n/correctresponse = (target)\n/timeout = 1500\n</trial>\n\n"
                           "<block b>\n/trials = [1 = look]\n</block>\n\n"
                           "<data>\n/columns = (trialnum, response, correct, latency)\n</data>\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.x) + ", " + row.y);
        testsupport::writeFile(dir.filePath(QStringLiteral("edge.csv")),
                               QByteArray("flags,timestamp,valid,hasFixation,fixationX,fixationY,fixationStart\n3,1000,1,1,")
                                   + row.x + "," + row.y + ",1000\n");
        QFile::remove(dir.filePath(QStringLiteral("et_raw.vtdat")));
        const QHash<QString, QString> record = runAloneForOneRecord();
        EXPECT_EQ(record.value(QStringLiteral("response")), QLatin1String(row.response));
        EXPECT_EQ(record.value(QStringLiteral("correct")), QLatin1String(row.correct));
        // A fixation outside leaves the trial to its time-out.
        if (QLatin1String(row.response) == QLatin1String("0")) {
            EXPECT_EQ(record.value(QStringLiteral("latency")), QStringLiteral("1500"));
        }
    }
}

TEST_F(EyeTrackerEndToEndTest, APluginWithThreeDimensionalPropertiesFillsTheirColumns)
{
    writeScript(QStringLiteral("vtreplay3d"), QStringLiteral("gaze3d.csv"));
    const testsupport::ProcessResult result = run(QStringLiteral("12"));
    const QStringList files = gazeFiles();
    ASSERT_EQ(files.size(), 1) << result.err.toStdString();
    const QList<QStringList> rows = gazeRows(files.at(0));
    ASSERT_FALSE(rows.isEmpty());
    for (int column = 12; column < 24; ++column)
        EXPECT_FALSE(rows.at(0).at(column).isEmpty()) << column;
    EXPECT_FALSE(result.err.contains("Invalid expression"));
}

TEST_F(EyeTrackerEndToEndTest, ASubjectIdNamesPartOfTheGazeFileAndNeverItsFolder)
{
    writeScript(QStringLiteral("vtreplay"), QStringLiteral("gaze.csv"));
    run(QStringLiteral("../x"));
    const QStringList files = gazeFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.at(0).startsWith(QStringLiteral("et_gaze_.._x_"))) << files.at(0).toStdString();
    const QList<QStringList> rows = gazeRows(files.at(0));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.at(0).at(3), QStringLiteral("../x"));
}

TEST_F(EyeTrackerEndToEndTest, APluginNameOutsideThePluginFolderLoadsNothing)
{
    const QString canary = dir.filePath(QStringLiteral("canary-loaded"));
    // The canary library lies one folder above the plug-in folder.
    ASSERT_TRUE(QFile::exists(QStringLiteral(VORTELAN_EYETRACKER_CANARY_FOLDER "/x.so")));
    const QStringList names = {QStringLiteral("nosuch"), QStringLiteral("../x"),
                               QStringLiteral(VORTELAN_EYETRACKER_CANARY_FOLDER "/x")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // No plug-in attributes, which a plug-in that is not there could not accept: the build
        // succeeds and the run stops at its preparation.
        testsupport::writeFile(dir.filePath(QStringLiteral("et.vtx")),
                               "<eyetracker>\n/plugin = \"" + name.toUtf8() + "\"\n</eyetracker>\n\n"
                               "<text target>\n/items = (\"+\")\n</text>\n\n"
                               "<trial look>\n/stimulusframes = [1 = target]\n/validresponse = (57)\n</trial>\n");
        const testsupport::ProcessResult result =
            run(QStringLiteral("1"), {QStringLiteral("VORTELAN_CANARY_FILE=") + canary});
        EXPECT_EQ(result.exitCode, 0);
        const QString err = QString::fromUtf8(result.err);
        EXPECT_TRUE(err.contains(QStringLiteral("Unable to load eyetracker plugin '%1' due to error: 'Unable to find eye "
                                                "tracker plugin '%1'!'.").arg(name)))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Initialization of eye tracker failed")));
        EXPECT_FALSE(QFile::exists(canary));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("et_raw.vtdat"))));
        EXPECT_TRUE(gazeFiles().isEmpty());
    }
}

TEST_F(EyeTrackerEndToEndTest, TheDataFileAttributesPlaceTheGazeFileButNeverChangeItsColumns)
{
    writeScript(QStringLiteral("vtreplay"), QStringLiteral("gaze.csv"));
    QByteArray text = testsupport::readFile(dir.filePath(QStringLiteral("et.vtx")));
    text.replace("/replayrate = 100\n", "/replayrate = 100\n/file = \"mygaze.vtdat\"\n/columns = (subjectid)\n");
    testsupport::writeFile(dir.filePath(QStringLiteral("et.vtx")), text);
    const testsupport::ProcessResult result = run(QStringLiteral("5"));
    QStringList header;
    const QList<QStringList> rows = gazeRows(QStringLiteral("mygaze.vtdat"), &header);
    EXPECT_EQ(header, kGazeColumns) << result.err.toStdString();
    EXPECT_EQ(rows.size(), 18);
    EXPECT_TRUE(gazeFiles().isEmpty());
}

TEST_F(EyeTrackerEndToEndTest, APluginThatKeepsItsOwnGazeDataRefusesTheDataFileAttributes)
{
    testsupport::writeFile(dir.filePath(QStringLiteral("et.vtx")),
                           "<eyetracker>\n/plugin = \"vtreplaynogaze\"\n/file = \"gaze\"\n</eyetracker>\n\n"
                           "<text target>\n/items = (\"+\")\n</text>\n\n<trial look>\n/stimulusframes = [1 = target]\n</trial>\n");
    const testsupport::ProcessResult result = run(QStringLiteral("1"));
    EXPECT_TRUE(result.err.contains("The 'file' attribute is unspported by this eye tracker plugin. Gaze data are "
                                    "saved by the eye tracking system rather than by the plugin."))
        << result.err.toStdString();
}

} // namespace

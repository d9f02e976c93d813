// What a run writes about itself, through the real binary: the block and trial numbers of each
// record, quoted texts among the columns, the records of a script of bare stimuli or bare trials, a
// script's own response element, a trial signal on a device that cannot answer, the local copy left
// when the data file or a survey's folder is read-only, the file is deleted during the run or its disk
// fills, folders that cannot take the data named with the reason, and the records kept when memory
// runs out.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"
#include "support/SerialPeers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace runrecords {

using Records = QList<QHash<QString, QString>>;

const QStringList runSubjectAndGroup = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1")};

class RunRecordsEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        testsupport::writeFile(path, text);
        return path;
    }

    // The runs see a simulated machine without parallel ports, whatever the host has.
    testsupport::ProcessResult run(const QString& script, const QString& mode = QStringLiteral("monkey"))
    {
        return testsupport::runVortelan(QStringList{script} + runSubjectAndGroup + QStringList{QStringLiteral("-m"), mode},
                                        {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                                         QStringLiteral("VORTELAN_SIMULATED_PARALLEL_PORTS=")},
                                        60000);
    }

    Records records(const QString& name) { return testsupport::readDataFile(dir.filePath(name)).records; }

    // "blocknum trialnum blockcode" of each record, one entry per record.
    static QStringList numbering(const Records& rows)
    {
        QStringList result;
        for (const auto& row : rows) {
            result << QStringLiteral("%1 %2 %3").arg(row.value(QStringLiteral("blocknum")), row.value(QStringLiteral("trialnum")),
                                                     row.value(QStringLiteral("blockcode")));
        }
        return result;
    }

    QTemporaryDir dir;
};

const char* const trialT = "<text a>\n/items = (\"A\")\n</text>\n"
                           "<trial t>\n/stimulusframes = [1 = a]\n/validresponse = (\" \")\n</trial>\n";

} // namespace runrecords

using namespace runrecords;

TEST_F(RunRecordsEndToEnd, BlocksAreNumberedWithinTheirExptAndTrialsWithinTheirBlock)
{
    const struct
    {
        const char* name;
        QByteArray body;
        QStringList numbers;
    } cases[] = {
        {"blocks",
         "<block b1>\n/trials = [1-2 = t]\n</block>\n<block b2>\n/trials = [1-2 = t]\n</block>\n"
         // The Script's counters run on across blocks, as the properties read them.
         "<data>\n/columns = (blocknum, trialnum, blockcode, script.currentblocknumber, script.currenttrialnumber)\n</data>\n",
         {"1 1 b1", "1 2 b1", "2 1 b2", "2 2 b2"}},
        {"expts",
         "<block b1>\n/trials = [1-2 = t]\n</block>\n<block b2>\n/trials = [1-2 = t]\n</block>\n"
         "<expt e1>\n/blocks = [1 = b1; 2 = b2]\n</expt>\n<expt e2>\n/blocks = [1 = b2]\n</expt>\n",
         {"1 1 b1", "1 2 b1", "2 1 b2", "2 2 b2", "1 1 b2", "1 2 b2"}},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const testsupport::ProcessResult result = run(write(name + QStringLiteral(".vtx"), trialT + c.body));
        EXPECT_EQ(result.exitCode, 1) << c.name << result.err.toStdString();
        const Records rows = records(name + QStringLiteral("_raw.vtdat"));
        EXPECT_EQ(numbering(rows), c.numbers) << c.name;
        if (name == QLatin1String("blocks")) {
            EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("script.currentblocknumber")),
                      (QStringList{"1", "1", "2", "2"}));
            EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("script.currenttrialnumber")),
                      (QStringList{"1", "2", "3", "4"}));
        }
    }
}

// Quoted texts among the columns write themselves, in the raw records and in the summary, whatever
// they look like: a number, a word that names nothing, a standard column name.
TEST_F(RunRecordsEndToEnd, AQuotedColumnWritesItsTextInEveryRecord)
{
    const QString script = write(QStringLiteral("lit.vtx"),
                                 QByteArray(trialT)
                                     + "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                       "<data>\n/columns = (trialnum, \"1.5\", \"lit\", \"subject\", \"stimulus\", stimulus)\n</data>\n"
                                       "<summarydata>\n/columns = (\"total\", script.subjectid)\n</summarydata>\n");
    const testsupport::ProcessResult result = run(script);
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("Invalid expression")) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("is not a valid setting")) << result.err.toStdString();

    const testsupport::DataTable raw = testsupport::readDataFile(dir.filePath(QStringLiteral("lit_raw.vtdat")));
    EXPECT_EQ(raw.columns, (QStringList{"trialnum", "1.5", "lit", "subject", "stimulus", "stimulus1"}));
    ASSERT_EQ(raw.records.size(), 2) << result.err.toStdString();
    for (const auto& record : raw.records) {
        EXPECT_EQ(record.value(QStringLiteral("1.5")), QStringLiteral("1.5"));
        EXPECT_EQ(record.value(QStringLiteral("lit")), QStringLiteral("lit"));
        EXPECT_EQ(record.value(QStringLiteral("subject")), QStringLiteral("subject"));
        EXPECT_EQ(record.value(QStringLiteral("stimulus")), QStringLiteral("stimulus"));
        EXPECT_EQ(record.value(QStringLiteral("stimulus1")), QStringLiteral("A"));
    }

    const QStringList summaries = QDir(dir.path()).entryList({QStringLiteral("lit_summary*")}, QDir::Files);
    ASSERT_EQ(summaries.size(), 1) << result.err.toStdString();
    const testsupport::DataTable summary = testsupport::readDataFile(dir.filePath(summaries.first()));
    EXPECT_EQ(summary.columns, (QStringList{"total", "script.subjectid"}));
    ASSERT_EQ(summary.records.size(), 1);
    EXPECT_EQ(summary.records.first().value(QStringLiteral("total")), QStringLiteral("total"));
    EXPECT_EQ(summary.records.first().value(QStringLiteral("script.subjectid")), QStringLiteral("1"));
}

// A column that names nothing, in the data element or in a summarydata element, is refused when the
// script loads, before a participant's time goes into a run whose records would lose it: the message
// names the column and says what a column names, with the element's type where the column begins
// with a question's name alone. No trial runs and no file is written. Columns of every valid kind
// still load.
class DataColumnsEndToEnd : public testsupport::BinaryRunTest
{
};

TEST_F(DataColumnsEndToEnd, AColumnThatNamesNothingIsRefusedWhenTheScriptLoads)
{
    const QByteArray question = "<radiobuttons hand>\n/caption = \"Hand\"\n/options = (\"left\", \"right\")\n</radiobuttons>\n"
                                "<surveypage p>\n/questions = [1 = hand]\n</surveypage>\n";
    const QString typeMissing = QStringLiteral("'hand.response' is not a valid setting. 'hand' is the name of a radiobuttons "
                                               "element: a column names its property with the element's type in front, as "
                                               "'radiobuttons.hand.response'.");
    const struct
    {
        const char* element;
        QString message;
    } cases[] = {
        {"<summarydata>\n/columns = (script.startdate, hand.response)\n</summarydata>\n", typeMissing},
        {"<data>\n/columns = (trialnum, hand.response)\n</data>\n", typeMissing},
        {"<summarydata>\n/columns = (script.subjectid, stimulusitem1)\n</summarydata>\n",
         QStringLiteral("'stimulusitem1' is not a valid setting. A column is a property named by element type, element name "
                        "and property (as 'script.startdate' or 'values.score'), or a quoted text.")},
        {"<data>\n/columns = (trialnum, meanlatency.x)\n</data>\n",
         QStringLiteral("'meanlatency.x' is not a valid setting. A column is a standard column name, a property named by "
                        "element type, element name and property (as 'values.score' or 'trial.mytrial.correct'), or a "
                        "quoted text.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        for (const QString& old : QDir(dir.path()).entryList({QStringLiteral("*.vtdat")}))
            QFile::remove(dir.filePath(old));
        write(QStringLiteral("u.vtx"), QByteArray(runrecords::trialT) + question
                                           + "<block b>\n/trials = [1 = p; 2-3 = t]\n</block>\n" + c.element);
        const testsupport::RunOutcome outcome = runHere(
            QStringList{QStringLiteral("u.vtx")} + runrecords::runSubjectAndGroup + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")});
        EXPECT_EQ(outcome.err.count(c.message), 1) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("Invalid expression"))) << outcome.err.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.vtdat")}), QStringList()) << outcome.err.toStdString();
        // The workbench's Validate says the same.
        const testsupport::ElementMessages validated =
            testsupport::elementMessages(dir.filePath(QStringLiteral("u.vtx")), {QStringLiteral("--validate")});
        EXPECT_EQ(validated.lines.filter(QStringLiteral("ScriptError\t")).filter(c.message).size(), 1)
            << validated.lines.join(QLatin1Char('\n')).toStdString();
    }

    // Every kind of column the help lists, in both elements: standard names, properties of elements
    // with and without a name of their own, a trial's property by the trial's generic type, an indexed
    // property, values, expressions and quoted texts.
    write(QStringLiteral("ok.vtx"),
          QByteArray(runrecords::trialT) + question
              + "<values>\n/score = 1.5\n</values>\n<expressions>\n/twice = values.score * 2\n</expressions>\n"
                "<block b>\n/trials = [1 = p; 2-3 = t]\n</block>\n"
                "<data>\n/columns = (subject, trialnum, latency, stimulusitem, response, correct, \"here\", values.score, "
                "expressions.twice, radiobuttons.hand.response, trial.t.correct, text.a.item.1, script.startdate, "
                "meanlatency)\n</data>\n"
                "<summarydata>\n/columns = (script.startdate, script.subjectid, radiobuttons.hand.response, values.score, "
                "expressions.twice, block.b.percentcorrect, \"end\")\n</summarydata>\n");
    const testsupport::RunOutcome valid = runHere(
        QStringList{QStringLiteral("ok.vtx")} + runrecords::runSubjectAndGroup + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")});
    EXPECT_EQ(valid.exitCode, 1) << valid.err.toStdString();
    EXPECT_FALSE(valid.err.contains(QStringLiteral("not a valid setting"))) << valid.err.toStdString();
    const testsupport::DataTable raw = testsupport::readDataFile(dir.filePath(QStringLiteral("ok_raw.vtdat")));
    EXPECT_EQ(raw.records.size(), 3);
    EXPECT_EQ(testsupport::columnOf(raw.records, QStringLiteral("expressions.twice")),
              (QStringList{QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("3")}));
    const testsupport::DataTable summary = testsupport::readDataFile(dir.filePath(QStringLiteral("ok_summary.vtdat")));
    ASSERT_EQ(summary.records.size(), 1);
    EXPECT_TRUE((QStringList{QStringLiteral("left"), QStringLiteral("right")})
                    .contains(summary.records.first().value(QStringLiteral("radiobuttons.hand.response"))));
}

// Blanks typed around a /file name are no part of it: the data, summary and survey files take the
// name with its extension, not "s_raw.vtdat .vtdat".
TEST_F(DataColumnsEndToEnd, BlanksAroundAFileNameAreLeftOut)
{
    write(QStringLiteral("b.vtx"), QByteArray(runrecords::trialT)
                                       + "<textbox q>\n/caption = \"Name\"\n</textbox>\n<surveypage p>\n/questions = [1 = q]\n"
                                         "</surveypage>\n<survey sv>\n/pages = [1 = p]\n/file = \"answers.vtdat \"\n</survey>\n"
                                         "<block b>\n/trials = [1 = t]\n</block>\n"
                                         "<data>\n/file = \"s_raw.vtdat \"\n</data>\n"
                                         "<summarydata>\n/columns = (script.subjectid)\n/file = \" totals.vtdat \"\n</summarydata>\n");
    const testsupport::RunOutcome outcome = runHere(
        QStringList{QStringLiteral("b.vtx")} + runrecords::runSubjectAndGroup + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.vtdat*")}, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("answers.vtdat"), QStringLiteral("s_raw.vtdat"), QStringLiteral("totals.vtdat")}))
        << outcome.err.toStdString();
}

// A block's no-repeat trial list, run block after block: the first trial of a run is never the one
// the run before ended with, as no trial repeats the one before it within a run.
TEST_F(RunRecordsEndToEnd, ANoRepeatTrialListDoesNotRepeatWhereTheBlockRunsAgain)
{
    for (const char* mode : {"noreplacenorepeat", "replacenorepeat"}) {
        SCOPED_TRACE(mode);
        const QString name = QString::fromLatin1(mode);
        QByteArray script;
        for (const char* trial : {"t1", "t2", "t3"})
            script += QByteArray("<trial ") + trial + ">\n/validresponse = (\" \")\n/timeout = 1\n</trial>\n";
        script += QByteArray("<block b>\n/trials = [1-3 = ") + mode
                  + "(t1, t2, t3)]\n</block>\n<expt>\n/blocks = [1-40 = b]\n</expt>\n"
                    "<data>\n/columns = (blocknum, trialnum, trialcode)\n</data>\n";
        const testsupport::ProcessResult result = run(write(name + QStringLiteral(".vtx"), script));
        ASSERT_EQ(result.exitCode, 1) << result.err.toStdString();
        const QStringList codes = testsupport::columnOf(records(name + QStringLiteral("_raw.vtdat")), QStringLiteral("trialcode"));
        ASSERT_EQ(codes.size(), 120);
        for (int i = 1; i < codes.size(); ++i)
            EXPECT_NE(codes.at(i), codes.at(i - 1)) << "records " << i << " and " << i + 1;
    }
}

TEST_F(RunRecordsEndToEnd, BareStimuliAndBareTrialsRunInBlockOne)
{
    // Each item of a bare stimulus is the first trial of block 1, and no block names it.
    const testsupport::ProcessResult stimuli =
        run(write(QStringLiteral("stimuli.vtx"), "<text s>\n/items = (\"one\", \"two\")\n</text>\n"));
    EXPECT_EQ(stimuli.exitCode, 1) << stimuli.err.toStdString();
    const Records rows = records(QStringLiteral("stimuli_raw.vtdat"));
    EXPECT_EQ(numbering(rows), (QStringList{"1 1 ", "1 1 "}));
    QStringList items = testsupport::columnOf(rows, QStringLiteral("stimulusitem1"));
    items.sort();
    EXPECT_EQ(items, (QStringList{"one", "two"}));

    // Bare trials are numbered 1, 2, ... in block 1, and so are their screen captures.
    const testsupport::ProcessResult trials = run(write(
        QStringLiteral("bare.vtx"),
        "<text a>\n/items = (\"A\")\n</text>\n"
        "<trial t1>\n/stimulusframes = [1 = a]\n/validresponse = (\" \")\n/screencapture = true\n</trial>\n"
        "<trial t2>\n/stimulusframes = [1 = a]\n/validresponse = (\" \")\n/screencapture = true\n</trial>\n"));
    EXPECT_EQ(trials.exitCode, 1) << trials.err.toStdString();
    EXPECT_EQ(numbering(records(QStringLiteral("bare_raw.vtdat"))), (QStringList{"1 1 ", "1 2 "}));
    QStringList ends;
    for (const QString& file : QDir(dir.filePath(QStringLiteral("screencaptures"))).entryList(QDir::Files, QDir::Name))
        ends << file.section(QLatin1Char('_'), -2);
    EXPECT_EQ(ends, (QStringList{"1_1.bmp", "1_2.bmp"}));
}

TEST_F(RunRecordsEndToEnd, AScriptsResponseElementSetsTheModeAndTheTimeOutTheResponderMeets)
{
    // t1 waits as its response element says (free: the first valid key ends it, right or wrong);
    // t2 sets its own /timeout. The responder answers both around 100 ms before the time-out.
    const QString script = write(
        QStringLiteral("response.vtx"),
        "<text a>\n/items = (\"A\")\n</text>\n"
        "<response r>\n/mode = free\n/timeout = 600\n</response>\n"
        "<monkey>\n/percentcorrect = 0\n</monkey>\n"
        "<trial t1>\n/stimulusframes = [1 = a]\n/validresponse = (\" \", \"a\")\n/correctresponse = (\"a\")\n"
        "/response = r\n</trial>\n"
        "<trial t2>\n/stimulusframes = [1 = a]\n/validresponse = (\" \", \"a\")\n/correctresponse = (\"a\")\n"
        "/timeout = 600\n</trial>\n"
        "<block b>\n/trials = [1-10 = t1; 11-20 = t2]\n</block>\n");
    const testsupport::ProcessResult result = run(script);
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("is not built yet")) << result.err.toStdString();
    const Records rows = records(QStringLiteral("response_raw.vtdat"));
    ASSERT_EQ(rows.size(), 20);
    for (const QString& code : {QStringLiteral("t1"), QStringLiteral("t2")}) {
        double sum = 0;
        int count = 0;
        bool wrongKeyEnded = false;
        QStringList seen; // "response correct latency" of each trial, for a failure's message
        for (const auto& row : rows) {
            if (row.value(QStringLiteral("trialcode")) != code)
                continue;
            const int latency = row.value(QStringLiteral("latency")).toInt();
            seen << QStringLiteral("%1 %2 %3").arg(row.value(QStringLiteral("response")), row.value(QStringLiteral("correct")),
                                                   row.value(QStringLiteral("latency")));
            // Never an answer left over from the trial before, which would arrive at once.
            EXPECT_NE(latency, 0) << code.toStdString();
            // The column is the trial's own /timeout; a response element's is not the trial's.
            EXPECT_EQ(row.value(QStringLiteral("trialtimeout")), code == QLatin1String("t2") ? QStringLiteral("600") : QStringLiteral("0"));
            sum += latency;
            ++count;
            wrongKeyEnded = wrongKeyEnded
                || (row.value(QStringLiteral("response")) == QLatin1String("57") && row.value(QStringLiteral("correct")) == QLatin1String("0"));
        }
        ASSERT_EQ(count, 10);
        // Drawn around 500 ms (600 for a time-out), never the 40 ms of a trial without a time-out.
        EXPECT_GT(sum / count, 350) << code.toStdString();
        EXPECT_TRUE(wrongKeyEnded) << code.toStdString() << ": a wrong key should end a free trial; trials: "
                                   << seen.join(QStringLiteral(", ")).toStdString();
    }
}

TEST_F(RunRecordsEndToEnd, ASignalOnADeviceThatCannotAnswerFailsTheTrialAtOnce)
{
    const QByteArray idleTrial = "<trial t>\n/validresponse = (\" \")\n/timeout = 500\n";
    const QString idle = write(QStringLiteral("idle.vtx"), idleTrial + "</trial>\n<block b>\n/trials = [1 = t]\n</block>\n");
    double before = testsupport::childCpuSeconds();
    const testsupport::ProcessResult idleRun = run(idle, QStringLiteral("human"));
    const double idleCpu = testsupport::childCpuSeconds() - before;
    EXPECT_EQ(idleRun.exitCode, 1) << idleRun.err.toStdString();

    const struct
    {
        const char* setting;
        const char* why;
        const char* step;
    } cases[] = {
        {"/pretrialsignal = (lpt1, 128)", "Unable to obtain the address for parallel port 1.", "waitForPortSignal(&_preTrialSignalDevice, &_preTrialSignal) failed"},
        {"/posttrialsignal = (lptdata1, 5)", "Unable to obtain the address for parallel port 1.", "waitForPortSignal(&_postTrialSignalDevice, &_postTrialSignal) failed"},
    };
    for (const auto& c : cases) {
        const QString script = write(QStringLiteral("signal.vtx"), idleTrial + c.setting + "\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n");
        QFile::remove(dir.filePath(QStringLiteral("signal_raw.vtdat")));
        before = testsupport::childCpuSeconds();
        const testsupport::ProcessResult result = run(script, QStringLiteral("human"));
        const double cpu = testsupport::childCpuSeconds() - before;
        const QString err = QString::fromUtf8(result.err);
        // A run with a failed step is no completed run.
        EXPECT_EQ(result.exitCode, 0) << c.setting << err.toStdString();
        EXPECT_EQ(err.count(QLatin1String(c.why)), 1) << c.setting << err.toStdString();
        EXPECT_EQ(err.count(QLatin1String(c.step)), 1) << c.setting << err.toStdString();
        // The trial still ran to its time-out and wrote its record.
        const Records rows = records(QStringLiteral("signal_raw.vtdat"));
        ASSERT_EQ(rows.size(), 1) << c.setting;
        EXPECT_EQ(rows.first().value(QStringLiteral("latency")), QStringLiteral("500")) << c.setting;
        // No busy wait: about what the same trial takes without the signal (bounded loosely).
        EXPECT_LT(cpu, idleCpu * 3 + 2.0) << c.setting;
    }

    // A serial port that cannot be opened keeps the run from starting: its trials never wait on it.
    testsupport::nameSerialPort(QStringLiteral("COM99"), dir.filePath(QStringLiteral("nosuchport")));
    const QString com = write(QStringLiteral("com.vtx"), idleTrial + "/pretrialsignal = (com99, 65)\n</trial>\n"
                                                                     "<block b>\n/trials = [1 = t]\n</block>\n");
    const testsupport::ProcessResult comRun = run(com, QStringLiteral("human"));
    testsupport::clearSerialSettings();
    const QString comErr = QString::fromUtf8(comRun.err);
    EXPECT_EQ(comRun.exitCode, 0) << comErr.toStdString();
    EXPECT_EQ(comErr.count(QStringLiteral("Error opening %1: ").arg(dir.filePath(QStringLiteral("nosuchport")))), 1)
        << comErr.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("com_raw.vtdat"))));
}

// Runs of scripts in a folder the run cannot write: as root, whom no permission stops, the run is made
// by the unprivileged user. The folder and a home below it are open to that user.
class ReadOnlyFolderRun
{
public:
    ReadOnlyFolderRun() : shared(QStringLiteral("/tmp/vortelan-readonly-XXXXXX"))
    {
        folder = shared.path();
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        QDir(folder).mkdir(QStringLiteral("home"));
        QFile::setPermissions(folder + QStringLiteral("/home"), QFileDevice::Permissions(0x7777));
    }

    // Why no run here can meet a folder it cannot write; empty where one can.
    static QString unavailable()
    {
        if (geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return QStringLiteral("running as root without setpriv: no file is read-only");
        return QString();
    }

    // The run's standard error; exitCode gets its exit code.
    QString run(const QString& script, int& exitCode)
    {
        testsupport::ProgramProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORTELAN_NONINTERACTIVE"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME", "TMPDIR"})
            env.insert(QString::fromLatin1(name), folder + QStringLiteral("/home"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder);
        QStringList arguments = QStringList{folder + QLatin1Char('/') + script} + runSubjectAndGroup
            + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")};
        if (geteuid() == 0) {
            arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), QStringLiteral(VORTELAN_BINARY)}
                + arguments;
            process.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")), arguments);
        } else {
            process.start(QStringLiteral(VORTELAN_BINARY), arguments);
        }
        const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
        EXPECT_TRUE(hang.isEmpty()) << hang.toStdString();
        exitCode = process.exitCode();
        return QString::fromUtf8(process.readAllStandardError());
    }

    QTemporaryDir shared;
    QString folder;
};

TEST_F(RunRecordsEndToEnd, AReadOnlyDataFileLeavesAWholeLocalCopy)
{
    if (!ReadOnlyFolderRun::unavailable().isEmpty())
        GTEST_SKIP() << ReadOnlyFolderRun::unavailable().toStdString();
    ReadOnlyFolderRun ro;
    ASSERT_TRUE(ro.shared.isValid());
    const QString folder = ro.folder;
    testsupport::writeFile(folder + QStringLiteral("/ro.vtx"), QByteArray(trialT) + "<block b>\n/trials = [1-3 = t]\n</block>\n");
    const QString data = folder + QStringLiteral("/ro_raw.vtdat");
    testsupport::writeFile(data, "earlier\r\n");
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    int exitCode = -1;
    const QString err = ro.run(QStringLiteral("ro.vtx"), exitCode);

    EXPECT_EQ(testsupport::readFile(data), QByteArray("earlier\r\n")) << err.toStdString();
    const QString copy = folder + QStringLiteral("/ro_raw_1.vtdat");
    EXPECT_EQ(err.count(QStringLiteral("Vortelan could not open the data file for writing.")), 1) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("The data were saved locally to '%1'.").arg(copy)), 1) << err.toStdString();
    const testsupport::DataTable table = testsupport::readDataFile(copy);
    ASSERT_FALSE(table.columns.isEmpty());
    EXPECT_EQ(table.columns.first(), QStringLiteral("date"));
    EXPECT_EQ(numbering(table.records), (QStringList{"1 1 b", "1 2 b", "1 3 b"}));
    // The log names the copy, where the data are, once.
    const QString log = QString::fromUtf8(testsupport::readFile(folder + QStringLiteral("/home/Vortelan/Logs/Vortelan.log")));
    EXPECT_EQ(log.count(QStringLiteral("Data file: %1 ").arg(copy)), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Data file: %1 ").arg(data))) << log.toStdString();
}

// A survey beside a script in a folder nobody may write: its records go to the user's data folder as
// the raw records do, and the words of the run ask for no click.
TEST_F(RunRecordsEndToEnd, ASurveyInAReadOnlyFolderKeepsItsRecordsInTheUsersDataFolder)
{
    if (!ReadOnlyFolderRun::unavailable().isEmpty())
        GTEST_SKIP() << ReadOnlyFolderRun::unavailable().toStdString();
    ReadOnlyFolderRun ro;
    ASSERT_TRUE(ro.shared.isValid());
    QDir(ro.folder).mkdir(QStringLiteral("scripts"));
    const QString scripts = ro.folder + QStringLiteral("/scripts");
    testsupport::writeFile(scripts + QStringLiteral("/svyonly.vtx"),
                           "<textbox q1> /caption = \"Your name\" /monkeyresponse = (\"Ann\") </textbox>\n"
                           "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                           "<survey svy> /pages = [1 = p1] </survey>\n");
    QFile::setPermissions(scripts, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                       | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);

    int exitCode = -1;
    const QString err = ro.run(QStringLiteral("scripts/svyonly.vtx"), exitCode);
    QFile::setPermissions(scripts, QFileDevice::Permissions(0x7777));

    // Nothing is where the script keeps its data: the run failed, as a run of trials there does.
    EXPECT_EQ(exitCode, 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Unable to access the data file"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Click OK"))) << err.toStdString();
    const QString survey = ro.folder + QStringLiteral("/home/Vortelan/Data/svy_survey.vtdat");
    EXPECT_EQ(err.count(QStringLiteral("The data were saved locally to '%1'.").arg(survey)), 1) << err.toStdString();
    const testsupport::DataTable table = testsupport::readDataFile(survey);
    ASSERT_EQ(table.records.size(), 1) << err.toStdString();
    EXPECT_EQ(table.records.first().value(QStringLiteral("q1_response")), QStringLiteral("Ann"));
    EXPECT_FALSE(err.contains(QStringLiteral("failed, Line"))) << err.toStdString();
    EXPECT_TRUE(QDir(scripts).entryList(QDir::Files) == QStringList{QStringLiteral("svyonly.vtx")});
    // The log names where the data went, once.
    const QString log = QString::fromUtf8(testsupport::readFile(ro.folder + QStringLiteral("/home/Vortelan/Logs/Vortelan.log")));
    EXPECT_EQ(log.count(QStringLiteral("Data file: %1 ").arg(survey)), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Data file: %1/").arg(scripts))) << log.toStdString();
}

// Folders a run cannot write to as it must: a read-only data folder, and a read-only script folder
// beside which a <data> or <summarydata> element keeps its file, are named with the reason; where
// another user's file in a sticky folder cannot be set aside, the run says in its own words why and
// where its data went, and they are all there.
TEST_F(RunRecordsEndToEnd, AFolderThatCannotTakeTheDataIsNamedWithItsReason)
{
    if (!ReadOnlyFolderRun::unavailable().isEmpty())
        GTEST_SKIP() << ReadOnlyFolderRun::unavailable().toStdString();
    ReadOnlyFolderRun ro;
    ASSERT_TRUE(ro.shared.isValid());
    const QDir top(ro.folder);
    for (const char* name : {"data", "scripts", "sticky"})
        ASSERT_TRUE(top.mkdir(QLatin1String(name)));
    const QString data = top.filePath(QStringLiteral("data"));
    const QString scripts = top.filePath(QStringLiteral("scripts"));
    const QString sticky = top.filePath(QStringLiteral("sticky"));
    const QByteArray trials = QByteArray(trialT) + "<block b>\n/trials = [1-2 = t]\n</block>\n";
    const struct
    {
        const char* script;
        QByteArray elements;
        const char* file;
    } cases[] = {
        {"main.vtx", "<data> /file = \"data/main_raw.vtdat\" /columns = (subject, trialnum) </data>\n", "data/main_raw.vtdat"},
        {"scripts/d.vtx", "<data> /columns = (subject, trialnum) </data>\n", "scripts/d_raw.vtdat"},
        {"scripts/s.vtx", "<summarydata> /columns = (script.subjectid) </summarydata>\n", "scripts/s_summary.vtdat"},
    };
    for (const auto& c : cases)
        testsupport::writeFile(top.filePath(QLatin1String(c.script)), trials + c.elements);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(data, readOnly);
    QFile::setPermissions(scripts, readOnly);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        int exitCode = -1;
        const QString err = ro.run(QLatin1String(c.script), exitCode);
        const QString file = top.filePath(QLatin1String(c.file));
        const QString said = QStringLiteral("Unable to access the data file at \"%1\": the folder '%2' is read-only.")
                                 .arg(file, QFileInfo(file).absolutePath());
        EXPECT_EQ(err.count(said), 1) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Verify the path"))) << err.toStdString();
        EXPECT_NE(exitCode, 1) << err.toStdString();
    }
    QFile::setPermissions(data, QFileDevice::Permissions(0x7777));
    QFile::setPermissions(scripts, QFileDevice::Permissions(0x7777));

    // The folder is everyone's but lets only a file's owner rename it; the file there, under another
    // header, is not the run's user's.
    ASSERT_TRUE(QFile::setPermissions(sticky, QFileDevice::Permissions(0x7777)));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString shared = top.filePath(QStringLiteral("sticky/exp_raw.vtdat"));
    testsupport::writeFile(shared, "other\r\nx\r\n");
    QFile::setPermissions(shared, QFileDevice::Permissions(0x6666));
    testsupport::writeFile(top.filePath(QStringLiteral("exp.vtx")),
                           trials + "<data> /file = \"sticky/exp_raw.vtdat\" /columns = (subject, trialnum) </data>\n");
    int exitCode = -1;
    const QString err = ro.run(QStringLiteral("exp.vtx"), exitCode);
    EXPECT_EQ(testsupport::readFile(shared), QByteArray("other\r\nx\r\n"));
    const QStringList own = QDir(sticky).entryList({QStringLiteral("exp_raw_1_*.vtdat")}, QDir::Files);
    ASSERT_EQ(own.size(), 1) << err.toStdString();
    const QString runFile = QDir(sticky).filePath(own.first());
    const QString said = QStringLiteral("The data file '%1' holds other data and could not be set aside (it belongs to another "
                                        "user, and in the folder '%2' only a file's owner may rename it): the data of this run "
                                        "are written to '%3'.")
                             .arg(shared, sticky, runFile);
    EXPECT_EQ(err.count(said), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Cowardly"))) << err.toStdString();
    // Nothing was lost: the run completed.
    EXPECT_EQ(exitCode, 1) << err.toStdString();
    const testsupport::DataTable table = testsupport::readDataFile(runFile);
    EXPECT_EQ(table.columns, (QStringList{"subject", "trialnum"}));
    EXPECT_EQ(testsupport::columnOf(table.records, QStringLiteral("trialnum")), (QStringList{"1", "2"}));
}

// The data file is deleted once the first trial's record is in it, while the second trial waits; a
// stop signal then ends the run. The records went into a file nobody can open: the run did not
// complete (exit code 0), the log says the data were not saved and where the local copy is.
class LostDataFileEndToEnd : public testsupport::BinaryRunTest
{
};

TEST_F(LostDataFileEndToEnd, ADataFileDeletedDuringTheRunFailsItAndLeavesACopy)
{
    write(QStringLiteral("lost.vtx"),
          "<text a> /items = (\"A\") </text>\n"
          "<trial first> /stimulustimes = [0 = a] /validresponse = (\" \") /timeout = 10 </trial>\n"
          "<trial waiting> /stimulustimes = [0 = a] /validresponse = (\" \") /beginresponsetime = 3600000 </trial>\n"
          "<block b> /trials = [1 = first; 2 = waiting] </block>\n"
          "<data> /columns = (trialcode, response) </data>\n");
    const QString data = dir.filePath(QStringLiteral("lost_raw.vtdat"));
    testsupport::ProgramProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), QStringList{QStringLiteral("lost.vtx")} + runSubjectAndGroup
                                                       + QStringList{QStringLiteral("-m"), QStringLiteral("human")});
    ASSERT_TRUE(process.waitForStarted(10000));
    const auto firstRecordWritten = [&data] { return testsupport::readFile(data).count('\n') >= 2; };
    for (int i = 0; i < 6000 && !firstRecordWritten() && process.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(firstRecordWritten()) << log().toStdString();
    ASSERT_TRUE(QFile::remove(data));
    ASSERT_EQ(process.state(), QProcess::Running);
    process.terminate();
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs, process.logPathFromEnvironment());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();

    const QString text = log();
    // Nobody can click here: the text asks for no click.
    EXPECT_TRUE(text.contains(QStringLiteral("Vortelan was unable to save the data to: %1. Contact the researchers").arg(data)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Click OK"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The data were saved locally to '%1'.").arg(data))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Script failed!"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Script completed successfully."))) << text.toStdString();
    const Records written = records(QStringLiteral("lost_raw.vtdat"));
    ASSERT_GE(written.size(), 1);
    EXPECT_EQ(written.first().value(QStringLiteral("trialcode")), QStringLiteral("first"));
}

// A disk that fills during the run: the records written before stay in the data file, the rest go to
// a local copy, and the run names both places once. With every folder full, that no copy could be
// made is said once, before the run's end, however often the data are saved again.
TEST_F(LostDataFileEndToEnd, ADiskThatFillsNamesBothPlacesOfTheDataOnce)
{
    const QByteArray trials = "<trial t> /validresponse = (\" \") /timeout = 5 </trial>\n"
                              "<block b> /trials = [1-6 = t] </block>\n";
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("full")));
    const QString full = dir.filePath(QStringLiteral("full"));
    const QStringList shim{QStringLiteral("LD_PRELOAD=" VORTELAN_SLOW_SYNC_SHIM), QStringLiteral("SLOW_SYNC_MS=0"),
                           QStringLiteral("FULL_DISK_FOLDER=") + full};
    write(QStringLiteral("exp.vtx"), trials + "<data> /file = \"full/exp_raw.vtdat\" /columns = (subject, trialnum) </data>\n");
    const testsupport::RunOutcome fills =
        runHere(QStringList{QStringLiteral("exp.vtx")} + runSubjectAndGroup + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
                shim + QStringList{QStringLiteral("FULL_DISK_AFTER_WRITES=3")});
    const QString data = QDir(full).filePath(QStringLiteral("exp_raw.vtdat"));
    const QString copy = dir.filePath(QStringLiteral("exp_raw.vtdat"));
    EXPECT_EQ(fills.err.count(QStringLiteral("The data were saved locally to '%1'; the records written before it are in '%2'.")
                                  .arg(copy, data)),
              1)
        << fills.err.toStdString();
    const QStringList before = testsupport::columnOf(testsupport::readDataFile(data).records, QStringLiteral("trialnum"));
    const QStringList after = testsupport::columnOf(testsupport::readDataFile(copy).records, QStringLiteral("trialnum"));
    EXPECT_FALSE(before.isEmpty());
    EXPECT_EQ(before + after, (QStringList{"1", "2", "3", "4", "5", "6"})) << fills.err.toStdString();

    // The script's folder is full too, and the user's data folder cannot be made.
    QFile::remove(data);
    write(QStringLiteral("full/all.vtx"), trials + "<data> /columns = (subject, trialnum) </data>\n");
    QDir(xdg.path() + QStringLiteral("/data/Vortelan/Data")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(xdg.path() + QStringLiteral("/data/Vortelan")));
    testsupport::writeFile(xdg.path() + QStringLiteral("/data/Vortelan/Data"), "not a folder");
    const testsupport::RunOutcome nowhere =
        testsupport::runIn(full, QStringList{QStringLiteral("all.vtx")} + runSubjectAndGroup + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
              environment(shim));
    EXPECT_EQ(nowhere.exitCode, 0) << nowhere.err.toStdString();
    const QString either = QStringLiteral("The data could not be saved locally either");
    EXPECT_EQ(nowhere.err.count(either), 1) << nowhere.err.toStdString();
    const QString text = log();
    EXPECT_EQ(text.count(either), 1) << text.toStdString();
    EXPECT_LT(text.indexOf(either), text.lastIndexOf(QStringLiteral("Script failed!"))) << text.toStdString();
}

// Each trial doubles a text before it begins; under a limit of the address space memory runs out
// some twenty trials in. The program ends as on any memory that runs out (255), the records of the
// trials before whole in the data file.
class OutOfMemoryEndToEnd : public testsupport::BinaryRunTest
{
};

TEST_F(OutOfMemoryEndToEnd, MemoryThatRunsOutEndsTheProgramWith255AndKeepsTheEarlierRecords)
{
    write(QStringLiteral("grow.vtx"),
          "<values> /v = \"0123456789abcdef\" </values>\n"
          "<trial t> /ontrialbegin = [values.v = concat(values.v, values.v)] /validresponse = (\" \") /timeout = 1 </trial>\n"
          "<block b> /trials = [1-40 = t] </block>\n"
          "<data> /columns = (trialnum, response) </data>\n");
    const testsupport::RunOutcome outcome = testsupport::runIn(
        dir.path(),
        QStringList{QStringLiteral("-c"), QStringLiteral("ulimit -v 1500000 && exec \"$0\" \"$@\""),
                    QStringLiteral(VORTELAN_BINARY), QStringLiteral("grow.vtx")}
            + runSubjectAndGroup + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")},
        environment(), testsupport::kRunTimeoutMs, QStringLiteral("/bin/sh"));
    EXPECT_EQ(outcome.exitCode, 255) << outcome.err.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Failed to allocate memory. Caught: std::bad_alloc."))) << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("Script completed successfully."))) << log().toStdString();

    const QByteArray bytes = testsupport::readFile(dir.filePath(QStringLiteral("grow_raw.vtdat")));
    EXPECT_TRUE(bytes.endsWith("\r\n")) << bytes.constData();
    const Records rows = records(QStringLiteral("grow_raw.vtdat"));
    ASSERT_GE(rows.size(), 10) << bytes.constData();
    EXPECT_LT(rows.size(), 40);
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].value(QStringLiteral("trialnum")), QString::number(i + 1));
}

// Every run appends to the one data file of its script's name: a run whose header differs from the
// file's (or without a header, whose records have another number of cells) sets the file aside, as a
// damaged one, and begins its own; runs of one script started together on a new file write one header
// between them; a run whose file another sets aside goes on writing there; summarydata elements of
// one script keep a file each; what earlier versions, editors and other programs left is kept.
class SharedDataFileEndToEnd : public testsupport::BinaryRunTest
{
protected:
    QStringList arguments(const QString& script, const QString& subject) const
    {
        return {script, QStringLiteral("-s"), subject, QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                QStringLiteral("monkey")};
    }

    QStringList files(const QString& pattern) const { return QDir(dir.path()).entryList({pattern}, QDir::Files); }

    // A script whose first trial ends at once and whose second waits an hour for a response, then
    // the data element given.
    static QByteArray waitingScript(const QByteArray& dataElement)
    {
        return "<text a> /items = (\"A\") </text>\n"
               "<trial first> /stimulustimes = [0 = a] /validresponse = (\" \") /timeout = 10 </trial>\n"
               "<trial waiting> /stimulustimes = [0 = a] /validresponse = (\" \") /beginresponsetime = 3600000 </trial>\n"
               "<block b> /trials = [1 = first; 2 = waiting] </block>\n"
            + dataElement;
    }

    // Starts exp.vtx of folder as a participant's run (on a machine of its own) and returns once the
    // first trial's record is in data: the run then waits in its second trial until it is stopped.
    void startWaitingRun(testsupport::ProgramProcess& process, const QString& folder, const QString& subject,
                         const QString& data, const QTemporaryDir& machine) const
    {
        process.setProcessEnvironment(environment({QStringLiteral("XDG_RUNTIME_DIR=") + machine.path()}));
        process.setWorkingDirectory(folder);
        QStringList human = arguments(QStringLiteral("exp.vtx"), subject);
        human.last() = QStringLiteral("human");
        process.start(QStringLiteral(VORTELAN_BINARY), human);
        ASSERT_TRUE(process.waitForStarted(10000));
        const auto firstRecordWritten = [&data] { return testsupport::readFile(data).count('\n') >= 2; };
        for (int i = 0; i < 6000 && !firstRecordWritten() && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_TRUE(firstRecordWritten()) << log().toStdString();
    }

    // The log names the file as one the run of that subject saved its data to.
    bool logNamesDataFile(const QString& subject, const QString& path) const
    {
        for (const QString& line : log().split(QStringLiteral("\r\n"))) {
            if (line.contains(QStringLiteral("\tSubjectID=%1\t").arg(subject))
                && line.endsWith(QStringLiteral("Data file: %1 ").arg(path)))
                return true;
        }
        return false;
    }
};

TEST_F(SharedDataFileEndToEnd, ARunUnderAnotherHeaderSetsTheFileAsideAndBeginsItsOwn)
{
    const char* const trials = "<values> /a = \"x\" /b = \"y\" </values>\n"
                               "<trial t> /validresponse = (\" \") /timeout = 10 </trial>\n"
                               "<block b> /trials = [1-2 = t] </block>\n";
    const char* const survey = "<surveypage p> /questions = [1 = q] </surveypage>\n<survey s> /pages = [1 = p] </survey>\n";
    const struct
    {
        const char* what;
        const char* firstScript;
        QByteArray first;
        const char* secondScript;
        QByteArray second;
        const char* data;
        QStringList firstColumns;
        QStringList secondColumns;
    } cases[] = {
        {"a script edited between two runs", "exp.vtx", QByteArray(trials) + "<data> /columns = (subject, trialnum, values.a) </data>\n",
         "exp.vtx", QByteArray(trials) + "<data> /columns = (values.b, subject, trialcode) </data>\n", "exp_raw.vtdat",
         {"subject", "trialnum", "values.a"}, {"values.b", "subject", "trialcode"}},
        {"two scripts whose surveys share a name", "one.vtx",
         QByteArray("<textbox q> /caption = \"Age\" </textbox>\n") + survey, "two.vtx",
         QByteArray("<dropdown q> /caption = \"City\" /options = (\"Oslo\", \"Rome\") </dropdown>\n"
                    "<textbox r> /caption = \"Name\" </textbox>\n"
                    "<surveypage p> /questions = [1 = r; 2 = q] </surveypage>\n<survey s> /pages = [1 = p] </survey>\n"),
         "s_survey.vtdat", {"date", "time", "group", "subject", "build", "q_response", "q_latency", ""},
         {"date", "time", "group", "subject", "build", "r_response", "r_latency", "q_response", "q_latency", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(QString::fromLatin1(c.firstScript), c.first);
        const testsupport::RunOutcome first = runHere(arguments(QString::fromLatin1(c.firstScript), QStringLiteral("1")));
        ASSERT_EQ(first.exitCode, 1) << first.err.toStdString();
        write(QString::fromLatin1(c.secondScript), c.second);
        const testsupport::RunOutcome second = runHere(arguments(QString::fromLatin1(c.secondScript), QStringLiteral("2")));
        ASSERT_EQ(second.exitCode, 1) << second.err.toStdString();

        const QString data = dir.filePath(QString::fromLatin1(c.data));
        const QString stem = QFileInfo(data).completeBaseName();
        const QStringList altered = files(stem + QStringLiteral("_*.altered.vtdat"));
        ASSERT_EQ(altered.size(), 1) << second.err.toStdString();
        const QString aside = dir.filePath(altered.first());
        EXPECT_TRUE(second.err.contains(QStringLiteral("Renamed invalid data file '%1' to '%2'.").arg(data, aside)))
            << second.err.toStdString();

        const testsupport::DataTable now = testsupport::readDataFile(data);
        const testsupport::DataTable before = testsupport::readDataFile(aside);
        EXPECT_EQ(now.columns, c.secondColumns);
        EXPECT_EQ(before.columns, c.firstColumns);
        ASSERT_FALSE(now.records.isEmpty());
        ASSERT_FALSE(before.records.isEmpty());
        const auto subjects = [](const testsupport::DataTable& table) {
            QStringList found = testsupport::columnOf(table.records, QStringLiteral("subject"));
            found.removeDuplicates();
            return found;
        };
        EXPECT_EQ(subjects(now), QStringList{QStringLiteral("2")});
        EXPECT_EQ(subjects(before), QStringList{QStringLiteral("1")});
    }
    // The same script run again finds its own header and appends.
    const testsupport::RunOutcome third = runHere(arguments(QStringLiteral("exp.vtx"), QStringLiteral("3")));
    ASSERT_EQ(third.exitCode, 1) << third.err.toStdString();
    EXPECT_EQ(files(QStringLiteral("exp_raw_*.altered.vtdat")).size(), 1);
    EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("exp_raw.vtdat")), QStringLiteral("subject")),
              (QStringList{"2", "2", "3", "3"}));
}

TEST_F(SharedDataFileEndToEnd, TwoRunsStartedTogetherOnANewFileWriteOneHeader)
{
    constexpr int trials = 150;
    write(QStringLiteral("same.vtx"), QByteArray("<trial t> /validresponse = (\" \") /timeout = 5 </trial>\n"
                                                 "<block b> /trials = [1-")
                                          + QByteArray::number(trials)
                                          + " = t] </block>\n<data> /columns = (subject, trialnum, response) </data>\n");
    // Two participants' machines: each run holds the screen of its own.
    QTemporaryDir machines[2];
    testsupport::ProgramProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i].setProcessEnvironment(environment({QStringLiteral("XDG_RUNTIME_DIR=") + machines[i].path()}));
        runs[i].setWorkingDirectory(dir.path());
        runs[i].start(QStringLiteral(VORTELAN_BINARY), arguments(QStringLiteral("same.vtx"), QString::number(i + 1)));
    }
    for (testsupport::ProgramProcess& run : runs) {
        const QString hang = run.waitOrDescribeHang(testsupport::kRunTimeoutMs, run.logPathFromEnvironment());
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(run.readAllStandardError());
        EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("validation failure"))) << err.toStdString();
    }
    EXPECT_TRUE(files(QStringLiteral("*.altered.vtdat")).isEmpty());
    const testsupport::DataTable table = testsupport::readDataFile(dir.filePath(QStringLiteral("same_raw.vtdat")));
    EXPECT_EQ(table.columns, (QStringList{"subject", "trialnum", "response"}));
    ASSERT_EQ(table.records.size(), 2 * trials);
    // Each run's records whole and in its own order, whatever the other wrote between them.
    for (const QString& subject : {QStringLiteral("1"), QStringLiteral("2")}) {
        int next = 1;
        for (const auto& record : table.records) {
            if (record.value(QStringLiteral("subject")) == subject) {
                EXPECT_EQ(record.value(QStringLiteral("trialnum")), QString::number(next++));
            }
        }
        EXPECT_EQ(next, trials + 1) << subject.toStdString();
    }
}

// Two summarydata elements of one script, run after run: each keeps its records under its own header
// in a file named after it, whether all runs append to one file or every run writes its own.
TEST_F(SharedDataFileEndToEnd, TwoSummaryElementsKeepTheirRecordsUnderTheirOwnHeaders)
{
    const QByteArray trials = "<trial t> /validresponse = (\" \") /timeout = 10 </trial>\n"
                              "<block b> /trials = [1-2 = t] </block>\n";
    const struct
    {
        const char* what;
        const char* folder;
        const char* setting;
        bool separate;
    } cases[] = {
        {"every run appends", "appended", "", false},
        {"every run writes its own files", "separate", " /separatefiles = true", true},
    };
    const struct
    {
        const char* name;
        QStringList columns;
    } elements[] = {
        {"s1", {"script.subjectid", "script.elapsedtime"}},
        {"s2", {"script.subjectid", "block.b.totalcount"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(c.folder)));
        const QDir here(dir.filePath(QString::fromLatin1(c.folder)));
        QByteArray script = trials;
        for (const auto& e : elements)
            script += "<summarydata " + QByteArray(e.name) + "> /columns = (" + e.columns.join(QStringLiteral(", ")).toUtf8()
                + ")" + c.setting + " </summarydata>\n";
        testsupport::writeFile(here.filePath(QStringLiteral("exp.vtx")), script);
        for (int subject = 1; subject <= 3; ++subject) {
            const testsupport::RunOutcome run =
                testsupport::runIn(here.path(), arguments(QStringLiteral("exp.vtx"), QString::number(subject)), environment());
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_FALSE(run.err.contains(QStringLiteral("Renamed invalid data file"))) << run.err.toStdString();
            // Where each element's records go now is said on the console too, once.
            for (const auto& e : elements)
                EXPECT_EQ(run.err.count(QStringLiteral("The summary data of summarydata.%1 go to '").arg(QLatin1String(e.name))), 1)
                    << run.err.toStdString();
        }
        EXPECT_TRUE(here.entryList({QStringLiteral("*.altered.*")}, QDir::Files).isEmpty());
        EXPECT_TRUE(here.entryList({QStringLiteral("exp_summary*.vtdat")}, QDir::Files).filter(QStringLiteral("exp_summary.vtdat")).isEmpty());
        for (const auto& e : elements) {
            SCOPED_TRACE(e.name);
            const QString pattern = QStringLiteral("exp_summary_%1%2").arg(QLatin1String(e.name), c.separate ? "_*.vtdat" : ".vtdat");
            const QStringList names = here.entryList({pattern}, QDir::Files, QDir::Name);
            ASSERT_EQ(names.size(), c.separate ? 3 : 1) << here.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
            QStringList subjects;
            for (const QString& name : names) {
                const testsupport::DataTable table = testsupport::readDataFile(here.filePath(name));
                EXPECT_EQ(table.columns, e.columns);
                const QStringList written = testsupport::columnOf(table.records, QStringLiteral("script.subjectid"));
                // The log says where each run's summary went.
                for (const QString& subject : written)
                    EXPECT_TRUE(logNamesDataFile(subject, here.filePath(name))) << name.toStdString();
                subjects += written;
            }
            subjects.sort();
            EXPECT_EQ(subjects, (QStringList{"1", "2", "3"}));
        }
    }

    // Elements of one shape share the file of the script's name, under the one header.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shape")));
    const QDir here(dir.filePath(QStringLiteral("shape")));
    testsupport::writeFile(here.filePath(QStringLiteral("exp.vtx")),
                           trials + "<summarydata s1> /columns = (script.subjectid, \"one\") </summarydata>\n"
                                    "<summarydata s2> /columns = (script.subjectid, \"one\") </summarydata>\n");
    const testsupport::RunOutcome run = testsupport::runIn(here.path(), arguments(QStringLiteral("exp.vtx"), QStringLiteral("4")), environment());
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("The summary data of"))) << run.err.toStdString();
    EXPECT_EQ(testsupport::readFile(here.filePath(QStringLiteral("exp_summary.vtdat"))), QByteArray("script.subjectid\tone\r\n4\tone\r\n4\tone\r\n"));
    EXPECT_EQ(here.entryList({QStringLiteral("exp_summary*")}, QDir::Files), QStringList{"exp_summary.vtdat"});
}

// A summarydata element whose /file names by hand the file another element of the script writes
// under another header (the name a sibling is given of its own, the raw data file, also through a link
// to the script's folder) gets a name of its own too, said once a run on the console and in the log:
// run after run, nothing is set aside, and each element's records are under its own header.
TEST_F(SharedDataFileEndToEnd, ASummaryNamedAfterAnotherElementsFileGetsItsOwn)
{
    const QByteArray trials = "<trial t> /validresponse = (\" \") /timeout = 10 </trial>\n"
                              "<block b> /trials = [1-2 = t] </block>\n"
                              "<data> /columns = (subject, trialnum) </data>\n";
    const struct
    {
        const char* what;
        const char* folder;
        QByteArray elements;
        // Element, its file, the columns there; the element whose move is said, and its file.
        QList<QStringList> files;
        const char* moved;
        const char* movedFile;
        const char* givenFile;
        // A symbolic link to the script's folder, made before the runs, that the names go through.
        const char* link;
    } cases[] = {
        {"a sibling's name", "sibling",
         "<summarydata s1> /columns = (script.subjectid, script.elapsedtime) </summarydata>\n"
         "<summarydata s2> /columns = (script.subjectid, block.b.totalcount) /file = \"exp_summary_s1.vtdat\" </summarydata>\n"
         "<summarydata s3> /columns = (script.subjectid, \"three\") </summarydata>\n",
         {{"exp_summary_s1.vtdat", "script.subjectid", "script.elapsedtime"},
          {"exp_summary_s1_s2.vtdat", "script.subjectid", "block.b.totalcount"},
          {"exp_summary_s3.vtdat", "script.subjectid", "three"}},
         "summarydata.s2", "exp_summary_s1_s2.vtdat", "exp_summary_s1.vtdat", nullptr},
        {"the raw data file's name", "raw",
         "<summarydata s1> /columns = (script.subjectid, \"one\") /file = \"exp_raw.vtdat\" </summarydata>\n",
         {{"exp_summary_s1.vtdat"}, {"exp_raw_s1.vtdat", "script.subjectid", "one"}},
         "summarydata.s1", "exp_raw_s1.vtdat", "exp_raw.vtdat", nullptr},
        {"the raw data file's name through a link to the script's folder", "linked",
         "<summarydata s1> /columns = (script.subjectid, \"one\") /file = \"lnk/exp_raw.vtdat\" </summarydata>\n",
         {{"exp_summary_s1.vtdat"}, {"exp_raw_s1.vtdat", "script.subjectid", "one"}},
         "summarydata.s1", "lnk/exp_raw_s1.vtdat", "lnk/exp_raw.vtdat", "lnk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(c.folder)));
        const QDir here(dir.filePath(QString::fromLatin1(c.folder)));
        if (c.link) {
            ASSERT_TRUE(QFile::link(here.path(), here.filePath(QLatin1String(c.link))));
        }
        testsupport::writeFile(here.filePath(QStringLiteral("exp.vtx")), trials + c.elements);
        const QString said = QStringLiteral("The summary data of %1 go to '%2': '%3' is written by other elements of the "
                                            "script under other header rows.")
                                 .arg(QLatin1String(c.moved), here.filePath(QLatin1String(c.movedFile)),
                                      here.filePath(QLatin1String(c.givenFile)));
        for (int subject = 1; subject <= 3; ++subject) {
            const testsupport::RunOutcome run =
                testsupport::runIn(here.path(), arguments(QStringLiteral("exp.vtx"), QString::number(subject)), environment());
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_FALSE(run.err.contains(QStringLiteral("Renamed invalid data file"))) << run.err.toStdString();
            EXPECT_EQ(run.err.count(said), 1) << run.err.toStdString();
        }
        EXPECT_EQ(log().count(said), 3) << log().toStdString();
        EXPECT_TRUE(here.entryList({QStringLiteral("*.altered.*")}, QDir::Files).isEmpty());
        const testsupport::DataTable raw = testsupport::readDataFile(here.filePath(QStringLiteral("exp_raw.vtdat")));
        EXPECT_EQ(raw.columns, (QStringList{"subject", "trialnum"}));
        EXPECT_EQ(raw.records.size(), 6);
        for (const QStringList& file : c.files) {
            SCOPED_TRACE(file.first().toStdString());
            // A file the element no longer writes is not made.
            if (file.size() == 1) {
                EXPECT_FALSE(QFileInfo::exists(here.filePath(file.first())));
                continue;
            }
            const testsupport::DataTable table = testsupport::readDataFile(here.filePath(file.first()));
            EXPECT_EQ(table.columns, file.mid(1));
            EXPECT_EQ(testsupport::columnOf(table.records, QStringLiteral("script.subjectid")), (QStringList{"1", "2", "3"}));
        }
    }
}

// Two versions of a script, their data element naming one shared file, started together as on two
// machines of a lab, the second while the first writes: the later one sets aside the file under the
// other header, and the run that was writing it goes on there. Both complete, every record is stored once, under its own header, in a
// file its run names.
TEST_F(SharedDataFileEndToEnd, TwoVersionsStartedTogetherOnOneFileEachStoreEveryRecordOnce)
{
    constexpr int trials = 200;
    const QString shared = dir.filePath(QStringLiteral("exp_raw.vtdat"));
    const QByteArray body = QByteArray("<values> /a = \"A\" /b = \"B\" </values>\n"
                                       "<trial t> /validresponse = (\" \") /timeout = 5 </trial>\n"
                                       "<block b> /trials = [1-")
        + QByteArray::number(trials) + " = t] </block>\n";
    const struct
    {
        const char* folder;
        const char* subject;
        QStringList columns;
    } versions[] = {
        {"v1", "1", {"subject", "trialnum", "values.a"}},
        {"v2", "2", {"values.b", "subject", "trialnum"}},
    };
    QTemporaryDir machines[2];
    testsupport::ProgramProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        const QString folder = QString::fromLatin1(versions[i].folder);
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        write(folder + QStringLiteral("/exp.vtx"),
              body + "<data> /file = \"" + shared.toUtf8() + "\" /columns = (" + versions[i].columns.join(QStringLiteral(", ")).toUtf8()
                  + ") </data>\n");
        runs[i].setProcessEnvironment(environment({QStringLiteral("XDG_RUNTIME_DIR=") + machines[i].path()}));
        runs[i].setWorkingDirectory(dir.filePath(folder));
    }
    // Ordered by what the runs wrote, however slow a busy machine starts them: the first is held
    // (stopped) once its records are in the file, the second begins and writes its own, then the
    // first goes on, so that each run meets the other's file while it writes its own.
    const auto holds = [&](const QByteArray& firstRecord) {
        for (const QString& name : files(QStringLiteral("exp_raw*.vtdat"))) {
            if (testsupport::readFile(dir.filePath(name)).contains(firstRecord))
                return true;
        }
        return false;
    };
    const QByteArray firstRecords[2] = {"\n1\t1\tA\r\n", "\nB\t2\t1\r\n"};
    for (int i = 0; i < 2; ++i) {
        runs[i].start(QStringLiteral(VORTELAN_BINARY), arguments(QStringLiteral("exp.vtx"), QString::fromLatin1(versions[i].subject)));
        for (int waited = 0; waited < 2400 && runs[i].state() != QProcess::NotRunning && !holds(firstRecords[i]); ++waited)
            runs[i].waitForFinished(50);
        if (i == 0 && runs[0].processId() > 0)
            ::kill(pid_t(runs[0].processId()), SIGSTOP);
    }
    if (runs[0].processId() > 0)
        ::kill(pid_t(runs[0].processId()), SIGCONT);
    QString said[2];
    for (int i = 0; i < 2; ++i) {
        const QString hang = runs[i].waitOrDescribeHang(testsupport::kRunTimeoutMs, runs[i].logPathFromEnvironment());
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        said[i] = QString::fromUtf8(runs[i].readAllStandardError());
        EXPECT_EQ(runs[i].exitCode(), 1) << said[i].toStdString();
        for (const char* failure : {"validation failure", "saved locally", "Failed to rename", "Script failed!"})
            EXPECT_FALSE(said[i].contains(QLatin1String(failure))) << said[i].toStdString();
        // No copy beside the script.
        EXPECT_EQ(QDir(dir.filePath(QString::fromLatin1(versions[i].folder))).entryList(QDir::Files), QStringList{"exp.vtx"});
    }

    const QStringList names = files(QStringLiteral("exp_raw*.vtdat"));
    ASSERT_FALSE(names.isEmpty());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(versions[i].folder);
        const QString subject = QString::fromLatin1(versions[i].subject);
        QStringList holding;
        for (const QString& name : names) {
            const testsupport::DataTable table = testsupport::readDataFile(dir.filePath(name));
            QStringList numbers;
            for (const auto& record : table.records) {
                if (record.value(QStringLiteral("subject")) == subject)
                    numbers << record.value(QStringLiteral("trialnum"));
            }
            if (numbers.isEmpty())
                continue;
            holding << name;
            EXPECT_EQ(table.columns, versions[i].columns) << name.toStdString();
            QStringList expected;
            for (int n = 1; n <= trials; ++n)
                expected << QString::number(n);
            EXPECT_EQ(numbers, expected) << name.toStdString();
            EXPECT_TRUE(logNamesDataFile(subject, dir.filePath(name))) << log().toStdString();
        }
        EXPECT_EQ(holding.size(), 1) << holding.join(QLatin1Char(' ')).toStdString();
    }
}

// Two machines start one script on a new shared file. The first run's test of the share's folder is
// held up (a slow network share): the second runs whole meanwhile, then the first goes on. The test
// never leaves or removes a name: both runs complete, and every record of both is in the shared file
// under one header, with nothing else in the share; a third run killed during its test leaves nothing
// either.
TEST_F(SharedDataFileEndToEnd, ARunWhoseFolderTestIsSlowRemovesNoFileAnotherRunWrote)
{
    constexpr int trials = 30;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("share")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("control")));
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString shared = dir.filePath(QStringLiteral("share/exp_raw.vtdat"));
    write(QStringLiteral("exp.vtx"), "<trial t> /validresponse = (\" \") /timeout = 5 </trial>\n"
                                     "<block b> /trials = [1-" + QByteArray::number(trials) + " = t] </block>\n"
                                     "<data> /file = \"" + shared.toUtf8() + "\" /columns = (subject, trialnum) </data>\n");
    const QString said = dir.filePath(QStringLiteral("control/said"));
    const QString go = dir.filePath(QStringLiteral("control/go"));

    QTemporaryDir machines[2];
    testsupport::ProgramProcess first;
    first.setProcessEnvironment(environment({QStringLiteral("XDG_RUNTIME_DIR=") + machines[0].path(),
                                             QStringLiteral("LD_PRELOAD=" VORTELAN_SLOW_SYNC_SHIM), QStringLiteral("SLOW_SYNC_MS=0"),
                                             QStringLiteral("PAUSE_CHECK_FOLDER=") + share, QStringLiteral("PAUSE_CHECK_SAID=") + said,
                                             QStringLiteral("PAUSE_CHECK_GO=") + go}));
    first.setWorkingDirectory(dir.path());
    first.start(QStringLiteral(VORTELAN_BINARY), arguments(QStringLiteral("exp.vtx"), QStringLiteral("1")));
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first run says which name its removal waits on.
    const auto held = [&said] { return !testsupport::readFile(said).isEmpty(); };
    for (int i = 0; i < 6000 && !held() && first.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(held()) << first.readAllStandardError().constData();
    // The test made a file without a name in the share, not one named beside the shared file.
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(said)), share);
    EXPECT_TRUE(QDir(share).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    const testsupport::RunOutcome second = testsupport::runIn(
        dir.path(), arguments(QStringLiteral("exp.vtx"), QStringLiteral("2")),
        environment({QStringLiteral("XDG_RUNTIME_DIR=") + machines[1].path()}));
    testsupport::writeFile(go, "go");
    const QString hang = first.waitOrDescribeHang(testsupport::kRunTimeoutMs, first.logPathFromEnvironment());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString firstErr = QString::fromUtf8(first.readAllStandardError());
    for (const auto& [run, exitCode, err] : {std::make_tuple("first", first.exitCode(), firstErr),
                                             std::make_tuple("second", second.exitCode, second.err)}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        for (const char* failure : {"unable to save", "saved locally", "removed or replaced", "validation failure"})
            EXPECT_FALSE(err.contains(QLatin1String(failure))) << err.toStdString();
    }
    EXPECT_FALSE(log().contains(QStringLiteral("removed or replaced"))) << log().toStdString();

    EXPECT_EQ(QDir(share).entryList(QDir::Files | QDir::Hidden), QStringList{"exp_raw.vtdat"});
    const testsupport::DataTable table = testsupport::readDataFile(shared);
    EXPECT_EQ(table.columns, (QStringList{"subject", "trialnum"}));
    for (const QString& subject : {QStringLiteral("1"), QStringLiteral("2")}) {
        QStringList numbers;
        for (const auto& record : table.records) {
            if (record.value(QStringLiteral("subject")) == subject)
                numbers << record.value(QStringLiteral("trialnum"));
        }
        QStringList expected;
        for (int n = 1; n <= trials; ++n)
            expected << QString::number(n);
        EXPECT_EQ(numbers, expected) << "subject " << subject.toStdString();
    }

    // Killed while its test of a folder waits: nothing is left there.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("fresh")));
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    write(QStringLiteral("exp.vtx"), "<trial t> /validresponse = (\" \") /timeout = 5 </trial>\n"
                                     "<block b> /trials = [1 = t] </block>\n"
                                     "<data> /file = \"" + fresh.toUtf8() + "/exp_raw.vtdat\" </data>\n");
    QFile::remove(said);
    QFile::remove(go);
    testsupport::ProgramProcess killed;
    killed.setProcessEnvironment(environment({QStringLiteral("XDG_RUNTIME_DIR=") + machines[0].path(),
                                              QStringLiteral("LD_PRELOAD=" VORTELAN_SLOW_SYNC_SHIM), QStringLiteral("SLOW_SYNC_MS=0"),
                                              QStringLiteral("PAUSE_CHECK_FOLDER=") + fresh, QStringLiteral("PAUSE_CHECK_SAID=") + said,
                                              QStringLiteral("PAUSE_CHECK_GO=") + go}));
    killed.setWorkingDirectory(dir.path());
    killed.start(QStringLiteral(VORTELAN_BINARY), arguments(QStringLiteral("exp.vtx"), QStringLiteral("3")));
    ASSERT_TRUE(killed.waitForStarted(10000));
    for (int i = 0; i < 6000 && !held() && killed.state() == QProcess::Running; ++i)
        QThread::msleep(50);
    ASSERT_TRUE(held()) << killed.readAllStandardError().constData();
    killed.killGroup();
    EXPECT_TRUE(QDir(fresh).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << QDir(fresh).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(QLatin1Char(' ')).toStdString();
}

// A folder that takes new files but keeps every name it holds (append-only, as labs keep their data):
// runs append to the data file there and leave no other name; a run under another header, whose file
// cannot be set aside there, says why and where its data went, and the file stays as it was.
TEST_F(SharedDataFileEndToEnd, AnAppendOnlyFolderTakesTheRunsAndSaysWhereAFileThatCannotBeSetAsideWent)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder append-only";
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("kept")));
    const QString kept = dir.filePath(QStringLiteral("kept"));
    QProcess flag;
    flag.start(QStringLiteral("chattr"), {QStringLiteral("+a"), kept});
    if (!flag.waitForFinished(30000) || flag.exitStatus() != QProcess::NormalExit || flag.exitCode() != 0)
        GTEST_SKIP() << "this file system takes no append-only flag: " << flag.readAllStandardError().constData();
    // Else the folder's files could never be removed.
    struct Unflag
    {
        QString folder;
        ~Unflag() { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-a"), folder}); }
    } unflag{kept};

    const QString shared = dir.filePath(QStringLiteral("kept/exp_raw.vtdat"));
    const QByteArray trials = "<trial t> /validresponse = (\" \") /timeout = 5 </trial>\n"
                              "<block b> /trials = [1-2 = t] </block>\n";
    write(QStringLiteral("exp.vtx"), trials + "<data> /file = \"kept/exp_raw.vtdat\" /columns = (subject, trialnum) </data>\n");
    for (const char* subject : {"1", "2"}) {
        const testsupport::RunOutcome run = runHere(arguments(QStringLiteral("exp.vtx"), QLatin1String(subject)));
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("Unable to access"))) << run.err.toStdString();
        EXPECT_EQ(QDir(kept).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"exp_raw.vtdat"});
    }
    const QByteArray before = testsupport::readFile(shared);
    const testsupport::DataTable table = testsupport::readDataFile(shared);
    EXPECT_EQ(table.columns, (QStringList{"subject", "trialnum"}));
    EXPECT_EQ(testsupport::columnOf(table.records, QStringLiteral("subject")), (QStringList{"1", "1", "2", "2"}));

    write(QStringLiteral("exp.vtx"), trials + "<data> /file = \"kept/exp_raw.vtdat\" /columns = (trialnum, subject) </data>\n");
    const testsupport::RunOutcome other = runHere(arguments(QStringLiteral("exp.vtx"), QStringLiteral("3")));
    EXPECT_EQ(testsupport::readFile(shared), before);
    const QStringList own = QDir(kept).entryList({QStringLiteral("exp_raw_3_*.vtdat")}, QDir::Files);
    ASSERT_EQ(own.size(), 1) << other.err.toStdString();
    const QString runFile = QDir(kept).filePath(own.first());
    const QString said = QStringLiteral("The data file '%1' holds other data and could not be set aside (the folder '%2' takes "
                                        "new files but no removals): the data of this run are written to '%3'.")
                             .arg(shared, kept, runFile);
    EXPECT_EQ(other.err.count(said), 1) << other.err.toStdString();
    EXPECT_EQ(other.exitCode, 1) << other.err.toStdString();
    // No copy of the file under a set-aside name stays behind a rename that failed.
    EXPECT_EQ(QDir(kept).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"exp_raw.vtdat", own.first()}));
    const testsupport::DataTable mine = testsupport::readDataFile(runFile);
    EXPECT_EQ(mine.columns, (QStringList{"trialnum", "subject"}));
    EXPECT_EQ(testsupport::columnOf(mine.records, QStringLiteral("trialnum")), (QStringList{"1", "2"}));
}

// A run without a header row (/labels = false) after an edit of the columns: the file, whose records
// have another number of cells, is set aside as one under another header is; the same columns append.
TEST_F(SharedDataFileEndToEnd, ARunWithoutLabelsSetsAsideAFileOfAnotherShape)
{
    const QByteArray trials = "<values> /a = \"A\" /b = \"B\" </values>\n"
                              "<trial t> /validresponse = (\" \") /timeout = 10 </trial>\n"
                              "<block b> /trials = [1-2 = t] </block>\n";
    const struct
    {
        const char* what;
        const char* folder;
        const char* first;
        const char* second;
        bool setAside;
    } cases[] = {
        {"columns edited", "edited", "/columns = (subject, values.a)", "/columns = (values.b, subject, trialnum) /labels = false",
         true},
        {"the same columns", "same", "/columns = (subject, values.a) /labels = false",
         "/columns = (subject, values.a) /labels = false", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(c.folder)));
        const QDir here(dir.filePath(QString::fromLatin1(c.folder)));
        const QString script = here.filePath(QStringLiteral("exp.vtx"));
        const QString data = here.filePath(QStringLiteral("exp_raw.vtdat"));
        testsupport::writeFile(script, trials + "<data> " + c.first + " </data>\n");
        const testsupport::RunOutcome first = testsupport::runIn(here.path(), arguments(QStringLiteral("exp.vtx"), QStringLiteral("1")), environment());
        ASSERT_EQ(first.exitCode, 1) << first.err.toStdString();
        const QByteArray before = testsupport::readFile(data);
        testsupport::writeFile(script, trials + "<data> " + c.second + " </data>\n");
        const testsupport::RunOutcome second = testsupport::runIn(here.path(), arguments(QStringLiteral("exp.vtx"), QStringLiteral("2")), environment());
        EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();

        const QStringList altered = here.entryList({QStringLiteral("exp_raw_*.altered.vtdat")}, QDir::Files);
        if (!c.setAside) {
            EXPECT_TRUE(altered.isEmpty());
            EXPECT_EQ(testsupport::readFile(data), before + "2\tA\r\n2\tA\r\n");
            continue;
        }
        ASSERT_EQ(altered.size(), 1) << second.err.toStdString();
        const QString aside = here.filePath(altered.first());
        EXPECT_TRUE(second.err.contains(QStringLiteral("Renamed invalid data file '%1' to '%2'.").arg(data, aside)))
            << second.err.toStdString();
        EXPECT_EQ(testsupport::readFile(aside), before);
        EXPECT_EQ(testsupport::readFile(data), QByteArray("B\t2\t1\r\nB\t2\t2\r\n"));
    }
}

// What stands at the head of a file from an earlier version or an editor is a run's own header still:
// a byte-order mark before it (a raw data file saved again by an editor), no tab after it (a survey
// file of a version that wrote none). The run appends.
TEST_F(SharedDataFileEndToEnd, AnEarlierFilesHeaderIsFoundPastAByteOrderMarkAndTrailingTabs)
{
    const struct
    {
        const char* what;
        const char* folder;
        QByteArray script;
        const char* data;
        QByteArray earlier;
        int subjectCell;
    } cases[] = {
        {"a raw data file saved by an editor", "raw",
         "<trial t> /validresponse = (\" \") /timeout = 10 </trial>\n<block b> /trials = [1-2 = t] </block>\n"
         "<data> /columns = (subject, trialnum) </data>\n",
         "exp_raw.vtdat", "\xEF\xBB\xBFsubject\ttrialnum\r\n9\t1\r\n", 0},
        {"a survey file of an earlier version", "survey",
         "<textbox q> /caption = \"Age\" </textbox>\n<surveypage p> /questions = [1 = q] </surveypage>\n"
         "<survey s> /pages = [1 = p] </survey>\n",
         "s_survey.vtdat", "date\ttime\tgroup\tsubject\tbuild\tq_response\tq_latency\r\n"
                           "1\t2\t3\t9\t5\t6\t7\r\n",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(c.folder)));
        const QDir here(dir.filePath(QString::fromLatin1(c.folder)));
        testsupport::writeFile(here.filePath(QStringLiteral("exp.vtx")), c.script);
        const QString data = here.filePath(QString::fromLatin1(c.data));
        testsupport::writeFile(data, c.earlier);
        const testsupport::RunOutcome run = testsupport::runIn(here.path(), arguments(QStringLiteral("exp.vtx"), QStringLiteral("2")), environment());
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(here.entryList({QStringLiteral("*.altered.vtdat")}, QDir::Files).isEmpty()) << run.err.toStdString();
        const QByteArray now = testsupport::readFile(data);
        EXPECT_TRUE(now.startsWith(c.earlier)) << now.constData();
        const QList<QByteArray> added = now.mid(c.earlier.size()).split('\n');
        ASSERT_GT(added.size(), 1) << now.constData();
        for (const QByteArray& line : added.mid(0, added.size() - 1))
            EXPECT_EQ(line.split('\t').value(c.subjectCell), QByteArray("2")) << now.constData();
    }
}

// Another program appends a line without its end to the data file while the run waits in its second
// trial; a stop signal then ends the run, which records the interrupted trial: that record begins a
// line of its own, and the run counts the other program's bytes as not its own.
TEST_F(SharedDataFileEndToEnd, AnotherProgramsUnendedLineIsEndedBeforeTheNextRecord)
{
    write(QStringLiteral("exp.vtx"), waitingScript("<data> /columns = (trialcode, subject) </data>\n"));
    const QString data = dir.filePath(QStringLiteral("exp_raw.vtdat"));
    QTemporaryDir machine;
    testsupport::ProgramProcess process;
    startWaitingRun(process, dir.path(), QStringLiteral("4"), data, machine);
    if (HasFatalFailure())
        return;
    {
        QFile other(data);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Append));
        other.write("partial-no-newline2");
    }
    process.terminate();
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs, process.logPathFromEnvironment());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("validation failure"))) << err.toStdString();
    EXPECT_EQ(testsupport::readFile(data),
              QByteArray("trialcode\tsubject\r\nfirst\t4\r\npartial-no-newline2\r\nwaiting\t4\r\n"));
}

// The same in a fixed order: the first version's run has written its first record and waits in its
// second trial; the second version runs whole meanwhile and sets the file aside; a stop signal then
// ends the first, whose interrupted trial is recorded. Its records are all in the file set aside,
// once, under its header; the run completes and names that file.
TEST_F(SharedDataFileEndToEnd, ARunWhoseFileAnotherVersionSetsAsideGoesOnWritingThere)
{
    const QString shared = dir.filePath(QStringLiteral("exp_raw.vtdat"));
    const QByteArray file = "<data> /file = \"" + shared.toUtf8() + "\" ";
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("v1")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("v2")));
    write(QStringLiteral("v1/exp.vtx"), waitingScript(file + "/columns = (subject, trialcode) </data>\n"));
    write(QStringLiteral("v2/exp.vtx"), "<trial t> /validresponse = (\" \") /timeout = 5 </trial>\n"
                                        "<block b> /trials = [1-3 = t] </block>\n"
                                            + file + "/columns = (trialnum, subject, trialcode) </data>\n");
    QTemporaryDir machine;
    testsupport::ProgramProcess first;
    startWaitingRun(first, dir.filePath(QStringLiteral("v1")), QStringLiteral("1"), shared, machine);
    if (HasFatalFailure())
        return;

    const testsupport::RunOutcome second = testsupport::runIn(dir.filePath(QStringLiteral("v2")),
                                                              arguments(QStringLiteral("exp.vtx"), QStringLiteral("2")), environment());
    EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();
    const QStringList altered = files(QStringLiteral("exp_raw_*.altered.vtdat"));
    ASSERT_EQ(altered.size(), 1) << second.err.toStdString();
    const QString aside = dir.filePath(altered.first());
    ASSERT_EQ(first.state(), QProcess::Running);

    first.terminate();
    const QString hang = first.waitOrDescribeHang(testsupport::kRunTimeoutMs, first.logPathFromEnvironment());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(first.readAllStandardError());
    EXPECT_EQ(first.exitCode(), 1) << err.toStdString();
    for (const char* failure : {"validation failure", "saved locally", "unable to save"})
        EXPECT_FALSE(err.contains(QLatin1String(failure))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Data of this run are written to '%1'.").arg(aside))) << err.toStdString();
    EXPECT_TRUE(logNamesDataFile(QStringLiteral("1"), aside)) << log().toStdString();
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("v1"))).entryList(QDir::Files), QStringList{"exp.vtx"});

    EXPECT_EQ(testsupport::readFile(aside), QByteArray("subject\ttrialcode\r\n1\tfirst\r\n1\twaiting\r\n"));
    EXPECT_EQ(testsupport::readFile(shared), QByteArray("trialnum\tsubject\ttrialcode\r\n1\t2\tt\r\n2\t2\tt\r\n3\t2\tt\r\n"));
}

// On a share that takes no locks, another run appends whenever it likes: at each of this run's
// records and at its close. What the other run wrote is its own; this run's records are whole, and
// the run completes without a word about the file's size.
TEST_F(SharedDataFileEndToEnd, WithoutLocksAnotherRunsBytesAreNoFailureOfThisRun)
{
    write(QStringLiteral("exp.vtx"), "<trial t> /validresponse = (\" \") /timeout = 10 </trial>\n"
                                     "<block b> /trials = [1-3 = t] </block>\n"
                                     "<data> /columns = (subject, trialnum) </data>\n");
    const testsupport::RunOutcome run =
        runHere(arguments(QStringLiteral("exp.vtx"), QStringLiteral("1")),
                {QStringLiteral("LD_PRELOAD=" VORTELAN_SLOW_SYNC_SHIM), QStringLiteral("SLOW_SYNC_MS=0"),
                 QStringLiteral("NO_LOCK_FOLDER=") + dir.path(), QStringLiteral("NO_LOCK_LINE=9\t0\r\n")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("validation failure"))) << run.err.toStdString();
    const testsupport::DataTable table = testsupport::readDataFile(dir.filePath(QStringLiteral("exp_raw.vtdat")));
    EXPECT_EQ(table.columns, (QStringList{"subject", "trialnum"}));
    QStringList own;
    int others = 0;
    for (const auto& record : table.records) {
        if (record.value(QStringLiteral("subject")) == QStringLiteral("1"))
            own << record.value(QStringLiteral("trialnum"));
        else if (record.value(QStringLiteral("subject")) == QStringLiteral("9") && record.value(QStringLiteral("trialnum")) == QStringLiteral("0"))
            ++others;
        else
            ADD_FAILURE() << "a broken record";
    }
    EXPECT_EQ(own, (QStringList{"1", "2", "3"}));
    // The other run wrote after this run's last record too, as it closed the file.
    ASSERT_FALSE(table.records.isEmpty());
    EXPECT_EQ(table.records.last().value(QStringLiteral("subject")), QStringLiteral("9"));
    EXPECT_GE(others, 3);
}

// A "%" in a script's name is part of its data file's name, in the file and in every log line that
// names the file: a path is never taken for a format whose "%2" the size would fill.
class DataFileNamesEndToEnd : public testsupport::BinaryRunTest
{
};

TEST_F(DataFileNamesEndToEnd, TheLogNamesADataFileWhoseNameHoldsAPercentSignAsItIs)
{
    write(QStringLiteral("run%2.vtx"), QByteArray(trialT) + "<block b> /trials = [1-2 = t] </block>\n"
                                                             "<data> /columns = (trialnum, trialcode) </data>\n");
    const testsupport::RunOutcome outcome = runHere(QStringList{QStringLiteral("run%2.vtx")} + runSubjectAndGroup
                                                    + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QString data = dir.filePath(QStringLiteral("run%2_raw.vtdat"));
    ASSERT_TRUE(QFileInfo::exists(data));
    EXPECT_EQ(records(QStringLiteral("run%2_raw.vtdat")).size(), 2);
    const QString logged = log();
    const QString size = QString::number(QFileInfo(data).size());
    EXPECT_TRUE(logged.contains(QStringLiteral("Opened DataFile='%1'. Found FileSize=0 bytes.").arg(data))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Closed DataFile='%1'. Final FileSize=%2 bytes.").arg(data, size)))
        << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("run0_raw"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("run%1_raw").arg(size))) << logged.toStdString();
}

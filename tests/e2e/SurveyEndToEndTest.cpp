// A survey of every item kind, run by the automatic responder through the real binary: the survey file
// it writes beside the script, its header and its record, and a second run that appends.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char kAllKinds[] = "<textbox q1> /caption = \"Your name\" </textbox>\n"
                         "<radiobuttons q2> /caption = \"Side\" /options = (\"left\", \"right\") "
                         "/optionvalues = (\"1\", \"2\") </radiobuttons>\n"
                         "<checkboxes q3> /caption = \"Letters\" /options = (\"A\", \"B\", \"C\") </checkboxes>\n"
                         "<dropdown q4> /caption = \"City\" /options = (\"Oslo\", \"Rome\") </dropdown>\n"
                         "<listbox q5> /caption = \"Colour\" /options = (\"red\", \"blue\") </listbox>\n"
                         "<slider q6> /caption = \"Mood\" /range = (1, 7) </slider>\n"
                         "<caption c1> /caption = \"Thank you.\" </caption>\n"
                         "<surveypage p1> /questions = [1 = q1; 2 = q2] </surveypage>\n"
                         "<surveypage p2> /questions = [1 = q3; 2 = q4; 3 = q5] </surveypage>\n"
                         "<surveypage p3> /questions = [1 = q6; 2 = c1] </surveypage>\n"
                         "<survey mysurvey> /pages = [1 = p1; 2 = p2; 3 = p3] /password = \"pw1\" </survey>\n";

const char kHeader[] = "date\ttime\tgroup\tsubject\tbuild\tq1_response\tq1_latency\tq2_response\tq2_latency\t"
                       "q3option1_response\tq3option1_latency\tq3option2_response\tq3option2_latency\t"
                       "q3option3_response\tq3option3_latency\tq4_response\tq4_latency\tq5_response\tq5_latency\t"
                       "q6_response\tq6_latency\t\r\n";

// Only a run that never ends fails on time; a busy machine is slow, not wrong.
constexpr int kRunLimitMs = 300000;

const QStringList kMonkeyRun{QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                             QStringLiteral("-m"), QStringLiteral("monkey")};

bool isWholeNumber(const QString& text)
{
    return QRegularExpression(QStringLiteral("^\\d+$")).match(text).hasMatch();
}

// Each case runs the binary in a folder of its own, with private settings and log folders.
class SurveyEndToEnd : public testsupport::BinaryRunTest
{
protected:
    // The script written as name into the folder, run by the automatic responder.
    testsupport::RunOutcome runScript(const QString& name, const QByteArray& text)
    {
        write(name, text);
        return runHere(QStringList{dir.filePath(name)} + kMonkeyRun, {}, {}, kRunLimitMs);
    }
};

} // namespace

TEST_F(SurveyEndToEnd, EveryItemKindIsAnsweredAndRecordedInTheSurveyFile)
{
    const testsupport::RunOutcome first = runScript(QStringLiteral("sv.vtx"), kAllKinds);
    ASSERT_EQ(first.exitCode, 1) << first.err.toStdString();
    // The survey writes its own file; no trial writes the raw one.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.vtdat")}, QDir::Files),
              QStringList{QStringLiteral("mysurvey_survey.vtdat")});
    const QString file = dir.filePath(QStringLiteral("mysurvey_survey.vtdat"));
    const QByteArray bytes = testsupport::readFile(file);
    ASSERT_TRUE(bytes.startsWith(kHeader)) << bytes.constData();

    const testsupport::DataTable table = testsupport::readDataFile(file);
    ASSERT_EQ(table.records.size(), 1) << bytes.constData();
    const QHash<QString, QString>& record = table.records.first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}$")).match(record.value(QStringLiteral("date"))).hasMatch());
    EXPECT_EQ(record.value(QStringLiteral("group")), QStringLiteral("1"));
    EXPECT_EQ(record.value(QStringLiteral("subject")), QStringLiteral("1"));
    EXPECT_EQ(record.value(QStringLiteral("build")), QStringLiteral("5.0.14.0"));
    EXPECT_EQ(record.value(QStringLiteral("q1_response")), QStringLiteral("monkey"));
    EXPECT_TRUE((QStringList{QStringLiteral("1"), QStringLiteral("2")}).contains(record.value(QStringLiteral("q2_response"))));
    const QStringList letters{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (int option = 1; option <= 3; ++option) {
        const QString value = record.value(QStringLiteral("q3option%1_response").arg(option));
        EXPECT_TRUE(value.isEmpty() || value == letters.at(option - 1)) << option << ": " << value.toStdString();
    }
    EXPECT_TRUE((QStringList{QStringLiteral("Oslo"), QStringLiteral("Rome")}).contains(record.value(QStringLiteral("q4_response"))));
    EXPECT_TRUE((QStringList{QStringLiteral("red"), QStringLiteral("blue")}).contains(record.value(QStringLiteral("q5_response"))));
    bool isNumber = false;
    const int mood = record.value(QStringLiteral("q6_response")).toInt(&isNumber);
    EXPECT_TRUE(isNumber && mood >= 1 && mood <= 7) << record.value(QStringLiteral("q6_response")).toStdString();
    for (const QString& column : table.columns) {
        if (column.endsWith(QLatin1String("_latency"))) {
            EXPECT_TRUE(isWholeNumber(record.value(column))) << column.toStdString() << ": " << record.value(column).toStdString();
        }
    }
    // The survey's password is no text of the log.
    const QString logText = log();
    EXPECT_FALSE(logText.isEmpty());
    EXPECT_FALSE(logText.contains(QLatin1String("pw1")));
    // The pages are measured for the scrollable height before the run window is up, without a fault.
    EXPECT_FALSE(logText.contains(QLatin1String("ExecutionError"))) << logText.toStdString();

    const testsupport::RunOutcome second = runScript(QStringLiteral("sv.vtx"), kAllKinds);
    ASSERT_EQ(second.exitCode, 1) << second.err.toStdString();
    const QByteArray again = testsupport::readFile(file);
    EXPECT_EQ(again.count(kHeader), 1);
    EXPECT_EQ(testsupport::readDataFile(file).records.size(), 2);
}

TEST_F(SurveyEndToEnd, APageInABlockWritesOneRawRecordPerColumn)
{
    const testsupport::RunOutcome run = runScript(QStringLiteral("page.vtx"), "<textbox q1> /caption = \"Your name\" </textbox>\n"
                                   "<checkboxes q2> /caption = \"Letters\" /options = (\"A\", \"B\", \"C\") </checkboxes>\n"
                                   "<surveypage sp> /questions = [1 = q1; 2 = q2] </surveypage>\n"
                                   "<block b> /trials = [1 = sp] </block>\n");
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

    const QList<QHash<QString, QString>> rows = records(QStringLiteral("page_raw.vtdat"));
    ASSERT_EQ(rows.size(), 4);
    const QStringList codes{QStringLiteral("q1"), QStringLiteral("q2option1"), QStringLiteral("q2option2"),
                            QStringLiteral("q2option3")};
    const QStringList letters{QStringLiteral(""), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (int i = 0; i < 4; ++i) {
        const QHash<QString, QString>& record = rows.at(i);
        EXPECT_EQ(record.value(QStringLiteral("trialcode")), codes.at(i));
        const QString response = record.value(QStringLiteral("response"));
        if (i == 0)
            EXPECT_EQ(response, QStringLiteral("monkey"));
        else
            EXPECT_TRUE(response.isEmpty() || response == letters.at(i)) << i << ": " << response.toStdString();
    }
}

TEST_F(SurveyEndToEnd, TheResponderGivesTheAnswersEachItemNames)
{
    const testsupport::RunOutcome run = runScript(QStringLiteral("mr.vtx"), "<textbox q1> /caption = \"Age\" /monkeyresponse = (\"42\") </textbox>\n"
                                   "<radiobuttons q2> /caption = \"Side\" /options = (\"left\", \"right\") "
                                   "/optionvalues = (\"1\", \"2\") /monkeyresponse = (\"right\") </radiobuttons>\n"
                                   "<checkboxes q3> /caption = \"Letters\" /options = (\"A\", \"B\", \"C\") "
                                   "/monkeyresponse = (\"A\", \"C\") </checkboxes>\n"
                                   "<dropdown q4> /caption = \"City\" /options = (\"Oslo\", \"Rome\") "
                                   "/monkeyresponse = (\"Rome\") </dropdown>\n"
                                   "<listbox q5> /caption = \"Colour\" /options = (\"red\", \"blue\") "
                                   "/monkeyresponse = (\"blue\") </listbox>\n"
                                   "<slider q6> /caption = \"Mood\" /range = (1, 7) /monkeyresponse = (\"6\") </slider>\n"
                                   "<surveypage p1> /questions = [1 = q1; 2 = q2] </surveypage>\n"
                                   "<surveypage p2> /questions = [1 = q3; 2 = q4; 3 = q5] </surveypage>\n"
                                   "<surveypage p3> /questions = [1 = q6] </surveypage>\n"
                                   "<survey mysurvey> /pages = [1 = p1; 2 = p2; 3 = p3] </survey>\n");
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

    const QList<QHash<QString, QString>> rows = records(QStringLiteral("mysurvey_survey.vtdat"));
    ASSERT_EQ(rows.size(), 1);
    const QHash<QString, QString>& record = rows.first();
    const QList<QPair<const char*, const char*>> expected{
        {"q1_response", "42"},          {"q2_response", "2"},           {"q3option1_response", "A"},
        {"q3option2_response", ""},     {"q3option3_response", "C"},    {"q4_response", "Rome"},
        {"q5_response", "blue"},        {"q6_response", "6"}};
    for (const auto& [column, value] : expected)
        EXPECT_EQ(record.value(QLatin1String(column)), QLatin1String(value)) << column;
}

TEST_F(SurveyEndToEnd, ASliderOfMillionsOfStepsShowsAndTheRunEnds)
{
    // Ticks are shown (the default); a tick per step would be drawn one by one, for a minute or for
    // ever. The run takes about a second; its limit, many times that, is what the hang would pass.
    struct Case {
        const char* range;
    } const cases[] = {{"(0, 100000000)"}, {"(2147483648, 12)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        QFile::remove(dir.filePath(QStringLiteral("wide_survey.vtdat")));
        write(QStringLiteral("wide.vtx"), QByteArray("<slider q> /caption = \"How much\" /range = ") + c.range
                                              + " </slider>\n<surveypage p> /questions = [1 = q] </surveypage>\n"
                                                "<survey wide> /pages = [1 = p] </survey>\n");
        const testsupport::RunOutcome run =
            runHere(QStringList{dir.filePath(QStringLiteral("wide.vtx"))} + kMonkeyRun, {}, {}, 30000);
        ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();
        const testsupport::DataTable table = testsupport::readDataFile(dir.filePath(QStringLiteral("wide_survey.vtdat")));
        ASSERT_EQ(table.records.size(), 1);
        bool isNumber = false;
        table.records.first().value(QStringLiteral("q_response")).toLongLong(&isNumber);
        EXPECT_TRUE(isNumber) << table.records.first().value(QStringLiteral("q_response")).toStdString();
    }
}

namespace {

// Whether a signal sent to the process still waits to be taken by one of its threads.
bool signalPending(qint64 pid)
{
    const QByteArray status = testsupport::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("ShdPnd:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) != 0;
    }
    return false;
}

} // namespace

// A survey keeps its answers in memory until it ends. Two stop signals (a SIGTERM sent twice, Ctrl+C
// pressed twice) on its second page end the program, but only once the answers of the first page are
// in the survey's file.
TEST_F(SurveyEndToEnd, TwoSignalsOnTheSecondPageEndTheProgramWithTheFirstPagesAnswersOnDisk)
{
    // The first page answers itself: its time-out takes the default; the second waits for nobody.
    write(QStringLiteral("two.vtx"), "<textbox q1> /caption = \"Age\" /defaultresponse = \"42\" </textbox>\n"
                                     "<textbox q2> /caption = \"City\" </textbox>\n"
                                     "<surveypage p1> /questions = [1 = q1] /timeout = 1 /screencapture = true </surveypage>\n"
                                     "<surveypage p2> /questions = [1 = q2] </surveypage>\n"
                                     "<survey mysurvey> /pages = [1 = p1; 2 = p2] </survey>\n");
    const QString file = dir.filePath(QStringLiteral("mysurvey_survey.vtdat"));
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QFile::remove(file);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        testsupport::ProgramProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("two.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                       QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                       QStringLiteral("human")});
        ASSERT_TRUE(process.waitForStarted(10000));
        // The first page's picture is taken once its answer is.
        for (int i = 0; i < 2400 && !log().contains(QLatin1String("Wrote ScreenFile=")) && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_TRUE(log().contains(QLatin1String("Wrote ScreenFile="))) << "the first page never ended";
        ASSERT_FALSE(QFile::exists(file));
        const auto pid = pid_t(process.processId());
        ASSERT_EQ(::kill(pid, signal), 0);
        // Taken, so that the second is a signal of its own rather than the same one twice.
        for (int i = 0; i < 100000 && signalPending(pid); ++i)
            QThread::usleep(100);
        ASSERT_EQ(::kill(pid, signal), 0);
        const QString hang = process.waitOrDescribeHang(kRunLimitMs);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const testsupport::DataTable table = testsupport::readDataFile(file);
        ASSERT_EQ(table.records.size(), 1) << log().toStdString();
        EXPECT_EQ(table.records.first().value(QStringLiteral("q1_response")), QStringLiteral("42"));
        EXPECT_EQ(table.records.first().value(QStringLiteral("q2_response")), QString());
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Closed DataFile='%1'.").arg(file))) << text.toStdString();
        // The second signal ended the program once the file was closed, as the signal does (or, come
        // after the run's end, at once).
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << text.toStdString();
    }
}

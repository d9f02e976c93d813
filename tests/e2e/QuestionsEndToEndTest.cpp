// Questions through the real binary: a rating scale and an open-ended question answered by the
// automatic responder, then by a person typing on a private X server.
#include "platform/graphics/XvfbServer.h"
#include "support/ProgramProcess.h"
#include "support/BinaryRunTest.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs the program's binary on small scripts written to a temporary folder and checks the data
// file it leaves behind. Tests write q.vtx, start the binary in that folder with a mode, wait for
// it to end, then read q_raw.vtdat, so a record exists to check only after the process is
// finished. In "monkey" mode the program answers itself; in "human" mode xdotool sends key presses
// to a private X display. The script text below is a template whose %1 takes a test's trial list.
const char kQuestionScript[] = "<likert rate>\n/numpoints = 7\n/anchors = [1 = \"bad\"; 7 = \"good\"]\n</likert>\n\n"
                               "<openended age>\n/mask = integer\n/range = (1, 120)\n/required = true\n</openended>\n\n"
                               "<block b>\n/trials = [%1]\n</block>\n\n"
                               "<data>\n/columns = (trialnum, trialcode, response, latency, "
                               "openended.age.firstcharlatency)\n</data>\n";

class QuestionsEndToEndTest : public testsupport::BinaryRunTest
{
protected:
    // ASSERT_TRUE returns from the enclosing function without a value, so this helper has to stay
    // void.
    void writeScript(const char* trials)
    {
        QFile file(dir.filePath(QStringLiteral("q.vtx")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // With "1 = rate; 2 = age" the block's line becomes "/trials = [1 = rate; 2 = age]". The
        // QFile closes as it leaves scope, so the text is on disk before a test starts the binary.
        file.write(QString::fromLatin1(kQuestionScript).arg(QLatin1String(trials)).toUtf8());
    }

    // The file name follows from the script's, q.vtx giving q_raw.vtdat; each record maps a
    // column's name to its text.
    QList<QHash<QString, QString>> records() const
    {
        return testsupport::readDataFile(dir.filePath(QStringLiteral("q_raw.vtdat"))).records;
    }

    // The script is named without a folder, so the process must have the test's folder as its
    // working directory.
    QStringList arguments(const char* mode) const
    {
        return {QStringLiteral("q.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                QStringLiteral("1"), QStringLiteral("-m"), QLatin1String(mode)};
    }
};

// Runs xdotool against the display and waits for it.
bool xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    // A tool that could not start or ran past ten seconds makes the wait false, and the exit code
    // is then not consulted.
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

} // namespace

TEST_F(QuestionsEndToEndTest, TheResponderRatesAndAnswers)
{
    // Trials 1 to 5 show the scale and trial 6 the open-ended question, which gives the six
    // records expected below.
    writeScript("1-5 = rate; 6 = age");
    testsupport::ProgramProcess process;
    process.setProcessEnvironment(environment({}));
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), arguments("monkey"));
    ASSERT_TRUE(process.waitForStarted(10000));
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Exit code 1 is the completed run here, not 0 as is usual for command-line programs.
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    const QList<QHash<QString, QString>> rows = records();
    // Stops the test on a wrong count, since the at() calls below need all six rows.
    ASSERT_EQ(rows.size(), 6) << err.toStdString();
    for (int i = 0; i < 5; ++i) {
        // toInt() gives 0 for an empty or non-numeric response, which then fails the lower bound
        // of 1.
        const int point = rows.at(i).value(QStringLiteral("response")).toInt();
        EXPECT_GE(point, 1) << i;
        EXPECT_LE(point, 7) << i;
        EXPECT_EQ(rows.at(i).value(QStringLiteral("trialcode")), QStringLiteral("rate"));
    }
    EXPECT_EQ(rows.at(5).value(QStringLiteral("trialcode")), QStringLiteral("age"));
    EXPECT_FALSE(rows.at(5).value(QStringLiteral("response")).isEmpty());
}

TEST_F(QuestionsEndToEndTest, APersonTypesTheRatingAndTheAge)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    // Declared before the process, so the server object is destroyed after it when the test leaves
    // early.
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb: " << server.error().toStdString();
    writeScript("1 = rate; 2 = age");
    testsupport::ProgramProcess process;
    // The xcb platform makes Qt open a real window on the private display, which xdotool can find
    // and type into.
    process.setProcessEnvironment(
        environment({QStringLiteral("DISPLAY=") + server.display(), QStringLiteral("QT_QPA_PLATFORM=xcb")}));
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(VORTELAN_BINARY), arguments("human"));
    ASSERT_TRUE(process.waitForStarted(10000));

    // The run window is up once the server shows a window of that name.
    bool shown = false;
    // Up to 300 tries with 100 ms between them allow at least 30 seconds; a program that has
    // already ended stops the loop early.
    for (int i = 0; i < 300 && !shown && process.state() == QProcess::Running; ++i) {
        // xdotool's search fails while no window matches, so its exit code serves as the answer.
        // The anchors accept the exact title only.
        shown = xdotool(server.display(),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^Vortelan$")});
        if (!shown)
            QThread::msleep(100);
    }
    ASSERT_TRUE(shown) << process.readAllStandardError().constData();
    // Each question shows its controls after its preparation: the keys come well after that.
    QThread::msleep(1500);
    // The key 3 picks the scale's point and Return submits it.
    ASSERT_TRUE(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("3"), QStringLiteral("Return")}));
    // Leaves time for the first question to end and the second to show its controls before digits
    // are sent.
    QThread::msleep(2000);
    // The digits form 42, which meets the question's integer mask and its range of 1 to 120.
    ASSERT_TRUE(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("4"), QStringLiteral("2")}));
    QThread::msleep(300);
    ASSERT_TRUE(xdotool(server.display(), {QStringLiteral("key"), QStringLiteral("Return")}));
    const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    const QList<QHash<QString, QString>> rows = records();
    ASSERT_EQ(rows.size(), 2) << err.toStdString();
    EXPECT_EQ(rows.at(0).value(QStringLiteral("response")), QStringLiteral("3"));
    EXPECT_EQ(rows.at(1).value(QStringLiteral("response")), QStringLiteral("42"));
    // A missing or non-numeric cell converts to 0 and fails the check that follows.
    const qint64 first = rows.at(1).value(QStringLiteral("openended.age.firstcharlatency")).toLongLong();
    EXPECT_GT(first, 0);
    // The first character cannot come later than the answer it belongs to.
    EXPECT_LE(first, rows.at(1).value(QStringLiteral("latency")).toLongLong());
}

TEST_F(QuestionsEndToEndTest, TheRespondersTextAnswerIsTheWordMonkeyInDoubleQuotes)
{
    // Eight characters, the quotes included, for every kind that answers with text: an open-ended
    // question and trials taking speech or the voice.
    write(QStringLiteral("q.vtx"), "<openended free>\n</openended>\n\n"
                                   "<trial spoken>\n/inputdevice = speech\n/validresponse = (anyresponse)\n</trial>\n\n"
                                   "<trial voiced>\n/inputdevice = voice\n/validresponse = (anyresponse)\n</trial>\n\n"
                                   "<block b>\n/trials = [1-2 = free; 3 = spoken; 4 = voiced]\n</block>\n\n"
                                   "<data>\n/columns = (trialnum, trialcode, response)\n</data>\n");
    const testsupport::RunOutcome outcome = runHere(arguments("monkey"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records();
    // The entry "1-2 = free" counts twice, so three entries make four records.
    ASSERT_EQ(rows.size(), 4) << outcome.err.toStdString();
    QStringList codes;
    for (const QHash<QString, QString>& row : rows) {
        codes << row.value(QStringLiteral("trialcode"));
        // The quotes are part of the recorded text. The code is appended first so that a failure
        // can name its trial.
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("\"monkey\"")) << qPrintable(codes.last());
    }
    EXPECT_EQ(codes, QStringList({QStringLiteral("free"), QStringLiteral("free"), QStringLiteral("spoken"),
                                  QStringLiteral("voiced")}));
}

TEST_F(QuestionsEndToEndTest, TheRespondersTypedAnswerStopsWhereAParticipantIsStopped)
{
    // 27 characters: the default limit of 20 keeps the first 20, a limit of 5 the first 5.
    write(QStringLiteral("q.vtx"), "<openended plain>\n/monkeyresponse = (\"abcdefghijklmnopqrstuvwxyz0\")\n</openended>\n\n"
                                   "<openended short>\n/charlimit = 5\n/monkeyresponse = (\"abcdefghijklmnopqrstuvwxyz0\")\n"
                                   "</openended>\n\n"
                                   "<block b>\n/trials = [1 = plain; 2 = short]\n</block>\n\n"
                                   "<data>\n/columns = (trialcode, response)\n</data>\n");
    const testsupport::RunOutcome outcome = runHere(arguments("monkey"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records();
    ASSERT_EQ(rows.size(), 2) << outcome.err.toStdString();
    // The letter t is the 20th of the alphabet, so the text ends exactly at the default limit.
    EXPECT_EQ(rows[0].value(QStringLiteral("response")), QStringLiteral("abcdefghijklmnopqrst"));
    EXPECT_EQ(rows[1].value(QStringLiteral("response")), QStringLiteral("abcde"));
}

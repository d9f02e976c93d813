// Messages a script author reads, to the letter: settings refused where the element's own rules say
// so, a misspelt attribute that only warns while the run goes on, a signal to a missing parallel
// port that fails the run once, and none of the lines that the libraries beneath write for their own
// developers.
#include "support/BinaryRunTest.h"
#include "support/ClipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace scriptmessages {

class ScriptMessagesTest : public testsupport::BinaryRunTest
{
protected:
    testsupport::RunOutcome runMonkey(const QString& script)
    {
        return runHere({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                        QStringLiteral("-m"), QStringLiteral("monkey")});
    }
};

} // namespace scriptmessages

using scriptmessages::ScriptMessagesTest;

TEST_F(ScriptMessagesTest, TheLoadReportsEachRefusedSettingOnItsAttribute)
{
    struct Case {
        const char* name;
        const char* script;
        int exitCode;
        QStringList lines;
    };
    const Case cases[] = {
        // A key code where the question's answer is a text: its validation refuses it, for the
        // correct responses and for the valid ones that fall back on them.
        {"open-ended code", "<openended q>\n/correctresponse = (57)\n</openended>\n", 1,
         {QStringLiteral("Text\t\t\t<openended q> "),
          QStringLiteral("ScriptError\topenended.q\tcorrectresponse\tInvalid setting."),
          QStringLiteral("ScriptError\topenended.q\tvalidresponse\tInvalid setting."),
          QStringLiteral("ScriptBold\t\t\tResults... ")}},
        // A likert has 1 to 256 points: the largest scale loads, and one point more is reported once,
        // on the attribute, with that range.
        {"likert of 256 points", "<likert q>\n/numpoints = 256\n</likert>\n", 0,
         {QStringLiteral("Text\t\t\t<likert q> "), QStringLiteral("ScriptBold\t\t\tResults... ")}},
        {"likert of 257 points", "<likert q>\n/numpoints = 257\n</likert>\n", 1,
         {QStringLiteral("Text\t\t\t<likert q> "),
          QStringLiteral("ScriptError\tlikert.q\tnumpoints\t257 is invalid. Value must be an integer from 1 to 256."),
          QStringLiteral("ScriptBold\t\t\tResults... ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("m.vtx"), c.script);
        const testsupport::ElementMessages load = testsupport::elementMessages(dir.filePath(QStringLiteral("m.vtx")));
        EXPECT_EQ(load.exitCode, c.exitCode);
        EXPECT_EQ(load.lines, c.lines) << load.lines.join(QLatin1Char('|')).toStdString();
    }
}

// A misspelt attribute is no setting of its own: it stays in the value of the response list above it.
// There it is reported by name, as a warning, while the list keeps its responses: validation passes
// and the run completes with them.
TEST_F(ScriptMessagesTest, AMisspeltAttributeAfterAResponseListIsReportedAndTheRunGoesOn)
{
    write(QStringLiteral("typo.vtx"), "<trial t>\n/validresponse = (57)\n/timout = 3000\n</trial>\n"
                                      "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                      "<data>\n/columns = (trialnum, response)\n</data>\n");
    const QString warning = QStringLiteral("/timout is not a valid attribute.");
    const testsupport::ElementMessages check =
        testsupport::elementMessages(dir.filePath(QStringLiteral("typo.vtx")), {QStringLiteral("--validate")});
    EXPECT_EQ(check.exitCode, 0) << check.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(check.lines.filter(warning), QStringList{QStringLiteral("ScriptWarning\ttrial.t\ttimout\t") + warning})
        << check.lines.join(QLatin1Char('|')).toStdString();

    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("typo.vtx"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_EQ(outcome.err.count(warning), 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("typo_raw.vtdat"));
    ASSERT_EQ(rows.size(), 2) << outcome.err.toStdString();
    for (const QHash<QString, QString>& row : rows)
        EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("57"));
}

// Every warning of the load is in the log of the run, once, with its element and attribute: the log is
// where an experimenter looks after a batch, and a misspelt /correctresponse scores every trial wrong.
TEST_F(ScriptMessagesTest, TheLoadsWarningsAreInTheLogWithTheirElementAndAttribute)
{
    const struct {
        const char* name;
        const char* setting;
        const char* line;
    } cases[] = {
        {"misspelt attribute", "/correctresponce = (\"q\")",
         "\tScriptWarning\ttrial.t\tcorrectresponce\t/correctresponce is not a valid attribute."},
        {"trailing text", "/stimulusframes = [1 = x] junk",
         "\tScriptWarning\ttrial.t\tstimulusframes\tSetting has invalid text 'junk '."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("warned.vtx"), QByteArray("<text x>\n/items = (\"a\")\n</text>\n<trial t>\n/validresponse = (57)\n")
                                                + c.setting + "\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n");
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("warned.vtx"));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_EQ(log().split(QLatin1Char('\n')).filter(QLatin1String(c.line)).size(), 1) << log().toStdString();
    }
}

// The check of a script and its run say one thing of a call with the wrong number of arguments: it is
// an error of the call's evaluation, met only where the call runs. The check refuses nothing; the run
// warns each time it evaluates the call (the call's failure, then its expression's), keeps its records
// and goes on to its end; a call that never runs says nothing.
TEST_F(ScriptMessagesTest, TheCheckAndTheRunAgreeOnACallWithTheWrongNumberOfArguments)
{
    const QString wrongCount = QStringLiteral(": Expression contains the wrong number of arguments in a function call.");
    const struct {
        const char* statement;
        int warnings;  // the warnings of the two trials
    } cases[] = {
        {"values.r = round(1.5, 2)", 4},
        {"values.r = substring(\"abc\", 1)", 4},
        {"values.r = mod(5)", 4},
        {"if (values.r > 10) values.r = meanlatency()", 0},
        {"values.r = max(1, 2, 3) + ifelse(1, 2) + meanlatency(trial.t, trial.t)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        write(QStringLiteral("count.vtx"), QByteArray("<values>\n/r = 0\n</values>\n<trial t>\n/validresponse = (57)\n"
                                                      "/ontrialend = [") + c.statement + "]\n</trial>\n"
                                           "<block b>\n/trials = [1-2 = t]\n</block>\n");
        const testsupport::ElementMessages check =
            testsupport::elementMessages(dir.filePath(QStringLiteral("count.vtx")), {QStringLiteral("--validate")});
        EXPECT_EQ(check.exitCode, 0) << check.lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(check.lines.filter(wrongCount).isEmpty()) << check.lines.join(QLatin1Char('|')).toStdString();

        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        QFile::remove(dir.filePath(QStringLiteral("count_raw.vtdat")));
        const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("count.vtx"));
        EXPECT_EQ(records(QStringLiteral("count_raw.vtdat")).size(), 2) << outcome.err.toStdString();
        const QStringList said = log().split(QLatin1Char('\n')).filter(wrongCount);
        EXPECT_EQ(said.size(), c.warnings) << log().toStdString();
        EXPECT_EQ(said.filter(QStringLiteral("\tScriptWarning\t")).size(), c.warnings) << log().toStdString();
        EXPECT_EQ(said.filter(QStringLiteral("Error evaluating function '%1'").arg(QLatin1String(c.statement))).size(),
                  c.warnings / 2)
            << log().toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral("Script completed successfully."))) << log().toStdString();
    }
}

TEST_F(ScriptMessagesTest, ALikertOfTwoHundredAndFiftySixPointsTakesItsLastPoint)
{
    write(QStringLiteral("wide.vtx"), "<likert q>\n/numpoints = 256\n</likert>\n"
                                      "<monkey>\n/latencydistribution = constant(20)\n</monkey>\n"
                                      "<block b>\n/trials = [1-40 = q]\n</block>\n"
                                      "<data>\n/columns = (trialnum, response)\n</data>\n");
    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("wide.vtx"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("wide_raw.vtdat"));
    ASSERT_EQ(rows.size(), 40) << outcome.err.toStdString();
    for (const QHash<QString, QString>& row : rows) {
        const int point = row.value(QStringLiteral("response")).toInt();
        EXPECT_GE(point, 1);
        EXPECT_LE(point, 256);
    }
}

TEST_F(ScriptMessagesTest, APortItemThatIsNoNumberIsRefusedWhenItsTrialPreparesIt)
{
    write(QStringLiteral("bits.vtx"), "<port p>\n/port = lpt1\n/items = (\"0000000x\")\n</port>\n"
                                      "<trial t>\n/stimulusframes = [1 = p]\n/validresponse = (57)\n</trial>\n"
                                      "<block b>\n/trials = [1 = t]\n</block>\n");
    const testsupport::ElementMessages load = testsupport::elementMessages(dir.filePath(QStringLiteral("bits.vtx")));
    EXPECT_EQ(load.exitCode, 0) << load.lines.join(QLatin1Char('|')).toStdString();
    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("bits.vtx"));
    const QStringList lines = outcome.err.split(QLatin1Char('\n'));
    const int refused = lines.indexOf(QStringLiteral("'0000000x' is not a valid setting."));
    ASSERT_GE(refused, 0) << outcome.err.toStdString();
    ASSERT_GT(lines.size(), refused + 1);
    EXPECT_TRUE(lines.at(refused + 1).startsWith(QStringLiteral("Vortelan Error: pStimulus->prepare() failed")))
        << outcome.err.toStdString();
}

// On a machine without the port a script names (no ppdev here), its signals cannot go out: an EEG
// recording would lack every marker. That is an error of the run, told once with its reason, while the
// run goes on to its end, keeps every record and ends failed.
TEST_F(ScriptMessagesTest, WithoutAParallelPortASignalFailsTheRunOnceAndEveryRecordIsKept)
{
    const QString reason = QStringLiteral("Unable to obtain the address for parallel port 1.");
    const struct {
        const char* subport;
        QString error;  // the first access that fails: the data lines set to output, else the signal itself
    } cases[] = {
        {"data", QStringLiteral("Failed to deactivate LPT data input. ") + reason},
        {"control", QStringLiteral("Present failed. ") + reason},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subport);
        QFile::remove(dir.filePath(QStringLiteral("sig_raw.vtdat")));
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        write(QStringLiteral("sig.vtx"), "<port l1>\n/port = lpt1\n/subport = " + QByteArray(c.subport)
                                             + "\n/items = (\"00000001\", \"00000010\")\n/erase = true(0)\n</port>\n"
                                               "<trial t>\n/stimulusframes = [1 = l1]\n/validresponse = (57)\n</trial>\n"
                                               "<block b>\n/trials = [1-3 = t]\n</block>\n"
                                               "<data>\n/columns = (trialnum, response, stimulusitem)\n</data>\n");
        const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("sig.vtx"));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(QStringLiteral("Failed to load parallel port driver: ")), 1) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(reason), 1) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(c.error), 1) << outcome.err.toStdString();
        const QString log = this->log();
        EXPECT_EQ(log.count(reason), 1) << log.toStdString();
        const QStringList errorLines = log.split(QLatin1Char('\n')).filter(c.error);
        ASSERT_EQ(errorLines.size(), 1) << log.toStdString();
        EXPECT_TRUE(errorLines.first().contains(QStringLiteral("\tExecutionError\t"))) << errorLines.first().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Script failed!"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Script completed successfully."))) << log.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("sig_raw.vtdat"));
        ASSERT_EQ(rows.size(), 3) << outcome.err.toStdString();
        for (const QHash<QString, QString>& row : rows)
            EXPECT_EQ(row.value(QStringLiteral("response")), QStringLiteral("57"));
    }
}

// Every error a run shows fails it and is in the log, whoever answers the trials: a call with the
// wrong number of arguments met while the trials run (reported once each time it is evaluated), a
// signal awaited on a parallel port that is not there (the responder does not wait for it, but no
// participant could ever give it), and a renderer of web pages that ran out of memory. A batch stops
// at such a script.
TEST_F(ScriptMessagesTest, EveryErrorTheRunShowsFailsItAndIsLogged)
{
    // A page whose script fills the memory the renderer may have: the renderer ends by itself.
    write(QStringLiteral("oom.htm"), "<html><body><p>x</p><script>var a = [];\n"
                                     "function grow() { for (var i = 0; i < 100000; ++i) a.push(new Array(1000).fill(i));"
                                     " setTimeout(grow, 0); }\ngrow();</script></body></html>");
    const struct {
        const char* name;
        QByteArray trialSetting;
        QString error;
        QStringList environment;
        QByteArray elements;
        int lines = 0;  // the error's lines in the log, one per trial's evaluation; 0: not counted
    } cases[] = {
        {"pre-trial signal on a missing port", "/pretrialsignal = (lpt1, 1)\n",
         QStringLiteral("Unable to obtain the address for parallel port 1."), {}, {}, 0},
        {"renderer out of memory", "/stimulusframes = [1 = h]\n",
         QStringLiteral("The renderer of the web pages ended unexpectedly ("),
         {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS=--renderer-process-limit=1 --js-flags=--max-old-space-size=32")},
         "<html h>\n/items = (\"oom.htm\")\n</html>\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        write(QStringLiteral("e.vtx"), "<values>\n/r = 0\n</values>\n" + c.elements
                                           + "<trial t>\n/validresponse = (57)\n/timeout = 2000\n" + c.trialSetting
                                           + "</trial>\n<block b>\n/trials = [1-2 = t]\n</block>\n");
        const testsupport::RunOutcome outcome =
            runHere({QStringLiteral("e.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                     QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                    QStringList{QStringLiteral("VORTELAN_SIMULATED_PARALLEL_PORTS=")} + c.environment);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.error)) << outcome.err.toStdString();
        const QString log = this->log();
        const QStringList errorLines = log.split(QLatin1Char('\n')).filter(c.error);
        ASSERT_FALSE(errorLines.isEmpty()) << log.toStdString();
        EXPECT_TRUE(errorLines.first().contains(QStringLiteral("\tExecutionError\t"))) << errorLines.first().toStdString();
        if (c.lines > 0) {
            EXPECT_EQ(log.split(QLatin1Char('\n')).filter(QStringLiteral("Error evaluating")).size(), c.lines)
                << log.toStdString();
        }
        EXPECT_TRUE(log.contains(QStringLiteral("Script failed!"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Script completed successfully."))) << log.toStdString();
    }

    // The second script of a batch with such an error: the third never runs.
    write(QStringLiteral("a.vtx"), "<trial t>\n/validresponse = (57)\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n");
    write(QStringLiteral("b.vtx"), "<trial t>\n/validresponse = (57)\n/pretrialsignal = (lpt1, 1)\n</trial>\n"
                                   "<block b>\n/trials = [1 = t]\n</block>\n");
    write(QStringLiteral("c.vtx"), "<trial t>\n/validresponse = (57)\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n");
    write(QStringLiteral("batch.vtx"), "<batch main>\n/file = \"a.vtx\"\n/file = \"b.vtx\"\n/file = \"c.vtx\"\n</batch>\n");
    const testsupport::RunOutcome batch =
        runHere({QStringLiteral("batch.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                 QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                QStringList{QStringLiteral("VORTELAN_SIMULATED_PARALLEL_PORTS=")});
    EXPECT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    EXPECT_EQ(records(QStringLiteral("a_raw.vtdat")).size(), 1);
    EXPECT_EQ(records(QStringLiteral("b_raw.vtdat")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("c_raw.vtdat"))));
}

// Named expressions that read one another each nest within their own limit: a chain of 260 and a sum of
// 250 terms over one of 300 record their right values, every trial. Beside them a chain of ten thousand
// does not crash the run: it records its value, or, where the stack cannot hold it, says that the
// expression nests too deeply and records no number.
TEST_F(ScriptMessagesTest, ChainsOfNamedExpressionsRecordTheirRightValues)
{
    QByteArray expressions = "<expressions>\n/s0 = 0\n/e0 = 0\n";
    for (int k = 1; k < 10000; ++k) {
        const QByteArray n = QByteArray::number(k);
        const QByteArray previous = QByteArray::number(k - 1);
        expressions += "/e" + n + " = expressions.e" + previous + " + 1\n";
        if (k <= 260)
            expressions += "/s" + n + " = expressions.s" + previous + " + 1\n";
    }
    QByteArray b = "1";
    for (int term = 2; term <= 300; ++term)
        b += " + 1";
    QByteArray a = "expressions.b";
    for (int term = 2; term <= 250; ++term)
        a += " + 1";
    expressions += "/b = " + b + "\n/a = " + a + "\n</expressions>\n";
    write(QStringLiteral("chain.vtx"), expressions + "<values>\n/chain = 0\n</values>\n"
                                       "<trial t>\n/ontrialbegin = [values.chain = expressions.s260]\n"
                                       "/validresponse = (57)\n</trial>\n"
                                       "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                       "<data>\n/columns = (trialnum, values.chain, expressions.s260, expressions.a, "
                                       "expressions.e9999)\n</data>\n");
    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("chain.vtx"));
    EXPECT_EQ(outcome.err.count(QStringLiteral(": The expression recurses infinitely.")), 0) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("chain_raw.vtdat"));
    ASSERT_EQ(rows.size(), 2) << outcome.exitCode << "\n" << outcome.err.toStdString();
    const int tooDeep = outcome.err.count(QStringLiteral(": The expression nests too deeply."));
    for (const auto& row : rows) {
        EXPECT_EQ(row.value(QStringLiteral("values.chain")), QStringLiteral("260"));
        EXPECT_EQ(row.value(QStringLiteral("expressions.s260")), QStringLiteral("260"));
        EXPECT_EQ(row.value(QStringLiteral("expressions.a")), QStringLiteral("549"));
        const QString long_ = row.value(QStringLiteral("expressions.e9999"));
        if (tooDeep == 0)
            EXPECT_EQ(long_, QStringLiteral("9999"));
        else
            EXPECT_EQ(long_, QString()) << "a number recorded though the chain was cut off";
    }
}

// Each run-time message of a failing named expression names its own attribute, whichever expression
// was read before it: the call's failure and the expression's, in every trial.
TEST_F(ScriptMessagesTest, EachFailingNamedExpressionNamesItsOwnAttribute)
{
    write(QStringLiteral("named.vtx"), "<expressions>\n/e1 = log(0)\n/e2 = 1\n/e3 = 2\n/e4 = ln(-1)\n</expressions>\n"
                                       "<trial t>\n/validresponse = (57)\n</trial>\n"
                                       "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                       "<data>\n/columns = (trialnum, expressions.e1, expressions.e2, expressions.e3, "
                                       "expressions.e4)\n</data>\n");
    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("named.vtx"));
    ASSERT_EQ(records(QStringLiteral("named_raw.vtdat")).size(), 2) << outcome.err.toStdString();
    const QStringList lines = log().split(QLatin1Char('\n')).filter(QStringLiteral("Error evaluating"));
    const struct {
        const char* text;
        const char* attribute;
    } failing[] = {{"'log(0)'", "\te1\t"}, {"'ln(-1)'", "\te4\t"}};
    for (const auto& f : failing) {
        SCOPED_TRACE(f.text);
        const QStringList own = lines.filter(QLatin1String(f.text));
        EXPECT_EQ(own.filter(QStringLiteral("Error evaluating function ")).size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(own.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
        for (const QString& line : own)
            EXPECT_TRUE(line.contains(QLatin1String(f.attribute))) << line.toStdString();
    }
}

// One rule for every error the run shows, while the script loads too: it fails the run, and the
// records the run made are kept. What loading does not report (a video file looked for only when it
// plays) stays unsaid.
TEST_F(ScriptMessagesTest, AnErrorShownWhileTheScriptLoadsFailsTheRun)
{
    const struct {
        const char* what;
        const char* item;
        const char* frame;
        int exitCode;
        bool reported;
        int records;  // -1: not looked at
    } cases[] = {
        {"a missing GIF no trial shows", "missing.gif", "w", 0, true, 2},
        {"a missing GIF a trial shows", "missing.gif", "w, g", 0, true, -1},
        {"a missing MP4 no trial shows", "missing.mp4", "w", 1, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.filePath(QStringLiteral("v_raw.vtdat")));
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        write(QStringLiteral("v.vtx"), "<video g>\n/items = (\"" + QByteArray(c.item) + "\")\n</video>\n"
                                       "<text w>\n/items = (\"a\")\n</text>\n"
                                       "<trial t>\n/stimulusframes = [1 = " + QByteArray(c.frame) + "]\n/validresponse = (57)\n</trial>\n"
                                       "<block b>\n/trials = [1-2 = t]\n</block>\n");
        const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("v.vtx"));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        const QString missing = QStringLiteral("Unable to open file '%1'.").arg(dir.filePath(QString::fromLatin1(c.item)));
        const QString log = this->log();
        EXPECT_EQ(outcome.err.contains(missing), c.reported) << outcome.err.toStdString();
        EXPECT_EQ(log.contains(missing), c.reported) << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("Script failed!")), c.exitCode == 0) << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("Script completed successfully.")), c.exitCode == 1) << log.toStdString();
        if (c.records >= 0) {
            EXPECT_EQ(records(QStringLiteral("v_raw.vtdat")).size(), c.records) << outcome.err.toStdString();
        }
    }
}

// A group count with a few zeros too many: the first hundred unassigned groups are named in order and
// the rest counted in one message, at once; the build fails and nothing runs.
TEST_F(ScriptMessagesTest, AGroupCountFarBeyondTheGroupsGivenNamesAHundredAndCountsTheRest)
{
    write(QStringLiteral("groups.vtx"), "<variables>\n/group = (1 of 100000000) (target = t1)\n</variables>\n"
                                        "<trial t1>\n/validresponse = (57)\n</trial>\n"
                                        "<block b>\n/trials = [1 = target]\n</block>\n");
    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("groups.vtx"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.left(2000).toStdString();
    QStringList expected;
    for (int group = 2; group <= 101; ++group)
        expected << QStringLiteral("Group %1 is unassigned.").arg(group);
    expected << QStringLiteral("99999899 more groups are unassigned.");
    EXPECT_EQ(outcome.err.split(QLatin1Char('\n')).filter(QStringLiteral("unassigned")), expected)
        << outcome.err.left(2000).toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("groups.vtx")}));
}

// The web engine's console of a page whose script fails and the sound library's complaints about a
// sound device it cannot open come back with DEBUGVORTELANLOG, and only then.
TEST_F(ScriptMessagesTest, TheLibrariesOwnLinesReachTheConsoleOnlyWithTheDebugVariable)
{
    write(QStringLiteral("throws.htm"), "<html><body><p>page</p><script>notDefinedAnywhere();</script></body></html>");
    write(QStringLiteral("page.vtx"), "<htmlpage intro>\n/file = \"throws.htm\"\n</htmlpage>\n"
                                      "<text s>\n/items = (\"x\")\n</text>\n"
                                      "<trial t>\n/stimulusframes = [1 = s]\n/validresponse = (\" \")\n</trial>\n"
                                      "<block b>\n/preinstructions = (intro)\n/trials = [1 = t]\n</block>\n");
    write(QStringLiteral("tone.wav"), testsupport::toneWav(200));
    write(QStringLiteral("sound.vtx"), "<sound beep>\n/items = (\"tone.wav\")\n</sound>\n"
                                       "<trial t>\n/stimulusframes = [1 = beep]\n/validresponse = (\" \")\n</trial>\n"
                                       "<block b>\n/trials = [1 = t]\n</block>\n");
    // A sound library without a single device configured: it complains whatever the machine has.
    write(QStringLiteral("no-devices.conf"), QByteArray());
    const QStringList sound = {QStringLiteral("SDL_AUDIODRIVER=alsa"),
                               QStringLiteral("ALSA_CONFIG_PATH=") + dir.filePath(QStringLiteral("no-devices.conf"))};
    const struct
    {
        const char* script;
        QStringList extra;
        const char* line;
    } cases[] = {{"page.vtx", {}, "js: Uncaught ReferenceError: notDefinedAnywhere is not defined"},
                 {"sound.vtx", sound, "ALSA lib "}};
    for (const auto& c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.script) + (debug ? " with DEBUGVORTELANLOG" : ""));
            const testsupport::RunOutcome outcome =
                runHere({QLatin1String(c.script), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                         QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                        c.extra + (debug ? QStringList{QStringLiteral("DEBUGVORTELANLOG=1")} : QStringList()),
                        debug ? QStringList() : QStringList{QStringLiteral("DEBUGVORTELANLOG")});
            EXPECT_EQ(outcome.err.contains(QLatin1String(c.line)), debug) << outcome.err.toStdString();
            // The engine's own log lines: "[pid:tid:time:ERROR:file(line)] …".
            if (!debug) {
                EXPECT_FALSE(outcome.err.contains(QRegularExpression(QStringLiteral("^\\[\\d+:\\d+:.*:(ERROR|WARNING):"),
                                                                     QRegularExpression::MultilineOption)))
                    << outcome.err.toStdString();
            }
        }
    }
}

// An expression that fails while the script runs is in the log as on the console, with its element,
// and the value it was to set keeps what it held.
TEST_F(ScriptMessagesTest, ExpressionFailuresOfTheRunAreLoggedWithTheirElement)
{
    write(QStringLiteral("x.vtx"), "<list l>\n/items = (\"a\")\n</list>\n"
                                   "<values>\n/g = \"kept\"\n/e = 1\n</values>\n"
                                   "<trial t>\n/ontrialbegin = [values.g = getitem(list.l, 0)]\n"
                                   "/ontrialend = [values.e = exp(1000)]\n/validresponse = (57)\n/timeout = 10\n</trial>\n"
                                   "<block b>\n/trials = [1 = t]\n</block>\n"
                                   "<data>\n/columns = (values.g, values.e)\n</data>\n");
    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("x.vtx"));
    const QStringList lines = log().split(QLatin1Char('\n'));
    const struct {
        const char* attribute;
        QString error;
    } failures[] = {
        {"ontrialbegin",
         QStringLiteral("Error evaluating 'values.g = getitem(list.l, 0)': A parameter or result was out of range.")},
        {"ontrialend", QStringLiteral("Error evaluating 'values.e = exp(1000)': A parameter or result was out of range.")},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.error.toStdString());
        EXPECT_TRUE(outcome.err.contains(f.error)) << outcome.err.toStdString();
        const QStringList found = lines.filter(f.error);
        ASSERT_EQ(found.size(), 1) << log().toStdString();
        // Filed under the attribute it was written in, where the workbench marks it.
        EXPECT_TRUE(found.first().contains(QStringLiteral("\tScriptWarning\ttrial.t\t%1\t").arg(QLatin1String(f.attribute))
                                           + f.error))
            << found.first().toStdString();
    }
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("x_raw.vtdat"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(QStringLiteral("values.g")), QStringLiteral("kept"));
    EXPECT_EQ(rows.first().value(QStringLiteral("values.e")), QStringLiteral("1"));
}

// Each attribute an element evaluates names itself in its run-time messages, whichever was read
// before it: the trial's pauses and time-out, a text's position.
TEST_F(ScriptMessagesTest, EachFailingAttributeOfAnElementNamesItself)
{
    write(QStringLiteral("own.vtx"), "<text x>\n/items = (\"+\")\n/hposition = ln(-2)\n/vposition = acos(3)\n</text>\n"
                                     "<trial t>\n/pretrialpause = ln(-1)\n/posttrialpause = log(0)\n/timeout = acos(2)\n"
                                     "/stimulusframes = [1 = x]\n/validresponse = (57)\n</trial>\n"
                                     "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                     "<data>\n/columns = (trialnum, response)\n</data>\n");
    const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("own.vtx"));
    ASSERT_EQ(records(QStringLiteral("own_raw.vtdat")).size(), 2) << outcome.err.toStdString();
    const QStringList lines = log().split(QLatin1Char('\n')).filter(QStringLiteral("Error evaluating"));
    const struct {
        const char* text;
        const char* element;
        const char* attribute;
    } failing[] = {
        {"'ln(-1)'", "trial.t", "pretrialpause"},
        {"'log(0)'", "trial.t", "posttrialpause"},
        {"'acos(2)'", "trial.t", "timeout"},
        {"'ln(-2)'", "text.x", "hposition"},
        {"'acos(3)'", "text.x", "vposition"},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.text);
        const QStringList own = lines.filter(QLatin1String(f.text));
        ASSERT_FALSE(own.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
        for (const QString& line : own)
            EXPECT_TRUE(line.contains(QStringLiteral("\t%1\t%2\t").arg(QLatin1String(f.element), QLatin1String(f.attribute))))
                << line.toStdString();
    }
}

// An else that follows no if body is refused while the script loads and by the check alike, braced as
// well as not: run as a block of its own, the braced one set its value in every trial.
TEST_F(ScriptMessagesTest, AnElseAfterTheIfsSemicolonIsRefusedBracedOrNot)
{
    const QString unknown = QStringLiteral("is invalid. Expression contains an unknown element or property name.");
    const struct {
        const char* statement;
        const char* refused;  // the text the message names; null: the script runs
        const char* recorded;
    } cases[] = {
        {"if (values.a == 1) {values.r = 1}; else {values.r = 2}", " else {values.r=2}", nullptr},
        {"if (values.a == 1) {values.r = 1}; else values.r = 3", " else values.r=3", nullptr},
        {"if (values.a == 2) {values.r = 1}; else if (values.a == 1) {values.r = 4}", " else if (values.a==1){values.r=4}",
         nullptr},
        {"if (values.a == 1) {values.r = 1} else {values.r = 2}", nullptr, "1"},
        {"if (values.a == 2) values.r = 1; else {values.r = 2}", nullptr, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        write(QStringLiteral("else.vtx"), QByteArray("<values>\n/a = 1\n/r = 0\n</values>\n<trial t>\n/validresponse = (57)\n"
                                                     "/ontrialend = [") + c.statement + "]\n</trial>\n"
                                          "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                          "<data>\n/columns = (trialnum, values.r)\n</data>\n");
        QFile::remove(dir.filePath(QStringLiteral("else_raw.vtdat")));
        const testsupport::ElementMessages check =
            testsupport::elementMessages(dir.filePath(QStringLiteral("else.vtx")), {QStringLiteral("--validate")});
        const testsupport::RunOutcome outcome = runMonkey(QStringLiteral("else.vtx"));
        if (!c.refused) {
            EXPECT_EQ(check.exitCode, 0) << check.lines.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("else_raw.vtdat")), QStringLiteral("values.r")),
                      (QStringList{QLatin1String(c.recorded), QLatin1String(c.recorded)}))
                << outcome.err.toStdString();
            continue;
        }
        const QString message = QStringLiteral("Expression '%1' %2").arg(QLatin1String(c.refused), unknown);
        EXPECT_EQ(check.lines.filter(QStringLiteral("ScriptError\ttrial.t\tontrialend\t") + message).size(), 1)
            << check.lines.join(QLatin1Char('|')).toStdString();
        EXPECT_NE(check.exitCode, 0);
        EXPECT_TRUE(outcome.err.contains(message)) << outcome.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("else_raw.vtdat"))));
    }
}

// Whole scripts with real trials and stimuli run through Script::execute in monkey mode: the records
// they leave, the lines they log, and how a quit ends them.

#include "ScriptRunTestSupport.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/data/DataFileBase.h"
#include "runtime/expressions/Values.h"
#include "runtime/input/HotKeys.h"
#include "runtime/display/RunWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vortelan;
using scriptrun::InProcessRun;

namespace {

// Two bare trials, t2 defined before t1; extra goes into t1.
QByteArray twoTrials(const QByteArray& extra)
{
    // extra goes in just before t1's closing tag, so it must be whole lines, each with its
    // newline. t2 never gets it, which lets a test act from t1 and see whether t2 still follows.
    return "<text s>\n/items = (\"+\")\n</text>\n"
           "<trial t2>\n/stimulustimes = [0 = s]\n/validresponse = (\" \")\n/timeout = 100\n</trial>\n"
           "<trial t1>\n/stimulustimes = [0 = s]\n/validresponse = (\" \")\n/timeout = 100\n"
        + extra + "</trial>\n";
}

using scriptrun::starting;

} // namespace

// With no block or expt in the script the trials run by themselves. t2 is defined first, so the
// codes t1, t2 can only come from ordering by name, and trialnum counts in that same order.
TEST(ScriptRunScripts, BareTrialsRunOnceEachInNameOrder)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("trials.vtx"), twoTrials(""));
    const InProcessRun run(path);
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    // The data file stands beside the script and is named after it: trials.vtx gives
    // trials_raw.vtdat.
    const auto records = testsupport::readDataFile(folder.path(QStringLiteral("trials_raw.vtdat"))).records;
    EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("trialcode")), (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("trialnum")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(run.outcome(), (QStringList{starting, QStringLiteral("Script completed successfully.")}));
}

TEST(ScriptRunScripts, ScriptAbortEndsTheRunAsQuitOrAsAborted)
{
    // Both calls end the run early but with different outcomes: a quit with false still counts as
    // a success and logs two closing lines, while a plain abort makes the run fail and logs just
    // one.
    const struct
    {
        QByteArray call;
        bool result;
        QStringList outcome;
    } cases[] = {
        {"script.abort(false)", true,
         {starting, QStringLiteral("Script had Experiment Quit."), QStringLiteral("Script completed successfully.")}},
        {"script.abort()", false, {starting, QStringLiteral("Script aborted!")}},
    };
    for (const auto& c : cases) {
        ScriptFolder folder;
        // The call goes into t1, which runs first by name, so t2 is the trial that must not
        // follow.
        const QString path = folder.write(QStringLiteral("trials.vtx"), twoTrials("/ontrialend = [" + c.call + "]\n"));
        const InProcessRun run(path);
        EXPECT_EQ(run.result, c.result) << c.call.constData();
        EXPECT_EQ(run.outcome(), c.outcome) << c.call.constData();
        // t1 ran and was recorded; t2 never started.
        const auto records = testsupport::readDataFile(folder.path(QStringLiteral("trials_raw.vtdat"))).records;
        EXPECT_FALSE(testsupport::columnOf(records, QStringLiteral("trialcode")).contains(QStringLiteral("t2"))) << c.call.constData();
    }
}

TEST(ScriptRunScripts, CtrlQDuringTheFirstOfTwoStimuliStopsTheRun)
{
    ScriptFolder folder;
    // The script has stimuli and no trial, and each stimulus adds its letter to values.shown as it
    // is prepared. "a" alone means that the run ended before b was prepared; "ab" would mean that
    // the key came too late or was ignored.
    const QString path = folder.write(QStringLiteral("stimuli.vtx"),
                                      "<text a>\n/items = (\"first\")\n/onprepare = [values.shown = concat(values.shown, \"a\")]\n</text>\n"
                                      "<text b>\n/items = (\"second\")\n/onprepare = [values.shown = concat(values.shown, \"b\")]\n</text>\n"
                                      "<values>\n/shown = \"\"\n</values>\n");
    // Ctrl+Q arrives as the hot key's record once the first stimulus is up.
    QTimer poster;
    // The timer fires while the run handles its events. It tries again every millisecond until
    // there is a script, a current trial and a run window, since before that there is nothing on
    // the screen to interrupt.
    QObject::connect(&poster, &QTimer::timeout, [&poster] {
        const Script* script = currentScript;
        if (!script || !script->currentTrial || !primaryRunWindow())
            return;
        // The record is laid out as for WM_HOTKEY: the low word holds the modifiers, 2 for Ctrl,
        // and the high word the key.
        platform::RunThreadQueue::instance().post(platform::WM_HOTKEY, ctrlQHotKey(), platform::makeLParam(2, 'Q'));
        // One key press is enough; without the stop, another would be posted at each further tick.
        poster.stop();
    });
    poster.start(1);
    QString shown;
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"), [&](Script& script) {
        Value* value = script.values ? script.values->findValue(QStringLiteral("values.shown")) : nullptr;
        shown = value ? value->value().toString() : QString();
    });
    // Leaving by Ctrl+Q is a quit and not an abort, so the run still counts as a success.
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown, QStringLiteral("a"));
    EXPECT_EQ(run.outcome(), (QStringList{starting, QStringLiteral("Script had Experiment Quit."),
                                          QStringLiteral("Script completed successfully.")}));
}

namespace {

// Gives "<missing>" when there are no values or no values.order, which keeps that case apart from
// the empty order of a run in which no expt was served.
QString shownOrder(Script& script)
{
    Value* value = script.values ? script.values->findValue(QStringLiteral("values.order")) : nullptr;
    return value ? value->value().toString() : QStringLiteral("<missing>");
}

// An expt over one empty block that notes its name when it begins.
QByteArray noteExpt(const char* name, const QByteArray& settings)
{
    // Depends on orderValues, which defines block b and values.order. settings must be empty or
    // end with a newline. noteExpt("one", "") leaves "one;b;": the expt's own note, then that of
    // its block.
    return QByteArray("<expt ") + name + ">\n/blocks = [1 = b]\n" + settings
        + "/onexptbegin = [values.order = concat(values.order, \"" + name + ";\")]\n</expt>\n";
}

// The block has no trials, so it runs without writing data. Its note shows that an expt got as far
// as its block and did not merely begin.
const QByteArray orderValues = "<values>\n/order = \"\"\n</values>\n"
                               "<block b>\n/onblockbegin = [values.order = concat(values.order, \"b;\")]\n</block>\n";

} // namespace

// zeta is defined first, so only ordering by name puts alpha in front. Both expts use the same
// block, which has to run once for each.
TEST(ScriptRunScripts, ExptsRunInNameOrderNotInTheOrderOfDefinition)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("expts.vtx"),
                                      orderValues + noteExpt("zeta", "") + noteExpt("alpha", ""));
    QString order;
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"),
                           [&](Script& script) { order = shownOrder(script); });
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(order, QStringLiteral("alpha;b;zeta;b;"));
    EXPECT_EQ(run.outcome(), (QStringList{starting, QStringLiteral("Script completed successfully.")}));
}

TEST(ScriptRunScripts, OnlyTheExptsOfTheParticipantsGroupRun)
{
    // Two expts that share the participants between them: subject 3 falls into the first half and
    // 4 into the second, so exactly one expt runs for either.
    ScriptFolder folder;
    const QString pair = folder.write(QStringLiteral("pair.vtx"), orderValues + noteExpt("one", "/subjects = (1 of 2)\n")
                                                                      + noteExpt("two", "/subjects = (2 of 2)\n"));
    // A single expt that leaves some participants without any. Of four places, subject 7 falls on
    // the third, which is served, and 6 on the second, which is not. The cases also fix what ids
    // below 1 do: -1 is served, 0 is not.
    const QString single = folder.write(QStringLiteral("single.vtx"),
                                        orderValues + noteExpt("odd", "/subjects = (1, 3 of 4)\n"));
    // Here the group id decides. Group 3 falls into the first half and is served, although subject
    // 2 would fall into the second.
    const QString byGroup = folder.write(
        QStringLiteral("bygroup.vtx"),
        orderValues + noteExpt("first", "/subjects = (1 of 2)\n/groupassignment = groupnumber\n"));
    const struct
    {
        QString script;
        const char* group;
        const char* subject;
        const char* order;
    } cases[] = {
        {pair, "1", "3", "one;b;"},
        {pair, "1", "4", "two;b;"},
        {single, "1", "7", "odd;b;"},
        {single, "1", "6", ""},
        {single, "1", "-1", "odd;b;"},
        {single, "1", "0", ""},
        {byGroup, "3", "2", "first;b;"},
        {byGroup, "abc", "1", ""},
    };
    for (const auto& c : cases) {
        QString order;
        const InProcessRun run(c.script, QString::fromLatin1(c.group), QString::fromLatin1(c.subject),
                               [&](Script& script) { order = shownOrder(script); });
        const std::string label = QFileInfo(c.script).fileName().toStdString() + " -g " + c.group + " -s " + c.subject;
        EXPECT_EQ(order, QString::fromLatin1(c.order)) << label;
        // A participant whom no expt serves still completes the run; an id that the assignment cannot
        // use is an error, which fails it.
        const bool usableId = QLatin1String(c.group) != QLatin1String("abc");
        // The first outcome line is the start, the second the result. value(1) gives an empty text
        // if there is no second line, so the check fails with its label and does not read past the
        // list.
        EXPECT_EQ(run.outcome().value(1),
                  usableId ? QStringLiteral("Script completed successfully.") : QStringLiteral("Script failed!"))
            << label;
    }
    // No trial ran, so no run wrote a data file.
    EXPECT_TRUE(QDir(folder.root()).entryList({QStringLiteral("*.vtdat")}, QDir::Files).isEmpty());
    // Run once more by itself, because the loop above looks only at the outcome and not at the
    // reason given for it.
    const InProcessRun letters(byGroup, QStringLiteral("abc"), QStringLiteral("1"));
    EXPECT_TRUE(letters.posted(
        QStringLiteral("Invalid Group ID 'abc'. The group assignment method requires a numeric ID.")))
        << letters.messages.join(QLatin1Char('|')).toStdString();
}

TEST(ScriptRunScripts, EachFileOfABatchWritesItsOwnRecordsAndValuesFlowThroughTheBatch)
{
    ScriptFolder folder;
    // The trial is left open on purpose: each file adds its own handler and then the closing tag.
    const QByteArray trial = "<text s>\n/items = (\"+\")\n</text>\n"
                             "<trial t>\n/stimulustimes = [0 = s]\n/validresponse = (\" \")\n/timeout = 100\n";
    folder.write(QStringLiteral("a.vtx"), trial + "/ontrialend = [values.x = 5]\n</trial>\n<values>\n/x = 0\n</values>\n");
    // b's own p is 0 and the batch's is 7. The trial copies p into seen, so a 7 in the batch's
    // seen shows both ways at once: the parameter came down into the file, and the value went back
    // up.
    folder.write(QStringLiteral("b.vtx"), trial + "/ontrialbegin = [values.seen = parameters.p]\n</trial>\n"
                                                  "<values>\n/seen = 0\n</values>\n<parameters>\n/p = 0\n</parameters>\n");
    const QString batch = folder.write(QStringLiteral("batch.vtx"),
                                       "<batch main>\n/file = \"a.vtx\"\n/file = \"b.vtx\"\n</batch>\n"
                                       "<values>\n/x = 0\n/seen = 0\n</values>\n<parameters>\n/p = 7\n</parameters>\n");
    QString x;
    QString seen;
    const InProcessRun run(batch, QStringLiteral("1"), QStringLiteral("1"), [&](Script& script) {
        x = script.values->findValue(QStringLiteral("values.x"))->value().toString();
        seen = script.values->findValue(QStringLiteral("values.seen"))->value().toString();
    });
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    // One record in each file: the two runs neither share a data file nor add to each other's.
    EXPECT_EQ(testsupport::readDataFile(folder.path(QStringLiteral("a_raw.vtdat"))).records.size(), 1);
    EXPECT_EQ(testsupport::readDataFile(folder.path(QStringLiteral("b_raw.vtdat"))).records.size(), 1);
    EXPECT_EQ(x, QStringLiteral("5"));
    EXPECT_EQ(seen, QStringLiteral("7"));
}

// The run stops while its devices are being prepared, before any trial. So there is an error for
// the monitor, one for the preparation, a failed outcome and no data file.
TEST(ScriptRunScripts, AMonitorTheSystemLacksFailsThePreparationAndTheRun)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("monitor.vtx"),
                                      "<text a>\n/items = (\"A\")\n/monitor = 3\n</text>\n"
                                      "<trial t>\n/stimulusframes = [1 = a]\n/validresponse = (\" \")\n</trial>\n");
    const InProcessRun run(path);
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(run.posted(QStringLiteral("Required monitor 3 not found on the system.")))
        << run.messages.join(QLatin1Char('|')).toStdString();
    // filter() also finds the sentence inside a longer message, and the count makes sure that it
    // is reported once and not repeated.
    EXPECT_TRUE(run.messages.filter(QStringLiteral("The run's devices could not be made ready: the run does not start.")).size() == 1)
        << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(run.outcome(), (QStringList{starting, QStringLiteral("Script failed!")}));
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("monitor_raw.vtdat"))));
}

// The data file is deleted between the two trials: the records that went on into the deleted file
// are not in any file, so the run fails as on a full disk (the runner's exit code 0) and says so, and
// the records are put back in a local copy.
TEST(ScriptRunScripts, ADataFileDeletedDuringTheRunFailsItAndIsCopied)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("trials.vtx"), twoTrials(""));
    const QString data = folder.path(QStringLiteral("trials_raw.vtdat"));
    // t1 runs first and is recorded before t2 begins.
    QTimer remover;
    // Waits until t2 is the current trial, when t1's record is already written, and then removes
    // the file under the running script.
    QObject::connect(&remover, &QTimer::timeout, [&remover, &data] {
        const Script* script = currentScript;
        if (!script || !script->currentTrial || script->currentTrial->name() != QLatin1String("t2"))
            return;
        EXPECT_TRUE(QFile::remove(data));
        // The stop matters for more than the polling: the local copy is saved under the same path,
        // and another tick during t2 could delete that too.
        remover.stop();
    });
    remover.start(1);
    const InProcessRun run(path);
    // If the timer is still active, its condition was never met and the file was never removed,
    // which would explain the failures that follow.
    EXPECT_FALSE(remover.isActive()) << "t2 never ran";
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.outcome(), (QStringList{starting, QStringLiteral("Script failed!")}));
    // The text has a place for the path and may run over several lines. The log holds it as a
    // single line, so the newlines become blanks before the comparison.
    const QString unableToSave = DataFileBase::unableToSaveText().arg(data).replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_TRUE(run.log.contains(unableToSave)) << run.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.log.contains(QStringLiteral("The data were saved locally to '%1'.").arg(data)))
        << run.log.join(QLatin1Char('\n')).toStdString();
    // The copy has to hold both records: t1's, written before the file was removed, and t2's,
    // which came after.
    const auto records = testsupport::readDataFile(data).records;
    EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("trialcode")), (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
}

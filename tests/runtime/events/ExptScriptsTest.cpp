// Whole scripts with expts and blocks run through Script::execute in monkey mode: the order expts
// and blocks run in, the groups that choose the expts, and the checks of their event lists.

#include "runtime/script/ScriptRunTestSupport.h"

#include "EventTestWorld.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/expressions/Values.h"
#include "runtime/input/HotKeys.h"
#include "runtime/display/RunWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vortelan;
using scriptrun::InProcessRun;

namespace {

// Reads a script value as text. A script without a values element and a value that does not exist
// both give an empty string. The tests call it from the callback handed to InProcessRun and copy
// the text to a local, which they compare after the run.
QString valueText(Script& script, const QString& name)
{
    Value* value = script.values ? script.values->findValue(QStringLiteral("values.") + name) : nullptr;
    return value ? value->value().toString() : QString();
}

// A stimulus, a quick monkey, and trials that answer at once.
QByteArray trials(std::initializer_list<const char*> names, const QByteArray& extraOfFirst = QByteArray())
{
    // The monkey answers after a constant 20 ms and is set to be always correct, so the trials end
    // long before their 500 ms time-out.
    QByteArray text = "<text s>\n/items = (\"+\")\n</text>\n"
                      "<monkey>\n/latencydistribution = constant(20)\n/percentcorrect = 100\n</monkey>\n";
    bool first = true;
    for (const char* name : names) {
        text += QByteArray("<trial ") + name + ">\n/stimulustimes = [0 = s]\n/validresponse = (\" \")\n"
                "/correctresponse = (\" \")\n/timeout = 500\n";
        // The extra settings go inside the definition of the first name only, before its closing
        // tag. In the branch test that is trial a.
        if (first)
            text += extraOfFirst;
        first = false;
        text += "</trial>\n";
    }
    return text;
}

// An expt that appends its name to values.ran when it begins.
QByteArray taggedExpt(const char* name, const QByteArray& settings)
{
    // The expts made here have no blocks unless the settings name some, so their only trace is the
    // name in values.ran. The script must also contain ranValue, since the expression writes to
    // that value.
    return QByteArray("<expt ") + name + ">\n" + settings + "\n/onexptbegin = [values.ran = concat(values.ran, \""
        + name + "\")]\n</expt>\n";
}

// Starts as an empty string, so that after the run the value holds only what the script's own
// expressions put there.
const QByteArray ranValue = "<values>\n/ran = \"\"\n</values>\n";

} // namespace

TEST(ExptScripts, ExptsRunInNameOrder)
{
    ScriptFolder folder;
    // zeta is written first on purpose of the check: definition order would give "zetaalpha".
    const QString path = folder.write(QStringLiteral("order.vtx"),
                                      taggedExpt("zeta", "") + taggedExpt("alpha", "") + ranValue);
    QString ran;
    const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"),
                           [&](Script& script) { ran = valueText(script, QStringLiteral("ran")); });
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ran, QStringLiteral("alphazeta"));
}

TEST(ExptScripts, TheParticipantsGroupChoosesTheExpts)
{
    // Groups follow from the subject id unless /groupassignment says otherwise, and they wrap
    // around. Subject 3 of 2 groups falls in group 1 and subject 4 in group 2, although the group
    // id is 1 in both rows. Of 4 groups, 7 falls in group 3 and is listed, 6 falls in group 2 and
    // is not, and 0 is not chosen either. A negative id still lands in a listed group. The last
    // row switches to the group id, which is not a number.
    const struct
    {
        const char* subjectId;
        const char* groupId;
        QByteArray expts;
        const char* ran;
    } cases[] = {
        {"3", "1", taggedExpt("first", "/subjects = (1 of 2)") + taggedExpt("second", "/subjects = (2 of 2)"), "first"},
        {"4", "1", taggedExpt("first", "/subjects = (1 of 2)") + taggedExpt("second", "/subjects = (2 of 2)"), "second"},
        {"7", "1", taggedExpt("e", "/subjects = (1, 3 of 4)"), "e"},
        {"6", "1", taggedExpt("e", "/subjects = (1, 3 of 4)"), ""},
        {"0", "1", taggedExpt("e", "/subjects = (1, 3 of 4)"), ""},
        {"-1", "1", taggedExpt("e", "/subjects = (1, 3 of 4)"), "e"},
        {"1", "abc", taggedExpt("e", "/subjects = (1 of 2) /groupassignment = groupnumber"), ""},
    };
    for (const auto& c : cases) {
        ScriptFolder folder;
        const QString path = folder.write(QStringLiteral("groups.vtx"), c.expts + ranValue);
        QString ran;
        // The group id comes before the subject id in this call, the reverse of their order in the
        // table.
        const InProcessRun run(path, QLatin1String(c.groupId), QLatin1String(c.subjectId),
                               [&](Script& script) { ran = valueText(script, QStringLiteral("ran")); });
        EXPECT_EQ(ran, QLatin1String(c.ran)) << c.subjectId << " " << c.groupId;
        // An id that the assignment cannot use is an error of the run, which fails it.
        const bool usableId = QLatin1String(c.groupId) != QLatin1String("abc");
        // A subject whom no expt takes, such as 6 or 0, still ends in success: choosing nothing is
        // not an error. value(1) gives an empty string when the outcome has no second line, so
        // that case fails the comparison and does not crash.
        EXPECT_EQ(run.outcome().value(1),
                  usableId ? QStringLiteral("Script completed successfully.") : QStringLiteral("Script failed!"))
            << c.subjectId;
        // Compared with a condition and not just expected, so the message must appear for the id
        // abc and must be absent in the other rows.
        EXPECT_EQ(run.posted(QStringLiteral("Invalid Group ID 'abc'. The group assignment method requires a "
                                            "numeric ID.")),
                  QLatin1String(c.groupId) == QLatin1String("abc"));
        // Nothing ran, so nothing was recorded.
        EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("groups_raw.vtdat")))) << c.subjectId;
    }
}

TEST(ExptScripts, UnassignedPositionsStopTheBuild)
{
    // Both rows assign positions 1 and 3 and leave a gap at 2. The first does so in a block's
    // trials, the second in an expt's blocks, and the message names the kind of event that is
    // missing.
    const struct
    {
        QByteArray text;
        const char* message;
    } cases[] = {
        {trials({"a", "b"}) + "<block blk>\n/trials = [1 = a; 3 = b]\n</block>\n", "trial 2 is unassigned."},
        {trials({"a"}) + "<block b1>\n/trials = [1 = a]\n</block>\n<expt e>\n/blocks = [1 = b1; 3 = b1]\n</expt>\n",
         "block 2 is unassigned."},
    };
    for (const auto& c : cases) {
        ScriptFolder folder;
        const QString path = folder.write(QStringLiteral("unassigned.vtx"), c.text);
        const InProcessRun run(path);
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(run.posted(QLatin1String(c.message))) << run.messages.join(QLatin1Char('|')).toStdString();
    }
}

TEST(ExptScripts, BlocksOfAnExptAndTrialsOfEachBlock)
{
    ScriptFolder folder;
    QByteArray text = trials({"t1", "t2", "t3"});
    // Three positions share one noreplace pool of three trials, so each block runs t1, t2 and t3
    // once, in an order that is not fixed.
    for (const char* block : {"b1", "b2", "b3"})
        text += QByteArray("<block ") + block + ">\n/trials = [1-3 = noreplace(t1, t2, t3)]\n</block>\n";
    // Position 2 holds a sequence of two blocks and both run, b2 and then b3. The expt has two
    // positions but three blocks, numbered 1 to 3 in the data.
    text += "<expt e>\n/blocks = [1 = b1; 2 = sequence(b2, b3)]\n</expt>\n";
    const QString path = folder.write(QStringLiteral("blocks.vtx"), text);
    const InProcessRun run(path);
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    const auto records = testsupport::readDataFile(folder.path(QStringLiteral("blocks_raw.vtdat"))).records;
    const QStringList blocks = testsupport::columnOf(records, QStringLiteral("blockcode"));
    EXPECT_EQ(blocks.join(QLatin1Char(' ')), QStringLiteral("b1 b1 b1 b2 b2 b2 b3 b3 b3"));
    EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("blocknum")).join(QLatin1Char(' ')), QStringLiteral("1 1 1 2 2 2 3 3 3"));
    const QStringList codes = testsupport::columnOf(records, QStringLiteral("trialcode"));
    for (int block = 0; block < 3; ++block) {
        // Rows 0-2, 3-5 and 6-8 belong to the three blocks. Sorting each group removes the random
        // order, so the check is only that no trial is missing or repeated within a block.
        QStringList each = codes.mid(block * 3, 3);
        std::sort(each.begin(), each.end());
        EXPECT_EQ(each.join(QLatin1Char(' ')), QStringLiteral("t1 t2 t3")) << block;
    }
}

TEST(ExptScripts, BranchSkipAndStopInABlock)
{
    // A branch target runs as an additional trial with its own number: x becomes 2 and moves b to
    // 3. A skipped trial writes no record but uses up its number, so b is still 2. With /stop the
    // block ends once trial 2 has run, x at position 3 is never reached, and /onblockend runs all
    // the same.
    const struct
    {
        QByteArray extraOfA;
        QByteArray blockSettings;
        const char* codes;
        const char* numbers;
    } cases[] = {
        {"/branch = [trial.x]\n", "/trials = [1 = a; 2 = b]", "a x b", "1 2 3"},
        {"/skip = [true]\n", "/trials = [1 = a; 2 = b]", "b", "2"},
        {"", "/trials = [1 = a; 2 = b; 3 = x] /stop = [block.blk.currenttrialnumber >= 2] "
             "/onblockend = [values.ran = \"ended\"]",
         "a b", "1 2"},
    };
    for (const auto& c : cases) {
        ScriptFolder folder;
        const QString path = folder.write(QStringLiteral("branch.vtx"), trials({"a", "b", "x"}, c.extraOfA)
                                                                             + "<block blk>\n" + c.blockSettings
                                                                             + "\n</block>\n" + ranValue);
        QString ran;
        const InProcessRun run(path, QStringLiteral("1"), QStringLiteral("1"),
                               [&](Script& script) { ran = valueText(script, QStringLiteral("ran")); });
        EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
        const auto records = testsupport::readDataFile(folder.path(QStringLiteral("branch_raw.vtdat"))).records;
        EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("trialcode")).join(QLatin1Char(' ')), QLatin1String(c.codes));
        EXPECT_EQ(testsupport::columnOf(records, QStringLiteral("trialnum")).join(QLatin1Char(' ')), QLatin1String(c.numbers));
        // Only the /stop row sets /onblockend, so only there does values.ran have a text to check.
        if (c.blockSettings.contains("/stop")) {
            EXPECT_EQ(ran, QStringLiteral("ended"));
        }
    }
}

TEST(ExptScripts, CtrlBEndsOnlyTheBlock)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("ctrlb.vtx"),
                                      trials({"a", "b", "c"}) + "<block b1>\n/trials = [1 = a; 2 = b]\n</block>\n"
                                          "<block b2>\n/trials = [1 = c]\n</block>\n"
                                          "<expt e>\n/blocks = [1 = b1; 2 = b2]\n</expt>\n");
    // Ctrl+B arrives as the hot key's record once the first trial is up.
    QTimer poster;
    // The timer fires while the run processes events. Until there is a script with a current trial
    // and a run window it does nothing and waits for the next tick, as a key posted earlier would
    // not fall inside block b1.
    QObject::connect(&poster, &QTimer::timeout, [&poster] {
        const Script* script = currentScript;
        if (!script || !script->currentTrial || !primaryRunWindow())
            return;
        // Laid out like a Win32 hot key message: the hot key's id first, then the modifiers in the
        // low word, where 2 is Control, and the key in the high word.
        platform::RunThreadQueue::instance().post(platform::WM_HOTKEY, ctrlBHotKey(), platform::makeLParam(2, 'B'));
        // Without this the next ticks would post Ctrl+B again and could end block b2 as well.
        poster.stop();
    });
    // Has to start before the InProcessRun is made, because the script has already run when its
    // constructor returns.
    poster.start(1);
    const InProcessRun run(path);
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    const QStringList codes = testsupport::columnOf(testsupport::readDataFile(folder.path(QStringLiteral("ctrlb_raw.vtdat"))).records, QStringLiteral("trialcode"));
    // Whether a is recorded depends on when the key arrives, so the list is not compared as a
    // whole. It is enough that b, the rest of the first block, is absent and that c of the second
    // block comes last.
    EXPECT_FALSE(codes.contains(QStringLiteral("b")));
    // With no records the index is -1, for which value() returns an empty string, so the check
    // fails without reading outside the list.
    EXPECT_EQ(codes.value(codes.size() - 1), QStringLiteral("c"));
    EXPECT_FALSE(run.outcome().contains(QStringLiteral("Script had Block Quit.")));
}

TEST(ExptScripts, BlockFeedbackReachesTheInstructionPages)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("feedback.vtx"),
                                      trials({"a", "b"}) + "<block blk>\n/trials = [1 = a; 2 = b]\n"
                                                           "/blockfeedback = (correct)\n</block>\n");
    // Registers itself as the instruction pages on construction and withdraws on destruction, so
    // it must be made before the run and outlive it.
    eventtest::RecordingPages pages;
    const InProcessRun run(path);
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    // The block's summary of what its trials recorded.
    const QStringList correct = testsupport::columnOf(testsupport::readDataFile(folder.path(QStringLiteral("feedback_raw.vtdat"))).records,
                                       QStringLiteral("correct"));
    // The percentage below counts 50 for each correct trial, which holds only for exactly two
    // records.
    ASSERT_EQ(correct.size(), 2);
    // Worked out from the recorded data, not fixed at 100: two correct trials give 100, one gives
    // 50.
    const int percent = int(correct.count(QStringLiteral("1"))) * 50;
    // Comparing the whole list also proves that the feedback was shown once and that no other page
    // was run.
    EXPECT_EQ(pages.calls,
              QStringList{QStringLiteral("text \n\nPercent of Correct Responses:   %1%.\n\n\n").arg(percent)});
}

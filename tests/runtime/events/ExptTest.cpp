// Expts: the blocks they run by position, branches, stops and aborts, the start block, validation,
// and the groups they serve.
#include "EventTestWorld.h"

#include "runtime/events/Page.h"

using namespace vortelan;
using eventtest::EventWorld;
using eventtest::RecordingPages;
using eventtest::RecordingTrial;

namespace {

// Blocks b1, b2, b3 and d, each running one trial named after it (t1, t2 ...), and the page p.
struct ExptWorld : EventWorld
{
    // Each suffix ties one trial to one block: for "1" the trial t1 and the block b1 with "/trials
    // = [1 = t1]". The page's pointer isn't kept, because the expts refer to it by its name p.
    ExptWorld()
    {
        for (const char* name : {"1", "2", "3", "d"}) {
            const QString suffix = QString::fromLatin1(name);
            trials.append(trial(QStringLiteral("t") + suffix));
            blocks.append(block(QStringLiteral("b") + suffix, QStringLiteral("/trials = [1 = t%1]").arg(suffix)));
        }
        new Page(QStringLiteral("p"), QString());
    }

    // Searches the blocks by exact name and returns null when none matches. The tests dereference
    // the result at once, so they must pass b1, b2, b3 or bd.
    Block* named(const QString& name) const
    {
        for (Block* b : blocks) {
            if (b->name() == name)
                return b;
        }
        return nullptr;
    }

    // In creation order, so index 0 is t1. The abort tests hook its onRun to raise a flag in the
    // middle of a block.
    QList<RecordingTrial*> trials;
    QList<Block*> blocks;
};

} // namespace

// Runs each case in a fresh world and compares the trial log, then the block count. In an entry
// such as "t2 2/1" the first number is the running number of the block, not its position in
// /blocks.
TEST(ExptRun, BlocksRunByPositionWithTheirNumbers)
{
    struct Case
    {
        const char* body;
        int startBlock;
        const char* expected;
        // Expected block number after the run. It also covers blocks passed over by a later start:
        // starting at 3 logs a single trial but still ends at 3.
        int counted;
    };
    // In the first case position 2 holds a sequence of two blocks. Both run and each takes its own
    // number, so two positions end at block 3. In the last case the stop expression holds once b1
    // has run (1 >= 1), so b2 never starts, yet run() still returns true.
    const Case cases[] = {
        {"/blocks = [1 = b1; 2 = sequence(b2, b3)]", 1, "t1 1/1|t2 2/1|t3 3/1", 3},
        // Blocks below the start block are counted, not run.
        {"/blocks = [1 = b1; 2 = b2; 3 = b3]", 3, "t3 3/1", 3},
        {"/blocks = [1 = b1; 2 = b2] /stop = [expt.e.currentblocknumber >= 1]", 1, "t1 1/1", 1},
    };
    for (const Case& c : cases) {
        ExptWorld world;
        Expt* expt = world.expt(QStringLiteral("e"), QLatin1String(c.body));
        ASSERT_NE(expt, nullptr);
        EXPECT_TRUE(expt->run(c.startBlock, 0)) << c.body;
        EXPECT_EQ(world.log.join(QLatin1Char('|')), QLatin1String(c.expected)) << c.body;
        // The script property and the script's own counter must agree, since expressions read the
        // first and the code reads the second.
        EXPECT_EQ(world.read(QStringLiteral("expt.e.currentblocknumber")).toInt64(), c.counted) << c.body;
        EXPECT_EQ(world.script->blockNumber, c.counted) << c.body;
    }
}

// A branch inserts its target and does not replace what follows. After b1 the branch runs bd as
// block 2, and b2 then still runs, moved on to number 3.
TEST(ExptRun, ABlockBranchRunsItsTargetNext)
{
    ExptWorld world;
    // The world has already built b1 without a branch, so the setting is parsed into the existing
    // block before the run.
    AttributeSetting branch;
    branch.id = AttributeId::branch;
    branch.value = QStringLiteral("[block.bd]");
    world.named(QStringLiteral("b1"))->parseAttribute(branch);
    Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/blocks = [1 = b1; 2 = b2]"));
    ASSERT_TRUE(expt->run(1, 0));
    EXPECT_EQ(world.log, (QStringList{QStringLiteral("t1 1/1"), QStringLiteral("td 2/1"), QStringLiteral("t2 3/1")}));
    // bd is not listed in /blocks, yet the expt that reached it by the branch must become its
    // parent.
    EXPECT_EQ(world.named(QStringLiteral("bd"))->parentEvent(), expt);
}

// One expt runs three times in the same world. values.count therefore adds up across the runs,
// while the recorded page calls are cleared between them.
TEST(ExptRun, InstructionsAndEndExpressionsOfAWholeAndAStoppedRun)
{
    ExptWorld world;
    RecordingPages pages;
    Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/blocks = [1 = b1; 2 = b2] /preinstructions = (p) "
                                                                "/postinstructions = (p) "
                                                                "/onexptend = [values.count = values.count + 1]"));
    ASSERT_TRUE(expt->run(1, 0));
    // One call comes from the pre-instructions and one from the post-instructions. Both name the
    // same page, so only the number of calls tells which of them ran.
    EXPECT_EQ(pages.calls, (QStringList{QStringLiteral("pages p"), QStringLiteral("pages p")}));
    EXPECT_EQ(world.evaluate(QStringLiteral("values.count")).toInt64(), 1);
    EXPECT_FALSE(expt->prepared);

    // Stopped: /onexptend runs, the post-instructions do not.
    pages.calls.clear();
    // Adds the stop to the expt that has already run once, so the second run differs from the
    // first in this setting alone.
    AttributeSetting stop;
    stop.id = AttributeId::stop;
    stop.value = QStringLiteral("[expt.e.currentblocknumber >= 1]");
    expt->parseAttribute(stop);
    ASSERT_TRUE(expt->run(1, 0));
    EXPECT_EQ(pages.calls, QStringList{QStringLiteral("pages p")});
    // The first run left 1, and the stopped run adds one more, which shows that the end
    // expressions ran again.
    EXPECT_EQ(world.evaluate(QStringLiteral("values.count")).toInt64(), 2);

    // Started past the first block: no pre-instructions.
    pages.calls.clear();
    // Without this the old stop would hold in the next run too, because its block number is
    // already past 1, and the post-instructions expected below would be left out.
    expt->stopExpressions.clear();
    ASSERT_TRUE(expt->run(2, 0));
    EXPECT_EQ(pages.calls, QStringList{QStringLiteral("pages p")});
}

// The flags are set directly from inside the first trial, with no key pressed. Each part has its
// own world, so a raised flag or a logged trial can't reach the next part.
TEST(ExptAbort, CtrlQEndsTheExptAtOnceAndCtrlBOnlyTheBlock)
{
    {
        ExptWorld world;
        RecordingPages pages;
        Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/blocks = [1 = b1; 2 = b2] /postinstructions = (p) "
                                                                    "/onexptend = [values.count = 1]"));
        world.trials.at(0)->onRun = [&](RecordingTrial&) { world.script->abortFlags.experimentQuit = true; };
        EXPECT_TRUE(expt->run(1, 0));
        EXPECT_EQ(world.log, QStringList{QStringLiteral("t1 1/1")});
        // Unlike a stop expression, which still lets /onexptend run, an experiment quit skips it.
        // The expression would have set the count to 1.
        EXPECT_EQ(world.evaluate(QStringLiteral("values.count")).toInt64(), 0);
        EXPECT_TRUE(pages.calls.isEmpty());
    }
    {
        ExptWorld world;
        Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/blocks = [1 = b1; 2 = b2]"));
        world.trials.at(0)->onRun = [&](RecordingTrial&) { world.script->abortFlags.blockQuit = true; };
        EXPECT_TRUE(expt->run(1, 0));
        // The block quit ends b1, and the expt goes on with b2 under the next number.
        EXPECT_EQ(world.log, (QStringList{QStringLiteral("t1 1/1"), QStringLiteral("t2 2/1")}));
    }
    {
        // The quit and skip commands of an earlier expt do not carry over into this one.
        ExptWorld world;
        Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/blocks = [1 = b1]"));
        world.script->abortFlags.abort = true;
        world.script->abortFlags.skip = true;
        EXPECT_TRUE(expt->run(1, 0));
        EXPECT_EQ(world.log, QStringList{QStringLiteral("t1 1/1")});
    }
}

// The messages are collected on the expt while it is built, so they are checked without a run.
TEST(ExptValidation, UnassignedPositionsAndTheGroupSettings)
{
    ExptWorld world;
    // Position 3 is the highest one given, so the gap at 2 is reported, against the blocks
    // attribute.
    Expt* e = world.expt(QStringLiteral("e"), QStringLiteral("/blocks = [1 = b1; 3 = b2]"));
    Expt* f = world.expt(QStringLiteral("f"), QStringLiteral("/groupassignment = bygroup"));
    EXPECT_EQ(EventWorld::messageTexts(e), QStringList{QStringLiteral("block 2 is unassigned.")});
    EXPECT_EQ(e->messages.at(0).attributeName(), QStringLiteral("blocks"));
    EXPECT_EQ(EventWorld::messageTexts(f), QStringList{QStringLiteral("'bygroup' is not a valid setting.")});

    // "1, 3 of 4" splits into the groups served, {1, 3}, and the total of 4, which the groupcount
    // property returns.
    Expt* g = world.expt(QStringLiteral("g"), QStringLiteral("/subjects = (1, 3 of 4) /groupassignment = groupnumber"));
    EXPECT_EQ(g->groupCount(), 4);
    EXPECT_EQ(g->subjectGroupNumbers(), (QList<int>{1, 3}));
    EXPECT_EQ(g->subjectGroups().method, SubjectGroups::GroupNumber);
    EXPECT_EQ(world.read(QStringLiteral("expt.g.groupcount")).toInt64(), 4);
}

// An id n becomes the group ((|n| - 1) mod count) + 1, and the expt runs when that group is in its
// /subjects list. With 4 groups, id 7 gives 3, which (1, 3 of 4) serves, and id 6 gives 2, which
// it doesn't.
TEST(ExptGroups, TheGroupOfAParticipantDecidesWhichExptsServeIt)
{
    struct Case
    {
        const char* subjects;
        const char* method; // "" unset: the subject id
        const char* subjectId;
        // Read by the groupnumber method alone. The other rows hold "1" here, which would give a
        // different group in most of them if the wrong id were used.
        const char* groupId;
        int group;
        bool runs;
    };
    // Edge cases: id 0 gives the last group, 4, and -1 counts as 1. The id "abc" gives group 0,
    // which is no group, so the expt does not serve the participant.
    const Case cases[] = {
        {"(1 of 2)", "", "3", "1", 1, true},
        {"(2 of 2)", "", "3", "1", 1, false},
        {"(2 of 2)", "", "4", "1", 2, true},
        {"(1, 3 of 4)", "", "7", "1", 3, true},
        {"(1, 3 of 4)", "", "6", "1", 2, false},
        {"(1, 3 of 4)", "subjectnumber", "0", "1", 4, false},
        {"(1, 3 of 4)", "", "-1", "1", 1, true},
        {"(1, 3 of 4)", "groupnumber", "7", "abc", 0, false},
    };
    for (const Case& c : cases) {
        ExptWorld world;
        QString body = QStringLiteral("/subjects = %1").arg(QLatin1String(c.subjects));
        if (*c.method)
            body += QStringLiteral(" /groupassignment = %1").arg(QLatin1String(c.method));
        Expt* expt = world.expt(QStringLiteral("e"), body);
        // Must be a reference: the group assigned below is written into the expt itself, where the
        // currentgroupnumber property reads it.
        SubjectGroups& groups = expt->subjectGroups();
        // Drops what was recorded while the expt was built, so the error check below sees the
        // messages of the assignment alone.
        world.recorder.clear();
        // What the Script does for each expt before the run.
        groups.assignedGroup = world.script->assignGroupNumber(QLatin1String(c.groupId), QLatin1String(c.subjectId),
                                                               world.script->randomGroupCode(), groups.groupCount,
                                                               groups.method);
        EXPECT_EQ(world.read(QStringLiteral("expt.e.currentgroupnumber")).toInt64(), c.group) << c.subjects << c.subjectId;
        EXPECT_EQ(groups.serves(groups.assignedGroup), c.runs) << c.subjects << c.subjectId;
        if (c.group == 0) {
            EXPECT_EQ(world.texts(DiagnosticMessage::ExecutionError),
                      QStringList{QStringLiteral("Invalid Group ID 'abc'. The group assignment method requires a "
                                                 "numeric ID.")});
        }
    }
}

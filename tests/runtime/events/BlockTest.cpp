// Blocks: the order trials run in, branches, skips and stops, aborts and the end step, the feedback
// summary, validation, stepping back and what blocks read of their trials.
#include "EventTestWorld.h"

#include "runtime/events/Instruct.h"
#include "runtime/events/Page.h"
#include "runtime/selection/VTSet.h"

#include <algorithm>

using namespace vortelan;
using eventtest::EventWorld;
using eventtest::RecordingPages;
using eventtest::RecordingTrial;

namespace {

// A world with the trials a, b, c and x and a page p. The trials write their runs to the log as
// "name block/trial", so "a 3/1" is trial a as the first trial of block number 3. Tests name x
// apart from the others as the target of branches.
struct BlockWorld : EventWorld
{
    BlockWorld()
    {
        for (const char* name : {"a", "b", "c", "x"})
            trials.append(trial(QString::fromLatin1(name)));
        // The pointer is not kept; settings reach the page by its name, as /postinstructions = (p)
        // does.
        new Page(QStringLiteral("p"), QString());
    }

    // Gives null for an unknown name. The tests use the result without a check, so they must keep
    // to the names made in the constructor.
    RecordingTrial* named(const char* name) const
    {
        for (RecordingTrial* t : trials) {
            if (t->name() == QLatin1String(name))
                return t;
        }
        return nullptr;
    }

    // Hands one setting to an element that already exists, which lets a test change a trial or
    // block after it was made.
    void setting(Element* element, int id, const QString& value)
    {
        AttributeSetting attribute;
        attribute.id = id;
        attribute.value = value;
        element->parseAttribute(attribute);
    }

    QList<RecordingTrial*> trials;
};

} // namespace

TEST(BlockRun, TrialsRunInTheOrderTheirPositionsGive)
{
    struct Case
    {
        const char* trials;
        const char* branchOfA; // "" for none
        const char* skipOfA;
        const char* expected;
    };
    // One position can hold several trials: sequence(a, b, c) at position 1 runs all three,
    // numbered 1 to 3. In the fourth case the branch to x comes between a and c, and c still runs
    // before position 2.
    const Case cases[] = {
        {"[1 = a; 2 = b]", "", "", "a 3/1|b 3/2"},
        {"[1 = sequence(a, b, c)]", "", "", "a 3/1|b 3/2|c 3/3"},
        // A branch runs inside the current position; the block goes on with the next one.
        {"[1 = a; 2 = b]", "trial.x", "", "a 3/1|x 3/2|b 3/3"},
        {"[1 = sequence(a, c); 2 = b]", "trial.x", "", "a 3/1|x 3/2|c 3/3|b 3/4"},
        // A skipped trial is not run but counts.
        {"[1 = a; 2 = b]", "", "true", "b 3/2"},
    };
    for (const Case& c : cases) {
        BlockWorld world;
        // An empty string means that the setting is not made at all.
        if (*c.branchOfA)
            world.setting(world.named("a"), AttributeId::branch, QStringLiteral("[%1]").arg(QLatin1String(c.branchOfA)));
        if (*c.skipOfA)
            world.setting(world.named("a"), AttributeId::skip, QStringLiteral("[%1]").arg(QLatin1String(c.skipOfA)));
        Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = %1").arg(QLatin1String(c.trials)));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(block->run(3, 0)) << c.trials;
        EXPECT_EQ(world.log.join(QLatin1Char('|')), QLatin1String(c.expected)) << c.trials;
        // A skipped trial leaves no line in the log but takes a number. In the last case the log
        // has one line, and 1 + 1 = 2 is the number b ran under.
        const int picked = world.log.size() + (*c.skipOfA ? 1 : 0);
        EXPECT_EQ(world.read(QStringLiteral("block.blk.currenttrialnumber")).toInt64(), picked);
        EXPECT_EQ(world.script->trialNumber, picked);
        // After a run the block has taken itself off the script and given up its preparation, so
        // the next run starts afresh.
        EXPECT_EQ(world.script->currentBlock, nullptr);
        EXPECT_FALSE(block->prepared);
    }
}

TEST(BlockRun, NoReplaceRunsEachTrialOncePerRunOfTheBlock)
{
    BlockWorld world;
    // Three positions draw from a pool of three without replacement, so a single run uses the pool
    // up.
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1-3 = noreplace(a, b, c)]"));
    // The second run passes only if the pool is filled again in between.
    for (int run = 1; run <= 2; ++run) {
        world.log.clear();
        ASSERT_TRUE(block->run(run, 0));
        // The order is random, so the names are cut out of lines such as "a 1/1" and sorted before
        // comparing.
        QStringList names;
        for (const QString& line : qAsConst(world.log))
            names << line.section(QLatin1Char(' '), 0, 0);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})) << run;
    }
}

TEST(BlockRun, StopAfterTheSecondTrialStillEndsTheBlock)
{
    BlockWorld world;
    RecordingPages pages;
    // After b the trial number is 2, so the stop condition holds and c is left out. The end step
    // must still run /onblockend once and show the feedback.
    Block* block = world.block(QStringLiteral("blk"),
                               QStringLiteral("/trials = [1 = a; 2 = b; 3 = c] /stop = [block.blk.currenttrialnumber >= 2] "
                                              "/onblockend = [values.count = values.count + 1] "
                                              "/blockfeedback = (correct)"));
    ASSERT_TRUE(block->run(1, 0));
    EXPECT_EQ(world.log, (QStringList{QStringLiteral("a 1/1"), QStringLiteral("b 1/2")}));
    EXPECT_EQ(world.evaluate(QStringLiteral("values.count")).toInt64(), 1);
    ASSERT_EQ(pages.calls.size(), 1);
    // Only the beginning is compared, so the percentage itself does not matter here.
    EXPECT_TRUE(pages.calls.at(0).startsWith(QStringLiteral("text \n\nPercent of Correct Responses:")));
}

TEST(BlockRun, TheParentsStopAndTimeOutEndTheBlockAfterTheCurrentTrial)
{
    BlockWorld world;
    Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/stop = [values.count >= 1]"));
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1 = a; 2 = b]"));
    // The block is run directly and not by the expt, so this link is its way to the parent's stop
    // condition.
    block->setParentEvent(expt);
    // Trial a makes the parent's condition true while it runs; the block must then end before b.
    world.named("a")->onRun = [&](RecordingTrial&) { world.evaluate(QStringLiteral("values.count = 1")); };
    ASSERT_TRUE(block->run(1, 0));
    EXPECT_EQ(world.log, QStringList{QStringLiteral("a 1/1")});

    world.log.clear();
    // The first cause is taken away, with the hook cleared and the count back at 0, so that in the
    // second run only the timeout can end the block.
    world.named("a")->onRun = nullptr;
    world.evaluate(QStringLiteral("values.count = 0"));
    // A timeout of 0 is over at once, yet trial a still runs: the limit ends the block after a
    // trial, not before the first one.
    world.setting(block, AttributeId::timeout, QStringLiteral("0"));
    ASSERT_TRUE(block->run(2, 0));
    EXPECT_EQ(world.log, QStringList{QStringLiteral("a 2/1")});
}

TEST(BlockAbort, CtrlBEndsTheBlockThroughItsEndStepAndTheNextRunPreparesAgain)
{
    BlockWorld world;
    RecordingPages pages;
    Block* block = world.block(QStringLiteral("blk"),
                               QStringLiteral("/trials = [1 = a; 2 = b] /onblockbegin = [values.count = values.count + 1] "
                                              "/onblockend = [values.order = concat(values.order, \"end\")] "
                                              "/postinstructions = (p) /blockfeedback = (correct)"));
    // Sets the abort flag from inside trial a, as if the key had been pressed during it.
    world.named("a")->onRun = [&](RecordingTrial&) { world.script->abortFlags.blockQuit = true; };
    // An aborted run still returns true.
    EXPECT_TRUE(block->run(1, 0));
    EXPECT_EQ(world.log, QStringList{QStringLiteral("a 1/1")});
    // Exactly one "end" shows that /onblockend ran once in spite of the abort.
    EXPECT_EQ(world.evaluate(QStringLiteral("values.order")).toString(), QStringLiteral("end"));
    // No feedback while an abort flag is set, and no post-instructions after an abort.
    EXPECT_TRUE(pages.calls.isEmpty()) << pages.calls.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(block->prepared);
    EXPECT_EQ(world.script->currentBlock, nullptr);

    // The flag is the block's: the next run clears it, prepares again and runs every trial.
    world.log.clear();
    world.named("a")->onRun = nullptr;
    EXPECT_TRUE(block->run(2, 0));
    EXPECT_EQ(world.log, (QStringList{QStringLiteral("a 2/1"), QStringLiteral("b 2/2")}));
    // The count rises in /onblockbegin, so 2 means that the begin step ran for both runs.
    EXPECT_EQ(world.evaluate(QStringLiteral("values.count")).toInt64(), 2);
}

TEST(BlockAbort, AnAbortBeforeTheFirstTrialStillEndsTheBlock)
{
    BlockWorld world;
    Block* block = world.block(QStringLiteral("blk"),
                               QStringLiteral("/trials = [1 = a] /onblockend = [values.count = values.count + 1]"));
    // The flag is set before the block starts, so no trial may run, but the end step must still
    // happen once.
    world.script->abortFlags.experimentQuit = true;
    EXPECT_TRUE(block->run(1, 0));
    EXPECT_TRUE(world.log.isEmpty());
    EXPECT_EQ(world.evaluate(QStringLiteral("values.count")).toInt64(), 1);
    EXPECT_FALSE(block->prepared);
}

TEST(BlockFeedback, TheSummaryHasTheSetLinesInOrder)
{
    struct Case
    {
        const char* words;
        const char* text;
    };
    // In the second case the words are given as (medianlatency, window), but the window line comes
    // first in the text: the order of the lines is fixed and does not follow the setting.
    const Case cases[] = {
        {"(correct, meanlatency)",
         "\n\nPercent of Correct Responses:   75%.\n\n\nAverage Response Time:   250 milliseconds.\n\n\n"},
        {"(medianlatency, window)",
         "Percent of Responses in Window:   50%.\n\n\nMedian Response Time:   250 milliseconds."},
        {"(latency)", "Average Response Time:   250 milliseconds.\n\n\n"},
    };
    for (const Case& c : cases) {
        BlockWorld world;
        Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/blockfeedback = %1").arg(QLatin1String(c.words)));
        int i = 0;
        // Four responses of 100 to 400 ms. The one of 200 is wrong, so 3 of 4 or 75% are correct;
        // the second and fourth are in the window, 50%. The mean, 1000 / 4 = 250, counts the wrong
        // response too; without it, it would be 267. The median is (200 + 300) / 2 = 250.
        for (std::int64_t latency : {100, 200, 300, 400})
            block->statistics->addTrial(latency, latency != 200, ++i % 2 == 0);
        EXPECT_EQ(block->blockFeedbackText(), QLatin1String(c.text)) << c.words;
    }

    BlockWorld world;
    Block* bad = world.block(QStringLiteral("bad"), QStringLiteral("/blockfeedback = (speed)"));
    EXPECT_EQ(EventWorld::messageTexts(bad), QStringList{QStringLiteral("'speed' is not a valid setting.")});
}

TEST(BlockFeedback, ARunHandsTheSummaryToTheInstructionPages)
{
    BlockWorld world;
    RecordingPages pages;
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1 = sequence(a, b, c, x)] "
                                                                    "/blockfeedback = (correct, meanlatency)"));
    // The hooks change this variable by reference, so it has to outlive the run.
    int latency = 0;
    for (RecordingTrial* trial : qAsConst(world.trials)) {
        // The trials add the same figures as the test above, 100 to 400 ms with one wrong answer,
        // from inside a real run. The summary must therefore again show 75% and 250 ms, now passed
        // to the pages in a single call.
        trial->onRun = [&latency, block](RecordingTrial& self) {
            latency += 100;
            block->statistics->addTrial(latency, self.name() != QLatin1String("b"), false);
        };
    }
    ASSERT_TRUE(block->run(1, 0));
    EXPECT_EQ(pages.calls, QStringList{QStringLiteral("text \n\nPercent of Correct Responses:   75%.\n\n\nAverage "
                                                      "Response Time:   250 milliseconds.\n\n\n")});
    EXPECT_EQ(world.read(QStringLiteral("block.blk.count")).toInt64(), 1);
}

TEST(BlockValidation, TheFirstUnassignedPositionIsReported)
{
    BlockWorld world;
    // Positions 2 and 4 are both empty, but one message is expected, for the lower one.
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1 = a; 3 = b; 5 = c]"));
    const QList<DiagnosticMessage> messages = block->messages;
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).type(), DiagnosticMessage::ScriptError);
    EXPECT_EQ(messages.at(0).text(), QStringLiteral("trial 2 is unassigned."));
    EXPECT_EQ(messages.at(0).attributeName(), QStringLiteral("trials"));
}

TEST(BlockBackUp, StepsBackOnePositionOrWarns)
{
    BlockWorld world;
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1 = a; 2 = b]"));
    // Starts as true so that the check below shows backUp setting it to false when it refuses.
    bool selected = true;
    world.recorder.clear();
    EXPECT_FALSE(block->backUp(&selected));
    EXPECT_FALSE(selected);

    // With 2 trials counted the block's own check passes, and the script's trial number of 0 gives
    // the second warning. Both counters must be above 0 for a step back.
    block->trialCount = 2;
    world.script->trialNumber = 0;
    EXPECT_FALSE(block->backUp(&selected));
    EXPECT_EQ(world.texts(DiagnosticMessage::ScriptWarning),
              (QStringList{QStringLiteral("Attempt to backup when current trial is 0"),
                           QStringLiteral("Attempt to backup when script current trial is 0")}));

    world.script->trialNumber = 5;
    block->listPosition = 2;
    // One step back lowers three counters together: the list position from 2 to 1, the block's
    // trials from 2 to 1 and the script's from 5 to 4.
    EXPECT_TRUE(block->backUp(&selected));
    EXPECT_TRUE(selected);
    EXPECT_EQ(block->listPosition, 1);
    EXPECT_EQ(block->trialCount, 1);
    EXPECT_EQ(world.script->trialNumber, 4);
    // At the first position the position stays.
    EXPECT_TRUE(block->backUp(&selected));
    EXPECT_EQ(block->listPosition, 1);
    // The trial count still goes down, from 1 to 0, though the position stays at 1.
    EXPECT_EQ(block->trialCount, 0);
}

TEST(BlockProperties, ResponsesComeFromTheLastTrialAndTheColourIsWritable)
{
    BlockWorld world;
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1 = a; 2 = b] /screencolor = black"));
    // Before the first run there is no last trial, so the response is empty and the x position is
    // -1.
    EXPECT_EQ(world.read(QStringLiteral("block.blk.response")).toString(), QString());
    EXPECT_EQ(block->responseX(), -1);
    // Trial b runs last, so its response is the one the block must give after the run.
    world.named("b")->response_ = QStringLiteral("57");
    ASSERT_TRUE(block->run(1, 0));
    EXPECT_EQ(world.read(QStringLiteral("block.blk.response")).toString(), QStringLiteral("57"));
    EXPECT_EQ(world.read(QStringLiteral("block.blk.trialscount")).toInt64(), 2);
    EXPECT_EQ(world.read(QStringLiteral("block.blk.currentblocknumber")).toInt64(), 1);
    EXPECT_EQ(world.read(QStringLiteral("block.blk.screencolorred")).toInt64(), 0);
    // Writing the property must change the block's own colour; black starts with a red part of 0.
    world.evaluate(QStringLiteral("block.blk.screencolorred = 200"));
    EXPECT_EQ(block->screenColor.red(), 200);
}

// A RecordingPages object takes the place of the script's pages for as long as it lives. The inner
// scope ends its life, after which the script's instruct element must be back.
TEST(InstructionPages, AreTheScriptsInstructElementUnlessADoubleIsInstalled)
{
    EventWorld world;
    ASSERT_NE(world.script->instruct, nullptr);
    // The cast makes both sides pointers to the same base type, so that the addresses can be
    // compared.
    EXPECT_EQ(instructionPages(), static_cast<InstructionPages*>(world.script->instruct));
    {
        RecordingPages pages;
        EXPECT_EQ(instructionPages(), static_cast<InstructionPages*>(&pages));
    }
    EXPECT_EQ(instructionPages(), static_cast<InstructionPages*>(world.script->instruct));
}

TEST(BlockRun, AListThatYieldsNoElementIsReportedAndThePositionIsLeft)
{
    BlockWorld world;
    world.define(ElementType::list, QStringLiteral("numbers"), QStringLiteral("/items = (1, 2)"));
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1 = list.numbers; 2 = b]"));
    // A list of numbers gives no message when the block is made; the mistake shows when the
    // position is run.
    EXPECT_EQ(EventWorld::messageTexts(block), QStringList());
    world.recorder.clear();
    ASSERT_TRUE(block->run(1, 0));
    // The failed position takes no trial number, so b is still the first trial.
    EXPECT_EQ(world.log, QStringList{QStringLiteral("b 1/1")});
    EXPECT_EQ(world.texts(DiagnosticMessage::ExecutionError),
              QStringList{QStringLiteral("The /trials command selected an element that was not a type of trial.")});

    Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/blocks = [1 = list.numbers; 2 = blk]"));
    world.recorder.clear();
    world.log.clear();
    ASSERT_TRUE(expt->run(1, 0));
    // The same rule holds one level up: the failed position of the expt takes no block number, so
    // blk runs as block 1.
    EXPECT_EQ(world.log, QStringList{QStringLiteral("b 1/1")});
    // blk's own first position is the same list.
    EXPECT_EQ(world.texts(DiagnosticMessage::ExecutionError),
              (QStringList{QStringLiteral("The /blocks command selected an element that was not a type of block."),
                           QStringLiteral("The /trials command selected an element that was not a type of trial.")}));
}

TEST(BlockRun, AListChoosesTheTrialAtEachOfItsPositions)
{
    BlockWorld world;
    world.define(ElementType::list, QStringLiteral("order"), QStringLiteral("/items = (trial.c, trial.a, trial.b) /selectionmode = sequence"));
    // Each of the three positions draws once from the same list, which keeps its place between
    // draws: c, then a, then b.
    Block* block = world.block(QStringLiteral("blk"), QStringLiteral("/trials = [1-3 = list.order]"));
    ASSERT_TRUE(block->run(1, 0));
    EXPECT_EQ(world.log, (QStringList{QStringLiteral("c 1/1"), QStringLiteral("a 1/2"), QStringLiteral("b 1/3")}));
}

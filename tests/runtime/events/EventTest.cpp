// The event base: event lists and their positions, branch targets, skip, quit and stop, settings
// that inherit up the parent chain, time-outs, begin and end expressions and the statistics
// properties.
#include "EventTestWorld.h"

#include "runtime/events/Defaults.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseFeedback.h"
#include "runtime/selection/VTSet.h"

#include <limits>

using namespace vortelan;
using eventtest::EventWorld;
using eventtest::RecordingTrial;

namespace {

// Renders one block's event list as a single string, so that a case compares all its positions at
// once. A set holding a and b with selection mode 15 and one use reads "a,b:15x1". Positions are
// joined by blanks, and an empty list gives an empty string, which the rows for refused lists
// expect.
QString describeSets(const QList<VTSet*>& sets)
{
    QStringList positions;
    for (const VTSet* set : sets) {
        // A null entry is a position that no event was assigned to. It is written as "-" and must
        // be caught before the set is read.
        if (!set) {
            positions << QStringLiteral("-");
            continue;
        }
        QStringList names;
        for (const Element* item : set->items)
            names << item->name();
        // The chained arg calls fill the lowest marker left each time, so their order has to stay
        // names, mode, uses.
        positions << QStringLiteral("%1:%2x%3").arg(names.join(QLatin1Char(','))).arg(set->selectionMode).arg(set->useCount);
    }
    return positions.join(QLatin1Char(' '));
}

} // namespace

TEST(EventLists, PositionsAndTheirErrors)
{
    struct Case
    {
        const char* value;
        const char* positions; // items:mode x uses per position
        const char* errors;    // "|" between them; "" for none
    };
    // A lone plain entry has mode 0, and two plain entries for position 1 merge into one set with
    // mode 15. A noreplace entry has mode 5 and counts the positions it covers, so 1-3 shows three
    // uses at each of the three. After a noreplace entry a second one for the same position is a
    // redefinition, and the first stays. Position 0 is refused, yet the list still has one
    // unassigned position, hence two errors.
    const Case cases[] = {
        {"[1 = a; 2 = b]", "a:0x1 b:0x1", ""},
        // Two entries for one position show all they name.
        {"[1 = a; 1 = b]", "a,b:15x1", ""},
        {"[1-3 = noreplace(a, b, c)]", "a,b,c:5x3 a,b,c:5x3 a,b,c:5x3", ""},
        {"[1 = noreplace(a, b); 1 = c]", "a,b:5x1", "Redefinition of event 1."},
        {"[0 = a]", "-", "Event number must be greater than 0|trial 1 is unassigned."},
        {"1 = a]", "", "Missing '['"},
        {"[1 = a", "", "Missing ']'"},
        // Every position is allocated before the entries are read: a huge number is refused first.
        {"[2000000 = a]", "", "'[2000000 = a]' is not a valid setting."},
    };
    for (const Case& c : cases) {
        // A fresh world per case keeps the elements and messages of one row out of the next.
        EventWorld world;
        // The trials must exist before the block, because block() parses at once and the entries
        // find their items by name.
        for (const char* name : {"a", "b", "c"})
            world.trial(QString::fromLatin1(name));
        world.recorder.clear();
        Block* block = world.block(QStringLiteral("b"), QStringLiteral("/trials = %1").arg(QLatin1String(c.value)));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(describeSets(block->eventSets), QLatin1String(c.positions)) << c.value;
        // While an element is being built its messages collect on the element itself, so they are
        // read from the block and not from the recorder.
        EXPECT_EQ(EventWorld::messageTexts(block).join(QLatin1Char('|')), QLatin1String(c.errors)) << c.value;
    }
}

TEST(EventBranch, FirstValidTargetAndThePlaceholderEndsTheSearch)
{
    EventWorld world;
    world.trial(QStringLiteral("x"));
    world.block(QStringLiteral("bb"), QString());

    // Not an element: the next expression is tried.
    RecordingTrial* plain = world.trial(QStringLiteral("p"), QStringLiteral("/branch = [0] /branch = [trial.x]"));
    // The first expression evaluates to 0, which names no element, so the search goes on to
    // trial.x.
    EXPECT_EQ(plain->branchTarget(), world.script->trialMap.value(QStringLiteral("x")));
    // Cached until the parent loop takes it.
    plain->branchExpressions.clear();
    // With the expressions gone, only the target kept from the call before can give a result.
    // RecordingTrial::run resets that cached target before each run for the same reason.
    EXPECT_NE(plain->branchTarget(), nullptr);

    RecordingTrial* none = world.trial(QStringLiteral("n"), QStringLiteral("/branch = [notrial] /branch = [trial.x]"));
    // Here notrial is a valid answer meaning no branch. The search ends there, and trial.x behind
    // it is not reached.
    EXPECT_EQ(none->branchTarget(), nullptr);

    // The list compared below must hold exactly the one message of this branch, so earlier ones
    // are dropped first. Outside a build the error reaches the recorder.
    world.recorder.clear();
    RecordingTrial* wrong = world.trial(QStringLiteral("w"), QStringLiteral("/branch = [block.bb]"));
    EXPECT_EQ(wrong->branchTarget(), nullptr);
    EXPECT_EQ(world.texts(DiagnosticMessage::ExecutionError),
              QStringList{QStringLiteral("Element 'block.bb' named by /branch 'block.bb' is not of a type this event can "
                                         "run.")});

    // A block branches to blocks, and noblock is its placeholder.
    Block* block = world.block(QStringLiteral("b2"), QStringLiteral("/branch = [noblock] /branch = [block.bb]"));
    // block.bb would be a fitting target for a block, so the null shows that noblock ended the
    // search before it.
    EXPECT_EQ(block->branchTarget(), nullptr);
}

TEST(EventConditions, SkipQuitAndStopListsAndOnlyQuitAsksTheParent)
{
    EventWorld world;
    RecordingTrial* quiet = world.trial(QStringLiteral("q"));
    EXPECT_FALSE(quiet->checkSkip());
    EXPECT_FALSE(quiet->checkQuit());
    EXPECT_FALSE(quiet->checkStop());
    EXPECT_EQ(quiet->branchTarget(), nullptr);

    // One true entry is enough: the first /skip is false and the second, 1 + 1 == 2, decides. A
    // list with only false entries, like /stop here, does not hold.
    RecordingTrial* trial = world.trial(QStringLiteral("t"), QStringLiteral("/skip = [false] /skip = [1 + 1 == 2] "
                                                                            "/stop = [false]"));
    EXPECT_TRUE(trial->checkSkip());
    EXPECT_FALSE(trial->checkStop());

    // The parent answers true to all three conditions, so whatever stays false on the child below
    // is not inherited. The child has no conditions of its own.
    Block* parent = world.block(QStringLiteral("b"), QStringLiteral("/quit = [true] /skip = [true] /stop = [true]"));
    quiet->setParentEvent(parent);
    EXPECT_TRUE(quiet->checkQuit());
    EXPECT_FALSE(quiet->checkSkip());
    EXPECT_FALSE(quiet->checkStop());
}

TEST(EventInheritance, SettingsComeFromTheNearestEventThatSetsThem)
{
    EventWorld world;
    Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/showmousecursor = false /datastreams = false "
                                                                 "/errormessage = true(errortext, 200)"));
    Block* block = world.block(QStringLiteral("b"), QStringLiteral("/response = free"));
    RecordingTrial* trial = world.trial(QStringLiteral("t"), QStringLiteral("/correctmessage = false"));
    Defaults* defaults = world.script->defaults;

    // Alone, a trial reads the defaults element, and the cursor setting is unset.
    EXPECT_EQ(trial->showMouseCursor(), -1);
    EXPECT_EQ(trial->dataStreamsSetting(), 0);
    // These checks compare addresses: the trial must hand out the very object of the defaults
    // element, not an equal one.
    EXPECT_EQ(trial->errorMessage(), &defaults->errorFeedback);
    EXPECT_EQ(trial->responseSettings(), defaults->response());

    // The chain is now trial, block, expt. The block sets only /response, so the cursor, the data
    // streams and the error message have to come from the expt two levels up.
    trial->setParentEvent(block);
    block->setParentEvent(expt);
    EXPECT_EQ(trial->showMouseCursor(), 0);
    EXPECT_EQ(trial->errorMessage(), expt->errorFeedback);
    // A /correctmessage of false still counts as set. The trial's own feedback object is returned
    // and the search does not go up to the parents.
    EXPECT_EQ(trial->correctMessage(), trial->correctFeedback);
    EXPECT_EQ(trial->responseSettings(), block->response);
    EXPECT_EQ(block->responseSettings()->mode, 3);
    EXPECT_EQ(trial->dataStreamsSetting(), expt->dataStreams);
}

TEST(EventTimeouts, TheSmallerRemainingTimeAndTheParentsTimeOut)
{
    EventWorld world;
    Block* block = world.block(QStringLiteral("b"), QStringLiteral("/timeout = 1000"));
    RecordingTrial* trial = world.trial(QStringLiteral("t"));
    // The smallest 64-bit value stands for no time-out at all, on the trial or above it, so it
    // cannot be mistaken for a time that has run out.
    EXPECT_EQ(trial->remainingTime(), std::numeric_limits<std::int64_t>::min());
    // Without a time-out the property still reads as a number, 0 of kind double, and not as the
    // marker value above.
    EXPECT_EQ(world.read(QStringLiteral("trial.t.timeout")).kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(world.read(QStringLiteral("trial.t.timeout")).toInt64(), 0);

    trial->setParentEvent(block);
    block->prepare();
    const std::int64_t now = Event::scriptClock();
    // One clock reading serves both start times, so the block is exactly 400 ms older than the
    // trial: 1000 - 400 leaves 600.
    block->startTime = now - 400;
    trial->startTime = now;
    // The block has 600 ms left, less what the machine took since; the trial has none of its own.
    EXPECT_LE(trial->remainingTime(), 600);
    // The lower bound is loose on purpose of the arithmetic: up to 540 ms may pass on a slow
    // machine before the check fails.
    EXPECT_GT(trial->remainingTime(), 60);
    EXPECT_FALSE(trial->isTimedOut());

    AttributeSetting setting;
    setting.id = AttributeId::timeout;
    // The blanks around the number must not matter to the parser. The trial's own 300 ms are then
    // less than the block's 600 and win.
    setting.value = QStringLiteral(" 300 ");
    trial->parseAttribute(setting);
    EXPECT_LE(trial->remainingTime(), 300);
    EXPECT_GT(trial->remainingTime(), 30);

    // The block's 1000 ms are now used up. The trial started only at now and has its own 300 ms,
    // but it counts as timed out through its parent.
    block->startTime = now - 1000;
    EXPECT_TRUE(block->isTimedOut());
    EXPECT_TRUE(trial->isTimedOut());
}

TEST(EventExpressions, BeginAndEndRunUpTheParentChainOnceEach)
{
    EventWorld world;
    // Builds an expression that adds one letter to values.order, which EventWorld defines as an
    // empty string. The final string is thus a log of what ran and in which order.
    const auto append = [](const char* text) {
        return QStringLiteral("[values.order = concat(values.order, \"%1\")]").arg(QLatin1String(text));
    };
    // Capital letters mark begin expressions and small ones end expressions. The expt sets no
    // /onblockend, so that event should log the block's letter alone.
    Expt* expt = world.expt(QStringLiteral("e"), QStringLiteral("/ontrialbegin = %1 /ontrialend = %2 "
                                                                 "/onblockbegin = %3 /onexptend = %4")
                                                     .arg(append("E"), append("e"), append("B"), append("x")));
    Block* block = world.block(QStringLiteral("b"), QStringLiteral("/ontrialbegin = %1 /ontrialend = %2 "
                                                                  "/onblockbegin = %3 /onblockend = %4")
                                                      .arg(append("K"), append("k"), append("L"), append("l")));
    RecordingTrial* trial = world.trial(QStringLiteral("t"), QStringLiteral("/ontrialbegin = %1 /ontrialend = %2")
                                                               .arg(append("T"), append("t")));
    trial->setParentEvent(block);
    block->setParentEvent(expt);

    // Each event runs on the element itself first and then up the chain, for begin and end alike:
    // T K E, t k e, then L B from the block, l, and x from the expt.
    trial->fireEvent(AttributeId::ontrialbegin);
    trial->fireEvent(AttributeId::ontrialend);
    block->fireEvent(AttributeId::onblockbegin);
    block->fireEvent(AttributeId::onblockend);
    expt->fireEvent(AttributeId::onexptend);
    EXPECT_EQ(world.evaluate(QStringLiteral("values.order")).toString(), QStringLiteral("TKEtkeLBlx"));
}

TEST(EventProperties, StatisticsCurrentAndTotalAndTheWritableSwitches)
{
    EventWorld world;
    RecordingTrial* trial = world.trial(QStringLiteral("t"));
    // Only the 200 ms trial is wrong: 3 of 4 correct is 75 percent. The mean takes in the wrong
    // one too, 1000 / 4 = 250.
    for (std::int64_t latency : {100, 200, 300, 400})
        trial->statistics->addTrial(latency, latency != 200, false);
    // The totals are a separate object with a single trial. A total correct count of 1, not 4,
    // shows that the current trials are not added in.
    trial->totalStatistics->addTrial(50, true, true);

    EXPECT_EQ(world.read(QStringLiteral("trial.t.correctcount")).toInt64(), 3);
    EXPECT_EQ(world.read(QStringLiteral("trial.t.errorcount")).toInt64(), 1);
    EXPECT_EQ(world.read(QStringLiteral("trial.t.percentcorrect")).toInt64(), 75);
    EXPECT_DOUBLE_EQ(world.read(QStringLiteral("trial.t.meanlatency")).toDouble(), 250.0);
    EXPECT_EQ(world.read(QStringLiteral("trial.t.totalcorrectcount")).toInt64(), 1);
    EXPECT_EQ(world.read(QStringLiteral("trial.t.totalpercentinwindow")).toInt64(), 100);

    EXPECT_TRUE(world.read(QStringLiteral("trial.t.recorddata")).toBool());
    world.evaluate(QStringLiteral("trial.t.recorddata = false"));
    EXPECT_FALSE(trial->recordData);
    world.evaluate(QStringLiteral("trial.t.showmousecursor = 1"));
    EXPECT_EQ(trial->showMouseCursorSetting, 1);
    // Writing the property leaves a time-out expression on the trial, and reading it back
    // evaluates to the number written.
    world.evaluate(QStringLiteral("trial.t.timeout = 2500"));
    ASSERT_NE(trial->timeoutExpression, nullptr);
    EXPECT_EQ(world.read(QStringLiteral("trial.t.timeout")).toInt64(), 2500);
}

TEST(EventCapture, SwitchesInheritAndPhotoCaptureIsRefusedWithAWarning)
{
    EventWorld world;
    RecordingTrial* trial = world.trial(QStringLiteral("t"), QStringLiteral("/photocapture = true"));
    EXPECT_EQ(EventWorld::messageTexts(trial), QStringList{QStringLiteral("Photo capture is not supported on this system.")});
    EXPECT_EQ(trial->messages.at(0).type(), DiagnosticMessage::ScriptWarning);
    // The warning does not discard the setting. It stays 1, and so the request at run time reports
    // failure instead of passing as switched off.
    EXPECT_EQ(trial->photoCaptureSetting, 1);
    EXPECT_FALSE(trial->capturePhoto());

    // Off everywhere: nothing to do, and that is success.
    RecordingTrial* off = world.trial(QStringLiteral("o"));
    EXPECT_TRUE(off->captureScreen());
    EXPECT_TRUE(off->capturePhoto());
    EXPECT_TRUE(off->startSoundCapture());
}

// Script::run with events of the test's own: what runs, in which order and with which numbers, how the
// abort flags end a run and what the log then says.

#include "ScriptRunTestSupport.h"

#include "runtime/events/Event.h"
#include "runtime/events/GroupAssignment.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/RunDevices.h"
#include "runtime/stimuli/Stimulus.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vortelan;

namespace {

using Action = std::function<void(Script&)>;

// An event that only says it ran, with its arguments, does what the test asks and answers as told.
class ScriptedEvent : public Event
{
public:
    // The log is kept by reference and comes last among the arguments, because RunFixture::add
    // puts its own list there. The list must outlive the event.
    ScriptedEvent(const QString& name, int type, QStringList& log) : Event(name, QString(), type), m_log(log) {}

    bool run(int first, int second) override
    {
        // The line is written before the action runs, so an event that raises an abort flag still
        // shows up as run. A block b1 run with 1 and 0 gives "b1 1 0".
        m_log << QStringLiteral("%1 %2 %3").arg(name()).arg(first).arg(second);
        // An empty std::function throws when called, so an event without an action skips this
        // step.
        if (action)
            action(*currentScript);
        // std::exchange empties branchTo while handing the target over, so an event that runs a
        // second time in name order does not branch again.
        if (branchTo)
            cachedBranchTarget = std::exchange(branchTo, nullptr);
        return result;
    }

    Action action;
    bool result = true;
    // Set as the event's branch target when it runs; taken once.
    Element* branchTo = nullptr;

private:
    QStringList& m_log;
};

// An expt of the test with the groups it serves.
class ScriptedExpt : public ScriptedEvent, public IGroupAssigned
{
public:
    ScriptedExpt(const QString& name, QStringList& log) : ScriptedEvent(name, ElementType::expt, log) {}
    // Hands out the member itself, so a test can set groups after making the expt and the run sees
    // the change.
    SubjectGroups& subjectGroups() override { return groups; }
    SubjectGroups groups;
};

class ScriptedStimulus : public Stimulus
{
public:
    // Takes the log last, as RunFixture::add requires. The stimulus receives only a block number,
    // so its lines have two fields, such as "a 1".
    ScriptedStimulus(const QString& name, QStringList& log) : Stimulus(name, QString(), ElementType::text), m_log(log) {}
    bool isDefined() const override { return true; }
    bool run(int blockNumber) override
    {
        m_log << QStringLiteral("%1 %2").arg(name()).arg(blockNumber);
        if (action)
            action(*currentScript);
        return true;
    }
    Action action;

private:
    QStringList& m_log;
};

// A built script of nothing runnable, which the test then gives events of its own before it runs.
class RunFixture
{
public:
    // The subject id is passed to load as text. It decides which expts run when their groups go by
    // subject number.
    explicit RunFixture(const QString& subjectId = QStringLiteral("1"))
    {
        scriptrun::ensureSplashPicture();
        // A Logger that already exists is used as it is. One made here belongs to the fixture and
        // goes only after the destructor's body has shut the Script down.
        if (!Logger::instance())
            m_logger = std::make_unique<Logger>();
        const QString path = m_folder.write(QStringLiteral("run.vtx"), "<values>\n/v = 1\n</values>\n");
        QString text;
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed read or load is recorded and construction goes on.
        EXPECT_TRUE(readScriptFile(text, path, QString(), QString(), QString()));
        script = std::make_unique<Script>();
        EXPECT_TRUE(script->load(path, path, text, QStringLiteral("1"), subjectId, QString(), QString()));
    }

    ~RunFixture()
    {
        // The order matters: shut down, destroy the Script, then delete the Manager. Members die
        // in reverse order of declaration, so without the reset here the list ran would be gone
        // before the Script.
        if (script)
            script->shutdown();
        script.reset();
        // Deleting a null instance does nothing, so this also holds when no Manager was made. The
        // next fixture then does not meet the Manager of this one.
        delete Manager::instance();
    }

    template <typename T, typename... Args>
    T* add(Args&&... args)
    {
        // The list ran is appended to the caller's arguments, so an element class used here must
        // take a QStringList& last. Constructing the element is enough for the run to find it; the
        // caller gets a plain pointer for further settings and does not delete it.
        return new T(std::forward<Args>(args)..., ran);
    }

    bool run()
    {
        // The log's size before the run marks where its lines begin, which leaves out what loading
        // or earlier fixtures wrote. The recorder likewise starts only now, after the load.
        const qint64 offset = scriptrun::logBytes().size();
        testsupport::MessageRecorder recorder;
        const bool result = script->run();
        messages = recorder.texts();
        log = scriptrun::logTexts(offset);
        return result;
    }

    QStringList outcome() const { return scriptrun::outcomeLines(log); }

    std::unique_ptr<Script> script;
    // The events hold references to this list and append to it as they run, so its order is the
    // order of the run.
    QStringList ran;
    QStringList messages;
    QStringList log;

private:
    ScriptFolder m_folder;
    std::unique_ptr<Logger> m_logger;
};

using scriptrun::starting;
// This line also closes a run that ended by a quit or a skip; only an abort or a failure replaces
// it.
const QString completed = QStringLiteral("Script completed successfully.");

} // namespace

// Each block makes a fixture of its own and drops one more kind from the front: expts win over
// blocks, blocks over trials, trials over stimuli. The elements are added out of name order, so
// the expected order cannot come from the order of creation.
TEST(ScriptRun, OnlyTheFirstKindPresentRunsEachInNameOrder)
{
    {
        RunFixture f;
        f.add<ScriptedExpt>(QStringLiteral("zeta"));
        f.add<ScriptedExpt>(QStringLiteral("Alpha"));
        f.add<ScriptedEvent>(QStringLiteral("b1"), int(ElementType::block));
        f.add<ScriptedEvent>(QStringLiteral("t1"), int(ElementType::trial));
        EXPECT_TRUE(f.run());
        // Both expts get 1 and 0: unlike the blocks below, expts are not counted up. The block and
        // the trial leave no line.
        EXPECT_EQ(f.ran, (QStringList{QStringLiteral("Alpha 1 0"), QStringLiteral("zeta 1 0")}));
        EXPECT_EQ(f.outcome(), (QStringList{starting, completed}));
    }
    {
        RunFixture f;
        f.add<ScriptedEvent>(QStringLiteral("second"), int(ElementType::block));
        f.add<ScriptedEvent>(QStringLiteral("first"), int(ElementType::block));
        f.add<ScriptedEvent>(QStringLiteral("t1"), int(ElementType::trial));
        EXPECT_TRUE(f.run());
        // Blocks are numbered from 1 over the blocks run.
        EXPECT_EQ(f.ran, (QStringList{QStringLiteral("first 1 0"), QStringLiteral("second 2 0")}));
        // The Script keeps the number of the last block after the run, here 2 for two blocks.
        EXPECT_EQ(f.script->blockNumber, 2);
    }
    {
        RunFixture f;
        f.add<ScriptedEvent>(QStringLiteral("t2"), int(ElementType::trial));
        f.add<ScriptedEvent>(QStringLiteral("T1"), int(ElementType::trial));
        f.add<ScriptedStimulus>(QStringLiteral("s"));
        EXPECT_TRUE(f.run());
        // For trials the first number is the block, which stays 1, and the second counts the
        // trials from 1. The stimulus s does not run by itself once there are trials.
        EXPECT_EQ(f.ran, (QStringList{QStringLiteral("T1 1 1"), QStringLiteral("t2 1 2")}));
    }
    {
        RunFixture f;
        f.add<ScriptedStimulus>(QStringLiteral("b"));
        f.add<ScriptedStimulus>(QStringLiteral("a"));
        EXPECT_TRUE(f.run());
        // With nothing but stimuli, each one is run with block number 1.
        EXPECT_EQ(f.ran, (QStringList{QStringLiteral("a 1"), QStringLiteral("b 1")}));
    }
    {
        // Only the hidden events: nothing runs, and the run completes.
        RunFixture f;
        EXPECT_TRUE(f.run());
        EXPECT_TRUE(f.ran.isEmpty());
        EXPECT_EQ(f.outcome(), (QStringList{starting, completed}));
    }
}

TEST(ScriptRun, AbortFlagsEndTheRunAndAreLogged)
{
    using Flag = bool Script::AbortFlags::*;
    // Each row raises one flag in the first of two events of the same kind and says whether the
    // second still runs, which line names the flag, and what run returns.
    const struct
    {
        int kind;
        Flag flag;
        bool secondRuns;
        // Empty for abort, which has no "Script had" line of its own and shows only in the closing
        // line.
        QString line;
        bool result;
    } cases[] = {
        {ElementType::trial, &Script::AbortFlags::experimentQuit, false, QStringLiteral("Script had Experiment Quit."), true},
        {ElementType::trial, &Script::AbortFlags::blockQuit, false, QStringLiteral("Script had Block Quit."), true},
        {ElementType::trial, &Script::AbortFlags::skip, false, QStringLiteral("Script had Skip."), true},
        {ElementType::trial, &Script::AbortFlags::trialQuit, true, QStringLiteral("Script had Trial Quit."), true},
        {ElementType::trial, &Script::AbortFlags::abort, false, QString(), false},
        // A block run clears its own block-quit flag; the Script's loop of blocks does not stop for it.
        {ElementType::block, &Script::AbortFlags::blockQuit, true, QStringLiteral("Script had Block Quit."), true},
        {ElementType::block, &Script::AbortFlags::experimentQuit, false, QStringLiteral("Script had Experiment Quit."), true},
        {ElementType::expt, &Script::AbortFlags::skip, false, QStringLiteral("Script had Skip."), true},
        {ElementType::expt, &Script::AbortFlags::abort, false, QString(), false},
    };
    for (const auto& c : cases) {
        RunFixture f;
        // Expts need ScriptedExpt because it carries the groups. The conditional converts its
        // pointer to ScriptedEvent*, so the action is set the same way for each kind.
        auto* first = c.kind == ElementType::expt ? f.add<ScriptedExpt>(QStringLiteral("a"))
                                                  : f.add<ScriptedEvent>(QStringLiteral("a"), c.kind);
        if (c.kind == ElementType::expt)
            f.add<ScriptedExpt>(QStringLiteral("b"));
        else
            f.add<ScriptedEvent>(QStringLiteral("b"), c.kind);
        // The member pointer c.flag picks the flag of this row. Capturing c by reference is
        // enough, since the run ends within this turn of the loop.
        first->action = [&c](Script& script) { script.abortFlags.*c.flag = true; };
        const bool result = f.run();
        EXPECT_EQ(result, c.result) << c.kind << " " << c.line.toStdString();
        // The first event logs itself before it raises the flag, so a size of 1 means that the
        // second was held back.
        EXPECT_EQ(f.ran.size(), c.secondRuns ? 2 : 1) << c.kind << " " << c.line.toStdString();
        // The expected lines are built from the row: blockQuit gives the start, "Script had Block
        // Quit." and the completed line; abort gives the start and "Script aborted!".
        QStringList expected{starting};
        if (!c.line.isEmpty())
            expected << c.line;
        expected << (c.result ? completed : QStringLiteral("Script aborted!"));
        EXPECT_EQ(f.outcome(), expected) << c.kind;
    }
}

TEST(ScriptRun, EveryRaisedFlagIsLoggedInItsOrder)
{
    RunFixture f;
    // The flags are raised in a different order from the one in which they are logged, so the
    // log's order is shown not to follow the order of raising.
    f.add<ScriptedEvent>(QStringLiteral("t"), int(ElementType::trial))->action = [](Script& script) {
        script.abortFlags.trialQuit = true;
        script.abortFlags.blockQuit = true;
        script.abortFlags.experimentQuit = true;
        script.abortFlags.skip = true;
        script.abortFlags.abort = true;
    };
    // With all flags up, abort decides the result and the closing line, while the others still get
    // their lines.
    EXPECT_FALSE(f.run());
    EXPECT_EQ(f.outcome(), (QStringList{starting, QStringLiteral("Script had Skip."),
                                        QStringLiteral("Script had Experiment Quit."), QStringLiteral("Script had Block Quit."),
                                        QStringLiteral("Script had Trial Quit."), QStringLiteral("Script aborted!")}));
}

TEST(ScriptRun, AFailedEventRunIsReportedAndTheRunGoesOn)
{
    RunFixture f;
    // Name order puts the failing trial first, so the second entry in ran proves that the run went
    // on past the failure.
    f.add<ScriptedEvent>(QStringLiteral("a"), int(ElementType::trial))->result = false;
    f.add<ScriptedEvent>(QStringLiteral("b"), int(ElementType::trial));
    EXPECT_FALSE(f.run());
    EXPECT_EQ(f.ran.size(), 2);
    // QStringList::contains compares whole strings, so the expected text must match to the last
    // character, including the blank at its end.
    EXPECT_TRUE(f.messages.contains(
        QStringLiteral("Vortelan Error: pTrial->run(1, ++trialNum) failed, Line 2261, File Script. ")))
        << f.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f.outcome(), (QStringList{starting, QStringLiteral("Script failed!")}));
}

TEST(ScriptRun, AnErrorCountedDuringTheRunFailsIt)
{
    RunFixture f;
    // The event itself returns true and raises no abort flag, so the failure comes from the error
    // that its action reports and counts.
    f.add<ScriptedEvent>(QStringLiteral("a"), int(ElementType::trial))->action = [](Script& script) {
        script.scriptError(QStringLiteral("Something went wrong."));
        ++script.errorCount;
    };
    EXPECT_FALSE(f.run());
    EXPECT_EQ(f.outcome(), (QStringList{starting, QStringLiteral("Script failed!")}));
}

TEST(ScriptRun, ASkippedTrialIsNotCounted)
{
    RunFixture f;
    auto* skipped = f.add<ScriptedEvent>(QStringLiteral("a"), int(ElementType::trial));
    f.add<ScriptedEvent>(QStringLiteral("b"), int(ElementType::trial));
    Expression* always = nullptr;
    skipped->parseExpression(QStringLiteral("[true]"), always);
    // Stops the test before a null expression could be put into the skip list.
    ASSERT_NE(always, nullptr);
    skipped->skipExpressions.append(always);
    EXPECT_TRUE(f.run());
    // Trial a comes first by name but is skipped without using up a number, so b runs as trial 1
    // and not as trial 2.
    EXPECT_EQ(f.ran, QStringList{QStringLiteral("b 1 1")});
}

TEST(ScriptRun, ExptsRunForTheirGroupsAndFollowTheirBranches)
{
    const struct
    {
        const char* subject;
        QStringList ran;
    } cases[] = {
        {"3", {QStringLiteral("first 1 0")}},
        {"4", {QStringLiteral("second 1 0")}},
    };
    for (const auto& c : cases) {
        RunFixture f(QString::fromLatin1(c.subject));
        auto* first = f.add<ScriptedExpt>(QStringLiteral("first"));
        // With two groups by subject number, subject 3 falls into group 1 and subject 4 into group
        // 2, so exactly one of the two expts runs for each case.
        first->groups = SubjectGroups{2, {1}, SubjectGroups::SubjectNumber, 0};
        auto* second = f.add<ScriptedExpt>(QStringLiteral("second"));
        second->groups = SubjectGroups{2, {2}, SubjectGroups::SubjectNumber, 0};
        EXPECT_TRUE(f.run());
        EXPECT_EQ(f.ran, c.ran) << c.subject;
    }

    // A chain of branches runs inside the position of the expt that began it; then name order resumes.
    RunFixture f;
    auto* a = f.add<ScriptedExpt>(QStringLiteral("a"));
    f.add<ScriptedExpt>(QStringLiteral("b"));
    auto* c = f.add<ScriptedExpt>(QStringLiteral("c"));
    auto* d = f.add<ScriptedExpt>(QStringLiteral("d"));
    // The targets are set after all four expts exist, since a branch may point to one made later.
    a->branchTo = d;
    d->branchTo = c;
    EXPECT_TRUE(f.run());
    // a leads to d and d to c, where the chain ends. Then b, c and d run in name order; this time
    // d does not branch, because its target was taken on its first run.
    EXPECT_EQ(f.ran, (QStringList{QStringLiteral("a 1 0"), QStringLiteral("d 1 0"), QStringLiteral("c 1 0"),
                                  QStringLiteral("b 1 0"), QStringLiteral("c 1 0"), QStringLiteral("d 1 0")}));
}

TEST(ScriptRun, AStimulusOnlyRunStopsAtAQuit)
{
    // The hot key sets the flag while the first stimulus shows; the second one does not run.
    RunFixture f;
    f.add<ScriptedStimulus>(QStringLiteral("a"))->action = [](Script& script) {
        script.abortFlags.experimentQuit = true;
    };
    f.add<ScriptedStimulus>(QStringLiteral("b"));
    EXPECT_TRUE(f.run());
    EXPECT_EQ(f.ran, QStringList{QStringLiteral("a 1")});
    // A quit is no failure: the run returns true and the completed line follows the quit line.
    EXPECT_EQ(f.outcome(), (QStringList{starting, QStringLiteral("Script had Experiment Quit."), completed}));
}

TEST(ScriptRun, DevicesThatCannotBePreparedFailTheRun)
{
    // A run window that cannot be made: the Manager's prepare fails, nothing runs.
    class NoRunWindow : public scriptrun::ForwardingRunDevices
    {
    public:
        explicit NoRunWindow(std::unique_ptr<RunDevices> real) : ForwardingRunDevices(std::move(real)) {}
        RunWindow* runWindow() const override { return nullptr; }
        bool createRunWindow() override { return false; }
        // Deleting and showing are cut off too, so none of the window calls reaches the real
        // devices while this object is installed.
        void deleteRunWindow() override {}
        void showInterstitialWindow() override {}
    };

    RunFixture f;
    f.add<ScriptedEvent>(QStringLiteral("t"), int(ElementType::trial));
    // The inner install runs first and gives up the devices in place, which the new object then
    // owns and forwards its other calls to.
    RunDevices::install(std::make_unique<NoRunWindow>(RunDevices::install(nullptr)));
    // The result is kept so that the substitute can be taken out before the checks, and before the
    // fixture shuts the Script down.
    const bool result = f.run();
    RunDevices::install(nullptr);
    EXPECT_FALSE(result);
    EXPECT_TRUE(f.ran.isEmpty());
    EXPECT_TRUE(f.messages.contains(
        QStringLiteral("The run's devices could not be made ready: the run does not start.")))
        << f.messages.join(QLatin1Char('|')).toStdString();
    // The starting line is logged even though preparing the devices fails, and the run closes as
    // failed, not as aborted.
    EXPECT_EQ(f.outcome(), (QStringList{starting, QStringLiteral("Script failed!")}));
}

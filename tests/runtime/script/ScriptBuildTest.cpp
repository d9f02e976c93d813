/*
 * Builds small scripts and compares what comes out: the posted diagnostic lines, the order in
 * which elements are parsed, and the state left in Script. Some tests write a file through
 * ScriptFolder, run Build over it and read build.lines and build.script. Others drive a Script by
 * hand through setScriptPaths, load, build or validate, with a MessageRecorder catching what is
 * posted. Batch scripts go through a small Batch subclass, whose maker must be installed before
 * the script is built. The maker and the run devices outlive a single test, so a test that changes
 * them puts them back before it ends.
 */
#include "runtime/events/Batch.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/input/Manager.h"
#include "runtime/base/Path.h"
#include "runtime/script/PlaceholderElement.h"
#include "runtime/input/RunDevices.h"

#include "BuildTestSupport.h"
#include "runtime/display/TestGraphics.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// Picks out the lines that open an element's block. They have two empty fields after "Text", so
// section() from field 3 returns the rest: "Text\t\t\t<trial a> " gives "<trial a> ". The trailing
// space stays, and the expected lists must carry it too.
QStringList headers(const QStringList& lines)
{
    QStringList found;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("Text\t\t\t<")))
            found << line.section(QLatin1Char('\t'), 3);
    }
    return found;
}

// A batch whose settings the test gives, as the batch class will read them from its definition.
class TestBatch : public Batch
{
public:
    // The name is passed on when the block has one; the default constructor below serves blocks
    // without a name.
    explicit TestBatch(const QString& name) : Batch(name) {}
    TestBatch() = default;

    void parse() override
    {
        // Must come before definitions().last(), which needs at least one definition.
        if (!isDefined())
            return;
        // The settings are written as "groups n g1 g2 ..." and "file path" lines, and "error" fails.
        for (const QString& line : definitions().last().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // simplified() trims the line and folds runs of blanks, so the split yields no empty
            // words: "groups 2 1" becomes "groups", "2", "1".
            const QStringList words = line.simplified().split(QLatin1Char(' '));
            if (words.first() == QLatin1String("groups")) {
                // "groups 2 1" sets a count of 2 and serves group 1 alone. value(1) gives an empty
                // string when the count is missing, which toInt() turns into 0.
                subjectGroups().groupCount = words.value(1).toInt();
                for (int i = 2; i < words.size(); ++i)
                    subjectGroups().groups << words.at(i).toInt();
            } else if (words.first() == QLatin1String("file")) {
                QString path;
                // Relative names resolve against the folder of the script being read, so parse()
                // needs currentScript to be set.
                resolvePath(words.value(1), currentScript->currentFile.folder, path);
                scriptFiles << ScriptFile{path, path};
            } else if (words.first() == QLatin1String("error")) {
                // The error does not end the loop; later lines of the same batch are still read.
                scriptError(QStringLiteral("The batch fails."));
            }
        }
    }
};

// An empty name has to take the default constructor instead of becoming a batch named "". The
// tests below see unnamed blocks as "1", "2" and so on.
Batch* makeTestBatch(const QString& name)
{
    return name.isEmpty() ? new TestBatch : new TestBatch(name);
}

// Installs the maker for the life of the scope, so it is declared ahead of the script that needs
// it. The destructor sets null, not an earlier maker, which means that scopes must not be nested.
class BatchMakerScope
{
public:
    BatchMakerScope() { Batch::setMaker(&makeTestBatch); }
    ~BatchMakerScope() { Batch::setMaker(nullptr); }
};

// Keeps the order of the list, since the tests compare order as well as content.
QStringList batchNames(const QList<Batch*>& batches)
{
    QStringList names;
    for (const Batch* batch : batches)
        names << batch->name();
    return names;
}

} // namespace

TEST(ScriptBuild, BlocksFollowTheOrderOfDefinitionInEveryKindOfMap)
{
    ScriptFolder folder;
    QByteArray text;
    QStringList expected;
    // Lists and counters sit in hash maps, trials in a map by name; neither order may show.
    const char* names[] = {"zeta", "alpha", "mu", "beta", "omega", "kappa", "delta", "iota", "eta", "pi"};
    int i = 0;
    for (const char* name : names) {
        // The types rotate with the index: zeta is a list, alpha a counter, mu a trial, beta a
        // list again. Neighbours in the script therefore land in different maps, and grouping by
        // type would show at once in the headers.
        const char* type = i % 3 == 0 ? "list" : (i % 3 == 1 ? "counter" : "trial");
        text += QByteArray("<") + type + " " + name + ">\n</" + type + ">\n";
        expected << QStringLiteral("<%1 %2> ").arg(QLatin1String(type), QLatin1String(name));
        ++i;
    }
    Build build(folder.write(QStringLiteral("order.vtx"), text));
    EXPECT_EQ(headers(build.lines), expected);
    // Each block holds its own element's messages.
    const int header = build.lines.indexOf(QStringLiteral("Text\t\t\t<counter alpha> "));
    ASSERT_GE(header, 0);
    // value() returns an empty string past the end, so a block without messages at the end of the
    // output fails the comparison instead of reading out of range.
    EXPECT_EQ(build.lines.value(header + 1),
              QStringLiteral("ScriptError\tcounter.alpha\tselect\tMandatory attribute is not defined."));
}

namespace {

// Shared by all ParseRecorder objects and kept for the whole run of the program, so a test has to
// clear it before the build it wants to observe.
QStringList& parseOrder()
{
    static QStringList order;
    return order;
}

// Says when it is parsed.
class ParseRecorder : public PlaceholderElement
{
public:
    ParseRecorder(const QString& name, int type) : PlaceholderElement(name, QString(), type) {}
    void parse() override { parseOrder() << qualifiedName(); }
};

} // namespace

TEST(ScriptBuild, HashGroupsAreParsedInTheOrderOfDefinitionAndMapsByName)
{
    Script script;
    script.createBuiltInElements();
    const struct {
        const char* name;
        int type;
    } definitions[] = {
        {"b", ElementType::trial}, {"z", ElementType::list},    {"a", ElementType::trial},
        {"m", ElementType::counter}, {"a", ElementType::list}, {"p", ElementType::item},
    };
    // Each element gets the same body and the same offset 0, so text positions cannot tell the
    // definitions apart; only the order of the findCloseTag calls can.
    const QString body = QStringLiteral("x</y>");
    for (const auto& d : definitions) {
        // The pointer is not handed to a container here. Constructing the element is enough for
        // the script to know it, as "aux" below shows: it is parsed although nothing but its
        // constructor has run. The Script must therefore exist first.
        auto* element = new ParseRecorder(QString::fromLatin1(d.name), d.type);
        script.findCloseTag(element, body, 0, d.type, element->name());
    }
    // An element without a definition comes after the defined ones of its group.
    new ParseRecorder(QStringLiteral("aux"), ElementType::list);

    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("empty.vtx"), "Commentary only.\n");
    // The built text holds no elements, so what is recorded from here on comes from the elements
    // made by hand above.
    parseOrder().clear();
    testsupport::MessageRecorder recorder;
    script.build(path, path, QStringLiteral("Commentary only.\n"));
    // Lists and counters form one sequence in the order of definition: z, m, a. The trials were
    // defined as b, then a, but come out by name, and after the other groups although trial b was
    // defined first of all.
    EXPECT_EQ(parseOrder(), (QStringList{QStringLiteral("list.z"), QStringLiteral("counter.m"), QStringLiteral("list.a"),
                                         QStringLiteral("list.aux"), QStringLiteral("item.p"), QStringLiteral("trial.a"),
                                         QStringLiteral("trial.b")}));
}

TEST(ScriptBuild, TheBuildPostsItsStepsAndCountsEveryError)
{
    ScriptFolder folder;
    // Holds three faults: a second trial whose name differs only in case, a trial that can wait
    // for no response without a timeout, and a likert without its close tag.
    const QString path = folder.write(QStringLiteral("steps.vtx"), "<trial a>\n</trial>\n<trial A>\n</trial>\n<likert>\n");
    Build build(path);
    EXPECT_FALSE(build.result);
    const QStringList bold = build.lines.filter(QRegularExpression(QStringLiteral("^ScriptBold")));
    EXPECT_EQ(bold, (QStringList{
                        QStringLiteral("ScriptBold\t\t\tChecking system capabilities... "),
                        QStringLiteral("ScriptBold\t\t\tBuilding Experiment... "),
                        QStringLiteral("ScriptBold\t\t\tExtracting elements from %1... ").arg(path),
                        QStringLiteral("ScriptBold\t\t\tParsing elements... "),
                        QStringLiteral("ScriptBold\t\t\tResults... "),
                    }));
    const int parsing = build.lines.indexOf(QStringLiteral("ScriptBold\t\t\tParsing elements... "));
    // Everything after the parsing step is compared, so an extra line fails too. The duplicate is
    // reported ahead of the blocks and gets no block of its own; the other two errors stand under
    // their element's header.
    EXPECT_EQ(build.lines.mid(parsing + 1),
              (QStringList{QStringLiteral("ScriptError\t\t\t <trial A> is defined more than once. "),
                           QStringLiteral("Text\t\t\t<trial a> "),
                           QStringLiteral("ScriptError\ttrial.a\t\t'No response' can not be specified unless the trial has a timeout."),
                           QStringLiteral("Text\t\t\t<likert> "),
                           QStringLiteral("ScriptError\tlikert\t\t<likert> missing close tag."),
                           QStringLiteral("ScriptBold\t\t\tResults... ")}));
    // One for each ScriptError line above. The building flag must be down again even though the
    // build failed.
    EXPECT_EQ(build.script->errorCount, 3);
    EXPECT_FALSE(build.script->isBuilding);
}

TEST(ScriptBuild, ARunningScriptIsNotEnteredAgain)
{
    ScriptFolder folder;
    const QString path = folder.write(QStringLiteral("Batch.vtx"), "text");
    // Differs from the first name only in case, so the test needs a file system that keeps the two
    // files apart.
    const QString variant = folder.write(QStringLiteral("BATCH.vtx"), "text");
    ASSERT_TRUE(QFile::link(path, folder.path(QStringLiteral("link.vtx"))));

    // Stays alive to the end of the test, and with it the entry that the inner script runs into.
    Script outer;
    ASSERT_TRUE(outer.setScriptPaths(path, path));
    EXPECT_EQ(outer.scriptFileName, QStringLiteral("Batch.vtx"));
    EXPECT_EQ(outer.currentFile.folder, folder.root() + QLatin1Char('/'));
    {
        testsupport::MessageRecorder recorder;
        Script inner;
        // Three spellings of one file: its own path, a link to it, and a detour through a parent
        // folder. All must lead to the same running-script key, or a batch could enter itself
        // under another name.
        for (const QString& again : {path, folder.path(QStringLiteral("link.vtx")),
                                     folder.path(QStringLiteral("sub/../Batch.vtx"))}) {
            EXPECT_FALSE(inner.setScriptPaths(again, again)) << again.toStdString();
        }
        // One message for each refusal. The first was made with the plain path, which is why the
        // text below can be compared with it.
        ASSERT_EQ(recorder.texts().size(), 3);
        EXPECT_EQ(recorder.messages().front().typeName(), QStringLiteral("ExecutionError"));
        EXPECT_EQ(recorder.texts().first(),
                  QStringLiteral("Vortelan Error: Re-entering batch file '%1', Line 1441, File Script. ").arg(path));
        // A refused Script made no entry of its own, so the running one keeps its entry.
        EXPECT_TRUE(inner.runningScriptEntry.isEmpty());
        // A refusal does not spoil the Script: the same object accepts another path afterwards.
        // The name in capitals counts as a different file, so keys respect case.
        EXPECT_TRUE(inner.setScriptPaths(variant, variant));
    }
    // Checked after the inner script is destroyed, to show that its cleanup removes its own entry
    // and leaves the outer one.
    EXPECT_TRUE(runningScripts.contains(runningScriptKey(path)));
}

TEST(ScriptBuild, LoadChecksTheFinishPageAndNeedsPathAndText)
{
    testsupport::MessageRecorder recorder;
    // Takes the installed devices out and keeps them, so that the end of the test can put them
    // back.
    auto previous = RunDevices::install(nullptr);
    Script script;
    // The finish page is refused even though path and text are given. It is stored all the same,
    // and the input manager exists after the failed load.
    EXPECT_FALSE(script.load(QStringLiteral("/x/a.vtx"), QStringLiteral("/x/a.vtx"), QStringLiteral("text"),
                             QString(), QString(), QString(), QStringLiteral("HTTP://x")));
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("The specified finish page HTTP://x is invalid.")});
    EXPECT_EQ(script.finishPage, QStringLiteral("HTTP://x"));
    ASSERT_NE(Manager::instance(), nullptr);

    recorder.clear();
    new TestGraphics;
    // Path missing, text present. The load fails without a message, as the single text expected
    // further down proves, but the group and subject ids have already been stored.
    EXPECT_FALSE(script.load(QString(), QString(), QStringLiteral("text"), QStringLiteral("1"), QStringLiteral("2"),
                             QString(), QStringLiteral("https://x")));
    EXPECT_EQ(script.groupId, QStringLiteral("1"));
    EXPECT_EQ(script.subjectId, QStringLiteral("2"));
    EXPECT_FALSE(script.load(QStringLiteral("/x/a.vtx"), QString(), QString(), QString(), QString(), QString(),
                             QString()));
    // An empty text is said: a run of it would otherwise end without a word.
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("The script '/x/a.vtx' is empty: there is nothing to run.")});
    // The manager goes first, and only then do the earlier devices return.
    delete Manager::instance();
    RunDevices::install(std::move(previous));
}

TEST(ScriptBuild, ABatchScriptMakesOnlyItsBatchesAndPostsEachOnce)
{
    BatchMakerScope batches;
    ScriptFolder folder;
    // Covers a named batch, unnamed ones with and without groups, a repeated name, and two other
    // element types. Numbering counts just the unnamed batches: the block after "first" becomes
    // "1", and the last becomes "2" despite the repeated "first" in between.
    const QString path = folder.write(QStringLiteral("batch.vtx"),
                                      "<batch first>\ngroups 2 1\n</batch>\n<batch>\ngroups 2 2\n</batch>\n"
                                      "<batch first>\n</batch>\n<trial t>\n</trial>\n<values>\n</values>\n"
                                      "<batch>\n</batch>\n");
    Build build(path);
    EXPECT_TRUE(build.script->isBatchScript);
    EXPECT_EQ(batchNames(build.script->batches), (QStringList{QStringLiteral("first"), QStringLiteral("1"),
                                                              QStringLiteral("2")}));
    // In a batch script the trial is skipped while the values element is still made.
    EXPECT_FALSE(build.script->trialMap.contains(QStringLiteral("t")));
    EXPECT_NE(build.script->elementLookup.value(QStringLiteral("values")), nullptr);
    // Each batch block once, in the order of the script.
    EXPECT_EQ(headers(build.lines),
              (QStringList{QStringLiteral("<batch first> "), QStringLiteral("<batch 1> "), QStringLiteral("<batch 2> "),
                           QStringLiteral("<values> ")}));
    EXPECT_TRUE(build.lines.contains(QStringLiteral("ScriptError\t\t\t <batch first> is defined more than once. ")));
    // No group id: the batches with groups get none; the one without serves every group.
    EXPECT_EQ(batchNames(build.script->runList), QStringList{QStringLiteral("2")});
}

TEST(ScriptBuild, BatchesAreSelectedByGroupUntilAnErrorIsCounted)
{
    BatchMakerScope batches;
    ScriptFolder folder;
    const QString text = QStringLiteral("<batch one>\ngroups 2 1\n</batch>\n<batch two>\ngroups 2 2\n</batch>\n"
                                        "<batch all>\n</batch>\n");
    const QString path = folder.write(QStringLiteral("batch.vtx"), text.toUtf8());
    // Batch two has a group count of 2. Group 1 is assigned 1, which batch one serves. Group 4
    // counts round 1, 2, 1, 2 and is assigned 2, which batch two serves. "x" is no number and is
    // assigned 0, leaving just the batch without groups.
    const struct {
        const char* group;
        int assigned; // to batch two
        QStringList selected;
    } cases[] = {
        {"1", 1, {QStringLiteral("one"), QStringLiteral("all")}},
        {"4", 2, {QStringLiteral("two"), QStringLiteral("all")}},
        {"x", 0, {QStringLiteral("all")}},
    };
    for (const auto& c : cases) {
        testsupport::MessageRecorder recorder;
        Script script;
        // Must be set before build(), which fills runList from it.
        script.groupId = QString::fromLatin1(c.group);
        script.createBuiltInElements();
        script.build(path, path, text);
        EXPECT_EQ(batchNames(script.runList), c.selected) << c.group;
        // Index 1 is batch two. Its assignment is worked out even when the batch is not selected.
        EXPECT_EQ(script.batches.at(1)->subjectGroups().assignedGroup, c.assigned) << c.group;
    }

    // An error in any batch fails the build; no batch after it is selected.
    const QString failing = QStringLiteral("<batch one>\n</batch>\n<batch two>\nerror\n</batch>\n<batch three>\n</batch>\n");
    Script script;
    script.createBuiltInElements();
    // No failing.vtx is written: build() works on the text it is given, and the path serves as the
    // script's name and place.
    EXPECT_FALSE(script.build(folder.path(QStringLiteral("failing.vtx")), folder.path(QStringLiteral("failing.vtx")),
                              failing));
    // Batch one was selected before the error was counted, so it stays in the list; batch three is
    // free of errors and is still left out.
    EXPECT_EQ(batchNames(script.runList), QStringList{QStringLiteral("one")});
    EXPECT_EQ(script.errorCount, 1);
}

TEST(ScriptBuild, ValidatingABatchValidatesEveryFileOfEveryBatch)
{
    BatchMakerScope batches;
    auto previous = RunDevices::install(nullptr);
    new TestGraphics;
    ScriptFolder folder;
    folder.write(QStringLiteral("good.vtx"), "Commentary only.\n");
    folder.write(QStringLiteral("bad.vtx"), "<trial x>\n</trial>\n<trial x>\n</trial>\n");
    const QString batch = folder.write(QStringLiteral("batch.vtx"),
                                       "<batch a>\ngroups 2 1\nfile good.vtx\n</batch>\n"
                                       "<batch b>\ngroups 2 2\nfile bad.vtx\nfile missing.vtx\nfile batch.vtx\n</batch>\n");
    testsupport::MessageRecorder recorder;
    bool result = true;
    {
        // The inner block destroys the script before the check that no running entries are left,
        // which is why result is declared outside it.
        Script script;
        QString text;
        ASSERT_TRUE(readScriptFile(text, batch, QString(), QString(), QString()));
        result = script.validate(batch, text, QStringLiteral("1"), QStringLiteral("9"), QString());
        // Every file is validated, whether or not the group would run it.
        EXPECT_EQ(batchNames(script.runList), QStringList{QStringLiteral("a")});
    }
    EXPECT_FALSE(result);
    QStringList extracted;
    for (const vortelan::DiagnosticMessage& message : recorder.messages()) {
        // The prefix is 25 characters long, and chopped(4) drops the closing "... ", leaving the
        // path; "Extracting elements from /d/good.vtx... " yields good.vtx.
        if (message.text().startsWith(QLatin1String("Extracting elements from ")))
            extracted << QFileInfo(message.text().mid(25).chopped(4)).fileName();
    }
    // The missing file and the batch file's mention of itself never get as far as extraction, so
    // neither appears here.
    EXPECT_EQ(extracted, (QStringList{QStringLiteral("good.vtx"), QStringLiteral("bad.vtx")}));
    EXPECT_TRUE(recorder.texts().contains(QStringLiteral(" <trial x> is defined more than once. ")));
    // The batch file names itself: that validation is refused as a re-entry.
    EXPECT_EQ(recorder.texts().filter(QStringLiteral("Re-entering batch file")).size(), 1);
    // Each script that made an entry has taken it out again, also after a failed validation.
    EXPECT_TRUE(runningScripts.isEmpty());
    delete Manager::instance();
    RunDevices::install(std::move(previous));
}

// Whether the script takes keyboard input: from the defaults' device, or from any trial's.
TEST(ScriptBuild, KeyboardInputIsTheDefaultsOrAnyTrials)
{
    ScriptFolder folder;
    // Both trials name a valid response, because a trial without one or a timeout is an error and
    // the build would not succeed.
    const QByteArray joystickTrials = "<trial a>\n/inputdevice = joystick\n/validresponse = (up)\n</trial>\n"
                                      "<trial b>\n/inputdevice = joystick\n/validresponse = (down)\n</trial>\n";
    // In "defaults" both trials override the keyboard with a joystick, yet the answer is true: the
    // default device counts by itself. In "trial" a single keyboard trial outweighs the joystick
    // everywhere else.
    const struct {
        const char* name;
        QByteArray text;
        bool keyboard;
    } cases[] = {
        {"none", "<defaults>\n/inputdevice = joystick\n</defaults>\n" + joystickTrials, false},
        {"defaults", "<defaults>\n/inputdevice = keyboard\n</defaults>\n" + joystickTrials, true},
        {"trial", "<defaults>\n/inputdevice = joystick\n</defaults>\n" + joystickTrials
                      + "<trial k>\n/inputdevice = keyboard\n/validresponse = (\" \")\n</trial>\n",
         true},
    };
    for (const auto& c : cases) {
        const Build build(folder.write(QString::fromLatin1(c.name) + QStringLiteral(".vtx"), c.text));
        EXPECT_TRUE(build.result) << c.name << qPrintable(build.lines.join(QLatin1Char('\n')));
        EXPECT_EQ(build.script->usesKeyboard(), c.keyboard) << c.name;
        EXPECT_FALSE(build.lines.join(QLatin1Char('\n')).contains(QStringLiteral("usesKeyboard"))) << c.name;
    }
}

TEST(ScriptBuild, AFurtherMonitorGetsOneClearScreenAndAWindowedRunRefusesIt)
{
    // Makes graphics only when none exist, and then frees them at the end of the test. Existing
    // graphics are used but not owned, so owned stays null.
    std::unique_ptr<GraphicsBase> owned(currentGraphics ? nullptr : createGraphics());
    ASSERT_NE(currentGraphics, nullptr);
    ScriptFolder folder;
    // Two texts share monitor 2, to show that a second use adds no second clear screen. In
    // windowed mode each of them reports its own error, hence two equal messages, and the text on
    // monitor 1 reports none.
    const QByteArray twoOnMonitorTwo = "<text a>\n/monitor = 2\n</text>\n<text b>\n/monitor = 2\n</text>\n"
                                       "<text c>\n/monitor = 1\n</text>\n";
    const struct {
        const char* name;
        QByteArray text;
        QStringList errors;
    } cases[] = {
        {"fullscreen", twoOnMonitorTwo, {}},
        {"windowed", "<defaults>\n/windowsize = (400px, 300px)\n</defaults>\n" + twoOnMonitorTwo,
         {QStringLiteral("Multiple monitors are not supported in windowed mode."),
          QStringLiteral("Multiple monitors are not supported in windowed mode.")}},
    };
    for (const auto& c : cases) {
        const Build build(folder.write(QString::fromLatin1(c.name) + QStringLiteral(".vtx"), c.text));
        // The graphics outlive the build, so a window size set by the script's defaults would
        // otherwise carry over into what runs next.
        currentGraphics->setWindowSize(nullptr, nullptr);
        EXPECT_EQ(build.linesStartingWith(QStringLiteral("Multiple monitors")), c.errors) << c.name;
        // Scripts count monitors from 1, this list from 0. The windowed run reports errors but
        // records the same monitors.
        EXPECT_EQ(build.script->monitorsUsed, (QList<int>{0, 1})) << c.name;
        QStringList clearScreens;
        for (const Element* screen : qAsConst(build.script->clearScreens))
            clearScreens << screen->name();
        // The first monitor's clear screen, its alias, then the second monitor's.
        EXPECT_EQ(clearScreens, (QStringList{QStringLiteral("monitor1"), QStringLiteral("clearscreen"),
                                             QStringLiteral("monitor2")}))
            << c.name;
    }
}

TEST(ScriptBuild, ABareStimulusNameDrawsItsNextItemNumber)
{
    ScriptFolder folder;
    const Build build(folder.write(QStringLiteral("bare.vtx"),
                                   "<text word>\n/items = (\"a\", \"b\", \"c\")\n/select = sequence\n"
                                   "/selectionrate = always\n</text>\n"
                                   "<expressions>\n/next = word\n</expressions>\n"));
    ASSERT_TRUE(build.result) << qPrintable(build.lines.join(QLatin1Char('\n')));
    // The expression is reached as a property of the expressions element, by its full name.
    Property* next = build.script->findProperty(QStringLiteral("expressions.next"), nullptr);
    ASSERT_NE(next, nullptr);
    QList<std::int64_t> drawn;
    // Reading has a side effect: each getValue() evaluates the expression again and so draws
    // another item. Four reads over three items are needed to see the sequence start over: 1, 2,
    // 3, then 1.
    for (int i = 0; i < 4; ++i)
        drawn << next->getValue().toInt64();
    EXPECT_EQ(drawn, (QList<std::int64_t>{1, 2, 3, 1}));
}

/*
 * Exercises Script together with the lookup functions, name maps and list helpers used around it.
 * Creating a Script makes it currentScript and destroying it puts the previous one back, so the
 * tests share global state and each must end with its scripts gone. Properties and functions are
 * registered through a TestBag and then looked up or released through the Script. Where a failure
 * is reported as a message, a MessageRecorder created beforehand collects it.
 */
#include "platform/system/Clock.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/base/VTHash.h"

#include "TestBag.h"
#include "support/MessageRecorder.h"

#include <QDate>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace vortelan;

namespace {

// Elements are only ever stored and compared here; any distinct address stands for one.
Element* fakeElement(int& slot)
{
    // The int is no Element, so code that receives this pointer may compare it but must not read
    // through it.
    return reinterpret_cast<Element*>(&slot);
}

} // namespace

TEST(Script, ScriptsNestAndTheOutermostClearsTheRunningList)
{
    // The checks below need an empty chain: with a script left over, the outer one would not be
    // the outermost and its end would not clear the list.
    ASSERT_EQ(currentScript, nullptr);
    auto outer = std::make_unique<Script>();
    EXPECT_EQ(currentScript, outer.get());
    runningScripts.insert(QStringLiteral("/e/Batch.vtx"));

    auto inner = std::make_unique<Script>();
    EXPECT_EQ(currentScript, inner.get());
    EXPECT_EQ(inner->previousScript(), outer.get());
    runningScripts.insert(QStringLiteral("/e/one.vtx"));
    // Ending a nested script only steps back to its predecessor. Both paths stay listed, since the
    // outer script is still running.
    inner.reset();
    EXPECT_EQ(currentScript, outer.get());
    EXPECT_EQ(runningScripts.size(), 2);
    // Paths are compared with case: on this system /E/BATCH.VTX is another file.
    EXPECT_TRUE(runningScripts.contains(QStringLiteral("/e/Batch.vtx")));
    EXPECT_FALSE(runningScripts.contains(QStringLiteral("/E/BATCH.VTX")));

    outer.reset();
    EXPECT_EQ(currentScript, nullptr);
    EXPECT_TRUE(runningScripts.isEmpty());
}

TEST(Script, StartsEmpty)
{
    int slot = 0;
    // A value is put in first, so that the null seen below must come from the constructor and not
    // from an earlier state.
    defaultExpt = fakeElement(slot);
    Script script;
    EXPECT_EQ(defaultExpt, nullptr);
    EXPECT_EQ(script.name(), QStringLiteral("script"));
    EXPECT_EQ(script.typeName(), QStringLiteral("script"));
    EXPECT_EQ(script.typeId(), 36);
    // The name is just the type name here, and that does not count as being named.
    EXPECT_FALSE(script.isNamed());
    EXPECT_FALSE(script.isElement());
    EXPECT_EQ(script.errorCount, 0);
    EXPECT_FALSE(script.abortFlags.any());
    EXPECT_EQ(script.monkeyMode, -1);
    EXPECT_EQ(script.groupCode, -1);
    EXPECT_EQ(script.pageCounter, 1);
    EXPECT_EQ(script.exptCounter, 1);
    EXPECT_EQ(script.batchCounter, 1);
    ASSERT_NE(script.runTimer, nullptr);
    EXPECT_EQ(script.runTimer->frequency, 10000000);
    // 1000 ms divided by 10000000 counts per second gives 0.0001 ms per count.
    EXPECT_DOUBLE_EQ(script.runTimer->msPerCount, 0.0001);
    EXPECT_EQ(script.runTimer->startReading, 0);
}

TEST(Script, ProblemsOnTheScriptAreCollected)
{
    Script script;
    script.scriptError(QStringLiteral("<batch b> is defined more than once."));
    script.scriptWarning(QStringLiteral("careful"));
    // A collected text gets a space in front and a line break behind, and angle brackets stay as
    // written. Errors and warnings go to separate lists.
    EXPECT_EQ(script.errorTexts, QStringList{QStringLiteral(" <batch b> is defined more than once.\n")});
    EXPECT_EQ(script.warningTexts, QStringList{QStringLiteral(" careful\n")});
}

TEST(Script, PropertiesAreFoundByQualifiedNameThenInTheBag)
{
    Script script;
    TestBag trial(ElementType::trial, QStringLiteral("t1"));
    Property* latency = trial.registerProperty(PropertyId::latency, true, -1, -1);
    ASSERT_NE(latency, nullptr);
    // The full form of type, name and property needs no bag and ignores case.
    EXPECT_EQ(script.findProperty(QStringLiteral("Trial.T1.Latency"), nullptr), latency);
    EXPECT_EQ(findProperty(&script, QStringLiteral("trial.t1.latency"), nullptr), latency);
    // A bare property name is resolved in the bag passed along.
    EXPECT_EQ(script.findProperty(QStringLiteral("latency"), &trial), latency);
    // The bag has a latency property, but a qualified name that matches no entry must not fall
    // back to its last part.
    EXPECT_EQ(script.findProperty(QStringLiteral("trial.x.latency"), &trial), nullptr);
    EXPECT_EQ(script.findProperty(QStringLiteral("trial.x.latency"), nullptr), nullptr);
}

TEST(Script, ElementLookupsIgnoreCaseAndPrefixes)
{
    Script script;
    int a = 0, b = 0;
    VTHash<Element*> lookup;
    lookup.insertIfAbsent(QStringLiteral("Fix"), fakeElement(a));
    QMap<QString, Element*> ordered;
    insertIfAbsent(ordered, QStringLiteral("Cue"), fakeElement(b));

    // The key was entered as "Fix". A lookup ignores case, and the script argument may be null, as
    // the next call shows.
    EXPECT_EQ(findElement(lookup, &script, QStringLiteral("FIX")), fakeElement(a));
    EXPECT_EQ(findElement(lookup, nullptr, QStringLiteral("fix")), fakeElement(a));
    EXPECT_EQ(findElement(lookup, &script, QStringLiteral("none")), nullptr);
    // The prefix is cut off before the search: "text.fix" becomes "fix", which finds "Fix". The
    // prefix, too, is matched without regard to case, as "Picture.CUE" shows.
    EXPECT_EQ(findElementWithPrefix(lookup, &script, QStringLiteral("text.fix"), QStringLiteral("text.")),
              fakeElement(a));
    EXPECT_EQ(findElementWithPrefix(ordered, &script, QStringLiteral("Picture.CUE"), QStringLiteral("picture.")),
              fakeElement(b));
    // This name does not begin with "picture.", so nothing is cut off and "Cue" is not found,
    // although it is in the map.
    EXPECT_EQ(findElementWithPrefix(ordered, &script, QStringLiteral("text.cue"), QStringLiteral("picture.")), nullptr);
}

TEST(Script, NameMaps)
{
    VTHash<int> map;
    // An empty name is refused and enters nothing.
    EXPECT_FALSE(map.insertIfAbsent(QString(), 1));
    EXPECT_TRUE(map.insertIfAbsent(QStringLiteral("Trial"), 1));
    // The names differ only in case, so the second insertion fails and the value stays 1.
    EXPECT_FALSE(map.insertIfAbsent(QStringLiteral("TRIAL"), 2));
    EXPECT_EQ(map.value(QStringLiteral("trial")), 1);
    // The value is entered under the short and the qualified name, and either one finds it.
    EXPECT_TRUE(map.insertWithQualified(QStringLiteral("Fix"), QStringLiteral("Text.Fix"), 3));
    // The short name is taken, so the qualified one is not entered either; a refused pair leaves
    // no half behind.
    EXPECT_FALSE(map.insertWithQualified(QStringLiteral("fix"), QStringLiteral("picture.fix"), 4));
    EXPECT_EQ(map.value(QStringLiteral("text.fix")), 3);
    EXPECT_FALSE(map.contains(QStringLiteral("picture.fix")));
    EXPECT_FALSE(map.insertWithQualified(QString(), QStringLiteral("q"), 5));
    // The result is the number of entries removed, so repeating the call gives 0.
    EXPECT_EQ(map.remove(QStringLiteral("TEXT.FIX")), 1);
    EXPECT_EQ(map.remove(QStringLiteral("text.fix")), 0);
    // A key lower-cased by the caller is taken as it is: the first entry stays.
    EXPECT_TRUE(map.tryInsertLower(QStringLiteral("cue"), 6));
    EXPECT_FALSE(map.tryInsertLower(QStringLiteral("cue"), 7));
    EXPECT_EQ(map.valueLower(QStringLiteral("cue")), 6);
    EXPECT_EQ(map.value(QStringLiteral("CUE")), 6);
    // Unlike tryInsertLower, this replaces the value already there: 6 becomes 8.
    map.insertLower(QStringLiteral("cue"), 8);
    EXPECT_EQ(map.valueLower(QStringLiteral("cue")), 8);

    QStringList list;
    EXPECT_TRUE(appendUnique(list, QStringLiteral("a")));
    EXPECT_FALSE(appendUnique(list, QStringLiteral("a")));
    // List entries are compared with case, unlike the map keys above, so "A" is new beside "a".
    EXPECT_TRUE(appendUnique(list, QStringLiteral("A")));

    QList<QObject*> owned{new QObject, new QObject};
    deleteAllAndClear(owned);
    EXPECT_TRUE(owned.isEmpty());
}

TEST(Script, TimeAndMonitors)
{
    Script script;
    // The elapsed time is counted from this reading, which a new script leaves at 0; it has to be
    // set before the sleep.
    script.runTimer->startReading = platform::clockTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t elapsed = script.elapsedMs();
    // The sleep lasts at least 20 ms; the bound leaves one for the conversion to whole
    // milliseconds. The upper bound is wide because a sleep may run far longer than asked on a
    // busy machine.
    EXPECT_GE(elapsed, 19);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(script.dateTimeText(QStringLiteral("yyyy")), QString::number(QDate::currentDate().year()));

    script.useMonitor(nullptr, 0);
    // Using a monitor a second time must not list it again.
    script.useMonitor(nullptr, 0);
    EXPECT_EQ(script.monitorsUsed, QList<int>{0});
    EXPECT_FALSE(script.usesKeyboard());
    EXPECT_EQ(script.maxSurveyPageHeight(), 0);
    EXPECT_FALSE(script.batchHasMoreScripts());
    // The free function reads the location from the current script, so it is empty until that
    // script has one.
    EXPECT_TRUE(currentScriptLocation().isEmpty());
    script.scriptLocation = QStringLiteral("/e/s.vtx");
    EXPECT_EQ(currentScriptLocation(), QStringLiteral("/e/s.vtx"));
}

TEST(Script, ReleasingDropsRegisteredPropertiesAndFunctions)
{
    Script script;
    TestBag list(ElementType::list, QStringLiteral("fruits"));
    ASSERT_NE(list.registerProperty(PropertyId::items, false, 1, PropertyId::items), nullptr);
    ASSERT_NE(list.registerFunction(new Function(&list, FunctionId::reset)), nullptr);
    script.releaseElements();
    EXPECT_TRUE(script.propertyMap.isEmpty());
    EXPECT_TRUE(script.functionMap.isEmpty());
    EXPECT_EQ(script.runTimer, nullptr);
    // The timer went with the release, so the elapsed time has to be answered without it, as 0.
    EXPECT_EQ(script.elapsedMs(), 0);
}

TEST(Script, CurrentFileKnowsItsFolders)
{
    testsupport::MessageRecorder recorder;
    Script script;
    EXPECT_TRUE(script.setCurrentFile(QStringLiteral("/e/inc.vtx"), QStringLiteral("http://h/e/s/inc.vtx?x=1")));
    EXPECT_EQ(script.currentFile.path, QStringLiteral("/e/inc.vtx"));
    EXPECT_EQ(script.currentFile.secondLocation, QStringLiteral("http://h/e/s/inc.vtx?x=1"));
    // A folder runs up to and including the last slash. For the second location the query is left
    // out of the folder, but it stays in secondLocation.
    EXPECT_EQ(script.currentFile.folder, QStringLiteral("/e/"));
    EXPECT_EQ(script.currentFile.secondFolder, QStringLiteral("http://h/e/s/"));
    EXPECT_TRUE(script.setCurrentFile(QStringLiteral("/e/inc.vtx"), QString()));
    // An empty second location clears the folder left by the previous call.
    EXPECT_TRUE(script.currentFile.secondFolder.isEmpty());
    EXPECT_TRUE(recorder.texts().isEmpty());

    // A relative name has no folder to resolve against: an internal error.
    EXPECT_FALSE(script.setCurrentFile(QStringLiteral("inc.vtx"), QStringLiteral("/e/inc.vtx")));
    EXPECT_TRUE(script.currentFile.folder.isEmpty());
    // The first path fails, yet the second folder is still worked out; a false result does not
    // mean that currentFile is unchanged.
    EXPECT_EQ(script.currentFile.secondFolder, QStringLiteral("/e/"));
    // This must stop the test on failure, because first() below needs a list that is not empty.
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(QLatin1String("Vortelan Error: fIsFullPath failed")));
}

TEST(Script, MediaFilesAreListedOnceEachComparedExactly)
{
    Script script;
    const QString paths[] = {QStringLiteral("/e/A.png"), QStringLiteral("/e/a.png"), QStringLiteral("/e/A.png"),
                             QStringLiteral("http://h/e/tone.wav"), QStringLiteral("/e/a.png")};
    // One result per path above: the third and fifth repeat the first and second exactly, while
    // "A.png" and "a.png" count as two files. The list keeps the order of first addition.
    const bool added[] = {true, true, false, true, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(script.addMediaFile(paths[i]), added[i]) << paths[i].toStdString();
    EXPECT_EQ(script.mediaFiles, (QStringList{QStringLiteral("/e/A.png"), QStringLiteral("/e/a.png"),
                                              QStringLiteral("http://h/e/tone.wav")}));
}

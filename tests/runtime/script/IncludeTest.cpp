#include "runtime/script/Include.h"
#include "runtime/script/IncludeFile.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"

#include "platform/system/Clock.h"
#include "runtime/base/Path_win.h"
#include "runtime/base/ResponsiveLoad.h"

#include "BuildTestSupport.h"

#include "support/peers/HttpPeer.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace vortelan;

namespace {

// The script's includes in the order they were made.
QList<Include*> includesOf(const Script& script)
{
    QList<Include*> found;
    for (Element* element : script.definitionOrder) {
        if (auto* include = dynamic_cast<Include*>(element))
            found << include;
    }
    return found;
}

QString extracting(const QString& path)
{
    return QStringLiteral("Extracting elements from %1... ").arg(path);
}

} // namespace

TEST(Include, EachFileIsReadOnceThoughNamedAgainOrIncludingItself)
{
    ScriptFolder folder;
    const QString main = folder.write(QStringLiteral("main.vtx"),
                                      "<include>\n/file = \"a.vtx\"\n/file = \"main.vtx\"\n</include>\n"
                                      "<include>\n/file = \"a.vtx\"\n</include>\n");
    const QString a = folder.write(QStringLiteral("a.vtx"), "<include>\n/file = \"a.vtx\"\n</include>\n");

    Build build(main);
    EXPECT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(build.linesStartingWith(QStringLiteral("Extracting")), (QStringList{extracting(main), extracting(a)}));

    const QList<Include*> includes = includesOf(*build.script);
    ASSERT_EQ(includes.size(), 3);
    // The first include read a.vtx; the one in a.vtx and the second one of main.vtx read nothing and
    // have no file property.
    ASSERT_EQ(includes.at(0)->files().size(), 1);
    EXPECT_EQ(includes.at(0)->files().first()->path, a);
    EXPECT_TRUE(includes.at(1)->files().isEmpty());
    EXPECT_TRUE(includes.at(2)->files().isEmpty());
    EXPECT_EQ(build.script->findProperty(includes.at(0)->qualifiedName() + QStringLiteral(".file.1"), nullptr)
                  ->getValue()
                  .toString(),
              a);
    EXPECT_EQ(build.script->findProperty(includes.at(2)->qualifiedName() + QStringLiteral(".file.1"), nullptr),
              nullptr);
}

// Each load numbers its includes from 1, however many loads the process made before: the names in a
// script's messages stay the same from one load to the next.
TEST(Include, IncludesAreNumberedFromOneInEachLoadAndNamesInTagsAreNotUsed)
{
    ScriptFolder folder;
    const QString main = folder.write(QStringLiteral("main.vtx"), "<include mine>\n</include>\n<INCLUDE>\n</INCLUDE>\n");
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        Build build(main);
        const QList<Include*> includes = includesOf(*build.script);
        ASSERT_EQ(includes.size(), 2);
        EXPECT_EQ(includes.at(0)->name(), QStringLiteral("include1"));
        EXPECT_EQ(includes.at(1)->name(), QStringLiteral("include2"));
        EXPECT_EQ(build.script->includeMap.size(), 2);
        EXPECT_EQ(build.linesStartingWith(QStringLiteral("<include")),
                  (QStringList{QStringLiteral("<include include1> "), QStringLiteral("<include include2> ")}));
    }
}

TEST(Include, FilePropertiesPerFileAndPreconditionsThatFail)
{
    ScriptFolder folder;
    const QString main = folder.write(QStringLiteral("main.vtx"),
                                      "<include>\n/file = \"a.vtx\"\n/file = \"b.vtx\"\n/precondition = [1 == 1]\n"
                                      "/precondition = [2 < 1]\n</include>\n");
    folder.write(QStringLiteral("a.vtx"), "<text a>\n</text>\n");
    const QString b = folder.write(QStringLiteral("b.vtx"), "<text b>\n</text>\n");

    Build build(main);
    EXPECT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    const QList<Include*> includes = includesOf(*build.script);
    ASSERT_EQ(includes.size(), 1);
    Include* include = includes.first();
    // Both files were read while parsing; the false precondition keeps them out of the script.
    ASSERT_EQ(include->files().size(), 2);
    EXPECT_EQ(include->preconditions().size(), 2);
    EXPECT_FALSE(include->checkPreconditions());
    EXPECT_EQ(build.linesStartingWith(QStringLiteral("Extracting")), QStringList{extracting(main)});
    EXPECT_FALSE(build.script->stimulusMap.contains(QStringLiteral("a")));
    EXPECT_FALSE(build.script->stimulusMap.contains(QStringLiteral("b")));

    Property* second = build.script->findProperty(include->qualifiedName() + QStringLiteral(".file.2"), nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isReadOnly());
    ExpressionValue value;
    EXPECT_TRUE(include->getProperty(*second, value));
    EXPECT_EQ(value.kind(), ExpressionValue::KindString);
    EXPECT_EQ(value.toString(), b);
    Property third(include, PropertyId::file, 1, 3);
    EXPECT_FALSE(include->getProperty(third, value));
}

TEST(Include, APreconditionThatDoesNotCompileLeavesTheDecisionToTheOthers)
{
    ScriptFolder folder;
    const QString main = folder.write(QStringLiteral("main.vtx"),
                                      "<include>\n/file = \"a.vtx\"\n/precondition = [1 +]\n"
                                      "/precondition = [2 > 1]\n</include>\n");
    folder.write(QStringLiteral("a.vtx"), "<text a>\n</text>\n");
    Build build(main);
    const Include* include = includesOf(*build.script).first();
    EXPECT_EQ(include->preconditions().size(), 1);
    EXPECT_TRUE(build.script->stimulusMap.contains(QStringLiteral("a")));
    const QStringList invalid = build.lines.filter(QRegularExpression(QStringLiteral("Expression '1 ?\\+' is invalid\\.")));
    ASSERT_EQ(invalid.size(), 1) << build.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(invalid.first().startsWith(QStringLiteral("ScriptError\tinclude.%1\tprecondition\t").arg(include->name())))
        << invalid.first().toStdString();
    EXPECT_FALSE(build.result);
}

TEST(Include, ReadingProblemsAreReportedOnTheInclude)
{
    ScriptFolder folder;
    QByteArray legacy = "<text old>\n/items = (\"caf";
    legacy += char(0xE9);
    legacy += "\")\n</text>\n";
    folder.write(QStringLiteral("old.exp"), legacy);
    QByteArray broken = "<text broken>\n/items = (\"";
    broken += char(0xE9);
    broken += "\")\n</text>\n";
    const QString brokenPath = folder.write(QStringLiteral("broken.vtx"), broken);
    const QString main = folder.write(QStringLiteral("main.vtx"),
                                      "<include>\n/file = \"old.exp\"\n/file = \"broken.vtx\"\n/file = \"gone.vtx\"\n"
                                      "/file = nothing quoted\n/file = \"t.vtx\" trailing\n</include>\n");
    folder.write(QStringLiteral("t.vtx"), "");

    Build build(main);
    const Include* include = includesOf(*build.script).first();
    const QString element = QStringLiteral("include.") + include->name();
    EXPECT_EQ(build.lines.filter(element).join(QLatin1Char('\n')).toStdString(),
              QStringList({
                  QStringLiteral("ScriptError\t%1\tfile\tCould not find a valid encoding for: '%2'.")
                      .arg(element, brokenPath),
                  QStringLiteral("ScriptError\t%1\tfile\tUnable to open file '%2'. No such file or directory.")
                      .arg(element, folder.path(QStringLiteral("gone.vtx"))),
                  QStringLiteral("ScriptError\t%1\tfile\tMissing double quotes.").arg(element),
                  QStringLiteral("ScriptWarning\t%1\tfile\tSetting has invalid text 'trailing '.").arg(element),
              })
                  .join(QLatin1Char('\n'))
                  .toStdString());
    // The legacy file was decoded with the locale's encoding, then the others. The current-format file
    // that is not UTF-8 is refused as such a script is, and takes no part: nothing of it is guessed.
    EXPECT_EQ(include->files().size(), 2);
    EXPECT_TRUE(build.script->stimulusMap.contains(QStringLiteral("old")));
    EXPECT_FALSE(build.script->stimulusMap.contains(QStringLiteral("broken")));
}

TEST(Include, TagsCountWhereverTheyStand)
{
    ScriptFolder folder;
    const QString main = folder.write(QStringLiteral("main.vtx"),
                                      "A note about \"<include> /file = \"q.vtx\" </include>\" in quotes.\n"
                                      "<trial t>\n/ontrialbegin = [text = \"<include>/file = \"r.vtx\"</include>\"]\n"
                                      "</trial>\n");
    const QString q = folder.write(QStringLiteral("q.vtx"), "");
    folder.write(QStringLiteral("r.vtx"), "<text r>\n</text>\n");
    Build build(main);
    const QList<Include*> includes = includesOf(*build.script);
    ASSERT_EQ(includes.size(), 2);
    ASSERT_EQ(includes.at(0)->files().size(), 1);
    EXPECT_EQ(includes.at(0)->files().first()->path, q);
    EXPECT_EQ(includes.at(1)->files().size(), 1);
    EXPECT_TRUE(build.script->stimulusMap.contains(QStringLiteral("r")));
}

TEST(Include, FilesAreComparedByCanonicalPath)
{
    ScriptFolder folder;
    folder.write(QStringLiteral("common.vtx"), "<text lower>\n</text>\n");
    folder.write(QStringLiteral("Common.vtx"), "<text upper>\n</text>\n");
    ASSERT_TRUE(QFile::link(folder.path(QStringLiteral("common.vtx")), folder.path(QStringLiteral("link.vtx"))));
    QDir().mkpath(folder.path(QStringLiteral("sub")));
    const QString main = folder.write(QStringLiteral("main.vtx"),
                                      "<include>\n/file = \"common.vtx\"\n/file = \"Common.vtx\"\n"
                                      "/file = \"link.vtx\"\n/file = \"sub/../common.vtx\"\n</include>\n");
    Build build(main);
    // Two files that differ in case are two files; a link and a detour name the first one again.
    EXPECT_EQ(build.linesStartingWith(QStringLiteral("Extracting")).size(), 3);
    EXPECT_TRUE(build.script->stimulusMap.contains(QStringLiteral("lower")));
    EXPECT_TRUE(build.script->stimulusMap.contains(QStringLiteral("upper")));
    EXPECT_TRUE(build.lines.filter(QStringLiteral("is defined more than once")).isEmpty())
        << build.lines.join(QLatin1Char('\n')).toStdString();
}

TEST(Include, NestedFilesResolveAgainstTheirOwnFolder)
{
    ScriptFolder folder;
    const QString main = folder.write(QStringLiteral("main.vtx"), "<include>\n/file = \"parts/one.vtx\"\n</include>\n");
    const QString one = folder.write(QStringLiteral("parts/one.vtx"), "<include>\n/file = \"two.vtx\"\n</include>\n");
    const QString two = folder.write(QStringLiteral("parts/two.vtx"),
                                     "<include>\n/file = \"../main.vtx\"\n</include>\n<text deep>\n</text>\n");
    Build build(main);
    EXPECT_EQ(build.linesStartingWith(QStringLiteral("Extracting")),
              (QStringList{extracting(main), extracting(one), extracting(two)}));
    EXPECT_TRUE(build.script->stimulusMap.contains(QStringLiteral("deep")));
    // Messages of an element name the file it was defined in.
    const Element* deep = build.script->stimulusMap.value(QStringLiteral("deep"));
    EXPECT_EQ(deep->sourcePath, two);
    // The current file is the script again after the pass.
    EXPECT_EQ(build.script->currentFile.path, main);
}

// A chain of includes, each file naming the next, loads with work on the file system that grows with
// the number of files: each file's name is resolved a few times, not every earlier file's again at
// every level (which made a chain of 2,000 files take minutes). Every file of the chain takes part.
TEST(Include, AChainOfIncludesResolvesEachNameAFewTimes)
{
    ScriptFolder folder;
    constexpr int files = 300;
    for (int i = 1; i < files; ++i) {
        const QByteArray next = i + 1 < files ? "<include>\n/file = \"f" + QByteArray::number(i + 1) + ".vtx\"\n</include>\n"
                                              : QByteArray();
        folder.write(QStringLiteral("f%1.vtx").arg(i), next + "<text x" + QByteArray::number(i) + ">\n</text>\n");
    }
    const QString main = folder.write(QStringLiteral("main.vtx"), "<include>\n/file = \"f1.vtx\"\n</include>\n");
    const qint64 before = runningScriptKeyResolutions();
    Build build(main);
    const qint64 resolutions = runningScriptKeyResolutions() - before;
    EXPECT_TRUE(build.result) << build.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(build.linesStartingWith(QStringLiteral("Extracting")).size(), files);
    EXPECT_TRUE(build.script->stimulusMap.contains(QStringLiteral("x%1").arg(files - 1)));
    // Loosely: a handful per file; resolving the earlier files again at each level makes it tens of
    // thousands.
    EXPECT_LE(resolutions, 10 * files);
}

// A server that answers at once and then sends its file a byte at a time holds the build no longer than
// the transfer's limit of 120 s: once that has passed on the test clock the include reports its error,
// which names the server without the account that the script's URL carries.
TEST(Include, AFileThatTricklesInFailsOnceTheTransferLimitHasPassed)
{
    testsupport::HttpPeer peer;
    // 100 bytes 0.2 s apart: without the limit the file would arrive whole in 20 s.
    const QByteArray routes = R"({"/inc.vtx": {"body": ")" + QByteArray(100, 'x') + R"(", "trickle": [1, 0.2]}})";
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(routes).object())) << peer.error().toStdString();
    const QString shown = peer.url(QStringLiteral("/inc.vtx"));
    const QString location = QString(shown).replace(QStringLiteral("://"), QStringLiteral("://lab:PASS@"));
    ScriptFolder folder;
    const QString main =
        folder.write(QStringLiteral("main.vtx"), "<include>\n/file = \"" + location.toUtf8() + "\"\n</include>\n");

    const platform::TestClockScope testClock;
    std::thread clockMover([&peer] {
        for (int i = 0; i < 3000 && peer.requests().isEmpty(); ++i)
            QThread::msleep(10);
        platform::advanceTestClock(121 * platform::clockFrequency());
    });
    Build build(main);
    clockMover.join();

    const QStringList errors = build.lines.filter(QStringLiteral("Unable to open file"));
    ASSERT_EQ(errors.size(), 1) << build.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().endsWith(
        QStringLiteral("\tfile\tUnable to open file '%1'. Timeout was reached (Error code: 28).").arg(shown)))
        << errors.first().toStdString();
    for (const QString& line : build.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("PASS")) || line.contains(QStringLiteral("lab@"))) << line.toStdString();
    EXPECT_TRUE(includesOf(*build.script).first()->files().isEmpty());
    EXPECT_EQ(peer.requests().size(), 1);
}

// A web include that the server redirects to a file of this computer is not read from there, and the
// include says where the redirect led rather than the status's bare "Found".
TEST(Include, AnIncludeRedirectedToALocalFileSaysWhereItLed)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(
                               R"({"/inc.vtx": {"status": 302, "headers": [["Location", "file:///etc/hostname"]]}})")
                               .object()))
        << peer.error().toStdString();
    ScriptFolder folder;
    const QString main = folder.write(QStringLiteral("main.vtx"),
                                      "<include>\n/file = \"" + peer.url(QStringLiteral("/inc.vtx")).toUtf8() + "\"\n</include>\n");
    Build build(main);
    const QStringList errors = build.lines.filter(QStringLiteral("Unable to open file"));
    ASSERT_EQ(errors.size(), 1) << build.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().endsWith(QStringLiteral("\tfile\tUnable to open file '%1'. The server redirected to "
                                                       "'file:///etc/hostname', which is not an http or https address.")
                                            .arg(peer.url(QStringLiteral("/inc.vtx")))))
        << errors.first().toStdString();
    EXPECT_TRUE(includesOf(*build.script).first()->files().isEmpty());
}

// In the workbench a web include downloads while the GUI thread goes on handling its events, and a
// cancel ends the load: the include that was arriving (in pieces, or stalled halfway) and every later
// one of the load say that it was cancelled, and the next load reads them again. A runner's thread is
// given to the download until it ends.
TEST(Include, AWorkbenchLoadAnswersWhileAnIncludeDownloadsAndItsCancelSaysSo)
{
    testsupport::HttpPeer peer;
    // Pieces over about 10 s, or part of the file and then nothing for a minute; the second request of each
    // gets the file at once.
    const QByteArray routes = R"({"/pieces.vtx": [{"body": "<text p>\n/items = (\"a\")\n</text>\n", "trickle": [4, 1.2]},
                                                   {"body": "<text p>\n/items = (\"a\")\n</text>\n"}],
                                   "/stalled.vtx": [{"body": "<text s>\n/items = (\"a\")\n</text>\n", "stall": 60, "stall_bytes": 10},
                                                    {"body": "<text s>\n/items = (\"a\")\n</text>\n"}],
                                   "/later.vtx": {"body": "<text l>\n/items = (\"a\")\n</text>\n"},
                                   "/quick.vtx": {"body": "<text q>\n/items = (\"a\")\n</text>\n", "trickle": [8, 0.3]}})";
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(routes).object())) << peer.error().toStdString();
    closeInternetHandles();
    ScriptFolder folder;
    const auto includeScript = [&](const QString& name, const QString& route) {
        return folder.write(name, "<include>\n/file = \"" + peer.url(route).toUtf8() + "\"\n</include>\n<include>\n/file = \""
                                      + peer.url(QStringLiteral("/later.vtx")).toUtf8()
                                      + "\"\n</include>\n<trial t>\n/stimulusframes = [1 = l]\n/validresponse = (\" \")\n</trial>\n");
    };

    struct Case
    {
        const char* route;
        const char* element;
    };
    for (const Case& c : {Case{"/pieces.vtx", "p"}, Case{"/stalled.vtx", "s"}}) {
        SCOPED_TRACE(c.route);
        const QString route = QLatin1String(c.route);
        const QString main = includeScript(QStringLiteral("main.vtx"), route);
        const int requestsBefore = peer.requests().size();
        // As the workbench allows it, until the case ends however it ends.
        struct Responsive
        {
            Responsive() { setResponsiveLoads(true); }
            ~Responsive() { setResponsiveLoads(false); }
        } responsive;
        // Ticks of a timer of the GUI thread; the cancel comes from one of them once the request is in.
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            if (peer.requests().size() > requestsBefore && ticks >= 5)
                cancelLoad();
        });
        timer.start(20);
        std::unique_ptr<Build> build;
        {
            const LoadPhase loading;
            build = std::make_unique<Build>(main);
        }
        timer.stop();
        EXPECT_TRUE(takeLoadCancelled());
        EXPECT_FALSE(build->result);
        EXPECT_GE(ticks, 5) << "the GUI thread handled no events while the include downloaded";
        // The cancel is the load's one message: nothing that the includes would have defined is reported
        // missing.
        const QStringList errors = build->lines.filter(QStringLiteral("Error\t"));
        ASSERT_EQ(errors.size(), 2) << build->lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(errors.at(0).endsWith(
            QStringLiteral("\tfile\tUnable to open file '%1'. The load was cancelled.").arg(peer.url(route))))
            << errors.at(0).toStdString();
        EXPECT_TRUE(errors.at(1).endsWith(QStringLiteral("\tfile\tUnable to open file '%1'. The load was cancelled.")
                                              .arg(peer.url(QStringLiteral("/later.vtx")))))
            << errors.at(1).toStdString();
        // A cancel is no failure of the network to report.
        EXPECT_TRUE(build->lines.filter(QStringLiteral("Internet error")).isEmpty()) << build->lines.join(QLatin1Char('\n')).toStdString();

        // The next load reads both, the first again.
        build.reset();
        {
            const LoadPhase loading;
            build = std::make_unique<Build>(main);
        }
        EXPECT_FALSE(takeLoadCancelled());
        EXPECT_TRUE(build->result) << build->lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(build->script->stimulusMap.contains(QLatin1String(c.element)));
        EXPECT_TRUE(build->script->stimulusMap.contains(QStringLiteral("l")));
    }

    // A runner's load: the thread is the download's until it ends (a trickle of over a second, in which
    // a thread that went on would see dozens of ticks).
    const QString main = includeScript(QStringLiteral("runner.vtx"), QStringLiteral("/quick.vtx"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    std::unique_ptr<Build> build;
    {
        const LoadPhase loading;
        build = std::make_unique<Build>(main);
    }
    EXPECT_TRUE(build->result) << build->lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(ticks, 5);
    closeInternetHandles();
}

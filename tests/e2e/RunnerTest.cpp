// The command-line runner through the real binary: what it does with bad input, help, data files,
// missing ids, link registration and web links. Nothing here needs a script to run to its end.
#include "support/GroupProcess.h"
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include "runtime/base/VTCrypt_win.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/file.h>

namespace {

using Outcome = testsupport::RunOutcome;

// Runs vortelan in a folder with private XDG folders below root; the dialogs answer themselves.
Outcome runIn(const QString& folder, const QStringList& arguments, const QString& root, const QStringList& extra = {},
          const QStringList& unset = {})
{
    return testsupport::runIn(
        folder, arguments,
        testsupport::runEnvironment(root, extra, QStringList{QStringLiteral("VORTELAN_SCRIPT_PASSWORD")} + unset));
}

const QByteArray textScript = "<text word>\n/items = (\"a\")\n</text>\n";

// Where nobody can answer a dialog: where that is said (run.sh's virtual display), and, without a
// word said, on the platforms whose screen no person sees.
struct RunnerUnansweredPlace
{
    const char* name;
    QStringList extra;
    QStringList unset;
};
const RunnerUnansweredPlace runnerUnansweredPlaces[] = {
    {"VORTELAN_NONINTERACTIVE=1", {}, {}},
    {"offscreen", {}, {QStringLiteral("VORTELAN_NONINTERACTIVE")}},
    {"minimal", {QStringLiteral("QT_QPA_PLATFORM=minimal")}, {QStringLiteral("VORTELAN_NONINTERACTIVE")}},
};

struct RunnerTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(xdg.isValid());
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    Outcome run(const QStringList& arguments, const QStringList& extra = {}, const QStringList& unset = {}) const
    {
        return runIn(dir.path(), arguments, xdg.path(), extra, unset);
    }
    QByteArray log() const { return testsupport::readFile(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log")); }
    void setLinkSettings(bool enable, bool prompt) const
    {
        testsupport::setLinkSettings(xdg.path() + QStringLiteral("/config"), enable, prompt);
    }

    QTemporaryDir dir;
    QTemporaryDir xdg;
};

} // namespace

TEST_F(RunnerTest, AMissingScriptEndsWithZeroAndSaysWhy)
{
    const Outcome absolute = run({file(QStringLiteral("missing.vtx")), QStringLiteral("-s"), QStringLiteral("1"),
                              QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
    EXPECT_EQ(absolute.exitCode, 0);
    EXPECT_TRUE(absolute.err.contains(QStringLiteral("Unable to open file '"))) << qPrintable(absolute.err);

    // A relative path is taken from the current folder.
    const Outcome relative = run({QStringLiteral("missing.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                              QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
    EXPECT_EQ(relative.exitCode, 0);
    EXPECT_TRUE(relative.err.contains(QStringLiteral("Unable to open file '%1'.").arg(file(QStringLiteral("missing.vtx")))))
        << qPrintable(relative.err);
}

TEST_F(RunnerTest, HelpEndsWithZeroWithoutRunningAnythingWhereNobodyCanAnswer)
{
    testsupport::writeFile(file(QStringLiteral("s.vtx")), textScript);
    const QList<QStringList> cases = {{QStringLiteral("-h")},
                                      {QStringLiteral("-?")},
                                      {file(QStringLiteral("s.vtx")), QStringLiteral("-h"), QStringLiteral("1"),
                                       QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1")}};
    for (const RunnerUnansweredPlace& place : runnerUnansweredPlaces) {
        for (const QStringList& arguments : cases) {
            SCOPED_TRACE(place.name);
            const Outcome help = run(arguments, place.extra, place.unset);
            EXPECT_EQ(help.exitCode, 0) << qPrintable(arguments.join(' ')) << qPrintable(help.err);
            EXPECT_TRUE(help.err.contains(QStringLiteral("Dismissed: Vortelan Command Line Syntax\n"))) << qPrintable(help.err);
            EXPECT_TRUE(help.err.contains(QStringLiteral("-s <subjectid>"))) << qPrintable(help.err);
            EXPECT_FALSE(help.err.contains(QStringLiteral("Subject and Group Codes"))) << qPrintable(help.err);
        }
    }
}

TEST_F(RunnerTest, DataFilesAndAPlainStartOpenTheWorkbenchWhichEndsByItself)
{
    testsupport::writeFile(file(QStringLiteral("data.vtdat")), "a\tb\n1\t2\n");
    const Outcome data = run({QStringLiteral("data.vtdat"), QStringLiteral("-s"), QStringLiteral("1")});
    EXPECT_EQ(data.exitCode, 0);
    EXPECT_FALSE(data.err.contains(QStringLiteral("Dismissed:"))) << qPrintable(data.err);
    // The opened table is the most recent file.
    EXPECT_TRUE(testsupport::readFile(xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini"))
                    .contains(QFile::encodeName(file(QStringLiteral("data.vtdat")))))
        << qPrintable(data.err);

    // Where nobody can use it, the workbench says why it closes at once, in one line: where that is
    // said, and on the platforms whose screen no person sees.
    const QString why[] = {QStringLiteral("VORTELAN_NONINTERACTIVE=1 says nobody can use it here"),
                           QStringLiteral("the offscreen platform shows it to nobody"),
                           QStringLiteral("the minimal platform shows it to nobody")};
    for (size_t i = 0; i < std::size(runnerUnansweredPlaces); ++i) {
        const RunnerUnansweredPlace& place = runnerUnansweredPlaces[i];
        SCOPED_TRACE(place.name);
        const Outcome plain = run({}, place.extra, place.unset);
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_FALSE(plain.err.contains(QStringLiteral("not available"))) << qPrintable(plain.err);
        EXPECT_EQ(plain.err.count(QStringLiteral("vortelan: ")), 1) << qPrintable(plain.err);
        EXPECT_TRUE(plain.err.contains(QStringLiteral("vortelan: the workbench closes at once: %1; name a script to run it\n")
                                           .arg(why[i])))
            << qPrintable(plain.err);

        // A script that fails to load, run without the responder, opens its script for a person to
        // mend, and where nobody can that ends at once too.
        testsupport::writeFile(file(QStringLiteral("bad.vtx")), "<trial t>\n/stimulusframes = [1 = nosuch]\n</trial>\n");
        const Outcome failed = run({QStringLiteral("bad.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                    QStringLiteral("-g"), QStringLiteral("1")},
                                   place.extra, place.unset);
        EXPECT_EQ(failed.exitCode, 0);
        EXPECT_TRUE(failed.err.contains(
            QStringLiteral("vortelan: the run failed; the workbench that opens its script closes at once: %1\n").arg(why[i])))
            << qPrintable(failed.err);

        // An empty script argument (an unset variable) is refused, never taken for a plain start that
        // drops the options after it.
        for (const QStringList& arguments :
             {QStringList{QString()}, QStringList{QString(), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                                  QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")}}) {
            const Outcome empty = run(arguments, place.extra, place.unset);
            EXPECT_EQ(empty.exitCode, 0);
            EXPECT_EQ(empty.err, QStringLiteral("vortelan: The script argument is empty: name the script to run, or give no "
                                                "argument to open the workbench.\n"));
        }
    }

    // A pipe named like a data file is not waited on: the workbench says why it opens nothing, and
    // is up at once.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {file(QStringLiteral("pipe.vtdat"))}), 0);
    const Outcome pipe = run({QStringLiteral("pipe.vtdat")});
    EXPECT_EQ(pipe.exitCode, 0) << qPrintable(pipe.err);
    EXPECT_TRUE(pipe.err.contains(QStringLiteral("Dismissed: Vortelan Error\nUnable to open file '%1'. Not a regular file")
                                      .arg(file(QStringLiteral("pipe.vtdat")))))
        << qPrintable(pipe.err);
}

TEST_F(RunnerTest, WithoutIdsWhereNobodyCanAnswerTheDialogIsDismissedAndNothingRuns)
{
    testsupport::writeFile(file(QStringLiteral("s.vtx")), textScript);
    const QList<QStringList> cases = {
        {QStringLiteral("s.vtx"), QStringLiteral("-s"), QStringLiteral("12"), QStringLiteral("-m"), QStringLiteral("monkey")},
        {QStringLiteral("s.vtx")}};
    for (const RunnerUnansweredPlace& place : runnerUnansweredPlaces) {
        for (const QStringList& arguments : cases) {
            SCOPED_TRACE(place.name);
            const Outcome noIds = run(arguments, place.extra, place.unset);
            EXPECT_EQ(noIds.exitCode, 0) << qPrintable(arguments.join(' ')) << qPrintable(noIds.err);
            EXPECT_TRUE(noIds.err.contains(QStringLiteral("Dismissed: Subject and Group Codes\nThe run needs a subject id (-s) and a "
                                                          "group number (-g); nobody can enter them here, so the run does not start.")))
                << qPrintable(noIds.err);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("s.vtx")}));
        }
    }
}

TEST_F(RunnerTest, ABuildErrorFailsAnAutomaticRunAndOpensTheWorkbenchAfterAHumanOne)
{
    testsupport::writeFile(file(QStringLiteral("bad.vtx")), "<text word>\n/items = (\"a\")\n/fontstyle = (\"Arial\", nonsense)\n</text>\n");
    const QStringList ids = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1")};
    const Outcome fast = run(QStringList{QStringLiteral("bad.vtx")} << ids << QStringLiteral("-m") << QStringLiteral("FAST"));
    EXPECT_EQ(fast.exitCode, 0);
    EXPECT_TRUE(fast.err.contains(QStringLiteral("nonsense"))) << qPrintable(fast.err);
    EXPECT_FALSE(fast.err.contains(QStringLiteral("not available"))) << qPrintable(fast.err);

    // The automatic run opened nothing; after a human one the workbench shows the script, without a box.
    const QString settings = xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini");
    EXPECT_FALSE(testsupport::readFile(settings).contains(QFile::encodeName(file(QStringLiteral("bad.vtx")))));
    const Outcome human = run(QStringList{QStringLiteral("bad.vtx")} << ids << QStringLiteral("-m") << QStringLiteral("human"));
    EXPECT_EQ(human.exitCode, 0);
    EXPECT_TRUE(human.err.contains(QStringLiteral("nonsense"))) << qPrintable(human.err);
    EXPECT_FALSE(human.err.contains(QStringLiteral("Dismissed"))) << qPrintable(human.err);
    EXPECT_FALSE(human.err.contains(QStringLiteral("not available"))) << qPrintable(human.err);
    // Where nobody can use it, the workbench says why it closes, and asks for no script: one was named.
    EXPECT_TRUE(human.err.contains(QStringLiteral("vortelan: the run failed; the workbench that opens its script closes at once: "
                                                  "VORTELAN_NONINTERACTIVE=1 says nobody can use it here\n")))
        << qPrintable(human.err);
    EXPECT_FALSE(human.err.contains(QStringLiteral("name a script to run it"))) << qPrintable(human.err);
    // The opened script is the most recent file.
    EXPECT_TRUE(testsupport::readFile(settings).contains(QFile::encodeName(file(QStringLiteral("bad.vtx")))))
        << qPrintable(human.err);
}

TEST_F(RunnerTest, AWrongOrMissingPasswordEndsWithZeroAndNoPasswordIsLogged)
{
    QByteArray cipher;
    ASSERT_TRUE(vortelan::encryptData(textScript + QByteArray(1, '\0'), "right-pw", cipher));
    testsupport::writeFile(file(QStringLiteral("s.vtxc")), cipher);
    const QStringList ids = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                             QStringLiteral("-m"), QStringLiteral("monkey")};

    const Outcome wrong = run(QStringList{QStringLiteral("s.vtxc")} << ids << QStringLiteral("-p") << QStringLiteral("wrong-pw"),
                          {QStringLiteral("DEBUGVORTELANLOG=2")});
    EXPECT_EQ(wrong.exitCode, 0);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Failed to read '%1'. The password is incorrect.").arg(file(QStringLiteral("s.vtxc")))))
        << qPrintable(wrong.err);

    const Outcome fromEnvironment = run(QStringList{QStringLiteral("s.vtxc")} << ids,
                                    {QStringLiteral("VORTELAN_SCRIPT_PASSWORD=wrong-env-pw"), QStringLiteral("DEBUGVORTELANLOG=2")});
    EXPECT_EQ(fromEnvironment.exitCode, 0);
    EXPECT_TRUE(fromEnvironment.err.contains(QStringLiteral("The password is incorrect."))) << qPrintable(fromEnvironment.err);

    // The dialog's text on the console reads as on the screen: no shortcut marker, a name's own "&" kept.
    testsupport::writeFile(file(QStringLiteral("q&a.vtxc")), cipher);
    for (const QString& name : {QStringLiteral("s.vtxc"), QStringLiteral("q&a.vtxc")}) {
        const Outcome asked = run(QStringList{name} << ids);
        EXPECT_EQ(asked.exitCode, 0);
        EXPECT_TRUE(asked.err.contains(QStringLiteral("Dismissed: Enter File Password\nEnter the password for '%1'\n").arg(name)))
            << qPrintable(asked.err);
    }

    EXPECT_FALSE(log().isEmpty());
    EXPECT_FALSE(log().contains("wrong-pw"));
    EXPECT_FALSE(log().contains("wrong-env-pw"));
    EXPECT_FALSE(wrong.err.contains(QStringLiteral("wrong-pw")));
}

TEST_F(RunnerTest, SetupRegistersTheLinkHandlerWithoutADisplay)
{
    const QStringList noDisplay = {QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("WAYLAND_DISPLAY")};
    const QString entry = xdg.path() + QStringLiteral("/data/applications/vortelan.desktop");
    const QString list = xdg.path() + QStringLiteral("/config/mimeapps.list");

    const Outcome setup = runIn(dir.path(), {QStringLiteral("--SETUP")}, xdg.path(), {}, noDisplay);
    EXPECT_EQ(setup.exitCode, 0);
    EXPECT_FALSE(setup.err.contains(QStringLiteral("display"))) << qPrintable(setup.err);
    const QString binary = QFileInfo(QStringLiteral(VORTELAN_BINARY)).absoluteFilePath();
    EXPECT_TRUE(testsupport::readFile(entry).contains(QStringLiteral("\nExec=%1 %u\n").arg(binary).toUtf8()))
        << testsupport::readFile(entry).constData();
    EXPECT_TRUE(testsupport::readFile(list).contains("x-scheme-handler/vortelan=vortelan.desktop;"));

    // On a fresh home, uninstall leaves nothing of setup's behind.
    const Outcome uninstall = runIn(dir.path(), {QStringLiteral("--uninstall")}, xdg.path(), {}, noDisplay);
    EXPECT_EQ(uninstall.exitCode, 0);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(QFile::exists(list));

    const Outcome resetup = runIn(dir.path(), {QStringLiteral("--resetup")}, xdg.path(), {}, noDisplay);
    EXPECT_EQ(resetup.exitCode, 0);
    EXPECT_TRUE(QFile::exists(entry));
    ASSERT_EQ(runIn(dir.path(), {QStringLiteral("--uninstall")}, xdg.path(), {}, noDisplay).exitCode, 0);

    // Another program's handler and a launcher of the user's own: setup keeps both, uninstall makes the
    // handler the default again, and the launcher is never touched.
    const QByteArray handler = "[Default Applications]\nx-scheme-handler/vortelan=other.desktop;\n";
    const QByteArray launcher = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/home/me/vortelan %u\n";
    testsupport::writeFile(list, handler);
    testsupport::writeFile(entry, launcher);
    const QString ours = xdg.path() + QStringLiteral("/data/applications/vortelan-links.desktop");
    ASSERT_EQ(runIn(dir.path(), {QStringLiteral("--setup")}, xdg.path(), {}, noDisplay).exitCode, 0);
    EXPECT_EQ(testsupport::readFile(list), QByteArray("[Default Applications]\nx-scheme-handler/vortelan=vortelan-links.desktop;other.desktop;\n"));
    EXPECT_EQ(testsupport::readFile(entry), launcher);
    EXPECT_TRUE(testsupport::readFile(ours).contains(QStringLiteral("\nExec=%1 %u\n").arg(binary).toUtf8()));
    ASSERT_EQ(runIn(dir.path(), {QStringLiteral("--uninstall")}, xdg.path(), {}, noDisplay).exitCode, 0);
    EXPECT_EQ(testsupport::readFile(list), handler);
    EXPECT_EQ(testsupport::readFile(entry), launcher);
    EXPECT_FALSE(QFile::exists(ours));
    QFile::remove(list);
    QFile::remove(entry);

    // The setup words are commands only on their own: elsewhere on a command line they register nothing.
    testsupport::writeFile(file(QStringLiteral("s.vtx")), textScript);
    const QList<QStringList> elsewhere = {
        {QStringLiteral("s.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
         QStringLiteral("-m"), QStringLiteral("monkey"), QStringLiteral("--setup")},
        {QStringLiteral("s.vtx"), QStringLiteral("-s"), QStringLiteral("--setup")},
        {QStringLiteral("--setup"), QStringLiteral("s.vtx")}};
    for (const QStringList& arguments : elsewhere) {
        const Outcome refused = run(arguments);
        EXPECT_EQ(refused.exitCode, arguments.first() == QLatin1String("--setup") ? 2 : 0) << qPrintable(arguments.join(' '));
        EXPECT_TRUE(refused.err.startsWith(QStringLiteral("vortelan: "))) << qPrintable(refused.err);
        EXPECT_FALSE(QFile::exists(entry)) << qPrintable(arguments.join(' '));
        EXPECT_FALSE(QFile::exists(list)) << qPrintable(arguments.join(' '));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("s.vtx")}));

    // A registration that cannot be written says so and ends with 2.
    testsupport::writeFile(xdg.path() + QStringLiteral("/blocked"), "not a folder");
    const Outcome blocked = runIn(dir.path(), {QStringLiteral("--setup")}, xdg.path(),
                              {QStringLiteral("XDG_DATA_HOME=") + xdg.path() + QStringLiteral("/blocked")}, noDisplay);
    EXPECT_EQ(blocked.exitCode, 2);
    EXPECT_TRUE(blocked.err.contains(QStringLiteral("vortelan: Unable to create the folder of '%1/blocked/applications/vortelan.desktop'.")
                                         .arg(xdg.path())))
        << qPrintable(blocked.err);
}

// A command line the program would have to guess at runs nothing and says what it did not take.
TEST_F(RunnerTest, UnknownOptionsAndRunModesAreRefused)
{
    testsupport::writeFile(file(QStringLiteral("s.vtx")), textScript);
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{QStringLiteral("--foo"), QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-g"), QStringLiteral("1"),
          QStringLiteral("-m"), QStringLiteral("monkey")},
         QStringLiteral("vortelan: Unknown option '--foo'. The options are -s <subjectid>, -g <groupid>, -p <password> and "
                        "-m monkey|human, each followed by its value.\n")},
        {{QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
          QStringLiteral("robot")},
         QStringLiteral("vortelan: Unknown run mode 'robot'. The option -m takes monkey or human.\n")},
        {{QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
         QStringLiteral("vortelan: The option '-s' has no value: '-g' follows it.\n")},
        {{QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m")},
         QStringLiteral("vortelan: The option '-m' has no value: it ends the command line.\n")},
        {{QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
          QStringLiteral("monkey"), QStringLiteral("-p")},
         QStringLiteral("vortelan: The option '-p' has no value: it ends the command line.\n")},
    };
    for (const auto& c : cases) {
        const Outcome refused = run(QStringList{QStringLiteral("s.vtx")} + c.arguments);
        EXPECT_EQ(refused.exitCode, 0) << qPrintable(c.arguments.join(' '));
        EXPECT_TRUE(refused.err.contains(c.message)) << qPrintable(refused.err);
        EXPECT_FALSE(refused.err.contains(QStringLiteral("Dismissed"))) << qPrintable(refused.err);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("s.vtx")}));
    }
}

TEST_F(RunnerTest, ALinkRunsNothingWhileLinksAreOff)
{
    testsupport::writeFile(file(QStringLiteral("rt.vtx")), textScript);
    const Outcome link = run({QStringLiteral("vortelan://%1?SubjectId=3&GroupId=1&MonkeyMode=monkey").arg(file(QStringLiteral("rt.vtx")))});
    EXPECT_EQ(link.exitCode, 0);
    EXPECT_TRUE(link.err.contains(QStringLiteral("Dismissed: Vortelan Desk URL Launch\nVortelan Desk has been launched by a web link.")))
        << qPrintable(link.err);
    EXPECT_TRUE(link.err.contains(QStringLiteral("Request to run URL: vortelan://"))) << qPrintable(link.err);
    EXPECT_FALSE(link.err.contains(QStringLiteral("Subject and Group Codes"))) << qPrintable(link.err);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("rt.vtx")}));

    // Asked, and nobody agrees.
    setLinkSettings(true, true);
    const Outcome asked = run({QStringLiteral("vortelan://%1?SubjectId=3&GroupId=1&MonkeyMode=monkey").arg(file(QStringLiteral("rt.vtx")))});
    EXPECT_EQ(asked.exitCode, 0);
    EXPECT_TRUE(asked.err.contains(QStringLiteral("Dismissed: Launch Script\nAllow Launch of Local Script?"))) << qPrintable(asked.err);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("rt.vtx")}));
}

TEST_F(RunnerTest, ALinkToAScriptElsewhereIsRefusedBeforeAnyRequest)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("body"), QString::fromUtf8(textScript)}}}}))
        << qPrintable(peer.error());
    setLinkSettings(true, false);
    const QString remote = peer.url(QStringLiteral("/rt.vtx"));
    const Outcome link = run({QStringLiteral("vortelan:?ScriptPath=%1&SubjectId=3&GroupId=1&MonkeyMode=monkey").arg(remote)});
    EXPECT_EQ(link.exitCode, 0);
    EXPECT_TRUE(link.err.contains(QStringLiteral("Web links can only run a script file on this computer: '%1'.").arg(remote)))
        << qPrintable(link.err);
    EXPECT_TRUE(peer.requests().isEmpty());

    // Nor a file here that is not a script.
    testsupport::writeFile(file(QStringLiteral("d.vtdat")), "a\tb\n");
    const Outcome data = run({QStringLiteral("vortelan://%1?SubjectId=3&GroupId=1").arg(file(QStringLiteral("d.vtdat")))});
    EXPECT_EQ(data.exitCode, 0);
    EXPECT_TRUE(data.err.contains(QStringLiteral("Web links can only run a script file on this computer: '"))) << qPrintable(data.err);
}

// Another run holds the screen: its box says so, and this run ends as cancelled, with no internal
// check on the console, and no workbench opened on a script that has nothing to mend.
TEST_F(RunnerTest, ARunThatAnotherRunKeepsOffTheScreenEndsAsCancelled)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile lock(runtime.filePath(QStringLiteral("Vortelan-Runwindow-Lock")));
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
    testsupport::writeFile(file(QStringLiteral("s.vtx")), textScript);
    for (const char* mode : {"monkey", "human"}) {
        SCOPED_TRACE(mode);
        const Outcome held = run({QStringLiteral("s.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                  QStringLiteral("1"), QStringLiteral("-m"), QLatin1String(mode)},
                                 {QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()});
        EXPECT_EQ(held.exitCode, 0);
        EXPECT_TRUE(held.err.contains(QStringLiteral("Dismissed: Vortelan Experiment\nA Vortelan Experiment is already running\n")))
            << qPrintable(held.err);
        EXPECT_FALSE(held.err.contains(QStringLiteral("prepare()"))) << qPrintable(held.err);
        EXPECT_FALSE(held.err.contains(QStringLiteral("workbench"))) << qPrintable(held.err);
        EXPECT_TRUE(log().contains("A Vortelan Experiment is already running: this run does not start."));
    }
}

// A link's values are text from a web page: a "<% %>" part in its finish page is not run, a control
// character in an id runs nothing, and a refused path is named.
TEST_F(RunnerTest, ALinksValuesAreTextAndItsRefusalsNameThePath)
{
    testsupport::writeFile(file(QStringLiteral("fp.vtx")),
                           "<values>\n/v = 0\n</values>\n"
                           "<data>\n/columns = (subject, defaults.finishpage, values.v)\n</data>\n"
                           "<trial t>\n/validresponse = (\" \")\n/timeout = 1\n</trial>\n"
                           "<block b>\n/trials = [1 = t]\n</block>\n");
    setLinkSettings(true, false);
    const QString link = QStringLiteral("vortelan://%1?GroupId=1&MonkeyMode=monkey").arg(file(QStringLiteral("fp.vtx")));
    const Outcome section =
        run({link + QStringLiteral("&SubjectId=1&FinishPage=http://x/%3C%25%20values.v%20%3D%2042%20%25%3E")});
    ASSERT_TRUE(QFile::exists(file(QStringLiteral("fp_raw.vtdat")))) << qPrintable(section.err);
    const testsupport::DataTable data = testsupport::readDataFile(file(QStringLiteral("fp_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 1) << qPrintable(section.err);
    EXPECT_EQ(data.records[0].value(QStringLiteral("defaults.finishpage")), QStringLiteral("http://x/<% values.v = 42 %>"));
    EXPECT_EQ(data.records[0].value(QStringLiteral("values.v")), QStringLiteral("0"));
    QFile::remove(file(QStringLiteral("fp_raw.vtdat")));

    const Outcome zero = run({link + QStringLiteral("&SubjectId=a%00b")});
    EXPECT_TRUE(zero.err.contains(QStringLiteral("Dismissed: Vortelan Desk URL Launch\nThe web link's SubjectId holds a control "
                                                 "character: nothing is run.")))
        << qPrintable(zero.err);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("fp.vtx")}));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.vtx")));
    for (const QString& path : {file(QStringLiteral("folder.vtx")), QStringLiteral("/dev/zero")}) {
        const Outcome refused = run({QStringLiteral("vortelan://%1?SubjectId=1&GroupId=1&MonkeyMode=monkey").arg(path)});
        EXPECT_EQ(refused.exitCode, 0);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("Web links can only run a script file on this computer: '%1'.").arg(path)))
            << qPrintable(refused.err);
    }
}

// Values no experiment needs, which would otherwise hang the loader or take the machine's memory: each
// is refused with the setting's own message, and the run does not start.
TEST_F(RunnerTest, OversizedSettingsAreRefusedBeforeTheyAreBuilt)
{
    const QByteArray trial = "<text a>\n/items = (\"A\")\n</text>\n<trial t>\n/stimulusframes = [1 = a]\n"
                             "/validresponse = (\" \")\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n";
    const struct {
        const char* name;
        QByteArray text;
        const char* message;
    } cases[] = {
        {"groups", "<expt e>\n/subjects = (1 of 2147483647)\n/blocks = [1 = b]\n</expt>\n",
         "'(1 of 2147483647)' is not a valid setting."},
        {"pool", "<list l>\n/items = (1, 2)\n/poolsize = 2147483647\n</list>\n", "'2147483647' is not a valid setting."},
        // Each list alone is within bounds; together they are not.
        {"lists", "<list l1>\n/items = (1-60000)\n</list>\n<list l2>\n/items = (1-60000)\n</list>\n",
         "'1-60000' is not a valid setting."},
        {"frames", "<trial many>\n/stimulusframes = [600000 = a]\n</trial>\n<trial more>\n/stimulusframes = [600000 = a]\n</trial>\n",
         "'[600000 = a]' is not a valid setting."},
    };
    for (const auto& c : cases) {
        const QString script = file(QString::fromLatin1(c.name) + QStringLiteral(".vtx"));
        testsupport::writeFile(script, trial + c.text);
        const Outcome outcome = run({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                                     QStringLiteral("-m"), QStringLiteral("monkey")});
        EXPECT_EQ(outcome.exitCode, 0) << c.name << qPrintable(outcome.err);
        EXPECT_TRUE(outcome.err.contains(QString::fromLatin1(c.message))) << c.name << qPrintable(outcome.err);
        EXPECT_FALSE(QFile::exists(file(QString::fromLatin1(c.name) + QStringLiteral("_raw.vtdat")))) << c.name;
    }

    // A million groups that one expt leaves unserved are one warning, not a million.
    const QString groups = file(QStringLiteral("million.vtx"));
    testsupport::writeFile(groups, trial + "<expt e>\n/subjects = (1 of 1000000)\n/blocks = [1 = b]\n</expt>\n");
    const Outcome outcome = run({groups, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                                 QStringLiteral("-m"), QStringLiteral("monkey")});
    EXPECT_EQ(outcome.err.count(QStringLiteral("is unassigned")), 1) << qPrintable(outcome.err.left(2000));
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("Between-subjects group 2-1000000 is unassigned."))) << qPrintable(outcome.err.left(2000));
}

// A script or an include is read only from a regular file, and only up to the size the settings allow:
// a device or a pipe would be read for ever.
TEST_F(RunnerTest, ScriptsAndIncludesAreReadOnlyFromRegularFilesOfBoundedSize)
{
    const QString fifo = file(QStringLiteral("pipe.vtx"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {fifo}), 0);
    const QStringList ids = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                             QStringLiteral("-m"), QStringLiteral("monkey")};
    for (const QString& target : {QStringLiteral("/dev/zero"), fifo}) {
        const Outcome direct = run(QStringList{target} << ids);
        EXPECT_EQ(direct.exitCode, 0) << qPrintable(target);
        EXPECT_TRUE(direct.err.contains(QStringLiteral("Unable to open file '%1'. Not a regular file.").arg(target)))
            << qPrintable(direct.err);

        const QString includer = file(QStringLiteral("includer.vtx"));
        testsupport::writeFile(includer, textScript + "<include>\n/file = \"" + target.toUtf8() + "\"\n</include>\n");
        const Outcome included = run(QStringList{includer} << ids);
        EXPECT_EQ(included.exitCode, 0) << qPrintable(target);
        EXPECT_TRUE(included.err.contains(QStringLiteral("Unable to open file '%1'. Not a regular file.").arg(target)))
            << qPrintable(included.err);
    }

    // The size limit is a setting; a script over it is refused before it is read.
    {
        QSettings settings(xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini"), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("5"));
        settings.setValue(QStringLiteral("Transfer/MaxScriptBytes"), 20);
    }
    testsupport::writeFile(file(QStringLiteral("large.vtx")), textScript);
    const Outcome large = run(QStringList{file(QStringLiteral("large.vtx"))} << ids);
    EXPECT_EQ(large.exitCode, 0);
    EXPECT_TRUE(large.err.contains(QStringLiteral("Unable to open file '%1'. The file is larger than the limit of 20 bytes.")
                                       .arg(file(QStringLiteral("large.vtx")))))
        << qPrintable(large.err);
}

// Stopped while it builds its script, from the terminal (Ctrl+C reaches its whole group) or by the
// system, the runner ends there and then: nothing ran, so the exit code is 0 and there is no data
// file. A hundred thousand trials take seconds to build; the capabilities report on the console is
// the build's first output, and the block's misspelt attribute, read after every trial, its last.
TEST_F(RunnerTest, ASignalWhileTheScriptBuildsEndsTheRunnerAtOnceWithoutARun)
{
    QByteArray script;
    for (int i = 0; i < 100000; ++i)
        script += "<trial t" + QByteArray::number(i) + ">\n/validresponse = (57)\n/trialduration = 10\n</trial>\n";
    script += "<block b>\n/trials = [1 = t0]\n/timout = 1\n</block>\n<data>\n/columns = (trialnum, response)\n</data>\n";
    testsupport::writeFile(file(QStringLiteral("many.vtx")), script);
    const struct
    {
        int signal;
        bool toGroup;
    } cases[] = {{SIGTERM, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        testsupport::GroupProcess process;
        process.setProcessEnvironment(
            testsupport::runEnvironment(xdg.path(), {}, {QStringLiteral("VORTELAN_SCRIPT_PASSWORD")}));
        process.setWorkingDirectory(dir.path());
        process.setReadChannel(QProcess::StandardError);
        process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("many.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                        QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                        QStringLiteral("monkey")});
        ASSERT_TRUE(process.waitForStarted(10000));
        const int logStart = log().size();
        QByteArray err;
        while (!err.contains("Videosync not supported.") && process.waitForReadyRead(testsupport::kRunTimeoutMs))
            err += process.readAllStandardError();
        ASSERT_TRUE(err.contains("Videosync not supported.")) << err.constData();
        ASSERT_TRUE(c.toGroup ? process.signalGroup(c.signal) : process.signalChild(c.signal));
        ASSERT_TRUE(process.waitForFinished(testsupport::kRunTimeoutMs)) << "the runner went on after the signal";
        err += process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << err.constData();
        EXPECT_FALSE(err.contains("/timout is not a valid attribute.")) << "the build ran to its end";
        EXPECT_FALSE(log().mid(logStart).contains("Script starting...")) << log().mid(logStart).constData();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("many.vtx")}));
    }
}

namespace {

// Whether the process takes SIGTERM itself (its handler is in place, which main does first of all):
// its SigCgt mask in /proc has the signal's bit.
bool runnerCatchesSigterm(qint64 pid)
{
    const QByteArray status = testsupport::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    const int at = status.indexOf("\nSigCgt:");
    if (at < 0)
        return false;
    const QByteArray mask = status.mid(at + 8, status.indexOf('\n', at + 1) - at - 8).trimmed();
    return (mask.toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
}

} // namespace

// Before its handlers are in place the system's default action ends the program (the loader maps its
// libraries first); from then on up to the run's start a SIGTERM ends it with 0, and once the run has
// begun with the run's own code: never by the signal itself. The moments are counted from the
// handlers being in place, whatever the machine's load.
TEST_F(RunnerTest, ASigtermFromTheStartOnEndsTheRunnerWithItsOwnCode)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELAN_EXAMPLES "/rt.vtx"), file(QStringLiteral("rt.vtx"))));
    for (const int afterMs : {0, 20, 100, 300, 1000, 3000}) {
        SCOPED_TRACE(afterMs);
        testsupport::GroupProcess process;
        process.setProcessEnvironment(
            testsupport::runEnvironment(xdg.path(), {}, {QStringLiteral("VORTELAN_SCRIPT_PASSWORD")}));
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), {QStringLiteral("rt.vtx"), QStringLiteral("-s"), QStringLiteral("1"),
                                                        QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
                                                        QStringLiteral("monkey")});
        ASSERT_TRUE(process.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        while (!runnerCatchesSigterm(process.processId()) && process.state() == QProcess::Running &&
               waited.elapsed() < testsupport::kRunTimeoutMs)
            QThread::usleep(200);
        ASSERT_TRUE(runnerCatchesSigterm(process.processId())) << "the runner never took SIGTERM";
        QThread::msleep(afterMs);
        // A run that has already ended (a fast machine) cannot take it any more: its code is its own.
        process.signalChild(SIGTERM);
        ASSERT_TRUE(process.waitForFinished(testsupport::kRunTimeoutMs)) << "the runner went on after the signal";
        const QByteArray err = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal: " << err.constData();
        EXPECT_TRUE(process.exitCode() == 0 || process.exitCode() == 1) << process.exitCode() << err.constData();
        QFile::remove(file(QStringLiteral("rt_raw.vtdat")));
    }
}

// A script, an include, a medium or a data location may name a server's account in its URL: what the
// run prints, logs and stores shows each of them without it.
// Local paths are shown as written, whatever they hold.
TEST_F(RunnerTest, NoAccountOfALocationIsPrintedLoggedOrStored)
{
    const QByteArray trial = "<text word>\n/items = (\"a\")\n</text>\n<trial t>\n/stimulusframes = [1 = word]\n"
                             "/validresponse = (\" \")\n</trial>\n<block b>\n/trials = [1 = t]\n</block>\n";
    // Includes at bob's account on one server; the scripts, which name that server, at carol's on another.
    QByteArray png;
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    }
    testsupport::HttpPeer includes;
    ASSERT_TRUE(includes.start(QJsonObject{
        {QStringLiteral("/inc.vtx"), QJsonObject{{QStringLiteral("body_b64"), QString::fromLatin1(QByteArray("\xff\xfe\x80").toBase64())}}},
        {QStringLiteral("/big.vtx"), QJsonObject{{QStringLiteral("body"), QString(2000, QLatin1Char(' '))}}},
        {QStringLiteral("/pic.png"), QJsonObject{{QStringLiteral("body_b64"), QString::fromLatin1(png.toBase64())}}}}))
        << qPrintable(includes.error());
    const auto withAccount = [](const QString& url, const char* account) {
        return QString(url).replace(QStringLiteral("://"), QStringLiteral("://") + QString::fromLatin1(account));
    };
    const auto include = [&](const char* path) {
        return "<include>\n/file = \"" + withAccount(includes.url(QString::fromLatin1(path)), "bob:TopSecretPW9@").toUtf8()
               + "\"\n</include>\n";
    };
    testsupport::HttpPeer scripts;
    const struct {
        const char* name;
        const char* path;       // the script, at carol's account
        QByteArray content;     // empty: not served
        QString shown;          // what the console says: <inc> the includes' server, <scr> the scripts'
    } cases[] = {
        {"include that cannot be decoded", "/remote.vtx", trial + include("/inc.vtx"),
         QStringLiteral("Could not find a valid encoding for: '<inc>/inc.vtx'.")},
        {"include over the size limit", "/large.vtx", trial + include("/big.vtx"),
         QStringLiteral("Unable to open file '<inc>/big.vtx'. The file is larger than the limit of 1000 bytes.")},
        {"missing include", "/noinc.vtx", trial + include("/none.vtx"), QStringLiteral("Unable to open file '<inc>/none.vtx'.")},
        {"script that is not text", "/bin.vtx", QByteArray("<text a>\n/items = (\"\xff\xfe\x80\")\n</text>\n"),
         QStringLiteral("Could not find a valid encoding for: '<scr>/bin.vtx'.")},
        {"missing script", "/gone.vtx", QByteArray(), QStringLiteral("Unable to open file '<scr>/gone.vtx'. Not Found.")},
        {"medium beside the script", "/media.vtx", trial + "<picture p>\n/items = (\"missing.png\")\n</picture>\n",
         QStringLiteral("Unable to load the picture '<scr>/missing.png'.")},
        // Data columns that hold locations: a picture's item, the script's path.
        {"locations in data columns", "/fp.vtx",
         "<picture pic>\n/items = (\"" + withAccount(includes.url(QStringLiteral("/pic.png")), "carol:ScriptPW77@").toUtf8()
             + "\")\n</picture>\n<trial t>\n/stimulusframes = [1 = pic]\n/validresponse = (\" \")\n</trial>\n"
               "<block b>\n/trials = [1 = t]\n</block>\n"
               "<data>\n/columns = (trialnum, stimulusitem, script.fullpath, picture.pic.currentitem)\n/userid = \"lab1\"\n</data>\n",
         QStringLiteral("The data were saved locally to '")},
        {"data location", "/data.vtx",
         trial + "<data>\n/file = \"" + withAccount(includes.url(QStringLiteral("/up/")), "dave:DataPW5@").toUtf8() + "\"\n</data>\n",
         QStringLiteral("Must specify /userid for data location '<inc>/up/'.")},
    };
    QJsonObject routes;
    for (const auto& c : cases) {
        if (!c.content.isEmpty())
            routes.insert(QString::fromLatin1(c.path), QJsonObject{{QStringLiteral("body_b64"), QString::fromLatin1(c.content.toBase64())}});
    }
    ASSERT_TRUE(scripts.start(routes)) << qPrintable(scripts.error());
    {
        QSettings settings(xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini"), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("5"));
        settings.setValue(QStringLiteral("Transfer/MaxScriptBytes"), 1000);
    }
    const QStringList ids = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                             QStringLiteral("-m"), QStringLiteral("monkey")};
    const QStringList secrets = {QStringLiteral("carol"), QStringLiteral("ScriptPW77"), QStringLiteral("bob"),
                                 QStringLiteral("TopSecretPW9"), QStringLiteral("dave"), QStringLiteral("DataPW5")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = scripts.url(QString::fromLatin1(c.path));
        const Outcome outcome = run(QStringList{withAccount(script, "carol:ScriptPW77@")} << ids);
        EXPECT_EQ(outcome.exitCode, 0) << qPrintable(outcome.err);
        EXPECT_TRUE(outcome.err.contains(QString(c.shown).replace(QStringLiteral("<inc>"), includes.url()).replace(QStringLiteral("<scr>"), scripts.url()))) << qPrintable(outcome.err);
        const QString log = QString::fromUtf8(this->log());
        // A script that could not be read left no line of its own run.
        if (!c.content.isEmpty() && QLatin1String(c.path) != QLatin1String("/bin.vtx")) {
            EXPECT_TRUE(log.contains(QStringLiteral("Script='%1'").arg(script))) << qPrintable(log.right(2000));
        }
        for (const QString& secret : secrets) {
            EXPECT_FALSE(outcome.err.contains(secret)) << qPrintable(secret) << "\n" << qPrintable(outcome.err);
            EXPECT_FALSE(log.contains(secret)) << qPrintable(secret);
        }
    }
    // The includes were asked for where the scripts named them.
    EXPECT_FALSE(includes.requests().isEmpty());
    // The locations in data columns are there as they may be shown.
    const QStringList fpData = QDir(xdg.path() + QStringLiteral("/data/Vortelan/Data")).entryList({QStringLiteral("fp_raw*")}, QDir::Files);
    ASSERT_EQ(fpData.size(), 1);
    const QList<QHash<QString, QString>> fpRecords =
        testsupport::readDataFile(xdg.path() + QStringLiteral("/data/Vortelan/Data/") + fpData.first()).records;
    ASSERT_EQ(fpRecords.size(), 1);
    EXPECT_EQ(fpRecords.first().value(QStringLiteral("stimulusitem1")), includes.url(QStringLiteral("/pic.png")));
    EXPECT_EQ(fpRecords.first().value(QStringLiteral("picture.pic.currentitem")), includes.url(QStringLiteral("/pic.png")));
    EXPECT_EQ(fpRecords.first().value(QStringLiteral("script.fullpath")), scripts.url(QStringLiteral("/fp.vtx")));
    // The remote scripts that ran kept their data on this computer; nothing any run left names an account.
    EXPECT_FALSE(QDir(xdg.path() + QStringLiteral("/data/Vortelan/Data")).entryList(QDir::Files).isEmpty());
    for (const QString& folder : {xdg.path(), dir.path()}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QByteArray bytes = testsupport::readFile(path);
            for (const QString& secret : secrets)
                EXPECT_FALSE(bytes.contains(secret.toUtf8())) << qPrintable(path) << " holds " << qPrintable(secret);
        }
    }

    // A local path is shown as written, even where it looks like an account.
    const QString local = file(QStringLiteral("eve:LocalPW3@inc.vtx"));
    testsupport::writeFile(file(QStringLiteral("local.vtx")), trial + "<include>\n/file = \"" + local.toUtf8() + "\"\n</include>\n");
    const Outcome outcome = run(QStringList{file(QStringLiteral("local.vtx"))} << ids);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("Unable to open file '%1'.").arg(local))) << qPrintable(outcome.err);
    EXPECT_TRUE(QString::fromUtf8(log()).contains(QStringLiteral("Script='%1'").arg(file(QStringLiteral("local.vtx")))));
}

// A script may copy a location anywhere (a value, a text it shows): every property that gives one
// gives it without its account, so no copy can carry it into a data file; the medium itself is still
// fetched from its location.
TEST_F(RunnerTest, ACopiedLocationNeverCarriesItsAccount)
{
    QByteArray png;
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    }
    const QString account = QStringLiteral("carol:ScriptPW77@");
    const auto withAccount = [&](const QString& url) { return QString(url).replace(QStringLiteral("://"), QStringLiteral("://") + account); };
    // The medium on one server, the script (for its own path) on another, both at carol's account.
    testsupport::HttpPeer media;
    ASSERT_TRUE(media.start(QJsonObject{{QStringLiteral("/red.png"), QJsonObject{{QStringLiteral("body_b64"), QString::fromLatin1(png.toBase64())}}}}))
        << qPrintable(media.error());
    const QByteArray script =
        "<picture pic>\n/items = (\"" + withAccount(media.url(QStringLiteral("/red.png"))).toUtf8() + "\")\n</picture>\n"
        "<text shown>\n/items = (\"<%picture.pic.currentitem%>\")\n/position = (50%, 90%)\n</text>\n"
        "<values>\n/x = \"\"\n/path = \"\"\n/first = \"\"\n</values>\n"
        "<trial t>\n/stimulusframes = [1 = pic, shown]\n/validresponse = (\" \")\n"
        "/ontrialend = [values.x = picture.pic.currentitem; values.path = script.fullpath; values.first = picture.pic.item(1)]\n</trial>\n"
        "<block b>\n/trials = [1 = t]\n</block>\n"
        "<data>\n/columns = (trialnum, picture.pic.currentitem, values.x, values.path, values.first, stimulusitem, stimulusitem)\n"
        "/userid = \"lab1\"\n</data>\n"
        "<summarydata>\n/columns = (script.fullpath, values.x)\n</summarydata>\n";
    testsupport::HttpPeer scripts;
    ASSERT_TRUE(scripts.start(QJsonObject{{QStringLiteral("/copy.vtx"), QJsonObject{{QStringLiteral("body_b64"), QString::fromLatin1(script.toBase64())}}}}))
        << qPrintable(scripts.error());
    const Outcome outcome = run({withAccount(scripts.url(QStringLiteral("/copy.vtx"))), QStringLiteral("-s"), QStringLiteral("1"),
                                 QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
    const QString folder = xdg.path() + QStringLiteral("/data/Vortelan/Data/");
    const auto onlyFile = [&](const QString& pattern) {
        const QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
        EXPECT_EQ(names.size(), 1) << qPrintable(pattern) << "\n" << qPrintable(outcome.err);
        return names.isEmpty() ? QString() : folder + names.first();
    };
    const QList<QHash<QString, QString>> raw = testsupport::readDataFile(onlyFile(QStringLiteral("copy_raw*"))).records;
    const QList<QHash<QString, QString>> summary = testsupport::readDataFile(onlyFile(QStringLiteral("copy_summary*"))).records;
    ASSERT_EQ(raw.size(), 1) << qPrintable(outcome.err);
    ASSERT_EQ(summary.size(), 1) << qPrintable(outcome.err);
    const QString picture = media.url(QStringLiteral("/red.png"));
    const QString path = scripts.url(QStringLiteral("/copy.vtx"));
    const struct {
        const char* what;
        QString value;
        QString expected;
    } cases[] = {
        {"currentitem column", raw.first().value(QStringLiteral("picture.pic.currentitem")), picture},
        {"copy of currentitem in a value", raw.first().value(QStringLiteral("values.x")), picture},
        {"copy of script.fullpath in a value", raw.first().value(QStringLiteral("values.path")), path},
        {"copy of item(1) in a value", raw.first().value(QStringLiteral("values.first")), picture},
        {"the picture's item column", raw.first().value(QStringLiteral("stimulusitem1")), picture},
        {"a text that shows currentitem", raw.first().value(QStringLiteral("stimulusitem2")), picture},
        {"summary: script.fullpath", summary.first().value(QStringLiteral("script.fullpath")), path},
        {"summary: the value's copy", summary.first().value(QStringLiteral("values.x")), picture},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
    QDirIterator files(xdg.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(testsupport::readFile(file).contains("ScriptPW77")) << qPrintable(file);
    }
    // The picture itself was still fetched from its location (over http the account stays on this
    // computer, as the connection never sends it).
    bool fetched = false;
    for (const testsupport::PeerRequest& request : media.requests())
        fetched |= request.target() == QLatin1String("/red.png");
    EXPECT_TRUE(fetched);
}

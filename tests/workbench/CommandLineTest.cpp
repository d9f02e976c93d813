/*
 * Feeds argument lists to CommandLine::parse and compares the fields it leaves behind: script
 * path, ids, run mode, password, help option, error text and link. The grammar sits in one table
 * of cases, while links, the environment password and a deleted working folder have tests of their
 * own. Some of these change the working folder or an environment variable, which belong to the
 * whole process, so they undo the change before they end.
 */
#include "workbench/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The list starts with the program name, as a real argument list does, so the first word given
// here has index 1. argv({}) is therefore a list of one element, not an empty one.
QStringList argv(std::initializer_list<const char*> words)
{
    QStringList list{QStringLiteral("vortelan")};
    for (const char* word : words)
        list << QString::fromUtf8(word);
    return list;
}

} // namespace

TEST(CommandLine, GrammarOfTheRunner)
{
    struct Case
    {
        const char* what;
        QStringList arguments;
        bool found;
        const char* script;
        const char* subject;
        const char* group;
        const char* mode;
        const char* password;
        const char* help;
        const char* error;
    };
    // The table holds the short form of the unknown-option messages, and the loop appends this
    // text to any that begins with "Unknown option". "Unknown run mode" begins differently and is
    // compared as it stands.
    const char* const options = ". The options are -s <subjectid>, -g <groupid>, -p <password> and -m monkey|human, each "
                                "followed by its value.";
    // After the script path, words are read in pairs of name and value, and reading stops at the
    // first unknown name: with -x 1 -s 5 the subject stays empty although -s 5 follows. What was
    // read before an error is kept, as in -s 1 -g 1 -m, where both ids stand beside the message
    // about -m.
    const Case cases[] = {
        {"all ids", argv({"s.vtx", "-s", "12", "-g", "3", "-m", "monkey"}), true, "s.vtx", "12", "3", "monkey", "", "", ""},
        {"run mode in any case", argv({"s.vtx", "-m", "FAST"}), true, "s.vtx", "", "", "FAST", "", "", ""},
        {"dangling name", argv({"s.vtx", "-s"}), true, "s.vtx", "", "", "", "", "", "The option '-s' has no value: it ends the command line."},
        {"dangling run mode", argv({"s.vtx", "-s", "1", "-g", "1", "-m"}), true, "s.vtx", "1", "1", "", "", "",
         "The option '-m' has no value: it ends the command line."},
        {"dangling help", argv({"s.vtx", "-s", "1", "-h"}), true, "s.vtx", "1", "", "", "", "-h", ""},
        {"later pair wins", argv({"s.vtx", "-s", "1", "-s", "2"}), true, "s.vtx", "2", "", "", "", "", ""},
        {"negative group", argv({"s.vtx", "-g", "-1"}), true, "s.vtx", "", "-1", "", "", "", ""},
        {"password", argv({"s.vtxc", "-p", "pw"}), true, "s.vtxc", "", "", "", "pw", "", ""},
        {"help first", argv({"-h"}), true, "", "", "", "", "", "-h", ""},
        {"question mark", argv({"-?"}), true, "", "", "", "", "", "-?", ""},
        {"help as a pair", argv({"s.vtx", "-h", "x"}), true, "s.vtx", "", "", "", "", "x", ""},
        {"nothing", argv({}), false, "", "", "", "", "", "", ""},
        {"option first is a script path", argv({"-s", "1"}), true, "-s", "", "", "", "", "", "Unknown option '1'"},
        {"unknown pair", argv({"s.vtx", "-x", "1", "-s", "5"}), true, "s.vtx", "", "", "", "", "", "Unknown option '-x'"},
        {"names are case-sensitive", argv({"s.vtx", "-S", "7"}), true, "s.vtx", "", "", "", "", "", "Unknown option '-S'"},
        {"pairs start at the second", argv({"s.vtx", "1", "-s", "9"}), true, "s.vtx", "", "", "", "", "", "Unknown option '1'"},
        {"a word left over", argv({"s.vtx", "-s", "1", "--setup"}), true, "s.vtx", "1", "", "", "", "", "Unknown option '--setup'"},
        {"a command as a value", argv({"s.vtx", "-s", "--SETUP"}), true, "s.vtx", "", "", "", "", "",
         "The option '-s' has no value: '--SETUP' follows it."},
        {"unknown run mode", argv({"s.vtx", "-m", "robot"}), true, "s.vtx", "", "", "robot", "", "",
         "Unknown run mode 'robot'. The option -m takes monkey or human."},
    };
    for (const Case& c : cases) {
        CommandLine line;
        // The result does not say that the arguments were good: the cases with an error expect
        // true as well, and of these cases just the empty command line expects false. A caller has
        // to look at the error field too.
        EXPECT_EQ(line.parse(c.arguments), c.found) << c.what;
        EXPECT_EQ(line.scriptPath, QString::fromUtf8(c.script)) << c.what;
        EXPECT_EQ(line.subjectId, QString::fromUtf8(c.subject)) << c.what;
        EXPECT_EQ(line.groupId, QString::fromUtf8(c.group)) << c.what;
        EXPECT_EQ(line.runMode, QString::fromUtf8(c.mode)) << c.what;
        EXPECT_EQ(line.password, QString::fromUtf8(c.password)) << c.what;
        EXPECT_EQ(line.helpOption, QString::fromUtf8(c.help)) << c.what;
        QString error = QString::fromUtf8(c.error);
        if (error.startsWith(QLatin1String("Unknown option")))
            error += QLatin1String(options);
        EXPECT_EQ(line.error, error) << c.what;
        EXPECT_TRUE(line.launchUrl.isEmpty()) << c.what;
    }
}

TEST(CommandLine, ALinkIsNotAScriptAndMakesTheParseFalse)
{
    CommandLine line;
    // The three slashes leave the host empty, so /tmp/a.vtx is the whole path and the ids stay in
    // the query. The pair after the link is still read, though parse returns false.
    EXPECT_FALSE(line.parse(argv({"vortelan:///tmp/a.vtx?SubjectId=3&GroupId=1", "-m", "monkey"})));
    EXPECT_TRUE(line.scriptPath.isEmpty());
    EXPECT_EQ(line.launchUrl.path(), QStringLiteral("/tmp/a.vtx"));
    EXPECT_EQ(line.runMode, QStringLiteral("monkey"));

    // A scheme is matched in any case, and QUrl stores it in lower case.
    CommandLine upper;
    EXPECT_FALSE(upper.parse(argv({"VORTELAN:///tmp/a.vtx"})));
    EXPECT_EQ(upper.launchUrl.scheme(), QStringLiteral("vortelan"));
}

TEST(CommandLine, AScriptWhoseNameBeginsWithTheSchemeWordIsAScript)
{
    CommandLine line;
    EXPECT_TRUE(line.parse(argv({"vortelan_pilot.vtx", "-s", "1"})));
    EXPECT_EQ(line.scriptPath, QStringLiteral("vortelan_pilot.vtx"));
    EXPECT_TRUE(line.launchUrl.isEmpty());

    // Even one named like a link, when that file exists.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A relative name is looked up in the working folder, so the test has to move there. The old
    // folder is put back before the temporary one is removed at the end of the scope.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QFile file(QStringLiteral("vortelan:x.vtx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CommandLine existing;
    EXPECT_TRUE(existing.parse(argv({"vortelan:x.vtx"})));
    EXPECT_EQ(existing.scriptPath, QStringLiteral("vortelan:x.vtx"));
    QDir::setCurrent(saved);
}

TEST(CommandLine, LinksKeepLettersOutsideAscii)
{
    // The same letter arrives in two forms, as itself in the path and as its two UTF-8 bytes
    // %C3%B6 in the query, and must read back alike from both.
    const QUrl url = parseWebLink(QStringLiteral("vortelan:///home/j\u00f6rg/rt.vtx?SubjectId=J%C3%B6rg"));
    EXPECT_EQ(url.path(), QStringLiteral("/home/j\u00f6rg/rt.vtx"));
    EXPECT_TRUE(url.query(QUrl::FullyDecoded).contains(QStringLiteral("J\u00f6rg")));
}

TEST(CommandLine, PasswordFromTheEnvironmentOnlyWhenNoneWasGiven)
{
    qputenv("VORTELAN_SCRIPT_PASSWORD", "from-env");
    CommandLine given;
    given.parse(argv({"s.vtxc", "-p", "given"}));
    // Called after parse, because it has to see whether the arguments already gave a password.
    given.takePasswordFromEnvironment();
    EXPECT_EQ(given.password, QStringLiteral("given"));
    CommandLine absent;
    absent.parse(argv({"s.vtxc"}));
    absent.takePasswordFromEnvironment();
    EXPECT_EQ(absent.password, QStringLiteral("from-env"));
    qunsetenv("VORTELAN_SCRIPT_PASSWORD");
}

// Started in a folder that is deleted before the name is read: a relative name is refused with the
// reason, an absolute one stands.
TEST(CommandLine, ARelativeScriptInAWorkingFolderThatIsGoneIsRefused)
{
    const QString before = QDir::currentPath();
    QTemporaryDir holder;
    const QString gone = holder.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(gone));
    // The folder must exist to be entered, so it is removed only once it is the working folder.
    // POSIX systems allow that, and the process is then left without a current path.
    ASSERT_TRUE(QDir::setCurrent(gone));
    ASSERT_TRUE(QDir().rmdir(gone));
    CommandLine relative;
    relative.parse(argv({"small.vtx", "-m", "monkey"}));
    CommandLine absolute;
    absolute.parse(argv({"/tmp/small.vtx", "-m", "monkey"}));
    QDir::setCurrent(before);
    EXPECT_EQ(relative.error, QStringLiteral("The working folder is gone (it was deleted after the program was started "
                                             "in it): 'small.vtx' cannot be found there."));
    EXPECT_TRUE(absolute.error.isEmpty()) << absolute.error.toStdString();
}

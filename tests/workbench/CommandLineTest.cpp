#include "workbench/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
    };
    const Case cases[] = {
        {"all ids", argv({"s.vtx", "-s", "12", "-g", "3", "-m", "monkey"}), true, "s.vtx", "12", "3", "monkey", "", ""},
        {"dangling name", argv({"s.vtx", "-s"}), true, "s.vtx", "", "", "", "", ""},
        {"unknown pair skipped", argv({"s.vtx", "-x", "1", "-s", "5"}), true, "s.vtx", "5", "", "", "", ""},
        {"later pair wins", argv({"s.vtx", "-s", "1", "-s", "2"}), true, "s.vtx", "2", "", "", "", ""},
        {"names are case-sensitive", argv({"s.vtx", "-S", "7", "-G", "8"}), true, "s.vtx", "", "", "", "", ""},
        {"pairs start at the second", argv({"s.vtx", "1", "-s", "9"}), true, "s.vtx", "", "", "", "", ""},
        {"password", argv({"s.vtxc", "-p", "pw"}), true, "s.vtxc", "", "", "", "pw", ""},
        {"help first", argv({"-h"}), true, "", "", "", "", "", "-h"},
        {"question mark", argv({"-?"}), true, "", "", "", "", "", "-?"},
        {"help as a pair", argv({"s.vtx", "-h", "x"}), true, "s.vtx", "", "", "", "", "x"},
        {"nothing", argv({}), false, "", "", "", "", "", ""},
        {"option first is a script path", argv({"-s", "1"}), true, "-s", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        CommandLine line;
        EXPECT_EQ(line.parse(c.arguments), c.found) << c.what;
        EXPECT_EQ(line.scriptPath, QString::fromUtf8(c.script)) << c.what;
        EXPECT_EQ(line.subjectId, QString::fromUtf8(c.subject)) << c.what;
        EXPECT_EQ(line.groupId, QString::fromUtf8(c.group)) << c.what;
        EXPECT_EQ(line.runMode, QString::fromUtf8(c.mode)) << c.what;
        EXPECT_EQ(line.password, QString::fromUtf8(c.password)) << c.what;
        EXPECT_EQ(line.helpOption, QString::fromUtf8(c.help)) << c.what;
        EXPECT_TRUE(line.launchUrl.isEmpty()) << c.what;
    }
}

TEST(CommandLine, ALinkIsNotAScriptAndMakesTheParseFalse)
{
    CommandLine line;
    EXPECT_FALSE(line.parse(argv({"vortelan:///tmp/a.vtx?SubjectId=3&GroupId=1", "-m", "monkey"})));
    EXPECT_TRUE(line.scriptPath.isEmpty());
    EXPECT_EQ(line.launchUrl.path(), QStringLiteral("/tmp/a.vtx"));
    EXPECT_EQ(line.runMode, QStringLiteral("monkey"));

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
    const QUrl url = parseWebLink(QStringLiteral("vortelan:///home/j\u00f6rg/rt.vtx?SubjectId=J%C3%B6rg"));
    EXPECT_EQ(url.path(), QStringLiteral("/home/j\u00f6rg/rt.vtx"));
    EXPECT_TRUE(url.query(QUrl::FullyDecoded).contains(QStringLiteral("J\u00f6rg")));
}

TEST(CommandLine, PasswordFromTheEnvironmentOnlyWhenNoneWasGiven)
{
    qputenv("VORTELAN_SCRIPT_PASSWORD", "from-env");
    CommandLine given;
    given.parse(argv({"s.vtxc", "-p", "given"}));
    given.takePasswordFromEnvironment();
    EXPECT_EQ(given.password, QStringLiteral("given"));
    CommandLine absent;
    absent.parse(argv({"s.vtxc"}));
    absent.takePasswordFromEnvironment();
    EXPECT_EQ(absent.password, QStringLiteral("from-env"));
    qunsetenv("VORTELAN_SCRIPT_PASSWORD");
}

/*
 * Registers and unregisters the program as handler of its link scheme, and compares the resulting
 * desktop entry and mimeapps.list byte for byte or by their key lines. The fixture sends both
 * files to a temporary folder through the XDG variables, which have to be set before install or
 * uninstall runs. The tests cover a fresh setup, lists that already hold something, a launcher of
 * the user's own, the quoting of the executable path, and the reading of the command line.
 */
#include "support/TestSupport.h"
#include "workbench/LinkRegistration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points the XDG folders at a fresh folder for one test and puts them back afterwards.
struct LinkRegistrationTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        savedData = qgetenv("XDG_DATA_HOME");
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    QString entry() const { return root.filePath(QStringLiteral("data/applications/vortelan.desktop")); }
    QString list() const { return root.filePath(QStringLiteral("config/mimeapps.list")); }
    // Opening with WriteOnly truncates the file, so a case starts from exactly its own text and
    // not from what the case before it left. The file object closes on return, which puts the text
    // on disk before install reads it.
    void writeList(const QByteArray& text)
    {
        QDir().mkpath(root.filePath(QStringLiteral("config")));
        QFile file(list());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // googletest builds a new fixture object for every test, so the folder starts empty each time
    // and is removed with the object.
    QTemporaryDir root;
    QByteArray savedData;
    QByteArray savedConfig;
};

} // namespace

TEST_F(LinkRegistrationTest, SetupWritesTheEntryAndTheDefaultAndUninstallTakesThemAway)
{
    QString error;
    // Neither the data nor the config folder exists yet under root, so install has to create them
    // along with the files.
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/opt/vortelan/vortelan"), error)) << qPrintable(error);
    const QByteArray desktop = testsupport::readFile(entry());
    EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("\nExec=/opt/vortelan/vortelan %u\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("\nMimeType=x-scheme-handler/vortelan;\n")) << desktop.constData();
    EXPECT_EQ(testsupport::readFile(list()), QByteArray("[Default Applications]\nx-scheme-handler/vortelan=vortelan.desktop;\n"));

    // A second setup changes nothing.
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/opt/vortelan/vortelan"), error));
    EXPECT_EQ(testsupport::readFile(list()), QByteArray("[Default Applications]\nx-scheme-handler/vortelan=vortelan.desktop;\n"));

    // The list setup made goes with it.
    ASSERT_TRUE(LinkRegistration::uninstall(error)) << qPrintable(error);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(QFile::exists(list()));
}

// Uninstall gives back each list as it was before setup: the handler there before is the default
// again, and a header or a line setup added goes.
TEST_F(LinkRegistrationTest, UninstallPutsBackWhatSetupReplacedOrAdded)
{
    // Each row gives the list before setup and the exact list expected after it. Where a handler
    // was there already, ours goes in front and the old one stays behind it: "old.desktop;"
    // becomes "vortelan.desktop;old.desktop;". Where the section lacks the scheme, the new line
    // comes directly under the header. Where the section is missing, it is added at the end after
    // a blank line.
    const struct {
        const char* what;
        QByteArray before;
        QByteArray registered;
    } cases[] = {
        {"another handler",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/http=firefox.desktop;\nx-scheme-handler/vortelan=old.desktop;\n",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/http=firefox.desktop;\nx-scheme-handler/vortelan=vortelan.desktop;old.desktop;\n"},
        {"a section without the scheme",
         "[Default Applications]\nx-scheme-handler/http=firefox.desktop;\n",
         "[Default Applications]\nx-scheme-handler/vortelan=vortelan.desktop;\nx-scheme-handler/http=firefox.desktop;\n"},
        {"no defaults section", "[Added Associations]\ntext/plain=gedit.desktop;\n",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/vortelan=vortelan.desktop;\n"},
        {"an empty list", "", "[Default Applications]\nx-scheme-handler/vortelan=vortelan.desktop;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeList(c.before);
        QString error;
        ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/usr/bin/vortelan"), error)) << qPrintable(error);
        // The second setup must neither list the handler twice nor lose what uninstall needs to
        // restore the text from before the first one.
        ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/usr/bin/vortelan"), error)) << qPrintable(error);
        EXPECT_EQ(testsupport::readFile(list()), c.registered);
        ASSERT_TRUE(LinkRegistration::uninstall(error)) << qPrintable(error);
        EXPECT_FALSE(QFile::exists(entry()));
        // The comparison is exact, so a leftover header, blank line or separator from setup fails
        // it.
        EXPECT_EQ(testsupport::readFile(list()), c.before);
    }

    // A default that names another program is not ours to remove.
    writeList("[Default Applications]\nx-scheme-handler/vortelan=other.desktop;\n");
    QString error;
    // The last case has removed the entry, so this also shows that uninstall succeeds when there
    // is nothing of ours to take away.
    ASSERT_TRUE(LinkRegistration::uninstall(error));
    EXPECT_EQ(testsupport::readFile(list()), QByteArray("[Default Applications]\nx-scheme-handler/vortelan=other.desktop;\n"));
}

// A launcher of the user's own under the entry's name is neither overwritten nor removed: setup
// writes its entry under another name.
TEST_F(LinkRegistrationTest, AUsersOwnLauncherIsLeftAsItIs)
{
    // This launcher has the file name setup would otherwise use, but its Exec names another path
    // and it has no MimeType line.
    const QByteArray own = "[Desktop Entry]\nType=Application\nName=My Vortelan\nExec=/home/me/bin/vortelan\n";
    QDir().mkpath(root.filePath(QStringLiteral("data/applications")));
    testsupport::writeFile(entry(), own);
    const QString ours = root.filePath(QStringLiteral("data/applications/vortelan-links.desktop"));
    QString error;
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/usr/bin/vortelan"), error)) << qPrintable(error);
    EXPECT_EQ(testsupport::readFile(entry()), own);
    EXPECT_TRUE(testsupport::readFile(ours).contains("\nExec=/usr/bin/vortelan %u\n"));
    // The default has to name the file actually written, here vortelan-links.desktop, or links
    // would open through the user's launcher.
    EXPECT_EQ(testsupport::readFile(list()),
              QByteArray("[Default Applications]\nx-scheme-handler/vortelan=vortelan-links.desktop;\n"));
    ASSERT_TRUE(LinkRegistration::uninstall(error)) << qPrintable(error);
    EXPECT_EQ(testsupport::readFile(entry()), own);
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_FALSE(QFile::exists(list()));
}

TEST_F(LinkRegistrationTest, AnExecutablePathWithBlanksIsQuoted)
{
    QString error;
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/home/a b/100%/v$x/vortelan"), error));
    // The blank makes the quotes necessary. A percent sign starts a field code in Exec, so "100%"
    // is written as "100%%". The four backslashes in this literal are two in the file: reading the
    // value as a string leaves one, and that one escapes the dollar sign within the quotes. The %u
    // stays outside the quotes because field codes are not expanded inside them.
    EXPECT_TRUE(testsupport::readFile(entry()).contains("\nExec=\"/home/a b/100%%/v\\\\$x/vortelan\" %u\n"))
        << testsupport::readFile(entry()).constData();
}

// This needs no fixture, as it only passes argument arrays and looks at no files. The words are
// char arrays because the parameter takes pointers to writable characters, as main's argv does.
TEST(LinkRegistration, ActionIsASetupWordInAnyCaseAsTheFirstArgument)
{
    char program[] = "vortelan";
    char setup[] = "--SETUP";
    char uninstall[] = "--uninstall";
    char script[] = "x.vtx";
    char* first[] = {program, setup, uninstall};
    EXPECT_EQ(LinkRegistration::actionOf(3, first), LinkRegistration::Action::Setup);
    // The uninstall word is at index 2, behind a script, so it counts as an argument of that run
    // and asks for no action.
    char* second[] = {program, script, uninstall};
    EXPECT_EQ(LinkRegistration::actionOf(3, second), LinkRegistration::Action::None);
    // The count says three but the last pointer is null, and the answer must still be None.
    char* none[] = {program, script, nullptr};
    EXPECT_EQ(LinkRegistration::actionOf(3, none), LinkRegistration::Action::None);
}

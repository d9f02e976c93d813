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
    void writeList(const QByteArray& text)
    {
        QDir().mkpath(root.filePath(QStringLiteral("config")));
        QFile file(list());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir root;
    QByteArray savedData;
    QByteArray savedConfig;
};

} // namespace

TEST_F(LinkRegistrationTest, SetupWritesTheEntryAndTheDefaultAndUninstallTakesThemAway)
{
    QString error;
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/opt/vortelan/vortelan"), error)) << qPrintable(error);
    const QByteArray desktop = testsupport::readFile(entry());
    EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("\nExec=/opt/vortelan/vortelan %u\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("\nMimeType=x-scheme-handler/vortelan;\n")) << desktop.constData();
    EXPECT_EQ(testsupport::readFile(list()), QByteArray("[Default Applications]\nx-scheme-handler/vortelan=vortelan.desktop;\n"));

    // A second setup changes nothing.
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/opt/vortelan/vortelan"), error));
    EXPECT_EQ(testsupport::readFile(list()), QByteArray("[Default Applications]\nx-scheme-handler/vortelan=vortelan.desktop;\n"));

    ASSERT_TRUE(LinkRegistration::uninstall(error)) << qPrintable(error);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(testsupport::readFile(list()), QByteArray("[Default Applications]\n"));
}

TEST_F(LinkRegistrationTest, OtherHandlersAndSectionsAreKept)
{
    writeList("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
              "x-scheme-handler/http=firefox.desktop;\nx-scheme-handler/vortelan=old.desktop;\n");
    QString error;
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/usr/bin/vortelan"), error));
    EXPECT_EQ(testsupport::readFile(list()),
              QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                         "x-scheme-handler/http=firefox.desktop;\nx-scheme-handler/vortelan=vortelan.desktop;\n"));
    ASSERT_TRUE(LinkRegistration::uninstall(error));
    EXPECT_EQ(testsupport::readFile(list()),
              QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                         "x-scheme-handler/http=firefox.desktop;\n"));

    // A default that names another program is not ours to remove.
    writeList("[Default Applications]\nx-scheme-handler/vortelan=other.desktop;\n");
    ASSERT_TRUE(LinkRegistration::uninstall(error));
    EXPECT_EQ(testsupport::readFile(list()), QByteArray("[Default Applications]\nx-scheme-handler/vortelan=other.desktop;\n"));
}

TEST_F(LinkRegistrationTest, AnExecutablePathWithBlanksIsQuoted)
{
    QString error;
    ASSERT_TRUE(LinkRegistration::install(QStringLiteral("/home/a b/100%/v$x/vortelan"), error));
    EXPECT_TRUE(testsupport::readFile(entry()).contains("\nExec=\"/home/a b/100%%/v\\\\$x/vortelan\" %u\n"))
        << testsupport::readFile(entry()).constData();
}

TEST(LinkRegistration, ActionIsTheFirstSetupWordInAnyCase)
{
    char program[] = "vortelan";
    char setup[] = "--SETUP";
    char uninstall[] = "--uninstall";
    char script[] = "x.vtx";
    char* first[] = {program, setup, uninstall};
    EXPECT_EQ(LinkRegistration::actionOf(3, first), LinkRegistration::Action::Setup);
    char* second[] = {program, script, uninstall};
    EXPECT_EQ(LinkRegistration::actionOf(3, second), LinkRegistration::Action::Uninstall);
    char* none[] = {program, script, nullptr};
    EXPECT_EQ(LinkRegistration::actionOf(3, none), LinkRegistration::Action::None);
}

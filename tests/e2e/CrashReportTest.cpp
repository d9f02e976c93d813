/*
 * Runs the program once with only the version option and checks that it exits with 0, prints
 * exactly its version line and leaves nothing in the temporary folder it was given.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CrashReport, CleanRunLeavesTheTemporaryFolderEmpty)
{
    QTemporaryDir temp;
    QTemporaryDir data;
    ASSERT_TRUE(temp.isValid());
    ASSERT_TRUE(data.isValid());
    const auto result = testsupport::runVortelan({QStringLiteral("--version")},
                                                 {QStringLiteral("TMPDIR=") + temp.path(),
                                                  QStringLiteral("XDG_DATA_HOME=") + data.path()},
                                                 120000, {QStringLiteral("DISPLAY")});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_EQ(result.out, QByteArray("Vortelan 5.0.14.0 (build 4291)\n"));
    // Hidden entries are listed as well, so a leftover dot file also fails the check.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

/*
 * Checks how a list of recent files passes between memory and the numbered keys File1, File2 and
 * so on in group 5 of the settings store. One test writes the keys itself and loads them, one
 * saves lists and reads the raw keys back, and one removes entries from a list in memory. The
 * fixture deletes the store before and after each test, so none sees the keys of another.
 */
#include "SettingsStore.h"

#include "workbench/RecentFiles.h"
#include "workbench/VTConfig.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

QStringList pathsOf(const QFileInfoList& list)
{
    QStringList paths;
    for (const QFileInfo& info : list)
        paths << info.absoluteFilePath();
    return paths;
}

struct RecentFilesTest : ::testing::Test
{
    void SetUp() override { removeSettingsStore(); }
    void TearDown() override { removeSettingsStore(); }

    static void store(const QStringList& values)
    {
        const auto settings = platform::openSettings();
        settings->beginGroup(QStringLiteral("5"));
        for (int i = 0; i < values.size(); ++i)
            settings->setValue(QStringLiteral("File%1").arg(i + 1), values[i]);
        settings->endGroup();
        settings->sync();
    }
    static QString stored(int number)
    {
        const auto settings = platform::openSettings();
        // The default tells a key that is absent from one that is stored with an empty value.
        return settings->value(QStringLiteral("5/File%1").arg(number), QStringLiteral("<missing>")).toString();
    }
};

TEST_F(RecentFilesTest, AnEmptyValueEndsTheListAndGoneFilesStay)
{
    // File3 is empty, so loading stops after two entries and File4 is not reached. The entry
    // already in the list is replaced, not kept in front.
    store({QStringLiteral("/gone/one.vtx"), QStringLiteral("/gone/two.vtdat"), QString(),
           QStringLiteral("/gone/four.vtx")});
    QFileInfoList list{QFileInfo(QStringLiteral("/stale/entry.vtx"))};
    loadRecentFiles(list);
    EXPECT_EQ(pathsOf(list), QStringList({QStringLiteral("/gone/one.vtx"), QStringLiteral("/gone/two.vtdat")}));

    // An empty File1 ends the list at once, even though File2 holds a path.
    store({QString(), QStringLiteral("/gone/two.vtdat")});
    loadRecentFiles(list);
    EXPECT_TRUE(list.isEmpty());

    removeSettingsStore();
    loadRecentFiles(list);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(RecentFilesTest, SavingAShorterListEmptiesTheKeysPastItsEnd)
{
    QFileInfoList five;
    for (const char* name : {"a", "b", "c", "d", "e"})
        five << QFileInfo(QStringLiteral("/t/%1.vtx").arg(QLatin1String(name)));
    saveRecentFiles(five);
    EXPECT_EQ(stored(5), QStringLiteral("/t/e.vtx"));
    EXPECT_EQ(stored(9), QString());

    saveRecentFiles(five.mid(0, 3));
    EXPECT_EQ(stored(1), QStringLiteral("/t/a.vtx"));
    EXPECT_EQ(stored(3), QStringLiteral("/t/c.vtx"));
    // Keys 4 and 5 held paths from the longer list and are now empty. Saving fills nine keys in
    // all, so File10 is never created.
    for (int number = 4; number <= 9; ++number)
        EXPECT_EQ(stored(number), QString()) << number;
    EXPECT_EQ(stored(10), QStringLiteral("<missing>"));

    QFileInfoList back;
    loadRecentFiles(back);
    EXPECT_EQ(pathsOf(back), pathsOf(five.mid(0, 3)));
}

TEST_F(RecentFilesTest, AnEntryIsNamedByItsAbsolutePathLetterCaseIncluded)
{
    QFileInfoList list{QFileInfo(QStringLiteral("/t/a.vtx")), QFileInfo(QStringLiteral("/t/A.vtx")),
                       QFileInfo(QStringLiteral("/t/b.vtx"))};
    removeRecentFile(list, QFileInfo(QStringLiteral("/t/A.vtx")));
    EXPECT_EQ(pathsOf(list), QStringList({QStringLiteral("/t/a.vtx"), QStringLiteral("/t/b.vtx")}));
    // The path is resolved before it is compared: "/t/./sub/../b.vtx" names "/t/b.vtx".
    removeRecentFile(list, QFileInfo(QStringLiteral("/t/./sub/../b.vtx")));
    EXPECT_EQ(pathsOf(list), QStringList({QStringLiteral("/t/a.vtx")}));
    removeRecentFile(list, QFileInfo(QStringLiteral("/t/c.vtx")));
    EXPECT_EQ(list.size(), 1);
    // Removing touches only the list.
    EXPECT_FALSE(QFileInfo::exists(settingsStoreFile()));
}

} // namespace

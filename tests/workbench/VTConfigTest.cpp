#include "SettingsStore.h"

#include "workbench/VTConfig.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Every change signal of a VTConfig, counted.
struct ChangeSpies
{
    explicit ChangeSpies(VTConfig* config)
    {
        const QMetaObject* meta = config->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.push_back(std::make_unique<QSignalSpy>(config, method));
        }
    }
    int total() const
    {
        int n = 0;
        for (const auto& spy : spies)
            n += spy->count();
        return n;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

QByteArray storeText()
{
    QFile file(settingsStoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct VTConfigTest : ::testing::Test
{
    void SetUp() override { removeSettingsStore(); }
    void TearDown() override { removeSettingsStore(); }
};

TEST_F(VTConfigTest, AFreshStoreGivesEveryDefaultAndUnknownIdsNothing)
{
    VTConfig config;
    EXPECT_EQ(config.group(), QStringLiteral("5"));
    for (int id : {2, 4, 6, 7, 8, 9, 19, 20, 26, 27, 29}) {
        EXPECT_TRUE(config.value(id).isValid()) << id;
        EXPECT_FALSE(config.value(id).toBool()) << id;
    }
    for (int id : {5, 28})
        EXPECT_TRUE(config.value(id).toBool()) << id;
    const struct { int id; int number; } numbers[] = {{3, 4}, {22, 11}, {24, 13}, {25, 0}};
    for (const auto& n : numbers)
        EXPECT_EQ(config.value(n.id).toInt(), n.number) << n.id;
    EXPECT_EQ(config.value(21).toString(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(config.value(23).toString(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(config.scriptEditorFontFamily(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(config.dataEditorFontFamily(), QStringLiteral("DejaVu Sans"));
    for (int id : {0, 1, 12, 10, 18, 30, -1})
        EXPECT_FALSE(config.value(id).isValid()) << id;
    EXPECT_EQ(VTConfig::key(0), QStringLiteral("MainFramePerspective"));
    EXPECT_TRUE(VTConfig::key(12).isEmpty());
    // Reading wrote nothing.
    EXPECT_FALSE(QFileInfo::exists(settingsStoreFile()));
}

TEST_F(VTConfigTest, SettersThatCompareFirstWriteNothingForTheCurrentValue)
{
    VTConfig config;
    ChangeSpies spies(&config);
    EXPECT_TRUE(config.setEnableLineNumbers(false));
    EXPECT_EQ(spies.total(), 0);
    EXPECT_FALSE(storeText().contains("EnableLineNumbers"));

    QSignalSpy size(&config, &VTConfig::ScriptEditorFontSizeChanged);
    EXPECT_TRUE(config.setScriptEditorFontSize(12));
    EXPECT_TRUE(config.setScriptEditorFontSize(12));
    ASSERT_EQ(size.count(), 1);
    EXPECT_EQ(size.at(0).at(0).toInt(), 12);

    // The seven that always write announce the same value again.
    QSignalSpy folding(&config, &VTConfig::EnableFoldingChanged);
    EXPECT_TRUE(config.setEnableFolding(true));
    EXPECT_TRUE(config.setEnableFolding(true));
    EXPECT_EQ(folding.count(), 2);
}

TEST_F(VTConfigTest, AWriteIsInTheFileUnderTheVersionGroupBeforeItsSignal)
{
    VTConfig config;
    QByteArray seenBySlot;
    QObject::connect(&config, &VTConfig::TabWidthChanged, [&seenBySlot] { seenBySlot = storeText(); });
    QSignalSpy spy(&config, &VTConfig::TabWidthChanged);
    EXPECT_TRUE(config.setTabWidth(4));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 4);
    EXPECT_TRUE(seenBySlot.contains("[5]")) << seenBySlot.constData();
    EXPECT_TRUE(seenBySlot.contains("TabWidth=4")) << seenBySlot.constData();

    // Another reader of the store, such as a later run of the program, sees the values.
    EXPECT_TRUE(config.setScriptEditorFontFamily(QStringLiteral("Liberation Mono")));
    EXPECT_TRUE(config.setLocalURLLaunchPrompt(false));
    VTConfig later;
    EXPECT_EQ(later.tabWidth(), 4);
    EXPECT_EQ(later.scriptEditorFontFamily(), QStringLiteral("Liberation Mono"));
    EXPECT_FALSE(later.localURLLaunchPrompt());
}

TEST_F(VTConfigTest, AnUnwritableStoreRefusesEverySetterAndAnnouncesNothing)
{
    QDir().mkpath(settingsStoreFile());
    VTConfig config;
    ChangeSpies spies(&config);
    const std::vector<std::function<bool()>> setters = {
        [&] { return config.setEnableLineNumbers(true); },
        [&] { return config.setTabWidth(8); },
        [&] { return config.setEnableIndent(true); },
        [&] { return config.setEnableFolding(false); },
        [&] { return config.setViewEOL(true); },
        [&] { return config.setShowIndentationGuides(true); },
        [&] { return config.setViewWhiteSpace(true); },
        [&] { return config.setWordWrap(true); },
        [&] { return config.setScriptEditorFontFamily(QStringLiteral("Liberation Mono")); },
        [&] { return config.setScriptEditorFontSize(20); },
        [&] { return config.setDataEditorFontFamily(QStringLiteral("Liberation Sans")); },
        [&] { return config.setDataEditorFontSize(20); },
        [&] { return config.setDefaultExplorerMode(2); },
        [&] { return config.setShowAnnotations(true); },
        [&] { return config.setLocalURLLaunchEnable(true); },
        [&] { return config.setLocalURLLaunchPrompt(false); },
    };
    for (size_t i = 0; i < setters.size(); ++i)
        EXPECT_FALSE(setters[i]()) << "setter " << i;
    EXPECT_EQ(spies.total(), 0);
    // The refused values are nowhere: the defaults still read.
    EXPECT_EQ(config.tabWidth(), 4);
    EXPECT_TRUE(config.value(VTConfig::EnableFolding).toBool());
    EXPECT_FALSE(config.value(VTConfig::LocalURLLaunchEnable).toBool());
    EXPECT_EQ(config.scriptEditorFontFamily(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(QFileInfo(settingsStoreFile()).isDir());
}

TEST_F(VTConfigTest, StoredValuesAreHandedOutAsStoredAndOnlyTheTabWidthFallsBack)
{
    writeSettingsStore("[5]\n"
                       "TabWidth=abc\n"
                       "EnableFolding=0\n"
                       "EnableIndent=\n"
                       "ViewEOL=false\n"
                       "WordWrap=yes\n"
                       "this line means nothing\n"
                       "ScriptEditorFontSize=big\n"
                       "[broken\n");
    VTConfig config;
    EXPECT_EQ(config.tabWidth(), 4);
    EXPECT_EQ(config.value(VTConfig::TabWidth).toString(), QStringLiteral("abc"));
    EXPECT_FALSE(config.value(VTConfig::EnableFolding).toBool());
    EXPECT_FALSE(config.value(VTConfig::EnableIndent).toBool());
    EXPECT_FALSE(config.value(VTConfig::ViewEOL).toBool());
    EXPECT_TRUE(config.value(VTConfig::WordWrap).toBool());
    EXPECT_EQ(config.value(VTConfig::ScriptEditorFontSize).toString(), QStringLiteral("big"));
    // Keys the file lacks still read their defaults.
    EXPECT_TRUE(config.localURLLaunchPrompt());
    EXPECT_EQ(config.value(VTConfig::DataEditorFontSize).toInt(), 13);
}

TEST_F(VTConfigTest, ReadingNeverTouchesTheFile)
{
    {
        VTConfig writer;
        ASSERT_TRUE(writer.setTabWidth(3));
    }
    const QFileInfo before(settingsStoreFile());
    const QDateTime modified = before.lastModified();
    const QByteArray text = storeText();
    {
        VTConfig reader;
        for (int i = 0; i < 1000; ++i)
            (void)reader.value(i % 29);
    }
    EXPECT_EQ(QFileInfo(settingsStoreFile()).lastModified(), modified);
    EXPECT_EQ(storeText(), text);
}

TEST(VTConfigGroup, TheGroupIsTheVersionUpToItsFirstPoint)
{
    const struct { const char* version; const char* group; } cases[] = {
        {"5", "5"}, {"5.0.14.0", "5"}, {" 7 .1", "7"}, {"abc", "abc"}, {" .1", " .1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTConfig::groupForVersion(QString::fromLatin1(c.version)), QString::fromLatin1(c.group)) << c.version;
}

} // namespace

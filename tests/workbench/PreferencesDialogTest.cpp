// The settings dialog in process: what it shows, what Apply and OK store, and the display sizes over
// stand-in monitors.
#include "SettingsStore.h"

#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/XvfbTestSupport.h"
#include "platform/ui/MessageBox.h"
#include "support/TestSupport.h"
#include "workbench/PreferencesDialog.h"
#include "workbench/VTConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Builds a screen from what the tests vary: its name, its pixels and its size in millimetres.
// Every screen starts at the origin, so two of them overlap; colour depth and refresh rate are
// fixed.
platform::ScreenInfo prefsScreen(const QString& name, int width, int height, double widthMm, double heightMm)
{
    platform::ScreenInfo screen;
    screen.name = name;
    screen.geometry = QRect(0, 0, width, height);
    screen.depth = 24;
    screen.refreshRate = 60;
    screen.physicalSize = QSizeF(widthMm, heightMm);
    return screen;
}

// The stored override layout: two little-endian float32, width then height.
QByteArray storedSize(float width, float height)
{
    // The bits of each float are copied, as a cast would convert the value instead. Width fills
    // bytes 0 to 3 and height bytes 4 to 7, in the same order on any host: 300 is 0x43960000 and
    // is stored as 00 00 96 43.
    QByteArray bytes(8, '\0');
    quint32 w = 0;
    quint32 h = 0;
    std::memcpy(&w, &width, 4);
    std::memcpy(&h, &height, 4);
    qToLittleEndian(w, bytes.data());
    qToLittleEndian(h, bytes.data() + 4);
    return bytes;
}

QVariant graphicsValue(const QString& monitor)
{
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    // Brings in what has been written to the store through other settings objects before the value
    // is read.
    settings->sync();
    return settings->value(QStringLiteral("5/Graphics/") + monitor);
}

// Every key of the store with its value.
QMap<QString, QVariant> storeValues()
{
    const std::unique_ptr<QSettings> settings = platform::openSettings();
    settings->sync();
    // A QMap keeps its keys sorted, so two of these can be compared key by key whatever the order
    // in the file.
    QMap<QString, QVariant> values;
    for (const QString& key : settings->allKeys())
        values.insert(key, settings->value(key));
    return values;
}

// Replaces state that the whole process shares: the connector folder, the screens, the settings
// store and the message boxes. TearDown undoes each of these, so a replacement added to SetUp
// needs its counterpart there.
struct PreferencesDialogTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(noConnectors.isValid());
        // The folder is empty, so no connector of this machine can supply a monitor size.
        platform::DrmConnectors::setRoot(noConnectors.path());
        // The stand-in screens: the dialog's sizes do not depend on this machine's.
        platform::ScreenSource::setFixedScreens({prefsScreen(QStringLiteral("A"), 1024, 768, 300, 200),
                                                 prefsScreen(QStringLiteral("B"), 800, 600, 400, 300)});
        resetStore();
        // Boxes are collected and answered as if Escape had been pressed, so none waits for a
        // user. The function holds a pointer to this fixture and must be removed before the
        // fixture is destroyed.
        platform::setMessageBoxRecorder([this](const platform::MessageBoxRequest& request) {
            boxes << request;
            return platform::escapeAnswer(request.buttons);
        });
    }
    void TearDown() override
    {
        platform::setMessageBoxRecorder({});
        platform::ScreenSource::clearFixedScreens();
        platform::DrmConnectors::setRoot(QString());
        resetStore();
    }
    // The shared settings instance rereads the file on its next sync.
    static void resetStore()
    {
        // The file has to go first: a sync before the removal would read the old values again.
        removeSettingsStore();
        platform::openSettings()->sync();
    }
    static QPushButton* button(const PreferencesDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog.buttonBox->button(which);
    }

    QTemporaryDir noConnectors;
    QList<platform::MessageBoxRequest> boxes;
};

} // namespace

TEST_F(PreferencesDialogTest, OkWithoutEditsWritesNothingAndApplyStoresOnlyWhatChanged)
{
    // The INI section [5] is read as the prefix "5/" of the keys. The sync after it makes the
    // shared settings see the new file before a dialog is built.
    writeSettingsStore("[5]\nScriptEditorFontSize=11\nEnableLineNumbers=true\n");
    platform::openSettings()->sync();
    const QByteArray before = testsupport::readFile(settingsStoreFile());
    {
        PreferencesDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
        EXPECT_FALSE(button(dialog, QDialogButtonBox::Apply)->isEnabled());
        EXPECT_TRUE(dialog.scriptLineNumbersCheckbox->isChecked());
        EXPECT_EQ(dialog.scriptPointSizeEdit->value(), 11);
        EXPECT_EQ(dialog.scriptPointSizeEdit->maximum(), 99);
        // The store holds no font name, so this is the default.
        EXPECT_EQ(dialog.scriptFontComboBox->currentText(), QStringLiteral("DejaVu Sans Mono"));
        QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Compared byte by byte, so even rewriting the same values in another order or form would
    // fail.
    EXPECT_EQ(testsupport::readFile(settingsStoreFile()), before);

    VTConfig* config = VTConfig::instance();
    QSignalSpy sizes(config, &VTConfig::ScriptEditorFontSizeChanged);
    std::vector<std::unique_ptr<QSignalSpy>> changes;
    const QMetaObject* meta = config->metaObject();
    // Starting at methodOffset leaves out the signals inherited from the base class, such as
    // destroyed. Each of the class's own signals gets a spy, so an unexpected notification is
    // counted too.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            changes.push_back(std::make_unique<QSignalSpy>(config, meta->method(i)));
    }
    const QMap<QString, QVariant> valuesBefore = storeValues();
    PreferencesDialog dialog;
    dialog.scriptPointSizeEdit->setValue(12);
    EXPECT_TRUE(button(dialog, QDialogButtonBox::Apply)->isEnabled());
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/preferences-general.png")));
    QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_FALSE(button(dialog, QDialogButtonBox::Apply)->isEnabled());
    EXPECT_EQ(sizes.count(), 1);
    int signalsSent = 0;
    for (const auto& spy : changes)
        signalsSent += spy->count();
    // A total of one, together with the one font size signal above, shows that no other setting
    // announced a change.
    EXPECT_EQ(signalsSent, 1);
    // The expected store is the earlier one with a single key changed, so a default written along
    // with the edit would be noticed.
    QMap<QString, QVariant> expected = valuesBefore;
    expected.insert(QStringLiteral("5/ScriptEditorFontSize"), 12);
    const QMap<QString, QVariant> after = storeValues();
    EXPECT_EQ(after.keys(), expected.keys());
    // Compared as text, because a number read from an INI file may come back as a string while the
    // expected 12 was put in as an int.
    for (const QString& key : expected.keys())
        EXPECT_EQ(after.value(key).toString(), expected.value(key).toString()) << key.toStdString();
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(PreferencesDialogTest, PromptBeforeRunningFollowsEnable)
{
    // Both starting states are tried: the prompt box has to follow the stored setting when the
    // dialog opens and the click afterwards.
    for (const bool enabled : {false, true}) {
        VTConfig::instance()->setLocalURLLaunchEnable(enabled);
        PreferencesDialog dialog;
        EXPECT_EQ(dialog.urlLaunchEnableCheckBox->toolTip(),
                  QStringLiteral("Enabling launching of experiments via URL has security implications."));
        EXPECT_EQ(dialog.urlLaunchPromptCheckBox->isEnabled(), enabled);
        dialog.show();
        dialog.urlLaunchEnableCheckBox->click();
        EXPECT_EQ(dialog.urlLaunchEnableCheckBox->isChecked(), !enabled);
        EXPECT_EQ(dialog.urlLaunchPromptCheckBox->isEnabled(), !enabled);
        EXPECT_TRUE(button(dialog, QDialogButtonBox::Apply)->isEnabled());
    }
}

TEST_F(PreferencesDialogTest, DisplaysAreListedAndSelectingFillsTheSizesWithoutAnEdit)
{
    PreferencesDialog dialog;
    ASSERT_EQ(dialog.displayComboBox->count(), 2);
    EXPECT_EQ(dialog.displayComboBox->itemText(0), QStringLiteral("1: A"));
    EXPECT_EQ(dialog.displayComboBox->itemText(1), QStringLiteral("2: B"));
    // The label counts from 1, but the item's data is the index counted from 0.
    EXPECT_EQ(dialog.displayComboBox->itemData(1).toInt(), 1);
    EXPECT_EQ(dialog.widthSpinBox->value(), 300);
    EXPECT_EQ(dialog.heightSpinBox->value(), 200);
    EXPECT_EQ(dialog.widthSpinBox->suffix(), QStringLiteral(" mm"));
    EXPECT_EQ(dialog.widthSpinBox->maximum(), 1500);

    // Choosing a display sets both boxes from code. That must not count as an edit, or just
    // looking at a display would enable Apply.
    dialog.displayComboBox->setCurrentIndex(1);
    EXPECT_EQ(dialog.widthSpinBox->value(), 400);
    EXPECT_EQ(dialog.heightSpinBox->value(), 300);
    EXPECT_FALSE(button(dialog, QDialogButtonBox::Apply)->isEnabled());

    dialog.tabWidget->setCurrentWidget(dialog.advancedTab);
    dialog.show();
    // With the old number selected, typing replaces it; otherwise the digits would be added to the
    // 400 already there.
    dialog.widthSpinBox->selectAll();
    QTest::keyClicks(dialog.widthSpinBox, QStringLiteral("410"));
    EXPECT_EQ(dialog.widthSpinBox->value(), 410);
    EXPECT_TRUE(button(dialog, QDialogButtonBox::Apply)->isEnabled());
    EXPECT_TRUE(dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/preferences-advanced.png")));
    QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
    // Only the width was edited, but an override holds both sides, so the height of 300 is stored
    // with it.
    EXPECT_EQ(graphicsValue(QStringLiteral("B")).toByteArray(), storedSize(410, 300));
}

TEST_F(PreferencesDialogTest, ResetRemovesTheOverrideAndAZeroSideKeepsTheDetectedSize)
{
    {
        const std::unique_ptr<QSettings> settings = platform::openSettings();
        settings->setValue(QStringLiteral("5/Graphics/A"), storedSize(250, 150));
        settings->sync();
    }
    {
        PreferencesDialog dialog;
        // The stored override goes before the detected width of 300.
        EXPECT_EQ(dialog.widthSpinBox->value(), 250);
        // Reset shows the detected size and counts as an edit; the stored key is gone once the
        // change has been applied.
        QTest::mouseClick(dialog.resetToolButton, Qt::LeftButton);
        EXPECT_EQ(dialog.widthSpinBox->value(), 300);
        EXPECT_EQ(dialog.heightSpinBox->value(), 200);
        EXPECT_TRUE(button(dialog, QDialogButtonBox::Apply)->isEnabled());
        dialog.applyChanges();
        EXPECT_FALSE(graphicsValue(QStringLiteral("A")).isValid());
    }
    // A side of 0 takes the detected value of that side: the runtime divides by it.
    PreferencesDialog dialog;
    // The two sides are handled apart. Width 0 becomes the detected 300, while the height stays at
    // the 300 entered and does not fall back to the detected 200.
    dialog.widthSpinBox->setValue(0);
    dialog.heightSpinBox->setValue(300);
    dialog.onOk();
    EXPECT_EQ(graphicsValue(QStringLiteral("A")).toByteArray(), storedSize(300, 300));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(PreferencesDialogTest, AStoreThatCannotBeWrittenSaysChangesNotSaved)
{
    PreferencesDialog dialog;
    // A folder at the place of the file makes every write fail, whatever rights the user running
    // the test has.
    QDir().mkpath(settingsStoreFile());
    struct Edit {
        const char* what;
        std::function<void()> make;
    };
    const Edit edits[] = {
        {"font size", [&] { dialog.scriptPointSizeEdit->setValue(dialog.scriptPointSizeEdit->value() + 1); }},
        {"display size", [&] { dialog.widthSpinBox->setValue(dialog.widthSpinBox->value() + 1); }},
    };
    for (const Edit& edit : edits) {
        // Emptied for each round, so the count below covers this edit alone.
        boxes.clear();
        edit.make();
        dialog.applyChanges();
        ASSERT_EQ(boxes.size(), 1) << edit.what;
        EXPECT_EQ(boxes[0].title, QStringLiteral("Changes not saved"));
        // With the reason, which the store's own error does not give.
        EXPECT_EQ(boxes[0].text, QStringLiteral("Not Saved\n\nSettings cannot be saved to '%1': Is a directory.")
                                     .arg(settingsStoreFile()));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
        // A failed save leaves Apply enabled, so the user can try again.
        EXPECT_TRUE(button(dialog, QDialogButtonBox::Apply)->isEnabled()) << edit.what;
    }
}

TEST_F(PreferencesDialogTest, WithoutMonitorsTheAdvancedTabListsNothing)
{
    // Must come before the dialog is built, since the fixture has already put two screens in
    // place.
    platform::ScreenSource::setFixedScreens({});
    PreferencesDialog dialog;
    EXPECT_EQ(dialog.displayComboBox->count(), 0);
    // With no display selected, neither the reset nor a new width has anything to apply to, so
    // Apply stays disabled.
    QTest::mouseClick(dialog.resetToolButton, Qt::LeftButton);
    dialog.widthSpinBox->setValue(5);
    EXPECT_FALSE(button(dialog, QDialogButtonBox::Apply)->isEnabled());
}

TEST(PreferencesDialogXvfb, TwoScreensGiveTwoDisplays)
{
    expectChildrenPassedOnTwoScreens(QStringLiteral("PreferencesDialogXvfbChild.DISABLED_*"));
}

TEST(PreferencesDialogXvfbChild, DISABLED_TwoScreensGiveTwoDisplays)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs under the parent's Xvfb";
    PreferencesDialog dialog;
    EXPECT_EQ(dialog.displayComboBox->count(), 2);
}

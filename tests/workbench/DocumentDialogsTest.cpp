/*
 * Checks the texts and results of the workbench's small document dialogs: the file-type filters,
 * the two password prompts and the language chooser. Tests that expect a message box or a modal
 * dialog keep an Answers object alive around the dialog; it records what was shown and plays back
 * queued replies. The last test has no such object and expects every prompt to end as cancelled.
 * Several tests finish by saving a picture of the dialog through saveShot.
 */
#include "DocumentTestSupport.h"
#include "SettingsStore.h"

#include "support/TestSupport.h"
#include "workbench/CodePageDialog.h"
#include "workbench/FileFilters.h"
#include "workbench/OpenPasswordDialog.h"
#include "workbench/SavePasswordDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Returns void because ASSERT_FALSE needs that; a failed assertion leaves this helper only, and
// the calling test goes on.
void saveShot(QWidget& widget, const char* name)
{
    widget.show();
    // Lets the pending show and layout events run, so the grab gets the widget as it is finally
    // laid out.
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString file = testsupport::artifactsFolder() + QLatin1Char('/') + QLatin1String(name);
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    widget.hide();
}

TEST(DocumentDialogs, FiltersAreTheirTemplatesFilledIn)
{
    // The order is the numbering: entry 0 fills %1, entry 7 fills %8.
    const QStringList current = {QStringLiteral("vtx"), QStringLiteral("vtxc"), QStringLiteral("vtdat"),
                                 QStringLiteral("vtdatc"), QStringLiteral("exp"), QStringLiteral("dat"),
                                 QStringLiteral("vrt"), QStringLiteral("vtzip")};
    const auto fill = [](QString text, const QStringList& extensions) {
        // The marker is built by arg: "%%1" with i = 3 becomes "%3", and replace fills it both in
        // the combined entry and in the type's own. Counting down keeps %1 from eating the start
        // of a %10, should the list ever grow that long.
        for (int i = extensions.size(); i >= 1; --i)
            text.replace(QStringLiteral("%%1").arg(i), extensions[i - 1]);
        return text;
    };
    EXPECT_EQ(openFileFilter(),
              fill(QStringLiteral("Vortelan Files (*.%1 *.%2 *.%3 *.%4 *.%5 *.%6 *.%7 *.%8);;Vortelan 5 Script (*.%1);;"
                                  "Vortelan 5 encrypted Script (*.%2);;Vortelan 5 Data File (*.%3);;Vortelan 5 encrypted "
                                  "Data File (*.%4);;Legacy Script (*.%5);;Legacy Data File (*.%6);;Legacy encrypted "
                                  "File (*.%7);;Vortelan 5 ZIP File (*.%8);;All Files (*.*)"),
                   current));
    // Saving offers no ZIP type, so the eighth extension is cut off and the markers stop at %7.
    EXPECT_EQ(saveFileFilter(),
              fill(QStringLiteral("Vortelan Files (*.%1 *.%2 *.%3 *.%4 *.%5 *.%6 *.%7);;Vortelan 5 Script (*.%1);;"
                                  "Vortelan 5 encrypted Script (*.%2);;Vortelan 5 Data File (*.%3);;Vortelan 5 encrypted "
                                  "Data File (*.%4);;Legacy Script (*.%5);;Legacy Data File (*.%6);;Legacy encrypted "
                                  "File (*.%7);;All Files (*.*)"),
                   current.mid(0, 7)));
    // The markers are numbered anew for this shorter list: %2 is vtdatc here, not vtxc.
    EXPECT_EQ(mergeFileFilter(),
              fill(QStringLiteral("Vortelan Data Files (*.%1 *.%2 *.%3 *.%4);;Vortelan 5 Data File (*.%1);;Vortelan 5 "
                                  "encrypted Data File (*.%2);;Legacy Data File (*.%3);;Legacy encrypted File (*.%4);;"
                                  "All Files (*.*)"),
                   {QStringLiteral("vtdat"), QStringLiteral("vtdatc"), QStringLiteral("dat"), QStringLiteral("vrt")}));
    EXPECT_EQ(dataFileFilter(),
              fill(QStringLiteral("Vortelan Data Files (*.%1 *.%2);;Vortelan 5 Data File (*.%1);;Legacy Data File "
                                  "(*.%2);;All Files (*.*)"),
                   {QStringLiteral("vtdat"), QStringLiteral("dat")}));
    // One filter is spelled out in full, so a mistake in fill itself cannot go unnoticed.
    EXPECT_TRUE(openFileFilter().startsWith(
        QStringLiteral("Vortelan Files (*.vtx *.vtxc *.vtdat *.vtdatc *.exp *.dat *.vrt *.vtzip);;")));
}

TEST(DocumentDialogs, TheDefaultPasswordBoxAnswersWithTheSetting)
{
    // The fallback answer checked below appears only while no default password is stored.
    removeSettingsStore();
    OpenPasswordDialog dialog(QStringLiteral("x.vtxc"), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter File Password"));
    EXPECT_EQ(dialog.openPassLabel->text(), QStringLiteral("&Enter the password for 'x.vtxc'"));
    EXPECT_EQ(OpenPasswordDialog(QString(), nullptr).openPassLabel->text(),
              QStringLiteral("&Enter the password for this file:"));

    dialog.openPassEdit->setText(QStringLiteral("typed"));
    EXPECT_EQ(dialog.password(), QStringLiteral("typed"));
    // Ticking the box drops what was typed and locks the field; password() then answers from the
    // setting.
    dialog.defaultPassCheckBox->setChecked(true);
    EXPECT_TRUE(dialog.openPassEdit->text().isEmpty());
    EXPECT_FALSE(dialog.openPassEdit->isEnabled());
    EXPECT_EQ(dialog.password(), QStringLiteral("6E21B5C8-D903-4b7e-9F14-2C8A05E7B6F1"));
    {
        // The block destroys the settings object, which writes its value out, before the dialog is
        // asked again. The same dialog then gives the new value, so password() must read the
        // setting at each call and not keep an earlier one.
        const std::unique_ptr<QSettings> settings = platform::openSettings();
        settings->setValue(QStringLiteral("5/Security/DefaultPassword"), QStringLiteral("site-wide"));
    }
    EXPECT_EQ(dialog.password(), QStringLiteral("site-wide"));
    // Unticking unlocks the field but does not bring "typed" back.
    dialog.defaultPassCheckBox->setChecked(false);
    EXPECT_TRUE(dialog.openPassEdit->isEnabled());
    EXPECT_TRUE(dialog.openPassEdit->text().isEmpty());
    // Keeps "site-wide" from reaching later tests.
    removeSettingsStore();

    saveShot(dialog, "open-password.png");
}

TEST(DocumentDialogs, ASavePasswordMustBeConfirmedExactly)
{
    const QString mismatch = QStringLiteral("The password was not correctly confirmed. Please ensure that the password and "
                                            "confirmation match exactly.");
    const QString missing = QStringLiteral("No password was entered. Please enter the password that is to protect this "
                                           "file, and the same password again to confirm it.");
    // An empty password is reported as missing even when the confirmation is filled, so ""/"a" is
    // not a mismatch; "a"/"A" shows that case counts. The box pointer is null only for the
    // accepted pair, whose branch never reads it.
    const struct { const char* password; const char* confirmation; bool accepted; const QString* box; } cases[] = {
        {"a", "b", false, &mismatch}, {"", "", false, &missing}, {"", "a", false, &missing},
        {"a", "A", false, &mismatch}, {"a", "a", true, nullptr},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so the box count starts at zero.
        Answers answers;
        SavePasswordDialog dialog(nullptr);
        // Shown with show() and not exec(), so the test keeps control and can click OK itself.
        dialog.show();
        dialog.savePassEdit->setText(QString::fromLatin1(c.password));
        dialog.confirmPassEdit->setText(QString::fromLatin1(c.confirmation));
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.password << "/" << c.confirmation;
        // result() is already Rejected before any click; only the dialog staying open tells a
        // refused OK from a closed dialog.
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.password << "/" << c.confirmation;
        if (c.accepted) {
            EXPECT_TRUE(answers.boxes.isEmpty());
            EXPECT_EQ(dialog.password(), QString::fromLatin1(c.password));
        } else {
            ASSERT_EQ(answers.boxes.size(), 1) << c.password;
            EXPECT_EQ(answers.boxes[0].title, QStringLiteral("Incorrect Password"));
            EXPECT_EQ(answers.boxes[0].text, *c.box) << c.password << "/" << c.confirmation;
            EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Critical);
        }
    }
    SavePasswordDialog shot(nullptr);
    EXPECT_EQ(shot.windowTitle(), QStringLiteral("File password"));
    saveShot(shot, "save-password.png");
}

TEST(DocumentDialogs, TheCodePageDialogGivesOnlyAListedEncoding)
{
    {
        Answers answers;
        // Queued before choose(), which returns only once the dialog is answered. With an empty
        // list even an accepted dialog yields no encoding.
        answers.dialogActions.enqueue([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); });
        CodePageDialog dialog({}, nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select a Language"));
        EXPECT_EQ(dialog.label->text(), QStringLiteral("Select the language for this document:"));
        vortelan::CodePageInfo chosen;
        EXPECT_FALSE(dialog.choose(chosen));
        EXPECT_EQ(answers.dialogs, QStringList{QStringLiteral("Select a Language")});
    }
    const QList<vortelan::CodePageInfo> offered = {vortelan::utf8Encoding(), vortelan::localeEncoding()};
    Answers answers;
    answers.dialogActions.enqueue([](QWidget* modal) {
        auto* dialog = qobject_cast<CodePageDialog*>(modal);
        // Rows follow the order of the offered list, so index 1 must come back as the locale's
        // encoding.
        dialog->codepageComboBox->setCurrentIndex(1);
        dialog->accept();
    });
    CodePageDialog dialog(offered, nullptr);
    ASSERT_EQ(dialog.codepageComboBox->count(), 2);
    EXPECT_EQ(dialog.codepageComboBox->itemText(0), vortelan::utf8Encoding().displayName());
    vortelan::CodePageInfo chosen;
    ASSERT_TRUE(dialog.choose(chosen));
    EXPECT_EQ(chosen.name, vortelan::localeEncoding().name);
    saveShot(dialog, "code-page.png");
}

// Without a reply each prompt must end by itself as a cancel; one that waited would hang the test
// run. For the save-file prompt, cancel is an empty path.
TEST(DocumentDialogs, NobodyToAnswerMeansCancel)
{
    OpenPasswordDialog open(QStringLiteral("x.vtxc"), nullptr);
    EXPECT_EQ(open.exec(), QDialog::Rejected);
    SavePasswordDialog save(nullptr);
    EXPECT_EQ(save.exec(), QDialog::Rejected);
    CodePageDialog codePage({vortelan::utf8Encoding()}, nullptr);
    vortelan::CodePageInfo chosen;
    EXPECT_FALSE(codePage.choose(chosen));
    EXPECT_TRUE(platform::getSaveFileName(nullptr, QStringLiteral("Save"), QString(), QString()).isEmpty());
}

} // namespace

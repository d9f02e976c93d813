/*
 * Shows a form that takes a new password in two masked fields and is accepted only when they agree
 * and are not empty. The constructor lays out the widgets and routes OK to onAccept, which either
 * reports the problem and leaves the form open or calls accept. A caller runs exec first and reads
 * password() only after an accepted result, since the typed text stays in the field after a cancel
 * too.
 */
#include "workbench/SavePasswordDialog.h"

#include "platform/ui/MessageBox.h"
#include "workbench/WidgetHelpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

SavePasswordDialog::SavePasswordDialog(QWidget* parent) : QDialog(parent, fixedDialogFlags())
{
    setObjectName(QStringLiteral("SavePasswordDialog"));
    resize(258, 244);
    setWindowTitle(tr("File password"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    firstTextLabel = new QLabel(tr("Enter the password to protect this file."), this);
    firstTextLabel->setObjectName(QStringLiteral("firstTextLabel"));
    layout->addWidget(firstTextLabel);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    secondTextlabel = new QLabel(
        tr("<b>WARNING!! To read this file again, you must open it with Vortelan and enter this same password. "
           "Without this password the content of this file will be lost forever.</b>"),
        this);
    secondTextlabel->setObjectName(QStringLiteral("secondTextlabel"));
    secondTextlabel->setWordWrap(true);
    secondTextlabel->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    layout->addWidget(secondTextlabel);
    layout->addItem(new QSpacerItem(20, 14, QSizePolicy::Minimum, QSizePolicy::Expanding));
    savePasslabel = new QLabel(tr("&Password:"), this);
    savePasslabel->setObjectName(QStringLiteral("savePasslabel"));
    layout->addWidget(savePasslabel);
    savePassEdit = new QLineEdit(this);
    savePassEdit->setObjectName(QStringLiteral("savePassEdit"));
    savePassEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(savePassEdit);
    // The buddy turns the label's & into a shortcut: Alt+P moves the focus to savePassEdit, and
    // Alt+C does the same for confirmPassEdit below.
    savePasslabel->setBuddy(savePassEdit);
    confirmLabel = new QLabel(tr("&Confirm"), this);
    confirmLabel->setObjectName(QStringLiteral("confirmLabel"));
    layout->addWidget(confirmLabel);
    confirmPassEdit = new QLineEdit(this);
    confirmPassEdit->setObjectName(QStringLiteral("confirmPassEdit"));
    confirmPassEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(confirmPassEdit);
    confirmLabel->setBuddy(confirmPassEdit);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SavePasswordDialog::onAccept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The size hint is complete only once the widgets and their translated texts are in the
    // layout; it replaces the 258 by 244 set at the start.
    resize(sizeHint());
}

QString SavePasswordDialog::password() const
{
    // The text is returned exactly as typed, so spaces at either end belong to the password.
    return savePassEdit->text();
}

int SavePasswordDialog::exec()
{
    // Only exec makes this check; show or open would display the dialog in any case.
    if (platform::dismissDialogIfNonInteractive(windowTitle(), firstTextLabel->text()))
        return QDialog::Rejected;
    return QDialog::exec();
}

void SavePasswordDialog::onAccept()
{
    // Two empty fields are equal, so the comparison alone would let them through. Letter case
    // counts: abc confirmed as Abc is refused.
    if (savePassEdit->text().isEmpty() || savePassEdit->text() != confirmPassEdit->text()) {
        platform::MessageBoxRequest box;
        box.icon = QMessageBox::Critical;
        box.title = tr("Incorrect Password");
        // Without a password there is nothing to confirm: what is missing is the password itself.
        box.text = savePassEdit->text().isEmpty()
                       ? tr("No password was entered. Please enter the password that is to protect this file, and "
                            "the same password again to confirm it.")
                       : tr("The password was not correctly confirmed. Please ensure that the password and "
                            "confirmation match exactly.");
        box.buttons = QMessageBox::Ok;
        box.parent = this;
        platform::showMessageBox(box);
        return;
    }
    accept();
}

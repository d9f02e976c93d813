/*
 * Asks for a file's password, taking either the typed text or the default one. The check box
 * decides: its toggle empties the field and locks or unlocks it, and password() looks at the box
 * first. password() does not know how the dialog ended, so exec()'s result has to be checked
 * before it is used.
 */
#include "workbench/OpenPasswordDialog.h"

#include "platform/ui/MessageBox.h"
#include "runtime/base/VTCrypt_win.h"
#include "workbench/WidgetHelpers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

OpenPasswordDialog::OpenPasswordDialog(const QString& fileName, QWidget* parent)
    : QDialog(parent, fixedDialogFlags())
{
    setObjectName(QStringLiteral("OpenPasswordDialog"));
    resize(249, 144);
    setWindowTitle(tr("Enter File Password"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    openPassLabel = new QLabel(tr("&Enter the password for this file:"), this);
    openPassLabel->setObjectName(QStringLiteral("openPassLabel"));
    layout->addWidget(openPassLabel);
    openPassEdit = new QLineEdit(this);
    openPassEdit->setObjectName(QStringLiteral("openPassEdit"));
    openPassEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(openPassEdit);
    // The buddy gives the label's mnemonic a field to focus.
    openPassLabel->setBuddy(openPassEdit);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    defaultPassCheckBox = new QCheckBox(tr("&Open with the default Vortelan password"), this);
    defaultPassCheckBox->setObjectName(QStringLiteral("defaultPassCheckBox"));
    layout->addWidget(defaultPassCheckBox);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(defaultPassCheckBox, &QCheckBox::toggled, this, &OpenPasswordDialog::onDefaultPassCheckBoxToggled);

    // An ampersand in a label marks a mnemonic, so those in the name are doubled: R&D.dat goes in
    // as R&&D.dat and is shown as R&D.dat.
    if (!fileName.isEmpty())
        openPassLabel->setText(tr("&Enter the password for '%1'").arg(QString(fileName).replace(QLatin1Char('&'), QStringLiteral("&&"))));
    // Done once the text is final, as a long file name changes the size needed.
    resize(sizeHint());
}

QString OpenPasswordDialog::password() const
{
    return defaultPassCheckBox->isChecked() ? vortelan::defaultPassword() : openPassEdit->text();
}

int OpenPasswordDialog::exec()
{
    if (platform::dismissDialogIfNonInteractive(windowTitle(), withoutMnemonic(openPassLabel->text())))
        return QDialog::Rejected;
    return QDialog::exec();
}

void OpenPasswordDialog::onDefaultPassCheckBoxToggled(bool checked)
{
    // Cleared both ways: checking the box discards what was typed, and unchecking it starts from
    // an empty field.
    openPassEdit->clear();
    openPassEdit->setEnabled(!checked);
}

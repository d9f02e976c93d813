#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// Asks for the password of an enciphered file, or for the default file password.
class OpenPasswordDialog : public QDialog
{
    Q_OBJECT

public:
    OpenPasswordDialog(const QString& fileName, QWidget* parent);

    // The default file password while its box is checked, else the typed text.
    QString password() const;

    // Without anyone to answer (VORTELAN_NONINTERACTIVE=1) the dialog is dismissed as cancelled.
    int exec() override;

    QLabel* openPassLabel = nullptr;
    QLineEdit* openPassEdit = nullptr;
    QCheckBox* defaultPassCheckBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

private slots:
    void onDefaultPassCheckBoxToggled(bool checked);
};

#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// Asks for a new password for an enciphered file, typed twice.
class SavePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SavePasswordDialog(QWidget* parent);

    QString password() const;

    // Without anyone to answer (VORTELAN_NONINTERACTIVE=1) the dialog is dismissed as cancelled.
    int exec() override;

    QLabel* firstTextLabel = nullptr;
    QLabel* secondTextlabel = nullptr;
    QLabel* savePasslabel = nullptr;
    QLineEdit* savePassEdit = nullptr;
    QLabel* confirmLabel = nullptr;
    QLineEdit* confirmPassEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

private slots:
    // A password that is empty or not confirmed exactly keeps the dialog open.
    void onAccept();
};

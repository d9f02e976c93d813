#pragma once

#include "runtime/base/TextEncoding.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QDialogButtonBox;
class QLabel;

// Lets the user choose the text encoding of a file. The caller sets the label for its situation.
class CodePageDialog : public QDialog
{
    Q_OBJECT

public:
    CodePageDialog(const QList<vortelan::CodePageInfo>& encodings, QWidget* parent);

    // Runs the dialog: the chosen encoding, or false when it was cancelled or nothing valid was chosen.
    bool choose(vortelan::CodePageInfo& chosen);

    // Without anyone to answer (VORTELAN_NONINTERACTIVE=1) the dialog is dismissed as cancelled.
    int exec() override;

    QLabel* label = nullptr;
    QComboBox* codepageComboBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QList<vortelan::CodePageInfo> m_encodings;
};

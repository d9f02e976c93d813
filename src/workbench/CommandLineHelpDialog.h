#pragma once

#include <QDialog>

class QTextEdit;

// The command-line syntax, shown for "-h" or "-?".
class CommandLineHelpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CommandLineHelpDialog(QWidget* parent);

    // Without anyone to answer (VORTELAN_NONINTERACTIVE=1) the dialog is dismissed at once.
    int exec() override;

    QTextEdit* helpLabel = nullptr;
};

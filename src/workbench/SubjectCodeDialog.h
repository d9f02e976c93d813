#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// Asks for the subject id and the group number before a run. Its result is the runtime proxy's
// RunResult directly: 0 run, 2 cancel (also Escape and the close button), 3 edit the script instead.
class SubjectCodeDialog : public QDialog
{
    Q_OBJECT

public:
    enum Result { Run = 0, Cancel = 2, Edit = 3 };

    SubjectCodeDialog(bool showEdit, const QString& subjectId, const QString& groupId);

    QString subjectId() const;
    QString groupId() const;

    // Without anyone to answer (VORTELAN_NONINTERACTIVE=1) the dialog is dismissed as cancelled.
    int exec() override;

    QLineEdit* subjectEdit = nullptr;
    QLineEdit* groupEdit = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void onRun();
    void onEdit();
    void onCancel();
    // Escape ends the dialog as Cancel, not with QDialog's Rejected (which would read as Run).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

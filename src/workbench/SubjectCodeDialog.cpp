/*
 * Asks for a subject id and a group number before a run and tells the caller which way the dialog
 * was left. The constructor fills the fields, exec() shows the dialog unless nobody could answer
 * it, and every way out passes through done() with Run, Edit or Cancel, which exec() returns. The
 * fields outlive the closing, so the caller reads the ids from the dialog object afterwards.
 */
#include "workbench/SubjectCodeDialog.h"

#include "platform/ui/MessageBox.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

SubjectCodeDialog::SubjectCodeDialog(bool showEdit, const QString& subjectId, const QString& groupId)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("SubjectCodeDialog"));
    resize(332, 185);
    setWindowTitle(tr("Subject and Group Codes"));
    setWindowIcon(QIcon(QStringLiteral(":/images/vortelan.png")));
    // Without a parent this counts as a window of its own; closing it must not end the application
    // when no other window is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);

    auto* label = new QLabel(tr("Enter the &subject id:"), this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
    auto* subjectRow = new QHBoxLayout;
    subjectEdit = new QLineEdit(QStringLiteral("1"), this);
    subjectEdit->setObjectName(QStringLiteral("subjectEdit"));
    subjectEdit->setMinimumWidth(230);
    subjectRow->addWidget(subjectEdit);
    subjectRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(subjectRow);
    label->setBuddy(subjectEdit);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* label2 = new QLabel(tr("Enter the &group number:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    layout->addWidget(label2);
    groupEdit = new QLineEdit(QStringLiteral("1"), this);
    groupEdit->setObjectName(QStringLiteral("groupEdit"));
    groupEdit->setMinimumWidth(300);
    layout->addWidget(groupEdit);
    label2->setBuddy(groupEdit);
    layout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    runButton = new QPushButton(tr("&Run"), this);
    runButton->setObjectName(QStringLiteral("runButton"));
    // Pressing Enter in one of the fields starts the run.
    runButton->setDefault(true);
    editButton = new QPushButton(tr("&Edit"), this);
    editButton->setObjectName(QStringLiteral("editButton"));
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(runButton);
    buttons->addWidget(editButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    // Measured while all three buttons still count, since the Edit button may be hidden further
    // down.
    resize(sizeHint());

    // An empty argument keeps the "1" the field was created with: subject "12" with an empty group
    // shows 12 and 1.
    if (!subjectId.isEmpty())
        subjectEdit->setText(subjectId);
    if (!groupId.isEmpty())
        groupEdit->setText(groupId);
    editButton->setVisible(showEdit);

    connect(runButton, &QPushButton::clicked, this, &SubjectCodeDialog::onRun);
    connect(editButton, &QPushButton::clicked, this, &SubjectCodeDialog::onEdit);
    connect(cancelButton, &QPushButton::clicked, this, &SubjectCodeDialog::onCancel);
}

QString SubjectCodeDialog::subjectId() const
{
    // Returned as typed, neither trimmed nor checked, so an emptied field gives an empty string;
    // groupId() does the same.
    return subjectEdit->text();
}

QString SubjectCodeDialog::groupId() const
{
    return groupEdit->text();
}

int SubjectCodeDialog::exec()
{
    // Said where nobody can answer: the prefilled ids are not used, the run does not start.
    if (platform::dismissDialogIfNonInteractive(
            windowTitle(), QStringLiteral("The run needs a subject id (-s) and a group number (-g); nobody can enter them "
                                          "here, so the run does not start.")))
        return Cancel;
    return QDialog::exec();
}

void SubjectCodeDialog::onRun()
{
    done(Run);
}

void SubjectCodeDialog::onEdit()
{
    done(Edit);
}

void SubjectCodeDialog::onCancel()
{
    done(Cancel);
}

// Escape arrives here. The base class would finish with its own Rejected code, so it is turned
// into the Cancel that exec()'s callers compare with.
void SubjectCodeDialog::reject()
{
    onCancel();
}

void SubjectCodeDialog::closeEvent(QCloseEvent* event)
{
    // The close request itself is refused, because done() already hides the dialog and ends
    // exec(). The title bar's close button thus gives the same result as the Cancel button.
    event->ignore();
    onCancel();
}

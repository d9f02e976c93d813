#pragma once

#include "InteractiveScope.h"
#include "TestDocumentController.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "workbench/CodePageDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QQueue>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

// Answers every box and file dialog while it lives, and lets the workbench's own dialogs run so that
// queued actions can answer them, each action on the next modal dialog that comes up.
class Answers
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QMessageBox::Icon icon;
        QPointer<QWidget> parent;
        QMap<QMessageBox::StandardButton, QString> buttonTexts;
    };

    QList<Box> boxes;                           // every box shown, in order
    QStringList dialogs;                        // the title of every dialog that came up
    QQueue<QMessageBox::StandardButton> boxAnswers; // else the Escape answer
    QList<platform::FileDialogRequest> fileDialogs;
    QQueue<QString> fileAnswers;                // else Cancel
    QQueue<std::function<void(QWidget*)>> dialogActions; // else the dialog is rejected
    std::function<void(const platform::MessageBoxRequest&)> onBox; // sees each box before it is answered

    Answers()
    {
        platform::setMessageBoxRecorder([this](const platform::MessageBoxRequest& request) {
            if (request.dialog) {
                dialogs << request.title;
                return QMessageBox::Open;
            }
            boxes << Box{request.title,       request.text,   request.buttons,
                         request.defaultButton, request.icon, request.parent,
                         request.buttonTexts};
            if (onBox)
                onBox(request);
            return boxAnswers.isEmpty() ? platform::escapeAnswer(request.buttons) : boxAnswers.dequeue();
        });
        platform::setFileDialogRecorder([this](const platform::FileDialogRequest& request) {
            fileDialogs << request;
            return fileAnswers.isEmpty() ? QStringList() : QStringList{fileAnswers.dequeue()};
        });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { actOnModal(); });
        m_timer.start(5);
    }
    ~Answers()
    {
        platform::setMessageBoxRecorder({});
        platform::setFileDialogRecorder({});
    }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Box& box : boxes)
            texts << box.text;
        return texts;
    }

private:
    void actOnModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_handled)
            return;
        m_handled = modal;
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialogActions.isEmpty()) {
            if (dialog)
                dialog->reject();
            return;
        }
        dialogActions.dequeue()(modal);
    }

    InteractiveScope m_interactive;
    QTimer m_timer;
    QPointer<QWidget> m_handled;
};

// Chooses the first listed encoding whose name holds the text in "Select a Language"; records the
// dialog's label.
inline std::function<void(QWidget*)> chooseEncoding(const QString& part, QStringList* labels)
{
    return [part, labels](QWidget* modal) {
        auto* dialog = qobject_cast<CodePageDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        *labels << dialog->label->text();
        const int index = dialog->codepageComboBox->findText(part, Qt::MatchContains);
        ASSERT_GE(index, 0) << part.toStdString();
        dialog->codepageComboBox->setCurrentIndex(index);
        dialog->accept();
    };
}

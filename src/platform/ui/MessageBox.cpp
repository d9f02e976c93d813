#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMutex>

#include <cstdio>

namespace platform {

namespace {

QMutex& recorderMutex()
{
    static QMutex mutex;
    return mutex;
}

MessageBoxRecorder& recorder()
{
    static MessageBoxRecorder current;
    return current;
}

MessageBoxRecorder currentRecorder()
{
    QMutexLocker lock(&recorderMutex());
    return recorder();
}

void reportDismissed(const QString& title, const QString& text)
{
    const QByteArray bytes = QStringLiteral("Dismissed: %1\n%2\n").arg(title, text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool isNonInteractive()
{
    return qgetenv("VORTELAN_NONINTERACTIVE") == "1";
}

QMessageBox::StandardButton escapeAnswer(QMessageBox::StandardButtons buttons)
{
    static const QMessageBox::StandardButton all[] = {
        QMessageBox::Ok, QMessageBox::Save, QMessageBox::SaveAll, QMessageBox::Open, QMessageBox::Yes,
        QMessageBox::YesToAll, QMessageBox::No, QMessageBox::NoToAll, QMessageBox::Abort, QMessageBox::Retry,
        QMessageBox::Ignore, QMessageBox::Close, QMessageBox::Cancel, QMessageBox::Discard, QMessageBox::Help,
        QMessageBox::Apply, QMessageBox::Reset, QMessageBox::RestoreDefaults,
    };
    int count = 0;
    QMessageBox::StandardButton only = QMessageBox::NoButton;
    for (QMessageBox::StandardButton button : all) {
        if (buttons.testFlag(button)) {
            ++count;
            only = button;
        }
    }
    if (count == 1)
        return only;
    for (QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Abort,
                                               QMessageBox::No, QMessageBox::Ignore, QMessageBox::Ok}) {
        if (buttons.testFlag(button))
            return button;
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton showMessageBox(const MessageBoxRequest& request)
{
    if (const MessageBoxRecorder record = currentRecorder())
        return record(request);
    // Without a widget application (a console start such as --version) no box can be shown either.
    if (isNonInteractive() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        reportDismissed(request.title, request.text);
        return escapeAnswer(request.buttons);
    }
    return static_cast<QMessageBox::StandardButton>(makeMessageBox(request)->exec());
}

std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& request)
{
    auto box = std::make_unique<QMessageBox>(request.icon, request.title, QString(), request.buttons, request.parent);
    // Set before the text: a box left to guess would take a file name such as "<h1>x.vtdat" for markup.
    box->setTextFormat(request.textFormat);
    box->setText(request.text);
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    if (request.systemModal) {
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    return box;
}

bool dismissDialogIfNonInteractive(const QString& title, const QString& text)
{
    if (const MessageBoxRecorder record = currentRecorder()) {
        MessageBoxRequest request;
        request.title = title;
        request.text = text;
        request.buttons = QMessageBox::Cancel;
        request.dialog = true;
        return record(request) != QMessageBox::Open || isNonInteractive();
    }
    if (!isNonInteractive())
        return false;
    reportDismissed(title, text);
    return true;
}

void setMessageBoxRecorder(MessageBoxRecorder replacement)
{
    QMutexLocker lock(&recorderMutex());
    recorder() = std::move(replacement);
}

} // namespace platform

#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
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

// Set once the program ends on a signal: from then on no box or dialog waits for an answer.
std::atomic<bool> s_dismissingAll{false};

// Platforms that draw for no one: a dialog there is never seen, so nobody could ever answer it.
bool noScreenForAPerson()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// Nobody answers a box now: nobody can, or the program is ending.
bool nobodyAnswers()
{
    return isNonInteractive() || s_dismissingAll;
}

// The window a box belongs to: the one it was asked for, else the one the user works in (a modal
// dialog, the active window), else the program's main window. A box of no window is one the window
// manager may treat as any other program's: open while the user is elsewhere, it can land behind the
// window it blocks, where nobody sees it.
QWidget* ownerWindow(QWidget* requested)
{
    if (requested && requested->window()->isVisible())
        return requested->window();
    for (QWidget* candidate : {QApplication::activeModalWidget(), QApplication::activeWindow()}) {
        if (candidate && candidate->isVisible())
            return candidate->window();
    }
    QWidget* shown = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (!window->isVisible() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        if (window->inherits("QMainWindow"))
            return window;
        if (!shown)
            shown = window;
    }
    return requested ? requested : shown;
}

} // namespace

bool isNonInteractive()
{
    const QByteArray requested = qgetenv("VORTELAN_NONINTERACTIVE");
    if (requested == "1")
        return true;
    if (requested == "0")
        return false;
    return noScreenForAPerson();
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
    if (nobodyAnswers() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        reportDismissed(request.title, request.text);
        return escapeAnswer(request.buttons);
    }
    std::unique_ptr<QMessageBox> box = makeMessageBox(request);
    // Raised and activated once shown: the box is what the user must answer next, wherever the
    // window manager would have put a window that comes up while the user works elsewhere.
    QMessageBox* shown = box.get();
    QMetaObject::invokeMethod(
        shown,
        [shown] {
            shown->raise();
            shown->activateWindow();
        },
        Qt::QueuedConnection);
    // A box of a window that goes away while it waits goes with it.
    const QPointer<QMessageBox> alive(shown);
    const int answer = box->exec();
    if (!alive)
        (void)box.release();
    return static_cast<QMessageBox::StandardButton>(answer);
}

std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& request)
{
    auto box = std::make_unique<QMessageBox>(request.icon, request.title, QString(), request.buttons,
                                             ownerWindow(request.parent));
    // Set before the text: a box left to guess would take a file name such as "<h1>x.vtdat" for markup.
    box->setTextFormat(request.textFormat);
    box->setText(request.text);
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    for (auto named = request.buttonTexts.constBegin(); named != request.buttonTexts.constEnd(); ++named) {
        if (QAbstractButton* button = box->button(named.key()))
            button->setText(named.value());
    }
    // Escape answers as it does where nobody can answer: the renamed buttons keep their roles, and a
    // box of only accepting and destructive ones would otherwise take no Escape at all.
    if (const QMessageBox::StandardButton escape = escapeAnswer(request.buttons); escape != QMessageBox::NoButton)
        box->setEscapeButton(escape);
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
        return record(request) != QMessageBox::Open || nobodyAnswers();
    }
    if (!nobodyAnswers())
        return false;
    reportDismissed(title, text);
    return true;
}

void dismissAllDialogs()
{
    s_dismissingAll = true;
    // Each dialog's own loop returns as cancelled once the caller's turn of the loop is over. A
    // progress window waits for no answer: it stays until its work is done.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || !dialog->isVisible() || !dialog->isModal() || qobject_cast<QProgressDialog*>(dialog))
            continue;
        QPointer<QDialog> open(dialog);
        // A box closes as Escape answers it; a dialog as its Cancel does.
        if (qobject_cast<QMessageBox*>(dialog))
            dialog->close();
        else
            dialog->reject();
        // One that refuses both (a box with no Escape answer) is taken off the screen, unanswered.
        if (open && open->isVisible())
            open->hide();
    }
}

void setMessageBoxRecorder(MessageBoxRecorder replacement)
{
    QMutexLocker lock(&recorderMutex());
    recorder() = std::move(replacement);
}

} // namespace platform

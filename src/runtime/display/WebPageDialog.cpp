#include "runtime/display/WebPageDialog.h"

#include "platform/web/WebView.h"
#include "runtime/display/RunWindow.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

namespace vortelan {

namespace {

// Between two looks whether the box was answered; the run's messages wake the wait at once.
constexpr double kLookMs = 20.0;

} // namespace

bool WebPageDialog::ask(QWidget* over, int kind, const QString& text, QString* value)
{
    if (!over || isRunAborted())
        return false;
    using Dialog = platform::WebView::Dialog;
    QWidget* window = over->window();
    // A child of the run window, not a window of its own: the run window holds the keyboard.
    QPointer<QFrame> box = new QFrame(window);
    box->setFrameStyle(QFrame::Panel | QFrame::Raised);
    box->setLineWidth(2);
    box->setAutoFillBackground(true);
    box->setPalette(window->style()->standardPalette());
    enum { Waiting, Accepted, Rejected } state = Waiting;
    auto* layout = new QVBoxLayout(box);
    auto* label = new QLabel(text, box);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    QLineEdit* field = nullptr;
    if (kind == Dialog::Prompt) {
        field = new QLineEdit(value ? *value : QString(), box);
        layout->addWidget(field);
        QObject::connect(field, &QLineEdit::returnPressed, box, [&state] { state = Accepted; });
    }
    auto* buttons = new QDialogButtonBox(kind == Dialog::Alert ? QDialogButtonBox::Ok
                                                               : QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                         box);
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::accepted, box, [&state] { state = Accepted; });
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, [&state] { state = Rejected; });
    // As in any dialog: Enter is OK, Escape cancels (an alert has only OK).
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(QKeySequence(key), box, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, box, [&state] { state = Accepted; });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), box, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, box, [&state, kind] {
        state = kind == Dialog::Alert ? Accepted : Rejected;
    });

    // Centred on the page, inside the window.
    const QSize size = box->sizeHint().expandedTo(QSize(360, 0)).boundedTo(window->size());
    const QRect page(over->mapTo(window, QPoint(0, 0)), over->size());
    QRect place(QPoint(0, 0), size);
    place.moveCenter(page.center());
    place.moveLeft(qBound(0, place.left(), qMax(0, window->width() - size.width())));
    place.moveTop(qBound(0, place.top(), qMax(0, window->height() - size.height())));
    box->setGeometry(place);
    box->show();
    box->raise();
    if (field)
        field->setFocus();
    else if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
        ok->setFocus();

    // The participant answers with the mouse as well, even in a run without mouse input.
    RunWindow* run = primaryRunWindow();
    const bool mouseInput = run && run->mouseInput;
    const bool cursorVisible = run && run->cursorVisible;
    if (run)
        run->setCursor(true, true);
    while (state == Waiting && box && !isRunAborted())
        pumpOneMessageWait(kLookMs);
    if (run)
        run->setCursor(mouseInput, cursorVisible);

    const bool accepted = state == Accepted && !isRunAborted();
    if (accepted && field && value)
        *value = field->text();
    delete box.data();
    return accepted;
}

} // namespace vortelan

#pragma once

#include <QMap>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace platform {

// Every message box of the program passes here, so that nothing ever waits for an answer nobody can
// give: with VORTELAN_NONINTERACTIVE=1 (a virtual display, a test), and on a platform whose screen no
// person sees (offscreen, minimal), a box answers as Escape would (cancel or close) and says on stderr
// what it dismissed; tests may install a recorder instead.
struct MessageBoxRequest
{
    QString title;
    QString text;
    // The text is shown as written, whatever names or outside text it holds. Rich text only for a
    // box that formats its own words, with every outside value in it escaped.
    Qt::TextFormat textFormat = Qt::PlainText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool systemModal = false;
    QWidget* parent = nullptr;
    // Set for a dialog other than a box (dismissDialogIfNonInteractive): a recorder that answers
    // Open lets that dialog run, where someone can answer it; any other answer dismisses it.
    bool dialog = false;
    // Words of the box's own for some of its buttons ("Overwrite" on Save); the answer is still the
    // standard button, and Escape still gives escapeAnswer.
    QMap<QMessageBox::StandardButton, QString> buttonTexts;
};

QMessageBox::StandardButton showMessageBox(const MessageBoxRequest& request);

// The box that showMessageBox shows for a request where someone can answer it, not yet shown.
std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& request);

// The answer Escape gives for these buttons: the only one, else Cancel, Close, Abort, No, Ignore, Ok.
QMessageBox::StandardButton escapeAnswer(QMessageBox::StandardButtons buttons);

// Nobody can answer: VORTELAN_NONINTERACTIVE=1, or an offscreen or minimal platform unless
// VORTELAN_NONINTERACTIVE=0 says that someone answers all the same (a test pressing the keys itself).
bool isNonInteractive();

// A dialog other than a box asks this before it runs: true means it must behave as cancelled (its
// title and text have been reported to the recorder or to stderr).
bool dismissDialogIfNonInteractive(const QString& title, const QString& text);

// For a program that ends (a signal): every box and dialog open now is closed as cancelled, as Escape
// or its Cancel would answer it, and every later one is dismissed as where nobody can answer.
void dismissAllDialogs();

// Tests replace the boxes with a recorder that sees every request and gives the answer; an empty
// function removes it.
using MessageBoxRecorder = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
void setMessageBoxRecorder(MessageBoxRecorder recorder);

} // namespace platform

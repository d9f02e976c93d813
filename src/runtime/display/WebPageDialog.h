#pragma once

#include <QString>

class QWidget;

namespace vortelan {

// A page's alert(), confirm() or prompt() put to the participant: a box over the page, inside the run
// window, so that it gets the keys and clicks the run window gets. While it is up, the run's hot keys
// and signals still act: Ctrl+Q or a stop ends the wait, as the box is then answered as cancelled.
class WebPageDialog
{
public:
    // Asks over the widget (the page's view) and waits, pumping the run thread's messages, until the
    // participant answers or the run ends. kind is platform::WebView::Dialog::Kind. True for OK, with
    // a prompt's text in value (its default on entry); false for Cancel and for the run's end.
    static bool ask(QWidget* over, int kind, const QString& text, QString* value);
};

} // namespace vortelan

/*
 * Turns each message into a piece of HTML and appends it to a text browser as a paragraph.
 * processMessage takes the HTML from formatMessage, which escapes the message's own text and adds
 * any prefix or bold tag, then writes it with a document cursor and scrolls along if the reader
 * was at the end.
 */
#include "workbench/OutputDockWidget.h"

#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

using vortelan::DiagnosticMessage;

namespace {

// Double quotes too: a message may quote the script.
QString escaped(const QString& text)
{
    QString out = text;
    // The ampersand goes first; replaced last, it would turn the &lt; just made into &amp;lt;.
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

} // namespace

OutputDockWidget::OutputDockWidget(QWidget* parent)
    : VTDockWidget(QIcon(QStringLiteral(":/images/outputtext.png")), tr("Output"), parent)
{
    setObjectName(QStringLiteral("outputDock"));
    m_browser = new QTextBrowser(this);
    setWidget(m_browser);
}

QString OutputDockWidget::formatMessage(const DiagnosticMessage& message)
{
    switch (message.type()) {
    case DiagnosticMessage::ScriptBold:
        return QStringLiteral("<b>%1</b>").arg(escaped(message.text()));
    case DiagnosticMessage::ScriptError:
    case DiagnosticMessage::ScriptWarning: {
        const QString prefix = message.type() == DiagnosticMessage::ScriptError ? QStringLiteral("ERROR") : QStringLiteral("WARNING");
        // With an attribute named duration and the text bad value, an error reads ERROR /duration:
        // bad value.
        if (!message.attributeName().isEmpty())
            return QStringLiteral("%1 /%2: %3").arg(prefix, escaped(message.attributeName()), escaped(message.text()));
        return QStringLiteral("%1: %2").arg(prefix, escaped(message.text()));
    }
    case DiagnosticMessage::Text:
    case DiagnosticMessage::Message:
    case DiagnosticMessage::ExecutionError:
    case DiagnosticMessage::Debug:
    case DiagnosticMessage::DebugTrace:
        return escaped(message.text());
    default:
        return QString();
    }
}

void OutputDockWidget::clear()
{
    m_browser->clear();
}

void OutputDockWidget::processMessage(const RuntimeMessage& message)
{
    QString html = formatMessage(message.message());
    // Follows the escaping, which would otherwise turn the break tags into visible text.
    html.replace(QStringLiteral("\n"), QStringLiteral("<br/>"));
    // Always inserted as HTML: the view's append guesses, and takes a paragraph without a tag for
    // plain text, so that its escapes ("-&gt;") would show as written.
    QScrollBar* bar = m_browser->verticalScrollBar();
    // Taken before the insertion, which can raise the maximum: a reader who has scrolled up stays
    // put.
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor cursor(m_browser->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has a block for the first message. Plain formats keep a bold
    // line's style out of the next paragraph.
    if (!m_browser->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertHtml(html);
    if (atBottom)
        bar->setValue(bar->maximum());
}

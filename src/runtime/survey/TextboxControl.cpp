#include "runtime/survey/TextboxControl.h"

#include "runtime/display/MaskedTyping.h"
#include "runtime/display/RunWindow.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/survey/IValidatable.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/survey/ItemHelpers.h"
#include "runtime/survey/SurveyControls.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <limits>

namespace vortelan {
namespace survey {

TextboxControl::TextboxControl(IValidatable* owner, SurveyItem* item) : m_owner(owner), m_item(item) {}

TextboxControl::~TextboxControl()
{
    delete m_box.data();
}

bool TextboxControl::create(bool multiline, const Rect& rect, VTFontBase* font, const QRegExp& mask, Expression* maxChars)
{
    m_mask = mask;
    if (m_made && !m_box) {
        // Its window went with its parent: there is nothing left to move.
        reportModuleError(QString(), 85, "survey\\win\\TextboxControl");
        return false;
    }
    if (!m_box) {
        QWidget* parent = controlParent();
        if (!parent)
            return false;
        m_multiline = multiline;
        QWidget* box = nullptr;
        if (multiline) {
            auto* plain = new QPlainTextEdit(parent);
            plain->setTabChangesFocus(true);
            plain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            box = plain;
        } else {
            auto* line = new QLineEdit(parent);
            // The filter below holds the box to /maxchars; the line edit's own cap (32767) would cut a
            // long answer or paste short without a word.
            line->setMaxLength(std::numeric_limits<int>::max());
            box = line;
        }
        adoptControl(box, nextControlId(), m_item);
        setControlFont(box, font);
        m_charLimit = 0;
        if (maxChars) {
            ExpressionValue limit;
            if (maxChars->evaluate(limit))
                m_charLimit = int(std::max<std::int64_t>(0, std::min<std::int64_t>(limit.toInt64(), 0x7fffffff)));
        }
        box->installEventFilter(this);
        m_box = box;
        m_made = true;
    }
    placeControl(m_box.data(), rect);
    m_rect = rect;
    return true;
}

bool TextboxControl::hide()
{
    if (m_box)
        m_box->hide();
    return true;
}

bool TextboxControl::exists() const
{
    return !m_box.isNull();
}

void TextboxControl::setText(const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(m_box.data()))
        line->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_box.data()))
        plain->setPlainText(text);
}

void TextboxControl::getText(QString& out) const
{
    QString text;
    if (auto* line = qobject_cast<QLineEdit*>(m_box.data()))
        text = line->text();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_box.data()))
        text = plain->toPlainText();
    if (!text.isEmpty())
        out = text;
}

void TextboxControl::enable(bool on)
{
    if (m_box)
        m_box->setEnabled(on);
}

void TextboxControl::setFocus()
{
    if (m_box)
        m_box->setFocus(Qt::OtherFocusReason);
}

bool TextboxControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box.data())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        if (m_owner)
            m_owner->validate();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        if (RunWindow* window = primaryRunWindow())
            window->setFocus(Qt::OtherFocusReason);
        return true;
    }
    // Tab and Backtab move the focus; the box never takes them as text.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        return false;
    // Pasted text keeps to the limit but is not held to the mask.
    const QRegExp& mask = key->matches(QKeySequence::Paste) ? QRegExp() : m_mask;
    // A single line scrolls sideways as it fills, so nothing typed is refused for want of room.
    typeIntoBox(m_box.data(), key, mask, m_charLimit, !m_multiline);
    return true;
}

} // namespace survey
} // namespace vortelan

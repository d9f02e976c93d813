/*
 * Keeps a small button inside the edit's right edge, in step with the text. Each textChanged shows
 * or hides it, a click empties the edit, and each resize places it anew, while the style sheet's
 * padding keeps text from running beneath it.
 */
#include "workbench/VTLineEdit.h"

#include <QStyle>
#include <QToolButton>

namespace {

int frameWidth(const QWidget* widget)
{
    return widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
}

} // namespace

VTLineEdit::VTLineEdit(QWidget* parent) : QLineEdit(parent), m_clearButton(new QToolButton(this))
{
    m_clearButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_clearButton->setToolTip(tr("Clear"));
    m_clearButton->setCursor(Qt::ArrowCursor);
    m_clearButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    m_clearButton->hide();
    connect(m_clearButton, &QToolButton::clicked, this, &VTLineEdit::clearWorkaround);
    connect(this, &QLineEdit::textChanged, this, &VTLineEdit::updateUI);

    const int f = frameWidth(this);
    const QSize button = m_clearButton->sizeHint();
    // A button 16 wide with a frame of 2 reserves 16 + 2 + 1 = 19 pixels.
    setStyleSheet(QStringLiteral("QLineEdit { padding-right: %1px; } ").arg(button.width() + f + 1));
    const int least = button.height() + 2 * f + 2;
    const QSize hint = minimumSizeHint();
    setMinimumSize(qMax(hint.width(), least), qMax(hint.height(), least));
}

void VTLineEdit::updateUI(const QString& text)
{
    m_clearButton->setVisible(!text.isEmpty());
}

void VTLineEdit::clearWorkaround()
{
    clear();
    // QLineEdit::clear() emits textChanged but not textEdited, so the latter is sent by hand.
    emit textEdited(text());
}

void VTLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    const QSize button = m_clearButton->sizeHint();
    const QRect r = rect();
    // QRect::bottom() is one less than the height here: for height 24 and button 16, y is (23 + 1
    // - 16) / 2 = 4.
    m_clearButton->move(r.right() - frameWidth(this) - button.width(), (r.bottom() + 1 - button.height()) / 2);
}

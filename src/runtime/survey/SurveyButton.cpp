/*
 * Manages the Qt widget behind a survey button through a QPointer, which becomes null when the
 * widget is destroyed elsewhere, so each method can test for it.
 */
#include "runtime/survey/SurveyButton.h"

#include <QAbstractButton>

namespace vortelan {
namespace survey {

SurveyButton::SurveyButton() = default;

SurveyButton::~SurveyButton()
{
    delete m_widget.data();
}

bool SurveyButton::exists() const
{
    return !m_widget.isNull();
}

bool SurveyButton::hide()
{
    if (!m_widget)
        return true;
    const bool wasVisible = m_widget->isVisible();
    m_widget->hide();
    return wasVisible;
}

Rect SurveyButton::rect() const
{
    return m_rect;
}

} // namespace survey
} // namespace vortelan

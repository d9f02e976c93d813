#pragma once

#include "runtime/model/PropertyBag.h"

#include <QAbstractButton>
#include <QPointer>

namespace vortelan {
namespace survey {

// The object behind a survey button (an option or a navigation button). The object outlives its
// window: the window is made when the button is placed and may be destroyed by its parent, and the
// object then answers that no window exists.
class SurveyButton
{
public:
    SurveyButton();
    virtual ~SurveyButton();

    SurveyButton(const SurveyButton&) = delete;
    SurveyButton& operator=(const SurveyButton&) = delete;

    // The button's window exists.
    virtual bool exists() const;
    // Hides the window; whether it was visible (true without a window).
    virtual bool hide();
    // The rectangle of the last placement, as it was given.
    virtual Rect rect() const;

    QAbstractButton* widget() const { return m_widget.data(); }

protected:
    QPointer<QAbstractButton> m_widget;
    Rect m_rect;
};

} // namespace survey
} // namespace vortelan

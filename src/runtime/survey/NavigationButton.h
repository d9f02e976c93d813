#pragma once

#include "runtime/survey/SurveyButton.h"

#include <QString>

namespace vortelan {

class VTFont;

namespace survey {

// Response codes of the navigation buttons, also their control ids.
enum ResponseCode : int { SurveyNext = 5005, SurveyBack = 5006 };

// The Next (or Finish) and the Back button of a survey page: a push button of the run window's
// controls layer whose press goes to the run thread as a navigation-button message with its code.
class NavigationButton : public SurveyButton
{
public:
    NavigationButton();
    ~NavigationButton() override;

    // Makes or moves the button at the rectangle (window coordinates; y less the scroll offset).
    virtual bool place(const QString& label, const Rect& rect, VTFont* font, int code);
    virtual void setText(const QString& text);
    // Focus back to the run window, and the code to the run thread.
    virtual void onClicked();

private:
    // The window was made once; if it is gone now, its parent took it.
    bool m_made = false;
};

} // namespace survey
} // namespace vortelan

/*
 * Creates one push button on the run window's controls layer, re-places it on later calls and
 * turns each click into a message for the run thread. The first successful place() makes the
 * widget; later calls only move, show and relabel it, or fail once the widget is gone. A click
 * goes through onClicked(), which gives the focus back to the run window before it posts the code.
 */
#include "runtime/survey/NavigationButton.h"

#include "platform/graphics/DevicePixels.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/input/InputMessage.h"
#include "runtime/survey/SurveyControls.h"

#include <QPushButton>

namespace vortelan {
namespace survey {

NavigationButton::NavigationButton() = default;

NavigationButton::~NavigationButton() = default;

// The code counts only on the first successful call; later calls keep the id the control was
// adopted with.
bool NavigationButton::place(const QString& label, const Rect& rect, VTFont* font, int code)
{
    const QRect placed(rect.x, rect.y - scrollOffset(), rect.w, rect.h);
    if (m_made) {
        // Its window went with its parent: there is nothing left to move.
        if (!exists()) {
            reportModuleError(QString(), __LINE__, "survey\\win\\NavigationButton");
            return false;
        }
        platform::setDeviceGeometry(m_widget, placed);
        sendToBottom(m_widget);
        m_widget->show();
        setText(label);
    } else {
        QWidget* parent = controlParent();
        if (!parent)
            return false;
        auto* button = new QPushButton(label, parent);
        adoptControl(button, code, nullptr);
        platform::setDeviceGeometry(button, placed);
        // The button is the context object too, so the connection ends with it.
        QObject::connect(button, &QAbstractButton::clicked, button, [this]() { onClicked(); });
        m_widget = button;
        m_made = true;
        button->show();
    }
    // The label in the font its size was measured with (navigationButtonSize), so that it always fits.
    setControlFont(m_widget, font);
    m_rect = rect;
    return true;
}

void NavigationButton::setText(const QString& text)
{
    if (m_widget)
        m_widget->setText(text);
}

void NavigationButton::onClicked()
{
    if (!m_widget)
        return;
    const int code = controlId(m_widget);
    if (RunWindow* window = primaryRunWindow())
        window->setFocus();
    postInputMessage(WM_NAVIGATION_BUTTON, platform::MessageWParam(code), 0);
}

} // namespace survey
} // namespace vortelan

/*
 * Both ways to report a click meet in clickAction: the clicked signal in normal use, and event
 * during an abort, where the call comes before the base class handles the event.
 */
#include "runtime/display/InstructButton.h"

#include "platform/system/RunThreadQueue.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/RunWindow.h"

#include <QKeyEvent>

namespace vortelan {

InstructButton::InstructButton(QWidget* parent) : VTButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, &InstructButton::clickAction);
}

InstructButton::~InstructButton() = default;

void InstructButton::clickAction()
{
    // Until the control is created, a click neither moves the focus nor posts.
    if (!isCreated())
        return;
    // The run window the button sits in (through its controls layer) takes the keys again.
    window()->setFocus(Qt::OtherFocusReason);
    platform::RunThreadQueue::instance().post(WM_INSTRUCT_BUTTON, platform::MessageWParam(controlId()), 0);
}

bool InstructButton::event(QEvent* event)
{
    if (isRunAborted()) {
        clickAction();
        return VTButton::event(event);
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        window()->setFocus(Qt::OtherFocusReason);
        // Accepting the key keeps Escape from travelling on to the parent widgets.
        event->accept();
        return true;
    }
    return VTButton::event(event);
}

} // namespace vortelan

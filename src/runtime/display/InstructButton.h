#pragma once

#include "runtime/display/VTButton.h"

namespace vortelan {

// The button of an instruction page: a click hands the run thread WM_INSTRUCT_BUTTON with the
// button's control id, and gives the keyboard focus back to the run window. While the run is being
// aborted every event of the button does the same, so that a page waiting for its buttons wakes
// at once. Escape moves the focus to the run window without a click.
class InstructButton : public VTButton
{
    Q_OBJECT
public:
    explicit InstructButton(QWidget* parent = nullptr);
    ~InstructButton() override;

protected:
    bool event(QEvent* event) override;

private:
    void clickAction();
};

} // namespace vortelan

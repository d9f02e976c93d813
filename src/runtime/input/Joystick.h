#pragma once

#include "platform/input/Joystick.h"
#include "runtime/input/InputObjects.h"

#include <cstdint>

namespace vortelan {

// Joystick input codes: indexes of joystickInputNames, the words scripts write.
namespace JoystickCode {
enum : int {
    None = 0,
    Back = 1,
    Change = 34,
    Down = 35,
    Forward = 36,
    Left = 37,
    Pov1Back = 38, // then forward, left, right; the same for pov 2 to 4 in steps of 4
    RBack = 54,
    RDown = 55,
    RForward = 56,
    Right = 57,
    RLeft = 58,
    RRight = 59,
    RUp = 60,
    Slider1Left = 61,
    Slider1Right = 62,
    Slider2Left = 63,
    Slider2Right = 64,
    Up = 65,
};
// The code of the word "button<n>", n from 1 to 32; 0 outside.
int buttonCode(int button);
// The button of a code, 1 to 32; 0 for a code that is no button word.
int buttonOfCode(int code);
} // namespace JoystickCode

// The script's joystick object: the last state of the stick, and in the responder's run modes the
// source of its simulated input (the device layer then reads this state in place of the device).
class Joystick : public InputObjectBase
{
public:
    Joystick();

    bool getProperty(const Property& property, ExpressionValue& out) override;
    void registerProperties() override;

    // Called by the device layer whenever the stick's state changes.
    virtual void setState(const platform::JoystickState& newState);
    // The responder's input: the state is reset, then the word's control moves by a drawn deflection
    // (250, 500, 750 or 1000), a hat to its direction or a button down; "change" simulates a word
    // drawn from the others.
    virtual void simulateInput(int code);

    // The deflection of a simulated axis for a uniform draw from 0 to 100.
    static std::int32_t deflectionOfDraw(int draw);

    platform::JoystickState state;
};

} // namespace vortelan

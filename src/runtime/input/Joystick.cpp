/*
 * Turns the words of a joystick response into a stick state and lets scripts read that state as
 * properties. There is one store for it: setState copies in what the device layer reports,
 * simulateInput builds a state from an input code, and getProperty reads whichever came last. Two
 * helpers translate between button numbers and positions in joystickInputNames, and simulateInput
 * relies on one of them to recognise button codes.
 */
#include "runtime/input/Joystick.h"

#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/RandomGenerator.h"

#include <QString>

namespace vortelan {

namespace JoystickCode {

int buttonCode(int button)
{
    if (button < 1 || button > 32)
        return 0;
    // Searching by spelling works for any order of the table, such as button10 standing before
    // button2.
    const QByteArray word = "button" + QByteArray::number(button);
    for (int code = 0; code < joystickInputNameCount; ++code) {
        if (word == joystickInputNames[code])
            return code;
    }
    return 0;
}

int buttonOfCode(int code)
{
    // Codes 2 to 33 lie between Back (1) and Change (34) and hold the 32 button words; dropping
    // the six letters of "button" leaves the number.
    if (code < 2 || code > 33)
        return 0;
    return QByteArray(joystickInputNames[code]).mid(6).toInt();
}

} // namespace JoystickCode

namespace {

// Axis index, sign: what a direction word moves.
struct AxisWord
{
    int code;
    int axis;
    int sign;
};

// Axes 0 to 5 are x, y, z, rx, ry and rz, the order getProperty uses; 6 and 7 are the two sliders.
constexpr AxisWord kAxisWords[] = {
    {JoystickCode::Back, 1, 1},          {JoystickCode::Forward, 1, -1},      {JoystickCode::Left, 0, -1},
    {JoystickCode::Right, 0, 1},         {JoystickCode::Down, 2, 1},          {JoystickCode::Up, 2, -1},
    {JoystickCode::RLeft, 3, -1},        {JoystickCode::RRight, 3, 1},        {JoystickCode::RForward, 4, -1},
    {JoystickCode::RBack, 4, 1},         {JoystickCode::RDown, 5, 1},         {JoystickCode::RUp, 5, -1},
    {JoystickCode::Slider1Left, 6, -1},  {JoystickCode::Slider1Right, 6, 1},  {JoystickCode::Slider2Left, 7, -1},
    {JoystickCode::Slider2Right, 7, 1},
};

} // namespace

Joystick::Joystick() : InputObjectBase(QStringLiteral("joystick"), ElementType::joystick)
{
    Joystick::registerProperties();
}

void Joystick::registerProperties()
{
    for (int id : {int(PropertyId::x), int(PropertyId::y), int(PropertyId::z), int(PropertyId::rx),
                   int(PropertyId::ry), int(PropertyId::rz)})
        registerProperty(id, true, -1, -1);
    for (int index = 1; index <= 2; ++index)
        registerProperty(PropertyId::slider, true, index, -1);
    for (int index = 1; index <= 4; ++index)
        registerProperty(PropertyId::pov, true, index, -1);
    for (int index = 1; index <= 32; ++index)
        registerProperty(PropertyId::button, true, index, -1);
}

bool Joystick::getProperty(const Property& property, ExpressionValue& out)
{
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::x:
    case PropertyId::y:
    case PropertyId::z:
    case PropertyId::rx:
    case PropertyId::ry:
    case PropertyId::rz: {
        static const int order[] = {PropertyId::x, PropertyId::y, PropertyId::z,
                                    PropertyId::rx, PropertyId::ry, PropertyId::rz};
        for (int axis = 0; axis < 6; ++axis) {
            if (order[axis] == property.id())
                out.setInt(state.axes[axis]);
        }
        return true;
    }
    case PropertyId::slider:
        if (index < 1 || index > 2)
            return false;
        // The sliders follow the six axes: slider 1 is axes[6] and slider 2 is axes[7].
        out.setInt(state.axes[5 + index]);
        return true;
    case PropertyId::pov: {
        if (index < 1 || index > 4)
            return false;
        const std::uint32_t value = state.pov[index - 1];
        // A hat with 0xFFFF in its low word is centred, whatever the high word holds, and reads as
        // -1; one pushed right reads 9000.
        out.setInt64((value & 0xFFFFu) == 0xFFFFu ? std::int64_t(-1) : std::int64_t(value));
        return true;
    }
    case PropertyId::button:
        if (index < 1 || index > 32)
            return false;
        out.setInt(state.buttons[index - 1]);
        return true;
    default:
        return false;
    }
}

void Joystick::setState(const platform::JoystickState& newState)
{
    state = newState;
}

std::int32_t Joystick::deflectionOfDraw(int draw)
{
    if (draw < 25)
        return 250;
    if (draw < 50)
        return 500;
    if (draw < 75)
        return 750;
    return 1000;
}

void Joystick::simulateInput(int code)
{
    // Starting from a fresh state releases whatever an earlier simulated word moved; a code that
    // matches nothing below leaves just this state.
    state = platform::JoystickState();
    for (const AxisWord& word : kAxisWords) {
        if (word.code == code) {
            RandomGenerator generator;
            state.axes[word.axis] = word.sign * deflectionOfDraw(generator.uniform(0, 100));
            return;
        }
    }
    if (code >= JoystickCode::Pov1Back && code < JoystickCode::Pov1Back + 16) {
        // back, forward, left, right for each of the four hats.
        static const std::uint32_t directions[] = {18000, 0, 27000, 9000};
        const int offset = code - JoystickCode::Pov1Back;
        // Code 44 has offset 6: 6 / 4 = 1 is the second hat, and 6 % 4 = 2 is left, 27000
        // hundredths of a degree.
        state.pov[offset / 4] = directions[offset % 4];
        return;
    }
    if (const int button = JoystickCode::buttonOfCode(code)) {
        state.buttons[button - 1] = 0x80;
        return;
    }
    if (code == JoystickCode::Change) {
        RandomGenerator generator;
        // A draw of 34 is change itself, so the nested call simply draws again.
        simulateInput(generator.uniform(0, 64) + 1);
    }
}

} // namespace vortelan

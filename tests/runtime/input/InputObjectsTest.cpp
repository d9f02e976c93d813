// The script's mouse, joystick and product objects: their properties, the indexed ones' ranges, and
// the joystick's simulated input.
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/model/Script.h"
#include "runtime/input/Joystick.h"
#include "runtime/input/Mouse.h"
#include "runtime/input/VortelanElement.h"

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// What a script reads: the value, or nothing when the object has no such property.
std::optional<ExpressionValue> read(PropertyBag& object, int propertyId, int index = -1)
{
    // An index of -1, the default, is passed for a property that is asked for without one.
    Property property(&object, propertyId, 1, index);
    ExpressionValue value;
    if (!object.getProperty(property, value))
        return std::nullopt;
    return value;
}

// A missing property is reported here without stopping the test, and the caller gets 0. The failed
// expectation is what tells a missing property from one whose value really is 0.
std::int64_t readInt(PropertyBag& object, int propertyId, int index = -1)
{
    const std::optional<ExpressionValue> value = read(object, propertyId, index);
    EXPECT_TRUE(value.has_value());
    return value ? value->intValue() : 0;
}

// The script is made before the test body and destroyed after it, so it outlives the mouse,
// joystick or product object that a test keeps on its stack.
class InputObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override { script = std::make_unique<Script>(); }
    void TearDown() override { script.reset(); }
    std::unique_ptr<Script> script;
};

} // namespace

TEST_F(InputObjectsTest, TheMouseStartsNowhereAndCountsMonitorsFromOne)
{
    Mouse mouse;
    EXPECT_EQ(readInt(mouse, PropertyId::x), -1);
    EXPECT_EQ(readInt(mouse, PropertyId::y), -1);
    EXPECT_EQ(readInt(mouse, PropertyId::monitor), -1);
    // The position is set with monitor 0 and read back as monitor 1, while -1 is kept for a mouse
    // that has not been placed yet.
    mouse.setPosition(120, 45, 0);
    EXPECT_EQ(readInt(mouse, PropertyId::x), 120);
    EXPECT_EQ(readInt(mouse, PropertyId::y), 45);
    EXPECT_EQ(readInt(mouse, PropertyId::monitor), 1);
    EXPECT_EQ(mouse.typeId(), int(ElementType::mouse));
    EXPECT_EQ(mouse.name(), QStringLiteral("mouse"));
    // The position can be read but not written: the set is refused. The object has no function
    // with id 0 either, so the call answers ExpressionItemNotFound.
    EXPECT_FALSE(mouse.setProperty(Property(&mouse, PropertyId::x, 1, -1), ExpressionValue(5)));
    ExpressionValue result;
    EXPECT_EQ(mouse.callFunction(0, {}, result), int(ExpressionItemNotFound));
}

TEST_F(InputObjectsTest, TheJoystickReadsItsStateAndKnowsItsIndexes)
{
    Joystick stick;
    EXPECT_EQ(readInt(stick, PropertyId::pov, 1), -1);
    EXPECT_EQ(readInt(stick, PropertyId::x), 0);
    // The arrays count from 0 and the script's indexes from 1, so button 32 reads buttons[31],
    // where 0x80 comes out as 128. Slider 2 is axes[7] and rz is axes[5].
    platform::JoystickState state;
    state.pov[0] = 9000;
    state.axes[0] = -250;
    state.axes[5] = 1000;
    state.axes[7] = 750;
    state.buttons[31] = 0x80;
    stick.setState(state);
    EXPECT_EQ(readInt(stick, PropertyId::pov, 1), 9000);
    EXPECT_EQ(readInt(stick, PropertyId::pov, 2), -1);
    EXPECT_EQ(readInt(stick, PropertyId::x), -250);
    EXPECT_EQ(readInt(stick, PropertyId::rz), 1000);
    EXPECT_EQ(readInt(stick, PropertyId::slider, 2), 750);
    EXPECT_EQ(readInt(stick, PropertyId::button, 32), 128);
    EXPECT_EQ(readInt(stick, PropertyId::button, 1), 0);
    // Each of these indexes has to give no property at all, not a value of 0. Button 32 was read
    // above, so 33 is the first past the end, and 0 shows that the script's count has no zeroth
    // button.
    for (const auto& missing : {std::pair<int, int>{PropertyId::button, 33}, {PropertyId::button, 0},
                                {PropertyId::slider, 3}, {PropertyId::pov, 5}}) {
        EXPECT_FALSE(read(stick, missing.first, missing.second).has_value()) << missing.second;
    }
}

TEST_F(InputObjectsTest, TheProductObjectGivesItsFactsAsText)
{
    VortelanElement product;
    const std::optional<ExpressionValue> build = read(product, PropertyId::build);
    ASSERT_TRUE(build.has_value());
    // The build consists of digits only, yet it must come as a string, so a script that reads it
    // gets text and not a number.
    EXPECT_EQ(build->kind(), int(ExpressionValue::KindString));
    EXPECT_EQ(build->toString(), QStringLiteral("4291"));
    EXPECT_EQ(read(product, PropertyId::version)->toString(), QStringLiteral("5.0.14.0"));
    EXPECT_EQ(read(product, PropertyId::releasedate)->toString(), QStringLiteral("Nov 29 2018"));
    EXPECT_EQ(read(product, PropertyId::applicationmode)->toString(), QStringLiteral("desktop"));
    EXPECT_EQ(product.name(), QStringLiteral("vortelan"));
}

TEST_F(InputObjectsTest, SimulatedInputMovesTheWordsControl)
{
    Joystick stick;
    // Each row names a code, the one axis it must move and the direction. The size of the push is
    // drawn at random, so only its sign can be fixed here.
    const struct {
        int code;
        int axis;
        int sign;
    } axes[] = {{JoystickCode::Up, 2, -1},    {JoystickCode::RDown, 5, 1},   {JoystickCode::Back, 1, 1},
                {JoystickCode::Left, 0, -1},  {JoystickCode::Slider2Left, 7, -1}};
    for (const auto& row : axes) {
        stick.simulateInput(row.code);
        // For Up the sign is -1, so a deflection of -500 on axis 2 gives 500 and passes. An axis
        // left at 0 fails whatever the sign.
        EXPECT_EQ(row.sign * stick.state.axes[row.axis] > 0, true) << row.code;
        // The same stick is used for each row, so this also shows that a simulated input starts
        // from rest: after Up has moved axis 2, the row for RDown must find it back at 0.
        for (int axis = 0; axis < 8; ++axis) {
            if (axis != row.axis) {
                EXPECT_EQ(stick.state.axes[axis], 0) << row.code;
            }
        }
    }
    // Each hat has four codes in a row. Skipping two hats adds 8 and the fourth direction adds 3,
    // which lands on the hat at index 2 and the angle 9000.
    stick.simulateInput(JoystickCode::Pov1Back + 4 * 2 + 3); // pov3right
    EXPECT_EQ(stick.state.pov[2], 9000u);
    EXPECT_EQ(stick.state.pov[0], platform::povCentred);
    stick.simulateInput(JoystickCode::buttonCode(10));
    EXPECT_EQ(stick.state.buttons[9], 0x80);
    // Button codes do not follow the button numbers: button 10 has code 3 and button 2 has code
    // 13. A code therefore has to come from buttonCode and not from adding to a base.
    EXPECT_EQ(JoystickCode::buttonCode(10), 3);
    EXPECT_EQ(JoystickCode::buttonCode(2), 13);
    stick.simulateInput(0);
    EXPECT_EQ(stick.state, platform::JoystickState());
}

TEST_F(InputObjectsTest, DeflectionsFallOnFourStepsByAUniformDraw)
{
    // The seeds are fixed and there is one for each of the 10000 inputs, so the counts do not vary
    // between runs.
    QList<quint32> seeds;
    for (quint32 seed = 1; seed <= 10000; ++seed)
        seeds << seed;
    RandomGenerator::TestSeedScope scope(seeds);
    Joystick stick;
    QMap<int, int> counts;
    for (int i = 0; i < 10000; ++i) {
        stick.simulateInput(JoystickCode::Right);
        ++counts[stick.state.axes[0]];
    }
    // QMap gives its keys in ascending order, so this comparison also rules out any fifth value, a
    // deflection of 0 included.
    EXPECT_EQ(counts.keys(), (QList<int>{250, 500, 750, 1000}));
    // Dividing a count out of 10000 by 100 gives a percentage. The expected shares fit 101 equally
    // likely values split 25, 25, 25 and 26: 25/101 is 24.75 % and 26/101 is 25.74 %.
    EXPECT_NEAR(counts.value(250) / 100.0, 24.75, 1);
    EXPECT_NEAR(counts.value(500) / 100.0, 24.75, 1);
    EXPECT_NEAR(counts.value(750) / 100.0, 24.75, 1);
    EXPECT_NEAR(counts.value(1000) / 100.0, 25.74, 1);
}

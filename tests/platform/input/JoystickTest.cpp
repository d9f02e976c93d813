// The joystick layer: axis scaling with the dead zone, hat directions, and the reader thread
// against SDL's virtual joysticks.
#include "platform/input/Joystick.h"
#include "platform/system/Clock.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The changes of the reader until one arrives or the time is up.
// SDL's hat bits.
constexpr std::uint8_t hatUp = 1, hatRight = 2, hatDown = 4, hatLeft = 8;

// Polls takeChanges() about every 200 microseconds and returns the first batch that isn't empty,
// which may hold only some of the changes still to come. When the time runs out the result is
// empty, so callers check its size before they index it.
std::vector<StampedJoystickState> waitForChanges(JoystickReader& reader, int ms = 1000)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<StampedJoystickState> changes;
    while (changes.empty() && timer.elapsed() < ms) {
        changes = reader.takeChanges();
        if (changes.empty())
            QThread::usleep(200);
    }
    return changes;
}

class VirtualJoysticks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!initializeJoystickSubsystem())
            GTEST_SKIP() << "no SDL joystick subsystem";
    }
    void TearDown() override
    {
        // The reader closes before its sticks go, so that it isn't left reading a detached device.
        // This also runs after a skip in SetUp, with a reader that was never opened and an empty
        // list.
        reader.close();
        JoystickReader::releaseVirtualHandles();
        // Last attached goes first: removing a device can shift the indexes after it, and this
        // order keeps the remaining ones valid.
        for (auto it = attached.rbegin(); it != attached.rend(); ++it)
            JoystickReader::detachVirtual(*it);
    }
    int attach()
    {
        const int index = JoystickReader::attachVirtual();
        // A negative index means the attach failed, and TearDown must not try to detach it.
        if (index >= 0)
            attached.push_back(index);
        return index;
    }
    JoystickReader reader;
    std::vector<int> attached;
};

} // namespace

TEST(JoystickScaling, DeadZoneAndRange)
{
    // The dead zone is in ten-thousandths of the travel and the rest is stretched over 0 to 1000.
    // With 5000, the zone ends near 16383.5; 24575 lies 8191.5 beyond it, half of the remaining
    // 16383.5, hence 500. A zone of 10000 leaves no travel, so even full deflection gives 0.
    const struct {
        std::int16_t value;
        int deadZone;
        std::int32_t scaled;
    } cases[] = {
        {16383, 5000, 0},   {24575, 5000, 500},   {32767, 5000, 1000}, {-32768, 5000, -1000},
        {-16384, 5000, 0},  {-24576, 5000, -500}, {0, 0, 0},           {32767, 0, 1000},
        {16384, 0, 500},    {1, 0, 0},            {32767, 10000, 0},   {-32768, 10000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaleAxis(c.value, c.deadZone), c.scaled) << c.value << " in zone " << c.deadZone;
}

TEST(JoystickScaling, HatDirections)
{
    // Directions are hundredths of a degree clockwise from up. Up itself is 0, so a centred hat
    // needs a value of its own.
    EXPECT_EQ(povOfHat(0), povCentred);
    EXPECT_EQ(povOfHat(hatUp), 0u);
    EXPECT_EQ(povOfHat(hatRight | hatUp), 4500u);
    EXPECT_EQ(povOfHat(hatRight), 9000u);
    EXPECT_EQ(povOfHat(hatDown), 18000u);
    EXPECT_EQ(povOfHat(hatLeft), 27000u);
    EXPECT_EQ(povOfHat(hatLeft | hatUp), 31500u);
    EXPECT_EQ(sizeof(JoystickState), 80u);
}

TEST_F(VirtualJoysticks, NoStickNoReader)
{
    // With a real stick attached, open() could succeed and the checks below would not hold.
    if (JoystickReader::deviceCount() > 0)
        GTEST_SKIP() << "a joystick is attached to this machine";
    EXPECT_FALSE(reader.open(5000));
    EXPECT_FALSE(reader.errorText().isEmpty());
}

// The reader thread's stamps, beside no other test's load.
class VirtualJoystickStampsRunSerial : public VirtualJoysticks
{
};

TEST_F(VirtualJoystickStampsRunSerial, TheLastAttachedIsReadAndItsChangesAreStamped)
{
    const int first = attach();
    const int second = attach();
    ASSERT_GE(first, 0);
    // The second stick must have the higher index, as the test relies on it being the last one.
    ASSERT_GT(second, first);
    ASSERT_TRUE(reader.open(5000)) << reader.errorText().toStdString();

    // The first stick moves: nothing is read.
    ASSERT_TRUE(JoystickReader::setVirtualAxis(first, 0, 32767));
    // Gives the reader thread time to notice the move; an immediate check would find nothing even
    // if the wrong stick were read.
    QThread::msleep(20);
    EXPECT_TRUE(reader.takeChanges().empty());

    const std::int64_t before = clockTicks();
    ASSERT_TRUE(JoystickReader::setVirtualAxis(second, 0, 32767));
    std::vector<StampedJoystickState> changes = waitForChanges(reader, 10000);
    const std::int64_t taken = clockTicks();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].state.axes[0], 1000);
    // Stamped when the reader saw the move, not when it was taken; how soon is bench_input_latency's figure.
    EXPECT_GE(changes[0].stamp, before);
    EXPECT_LE(changes[0].stamp, taken);

    ASSERT_TRUE(JoystickReader::setVirtualHat(second, 0, hatRight));
    ASSERT_TRUE(JoystickReader::setVirtualButton(second, 2, true));
    QElapsedTimer timer;
    timer.start();
    // Hat and button are set by separate calls and may show up in separate states, so the loop
    // waits until one state has both. After a timeout the checks below tell which is missing.
    while ((reader.currentState().pov[0] != 9000u || reader.currentState().buttons[2] != 0x80) && timer.elapsed() < 10000)
        QThread::usleep(200);
    const JoystickState state = reader.currentState();
    EXPECT_EQ(state.pov[0], 9000u);
    EXPECT_EQ(state.pov[1], povCentred);
    EXPECT_EQ(state.buttons[2], 0x80);
    EXPECT_EQ(state.buttons[0], 0);
}

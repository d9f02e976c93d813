/*
 * Checks how a udev record of an input device is interpreted, how a chassis number becomes a
 * platform role, and how the process-wide device source can be swapped. Two hand-made records, a
 * PS/2 keyboard and a USB touchscreen, feed the record tests, so these need no hardware. One test
 * reads the machine through the udev source and accepts an empty list. The last one installs a
 * fake source through a global setter and must remove it again before the fake goes out of scope.
 */
#include "platform/devices/InputDevices.h"

#include <gtest/gtest.h>

using platform::DeviceAncestor;
using platform::InputDeviceRecord;
using platform::PlatformRole;

namespace {

InputDeviceRecord atKeyboard()
{
    InputDeviceRecord record;
    record.sysPath = QStringLiteral("/sys/devices/platform/i8042/serio0/input/input3");
    record.properties = {{QStringLiteral("ID_INPUT"), QStringLiteral("1")},
                         {QStringLiteral("ID_INPUT_KEY"), QStringLiteral("1")},
                         {QStringLiteral("ID_INPUT_KEYBOARD"), QStringLiteral("1")},
                         {QStringLiteral("ID_BUS"), QStringLiteral("i8042")},
                         {QStringLiteral("MODALIAS"), QStringLiteral("input:b0011v0001p0001eAB41-e0,1,4,11,14,k71,")}};
    // The order matters: the nearest parent comes first, and serviceName() is expected to give
    // that entry's driver, "atkbd", and not "i8042" from further up.
    record.ancestors = {{QStringLiteral("serio"), QStringLiteral("serio0"), QStringLiteral("atkbd")},
                        {QStringLiteral("platform"), QStringLiteral("i8042"), QStringLiteral("i8042")},
                        {QStringLiteral("platform"), QStringLiteral("platform"), QString()}};
    return record;
}

InputDeviceRecord usbTouchscreen()
{
    InputDeviceRecord record;
    record.sysPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:04F3:2234.0002/input/input9");
    // There is no ID_BUS here on purpose, so isUsb() has to find the bus from the usb entries
    // among the ancestors.
    record.properties = {{QStringLiteral("ID_INPUT_TOUCHSCREEN"), QStringLiteral("1")},
                         {QStringLiteral("MODALIAS"), QStringLiteral("input:b0003v04F3p2234e0110-e0,3,k14A,")}};
    record.ancestors = {{QStringLiteral("hid"), QStringLiteral("0003:04F3:2234.0002"), QStringLiteral("hid-multitouch")},
                        {QStringLiteral("usb"), QStringLiteral("1-4:1.0"), QStringLiteral("usbhid")},
                        {QStringLiteral("usb"), QStringLiteral("1-4"), QStringLiteral("usb")}};
    return record;
}

} // namespace

TEST(InputDevices, RecordsAreReadFromTheirPropertiesAndAncestors)
{
    const InputDeviceRecord keyboard = atKeyboard();
    EXPECT_TRUE(keyboard.isKeyboard());
    EXPECT_FALSE(keyboard.isTouchscreen());
    EXPECT_TRUE(keyboard.isPs2());
    EXPECT_FALSE(keyboard.isUsb());
    EXPECT_EQ(keyboard.serviceName(), QStringLiteral("atkbd"));
    // The compatible ids are the MODALIAS property passed on unchanged, trailing comma included.
    EXPECT_EQ(keyboard.compatibleIds(), QStringLiteral("input:b0011v0001p0001eAB41-e0,1,4,11,14,k71,"));

    const InputDeviceRecord touch = usbTouchscreen();
    EXPECT_FALSE(touch.isKeyboard());
    EXPECT_TRUE(touch.isTouchscreen());
    EXPECT_FALSE(touch.isPs2());
    EXPECT_TRUE(touch.isUsb());
    EXPECT_EQ(touch.serviceName(), QStringLiteral("hid-multitouch"));

    // The device's own driver comes first; a bare device with nothing bound has no service.
    InputDeviceRecord bound = touch;
    // The ancestors of the touchscreen are still in place, so this shows that the record's own
    // driver wins over "hid-multitouch".
    bound.driver = QStringLiteral("own");
    EXPECT_EQ(bound.serviceName(), QStringLiteral("own"));
    EXPECT_EQ(InputDeviceRecord().serviceName(), QString());
    EXPECT_EQ(InputDeviceRecord().compatibleIds(), QString());

    // A value other than exactly "1" is no flag; the bus property alone makes a USB device.
    InputDeviceRecord other;
    other.properties = {{QStringLiteral("ID_INPUT_KEYBOARD"), QStringLiteral("0")},
                        {QStringLiteral("ID_INPUT_TOUCHSCREEN"), QStringLiteral("yes")},
                        {QStringLiteral("ID_BUS"), QStringLiteral("usb")}};
    EXPECT_FALSE(other.isKeyboard());
    EXPECT_FALSE(other.isTouchscreen());
    EXPECT_TRUE(other.isUsb());
    // The i8042 controller without a serio port in between still counts as PS/2.
    other.ancestors = {{QStringLiteral("platform"), QStringLiteral("i8042"), QString()}};
    EXPECT_TRUE(other.isPs2());
}

TEST(InputDevices, ChassisTypesGiveThePlatformRole)
{
    // Each row holds the raw chassis text, the number parsed from it and the resulting role.
    // Blanks and a line end around the number are ignored, so " 32 \n" gives 32. Empty text, words
    // and negative numbers all give 0, which has no particular role. The rows 13 and 33 are
    // numbers that parse well but still map to Unspecified.
    const struct {
        const char* text;
        int type;
        PlatformRole role;
    } cases[] = {
        {"3\n", 3, PlatformRole::Unspecified},  {"8\n", 8, PlatformRole::Mobile},
        {"9\n", 9, PlatformRole::Mobile},       {"10\n", 10, PlatformRole::Mobile},
        {"14\n", 14, PlatformRole::Mobile},     {"13\n", 13, PlatformRole::Unspecified},
        {"30\n", 30, PlatformRole::Slate},      {"31", 31, PlatformRole::Slate},
        {" 32 \n", 32, PlatformRole::Slate},    {"33\n", 33, PlatformRole::Unspecified},
        {"", 0, PlatformRole::Unspecified},     {"laptop\n", 0, PlatformRole::Unspecified},
        {"-9\n", 0, PlatformRole::Unspecified},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::parseChassisType(c.text), c.type) << c.text;
        platform::FakeInputDeviceSource source;
        // The fake takes the raw text, not a number, so platformRole() is tested together with the
        // parsing.
        source.chassisType = c.text;
        EXPECT_EQ(source.platformRole(), c.role) << c.text;
    }
}

TEST(InputDevices, TheMachineListsOnlyInputNodes)
{
    platform::UdevInputDeviceSource source;
    QVector<InputDeviceRecord> devices;
    // Containers and build machines may have no input device at all; whatever is listed must be an
    // inputN node with a sysfs path.
    ASSERT_TRUE(source.inputDevices(devices));
    for (const InputDeviceRecord& device : devices) {
        EXPECT_TRUE(device.sysPath.startsWith(QStringLiteral("/sys/"))) << qPrintable(device.sysPath);
        // Section -1 is the last part of the path, so ".../input/input3" is checked as "input3".
        EXPECT_TRUE(device.sysPath.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("input")))
            << qPrintable(device.sysPath);
    }
}

TEST(InputDevices, TestsCanStandInForTheMachine)
{
    platform::FakeInputDeviceSource fake;
    fake.devices = {atKeyboard()};
    // The source is installed by address, not copied, as the last check of this test shows; the
    // fake must therefore live for as long as it is installed.
    platform::setInputDeviceSource(&fake);
    QVector<InputDeviceRecord> devices;
    EXPECT_TRUE(platform::inputDeviceSource().inputDevices(devices));
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].sysPath, atKeyboard().sysPath);
    // A null pointer takes the fake out again, and the accessor then returns a different source.
    platform::setInputDeviceSource(nullptr);
    EXPECT_NE(&platform::inputDeviceSource(), &fake);
}

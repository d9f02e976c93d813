/*
 * Runs the tablet, touch and keyboard probes against made-up machines. The helpers build device
 * records shaped like those of Linux, with a sysfs path, udev properties and a chain of parent
 * devices, and the fixture offers them through a fake source that the probes read in place of the
 * real hardware. A test fills in the machine, calls the probes, and compares their answers with
 * the report that detectKeyboards leaves for keyboardReport. Computer is a single shared object
 * that keeps what it read, so it has to be deleted before it shows a changed machine.
 */
#include "runtime/base/SystemProbes.h"

#include "platform/devices/InputDevices.h"
#include "runtime/model/Computer.h"

#include <gtest/gtest.h>

using platform::DeviceAncestor;
using platform::InputDeviceRecord;
using namespace vortelan;

namespace {

QMap<QString, QString> properties(std::initializer_list<std::pair<QString, QString>> entries)
{
    QMap<QString, QString> map;
    for (const auto& entry : entries)
        map.insert(entry.first, entry.second);
    return map;
}

// The port goes into each %1, so two ports give two different devices: port 2 yields
// .../usb1/1-2/1-2:1.0/0003:046D:C31C.0002/input/input22. The report test spells out that path, so
// a change here has to be made there too.
InputDeviceRecord usbKeyboard(int port)
{
    InputDeviceRecord record;
    record.sysPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-%1/1-%1:1.0/0003:046D:C31C.000%1/input/input2%1")
                         .arg(port);
    record.properties = properties({{QStringLiteral("ID_INPUT_KEYBOARD"), QStringLiteral("1")},
                                    {QStringLiteral("ID_BUS"), QStringLiteral("usb")},
                                    {QStringLiteral("MODALIAS"), QStringLiteral("input:b0003v046DpC31Ce0110-e0,1,4,11,14,")}});
    // Ancestors run from the nearest parent outwards. The driver of the first one, hid-generic
    // here, is what the report shows as serviceName.
    record.ancestors = {{QStringLiteral("hid"), QStringLiteral("0003:046D:C31C.0001"), QStringLiteral("hid-generic")},
                        {QStringLiteral("usb"), QStringLiteral("1-%1:1.0").arg(port), QStringLiteral("usbhid")},
                        {QStringLiteral("usb"), QStringLiteral("1-%1").arg(port), QStringLiteral("usb")}};
    return record;
}

// The keyboard controller of a PC, listed whether a keyboard is plugged into it or not.
InputDeviceRecord ps2Keyboard()
{
    InputDeviceRecord record;
    record.sysPath = QStringLiteral("/sys/devices/platform/i8042/serio0/input/input3");
    record.properties = properties({{QStringLiteral("ID_INPUT_KEYBOARD"), QStringLiteral("1")},
                                    {QStringLiteral("ID_BUS"), QStringLiteral("i8042")},
                                    {QStringLiteral("MODALIAS"), QStringLiteral("input:b0011v0001p0001eAB41-e0,1,4,11,14,k71,")}});
    // There is no hid ancestor in this chain, unlike the USB keyboard's; the summaries count this
    // one under ps2Keyboards.
    record.ancestors = {{QStringLiteral("serio"), QStringLiteral("serio0"), QStringLiteral("atkbd")},
                        {QStringLiteral("platform"), QStringLiteral("i8042"), QStringLiteral("i8042")}};
    return record;
}

// A touch screen on the machine's own I2C bus, and the keyboard interface the same controller
// offers for its buttons.
InputDeviceRecord i2cTouchscreen()
{
    InputDeviceRecord record;
    record.sysPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:15.1/i2c_designware.1/i2c-1/i2c-ELAN2514:00/"
                                    "0018:04F3:2AF2.0001/input/input12");
    record.properties = properties({{QStringLiteral("ID_INPUT_TOUCHSCREEN"), QStringLiteral("1")},
                                    {QStringLiteral("MODALIAS"), QStringLiteral("input:b0018v04F3p2AF2e0100-e0,1,3,k14A,")}});
    record.ancestors = {{QStringLiteral("hid"), QStringLiteral("0018:04F3:2AF2.0001"), QStringLiteral("hid-multitouch")},
                        {QStringLiteral("i2c"), QStringLiteral("i2c-ELAN2514:00"), QStringLiteral("i2c_hid_acpi")}};
    return record;
}

// Only the input number and the properties differ from the touch screen. The ancestors stay the
// same, so both records hang off the same hid device, as two interfaces of one controller do.
InputDeviceRecord i2cTouchscreenKeys()
{
    InputDeviceRecord record = i2cTouchscreen();
    record.sysPath.replace(QStringLiteral("input12"), QStringLiteral("input13"));
    record.properties = properties({{QStringLiteral("ID_INPUT_KEYBOARD"), QStringLiteral("1")},
                                    {QStringLiteral("MODALIAS"), QStringLiteral("input:b0018v04F3p2AF2e0100-e0,1,k72,")}});
    return record;
}

// Keeps the properties of the I2C screen and changes just the path and the ancestors. A probe that
// calls this one external must therefore go by where the device is attached, not by its
// properties.
InputDeviceRecord usbTouchscreen()
{
    InputDeviceRecord record = i2cTouchscreen();
    record.sysPath = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:04F3:2234.0002/input/input9");
    record.ancestors = {{QStringLiteral("hid"), QStringLiteral("0003:04F3:2234.0002"), QStringLiteral("hid-multitouch")},
                        {QStringLiteral("usb"), QStringLiteral("1-4:1.0"), QStringLiteral("usbhid")}};
    return record;
}

// Sits on a serio port like the PS/2 keyboard but lacks ID_INPUT_KEYBOARD, so the attachment alone
// must not make a device count as a keyboard.
InputDeviceRecord mouse()
{
    InputDeviceRecord record;
    record.sysPath = QStringLiteral("/sys/devices/platform/i8042/serio1/input/input5");
    record.properties = properties({{QStringLiteral("ID_INPUT_MOUSE"), QStringLiteral("1")}});
    record.ancestors = {{QStringLiteral("serio"), QStringLiteral("serio1"), QStringLiteral("psmouse")}};
    return record;
}

// The source is handed over as a pointer to machine, so a test can change the fields at any time
// and the next probe sees them. TearDown withdraws the pointer before machine is destroyed, and
// deletes Computer so that its made-up values do not reach later tests.
class SystemProbesTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::setInputDeviceSource(&machine); }
    void TearDown() override
    {
        platform::setInputDeviceSource(nullptr);
        delete Computer::instance();
    }

    platform::FakeInputDeviceSource machine;
};

} // namespace

TEST_F(SystemProbesTest, KeyboardCasesOfDesktopsTabletsAndTouchLaptops)
{
    // The summary holds the raw counts, while keyboard is the verdict drawn from them, so the two
    // can disagree: the second row lists one PS/2 keyboard and still expects none. In these rows a
    // machine is a tablet only if it has integrated touch and an enclosure of a portable kind;
    // either one alone is not enough. On a tablet a single PS/2 entry, or the touch screen's own
    // keys, does not prove a keyboard, but a further one does. Elsewhere one keyboard of either
    // sort suffices.
    const struct {
        const char* what;
        QVector<InputDeviceRecord> devices;
        const char* chassis;
        const char* summary;
        bool tablet;
        bool keyboard;
    } cases[] = {
        {"desktop with one USB keyboard", {mouse(), usbKeyboard(2)}, "3\n",
         "Keyboards\thidKeyboards=1\tps2Keyboards=0\tisTablet=0\tintegratedTouch=0", false, true},
        {"tablet without keyboard, its controller listed as PS/2", {ps2Keyboard(), i2cTouchscreen()}, "30\n",
         "Keyboards\thidKeyboards=0\tps2Keyboards=1\tisTablet=1\tintegratedTouch=1", true, false},
        {"touch laptop with only the touch screen's keyboard", {i2cTouchscreen(), i2cTouchscreenKeys()}, "9\n",
         "Keyboards\thidKeyboards=1\tps2Keyboards=0\tisTablet=1\tintegratedTouch=1", true, false},
        {"touch laptop with a USB keyboard added", {i2cTouchscreen(), i2cTouchscreenKeys(), usbKeyboard(3)}, "9\n",
         "Keyboards\thidKeyboards=2\tps2Keyboards=0\tisTablet=1\tintegratedTouch=1", true, true},
        {"laptop without touch: its PS/2 keyboard is real", {ps2Keyboard(), mouse()}, "10\n",
         "Keyboards\thidKeyboards=0\tps2Keyboards=1\tisTablet=0\tintegratedTouch=0", false, true},
        {"tablet with its controller, the touch screen's keys and a USB keyboard",
         {ps2Keyboard(), i2cTouchscreen(), i2cTouchscreenKeys(), usbKeyboard(1)}, "31\n",
         "Keyboards\thidKeyboards=2\tps2Keyboards=1\tisTablet=1\tintegratedTouch=1", true, true},
        {"tablet with its controller and a keyboard on a second PS/2 port", {ps2Keyboard(), ps2Keyboard(), i2cTouchscreen()},
         "32\n", "Keyboards\thidKeyboards=0\tps2Keyboards=2\tisTablet=1\tintegratedTouch=1", true, true},
        {"desktop with a USB touch screen: not integrated, no tablet", {usbTouchscreen(), usbKeyboard(2)}, "30\n",
         "Keyboards\thidKeyboards=1\tps2Keyboards=0\tisTablet=0\tintegratedTouch=0", false, true},
        {"integrated touch in a desktop enclosure: no tablet", {i2cTouchscreen(), ps2Keyboard()}, "3\n",
         "Keyboards\thidKeyboards=0\tps2Keyboards=1\tisTablet=0\tintegratedTouch=1", false, true},
        {"no enclosure facts", {i2cTouchscreen()}, "",
         "Keyboards\thidKeyboards=0\tps2Keyboards=0\tisTablet=0\tintegratedTouch=1", false, false},
        {"no input devices at all", {}, "3\n",
         "Keyboards\thidKeyboards=0\tps2Keyboards=0\tisTablet=0\tintegratedTouch=0", false, false},
    };
    // The row with two PS/2 ports uses the same record twice and expects a count of 2, so equal
    // paths must not be merged.
    for (const auto& c : cases) {
        machine.devices = c.devices;
        machine.chassisType = c.chassis;
        EXPECT_EQ(isTabletDevice(), c.tablet) << c.what;
        // This call has to come before keyboardReport, because it rebuilds the report for the
        // current row.
        EXPECT_EQ(detectKeyboards(), c.keyboard) << c.what;
        const QStringList report = keyboardReport();
        // An empty report would make first() invalid, so the test stops here and names the row.
        ASSERT_FALSE(report.isEmpty()) << c.what;
        EXPECT_EQ(report.first(), QLatin1String(c.summary)) << c.what;
    }
}

TEST_F(SystemProbesTest, ReportListsEveryKeyboardInDeviceOrder)
{
    machine.devices = {mouse(), ps2Keyboard(), i2cTouchscreen(), usbKeyboard(2)};
    machine.chassisType = "3\n";
    EXPECT_TRUE(detectKeyboards());
    // Keyboards are numbered among themselves, not by their place in the device list: the PS/2
    // keyboard is the second device but Keyboard 0, and the USB one is the fourth but Keyboard 1.
    // The mouse and the touch screen get no line.
    EXPECT_EQ(keyboardReport(),
              QStringList({QStringLiteral("Keyboards\thidKeyboards=1\tps2Keyboards=1\tisTablet=0\tintegratedTouch=1"),
                           QStringLiteral("Keyboard 0\tdeviceId=/sys/devices/platform/i8042/serio0/input/input3\t"
                                          "serviceName=atkbd\tcompatibleIds=input:b0011v0001p0001eAB41-e0,1,4,11,14,k71,"),
                           QStringLiteral("Keyboard 1\tdeviceId=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/"
                                          "0003:046D:C31C.0002/input/input22\tserviceName=hid-generic\t"
                                          "compatibleIds=input:b0003v046DpC31Ce0110-e0,1,4,11,14,")}));

    // Every call starts the report afresh.
    machine.devices = {usbKeyboard(2)};
    EXPECT_TRUE(detectKeyboards());
    // The summary and one keyboard line; lines left from the machine before would make it more.
    EXPECT_EQ(keyboardReport().size(), 2);
}

TEST_F(SystemProbesTest, AnUnlistableMachineHasNoKeyboardAndNoReport)
{
    // A successful probe comes first, so that there is a report which the failing one has to
    // clear.
    machine.devices = {usbKeyboard(2)};
    EXPECT_TRUE(detectKeyboards());
    machine.listable = false;
    EXPECT_FALSE(detectKeyboards());
    EXPECT_FALSE(isTabletDevice());
    // The empty report is asked for again, and stays empty while nothing can be listed.
    EXPECT_TRUE(keyboardReport().isEmpty());
    machine.listable = true;
    // detectKeyboards has not been called since the source became listable again, so
    // keyboardReport must have probed by itself on finding its report empty.
    EXPECT_EQ(keyboardReport().size(), 2);
}

TEST_F(SystemProbesTest, ComputerTakesTouchAndKeyboardFromTheProbes)
{
    machine.devices = {ps2Keyboard(), i2cTouchscreen()};
    machine.chassisType = "30\n";
    // Deleted after the machine is set up, so that the next instance() call builds a new object
    // from these devices.
    delete Computer::instance();
    EXPECT_TRUE(Computer::instance()->isTouch);
    // The one keyboard listed is the PS/2 entry of a tablet, which does not count, so Computer
    // must take over the verdict and not the mere presence of a record.
    EXPECT_FALSE(Computer::instance()->hasKeyboard);
    EXPECT_TRUE(Computer::instance()->osName().endsWith(QStringLiteral("; Touch")));

    machine.devices = {usbKeyboard(2)};
    machine.chassisType = "3\n";
    delete Computer::instance();
    EXPECT_FALSE(Computer::instance()->isTouch);
    EXPECT_TRUE(Computer::instance()->hasKeyboard);
}

// Needs no made-up machine and so does without the fixture. It has a suite name of its own because
// GoogleTest does not allow TEST and TEST_F in the same suite.
TEST(SystemProbes, EveryWindowsVersionCountsAsReached)
{
    // Pairs of major and minor version, from 5.1 up to 10.0. The answer has to be true for both
    // the oldest and the newest, so code that asks for a minimum version takes its modern path.
    const int versions[][2] = {{5, 1}, {6, 0}, {6, 1}, {6, 2}, {6, 3}, {10, 0}};
    for (const auto& version : versions)
        EXPECT_TRUE(isWindowsVersionAtLeast(version[0], version[1])) << version[0] << "." << version[1];
}

#include "runtime/base/SystemProbes.h"

#include "platform/devices/InputDevices.h"

#include <QVector>

namespace vortelan {

namespace {

QStringList s_keyboardReport;

struct TouchFacts
{
    bool hasTouch = false;        // any touch screen at all
    bool integratedTouch = false; // one built into the machine
};

TouchFacts touchFacts(const QVector<platform::InputDeviceRecord>& devices)
{
    TouchFacts facts;
    for (const platform::InputDeviceRecord& device : devices) {
        if (!device.isTouchscreen())
            continue;
        facts.hasTouch = true;
        if (!device.isUsb())
            facts.integratedTouch = true;
    }
    return facts;
}

bool isTablet(const platform::InputDeviceSource& source, const QVector<platform::InputDeviceRecord>& devices)
{
    const TouchFacts touch = touchFacts(devices);
    // A docking station is not reported here, so a machine never counts as docked.
    if (!touch.hasTouch)
        return false;
    if (source.platformRole() == platform::PlatformRole::Unspecified)
        return false;
    return touch.integratedTouch;
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

bool isTabletDevice()
{
    const platform::InputDeviceSource& source = platform::inputDeviceSource();
    QVector<platform::InputDeviceRecord> devices;
    if (!source.inputDevices(devices))
        return false;
    return isTablet(source, devices);
}

bool detectKeyboards()
{
    s_keyboardReport.clear();
    const platform::InputDeviceSource& source = platform::inputDeviceSource();
    QVector<platform::InputDeviceRecord> devices;
    if (!source.inputDevices(devices))
        return false;
    const bool tablet = isTablet(source, devices);

    int hidKeyboards = 0;
    int ps2Keyboards = 0;
    int index = 0;
    for (const platform::InputDeviceRecord& device : devices) {
        if (!device.isKeyboard())
            continue;
        s_keyboardReport.append(QStringLiteral("Keyboard %1\tdeviceId=%2\tserviceName=%3\tcompatibleIds=%4")
                                    .arg(QString::number(index++), device.sysPath, device.serviceName(),
                                         device.compatibleIds()));
        if (device.isPs2())
            ++ps2Keyboards;
        else
            ++hidKeyboards;
    }
    const bool integratedTouch = touchFacts(devices).integratedTouch;
    s_keyboardReport.prepend(QStringLiteral("Keyboards\thidKeyboards=%1\tps2Keyboards=%2\tisTablet=%3\tintegratedTouch=%4")
                                 .arg(QString::number(hidKeyboards), QString::number(ps2Keyboards), flag(tablet),
                                      flag(integratedTouch)));

    // A tablet lists its built-in keyboard controller as a PS/2 keyboard even when no keyboard is
    // attached, so on a tablet one PS/2 keyboard does not count, with or without touch. A touch
    // screen usually brings a HID keyboard of its own (its buttons), so with integrated touch one HID
    // keyboard does not count either.
    const int physicalPs2 = ps2Keyboards - (tablet ? 1 : 0);
    if (integratedTouch)
        return hidKeyboards > 1 || physicalPs2 > 0;
    return hidKeyboards > 0 || physicalPs2 > 0;
}

QStringList keyboardReport()
{
    if (s_keyboardReport.isEmpty())
        detectKeyboards();
    return s_keyboardReport;
}

bool isWindowsVersionAtLeast(int, int)
{
    return true;
}

} // namespace vortelan

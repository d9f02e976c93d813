#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

namespace platform {

// A device between an input device and the root of the device tree, nearest first.
struct DeviceAncestor
{
    QString subsystem; // "serio", "usb", "hid", "platform"
    QString sysName;   // "serio0", "i8042", "1-2:1.0"
    QString driver;    // "atkbd", "usbhid"; empty when none is bound
};

// One input device (an inputN node of the input subsystem) as the device manager lists it: its own
// record and the chain of devices it sits behind. The kind of keyboard, touch screen or bus is read
// from these raw facts by the functions below, the same way for the real list and a test's list.
struct InputDeviceRecord
{
    QString sysPath;                   // "/sys/devices/platform/i8042/serio0/input/input3"
    QString driver;                    // the driver bound to the device itself, if any
    QMap<QString, QString> properties; // the device manager's properties (ID_INPUT_KEYBOARD, MODALIAS ...)
    QVector<DeviceAncestor> ancestors;

    bool isKeyboard() const;    // ID_INPUT_KEYBOARD=1
    bool isTouchscreen() const; // ID_INPUT_TOUCHSCREEN=1
    // Behind the PC keyboard controller: a serio port or the i8042 controller itself.
    bool isPs2() const;
    bool isUsb() const;
    // The driver of the device or of the nearest ancestor that has one.
    QString serviceName() const;
    // The modalias; a device has one, so the list holds at most one entry.
    QString compatibleIds() const;
};

// How the machine's enclosure describes it (the DMI chassis type).
enum class PlatformRole {
    Unspecified = 0, // unknown, desktop, server ...
    Mobile = 1,      // portable, laptop, notebook, sub notebook (chassis types 8, 9, 10, 14)
    Slate = 2,       // tablet, convertible, detachable (30, 31, 32)
};

PlatformRole platformRoleOfChassis(int chassisType);
// The number in a chassis_type file; 0 when the text holds none.
int parseChassisType(const QByteArray& text);

// Where the input devices and the enclosure come from.
class InputDeviceSource
{
public:
    virtual ~InputDeviceSource();

    // Every inputN device in the manager's order; false when no list can be made.
    virtual bool inputDevices(QVector<InputDeviceRecord>& out) const = 0;
    // The text of /sys/class/dmi/id/chassis_type; empty when it cannot be read.
    virtual QByteArray chassisTypeText() const = 0;

    PlatformRole platformRole() const;
};

// The machine: libudev's device list and sysfs.
class UdevInputDeviceSource : public InputDeviceSource
{
public:
    bool inputDevices(QVector<InputDeviceRecord>& out) const override;
    QByteArray chassisTypeText() const override;
};

// A machine that tests describe device by device.
class FakeInputDeviceSource : public InputDeviceSource
{
public:
    bool inputDevices(QVector<InputDeviceRecord>& out) const override
    {
        out = devices;
        return listable;
    }
    QByteArray chassisTypeText() const override { return chassisType; }

    QVector<InputDeviceRecord> devices;
    QByteArray chassisType;
    bool listable = true;
};

// The source the runtime reads: the machine unless a test has set another. Setting null restores the
// machine; the caller keeps ownership of what it sets.
InputDeviceSource& inputDeviceSource();
void setInputDeviceSource(InputDeviceSource* source);

} // namespace platform

/*
 * Lists the machine's input devices through libudev, reads the enclosure type from sysfs, and
 * reduces both to plain values. UdevInputDeviceSource::inputDevices walks an enumeration, and
 * recordOf copies each device's strings, properties and parent chain, so the records stay usable
 * after the libudev objects are released. The record queries work on those copies alone. Callers
 * get the source from inputDeviceSource, which prefers a pointer set through setInputDeviceSource
 * over the built-in one.
 */
#include "platform/devices/InputDevices.h"

#include <QFile>

#include <libudev.h>

#include <atomic>
#include <memory>

namespace platform {

namespace {

// Null selects the real source. The pointer is not owned, so the object behind it must outlive its
// use.
std::atomic<InputDeviceSource*> s_override{nullptr};

QString fromUdev(const char* text)
{
    // A null string, such as the driver of an unbound device, becomes an empty QString, which
    // serviceName tests for.
    return text ? QString::fromUtf8(text) : QString();
}

struct UdevDeleter
{
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

template <typename T>
using UdevPointer = std::unique_ptr<T, UdevDeleter>;

InputDeviceRecord recordOf(udev_device* device)
{
    InputDeviceRecord record;
    record.sysPath = fromUdev(udev_device_get_syspath(device));
    record.driver = fromUdev(udev_device_get_driver(device));
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device))
    {
        record.properties.insert(fromUdev(udev_list_entry_get_name(entry)),
                                 fromUdev(udev_list_entry_get_value(entry)));
    }
    // Parents belong to the device; they are not released here.
    for (udev_device* parent = udev_device_get_parent(device); parent; parent = udev_device_get_parent(parent)) {
        // Appending while walking upwards puts the nearest parent first, the order serviceName
        // depends on.
        record.ancestors.append({fromUdev(udev_device_get_subsystem(parent)), fromUdev(udev_device_get_sysname(parent)),
                                 fromUdev(udev_device_get_driver(parent))});
    }
    return record;
}

} // namespace

bool InputDeviceRecord::isKeyboard() const
{
    return properties.value(QStringLiteral("ID_INPUT_KEYBOARD")) == QLatin1String("1");
}

bool InputDeviceRecord::isTouchscreen() const
{
    return properties.value(QStringLiteral("ID_INPUT_TOUCHSCREEN")) == QLatin1String("1");
}

bool InputDeviceRecord::isPs2() const
{
    for (const DeviceAncestor& ancestor : ancestors) {
        if (ancestor.subsystem == QLatin1String("serio") || ancestor.sysName == QLatin1String("i8042")
            || ancestor.driver == QLatin1String("i8042"))
            return true;
    }
    return false;
}

bool InputDeviceRecord::isUsb() const
{
    if (properties.value(QStringLiteral("ID_BUS")) == QLatin1String("usb"))
        return true;
    for (const DeviceAncestor& ancestor : ancestors) {
        if (ancestor.subsystem == QLatin1String("usb"))
            return true;
    }
    return false;
}

QString InputDeviceRecord::serviceName() const
{
    if (!driver.isEmpty())
        return driver;
    // An input3 with no driver of its own behind a serio0 bound to atkbd gives "atkbd".
    for (const DeviceAncestor& ancestor : ancestors) {
        if (!ancestor.driver.isEmpty())
            return ancestor.driver;
    }
    return QString();
}

QString InputDeviceRecord::compatibleIds() const
{
    return properties.value(QStringLiteral("MODALIAS"));
}

PlatformRole platformRoleOfChassis(int chassisType)
{
    // Zero, which parseChassisType returns for unusable text, falls to the default.
    switch (chassisType) {
    case 8:  // portable
    case 9:  // laptop
    case 10: // notebook
    case 14: // sub notebook
        return PlatformRole::Mobile;
    case 30: // tablet
    case 31: // convertible
    case 32: // detachable
        return PlatformRole::Slate;
    default:
        return PlatformRole::Unspecified;
    }
}

int parseChassisType(const QByteArray& text)
{
    bool ok = false;
    // Trimming drops the line feed: "10\n" gives 10, while "", "abc" and "-3" all give 0.
    const int type = text.trimmed().toInt(&ok);
    return ok && type > 0 ? type : 0;
}

InputDeviceSource::~InputDeviceSource() = default;

PlatformRole InputDeviceSource::platformRole() const
{
    return platformRoleOfChassis(parseChassisType(chassisTypeText()));
}

bool UdevInputDeviceSource::inputDevices(QVector<InputDeviceRecord>& out) const
{
    // Cleared first, so a false return leaves the list empty rather than holding an earlier
    // result.
    out.clear();
    UdevPointer<udev> context(udev_new());
    if (!context)
        return false;
    UdevPointer<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration)
        return false;
    // The inputN nodes only: their event and mouse children describe the same device again.
    if (udev_enumerate_add_match_subsystem(enumeration.get(), "input") < 0
        || udev_enumerate_add_match_sysname(enumeration.get(), "input*") < 0
        || udev_enumerate_scan_devices(enumeration.get()) < 0)
        return false;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get()))
    {
        // Null when the device cannot be opened, for instance because it was unplugged after the
        // scan; the others are still listed.
        UdevPointer<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (device)
            out.append(recordOf(device.get()));
    }
    return true;
}

QByteArray UdevInputDeviceSource::chassisTypeText() const
{
    QFile file(QStringLiteral("/sys/class/dmi/id/chassis_type"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(64);
}

InputDeviceSource& inputDeviceSource()
{
    static UdevInputDeviceSource real;
    // One load serves both the test and the dereference, so a concurrent
    // setInputDeviceSource(nullptr) cannot slip in between.
    InputDeviceSource* source = s_override.load();
    return source ? *source : real;
}

void setInputDeviceSource(InputDeviceSource* source)
{
    s_override.store(source);
}

} // namespace platform

/*
 * Drives the output lines of an XID box for a trial. parse reads the attributes and then lets
 * findDevice choose the box and raise its use count, which the destructor lowers again. prepare
 * configures the box and reads the current item into itemValue, so it has to run before present,
 * which writes that value to the lines; erase writes eraseValue. The box object is shared with its
 * other users, so the last event that getProperty reports is the box's, not this stimulus's own.
 */
#include "runtime/input/XIDStimulus.h"

#include "runtime/input/XIDDevice.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"

namespace vortelan {

namespace {

const QString sourceName = QStringLiteral("XIDStimulus");

} // namespace

XIDStimulus::XIDStimulus(const QString& name, const QString& label)
    : PortOutputStimulus(name, label, ElementType::xid)
{
    XIDStimulus::registerProperties();
}

// m_device is set only after findDevice has counted this stimulus, so the count is lowered once
// per successful find. The last user has to close the box explicitly: the registry keeps its own
// pointer, so letting go of this one would not end the object.
XIDStimulus::~XIDStimulus()
{
    if (!m_device)
        return;
    if (--m_device->useCount <= 0) {
        m_device->close();
        m_device->useCount = 0;
    }
}

void XIDStimulus::registerProperties()
{
    // The base's registration is not called from here; these six come on top of what the base
    // class registers itself.
    for (int id : {PropertyId::product, PropertyId::lastevent, PropertyId::lasteventport, PropertyId::lasteventaction,
                   PropertyId::lasteventbutton, PropertyId::lastlatency})
        registerProperty(id, true, -1, aliasPropertyId);
}

bool XIDStimulus::getProperty(const Property& property, ExpressionValue& out)
{
    const std::int64_t key = m_device ? m_device->lastEventKey() : -1;
    switch (property.id()) {
    case PropertyId::product:
        // The cast through an unsigned byte keeps a box without a product id yet (0xFF) at 255,
        // apart from the -1 that means no box.
        out.setInt64(m_device ? std::int64_t(std::uint8_t(m_device->productId())) : -1);
        return true;
    case PropertyId::lastevent:
        out.setInt64(key);
        return true;
    case PropertyId::lasteventport:
        // The key byte packs three fields: bits 0 to 3 port, bit 4 action, bits 5 to 7 button. A
        // key of 0xB2 gives port 2, action 1 and button 5.
        out.setInt64(key & 0x0F);
        return true;
    case PropertyId::lasteventaction:
        out.setInt64((key >> 4) & 1);
        return true;
    case PropertyId::lasteventbutton:
        out.setInt64(key >> 5);
        return true;
    case PropertyId::lastlatency:
        out.setInt64(m_device ? std::int64_t(m_device->lastEventTime()) : -1);
        return true;
    default:
        return PortOutputStimulus::getProperty(property, out);
    }
}

int XIDStimulus::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::product: {
        int index = -1;
        const int result = checkTrailingText(
            value, readKeywordSetting(value, 0, xidProductNames, xidProductNameCount, index), -1);
        // One index serves both product tables, so they must keep the same order. Without a match
        // productCode stays as it was.
        if (index >= 0)
            productCode = char(xidProductCodes[index]);
        return result;
    }
    case AttributeId::pulseduration: {
        int number = 0;
        const int reached = readIntegerInRange(value, 0, 0, 255, number);
        if (reached >= 0)
            pulseDuration = number;
        return checkTrailingText(value, reached, -1);
    }
    default:
        return PortOutputStimulus::parseAttribute(setting);
    }
}

void XIDStimulus::parse()
{
    // The attributes come first because findDevice compares the boxes with productCode.
    PortOutputStimulus::parse();
    findDevice();
}

bool XIDStimulus::findDevice()
{
    if (m_device)
        return true;
    const QList<std::shared_ptr<XIDDevice>> devices = XIDDevice::detectDevices(QString());
    const QString besure = QStringLiteral(
        "Be sure the device is plugged in, turned on (if necessary), and the appropriate driver installed.");
    if (devices.isEmpty()) {
        scriptError(QStringLiteral("No XID devices detected. ") + besure);
        return false;
    }
    std::shared_ptr<XIDDevice> device;
    for (const std::shared_ptr<XIDDevice>& candidate : devices) {
        // The first box with the product id wins, so two stimuli of one product share a box.
        if (candidate->productId() == productCode) {
            device = candidate;
            break;
        }
    }
    if (!device) {
        scriptError(QStringLiteral("No matching XID devices detected for product %1. . ").arg(QLatin1Char(productCode))
                    + besure);
        return false;
    }
    if (!device->makeReady(sourceName))
        return false;
    ++device->useCount;
    m_device = device;
    return true;
}

bool XIDStimulus::boxReady() const
{
    return m_device && m_device->isReady();
}

bool XIDStimulus::prepare()
{
    if (m_prepared || skip)
        return true;
    // A failed setup step ends prepare with true, so that the trial goes on; itemValue then keeps
    // its earlier value.
    if (!PortOutputStimulus::prepare())
        return true;
    if (!boxReady())
        return true;
    if (m_device->productId() != XIDDevice::stimTracker
        && (!m_device->setAccessoryMode() || !m_device->setAccessoryIODirection()))
        return true;
    // Zero is sent as a duration; only a negative value means that none was set.
    if (pulseDuration >= 0 && !m_device->setDigitalPulseDuration(pulseDuration))
        return true;
    // The box's output lines are one byte: an item above 255 is refused, never cut to its low byte.
    QString text;
    switch (readCurrentItemValue(itemMaximum(), itemValue, text)) {
    case ItemValue::Read:
        return true;
    case ItemValue::Invalid:
        scriptErrorArg(QStringLiteral("'%1' is not a valid setting."), text);
        return false;
    default:
        return false;
    }
}

bool XIDStimulus::present()
{
    if (!boxReady())
        return false;
    if (skip)
        return true;
    return m_device->setOutputLines(std::uint8_t(itemValue));
}

bool XIDStimulus::erase()
{
    if (eraseSetting != 1 || skip)
        return true;
    if (!boxReady())
        return false;
    // The write's result is not passed on, unlike in present: false from erase means only that the
    // box was not ready.
    m_device->setOutputLines(std::uint8_t(eraseValue));
    return true;
}

} // namespace vortelan

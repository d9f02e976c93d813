/*
 * Sends a byte or marker to a serial port, parallel port or eye tracker when the stimulus is
 * presented, and a second value when it is erased. prepare reads the current item into itemValue
 * and switches the parallel data lines to output, so it has to run before present. present and
 * erase both go through send, which picks the device by the kind in portSetting. Write failures
 * are reported once per object, and they are tolerated on parallel ports that no input device
 * reads.
 */
#include "runtime/input/Port.h"

#include "runtime/input/Input.h"
#include "runtime/input/Manager.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/input/SerialPort.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"

#include <utility>

namespace vortelan {

namespace {

// Parallel port registers as ParallelPort numbers them.
constexpr int dataRegister = 0;
constexpr int controlRegister = 2;

} // namespace

Port::Port(const QString& name, const QString& label) : PortOutputStimulus(name, label, ElementType::port)
{
    // The script's default parallel port; found again by /port when the script names one.
    portSetting.kind = InputKind::Lpt;
    portSetting.port = 1;
    Port::registerProperties();
}

void Port::registerProperties()
{
    registerProperty(PropertyId::portnumber, false, -1, aliasPropertyId);
}

bool Port::getProperty(const Property& property, ExpressionValue& out)
{
    if (property.id() == PropertyId::portnumber) {
        out.setInt(portSetting.port);
        return true;
    }
    return PortOutputStimulus::getProperty(property, out);
}

bool Port::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() == PropertyId::portnumber) {
        portSetting.port = std::int32_t(value.toInt64());
        return true;
    }
    return PortOutputStimulus::setProperty(property, value);
}

int Port::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::port:
        return parsePort(value, portSetting);
    case AttributeId::subport: {
        int index = -1;
        const int result =
            checkTrailingText(value, readKeywordSetting(value, 0, portRegisterNames, portRegisterNameCount, index), -1);
        // subport changes only when a register name was recognised; otherwise it keeps its earlier
        // value and the result alone tells of the problem.
        if (index >= 0)
            subport = index;
        return result;
    }
    default:
        return PortOutputStimulus::parseAttribute(setting);
    }
}

bool Port::currentItemValue(std::int32_t maximum, std::int32_t& value)
{
    QString text;
    // Only an invalid item is reported here; any other outcome without a value returns false
    // silently.
    switch (readCurrentItemValue(maximum, value, text)) {
    case ItemValue::Read:
        return true;
    case ItemValue::Invalid:
        reportPortError(QStringLiteral("'%1' is not a valid setting.").arg(text));
        return false;
    default:
        return false;
    }
}

void Port::reportPortError(const QString& text)
{
    // The error is raised while currentAttribute names port, then the former name is put back so
    // that the caller's own later errors keep their attribute.
    const QString attribute = currentAttribute;
    currentAttribute = QStringLiteral("port");
    scriptError(text);
    currentAttribute = attribute;
}

std::int32_t Port::itemMaximum() const
{
    const int kind = portSetting.kind;
    // These kinds send a single byte, so items stop at 255; the others may use the full positive
    // 32-bit range, as an eye tracker marker does.
    const bool byteKind = kind == InputKind::Com || kind == InputKind::Lpt || kind == InputKind::LptData;
    return byteKind ? 255 : 2147483647;
}

bool Port::prepare()
{
    if (m_prepared || skip)
        return true;
    if (!PortOutputStimulus::prepare())
        return false;
    const int kind = portSetting.kind;
    // The value is read before the port is touched, so an invalid item leaves the control register
    // alone.
    if (!currentItemValue(itemMaximum(), itemValue))
        return false;
    // The control subport is left out because its item value is itself written to that register.
    if ((kind == InputKind::Lpt && subport == Data) || kind == InputKind::LptData) {
        // The data lines drive outputs only while bit 5 of the control register is clear.
        ParallelPort* parallel = ParallelPort::instance();
        if (!parallel->write(portSetting.port, 0, controlRegister))
            return reportWriteFailure(QStringLiteral("Failed to deactivate LPT data input. %1").arg(parallel->lastError()));
    }
    return true;
}

bool Port::send(std::int32_t value, const char* failureText)
{
    // Only the low eight bits reach a byte device: an erase value of 300 is sent as 44.
    const auto byte = std::uint8_t(value & 0xFF);
    bool ok = true;
    QString detail;
    switch (portSetting.kind) {
    case InputKind::Com: {
        SerialPort* port = portSetting.device;
        if (!port && Manager::instance())
            port = Manager::instance()->serialPort(portSetting);
        ok = port && port->write(byte);
        // A line that went under a signal is a lost device: the run ends at this trial, as it does for a
        // response device, rather than fail every later frame and leave its trials unrecorded.
        if (!ok && port && port->isLost()) {
            // Returning true keeps the lost device from being reported a second time as a failed
            // write.
            abortRunAfterDeviceLoss(port->portName().toUpper());
            return true;
        }
        break;
    }
    case InputKind::EyeTracker:
        // The whole value goes to the eyetracker element's plug-in as its marker (prepare takes 0 to
        // 2147483647 here); without one the write fails.
        ok = currentScript && currentScript->eyeTracker && currentScript->eyeTracker->setMarker(value);
        break;
    case InputKind::Lpt:
        // The status register is not written: the signal is skipped and counts as sent.
        if (subport == Status)
            return true;
        ok = ParallelPort::instance()->write(portSetting.port, byte, subport == Data ? dataRegister : controlRegister);
        detail = ParallelPort::instance()->lastError();
        break;
    case InputKind::LptData:
        ok = ParallelPort::instance()->write(portSetting.port, byte, dataRegister);
        detail = ParallelPort::instance()->lastError();
        break;
    default:
        return true;
    }
    if (!ok)
        return reportWriteFailure(QString::fromLatin1(failureText).arg(detail));
    return true;
}

bool Port::isOutputOnlyParallelPort() const
{
    const int kind = portSetting.kind;
    // An input mark on the same port number, set when an input device registers it, makes write
    // failures count again.
    return (kind == InputKind::Lpt || kind == InputKind::LptData)
        && !ParallelPort::instance()->isInputPort(portSetting.port);
}

bool Port::reportWriteFailure(const QString& text)
{
    // std::exchange sets the flag and yields its old value, so the first failure is reported and
    // later ones stay silent, whether they come from prepare, present or erase. The return value
    // is still worked out each time: true lets the trial go on for an output-only parallel port,
    // false fails the call.
    if (!std::exchange(m_writeFailureReported, true))
        reportPortError(text);
    return isOutputOnlyParallelPort();
}

bool Port::present()
{
    if (skip)
        return true;
    return send(itemValue, "Present failed. %1");
}

bool Port::erase()
{
    // The erase value is sent only when eraseSetting is exactly 1; otherwise the last signal stays
    // on the port.
    if (skip || eraseSetting != 1)
        return true;
    return send(eraseValue, "Erase failed. %1");
}

} // namespace vortelan

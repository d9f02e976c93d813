#include "runtime/events/NamingTrial.h"

#include "runtime/input/Input.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/AttributeSetting.h"

namespace vortelan {

NamingTrial::NamingTrial(const QString& name, const QString& label, int type) : Trial(name, label, type) {}

NamingTrial::~NamingTrial() = default;

void NamingTrial::applyDefaults()
{
    Trial::applyDefaults();
    InputDeviceSetting device;
    device.kind = InputKind::Speech;
    inputDevice = device;
}

int NamingTrial::parseAttribute(AttributeSetting& setting)
{
    switch (setting.id) {
    case AttributeId::correctkeys:
    case AttributeId::correctresponse: {
        correctValues = new CorrectResponseValues(this);
        if (validValues)
            validValues->correctValues = correctValues;
        const int result = parseResponseValues(setting.value, *correctValues, inputDevice.kind);
        if (validValues)
            parseResponseValues(setting.value, *validValues, inputDevice.kind);
        return result;
    }
    case AttributeId::inputdevice:
    case AttributeId::validkeys:
    case AttributeId::validresponse:
        scriptErrorArg(QStringLiteral("/%1 is not a valid attribute."), setting.name);
        return -1;
    default:
        return Trial::parseAttribute(setting);
    }
}

} // namespace vortelan

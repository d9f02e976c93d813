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

int NamingTrial::parseCorrectResponses(const QString& value, ResponseValues& correct, ResponseValues* valid)
{
    // The accepted set reads the list alone, and first: what follows the list is then reported once,
    // by the correct set's parse, which also leaves the element naming a misspelt attribute found there.
    if (valid) {
        const int open = findUnquotedChar(value, 0, QLatin1Char('('));
        const int close = findUnquotedChar(value, open < 0 ? -1 : open + 1, QLatin1Char(')'));
        parseResponseValues(close < 0 ? value : value.left(close + 1), *valid, inputDevice.kind);
    }
    return parseResponseValues(value, correct, inputDevice.kind);
}

int NamingTrial::parseAttribute(AttributeSetting& setting)
{
    switch (setting.id) {
    case AttributeId::correctkeys:
    case AttributeId::correctresponse: {
        correctValues = new CorrectResponseValues(this);
        if (validValues)
            validValues->correctValues = correctValues;
        return parseCorrectResponses(setting.value, *correctValues, validValues);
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

/*
 * Parses, checks and reads items that are sent as numbers, for the elements derived from this
 * class. parseAttribute and setProperty fill the settings, validate then tests the element's own
 * literal items against itemMaximum, and readCurrentItemValue reads the current item when it is
 * wanted. Both checks go through readItemValue, so an item is judged by one rule before and during
 * the run.
 */
#include "runtime/input/PortOutputStimulus.h"

#include "runtime/model/AttributeSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/stimuli/Item.h"

namespace vortelan {

PortOutputStimulus::PortOutputStimulus(const QString& name, const QString& label, int type)
    : Stimulus(name, label, type)
{
    itemFormat = PortItemFormat::Bits;
    // Qualified because an override in a derived class cannot be reached from this constructor;
    // such a class has to register its additions itself.
    PortOutputStimulus::registerProperties();
}

void PortOutputStimulus::registerProperties()
{
    registerProperty(PropertyId::erasesignal, false, -1, aliasPropertyId);
}

bool PortOutputStimulus::getProperty(const Property& property, ExpressionValue& out)
{
    if (property.id() == PropertyId::erasesignal) {
        out.setInt(eraseValue);
        return true;
    }
    return Stimulus::getProperty(property, out);
}

bool PortOutputStimulus::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() == PropertyId::erasesignal) {
        eraseValue = std::int32_t(value.toInt64());
        return true;
    }
    return Stimulus::setProperty(property, value);
}

int PortOutputStimulus::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::items: {
        const int result = parsePortItems(value);
        // A negative result means the list did not parse, so the items are not initialised from
        // it.
        if (result >= 0)
            initializeItems();
        return result;
    }
    case AttributeId::erase:
        return parsePortErase(value, eraseSetting, eraseValue);
    case AttributeId::mask:
        return parseQuotedString(value, mask);
    default:
        return Stimulus::parseAttribute(setting);
    }
}

bool PortOutputStimulus::currentItemText(QString& text, int& base)
{
    // currentItemNumber counts from 1, the index passed to getItem from 0.
    getItem(currentItemNumber - 1, text);
    if (itemFormat == PortItemFormat::Bits)
        base = 2;
    else if (itemFormat == PortItemFormat::Numbers)
        base = 10;
    else
        return false;
    return true;
}

PortOutputStimulus::ItemValue PortOutputStimulus::readCurrentItemValue(std::int32_t maximum, std::int32_t& value,
                                                                       QString& text)
{
    int base = 0;
    if (!currentItemText(text, base))
        return ItemValue::UnknownFormat;
    return readItemValue(text, base, maximum, value) ? ItemValue::Read : ItemValue::Invalid;
}

// In base 2 "00000101" gives 5, while "12" or an empty text is refused. Reading 64 bits first lets
// the range test refuse 4294967297, which a cast to 32 bits would turn into 1. value is written
// only on success.
bool PortOutputStimulus::readItemValue(const QString& text, int base, std::int32_t maximum, std::int32_t& value)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok, base);
    if (!ok || number < 0 || number > maximum)
        return false;
    value = std::int32_t(number);
    return true;
}

void PortOutputStimulus::validate()
{
    Stimulus::validate();
    // Such a number failed its trial once the run had begun. An item element's texts, and items with
    // expressions, may be other ones when they are sent, and are read then; a bit pattern of 8
    // digits is never past a byte.
    Item* own = items();
    if (itemSource || !own || itemFormat != PortItemFormat::Numbers)
        return;
    const std::int32_t maximum = itemMaximum();
    const QString attribute = currentAttribute;
    // scriptError reports against currentAttribute, so it names items during the check and is put
    // back afterwards.
    currentAttribute = QStringLiteral("items");
    for (const QString& text : qAsConst(own->texts)) {
        std::int32_t value = 0;
        if (text.contains(QLatin1String("<%")) || readItemValue(text, 10, maximum, value))
            continue;
        scriptError(QStringLiteral("'%1' is not a valid setting. The values of %2 '%3' are from 0 to %4.")
                        .arg(text, typeName(), name(), QString::number(maximum)));
        // The first bad item is reported and ends the check.
        break;
    }
    currentAttribute = attribute;
}

} // namespace vortelan

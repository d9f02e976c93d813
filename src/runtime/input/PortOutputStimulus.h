#pragma once

#include "runtime/stimuli/Stimulus.h"

#include <QString>

#include <cstdint>

namespace vortelan {

// Item texts of port and xid stimuli: 8-digit bit strings (the default) or decimal numbers.
namespace PortItemFormat {
enum : int { Bits = 1, Numbers = 2 };
}

// What the port and xid elements share: items that are bytes for output lines, the erase value
// (property erasesignal) and the mask, read from the same attributes.
class PortOutputStimulus : public Stimulus
{
public:
    PortOutputStimulus(const QString& name, const QString& label, int type);

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    int parseAttribute(AttributeSetting& setting) override;
    void applyDefaults() override {}
    bool stage() override { return true; }
    // Refuses an item of the element's own /items list that it could never send.
    void validate() override;

    std::int32_t itemValue = 0;
    std::int32_t eraseValue = 0;
    QString mask;

protected:
    // The largest item value the element sends.
    virtual std::int32_t itemMaximum() const = 0;
    // The current item's text and the base its item format reads it in (2 or 10); false when the
    // format is neither.
    bool currentItemText(QString& text, int& base);
    // The current item read as a value from 0 to maximum into value; Invalid, with the item's text in
    // text, when it is not one.
    enum class ItemValue { Read, Invalid, UnknownFormat };
    ItemValue readCurrentItemValue(std::int32_t maximum, std::int32_t& value, QString& text);

private:
    // An item text read in base as a value from 0 to maximum; false when it is not one.
    static bool readItemValue(const QString& text, int base, std::int32_t maximum, std::int32_t& value);
};

} // namespace vortelan

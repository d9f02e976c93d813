#pragma once

#include "runtime/input/InputDeviceSetting.h"
#include "runtime/stimuli/Stimulus.h"

#include <QString>

#include <cstdint>

namespace vortelan {

class SerialPort;

// Item texts of port and xid stimuli: 8-digit bit strings (the default) or decimal numbers.
namespace PortItemFormat {
enum : int { Bits = 1, Numbers = 2 };
}

// The port element: on its frame a trial presents the current item as one byte to a parallel port
// register, a serial port or the eye tracker's marker, and erases it with the erase value.
class Port : public Stimulus
{
public:
    // Indexes of portRegisterNames.
    enum Subport : int { Control = 0, Data = 1, Status = 2 };

    Port(const QString& name, const QString& label);

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    int parseAttribute(AttributeSetting& setting) override;
    void applyDefaults() override {}

    bool prepare() override;
    bool present() override;
    bool erase() override;
    void release() override;
    bool stage() override { return true; }

    // The current item read as a number in the item format, checked against the range of the kind;
    // false (reported) when it is not one.
    bool currentItemValue(std::int32_t maximum, std::int32_t& value);

    InputDeviceSetting portSetting;
    int subport = Data;
    std::int32_t itemValue = 0;
    std::int32_t eraseValue = 0;
    QString mask;

private:
    bool send(std::int32_t value, const char* failureText);
    // Reported on the attribute "port", as a script error.
    void reportPortError(const QString& text);
};

} // namespace vortelan

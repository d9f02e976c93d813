#pragma once

#include "runtime/input/InputDeviceSetting.h"
#include "runtime/input/PortOutputStimulus.h"

#include <QString>

#include <cstdint>

namespace vortelan {

class SerialPort;

// The port element: on its frame a trial presents the current item as one byte to a parallel port
// register, a serial port or the eye tracker's marker, and erases it with the erase value.
class Port : public PortOutputStimulus
{
public:
    // Indexes of portRegisterNames.
    enum Subport : int { Control = 0, Data = 1, Status = 2 };

    Port(const QString& name, const QString& label);

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    int parseAttribute(AttributeSetting& setting) override;

    bool prepare() override;
    bool present() override;
    bool erase() override;

    // The current item read as a number in the item format, checked against the range of the kind;
    // false (reported) when it is not one.
    bool currentItemValue(std::int32_t maximum, std::int32_t& value);

    InputDeviceSetting portSetting;
    int subport = Data;

protected:
    // 255 where the port takes bytes (serial and parallel ports); a marker takes any value.
    std::int32_t itemMaximum() const override;

private:
    bool send(std::int32_t value, const char* failureText);
    // Reported on the attribute "port", as a script error.
    void reportPortError(const QString& text);
    // A parallel port that the script only writes to (none of its trials reads it).
    bool isOutputOnlyParallelPort() const;
    // A signal that did not go out: an error of the run (a recording would lack its marker), reported
    // with its reason through reportPortError the first time only, since a missing port fails every
    // trial alike. For an output-only parallel port the trial and the run go on (true), and the run
    // ends failed; any other port's failure fails its step (false).
    bool reportWriteFailure(const QString& text);

    bool m_writeFailureReported = false;
};

} // namespace vortelan

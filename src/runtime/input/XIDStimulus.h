#pragma once

#include "runtime/input/PortOutputStimulus.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

class XIDDevice;

// The xid element: on its frame a trial sets the output lines of an XID box to the current item and
// erases them with the erase value. The box is found when the script loads; a trial goes on without
// it when it fails later.
class XIDStimulus : public PortOutputStimulus
{
public:
    XIDStimulus(const QString& name, const QString& label);
    ~XIDStimulus() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    void registerProperties() override;
    void parse() override;
    int parseAttribute(AttributeSetting& setting) override;

    bool prepare() override;
    bool present() override;
    bool erase() override;

    // Finds the box of the product among those detected; false (reported) without one.
    bool findDevice();
    const std::shared_ptr<XIDDevice>& device() const { return m_device; }

    // -1: not set.
    std::int32_t pulseDuration = -1;
    char productCode = 'S';

protected:
    // The box's output lines are one byte.
    std::int32_t itemMaximum() const override { return 255; }

private:
    bool boxReady() const;

    std::shared_ptr<XIDDevice> m_device;
};

} // namespace vortelan

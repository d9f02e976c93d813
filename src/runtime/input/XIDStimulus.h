#pragma once

#include "runtime/stimuli/Stimulus.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

class XIDDevice;

// The xid element: on its frame a trial sets the output lines of an XID box to the current item and
// erases them with the erase value. The box is found when the script loads; a trial goes on without
// it when it fails later.
class XIDStimulus : public Stimulus
{
public:
    XIDStimulus(const QString& name, const QString& label);
    ~XIDStimulus() override;

    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    void parse() override;
    int parseAttribute(AttributeSetting& setting) override;
    void applyDefaults() override {}

    bool prepare() override;
    bool present() override;
    bool erase() override;
    void release() override;
    bool stage() override { return true; }

    // Finds the box of the product among those detected; false (reported) without one.
    bool findDevice();
    const std::shared_ptr<XIDDevice>& device() const { return m_device; }

    std::int32_t itemValue = 0;
    std::int32_t eraseValue = 0;
    // -1: not set.
    std::int32_t pulseDuration = -1;
    char productCode = 'S';
    QString mask;

private:
    bool boxReady() const;

    std::shared_ptr<XIDDevice> m_device;
};

} // namespace vortelan

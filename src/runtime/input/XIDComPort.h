#pragma once

#include "runtime/input/SerialPort.h"

#include <memory>

namespace vortelan {

class XIDDevice;

// A response box as a port device: it reads the box's key events with the box's own time stamps.
// Its name is the port the box is looked for on (empty: the ports of the probe setting).
class XIDComPort : public SerialPort
{
public:
    explicit XIDComPort(const QString& portName);
    ~XIDComPort() override;

    bool open() override;
    bool close() override;
    // The raw key byte of the next event packet (no inversion, no mask).
    bool read(std::int32_t& value) override;
    bool setSimulatedByte(std::uint8_t value) override;
    // With the line's input, the part of an event packet read so far goes.
    bool flush() override;
    std::int32_t lastEventTime() const override { return std::int32_t(m_lastEventTime); }
    std::int64_t lineQuietAt() const override;
    bool resetReactionTimer() override;
    void reportStrayInput() override;

    const std::shared_ptr<XIDDevice>& device() const { return m_device; }

private:
    std::shared_ptr<XIDDevice> m_device;
    std::uint32_t m_lastEventTime = 0;
};

} // namespace vortelan

#pragma once

#include <QString>

#include <cstdint>

namespace vortelan {

class Element;
class SerialPort;

// Where an event's response comes from: the record behind /inputdevice, /port and the trial signals.
// The input devices read it, and the automatic responder carries a copy of it with every simulated
// response, so it is a plain value.
struct InputDeviceSetting
{
    // Index of the device word in inputDeviceNames (0 com, 2 eyetracker, 5 keyboard, 16 tcpiplistener,
    // 21 xid, ...); -1 none.
    std::int32_t kind = -1;
    // COMn or LPTn; 0 when none.
    std::int32_t port = 0;
    // "COM%1" from the number, or the name given in quotes.
    QString portName;
    // The serial port or XID port of kinds com and xid; never owned by the setting (the Manager's
    // device map owns it).
    SerialPort* device = nullptr;
    // The tcpiplistener element of kind 16; never owned by the setting (the Script owns it).
    Element* listener = nullptr;
};

} // namespace vortelan

#pragma once

namespace vortelan {

// The device layer as the rest of the runtime calls it: waits, polls and the simulated input of the
// automatic responder come on top of these with response collection. The one implementation is
// DeviceInput.
class DeviceInputBase
{
public:
    DeviceInputBase();
    virtual ~DeviceInputBase();
    DeviceInputBase(const DeviceInputBase&) = delete;
    DeviceInputBase& operator=(const DeviceInputBase&) = delete;

    // Drops buffered input and the key, mouse and text messages still queued.
    virtual void flush() = 0;
    // The script's command keys, registered when a run starts; false keeps the run from starting.
    virtual bool registerScriptHotkeys();
    // When the run ends; also flushes.
    virtual bool unregisterScriptHotkeys();
    // Prepares the devices and registers the built-in hot keys; false fails the run's preparation.
    virtual bool initialize() = 0;
    // A key event for the keyboard buffer: the scan code, negated for a release.
    virtual bool insertKeyboardMessage(int signedScanCode) = 0;
};

} // namespace vortelan

#pragma once

#include <QString>

#include <memory>

namespace vortelan {

class IEyeTrackerEngine;
class RunWindow;
class SerialPort;

// The run's windows and devices as the Manager brings them up and lets them go. Each operation stands
// for one process-wide object of another part: the primary run window, the interstitial window, the
// eye tracker, the sound player, device input, the input collector, the recognition engines, the
// parallel port and the serial and response-box ports. The Manager decides when; these say how.
class RunDevices
{
public:
    virtual ~RunDevices();

    // The process's devices; tests install their own and get the previous ones back.
    static RunDevices& instance();
    static std::unique_ptr<RunDevices> install(std::unique_ptr<RunDevices> devices);

    // The primary run window (monitor 0).
    virtual RunWindow* runWindow() const = 0;
    // Makes the primary run window and creates it; false leaves none.
    virtual bool createRunWindow() = 0;
    virtual void deleteRunWindow() = 0;
    // Makes the interstitial window when there is none and shows it over the primary run window.
    virtual void showInterstitialWindow() = 0;

    virtual bool initializeEyeTracker(IEyeTrackerEngine* tracker) = 0;
    virtual bool calibrateEyeTracker(IEyeTrackerEngine* tracker) = 0;

    // Makes the sound player when there is none and opens it on the primary run window.
    virtual bool initializeSoundPlayer() = 0;
    virtual void deleteSoundPlayer() = 0;

    // Makes device input when there is none and prepares it for the run.
    virtual bool initializeDeviceInput() = 0;
    virtual void deleteDeviceInput() = 0;

    virtual bool hasInput() const = 0;
    virtual void makeInput() = 0;
    // Clears pending input and resets the devices behind it after a run.
    virtual void resetInput() = 0;
    virtual void deleteInput() = 0;

    // The speech engine and the voice key, as far as the script uses them.
    virtual bool createRecognitionEngines() = 0;

    virtual bool hasParallelPort() const = 0;
    // Made empty, its driver not loaded.
    virtual void makeParallelPort() = 0;
    // Input ports are registered and the driver is not loaded yet.
    virtual bool parallelPortNeedsDriver() const = 0;
    virtual bool loadParallelPortDriver() = 0;
    virtual void closeParallelPort() = 0;
    virtual void deleteParallelPort() = 0;

    // A device for a named serial port or response box; not opened. Null when it cannot be made.
    virtual SerialPort* makeSerialPort(const QString& portName) = 0;
    virtual SerialPort* makeXidPort(const QString& portName) = 0;
    virtual bool openPort(SerialPort* port) = 0;
    virtual void deletePort(SerialPort* port) = 0;
};

} // namespace vortelan

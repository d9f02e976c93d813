/*
 * Gives a run one replaceable access point to its windows, sound, input, ports and eye tracker.
 * Callers go through RunDevices::instance(), which forwards to the installed object, by default
 * one that works on the process's real devices. That object holds little itself: windows, player
 * and inputs live in globals or singletons, and its one field is a parallel-port flag. The run
 * window should exist before sound is initialized, because the player is handed it.
 */
#include "runtime/input/RunDevices.h"

#include "runtime/input/Input.h"
#include "runtime/input/Manager.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/display/InterstitialWindow.h"
#include "runtime/display/RunWindow.h"
#include "runtime/model/IEyeTrackerEngine.h"
#include "runtime/stimuli/SoundPlayer.h"
#include "runtime/input/ParallelPort.h"
#include "runtime/input/SerialPort.h"
#include "runtime/input/XIDComPort.h"

namespace vortelan {

namespace {

// The process's own windows and devices.
class SystemRunDevices final : public RunDevices
{
public:
    RunWindow* runWindow() const override { return primaryRunWindow(); }
    bool createRunWindow() override
    {
        // On success the pointer is not kept here; runWindow and deleteRunWindow reach the window
        // through primaryRunWindow().
        auto* window = new RunWindow(0);
        if (window->create())
            return true;
        delete window;
        return false;
    }
    void deleteRunWindow() override { delete primaryRunWindow(); }
    void showInterstitialWindow() override { InterstitialWindow::ensureInstance().show(); }

    bool initializeEyeTracker(IEyeTrackerEngine* tracker) override { return tracker && tracker->initializeTracker(); }
    bool calibrateEyeTracker(IEyeTrackerEngine* tracker) override { return tracker && tracker->calibrate(); }

    bool initializeSoundPlayer() override
    {
        // The result of new is dropped, so the constructor has to set the global soundPlayer that
        // the next statement dereferences.
        if (!soundPlayer)
            new SoundPlayer;
        return soundPlayer->initialize(primaryRunWindow());
    }
    void deleteSoundPlayer() override
    {
        delete soundPlayer;
        // Waves decoded while a script was built whose run never made a player go too: the next
        // script must not play a file as it was before it changed.
        clearWaveCache();
    }

    bool initializeDeviceInput() override
    {
        if (!DeviceInput::instance())
            new DeviceInput;
        return DeviceInput::instance()->initialize();
    }
    void deleteDeviceInput() override { delete DeviceInput::instance(); }

    bool hasInput() const override { return g_input; }
    void makeInput() override { new Input; }
    void resetInput() override
    {
        if (g_input)
            g_input->reset();
    }
    void deleteInput() override { delete g_input; }

    // The qualifier is needed: unqualified, the name would find this member and call itself
    // without end.
    bool createRecognitionEngines() override { return vortelan::createRecognitionEngines(); }

    // The process's one parallel-port object; the script's settings may have made it already.
    bool hasParallelPort() const override { return m_parallelPort; }
    void makeParallelPort() override
    {
        ParallelPort::instance();
        m_parallelPort = true;
    }
    bool parallelPortNeedsDriver() const override
    {
        // Works whether or not makeParallelPort has run, since it asks the shared object and not
        // the flag.
        ParallelPort* parallel = ParallelPort::instance();
        return parallel->hasInputPorts() && !parallel->driverLoaded();
    }
    bool loadParallelPortDriver() override { return ParallelPort::instance()->loadDriver(); }
    void closeParallelPort() override { ParallelPort::instance()->close(); }
    void deleteParallelPort() override
    {
        // The object outlives the run: the next script's settings register their ports with it.
        if (m_parallelPort)
            ParallelPort::instance()->close();
        m_parallelPort = false;
    }

    SerialPort* makeSerialPort(const QString& portName) override { return new SerialPort(portName); }
    SerialPort* makeXidPort(const QString& portName) override { return new XIDComPort(portName); }
    // A null port counts as a failed open.
    bool openPort(SerialPort* port) override { return port && port->open(); }
    void deletePort(SerialPort* port) override { delete port; }

private:
    // True between makeParallelPort and deleteParallelPort; it tracks this run's use of the port,
    // not whether the shared object exists.
    bool m_parallelPort = false;
};

std::unique_ptr<RunDevices>& installed()
{
    // Built on first use and returned by reference so that install can swap the pointer in place.
    static std::unique_ptr<RunDevices> devices = std::make_unique<SystemRunDevices>();
    return devices;
}

} // namespace

RunDevices::~RunDevices() = default;

RunDevices& RunDevices::instance()
{
    return *installed();
}

std::unique_ptr<RunDevices> RunDevices::install(std::unique_ptr<RunDevices> devices)
{
    // Null brings back a fresh system object, whose parallel-port flag starts false. The caller
    // receives the previous object and can install it again later; if the result is ignored, that
    // object is destroyed at once and references from instance() dangle.
    if (!devices)
        devices = std::make_unique<SystemRunDevices>();
    return std::exchange(installed(), std::move(devices));
}

} // namespace vortelan

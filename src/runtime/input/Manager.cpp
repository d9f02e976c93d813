/*
 * Takes a run's display and devices through their life: initialize starts the display before the
 * script is built, prepare brings up what the run needs in a fixed order, and release takes most
 * of it down again. The devices themselves belong to RunDevices; this code decides when they are
 * made and in which order. The initialized and prepared flags make repeated calls cheap, and the
 * use flags set during the build tell prepare what to start.
 */
#include "runtime/input/Manager.h"

#include "runtime/display/GraphicsBase.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/input/RunDevices.h"
#include "runtime/model/Script.h"
#include "runtime/model/Computer.h"
#include "runtime/stimuli/Video.h"

namespace vortelan {

Manager* Manager::s_instance = nullptr;

namespace {

bool scriptHasEyeTracker(const Script* script)
{
    return script && script->eyeTracker;
}

bool isAutomaticResponderMode(int mode)
{
    return mode == Script::RunModeMonkey || mode == Script::RunModeFast || mode == Script::RunModeScreenCapture;
}

// A machine without a sound device runs GIFs and silent clips: of the videos, only media with sound
// need the sound output.
bool scriptVideosNeedSound(const Script* script)
{
    if (!script)
        return false;
    // Only the script's stimuli are searched, and the first video that needs sound settles the
    // answer.
    for (Element* element : qAsConst(script->stimulusMap)) {
        const auto* video = dynamic_cast<const Video*>(element);
        if (video && video->needsSoundOutput())
            return true;
    }
    return false;
}

} // namespace

Manager::Manager()
{
    s_instance = this;
    if (Logger* logger = Logger::instance())
        logger->clearContext();
}

Manager::~Manager()
{
    // A newer Manager may have taken over the pointer already; it must then stay set.
    if (s_instance == this)
        s_instance = nullptr;
    RunDevices& run = RunDevices::instance();
    for (SerialPort* port : qAsConst(devices))
        run.deletePort(port);
    run.deleteSoundPlayer();
    run.deleteParallelPort();
    run.deleteDeviceInput();
    run.deleteInput();
    delete currentGraphics;
    closeRunWindow();
    if (Logger* logger = Logger::instance())
        logger->clearContext();
    devices.clear();
}

bool Manager::initialize()
{
    if (initialized)
        return true;
    Computer::instance();
    if (!currentGraphics)
        createGraphics();
    if (!currentGraphics || !currentGraphics->initialize()) {
        // Only this call reports the failure, since later ones return true at once. The parallel
        // port is not made on this path; prepare makes it if it is missing.
        initialized = true;
        return false;
    }
    RunDevices& run = RunDevices::instance();
    if (!run.hasParallelPort())
        run.makeParallelPort();
    initialized = true;
    return true;
}

bool Manager::prepare()
{
    if (prepared)
        return true;
    RunDevices& run = RunDevices::instance();

    if (currentGraphics)
        currentGraphics->release();
    closeRunWindow();

    // A step that fails leaves prepared clear: the next prepare tries again instead of starting a run
    // without the devices that failed.
    Script* script = currentScript;
    if (scriptHasEyeTracker(script)) {
        if (!run.initializeEyeTracker(script->eyeTracker))
            return false;
        // In the responder's modes the tracker is initialised but not calibrated.
        if (!isAutomaticResponderMode(script->monkeyMode) && !run.calibrateEyeTracker(script->eyeTracker))
            return false;
    }

    if (!run.createRunWindow())
        return false;
    if (!currentGraphics || !currentGraphics->attachRunWindow(run.runWindow()))
        return false;
    // The stimuli are searched only if no element has asked for sound already. Once set, the flag
    // stays set for later calls of prepare.
    if (!useSound)
        useSound = scriptVideosNeedSound(script);
    if (useSound && !run.initializeSoundPlayer())
        return false;
    if (!run.initializeDeviceInput())
        return false;
    if (!run.hasInput())
        run.makeInput();
    if (!run.createRecognitionEngines())
        return false;
    if (!run.hasParallelPort())
        run.makeParallelPort();
    if (run.parallelPortNeedsDriver() && !run.loadParallelPortDriver())
        return false;
    for (SerialPort* port : qAsConst(devices)) {
        if (!run.openPort(port))
            return false;
    }
    // Set only after the last step, so that an early return above never counts as prepared.
    prepared = true;
    return true;
}

void Manager::release()
{
    RunDevices& run = RunDevices::instance();
    if (run.hasInput())
        run.resetInput();
    closeRunWindow();
    if (currentGraphics)
        currentGraphics->release();
    if (run.hasParallelPort())
        run.closeParallelPort();
    // The serial ports in devices are not touched here: elements got their pointers from
    // serialPort, and the ports live until the Manager is destroyed.
    run.deleteDeviceInput();
    run.deleteInput();
    run.deleteSoundPlayer();
    prepared = false;
}

SerialPort* Manager::serialPort(const InputDeviceSetting& setting)
{
    // The name alone decides, so a port first made for a com setting is also returned for an xid
    // setting of the same name.
    if (SerialPort* port = devices.value(setting.portName))
        return port;
    SerialPort* port = nullptr;
    if (setting.kind == InputKind::Com)
        port = RunDevices::instance().makeSerialPort(setting.portName);
    else if (setting.kind == InputKind::Xid)
        port = RunDevices::instance().makeXidPort(setting.portName);
    // A null result is not stored, so the next request for that name tries to make the port again.
    if (port)
        devices.insert(setting.portName, port);
    return port;
}

void closeRunWindow()
{
    RunDevices& run = RunDevices::instance();
    if (!run.runWindow())
        return;
    // The interstitial window has to be up before the run window goes, or the desktop could show
    // between two scripts of a batch.
    if (currentScript && currentScript->batchHasMoreScripts())
        run.showInterstitialWindow();
    run.deleteRunWindow();
}

} // namespace vortelan

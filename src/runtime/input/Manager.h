#pragma once

#include <QMap>
#include <QString>

namespace vortelan {

class SerialPort;
struct InputDeviceSetting;

// Brings up, for one script at a time, the run's windows and devices: the display, the primary run
// window, sound output, device input, the response collector, the recognition engines, the parallel
// port and the named serial and response-box ports (through RunDevices). A Script makes it when it
// loads, initialises it before the build, prepares it when the run starts and releases it after the
// run. While the script is built, elements say what the run will need and get their port devices
// here. Used on the run thread only.
class Manager
{
public:
    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The one Manager, or null.
    static Manager* instance() { return s_instance; }

    // The computer object and the display; true at once when done before. A display that does not
    // start still counts as done, so later calls do not try again.
    bool initialize();
    // Everything the run needs, once until the next release. A step that fails returns false; so does
    // every later call until one succeeds (each tries again from the start).
    bool prepare();
    // After a run: resets input, closes the run window, drops the display's targets, closes the
    // parallel port and deletes device input, the collector and the sound player.
    void release();

    // The device for the setting's port name, made on first use for a com (0) or xid (21) setting and
    // kept under that name whatever the kind of later settings; null for other kinds. Not opened.
    SerialPort* serialPort(const InputDeviceSetting& setting);

    // A sound element was made, or (found by prepare) a video has a medium with sound.
    bool useSound = false;
    bool useSpeech = false;
    bool useVoiceKey = false;
    bool useJoystick = false;
    bool initialized = false;
    bool prepared = false;
    // Owned; opened in ascending order of port name.
    QMap<QString, SerialPort*> devices;

private:
    static Manager* s_instance;
};

// Closes the primary run window, first showing the interstitial window over it when the current
// Script's batch has more scripts to run. Nothing without a run window.
void closeRunWindow();

} // namespace vortelan

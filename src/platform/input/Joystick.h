#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// A joystick's state as the runtime keeps it: eight axes scaled to -1000..1000 (x, y, z, rotation
// x, y, z, slider 1, slider 2), four point-of-view directions in hundredths of a degree clockwise
// from forward (0xFFFFFFFF centred) and 32 buttons (0x80 while pressed). 80 bytes; scripts read it
// field by field and the change detection compares it byte for byte.
struct JoystickState
{
    std::int32_t axes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::uint32_t pov[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint8_t buttons[32] = {};

    bool operator==(const JoystickState& other) const;
    bool operator!=(const JoystickState& other) const { return !(*this == other); }
};
static_assert(sizeof(JoystickState) == 80, "the joystick state is 80 bytes");

constexpr std::uint32_t povCentred = 0xFFFFFFFFu;

// An axis value of SDL (-32768..32767) on the runtime's -1000..1000, with a dead zone given in
// ten-thousandths of the range (the threshold percent times 100): inside the zone 0, beyond it the
// rest rescaled from the zone's edge.
std::int32_t scaleAxis(std::int16_t value, int deadZone);
// An SDL hat position as hundredths of a degree; povCentred when centred.
std::uint32_t povOfHat(std::uint8_t hat);

// One state of the stick with the monotonic clock ticks at which it was seen.
struct StampedJoystickState
{
    JoystickState state;
    std::int64_t stamp = 0;
};

// Reads one joystick through SDL on a thread of its own at 1 kHz, so that a change is stamped within
// a millisecond of when it happened however busy the run thread is. Every change of state is queued
// with its stamp; the run thread takes them in order. SDL's own event times (1 ms) are not used.
class JoystickReader
{
public:
    JoystickReader();
    ~JoystickReader();
    JoystickReader(const JoystickReader&) = delete;
    JoystickReader& operator=(const JoystickReader&) = delete;

    // Opens the last joystick SDL enumerates (the highest index) and starts reading. False with the
    // reason in errorText when there is none or it cannot be opened.
    bool open(int deadZone);
    bool isOpen() const;
    void close();
    // Changes queued since the last call, oldest first. After the device went away, the reader
    // reopens the last joystick when one comes back.
    std::vector<StampedJoystickState> takeChanges();
    // The state read last.
    JoystickState currentState() const;
    // The number of joysticks SDL reports now.
    static int deviceCount();
    const QString& errorText() const { return m_errorText; }
    // Time the reader thread spent on the processor, in monotonic ticks (for the benchmark).
    std::int64_t threadCpuTicks() const { return m_cpuTicks.load(); }

    // A virtual joystick attached through SDL with 8 axes, 32 buttons and 4 hats: the stand-in where
    // no stick is plugged in (tests, VORTELAN_VIRTUAL_JOYSTICK=1). The index is SDL's device index;
    // -1 when SDL refused.
    static int attachVirtual();
    static bool detachVirtual(int deviceIndex);
    // Moves a control of the virtual joystick opened at that device index (opening it when needed).
    static bool setVirtualAxis(int deviceIndex, int axis, std::int16_t value);
    static bool setVirtualHat(int deviceIndex, int hat, std::uint8_t value);
    static bool setVirtualButton(int deviceIndex, int button, bool pressed);
    // Closes the handles the setters opened.
    static void releaseVirtualHandles();

private:
    void run();
    bool openDevice();
    void readOnce();

    int m_deadZone = 5000;
    mutable std::mutex m_mutex;
    std::deque<StampedJoystickState> m_changes;
    std::atomic<bool> m_pending{false};
    JoystickState m_current;
    void* m_device = nullptr; // SDL_Joystick*
    std::int32_t m_instanceId = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_cpuTicks{0};
    std::thread m_thread;
    QString m_errorText;
};

// SDL's joystick subsystem, initialised once per process (with no video), and whether it came up.
bool initializeJoystickSubsystem(QString* errorText = nullptr);

} // namespace platform

#include "platform/input/Joystick.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadWake.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include <sys/prctl.h>
#include <map>

namespace platform {

namespace {

constexpr int virtualAxes = 8;
constexpr int virtualButtons = 32;
constexpr int virtualHats = 4;
// How often a reader without a device looks for one again.
constexpr std::int64_t reopenIntervalTicks = kClockFrequency / 10;

std::mutex& subsystemMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Handles the virtual setters opened, by device index; closed by releaseVirtualHandles.
std::map<int, SDL_Joystick*>& virtualHandles()
{
    static std::map<int, SDL_Joystick*> handles;
    return handles;
}

SDL_Joystick* virtualHandle(int deviceIndex)
{
    std::map<int, SDL_Joystick*>& handles = virtualHandles();
    auto found = handles.find(deviceIndex);
    if (found != handles.end())
        return found->second;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick)
        handles[deviceIndex] = joystick;
    return joystick;
}

std::int64_t currentThreadCpuTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * kClockFrequency + ts.tv_nsec / 100;
}

void sleepUntil(std::int64_t deadlineTicks)
{
    timespec ts{};
    ts.tv_sec = time_t(deadlineTicks / kClockFrequency);
    ts.tv_nsec = long(deadlineTicks % kClockFrequency) * 100;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

} // namespace

bool JoystickState::operator==(const JoystickState& other) const
{
    return std::memcmp(this, &other, sizeof(JoystickState)) == 0;
}

std::int32_t scaleAxis(std::int16_t value, int deadZone)
{
    const double position = value >= 0 ? double(value) / 32767.0 : double(value) / 32768.0;
    const double zone = double(deadZone) / 10000.0;
    const double magnitude = std::fabs(position);
    if (magnitude <= zone || zone >= 1.0)
        return 0;
    const double scaled = std::lround((magnitude - zone) / (1.0 - zone) * 1000.0);
    return std::int32_t(position < 0 ? -scaled : scaled);
}

std::uint32_t povOfHat(std::uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return povCentred;
    }
}

bool initializeJoystickSubsystem(QString* errorText)
{
    std::lock_guard<std::mutex> lock(subsystemMutex());
    if (SDL_WasInit(SDL_INIT_JOYSTICK))
        return true;
    // A run window in the background must still see the stick; the run reads it, not SDL's events.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Every update also looks for new devices; the USB HID drivers make that look cost a large part
    // of each millisecond, and the kernel's joystick driver serves the same sticks.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        if (errorText)
            *errorText = QString::fromUtf8(SDL_GetError());
        return false;
    }
    // The reader polls the devices itself; SDL's event queue would only fill up.
    SDL_JoystickEventState(SDL_IGNORE);
    return true;
}

JoystickReader::JoystickReader() = default;

JoystickReader::~JoystickReader()
{
    close();
}

int JoystickReader::deviceCount()
{
    if (!initializeJoystickSubsystem())
        return 0;
    SDL_LockJoysticks();
    const int count = SDL_NumJoysticks();
    SDL_UnlockJoysticks();
    return count < 0 ? 0 : count;
}

bool JoystickReader::openDevice()
{
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    if (count <= 0)
        return false;
    // Every controller is looked at; the last one enumerated is the one read.
    SDL_Joystick* joystick = SDL_JoystickOpen(count - 1);
    if (!joystick) {
        m_errorText = QString::fromUtf8(SDL_GetError());
        return false;
    }
    m_device = joystick;
    m_instanceId = SDL_JoystickInstanceID(joystick);
    return true;
}

bool JoystickReader::open(int deadZone)
{
    close();
    m_deadZone = deadZone;
    m_errorText.clear();
    if (!initializeJoystickSubsystem(&m_errorText))
        return false;
    bool opened;
    {
        SDL_LockJoysticks();
        opened = openDevice();
        SDL_UnlockJoysticks();
    }
    if (!opened) {
        if (m_errorText.isEmpty())
            m_errorText = QStringLiteral("no joystick attached");
        return false;
    }
    readOnce();
    {
        // The state at opening is the baseline, not a change.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changes.clear();
        m_pending.store(false);
    }
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

bool JoystickReader::isOpen() const
{
    return m_thread.joinable();
}

void JoystickReader::close()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_device) {
        SDL_LockJoysticks();
        SDL_JoystickClose(static_cast<SDL_Joystick*>(m_device));
        SDL_UnlockJoysticks();
        m_device = nullptr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changes.clear();
    m_pending.store(false);
    m_current = JoystickState();
}

void JoystickReader::readOnce()
{
    SDL_LockJoysticks();
    SDL_JoystickUpdate();
    auto* joystick = static_cast<SDL_Joystick*>(m_device);
    if (joystick && !SDL_JoystickGetAttached(joystick)) {
        // Unplugged: let it go and look for a stick again.
        SDL_JoystickClose(joystick);
        m_device = nullptr;
        joystick = nullptr;
    }
    JoystickState state;
    if (joystick) {
        const int axes = std::min(SDL_JoystickNumAxes(joystick), 8);
        for (int i = 0; i < axes; ++i)
            state.axes[i] = scaleAxis(SDL_JoystickGetAxis(joystick, i), m_deadZone);
        const int hats = std::min(SDL_JoystickNumHats(joystick), 4);
        for (int i = 0; i < hats; ++i)
            state.pov[i] = povOfHat(SDL_JoystickGetHat(joystick, i));
        const int buttons = std::min(SDL_JoystickNumButtons(joystick), 32);
        for (int i = 0; i < buttons; ++i)
            state.buttons[i] = SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
    }
    SDL_UnlockJoysticks();
    const std::int64_t stamp = clockTicks();
    if (!joystick)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (state == m_current)
            return;
        m_current = state;
        m_changes.push_back({state, stamp});
        m_pending.store(true, std::memory_order_release);
    }
    // A run that sleeps while it waits for the stick takes the change now.
    interruptRunThreadWait();
}

void JoystickReader::run()
{
    // Wake-ups as close to each millisecond as the kernel allows: the stamps are taken on waking.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const std::int64_t period = kClockFrequency / 1000;
    std::int64_t deadline = monotonicClockTicks();
    std::int64_t nextReopen = 0;
    while (!m_stop.load()) {
        if (m_device) {
            readOnce();
        } else if (monotonicClockTicks() >= nextReopen) {
            SDL_LockJoysticks();
            openDevice();
            SDL_UnlockJoysticks();
            nextReopen = monotonicClockTicks() + reopenIntervalTicks;
        }
        m_cpuTicks.store(currentThreadCpuTicks());
        deadline += period;
        const std::int64_t now = monotonicClockTicks();
        // Behind by more than a period (the machine was suspended): start the grid again from now.
        if (deadline < now)
            deadline = now + period;
        sleepUntil(deadline);
    }
}

std::vector<StampedJoystickState> JoystickReader::takeChanges()
{
    // The run thread asks at every step of its wait; the lock is taken only when there is something
    // to take, so that the reader never waits for it.
    if (!m_pending.load(std::memory_order_acquire))
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.store(false, std::memory_order_relaxed);
    std::vector<StampedJoystickState> changes(m_changes.begin(), m_changes.end());
    m_changes.clear();
    return changes;
}

JoystickState JoystickReader::currentState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

int JoystickReader::attachVirtual()
{
    if (!initializeJoystickSubsystem())
        return -1;
    // A plain joystick: a game controller's triggers would rest at one end of their range.
    SDL_LockJoysticks();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, virtualAxes, virtualButtons, virtualHats);
    SDL_UnlockJoysticks();
    return index;
}

bool JoystickReader::detachVirtual(int deviceIndex)
{
    SDL_LockJoysticks();
    auto found = virtualHandles().find(deviceIndex);
    if (found != virtualHandles().end()) {
        SDL_JoystickClose(found->second);
        virtualHandles().erase(found);
    }
    const bool detached = SDL_JoystickDetachVirtual(deviceIndex) == 0;
    SDL_UnlockJoysticks();
    return detached;
}

bool JoystickReader::setVirtualAxis(int deviceIndex, int axis, std::int16_t value)
{
    SDL_LockJoysticks();
    SDL_Joystick* joystick = virtualHandle(deviceIndex);
    const bool set = joystick && SDL_JoystickSetVirtualAxis(joystick, axis, value) == 0;
    SDL_UnlockJoysticks();
    return set;
}

bool JoystickReader::setVirtualHat(int deviceIndex, int hat, std::uint8_t value)
{
    SDL_LockJoysticks();
    SDL_Joystick* joystick = virtualHandle(deviceIndex);
    const bool set = joystick && SDL_JoystickSetVirtualHat(joystick, hat, value) == 0;
    SDL_UnlockJoysticks();
    return set;
}

bool JoystickReader::setVirtualButton(int deviceIndex, int button, bool pressed)
{
    SDL_LockJoysticks();
    SDL_Joystick* joystick = virtualHandle(deviceIndex);
    const bool set = joystick && SDL_JoystickSetVirtualButton(joystick, button, pressed ? 1 : 0) == 0;
    SDL_UnlockJoysticks();
    return set;
}

void JoystickReader::releaseVirtualHandles()
{
    SDL_LockJoysticks();
    for (auto& entry : virtualHandles())
        SDL_JoystickClose(entry.second);
    virtualHandles().clear();
    SDL_UnlockJoysticks();
}

} // namespace platform

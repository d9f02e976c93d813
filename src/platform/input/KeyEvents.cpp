#include "platform/input/KeyEvents.h"

#include "platform/input/KeyTable.h"
#include "platform/input/VirtualKeys.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadWake.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <QX11Info>

#include <xcb/xcb.h>
// The header names a member "explicit", a word of C++.
#define explicit xcb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

constexpr std::int64_t ticksPerMs = kClockFrequency / 1000;
// How far the server's time may stand from the monotonic clock for its stamps to be used.
constexpr std::int64_t serverTimeToleranceTicks = 2 * ticksPerMs;

// Runtime scan codes of a US keyboard by virtual key, for events that carry no native code.
const std::array<int, 256>& scanCodesByVirtualKey()
{
    static const std::array<int, 256> table = [] {
        std::array<int, 256> codes{};
        for (int scanCode = 1; scanCode < 256; ++scanCode) {
            const int virtualKey = virtualKeyFromScanCode(scanCode);
            // The first code of a key wins: the main block's keys come before the keypad's and the
            // extended ones (the left Ctrl is 29, not 157).
            if (virtualKey > 0 && virtualKey < 256 && codes[std::size_t(virtualKey)] == 0)
                codes[std::size_t(virtualKey)] = scanCode;
        }
        // The arrows and the navigation block are extended keys; the keypad's digits come first above.
        const std::pair<int, int> extended[] = {
            {VirtualKey::Up, 200},   {VirtualKey::Down, 208},   {VirtualKey::Left, 203},
            {VirtualKey::Right, 205}, {VirtualKey::Home, 199},  {VirtualKey::End, 207},
            {VirtualKey::Prior, 201}, {VirtualKey::Next, 209},  {VirtualKey::Insert, 210},
            {VirtualKey::Delete, 211}, {VirtualKey::Divide, 181},
        };
        for (const auto& pair : extended)
            codes[std::size_t(pair.first)] = pair.second;
        return codes;
    }();
    return table;
}

// One round trip to the X server: the time of a property change made now, against the monotonic
// clock read around it. Runs on a connection of its own, so that the application's connection never
// sees the event.
bool serverTimeMatchesClock(QString& why)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        why = QStringLiteral("no connection to the X server");
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        why = QStringLiteral("no screen");
        return false;
    }
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, events);
    const std::int64_t before = monotonicClockTicks();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    bool found = false;
    std::uint32_t serverMs = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool notify = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
        if (notify)
            serverMs = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (notify) {
            found = true;
            break;
        }
    }
    const std::int64_t after = monotonicClockTicks();
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
    if (!found) {
        why = QStringLiteral("the X server gave no time");
        return false;
    }
    const std::int64_t mapped = ticksOfServerTime(serverMs, after);
    if (mapped < before - serverTimeToleranceTicks || mapped > after + serverTimeToleranceTicks) {
        why = QStringLiteral("the X server's time stands %1 ms from the monotonic clock")
                  .arg(double(mapped - before) / double(ticksPerMs), 0, 'f', 1);
        return false;
    }
    return true;
}

struct StampDecision
{
    KeyStampSource source = KeyStampSource::DeliveryTime;
    QString text;
};

const StampDecision& stampDecision()
{
    static const StampDecision decision = [] {
        StampDecision made;
        QString why;
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            why = QStringLiteral("the window system (%1) gives no event times").arg(QGuiApplication::platformName());
        } else if (serverTimeMatchesClock(why)) {
            made.source = KeyStampSource::ServerTime;
            made.text = QStringLiteral("Key times: the X server's event times, which match the monotonic clock.");
            return made;
        }
        made.text = QStringLiteral("Key times: when the program receives the key (%1).").arg(why);
        return made;
    }();
    return decision;
}

// Asks the X server, for the application's own connection, to repeat a held key with presses
// alone, without the release before each; once per process. True when the server does so: a press of
// a key that is down is then the server's repeat, whenever it comes.
bool useDetectableAutoRepeat()
{
    static bool asked = false;
    static bool granted = false;
    if (asked || !QX11Info::isPlatformX11())
        return granted;
    asked = true;
    xcb_connection_t* connection = QX11Info::connection();
    if (!connection)
        return granted;
    // The extension is taken into use on the connection first; the server refuses its requests before.
    std::free(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    if (auto* reply = xcb_xkb_per_client_flags_reply(
            connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr)) {
        granted = (reply->value & flag) != 0;
        std::free(reply);
    }
    return granted;
}

struct RepeatTiming
{
    // Milliseconds from a key's press to its first repeat, and between repeats.
    int delay = 660;
    int interval = 40;
};

// The server's auto-repeat timing, asked once per process (xset may change it; a run takes the
// timing it started with).
const RepeatTiming& repeatTiming()
{
    static const RepeatTiming timing = [] {
        RepeatTiming asked;
        if (!QX11Info::isPlatformX11() || !QX11Info::connection())
            return asked;
        xcb_connection_t* connection = QX11Info::connection();
        std::free(xcb_xkb_use_extension_reply(
            connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        if (auto* reply = xcb_xkb_get_controls_reply(connection, xcb_xkb_get_controls(connection, XCB_XKB_ID_USE_CORE_KBD),
                                                     nullptr)) {
            if (reply->repeatDelay > 0)
                asked.delay = reply->repeatDelay;
            if (reply->repeatInterval > 0)
                asked.interval = reply->repeatInterval;
            std::free(reply);
        }
        return asked;
    }();
    return timing;
}

} // namespace

bool HeldKeys::press(int scanCode, std::int64_t stamp)
{
    const auto held = std::find_if(m_down.begin(), m_down.end(), [scanCode](const Down& key) { return key.scanCode == scanCode; });
    if (held == m_down.end()) {
        m_down.push_back({scanCode, stamp, stamp});
        return true;
    }
    // The server that repeats with presses alone says so by the missing release, however long its
    // repeat delay is made while the key is down.
    if (useDetectableAutoRepeat()) {
        held->lastPress = stamp;
        return false;
    }
    // Else a repeat follows the key's previous press within the repeat delay (the first repeat) or the
    // interval (the others), by the events' own times: repeats still queued when the key went up are
    // repeats however late they are handled. The margin covers a server that stamps them late.
    const RepeatTiming& timing = repeatTiming();
    const std::int64_t margin = std::int64_t(std::max(timing.delay, timing.interval) + 250) * ticksPerMs;
    const bool repeat = stamp - held->lastPress <= margin;
    held->lastPress = stamp;
    return !repeat;
}

void HeldKeys::release(int scanCode)
{
    m_down.erase(std::remove_if(m_down.begin(), m_down.end(), [scanCode](const Down& key) { return key.scanCode == scanCode; }),
                 m_down.end());
}

std::int64_t HeldKeys::downSince(int scanCode) const
{
    const auto held = std::find_if(m_down.begin(), m_down.end(), [scanCode](const Down& key) { return key.scanCode == scanCode; });
    return held == m_down.end() ? -1 : held->firstPress;
}

void HeldKeys::takeKeysDown(const std::vector<int>& down, std::int64_t stamp)
{
    m_down.erase(std::remove_if(m_down.begin(), m_down.end(),
                                [&down](const Down& key) {
                                    return std::find(down.begin(), down.end(), key.scanCode) == down.end();
                                }),
                 m_down.end());
    for (const int scanCode : down) {
        if (downSince(scanCode) < 0)
            m_down.push_back({scanCode, stamp, stamp});
    }
}

std::vector<int> keysDownNow()
{
    std::vector<int> down;
    if (!QX11Info::isPlatformX11() || !QX11Info::connection())
        return down;
    xcb_connection_t* connection = QX11Info::connection();
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!reply)
        return down;
    // One bit a key code; X key codes are evdev codes + 8.
    for (int keycode = 9; keycode < 256; ++keycode) {
        if (!(reply->keys[keycode / 8] & (1u << (keycode % 8))))
            continue;
        if (const int scanCode = scanCodeFromEvdevCode(keycode - 8))
            down.push_back(scanCode);
    }
    std::free(reply);
    return down;
}

bool KeyQueue::push(const KeyEvent& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (int(m_events.size()) >= capacity) {
        m_overflow = true;
        return false;
    }
    m_events.push_back(event);
    return true;
}

int KeyQueue::take(std::vector<KeyEvent>& out, int max)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int taken = 0;
    while (taken < max && !m_events.empty()) {
        out.push_back(m_events.front());
        m_events.pop_front();
        ++taken;
    }
    return taken;
}

void KeyQueue::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

void KeyQueue::clearBefore(std::int64_t ticks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [ticks](const KeyEvent& event) { return event.stamp < ticks; }),
                   m_events.end());
}

int KeyQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_events.size());
}

bool KeyQueue::takeOverflow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_overflow, false);
}

int scanCodeOfKey(const QKeyEvent& event)
{
    if (event.nativeScanCode() > 8)
        return scanCodeFromEvdevCode(int(event.nativeScanCode()) - 8);
    const int virtualKey = virtualKeyOfKeyEvent(event);
    if (virtualKey <= 0 || virtualKey >= 256)
        return 0;
    return scanCodesByVirtualKey()[std::size_t(virtualKey)];
}

KeyStampSource keyStampSource()
{
    return stampDecision().source;
}

QString keyStampSourceText()
{
    return stampDecision().text;
}

std::int64_t ticksOfServerTime(std::uint32_t serverMs, std::int64_t nowTicks)
{
    const std::uint32_t nowMs = std::uint32_t(std::uint64_t(nowTicks / ticksPerMs));
    // Unsigned difference: right across the 49-day wrap of the 32-bit time.
    const std::uint32_t ago = nowMs - serverMs;
    if (ago > 0x80000000u)
        return nowTicks;
    return (nowTicks / ticksPerMs - std::int64_t(ago)) * ticksPerMs;
}

std::int64_t inputEventStamp(const QInputEvent& event)
{
    const std::int64_t now = clockTicks();
    if (event.timestamp() != 0 && keyStampSource() == KeyStampSource::ServerTime)
        return ticksOfServerTime(std::uint32_t(event.timestamp()), now);
    return now;
}

KeyEventSource::KeyEventSource(KeyQueue& queue, QObject* parent) : QObject(parent), m_queue(queue) {}

KeyEventSource::~KeyEventSource()
{
    unwatchAll();
}

void KeyEventSource::watch(QWindow* window)
{
    if (!window)
        return;
    for (const QPointer<QWindow>& watched : m_windows) {
        if (watched == window)
            return;
    }
    useDetectableAutoRepeat();
    // A key held when the watched windows change may go up over a window not watched yet; one held
    // since before (before the run started) repeats here.
    m_held.takeKeysDown(keysDownNow(), clockTicks());
    // Installed last, so this filter sees the event before the window's own filters can take it.
    window->installEventFilter(this);
    m_windows.emplace_back(window);
}

void KeyEventSource::unwatchAll()
{
    for (const QPointer<QWindow>& window : m_windows) {
        if (window)
            window->removeEventFilter(this);
    }
    m_windows.clear();
    m_held.clear();
}

bool KeyEventSource::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusOut || type == QEvent::FocusIn)
        m_held.takeKeysDown(keysDownNow(), clockTicks());
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->isAutoRepeat())
        return false;
    if (m_leftToFocus && m_leftToFocus(*key))
        return false;
    const int scanCode = scanCodeOfKey(*key);
    if (scanCode == 0)
        return false;
    const bool down = type == QEvent::KeyPress;
    const std::int64_t stamp = inputEventStamp(*key);
    if (down && !m_held.press(scanCode, stamp))
        return false;
    if (!down)
        m_held.release(scanCode);
    KeyEvent keyEvent;
    keyEvent.scanCode = scanCode;
    keyEvent.down = down;
    keyEvent.stamp = stamp;
    const bool accepted = m_queue.push(keyEvent);
    if (m_pushed)
        m_pushed(keyEvent, accepted);
    // A run that sleeps while it waits for a key takes it now, not when its sleep ends.
    interruptRunThreadWait();
    return false;
}

} // namespace platform

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class QInputEvent;
class QKeyEvent;
class QWindow;

namespace platform {

// One key going down or up, as the runtime numbers keys (KeyTable.h), with the monotonic clock
// ticks (Clock.h) of the moment it happened.
struct KeyEvent
{
    int scanCode = 0;
    bool down = false;
    std::int64_t stamp = 0;
};

// The keys a run has received and not yet read, in order. Any thread may push; the run thread
// takes. A full queue keeps what it has and drops the newest, so what is read is never out of order.
class KeyQueue
{
public:
    static constexpr int capacity = 256;

    // False when the queue was full and the event was dropped.
    bool push(const KeyEvent& event);
    // Up to max events, oldest first, into out (appended); the number taken.
    int take(std::vector<KeyEvent>& out, int max);
    void clear();
    // Drops the events stamped before ticks; those at or after it stay, in order.
    void clearBefore(std::int64_t ticks);
    int size() const;
    // Set by a dropped push; reading it clears it.
    bool takeOverflow();

private:
    mutable std::mutex m_mutex;
    std::deque<KeyEvent> m_events;
    bool m_overflow = false;
};

// The runtime scan code of a key event: from its native key code when it carries one (X and evdev:
// the evdev code + 8), else from a fixed US layout by Qt's key (events made by programs). 0 when the
// key has no code.
int scanCodeOfKey(const QKeyEvent& event);

// Where the stamps of keys, buttons and pointer moves come from, decided once per process.
enum class KeyStampSource {
    // The X server's event time (monotonic milliseconds), mapped onto the monotonic clock.
    ServerTime,
    // The moment the event reached the program.
    DeliveryTime,
};
KeyStampSource keyStampSource();
// How the decision was made, for the log (said once).
QString keyStampSourceText();
// The monotonic ticks at which the key, button or pointer event happened: its server time where
// that maps onto the monotonic clock, else now.
std::int64_t inputEventStamp(const QInputEvent& event);
// Maps a 32-bit millisecond time of the monotonic clock (the X server's) onto the full clock, given
// the clock now; a time "in the future" by wrap-around is taken as just now.
std::int64_t ticksOfServerTime(std::uint32_t serverMs, std::int64_t nowTicks);

// The keys down now, as the press and release events of some windows tell, so that the presses the X
// server repeats for a held key are told from new ones. Where the server repeats with presses alone
// (XKB's detectable auto-repeat, granted to this program's connection), a press of a key believed down
// is its repeat, however long the repeat delay; a release that went elsewhere (the key went up while
// no watched window had the focus) is made good by takeKeysDown when the focus comes or goes. Where
// the server does not, a press of a key believed down is a repeat only when it follows the key's
// previous press within the server's repeat delay.
class HeldKeys
{
public:
    // True when the press puts the key down; false for a repeat of the held key. stamp is the event's
    // own time in monotonic ticks.
    bool press(int scanCode, std::int64_t stamp);
    void release(int scanCode);
    void clear() { m_down.clear(); }
    // When the held key went down (its first press), or -1 when it is not held.
    std::int64_t downSince(int scanCode) const;
    // Takes the keys down now (scan codes, as keysDownNow gives them) for the ones held: a key already
    // held stays as it was, one not yet held counts as down since stamp, the others go. Where the
    // events may have missed a press or a release (the focus went elsewhere, the program started with
    // a key down), the repeats of a key that is down are then still no new presses.
    void takeKeysDown(const std::vector<int>& down, std::int64_t stamp);

private:
    struct Down
    {
        int scanCode = 0;
        // The first press of the key, and the latest, its first or a repeat.
        std::int64_t firstPress = 0;
        std::int64_t lastPress = 0;
    };
    std::vector<Down> m_down;
};

// The runtime scan codes of the keys the X server says are down now; empty without an X server. A
// round trip to the server: for the moments the events cannot tell, not for each key.
std::vector<int> keysDownNow();

// Takes the key events of the windows it watches, before the windows see them, and pushes them
// stamped into a queue. Auto-repeat is dropped: a held key is one press and one release. Keys
// without a scan code give nothing. The events go on to the window unchanged.
//
// The X server repeats a held key as release-press pairs of one time stamp, which Qt marks as
// repeats only when it sees the press already queued behind the release: so the X server is asked
// (XKB's detectable auto-repeat) to send repeats as presses alone, and a press of a key that is
// held (HeldKeys) is taken for the repeat it is. Windows that are watched anew, and a watched window that
// gains or loses the focus, take the keys the server says are down as held.
class KeyEventSource : public QObject
{
public:
    explicit KeyEventSource(KeyQueue& queue, QObject* parent = nullptr);
    ~KeyEventSource() override;

    void watch(QWindow* window);
    void unwatchAll();
    // Called (on the thread that delivers the events) after each push; false from push included.
    void setPushed(std::function<void(const KeyEvent&, bool accepted)> pushed) { m_pushed = std::move(pushed); }
    // Keys the filter answers true for are left to the widget with the focus (a text field that edits
    // them) and never pushed.
    void setLeftToFocus(std::function<bool(const QKeyEvent&)> filter) { m_leftToFocus = std::move(filter); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyQueue& m_queue;
    std::vector<QPointer<QWindow>> m_windows;
    // Taken again from the server when the focus comes or goes, whose releases then go elsewhere.
    HeldKeys m_held;
    std::function<void(const KeyEvent&, bool)> m_pushed;
    std::function<bool(const QKeyEvent&)> m_leftToFocus;
};

} // namespace platform

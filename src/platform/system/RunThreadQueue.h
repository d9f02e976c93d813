#pragma once

#include "platform/system/WindowMessages.h"

#include <QEvent>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QObject;

namespace platform {

// Whatever a queued message carries beyond its two numbers. The message owns it, so it is freed
// exactly once whichever way the message ends: taken and handled, dropped by a range removal,
// flushed, or refused because the queue was closed. Types stay opaque here; the runtime wraps its
// own records with PayloadOf.
class MessagePayload
{
public:
    virtual ~MessagePayload();
    MessagePayload(const MessagePayload&) = delete;
    MessagePayload& operator=(const MessagePayload&) = delete;

    // Payloads alive in the process, whoever holds them: a test's check that none leaked.
    static int liveCount();

protected:
    MessagePayload();
};

template <typename T>
class PayloadOf final : public MessagePayload
{
public:
    template <typename... Args>
    explicit PayloadOf(Args&&... args) : value(std::forward<Args>(args)...)
    {
    }
    T value;
};

template <typename T, typename... Args>
std::unique_ptr<MessagePayload> makePayload(Args&&... args)
{
    return std::make_unique<PayloadOf<T>>(std::forward<Args>(args)...);
}

// The payload's value when it holds a T, else null.
template <typename T>
T* payloadValue(MessagePayload* payload)
{
    auto* typed = dynamic_cast<PayloadOf<T>*>(payload);
    return typed ? &typed->value : nullptr;
}

// One record of the run thread's queue.
struct QueuedMessage
{
    // Thread messages have no window. Window messages name their run window by an id that poster and
    // taker agree on (the runtime uses the run window's monitor index).
    static constexpr int noWindow = -1;

    std::uint32_t message = WM_NULL;
    MessageWParam wParam = 0;
    MessageLParam lParam = 0;
    std::unique_ptr<MessagePayload> payload;
    int window = noWindow;
    // Monotonic clock ticks (platform/system/Clock.h) when the record was posted; post sets it.
    std::int64_t time = 0;
    // Of input that the window system stamps (keys, buttons, moves, touches): the monotonic clock
    // ticks at which it happened, which may be well before the run thread got to it. 0 without.
    std::int64_t inputTime = 0;
    // What the system would tell of a mouse message besides its parameters: touchMouseExtraInfo
    // when a touch made it (WindowMessages.h), else 0. Of a touch or pen message: the pointer's
    // type (PT_TOUCH, PT_PEN).
    std::uint32_t extraInfo = 0;
    // Of a key message: the modifier keys held when the key went (Qt::KeyboardModifiers), as the
    // window system told with it; the keyboard may have let them go by the time the record is read.
    std::uint32_t keyModifiers = 0;
    // The record already went through the run window's filter when it was queued (input that the
    // window's event filter saw first); a pump must not filter it twice.
    bool filtered = false;

    // When the input happened, else when the record was posted.
    std::int64_t happenedAt() const { return inputTime != 0 ? inputTime : time; }

    template <typename T>
    T* payloadAs() const
    {
        return payloadValue<T>(payload.get());
    }
};

// The run thread's message queue: a thread-safe FIFO that any thread of the process posts to and the
// run thread (the thread of the Qt application object) takes from. A post wakes the run thread by
// posting a QEvent, so a run thread waiting in QEventLoop::WaitForMoreEvents returns and takes the
// record; threads that wait without an event loop use waitForMessage.
//
// Only the process's own threads can post: the queue lives in process memory and nothing outside
// the process reaches it, unlike a thread queue that other programs could post to by thread id.
class RunThreadQueue
{
public:
    static constexpr int waitForever = -1;

    RunThreadQueue();
    ~RunThreadQueue();
    RunThreadQueue(const RunThreadQueue&) = delete;
    RunThreadQueue& operator=(const RunThreadQueue&) = delete;

    // The process's queue, made on first use.
    static RunThreadQueue& instance();

    // The type of the QEvent that wakes the run thread (registered once per process).
    static QEvent::Type wakeEventType();

    // Any thread. Stamps the record's time, appends it and wakes the run thread. False when the queue
    // is closed; the record and its payload are freed then.
    bool post(QueuedMessage record);
    bool post(std::uint32_t message, MessageWParam wParam = 0, MessageLParam lParam = 0,
              std::unique_ptr<MessagePayload> payload = nullptr, int window = QueuedMessage::noWindow);
    // As post, but when the last record waiting has the same number and window it is replaced: a
    // window keeps at most one pointer move waiting, however fast the pointer moves.
    bool postReplacingLast(QueuedMessage record);

    // The first record, or the first whose number lies in [first, last]; nothing when there is none.
    std::optional<QueuedMessage> takeFirst();
    std::optional<QueuedMessage> takeFirstInRange(std::uint32_t first, std::uint32_t last);
    // Whether a record with a number in [first, last] is waiting; nothing is taken.
    bool containsRange(std::uint32_t first, std::uint32_t last) const;
    // Removes every record with a number in [first, last], freeing their payloads; the count removed.
    int removeRange(std::uint32_t first, std::uint32_t last);
    // The same by any test of the record: one device's messages among others of the same number.
    using Match = std::function<bool(const QueuedMessage&)>;
    std::optional<QueuedMessage> takeFirstMatching(const Match& match);
    bool containsMatching(const Match& match) const;
    int removeMatching(const Match& match);
    // Removes every record, freeing their payloads; the count removed.
    int clear();

    bool isEmpty() const;
    int size() const;

    // Blocks until a record is waiting, the queue is closed or timeoutMs has passed (waitForever: no
    // limit; 0 or less otherwise: no wait). True when a record is waiting; nothing is taken.
    bool waitForMessage(int timeoutMs);
    // The same wait for the run thread: on the application's thread its own events (paints, timers)
    // go on being handled meanwhile without ending the wait, and a post wakes it through the queue's
    // wake event. On any other thread it is waitForMessage. With 0 or less it only gives the processor
    // to the threads of the same priority that wait for it: a run thread at real-time priority that
    // polls in a loop would otherwise never let them run on a single core.
    bool waitHandlingEvents(int timeoutMs);

    // Any thread. Wakes the run thread's event loop without a record; its wait for a record goes on
    // unless interruptRunThreadWait (RunThreadWake.h) asked it to end.
    void wakeRunThread() { wake(); }

    // A closed queue refuses posts; closing drops what is queued. reopen makes it take posts again.
    void close();
    void reopen();
    bool isClosed() const;

private:
    class Waker;

    void wake();

    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<QueuedMessage> m_records;
    bool m_closed = false;

    // Made on the first post after the application object exists, and living in its thread.
    std::mutex m_wakerMutex;
    Waker* m_waker = nullptr;
    // A wake event is on its way; further posts need not send another until it has arrived.
    std::atomic<bool> m_wakePending{false};
};

} // namespace platform

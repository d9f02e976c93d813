#include "platform/system/RunThreadQueue.h"
#include "platform/system/RunThreadWake.h"

#include <atomic>

#include "platform/system/Clock.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace platform {

namespace {
std::atomic<int> livePayloads{0};
// Set by interruptRunThreadWait and taken by the wait it ends. One that comes while the run thread is
// not waiting (between a poll's look and its sleep, or inside the event handling just before it) is
// kept for the next wait, which then returns at once: the input it announces is never slept through.
// The process has one run thread.
std::atomic<bool> s_interrupted{false};
// The clock at which the run thread's waits end (wakeRunThreadAt); 0 for none.
std::atomic<std::int64_t> s_wakeAt{0};
// Closer than this to the wake, a wait only looks: a sleep's late wake-up would miss it.
constexpr std::int64_t lookOnlyTicks = 15 * (kClockFrequency / 10000);

// The longest a wait of timeoutMs may sleep before the wake is due; 0 or less: only look.
int sleepBeforeWake(int timeoutMs)
{
    const std::int64_t wake = s_wakeAt.load(std::memory_order_acquire);
    if (wake == 0)
        return timeoutMs;
    const std::int64_t left = wake - clockTicks();
    if (left <= 0) {
        // Due: this wait ends at once, and the run thread does what was due before it waits again.
        std::int64_t expected = wake;
        s_wakeAt.compare_exchange_strong(expected, 0);
        return 0;
    }
    if (left <= lookOnlyTicks)
        return 0;
    const std::int64_t sleepMs = (left - lookOnlyTicks) / (kClockFrequency / 1000);
    return int(std::min<std::int64_t>(sleepMs, timeoutMs));
}
// The wake is close enough that a sleep must end now.
bool wakeNear()
{
    const std::int64_t wake = s_wakeAt.load(std::memory_order_acquire);
    return wake != 0 && wake - clockTicks() <= lookOnlyTicks;
}
} // namespace

void wakeRunThreadAt(std::int64_t ticks)
{
    s_wakeAt.store(ticks, std::memory_order_release);
}

void interruptRunThreadWait()
{
    s_interrupted.store(true, std::memory_order_release);
    // From the run thread itself the wait's loop sees the count when its event handling returns;
    // from another thread the loop must be woken first.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        RunThreadQueue::instance().wakeRunThread();
}

ReadableWake::ReadableWake(int descriptor) : m_descriptor(descriptor) {}

ReadableWake::~ReadableWake() = default;

bool ReadableWake::arm()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (m_descriptor < 0 || !application || QThread::currentThread() != application->thread())
        return false;
    if (!m_notifier) {
        m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_descriptor), QSocketNotifier::Read);
        QSocketNotifier* notifier = m_notifier.get();
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
            notifier->setEnabled(false);
            interruptRunThreadWait();
        });
    }
    m_notifier->setEnabled(true);
    return true;
}

MessagePayload::MessagePayload()
{
    ++livePayloads;
}

MessagePayload::~MessagePayload()
{
    --livePayloads;
}

int MessagePayload::liveCount()
{
    return livePayloads.load();
}

// Receives the wake events. Its only work is to note that the event arrived: the waiting loop returns
// from processEvents by itself and takes the record.
class RunThreadQueue::Waker : public QObject
{
public:
    explicit Waker(std::atomic<bool>* pending) : m_pending(pending) {}

    // A waker deleted later than its queue (from another thread) must not touch the queue.
    void forgetQueue() { m_pending.store(nullptr, std::memory_order_release); }

    bool event(QEvent* event) override
    {
        if (event->type() == RunThreadQueue::wakeEventType()) {
            if (std::atomic<bool>* pending = m_pending.load(std::memory_order_acquire))
                pending->store(false, std::memory_order_release);
            return true;
        }
        return QObject::event(event);
    }

private:
    std::atomic<std::atomic<bool>*> m_pending;
};

RunThreadQueue::RunThreadQueue() = default;

RunThreadQueue::~RunThreadQueue()
{
    std::lock_guard<std::mutex> lock(m_wakerMutex);
    if (!m_waker)
        return;
    m_waker->forgetQueue();
    if (m_waker->thread() == QThread::currentThread() || !QCoreApplication::instance())
        delete m_waker;
    else
        m_waker->deleteLater();
    m_waker = nullptr;
}

RunThreadQueue& RunThreadQueue::instance()
{
    static RunThreadQueue queue;
    return queue;
}

QEvent::Type RunThreadQueue::wakeEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool RunThreadQueue::post(QueuedMessage record)
{
    record.time = clockTicks();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return false; // record (and its payload) is freed on return, outside the lock
        m_records.push_back(std::move(record));
    }
    m_posted.notify_all();
    wake();
    return true;
}

bool RunThreadQueue::postReplacingLast(QueuedMessage record)
{
    record.time = clockTicks();
    QueuedMessage replaced; // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return false;
        if (!m_records.empty() && m_records.back().message == record.message
            && m_records.back().window == record.window) {
            replaced = std::exchange(m_records.back(), std::move(record));
            return true; // the waiting record already woke the run thread
        }
        m_records.push_back(std::move(record));
    }
    m_posted.notify_all();
    wake();
    return true;
}

bool RunThreadQueue::post(std::uint32_t message, MessageWParam wParam, MessageLParam lParam,
                          std::unique_ptr<MessagePayload> payload, int window)
{
    QueuedMessage record;
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    record.payload = std::move(payload);
    record.window = window;
    return post(std::move(record));
}

void RunThreadQueue::wake()
{
    if (m_wakePending.exchange(true, std::memory_order_acq_rel))
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        // Nobody to wake through an event loop; a later post tries again.
        m_wakePending.store(false, std::memory_order_release);
        return;
    }
    Waker* waker = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_wakerMutex);
        if (!m_waker) {
            m_waker = new Waker(&m_wakePending);
            if (m_waker->thread() != application->thread())
                m_waker->moveToThread(application->thread());
        }
        waker = m_waker;
    }
    QCoreApplication::postEvent(waker, new QEvent(wakeEventType()));
}

std::optional<QueuedMessage> RunThreadQueue::takeFirst()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_records.empty())
        return std::nullopt;
    QueuedMessage record = std::move(m_records.front());
    m_records.pop_front();
    return std::optional<QueuedMessage>(std::move(record));
}

std::optional<QueuedMessage> RunThreadQueue::takeFirstInRange(std::uint32_t first, std::uint32_t last)
{
    return takeFirstMatching([=](const QueuedMessage& record) { return record.message >= first && record.message <= last; });
}

std::optional<QueuedMessage> RunThreadQueue::takeFirstMatching(const Match& match)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if (match(*it)) {
            QueuedMessage record = std::move(*it);
            m_records.erase(it);
            return std::optional<QueuedMessage>(std::move(record));
        }
    }
    return std::nullopt;
}

bool RunThreadQueue::containsRange(std::uint32_t first, std::uint32_t last) const
{
    return containsMatching([=](const QueuedMessage& record) { return record.message >= first && record.message <= last; });
}

bool RunThreadQueue::containsMatching(const Match& match) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const QueuedMessage& record : m_records) {
        if (match(record))
            return true;
    }
    return false;
}

int RunThreadQueue::removeRange(std::uint32_t first, std::uint32_t last)
{
    return removeMatching([=](const QueuedMessage& record) { return record.message >= first && record.message <= last; });
}

int RunThreadQueue::removeMatching(const Match& match)
{
    // Payloads are freed after the lock is released: a payload's destructor is foreign code.
    std::vector<QueuedMessage> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<QueuedMessage> kept;
        for (QueuedMessage& record : m_records) {
            if (match(record))
                removed.push_back(std::move(record));
            else
                kept.push_back(std::move(record));
        }
        m_records.swap(kept);
    }
    return static_cast<int>(removed.size());
}

int RunThreadQueue::clear()
{
    std::deque<QueuedMessage> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        removed.swap(m_records);
    }
    return static_cast<int>(removed.size());
}

bool RunThreadQueue::isEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.empty();
}

int RunThreadQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_records.size());
}

bool RunThreadQueue::waitForMessage(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Closing ends every wait: nothing will arrive any more.
    const auto done = [this] { return !m_records.empty() || m_closed; };
    if (timeoutMs == waitForever)
        m_posted.wait(lock, done);
    else if (timeoutMs > 0)
        m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    return !m_records.empty();
}

bool RunThreadQueue::waitHandlingEvents(int timeoutMs)
{
    if (!isEmpty())
        return true;
    if (timeoutMs > 0)
        timeoutMs = sleepBeforeWake(timeoutMs);
    if (timeoutMs <= 0) {
        QThread::yieldCurrentThread();
        return !isEmpty();
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return waitForMessage(timeoutMs);
    if (s_interrupted.exchange(false, std::memory_order_acq_rel))
        return !isEmpty();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, [&timedOut] { timedOut = true; });
    timer.start(timeoutMs);
    while (isEmpty() && !timedOut && !s_interrupted.load(std::memory_order_acquire) && !wakeNear())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
    s_interrupted.store(false, std::memory_order_release);
    return !isEmpty();
}

void RunThreadQueue::close()
{
    std::deque<QueuedMessage> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        removed.swap(m_records);
    }
    m_posted.notify_all();
}

void RunThreadQueue::reopen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = false;
}

bool RunThreadQueue::isClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

} // namespace platform

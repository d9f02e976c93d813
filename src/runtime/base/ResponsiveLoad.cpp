#include "runtime/base/ResponsiveLoad.h"

#include "platform/net/NetError.h"
#include "platform/net/TransferCancel.h"
#include "platform/system/LastError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace vortelan {

namespace {

std::atomic<bool> s_allowed{false};
// Loads nest (a batch validates its scripts inside its own); only the GUI thread's are counted.
int s_depth = 0;
// Made anew by each outermost load, so that a cancel never reaches the next one.
platform::CancelFlag s_cancel;
std::function<void(bool)> s_observer;

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

LoadPhase::LoadPhase()
{
    if (!onGuiThread())
        return;
    if (s_depth++ == 0) {
        s_cancel = platform::makeCancelFlag();
        if (s_observer)
            s_observer(true);
    }
}

LoadPhase::~LoadPhase()
{
    if (!onGuiThread() || s_depth == 0)
        return;
    if (--s_depth == 0 && s_observer)
        s_observer(false);
}

void setResponsiveLoads(bool allowed)
{
    s_allowed.store(allowed);
}

bool loadIsResponsive()
{
    // The count is the GUI thread's own: other threads never read it.
    return onGuiThread() && s_allowed.load() && s_depth > 0;
}

void cancelLoad()
{
    if (onGuiThread() && s_depth > 0 && s_cancel)
        s_cancel->store(true);
}

bool loadCancelled()
{
    return onGuiThread() && s_cancel && s_cancel->load();
}

bool takeLoadCancelled()
{
    if (!onGuiThread())
        return false;
    const bool cancelled = loadCancelled();
    if (s_depth == 0)
        s_cancel.reset();
    return cancelled;
}

QString loadCancelledDetail()
{
    return QStringLiteral("The load was cancelled");
}

void setLoadObserver(std::function<void(bool)> observer)
{
    s_observer = std::move(observer);
}

void runTransfer(const std::function<void()>& work)
{
    if (!loadIsResponsive()) {
        work();
        return;
    }
    // A stop signal sets the GUI thread's own flag; it ends the load as a cancel does.
    const platform::CancelFlag own = platform::threadCancelFlag();
    const platform::CancelFlag cancel = s_cancel;
    const auto forwardStop = [&] {
        if (own && own->load())
            cancel->store(true);
    };
    forwardStop();

    std::atomic<bool> done{false};
    std::exception_ptr failure;
    int lastError = 0;
    platform::ServerReply serverReply;
    QObject* app = QCoreApplication::instance();
    std::thread helper([&] {
        platform::setThreadCancelFlag(cancel);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        lastError = platform::lastError();
        serverReply = platform::lastServerReply();
        done.store(true);
        // Wakes the wait below.
        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    {
        // The stop signal's flag is set outside the event loop: looked at a few times a second.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, forwardStop);
        look.start(100);
        while (!done.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            forwardStop();
        }
    }
    helper.join();
    platform::setLastError(lastError);
    platform::netdetail::setLastServerReply(serverReply);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vortelan

/*
 * Throws out of work run under VortelanApp's guards and checks the code each kind of exception
 * leaves: -1 for std::bad_alloc, -2 for another std exception, -3 for anything else. The first
 * test throws from a timer inside an event loop and compares the loop's result, the box title and
 * the log text; the second calls guardedRun directly and compares what it returns. Both install a
 * message box recorder that answers Ok, and clear it when done.
 */
#include "platform/ui/MessageBox.h"
#include "runtime/base/Logger.h"
#include "runtime/base/RuntimeHost.h"
#include "support/TestSupport.h"
#include "workbench/VortelanApp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

struct Outcome
{
    int loopResult = 0;
    QString boxTitle;
};

// An event-loop turn whose delivery throws, under the application object's last-resort handlers.
Outcome throwInLoop(const std::function<void()>& thrower)
{
    Outcome outcome;
    platform::setMessageBoxRecorder([&](const platform::MessageBoxRequest& request) {
        outcome.boxTitle = request.title;
        return QMessageBox::Ok;
    });
    QEventLoop loop;
    // The zero timer fires only once exec runs, so the throw happens inside the loop and not
    // before it.
    QTimer::singleShot(0, &loop, [&] { VortelanApp::deliverGuarded([&]() -> bool { thrower(); return true; }); });
    // 1000 matches none of the expected codes, so a loop the exception did not end fails its
    // comparison after five seconds and does not hang.
    QTimer::singleShot(5000, &loop, [&] { loop.exit(1000); });
    outcome.loopResult = loop.exec();
    // The recorder refers to the local outcome, so it has to go before this function returns.
    platform::setMessageBoxRecorder({});
    // An exit request stays with the thread until the application's own loop has run once more.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return outcome;
}

QByteArray logText()
{
    return testsupport::readFile(testsupport::processRoot() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
}

} // namespace

TEST(LastResort, EscapingExceptionsEndTheLoopWithTheirCode)
{
    vortelan::initializeHostSettings(nullptr, nullptr);

    const Outcome memory = throwInLoop([] { throw std::bad_alloc(); });
    EXPECT_EQ(memory.loopResult, -1);
    EXPECT_EQ(memory.boxTitle, QStringLiteral("Out of Memory!"));
    EXPECT_TRUE(logText().contains(
        "EXCEPTION: Unexpected exception. Failed to allocate memory. Caught: std::bad_alloc. Shutting down!"))
        << logText().constData();

    const Outcome standard = throwInLoop([] { throw std::runtime_error("broken"); });
    EXPECT_EQ(standard.loopResult, -2);
    EXPECT_EQ(standard.boxTitle, QStringLiteral("Unexpected exception!"));
    EXPECT_TRUE(logText().contains("EXCEPTION: Unexpected std exception caught: broken. Shutting down!"));

    // An int does not derive from std::exception, so this reaches the case for unknown types.
    const Outcome other = throwInLoop([] { throw 5; });
    EXPECT_EQ(other.loopResult, -3);
    EXPECT_EQ(VortelanApp::lastResortCode(), -3) << "kept for a runner whose run pumps events without a loop";
    EXPECT_TRUE(logText().contains("EXCEPTION: Unknown Unexpected exception caught! Shutting down!"));
}

TEST(LastResort, WorkOutsideTheLoopGetsTheSameCodes)
{
    platform::setMessageBoxRecorder([](const platform::MessageBoxRequest&) { return QMessageBox::Ok; });
    EXPECT_EQ(VortelanApp::guardedRun([] { return 1; }), 1);
    EXPECT_EQ(VortelanApp::guardedRun([]() -> int { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(VortelanApp::guardedRun([]() -> int { throw std::logic_error("x"); }), -2);
    EXPECT_EQ(VortelanApp::guardedRun([]() -> int { throw "text"; }), -3);
    platform::setMessageBoxRecorder({});
}

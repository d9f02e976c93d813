#include "runtime/MessagePosting.h"
#include "runtime/RuntimeHost.h"
#include "workbench/RuntimeCallbacks.h"
#include "workbench/VTRuntimeProxy.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Received
{
    QString text;
    int type;
    QThread* thread;
};

// Installs the workbench's callbacks, as the start-up does, with a proxy that records what it emits.
struct RuntimeProxyTest : ::testing::Test
{
    void SetUp() override
    {
        vortelan::initializeHostSettings(&runtimeNotifyCallback, &runtimeDebugCallback);
        QObject::connect(&proxy, &VTRuntimeProxy::notify, &proxy, [this](const RuntimeMessage& message) {
            received.push_back({message.text(), message.type(), QThread::currentThread()});
        });
    }
    void TearDown() override { vortelan::initializeHostSettings(nullptr, nullptr); }

    VTRuntimeProxy proxy;
    std::vector<Received> received;
};

} // namespace

TEST_F(RuntimeProxyTest, OnTheGuiThreadAMessageArrivesBeforePostingReturns)
{
    vortelan::postScriptWarning(QStringLiteral("direct"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, QStringLiteral("direct"));
    EXPECT_EQ(received[0].type, vortelan::DiagnosticMessage::ScriptWarning);
    EXPECT_EQ(received[0].thread, QCoreApplication::instance()->thread());
}

TEST_F(RuntimeProxyTest, FromAWorkerAMessageArrivesOnTheGuiThreadWhenTheLoopTurns)
{
    std::thread worker([] { vortelan::postExecutionError(QStringLiteral("from a worker")); });
    worker.join();
    EXPECT_TRUE(received.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, QStringLiteral("from a worker"));
    EXPECT_EQ(received[0].thread, QCoreApplication::instance()->thread());
}

TEST_F(RuntimeProxyTest, DebugViewIsASeamThatSaysSo)
{
    runtimeDebugCallback(nullptr, nullptr);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].text.startsWith(QLatin1String("Vortelan Error: VTRuntimeProxy::onDebug failed")));
}

TEST(RuntimeCallbacks, WithoutAProxyMessagesGoToTheDefaultSink)
{
    ASSERT_EQ(VTRuntimeProxy::instance(), nullptr);
    runtimeNotifyCallback(vortelan::DiagnosticMessage::create(vortelan::DiagnosticMessage::Debug, QStringLiteral("d")));
    SUCCEED();
}

// Cases of the Tobii plug-in that wait on the wall clock: the network search's time-out and a main
// loop that does not end.
#include "TobiiTestSupport.h"

#include "runtime/eyetracking/tobii/MainLoopThread.h"

#include <QElapsedTimer>

namespace {

class TobiiSearchRunSerial : public tobiitest::TobiiPluginFixture
{
};

TEST_F(TobiiSearchRunSerial, WithoutAddressOrTrackerTheSearchTimesOut)
{
    platform::tobii::SimulationConfig config = tobiitest::injectedConfig();
    config.browsed.clear();
    install(config);
    EXPECT_FALSE(plugin->connect());
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 30: 'Search for eye trackers on the network timed out.' [function connect]"}));
    EXPECT_FALSE(plugin->isConnected());
}

// Runs in a process of its own: the loop it leaves running bars every later connect in the process.
class TobiiMainLoopRunSerial : public tobiitest::TobiiPluginFixture
{
};

TEST_F(TobiiMainLoopRunSerial, ALoopThatNeverEndsIsLeftRunningAndLaterConnectsFail)
{
    const int previousWait = tobiiplugin::MainLoopThread::shutdownWaitMs;
    tobiiplugin::MainLoopThread::shutdownWaitMs = 200;
    ASSERT_TRUE(plugin->connect());
    ASSERT_TRUE(plugin->disconnect());
    tobiiplugin::MainLoopThread* thread = plugin->mainLoopThread();
    ASSERT_NE(thread, nullptr);

    simulation().setLoopsIgnoreQuit(true);
    EXPECT_FALSE(thread->shutdown());
    EXPECT_TRUE(thread->isRunning());

    // Ending the plug-in leaves the thread as it is and says so.
    destroy();
    EXPECT_EQ(host.takeMessages(), QStringList({"5 Tobii eye tracker thread didn't exit in a timely fashion."}));
    EXPECT_TRUE(thread->isRunning());

    install(tobiitest::injectedConfig());
    EXPECT_EQ(plugin->mainLoopThread(), nullptr);
    EXPECT_FALSE(plugin->connect());
    EXPECT_EQ(host.takeMessages(),
              QStringList({"5 Tobii Eyetracker Error 5: 'Main thread loop is uninitialized.' [function connect]"}));

    // Let the abandoned loop go, so the process ends as usual.
    simulation().setLoopsIgnoreQuit(false);
    EXPECT_TRUE(thread->wait(10000));
    tobiiplugin::MainLoopThread::shutdownWaitMs = previousWait;
}

} // namespace

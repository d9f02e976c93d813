/*
 * Checks how posted runtime messages and element runs reach listeners through the signals of
 * VTRuntimeProxy. A post enters through the callbacks installed in SetUp, passes the decorate
 * signal, where a slot may still change it, and goes out through notify. The fixture's slots store
 * each message with the thread it arrived on and count the start and end signals, and the tests
 * compare those records with return values. The last three tests cover the run mode words and the
 * subject and group prompt.
 */
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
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

// Installs the workbench's callbacks, as the start-up does, and records what the proxy emits.
struct RuntimeProxyTest : ::testing::Test
{
    void SetUp() override
    {
        vortelan::initializeHostSettings(&runtimeNotifyCallback, &runtimeDebugCallback);
        proxy = VTRuntimeProxy::instance();
        // With proxy as context object, Qt runs the lambda in the thread proxy lives in, so
        // received needs no lock even when a worker posts.
        connections << QObject::connect(proxy, &VTRuntimeProxy::notify, proxy, [this](const RuntimeMessage& message) {
            received.push_back({message.text(), message.type(), QThread::currentThread()});
        });
        connections << QObject::connect(proxy, &VTRuntimeProxy::startRuntimeExecution, proxy, [this] { ++starts; });
        connections << QObject::connect(proxy, &VTRuntimeProxy::endRuntimeExecution, proxy, [this] { ++ends; });
    }
    void TearDown() override
    {
        // The slots capture this, and some tests add slots that capture their own locals. A
        // connection left behind would write into dead objects at the next emit.
        for (const auto& connection : qAsConst(connections))
            QObject::disconnect(connection);
        vortelan::initializeHostSettings(nullptr, nullptr);
    }

    VTRuntimeProxy* proxy = nullptr;
    QList<QMetaObject::Connection> connections;
    std::vector<Received> received;
    int starts = 0;
    int ends = 0;
};

} // namespace

TEST_F(RuntimeProxyTest, OnTheGuiThreadAMessageArrivesBeforePostingReturns)
{
    vortelan::postScriptWarning(QStringLiteral("direct"));
    // ASSERT rather than EXPECT: it ends the test before received[0] could index an empty vector.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, QStringLiteral("direct"));
    EXPECT_EQ(received[0].type, vortelan::DiagnosticMessage::ScriptWarning);
    EXPECT_EQ(received[0].thread, QCoreApplication::instance()->thread());
}

TEST_F(RuntimeProxyTest, FromAWorkerAMessageArrivesOnTheGuiThreadWhenTheLoopTurns)
{
    std::thread worker([] { vortelan::postExecutionError(QStringLiteral("from a worker")); });
    worker.join();
    // The worker has already finished here, so its post neither delivered on its own thread nor
    // waited for delivery. A post that waited for this thread would hang in the join above.
    EXPECT_TRUE(received.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, QStringLiteral("from a worker"));
    EXPECT_EQ(received[0].thread, QCoreApplication::instance()->thread());
}

TEST_F(RuntimeProxyTest, ARunningDocumentDecoratesTheMessageBeforeItGoesOut)
{
    QString seenInDecorate;
    const DocumentHandleRef document(new DocumentHandle);
    document->setPath(QStringLiteral("/a/running.vtx"));
    RuntimeMessage before;
    // The slot takes the message by non-const reference, so setDocument acts on the very message
    // that notify then carries.
    connections << QObject::connect(proxy, &VTRuntimeProxy::decorate, proxy, [&](RuntimeMessage& message) {
        seenInDecorate = message.text();
        before = message;
        message.setDocument(document);
    });
    DocumentHandleRef stamped;
    connections << QObject::connect(proxy, &VTRuntimeProxy::notify, proxy,
                                    [&](const RuntimeMessage& message) { stamped = message.document(); });
    vortelan::postScriptWarning(QStringLiteral("decorated"));
    EXPECT_EQ(seenInDecorate, QStringLiteral("decorated"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(stamped, document);
    EXPECT_FALSE(before.document()) << "a copy made before the stamp keeps no document";
    EXPECT_EQ(before.text(), QStringLiteral("decorated"));
}

TEST_F(RuntimeProxyTest, ElementRunsWithoutAnElementReturnOneAndStillComeInPairs)
{
    struct Case { int type; const char* name; };
    // trial, expt with an empty name, block, text, page, and a type that has no runner (list).
    const Case cases[] = {{47, "nosuch"}, {13, ""}, {1, "nosuch"}, {45, "nosuch"}, {30, "nosuch"}, {24, "x"}};
    for (const Case& c : cases) {
        // Reset for each case so that one start and one end are proved per run; received is left
        // to accumulate and is checked once after the loop.
        starts = ends = 0;
        EXPECT_EQ(proxy->runElement(c.type, QString::fromLatin1(c.name)), 1) << c.type;
        EXPECT_EQ(starts, 1) << c.type;
        EXPECT_EQ(ends, 1) << c.type;
    }
    EXPECT_TRUE(received.empty()) << "a failed lookup says nothing";
}

TEST_F(RuntimeProxyTest, RunModeWordsAreFoundIgnoringCase)
{
    // The whole word must match: "monkeysceencapture" gives 3, while "monkeyscreencapture" gives
    // -1, as the empty word does.
    const std::pair<const char*, int> cases[] = {{"human", 0},   {"MONKEY", 1}, {"Fast", 2},
                                                 {"monkeysceencapture", 3}, {"monkeyscreencapture", -1},
                                                 {"", -1},       {"robot", -1}};
    for (const auto& [word, index] : cases)
        EXPECT_EQ(VTRuntimeProxy::runModeIndex(QString::fromLatin1(word)), index) << word;
}

TEST_F(RuntimeProxyTest, BothIdsGivenMeansNoPrompt)
{
    QString subject = QStringLiteral("12");
    QString group = QStringLiteral("3");
    EXPECT_EQ(proxy->promptSubjectCodes(subject, group), VTRuntimeProxy::RunCompleted);
    EXPECT_EQ(subject, QStringLiteral("12"));
    EXPECT_EQ(group, QStringLiteral("3"));
}

TEST_F(RuntimeProxyTest, ACancelledPromptRunsNothingAndEmitsNothing)
{
    // Nobody can answer here (VORTELAN_NONINTERACTIVE=1): the dialog counts as cancelled.
    QString subject = QStringLiteral("12");
    // One empty id is enough to bring up the prompt, even with subject already "12".
    QString group;
    // runScript takes group before subject, the reverse of promptSubjectCodes; both are strings,
    // so a swap would still compile.
    EXPECT_EQ(proxy->runScript(QStringLiteral("/nowhere/x.vtx"), QStringLiteral("<trial t>\n</trial>\n"), group, subject,
                               QStringLiteral("monkey"), QString()),
              VTRuntimeProxy::RunCanceled);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(vortelan::currentScript, nullptr);
    EXPECT_TRUE(group.isEmpty());
}

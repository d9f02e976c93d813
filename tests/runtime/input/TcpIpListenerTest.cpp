// The TCP/IP listener as the response collector drives it, against python3 clients on loopback: the
// message as the response, the reply on the same connection, Latin-1 both ways, one message a trial,
// the same port trial after trial, the responder's message, and clients that never finish.
#include "InputTestSupport.h"
#include "RunWindowInputFixture.h"

#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "platform/system/Settings.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/HotKeys.h"
#include "runtime/input/Input.h"
#include "runtime/input/TcpIpListener.h"
#include "runtime/model/Script.h"

#include "support/TestSupport.h"
#include "support/MessageRecorder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace vortelan;

namespace {

// The clients: each connection in order (then "connected"), then on each its message and the end of
// its sending side ("-" sends nothing and waits, "*n" sends n bytes "x"), then what each got back:
// "reply:<hex>" or "reset". Every message is on its way before any reply is read, so that a slow
// machine never makes a client late. "@s:<hex>" is a client that connects s seconds after the others
// and sends its message at once.
const char kClient[] = R"PY(
import socket, sys, time
port = int(sys.argv[1])
messages = sys.argv[2:]
deadline = time.monotonic() + 30
def connect():
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)
sockets = [None if m.startswith("@") else connect() for m in messages]
print("connected", flush=True)
broken = set()
for i, m in enumerate(messages):
    if m == "-":
        continue
    if m.startswith("@"):
        delay, m = m[1:].split(":", 1)
        time.sleep(float(delay))
        sockets[i] = connect()
    s = sockets[i]
    try:
        s.sendall(b"x" * int(m[1:]) if m.startswith("*") else bytes.fromhex(m))
        s.shutdown(socket.SHUT_WR)
    except OSError:
        broken.add(i)
results = []
for i, s in enumerate(sockets):
    try:
        if i in broken:
            raise OSError()
        got = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        results.append("reply:" + got.hex())
    except OSError:
        results.append("reset")
print(" ".join(results), flush=True)
)PY";

class Clients
{
public:
    // Each message as hex, "*n" for n bytes, or "-" for a client that connects and stays silent.
    void start(int port, const QStringList& messages)
    {
        m_process.start(testsupport::pythonProgram(),
                        QStringList{QStringLiteral("-c"), QString::fromLatin1(kClient), QString::number(port)} + messages);
        ASSERT_TRUE(m_process.waitForStarted(10000));
    }
    // Until every client has connected (the server's backlog takes them while nobody polls).
    void waitUntilConnected()
    {
        while (!m_output.contains("connected\n") && m_process.waitForReadyRead(30000))
            m_output += m_process.readAllStandardOutput();
    }
    QStringList results()
    {
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_output += m_process.readAllStandardOutput();
        return QString::fromLatin1(m_output).trimmed().section(QLatin1Char('\n'), -1).split(QLatin1Char(' '));
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString reply(const QByteArray& bytes)
{
    return QStringLiteral("reply:") + hexOf(bytes);
}

// A port of the listener's range (0 to 32767) that nothing listens on now.
int freeListenerPort()
{
    for (int tries = 0; tries < 200; ++tries) {
        const int port = 20000 + int(QRandomGenerator::global()->bounded(12000));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return -1;
}

class TcpIpListenerTest : public RunWindowInputTest
{
protected:
    void SetUp() override
    {
        RunWindowInputTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(input->initialize());
        port = freeListenerPort();
        ASSERT_GT(port, 0);
        collector = std::make_unique<Input>();
        event = new inputtest::CollectorEvent;
        event->setMode(ResponseMode::Free);
    }
    void TearDown() override
    {
        collector.reset();
        delete event;
        RunWindowInputTest::TearDown();
    }

    TcpIpListener* makeListener(const QString& attributes, const QString& name = QStringLiteral("l"))
    {
        auto* listener = new TcpIpListener(name, QString());
        const QString text = QStringLiteral("/port = %1 ").arg(port) + attributes;
        listener->setDefinition(text, 0, text.size());
        listener->parse();
        event->inputDevice.kind = InputKind::TcpIpListener;
        event->inputDevice.listener = listener;
        return listener;
    }

    // One trial's response phase: prepared, armed, the clients started, the wait, disarmed.
    QString collect(Clients& clients, const QStringList& messages)
    {
        EXPECT_TRUE(collector->prepare(event));
        EXPECT_TRUE(collector->activate());
        clients.start(port, messages);
        collector->waitForResponse();
        const QString text = collector->responseText();
        collector->deactivate();
        collector->reset();
        return text;
    }

    int port = 0;
    std::unique_ptr<Input> collector;
    inputtest::CollectorEvent* event = nullptr;
};

TEST_F(TcpIpListenerTest, TheMessageIsTheResponseAndTheReplyGoesBackOnItsConnection)
{
    const struct {
        const char* attributes;
        QByteArray message;
        QString response;
        QByteArray reply;
    } cases[] = {
        {"/response = \"ok\"", "go", QStringLiteral("go"), "ok"},
        // Without /response the connection closes with nothing sent.
        {"", "go", QStringLiteral("go"), ""},
        // One character per byte, both ways.
        {"/response = \"\xc3\xa9t\xc3\xa9\"", "\xe9!", QString::fromUtf8("\xc3\xa9!"), "\xe9t\xe9"},
        // The expressions run before the reply, so they can make it.
        {"/response = \"none\" /onmessagereceived = [tcpiplistener.l3.response = tcpiplistener.l3.lastmessage]", "echo",
         QStringLiteral("echo"), "echo"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        testsupport::MessageRecorder recorder;
        TcpIpListener* listener =
            makeListener(QString::fromUtf8(c.attributes), QStringLiteral("l%1").arg(number++));
        Clients clients;
        EXPECT_EQ(collect(clients, {hexOf(c.message)}), c.response);
        EXPECT_EQ(listener->lastMessage, c.response);
        EXPECT_EQ(clients.results(), QStringList{reply(c.reply)});
        EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(TcpIpListenerTest, OneMessageATrialAndTheSamePortTrialAfterTrial)
{
    makeListener(QStringLiteral("/response = \"ok\""));
    // The first client's message ends the wait; the second waits unaccepted and is reset when the
    // trial disarms.
    Clients both;
    EXPECT_EQ(collect(both, {hexOf("first"), hexOf("second")}), QStringLiteral("first"));
    EXPECT_EQ(both.results(), (QStringList{reply("ok"), QStringLiteral("reset")}));

    for (const QByteArray& message : {QByteArray("a"), QByteArray("b"), QByteArray("c")}) {
        testsupport::MessageRecorder recorder;
        Clients client;
        EXPECT_EQ(collect(client, {hexOf(message)}), QString::fromLatin1(message));
        EXPECT_EQ(client.results(), QStringList{reply("ok")});
        EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(TcpIpListenerTest, APortInUseIsReportedAndTheTrialDoesNotArm)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    makeListener(QString());
    testsupport::MessageRecorder recorder;
    EXPECT_TRUE(collector->prepare(event));
    EXPECT_FALSE(collector->activate());
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("Windows Socket Error 98: Address already in use  Line ")))
        << recorder.texts().first().toStdString();
    EXPECT_TRUE(recorder.texts().first().endsWith(QStringLiteral(", File win\\TcpIpServer")));
    ::close(holder);
}

TEST_F(TcpIpListenerTest, InTheRespondersModesTheSimulatedMessageReturnsAtOnce)
{
    script->monkeyMode = Script::RunModeMonkey;
    TcpIpListener* listener =
        makeListener(QStringLiteral("/response = \"ok\" /onmessagereceived = [tcpiplistener.l.response = \"ran\"]"));
    ASSERT_TRUE(listener->reset());
    listener->simulateMessage(QStringLiteral("sim"));
    QString text;
    EXPECT_TRUE(listener->pollMessage(0, text));
    EXPECT_EQ(text, QStringLiteral("sim"));
    EXPECT_EQ(listener->lastMessage, QStringLiteral("sim"));
    EXPECT_EQ(listener->response->evaluateString(), QStringLiteral("ok"));
    // Taken once: the next step waits again.
    text.clear();
    EXPECT_FALSE(listener->pollMessage(0, text));
    EXPECT_TRUE(text.isEmpty());
    listener->disarm();
}

TEST_F(TcpIpListenerTest, AHundredIdleConnectionsDoNotKeepANewClientWaiting)
{
    // The clock stands still: no client's 10 s can pass, so the new client is served only if it is
    // taken at once, past the idle ones.
    const platform::TestClockScope frozen;
    testsupport::MessageRecorder recorder;
    TcpIpServer server;
    ASSERT_TRUE(server.listen(port));
    ASSERT_TRUE(server.arm());
    Clients clients;
    QStringList messages;
    for (int i = 0; i < 100; ++i)
        messages << QStringLiteral("-");
    // The real client comes once the idle ones are there.
    messages << QStringLiteral("@1:") + hexOf("go");
    clients.start(port, messages);
    QString text;
    bool answered = false;
    for (int i = 0; i < 3000 && !answered; ++i) {
        answered = server.poll(text);
        if (!answered)
            QThread::msleep(10);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(text, QStringLiteral("go"));
    EXPECT_TRUE(server.send(QStringLiteral("ok")));
    server.closeConnection();
    server.close();
    const QStringList results = clients.results();
    ASSERT_EQ(results.size(), 101);
    EXPECT_EQ(results.last(), reply("ok"));
    // Closing clients for the crowd is the listener's own rule, not an error of the run: no message.
    const QStringList texts = recorder.texts();
    EXPECT_TRUE(texts.isEmpty()) << texts.join(QLatin1Char('\n')).toStdString();
}

// Limits of 500 ms and the default size; a client that breaks them is dropped, and the wait goes on
// to the next one. The run thread's records are handled meanwhile.
class TcpIpListenerLimitsRunSerial : public TcpIpListenerTest
{
protected:
    void SetUp() override
    {
        TcpIpListenerTest::SetUp();
        // A failure ends with the trial's time limit instead of a wait for ever.
        event->limit = 60000;
        const std::unique_ptr<QSettings> settings = platform::openSettings();
        settings->setValue(QStringLiteral("5/TcpIpListener/ConnectionTimeoutMs"), 500);
    }
    void TearDown() override
    {
        platform::openSettings()->remove(QStringLiteral("5/TcpIpListener"));
        TcpIpListenerTest::TearDown();
    }
};

TEST_F(TcpIpListenerLimitsRunSerial, ClientsThatNeverFinishAreDroppedAndTheNextIsServed)
{
    makeListener(QStringLiteral("/response = \"ok\""));
    testsupport::MessageRecorder recorder;
    ASSERT_TRUE(collector->prepare(event));
    ASSERT_TRUE(collector->activate());
    Clients clients;
    // The last comes well after the silent one's limit.
    clients.start(port, {QStringLiteral("*70000"), QStringLiteral("-"), QStringLiteral("@2:") + hexOf("last")});
    // A record posted while the clients are being read is taken by the wait's pumps.
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::RunThreadQueue::instance().post(platform::WM_USER + 0x7ee);
    });
    collector->waitForResponse();
    poster.join();
    EXPECT_EQ(collector->responseText(), QStringLiteral("last"));
    collector->deactivate();
    EXPECT_EQ(clients.results(), (QStringList{QStringLiteral("reset"), reply(""), reply("ok")}));
    EXPECT_FALSE(platform::RunThreadQueue::instance().containsRange(platform::WM_USER + 0x7ee, platform::WM_USER + 0x7ee));

    // Dropping a client is the listener's own rule: logged, and no error of the run.
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(TcpIpListenerLimitsRunSerial, ASilentClientDelaysNoOther)
{
    makeListener(QStringLiteral("/response = \"ok\""));
    testsupport::MessageRecorder recorder;
    Clients clients;
    // The silent one connects first and holds its connection; the other's message is the answer,
    // and the silent one is not dropped before it (nothing is said of it): it ends with the trial.
    EXPECT_EQ(collect(clients, {QStringLiteral("-"), hexOf("go")}), QStringLiteral("go"));
    EXPECT_EQ(clients.results(), (QStringList{reply(""), reply("ok")}));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(TcpIpListenerLimitsRunSerial, AnAbortEndsTheWaitWhileAClientHoldsItsConnection)
{
    makeListener(QStringLiteral("/response = \"ok\""));
    ASSERT_TRUE(collector->prepare(event));
    ASSERT_TRUE(collector->activate());
    Clients clients;
    clients.start(port, {QStringLiteral("-")});
    clients.waitUntilConnected();
    std::atomic<qint64> postedAt{0};
    QElapsedTimer clock;
    clock.start();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        postedAt = clock.nsecsElapsed();
        platform::RunThreadQueue::instance().post(platform::WM_HOTKEY, ctrlQHotKey(), platform::makeLParam(2, 'Q'));
    });
    collector->waitForResponse();
    const qint64 endedAt = clock.nsecsElapsed();
    poster.join();
    EXPECT_TRUE(script->abortFlags.experimentQuit);
    // Within a few polls; bounded loosely, since a busy machine may not run this thread at once.
    EXPECT_LT((endedAt - postedAt) / 1000000, 200);
    // The client was taken and its connection ends with the trial's input.
    collector->deactivate();
    EXPECT_EQ(clients.results(), QStringList{reply("")});
}

} // namespace

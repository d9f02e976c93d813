#include "runtime/base/Path_win.h"

#include "platform/net/HttpConnectionPool.h"
#include "platform/net/NetOptions.h"
#include "platform/net/TransferCancel.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Gzip.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Script.h"

#include "support/MessageRecorder.h"
#include "support/peers/FtpPeer.h"
#include "support/peers/HttpPeer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace vortelan;
using testsupport::FtpPeer;
using testsupport::HttpPeer;
using testsupport::MessageRecorder;

namespace {

QJsonObject routes(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

class WebTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setNetOptions(platform::NetOptions());
        testsupport::bypassProxiesForLoopback();
        closeInternetHandles();
    }
    void TearDown() override
    {
        closeInternetHandles();
        platform::setNetOptions(platform::NetOptions());
    }

    void startPeer(HttpPeer& peer, const QByteArray& json, bool tls = false)
    {
        ASSERT_TRUE(peer.start(routes(json), tls)) << peer.error().toStdString();
    }
};

TEST_F(WebTransferTest, RequestsCarryTheirHeadersAndShareOneConnection)
{
    HttpPeer peer;
    startPeer(peer, R"({"/a.vtx": {"body": "A"}, "*": {"body": "other"}})");
    MessageRecorder recorder;
    QByteArray bytes;
    EXPECT_TRUE(readLocation(bytes, peer.url(QStringLiteral("/a.vtx")), QString(), QString(), 0, true));
    EXPECT_EQ(bytes, QByteArray("A"));
    EXPECT_TRUE(locationExists(peer.url(QStringLiteral("/b.vtx")), QString(), QString()));
    EXPECT_TRUE(httpGet(bytes, peer.url(QStringLiteral("/c.vtx?x=1")), QString(), QString(), 0, false));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('|').toStdString();

    const QList<testsupport::PeerRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].requestLine(), QStringLiteral("GET /a.vtx HTTP/1.1"));
    EXPECT_TRUE(requests[0].lines.contains(QStringLiteral("Accept:*/*")));
    EXPECT_TRUE(requests[0].lines.contains(QStringLiteral("Accept-Encoding: gzip")));
    EXPECT_EQ(requests[0].header(QStringLiteral("User-Agent")), userAgent());
    // The existence test always asks with a query, if an empty one.
    EXPECT_EQ(requests[1].requestLine(), QStringLiteral("HEAD /b.vtx? HTTP/1.1"));
    EXPECT_EQ(requests[1].header(QStringLiteral("User-Agent")), userAgent());
    EXPECT_TRUE(requests[1].header(QStringLiteral("Accept-Encoding")).isNull());
    // The user agent goes only where it was asked for.
    EXPECT_EQ(requests[2].target(), QStringLiteral("/c.vtx?x=1"));
    EXPECT_TRUE(requests[2].header(QStringLiteral("User-Agent")).isNull());

    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_EQ(requests[1].connection, requests[2].connection);
    EXPECT_EQ(internetHandleCache().size(), 1);
    closeInternetHandles();
    EXPECT_EQ(internetHandleCache().size(), 0);
}

TEST_F(WebTransferTest, StatusesDecideTheOutcomeAndItsMessage)
{
    const QByteArray packed = gzCompress("unpacked body");
    const QByteArray json = QStringLiteral(R"({
        "/upper.vtx": {"body_b64": "%1", "headers": [["Content-Encoding", "GZIP"]]},
        "/x.vtx": {"body_b64": "%1", "headers": [["Content-Encoding", "x-gzip"]]},
        "/cut.vtx": {"body_b64": "%2", "headers": [["Content-Encoding", "gzip"]]},
        "/created.vtx": {"status": 201, "body": "made"},
        "/empty.vtx": {"body": ""},
        "/bare.vtx": {"status_line": "HTTP/1.1 404", "body": "gone"},
        "/bad.vtx": {"status": 400},
        "/unauthorized.vtx": {"status": 401}})")
                                .arg(QString::fromLatin1(packed.toBase64()),
                                     QString::fromLatin1(packed.left(packed.size() - 6).toBase64()))
                                .toUtf8();
    HttpPeer peer;
    startPeer(peer, json);
    MessageRecorder recorder;
    QByteArray bytes;

    EXPECT_TRUE(httpGet(bytes, peer.url(QStringLiteral("/upper.vtx")), QString(), QString(), 0, true));
    EXPECT_EQ(bytes, QByteArray("unpacked body"));
    EXPECT_TRUE(httpGet(bytes, peer.url(QStringLiteral("/x.vtx")), QString(), QString(), 0, true));
    EXPECT_EQ(bytes, packed);
    EXPECT_TRUE(httpGet(bytes, peer.url(QStringLiteral("/created.vtx")), QString(), QString(), 0, true));
    EXPECT_EQ(bytes, QByteArray("made"));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('|').toStdString();

    const struct {
        const char* path;
        QStringList messages; // the execution errors, <url> standing for the location
    } failures[] = {
        {"/missing.vtx", {QStringLiteral("Could not load file <url>. Not Found")}},
        {"/bare.vtx", {QStringLiteral("Could not load file <url>. HTTP status code 404")}},
        {"/bad.vtx", {QStringLiteral("Could not load file <url>. Bad Request")}},
        // No bytes: only the debug line of the failure's place.
        {"/empty.vtx", {}},
        // A stream that does not unpack fails; the gzip warning says why.
        {"/cut.vtx", {}},
    };
    for (const auto& f : failures) {
        recorder.clear();
        const QString url = peer.url(QString::fromLatin1(f.path));
        bytes = "stale";
        EXPECT_FALSE(httpGet(bytes, url, QString(), QString(), 0, true)) << f.path;
        EXPECT_TRUE(bytes.isEmpty()) << f.path;
        QStringList expected;
        for (const QString& message : f.messages)
            expected << QString(message).replace(QStringLiteral("<url>"), url);
        EXPECT_EQ(recorder.textsOfType(DiagnosticMessage::ExecutionError), expected) << f.path;
    }
    recorder.clear();
    EXPECT_FALSE(httpGet(bytes, peer.url(QStringLiteral("/empty.vtx")), QString(), QString(), 0, true));
    ASSERT_EQ(recorder.texts().size(), 1);
    EXPECT_EQ(recorder.messages().front().type(), DiagnosticMessage::Debug);
    EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("Vortelan Error: The file is empty, Line ")));
    EXPECT_TRUE(recorder.texts().first().endsWith(QStringLiteral(", File win/Path_win. ")));
    recorder.clear();
    EXPECT_FALSE(httpGet(bytes, peer.url(QStringLiteral("/cut.vtx")), QString(), QString(), 0, true));
    EXPECT_EQ(recorder.textsOfType(DiagnosticMessage::ScriptWarning),
              QStringList{QStringLiteral("gzUncompress: Unknown error code 0.")});

    // While a script builds, failure statuses of downloads stay silent.
    {
        Script script;
        script.isBuilding = true;
        recorder.clear();
        EXPECT_FALSE(httpGet(bytes, peer.url(QStringLiteral("/missing.vtx")), QString(), QString(), 0, true));
        EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('|').toStdString();
    }

    // The existence test reports every failure status, 400 included.
    for (const auto& head : {std::make_pair("/bad.vtx", "Bad Request"), std::make_pair("/unauthorized.vtx", "Unauthorized"),
                             std::make_pair("/missing.vtx", "Not Found")}) {
        recorder.clear();
        const QString url = peer.url(QString::fromLatin1(head.first));
        EXPECT_FALSE(httpLocationExists(url, true)) << head.first;
        EXPECT_EQ(recorder.texts(),
                  QStringList{QStringLiteral("Could not load file %1. %2").arg(url, QLatin1String(head.second))});
    }
    EXPECT_TRUE(httpLocationExists(peer.url(QStringLiteral("/created.vtx")), false));
}

TEST_F(WebTransferTest, AServerErrorIsTriedFourTimesFiveSecondsApart)
{
    HttpPeer peer;
    startPeer(peer, R"({"/busy.vtx": {"status": 500}})");
    MessageRecorder recorder;
    QByteArray bytes;
    const QString url = peer.url(QStringLiteral("/busy.vtx"));
    EXPECT_FALSE(httpGet(bytes, url, QString(), QString(), 0, true));
    const QList<testsupport::PeerRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 4);
    for (int i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].timeMs - requests[i - 1].timeMs, 4990.0) << i;
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Could not load file %1. Internal Server Error").arg(url)});
}

TEST_F(WebTransferTest, ACancelledThreadStopsWaitingToTryAgain)
{
    HttpPeer peer;
    startPeer(peer, R"({"/busy.vtx": {"status": 500}})");
    const platform::CancelFlag flag = platform::makeCancelFlag();
    bool result = true;
    QElapsedTimer took;
    took.start();
    std::thread worker([&] {
        platform::setThreadCancelFlag(flag);
        vortelan::suppressErrorMessages = true;
        QByteArray bytes;
        result = httpGet(bytes, peer.url(QStringLiteral("/busy.vtx")), QString(), QString(), 0, true);
        platform::setThreadCancelFlag(nullptr);
    });
    for (int i = 0; i < 500 && peer.requests().isEmpty(); ++i)
        QThread::msleep(10);
    flag->store(true);
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(peer.requests().size(), 1);
    // Far below the 15 s of three waits (bounded loosely; the machine may be busy).
    EXPECT_LT(took.elapsed(), 5000);
}

TEST_F(WebTransferTest, FailuresWithoutAnAnswerNameTheNetworkError)
{
    HttpPeer peer;
    startPeer(peer, R"({"/halfway.vtx": {"body": "0123456789", "stall": 3, "stall_bytes": 3}})");
    platform::NetOptions options;
    options.stallTimeoutMs = 500;
    platform::setNetOptions(options);
    MessageRecorder recorder;
    QByteArray bytes;

    // A server that falls silent mid-body: what arrived is not the file.
    EXPECT_FALSE(httpGet(bytes, peer.url(QStringLiteral("/halfway.vtx")), QString(), QString(), 0, true));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(recorder.texts().last(), QStringLiteral("Internet error 28: Timeout was reached."));
    EXPECT_EQ(lastErrorDetail, QStringLiteral("Timeout was reached (Error code: 28)"));

    // Nobody listening.
    const int port = peer.port();
    peer.stop();
    recorder.clear();
    const QString refused = QStringLiteral("http://u:secret@127.0.0.1:%1/a.vtx").arg(port);
    EXPECT_FALSE(readLocation(bytes, refused, QString(), QString(), 0, true));
    QStringList texts = recorder.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    // One line in the program's words, without a place in its source.
    EXPECT_EQ(texts[0], QStringLiteral("System error 7: Couldn't connect to server"));
    EXPECT_EQ(texts[1], QStringLiteral("Internet error 7: Couldn't connect to server."));

    recorder.clear();
    EXPECT_FALSE(httpLocationExists(refused, true));
    EXPECT_EQ(recorder.texts().size(), 2);
    for (const QString& text : recorder.texts())
        EXPECT_FALSE(text.contains(QStringLiteral("secret")));

    // An address that names no server cannot even be asked; quiet keeps that to itself.
    recorder.clear();
    EXPECT_FALSE(httpLocationExists(QStringLiteral("http:///a.vtx"), true));
    EXPECT_TRUE(recorder.texts().isEmpty());
}

TEST_F(WebTransferTest, HttpsVerifiesTheServerAndNeverFallsBackToHttp)
{
    HttpPeer plain;
    startPeer(plain, R"({"*": {"body": "insecure"}})");
    HttpPeer secure;
    const QByteArray json = QStringLiteral(R"({"/a.vtx": {"body": "secure"},
        "/away.vtx": {"status": 302, "headers": [["Location", "%1"]]}})")
                                .arg(plain.url(QStringLiteral("/b.vtx")))
                                .toUtf8();
    startPeer(secure, json, true);
    MessageRecorder recorder;
    QByteArray bytes;

    EXPECT_FALSE(readLocation(bytes, secure.url(QStringLiteral("/a.vtx")), QString(), QString(), 0, true));
    EXPECT_EQ(recorder.texts().last(), QStringLiteral("Internet error 60: SSL peer certificate or SSH remote key was not OK."));

    platform::NetOptions options;
    options.caBundle = secure.certificate();
    platform::setNetOptions(options);
    closeInternetHandles();
    recorder.clear();
    EXPECT_TRUE(readLocation(bytes, secure.url(QStringLiteral("/a.vtx")), QString(), QString(), 0, true));
    EXPECT_EQ(bytes, QByteArray("secure"));
    EXPECT_TRUE(recorder.texts().isEmpty());

    EXPECT_FALSE(readLocation(bytes, secure.url(QStringLiteral("/away.vtx")), QString(), QString(), 0, true));
    EXPECT_TRUE(bytes.isEmpty());
    ASSERT_FALSE(recorder.texts().isEmpty());
    EXPECT_TRUE(recorder.texts().last().startsWith(QStringLiteral("Internet error 12901: ")));
    EXPECT_TRUE(plain.requests().isEmpty());
}

TEST_F(WebTransferTest, ScriptsCloseTheirConnectionsWhenTheyEnd)
{
    HttpPeer peer;
    startPeer(peer, R"({"*": {"body": "x"}})");
    QByteArray bytes;
    {
        Script script;
        EXPECT_TRUE(httpGet(bytes, peer.url(QStringLiteral("/a.vtx")), QString(), QString(), 0, true));
        EXPECT_EQ(internetHandleCache().size(), 1);
    }
    EXPECT_EQ(internetHandleCache().size(), 0);
}

class FtpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setNetOptions(platform::NetOptions());
        if (!m_peer.start())
            GTEST_SKIP() << "vsftpd cannot run here: " << m_peer.error().toStdString();
        ASSERT_TRUE(m_peer.addFile(QStringLiteral("dir/a.vtx"), QByteArray("abc\0\xff", 5)));
    }

    FtpPeer m_peer;
};

TEST_F(FtpTest, ReadsFilesAndNamesTheServersRefusal)
{
    MessageRecorder recorder;
    QByteArray bytes;
    const QString file = m_peer.url(QStringLiteral("/dir/a.vtx"));
    EXPECT_TRUE(readLocation(bytes, file, QStringLiteral("anonymous"), QStringLiteral("guest@"), 0, true));
    EXPECT_EQ(bytes, QByteArray("abc\0\xff", 5));
    EXPECT_TRUE(readLocation(bytes, file, QStringLiteral("anonymous"), QStringLiteral("guest@"), 2, true));
    EXPECT_EQ(bytes, QByteArray("ab"));
    EXPECT_TRUE(locationExists(file, QStringLiteral("anonymous"), QStringLiteral("guest@")));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('|').toStdString();

    const QString missing = m_peer.url(QStringLiteral("/dir/b.vtx"));
    EXPECT_FALSE(readLocation(bytes, missing, QStringLiteral("anonymous"), QStringLiteral("guest@"), 0, true));
    QStringList texts = recorder.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("System error 12003: "))) << texts[0].toStdString();
    // The code with a text of our own: a server's reply may quote the account it was given.
    EXPECT_EQ(texts[1], QStringLiteral("Internet error 550: The server has no such file or folder, or refused access to it."));
    EXPECT_EQ(lastErrorDetail, QStringLiteral("The server has no such file or folder, or refused access to it (Error code: 550)"));

    recorder.clear();
    EXPECT_FALSE(locationExists(missing, QString(), QString()));
    EXPECT_TRUE(recorder.texts().last().startsWith(QStringLiteral("Internet error 550")));

    // A refused login never shows the password, from the arguments or from the URL.
    recorder.clear();
    QUrl withPassword(file);
    withPassword.setUserInfo(QStringLiteral("u:secret"));
    EXPECT_FALSE(readLocation(bytes, withPassword.toString(), QString(), QString(), 0, true));
    EXPECT_FALSE(readLocation(bytes, file, QStringLiteral("u"), QStringLiteral("secret"), 0, true));
    ASSERT_FALSE(recorder.texts().isEmpty());
    EXPECT_TRUE(recorder.texts().last().startsWith(QStringLiteral("Internet error 530")));
    for (const QString& text : recorder.texts())
        EXPECT_FALSE(text.contains(QStringLiteral("secret"))) << text.toStdString();
    EXPECT_FALSE(lastErrorDetail.contains(QStringLiteral("secret")));

    // Quiet: a server that cannot be reached is no news, a missing file still is.
    const int port = m_peer.port();
    recorder.clear();
    EXPECT_FALSE(ftpLocationExists(missing, QString(), QString(), true));
    EXPECT_EQ(recorder.texts().size(), 2);
    m_peer.stop();
    recorder.clear();
    EXPECT_FALSE(ftpLocationExists(QStringLiteral("ftp://127.0.0.1:%1/dir/a.vtx").arg(port), QString(), QString(), true));
    EXPECT_TRUE(recorder.texts().isEmpty());
}

} // namespace

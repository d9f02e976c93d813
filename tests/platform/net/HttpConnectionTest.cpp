#include "platform/net/HttpConnection.h"
#include "platform/net/HttpConnectionPool.h"
#include "platform/net/NetError.h"
#include "platform/net/NetOptions.h"
#include "platform/net/TransferCancel.h"
#include "platform/system/LastError.h"

#include "support/peers/HttpPeer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

using platform::HttpConnection;
using platform::HttpConnectionPool;
using platform::HttpReply;
using platform::HttpRequest;
using testsupport::HttpPeer;

namespace {

QJsonObject routes(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

class HttpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setNetOptions(platform::NetOptions());
        testsupport::bypassProxiesForLoopback();
    }
    void TearDown() override { platform::setNetOptions(platform::NetOptions()); }

    void startPeer(HttpPeer& peer, const char* json, bool tls = false)
    {
        ASSERT_TRUE(peer.start(routes(json), tls)) << peer.error().toStdString();
    }

    static HttpReply get(HttpConnection& connection, const QString& url, const QList<QByteArray>& headers = {},
                         const QByteArray& agent = QByteArray(), qint64 maxBytes = 0)
    {
        HttpRequest request;
        request.url = QUrl(url);
        request.headers = headers;
        request.userAgent = agent;
        request.maxBytes = maxBytes;
        return connection.send(request);
    }
};

TEST_F(HttpConnectionTest, KeysNameSchemeHostAndOnlyANamedPort)
{
    const struct {
        const char* url;
        const char* key;
    } rows[] = {
        {"http://Example.org/a.vtx", "http://example.org"},
        {"HTTPS://example.org/a/b.vtx?x=1", "https://example.org"},
        {"http://example.org:80/a.vtx", "http://example.org:80"},
        {"https://127.0.0.1:8443/", "https://127.0.0.1:8443"},
        {"http://user:pw@example.org/a", "http://example.org"},
        {"http://[::1]:8080/a", "http://[::1]:8080"},
        {"ftp://example.org/a", ""},
        {"/home/u/a.vtx", ""},
        {"http:///a", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HttpConnection::keyOf(QUrl(QString::fromUtf8(row.url))), QString::fromUtf8(row.key)) << row.url;
}

TEST_F(HttpConnectionTest, SendsExactlyTheGivenHeadersAndTheAgentOnlyWhenAsked)
{
    HttpPeer peer;
    startPeer(peer, R"({"/a.vtx": {"body": "abc"}})");
    HttpConnection connection(HttpConnection::keyOf(QUrl(peer.url())));

    HttpReply withAgent = get(connection, peer.url("/a.vtx"), platform::downloadRequestHeaders(),
                              "Mozilla/5.0 (compatible; Vortelan/5.0.14.0; Linux 6.1; x86_64)");
    HttpReply withoutAgent = get(connection, peer.url("/a.vtx?x=1"), platform::downloadRequestHeaders());
    EXPECT_EQ(withAgent.error, 0) << withAgent.errorDetail.toStdString();
    EXPECT_EQ(withAgent.body, QByteArray("abc"));
    EXPECT_EQ(withoutAgent.status, 200);

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].requestLine(), QStringLiteral("GET /a.vtx HTTP/1.1"));
    EXPECT_TRUE(requests[0].lines.contains(QStringLiteral("Accept:*/*")));
    EXPECT_TRUE(requests[0].lines.contains(QStringLiteral("Accept-Encoding: gzip")));
    EXPECT_EQ(requests[0].lines.filter(QStringLiteral("Accept"), Qt::CaseInsensitive).size(), 2);
    EXPECT_EQ(requests[0].header(QStringLiteral("User-Agent")),
              QStringLiteral("Mozilla/5.0 (compatible; Vortelan/5.0.14.0; Linux 6.1; x86_64)"));
    EXPECT_EQ(requests[1].target(), QStringLiteral("/a.vtx?x=1"));
    EXPECT_TRUE(requests[1].header(QStringLiteral("User-Agent")).isNull());
}

TEST_F(HttpConnectionTest, HeadKeepsAnEmptyQueryAndHonoursTheUrlsPort)
{
    HttpPeer peer;
    startPeer(peer, R"({"/a.vtx": {"body": "abc"}})");
    HttpConnection connection(HttpConnection::keyOf(QUrl(peer.url())));
    HttpRequest head;
    head.verb = "HEAD";
    head.url = QUrl(peer.url("/a.vtx"));
    head.url.setQuery(QString(""));
    ASSERT_TRUE(head.url.toEncoded().endsWith("/a.vtx?"));

    const HttpReply reply = connection.send(head);
    EXPECT_EQ(reply.error, 0) << reply.errorDetail.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(reply.header("content-length"), QByteArray("3"));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].requestLine(), QStringLiteral("HEAD /a.vtx? HTTP/1.1"));
}

TEST_F(HttpConnectionTest, OneConnectionServesEveryRequestToItsServer)
{
    HttpPeer peer;
    startPeer(peer, R"({"*": {"body": "x"}})");
    HttpConnectionPool pool;
    const QUrl first(peer.url("/a.vtx"));
    const QUrl second(peer.url("/pics/b.png?v=2"));
    auto connection = pool.connection(first);
    ASSERT_TRUE(connection);
    EXPECT_EQ(pool.connection(second), connection);
    EXPECT_EQ(pool.size(), 1);

    EXPECT_EQ(get(*connection, first.toString()).status, 200);
    EXPECT_EQ(get(*pool.connection(second), second.toString()).status, 200);
    pool.closeAll();
    EXPECT_EQ(pool.size(), 0);
    connection.reset();
    EXPECT_EQ(get(*pool.connection(first), first.toString()).status, 200);

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_NE(requests[2].connection, requests[1].connection);

    EXPECT_FALSE(pool.connection(QUrl(QStringLiteral("ftp://127.0.0.1/a"))));
    EXPECT_EQ(platform::lastError(), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(HttpConnectionTest, RequestsFromManyThreadsTakeTurnsOnOneConnection)
{
    HttpPeer peer;
    startPeer(peer, R"({"*": {"body": "0123456789"}})");
    HttpConnectionPool pool;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const QUrl url(peer.url(QStringLiteral("/f%1_%2.bin").arg(t).arg(i)));
                HttpRequest request;
                request.url = url;
                const HttpReply reply = pool.connection(url)->send(request);
                if (reply.error == 0 && reply.status == 200 && reply.body == "0123456789")
                    ++good;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 30);
    EXPECT_EQ(peer.requests().size(), 30);
}

TEST_F(HttpConnectionTest, StatusTextComesFromTheStatusLine)
{
    HttpPeer peer;
    startPeer(peer, R"({
        "/ok": {"status": 200},
        "/missing": {"status": 404},
        "/broken": {"status": 500},
        "/bad": {"status": 400},
        "/own": {"status": 410, "reason": "Gone Fishing"},
        "/none": {"status_line": "HTTP/1.1 404"},
        "/blank": {"status_line": "HTTP/1.1 503 "}
    })");
    const struct {
        const char* path;
        int status;
        const char* text;
    } rows[] = {
        {"/ok", 200, "OK"},
        {"/missing", 404, "Not Found"},
        {"/broken", 500, "Internal Server Error"},
        {"/bad", 400, "Bad Request"},
        {"/own", 410, "Gone Fishing"},
        {"/none", 404, "HTTP status code 404"},
        {"/blank", 503, "HTTP status code 503"},
    };
    HttpConnection connection(HttpConnection::keyOf(QUrl(peer.url())));
    for (const auto& row : rows) {
        const HttpReply reply = get(connection, peer.url(QString::fromUtf8(row.path)));
        EXPECT_EQ(reply.error, 0) << row.path;
        EXPECT_EQ(platform::lastError(), 0) << row.path;
        EXPECT_EQ(reply.status, row.status) << row.path;
        EXPECT_EQ(reply.statusText(), QString::fromUtf8(row.text)) << row.path;
    }
}

TEST_F(HttpConnectionTest, BodiesComeRawWithTheirContentEncodingForTheCaller)
{
    HttpPeer peer;
    startPeer(peer, R"({
        "/upper": {"body": "hello gzip", "gzip": true, "headers": [["Content-Encoding", "GZIP"]]},
        "/x": {"body": "hello gzip", "gzip": true, "headers": [["content-encoding", "x-gzip"]]},
        "/plain": {"body": "0123456789"}
    })");
    HttpConnection connection(HttpConnection::keyOf(QUrl(peer.url())));
    const auto headers = platform::downloadRequestHeaders();

    for (const char* path : {"/upper", "/x"}) {
        const HttpReply reply = get(connection, peer.url(QString::fromUtf8(path)), headers);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_TRUE(reply.body.startsWith("\x1f\x8b")) << path;
        EXPECT_FALSE(reply.body.contains("hello")) << path;
    }
    EXPECT_EQ(get(connection, peer.url("/upper"), headers).header("Content-Encoding"), QByteArray("GZIP"));
    EXPECT_EQ(get(connection, peer.url("/x"), headers).header("CONTENT-ENCODING"), QByteArray("x-gzip"));

    const HttpReply cut = get(connection, peer.url("/plain"), headers, QByteArray(), 4);
    EXPECT_EQ(cut.error, 0) << cut.errorDetail.toStdString();
    EXPECT_EQ(cut.body, QByteArray("0123"));
    EXPECT_FALSE(get(connection, peer.url("/plain")).hasHeader("Content-Encoding"));
}

TEST_F(HttpConnectionTest, OnlyTheContentAGetAskedForIsKeptWhole)
{
    // 100 000 bytes each: the content of a GET, and three bodies that are not what was asked for.
    const QByteArray big = QByteArray(100000, 'b').toBase64();
    const QByteArray json = QStringLiteral(R"({"/content": {"body_b64": "%1"},
                                               "/missing": {"status": 404, "body_b64": "%1"},
                                               "/moved": {"status": 302, "headers": [["Location", "/content"]], "body_b64": "%1"},
                                               "/up": {"status": 200, "body_b64": "%1"}})")
                                .arg(QString::fromLatin1(big))
                                .toUtf8();
    HttpPeer peer;
    startPeer(peer, json.constData());
    HttpConnection connection(HttpConnection::keyOf(QUrl(peer.url())));
    const struct {
        const char* path;
        QByteArray verb;
        bool followRedirects;
        int status;
        int kept;
    } rows[] = {{"/content", "GET", true, 200, 100000},
                {"/missing", "GET", true, 404, 4096},
                {"/moved", "GET", false, 302, 4096},
                {"/up", "POST", true, 200, 4096}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        HttpRequest request;
        request.verb = row.verb;
        request.url = QUrl(peer.url(QString::fromLatin1(row.path)));
        request.body = "data";
        request.followRedirects = row.followRedirects;
        const HttpReply reply = connection.send(request);
        // The rest is read to the end and let go: the exchange itself ended well.
        EXPECT_EQ(reply.error, 0) << reply.errorDetail.toStdString();
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.body, QByteArray(row.kept, 'b'));
    }
}

TEST_F(HttpConnectionTest, FollowsRedirectsButNeverFromHttpsToHttp)
{
    HttpPeer plain;
    startPeer(plain, R"({"/old.vtx": {"status": 302, "headers": [["Location", "/new.vtx"]]},
                         "/new.vtx": {"body": "moved"}})");
    HttpConnection plainConnection(HttpConnection::keyOf(QUrl(plain.url())));
    const HttpReply followed = get(plainConnection, plain.url("/old.vtx"));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, QByteArray("moved"));
    EXPECT_EQ(followed.url, QUrl(plain.url("/new.vtx")));

    HttpPeer secure;
    const QByteArray json = QStringLiteral(R"({"/a.vtx": {"status": 301, "headers": [["Location", "%1"]]}})")
                                .arg(plain.url("/new.vtx"))
                                .toUtf8();
    startPeer(secure, json.constData(), true);
    platform::NetOptions options;
    options.caBundle = secure.certificate();
    platform::setNetOptions(options);
    HttpConnection secureConnection(HttpConnection::keyOf(QUrl(secure.url())));
    const int plainRequestsBefore = plain.requests().size();

    const HttpReply refused = get(secureConnection, secure.url("/a.vtx"));
    EXPECT_EQ(refused.error, platform::NetErrorInsecureRedirect);
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.body.isEmpty());
    EXPECT_EQ(platform::lastError(), platform::NetErrorInsecureRedirect);
    EXPECT_TRUE(refused.errorDetail.contains(plain.url("/new.vtx"))) << refused.errorDetail.toStdString();
    EXPECT_FALSE(platform::lastErrorText(platform::lastError(), platform::netErrorModule()).isEmpty());
    EXPECT_EQ(plain.requests().size(), plainRequestsBefore);
    EXPECT_EQ(secure.requests().size(), 1);
}

TEST_F(HttpConnectionTest, CertificatesAreVerifiedAgainstTheConfiguredAuthorities)
{
    HttpPeer secure;
    startPeer(secure, R"({"/a.vtx": {"body": "secret stuff"}})", true);

    HttpConnection first(HttpConnection::keyOf(QUrl(secure.url())));
    const HttpReply untrusted = get(first, secure.url("/a.vtx"));
    EXPECT_EQ(untrusted.error, CURLE_PEER_FAILED_VERIFICATION) << untrusted.errorDetail.toStdString();
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_EQ(platform::lastError(), CURLE_PEER_FAILED_VERIFICATION);

    platform::NetOptions options;
    options.caBundle = secure.certificate();
    platform::setNetOptions(options);
    HttpConnection second(HttpConnection::keyOf(QUrl(secure.url())));
    const HttpReply trusted = get(second, secure.url("/a.vtx"));
    EXPECT_EQ(trusted.error, 0) << trusted.errorDetail.toStdString();
    EXPECT_EQ(trusted.body, QByteArray("secret stuff"));

    // The certificate names 127.0.0.1 and localhost; any other name for the same server must fail.
    const QString otherName = QStringLiteral("https://127.0.0.2:%1").arg(secure.port());
    HttpConnection third(HttpConnection::keyOf(QUrl(otherName)));
    const HttpReply wrongHost = get(third, otherName + QStringLiteral("/a.vtx"));
    EXPECT_NE(wrongHost.error, 0);
    EXPECT_EQ(wrongHost.status, 0);
}

TEST_F(HttpConnectionTest, AStalledServerEndsTheRequestButASlowOneDoesNot)
{
    HttpPeer peer;
    // The limit is several times the longest a loaded machine has held a byte back, and the slow
    // answer's pauses a fraction of it; the stalls last many times the limit.
    startPeer(peer, R"({"/silent": {"delay": 10, "body": "late"},
                        "/halfway": {"body": "0123456789", "stall": 10, "stall_bytes": 3},
                        "/slow": {"body": "0123456789012345678901234567890123456789", "trickle": [5, 0.3]}})");
    platform::NetOptions options;
    options.stallTimeoutMs = 2000;
    platform::setNetOptions(options);
    HttpConnection connection(HttpConnection::keyOf(QUrl(peer.url())));

    // Eight pauses of 300 ms: longer than the limit in all, never that long without a byte.
    QElapsedTimer timer;
    timer.start();
    const HttpReply slow = get(connection, peer.url("/slow"));
    EXPECT_EQ(slow.error, 0) << slow.errorDetail.toStdString();
    EXPECT_EQ(slow.body, QByteArray("0123456789012345678901234567890123456789"));
    EXPECT_GE(timer.elapsed(), 2400);

    QList<HttpReply> stalled;
    for (const char* path : {"/silent", "/halfway"}) {
        timer.restart();
        stalled << get(connection, peer.url(QString::fromUtf8(path)));
        EXPECT_EQ(stalled.last().error, CURLE_OPERATION_TIMEDOUT) << path;
        EXPECT_EQ(platform::lastError(), CURLE_OPERATION_TIMEDOUT) << path;
        EXPECT_EQ(stalled.last().errorDetail, QStringLiteral("Nothing arrived for 2000 ms")) << path;
        EXPECT_GE(timer.elapsed(), 1900) << path;
    }
    EXPECT_EQ(stalled[0].status, 0);
    EXPECT_EQ(stalled[1].status, 200);
    EXPECT_EQ(stalled[1].body, QByteArray("012"));
}

TEST_F(HttpConnectionTest, AThreadsCancelFlagEndsItsTransferAndOthersGoOn)
{
    HttpPeer peer;
    startPeer(peer, R"({"/stalled": {"body": "0123456789", "stall": 60, "stall_bytes": 3},
                        "/quick": {"body": "done"}})");
    HttpConnection connection(HttpConnection::keyOf(QUrl(peer.url())));
    const platform::CancelFlag flag = platform::makeCancelFlag();
    HttpReply cancelled;
    QElapsedTimer took;
    took.start();
    std::thread worker([&] {
        platform::setThreadCancelFlag(flag);
        cancelled = get(connection, peer.url("/stalled"));
        platform::setThreadCancelFlag(nullptr);
    });
    for (int i = 0; i < 500 && peer.requests().isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    flag->store(true);
    worker.join();
    EXPECT_EQ(cancelled.error, CURLE_ABORTED_BY_CALLBACK);
    // Far below the minute of the stall (bounded loosely; the machine may be busy).
    EXPECT_LT(took.elapsed(), 10000);
    // The flag is that thread's: this one's transfers are not touched.
    EXPECT_EQ(get(connection, peer.url("/quick")).body, QByteArray("done"));
}

TEST_F(HttpConnectionTest, FailuresCarryTheirCodeAndNoPassword)
{
    // A port nobody listens on: bind one, then close it.
    HttpPeer peer;
    startPeer(peer, R"({})");
    const int port = peer.port();
    peer.stop();

    const QString url = QStringLiteral("http://u:secret@127.0.0.1:%1/a.vtx").arg(port);
    HttpConnection connection(HttpConnection::keyOf(QUrl(url)));
    const HttpReply reply = get(connection, url);
    EXPECT_EQ(reply.error, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(platform::lastError(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(platform::lastErrorText(CURLE_COULDNT_CONNECT, QStringLiteral("WININET.DLL")),
              QStringLiteral("Couldn't connect to server"));
    EXPECT_FALSE(reply.errorDetail.contains(QStringLiteral("secret")));
    EXPECT_FALSE(reply.url.toString().contains(QStringLiteral("secret")));

    // A request for another server than the connection's is refused rather than sent elsewhere.
    HttpRequest elsewhere;
    elsewhere.url = QUrl(QStringLiteral("http://127.0.0.1:%1/a.vtx").arg(port + 1));
    EXPECT_EQ(connection.send(elsewhere).error, CURLE_BAD_FUNCTION_ARGUMENT);
}

TEST_F(HttpConnectionTest, CredentialsInTheUrlAreNeverSent)
{
    HttpPeer peer;
    startPeer(peer, R"({"*": {"body": "x"}})");
    QUrl url(peer.url("/a.vtx"));
    url.setUserName(QStringLiteral("u"));
    url.setPassword(QStringLiteral("secret"));
    HttpConnection connection(HttpConnection::keyOf(url));
    const HttpReply reply = get(connection, url.toString());
    EXPECT_EQ(reply.status, 200);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].header(QStringLiteral("Authorization")).isNull());
    EXPECT_FALSE(requests[0].lines.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
}

} // namespace

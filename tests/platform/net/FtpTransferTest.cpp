#include "platform/net/FtpTransfer.h"
#include "platform/net/NetError.h"
#include "platform/net/NetOptions.h"
#include "platform/net/TransferCancel.h"
#include "platform/system/LastError.h"

#include "support/peers/FtpPeer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QTcpServer>

#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::FtpReply;
using platform::FtpRequest;
using platform::FtpStage;
using testsupport::FtpPeer;

namespace {

class FtpTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setNetOptions(platform::NetOptions());
        if (!m_peer.start())
            GTEST_SKIP() << "vsftpd cannot run here: " << m_peer.error().toStdString();
        ASSERT_TRUE(m_peer.addFile(QStringLiteral("dir/a.vtx"), QByteArray("abc\0\xff\r\n", 7)));
        ASSERT_TRUE(m_peer.addFile(QStringLiteral("empty.txt"), QByteArray()));
    }

    FtpRequest request(const QString& path, const QString& user = QStringLiteral("anonymous"),
                       const QString& password = QStringLiteral("guest@")) const
    {
        FtpRequest r;
        r.url = QUrl(m_peer.url(path));
        r.user = user;
        r.password = password;
        return r;
    }

    // Every text the layer hands out after the last transfer.
    static QString allTexts(const FtpReply& reply)
    {
        return reply.errorDetail + QLatin1Char('|') + reply.serverReply.text + QLatin1Char('|')
            + platform::lastServerReply().text + QLatin1Char('|')
            + platform::lastErrorText(platform::lastError(), platform::netErrorModule());
    }

    FtpPeer m_peer;
};

TEST_F(FtpTransferTest, DownloadsTheFilesBytesInBinary)
{
    const FtpReply reply = platform::ftpDownload(request(QStringLiteral("/dir/a.vtx")));
    EXPECT_EQ(reply.error, 0) << reply.errorDetail.toStdString();
    EXPECT_EQ(reply.failedAt, FtpStage::None);
    EXPECT_EQ(reply.body, QByteArray("abc\0\xff\r\n", 7));
    EXPECT_EQ(platform::lastError(), 0);

    FtpRequest cut = request(QStringLiteral("/dir/a.vtx"));
    cut.maxBytes = 2;
    EXPECT_EQ(platform::ftpDownload(cut).body, QByteArray("ab"));

    const FtpReply empty = platform::ftpDownload(request(QStringLiteral("/empty.txt")));
    EXPECT_EQ(empty.error, 0);
    EXPECT_TRUE(empty.body.isEmpty());

    // No user at all logs in anonymously, as does a user named in the URL.
    EXPECT_EQ(platform::ftpDownload(request(QStringLiteral("/dir/a.vtx"), QString(), QString())).error, 0);
    FtpRequest inUrl;
    inUrl.url = QUrl(QStringLiteral("ftp://anonymous:guest%40@127.0.0.1:%1/dir/a.vtx").arg(m_peer.port()));
    EXPECT_EQ(platform::ftpDownload(inUrl).body.size(), 7);
}

TEST_F(FtpTransferTest, AMissingFileReportsTheServersReply)
{
    for (const QString& path : {QStringLiteral("/dir/missing.vtx"), QStringLiteral("/nodir/a.vtx"), QStringLiteral("/dir")}) {
        const FtpReply reply = platform::ftpDownload(request(path));
        EXPECT_EQ(reply.error, platform::NetErrorServerReply) << path.toStdString() << reply.errorDetail.toStdString();
        EXPECT_EQ(reply.failedAt, FtpStage::Open) << path.toStdString();
        EXPECT_EQ(reply.serverReply.code, 550) << path.toStdString();
        EXPECT_FALSE(reply.serverReply.text.isEmpty()) << path.toStdString();
        EXPECT_TRUE(reply.body.isEmpty());
        EXPECT_EQ(platform::lastError(), platform::NetErrorServerReply);
        EXPECT_EQ(platform::lastServerReply().code, 550);
        EXPECT_EQ(platform::lastServerReply().text, reply.serverReply.text);
    }
    // A later success clears the reply of the failure.
    EXPECT_EQ(platform::ftpDownload(request(QStringLiteral("/dir/a.vtx"))).error, 0);
    EXPECT_EQ(platform::lastServerReply().code, 0);
}

TEST_F(FtpTransferTest, OpeningTellsWhetherAFileCanBeRead)
{
    const FtpReply there = platform::ftpOpenFile(request(QStringLiteral("/dir/a.vtx")));
    EXPECT_EQ(there.error, 0) << there.errorDetail.toStdString();
    EXPECT_TRUE(there.body.isEmpty());
    EXPECT_EQ(platform::ftpOpenFile(request(QStringLiteral("/empty.txt"))).error, 0);

    const FtpReply missing = platform::ftpOpenFile(request(QStringLiteral("/dir/b.vtx")));
    EXPECT_EQ(missing.error, platform::NetErrorServerReply);
    EXPECT_EQ(missing.failedAt, FtpStage::Open);
    EXPECT_EQ(missing.serverReply.code, 550);
}

TEST_F(FtpTransferTest, ARefusedLoginNeverShowsThePassword)
{
    // The peer is anonymous-only, so any other user is refused at login.
    const FtpReply refused = platform::ftpDownload(request(QStringLiteral("/dir/a.vtx"), QStringLiteral("u"),
                                                           QStringLiteral("secret")));
    EXPECT_EQ(refused.error, platform::NetErrorServerReply) << refused.errorDetail.toStdString();
    EXPECT_EQ(refused.failedAt, FtpStage::Connect);
    EXPECT_EQ(refused.serverReply.code, 530);
    EXPECT_FALSE(allTexts(refused).contains(QStringLiteral("secret"))) << allTexts(refused).toStdString();

    FtpRequest inUrl;
    inUrl.url = QUrl(QStringLiteral("ftp://u:secret@127.0.0.1:%1/dir/a.vtx").arg(m_peer.port()));
    const FtpReply refusedFromUrl = platform::ftpDownload(inUrl);
    EXPECT_EQ(refusedFromUrl.error, platform::NetErrorServerReply);
    EXPECT_EQ(refusedFromUrl.serverReply.code, 530);
    EXPECT_FALSE(allTexts(refusedFromUrl).contains(QStringLiteral("secret")));
}

TEST_F(FtpTransferTest, AServerNobodyRunsFailsAtConnecting)
{
    const int port = m_peer.port();
    m_peer.stop();
    FtpRequest r;
    r.url = QUrl(QStringLiteral("ftp://u:secret@127.0.0.1:%1/dir/a.vtx").arg(port));
    const FtpReply reply = platform::ftpDownload(r);
    EXPECT_EQ(reply.error, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(reply.failedAt, FtpStage::Connect);
    EXPECT_EQ(reply.serverReply.code, 0);
    EXPECT_EQ(platform::lastError(), CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(allTexts(reply).contains(QStringLiteral("secret")));

    r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/a").arg(port));
    EXPECT_EQ(platform::ftpDownload(r).error, CURLE_UNSUPPORTED_PROTOCOL);
}

// A server that takes the connection and never greets: only the thread's cancel flag ends the wait.
TEST(FtpTransferLongReply, AReplyOfManyLinesIsToldByItsCodeAlone)
{
    testsupport::bypassProxiesForLoopback();
    // A server that refuses the session with a reply of 3000 lines (about 200 KB).
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread server([listener] {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        QByteArray reply;
        for (int i = 0; i < 3000; ++i)
            reply += "530-Line " + QByteArray::number(i) + " of a reply that goes on and on and on\r\n";
        reply += "530 Not logged in\r\n";
        ::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        char buffer[256];
        while (::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(client);
    });
    FtpRequest request;
    request.url = QUrl(QStringLiteral("ftp://127.0.0.1:%1/a.vtx").arg(ntohs(address.sin_port)));
    const FtpReply reply = platform::ftpDownload(request);
    server.join();
    ::close(listener);
    EXPECT_EQ(reply.error, platform::NetErrorServerReply) << reply.errorDetail.toStdString();
    EXPECT_EQ(reply.serverReply.code, 530);
    // The server's lines may quote the account: the code's text is our own.
    EXPECT_EQ(reply.serverReply.text, QStringLiteral("The server refused the login"));
    EXPECT_FALSE(reply.errorDetail.contains(QStringLiteral("of a reply"))) << reply.errorDetail.toStdString();
    EXPECT_EQ(platform::lastServerReply().text, reply.serverReply.text);
}

TEST(FtpTransferCancel, ASilentServerIsLeftOnceTheThreadIsCancelled)
{
    testsupport::bypassProxiesForLoopback();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const platform::CancelFlag flag = platform::makeCancelFlag();
    FtpReply reply;
    QElapsedTimer took;
    took.start();
    std::thread worker([&] {
        platform::setThreadCancelFlag(flag);
        FtpRequest request;
        request.url = QUrl(QStringLiteral("ftp://127.0.0.1:%1/a.vtx").arg(silent.serverPort()));
        reply = platform::ftpDownload(request);
        platform::setThreadCancelFlag(nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flag->store(true);
    worker.join();
    EXPECT_EQ(reply.error, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(reply.failedAt, FtpStage::Connect);
    // Far below the two minutes a silent server is otherwise given (bounded loosely).
    EXPECT_LT(took.elapsed(), 10000);
}

TEST(FtpTransferTls, IsUsedWhenTheServerOffersItAndItsCertificateIsVerified)
{
    platform::setNetOptions(platform::NetOptions());
    FtpPeer peer;
    if (!peer.start(true))
        GTEST_SKIP() << "vsftpd cannot run here: " << peer.error().toStdString();
    ASSERT_TRUE(peer.addFile(QStringLiteral("dir/a.vtx"), QByteArray("abc")));
    FtpRequest request;
    request.url = QUrl(peer.url(QStringLiteral("/dir/a.vtx")));

    // Had the transfer fallen back to plain FTP, it would have succeeded without the certificate.
    const FtpReply untrusted = platform::ftpDownload(request);
    EXPECT_EQ(untrusted.error, CURLE_PEER_FAILED_VERIFICATION) << untrusted.errorDetail.toStdString();
    EXPECT_EQ(untrusted.failedAt, FtpStage::Connect);

    platform::NetOptions options;
    options.caBundle = peer.certificate();
    platform::setNetOptions(options);
    const FtpReply trusted = platform::ftpDownload(request);
    platform::setNetOptions(platform::NetOptions());
    EXPECT_EQ(trusted.error, 0) << trusted.errorDetail.toStdString();
    EXPECT_EQ(trusted.body, QByteArray("abc"));
}

} // namespace

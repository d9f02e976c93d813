// Data files at web and ftp locations reach their server when saved: the gzip POST with the upload
// fields to the loopback HTTP(S) peer, the FTP upload to vsftpd, and what a failed attempt leaves.
#include "runtime/data/DataFile.h"

#include "platform/net/NetOptions.h"
#include "platform/net/TransferCancel.h"
#include "platform/system/Clock.h"
#include "platform/system/Settings.h"
#include "runtime/base/DiagnosticMessage.h"

#include "DataTestSupport.h"

#include "support/peers/FtpPeer.h"
#include "support/peers/HttpPeer.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryFile>
#include <QThread>

#include <thread>

namespace {

using vortelan::DataFile;
using vortelan::DataFileBase;

// The exact bytes that the two appends in save() and in the refused-copy test add up to. Each
// upload and local copy is compared with it, so a change in one place must be made in all of them.
const QString kText = QStringLiteral("date\tsubject\r\n030524\t7\r\n");

// Turns a test's route table into the object a peer is started with. Malformed JSON is not
// reported here: it gives an empty object, so the peer would start with no routes.
QJsonObject answers(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Python's own gunzip of the body.
QByteArray pythonGunzip(const QByteArray& body)
{
    // The file must live until Python has ended, because its destructor deletes it from disk.
    // Closing it first flushes the body, so the other process reads all of it.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(body);
    file.close();
    // The bytes come back as hexadecimal because runPython() decodes the output as UTF-8 text,
    // which could alter raw bytes. For example, a content of "7\r\n" is printed as 370d0a, and the
    // trim takes off only the line end that print adds.
    return QByteArray::fromHex(
        runPython(QStringLiteral("import gzip, sys\nprint(gzip.decompress(open(sys.argv[1], 'rb').read()).hex())"),
                  {file.fileName()})
            .trimmed()
            .toLatin1());
}

// Gives each test a fresh script folder, known credentials and a clock that makes retry pauses
// pass at once. A test starts its peer, calls save() with the peer's URL, then checks the requests
// the peer had, the messages and any local copy named by fileName.
class DataUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::bypassProxiesForLoopback();
        // The net options are shared by the whole process, so they are put back to their defaults
        // both before and after each test. Otherwise the certificate bundle set by the HTTPS test
        // could reach another one.
        platform::setNetOptions(platform::NetOptions());
        // These two values feed the AccountName field and the Authorization header of the POST.
        // The FTP test clears them again.
        scene.data->userId = QStringLiteral("lab1");
        scene.data->password = QStringLiteral("pw");
    }
    void TearDown() override
    {
        platform::setNetOptions(platform::NetOptions());
        // Settings outlive the fixture. A key left behind would add a Signature field to later
        // uploads and break the exact request line that the first test expects.
        platform::openSettings()->remove(QStringLiteral("5/Security/UploadSignatureKey"));
    }

    // A file of the scene at the location, holding kText.
    bool save(const QString& location, int kind)
    {
        // The file object lives only for this call, so its name and attempt count are copied to
        // the fixture before it goes. Each call overwrites the values of the one before.
        DataFile file(nullptr, false, QString(), false, false);
        EXPECT_TRUE(file.open(kind, location, QStringLiteral("s_raw")));
        fileName = file.fileName();
        file.append(QStringLiteral("date\tsubject\r\n"), false);
        file.append(QStringLiteral("030524\t7\r\n"), true);
        const bool saved = file.save();
        attempts = file.attempts();
        return saved;
    }

    // The script path as it appears in the query. It is lowered before it is encoded, so the
    // escapes keep their capital digits: "/A" becomes "/a" and then "%2Fa".
    QString scriptPathItem() const
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(scene.path(QStringLiteral("s.vtx")).toLower()));
    }

    DataScript scene;
    // Declared after scene and so destroyed before it: the normal counter is back in place by the
    // time the script goes away.
    FastRetryClock clock;
    // The bare name of the file last saved. Joined to the scene's folder, it gives the path where
    // a failed upload leaves its copy.
    QString fileName;
    int attempts = 0;
};

TEST_F(DataUploadTest, ThePostCarriesTheFieldsTheHeadersAndTheGzipOfTheData)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(answers(QStringLiteral(R"({"/up": {"status": 200}})")))) << peer.error().toStdString();
    testsupport::MessageRecorder recorder;
    EXPECT_TRUE(save(peer.url(QStringLiteral("/up")), DataFileBase::Http));
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(recorder.textsOfType(vortelan::DiagnosticMessage::ExecutionError).isEmpty());

    const QList<testsupport::PeerRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 1);
    const testsupport::PeerRequest& post = requests.first();
    // Compared as a whole, so the order and the encoding of the fields count as well as their
    // values. GroupID and SubjectID come from DataScript, AltName is the name given to open(), and
    // no Signature appears because no key is stored.
    EXPECT_EQ(post.requestLine(),
              QStringLiteral("POST /up?Extension=.vtdat&AltName=s_raw&ScriptPath=%1&AccountName=lab1&Version=5.0.14.0"
                             "&GroupID=1&SubjectID=7 HTTP/1.1")
                  .arg(scriptPathItem()));
    EXPECT_EQ(post.header(QStringLiteral("Authorization")), QStringLiteral("Basic bGFiMTpwdw=="));
    EXPECT_EQ(post.header(QStringLiteral("Accept")), QStringLiteral("*/*"));
    EXPECT_TRUE(post.header(QStringLiteral("Referer")).startsWith(QStringLiteral("https://")));
    EXPECT_EQ(post.header(QStringLiteral("Pragma")), QStringLiteral("no-cache"));
    EXPECT_FALSE(post.header(QStringLiteral("User-Agent")).isEmpty());
    // With neither header present, the body is sent without a 100-continue handshake and is not
    // chunked. Content-Length must therefore give the size of the compressed body, not that of the
    // text.
    EXPECT_TRUE(post.header(QStringLiteral("Expect")).isNull());
    EXPECT_TRUE(post.header(QStringLiteral("Transfer-Encoding")).isNull());
    EXPECT_EQ(post.header(QStringLiteral("Content-Length")), QString::number(post.body.size()));
    const int type = post.lines.indexOf(QStringLiteral("Content-Type: application/vortelan"));
    const int encoding = post.lines.indexOf(QStringLiteral("Content-Encoding: gzip"));
    // indexOf() gives -1 for a line that is not there, so these two checks prove presence as well
    // as order. A missing encoding line would compare -1 with a positive index and fail.
    EXPECT_GT(type, 0);
    EXPECT_GT(encoding, type);
    // The unpacked text is compared instead of the gzip bytes, since different compressors may
    // pack the same text differently.
    EXPECT_EQ(pythonGunzip(post.body), kText.toUtf8());
}

TEST_F(DataUploadTest, WithAKeyTheSignatureIsTheScriptPathEncipheredUnderIt)
{
    const QString key = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // Must be stored before save() is called, as the request of that call is expected to carry the
    // signature. TearDown() removes it.
    platform::openSettings()->setValue(QStringLiteral("5/Security/UploadSignatureKey"), key);
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(answers(QStringLiteral(R"({"/up": {"status": 201}})")))) << peer.error().toStdString();
    testsupport::MessageRecorder recorder;
    EXPECT_TRUE(save(peer.url(QStringLiteral("/up")), DataFileBase::Http));

    const QList<testsupport::PeerRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 1);
    const QString target = requests.first().target();
    const QString prefix = QStringLiteral("/up?Extension=.vtdat&AltName=s_raw&Signature=");
    ASSERT_TRUE(target.startsWith(prefix)) << target.toStdString();
    // The signature runs up to the next "&". The check after it proves that ScriptPath follows at
    // once, so the field sits between AltName and ScriptPath.
    const QString signature = target.mid(prefix.size()).section(QLatin1Char('&'), 0, 0);
    EXPECT_TRUE(target.mid(prefix.size() + signature.size()).startsWith(QStringLiteral("&ScriptPath=") + scriptPathItem()));
    const QString cipherFile = scene.path(QStringLiteral("signature.bin"));
    testsupport::writeFile(cipherFile, QByteArray::fromHex(signature.toLatin1()));
    // The expected text is the lowered path itself, without the percent-encoding it has in the
    // ScriptPath field. Deciphering with a separate implementation keeps the test from merely
    // agreeing with the program's own cipher.
    EXPECT_EQ(pythonDecipher(cipherFile, key), scene.path(QStringLiteral("s.vtx")).toLower().toLatin1());
    // The key is the service's secret: it is neither shown nor logged.
    for (const QString& text : recorder.texts())
        EXPECT_FALSE(text.contains(key)) << text.toStdString();
    EXPECT_FALSE(logText().contains(key));
}

TEST_F(DataUploadTest, OnlyTheSuccessStatusesSaveAndEachAttemptIsOneRequest)
{
    // The last column is the status text expected in the refusal message. It is empty for the
    // successes, where it is not read.
    const struct {
        int status;
        bool saved;
        const char* answered;
    } cases[] = {{200, true, ""},          {201, true, ""},
                 {202, true, ""},          {204, true, ""},
                 {302, false, "302 Found"}, {400, false, "400 Bad Request"},
                 {500, false, "500 Internal Server Error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        testsupport::HttpPeer peer;
        // The redirect points to a route that would answer 200. If it were followed, the save
        // would succeed and the case would fail, so this shows that a 302 counts as a refusal.
        const QString route = c.status == 302 ? QStringLiteral(R"({"/up": {"status": 302, "headers": [["Location", "/there"]]}, "/there": {"status": 200}})")
                                              : QStringLiteral(R"({"/up": {"status": %1}})").arg(c.status);
        ASSERT_TRUE(peer.start(answers(route))) << peer.error().toStdString();
        testsupport::MessageRecorder recorder;
        EXPECT_EQ(save(peer.url(QStringLiteral("/up")), DataFileBase::Http), c.saved);
        const QList<testsupport::PeerRequest> requests = peer.requests();
        // Each case has a peer of its own, so the count covers that case alone: one request for a
        // success, three for a refusal. The loop below checks that a retry sends the whole body
        // again.
        EXPECT_EQ(requests.size(), c.saved ? 1 : 3);
        for (const testsupport::PeerRequest& request : requests) {
            EXPECT_EQ(request.verb(), QStringLiteral("POST"));
            EXPECT_EQ(pythonGunzip(request.body), kText.toUtf8());
        }
        if (!c.saved) {
            // After the last attempt the status it got is named and the data are said not to be saved,
            // once; the data are then kept beside the script.
            EXPECT_EQ(countMessages(recorder, QStringLiteral("The server of '%1' did not take the data: it answered %2.")
                                                  .arg(peer.url(QStringLiteral("/up")), QLatin1String(c.answered))),
                      1)
                << recorder.texts().join(QLatin1Char('\n')).toStdString();
            // Named by the location the data were to reach, not by the local copy.
            EXPECT_EQ(countMessages(recorder, DataFileBase::unableToSaveText().arg(peer.url(QStringLiteral("/up")))), 1);
            EXPECT_EQ(testsupport::readFile(scene.path(fileName)), kText.toUtf8());
            // All cases share one script folder. Without the removal, a later refusal could find
            // this copy and pass without having written its own.
            QFile::remove(scene.path(fileName));
        }
    }
}

// Data that the server refused three times, and that no folder took as a local copy, are saved again
// at the script's end and at shutdown: only the local copy is tried again, the server is not, and
// that no copy could be made is said once.
TEST_F(DataUploadTest, DataRefusedByTheServerAreNotSentAgainWhenOnlyTheirCopyFailed)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(answers(QStringLiteral(R"({"/up": {"status": 500}})")))) << peer.error().toStdString();
    // Neither the script's folder (gone) nor the user's data folder (below a file) can be written.
    scene.setScriptPath(scene.path(QStringLiteral("gone/s.vtx")));
    // A plain file stands where a parent folder would be needed, so nothing can be created below
    // it. The script's folder is out of reach too, as setScriptPath() does not create "gone".
    const QString blocker = scene.path(QStringLiteral("blocker"));
    testsupport::writeFile(blocker, "not a folder");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker + QStringLiteral("/share")));
    testsupport::MessageRecorder recorder;
    {
        // The fixture's save() makes a new DataFile on each call. Here the same object has to be
        // saved twice, since what is tested is what it remembers of the first refusal.
        DataFile file(nullptr, false, QString(), false, false);
        ASSERT_TRUE(file.open(DataFileBase::Http, peer.url(QStringLiteral("/up")), QStringLiteral("s_raw")));
        file.append(QStringLiteral("date\tsubject\r\n"), false);
        file.append(QStringLiteral("030524\t7\r\n"), true);
        EXPECT_FALSE(file.save());
        EXPECT_FALSE(file.save());
    }
    qputenv("XDG_DATA_HOME", dataHome);
    // All three requests belong to the first save(). Had the second one gone to the server again
    // with its own three attempts, there would be six.
    EXPECT_EQ(peer.requests().size(), 3);
    int copyFailures = 0;
    for (const QString& text : recorder.texts())
        copyFailures += text.startsWith(QStringLiteral("The data could not be saved locally either:")) ? 1 : 0;
    EXPECT_EQ(copyFailures, 1);
}

// A server that takes the request and does not answer.
const char kSilentServer[] = R"({"/up": {"delay": 900}})";

// Waits (bounded) until the peer has had the request of that number (from 1).
void waitForUploadRequest(const testsupport::HttpPeer& peer, int number)
{
    // At most 3000 waits of 10 ms, about 30 s. Running out is not reported here; the callers
    // notice it by the request counts they check afterwards.
    for (int i = 0; i < 3000 && peer.requests().size() < number; ++i)
        QThread::msleep(10);
}

TEST_F(DataUploadTest, AServerSilentPastTheTransferLimitIsAFailedAttempt)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(answers(QString::fromLatin1(kSilentServer)))) << peer.error().toStdString();
    testsupport::MessageRecorder recorder;
    // Each attempt is let run until the request is there, then the test clock passes its 120 s.
    const platform::TestClockScope testClock;
    // save() blocks this thread until its attempts are over, so the clock has to be moved from
    // another one. Waiting for request 1, 2 and 3 in turn makes each jump fall into the attempt it
    // is meant to end.
    std::thread clockMover([&peer] {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            waitForUploadRequest(peer, attempt);
            // The clock counts in ticks, so seconds are multiplied by its frequency. 121 s is just
            // past the 120 s limit, and no real time of that length is spent.
            platform::advanceTestClock(121 * platform::clockFrequency());
        }
    });
    EXPECT_FALSE(save(peer.url(QStringLiteral("/up")), DataFileBase::Http));
    clockMover.join();
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(peer.requests().size(), 3);
    EXPECT_EQ(countMessages(recorder, DataFileBase::unableToSaveText().arg(peer.url(QStringLiteral("/up")))), 1);
    EXPECT_EQ(countMessages(recorder, QStringLiteral("The data were saved locally to '%1'.").arg(scene.path(fileName))), 1)
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(scene.path(fileName)), kText.toUtf8());
}

// The server took the data and said so: an answer that then comes a byte at a time, or never ends,
// is not waited for, and the one request saved the file.
TEST_F(DataUploadTest, ASuccessStatusSavesWhateverTheAnswerSendsAfterIt)
{
    // The first answer has an end but comes slowly, the second has none. Both start with status
    // 200, which alone must decide the result.
    for (const char* routes :
         {R"({"/up": {"status": 200, "body": "accepted, and then some more words that come slowly", "trickle": [1, 0.2]}})",
          R"({"/up": {"status": 200, "endless": 1048576}})"}) {
        SCOPED_TRACE(routes);
        testsupport::HttpPeer peer;
        ASSERT_TRUE(peer.start(answers(QString::fromLatin1(routes)))) << peer.error().toStdString();
        testsupport::MessageRecorder recorder;
        EXPECT_TRUE(save(peer.url(QStringLiteral("/up")), DataFileBase::Http)) << recorder.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(attempts, 1);
        ASSERT_EQ(peer.requests().size(), 1);
        EXPECT_EQ(pythonGunzip(peer.requests().first().body), kText.toUtf8());
        // A local copy is made only when the upload fails, so after a success there must be none
        // beside the script.
        EXPECT_FALSE(QFileInfo::exists(scene.path(fileName)));
    }
}

TEST_F(DataUploadTest, AnUploadEndedByItsCancelFlagKeepsTheLocalCopyAndSaysWhereItIs)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(answers(QString::fromLatin1(kSilentServer)))) << peer.error().toStdString();
    testsupport::MessageRecorder recorder;
    const platform::CancelFlag flag = platform::makeCancelFlag();
    // The flag is set for the calling thread, which is also the one that runs save(). The
    // canceller holds its own copy of the flag and only stores to it.
    platform::setThreadCancelFlag(flag);
    std::thread canceller([&peer, flag] {
        // The flag comes while the transfer waits for the server's answer.
        waitForUploadRequest(peer, 1);
        flag->store(true);
    });
    const bool saved = save(peer.url(QStringLiteral("/up")), DataFileBase::Http);
    canceller.join();
    // Later tests may run on this same thread. A flag left set to true could cancel their uploads
    // as well.
    platform::setThreadCancelFlag(nullptr);

    EXPECT_FALSE(saved);
    // A cancelled upload is not retried, unlike a failed one, which takes three attempts.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(peer.requests().size(), 1);
    const QString copy = scene.path(fileName);
    EXPECT_EQ(testsupport::readFile(copy), kText.toUtf8());
    EXPECT_EQ(countMessages(recorder, QStringLiteral("The data were saved locally to '%1'.").arg(copy)), 1)
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    const QString log = logText();
    // The cancel line names the bare file name, while the line about the written copy gives its
    // full path.
    EXPECT_TRUE(log.contains(QStringLiteral("Upload of DataFile='%1' cancelled.").arg(fileName))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Wrote DataFile='%1'.").arg(copy))) << log.toStdString();
}

TEST_F(DataUploadTest, HttpsTrustsOnlyACertificateThatChainsToAKnownAuthority)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(answers(QStringLiteral(R"({"/up": {"status": 200}})")), true)) << peer.error().toStdString();
    {
        testsupport::MessageRecorder recorder;
        // The peer's certificate is not yet known here. All three attempts fail before a request
        // is sent, so the peer's list stays empty although attempts is 3.
        EXPECT_FALSE(save(peer.url(QStringLiteral("/up")), DataFileBase::Https));
        EXPECT_EQ(attempts, 3);
        EXPECT_EQ(countMessages(recorder, QStringLiteral("The data were not sent to '%1': the server's certificate is not trusted.")
                                              .arg(peer.url(QStringLiteral("/up")))),
                  1)
            << recorder.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(peer.requests().isEmpty());
        QFile::remove(scene.path(fileName));
    }
    platform::NetOptions options;
    // The peer's own certificate is made the known authority. The same running peer then accepts
    // the upload, and its one request shows that the earlier attempts had left none.
    options.caBundle = peer.certificate();
    platform::setNetOptions(options);
    EXPECT_TRUE(save(peer.url(QStringLiteral("/up")), DataFileBase::Https));
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(pythonGunzip(peer.requests().first().body), kText.toUtf8());
}

TEST_F(DataUploadTest, FtpStoresTheFileInTheLocationsFolder)
{
    testsupport::FtpPeer peer;
    // Where the FTP server cannot be started, the test is skipped with the peer's reason and does
    // not count as a failure.
    if (!peer.start(false, true))
        GTEST_SKIP() << peer.error().toStdString();
    QDir(peer.root()).mkpath(QStringLiteral("upload"));
    // vsftpd here takes anonymous clients only.
    scene.data->userId.clear();
    scene.data->password.clear();
    testsupport::MessageRecorder recorder;
    EXPECT_TRUE(save(peer.url(QStringLiteral("/upload/")), DataFileBase::Ftp));
    // The location names only a folder, so the stored name is built from the alternative name, the
    // script's start time and the extension. The fixed start in DataScript makes it predictable:
    // s_raw.2024-03-05-14-07-09-042.vtdat.
    EXPECT_EQ(fileName, QStringLiteral("s_raw.%1.vtdat").arg(DataScript::timeStamp()));
    EXPECT_EQ(testsupport::readFile(peer.root() + QStringLiteral("/upload/") + fileName), kText.toUtf8());
    EXPECT_TRUE(recorder.textsOfType(vortelan::DiagnosticMessage::ExecutionError).isEmpty())
        << recorder.texts().join(QLatin1Char('\n')).toStdString();

    // A folder the server does not have: its reply says so, and the data stay here.
    testsupport::MessageRecorder missing;
    EXPECT_FALSE(save(peer.url(QStringLiteral("/nowhere/")), DataFileBase::Ftp));
    // At least one, not exactly one, because the number of times the reply is reported is left
    // open. The final "unable to save" message below must still come once.
    EXPECT_GE(missing.texts().filter(QStringLiteral("Internet error 550: ")).size(), 1)
        << missing.texts().join(QLatin1Char('\n')).toStdString();
    // For a folder location the message names the folder with the file name added, where the HTTP
    // tests expect the URL alone.
    EXPECT_EQ(countMessages(missing, DataFileBase::unableToSaveText().arg(peer.url(QStringLiteral("/nowhere/")) + fileName)), 1)
        << missing.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::readFile(scene.path(fileName)), kText.toUtf8());
}

} // namespace

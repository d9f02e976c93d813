// The network through the real binary: a data file at a web or ftp location reaches the loopback
// server at the end of the run (retried, or kept locally when it cannot), and a TCP/IP listener takes
// its trials' responses from a loopback client.
#include "support/ProgramProcess.h"
#include "support/BinaryRunTest.h"
#include "support/GroupProcess.h"
#include "support/peers/FtpPeer.h"
#include "support/peers/HttpPeer.h"
#include "support/Tmpfs.h"

#include "runtime/base/VTCrypt_win.h"

#include "platform/graphics/XvfbServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kNetPassword[] = "S3cr3t-pw";

using NetOutcome = testsupport::RunOutcome;

class NetEndToEndTest : public testsupport::BinaryRunTest
{
protected:
    void SetUp() override
    {
        BinaryRunTest::SetUp();
        testsupport::bypassProxiesForLoopback();
    }

    void write(const QString& name, const QString& text) const { BinaryRunTest::write(name, text.toUtf8()); }

    NetOutcome run(const QString& script, const QString& mode, const QStringList& extra = {})
    {
        return runHere({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
                        QStringLiteral("-m"), mode},
                       extra);
    }

    // The script in the run's folder run as subject 1 of group 1, by the responder ("monkey") or by
    // nobody ("human"); true once the program started.
    bool startRun(QProcess& process, const QString& script, const QString& mode, const QProcessEnvironment& env) const
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(VORTELAN_BINARY), {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                                       QStringLiteral("1"), QStringLiteral("-m"), mode});
        return process.waitForStarted(10000);
    }

    // The ftp peer taking anonymous uploads into its folder "upload"; false when vsftpd cannot run here.
    static bool startUploadFtp(testsupport::FtpPeer& ftp)
    {
        if (!ftp.start(false, true))
            return false;
        QDir(ftp.root()).mkpath(QStringLiteral("upload"));
        return true;
    }

    // The up.vtx of the upload cases: three trials the responder answers, the data going to location.
    void writeUploadScript(const QString& location)
    {
        write(QStringLiteral("up.vtx"),
              QStringLiteral("<data>\n/file = \"%1\"\n/userid = \"lab1\"\n/password = \"%2\"\n</data>\n"
                             "<trial t>\n/validresponse = (57)\n</trial>\n"
                             "<block b>\n/trials = [1-3 = t]\n</block>\n")
                  .arg(location, QLatin1String(kNetPassword)));
    }

    // Files of the run's folder (the script aside) that hold a data file's name pattern.
    QStringList localCopies() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("up_raw*.vtdat")}, QDir::Files);
    }

    // No file below the run's folders but the script holds the password.
    void expectPasswordNowhere(const NetOutcome& outcome)
    {
        EXPECT_FALSE(outcome.err.contains(QLatin1String(kNetPassword)));
        EXPECT_FALSE(log().isEmpty());
        for (const QString& root : {dir.path(), xdg.path()}) {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith(QLatin1String("up.vtx")))
                    continue;
                EXPECT_FALSE(testsupport::readFile(path).contains(kNetPassword)) << path.toStdString();
            }
        }
    }
};

QJsonObject netRoutes(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The three records of the responder's run, as a data file holds them.
void expectThreeRecords(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    // A header, three records, and the empty piece after the last CR LF.
    ASSERT_EQ(lines.size(), 5) << bytes.constData();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
}

// The log of one run names where its data file's data are once, in its "Data file:" line, before
// the run's end line.
void expectDataFileLoggedOnceBefore(const QString& log, const QString& where, const QString& endLine)
{
    const QStringList lines = log.split(QLatin1Char('\n'));
    QList<int> named;
    int end = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(QLatin1String("\tData file: ")))
            named << i;
        if (lines.at(i).trimmed().endsWith(QLatin1Char('\t') + endLine))
            end = i;
    }
    ASSERT_EQ(named.size(), 1) << log.toStdString();
    EXPECT_TRUE(lines.at(named.first()).trimmed().endsWith(QStringLiteral("\tData file: ") + where)) << log.toStdString();
    ASSERT_GE(end, 0) << log.toStdString();
    EXPECT_LT(named.first(), end) << log.toStdString();
}

QByteArray netGunzip(const QByteArray& body)
{
    QProcess python;
    python.start(testsupport::pythonProgram(), {QStringLiteral("-c"),
                                             QStringLiteral("import gzip, sys\nsys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))")});
    python.waitForStarted(10000);
    python.write(body);
    python.closeWriteChannel();
    python.waitForFinished(30000);
    return python.readAllStandardOutput();
}

} // namespace

class DataUploadEndToEndRunSerial : public NetEndToEndTest
{
};

TEST_F(DataUploadEndToEndRunSerial, TwoFailedAttemptsAreRetriedFiveSecondsApartAndTheThirdSaves)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(netRoutes(R"({"/up": [{"status": 500}, {"status": 500}, {"status": 200}]})")))
        << peer.error().toStdString();
    writeUploadScript(peer.url(QStringLiteral("/up")));
    const NetOutcome outcome = run(QStringLiteral("up.vtx"), QStringLiteral("monkey"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Script completed successfully."))) << log().toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("The user name and password for '%1' are sent unencrypted.")
                                         .arg(peer.url(QStringLiteral("/up")))))
        << outcome.err.toStdString();
    EXPECT_TRUE(localCopies().isEmpty()) << localCopies().join(QLatin1Char(' ')).toStdString();

    const QList<testsupport::PeerRequest> posts = peer.requests();
    ASSERT_EQ(posts.size(), 3);
    for (int i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i].verb(), QStringLiteral("POST"));
        expectThreeRecords(netGunzip(posts[i].body));
        if (i > 0) {
            const double apart = posts[i].timeMs - posts[i - 1].timeMs;
            EXPECT_GE(apart, 5000.0);
            EXPECT_LE(apart, 6500.0);
        }
    }
    EXPECT_EQ(netGunzip(posts[0].body), netGunzip(posts[2].body));
    expectDataFileLoggedOnceBefore(log(), peer.url(QStringLiteral("/up")), QStringLiteral("Script completed successfully."));
    expectPasswordNowhere(outcome);
}

// A server that takes the data and says 200 at once, then sends its answer's body a byte a second:
// the status decides, so the data are sent once, no copy is left and the run completes.
TEST_F(NetEndToEndTest, ASuccessStatusSavesTheDataHoweverSlowlyTheAnswerFollows)
{
    testsupport::HttpPeer peer;
    const QByteArray routes =
        QByteArray(R"({"/up": {"status": 200, "body": "%1", "trickle": [1, 1]}})").replace("%1", QByteArray(200, 'x'));
    ASSERT_TRUE(peer.start(netRoutes(routes.constData()))) << peer.error().toStdString();
    writeUploadScript(peer.url(QStringLiteral("/up")));
    const NetOutcome outcome = run(QStringLiteral("up.vtx"), QStringLiteral("monkey"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Script completed successfully."))) << log().toStdString();
    const QList<testsupport::PeerRequest> posts = peer.requests();
    ASSERT_EQ(posts.size(), 1);
    expectThreeRecords(netGunzip(posts.first().body));
    EXPECT_TRUE(localCopies().isEmpty()) << localCopies().join(QLatin1Char(' ')).toStdString();
    expectDataFileLoggedOnceBefore(log(), peer.url(QStringLiteral("/up")), QStringLiteral("Script completed successfully."));
}

TEST_F(NetEndToEndTest, AnUploadThatNeverSucceedsIsKeptLocallyAndFailsTheRun)
{
    // The last attempt says why it failed: the status the server gave, or that its certificate is not trusted.
    struct Case {
        const char* name;
        const char* routes;
        bool tls;
        const char* reason;
    } const cases[] = {{"status 500", R"({"/up": {"status": 500}})", false, "it answered 500 Internal Server Error."},
                       {"status 302", R"({"/up": {"status": 302, "headers": [["Location", "/elsewhere"]]}})", false,
                        "it answered 302 Found."},
                       {"self-signed https", R"({"/up": {"status": 500}})", true, "the server's certificate is not trusted."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& copy : localCopies())
            QFile::remove(dir.filePath(copy));
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        testsupport::HttpPeer peer;
        ASSERT_TRUE(peer.start(netRoutes(c.routes), c.tls)) << peer.error().toStdString();
        writeUploadScript(peer.url(QStringLiteral("/up")));
        const NetOutcome outcome = run(QStringLiteral("up.vtx"), QStringLiteral("monkey"));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_EQ(peer.requests().size(), c.tls ? 0 : 3);
        // Named by the location it was to reach, not by the local copy's name.
        EXPECT_TRUE(outcome.err.contains(QRegularExpression(QStringLiteral("Vortelan was unable to save the data to:\\s+")
                                                            + QRegularExpression::escape(peer.url(QStringLiteral("/up")))
                                                            + QStringLiteral("\\."))))
            << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(QLatin1String(c.reason)), 1) << outcome.err.toStdString();
        // Logged at each attempt, and with the message of the last.
        EXPECT_EQ(log().count(QLatin1String(c.reason)), 4) << log().toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("System error"))) << outcome.err.toStdString();
        EXPECT_TRUE(log().contains(QStringLiteral("Script failed!"))) << log().toStdString();
        const QStringList copies = localCopies();
        ASSERT_EQ(copies.size(), 1) << outcome.err.toStdString();
        EXPECT_TRUE(QRegExp(QStringLiteral("up_raw\\.\\d{4}(-\\d\\d){5}-\\d{3}\\.vtdat")).exactMatch(copies.first()))
            << copies.first().toStdString();
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("The data were saved locally to '%1'.")
                                             .arg(dir.filePath(copies.first()))))
            << outcome.err.toStdString();
        expectThreeRecords(testsupport::readFile(dir.filePath(copies.first())));
        // The data are in the copy, not at the location: the log says so once, before the run's end,
        // and a save tried again as the program ends says nothing more.
        expectDataFileLoggedOnceBefore(log(), dir.filePath(copies.first()), QStringLiteral("Script failed!"));
        expectPasswordNowhere(outcome);
    }
}

// A data element at a web location that refuses everything, with its audit file: the audit file is
// sent too, though the data file's upload failed, and each leaves a local copy that a message names.
TEST_F(NetEndToEndTest, AnAuditFileIsSentAndCopiedAlsoWhenTheDataUploadFails)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(netRoutes(R"({"/up": {"status": 403}})"))) << peer.error().toStdString();
    write(QStringLiteral("up.vtx"), QStringLiteral("<data>\n/file = \"%1\"\n/userid = \"lab1\"\n/password = \"%2\"\n/audit = true\n</data>\n"
                                                   "<trial t>\n/validresponse = (57)\n</trial>\n"
                                                   "<block b>\n/trials = [1-3 = t]\n</block>\n")
                                        .arg(peer.url(QStringLiteral("/up")), QLatin1String(kNetPassword)));
    const NetOutcome outcome = run(QStringLiteral("up.vtx"), QStringLiteral("monkey"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_EQ(peer.requests().size(), 6);
    EXPECT_EQ(outcome.err.count(QStringLiteral("it answered 403 Forbidden.")), 2) << outcome.err.toStdString();
    QStringList named;
    for (const QString& line : outcome.err.split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QStringLiteral("The data were saved locally to '"));
        if (at >= 0)
            named << line.mid(at + 32).section(QLatin1Char('\''), 0, 0);
    }
    ASSERT_EQ(named.size(), 2) << outcome.err.toStdString();
    EXPECT_NE(named.at(0), named.at(1));
    for (const QString& copy : named)
        EXPECT_FALSE(testsupport::readFile(copy).isEmpty()) << copy.toStdString();
}

TEST_F(NetEndToEndTest, ASignalDuringAHangingUploadEndsItAndTheDataStayOnDisk)
{
    // A server that takes the request and never answers; the run is stopped once the request is there.
    // (An answer whose status has come is not waited for: the status decides the upload.)
    const char* const silent = R"({"/up": {"delay": 900}})";
    struct Case {
        const char* name;
        const char* routes;
        int signalCount;
        bool human = false;
    } const cases[] = {{"one signal: the transfer is cancelled", silent, 1},
                       {"two signals: the program ends at once", silent, 2},
                       // The workbench that a failed run of the human mode opens is not for a run
                       // that a signal ended: the program ends instead of staying on.
                       {"one signal in the human mode", silent, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& copy : localCopies())
            QFile::remove(dir.filePath(copy));
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        testsupport::HttpPeer peer;
        ASSERT_TRUE(peer.start(netRoutes(c.routes))) << peer.error().toStdString();
        writeUploadScript(peer.url(QStringLiteral("/up")));
        if (c.human) {
            const QString script = dir.filePath(QStringLiteral("up.vtx"));
            testsupport::writeFile(script, testsupport::readFile(script).replace("/validresponse = (57)\n",
                                                                                 "/validresponse = (57)\n/timeout = 100\n"));
        }
        testsupport::GroupProcess process;
        ASSERT_TRUE(startRun(process, QStringLiteral("up.vtx"), QLatin1String(c.human ? "human" : "monkey"),
                             c.human ? environment({}, {QStringLiteral("VORTELAN_NONINTERACTIVE")}) : environment()));
        for (int i = 0; i < 2400 && peer.requests().isEmpty() && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_EQ(peer.requests().size(), 1) << "the upload did not begin";
        // Before the first attempt the data are on disk already.
        ASSERT_EQ(localCopies().size(), 1);
        for (int i = 0; i < c.signalCount; ++i)
            ASSERT_TRUE(process.signalChild(SIGTERM));
        // Without the cancellation the first signal waits for three stalls of two minutes.
        ASSERT_TRUE(process.waitForFinished(90000)) << "the run did not end after the signal";
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const QStringList copies = localCopies();
        ASSERT_EQ(copies.size(), 1) << err.toStdString();
        expectThreeRecords(testsupport::readFile(dir.filePath(copies.first())));
        EXPECT_EQ(peer.requests().size(), 1);
        // Two signals sent together may reach the program as one (a pending signal is not queued
        // twice); either way the data are on disk.
        if (c.signalCount == 2)
            continue;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("The data were saved locally to '%1'.").arg(dir.filePath(copies.first()))))
            << err.toStdString();
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Signal 15 received: the run ends as on Ctrl+Q."))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Upload of DataFile='%1' cancelled.").arg(copies.first())))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Wrote DataFile='%1'.").arg(dir.filePath(copies.first()))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Script failed!"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Script completed successfully."))) << text.toStdString();
        expectPasswordNowhere(testsupport::RunOutcome{process.exitCode(), err});
    }
}

// A stop signal during the trials ends the run as Ctrl+Q does, and the data it recorded reach their
// location as a quit's would: the upload is the end the signal asked for, not cut by it.
TEST_F(NetEndToEndTest, ASignalDuringTheTrialsEndsTheRunAsAQuitAndItsDataAreUploaded)
{
    const QByteArray trials = "<text prompt>\n/items = (\"wait\")\n</text>\n"
                              "<trial waiting>\n/stimulustimes = [0 = prompt]\n/validresponse = (\" \")\n"
                              "/timeout = 100000\n</trial>\n<block b>\n/trials = [1-3 = waiting]\n</block>\n";
    testsupport::HttpPeer http;
    ASSERT_TRUE(http.start(netRoutes(R"({"/up": {"status": 200}})"))) << http.error().toStdString();
    testsupport::FtpPeer ftp;
    const bool withFtp = startUploadFtp(ftp);
    struct Case {
        const char* name;
        QString location;
        int signal;
    };
    QList<Case> cases = {{"http, SIGTERM", http.url(QStringLiteral("/up")), SIGTERM},
                         {"http, SIGINT", http.url(QStringLiteral("/up")), SIGINT}};
    // vsftpd here takes anonymous clients only, so its script names no account.
    if (withFtp)
        cases.append({"ftp, SIGTERM", ftp.url(QStringLiteral("/upload/")), SIGTERM});
    for (const Case& c : qAsConst(cases)) {
        SCOPED_TRACE(c.name);
        const bool toFtp = c.location.startsWith(QLatin1String("ftp:"));
        const int uploadsBefore = toFtp ? 0 : http.requests().size();
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        const QString account = toFtp ? QString() : QStringLiteral("/userid = \"lab1\"\n/password = \"%1\"\n").arg(QLatin1String(kNetPassword));
        write(QStringLiteral("up.vtx"), QStringLiteral("<data>\n/file = \"%1\"\n%2</data>\n").arg(c.location, account)
                                            + QString::fromUtf8(trials));
        testsupport::ProgramProcess process;
        // Nobody answers: the first trial waits until the signal.
        ASSERT_TRUE(startRun(process, QStringLiteral("up.vtx"), QStringLiteral("human"), environment()));
        for (int i = 0; i < 2400 && !log().contains(QLatin1String("Key times:")) && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_TRUE(log().contains(QLatin1String("Key times:"))) << "the trials never began";
        ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0);
        const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        // The interrupted trial is the one record, uploaded once; no local copy is left.
        QByteArray uploaded;
        if (toFtp) {
            const QStringList stored = QDir(ftp.root() + QStringLiteral("/upload")).entryList(QDir::Files);
            ASSERT_EQ(stored.size(), 1) << err.toStdString();
            uploaded = testsupport::readFile(ftp.root() + QStringLiteral("/upload/") + stored.first());
        } else {
            const QList<testsupport::PeerRequest> posts = http.requests();
            ASSERT_EQ(posts.size(), uploadsBefore + 1) << err.toStdString();
            uploaded = netGunzip(posts.last().body);
        }
        EXPECT_EQ(uploaded.split('\n').size(), 3) << uploaded.constData();
        EXPECT_TRUE(localCopies().isEmpty()) << localCopies().join(QLatin1Char(' ')).toStdString();
        const QString text = log();
        EXPECT_TRUE(text.contains(QStringLiteral("Signal %1 received: the run ends as on Ctrl+Q.").arg(c.signal)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Script had Experiment Quit."))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("cancelled."))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Script completed successfully."))) << text.toStdString();
    }
}

// A web location uploads under an account: without one, the script's load says so before a trial
// runs, whether the location is the data file's or a survey's.
TEST_F(NetEndToEndTest, AWebLocationWithoutAnAccountStopsTheRunBeforeItsFirstTrial)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(netRoutes(R"({"/up": {"status": 200}})"))) << peer.error().toStdString();
    const QString location = peer.url(QStringLiteral("/up"));
    const QString trials = QStringLiteral("<trial t>\n/validresponse = (57)\n</trial>\n"
                                          "<block b>\n/trials = [1-3 = t]\n</block>\n");
    const QString survey = QStringLiteral("<textbox q1> /caption = \"Name\" </textbox>\n"
                                          "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                                          "<survey s> /pages = [1 = p1] /file = \"%1\" </survey>\n"
                                          "<expt> /blocks = [1 = b; 2 = s] </expt>\n")
                               .arg(location);
    struct Case {
        const char* name;
        QString script;
    } const cases[] = {
        {"data file", QStringLiteral("<data>\n/file = \"%1\"\n</data>\n").arg(location) + trials},
        // An account in the address is no /userid: nothing is sent, so nothing is sent unencrypted.
        {"data file with an account in its address",
         QStringLiteral("<data>\n/file = \"%1\"\n</data>\n").arg(QString(location).replace(QStringLiteral("http://"), QStringLiteral("http://lab1:%1@").arg(QLatin1String(kNetPassword))))
             + trials},
        {"survey file", trials + survey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        write(QStringLiteral("up.vtx"), c.script);
        const NetOutcome outcome = run(QStringLiteral("up.vtx"), QStringLiteral("monkey"));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count(QStringLiteral("Must specify /userid for data location '%1'.").arg(location)), 1)
            << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("are sent unencrypted"))) << outcome.err.toStdString();
        EXPECT_FALSE(log().contains(QStringLiteral("are sent unencrypted"))) << log().toStdString();
        EXPECT_TRUE(peer.requests().isEmpty());
        // No trial ran: no record anywhere, no copy of one.
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.vtdat")}, QDir::Files).isEmpty());
    }
}

// An enciphered data file ends with the NUL that proves its password at every moment of the run, so
// that a run killed during its trials leaves a file that its password opens, with every record it
// completed: the working copy of a web location and a local file alike.
TEST_F(NetEndToEndTest, AKilledRunsEncipheredDataFileOpensWithItsPassword)
{
    testsupport::HttpPeer http;
    ASSERT_TRUE(http.start(netRoutes(R"({"/refuse": {"status": 500}})"))) << http.error().toStdString();
    struct Case {
        const char* name;
        QString data;
    } const cases[] = {
        {"web location", QStringLiteral("/file = \"%1\"\n/userid = \"lab1\"\n").arg(http.url(QStringLiteral("/refuse")))},
        {"local file", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("up*.vtdatc")}, QDir::Files))
            QFile::remove(dir.filePath(name));
        write(QStringLiteral("up.vtx"),
              QStringLiteral("<data>\n%1/encrypt = true(\"key9\")\n/columns = (trialnum, response)\n</data>\n"
                             "<monkey>\n/latencydistribution = constant(20)\n</monkey>\n"
                             "<trial t>\n/validresponse = (57)\n/posttrialpause = 40\n</trial>\n"
                             "<block b>\n/trials = [1-400 = t]\n</block>\n")
                  .arg(c.data));
        testsupport::ProgramProcess process;
        ASSERT_TRUE(startRun(process, QStringLiteral("up.vtx"), QStringLiteral("monkey"), environment()));
        const auto file = [this]() -> QString {
            const QStringList files = QDir(dir.path()).entryList({QStringLiteral("up*.vtdatc")}, QDir::Files);
            return files.size() == 1 ? dir.filePath(files.first()) : QString();
        };
        // The header (18 bytes) and a few records are in the file.
        for (int i = 0; i < 1200 && (file().isEmpty() || QFileInfo(file()).size() < 60); ++i)
            QThread::msleep(50);
        ASSERT_FALSE(file().isEmpty()) << "no enciphered file";
        ASSERT_GE(QFileInfo(file()).size(), 60);
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(testsupport::kRunTimeoutMs));

        QString text;
        vortelan::ScriptReadFailure failure;
        ASSERT_TRUE(vortelan::readScriptText(text, file(), QStringLiteral("key9"), QString(), QString(), failure))
            << failure.text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String("\r\n")));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        lines.removeLast();
        ASSERT_GE(lines.size(), 4) << text.toStdString();
        EXPECT_EQ(lines.first(), QStringLiteral("trialnum\tresponse"));
        for (int i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines.at(i), QStringLiteral("%1\t57").arg(i));
        // The wrong password is still told apart.
        EXPECT_FALSE(vortelan::readScriptText(text, file(), QStringLiteral("key8"), QString(), QString(), failure));
    }
}

// A survey run twice in one run saves its web file twice: each upload is the whole file with its
// header once, and when the uploads are refused one local copy holds it all.
TEST_F(NetEndToEndTest, ASurveyFileSavedTwiceHoldsItsHeaderOnceAndLeavesOneCopy)
{
    testsupport::HttpPeer http;
    ASSERT_TRUE(http.start(netRoutes(R"({"/take": {"status": 200}, "/refuse": {"status": 500}})")))
        << http.error().toStdString();
    struct Case {
        const char* route;
        int posts;
    } const cases[] = {{"/take", 2}, {"/refuse", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        const int before = http.requests().size();
        write(QStringLiteral("up.vtx"), QStringLiteral("<data>\n/userid = \"lab1\"\n</data>\n"
                                                       "<textbox q1> /caption = \"Name\" </textbox>\n"
                                                       "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                                                       "<survey mysurvey> /pages = [1 = p1] /file = \"%1\" </survey>\n"
                                                       "<expt> /blocks = [1-2 = mysurvey] </expt>\n")
                                            .arg(http.url(QLatin1String(c.route))));
        const NetOutcome outcome = run(QStringLiteral("up.vtx"), QStringLiteral("monkey"));
        const QList<testsupport::PeerRequest> posts = http.requests().mid(before);
        ASSERT_EQ(posts.size(), c.posts) << outcome.err.toStdString();
        const auto expectOneHeader = [](const QByteArray& bytes, int records) {
            const QList<QByteArray> lines = bytes.split('\n');
            ASSERT_EQ(lines.size(), records + 2) << bytes.constData();
            EXPECT_TRUE(lines.first().startsWith("date\ttime\t")) << bytes.constData();
            EXPECT_EQ(bytes.count("date\ttime\t"), 1) << bytes.constData();
        };
        expectOneHeader(netGunzip(posts.first().body), 1);
        expectOneHeader(netGunzip(posts.last().body), 2);
        const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("mysurvey_survey*")}, QDir::Files);
        if (c.posts == 2) {
            EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
            EXPECT_TRUE(copies.isEmpty()) << copies.join(QLatin1Char(' ')).toStdString();
            continue;
        }
        ASSERT_EQ(copies.size(), 1) << copies.join(QLatin1Char(' ')).toStdString();
        expectOneHeader(testsupport::readFile(dir.filePath(copies.first())), 2);
        for (const QString& copy : copies)
            QFile::remove(dir.filePath(copy));
    }
}

// A survey saved twice whose first save was refused, killed while its second save waits on the server:
// one copy is left, which holds both records.
TEST_F(NetEndToEndTest, ASurveyKilledDuringItsSecondSaveLeavesOneCopy)
{
    testsupport::HttpPeer http;
    ASSERT_TRUE(http.start(netRoutes(R"({"/hang": [{"status": 500}, {"status": 500}, {"status": 500}, {"delay": 900}]})")))
        << http.error().toStdString();
    write(QStringLiteral("up.vtx"), QStringLiteral("<data>\n/userid = \"lab1\"\n</data>\n"
                                                   "<textbox q1> /caption = \"Name\" </textbox>\n"
                                                   "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                                                   "<survey mysurvey> /pages = [1 = p1] /file = \"%1\" </survey>\n"
                                                   "<expt> /blocks = [1-2 = mysurvey] </expt>\n")
                                        .arg(http.url(QStringLiteral("/hang"))));
    QProcess process;
    ASSERT_TRUE(startRun(process, QStringLiteral("up.vtx"), QStringLiteral("monkey"), environment()));
    for (int i = 0; i < 2400 && http.requests().size() < 4 && process.state() == QProcess::Running; ++i)
        process.waitForFinished(50);
    ASSERT_EQ(http.requests().size(), 4) << "the second save did not begin";
    process.kill();
    process.waitForFinished(30000);
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("mysurvey_survey*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << copies.join(QLatin1Char(' ')).toStdString();
    const QByteArray bytes = testsupport::readFile(dir.filePath(copies.first()));
    EXPECT_EQ(bytes.split('\n').size(), 4) << bytes.constData();
    EXPECT_EQ(bytes.count("date\ttime\t"), 1) << bytes.constData();
}

// A working copy that cannot be written where it should (a name longer than the file system takes,
// a full disk) goes on under a name that fits, or in the user's data folder: a killed run keeps its
// records there, and a refused upload ends in a local copy with all of them.
TEST_F(NetEndToEndTest, AWorkingCopyThatCannotBeWrittenWhereItShouldKeepsItsRecordsOnDisk)
{
    testsupport::HttpPeer http;
    ASSERT_TRUE(http.start(netRoutes(R"({"/refuse": {"status": 500}})"))) << http.error().toStdString();
    const QString userData = xdg.path() + QStringLiteral("/data/Vortelan/Data");
    const QString longName = QString(240, QLatin1Char('n'));
    QDir(dir.path()).mkpath(QStringLiteral("full"));
    struct Case {
        const char* name;
        QString script;   // relative to dir
        QString copyFolder;
        bool fullDisk;
    } const cases[] = {
        {"a name too long for the file system", longName + QStringLiteral(".vtx"), dir.path(), false},
        {"a full script folder", QStringLiteral("full/up.vtx"), userData, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        std::unique_ptr<testsupport::Tmpfs> tmpfs;
        if (c.fullDisk) {
            tmpfs = std::make_unique<testsupport::Tmpfs>(dir.filePath(QStringLiteral("full")), "size=64k");
            if (!tmpfs->mounted())
                GTEST_SKIP() << tmpfs->error().toStdString();
        }
        write(c.script, QStringLiteral("<data>\n/file = \"%1\"\n/userid = \"lab1\"\n/columns = (trialnum, response)\n</data>\n"
                                       "<monkey>\n/latencydistribution = constant(20)\n</monkey>\n"
                                       "<trial t>\n/validresponse = (57)\n/posttrialpause = 40\n</trial>\n"
                                       "<block b>\n/trials = [1-400 = t]\n</block>\n")
                            .arg(http.url(QStringLiteral("/refuse")))
                            .toUtf8());
        if (c.fullDisk) {
            // Not a byte more fits beside the script.
            QFile filler(dir.filePath(QStringLiteral("full/filler")));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
            }
            filler.close();
        }
        const auto copies = [&c] {
            return QDir(c.copyFolder).entryList({QStringLiteral("*.vtdat")}, QDir::Files);
        };
        const auto linesInCopy = [&] {
            const QStringList found = copies();
            return found.size() == 1 ? testsupport::readFile(QDir(c.copyFolder).filePath(found.first())).count("\r\n") : 0;
        };
        testsupport::ProgramProcess process;
        ASSERT_TRUE(startRun(process, dir.filePath(c.script), QStringLiteral("monkey"), environment()));
        for (int i = 0; i < 1200 && linesInCopy() < 4 && process.state() == QProcess::Running; ++i)
            QThread::msleep(50);
        ASSERT_GE(linesInCopy(), 4) << "no copy held three records: "
                                    << QString::fromUtf8(process.readAllStandardError()).toStdString();
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(testsupport::kRunTimeoutMs));
        const QStringList found = copies();
        ASSERT_EQ(found.size(), 1);
        EXPECT_LE(found.first().toUtf8().size(), 255);
        const QList<QHash<QString, QString>> rows = testsupport::readDataFile(QDir(c.copyFolder).filePath(found.first())).records;
        ASSERT_GE(rows.size(), 3);
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].value(QStringLiteral("trialnum")), QString::number(i + 1));
        if (c.fullDisk) {
            // The reason is said once, as it is.
            const QString text = log();
            EXPECT_EQ(text.count(QStringLiteral("Failed to write DataFile=")), 1) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Unknown error"))) << text.toStdString();
            tmpfs.reset();
        }
        for (const QString& name : found)
            QFile::remove(QDir(c.copyFolder).filePath(name));
    }
}

TEST_F(NetEndToEndTest, AnFtpLocationReceivesTheFile)
{
    testsupport::FtpPeer peer;
    if (!startUploadFtp(peer))
        GTEST_SKIP() << peer.error().toStdString();
    // vsftpd here takes anonymous clients only, so the script names no account.
    write(QStringLiteral("up.vtx"), QStringLiteral("<data>\n/file = \"%1\"\n</data>\n"
                                                   "<trial t>\n/validresponse = (57)\n</trial>\n"
                                                   "<block b>\n/trials = [1-3 = t]\n</block>\n")
                                        .arg(peer.url(QStringLiteral("/upload/"))));
    const NetOutcome outcome = run(QStringLiteral("up.vtx"), QStringLiteral("monkey"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QStringList stored = QDir(peer.root() + QStringLiteral("/upload")).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().startsWith(QStringLiteral("up_raw.")));
    expectThreeRecords(testsupport::readFile(peer.root() + QStringLiteral("/upload/") + stored.first()));
    EXPECT_TRUE(localCopies().isEmpty());
}

// An FTP server that refuses the login with a reply quoting the account (user name and a one-letter
// password): neither the console nor the log shows the reply's text, the user name, or a password
// "masked" inside other words; the status code and a text of our own say what happened. Both for a data
// upload (refused at each of its three tries) and for a script read from the server.
TEST_F(NetEndToEndTest, ARefusedFtpLoginIsToldByItsCodeNeverByTheServersText)
{
    testsupport::FtpPeer peer;
    ASSERT_TRUE(peer.startRefusingLogins()) << peer.error().toStdString();
    write(QStringLiteral("up.vtx"), QStringLiteral("<data>\n/file = \"%1\"\n/userid = \"ftplab\"\n/password = \"o\"\n</data>\n"
                                                   "<trial t>\n/validresponse = (57)\n</trial>\n"
                                                   "<block b>\n/trials = [1-2 = t]\n</block>\n")
                                        .arg(peer.url(QStringLiteral("/upload/"))));
    const QString remoteScript = QStringLiteral("ftp://ftplab:o@127.0.0.1:%1/x.vtx").arg(peer.port());
    for (const QString& script : {QStringLiteral("up.vtx"), remoteScript}) {
        SCOPED_TRACE(script.toStdString());
        QFile::remove(xdg.path() + QStringLiteral("/data/Vortelan/Logs/Vortelan.log"));
        const NetOutcome outcome = run(script, QStringLiteral("monkey"));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("530: The server refused the login."))) << outcome.err.toStdString();
        if (script == QLatin1String("up.vtx")) {
            // Each try is logged; only the last one's reason reaches the console, once.
            EXPECT_EQ(outcome.err.count(QStringLiteral("Internet error 530: The server refused the login.")), 1)
                << outcome.err.toStdString();
            EXPECT_EQ(log().count(QStringLiteral("Internet error 530: The server refused the login.")), 3) << log().toStdString();
            EXPECT_FALSE(outcome.err.contains(QStringLiteral("System error"))) << outcome.err.toStdString();
        }
        for (const QString& text : {outcome.err, log()}) {
            for (const char* leak : {"ftplab", "Login incorrect", "with password", "****"})
                EXPECT_FALSE(text.contains(QLatin1String(leak))) << leak << "\n" << text.toStdString();
        }
    }
}

// Every record of a data file that goes to a web or ftp location is on this computer's disk as soon as
// it is written, in the copy that a failed upload leaves: a process killed during the trials, or ended
// by three signals, keeps every record it completed there; an upload that succeeds removes that copy.
TEST_F(NetEndToEndTest, TheRecordsOfAWebDataFileAreOnDiskAsTheyComeUntilTheUploadSucceeded)
{
    testsupport::HttpPeer http;
    ASSERT_TRUE(http.start(netRoutes(R"({"/take": {"status": 200}, "/refuse": {"status": 500}})")))
        << http.error().toStdString();
    testsupport::FtpPeer ftp;
    const bool withFtp = startUploadFtp(ftp);
    struct Case {
        const char* name;
        QString location;
        int trials;
        QList<int> signalsSent; // none: the run ends by itself
    };
    QList<Case> cases = {{"http, killed during the trials", http.url(QStringLiteral("/take")), 400, {SIGKILL}},
                         {"http, three signals during the trials", http.url(QStringLiteral("/refuse")), 400,
                          {SIGTERM, SIGTERM, SIGTERM}},
                         {"http, uploaded", http.url(QStringLiteral("/take")), 3, {}}};
    if (withFtp)
        cases.append({"ftp, killed during the trials", ftp.url(QStringLiteral("/upload/")), 400, {SIGKILL}});
    for (const Case& c : qAsConst(cases)) {
        SCOPED_TRACE(c.name);
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("up_*.vtdat")}, QDir::Files))
            QFile::remove(dir.filePath(name));
        const int requestsBefore = http.requests().size();
        // vsftpd here takes anonymous clients only, so an ftp location goes without an account.
        const QString account = c.location.startsWith(QLatin1String("ftp:")) ? QString() : QStringLiteral("/userid = \"lab1\"\n");
        write(QStringLiteral("up.vtx"),
              QStringLiteral("<data>\n/file = \"%1\"\n%2/columns = (trialnum, response)\n</data>\n"
                             "<summarydata>\n/file = \"%1\"\n/columns = (values.x)\n</summarydata>\n"
                             "<values>\n/x = 7\n</values>\n<monkey>\n/latencydistribution = constant(20)\n</monkey>\n"
                             "<trial t>\n/validresponse = (57)\n/posttrialpause = 40\n</trial>\n"
                             "<block b>\n/trials = [1-%3 = t]\n</block>\n")
                  .arg(c.location, account)
                  .arg(c.trials));
        testsupport::ProgramProcess process;
        ASSERT_TRUE(startRun(process, QStringLiteral("up.vtx"), QStringLiteral("monkey"), environment()));
        const auto rawCopy = [this]() -> QString {
            const QStringList copies = localCopies();
            return copies.size() == 1 ? dir.filePath(copies.first()) : QString();
        };
        if (!c.signalsSent.isEmpty()) {
            // The program's own progress: the third record is in the copy.
            const auto linesInCopy = [&rawCopy] {
                const QString copy = rawCopy();
                return copy.isEmpty() ? 0 : testsupport::readFile(copy).count("\r\n");
            };
            for (int i = 0; i < 1200 && linesInCopy() < 4; ++i)
                QThread::msleep(50);
            ASSERT_GE(linesInCopy(), 4) << "no copy held three records";
            // A signal after the first may find the program ended already.
            const pid_t pid = pid_t(process.processId());
            for (const int signal : c.signalsSent) {
                ::kill(pid, signal);
                QThread::msleep(100);
            }
        }
        const QString hang = process.waitOrDescribeHang(testsupport::kRunTimeoutMs);
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(process.readAllStandardError());

        if (c.signalsSent.isEmpty()) {
            EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
            const QStringList left = QDir(dir.path()).entryList({QStringLiteral("up_*.vtdat")}, QDir::Files);
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
            const QList<testsupport::PeerRequest> posts = http.requests().mid(requestsBefore);
            ASSERT_EQ(posts.size(), 2) << err.toStdString();
            expectThreeRecords(netGunzip(posts[0].body));
            EXPECT_EQ(netGunzip(posts[1].body), QByteArray("values.x\r\n7\r\n"));
            continue;
        }
        // The records the run completed, whole and in order, and not one from beyond its end.
        if (c.signalsSent == QList<int>{SIGKILL}) {
            EXPECT_EQ(http.requests().size(), requestsBefore);
        }
        const QString copy = rawCopy();
        ASSERT_FALSE(copy.isEmpty()) << localCopies().join(QLatin1Char(' ')).toStdString() << err.toStdString();
        const QByteArray bytes = testsupport::readFile(copy);
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        const QList<QHash<QString, QString>> rows = testsupport::readDataFile(copy).records;
        EXPECT_GE(rows.size(), 3);
        EXPECT_LT(rows.size(), c.trials);
        // A signal records the trial it interrupted, without its answer.
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].value(QStringLiteral("trialnum")), QString::number(i + 1));
            if (i + 1 < rows.size()) {
                EXPECT_EQ(rows[i].value(QStringLiteral("response")), QStringLiteral("57"));
            }
        }
    }
}

namespace {

// Loopback clients for the listener: each message in turn, on a connection of its own, until the
// listener takes it (a connection made while no trial listens is refused or reset, and tried
// again); prints the replies. "hold" connects, says "connected" and stays silent.
const char kNetClient[] = R"PY(
import socket, sys, time
port = int(sys.argv[1])
if sys.argv[2] == "hold":
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.02)
    print("connected", flush=True)
    time.sleep(30)
    sys.exit(0)
replies = []
for m in sys.argv[2:]:
    deadline = time.monotonic() + 60
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(m.encode("latin-1"))
            s.shutdown(socket.SHUT_WR)
            got = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                got += chunk
            s.close()
            if got:
                replies.append(got.decode("latin-1"))
                break
        except OSError:
            pass
        if time.monotonic() > deadline:
            replies.append("gave-up")
            break
        time.sleep(0.02)
print(" ".join(replies), flush=True)
)PY";

int netFreePort()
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

QString listenerScript(int port)
{
    return QStringLiteral("<values>\n/n = 0\n</values>\n"
                          "<tcpiplistener l>\n/port = %1\n/response = \"ok\"\n/onmessagereceived = [values.n = values.n + 1]\n"
                          "</tcpiplistener>\n"
                          "<trial t>\n/inputdevice = tcpiplistener.l\n/timeout = 20000\n</trial>\n"
                          "<block b>\n/trials = [1-2 = t]\n</block>\n"
                          "<data>\n/columns = (trialnum, response, values.n)\n</data>\n")
        .arg(port);
}

} // namespace

TEST_F(NetEndToEndTest, ATrialTakesItsResponseFromATcpClient)
{
    const int port = netFreePort();
    ASSERT_GT(port, 0);
    write(QStringLiteral("tcp.vtx"), listenerScript(port));
    QProcess client;
    client.start(testsupport::pythonProgram(), {QStringLiteral("-c"), QString::fromLatin1(kNetClient), QString::number(port),
                                             QStringLiteral("go"), QStringLiteral("stop")});
    ASSERT_TRUE(client.waitForStarted(10000));
    const NetOutcome outcome = run(QStringLiteral("tcp.vtx"), QStringLiteral("human"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    ASSERT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(QString::fromLatin1(client.readAllStandardOutput()).trimmed(), QStringLiteral("ok ok"));

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("tcp_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 2) << outcome.err.toStdString();
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")),
              (QStringList{QStringLiteral("go"), QStringLiteral("stop")}));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.n")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

// What the clients below share: the port (argv[1]); connect, which retries until the listener takes
// the connection; ending, which waits for the end of a connection: "reply:<text>", or "none" when it
// ended with nothing or was reset.
const char kClientBasics[] = R"PY(
import socket, sys, time
port = int(sys.argv[1])
def connect():
    deadline = time.monotonic() + 60
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)
def ending(s):
    got = b""
    try:
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
    except OSError:
        got = b""
    s.close()
    return "reply:" + got.decode("latin-1") if got else "none"
)PY";

// The python program of a client: the basics, then its body.
QString clientProgram(const char* body)
{
    return QString::fromLatin1(kClientBasics) + QString::fromLatin1(body);
}

// Clients one after another, each on a connection of its own: "*n" sends n bytes and the end of its
// message, "stall" sends part of one and waits, "empty" ends its sending side at once, anything else
// is a message. Prints how each connection ended.
const char kOneByOneClients[] = R"PY(
results = []
for kind in sys.argv[2:]:
    s = connect()
    try:
        if kind.startswith("*"):
            s.sendall(b"x" * int(kind[1:]))
            s.shutdown(socket.SHUT_WR)
        elif kind == "stall":
            s.sendall(b"par")
        elif kind == "empty":
            s.shutdown(socket.SHUT_WR)
        else:
            s.sendall(kind.encode("latin-1"))
            s.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    results.append(ending(s))
print(" ".join(results), flush=True)
)PY";

// Anybody on the network can connect to a listener: a client it drops for its size or its time, or
// one that sends nothing, is logged and fails nothing; the good client after it answers the trial.
TEST_F(NetEndToEndTest, AClientTheListenerDropsLeavesTheRunAndTheNextClientAnswers)
{
    const struct
    {
        const char* setting;
        int value;
        const char* client;
        const char* logged;
    } rows[] = {
        {nullptr, 0, "*65537", "a client sent more than 65536 bytes and was dropped without a reply."},
        {"MaxMessageBytes", 10, "*11", "a client sent more than 10 bytes and was dropped without a reply."},
        {"ConnectionTimeoutMs", 500, "stall",
         "a client had not finished its message 500 ms after connecting and was dropped without a reply."},
        {nullptr, 0, "empty", "a client closed its connection without sending anything; it is no message."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.client);
        {
            QSettings settings(xdg.path() + QStringLiteral("/config/Cobaltwerks/Vortelan.ini"), QSettings::IniFormat);
            settings.remove(QStringLiteral("5/TcpIpListener"));
            if (row.setting)
                settings.setValue(QStringLiteral("5/TcpIpListener/") + QLatin1String(row.setting), row.value);
        }
        const int port = netFreePort();
        ASSERT_GT(port, 0);
        write(QStringLiteral("drop.vtx"),
              QStringLiteral("<tcpiplistener l> /port = %1 /response = \"ok\" </tcpiplistener>\n"
                             "<trial t> /inputdevice = tcpiplistener.l /timeout = 20000 </trial>\n"
                             "<block b> /trials = [1 = t] </block>\n"
                             "<data> /columns = (trialnum, response) </data>\n")
                  .arg(port));
        QFile::remove(dir.filePath(QStringLiteral("drop_raw.vtdat")));
        const int logStart = log().size();
        QProcess client;
        client.start(testsupport::pythonProgram(), {QStringLiteral("-c"), clientProgram(kOneByOneClients),
                                                    QString::number(port), QLatin1String(row.client), QStringLiteral("go")});
        ASSERT_TRUE(client.waitForStarted(10000));
        const NetOutcome outcome = run(QStringLiteral("drop.vtx"), QStringLiteral("human"));
        ASSERT_TRUE(client.waitForFinished(60000));
        const QString runLog = log().mid(logStart);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        EXPECT_FALSE((outcome.err + runLog).contains(QStringLiteral("Windows Socket Error"))) << runLog.toStdString();
        EXPECT_EQ(QString::fromLatin1(client.readAllStandardOutput()).trimmed(), QStringLiteral("none reply:ok"));
        EXPECT_EQ(runLog.count(QStringLiteral("TCP/IP listener on port %1: %2").arg(port).arg(QLatin1String(row.logged))), 1)
            << runLog.toStdString();
        EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("drop_raw.vtdat")), QStringLiteral("response")),
                  QStringList{QStringLiteral("go")});
    }
}

// An idle client and a good one: the idle one connects first and never sends; the good one sends
// "go" and reads its reply; then "stop" answers the second trial. Prints the order in which the
// good client's reply and the end of the idle connection (its drop, or the trial's end) were seen.
const char kIdleAndGoodClients[] = R"PY(
import select
idle = connect()
good = connect()
good.sendall(b"go")
good.shutdown(socket.SHUT_WR)
events, reply, open_ = [], b"", {idle: "idle closed", good: "reply"}
while open_:
    ready, _, _ = select.select(list(open_), [], [], 60)
    if not ready:
        events.append("nothing for 60 s")
        break
    # The good client first: within one look, its reply (read to its end) counts as the earlier.
    for s in sorted(ready, key=lambda s: s is idle):
        chunk = s.recv(4096)
        while s is good and chunk:
            reply += chunk
            chunk = s.recv(4096)
        if not chunk:
            events.append(open_.pop(s) + (":" + reply.decode("latin-1") if s is good else ""))
print(" ".join(events), flush=True)
while True:
    try:
        s = connect()
        s.sendall(b"stop")
        s.shutdown(socket.SHUT_WR)
        s.recv(4096)
        break
    except OSError:
        time.sleep(0.02)
)PY";

TEST_F(NetEndToEndTest, ASilentClientDoesNotHoldBackAnotherClientsMessage)
{
    const int port = netFreePort();
    ASSERT_GT(port, 0);
    write(QStringLiteral("tcp.vtx"), listenerScript(port));
    QProcess client;
    client.start(testsupport::pythonProgram(), {QStringLiteral("-c"), clientProgram(kIdleAndGoodClients),
                                                QString::number(port)});
    ASSERT_TRUE(client.waitForStarted(10000));
    const NetOutcome outcome = run(QStringLiteral("tcp.vtx"), QStringLiteral("human"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    ASSERT_TRUE(client.waitForFinished(60000));
    // Served before the silent client was dropped: nothing is said of it, it ends with the trial.
    EXPECT_EQ(QString::fromLatin1(client.readAllStandardOutput()).trimmed(), QStringLiteral("reply:ok idle closed"));
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("Windows Socket Error"))) << outcome.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("tcp_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")),
              (QStringList{QStringLiteral("go"), QStringLiteral("stop")}));
}

// Holds the program (its pid in argv[2]) once it listens on the port, connects a client that sends
// its whole message and closes its sending side, then a crowd of 70 (every other one sends part of a
// message, the rest nothing), and lets the program go on: prints the first client's reply, or
// "reset" / "none".
const char kHeldCrowd[] = R"PY(
import os, signal, socket, sys, time
port, pid = int(sys.argv[1]), int(sys.argv[2])
def listening():
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == "0A":
                return True
    return False
deadline = time.monotonic() + 60
while not listening():
    if time.monotonic() > deadline:
        print("never listened", flush=True)
        sys.exit(1)
    time.sleep(0.02)
os.kill(pid, signal.SIGSTOP)
crowd = []
try:
    while open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] != "T":
        time.sleep(0.01)
    first = socket.create_connection(("127.0.0.1", port))
    first.sendall(b"the-whole-message")
    first.shutdown(socket.SHUT_WR)
    for i in range(70):
        s = socket.create_connection(("127.0.0.1", port))
        if i % 2:
            s.sendall(b"part")
        crowd.append(s)
finally:
    os.kill(pid, signal.SIGCONT)
got = b""
try:
    while True:
        chunk = first.recv(4096)
        if not chunk:
            break
        got += chunk
    print("reply:" + got.decode("latin-1") if got else "none", flush=True)
except OSError:
    print("reset", flush=True)
)PY";

// A client's whole message is kept when a crowd arrives right after it while the program is held, as
// on a busy machine: what has arrived is read before anybody is closed for the crowd.
TEST_F(NetEndToEndTest, AWholeMessageOutlivesACrowdArrivingWhileTheProgramIsHeld)
{
    const int port = netFreePort();
    ASSERT_GT(port, 0);
    write(QStringLiteral("crowd.vtx"),
          QStringLiteral("<tcpiplistener l> /port = %1 /response = \"ok\" </tcpiplistener>\n"
                         "<trial t> /inputdevice = tcpiplistener.l /timeout = 20000 </trial>\n"
                         "<block b> /trials = [1 = t] </block>\n"
                         "<data> /columns = (trialnum, response) </data>\n")
              .arg(port));
    testsupport::ProgramProcess process;
    ASSERT_TRUE(startRun(process, QStringLiteral("crowd.vtx"), QStringLiteral("human"), environment()));
    QProcess clients;
    clients.start(testsupport::pythonProgram(), {QStringLiteral("-c"), QString::fromLatin1(kHeldCrowd), QString::number(port),
                                                 QString::number(process.processId())});
    ASSERT_TRUE(clients.waitForStarted(10000));
    ASSERT_TRUE(clients.waitForFinished(90000));
    const QString hang = process.waitOrDescribeHang(60000);
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(QString::fromLatin1(clients.readAllStandardOutput()).trimmed(), QStringLiteral("reply:ok"))
        << QString::fromLatin1(clients.readAllStandardError()).toStdString();
    // Closing the crowd is the listener's own rule, logged once: not an error that fails the run.
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Windows Socket Error"))) << err.toStdString();
    EXPECT_EQ(log().count(QStringLiteral(": more than 64 clients at once; those beyond 64 are closed")), 1)
        << log().toStdString();
    EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("crowd_raw.vtdat")), QStringLiteral("response")),
              QStringList{QStringLiteral("the-whole-message")})
        << err.toStdString();
}

// For each trial ("refused,partial"): a crowd of 70 idle clients, then partial clients that send part
// of a message and hold it, then refused clients one after another that each send "no" and wait for
// the end of their connection, then "yes"; the next trial's clients come once the crowd's last
// connection has ended with the trial. Prints "<refused clients that got nothing>:<reply to yes>".
const char kFloodingClients[] = R"PY(
def message(text):
    s = connect()
    s.sendall(text)
    s.shutdown(socket.SHUT_WR)
    return ending(s)
out = []
for plan in sys.argv[2:]:
    refused, partial = (int(n) for n in plan.split(","))
    crowd = [connect() for _ in range(70)]
    held = [connect() for _ in range(partial)]
    for h in held:
        h.sendall(b"par")
    unanswered = sum(message(b"no") == "none" for _ in range(refused))
    reply = message(b"yes")
    ending(crowd[-1])
    out.append("%d:%s" % (unanswered, reply))
print(" ".join(out), flush=True)
)PY";

// A flood of clients the trials do not take is logged boundedly: a line each up to a point, said
// once, then a count a trial; the crowd is said once a run; a partial message left at the trial's
// end is logged as reset.
TEST_F(NetEndToEndTest, AFloodOfClientsIsLoggedBoundedly)
{
    const int port = netFreePort();
    ASSERT_GT(port, 0);
    write(QStringLiteral("flood.vtx"),
          QStringLiteral("<tcpiplistener l> /port = %1 /response = \"ok\" </tcpiplistener>\n"
                         "<trial t> /inputdevice = tcpiplistener.l /validresponse = (\"yes\") /timeout = 60000 </trial>\n"
                         "<block b> /trials = [1-2 = t] </block>\n"
                         "<data> /columns = (trialnum, response) </data>\n")
              .arg(port));
    QProcess clients;
    clients.start(testsupport::pythonProgram(), {QStringLiteral("-c"), clientProgram(kFloodingClients), QString::number(port),
                                                 QStringLiteral("10,1"), QStringLiteral("15,0")});
    ASSERT_TRUE(clients.waitForStarted(10000));
    const NetOutcome outcome = run(QStringLiteral("flood.vtx"), QStringLiteral("human"));
    ASSERT_TRUE(clients.waitForFinished(60000));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_EQ(QString::fromLatin1(clients.readAllStandardOutput()).trimmed(), QStringLiteral("10:reply:ok 15:reply:ok"))
        << QString::fromLatin1(clients.readAllStandardError()).toStdString();
    EXPECT_EQ(testsupport::columnOf(records(QStringLiteral("flood_raw.vtdat")), QStringLiteral("response")),
              (QStringList{QStringLiteral("yes"), QStringLiteral("yes")}));
    // Trial 1: ten refusals and the reset partial message, a line each; trial 2: nine more lines make
    // twenty, then the rest are counted.
    const QString prefix = QStringLiteral("TCP/IP listener on port %1: ").arg(port);
    const struct
    {
        QString line;
        int count;
    } expected[] = {
        {QStringLiteral("tcpiplistener l: a message of 2 bytes was refused"), 10},
        {prefix + QStringLiteral("messages that no trial took, whole or in part, were reset as the trial's input ended: 1."), 1},
        {prefix + QStringLiteral("further clients dropped, refused or reset are counted, not logged one by one"), 1},
        {prefix + QStringLiteral("more than 64 clients at once"), 1},
    };
    const QString runLog = log();
    for (const auto& line : expected)
        EXPECT_EQ(runLog.count(line.line), line.count) << line.line.toStdString() << "\n" << runLog.toStdString();
    // Trial 1's ten refusals and its reset partial message come first; the idle crowd it leaves,
    // closed as its input ends, fills the twenty lines; each trial then logs its count.
    EXPECT_EQ(runLog.count(prefix + QStringLiteral("a client whose message had not been read was closed unanswered as the "
                                                   "trial's input ended.")),
              9)
        << runLog.toStdString();
    EXPECT_EQ(runLog.count(QRegularExpression(QRegularExpression::escape(prefix) + QStringLiteral("\\d+ more clients were dropped, "
                                                                                                "refused or reset in this trial\\."))),
              2)
        << runLog.toStdString();
}

// Clients that connect at once, each with its message, while one trial waits: the trial takes the
// first, and every other one is closed unanswered as the trial's input ends, a line each in the log.
// Those still waiting to be taken went unsaid.
TEST_F(NetEndToEndTest, ClientsClosedAtTheEndOfATrialAreLoggedEach)
{
    const int port = netFreePort();
    ASSERT_GT(port, 0);
    write(QStringLiteral("crowd.vtx"),
          QStringLiteral("<tcpiplistener l> /port = %1 </tcpiplistener>\n"
                         "<trial t> /inputdevice = tcpiplistener.l /timeout = 60000 </trial>\n"
                         "<block b> /trials = [1 = t] </block>\n"
                         "<data> /columns = (trialnum, response) </data>\n")
              .arg(port));
    QProcess clients;
    clients.start(testsupport::pythonProgram(),
                  {QStringLiteral("-c"),
                   clientProgram("socks = [connect() for _ in range(4)]\n"
                                 "for i, s in enumerate(socks):\n"
                                 "    s.sendall(b\"m%d\" % i)\n"
                                 "    s.shutdown(socket.SHUT_WR)\n"
                                 "print(\" \".join(ending(s) for s in socks), flush=True)\n"),
                   QString::number(port)});
    ASSERT_TRUE(clients.waitForStarted(10000));
    const NetOutcome outcome = run(QStringLiteral("crowd.vtx"), QStringLiteral("human"));
    ASSERT_TRUE(clients.waitForFinished(60000));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QStringList responses = testsupport::columnOf(records(QStringLiteral("crowd_raw.vtdat")), QStringLiteral("response"));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^m[0-3]$")).match(responses.first()).hasMatch()) << responses.first().toStdString();
    // Those whose message was read are said in one line with their count, the others a line each.
    const QString prefix = QStringLiteral("TCP/IP listener on port %1: ").arg(port);
    const QString runLog = log();
    int said = int(runLog.count(prefix + QStringLiteral("a client whose message had not been read was closed unanswered")));
    const QRegularExpressionMatch read =
        QRegularExpression(QRegularExpression::escape(prefix) + QStringLiteral("messages that no trial took, whole or in part, were "
                                                                             "reset as the trial's input ended: (\\d+)\\."))
            .match(runLog);
    if (read.hasMatch())
        said += read.captured(1).toInt();
    EXPECT_EQ(said, 3) << runLog.toStdString();
}

class TcpListenerEndToEndRunSerial : public NetEndToEndTest
{
};

TEST_F(TcpListenerEndToEndRunSerial, CtrlQEndsTheWaitWhileAClientHoldsItsConnection)
{
    XvfbServer display({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
    if (!display.start())
        GTEST_SKIP() << display.error().toStdString();
    const int port = netFreePort();
    ASSERT_GT(port, 0);
    write(QStringLiteral("tcp.vtx"), listenerScript(port));
    testsupport::ProgramProcess process;
    ASSERT_TRUE(startRun(process, QStringLiteral("tcp.vtx"), QStringLiteral("human"),
                         environment({QStringLiteral("DISPLAY=") + display.display(), QStringLiteral("QT_QPA_PLATFORM=xcb")})));
    QProcess client;
    client.start(testsupport::pythonProgram(), {QStringLiteral("-c"), QString::fromLatin1(kNetClient), QString::number(port),
                                             QStringLiteral("hold")});
    ASSERT_TRUE(client.waitForReadyRead(60000));
    ASSERT_EQ(QString::fromLatin1(client.readLine()).trimmed(), QStringLiteral("connected"));
    // The run window takes the keyboard with its first frame.
    QThread::msleep(1000);
    ASSERT_EQ(process.state(), QProcess::Running);

    QProcess key;
    QProcessEnvironment keyEnv = QProcessEnvironment::systemEnvironment();
    keyEnv.insert(QStringLiteral("DISPLAY"), display.display());
    key.setProcessEnvironment(keyEnv);
    key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(key.waitForFinished(10000));
    ASSERT_TRUE(process.waitForFinished(30000));
    client.kill();
    client.waitForFinished(5000);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Script had Experiment Quit."))) << log().toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("tcp_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 1) << err.toStdString();
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")), QStringList{QStringLiteral("Ctrl+'Q'")});
}

// Each message (hex) once, on a connection of its own, in order: what came back, "reply:<hex>", or
// "none" when the connection ended without a byte or was reset.
const char kOnceClient[] = R"PY(
import socket, sys, time
port = int(sys.argv[1])
results = []
for m in sys.argv[2:]:
    deadline = time.monotonic() + 60
    while True:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.02)
    s.sendall(bytes.fromhex(m))
    s.shutdown(socket.SHUT_WR)
    got = b""
    try:
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            got += chunk
    except OSError:
        got = b""
    results.append("reply:" + got.hex() if got else "none")
    s.close()
print(" ".join(results), flush=True)
)PY";

// A message is compared with the trial's list as a typed answer is: an unlisted one ends nothing and
// its client hears nothing (the log says it was refused), a listed one is recorded and scored; every
// byte of a message is kept, a NUL too.
TEST_F(NetEndToEndTest, AListenersMessageIsTakenOnlyWhenTheTrialTakesIt)
{
    const struct
    {
        const char* trial;
        QStringList messages;
        QStringList replies;
        QStringList responses;
        QStringList correct;
    } rows[] = {
        {"/validresponse = (\"left\", \"right\") /correctresponse = (\"left\")",
         {QStringLiteral("7570"), QStringLiteral("6c656674"), QStringLiteral("7269676874")},
         {QStringLiteral("none"), QStringLiteral("reply:61636b"), QStringLiteral("reply:61636b")},
         {QStringLiteral("left"), QStringLiteral("right")},
         {QStringLiteral("1"), QStringLiteral("0")}},
        {"", {QStringLiteral("610062"), QStringLiteral("6f6b")}, {QStringLiteral("reply:61636b"), QStringLiteral("reply:61636b")},
         // The file reader here stops at a NUL: the records' bytes show the whole message.
         {},
         {QStringLiteral("0"), QStringLiteral("0")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trial);
        const int port = netFreePort();
        ASSERT_GT(port, 0);
        write(QStringLiteral("list.vtx"),
              QStringLiteral("<tcpiplistener l> /port = %1 /response = \"ack\" </tcpiplistener>\n"
                             "<trial t> /inputdevice = tcpiplistener.l /timeout = 20000 %2 </trial>\n"
                             "<block b> /trials = [1-2 = t] </block>\n"
                             "<data> /columns = (trialnum, response, correct) </data>\n")
                  .arg(port)
                  .arg(QString::fromLatin1(row.trial)));
        QFile::remove(dir.filePath(QStringLiteral("list_raw.vtdat")));
        const int logStart = log().size();
        QProcess client;
        client.start(testsupport::pythonProgram(),
                     QStringList{QStringLiteral("-c"), QString::fromLatin1(kOnceClient), QString::number(port)} + row.messages);
        ASSERT_TRUE(client.waitForStarted(10000));
        const NetOutcome outcome = run(QStringLiteral("list.vtx"), QStringLiteral("human"));
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        ASSERT_TRUE(client.waitForFinished(60000));
        EXPECT_EQ(QString::fromLatin1(client.readAllStandardOutput()).trimmed(), row.replies.join(QLatin1Char(' ')));
        const QByteArray raw = testsupport::readFile(dir.filePath(QStringLiteral("list_raw.vtdat")));
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("list_raw.vtdat")));
        if (row.trial[0] == 0) {
            EXPECT_TRUE(raw.contains(QByteArray("\n1\ta\0b\t0", 8))) << raw.toHex().constData();
            EXPECT_TRUE(raw.contains(QByteArray("\n2\tok\t0"))) << raw.toHex().constData();
        } else {
            EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")), row.responses);
            EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("correct")), row.correct);
        }
        const int refused = row.replies.count(QStringLiteral("none"));
        EXPECT_EQ(log().mid(logStart).count(QStringLiteral("tcpiplistener l: a message of 2 bytes was refused")), refused);
    }
}

// A web script names where its data go only inside its own folder, as the server takes the name: it
// decodes "%2e%2e" into ".." and "%2F" into "/" before it resolves it, so an encoded climb is refused
// as a plain one is, and so are a path parameter ("..;/") and an overlong dot, which some servers read
// as a climb, and a full address on the script's own server outside its folder (once uploaded there):
// nothing reaches the server above the script's folder.
TEST_F(NetEndToEndTest, AWebScriptsDataFileNamedWithEncodedDotsStaysInItsFolder)
{
    const char* const forms[] = {"%2e%2e/enc.vtdat", "%2E%2E/enc.vtdat", ".%2e/enc.vtdat", "sub/%2e%2e/%2e%2e/enc.vtdat",
                                 "..%2Fenc2.vtdat", "..;/enc.vtdat", "%c0%ae%c0%ae/enc.vtdat", "http://127.0.0.1:{port}/root.vtdat"};
    const QString above = QStringLiteral("A script from a web location writes no file above its own folder.");
    const QString unsafe = QStringLiteral("A script from a web location writes no file whose name holds a path parameter "
                                          "(';') or a character encoded in more bytes than it takes.");
    const QString reasons[] = {above, above, above, above, above, unsafe, unsafe, above};
    QJsonObject routes{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}}}};
    int n = 0;
    for (const char* form : forms) {
        routes.insert(QStringLiteral("/f/d%1.vtx").arg(++n),
                      QJsonObject{{QStringLiteral("body"),
                                   QStringLiteral("<data>\n/file = \"%1\"\n/userid = \"lab1\"\n</data>\n"
                                                  "<trial t>\n/validresponse = (57)\n</trial>\n"
                                                  "<block b>\n/trials = [1-2 = t]\n</block>\n")
                                       .arg(QLatin1String(form))},
                                  // A full address names the peer's own port.
                                  {QStringLiteral("port_in_body"), true}});
    }
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(routes)) << peer.error().toStdString();
    n = 0;
    for (const char* form : forms) {
        const QString location = QString::fromLatin1(form).replace(QStringLiteral("{port}"), QString::number(peer.port()));
        SCOPED_TRACE(location.toStdString());
        const NetOutcome outcome = run(peer.url(QStringLiteral("/f/d%1.vtx").arg(++n)), QStringLiteral("monkey"));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("'%1' is not a valid setting. %2").arg(location, reasons[n - 1])))
            << outcome.err.toStdString();
    }
    for (const testsupport::PeerRequest& request : peer.requests())
        EXPECT_TRUE(request.target().startsWith(QLatin1String("/f/"))) << request.target().toStdString();
}

// A web script's survey that names its own file sends it there, beside the main data file, never into
// the main data file's upload; without an account, the data element's /userid is what is missing.
TEST_F(NetEndToEndTest, AWebScriptsSurveyGoesToTheFileItNames)
{
    const QString survey = QStringLiteral("<textbox q1> /caption = \"Name\" </textbox>\n"
                                          "<surveypage p1> /questions = [1 = q1] </surveypage>\n"
                                          "<survey sv> /pages = [1 = p1] /file = \"ok.vtdat\" </survey>\n");
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{
        {QStringLiteral("/f/sv.vtx"), QJsonObject{{QStringLiteral("body"), QStringLiteral("<data>\n/userid = \"lab1\"\n</data>\n") + survey}}},
        {QStringLiteral("/f/none.vtx"),
         QJsonObject{{QStringLiteral("body"), QStringLiteral("<data>\n/columns = (subject)\n</data>\n") + survey}}},
        {QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}}}}))
        << peer.error().toStdString();
    const NetOutcome outcome = run(peer.url(QStringLiteral("/f/sv.vtx")), QStringLiteral("monkey"));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    QStringList posted;
    for (const testsupport::PeerRequest& request : peer.requests()) {
        if (request.verb() == QLatin1String("POST"))
            posted << QUrl(request.target()).path();
    }
    // The script has no trials: the survey's file is all it sends.
    EXPECT_EQ(posted, QStringList{QStringLiteral("/f/ok.vtdat")});

    const NetOutcome none = run(peer.url(QStringLiteral("/f/none.vtx")), QStringLiteral("monkey"));
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_TRUE(none.err.contains(QStringLiteral("Must specify /userid for data location"))) << none.err.toStdString();
    EXPECT_FALSE(none.err.contains(QStringLiteral("survey.sv"))) << none.err.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("ScriptError\tdata\tuserid\tMust specify /userid for data location '%1'.")
                                   .arg(peer.url(QStringLiteral("/f/ok.vtdat")))))
        << log().toStdString();
}

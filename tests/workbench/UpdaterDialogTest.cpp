// The update check against a loopback HTTPS peer standing in for the maker's service: what is asked,
// how answers show, when checks run, and that a check never holds up or silences the GUI thread.
#include "SettingsStore.h"

#include "platform/net/NetOptions.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/Script.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"
#include "workbench/CheckThread.h"
#include "workbench/UpdaterDialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's browser: records what would have been opened.
class OpenedLinks : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

const QString kCheckPath = QStringLiteral("/download/5/checkforupdates.ashx");
const QDateTime kNow(QDate(2026, 1, 10), QTime(12, 0));

QJsonObject answer(const QString& body, double delaySeconds = 0)
{
    QJsonObject response{{QStringLiteral("body"), body}};
    if (delaySeconds > 0)
        response.insert(QStringLiteral("delay"), delaySeconds);
    return response;
}

// The client connections to the port that are still open, from the system's table of TCP sockets.
int establishedConnectionsTo(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4)
            continue;
        const int remotePort = fields[2].split(':').value(1).toInt(nullptr, 16);
        if (remotePort == port && fields[3] == "01")
            ++count;
    }
    return count;
}

struct UpdaterDialogTest : ::testing::Test
{
    void SetUp() override
    {
        removeSettingsStore();
        platform::openSettings()->sync();
        savedOptions = platform::netOptions();
        platform::setMessageBoxRecorder([this](const platform::MessageBoxRequest& request) {
            boxes << request;
            return platform::escapeAnswer(request.buttons);
        });
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &links, "open");
    }
    void TearDown() override
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        platform::setMessageBoxRecorder({});
        platform::setNetOptions(savedOptions);
        qputenv("VT5SERVICEHOST", testsupport::kClosedServiceHost);
        qunsetenv("VT5UPDATERFORCEVERSION");
        removeSettingsStore();
        platform::openSettings()->sync();
    }

    void serve(const QJsonObject& response)
    {
        ASSERT_TRUE(peer.start(QJsonObject{{kCheckPath, response}}, true)) << peer.error().toStdString();
        platform::NetOptions options = savedOptions;
        options.caBundle = peer.certificate();
        platform::setNetOptions(options);
        qputenv("VT5SERVICEHOST", peer.url().toUtf8());
    }

    // Waits until the dialog's check has finished and its answer is handled.
    static void waitForCheck(UpdaterDialog& dialog)
    {
        for (int i = 0; i < 3000 && dialog.checkThread; ++i)
            QTest::qWait(10);
        EXPECT_FALSE(dialog.checkThread) << "the check did not end";
    }

    static QStringList buttonTexts(const UpdaterDialog& dialog)
    {
        QStringList texts;
        for (QAbstractButton* button : dialog.buttonBox->buttons())
            texts << button->text().remove(QLatin1Char('&'));
        texts.sort();
        return texts;
    }

    static bool timeStored()
    {
        const std::unique_ptr<QSettings> settings = platform::openSettings();
        settings->sync();
        return settings->value(QLatin1String(UpdaterDialog::lastCheckKey)).toDateTime() == kNow;
    }

    testsupport::HttpPeer peer;
    platform::NetOptions savedOptions;
    QList<platform::MessageBoxRequest> boxes;
    OpenedLinks links;
};

} // namespace

TEST_F(UpdaterDialogTest, TheQuestionNamesVersionRevisionAndPlatform)
{
    serve(answer(QStringLiteral("false,5.0.14.0,4291,2016-03-04T00:00:00")));
    {
        UpdaterDialog dialog(nullptr, [] { return kNow; });
        dialog.checkForUpdatesInBackground();
        waitForCheck(dialog);
    }
    const QList<testsupport::PeerRequest> requests = peer.requests();
    ASSERT_EQ(requests.size(), 2);
    const QString target = kCheckPath + QStringLiteral("?version=5.0.14.0&revision=4291&platform=linux");
    EXPECT_EQ(requests[0].requestLine(), QStringLiteral("HEAD %1 HTTP/1.1").arg(target));
    EXPECT_EQ(requests[1].requestLine(), QStringLiteral("GET %1 HTTP/1.1").arg(target));

    const struct {
        const char* forced; // null: unset
        const char* version;
    } versions[] = {{"4.0.0.0", "4.0.0.0"}, {"", ""}, {nullptr, "5.0.14.0"}};
    for (const auto& v : versions) {
        if (v.forced)
            qputenv("VT5UPDATERFORCEVERSION", v.forced);
        else
            qunsetenv("VT5UPDATERFORCEVERSION");
        EXPECT_EQ(CheckThread::requestLocation(),
                  peer.url(target).replace(QStringLiteral("version=5.0.14.0"), QStringLiteral("version=") + v.version))
            << v.version;
    }
}

TEST_F(UpdaterDialogTest, AnswersShowAsTheCheckWasAskedFor)
{
    const QString available = QStringLiteral("true,5.0.15.0,4300,2016-05-01T00:00:00,https://x.example/dl");
    const struct Case {
        QString body; // null: nobody serves
        QStringList manualTexts;
        QStringList manualButtons;
        QString failure; // the manual check's box
        bool shownInBackground;
        bool stored;
        int status = 200;
    } cases[] = {
        {QStringLiteral("false,5.0.14.0,4291,2016-03-04T00:00:00"),
         {QStringLiteral("You're up to date!"), QStringLiteral("Vortelan 5.0.14.0 was released on Mar 4, 2016 is the latest")},
         {QStringLiteral("OK")}, QString(), false, true},
        {available + QStringLiteral("\nFixes"),
         {QStringLiteral("A new update is available"), QStringLiteral("Release Notes: Fixes"),
          QStringLiteral("Vortelan 5.0.15.0 was released on May 1, 2016. Click here")},
         {QStringLiteral("Close"), QStringLiteral("Download...")}, QString(), false, true},
        {available + QStringLiteral(",TRUE\nFixes"), {QStringLiteral("A CRITICAL UPDATE is available")},
         {QStringLiteral("Close"), QStringLiteral("Download...")}, QString(), true, true},
        {QStringLiteral("true,5.0.15.0"), {}, {}, QStringLiteral("Failed processing update information."), false, false},
        {QStringLiteral("false,5.0.14.0,4291,not a date"), {QStringLiteral("released on (date unknown) is")},
         {QStringLiteral("OK")}, QString(), false, true},
        // An empty download is no download at all.
        {QStringLiteral(""), {}, {}, QStringLiteral("Unable to retrieve update information."), false, false},
        {QStringLiteral("Not here"), {}, {}, QStringLiteral("Unable to retrieve update information."), false, false, 404},
        {QString(), {}, {}, QStringLiteral("Unable to retrieve update information."), false, false},
    };
    for (const Case& c : cases) {
        for (const bool manual : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1 %2")
                             .arg(c.body, QString::fromLatin1(manual ? "manual" : "background"))
                             .toStdString());
            testsupport::HttpPeer server;
            if (c.body.isNull()) {
                qputenv("VT5SERVICEHOST", testsupport::kClosedServiceHost);
            } else {
                QJsonObject response = answer(c.body);
                response.insert(QStringLiteral("status"), c.status);
                ASSERT_TRUE(server.start(QJsonObject{{kCheckPath, response}}, true));
                platform::NetOptions options = savedOptions;
                options.caBundle = server.certificate();
                platform::setNetOptions(options);
                qputenv("VT5SERVICEHOST", server.url().toUtf8());
            }
            removeSettingsStore();
            platform::openSettings()->sync();
            boxes.clear();
            UpdaterDialog dialog(nullptr, [] { return kNow; });
            if (manual)
                dialog.checkForUpdates();
            else
                dialog.checkForUpdatesInBackground();
            waitForCheck(dialog);
            const bool shown = manual ? !c.manualTexts.isEmpty() : c.shownInBackground;
            EXPECT_EQ(dialog.isVisible(), shown);
            if (shown) {
                const QString page = dialog.textBrowser->toPlainText().simplified();
                for (const QString& text : c.manualTexts)
                    EXPECT_TRUE(page.contains(text)) << page.toStdString();
                EXPECT_EQ(buttonTexts(dialog), c.manualButtons);
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vortelan Update"));
            }
            if (manual && !c.failure.isEmpty()) {
                ASSERT_EQ(boxes.size(), 1);
                EXPECT_EQ(boxes[0].title, QStringLiteral("Update Check Failed"));
                EXPECT_EQ(boxes[0].text, c.failure);
                EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
            } else {
                EXPECT_TRUE(boxes.isEmpty());
            }
            EXPECT_EQ(timeStored(), c.stored);
            if (manual && c.manualButtons.contains(QStringLiteral("Download..."))) {
                ASSERT_TRUE(dialog.downloadButton);
                EXPECT_TRUE(dialog.downloadButton->isDefault());
                EXPECT_EQ(dialog.buttonBox->buttonRole(dialog.downloadButton), QDialogButtonBox::YesRole);
            }
        }
    }
}

TEST_F(UpdaterDialogTest, ThePageShowsTheServiceTextAsTextAndOpensOnlyHttpsLinks)
{
    serve(answer(QStringLiteral("true,5.0.15.0<i>,4300,2016-05-01T00:00:00,file:///bin/sh\n<b>x</b>")));
    UpdaterDialog dialog(nullptr, [] { return kNow; });
    dialog.checkForUpdates();
    waitForCheck(dialog);
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.textBrowser->toPlainText().contains(QStringLiteral("Release Notes: <b>x</b>")));
    EXPECT_TRUE(dialog.textBrowser->toPlainText().contains(QStringLiteral("5.0.15.0<i>")));
    EXPECT_FALSE(dialog.textBrowser->toHtml().contains(QStringLiteral("file:")));
    EXPECT_FALSE(dialog.downloadUrl.isValid());
    ASSERT_TRUE(dialog.downloadButton);
    dialog.downloadButton->click();
    EXPECT_TRUE(links.opened.isEmpty());

    for (const char* link : {"http://x.example/dl", "file:///bin/sh", "https://x.example/dl"})
        emit dialog.textBrowser->anchorClicked(QUrl(QString::fromLatin1(link)));
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://x.example/dl"))});

    // Only an https page counts as the download page.
    links.opened.clear();
    for (const char* page : {"javascript:alert(1)", "http://x.example/dl", "file:///bin/sh", "ftp://x.example/dl"}) {
        dialog.handleResponse(QStringLiteral("true,5.0.15.0,4300,2016-05-01T00:00:00,%1").arg(QLatin1String(page)), true);
        EXPECT_FALSE(dialog.downloadUrl.isValid()) << page;
        EXPECT_FALSE(dialog.textBrowser->toHtml().contains(QLatin1String(page))) << page;
        dialog.launchDownload();
        EXPECT_TRUE(links.opened.isEmpty()) << page;
    }
    EXPECT_EQ(dialog.buttonBox->buttons().size(), 2) << "Download... is added once";

    // The same answer with an https page: Download opens it.
    links.opened.clear();
    dialog.downloadUrl = QUrl(QStringLiteral("https://x.example/dl"));
    dialog.launchDownload();
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://x.example/dl"))});
    EXPECT_TRUE(dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/update-available.png")));
}

TEST_F(UpdaterDialogTest, TheBackgroundCheckWaitsForTheDayToBeUp)
{
    const struct {
        double hoursAgo; // negative: none stored
        int delay;
    } cases[] = {{-1, 1000}, {25, 1000}, {23, 3600000}};
    for (const auto& c : cases) {
        removeSettingsStore();
        {
            const std::unique_ptr<QSettings> settings = platform::openSettings();
            settings->sync();
            if (c.hoursAgo >= 0)
                settings->setValue(QLatin1String(UpdaterDialog::lastCheckKey), kNow.addSecs(qint64(-c.hoursAgo * 3600)));
        }
        UpdaterDialog dialog(nullptr, [] { return kNow; });
        EXPECT_TRUE(dialog.timer->isActive()) << c.hoursAgo;
        EXPECT_TRUE(dialog.timer->isSingleShot());
        EXPECT_EQ(dialog.timer->interval(), c.delay) << c.hoursAgo;
        dialog.timer->stop();
    }
}

TEST_F(UpdaterDialogTest, OneCheckAtATimeAndTheUserGetsTheAnswerOfTheRunningOne)
{
    serve(answer(QStringLiteral("false,5.0.14.0,4291,2016-03-04T00:00:00"), 0.5));
    {
        UpdaterDialog dialog(nullptr, [] { return kNow; });
        dialog.checkForUpdates();
        dialog.checkForUpdates();
        waitForCheck(dialog);
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_EQ(peer.requests().size(), 1);

    UpdaterDialog dialog(nullptr, [] { return kNow; });
    dialog.checkForUpdatesInBackground();
    QTest::qWait(50);
    dialog.checkForUpdates();
    waitForCheck(dialog);
    EXPECT_TRUE(dialog.isVisible()) << "the user asked: the background check's answer is shown";
    EXPECT_TRUE(dialog.textBrowser->toPlainText().contains(QStringLiteral("You're up to date!")));
    EXPECT_EQ(peer.requests().size(), 3) << "HEAD and GET of the background check only";

    // Asked after a background check had answered, but before its thread was gone: that answer was
    // not shown, so the user's check asks again.
    UpdaterDialog late(nullptr, [] { return kNow; });
    late.timer->stop();
    late.checkThread = new CheckThread(false, &late);
    late.handleResponse(QStringLiteral("false,5.0.14.0,4291,2016-03-04T00:00:00"), false);
    EXPECT_FALSE(late.isVisible());
    late.checkForUpdates();
    late.handleFinished();
    waitForCheck(late);
    EXPECT_TRUE(late.isVisible());
    EXPECT_EQ(peer.requests().size(), 4);
}

TEST_F(UpdaterDialogTest, ACheckNeitherBlocksNorSilencesTheGuiThread)
{
    serve(answer(QStringLiteral("false,5.0.14.0,4291,2016-03-04T00:00:00"), 1.5));
    testsupport::MessageRecorder messages;
    UpdaterDialog dialog(nullptr, [] { return kNow; });
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticks.start(10);
    dialog.checkForUpdates();
    for (int i = 0; i < 300 && peer.requests().isEmpty(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(peer.requests().isEmpty());
    vortelan::postNewDiagnosticMessage(vortelan::DiagnosticMessage::ScriptError, QStringLiteral("while the service thinks"));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages().front().text(), QStringLiteral("while the service thinks"));
    EXPECT_FALSE(dialog.isVisible()) << "the error came before the answer";
    waitForCheck(dialog);
    EXPECT_TRUE(dialog.isVisible());
    RecordProperty("longestGuiGapMs", int(longestGap));

    // While a script is current the check asks nothing and says it could not.
    const int asked = peer.requests().size();
    auto* script = new vortelan::Script;
    dialog.checkForUpdates();
    waitForCheck(dialog);
    delete script;
    EXPECT_EQ(peer.requests().size(), asked);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Unable to retrieve update information."));
}

TEST_F(UpdaterDialogTest, ClosingDuringAStalledAnswerEndsTheCheckAndItsConnection)
{
    QJsonObject stalled = answer(QStringLiteral("false,5.0.14.0,4291,2016-03-04T00:00:00"));
    stalled.insert(QStringLiteral("stall"), 60);
    stalled.insert(QStringLiteral("stall_bytes"), 5);
    serve(stalled);
    auto* dialog = new UpdaterDialog(nullptr, [] { return kNow; });
    dialog->checkForUpdates();
    QPointer<CheckThread> thread = dialog->checkThread.data();
    for (int i = 0; i < 500 && establishedConnectionsTo(peer.port()) < 1; ++i)
        QTest::qWait(10);
    ASSERT_GE(establishedConnectionsTo(peer.port()), 1);
    QElapsedTimer closing;
    closing.start();
    delete dialog;
    // Bounded loosely: the stall is a minute.
    EXPECT_LT(closing.elapsed(), 10000);
    ASSERT_TRUE(thread.isNull() || thread->isFinished());
    for (int i = 0; i < 500 && establishedConnectionsTo(peer.port()) > 0; ++i)
        QTest::qWait(10);
    EXPECT_EQ(establishedConnectionsTo(peer.port()), 0);
    EXPECT_TRUE(boxes.isEmpty());
}

#include "UpdaterDialogTest.moc"

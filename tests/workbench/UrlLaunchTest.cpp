#include "InteractiveScope.h"

#include "platform/ui/MessageBox.h"
#include "workbench/MainWindow.h"
#include "workbench/UrlLaunch.h"
#include "workbench/VTConfig.h"
#include "workbench/VTRuntimeProxy.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Set as the preferences dialog sets them.
void setLinkSettings(bool enable, bool prompt)
{
    ASSERT_TRUE(VTConfig::instance()->setLocalURLLaunchEnable(enable));
    ASSERT_TRUE(VTConfig::instance()->setLocalURLLaunchPrompt(prompt));
}

// Records every box and dialog instead of showing it; each counts as dismissed.
struct BoxRecorder
{
    BoxRecorder()
    {
        platform::setMessageBoxRecorder([this](const platform::MessageBoxRequest& request) {
            requests << request;
            return platform::escapeAnswer(request.buttons);
        });
    }
    ~BoxRecorder() { platform::setMessageBoxRecorder({}); }
    QList<platform::MessageBoxRequest> requests;
};

struct UrlLaunchTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        script = dir.filePath(QStringLiteral("rt.vtx"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<trial t>\n/timeout = 10\n</trial>\n");
        file.close();
        VTRuntimeProxy* proxy = VTRuntimeProxy::instance();
        started = QObject::connect(proxy, &VTRuntimeProxy::startRuntimeExecution, proxy, [this] { ++starts; });
    }
    void TearDown() override
    {
        QObject::disconnect(started);
        setLinkSettings(false, true);
    }

    QTemporaryDir dir;
    QString script;
    QMetaObject::Connection started;
    int starts = 0;
};

} // namespace

TEST(UrlLaunchText, TheLoggedLinkHoldsNoKeyAndNoUser)
{
    const QUrl url(QStringLiteral("vortelan://alice:secretpw@localhost/tmp/rt.vtx?SubjectId=3&encryptionKEY=s3cret&GroupId=1"));
    const QString logged = UrlLaunch::loggableUrl(url);
    EXPECT_TRUE(logged.contains(QStringLiteral("encryptionKEY=***"))) << qPrintable(logged);
    EXPECT_TRUE(logged.contains(QStringLiteral("SubjectId=3"))) << qPrintable(logged);
    EXPECT_FALSE(logged.contains(QStringLiteral("s3cret"))) << qPrintable(logged);
    EXPECT_FALSE(logged.contains(QStringLiteral("secretpw"))) << qPrintable(logged);
    EXPECT_FALSE(logged.contains(QStringLiteral("alice"))) << qPrintable(logged);
}

TEST(UrlLaunchText, QueryItemsAreFoundIgnoringCaseAndTheFirstWins)
{
    const QList<QPair<QString, QString>> items = {{QStringLiteral("scriptpath"), QStringLiteral("/a.vtx")},
                                                  {QStringLiteral("ScriptPath"), QStringLiteral("/b.vtx")}};
    EXPECT_EQ(UrlLaunch::queryItemValue(items, QStringLiteral("ScriptPath"), QString()), QStringLiteral("/a.vtx"));
    EXPECT_EQ(UrlLaunch::queryItemValue(items, QStringLiteral("GroupId"), QStringLiteral("7")), QStringLiteral("7"));
}

TEST_F(UrlLaunchTest, OnlyAnExistingScriptOnThisComputerIsAccepted)
{
    QFile data(dir.filePath(QStringLiteral("d.vtdat")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.close();
    struct Case
    {
        QString link;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("vortelan://") + script + QStringLiteral("?SubjectId=1"), true},
        {QStringLiteral("vortelan:?scriptpath=") + script, true},
        {QStringLiteral("vortelan:?ScriptPath=http://127.0.0.1:9/rt.vtx"), false},
        {QStringLiteral("vortelan:?ScriptPath=ftp://127.0.0.1/rt.vtx"), false},
        {QStringLiteral("vortelan:?ScriptPath=") + dir.filePath(QStringLiteral("d.vtdat")), false},
        {QStringLiteral("vortelan:?ScriptPath=") + dir.filePath(QStringLiteral("missing.vtx")), false},
        {QStringLiteral("vortelan:///nowhere/x.vtx"), false},
    };
    for (const Case& c : cases) {
        BoxRecorder boxes;
        QString path;
        EXPECT_EQ(UrlLaunch::localScriptPath(QUrl(c.link), path), c.accepted) << qPrintable(c.link);
        if (c.accepted) {
            EXPECT_EQ(path, script);
            EXPECT_TRUE(boxes.requests.isEmpty());
        } else {
            ASSERT_EQ(boxes.requests.size(), 1) << qPrintable(c.link);
            EXPECT_EQ(boxes.requests[0].title, QStringLiteral("Vortelan Desk URL Launch"));
            EXPECT_TRUE(boxes.requests[0].text.startsWith(QStringLiteral("Web links can only run a script file on this computer: '")))
                << qPrintable(boxes.requests[0].text);
        }
    }
}

TEST_F(UrlLaunchTest, WithLinksOffTheBoxSaysHowToTurnThemOnAndNothingRuns)
{
    setLinkSettings(false, true);
    BoxRecorder boxes;
    UrlLaunch::Request request;
    EXPECT_FALSE(UrlLaunch::launch(QUrl(QStringLiteral("vortelan://") + script), script, {}, request));
    ASSERT_EQ(boxes.requests.size(), 1);
    EXPECT_EQ(boxes.requests[0].title, QStringLiteral("Vortelan Desk URL Launch"));
    EXPECT_TRUE(boxes.requests[0].text.startsWith(QStringLiteral("Vortelan Desk has been launched by a web link.")));
    EXPECT_EQ(starts, 0);
}

TEST_F(UrlLaunchTest, WithLinksOffPreferencesOpensTheSettingsOverTheMainWindow)
{
    setLinkSettings(false, true);
    MainWindow window;
    InteractiveScope interactive;
    QString settingsTitle;
    QWidget* settingsParent = nullptr;
    InteractiveScope::whenModal([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        QAbstractButton* preferences = nullptr;
        for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>())
            if (button->text() == QStringLiteral("Preferences..."))
                preferences = button;
        if (!preferences) {
            QTest::keyClick(widget, Qt::Key_Escape);
            return;
        }
        preferences->click();
        InteractiveScope::whenModal([&](QWidget* dialog) {
            settingsTitle = dialog->windowTitle();
            settingsParent = dialog->parentWidget();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
    });
    UrlLaunch::Request request;
    EXPECT_FALSE(UrlLaunch::launch(QUrl(QStringLiteral("vortelan://") + script), script, {}, request, &window));
    EXPECT_EQ(settingsTitle, QStringLiteral("Settings"));
    EXPECT_EQ(settingsParent, &window);
    EXPECT_EQ(starts, 0);
}

TEST_F(UrlLaunchTest, ThePromptShowsEscapedValuesAndEscapeRunsNothing)
{
    setLinkSettings(true, true);
    InteractiveScope interactive;
    QString informative;
    QString defaultButton;
    QString title;
    InteractiveScope::whenModal([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box) {
            title = box->windowTitle();
            informative = box->informativeText();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        }
        QTest::keyClick(widget, Qt::Key_Escape);
    });
    UrlLaunch::Request request;
    const QUrl link(QStringLiteral("vortelan://") + script + QStringLiteral("?SubjectId=%3Cb%3Ex%3C/b%3E&MonkeyMode=monkey"));
    EXPECT_FALSE(UrlLaunch::launch(link, script, {}, request));
    EXPECT_EQ(title, QStringLiteral("Launch Script"));
    EXPECT_TRUE(informative.contains(QStringLiteral("<td>&lt;b&gt;x&lt;/b&gt;</td>"))) << qPrintable(informative);
    EXPECT_TRUE(informative.contains(QStringLiteral("Script:</th><td>") + script.toHtmlEscaped())) << qPrintable(informative);
    EXPECT_TRUE(informative.contains(QStringLiteral("Monkey Mode:</th><td>monkey</td>"))) << qPrintable(informative);
    EXPECT_FALSE(informative.contains(QStringLiteral("Group ID:"))) << "rows without a value are left out";
    EXPECT_EQ(defaultButton.remove(QLatin1Char('&')), QStringLiteral("Cancel"));
    EXPECT_EQ(starts, 0);
}

TEST_F(UrlLaunchTest, LinksTurnedOnWithoutAPromptAreAllowedAtOnceWithWhatTheyAskFor)
{
    setLinkSettings(true, false);
    BoxRecorder boxes;
    UrlLaunch::Request request;
    const QUrl link(QStringLiteral("vortelan://") + script
                    + QStringLiteral("?SubjectId=4&GroupId=1&MonkeyMode=monkey&EncryptionKey=k&FinishPage=f.htm"));
    EXPECT_TRUE(UrlLaunch::launch(link, script, {QStringLiteral("human"), QStringLiteral("9"), QStringLiteral("9"), QString()}, request));
    EXPECT_TRUE(boxes.requests.isEmpty());
    EXPECT_EQ(request.runMode, QStringLiteral("monkey"));
    EXPECT_EQ(request.groupId, QStringLiteral("1"));
    EXPECT_EQ(request.subjectId, QStringLiteral("4"));
    EXPECT_EQ(request.encryptionKey, QStringLiteral("k"));
    EXPECT_EQ(request.finishPage, QStringLiteral("f.htm"));
    // Asking only: the caller runs the script.
    EXPECT_EQ(starts, 0);
    // What the link leaves out comes from the command line.
    EXPECT_TRUE(UrlLaunch::launch(QUrl(QStringLiteral("vortelan://") + script), script,
                                  {QStringLiteral("fast"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("pw")}, request));
    EXPECT_EQ(request.runMode + request.groupId + request.subjectId + request.encryptionKey, QStringLiteral("fast23pw"));
}

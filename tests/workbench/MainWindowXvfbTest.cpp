// The workbench as a user first sees it, on a real X server: the parent starts a private Xvfb and
// runs the MainWindowXvfbChild test under the program's own application object.
#include "platform/graphics/XvfbServer.h"
#include "support/TestSupport.h"

#include "workbench/MainWindow.h"
#include "workbench/MessageListDockWidget.h"
#include "workbench/OutputDockWidget.h"
#include "workbench/SearchResultsDockWidget.h"
#include "workbench/StartPageWidget.h"
#include "workbench/UpdaterDialog.h"
#include "workbench/VortelanApp.h"

#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// The child test carries the DISABLED_ prefix, so an ordinary run of the test program passes it
// over and only this parent starts it, with a display of its own.
TEST(MainWindowXvfb, TheFirstWindowShowsTheStartPageMenusToolBarAndDocks)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    if (!server.start())
        GTEST_SKIP() << server.error().toStdString();
    // The update check, when it runs, must find nobody there.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. The number is kept and the listener closed, so a
    // connection to that port on this machine is refused at once.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const ChildRun run = runChildTests(server.display(), QStringLiteral("MainWindowXvfbChild.DISABLED_*"),
                                       {QStringLiteral("VORTELAN_TEST_APP=1"),
                                        QStringLiteral("VT5SERVICEHOST=https://127.0.0.1:%1").arg(port)});
    // An exit code of 0 is not enough, since googletest also returns it when the filter matches
    // nothing or the child skips itself. The summary must count one passed test; on failure the
    // child's whole output is shown.
    EXPECT_TRUE(run.exitCode == 0 && run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(MainWindowXvfbChild, DISABLED_TheFirstWindowShowsTheStartPageMenusToolBarAndDocks)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs under the parent's Xvfb";
    // The cast gives null under any other application class, and the assertion then stops the test
    // before the pointer is used.
    auto* app = qobject_cast<VortelanApp*>(qApp);
    ASSERT_TRUE(app) << "runs under the program's application object";
    app->showMainWindow(QString());
    MainWindow* window = app->mainWindow;
    ASSERT_TRUE(window);
    // The one updater, armed for the day's background check, belongs to the main window.
    ASSERT_TRUE(app->updater);
    EXPECT_EQ(app->updater->parentWidget(), window);
    EXPECT_TRUE(app->updater->timer->isActive());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Runs the event loop a little longer after the window is exposed, so that pending layout and
    // paint events are handled before the picture is taken.
    QTest::qWait(300);
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(testsupport::artifactsFolder() + QStringLiteral("/main-window.png")));

    // Read from the native window, which holds the title as handed to the window system, with any
    // [*] placeholder already resolved by Qt.
    EXPECT_EQ(window->windowHandle()->title(), QStringLiteral("Start Page - Vortelan 5"));
    QStringList menus;
    // The mnemonic marks are stripped, so "&File" compares as "File".
    for (QAction* menu : window->menuBar()->actions())
        menus << menu->text().remove(QLatin1Char('&'));
    EXPECT_EQ(menus, QStringList({"File", "Edit", "View", "Script", "Experiment", "Data", "Tools", "Help"}));

    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("documentsTabWidget"));
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Start Page"));
    StartPageWidget* page = window->startPageWidget();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    // isVisible also needs every ancestor to be visible, so a label on a page behind another tab
    // would fail here.
    for (QLabel* label : {page->startLabel, page->recentLabel, page->openTestLabel, page->newTestLabel, page->downloadTestLabel})
        EXPECT_TRUE(label->isVisible());

    QStringList buttons;
    auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    for (QAction* action : toolBar->actions()) {
        // Separators are recorded as "|", so the grouping is compared along with the order. A
        // button that is hidden, for instance because the bar has no room for it, is left out and
        // makes the lists differ.
        if (action->isSeparator())
            buttons << QStringLiteral("|");
        else if (QWidget* button = toolBar->widgetForAction(action); button && button->isVisible())
            buttons << action->iconText().simplified();
    }
    EXPECT_EQ(buttons, QStringList({"New", "Open", "Save", "|", "Open Folder", "|", "Cut", "Copy", "Paste", "|", "Find",
                                    "Replace", "|", "Validate Script", "Run", "Run Monkey", "|", "Sort", "Filter"}));

    EXPECT_EQ(window->messageListDock()->windowTitle(), QStringLiteral("Message List"));
    EXPECT_EQ(window->outputDock()->windowTitle(), QStringLiteral("Output"));
    EXPECT_EQ(window->searchResultsDock()->windowTitle(), QStringLiteral("Search Results"));
    // A dock behind another tab can still count as visible, so the visible region is what tells
    // the dock in front from the other two.
    EXPECT_FALSE(window->messageListDock()->visibleRegion().isEmpty());
    EXPECT_TRUE(window->outputDock()->visibleRegion().isEmpty());
    EXPECT_TRUE(window->searchResultsDock()->visibleRegion().isEmpty());
}

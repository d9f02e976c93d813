// Stacked docks on a real X server, where docks float as windows of their own. The test process runs
// offscreen; the parent starts a private Xvfb and runs the DockWidgetXvfbChild tests against it.
#include "platform/graphics/XvfbServer.h"
#include "workbench/VTDockWidget.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// A plain one-colour icon. Each call builds a new icon with its own cache key, which copies of
// that icon share, so the tests can recognise an icon without comparing pixels.
QIcon colouredIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The cache keys of the icons on the tabs of the window's dock tab bars, tab by tab.
QList<qint64> tabIconKeys(const QMainWindow& window)
{
    // The search covers every tab bar below the window, and bars that are not visible are left
    // out. The order of the keys follows the bars and tabs found, so callers must not rely on it.
    QList<qint64> keys;
    for (const QTabBar* bar : window.findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            if (bar->isVisible())
                keys << bar->tabIcon(i).cacheKey();
    return keys;
}

TEST(DockWidgetXvfb, TabbedDocksWithTheSameTitleKeepTheirOwnIcons)
{
    // The child test carries the DISABLED_ prefix so that an ordinary run, which has no X server,
    // passes it by.
    const ChildRun run = runChildTestsUnderXvfb({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")},
                                                QStringLiteral("DockWidgetXvfbChild.DISABLED_*"));
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    // The exit code alone is not enough: a gtest run whose filter matches nothing also exits with
    // 0. The output must say that one test passed.
    EXPECT_TRUE(run.exitCode == 0 && run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(DockWidgetXvfbChild, DISABLED_TabbedDocksWithTheSameTitleKeepTheirOwnIcons)
{
    // Covers a run that enables disabled tests directly, outside the parent.
    if (!inXvfbChild())
        GTEST_SKIP() << "runs under the parent's Xvfb";
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("document")));
    const QIcon redIcon = colouredIcon(Qt::red);
    const QIcon blueIcon = colouredIcon(Qt::blue);
    // Both docks get the same title on purpose, so a tab cannot be matched to its dock by title.
    auto* first = new VTDockWidget(redIcon, QStringLiteral("Output"), &window);
    first->setWidget(new QLabel(QStringLiteral("first")));
    auto* second = new VTDockWidget(blueIcon, QStringLiteral("Output"), &window);
    second->setWidget(new QLabel(QStringLiteral("second")));
    EXPECT_EQ(first->allowedAreas(), Qt::BottomDockWidgetArea);
    EXPECT_EQ(first->toggleViewAction()->icon().cacheKey(), redIcon.cacheKey());
    window.addDockWidget(Qt::BottomDockWidgetArea, first);
    window.addDockWidget(Qt::BottomDockWidgetArea, second);
    window.tabifyDockWidget(first, second);
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QList<qint64> both{redIcon.cacheKey(), blueIcon.cacheKey()};
    // Both lists are sorted because tab order does not matter here. Full equality also rules out
    // one icon appearing twice or an extra tab.
    const auto iconsAreTheirOwn = [&] {
        QList<qint64> keys = tabIconKeys(window);
        std::sort(keys.begin(), keys.end());
        QList<qint64> expected = both;
        std::sort(expected.begin(), expected.end());
        return keys == expected;
    };
    EXPECT_TRUE(QTest::qWaitFor(iconsAreTheirOwn, 5000));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Output"));

    // Floating takes the dock's tab away and docking again brings it back, so the icon has to be
    // set anew on that tab.
    second->setFloating(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isFloating() && second->isVisible(); }, 5000));
    // Gives the window system time to finish the float before the dock is put back.
    QTest::qWait(100);
    second->setFloating(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->isFloating(); }, 5000));
    EXPECT_EQ(window.tabifiedDockWidgets(first), QList<QDockWidget*>{second});
    EXPECT_TRUE(QTest::qWaitFor(iconsAreTheirOwn, 5000)) << tabIconKeys(window).size();
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Output"));

    // A new icon goes onto the dock's tab at once.
    const QIcon greenIcon = colouredIcon(Qt::green);
    second->raise();
    QTest::qWait(50);
    second->setTabIcon(greenIcon);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabIconKeys(window).contains(greenIcon.cacheKey()); }, 5000));
    // The other dock keeps its red icon, so the change reached one tab only.
    EXPECT_TRUE(tabIconKeys(window).contains(redIcon.cacheKey()));
}

} // namespace

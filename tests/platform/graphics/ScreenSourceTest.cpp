/*
 * Checks the list of screens and the lookup of a widget's screen, first on Qt's offscreen platform
 * and then with a fixed list in its place. The fixed list is static state: it replaces the real
 * screens until it is cleared, so a test that sets it has to clear it.
 */
#include "platform/graphics/ScreenSource.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform;

TEST(PlatformScreenSource, OffscreenHasOne800x600PrimaryAtDepth32)
{
    const QVector<ScreenInfo> screens = ScreenSource::screens();
    ASSERT_EQ(screens.size(), 1);
    EXPECT_TRUE(screens[0].primary);
    EXPECT_EQ(screens[0].geometry, QRect(0, 0, 800, 600));
    EXPECT_EQ(screens[0].depth, 32);
    // The entry refers to Qt's own screen object, which is what a widget can be matched against.
    EXPECT_EQ(screens[0].screen, QGuiApplication::primaryScreen());
    EXPECT_EQ(screens[0].refreshRate, QGuiApplication::primaryScreen()->refreshRate());
    EXPECT_EQ(screens[0].physicalSize, QGuiApplication::primaryScreen()->physicalSize());

    QWidget window;
    window.resize(100, 100);
    window.show();
    EXPECT_EQ(ScreenSource::indexOfWidget(&window), 0);
    EXPECT_EQ(ScreenSource::indexOfWidget(nullptr), -1);
}

TEST(PlatformScreenSource, FixedListStandsInUntilCleared)
{
    ScreenInfo a;
    a.name = QStringLiteral("DP-1");
    a.model = QStringLiteral("DELL U2415");
    a.geometry = QRect(0, 0, 1920, 1200);
    a.depth = 24;
    a.refreshRate = 59.95;
    a.physicalSize = QSizeF(527, 296);
    a.primary = false; // the first entry is the primary, whatever it says
    // The second screen starts as a copy of the first, so only its name, geometry and primary flag
    // differ.
    ScreenInfo b = a;
    b.name = QString();
    b.geometry = QRect(1920, 0, 800, 600);
    // Both flags are set the wrong way round, to show that position alone decides.
    b.primary = true;
    ScreenSource::setFixedScreens({a, b});
    EXPECT_TRUE(ScreenSource::hasFixedScreens());
    QVector<ScreenInfo> screens = ScreenSource::screens();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_TRUE(screens[0].primary);
    EXPECT_FALSE(screens[1].primary);
    EXPECT_EQ(screens[0].model, QStringLiteral("DELL U2415"));
    EXPECT_EQ(screens[1].geometry.width(), 800);

    QWidget window;
    window.show();
    EXPECT_EQ(ScreenSource::indexOfWidget(&window), -1); // stand-ins hold no real window

    ScreenSource::clearFixedScreens();
    EXPECT_FALSE(ScreenSource::hasFixedScreens());
    EXPECT_EQ(ScreenSource::screens().size(), 1);
}

#include "runtime/display/InterstitialWindow.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

QColor centreColour(QWidget* window)
{
    const QImage image = window->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

struct ReleaseAtEnd
{
    ~ReleaseAtEnd() { InterstitialWindow::release(); }
};

} // namespace

TEST(InterstitialWindow, ShowsTheInterstitialColourOnTopWithoutAFrame)
{
    ReleaseAtEnd cleanup;
    EXPECT_EQ(interstitialColor(), 0x00FFFFFFu);
    // A COLORREF: red in the low byte.
    setInterstitialColor(0x00302010u);
    InterstitialWindow& interstitial = InterstitialWindow::ensureInstance();
    EXPECT_EQ(InterstitialWindow::instance(), &interstitial);
    EXPECT_EQ(interstitial.window(), nullptr);

    QElapsedTimer timer;
    timer.start();
    interstitial.show();
    // Both waits pump messages, so the window system has drawn the window before the show returns.
    EXPECT_GE(timer.elapsed(), InterstitialWindow::appearWaitMs + InterstitialWindow::foregroundWaitMs);

    QWidget* window = interstitial.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(interstitial.isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vortelan Interstitial Window"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // No run window was made in this process: the window covers the primary screen instead.
    EXPECT_EQ(window->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(centreColour(window), QColor(0x10, 0x20, 0x30));

    interstitial.hide();
    EXPECT_FALSE(interstitial.isVisible());
}

TEST(InterstitialWindow, ASecondShowRecoloursTheSameWindow)
{
    ReleaseAtEnd cleanup;
    setInterstitialColor(0x00000000u);
    InterstitialWindow& interstitial = InterstitialWindow::ensureInstance();
    interstitial.show();
    QWidget* first = interstitial.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(centreColour(first), QColor(Qt::black));

    setInterstitialColor(0x000000FFu);
    EXPECT_EQ(&InterstitialWindow::ensureInstance(), &interstitial);
    interstitial.show();
    EXPECT_EQ(interstitial.window(), first);
    EXPECT_EQ(centreColour(first), QColor(Qt::red));

    // Hidden and shown again: still the same window, in the colour of the latest show.
    interstitial.hide();
    setInterstitialColor(0x0000FF00u);
    interstitial.show();
    EXPECT_EQ(interstitial.window(), first);
    EXPECT_TRUE(interstitial.isVisible());
    EXPECT_EQ(centreColour(first), QColor(Qt::green));
}

TEST(InterstitialWindow, ReleaseDeletesTheWindowAndResetsTheColourToWhite)
{
    setInterstitialColor(0x00123456u);
    InterstitialWindow::ensureInstance().show();
    InterstitialWindow::release();
    EXPECT_EQ(InterstitialWindow::instance(), nullptr);
    EXPECT_EQ(interstitialColor(), 0x00FFFFFFu);
    // Nothing left to release: a second call is harmless.
    InterstitialWindow::release();
    EXPECT_EQ(InterstitialWindow::instance(), nullptr);
}

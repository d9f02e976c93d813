// Tests that need a real X server. The test process itself runs on the offscreen platform, so each
// parent test starts its own Xvfb and runs the XvfbChild tests of this executable against it.
#include "XvfbTestSupport.h"

#include "platform/graphics/GlxSupport.h"
#include "platform/graphics/Presenter.h"
#include "platform/graphics/RealVBlankSource.h"
#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/ServerTime.h"
#include "platform/system/Clock.h"
#include "platform/graphics/VideoSync.h"
#include "platform/web/WebView.h"

#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <functional>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QImage frameNumber(int n)
{
    QImage frame(96, 72, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor::fromHsv((n * 53) % 360, 180 + n, 90 + n * 10));
    QPainter p(&frame);
    p.fillRect(n * 3, n * 2, 11, 13, QColor(255 - n, n * 20, 7));
    p.setPen(Qt::white);
    p.drawLine(0, 71, 95, 71 - n * 5);
    p.fillRect(95, 0, 1, 1, QColor(10, 20, 30));
    return frame;
}

QImage grabbed(QWidget& host)
{
    return host.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PlatformXvfb, GlPresenterPixelsEqualRasterAndChooserIsPaced)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb for the GL presenter: " << server.error().toStdString();
    expectChildPassed(runChildTests(server.display(), QStringLiteral("XvfbChild.DISABLED_OneScreen*")));
}

TEST(PlatformXvfb, APagesCoverShowsTheGlCanvasFrameOnTheScreen)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb for the GL presenter: " << server.error().toStdString();
    expectChildPassed(runChildTests(server.display(), QStringLiteral("XvfbChild.DISABLED_GlCover*")));
}

TEST(PlatformXvfb, TwoXScreensAreTwoScreensWithThePrimaryFirst)
{
    expectChildrenPassedOnTwoScreens(QStringLiteral("XvfbChild.DISABLED_TwoScreens*"));
}

TEST(XvfbChild, DISABLED_OneScreenChooserIsPacedWithoutSwapControl)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    ASSERT_EQ(ScreenSource::platformName(), QStringLiteral("xcb"));
    const QVector<ScreenInfo> screens = ScreenSource::screens();
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(screens[0].geometry, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(screens[0].depth, 24);

    const VideoSyncChoice choice = detectVideoSync();
    if (glAvailable())
        EXPECT_EQ(choice.logText(), QStringLiteral("Graphics\tVBlankSource=paced\tPeriod=16.667\tReason=no GLX swap control"));
    else
        EXPECT_EQ(choice.logText(), QStringLiteral("Graphics\tVBlankSource=paced\tPeriod=16.667\tReason=no OpenGL context"));
}

TEST(XvfbChild, DISABLED_OneScreenRealSourceSwapsWithoutUnlistedGlxCalls)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    if (!glAvailable())
        GTEST_SKIP() << "no OpenGL (GLX) on this Xvfb";
    // Xvfb lists neither OML nor swap control: the source must swap, and must not crash doing it.
    RealVBlankSource source(60, QGuiApplication::primaryScreen());
    QString error;
    ASSERT_TRUE(source.open(&error)) << error.toStdString();
    EXPECT_FALSE(source.glxExtensions().isEmpty());
    const GlxCapabilities caps = GlxCapabilities::fromExtensionString(source.glxExtensions());
    EXPECT_FALSE(caps.swapControl);
    EXPECT_EQ(source.usesOml(), caps.omlSyncControl);
    std::int64_t previous = source.lastBlankTicks();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(source.wait()) << i;
        EXPECT_GE(source.lastBlankTicks(), previous);
        previous = source.lastBlankTicks();
    }
}

TEST(XvfbChild, DISABLED_OneScreenGlPresenterMatchesRasterPixels)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    if (!glAvailable())
        GTEST_SKIP() << "no OpenGL (GLX) on this Xvfb";

    QWidget rasterHost;
    QWidget glHost;
    for (QWidget* host : {&rasterHost, &glHost}) {
        host->setWindowFlags(Qt::FramelessWindowHint);
        host->resize(128, 96);
    }
    rasterHost.move(0, 0);
    glHost.move(200, 0);
    auto raster = Presenter::create(&rasterHost, VBlankKind::Paced);
    Presenter::setForceGl(true);
    auto gl = Presenter::create(&glHost, VBlankKind::Paced);
    Presenter::setForceGl(false);
    ASSERT_FALSE(raster->isGl());
    ASSERT_TRUE(gl->isGl());
    // A control on the GL host must still show above the frame.
    auto* label = new QWidget(&glHost);
    label->setGeometry(118, 86, 10, 10);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::green);
    label->setPalette(palette);
    rasterHost.show();
    glHost.show();

    for (int n = 0; n < 10; ++n) {
        const QImage frame = frameNumber(n);
        // Every other frame goes ahead of its show, as a trial's frames do.
        if (n % 2) {
            raster->prepare(frame);
            gl->prepare(frame);
        }
        ASSERT_TRUE(raster->show(frame).shown()) << n;
        const PresentResult result = gl->show(frame);
        ASSERT_TRUE(result.shown()) << n;
        EXPECT_GT(result.flipTicks, 0);
        ASSERT_TRUE(qobject_cast<QOpenGLWidget*>(gl->canvas()) && qobject_cast<QOpenGLWidget*>(gl->canvas())->isValid())
            << "the frame did not go through GL";
        QImage fromGl = grabbed(glHost);
        QImage fromRaster = grabbed(rasterHost);
        EXPECT_EQ(fromGl.pixel(123, 91), qRgb(0, 255, 0)) << "control hidden under the GL canvas";
        // The control is the one thing the raster host lacks.
        fromGl.setPixel(123, 91, 0);
        fromRaster.setPixel(123, 91, 0);
        QPainter(&fromGl).fillRect(118, 86, 10, 10, Qt::black);
        QPainter(&fromRaster).fillRect(118, 86, 10, 10, Qt::black);
        ASSERT_EQ(fromGl.size(), fromRaster.size());
        int differing = 0;
        for (int y = 0; y < fromGl.height(); ++y)
            for (int x = 0; x < fromGl.width(); ++x)
                differing += fromGl.pixel(x, y) != fromRaster.pixel(x, y);
        EXPECT_EQ(differing, 0) << "frame " << n;
        EXPECT_EQ(fromGl.copy(0, 0, 96, 72), frame.convertToFormat(QImage::Format_RGB32)) << n;
        EXPECT_EQ(fromGl.pixel(100, 80), qRgb(0, 0, 0)) << n;
    }
}

// A page loaded ahead of its frame stands under a cover that shows the window's own picture of its
// place. On the GL canvas (the one a real vertical blank gets) the cover once showed the page's blank
// colour: a fixation at the page's place went as the page began to load, on the very machines whose
// timing counts. The cover shows the frame on the screen, never the one prepared for the next show.
TEST(XvfbChild, DISABLED_GlCoverShowsTheFrameOnTheScreen)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    if (!glAvailable())
        GTEST_SKIP() << "no OpenGL (GLX) on this Xvfb";
    const QSize window(320, 240);
    const auto squareIn = [&window](const QColor& colour) {
        QImage frame(window, QImage::Format_RGB32);
        frame.fill(Qt::black);
        QPainter(&frame).fillRect(140, 100, 40, 40, colour);
        return frame;
    };
    const QImage fixation = squareIn(Qt::cyan), mask = squareIn(Qt::blue);
    const struct {
        const char* what;
        QRect place;
    } cases[] = {
        {"a page over part of the window", QRect(100, 60, 120, 120)},
        {"a page over the whole window", QRect(QPoint(0, 0), window)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        host.setWindowFlags(Qt::FramelessWindowHint);
        host.setGeometry(QRect(QPoint(0, 0), window));
        Presenter::setForceGl(true);
        auto gl = Presenter::create(&host, VBlankKind::Paced);
        Presenter::setForceGl(false);
        ASSERT_TRUE(gl->isGl());
        QString error;
        std::unique_ptr<WebView> view = createWebView(&host, &error);
        ASSERT_TRUE(view) << error.toStdString();
        view->setBorder(false);
        view->setBlankColor(Qt::magenta);
        view->widget()->setGeometry(c.place);
        view->setCovered(true);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // What the server has at the page's place, not what the widgets would paint.
        const auto placeOnServer = [&] {
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
            return shot.convertToFormat(QImage::Format_RGB32).copy(c.place);
        };
        // The colour at the square's middle, named, for a message that says what stood there.
        const auto squareOnServer = [&] {
            return QColor(placeOnServer().pixel(QPoint(160, 120) - c.place.topLeft())).name().toStdString();
        };
        const std::string cyan = QColor(Qt::cyan).name().toStdString(), blue = QColor(Qt::blue).name().toStdString();

        ASSERT_TRUE(gl->show(fixation).shown());
        EXPECT_EQ(squareOnServer(), cyan) << "the fixation is not on the screen under the cover";
        EXPECT_TRUE(placeOnServer() == fixation.copy(c.place));
        gl->prepare(mask);
        // Whatever the window composes while the mask waits for its show.
        QCoreApplication::processEvents();
        EXPECT_EQ(squareOnServer(), cyan) << "the cover showed the frame prepared, not the one shown";
        ASSERT_TRUE(gl->show(mask).shown());
        EXPECT_EQ(squareOnServer(), blue) << "the cover did not follow the frame shown";
        EXPECT_TRUE(placeOnServer() == mask.copy(c.place));
    }
}

// A frame goes into the GL canvas ahead of its vertical blank. Whatever repaints the canvas before
// that blank (Qt's own repaint, a resize) must draw the frame on the screen: drawing the
// one prepared put a stimulus up a refresh or more early, stamped later.
TEST(XvfbChild, DISABLED_OneScreenGlRepaintBeforeTheShowDrawsTheFrameOnTheScreen)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    if (!glAvailable())
        GTEST_SKIP() << "no OpenGL (GLX) on this Xvfb";
    const QRect place(0, 0, 320, 240);
    const auto squareIn = [&place](const QColor& colour) {
        QImage frame(place.size(), QImage::Format_RGB32);
        frame.fill(Qt::black);
        QPainter(&frame).fillRect(140, 100, 40, 40, colour);
        return frame;
    };
    const struct {
        const char* what;
        std::function<void(QWidget& canvas)> repaint;
    } cases[] = {
        {"the canvas repainted", [](QWidget& canvas) { canvas.repaint(); }},
        {"the canvas resized",
         [&place](QWidget& canvas) {
             canvas.resize(place.size() - QSize(1, 1));
             canvas.resize(place.size());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        host.setWindowFlags(Qt::FramelessWindowHint);
        host.setGeometry(place);
        Presenter::setForceGl(true);
        auto gl = Presenter::create(&host, VBlankKind::Paced);
        Presenter::setForceGl(false);
        ASSERT_TRUE(gl->isGl());
        auto* canvas = qobject_cast<QOpenGLWidget*>(gl->canvas());
        ASSERT_TRUE(canvas);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // What the server has, not what the widgets would paint.
        const auto onServer = [&] {
            return QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto squareOnServer = [&] { return QColor(onServer().pixel(160, 120)).name().toStdString(); };
        const QImage shown = squareIn(Qt::cyan), next = squareIn(Qt::blue);
        const std::string cyan = QColor(Qt::cyan).name().toStdString(), blue = QColor(Qt::blue).name().toStdString();

        ASSERT_TRUE(gl->show(shown).shown());
        ASSERT_EQ(squareOnServer(), cyan);
        gl->prepare(next);
        QSignalSpy composed(canvas, &QOpenGLWidget::frameSwapped);
        c.repaint(*canvas);
        if (composed.isEmpty()) {
            ASSERT_TRUE(composed.wait(10000)) << "the window was not composed again";
        }
        EXPECT_EQ(squareOnServer(), cyan) << "the repaint drew the frame prepared, ahead of its show";
        EXPECT_TRUE(onServer() == shown);
        ASSERT_TRUE(gl->show(next).shown());
        EXPECT_EQ(squareOnServer(), blue) << "the show did not bring the frame prepared";
        EXPECT_TRUE(onServer() == next);
    }
}

TEST(XvfbChild, DISABLED_OneScreenRasterFramesSentInPartsAreWholeOnTheServer)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.setGeometry(0, 0, 160, 120);
    auto raster = Presenter::create(&host, VBlankKind::Paced);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // What the server has, not what the widget would paint.
    const auto onServer = [&host] {
        return QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto expected = [&host](const QImage& frame) {
        QImage whole(host.size(), QImage::Format_RGB32);
        whole.fill(Qt::black);
        QPainter(&whole).drawImage(0, 0, frame);
        return whole;
    };

    QImage frame(150, 110, QImage::Format_RGB32);
    frame.fill(QColor(30, 60, 90));
    struct Step {
        const char* what;
        QRect changed; // painted a new colour; empty: the same pixels again
        QSize size;    // another frame size when valid
    };
    const Step steps[] = {
        {"first frame", QRect(), QSize()},
        {"a small change", QRect(70, 20, 3, 2), QSize()},
        {"across tiles and bands", QRect(60, 10, 30, 30), QSize()},
        {"the last pixel", QRect(149, 109, 1, 1), QSize()},
        {"the same pixels", QRect(), QSize()},
        {"a smaller frame", QRect(5, 5, 10, 10), QSize(100, 80)},
        {"back to the full size", QRect(0, 0, 1, 1), QSize(150, 110)},
    };
    int n = 0;
    for (const Step& step : steps) {
        QImage next(step.size.isValid() ? step.size : frame.size(), QImage::Format_RGB32);
        next.fill(QColor(30, 60, 90));
        QPainter(&next).drawImage(0, 0, frame);
        frame = next;
        if (!step.changed.isEmpty())
            QPainter(&frame).fillRect(step.changed, QColor::fromHsv((++n * 67) % 360, 200, 230));
        raster->prepare(frame);
        ASSERT_TRUE(raster->show(frame).shown()) << step.what;
        const QImage shown = onServer();
        ASSERT_EQ(shown.size(), host.size()) << step.what;
        EXPECT_TRUE(shown == expected(frame)) << step.what;
    }
}

TEST(XvfbChild, DISABLED_OneScreenServerClockIsOurs)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    // Stamps are held to the server's clock only if it reads ours: whole ms, perhaps a ms behind.
    constexpr std::int64_t ms = kClockFrequency / 1000;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const std::int64_t before = clockTicks() / ms;
    const std::int64_t server = serverTimeMs(connection);
    const std::int64_t after = clockTicks() / ms;
    ASSERT_GE(server, 0) << "the X server offers no SERVERTIME counter";
    EXPECT_GE(std::uint32_t(server), std::uint32_t(before - 1));
    EXPECT_LE(std::uint32_t(server), std::uint32_t(after));

    const std::int64_t start = clockTicks();
    const std::int64_t stamp = serverRoundTripStamp(connection);
    EXPECT_GE(stamp, start);
    EXPECT_LE(stamp, clockTicks());
    xcb_disconnect(connection);
}

TEST(XvfbChild, DISABLED_TwoScreensPrimaryComesFirst)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of PlatformXvfb";
    const int primaryWidth = qEnvironmentVariableIntValue("VORTELAN_EXPECT_PRIMARY");
    const QVector<ScreenInfo> screens = ScreenSource::screens();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_TRUE(screens[0].primary);
    EXPECT_FALSE(screens[1].primary);
    EXPECT_EQ(screens[0].geometry.width(), primaryWidth);
    EXPECT_EQ(screens[1].geometry.width(), primaryWidth == 1280 ? 800 : 1280);
    EXPECT_EQ(screens[0].geometry.topLeft(), QPoint(0, 0));
    EXPECT_EQ(screens[1].geometry.topLeft(), QPoint(0, 0));
}

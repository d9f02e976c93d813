// Presentation on two real X screens: a lost target on the first monitor stops the present before
// the second is shown. The parent test starts its own Xvfb and runs the child against it.
#include "DrawingTestSupport.h"

#include "platform/graphics/ScreenSource.h"
#include "platform/graphics/XvfbServer.h"

#include "support/MessageRecorder.h"

#include <QWindow>

using vortelan::Rect;

namespace {

// A run window covering the whole of one screen.
std::unique_ptr<TestRunWindow> windowOn(int monitor)
{
    const platform::ScreenInfo screen = platform::ScreenSource::screens().at(monitor);
    // The window takes the size of its screen, so the back buffer rectangles used in the child
    // test fill it.
    auto window = std::make_unique<TestRunWindow>(monitor, screen.geometry.size());
    window->hide();
    // windowHandle() is null until the widget has a native window, so this must precede the next
    // line. The screen is chosen while the window is hidden, so it first appears in the right
    // place.
    window->createWinId();
    window->windowHandle()->setScreen(screen.screen);
    window->setGeometry(screen.geometry);
    window->show();
    return window;
}

} // namespace

TEST(DrawingXvfb, TwoMonitorsTheFirstLost)
{
    // Two -screen options give two separate X screens of different sizes, which lets the child
    // tell them apart by width.
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24"),
                       QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("320x240x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb for two screens: " << server.error().toStdString();
    const ChildRun run = runChildTests(server.display(), QStringLiteral("DrawingXvfbChild.DISABLED_*"));
    // A skipped child also exits with 0, so the skip has to be passed on before the checks below.
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The exit code alone is not enough, since a filter that matches no test also ends with 0.
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(DrawingXvfbChild, DISABLED_TwoMonitorsTheFirstLost)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of DrawingXvfb";
    // An empty directory serves as the connector root, so no real monitor's data enters the test.
    QTemporaryDir noConnectors;
    vortelan::initializeHostSettings(nullptr, nullptr);
    platform::DrmConnectors::setRoot(noConnectors.path());
    auto script = std::make_unique<vortelan::Script>();
    script->monitorsUsed = {0, 1};
    auto display = std::make_unique<StimulusDisplay>();
    ASSERT_TRUE(display->initialize());
    ASSERT_EQ(display->monitorCount(), 2);
    ASSERT_EQ(display->screenWidth(1), 320);
    std::unique_ptr<TestRunWindow> first = windowOn(0);
    std::unique_ptr<TestRunWindow> second = windowOn(1);
    ASSERT_TRUE(display->attachRunWindow(nullptr));
    ASSERT_TRUE(display->isMonitorActive(0));
    ASSERT_TRUE(display->isMonitorActive(1));

    // Both screens first show white, giving a known picture to which later frames are compared.
    display->fillScreen(rgba(255, 255, 255), 0);
    display->fillScreen(rgba(255, 255, 255), 1);
    ASSERT_TRUE(display->present(1));
    EXPECT_EQ(display->screenImage(1).pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(second->grab().toImage().pixel(10, 10), qRgb(255, 255, 255)) << "shown on the second screen";

    display->fillBackBufferRect(Rect{0, 0, 640, 480}, rgba(255, 0, 0), 0);
    display->fillBackBufferRect(Rect{0, 0, 320, 240}, rgba(0, 0, 255), 1);
    display->loseTargetOnNextShows(0, 1);
    // The recorder starts after the set-up, so it holds only the messages from the failing present
    // onwards.
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(display->present(0));
    // The second back buffer is already blue, so white here shows that the present stopped at the
    // first monitor.
    EXPECT_EQ(display->screenImage(1).pixel(10, 10), qRgb(255, 255, 255)) << "the second was not shown";
    EXPECT_EQ(second->grab().toImage().pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_TRUE(recorder.texts().contains(
        QStringLiteral("Failed to restore from backup! Restored to screencolor: hadBackup=0 backgroundDrawn=1")));

    ASSERT_TRUE(display->recoverFromPresentFailure());
    EXPECT_EQ(display->monitorRecord(0)->_justRetriedCount, 1);
    // The count goes up for the second monitor as well, though only the first lost its target.
    EXPECT_EQ(display->monitorRecord(1)->_justRetriedCount, 1);
    ASSERT_TRUE(display->present(1));
    EXPECT_EQ(display->screenImage(0).pixel(10, 10), qRgb(255, 255, 255)) << "repainted with the screen colour";
    // The blue drawn before the failure survived on the second monitor, while the red of the first
    // gave way to the screen colour.
    EXPECT_EQ(display->screenImage(1).pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(second->grab().toImage().pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(display->monitorRecord(0)->_justRetriedCount, 0) << "a good present ends the run of repairs";

    display.reset();
    first.reset();
    second.reset();
    script.reset();
    // The root is a static setting and must stop naming the temporary directory, which is deleted
    // when the test ends.
    platform::DrmConnectors::setRoot(QString());
}

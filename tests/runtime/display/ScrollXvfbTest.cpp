// Scrolling of the primary run window on a real 1920x1080 X server: the scroll popup, page, line,
// wheel and touch-keyboard scrolling, one forced present per change and the controls moved with
// the content. Each parent test starts its own Xvfb and runs a child test of this executable.
#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/VideoSync.h"
#include "platform/graphics/XvfbServer.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTRunWindowCtrlsWnd.h"
#include "runtime/display/VTRunWindowScrollPopup.h"
#include "runtime/model/Script.h"

#include "TraceRecorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

// The display of the run, counting the presents made with force.
class ForcedPresentCounter : public Direct2DGraphics
{
public:
    // Counts before forwarding, so a forced present is counted even when the real one fails. The
    // call still reaches the real display, so the test draws as a normal run does.
    bool present(int force) override
    {
        if (force != 0)
            ++forced;
        return Direct2DGraphics::present(force);
    }
    int forced = 0;
};

// What both child tests share: host settings, script, display and primary run window. The window
// is a raw pointer that the destructor frees, so a test must not use it once its ScrollRun has
// gone.
struct ScrollRun
{
    QTemporaryDir noConnectors;
    std::unique_ptr<Script> script;
    std::unique_ptr<ForcedPresentCounter> display;
    RunWindow* window = nullptr;

    // Returns false at the first step that fails; the destructor then still tidies up whatever was
    // made. The surface height is set before the window is created and attached.
    bool start(int surfaceHeight)
    {
        initializeHostSettings(nullptr, nullptr);
        // The temporary directory is empty, so the connectors of the machine running the test
        // cannot influence it. The video sync cache is cleared afterwards so that no answer found
        // under another root stays in use.
        platform::DrmConnectors::setRoot(noConnectors.path());
        platform::clearVideoSyncCache();
        script = std::make_unique<Script>();
        script->createBuiltInElements();
        display = std::make_unique<ForcedPresentCounter>();
        if (!display->initialize())
            return false;
        display->setSurfaceHeight(0, surfaceHeight);
        window = new RunWindow(0);
        if (!window->create() || !display->attachRunWindow(window))
            return false;
        return true;
    }

    ~ScrollRun()
    {
        // The window goes before the display it was attached to, and the display before the
        // script. The connector root is reset here because the temporary directory is removed only
        // after this body has run.
        delete primaryRunWindow();
        display.reset();
        script.reset();
        platform::DrmConnectors::setRoot(QString());
        platform::RunThreadQueue::instance().clear();
    }
};

// Runs one child test on a fresh Xvfb. A missing server or a child that skipped itself becomes a
// skip with its reason; any other outcome must be exit code 0 and exactly one passed test.
void runScrollChild(const QString& filter)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb: " << server.error().toStdString();
    const ChildRun run = runChildTests(server.display(), filter);
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The exit code alone is not enough: googletest also exits with 0 when the filter matches no
    // test, as it would after a child test is renamed.
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

} // namespace

TEST(ScrollXvfb, ContentTallerThanTheWindowScrolls)
{
    runScrollChild(QStringLiteral("ScrollXvfbChild.DISABLED_ContentTallerThanTheWindowScrolls"));
}

TEST(ScrollXvfbChild, DISABLED_ContentTallerThanTheWindowScrolls)
{
    // The DISABLED_ prefix keeps this out of ordinary runs; the check also covers a run that asks
    // for disabled tests without the parent's server.
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of ScrollXvfb";
    ScrollRun run;
    ASSERT_TRUE(run.start(2000));
    RunWindow* window = run.window;
    ASSERT_TRUE(run.display->isScrollable);
    ASSERT_EQ(window->height(), 1080);
    auto* control = new QWidget(window->controlsLayer());
    control->setGeometry(100, 500, 50, 20);
    control->show();

    // The largest offset is now 4000 - 1080 = 2920. The popup is 16 pixels wide and sits at the
    // right edge, 1920 - 16 = 1904.
    window->setContentHeight(4000);
    VTRunWindowScrollPopup* popup = window->scrollPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->geometry(), QRect(1904, 0, 16, 1080));

    // Each change: one forced present, the controls moved by (old - new). A page is the window's
    // height less a line, a wheel notch the desktop's three lines.
    const struct
    {
        // Offsets are absolute and each step starts where the previous one ended, so the order
        // matters. With a line of 21 a page is 1080 - 21 = 1059: 0, 1059, 2118, then 3177 is cut
        // to 2920, and a page up gives 2920 - 1059 = 1861. A notch of three lines takes 21 to 84,
        // which is four lines, and back.
        const char* what;
        std::function<void()> act;
        int offset;
    } steps[] = {
        {"page down", [&] { window->onVScroll(CXeScrollBarBase::PageDown); }, 1059},
        {"page down", [&] { window->onVScroll(CXeScrollBarBase::PageDown); }, 2118},
        {"page down", [&] { window->onVScroll(CXeScrollBarBase::PageDown); }, 2920},
        {"page up", [&] { window->onVScroll(CXeScrollBarBase::PageUp); }, 1861},
        {"back to the top", [&] { window->scrollTo(0); }, 0},
        {"line down", [&] { window->onVScroll(CXeScrollBarBase::LineDown); }, window->lineStep()},
        {"wheel notch down", [&] { window->onMouseWheel(-120); }, 4 * window->lineStep()},
        {"wheel notch up", [&] { window->onMouseWheel(120); }, window->lineStep()},
    };
    // The steps are only stored above and run in the loop, so this setting is in place before the
    // first wheel notch.
    QApplication::setWheelScrollLines(3);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = window->scrollOffset();
        const int forced = run.display->forced;
        step.act();
        EXPECT_EQ(window->scrollOffset(), step.offset);
        // Exactly one more: a change that presents twice fails here just like one that does not
        // present.
        EXPECT_EQ(run.display->forced, forced + 1);
        // The control was placed at 500 while the offset was 0, so at offset 1059 it stands at
        // -559.
        EXPECT_EQ(control->y(), 500 - step.offset) << before;
        EXPECT_EQ(popup->position(), step.offset);
    }
    EXPECT_EQ(window->lineStep(), 21);

    // A page setting of the wheel pages.
    RunWindow::wheelScrollLinesOverride = -1;
    // The last step left the offset at 21; starting from 0 makes the expected result one whole
    // page.
    window->scrollTo(0);
    window->onMouseWheel(-120);
    EXPECT_EQ(window->scrollOffset(), 1059);
    // The override is static and would otherwise stay at -1 for later code in this process.
    RunWindow::wheelScrollLinesOverride = 0;

    // Content no taller than the window: no popup, and the wheel does nothing.
    window->setContentHeight(1000);
    // The offset was 1059 before the content shrank to 1000; it returns to 0 without a call to
    // scrollTo.
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(window->scrollOffset(), 0);
    // Read after the content height has changed, so only a present caused by the wheel itself
    // could alter the count.
    const int forced = run.display->forced;
    EXPECT_FALSE(window->onMouseWheel(-120));
    EXPECT_EQ(window->scrollOffset(), 0);
    EXPECT_EQ(run.display->forced, forced);
}

TEST(ScrollXvfb, TheTouchKeyboardUncoversTheFocusedControl)
{
    runScrollChild(QStringLiteral("ScrollXvfbChild.DISABLED_TheTouchKeyboardUncoversTheFocusedControl"));
}

TEST(ScrollXvfbChild, DISABLED_TheTouchKeyboardUncoversTheFocusedControl)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of ScrollXvfb";
    ScrollRun run;
    ASSERT_TRUE(run.start(2000));
    RunWindow* window = run.window;
    // Leaves 2000 - 1080 = 920 of scrolling, so the offset of 700 expected below is not cut short.
    window->setContentHeight(2000);
    auto* box = new QLineEdit(window->controlsLayer());
    box->setGeometry(100, 900, 200, 30);
    box->show();
    window->activateWindow();
    box->setFocus();
    // Focus on an X server arrives through events, so the loop has to turn before focusWidget can
    // name the box.
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), box);
    RuntimeInputPaneHandler* pane = window->inputPaneHandler();
    ASSERT_NE(pane, nullptr);

    // Made only now, so the list holds nothing from the set-up.
    TraceRecorder traces;
    // The keyboard's top (700) is above the box's bottom (930): the smaller wins.
    pane->Showing(QRect(0, 700, 1920, 380), true);
    EXPECT_EQ(window->scrollOffset(), 700);
    // The popup shrinks to the part of the window above the keyboard and gets its full height back
    // on hiding.
    EXPECT_EQ(window->scrollPopup()->height(), 700);
    pane->Hiding(true);
    EXPECT_EQ(window->scrollOffset(), 0);
    EXPECT_EQ(window->scrollPopup()->height(), 1080);
    const QString written = TraceRecorder::lines().join(QLatin1Char('\n'));
    // The trace gives the rectangle by its edges, not its size: the bottom is 700 + 380 = 1080.
    EXPECT_TRUE(written.contains(QLatin1String("RuntimeInputPaneHandler::Showing(1) keyboardRect=(0,700,1920,1080)")))
        << written.toStdString();
    EXPECT_TRUE(written.contains(QLatin1String("intersects=true yOffset=700"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QLatin1String("RuntimeInputPaneHandler::Hiding(1)"))) << written.toStdString();
}

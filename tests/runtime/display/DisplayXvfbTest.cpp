// Display start-up on a real X server. The test process runs on the offscreen platform, so each
// parent test starts its own Xvfb and runs a DisplayXvfbChild test of this executable against it.
#include "DisplayTestSupport.h"

#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/Presenter.h"
#include "platform/graphics/XvfbTestSupport.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/display/Direct2DGraphics.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>

using vortelan::Direct2DGraphics;
using vortelan::ExpressionValue;
namespace F = vortelan::FunctionId;

namespace {

// The display as the program starts it: a fresh log, a Script loading, then createGraphics and
// initialize. No connector of this machine may stand in for the virtual screens.
struct StartedDisplay {
    // Being the first member, the directory is destroyed last, after the destructor's body has
    // pointed the connector root elsewhere.
    QTemporaryDir noConnectors;
    std::unique_ptr<vortelan::Script> script;
    std::unique_ptr<vortelan::GraphicsBase> display;

    // The old log goes first, so that logTexts() finds only the lines of this start. The host
    // settings, connector root and Script must all be in place before the display is made and
    // initialized. The result is false if no display was made or if it fails to initialize.
    bool start()
    {
        QString log;
        if (vortelan::logFilePath(log))
            QFile::remove(log);
        vortelan::initializeHostSettings(nullptr, nullptr);
        platform::DrmConnectors::setRoot(noConnectors.path());
        script = std::make_unique<vortelan::Script>();
        display.reset(vortelan::createGraphics());
        return display && display->initialize();
    }

    // What a script's expression gives, and false with the message when it fails.
    ExpressionValue evaluate(const QString& text, bool* ok = nullptr) const
    {
        ExpressionValue result;
        const bool succeeded = (new vortelan::Expression(nullptr, text, -1))->evaluate(result);
        // A caller that leaves out `ok` notices a failure only by the value that comes back.
        if (ok)
            *ok = succeeded;
        return result;
    }

    // This asks the display directly, with the Property found in the script's map, and so leaves
    // the expression parser out. An unknown name fails the test but returns a default value, so
    // the remaining checks still run.
    ExpressionValue property(const QString& name) const
    {
        ExpressionValue value;
        vortelan::Property* p = script->propertyMap.value(name);
        EXPECT_NE(p, nullptr) << name.toStdString();
        if (p) {
            EXPECT_TRUE(display->getProperty(*p, value));
        }
        return value;
    }

    // The returned number means something only when the call succeeds; a test expecting an error
    // code ignores it.
    double function(int id, const QList<ExpressionValue>& arguments, int expectedCode = vortelan::ExpressionOk) const
    {
        ExpressionValue result;
        EXPECT_EQ(display->callFunction(id, arguments, result), expectedCode) << vortelan::functionNames[id];
        return result.toDouble();
    }

    ~StartedDisplay()
    {
        // The display goes before the Script it was started with, the reverse of start().
        display.reset();
        script.reset();
        platform::DrmConnectors::setRoot(QString());
    }
};

} // namespace

TEST(DisplayXvfb, OneScreenStartUpLogAndDisplayElement)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb for the display start-up: " << server.error().toStdString();
    // The child test is disabled so that an ordinary run passes over it; this filter picks it out
    // for the child process alone.
    expectChildPassed(runChildTests(server.display(), QStringLiteral("DisplayXvfbChild.DISABLED_OneScreen*")));
}

TEST(DisplayXvfb, TwoScreensTwoMonitorsWithThePrimaryFirst)
{
    expectChildrenPassedOnTwoScreens(QStringLiteral("DisplayXvfbChild.DISABLED_TwoScreens*"));
}

TEST(DisplayXvfbChild, DISABLED_OneScreenStartUp)
{
    // Someone may run the disabled tests by hand, and without the Xvfb the expected sizes would
    // not hold.
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of DisplayXvfb";
    StartedDisplay started;
    ASSERT_TRUE(started.start());

    // Whether the virtual server offers OpenGL depends on the machine, and the logged reason
    // differs with it. Pacing is expected either way, at 1000 / 60 = 16.667 ms.
    const QString reason = glAvailable() ? QStringLiteral("no GLX swap control") : QStringLiteral("no OpenGL context");
    // The helper returns an empty string when the lines occur in this order, with others allowed
    // between them, and otherwise names the missing one, which then appears in the failure
    // message.
    EXPECT_EQ(missingInOrder(logTexts(),
                             {QStringLiteral("Graphics\tVBlankSource=paced\tPeriod=16.667\tReason=") + reason,
                              QStringLiteral("Unable to retrieve display devicepath of monitor 0 (hMonitor=1)."),
                              QStringLiteral("Graphics=Direct2D\tColorDepth=24\tScreenWidth=1920\tScreenHeight=1080\t"
                                             "RefreshRate=60\tVidoeSync=NotSupported"),
                              QStringLiteral("Graphics\tisTablet=0\tisScrollable=0\thasResponseView=0")}),
              QString());

    EXPECT_EQ(started.property(QStringLiteral("display.width")).toInt64(), 1920);
    EXPECT_EQ(started.property(QStringLiteral("display.height")).toInt64(), 1080);
    EXPECT_EQ(started.property(QStringLiteral("display.colordepth")).toInt64(), 24);
    EXPECT_EQ(started.property(QStringLiteral("display.refreshrate")).toInt64(), 60);
    // At 100 dots per inch, 960 pixels are 243.84 mm and 540 are 137.16 mm; the expected values
    // are these to the nearest whole millimetre.
    EXPECT_EQ(started.function(F::getmmx, {ExpressionValue(960)}), 244.0);
    EXPECT_EQ(started.function(F::getmmy, {ExpressionValue(540)}), 137.0);
    // The argument is a percentage: 50 of 1920 pixels gives 960.
    EXPECT_EQ(started.function(F::getpixelsx, {ExpressionValue(50)}), 960.0);

    // The same through the script language.
    EXPECT_EQ(started.evaluate(QStringLiteral("display.width")).toInt64(), 1920);
    EXPECT_EQ(started.evaluate(QStringLiteral("display.colordepth")).toInt64(), 24);
    EXPECT_EQ(started.evaluate(QStringLiteral("display.getmmx(960)")).toDouble(), 244.0);
    EXPECT_EQ(started.evaluate(QStringLiteral("display.getmmy(540)")).toDouble(), 137.0);
    EXPECT_EQ(started.evaluate(QStringLiteral("display.getpixelsx(50)")).toInt64(), 960);

    // The presenter that goes with paced blanks paints on a plain window.
    Direct2DGraphics* display = Direct2DGraphics::current();
    ASSERT_NE(display, nullptr);
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.resize(96, 72);
    host.show();
    std::unique_ptr<platform::Presenter> presenter = display->createPresenter(&host);
    ASSERT_FALSE(presenter->isGl());
    // The frame has the same size as the host window, so the pixel read back below needs no
    // scaling.
    QImage frame(96, 72, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(10, 200, 30));
    for (int n = 0; n < 3; ++n) {
        // Each frame waits for its own blank, so three rounds show that pacing and presenting also
        // work repeatedly.
        ASSERT_TRUE(display->waitForVerticalBlank());
        const platform::PresentResult shown = presenter->show(frame);
        ASSERT_TRUE(shown.shown()) << n;
        EXPECT_GT(shown.flipTicks, 0);
    }
    // Reading the window itself shows that the colour arrived there, beyond the result that show()
    // reported.
    EXPECT_EQ(host.grab().toImage().pixel(40, 30), qRgb(10, 200, 30));
    EXPECT_EQ(display->monitorOfWindow(&host), 0);
}

TEST(DisplayXvfbChild, DISABLED_TwoScreensStartUp)
{
    if (!inXvfbChild())
        GTEST_SKIP() << "runs only under the Xvfb of DisplayXvfb";
    // The expected primary width comes from the environment, so one test serves either
    // arrangement. If the variable is missing this gives 0, and the width checks fail.
    const int primaryWidth = qEnvironmentVariableIntValue("VORTELAN_EXPECT_PRIMARY");
    const int otherWidth = primaryWidth == 1280 ? 800 : 1280;
    StartedDisplay started;
    ASSERT_TRUE(started.start());

    QStringList graphicsLines;
    for (const QString& text : logTexts()) {
        // The equals sign keeps out the other lines, which have a tab after "Graphics". Field 2,
        // counted from 0, is the width, after the graphics name and the colour depth.
        if (text.startsWith(QLatin1String("Graphics=")))
            graphicsLines << text.section(QLatin1Char('\t'), 2, 2);
    }
    EXPECT_EQ(graphicsLines, (QStringList{QStringLiteral("ScreenWidth=%1").arg(primaryWidth),
                                          QStringLiteral("ScreenWidth=%1").arg(otherWidth)}));
    EXPECT_EQ(started.display->monitorName(0), QStringLiteral("screen"));
    EXPECT_EQ(started.display->monitorName(1), QStringLiteral("DISPLAY2"));

    EXPECT_EQ(started.property(QStringLiteral("display.width")).toInt64(), primaryWidth);
    // Scripts number the monitors from 1, and no number means the first, whereas monitorName()
    // above counts from 0.
    EXPECT_EQ(started.property(QStringLiteral("display.width.1")).toInt64(), primaryWidth);
    EXPECT_EQ(started.property(QStringLiteral("display.width.2")).toInt64(), otherWidth);
    // Both screens have the X server's 100 dots per inch: 96 pixels are 24 mm on either.
    const ExpressionValue second(2);
    // The exact length is 24.384 mm, so here too the result is a whole number.
    EXPECT_EQ(started.function(F::getmmx, {ExpressionValue(96), second}), 24.0);
    // There is no third monitor, so the call must return the error code; its number is ignored.
    started.function(F::getmmx, {ExpressionValue(96), ExpressionValue(3)}, vortelan::ExpressionInvalidArgument);

    // The same through the script language.
    EXPECT_EQ(started.evaluate(QStringLiteral("display.width.2")).toInt64(), otherWidth);
    EXPECT_EQ(started.evaluate(QStringLiteral("display.getmmx(96, 2)")).toDouble(), 24.0);
    testsupport::MessageRecorder recorder;
    // Starting from true shows that the failed evaluation really cleared it.
    bool ok = true;
    started.evaluate(QStringLiteral("display.getmmx(96, 3)"), &ok);
    EXPECT_FALSE(ok);
    // The texts are joined because the error may come inside a longer message or among several.
    EXPECT_TRUE(recorder.texts().join(QLatin1Char('\n')).contains(vortelan::expressionErrorText(vortelan::ExpressionInvalidArgument)))
        << recorder.texts().join(QLatin1Char('\n')).toStdString();
    // The pixel argument is required, so leaving it out must fail as well.
    started.evaluate(QStringLiteral("display.getmmx()"), &ok);
    EXPECT_FALSE(ok);
}

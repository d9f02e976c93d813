// The display layer without a back end: layout, units, frame arithmetic, clipping, the monitor
// queries, the display element and frame staging.
#include "TestGraphics.h"

#include "runtime/events/Defaults.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

#include "platform/system/Clock.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <limits>

using vortelan::ExpressionValue;
using vortelan::GraphicsBase;
using vortelan::Rect;
using vortelan::VTExtent;

namespace {

// Compares the four fields exactly, with no tolerance, so a layout that rounds one pixel the other
// way fails.
bool sameRect(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Puts the rectangle in a form a test stream can print, for the failure messages of EXPECT_RECT
// and the clipping cases.
std::string text(const Rect& r)
{
    return r.toString().toStdString();
}

// Ends without a semicolon so that a caller can stream more text after it, as the clipping cases
// do. The actual expression is evaluated a second time when the check fails, to print it, so it
// must have no side effects. The commas in Rect{x, y, w, h} are protected by the parentheses of
// the sameRect call.
#define EXPECT_RECT(actual, x, y, w, h) \
    EXPECT_TRUE(sameRect((actual), Rect{x, y, w, h})) << text(actual)

// Gives the same answer to each update, set at construction. The counter tells apart "asked and
// had nothing" from "was not asked", which the presents of the display alone cannot show.
class CountingUpdatable : public vortelan::IUpdatable
{
public:
    explicit CountingUpdatable(bool changes) : m_changes(changes) {}
    bool update() override
    {
        ++calls;
        return m_changes;
    }
    int calls = 0;

private:
    bool m_changes;
};

// A player that has a picture waiting while pending says so, and hears when it reached the screen.
class PictureSource : public vortelan::IUpdatable
{
public:
    // Takes one waiting picture per call. With pending at 1 the first call returns true and leaves
    // 0; the next returns false and still leaves 0, so the count cannot go negative. Calls are
    // counted either way.
    bool update() override
    {
        ++calls;
        return pending > 0 && pending-- > 0;
    }
    // Keeps each reported time in order, so a test can check both how often the player was told
    // and when.
    void shownAt(std::int64_t ticks) override { shown << ticks; }
    int pending = 0;
    int calls = 0;
    QList<std::int64_t> shown;
};

} // namespace

// --- Layout, units, frames and clipping: the table that `ctest -R display_layout` selects. ----------

TEST(display_layout, WindowAndCanvasLayoutOnOneMonitor)
{
    TestGraphics display;
    display.addScreen(1920, 1080);

    // No settings: the window is the screen, the canvas the window.
    ASSERT_TRUE(display.initializeLayoutRects(0));
    // The layout falls back to the screen step by step: window from screen, canvas from window.
    EXPECT_RECT(display.windowRect(0), 0, 0, 1920, 1080);
    EXPECT_EQ(display.canvasWidth(0), 1920);
    EXPECT_EQ(display.canvasHeight(0), 1080);
    EXPECT_RECT(display.canvasRect(0), 0, 0, 1920, 1080);

    // A 4:3 window fits the screen's height; a 1:1 canvas is centred inside it.
    display.setWindowAspectRatio(4, 3);
    display.setCanvasAspectRatio(1, 1);
    ASSERT_TRUE(display.initializeLayoutRects(0));
    // The height of 1080 is the limit: 1080 * 4 / 3 = 1440 wide. The window stays at the left edge
    // and is not centred on the screen.
    EXPECT_RECT(display.windowRect(0), 0, 0, 1440, 1080);
    EXPECT_EQ(display.windowWidth(0), 1440);
    // A square in 1440 x 1080 has sides of 1080, which leaves (1440 - 1080) / 2 = 180 on the left.
    EXPECT_RECT(display.canvasRect(0), 180, 0, 1080, 1080);
    EXPECT_EQ(display.canvasWidth(0), 1080);

    // reset forgets it all.
    display.reset();
    EXPECT_FALSE(display.hasWindowSize());
    EXPECT_FALSE(display.hasCanvasSize());
    // Read without another initializeLayoutRects, so reset itself must bring the rectangles back
    // to the whole screen and not leave the 4:3 ones behind.
    EXPECT_RECT(display.windowRect(0), 0, 0, 1920, 1080);
    EXPECT_RECT(display.canvasRect(0), 0, 0, 1920, 1080);

    // An unknown monitor is refused.
    EXPECT_FALSE(display.initializeLayoutRects(1));
}

TEST(display_layout, SizesAndPositionsFromExpressions)
{
    testsupport::MessageRecorder recorder;
    vortelan::Script script; // owns the expressions
    TestGraphics display;
    display.addScreen(1920, 1080);
    // The third argument is the unit of a number written without one: "200" made here is 200
    // pixels, "50" made by the next lambda 50 percent. The raw new has no matching delete in the
    // test because the Script takes ownership, so a Script has to exist first.
    auto pixels = [](const char* text) { return new vortelan::Expression(nullptr, QString::fromLatin1(text), VTExtent::Px); };
    auto percent = [](const char* text) { return new vortelan::Expression(nullptr, QString::fromLatin1(text), VTExtent::Pct); };

    // /canvasposition names the centre: a 200 x 100 canvas at (500, 400) starts at (400, 350).
    display.setCanvasSize(pixels("200"), pixels("100"));
    display.setCanvasPosition(pixels("500"), pixels("400"));
    ASSERT_TRUE(display.initializeLayoutRects(0));
    EXPECT_RECT(display.canvasRect(0), 400, 350, 200, 100);

    // Window sizes in percent of the screen, canvas sizes in percent of the window.
    display.reset();
    // The reset just before also drops the canvas position of (500, 400); otherwise the canvas
    // below would not come out centred.
    display.setWindowSize(percent("50"), percent("50"));
    // "25%" writes its sign out where "50" relies on the default unit; both have to be read as
    // percent.
    display.setCanvasSize(percent("50"), percent("25%"));
    ASSERT_TRUE(display.initializeLayoutRects(0));
    EXPECT_RECT(display.windowRect(0), 0, 0, 960, 540);
    // The percentages are of the 960 x 540 window, not of the screen: 480 and 135. Centred, that
    // gives (960 - 480) / 2 = 240 and (540 - 135) / 2 = 202.5.
    EXPECT_RECT(display.canvasRect(0), 240, 203, 480, 135); // 202.5 rounds up

    // An aspect ratio inside a given size: 1:1 in 800 x 600 px.
    display.reset();
    display.setCanvasSize(pixels("800"), pixels("600"));
    display.setCanvasAspectRatio(1, 1);
    ASSERT_TRUE(display.initializeLayoutRects(0));
    // The shorter side, 600, limits the square. With no window size set it is centred on the full
    // screen: (1920 - 600) / 2 = 660 and (1080 - 600) / 2 = 240.
    EXPECT_RECT(display.canvasRect(0), 660, 240, 600, 600);
    // Evaluating the expressions must not post a message either; a rectangle could be right by
    // fallback while an error was reported.
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join(QLatin1Char('\n')).toStdString();
}

TEST(display_layout, OneSidedWindowSizeIsNotApplied)
{
    TestGraphics display;
    display.addScreen(1920, 1080);
    // Never evaluated: a one-sided size without an aspect ratio is not a window size.
    vortelan::Expression width(nullptr, QStringLiteral("50"), VTExtent::Pct);
    display.setWindowSize(&width, nullptr);
    // Had the lone width been applied, the window below would be 960 wide instead of the full
    // 1920.
    EXPECT_FALSE(display.hasWindowSize());
    ASSERT_TRUE(display.initializeLayoutRects(0));
    EXPECT_RECT(display.windowRect(0), 0, 0, 1920, 1080);
    // The same rule from the other side: a height without a width is no canvas size.
    display.setCanvasSize(nullptr, &width);
    EXPECT_FALSE(display.hasCanvasSize());
}

TEST(display_layout, UnitsToPixels)
{
    TestGraphics display;
    display.addScreen(1920, 1080, 60, 480, 270); // 4 px per mm

    // One row of the conversion table. ref is handed over as both the horizontal and the vertical
    // reference, and matters for the percent rows.
    struct Case {
        double value;
        int unit;
        bool vertical;
        int ref;
        int pixels;
    };
    // Points fit 96 pixels per inch: 12 * 96 / 72 = 16. The sign is dropped (-12 gives 16), and
    // 10.5 gives 13, as 10 points would, not 14. Pixel halves go up: 0.5 to 1, -0.5 to 0, -1.5 to
    // -1. An inch is 25.4 * 4 = 101.6, so 102. The unknown unit 99 is treated like pixels.
    const Case cases[] = {
        {12, VTExtent::Pt, false, 0, 16},     {10.5, VTExtent::Pt, false, 0, 13}, {-12, VTExtent::Pt, true, 0, 16},
        {50, VTExtent::Pct, false, 1024, 512}, {50, VTExtent::Pct, true, 1024, 512}, {0.5, VTExtent::Px, false, 0, 1},
        {-0.5, VTExtent::Px, false, 0, 0},    {-1.5, VTExtent::Px, false, 0, -1}, {2.5, VTExtent::None, false, 0, 3},
        {10, VTExtent::Mm, false, 0, 40},     {10, VTExtent::Mm, true, 0, 40},    {1, VTExtent::Cm, false, 0, 40},
        {1, VTExtent::In, false, 0, 102},     {-2.5, 99, false, 0, -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display.toPixels(c.value, c.vertical, c.unit, c.ref, c.ref, 0), c.pixels)
            << c.value << " unit " << c.unit << (c.vertical ? " vertical" : "");
    }
    // Points and millimetres need a monitor; percent and pixels do not.
    EXPECT_EQ(display.toPixels(12, false, VTExtent::Pt, 0, 0, 3), 0);
    EXPECT_EQ(display.toPixels(10, false, VTExtent::Mm, 0, 0, 3), 0);
    // Monitor 3 does not exist, yet half of 200 comes out. The vertical reference of 0 plays no
    // part in a horizontal value.
    EXPECT_EQ(display.toPixels(50, false, VTExtent::Pct, 200, 0, 3), 100);

    // Values: an extent's own unit wins, a plain number takes the default; percent of the canvas.
    EXPECT_EQ(display.valueToCanvasPixels(ExpressionValue(VTExtent(50, VTExtent::Pct)), false, VTExtent::Px, 0), 960);
    // Half of the canvas height, 1080. The default unit passed in is pixels, but the extent's own
    // percent wins.
    EXPECT_EQ(display.valueToCanvasPixels(ExpressionValue(VTExtent(50, VTExtent::Pct)), true, VTExtent::Px, 0), 540);
    // A plain number takes the default unit: 25 percent of 1920 is 480.
    EXPECT_EQ(display.valueToCanvasPixels(ExpressionValue(25.0), false, VTExtent::Pct, 0), 480);
    // With -1 for the default unit a plain number is taken as pixels.
    EXPECT_EQ(display.valueToCanvasPixels(ExpressionValue(25), false, -1, 0), 25);
    // 2 mm at 4 px per mm. The percent default and the zero references would have given 0.
    EXPECT_EQ(display.valueToPixels(ExpressionValue(VTExtent(2, VTExtent::Mm)), false, VTExtent::Pct, 0, 0, 0), 8);

    // Millimetres back from pixels are whole numbers.
    EXPECT_EQ(display.pixelsToMillimeters(960, false, 0), 240.0);
    // 3 / 4 = 0.75 mm, rounded to 1 and returned as a double.
    EXPECT_EQ(display.pixelsToMillimeters(3, true, 0), 1.0);
    // A monitor that is not there gives 0, not an error.
    EXPECT_EQ(display.pixelsToMillimeters(3, true, 7), 0.0);
}

TEST(display_layout, FrameArithmeticAtTheRefreshRates)
{
    TestGraphics display;
    GraphicsBase::MonitorInfoBase* primary = display.addScreen(1920, 1080, 60);
    // 25 ms at 60 Hz is 1.5 frames, and the half goes up.
    EXPECT_EQ(display.msToFrames(25), 2);
    EXPECT_EQ(display.framesToMs(3), 50);
    // Goes to whole frames first and then back: 1.5 becomes 2 frames, which last 33.3 ms, given as
    // 33.
    EXPECT_EQ(display.roundToFrames(25), 33);
    // 1.44 frames become 1, which lasts 16.67 ms. The fraction is cut off, since rounding would
    // give 17.
    EXPECT_EQ(display.roundToFrames(24), 16);
    // -1.5 frames go up to -1, and -16.67 ms is cut towards zero. Neither step mirrors the
    // positive case, where 25 gives 33.
    EXPECT_EQ(display.roundToFrames(-25), -16);
    EXPECT_EQ(display.roundToFrames(100), 100);
    EXPECT_EQ(display.msToFrames(1000), 60);
    EXPECT_DOUBLE_EQ(display.refreshInterval(0), 1000.0 / 60.0);

    // Changing the record is enough: the rate has to be read at each call, so a copy kept from the
    // first conversions would fail here.
    primary->refreshRate = 144;
    // 1000 / 144 = 6.94 gives 7, so framesToMs rounds, whereas roundToFrames above cuts 16.67 to
    // 16.
    EXPECT_EQ(display.framesToMs(1), 7);
    EXPECT_EQ(display.msToFrames(1000), 144);

    // Unknown rate: no arithmetic rather than a division by zero.
    primary->refreshRate = 0;
    EXPECT_EQ(display.msToFrames(25), 0);
    EXPECT_EQ(display.framesToMs(3), 0);
    EXPECT_EQ(display.roundToFrames(25), 0);
    EXPECT_EQ(display.refreshInterval(0), 0.0);
    // A display without a single monitor has to answer like one with an unknown rate.
    TestGraphics empty;
    EXPECT_EQ(empty.framesToMs(3), 0);
    EXPECT_EQ(empty.roundToFrames(25), 0);
}

TEST(display_layout, ClipToCanvasCutsTheSourceAlike)
{
    TestGraphics display;
    GraphicsBase::MonitorInfoBase* record = display.addScreen(1920, 1080);

    // dest and source go in, the clipped pair is what must come out. The source may have another
    // size than the destination, so what is cut off has to be scaled.
    struct Case {
        Rect canvas, dest, source;
        Rect clippedDest, clippedSource;
    };
    // In the first row the canvas starts at 100 and the destination at 50, so 50 of its 100
    // columns go. The source is half as wide, so it loses 25 of 50 and starts at 25. In the second
    // row one destination pixel is half a source pixel, and the source loses a whole one: 10
    // becomes 9.
    const Case cases[] = {
        {{100, 100, 200, 200}, {50, 150, 100, 100}, {0, 0, 50, 50}, {100, 150, 50, 100}, {25, 0, 25, 50}},
        {{1, 1, 200, 200}, {0, 0, 20, 20}, {0, 0, 10, 10}, {1, 1, 19, 19}, {1, 1, 9, 9}},
        {{0, 0, 100, 100}, {10, 10, 20, 20}, {0, 0, 20, 20}, {10, 10, 20, 20}, {0, 0, 20, 20}},
        // Wholly outside: nothing of it stays.
        {{0, 0, 100, 100}, {200, 200, 20, 20}, {0, 0, 20, 20}, {200, 200, 0, 0}, {0, 0, 0, 0}},
        // An empty destination does not divide by zero.
        {{0, 0, 100, 100}, {-10, 0, 0, 0}, {0, 0, 20, 20}, {0, 0, 0, 0}, {10, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Set directly on the record, without a layout pass, so that each row can have a canvas of
        // its own.
        record->canvasRect = c.canvas;
        // Clipping changes both rectangles in place, so copies are passed and the row stays intact
        // for the messages.
        Rect dest = c.dest;
        Rect source = c.source;
        // The result is true even for rows where nothing is left. A caller has to look at the size
        // to learn that there is nothing to draw.
        EXPECT_TRUE(display.clipToCanvas(&dest, &source, 0));
        EXPECT_RECT(dest, c.clippedDest.x, c.clippedDest.y, c.clippedDest.w, c.clippedDest.h) << " from " << text(c.dest);
        EXPECT_RECT(source, c.clippedSource.x, c.clippedSource.y, c.clippedSource.w, c.clippedSource.h)
            << " from " << text(c.dest);
    }
}

TEST(display_layout, MonitorsSideBySideAndTheirQueries)
{
    TestGraphics display;
    // Added first but placed at x = 1920, to the right of the other one. The queries below find it
    // at index 1.
    display.addScreen(1280, 1024, 75, 338, 270, 1920, 0);
    display.addScreen(1920, 1080, 60, 487, 274, 0, 0, true); // reported second, still index 0
    ASSERT_EQ(display.monitorCount(), 2);
    EXPECT_EQ(display.screenWidth(0), 1920);
    EXPECT_EQ(display.screenWidth(1), 1280);
    EXPECT_EQ(display.refreshRate(1), 75);
    EXPECT_EQ(display.monitorName(1), QStringLiteral("screen 1280x1024"));
    EXPECT_EQ(display.monitorName(2), QString());

    // The shared edge belongs to the first in the list.
    EXPECT_EQ(display.monitorAt(1920, 500), 0);
    EXPECT_EQ(display.monitorAt(1921, 500), 1);
    // Right and bottom edges count as inside: 1920 + 1280 = 3200 and 1024 still belong to the
    // monitor, 3201 does not.
    EXPECT_EQ(display.monitorAt(3200, 1024), 1);
    EXPECT_EQ(display.monitorAt(3201, 0), -1);
    EXPECT_EQ(display.monitorAt(-1, 0), -1);

    EXPECT_TRUE(display.isValidMonitor(1));
    EXPECT_FALSE(display.isValidMonitor(2));
    EXPECT_FALSE(display.isValidMonitor(-1));
    // Being in the list is not enough: a monitor whose refresh rate is 0 is not valid.
    display.monitor(1)->refreshRate = 0;
    EXPECT_FALSE(display.isValidMonitor(1));

    // Missing monitors read 0 or empty.
    EXPECT_EQ(display.screenWidth(5), 0);
    EXPECT_EQ(display.colorDepth(5), 0);
    EXPECT_RECT(display.screenRect(5), 0, 0, 0, 0);
    EXPECT_RECT(display.desktopRect(5), 0, 0, 0, 0);
    // The desktop rectangle keeps the monitor's place on the desktop, here 1920 from the left.
    EXPECT_RECT(display.desktopRect(1), 1920, 0, 1280, 1024);
    // Adding a screen does not make it active; tests that need an active monitor set the flag on
    // the record themselves.
    EXPECT_FALSE(display.isMonitorActive(0));
}

TEST(display_layout, SurfaceHeightOnlyGrows)
{
    TestGraphics display;
    display.addScreen(800, 600);
    // Below the screen's 600, so it changes neither the height nor isScrollable.
    display.setSurfaceHeight(0, 500);
    EXPECT_FALSE(display.isScrollable);
    EXPECT_EQ(display.surfaceHeight(0), 600);
    EXPECT_RECT(display.surfaceRect(0), 0, 0, 800, 600);
    display.setSurfaceHeight(0, 1500);
    // A surface taller than the screen is what turns scrolling on; the width stays at 800.
    EXPECT_TRUE(display.isScrollable);
    EXPECT_EQ(display.surfaceHeight(0), 1500);
    EXPECT_RECT(display.surfaceRect(0), 0, 0, 800, 1500);
    display.setSurfaceHeight(3, 5000); // ignored
    display.reset();
    EXPECT_FALSE(display.isScrollable);
    // Back to the screen height. Without reset, a later and smaller request would leave the 1500
    // in place.
    EXPECT_EQ(display.surfaceHeight(0), 600);
}

TEST(display_layout, CanvasAndWindowCoordinates)
{
    TestGraphics display;
    GraphicsBase::MonitorInfoBase* record = display.addScreen(1920, 1080);
    display.setWindowAspectRatio(4, 3);
    display.setCanvasAspectRatio(1, 1);
    ASSERT_TRUE(display.initializeLayoutRects(0));

    // The square canvas starts 180 into the 1440 wide window, so x goes from 10 to 190. The y
    // offset is 0, and the size is kept.
    Rect r{10, 20, 30, 40};
    display.canvasToWindow(&r, 0);
    EXPECT_RECT(r, 190, 20, 30, 40);

    // Window points come back into the canvas only while the monitor's targets exist.
    QPoint p(190, 20);
    display.windowToCanvas(&p, 0);
    EXPECT_EQ(p, QPoint(190, 20));
    // Set by hand in place of real targets. The point was left as it was by the call before, so
    // the same one can be converted now: 190 - 180 = 10.
    record->active = true;
    display.windowToCanvas(&p, 0);
    EXPECT_EQ(p, QPoint(10, 20));

    int w = 16;
    int h = 9;
    // The two values go in as a ratio and come back as a size. The width fills the 1000, and the
    // height is 1000 * 9 / 16 = 562.5, rounded up.
    display.fitToAspectRatioRounded(&w, &h, 1000, 1000);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 563);
}

// --- The display element ---------------------------------------------------------------------

namespace {

// Looks the property up in the Script's map, as a script's own expressions name it, and asks the
// display for the value. A missing name fails the test but returns an empty value instead of
// following the null pointer. EXPECT is used because gtest's ASSERT macros need a function
// returning void.
ExpressionValue readProperty(vortelan::Script& script, GraphicsBase& display, const QString& name)
{
    ExpressionValue value;
    vortelan::Property* property = script.propertyMap.value(name);
    EXPECT_NE(property, nullptr) << name.toStdString();
    if (property) {
        EXPECT_TRUE(display.getProperty(*property, value)) << name.toStdString();
    }
    return value;
}

// Lets the table test pass its result by pointer; result must not be null, as it is dereferenced
// at once.
int call(GraphicsBase& display, int function, const QList<ExpressionValue>& arguments, ExpressionValue* result)
{
    return display.callFunction(function, arguments, *result);
}

} // namespace

TEST(DisplayElement, PropertiesReadMonitorsByNumber)
{
    // Created before the display and its screens, so the names below have to reach a Script that
    // already exists. The next test takes the opposite order.
    vortelan::Script script;
    TestGraphics display;
    EXPECT_EQ(display.name(), QStringLiteral("display"));
    EXPECT_EQ(display.typeId(), 10);
    display.addScreen(1920, 1080, 60, 487, 274);
    display.addScreen(800, 600, 75, 203, 152);

    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.width")).toInt64(), 1920);
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.height")).toInt64(), 1080);
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.colordepth")).toInt64(), 24);
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.refreshrate")).toInt64(), 60);
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.canvaswidth")).toInt64(), 1920);
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.canvasheight")).toInt64(), 1080);
    const ExpressionValue interval = readProperty(script, display, QStringLiteral("display.refreshinterval"));
    // The interval has to stay a double: 1000 / 60 as an integer would lose the fraction checked
    // next.
    EXPECT_EQ(interval.kind(), ExpressionValue::KindDouble);
    EXPECT_NEAR(interval.toDouble(), 16.6667, 1e-4);

    // Numbers in names start at 1 while monitor indexes start at 0, so ".1" is the same monitor as
    // the name without a number.
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.width.1")).toInt64(), 1920);
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.width.2")).toInt64(), 800);
    EXPECT_EQ(readProperty(script, display, QStringLiteral("display.refreshrate.2")).toInt64(), 75);
    EXPECT_NEAR(readProperty(script, display, QStringLiteral("display.refreshinterval.2")).toDouble(), 13.3333, 1e-4);
    // A number beyond the last monitor has no property, rather than one that reads 0. The canvas
    // sizes have no numbered form, even for a monitor that exists.
    EXPECT_EQ(script.propertyMap.value(QStringLiteral("display.width.3")), nullptr);
    EXPECT_EQ(script.propertyMap.value(QStringLiteral("display.canvaswidth.2")), nullptr);
    EXPECT_NE(script.functionMap.value(QStringLiteral("display.getmmx")), nullptr);

    vortelan::Property* width = script.propertyMap.value(QStringLiteral("display.width"));
    ASSERT_NE(width, nullptr);
    EXPECT_TRUE(width->isReadOnly());
    // The display refuses the write itself, besides the property carrying the read-only flag.
    EXPECT_FALSE(display.setProperty(*width, ExpressionValue(5)));
}

TEST(DisplayElement, EveryNewScriptResetsTheLayoutAndSeesTheDisplay)
{
    TestGraphics display;
    display.addScreen(1920, 1080);
    display.addScreen(800, 600);
    display.setWindowAspectRatio(4, 3);
    {
        // Constructing the Script is what clears the aspect ratio set above. The screens are not
        // part of that reset, so the second one can still be read by number.
        vortelan::Script first;
        EXPECT_FALSE(display.hasWindowSize()) << "a new script starts without the last one's layout";
        EXPECT_EQ(readProperty(first, display, QStringLiteral("display.width.2")).toInt64(), 800);
        // While the Script lives, the display's own map refers to the same kind of entries. They
        // must be gone once the Script is, or the map would keep pointers to deleted properties.
        EXPECT_FALSE(display.PropertyBag::propertyMap.isEmpty());
    }
    // The display's own maps let go of what the Script deleted.
    EXPECT_TRUE(display.PropertyBag::propertyMap.isEmpty());
    EXPECT_TRUE(display.PropertyBag::functionMap.isEmpty());
    // Registration has to work again after the maps were emptied, with the screens added long
    // before.
    vortelan::Script second;
    EXPECT_EQ(readProperty(second, display, QStringLiteral("display.width")).toInt64(), 1920);
    EXPECT_EQ(readProperty(second, display, QStringLiteral("display.width.2")).toInt64(), 800);
    EXPECT_NE(second.functionMap.value(QStringLiteral("display.getpixelsy")), nullptr);
}

TEST(DisplayElement, FunctionsConvertAndCheckTheirArguments)
{
    TestGraphics display;
    display.addScreen(1920, 1080, 60, 487, 274);
    display.addScreen(800, 600, 60, 203, 152);
    namespace F = vortelan::FunctionId;
    const ExpressionValue one(1);
    const ExpressionValue two(2);
    const ExpressionValue three(3);

    // One call: the arguments, the code it must return and, for a successful one, the value.
    struct Case {
        int function;
        QList<ExpressionValue> arguments;
        int code;
        double result;
    };
    // Sizes give the values: 960 * 487 / 1920 = 243.5 becomes 244, and 270 of 1080 is 25 percent,
    // also from a string. The optional second argument is a monitor number from 1: 50 percent on
    // monitor 2 is 400, half of 800. Numbers 0 and 3 are invalid arguments, while no argument or
    // three is a wrong count.
    const Case cases[] = {
        {F::getmmx, {ExpressionValue(960)}, vortelan::ExpressionOk, 244},
        {F::getmmy, {ExpressionValue(540)}, vortelan::ExpressionOk, 137},
        {F::getpixelsx, {ExpressionValue(50)}, vortelan::ExpressionOk, 960},
        {F::getpixelsy, {ExpressionValue(50.0)}, vortelan::ExpressionOk, 540},
        {F::getpercentx, {ExpressionValue(480)}, vortelan::ExpressionOk, 25},
        {F::getpercenty, {ExpressionValue(QStringLiteral("270"))}, vortelan::ExpressionOk, 25},
        {F::getmmx, {ExpressionValue(96), two}, vortelan::ExpressionOk, 24},
        {F::getmmx, {ExpressionValue(96), one}, vortelan::ExpressionOk, 24},
        {F::getpixelsx, {ExpressionValue(50), two}, vortelan::ExpressionOk, 400},
        {F::getmmx, {ExpressionValue(96), three}, vortelan::ExpressionInvalidArgument, 0},
        {F::getmmx, {ExpressionValue(96), ExpressionValue(0)}, vortelan::ExpressionInvalidArgument, 0},
        {F::getmmy, {}, vortelan::ExpressionWrongArgumentCount, 0},
        {F::getmmx, {ExpressionValue(96), two, three}, vortelan::ExpressionWrongArgumentCount, 0},
    };
    for (const Case& c : cases) {
        // Starts with a value so that the failing rows prove the call empties its result and does
        // not leave the old one behind.
        ExpressionValue result(QStringLiteral("stale"));
        EXPECT_EQ(call(display, c.function, c.arguments, &result), c.code) << vortelan::functionNames[c.function];
        if (c.code == vortelan::ExpressionOk) {
            EXPECT_DOUBLE_EQ(result.toDouble(), c.result) << vortelan::functionNames[c.function];
        } else {
            EXPECT_TRUE(result.isEmpty()) << vortelan::functionNames[c.function];
        }
    }
    ExpressionValue result;
    EXPECT_EQ(display.callFunction(F::getmmx, {ExpressionValue(960)}, result), vortelan::ExpressionOk);
    // Millimetres come back as a double even when they are whole, pixels as an integer.
    // Expressions see the difference in kind, not just in value.
    EXPECT_EQ(result.kind(), ExpressionValue::KindDouble);
    EXPECT_EQ(display.callFunction(F::getpixelsx, {ExpressionValue(50)}, result), vortelan::ExpressionOk);
    EXPECT_EQ(result.kind(), ExpressionValue::KindInteger);
    // Not a display function.
    EXPECT_EQ(display.callFunction(F::abs, {ExpressionValue(1)}, result), vortelan::ExpressionItemNotFound);
}

// --- Staging ---------------------------------------------------------------------------------

TEST(DisplayStaging, PresentsOnlyWhatChangedAndOnlyWhenAsked)
{
    TestGraphics display;
    CountingUpdatable changing(true);
    CountingUpdatable still(false);

    display.addUpdatable(&still);
    display.addUpdatable(nullptr);
    // The null was not added, so staging does not have to check for one.
    EXPECT_EQ(display.updatables.size(), 1);
    EXPECT_TRUE(display.stageFrame(true));
    // Asked although it had nothing to show: the answer of update is what decides about the
    // present.
    EXPECT_EQ(still.calls, 1);
    EXPECT_TRUE(display.presents.empty()) << "nothing changed";

    display.addUpdatable(&changing);
    EXPECT_TRUE(display.hasUpdatable(&changing));
    EXPECT_TRUE(display.stageFrame(false));
    // Without a present the updatables are still brought up to date.
    EXPECT_EQ(changing.calls, 1);
    EXPECT_TRUE(display.presents.empty()) << "stageFrame(false) never presents";

    EXPECT_TRUE(display.stageFrame(true));
    ASSERT_EQ(display.presents.size(), 1u);
    // One entry, for monitor 0, although two updatables were asked: what is presented is the
    // monitor, not each change.
    EXPECT_EQ(display.presents[0], 0);
    // Three stageFrame calls so far, and each was closed, whether or not it presented.
    EXPECT_EQ(display.stageEnds, 3);

    display.removeUpdatable(&changing);
    EXPECT_FALSE(display.hasUpdatable(&changing));
    EXPECT_TRUE(display.stageFrame(true));
    EXPECT_EQ(display.presents.size(), 1u);

    // A display that does not stage does nothing at all.
    display.addUpdatable(&changing);
    display.staging = false;
    EXPECT_TRUE(display.stageFrame(true));
    // Still the two calls from before its removal. The frame also adds no stage end: the fourth
    // came from the call after the removal. The result is true, so not staging is no failure.
    EXPECT_EQ(changing.calls, 2);
    EXPECT_EQ(display.stageEnds, 4);
}

TEST(DisplayStaging, MediaPicturesArePickedUpAsTheFrameLoopSays)
{
    using Pickup = vortelan::GraphicsBase::PicturePickup;
    TestGraphics display;
    PictureSource media;
    display.addUpdatable(&media);

    // Off: the pumps leave the pictures alone.
    media.pending = 1;
    EXPECT_FALSE(display.pickUpPictures());
    // The player was not even asked, so its picture is still waiting for the next step.
    EXPECT_EQ(media.calls, 0);

    // Hold: composed for the coming hand-over, which tells the player; a newer picture before the
    // hand-over drops the held one.
    display.picturePickup = Pickup::Hold;
    // The latest possible cutoff, so that the current time is before it.
    display.pickupCutoffTicks = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(display.pickUpPictures());
    EXPECT_TRUE(display.picturesHeld);
    // Holding delays the report to the player, not the composing: the present happens at once.
    EXPECT_EQ(display.presents.size(), 1u);
    media.pending = 1;
    EXPECT_TRUE(display.pickUpPictures());
    EXPECT_EQ(display.presents.size(), 2u);
    // The first held picture was replaced before its hand-over, so it is the one counted; the
    // newer one takes its place.
    EXPECT_EQ(display.droppedPictures.load(), 1);
    EXPECT_TRUE(media.shown.isEmpty());
    display.notePicturesShown(1234);
    // Two pictures were composed but one report arrives, with the ticks of the hand-over.
    EXPECT_EQ(media.shown, QList<std::int64_t>{1234});

    // Too close to the deadline: the picture waits for the next position.
    display.picturesHeld = false;
    // A cutoff of 0 has already passed.
    display.pickupCutoffTicks = 0;
    media.pending = 1;
    EXPECT_FALSE(display.pickUpPictures());
    EXPECT_FALSE(display.picturesHeld);
    // The player was not asked to give up its picture, so it is not lost. The Show step below
    // takes this same one.
    EXPECT_EQ(media.pending, 1);

    // Show: composed for the coming refresh, not for a frame's hand-over (the next test times it).
    display.picturePickup = Pickup::Show;
    EXPECT_TRUE(display.pickUpPictures());
    EXPECT_FALSE(display.picturesHeld);
    // In place of the held flag there is a due time, which is nonzero while a picture waits for
    // its refresh.
    EXPECT_NE(display.pictureDueTicks(), 0);
    EXPECT_EQ(display.presents.size(), 3u);
    // Composed but not handed over yet, so the player has heard nothing new, and nothing was
    // dropped.
    EXPECT_EQ(media.shown.size(), 1);
    EXPECT_EQ(display.droppedPictures.load(), 1);

    // A player that leaves is no longer told.
    display.picturePickup = Pickup::Off;
    media.pending = 1;
    // Takes the picture, so a report is owed to the player when it is removed. The removal has to
    // cancel it, or the display would call a player that is gone.
    EXPECT_TRUE(display.stageFrame(false));
    display.removeUpdatable(&media);
    display.notePicturesShown(99);
    EXPECT_EQ(media.shown.size(), 1);
}

// Outside the frames (before the response begins, and staged in the waits for the response and for
// playthrough media) a medium's pictures are held for the refresh they came before and handed over at
// it: a player of 10 ms pictures reaches a 60 Hz display once a refresh, exactly at the refreshes, and
// the pictures replaced before theirs count as dropped. The run thread's waits end at each picture
// and at the refresh the held ones wait for.
TEST(DisplayStaging, MediaPicturesBetweenFramesGoAtTheirRefreshOneARefresh)
{
    using Pickup = vortelan::GraphicsBase::PicturePickup;
    constexpr std::int64_t ms = platform::kClockFrequency / 1000;
    // An integer division, so refresh times are compared as multiples of this value and not of the
    // exact 1/60 s.
    constexpr std::int64_t period = platform::kClockFrequency / 60;
    for (const bool staging : {false, true}) {
        SCOPED_TRACE(staging ? "staged" : "Show");
        // A multiple of the period, so that refreshes fall on multiples of it too; the check of
        // the hand-over times relies on that.
        const std::int64_t start = 600 * period;
        platform::TestClockScope clock(start);
        TestGraphics display;
        display.blankPeriodTicks = period;
        display.stagingEnabled = staging;
        // When staged, the pumps' own pickup is off and the pictures have to get through by
        // stageFrame alone.
        display.picturePickup = staging ? Pickup::Off : Pickup::Show;
        PictureSource media;
        display.addUpdatable(&media);
        int produced = 0;
        // Steps the clock from event to event: the next picture or the refresh the held one waits
        // for, whichever comes first. It ends when 2 s of pictures are made and none waits for a
        // refresh.
        for (;;) {
            const std::int64_t pictureAt = start + produced * 10 * ms;
            const std::int64_t due = display.pictureDueTicks();
            if (due == 0 && pictureAt >= start + 2000 * ms)
                break;
            // At a tie the refresh goes first. The picture of 1990 ms is due at the refresh around
            // 2000 ms, which comes no later than the next picture would, so the loop stops at 200
            // pictures.
            const bool picture = due == 0 || pictureAt < due;
            platform::setTestClock(picture ? pictureAt : due);
            if (picture) {
                // One the pumps did not take yet is replaced: the player drops it.
                if (media.pending > 0)
                    display.countDroppedPictures(1);
                // Set to 1, not increased: the player holds a single picture, and a newer one
                // replaces it.
                media.pending = 1;
                ++produced;
            }
            // One pump per step in either mode, at picture times as well as at refreshes.
            EXPECT_TRUE(staging ? display.stageFrame(true) : true);
            if (!staging)
                display.pickUpPictures();
        }

        ASSERT_GE(display.handOvers.size(), 110u) << "2 s of a 60 Hz display";
        EXPECT_LE(display.handOvers.size(), 121u);
        for (std::size_t i = 0; i < display.handOvers.size(); ++i) {
            // Handed over exactly at a refresh; together with the strictly rising times this means
            // at most one picture per refresh.
            EXPECT_EQ(display.handOvers[i] % period, 0) << i;
            if (i > 0) {
                EXPECT_GT(display.handOvers[i], display.handOvers[i - 1]) << i;
            }
        }
        // One report to the player for each hand-over, the first with the time of the first.
        EXPECT_EQ(media.shown.size(), int(display.handOvers.size()));
        EXPECT_EQ(media.shown.first(), display.handOvers.front());
        EXPECT_EQ(produced, 200);
        // Each picture ends up in one place: shown, dropped or still waiting. With 120 shown and
        // none waiting, 80 of the 200 would have to be dropped.
        EXPECT_EQ(display.droppedPictures.load() + media.shown.size() + media.pending, produced);
    }
}

TEST(DisplayStaging, AFailedPresentFailsOnlyWhenRecoveryFails)
{
    TestGraphics display;
    CountingUpdatable changing(true);
    display.addUpdatable(&changing);
    display.presentResult = false;

    display.recoverResult = true;
    // The present failed, but the recovery worked, so the frame does not count as failed.
    EXPECT_TRUE(display.stageFrame(true));
    EXPECT_EQ(display.recoveries, 1);

    display.recoverResult = false;
    EXPECT_FALSE(display.stageFrame(true));
    EXPECT_EQ(display.recoveries, 2);
    // One present for each stageFrame: after a successful recovery the failed present is not
    // repeated within the same frame.
    EXPECT_EQ(display.presents.size(), 2u);
}

TEST(DisplayStaging, GraphicsLockLocksOnceAndUnlocksOnce)
{
    // Counts instead of locking, so that a second unlock shows up as a number.
    class CountingLock : public TestGraphics
    {
    public:
        bool lock() override
        {
            ++locks;
            return true;
        }
        bool unlock() override
        {
            ++unlocks;
            return true;
        }
        int locks = 0;
        int unlocks = 0;
    } display;
    {
        vortelan::GraphicsLock guard(&display);
        EXPECT_EQ(display.locks, 1);
        // An early unlock has to be remembered by the guard, as its destructor runs at the end of
        // this block and must not unlock again.
        guard.unlock();
        EXPECT_EQ(display.unlocks, 1);
    }
    EXPECT_EQ(display.unlocks, 1);
    { vortelan::GraphicsLock guard(&display); }
    EXPECT_EQ(display.locks, 2);
    EXPECT_EQ(display.unlocks, 2);
    // A guard without a display is allowed, both when it is made and when it is destroyed.
    vortelan::GraphicsLock none(nullptr);
}

TEST(DisplayStaging, OneDisplayAtATime)
{
    // Fails if an earlier test in the process left its display registered.
    EXPECT_EQ(vortelan::currentGraphics, nullptr);
    {
        TestGraphics display;
        // Construction alone registers the display, with no screen or initialization; destruction
        // clears the pointer again.
        EXPECT_EQ(vortelan::currentGraphics, &display);
        EXPECT_EQ(GraphicsBase::videoSyncModeName(display.videoSyncMode()), QStringLiteral("NotSupported"));
        EXPECT_EQ(GraphicsBase::videoSyncModeName(3), QStringLiteral("DXGIWaitForVBlankMode"));
        // A number outside the known modes gives an empty name.
        EXPECT_EQ(GraphicsBase::videoSyncModeName(4), QString());
    }
    EXPECT_EQ(vortelan::currentGraphics, nullptr);
}

TEST(display_layout, RightToLeftScriptsMirrorWindowPoints)
{
    vortelan::Script script;
    // Creates the defaults element that the conversion reads its direction from; without it there
    // is nothing to set below.
    script.createBuiltInElements();
    ASSERT_NE(script.defaults, nullptr);
    TestGraphics display;
    // Window points are converted only on an active monitor, so the flag is set here. Window and
    // canvas both fill the screen, which leaves no offset to mix with the mirroring.
    display.addScreen(800, 600)->active = true;
    ASSERT_TRUE(display.initializeLayoutRects(0));

    script.defaults->bidirectional = 0;
    QPoint p(100, 20);
    display.windowToCanvas(&p, 0);
    EXPECT_EQ(p, QPoint(100, 20));

    script.defaults->bidirectional = 1;
    display.windowToCanvas(&p, 0);
    // Mirrored across the width: 800 - 100 = 700, with y unchanged. The setting was changed
    // between two calls on the same display, so it has to be read at each conversion.
    EXPECT_EQ(p, QPoint(700, 20));
}

/*
 * Implements the base of the script's display element: it answers read-only properties and
 * conversion functions, lays out window and canvas per monitor, converts units and coordinates,
 * and schedules when drawn pictures reach the screen. Layout settings are stored first and turned
 * into rectangles by initializeLayoutRects(); the size getters then fall back from canvas to
 * window to screen. stageFrame() stages animations and redrawn sprites, while pacePictures() and
 * pickUpPictures() handle objects that update on their own; they share m_pictureDueTicks and
 * m_unshownUpdates. Drawing operations here only report a failure, for a back end to replace.
 * GraphicsLock holds the display's lock for a scope.
 */
#include "runtime/model/DefaultsSettings.h"
#include "runtime/display/GraphicsBase.h"

#include "runtime/display/AnimatedGif.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadWake.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionError.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vortelan {

// The display that static code such as forgetScript() reaches. The constructor sets it, so the
// display constructed last wins, and it is null once that display is destroyed.
GraphicsBase* currentGraphics = nullptr;

namespace {

// Built once and kept for the life of the process, because the name getters of the display return
// it by reference.
const QString& displayWord()
{
    static const QString word = QString::fromLatin1(elementTypeNames[ElementType::display]);
    return word;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647. Pixel arithmetic on script values
// can leave the int range, and a wrapped result would change sign.
int clampToInt(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int roundToInt32(double value)
{
    return clampToInt(roundToInt(value));
}

// A picture composed this close to a refresh might not be ready to go at it: it waits for the next.
constexpr std::int64_t pictureMarginTicks = 2 * (platform::kClockFrequency / 1000);

} // namespace

IUpdatable::~IUpdatable() = default;

// Default for objects that do not care when their picture reached the screen; notePicturesShown()
// calls it with the time in clock ticks.
void IUpdatable::shownAt(std::int64_t) {}

// With true, a held picture of this object that is replaced before it was shown counts as dropped
// in updateUpdatables(). Objects that draw something other than media pictures override it to stay
// out of that count.
bool IUpdatable::drawsMediaPictures() const
{
    return true;
}

GraphicsBase::MonitorInfoBase::MonitorInfoBase() = default;

GraphicsBase::MonitorInfoBase::~MonitorInfoBase() = default;

// Nothing is loaded in the base: the present size is remembered as the detected one. An override
// that replaces _screenSizeX and _screenSizeY has to keep the detected values apart in the same
// way.
void GraphicsBase::MonitorInfoBase::loadSizeOverride()
{
    detectedSizeX = _screenSizeX;
    detectedSizeY = _screenSizeY;
}

bool GraphicsBase::MonitorInfoBase::saveSizeOverride() { return true; }

// An unknown mode gives a null string rather than a guess, so the log line shows an empty value
// for it.
QString GraphicsBase::videoSyncModeName(int mode)
{
    switch (mode) {
    case NotSupported:
        return QStringLiteral("NotSupported");
    case WaitForVerticalBlank:
        return QStringLiteral("WaitForVerticalBlank");
    case GetVerticalBlankStatus:
        return QStringLiteral("GetVerticalBlankStatus");
    case DXGIWaitForVBlankMode:
        return QStringLiteral("DXGIWaitForVBlankMode");
    default:
        return QString();
    }
}

// No monitor is known yet at this point, so registerProperties() enters only the properties
// without a monitor number; addMonitor() adds the numbered ones as the records arrive.
GraphicsBase::GraphicsBase(const QString& backendName) : m_backendName(backendName)
{
    currentGraphics = this;
    clearLayoutSettings();
    stagingEnabled = true;
    registerProperties();
}

GraphicsBase::~GraphicsBase()
{
    // Done first so that no wake of the run thread stays scheduled for a picture of a display that
    // is going away.
    forgetPictureDue();
    // A display created later may have taken the global already; it must not be cleared under that
    // one.
    if (currentGraphics == this)
        currentGraphics = nullptr;
    // The display owns the GIFs and the monitor records; pointers handed out by findAnimatedGif()
    // and monitor() end here.
    qDeleteAll(animatedGifs);
    animatedGifs.clear();
    qDeleteAll(monitors);
    monitors.clear();
}

// --- The display element ---------------------------------------------------------------------

bool GraphicsBase::getProperty(const Property& property, ExpressionValue& out)
{
    // Scripts count monitors from 1 and the list from 0: display.width.2 reads record 1. An index
    // below 1, as for plain display.width, means record 0.
    const int m = property.index() >= 1 ? property.index() - 1 : 0;
    switch (property.id()) {
    case PropertyId::canvasheight:
        out.setInt(canvasHeight(m));
        return true;
    case PropertyId::canvaswidth:
        out.setInt(canvasWidth(m));
        return true;
    case PropertyId::colordepth:
        out.setInt(colorDepth(m));
        return true;
    case PropertyId::height:
        out.setInt(windowHeight(m));
        return true;
    case PropertyId::refreshinterval:
        out.setDouble(refreshInterval(m));
        return true;
    case PropertyId::refreshrate:
        out.setInt(refreshRate(m));
        return true;
    case PropertyId::width:
        out.setInt(windowWidth(m));
        return true;
    default:
        return false;
    }
}

bool GraphicsBase::setProperty(const Property&, const ExpressionValue&)
{
    return false; // every display property is read-only
}

// Handles the unit functions, which take a value and an optional monitor number counted from 1;
// other ids go to PropertyBag. The result is cleared first, so an error return leaves no old value
// in it.
int GraphicsBase::callFunction(int functionId, const QList<ExpressionValue>& arguments, ExpressionValue& result)
{
    result.clear();
    switch (functionId) {
    case FunctionId::getmmx:
    case FunctionId::getmmy:
    case FunctionId::getpercentx:
    case FunctionId::getpercenty:
    case FunctionId::getpixelsx:
    case FunctionId::getpixelsy:
        break;
    default:
        return PropertyBag::callFunction(functionId, arguments, result);
    }
    if (arguments.size() != 1 && arguments.size() != 2)
        return ExpressionWrongArgumentCount;
    const double value = arguments.at(0).toDouble();
    int m = 0;
    if (arguments.size() == 2) {
        const std::int64_t number = arguments.at(1).toInt64();
        // The range is checked on the 64-bit number before it is narrowed to int, so a huge
        // argument cannot wrap round to an existing monitor. Without a second argument record 0 is
        // used without this check, and the conversions themselves cope with it being absent.
        if (number < 1 || number > monitors.size() || !isValidMonitor(int(number - 1)))
            return ExpressionInvalidArgument;
        m = int(number - 1);
    }
    switch (functionId) {
    case FunctionId::getmmx:
        result.setDouble(pixelsToMillimeters(value, false, m));
        break;
    case FunctionId::getmmy:
        result.setDouble(pixelsToMillimeters(value, true, m));
        break;
    case FunctionId::getpercentx: {
        // A monitor without a canvas has no percentages; 0 rather than an infinity.
        const int width = canvasWidth(m);
        // A share of the canvas, not of the screen: 400 pixels on a canvas 1600 wide give 25.
        result.setDouble(width != 0 ? value * 100.0 / width : 0.0);
        break;
    }
    case FunctionId::getpercenty: {
        const int height = canvasHeight(m);
        result.setDouble(height != 0 ? value * 100.0 / height : 0.0);
        break;
    }
    case FunctionId::getpixelsx:
        // The reverse of getpercentx, with the argument read as a percentage: 25 on a canvas 1600
        // wide gives 400.
        result.setInt(toCanvasPixels(value, false, VTExtent::Pct, m));
        break;
    case FunctionId::getpixelsy:
        result.setInt(toCanvasPixels(value, true, VTExtent::Pct, m));
        break;
    }
    return ExpressionOk;
}

// There is one display and it cannot be named by the script, so its names and its type name are
// the same word.
const QString& GraphicsBase::name() const { return displayWord(); }
const QString& GraphicsBase::qualifiedName() const { return displayWord(); }
const QString& GraphicsBase::displayName() const { return displayWord(); }
const QString& GraphicsBase::typeName() const { return displayWord(); }
int GraphicsBase::typeId() const { return ElementType::display; }
bool GraphicsBase::isNamed() const { return false; }

// Runs at construction and at each reset(), so that the script current at that time finds the
// display's properties and functions.
void GraphicsBase::registerProperties()
{
    // Has to come before any registration: it empties the maps if they belong to another script,
    // and would otherwise throw away what was just entered.
    followCurrentScript();
    static const int ids[] = {
        PropertyId::canvasheight, PropertyId::canvaswidth, PropertyId::colordepth,   PropertyId::height,
        PropertyId::refreshinterval, PropertyId::refreshrate, PropertyId::width,
    };
    for (int id : ids)
        registerProperty(id, true, -1, -1);
    static const int functions[] = {
        FunctionId::getmmx,      FunctionId::getmmy,     FunctionId::getpercentx,
        FunctionId::getpercenty, FunctionId::getpixelsx, FunctionId::getpixelsy,
    };
    for (int id : functions)
        registerFunction(new Function(this, id));
    // Monitors are learnt once per process, but every Script must see display.width.2 and the like,
    // not only the one that was loading when the monitors were enumerated.
    for (int n = 1; n <= monitors.size(); ++n)
        registerMonitorProperties(n);
}

// The number counts from 1, as getProperty() expects. The canvas properties are not registered per
// monitor, only without a number.
void GraphicsBase::registerMonitorProperties(int number)
{
    followCurrentScript();
    static const int ids[] = {
        PropertyId::height, PropertyId::width, PropertyId::refreshrate, PropertyId::refreshinterval,
        PropertyId::colordepth,
    };
    for (int id : ids)
        registerProperty(id, true, number, -1);
}

// Scripts are told apart by address alone, which is why forgetScript() must run when one goes
// away: a new Script at the same address would pass for the old one and keep its stale entries.
void GraphicsBase::followCurrentScript()
{
    // The display outlives every Script, while its own maps refer to objects one Script owns.
    if (m_mapsScript == currentScript)
        return;
    PropertyBag::propertyMap.clear();
    PropertyBag::functionMap.clear();
    m_mapsScript = currentScript;
}

// Does nothing unless the maps belong to the given script, so the entries of a newer one survive
// the end of an older one. The null left in m_mapsScript makes the next registration under a
// script start from empty maps.
void GraphicsBase::forgetScript(Script* script)
{
    if (!currentGraphics || currentGraphics->m_mapsScript != script)
        return;
    currentGraphics->PropertyBag::propertyMap.clear();
    currentGraphics->PropertyBag::functionMap.clear();
    currentGraphics->m_mapsScript = nullptr;
}

// --- Layout settings and rectangles ----------------------------------------------------------

bool GraphicsBase::supportsMultipleMonitors() const { return false; }

// Only the pointers are kept, and they are evaluated later in initializeLayoutRects(). The
// expressions must therefore live until then or until clearLayoutSettings() drops them.
void GraphicsBase::setCanvasSize(Expression* width, Expression* height)
{
    canvasSize[0] = width;
    canvasSize[1] = height;
}

void GraphicsBase::setCanvasPosition(Expression* x, Expression* y)
{
    canvasPosition[0] = x;
    canvasPosition[1] = y;
}

// The two numbers are a proportion, not pixels: 4 and 3 serve as well as 1024 and 768. The ratio
// applies only if both are above 0.
void GraphicsBase::setCanvasAspectRatio(double width, double height)
{
    canvasAspect[0] = width;
    canvasAspect[1] = height;
}

void GraphicsBase::setWindowSize(Expression* width, Expression* height)
{
    windowSize[0] = width;
    windowSize[1] = height;
}

void GraphicsBase::setWindowAspectRatio(double width, double height)
{
    windowAspect[0] = width;
    windowAspect[1] = height;
}

// Null pointers and zero ratios are the marks for "not set" that hasWindowSize() and
// hasCanvasSize() test.
void GraphicsBase::clearLayoutSettings()
{
    canvasSize[0] = canvasSize[1] = nullptr;
    canvasPosition[0] = canvasPosition[1] = nullptr;
    canvasAspect[0] = canvasAspect[1] = 0.0;
    windowSize[0] = windowSize[1] = nullptr;
    windowAspect[0] = windowAspect[1] = 0.0;
}

// Returns null for an index without a record. The record stays owned by the display.
GraphicsBase::MonitorInfoBase* GraphicsBase::monitor(int index) const
{
    return hasMonitor(index) ? monitors.at(index) : nullptr;
}

int GraphicsBase::screenWidth(int m) const
{
    return hasMonitor(m) ? monitors.at(m)->screenRect.w : 0;
}

int GraphicsBase::screenHeight(int m) const
{
    return hasMonitor(m) ? monitors.at(m)->screenRect.h : 0;
}

// A window size that has been laid out applies whatever the monitor; only without one does the
// answer depend on m. Without a window or a monitor the width is 0, so callers that divide by it
// must check.
int GraphicsBase::windowWidth(int m) const
{
    return windowLayout.w > 0 ? windowLayout.w : screenWidth(m);
}

int GraphicsBase::windowHeight(int m) const
{
    return windowLayout.h > 0 ? windowLayout.h : screenHeight(m);
}

// A width of 0 in the record means that no canvas was laid out, and the window then stands in for
// it. Thus percentages work before, and without, any canvas setting.
int GraphicsBase::canvasWidth(int m) const
{
    if (hasMonitor(m) && monitors.at(m)->canvasRect.w != 0)
        return monitors.at(m)->canvasRect.w;
    return windowWidth(m);
}

int GraphicsBase::canvasHeight(int m) const
{
    if (hasMonitor(m) && monitors.at(m)->canvasRect.h != 0)
        return monitors.at(m)->canvasRect.h;
    return windowHeight(m);
}

// The height is the mark for a surface of its own, which setSurfaceHeight() creates; until then
// the surface is the window.
Rect GraphicsBase::surfaceRect(int m) const
{
    if (hasMonitor(m) && monitors.at(m)->surfaceRect.h != 0)
        return monitors.at(m)->surfaceRect;
    return windowRect(m);
}

Rect GraphicsBase::screenRect(int m) const
{
    return hasMonitor(m) ? monitors.at(m)->screenRect : Rect();
}

// Needs both sides to be at least 1, while windowWidth() and windowHeight() each fall back on
// their own.
Rect GraphicsBase::windowRect(int m) const
{
    if (windowLayout.w >= 1 && windowLayout.h >= 1)
        return windowLayout;
    return screenRect(m);
}

// The position within the desktop that spans the monitors, as monitorAt() uses it, unlike
// screenRect().
Rect GraphicsBase::desktopRect(int m) const
{
    return hasMonitor(m) ? monitors.at(m)->_screenRectRelativeToDesktop : screenRect(m);
}

Rect GraphicsBase::canvasRect(int m) const
{
    if (hasMonitor(m) && monitors.at(m)->canvasRect.w > 0 && monitors.at(m)->canvasRect.h > 0)
        return monitors.at(m)->canvasRect;
    return windowRect(m);
}

// Drops what one script has laid out but keeps the monitor records and their measured values.
// Sprites, animations, updatables and held pictures are not touched here.
void GraphicsBase::reset()
{
    clearLayoutSettings();
    windowLayout = Rect();
    isScrollable = false;
    m_responseView = false;
    // qAsConst keeps the loop from detaching the list, which would copy it if it were shared.
    for (MonitorInfoBase* record : qAsConst(monitors)) {
        record->canvasRect = Rect();
        record->surfaceRect = Rect();
    }
    registerProperties();
}

int GraphicsBase::expressionPixels(Expression* expression, bool vertical, int m) const
{
    return expression ? expression->evaluatePixels(m, vertical) : 0;
}

// Turns the stored settings into rectangles, the window before the canvas, because the canvas is
// bounded by and centred in the window. For example, a 4:3 canvas without other settings on a 1920
// x 1080 screen is scaled by min(480, 360) to 1440 x 1080 and placed at x = (1920 - 1440) / 2 =
// 240.
bool GraphicsBase::initializeLayoutRects(int m)
{
    if (!hasMonitor(m)) {
        qWarning("initializeLayoutRects() called with unknown monitor %d", m);
        return false;
    }

    if (hasWindowSize()) {
        int width = 0;
        int height = 0;
        // The ratio takes precedence over the sizes. Sizes given beside it serve as the bounds to
        // fit into, and a missing one is replaced by the screen's.
        if (windowAspect[0] > 0 && windowAspect[1] > 0) {
            const int boundsW = windowSize[0] ? expressionPixels(windowSize[0], false, m) : screenRect(m).w;
            const int boundsH = windowSize[1] ? expressionPixels(windowSize[1], true, m) : screenRect(m).h;
            double a = windowAspect[0];
            double b = windowAspect[1];
            fitToAspectRatio(&a, &b, boundsW, boundsH);
            width = roundToInt32(a);
            height = roundToInt32(b);
        } else if (windowSize[0] && windowSize[1]) {
            width = expressionPixels(windowSize[0], false, m);
            height = expressionPixels(windowSize[1], true, m);
        }
        // Only the size changes; x and y stay as they were. This window is shared by all monitors,
        // whereas the canvas below is stored in the record of monitor m.
        windowLayout.w = width;
        windowLayout.h = height;
        qDebug("windowRect = (%d, %d, %d, %d)", windowLayout.x, windowLayout.y, windowLayout.w, windowLayout.h);
    }

    // No canvas setting is not an error: the record is left as it is, and an empty canvas makes
    // canvasRect() answer with the window.
    if (!hasCanvasSize())
        return true;

    int width = 0;
    int height = 0;
    if (canvasAspect[0] > 0 && canvasAspect[1] > 0) {
        // windowWidth() already reflects the window laid out above, so a canvas given by ratio
        // alone fills as much of that window as the ratio allows.
        const int boundsW = canvasSize[0] ? expressionPixels(canvasSize[0], false, m) : windowWidth(m);
        const int boundsH = canvasSize[1] ? expressionPixels(canvasSize[1], true, m) : windowHeight(m);
        double a = canvasAspect[0];
        double b = canvasAspect[1];
        fitToAspectRatio(&a, &b, boundsW, boundsH);
        width = roundToInt32(a);
        height = roundToInt32(b);
    } else if (canvasSize[0] && canvasSize[1]) {
        width = expressionPixels(canvasSize[0], false, m);
        height = expressionPixels(canvasSize[1], true, m);
    }

    int x = 0;
    int y = 0;
    if (canvasPosition[0] && canvasPosition[1]) {
        // The position names the canvas centre.
        x = expressionPixels(canvasPosition[0], false, m) - roundToInt32(width * 0.5);
        y = expressionPixels(canvasPosition[1], true, m) - roundToInt32(height * 0.5);
    } else {
        // A canvas larger than the window gets a negative origin and overhangs evenly: 1000 in a
        // window of 800 starts at -100.
        x = roundToInt32((windowWidth(m) - width) * 0.5);
        y = roundToInt32((windowHeight(m) - height) * 0.5);
    }
    Rect& canvas = monitors.at(m)->canvasRect;
    canvas = Rect{x, y, width, height};
    qDebug("canvasRect = (%d, %d, %d, %d)", canvas.x, canvas.y, canvas.w, canvas.h);
    return true;
}

// Scales both sides by the smaller of the two factors, so that neither passes its bound and the
// ratio is kept. It enlarges as well as shrinks: 4 x 3 in 1024 x 1024 becomes 1024 x 768. The
// sides are divisors and should be above 0, as initializeLayoutRects() makes sure.
void GraphicsBase::fitToAspectRatio(double* width, double* height, int maxWidth, int maxHeight) const
{
    const double s = std::min(maxWidth / *width, maxHeight / *height);
    *width *= s;
    *height *= s;
}

void GraphicsBase::fitToAspectRatioRounded(int* width, int* height, int maxWidth, int maxHeight) const
{
    double w = *width;
    double h = *height;
    fitToAspectRatio(&w, &h, maxWidth, maxHeight);
    *width = roundToInt32(w);
    *height = roundToInt32(h);
}

// A single size without a ratio does not count: a width alone says nothing about the height and is
// ignored. initializeLayoutRects() relies on one of its two branches applying whenever this is
// true.
bool GraphicsBase::hasWindowSize() const
{
    return (windowSize[0] && windowSize[1]) || (windowAspect[0] > 0 && windowAspect[1] > 0);
}

// The same rule as for the window. The coordinate conversions also ask this to decide whether a
// canvas origin has to be added or removed.
bool GraphicsBase::hasCanvasSize() const
{
    return (canvasSize[0] && canvasSize[1]) || (canvasAspect[0] > 0 && canvasAspect[1] > 0);
}

// --- Units -----------------------------------------------------------------------------------

int GraphicsBase::toPixels(double value, bool vertical, int unit, int refWidth, int refHeight, int m) const
{
    // The reference size matters for percentages only, the monitor for physical units only. An
    // unlisted unit, None included, means that the value is already in pixels.
    switch (unit) {
    case VTExtent::Cm:
        return centimetersToPixels(value, vertical, m);
    case VTExtent::In:
        return inchesToPixels(value, vertical, m);
    case VTExtent::Mm:
        return millimetersToPixels(value, vertical, m);
    case VTExtent::Pct:
        // 25 percent of a reference width of 800 gives 200 pixels.
        return roundToInt32((vertical ? refHeight : refWidth) * value / 100.0);
    case VTExtent::Pt: {
        if (!hasMonitor(m))
            return 0;
        // Whole points of the magnitude: 10.5 pt counts as 10, -12 pt as 12.
        const double points = std::trunc(std::fabs(value));
        // With 72 points to the inch, 12 pt at 96 dpi gives 16 pixels, and so does -12 pt, as the
        // sign is gone by now.
        const int dpi = vertical ? monitors.at(m)->dpiY : monitors.at(m)->dpiX;
        return roundToInt32(points * dpi / 72.0);
    }
    default:
        return roundToInt32(value);
    }
}

int GraphicsBase::toCanvasPixels(double value, bool vertical, int unit, int m) const
{
    return toPixels(value, vertical, unit, canvasWidth(m), canvasHeight(m), m);
}

int GraphicsBase::inchesToPixels(double value, bool vertical, int m) const
{
    return millimetersToPixels(value * 25.4, vertical, m);
}

int GraphicsBase::centimetersToPixels(double value, bool vertical, int m) const
{
    return millimetersToPixels(value * 10.0, vertical, m);
}

// Uses the pixel and millimetre sizes of the axis in question, so pixels need not be square. On a
// screen 508 mm and 1920 pixels wide, 254 mm give 960 pixels. An unknown physical size yields 0,
// since dividing by it has no finite result. Inches and centimetres come through here too.
int GraphicsBase::millimetersToPixels(double value, bool vertical, int m) const
{
    if (!hasMonitor(m))
        return 0;
    const MonitorInfoBase* record = monitors.at(m);
    const int sizeMm = vertical ? record->_screenSizeY : record->_screenSizeX;
    if (sizeMm == 0)
        return 0;
    const int pixels = vertical ? record->screenRect.h : record->screenRect.w;
    return roundToInt32(pixels * value / sizeMm);
}

// The result is a double but holds whole millimetres, so a round trip is not exact: on a screen
// 508 mm and 1920 pixels wide, 100 pixels are 26.46 mm and give 26, and 26 mm convert back to 98
// pixels.
double GraphicsBase::pixelsToMillimeters(double value, bool vertical, int m) const
{
    if (!hasMonitor(m))
        return 0.0;
    const MonitorInfoBase* record = monitors.at(m);
    const int pixels = vertical ? record->screenRect.h : record->screenRect.w;
    if (pixels <= 0)
        return 0.0;
    const int sizeMm = vertical ? record->_screenSizeY : record->_screenSizeX;
    return double(roundToInt(sizeMm * value / pixels));
}

// A unit carried by the value itself wins; the default unit applies only to a bare number.
int GraphicsBase::valueToPixels(const ExpressionValue& value, bool vertical, int defaultUnit, int refWidth,
                                int refHeight, int m) const
{
    const VTExtent extent = value.toExtent();
    const int unit = extent.unit == VTExtent::None ? defaultUnit : extent.unit;
    return toPixels(extent.value, vertical, unit, refWidth, refHeight, m);
}

int GraphicsBase::valueToCanvasPixels(const ExpressionValue& value, bool vertical, int defaultUnit, int m) const
{
    return valueToPixels(value, vertical, defaultUnit, canvasWidth(m), canvasHeight(m), m);
}

// --- Monitors --------------------------------------------------------------------------------

void GraphicsBase::addMonitor(MonitorInfoBase* record, bool primary)
{
    // The record now belongs to the display, whose destructor deletes it. Null is ignored.
    if (!record)
        return;
    // The primary has to be at index 0, because the refresh interval, the frame arithmetic and
    // properties without a number read record 0. Inserting it there shifts the records already
    // present by one.
    if (primary)
        monitors.prepend(record);
    else
        monitors.append(record);
    // Registers the new count after the insertion. Numbers up to the old count exist already, so
    // the set is complete even when the record went in at the front.
    registerMonitorProperties(monitors.size());
}

// True only for a record with enough known values to compute with. callFunction() refuses a
// monitor number whose record fails this.
bool GraphicsBase::isValidMonitor(int m) const
{
    if (!hasMonitor(m))
        return false;
    const MonitorInfoBase* record = monitors.at(m);
    return record->colorDepth != 0 && record->refreshRate != 0 && record->_screenSizeX != 0
        && record->screenRect.w > 0 && record->screenRect.h > 0;
}

bool GraphicsBase::isMonitorActive(int m) const
{
    return hasMonitor(m) && monitors.at(m)->active;
}

// Takes desktop coordinates and returns the first record in list order that contains the point, or
// -1 if there is none.
int GraphicsBase::monitorAt(int x, int y) const
{
    for (int i = 0; i < monitors.size(); ++i) {
        const Rect& r = monitors.at(i)->_screenRectRelativeToDesktop;
        if (x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h)
            return i;
    }
    return -1;
}

QString GraphicsBase::monitorName(int m) const
{
    return hasMonitor(m) ? monitors.at(m)->name : QString();
}

int GraphicsBase::refreshRate(int m) const
{
    return hasMonitor(m) ? monitors.at(m)->refreshRate : 0;
}

int GraphicsBase::colorDepth(int m) const
{
    return hasMonitor(m) ? monitors.at(m)->colorDepth : 0;
}

// In milliseconds: 60 Hz gives about 16.67. An unknown rate gives 0.0, which callers must not
// divide by.
double GraphicsBase::refreshInterval(int m) const
{
    const int rate = refreshRate(m);
    return rate != 0 ? 1000.0 / rate : 0.0;
}

// Adds one whole period to the given ticks, with no fixed phase behind it: at 60 Hz the answer
// lies about 16.67 ms after whatever time was passed in. An unknown rate is taken as 60 Hz so that
// time always moves on.
std::int64_t GraphicsBase::nextBlankAfter(std::int64_t ticks) const
{
    // Without a source of its own the display counts whole periods of the primary's rate.
    const double interval = refreshInterval(0) > 0.0 ? refreshInterval(0) : 1000.0 / 60.0;
    return ticks + std::int64_t(interval * double(platform::kClockFrequency) / 1000.0);
}

// The midpoint between this blank and the following one; a picture due later than that is nearer
// to the following one. The + 1 steps past the blank itself, so the next one is found and not the
// same again.
std::int64_t GraphicsBase::latestDueForBlank(std::int64_t blank) const
{
    return blank + (nextBlankAfter(blank + 1) - blank) / 2;
}

// Looks for the first blank after a point half a period before the due time. With blanks at 0, 10
// and 20 the half period is 5: a due time of 13 searches from 8 and finds 10, and 16 searches from
// 11 and finds 20.
std::int64_t GraphicsBase::blankNearest(std::int64_t dueTicks) const
{
    const std::int64_t after = nextBlankAfter(dueTicks);
    const std::int64_t halfPeriod = (nextBlankAfter(after + 1) - after) / 2;
    return nextBlankAfter(dueTicks - halfPeriod);
}

int GraphicsBase::surfaceHeight(int m) const
{
    if (hasMonitor(m) && monitors.at(m)->surfaceRect.h != 0)
        return monitors.at(m)->surfaceRect.h;
    return windowHeight(m);
}

// Gives the monitor a drawing surface taller than its window, with the window's origin and width.
// A height below the window's is ignored, and isScrollable stays set until reset().
void GraphicsBase::setSurfaceHeight(int m, int height)
{
    qDebug("setSurfaceHeight(%d, %d) windowHeight=%d", m, height, windowHeight(m));
    if (!hasMonitor(m) || height < windowHeight(m))
        return;
    Rect surface = windowRect(m);
    surface.h = height;
    monitors.at(m)->surfaceRect = surface;
    isScrollable = true;
}

// --- Coordinates -----------------------------------------------------------------------------

bool GraphicsBase::isRightToLeft() const
{
    // Without a current script or its defaults the layout counts as left to right.
    return currentScript && currentScript->defaultsSettings() && currentScript->defaultsSettings()->isBidirectional();
}

// Mirrors first, in window coordinates, and only then removes the canvas origin; canvasToWindow()
// undoes the steps in the opposite order. In a right-to-left window 1000 wide with the canvas at x
// = 100, a point at 300 becomes 700 and then 600.
void GraphicsBase::windowToCanvas(QPoint* point, int m) const
{
    if (!point)
        return;
    if (isRightToLeft())
        point->setX(windowRect(m).w - point->x());
    if (hasCanvasSize() && hasMonitor(m) && monitors.at(m)->active) {
        const Rect canvas = canvasRect(m);
        point->rx() -= canvas.x;
        point->ry() -= canvas.y;
    }
}

void GraphicsBase::canvasToWindow(Rect* rect, int m) const
{
    if (!rect)
        return;
    if (hasCanvasSize() && hasMonitor(m)) {
        const Rect canvas = canvasRect(m);
        rect->x += canvas.x;
        rect->y += canvas.y;
    }
    // The width is subtracted as well because x must remain the left edge, and mirroring turns the
    // old right edge into it: x = 100 with a width of 200 in a window of 1000 moves to 700.
    if (isRightToLeft())
        rect->x = windowRect(m).w - rect->w - rect->x;
}

// Cuts the destination down to the canvas and trims the source by the same part, both in place.
// With a canvas of 800 x 600 at 0,0, a destination at -50,0 of 200 x 100 and a source at 0,0 of
// 100 x 50, the scale is 2: the destination becomes 0,0 of 150 x 100 and the source 25,0 of 75 x
// 50.
bool GraphicsBase::clipToCanvas(Rect* dest, Rect* source, int m) const
{
    if (!dest || !source)
        return false;
    // One factor, destination pixels per source pixel, serves both axes, so the drawing is taken
    // to be scaled evenly. The height decides only when the source has no width.
    double scale = 1.0;
    if (source->w != 0)
        scale = double(dest->w) / source->w;
    else if (source->h != 0)
        scale = double(dest->h) / source->h;
    // An empty destination would divide by zero below; nothing of it is drawn anyway.
    if (scale == 0.0 || !std::isfinite(scale))
        scale = 1.0;

    const Rect canvas = canvasRect(m);
    // Copies are needed because the destination is overwritten before the source is worked out
    // from its old position.
    const Rect oldDest = *dest;
    const Rect oldSource = *source;
    const int left = std::max(oldDest.x, canvas.x);
    const int top = std::max(oldDest.y, canvas.y);
    const int right = std::min(oldDest.x + oldDest.w, canvas.x + canvas.w);
    const int bottom = std::min(oldDest.y + oldDest.h, canvas.y + canvas.h);
    Rect clipped{left, top, right - left, bottom - top};
    // Nothing visible is left, so both sides become 0 and the source follows with an empty size.
    // The method still returns true; false stands only for a null argument.
    if (clipped.w < 1 || clipped.h < 1) {
        clipped.w = 0;
        clipped.h = 0;
    }
    *dest = clipped;

    Rect cut;
    cut.x = std::max(0, roundToInt32((clipped.x - oldDest.x) / scale));
    cut.y = std::max(0, roundToInt32((clipped.y - oldDest.y) / scale));
    cut.w = std::min(roundToInt32(clipped.w / scale), oldSource.w);
    cut.h = std::min(roundToInt32(clipped.h / scale), oldSource.h);
    // Rounding both the offset and the width up may reach one pixel past the source.
    if (cut.x + cut.w > oldSource.w)
        cut.w -= 1;
    if (cut.y + cut.h > oldSource.h)
        cut.h -= 1;
    *source = cut;
    return true;
}

// --- Frame arithmetic ------------------------------------------------------------------------
// Written with the rate rather than the period (1000 / rate) so that whole numbers of frames stay
// exact: 25 ms at 60 Hz is exactly 1.5 frames.

std::int64_t GraphicsBase::msToFrames(std::int64_t ms) const
{
    // Frames are those of record 0, the primary. At 60 Hz, 100 ms are 6 frames; an unknown rate
    // gives 0.
    const int hz = refreshRate(0);
    if (hz <= 0)
        return 0;
    return roundToInt(double(ms) * hz / 1000.0);
}

std::int64_t GraphicsBase::framesToMs(std::int64_t frames) const
{
    // The counterpart of msToFrames(): 3 frames at 60 Hz are 50 ms.
    const int hz = refreshRate(0);
    if (hz <= 0)
        return 0;
    return roundToInt(double(frames) * 1000.0 / hz);
}

// Returns the length in whole milliseconds of the nearest number of frames, with half a frame
// going up and the final result cut off. At 60 Hz, 25 ms are 1.5 frames, so 2 frames or 33 ms; 24
// ms are 1.44 frames, so 1 frame or 16 ms.
int GraphicsBase::roundToFrames(int ms) const
{
    const int hz = refreshRate(0);
    if (hz <= 0)
        return 0;
    const double q = double(ms) * hz / 1000.0;
    const double n = std::trunc(q);
    const double frames = (q - n < 0.5) ? n : n + 1.0;
    return int(std::trunc(frames * 1000.0 / hz));
}

// --- Per-frame lists -------------------------------------------------------------------------

void GraphicsBase::addSprite(VisualStimulus* stimulus)
{
    // Each sprite is listed once, and the order of adding is the order in which stageFrame()
    // stages them.
    if (!_spriteList.contains(stimulus))
        _spriteList.append(stimulus);
}

void GraphicsBase::addActiveAnimation(VisualStimulus* stimulus)
{
    if (!activeAnimations.contains(stimulus))
        activeAnimations.append(stimulus);
}

bool GraphicsBase::isActiveAnimation(VisualStimulus* stimulus) const
{
    return activeAnimations.contains(stimulus);
}

// Being on the list is not enough: an entry counts only while stimulusIsAnimating() confirms it.
bool GraphicsBase::isAnyAnimationRunning() const
{
    for (VisualStimulus* stimulus : activeAnimations) {
        if (stimulusIsAnimating(stimulus))
            return true;
    }
    return false;
}

void GraphicsBase::addUpdatable(IUpdatable* object)
{
    // Only the pointer is kept, so the object must be taken off with removeUpdatable() before it
    // is destroyed. Nothing here prevents adding an object twice.
    if (object)
        updatables.append(object);
}

void GraphicsBase::removeUpdatable(IUpdatable* object)
{
    updatables.removeOne(object);
    // The object may still be waiting to hear that its picture was shown; left in this list, it
    // would be called later by notePicturesShown().
    m_unshownUpdates.removeOne(object);
}

// Lets each object draw its new picture and returns whether any did. Those that did wait in
// m_unshownUpdates, once each, until notePicturesShown(). replacingHeld says that a composed
// picture is still being held: an object already waiting then loses that picture, which counts as
// dropped.
bool GraphicsBase::updateUpdatables(bool replacingHeld)
{
    bool changed = false;
    // Works on a copy because an update may add or remove objects. One removed during the pass
    // still gets its turn in it.
    const QList<IUpdatable*> objects = updatables;
    for (IUpdatable* object : objects) {
        if (!object->update())
            continue;
        changed = true;
        if (!m_unshownUpdates.contains(object))
            m_unshownUpdates.append(object);
        else if (replacingHeld && object->drawsMediaPictures())
            countDroppedPictures(1); // its held picture never reaches the screen
    }
    return changed;
}

void GraphicsBase::notePicturesShown(std::int64_t ticks)
{
    // The list is emptied before the calls, so a picture that an object registers from within
    // shownAt() belongs to the next round and is not lost.
    for (IUpdatable* object : std::exchange(m_unshownUpdates, {}))
        object->shownAt(ticks);
}

// For an object drawn as part of a frame and not through updateUpdatables(): it too is told the
// time once that frame is shown.
void GraphicsBase::drawnWithFrame(IUpdatable* object)
{
    if (object && !m_unshownUpdates.contains(object))
        m_unshownUpdates.append(object);
}

// A due time of 0 means that no picture is held for a refresh. The scheduled wake is withdrawn
// only if a due time was set.
void GraphicsBase::forgetPictureDue()
{
    if (std::exchange(m_pictureDueTicks, 0) != 0)
        platform::wakeRunThreadAt(0);
}

// Sends the held pictures once their time has come and tells their objects. False means that
// nothing was due or that showing them failed.
bool GraphicsBase::handOverDuePictures()
{
    if (m_pictureDueTicks == 0 || platform::clockTicks() < m_pictureDueTicks)
        return false;
    // Cleared before the attempt, so a failed hand-over is not repeated with an old due time. The
    // objects then stay in m_unshownUpdates, and pacePictures() composes them again.
    forgetPictureDue();
    std::int64_t stamp = 0;
    if (!handOverHeldFrames(stamp)) {
        // A target lost on the way is repaired and the pictures shown at once.
        if (!(present(0) || (recoverFromPresentFailure() && present(0))))
            return false;
        stamp = 0;
    }
    // A stamp of 0 means that the hand-over gave no time of its own, and the clock is read
    // instead.
    notePicturesShown(stamp != 0 ? stamp : platform::clockTicks());
    return true;
}

// Hands over what is due, then composes new pictures and holds them for a coming refresh. Returns
// true if pictures were handed over or composed; presentFailed is set only if composing failed and
// the target could not be repaired.
bool GraphicsBase::pacePictures(bool& presentFailed)
{
    presentFailed = false;
    const bool handedOver = handOverDuePictures();
    // Held pictures about to go are not composed again: what comes now goes at the refresh after.
    if (m_pictureDueTicks != 0 && platform::clockTicks() >= m_pictureDueTicks - pictureMarginTicks)
        return handedOver;
    // Drawn with a frame that nothing has shown yet (staged outside the frames' hand-overs), a
    // picture goes at the coming refresh too.
    const bool drawn = m_pictureDueTicks == 0 && !m_unshownUpdates.isEmpty();
    // The update stands first in the condition so that it runs in every case; with the operands
    // swapped, a picture drawn earlier would keep the objects from updating.
    if (!updateUpdatables(m_pictureDueTicks != 0) && !drawn)
        return handedOver;
    // The hold covers just this present and is lifted before the result is looked at, so a failure
    // cannot leave later presents held.
    holdPresents(true);
    const bool composed = present(0);
    holdPresents(false);
    if (!composed) {
        // A repaired target takes the next pictures; these are lost with the old one.
        presentFailed = !recoverFromPresentFailure();
        return handedOver;
    }
    // Only the first held picture sets the time. Later ones replace it but keep that time, so
    // frequent updates cannot push the hand-over back again and again. The margin makes sure that
    // the chosen refresh is not too near to reach.
    if (m_pictureDueTicks == 0) {
        m_pictureDueTicks = nextBlankAfter(platform::clockTicks() + pictureMarginTicks);
        // The run thread's waits end in time for the hand-over, whatever they wait for.
        platform::wakeRunThreadAt(m_pictureDueTicks);
    }
    return true;
}

// Brings updated objects to the screen as picturePickup asks. Show paces them by itself, Hold
// composes them to go with the frames' next hand-over, Off only sends what was already due, and
// otherwise they are presented at once. Returns true if any picture was handed over, held or
// shown.
bool GraphicsBase::pickUpPictures()
{
    bool presentFailed = false;
    if (picturePickup == PicturePickup::Show)
        return pacePictures(presentFailed);
    const bool hold = picturePickup == PicturePickup::Hold;
    if (hold && m_pictureDueTicks != 0) {
        // Pictures held for a refresh before the frames began go with the frames' next hand-over.
        forgetPictureDue();
        // Tells the update below that a composed picture is waiting, so replacing it counts as a
        // drop.
        picturesHeld = true;
    }
    const bool handedOver = handOverDuePictures();
    // Composing so close to the deadline could make its frame late: the picture goes with the next.
    if (picturePickup == PicturePickup::Off || (hold && platform::clockTicks() >= pickupCutoffTicks)
        || !updateUpdatables(hold && picturesHeld))
        return handedOver;
    holdPresents(hold);
    const bool shown = present(0) || (recoverFromPresentFailure() && present(0));
    holdPresents(false);
    if (!shown)
        return handedOver;
    // Held pictures are not reported as shown yet; their objects stay in m_unshownUpdates until
    // the hand-over is noted.
    if (hold)
        picturesHeld = true;
    else
        notePicturesShown(platform::clockTicks());
    return true;
}

bool GraphicsBase::hasUpdatable(IUpdatable* object) const
{
    return updatables.contains(object);
}

void GraphicsBase::removeSprite(VisualStimulus* stimulus)
{
    _spriteList.removeOne(stimulus);
}

void GraphicsBase::clearSprites()
{
    _spriteList.clear();
}

// A back end can return false here to skip a frame; stageFrame() then draws nothing and reports
// success.
bool GraphicsBase::shouldStage() { return true; }

void GraphicsBase::dropMonitor(int) {}

void GraphicsBase::endStage() {}

// Stages one frame: active animations, then sprites that need a redraw, then the self-updating
// objects, and shows it if asked to. One failed stimulus makes the result false but does not stop
// the others. Once staging has begun, endStage() runs on every path.
bool GraphicsBase::stageFrame(bool present)
{
    if (!shouldStage())
        return true;
    bool result = true;
    bool changed = false;
    int argument = 0;
    // Pictures whose time has come go out before the staging below can delay them.
    if (present)
        handOverDuePictures();

    // Staging may end an animation, which takes it off the list.
    const QList<VisualStimulus*> animations = activeAnimations;
    for (VisualStimulus* stimulus : animations) {
        if (!stageStimulus(stimulus)) {
            reportAssertion(QStringLiteral("activeAnimations[i]->stage() failed"), __LINE__, QStringLiteral("GraphicsBase"));
            result = false;
        }
    }
    // A running animation counts as a change in every frame, so its presence alone leads to a
    // present.
    if (!animations.isEmpty())
        changed = true;

    const QList<VisualStimulus*> sprites = _spriteList;
    for (VisualStimulus* stimulus : sprites) {
        if (!stimulusNeedsRedraw(stimulus))
            continue;
        if (!stageStimulus(stimulus)) {
            reportAssertion(QStringLiteral("_spriteList[i]->stage() failed"), __LINE__, QStringLiteral("GraphicsBase"));
            result = false;
        }
        // Cleared after the attempt, whether or not it succeeded, so a sprite is staged again only
        // when something marks it anew.
        setStimulusNeedsRedraw(stimulus, false);
        changed = true;
        argument = 2;
    }

    if (!present) {
        // Drawn but not shown: the objects stay in m_unshownUpdates, and without a due time
        // pacePictures() takes that as a reason to compose even if nothing new arrives.
        updateUpdatables(false);
    } else if (changed) {
        // Stimuli changed: everything goes at once, the pictures held for a refresh too.
        updateUpdatables(false);
        // The parameter hides the method of the same name, hence this->. After success the due
        // time is dropped, as the held pictures went along with this frame. If the target was lost
        // but could be repaired, the result stays true although this frame is not presented again.
        if (this->present(argument)) {
            forgetPictureDue();
            notePicturesShown(platform::clockTicks());
        } else if (!recoverFromPresentFailure()) {
            result = false;
        }
    } else {
        // No stimulus changed, so the self-updating objects need not go at once and are held for a
        // refresh.
        bool presentFailed = false;
        pacePictures(presentFailed);
        if (presentFailed)
            result = false;
    }
    endStage();
    return result;
}

// --- Locking and the rest of the base behaviour ----------------------------------------------

bool GraphicsBase::findAnimatedGif(const QString& path, AnimatedGif** out) const
{
    // A path that was never loaded gives null, which is also written to out. The GIF remains owned
    // by the display, and out may be null if only the answer matters.
    AnimatedGif* gif = animatedGifs.value(path);
    if (out)
        *out = gif;
    return gif != nullptr;
}

// --- Drawing without a back end -------------------------------------------------------------

namespace {

// Common end of the drawing operations that need a back end. The line comes from the caller,
// because __LINE__ in here would name this function each time.
bool noBackEnd(const char* call, int line)
{
    return reportAssertion(QStringLiteral("GraphicsBase::%1 failed").arg(QLatin1String(call)), line,
                           QStringLiteral("GraphicsBase"));
}

} // namespace

bool GraphicsBase::stageStimulus(VisualStimulus*)
{
    return noBackEnd("stageStimulus", __LINE__);
}

// Together with the empty setter below, this makes stageFrame() stage each sprite in every frame,
// as no redraw flag is kept.
bool GraphicsBase::stimulusNeedsRedraw(VisualStimulus*)
{
    return true;
}

void GraphicsBase::setStimulusNeedsRedraw(VisualStimulus*, bool) {}

bool GraphicsBase::stimulusIsAnimating(VisualStimulus*) const
{
    return noBackEnd("stimulusIsAnimating", __LINE__);
}

// As in the other surface methods of the base, the output pointers are left untouched, so a caller
// must not read them after a failure.
bool GraphicsBase::createOffScreenSurface(int, int, const ColorValue&, platform::Surface**, std::uint32_t*, int)
{
    return noBackEnd("createOffScreenSurface", __LINE__);
}

bool GraphicsBase::createImageSurface(const QString&, int, int, bool, const ColorValue&, platform::Surface**,
                                      std::uint32_t*, int)
{
    return noBackEnd("createImageSurface", __LINE__);
}

bool GraphicsBase::createShapeSurface(int, int, int, const ColorValue&, const ColorValue&, platform::Surface**,
                                      std::uint32_t*, int)
{
    return noBackEnd("createShapeSurface", __LINE__);
}

bool GraphicsBase::createTextSurface(int, int, const QString&, const ColorValue&, const ColorValue&, bool, int,
                                     VTFontBase*, const Rect*, bool, platform::Surface**, std::uint32_t*, int)
{
    return noBackEnd("createTextSurface", __LINE__);
}

bool GraphicsBase::releaseSurface(platform::Surface*)
{
    return noBackEnd("releaseSurface", __LINE__);
}

bool GraphicsBase::ensureOffScreenSurface(int, int, const ColorValue&, platform::Surface**, std::uint32_t*, bool*, int)
{
    return noBackEnd("ensureOffScreenSurface", __LINE__);
}

bool GraphicsBase::ensureImageSurface(const QString&, int, int, bool, const ColorValue&, platform::Surface**,
                                      std::uint32_t*, int)
{
    return noBackEnd("ensureImageSurface", __LINE__);
}

bool GraphicsBase::ensureShapeSurface(int, int, int, const ColorValue&, const ColorValue&, platform::Surface**,
                                      std::uint32_t*, int)
{
    return noBackEnd("ensureShapeSurface", __LINE__);
}

bool GraphicsBase::ensureTextSurface(int, int, const QString&, const ColorValue&, const ColorValue&, bool, int,
                                     VTFontBase*, const Rect*, bool, platform::Surface**, std::uint32_t*, int)
{
    return noBackEnd("ensureTextSurface", __LINE__);
}

bool GraphicsBase::drawSurface(const Rect&, platform::Surface*, const Rect&, bool, platform::Surface*, int, int,
                               VisualStimulus*)
{
    return noBackEnd("drawSurface", __LINE__);
}

bool GraphicsBase::drawImage(const QString&, platform::Surface*, const Rect&, bool, const ColorValue&, int)
{
    return noBackEnd("drawImage", __LINE__);
}

bool GraphicsBase::fillRect(platform::Surface*, const Rect&, const ColorValue&, int)
{
    return noBackEnd("fillRect", __LINE__);
}

bool GraphicsBase::removeQueuedDraw(platform::Surface*)
{
    return noBackEnd("removeQueuedDraw", __LINE__);
}

bool GraphicsBase::fillBackBufferRect(const Rect&, const ColorValue&, int)
{
    return noBackEnd("fillBackBufferRect", __LINE__);
}

bool GraphicsBase::moveBand(int, int)
{
    return noBackEnd("moveBand", __LINE__);
}

// Nothing can be scrolled in the base, so the origin is 0; this is a plain question and reports no
// failure.
int GraphicsBase::bandOrigin(int) const
{
    return 0;
}

bool GraphicsBase::fillScreen(const ColorValue&, int)
{
    return noBackEnd("fillScreen", __LINE__);
}

bool GraphicsBase::eraseScreenRect(const Rect&, int)
{
    return noBackEnd("eraseScreenRect", __LINE__);
}

bool GraphicsBase::drawText(const QString&, const ColorValue&, const ColorValue&, bool, int, VTFontBase*, const Rect&,
                            const Rect*, bool, platform::Surface*, int)
{
    return noBackEnd("drawText", __LINE__);
}

// The width and height outputs are not written here.
bool GraphicsBase::measureText(const QString&, VTFontBase*, int, int*, int*, int)
{
    return noBackEnd("measureText", __LINE__);
}

bool GraphicsBase::drawTextLines(const Rect&, const Rect&, VTFontBase*, const QList<Rect>&, const QStringList&, int,
                                 int, int)
{
    return noBackEnd("drawTextLines", __LINE__);
}

bool GraphicsBase::loadImage(const QString&)
{
    return noBackEnd("loadImage", __LINE__);
}

bool GraphicsBase::imageSize(const QString&, int*, int*)
{
    return noBackEnd("imageSize", __LINE__);
}

bool GraphicsBase::setTransparentColor(const QString&, const ColorValue&)
{
    return noBackEnd("setTransparentColor", __LINE__);
}

bool GraphicsBase::loadAnimatedGif(const QString&)
{
    return noBackEnd("loadAnimatedGif", __LINE__);
}

bool GraphicsBase::captureScreen(const QString&)
{
    return noBackEnd("captureScreen", __LINE__);
}

VisualStimulus* GraphicsBase::stimulusAt(int, int, int)
{
    // The answer is a pointer, so the outcome of the report is dropped and null stands for no
    // stimulus.
    noBackEnd("stimulusAt", __LINE__);
    return nullptr;
}

bool GraphicsBase::saveDrawingState() { return true; }
// False means beyond repair: the "present, else repair and present again" chains then end after
// the first failure.
bool GraphicsBase::recoverFromPresentFailure() { return false; }

// Without holding, the present inside pacePictures() shows the picture at once, but its objects
// are told only at the due time.
void GraphicsBase::holdPresents(bool) {}

bool GraphicsBase::handOverHeldFrames(std::int64_t& stampTicks)
{
    // A display without a presenter of its own shows at the present: nothing is ever held.
    stampTicks = 0;
    // Success with a stamp of 0 makes handOverDuePictures() use the clock time.
    return true;
}
bool GraphicsBase::lock() { return true; }
bool GraphicsBase::unlock() { return true; }
bool GraphicsBase::hasKeyboard() const { return true; }
bool GraphicsBase::hasResponseView() const { return m_responseView; }

// Writes one line per monitor and one for the display as a whole; without a logger it does
// nothing.
void GraphicsBase::logDiagnostics()
{
    Logger* logger = Logger::instance();
    if (!logger)
        return;
    const QString syncName = videoSyncModeName(videoSyncMode());
    for (int i = 0; i < monitors.size(); ++i) {
        // The numbers are turned into strings so that a single arg() call fills in all places at
        // once. Chained calls would also replace a percent marker contained in the back end's
        // name.
        logger->log(QStringLiteral("Graphics=%1\tColorDepth=%2\tScreenWidth=%3\tScreenHeight=%4\tRefreshRate=%5\tVidoeSync=%6")
                        .arg(m_backendName, QString::number(monitors.at(i)->colorDepth),
                             QString::number(screenWidth(i)), QString::number(screenHeight(i)),
                             QString::number(monitors.at(i)->refreshRate), syncName));
    }
    logger->log(QStringLiteral("Graphics\tisTablet=%1\tisScrollable=%2\thasResponseView=%3")
                    .arg(isTablet ? 1 : 0)
                    .arg(isScrollable ? 1 : 0)
                    .arg(hasResponseView() ? 1 : 0));
}

// Locks for the life of the object. A null display is allowed and makes the whole object do
// nothing.
GraphicsLock::GraphicsLock(GraphicsBase* graphics) : m_graphics(graphics)
{
    if (m_graphics) {
        m_graphics->lock();
        m_held = true;
    }
}

GraphicsLock::~GraphicsLock()
{
    unlock();
}

// May be called early to release before the scope ends. m_held is cleared first, so the call from
// the destructor, or any repeated one, does not unlock a second time.
void GraphicsLock::unlock()
{
    if (m_held) {
        m_held = false;
        m_graphics->unlock();
    }
}

} // namespace vortelan
